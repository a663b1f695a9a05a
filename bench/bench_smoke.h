// The smoke run of the benchmarks: the test suite runs every benchmark once
// with KORVE_BENCH_SMOKE set (and BENCHMARK_MIN_TIME=0, one iteration a case),
// in the sanitized debug build, to show that it still builds, runs, checks its
// results and prints its figures. Each benchmark then works on a token input;
// the figures of a smoke run mean nothing.
#pragma once
#include <cstddef>
#include <cstdlib>

inline bool benchSmoke() {
  static const bool on = std::getenv("KORVE_BENCH_SMOKE") != nullptr;
  return on;
}

// The full size of an input, or its token size in a smoke run.
template <class T>
inline T benchSize(T full, T smoke) {
  return benchSmoke() ? smoke : full;
}
