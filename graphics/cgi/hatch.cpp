// Area fill by pen strokes: a plotter cannot fill spans, so each filled area
// becomes strokes of its pen. Hatch styles give families of parallel lines
// clipped to the area; the crossings of each line are found in a frame turned
// so the line is horizontal, with coordinates scaled by 10000 so the turn
// loses nothing that shows. A solid area is stroked one pen width apart along
// its longer direction and then outlined; a hollow one only outlined.
#include <cmath>
#include <cstdint>
#include <vector>

#include "graphics/cgi/cgidraw.h"
#include "supervisor/base/state.h"

CgiPenPlotter* cgiPenPlotter;

namespace {

constexpr double HATCH_SCALE = 10000.0;
constexpr double HATCH_DIAGONAL = 0.707106781;
constexpr double HATCH_RADIANS = 0.017453293;

// The families of each hatch type: up to two angles (-1 none) and whether the
// lines come in pairs.
struct HatchRow {
  int16_t first, second;
  bool pairs;
};
constexpr HatchRow hatchRows[16] = {
    {0, -1, false},  {90, -1, false},  {45, -1, false}, {315, -1, false}, {0, 90, false},  {45, 315, false},
    {0, -1, true},   {90, -1, true},   {45, -1, true},  {315, -1, true},  {0, 90, true},   {45, 315, true},
    {90, 45, false}, {0, 315, false},  {0, 45, false},  {90, 315, false},
};

int32_t roundTrunc(double v) {
  double r = cgiRoundAway(v);
  if (r > INT32_MAX) return INT32_MAX;
  if (r < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(r);
}

void hatchLine(int x0, int y0, int x1, int y1) { gdCurrent->gd_line(x0, y0, x1, y1); }

// Calls edge(a, b) for every edge of every contour, the closing ones included.
template <class P, class F>
void forEachEdge(int count, const P* points, F edge, bool (*isBreak)(const P&)) {
  int start = 0;
  for (int i = 0; i <= count; ++i) {
    if (i < count && !isBreak(points[i])) continue;
    int end = i;  // one past the contour's last point
    for (int k = start; k + 1 < end; ++k) edge(points[k], points[k + 1]);
    if (end - start > 1) edge(points[end - 1], points[start]);
    start = i + 1;
  }
}

bool gdIsBreak(const GdPoint& p) { return p.x == GD_BREAK; }

struct Turned {
  int32_t x, y;
  bool brk;
};
bool turnedIsBreak(const Turned& p) { return p.brk; }

}  // namespace

double cgiRoundAway(double v) { return v < 0 ? v - 0.5 : v + 0.5; }

int cgiSolidDirection(int count, const GdPoint* points) {
  double sx = 0, sy = 0;
  forEachEdge(
      count, points,
      [&](const GdPoint& a, const GdPoint& b) {
        sx += std::abs(b.x - a.x);
        sy += std::abs(b.y - a.y);
      },
      gdIsBreak);
  return sy < sx ? 0 : 90;
}

void cgiHatchLines(int count, const GdPoint* points, void* work, double s1, double s2, int angle) {
  const CgiPenPlotter* pp = cgiPenPlotter;
  if (!pp || count <= 0 || !points || s1 + s2 <= 0) return;
  std::vector<Turned> t;
  t.reserve(static_cast<size_t>(count));
  const double theta = angle * HATCH_RADIANS;
  const double c = std::cos(theta), s = std::sin(theta);
  bool any = false;
  double ymin = 0, ymax = 0;
  for (int i = 0; i < count; ++i) {
    if (points[i].x == GD_BREAK) {
      t.push_back({0, 0, true});
      continue;
    }
    double dx = points[i].x - pp->ref_x, dy = points[i].y - pp->ref_y;
    Turned q{roundTrunc((dx * c + dy * s) * HATCH_SCALE), roundTrunc((-dx * s + dy * c) * HATCH_SCALE), false};
    t.push_back(q);
    if (!any || q.y < ymin) ymin = q.y;
    if (!any || q.y > ymax) ymax = q.y;
    any = true;
  }
  if (!any) return;
  // The crossings of one line: the caller's work area holds count entries,
  // and no line keeps more than 64.
  int32_t local[CGI_HATCH_CROSSINGS];
  int32_t* xs = work ? static_cast<int32_t*>(work) : local;
  const int room = count < CGI_HATCH_CROSSINGS ? count : CGI_HATCH_CROSSINGS;
  const double half = pp->pen_width * HATCH_SCALE / 2, full = pp->pen_width * HATCH_SCALE;
  const double period = (s1 + s2) * HATCH_SCALE, offset = s2 * HATCH_SCALE;
  const long first = static_cast<long>(ymin / period) - 1, last = static_cast<long>(ymax / period) + 1;
  for (long i = first; i <= last; ++i) {
    for (double yline : {period * static_cast<double>(i), period * static_cast<double>(i) + offset}) {
      const double Y = static_cast<double>(roundTrunc(yline));
      int n = 0;
      forEachEdge(
          count, t.data(),
          [&](const Turned& a, const Turned& b) {
            if (a.y == b.y || n >= room) return;
            const Turned& lo = a.y < b.y ? a : b;
            const Turned& hi = a.y < b.y ? b : a;
            if (!(lo.y <= Y && Y < hi.y)) return;
            double dx = static_cast<double>(hi.x) - lo.x, dy = static_cast<double>(hi.y) - lo.y;
            xs[n++] = lo.x + roundTrunc((Y - lo.y) * dx / dy);
          },
          turnedIsBreak);
      for (int a = 0; a < n; ++a)  // exchange sort, ascending
        for (int b = a + 1; b < n; ++b)
          if (xs[b] < xs[a]) {
            int32_t k = xs[a];
            xs[a] = xs[b];
            xs[b] = k;
          }
      for (int k = 0; k + 1 < n; k += 2) {
        double x1 = xs[k], x2 = xs[k + 1];
        if (x2 - x1 > full) {
          x1 += half;
          x2 -= half;
        }
        int dx1 = roundTrunc((x1 * c - Y * s) / HATCH_SCALE) + pp->ref_x;
        int dy1 = roundTrunc((x1 * s + Y * c) / HATCH_SCALE) + pp->ref_y;
        int dx2 = roundTrunc((x2 * c - Y * s) / HATCH_SCALE) + pp->ref_x;
        int dy2 = roundTrunc((x2 * s + Y * c) / HATCH_SCALE) + pp->ref_y;
        hatchLine(dx1, dy1, dx2, dy2);
      }
    }
  }
}

int cgiHatchFill(int count, GdPoint* points, void* work) {
  CgiPenPlotter* pp = cgiPenPlotter;
  if (!pp || !points || count <= 0) return 1;
  const int16_t saved = pp->line_pen;
  pp->line_pen = pp->fill_pen;
  if (!pp->pen_use || !pp->pen_use(pp->fill_pen)) {
    pp->line_pen = saved;
    return 1;
  }
  const int style = pp->fill_style;
  if (style == 4) {
    pp->line_pen = saved;
    return 1;
  }
  if (style != 0 && style != 1) {
    const int type = pp->hatch_type >= 0 && pp->hatch_type < 16 ? pp->hatch_type : 0;
    const HatchRow& row = hatchRows[type];
    const double u = 10.0 * pp->hatch_step;
    const double w = row.pairs ? u / 2 : u;
    for (int angle : {static_cast<int>(row.first), static_cast<int>(row.second)}) {
      if (angle < 0) continue;
      const double k = angle % 90 ? HATCH_DIAGONAL : 1.0;
      cgiHatchLines(count, points, work, u * k, w * k, angle);
    }
    pp->line_pen = saved;
    return 1;
  }
  if (style == 1 && !(SysSettings[SET_GRAPHICS] & GFX_OUTLINE_ONLY) && pp->pen_width > 0)
    cgiHatchLines(count, points, work, pp->pen_width, pp->pen_width, cgiSolidDirection(count, points));
  forEachEdge(
      count, points, [](const GdPoint& a, const GdPoint& b) { hatchLine(a.x, a.y, b.x, b.y); }, gdIsBreak);
  pp->line_pen = saved;
  return 1;
}
