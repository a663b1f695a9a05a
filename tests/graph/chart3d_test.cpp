// The 3-D box and the 3-D category charts on the recording CGI table: the
// box layout's numbers, the quadrant grid, the walls and axes by rotation,
// boxes and their shading, ribbons, area slabs, steps, a cancelled draw and a
// logarithmic scale that cannot make a box.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chart2d_support.h"
#include "chartrec_support.h"
#include "core/mem.h"
#include "graph/axes.h"
#include "graph/chart3d_work.h"
#include "graph/engine.h"
#include "graph_support.h"
#include "tests/ss/ss_support.h"

namespace chart3d_test {
using namespace chartrec;
const double M = NAN;

// A figure with what was in force when it closed.
struct Face {
  std::vector<Pt> points;
  long long how = -1;
  long long fill[3] = {-1, -1, -1};
  long long lineWidth = -1;
};
std::vector<Face> faces(const CgiRecorder& rec) {
  std::vector<Face> out;
  Face cur;
  long long fill[3] = {-1, -1, -1}, width = -1;
  bool open = false;
  for (const CgiCall& c : rec.calls) {
    if (c.slot == REC_FILL_COLOUR && c.args.size() == 3) fill[0] = c.args[0], fill[1] = c.args[1], fill[2] = c.args[2];
    if (c.slot == REC_LINE_WIDTH || c.slot == REC_EDGE_WIDTH) width = c.args[0];
    if (c.slot == REC_FIGURE_BEGIN) cur = Face{}, open = true;
    if (c.slot == REC_POLYLINE && open)
      for (size_t i = 1; i + 1 < c.args.size(); i += 2) cur.points.push_back(Pt{c.args[i], c.args[i + 1]});
    if (c.slot == REC_FIGURE_END && open) {
      cur.how = c.args.empty() ? -1 : c.args[0];
      for (int k = 0; k < 3; ++k) cur.fill[k] = fill[k];
      cur.lineWidth = width;
      out.push_back(cur);
      open = false;
    }
  }
  return out;
}
// Two-point polylines outside figures with the line width in force.
struct WideSeg {
  Seg s;
  long long width;
};
std::vector<WideSeg> strokes(const CgiRecorder& rec) {
  std::vector<WideSeg> out;
  long long width = -1;
  bool open = false;
  for (const CgiCall& c : rec.calls) {
    if (c.slot == REC_LINE_WIDTH) width = c.args[0];
    if (c.slot == REC_FIGURE_BEGIN) open = true;
    if (c.slot == REC_FIGURE_END) open = false;
    if (c.slot == REC_POLYLINE && !open && c.args.size() == 5 && c.args[0] == 2)
      out.push_back(WideSeg{Seg{Pt{c.args[1], c.args[2]}, Pt{c.args[3], c.args[4]}}, width});
  }
  return out;
}

// A box point projected to the device with the laid-out box's projection.
Pt dev(int x, int y, int z) {
  GrafPoint3D p{static_cast<int16_t>(y), static_cast<int16_t>(x), static_cast<int16_t>(z)};
  GrafPoint3D q = grafProject3D(&p);
  CgiPoint d = grafWorldToDevice(q.x, q.y);
  return Pt{d.x, d.y};
}
bool near(const Pt& a, const Pt& b, int slack = 2) { return std::llabs(a.x - b.x) <= slack && std::llabs(a.y - b.y) <= slack; }

const uint32_t kBlack = 0x01000000;

class Chart3d : public SsTest {
 protected:
  void SetUp() override {
    SsTest::SetUp();
    grafDriverReset();
    rec.answer[7] = 0;
    std::memset(&g, 0, sizeof g);
  }
  void TearDown() override {
    memFree(&g.series);
    SsTest::TearDown();
  }
  // A chart of the type, one series per column of rows, seen at the rotation,
  // without perspective, with outlined faces and the legend hidden.
  void build(int type, const std::vector<std::vector<double>>& rows, int rotation) {
    memFree(&g.series);
    chart2dTestRecord(&g, 0, 0, 8000, 6000);
    g.type = static_cast<int16_t>(type);
    g.barWidth = 100;
    g.view = GrafView{static_cast<int16_t>(rotation), 20, 50, 50, 2000};
    g.boxWidthPct = g.boxDepthPct = 100;
    g.shadeColour = GrafFillSpec{kBlack, 0x80FFFFFF};
    g.wallLine = GrafLineSpec{kBlack, 0, 5};
    g.baseLine = GrafLineSpec{kBlack, 0, 5};
    sheetBlock(&g, rows);
    const int cols = grafRangeCols(&g.dataBlock), n = grafRangeRows(&g.dataBlock);
    ASSERT_EQ(grafSeriesReserve(&g, cols), 1);
    for (int s = 0; s < cols; ++s) {
      GraphSeriesAttr& a = g.series[s];
      a.range1 = column(s, n);
      a.fill = colourWord(200, 10 * s, 0, 1);
      a.edge = kBlack;
      a.edgeWidth = 7;
      a.seriesState = 2;
      a.smooth = 0;
    }
    g.seriesCount = static_cast<int16_t>(cols);
    g.pointCount = static_cast<int16_t>(n);
  }
  int run() {
    if (!grafLayout(&g)) return 0;
    // Nothing taken as already sent: every face's attributes are logged.
    grafDriverReset();
    rec.clear();
    return grafDraw(&g);
  }
  // Figures of the data: those filled in a series' colour, plain or shaded.
  std::vector<Face> dataFaces() {
    std::vector<Face> out;
    for (const Face& f : faces(rec))
      if (f.fill[0] >= 100) out.push_back(f);
    return out;
  }
  static bool plain(const Face& f) { return f.fill[0] == 200; }
  CgiRecorder rec;
  GraphRec g;
};

// ---- the box layout

TEST_F(Chart3d, TheBoxIsSizedFromCountsAndRange) {
  const struct {
    int rotation;
    int across, deep, cellW, cellD, boxW, boxD;
  } cases[] = {
      {30, 4, 3, 750, 750, 3000, 2250},   // quadrant 0: categories across
      {120, 3, 4, 750, 750, 2250, 3000},  // quadrant 1: series across
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    build(5, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, c.rotation);
    g.plotRect = g.outputRect = gr(0, 0, 2000, 1000);
    g.baseStyle = GrafTextStyle{0, 0, 0, 1, 12, 1};
    g.axes[0].shown = g.axes[1].shown = 2;  // nx = 4, nz = 3
    GrafAxis& va = g.axes[GRAF_AXIS_Y];
    va.manualScale = 1;
    va.minValue = 0, va.maxValue = 100, va.majorCount = 5, va.minorCount = 1;
    ASSERT_EQ(grafAxes3dLayout(&g), 1);
    EXPECT_DOUBLE_EQ(g.valueScale, 22.5);
    EXPECT_EQ(g.cellsAcross, c.across);
    EXPECT_EQ(g.cellsDeep, c.deep);
    EXPECT_EQ(g.cellWidth, c.cellW);
    EXPECT_EQ(g.cellDepth, c.cellD);
    EXPECT_EQ(g.boxWidth, c.boxW);
    EXPECT_EQ(g.boxDepth, c.boxD);
    EXPECT_EQ(g.boxHeight, 2250);
    EXPECT_EQ(g.tooSmall, 0);
    EXPECT_GE(grafAxes3dFitRounds, 1);
    EXPECT_LE(grafAxes3dFitRounds, 10);
    // The fitted corners hold the box and the room for labels: those across
    // reach out to the left, those of both base axes hang below the slab.
    EXPECT_EQ(g.boxFar.x, c.boxW);
    EXPECT_LT(g.boxNear.x, 0);
    EXPECT_LE(g.boxNear.y, 0);
    EXPECT_LT(g.boxFloor, 0);
    EXPECT_LT(g.boxNear.z, g.boxFloor);
  }
}

TEST_F(Chart3d, ASmallWindowIsTooSmallButTheBoxIsComputed) {
  build(5, {{1, 2}, {3, 4}}, 30);
  g.plotRect = gr(0, 0, 600, 600);
  g.plotBox.fillColour = colourWord(255, 255, 255, 1);
  ASSERT_EQ(grafCom3Layout(&g), 1);
  EXPECT_EQ(g.tooSmall, 1);
  EXPECT_EQ(g.innerRect.right, 8000);  // the whole output area
  EXPECT_GT(g.boxWidth, 0);
  EXPECT_GT(g.boxHeight, 0);
  EXPECT_EQ(g.boxFloor, 0);  // no slab without room for it
}

TEST_F(Chart3d, TheSlabIsOneIntervalDeepOrAFifth) {
  for (int labelMode : {2, 1}) {
    SCOPED_TRACE(labelMode);
    build(5, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}, 30);
    g.axes[GRAF_AXIS_Y].labelMode = static_cast<uint8_t>(labelMode);
    ASSERT_EQ(grafCom3Layout(&g), 1);
    const int k = g.axes[GRAF_AXIS_Y].majorCount;
    ASSERT_GE(k, 4);
    EXPECT_EQ(g.boxFloor, labelMode == 2 ? -g.boxHeight / k : -g.boxHeight / 5);
    EXPECT_EQ(g.boxNear.z, g.boxFloor);
  }
  // A given depth: a percentage of the box's height.
  build(5, {{10, 20}, {30, 40}}, 30);
  g.surfaceFlags = 0x10;
  g.surfaceFlags2 = 40 << 8;
  ASSERT_EQ(grafCom3Layout(&g), 1);
  EXPECT_EQ(g.boxFloor, -(g.boxHeight * 40) / 100);
}

