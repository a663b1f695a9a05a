// XY line and scatter charts and high-low-close charts through the engine
// and the recording CGI table: automatic marker shapes, runs broken by a
// missing value, the secondary axis, painting order, unsorted X values; the
// grid of high-low plots, their titles, the close tick and exchanged pairs,
// shared or own scales, and cancelled draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chart2d_support.h"
#include "chartrec_support.h"
#include "core/mem.h"
#include "graph/axes.h"
#include "graph/engine.h"
#include "graph/label.h"
#include "graph_support.h"
#include "tests/ss/ss_support.h"

namespace xyhilo_test {
using namespace chartrec;
const double M = NAN;

class XyHilo : public SsTest {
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
  // A chart whose series s takes columns (ranges[s][0], [1], [2]) of the
  // block; -1 leaves a range empty.
  void build(int type, const std::vector<std::vector<double>>& rows, const std::vector<std::vector<int>>& ranges) {
    memFree(&g.series);
    chart2dTestRecord(&g, 0, 0, 8000, 6000);
    g.type = static_cast<int16_t>(type);
    sheetBlock(&g, rows);
    int n = static_cast<int>(rows.size());
    ASSERT_EQ(grafSeriesReserve(&g, static_cast<int>(ranges.size())), 1);
    for (size_t s = 0; s < ranges.size(); ++s) {
      GraphSeriesAttr& a = g.series[s];
      GrafRange* r[3] = {&a.range1, &a.range2, &a.range3};
      for (int k = 0; k < 3; ++k) *r[k] = k < static_cast<int>(ranges[s].size()) && ranges[s][k] >= 0
                                             ? column(ranges[s][k], n)
                                             : GrafRange{};
      a.line = colourWord(0, 0, 0, 1);
      a.lineWidth = 10;
      a.marker = 0;
      a.markerWidth = 10;
      a.markerSize = 100;
    }
    g.seriesCount = static_cast<int16_t>(ranges.size());
    g.pointCount = static_cast<int16_t>(n);
  }
  int run() {
    if (!grafLayout(&g)) return 0;
    rec.clear();
    return grafDraw(&g);
  }
  CgiRecorder rec;
  GraphRec g;
};

TEST(XyMarkers, SeriesWithoutAShapeTakeOneOfTheElevenDrawable) {
  const int want[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 2, 3, 4, 1};
  for (int s = 0; s < 16; ++s) EXPECT_EQ(grafAutoMarker(0x123456, s), 0x123456u | uint32_t(want[s]) << 24) << s;
  EXPECT_EQ(grafAutoMarker(0x07000000, 3), 0x07000000u);  // a shape of its own stays
}

TEST_F(XyHilo, AScatterMarksEverySeriesAndPaintsSeriesZeroLast) {
  build(GRAF_TYPE_XY, {{1, 5, 2, 7}, {2, 6, 3, 8}}, {{0, 1}, {2, 3}});
  ASSERT_EQ(run(), 1);
  EXPECT_TRUE(figures(rec).empty());  // no lines
  // Series 1 (shape 2, a cross of diagonals) first, then series 0 (shape 1,
  // upright): the last marker strokes are upright.
  std::vector<Seg> all = segments(rec);
  int x = grafMapX(2), y = grafMapY(6);
  size_t upright = all.size(), diagonal = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].a == (Pt{x, y - 50}) && all[i].b == (Pt{x, y + 50})) upright = i;
    if (all[i].a.x != all[i].b.x && all[i].a.y != all[i].b.y && diagonal == all.size()) diagonal = i;
  }
  ASSERT_LT(upright, all.size());
  ASSERT_LT(diagonal, all.size());
  EXPECT_LT(diagonal, upright);
  EXPECT_EQ(g.axes[GRAF_AXIS_X].axisKind, GRAF_AXIS_VALUE);
  EXPECT_EQ(g.axes[GRAF_AXIS_X].position, 2);
  EXPECT_EQ(g.axes[GRAF_AXIS_Y2].shown, 0);  // no series on the secondary axis
}

TEST_F(XyHilo, AnXyLineBreaksAtAMissingValueAndKeepsStoredOrder) {
  build(GRAF_TYPE_XY_LINE, {{3, 1}, {1, 2}, {2, M}, {4, 4}, {5, M}}, {{0, 1}});
  g.series[0].marker = colourWord(0, 0, 0, 3);  // squares
  ASSERT_EQ(run(), 1);
  std::vector<Figure> f = figures(rec);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].points.front(), (Pt{grafMapX(3), grafMapY(1)}));  // X 3, then back to 1
  EXPECT_EQ(f[0].points.back(), (Pt{grafMapX(1), grafMapY(2)}));
  for (const Pt& p : f[1].points) EXPECT_EQ(p, (Pt{grafMapX(4), grafMapY(4)}));  // the lone point
  EXPECT_EQ(boxes(rec).size(), 3u);  // and every present point is marked
}

