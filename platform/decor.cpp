// Drawing primitives of the current window and the modern-look decorations
// of the character user interface. Coordinates are grid-relative in
// coordinate mode 0 and drawing-area relative in mode 1; every primitive draws
// into the off-screen copy and into the window at +(areax, areay).
#include "platform/decor.h"

#include "core/mem.h"
#include "platform/app.h"
#include "platform/cells.h"
#include "platform/event.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "platform/winproc.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Turns shapes given in pixels or cells into drawing on the current window, doing each one twice
// so that the off-screen copy and the shown window stay alike. The public primitives add the
// offset of the coordinate mode and hand a small drawing function to a shared helper that runs it
// per device context. The decorations above them work in cells and force grid coordinates for the
// time of a call. Box lines take another path: they are stored as bits in the window's cell array
// and painted from there on repaint, joined to earlier boxes while a join is open.
int (*gioFieldDrawHook)(int, int, int, int, int);
// These two hooks map a 1-based column and row before a check box is placed; the other decoration
// kinds use the caller's cells as given.
int (*gioColHook)(int);
int (*gioRowHook)(int);
// Columns between tab stops for text measured in pixels; zero or a negative value counts as 5.
int gioTabWidth = 5;

namespace {
// Holds the translated points of the polygon being drawn. It grows and is not cut back, so the
// valid points are the first count ones, not the whole vector.
std::vector<HostPoint> decorPoints;

// Icons of our own design, 16 rows of up to 16 pixels ('#' ink, '.' light).
struct Icon {
  int w, h;
  const char* rows[12];
};
// Entry i is icon number 104 + i, so the order here must match the numbers passed to decorIcon.
// Each row string must be as long as the icon's width, since drawing stops at the string's end.
const Icon decorIcons[8] = {
    {12, 8, {"......#.....", "......##....", "#########...", "##########..", "##########..", "#########...",
             "......##....", "......#....."}},                                                  // 104 arrow
    {6, 8, {"..#...", ".###..", "#####.", "######", "..##..", "..##..", "..##..", "......"}},    // 105 up
    {6, 8, {"..##..", "..##..", "..##..", "######", "#####.", ".###..", "..#...", "......"}},    // 106 down
    {6, 8, {"...#..", "..##..", ".#####", "######", ".#####", "..##..", "...#..", "......"}},    // 107 left
    {6, 8, {"..#...", "..##..", "#####.", "######", "#####.", "..##..", "..#...", "......"}},    // 108 right
    {10, 10, {"##########", "#........#", "#.......##", "#......#.#", "##....#..#", "#.#..#...#",
              "#..##....#", "#...#....#", "#........#", "##########"}},                        // 109 ticked
    {10, 10, {"##########", "#........#", "#........#", "#........#", "#........#", "#........#",
              "#........#", "#........#", "#........#", "##########"}},                        // 110 empty box
    {10, 10, {"##########", "##......##", "#.#....#.#", "#..#..#..#", "#...##...#", "#...##...#",
              "#..#..#..#", "#.#....#.#", "##......##", "##########"}}};                       // 111 crossed

// Mode 1 coordinates already count from the drawing area, so only mode 0 needs the grid's offset
// inside that area.
int decorTx(const GioWindow* w) { return w->coordmode ? 0 : w->gridx; }
int decorTy(const GioWindow* w) { return w->coordmode ? 0 : w->gridy; }

// Runs fn(dc, ox, oy) for the off-screen copy (offset 0) and the window.
template <class Fn> void decorBoth(GioWindow* w, Fn fn) {
  // Either context may be absent and is then left out. The offsets passed on are all that differs
  // between the two, so fn must add them to every coordinate it uses.
  if (w->shadowdc) fn(w->shadowdc, 0, 0);
  if (w->windc) fn(w->windc, w->areax, w->areay);
}

// An icon at (x, y), drawn size x size pixels (0: its own size); a smaller
// size samples its rows and columns so that its first and last stay.
void decorIcon(int id, int x, int y, int size = 0) {
  GioWindow* w = gioCurrent;
  if (!w || id < 104 || id > 111) return;
  const Icon& ic = decorIcons[id - 104];
  // A size of 1 or less, or one not below the icon's own, falls back to the icon's own size. The
  // sampling below divides by size - 1, so a size of 1 must not get through.
  const int sw = size > 1 && size < ic.w ? size : ic.w, sh = size > 1 && size < ic.h ? size : ic.h;
  // The grid offset is added whatever the coordinate mode, because pixels are set directly and do
  // not pass through the mode-aware primitives.
  x += w->gridx, y += w->gridy;
  if (id >= 109 && sw == sh && sw < ic.w && sw >= 4) {
    // A check box smaller than its pattern: the frame, then the tick or the
    // cross drawn at this size, so that a few pixels still show it.
    const int n = sw - 2;
    decorBoth(w, [&](HostDc* dc, int ox, int oy) {
      auto put = [&](int c, int r, bool ink) {
        hostSetPixel(dc, x + ox + c, y + oy + r, ink ? gioColours[0] : gioColours[15]);
      };
      auto segment = [&](int c0, int r0, int c1, int r1) {
        for (int c = c0; c <= c1; ++c) {
          // Steps along the columns and rounds the row. For a box of 8 the tick runs through
          // (1,4), (2,5), (3,6) and then rises through (4,5), (5,4) to (6,2). The single-column
          // case is kept apart because it would divide by zero.
          const int r = c1 == c0 ? r0 : r0 + ((r1 - r0) * (c - c0) * 2 + (c1 - c0)) / (2 * (c1 - c0));
          put(c, r, true);
          // The pixel above is inked too, so the stroke is two pixels thick and a steep rise shows
          // fewer gaps. Row 0 belongs to the frame and is left alone.
          if (r - 1 >= 1) put(c, r - 1, true);
        }
      };
      // Paints the whole square first, frame in ink and inside light, so whatever an earlier state
      // showed there is gone before the mark is drawn.
      for (int r = 0; r < sw; ++r)
        for (int c = 0; c < sw; ++c) put(c, r, r == 0 || c == 0 || r == sw - 1 || c == sw - 1);
      if (id == 109) {
        const int low = 1 + n / 3;
        segment(1, 1 + n / 2, low, n);
        segment(low, n, n, 1);
      } else if (id == 111) {
        for (int i = 1; i <= n; ++i) put(i, i, true), put(i, sw - 1 - i, true);
      }
    });
    return;
  }
  decorBoth(w, [&](HostDc* dc, int ox, int oy) {
    for (int r = 0; r < sh; ++r) {
      const char* row = ic.rows[sh == ic.h ? r : r * (ic.h - 1) / (sh - 1)];
      for (int c = 0; c < sw; ++c) {
        // Spreads the wanted columns over the pattern with both ends fixed: 8 columns from 10 take
        // 0, 1, 2, 3, 5, 6, 7 and 9.
        const int from = sw == ic.w ? c : c * (ic.w - 1) / (sw - 1);
        if (!row[from]) break;
        if (row[from] == '#') hostSetPixel(dc, x + ox + c, y + oy + r, gioColours[0]);
        else if (id >= 109) hostSetPixel(dc, x + ox + c, y + oy + r, gioColours[15]);
      }
    }
  });
}

// A one-pixel frame from (x0, y0) to (x1, y1), right and bottom excluded,
// in grid coordinates whatever the mode.
void decorFrameGrid(int x0, int y0, int x1, int y1, int32_t colour) {
  // There is no test for a missing window here or in the two helpers below; callers check
  // gioCurrent first. The mode is put back afterwards because the caller may be drawing in
  // absolute mode.
  GioWindow* w = gioCurrent;
  int mode = w->coordmode;
  w->coordmode = 0;
  gioFrameRect(x0, y0, x1, y1, colour);
  w->coordmode = mode;
}

void decorLineGrid(int x0, int y0, int x1, int y1, int32_t colour) {
  GioWindow* w = gioCurrent;
  int mode = w->coordmode;
  w->coordmode = 0;
  gioLine(x0, y0, x1, y1, colour);
  w->coordmode = mode;
}

void decorFillGrid(int x0, int y0, int x1, int y1, int32_t colour) {
  GioWindow* w = gioCurrent;
  int mode = w->coordmode;
  w->coordmode = 0;
  gioFillRect(x0, y0, x1, y1, static_cast<uint32_t>(colour));
  w->coordmode = mode;
}

std::string decorExpandTabs(const char* text) {
  std::string s;
  int tab = gioTabWidth > 0 ? gioTabWidth : 5;
  for (; text && *text; ++text) {
    if (*text == '\t') {
      // A tab gives at least one space and then fills up to the next stop. With width 5, "a<tab>b"
      // puts b at index 5, and a tab already at index 5 gives five more spaces.
      do s += ' ';
      while (s.size() % tab);
    } else {
      s += *text;
    }
  }
  return s;
}

HostDc* decorMeasureDc() {
  // Text is measured on the off-screen copy when there is one, otherwise on the window. The result
  // is null when there is neither, which callers must test.
  GioWindow* w = gioCurrent;
  return w ? (w->shadowdc ? w->shadowdc : w->windc) : nullptr;
}

int decorCharWidth(HostDc* dc, char c) {
  int wd = 0, ht = 0;
  hostTextExtent(dc, &c, 1, &wd, &ht);
  return wd;
}

bool decorPointsFrom(int count, const GioPoint16* pts) {
  // Copies the points with the mode's offset added, for decorPolyWith or decorPatternFill to use
  // next. False, for fewer than two points, no window or no memory, means that nothing may be
  // drawn from the buffer.
  GioWindow* w = gioCurrent;
  if (!w || count < 2 || !pts) return false;
  if (static_cast<int>(decorPoints.size()) < count) {
    try {
      decorPoints.resize(count);
    } catch (...) {
      return false;
    }
  }
  for (int i = 0; i < count; ++i) decorPoints[i] = {pts[i].x + decorTx(w), pts[i].y + decorTy(w)};
  return true;
}

void decorPolyWith(int count, HostBrush* brush, int rop2) {
  GioWindow* w = gioCurrent;
  decorBoth(w, [&](HostDc* dc, int ox, int oy) {
    // Works on a copy because each context adds its own offset; shifting the shared points in
    // place would carry the first shift into the second drawing.
    std::vector<HostPoint> p(decorPoints.begin(), decorPoints.begin() + count);
    for (HostPoint& q : p) q.x += ox, q.y += oy;
    HostBrush* ob = hostSelectBrush(dc, brush);
    // No pen is selected, so the polygon has no outline of its own and just the brush colours it.
    HostPen* op = hostSelectPen(dc, nullptr);
    int old = hostSetRop2(dc, rop2);
    hostPolygon(dc, p.data(), count);
    hostSetRop2(dc, old);
    hostSelectPen(dc, op);
    hostSelectBrush(dc, ob);
  });
}

void decorPatternFill(int x0, int y0, int x1, int y1, const GioFill* f, bool poly, int count) {
  GioWindow* w = gioCurrent;
  if (!w || !f) return;
  // Pattern 0 means the plain background, or nothing at all without one. Numbers outside -10..6
  // mean a solid fill in the foreground colour. The remaining ones choose a pattern brush.
  if (f->pattern == 0) {
    if (!f->hasBackground) return;
    if (poly) decorPolyWith(count, gioBrush(w->windc, static_cast<uint32_t>(f->background)), HOST_ROP2_COPY);
    else gioFillRect(x0, y0, x1, y1, static_cast<uint32_t>(f->background));
    return;
  }
  if (f->pattern < -10 || f->pattern > 6) {
    if (poly) decorPolyWith(count, gioBrush(w->windc, static_cast<uint32_t>(f->colour)), HOST_ROP2_COPY);
    else gioFillRect(x0, y0, x1, y1, static_cast<uint32_t>(f->colour));
    return;
  }
  // Shifts the range -10..6 to the indexes 0..16, so pattern -10 is entry 0 and pattern 6 is entry
  // 16. The range test above is what keeps this index inside the table.
  HostBrush* pat = gioPatterns[f->pattern + 10];
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  decorBoth(w, [&](HostDc* dc, int ox, int oy) {
    hostSetTextColour(dc, gioColourRef(static_cast<uint32_t>(f->colour)));
    hostSetBkColour(dc, gioColourRef(static_cast<uint32_t>(f->background)));
    // Without a background the gaps of the pattern are transparent and what lies below stays
    // visible. The old mode is restored because the context is shared with other drawing.
    int oldbk = hostSetBkMode(dc, f->hasBackground ? HOST_BK_OPAQUE : HOST_BK_TRANSPARENT);
    if (poly) {
      std::vector<HostPoint> p(decorPoints.begin(), decorPoints.begin() + count);
      for (HostPoint& q : p) q.x += ox, q.y += oy;
      HostBrush* ob = hostSelectBrush(dc, pat);
      HostPen* op = hostSelectPen(dc, nullptr);
      hostPolygon(dc, p.data(), count);
      hostSelectPen(dc, op);
      hostSelectBrush(dc, ob);
    } else {
      HostRect r = {x0 + decorTx(w) + ox, y0 + decorTy(w) + oy, x1 + decorTx(w) + ox, y1 + decorTy(w) + oy};
      hostFillRect(dc, &r, pat);
    }
    hostSetBkMode(dc, oldbk);
  });
}
}  // namespace

