// The 3-D category charts checked from outside: one block of numbers drawn
// through the engine as 3-D bars, ribbons, areas, steps and a combination,
// each written as a metafile that LibreOffice converts and pdftoppm renders;
// ink must lie on the nearest series' data, where the projection puts it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart2d_support.h"
#include "core/mem.h"
#include "graph/axes.h"
#include "graph/chart3d.h"
#include "graph_support.h"
#include "outside_support.h"
#include "tests/common/scratch.h"
#include "tests/common/user_library.h"
#include "tests/ss/ss_support.h"
#include "tests/common/need_tool.h"

namespace charts3d_outside_test {
const int kW = 8000, kH = 4500;

class Charts3dOutside : public SsTest {
 protected:
  void SetUp() override {
    SsTest::SetUp();
    if (!grafOutsideReady()) KORVE_MISSING("soffice or pdftoppm is not installed (packages libreoffice-impress, poppler-utils)");
  }
  void TearDown() override {
    memFree(&g.series);
    SsTest::TearDown();
  }
  GraphRec g{};
  Scratch dir;
};

// A box point in picture units, with the projection of the graph last laid out.
GraphPoint unitsOf(int x, int y, int z) {
  GrafPoint3D p{static_cast<int16_t>(y), static_cast<int16_t>(x), static_cast<int16_t>(z)};
  GrafPoint3D q = grafProject3D(&p);
  CgiPoint d = grafWorldToDevice(q.x, q.y);
  return gp(d.x, d.y);
}

TEST_F(Charts3dOutside, EveryThreeDimensionalChartLeavesInkOnItsData) {
  struct Chart {
    std::string name;
    GraphPoint spot;
  };
  std::vector<Chart> charts;
  for (int type = 5; type <= 9; ++type) {
    SCOPED_TRACE(type);
    memFree(&g.series);
    chart2dTestRecord(&g, 0, 0, kW, kH);
    chart2dTestData(&g, {{3, 5, 2}, {4, 6, 3}, {5, 4, 6}});
    chart2dTestColumns(&g);
    g.type = static_cast<int16_t>(type);
    g.barWidth = 80;
    g.view = GrafView{30, 20, 50, 50, 2000};
    g.boxWidthPct = g.boxDepthPct = 100;
    g.wallLine = g.baseLine = GrafLineSpec{0x01000000, 0, 10};
    g.shadeColour = GrafFillSpec{0x01000000, 0x80FFFFFF};
    for (int s = 0; s < 3; ++s) {
      g.series[s].fill = colourWord(40 * s, 60, 160, 1);
      g.series[s].edge = 0x01000000;
      g.series[s].edgeWidth = 10;
      g.series[s].seriesState = 2;
    }
    if (type == 9) g.series[0].plotAs = 1;
    LibraryScope lib;
    ASSERT_TRUE(lib.ok());
    const std::string name = "chart3d" + std::to_string(type) + ".cgm";
    int layout = -1, draw = -1;
    ASSERT_EQ(grafOutsideWriteGraph(dir / name, &g, kW, kH, &layout, &draw), 1);
    ASSERT_EQ(layout, 1);
    ASSERT_EQ(draw, 1);
    // The nearest series (the third, value 2 at the first category) lies in
    // the nearest depth cell; a point on its face toward the viewer.
    grafAxes3dPrepare(&g);
    const int CX = g.cellWidth, CY = g.cellDepth, h = grafMapY2(2);
    const int lo = CY / 2 - CY * 80 / 200;
    GraphPoint spot = type == 6 ? unitsOf(0, CY / 2, h)                // the ribbon's first point
                    : type == 7 ? unitsOf(CX / 2, lo, h / 3)           // the area's front wall
                                : unitsOf(CX / 2, lo, h / 2);          // a box or step face
    charts.push_back({name, spot});
  }
  std::vector<std::string> names;
  for (const auto& c : charts) names.push_back(c.name);
  ASSERT_EQ(grafOutsideConvert(dir.path, names), "");
  for (const auto& c : charts) {
    SCOPED_TRACE(c.name);
    GrafOutsidePicture img;
    ASSERT_EQ(grafOutsideRead(dir.path, c.name, kW, kH, &img), "");
    EXPECT_GT(img.inkIn(gr(c.spot.x - 60, c.spot.y - 60, c.spot.x + 60, c.spot.y + 60)), 2) << c.spot.x << "," << c.spot.y;
    // The box stays inside the picture, away from its corners.
    EXPECT_GT(c.spot.x, 100);
    EXPECT_LT(c.spot.x, kW - 100);
  }
}
}  // namespace charts3d_outside_test
