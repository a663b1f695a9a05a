// The terminal screen on the headless character screen, for the screen and
// emulation tests: the rows fill the screen as the module's start makes
// them, tab stops every 8 columns, the terminal colour 0x07.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "comm/state.h"

// A row of the character screen as shown, trailing blanks cut.
std::string termShownRow(int row);

class TermScreen : public ::testing::Test {
 protected:
  CmDefaults saved = CmSettings;
  void SetUp() override;
  void TearDown() override;
  // An empty terminal again: new rows, the flags and the collector cleared.
  static void reset();

  static void write(const std::string& s);       // through cmScrPutChar
  static void receive(const std::string& s);     // through the ANSI emulation
  static void moveTo(int row, int col);
  static std::string buffered(int row);          // the buffer's row string
  static std::string shown(int row);             // the row as shown, trailing blanks cut
  static int shownColour(int row, int col);      // colour attribute of a shown cell
};
