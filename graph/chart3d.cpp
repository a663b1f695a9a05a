// The 3-D category charts (types 5 to 9): bars as boxes, lines as ribbons,
// areas as slabs and steps as touching slabs, each series one row into the
// depth of the box. Nothing is hidden by a depth buffer: series and
// categories are painted from the far corner of the box toward the viewer
// and every face is tested for facing before it is drawn, so the loops must
// keep that order in every quadrant.
#include <algorithm>

#include "graph/axes.h"
#include "graph/chart3d_work.h"
#include "graph/data.h"
#include "graph/helpers.h"

Com3Work com3;

namespace {

// The kind of a series: 0 boxes, 1 ribbon, 2 area slab, 3 steps.
int chart3dKindOf(const GraphRec* g, const GraphSeriesAttr& s) {
  if (g->type != 9) return g->type - 5;
  return s.plotAs >= 1 && s.plotAs <= 3 ? s.plotAs : 0;
}
}  // namespace

// ---- shared helpers of the kind routines

GrafPoint3D com3Point(int odd, int along, int across, int z) {
  return odd ? GrafPoint3D{s16(along), s16(across), s16(z)} : GrafPoint3D{s16(across), s16(along), s16(z)};
}

int com3CategoryAt(int odd, int t) {
  return odd ? grid3dCellY * (grid3dLastY - t) : grid3dCellX * (grid3dLastX - t);
}

int com3WalkLength(int odd) { return (odd ? grid3dLastY : grid3dLastX) + 1; }

int com3Height(int odd, int r, int t, int* height) {
  return odd ? grafGridValue(t, r, height) : grafGridValue(r, grid3dLastX - t, height);
}

void com3Path(const GrafPoint3D* p, int n) {
  grafPathBegin();
  grafMoveTo3D(&p[0]);
  for (int i = 1; i < n; ++i) grafLineTo3D(&p[i]);
  grafLineTo3D(&p[0]);
}

int com3Facing(const GrafPoint3D& a, const GrafPoint3D& b, const GrafPoint3D& c) {
  GrafPoint3D p = grafProject3D(&a), q = grafProject3D(&b), r = grafProject3D(&c);
  return grafCrossSign(q.x - p.x, q.y - p.y, r.x - p.x, r.y - p.y);
}

int com3FacingToward(GrafPoint3D a, GrafPoint3D b, GrafPoint3D c, int nx, int ny, int nz) {
  const int64_t ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
  const int64_t vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
  const int64_t cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
  if (cx * nx + cy * ny + cz * nz < 0) std::swap(b, c);
  return com3Facing(a, b, c);
}

void com3CloseFace(const GraphSeriesAttr* s, int perpendicular) {
  grafSetFill(s->fill, s->fillBack);
  const bool shaded = (perpendicular == 0 && com3.side == 1) || (perpendicular == 1 && com3.side == 0);
  if (shaded) grafShadedPolygonEnd(com3.shade.colour, com3.shade.back, 1);
  else grafPathFillEdge();
}

// ---- the module

int grafCom3Chart(int op, GraphRec* g) {
  if (op == GRAF_OP_LAYOUT) return grafCom3Layout(g);
  if (op == GRAF_OP_DRAW) return grafCom3Draw(g);
  return 1;
}

int grafCom3Layout(GraphRec* g) {
  GrafAxis& va = g->axes[GRAF_AXIS_Y];
  if (!va.manualScale) {
    // Every series counts, drawn or not; there is no stacking in depth.
    bool any = false;
    double lo = 0.0, hi = 0.0;
    const int n = g->series ? std::min(g->seriesCount, g->seriesCap) : 0;
    for (int s = 0; s < n; ++s)
      for (int i = 0; i < g->pointCount; ++i) {
        double v;
        if (!grafSeriesValue(&g->series[s].range1, i, &v)) continue;
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
      }
    va.minValue = lo;
    va.maxValue = hi;
    va.majorCount = 16;
  }
  g->axes[GRAF_AXIS_X].shown = g->type == 6 || g->type == 7 ? 1 : 2;
  g->axes[GRAF_AXIS_X2].shown = 2;
  return grafAxes3d(GRAF_BOX_LAYOUT, g, 0, 0);
}

