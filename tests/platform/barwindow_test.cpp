// Scroll-bar windows are the host's scroll-bar control: range, position and
// orientation reach it, its messages become events only when the bar's hook
// keeps them; and a picture put on the clipboard comes back as a DIB.
#include "cells_fixture.h"
#include "core/bytes.h"
#include "host/host.h"
#include "platform/clipboard.h"
#include "platform/event.h"
#include "platform/pump.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "platform/window.h"

namespace {
class BarWindows : public CellsScreen {
 protected:
  void SetUp() override {
    CellsScreen::SetUp();
    scrMouse.present = 1;
    ASSERT_EQ(evQueueInit(), 1);
  }
  void TearDown() override {
    sbFreeAll();
    evQueueFree();
    CellsScreen::TearDown();
  }
  static GioScrollBar* make(int length, int horizontal) {
    ScrollBarPlace s{horizontal, length, 2, 10, -1, 3, 20, 0x07};
    return sbInit(&s);
  }
  // Clicks the far arrow of the bar and pumps what follows.
  static void clickFarArrow(GioScrollBar* bar) {
    HostWnd h = gioWindowHandle(bar->window);
    HostRect r{};
    hostWindowRect(h, &r);
    int x = r.right - 3, y = r.bottom - 3;
    hostInjectMouse(HOST_MSG_LBUTTONDOWN, x, y, 0);
    hostInjectMouse(HOST_MSG_LBUTTONUP, x, y, 0);
    gioPumpDrain();
  }
};

TEST_F(BarWindows, BarsAreHostScrollBarsWithRangeAndPosition) {
  GioScrollBar* v = make(6, 0);
  GioScrollBar* h = make(6, 1);
  ASSERT_TRUE(v && h);
  HostWnd vw = gioWindowHandle(v->window), hw = gioWindowHandle(h->window);
  int pos = -1, min = -1, max = -1;
  ASSERT_EQ(hostScrollGet(vw, &pos, &min, &max), 1);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 20);
  sbSetPos(h, 50, 40);  // kept inside the new range
  ASSERT_EQ(hostScrollGet(hw, &pos, &min, &max), 1);
  EXPECT_EQ(pos, 40);
  EXPECT_EQ(max, 40);
  HostRect vr{}, hr{};
  hostClientRect(vw, &vr);
  hostClientRect(hw, &hr);
  EXPECT_GT(vr.bottom, vr.right);  // vertical bar: taller than wide
  EXPECT_GT(hr.right, hr.bottom);
  sbHide(v);
  EXPECT_EQ(hostIsVisible(vw), 0);
  sbShow(v);
  EXPECT_EQ(hostIsVisible(vw), 1);
}

TEST_F(BarWindows, ArrowClickBecomesAnEventUnlessTheHookDropsIt) {
  GioScrollBar* v = make(6, 0);
  ASSERT_NE(v, nullptr);
  evClear();
  clickFarArrow(v);
  GioEvent ev{};
  ASSERT_EQ(evTake(&ev), 1);
  EXPECT_EQ(ev.code, EV_VSCROLL_LINE_DOWN);
  EXPECT_EQ(ev.window, v);
  while (evTake(&ev)) {
    EXPECT_NE(ev.code, 0xFFFF);
  }
  sbDisable(v);
  clickFarArrow(v);
  EXPECT_EQ(evCount(), 0);  // dropped by the hook: nothing posted
}

TEST_F(BarWindows, ClipboardPictureComesBackAsADib) {
  // A 2 x 2 picture of 8 bits a pixel: header, 256 colours, two 4-byte rows.
  std::vector<uint8_t> packed(40 + 1024 + 8, 0);
  memPutLong(packed.data(), 40);
  memPutLong(packed.data() + 4, 2);
  memPutLong(packed.data() + 8, 2);
  memPutShort(packed.data() + 12, 1);
  memPutShort(packed.data() + 14, 8);
  memPutLong(packed.data() + 40 + 4, 0x00FF0000);
  packed[40 + 1024] = 1;
  int status = -1;
  EXPECT_EQ(gioClipGetPicture(&status), nullptr);
  EXPECT_EQ(status, PIC_CLIP);
  ASSERT_EQ(hostClipSetPicture(packed.data(), packed.size()), 1);
  GioDib* dib = gioClipGetPicture(&status);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(status, PIC_OK);
  EXPECT_EQ(dib->width, 2);
  EXPECT_EQ(dib->bits, 8);
  EXPECT_EQ(dib->ncolours, 256);
  EXPECT_EQ(memGetLong(dib->colours + 4), 0x00FF0000);
  EXPECT_EQ(dib->pixels[0], 1);
  dibFree(dib);
  // A form the layer does not take: status 5, no picture.
  memPutShort(packed.data() + 14, 16);
  ASSERT_EQ(hostClipSetPicture(packed.data(), packed.size()), 1);
  EXPECT_EQ(gioClipGetPicture(&status), nullptr);
  EXPECT_EQ(status, PIC_FORM);
  gioClipPutText("text");
  EXPECT_EQ(gioClipGetPicture(&status), nullptr);
  EXPECT_EQ(status, PIC_CLIP);
}
}  // namespace
