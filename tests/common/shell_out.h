#pragma once
// Runs a shell command and gives back what it wrote on its standard output.
#include <cstdio>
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
