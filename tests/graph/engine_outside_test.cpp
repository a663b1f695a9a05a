// Whole graphs checked from outside: a titles-only graph, a graph without a
// chart module (titles, legend and boxes) and the axes of the stand-in
// chart module are run through the engine into metafiles; LibreOffice
// converts each, pdftoppm renders it, and ink must lie where the layout put
// the titles, the legend, the boxes and the axes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chart2d_support.h"
#include "core/mem.h"
#include "graph_support.h"
#include "outside_support.h"
#include "tests/common/scratch.h"
#include "tests/common/user_library.h"
#include "tests/ss/ss_support.h"
#include "tests/common/need_tool.h"

namespace engine_outside_test {
// Runs whole graphs through the engine into a metafile, has it rendered to a picture and looks for
// ink where layout placed each part. A test fills the record g, then hands check a function that
// names the spots. Layout writes the placed rectangles into that same g, so the spots are read
// from it only after the engine has run.
const int kW = 8000, kH = 4500;

struct Spot {
  std::string name;
  GraphRect box;
};

class EngineOutside : public SsTest {
 protected:
  void SetUp() override {
    SsTest::SetUp();
    if (!grafOutsideReady()) KORVE_MISSING("soffice or pdftoppm is not installed (packages libreoffice-impress, poppler-utils)");
    std::memset(&g, 0, sizeof g);
  }
  void TearDown() override {
    memFree(&g.series);
    SsTest::TearDown();
  }
  // Runs the graph through the engine into a picture and checks every spot.
  void check(const std::string& name, const std::function<std::vector<Spot>()>& spots) {
    LibraryScope lib;
    ASSERT_TRUE(lib.ok());
    Scratch dir;
    // Starts at -1 so that a drawing callback that never ran fails the asserts below, which want
    // 1.
    int layout = -1, draw = -1;
    ASSERT_EQ(grafOutsideWrite(dir / (name + ".cgm"), kW, kH,
                               [&] {
                                 GraphRect out = g.outputRect;
                                 // The order matters: layout fills the rectangles in g that draw
                                 // and the spots use, and both run between start and end.
                                 grafMain(GRAF_MAIN_START, &out);
                                 layout = grafMain(GRAF_MAIN_LAYOUT, &g);
                                 draw = grafMain(GRAF_MAIN_DRAW, &g);
                                 grafMain(GRAF_MAIN_END, nullptr);
                                 grafOutsideCorners(kW, kH);
                               }),
              1);
    ASSERT_EQ(layout, 1);
    ASSERT_EQ(draw, 1);
    GrafOutsidePicture img;
    ASSERT_EQ(grafOutsideRender(dir.path, name + ".cgm", kW, kH, &img), "");
    // The spots are built only here, since their rectangles are known after layout. EXPECT rather
    // than ASSERT lets one run report every spot without ink.
    for (const Spot& s : spots()) EXPECT_GT(img.inkIn(s.box), 2) << name << ": " << s.name;
  }
  void border(GrafBox* b, int width) {
    // The border style sits in the top byte of the word; the lower 24 bits stay zero.
    b->fillBack = static_cast<uint32_t>(GRAF_BORDER_SINGLE) << 24;
    b->borderColour = colourWord(0, 0, 0, 1);
    b->borderWidth = static_cast<int16_t>(width);
  }
  GraphRec g;
};

// The band of a box's left border.
GraphRect leftBand(const GraphRect& r) {
  // Stops 100 short of the top and bottom so that the horizontal borders cannot supply the ink.
  // The 60 width covers the 20 and 30 wide borders set in these tests.
  return gr(r.left, r.bottom + 100, r.left + 60, r.top - 100);
}

TEST_F(EngineOutside, TitlesOnly) {
  GrafTestList title({"Quarterly", "Results"}, 28);
  g.type = GRAF_TYPE_TITLES;
  g.outputRect = gr(0, 0, kW, kH);
  // The range points into title, which must therefore outlive check.
  g.titleTop.text = title.range();
  check("titles", [&] { return std::vector<Spot>{{"title", g.titleTop.placed}}; });
}

TEST_F(EngineOutside, TitlesLegendAndBoxes) {
  GrafTestList top({"Top title"}, 20), bottom({"Bottom title"}, 16);
  g.type = 13;
  g.outputRect = gr(0, 0, kW, kH);
  chart2dTestData(&g, {{1, 2, 3, 4, 5, 6}, {4, 5, 6, 7, 8, 9}});
  chart2dTestColumns(&g);
  g.titleTop.text = top.range();
  g.titleTop.align = GRAF_ALIGN_CENTRE;
  g.titleBottom.text = bottom.range();
  g.gap = 150;
  border(&g.graphBox, 30);
  border(&g.plotBox, 30);
  border(&g.legend.box, 20);
  g.legend.legendPos = 1;
  check("boxes", [&] {
    return std::vector<Spot>{{"top title", g.titleTop.placed},
                             {"bottom title", g.titleBottom.placed},
                             {"legend", g.legend.inner},
                             {"legend box", leftBand(g.legend.placed)},
                             {"graph box", leftBand(g.outputRect)},
                             {"plot box", leftBand(g.plotRect)}};
  });
}

TEST_F(EngineOutside, Axes) {
  // Must stay in scope through check, as layout and draw reach the chart through the module.
  Chart2dModuleScope module;
  chart2dTestRecord(&g, 0, 0, kW, kH);
  chart2dTestData(&g, {{10}, {35}, {-12}, {60}});
  check("axes", [&] {
    const GraphRect& d = g.dataRect;
    // The label bands end 60 short of the data rectangle, and the data spot is inset by 100, so
    // ink from an axis line does not pass for labels or data.
    return std::vector<Spot>{{"value labels", gr(g.innerRect.left, d.bottom, d.left - 60, d.top)},
                             {"category labels", gr(d.left, g.innerRect.bottom, d.right, d.bottom - 60)},
                             {"axis line", gr(d.left - 40, d.bottom + 200, d.left + 40, d.top - 200)},
                             {"data", gr(d.left + 100, d.bottom + 100, d.right - 100, d.top - 100)}};
  });
}
}  // namespace engine_outside_test
