// The graph legend over the recording CGI table: the kind by chart type,
// entries arranged in rows and columns below, above or beside the plot and
// the room they take from it, the symbols drawn by kind, the colour scale of
// the surface family, and a hidden legend.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cgirec_support.h"
#include "core/mem.h"
#include "graph/axes.h"
#include "graph/data.h"
#include "graph/engine.h"
#include "graph_support.h"

namespace legend_test {
class GrafLegendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grafDriverReset();
    rec.answer[7] = 0;
    std::memset(&g, 0, sizeof g);
    g.baseStyle = GrafTextStyle{0, 0, 0, 1, 12, 1};  // u = 240
  }
  void TearDown() override { memFree(&g.series); }
  void series(int n, int type, int pos) {
    g.type = static_cast<int16_t>(type);
    g.legend.legendPos = static_cast<uint8_t>(pos);
    ASSERT_EQ(grafSeriesReserve(&g, n), 1);
    g.seriesCount = static_cast<int16_t>(n);
    g.plotRect = gr(0, 0, 3000, 3000);
  }
  CgiRecorder rec;
  GraphRec g;
};

TEST_F(GrafLegendTest, KindByChartType) {
  const struct {
    int type;
    unsigned flags, flags2;
    int kind;
  } cases[] = {
      {0, 0, 0, 2},      {1, 0, 0, 1},     {12, 0, 0, 1},    {14, 0, 0, 1},    {17, 0, 0, 1},     {4, 0, 0, 3},
      {16, 0, 0, 4},     {10, 0, 0, 2},    {22, 0, 0, 2},    {18, 0, 0x2, 0},  {18, 4, 0x2, 5},   {18, 4, 0x4, 6},
      {18, 4, 0x8, 6},   {18, 4, 0, 0},    {19, 0, 0, 5},    {19, 0, 0x8, 6},  {19, 0, 0xA, 5},   {20, 1, 1, 5},
      {20, 0, 0x2, 0},   {20, 0, 0x4, 6},  {20, 4, 0x2, 5},  {20, 4, 0x8, 6},  {20, 4, 0, 0},     {20, 0xD, 0x2, 0},
  };
  for (const auto& c : cases) {
    g.type = static_cast<int16_t>(c.type);
    g.surfaceFlags = static_cast<uint16_t>(c.flags);
    g.surfaceFlags2 = static_cast<uint16_t>(c.flags2);
    EXPECT_EQ(grafLegendKind(&g), c.kind) << c.type << " " << c.flags << " " << c.flags2;
  }
}

TEST_F(GrafLegendTest, EntriesBelowThePlotFormRowsOfColumns) {
  series(7, 0, 2);
  rec.width = [](const std::string&) { return 400; };
  g.gap = 50;
  ASSERT_EQ(grafLegendLayout(&g), 1);
  const GrafLegend& L = g.legend;
  EXPECT_EQ(L.legendKind, 2);
  EXPECT_EQ(L.entryCount, 7);
  EXPECT_EQ(L.rows, 3);
  EXPECT_EQ(L.columns, 3);
  EXPECT_EQ(L.inner.left, 120);
  EXPECT_EQ(L.inner.right, 2880);
  EXPECT_EQ(L.inner.bottom, 0);
  EXPECT_EQ(L.inner.top, 960);
  EXPECT_EQ(g.plotRect.bottom, 960 + 50);
  EXPECT_EQ(L.symbolWidth, 240);
  EXPECT_EQ(L.rowStep, 360);

  // Above the plot, framed: the box and its unit margin come off the plot,
  // and in the narrower room the entries take four rows of two.
  memFree(&g.series);
  g.seriesCap = 0;
  series(7, 0, 3);
  g.legend.box.fillColour = colourWord(255, 255, 255, 1);
  ASSERT_EQ(grafLegendLayout(&g), 1);
  EXPECT_EQ(g.legend.rows, 4);
  EXPECT_EQ(g.legend.columns, 2);
  EXPECT_EQ(g.legend.placed.top, 3000);
  EXPECT_EQ(g.legend.inner.top, 3000 - 240);
  EXPECT_EQ(g.legend.inner.bottom, 3000 - 240 - 1320);
  EXPECT_EQ(g.plotRect.top, 3000 - 240 - 1320 - 240 - 50);

  // Drawn: seven boxes and seven names, column after column.
  rec.clear();
  ASSERT_EQ(grafLegendDraw(&g), 1);
  std::vector<std::string> names;
  for (const CgiCall& c : rec.of(REC_TEXT)) names.push_back(c.text);
  EXPECT_EQ(names, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
  auto texts = rec.of(REC_TEXT);
  EXPECT_EQ(texts[0].args[0], texts[3].args[0]);  // 1 to 4 in the first column
  EXPECT_EQ(texts[4].args[1], texts[0].args[1]);  // 5 starts the second
  EXPECT_GT(texts[4].args[0], texts[0].args[0]);
  EXPECT_EQ(rec.count(REC_RECTANGLE), 1 + 7);      // the legend box and the entries
}

TEST_F(GrafLegendTest, EntriesBesideThePlotAreCentredVertically) {
  series(3, 0, 1);
  ASSERT_EQ(grafLegendLayout(&g), 1);
  const GrafLegend& L = g.legend;
  EXPECT_EQ(L.columns, 1);
  EXPECT_EQ(L.rows, 3);
  EXPECT_EQ(L.inner.bottom, 900);
  EXPECT_EQ(L.inner.top, 2100);
  EXPECT_EQ(g.plotRect.right, L.inner.left);
  rec.clear();
  grafLegendDraw(&g);
  auto texts = rec.of(REC_TEXT);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].args[1] + texts[2].args[1], 2 * texts[1].args[1]);
  EXPECT_EQ(texts[1].args[1], 1500);
}

