// The surface chart: every cell of the data body is the height of one grid
// node, and each grid cell is drawn as two triangles from the back of the box
// to the front. A triangle is filled in one colour (its underside shaded) or
// cut at the level heights into band polygons coloured by the series; contour
// lines join the level crossings of each triangle, and the same cells can be
// laid flat on the floor (the floor projection the contour map shows). The
// band polygons of a triangle overlap upward: band t takes its corners and
// both boundary crossings, and the higher bands painted after it cover the
// part that is theirs.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "core/mem.h"
#include "graph/axes.h"
#include "graph/data.h"
#include "graph/engine.h"
#include "graph/helpers.h"
#include "graph/surface.h"

// Cell scratch shared by the flat and smoothed walks, refilled before every grafSurfaceCell call.
// P0 and P1 are the back and front nodes on the lower x side, P2 and P3 the back and front nodes
// one step further along x.
GrafPoint3D grafSurfaceCorners[4];
void (*grafSurfaceCellSeen)(const GrafPoint3D* corners);
// Blocks from here are released with memFree, so a replacement must hand out storage that memFree
// can release.
void* (*grafSurfaceListAlloc)(size_t size) = memAllocZero;

namespace {
// A triangle spanning bands lo to hi stores at most 3 corners and 2 * (hi - lo) crossings, so the
// fixed list is enough up to a span of 30 (63 entries). The first growth gives 129.
enum : int { FIXED_POINTS = 64, GROW_BY = 65 };

// Working state of one pass. grafSurfaceCore derives the switches from the graph's flags once, and
// the cell routines read them from here instead of testing the flags again.
struct CoreState {
  int floorMode, filled, banded, contours, mesh, sides;
  int zf, zTop, M;
  GraphRec* graph;
  // the band list: projected points and their bands
  GraphPoint fixedPoints[FIXED_POINTS];
  int16_t fixedBands[FIXED_POINTS];
  // Points either at the fixed array or at heap storage. The two lists switch together, so
  // comparing this one pointer tells where both live.
  GraphPoint* points;
  int16_t* bands;
  // The count restarts for each triangle that is cut, while the capacity stays, so a grown list is
  // reused until the pass ends.
  int count, cap;
};
CoreState S;

bool surfaceHasStyle(GrafColour c) { return (c >> 24) != 0; }

// Level t, or a height no corner can have outside 0 .. M + 1.
int32_t levelAt(const int32_t* levels, int t) {
  // The low sentinel also ends the downward search in grafSurfaceTriangle, because no height is
  // less than it.
  if (t < 0) return INT32_MIN;
  if (t > S.M + 1) return INT32_MAX;
  return levels[t];
}

// Row 0 gets the greatest depth and the last row gets y = 0, so a rising i moves toward the front.
GrafPoint3D node(int i, int j) {
  return GrafPoint3D{s16(int64_t{grid3dCellY} * (grid3dLastY - i)), s16(int64_t{grid3dCellX} * j),
                     s16(grafGridValueAt(i, j))};
}

GrafPoint3D clamped(const GrafPoint3D& p) {
  GrafPoint3D q;
  grafSurfaceClampZ(&p, &q, 0);
  return q;
}

// Returns the list to the fixed arrays. It must not free those, and resetting the pointers keeps a
// later call from freeing the heap blocks twice.
void freeHeapList() {
  if (S.points != S.fixedPoints) {
    memFree(&S.points);
    memFree(&S.bands);
  }
  S.points = S.fixedPoints;
  S.bands = S.fixedBands;
  S.cap = FIXED_POINTS;
  S.count = 0;
}

void setWidthZero(const GraphRec* g) { grafSetLine(g->meshLine.colour, g->meshLine.second, 0); }

// A null result means the band has no attributes: grafSurfaceBands skips such a band, and a
// triangle lying in one band is filled with the fill already set.
const GraphSeriesAttr* seriesOf(const GraphRec* g, int t) {
  if (!g->series || t < 0 || t >= g->seriesCap) return nullptr;
  return &g->series[t];
}

// The plain mesh: every grid line in full, no hidden-line removal.
void plainMesh(GraphRec* g) {
  const int ny = grid3dLastY, nx = grid3dLastX;
  grafGroupBegin();
  if (g->surfaceFlags & 2) {
    grafSetLine(g->meshLine.colour, g->meshLine.second, g->meshLine.width);
    for (int j = 0; j <= nx; ++j) {
      // Asked once per grid line, so a line that has been started is also finished.
      if (interrupted()) break;
      GrafPoint3D p = clamped(node(0, j));
      grafMoveTo3D(&p);
      for (int i = 1; i <= ny; ++i) {
        p = clamped(node(i, j));
        grafLineTo3D(&p);
      }
    }
    for (int i = 0; i <= ny && !interrupted(); ++i) {
      GrafPoint3D p = clamped(node(i, 0));
      grafMoveTo3D(&p);
      for (int j = 1; j <= nx; ++j) {
        p = clamped(node(i, j));
        grafLineTo3D(&p);
      }
    }
  }
  grafGroupEnd();
}

// Closes the open wall path: outlined only while the base fill has no style.
void closeWall(const GraphRec* g) {
  if (!surfaceHasStyle(g->baseFill.colour)) {
    grafPathOutline();
  } else {
    grafSetFill(g->baseFill.colour, g->baseFill.back);
    grafPathFillEdge();
  }
}

// Each wall is one closed path: out along the floor, back along the height profile, then down to
// the shared corner W0. The core calls this after the cells, so the walls paint over them.
void sideWalls(GraphRec* g, const int32_t* levels, int step) {
  const int ny = grid3dLastY, nx = grid3dLastX, zf = S.zf;
  const GrafPoint3D W0{0, 0, s16(zf)}, top{0, 0, g->boxFar.z};
  // Tests the turning direction of three projected corners. The two walls pass their far floor
  // corner and the top in opposite order, since one runs along the depth and the other along x.
  auto facing = [](const GrafPoint3D& a, const GrafPoint3D& b, const GrafPoint3D& c) {
    GrafPoint3D p = grafProject3D(&a), q = grafProject3D(&b), r = grafProject3D(&c);
    return grafCrossSign(q.x - p.x, q.y - p.y, r.x - p.x, r.y - p.y);
  };
  // The wall along x = 0, from the far corner to the front along the edge.
  const GrafPoint3D W1{g->boxFar.y, 0, s16(zf)};
  if (!interrupted() && facing(W0, top, W1)) {
    grafSetLine(g->baseLine.colour, g->baseLine.second, g->baseLine.width);
    grafPathBegin();
    grafMoveTo3D(&W0);
    grafLineTo3D(&W1);
    if (g->surfaceSmoothing >= 1) {
      grafSurfaceSmooth(g, levels, step, 1);
    } else {
      // The floor line ended at the back, so the profile must run from row 0 forward. The other
      // order would make the path cross itself.
      for (int i = 0; i <= ny; ++i) {
        GrafPoint3D p = clamped(node(i, 0));
        grafLineTo3D(&p);
      }
    }
    grafLineTo3D(&W0);
    closeWall(g);
  }
  // The wall along y = 0, from the right to the left along the front edge.
  const GrafPoint3D V1{0, g->boxFar.x, s16(zf)};
  if (!interrupted() && facing(W0, V1, top)) {
    grafSetLine(g->baseLine.colour, g->baseLine.second, g->baseLine.width);
    grafPathBegin();
    grafMoveTo3D(&W0);
    grafLineTo3D(&V1);
    if (g->surfaceSmoothing >= 1) {
      grafSurfaceSmooth(g, levels, step, 2);
    } else {
      // Runs from right to left because the floor line has just ended at the right corner.
      for (int j = nx; j >= 0; --j) {
        GrafPoint3D p = clamped(node(ny, j));
        grafLineTo3D(&p);
      }
    }
    grafLineTo3D(&W0);
    closeWall(g);
  }
}
}  // namespace

