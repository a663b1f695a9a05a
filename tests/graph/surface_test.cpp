// Surfaces, smoothed surfaces, wireframes and contour maps on the recording
// CGI table: grid size checks, the triangle split and band of each corner,
// band polygons and their level crossings, side walls and undersides, the
// plain mesh and its cancel, a failing band list, the B-spline sub-cells and
// edge profiles, the wireframe's flags, and the contour map's range, levels,
// fills and the fields it must put back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "chart2d_support.h"
#include "chartrec_support.h"
#include "core/mem.h"
#include "graph/axes.h"
#include "graph/engine.h"
#include "graph/surface.h"
#include "graph_support.h"
#include "tests/ss/ss_support.h"

namespace surface_test {
using namespace chartrec;
const double M = NAN;
const uint32_t kBlack = 0x01000000;

std::vector<std::array<GrafPoint3D, 4>> gCells;
void seeCell(const GrafPoint3D* c) { gCells.push_back({c[0], c[1], c[2], c[3]}); }
void* noMemory(size_t) { return nullptr; }

// A figure with the fill colour in force when it closed.
struct Face {
  std::vector<Pt> points;
  long long how = -1;
  long long rgb = -1;  // red << 16 | green << 8 | blue
};
std::vector<Face> faces(const CgiRecorder& rec) {
  std::vector<Face> out;
  Face cur;
  long long rgb = -1;
  bool open = false;
  for (const CgiCall& c : rec.calls) {
    if (c.slot == REC_FILL_COLOUR && c.args.size() == 3) rgb = c.args[0] << 16 | c.args[1] << 8 | c.args[2];
    if (c.slot == REC_FIGURE_BEGIN) cur = Face{}, open = true;
    if (c.slot == REC_POLYLINE && open)
      for (size_t i = 1; i + 1 < c.args.size(); i += 2) cur.points.push_back(Pt{c.args[i], c.args[i + 1]});
    if (c.slot == REC_FIGURE_END && open) {
      cur.how = c.args.empty() ? -1 : c.args[0];
      cur.rgb = rgb;
      out.push_back(cur);
      open = false;
    }
  }
  return out;
}
int facesOf(const CgiRecorder& rec, long long rgb) {
  int n = 0;
  for (const Face& f : faces(rec)) n += f.rgb == rgb;
  return n;
}

Pt dev(const GrafPoint3D& p) {
  GrafPoint3D q = grafProject3D(&p);
  CgiPoint d = grafWorldToDevice(q.x, q.y);
  return Pt{d.x, d.y};
}
bool near(const Pt& a, const Pt& b, int slack = 2) {
  return std::llabs(a.x - b.x) <= slack && std::llabs(a.y - b.y) <= slack;
}
long long rgbOf(int r, int g, int b) { return r << 16 | g << 8 | b; }

class Surface : public SsTest {
 protected:
  void SetUp() override {
    SsTest::SetUp();
    grafDriverReset();
    rec.answer[7] = 0;
    std::memset(&g, 0, sizeof g);
    gCells.clear();
    grafSurfaceCellSeen = seeCell;
  }
  void TearDown() override {
    grafSurfaceCellSeen = nullptr;
    grafSurfaceListAlloc = memAllocZero;
    memFree(&g.series);
    SsTest::TearDown();
  }
  // A chart of the type over the rows (row i, column j is node (i, j)),
  // seen from rotation 30 and elevation 30 without perspective, with the
  // value axis fixed at 0 .. 100 in `levels` bands and the legend hidden.
  void build(int type, const std::vector<std::vector<double>>& rows, int levels = 4) {
    memFree(&g.series);
    chart2dTestRecord(&g, 0, 0, 8000, 6000);
    g.type = static_cast<int16_t>(type);
    g.view = GrafView{30, 30, 50, 50, 2000};
    g.boxWidthPct = g.boxDepthPct = 100;
    g.surfaceFill = GrafFillSpec{colourWord(0, 200, 0, 1), 0};
    g.shadeColour = GrafFillSpec{kBlack, 0x80FFFFFF};
    g.baseLine = GrafLineSpec{kBlack, 0, 5};
    g.meshLine = GrafLineSpec{kBlack, 0, 5};
    g.wallLine = GrafLineSpec{kBlack, 0, 5};
    sheetBlock(&g, rows);
    GrafAxis& va = g.axes[GRAF_AXIS_Y];
    va.manualScale = 1;
    va.minValue = 0, va.maxValue = 100;
    va.majorCount = static_cast<int16_t>(levels);
    va.minorCount = 1;
  }
  // Band t of the series: fill (50 + t, 0, 0), line (0, 0, 50 + t).
  void colourBands(int n) {
    ASSERT_EQ(grafSeriesReserve(&g, n), 1);
    for (int t = 0; t < n; ++t) {
      g.series[t].fill = colourWord(50 + t, 0, 0, 1);
      g.series[t].line = colourWord(0, 0, 50 + t, 1);
      g.series[t].lineWidth = 5;
    }
  }
  int layout() {
    gCells.clear();
    return grafLayout(&g);
  }
  int draw() {
    grafDriverReset();
    rec.clear();
    gCells.clear();
    return grafDraw(&g);
  }
  CgiRecorder rec;
  GraphRec g;
};

// ---- grid size

TEST_F(Surface, EveryTypeNeedsTwoRowsAndTwoColumns) {
  const struct {
    int type;
    std::vector<std::vector<double>> rows;
    bool ok;
    size_t cells;
  } cases[] = {
      {GRAF_TYPE_SURFACE, {{10, 20}, {30, 40}}, true, 1},
      {GRAF_TYPE_SURFACE, {{10, 20, 30}}, false, 0},
      {GRAF_TYPE_SURFACE, {{10}, {20}, {30}}, false, 0},
      {GRAF_TYPE_WIRE, {{10, 20}, {30, 40}}, true, 0},  // the plain mesh walks no cells
      {GRAF_TYPE_WIRE, {{10, 20, 30}}, false, 0},
      {GRAF_TYPE_CONTOUR, {{10, 20}, {30, 40}}, true, 1},
      {GRAF_TYPE_CONTOUR, {{10, 20, 30}}, false, 0},
      {GRAF_TYPE_CONTOUR, {{10}, {20}}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    build(c.type, c.rows);
    g.surfaceFlags = 1;
    g.surfaceFlags2 = 1;
    EXPECT_EQ(layout(), c.ok ? 1 : 0);
    EXPECT_EQ(g.error, c.ok ? 0 : GRAF_MSG_NO_DATA);
    EXPECT_EQ(draw(), c.ok ? 1 : 0);
    EXPECT_EQ(gCells.size(), c.cells);
    if (!c.ok) {
      EXPECT_EQ(rec.count(REC_POLYLINE), 0);
    }
  }
}

TEST_F(Surface, TheLayoutConsumesRequestsTestsTheMeshAndReservesBands) {
  const struct {
    GrafLineSpec mesh;
    int flags2;
    int meshFlag;
  } cases[] = {
      {{kBlack, 0, 5}, 1, 2},
      {{kBlack, 0, 0}, 1, 0},  // width 0: no mesh
      {{0, 0, 5}, 0, 0},       // no line style: no mesh
  };
  for (const auto& c : cases) {
    build(GRAF_TYPE_SURFACE, {{10, 20}, {30, 40}}, 6);
    g.meshLine = c.mesh;
    g.surfaceFlags = 1 | 2;
    g.surfaceFlags2 = static_cast<uint16_t>(c.flags2);
    g.boxRequest = 1;
    g.sidesRequest = -1;
    ASSERT_EQ(layout(), 1);
    EXPECT_EQ(g.boxRequest, 0);
    EXPECT_EQ(g.sidesRequest, 0);
    EXPECT_EQ(g.surfaceFlags, 1 | 4 | 8 | c.meshFlag);
    EXPECT_EQ(g.axes[0].shown, 1);
    EXPECT_EQ(g.axes[1].shown, 1);
    if (c.flags2) {
      EXPECT_GE(g.seriesCap, 7);  // M + 1 band colours
    }
  }
  // An automatic value axis takes the range of every cell, an empty one as 0.
  build(GRAF_TYPE_SURFACE, {{10, 20}, {M, 40}});
  g.axes[GRAF_AXIS_Y].manualScale = 0;
  g.surfaceFlags = 1;
  ASSERT_EQ(layout(), 1);
  EXPECT_LE(g.axes[GRAF_AXIS_Y].minValue, 0.0);
  EXPECT_GE(g.axes[GRAF_AXIS_Y].maxValue, 40.0);
}

// ---- triangles and bands

TEST_F(Surface, TrianglesSplitOnTheLowerDiagonalAndCornersFindTheirBands) {
  build(GRAF_TYPE_SURFACE, {{10, 20}, {30, 40}}, 4);
  g.surfaceFlags = 1;
  ASSERT_EQ(layout(), 1);
  ASSERT_EQ(draw(), 1);  // leaves the core's state: zTop and M
  const int top = g.boxHeight, Mb = 4, step = top / Mb;
  std::vector<int32_t> L;
  for (int t = 0; t <= Mb + 1; ++t) L.push_back(t * top / Mb);
  auto corners = [](int z0, int z1, int z2, int z3) {
    grafSurfaceCorners[0] = GrafPoint3D{100, 0, static_cast<int16_t>(z0)};
    grafSurfaceCorners[1] = GrafPoint3D{0, 0, static_cast<int16_t>(z1)};
    grafSurfaceCorners[2] = GrafPoint3D{100, 100, static_cast<int16_t>(z2)};
    grafSurfaceCorners[3] = GrafPoint3D{0, 100, static_cast<int16_t>(z3)};
  };
  GrafPoint3D t[3];
  int b[3];
  // Heights 0, 10, 10, 0: split along P0-P3.
  corners(0, 10, 10, 0);
  grafSurfaceTriangle(L.data(), step, 0, 0, t, b);
  EXPECT_EQ(t[1].y, 0);
  EXPECT_EQ(t[2].x, 100);
  EXPECT_EQ(t[2].y, 0);  // P0, P1, P3
  grafSurfaceTriangle(L.data(), step, 1, 0, t, b);
  EXPECT_EQ(t[1].x, 100);
  EXPECT_EQ(t[1].y, 100);  // P0, P2, P3
  // Heights 10, 0, 0, 10: split along P1-P2.
  corners(10, 0, 0, 10);
  grafSurfaceTriangle(L.data(), step, 0, 0, t, b);
  EXPECT_EQ(t[2].x, 100);
  EXPECT_EQ(t[2].y, 100);  // P0, P1, P2
  // Bands, for filling and for lines.
  const struct {
    int z, forLines, height, band;
  } cases[] = {
      {top, 0, top, Mb - 1},      // the top falls in the top band
      {top, 1, top, Mb},          // as a line, on the top level
      {top + 50, 0, top, Mb - 1}, // above the box: drawn at the top
      {top + 50, 1, top + 1, Mb}, // and counted above it for lines
      {-30, 0, 0, 0},
      {-30, 1, -1, -1},
      {L[2], 0, L[2], 2},         // a level starts its band
      {L[2] - 1, 0, L[2] - 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.z);
    corners(c.z, c.z, c.z, c.z);
    grafSurfaceTriangle(L.data(), step, 0, c.forLines, t, b);
    EXPECT_EQ(t[0].z, c.height);
    EXPECT_EQ(b[0], c.band);
  }
}

TEST_F(Surface, ATriangleOverThreeBandsIsFilledAsThreePolygonsCutAtTheLevels) {
  // P0 = 10 (band 0), P1 = 60 (band 2), P2 = P3 = 10: split along P0-P3;
  // triangle 0 (P0, P1, P3) spans bands 0 to 2, triangle 1 lies in band 0.
  build(GRAF_TYPE_SURFACE, {{10, 10}, {60, 10}}, 4);
  g.surfaceFlags = 1;
  g.surfaceFlags2 = 1;
  colourBands(5);
  ASSERT_EQ(layout(), 1);
  colourBands(5);
  ASSERT_EQ(draw(), 1);
  ASSERT_EQ(gCells.size(), 1u);
  const std::array<GrafPoint3D, 4> P = gCells[0];
  grafAxes3dPrepare(&g);  // the box's projection again
  const int top = g.boxHeight;
  const int L1 = top / 4, L2 = 2 * top / 4;
  auto cut = [](const GrafPoint3D& a, const GrafPoint3D& b, int L) {
    return GrafPoint3D{static_cast<int16_t>(a.y + (b.y - a.y) * (L - a.z) / (b.z - a.z)),
                       static_cast<int16_t>(a.x + (b.x - a.x) * (L - a.z) / (b.z - a.z)), static_cast<int16_t>(L)};
  };
  std::vector<Face> data;
  for (const Face& f : faces(rec))
    if (f.rgb >= rgbOf(50, 0, 0) && f.rgb <= rgbOf(54, 0, 0)) data.push_back(f);
  ASSERT_EQ(data.size(), 4u);
  EXPECT_EQ(data[0].rgb, rgbOf(50, 0, 0));
  EXPECT_EQ(data[1].rgb, rgbOf(51, 0, 0));
  EXPECT_EQ(data[2].rgb, rgbOf(52, 0, 0));
  EXPECT_EQ(data[3].rgb, rgbOf(50, 0, 0));  // triangle 1 in one band
  // Band 0: P0, the L1 crossing on P0-P1, the L1 crossing on P1-P3, P3.
  const Face& b0 = data[0];
  ASSERT_GE(b0.points.size(), 4u);
  EXPECT_TRUE(near(b0.points[0], dev(P[0])));
  EXPECT_TRUE(near(b0.points[1], dev(cut(P[0], P[1], L1))));
  EXPECT_TRUE(near(b0.points[2], dev(cut(P[1], P[3], L1))));
  EXPECT_TRUE(near(b0.points[3], dev(P[3])));
  // Band 2: the L2 crossings round P1.
  const Face& b2 = data[2];
  ASSERT_GE(b2.points.size(), 3u);
  EXPECT_TRUE(near(b2.points[0], dev(cut(P[0], P[1], L2))));
  EXPECT_TRUE(near(b2.points[1], dev(P[1])));
  EXPECT_TRUE(near(b2.points[2], dev(cut(P[1], P[3], L2))));
}

TEST_F(Surface, MoreBandsThanBoxUnitsAndAFlatGridDrawWithoutFault) {
  // 5000 bands on a box about 2250 high: a band step of 0 would divide.
  build(GRAF_TYPE_SURFACE, {{0, 50, 100}, {100, 30, 0}}, 5000);
  g.surfaceFlags = 1;
  g.surfaceFlags2 = 1 | 4;
  ASSERT_EQ(layout(), 1);
  ASSERT_LT(g.boxHeight, 5000);
  EXPECT_EQ(draw(), 1);
  EXPECT_EQ(g.error, 0);
  EXPECT_EQ(gCells.size(), 2u);
  // All values equal on an automatic axis: one band, one polygon a triangle.
  build(GRAF_TYPE_SURFACE, {{7, 7, 7}, {7, 7, 7}}, 4);
  g.axes[GRAF_AXIS_Y].manualScale = 0;
  g.surfaceFlags = 1;
  g.surfaceFlags2 = 1;
  ASSERT_EQ(layout(), 1);
  colourBands(g.axes[GRAF_AXIS_Y].majorCount + 1);
  EXPECT_EQ(draw(), 1);
  int banded = 0;
  for (const Face& f : faces(rec)) banded += f.rgb >= rgbOf(50, 0, 0) && f.rgb < rgbOf(60, 0, 0);
  EXPECT_EQ(banded, 4);  // two cells of two triangles
}

TEST_F(Surface, ABandListThatCannotGrowGives35115AndTheNextCellsAreDrawn) {
  // 400 levels between 0 and 100: a triangle over them needs more than the
  // 64 points of the fixed list.
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    build(GRAF_TYPE_SURFACE, {{0, 100, 0}, {100, 0, 100}}, 400);
    g.surfaceFlags = 1;
    g.surfaceFlags2 = 1;
    ASSERT_EQ(layout(), 1);
    grafSurfaceListAlloc = fail ? noMemory : memAllocZero;
    EXPECT_EQ(draw(), fail ? 0 : 1);
    EXPECT_EQ(g.error, fail ? GRAF_MSG_NO_MEMORY : 0);
    EXPECT_EQ(gCells.size(), 2u);
    if (!fail) {
      EXPECT_GT(rec.count(REC_FIGURE_END), 100);
    }
  }
}

// ---- walls, floor, mesh

TEST_F(Surface, UndersidesAreShadedWithoutSideWallsAndSkippedWithThem) {
  // A steep slope toward the viewer shows its underside from 30 degrees.
  const long long shaded = rgbOf(0, 100, 0), plain = rgbOf(0, 200, 0);
  int withoutSides = 0, plainWithout = 0;
  for (int sides : {0, 8}) {
    SCOPED_TRACE(sides);
    build(GRAF_TYPE_SURFACE, {{0, 0, 0}, {100, 100, 100}});
    g.boxDepthPct = 10;
    g.surfaceFlags = static_cast<uint16_t>(1 | sides);
    ASSERT_EQ(layout(), 1);
    ASSERT_EQ(draw(), 1);
    if (!sides) {
      withoutSides = facesOf(rec, shaded);
      plainWithout = facesOf(rec, plain);
      EXPECT_GT(withoutSides, 0);
    } else {
      EXPECT_EQ(facesOf(rec, shaded), 0);
      EXPECT_EQ(facesOf(rec, plain), plainWithout);
    }
  }
}

TEST_F(Surface, TheFloorIsDrawnUnlessBoxSideWallsAndFillAreAllOn) {
  for (int flags : {1 | 4, 1 | 4 | 8, 2 | 4 | 8}) {
    SCOPED_TRACE(flags);
    build(GRAF_TYPE_SURFACE, {{10, 20}, {30, 40}});
    g.baseFill = GrafFillSpec{colourWord(0, 0, 200, 1), 0};
    g.surfaceFlags = static_cast<uint16_t>(flags);
    ASSERT_EQ(layout(), 1);
    ASSERT_EQ(draw(), 1);
    grafAxes3dPrepare(&g);
    const GrafPoint3D farFloor{g.boxDepth, g.boxWidth, g.boxFloor};
    const Pt corner = dev(farFloor);
    bool touched = false;
    for (const Face& f : faces(rec))
      for (const Pt& p : f.points) touched |= near(p, corner, 1);
    for (const Seg& s : segments(rec)) touched |= near(s.a, corner, 1) || near(s.b, corner, 1);
    EXPECT_EQ(touched, flags != (1 | 4 | 8));
  }
}

TEST_F(Surface, MeshOnlyDrawsEveryGridLineInFullAndStopsOnACancel) {
  build(GRAF_TYPE_SURFACE, {{10, 20, 30, 40}, {50, 60, 70, 80}, {5, 15, 25, 35}});
  g.surfaceFlags = 2;
  ASSERT_EQ(layout(), 1);
  ASSERT_EQ(draw(), 1);
  EXPECT_TRUE(gCells.empty());
  // nx = 3, ny = 2: 4 lines of 2 segments, then 3 lines of 3.
  EXPECT_EQ(segments(rec).size(), 4u * 2 + 3u * 3);
  EXPECT_EQ(rec.count(REC_FIGURE_BEGIN), 0);
  // A cancel reported at the third poll: two lines were drawn.
  cgiLive.cgiCheckBreak = latePoll;
  gPolls = 0;
  gQuiet = 2;
  ASSERT_EQ(draw(), 1);
  EXPECT_EQ(segments(rec).size(), 2u * 2);
}

// ---- smoothing

// The grid state and height map of a square grid of cells 1000 units wide
// whose values are box heights, for running the core without a layout.
void smoothGrid(GraphRec* g, int smoothing) {
  g->surfaceSmoothing = static_cast<int16_t>(smoothing);
  g->surfaceFlags = 0;
  g->surfaceFlags2 = 0;
  g->boxHeight = 9000;
  g->axes[GRAF_AXIS_Y].majorCount = 1;
  grid3dBody = &g->dataBody;
  grid3dLastY = static_cast<int16_t>(grafRangeRows(&g->dataBody) - 1);
  grid3dLastX = static_cast<int16_t>(grafRangeCols(&g->dataBody) - 1);
  grid3dCellX = grid3dCellY = 1000;
  grid3dQuadrant = 0;
  grafSlotY2 = GrafScaleMap{0.0, 0.0, 9000.0, 0, 9000, 0};
}

TEST_F(Surface, SmoothingOneGivesTheBSplineWeightsAroundAPeak) {
  std::vector<std::vector<double>> rows(5, std::vector<double>(5, 0.0));
  rows[2][2] = 9000;
  build(GRAF_TYPE_SURFACE, rows);
  smoothGrid(&g, 1);
  ASSERT_EQ(grafSurfaceCore(&g, 0), 1);
  ASSERT_EQ(gCells.size(), 16u);  // one sub-cell per cell
  std::map<std::pair<int, int>, int> z;
  for (const auto& c : gCells)
    for (const GrafPoint3D& p : c) z[{p.y, p.x}] = p.z;
  // Node (i, j) lies at y = 1000 (4 - i), x = 1000 j; the peak is (2, 2).
  for (const auto& [at, h] : z) {
    const int di = std::abs(at.first - 2000) / 1000, dj = std::abs(at.second - 2000) / 1000;
    const int want = di == 0 && dj == 0 ? 4000 : di + dj == 1 ? 1000 : di == 1 && dj == 1 ? 250 : 0;
    EXPECT_EQ(h, want) << at.first << "," << at.second;
  }
  // A flat grid stays flat.
  build(GRAF_TYPE_SURFACE, std::vector<std::vector<double>>(4, std::vector<double>(4, 500.0)));
  smoothGrid(&g, 3);
  gCells.clear();
  ASSERT_EQ(grafSurfaceCore(&g, 0), 1);
  ASSERT_EQ(gCells.size(), 9u * 9);
  for (const auto& c : gCells)
    for (const GrafPoint3D& p : c) ASSERT_EQ(p.z, 500);
}

TEST_F(Surface, SmoothedSubCellsFollowThePaintersOrderOfTheCells) {
  build(GRAF_TYPE_SURFACE, {{100, 2000, 300}, {4000, 500, 6000}, {700, 8000, 900}});
  smoothGrid(&g, 2);
  ASSERT_EQ(grafSurfaceCore(&g, 0), 1);
  ASSERT_EQ(gCells.size(), 4u * 4);
  // Cells (i = 1 .. 2, j = 2 .. 1): y from 1000 (2 - i) to 1000 (3 - i),
  // x from 1000 (j - 1) to 1000 j.
  int k = 0;
  for (int i = 1; i <= 2; ++i)
    for (int j = 2; j >= 1; --j)
      for (int n = 0; n < 4; ++n, ++k)
        for (const GrafPoint3D& p : gCells[static_cast<size_t>(k)]) {
          EXPECT_GE(p.y, 1000 * (2 - i));
          EXPECT_LE(p.y, 1000 * (3 - i));
          EXPECT_GE(p.x, 1000 * (j - 1));
          EXPECT_LE(p.x, 1000 * j);
        }
}

TEST_F(Surface, TheEdgeProfilesMeetTheSmoothedSurface) {
  build(GRAF_TYPE_SURFACE, {{100, 2000, 300, 50}, {4000, 500, 6000, 20}, {700, 8000, 900, 3000}});
  smoothGrid(&g, 3);
  ASSERT_EQ(grafSurfaceCore(&g, 0), 1);
  std::map<std::pair<int, int>, int> z;
  for (const auto& c : gCells)
    for (const GrafPoint3D& p : c) z[{p.y, p.x}] = p.z;
  GrafPoint3D nearCorner{0, 0, 0}, farCorner{2000, 3000, 9000};
  GrafView view{30, 30, 50, 50, 2000};
  grafSetDeviceWindow(gp(0, 0), gp(8000, 6000));
  grafView3D(&nearCorner, &farCorner, &view, 1);
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    rec.clear();
    grafPathBegin();
    GrafPoint3D o{0, 0, 0};
    grafMoveTo3D(&o);
    grafSurfaceSmooth(&g, nullptr, 1, mode);
    grafPathOutline();
    const std::vector<Figure> f = figures(rec);
    ASSERT_EQ(f.size(), 1u);
    // The profile after the start point: (ny or nx) spans of s + 1 points.
    const size_t n = mode == 1 ? 2 * 4 : 3 * 4;
    ASSERT_GE(f[0].points.size(), n + 1);
    int k = 0;
    for (const auto& [at, h] : z) {
      if ((mode == 1 && at.second != 0) || (mode == 2 && at.first != 0)) continue;
      bool found = false;
      for (size_t p = 1; p <= n; ++p)
        found |= near(f[0].points[p], dev(GrafPoint3D{static_cast<int16_t>(at.first),
                                                      static_cast<int16_t>(at.second), static_cast<int16_t>(h)}),
                      1);
      EXPECT_TRUE(found) << at.first << "," << at.second;
      ++k;
    }
    EXPECT_EQ(k, mode == 1 ? 7 : 10);
  }
}

