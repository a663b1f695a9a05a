// The smoke run of the benchmarks: the test suite runs every benchmark once
// with KORVE_BENCH_SMOKE set (and BENCHMARK_MIN_TIME=0, one iteration a case),
// in the sanitized debug build, to show that it still builds, runs, checks its
// results and prints its figures. Each benchmark then works on a token input;
// the figures of a smoke run mean nothing.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

inline bool benchSmoke() {
  static const bool on = std::getenv("KORVE_BENCH_SMOKE") != nullptr;
  return on;
}

// The full size of an input, or its token size in a smoke run.
template <class T>
inline T benchSize(T full, T smoke) {
  return benchSmoke() ? smoke : full;
}

// Whether a program of that name is on PATH (a peer runs only where it is
// installed).
inline bool benchOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  const std::string p = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= p.size();) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    if (access((p.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}
