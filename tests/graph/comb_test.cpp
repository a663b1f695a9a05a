// The flat category charts through the engine and the recording CGI table:
// bar slots and widths, stacking, horizontal bars, large charts and their
// allocations, steps and their shared sides, lines and areas broken by
// missing points, smoothing, value labels and a cancelled draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "chart2d_support.h"
#include "chartrec_support.h"
#include "core/mem.h"
#include "graph/axes.h"
#include "graph/label.h"
#include "graph_support.h"
#include "tests/ss/ss_support.h"

namespace comb_test {
using namespace chartrec;
const double M = NAN;

// The allocator seam: counts blocks and fails the allocation numbered failAt.
int gAllocs, gFrees, gFailAt;
void* countingAlloc(size_t size) {
  if (++gAllocs == gFailAt) return nullptr;
  return std::calloc(1, size);
}
void countingFree(void* p) {
  ++gFrees;
  std::free(p);
}

class Comb : public SsTest {
 protected:
  void SetUp() override {
    SsTest::SetUp();
    grafDriverReset();
    rec.answer[7] = 0;
    std::memset(&g, 0, sizeof g);
  }
  void TearDown() override {
    grafChartAlloc = savedAlloc;
    grafChartFree = savedFree;
    memFree(&g.series);
    SsTest::TearDown();
  }
  // A chart of the type whose columns are series, with solid fills and no
  // visible edges (so rectangles are not inset), laid out through the engine.
  void build(int type, const std::vector<std::vector<double>>& rows, int stackMode = 0) {
    memFree(&g.series);
    chart2dTestRecord(&g, 0, 0, 8000, 6000);
    g.type = static_cast<int16_t>(type);
    g.stackMode = static_cast<uint8_t>(stackMode);
    g.barWidth = 100;
    sheetBlock(&g, rows);
    int cols = grafRangeCols(&g.dataBlock), n = grafRangeRows(&g.dataBlock);
    ASSERT_EQ(grafSeriesReserve(&g, cols), 1);
    for (int s = 0; s < cols; ++s) {
      GraphSeriesAttr& a = g.series[s];
      a.range1 = column(s, n);
      a.fill = colourWord(10 * s, 0, 0, 1);
      a.edgeWidth = 0;
      a.line = colourWord(0, 0, 0, 1);
      a.lineWidth = 10;
      a.marker = 0;
      a.labelKind = 0;
    }
    g.seriesCount = static_cast<int16_t>(cols);
    g.pointCount = static_cast<int16_t>(n);
  }
  int run() {
    if (!grafLayout(&g)) return 0;
    rec.clear();
    return grafDraw(&g);
  }
  CgiRecorder rec;
  GraphRec g;
  void* (*savedAlloc)(size_t) = grafChartAlloc;
  void (*savedFree)(void*) = grafChartFree;
};

TEST_F(Comb, ThreeUnstackedBarsTouchAndLeaveHalfASlotAtEachEnd) {
  build(0, {{1, 2, 3}, {4, 5, 6}});
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(g.groupCount, 3);
  std::vector<Box> b = boxes(rec);
  ASSERT_EQ(b.size(), 6u);
  // Drawn from the last series to the first; category by category.
  for (int i = 0; i < 2; ++i) {
    int left = grafMapX(i), width = grafMapX(i + 1) - left;
    const Box& s0 = b[4 + i];
    const Box& s1 = b[2 + i];
    const Box& s2 = b[i];
    EXPECT_NEAR(s0.x0 - left, width / 8.0, 2) << i;
    EXPECT_NEAR(s2.x1, left + width - width / 8.0, 2) << i;
    EXPECT_NEAR(s0.x1 - s0.x0, width / 4.0, 2) << i;
    EXPECT_NEAR(s1.x0, s0.x1, 1) << i;
    EXPECT_NEAR(s2.x0, s1.x1, 1) << i;
    EXPECT_NEAR((s1.x0 + s1.x1) / 2.0, left + width / 2.0, 1) << i;
    EXPECT_EQ(s0.y0, grafMapY(0));
    EXPECT_EQ(s0.y1, grafMapY(1 + 3 * i));
  }
  // At 150 percent the bars of neighbouring slots overlap.
  build(0, {{1, 2, 3}, {4, 5, 6}});
  g.barWidth = 150;
  ASSERT_EQ(run(), 1);
  b = boxes(rec);
  ASSERT_EQ(b.size(), 6u);
  EXPECT_GT(b[4].x1, b[2].x0);
  EXPECT_GT(b[2].x1, b[0].x0);
}

TEST_F(Comb, StackedBarsRunFromTheSumsBeforeThemAndAreOrdered) {
  build(0, {{5, -3, 2}}, 1);
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(g.groupCount, 1);
  std::vector<Box> b = boxes(rec);
  ASSERT_EQ(b.size(), 3u);  // first series first
  const int want[3][2] = {{0, 5}, {-3, 0}, {5, 7}};
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(b[s].y0, grafMapY(want[s][0])) << s;
    EXPECT_EQ(b[s].y1, grafMapY(want[s][1])) << s;
    EXPECT_LT(b[s].y0, b[s].y1) << s;
    EXPECT_EQ(b[s].x0, b[0].x0);
  }
  // The value axis was ranged by the sums.
  EXPECT_LE(g.axes[GRAF_AXIS_Y].minValue, -3);
  EXPECT_GE(g.axes[GRAF_AXIS_Y].maxValue, 7);
}