// ---- the module

int grafSurfaceChart(int op, GraphRec* g, int mode) {
  if (!g) return 0;
  switch (op) {
    case GRAF_OP_LAYOUT: return grafSurfaceLayout(g);
    case GRAF_OP_DRAW: return grafSurfaceDraw(g);
    case GRAF_SURFACE_CORE: return grafSurfaceCore(g, mode);
    default: return 1;
  }
}

int grafSurfaceChart(int op, GraphRec* g) { return grafSurfaceChart(op, g, 0); }

void grafSurfaceClampZ(const GrafPoint3D* in, GrafPoint3D* out, int mark) {
  *out = *in;
  // The top comes from the shared state, so it must be set for this graph before any clamping.
  // With a top of 100, a height of 130 becomes 100, or 101 when marked.
  const int top = S.zTop;
  if (in->z < 0) out->z = static_cast<int16_t>(mark ? -1 : 0);
  else if (in->z > top) out->z = s16(mark ? top + 1 : top);
}

int grafSurfaceLayout(GraphRec* g) {
  // The two requests are one-shot: each becomes a lasting flag bit and is cleared, so later
  // layouts keep the setting.
  if (g->boxRequest) {
    g->surfaceFlags |= 4;
    g->boxRequest = 0;
  }
  if (g->sidesRequest) {
    g->surfaceFlags |= 8;
    g->sidesRequest = 0;
  }
  const int K = grafRangeCols(&g->dataBody), N = grafRangeRows(&g->dataBody);
  // Two rows and two columns of nodes are the least that enclose one cell.
  if (K < 2 || N < 2) {
    g->error = GRAF_MSG_NO_DATA;
    return 0;
  }
  GrafAxis& va = g->axes[GRAF_AXIS_Y];
  if (!va.manualScale) {
    double lo = 0.0, hi = 0.0;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < K; ++j) {
        double v = 0.0;
        // A cell without a value counts as 0 and takes part in the range: 5, 8 and a blank give 0
        // .. 8.
        if (!grafCellValue(&g->dataBody, i, j, &v)) v = 0.0;
        // The first cell seeds both ends. Starting from the 0.0 above would stretch a range of 40
        // .. 60 down to 0.
        lo = i == 0 && j == 0 ? v : std::min(lo, v);
        hi = i == 0 && j == 0 ? v : std::max(hi, v);
      }
    va.minValue = lo;
    va.maxValue = hi;
  }
  // Only the low 16 bits of the width count, read as signed, so 0x8000 or more means no mesh.
  const bool mesh = surfaceHasStyle(g->meshLine.colour) && static_cast<int16_t>(g->meshLine.width & 0xFFFF) > 0;
  if (mesh) g->surfaceFlags |= 2;
  else g->surfaceFlags &= static_cast<uint16_t>(~2u);
  grafLegend(GRAF_OP_LAYOUT, g);
  g->axes[GRAF_AXIS_X].shown = 1;
  g->axes[GRAF_AXIS_X2].shown = 1;
  if (!grafAxes3d(GRAF_BOX_LAYOUT, g, 0, 0)) return 0;
  if (g->surfaceFlags2 != 0) {
    if (!grafSeriesReserve(g, std::max<int>(va.majorCount, 1) + 1)) return 0;
    grafBandColours(g, va.majorCount);
  }
  return 1;
}

