// Small window-system services the rest of the layer shares: the command bar
// of a window and the program menu it was built from, menu-item queries,
// dialog check boxes, the Alt+letter key codes, a current drawing point and
// text output. The current point is one for all windows.
#pragma once
#include <cstdint>

#include "host/host.h"

// A program menu as the host knows it (opaque; 0 none).
typedef void* GioMenu;

struct MenuBarEntry {
  GioMenu menu;   // the program menu the command bar was built from
  HostWnd wnd;    // the window owning the command bar; 0 marks a free entry
};
enum { MENU_BAR_ENTRIES = 5 };
extern MenuBarEntry menuBarTable[MENU_BAR_ENTRIES];
extern HostWnd menuBarWindow;
extern HostPoint gioCurPoint;

int gioMenuBarCreate(HostWnd wnd, GioMenu menu);
GioMenu sysMenuBarOf(HostWnd wnd);
int gioMenuItemText(GioMenu menu, int item, char* buffer, int size, int byPosition);
int gioMenuItemCount(GioMenu menu);
int gioMenuCopy(GioMenu source, GioMenu target, const char* title);
int keyAltLetter(int c);
int sysDlgIsChecked(void* dialog, int item);
int sysDlgSetCheck(void* dialog, int item, int state);
int gioMoveTo(HostDc* dc, int x, int y, HostPoint* old);
int gioLineTo(HostDc* dc, int x, int y);
int gioScrollStyle(HostWnd wnd, int orientation, int on);
int gioTextOut(HostDc* dc, int x, int y, const char* text, int length);

// Forgets every recorded command bar (display reset).
void gioMenuBarReset();