TEST_F(GrafLegendTest, SymbolsFollowTheKindAndThePlottingOfEachSeries) {
  series(2, 4, 2);
  g.series[0].plotAs = 1;
  g.series[1].plotAs = 0;
  ASSERT_EQ(grafLegendLayout(&g), 1);
  EXPECT_EQ(g.legend.legendKind, 3);
  rec.clear();
  grafLegendDraw(&g);
  EXPECT_EQ(rec.count(REC_POLYLINE), 1);   // the line of series 0
  EXPECT_EQ(rec.count(REC_RECTANGLE), 1);  // the box of series 1
}

TEST_F(GrafLegendTest, AutomaticMarkersAreAlwaysOnesThatCanBeDrawn) {
  // Series 11 to 14 would get shapes 12 to 15; they take 1 to 4, as 15
  // gets 1: a cross (two lines), an x (two lines), a square, a circle.
  const struct {
    int index, lines, rectangles, ellipses;
  } cases[] = {{11, 2, 0, 0}, {12, 2, 0, 0}, {13, 0, 1, 0}, {14, 0, 0, 1}, {15, 2, 0, 0}, {2, 0, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    memFree(&g.series);
    g.seriesCap = 0;
    series(16, 16, 2);
    for (int i = 0; i < 16; ++i) g.series[i].seriesState = i == c.index ? 2 : 0;
    ASSERT_EQ(grafLegendLayout(&g), 1);
    EXPECT_EQ(g.legend.entryCount, 1);
    rec.clear();
    grafLegendDraw(&g);
    EXPECT_EQ(rec.count(REC_POLYLINE), c.lines);
    EXPECT_EQ(rec.count(REC_RECTANGLE), c.rectangles);
    EXPECT_EQ(rec.count(REC_ELLIPSE), c.ellipses);
  }
}

TEST_F(GrafLegendTest, AHiddenLegendTakesNoRoom) {
  series(3, 0, 5);
  GraphRect before = g.plotRect;
  ASSERT_EQ(grafLegendLayout(&g), 1);
  EXPECT_EQ(std::memcmp(&before, &g.plotRect, sizeof before), 0);
  rec.clear();
  ASSERT_EQ(grafLegendDraw(&g), 1);
  EXPECT_TRUE(rec.calls.empty());
}

TEST_F(GrafLegendTest, AColourScaleBelowThePlot) {
  series(5, 19, 2);
  g.plotRect = gr(0, 0, 9600, 6000);
  GrafAxis& y = g.axes[GRAF_AXIS_Y];
  y.axisKind = GRAF_AXIS_VALUE;
  y.minValue = 0, y.maxValue = 97;
  ASSERT_EQ(grafLegendLayout(&g), 1);
  EXPECT_EQ(g.legend.legendKind, 5);
  // 9600 / (12 x 80) = 10 wanted: 0..100 by 10.
  EXPECT_EQ(y.majorCount, 10);
  EXPECT_EQ(y.maxValue, 100);
  EXPECT_EQ(g.legend.scaleVertical, 0);
  EXPECT_EQ(g.legend.inner.top, 120 + 240 + 240);
  EXPECT_EQ(g.plotRect.bottom, 600);

  // Drawing needs eleven series records: the six missing come from the
  // defaults.
  ASSERT_EQ(g.seriesCap, 5);
  rec.clear();
  grafLegendDraw(&g);
  ASSERT_GE(g.seriesCap, 11);
  for (int j = 5; j <= 10; ++j) {
    GraphSeriesAttr want;
    ssGraphSeriesDefault(&want, j);
    EXPECT_EQ(g.series[j].fill, want.fill) << j;
  }
  EXPECT_EQ(rec.count(REC_TEXT), 11);
  EXPECT_EQ(rec.count(REC_RECTANGLE), 10);
}

TEST_F(GrafLegendTest, ANarrowColourScaleTurnsItsLabels) {
  series(5, 19, 2);
  g.plotRect = gr(0, 0, 2000, 6000);
  GrafAxis& y = g.axes[GRAF_AXIS_Y];
  y.axisKind = GRAF_AXIS_VALUE;
  y.manualScale = 1;
  y.minValue = 0, y.maxValue = 1000, y.majorCount = 10, y.minorCount = 1;
  ASSERT_EQ(grafLegendLayout(&g), 1);
  EXPECT_EQ(y.majorCount, 10);  // a fixed scale stays
  EXPECT_EQ(g.legend.scaleVertical, 1);
  rec.clear();
  grafLegendDraw(&g);
  EXPECT_GE(rec.count(REC_ORIENT), 2 * 11);
}
}  // namespace legend_test
