// Screen output: columns answered by the text calls, the output switch, and
// the cell layer's trimming of unchanged runs.
#include "cells_fixture.h"

#include <cstring>

#include "platform/cells.h"
#include "platform/scr.h"

// Columns are 1-based. From column 78 only three cells remain, so "abc" is drawn and the answer is
// 78 + 3 = 81. A start at 81 or 0 draws nothing and answers 81 or 1. From column 1 all six fit,
// giving 7.
TEST_F(CellsScreen, PutStringCutsAtTheRightEdgeAndAnswersTheNextColumn) {
  struct Case {
    int col;
    int result;
    const char* row;   // what row 1 holds after the write
  } cases[] = {
      {78, 81, "                                                                             abc"},
      {81, 81, ""},
      {0, 1, ""},
      {1, 7, "abcdef"},
  };
  for (const Case& c : cases) {
    // Each case starts from blank rows, so text left by the case before cannot satisfy the check.
    scrClearRows(1, 25);
    EXPECT_EQ(scrPutString("abcdef", 0xF0, 1, c.col), c.result) << "column " << c.col;
    EXPECT_EQ(rowText(0), c.row) << "column " << c.col;
  }
}

// With output off the two calls differ: the string call still answers the column after its text, 5
// + 3 = 8, while the character call answers 0.
TEST_F(CellsScreen, OutputOffAnswersTheColumnAndDrawsNothing) {
  std::string before = screenText();
  // The run count is cumulative, so it is compared with its value before the switch rather than
  // with zero.
  long runs = gioRunsPainted;
  scrOutputOff = 1;
  EXPECT_EQ(scrPutString("abc", 0xF0, 3, 5), 8);
  EXPECT_EQ(scrPutChar('x', 0xF0, 3, 5), 0);
  scrScroll(2, 1, nullptr, 0xF0);
  scrOutputOff = 0;
  EXPECT_EQ(screenText(), before);
  EXPECT_EQ(gioRunsPainted, runs);
}

TEST_F(CellsScreen, PutCharChecksRowAndColumn) {
  // Row 25, column 80 is the last valid cell; one step past either limit, or row 0, answers 0.
  EXPECT_EQ(scrPutChar('x', 0xF0, 25, 80), 1);
  EXPECT_EQ(scrPutChar('x', 0xF0, 26, 1), 0);
  EXPECT_EQ(scrPutChar('x', 0xF0, 1, 81), 0);
  EXPECT_EQ(scrPutChar('x', 0xF0, 0, 1), 0);
  char c = 0;
  // gioCellsRead() takes the column first and counts from 0, so (79, 24) is the cell written above
  // as row 25, column 80.
  EXPECT_EQ(gioCellsRead(79, 24, &c, 1), 1);
  EXPECT_EQ(c, 'x');
}

// The expected totals run on from one write to the next, starting from the zero that open() sets
// after its own clear.
TEST_F(CellsScreen, PlainLookPaintsOnlyChangedRuns) {
  scrPutString("hello world", 0xF0, 2, 1);
  EXPECT_EQ(gioRunsPainted, 1);
  scrPutString("hello world", 0xF0, 2, 1);  // same content: nothing painted
  EXPECT_EQ(gioRunsPainted, 1);
  scrPutString("hello_world", 0xF0, 2, 1);  // one cell differs: one run
  EXPECT_EQ(gioRunsPainted, 2);
  // Stale cells are painted again although they hold the same content.
  gioInvalidateCells(-1, -1, -1, -1);
  scrPutString("hello_world", 0xF0, 2, 1);
  EXPECT_EQ(gioRunsPainted, 3);
  // A colour change is a change.
  scrPutString("hello_world", 0xF4, 2, 1);
  EXPECT_EQ(gioRunsPainted, 4);
}

