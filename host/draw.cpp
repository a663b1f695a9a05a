// Device contexts, bitmaps, pens, brushes and the pixel primitives of the
// host layer: lines, rectangles, polygons, block transfers and scrolling.
// Every primitive is cut to the context's surface and its clip rectangle;
// window contexts draw into the framebuffer and mark what they changed.
#include "host/internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------
// Contexts

HostDc* hostGetDc(HostWnd wnd) {
  // Each call makes a new context for the window, to be given back through hostReleaseDc. A handle
  // that names no window gets none.
  if (!hostWin(wnd)) return nullptr;
  HostDc* dc = new (std::nothrow) HostDc;
  if (!dc) return nullptr;
  dc->kind = HOST_DC_WINDOW;
  dc->wnd = wnd;
  return dc;
}

// A memory context passed here is left alone, since it also owns a bitmap that hostDeleteDc has to
// free.
void hostReleaseDc(HostDc* dc) {
  if (dc && dc->kind == HOST_DC_WINDOW) delete dc;
}

// The context starts with a 1 x 1 bitmap of its own, so that it has a surface before the caller
// selects one. If that bitmap cannot be made, the context is still returned, and hostDcSurface
// answers 0 for it until a bitmap is selected.
HostDc* hostCreateMemDc() {
  HostDc* dc = new (std::nothrow) HostDc;
  if (!dc) return nullptr;
  dc->kind = HOST_DC_MEMORY;
  dc->own = hostCreateBitmap(1, 1);
  dc->bmp = dc->own;
  return dc;
}

void hostDeleteDc(HostDc* dc) {
  if (!dc) return;
  if (dc->kind == HOST_DC_WINDOW) {
    delete dc;
    return;
  }
  // Frees the context's own bitmap and not the selected one: a bitmap put in by hostSelectBitmap
  // stays the caller's to delete.
  hostDeleteBitmap(dc->own);
  delete dc;
}

// The last plain fill made by hostFillRect: pixel buffer, stride, filled area in surface
// coordinates and colour. It holds a raw pixel pointer, so code that frees, creates or hands out
// pixels has to forget it first.
HostSolid hostSolid;

// Turns a context into a pixel buffer, an origin (added to context coordinates to get surface
// coordinates) and the bounds that may be written. Answers 0 when there is nothing to draw on: no
// context, a window that is gone, no pixels, or an empty visible or clipped area. It has the side
// effect of using up hostSolid even when it answers 0.
int hostDcSurface(HostDc* dc, HostSurf* s) {
  // Every drawing call asks for its surface first: what the call before
  // filled is this call's to use, and no later one's.
  s->solid = hostSolid;
  hostSolidForget();
  if (!dc) return 0;
  if (dc->kind == HOST_DC_WINDOW) {
    // The window is looked up again at every drawing call, because it may have been destroyed
    // since hostGetDc.
    if (!hostWin(dc->wnd) || hostS.fb.px.empty()) return 0;
    s->px = hostS.fb.px.data();
    s->stride = s->width = hostS.fb.width;
    s->height = hostS.fb.height;
    s->bounds = hostVisibleRect(dc->wnd, &s->origin);
  } else {
    if (!dc->bmp || dc->bmp->px.empty()) return 0;
    s->px = dc->bmp->px.data();
    s->stride = s->width = dc->bmp->width;
    s->height = dc->bmp->height;
    s->origin = HostPoint{0, 0};
    s->bounds = HostRect{0, 0, s->width, s->height};
  }
  // The clip is kept in context coordinates, so it is moved by the origin before the cut. With
  // origin (100, 50), a clip of 0, 0, 10, 10 limits drawing to 100, 50, 110, 60 of the
  // framebuffer.
  if (dc->hasClip) {
    HostRect c{dc->clip.left + s->origin.x, dc->clip.top + s->origin.y, dc->clip.right + s->origin.x,
               dc->clip.bottom + s->origin.y};
    s->bounds = hostRectIntersect(s->bounds, c);
  }
  return hostRectEmpty(s->bounds) ? 0 : 1;
}

// Expects r in surface coordinates, origin already added. Memory contexts have nothing to show, so
// their changes are not marked.
void hostDcTouched(HostDc* dc, const HostRect& r) {
  if (dc && dc->kind == HOST_DC_WINDOW) hostMarkDirty(&r);
}

