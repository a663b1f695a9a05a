// Series derived from a block of worksheet cells, the series array (growing,
// splitting, compacting), series name cells, and the spreadsheet's series
// defaults and template series.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "graph/label.h"
#include "graph_support.h"
#include "ss/core/sheet.h"
#include "tests/ss/ss_support.h"

namespace {
class GraphSeries : public SsTest {
 protected:
  void SetUp() override {
    SsTest::SetUp();
    std::memset(&g, 0, sizeof g);
    grafDriverReset();
  }
  void TearDown() override {
    memFree(&g.series);
    SsTest::TearDown();
  }
  // The block at R1C1 of rows x cols: a title text at (0, 0), header texts
  // along row 0 and down column 0, numbers in the body (10 x row + column).
  void block(int rows, int cols, bool title = true, bool headRow = true, bool headCol = true) {
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        std::string text;
        if (r == 0 && c == 0 && title) text = "Sales";
        else if (r == 0 && c > 0 && headRow) text = std::string(1, static_cast<char>('A' + c - 1));
        else if (c == 0 && r > 0 && headCol) text = "row" + std::to_string(r);
        if (!text.empty()) ASSERT_EQ(ssCellStore(sheet, r + 1, c + 1, 0, text.c_str(), SK_LABEL, 0, 0), 1);
        else ASSERT_EQ(ssCellStore(sheet, r + 1, c + 1, 10.0 * r + c, nullptr, SK_NUMBER, 0, 0), 1);
      }
    g.dataBlock = GrafRange{3, nullptr, 0, 0, static_cast<int16_t>(cols - 1), static_cast<int16_t>(rows - 1)};
  }
  static std::vector<int> span(const GrafRange& r) { return {r.kind, r.rowFirst, r.colFirst, r.rowLast, r.colLast}; }
  GraphRec g;
};

TEST_F(GraphSeries, HeadersTitleAndSeriesFromABlock) {
  block(4, 5);
  g.seriesMode = 3;
  ASSERT_EQ(grafParseData(&g, GRAF_PARSE_HEADERS | GRAF_PARSE_SERIES), 1);
  EXPECT_EQ(span(g.titleTop.text), (std::vector<int>{3, 0, 0, 0, 0}));
  EXPECT_EQ(span(g.headerRow), (std::vector<int>{3, 0, 1, 0, 4}));
  EXPECT_EQ(span(g.headerCol), (std::vector<int>{3, 1, 0, 3, 0}));
  EXPECT_EQ(span(g.dataBody), (std::vector<int>{3, 1, 1, 3, 4}));
  EXPECT_EQ(g.seriesCount, 4);
  EXPECT_EQ(g.pointCount, 3);
  EXPECT_EQ(g.valuesPerPoint, 1);
  EXPECT_EQ(g.seriesMode & GRAF_SERIES_ALONG_ROWS, 0);
  EXPECT_EQ(span(g.categories), span(g.headerCol));
  EXPECT_EQ(g.seriesNames.kind, GRAF_RANGE_HEADER);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(span(g.series[s].range1), (std::vector<int>{3, 1, s + 1, 3, s + 1}));
  EXPECT_EQ(g.series[0].range2.kind, 0);
  // Names from the top row, categories from the left column.
  GrafText t;
  EXPECT_EQ(grafSeriesName(&g, nullptr, 1, t, nullptr, 0), 1);
  EXPECT_EQ(str(t), "B");
  GrafStyleFormat sf;
  GrafAxis categories{};
  categories.axisKind = GRAF_AXIS_CATEGORY;
  grafAxisTickLabel(&g, &categories, 2, &sf, t);
  EXPECT_EQ(str(t), "row3");

  // Mode 1 with type 0: along rows.
  memFree(&g.series);
  g.seriesCap = 0;
  g.seriesMode = 1;
  ASSERT_EQ(grafParseData(&g, 3), 1);
  EXPECT_EQ(g.seriesCount, 3);
  EXPECT_EQ(g.pointCount, 4);
  EXPECT_NE(g.seriesMode & GRAF_SERIES_ALONG_ROWS, 0);
  EXPECT_EQ(span(g.series[2].range1), (std::vector<int>{3, 3, 1, 3, 4}));
  grafSeriesName(&g, nullptr, 2, t, nullptr, 0);
  EXPECT_EQ(str(t), "row3");
  EXPECT_EQ(g.stacked, 0);
  g.type = 2;
  grafParseData(&g, GRAF_PARSE_SERIES);
  EXPECT_EQ(g.stacked, 1);
  g.stackMode = 2;
  grafParseData(&g, GRAF_PARSE_SERIES);
  EXPECT_EQ(g.stacked, 0);
}