TEST_F(CellsScreen, OneCellChangePaintsOneCellWide) {
  scrPutString("abcdefgh", 0xF0, 1, 1);
  // Draw a marker over the whole row's pixels in the window only; the trimmed
  // run repaints one cell, so the marker survives beside it.
  HostDc* dc = gioCurrent->windc;
  HostRect r = {cellX(0), cellY(0), cellX(8), cellY(1)};
  HostBrush* b = hostCreateBrush(hostRgb(0, 255, 0));
  hostFillRect(dc, &r, b);
  hostDeleteBrush(b);
  scrPutString("abcXefgh", 0xF0, 1, 1);
  int w = gioCurrent->cellwidth, h = gioCurrent->cellheight;
  // Only column 3 differs, "d" against "X". Its cell must have lost all the green, while the three
  // cells to the left and the four to the right keep every green pixel.
  EXPECT_EQ(count(hostRgb(0, 255, 0), cellX(3), cellY(0), cellX(4), cellY(1)), 0);
  EXPECT_EQ(count(hostRgb(0, 255, 0), cellX(0), cellY(0), cellX(3), cellY(1)), 3 * w * h);
  EXPECT_EQ(count(hostRgb(0, 255, 0), cellX(4), cellY(0), cellX(8), cellY(1)), 4 * w * h);
}

