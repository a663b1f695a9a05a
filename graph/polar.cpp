// Polar charts (type 17): radius from a series' first range, angle in
// radians from its second; a point exists only when both are finite numbers.
// Curves are smoothed in (radius, angle) space through the shared spline
// ring, so straight steps between points stay straight in the plot. Angles
// reach the integer sine table as tenths of a degree brought into one turn
// with a floating remainder first, so no angle loops or overflows.
#include "graph/polar.h"

#include <algorithm>
#include <cmath>

#include "graph/axes.h"
#include "graph/chart2d.h"
#include "graph/helpers.h"
#include "graph/label.h"
#include "graphics/cgi/itrig.h"

// Turns series of radius and angle into curves and markers on a disc with rings, spokes and scale
// labels. Layout fits the inner rectangle and settles the radial scale; drawing then derives
// centre, disc radius and scale into this shared record and paints grid, curves, markers and
// labels in that order. Curve points go through the spline ring, then become a distance along the
// scale and tenths of a degree, and end as plot units. The record, the ring and the count of sent
// points are static, so curves cannot be interleaved, and the geometry must be current before a
// point is converted.
GrafPolarGeom grafPolarGeom;

namespace {
bool styled(GrafColour c) { return (c >> 24) != 0; }

// Point j of a series: both values present and finite.
bool polarValue(const GraphSeriesAttr& a, int j, double* r, double* t) {
  return grafSeriesValue(&a.range1, j, r) && grafSeriesValue(&a.range2, j, t) && std::isfinite(*r) &&
         std::isfinite(*t);
}

// One coordinate: centre plus the offset rounded half away from zero, the
// offset held within 32767 units.
int32_t polarAxis(int32_t centre, int trig, double v) {
  const GrafPolarGeom& pg = grafPolarGeom;
  // Sines and cosines come scaled by 65536: a trig value of 65536 with v 5, span 10 and R 1000
  // gives 32768000, an offset of 500.
  double t = trig * v * pg.R / pg.span;
  t = std::clamp(t, -32767.0 * 65536.0, 32767.0 * 65536.0);
  long long tx = static_cast<long long>(t);
  return centre + static_cast<int32_t>(tx >= 0 ? (tx + 32768) / 65536 : (tx - 32768) / 65536);
}

// Points sent since the path (or the lone dot) began, and the last one. A
// sub-step that lands on the point just sent adds nothing to the picture and
// is left out once the path holds two points (so a dot keeps its two).
int gSent;
GraphPoint gLastSent;
// Clearing the count is enough, since gLastSent is not read until two points have been sent.
void polarPathStart() { gSent = 0; }
}  // namespace

void grafPolarGeometry(GraphRec* g) {
  GrafPolarGeom& pg = grafPolarGeom;
  const GraphRect& in = g->innerRect;
  pg.cx = (in.left + in.right) >> 1;
  pg.cy = (in.bottom + in.top) >> 1;
  // Half the shorter side, measured from the low edge because the centre is rounded down: 0 to
  // 1001 gives centre 500 and radius 500, which stays inside.
  pg.R = in.right - in.left < in.top - in.bottom ? pg.cx - in.left : pg.cy - in.bottom;
  const GrafAxis& ax = g->axes[GRAF_AXIS_Y];
  pg.kind = ax.scaleKind;
  if (pg.kind == GRAF_SCALE_LOG) {
    pg.lnB = std::log(ax.logBase);
    // On a log scale origin and span are exponents: base 10 from 1 to 1000 gives origin 0 and span
    // 3, so 100 lands two thirds of the way out.
    pg.origin = std::log(ax.minValue) / pg.lnB;
    pg.span = std::log(ax.maxValue) / pg.lnB - pg.origin;
  } else {
    pg.lnB = 0.0;
    pg.origin = ax.minValue;
    pg.span = ax.maxValue - ax.minValue;
  }
}

