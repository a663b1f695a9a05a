// The status line window: opening, text changes and repaints.
#include "platform/statusline.h"

#include <string>

#include "cells_fixture.h"
#include "platform/window.h"

namespace {
// Drives the status line through its public calls and watches the paint counter, the stored text
// and the window id. That state is global, so TearDown resets it before the screen goes away.
class StatusLine : public CellsScreen {
 protected:
  void TearDown() override {
    gioStatusReset();
    CellsScreen::TearDown();
  }
};
}  // namespace

TEST_F(StatusLine, RepaintsOnlyWhenTheTextChanges) {
  int main = gioCurrentWindow();
  ASSERT_GE(gioStatusOpen(0, 7, 0), 0);
  EXPECT_EQ(gioStatusIsOpen(), 1);
  EXPECT_EQ(gioCurrentWindow(), main);
  long before = gioStatusPaints;
  gioStatusSetText("Page 1 of 3");
  gioStatusSetText("Page 1 of 3");
  EXPECT_EQ(gioStatusPaints, before + 1);
  EXPECT_EQ(gioCurrentWindow(), main);
  // Null is stored as an empty text, and as that differs from "Page 1 of 3" it costs a second
  // paint.
  gioStatusSetText(nullptr);
  EXPECT_STREQ(gioStatusText(), "");
  EXPECT_EQ(gioStatusPaints, before + 2);
}

TEST_F(StatusLine, KeepsTheFirst127Characters) {
  ASSERT_GE(gioStatusOpen(0, 7, 0), 0);
  std::string text(200, 'q');
  gioStatusSetText(text.c_str());
  EXPECT_EQ(std::string(gioStatusText()), std::string(127, 'q'));
}

TEST_F(StatusLine, ClosingTwiceChangesNothingAndReopeningKeepsOneWindow) {
  // Static so that the captureless lambda can reach it; zeroed separately because it outlives the
  // test body.
  static int cleared;
  cleared = 0;
  gioStatusDescClear = [] { ++cleared; };
  ASSERT_GE(gioStatusOpen(0, 7, 0), 0);
  int id = gioStatusId;
  // Opening while open keeps the same window id, and the hook has run once over both opens.
  ASSERT_GE(gioStatusOpen(15, 1, 0), 0);
  EXPECT_EQ(gioStatusId, id);
  EXPECT_EQ(cleared, 1);
  gioStatusClose();
  EXPECT_EQ(gioStatusIsOpen(), 0);
  EXPECT_EQ(gioWindowById(id), nullptr);
  gioStatusClose();
  EXPECT_EQ(gioStatusIsOpen(), 0);
}
