// Scroll bars: one record and one child window per bar, kept in one list,
// newest first. A bar takes scroll messages only at its own level while shown
// and enabled; the two screen bars take them at any level.
#include "platform/scrollbar.h"

#include "core/mem.h"
#include "host/host.h"
#include "platform/cells.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "platform/window.h"

// The list invariant: sbInit links each new bar at the head, sbFree unlinks it, and both pointers
// are null when no bar exists.
GioScrollBar* sbHead;
GioScrollBar* sbTail;
int sbLevel;
int sbHookValue;

namespace {
int sbDisplayOnDefault() { return 1; }

// Compares addresses only and never reads through the argument, so sbEventHook can ask about a bar
// whose record is already gone.
bool sbListed(const GioScrollBar* bar) {
  for (GioScrollBar* b = sbHead; b; b = b->next)
    if (b == bar) return true;
  return false;
}

void sbWindowShow(GioScrollBar* bar, int show) {
  HostWnd h = gioWindowHandle(bar->window);
  if (h) hostShowWindow(h, show);
}

// Scroll kind by row: horizontal code, vertical code.
const int32_t sbCodes[6][2] = {
    {EV_HSCROLL_LINE_LEFT, EV_VSCROLL_LINE_UP},  {EV_HSCROLL_LINE_RIGHT, EV_VSCROLL_LINE_DOWN},
    {EV_HSCROLL_PAGE_LEFT, EV_VSCROLL_PAGE_UP},  {EV_HSCROLL_PAGE_RIGHT, EV_VSCROLL_PAGE_DOWN},
    {EV_HTHUMB_SET, EV_VTHUMB_SET},              {EV_HTHUMB_DRAG, EV_VTHUMB_DRAG},
};
}  // namespace

// Replaceable setting. While it answers 0, sbShow, sbUnDraw, sbPop and sbShowLevel leave the
// windows alone; sbPush and sbHideLevel hide regardless.
int (*sbDisplayOn)() = sbDisplayOnDefault;

// Lengths up to 3 are refused, so the track between the two one-cell arrows has at least 2 cells.
// The bar belongs to the level current at this moment.
GioScrollBar* sbInit(const ScrollBarPlace* desc) {
  if (!desc || !scrMouse.present || desc->length <= 3) return nullptr;
  GioWindow* parent = gioCurrent;
  if (!parent) return nullptr;
  GioScrollBar* bar = static_cast<GioScrollBar*>(memAllocZero(sizeof(GioScrollBar)));
  if (!bar) return nullptr;
  bar->level = sbLevel;
  bar->horizontal = desc->horizontal ? 1 : 0;
  bar->colour = desc->colour;
  bar->user = -1;
  int cw = parent->cellwidth, ch = parent->cellheight;
  // Cells count from 1, pixels from 0: column 80 with 8-pixel cells starts at x = 632.
  int x = (desc->col - 1) * cw, y = (desc->row - 1) * ch;
  int n = desc->length;
  if (bar->horizontal) {
    bar->width = n * cw, bar->height = ch;
    int a1[4] = {0, 0, cw, ch}, t[4] = {cw, 0, (n - 2) * cw, ch}, a2[4] = {(n - 1) * cw, 0, cw, ch};
    for (int i = 0; i < 4; ++i) bar->arrow1[i] = a1[i], bar->track[i] = t[i], bar->arrow2[i] = a2[i];
  } else {
    bar->width = cw, bar->height = n * ch;
    // With 16-pixel rows and length 10, the track starts at 16 and is 128 high, and the second
    // arrow starts at 144, ending at the full 160.
    int a1[4] = {0, 0, cw, ch}, t[4] = {0, ch, cw, (n - 2) * ch}, a2[4] = {0, (n - 1) * ch, cw, ch};
    for (int i = 0; i < 4; ++i) bar->arrow1[i] = a1[i], bar->track[i] = t[i], bar->arrow2[i] = a2[i];
  }
  GioOpenParams p{};
  p.flags = GIO_WF_NOCELLS | GIO_WF_NOCOPY | GIO_WF_NODC | GIO_WF_GRID_RELATIVE;
  p.kind = bar->horizontal ? GIO_KIND_HSCROLL : GIO_KIND_VSCROLL;
  p.dock = -1;  // placed, not docked
  p.title = "";
  p.x = x, p.y = y, p.width = bar->width, p.height = bar->height;
  int id = gioOpen(parent->id, &p);
  // Done before the result is tested, so the caller's window is current again even after a failed
  // open.
  gioSelect(parent->id);
  if (id <= 0) {
    memFree(&bar);
    return nullptr;
  }
  bar->window = id;
  gioSetEventHook(id, sbEventHook, bar);
  bar->next = sbHead;
  if (sbHead) sbHead->prev = bar;
  sbHead = bar;
  if (!sbTail) sbTail = bar;
  bar->flags |= SB_DRAWN;
  // sbSetPos raises the maximum to at least 1, so it differs from 0 and the range reaches the
  // host.
  bar->maximum = 0;  // so the range is set below
  sbSetPos(bar, desc->position, desc->maximum);
  return bar;
}

// The bar leaves the list before its window closes, so an event arriving meanwhile fails the
// sbListed test and is dropped. The caller's own pointer is not cleared.
void sbFree(GioScrollBar* bar) {
  if (!bar) return;
  if (sbListed(bar)) {
    if (bar->prev) bar->prev->next = bar->next;
    else sbHead = bar->next;
    if (bar->next) bar->next->prev = bar->prev;
    else sbTail = bar->prev;
  }
  if (bar == sbScreenH) sbScreenH = nullptr;
  if (bar == sbScreenV) sbScreenV = nullptr;
  int cur = gioCurrentWindow();
  if (bar->window > 0 && gioWindowById(bar->window)) gioClose(bar->window);
  // Restores the window that was current before the close, unless it was the bar's own or no
  // longer exists.
  if (cur > 0 && cur != bar->window && gioWindowById(cur)) gioSelect(cur);
  memFree(&bar);
}

