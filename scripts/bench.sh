#!/usr/bin/env bash
# The kit's speed figures, from a built tree (default: build/default):
#   checker  - judging the largest answer against reading its files;
#   batch    - tarvik-vse on the 24 sample tests against tarvik run on each alone;
#   startup  - checker linked statically and dynamically, on a small case, and
#              an empty static program;
#   stress   - tests per second of tarvik-stres on small tests, of a shell loop
#              doing the same by hand, and of only starting the solution;
#              tests a minute of each class (m, z, both mixed up to 501,012
#              items) with the sample solution, STRESS_CLASS_SECONDS (20) each;
#   over     - tarvik-over deciding the hardest tests of each class (targets:
#              the largest of class z within 1 s, class m within 0.5 s);
#   similarity - comparing the sources of a class of 100 solutions of 200
#              lines (target: well under 1 s).
#   shrink   - a default run of tarvik-stres on each faulty sample solution:
#              the test that failed, the runs and seconds of the shrinking
#              and how it ended (target: a fixpoint within the default
#              budget of 2000 runs).
# Usage: scripts/bench.sh [BUILD_FOLDER] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
rounds=${2:-5}
bin=$(cd "$build/bin" && pwd)
samples=$(cd "$build/ukazky" && pwd)
benchmarks=$(cd "$build/bench" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "== checker =="
"$benchmarks/checker_bench" "$bin/checker" 21

echo "== over: tarvik-over on the hardest tests of each class =="
mkdir "$work/over"
(cd "$work/over" && "$benchmarks/over_bench" "$rounds" "$bin/tarvik-over")

echo "== similarity: which of 100 sources of 200 lines look alike =="
"$benchmarks/similarity_bench" "$rounds"

echo "== startup: checker linked statically against dynamically, small case =="
dynamic=$build-dynamic
cmake -S . -B "$dynamic" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIT_STATIC=OFF -DKIT_TESTS=OFF >/dev/null
cmake --build "$dynamic" --target checker >/dev/null
dynamic_checker=$(cd "$dynamic/bin" && pwd)/checker
mkdir "$work/startup"
printf '3\n1 1 2\n' >"$work/startup/jorp.in"
printf '1\n3\n' >"$work/startup/jorp.out"
(cd "$work/startup" && "$benchmarks/startup_bench" 500 "$bin/checker" "$dynamic_checker" "$benchmarks/empty_program")

echo "== batch: tarvik-vse against tarvik alone, sample solution, 24 sample tests =="
cd "$work"
"$bin/ukazkove-testy" . >/dev/null
batch=() alone=()
for ((r = 0; r < rounds; ++r)); do
  start=$(now)
  "$bin/tarvik-vse" "$samples/reseni" >/dev/null
  batch+=($(($(now) - start)))
  start=$(now)
  for i in m1a m1b m2a m2b m3a m3b m4a m4b m5a m5b m6a m6b z1a z1b z2a z2b z3a z3b z4a z4b z5a z5b z6a z6b; do
    "$bin/tarvik" "$i" "$samples/reseni" </dev/null >/dev/null
  done
  alone+=($(($(now) - start)))
done
b=$(printf '%s\n' "${batch[@]}" | median)
a=$(printf '%s\n' "${alone[@]}" | median)
awk -v b="$b" -v a="$a" 'BEGIN { printf "tarvik-vse %.1f ms, tarvik alone on each %.1f ms, ratio %.3f (target: at most 1.3)\n", b/1e6, a/1e6, b/a }'

echo "== stress: tests per second with a solution that answers at once =="
runs=2000
solution="$samples/hruba-sila"
mkdir -p "$work/stress" && cd "$work/stress"
cp ../m1a.txt ../m1b.txt ../m2a.txt ../m2b.txt .
stress_rate() {
  local start=$(now)
  "$bin/tarvik-stres" -n "$runs" -m 8 "$solution" >/dev/null
  awk -v n="$runs" -v t=$(($(now) - start)) 'BEGIN { printf "%.1f\n", n / (t / 1e9) }'
}
loop_rate() {
  local start=$(now) i
  for ((i = 0; i < runs; ++i)); do
    case $((i % 4)) in 0) t=m1a ;; 1) t=m1b ;; 2) t=m2a ;; 3) t=m2b ;; esac
    cp "$t.txt" jorp.in
    sh -c "$solution"
    "$bin/checker" >/dev/null || true
  done
  awk -v n="$runs" -v t=$(($(now) - start)) 'BEGIN { printf "%.1f\n", n / (t / 1e9) }'
}
stress=() loop=() floor=()
for ((r = 0; r < 3; ++r)); do
  stress+=($(stress_rate))
  loop+=($(loop_rate))
  floor+=($("$benchmarks/shell_floor" "$runs" "$solution"))
done
s=$(printf '%s\n' "${stress[@]}" | median)
l=$(printf '%s\n' "${loop[@]}" | median)
f=$(printf '%s\n' "${floor[@]}" | median)
awk -v s="$s" -v l="$l" -v f="$f" 'BEGIN {
  printf "tarvik-stres %.0f/s, shell loop %.0f/s, floor (sh -c only) %.0f/s\n", s, l, f
  printf "against the shell loop %.2f (target: at least 1.5), of the floor %.0f%% (target: at least 75%%)\n", s / l, 100 * s / f }'

echo "== stress: tests a minute of each class, sample solution =="
seconds=${STRESS_CLASS_SECONDS:-20}
mkdir -p "$work/classes" && cd "$work/classes"
for class in m z mixed; do
  case $class in
    mixed) options=(-m 501012) ;;
    *) options=(--trida "$class") ;;
  esac
  "$bin/tarvik-stres" --json -t "$seconds" "${options[@]}" "$samples/reseni" |
    python3 -c 'import json, sys
d = json.load(sys.stdin)
print("class %s: %.0f tests a minute (%d tests in %.1f s, largest %d items)%s" % (sys.argv[1], 60 * d["accepted"] / d["seconds"], d["accepted"], d["seconds"], d["largest_items"], "" if d["failure"] is None else ", FAILED"))' "$class"
done

echo "== shrink: a default run on each faulty sample solution =="
mkdir -p "$work/shrink"
for sample in preteceni spatne-deleni falesne-nic pad hruba-sila smycka; do
  rm -rf "$work/shrink/$sample" && mkdir "$work/shrink/$sample" && cd "$work/shrink/$sample"
  { "$bin/tarvik-stres" --json "$samples/$sample" || true; } |
    python3 -c 'import json, sys
d = json.load(sys.stdin)
f = d["failure"]
if f is None:
    print("%-13s no failure in %.1f s" % (sys.argv[1], d["seconds"]))
elif f.get("shrink") is None:
    print("%-13s test %d (%d items), not shrunk: %s" % (sys.argv[1], f["test"], f["items"], f["state"]))
else:
    s = f["shrink"]
    print("%-13s test %d (%d items) -> %d items: %s, %d runs in %.1f s" % (sys.argv[1], f["test"], f["items"], f["smallest"]["items"], s["end"], s["tries"], s["seconds"]))' "$sample"
done