int grafSurfaceDraw(GraphRec* g) {
  const GrafSavedWindows saved = grafSaveWindows();
  grafAxes3d(GRAF_BOX_PREPARE, g, 0, 0);
  // Set here as well as in the core, because plainMesh clamps its nodes without the core having
  // run.
  S.zTop = g->boxHeight;
  S.zf = g->boxFloor;
  int result = 1;
  const unsigned f = g->surfaceFlags, f2 = g->surfaceFlags2;
  const bool box = f & 4;
  // The floor and its projection are left out when the surface is both filled and closed by side
  // walls.
  if (box && !((f & 8) && (f & 1))) {
    const int16_t zf = g->boxFloor, D = g->boxDepth, W = g->boxWidth;
    const GrafPoint3D floor[4] = {{0, 0, zf}, {0, W, zf}, {D, W, zf}, {D, 0, zf}};
    // Flag 2 makes the floor projection fill the floor in band colours, so the plain base fill is
    // skipped.
    if (surfaceHasStyle(g->baseFill.colour) && !(f2 & 2)) {
      grafSetFill(g->baseFill.colour, g->baseFill.back);
      grafSetLine(g->baseLine.colour, g->baseLine.second, 0);
      grafPathBegin();
      grafMoveTo3D(&floor[0]);
      for (int k = 1; k <= 4; ++k) grafLineTo3D(&floor[k % 4]);
      grafPathFill();
    }
    if (f2 & (2 | 8)) result = grafSurfaceCore(g, 1);
    // The projection changes the line style, so the base line is set again. Drawing the outline
    // afterwards keeps it on top of the bands.
    grafSetLine(g->baseLine.colour, g->baseLine.second, g->baseLine.width);
    grafMoveTo3D(&floor[0]);
    for (int k = 1; k <= 4; ++k) grafLineTo3D(&floor[k % 4]);
  }
  if (box) grafAxes3d(GRAF_BOX_DRAW, g, 0, 0);
  // The plain mesh serves only a flat surface with neither fill nor contours; everything else
  // needs the cell by cell painting of the core.
  if (!(f2 & 4) && g->surfaceSmoothing < 1 && !(f & 1)) plainMesh(g);
  else result = grafSurfaceCore(g, 0);
  if (box) {
    grafAxes3d(GRAF_BOX_BASE_AXIS, g, 0, 2);
    grafAxes3d(GRAF_BOX_BASE_AXIS, g, 1, 2);
  }
  grafRestoreWindows(saved);
  return result;
}

