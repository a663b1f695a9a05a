// The window procedure shared by every class. Keys, characters, pointer
// buttons, scroll requests and menu commands become GioEvents in the ring;
// painting, erasing, focus and the frame's size are answered here. It runs
// inside the pump's dispatch and re-enters itself for the frame's soft keys.
#include "platform/winproc.h"

#include "platform/app.h"
#include "platform/debuglog.h"
#include "platform/event.h"
#include "platform/later.h"
#include "platform/pump.h"
#include "platform/scrollbar.h"
#include "platform/shims.h"
#include "platform/window.h"

#include <cctype>

// Set by the GIO_CMD_ALT command so that the next key counts as typed with Alt. procChar forwards
// a character as HOST_MSG_SYSCHAR while it is set, and gioKeyDown adds the Alt flag. It is cleared
// by procSysChar or by a key that gioKeyDown translates.
int gioAltLatch;
// When 0, procSysChar leaves a character that is a menu mnemonic to the host instead of posting
// it. gioWindowProcReset does not touch this setting.
int gioProcessSysChar = 1;
// 1 left, 2 middle, 3 right, -1 none. procTimer uses it as an index into heldCodes, and
// procPointer reports moves as drags unless it is -1.
int gioHeldButton = -1;
// Set by the second press of a double-click and cleared by the next release, so that this release
// can report its own code.
int gioDoubleClick;
int gioSizeSeen;
// Number of hostCaretShow calls not yet undone. gioCaretHideAll makes as many hide calls, so show
// the caret through gioCaretShowOnce to keep the two in step.
int gioCaretShownCount;

