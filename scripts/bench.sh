#!/usr/bin/env bash
# The kit's speed figures, from a built tree (default: build/default):
#   checker  - judging the largest answer against reading its files;
#   batch    - tarvik-vse on the 24 sample tests against tarvik run on each alone.
# Usage: scripts/bench.sh [BUILD_FOLDER] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
rounds=${2:-5}
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "== checker =="
"$bin/checker_bench" "$bin/checker" 21

echo "== batch: tarvik-vse against tarvik alone, sample solution, 24 sample tests =="
cd "$work"
"$bin/ukazkove-testy" . >/dev/null
batch=() alone=()
for ((r = 0; r < rounds; ++r)); do
  start=$(now)
  "$bin/tarvik-vse" "$bin/reseni" >/dev/null
  batch+=($(($(now) - start)))
  start=$(now)
  for i in m1a m1b m2a m2b m3a m3b m4a m4b m5a m5b m6a m6b z1a z1b z2a z2b z3a z3b z4a z4b z5a z5b z6a z6b; do
    "$bin/tarvik" "$i" "$bin/reseni" </dev/null >/dev/null
  done
  alone+=($(($(now) - start)))
done
b=$(printf '%s\n' "${batch[@]}" | median)
a=$(printf '%s\n' "${alone[@]}" | median)
awk -v b="$b" -v a="$a" 'BEGIN { printf "tarvik-vse %.1f ms, tarvik alone on each %.1f ms, ratio %.3f (target: at most 1.3)\n", b/1e6, a/1e6, b/a }'