void grafPolarPoint(double* v, int a, GraphPoint* out) {
  const GrafPolarGeom& pg = grafPolarGeom;
  if (*v < 0) {
    *v = -*v;
    // A negative radius is plotted on the opposite side: -5 at 300 tenths becomes 5 at 2100. The
    // angle can pass 3599 here.
    a += 1800;
  }
  if (pg.kind == GRAF_SCALE_LOG) {
    // Zero has no logarithm, so it is left alone and the test below sends it to the centre.
    if (*v > 0) *v = std::log(*v) / pg.lnB - pg.origin;
  } else {
    *v -= pg.origin;
  }
  // Below the axis minimum, or a scale without span: the centre.
  if (!(*v > 0) || !(pg.span > 0) || !std::isfinite(*v)) {
    *out = GraphPoint{s16(pg.cy), s16(pg.cx)};
    return;
  }
  out->x = s16(polarAxis(pg.cx, itrigCos(a), *v));
  out->y = s16(polarAxis(pg.cy, itrigSin(a), *v));
}

int grafPolarTenths(double theta) {
  double t = theta * 1800 / 3.141592654;
  // Without the remainder a huge angle would overflow the cast to int; with it, the loops below
  // run at most once.
  if (t >= 3600.0 || t <= -3600.0) t = std::fmod(t, 3600.0);
  // Rounds to the nearest tenth on either side of zero: -899.6 becomes -900 and wraps to 2700,
  // while 3599.7 becomes 3600 and wraps to 0.
  int a = static_cast<int>(t < 0 ? t - 0.5 : t + 0.5);
  while (a < 0) a += 3600;
  while (a >= 3600) a -= 3600;
  return a;
}

void grafPolarSpan(double v, double theta, int steps) {
  grafSplinePushD(v, theta);
  for (int k = 0; k <= steps; ++k) {
    double vk = 0.0, tk = 0.0;
    // With more than one step, k must rise from 0 without gaps: step 0 sets up the forward
    // differences and each later step adds to them.
    grafSplineStep(steps, k, &vk, &tk);
    GraphPoint p{0, 0};
    grafPolarPoint(&vk, grafPolarTenths(tk), &p);
    // A span begins where the previous one ended, so dropping the repeated point also avoids a new
    // move in the middle of the path.
    if (gSent >= 2 && p.x == gLastSent.x && p.y == gLastSent.y) continue;
    if (k == 0) grafMoveTo(p);
    else grafLineTo(p);
    gLastSent = p;
    ++gSent;
  }
}

void grafPolarCircle(int radius) {
  const GrafPolarGeom& pg = grafPolarGeom;
  GraphRect box{s16(pg.cy - radius), s16(pg.cx - radius), s16(pg.cy + radius), s16(pg.cx + radius)};
  grafEllipseOutline(&box);
}

void grafPolarGrid(GraphRec* g) {
  const GrafPolarGeom& pg = grafPolarGeom;
  const GrafAxis& ay = g->axes[GRAF_AXIS_Y];
  const GrafAxis& ax = g->axes[GRAF_AXIS_X];
  int32_t cx = pg.cx, cy = pg.cy, R = pg.R;
  grafGroupBegin();
  // The disc is filled first and the rim drawn last, so the fill hides no grid line and the rim
  // lies over the ring ends.
  if (styled(g->wallFill.colour)) {
    grafSetFill(g->wallFill.colour, g->wallFill.back);
    GraphRect box{s16(cy - R), s16(cx - R), s16(cy + R), s16(cx + R)};
    grafEllipseFill(&box);
  }
  int m = std::max<int>(ay.majorCount, 1);
  if (ay.labelMode != 0) {
    for (int k = 0; k <= m; ++k) {
      if (interrupted()) break;
      if (k >= 1 && styled(ay.minorLine.colour) && ay.minorCount > 1) {
        setLine(ay.minorLine);
        double t0 = grafAxisTickValue(&ay, k - 1), t1 = grafAxisTickValue(&ay, k);
        for (int j = 1; j < ay.minorCount; ++j) {
          // Minor rings are even in value, not in distance: between ticks 10 and 100 a minorCount
          // of 9 gives 20, 30 and on to 90, which crowd outward on a log scale.
          double u = t0 + j * (t1 - t0) / ay.minorCount;
          double tr = pg.kind == GRAF_SCALE_LOG ? std::log(u) / pg.lnB : u;
          if (pg.span > 0 && std::isfinite(tr)) grafPolarCircle(static_cast<int>((tr - pg.origin) * R / pg.span + 0.5));
        }
      }
      setLine(ay.gridLine);
      grafPolarCircle(static_cast<int>(static_cast<double>(R) * k / m + 0.5));
    }
  }
  if (ax.labelMode != 0) {
    setLine(ax.axisLine);
    // GraphPoint holds y before x; the lambda lets the offsets below be written as dx, dy.
    auto at = [&](int dx, int dy) { return GraphPoint{s16(cy + dy), s16(cx + dx)}; };
    grafLine(at(0, -R), at(0, R));
    grafLine(at(-R, 0), at(R, 0));
    // Spokes run from the first ring to the rim. With R 1000 and four rings the 30 degree spoke
    // goes from (217, 125) to (866, 500); with a single ring it would have no length.
    if (ay.majorCount > 1) {
      double q = static_cast<double>(R) / ay.majorCount;
      int a1 = static_cast<int>(q * 0.86603 + 0.5), a2 = static_cast<int>(q * 0.5 + 0.5);
      int b1 = static_cast<int>(R * 0.86603 + 0.5), b2 = static_cast<int>(R * 0.5 + 0.5);
      // 30, 210, 60, 240, 330, 150, 300 and 120 degrees.
      const int spokes[8][4] = {{a1, a2, b1, b2},   {-a1, -a2, -b1, -b2}, {a2, a1, b2, b1},   {-a2, -a1, -b2, -b1},
                                {a1, -a2, b1, -b2}, {-a1, a2, -b1, b2},   {a2, -a1, b2, -b1}, {-a2, a1, -b2, b1}};
      for (const auto& s : spokes) grafLine(at(s[0], s[1]), at(s[2], s[3]));
    }
  }
  if (styled(g->wallLine.colour)) {
    setLine(g->wallLine);
    grafPolarCircle(R);
  }
  grafGroupEnd();
}