int grafSurfaceCore(GraphRec* g, int mode) {
  grafGroupBegin();
  grafSetFill(g->surfaceFill.colour, g->surfaceFill.back);
  grafSetLine(g->meshLine.colour, g->meshLine.second, g->meshLine.width);
  const unsigned f = g->surfaceFlags, f2 = g->surfaceFlags2;
  S.graph = g;
  S.zTop = g->boxHeight;
  S.zf = g->boxFloor;
  S.floorMode = mode == 1;
  if (mode == 1) {
    // A filled floor is always banded, and mesh and walls stay off, because the projection has no
    // height to show.
    S.filled = S.banded = (f2 & 2) != 0;
    S.contours = (f2 & 8) != 0;
    S.mesh = S.sides = 0;
  } else {
    S.filled = (f & 1) != 0;
    S.banded = S.filled && (f2 & 1);
    S.contours = (f2 & 4) != 0;
    S.mesh = (f & 2) != 0;
    S.sides = S.filled && (f & 8);
  }
  // The levels; the band step is at least 1 so that no height divides by 0
  // when there are more bands than box units.
  S.M = std::max<int>(g->axes[GRAF_AXIS_Y].majorCount, 1);
  const int step = std::max(S.zTop / S.M, 1);
  std::vector<int32_t> levels(static_cast<size_t>(S.M) + 2);
  // Multiplying before dividing makes level M exactly the top. A top of 100 with M = 3 gives 0,
  // 33, 66, 100 and 133, with a step of 33; the extra level serves marked heights.
  for (int t = 0; t <= S.M + 1; ++t) levels[t] = static_cast<int32_t>(int64_t{t} * S.zTop / S.M);
  S.points = S.fixedPoints;
  S.bands = S.fixedBands;
  S.cap = FIXED_POINTS;
  S.count = 0;
  const int ny = grid3dLastY, nx = grid3dLastX;
  bool stopped = false;
  if (g->surfaceSmoothing < 1) {
    // Back row first and right to left, so that nearer cells paint over farther ones. The flag is
    // needed because a break leaves only the inner loop.
    for (int i = 1; i <= ny && !stopped; ++i) {
      if (interrupted()) {
        stopped = true;
        break;
      }
      for (int j = nx - 1; j >= 0; --j) {
        if (interrupted()) {
          stopped = true;
          break;
        }
        grafSurfaceCorners[0] = node(i - 1, j);
        grafSurfaceCorners[1] = node(i, j);
        grafSurfaceCorners[2] = node(i - 1, j + 1);
        grafSurfaceCorners[3] = node(i, j + 1);
        grafSurfaceCell(g, levels.data(), step, i == ny, j == 0);
      }
    }
  } else {
    grafSurfaceSmooth(g, levels.data(), step, 0);
  }
  freeHeapList();
  // The smoothed walk does not report an early stop, so the interrupt is asked again before the
  // walls are drawn.
  if (S.sides && !stopped && !interrupted()) sideWalls(g, levels.data(), step);
  grafGroupEnd();
  return 1;
}