TEST_F(Comb, HorizontalBarsPutCategoriesLeftAndValuesBelowAndAbove) {
  build(21, {{2, -4}, {6, 8}});
  g.series[1].axisIndex = 2;
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(g.type, 0);
  EXPECT_EQ(g.axes[GRAF_AXIS_X].position, 0);
  EXPECT_EQ(g.axes[GRAF_AXIS_Y].position, 2);
  EXPECT_EQ(g.axes[GRAF_AXIS_Y2].position, 3);
  EXPECT_EQ(g.axes[GRAF_AXIS_Y2].shown, 1);
  std::vector<Box> b = boxes(rec);
  ASSERT_EQ(b.size(), 4u);
  // Series 1 (drawn first) against the secondary axis, across the plot.
  EXPECT_EQ(b[0].x0, grafMapY2(-4));
  EXPECT_EQ(b[0].x1, grafMapY2(0));
  EXPECT_EQ(b[2].x0, grafMapY(0));
  EXPECT_EQ(b[2].x1, grafMapY(2));
  EXPECT_LT(b[2].y1, b[0].y0 + 1);  // slot 1 below slot 2 along the category axis
  EXPECT_GT(b[2].y0, g.dataRect.bottom);
  // Other types stay vertical whatever the flag says.
  build(1, {{1}, {2}});
  g.wasType21 = 1;
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(g.wasType21, 0);
  EXPECT_EQ(g.axes[GRAF_AXIS_X].position, 2);
}

TEST_F(Comb, ACombinationSeriesBelowSlotOneTakesSlotOne) {
  build(4, {{3, 4, 5}, {6, 7, 8}});
  g.series[0].barSlot = 0;
  g.series[1].barSlot = 2;
  g.series[2].barSlot = -4;
  g.series[2].plotAs = 1;  // a line on slot 1
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(g.groupCount, 2);
  std::vector<Box> b = boxes(rec);
  ASSERT_EQ(b.size(), 4u);  // series 1, then series 0
  EXPECT_NEAR((b[2].x0 + b[2].x1) / 2.0, grafMapX(1.0 / 3), 1);
  EXPECT_NEAR((b[0].x0 + b[0].x1) / 2.0, grafMapX(2.0 / 3), 1);
  std::vector<Figure> f = figures(rec);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].points.front(), (Pt{grafMapX(1.0 / 3), grafMapY(5)}));
}

TEST_F(Comb, LargeChartsUseAllocatedTablesAndAFailureLeavesNothing) {
  // 70 slots and 70 x 4 entries: every table is allocated, and all freed.
  std::vector<std::vector<double>> rows(4, std::vector<double>(70));
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 70; ++c) rows[r][c] = 1 + r + c;
  grafChartAlloc = countingAlloc;
  grafChartFree = countingFree;
  build(4, rows);
  for (int s = 0; s < 70; ++s) g.series[s].barSlot = static_cast<int16_t>(s + 1);
  gAllocs = gFrees = 0;
  gFailAt = 0;
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(g.groupCount, 70);
  EXPECT_EQ(gAllocs, 2 + 3);  // layout: two sum tables; draw: positions and two sum tables
  EXPECT_EQ(gFrees, gAllocs);
  EXPECT_EQ(boxes(rec).size(), 280u);

  // A failure at each allocation: 35115 and every block given back.
  for (int failAt = 1; failAt <= 5; ++failAt) {
    SCOPED_TRACE(failAt);
    build(4, rows);
    for (int s = 0; s < 70; ++s) g.series[s].barSlot = static_cast<int16_t>(s + 1);
    gAllocs = gFrees = 0;
    gFailAt = failAt;
    int layout = grafLayout(&g);
    int draw = layout ? grafDraw(&g) : 0;
    EXPECT_EQ(layout && draw, 0);
    EXPECT_EQ(g.error, GRAF_MSG_NO_MEMORY);
    EXPECT_EQ(gFrees, gAllocs - 1);
    EXPECT_EQ(grafDrv.clipDepth, 0);
  }
}

