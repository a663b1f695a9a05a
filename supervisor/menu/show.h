// Menu trees on the screen: the frame's menu bar (drop-downs of the host's
// command bar) and the toolbar (a docked strip of picture buttons). A choice
// in either reaches the program as the item's key code, so readers of keys
// need no knowledge of menus. Both keep references to items that resolve to
// nothing once the item or its menu is freed: a stale choice delivers nothing.
// The terminal shows neither; their calls still succeed there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "supervisor/menu/mnu.h"

struct GioEvent;
struct GioWindow;
struct GioImage;

// ---- The frame's menu bar ----------------------------------------------------

// With a menu: shows its tree as the frame's menu bar (1, or 0 when it cannot
// be built). With none: takes the shown tree off and puts the placeholder bar
// back (1).
int gioMenuOpen(MnuMenu* menu, int userMode, int lang);
// Takes the shown tree off without the placeholder, which is destroyed: the
// frame has no menu bar then.
void gioMenuReset();
void gioMenuClose(MnuMenu* menu, int keepBar);
// The window procedure's translation of a menu command: the item's current
// key code, the menu as the event's window, the item as the menu's last
// choice. 1 when the event was changed (a stale command becomes KEY_NONE).
int gioMenuEvent(GioEvent* ev, HostWnd wnd);
// The tree shown as the frame's menu bar, or null.
MnuMenu* gioMenuShown();
// Forgets every bar and the placeholder (display reset, tests).
void gioMenuFreeAll();

// ---- The toolbar -------------------------------------------------------------

struct GioToolbarButton {
  int right;               // in the right-hand group
  GioImage* image;         // one reference, released with the button
  int width, height;       // of the image
  int border;
  int x1, y1, x2, y2;      // the image's rectangle in the toolbar window
  int pressed;
  uint16_t key;
  int userMode, lang;
  int item;                // the item's index when the toolbar was built
  int32_t light, dark;     // colour indexes of the edges
  MnuRef ref;              // the item
  std::string lineHelp;
};

struct GioToolbar {
  int window = -1;
  int width = 0, height = 0;
  int margin = 1;
  int hspace = 2, vspace = 2;
  int gap = 4;
  int32_t frameColour = 15, background = -1, light = -2, dark = -3;
  int cellWidth = 0, cellHeight = 0;
  std::vector<GioToolbarButton> left, right;
  GioToolbarButton* pressed = nullptr;
  int visible = 0;
  MnuRef menu;             // the tree shown
  int side = 0;            // MNU_TOOLBAR_POS & 3
};

extern GioToolbar* gioToolbar;  // the one record, null until first shown

// With a menu: builds the toolbar of its tree and shows it (1; 0 when the
// record cannot be made). With none: hides it (1; 0 when there is none).
int gioToolbarOpen(MnuMenu* menu, int userMode, int lang);
void gioToolbarCloseAll();
// The window layer's size call for the toolbar window.
int gioToolbarSize(GioWindow* w, int width, int height, int flags, int* outw, int* outh);
// Lays the buttons out for the space offered on a side; the size taken.
void gioToolbarLayout(GioToolbar* tb, int side, int width, int height, int apply, int* outw, int* outh);
// The toolbar window's event routine: 1 lets the event go on, 0 swallows it.
int gioToolbarEvent(GioEvent* ev, void* toolbar);
void gioToolbarPaint(GioToolbar* tb);
void gioToolbarButtonDraw(GioToolbar* tb, GioToolbarButton* b);

// The image of a name from a numbered bitmap library, with one new reference
// for the caller, or null (fallback: none, so no button appears).
extern GioImage* (*gioToolbarImage)(int library, const char* name);
void gioToolbarImageReset();

// Puts the menu bar's command translation, the toolbar's size call and the
// menu of an input event into the lower layers' upcall tables.
void mnuShowInstall();
