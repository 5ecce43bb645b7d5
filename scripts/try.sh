#!/usr/bin/env bash
# Builds the kit (only the programs used here and the sample solutions, no
# tests), makes the sample tests in a scratch folder, runs the sample solution
# on all of them, shows once what each faulty solution gets, and lets
# tarvik-stres find a small failing test. Ends with the lines that put this
# build on PATH, for ~/.bashrc.
# The scratch folder is removed at the end; with --nechat it stays, with the
# failing test tarvik-stres saved in it, to be run again.
set -euo pipefail
usage="Pouziti: bash scripts/try.sh [--nechat]
 Sestavi sadu, zkusi ji na ukazkovych testech a ukazkovych resenich
 v docasne slozce a vypise radky, ktere ji daji na PATH.
   --nechat  docasnou slozku nesmaze (je v ni test, ktery nasel tarvik-stres)
   --help    vypise tuto napovedu"
keep=0
for argument in "$@"; do
  case $argument in
    --nechat) keep=1 ;;
    -h | --help) echo "$usage"; exit 0 ;;
    *) printf 'try.sh: neznamy argument %s\n%s\n' "$argument" "$usage" >&2; exit 2 ;;
  esac
done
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
kit=$PWD
bin=$kit/build/try/bin
samples=$kit/build/try/ukazky
echo
echo "Programy sady jsou v $bin, ukazkova reseni v $samples."
# Absolute, also when TMPDIR is not.
work=$(cd "$(mktemp -d -t jorp-kit-try.XXXXXX)" && pwd)
((keep)) || trap 'rm -rf "$work"' EXIT
cd "$work"
echo "Pracovni slozka: $work"

echo
"$bin/ukazkove-testy" "$work"
echo
echo "== Ukazkove reseni na vsech ukazkovych testech =="
status=0
"$bin/tarvik-vse" "$samples/reseni" || status=$?

for faulty in spatne-deleni falesne-nic pad smycka; do
  echo
  echo "== Chybne reseni $faulty na testu m3a =="
  "$bin/tarvik" m3a "$samples/$faulty" || true
done

echo
echo "== tarvik-stres hleda maly test, na kterem chybuje reseni preteceni =="
mkdir stres && cd stres
"$bin/tarvik-stres" -m 14 "$samples/preteceni" || true
for found in "$work"/stres/stres-*.txt; do
  [ -f "$found" ] || continue
  echo
  if ((keep)); then
    echo "Nalezeny test je $found; prikaz vyse funguje po:"
    printf '  cd %q; export PATH=%q:"$PATH"\n' "$work/stres" "$bin"
  else
    echo "Nalezeny test je $found; slozka $work se ted smaze."
    echo "Aby zustala, spustte: bash scripts/try.sh --nechat"
  fi
done

if ((keep)); then
  echo
  printf 'Pracovni slozka %s zustava (--nechat); smazete ji: rm -r %q\n' "$work" "$work"
fi

echo
echo "== Programy sady na PATH: tyto radky patri do ~/.bashrc (a funguji i v tomto shellu) =="
printf 'export PATH=%q:"$PATH"\n' "$bin"
printf 'source %q\n' "$kit/completion/jorp-kit"
exit "$status"
