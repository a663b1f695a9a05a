// Fixture of the option-list editor tests: a headless 80 x 25 screen, a
// scripted key source that honours pushed-back keys, and the editor's errors,
// questions and beeps recorded in order.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widgets/opted.h"

struct OptKey {
  int code;
  int row = 0, col = 0;  // pointer position of mouse keys
};

struct OptShownError {
  int number, a, b;
};

class OptEdScreen : public ::testing::Test {
 public:
  static std::vector<OptKey> script;
  static std::vector<OptShownError> errors;
  static std::vector<int> asked;
  static std::vector<int> replies;  // replies to questions, in order (1 when used up)
  static int beeps;
  static bool modern;  // open the screen in the modern look (else "-ob")
  // Text of a 1-based screen row, trailing blanks cut.
  static std::string row(int r);
  // Ink (black pixels) inside the check box the modern look draws in the
  // 1-based cell (row, col); -1 when the framebuffer cannot be read.
  static int checkBoxInk(int row, int col);
  // Builds a list from definition text (through a scratch file).
  OptRec* build(const std::string& text);

 protected:
  OptRec* list = nullptr;
  void SetUp() override;
  void TearDown() override;
};
