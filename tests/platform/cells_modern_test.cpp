// The modern look: proportional text with a highlighted selection, the hit
// test of proportional text, the decorations around cells, exclusive-or
// fills, and nothing decorated in the plain look.
#include "cells_fixture.h"

#include "../common/utf8_rows.h"

#include "platform/cells.h"
#include "platform/decor.h"
#include "platform/app.h"
#include "platform/paint.h"
#include "platform/scr.h"

#include <algorithm>
#include <vector>

namespace {
int extent(const char* text, int n) {
  HostDc* dc = hostCreateMemDc();
  hostSelectFont(dc, gioProportionalFont);
  int w = 0, h = 0;
  hostTextExtent(dc, text, n, &w, &h);
  hostSelectFont(dc, nullptr);
  hostDeleteDc(dc);
  return w;
}
}  // namespace

TEST_F(ModernScreen, SelectionHighlightsTheThirdToFifthCharacters) {
  HostColour hi = hostSysColour(HOST_COLOUR_HIGHLIGHT);
  gioSelStart = 2;
  gioSelEnd = 5;
  scrPutString("abcdefgh", 0xF0, 2, 1);
  gioSelStart = gioSelEnd = 0;
  int e1 = extent("abcdefgh", 2), e2 = extent("cde", 3);
  int x0 = cellX(0), y0 = cellY(1), y1 = cellY(2);
  EXPECT_GT(count(hi, x0 + e1, y0, x0 + e1 + e2, y1), e2 * 2);
  EXPECT_EQ(count(hi, x0, y0, x0 + e1, y1), 0);
  EXPECT_EQ(count(hi, x0 + e1 + e2 + 1, y0, cellX(8), y1), 0);
  // The next run is not highlighted: the range was cleared by the caller.
  scrPutString("abcdefgh", 0xF0, 3, 1);
  EXPECT_EQ(count(hi, x0, cellY(2), cellX(8), cellY(3)), 0);
}

TEST_F(ModernScreen, ModernLookRepaintsWholeRuns) {
  scrPutString("abcdef", 0xF0, 1, 1);
  long runs = gioRunsPainted;
  scrPutString("abcdeX", 0xF0, 1, 1);
  EXPECT_EQ(gioRunsPainted, runs + 1);
  char buf[8] = {};
  gioCellsRead(0, 0, buf, 6);
  EXPECT_STREQ(buf, "abcdeX");
}

TEST_F(ModernScreen, CharAtPixelCountsProportionalWidths) {
  int wa = extent("a", 1);
  ASSERT_GT(wa, 1);
  EXPECT_EQ(gioCharAtPixel("ab", 1, wa / 2), 1);
  EXPECT_EQ(gioCharAtPixel("ab", 1, wa), 2);
  EXPECT_EQ(gioCharAtPixel("ab", 1, 1000), 3);
  // A later column starts further right.
  EXPECT_EQ(gioCharAtPixel("ab", 3, 2 * gioCurrent->cellwidth + wa / 2), 1);
  // Tabs count as blanks up to the next multiple of the tab width.
  int ws = extent(" ", 1);
  EXPECT_EQ(gioCharAtPixel("\tb", 1, 5 * ws + 1), 6);
}