namespace {
// The one window that owns the repeat timer, 0 when none runs. repeatInterval is its current
// interval, 500 after a press and 100 from the first repeat on.
HostWnd repeatOwner;
uint32_t repeatInterval;

// Key codes by virtual key and modifier state; 0 = not translated. anyOther
// is the code for the combinations without a column (0: not translated).
struct KeyRow {
  uint32_t vk;
  int32_t plain, shift, ctrl, shiftCtrl, alt, anyOther;
};
// gioKeyDown picks the column from the exact set of modifiers. Shift+F1 gives 340, while
// Ctrl+Shift+F1 finds 0 and produces no event. Alt together with Shift or Ctrl has no column of
// its own and falls to the last one.
const KeyRow keyRows[] = {
    // vk                 plain shift ctrl  s+c   alt   other
    {HOST_KEY_PGUP,       329,  668,  388,  0,    0,    0},
    {HOST_KEY_PGDN,       337,  676,  374,  0,    0,    0},
    {HOST_KEY_END,        335,  674,  373,  712,  0,    0},
    {HOST_KEY_HOME,       327,  666,  375,  714,  0,    0},
    {HOST_KEY_LEFT,       331,  670,  371,  710,  0,    0},
    {HOST_KEY_UP,         328,  667,  328,  328,  328,  328},
    {HOST_KEY_RIGHT,      333,  672,  372,  711,  0,    0},
    {HOST_KEY_DOWN,       336,  675,  336,  336,  336,  336},
    {HOST_KEY_INSERT,     338,  338,  338,  338,  338,  338},
    {HOST_KEY_DELETE,     339,  339,  339,  339,  339,  339},
    {HOST_KEY_SUBTRACT,   0,    0,    0,    0,    386,  0},
    {HOST_KEY_F1 + 0,     315,  340,  350,  0,    360,  0},
    {HOST_KEY_F1 + 1,     316,  341,  351,  0,    361,  0},
    {HOST_KEY_F1 + 2,     317,  342,  352,  0,    362,  0},
    {HOST_KEY_F1 + 3,     318,  343,  353,  0,    363,  0},
    {HOST_KEY_F1 + 4,     319,  344,  354,  0,    364,  0},
    {HOST_KEY_F1 + 5,     320,  345,  355,  0,    365,  0},
    {HOST_KEY_F1 + 6,     321,  346,  356,  0,    366,  0},
    {HOST_KEY_F1 + 7,     322,  347,  357,  0,    367,  0},
    {HOST_KEY_F1 + 8,     323,  348,  358,  0,    368,  0},
    {HOST_KEY_F1 + 9,     324,  349,  359,  0,    369,  0},
    {HOST_KEY_F1 + 10,    389,  414,  424,  0,    434,  0},
    {HOST_KEY_F1 + 11,    390,  415,  425,  0,    435,  0},
};

// Codes of typed control characters and of DEL.
int charCode(int c, int shift) {
  switch (c) {
    case 13: return KEY_ENTER;
    case 8: return KEY_BACKSPACE;
    case 9: return shift ? KEY_SHIFT_TAB : KEY_TAB;
    case 10: return KEY_LINEFEED;
    case 27: return KEY_ESCAPE;
    default: return c;
  }
}

// Keyboard modifier flags of the message being handled.
int32_t modFlags() {
  uint32_t m = hostModifiers();
  return (m & HOST_MOD_SHIFT ? EV_FLAG_SHIFT : 0) | (m & HOST_MOD_CTRL ? EV_FLAG_CTRL : 0) |
         (m & HOST_MOD_ALT ? EV_FLAG_ALT : 0);
}

uint32_t ticks() { return static_cast<uint32_t>(hostTicks()); }

// The pointer position recorded with the message, in the window's client pixels.
HostPoint msgPoint(const GioWindow* w) {
  // Outside the handling of a message there is no recorded position, so the live pointer is used.
  // Without a window the point stays in screen coordinates.
  const HostMsg* m = gioPumpMessage();
  HostPoint pt = m ? m->pt : hostPointer();
  if (w) hostScreenToClient(w->hwnd, &pt);
  return pt;
}

// Posts a keyboard event built for window w, with the message's position.
void postKey(GioEvent* ev, GioWindow* w, int count) {
  // The source must be set before gioEventAtPixel runs, because for any other source that function
  // replaces the modifier flags with ones decoded from its button mask, which is 0 here.
  ev->source = EV_SRC_KEYBOARD;
  ev->window = w;
  ev->time = ticks();
  int ok = 1;
  if (w) {
    HostPoint pt = msgPoint(w);
    ok = gioEventAtPixel(ev, pt.x, pt.y, 0);
  }
  // The window's hook has run once for the whole message. If it dropped the event, none of the
  // repeats is posted; otherwise all of them carry what the hook left in the event.
  if (!ok) return;
  for (int i = 0; i < count; ++i) evPost(ev);
}

int repeatCount(int64_t lparam) {
  // The low 16 bits of lparam hold the host's repeat count. A count of 0 is raised to 1 so that a
  // message always yields a key.
  int n = static_cast<int>(lparam & 0xFFFF);
  return n < 1 ? 1 : n;
}

int64_t procChar(GioWindow* w, HostWnd wnd, uint64_t wparam, int64_t lparam) {
  // With the latch set, the character comes back through gioWindowProc as a system character.
  // procSysChar clears the latch there, so only one character is affected.
  if (gioAltLatch) {
    hostSendMessage(wnd, HOST_MSG_SYSCHAR, wparam, lparam);
    return 0;
  }
  int c = static_cast<int>(wparam & 0xFF);
  GioEvent ev{};
  ev.flags = modFlags();
  ev.code = charCode(c, ev.flags & EV_FLAG_SHIFT);
  // Bytes from 129 up are replaced through the table, indexed by the byte less 128 (130 reads
  // entry 2). This happens without the modern look or while module 2 is current, and the first
  // byte of the currency sign is exempt.
  if (c >= 129 && (!gioModernLook || gioLater.currentModule() == 2) && c != gioLater.currencyFirstByte())
    ev.code = gioTypedCharTable[c - 128];
  postKey(&ev, w, repeatCount(lparam));
  return 0;
}

// Whether c is the mnemonic of an item of the window's program menu.
bool menuMnemonic(HostWnd wnd, int c) {
  GioMenu menu = sysMenuBarOf(wnd);
  if (!menu) return false;
  int n = gioMenuItemCount(menu);
  for (int i = n - 1; i >= 0; --i) {
    char text[257];
    int len = gioMenuItemText(menu, i, text, sizeof text, 1024);
    // The bound k + 1 < len keeps the character after the ampersand inside the text. Case is
    // ignored, so an item "&File" matches both f and F.
    for (int k = 0; k + 1 < len; ++k)
      if (text[k] == '&' && std::toupper(static_cast<unsigned char>(text[k + 1])) == std::toupper(c)) return true;
  }
  return false;
}

int64_t procSysChar(GioWindow* w, HostWnd wnd, uint64_t wparam, int64_t lparam) {
  // Cleared before the mnemonic test, so the latch is used up even when the character goes to the
  // host's menu and no event is posted.
  gioAltLatch = 0;
  int c = static_cast<int>(wparam & 0xFF);
  if (gioProcessSysChar == 0 && menuMnemonic(wnd, c)) return 0;  // the host opens that menu
  GioEvent ev{};
  ev.flags = modFlags();
  ev.code = c >= '0' && c <= '9' ? 327 + c : (keyAltLetter(c) & 255) + 256;
  postKey(&ev, w, repeatCount(lparam));
  return 0;
}

// Commands that stand for keys are sent back to the window as key messages, so they share the
// translation, latch and hooks of real typing. The remaining commands become menu events in the
// ring.
int64_t procCommand(HostWnd wnd, uint64_t wparam) {
  int cmd = static_cast<int>(wparam & 0xFFFF);
  int high = static_cast<int>((wparam >> 16) & 0xFFFF);
  if (cmd >= GIO_CMD_F1 && cmd <= GIO_CMD_F12) {
    // The command's distance from GIO_CMD_F1 selects the key. GIO_CMD_F1 + 2 sends F3, which gives
    // 317 without modifiers, or 362 if the Alt latch was set just before.
    hostSendMessage(wnd, HOST_MSG_SYSKEYDOWN, HOST_KEY_F1 + (cmd - GIO_CMD_F1), 1);
    return 0;
  }
  switch (cmd) {
    case GIO_CMD_ABOUT: gioLater.infoBox(); return 0;
    case GIO_CMD_ESCAPE: hostSendMessage(wnd, HOST_MSG_CHAR, 27, 1); return 0;
    case GIO_CMD_ENTER: hostSendMessage(wnd, HOST_MSG_CHAR, 13, 1); return 0;
    case GIO_CMD_CONFIGURE: gioLater.configDialog(wnd); return 0;
    case GIO_CMD_PAGE_UP: hostSendMessage(wnd, HOST_MSG_KEYDOWN, HOST_KEY_PGUP, 1); return 0;
    case GIO_CMD_PAGE_DOWN: hostSendMessage(wnd, HOST_MSG_KEYDOWN, HOST_KEY_PGDN, 1); return 0;
    case GIO_CMD_ALT: gioAltLatch = 1; return 0;
    default: break;
  }
  // Tested only after the fixed commands above, which are answered whatever the high word holds.
  // Past this point a nonzero high word means the command is ignored.
  if (high != 0) return 0;
  GioEvent ev{};
  ev.code = cmd;
  ev.source = EV_SRC_MENU;
  ev.time = ticks();
  gioLater.menuEvent(&ev, wnd);
  if (ev.code == KEY_NONE) return 0;  // the translation dropped a stale command
  evPost(&ev);
  return 0;
}

// What each pointer message does: its code (a release after a double-click
// has its own), the button it holds (0 releases, -1 leaves alone).
struct PointerRow {
  uint32_t msg;
  int32_t code, doubleCode;
  int held;     // button number held after the message; 0 none; -1 unchanged
  int capture;  // 1 press: capture and start repeating; 2 double-click; 3 release
};
// The second press of a double-click takes neither the capture nor the repeat timer, so it brings
// drags but no held events. Its release goes through the same cleanup as a single one.
const PointerRow pointerRows[] = {
    {HOST_MSG_LBUTTONDOWN,   EV_LEFT_DOWN,   EV_LEFT_DOWN,          1, 1},
    {HOST_MSG_LBUTTONUP,     EV_LEFT_UP,     EV_LEFT_UP_DOUBLE,     0, 3},
    {HOST_MSG_LBUTTONDBLCLK, EV_LEFT_DOWN,   EV_LEFT_DOWN,          1, 2},
    {HOST_MSG_RBUTTONDOWN,   EV_RIGHT_DOWN,  EV_RIGHT_DOWN,         3, 1},
    {HOST_MSG_RBUTTONUP,     EV_RIGHT_UP,    EV_RIGHT_UP_DOUBLE,    0, 3},
    {HOST_MSG_RBUTTONDBLCLK, EV_RIGHT_DOWN,  EV_RIGHT_DOWN,         3, 2},
    {HOST_MSG_MBUTTONDOWN,   EV_MIDDLE_DOWN, EV_MIDDLE_DOWN,        2, 1},
    {HOST_MSG_MBUTTONUP,     EV_MIDDLE_UP,   EV_MIDDLE_UP_DOUBLE,   0, 3},
    {HOST_MSG_MBUTTONDBLCLK, EV_MIDDLE_DOWN, EV_MIDDLE_DOWN,        2, 2},
};

int64_t procPointer(GioWindow* w, HostWnd wnd, uint32_t msg, uint64_t wparam, int64_t lparam) {
  GioEvent ev{};
  ev.source = EV_SRC_POINTER;
  ev.window = w;
  ev.time = ticks();
  if (msg == HOST_MSG_MOUSEMOVE) {
    // Moves count only as drags. With no button held they are discarded here, before the window's
    // hook sees them.
    if (gioHeldButton == -1) return 0;
    ev.code = EV_DRAG;
  } else {
    const PointerRow* row = nullptr;
    for (const PointerRow& r : pointerRows)
      if (r.msg == msg) row = &r;
    if (!row) return 0;
    // Read before the switch below clears the flag. A left double-click therefore gives
    // EV_LEFT_DOWN, EV_LEFT_UP, EV_LEFT_DOWN and then EV_LEFT_UP_DOUBLE.
    ev.code = gioDoubleClick ? row->doubleCode : row->code;
    switch (row->capture) {
      case 1:
        gioHeldButton = row->held;
        hostSetCapture(wnd);
        gioRepeatStart(wnd, 500);
        break;
      case 2:
        gioHeldButton = row->held;
        gioDoubleClick = 1;
        break;
      case 3:
        gioDoubleClick = 0;
        // The row's held value of 0 is not stored on a release. The state becomes -1, the value
        // the move test above compares with.
        gioHeldButton = -1;
        hostReleaseCapture();
        gioRepeatStop(wnd);
        break;
    }
  }
  int x = static_cast<int>(lparam & 0xFFFF), y = static_cast<int>((lparam >> 16) & 0xFFFF);
  // Capture, timer and held button are already updated, so a hook that drops the event cannot
  // leave them out of step with the real button.
  if (gioEventAtPixel(&ev, x, y, static_cast<uint32_t>(wparam))) evPost(&ev);
  return 0;
}

int64_t procTimer(GioWindow* w, HostWnd wnd, uint64_t wparam) {
  if (wparam != GIO_REPEAT_TIMER || wnd != repeatOwner) return 0;
  // Besides ending a repeat whose button is gone, this keeps the index into heldCodes within 1 to
  // 3.
  if (gioHeldButton < 1 || gioHeldButton > 3) {
    gioRepeatStop(wnd);
    return 0;
  }
  static const int32_t heldCodes[4] = {0, EV_LEFT_HELD, EV_MIDDLE_HELD, EV_RIGHT_HELD};
  // The stamp is taken before the timer is armed again, so two repeats are
  // never stamped closer than the repeat interval. The host armed it again
  // when it took the message, which may be a little earlier: it is armed
  // from the stamp here.
  const uint32_t now = ticks();
  // gioRepeatStart does nothing when the interval is unchanged, so a timer already at 100 has to
  // be armed directly. The first tick, still at 500, goes through gioRepeatStart, which switches
  // the interval to 100.
  if (repeatOwner == wnd && repeatInterval == 100) hostSetTimer(wnd, GIO_REPEAT_TIMER, 100);
  else gioRepeatStart(wnd, 100);
  GioEvent ev{};
  if (gioEventAtPointer(&ev, w, heldCodes[gioHeldButton])) {
    // gioEventAtPointer fills in button and modifier flags and sets the time to 0. Both are
    // overwritten after the call, so the hook sees the earlier values and the ring gets these.
    ev.flags = 0;
    ev.time = now;
    evPost(&ev);
  }
  return 0;
}

// Puts a screen scroll bar's window back at the edge of the visible area.
void screenBarPlace(GioScrollBar* bar, int vertical, int edge) {
  GioWindow* bw = bar ? gioWindowById(bar->window) : nullptr;
  if (!bw || !gioCurrent) return;
  HostRect r{};
  hostWindowRect(bw->hwnd, &r);
  // hostWindowRect answers in screen coordinates, but a child is moved in its parent's client
  // coordinates, hence the conversion.
  HostPoint pt = {r.left, r.top};
  hostScreenToClient(hostParent(bw->hwnd), &pt);
  int w = r.right - r.left, h = r.bottom - r.top;
  // A vertical bar keeps its x and width and is stretched from 0 down to the edge. A horizontal
  // bar keeps its x and size and has its top put at the edge.
  if (vertical) hostMoveWindow(bw->hwnd, pt.x, 0, w, edge, 1);
  else hostMoveWindow(bw->hwnd, pt.x, edge, w, h, 1);
}

int64_t procSize(GioWindow* w, int64_t lparam) {
  gioSizeSeen = 0;
  if (w->kind != GIO_KIND_FRAME) return 0;
  int cw = static_cast<int>(lparam & 0xFFFF), ch = static_cast<int>((lparam >> 16) & 0xFFFF);
  gioDebugLog("WM_SIZE %d %d", cw, ch);
  // While several size messages are expected, only the last one is laid out. With 3 pending, the
  // first two lower the count to 2 and then 1 and are ignored; the third resets it to 0 and runs
  // gioConfig.
  if (w->pendingsizes > 1) {
    w->pendingsizes--;
    gioDebugLog("WM_SIZE ignored");
    return 0;
  }
  w->pendingsizes = 0;
  gioConfig(w, cw, ch, GIO_LAYOUT_MOVE | GIO_LAYOUT_REPAINT);
  if (!gioCurrent || !gioCurrentTop) return 0;
  int visible = hostMetric(HOST_METRIC_WORK_HEIGHT) - hostMetric(HOST_METRIC_MENU_HEIGHT) -
                hostMetric(HOST_METRIC_HSCROLL_HEIGHT);
  HostRect top{}, cur{};
  hostWindowRect(gioCurrentTop->hwnd, &top);
  hostWindowRect(gioCurrent->hwnd, &cur);
  // The visible height is measured from the top of the frame, the bars from the top of the current
  // window. With a visible height of 1003 and the current window 50 below the frame's top, the
  // edge is 953.
  int d = cur.top - top.top;
  screenBarPlace(sbScreenH, 0, visible - d);
  screenBarPlace(sbScreenV, 1, visible - d);
  return 0;
}

// The caret goes to the current window, whichever window received the message. With no current
// window, only the focus flag is updated.
int64_t procFocus(uint32_t msg) {
  if (gioApp) gioApp->hasfocus = msg == HOST_MSG_SETFOCUS;
  if (!gioCurrent) return 0;
  HostWnd wnd = gioCurrent->hwnd;
  if (msg == HOST_MSG_SETFOCUS) {
    hostCaretCreate(wnd, gioApp ? gioApp->caretwidth : 0, gioApp ? gioApp->caretheight : 0);
    // A newly created caret starts hidden, so the count of shows starts again at 0.
    gioCaretShownCount = 0;
    if (gioLater.cursorShape() != 0) gioCaretShowOnce(wnd);
  } else {
    // The shows are undone before the caret is destroyed, which also brings the count back to 0.
    gioCaretHideAll(wnd);
    hostCaretDestroy();
  }
  return 0;
}

int64_t procErase(GioWindow* w, uint64_t wparam) {
  HostDc* dc = wparam ? reinterpret_cast<HostDc*>(wparam) : w->windc;
  if (!dc) return 1;
  // The window's own DC may carry a picture's clip, which the erase ignores.
  // A paint's DC is clipped to the area being painted: the erase keeps to it,
  // since only that area is drawn again afterwards (a picture shown in the
  // window would otherwise lose everything outside it).
  bool unclip = dc == w->windc && w->kind == GIO_KIND_MAIN && w->cliprgn;
  if (unclip) hostSetClipRect(dc, nullptr);
  HostRect r{};
  hostClientRect(w->hwnd, &r);
  r.right += 1;
  r.bottom += 1;
  hostFillRect(dc, &r, gioBrush(dc, w->bgcolour));
  if (unclip) hostSetClipRect(dc, w->cliprgn);
  gioBrush(nullptr, 0);
  return 1;
}

// Pans the windows of the character screen after a screen scroll bar moved.
void screenPan(GioScrollBar* bar, int vertical, int32_t code) {
  GioWindow* bw = gioWindowById(bar->window);
  // A page is the number of rows or columns of the bar's own window, or 1 if that window is not
  // found.
  int step = bw ? (vertical ? bw->nrows : bw->ncols) : 1;
  int pos = bar->position;
  int lineBack = vertical ? EV_VSCROLL_LINE_UP : EV_HSCROLL_LINE_LEFT;
  int lineFwd = vertical ? EV_VSCROLL_LINE_DOWN : EV_HSCROLL_LINE_RIGHT;
  int pageBack = vertical ? EV_VSCROLL_PAGE_UP : EV_HSCROLL_PAGE_LEFT;
  int pageFwd = vertical ? EV_VSCROLL_PAGE_DOWN : EV_HSCROLL_PAGE_RIGHT;
  if (code == lineBack) pos -= 1;
  else if (code == lineFwd) pos += 1;
  else if (code == pageBack) pos -= step;
  else if (code == pageFwd) pos += step;
  if (pos != bar->position) gioLater.sbSetPos(bar, pos, bar->maximum);
  if (!gioCurrent) return;
  // Must be taken before the loop, which overwrites the current window's offset when that window
  // is among those panned.
  int before = vertical ? gioCurrent->areay : gioCurrent->areax;
  // Worked from bar->position rather than pos, so the windows follow the position the bar holds
  // after sbSetPos. With cells 16 high, going from position 2 to 3 changes areay from -32 to -48,
  // and the other bars move by -16.
  int after = -(bar->position * (vertical ? gioCurrent->cellheight : gioCurrent->cellwidth));
  for (GioWindow* w = gioFirstWindow; w; w = w->next) {
    bool pans = vertical ? w->kind == GIO_KIND_MAIN
                         : (w->kind == GIO_KIND_MAIN || w->kind == GIO_KIND_STATUS || w->kind == GIO_KIND_TOOLBAR);
    if (!pans) continue;
    if (w->kind == GIO_KIND_TOOLBAR) hostInvalidate(w->hwnd, nullptr, 1);
    if (vertical) w->areay = after;
    else w->areax = after;
    hostInvalidate(w->hwnd, nullptr, 0);
    hostUpdateWindow(w->hwnd);
  }
  int delta = after - before;
  for (GioWindow* w = gioFirstWindow; w; w = w->next) {
    if (w->kind != GIO_KIND_HSCROLL && w->kind != GIO_KIND_VSCROLL) continue;
    // The two screen bars stay where they are; only the bars that belong to the panned content
    // move with it.
    if ((sbScreenH && w->id == sbScreenH->window) || (sbScreenV && w->id == sbScreenV->window)) continue;
    HostRect r{};
    hostWindowRect(w->hwnd, &r);
    HostPoint pt = {r.left, r.top};
    hostScreenToClient(gioCurrent->hwnd, &pt);
    if (vertical) pt.y += delta;
    else pt.x += delta;
    hostMoveWindow(w->hwnd, pt.x, pt.y, r.right - r.left, r.bottom - r.top, 1);
  }
  gioLater.cursorReplace();
}

int64_t procScroll(uint32_t msg, uint64_t wparam, int64_t lparam) {
  HostWnd barWnd = static_cast<HostWnd>(lparam);
  GioEvent ev{};
  // The event starts as the raw message: the message number as code, the high word of wparam in x,
  // the low word in y and the bar's handle as window. The bar's hook turns this into a scroll
  // code. Its return value is not used; it drops the event by setting the code to 0xFFFF.
  ev.code = static_cast<int32_t>(msg);
  ev.source = EV_SRC_POINTER;
  ev.x = static_cast<int32_t>((wparam >> 16) & 0xFFFF);
  ev.y = static_cast<int32_t>(wparam & 0xFFFF);
  ev.window = reinterpret_cast<void*>(static_cast<uintptr_t>(barWnd));
  ev.time = ticks();
  GioWindow* bw = gioWindowByHandle(barWnd);
  if (bw && bw->eventhook) bw->eventhook(&ev, bw->hookdata);
  if (ev.code == 0xFFFF) return 0;  // the bar's hook dropped it
  // ev.window began as a window handle, so these comparisons with scroll bar records depend on the
  // hook having stored the bar there.
  if (sbScreenH && ev.window == sbScreenH) {
    screenPan(sbScreenH, 0, ev.code);
  } else if (sbScreenV && ev.window == sbScreenV) {
    // Other bars' events go to the ring, but not while evPending already reports one, which keeps
    // a dragged bar from filling it.
    screenPan(sbScreenV, 1, ev.code);
  } else if (!evPending(&ev)) {
    evPost(&ev);
  }
  return 0;
}
}  // namespace

