// Pie charts through the engine and the recording CGI table: slice spans
// that add up to 360 from any start, slices without a value, slice order,
// single slices, label anchors and alignment, the fitting of labels and the
// too-small fallback, the grid of pies with its titles, and working storage
// for more than 32 slices; then three-dimensional pies: the cylinder at the
// view elevation, the pieces and their painting order, explosion, and piece
// lists that must hold more records than there are series.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chart2d_support.h"
#include "chartrec_support.h"
#include "core/mem.h"
#include "graph/chart2d.h"
#include "graph/engine.h"
#include "graph/pie.h"
#include "graph_support.h"
#include "graphics/cgi/itrig.h"
#include "tests/ss/ss_support.h"

namespace pie_test {
using namespace chartrec;

struct Arc {
  long long cx, cy, rx, ry, start, sweep, close;
};
// Calls of the arc slot: sectors (close 0) and arcs inside paths (close 2).
std::vector<Arc> arcs(const CgiRecorder& rec, long long close) {
  std::vector<Arc> out;
  for (const CgiCall& c : rec.of(REC_ARC))
    if (c.args[7] == close) out.push_back(Arc{c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5], c.args[7]});
  return out;
}
// The red part of every fill colour sent, in order (each series its own).
std::vector<long long> fillReds(const CgiRecorder& rec) {
  std::vector<long long> out;
  for (const CgiCall& c : rec.of(REC_FILL_COLOUR)) out.push_back(c.args[0]);
  return out;
}

// Allocation hooks: the n-th block fails (0: none); blocks still held.
int gAllocs, gFailAt, gHeld;
void* countingAlloc(size_t size) {
  if (++gAllocs == gFailAt) return nullptr;
  ++gHeld;
  return std::calloc(1, size);
}
void countingFree(void* p) {
  --gHeld;
  std::free(p);
}

class Pie : public SsTest {
 protected:
  void SetUp() override {
    SsTest::SetUp();
    grafDriverReset();
    rec.answer[7] = 0;
    std::memset(&g, 0, sizeof g);
    savedAlloc = grafChartAlloc;
    savedFree = grafChartFree;
    grafChartAlloc = countingAlloc;
    grafChartFree = countingFree;
    gAllocs = gFailAt = gHeld = 0;
  }
  void TearDown() override {
    grafChartAlloc = savedAlloc;
    grafChartFree = savedFree;
    memFree(&g.series);
    SsTest::TearDown();
  }
  // Pies of the rows of the block, a slice per column; series s filled in
  // red 10 (s + 1).
  void build(int type, const std::vector<std::vector<double>>& rows, int w = 8000, int h = 6000) {
    memFree(&g.series);
    grafDriverReset();  // nothing counts as already sent
    chart2dTestRecord(&g, 0, 0, w, h);
    g.type = static_cast<int16_t>(type);
    g.gap = 100;
    g.view.elevation = 30;
    sheetBlock(&g, rows);
    int n = static_cast<int>(rows.size()), cols = static_cast<int>(rows[0].size());
    ASSERT_EQ(grafSeriesReserve(&g, cols), 1);
    for (int s = 0; s < cols; ++s) {
      GraphSeriesAttr& a = g.series[s];
      a.range1 = column(s, n);
      a.range2 = a.range3 = GrafRange{};
      a.fill = colourWord(10 * (s + 1), 0, 0, 1);
      a.fillBack = 0;
      a.edge = colourWord(0, 0, 0, 1);
      a.edgeWidth = 10;
      a.explode = 0;
      a.labelKind = 0;
      a.seriesState = 2;
    }
    g.seriesCount = static_cast<int16_t>(cols);
    g.pointCount = static_cast<int16_t>(n);
  }
  int run() {
    if (!grafLayout(&g)) return 0;
    rec.clear();
    return grafDraw(&g);
  }
  // The centre of a single pie with no titles.
  GraphPoint centre() const {
    const GraphRect& in = g.innerRect;
    return GraphPoint{static_cast<int16_t>(in.top - ((in.top - in.bottom) >> 1)),
                      static_cast<int16_t>(in.left + ((in.right - in.left) >> 1))};
  }
  CgiRecorder rec;
  GraphRec g;
  void* (*savedAlloc)(size_t);
  void (*savedFree)(void*);
};

