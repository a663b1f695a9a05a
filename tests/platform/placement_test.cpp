// Moving, sizing and placing windows: the frame and the current window never
// move, unknown windows and empty sizes are refused, an auxiliary window keeps
// its client size when moved and its place when sized; a box goes beside a
// rectangle by the side preferences, or at the first one's place cut to the
// drawing area when no side fits.
#include "display_support.h"

#include "host/host.h"
#include "platform/app.h"
#include "platform/window.h"

namespace {
using Placement = HeadlessDisplay;

int childOf(int parent, int x, int y, int width, int height) {
  GioOpenParams p{};
  p.flags = GIO_WF_NOCOPY | GIO_WF_NOCELLS;
  p.kind = 9;
  p.dock = 7;
  p.x = x;
  p.y = y;
  p.width = width;
  p.height = height;
  return gioOpen(parent, &p);
}

HostRect windowRect(int id) {
  HostRect r{};
  hostWindowRect(gioWindowHandle(id), &r);
  return r;
}

bool sameRect(const HostRect& a, const HostRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(Placement, FrameCurrentUnknownAndEmptySizesAreRefused) {
  int main = gioCurrent->id, frame = gioCurrentTop->id;
  int child = childOf(main, 4, 4, 40, 30);
  ASSERT_GT(child, 0);
  HostRect mainBefore = windowRect(main), frameBefore = windowRect(frame), childBefore = windowRect(child);
  const struct {
    int result, expected;
  } cases[] = {
      {gioWindowMove(frame, 10, 10), GIO_ERR_REFUSED}, {gioWindowMove(main, 10, 10), GIO_ERR_REFUSED},
      {gioWindowResize(frame, 50, 50), GIO_ERR_REFUSED}, {gioWindowResize(main, 50, 50), GIO_ERR_REFUSED},
      {gioWindowMove(99, 1, 1), GIO_ERR_WINDOW},        {gioWindowResize(99, 5, 5), GIO_ERR_WINDOW},
      {gioWindowResize(child, 0, 20), GIO_ERR_SIZE},    {gioWindowResize(child, 20, 0), GIO_ERR_SIZE},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected);
  EXPECT_TRUE(sameRect(windowRect(main), mainBefore));
  EXPECT_TRUE(sameRect(windowRect(frame), frameBefore));
  EXPECT_TRUE(sameRect(windowRect(child), childBefore));
}

TEST_F(Placement, AWindowMovesWithItsSizeAndSizesInItsPlace) {
  int child = childOf(gioCurrent->id, 4, 4, 40, 30);
  ASSERT_GT(child, 0);
  HostRect before = windowRect(child);
  ASSERT_EQ(gioWindowMove(child, 24, 14), 0);
  HostRect moved = windowRect(child);
  EXPECT_EQ(moved.left - before.left, 20);
  EXPECT_EQ(moved.top - before.top, 10);
  EXPECT_EQ(moved.right - moved.left, 40);
  EXPECT_EQ(moved.bottom - moved.top, 30);
  ASSERT_EQ(gioWindowResize(child, 60, 25), 0);
  HostRect sized = windowRect(child);
  EXPECT_EQ(sized.left, moved.left);
  EXPECT_EQ(sized.top, moved.top);
  EXPECT_EQ(sized.right - sized.left, 60);
  EXPECT_EQ(sized.bottom - sized.top, 25);
}

TEST_F(Placement, BoxesGoBesideTheRectangleByPreference) {
  const int W = gioCurrent->areawidth, H = gioCurrent->areaheight;
  ASSERT_GT(W, 200);
  ASSERT_GT(H, 200);
  const struct {
    const char* what;
    HostRect rect;
    int w, h, m, prefs;
    HostRect box;
  } cases[] = {
      // Below (2), then above (0): at the bottom edge only above fits.
      {"below then above", {10, H - 20, 50, H - 5}, 30, 40, 2, 2 | 0 << 2, {8, H - 64, 37, H - 25}},
      // Right (1) of a rectangle in the upper left.
      {"right", {10, 10, 50, 30}, 30, 20, 2, 1, {51, 8, 80, 27}},
      // Left (3) is skipped at the left edge; below (2) follows.
      {"left then below", {0, 10, 50, 30}, 30, 20, 2, 3 | 2 << 2, {0, 31, 29, 50}},
      // Too wide to fit anywhere: the first preference's place, cut to the area.
      {"nothing fits", {10, H - 20, 50, H - 5}, W - 2, 40, 2, 0, {0, H - 64, W - 3, H - 25}},
  };
  for (const auto& c : cases) {
    HostRect r = c.rect;
    ASSERT_EQ(gioPlaceBox(&r, c.w, c.h, c.m, c.prefs), 1) << c.what;
    EXPECT_TRUE(sameRect(r, c.box)) << c.what << ": " << r.left << "," << r.top << " " << r.right << ","
                                    << r.bottom;
  }
  HostRect r{10, 10, 20, 20};
  EXPECT_EQ(gioPlaceBox(&r, W + 1, 10, 0, 0), 0);
  EXPECT_EQ(gioPlaceBox(&r, 10, H + 1, 0, 0), 0);
}

TEST_F(Placement, HandlesAndTheShowCode) {
  EXPECT_EQ(gioFrameHandle(), gioCurrentTop->hwnd);
  EXPECT_EQ(gioMainHandle(), gioCurrent->hwnd);
  EXPECT_EQ(gioWindowByHandle(gioMainHandle()), gioCurrent);
  int code = gioShowCode();
  gioSetShowCode(7);
  EXPECT_EQ(gioShowCode(), 7);
  gioSetShowCode(code);
}

}  // namespace
