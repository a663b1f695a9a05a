// Text buttons: caption layout, drawing, the mouse region and the click that
// becomes the button's id.
#include <gtest/gtest.h>

#include <string>

#include "../supervisor/btn_fixture.h"
#include "platform/event.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/mtrack.h"
#include "widgets/fbtn.h"

namespace {
class TextButtons : public BtnScreen {};

// Owns one button for the length of a scope, placed at row 3, column 5. A width or height of 0
// leaves that size to the caption.
struct Made {
  TextButton* b;
  explicit Made(const char* caption, int w = 0, int h = 0, int id = 500, int fit = 0) : b(fbtnNew()) {
    fbtnSetText(b, id, caption, 0x1F, fit);
    fbtnSetPlace(b, 3, 5, w, h);
  }
  ~Made() { fbtnFree(b); }
  std::string line(int i) const { return b->tb_lines[i] ? b->tb_lines[i] : "(none)"; }
};
}  // namespace

// Both "~" and a line break split the caption. A size of 0 takes the longest line or the number of
// lines; a given size cuts instead of wrapping, so "Printer" at width 4 becomes "Prin" and "A~B"
// at height 1 loses "B".
TEST_F(TextButtons, CaptionLayout) {
  struct Case {
    const char* caption;
    int wantWidth, wantHeight;
    int width, height;
    const char* first;
    const char* second;
  } cases[] = {
      {"Save~File", 0, 0, 4, 2, "Save", "File"},
      {"Printer", 4, 0, 4, 1, "Prin", nullptr},
      {"A~B", 0, 1, 1, 1, "A", nullptr},
      {"One\nLonger", 0, 0, 6, 2, "One", "Longer"},
      {"Wrapped~No", 3, 0, 3, 2, "Wra", "No"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    Made m(c.caption, c.wantWidth, c.wantHeight);
    ASSERT_EQ(fbtnLayout(m.b), 1);
    EXPECT_EQ(m.b->tb_width, c.width);
    EXPECT_EQ(m.b->tb_height, c.height);
    EXPECT_EQ(m.line(0), c.first);
    if (c.second) EXPECT_EQ(m.line(1), c.second);
    else EXPECT_EQ(m.b->tb_lines[1], nullptr);
  }
}

TEST_F(TextButtons, UnplacedOrIdlessButtonsGetNoRegion) {
  TextButton* b = fbtnNew();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(fbtnId(b), FBTN_NO_ID);
  fbtnSetText(b, 7, "Go", 0x07, 1);
  EXPECT_EQ(fbtnActivate(b), 0);  // not placed
  fbtnFree(b);

  // With id 0 or FBTN_NO_ID activation still succeeds, but there is no id to deliver and so no
  // mouse region.
  Made none("Label", 0, 0, 0);
  EXPECT_EQ(fbtnActivate(none.b), 1);
  EXPECT_EQ(regions(), 0);
  fbtnDraw(none.b);
  EXPECT_EQ(rowText(3), "    Label");  // drawn all the same

  Made noId("Other", 0, 0, FBTN_NO_ID);
  EXPECT_EQ(fbtnActivate(noId.b), 1);
  EXPECT_EQ(regions(), 0);
}

TEST_F(TextButtons, PressInvertsLeaveRestoresReleaseDeliversTheId) {
  Made m("Go", 0, 0, 700, 1);
  ASSERT_EQ(fbtnActivate(m.b), 1);
  fbtnDraw(m.b);
  EXPECT_EQ(cellAttr(3, 5), 0x1F);
  // The mouse events take column before row, while cellAttr takes row before column.
  post(0xF200, 5, 3);
  post(0xF21F, 20, 10);  // dragged out
  post(0xF204, 20, 10);  // and released outside
  // A release outside yields no id, so this plain key is what ends the loop below.
  post('a');
  int k;
  while ((k = keyGet()) != 'a') EXPECT_NE(k, 700);
  EXPECT_EQ(cellAttr(3, 5), 0x1F);
  EXPECT_EQ(m.b->tb_pressed, 0);

  BtnScreen::onRead = [&](int k) {
    if (k == 0xF204) {
      // The two halves of the attribute 0x1F change places. The hook sees the release before the
      // button handles it, so the inversion still stands.
      EXPECT_EQ(cellAttr(3, 5), 0xF1);  // inverted while pressed
    }
  };
  post(0xF200, 6, 3);
  post(0xF204, 6, 3);
  EXPECT_EQ(keyGet(), 700);
  EXPECT_EQ(cellAttr(3, 5), 0x1F);
}

TEST_F(TextButtons, SettingTheTextAgainDropsRegionAndLayout) {
  Made m("First");
  ASSERT_EQ(fbtnActivate(m.b), 1);
  EXPECT_EQ(regions(), 1);
  fbtnSetText(m.b, 500, "Second~Line", 0x1F, 0);
  EXPECT_EQ(fbtnIsActive(m.b), 0);
  EXPECT_EQ(fbtnIsLaidOut(m.b), 0);
  EXPECT_EQ(regions(), 0);
  // Five is the width of "First". Placing the button again with width 0 drops it, and "Second"
  // gets its six cells.
  EXPECT_EQ(fbtnWidth(m.b), 5);  // the wanted width stays the one laid out before
  fbtnSetPlace(m.b, 3, 5, 0, 0);
  EXPECT_EQ(fbtnWidth(m.b), 6);
  fbtnActivate(m.b);
  fbtnDraw(m.b);
  EXPECT_EQ(rowText(3), "    Second");
  EXPECT_EQ(rowText(4), "    Line");
  fbtnErase(m.b);
  EXPECT_EQ(rowText(3), "");
  EXPECT_EQ(rowText(4), "");
}

TEST_F(TextButtons, RectangleButtonTakesPixelClicksAndIsNeverDrawn) {
  TextButton* b = fbtnNew();
  // The corners go in as left, top, right, bottom, each pair column first.
  fbtnSetRect(b, 42, 10, 20, 30, 40);
  EXPECT_EQ(fbtnIsLaidOut(b), 1);
  ASSERT_EQ(fbtnActivate(b), 1);
  ASSERT_NE(mtrackList, nullptr);
  EXPECT_EQ(mtrackList->pixels, 1);
  EXPECT_EQ(mtrackList->top, 20);
  EXPECT_EQ(mtrackList->left, 10);
  EXPECT_EQ(mtrackList->bottom, 40);
  EXPECT_EQ(mtrackList->right, 30);
  fbtnDraw(b);
  // Nothing but line ends in the dump means that no cell was written.
  EXPECT_EQ(screenDump().find_first_not_of("\n"), std::string::npos);
  fbtnFree(b);
  EXPECT_EQ(regions(), 0);
}