TEST_F(Chart3d, TheLayoutTakesEverySeriesAndCountsCells) {
  const struct {
    int type, shown0;
  } cases[] = {{5, 2}, {6, 1}, {7, 1}, {8, 2}, {9, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    build(c.type, {{-5, 20}, {30, 45}}, 30);
    g.series[0].seriesState = 0;  // not drawn, still scaled
    ASSERT_EQ(grafCom3Layout(&g), 1);
    EXPECT_EQ(g.axes[0].shown, c.shown0);
    EXPECT_EQ(g.axes[1].shown, 2);
    EXPECT_LE(g.axes[GRAF_AXIS_Y].minValue, -5);
    EXPECT_GE(g.axes[GRAF_AXIS_Y].maxValue, 45);
    EXPECT_EQ(g.cellsAcross, c.shown0 == 2 ? 2 : 1);
  }
}

TEST_F(Chart3d, ALogarithmicScaleReachingZeroMakesNoBox) {
  build(5, {{0}, {5}, {50}}, 30);
  g.axes[GRAF_AXIS_Y].scaleKind = GRAF_SCALE_LOG;
  EXPECT_EQ(grafCom3Layout(&g), 0);
  EXPECT_EQ(g.error, GRAF_MSG_LOG_MINIMUM);
  EXPECT_EQ(g.cellWidth, 0);
  EXPECT_EQ(g.boxHeight, 0);
  // Through the engine nothing is drawn.
  g.error = 0;
  rec.clear();
  EXPECT_EQ(grafLayout(&g), 0);
  EXPECT_EQ(g.error, GRAF_MSG_LOG_MINIMUM);
  EXPECT_EQ(rec.count(REC_POLYLINE), 0);
}

TEST_F(Chart3d, QuadrantsAndSideFlags) {
  const struct {
    int rotation, quadrant, angle;
  } cases[] = {{0, 0, 0}, {30, 0, 30}, {89, 0, 89}, {90, 1, 0}, {120, 1, 30}, {180, 2, 0}, {270, 3, 0}, {-30, 3, 60}, {400, 0, 40}};
  for (const auto& c : cases) {
    EXPECT_EQ(grafView3dQuadrant(c.rotation), c.quadrant) << c.rotation;
    EXPECT_EQ(grafView3dAngle(c.rotation), c.angle) << c.rotation;
  }
}

// ---- the grid

TEST_F(Chart3d, TheGridReadsSeriesAndPointsByQuadrant) {
  // Four series of three points: the value of series s, point p is 10 s + p.
  build(5, {{0, 10, 20, 30}, {1, 11, 21, 31}, {2, 12, 22, 32}}, 30);
  grafSlotY2 = GrafScaleMap{0, 0.0, 1000.0, 0, 1000, 0};
  grid3dSeries = g.series;
  grid3dSeriesCount = 4;
  grid3dTop = 1000;
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    grid3dQuadrant = static_cast<uint8_t>(q);
    // Categories along x in even quadrants, series along x in odd ones.
    grid3dLastX = static_cast<int16_t>(q % 2 ? 3 : 2);
    grid3dLastY = static_cast<int16_t>(q % 2 ? 2 : 3);
    const int LX = grid3dLastX, LY = grid3dLastY;
    // Each series is entered first: j = LX in even quadrants, i = 0 in odd ones.
    const int walkOuter = q % 2 ? LX : LY;
    for (int r = 0; r <= walkOuter; ++r)
      for (int t = 0; t <= (q % 2 ? LY : LX); ++t) {
        const int i = q % 2 ? t : r, j = q % 2 ? r : LX - t;
        int s, p;
        switch (q) {
          case 0: s = i, p = j; break;
          case 1: s = j, p = LY - i; break;
          case 2: s = LY - i, p = LX - j; break;
          default: s = LX - j, p = i; break;
        }
        int h = -1;
        ASSERT_EQ(grafGridValue(i, j, &h), 1) << i << "," << j;
        EXPECT_EQ(h, 10 * s + p) << i << "," << j;
      }
  }
  // Rotation 120: (0, 3) is series 3, point grid3dLastY.
  grid3dQuadrant = 1, grid3dLastX = 3, grid3dLastY = 2;
  int h = -1;
  ASSERT_EQ(grafGridValue(0, 3, &h), 1);
  EXPECT_EQ(h, 32);
}