TEST_F(Pie, SpansAddUpToAWholeTurnFromAnyStart) {
  const struct {
    std::vector<double> values;
    int start;
    std::vector<int> spans;
  } cases[] = {
      {{1, 1, 1}, 0, {120, 120, 120}},
      {{1, 1, 1, 1, 1, 1, 1}, 0, {51, 52, 51, 52, 51, 52, 51}},
      {{1, 1, 1, 1, 1, 1, 1}, 330, {51, 52, 51, 52, 51, 52, 51}},
      {{1, 1, 1, 1, 1, 1, 1}, -30, {51, 52, 51, 52, 51, 52, 51}},
      {{2, 0, -5, 2}, 45, {180, 180}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values) + " from " + std::to_string(c.start));
    build(GRAF_TYPE_PIE, {c.values});
    g.pieStart = static_cast<int16_t>(c.start);
    ASSERT_EQ(run(), 1);
    std::vector<Arc> s = arcs(rec, 0);
    ASSERT_EQ(s.size(), c.spans.size());
    int a = (c.start % 360 + 360) % 360, sum = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      EXPECT_EQ(s[i].start, 10 * a) << i;
      EXPECT_EQ(s[i].sweep, 10 * c.spans[i]) << i;
      a += c.spans[i];
      sum += c.spans[i];
    }
    EXPECT_EQ(sum, 360);
  }
}

TEST_F(Pie, TheStartIsBroughtIntoOneTurn) {
  const int cases[][2] = {{-30, 330}, {725, 5}, {360, 0}, {-720, 0}, {359, 359}};
  for (const auto& c : cases) {
    build(GRAF_TYPE_PIE, {{1, 2}});
    g.pieStart = static_cast<int16_t>(c[0]);
    ASSERT_EQ(grafLayout(&g), 1);
    EXPECT_EQ(g.pieStart, c[1]) << c[0];
  }
}

TEST_F(Pie, SlicesWithoutAValueTakeNoAngleAndNoLabel) {
  build(GRAF_TYPE_PIE, {{1, 0, -5, 3}});
  for (int s = 0; s < 4; ++s) g.series[s].labelKind = 0x22;  // inside, percentage
  ASSERT_EQ(run(), 1);
  std::vector<Label> l = labels(rec);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_NE(l[0].text.find("25"), std::string::npos) << l[0].text;  // of the positive total 4
  EXPECT_NE(l[1].text.find("75"), std::string::npos) << l[1].text;
  std::vector<long long> reds = fillReds(rec);
  EXPECT_EQ(std::count(reds.begin(), reds.end(), 20), 0);
  EXPECT_EQ(std::count(reds.begin(), reds.end(), 30), 0);
}

TEST_F(Pie, SortedSlicesFollowTheirValuesAndEqualOnesKeepSeriesOrder) {
  const struct {
    std::vector<double> values;
    int sort;
    std::vector<long long> reds;
  } cases[] = {
      {{3, 1, 2}, 0, {10, 20, 30}},  {{3, 1, 2}, 1, {20, 30, 10}}, {{3, 1, 2}, 2, {10, 30, 20}},
      {{3, 1, 2}, 255, {10, 30, 20}}, {{2, 1, 2}, 2, {10, 30, 20}}, {{1, 2, 1}, 1, {10, 30, 20}},
      {{0, 2, 1}, 1, {30, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values) + " sort " + std::to_string(c.sort));
    build(GRAF_TYPE_PIE, {c.values});
    g.pieSort = static_cast<uint8_t>(c.sort);
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(fillReds(rec), c.reds);
    EXPECT_EQ(arcs(rec, 0).front().start, 0);
  }
}

TEST_F(Pie, ASingleSliceIsAFullEllipse) {
  build(GRAF_TYPE_PIE, {{0, 4, 0}});
  ASSERT_EQ(run(), 1);
  EXPECT_TRUE(arcs(rec, 0).empty());
  ASSERT_EQ(rec.count(REC_ELLIPSE), 1);
  GraphPoint c = centre();
  const CgiCall e = rec.of(REC_ELLIPSE)[0];
  EXPECT_NEAR(e.args[0], c.x, 1);
  EXPECT_NEAR(e.args[1], c.y, 1);
  EXPECT_NEAR(e.args[2], g.pieRadius, 6);  // inset by half the edge
}

