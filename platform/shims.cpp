// The window layer's small shared services: command-bar bookkeeping, menu
// queries, the Alt+letter codes, the shared current point and text output.
// The host has no menus, command bars or dialogs yet (see HOST_NEEDS.md):
// those calls record what they can and answer that nothing is there.
#include "platform/shims.h"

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

int gioMenuBarCreate(HostWnd wnd, GioMenu menu) {
  MenuBarEntry* slot = nullptr;
  for (MenuBarEntry& e : menuBarTable)
    if (e.wnd == wnd) { slot = &e; break; }
  if (!slot)
    for (MenuBarEntry& e : menuBarTable)
      if (e.wnd == 0) { slot = &e; break; }
  if (slot) *slot = {menu, wnd};
  // The command bar itself would be built here from the window's menu; the
  // host offers no command bar, so the window keeps its plain client area.
  menuBarWindow = wnd;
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

int gioMenuItemText(GioMenu menu, int, char* buffer, int size, int) {
  if (buffer && size > 0) buffer[0] = 0;
  (void)menu;
  return 0;
}

int gioMenuItemCount(GioMenu) { return 0; }

int gioMenuCopy(GioMenu, GioMenu, const char*) { return 0; }

int keyAltLetter(int c) {
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  else if (c < 'A' || c > 'Z') return c;
  return 256 + altLetterScan[c - 'A'];
}

int sysDlgIsChecked(void*, int) { return 0; }

int sysDlgSetCheck(void*, int, int) { return 1; }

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

// The host has no scroll-bar style bits: the bar's window is shown or hidden.
int gioScrollStyle(HostWnd wnd, int, int on) {
  if (!hostIsWindow(wnd)) return 0;
  hostShowWindow(wnd, on ? 1 : 0);
  return 1;
}

int gioTextOut(HostDc* dc, int x, int y, const char* text, int length) {
  if (!dc || !text || length < 0) return 0;
  return hostTextOut(dc, x, y, text, length);
}