GioScrollBar* sbSetPos(GioScrollBar* bar, int position, int maximum) {
  if (!bar) return bar;
  // The maximum is settled first because it bounds the position: position 12 with maximum 0
  // becomes 1 of 1.
  if (maximum < 1) maximum = 1;
  if (position < 0) position = 0;
  if (position > maximum) position = maximum;
  HostWnd h = gioWindowHandle(bar->window);
  if (maximum != bar->maximum) {
    bar->maximum = maximum;
    if (h) hostScrollSetRange(h, 0, maximum, 0);
  }
  bar->position = position;
  if (h) hostScrollSetPos(h, position, 1);
  return bar;
}

GioScrollBar* sbSetPage(GioScrollBar* bar, int page) {
  if (!bar) return bar;
  if (page < 0) page = 0;
  bar->page = page;
  return bar;
}

int sbGetTrackPos(const GioScrollBar* bar) { return bar ? bar->trackpos : 0; }

void sbShow(GioScrollBar* bar) {
  if (!bar || !sbDisplayOn() || !(bar->flags & SB_HIDDEN)) return;
  sbWindowShow(bar, 1);
  bar->flags = (bar->flags & ~SB_HIDDEN) | SB_DRAWN;
}

void sbHide(GioScrollBar* bar) {
  if (!bar || (bar->flags & SB_HIDDEN)) return;
  // Must precede setting SB_HIDDEN, since sbUnDraw returns early for a hidden bar.
  sbUnDraw(bar);
  bar->flags = (bar->flags | SB_HIDDEN) & ~SB_DRAWN;
}

void sbUnDraw(GioScrollBar* bar) {
  if (!bar || !sbDisplayOn()) return;
  if (bar->level != sbLevel || !(bar->flags & SB_DRAWN) || (bar->flags & SB_HIDDEN)) return;
  sbWindowShow(bar, 0);
  bar->flags &= ~SB_DRAWN;
}

// SB_DRAWN stays set on the bars hidden here; that is how sbPop knows which to bring back.
void sbPush() {
  for (GioScrollBar* b = sbHead; b; b = b->next)
    if (b->level == sbLevel) sbWindowShow(b, 0);
  ++sbLevel;
}

// The level drops even with display updates off, but not below 0. Bars of the level being left are
// neither hidden nor freed here.
void sbPop() {
  if (sbLevel > 0) --sbLevel;
  if (!sbDisplayOn()) return;
  for (GioScrollBar* b = sbHead; b; b = b->next)
    if (b->level == sbLevel && (b->flags & SB_DRAWN)) sbWindowShow(b, 1);
}

void sbHideLevel() {
  for (GioScrollBar* b = sbHead; b; b = b->next)
    if (b->level == sbLevel) sbWindowShow(b, 0);
}

void sbShowLevel() {
  if (!sbDisplayOn()) return;
  for (GioScrollBar* b = sbHead; b; b = b->next)
    if (b->level == sbLevel && (b->flags & SB_DRAWN)) sbWindowShow(b, 1);
}

void sbDisable(GioScrollBar* bar) {
  if (bar) bar->flags |= SB_DISABLED;
}
void sbEnable(GioScrollBar* bar) {
  if (bar) bar->flags &= ~SB_DISABLED;
}
void sbSetUser(GioScrollBar* bar, int value) {
  if (bar) bar->user = value < 0 ? -1 : value;
}
int sbSetHook(int value) {
  int old = sbHookValue;
  sbHookValue = value;
  return old;
}

int sbEventHook(GioEvent* ev, void* hookdata) {
  GioScrollBar* bar = static_cast<GioScrollBar*>(hookdata);
  if (!ev) return 0;
  // Tested before any field of the bar is read, as the hook may outlive the record.
  if (!bar || !sbListed(bar)) {
    ev->code = 0xFFFF;
    ev->window = nullptr;
    return 0;
  }
  if (ev->code == EV_PAINT_REQUEST) return 0;
  if (ev->code != HOST_MSG_HSCROLL && ev->code != HOST_MSG_VSCROLL) return 1;
  // The two screen bars also skip the hidden and disabled tests, not just the level test.
  bool screen = bar == sbScreenH || bar == sbScreenV;
  if (!screen && (bar->level != sbLevel || (bar->flags & (SB_HIDDEN | SB_DISABLED)))) {
    ev->code = 0xFFFF;
    ev->window = nullptr;
    return 0;
  }
  // The message carries the thumb position in x and the scroll kind in y; kind 4 on a vertical bar
  // gives EV_VTHUMB_SET.
  bar->trackpos = ev->x;
  int kind = ev->y;
  if (kind < 0 || kind > 5) {
    ev->code = 0xFFFF;
    ev->window = nullptr;
    return 0;
  }
  ev->code = sbCodes[kind][bar->horizontal ? 0 : 1];
  ev->window = bar;
  return 1;
}

// Finds the bar by window id; when none matches, the answer is 0 and the outputs stay untouched.
int sbLayout(GioWindow* w, int, int, int, int* outw, int* outh) {
  for (GioScrollBar* b = sbHead; b; b = b->next)
    if (w && b->window == w->id) {
      *outw = b->width;
      *outh = b->height;
      return 1;
    }
  return 0;
}

// Each sbFree moves sbHead on, which ends the loop.
void sbFreeAll() {
  while (sbHead) sbFree(sbHead);
  sbTail = nullptr;
  sbLevel = 0;
}
