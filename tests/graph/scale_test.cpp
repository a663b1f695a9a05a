// Autoscaling, the value-to-plot maps and the grid of small plots: every
// scaling rule over a table of cases and, for linear scales, the properties
// tidy axis scales have (they hold the data, step through 1, 2 or 5 times a
// power of ten, start and end on a step, and take the smallest such step
// that fits the intervals wanted); maps with their repairs, rounding and
// clamping; and the grid's choice and cells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "graph/axes.h"
#include "graph_support.h"

namespace scale_test {
struct ScaleCase {
  const char* name;
  int type, scaleKind, manual;
  double base, min, max;
  int major, minor;
  double outMin, outMax;
  int outMajor, outMinor, decimals, error;
};

GrafAxis axisOf(const ScaleCase& c) {
  GrafAxis a{};
  a.scaleKind = static_cast<uint8_t>(c.scaleKind);
  a.manualScale = static_cast<uint8_t>(c.manual);
  a.logBase = c.base;
  a.minValue = c.min;
  a.maxValue = c.max;
  a.majorCount = static_cast<int16_t>(c.major);
  a.minorCount = static_cast<int16_t>(c.minor);
  a.labelDecimals = -1;
  return a;
}

TEST(GrafAutoScale, EveryRuleOverItsCases) {
  const ScaleCase cases[] = {
      {"0..0", 0, 0, 0, 10, 0, 0, 5, 1, 0, 1, 5, 5, 1, 0},
      {"bar 5..5", 0, 0, 0, 10, 5, 5, 5, 1, 0, 5, 5, 5, 0, 0},
      {"bar -3..-3", 0, 0, 0, 10, -3, -3, 5, 1, -3, 0, 3, 5, 0, 0},
      {"bar 12..17", 0, 0, 0, 10, 12, 17, 5, 1, 0, 20, 4, 5, 0, 0},
      {"xy 12..17", 14, 0, 0, 10, 12, 17, 5, 1, 12, 17, 5, 5, 0, 0},
      {"xy 17..12 swapped", 14, 0, 0, 10, 17, 12, 5, 1, 12, 17, 5, 5, 0, 0},
      {"0..97", 0, 0, 0, 10, 0, 97, 5, 1, 0, 100, 5, 5, 0, 0},
      {"0..100", 0, 0, 0, 10, 0, 100, 5, 1, 0, 100, 5, 5, 0, 0},
      {"0..0.37 in 4", 0, 0, 0, 10, 0, 0.37, 4, 1, 0, 0.4, 4, 5, 1, 0},
      {"bar -7..93", 0, 0, 0, 10, -7, 93, 5, 1, -50, 100, 3, 5, 0, 0},
      {"1 wanted over -5..5", 14, 0, 0, 10, -5, 5, 1, 1, -5, 5, 2, 5, 0, 0},
      {"even 20 does not fit", 14, 0, 0, 10, 1.9, 2.1, 1, 1, 0, 4, 2, 5, 0, 0},
      {"wanted 0 taken as 1", 14, 0, 0, 10, 10, 30, 0, 0, 0, 50, 1, 5, 0, 0},
      {"log 3..4000", 14, 2, 0, 10, 3, 4000, 5, 1, 1, 10000, 4, 9, 0, 0},
      {"log 0.02..0.5", 14, 2, 0, 10, 0.02, 0.5, 5, 1, 0.01, 1, 2, 9, 2, 0},
      {"log base 2", 14, 2, 0, 2, 3, 20, 5, 1, 2, 32, 4, 2, 0, 0},
      {"log base 3", 14, 2, 0, 3, 1, 100, 5, 1, 1, 243, 5, 2, 5, 0},
      {"log on a bar chart keeps its start", 0, 2, 0, 10, 30, 400, 5, 1, 10, 1000, 2, 9, 0, 0},
      {"log 7..7", 14, 2, 0, 10, 7, 7, 5, 1, 0.1, 10, 2, 9, 1, 0},
      {"log 1000..1e6", 14, 2, 0, 10, 1000, 1e6, 5, 1, 100, 1e6, 4, 9, 0, 0},
      {"manual 5..5", 0, 0, 1, 10, 5, 5, 5, 1, 5, 5, 5, 1, -1, 35116},
      {"manual 0 intervals", 0, 0, 1, 10, 0, 10, 0, 1, 0, 10, 0, 1, -1, 35117},
      {"manual log 0..0", 14, 2, 1, 10, 0, 0, 5, 1, 0, 0, 5, 1, -1, 35118},
      {"manual kept on a bar chart", 0, 0, 1, 10, 12, 17, 5, 2, 12, 17, 5, 2, -1, 0},
      {"base 1", 14, 2, 0, 1, 1, 10, 5, 1, 1, 10, 5, 1, -1, 35119},
      {"log from 0", 14, 2, 0, 10, 0, 100, 5, 1, 0, 100, 5, 1, -1, 35118},
      {"percent 7 wanted", 14, 1, 0, 10, 0, 250, 7, 1, 0, 250, 5, 5, -1, 0},
      {"percent 12 wanted", 14, 1, 0, 10, 0, 250, 12, 1, 0, 250, 10, 5, -1, 0},
      {"percent 3 wanted", 14, 1, 0, 10, 0, 250, 3, 1, 0, 250, 2, 5, -1, 0},
      {"percent below 0", 14, 1, 0, 10, -5, 50, 7, 3, -5, 50, 7, 3, -1, 35120},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    GraphRec g{};
    g.type = static_cast<int16_t>(c.type);
    GrafAxis a = axisOf(c);
    grafAutoScale(&g, &a);
    EXPECT_EQ(g.error, c.error);
    EXPECT_NEAR(a.minValue, c.outMin, 1e-12);
    EXPECT_NEAR(a.maxValue, c.outMax, 1e-12);
    EXPECT_EQ(a.majorCount, c.outMajor);
    EXPECT_EQ(a.minorCount, c.outMinor);
    EXPECT_EQ(a.labelDecimals, c.decimals);
  }
}

// The tidy steps: 1, 2 or 5 times a power of ten, in order.
double niceStepAtOrAbove(double x) {
  double p = std::pow(10.0, std::floor(std::log10(x)) - 1);
  for (;;) {
    for (int k : {1, 2, 5}) {
      double s = k * p;
      if (s >= x * (1 - 1e-9)) return s;
    }
    p *= 10;
  }
}
double nextNiceStep(double s) { return niceStepAtOrAbove(s * 1.01); }
int intervals(double lo, double hi, double step) {
  return static_cast<int>(std::ceil(hi / step - 1e-9) - std::floor(lo / step + 1e-9));
}

TEST(GrafAutoScale, LinearScalesAreTidyAndAsFineAsTheCountAllows) {
  // A fixed sequence of ranges: the same on every machine.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8 & 0xFFFF) / 65536.0;
  };
  for (int n = 0; n < 2000; ++n) {
    double mag = std::pow(10.0, std::floor(next() * 12) - 6);
    double lo = (next() * 2 - 1) * mag, hi = lo + next() * mag + mag * 1e-3;
    int wanted = 1 + static_cast<int>(next() * 10);
    GraphRec g{};
    g.type = 14;
    GrafAxis a{};
    a.minValue = lo, a.maxValue = hi, a.majorCount = static_cast<int16_t>(wanted), a.minorCount = 1;
    grafAutoScale(&g, &a);
    SCOPED_TRACE(testing::Message() << lo << ".." << hi << " in " << wanted);
    ASSERT_EQ(g.error, 0);
    ASSERT_GE(a.majorCount, 1);
    double step = (a.maxValue - a.minValue) / a.majorCount;
    // The scale holds the data.
    EXPECT_LE(a.minValue, lo + std::fabs(step) * 1e-6);
    EXPECT_GE(a.maxValue, hi - std::fabs(step) * 1e-6);
    // Its step is tidy and its ends lie on steps.
    double mant = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    EXPECT_TRUE(std::fabs(mant - 1) < 1e-6 || std::fabs(mant - 2) < 1e-6 || std::fabs(mant - 5) < 1e-6) << mant;
    EXPECT_NEAR(a.minValue / step, std::round(a.minValue / step), 1e-6);
    EXPECT_NEAR(a.maxValue / step, std::round(a.maxValue / step), 1e-6);
    // Not more intervals than wanted (a range across 0 wants at least 2),
    // unless even the coarsest step tried does not fit.
    int want = wanted == 1 && lo < 0 && hi > 0 ? 2 : wanted;
    if (a.majorCount > want) {
      EXPECT_GT(intervals(lo, hi, nextNiceStep(step)), 0);
      EXPECT_GE(step, (hi - lo) / want * 2 * (1 - 1e-9));
    }
    // No finer tidy step at or above the raw one would have fitted.
    double raw = (hi - lo) / want, finer = niceStepAtOrAbove(raw);
    for (double s = finer; s < step * (1 - 1e-9); s = nextNiceStep(s)) EXPECT_GT(intervals(lo, hi, s), want) << s;
    EXPECT_EQ(a.minorCount, 5);
    EXPECT_GE(a.labelDecimals, 0);
  }
}

