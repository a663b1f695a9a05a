// A headless 80 x 25 screen with the event ring, the shared overlay's texts,
// a few key names, the text-button widget and clean bottom-stack, message-row
// and key state around each test, for the prompt, button-row, message-row and
// edit-field tests. Keys are posted into the ring before the code reads them.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class BtnScreen : public ::testing::Test {
 public:
  // Runs fn on every key read from the ring (before the key is delivered).
  static std::function<void(int)> onRead;
  static std::vector<int> beeps;          // tones asked for

 public:
  void open(bool modern);
  void SetUp() override { open(false); }
  void TearDown() override;
  static void post(int code, int col = 1, int row = 1);
  static void postText(const char* text);
  // A key that the next waiting read takes before the ring; the error tone's
  // flush of the typed-ahead keys does not drop it, and a peek does not see it.
  static void feed(int code);
  static std::string rowText(int row);  // 1-based row, trailing blanks cut
  static std::string screenDump();
  static int cellChar(int row, int col);  // 1-based
  static int cellAttr(int row, int col);  // colour attribute (bg << 4 | fg)
  static int regions();                   // registered mouse regions
};

class BtnModern : public BtnScreen {
 public:
  void SetUp() override { open(true); }
};
