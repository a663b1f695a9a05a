#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer,
# UndefinedBehaviorSanitizer, warnings as errors) into build-test/, checks every
# source with clang's front end and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test
# A merge left half done must not pass unnoticed.
if grep -rlE --exclude-dir='build*' --exclude-dir=.git '^(<<<<<<<|>>>>>>>) ' . ; then
  echo "conflict markers left in the files above" >&2
  exit 1
fi
# Line tables only (-g1): the sanitizers' reports keep their files and lines,
# and the build takes a quarter less time than with full debugging data.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DKORVE_TESTS=ON -DKORVE_SANITIZE=ON -DKORVE_WERROR=ON >/dev/null
cmake --build build-test
# clang's front end over every source with the project's warnings: the fuzz
# build compiles with clang, and clang reports things GCC lets pass. Files
# that passed and did not change are not checked again.
python3 scripts/clang-syntax.py build-test
cd build-test
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --output-on-failure -j "$(nproc)" "$@"