// ---- maps

GrafAxis mapAxis(int kind, int position, double lo, double hi, int shown = 1) {
  GrafAxis a{};
  a.shown = static_cast<uint8_t>(shown);
  a.axisKind = static_cast<uint8_t>(kind);
  a.position = static_cast<uint8_t>(position);
  a.minValue = lo;
  a.maxValue = hi;
  a.logBase = 10.0;
  return a;
}

TEST(GrafMaps, ValuesLandRoundedAndHeld) {
  GraphRec g{};
  g.dataRect = gr(1000, 500, 1400, 900);
  GrafAxis logAxis = mapAxis(GRAF_AXIS_VALUE, 2, 1, 10000);
  logAxis.scaleKind = GRAF_SCALE_LOG;
  GrafScaleMap m{};
  grafScaleMapInit(&g, &logAxis, &m, 0);
  EXPECT_EQ(grafMapValue(&m, 100), 1200);
  EXPECT_EQ(grafMapValue(&m, 10000), 1400);
  EXPECT_EQ(grafMapValue(&m, 0), 1000);
  EXPECT_EQ(grafMapValue(&m, -5), 1000);

  // Linear, over 100 units from 0: one unit a value.
  g.dataRect = gr(0, 0, 100, 100);
  GrafAxis lin = mapAxis(GRAF_AXIS_VALUE, 0, 0, 100);
  grafScaleMapInit(&g, &lin, &m, 0);
  const struct {
    double value;
    int at;
  } cases[] = {{40000, 32767}, {-40000, -32768}, {-2.4, -1}, {2.5, 3}, {2.49, 2}, {-0.6, 0}, {50, 50}};
  for (const auto& c : cases) EXPECT_EQ(grafMapValue(&m, c.value), c.at) << c.value;

  // A vertical axis runs from the bottom, a horizontal one from the left.
  g.dataRect = gr(300, 200, 700, 1000);
  grafScaleMapInit(&g, &lin, &grafSlotY, 0);
  EXPECT_EQ(grafMapY(50), 600);
  GrafAxis across = mapAxis(GRAF_AXIS_VALUE, 3, 0, 100);
  grafScaleMapInit(&g, &across, &grafSlotX, 0);
  EXPECT_EQ(grafMapX(50), 500);
  // An axis not shown leaves the map alone.
  GrafAxis hidden = mapAxis(GRAF_AXIS_VALUE, 3, 0, 10, 0);
  grafScaleMapInit(&g, &hidden, &grafSlotX, 0);
  EXPECT_EQ(grafMapX(50), 500);
}