// ---------------------------------------------------------------------------
// Bitmaps

std::vector<uint32_t> hostPixels(size_t n, uint32_t v) {
  // Block copies: unoptimised (the tests' build), the library's fill of a
  // large buffer goes one element at a time, a tenth of a headless start.
  // New pixels may lie where a block filled before lay.
  hostSolidForget();
  std::vector<uint32_t> px;
  // Reserving first keeps the inserts from moving the buffer as it grows. For 600 pixels they
  // append 256, 256 and 88. A failed allocation throws, which hostCreateBitmap turns into a null
  // result.
  px.reserve(n);
  uint32_t block[256];
  std::fill(block, block + 256, v);
  while (px.size() < n) px.insert(px.end(), block, block + std::min<size_t>(256, n - px.size()));
  return px;
}

HostBitmap* hostCreateBitmap(int width, int height) {
  // The limits keep the pixel count at 2^30 or below; the product is taken in size_t.
  if (width < 1 || height < 1 || width > 32768 || height > 32768) return nullptr;
  HostBitmap* b = new (std::nothrow) HostBitmap;
  if (!b) return nullptr;
  b->width = width;
  b->height = height;
  try {
    b->px = hostPixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    delete b;
    return nullptr;
  }
  return b;
}

void hostDeleteBitmap(HostBitmap* bmp) {
  // The remembered fill may point into this bitmap, and a later allocation could get the same
  // address and be mistaken for it.
  hostSolidForget();
  delete bmp;
}

int hostBitmapSize(const HostBitmap* bmp, int* width, int* height) {
  if (!bmp) return 0;
  if (width) *width = bmp->width;
  if (height) *height = bmp->height;
  return 1;
}

uint32_t* hostBitmapPixels(HostBitmap* bmp) {
  // The caller can write through the pointer, after which a remembered fill would no longer
  // describe the pixels.
  hostSolidForget();
  return bmp ? bmp->px.data() : nullptr;
}

HostBitmap* hostBitmapFromDib(int width, int height, int bits, const uint32_t* palette, int paletteCount,
                              const uint8_t* pixels, size_t pixelBytes) {
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return nullptr;
  if (width < 1 || height < 1 || width > 32768 || height > 32768 || !pixels) return nullptr;
  // Rows are padded to whole 32-bit words. A 1-bit image 33 pixels wide takes (33 + 31) / 32 * 4 =
  // 8 bytes a row; a 24-bit one 3 pixels wide takes (72 + 31) / 32 * 4 = 12, of which 9 carry
  // pixels.
  size_t row = (static_cast<size_t>(bits) * static_cast<size_t>(width) + 31) / 32 * 4;
  if (pixelBytes < row * static_cast<size_t>(height)) return nullptr;
  if (bits <= 8 && (!palette || paletteCount < 1)) return nullptr;
  HostBitmap* b = hostCreateBitmap(width, height);
  if (!b) return nullptr;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = pixels + row * static_cast<size_t>(height - 1 - y);  // rows are stored bottom-up
    uint32_t* dst = &b->px[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) {
      uint32_t idx = 0, c = 0;
      // Packed pixels run from the high bits down: at 1 bit, x = 0 is bit 7 of its byte, and at 4
      // bits an even x is the high half. The direct formats put the first byte lowest, and the
      // fourth byte of a 32-bit pixel is dropped.
      switch (bits) {
        case 1: idx = (src[x >> 3] >> (7 - (x & 7))) & 1; break;
        case 4: idx = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15; break;
        case 8: idx = src[x]; break;
        case 24: c = src[x * 3] | (src[x * 3 + 1] << 8) | (static_cast<uint32_t>(src[x * 3 + 2]) << 16); break;
        case 32: c = (src[x * 4] | (src[x * 4 + 1] << 8) | (static_cast<uint32_t>(src[x * 4 + 2]) << 16)); break;
      }
      // An index past the end of a short palette gives black instead of reading beyond it.
      if (bits <= 8) c = static_cast<int>(idx) < paletteCount ? (palette[idx] & 0xFFFFFF) : 0;
      dst[x] = c;
    }
  }
  return b;
}

// ---------------------------------------------------------------------------
// Objects and selections