TEST(PieLabelOffset, OctantsAndKinds) {
  CgiRecorder rec;  // loads the sine table
  const int angles[][2] = {{0, 4},   {45, 0},  {90, 1},   {135, 2},  {180, 6},  {225, 10}, {270, 9},
                           {315, 8}, {22, 4},  {23, 0},   {337, 8},  {338, 4},  {360, 4},  {405, 0}};
  for (const auto& a : angles) {
    int dx = 0, dy = 0;
    EXPECT_EQ(grafPieLabelOffset(1, a[0], 90, 1000, 0, 100, &dx, &dy), a[1]) << a[0];
    EXPECT_EQ(grafPieLabelOffset(2, a[0], 90, 1000, 0, 100, &dx, &dy), 5) << a[0];
    EXPECT_EQ(grafPieLabelOffset(4, a[0], 30, 1000, 0, 100, &dx, &dy), 5) << a[0];
  }
  // Distances along 0 degrees: the gap alone, outside (with explosion),
  // inside at two thirds; 90 degrees tilted by sin 30 for kinds 3 and 4.
  const struct {
    int kind, angle, tilt, e, dx, dy;
  } d[] = {
      {0, 0, 90, 20, 100, 0},   {1, 0, 90, 0, 1100, 0},  {1, 0, 90, 20, 1300, 0}, {1, 0, 90, -20, 900, 0},
      {2, 0, 90, 0, 666, 0},    {2, 0, 90, 30, 966, 0},  {3, 90, 30, 20, 0, 650}, {4, 90, 30, 0, 0, 333},
      {1, 180, 90, 0, -1100, 0},
  };
  for (const auto& c : d) {
    int dx = -1, dy = -1;
    grafPieLabelOffset(c.kind, c.angle, c.tilt, 1000, c.e, 100, &dx, &dy);
    EXPECT_EQ(dx, c.dx) << c.kind << " " << c.angle;
    EXPECT_EQ(dy, c.dy) << c.kind << " " << c.angle;
  }
}

TEST_F(Pie, AnExplodedSliceCarriesItsOutsideLabelOut) {
  // Slice 0 runs 270 .. 450: its middle points along 0 degrees.
  build(GRAF_TYPE_PIE, {{5, 5}});
  g.pieStart = 270;
  g.series[0].explode = 20;
  g.series[0].labelKind = 0x41;  // outside, the value
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(g.pieMaxExplode, 20);
  EXPECT_EQ(g.pieOutsideLabels, 1);
  int r = g.pieRadius;
  std::vector<Label> l = labels(rec);
  ASSERT_EQ(l.size(), 1u);
  GraphPoint c = centre();
  EXPECT_EQ(l[0].at, (Pt{c.x + r + r * 20 / 100 + g.gap, c.y}));
  EXPECT_EQ(l[0].text, "5");
  // Left end, centred vertically (horizontal 1, vertical 3 in the CGI).
  EXPECT_EQ(l[0].h, 1);
  EXPECT_EQ(l[0].v, 3);
  // The exploded wedge moves by r x 20 / 100 along its middle.
  std::vector<Arc> s = arcs(rec, 0);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].cx - s[1].cx, r * 20 / 100);
  EXPECT_EQ(s[0].cy, s[1].cy);
}

TEST_F(Pie, ALabelThatDoesNotFitShrinksThePieAndOneWithNoRoomDropsLabels) {
  build(GRAF_TYPE_PIE, {{5, 5}});
  g.pieStart = 270;
  g.series[0].labelKind = 0x41;
  rec.width = [](const std::string&) { return 2000; };
  ASSERT_EQ(grafLayout(&g), 1);
  ASSERT_EQ(g.tooSmall, 0);
  int W = g.innerRect.right - g.innerRect.left, hw = W >> 1;
  // The label keeps the gap alone; the radius gives way to its width.
  EXPECT_EQ(g.pieRadius, hw - g.gap - 2000);
  rec.clear();
  ASSERT_EQ(grafDraw(&g), 1);
  ASSERT_EQ(labels(rec).size(), 1u);
  EXPECT_EQ(labels(rec)[0].at.x, centre().x + g.pieRadius + g.gap);

  // A label leaving under 360 units: no labels, the pie fills the output.
  build(GRAF_TYPE_PIE, {{5, 5}});
  g.pieStart = 270;
  g.series[0].labelKind = 0x41;
  rec.width = [](const std::string&) { return 3700; };
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(g.tooSmall, 1);
  EXPECT_EQ(labels(rec).size(), 0u);
  EXPECT_EQ(std::memcmp(&g.innerRect, &g.outputRect, sizeof g.innerRect), 0);
  EXPECT_EQ(g.pieRadius, 3000);
}

