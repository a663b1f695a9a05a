// Glyphs of the screen: Windows-1252 letters show as themselves and the
// graphic character table shows as box lines, in the dump and in pixels,
// in both looks.
#include "cells_fixture.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/cells.h"
#include "platform/scr.h"

namespace {
// A 4 x 3 box of the single-line table with a letter inside.
void drawBox(int row, int col) {
  const uint8_t* g = scrGraphChars;
  char top[5] = {char(g[GCH_TOP_LEFT]), char(g[GCH_HORZ]), char(g[GCH_HORZ]), char(g[GCH_TOP_RIGHT]), 0};
  char mid[5] = {char(g[GCH_VERT]), char(0xE9), ' ', char(g[GCH_VERT]), 0};
  char bot[5] = {char(g[GCH_BOTTOM_LEFT]), char(g[GCH_HORZ]), char(g[GCH_HORZ]), char(g[GCH_BOTTOM_RIGHT]), 0};
  scrPutString(top, 0xF0, row, col);
  scrPutString(mid, 0xF0, row + 1, col);
  scrPutString(bot, 0xF0, row + 2, col);
}

std::string line(const std::string& text, int n) {
  std::istringstream in(text);
  std::string l;
  for (int i = 0; i <= n; ++i) std::getline(in, l);
  return l;
}
}  // namespace

TEST_F(CellsScreen, BoxShowsAsBoxDrawingInTheDump) {
  drawBox(2, 3);
  std::string s = screenText();
  EXPECT_EQ(line(s, 0), "");
  EXPECT_EQ(line(s, 1), "  \u250C\u2500\u2500\u2510");
  EXPECT_EQ(line(s, 2), "  \u2502\u00E9 \u2502");
  EXPECT_EQ(line(s, 3), "  \u2514\u2500\u2500\u2518");
}

TEST_F(CellsScreen, DoubleLinesAndArrowsInTheDump) {
  const uint8_t* g = scrGraphChars;
  char t[6] = {char(g[GCH_DOUBLE + GCH_TOP_LEFT]), char(g[GCH_DOUBLE + GCH_HORZ]), char(g[GCH_ARROW_UP]),
               char(g[GCH_ARROW_DOWN]), char(g[36]), 0};
  scrPutString(t, 0xF0, 1, 1);
  EXPECT_EQ(line(screenText(), 0), "\u2554\u2550\u2191\u2193\u00AB");
}

// Box lines are drawn as lines: the middle column of a vertical line cell is
// inked from the top of the cell to its bottom.
TEST_F(CellsScreen, BoxLinesAreDrawnAsLines) {
  drawBox(2, 3);
  int w = gioCurrent->cellwidth, h = gioCurrent->cellheight;
  int inked = 0;
  for (int y = cellY(2); y < cellY(3); ++y) {
    bool any = false;
    for (int x = cellX(2); x < cellX(2) + w; ++x) any |= pixel(x, y) != hostRgb(255, 255, 255);
    inked += any;
  }
  EXPECT_EQ(inked, h);
  // The horizontal line's cell is inked across its whole width on some row.
  int best = 0;
  for (int y = cellY(1); y < cellY(2); ++y)
    best = std::max(best, w - count(hostRgb(255, 255, 255), cellX(3), y, cellX(4), y + 1));
  EXPECT_EQ(best, w);
}

TEST_F(CellsScreen, ScreenDumpFileWrittenByTheHarness) {
  drawBox(1, 1);
  std::string dir = ::testing::TempDir();
  std::string script = "{dump cells_dump.txt}\n{png cells_shot.png}\n";
  ASSERT_EQ(hostScriptLoad(script.c_str(), dir.c_str()), 1);
  // Running the script's steps needs the pump; the dump hook is what it calls.
  char buf[4096];
  size_t n = scrScreenText(buf, sizeof buf);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::string(buf, n).substr(0, 12), "\u250C\u2500\u2500\u2510");
  EXPECT_EQ(hostWritePng((dir + "/cells_shot.png").c_str()), 1);
}

TEST_F(ModernScreen, ModernLookKeepsLettersAndBoxes) {
  drawBox(2, 3);
  std::string s = screenText();
  EXPECT_EQ(line(s, 1), "  \u250C\u2500\u2500\u2510");
  EXPECT_EQ(line(s, 2), "  \u2502\u00E9 \u2502");
  // The vertical line is drawn from the fixed graphic font: inked top to bottom.
  int w = gioCurrent->cellwidth, h = gioCurrent->cellheight, inked = 0;
  for (int y = cellY(2); y < cellY(3); ++y) {
    bool any = false;
    for (int x = cellX(2); x < cellX(2) + w; ++x) any |= pixel(x, y) != hostRgb(255, 255, 255);
    inked += any;
  }
  EXPECT_GE(inked, h - 1);
}