HostBitmap* hostSelectBitmap(HostDc* dc, HostBitmap* bmp) {
  if (!dc || dc->kind != HOST_DC_MEMORY) return nullptr;
  // The context's own bitmap is reported as null, so the caller cannot delete it by mistake.
  // Passing that null back later selects the own bitmap again, which makes the usual save and
  // restore work.
  HostBitmap* old = dc->bmp == dc->own ? nullptr : dc->bmp;
  dc->bmp = bmp ? bmp : dc->own;
  return old;
}

HostPen* hostSelectPen(HostDc* dc, HostPen* pen) {
  if (!dc) return nullptr;
  HostPen* old = dc->pen;
  // The context stores just the pointer, as it does for brushes and fonts, so the object has to
  // outlive its selection. A null pen is allowed and means no outline.
  dc->pen = pen;
  return old;
}

HostBrush* hostSelectBrush(HostDc* dc, HostBrush* brush) {
  if (!dc) return nullptr;
  HostBrush* old = dc->brush;
  dc->brush = brush;
  return old;
}

HostFont* hostSelectFont(HostDc* dc, HostFont* font) {
  if (!dc) return nullptr;
  HostFont* old = dc->font;
  dc->font = font;
  return old;
}

HostPen* hostCreatePen(HostColour colour, int width) {
  HostPen* p = new (std::nothrow) HostPen;
  // Colours are cut to 24 bits here because copy mode stores them unmasked. A width below 1
  // becomes 1, which the line code relies on to draw something.
  if (p) *p = HostPen{colour & 0xFFFFFF, width < 1 ? 1 : width};
  return p;
}

void hostDeletePen(HostPen* pen) { delete pen; }

HostBrush* hostCreateBrush(HostColour colour) {
  HostBrush* b = new (std::nothrow) HostBrush;
  if (b) *b = HostBrush{colour & 0xFFFFFF, 0, {0}};
  return b;
}

HostBrush* hostCreatePatternBrush(const uint8_t rows[8]) {
  if (!rows) return nullptr;
  HostBrush* b = new (std::nothrow) HostBrush;
  if (!b) return nullptr;
  *b = HostBrush{0, 1, {0}};
  // The rows are copied, so the caller's array need not outlive the brush. The colour stays
  // unused: a pattern takes its colours from the context at drawing time.
  std::memcpy(b->rows, rows, 8);
  return b;
}

void hostDeleteBrush(HostBrush* brush) { delete brush; }

// An unknown mode changes nothing, yet the current mode is still answered, so a caller cannot tell
// a refusal from the result alone. hostSetBkMode behaves the same way.
int hostSetRop2(HostDc* dc, int mode) {
  if (!dc) return 0;
  int old = dc->rop2;
  if (mode == HOST_ROP2_COPY || mode == HOST_ROP2_XOR || mode == HOST_ROP2_NOT) dc->rop2 = mode;
  return old;
}

int hostSetBkMode(HostDc* dc, int mode) {
  if (!dc) return 0;
  int old = dc->bkMode;
  if (mode == HOST_BK_TRANSPARENT || mode == HOST_BK_OPAQUE) dc->bkMode = mode;
  return old;
}

HostColour hostSetTextColour(HostDc* dc, HostColour c) {
  if (!dc) return 0;
  HostColour old = dc->text;
  dc->text = c & 0xFFFFFF;
  return old;
}

HostColour hostSetBkColour(HostDc* dc, HostColour c) {
  if (!dc) return 0;
  HostColour old = dc->bk;
  dc->bk = c & 0xFFFFFF;
  return old;
}

int hostSetClipRect(HostDc* dc, const HostRect* r) {
  if (!dc) return 0;
  if (!r) {
    dc->hasClip = 0;
    return 1;
  }
  dc->hasClip = 1;
  // Edges given in reverse order are swapped. A rectangle of zero width or height is kept as a
  // clip and stops all drawing, unlike a null one, which lifts the clip.
  dc->clip = HostRect{std::min(r->left, r->right), std::min(r->top, r->bottom), std::max(r->left, r->right),
                      std::max(r->top, r->bottom)};
  return 1;
}

int hostClipRect(HostDc* dc, HostRect* r) {
  // Without a clip the answer is 0 and r keeps its old contents.
  if (!dc || !dc->hasClip) return 0;
  if (r) *r = dc->clip;
  return 1;
}

