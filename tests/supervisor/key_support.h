// Test fixture of the keyboard layer: a headless display with the event ring,
// the key-name table of the built shared overlay, and every key,
// macro, region and binding state reset around each test. Messages shown
// through the upcalls are collected in order.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/event.h"

struct ShownMessage {
  int num;
  std::string text;
  int n1, n2;
};

// Builds the in-memory key-name table from the key-name table (0x8007) of the
// overlay file at path and installs it; the number of names, 0 when the file
// or its table cannot be read.
int keyTestLoadNames(const char* path);
// The table's entries as loaded (for checks over the whole table).
struct KeyNameEntry;
const std::vector<KeyNameEntry>& keyTestNames();

class KeyTest : public ::testing::Test {
 public:
  static std::vector<ShownMessage> shown;  // messages shown during the test

 protected:
  void SetUp() override;
  void TearDown() override;
  // Posts a keyboard (source 1) event into the ring.
  static void post(int code, int source = EV_SRC_KEYBOARD, int x = 0, int y = 0);
  // Reads n keys with waiting reads through keyGet.
  static std::vector<int> read(int n);
  // A scratch file path in the test's own temporary folder.
  std::string tempPath(const char* name) const;
  std::string tempDir;
};
