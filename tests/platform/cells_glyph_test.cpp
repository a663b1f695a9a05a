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

// The key script's {dump} and {png} steps write the cells and the pixels.
TEST_F(CellsScreen, ScriptDumpAndPngStepsShowTheBox) {
  drawBox(1, 1);
  std::string dir = ::testing::TempDir();
  std::remove((dir + "/cells_dump.txt").c_str());
  std::remove((dir + "/cells_shot.png").c_str());
  ASSERT_EQ(hostScriptLoad("{dump cells_dump.txt}\n{png cells_shot.png}\n", dir.c_str()), 1);
  // A wait with nothing queued runs the script's steps.
  HostMsg m;
  while (hostPeekMessage(&m, 1)) hostDispatchMessage(&m);
  hostWaitMessage(10, HOST_WAKE_ALL);
  std::ifstream dump(dir + "/cells_dump.txt");
  std::stringstream text;
  text << dump.rdbuf();
  EXPECT_EQ(line(text.str(), 0), "\u250C\u2500\u2500\u2510");
  EXPECT_EQ(line(text.str(), 2), "\u2514\u2500\u2500\u2518");
  std::ifstream png(dir + "/cells_shot.png", std::ios::binary);
  char magic[4] = {};
  png.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

// At exit the harness writes KORVE_SCREEN from the cells through our hook.
TEST_F(CellsScreen, ScreenFileAtExitHoldsTheBox) {
  std::string path = ::testing::TempDir() + "/cells_korve_screen.txt";
  std::remove(path.c_str());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("KORVE_SCREEN", path.c_str(), 1);
        drawBox(1, 1);
        hostExit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(line(text.str(), 0), "\u250C\u2500\u2500\u2510");
  EXPECT_EQ(line(text.str(), 1), "\u2502\u00E9 \u2502");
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
