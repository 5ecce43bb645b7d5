#!/usr/bin/env bash
# The installed tree and the Debian package of it: exactly the three programs
# and their man pages, and the installed programs work together.
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
expected="bin/checker
bin/tarvik
bin/tarvik-vse
libexec/jorp-kit/tarvik-mereni
share/man/man1/checker.1
share/man/man1/tarvik-vse.1
share/man/man1/tarvik.1"
actual=$(cd "$scratch/prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "installed files differ:"$'\n'"$actual"
for page in "$scratch"/prefix/share/man/man1/*.1; do
  head -n1 "$page" | grep -q '^\.TH ' || fail "$page is not a man page"
  grep -q '^\.SH EXIT STATUS' "$page" || fail "$page has no exit status section"
done

# The installed batch program runs the tarvik installed beside it.
mkdir "$scratch/work"
cd "$scratch/work"
printf '1\n0\n' > m2a.txt
set +e
out=$(PATH=/usr/bin:/bin "$scratch/prefix/bin/tarvik-vse" 'echo 1 1 > jorp.out' m2a)
status=$?
set -e
[ "$status" = 0 ] || fail "tarvik-vse exited $status: $out"
grep -q '^m2a .*DOBRE: Soutezici navrhl spravne reseni\.$' <<<"$out" || fail "no accepted row: $out"
"$scratch/prefix/bin/checker" | grep -qx 'DOBRE: Soutezici navrhl spravne reseni.' || fail "installed checker"

# The Debian package holds the same tree under /usr.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >/dev/null
deb=$(ls "$scratch"/package/*.deb)
listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)
[ "$listed" = "$expected" ] || fail "package files differ:"$'\n'"$listed"
dpkg-deb -f "$deb" Package | grep -qx jorp-kit || fail "package name"
echo "installed tree and package: ok"
