// Fills text outlines on a device that draws by spans, from the outline's own
// precision rather than from points rounded to whole pixels: a pixel is ink
// when its centre lies inside (even-odd over every contour), and a stroke or
// bar thinner than a pixel still gets one pixel across (drop-out control in
// both directions). Filled from rounded points with both ends of every run
// drawn, small letters lose their holes ("o", "a", "e", "8", "0" come out as
// blots); here a hole one pixel wide stays open.
#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/cgi/cgidraw.h"

namespace {
struct OutPt {
  double x, y;
};
struct OutEdge {
  OutPt a, b;
};

// Kept between calls, so a run of glyphs allocates nothing once they are
// large enough.
std::vector<OutEdge> outEdges;
std::vector<double> outCross;
std::vector<uint8_t> outMask;

enum : long { OUT_MASK_MAX = 1L << 22 };  // larger outlines go to the device polygon fill

// The crossings of the line at c (rows when across is false: y = c; columns
// when true: x = c) with every edge, sorted. An edge counts from its lower end
// up to, not including, its upper end, so a vertex is crossed once.
void outCrossings(double c, bool across) {
  outCross.clear();
  for (const OutEdge& e : outEdges) {
    double a0 = across ? e.a.x : e.a.y, a1 = across ? e.b.x : e.b.y;
    if (!((a0 <= c && c < a1) || (a1 <= c && c < a0))) continue;
    double b0 = across ? e.a.y : e.a.x, b1 = across ? e.b.y : e.b.x;
    outCross.push_back(b0 + (c - a0) * (b1 - b0) / (a1 - a0));
  }
  std::sort(outCross.begin(), outCross.end());
}

// The whole pixels whose centres lie in [lo, hi), or the one nearest its
// middle when none does.
void outCentres(double lo, double hi, long* first, long* last) {
  *first = static_cast<long>(std::ceil(lo));
  *last = static_cast<long>(std::ceil(hi)) - 1;
  if (*first > *last) *first = *last = static_cast<long>(std::floor((lo + hi) / 2 + 0.5));
}
}  // namespace

// count VDC points with x = -1 ending each contour; the caller has set the
// fill colour. 1 when drawn (or wholly clipped), 0 when this filler cannot
// take the outline: no session, a device without spans, a point off the
// device's range, or an outline too large for the mask.
int cgiFillOutlineExact(int count, const CgiPoint* P) {
  const CgiState* s = cgiCurrent;
  const GdDriver* d = gdCurrent;
  if (!s || !d || !d->gd_span || count <= 0 || !P) return 0;
  if (s->cs_clip_empty) return 1;
  double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
  try {
    outEdges.clear();
    static std::vector<OutPt> contour;
    contour.clear();
    auto close = [&]() {
      for (size_t i = 0; i + 1 < contour.size(); ++i) outEdges.push_back({contour[i], contour[i + 1]});
      if (contour.size() > 2) outEdges.push_back({contour.back(), contour.front()});
      contour.clear();
    };
    for (int i = 0; i < count; ++i) {
      if (P[i].x == -1) {
        close();
        continue;
      }
      OutPt q{};
      if (!cgiToDeviceExact(&P[i], &q.x, &q.y)) return 0;
      xmin = std::min(xmin, q.x), xmax = std::max(xmax, q.x);
      ymin = std::min(ymin, q.y), ymax = std::max(ymax, q.y);
      contour.push_back(q);
    }
    close();
  } catch (...) {
    return 0;
  }
  if (outEdges.empty()) return 1;
  // The pixels the outline can touch (a drop-out pixel lies at most half a
  // pixel outside it), cut to the clip.
  long x0 = std::max<long>(static_cast<long>(std::floor(xmin)), s->cs_dclip[0]);
  long x1 = std::min<long>(static_cast<long>(std::ceil(xmax)), s->cs_dclip[2]);
  long y0 = std::max<long>(static_cast<long>(std::floor(ymin)), s->cs_dclip[1]);
  long y1 = std::min<long>(static_cast<long>(std::ceil(ymax)), s->cs_dclip[3]);
  if (x0 > x1 || y0 > y1) return 1;
  long w = x1 - x0 + 1, h = y1 - y0 + 1;
  if (w * h > OUT_MASK_MAX) return 0;
  try {
    outMask.assign(static_cast<size_t>(w * h), 0);
  } catch (...) {
    return 0;
  }
  auto set = [&](long x, long y) {
    if (x >= x0 && x <= x1 && y >= y0 && y <= y1) outMask[static_cast<size_t>((y - y0) * w + (x - x0))] = 1;
  };
  // Rows: every centre inside, and one pixel of any run too thin to hold one.
  for (long y = y0; y <= y1; ++y) {
    outCrossings(static_cast<double>(y), false);
    for (size_t i = 0; i + 1 < outCross.size(); i += 2) {
      long a, b;
      outCentres(outCross[i], outCross[i + 1], &a, &b);
      for (long x = std::max(a, x0); x <= std::min(b, x1); ++x) set(x, y);
    }
  }
  // Columns: only the drop-outs (bars thinner than a row); a run of a column
  // that holds one centre or more was found by the rows already.
  for (long x = x0; x <= x1; ++x) {
    outCrossings(static_cast<double>(x), true);
    for (size_t i = 0; i + 1 < outCross.size(); i += 2) {
      long a, b;
      outCentres(outCross[i], outCross[i + 1], &a, &b);
      if (a == b) set(x, a);
    }
  }
  for (long y = y0; y <= y1; ++y) {
    const uint8_t* row = outMask.data() + (y - y0) * w;
    for (long x = 0; x < w;) {
      if (!row[x]) {
        ++x;
        continue;
      }
      long e = x;
      while (e + 1 < w && row[e + 1]) ++e;
      d->gd_span(static_cast<int>(y), static_cast<int>(x0 + x), static_cast<int>(x0 + e));
      x = e + 1;
    }
  }
  return 1;
}