TEST_F(Pie, SevenPiesLeaveTwoCellsEmptyAndCentreTheLastRow) {
  build(GRAF_TYPE_PIE, {{1}, {2}, {3}, {4}, {5}, {6}, {7}}, 6000, 6000);
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(g.gridCols, 3);
  EXPECT_EQ(g.gridRows, 3);
  std::vector<CgiCall> e = rec.of(REC_ELLIPSE);
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(e[6].args[0], e[1].args[0]);  // under the middle column
  EXPECT_LT(e[6].args[1], e[3].args[1]);  // a row below
  EXPECT_EQ(e[3].args[0], e[0].args[0]);
  EXPECT_TRUE(labels(rec).empty());  // titles are off
}

TEST_F(Pie, TitlesNumberPiesWithoutACategoryAndStandAboveEachPie) {
  build(GRAF_TYPE_PIE, {{0, 0}, {1, 3}});
  g.seriesTitles = 1;
  ASSERT_EQ(run(), 1);
  std::vector<Label> l = labels(rec);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].text, "1");  // its total is 0: the title alone
  EXPECT_EQ(l[1].text, "2");
  EXPECT_EQ(l[1].h, 2);  // centred on its baseline
  EXPECT_EQ(l[1].v, 4);
  ASSERT_EQ(arcs(rec, 0).size(), 2u);  // only the second pie's slices
  const Arc a = arcs(rec, 0)[0];
  EXPECT_EQ(l[1].at.x, a.cx);
  EXPECT_GT(l[1].at.y, a.cy + g.pieRadius);
  EXPECT_EQ(g.pieTitleOffset, g.pieRadius + g.gap);

  GrafTestList names({"North", "South"});
  build(GRAF_TYPE_PIE, {{1, 3}, {2, 2}});
  g.seriesTitles = 1;
  g.categories = names.range();
  ASSERT_EQ(run(), 1);
  ASSERT_EQ(labels(rec).size(), 2u);
  EXPECT_EQ(labels(rec)[1].text, "South");

  build(GRAF_TYPE_PIE, {{1, 3}});  // one pie: no title
  g.seriesTitles = 1;
  ASSERT_EQ(run(), 1);
  EXPECT_TRUE(labels(rec).empty());
}

TEST_F(Pie, PiesSizedByTheirTotalsOrARange) {
  build(GRAF_TYPE_PIE, {{1, 3}, {1, 1}});
  g.pieSizeMode = 1;
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(g.pieMaxWeight, 4.0);
  std::vector<Arc> s = arcs(rec, 0);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_NEAR(static_cast<double>(s[2].rx) / s[0].rx, 0.5, 0.01);

  // No positive value anywhere: weight 0, radius 0, nothing drawn.
  build(GRAF_TYPE_PIE, {{0, -1}, {0, 0}});
  g.pieSizeMode = 1;
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(g.pieMaxWeight, 0.0);
  EXPECT_EQ(rec.count(REC_ARC) + rec.count(REC_ELLIPSE), 0);

  build(GRAF_TYPE_PIE, {{1, 3, 2}, {1, 1, 8}});
  g.seriesCount = 2;  // the third column weighs the pies
  g.pieSizeMode = 2;
  g.sizeRange = column(2, 2);
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(g.pieMaxWeight, 8.0);
  s = arcs(rec, 0);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_NEAR(static_cast<double>(s[0].rx) / s[2].rx, 0.25, 0.01);
}

TEST_F(Pie, MoreThan32SlicesTakeStorageAndItsFailureStopsTheDrawing) {
  std::vector<double> row(33, 1.0);
  build(GRAF_TYPE_PIE, {row, row, row});
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(arcs(rec, 0).size(), 99u);
  EXPECT_GT(gAllocs, 0);
  EXPECT_EQ(gHeld, 0);

  build(GRAF_TYPE_PIE, {row, row, row});
  ASSERT_EQ(grafLayout(&g), 1);
  gFailAt = gAllocs + 2;  // the second pie's order
  rec.clear();
  EXPECT_EQ(grafDraw(&g), 0);
  EXPECT_EQ(g.error, GRAF_MSG_NO_MEMORY);
  EXPECT_EQ(arcs(rec, 0).size(), 33u);
  EXPECT_EQ(gHeld, 0);

  // In the layout the fit pass reports it.
  build(GRAF_TYPE_PIE, {row});
  gFailAt = gAllocs + 1;
  EXPECT_EQ(grafLayout(&g), 0);
  EXPECT_EQ(g.error, GRAF_MSG_NO_MEMORY);
}