// ---------------------------------------------------------------------------
// Pixel writers

static inline void hostMix(uint32_t* p, HostColour c, int rop2) {
  switch (rop2) {
    case HOST_ROP2_XOR: *p = (*p ^ c) & 0xFFFFFF; break;
    case HOST_ROP2_NOT: *p = ~*p & 0xFFFFFF; break;
    default: *p = c; break;
  }
}

// One pixel in context coordinates, with the pen's mixing.
static void hostPlot(HostDc* dc, const HostSurf& s, int x, int y, HostColour c) {
  // The bounds test is made for every pixel, so callers may pass points far outside the surface.
  int sx = x + s.origin.x, sy = y + s.origin.y;
  if (sx < s.bounds.left || sx >= s.bounds.right || sy < s.bounds.top || sy >= s.bounds.bottom) return;
  hostMix(&s.px[static_cast<size_t>(sy) * s.stride + sx], c, dc->rop2);
}

// Fills r (context coordinates) with a brush.
static HostRect hostBrushFill(HostDc* dc, const HostSurf& s, HostRect r, const HostBrush* b) {
  // The result is the part really covered, in surface coordinates, ready for hostDcTouched.
  HostRect sr{r.left + s.origin.x, r.top + s.origin.y, r.right + s.origin.x, r.bottom + s.origin.y};
  sr = hostRectIntersect(sr, s.bounds);
  if (!b->pattern && dc->rop2 != HOST_ROP2_XOR && dc->rop2 != HOST_ROP2_NOT) {  // a solid copy
    for (int y = sr.top; y < sr.bottom; ++y) {
      uint32_t* row = &s.px[static_cast<size_t>(y) * s.stride];
      // The larger of the two edges is taken as the end, so a cut that leaves right before left
      // fills nothing instead of running backwards.
      std::fill(row + sr.left, row + std::max(sr.left, sr.right), b->colour);
    }
    return sr;
  }
  for (int y = sr.top; y < sr.bottom; ++y) {
    uint32_t* row = &s.px[static_cast<size_t>(y) * s.stride];
    // Patterns are aligned to the context's origin, not to the rectangle, so neighbouring fills
    // join without a seam. The mask with 7 also works for negative coordinates: -1 selects row 7.
    int cy = y - s.origin.y;
    for (int x = sr.left; x < sr.right; ++x) {
      if (!b->pattern) {
        hostMix(&row[x], b->colour, dc->rop2);
        continue;
      }
      int cx = x - s.origin.x;
      // The high bit is the leftmost pixel. Set bits take the text colour; clear bits take the
      // background colour in opaque mode and otherwise leave the pixel as it was.
      int bit = (b->rows[cy & 7] >> (7 - (cx & 7))) & 1;
      if (bit) hostMix(&row[x], dc->text, dc->rop2);
      else if (dc->bkMode == HOST_BK_OPAQUE) hostMix(&row[x], dc->bk, dc->rop2);
    }
  }
  return sr;
}

int hostSetPixel(HostDc* dc, int x, int y, HostColour c) {
  HostSurf s;
  if (!hostDcSurface(dc, &s)) return 0;
  // A single pixel is set by plain copy whatever the context's mode, so the mode is switched for
  // the one plot and put back. The answer is 1 even when the point falls outside the bounds.
  int save = dc->rop2;
  dc->rop2 = HOST_ROP2_COPY;
  hostPlot(dc, s, x, y, c & 0xFFFFFF);
  dc->rop2 = save;
  HostRect r{x + s.origin.x, y + s.origin.y, x + s.origin.x + 1, y + s.origin.y + 1};
  hostDcTouched(dc, r);
  return 1;
}

HostColour hostGetPixel(HostDc* dc, int x, int y) {
  HostSurf s;
  // The failure value lies outside the 24-bit colours, so it cannot be confused with white,
  // 0xFFFFFF.
  if (!hostDcSurface(dc, &s)) return 0xFFFFFFFF;
  int sx = x + s.origin.x, sy = y + s.origin.y;
  if (sx < s.bounds.left || sx >= s.bounds.right || sy < s.bounds.top || sy >= s.bounds.bottom) return 0xFFFFFFFF;
  return s.px[static_cast<size_t>(sy) * s.stride + sx];
}