void gioFrameRect(int x0, int y0, int x1, int y1, int32_t colour) {
  GioWindow* w = gioCurrent;
  if (!w) return;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  int tx = decorTx(w), ty = decorTy(w);
  decorBoth(w, [&](HostDc* dc, int ox, int oy) {
    HostRect r = {x0 + tx + ox, y0 + ty + oy, x1 + tx + ox, y1 + ty + oy};
    // A negative colour, one with its top bit set, means exclusive-or drawing: the same call made
    // twice puts the old pixels back. The brush is deselected so that the inside is not touched.
    if (colour < 0) {
      HostPen* op = hostSelectPen(dc, gioPen(dc, static_cast<uint32_t>(colour)));
      HostBrush* ob = hostSelectBrush(dc, nullptr);
      int old = hostSetRop2(dc, HOST_ROP2_XOR);
      hostRectangle(dc, r.left, r.top, r.right, r.bottom);
      hostSetRop2(dc, old);
      hostSelectBrush(dc, ob);
      hostSelectPen(dc, op);
    } else {
      hostFrameRect(dc, &r, gioBrush(dc, static_cast<uint32_t>(colour)));
    }
  });
}

void gioLine(int x0, int y0, int x1, int y1, int32_t colour) {
  GioWindow* w = gioCurrent;
  if (!w) return;
  int tx = decorTx(w), ty = decorTy(w);
  decorBoth(w, [&](HostDc* dc, int ox, int oy) {
    HostPen* op = hostSelectPen(dc, gioPen(dc, static_cast<uint32_t>(colour)));
    int old = hostSetRop2(dc, colour < 0 ? HOST_ROP2_XOR : HOST_ROP2_COPY);
    hostMoveTo(dc, x0 + tx + ox, y0 + ty + oy, nullptr);
    hostLineTo(dc, x1 + tx + ox, y1 + ty + oy);
    hostSetRop2(dc, old);
    hostSelectPen(dc, op);
  });
}

