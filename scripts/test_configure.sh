#!/usr/bin/env bash
# Configures the test build in the given folder (default build-test):
# AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors, the unit
# and end-to-end tests and every benchmark (each smoke-run as a test).
set -euo pipefail
cd "$(dirname "$0")/.."
# The program's folders in batches of files (KORVE_UNITY, cmake/Korve.cmake),
# as the test programs are: a third of the processor time of compiling file by
# file under the sanitizers. The release build still compiles file by file.
# Line tables only (-g1): the sanitizers' reports keep their files and lines,
# and the build takes a quarter less time than with full debugging data.
cmake -S . -B "${1:-build-test}" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DKORVE_UNITY=ON -DKORVE_TESTS=ON -DKORVE_BENCH=ON -DKORVE_SANITIZE=ON -DKORVE_WERROR=ON >/dev/null
