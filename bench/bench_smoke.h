// The smoke run of the benchmarks: the test suite runs every benchmark once
// with KORVE_BENCH_SMOKE set (and BENCHMARK_MIN_TIME=0, one iteration a case),
// in the sanitized debug build, to show that it still builds, runs, checks its
// results and prints its figures. Each benchmark then works on a token input;
// the figures of a smoke run mean nothing.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <stdlib.h>
#include <string>
#include <vector>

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

// A peer tool's processor time (user plus system): started directly, no
// shell, LC_ALL=C, standard input from `stdinFile` (none when null), output
// to /dev/null; -1 when it could not be run or ended with another status than
// `okStatus`.
inline double benchToolCpu(const std::vector<std::string>& argv, const char* stdinFile, int okStatus) {
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  if (stdinFile) posix_spawn_file_actions_addopen(&io, 0, stdinFile, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  char lcAll[] = "LC_ALL=C";
  char* env[] = {lcAll, nullptr};
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &io, nullptr, args.data(), env);
  posix_spawn_file_actions_destroy(&io);
  if (rc != 0) return -1;
  int status = 0;
  rusage r{};
  if (wait4(pid, &status, 0, &r) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != okStatus) return -1;
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The one-minute load average when a case ends, shown beside its figure: on
// a shared machine a figure means little without it. -1 when unknown.
inline double benchLoad1() {
  double load[1] = {-1};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}
