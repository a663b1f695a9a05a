// The simple polygon filler behind slot 69: every row of the list is crossed
// with every edge and the runs between crossings go to gd_span, by the
// even-odd rule over any number of contours. It takes the lists the edge
// table does not (short lists, two-point contours, and everything when the
// table's memory is short). Crossings go into the caller's work area, one
// per entry at most, and are ordered by signed x, so shapes that reach past
// the left edge of the device pair their crossings rightly.
#include <algorithm>

#include "core/mem.h"
#include "graphics/cgi/cgidraw.h"

namespace {
// The crossing of a non-horizontal edge with row y, when the edge spans it
// (its lower end's row counts, its upper end's does not): the nearest x.
bool polyCross(GdPoint a, GdPoint b, int y, int16_t* x) {
  if (a.y == b.y) return false;
  GdPoint lo = a.y < b.y ? a : b, hi = a.y < b.y ? b : a;
  if (y < lo.y || y >= hi.y) return false;
  int64_t dy = hi.y - lo.y, d = std::abs(hi.x - lo.x);
  int64_t step = (d * (y - lo.y) + dy / 2) / dy;
  *x = static_cast<int16_t>(hi.x >= lo.x ? lo.x + step : lo.x - step);
  return true;
}
}  // namespace

int polyFill(int n, const GdPoint* P, void* work) {
  if (n <= 0 || !P) return 0;
  int low = 0, high = 0;
  bool any = false;
  for (int i = 0; i < n; ++i) {
    if (P[i].x == GD_BREAK) continue;
    if (!any) low = high = P[i].y;
    low = std::min<int>(low, P[i].y);
    high = std::max<int>(high, P[i].y);
    any = true;
  }
  const GdDriver* d = gdCurrent;
  if (!any || !d->gd_span) return any ? high : P[0].y;
  // Without a work area from the caller, one of our own for this fill.
  CgiCrossing* own = nullptr;
  CgiCrossing* W = static_cast<CgiCrossing*>(work);
  if (!W) {
    W = own = static_cast<CgiCrossing*>(memAlloc(sizeof(CgiCrossing) * static_cast<size_t>(n)));
    if (!W) return high;
  }
  for (int y = low; y <= high; ++y) {
    int count = 0;
    uint16_t contour = 0;
    for (int i = 0; i < n;) {
      int first = i;
      while (i < n && P[i].x != GD_BREAK) ++i;
      if (i > first) {
        ++contour;
        // Each point with the one before it; the first with the last.
        for (int k = first; k < i && count < n; ++k) {
          int16_t x;
          if (polyCross(P[k == first ? i - 1 : k - 1], P[k], y, &x)) W[count++] = CgiCrossing{x, contour};
        }
      }
      ++i;  // past the break mark
    }
    for (int k = 1; k < count; ++k) {
      CgiCrossing c = W[k];
      int j = k;
      for (; j > 0 && W[j - 1].x > c.x; --j) W[j] = W[j - 1];
      W[j] = c;
    }
    // A pair of one contour at one x is a dot; two contours meeting at one x
    // leave nothing between them.
    for (int k = 0; k + 1 < count; k += 2)
      if (W[k].x != W[k + 1].x || W[k].contour == W[k + 1].contour) d->gd_span(y, W[k].x, W[k + 1].x);
  }
  memFree(&own);
  return high;
}