void gioSetPixel(int x, int y, int32_t colour) {
  GioWindow* w = gioCurrent;
  if (!w) return;
  int tx = decorTx(w), ty = decorTy(w);
  decorBoth(w, [&](HostDc* dc, int ox, int oy) {
    HostColour c = gioColourRef(static_cast<uint32_t>(colour));
    // Exclusive-or is worked out by hand from the pixel of this same context, so each of the two
    // pictures is combined with its own content.
    if (colour < 0) c ^= hostGetPixel(dc, x + tx + ox, y + ty + oy);
    hostSetPixel(dc, x + tx + ox, y + ty + oy, c);
  });
}

uint32_t gioGetPixel(int x, int y) {
  GioWindow* w = gioCurrent;
  // Reads the off-screen copy, so no window offset is added and whatever covers the window on the
  // screen does not matter. A point outside the grid, or outside the drawing area in mode 1, gives
  // 0.
  if (!w || !w->shadowdc) return 0;
  if (w->coordmode == 0) {
    if (x < 0 || y < 0 || x >= w->gridwidth || y >= w->gridheight) return 0;
    x += w->gridx, y += w->gridy;
  } else if (x < 0 || y < 0 || x >= w->areawidth || y >= w->areaheight) {
    return 0;
  }
  HostColour c = hostGetPixel(w->shadowdc, x, y);
  if (c == 0xFFFFFFFFu) return 0;
  // Bit 30 marks a pixel that was read, so black differs from the 0 of a failed read. Each
  // component is scaled by 4 into ten bits: 255 becomes 1020.
  return 1u << 30 | (hostRed(c) << 8 >> 6) << 20 | (hostGreen(c) << 8 >> 6) << 10 | (hostBlue(c) << 8 >> 6);
}