TEST_F(CellsScreen, CellsReadBounds) {
  scrPutString("abcdef", 0xF0, 1, 1);
  char buf[16] = {};
  // Five cells from column -2 cover -2 to 2. Only 0 to 2 exist, so the answer is 3 and the text is
  // packed at the start of the buffer, not at offset 2.
  EXPECT_EQ(gioCellsRead(-2, 0, buf, 5), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  // Columns 78 and 79 are the last two, hence 2. The reads after this one lie wholly outside the
  // screen or ask for no cells, and answer 0.
  EXPECT_EQ(gioCellsRead(78, 0, buf, 5), 2);
  EXPECT_EQ(gioCellsRead(80, 0, buf, 5), 0);
  EXPECT_EQ(gioCellsRead(-5, 0, buf, 5), 0);
  EXPECT_EQ(gioCellsRead(0, 25, buf, 5), 0);
  EXPECT_EQ(gioCellsRead(0, -1, buf, 5), 0);
  EXPECT_EQ(gioCellsRead(0, 0, buf, 0), 0);
}

TEST_F(CellsScreen, WriteOutsideTheRowsStoresNothing) {
  uint32_t attr = scrCellAttr(0, 0xF0);
  // Rows here run from 0 to 24, so 25 and -1 are the nearest invalid ones; neither may paint a
  // run.
  gioCellsWrite(0, 25, "xyz", 3, attr);
  gioCellsWrite(0, -1, "xyz", 3, attr);
  EXPECT_EQ(gioRunsPainted, 0);
  // A run past the last column is cut there.
  gioCellsWrite(78, 24, "xyz", 3, attr);
  // Columns 78 and 79 take "x" and "y"; the "z" is dropped and does not wrap.
  EXPECT_EQ(rowText(24), std::string(78, ' ') + "xy");
}

TEST_F(CellsScreen, ScrollUpByTheHeightClearsByOneLessKeepsTheLastRow) {
  for (int r = 1; r <= 10; ++r) scrPutString(("row" + std::to_string(r)).c_str(), 0xF0, r, 1);
  CellRect rect = {1, 1, 10, 10};
  // The rectangle has ten rows. Moving up by 9 brings row 10 to the top and blanks the nine below
  // it; moving by 10 leaves nothing to keep.
  scrScrollUp(9, &rect, 0xF0);
  EXPECT_EQ(rowText(0), "row10");
  for (int r = 1; r < 10; ++r) EXPECT_EQ(rowText(r), "") << r;

  for (int r = 1; r <= 10; ++r) scrPutString(("row" + std::to_string(r)).c_str(), 0xF0, r, 1);
  scrScrollUp(10, &rect, 0xF0);
  for (int r = 0; r < 10; ++r) EXPECT_EQ(rowText(r), "") << r;
}

// The expected rows define the direction codes: 0 moves left, 1 right, 2 up, 3 down, and 4 changes
// nothing. Text pushed over the rectangle's edge is lost, so "abcd" moved right becomes " abc".
TEST_F(CellsScreen, ScrollInEachDirection) {
  struct Case {
    int dir;
    const char* row1;
    const char* row2;
  } cases[] = {
      {0, "bcd", "fgh"}, {1, " abc", " efg"}, {2, "efgh", ""}, {3, "", "abcd"}, {4, "abcd", "efgh"},
  };
  CellRect rect = {1, 1, 2, 4};
  for (const Case& c : cases) {
    // Both rows are written again for each case, since the scroll before has altered them.
    scrPutString("abcd", 0xF0, 1, 1);
    scrPutString("efgh", 0xF0, 2, 1);
    scrScroll(c.dir, 1, &rect, 0xF0);
    EXPECT_EQ(rowText(0), c.row1) << "direction " << c.dir;
    EXPECT_EQ(rowText(1), c.row2) << "direction " << c.dir;
  }
  scrScroll(0, 0, &rect, 0xF0);  // n = 0 blanks
  EXPECT_EQ(rowText(0), "");
}

// rowText() sees only the stored cells, so this test reads the window's pixels to show that they
// moved as well.
TEST_F(CellsScreen, ScrolledPixelsFollowTheCells) {
  scrPutString("X", 0x0F, 2, 1);  // white on black: a black cell
  CellRect rect = {1, 1, 2, 1};
  scrScrollUp(1, &rect, 0xF0);
  // The black cell moved up a row; its old place is white.
  EXPECT_EQ(pixel(cellX(0), cellY(0)), hostRgb(0, 0, 0));
  EXPECT_EQ(pixel(cellX(0), cellY(1)), hostRgb(255, 255, 255));
}

TEST_F(CellsScreen, SaveAndRestoreARectangle) {
  scrPutString("keep me", 0xF0, 5, 3);
  CellRect rect = {5, 3, 6, 12};
  int size = scrSaveSize(&rect);
  // A cell takes 4 bytes, and both corners belong to the rectangle: rows 5 to 6 and columns 3 to
  // 12 make 2 * 10 cells, 80 bytes.
  EXPECT_EQ(size, 4 * 2 * 10);
  CellRect past = {24, 75, 30, 90};
  // The part beyond the screen is not counted: rows 24 to 25 and columns 75 to 80 leave 2 * 6
  // cells.
  EXPECT_EQ(scrSaveSize(&past), 4 * 2 * 6);
  std::vector<uint32_t> buf(size / 4);
  scrSave(buf.data(), &rect);
  scrClearRows(5, 5);
  EXPECT_EQ(rowText(4), "");
  scrRestore(buf.data(), &rect);
  EXPECT_EQ(rowText(4), "  keep me");
}

TEST_F(CellsScreen, StringEolBlanksToTheRowEnd) {
  scrPutString(std::string(80, 'z').c_str(), 0xF0, 3, 1);
  // The answer is the column after the text, 5 + 2 = 7, and does not count the blanks written up
  // to column 80.
  EXPECT_EQ(scrPutStringEol("hi", 0xF0, 3, 5), 7);
  EXPECT_EQ(rowText(2), "zzzzhi");
}

TEST_F(CellsScreen, HooksTakeTheCalls) {
  // The hook is a plain function pointer, so its lambda can capture nothing and must count in a
  // static. The static is reset below because it outlives one run of the test.
  static int seen;
  seen = 0;
  scrHookPutString([](const char*, int, int, int) { return ++seen + 100; });
  EXPECT_EQ(scrHookActive, 1);
  // The hook's own result, 1 + 100, comes back to the caller, and the empty row shows that the
  // normal drawing was skipped.
  EXPECT_EQ(scrPutString("abc", 0xF0, 1, 1), 101);
  EXPECT_EQ(rowText(0), "");
  scrHookPutString(nullptr);
  EXPECT_EQ(scrHookActive, 0);
}

TEST_F(CellsScreen, MouseOwnership) {
  int t = gioMouseGrab();
  EXPECT_NE(t, 0);
  EXPECT_EQ(gioMouseGrab(), 0);
  // A release counts only with the token of the current grab; with another number the mouse stays
  // owned and the next grab answers 0.
  gioMouseRelease(t + 1);
  EXPECT_EQ(gioMouseGrab(), 0);
  gioMouseRelease(t);
  int t2 = gioMouseGrab();
  EXPECT_NE(t2, 0);
  // A new grab gets a different token, so a late release with the old one does not match it.
  EXPECT_NE(t2, t);
  // gioMouseFree() takes no token and ends the grab whoever holds it.
  gioMouseFree();
  EXPECT_NE(gioMouseGrab(), 0);
}

TEST_F(CellsScreen, MacroKeysStartOnlyWhenFree) {
  static int toggles, replays, replaying;
  toggles = replays = replaying = 0;
  scrKeyFile.recordToggle = [] { ++toggles; };
  scrKeyFile.replayStart = [] { ++replays; };
  scrKeyFile.replaying = [] { return replaying; };
  EXPECT_EQ(scrMacroKeys('a'), 'a');
  // A macro key is swallowed, answering 0xFFFF, whether or not it has an effect. During a replay
  // both keys are still swallowed, but neither hook is called.
  EXPECT_EQ(scrMacroKeys(0xF014), 0xFFFF);
  EXPECT_EQ(toggles, 1);
  replaying = 1;
  EXPECT_EQ(scrMacroKeys(0xF014), 0xFFFF);
  EXPECT_EQ(scrMacroKeys(0xF015), 0xFFFF);
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(replays, 0);
  // The hooks refer to this test's statics, so they are put back to their defaults.
  scrKeyFile = ScrKeyFileHooks{};
}

// Only cells wholly inside the pixel rectangle get the stale mark.
TEST_F(CellsScreen, InvalidateMarksWholeCellsOnly) {
  int cw = gioCurrent->cellwidth, ch = gioCurrent->cellheight;
  int gx = gioCurrent->gridx, gy = gioCurrent->gridy;
  // The rectangle ends 3 pixels into column 2 and halfway down row 1. Cells 0 and 1 are covered
  // whole; cell 2 and cell 80, the first of row 1, only in part.
  gioInvalidateCells(gx, gy, gx + 2 * cw + 3, gy + ch + ch / 2);
  const uint32_t* cells = gioCurrent->cells;
  EXPECT_TRUE(cells[0] & GIO_CELL_STALE);
  EXPECT_TRUE(cells[1] & GIO_CELL_STALE);
  EXPECT_FALSE(cells[2] & GIO_CELL_STALE);
  EXPECT_FALSE(cells[80] & GIO_CELL_STALE);
}

// A paint request is answered from the off-screen copy, whatever the window
// held.
TEST_F(CellsScreen, PaintRequestCopiesFromTheOffScreenCopy) {
  scrPutString("copy", 0x1F, 1, 1);
  // The wanted colour is read before the green fill covers it in the window.
  HostColour want = pixel(cellX(0), cellY(0));
  HostRect r = {0, 0, 200, 100};
  HostBrush* b = hostCreateBrush(hostRgb(0, 255, 0));
  hostFillRect(gioCurrent->windc, &r, b);
  hostDeleteBrush(b);
  EXPECT_EQ(pixel(cellX(0), cellY(0)), hostRgb(0, 255, 0));
  gioPaint(gioCurrent->hwnd, 0);
  EXPECT_EQ(pixel(cellX(0), cellY(0)), want);
  EXPECT_EQ(count(hostRgb(0, 255, 0), 0, 0, 200, 100), 0);
}
