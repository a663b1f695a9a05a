// Windows and frame geometry: the refusals and errors of open, close and the
// window stack, and the docking layout that keeps the frame in step.
#include "display_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "platform/app.h"
#include "platform/later.h"
#include "platform/pump.h"
#include "platform/window.h"
#include "platform/winproc.h"

namespace {
using Windows = HeadlessDisplay;

GioOpenParams paramsOf(int kind, int dock, int width, int height) {
  GioOpenParams p{};
  p.flags = GIO_WF_NOCOPY | GIO_WF_NOCELLS;
  p.kind = kind;
  p.dock = dock;
  p.width = width;
  p.height = height;
  return p;
}

TEST_F(Windows, OpenRejectsBadSizesAndMissingParents) {
  GioOpenParams p = paramsOf(9, 7, 0, 20);
  EXPECT_EQ(gioOpen(gioCurrent->id, &p), GIO_ERR_SIZE);
  p = paramsOf(9, 7, 20, 0);
  EXPECT_EQ(gioOpen(gioCurrent->id, &p), GIO_ERR_SIZE);
  p = paramsOf(9, 7, 20, 20);
  EXPECT_EQ(gioOpen(99, &p), GIO_ERR_PARENT);
  // A negative size means the current window's grid size.
  p = paramsOf(9, 7, -1, -1);
  int id = gioOpen(gioCurrent->id, &p);
  ASSERT_GT(id, 0);
  EXPECT_EQ(gioWindowById(id)->gridwidth, gioCurrent->gridwidth);
  EXPECT_EQ(gioWindowById(id)->gridheight, gioCurrent->gridheight);
}

TEST_F(Windows, CloseRefusesTheWindowsThatMustStay) {
  int main = gioCurrent->id, frame = gioCurrentTop->id;
  EXPECT_EQ(gioClose(main), GIO_ERR_REFUSED);
  EXPECT_EQ(gioClose(frame), GIO_ERR_REFUSED);
  EXPECT_EQ(gioClose(77), GIO_ERR_WINDOW);
  EXPECT_NE(gioWindowById(main), nullptr);
  EXPECT_TRUE(hostIsWindow(gioWindowHandle(main)));
  EXPECT_EQ(gioHide(main), GIO_ERR_REFUSED);
  // A child of the main window closes, and its own child goes with it.
  GioOpenParams p = paramsOf(9, 7, 40, 30);
  int child = gioOpen(main, &p);
  int grandchild = gioOpen(child, &p);
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(gioClose(child), 0);
  EXPECT_EQ(gioWindowById(child), nullptr);
  EXPECT_EQ(gioWindowById(grandchild), nullptr);
}

TEST_F(Windows, WindowStackHolds32AndRefusesThe33rd) {
  int main = gioCurrent->id, frame = gioCurrentTop->id;
  for (int i = 0; i < GIO_WINDOW_STACK; ++i) ASSERT_GE(gioWindowPush(i % 2 ? main : frame), 0) << i;
  int current = gioCurrentWindow();
  EXPECT_EQ(gioWindowPush(main), GIO_ERR_MEMORY);
  EXPECT_EQ(gioCurrentWindow(), current);
  for (int i = 0; i < GIO_WINDOW_STACK; ++i) ASSERT_GE(gioWindowPop(), 0);
  EXPECT_EQ(gioCurrentWindow(), main);
  EXPECT_EQ(gioWindowPop(), GIO_ERR_WINDOW);
  EXPECT_EQ(gioWindowPush(123), GIO_ERR_WINDOW);
}

// A status line that always takes one cell row of whatever it is offered.
int statusRow(GioWindow* w, int width, int, int, int* outw, int* outh) {
  *outw = width;
  *outh = w->cellheight;
  return 1;
}

TEST_F(Windows, DockedStatusLineGrowsTheFrameAndIsLaidOut) {
  gioLater.statusLayout = statusRow;
  GioWindow* frame = gioCurrentTop;
  GioWindow* main = gioCurrent;
  int h0 = main->clientheight, w0 = main->clientwidth;
  HostRect before{};
  hostClientRect(frame->hwnd, &before);
  GioOpenParams p = paramsOf(GIO_KIND_STATUS, GIO_DOCK_BOTTOM, w0, main->cellheight);
  int status = gioOpen(frame->id, &p);
  ASSERT_GT(status, 0);
  // Our own resize's size message was laid out: the frame is one row taller,
  // the status line sits at its bottom and the main window fills the rest.
  HostRect after{};
  hostClientRect(frame->hwnd, &after);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + main->cellheight);
  EXPECT_EQ(frame->pendingsizes, 0);
  GioWindow* sl = gioWindowById(status);
  HostRect r{};
  hostWindowRect(sl->hwnd, &r);
  HostPoint topLeft = {r.left, r.top};
  hostScreenToClient(frame->hwnd, &topLeft);
  EXPECT_EQ(topLeft.y, after.bottom - main->cellheight);
  EXPECT_EQ(main->clientheight, after.bottom - main->cellheight);
  EXPECT_EQ(main->clientheight, h0);
  GioEvent ev{};
  EXPECT_EQ(evTake(&ev), 0);  // the main window kept its size: no resize event
}