TEST_F(Chart3d, GridHeightsAreHeldInTheBoxAndGapsGiveNothing) {
  build(5, {{-50}, {M}, {5000}, {400}}, 30);
  grafSlotY2 = GrafScaleMap{0, 0.0, 1000.0, 0, 1000, 0};
  grid3dSeries = g.series, grid3dSeriesCount = 1, grid3dTop = 1000;
  grid3dQuadrant = 0, grid3dLastX = 3, grid3dLastY = 0;
  grid3dBody = &g.dataBody;
  int h = -1;
  ASSERT_EQ(grafGridValue(0, 3, &h), 1);  // enters the series
  EXPECT_EQ(h, 400);
  ASSERT_EQ(grafGridValue(0, 2, &h), 1);
  EXPECT_EQ(h, 1000);  // cut at the top
  EXPECT_EQ(grafGridValue(0, 1, &h), 0);  // missing
  ASSERT_EQ(grafGridValue(0, 0, &h), 1);
  EXPECT_EQ(h, 0);  // negative: on the floor
  // The cell accessor does not clamp and maps a missing cell as 0.0.
  grid3dBody = &g.dataBody;
  grafSlotY2 = GrafScaleMap{0, -100.0, 1000.0, 0, 1000, 0};
  EXPECT_EQ(grafGridValueAt(0, 0), 50);
  EXPECT_EQ(grafGridValueAt(2, 0), 5100);
  EXPECT_EQ(grafGridValueAt(1, 0), 100);
}