// Returns 1 when the key has a code, even if the window's hook then drops the event. The event
// goes to the current window, and once only, whatever the message's repeat count.
int gioKeyDown(GioEvent* ev, int vk) {
  int32_t s = modFlags() | (gioAltLatch ? EV_FLAG_ALT : 0);
  const KeyRow* row = nullptr;
  for (const KeyRow& r : keyRows)
    if (r.vk == static_cast<uint32_t>(vk)) row = &r;
  if (!row) return 0;
  int32_t code;
  switch (s) {
    case 0: code = row->plain; break;
    case EV_FLAG_SHIFT: code = row->shift; break;
    case EV_FLAG_CTRL: code = row->ctrl; break;
    case EV_FLAG_SHIFT | EV_FLAG_CTRL: code = row->shiftCtrl; break;
    case EV_FLAG_ALT: code = row->alt; break;
    default: code = row->anyOther; break;
  }
  // An untranslated key leaves both the latch and ev untouched. After GIO_CMD_ALT, the key-down of
  // a letter passes through here and the character message that follows still finds the latch set.
  if (code == 0) return 0;
  gioAltLatch = 0;
  *ev = GioEvent{};
  ev->code = code;
  ev->flags = s;
  postKey(ev, gioCurrent, 1);
  return 1;
}