void grafPolarLabels(GraphRec* g) {
  const GrafAxis& ay = g->axes[GRAF_AXIS_Y];
  if (ay.labelMode <= 1) return;
  const GrafPolarGeom& pg = grafPolarGeom;
  int w = static_cast<int16_t>(g->axes[GRAF_AXIS_X].axisLine.width & 0xFFFF);
  int m = std::max<int>(ay.majorCount, 1);
  grafGroupBegin();
  grafAxisLabelHeight(g, GRAF_AXIS_Y);
  for (int k = 0; k <= m; ++k) {
    if (interrupted()) break;
    GrafStyleFormat sf;
    GrafText text;
    grafAxisTickLabel(g, &ay, k, &sf, text);
    int rk = static_cast<int>(static_cast<double>(pg.R) * k / m + 0.5);
    // Labels climb the 45 degree diagonal, between the 30 and 60 degree spokes: radius 1000 gives
    // 707 each way, plus the line width.
    int off = static_cast<int>(rk * 0.707 + 0.5) + w;
    grafLabelBoxDraw(g, GraphPoint{s16(pg.cy + off), s16(pg.cx + off)}, 0, text, 0);
  }
  grafGroupEnd();
}

int grafPolarLayout(GraphRec* g) {
  if (!g) return 1;
  g->innerRect = g->plotRect;
  if (!g->tooSmall && boxShown(g->plotBox)) {
    int16_t m[4];
    grafBoxMargins(&g->plotBox, m);
    GraphRect& in = g->innerRect;
    in.bottom = s16(in.bottom + m[0] + g->gap);
    in.left = s16(in.left + m[1] + g->gap);
    in.top = s16(in.top - m[2] - g->gap);
    in.right = s16(in.right - m[3] - g->gap);
    if (in.right - in.left < 720 || in.top - in.bottom < 720) {
      g->tooSmall = 1;
      if (!g->layoutFixed) g->innerRect = g->plotRect = g->outputRect;
    }
  }
  // Only R is used from this call; the scale part is still the old one, so drawing computes the
  // geometry again.
  grafPolarGeometry(g);
  grafAxisLabelHeight(g, GRAF_AXIS_Y);
  GrafAxis& ay = g->axes[GRAF_AXIS_Y];
  ay.shown = 1;
  ay.axisKind = GRAF_AXIS_VALUE;
  if (!ay.manualScale) {
    // Every series counts for the range, drawn or not.
    double lo = 0.0, hi = 0.0;
    bool seen = false;
    for (int s = 0; s < seriesTotal(g); ++s) {
      for (int j = 0; j < g->pointCount; ++j) {
        double r = 0.0, t = 0.0;
        if (!polarValue(g->series[s], j, &r, &t)) continue;
        // Negative radii are plotted by magnitude, so the range is taken from magnitudes too.
        double m = std::fabs(r);
        lo = seen ? std::min(lo, m) : m;
        hi = seen ? std::max(hi, m) : m;
        seen = true;
      }
    }
    ay.minValue = ay.scaleKind == GRAF_SCALE_LOG ? lo : 0.0;
    ay.maxValue = hi;
    if (ay.scaleKind != GRAF_SCALE_LOG) {
      int fh = std::max(grafFontHeight(), 1);
      // Allows one ring per three font heights: R 3000 and height 200 give 5. grafAutoScale raises
      // 0 to 1 and treats the count as a target, so a linear maximum of 37 becomes 0 to 40 with 4
      // rings.
      ay.majorCount = s16(grafPolarGeom.R / (3 * fh));
    }
  } else if (ay.minValue < 0) {
    ay.minValue = 0;
  }
  grafAutoScale(g, &ay);
  return 1;
}

