// The contour map: the grid of values seen from straight above, in height
// bands and/or contour lines, with a category axis along the bottom, another
// along the left and the colour-scale legend. The map itself is the surface
// module's floor projection: the draw sets up the grid, turns the view to
// look straight down into a box 10000 units on each side and puts every
// field it changed back afterwards.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "graph/axes.h"
#include "graph/data.h"
#include "graph/engine.h"
#include "graph/helpers.h"
#include "graph/surface.h"

namespace {
enum : int { CONTOUR_SIDE = 10000, CONTOUR_LEVELS = 16, CONTOUR_MAX_LEVELS = 100 };

// The module fields from the view record up to the series array: the view,
// the surface options and the 3-D box block.
constexpr size_t kBlockStart = offsetof(GraphRec, view);
constexpr size_t kBlockSize = offsetof(GraphRec, series) - kBlockStart;

void heightMap(const GrafAxis& a) {
  GrafScaleMap& m = grafSlotY2;
  m.kind = a.scaleKind;
  if (a.scaleKind == GRAF_SCALE_LOG) {
    m.lnBase = std::log(a.logBase);
    m.origin = std::log(a.minValue) / m.lnBase;
    m.span = std::log(a.maxValue) / m.lnBase - m.origin;
  } else {
    m.origin = a.minValue;
    m.span = a.maxValue - a.minValue;
  }
  m.pixStart = 0;
  m.pixLength = CONTOUR_SIDE;
}

int drawMap(GraphRec* g) {
  const int K = grafRangeCols(&g->dataBody), N = grafRangeRows(&g->dataBody);
  GraphRect device, world;
  grafGetDeviceWindow(&device);
  grafGetWorldWindow(&world);
  const int mode = grafDrv.coordMode;
  unsigned char saved[kBlockSize];
  std::memcpy(saved, reinterpret_cast<const unsigned char*>(g) + kBlockStart, kBlockSize);
  g->type = GRAF_TYPE_SURFACE;
  g->view.rotation = 0;
  g->view.elevation = -90;
  g->view.viewDistance = 1001;
  g->meshLine.width = 0;
  g->boxNear = GrafPoint3D{0, 0, 0};
  g->boxFar = GrafPoint3D{CONTOUR_SIDE, CONTOUR_SIDE, CONTOUR_SIDE};
  // The core takes the top of its heights from the box height.
  g->boxHeight = CONTOUR_SIDE;
  g->surfaceFlags = 6;
  grid3dBody = &g->dataBody;
  grid3dLastX = static_cast<int16_t>(K - 1);
  grid3dLastY = static_cast<int16_t>(N - 1);
  grid3dQuadrant = 0;
  grid3dCellX = static_cast<int16_t>(static_cast<double>(CONTOUR_SIDE) / (K - 1));
  grid3dCellY = static_cast<int16_t>(static_cast<double>(CONTOUR_SIDE) / (N - 1));
  grid3dSeries = g->series;
  grid3dSeriesCount = g->series ? std::min(g->seriesCount, g->seriesCap) : int16_t{0};
  grid3dTop = CONTOUR_SIDE;
  heightMap(g->axes[GRAF_AXIS_Y]);
  if (!(g->surfaceFlags2 & (2 | 8))) g->surfaceFlags2 = 2;
  if (!(g->surfaceFlags2 & 2) && (g->wallFill.colour >> 24) != 0) {
    grafSetFill(g->wallFill.colour, g->wallFill.back);
    grafSetLine(g->wallLine.colour, g->wallLine.second, 0);
    grafRectFill(&g->dataRect);
  }
  const GraphRect& r = g->dataRect;
  const int pushed = grafClipPush();
  grafClipSet(&r);
  grafSetDeviceWindow(rawPt(r.left, r.top), rawPt(r.right, r.bottom));
  grafView3D(&g->boxNear, &g->boxFar, &g->view, 0);
  const int result = grafSurfaceChart(GRAF_SURFACE_CORE, g, 1);
  g->type = GRAF_TYPE_CONTOUR;
  std::memcpy(reinterpret_cast<unsigned char*>(g) + kBlockStart, saved, kBlockSize);
  grafSetDeviceWindow(rawPt(device.left, device.bottom), rawPt(device.right, device.top));
  grafSetWorldWindow(rawPt(world.left, world.bottom), rawPt(world.right, world.top));
  grafDrv.coordMode = mode;
  if (pushed) grafClipPop();
  return result;
}
}  // namespace

int grafContChart(int op, GraphRec* g) {
  if (!g) return 0;
  if (op == GRAF_OP_LAYOUT) return grafContLayout(g);
  if (op == GRAF_OP_DRAW) return grafContDraw(g);
  return 1;
}

int grafContLayout(GraphRec* g) {
  const int K = grafRangeCols(&g->dataBody), N = grafRangeRows(&g->dataBody);
  if (K <= 1 || N <= 1) {
    g->error = GRAF_MSG_NO_DATA;
    return 0;
  }
  double lo = 0.0, hi = 0.0;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < K; ++j) {
      double v = 0.0;
      if (!grafCellValue(&g->dataBody, i, j, &v)) v = 0.0;
      lo = i == 0 && j == 0 ? v : std::min(lo, v);
      hi = i == 0 && j == 0 ? v : std::max(hi, v);
    }
  GrafAxis& a0 = g->axes[GRAF_AXIS_X];
  GrafAxis& a1 = g->axes[GRAF_AXIS_X2];
  GrafAxis& a2 = g->axes[GRAF_AXIS_Y];
  if (!a2.manualScale || a2.majorCount > CONTOUR_MAX_LEVELS) {
    a2.minValue = lo;
    a2.maxValue = hi;
    a2.majorCount = CONTOUR_LEVELS;
  }
  a0.shown = 1;
  a0.axisKind = GRAF_AXIS_CATEGORY;
  a0.position = 2;
  a1.shown = 1;
  a1.axisKind = GRAF_AXIS_SERIES;
  a1.position = 0;
  a2.shown = 0;
  a2.axisKind = GRAF_AXIS_VALUE;
  grafLegend(GRAF_OP_LAYOUT, g);
  grafAxes2d(GRAF_AXES_LAYOUT, g);
  if (g->error) return 0;
  if (!grafSeriesReserve(g, std::max<int>(a2.majorCount, 0) + 1)) return 0;
  grafBandColours(g, a2.majorCount);
  return 1;
}

int grafContDraw(GraphRec* g) {
  int result = 0;
  if (g->axes[GRAF_AXIS_Y].majorCount < 2) {
    if (g->series && g->seriesCap > 0) {
      grafSetFill(g->series[0].fill, g->series[0].fillBack);
      grafSetLine(g->series[0].line, g->series[0].lineBack, 0);
      grafRectFill(&g->dataRect);
    }
  } else {
    result = drawMap(g);
  }
  if (interrupted()) return result;
  const GrafColour fill = g->plotBox.fillColour;
  g->plotBox.fillColour = fill & 0xFFFFFF;
  grafAxes2d(GRAF_AXES_BEFORE, g);
  grafAxes2d(GRAF_AXES_AFTER, g);
  g->plotBox.fillColour = fill;
  return result;
}