TEST_F(ModernScreen, DecorationsDrawAroundCells) {
  const HostColour black = hostRgb(0, 0, 0), white = hostRgb(255, 255, 255);
  const HostColour grey = hostRgb(127, 127, 127);
  // Every kind draws on a light grey background so white shows.
  GioCellRect all = {0, 0, 80, 25};
  gioCellsClear(&all, scrCellAttr(0, 0x70));
  struct Case {
    int kind;
    int dx, dy;   // pixel relative to the top-left corner (L, T)
    HostColour colour;
  } cases[] = {
      {'e', 0, 0, black}, {'i', 0, 0, black}, {'k', 0, 0, black},
      {'h', 0, 0, white}, {'j', -1, -1, black},
  };
  int row = 2;
  for (const Case& c : cases) {
    gioDrawDecor(row, 3, row, 8, c.kind, 0, 0, 0);
    EXPECT_EQ(pixel(cellX(2) + c.dx, cellY(row - 1) + c.dy), c.colour) << char(c.kind);
    row += 3;
  }
  // The raised button: black along the bottom and right, dark grey inside.
  // The fourth case, rows 11 to 11: L, R and B of its cells.
  int L = cellX(2), R = cellX(8), B = cellY(11);
  EXPECT_EQ(pixel(L + 3, B - 1), black);
  EXPECT_EQ(pixel(R - 1, B - 3), black);
  EXPECT_EQ(pixel(L + 3, B - 2), grey);
  EXPECT_EQ(pixel(R - 2, B - 4), grey);
  // Check box: an icon with ink near the cell's middle; inside its frame a
  // set flag shows a tick, both flags a cross, no flag nothing.
  gioDrawDecor(22, 3, 22, 3, 'f', 1, 0, 0);
  EXPECT_GT(count(black, cellX(2), cellY(21), cellX(2) + 10, cellY(22)), 10);
  struct Box {
    int flag, flag2;
    bool ink;
  } boxes[] = {{1, 0, true}, {0, 0, false}, {0, 1, false}, {1, 1, true}};
  // The box keeps to its own cell, clear of the word's first letter after it.
  const int cw = gioCurrent->cellwidth, ch = gioCurrent->cellheight;
  const int size = std::min({10, cw - 1, ch - 2});
  int col = 20;
  for (const Box& b : boxes) {
    gioDrawDecor(22, col, 22, col, 'f', b.flag, b.flag2, 0);
    int x = cellX(col - 1) + 1, y = cellY(21) + (ch - size) / 2 + 1;
    EXPECT_EQ(count(black, x, y, x + size - 2, y + size - 2) > 0, b.ink) << b.flag << b.flag2;
    EXPECT_EQ(count(black, cellX(col), cellY(21), cellX(col) + cw, cellY(22)), 0) << b.flag << b.flag2;
    col += 4;
  }
  // An unknown kind draws nothing.
  HostColour before = pixel(cellX(40), cellY(0));
  gioDrawDecor(1, 41, 1, 45, 'z', 0, 0, 0);
  EXPECT_EQ(pixel(cellX(40), cellY(0)), before);
}

TEST_F(CellsScreen, PlainLookDrawsNoDecorations) {
  gioDrawDecor(2, 3, 2, 8, 'e', 0, 0, 0);
  EXPECT_EQ(count(hostRgb(0, 0, 0), cellX(0), cellY(0), cellX(10), cellY(3)), 0);
}

TEST_F(CellsScreen, NegativeColourFillTwiceRestoresTheArea) {
  scrPutString("inverted text", 0xF4, 2, 2);
  int x0 = cellX(0), y0 = cellY(0), x1 = cellX(16), y1 = cellY(3);
  std::vector<HostColour> before;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) before.push_back(pixel(x, y));
  int gx0 = 0, gy0 = 0, gx1 = 16 * gioCurrent->cellwidth, gy1 = 3 * gioCurrent->cellheight;
  gioFillRect(gx1, gy1, gx0, gy0, static_cast<uint32_t>(-1));  // corners in any order
  EXPECT_NE(pixel(x0 + 1, y0 + 1), before[gioCurrent->cellwidth * 16 + 1]);
  gioFillRect(gx0, gy0, gx1, gy1, static_cast<uint32_t>(-1));
  std::vector<HostColour> after;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) after.push_back(pixel(x, y));
  EXPECT_EQ(after, before);
}

TEST_F(CellsScreen, BoxLineDrawsNothingForOneCellAndClearsOnlyWhenColoursMatch) {
  GioCellRect all = {0, 0, 80, 25};
  gioCellsClear(&all, scrCellAttr(0, 0x70));
  HostColour grey = gioColours[7];
  int n = count(grey, cellX(0), cellY(0), cellX(12), cellY(10));
  gioDrawBoxLine(3, 5, 3, 5, 0xF0, 0, 0, 0, 79, 24);
  EXPECT_EQ(count(grey, cellX(0), cellY(0), cellX(12), cellY(10)), n);
  // Foreground equals background (white on white): only the ring is cleared.
  gioDrawBoxLine(1, 1, 8, 6, 0xFF, 0, 0, 0, 79, 24);
  EXPECT_GT(count(hostRgb(255, 255, 255), cellX(1), cellY(1), cellX(9), cellY(2)), 0);
  EXPECT_EQ(count(hostRgb(0, 0, 0), cellX(0), cellY(0), cellX(12), cellY(10)), 0);
  // A black single-line box draws black lines through the cell middles.
  gioDrawBoxLine(1, 1, 8, 6, 0x70, 0, 0, 0, 79, 24);
  EXPECT_EQ(pixel(cellX(1) + gioCurrent->cellwidth / 2, cellY(3)), hostRgb(0, 0, 0));
}

