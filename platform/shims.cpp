// The window layer's small shared services: command-bar bookkeeping, menu
// queries, the Alt+letter codes, the shared current point and text output.
// A GioMenu is the host's HostMenu; the command bar is the host's, built from
// the language library's menu 113 (none without a language library or in the
// terminal, where the frame's commands stay reachable by their keys).
#include "platform/shims.h"

#include "host/dialog.h"
#include "host/menu.h"
#include "platform/app.h"

#include <string>

MenuBarEntry menuBarTable[MENU_BAR_ENTRIES];
HostWnd menuBarWindow;
HostPoint gioCurPoint;

namespace {
// Scan codes (PC keyboard, set 1) of the letters A..Z.
const uint8_t altLetterScan[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23,  // A B C D E F G H I
    36, 37, 38, 50, 49, 24, 25, 16, 19,  // J K L M N O P Q R
    31, 20, 22, 47, 17, 45, 21, 44,      // S T U V W X Y Z
};
}  // namespace

enum { MENU_FRAME_RESOURCE = 113, MENU_TEXT_MAX = 255 };

int gioMenuBarCreate(HostWnd wnd, GioMenu menu) {
  MenuBarEntry* slot = nullptr;
  for (MenuBarEntry& e : menuBarTable)
    if (e.wnd == wnd) { slot = &e; break; }
  if (!slot)
    for (MenuBarEntry& e : menuBarTable)
      if (e.wnd == 0) { slot = &e; break; }
  if (slot) *slot = {menu, wnd};
  menuBarWindow = wnd;

  // The bar's own menu: the frame's soft keys from the language library.
  void* res = gioResInstance();
  if (!res || res == gioInstance() || !hostIsWindow(wnd)) return 1;
  HostMenuItem items[64];
  int n = hostResMenu(static_cast<const HostRes*>(res), MENU_FRAME_RESOURCE, items, 64);
  if (n < 0) return 1;
  HostWnd bar = hostCmdBarCreate(wnd, hostMenuFromItems(items, n));
  if (!bar) return 1;
  menuBarWindow = bar;

  // One drop-down button for each drop-down of the program menu, after the
  // bar's own buttons; its menu gets a copy of the program's drop-down.
  HostMenu* m = static_cast<HostMenu*>(menu);
  int base = hostCmdBarCount(bar);
  for (int i = 0; i < hostMenuCount(m); ++i) {
    char text[MENU_TEXT_MAX + 1];
    HostMenu* sub = nullptr;
    if (!hostMenuItem(m, i, nullptr, text, sizeof text, nullptr, &sub) || !sub) break;
    std::string clean;
    for (const char* p = text; *p; ++p)
      if (*p != '&') clean += *p;
    if (!hostCmdBarInsert(bar, base + i, clean.c_str())) break;
    gioMenuCopy(sub, hostCmdBarMenu(bar, base + i), text);
  }
  return 1;
}

GioMenu sysMenuBarOf(HostWnd wnd) {
  if (!wnd) return nullptr;
  for (const MenuBarEntry& e : menuBarTable)
    if (e.wnd == wnd) return e.menu;
  return nullptr;
}

void gioMenuBarReset() {
  for (MenuBarEntry& e : menuBarTable) e = {};
  menuBarWindow = 0;
}

namespace {
// The first item with command id, searched through the drop-downs too.
bool menuFindCommand(const HostMenu* menu, int id, char* text, size_t cap) {
  for (int i = 0; i < hostMenuCount(menu); ++i) {
    int cmd = 0;
    HostMenu* sub = nullptr;
    hostMenuItem(menu, i, &cmd, text, cap, nullptr, &sub);
    if (!sub && cmd == id) return true;
    if (sub && menuFindCommand(sub, id, text, cap)) return true;
  }
  return false;
}

HostMenu* menuCopyOf(const HostMenu* source) {
  HostMenu* copy = hostMenuCreate();
  if (!copy) return nullptr;
  for (int i = 0; i < hostMenuCount(source); ++i) {
    int id = 0, flags = 0;
    char text[MENU_TEXT_MAX + 1];
    HostMenu* sub = nullptr;
    hostMenuItem(source, i, &id, text, sizeof text, &flags, &sub);
    int ok;
    if (sub) {
      HostMenu* inner = menuCopyOf(sub);
      ok = inner && hostMenuAppendPopup(copy, inner, text);
      if (!ok) hostMenuDestroy(inner);
    } else {
      ok = hostMenuAppendItem(copy, id, text, flags);
    }
    if (!ok) {
      hostMenuDestroy(copy);
      return nullptr;
    }
  }
  return copy;
}
}  // namespace

int gioMenuItemText(GioMenu menu, int item, char* buffer, int size, int byPosition) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  const HostMenu* m = static_cast<const HostMenu*>(menu);
  if (!m || hostMenuCount(m) == 0) return 0;
  bool found = (byPosition & 1024) ? hostMenuItem(m, item, nullptr, buffer, static_cast<size_t>(size), nullptr, nullptr) != 0
                                   : menuFindCommand(m, item, buffer, static_cast<size_t>(size));
  if (!found) {
    buffer[0] = 0;
    return 0;
  }
  return static_cast<int>(std::char_traits<char>::length(buffer));
}

int gioMenuItemCount(GioMenu menu) {
  int n = hostMenuCount(static_cast<const HostMenu*>(menu));
  return n > 256 ? 256 : n;
}

int gioMenuCopy(GioMenu source, GioMenu target, const char* title) {
  if (!source || !target || !title) return 0;
  HostMenu* copy = menuCopyOf(static_cast<const HostMenu*>(source));
  if (!copy) return 0;
  if (!hostMenuAppendPopup(static_cast<HostMenu*>(target), copy, title)) {
    hostMenuDestroy(copy);
    return 0;
  }
  return 1;
}

int keyAltLetter(int c) {
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  else if (c < 'A' || c > 'Z') return c;
  return 256 + altLetterScan[c - 'A'];
}

int sysDlgIsChecked(void* dialog, int item) {
  return dialog ? hostDlgCheck(static_cast<const HostDlg*>(dialog), item) : 0;
}

int sysDlgSetCheck(void* dialog, int item, int state) {
  return dialog ? hostDlgSetCheck(static_cast<HostDlg*>(dialog), item, state != 0) : 0;
}

int gioMoveTo(HostDc* dc, int x, int y, HostPoint* old) {
  if (old) *old = gioCurPoint;
  gioCurPoint = {x, y};
  if (dc) hostMoveTo(dc, x, y, nullptr);
  return 1;
}

int gioLineTo(HostDc* dc, int x, int y) {
  if (!dc) return 0;
  hostMoveTo(dc, gioCurPoint.x, gioCurPoint.y, nullptr);
  int ok = hostLineTo(dc, x, y);
  if (ok) gioCurPoint = {x, y};
  return ok;
}

// A scroll-bar window's style bit is its visibility: the host's scroll-bar
// control shows or hides as a whole.
int gioScrollStyle(HostWnd wnd, int, int on) {
  if (!hostIsWindow(wnd)) return 0;
  hostShowWindow(wnd, on ? 1 : 0);
  return 1;
}

int gioTextOut(HostDc* dc, int x, int y, const char* text, int length) {
  if (!dc || !text || length < 0) return 0;
  return hostTextOut(dc, x, y, text, length);
}