TEST(GrafMaps, EmptyRangesAreRepairedAndNoSpanLandsAtTheStart) {
  GraphRec g{};
  g.dataRect = gr(0, 0, 700, 700);
  GrafScaleMap m{};
  GrafAxis seven = mapAxis(GRAF_AXIS_VALUE, 0, 7, 7);
  grafScaleMapInit(&g, &seven, &m, 0);
  EXPECT_EQ(seven.minValue, 0);
  EXPECT_EQ(seven.maxValue, 7);
  EXPECT_EQ(grafMapValue(&m, 7), 700);
  GrafAxis negative = mapAxis(GRAF_AXIS_VALUE, 0, -3, -3);
  grafScaleMapInit(&g, &negative, &m, 0);
  EXPECT_EQ(negative.minValue, -3);
  EXPECT_EQ(negative.maxValue, 0);
  EXPECT_EQ(grafMapValue(&m, 0), 700);
  GrafAxis logged = mapAxis(GRAF_AXIS_VALUE, 0, 100, 100);
  logged.scaleKind = GRAF_SCALE_LOG;
  grafScaleMapInit(&g, &logged, &m, 0);
  EXPECT_EQ(logged.minValue, 10);
  // 0..0 stays empty: every value lands on the start.
  GrafAxis zero = mapAxis(GRAF_AXIS_VALUE, 0, 0, 0);
  grafScaleMapInit(&g, &zero, &m, 0);
  EXPECT_EQ(grafMapValue(&m, 0), 0);
  EXPECT_EQ(grafMapValue(&m, 5), 0);
  // One category with ticks on it has no span either.
  g.pointCount = 1;
  GrafAxis one = mapAxis(GRAF_AXIS_CATEGORY, 2, 0, 0);
  grafScaleMapInit(&g, &one, &m, 0);
  EXPECT_EQ(grafMapValue(&m, 0), 0);
  EXPECT_EQ(grafMapValue(&m, 1), 0);
}