TEST_F(GraphSeries, OrientationByChartType) {
  block(2, 5);  // a pie: one body row
  g.type = GRAF_TYPE_PIE;
  g.seriesMode = 1;
  ASSERT_EQ(grafParseData(&g, 3), 1);
  EXPECT_EQ(g.seriesCount, 4);
  EXPECT_EQ(g.pointCount, 1);
  EXPECT_EQ(g.seriesMode & GRAF_SERIES_ALONG_ROWS, 0);
}

TEST_F(GraphSeries, HighLowCloseTakesThreeRowsASeries) {
  block(8, 3);
  g.type = GRAF_TYPE_HLC;
  g.seriesMode = 2;
  ASSERT_EQ(grafParseData(&g, 3), 1);
  EXPECT_EQ(g.valuesPerPoint, 3);
  EXPECT_EQ(g.seriesCount, 2);
  EXPECT_EQ(span(g.series[1].range1), (std::vector<int>{3, 4, 1, 4, 2}));
  EXPECT_EQ(span(g.series[1].range2), (std::vector<int>{3, 5, 1, 5, 2}));
  EXPECT_EQ(span(g.series[1].range3), (std::vector<int>{3, 6, 1, 6, 2}));
  // Its name: the cell left of the closing row, which is a text.
  GrafRange cell;
  ASSERT_EQ(grafSeriesNameRange(&g, 1, &cell), 1);
  EXPECT_EQ(span(cell), (std::vector<int>{3, 4, 0, 4, 0}));  // range3's is not a label of its own style
}

TEST_F(GraphSeries, BlocksWithoutHeaders) {
  block(3, 3, /*title=*/false, /*headRow=*/true, /*headCol=*/false);  // (0, 1) text, (0, 0) a number
  g.seriesMode = 3;
  ASSERT_EQ(grafParseData(&g, 3), 1);
  EXPECT_EQ(g.headerRow.kind, 0);
  EXPECT_EQ(g.headerCol.kind, 0);
  EXPECT_EQ(g.titleTop.text.kind, 0);
  EXPECT_EQ(span(g.dataBody), span(g.dataBlock));
  EXPECT_EQ(g.seriesNames.kind, 0);
  // A header column only: (0, 0) text, (0, 1) not.
  memFree(&g.series);
  g.seriesCap = 0;
  std::memset(&g.titleTop, 0, sizeof g.titleTop);
  ssCellStore(sheet, 1, 1, 0, "Label", SK_LABEL, 0, 0);
  ssCellStore(sheet, 1, 2, 5, nullptr, SK_NUMBER, 0, 0);
  ASSERT_EQ(grafParseData(&g, 3), 1);
  EXPECT_EQ(span(g.headerCol), (std::vector<int>{3, 0, 0, 2, 0}));
  EXPECT_EQ(span(g.dataBody), (std::vector<int>{3, 0, 1, 2, 2}));
  EXPECT_EQ(g.headerRow.kind, 0);
}

