// Which cells of the main window count as drawn on after a change of the
// shown pixels: the cells a rectangle touches and no others, nothing for a
// rectangle off the grid, everything for a change of the whole framebuffer.
#include <gtest/gtest.h>

#include <string>

#include "cells_fixture.h"
#include "host/host.h"
#include "platform/damage.h"

namespace {

// The rows' cells drawn on after serial, one character a cell ('x' drawn on).
std::string drawnOn(uint32_t serial, int row) {
  std::string s;
  for (int c = 0; c < 80; ++c) s += gioDamagedSince(serial, row, c, c) ? 'x' : '.';
  return s;
}

std::string dots(int n) { return std::string(static_cast<size_t>(n), '.'); }
std::string xs(int n) { return std::string(static_cast<size_t>(n), 'x'); }

}  // namespace

TEST_F(ModernScreen, AChangeCountsOnTheCellsItTouchesOnly) {
  ASSERT_NE(hostDrawnHook, nullptr);
  HostPoint o{0, 0};
  ASSERT_TRUE(hostClientToScreen(gioCurrent->hwnd, &o));
  const int cw = gioCurrent->cellwidth, ch = gioCurrent->cellheight;
  // Framebuffer x of a cell's first pixel as the modern look draws it.
  auto fx = [&](int col) { return o.x + cellX(col) + 1; };
  auto fy = [&](int row) { return o.y + cellY(row) + 1; };
  struct Case {
    const char* what;
    HostRect r;
    std::string row2, row3, row4;
  } cases[] = {
      {"columns 5-7 of row 3", {fx(5), fy(3), fx(8), fy(4)}, dots(80), dots(5) + xs(3) + dots(72), dots(80)},
      {"one pixel into row 4", {fx(5), fy(3), fx(8), fy(4) + 1}, dots(80), dots(5) + xs(3) + dots(72),
       dots(5) + xs(3) + dots(72)},
      {"the last pixel column of column 1", {fx(2) - 1, fy(2), fx(2), fy(3)}, dots(1) + "x" + dots(78), dots(80),
       dots(80)},
      {"right of the last column", {fx(80), fy(2), fx(80) + 5 * cw, fy(5)}, dots(80), dots(80), dots(80)},
      {"a column and more right of it", {fx(82), fy(2), fx(82) + 5 * cw, fy(5)}, dots(80), dots(80), dots(80)},
      {"below the last row", {fx(0), fy(25), fx(80), fy(25) + 3 * ch}, dots(80), dots(80), dots(80)},
      {"above and left of the grid", {fx(0) - 4 * cw, fy(0) - 3 * ch, fx(0), fy(0)}, dots(80), dots(80), dots(80)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t before = gioDamageNow();
    hostDrawnHook(&c.r);
    EXPECT_EQ(drawnOn(before, 2), c.row2);
    EXPECT_EQ(drawnOn(before, 3), c.row3);
    EXPECT_EQ(drawnOn(before, 4), c.row4);
    EXPECT_EQ(drawnOn(before, 24), dots(80));
  }
  // The whole framebuffer: every cell, also for a stamp taken just before.
  const uint32_t before = gioDamageNow();
  hostDrawnHook(nullptr);
  EXPECT_EQ(drawnOn(before, 0), xs(80));
  EXPECT_EQ(drawnOn(before, 24), xs(80));
}