TEST(GrafMaps, CategoriesAndSeriesMapByTheirNumbers) {
  GraphRec g{};
  g.dataRect = gr(0, 0, 1200, 1200);
  g.pointCount = 4;
  g.seriesCount = 3;
  GrafScaleMap m{};
  GrafAxis between = mapAxis(GRAF_AXIS_CATEGORY, 2, 0, 0, 2);
  grafScaleMapInit(&g, &between, &m, 0);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(grafMapValue(&m, i), 300 * i);
  GrafAxis onTicks = mapAxis(GRAF_AXIS_CATEGORY, 2, 0, 0, 1);
  grafScaleMapInit(&g, &onTicks, &m, 0);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(grafMapValue(&m, i), 400 * i);
  GrafAxis series = mapAxis(GRAF_AXIS_SERIES, 0, 0, 0, 1);
  grafScaleMapInit(&g, &series, &m, 0);
  EXPECT_EQ(grafMapValue(&m, 2), 1200);
  // High-low charts keep a category's room on both ends.
  g.type = GRAF_TYPE_HLC;
  grafScaleMapInit(&g, &onTicks, &m, 0);
  EXPECT_EQ(grafMapValue(&m, -1), 0);
  EXPECT_EQ(grafMapValue(&m, 4), 1200);
  // A fixed scale on a category axis maps values when asked to.
  g.type = 0;
  GrafAxis fixed = mapAxis(GRAF_AXIS_CATEGORY, 2, 0, 12, 1);
  fixed.manualScale = 1;
  grafScaleMapInit(&g, &fixed, &m, 1);
  EXPECT_EQ(grafMapValue(&m, 3), 300);
  grafScaleMapInit(&g, &fixed, &m, 0);
  EXPECT_EQ(grafMapValue(&m, 3), 1200);
  // The three slots come from axes 0, 2 and 3.
  g.axes[GRAF_AXIS_X] = mapAxis(GRAF_AXIS_VALUE, 2, 0, 10);
  g.axes[GRAF_AXIS_Y] = mapAxis(GRAF_AXIS_VALUE, 0, 0, 100);
  g.axes[GRAF_AXIS_Y2] = mapAxis(GRAF_AXIS_VALUE, 1, 0, 1000);
  grafScaleMapsInit(&g, 0);
  EXPECT_EQ(grafMapX(5), 600);
  EXPECT_EQ(grafMapY(25), 300);
  EXPECT_EQ(grafMapY2(750), 900);
}