TEST_F(CellsScreen, PatternFills) {
  int cw = gioCurrent->cellwidth;
  GioFill none = {0, 0, 15, 0};
  HostColour white = hostRgb(255, 255, 255);
  gioPatternRect(0, 0, 8 * cw, 16, &none);
  EXPECT_EQ(count(white, cellX(0), cellY(0), cellX(8), cellY(0) + 16), 8 * cw * 16);
  GioFill solid = {7, 4, 15, 0};
  gioPatternRect(0, 0, 16, 16, &solid);
  EXPECT_EQ(count(hostRgb(128, 0, 0), cellX(0), cellY(0), cellX(0) + 16, cellY(0) + 16), 256);
  GioFill lines = {1, 0, 15, 1};  // horizontal lines: row 0 of every four
  gioPatternRect(32, 0, 48, 16, &lines);
  EXPECT_EQ(count(hostRgb(0, 0, 0), cellX(0) + 32, cellY(0), cellX(0) + 48, cellY(0) + 16), 16 * 4);
}

TEST_F(CellsScreen, GetPixelReadsTheCopyInsideTheGrid) {
  gioSetPixel(5, 6, 12);
  uint32_t w = gioGetPixel(5, 6);
  EXPECT_EQ(w >> 30, 1u);
  EXPECT_EQ((w >> 20) & 0x3FF, 1020u);
  EXPECT_EQ(gioGetPixel(-1, 0), 0u);
  EXPECT_EQ(gioGetPixel(gioCurrent->gridwidth, 0), 0u);
}

// Inside the word processor's document area text keeps the fixed cell font:
// eight narrow letters ink all eight cells; elsewhere the proportional font
// packs them into fewer.
TEST_F(ModernScreen, DocumentAreaKeepsTheFixedFont) {
  TearDown();
  cellsTestText["WindowsFont"] = "DejaVu Sans";
  open(true);
  const HostColour white = hostRgb(255, 255, 255);
  auto inkedCells = [&](int row) {
    int n = 0;
    for (int c = 0; c < 8; ++c) {
      int area = gioCurrent->cellwidth * gioCurrent->cellheight;
      n += count(white, cellX(c), cellY(row), cellX(c + 1), cellY(row + 1)) < area;
    }
    return n;
  };
  scrPutString("iiiiiiii", 0xF0, 1, 1);
  int proportional = inkedCells(0);
  gioDocAreaHook = [](int row) { return row == 1 ? 1 : 0; };
  scrPutString("iiiiiiii", 0xF0, 2, 1);
  gioDocAreaHook = nullptr;
  EXPECT_EQ(inkedCells(1), 8);
  EXPECT_LT(proportional, 8);
}

// Modern look: a save keeps the rectangle's pixels, keyed by its buffer; a
// restore puts them back and releases only that buffer's entry.
TEST_F(ModernScreen, SavedPixelsComeBackPerBuffer) {
  const HostColour red = hostRgb(255, 0, 0);
  CellRect rect = {2, 2, 3, 6};
  int cw = gioCurrent->cellwidth, ch = gioCurrent->cellheight;
  auto redPixels = [&] { return count(red, cellX(1), cellY(1), cellX(6), cellY(3)); };
  gioFillRect(cw + 2, ch + 2, 6 * cw - 2, 3 * ch - 2, 12);  // a picture over the cells
  int before = redPixels();
  ASSERT_GT(before, 0);
  std::vector<uint32_t> a(scrSaveSize(&rect) / 4), b(a.size());
  scrSave(a.data(), &rect);
  scrSave(b.data(), &rect);
  scrClearRows(1, 5);
  EXPECT_EQ(redPixels(), 0);
  scrRestore(a.data(), &rect);
  EXPECT_EQ(redPixels(), before);
  scrClearRows(1, 5);
  scrRestore(a.data(), &rect);  // released: only the cells come back
  EXPECT_EQ(redPixels(), 0);
  scrRestore(b.data(), &rect);  // the second entry is still there
  EXPECT_EQ(redPixels(), before);
}

