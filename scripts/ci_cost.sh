#!/usr/bin/env bash
# What a cold CI run costs in processor time: the test build made from nothing
# (an empty compiler cache, a new build folder) and run, with configuring,
# compiling, linking (and the other build steps) and the test run timed apart
# under /usr/bin/time, user plus system seconds, as CI's budget counts them.
# The clang pass over every source (scripts/clang-syntax.py, cold: its cache is
# in the new build folder) is a step of its own, as scripts/test.sh runs it;
# with KORVE_RELEASE_CHECK=1 so is the program's release build with warnings
# as errors (CI does not build it).
# Ends with the heaviest translation units and tests by their wall time.
# Usage: scripts/ci_cost.sh [parallel jobs, default: the processors] [work folder]
# (the work folder, new or empty, default a new one under /tmp, holds the
# compiler cache, the build and the logs). A quiet machine gives figures that
# compare; on a busy one they grow.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test
jobs=${1:-$(nproc)}
work=${2:-$(mktemp -d /tmp/korve-ci-cost-XXXXXX)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
export CCACHE_DIR=$work/ccache
build=$work/build
times=$work/times
step() {
  local name=$1
  shift
  /usr/bin/time -f "$name %U %S %e" -a -o "$times" "$@"
}
step configure scripts/test_configure.sh "$build"
# Objects first, the program's folders, then the tests' and the benchmarks'
# (the generated files and tools they need come along), then what is left:
# archives, links and the installed files.
ninja -C "$build" -t targets all | sed -n 's/^\([^:]*\.o\): .*/\1/p' >"$work/objects"
grep -E '^tests/' "$work/objects" >"$work/objects.tests" || true
grep -E '^bench/' "$work/objects" >"$work/objects.bench" || true
grep -vE '^(tests|bench)/' "$work/objects" >"$work/objects.program" || true
for part in program tests bench; do
  [ -s "$work/objects.$part" ] || continue
  step "compile-$part" xargs -a "$work/objects.$part" ninja -C "$build" -j "$jobs" >>"$work/compile.log"
done
step link ninja -C "$build" -j "$jobs" >"$work/link.log"
status=0
step clang python3 scripts/clang-syntax.py "$build" -j "$jobs" >"$work/clang.log" 2>&1 || status=$?
if [ "${KORVE_RELEASE_CHECK:-0}" = 1 ]; then
  step release-configure cmake -S . -B "$work/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVE_WERROR=ON >/dev/null
  step release ninja -C "$work/release" -j "$jobs" >"$work/release.log" 2>&1 || status=$?
fi
(
  cd "$build"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  step test ctest -j "$jobs" --output-on-failure >"$work/test.log" 2>&1
) || status=$?
awk '{ cpu = $2 + $3; total += cpu
       printf "%-16s user %8.1f s  system %7.1f s  cpu %6.1f min  wall %6.1f min\n", $1, $2, $3, cpu / 60, $4 / 60 }
     END { printf "total cpu %.1f min\n", total / 60 }' "$times"
echo "heaviest translation units (wall seconds):"
awk 'NR > 1 && $4 ~ /\.o$/ { printf "%7.1f %s\n", ($2 - $1) / 1000, $4 }' "$build/.ninja_log" | sort -rn | sed -n 1,10p
echo "heaviest tests (wall seconds):"
grep -E "Test +#" "$work/test.log" | awk '{ print $(NF - 1), $4 }' | sort -rn | sed -n 1,10p
[ $status -eq 0 ] || echo "some tests or the clang pass failed: $work/test.log, $work/clang.log" >&2
echo "kept in $work (remove it when done)"
exit $status
