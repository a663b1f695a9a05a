// The outline glyph rasteriser: edges of one group of contours at a time, the
// outline dots by a midpoint walk, then an even-odd fill row by row from the
// edges' crossings. Groups are filled apart, so they never cancel each other.
#include "print/base/glyphras.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"

void* (*strokeGlyphAlloc)(size_t bytes) = memAlloc;

namespace {

enum : uint8_t { GR_BREAK = 255, GR_GROUP_BIT = 0x10 };

// An edge: the column at its upper end (the smaller row; on a row, the
// smaller column), the column at its lower end, and the two rows.
struct GrEdge {
  int32_t ucol, lcol, urow, lrow;
};

// Scaled coordinates stay well inside int: a scale read from anywhere cannot
// make a conversion overflow.
int32_t grTrunc(double v) {
  if (!(v == v)) return 0;
  v = std::clamp(v, -1.0e8, 1.0e8);
  return static_cast<int32_t>(v);
}

// The dot's bit is set when it lies in its row and inside the raster.
void grPutBit(const GlyphRaster* g, long long inRow, long long row) {
  if (inRow < 0 || inRow >= g->gr_stride) return;
  long long bit = inRow + row * static_cast<long long>(g->gr_stride);
  if (bit < 0 || bit / 8 >= g->gr_raster_bytes) return;
  g->gr_raster[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
}

// One group: its edges, outline and fill. first is the first row in force
// for the group (a sideways glyph may have lent it the shift).
void grGroup(GlyphRaster* g, const GrEdge* edges, int n, int shift) {
  if (n == 0) return;
  const int first = g->gr_first_row, last = g->gr_last_row;
  int maxCol = 0, top = edges[0].urow, bottom = edges[0].lrow;
  for (int i = 0; i < n; ++i) {
    maxCol = std::max({maxCol, edges[i].ucol, edges[i].lcol});
    top = std::min(top, edges[i].urow);
    bottom = std::max(bottom, edges[i].lrow);
  }
  top = std::max(top, first);
  bottom = std::min(bottom, last);
  if (top > bottom) return;

  auto dot = [&](int row, int col) {
    if (row < first || row > last) return;
    rasterSetDot(g, row, col, rasterSlantOffset(shift, g, row));
  };

  for (int i = 0; i < n; ++i) {
    const GrEdge& e = edges[i];
    if (e.lrow < first || e.urow > last) continue;
    if (e.urow == e.lrow) {
      for (int c = e.ucol; c <= e.lcol; ++c) dot(e.urow, c);
    } else if (e.ucol == e.lcol) {
      for (int r = std::max(e.urow, first); r <= std::min(e.lrow, last); ++r) dot(r, e.ucol);
    } else {
      const int dx = e.lcol - e.ucol, dy = e.lrow - e.urow;
      const int adx = std::abs(dx), ady = std::abs(dy);
      const int big = std::max(adx, ady), small = std::min(adx, ady);
      const int sx = dx < 0 ? -1 : 1;
      int r = e.urow, c = e.ucol;
      dot(r, c);
      long long acc = 0;
      long long budget = static_cast<long long>(adx) + ady;
      while (budget > 0) {
        if (2 * acc + small + (small - big) < 0) {
          if (adx >= ady) c += sx; else r += 1;
          acc += small;
          budget -= 1;
        } else {
          c += sx;
          r += 1;
          acc += small - big;
          budget -= 2;
        }
        dot(r, c);
      }
    }
  }

  if (!g->gr_cross || g->gr_cross_size == 0) return;
  const int scanEnd = std::min(maxCol, static_cast<int>(g->gr_cross_size) - 1);
  for (int r = top; r <= bottom; ++r) {
    std::memset(g->gr_cross, 0, g->gr_cross_size);
    for (int i = 0; i < n; ++i) {
      const GrEdge& e = edges[i];
      if (e.urow == e.lrow || e.urow > r || e.lrow <= r) continue;
      long long col = e.ucol;
      if (r != e.urow && e.ucol != e.lcol)
        col = e.ucol + static_cast<long long>(r - e.urow) * (e.lcol - e.ucol) / (e.lrow - e.urow);
      if (col < 0 || col >= g->gr_cross_size) continue;
      ++g->gr_cross[col];
    }
    for (int c = 0; c <= scanEnd; ++c) {
      if (!(g->gr_cross[c] & 1)) continue;
      int d = c;
      dot(r, d);
      while (++d <= scanEnd) {
        dot(r, d);
        if (g->gr_cross[d] & 1) break;
      }
      c = d;
    }
  }
}

}  // namespace

int rasterSlantOffset(int base, const GlyphRaster* g, int row) {
  if (!g->gr_slanted) return base;
  double v = g->gr_slope * (static_cast<double>(g->gr_slant_base) - row);
  return base + grTrunc(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

void rasterSetDot(const GlyphRaster* g, int row, int column, int shift) {
  long long r = row, c = column;
  if (g->gr_sideways) r += shift; else c += shift;
  grPutBit(g, c + g->gr_col_offset + g->gr_extra_offset, r - g->gr_first_row);
}

int strokeGlyphRaster(GlyphRaster* g) {
  const int count = g->gr_count;
  GrEdge* edges = static_cast<GrEdge*>(strokeGlyphAlloc(sizeof(GrEdge) * static_cast<size_t>(count + 1)));
  if (!edges) return GLYPH_RASTER_NO_MEMORY;
  const uint16_t savedFirst = g->gr_first_row;

  int shift = 0;
  if (!g->gr_no_lead && g->gr_char)
    shift = grTrunc(static_cast<int8_t>(g->gr_char[0]) * g->gr_xscale / 65536.0);
  int groupShift = shift;
  if (g->gr_sideways && savedFirst != 0) {
    // The shift is taken out of the first row, so the glyph's rows keep
    // within the raster.
    if (shift < savedFirst) {
      g->gr_first_row = static_cast<uint16_t>(savedFirst - shift);
      groupShift = 0;
    } else {
      groupShift = shift - savedFirst;
      g->gr_first_row = 0;
    }
  }

  int n = 0;                        // edges of the group
  bool open = false;                // a contour has points
  int32_t fx = 0, fy = 0, px = 0, py = 0;  // its first and previous point (row, column)
  auto closeContour = [&]() {
    if (open && (px != fx || py != fy)) {
      GrEdge& e = edges[n++];
      bool pUpper = py < fy || (py == fy && px < fx);
      e = pUpper ? GrEdge{px, fx, py, fy} : GrEdge{fx, px, fy, py};
    }
    open = false;
  };
  for (int i = 0; i < count; ++i) {
    const uint8_t x = g->gr_points[2 * i], y = g->gr_points[2 * i + 1];
    if (x == GR_BREAK) {
      closeContour();
      if (y & GR_GROUP_BIT) {
        grGroup(g, edges, n, groupShift);
        n = 0;
      }
      continue;
    }
    int32_t col = grTrunc(x * g->gr_xscale / 65536.0);
    int32_t row = grTrunc(y * g->gr_yscale / 65536.0 + g->gr_yoffset);
    if (g->gr_sideways) std::swap(col, row);
    if (!open) {
      fx = px = col;
      fy = py = row;
      open = true;
      continue;
    }
    if (col == px && row == py) continue;
    GrEdge& e = edges[n++];
    bool pUpper = py < row || (py == row && px < col);
    e = pUpper ? GrEdge{px, col, py, row} : GrEdge{col, px, row, py};
    px = col;
    py = row;
  }
  closeContour();
  grGroup(g, edges, n, groupShift);

  g->gr_first_row = savedFirst;
  std::free(edges);
  return 0;
}