TEST_F(Pie, AnInterruptionStopsAfterTheCurrentPie) {
  build(GRAF_TYPE_PIE, {{1}, {2}, {3}});
  ASSERT_EQ(grafLayout(&g), 1);
  cgiLive.cgiCheckBreak = latePoll;
  gPolls = 0;
  gQuiet = 3;  // the row, the first pie, the second pie
  rec.clear();
  ASSERT_EQ(grafDraw(&g), 1);
  EXPECT_EQ(rec.count(REC_ELLIPSE), 2);
}

// ---- three-dimensional pies

TEST_F(Pie, TheCylinderFollowsTheElevation) {
  // Elevation 90: no thickness, a circle; walls of no height.
  build(GRAF_TYPE_PIE3D, {{1, 1}});
  g.view.elevation = 90;
  ASSERT_EQ(run(), 1);
  std::vector<Arc> top = arcs(rec, 0);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].rx, top[0].ry);
  for (const Arc& w : arcs(rec, 2)) EXPECT_NEAR(w.cy, top[0].cy, 1);

  // Elevation 0: no top face, walls 2d = r / 5 high.
  build(GRAF_TYPE_PIE3D, {{1, 1}});
  g.view.elevation = 0;
  ASSERT_EQ(run(), 1);
  EXPECT_TRUE(arcs(rec, 0).empty());
  int r = g.pieRadius, tallest = 0;
  for (const Figure& f : figures(rec)) {
    long long lo = f.points[0].y, hi = lo;
    for (const Pt& p : f.points) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
    tallest = std::max<int>(tallest, static_cast<int>(hi - lo));
  }
  EXPECT_NEAR(tallest, 2 * (r * 10 / 100), 10);  // rim points are inset by half the edge

  // Elevation 30: the top face squeezed by sin 30, lifted by d.
  build(GRAF_TYPE_PIE3D, {{1, 1}});
  ASSERT_EQ(run(), 1);
  r = g.pieRadius;
  top = arcs(rec, 0);
  ASSERT_FALSE(top.empty());
  EXPECT_NEAR(top[0].ry, r / 2, 6);
  int d = static_cast<int>(static_cast<long long>(r * 10 / 100) * itrigCos(300) / 65536);
  EXPECT_NEAR(top[0].cy, centre().y + d, 1);
}

TEST_F(Pie, EqualSlicesFromTheBackFallOneInEachHalf) {
  build(GRAF_TYPE_PIE3D, {{1, 1}});
  g.pieStart = 90;
  ASSERT_EQ(run(), 1);
  std::vector<Arc> top = arcs(rec, 0);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].start, 900);  // the left half first
  EXPECT_EQ(top[0].sweep, 1800);
  EXPECT_EQ(top[1].start, -900);
  EXPECT_EQ(top[1].sweep, 1800);
  // Each fills its face at the front (270) and draws a line at the back.
  std::vector<Figure> f = figures(rec);
  int faces = 0;
  for (const Figure& x : f) faces += x.points.size() == 4 || x.points.size() == 5;
  EXPECT_EQ(faces, 2);
  EXPECT_EQ(segments(rec).size(), 2u);
}

TEST_F(Pie, PiecesAcrossTheBackAndTheFrontAreMerged) {
  // 60 .. 120 across the back, 120 .. 420 across the front.
  build(GRAF_TYPE_PIE3D, {{1, 5}});
  g.pieStart = 60;
  ASSERT_EQ(run(), 1);
  std::vector<Arc> top = arcs(rec, 0);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].start, 600);
  EXPECT_EQ(top[0].sweep, 600);
  EXPECT_EQ(top[1].start, 1200);
  EXPECT_EQ(top[1].sweep, 3000);
  std::vector<Figure> f = figures(rec);
  // The back piece fills both radial faces; the front one none, only its
  // wall (arcs, no points) and two edge lines.
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].points.size(), 4u);
  EXPECT_EQ(f[1].points.size(), 5u);
  EXPECT_TRUE(f[2].points.empty());
  EXPECT_EQ(segments(rec).size(), 2u);
  std::vector<Arc> wall = arcs(rec, 2);
  ASSERT_EQ(wall.size(), 2u);
  EXPECT_EQ(wall[0].start, 1800);
  EXPECT_EQ(wall[0].sweep, 1800);
  EXPECT_EQ(wall[1].start, 3600);
  EXPECT_EQ(wall[1].sweep, -1800);
}

