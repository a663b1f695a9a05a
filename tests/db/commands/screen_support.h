// A headless 80 x 25 screen for the database command helpers: the shared and
// the database overlays' texts, keys fed to the next waiting read, and the
// screen read back by rows.
#pragma once
#include <gtest/gtest.h>

#include <string>

class DbScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // A key that the next waiting read takes.
  static void feed(int code);
  // A key waiting in the event ring (pending, as a typed-ahead key).
  static void post(int code);
  static std::string rowText(int row);  // 1-based, trailing blanks cut
  static std::string screenDump();
  // Fills the screen with a pattern of letters so restores can be checked.
  static void fill();
};