// ---- walls and axes

TEST_F(Chart3d, TheValueAxisStandsOnTheEdgeTheRotationShows) {
  for (int rotation : {30, 60, 45}) {
    SCOPED_TRACE(rotation);
    build(5, {{10, 20}, {30, 40}}, rotation);
    g.axes[GRAF_AXIS_Y].axisLine = GrafLineSpec{kBlack, 0, 33};  // a width of its own
    ASSERT_EQ(run(), 1);
    grafAxes3dPrepare(&g);
    const int W = g.boxWidth, D = g.boxDepth, H = g.boxHeight;
    bool found = false;
    for (const WideSeg& w : strokes(rec)) {
      if (w.width != 33) continue;
      // S = 1 up to 45: the edge x = 0, y = D; else x = W, y = 0.
      const Pt top = rotation <= 45 ? dev(0, D, H) : dev(W, 0, H), bottom = rotation <= 45 ? dev(0, D, 0) : dev(W, 0, 0);
      if (near(w.s.a, top) && near(w.s.b, bottom)) found = true;
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(Chart3d, ValueGridLinesAtTheEndsOnlyWithoutAWallLine) {
  for (int wallWidth : {5, 0}) {
    SCOPED_TRACE(wallWidth);
    build(5, {{10, 20}, {30, 40}}, 30);
    g.wallLine.width = static_cast<uint32_t>(wallWidth);
    g.axes[GRAF_AXIS_Y].gridLine = GrafLineSpec{kBlack, 0, 17};
    g.axes[GRAF_AXIS_Y].minorCount = 1;
    ASSERT_EQ(run(), 1);
    int grid = 0;
    for (const WideSeg& w : strokes(rec)) grid += w.width == 17;
    // Each grid line runs in two pieces round the back walls.
    const int k = g.axes[GRAF_AXIS_Y].majorCount;
    EXPECT_EQ(grid, 2 * (wallWidth ? k - 1 : k + 1));
  }
}

TEST_F(Chart3d, BaseTicksNeverReachIntoTheBox) {
  const struct {
    int style;
    int ticks;  // drawn per base tick
  } cases[] = {{1, 0}, {2, 1}, {3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    build(5, {{10, 20}, {30, 40}}, 30);
    for (int a = 0; a < 2; ++a) {
      g.axes[a].tickStyle = static_cast<uint8_t>(c.style);
      g.axes[a].tickLength = 400;
      g.axes[a].axisLine = GrafLineSpec{kBlack, 0, 21};
    }
    ASSERT_EQ(run(), 1);
    grafAxes3dPrepare(&g);
    const int t = static_cast<int>(400LL * grafDrv.text3DScale / 1440), F = g.boxFloor;
    int ticks = 0;
    for (const WideSeg& w : strokes(rec)) {
      if (w.width != 21) continue;
      // Category ticks lie along y at x = a category boundary (two cells).
      for (int x : {0, int{g.cellWidth}, 2 * g.cellWidth}) {
        const int from = c.style == 2 ? -t / 2 : -t;
        if (near(w.s.a, dev(x, from, F)) && near(w.s.b, dev(x, 0, F))) ++ticks;
      }
    }
    EXPECT_EQ(ticks, 3 * c.ticks);
  }
}

TEST_F(Chart3d, ReversedQuadrantPutsTheFirstCategoryAtTheFarSide) {
  build(5, {{10}, {20}, {30}}, 200);  // quadrant 2
  ASSERT_EQ(run(), 1);
  grafAxes3dPrepare(&g);
  // Axis 0 map after drawing: category 0 (centred) at x = W - half a cell.
  grafAxis3dDrawBase(&g, 0, 0);
  EXPECT_EQ(grafMapX(0.5), g.boxWidth - g.cellWidth / 2);
  EXPECT_EQ(grafMapX(0.0), g.boxWidth);
}

// ---- boxes

TEST_F(Chart3d, BoxFacesAreShadedByTheSideTheyFace) {
  // One box: the faces toward the viewer are lower x, lower y and the top.
  const struct {
    int rotation;
    bool xShaded;
  } cases[] = {{30, true}, {60, false}, {45, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    build(5, {{10}}, c.rotation);
    ASSERT_EQ(run(), 1);
    std::vector<Face> f = dataFaces();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(!plain(f[0]), c.xShaded);  // lower x
    EXPECT_EQ(!plain(f[1]), !c.xShaded);  // lower y
    EXPECT_TRUE(plain(f[2]));             // top
    for (const Face& x : f) {
      ASSERT_EQ(x.points.size(), 5u);
      EXPECT_EQ(x.points.front(), x.points.back());
    }
  }
}

TEST_F(Chart3d, BoxHeightsAndWidths) {
  build(5, {{-5, 50}, {10, 5}}, 30);
  g.axes[GRAF_AXIS_Y].manualScale = 1;
  g.axes[GRAF_AXIS_Y].minValue = 0, g.axes[GRAF_AXIS_Y].maxValue = 10;
  g.axes[GRAF_AXIS_Y].majorCount = 5, g.axes[GRAF_AXIS_Y].minorCount = 1;
  g.barWidth = 50;
  ASSERT_EQ(run(), 1);
  grafAxes3dPrepare(&g);
  const int CX = g.cellWidth, CY = g.cellDepth, H = g.boxHeight;
  std::vector<Face> f = dataFaces();
  // Series 0 (far): point 1 (10, full height) then point 0 (-5, top only);
  // series 1: point 1 (5) then point 0 (50, cut at the top).
  ASSERT_EQ(f.size(), 3u + 1u + 3u + 3u);
  const Face& flat = f[3];
  const int y0 = CY + CY / 2;  // series 0 lies at the far cell
  EXPECT_TRUE(near(flat.points[0], dev(CX / 2 - CX / 4, y0 - CY / 4, 0)));
  EXPECT_TRUE(near(flat.points[2], dev(CX / 2 + CX / 4, y0 + CY / 4, 0)));
  const Face& cut = f[9];
  EXPECT_TRUE(near(cut.points[0], dev(CX / 2 - CX / 4, CY / 2 - CY / 4, H)));
  // barWidth 100: neighbours touch.
  build(5, {{3, 3}, {3, 3}}, 30);
  ASSERT_EQ(run(), 1);
  grafAxes3dPrepare(&g);
  std::vector<Face> t = dataFaces();
  ASSERT_EQ(t.size(), 12u);
  EXPECT_TRUE(near(t[2].points[0], dev(g.cellWidth, g.cellDepth, t[2].points.size() ? grafMapY2(3) : 0)));
}

TEST_F(Chart3d, ACombinationDrawsBoxesForOtherKinds) {
  build(9, {{10, 20}}, 30);
  g.series[0].plotAs = 7;
  g.series[1].plotAs = 0;
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(dataFaces().size(), 6u);
}

TEST_F(Chart3d, CellsArePaintedFromFarToNearInEveryQuadrant) {
  // Series colours tell the series apart: 200, 10 s, 0.
  const struct {
    int rotation;
    std::vector<int> order;  // series in painting order
  } cases[] = {{0, {0, 1, 2}}, {90, {2, 1, 0}}, {180, {2, 1, 0}}, {270, {0, 1, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    build(5, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, c.rotation);
    ASSERT_EQ(run(), 1);
    std::vector<int> seen;
    for (const Face& f : dataFaces()) {
      ASSERT_EQ(f.points.size(), 5u);
      const int s = static_cast<int>(f.fill[1] / 10);
      if (plain(f) && (seen.empty() || seen.back() != s)) seen.push_back(s);
    }
    EXPECT_EQ(seen, c.order);
  }
}

// ---- ribbons, areas, steps

TEST_F(Chart3d, ASmoothedRibbonHasOneCrossEdgePerPoint) {
  build(6, {{10}, {40}, {20}}, 30);
  g.series[0].smooth = 1;
  g.series[0].edgeWidth = 9;
  ASSERT_EQ(run(), 1);
  grafAxes3dPrepare(&g);
  // One series: its ribbon spans the whole depth cell (barWidth 100).
  const int CX = g.cellWidth, lo = 0, hi = g.cellDepth;
  // The walk starts at the last category (x = 2 CX) and ends at the first.
  const Pt first0 = dev(2 * CX, lo, grafMapY2(20)), first1 = dev(2 * CX, hi, grafMapY2(20));
  const Pt last0 = dev(0, lo, grafMapY2(10)), last1 = dev(0, hi, grafMapY2(10));
  const Pt across{first1.x - first0.x, first1.y - first0.y};
  int atFirst = 0, atLast = 0, crossEdges = 0, sides = 0;
  for (const WideSeg& w : strokes(rec)) {
    if (w.width != 9) continue;
    if (near(w.s.a, first0) && near(w.s.b, first1)) ++atFirst;
    if (near(w.s.a, last0) && near(w.s.b, last1)) ++atLast;
    // Without perspective every cross edge is the same vector across.
    const Pt d{w.s.b.x - w.s.a.x, w.s.b.y - w.s.a.y};
    if (std::llabs(d.x - across.x) <= 3 && std::llabs(d.y - across.y) <= 3) ++crossEdges;
    else ++sides;
  }
  EXPECT_EQ(atFirst, 1);
  EXPECT_EQ(atLast, 1);
  EXPECT_EQ(crossEdges, 3);
  EXPECT_EQ(sides, 2 * 5 * 4);  // two long sides of 5 sub-steps in 4 spans
  // Without smoothing each sub-quad is filled, then outlined, and nothing
  // else is stroked.
  build(6, {{10}, {40}, {20}}, 30);
  g.series[0].edgeWidth = 9;
  ASSERT_EQ(run(), 1);
  int outlined = 0, stroked = 0;
  for (const Face& f : faces(rec)) outlined += f.how == 1 && f.lineWidth == 9 && f.points.size() == 5;
  for (const WideSeg& w : strokes(rec)) stroked += w.width == 9;
  EXPECT_EQ(stroked, 0);
  // Two sub-quads, each filled and then outlined.
  EXPECT_EQ(dataFaces().size(), 4u);
  EXPECT_GE(outlined, 2);
}

TEST_F(Chart3d, AnAreaWithAGapIsTwoSlabsWithoutUndersides) {
  build(7, {{10}, {20}, {M}, {30}, {15}}, 30);
  ASSERT_EQ(run(), 1);
  std::vector<Face> f = dataFaces();
  // Per slab: its ribbon top (one span, straight), the end walls that face
  // the viewer (the near one), and the front side wall.
  int tops = 0, walls = 0;
  for (const Face& x : f) (x.points.size() == 5 && plain(x) ? tops : walls) += 1;
  EXPECT_GE(tops, 2);
  EXPECT_GE(walls, 2);
  // No underside: nothing filled without edge in a shaded colour.
  for (const Face& x : f) EXPECT_TRUE(plain(x) || x.how == 1);
  // A single value at the last category of the walk shows only its start wall.
  build(7, {{10}, {M}, {M}}, 30);
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(dataFaces().size(), 1u);
}

TEST_F(Chart3d, StepsTouchAndRisersSpanTheDifference) {
  build(8, {{2}, {5}}, 30);
  g.axes[GRAF_AXIS_Y].manualScale = 1;
  g.axes[GRAF_AXIS_Y].minValue = 0, g.axes[GRAF_AXIS_Y].maxValue = 10;
  g.axes[GRAF_AXIS_Y].majorCount = 5, g.axes[GRAF_AXIS_Y].minorCount = 1;
  ASSERT_EQ(run(), 1);
  grafAxes3dPrepare(&g);
  const int CX = g.cellWidth, CY = g.cellDepth;
  const int h2 = grafMapY2(2), h5 = grafMapY2(5);
  // Walk: category 1 (5) then category 0 (2). Risers toward the viewer:
  // 5 down to 2 at x = CX, 2 down to the floor at x = 0.
  std::vector<Face> f = dataFaces();
  bool down = false, closing = false, rise = false;
  for (const Face& x : f) {
    if (x.points.size() != 5) continue;
    if (near(x.points[0], dev(CX, 0, h5)) && near(x.points[3], dev(CX, 0, h2))) down = true;
    if (near(x.points[0], dev(CX, 0, h5)) || near(x.points[2], dev(CX, CY, h2))) down = true;
    if (near(x.points[0], dev(0, 0, h2)) && near(x.points[2], dev(0, CY, 0))) closing = true;
    if (near(x.points[0], dev(2 * CX, 0, 0))) rise = true;  // the far riser faces away
  }
  EXPECT_TRUE(down);
  EXPECT_TRUE(closing);
  EXPECT_FALSE(rise);
  // Tops: two, touching at x = CX.
  int tops = 0;
  for (const Face& x : f)
    if (x.points.size() == 5 && plain(x) && (near(x.points[1], dev(CX, 0, h5)) || near(x.points[0], dev(CX, 0, h2))))
      ++tops;
  EXPECT_EQ(tops, 2);
}

// ---- cancel

TEST_F(Chart3d, ACancelStopsTheSeriesButTheFrontAxesFollow) {
  build(5, {{1, 2, 3}, {4, 5, 6}}, 30);
  ASSERT_EQ(grafLayout(&g), 1);
  cgiLive.cgiCheckBreak = latePoll;
  gPolls = 0;
  gQuiet = 1 << 30;
  rec.clear();
  ASSERT_EQ(grafDraw(&g), 1);
  const int all = static_cast<int>(dataFaces().size());
  const int beforeSeries = gPolls - 3;
  build(5, {{1, 2, 3}, {4, 5, 6}}, 30);
  ASSERT_EQ(grafLayout(&g), 1);
  cgiLive.cgiCheckBreak = latePoll;
  gPolls = 0;
  gQuiet = beforeSeries + 1;
  rec.clear();
  GraphRect before;
  grafGetDeviceWindow(&before);
  ASSERT_EQ(grafDraw(&g), 1);
  const int drawn = static_cast<int>(dataFaces().size());
  EXPECT_GT(drawn, 0);
  EXPECT_LT(drawn, all);
  // The front axes' lines come after the last series face; the windows are back.
  std::vector<int> s = rec.slots();
  int lastFigure = 0, lastLine = 0;
  for (int i = 0; i < static_cast<int>(s.size()); ++i) {
    if (s[static_cast<size_t>(i)] == REC_FIGURE_END) lastFigure = i;
    if (s[static_cast<size_t>(i)] == REC_POLYLINE) lastLine = i;
  }
  EXPECT_GT(lastLine, lastFigure);
  GraphRect after;
  grafGetDeviceWindow(&after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.right, before.right);
}
}  // namespace chart3d_test