// Takes client pixels of ev->window, which must be a GioWindow or null, and turns them into area
// pixels and cells counted from 1. The result is the hook's: 0 means the caller must not post.
// Without a window it answers 1 and leaves the position alone.
int gioEventAtPixel(GioEvent* ev, int x, int y, uint32_t buttons) {
  GioWindow* w = static_cast<GioWindow*>(ev->window);
  if (!w) return 1;
  ev->x = x - w->areax;
  ev->y = y - w->areay;
  // With x 100, areax 20, gridx 8 and cells 8 wide, ev->x is 80 and the column is 72 / 8 + 1 = 10.
  // A cell size not yet set counts as 1, which avoids a division by zero.
  ev->col = (ev->x - w->gridx) / (w->cellwidth > 0 ? w->cellwidth : 1) + 1;
  ev->row = (ev->y - w->gridy) / (w->cellheight > 0 ? w->cellheight : 1) + 1;
  // Keyboard events keep the modifier flags their caller has already stored.
  if (ev->source != EV_SRC_KEYBOARD) {
    ev->flags = (buttons & HOST_MK_LBUTTON ? EV_FLAG_LEFT : 0) | (buttons & HOST_MK_MBUTTON ? EV_FLAG_MIDDLE : 0) |
                (buttons & HOST_MK_RBUTTON ? EV_FLAG_RIGHT : 0) | (buttons & HOST_MK_SHIFT ? EV_FLAG_SHIFT : 0) |
                (buttons & HOST_MK_CONTROL ? EV_FLAG_CTRL : 0);
  }
  if (w->eventhook) return w->eventhook(ev, w->hookdata);
  return 1;
}