int grafPolarDraw(GraphRec* g) {
  if (!g) return 1;
  grafPolarGeometry(g);
  grafPolarGrid(g);
  grafGroupBegin();
  grafClipPush();
  grafClipSet(&g->innerRect);
  // Runs backwards so that the first series is painted over the later ones.
  for (int s = seriesTotal(g) - 1; s >= 0; --s) {
    if (interrupted()) break;
    const GraphSeriesAttr& a = g->series[s];
    if (a.seriesState == 0) continue;
    grafGroupBegin();
    grafSetLine(a.line, a.lineBack, static_cast<uint16_t>(a.lineWidth));
    int steps = a.smooth ? GRAF_SPLINE_STEPS : 1;
    bool open = false;
    double lastR = 0.0, lastT = 0.0;
    for (int j = 0; j < g->pointCount; ++j) {
      double r = 0.0, t = 0.0;
      bool present = polarValue(a, j, &r, &t), last = j == g->pointCount - 1;
      if (present && !last) {
        if (open) {
          grafPolarSpan(r, t, steps);
        } else {
          grafPathBegin();
          polarPathStart();
          // Three copies make the smoothed curve start exactly on the first point; nothing is
          // drawn until the next push.
          for (int i = 0; i < 3; ++i) grafSplinePushD(r, t);
          open = true;
        }
        lastR = r, lastT = t;
        continue;
      }
      // A missing value or the last index ends the run. Pushing the final point twice more brings
      // a smoothed curve onto it.
      if (open) {
        if (present) grafPolarSpan(r, t, steps), lastR = r, lastT = t;
        grafPolarSpan(lastR, lastT, steps);
        grafPolarSpan(lastR, lastT, steps);
        grafPathStroke();
        open = false;
      } else if (present) {
        // A lone final point fills the two newest ring slots, which a single step draws as a line
        // of no length.
        polarPathStart();
        grafSplinePushD(r, t);
        grafPolarSpan(r, t, 1);
      }
    }
    grafGroupEnd();
  }
  // Markers wait for a second pass so that no curve covers them.
  for (int s = 0; s < seriesTotal(g); ++s) {
    if (interrupted()) break;
    const GraphSeriesAttr& a = g->series[s];
    if (a.seriesState == 0 || (a.marker >> 24) == 0) continue;
    GrafMarker mk{a.marker, a.markerWidth, a.markerSize};
    grafGroupBegin();
    for (int j = 0; j < g->pointCount; ++j) {
      double r = 0.0, t = 0.0;
      if (!polarValue(a, j, &r, &t)) continue;
      GraphPoint p{0, 0};
      grafPolarPoint(&r, grafPolarTenths(t), &p);
      grafMarker(&mk, p);
    }
    grafGroupEnd();
  }
  grafClipPop();
  grafGroupEnd();
  if (!g->tooSmall) {
    grafPolarGeometry(g);
    grafPolarLabels(g);
  }
  return 1;
}

int grafPolarChart(int op, GraphRec* g) {
  switch (op) {
    case GRAF_OP_LAYOUT: return grafPolarLayout(g);
    case GRAF_OP_DRAW: return grafPolarDraw(g);
    default: return 1;
  }
}