// Box lines live in the cells of the box's ring: the screen text shows them
// as box characters (every display reads it from the cells), text written
// into a ring cell takes its line away, and a box drawn over another one
// replaces its lines unless both are drawn inside one join.
TEST_F(ModernScreen, BoxLinesLiveInTheRingCells) {
  auto rows = [&] { return utf8Rows(screenText()); };
  // A single box over 0-based columns 1 to 6 and rows 1 to 4, a double one
  // beside it; an attribute of black on light grey.
  gioDrawBoxLine(1, 1, 6, 4, 0x70, 0, 0, 0, 79, 24);
  gioDrawBoxLine(14, 1, 18, 3, 0x70, 1, 0, 0, 79, 24);
  std::vector<std::u32string> r = rows();
  EXPECT_EQ(r[1].substr(1, 18), U"┌────┐       ╔═══╗");
  EXPECT_EQ(r[2].substr(1, 18), U"│    │       ║   ║");
  EXPECT_EQ(r[3].substr(1, 18), U"│    │       ╚═══╝");
  EXPECT_EQ(r[4].substr(1, 6), U"└────┘");
  EXPECT_EQ(r[0], U"");  // nothing above the box
  // The ring's cells are blanks of the attribute with the lines.
  uint32_t corner = gioCurrent->cells[1 * 80 + 1];
  EXPECT_EQ(corner & 0xFF, static_cast<uint32_t>(' '));
  EXPECT_EQ(corner & GIO_CELL_LINES, GIO_CELL_LINE_RIGHT | GIO_CELL_LINE_DOWN);
  EXPECT_EQ(corner & 0xFFFF0F00u, scrCellAttr(0, 0x70) & 0xFFFF0F00u);
  // A title written over the top side replaces the line in its cells only.
  scrPutString("ab", 0x70, 2, 3);
  EXPECT_EQ(rows()[1].substr(1, 6), U"┌ab──┐");
  // A second box sharing the first one's right side: drawn alone it replaces
  // the side's lines; drawn in a join with the first, the lines meet.
  gioDrawBoxLine(6, 1, 10, 4, 0x70, 0, 0, 0, 79, 24);
  EXPECT_EQ(rows()[2].substr(1, 10), U"│    │   │");
  EXPECT_EQ(rows()[1].substr(6, 1), U"┌");
  gioBoxJoinBegin();
  gioDrawBoxLine(1, 1, 6, 4, 0x70, 0, 0, 0, 79, 24);
  gioDrawBoxLine(6, 1, 10, 4, 0x70, 0, 0, 0, 79, 24);
  gioDrawBoxLine(1, 2, 10, 2, 0x70, 0, 0, 0, 79, 24);  // a rule across both
  gioBoxJoinEnd();
  r = rows();
  EXPECT_EQ(r[1].substr(1, 10), U"┌────┬───┐");
  EXPECT_EQ(r[2].substr(1, 10), U"├────┼───┤");
  EXPECT_EQ(r[4].substr(1, 10), U"└────┴───┘");
  // The clip keeps lines out of the cells beyond it; a box whose colours
  // match only clears its ring.
  gioDrawBoxLine(20, 10, 30, 14, 0x70, 0, 20, 12, 30, 14);
  r = rows();
  EXPECT_EQ(r[10], U"");
  EXPECT_EQ(r[12], U"                    │         │");
  EXPECT_EQ(r[14], U"                    └─────────┘");
  gioDrawBoxLine(20, 12, 30, 14, 0x77, 0, 0, 0, 79, 24);
  EXPECT_EQ(rows()[12], U"");
  // Output off draws nothing.
  scrOutputOff = 1;
  gioDrawBoxLine(40, 10, 45, 12, 0x70, 0, 0, 0, 79, 24);
  scrOutputOff = 0;
  EXPECT_EQ(rows()[10], U"");
}