int gioEventAtPointer(GioEvent* ev, GioWindow* w, int code) {
  if (!w) w = gioCurrent;
  if (!w) return 0;
  HostPoint pt = hostPointer();
  hostScreenToClient(w->hwnd, &pt);
  uint32_t mods = hostModifiers();
  // Builds the same button mask that a pointer message carries in wparam, but from the live state,
  // so that gioEventAtPixel can decode both alike.
  uint32_t buttons = (hostButtons() & (HOST_MK_LBUTTON | HOST_MK_RBUTTON | HOST_MK_MBUTTON)) |
                     (mods & HOST_MOD_SHIFT ? uint32_t{HOST_MK_SHIFT} : 0u) | (mods & HOST_MOD_CTRL ? uint32_t{HOST_MK_CONTROL} : 0u);
  ev->code = code;
  ev->source = EV_SRC_POINTER;
  ev->window = w;
  // The time is left at 0; a caller that posts the event stamps it, as procTimer does.
  ev->time = 0;
  return gioEventAtPixel(ev, pt.x, pt.y, buttons);
}

void gioPointerEvent(GioEvent* ev) {
  *ev = GioEvent{};
  // The result is ignored because nothing is posted. Without a current window, ev stays all zero.
  gioEventAtPointer(ev, nullptr, EV_POINTER_SNAPSHOT);
}

