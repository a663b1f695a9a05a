// The terminal screen's buffer against what the character screen shows:
// wrapping and the margin, scrolling the region, insert and delete, padding
// over short rows, and text written while the display is off.
#include <gtest/gtest.h>

#include <string>

#include "comm/screen.h"
#include "comm/state.h"
#include "platform/scr.h"
#include "term_support.h"

namespace {

using CommScreen = TermScreen;

TEST_F(CommScreen, WithoutAutoWrapTheMarginCharacterIsReplaced) {
  CmSettings.autoWrap = 0;
  // One column short of the margin: "a" lands here, "b" takes the last column, and "c" then
  // overwrites "b" because nothing wraps. The row ends in "ac".
  moveTo(3, scrScreenCols - 1);
  write("abc");
  std::string row = buffered(3);
  ASSERT_EQ(row.size(), static_cast<size_t>(scrScreenCols));
  EXPECT_EQ(row.substr(row.size() - 2), "ac");
  EXPECT_EQ(shown(3).substr(scrScreenCols - 2), "ac");
  EXPECT_EQ(CmSettings.curRow, 3);
  EXPECT_EQ(CmSettings.curCol, scrScreenCols);
  EXPECT_EQ(row.find_first_not_of(' '), static_cast<size_t>(scrScreenCols - 2));  // padded, no holes
}

TEST_F(CommScreen, AutoWrapAtTheRegionBottomScrollsTheRegion) {
  write("first");
  int bottom = CmScreen.bottom;
  // "x" fills the last column of the bottom row. "y" then wraps, which scrolls the region by one:
  // "x" ends up on bottom - 1 and "y" in column 1, leaving the cursor in column 2.
  moveTo(bottom, scrScreenCols);
  write("xy");
  EXPECT_EQ(CmSettings.curRow, bottom);
  EXPECT_EQ(CmSettings.curCol, 2);
  EXPECT_EQ(buffered(bottom), "y");
  EXPECT_EQ(buffered(bottom - 1).back(), 'x');
  EXPECT_EQ(buffered(1), "");  // "first" scrolled out of the region
  EXPECT_EQ(shown(bottom), "y");
  EXPECT_EQ(shown(bottom - 1).back(), 'x');
  EXPECT_EQ(shown(1), "");
}

TEST_F(CommScreen, InsertModeDropsTheCharacterPushedPastTheLastColumn) {
  std::string full;
  // Neighbouring letters differ, so a shift by one column shows in the comparison.
  for (int i = 0; i < scrScreenCols; i++) full += static_cast<char>('a' + i % 26);
  CmSettings.autoWrap = 0;
  write(full);
  moveTo(1, 1);
  CmScreen.insertMode = 1;
  write("X");
  std::string expect = "X" + full.substr(0, full.size() - 1);
  EXPECT_EQ(buffered(1), expect);
  EXPECT_EQ(shown(1), expect);
  EXPECT_EQ(CmSettings.curCol, 2);
}

TEST_F(CommScreen, DeleteAndEraseKeepTheRowWhole) {
  write("hello world");
  moveTo(1, 3);
  // Takes both "l"s from columns 3 and 4. The rest closes up and two blanks fill the end, so the
  // buffered row stays 11 long, while the shown text has no trailing blanks.
  cmScrDeleteChars(2);
  EXPECT_EQ(buffered(1), "heo world  ");
  EXPECT_EQ(shown(1), "heo world");
  // A count far beyond the row is held to what remains: columns 3 to 11 turn blank.
  cmScrDeleteChars(30000);
  EXPECT_EQ(buffered(1), "he         ");
  moveTo(1, 5);
  // Erasing to the end cuts the buffered row before column 5 and leaves four characters, whereas
  // deleting kept its length.
  cmScrEraseInLine(0);
  EXPECT_EQ(buffered(1), "he  ");
  write("xyz");
  moveTo(1, 2);
  cmScrEraseInLine(1);
  EXPECT_EQ(buffered(1), "    xyz");
}

TEST_F(CommScreen, MovingOverShortRowsPadsWithTerminalBlanks) {
  CmScreen.attrFlags = CM_UNDERLINE;
  moveTo(2, 10);
  // Row 5 is still empty, so arriving at column 10 has to create the nine cells before it. They
  // take the current style, and curText must point at index 9, the cursor's own place.
  cmCurVertical(0, 3);
  EXPECT_EQ(CmSettings.curRow, 5);
  EXPECT_EQ(CmSettings.curCol, 10);
  EXPECT_EQ(buffered(5), std::string(9, ' '));
  EXPECT_EQ(CmScreen.rowCells[5][3].colour, 0x07);
  EXPECT_EQ(CmScreen.rowCells[5][3].style, CM_UNDERLINE);
  EXPECT_EQ(CmScreen.curText, CmScreen.rowText[5] + 9);
  cmCurVertical(1, 400);   // held at the region's top
  EXPECT_EQ(CmSettings.curRow, CmScreen.top);
  cmCurVertical(0, 400);
  EXPECT_EQ(CmSettings.curRow, CmScreen.bottom);
}

TEST_F(CommScreen, TextWrittenWhileTheDisplayIsOffShowsAtTheRepaint) {
  CmSettings.displayOff = 1;
  write("quiet");
  // The cursor stays in column 6 after "quiet", so row 2 gets five blanks. "text" overwrites four
  // of them and one is left.
  cmScrLineFeed();
  cmScrCarriageReturn();
  write("text");
  EXPECT_EQ(buffered(1), "quiet");
  EXPECT_EQ(buffered(2), "text ");  // padded to the column the line feed kept
  EXPECT_EQ(shown(1), "");
  CmSettings.displayOff = 0;
  cmScrRepaint();
  EXPECT_EQ(shown(1), "quiet");
  EXPECT_EQ(shown(2), "text");
}

TEST_F(CommScreen, ReverseIndexAtTheTopShiftsRowsDown) {
  write("one");
  cmScrCarriageReturn();
  // The cursor is already on the region's top row, so the rows move down and it stays where it is.
  cmScrReverseIndex();
  EXPECT_EQ(buffered(1), "");
  EXPECT_EQ(buffered(2), "one");
  EXPECT_EQ(CmSettings.curRow, 1);
}

}  // namespace