// In the picture the lines lie inside the cells of the ring: single lines
// through the cell's middle, double lines a third in from each side, each
// arm of a corner, tee or cross reaching the cell's edge it names and no
// other; nothing of them in the cells around the ring.
TEST_F(ModernScreen, BoxLinesSitOnTheirCells) {
  GioCellRect all = {0, 0, 80, 25};
  gioCellsClear(&all, scrCellAttr(0, 0x70));
  const HostColour black = hostRgb(0, 0, 0);
  const int cw = gioCurrent->cellwidth, ch = gioCurrent->cellheight;
  auto ink = [&](int x, int y) { return pixel(x, y) == black; };
  struct Arms {
    bool up, right, down, left;
  };
  // The arms a cell's pixels show: for single lines at the middle of each
  // edge, for double ones at both thirds.
  auto armsOf = [&](int col, int row, bool dbl) {
    int x = cellX(col), y = cellY(row);
    if (!dbl)
      return Arms{ink(x + cw / 2, y), ink(x + cw - 1, y + ch / 2), ink(x + cw / 2, y + ch - 1), ink(x, y + ch / 2)};
    int x1 = x + cw / 3, x2 = x + 2 * cw / 3, y1 = y + ch / 3, y2 = y + 2 * ch / 3;
    return Arms{ink(x1, y) && ink(x2, y), ink(x + cw - 1, y1) && ink(x + cw - 1, y2),
                ink(x1, y + ch - 1) && ink(x2, y + ch - 1), ink(x, y1) && ink(x, y2)};
  };
  auto expectArms = [&](int col, int row, bool dbl, Arms want) {
    Arms got = armsOf(col, row, dbl);
    SCOPED_TRACE(testing::Message() << "cell " << col << "," << row << (dbl ? " double" : " single"));
    EXPECT_EQ(got.up, want.up);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.down, want.down);
    EXPECT_EQ(got.left, want.left);
  };
  for (int dbl = 0; dbl < 2; ++dbl) {
    int top = dbl ? 12 : 2;
    gioBoxJoinBegin();
    gioDrawBoxLine(2, top, 10, top + 6, 0x70, dbl, 0, 0, 79, 24);
    gioDrawBoxLine(6, top, 6, top + 6, 0x70, dbl, 0, 0, 79, 24);
    gioDrawBoxLine(2, top + 3, 10, top + 3, 0x70, dbl, 0, 0, 79, 24);
    gioBoxJoinEnd();
    expectArms(2, top, dbl, {false, true, true, false});        // top-left corner
    expectArms(4, top, dbl, {false, true, false, true});        // top side
    expectArms(6, top, dbl, {false, true, true, true});         // tee
    expectArms(10, top + 6, dbl, {true, false, false, true});   // bottom-right corner
    expectArms(2, top + 1, dbl, {true, false, true, false});    // left side
    expectArms(6, top + 3, dbl, {true, true, true, true});      // cross
    expectArms(10, top + 3, dbl, {true, false, true, true});    // tee from the right side
    // The cells around the ring and inside it hold no line.
    EXPECT_EQ(count(black, cellX(1), cellY(top - 1), cellX(12), cellY(top)), 0);
    EXPECT_EQ(count(black, cellX(1), cellY(top), cellX(2), cellY(top + 7)), 0);
    EXPECT_EQ(count(black, cellX(11), cellY(top), cellX(12), cellY(top + 7)), 0);
    EXPECT_EQ(count(black, cellX(1), cellY(top + 7), cellX(12), cellY(top + 8)), 0);
    EXPECT_EQ(count(black, cellX(3), cellY(top + 1), cellX(6), cellY(top + 3)), 0);
  }
  // A repaint of the cells draws the lines again (a picture wiped them);
  // text over a cell takes its line.
  gioDrawBoxLine(2, 2, 10, 8, 0x70, 0, 0, 0, 79, 24);
  gioFillRect(0, 0, 12 * cw, 10 * ch, 7);
  EXPECT_EQ(count(black, cellX(2), cellY(2), cellX(11), cellY(9)), 0);
  GioCellRect ring = {2, 2, 11, 9};
  gioCellsRepaint(&ring);
  expectArms(2, 2, false, {false, true, true, false});
  expectArms(10, 8, false, {true, false, false, true});
  scrPutString("x", 0x70, 3, 3);
  EXPECT_EQ(count(black, cellX(2), cellY(2), cellX(3), cellY(3)), 0);
}