// Splits the cell along the diagonal with the lower height sum, a tie going to P1-P2. Heights 0,
// 10, 10, 0 compare 0 with 20 and split along P0-P3. In both tables triangle 1 turns the opposite
// way to triangle 0, which the visibility test in grafSurfaceCell relies on.
void grafSurfaceTriangle(const int32_t* levels, int step, int k, int forLines, GrafPoint3D out[3], int bands[3]) {
  GrafPoint3D c[4];
  int b[4];
  for (int n = 0; n < 4; ++n) {
    grafSurfaceClampZ(&grafSurfaceCorners[n], &c[n], forLines);
    const int h = c[n].z;
    // The quotient is only a first guess, capped to stay inside the level table. With a top of 19
    // and M = 10 the step is 1, so height 10 starts at level 10 and the loop walks down to 5,
    // whose level is 9.
    int t = std::min(h / step, S.M + 1);
    // Levels are rounded down, so a height may lie more than one level below
    // its quotient's.
    while (t >= 0 && h < levelAt(levels, t)) --t;
    // A height at the very top reaches level M, but fill bands end at M - 1, so it joins the
    // highest band.
    if (!forLines && t >= S.M) t = S.M - 1;
    b[n] = t;
  }
  static const int alongP0P3[2][3] = {{0, 1, 3}, {0, 2, 3}};
  static const int alongP1P2[2][3] = {{0, 1, 2}, {1, 2, 3}};
  const bool split03 = c[0].z + c[3].z < c[1].z + c[2].z;
  const int* idx = split03 ? alongP0P3[k & 1] : alongP1P2[k & 1];
  for (int n = 0; n < 3; ++n) {
    out[n] = c[idx[n]];
    bands[n] = b[idx[n]];
  }
}

// Both blocks are obtained before the old ones are touched, so a failure leaves the current list
// usable.
int grafSurfaceGrowList() {
  const int cap = S.cap + GROW_BY;
  auto* points = static_cast<GraphPoint*>(grafSurfaceListAlloc(sizeof(GraphPoint) * static_cast<size_t>(cap)));
  auto* bands = points ? static_cast<int16_t*>(grafSurfaceListAlloc(sizeof(int16_t) * static_cast<size_t>(cap))) : nullptr;
  if (!points || !bands) {
    memFree(&points);
    return 0;
  }
  std::copy(S.points, S.points + S.count, points);
  std::copy(S.bands, S.bands + S.count, bands);
  if (S.points != S.fixedPoints) {
    memFree(&S.points);
    memFree(&S.bands);
  }
  S.points = points;
  S.bands = bands;
  S.cap = cap;
  return 1;
}

