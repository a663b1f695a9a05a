// Test helpers for the file services: a scratch folder per test, whole-file
// reads and writes, a hand-made resource library, and a fixture that puts every
// file hook and upcall back after each test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/file.h"

struct ScratchDir {
  std::string path;  // ends in "/"
  ScratchDir();
  ~ScratchDir();
  std::string operator/(const std::string& name) const { return path + name; }
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool exists(const std::string& path);

// A library file: header "150a", 20 type slots, then each member's data and its
// type's directory records. Members: {type, name, data}.
struct LibMember {
  int type;
  std::string name;
  std::string data;
};
std::string makeLibrary(const std::vector<LibMember>& members);

// Serves up to two libraries to the file services through fileUp.
void libServe(int lib, FileRec* file);

class FileTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  void SetUp() override;
  void TearDown() override;
  // Builds and opens a record on a scratch file.
  FileRec open(const std::string& name, unsigned mode);
};
