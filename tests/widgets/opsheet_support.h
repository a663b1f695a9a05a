// Fixture of the option-sheet tests: a headless 80 x 25 screen, a scripted
// key source, the sheet's messages and questions collected, and helpers that
// read a sheet from description text and record bytes held in memory.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widgets/opsheet.h"

class OpSheetTest : public ::testing::Test {
 public:
  static std::vector<int> keys;                     // keys still to hand out
  static std::vector<std::pair<int, int>> errors;   // {message, value or -1}
  static std::vector<int> asked;                    // questions asked
  static std::vector<int> replies;                  // replies to give, then 1

 protected:
  void SetUp() override;
  void TearDown() override;
  // Reads a sheet; the records are raw bytes (empty: no file).
  OpSheet* read(const std::string& desc, const std::vector<uint8_t>& rec1 = {},
                const std::vector<uint8_t>& rec2 = {}, OpCallback cb = nullptr);
  // Option ids along the branch path from the start.
  std::vector<int> path();
  static std::string row(int r);
  OpSheet* sheet = nullptr;
};

// Little-endian record builders.
std::vector<uint8_t> opRecValue(int id, std::vector<uint8_t> data);
std::vector<uint8_t> opRecShort(int id, int value);
std::vector<uint8_t> opRecGroup(int id, int occurrence, std::vector<uint8_t> inner);
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b);