TEST_F(XyHilo, SeriesOffThePrimaryAxisAreScaledOnTheRight) {
  build(GRAF_TYPE_XY_LINE, {{1, 10, 1000}, {2, 20, 3000}}, {{0, 1}, {0, 2}});
  g.series[1].axisIndex = 2;
  ASSERT_EQ(run(), 1);
  const GrafAxis& y2 = g.axes[GRAF_AXIS_Y2];
  EXPECT_EQ(y2.shown, 1);
  EXPECT_EQ(y2.position, 1);
  EXPECT_GE(y2.maxValue, 3000);
  EXPECT_LE(g.axes[GRAF_AXIS_Y].maxValue, 100);
  std::vector<Figure> f = figures(rec);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].points.back(), (Pt{grafMapX(2), grafMapY2(3000)}));  // series 1 first
  EXPECT_EQ(f[1].points.back(), (Pt{grafMapX(2), grafMapY(20)}));
}

TEST_F(XyHilo, ACancelledXyChartDrawsItsFirstSeriesAndItsAxisLines) {
  build(GRAF_TYPE_XY_LINE, {{1, 2, 3}, {2, 3, 4}}, {{0, 1}, {0, 2}});
  ASSERT_EQ(grafLayout(&g), 1);
  cgiLive.cgiCheckBreak = latePoll;
  gPolls = 0;
  gQuiet = 1 << 30;
  ASSERT_EQ(grafDraw(&g), 1);
  int before = gPolls - 2;
  ASSERT_EQ(grafLayout(&g), 1);
  rec.clear();
  gPolls = 0;
  gQuiet = before + 1;
  ASSERT_EQ(grafDraw(&g), 1);
  std::vector<Figure> f = figures(rec);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].points.back(), (Pt{grafMapX(2), grafMapY(4)}));  // the last series
  EXPECT_FALSE(segments(rec).empty());                           // the axis lines
}

// ---- high-low-close

TEST_F(XyHilo, OneHighLowSeriesFillsTheInnerRectangleWithoutATitle) {
  build(GRAF_TYPE_HLC, {{5, 1, 3}, {6, 2, 4}}, {{0, 1, 2}});
  g.seriesTitles = 1;
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(g.gridCols, 1);
  EXPECT_EQ(g.gridRows, 1);
  EXPECT_EQ(std::memcmp(&grafGridCellRect, &g.innerRect, sizeof g.innerRect), 0);
  EXPECT_GT(g.dataRect.left, g.innerRect.left);  // the axes took their room inside it
  for (const Label& l : labels(rec)) EXPECT_LE(l.at.y, g.dataRect.top) << l.text;  // no name above
}

TEST_F(XyHilo, FiveTitledPlotsTakeTheFittedGridWithTheLastRowCentred) {
  std::vector<std::vector<double>> rows = {{9, 1, 5}, {8, 2, 6}, {7, 3, 4}};
  build(GRAF_TYPE_HLC, rows, {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}});
  GrafTestList titles({"A", "", "", "B", "", "", "C", "", "", "D", "", "", "E", "", ""});
  g.seriesNames = titles.range();
  g.seriesTitles = 1;
  g.gap = 100;
  ASSERT_EQ(run(), 1);
  int16_t cols, rowsN;
  grafGridFit(g.innerRect.right - g.innerRect.left, g.innerRect.top - g.innerRect.bottom, 100,
              100 + g.seriesTitleHeight, 5, &cols, &rowsN);
  EXPECT_EQ(g.gridCols, cols);
  EXPECT_EQ(g.gridRows, rowsN);
  ASSERT_EQ(g.gridCols, 3);
  ASSERT_EQ(g.gridRows, 2);
  EXPECT_GT(g.seriesTitleHeight, 0);
  // Names 1 to 5 centred above their plots; the last row's two plots sit
  // half a cell in.
  std::vector<Label> names;
  for (const Label& l : labels(rec))
    if (l.h == 2 && l.v == 4) names.push_back(l);
  ASSERT_EQ(names.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(names[i].text, std::string(1, static_cast<char>('A' + i)));
    grafGridCell(&g, i);
    EXPECT_EQ(names[i].at.x, (g.dataRect.left + g.dataRect.right) / 2) << i;
    EXPECT_EQ(names[i].at.y, g.dataRect.top + g.gap) << i;
  }
  grafGridCell(&g, 0);
  int cellW = grafGridCellRect.right - grafGridCellRect.left + g.gap;
  grafGridCell(&g, 3);
  EXPECT_EQ(grafGridCellRect.left, g.innerRect.left + cellW / 2);
  // Every plot's frame has the same margins.
  grafGridCell(&g, 0);
  GraphRect d0 = g.dataRect;
  grafGridCell(&g, 4);
  EXPECT_EQ(d0.top - d0.bottom, g.dataRect.top - g.dataRect.bottom);
  EXPECT_EQ(d0.right - d0.left, g.dataRect.right - g.dataRect.left);
}