void gioRepeatStart(HostWnd wnd, uint32_t interval) {
  // One timer serves all windows, so a second window cannot take it over until the owner has
  // called gioRepeatStop.
  if (repeatOwner && repeatOwner != wnd) return;
  // Asking again for the running interval does not restart the countdown.
  if (repeatOwner == wnd && repeatInterval == interval) return;
  if (repeatOwner) hostKillTimer(repeatOwner, GIO_REPEAT_TIMER);
  repeatOwner = wnd;
  repeatInterval = interval;
  hostSetTimer(wnd, GIO_REPEAT_TIMER, interval);
}

void gioRepeatStop(HostWnd wnd) {
  // A window that does not own the timer cannot stop it, so a release may call this without
  // checking.
  if (!repeatOwner || repeatOwner != wnd) return;
  hostKillTimer(wnd, GIO_REPEAT_TIMER);
  repeatOwner = 0;
  repeatInterval = 0;
}

void gioCaretShowOnce(HostWnd) {
  ++gioCaretShownCount;
  hostCaretShow();
}

int gioCaretHideAll(HostWnd) {
  while (gioCaretShownCount > 0) {
    hostCaretHide();
    --gioCaretShownCount;
  }
  return 1;
}

// Accepts the whole offered size. Only with GIO_LAYOUT_MOVE and a changed size does it also centre
// the drawing area, move the placed children and post EV_MAIN_RESIZED.
int gioMainLayoutHook(GioWindow* w, int width, int height, int flags, int* outw, int* outh) {
  *outw = width;
  *outh = height;
  if (!(flags & GIO_LAYOUT_MOVE) || (width == w->clientwidth && height == w->clientheight)) return 1;
  w->clientwidth = width;
  w->clientheight = height;
  // An area 640 wide in a window of 800 starts at 80. An area wider than the window would give a
  // negative margin and starts at 0 instead.
  int ax = (width - w->areawidth) / 2 > 0 ? (width - w->areawidth) / 2 : 0;
  int ay = (height - w->areaheight) / 2 > 0 ? (height - w->areaheight) / 2 : 0;
  // The clip is held in client pixels, so it has to travel with the area. The shift needs the old
  // areax and areay and must therefore come before they are replaced.
  if ((ax != w->areax || ay != w->areay) && w->cliprgn && w->windc) {
    hostSetClipRect(w->windc, nullptr);
    w->cliprgn->left += ax - w->areax;
    w->cliprgn->right += ax - w->areax;
    w->cliprgn->top += ay - w->areay;
    w->cliprgn->bottom += ay - w->areay;
    hostSetClipRect(w->windc, w->cliprgn);
  }
  w->areax = ax;
  w->areay = ay;
  for (GioWindow* c = gioFirstWindow; c; c = c->next) {
    if (c->parent != w->id || !(c->flags & (GIO_WF_GRID_RELATIVE | GIO_WF_AREA_RELATIVE))) continue;
    // c->x and c->y are relative to the drawing area, or to the grid within it, so each such child
    // is placed anew from them.
    int x = c->x + w->areax, y = c->y + w->areay;
    if (c->flags & GIO_WF_GRID_RELATIVE) {
      x += w->gridx;
      y += w->gridy;
    }
    HostRect r{};
    // A client rectangle starts at 0, 0, so right and bottom serve as the width and height, and
    // the child keeps its size.
    hostClientRect(c->hwnd, &r);
    hostMoveWindow(c->hwnd, x, y, r.right, r.bottom, 1);
  }
  gioInvalidateCurrent();
  GioEvent ev{};
  ev.code = EV_MAIN_RESIZED;
  ev.source = EV_SRC_POINTER;
  ev.window = w;
  // For this event x and y carry the new client size, not a position.
  ev.x = width;
  ev.y = height;
  evPost(&ev);
  return 1;
}