TEST_F(Windows, SizeMessagesOfOurOwnResizesAreSkipped) {
  GioWindow* frame = gioCurrentTop;
  GioWindow* main = gioCurrent;
  frame->pendingsizes = 2;
  int h = main->clientheight;
  hostSendMessage(frame->hwnd, HOST_MSG_SIZE, 0, main->clientwidth | ((h + 40) << 16));
  EXPECT_EQ(frame->pendingsizes, 1);
  EXPECT_EQ(main->clientheight, h);
  hostSendMessage(frame->hwnd, HOST_MSG_SIZE, 0, main->clientwidth | ((h + 40) << 16));
  EXPECT_EQ(frame->pendingsizes, 0);
  EXPECT_EQ(main->clientheight, h + 40);
  // The larger client area centres the drawing area in it, and the main
  // window reports its new size.
  EXPECT_EQ(main->areay, (h + 40 - main->areaheight) / 2);
  GioEvent ev{};
  ASSERT_EQ(evTake(&ev), 1);
  EXPECT_EQ(ev.code, EV_MAIN_RESIZED);
  EXPECT_EQ(ev.x, main->clientwidth);
  EXPECT_EQ(ev.y, h + 40);
}

TEST_F(Windows, ConfigDocksChildrenByKindAndSide) {
  GioWindow* main = gioCurrent;
  struct Fixed {
    static int take(GioWindow*, int, int, int, int* w, int* h) {
      *w = 30;
      *h = 20;
      return 1;
    }
  };
  GioOpenParams p = paramsOf(9, GIO_DOCK_LEFT, 30, 20);
  int left = gioOpen(main->id, &p);
  p.dock = GIO_DOCK_TOP;
  int top = gioOpen(main->id, &p);
  ASSERT_GT(top, 0);
  gioWindowById(left)->layouthook = Fixed::take;
  gioWindowById(top)->layouthook = Fixed::take;
  ASSERT_EQ(gioConfig(main, 200, 100, GIO_LAYOUT_MOVE), 1);
  // Same kind: creation order; the left one takes the first column, the top
  // one is placed right of it.
  HostRect r{};
  hostWindowRect(gioWindowHandle(left), &r);
  HostPoint a = {r.left, r.top};
  hostScreenToClient(main->hwnd, &a);
  hostWindowRect(gioWindowHandle(top), &r);
  HostPoint b = {r.left, r.top};
  hostScreenToClient(main->hwnd, &b);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(b.x, 30);
  EXPECT_EQ(b.y, 0);
  EXPECT_EQ(main->clientwidth, 200);
  // A height above the layout's limit is cut to it.
  ASSERT_EQ(gioConfig(main, 200, 100000, 0), 1);
  EXPECT_LT(main->clientheight, 100000);
}
}  // namespace

namespace {
using Windows = HeadlessDisplay;

TEST_F(Windows, FrameIgnoresACloseRequest) {
  int frame = gioCurrentTop->id;
  hostPostMessage(gioCurrentTop->hwnd, HOST_MSG_CLOSE, 0, 0);
  gioPumpDrain();
  EXPECT_NE(gioWindowById(frame), nullptr);
  EXPECT_TRUE(hostIsWindow(gioWindowHandle(frame)));
}

TEST_F(Windows, ReopenMovesADockedWindowToAnotherSide) {
  gioLater.statusLayout = statusRow;
  GioWindow* frame = gioCurrentTop;
  GioOpenParams p = paramsOf(GIO_KIND_STATUS, GIO_DOCK_BOTTOM, gioCurrent->clientwidth, gioCurrent->cellheight);
  int status = gioOpen(frame->id, &p);
  ASSERT_GT(status, 0);
  HostRect before{};
  hostClientRect(frame->hwnd, &before);
  p.dock = GIO_DOCK_TOP;
  p.borderx = p.bordery = 0;
  EXPECT_EQ(gioReopen(status, &p), status);
  // Same height on the other side: the frame keeps its size and the status
  // line moves to the top, the main window below it.
  HostRect after{};
  hostClientRect(frame->hwnd, &after);
  EXPECT_EQ(after.bottom, before.bottom);
  HostRect r{};
  hostWindowRect(gioWindowHandle(status), &r);
  HostPoint pt = {r.left, r.top};
  hostScreenToClient(frame->hwnd, &pt);
  EXPECT_EQ(pt.y, 0);
  hostWindowRect(gioCurrent->hwnd, &r);
  pt = {r.left, r.top};
  hostScreenToClient(frame->hwnd, &pt);
  EXPECT_EQ(pt.y, gioCurrent->cellheight);
  EXPECT_EQ(gioReopen(99, &p), GIO_ERR_WINDOW);
}

[[noreturn]] void leaveWith(int code) { std::_Exit(40 + code); }

TEST_F(Windows, ShutdownReturnsToTheExitPointWithItsCode) {
  EXPECT_EXIT(gioShutdown(0), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(gioShutdown(), ::testing::ExitedWithCode(1), "");
  GioExitPoint point{leaveWith};
  gioApp->exitjump = point;
  EXPECT_EXIT(gioShutdown(0), ::testing::ExitedWithCode(40), "");
}
}  // namespace

namespace {
using Windows = HeadlessDisplay;

TEST_F(Windows, ScreenDumpShowsTheMainWindowsCells) {
  GioWindow* w = gioCurrent;
  const unsigned char row0[] = {'H', 'i', ' ', 0xE9, ' ', ' '};
  for (int c = 0; c < w->ncols; ++c) w->cells[c] = 0x20;
  for (int c = 0; c < 6; ++c) w->cells[c] = row0[c];
  for (int c = 0; c < w->ncols; ++c) w->cells[w->ncols + c] = 0;  // never written: blank
  w->cells[w->ncols * 2 + 3] = 'x';
  std::string dir = ::testing::TempDir();
  script("{dump screen.txt}a", dir.c_str());
  take(1);
  FILE* f = std::fopen((dir + "/screen.txt").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[4096] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string text(buf, n);
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n', text.find('\n') + 1) + 1) + 1), "Hi \xC3\xA9\n\n   x\n");
}
}  // namespace