// Corner B is left for the next edge to append, so calls for the three edges in turn build one
// closed ring without repeating corners.
int grafSurfaceEdgeCuts(const int32_t* levels, int forLines, const GrafPoint3D& A, int a, const GrafPoint3D& B,
                        int b) {
  auto append = [](GrafPoint3D p, int band) {
    if (S.count >= S.cap && !grafSurfaceGrowList()) return 0;
    // Flattening waits until the crossing has been found from the true heights; p is a copy, so
    // the caller's point is unchanged.
    if (S.floorMode) p.z = s16(S.zf);
    const GrafPoint3D q = grafProject3D(&p);
    S.points[S.count] = GraphPoint{q.y, q.x};
    S.bands[S.count] = static_cast<int16_t>(band);
    ++S.count;
    return 1;
  };
  // Contours join level points only, so a corner enters their list just when it lies exactly on
  // its own level.
  if (!forLines || A.z == levelAt(levels, a))
    if (!append(A, a)) return 0;
  // Beyond this point the bands differ, hence the heights too, and the division by dz cannot meet
  // zero.
  if (a == b) return 1;
  auto crossing = [&](int t) {
    const int64_t L = levelAt(levels, t), dz = B.z - A.z, part = L - A.z;
    // Linear interpolation: from z = 20, x = 0 to z = 80, x = 120, level 50 gives part 30 of dz
    // 60, so x = 60.
    GrafPoint3D p{s16(A.y + (int64_t{B.y} - A.y) * part / dz), s16(A.x + (int64_t{B.x} - A.x) * part / dz), s16(L)};
    return append(p, t);
  };
  // Crossings are stored in travel order: an edge from band 0 to band 2 adds 1 then 2, and the way
  // back adds 2 then 1. Polygon outlines depend on this.
  if (a < b) {
    for (int t = a + 1; t <= b; ++t)
      if (!crossing(t)) return 0;
  } else {
    for (int t = a; t >= b + 1; --t)
      if (!crossing(t)) return 0;
  }
  return 1;
}

void grafSurfaceBands(GraphRec* g, int forLines, int lo, int hi) {
  // Must ascend when filling, as each polygon also covers area that the next band paints over.
  for (int t = lo; t <= hi; ++t) {
    const GraphSeriesAttr* s = seriesOf(g, t);
    if (!s) continue;
    if (!forLines) {
      grafSetFill(s->fill, s->fillBack);
      setWidthZero(g);
      grafPathBegin();
      bool first = true;
      for (int n = 0; n < S.count; ++n) {
        // Tag t holds the band's corners and its lower crossings, tag t + 1 its upper crossings
        // and the corners of the next band.
        if (S.bands[n] != t && S.bands[n] != t + 1) continue;
        if (first) grafMoveTo(S.points[n]);
        else grafLineTo(S.points[n]);
        first = false;
      }
      grafPathFill();
    } else {
      grafSetLine(s->line, s->lineBack, static_cast<uint32_t>(static_cast<uint16_t>(s->lineWidth)));
      bool first = true;
      for (int n = 0; n < S.count; ++n) {
        if (S.bands[n] != t) continue;
        if (first) grafMoveTo(S.points[n]);
        else grafLineTo(S.points[n]);
        first = false;
      }
    }
  }
}

