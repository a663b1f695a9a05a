// The built-in scroll-bar control: a window of class HOST_CLASS_SCROLLBAR
// that draws two arrows, a track and a thumb, and tells its parent about
// clicks and drags with HOST_MSG_HSCROLL / HOST_MSG_VSCROLL (request in the low
// 16 bits of wparam, position in the high 16 bits, the bar in lparam).
// The parent is told; the bar's position only changes when the parent sets it.
#include "host/internal.h"

#include <algorithm>
#include <map>

namespace {

// Keeps the state of each scroll bar window and turns its mouse and timer messages into scroll
// requests for the parent. scrollBarProc receives the messages; painting and hit testing both take
// their layout from geometry, so what is drawn and what is clicked agree. A press records the held
// part, which the timer repeats or pointer moves drag until the release. The outer functions
// change or read the same state by window handle, and they refuse a bar that has no entry, which
// exists from HOST_MSG_CREATE to HOST_MSG_DESTROY.
struct ScrollBar {
  int min = 0, max = 100, pos = 0;
  int pressPart = 0;      // part held since the press (HostBarPart), 0 none
  int dragPos = 0;        // thumb position while dragging
  int grabOffset = 0;     // pointer distance from the thumb's start at the press
};
std::map<HostWnd, ScrollBar> hostBars;

enum HostBarPart { PART_NONE = 0, PART_ARROW1, PART_PAGE1, PART_THUMB, PART_PAGE2, PART_ARROW2 };
const uint32_t hostBarRepeatTimer = 0x5B01;

struct Geometry {
  int vertical, length, breadth, arrow, trackLen, thumb, thumbAt;
};

// Lays the bar out for a given position, so a caller can pass either the set or the dragged one;
// wnd must name a live window. A vertical bar 16 wide and 116 high has arrows of 16, a track of 84
// and a thumb of 16. With range 0 to 100, position 50 puts the thumb at 16 + 68 * 50 / 100 = 50.
Geometry geometry(HostWnd wnd, const ScrollBar& b, int pos) {
  HostWindow* w = hostWin(wnd);
  Geometry g{};
  g.vertical = (w->style & HOST_SBS_VERT) ? 1 : 0;
  g.length = g.vertical ? w->height : w->width;
  g.breadth = g.vertical ? w->width : w->height;
  // On a short bar the arrows share the length and leave no track: length 20 and breadth 16 give
  // two arrows of 10 and a thumb of 0.
  g.arrow = std::min(g.breadth, g.length / 2);
  g.trackLen = std::max(0, g.length - 2 * g.arrow);
  g.thumb = std::min(std::max(g.breadth, 8), g.trackLen);
  // An empty range (min equal to max) would divide by zero below; with 1 the thumb rests at the
  // start of the track.
  int span = std::max(1, b.max - b.min);
  g.thumbAt = g.arrow + (g.trackLen - g.thumb) * (std::clamp(pos, b.min, b.max) - b.min) / span;
  return g;
}

// Each part includes its first pixel and excludes its end. Points beyond the bar count as the
// nearer arrow, which matters while the pointer is captured.
int partAt(const Geometry& g, int along) {
  if (along < g.arrow) return PART_ARROW1;
  if (along >= g.length - g.arrow) return PART_ARROW2;
  if (along < g.thumbAt) return PART_PAGE1;
  if (along < g.thumbAt + g.thumb) return PART_THUMB;
  return PART_PAGE2;
}

// Only the low 16 bits of the position travel, so -1 arrives as 65535. A bar without a parent
// tells nobody.
void notify(HostWnd wnd, int request, int pos) {
  HostWindow* w = hostWin(wnd);
  if (!w || !w->parent) return;
  uint32_t msg = (w->style & HOST_SBS_VERT) ? HOST_MSG_VSCROLL : HOST_MSG_HSCROLL;
  hostSendMessage(w->parent, msg, static_cast<uint64_t>(request & 0xFFFF) | (static_cast<uint64_t>(pos & 0xFFFF) << 16),
                  static_cast<int64_t>(wnd));
}

void paint(HostWnd wnd, HostDc* dc, const ScrollBar& b) {
  // During a drag the thumb follows the pointer through dragPos, even if the parent has not set a
  // new position.
  Geometry g = geometry(wnd, b, b.pressPart == PART_THUMB ? b.dragPos : b.pos);
  HostBrush* face = hostCreateBrush(hostSysColour(HOST_COLOUR_BUTTON_FACE));
  HostBrush* track = hostCreateBrush(hostSysColour(HOST_COLOUR_BUTTON_LIGHT));
  HostBrush* shadow = hostCreateBrush(hostSysColour(HOST_COLOUR_BUTTON_SHADOW));
  HostBrush* ink = hostCreateBrush(hostSysColour(HOST_COLOUR_BUTTON_TEXT));
  auto box = [&](int from, int len) {  // a rectangle along the bar
    return g.vertical ? HostRect{0, from, g.breadth, from + len} : HostRect{from, 0, from + len, g.breadth};
  };
  HostRect all = box(0, g.length);
  hostFillRect(dc, &all, track);
  HostRect parts[3] = {box(0, g.arrow), box(g.length - g.arrow, g.arrow), box(g.thumbAt, g.thumb)};
  for (auto& r : parts) {
    hostFillRect(dc, &r, face);
    hostFrameRect(dc, &r, shadow);
  }
  // Arrow heads: small triangles pointing outwards.
  HostBrush* oldBrush = hostSelectBrush(dc, ink);
  HostPen* oldPen = hostSelectPen(dc, nullptr);
  for (int i = 0; i < 2; ++i) {
    // With arrow and breadth 16, the first head has centre 8 and s 4: its tip is at 4, its base at
    // 12, spanning 3 to 13 across.
    int c = i == 0 ? g.arrow / 2 : g.length - g.arrow / 2, m = g.breadth / 2, s = std::max(2, g.arrow / 4);
    int tip = i == 0 ? c - s : c + s, base = i == 0 ? c + s : c - s;
    HostPoint tri[3];
    if (g.vertical) {
      tri[0] = HostPoint{m, tip};
      tri[1] = HostPoint{m - s - 1, base};
      tri[2] = HostPoint{m + s + 1, base};
    } else {
      tri[0] = HostPoint{tip, m};
      tri[1] = HostPoint{base, m - s - 1};
      tri[2] = HostPoint{base, m + s + 1};
    }
    hostPolygon(dc, tri, 3);
  }
  // The old brush goes back before ink is deleted, so the context does not keep a deleted brush
  // selected.
  hostSelectBrush(dc, oldBrush);
  hostSelectPen(dc, oldPen);
  hostDeleteBrush(face);
  hostDeleteBrush(track);
  hostDeleteBrush(shadow);
  hostDeleteBrush(ink);
}

// The request a held part repeats; -1 none.
int requestOf(int part) {
  switch (part) {
    case PART_ARROW1: return HOST_SB_LINEUP;
    case PART_ARROW2: return HOST_SB_LINEDOWN;
    case PART_PAGE1: return HOST_SB_PAGEUP;
    case PART_PAGE2: return HOST_SB_PAGEDOWN;
    default: return -1;
  }
}

int64_t scrollBarProc(HostWnd wnd, uint32_t msg, uint64_t wparam, int64_t lparam) {
  auto it = hostBars.find(wnd);
  if (it == hostBars.end()) {
    if (msg != HOST_MSG_CREATE) return 0;
    it = hostBars.emplace(wnd, ScrollBar{}).first;
  }
  // A map reference stays valid while other bars are added or erased, until this bar's own entry
  // goes.
  ScrollBar& b = it->second;
  // The halves are signed: a captured pointer left of or above the bar gives negative values,
  // 0xFFFB being -5.
  int x = static_cast<int16_t>(lparam & 0xFFFF), y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
  switch (msg) {
    case HOST_MSG_DESTROY:
      hostKillTimer(wnd, hostBarRepeatTimer);
      hostBars.erase(it);
      return 0;
    case HOST_MSG_PAINT: {
      HostPaint ps;
      hostBeginPaint(wnd, &ps);
      if (ps.dc) paint(wnd, ps.dc, b);
      hostEndPaint(wnd, &ps);
      return 0;
    }
    case HOST_MSG_LBUTTONDOWN:
    // A double click counts as another press, so fast clicking loses no step.
    case HOST_MSG_LBUTTONDBLCLK: {
      Geometry g = geometry(wnd, b, b.pos);
      int along = g.vertical ? y : x;
      b.pressPart = partAt(g, along);
      hostSetCapture(wnd);
      if (b.pressPart == PART_THUMB) {
        b.dragPos = b.pos;
        // Keeping this distance stops the thumb from jumping its start to the pointer on the first
        // move.
        b.grabOffset = along - g.thumbAt;
        return 0;
      }
      notify(wnd, requestOf(b.pressPart), b.pos);
      // Longer than the 100 used between repeats, so a short click scrolls once.
      hostSetTimer(wnd, hostBarRepeatTimer, 400);
      return 0;
    }
    case HOST_MSG_MOUSEMOVE: {
      if (b.pressPart != PART_THUMB || hostCapture() != wnd) return 0;
      Geometry g = geometry(wnd, b, b.pos);
      int along = (g.vertical ? y : x) - b.grabOffset - g.arrow;
      int room = std::max(1, g.trackLen - g.thumb);
      // Reverses the formula in geometry, rounding to the nearest position by adding room / 2.
      // With range 0 to 100 and room 68, an offset of 10 gives (1000 + 34) / 68 = 15.
      int pos = b.min + static_cast<int>((static_cast<int64_t>(std::clamp(along, 0, room)) * (b.max - b.min) + room / 2) / room);
      if (pos != b.dragPos) {
        b.dragPos = pos;
        hostInvalidate(wnd, nullptr, 0);
        notify(wnd, HOST_SB_THUMBTRACK, pos);
      }
      return 0;
    }
    case HOST_MSG_LBUTTONUP: {
      if (!b.pressPart) return 0;
      int part = b.pressPart;
      // Cleared before the parent is told, so later painting uses the set position again; the
      // thumb returns there if the parent ignores the drag.
      b.pressPart = PART_NONE;
      hostKillTimer(wnd, hostBarRepeatTimer);
      if (hostCapture() == wnd) hostReleaseCapture();
      if (part == PART_THUMB) {
        notify(wnd, HOST_SB_THUMBPOSITION, b.dragPos);
        hostInvalidate(wnd, nullptr, 0);
      }
      notify(wnd, HOST_SB_ENDSCROLL, b.pos);
      return 0;
    }
    case HOST_MSG_TIMER: {
      if (wparam != hostBarRepeatTimer) return 0;
      int request = requestOf(b.pressPart);
      // Also ends the repeat when the button is already up but no release reached the bar.
      if (request < 0 || !(hostButtons() & HOST_MK_LBUTTON)) {
        hostKillTimer(wnd, hostBarRepeatTimer);
        return 0;
      }
      // A page request repeats only while the pointer stays beyond the thumb.
      HostPoint p = hostPointer();
      hostScreenToClient(wnd, &p);
      Geometry g = geometry(wnd, b, b.pos);
      int part = partAt(g, g.vertical ? p.y : p.x);
      if (part == b.pressPart || b.pressPart == PART_ARROW1 || b.pressPart == PART_ARROW2)
        notify(wnd, request, b.pos);
      // Set again even when nothing was sent, so paging resumes if the pointer moves back beyond
      // the thumb.
      hostSetTimer(wnd, hostBarRepeatTimer, 100);
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

// Registers the control's class the first time a window asks for it.
int hostScrollBarClass() {
  for (auto& c : hostS.classes)
    if (c.name == HOST_CLASS_SCROLLBAR) return 1;
  return hostRegisterClass(HOST_CLASS_SCROLLBAR, 0, scrollBarProc, hostSysColour(HOST_COLOUR_BUTTON_FACE));
}

// A reversed range shrinks to min alone, and the position is pulled inside: position 50 becomes 10
// under 0 to 10. The parent is not notified.
int hostScrollSetRange(HostWnd bar, int min, int max, int redraw) {
  auto it = hostBars.find(bar);
  if (it == hostBars.end() || !hostWin(bar)) return 0;
  if (max < min) max = min;
  it->second.min = min;
  it->second.max = max;
  it->second.pos = std::clamp(it->second.pos, min, max);
  if (redraw) hostInvalidate(bar, nullptr, 0);
  return 1;
}

// Returns the previous position, so 0 can mean either that or an unknown bar.
int hostScrollSetPos(HostWnd bar, int pos, int redraw) {
  auto it = hostBars.find(bar);
  if (it == hostBars.end() || !hostWin(bar)) return 0;
  int old = it->second.pos;
  it->second.pos = std::clamp(pos, it->second.min, it->second.max);
  if (redraw) hostInvalidate(bar, nullptr, 0);
  return old;
}

int hostScrollGet(HostWnd bar, int* pos, int* min, int* max) {
  auto it = hostBars.find(bar);
  if (it == hostBars.end() || !hostWin(bar)) return 0;
  if (pos) *pos = it->second.pos;
  if (min) *min = it->second.min;
  if (max) *max = it->second.max;
  return 1;
}

// A window still open afterwards ignores its messages, because scrollBarProc finds no entry for
// it.
void hostScrollBarsReset() { hostBars.clear(); }
