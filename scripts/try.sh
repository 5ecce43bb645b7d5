#!/usr/bin/env bash
# Builds the kit (only the programs used here, no tests), makes the sample tests
# in a scratch folder, runs the sample solution on all of them, shows once what
# each faulty solution gets, and lets tarvik-stres find a small failing test.
# The scratch folder is removed at the end unless it holds the failing test
# tarvik-stres saved, which is then there to be run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=()
command -v cmake >/dev/null || packages+=(cmake)
command -v ninja >/dev/null || packages+=(ninja-build)
command -v c++ >/dev/null || packages+=(g++)
if ((${#packages[@]})); then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
  else
    echo "Chybi nastroje pro sestaveni; nainstalujte je: sudo apt-get install ${packages[*]}"
    exit 1
  fi
fi

cmake --preset try >/dev/null
cmake --build --preset try
bin=$PWD/build/try/bin
work=$(mktemp -d -t jorp-kit-try.XXXXXX)
trap 'compgen -G "$work/stres/stres-*.txt" >/dev/null || rm -rf "$work"' EXIT
cd "$work"
echo
echo "Pracovni slozka: $work"

echo
"$bin/ukazkove-testy" .
echo
echo "== Ukazkove reseni na vsech ukazkovych testech =="
status=0
"$bin/tarvik-vse" "$bin/reseni" || status=$?

for faulty in spatne-deleni falesne-nic pad smycka; do
  echo
  echo "== Chybne reseni $faulty na testu m3a =="
  "$bin/tarvik" m3a "$bin/$faulty" || true
done

echo
echo "== tarvik-stres hleda maly test, na kterem chybuje reseni preteceni =="
mkdir stres && cd stres
"$bin/tarvik-stres" -m 14 "$bin/preteceni" || true
if compgen -G 'stres-*.txt' >/dev/null; then
  echo
  echo "Slozka $work zustava, je v ni nalezeny test; prikazy vyse funguji po:"
  printf '  cd %q; export PATH=%q:"$PATH"\n' "$work/stres" "$bin"
fi
exit "$status"
