#pragma once
// Runs a shell command and gives back what it wrote on its standard output.
#include <cstdio>
#include <sys/wait.h>

#include <string>

inline std::string shellOut(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char b[4096];
  size_t n;
  while ((n = fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
  pclose(p);
  return out;
}

// Runs python3 with the arguments (its error output joined to the output);
// what it wrote, and its exit status in *status (-1 when it did not end by
// itself).
inline std::string pythonOut(const std::string& args, int* status) {
  std::string out;
  FILE* p = popen(("python3 " + args + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}
