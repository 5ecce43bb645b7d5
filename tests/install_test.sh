#!/usr/bin/env bash
# The installed tree and the Debian package of it: exactly the programs, their
# man pages and documentation, and the installed programs work together.
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
expected="bin/checker
bin/tarvik
bin/tarvik-hodnoceni
bin/tarvik-over
bin/tarvik-stres
bin/tarvik-vse
bin/ukazkove-testy
libexec/jorp-kit/tarvik-mereni
share/bash-completion/completions/checker
share/bash-completion/completions/tarvik
share/bash-completion/completions/tarvik-hodnoceni
share/bash-completion/completions/tarvik-over
share/bash-completion/completions/tarvik-stres
share/bash-completion/completions/tarvik-vse
share/bash-completion/completions/ukazkove-testy
share/doc/jorp-kit/changelog.gz
share/doc/jorp-kit/copyright
share/doc/jorp-kit/examples/falesne_nic.cpp
share/doc/jorp-kit/examples/hruba_sila.cpp
share/doc/jorp-kit/examples/pad.cpp
share/doc/jorp-kit/examples/reseni.cpp
share/doc/jorp-kit/examples/smycka.cpp
share/doc/jorp-kit/examples/spatne_deleni.cpp
share/lintian/overrides/jorp-kit
share/man/man1/checker.1.gz
share/man/man1/tarvik-hodnoceni.1.gz
share/man/man1/tarvik-over.1.gz
share/man/man1/tarvik-stres.1.gz
share/man/man1/tarvik-vse.1.gz
share/man/man1/tarvik.1.gz
share/man/man1/ukazkove-testy.1.gz"
actual=$(cd "$scratch/prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "installed files differ:"$'\n'"$actual"
# The build tree's bin/, the folder a contestant puts on PATH, holds the kit's
# programs and nothing else; the sample solutions are built apart, so that the
# sample reseni never answers for the contestant's own.
for file in "$build"/bin/*; do
  name=$(basename "$file")
  [ -f "$scratch/prefix/bin/$name" ] || [ -f "$scratch/prefix/libexec/jorp-kit/$name" ] ||
    fail "$build/bin/ holds $name, which is not a program of the kit"
done
for name in reseni hruba-sila preteceni spatne-deleni falesne-nic pad smycka; do
  [ -x "$build/ukazky/$name" ] || fail "sample solution $name is not in $build/ukazky/"
done

# Every program in bin/ has its man page, and every page is one; and its
# completion, which bash-completion finds by the program's name.
for program in "$scratch"/prefix/bin/*; do
  name=$(basename "$program")
  page="$scratch/prefix/share/man/man1/$name.1.gz"
  [ -f "$page" ] || fail "no man page for $name"
  # Read whole first: a reader that stops at its match would end gzip by
  # SIGPIPE while it still writes a larger page, which pipefail reports.
  text=$(gzip -dc "$page")
  head -n1 <<<"$text" | grep -q '^\.TH ' || fail "$page is not a man page"
  grep -q '^\.SH EXIT STATUS' <<<"$text" || fail "$page has no exit status section"
  completion="$scratch/prefix/share/bash-completion/completions/$name"
  bash -c 'source "$1" && complete -p "$2"' - "$completion" "$name" >/dev/null || fail "no completion for $name"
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
# The installed generator and stress tester work from the installed tree.
"$scratch/prefix/bin/ukazkove-testy" tests >/dev/null || fail "installed ukazkove-testy"
[ -f tests/z6b.txt ] || fail "no sample test written"
# The installed checker of tests finds the sample tests right.
(cd tests && "$scratch/prefix/bin/tarvik-over" >/dev/null) || fail "installed tarvik-over"
mkdir stress && cd stress
"$scratch/prefix/bin/tarvik-stres" -n 3 'echo 0 > jorp.out' >/dev/null && fail "tarvik-stres accepted a wrong answer"

# The Debian package holds the same tree under /usr.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >/dev/null
deb=$(ls "$scratch"/package/*.deb)
listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)
[ "$listed" = "$expected" ] || fail "package files differ:"$'\n'"$listed"
dpkg-deb -f "$deb" Package | grep -qx jorp-kit || fail "package name"
echo "installed tree and package: ok"