// ---- the wireframe

TEST_F(Surface, TheWireframeDrawsAnUnfilledMeshAndKeepsItsStoredFlags) {
  build(GRAF_TYPE_WIRE, {{10, 20, 30}, {40, 50, 60}});
  g.surfaceFlags = 3;
  g.meshLine = GrafLineSpec{kBlack, 0, 0};  // width 0 still draws here
  g.boxRequest = 1;
  g.sidesRequest = 1;
  ASSERT_EQ(layout(), 1);
  EXPECT_EQ(g.surfaceFlags, 3);
  EXPECT_EQ(g.type, GRAF_TYPE_WIRE);
  EXPECT_EQ(g.boxRequest, 0);
  EXPECT_EQ(g.sidesRequest, 0);
  ASSERT_EQ(draw(), 1);
  EXPECT_EQ(g.surfaceFlags, 3);
  EXPECT_EQ(g.type, GRAF_TYPE_WIRE);
  EXPECT_EQ(rec.count(REC_FIGURE_BEGIN), 0);  // nothing filled, no box, no walls
  EXPECT_EQ(segments(rec).size(), 3u * 1 + 2u * 2);
  EXPECT_EQ(g.meshLine.width, 0u);
  bool thinnest = false;
  for (const CgiCall& c : rec.of(REC_LINE_WIDTH)) thinnest |= c.args[0] == 1;
  EXPECT_TRUE(thinnest);
  // Contour lines on the surface: the core runs with nothing filled and
  // every cell draws its mesh.
  g.surfaceFlags2 = 4;
  ASSERT_EQ(layout(), 1);
  ASSERT_EQ(draw(), 1);
  EXPECT_EQ(gCells.size(), 2u);
  EXPECT_EQ(rec.count(REC_FIGURE_BEGIN), 0);
}