void grafSurfaceCell(GraphRec* g, const int32_t* levels, int step, int lastColumn, int firstRow) {
  if (grafSurfaceCellSeen) grafSurfaceCellSeen(grafSurfaceCorners);
  // Without a fill nothing hides the mesh, so the cell starts as visible.
  bool anyVisible = !S.filled;
  if (S.filled || S.contours) {
    for (int k = 0; k < 2; ++k) {
      GrafPoint3D t[3];
      int b[3];
      grafSurfaceTriangle(levels, step, k, 0, t, b);
      bool visible = true;
      if (S.filled && !S.floorMode) {
        GrafPoint3D v[3];
        for (int n = 0; n < 3; ++n) v[n] = grafProject3D(&t[n]);
        const int s = grafCrossSign(v[1].x - v[0].x, v[1].y - v[0].y, v[2].x - v[0].x, v[2].y - v[0].y);
        // The triangles turn in opposite directions, so the sign that means visible is opposite
        // for k = 0 and k = 1.
        visible = s != k;
      }
      if (visible) anyVisible = true;
      // Side walls close the body, so undersides are dropped. Without walls they are still
      // painted.
      if (S.sides && !visible) continue;
      const int lo = std::min({b[0], b[1], b[2]}), hi = std::max({b[0], b[1], b[2]});
      if (S.filled && (!S.banded || lo == hi)) {
        // Safe to flatten here, since a triangle in one band needs no cuts and the contours fetch
        // their corners afresh.
        if (S.floorMode)
          for (GrafPoint3D& p : t) p.z = s16(S.zf);
        setWidthZero(g);
        grafPathBegin();
        grafMoveTo3D(&t[0]);
        grafLineTo3D(&t[1]);
        grafLineTo3D(&t[2]);
        grafLineTo3D(&t[0]);
        if (!S.banded) {
          grafSetFill(g->surfaceFill.colour, g->surfaceFill.back);
          if (visible) grafPathFill();
          else grafShadedPolygonEnd(g->shadeColour.colour, g->shadeColour.back, 0);
        } else {
          const GraphSeriesAttr* s = seriesOf(g, std::max(std::min(lo, S.M - 1), 0));
          if (s) grafSetFill(s->fill, s->fillBack);
          grafPathFill();
        }
      } else if (S.filled) {
        S.count = 0;
        if (!grafSurfaceEdgeCuts(levels, 0, t[0], b[0], t[1], b[1]) ||
            !grafSurfaceEdgeCuts(levels, 0, t[1], b[1], t[2], b[2]) ||
            !grafSurfaceEdgeCuts(levels, 0, t[2], b[2], t[0], b[0])) {
          g->error = GRAF_MSG_NO_MEMORY;
          return;
        }
        grafSurfaceBands(g, 0, lo, hi);
      }
      if (S.contours) {
        GrafPoint3D u[3];
        int c[3];
        // Marked heights keep corners outside the box off the levels: one below the floor returns
        // as -1 in band -1, whereas clamping to 0 would make it look like a point on level 0.
        grafSurfaceTriangle(levels, step, k, 1, u, c);
        S.count = 0;
        if (!grafSurfaceEdgeCuts(levels, 1, u[0], c[0], u[1], c[1]) ||
            !grafSurfaceEdgeCuts(levels, 1, u[1], c[1], u[2], c[2]) ||
            !grafSurfaceEdgeCuts(levels, 1, u[2], c[2], u[0], c[0])) {
          g->error = GRAF_MSG_NO_MEMORY;
          return;
        }
        // The range comes from the unmarked corners, so it stays within 0 .. M - 1 and tags
        // outside the box are never drawn.
        grafSurfaceBands(g, 1, lo, hi);
      }
    }
  }
  // Drawn after both triangles so that the fill does not cover the lines.
  if (S.mesh && (!S.sides || anyVisible)) {
    grafSetLine(g->meshLine.colour, g->meshLine.second, g->meshLine.width);
    GrafPoint3D P[4];
    for (int n = 0; n < 4; ++n) P[n] = clamped(grafSurfaceCorners[n]);
    // A cell draws its back and right edges. Its left edge is the right edge of the next cell, and
    // its front edge the back edge of the row in front, so only the border cells add those.
    if (firstRow) {
      grafMoveTo3D(&P[1]);
      grafLineTo3D(&P[0]);
    } else {
      grafMoveTo3D(&P[0]);
    }
    grafLineTo3D(&P[2]);
    grafLineTo3D(&P[3]);
    if (lastColumn) grafLineTo3D(&P[1]);
  }
}
