// A temporary folder that removes itself, and whole-file read and write, for
// tests that work on real files.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct Scratch {
  std::string path;  // ends in "/"
  Scratch() {
    char tmpl[] = "/tmp/korve-test-XXXXXX";
    char* d = mkdtemp(tmpl);
    path = std::string(d ? d : "/tmp") + "/";
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string operator/(const std::string& name) const { return path + name; }
};

inline void put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
inline std::string get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
inline bool exists(const std::string& path) { return std::filesystem::exists(path); }