// ---- the contour map

class Contour : public Surface {
 protected:
  void map(const std::vector<std::vector<double>>& rows, int levels, int flags2) {
    build(GRAF_TYPE_CONTOUR, rows, levels);
    g.surfaceFlags2 = static_cast<uint16_t>(flags2);
    g.wallFill = GrafFillSpec{colourWord(0, 0, 230, 1), 0};
  }
};

TEST_F(Contour, TheRangeAndLevelsComeFromTheDataUnlessAManualScaleKeepsThem) {
  const struct {
    std::vector<std::vector<double>> rows;
    int manual, count;
    double min, max;
    int wantCount;
    double wantMin, wantMax;
  } cases[] = {
      {{{5, M}, {7, 9}}, 0, 4, 0, 0, 16, 0, 9},      // an empty cell counts as 0
      {{{5, 6}, {7, 9}}, 0, 4, 0, 0, 16, 5, 9},
      {{{5, 6}, {7, 9}}, 1, 120, 0, 50, 16, 5, 9},   // above 100 levels: automatic
      {{{5, 6}, {7, 9}}, 1, 100, 0, 50, 100, 0, 50}, // kept
  };
  for (const auto& c : cases) {
    map(c.rows, c.count, 2);
    GrafAxis& a = g.axes[GRAF_AXIS_Y];
    a.manualScale = static_cast<uint8_t>(c.manual);
    a.minValue = c.min, a.maxValue = c.max;
    ASSERT_EQ(layout(), 1);
    EXPECT_EQ(a.majorCount, c.wantCount);
    EXPECT_DOUBLE_EQ(a.minValue, c.wantMin);
    EXPECT_DOUBLE_EQ(a.maxValue, c.wantMax);
    EXPECT_EQ(a.shown, 0);
    EXPECT_EQ(g.axes[0].position, 2);
    EXPECT_EQ(g.axes[1].position, 0);
    EXPECT_GE(g.seriesCap, c.wantCount + 1);
  }
}