TEST_F(Comb, AreasStackByDefaultAndOverlapFromTheLastWhenAskedNot) {
  build(2, {{1, 2}, {3, 1}});
  ASSERT_EQ(run(), 1);
  std::vector<Figure> f = figures(rec);
  ASSERT_EQ(f.size(), 2u);
  // Series 0 first, from zero; series 1 on top of it.
  EXPECT_EQ(f[0].points.front(), (Pt{grafMapX(0), grafMapY(1)}));
  EXPECT_EQ(f[1].points.front(), (Pt{grafMapX(0), grafMapY(3)}));
  EXPECT_NE(std::find(f[1].points.begin(), f[1].points.end(), Pt{grafMapX(1), grafMapY(3)}), f[1].points.end());
  EXPECT_NE(std::find(f[0].points.begin(), f[0].points.end(), Pt{grafMapX(1), grafMapY(0)}), f[0].points.end());
  for (const Figure& x : f) EXPECT_EQ(x.how, 1);

  build(2, {{1, 2}, {3, 1}}, 2);
  ASSERT_EQ(run(), 1);
  f = figures(rec);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].points.front(), (Pt{grafMapX(0), grafMapY(2)}));  // series 1 first
  EXPECT_EQ(f[1].points.front(), (Pt{grafMapX(0), grafMapY(1)}));
  EXPECT_EQ(f[0].points.back(), (Pt{grafMapX(0), grafMapY(2)}));   // closed up to the first top
}

TEST_F(Comb, AreasSplitAtMissingPointsAndALastLonePointDrawsNothing) {
  const struct {
    std::vector<double> values;
    size_t polygons;
  } cases[] = {
      {{1, 2, M, 3, 4}, 2},
      {{M, M, 3}, 0},
      {{M, 3, M}, 1},  // a lone point collapses onto its segment
  };
  for (const auto& c : cases) {
    std::vector<std::vector<double>> rows;
    for (double v : c.values) rows.push_back({v});
    build(2, rows);
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(figures(rec).size(), c.polygons) << c.values.size();
  }
  std::vector<Figure> f = figures(rec);
  ASSERT_EQ(f.size(), 1u);
  for (const Pt& p : f[0].points) EXPECT_EQ(p.x, grafMapX(1));
}

TEST_F(Comb, StepsDrawOnlyTheUnsharedPartsOfTheirSides) {
  // 0..5 then 0..3; then a missing step; then 0..2.
  build(3, {{5}, {3}, {M}, {2}}, 2);
  for (GrafAxis& a : g.axes) a.labelMode = 0;  // no axis lines or ticks among the sides
  g.series[0].edgeWidth = 10;
  ASSERT_EQ(run(), 1);
  std::vector<Seg> v;
  for (const Seg& s : segments(rec))
    if (s.a.x == s.b.x && s.a.x >= g.dataRect.left && s.a.x <= g.dataRect.right) v.push_back(s);
  auto at = [&](int i) {
    std::vector<std::pair<long long, long long>> out;
    for (const Seg& s : v)
      if (s.a.x == grafMapX(i)) out.push_back({std::min(s.a.y, s.b.y), std::max(s.a.y, s.b.y)});
    return out;
  };
  using Spans = std::vector<std::pair<long long, long long>>;
  EXPECT_EQ(at(0), (Spans{{grafMapY(0), grafMapY(5)}}));  // the first step's whole left side
  EXPECT_EQ(at(1), (Spans{{grafMapY(3), grafMapY(5)}}));  // only 3..5 of the shared side
  EXPECT_EQ(at(2), (Spans{{grafMapY(0), grafMapY(3)}}));  // the missing step draws its neighbour's right side
  EXPECT_EQ(at(3), (Spans{{grafMapY(0), grafMapY(2)}}));  // after a missing step: the whole left side
  EXPECT_EQ(at(4), (Spans{{grafMapY(0), grafMapY(2)}}));  // the last step's right side
  // Steps are filled without edges: one rectangle each.
  EXPECT_EQ(boxes(rec).size(), 3u);
}

