// Mouse tracking regions: rectangles of the screen (cells or pixels) with a
// callback. A press inside a region makes it active; it then gets the drag
// and the release, and every other key is swallowed until the release.
#pragma once

struct GioEvent;

// Reasons a callback is offered an event (its mask says which it wants).
enum : int {
  MTRACK_PRESS = 1,    // pressed inside
  MTRACK_LEFT = 2,     // left the region, or released outside
  MTRACK_AGAIN = 4,    // pressed or dragged inside again
  MTRACK_RELEASE = 8,  // released inside
};

typedef int (*MtrackCallback)(void* data, GioEvent* ev, int reason);

struct MouseRegion {
  MouseRegion* next;
  MtrackCallback callback;
  void* data;
  int pixels;  // 1 pixels (x, y), 0 cells (column, row)
  int top, left, bottom, right;
  int mask;
};

// The pointer grab: a token (non-zero) or 0 when refused, and its release
// (the cell layer's gioMouseGrab and gioMouseRelease).
extern int (*mtrackGrab)();
extern void (*mtrackUngrab)(int token);

extern MouseRegion* mtrackList;
extern MouseRegion* mtrackActive;
extern int mtrackGrabToken;

int mtrackAddPixels(MtrackCallback cb, void* data, int mask, int top, int left, int bottom, int right);
int mtrackAddCells(MtrackCallback cb, void* data, int mask, int row, int col, int width, int height);
int mtrackRemove(MtrackCallback cb, void* data);
int mtrackHit(GioEvent* ev);
// Frees every region and releases the grab (program end, tests).
void mtrackReset();
