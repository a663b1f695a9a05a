// Character frames for every screen that draws boxes. boxDraw frames and
// clears one rectangle; boxDrawJoined keeps a map of the line directions of
// every cell it draws in one call, so meeting lines become tees and crosses.
// The map is one byte a screen cell: it must cover the whole screen.
#include "supervisor/base/box.h"

#include <cstring>

#include "core/mem.h"
#include "platform/decor.h"
#include "platform/scr.h"
#include "platform/window.h"

namespace {
enum : int { BOX_WORK_CELLS = 6144 };
uint8_t boxWork[BOX_WORK_CELLS];  // the shared work map for screens that fit

// Junction table: index 16 x double + direction bits (1 up, 2 right, 4 down,
// 8 left); value: index into the graphic character table.
const uint8_t boxJunction[32] = {
    0, 0,  1,  5,  0,  0,  3,  7,  1,  6,  1,  10, 4,  9,  8,  2,   // single
    0, 11, 12, 16, 11, 11, 14, 18, 12, 17, 12, 21, 15, 20, 19, 13,  // double
};

}  // namespace

int boxJunctionChar(int code) { return boxJunction[code & 31]; }

namespace {
void boxClear(int top, int left, int bottom, int right, int attr) {
  CellRect r = {static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                static_cast<int16_t>(right)};
  scrScrollUp(0, &r, attr);
}

void boxRun(int ch, int attr, int row, int col, int n) {
  for (int i = 0; i < n; ++i) scrPutChar(ch, attr, row, col + i);
}
}  // namespace

int boxDraw(int top, int left, int bottom, int right, int attr, int flags, int single) {
  if (top > bottom || left > right || top < 1 || left < 1 || bottom > scrScreenRows || right > scrScreenCols) return 0;
  if (top == bottom || left == right) {
    boxClear(top, left, bottom, right, attr);
    return 1;
  }
  if (!(flags & BOX_NO_FRAME)) {
    if (gioModernLook) {
      // The box lines count cells from 0.
      gioDrawBoxLine(left - 1, top - 1, right - 1, bottom - 1, attr, single ? 0 : 1, left - 1, top - 1, right - 1,
                     bottom - 1);
    } else {
      const uint8_t* g = scrGraphChars + (single ? 0 : GCH_DOUBLE);
      scrPutChar(g[GCH_TOP_LEFT], attr, top, left);
      boxRun(g[GCH_HORZ], attr, top, left + 1, right - left - 1);
      scrPutChar(g[GCH_TOP_RIGHT], attr, top, right);
      for (int r = top + 1; r < bottom; ++r) {
        scrPutChar(g[GCH_VERT], attr, r, left);
        scrPutChar(g[GCH_VERT], attr, r, right);
      }
      scrPutChar(g[GCH_BOTTOM_LEFT], attr, bottom, left);
      boxRun(g[GCH_HORZ], attr, bottom, left + 1, right - left - 1);
      scrPutChar(g[GCH_BOTTOM_RIGHT], attr, bottom, right);
    }
    ++top, ++left, --bottom, --right;
  }
  if (!(flags & BOX_KEEP_INSIDE) && top <= bottom && left <= right) boxClear(top, left, bottom, right, attr);
  return 1;
}

void boxDrawJoined(const uint8_t* records, int attr, int clear) {
  if (!records) return;
  // Records of five bytes, one attribute for all, clipped to the screen.
  BoxClip all{1, 1, static_cast<int16_t>(scrScreenRows), static_cast<int16_t>(scrScreenCols)};
  boxWalkJoined(records, 5, attr, clear, &all);
}

void boxWalkJoined(const uint8_t* records, int stride, int attr, int clear, const BoxClip* clip) {
  int cols = scrScreenCols, rows = scrScreenRows;
  if (cols <= 0 || rows <= 0 || !records || !clip) return;
  // The clip never reaches past the screen: the map covers only the screen.
  const int top = clip->top < 1 ? 1 : clip->top, left = clip->left < 1 ? 1 : clip->left;
  const int bottom = clip->bottom > rows ? rows : clip->bottom, right = clip->right > cols ? cols : clip->right;
  if (top > bottom || left > right) return;
  size_t cells = static_cast<size_t>(cols) * rows;
  uint8_t* map = boxWork;
  if (cells > BOX_WORK_CELLS) {
    map = static_cast<uint8_t*>(memAllocZero(cells));
    if (!map) return;
  } else {
    memset(boxWork, 0, sizeof boxWork);
  }
  auto inside = [&](int r, int c) { return r >= top && r <= bottom && c >= left && c <= right; };
  if (gioModernLook) gioBoxJoinBegin();  // the boxes' lines join where they meet
  // Directions of travel: right, down, left, up; the bit set going out and
  // the bit set in the cell entered.
  static const int dRow[4] = {0, 1, 0, -1}, dCol[4] = {1, 0, -1, 0};
  static const uint8_t outBit[4] = {2, 4, 8, 1}, inBit[4] = {8, 1, 2, 4};
  for (const uint8_t* rec = records; rec[0]; rec += stride) {
    const int a = attr >= 0 ? attr : rec[5];
    const uint8_t style = (rec[0] & 2) ? 16 : 0;
    int row = rec[1], col = rec[2];
    int w = rec[3] ? rec[3] - 1 : 0, h = rec[4] ? rec[4] - 1 : 0;
    // A box reaching above or left of the clip starts one cell outside it,
    // so its sides enter the clip without its top or left side.
    if (row < top) {
      h -= top - row - 1;
      row = top - 1;
      if (h < 0) continue;
    } else if (row > bottom) {
      continue;
    }
    if (row + h > bottom) h = bottom - row + 1;
    if (col < left) {
      w -= left - col - 1;
      col = left - 1;
      if (w < 0) continue;
    } else if (col > right) {
      continue;
    }
    if (col + w > right) w = right - col + 1;
    if (clear && w > 0 && h > 0) {
      boxClear(row > top ? row : top, col > left ? col : left, row + h < bottom ? row + h : bottom,
               col + w < right ? col + w : right, a);
    }
    if (gioModernLook) {
      gioDrawBoxLine(col - 1, row - 1, col + w - 1, row + h - 1, a, style ? 1 : 0, left - 1, top - 1, right - 1,
                     bottom - 1);
      continue;
    }
    auto mark = [&](int r, int c, uint8_t bit) {
      if (!inside(r, c)) return;
      uint8_t* m = &map[(r - 1) * cols + (c - 1)];
      *m = static_cast<uint8_t>((*m & 15) | bit | style);
    };
    auto put = [&](int r, int c) {
      if (!inside(r, c)) return;
      uint8_t m = map[(r - 1) * cols + (c - 1)];
      scrPutChar(scrGraphChars[boxJunction[m & 31]], a, r, c);
    };
    int r = row, c = col;
    const int steps[4] = {w, h, w, h};
    for (int side = 0; side < 4; ++side) {
      if (steps[side] == 0) continue;
      for (int i = 0; i < steps[side]; ++i) {
        mark(r, c, outBit[side]);
        put(r, c);
        r += dRow[side], c += dCol[side];
        mark(r, c, inBit[side]);
      }
      put(r, c);
    }
  }
  if (gioModernLook) gioBoxJoinEnd();
  if (map != boxWork) memFree(&map);
}
