// XY charts: both coordinates of a point are data values, X from a series'
// first range and Y from its second; a point exists only when both do. Type
// 14 joins each series' points in their stored order (smoothed on request)
// and marks them when the series has a marker; type 16 only marks them, every
// series with some marker. Series off the primary axis use the right one.
#include <algorithm>

#include "graph/axes.h"
#include "graph/chart2d.h"
#include "graph/data.h"
#include "graph/engine.h"
#include "graph/helpers.h"

namespace {

// Point i of series a, when both of its values exist.
bool xyValue(const GraphSeriesAttr& a, int i, double* x, double* y) {
  return grafSeriesValue(&a.range1, i, x) && grafSeriesValue(&a.range2, i, y);
}

GraphPoint xyPoint(const GraphSeriesAttr& a, double x, double y) {
  int py = a.axisIndex == 1 ? grafMapY(y) : grafMapY2(y);
  return GraphPoint{s16(py), s16(grafMapX(x))};
}

void xyAxis(GrafAxis& a, int position, double lo, double hi) {
  a.shown = 1;
  a.position = static_cast<uint8_t>(position);
  a.axisKind = GRAF_AXIS_VALUE;
  if (!a.manualScale) {
    a.minValue = lo;
    a.maxValue = hi;
  }
}
}  // namespace

int grafCartLayout(GraphRec* g) {
  if (!g) return 0;
  bool seen[3] = {false, false, false};  // X, primary Y, secondary Y
  double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
  auto keep = [&](int k, double v) {
    lo[k] = seen[k] ? std::min(lo[k], v) : v;
    hi[k] = seen[k] ? std::max(hi[k], v) : v;
    seen[k] = true;
  };
  for (int s = 0; s < seriesTotal(g); ++s) {
    const GraphSeriesAttr& a = g->series[s];
    for (int i = 0; i < g->pointCount; ++i) {
      double x, y;
      if (!xyValue(a, i, &x, &y)) continue;
      keep(0, x);
      keep(a.axisIndex == 1 ? 1 : 2, y);
    }
  }
  if (seen[0]) xyAxis(g->axes[GRAF_AXIS_X], 2, lo[0], hi[0]);
  if (seen[1]) xyAxis(g->axes[GRAF_AXIS_Y], 0, lo[1], hi[1]);
  if (seen[2]) xyAxis(g->axes[GRAF_AXIS_Y2], 1, lo[2], hi[2]);
  grafAxes2d(GRAF_AXES_LAYOUT, g);
  return 1;
}

int grafCartDraw(GraphRec* g) {
  if (!g) return 0;
  grafAxes2d(GRAF_AXES_BEFORE, g);
  grafScaleMapsInit(g, 0);
  grafGroupBegin();
  for (int s = seriesTotal(g) - 1; s >= 0; --s) {
    if (cgiLive.cgiCheckBreak && cgiLive.cgiCheckBreak()) break;
    const GraphSeriesAttr& a = g->series[s];
    if (a.seriesState == 0) continue;
    grafGroupBegin();
    if (g->type == GRAF_TYPE_XY_LINE) {
      grafGroupBegin();
      grafSetLine(a.line, a.lineBack, static_cast<uint16_t>(a.lineWidth));
      int n = a.smooth ? GRAF_SPLINE_STEPS : 1;
      GrafRun run{0, GraphPoint{0, 0}};
      for (int i = 0; i < g->pointCount; ++i) {
        double x = 0.0, y = 0.0;
        bool present = xyValue(a, i, &x, &y);
        grafRunPoint(&run, n, present, i == g->pointCount - 1, present ? xyPoint(a, x, y) : GraphPoint{0, 0});
      }
      grafGroupEnd();
    }
    if (g->type == GRAF_TYPE_XY || (a.marker >> 24) != 0) {
      // Series without a shape take one by their number, among the shapes
      // that can be drawn.
      GrafMarker mk{grafAutoMarker(a.marker, s), a.markerWidth, a.markerSize};
      grafGroupBegin();
      for (int i = 0; i < g->pointCount; ++i) {
        double x, y;
        if (xyValue(a, i, &x, &y)) grafMarker(&mk, xyPoint(a, x, y));
      }
      grafGroupEnd();
    }
    grafGroupEnd();
  }
  grafGroupEnd();
  grafAxes2d(GRAF_AXES_AFTER, g);
  return 1;
}

int grafCartChart(int op, GraphRec* g) {
  switch (op) {
    case GRAF_OP_LAYOUT: return grafCartLayout(g);
    case GRAF_OP_DRAW: return grafCartDraw(g);
    default: return 1;
  }
}