TEST_F(Comb, LinesBreakAtMissingPoints) {
  const struct {
    const char* what;
    std::vector<double> values;
    size_t strokes, dots;
  } cases[] = {
      {"a missing middle point", {1, 2, M, 3, 4}, 2, 0},
      {"a lone point between missing ones", {1, 2, M, 3, M, 4, 5}, 3, 0},
      {"a present last point after a missing one", {1, 2, M, 4}, 1, 1},
      {"a missing last point", {1, 2, 3, M}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<double>> rows;
    for (double v : c.values) rows.push_back({v});
    build(1, rows);
    ASSERT_EQ(run(), 1);
    std::vector<Figure> f = figures(rec);
    ASSERT_EQ(f.size(), c.strokes);
    for (const Figure& x : f) EXPECT_EQ(x.how, 0);
    size_t dots = 0;
    for (const Seg& s : segments(rec)) dots += s.a == s.b;
    EXPECT_EQ(dots, c.dots);
  }
  // The lone point: a path of that one point.
  build(1, {{1}, {2}, {M}, {3}, {M}, {4}, {5}});
  ASSERT_EQ(run(), 1);
  std::vector<Figure> f = figures(rec);
  ASSERT_EQ(f.size(), 3u);
  for (const Pt& p : f[1].points) EXPECT_EQ(p, (Pt{grafMapX(3), grafMapY(3)}));
  // A missing last point ends the run at the last present one.
  build(1, {{1}, {2}, {3}, {M}});
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(figures(rec)[0].points.back(), (Pt{grafMapX(2), grafMapY(3)}));
}

TEST_F(Comb, ASmoothedLineStartsAndEndsOnItsPoints) {
  build(1, {{M}, {1}, {4}, {2}, {5}});
  g.series[0].smooth = 1;
  g.series[0].marker = colourWord(0, 0, 0, 3);  // squares
  g.series[0].markerSize = 100;
  g.series[0].markerWidth = 10;
  ASSERT_EQ(run(), 1);
  std::vector<Figure> f = figures(rec);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].points.front(), (Pt{grafMapX(1), grafMapY(1)}));
  EXPECT_EQ(f[0].points.back(), (Pt{grafMapX(4), grafMapY(5)}));
  EXPECT_GT(f[0].points.size(), 12u);  // sub-steps, not four corners
  EXPECT_EQ(boxes(rec).size(), 4u);    // a marker on every present point
}

TEST_F(Comb, ValueLabelsSitByTheirPositionAndSign) {
  const int third = (300 + 60) / 3;  // the recorder's line height / 3
  struct Case {
    const char* what;
    int type, labelKind;
    double value;
    int anchorIsTop, offset, hanging;  // offset in thirds; hanging: aligned to hang below
  } cases[] = {
      {"bar at the end, positive", 0, 0x41, 4, 1, 1, 0},
      {"bar at the end, negative", 0, 0x41, -4, 1, -1, 1},
      {"bar at the base, positive", 0, 0x11, 4, 0, 1, 0},
      {"bar at the base, negative", 0, 0x11, -4, 0, -1, 1},
      {"line at the end, positive", 1, 0x41, 4, 1, 1, 0},
      {"line at the end, negative", 1, 0x41, -4, 1, -1, 1},
      {"line at the base, positive", 1, 0x11, 4, 0, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build(c.type, {{c.value}, {c.value}});
    g.series[0].labelKind = static_cast<uint8_t>(c.labelKind);
    ASSERT_EQ(run(), 1);
    std::vector<Label> l;
    for (const Label& x : labels(rec))
      if (x.h == 2 && std::atof(x.text.c_str()) == c.value) l.push_back(x);
    ASSERT_EQ(l.size(), 2u);
    int cat = c.type == 0 ? grafMapX(0.5) : grafMapX(0);
    int anchor = c.anchorIsTop ? grafMapY(c.value) : (c.type == 0 ? grafMapY(0) : grafMapY(c.value));
    EXPECT_EQ(l[0].at, (Pt{cat, anchor + c.offset * third}));
    EXPECT_EQ(l[0].h, 2);                     // centred across
    EXPECT_EQ(l[0].v, c.hanging ? 2 : 4);     // hanging below, or standing on the point
  }
  // Centred labels; 0x30 draws none.
  build(0, {{6}, {6}});
  g.series[0].labelKind = 0x21;
  ASSERT_EQ(run(), 1);
  std::vector<Label> l;
  for (const Label& x : labels(rec))
    if (x.h == 2 && std::atof(x.text.c_str()) == 6) l.push_back(x);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l.back().at, (Pt{grafMapX(1.5), (grafMapY(0) + grafMapY(6)) / 2}));
  EXPECT_EQ(l.back().v, 3);
  build(0, {{6}, {6}});
  g.series[0].labelKind = 0x31;
  ASSERT_EQ(run(), 1);
  for (const Label& x : labels(rec)) EXPECT_FALSE(x.h == 2 && std::atof(x.text.c_str()) == 6);
}