int grafCom3Draw(GraphRec* g) {
  GraphRect device, world;
  grafGetDeviceWindow(&device);
  grafGetWorldWindow(&world);
  const int mode = grafDrv.coordMode;
  grafAxes3d(GRAF_BOX_PREPARE, g, 0, 0);
  grafAxes3d(GRAF_BOX_DRAW, g, 0, 0);
  const int CX = grid3dCellX, CY = grid3dCellY, LX = grid3dLastX, LY = grid3dLastY;
  com3.halfX = CX / 2;
  com3.halfY = CY / 2;
  com3.wX = CX * g->barWidth / 200;
  com3.wY = CY * g->barWidth / 200;
  com3.centred = g->axes[GRAF_AXIS_X].shown == 2;
  com3.shade = g->shadeColour;
  com3.graph = g;
  grafGroupBegin();
  // Far series first: the series loop of each quadrant, with the position of
  // the series across its direction (a cell centre).
  const int q = grid3dQuadrant, odd = q % 2;
  const int count = (odd ? LX : LY) + 1;
  for (int step = 0; step < count; ++step) {
    if (interrupted()) break;
    int r, s, position;
    switch (q) {
      case 0: r = step, s = r, position = CY * (LY - s) + CY / 2; break;
      case 1: r = LX - step, s = r, position = CX * s + CX / 2; break;
      case 2: r = step, s = LY - r, position = CY * s + CY / 2; break;
      default: r = LX - step, s = LX - r, position = CX * (LX - s) + CX / 2; break;
    }
    if (!grid3dSeries || s < 0 || s >= grid3dSeriesCount) continue;
    grafCom3Series(g, &grid3dSeries[s], odd, r, position);
  }
  // The front axes over the data.
  grafAxes3d(GRAF_BOX_BASE_AXIS, g, 0, 2);
  grafAxes3d(GRAF_BOX_BASE_AXIS, g, 1, 2);
  grafGroupEnd();
  grafSetDeviceWindow(rawPt(device.left, device.bottom), rawPt(device.right, device.top));
  grafSetWorldWindow(rawPt(world.left, world.bottom), rawPt(world.right, world.top));
  grafDrv.coordMode = mode;
  return 1;
}

void grafCom3Series(GraphRec* g, GraphSeriesAttr* s, int odd, int index, int position) {
  com3.side = grafView3dAngle(g->view.rotation) < 45 ? 1 : 0;
  if (s->seriesState == 0) return;
  grafGroupBegin();
  grafSetLine(s->edge, s->edgeBack, static_cast<uint32_t>(static_cast<uint16_t>(s->edgeWidth)));
  switch (chart3dKindOf(g, *s)) {
    case 1: grafCom3Ribbon(s, odd, index, position, 0); break;
    case 2: grafCom3Area(s, odd, index, position); break;
    case 3: grafCom3Steps(s, odd, index, position); break;
    default: grafCom3Bars(s, odd, index, position); break;
  }
  grafGroupEnd();
}

// ---- boxes

void grafCom3Bars(GraphSeriesAttr* s, int odd, int index, int position) {
  const int n = com3WalkLength(odd);
  const int half = odd ? com3.halfY : com3.halfX;
  const int wAlong = odd ? com3.wY : com3.wX, wAcross = odd ? com3.wX : com3.wY;
  for (int t = 0; t < n; ++t) {
    int h;
    if (!com3Height(odd, index, t, &h)) continue;
    const int c = com3CategoryAt(odd, t) + half;
    if (odd) grafCom3Box(s, position - wAcross, position + wAcross, c - wAlong, c + wAlong, h);
    else grafCom3Box(s, c - wAlong, c + wAlong, position - wAcross, position + wAcross, h);
  }
}

void grafCom3Box(const GraphSeriesAttr* s, int x0, int x1, int y0, int y1, int h) {
  auto P = [](int x, int y, int z) { return GrafPoint3D{s16(y), s16(x), s16(z)}; };
  const GrafPoint3D p[8] = {P(x0, y0, 0), P(x1, y0, 0), P(x0, y1, 0), P(x1, y1, 0),
                            P(x0, y0, h), P(x1, y0, h), P(x0, y1, h), P(x1, y1, h)};
  GrafPoint3D v[8];
  for (int i = 0; i < 8; ++i) v[i] = grafProject3D(&p[i]);
  // Faces in painting order: corners, the two test edges (from the first
  // corner of the pair), and the direction the face is perpendicular to.
  static const struct {
    int c[4], u, v, from, perpendicular;
  } faces[5] = {
      {{0, 4, 6, 2}, 4, 2, 0, 0},  // lower x
      {{1, 3, 7, 5}, 3, 5, 1, 0},  // upper x
      {{0, 1, 5, 4}, 1, 4, 0, 1},  // lower y
      {{2, 3, 7, 6}, 6, 3, 2, 1},  // upper y
      {{4, 5, 7, 6}, 5, 6, 4, 2},  // top
  };
  for (const auto& f : faces) {
    const GrafPoint3D& o = v[f.from];
    if (!grafCrossSign(v[f.u].x - o.x, v[f.u].y - o.y, v[f.v].x - o.x, v[f.v].y - o.y)) continue;
    const GrafPoint3D corners[4] = {p[f.c[0]], p[f.c[1]], p[f.c[2]], p[f.c[3]]};
    com3Path(corners, 4);
    com3CloseFace(s, f.perpendicular);
  }
}
