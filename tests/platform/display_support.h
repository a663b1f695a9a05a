// Test fixture: a headless host with the display open (frame and main
// character window), the event ring made and the window classes registered.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "platform/event.h"

class HeadlessDisplay : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Loads a key script; the steps are fed as the program waits for input.
  void script(const char* text, const char* baseDir = ".");
  // Takes n events with waiting takes.
  std::vector<GioEvent> take(int n);
};
