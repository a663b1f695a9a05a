// Fallbacks of the window layer's calls into later services: each does the
// least the layer needs until the owning service installs its own.
#include "platform/later.h"

#include "platform/event.h"
#include "platform/scrollbar.h"
#include "platform/window.h"

GioScrollBar* sbScreenH;
GioScrollBar* sbScreenV;

namespace {
int lateConfigInt(const char*, int dflt) { return dflt; }
const char* lateConfigText(const char*) { return ""; }
void lateConfigWriteInt(const char*, int) {}
const char* lateCommandLine() { return ""; }

// Answers a paint request from the off-screen copy; a window without one
// gets a paint-request event through its hook.
void latePaint(HostWnd hwnd, int fromMessage) {
  HostPaint ps{};
  if (fromMessage) hostBeginPaint(hwnd, &ps);
  GioWindow* w = gioWindowByHandle(hwnd);
  if (w && w->windc) {
    HostRect r = {0, 0, w->clientwidth, w->clientheight};
    if (fromMessage) r = ps.update;
    if (w->shadowdc) {
      int x = r.left - w->areax, y = r.top - w->areay;
      int wd = r.right - r.left, ht = r.bottom - r.top;
      if (x < 0) { wd += x; x = 0; }
      if (y < 0) { ht += y; y = 0; }
      if (x + wd > w->areawidth) wd = w->areawidth - x;
      if (y + ht > w->areaheight) ht = w->areaheight - y;
      if (wd > 0 && ht > 0)
        hostBitBlt(w->windc, x + w->areax, y + w->areay, wd, ht, w->shadowdc, x, y, HOST_ROP_SRCCOPY);
    } else if (w->eventhook) {
      GioEvent ev{};
      ev.code = EV_PAINT_REQUEST;
      ev.x = r.left;
      ev.y = r.top;
      ev.col = r.right - r.left;
      ev.row = r.bottom - r.top;
      ev.window = w;
      w->eventhook(&ev, w->hookdata);
    }
  }
  if (fromMessage) hostEndPaint(hwnd, &ps);
}

void lateSbFree(GioScrollBar*) {}
GioScrollBar* lateSbSetPos(GioScrollBar* bar, int position, int maximum) {
  if (!bar) return bar;
  if (maximum < 1) maximum = 1;
  if (position < 0) position = 0;
  if (position > maximum) position = maximum;
  bar->maximum = maximum;
  bar->position = position;
  return bar;
}
void lateNothing() {}
int lateZero() { return 0; }
int lateNone() { return -1; }
int lateMenuEvent(GioEvent*, HostWnd) { return 0; }
void lateConfigDialog(HostWnd) {}
void latePictureCacheFree(int) {}

// Kind 1 colour words pack red, green and blue in ten bits each (bits 20-29,
// 10-19, 0-9), the 16-bit component divided by 64.
void lateColourDecode(uint32_t word, unsigned* red, unsigned* green, unsigned* blue) {
  *red = ((word >> 20) & 0x3FF) << 6;
  *green = ((word >> 10) & 0x3FF) << 6;
  *blue = (word & 0x3FF) << 6;
}
int32_t lateCallbackRun(void*) { return 0; }


constexpr GioLaterHooks lateDefaults = {
    lateConfigInt,    lateConfigText, lateConfigWriteInt, lateCommandLine,
    latePaint,        nullptr,        nullptr,            nullptr,
    lateSbFree,       lateSbSetPos,   lateNothing,        lateZero,
    lateMenuEvent,    lateNothing,    lateConfigDialog,   lateZero,
    lateNone,         lateZero,       lateNothing,        lateNothing,
    latePictureCacheFree, lateColourDecode, lateCallbackRun,
};
}  // namespace

GioLaterHooks gioLater = lateDefaults;

void gioLaterReset() { gioLater = lateDefaults; }
