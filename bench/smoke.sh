#!/usr/bin/env bash
# The smoke run of one benchmark, as the test suite runs it (ctest, test build):
# a token input (KORVE_BENCH_SMOKE) and one iteration a case
# (BENCHMARK_MIN_TIME=0). Passes when the benchmark ends with status 0, prints
# its figures and reports no failed case; the times themselves are not read.
# The program's temporary files go to a runtime folder of this run's own, so a
# smoke run never meets the test programs that run beside it.
# Usage: bench/smoke.sh <benchmark executable>
set -uo pipefail
exe=$1
out=$(mktemp)
run=$(mktemp -d)
trap 'rm -f "$out"; rm -rf "$run"' EXIT
XDG_RUNTIME_DIR=$run KORVE_BENCH_SMOKE=1 BENCHMARK_MIN_TIME=0 "$exe" >"$out" 2>&1
status=$?
cat "$out"
if [ $status -ne 0 ]; then
  echo "smoke run: $(basename "$exe") ended with status $status" >&2
  exit 1
fi
# A case that checked its result and failed says "ERROR OCCURRED" (Google
# Benchmark); every benchmark prints at least one figure with a unit.
if grep -q "ERROR OCCURRED" "$out"; then
  echo "smoke run: a case of $(basename "$exe") failed" >&2
  exit 1
fi
if ! grep -qE "[0-9] *(ns|us|ms|s)\b|[0-9]+(\.[0-9]+)? *(ns|us|ms|s|%)( |$)" "$out"; then
  echo "smoke run: $(basename "$exe") printed no figures" >&2
  exit 1
fi