// ---------------------------------------------------------------------------
// Lines, rectangles, polygons

// Bresenham from (x0, y0) to (x1, y1), the end point left out.
static void hostPenLine(HostDc* dc, const HostSurf& s, int x0, int y0, int x1, int y1) {
  if (!dc->pen) return;
  // Each step stamps a w x w square around the point. Width 3 gives off = 1 and covers x - 1 to x
  // + 1; width 4 also gives 1 and covers x - 1 to x + 2.
  int w = dc->pen->width, off = (w - 1) / 2;
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int x = x0, y = y0;
  while (!(x == x1 && y == y1)) {
    for (int j = 0; j < w; ++j)
      for (int i = 0; i < w; ++i) hostPlot(dc, s, x - off + i, y - off + j, dc->pen->colour);
    // err holds the distance from the ideal line, and one step may move both ways. From (0, 0) to
    // (3, 1), err starts at 3 - 1 = 2 and the points drawn are (0, 0), (1, 0) and (2, 1); the loop
    // then stands on (3, 1) and stops.
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  // A box around the whole line, widened for the pen on both sides, is marked once instead of
  // pixel by pixel.
  HostRect r{std::min(x0, x1) - off + s.origin.x, std::min(y0, y1) - off + s.origin.y,
             std::max(x0, x1) + w + s.origin.x, std::max(y0, y1) + w + s.origin.y};
  hostDcTouched(dc, hostRectIntersect(r, s.bounds));
}

int hostMoveTo(HostDc* dc, int x, int y, HostPoint* old) {
  if (!dc) return 0;
  if (old) *old = dc->cur;
  dc->cur = HostPoint{x, y};
  return 1;
}

int hostLineTo(HostDc* dc, int x, int y) {
  if (!dc) return 0;
  HostSurf s;
  if (hostDcSurface(dc, &s)) hostPenLine(dc, s, dc->cur.x, dc->cur.y, x, y);
  // The current point moves even when nothing could be drawn, so a chain of calls keeps its shape
  // once the surface is visible again.
  dc->cur = HostPoint{x, y};
  return 1;
}

int hostRectangle(HostDc* dc, int left, int top, int right, int bottom) {
  if (!dc) return 0;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  HostSurf s;
  if (!hostDcSurface(dc, &s)) return 1;
  // The outline lies inside the rectangle and the brush fills what it leaves. With corners (0, 0)
  // and (10, 10) and a pen of width 2, the fill covers 2 to 8 both ways.
  int inset = dc->pen ? dc->pen->width : 0;
  if (dc->brush) {
    HostRect in{left + inset, top + inset, right - inset, bottom - inset};
    if (!hostRectEmpty(in)) hostDcTouched(dc, hostBrushFill(dc, s, in, dc->brush));
  }
  if (dc->pen && right > left && bottom > top) {
    HostPen* p = dc->pen;
    HostBrush edge{p->colour, 0, {0}};
    // The outline is painted as filled bars, no thicker than the rectangle itself. The left and
    // right bars leave out the rows of the top and bottom ones, so that in XOR mode the corners
    // are not mixed twice.
    int w = std::min(p->width, std::min(right - left, bottom - top));
    HostRect sides[4] = {{left, top, right, top + w}, {left, bottom - w, right, bottom},
                         {left, top + w, left + w, bottom - w}, {right - w, top + w, right, bottom - w}};
    for (auto& r : sides)
      if (!hostRectEmpty(r)) hostDcTouched(dc, hostBrushFill(dc, s, r, &edge));
  }
  return 1;
}

int hostFillRect(HostDc* dc, const HostRect* r, HostBrush* brush) {
  if (!dc || !r || !brush) return 0;
  HostSurf s;
  if (!hostDcSurface(dc, &s)) return 1;
  HostRect n{std::min(r->left, r->right), std::min(r->top, r->bottom), std::max(r->left, r->right),
             std::max(r->top, r->bottom)};
  const HostRect filled = hostBrushFill(dc, s, n, brush);
  hostDcTouched(dc, filled);
  // Has to come after hostDcSurface, which clears the memory. Patterns and the XOR and NOT modes
  // are left out because their result is not one known colour.
  if (!brush->pattern && dc->rop2 != HOST_ROP2_XOR && dc->rop2 != HOST_ROP2_NOT && !hostRectEmpty(filled))
    hostSolid = HostSolid{s.px, s.stride, filled, brush->colour};
  return 1;
}

int hostFrameRect(HostDc* dc, const HostRect* r, HostBrush* brush) {
  if (!dc || !r || !brush) return 0;
  HostSurf s;
  if (!hostDcSurface(dc, &s) || hostRectEmpty(*r)) return 1;
  // The frame is one pixel thick and lies inside the rectangle. Reversed edges are not swapped
  // here: such a rectangle counts as empty and draws nothing.
  HostRect sides[4] = {{r->left, r->top, r->right, r->top + 1}, {r->left, r->bottom - 1, r->right, r->bottom},
                       {r->left, r->top + 1, r->left + 1, r->bottom - 1},
                       {r->right - 1, r->top + 1, r->right, r->bottom - 1}};
  for (auto& e : sides)
    if (!hostRectEmpty(e)) hostDcTouched(dc, hostBrushFill(dc, s, e, brush));
  return 1;
}

int hostInvertRect(HostDc* dc, const HostRect* r) {
  if (!dc || !r) return 0;
  HostSurf s;
  if (!hostDcSurface(dc, &s)) return 1;
  int save = dc->rop2;
  dc->rop2 = HOST_ROP2_NOT;
  // The brush's colour has no effect, since NOT mode works from the pixel already there. Inverting
  // the same area twice restores it.
  HostBrush any{0, 0, {0}};
  hostDcTouched(dc, hostBrushFill(dc, s, *r, &any));
  dc->rop2 = save;
  return 1;
}

int hostPolyline(HostDc* dc, const HostPoint* pts, int count) {
  if (!dc || !pts || count < 2) return 0;
  HostSurf s;
  if (!hostDcSurface(dc, &s)) return 1;
  // Each segment leaves out its end point, which the next one draws as its start; the very last
  // point stays undrawn.
  for (int i = 1; i < count; ++i) hostPenLine(dc, s, pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y);
  return 1;
}

int hostPolygon(HostDc* dc, const HostPoint* pts, int count) {
  if (!dc || !pts || count < 3) return 0;
  HostSurf s;
  if (!hostDcSurface(dc, &s)) return 1;
  if (dc->brush) {
    int top = pts[0].y, bottom = pts[0].y;
    for (int i = 1; i < count; ++i) {
      top = std::min(top, pts[i].y);
      bottom = std::max(bottom, pts[i].y);
    }
    // Rows outside the bounds are skipped before any crossings are worked out, so a huge polygon
    // costs no more than its visible rows.
    top = std::max(top, s.bounds.top - s.origin.y);
    bottom = std::min(bottom, s.bounds.bottom - s.origin.y);
    std::vector<int> xs;
    for (int y = top; y < bottom; ++y) {
      // Even-odd rule at the pixel row's centre.
      xs.clear();
      double cy = y + 0.5;
      for (int i = 0; i < count; ++i) {
        HostPoint a = pts[i], b = pts[(i + 1) % count];
        // One end counts as above and the other as below, so level edges drop out and each row
        // meets an even number of crossings. For (0, 0), (4, 0), (0, 4), row 0 has its centre at
        // 0.5 and crosses at 0 and 3.5, rounded to 4: pixels 0 to 3. Row 3 crosses at 0 and 0.5,
        // rounded to 1: pixel 0.
        if ((a.y <= cy && b.y > cy) || (b.y <= cy && a.y > cy)) {
          double x = a.x + (cy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y);
          xs.push_back(static_cast<int>(x + 0.5));
        }
      }
      std::sort(xs.begin(), xs.end());
      for (size_t i = 0; i + 1 < xs.size(); i += 2) {
        HostRect span{xs[i], y, xs[i + 1], y + 1};
        if (!hostRectEmpty(span)) hostDcTouched(dc, hostBrushFill(dc, s, span, dc->brush));
      }
    }
  }
  // The outline goes on after the fill so that it stays on top. The modulo closes the figure from
  // the last point to the first.
  if (dc->pen) {
    for (int i = 0; i < count; ++i) {
      HostPoint a = pts[i], b = pts[(i + 1) % count];
      hostPenLine(dc, s, a.x, a.y, b.x, b.y);
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Block transfers

static int hostRopNeedsSource(uint32_t rop) {
  return rop == HOST_ROP_SRCCOPY || rop == HOST_ROP_SRCINVERT || rop == HOST_ROP_SRCAND || rop == HOST_ROP_SRCPAINT;
}

int hostBitBlt(HostDc* dst, int x, int y, int w, int h, HostDc* src, int sx, int sy, uint32_t rop) {
  if (!dst || w <= 0 || h <= 0) return 0;
  static const uint32_t known[] = {HOST_ROP_SRCCOPY,  HOST_ROP_SRCINVERT, HOST_ROP_SRCAND,
                                   HOST_ROP_SRCPAINT, HOST_ROP_DSTINVERT, HOST_ROP_PATCOPY,
                                   HOST_ROP_PATINVERT, HOST_ROP_BLACKNESS, HOST_ROP_WHITENESS};
  if (std::find(std::begin(known), std::end(known), rop) == std::end(known)) return 0;
  HostSurf d;
  // A destination with nothing visible counts as success, and is tested before the source is
  // looked at. An unknown operation, a missing source or a missing brush answers 0.
  if (!hostDcSurface(dst, &d)) return 1;
  std::vector<uint32_t> tmp;
  if (hostRopNeedsSource(rop)) {
    HostSurf s;
    if (!src || !hostDcSurface(src, &s)) return 0;
    // Source read whole (cut to its surface, not its clip) before writing, so
    // overlapping copies in one surface are right.
    HostRect whole{0, 0, s.width, s.height};
    // For a window the source is limited to its visible rectangle, so framebuffer pixels beyond it
    // are read as black and not copied.
    if (src->kind == HOST_DC_WINDOW) whole = hostVisibleRect(src->wnd, nullptr);
    // A plain copy: row by row (text is drawn off screen and copied, a cell
    // row at a time), source pixels outside the source reading as black.
    // Within one surface only from wholly inside it, rows running from the
    // far end when the copy moves down.
    const int sx0 = sx + s.origin.x, sy0 = sy + s.origin.y;
    const bool inside = sx0 >= whole.left && sy0 >= whole.top && sx0 + w <= whole.right && sy0 + h <= whole.bottom;
    // A copy within one surface that reaches outside the source goes through the buffer below,
    // because the black fills here could overwrite source pixels not yet read.
    if (rop == HOST_ROP_SRCCOPY && (inside || s.px != d.px)) {
      HostRect dr{x + d.origin.x, y + d.origin.y, x + w + d.origin.x, y + h + d.origin.y};
      dr = hostRectIntersect(dr, d.bounds);
      if (dr.right <= dr.left || dr.bottom <= dr.top) return 1;
      // Adding dx and dy to a destination pixel gives its source pixel. Moving a block down by 2
      // in one bitmap gives dy = -2, so rows are written from the bottom and each is read before
      // it is overwritten. Sideways overlap within a row is left to memmove.
      const int dy = sy0 - d.origin.y - y, dx = sx0 - d.origin.x - x;
      const bool fromEnd = s.px == d.px && dy < 0;
      // The destination columns whose source lies inside.
      const int c0 = std::clamp(whole.left - dx, dr.left, dr.right), c1 = std::clamp(whole.right - dx, c0, dr.right);
      for (int k = 0; k < dr.bottom - dr.top; ++k) {
        const int py = fromEnd ? dr.bottom - 1 - k : dr.top + k;
        uint32_t* row = &d.px[static_cast<size_t>(py) * d.stride];
        const int sr = py + dy;
        if (sr < whole.top || sr >= whole.bottom) {
          std::fill(row + dr.left, row + dr.right, 0u);
          continue;
        }
        std::fill(row + dr.left, row + c0, 0u);
        std::memmove(row + c0, &s.px[static_cast<size_t>(sr) * s.stride + c0 + dx],
                     static_cast<size_t>(c1 - c0) * sizeof(uint32_t));
        std::fill(row + c1, row + dr.right, 0u);
      }
      hostDcTouched(dst, dr);
      return 1;
    }
    // The buffer starts as zeros, so places without a source pixel take part in the operation as
    // black.
    tmp.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        int px = sx + i + s.origin.x, py = sy + j + s.origin.y;
        if (px >= whole.left && px < whole.right && py >= whole.top && py < whole.bottom)
          tmp[static_cast<size_t>(j) * w + i] = s.px[static_cast<size_t>(py) * s.stride + px];
      }
  } else if ((rop == HOST_ROP_PATCOPY || rop == HOST_ROP_PATINVERT) && !dst->brush) {
    return 0;
  }
  HostRect dr{x + d.origin.x, y + d.origin.y, x + w + d.origin.x, y + h + d.origin.y};
  dr = hostRectIntersect(dr, d.bounds);
  for (int py = dr.top; py < dr.bottom; ++py) {
    uint32_t* row = &d.px[static_cast<size_t>(py) * d.stride];
    int j = py - d.origin.y - y;
    for (int px = dr.left; px < dr.right; ++px) {
      int i = px - d.origin.x - x;
      uint32_t* p = &row[px];
      // The buffer is empty just for operations that use no source, since w and h are above 0
      // here.
      uint32_t sv = tmp.empty() ? 0 : tmp[static_cast<size_t>(j) * w + i];
      switch (rop) {
        case HOST_ROP_SRCCOPY: *p = sv; break;
        case HOST_ROP_SRCINVERT: *p = (*p ^ sv) & 0xFFFFFF; break;
        case HOST_ROP_SRCAND: *p = *p & sv; break;
        case HOST_ROP_SRCPAINT: *p = (*p | sv) & 0xFFFFFF; break;
        case HOST_ROP_DSTINVERT: *p = ~*p & 0xFFFFFF; break;
        case HOST_ROP_BLACKNESS: *p = 0; break;
        case HOST_ROP_WHITENESS: *p = 0xFFFFFF; break;
        default: {  // pattern operations
          const HostBrush* b = dst->brush;
          HostColour c = b->colour;
          int cx = px - d.origin.x, cy = py - d.origin.y;
          // Clear pattern bits take the background colour whatever the background mode, unlike in
          // hostBrushFill, where transparent mode skips them.
          if (b->pattern) c = ((b->rows[cy & 7] >> (7 - (cx & 7))) & 1) ? dst->text : dst->bk;
          *p = rop == HOST_ROP_PATCOPY ? c : ((*p ^ c) & 0xFFFFFF);
        }
      }
    }
  }
  hostDcTouched(dst, dr);
  return 1;
}

int hostScrollDc(HostDc* dc, int dx, int dy, const HostRect* r, HostRect* uncovered) {
  if (uncovered) *uncovered = HostRect{0, 0, 0, 0};
  if (!dc || !r) return 0;
  HostRect area{std::min(r->left, r->right), std::min(r->top, r->bottom), std::max(r->left, r->right),
                std::max(r->top, r->bottom)};
  int w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return 1;
  // A shift as large as the area leaves none of its old pixels inside, so nothing is copied and
  // the whole area is reported as uncovered.
  if (std::abs(dx) >= w || std::abs(dy) >= h) {
    if (uncovered) *uncovered = area;
    return 1;
  }
  int saveClip = dc->hasClip;
  HostRect saveRect = dc->clip;
  // The context's clip is narrowed to the area for the copy, so that the moved block cannot spill
  // over its edges. The caller's clip still counts and is put back afterwards.
  HostRect cut = saveClip ? hostRectIntersect(saveClip ? saveRect : area, area) : area;
  dc->hasClip = 1;
  dc->clip = cut;
  hostBitBlt(dc, area.left + dx, area.top + dy, w, h, dc, area.left, area.top, HOST_ROP_SRCCOPY);
  dc->hasClip = saveClip;
  dc->clip = saveRect;
  // The strip is reported but not erased; its old pixels stay until the caller repaints it. For an
  // area of 0, 0, 100, 50 with dx = 0 and dy = -10, it is 0, 40, 100, 50.
  if (uncovered) {
    if (dx > 0) *uncovered = HostRect{area.left, area.top, area.left + dx, area.bottom};
    else if (dx < 0) *uncovered = HostRect{area.right + dx, area.top, area.right, area.bottom};
    else if (dy > 0) *uncovered = HostRect{area.left, area.top, area.right, area.top + dy};
    else if (dy < 0) *uncovered = HostRect{area.left, area.bottom + dy, area.right, area.bottom};
  }
  return 1;
}
