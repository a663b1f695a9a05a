// Menus, the command bar and its drop-downs. The bar is a top-level window of
// its own lying in a band that its owner keeps above its client area (the
// owner's band field), so the owner's client area and its children keep their
// sizes and only move down. A drop-down is a child of the owner lying over its
// other children; it holds the pointer capture while open, so a click outside
// it closes it.
#include "host/menu.h"

#include "host/internal.h"

#include <algorithm>
#include <cstring>
#include <new>

// One row or button. A non-null sub belongs to the menu that holds the entry: hostMenuDestroy
// frees it along with that menu.
struct HostMenuEntry {
  int id = 0;
  int flags = 0;
  std::string text;
  HostMenu* sub = nullptr;
};

struct HostMenu {
  std::vector<HostMenuEntry> items;
};

namespace {

const char* const CLASS_BAR = "korve-cmdbar";
const char* const CLASS_DROP = "korve-dropdown";
// BAR_HEIGHT is both the bar window's height and the band its owner gives up. ROW_HEIGHT serves
// the sizing, painting and hit test of a drop-down, so the three agree.
const int BAR_HEIGHT = 20, ROW_HEIGHT = 18, PAD = 6;

// One command bar. The record owns menu; dropMenu is only borrowed from somewhere in menu's tree,
// so the drop-down must be closed before that part of the tree is freed.
struct Bar {
  HostWnd wnd = 0, owner = 0;
  HostMenu* menu = nullptr;     // the buttons: one item of this menu each
  HostWnd drop = 0;             // the open drop-down
  HostMenu* dropMenu = nullptr; // what it shows
  int hot = -1;                 // row under the pointer in the drop-down
};
// Records are stored by value, so a Bar pointer or reference does not survive adding or erasing a
// bar.
std::vector<Bar> bars;

// The test for a non-zero handle matters because a record has wnd 0 while hostCmdBarCreate is
// still making its window.
Bar* barOf(HostWnd wnd) {
  for (Bar& b : bars)
    if (b.wnd == wnd && wnd) return &b;
  return nullptr;
}

// Every bar with no open drop-down has drop 0, so handle 0 must not match.
Bar* barOfDrop(HostWnd drop) {
  for (Bar& b : bars)
    if (b.drop == drop && drop) return &b;
  return nullptr;
}

// The label without its mnemonic marks.
std::string plainText(const std::string& s) {
  // Drops every '&', so "&File" gives "File" and a doubled "&&" leaves nothing.
  std::string out;
  for (char c : s)
    if (c != '&') out += c;
  return out;
}

// An estimate: bytes times the default font's average character width, not the sum of the real
// glyph widths.
int textWidth(const std::string& s) {
  HostFontMetrics m{};
  hostFontMetrics(hostDefaultFont(), &m);
  return static_cast<int>(s.size()) * m.avgCharWidth;
}

// Left edge and width of each button along the bar.
void buttonSpan(const Bar& b, int pos, int* x, int* w) {
  // Adds up the widths of the buttons before pos. With an average width of 6, "&File" takes 4 * 6
  // + 12 = 36 pixels, so the next button starts at 36. A pos past the end gives the end of the
  // last button and width 0. Painting and hit testing both use this, which keeps them in step.
  int at = 0;
  for (int i = 0; i < static_cast<int>(b.menu->items.size()); ++i) {
    int bw = textWidth(plainText(b.menu->items[i].text)) + 2 * PAD;
    if (i == pos) {
      *x = at;
      *w = bw;
      return;
    }
    at += bw;
  }
  *x = at;
  *w = 0;
}

// The fields are cleared before the window is destroyed, so a message that reaches dropProc during
// the destruction finds no bar and touches no menu. Does not free the menu shown, which still
// belongs to the bar.
void closeDrop(Bar& b) {
  HostWnd d = b.drop;
  b.drop = 0;
  b.dropMenu = nullptr;
  b.hot = -1;
  if (hostCapture() == d) hostReleaseCapture();
  if (d) hostDestroyWindow(d);
}

// Replaces whatever drop-down is open; a null menu just closes it. The window is a child of the
// owner at y 0, directly below the band. Three items give a height of 3 * 18 + 4 = 58: the rows
// plus 2 pixels above and below, matching the row offset in dropProc.
void openDrop(Bar& b, HostMenu* menu, int x) {
  closeDrop(b);
  if (!menu) return;
  int width = 0;
  for (auto& it : menu->items) width = std::max(width, textWidth(plainText(it.text)));
  width += 2 * PAD + 10;
  int height = static_cast<int>(menu->items.size()) * ROW_HEIGHT + 4;
  b.drop = hostCreateWindow(CLASS_DROP, "", HOST_WS_CHILD | HOST_WS_VISIBLE, x, 0, width, height, b.owner);
  // On failure closeDrop has already left the record in its closed state.
  if (!b.drop) return;
  b.dropMenu = menu;
  hostSetCapture(b.drop);
}

// The background mode is transparent so that the face or highlight already filled in stays visible
// around the glyphs.
void paintText(HostDc* dc, int x, int y, const std::string& s, HostColour ink) {
  hostSetBkMode(dc, HOST_BK_TRANSPARENT);
  hostSetTextColour(dc, ink);
  std::string t = plainText(s);
  hostTextOut(dc, x, y, t.data(), static_cast<int>(t.size()));
}

// Paints the buttons and turns a press into an open drop-down or a command. The bar may be unknown
// here while its window is being created; it is then painted without buttons.
int64_t barProc(HostWnd wnd, uint32_t msg, uint64_t wparam, int64_t lparam) {
  (void)wparam;
  Bar* b = barOf(wnd);
  if (msg == HOST_MSG_PAINT) {
    HostPaint ps{};
    if (!hostBeginPaint(wnd, &ps)) return 0;
    HostRect all{};
    hostClientRect(wnd, &all);
    HostBrush* face = hostCreateBrush(hostSysColour(HOST_COLOUR_BUTTON_FACE));
    HostBrush* shadow = hostCreateBrush(hostSysColour(HOST_COLOUR_BUTTON_SHADOW));
    hostFillRect(ps.dc, &all, face);
    HostRect line{all.left, all.bottom - 1, all.right, all.bottom};
    hostFillRect(ps.dc, &line, shadow);
    if (b)
      for (int i = 0; i < static_cast<int>(b->menu->items.size()); ++i) {
        int x = 0, w = 0;
        buttonSpan(*b, i, &x, &w);
        paintText(ps.dc, x + PAD, 2, b->menu->items[i].text, hostSysColour(HOST_COLOUR_BUTTON_TEXT));
      }
    hostDeleteBrush(face);
    hostDeleteBrush(shadow);
    hostEndPaint(wnd, &ps);
    return 0;
  }
  if (msg == HOST_MSG_LBUTTONDOWN && b) {
    int x = static_cast<int>(lparam & 0xFFFF);
    for (int i = 0; i < static_cast<int>(b->menu->items.size()); ++i) {
      int bx = 0, bw = 0;
      buttonSpan(*b, i, &bx, &bw);
      // The span is half open, so the pixel where two buttons meet belongs to the right one.
      if (x < bx || x >= bx + bw) continue;
      const HostMenuEntry& e = b->menu->items[i];
      if (e.sub) {
        openDrop(*b, e.sub, bx);
      } else {
        closeDrop(*b);
        // Posted, not sent, so the owner handles the command from its queue after this procedure
        // has returned. A grayed button closes the drop-down without a command.
        if (!(e.flags & HOST_MENU_GRAYED)) hostPostMessage(b->owner, HOST_MSG_COMMAND, static_cast<uint32_t>(e.id), 0);
      }
      return 0;
    }
    // A press to the right of the last button only closes what is open.
    closeDrop(*b);
  }
  return 0;
}

// Paints the rows and tracks the pointer. As the window holds the capture, presses and releases
// outside it arrive here too. The release that follows the press on the bar lies above the window,
// gives row -1 and leaves the drop-down open; a release on a row chooses it.
int64_t dropProc(HostWnd wnd, uint32_t msg, uint64_t wparam, int64_t lparam) {
  (void)wparam;
  Bar* b = barOfDrop(wnd);
  if (msg == HOST_MSG_PAINT) {
    HostPaint ps{};
    if (!hostBeginPaint(wnd, &ps)) return 0;
    HostRect all{};
    hostClientRect(wnd, &all);
    HostBrush* face = hostCreateBrush(hostSysColour(HOST_COLOUR_WINDOW));
    HostBrush* hi = hostCreateBrush(hostSysColour(HOST_COLOUR_HIGHLIGHT));
    HostBrush* shadow = hostCreateBrush(hostSysColour(HOST_COLOUR_BUTTON_SHADOW));
    hostFillRect(ps.dc, &all, face);
    hostFrameRect(ps.dc, &all, shadow);
    if (b && b->dropMenu)
      for (int i = 0; i < static_cast<int>(b->dropMenu->items.size()); ++i) {
        const HostMenuEntry& e = b->dropMenu->items[i];
        int y = 2 + i * ROW_HEIGHT;
        HostColour ink = hostSysColour(HOST_COLOUR_WINDOW_TEXT);
        if (i == b->hot) {
          HostRect r{1, y, all.right - 1, y + ROW_HEIGHT};
          hostFillRect(ps.dc, &r, hi);
          ink = hostSysColour(HOST_COLOUR_HIGHLIGHT_TEXT);
        }
        // Comes after the highlight choice so that a grayed row keeps its gray ink even under the
        // pointer.
        if (e.flags & HOST_MENU_GRAYED) ink = hostSysColour(HOST_COLOUR_BUTTON_SHADOW);
        paintText(ps.dc, PAD, y + 1, e.text, ink);
        if (e.sub) paintText(ps.dc, all.right - PAD - 8, y + 1, ">", ink);
      }
    hostDeleteBrush(face);
    hostDeleteBrush(hi);
    hostDeleteBrush(shadow);
    hostEndPaint(wnd, &ps);
    return 0;
  }
  if (!b || !b->dropMenu) return 0;
  if (msg != HOST_MSG_LBUTTONUP && msg != HOST_MSG_LBUTTONDOWN && msg != HOST_MSG_MOUSEMOVE) return 0;
  // Positions are signed 16-bit halves: with the capture held, a pointer left of or above the
  // window gives negative values, such as 0xFFFB for -5.
  int x = static_cast<int16_t>(lparam & 0xFFFF), y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
  HostRect all{};
  hostClientRect(wnd, &all);
  bool inside = x >= 0 && y >= 0 && x < all.right && y < all.bottom;
  // With 18-pixel rows, y 2 to 19 is row 0 and y 20 starts row 1. The two pixels above also give
  // row 0, since the division rounds toward zero. The two below the last row give an index equal
  // to the item count, which the next test turns into -1.
  int row = inside ? (y - 2) / ROW_HEIGHT : -1;
  if (row >= static_cast<int>(b->dropMenu->items.size())) row = -1;
  if (msg == HOST_MSG_MOUSEMOVE) {
    // Repaints only when the row changes, not on each pointer move.
    if (row != b->hot) {
      b->hot = row;
      hostInvalidate(wnd, nullptr, 0);
    }
    return 0;
  }
  if (msg == HOST_MSG_LBUTTONDOWN) {
    if (!inside) {
      // A press outside: the drop-down closes; a press on the bar goes on to it.
      HostPoint p{x, y};
      // Converted while the drop-down still exists. It must be closed before hostWindowAt looks up
      // the point, and the press is then repacked in the bar's own coordinates.
      hostClientToScreen(wnd, &p);
      HostWnd barWnd = b->wnd;
      closeDrop(*b);
      if (hostWindowAt(p.x, p.y) == barWnd) {
        hostScreenToClient(barWnd, &p);
        hostSendMessage(barWnd, HOST_MSG_LBUTTONDOWN, HOST_MK_LBUTTON, (p.x & 0xFFFF) | (static_cast<int64_t>(p.y & 0xFFFF) << 16));
      }
    }
    return 0;
  }
  // Release on a row chooses it.
  if (row < 0) return 0;
  const HostMenuEntry& e = b->dropMenu->items[row];
  if (e.flags & HOST_MENU_GRAYED) return 0;
  if (e.sub) {
    // The submenu takes the place of this drop-down at the same left edge. Its position is read
    // first, because openDrop destroys this window, and is turned from screen into owner client
    // coordinates.
    HostRect wr{};
    hostWindowRect(wnd, &wr);
    HostPoint o{0, 0};
    hostClientToScreen(b->owner, &o);
    openDrop(*b, e.sub, wr.left - o.x);
    return 0;
  }
  // Copied first so that the post does not depend on the entry or the record once the window is
  // gone.
  int id = e.id;
  HostWnd owner = b->owner;
  closeDrop(*b);
  hostPostMessage(owner, HOST_MSG_COMMAND, static_cast<uint32_t>(id), 0);
  return 0;
}

// Looks in the class table itself instead of keeping a flag, so the classes are registered again
// if the table has been emptied.
int ensureClasses() {
  int have = 0;
  for (auto& c : hostS.classes)
    if (c.name == CLASS_BAR || c.name == CLASS_DROP) ++have;
  if (have == 2) return 1;
  hostRegisterClass(CLASS_BAR, 0, barProc, hostSysColour(HOST_COLOUR_BUTTON_FACE));
  hostRegisterClass(CLASS_DROP, 0, dropProc, hostSysColour(HOST_COLOUR_WINDOW));
  return 1;
}

// The framebuffer follows the first top-level window only.
bool isMainTop(HostWnd wnd) {
  // Windows are stored in handle order, so the first live one without a parent decides the answer.
  for (auto& w : hostS.windows)
    if (w.alive && w.parent == 0) return w.id == wnd;
  return false;
}

// Cuts by bytes and always terminates: "File" with cap 4 becomes "Fil". A null out or cap 0 writes
// nothing.
void copyText(const std::string& s, char* out, size_t cap) {
  if (!out || cap == 0) return;
  size_t n = std::min(s.size(), cap - 1);
  std::memcpy(out, s.data(), n);
  out[n] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Menus

HostMenu* hostMenuCreate() { return new (std::nothrow) HostMenu; }

// Frees the whole tree below menu, so a submenu may hang in one place only and must not be freed
// separately once appended.
void hostMenuDestroy(HostMenu* menu) {
  if (!menu) return;
  for (auto& it : menu->items) hostMenuDestroy(it.sub);
  delete menu;
}

// The menu takes over sub only when this returns 1; after a 0 the caller still owns it and the
// menu is unchanged.
static int menuAppend(HostMenu* menu, int id, const char* text, int flags, HostMenu* sub) {
  if (!menu || !text || menu->items.size() >= HOST_MENU_MAX_ITEMS) return 0;
  try {
    HostMenuEntry e;
    e.id = id;
    e.flags = flags;
    e.text = text;
    e.sub = sub;
    menu->items.push_back(std::move(e));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int hostMenuAppendItem(HostMenu* menu, int id, const char* text, int flags) {
  return menuAppend(menu, id, text, flags & HOST_MENU_GRAYED, nullptr);
}

// A menu appended to itself would make hostMenuDestroy recurse without end.
int hostMenuAppendPopup(HostMenu* menu, HostMenu* sub, const char* text) {
  if (!sub || sub == menu) return 0;
  return menuAppend(menu, HOST_MENU_POPUP, text, 0, sub);
}

int hostMenuCount(const HostMenu* menu) { return menu ? static_cast<int>(menu->items.size()) : 0; }

// Each output may be null. The submenu returned is lent and still belongs to menu.
int hostMenuItem(const HostMenu* menu, int pos, int* id, char* text, size_t cap, int* flags, HostMenu** sub) {
  if (!menu || pos < 0 || pos >= static_cast<int>(menu->items.size())) return 0;
  const HostMenuEntry& e = menu->items[pos];
  if (id) *id = e.id;
  copyText(e.text, text, cap);
  if (flags) *flags = e.flags;
  if (sub) *sub = e.sub;
  return 1;
}

// Builds a tree from a flat list in which level gives the depth. For File (popup, 0), Open (1),
// Edit (popup, 0), the stack goes from root to root, File; Open lands in File; Edit cuts the stack
// back to root and then pushes itself. The caller owns the result; any failure frees everything
// built so far.
HostMenu* hostMenuFromItems(const HostMenuItem* items, int n) {
  if (!items || n < 0) return nullptr;
  HostMenu* root = hostMenuCreate();
  if (!root) return nullptr;
  // The open menus by level: stack[k] receives the items of level k.
  std::vector<HostMenu*> stack{root};
  for (int i = 0; i < n; ++i) {
    const HostMenuItem& it = items[i];
    // An item may go one level deeper only directly after a popup, so level 1 after a plain level
    // 0 item is refused.
    if (it.level < 0 || it.level >= static_cast<int>(stack.size())) {
      hostMenuDestroy(root);
      return nullptr;
    }
    stack.resize(static_cast<size_t>(it.level) + 1);
    HostMenu* into = stack.back();
    if (it.id == HOST_MENU_POPUP) {
      HostMenu* sub = hostMenuCreate();
      if (!sub || !hostMenuAppendPopup(into, sub, it.text)) {
        // This submenu is not attached yet, so destroying root would not reach it.
        hostMenuDestroy(sub);
        hostMenuDestroy(root);
        return nullptr;
      }
      stack.push_back(sub);
    } else if (!hostMenuAppendItem(into, it.id, it.text, 0)) {
      hostMenuDestroy(root);
      return nullptr;
    }
  }
  return root;
}

// ---------------------------------------------------------------------------
// Command bars

int hostCmdBarHeight() { return BAR_HEIGHT; }

// Keeps the bar over the band of its owner after the owner's size changed.
void hostCmdBarFollow(HostWnd owner) {
  for (Bar& b : bars)
    if (b.owner == owner) {
      HostWindow* o = hostWin(owner);
      if (o) hostMoveWindow(b.wnd, 0, 0, o->width, BAR_HEIGHT, 1);
    }
}

// Matches the bar's own window as well as its owner. Each hit removes a record, so the restarts
// come to an end; the index wraps from its largest value to 0 at the next increment.
void hostCmdBarOwnerGone(HostWnd owner) {
  for (size_t i = 0; i < bars.size(); ++i)
    if (bars[i].owner == owner || bars[i].wnd == owner) {
      hostCmdBarDestroy(bars[i].wnd);
      i = static_cast<size_t>(-1);  // the list changed: start again
    }
}

// Frees the menus and records only; the windows and the owners' bands are left as they are.
void hostCmdBarsReset() {
  for (Bar& b : bars) hostMenuDestroy(b.menu);
  bars.clear();
}

// Takes over menu in every case: when no bar can be made, the menu is freed here and 0 is
// returned. The owner must be a live top-level window, and a bar it already has is replaced.
HostWnd hostCmdBarCreate(HostWnd owner, HostMenu* menu) {
  HostWindow* o = hostWin(owner);
  if (!menu) return 0;
  if (!o || o->parent || hostBackend() == HOST_BACKEND_TERMINAL || hostBackend() == HOST_BACKEND_NONE) {
    hostMenuDestroy(menu);
    return 0;
  }
  if (HostWnd old = hostCmdBarOf(owner)) hostCmdBarDestroy(old);
  ensureClasses();
  try {
    bars.push_back(Bar{});
  } catch (const std::bad_alloc&) {
    hostMenuDestroy(menu);
    return 0;
  }
  bars.back().owner = owner;
  bars.back().menu = menu;
  // The owner makes room: its client area moves down by the band.
  o->band = BAR_HEIGHT;
  // The client area keeps its size, so the framebuffer grows instead: 240 x 300 becomes 240 x 320.
  if (isMainTop(owner)) hostFramebufferResize(o->width, o->height + BAR_HEIGHT);
  hostInvalidate(owner, nullptr, 1);
  // Made hidden and then shown by hand: a bar never takes the focus.
  HostWnd wnd = hostCreateWindow(CLASS_BAR, "", 0, 0, 0, o->width, BAR_HEIGHT, 0);
  if (!wnd) {
    hostMenuDestroy(menu);
    bars.pop_back();
    // The owner is looked up again because creating a window can grow the window table and move
    // its entries.
    if ((o = hostWin(owner)) != nullptr) o->band = 0;
    return 0;
  }
  bars.back().wnd = wnd;
  hostWin(wnd)->visible = 1;
  hostInvalidate(wnd, nullptr, 1);
  return wnd;
}

// The drop-down closes first, as it shows part of the menu freed below. The record is erased
// before the bar's window is destroyed, so a nested hostCmdBarOwnerGone would no longer find it.
// The owner may already be dead; its band is then skipped.
int hostCmdBarDestroy(HostWnd bar) {
  for (size_t i = 0; i < bars.size(); ++i) {
    if (bars[i].wnd != bar) continue;
    closeDrop(bars[i]);
    Bar b = bars[i];
    bars.erase(bars.begin() + static_cast<long>(i));
    hostMenuDestroy(b.menu);
    if (HostWindow* o = hostWin(b.owner)) {
      o->band = 0;
      if (isMainTop(b.owner)) hostFramebufferResize(o->width, o->height);
      hostInvalidate(b.owner, nullptr, 1);
    }
    hostDestroyWindow(b.wnd);
    return 1;
  }
  return 0;
}

HostWnd hostCmdBarOf(HostWnd owner) {
  for (Bar& b : bars)
    if (b.owner == owner && owner) return b.wnd;
  return 0;
}

int hostCmdBarCount(HostWnd bar) {
  Bar* b = barOf(bar);
  return b ? hostMenuCount(b->menu) : 0;
}

// Adds a button with an empty submenu, which the caller can fill through hostCmdBarMenu. pos is
// clamped: with three buttons, -1 inserts at 0 and 99 at 3.
int hostCmdBarInsert(HostWnd bar, int pos, const char* text) {
  Bar* b = barOf(bar);
  if (!b || !text || b->menu->items.size() >= HOST_MENU_MAX_ITEMS) return 0;
  HostMenu* sub = hostMenuCreate();
  if (!sub) return 0;
  size_t at = pos < 0 ? 0 : std::min(static_cast<size_t>(pos), b->menu->items.size());
  try {
    HostMenuEntry e;
    e.id = HOST_MENU_POPUP;
    e.text = text;
    e.sub = sub;
    b->menu->items.insert(b->menu->items.begin() + static_cast<long>(at), std::move(e));
  } catch (const std::bad_alloc&) {
    hostMenuDestroy(sub);
    return 0;
  }
  hostInvalidate(bar, nullptr, 1);
  return 1;
}

int hostCmdBarRemove(HostWnd bar, int pos) {
  Bar* b = barOf(bar);
  if (!b || pos < 0 || pos >= static_cast<int>(b->menu->items.size())) return 0;
  // The open drop-down may be showing the submenu about to be freed.
  closeDrop(*b);
  hostMenuDestroy(b->menu->items[pos].sub);
  b->menu->items.erase(b->menu->items.begin() + pos);
  hostInvalidate(bar, nullptr, 1);
  return 1;
}

int hostCmdBarText(HostWnd bar, int pos, char* text, size_t cap) {
  Bar* b = barOf(bar);
  return b ? hostMenuItem(b->menu, pos, nullptr, text, cap, nullptr, nullptr) : 0;
}

// The menu is lent and stays the bar's. Null for an unknown bar, a position out of range or a
// button without a submenu.
HostMenu* hostCmdBarMenu(HostWnd bar, int pos) {
  Bar* b = barOf(bar);
  HostMenu* sub = nullptr;
  if (!b || !hostMenuItem(b->menu, pos, nullptr, nullptr, 0, nullptr, &sub)) return nullptr;
  return sub;
}
