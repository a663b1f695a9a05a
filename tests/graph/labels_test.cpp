// Graph labels and text blocks over the recording CGI table: series names and
// their fallback numbers, point labels, tick values and labels, the label box,
// and text blocks measured and drawn with their margins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cgirec_support.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "graph/label.h"
#include "graph_support.h"
#include "tests/ss/ss_support.h"

namespace {
class Labels : public SsTest {
 protected:
  void SetUp() override {
    SsTest::SetUp();
    std::memset(&g, 0, sizeof g);
    grafDriverReset();
    g.baseStyle = grafDefaultStyle;
    g.baseHeight = 240;
    grafShownCount = 0;
  }
  void TearDown() override {
    memFree(&g.series);
    SsTest::TearDown();
  }
  GraphRec g;
  CgiRecorder rec;
};

std::string percentOf(double v) {
  char buf[FMT_BUF_SIZE + 64];
  fmtNumber(buf, v, 0x4140, 32);
  std::string s(buf);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST_F(Labels, SeriesNamesAndTheirNumbers) {
  ASSERT_EQ(grafSeriesReserve(&g, 4), 1);
  g.seriesCount = 4;
  GrafText t;
  GrafStyleFormat sf;
  EXPECT_EQ(grafSeriesName(&g, nullptr, 2, t, &sf, 0), 1);
  EXPECT_EQ(str(t), "3");
  EXPECT_EQ(grafCurSeries, &g.series[2]);
  EXPECT_EQ(grafShownCount, 1);
  g.series[1].seriesState = 3;
  EXPECT_EQ(grafSeriesName(&g, nullptr, 1, t, &sf, 1), 0);
  EXPECT_EQ(grafShownCount, 1);
  EXPECT_EQ(rec.count(REC_FONT), 0);  // nothing selected for a hidden series
  EXPECT_EQ(grafSeriesName(&g, nullptr, 9, t, &sf, 0), 0);  // no such series
  // Names from a text list, one per series.
  static const uint8_t east[] = {4, 'E', 'a', 's', 't', 0};
  GrafTextListEntry entries[] = {{{0, 0, 0, 1, 12, 1}, 0, nullptr}, {{0, 0, 0, 1, 16, 2}, 0, east},
                                 {{0, 0, 0, 1, 12, 1}, 0, nullptr}};
  GrafTextList list{2, entries};
  g.seriesNames = GrafRange{5, &list, 0, 0, 0, 1};
  EXPECT_EQ(grafSeriesName(&g, nullptr, 0, t, &sf, 1), 1);
  EXPECT_EQ(str(t), "1");  // an empty entry falls back to the number
  g.series[1].seriesState = 2;
  EXPECT_EQ(grafSeriesName(&g, nullptr, 1, t, &sf, 1), 1);
  EXPECT_EQ(str(t), "East");
  EXPECT_EQ(sf.style.size, 16);
  EXPECT_EQ(rec.of(REC_CHAR_HEIGHT).back().args, std::vector<long long>{320});
}

TEST_F(Labels, PointLabels) {
  ASSERT_EQ(grafSeriesReserve(&g, 2), 1);
  g.seriesCount = 2;
  GrafText t;
  g.series[0].labelKind = 0x22;
  ASSERT_EQ(grafPointLabel(&g, 0, 25, 200, t), 1);
  EXPECT_EQ(str(t), percentOf(0.125));
  g.series[0].labelKind = 0x41;
  g.axes[GRAF_AXIS_Y].labelFormat = 0;
  g.axes[GRAF_AXIS_Y].labelDecimals = 1;
  grafPointLabel(&g, 0, 2.26, 0, t);
  EXPECT_EQ(str(t), "2.3");
  // Any other content: the series' name, even for a series not shown.
  g.series[1].labelKind = 0x13;
  g.series[1].seriesState = 3;
  EXPECT_EQ(grafPointLabel(&g, 1, 5, 10, t), 1);
  EXPECT_EQ(str(t), "2");
  EXPECT_EQ(g.series[1].seriesState, 3);
  EXPECT_EQ(grafShownCount, 0);
}

TEST_F(Labels, TickValuesAndLabels) {
  GrafAxis log{};
  log.axisKind = GRAF_AXIS_VALUE;
  log.scaleKind = GRAF_SCALE_LOG;
  log.minValue = 1;
  log.maxValue = 1000;
  log.majorCount = 3;
  const double want[] = {1, 10, 100, 1000};
  for (int i = 0; i <= 3; ++i) EXPECT_NEAR(grafAxisTickValue(&log, i), want[i], 1e-9) << i;
  GrafAxis lin{};
  lin.axisKind = GRAF_AXIS_VALUE;
  lin.minValue = -10;
  lin.maxValue = 30;
  lin.majorCount = 4;
  EXPECT_EQ(grafAxisTickValue(&lin, 0), -10);
  EXPECT_EQ(grafAxisTickValue(&lin, 3), 20);
  GrafAxis cat{};
  cat.axisKind = GRAF_AXIS_CATEGORY;
  EXPECT_EQ(grafAxisTickValue(&cat, 5), 5);
  GrafText t;
  GrafStyleFormat sf;
  lin.labelDecimals = 1;
  grafAxisTickLabel(&g, &lin, 0, &sf, t);
  EXPECT_EQ(str(t), "-10.0");
  GrafAxis pct = lin;
  pct.scaleKind = GRAF_SCALE_PERCENT;
  grafAxisTickLabel(&g, &pct, 1, &sf, t);
  EXPECT_EQ(str(t), percentOf(0.25));
  // A series axis of 4 with categories between ticks counts down.
  ASSERT_EQ(grafSeriesReserve(&g, 4), 1);
  g.seriesCount = 4;
  GrafAxis ser{};
  ser.axisKind = GRAF_AXIS_SERIES;
  ser.majorCount = 4;
  ser.shown = 2;
  grafAxisTickLabel(&g, &ser, 0, &sf, t);
  EXPECT_EQ(str(t), "4");  // series 3
  grafAxisTickLabel(&g, &ser, 3, &sf, t);
  EXPECT_EQ(str(t), "1");  // series 0
  // Category ticks without labels are numbered from 1.
  grafAxisTickLabel(&g, &cat, 6, &sf, t);
  EXPECT_EQ(str(t), "7");
  // Widest label and the label pitch.
  rec.width = [](const std::string& s) { return 50 * static_cast<int>(s.size()); };
  EXPECT_EQ(grafAxisLabelWidth(&g, &lin), 250);  // "-10.0"
  lin.labelSize = 200;
  lin.tickStyle = 3;
  lin.tickLength = 60;
  EXPECT_EQ(grafAxisLabelPitch(&lin), 100 + 2 * 30);
  lin.shown = 2;
  EXPECT_EQ(grafAxisLabelPitch(&lin), 100);
  lin.manualScale = 1;
  EXPECT_EQ(grafAxisLabelPitch(&lin), 160);
}

TEST_F(Labels, AxisLabelStyles) {
  ASSERT_EQ(grafSeriesReserve(&g, 2), 1);
  g.seriesCount = 2;
  GrafAxis& y = g.axes[GRAF_AXIS_Y];
  y.axisKind = GRAF_AXIS_VALUE;
  EXPECT_EQ(grafAxisLabelStyle(&g, GRAF_AXIS_Y), 0);  // hidden
  y.shown = 1;
  GrafTextStyle own{0, 0, 0, 1, 20, 2};
  g.series[1].range1 = GrafRange{4, &own, 0, 0, 3, 0};
  g.series[1].axisIndex = 1;
  g.series[0].axisIndex = 2;
  ASSERT_EQ(grafAxisLabelStyle(&g, GRAF_AXIS_Y), 1);
  EXPECT_EQ(y.labelSize, 400);  // the first series on the primary axis has its own style
  grafAxisLabelHeight(&g, GRAF_AXIS_Y);
  EXPECT_EQ(y.labelSize, 400);
  GrafAxis& x = g.axes[GRAF_AXIS_X];
  x.axisKind = GRAF_AXIS_CATEGORY;
  x.shown = 1;
  x.majorCount = 2;
  grafAxisLabelHeight(&g, GRAF_AXIS_X);
  EXPECT_EQ(x.labelSize, 240);  // no categories: the base height
}

TEST_F(Labels, LabelBoxes) {
  g.labelBox.fillColour = colourWord(255, 255, 255, 1);
  rec.width = [](const std::string&) { return 400; };
  GrafText t;
  counted(t, "12.5");
  int16_t h, w;
  grafLabelBoxSize(&g, &h, &w, t);
  EXPECT_EQ(w, 440);
  EXPECT_EQ(h, 280);
  // Centred on the point: the box around it, the text inside its margins.
  rec.clear();
  ASSERT_EQ(grafLabelBoxDraw(&g, gp(1000, 1000), GRAF_TEXT_CENTRE | GRAF_TEXT_HALF, t, 0), 1);
  EXPECT_EQ(rec.of(REC_RECTANGLE)[0].args, (std::vector<long long>{780, 860, 1220, 1140}));
  EXPECT_EQ(rec.of(REC_TEXT)[0].args, (std::vector<long long>{800, 880, 0}));
  EXPECT_EQ(rec.of(REC_ALIGN)[0].args, (std::vector<long long>{1, 4, 0, 0}));
  rec.clear();
  EXPECT_EQ(grafLabelBoxDraw(&g, gp(1000, 1000), 0, t, 1), 1);
  EXPECT_TRUE(rec.calls.empty() || rec.count(REC_RECTANGLE) == 0);
  // A divisor: the margin follows the font's line.
  g.labelMarginDiv = 40;
  grafLabelBoxSize(&g, &h, &w, t);
  EXPECT_EQ(w, 400 + 2 * ((60 + 240 + 60) * 20 / 40));
  // Without a box the text alone.
  g.labelBox = GrafBox{};
  grafLabelBoxSize(&g, &h, &w, t);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 240);
}

class Blocks : public Labels {
 protected:
  // A title from a text list of these lines (null: an empty line).
  void lines(std::vector<const char*> texts, int size = 12, uint32_t format = 0x4000) {
    store.clear();
    entries.clear();
    for (const char* s : texts) {
      std::vector<uint8_t> c;
      if (s) {
        c.push_back(static_cast<uint8_t>(std::strlen(s)));
        c.insert(c.end(), s, s + std::strlen(s));
        c.push_back(0);
      }
      store.push_back(c);
    }
    for (auto& c : store)
      entries.push_back(GrafTextListEntry{{0, 0, 0, 1, static_cast<int16_t>(size), 1}, format,
                                          c.empty() ? nullptr : c.data()});
    entries.push_back(GrafTextListEntry{{0, 0, 0, 1, 12, 1}, 0, nullptr});
    list = GrafTextList{static_cast<int16_t>(texts.size()), entries.data()};
    title.text = GrafRange{5, &list, 0, 0, 0, static_cast<int16_t>(texts.size() - 1)};
  }
  std::vector<std::vector<uint8_t>> store;
  std::vector<GrafTextListEntry> entries;
  GrafTextList list{};
  GrafTitle title{};
};

TEST_F(Blocks, MeasuredWithTheirMargins) {
  rec.width = [](const std::string& s) { return 100 * static_cast<int>(s.size()); };
  GrafSize size;
  lines({nullptr, nullptr});
  EXPECT_EQ(grafTextBlockMeasure(&title, &size, 1), 0);
  EXPECT_EQ(size.height, 0);
  EXPECT_EQ(size.width, 0);
  rec.clear();
  EXPECT_EQ(grafTextBlockDraw(&title, 1), 0);
  EXPECT_EQ(rec.count(REC_TEXT), 0);

  lines({nullptr, "abcd", nullptr, "ab"});
  ASSERT_EQ(grafTextBlockMeasure(&title, &size, 0), 1);
  // 240, then an empty line (leading 60 + line 360), then descent 60,
  // leading 60 and height 240; leading empty lines count nothing.
  EXPECT_EQ(size.height, 240 + 420 + 60 + 300);
  EXPECT_EQ(size.width, 400);
  ASSERT_EQ(grafTextBlockMeasure(&title, &size, 1), 1);
  EXPECT_EQ(size.height, 1020 + 40);
  EXPECT_EQ(size.width, 440);
  title.marginDiv = 4;
  grafTextBlockMeasure(&title, &size, 1);
  EXPECT_EQ(size.width, 400 + 120);
  title.vertical = 1;
  grafTextBlockMeasure(&title, &size, 1);
  EXPECT_EQ(size.width, 1020 + 120);
  EXPECT_EQ(size.height, 400 + 120);
  title.align = GRAF_ALIGN_HIDDEN;
  EXPECT_EQ(grafTextBlockMeasure(&title, &size, 1), 0);
  EXPECT_EQ(grafTextBlockDraw(&title, 1), 0);
  // A box adds its own margins.
  title = GrafTitle{};
  lines({"ab"});
  title.box.borderColour = colourWord(0, 0, 0, 1);
  title.box.borderWidth = 10;
  title.box.fillBack = 4u << 24;
  grafTextBlockMeasure(&title, &size, 1);
  EXPECT_EQ(size.width, 200 + 40 + 20);
}

TEST_F(Blocks, DrawnInsideTheirRectangle) {
  rec.width = [](const std::string& s) { return 100 * static_cast<int>(s.size()); };
  lines({"ab", "cd"}, 12, 0x4000);  // left aligned
  title.placed = gr(0, 0, 240, 640);
  GrafSize size;
  ASSERT_EQ(grafTextBlockMeasure(&title, &size, 1), 1);
  EXPECT_EQ(size.width, 240);
  ASSERT_EQ(grafTextBlockDraw(&title, 1), 1);
  std::vector<CgiCall> texts = rec.of(REC_TEXT);
  ASSERT_EQ(texts.size(), 2u);
  // Inset by 20: the first baseline a font height below the top.
  EXPECT_EQ(texts[0].args, (std::vector<long long>{20, 640 - 20 - 240, 0}));
  EXPECT_EQ(texts[1].args, (std::vector<long long>{20, 380 - 60 - 60 - 240, 0}));
  // Right and centred lines; a vertical block draws upward.
  rec.clear();
  lines({"ab"}, 12, 0x8000);
  title.placed = gr(0, 0, 1000, 500);
  grafTextBlockDraw(&title, 0);
  EXPECT_EQ(rec.of(REC_TEXT)[0].args[0], 1000);
  EXPECT_EQ(rec.of(REC_ALIGN)[0].args[0], 3);
  rec.clear();
  lines({"ab"}, 12, 0);
  grafTextBlockDraw(&title, 0);
  EXPECT_EQ(rec.of(REC_TEXT)[0].args[0], 500);
  rec.clear();
  title.vertical = 1;
  grafTextBlockDraw(&title, 0);
  EXPECT_EQ(rec.count(REC_ORIENT), 2);
  EXPECT_EQ(rec.of(REC_TEXT)[0].args, (std::vector<long long>{240, 250, 0}));
}
}  // namespace