TEST_F(Contour, LevelLinesCrossACellAtTheirShareOfTheScale) {
  // Rows 0 and 100 over a scale of 0 .. 100 in 4 levels: the lines at 25, 50
  // and 75 run across the map at a quarter, half and three quarters.
  map({{0, 0}, {100, 100}}, 4, 8);
  ASSERT_EQ(layout(), 1);
  colourBands(5);
  ASSERT_EQ(draw(), 1);
  const GraphRect r = g.dataRect;
  const double h = r.top - r.bottom;
  std::multiset<int> quarters;
  for (const Seg& s : segments(rec)) {
    if (s.a.y != s.b.y || s.a.x == s.b.x) continue;
    if (s.a.y <= r.bottom + 2 || s.a.y >= r.top - 2) continue;  // axis lines
    if (std::llabs(s.a.x - r.left) > 2 && std::llabs(s.b.x - r.left) > 2) continue;
    quarters.insert(static_cast<int>(std::lround(4.0 * (s.a.y - r.bottom) / h)));
  }
  EXPECT_EQ(quarters, (std::multiset<int>{1, 2, 3}));
}

TEST_F(Contour, LinesOnlyFillTheAreaWithTheWallFillAndBandsDoNot) {
  for (int flags2 : {8, 0}) {
    SCOPED_TRACE(flags2);
    map({{0, 30}, {60, 100}}, 4, flags2);
    ASSERT_EQ(layout(), 1);
    colourBands(5);
    ASSERT_EQ(draw(), 1);
    bool wall = false;
    long long fill = -1;
    for (const CgiCall& c : rec.calls) {
      if (c.slot == REC_FILL_COLOUR) fill = c.args[0] << 16 | c.args[1] << 8 | c.args[2];
      if (c.slot == REC_RECTANGLE && fill == rgbOf(0, 0, 230)) wall = true;
    }
    int bands = 0;
    for (const Face& f : faces(rec)) bands += f.rgb >= rgbOf(50, 0, 0) && f.rgb <= rgbOf(54, 0, 0);
    EXPECT_EQ(wall, flags2 == 8);
    if (flags2 == 8) {
      EXPECT_EQ(bands, 0);
    } else {
      EXPECT_GT(bands, 2);
    }
  }
  // Fewer than two levels: the area in the first series' fill, no map.
  map({{0, 30}, {60, 100}}, 1, 2);
  ASSERT_EQ(layout(), 1);
  colourBands(2);
  ASSERT_EQ(draw(), 1);
  EXPECT_TRUE(gCells.empty());
  EXPECT_EQ(facesOf(rec, rgbOf(50, 0, 0)), 0);
  bool first = false;
  long long fill = -1;
  for (const CgiCall& c : rec.calls) {
    if (c.slot == REC_FILL_COLOUR) fill = c.args[0] << 16 | c.args[1] << 8 | c.args[2];
    if (c.slot == REC_RECTANGLE && fill == rgbOf(50, 0, 0)) first = true;
  }
  EXPECT_TRUE(first);
}

TEST_F(Contour, TheDrawPutsTheViewAndBoxBackAndACancelSkipsTheAxes) {
  map({{0, 30, 60}, {60, 100, 10}}, 4, 2 | 8);
  g.surfaceFlags = 3;
  g.view.rotation = 40;
  g.boxHeight = 1234;
  g.boxFar = GrafPoint3D{1, 2, 3};
  ASSERT_EQ(layout(), 1);
  GraphRec before;
  std::memcpy(&before, &g, sizeof g);
  ASSERT_EQ(draw(), 1);
  EXPECT_EQ(g.type, GRAF_TYPE_CONTOUR);
  EXPECT_EQ(std::memcmp(&before.view, &g.view, offsetof(GraphRec, series) - offsetof(GraphRec, view)), 0);
  EXPECT_EQ(gCells.size(), 2u);
  EXPECT_FALSE(labels(rec).empty());
  // Polls: before row 1, before each of its two cells, then after the map.
  cgiLive.cgiCheckBreak = latePoll;
  gPolls = 0;
  gQuiet = 3;
  ASSERT_EQ(draw(), 1);
  EXPECT_EQ(gCells.size(), 2u);
  EXPECT_TRUE(labels(rec).empty());
}
}  // namespace surface_test
