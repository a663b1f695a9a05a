// Fixture of the menu, list and popup tests: a headless 80 x 25 screen in the
// plain or the modern look with the event ring, a scripted key source that
// hands out keys and pointer positions, and the messages the menus show.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

struct UiKey {
  int code;
  int row = 0, col = 0;    // pointer position of mouse keys
  void* window = nullptr;  // event window (scroll-bar keys)
};

class UiScreen : public ::testing::Test {
 public:
  static std::vector<UiKey> script;  // keys still to hand out
  static std::vector<int> errors;    // error messages shown, in order
  static std::vector<int> infos;     // information messages shown
  static std::vector<int> changes;   // items the change routine saw
  // The scripted key source: 0 when the script is used up.
  static int source();
  static void change(int item) { changes.push_back(item); }
  // Text of a 1-based screen row as the cells hold it, trailing blanks cut.
  static std::string row(int r);
  // The whole screen, one line a row.
  static std::string dump();
  // Fills the screen with a pattern of letters so restores can be checked.
  static void fill();

 protected:
  void open(bool modern);
  void SetUp() override { open(false); }
  void TearDown() override;
};

class UiModern : public UiScreen {
 protected:
  void SetUp() override { open(true); }
};
