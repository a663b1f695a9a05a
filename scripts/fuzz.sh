#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz/*_fuzz.cpp) with clang, libFuzzer and the
# address and undefined-behaviour sanitizers into build-fuzz/, and runs them:
#   scripts/fuzz.sh [-j N] [target...|all|list] [seconds]
# every target (all, the default) or the ones named, for the given seconds each
# (60), N targets at a time (default: the number of cores). A run starts from a
# copy of the target's corpus and stored inputs; inputs that fail go to
# build-fuzz/fuzz/crash/<target>/. A line per target tells how it ended, as it
# ends, and a last line how many failed; the exit status is 1 when any did.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
if [ "${1:-}" = -j ]; then
  jobs=${2:-}
  shift 2 || { echo "fuzz.sh: -j needs a number" >&2; exit 2; }
elif [[ "${1:-}" == -j* ]]; then
  jobs=${1#-j}
  shift
fi
case "$jobs" in ''|*[!0-9]*|0) echo "fuzz.sh: -j needs a number above 0" >&2; exit 2;; esac
# The names, then the seconds: a last word of digits only is the seconds.
names=("$@")
seconds=60
if [ ${#names[@]} -gt 0 ] && [[ "${names[-1]}" =~ ^[0-9]+$ ]]; then
  seconds=${names[-1]}
  unset 'names[-1]'
fi
[ ${#names[@]} -gt 0 ] || names=(all)
src=tests/fuzz
targets=()
for f in "$src"/*_fuzz.cpp; do
  n=$(basename "$f" _fuzz.cpp)
  targets+=("$n")
done
if [ "${names[0]}" = list ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi
if [ "${names[0]}" != all ] || [ ${#names[@]} -gt 1 ]; then
  for n in "${names[@]}"; do
    [ -f "$src/${n}_fuzz.cpp" ] || { echo "fuzz.sh: no target $n (scripts/fuzz.sh list)" >&2; exit 2; }
  done
  targets=("${names[@]}")
fi

scripts/deps.sh --test
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKORVE_FUZZ=ON -DKORVE_TESTS=OFF -DKORVE_SANITIZE=OFF -DKORVE_WERROR=ON >/dev/null
build=()
for t in "${targets[@]}"; do build+=("fuzz_$t"); done
cmake --build build-fuzz -j "${KORVE_JOBS:-$(nproc)}" --target korve_resources "${build[@]}"

out=build-fuzz/fuzz
export KORVE_ROOT="$PWD/build-fuzz" KORVE_DISPLAY=headless
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
rm -rf "$out/status"
mkdir -p "$out/status" "$out/log"

# One target's run; its line of the table is printed in one write, so lines
# of targets run side by side do not mix.
fuzz_one() {
  local t=$1 work="$out/work/$1" crash="$out/crash/$1" log="$out/log/$1.txt" status=ok runs time d
  mkdir -p "$work" "$crash"
  for d in corpus regress; do
    [ -d "$src/$d/$t" ] && cp -n "$src/$d/$t"/* "$work"/ 2>/dev/null || true
  done
  "$out/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$crash/" "$work" >"$log" 2>&1 </dev/null || status=FAILED
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  echo "$status" >"$out/status/$t"
  local line
  line=$(printf '%-10s %12s %8s  %s' "$t" "${runs:-?}" "${time:-?}" "$status")
  if [ "$status" != ok ]; then
    line+=$'\n'$(grep -m1 -E "ERROR|SUMMARY|ALARM|fuzz:" "$log" || true)$'\n'"  see $log"
  fi
  printf '%s\n' "$line"
}

printf '%-10s %12s %8s  %s\n' target executions seconds result
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
wait || true

failed=0
for t in "${targets[@]}"; do
  [ "$(cat "$out/status/$t" 2>/dev/null)" = ok ] || failed=$((failed + 1))
done
echo "$failed of ${#targets[@]} targets failed"
[ "$failed" -eq 0 ]