void gioPolygon(int count, const GioPoint16* points, int32_t colour) {
  if (!decorPointsFrom(count, points)) return;
  GioWindow* w = gioCurrent;
  // Both contexts use the one brush made for the window's context. A negative colour combines by
  // exclusive-or, as in the frame and line primitives.
  decorPolyWith(count, gioBrush(w->windc, static_cast<uint32_t>(colour)),
                colour < 0 ? HOST_ROP2_XOR : HOST_ROP2_COPY);
}

void gioPatternRect(int x0, int y0, int x1, int y1, const GioFill* fill) {
  // The corners may come in either order. The last two arguments matter for polygons only.
  decorPatternFill(x0, y0, x1, y1, fill, false, 0);
}

void gioPatternPolygon(int count, const GioPoint16* points, const GioFill* fill) {
  if (!decorPointsFrom(count, points)) return;
  // The zero corners are not used, since the polygon's points already wait in the shared buffer.
  decorPatternFill(0, 0, 0, 0, fill, true, count);
}

void gioSetClip(const int* rect) {
  GioWindow* w = gioCurrent;
  if (!w) return;
  // No rectangle means no clipping: both stored rectangles are released and both contexts are
  // opened again.
  if (!rect) {
    memFree(&w->cliprgn);
    memFree(&w->shadowcliprgn);
    if (w->windc) hostSetClipRect(w->windc, nullptr);
    if (w->shadowdc) hostSetClipRect(w->shadowdc, nullptr);
    return;
  }
  // The four numbers are two opposite corners in any order: {10, 20, 0, 5} becomes x from 0 to 10
  // and y from 5 to 20, before the offsets are added.
  int x0 = std::min(rect[0], rect[2]), x1 = std::max(rect[0], rect[2]);
  int y0 = std::min(rect[1], rect[3]), y1 = std::max(rect[1], rect[3]);
  int tx = decorTx(w), ty = decorTy(w);
  if (!w->cliprgn) w->cliprgn = static_cast<HostRect*>(memAllocZero(sizeof(HostRect)));
  if (!w->shadowcliprgn) w->shadowcliprgn = static_cast<HostRect*>(memAllocZero(sizeof(HostRect)));
  // The two rectangles differ by the drawing area's place in the window. If one cannot be
  // allocated, that context keeps its former clip while the other still gets the new one.
  if (w->shadowcliprgn) {
    *w->shadowcliprgn = {x0 + tx, y0 + ty, x1 + tx, y1 + ty};
    if (w->shadowdc) hostSetClipRect(w->shadowdc, w->shadowcliprgn);
  }
  if (w->cliprgn) {
    *w->cliprgn = {x0 + tx + w->areax, y0 + ty + w->areay, x1 + tx + w->areax, y1 + ty + w->areay};
    if (w->windc) hostSetClipRect(w->windc, w->cliprgn);
  }
}