// A side of a frame is repainted as runs of cells with the same lines (the
// top and bottom sides) or as a column (the left and right sides): the
// pixels equal those of each cell repainted alone, for single and double
// lines, with the white lines one pixel off, and the cells round them keep
// theirs.
TEST_F(ModernScreen, FrameSidesPaintAsTheirCellsOneByOne) {
  struct Case {
    const char* name;
    bool column;
    uint32_t lines;
    int attr;
  };
  constexpr uint32_t across = GIO_CELL_LINE_LEFT | GIO_CELL_LINE_RIGHT, down = GIO_CELL_LINE_UP | GIO_CELL_LINE_DOWN;
  const Case cases[] = {
      {"single across", false, across, 0x70},
      {"double across", false, across | GIO_CELL_LINE_DOUBLE, 0x70},
      {"single across, blue on white", false, across, 0xF1},
      {"double tee across", false, across | GIO_CELL_LINE_DOWN | GIO_CELL_LINE_DOUBLE, 0x70},
      {"single down", true, down, 0x70},
      {"double down", true, down | GIO_CELL_LINE_DOUBLE, 0x70},
      {"double tee down", true, down | GIO_CELL_LINE_RIGHT | GIO_CELL_LINE_DOUBLE, 0x70},
      {"single corners down", true, GIO_CELL_LINE_DOWN | GIO_CELL_LINE_RIGHT, 0x70},
  };
  // The pixels of cells 2..12 of rows 1..10, and one pixel more each way.
  auto shot = [&] {
    std::vector<HostColour> px;
    for (int y = cellY(1) - 1; y <= cellY(11); ++y)
      for (int x = cellX(2) - 1; x <= cellX(13); ++x) px.push_back(pixel(x, y));
    return px;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lines lie in cells 4..10 of row 4, or in rows 2..8 of column 7;
    // in the column its first and last cells are corners.
    const int first = c.column ? 2 : 4, last = c.column ? 8 : 10;
    auto at = [&](int i) -> uint32_t& {
      return c.column ? gioCurrent->cells[i * 80 + 7] : gioCurrent->cells[4 * 80 + i];
    };
    // Drawn as one run or column, cell by cell, and without the lines.
    std::vector<HostColour> pictures[3];
    for (int way = 0; way < 3; ++way) {
      GioCellRect all = {0, 0, 80, 25};
      gioCellsClear(&all, scrCellAttr(0, 0x77));
      GioCellRect around = {2, 1, 13, 11};
      gioCellsClear(&around, scrCellAttr(0, 0x1E));
      for (int i = first; i <= last; ++i) {
        uint32_t lines = way == 2 ? 0u : c.lines;
        if (c.column && way != 2 && (i == first || i == last))
          lines = GIO_CELL_LINE_RIGHT | (i == first ? GIO_CELL_LINE_DOWN : GIO_CELL_LINE_UP);
        at(i) = scrCellAttr(0, c.attr) | lines | ' ';
      }
      if (way == 1) {
        for (int i = first; i <= last; ++i) {
          GioCellRect one = c.column ? GioCellRect{7, i, 8, i + 1} : GioCellRect{i, 4, i + 1, 5};
          gioCellsRepaint(&one);
        }
      } else {
        GioCellRect whole = c.column ? GioCellRect{7, first, 8, last + 1} : GioCellRect{first, 4, last + 1, 5};
        gioCellsRepaint(&whole);
      }
      pictures[way] = shot();
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_NE(pictures[0], pictures[2]);
  }
}

// The scroll and arrow patterns become their icons wherever they stand in a
// run: after letters they look as they do written alone, and a run of
// letters only is plain text.
TEST_F(ModernScreen, IconPatternsShowAfterLettersAsAlone) {
  const uint8_t* g = scrGraphChars;
  const std::string scroll = {char(g[36]), ' ', char(g[39]), char(g[38]), ' ', char(g[37])};
  const std::string arrow = {char(g[23]), char(g[23]), char(g[22])};
  for (const std::string& pattern : {scroll, arrow}) {
    SCOPED_TRACE(pattern.size());
    scrPutString(pattern.c_str(), 0x70, 2, 11);
    scrPutString(("abcdefghij" + pattern).c_str(), 0x70, 4, 1);
    scrPutString(("abcdefghij" + std::string(pattern.size(), 'x')).c_str(), 0x70, 6, 1);
    int differ = 0, plain = 0;
    for (int y = 0; y < cellY(1) - cellY(0); ++y)
      for (int x = cellX(10); x < cellX(10 + static_cast<int>(pattern.size())); ++x) {
        differ += pixel(x, cellY(1) + y) != pixel(x, cellY(3) + y);
        plain += pixel(x, cellY(3) + y) != pixel(x, cellY(5) + y);
      }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(plain, 0);
  }
}
