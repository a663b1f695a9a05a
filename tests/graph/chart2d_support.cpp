// The stand-in chart module of the graph tests (see chart2d_support.h).
#include "chart2d_support.h"

#include <algorithm>
#include <cstring>

#include "graph/data.h"
#include "ss/core/sheet.h"

// Provides a small chart module driven by the options in chart2dTest, and helpers that prepare a
// GraphRec for it. Chart2dModuleScope registers the module and resets the options, so a test sets
// its choices after creating the scope. The helpers build on one another: chart2dTestRecord clears
// the record, chart2dTestData then sets its data block, and chart2dTestColumns reads that block to
// set up the series.
Chart2dTestOptions chart2dTest;

namespace chart2d_support {
const uint32_t kBlack = 0x01000000;

void dataRange(GraphRec* g, double* lo, double* hi) {
  // Set once a value has been read, so the first one replaces the zeros: 5 and 8 give 5 to 8, not
  // 0 to 8. With no values the range stays 0 to 0.
  bool any = false;
  *lo = *hi = 0.0;
  for (int s = 0; s < g->seriesCount && s < g->seriesCap; ++s)
    for (int i = 0; i < g->pointCount; ++i) {
      double v;
      if (!grafSeriesValue(&g->series[s].range1, i, &v)) continue;
      *lo = any ? std::min(*lo, v) : v;
      *hi = any ? std::max(*hi, v) : v;
      any = true;
    }
}
}  // namespace chart2d_support

int chart2dTestModule(int op, GraphRec* g) {
  const Chart2dTestOptions& o = chart2dTest;
  GrafAxis& x = g->axes[GRAF_AXIS_X];
  GrafAxis& y = g->axes[GRAF_AXIS_Y];
  if (op == GRAF_OP_LAYOUT) {
    x.shown = static_cast<uint8_t>(o.categoryShown);
    x.axisKind = GRAF_AXIS_CATEGORY;
    x.position = static_cast<uint8_t>(o.categoryPosition);
    y.shown = 1;
    y.axisKind = GRAF_AXIS_VALUE;
    y.position = static_cast<uint8_t>(o.valuePosition);
    if (o.fixedRange) y.minValue = o.min, y.maxValue = o.max;
    else chart2d_support::dataRange(g, &y.minValue, &y.maxValue);
    // Runs after the axis fields above are filled in, as it gets them only through g.
    grafAxes2d(GRAF_AXES_LAYOUT, g);
    return g->error ? 0 : 1;
  }
  if (op == GRAF_OP_DRAW) {
    grafAxes2d(GRAF_AXES_BEFORE, g);
    grafScaleMapsInit(g, 0);
    // Positions 2 and up swap the two mapped coordinates of each point; the default
    // categoryPosition of 2 does so.
    bool across = x.position >= 2;
    for (int s = 0; s < g->seriesCount && s < g->seriesCap; ++s) {
      const GraphSeriesAttr& a = g->series[s];
      grafSetLine(a.line | 0x01000000u, a.lineBack, 30);
      for (int i = 0; i < g->pointCount; ++i) {
        double v = 0.0;
        grafSeriesValue(&a.range1, i, &v);
        int c = grafMapX(i), w = grafMapY(v);
        GraphPoint p = across ? GraphPoint{static_cast<int16_t>(w), static_cast<int16_t>(c)}
                              : GraphPoint{static_cast<int16_t>(c), static_cast<int16_t>(w)};
        if (i == 0) grafMoveTo(p);
        else grafLineTo(p);
      }
    }
    grafAxes2d(GRAF_AXES_AFTER, g);
    return 1;
  }
  return 1;
}

Chart2dModuleScope::Chart2dModuleScope() : saved_(grafModules[GRAF_FAM_2D]) {
  grafModules[GRAF_FAM_2D] = chart2dTestModule;
  chart2dTest = Chart2dTestOptions{};
}
Chart2dModuleScope::~Chart2dModuleScope() { grafModules[GRAF_FAM_2D] = saved_; }

void chart2dTestRecord(GraphRec* g, int left, int bottom, int right, int top) {
  std::memset(g, 0, sizeof *g);
  // GraphRect is filled in the order bottom, left, top, right, unlike this function's parameters.
  g->outputRect = GraphRect{static_cast<int16_t>(bottom), static_cast<int16_t>(left), static_cast<int16_t>(top),
                            static_cast<int16_t>(right)};
  g->legend.legendPos = 5;
  for (GrafAxis& a : g->axes) {
    a.axisLine = GrafLineSpec{chart2d_support::kBlack, 0, 10};
    a.labelMode = 2;
    a.tickStyle = 2;
    a.tickLength = 100;
    a.logBase = 10.0;
    a.labelDecimals = -1;
  }
}

void chart2dTestData(GraphRec* g, const std::vector<std::vector<double>>& rows) {
  int cols = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    cols = std::max(cols, static_cast<int>(rows[r].size()));
    for (size_t c = 0; c < rows[r].size(); ++c)
      ssCellStore(ssCurSheet, static_cast<int>(r) + 1, static_cast<int>(c) + 1, rows[r][c], nullptr, SK_NUMBER, 0, 0);
  }
  // Cells are stored from row and column 1, but the block counts from 0 with inclusive ends: three
  // rows of two numbers give columns 0 to 1 and rows 0 to 2.
  g->dataBlock = GrafRange{GRAF_RANGE_CELLS, nullptr, 0, 0, static_cast<int16_t>(cols - 1),
                           static_cast<int16_t>(rows.size() - 1)};
  g->seriesMode = 3;
}

void chart2dTestColumns(GraphRec* g) {
  int cols = grafRangeCols(&g->dataBlock), rows = grafRangeRows(&g->dataBlock);
  g->seriesMode = 0;
  g->dataBody = g->dataBlock;
  if (!grafSeriesReserve(g, cols)) return;
  for (int s = 0; s < cols; ++s) {
    GrafRange* r[3] = {&g->series[s].range1, &g->series[s].range2, &g->series[s].range3};
    for (int k = 0; k < 3; ++k) {
      // Wraps past the last column: with three columns, series 2 takes columns 2, 0 and 1.
      int16_t col = static_cast<int16_t>((s + k) % cols);
      *r[k] = GrafRange{GRAF_RANGE_CELLS, nullptr, col, 0, col, static_cast<int16_t>(rows - 1)};
    }
  }
  g->seriesCount = static_cast<int16_t>(cols);
  g->pointCount = static_cast<int16_t>(rows);
}