void gioCoordAbsolute() {
  GioWindow* w = gioCurrent;
  if (!w) return;
  w->coordmode = 1;
  if (w->shadowdc) gioAreaEnsure(w);
}

void gioCoordRelative() {
  GioWindow* w = gioCurrent;
  if (!w) return;
  w->coordmode = 0;
  // A stored clip already contains the offset of the mode it was set in. Going to absolute mode
  // keeps it; coming back here drops it, even when the mode was relative already.
  gioSetClip(nullptr);
}

int gioDpiX() { return hostMetric(HOST_METRIC_DPI_X); }
int gioDpiY() { return hostMetric(HOST_METRIC_DPI_Y); }

void gioDrawDecor(int row1, int col1, int row2, int col2, int kind, int flag, int flag2, int widthCode) {
  GioWindow* w = gioCurrent;
  if (!w || scrOutputOff || !gioModernLook) return;
  // The hook is asked only when output is on and the modern look is active; a nonzero answer means
  // it has drawn the field itself.
  if (gioFieldDrawHook && gioFieldDrawHook(row1, col1, row2, col2, kind)) return;
  int cw = w->cellwidth, ch = w->cellheight;
  // Rows and columns are 1-based and inclusive. With cells of 8 by 16, row 2 and columns 3 to 6
  // give left 16, top 16, right 48 and bottom 32.
  int L = (col1 - 1) * cw, T = (row1 - 1) * ch, R = col2 * cw, B = row2 * ch;
  switch (kind) {
    case 'e':
    case 'i':
    case 'k':
      decorFrameGrid(L, T, R + (widthCode == 555 ? 1 : 0), B, 0);
      break;
    case 'h':
      // The order makes the raised edge: the light frame goes round all four sides first, then the
      // dark lines replace its bottom and right, with a second shade one pixel further in.
      decorFrameGrid(L, T, R, B, 15);
      decorLineGrid(L, B - 1, R, B - 1, 0);
      decorLineGrid(R - 1, T, R - 1, B, 0);
      decorLineGrid(L + 1, B - 2, R - 1, B - 2, 8);
      decorLineGrid(R - 2, T + 1, R - 2, B - 1, 8);
      break;
    case 'j':
      decorFrameGrid(L - 1, T - 1, R, B, 0);
      break;
    case 'f': {
      int r = gioRowHook ? gioRowHook(row1) : row1, c = gioColHook ? gioColHook(col1) : col1;
      // A set flag (the chosen word, the current menu item) shows the tick.
      int icon = flag && flag2 ? 111 : flag ? 109 : 110;
      // The box keeps to its own cell, one pixel clear of the next one, so
      // it never covers the first letter of the word after it.
      const int size = std::min({10, cw - 1, ch - 2});
      // The box stands at the left of its cell and in the middle of its height. In a cell of 8 by
      // 16 the size is 7 and the top lies 4 pixels down.
      decorIcon(icon, (c - 1) * cw, (r - 1) * ch + (ch - size) / 2, size);
      break;
    }
    default: break;
  }
}