TEST_F(Pie, AHalfFromZeroDrawsOneFaceThroughTheCentre) {
  build(GRAF_TYPE_PIE3D, {{1, 1}});
  ASSERT_EQ(run(), 1);
  std::vector<Figure> f = figures(rec);
  ASSERT_FALSE(f.empty());
  ASSERT_EQ(f[0].points.size(), 5u);
  const Arc a = arcs(rec, 0)[0];
  EXPECT_EQ(a.start, 0);
  EXPECT_EQ(a.sweep, 1800);
  EXPECT_NEAR(f[0].points[0].x, a.cx, 1);
  EXPECT_NEAR(f[0].points[0].y, a.cy, 1);
}

TEST_F(Pie, AnExplodedSliceMovesAllItsPiecesByOneOffset) {
  // Slice 1 runs 60 .. 360 and is cut twice; its middle is 210 degrees.
  build(GRAF_TYPE_PIE3D, {{1, 5}});
  g.series[1].explode = 20;
  ASSERT_EQ(run(), 1);
  std::vector<Arc> top = arcs(rec, 0);
  ASSERT_EQ(top.size(), 3u);
  // In painting order: slice 1's back piece, slice 0, slice 1's front piece.
  const Arc &back = top[0], &plain = top[1], &front = top[2];
  EXPECT_EQ(plain.start, 0);
  EXPECT_EQ(back.cx, front.cx);
  EXPECT_EQ(back.cy, front.cy);
  long long shift = 20LL * (2 * g.pieRadius) / 200;
  long long dx = shift * itrigCos(2100) / 65536, dy = shift * itrigSin(2100) / 65536 * itrigSin(300) / 65536;
  EXPECT_NEAR(back.cx - plain.cx, dx, 1);
  EXPECT_NEAR(back.cy - plain.cy, dy, 1);
  EXPECT_LT(std::llabs(dy), std::llabs(shift * itrigSin(2100) / 65536));
}

TEST_F(Pie, OneSeriesDrawsTheWholeCylinderWhateverItsState) {
  build(GRAF_TYPE_PIE3D, {{4}});
  g.series[0].seriesState = 0;
  ASSERT_EQ(run(), 1);
  std::vector<Arc> a = arcs(rec, 2);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].sweep, 3600);
  EXPECT_EQ(a[1].sweep, -1800);
  EXPECT_EQ(a[2].sweep, 1800);
  EXPECT_EQ(a[2].cy - a[1].cy, -2 * (g.pieRadius * 10 / 100 * itrigCos(300) / 65536));
}

TEST_F(Pie, ThreeDimensionalLabelsSitOnTheTopFace) {
  build(GRAF_TYPE_PIE3D, {{5, 5}});
  g.pieStart = 270;
  g.series[0].labelKind = 0x41;  // outside, along 0 degrees
  g.series[1].labelKind = 0x21;  // inside, along 180 degrees
  ASSERT_EQ(run(), 1);
  int r = g.pieRadius, d = static_cast<int>(static_cast<long long>(r * 10 / 100) * itrigCos(300) / 65536);
  std::vector<Label> l = labels(rec);
  ASSERT_EQ(l.size(), 2u);
  GraphPoint c = centre();
  EXPECT_EQ(l[0].at, (Pt{c.x + r + g.gap, c.y}));  // vertically centred: not lifted
  EXPECT_EQ(l[1].at, (Pt{c.x - 2 * r / 3, c.y + d}));
}

TEST_F(Pie, PieceListsHoldMoreRecordsThanSeries) {
  // 33 series, the first wider than 180 degrees: one list takes two of its
  // pieces besides one of every other slice.
  std::vector<double> row(33, 1.0);
  row[0] = 100;
  build(GRAF_TYPE_PIE3D, {row});
  g.pieStart = 80;
  ASSERT_EQ(run(), 1);
  EXPECT_GE(arcs(rec, 0).size(), 33u);
  EXPECT_EQ(gHeld, 0);
  EXPECT_EQ(g.error, 0);
  // The lists cannot be had: 35115 and nothing of that pie.
  build(GRAF_TYPE_PIE3D, {row});
  ASSERT_EQ(grafLayout(&g), 1);
  gFailAt = gAllocs + 3;  // the order, the right list, then the left list
  rec.clear();
  EXPECT_EQ(grafDraw(&g), 0);
  EXPECT_EQ(g.error, GRAF_MSG_NO_MEMORY);
  EXPECT_TRUE(arcs(rec, 0).empty());
  EXPECT_EQ(gHeld, 0);
}
}  // namespace pie_test
