// Pointer buttons through the headless host: press, repeats while held,
// release, double-click, and the cell under the pointer.
#include "display_support.h"

#include "host/host.h"
#include "platform/window.h"
#include "platform/winproc.h"

#include <cstdio>

namespace {
using PointerPath = HeadlessDisplay;

// Framebuffer point inside the 1-based cell (row, col) of the main window,
// one pixel in from its top-left corner.
HostPoint cellPoint(int row, int col) {
  GioWindow* w = gioCurrent;
  // Cells count from 1, so column 7 starts six cell widths to the right of the grid's origin. The
  // sum is in client coordinates and is converted below, because the pointer calls take
  // framebuffer points.
  HostPoint pt = {w->areax + w->gridx + (col - 1) * w->cellwidth + 1,
                  w->areay + w->gridy + (row - 1) * w->cellheight + 1};
  hostClientToScreen(w->hwnd, &pt);
  return pt;
}

TEST_F(PointerPath, HeldLeftButtonRepeatsUntilReleased) {
  HostPoint pt = cellPoint(3, 7);
  hostInjectMouse(HOST_MSG_LBUTTONDOWN, pt.x, pt.y, 0);
  // No release is queued yet, so the waiting takes themselves must produce the repeats. Only the
  // press carries the left-button flag; the repeats have flags 0.
  std::vector<GioEvent> got = take(4);  // the press and three repeats
  EXPECT_EQ(got[0].code, EV_LEFT_DOWN);
  EXPECT_EQ(got[0].flags, EV_FLAG_LEFT);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(got[i].code, EV_LEFT_HELD);
    EXPECT_EQ(got[i].flags, 0);
    EXPECT_EQ(got[i].row, 3);
    EXPECT_EQ(got[i].col, 7);
  }
  // The first repeat waits at least 500 time units and later ones at least 100. These are lower
  // bounds only, so a slow run still passes.
  EXPECT_GE(got[1].time - got[0].time, 500u);
  EXPECT_GE(got[2].time - got[1].time, 100u);
  EXPECT_GE(got[3].time - got[2].time, 100u);
  hostInjectMouse(HOST_MSG_LBUTTONUP, pt.x, pt.y, 0);
  got = take(1);
  EXPECT_EQ(got[0].code, EV_LEFT_UP);
  // The release must also clear the held button and give up the mouse capture.
  EXPECT_EQ(gioHeldButton, -1);
  EXPECT_EQ(hostCapture(), 0u);
}

TEST_F(PointerPath, DoubleClickEndsWithTheDoubleRelease) {
  HostPoint pt = cellPoint(5, 10);
  char text[64];
  std::snprintf(text, sizeof text, "{Double @%d,%d}", pt.x, pt.y);
  script(text);
  std::vector<GioEvent> got = take(4);
  // The second press arrives as an ordinary one; only the last release tells a double-click from
  // two single clicks.
  const int want[4] = {EV_LEFT_DOWN, EV_LEFT_UP, EV_LEFT_DOWN, EV_LEFT_UP_DOUBLE};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].code, want[i]) << i;
    EXPECT_EQ(got[i].row, 5) << i;
    EXPECT_EQ(got[i].col, 10) << i;
    EXPECT_EQ(got[i].source, EV_SRC_POINTER) << i;
    EXPECT_EQ(got[i].window, gioCurrent) << i;
  }
  EXPECT_EQ(gioDoubleClick, 0);
}

TEST_F(PointerPath, MovesPostOnlyWhileAButtonIsHeld) {
  HostPoint a = cellPoint(2, 2), b = cellPoint(4, 9);
  // If this move posted an event, it would come first in the take below and the right press would
  // not be at index 0.
  hostInjectMouse(HOST_MSG_MOUSEMOVE, a.x, a.y, 0);  // nothing held: no event
  hostInjectMouse(HOST_MSG_RBUTTONDOWN, a.x, a.y, HOST_MOD_SHIFT);
  hostInjectMouse(HOST_MSG_MOUSEMOVE, b.x, b.y, 0);
  hostInjectMouse(HOST_MSG_RBUTTONUP, b.x, b.y, 0);
  std::vector<GioEvent> got = take(3);
  EXPECT_EQ(got[0].code, EV_RIGHT_DOWN);
  EXPECT_EQ(got[0].flags, EV_FLAG_RIGHT | EV_FLAG_SHIFT);
  EXPECT_EQ(got[1].code, EV_DRAG);
  // The drag reports the cell moved to, (4, 9), not the cell of the press, (2, 2).
  EXPECT_EQ(got[1].row, 4);
  EXPECT_EQ(got[1].col, 9);
  EXPECT_EQ(got[2].code, EV_RIGHT_UP);
}
}  // namespace