TEST(GrafMaps, CrossSign) {
  EXPECT_EQ(grafCrossSign(1, 0, 0, 1), 1);
  EXPECT_EQ(grafCrossSign(0, 1, 1, 0), 0);
  EXPECT_EQ(grafCrossSign(1, 1, 1, 1), 0);
  EXPECT_EQ(grafCrossSign(100000, 0, 0, 100000), 1);  // no overflow
}

// ---- grid

TEST(GrafGrid, FitKeepsTheLargestSquareCell) {
  const struct {
    int w, h, gx, gy, count, cols, rows;
  } cases[] = {
      {1000, 600, 0, 0, 5, 3, 2},  {1000, 600, 0, 0, 1, 1, 1},   {600, 1000, 0, 0, 5, 2, 3},
      {3000, 100, 0, 0, 4, 4, 1},  {1000, 1000, 100, 100, 4, 2, 2}, {0, 0, 0, 0, 5, 5, 1},
      {10, 10, 50, 50, 3, 3, 1},
  };
  for (const auto& c : cases) {
    int16_t cols = -1, rows = -1;
    grafGridFit(c.w, c.h, c.gx, c.gy, c.count, &cols, &rows);
    EXPECT_EQ(cols, c.cols) << c.w << "x" << c.h << " " << c.count;
    EXPECT_EQ(rows, c.rows) << c.w << "x" << c.h << " " << c.count;
  }
}

TEST(GrafGrid, CellsRowByRowWithTheLastRowCentred) {
  GraphRec g{};
  g.innerRect = gr(0, 0, 900, 600);
  g.gridCols = 3;
  g.gridRows = 2;
  g.seriesCount = 5;
  g.gap = 0;
  std::vector<GraphRect> cells;
  for (int i = 0; i < 5; ++i) {
    grafGridCell(&g, i);
    cells.push_back(g.dataRect);
  }
  EXPECT_EQ(cells[0].left, 0);
  EXPECT_EQ(cells[0].top, 600);
  EXPECT_EQ(cells[0].right, 300);
  EXPECT_EQ(cells[0].bottom, 300);
  EXPECT_EQ(cells[2].left, 600);
  // The last row's two plots move right by half a cell.
  EXPECT_EQ(cells[3].left, 150);
  EXPECT_EQ(cells[4].left, 450);
  EXPECT_EQ(cells[3].top, 300);
  EXPECT_EQ(cells[3].bottom, 0);

  // Gaps fall between cells; series titles take room above; insets apply.
  g.gap = 60;
  g.seriesTitles = 1;
  g.seriesTitleHeight = 100;
  g.gridInsets[0] = 10, g.gridInsets[1] = 20, g.gridInsets[2] = 30, g.gridInsets[3] = 40;
  grafGridCell(&g, 0);
  EXPECT_EQ(grafGridCellRect.left, 0);
  EXPECT_EQ(grafGridCellRect.right, 260);   // (900 + 60) / 3 - 60
  EXPECT_EQ(grafGridCellRect.top, 440);     // 600 - 100 - 60
  EXPECT_EQ(grafGridCellRect.bottom, 330);  // 600 + 60 - 330
  EXPECT_EQ(g.dataRect.left, 20);
  EXPECT_EQ(g.dataRect.bottom, 340);
  EXPECT_EQ(g.dataRect.top, 410);
  EXPECT_EQ(g.dataRect.right, 220);
  // Too small: no gaps and no title room.
  g.tooSmall = 1;
  grafGridCell(&g, 0);
  EXPECT_EQ(grafGridCellRect.right, 300);
  EXPECT_EQ(grafGridCellRect.top, 600);
}
}  // namespace scale_test
