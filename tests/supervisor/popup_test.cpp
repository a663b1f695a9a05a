// The cursor stack, popup save and restore, padded text and the colour
// chooser.
#include <cstring>
#include <string>
#include <vector>

#include "platform/cells.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/prompts/popup.h"
#include "ui_support.h"

using Popups = UiScreen;

TEST_F(Popups, CursorStackHoldsTwentyEntries) {
  scrCursorSet(2, 3);
  scrCursorShape(1);
  for (int i = 0; i < 21; ++i) {
    scrCursorSet(5, 10 + i);
    // Shapes alternate 3, 2, so push 20 (i = 19) asks for 2 and push 21 (i = 20) for 3; reading 3
    // afterwards would mean the refused push still changed the shape.
    scrCursorPush(i % 2 ? 2 : 3);
  }
  EXPECT_EQ(scrCursorDepth, 20);
  EXPECT_EQ(scrCurShape, 2);  // the 20th push set it; the 21st changed nothing
  for (int i = 0; i < 20; ++i) scrCursorPop();
  EXPECT_EQ(scrCursorDepth, 0);
  EXPECT_EQ(scrCurShape, 1);
  EXPECT_EQ(scrCursorPos, 5 * 256 + 10);  // where the first push found it
  scrCursorSet(7, 7);
  scrCursorPop();  // the 21st pop does nothing
  EXPECT_EQ(scrCursorPos, 7 * 256 + 7);
  EXPECT_EQ(scrCurShape, 1);
}

TEST_F(Popups, CursorColumnIsTakenModulo256AndTheKeyLayerUsesTheStack) {
  scrCursorSet(3, 300);
  // 300 - 256 = 44, and the overflow must not carry into the row, which stays 3.
  EXPECT_EQ(scrCursorPos, 3 * 256 + 44);
  popupKeyHooksInstall();
  keyUp.cursorPush(2);
  EXPECT_EQ(scrCursorDepth, 1);
  keyUp.cursorPop();
  EXPECT_EQ(scrCursorDepth, 0);
  keyUpcallsReset();
}

TEST_F(Popups, SaveAndRestoreCoverTheFrameAround) {
  fill();
  std::string before = dump();
  CellRect r{5, 10, 8, 30};
  void* buf = nullptr;
  ASSERT_EQ(popupSave(&r, &buf), 1);
  ASSERT_NE(buf, nullptr);
  // The frame lies one cell beyond r on each side (rows 4 to 9, columns 9 to 31), so the restore
  // matches only if the save reached past r itself.
  popupUp.boxDraw(4, 9, 9, 31, 0x70, 0, 0);  // a frame just outside the rectangle
  EXPECT_NE(dump(), before);
  popupRestore(&r, &buf);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(dump(), before);
}

TEST_F(Popups, RestoreWithoutABufferRepaintsThroughTheModule) {
  static int repaints;
  repaints = 0;
  superHooksInit();
  moduleHooks.repaint = [] { return ++repaints; };
  CellRect r{5, 10, 8, 30};
  void* buf = nullptr;
  popupRestore(&r, &buf);
  EXPECT_EQ(repaints, 1);
  superHooksInit();
}

TEST_F(Popups, PaddedTextIsCutSoItsClosingBlankFits) {
  scrPutString(std::string(80, 'z').c_str(), 0x07, 5, 1);
  // Columns 70 to 80 give 11 cells: a leading blank, nine characters and the closing blank. The
  // result, 81, is the column after them.
  EXPECT_EQ(scrPutPadded("0123456789ABCDEF", 0x07, 5, 70), 81);
  EXPECT_EQ(row(5), std::string(69, 'z') + " 012345678");
  char last = 0;
  // Zero-based, this is row 5, column 80. The blank is read directly because row() leaves out
  // trailing blanks.
  gioCellsRead(79, 4, &last, 1);
  EXPECT_EQ(last, ' ');
  scrPutPadded("ab", 0x07, 6, 1);
  EXPECT_EQ(row(6), " ab");
}

namespace {
std::vector<std::string> typed;
// Each call uses up one entry of typed, so a test must queue one for each prompt it expects; "ESC"
// cancels and leaves buf alone.
int fakeInput(char* buf, int cap, int, int, int, int (*)()) {
  std::string t = typed.front();
  typed.erase(typed.begin());
  if (t == "ESC") return 0;
  std::strncpy(buf, t.c_str(), cap - 1);
  return 1;
}
}  // namespace

TEST_F(Popups, ColourChooserRefusesNumbersOutsideTheSixteen) {
  popupUp.lineInput = fakeInput;
  // A single call prompts three times: 16 is just past the highest colour, 15, and "x" is no
  // number, so each costs one error before "3" is taken.
  typed = {"16", "x", "3"};
  EXPECT_NE(colorPick(1, "Colour:"), 0);
  EXPECT_EQ(errors, (std::vector<int>{34941, 34941}));
  EXPECT_STREQ(colorPickText, "3");
  // The foreground row: " %2d " on the chooser background, then a blank.
  EXPECT_EQ(row(24), "");  // cleared again at the end
  typed = {"ESC"};
  errors.clear();
  EXPECT_EQ(colorPick(0, "Colour:"), 0);
  EXPECT_TRUE(errors.empty());
  typed = {"12"};
  EXPECT_NE(colorPick(0, "Background:"), 0);
  EXPECT_EQ(colorPickBackground, 12);
  // The chosen background is a global that outlives the test, so it is put back.
  colorPickBackground = 0;
}

TEST_F(Popups, ColourChooserShowsSwatchesAndTakesATap) {
  static std::string shown;
  // A lambda without captures cannot reach this, so the fixture goes through a static.
  static UiScreen* self;
  self = this;
  popupUp.lineInput = [](char*, int, int, int, int, int (*hook)()) {
    shown = self->row(24);
    keyCurrent = 0xF200;
    keyEvent.row = 24;
    // A swatch takes five cells, so colour n covers columns 5n + 1 to 5n + 5: 16 to 20 for colour
    // 3, and 81 would be colour 16.
    keyEvent.col = 20;  // the blank after colour 3's swatch
    return hook() == 4 ? 1 : 0;
  };
  EXPECT_NE(colorPick(1, "Colour:"), 0);
  EXPECT_STREQ(colorPickText, "3");
  EXPECT_EQ(shown.substr(0, 15), "  0    1    2  ");
  keyEvent.col = 81;  // past the sixteenth colour
  EXPECT_EQ(colorPickHook(), 3);
  EXPECT_EQ(colorPickClicked, 0xFFFF);
  keyCurrent = 749;
  EXPECT_EQ(colorPickHook(), 3);
}
