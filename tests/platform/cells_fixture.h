// A headless screen for the cell, painter and screen-output tests: opens the
// display of 80 x 25 cells in the plain or the modern look through scrInit,
// with configuration keys taken from a small table, and reads pixels of the
// main window back from the framebuffer.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "host/host.h"
#include "platform/window.h"

extern std::map<std::string, int> cellsTestConfig;
extern std::map<std::string, std::string> cellsTestText;

class CellsScreen : public ::testing::Test {
 protected:
  // modern: open in the modern look (else "-ob" asks for the plain look).
  void open(bool modern);
  void SetUp() override { open(false); }
  void TearDown() override;
  // Framebuffer colour at a pixel of the main window's client area.
  HostColour pixel(int x, int y);
  // Client position of the top-left pixel of a 0-based cell.
  int cellX(int col) { return gioCurrent->areax + gioCurrent->gridx + col * gioCurrent->cellwidth; }
  int cellY(int row) { return gioCurrent->areay + gioCurrent->gridy + row * gioCurrent->cellheight; }
  // Counts pixels of a colour inside a client rectangle.
  int count(HostColour c, int x0, int y0, int x1, int y1);
  // The screen text of the harness (UTF-8, one line a row).
  std::string screenText();
  // The text of one 0-based row of cells.
  std::string rowText(int row);
};

class ModernScreen : public CellsScreen {
 protected:
  void SetUp() override { open(true); }
};
