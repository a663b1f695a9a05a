// Scroll bars over cells of the main character window: a child window per
// bar, its range and position, the bar's scroll messages turned into events,
// and a stack of levels so a popup's bars replace the ones underneath.
// Every operation accepts none for the bar; without a mouse there are no bars.
#pragma once
#include <cstdint>

struct GioWindow;

struct GioScrollBar {
  int32_t window;      // gio window id of the bar
  int32_t horizontal;
  int32_t flags;       // SB_DISABLED, SB_HIDDEN, SB_DRAWN
  int32_t level;
  int32_t position, maximum;
  int32_t page;        // the part of the range one view shows (0: not given)
  int32_t trackpos;
  int32_t colour;      // stored only
  int32_t user;        // -1 none
  // Pixel boxes (x, y, width, height) of the first arrow, the track and the
  // second arrow, and the bar's total size.
  int32_t arrow1[4], track[4], arrow2[4];
  int32_t width, height;
  GioScrollBar* next;  // newer to older
  GioScrollBar* prev;
};

enum : int32_t { SB_DISABLED = 0x01, SB_HIDDEN = 0x02, SB_DRAWN = 0x04 };

// The description of a bar to make.
struct ScrollBarPlace {
  int32_t horizontal;
  int32_t length;      // cells
  int32_t row, col;    // first cell, 1-based
  int32_t id;          // -1 where given
  int32_t position, maximum;
  int32_t colour;
};

// The two screen scroll bars that pan the main window (made at first-time
// initialisation when the screen is larger than the work area).
extern GioScrollBar* sbScreenH;
extern GioScrollBar* sbScreenV;
extern GioScrollBar* sbHead;  // newest bar
extern GioScrollBar* sbTail;  // oldest bar
extern int sbLevel;
extern int sbHookValue;
// The display-updates setting of the supervisor (fallback: on).
extern int (*sbDisplayOn)();

GioScrollBar* sbInit(const ScrollBarPlace* desc);
void sbFree(GioScrollBar* bar);
GioScrollBar* sbSetPos(GioScrollBar* bar, int position, int maximum);
// The part of the range that one view shows (print preview's page; not
// below 0). The bar keeps it for its owner.
GioScrollBar* sbSetPage(GioScrollBar* bar, int page);
int sbGetTrackPos(const GioScrollBar* bar);
void sbShow(GioScrollBar* bar);
void sbHide(GioScrollBar* bar);
void sbUnDraw(GioScrollBar* bar);
void sbPush();
void sbPop();
// Hide the bars of the current level, and show again those of them that are
// drawn (when display updates are on), without changing the level.
void sbHideLevel();
void sbShowLevel();
void sbDisable(GioScrollBar* bar);
void sbEnable(GioScrollBar* bar);
void sbSetUser(GioScrollBar* bar, int value);
int sbSetHook(int value);
// The bar's event hook: a scroll message of the bar becomes a scroll event
// (0xD050..0xD05B) naming the bar; answers 0 when the event is to be dropped.
int sbEventHook(struct GioEvent* ev, void* hookdata);
// The size query of a bar's window: the bar's total pixel size.
int sbLayout(GioWindow* w, int width, int height, int flags, int* outw, int* outh);
// Frees every bar and sets the level to 0 (display close, tests).
void sbFreeAll();