TEST_F(Comb, AShareLabelTakesTheMaximumOfItsValueAxis) {
  const struct {
    int axisIndex;
    const char* want;
  } cases[] = {{1, "25%"}, {2, "50%"}, {0, "25%"}};  // axis 2 runs to 20, axis 3 to 10
  for (const auto& c : cases) {
    SCOPED_TRACE(c.axisIndex);
    build(0, {{5, 10}});
    g.series[0].axisIndex = static_cast<uint8_t>(c.axisIndex);
    g.series[1].axisIndex = 2;
    g.series[0].labelKind = 0x42;
    g.axes[GRAF_AXIS_Y].manualScale = 1;
    g.axes[GRAF_AXIS_Y].minValue = 0;
    g.axes[GRAF_AXIS_Y].maxValue = 20;
    g.axes[GRAF_AXIS_Y].majorCount = 4;
    g.axes[GRAF_AXIS_Y].minorCount = 1;
    g.axes[GRAF_AXIS_Y2].minorCount = 1;
    g.axes[GRAF_AXIS_Y2].manualScale = 1;
    g.axes[GRAF_AXIS_Y2].minValue = 0;
    g.axes[GRAF_AXIS_Y2].maxValue = 10;
    g.axes[GRAF_AXIS_Y2].majorCount = 5;
    ASSERT_EQ(run(), 1);
    bool found = false;
    for (const Label& x : labels(rec)) found |= x.text == c.want;
    EXPECT_TRUE(found);
  }
}

TEST_F(Comb, ACancelStopsThePassesAfterTheFirstSeriesButAxisLinesStay) {
  build(0, {{10, 20, 30}, {40, 50, 60}});
  for (int s = 0; s < 3; ++s) g.series[s].labelKind = 0x41;
  ASSERT_EQ(grafLayout(&g), 1);
  rec.clear();
  cgiLive.cgiCheckBreak = latePoll;
  gPolls = 0;
  gQuiet = 1 << 30;
  ASSERT_EQ(grafDraw(&g), 1);
  int beforeData = gPolls - 6;  // the axes' own polls; then three series twice
  // Escape pressed as the first pass starts: its first series is drawn.
  ASSERT_EQ(grafLayout(&g), 1);
  rec.clear();
  gPolls = 0;
  gQuiet = beforeData + 1;
  ASSERT_EQ(grafDraw(&g), 1);
  std::vector<Box> b = boxes(rec);
  ASSERT_EQ(b.size(), 2u);  // the last series, both categories
  EXPECT_EQ(b[0].y1, grafMapY(30));
  for (const Label& x : labels(rec)) {
    double v = std::atof(x.text.c_str());
    EXPECT_FALSE(x.h == 2 && (v == 10 || v == 40 || v == 20 || v == 50)) << x.text;  // the series not drawn
  }
  // The axis lines come after the bars.
  bool lineAfter = false;
  size_t lastRect = 0;
  for (size_t i = 0; i < rec.calls.size(); ++i)
    if (rec.calls[i].slot == REC_RECTANGLE) lastRect = i;
  for (size_t i = lastRect; i < rec.calls.size(); ++i) lineAfter |= rec.calls[i].slot == REC_POLYLINE;
  EXPECT_TRUE(lineAfter);
}
}  // namespace comb_test