TEST_F(GraphSeries, XyAndHighLowSeriesNeedTheirRanges) {
  g.type = GRAF_TYPE_XY_LINE;
  ASSERT_EQ(grafSeriesReserve(&g, 2), 1);
  g.seriesCount = 2;
  g.series[0].range2.kind = 3;
  EXPECT_EQ(grafParseData(&g, 3), 0);
  EXPECT_EQ(g.error, GRAF_MSG_NO_DATA);
  g.error = 0;
  g.series[1].range2.kind = 3;
  EXPECT_EQ(grafParseData(&g, 3), 1);
  g.type = GRAF_TYPE_HLC;
  EXPECT_EQ(grafParseData(&g, 3), 0);
  EXPECT_EQ(g.error, GRAF_MSG_NO_DATA);
  // Grid charts read the body themselves: no series made.
  block(4, 4);
  memFree(&g.series);
  g.seriesCap = 0;
  g.type = GRAF_TYPE_SURFACE;
  g.seriesMode = 1;
  ASSERT_EQ(grafParseData(&g, 3), 1);
  EXPECT_EQ(g.seriesCount, 3);
  EXPECT_EQ(g.series, nullptr);
}

TEST_F(GraphSeries, SplitAndCompact) {
  ASSERT_EQ(grafSeriesReserve(&g, 4), 1);
  g.seriesCount = 4;
  const uint8_t states[] = {4, 2, 3, 2};
  for (int i = 0; i < 4; ++i) {
    g.series[i].seriesState = states[i];
    g.series[i].explode = static_cast<int16_t>('P' + i);
  }
  grafSeriesSplit(&g);
  grafSeriesCompact(&g);
  EXPECT_EQ(g.seriesCap, 5);
  EXPECT_EQ(g.seriesCount, 4);
  std::string order;
  for (int i = 0; i < 4; ++i) order += static_cast<char>(g.series[i].explode);
  EXPECT_EQ(order, "PPQS");
  EXPECT_EQ(g.series[1].seriesState, 2);
  // A count above the records is cut to them.
  g.seriesCount = 9;
  grafSeriesCompact(&g);
  EXPECT_EQ(g.seriesCount, 5);
  EXPECT_EQ(grafSeriesReserve(&g, -1), 0);
}

TEST_F(GraphSeries, GrowingUsesTheSeriesDefaults) {
  ASSERT_EQ(grafSeriesReserve(&g, 2), 1);
  g.series[0].explode = 77;
  ASSERT_EQ(grafSeriesReserve(&g, 6), 1);
  EXPECT_EQ(g.series[0].explode, 77);  // old records kept
  EXPECT_EQ(g.series[5].fill, colourWord(0xFF, 0xFF, 0x00, 1));
  EXPECT_EQ(g.series[5].barSlot, 6);
  EXPECT_EQ(grafSeriesReserve(&g, 3), 1);  // already there
  EXPECT_EQ(g.seriesCap, 6);
}