TEST_F(XyHilo, HighLowLinesReachTheCloseAndPairsAreOrdered) {
  // high, low, close: a close above the high; a low stored above the high;
  // no close.
  build(GRAF_TYPE_HLC, {{5, 1, 7}, {1, 5, 3}, {6, 2, M}}, {{0, 1, 2}});
  g.barWidth = 100;
  for (GrafAxis& a : g.axes) a.labelMode = 0;  // no ticks among the data
  ASSERT_EQ(run(), 1);
  std::vector<Seg> s = segments(rec);
  ASSERT_EQ(s.size(), 5u);
  int t = grafMapX(1) - grafMapX(0);
  EXPECT_EQ(s[0].a, (Pt{grafMapX(0), grafMapY(7)}));  // the close tick, one category long
  EXPECT_EQ(s[0].b, (Pt{grafMapX(0) + t, grafMapY(7)}));
  EXPECT_EQ(s[1].a, (Pt{grafMapX(0), grafMapY(7)}));  // up to the close
  EXPECT_EQ(s[1].b, (Pt{grafMapX(0), grafMapY(1)}));
  EXPECT_EQ(s[3].a, (Pt{grafMapX(1), grafMapY(5)}));  // the exchanged pair
  EXPECT_EQ(s[3].b, (Pt{grafMapX(1), grafMapY(1)}));
  EXPECT_EQ(s[4].a, (Pt{grafMapX(2), grafMapY(6)}));  // no close, no tick
  // The category axis runs from -1 to the point count.
  EXPECT_EQ(grafMapX(-1), g.dataRect.left);
  EXPECT_EQ(grafMapX(3), g.dataRect.right);
}

TEST_F(XyHilo, EachPlotHasItsOwnScaleUnlessTheScaleIsFixed) {
  double hi = 0, lo = 0;
  const std::vector<std::vector<double>> rows = {{5, 1, 3, 500, 100, 300}, {6, 2, 4, 600, 200, 400}};
  build(GRAF_TYPE_HLC, rows, {{0, 1, 2}, {3, 4, 5}});
  grafHiloRange(&g.series[1], 2, &hi, &lo);
  EXPECT_EQ(hi, 600);
  EXPECT_EQ(lo, 100);
  // The tallest line of each plot spans about its plot's height.
  auto spans = [&]() {
    std::vector<long long> out;
    for (const Seg& s : segments(rec))
      if (s.a.x == s.b.x && s.a.y != s.b.y) out.push_back(std::llabs(s.a.y - s.b.y));
    return out;
  };
  for (GrafAxis& a : g.axes) a.labelMode = 0;
  ASSERT_EQ(run(), 1);
  std::vector<long long> own = spans();
  ASSERT_EQ(own.size(), 4u);
  EXPECT_GT(own[1], own[3] / 2);  // the small series fills its plot too
  build(GRAF_TYPE_HLC, rows, {{0, 1, 2}, {3, 4, 5}});
  for (GrafAxis& a : g.axes) a.labelMode = 0;
  GrafAxis& y = g.axes[GRAF_AXIS_Y];
  y.manualScale = 1, y.minValue = 0, y.maxValue = 1000, y.majorCount = 5, y.minorCount = 1;
  ASSERT_EQ(run(), 1);
  std::vector<long long> fixed = spans();
  ASSERT_EQ(fixed.size(), 4u);
  EXPECT_LT(fixed[1] * 20, fixed[3]);  // 4 of 1000 beside 400 of 1000
  EXPECT_EQ(y.maxValue, 1000);
}

TEST_F(XyHilo, ACancelledHighLowChartDrawsItsFirstPlot) {
  build(GRAF_TYPE_HLC, {{5, 1, 3}, {6, 2, 4}}, {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}});
  ASSERT_EQ(grafLayout(&g), 1);
  rec.clear();
  cgiLive.cgiCheckBreak = latePoll;
  gPolls = 0;
  gQuiet = 1;  // the first series' poll answers 0, the next 1
  ASSERT_EQ(grafDraw(&g), 1);
  std::vector<Seg> v;
  for (const Seg& s : segments(rec))
    if (s.a.x == s.b.x && s.a.x == grafMapX(0)) v.push_back(s);
  EXPECT_FALSE(v.empty());
  EXPECT_EQ(rec.count(REC_GROUP_BEGIN), rec.count(REC_GROUP_END));
  grafGridCell(&g, 1);
  GraphRect second = g.dataRect;
  for (const Seg& s : segments(rec)) EXPECT_FALSE(s.a.x > second.left && s.a.x < second.right && s.a.y > second.bottom && s.a.y < second.top);
}
}  // namespace xyhilo_test