void gioWindowProcReset() {
  // Must go through gioRepeatStop while repeatOwner is still known, so that the host's timer is
  // ended as well.
  if (repeatOwner) gioRepeatStop(repeatOwner);
  gioAltLatch = 0;
  gioHeldButton = -1;
  gioDoubleClick = 0;
  gioSizeSeen = 0;
  gioCaretShownCount = 0;
}

int64_t gioWindowProc(HostWnd wnd, uint32_t msg, uint64_t wparam, int64_t lparam) {
  GioWindow* w = gioWindowByHandle(wnd);
  // A handle without a window record is ignored entirely, so its destruction does not post a quit
  // either.
  if (!w) return 0;
  switch (msg) {
    case HOST_MSG_DESTROY: hostPostQuit(0); return 0;
    case HOST_MSG_SIZE: return procSize(w, lparam);
    case HOST_MSG_SETFOCUS:
    case HOST_MSG_KILLFOCUS: return procFocus(msg);
    case HOST_MSG_PAINT: gioLater.paint(wnd, 1); return 0;
    case HOST_MSG_CLOSE: gioLater.endRequest(0); return 0;  // the program leaves as its Leave command does
    case HOST_MSG_ERASEBKGND: return procErase(w, wparam);
    case HOST_MSG_KEYDOWN:
    // Both messages are handled alike, since gioKeyDown takes Alt from the host's modifiers and
    // the latch, not from the kind of message.
    case HOST_MSG_SYSKEYDOWN: {
      GioEvent ev{};
      gioKeyDown(&ev, static_cast<int>(wparam));
      return 0;
    }
    case HOST_MSG_CHAR: return procChar(w, wnd, wparam, lparam);
    case HOST_MSG_SYSCHAR: return procSysChar(w, wnd, wparam, lparam);
    case HOST_MSG_COMMAND: return procCommand(wnd, wparam);
    case HOST_MSG_TIMER: return procTimer(w, wnd, wparam);
    case HOST_MSG_HSCROLL:
    case HOST_MSG_VSCROLL: return procScroll(msg, wparam, lparam);
    case HOST_MSG_MOUSEMOVE:
    case HOST_MSG_LBUTTONDOWN:
    case HOST_MSG_LBUTTONUP:
    case HOST_MSG_LBUTTONDBLCLK:
    case HOST_MSG_RBUTTONDOWN:
    case HOST_MSG_RBUTTONUP:
    case HOST_MSG_RBUTTONDBLCLK:
    case HOST_MSG_MBUTTONDOWN:
    case HOST_MSG_MBUTTONUP:
    case HOST_MSG_MBUTTONDBLCLK: return procPointer(w, wnd, msg, wparam, lparam);
    case HOST_MSG_USER + 1: return 0;
    default: return 0;
  }
}