namespace {
constexpr uint32_t kLineUp = GIO_CELL_LINE_UP, kLineRight = GIO_CELL_LINE_RIGHT, kLineDown = GIO_CELL_LINE_DOWN,
                   kLineLeft = GIO_CELL_LINE_LEFT, kLineDouble = GIO_CELL_LINE_DOUBLE;

// Cells that boxes of the open join laid lines in (one byte a cell of the
// current window); empty while no join is open.
std::vector<uint8_t> decorJoined;
// Counts nested joins, so only the outermost pair creates and drops the marks and inner boxes
// still join with outer ones.
int decorJoinDepth;

// The ring of cells of the box (a, b)-(c, d) that lies inside the clip and
// the grid: blanks of the attribute with the box's lines (when it has any),
// joined to lines that an earlier box of the open join laid in the cell.
void decorRing(int a, int b, int c, int d, int attr, int dbl, bool lines, int ccol1, int crow1, int ccol2,
               int crow2) {
  GioWindow* w = gioCurrent;
  if (!w || !w->cells) return;
  if (a > c) std::swap(a, c);
  if (b > d) std::swap(b, d);
  // Limits the clip to the grid and to the box, all bounds 0-based and inclusive. The box itself
  // may reach beyond the grid; mark drops those cells.
  int cl = std::max({std::min(ccol1, ccol2), 0, a}), cr = std::min({std::max(ccol1, ccol2), w->ncols - 1, c});
  int ct = std::max({std::min(crow1, crow2), 0, b}), cb = std::min({std::max(crow1, crow2), w->nrows - 1, d});
  if (cl > cr || ct > cb) return;
  const uint32_t blank = scrCellAttr(0, attr) | ' ';
  const uint32_t style = dbl ? kLineDouble : 0u;
  auto mark = [&](int row, int col, uint32_t bits) {
    if (row < ct || row > cb || col < cl || col > cr) return;
    size_t at = static_cast<size_t>(row) * static_cast<size_t>(w->ncols) + static_cast<size_t>(col);
    uint32_t& cell = w->cells[at];
    bool join = at < decorJoined.size() && decorJoined[at];
    // Directions add up only in a cell marked during this join. A right side (up, down) met by
    // another box's top left corner (right, down) becomes a tee. Elsewhere old lines are replaced,
    // and the double style is the latest box's.
    uint32_t joined = lines ? (bits | (join ? cell & GIO_CELL_LINES : 0u)) : 0u;
    cell = blank | joined | (joined ? style : 0u);
    // Drawing without lines also removes the mark, so a later box does not join to a line that has
    // been cleared.
    if (at < decorJoined.size()) decorJoined[at] = joined ? 1 : 0;
  };
  const uint32_t side = b < d ? kLineUp | kLineDown : 0u;
  for (int col = a; col <= c; ++col) {
    // Each cell gets a line only towards a neighbour in the box. The top left corner gets right
    // and down, and a box one row high gets only left and right, so it becomes a plain line.
    uint32_t across = (col > a ? kLineLeft : 0u) | (col < c ? kLineRight : 0u);
    bool corner = col == a || col == c;
    mark(b, col, across | (corner && b < d ? kLineDown : 0u));
    if (d > b) mark(d, col, across | (corner ? kLineUp : 0u));
  }
  for (int row = b + 1; row < d; ++row) {
    mark(row, a, side);
    mark(row, c, side);
  }
  // Paint the four sides that lie inside the clip; the left and right ones
  // leave out the corners the top and bottom ones painted.
  const int st = ct == b ? ct + 1 : ct, sb = cb == d ? cb - 1 : cb;
  GioCellRect sides[4] = {{cl, b, cr + 1, b + 1}, {cl, d, cr + 1, d + 1}, {a, st, a + 1, sb + 1}, {c, st, c + 1, sb + 1}};
  for (GioCellRect& r : sides) {
    r.top = std::max(r.top, ct);
    r.bottom = std::min(r.bottom, cb + 1);
    r.left = std::max(r.left, cl);
    r.right = std::min(r.right, cr + 1);
    if (r.left < r.right && r.top < r.bottom) gioCellsRepaint(&r);
  }
}
}  // namespace

void gioBoxJoinBegin() {
  GioWindow* w = gioCurrent;
  // The depth rises even without a window or memory, so every begin needs its end. The marks are
  // indexed by the current window's width, so that window and its grid must stay the same until
  // then.
  if (decorJoinDepth++ > 0 || !w || !w->cells) return;
  try {
    decorJoined.assign(static_cast<size_t>(w->ncols) * static_cast<size_t>(w->nrows), 0);
  } catch (...) {
    decorJoined.clear();  // no memory: the boxes are drawn without joining
  }
}

void gioBoxJoinEnd() {
  if (decorJoinDepth > 0 && --decorJoinDepth == 0) {
    decorJoined.clear();
    decorJoined.shrink_to_fit();
  }
}

void gioBoxClearBorder(int col1, int row1, int col2, int row2, int attr) {
  GioWindow* w = gioCurrent;
  if (!w) return;
  // Passes the whole grid as the clip and asks for no lines, which leaves blanks of the attribute
  // in the border and the inside untouched.
  decorRing(col1, row1, col2, row2, attr, 0, false, 0, 0, w->ncols - 1, w->nrows - 1);
}

void gioDrawBoxLine(int col1, int row1, int col2, int row2, int attr, int dbl, int ccol1, int crow1, int ccol2,
                    int crow2) {
  GioWindow* w = gioCurrent;
  if (!w || scrOutputOff || (col1 == col2 && row1 == row2)) return;
  // The low four bits are the foreground and the next four the background. When they are equal the
  // lines would not show, so only blanks are stored.
  int fg = attr & 15, bg = (attr >> 4) & 15;
  decorRing(col1, row1, col2, row2, attr, dbl, fg != bg, ccol1, crow1, ccol2, crow2);
}

