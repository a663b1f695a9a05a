#!/usr/bin/env bash
# Runs the tests that match a ctest pattern several times in a row, as CI runs
# them (the test build in build-test/, every core of the machine, or the cores
# of `taskset` when it starts this script), and prints each test that failed
# with the number of runs it failed in. A test that fails once in ten runs is
# a fault to find, not a run to repeat.
# Usage: scripts/flake.sh [--load N] [runs, default 10] [ctest pattern, default every test]
#        taskset -c 0,1 scripts/flake.sh 10 '^e2e\.'   (two cores, as CI)
#        taskset -c 0,1 scripts/flake.sh --load 6 10 '^(e2e|comm)\.'
# --load N keeps N busy processes (stress-ng --cpu N, package stress-ng) on the
# cores the tests are not pinned to (every core when they are not pinned)
# for as long as the runs last, as on a machine other work shares; they are
# stopped when the script ends. Each run's line gives the load average seen
# during it (lowest, mean and highest one-minute figure, sampled every 5 s).
# The build must be there (scripts/test.sh makes it). Logs go to
# build-test/flake/ (or KORVE_FLAKE_LOGS, so that runs pinned to different
# cores can share one build); the exit status is 1 when any run failed.
set -uo pipefail
cd "$(dirname "$0")/.."
load=0
if [ "${1:-}" = "--load" ]; then
  load=${2:?"--load needs a number of busy processes"}
  shift 2
fi
runs=${1:-10}
pattern=${2:-.}
build=${KORVE_FLAKE_BUILD:-build-test}
[ -d "$build" ] || { echo "no $build: run scripts/test.sh first" >&2; exit 2; }
logs=${KORVE_FLAKE_LOGS:-$build/flake}
rm -rf "$logs"
mkdir -p "$logs"
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The helpers this script starts, ended by their own process numbers.
helpers=()
stop_helpers() {
  for pid in "${helpers[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null; done
  for pid in "${helpers[@]}"; do wait "$pid" 2>/dev/null; done
  helpers=()
}
trap stop_helpers EXIT
trap 'exit 130' INT TERM

# The cores outside this script's own set: where the load goes.
others() {
  local mine all c out=()
  mine=$(taskset -pc $$ | sed 's/.*: //')
  all=$(seq 0 $(($(getconf _NPROCESSORS_ONLN) - 1)))
  for c in $all; do
    in=0
    IFS=, read -ra parts <<<"$mine"
    for p in "${parts[@]}"; do
      lo=${p%-*} hi=${p#*-}
      [ "$c" -ge "$lo" ] && [ "$c" -le "$hi" ] && in=1
    done
    [ $in -eq 0 ] && out+=("$c")
  done
  (IFS=,; echo "${out[*]}")
}

if [ "$load" -gt 0 ]; then
  command -v stress-ng >/dev/null || { echo "--load needs stress-ng (package stress-ng)" >&2; exit 2; }
  cores=$(others)
  [ -n "$cores" ] || cores=$(seq -s, 0 $(($(getconf _NPROCESSORS_ONLN) - 1)))
  # A process group of its own, so that stopping it ends its workers too.
  setsid taskset -c "$cores" stress-ng --cpu "$load" --quiet >"$logs/load.out" 2>&1 &
  helpers+=($!)
  echo "load: $load busy processes on cores $cores (tests on $(taskset -pc $$ | sed 's/.*: //'))"
fi

# The one-minute load average every 5 s, for the runs' lines.
(while :; do echo "$(date +%s) $(cut -d' ' -f1 /proc/loadavg)"; sleep 5; done) >"$logs/loadavg" &
helpers+=($!)

failed_runs=0
for ((i = 1; i <= runs; i++)); do
  start=$(date +%s)
  (cd "$build" && ctest -R "$pattern" -j "$jobs" --output-on-failure) >"$logs/run$i.log" 2>&1
  status=$?
  end=$(date +%s)
  took=$((end - start))
  # ctest's summary lists each failed test as "<number> - <name> (<why>)".
  sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (.*/\1/p' "$logs/run$i.log" >"$logs/failed$i"
  # Inside a failed program, the gtest cases that failed.
  sed -n 's/^\[  FAILED  \] \([^ ,]*\).*/\1/p' "$logs/run$i.log" | sort -u >"$logs/cases$i"
  n=$(wc -l <"$logs/failed$i")
  seen=$(awk -v a="$start" -v b="$end" '$1 >= a && $1 <= b { s += $2; k++; if (lo == "" || $2 < lo) lo = $2; if ($2 > hi) hi = $2 }
           END { if (k) printf "%.1f / %.1f / %.1f", lo, s / k, hi; else print "-" }' "$logs/loadavg")
  echo "run $i of $runs: status $status, $n failed, ${took} s, load average $seen"
  [ "$status" -ne 0 ] && failed_runs=$((failed_runs + 1))
done
echo "== tests that failed (runs failed in, of $runs)"
cat "$logs"/failed* 2>/dev/null | sort | uniq -c | sort -rn
echo "== gtest cases that failed (runs failed in, of $runs)"
cat "$logs"/cases* 2>/dev/null | sort | uniq -c | sort -rn
echo "load average over the runs (lowest / mean / highest): $(awk '{ s += $2; k++; if (lo == "" || $2 < lo) lo = $2; if ($2 > hi) hi = $2 }
  END { if (k) printf "%.1f / %.1f / %.1f", lo, s / k, hi; else print "-" }' "$logs/loadavg")"
echo "runs with a failure: $failed_runs of $runs"
[ "$failed_runs" -eq 0 ]
