// The graph engine's entry over the recording CGI table: start's font table,
// device attributes and driver state; layout's corrections, data checks,
// graph box, titles, legend and too-small plots; draw by type, the types
// without a chart module and draw after a failed layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cgirec_support.h"
#include "chart2d_support.h"
#include "core/mem.h"
#include "core/msg.h"
#include "graph/label.h"
#include "graph_support.h"
#include "graphics/cgi/cgitext.h"
#include "tests/common/user_library.h"
#include "tests/ss/ss_support.h"

namespace engine_test {
using Args = std::vector<long long>;

TEST(GrafStart, SendsKnownAttributesAndTheDriverKeepsThem) {
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  cgiLoadHandlers();
  CgiRecorder rec;
  rec.passThrough[39] = true;  // the device keeps the table it is given
  GraphRect out = gr(100, 200, 8100, 6200);
  ASSERT_EQ(grafMain(GRAF_MAIN_START, &out), 1);
  std::vector<int> slots = rec.slots();
  const std::vector<int> want = {39, 52, 26, 65, 44, 45, 43, 31, 33, 30, 32, 37, 8, 64, 42, 40, 13, 61};
  EXPECT_EQ(slots, want);
  EXPECT_EQ(rec.of(39)[0].args, Args{21});
  EXPECT_EQ(rec.of(52)[0].args, Args{0});
  EXPECT_EQ(rec.of(26)[0].args, Args{1});
  EXPECT_EQ(rec.of(65)[0].args, (Args{100, 200, 8100, 6200, 1, 0}));
  EXPECT_EQ(rec.of(REC_LINE_TYPE)[0].args, Args{1});
  EXPECT_EQ(rec.of(REC_LINE_WIDTH)[0].args, Args{5});
  EXPECT_EQ(rec.of(REC_LINE_COLOUR)[0].args, (Args{0, 0, 0}));
  EXPECT_EQ(rec.of(REC_EDGE_TYPE)[0].args, Args{1});
  EXPECT_EQ(rec.of(REC_EDGE_WIDTH)[0].args, Args{5});
  EXPECT_EQ(rec.of(REC_EDGE_COLOUR)[0].args, (Args{0, 0, 0}));
  EXPECT_EQ(rec.of(REC_EDGE_VISIBLE)[0].args, Args{1});
  EXPECT_EQ(rec.of(REC_FILL_COLOUR)[0].args, (Args{255, 255, 255}));
  EXPECT_EQ(rec.of(REC_AUX)[0].args, (Args{0, 0, 0}));
  EXPECT_EQ(rec.of(64)[0].args, Args{0});
  EXPECT_EQ(rec.of(REC_INTERIOR)[0].args, Args{1});
  EXPECT_EQ(rec.of(REC_HATCH)[0].args, Args{0});
  EXPECT_EQ(rec.of(REC_CHAR_HEIGHT)[0].args, Args{240});
  EXPECT_EQ(rec.of(REC_TEXT_COLOUR)[0].args, (Args{0, 0, 0}));
  EXPECT_EQ(cgiTextState.tableHighest, 21);

  // The driver takes what was sent as the device's: a black solid line of
  // width 5 and a white solid fill with a black edge go out as shapes alone.
  GraphRect window;
  grafGetDeviceWindow(&window);
  EXPECT_EQ(std::memcmp(&window, &out, sizeof out), 0);
  EXPECT_EQ(std::memcmp(&grafDrv.clipRect, &out, sizeof out), 0);
  rec.clear();
  grafSetLine(colourWord(0, 0, 0, 1), 0, 5);
  grafLine(gp(0, 0), gp(10, 10));
  grafSetFill(colourWord(255, 255, 255, 1), 0);
  GraphRect r = gr(0, 0, 100, 100);
  grafRectFillEdge(&r);
  EXPECT_EQ(rec.slots(), (std::vector<int>{REC_POLYLINE, REC_RECTANGLE}));
  // A text style is sent in full: no font counts as selected.
  rec.clear();
  grafSetTextStyle(&grafDefaultStyle);
  EXPECT_EQ(rec.count(REC_CHAR_HEIGHT), 1);

  EXPECT_EQ(grafMain(GRAF_MAIN_END, nullptr), 1);
  EXPECT_EQ(grafMain(7, nullptr), 1);
}

TEST(GrafStart, AMissingFontTableStopsTheStart) {
  resLibClose();
  cgiLoadHandlers();
  CgiRecorder rec;
  cgiError = 0;
  GraphRect out = gr(0, 0, 8000, 6000);
  EXPECT_EQ(grafStart(&out), 0);
  EXPECT_EQ(cgiError, 35063);
  EXPECT_STREQ(msgArgText, "FNTTBL.MET");
  EXPECT_EQ(rec.count(52), 0);
  cgiError = 0;
}

class GrafEngineTest : public SsTest {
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
  // A record of the type over w x h with three columns of three numbers,
  // each column a series (the next two columns its second and third
  // values), so that the titles set are not replaced by the block's.
  void record(int type, int w, int h) {
    memFree(&g.series);
    std::memset(&g, 0, sizeof g);
    g.type = static_cast<int16_t>(type);
    g.outputRect = gr(0, 0, w, h);
    chart2dTestData(&g, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    chart2dTestColumns(&g);
    g.legend.legendPos = 5;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const CgiCall& c : rec.of(REC_TEXT)) out.push_back(c.text);
    return out;
  }
  CgiRecorder rec;
  GraphRec g;
};

TEST_F(GrafEngineTest, LayoutCorrectsTypeBarWidthAndElevation) {
  const struct {
    int type, barWidth, elevation;
    int outType, wasType21, outBarWidth, outElevation;
  } cases[] = {
      {21, 250, -5, 0, 1, 250, 0}, {7, 250, 30, 7, 0, 100, 30}, {2, 250, 0, 2, 0, 250, 0},
      {12, 101, -1, 12, 0, 100, 0}, {5, 99, 10, 5, 0, 99, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    record(c.type, 8000, 6000);
    g.barWidth = static_cast<int16_t>(c.barWidth);
    g.view.elevation = static_cast<int16_t>(c.elevation);
    EXPECT_EQ(grafMain(GRAF_MAIN_LAYOUT, &g), 1);
    EXPECT_EQ(g.type, c.outType);
    EXPECT_EQ(g.wasType21, c.wasType21);
    EXPECT_EQ(g.barWidth, c.outBarWidth);
    EXPECT_EQ(g.view.elevation, c.outElevation);
  }
}

TEST_F(GrafEngineTest, TooFewPointsStopTheGraphAndDrawNothing) {
  const struct {
    int type;
    int result;
  } cases[] = {{1, 0}, {0, 1}, {2, 0}, {14, 0}, {10, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    memFree(&g.series);
    std::memset(&g, 0, sizeof g);
    g.type = static_cast<int16_t>(c.type);
    g.outputRect = gr(0, 0, 8000, 6000);
    chart2dTestData(&g, {{1, 2}});  // one point of two series
    g.legend.legendPos = 5;
    EXPECT_EQ(grafLayout(&g), c.result);
    EXPECT_EQ(g.error, c.result ? 0 : 35113);
    rec.clear();
    EXPECT_EQ(grafMain(GRAF_MAIN_DRAW, &g), c.result);
    EXPECT_EQ(rec.calls.empty(), c.result == 0);
  }
}

TEST_F(GrafEngineTest, ATooSmallOutputPaintsOnlyTheBackgroundAndThePlotBox) {
  record(13, 700, 6000);  // a type without a chart module: no data drawn
  g.graphBox.fillColour = colourWord(200, 200, 255, 1);
  g.graphBox.fillBack = static_cast<uint32_t>(GRAF_BORDER_SINGLE) << 24;
  g.graphBox.borderColour = colourWord(0, 0, 0, 1);
  g.graphBox.borderWidth = 20;
  g.plotBox.fillBack = static_cast<uint32_t>(GRAF_BORDER_SINGLE) << 24;
  g.plotBox.borderColour = colourWord(0, 0, 0, 1);
  g.plotBox.borderWidth = 10;
  GrafTestList title({"Sales"});
  g.titleTop.text = title.range();
  g.legend.legendPos = 2;
  ASSERT_EQ(grafLayout(&g), 1);
  EXPECT_EQ(g.tooSmall, 1);
  EXPECT_EQ(std::memcmp(&g.plotRect, &g.outputRect, sizeof g.plotRect), 0);
  EXPECT_EQ(std::memcmp(&g.dataRect, &g.outputRect, sizeof g.plotRect), 0);
  rec.clear();
  ASSERT_EQ(grafDraw(&g), 1);
  auto rects = rec.of(REC_RECTANGLE);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].args, (Args{0, 0, 700, 6000}));  // the background, filled
  EXPECT_EQ(rects[1].args, (Args{5, 5, 695, 5995}));  // the plot box's border
  EXPECT_TRUE(texts().empty());
}

TEST_F(GrafEngineTest, ATopTitleThatLeavesTooLittleHeightIsTheLastThingMeasured) {
  record(0, 4000, 990);
  GrafTestList top({"Top"}), bottom({"Bottom"});
  g.titleTop.text = top.range();
  g.titleTop.align = GRAF_ALIGN_CENTRE;
  g.titleBottom.text = bottom.range();
  ASSERT_EQ(grafLayout(&g), 1);
  EXPECT_EQ(g.tooSmall, 1);
  int topWidths = 0, bottomWidths = 0;
  for (const CgiCall& c : rec.of(REC_WIDTH)) topWidths += c.text == "Top", bottomWidths += c.text == "Bottom";
  EXPECT_GT(topWidths, 0);
  EXPECT_EQ(bottomWidths, 0);

  // With room enough both titles are placed: the top one centred at the
  // top (300 + 40 wide, 240 + 40 high), the bottom one at the left.
  record(0, 4000, 4000);
  g.titleTop.text = top.range();
  g.titleTop.align = GRAF_ALIGN_CENTRE;
  g.titleBottom.text = bottom.range();
  g.gap = 100;
  ASSERT_EQ(grafLayout(&g), 1);
  EXPECT_EQ(g.titleTop.placed.left, (100 + 3900 - 340) / 2);
  EXPECT_EQ(g.titleTop.placed.top, 3900);
  EXPECT_EQ(g.titleTop.placed.bottom, 3900 - 280);
  EXPECT_EQ(g.titleBottom.placed.left, 100);
  EXPECT_EQ(g.titleBottom.placed.bottom, 100);
  EXPECT_EQ(g.plotRect.top, 3900 - 280 - 100);
  EXPECT_EQ(g.plotRect.bottom, 100 + 280 + 100);
}

TEST_F(GrafEngineTest, TitlesOnlyCentresTheTitleAndDrawsNoPlot) {
  record(GRAF_TYPE_TITLES, 4000, 3000);
  g.graphBox.fillBack = static_cast<uint32_t>(GRAF_BORDER_SINGLE) << 24;
  g.graphBox.borderColour = colourWord(0, 0, 0, 1);
  g.graphBox.borderWidth = 10;
  g.plotBox = g.graphBox;
  ASSERT_EQ(grafLayout(&g), 1);
  EXPECT_EQ(g.plotRect.bottom, 1500);
  EXPECT_EQ(g.plotRect.top, 1500);
  EXPECT_EQ(g.plotRect.left, 10);  // inside the graph box's border
  EXPECT_EQ(g.plotRect.right, 3990);
  rec.clear();
  ASSERT_EQ(grafDraw(&g), 1);
  EXPECT_EQ(rec.count(REC_RECTANGLE), 1);  // the graph box alone
  EXPECT_TRUE(texts().empty());

  // With a title: centred, drawn without its box.
  GrafTestList title({"Quarterly", "Results"});
  record(GRAF_TYPE_TITLES, 4000, 3000);
  g.titleTop.text = title.range();
  g.titleTop.box.fillColour = colourWord(255, 0, 0, 1);
  ASSERT_EQ(grafLayout(&g), 1);
  int h = 240 + 60 + 60 + 240;  // two lines: height, descent, leading, height
  EXPECT_EQ(g.plotRect.top - g.plotRect.bottom, h);
  EXPECT_EQ(g.plotRect.bottom, (3000 - h) / 2);
  rec.clear();
  grafDraw(&g);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Quarterly", "Results"}));
  EXPECT_EQ(rec.count(REC_RECTANGLE), 0);
}

TEST_F(GrafEngineTest, TypesWithoutAModuleDrawBoxesTitlesAndLegend) {
  // 13 and 15 have none; 10 has none registered yet.
  for (int type : {13, 15, 10}) {
    SCOPED_TRACE(type);
    GrafTestList top({"Top"}), bottom({"Bottom"});
    record(type, 8000, 6000);
    g.titleTop.text = top.range();
    g.titleBottom.text = bottom.range();
    g.graphBox.fillColour = colourWord(255, 255, 255, 1);
    g.plotBox.fillColour = colourWord(230, 230, 230, 1);
    g.legend.legendPos = 1;
    ASSERT_EQ(grafLayout(&g), 1);
    EXPECT_EQ(g.tooSmall, 0);
    EXPECT_LT(g.plotRect.right, 8000 - 240);  // the legend's room
    rec.clear();
    ASSERT_EQ(grafDraw(&g), 1);
    std::vector<std::string> t = texts();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0], "Top");
    EXPECT_EQ(t[1], "Bottom");
    EXPECT_EQ(t[2], "1");
    // graph box, plot box, then legend boxes
    auto rects = rec.of(REC_RECTANGLE);
    ASSERT_GE(rects.size(), 3u);
    EXPECT_EQ(rects[0].args, (Args{0, 0, 8000, 6000}));
    EXPECT_EQ(rects.back().args, (Args{g.plotRect.left, g.plotRect.bottom, g.plotRect.right, g.plotRect.top}));
  }
}

TEST_F(GrafEngineTest, ChartModulesAreReachedByType) {
  Chart2dModuleScope module;
  chart2dTestRecord(&g, 0, 0, 8000, 6000);
  chart2dTestData(&g, {{1, 2}, {3, 4}});
  g.type = 21;
  ASSERT_EQ(grafLayout(&g), 1);
  EXPECT_EQ(g.axes[GRAF_AXIS_X].shown, 1);  // set by the module after layout cleared it
  EXPECT_GT(g.dataRect.left, g.plotRect.left);
  rec.clear();
  ASSERT_EQ(grafDraw(&g), 1);
  EXPECT_GT(rec.count(REC_TEXT), 3);  // the axis labels
}
}  // namespace engine_test