void gioCellLines(int col, int row, uint32_t cell) {
  GioWindow* w = gioCurrent;
  if (!w || !(cell & GIO_CELL_LINES)) return;
  const int cw = w->cellwidth, ch = w->cellheight;
  if (cw < 3 || ch < 3) return;
  const bool up = cell & GIO_CELL_LINE_UP, right = cell & GIO_CELL_LINE_RIGHT;
  const bool down = cell & GIO_CELL_LINE_DOWN, left = cell & GIO_CELL_LINE_LEFT;
  // Line pieces inside the cell: horizontal at y (or vertical at x) from one
  // pixel to another, both included.
  struct Piece {
    bool horizontal;
    int at, from, to;
  };
  // Twelve is the most there can be: a double cross piece has two lines each way, and each adds at
  // most three pieces.
  Piece pieces[12];
  int n = 0;
  if (!(cell & GIO_CELL_LINE_DOUBLE)) {
    // The halves share the middle pixel, so corners meet without a gap: in a cell 8 wide, left
    // covers 0 to 4 and right covers 4 to 7.
    const int mx = cw / 2, my = ch / 2;
    if (left) pieces[n++] = {true, my, 0, mx};
    if (right) pieces[n++] = {true, my, mx, cw - 1};
    if (up) pieces[n++] = {false, mx, 0, my};
    if (down) pieces[n++] = {false, mx, my, ch - 1};
  } else {
    // Two lines a third apart; each closes across the middle where no line
    // meets it from the outside, so corners, tees and crosses stay open.
    const int x1 = cw / 3, x2 = 2 * cw / 3, y1 = ch / 3, y2 = 2 * ch / 3;
    auto across = [&](int y, bool closed) {
      if (left) pieces[n++] = {true, y, 0, x1};
      if (right) pieces[n++] = {true, y, x2, cw - 1};
      if (closed && (left || right)) pieces[n++] = {true, y, x1, x2};
    };
    auto downwards = [&](int x, bool closed) {
      if (up) pieces[n++] = {false, x, 0, y1};
      if (down) pieces[n++] = {false, x, y2, ch - 1};
      if (closed && (up || down)) pieces[n++] = {false, x, y1, y2};
    };
    // For a corner going right and down in a cell of 9 by 18, the lines at y 6 and x 3 are closed
    // and form the outer corner, while those at y 12 and x 6 stay open and form the inner one.
    across(y1, !up);
    across(y2, !down);
    downwards(x1, !left);
    downwards(x2, !right);
  }
  const int x0 = col * cw, y0 = row * ch, fg = static_cast<int>((cell >> 16) & 15);
  // The white lines first, one pixel right and down (from the cell's edge on
  // where a line runs on into the next cell), then the lines themselves.
  for (int pass = 0; pass < 2; ++pass) {
    const int shift = pass == 0 ? 1 : 0, colour = pass == 0 ? 15 : fg;
    for (int i = 0; i < n; ++i) {
      const Piece& p = pieces[i];
      int lim = p.horizontal ? cw - 1 : ch - 1;
      // A piece starting at the edge is not moved, or the white line would break between cells. In
      // a cell 8 wide, 4 to 7 becomes 5 to 7, cut at the cell's end, and 0 to 4 becomes 0 to 5.
      int from = p.from > 0 ? p.from + shift : 0, to = std::min(p.to + shift, lim), at = p.at + shift;
      if (p.horizontal) decorFillGrid(x0 + from, y0 + at, x0 + to + 1, y0 + at + 1, colour);
      else decorFillGrid(x0 + at, y0 + from, x0 + at + 1, y0 + to + 1, colour);
    }
  }
}

void gioCellLinesRun(int col, int row, int n, bool down, uint32_t cell) {
  GioWindow* w = gioCurrent;
  const uint32_t through = down ? GIO_CELL_LINE_UP | GIO_CELL_LINE_DOWN : GIO_CELL_LINE_LEFT | GIO_CELL_LINE_RIGHT;
  // Only cells with exactly the two directions along the run qualify. Corners, tees, single cells
  // and very small cells go one by one through gioCellLines.
  if (n > 1 && w && w->cellwidth >= 3 && w->cellheight >= 3 && (cell & GIO_CELL_LINES) == through) {
    // A line that runs on through both ends of each cell covers the cell's
    // whole length (the white one a pixel beside it), and no cell's pieces
    // reach into the next: one rectangle a line gives the same pixels.
    const int cw = w->cellwidth, ch = w->cellheight, x0 = col * cw, y0 = row * ch;
    const int across = down ? cw : ch, end = down ? (row + n) * ch : (col + n) * cw;
    const int fg = static_cast<int>((cell >> 16) & 15);
    int at[2] = {across / 2, across / 2}, lines = 1;
    if (cell & GIO_CELL_LINE_DOUBLE) at[0] = across / 3, at[1] = 2 * across / 3, lines = 2;
    // White goes first for all lines so that the coloured ones end on top, as in the single-cell
    // drawing. The work is two or four rectangles, however long the run is.
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < lines; ++i) {
        const int shift = pass == 0 ? 1 : 0, colour = pass == 0 ? 15 : fg;
        if (down) decorFillGrid(x0 + at[i] + shift, y0, x0 + at[i] + shift + 1, end, colour);
        else decorFillGrid(x0, y0 + at[i] + shift, end, y0 + at[i] + shift + 1, colour);
      }
    return;
  }
  for (int k = 0; k < n; ++k) gioCellLines(down ? col : col + k, down ? row + k : row, cell);
}

