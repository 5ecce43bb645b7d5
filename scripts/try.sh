#!/usr/bin/env bash
# Builds the kit, makes the sample tests in a scratch folder, runs the sample
# solution on all of them, then shows once what each faulty solution gets.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default
bin=$PWD/build/default/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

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
exit "$status"
