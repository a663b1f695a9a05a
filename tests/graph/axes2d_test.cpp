// The two-dimensional axes through a stand-in chart module of type 0 and the
// recording CGI table: the room they claim, the fitting of tick counts to
// it, turned labels, the ends of a bottom axis, ticks, labels, the zero line,
// and the too-small plot area.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cgirec_support.h"
#include "chart2d_support.h"
#include "core/mem.h"
#include "graph/label.h"
#include "graph_support.h"
#include "tests/ss/ss_support.h"

namespace axes2d_test {
using Args = std::vector<long long>;

// A two-point polyline.
struct Seg {
  int x0, y0, x1, y1;
};

class Axes2d : public SsTest {
 protected:
  void SetUp() override {
    SsTest::SetUp();
    grafDriverReset();
    rec.answer[7] = 0;  // no break pending
  }
  void TearDown() override {
    memFree(&g.series);
    SsTest::TearDown();
  }
  // A record over out with the data given, laid out through the engine.
  int layout(int w, int h, const std::vector<std::vector<double>>& rows) {
    chart2dTestRecord(&g, 0, 0, w, h);
    chart2dTestData(&g, rows);
    return grafLayout(&g);
  }
  // The data as one series of n points, with categories from a list.
  int layoutWithNames(int w, int h, const GrafTestList& names, const std::vector<double>& values) {
    chart2dTestRecord(&g, 0, 0, w, h);
    std::vector<std::vector<double>> rows;
    for (double v : values) rows.push_back({v});
    chart2dTestData(&g, rows);
    chart2dTestColumns(&g);
    g.categories = names.range();
    return grafLayout(&g);
  }
  std::vector<Seg> segments() const {
    std::vector<Seg> out;
    for (const CgiCall& c : rec.of(REC_POLYLINE))
      if (c.args.size() == 5 && c.args[0] == 2)
        out.push_back(Seg{static_cast<int>(c.args[1]), static_cast<int>(c.args[2]), static_cast<int>(c.args[3]),
                          static_cast<int>(c.args[4])});
    return out;
  }
  int widthsOf(const std::string& text) const {
    int n = 0;
    for (const CgiCall& c : rec.of(REC_WIDTH)) n += c.text == text;
    return n;
  }
  CgiRecorder rec;
  Chart2dModuleScope module;
  GraphRec g{};
};

TEST_F(Axes2d, ValueAxesShowTicksOnValuesAndCategoriesCountFromTheData) {
  chart2dTest.categoryShown = 2;
  ASSERT_EQ(layout(8000, 6000, {{1, 5}, {2, 6}, {3, 7}, {4, 97}}), 1);
  const GrafAxis& x = g.axes[GRAF_AXIS_X];
  const GrafAxis& y = g.axes[GRAF_AXIS_Y];
  EXPECT_EQ(x.shown, 2);
  EXPECT_EQ(x.majorCount, 4);
  EXPECT_EQ(x.minorCount, 1);
  EXPECT_EQ(y.shown, 1);
  EXPECT_EQ(y.minValue, 0);
  EXPECT_EQ(y.maxValue, 100);
  EXPECT_EQ(g.tooSmall, 0);
  // Labels claimed room left of and below the data area.
  EXPECT_GT(g.dataRect.left, g.innerRect.left);
  EXPECT_GT(g.dataRect.bottom, g.innerRect.bottom);

  // A value axis given `shown` 2 gets 1.
  memFree(&g.series);
  chart2dTest.categoryShown = 1;
  chart2dTestRecord(&g, 0, 0, 8000, 6000);
  chart2dTestData(&g, {{1}, {2}});
  GrafModuleFn inner = grafModules[GRAF_FAM_2D];
  static GrafModuleFn sInner;
  sInner = inner;
  grafModules[GRAF_FAM_2D] = [](int op, GraphRec* r) {
    if (op == GRAF_OP_LAYOUT) {
      r->axes[GRAF_AXIS_Y].shown = 2;
      r->axes[GRAF_AXIS_Y].axisKind = GRAF_AXIS_VALUE;
      r->axes[GRAF_AXIS_Y].minValue = 0;
      r->axes[GRAF_AXIS_Y].maxValue = 10;
      return grafAxes2d(GRAF_AXES_LAYOUT, r);
    }
    return sInner(op, r);
  };
  ASSERT_EQ(grafLayout(&g), 1);
  grafModules[GRAF_FAM_2D] = inner;
  EXPECT_EQ(g.axes[GRAF_AXIS_Y].shown, 1);
}

TEST_F(Axes2d, AHorizontalValueAxisAsksForFewerIntervalsUntilItsLabelsFit) {
  g.type = 14;
  g.baseStyle = GrafTextStyle{0, 0, 0, 1, 10, 1};  // labels 200 high
  g.dataRect = gr(0, 0, 4000, 3000);
  GrafAxis& a = g.axes[GRAF_AXIS_Y];
  a.shown = 1;
  a.axisKind = GRAF_AXIS_VALUE;
  a.position = 2;
  a.labelMode = 2;
  a.minValue = 0;
  a.maxValue = 60;
  rec.width = [](const std::string&) { return 1500; };
  int room = grafAxisFit(&g, GRAF_AXIS_Y);
  // 5 wanted (4000 / 800) gives 0..60 by 20; so do 4 and 3; 2 gives 0..100 by
  // 50, whose two labels fit.
  EXPECT_EQ(widthsOf("10"), 0);
  EXPECT_EQ(widthsOf("20"), 3);
  EXPECT_EQ(a.majorCount, 2);
  EXPECT_EQ(a.maxValue, 100);
  EXPECT_EQ(a.labelSize, 200);
  EXPECT_EQ(room, 100 + 200);
  EXPECT_EQ(a.labelMode, 2);

  // Under four label heights the module's range and count stay.
  g.dataRect = gr(0, 0, 700, 3000);
  a.minValue = 3, a.maxValue = 97, a.majorCount = 7;
  grafAxisFit(&g, GRAF_AXIS_Y);
  EXPECT_EQ(a.minValue, 3);
  EXPECT_EQ(a.maxValue, 97);
  EXPECT_EQ(a.majorCount, 7);
}

TEST_F(Axes2d, AVerticalValueAxisWantsOneIntervalPerTwoLabelHeights) {
  g.type = 14;
  g.baseStyle = GrafTextStyle{0, 0, 0, 1, 10, 1};
  g.dataRect = gr(0, 0, 4000, 3000);  // 3000 / 400: 7 wanted
  const struct {
    double max;
    int count;
  } cases[] = {{7, 7}, {8, 4}};  // 7 fits 0..7 by 1; 0..8 needs step 2
  for (const auto& c : cases) {
    GrafAxis& a = g.axes[GRAF_AXIS_Y];
    a = GrafAxis{};
    a.shown = 1, a.axisKind = GRAF_AXIS_VALUE, a.position = 0, a.labelMode = 2;
    a.minValue = 0, a.maxValue = c.max;
    grafAxisFit(&g, GRAF_AXIS_Y);
    EXPECT_EQ(a.majorCount, c.count) << c.max;
  }
}

TEST_F(Axes2d, CategoryLabelsThatDoNotFitTurnAndTheValueAxisIsFittedAgain) {
  chart2dTest.categoryShown = 2;
  GrafTestList names({"Category 1", "Category 2", "Category 3", "Category 4"});
  ASSERT_EQ(layoutWithNames(4000, 4000, names, {0, 3, 7, 5}), 1);
  const GrafAxis& x = g.axes[GRAF_AXIS_X];
  const GrafAxis& y = g.axes[GRAF_AXIS_Y];
  EXPECT_EQ(x.labelMode, 3);
  // Turned labels stand 1000 high (+ 120 pitch); the value axis, fitted
  // first to 3640 units (7 wanted: 0..7 by 1), is fitted again to 2880 (6).
  EXPECT_EQ(g.dataRect.bottom, 1120);
  EXPECT_EQ(y.majorCount, 4);
  EXPECT_EQ(y.maxValue, 8);

  rec.clear();
  grafDraw(&g);
  int turned = 0;
  for (const CgiCall& c : rec.of(REC_TEXT)) turned += c.text.rfind("Category", 0) == 0;
  EXPECT_EQ(turned, 4);
  EXPECT_GE(rec.count(REC_ORIENT), 8);  // turned and back for each
}

TEST_F(Axes2d, TheEndLabelsOfABottomAxisStayInsideThePlot) {
  GrafTestList names({"Category 1", "Category 2", "Category 3", "Category 4"});
  ASSERT_EQ(layoutWithNames(12000, 4000, names, {1, 2, 3, 4}), 1);
  EXPECT_EQ(g.axes[GRAF_AXIS_X].labelMode, 2);
  EXPECT_GE(g.dataRect.left - g.innerRect.left, 500);
  EXPECT_EQ(g.innerRect.right - g.dataRect.right, 500);
  rec.clear();
  grafDraw(&g);
  for (const CgiCall& c : rec.of(REC_TEXT)) {
    if (c.text.rfind("Category", 0) != 0) continue;
    EXPECT_GE(c.args[0] - 500, g.innerRect.left) << c.text;
    EXPECT_LE(c.args[0] + 500, g.innerRect.right) << c.text;
  }
}

TEST_F(Axes2d, CategoriesBetweenTicksHaveTheirLabelsInTheMiddles) {
  chart2dTest.categoryShown = 2;
  ASSERT_EQ(layout(8000, 6000, {{1}, {2}, {3}, {4}}), 1);
  rec.clear();
  ASSERT_EQ(grafDraw(&g), 1);
  const GraphRect& d = g.dataRect;
  std::vector<int> ticks;
  for (const Seg& s : segments())
    if (s.x0 == s.x1 && s.y0 == d.bottom - 50 && s.y1 == d.bottom + 50) ticks.push_back(s.x0);
  int w = d.right - d.left;
  ASSERT_EQ(ticks.size(), 5u);
  for (int k = 0; k <= 4; ++k) EXPECT_EQ(ticks[k], d.left + (k * w + 2) / 4) << k;
  std::vector<int> labels;
  for (const CgiCall& c : rec.of(REC_TEXT))
    if (c.args[1] < d.bottom) labels.push_back(static_cast<int>(c.args[0]));
  ASSERT_EQ(labels.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(labels[k], d.left + (2 * k + 1) * w / 8.0, 1) << k;
}

TEST_F(Axes2d, TickShapesByStyle) {
  const struct {
    int style, majorFrom, majorTo, minorFrom, minorTo;
  } cases[] = {{1, 0, 100, 0, 50}, {2, -50, 50, -25, 25}, {3, -100, 0, -50, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    memFree(&g.series);
    chart2dTestRecord(&g, 0, 0, 8000, 6000);
    chart2dTestData(&g, {{0}, {10}});
    for (GrafAxis& a : g.axes) a.tickStyle = static_cast<uint8_t>(c.style);
    ASSERT_EQ(grafLayout(&g), 1);
    rec.clear();
    grafDraw(&g);
    int left = g.dataRect.left, majors = 0, minors = 0;
    for (const Seg& s : segments()) {
      if (s.y0 != s.y1) continue;
      if (s.x0 == left + c.majorFrom && s.x1 == left + c.majorTo) ++majors;
      if (s.x0 == left + c.minorFrom && s.x1 == left + c.minorTo) ++minors;
    }
    const GrafAxis& y = g.axes[GRAF_AXIS_Y];
    EXPECT_EQ(majors, y.majorCount + 1);
    EXPECT_EQ(minors, y.majorCount * (y.minorCount - 1));
  }
}

TEST_F(Axes2d, AScaleAcrossZeroDrawsTheZeroLineAndWallsCloseTheOtherSides) {
  const struct {
    double min, max;
    int zeroLines;
  } cases[] = {{-20, 80, 1}, {0, 80, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.min);
    memFree(&g.series);
    chart2dTest.fixedRange = true;
    chart2dTest.min = c.min, chart2dTest.max = c.max;
    chart2dTestRecord(&g, 0, 0, 8000, 6000);
    chart2dTestData(&g, {{1}, {2}});
    g.wallLine = GrafLineSpec{0x01FF0000, 0, 10};
    g.wallFill = GrafFillSpec{0x0100FF00, 0};
    ASSERT_EQ(grafLayout(&g), 1);
    rec.clear();
    grafDraw(&g);
    const GraphRect& d = g.dataRect;
    int across = 0, sides = 0;
    for (const Seg& s : segments()) {
      if (s.y0 == s.y1 && s.x0 == d.left && s.x1 == d.right && s.y0 != d.bottom && s.y0 != d.top) ++across;
      bool right = s.x0 == d.right && s.x1 == d.right && s.y0 == d.bottom && s.y1 == d.top;
      bool top = s.y0 == d.top && s.y1 == d.top && s.x0 == d.left && s.x1 == d.right;
      sides += right || top;
    }
    EXPECT_EQ(across, c.zeroLines);
    EXPECT_EQ(sides, 2);  // the wall line where no axis is
    // The data area is filled before the data and clipped while it is drawn.
    bool filled = false;
    for (const CgiCall& r : rec.of(REC_RECTANGLE))
      filled |= r.args == Args{d.left, d.bottom, d.right, d.top};
    EXPECT_TRUE(filled);
    auto clips = rec.of(REC_CLIP);
    ASSERT_GE(clips.size(), 2u);
    EXPECT_EQ(clips[clips.size() - 2].args, (Args{d.left, d.bottom, d.right, d.top}));
  }
}

TEST_F(Axes2d, ATooSmallAreaDrawsNoAxesAndGivesTheRangesBack) {
  ASSERT_EQ(layout(700, 6000, {{3}, {97}}), 1);
  EXPECT_EQ(g.tooSmall, 1);
  EXPECT_EQ(g.dataRect.left, g.outputRect.left);
  EXPECT_EQ(g.dataRect.right, g.outputRect.right);
  rec.clear();
  grafDraw(&g);
  EXPECT_EQ(rec.count(REC_TEXT), 0);
  EXPECT_EQ(segments().size(), 1u);  // the data alone

  // Room enough for the plot but not for the axes: the data's ranges return.
  memFree(&g.series);
  ASSERT_EQ(layout(1100, 6000, {{3}, {97}}), 1);
  EXPECT_EQ(g.tooSmall, 1);
  EXPECT_EQ(g.axes[GRAF_AXIS_Y].minValue, 3);
  EXPECT_EQ(g.axes[GRAF_AXIS_Y].maxValue, 97);
  EXPECT_EQ(g.dataRect.right - g.dataRect.left, 1100);
}

TEST_F(Axes2d, AnAxisTitleClaimsItsSide) {
  GrafTestList title({"Values"});
  chart2dTestRecord(&g, 0, 0, 8000, 6000);
  chart2dTestData(&g, {{1}, {2}});
  g.gap = 40;
  g.axes[GRAF_AXIS_Y].title.text = title.range();
  ASSERT_EQ(grafLayout(&g), 1);
  // 600 wide with a margin of 20 on each side, and the gap.
  EXPECT_GE(g.dataRect.left, 640 + 40);
  rec.clear();
  grafDraw(&g);
  bool drawn = false;
  for (const CgiCall& c : rec.of(REC_TEXT)) drawn |= c.text == "Values";
  EXPECT_TRUE(drawn);
  EXPECT_EQ(g.axes[GRAF_AXIS_Y].title.placed.left, g.innerRect.left);
}

TEST_F(Axes2d, ABadFixedScaleStopsTheGraph) {
  chart2dTest.fixedRange = true;
  chart2dTest.min = chart2dTest.max = 5;
  chart2dTestRecord(&g, 0, 0, 8000, 6000);
  chart2dTestData(&g, {{1}, {2}});
  g.axes[GRAF_AXIS_Y].manualScale = 1;
  g.axes[GRAF_AXIS_Y].majorCount = 5;
  g.axes[GRAF_AXIS_Y].minorCount = 1;
  EXPECT_EQ(grafLayout(&g), 0);
  EXPECT_EQ(g.error, 35116);
  rec.clear();
  EXPECT_EQ(grafDraw(&g), 0);
  EXPECT_TRUE(rec.calls.empty());
}
}  // namespace axes2d_test

namespace axes2d_test {
TEST_F(Axes2d, AnInterruptionStopsTheTicks) {
  ASSERT_EQ(layout(8000, 6000, {{1}, {2}, {3}}), 1);
  rec.answer[7] = 1;  // the break was taken
  rec.clear();
  grafDraw(&g);
  EXPECT_EQ(rec.count(REC_TEXT), 0);
  // The clip is still set and taken back around the data.
  EXPECT_EQ(rec.count(REC_CLIP), 2);
}
}  // namespace axes2d_test
