// Mouse tracking regions: one list, newest first, so the region added last
// wins where regions overlap. The active region keeps the pointer grabbed
// from the press to the release.
#include "supervisor/base/mtrack.h"

#include "core/mem.h"
#include "platform/event.h"
#include "platform/scr.h"

// Turns mouse events into callback offers for registered screen rectangles. The add functions push
// regions on the list, and mtrackHit walks it for a press, takes the pointer grab and remembers
// the region as active until the release. List, active region and grab token are shared state, so
// removal and reset must keep them in step. mtrackHit answers 1 when tracking took the event, even
// if a callback left its code in place.
MouseRegion* mtrackList;
MouseRegion* mtrackActive;
int mtrackGrabToken;

namespace {
void ungrabCells(int token) { gioMouseRelease(token); }

int add(MtrackCallback cb, void* data, int mask, int pixels, int top, int left, int bottom, int right) {
  MouseRegion* r = static_cast<MouseRegion*>(memAllocZero(sizeof(MouseRegion)));
  if (!r) return 0;
  *r = MouseRegion{mtrackList, cb, data, pixels, top, left, bottom, right, mask};
  mtrackList = r;
  return 1;
}

int contains(const MouseRegion* r, const GioEvent* ev) {
  int v = r->pixels ? ev->y : ev->row;
  int h = r->pixels ? ev->x : ev->col;
  return v >= r->top && v <= r->bottom && h >= r->left && h <= r->right;
}

// Offers the event for a reason: the callback's answer, or 0 when the region
// does not want that reason; 0 swallows the event.
int offer(MouseRegion* r, GioEvent* ev, int reason) {
  // A missing callback counts as the answer 0, so such a region still swallows the event.
  int result = (r->mask & reason) && r->callback ? r->callback(r->data, ev, reason) : 0;
  if (result == 0) ev->code = KEY_NONE;
  return result;
}

void ungrab() {
  if (mtrackGrabToken) mtrackUngrab(mtrackGrabToken);
  mtrackGrabToken = 0;
}
}  // namespace

int (*mtrackGrab)() = gioMouseGrab;
void (*mtrackUngrab)(int token) = ungrabCells;

int mtrackAddPixels(MtrackCallback cb, void* data, int mask, int top, int left, int bottom, int right) {
  return add(cb, data, mask, 1, top, left, bottom, right);
}

int mtrackAddCells(MtrackCallback cb, void* data, int mask, int row, int col, int width, int height) {
  // Bounds are inclusive: row 5 with height 3 gives bottom 7. A width or height of 0 puts the end
  // before the start, so the region never matches.
  return add(cb, data, mask, 0, row, col, row + height - 1, col + width - 1);
}

int mtrackRemove(MtrackCallback cb, void* data) {
  // p points at the link itself, so the head and inner regions are unlinked alike. Only the newest
  // match goes; duplicates need one call each.
  for (MouseRegion** p = &mtrackList; *p; p = &(*p)->next) {
    MouseRegion* r = *p;
    if (r->callback != cb || r->data != data) continue;
    // Cleared before the free, or the next event would be offered to a freed region.
    if (mtrackActive == r) mtrackActive = nullptr;
    *p = r->next;
    memFree(&r);
    return 1;
  }
  return 0;
}

int mtrackHit(GioEvent* ev) {
  int code = ev->code;
  if (code == 0xF204 || code == 0xF20C) {
    ungrab();
    if (!mtrackActive) return 0;
    // MTRACK_LEFT is the fallback when the release is unwanted or answered with 0; by then the
    // event's code is already KEY_NONE.
    if (offer(mtrackActive, ev, MTRACK_RELEASE) == 0) offer(mtrackActive, ev, MTRACK_LEFT);
    mtrackActive = nullptr;
    return 1;
  }
  if (code == 0xF21F && !mtrackGrabToken) return 0;
  if (code == 0xF200 || code == 0xF210 || code == 0xF21F) {
    if (mtrackActive) {
      if (contains(mtrackActive, ev)) {
        offer(mtrackActive, ev, MTRACK_AGAIN);
        return 1;
      }
      // The search below goes on with the local code, since this offer may have cleared the one in
      // the event. The grab stays held for the next region.
      offer(mtrackActive, ev, MTRACK_LEFT);
      mtrackActive = nullptr;
    }
    for (MouseRegion* r = mtrackList; r; r = r->next) {
      if (!contains(r, ev)) continue;
      if (!mtrackGrabToken) mtrackGrabToken = mtrackGrab();
      if (mtrackGrabToken) {
        offer(r, ev, MTRACK_PRESS);
        mtrackActive = r;
        return 1;
      }
      // A refused grab ends the search; with no token the event goes back to the caller untouched.
      break;
    }
  }
  if (mtrackGrabToken) {
    ev->code = KEY_NONE;
    return 1;
  }
  return 0;
}

void mtrackReset() {
  while (mtrackList) {
    // The link is read first because the free takes the region holding it.
    MouseRegion* next = mtrackList->next;
    memFree(&mtrackList);
    mtrackList = next;
  }
  mtrackActive = nullptr;
  ungrab();
}
