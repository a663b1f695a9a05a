#!/usr/bin/env bash
# Runs the tests that match a ctest pattern several times in a row, as CI runs
# them (the test build in build-test/, every core of the machine, or the cores
# of `taskset` when it starts this script), and prints each test that failed
# with the number of runs it failed in. A test that fails once in ten runs is
# a fault to find, not a run to repeat.
# Usage: scripts/flake.sh [runs, default 10] [ctest pattern, default every test]
#        taskset -c 0,1 scripts/flake.sh 10 '^e2e\.'   (two cores, as CI)
# The build must be there (scripts/test.sh makes it). Logs go to
# build-test/flake/ (or KORVE_FLAKE_LOGS, so that runs pinned to different
# cores can share one build); the exit status is 1 when any run failed.
set -uo pipefail
cd "$(dirname "$0")/.."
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
failed_runs=0
for ((i = 1; i <= runs; i++)); do
  start=$(date +%s)
  (cd "$build" && ctest -R "$pattern" -j "$jobs" --output-on-failure) >"$logs/run$i.log" 2>&1
  status=$?
  took=$(($(date +%s) - start))
  # ctest's summary lists each failed test as "<number> - <name> (<why>)".
  sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (.*/\1/p' "$logs/run$i.log" >"$logs/failed$i"
  # Inside a failed program, the gtest cases that failed.
  sed -n 's/^\[  FAILED  \] \([^ ,]*\).*/\1/p' "$logs/run$i.log" | sort -u >"$logs/cases$i"
  n=$(wc -l <"$logs/failed$i")
  echo "run $i of $runs: status $status, $n failed, ${took} s"
  [ "$status" -ne 0 ] && failed_runs=$((failed_runs + 1))
done
echo "== tests that failed (runs failed in, of $runs)"
cat "$logs"/failed* 2>/dev/null | sort | uniq -c | sort -rn
echo "== gtest cases that failed (runs failed in, of $runs)"
cat "$logs"/cases* 2>/dev/null | sort | uniq -c | sort -rn
echo "runs with a failure: $failed_runs of $runs"
[ "$failed_runs" -eq 0 ]