// Height bands take the template's series colours in turn, but neighbouring
// bands, and the lowest and the highest band, never share one; a template of
// too few colours borrows the built-in ones. A band's line keeps following its
// fill when it had the fill's colour.
TEST_F(GraphSeries, BandsNeverShareAColourWithTheirNeighbours) {
  const uint32_t A = colourWord(0xFF, 0, 0, 1), B = colourWord(0, 0, 0xFF, 1), C = colourWord(0, 0x80, 0, 1);
  struct Case {
    const char* what;
    std::vector<uint32_t> tpl;  // the template's series fills, empty for none
    int bands;
    std::vector<uint32_t> kept;  // fills expected unchanged, band by band (0: any)
  };
  const Case cases[] = {
      {"no template: the built-in colours already differ", {}, 5, {}},
      {"one colour for every series", {A}, 5, {A}},
      {"two colours cycling over an odd count: highest = lowest", {A, B}, 5, {A, B, A, B}},
      {"two colours over an even count", {A, B}, 4, {A, B, A, B, A}},
      {"three colours, the first repeated", {A, A, C}, 6, {A}},
      {"three colours over four bands", {A, B, C}, 4, {A, B, C}},
      {"two bands of one colour", {A}, 2, {A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memFree(&g.series);
    g.seriesCap = 0;
    std::vector<GraphSeriesAttr> tpl(c.tpl.size());
    for (size_t i = 0; i < tpl.size(); ++i) {
      ssGraphSeriesDefault(&tpl[i], static_cast<int>(i));
      tpl[i].fill = tpl[i].line = c.tpl[i];
    }
    ssGraphTemplateSeries = tpl.empty() ? nullptr : tpl.data();
    ssGraphTemplateCount = static_cast<int16_t>(tpl.size());
    ASSERT_EQ(grafSeriesReserve(&g, c.bands + 1), 1);
    std::vector<uint32_t> before;
    for (int t = 0; t <= c.bands; ++t) before.push_back(g.series[t].fill);
    grafBandColours(&g, c.bands);
    grafBandColours(&g, c.bands);  // the layout and the legend may both ask
    ssGraphTemplateSeries = nullptr;
    ssGraphTemplateCount = 0;
    for (int t = 1; t <= c.bands; ++t) EXPECT_NE(g.series[t].fill, g.series[t - 1].fill) << "band " << t;
    if (c.bands > 2) {
      EXPECT_NE(g.series[c.bands - 1].fill, g.series[0].fill);
    }
    for (int t = 0; t <= c.bands; ++t) EXPECT_EQ(g.series[t].line, g.series[t].fill) << "band " << t;
    for (size_t t = 0; t < c.kept.size(); ++t) EXPECT_EQ(g.series[t].fill, c.kept[t]) << "band " << t;
    if (c.tpl.empty()) {
      for (int t = 0; t <= c.bands; ++t) EXPECT_EQ(g.series[t].fill, before[static_cast<size_t>(t)]) << "band " << t;
    }
    // With three colours or more in the template, every band keeps to them.
    if (c.tpl.size() >= 3) {
      for (int t = 0; t <= c.bands; ++t) {
        const uint32_t f = g.series[t].fill;
        EXPECT_TRUE(f == A || f == B || f == C) << "band " << t;
      }
    }
  }
}

TEST(SeriesDefaults, ColoursCycleOverFourteenEntries) {
  const struct {
    int n;
    uint32_t fill;
  } cases[] = {{0, colourWord(0, 0, 0xFF, 1)}, {1, colourWord(0, 0xFF, 0, 1)}, {5, colourWord(0xFF, 0xFF, 0, 1)},
               {6, colourWord(0, 0, 0x80, 1)}, {14, colourWord(0, 0, 0xFF, 1)}, {19, colourWord(0xFF, 0xFF, 0, 1)}};
  for (const auto& c : cases) {
    GraphSeriesAttr a;
    ssGraphSeriesDefault(&a, c.n);
    EXPECT_EQ(a.fill, c.fill) << c.n;
    EXPECT_EQ(a.line, a.fill);
    EXPECT_EQ(a.fillBack, colourWord(0xFF, 0xFF, 0xFF, 1));
    EXPECT_EQ(a.edge, colourWord(0, 0, 0, 1));
    EXPECT_EQ(a.edgeWidth, 5);
    EXPECT_EQ(a.lineWidth, 120);
    EXPECT_EQ(a.marker, 0u);
    EXPECT_EQ(a.markerWidth, 20);
    EXPECT_EQ(a.markerSize, 240);
    EXPECT_EQ(a.seriesState, 2);
    EXPECT_EQ(a.axisIndex, 1);
    EXPECT_EQ(a.barSlot, c.n + 1);
    EXPECT_EQ(a.range1.kind, 0);
  }
  // A loaded template of three series: series 4 copies its series 1.
  GraphSeriesAttr tpl[3];
  for (int i = 0; i < 3; ++i) {
    ssGraphSeriesDefault(&tpl[i], i);
    tpl[i].explode = static_cast<int16_t>(100 + i);
  }
  ssGraphTemplateSeries = tpl;
  ssGraphTemplateCount = 3;
  GraphSeriesAttr made[5];
  for (int i = 0; i < 5; ++i) ssGraphSeriesInit(made, i);
  ssGraphTemplateSeries = nullptr;
  ssGraphTemplateCount = 0;
  EXPECT_EQ(made[4].explode, 101);
  EXPECT_EQ(made[4].fill, tpl[1].fill);
  ssGraphSeriesInit(made, 4);
  EXPECT_EQ(made[4].explode, 0);
}
}  // namespace
