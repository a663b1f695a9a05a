// The layout of the three-dimensional box and the grid the 3-D modules read.
// The box is sized in its own units from the data counts and the value
// range, then the projection is fitted into the plot area again and again
// until the room that labels and titles take settles. A value range that
// cannot be turned into a box (a logarithm of zero or less) ends the layout
// with its message before any size is computed from it.
#include <algorithm>
#include <cmath>

#include "graph/axes.h"
#include "graph/chart3d.h"
#include "graph/data.h"
#include "graph/helpers.h"

int16_t grid3dLastX, grid3dLastY, grid3dCellX, grid3dCellY;
double grid3dValueScale;
uint8_t grid3dQuadrant;
GraphSeriesAttr* grid3dSeries;
int16_t grid3dSeriesCount;
const GrafRange* grid3dBody;
int16_t grid3dTop;
int grafAxes3dFitRounds;

namespace {
// Measured in the first fit round, kept for the later ones: the widest
// label of each axis (with its pitch) and how far the base axes' labels hang
// below the floor slab.
int gLabelWidth[3], gLabelDrop[2];
GrafSize gTitleSize[3];
bool gFloorGiven;

int16_t boxS16(double v) {
  if (!(v == v)) return 0;
  return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

// The window of a rectangle with bottom below top, made the device window.
void deviceWindowOf(const GraphRect& r) {
  int bottom = std::min(r.bottom, r.top), top = std::max(r.bottom, r.top);
  grafSetDeviceWindow(rawPt(r.left, bottom), rawPt(r.right, top));
}

GrafView quadrantView(const GraphRec* g) {
  GrafView v = g->view;
  v.rotation = static_cast<int16_t>(grafView3dAngle(g->view.rotation));
  return v;
}

int projectBox(GraphRec* g) {
  GrafView v = quadrantView(g);
  return grafView3D(&g->boxNear, &g->boxFar, &v, 1);
}

int convert(int value, int64_t scale) { return static_cast<int>(static_cast<int64_t>(value) * scale / 864); }
}  // namespace

int grafView3dQuadrant(int rotation) { return ((rotation % 360 + 360) % 360) / 90; }
int grafView3dAngle(int rotation) { return (rotation % 360 + 360) % 360 - 90 * grafView3dQuadrant(rotation); }

int grafAxes3d(int op, GraphRec* g, int a, int b) {
  if (!g) return 0;
  switch (op) {
    case GRAF_BOX_LAYOUT: return grafAxes3dLayout(g);
    case GRAF_BOX_DRAW: return grafAxes3dDrawBox(g);
    case GRAF_BOX_PREPARE: return grafAxes3dPrepare(g);
    case GRAF_BOX_BASE_AXIS: return grafAxis3dDrawBase(g, a, b);
    default: return 1;
  }
}

int grafAxes3dLayout(GraphRec* g) {
  grafAxes3dFitRounds = 0;
  // 1. The inner rectangle inside the plot box.
  g->innerRect = g->plotRect;
  if (grafBoxShows(&g->plotBox)) {
    int16_t m[4];
    grafBoxMargins(&g->plotBox, m);
    GraphRect& r = g->innerRect;
    r.bottom = s16(int64_t{r.bottom} + m[0] + g->gap);
    r.left = s16(int64_t{r.left} + m[1] + g->gap);
    r.top = s16(int64_t{r.top} - m[2] - g->gap);
    r.right = s16(int64_t{r.right} - m[3] - g->gap);
    if (r.right - r.left < 720 || r.top - r.bottom < 720) {
      g->tooSmall = 1;
      if (!g->layoutFixed) g->innerRect = g->plotRect = g->outputRect;
    }
  }
  // 2. The window the box must fit.
  const GraphRect W = g->innerRect;
  const double w = W.right - W.left, h = std::abs(W.top - W.bottom);
  // 3. The value axis and its range.
  GrafAxis& va = g->axes[GRAF_AXIS_Y];
  va.shown = 1;
  va.axisKind = GRAF_AXIS_VALUE;
  const bool log = va.scaleKind == GRAF_SCALE_LOG;
  if (va.manualScale) {
    grafAxisLabelHeight(g, GRAF_AXIS_Y);
    grafAutoScale(g, &va);
    if (g->error) return 0;
  } else if (log) {
    if (!(va.minValue < va.maxValue)) va.minValue = va.maxValue / va.logBase;
  } else if (!(va.minValue < va.maxValue) || (g->type >= 5 && g->type <= 9)) {
    if (va.minValue > 0.0) va.minValue = 0.0;
    else if (va.maxValue < 0.0) va.maxValue = 0.0;
    else if (va.minValue == va.maxValue) va.maxValue = 1.0;
  }
  // A logarithm of zero or less, or of a base not above 1, has no finite
  // range to size the box from.
  if (log && !(va.minValue > 0.0 && va.maxValue > 0.0)) {
    g->error = GRAF_MSG_LOG_MINIMUM;
    return 0;
  }
  if (log && !(va.logBase > 1.0)) {
    g->error = GRAF_MSG_LOG_BASE;
    return 0;
  }
  // 4. Counts and the proportions of the box.
  int nx, nz;
  if (g->type == GRAF_TYPE_SURFACE || g->type == GRAF_TYPE_WIRE) {
    nx = grafRangeCols(&g->dataBody) - 1;
    nz = grafRangeRows(&g->dataBody) - 1;
  } else {
    nx = g->pointCount - (g->axes[GRAF_AXIS_X].shown == 2 ? 0 : 1);
    nz = g->seriesCount - (g->axes[GRAF_AXIS_X2].shown == 2 ? 0 : 1);
  }
  // A single row or column still makes a box one cell deep.
  nx = std::max(nx, 1);
  nz = std::max(nz, 1);
  const double R = log ? (std::log(va.maxValue) - std::log(va.minValue)) / std::log(va.logBase)
                       : va.maxValue - va.minValue;
  const double u = R / std::min(nx, nz);
  const double A = nx * g->boxWidthPct * u / 100;
  const double B = nz * g->boxDepthPct * u / 100;
  const double M = std::max({A, B, R});
  // 5. The largest extent becomes 6000 units in a square window.
  const double shorter = std::min(w, h), longer = std::max(w, h);
  g->valueScale = longer > 0.0 && M > 0.0 ? 6000.0 * shorter / (longer * M) : 0.0;
  // 6. The base axes.
  GrafAxis& a0 = g->axes[GRAF_AXIS_X];
  GrafAxis& a1 = g->axes[GRAF_AXIS_X2];
  a0.axisKind = GRAF_AXIS_CATEGORY;
  a1.axisKind = GRAF_AXIS_SERIES;
  if (!a0.manualScale) a0.majorCount = static_cast<int16_t>(nx);
  if (!a1.manualScale) a1.majorCount = static_cast<int16_t>(nz);
  // 7. Cells and the box.
  const int q = grafView3dQuadrant(g->view.rotation);
  const int across = q % 2 ? nz : nx, deep = q % 2 ? nx : nz;
  const double acrossExtent = q % 2 ? B : A, deepExtent = q % 2 ? A : B;
  g->cellsAcross = static_cast<int16_t>(across);
  g->cellsDeep = static_cast<int16_t>(deep);
  g->cellWidth = std::max<int16_t>(boxS16(g->valueScale * acrossExtent / across), 1);
  g->cellDepth = std::max<int16_t>(boxS16(g->valueScale * deepExtent / deep), 1);
  g->boxWidth = s16(int64_t{g->cellWidth} * across);
  g->boxDepth = s16(int64_t{g->cellDepth} * deep);
  g->boxHeight = boxS16(g->valueScale * R);
  g->boxFloor = 0;
  g->boxNear = GrafPoint3D{0, 0, 0};
  g->boxFar = GrafPoint3D{g->boxDepth, g->boxWidth, g->boxHeight};
  // 8. A first projection for the label sizes.
  const GrafSavedWindows saved = grafSaveWindows();
  deviceWindowOf(W);
  projectBox(g);
  g->boxScale = grafDrv.text3DScale;
  const int32_t firstScale = g->boxScale;
  for (int a = 0; a < 3; ++a) grafAxisLabelHeight(g, a);
  // 9. The value axis's intervals: one label per two label heights.
  const bool keepCount = g->type == GRAF_TYPE_SURFACE && va.labelMode <= 1 && g->legend.legendPos != 5;
  if (!va.manualScale && !keepCount && va.labelSize > 0 && grafDrv.text3DScale > 0)
    va.majorCount = s16(int64_t{g->boxHeight} * 720 / (int64_t{va.labelSize} * grafDrv.text3DScale));
  grafAutoScale(g, &va);
  if (g->error) {
    grafRestoreWindows(saved);
    return 0;
  }
  // 10. The floor slab and the fit with the labels' room.
  if (!g->tooSmall) {
    const unsigned f = g->surfaceFlags;
    gFloorGiven = (f & 0x10) && (g->type != GRAF_TYPE_SURFACE || (f & 4) || ((f & 8) && (f & 1)));
    if (gFloorGiven) {
      g->boxFloor = s16(-(int64_t{g->boxHeight} * (g->surfaceFlags2 >> 8)) / 100);
    } else {
      int k = va.majorCount;
      if (k < 4 || va.labelMode < 2) k = 5;
      g->boxFloor = s16(-int64_t{g->boxHeight} / k);
    }
    g->boxNear.z = g->boxFloor;
    if (g->type != GRAF_TYPE_SURFACE || (f & 4)) {
      for (int r = 0; r < 10; ++r) {
        grafAxes3dFitRounds = r + 1;
        g->boxScale = grafDrv.text3DScale;
        const int64_t old = g->boxScale;
        grafAxes3dMargins(g, r == 0);
        projectBox(g);
        const int64_t now = grafDrv.text3DScale;
        if (now > 0 && old * 100 / now > 95) break;
        auto small = [now](int extent) { return now <= 0 || int64_t{extent} * 1440 / now < 360; };
        const bool tooFar = g->boxFar.x - g->boxNear.x > 20000 || g->boxFar.y - g->boxNear.y > 20000 ||
                            g->boxFar.z - g->boxNear.z > 20000;
        if (small(g->boxWidth) || small(g->boxDepth) || small(g->boxHeight) || tooFar) {
          if (!g->layoutFixed) g->innerRect = g->plotRect = g->outputRect;
          g->tooSmall = 1;
          g->boxFloor = 0;
          g->boxNear = GrafPoint3D{0, 0, 0};
          g->boxFar = GrafPoint3D{g->boxDepth, g->boxWidth, g->boxHeight};
          g->boxScale = firstScale;
          break;
        }
      }
    }
  }
  // 11.
  grafRestoreWindows(saved);
  return 1;
}

void grafAxes3dMargins(GraphRec* g, int first) {
  const int64_t s = grafDrv.text3DScale;
  if (first) {
    // Widths at a scale of 864 come out in device units times 0.6.
    grafDrv.text3DScale = 864;
    int m[3];
    for (int a = 0; a < 3; ++a) {
      gLabelWidth[a] = grafAxis3dLabelWidth(g, a, a < 2 ? &gLabelDrop[a] : nullptr);
      m[a] = grafTitle3dMeasure(&g->axes[a].title, &gTitleSize[a]);
    }
    for (int a = 0; a < 2; ++a)
      if (gTitleSize[a].height) gTitleSize[a].height = s16(int64_t{gTitleSize[a].height} + 2 * m[a]);
    gLabelWidth[2] += m[2] + gTitleSize[2].height;
    grafDrv.text3DScale = static_cast<int32_t>(s);
  }
  const bool odd = grafView3dQuadrant(g->view.rotation) % 2;
  // The base axes' labels stand upright below the floor slab, facing the
  // viewer: those of the axis along y reach out to the left by their width,
  // those along x only their pitch to the front; both hang below the slab.
  const int alongX = odd ? 1 : 0, alongY = odd ? 0 : 1;
  g->boxNear.x = s16(-int64_t{convert(gLabelWidth[alongY], s)});
  g->boxNear.y = s16(-int64_t{convert(gLabelWidth[alongX] ? grafAxisLabelPitch(&g->axes[alongX]) * 864 / 1440 : 0, s)});
  if (!gFloorGiven && (gTitleSize[0].height || gTitleSize[1].height))
    g->boxFloor = s16(-int64_t{convert(std::max(gTitleSize[0].height, gTitleSize[1].height), s)});
  g->boxNear.z = s16(int64_t{g->boxFloor} - convert(std::max(gLabelDrop[0], gLabelDrop[1]), s));
  g->boxFar = GrafPoint3D{g->boxDepth, g->boxWidth, g->boxHeight};
  if (g->axes[GRAF_AXIS_Y].labelMode != 0) {
    const int16_t d = s16(-int64_t{convert(gLabelWidth[2], s)});
    if (grafView3dAngle(g->view.rotation) <= 45) g->boxNear.x = std::min(g->boxNear.x, d);
    else g->boxNear.y = std::min(g->boxNear.y, d);
    if (gTitleSize[2].width) {
      const int t = convert(gTitleSize[2].width, s);
      g->boxNear.z = std::min<int16_t>(g->boxNear.z, s16(int64_t{g->boxHeight - t} / 2));
      g->boxFar.z = std::max<int16_t>(g->boxFar.z, s16(int64_t{g->boxHeight + t} / 2));
    }
  }
}

int grafAxis3dLabelWidth(GraphRec* g, int axis, int* drop) {
  if (drop) *drop = 0;
  GrafAxis* a = &g->axes[axis];
  if (a->labelMode <= 1) return 0;
  const int last = a->shown == 2 ? a->majorCount - 1 : a->majorCount;
  int widest = 0;
  // Measured in the plane the labels are drawn in, at the size they take there.
  if (axis == GRAF_AXIS_Y && grafView3dAngle(g->view.rotation) > 45) grafText3DLabelPlane(1, 2);
  else grafText3DLabelPlane(0, 2);
  for (int k = 0; k <= last; ++k) {
    GrafText text;
    GrafStyleFormat sf;
    grafAxisTickLabel(g, a, k, &sf, text);
    grafTextStyle3D(&sf.style);
    widest = std::max(widest, grafTextWidth3D(text));
    // A label hangs from its caps: their height, the descent and the pitch.
    if (drop && text[0])
      *drop = std::max<int>(*drop, static_cast<int>((int64_t{grafDrv.text3DHeight} + grafDrv.text3DDescent) *
                                                    grafDrv.text3DSize / 17280));
  }
  grafText3DLabelPlane(-1, -1);
  if (drop && *drop > 0) *drop += static_cast<int>(int64_t{grafAxisLabelPitch(a)} * grafDrv.text3DScale / 1440);
  if (widest > 0) widest += static_cast<int>(int64_t{grafAxisLabelPitch(a)} * grafDrv.text3DScale / 1440);
  return widest;
}

int grafAxes3dPrepare(GraphRec* g) {
  // 1. Slot Y2 gives heights inside the box.
  const GrafAxis& va = g->axes[GRAF_AXIS_Y];
  GrafScaleMap& m = grafSlotY2;
  m.kind = va.scaleKind;
  if (va.scaleKind == GRAF_SCALE_LOG) {
    m.lnBase = std::log(va.logBase);
    m.origin = std::log(va.minValue) / m.lnBase;
    m.span = std::log(va.maxValue) / m.lnBase - m.origin;
  } else {
    m.origin = va.minValue;
    m.span = va.maxValue - va.minValue;
  }
  m.pixStart = 0;
  m.pixLength = g->boxHeight;
  // 2. The grid state.
  const int q = grafView3dQuadrant(g->view.rotation);
  grid3dCellX = g->cellWidth;
  grid3dCellY = g->cellDepth;
  grid3dValueScale = g->valueScale;
  grid3dQuadrant = static_cast<uint8_t>(q);
  grid3dBody = &g->dataBody;
  grid3dSeries = g->series;
  grid3dSeriesCount = g->series ? std::min(g->seriesCount, g->seriesCap) : int16_t{0};
  grid3dTop = g->boxHeight;
  // 3. The projection of the laid-out box; its text scale is the box's.
  deviceWindowOf(g->innerRect);
  projectBox(g);
  grafDrv.text3DScale = g->boxScale;
  // 4. The last index along each direction.
  const int lastAcross = g->cellsAcross, lastDeep = g->cellsDeep;
  const bool c0 = g->axes[GRAF_AXIS_X].shown == 2, c1 = g->axes[GRAF_AXIS_X2].shown == 2;
  grid3dLastX = static_cast<int16_t>(lastAcross - ((q % 2 ? c1 : c0) ? 1 : 0));
  grid3dLastY = static_cast<int16_t>(lastDeep - ((q % 2 ? c0 : c1) ? 1 : 0));
  return 1;
}

int grafGridValue(int i, int j, int* height) {
  const int LX = grid3dLastX, LY = grid3dLastY;
  int s, p;
  switch (grid3dQuadrant) {
    case 0: s = i, p = j; break;
    case 1: s = j, p = LY - i; break;
    case 2: s = LY - i, p = LX - j; break;
    default: s = LX - j, p = i; break;
  }
  if (!grid3dSeries || s < 0 || s >= grid3dSeriesCount) return 0;
  const bool enter = grid3dQuadrant % 2 ? i == 0 : j == LX;
  if (enter) grid3dBody = &grid3dSeries[s].range1;
  double v;
  if (!grid3dBody || !grafSeriesValue(grid3dBody, p, &v)) return 0;
  const int h = std::clamp<int>(grafMapY2(v), 0, std::max<int>(grid3dTop, 0));
  if (height) *height = h;
  return 1;
}

int grafGridValueAt(int a, int b) {
  const int LX = grid3dLastX, LY = grid3dLastY;
  int r, c;
  switch (grid3dQuadrant) {
    case 0: r = a, c = b; break;
    case 1: r = b, c = LY - a; break;
    case 2: r = LY - a, c = LX - b; break;
    default: r = LX - b, c = a; break;
  }
  double v = 0.0;
  if (!grid3dBody || !grafCellValue(grid3dBody, r, c, &v)) v = 0.0;
  return grafMapY2(v);
}
