// Menus and the command bar of a window. A menu is a list of command items
// (id, text, greyed) and drop-downs (a sub-menu under a text). A command bar
// shows a row of buttons in a band above its owner's client area (window and
// headless backends; the terminal shows none) and opens their drop-downs; a
// chosen command reaches the owner as HOST_MSG_COMMAND (wparam = id).
#pragma once
#include <cstddef>

#include "host/dialog.h"
#include "host/host.h"

struct HostMenu;

enum { HOST_MENU_GRAYED = 0x01 };
enum { HOST_MENU_MAX_ITEMS = 256 };  // items a menu takes

HostMenu* hostMenuCreate();
// Destroys the menu with every drop-down under it.
void hostMenuDestroy(HostMenu* menu);
// 1, 0 when the menu is full, the text missing or no memory.
int hostMenuAppendItem(HostMenu* menu, int id, const char* text, int flags);
// Appends a drop-down; the menu takes sub over (destroyed with it). 1, 0 on
// failure (sub is then left to the caller).
int hostMenuAppendPopup(HostMenu* menu, HostMenu* sub, const char* text);
int hostMenuCount(const HostMenu* menu);
// The item at pos: 1 with its command id (HOST_MENU_POPUP for a drop-down),
// text (at most cap - 1 bytes and a zero), flags and sub-menu; 0 past the
// last item. Any out-argument may be none.
int hostMenuItem(const HostMenu* menu, int pos, int* id, char* text, size_t cap, int* flags, HostMenu** sub);
// A menu built from a resource's item list (levels as hostResMenu gives them);
// none on a broken level sequence or no memory.
HostMenu* hostMenuFromItems(const HostMenuItem* items, int n);

// Creates the command bar of a top-level window from a menu (taken over):
// each item of the menu becomes a button; a drop-down opens its items, a
// command item sends its command. A second bar of the same owner replaces the
// first. The bar's window, or 0 (terminal backend, no such window, no memory:
// the menu is destroyed then).
HostWnd hostCmdBarCreate(HostWnd owner, HostMenu* menu);
int hostCmdBarDestroy(HostWnd bar);
HostWnd hostCmdBarOf(HostWnd owner);
int hostCmdBarCount(HostWnd bar);
// Inserts a drop-down button with an empty menu before pos (past the end:
// appended); 1, 0 on failure.
int hostCmdBarInsert(HostWnd bar, int pos, const char* text);
int hostCmdBarRemove(HostWnd bar, int pos);
// The button's label (1), 0 past the last button.
int hostCmdBarText(HostWnd bar, int pos, char* text, size_t cap);
// The drop-down menu of a button (owned by the bar), none past the last.
HostMenu* hostCmdBarMenu(HostWnd bar, int pos);
// Height of the band a command bar takes above its owner's client area.
int hostCmdBarHeight();
