#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer,
# UndefinedBehaviorSanitizer, warnings as errors, every benchmark) into
# build-test/, checks every source clang builds with clang's front end and
# runs every test (each benchmark's smoke run among them). With KORVE_RELEASE_CHECK=1 it also
# builds the program as released with warnings as errors (GCC's optimiser
# reports what the unoptimised test build never sees); CI leaves that build out
# to keep a cold run within its budget, so run it before landing a change.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test
# A merge left half done must not pass unnoticed.
if grep -rlE --exclude-dir='build*' --exclude-dir=.git '^(<<<<<<<|>>>>>>>) ' . ; then
  echo "conflict markers left in the files above" >&2
  exit 1
fi
# Includes run only down the program's layers (the table in the script).
python3 scripts/layers.py
scripts/test_configure.sh build-test
cmake --build build-test
# clang's front end over the sources clang builds (libraries, program, fuzz
# targets) with the project's warnings: the fuzz build compiles with clang,
# and clang reports things GCC lets pass. Files
# that passed and did not change are not checked again.
python3 scripts/clang-syntax.py build-test
# The shipped program as released (-O3), warnings as errors. The program
# only; the tests and benchmarks are built above.
if [ "${KORVE_RELEASE_CHECK:-0}" = 1 ]; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVE_WERROR=ON >/dev/null
  cmake --build build-release
fi
cd build-test
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --output-on-failure -j "$(nproc)" "$@"