void gioDrawRule(int col1, int col2, int row, int attr, int dbl) {
  GioWindow* w = gioCurrent;
  if (!w) return;
  int cw = w->cellwidth, ch = w->cellheight, fg = attr & 15, bg = (attr >> 4) & 15;
  // Columns are 1-based and inclusive here, but the row is 0-based. The background is filled
  // first, as it would otherwise wipe out the lines.
  decorFillGrid((col1 - 1) * cw, row * ch, col2 * cw, (row + 1) * ch, bg);
  const int ys[2] = {dbl ? ch / 3 : ch / 2, 2 * ch / 3};
  for (int i = 0; i < (dbl ? 2 : 1); ++i) {
    // This is the white line's height, one pixel below the coloured one. In a cell 16 high a
    // single rule is coloured at 8 and white at 9; a double one is coloured at 5 and 10.
    int y = row * ch + ys[i] + 1;
    decorLineGrid((col1 - 1) * cw + 1, y, col2 * cw + 1, y, 15);
    decorLineGrid((col1 - 1) * cw, y - 1, col2 * cw, y - 1, fg);
  }
}

void gioDrawArrowIcon(int col, int row) {
  GioWindow* w = gioCurrent;
  if (!w) return;
  // Centres the 12 by 8 arrow on the 0-based cell by taking off half its size. In a cell 8 wide it
  // begins 2 pixels inside the cell to the left.
  decorIcon(104, col * w->cellwidth + w->cellwidth / 2 - 6, row * w->cellheight + w->cellheight / 2 - 4);
}

void gioDrawScrollIcons(int row, int col, int attr) {
  GioWindow* w = gioCurrent;
  if (!w) return;
  int cw = w->cellwidth, ch = w->cellheight;
  // Cell offsets of the up, down, left and right arrows from the given column; cells 1 and 4 stay
  // free between them.
  const int steps[4] = {0, 2, 3, 5};
  for (int i = 0; i < 4; ++i) {
    int x = col * cw + cw / 2 - 3 + steps[i] * cw, y = row * ch + ch / 2 - 4;
    // Clears the arrow's 6 by 8 box to the attribute's background, because decorIcon paints just
    // the ink of these icons.
    decorFillGrid(x, y, x + 6, y + 8, (attr >> 4) & 15);
    decorIcon(105 + i, x, y);
  }
}

void gioCaretAtChar(const char* text, int col, int count, int row) {
  GioWindow* w = gioCurrent;
  HostDc* dc = decorMeasureDc();
  if (!w || !dc || scrOutputOff) return;
  std::string s = decorExpandTabs(text);
  // The count is in characters after tabs were expanded, and one past the end puts the caret
  // behind the last character.
  if (count > static_cast<int>(s.size())) count = static_cast<int>(s.size());
  HostFont* old = hostSelectFont(dc, gioProportionalFont ? gioProportionalFont : w->font);
  int wd = 0, ht = 0;
  if (count > 0) hostTextExtent(dc, s.data(), count, &wd, &ht);
  // The context is shared with other drawing, so its font is put back as soon as the width is
  // known.
  hostSelectFont(dc, old);
  gioCaretHide();
  int x = (col - 1) * w->cellwidth + wd + w->gridx + w->areax;
  int y = (row - 1) * w->cellheight + w->gridy + w->areay;  // row and col are 1-based cells
  int h = gioApp ? gioApp->caretheight : w->cellheight;
  // The caret stands on the cell's bottom, one pixel up and one to the right of the measured
  // place. It was hidden before the move and comes back only when the window has a cursor shape.
  hostCaretSetPos(x + 1, y + w->cellheight - h - 1);
  if (w->curshape) {
    gioCaretShowOnce(w->hwnd);
    w->caretshown = 1;
  }
}

int gioCharAtPixel(const char* text, int col, int x) {
  GioWindow* w = gioCurrent;
  HostDc* dc = decorMeasureDc();
  if (!w || !dc) return 1;
  std::string s = decorExpandTabs(text);
  HostFont* old = hostSelectFont(dc, gioProportionalFont ? gioProportionalFont : w->font);
  int rest = x - (col - 1) * w->cellwidth, taken = 0;
  for (char c : s) {
    // With widths 5, 7 and 4, a point 6 pixels in uses up the first character and stops in the
    // second, giving 2. A point 5 pixels in also gives 2, since a boundary belongs to the
    // character on its right.
    rest -= decorCharWidth(dc, c);
    if (rest < 0) break;
    ++taken;
  }
  hostSelectFont(dc, old);
  // The answer is 1-based and counts expanded characters. It is 1 for a point left of the text and
  // one more than the length for a point behind it.
  return taken + 1;
}

const char* gioFindTranslated(const char* text, const char* pattern) {
  if (!text || !pattern) return nullptr;
  std::string p(pattern);
  for (char& c : p) {
    // Only the pattern is translated, and only its bytes from 129 up, which use table entries 1 to
    // 127; the text is searched as it stands.
    uint8_t u = static_cast<uint8_t>(c);
    if (u >= 129) c = static_cast<char>(gioTypedCharTable[u - 128]);
  }
  // An empty pattern matches at the start. A hit points into the caller's text, so it is valid
  // only as long as that text is.
  if (p.empty()) return text;
  const char* hit = std::strstr(text, p.c_str());
  return hit;
}
