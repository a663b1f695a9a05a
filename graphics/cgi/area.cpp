// Closed areas and figures: polygons and rectangles drawn with the fill
// attributes (hollow as an outline in the fill colour, solid, pattern or
// hatch through the device, empty not at all) and their edges with the edge
// attributes, and figures: polylines and open arcs collected between begin
// and end into one outline that is then stroked or filled as a whole.
#include <cstring>

#include "core/mem.h"
#include "graphics/cgi/cgidraw.h"

int cgiInteriorStyle(int style) {
  if (!cgiCurrent) return 0;
  cgiCurrent->cs_interior = static_cast<uint16_t>(style);
  return 1;
}

int cgiHatchIndex(int index) {
  if (!cgiCurrent) return 0;
  cgiCurrent->cs_hatch = index;
  return 1;
}

int cgiPatternIndex(int index) {
  if (!cgiCurrent) return 0;
  cgiCurrent->cs_pattern = index;
  return 1;
}

int cgiEdgeVisibility(int on) {
  if (!cgiCurrent) return 0;
  cgiCurrent->cs_edge_visible = static_cast<int16_t>(on != 0);
  return 1;
}

// The pattern reference point goes to the device at once.
int cgiFillRef(const CgiPoint* point) {
  if (!cgiCurrent || !point) return 0;
  GdPoint d{};
  cgiToDevice(point, &d);
  gdCurrent->gd_set_fill_ref(d.x, d.y);
  return 1;
}

// The interior goes to slot 69 as one contour: device points with repeats
// left out (and a last point equal to the first), a break mark, and a work
// area of one crossing per entry behind them in the device point buffer.
int cgiPolygon(int n, const CgiPoint* P) {
  CgiState* s = cgiCurrent;
  if (!s) return 0;
  if (s->cs_clip_empty || n <= 0 || !P) return 1;
  if (s->cs_interior == 0) {
    cgiStroke(n, P, CGI_STROKE_OUTLINE);
  } else if (s->cs_interior != 4) {
    uint64_t entries = static_cast<uint64_t>(n) + 1;
    if (2 * entries > UINT32_MAX || !cgiReserveDevicePoints(static_cast<uint32_t>(2 * entries))) return 0;
    cgiFillAttributesApply();
    GdPoint* dp = s->cs_dpoints;
    int k = 0;
    for (int i = 0; i < n; ++i) {
      GdPoint p{};
      cgiToDevice(&P[i], &p);
      if (k > 0 && p.x == dp[k - 1].x && p.y == dp[k - 1].y) continue;
      dp[k++] = p;
    }
    if (k > 1 && dp[k - 1].x == dp[0].x && dp[k - 1].y == dp[0].y) --k;
    dp[k++] = GdPoint{GD_BREAK, 0};
    if (cgiLive.cgiFillDevicePolygon) cgiLive.cgiFillDevicePolygon(k, dp, dp + entries);
  }
  if (s->cs_edge_visible) cgiStroke(n, P, CGI_STROKE_EDGE);
  return 1;
}

// Filled through cgiFillRect, whose device corners make neighbouring
// rectangles tile without gaps or overlap.
int cgiRectangle(const CgiRect* r) {
  CgiState* s = cgiCurrent;
  if (!s) return 0;
  if (s->cs_clip_empty || !r) return 1;
  const CgiPoint corners[4] = {{r->x0, r->y0}, {r->x1, r->y0}, {r->x1, r->y1}, {r->x0, r->y1}};
  if (s->cs_interior == 0) cgiStroke(4, corners, CGI_STROKE_OUTLINE);
  else if (s->cs_interior != 4) cgiFillRect(r, 1);
  if (s->cs_edge_visible) cgiStroke(4, corners, CGI_STROKE_EDGE);
  return 1;
}

int cgiBeginFigure() {
  if (!cgiCurrent) return 0;
  cgiCurrent->cs_figure_count = 0;
  cgiCurrent->cs_figure_open = 1;
  return 1;
}

namespace {
// Appends to the open figure; a first point equal to the figure's last is
// stored once. The buffer grows in steps of 32 points, keeping its points;
// when it cannot grow the figure stays as it was and the answer is 0.
int cgiFigureAppend(CgiState* s, int n, const CgiPoint* P) {
  if (n <= 0 || !P) return 1;
  uint32_t keep = s->cs_figure_count;
  if (keep > 0 && s->cs_figure[keep - 1].x == P[0].x && s->cs_figure[keep - 1].y == P[0].y) --keep;
  uint64_t need = static_cast<uint64_t>(keep) + static_cast<uint64_t>(n);
  if (need > s->cs_figure_max) {
    uint64_t cap = (need - 1) / 32 * 32 + 32;
    if (cap > UINT32_MAX || cap > SIZE_MAX / sizeof(CgiPoint)) return 0;
    size_t bytes = static_cast<size_t>(cap) * sizeof(CgiPoint);
    CgiPoint* grown = static_cast<CgiPoint*>(memAlloc(bytes));
    if (!grown) {
      cgiFillRelease();
      grown = static_cast<CgiPoint*>(memAlloc(bytes));
    }
    if (!grown) return 0;
    if (keep) std::memcpy(grown, s->cs_figure, sizeof(CgiPoint) * keep);
    memFree(&s->cs_figure);
    s->cs_figure = grown;
    s->cs_figure_max = static_cast<uint32_t>(cap);
  }
  std::memcpy(s->cs_figure + keep, P, sizeof(CgiPoint) * static_cast<size_t>(n));
  s->cs_figure_count = static_cast<uint32_t>(need);
  return 1;
}
}  // namespace

// Inside a figure a polyline is collected; outside it is stroked through
// slot 29.
int cgiPolyline(int n, const CgiPoint* P) {
  CgiState* s = cgiCurrent;
  if (!s) return 0;
  if (s->cs_figure_open) return cgiFigureAppend(s, n, P);
  if (s->cs_clip_empty) return 1;
  if (!cgiLive.cgiDrawPolyline) return 0;
  return cgiLive.cgiDrawPolyline(n, P) ? 1 : 0;
}

// Mode 0 strokes the collected outline, mode 1 fills it as a polygon with the
// interior and edge attributes, any other mode drops it. The buffer stays
// for the next figure.
int cgiEndFigure(int mode) {
  CgiState* s = cgiCurrent;
  if (!s) return 0;
  s->cs_figure_open = 0;
  if (!s->cs_figure) return 1;
  int n = static_cast<int>(s->cs_figure_count);
  if (mode == 0) return cgiLive.cgiPolyline ? cgiLive.cgiPolyline(n, s->cs_figure) : 0;
  if (mode == 1) return cgiLive.cgiPolygon ? cgiLive.cgiPolygon(n, s->cs_figure) : 0;
  return 1;
}
