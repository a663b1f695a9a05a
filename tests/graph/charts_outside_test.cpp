// The flat charts checked from outside: one block of numbers drawn through
// the engine as bar, horizontal bar, line, area, step, combination, XY line,
// scatter and high-low charts, each written as a metafile that LibreOffice
// converts and pdftoppm renders; ink must lie where the chart put its data.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chart2d_support.h"
#include "core/mem.h"
#include "graph/axes.h"
#include "graph_support.h"
#include "outside_support.h"
#include "tests/common/scratch.h"
#include "tests/common/user_library.h"
#include "tests/ss/ss_support.h"
#include "tests/common/need_tool.h"

namespace charts_outside_test {
const int kW = 8000, kH = 4500;  // the page LibreOffice gives a picture of this shape holds it whole

struct Spot {
  const char* what;
  int x, y0, y1;  // a band of +-40 units across x from y0 to y1 (either order)
  bool across = false;  // the band runs along x at y = x (horizontal bars)
};

class ChartsOutside : public SsTest {
 protected:
  void SetUp() override {
    SsTest::SetUp();
    if (!grafOutsideReady()) KORVE_MISSING("soffice or pdftoppm is not installed (packages libreoffice-impress, poppler-utils)");
  }
  void TearDown() override {
    memFree(&g.series);
    SsTest::TearDown();
  }
  // Writes the chart as a metafile and notes where its ink must lie (the
  // maps are this chart's only until the next one is drawn).
  void check(int type, const std::function<void()>& setUp, const std::function<std::vector<Spot>()>& spots) {
    SCOPED_TRACE(type);
    memFree(&g.series);
    chart2dTestRecord(&g, 0, 0, kW, kH);
    chart2dTestData(&g, {{3, 5, 2}, {4, 6, 3}, {5, 4, 6}});
    chart2dTestColumns(&g);
    g.type = static_cast<int16_t>(type);
    g.barWidth = 80;
    if (setUp) setUp();
    LibraryScope lib;
    ASSERT_TRUE(lib.ok());
    const std::string name = "chart" + std::to_string(type) + ".cgm";
    int layout = -1, draw = -1;
    ASSERT_EQ(grafOutsideWriteGraph(dir / name, &g, kW, kH, &layout, &draw), 1);
    ASSERT_EQ(layout, 1);
    ASSERT_EQ(draw, 1);
    charts.push_back({name, spots()});
  }
  // Converts every chart written in one LibreOffice run and checks each.
  void checkAll() {
    std::vector<std::string> names;
    for (const auto& c : charts) names.push_back(c.name);
    ASSERT_EQ(grafOutsideConvert(dir.path, names), "");
    for (const auto& c : charts) {
      SCOPED_TRACE(c.name);
      GrafOutsidePicture img;
      ASSERT_EQ(grafOutsideRead(dir.path, c.name, kW, kH, &img), "");
      for (const Spot& s : c.spots) {
        int lo = std::min(s.y0, s.y1), hi = std::max(s.y0, s.y1);
        GraphRect box = s.across ? gr(lo, s.x - 40, hi, s.x + 40) : gr(s.x - 40, lo, s.x + 40, hi);
        EXPECT_GT(img.inkIn(box), 2) << s.what;
      }
    }
  }
  struct Chart {
    std::string name;
    std::vector<Spot> spots;
  };
  std::vector<Chart> charts;
  Scratch dir;
  GraphRec g{};
};

TEST_F(ChartsOutside, EveryFlatChartLeavesInkWhereItsDataIs) {
  auto mid = [](int a, int b) { return (a + b) / 2; };
  check(0, nullptr, [&] {
    return std::vector<Spot>{{"first bar", grafMapX(0.25), mid(grafMapY(0), grafMapY(3)) - 100,
                              mid(grafMapY(0), grafMapY(3)) + 100}};
  });
  check(GRAF_TYPE_HBAR, nullptr, [&] {
    int x = mid(grafMapY(0), grafMapY(3));
    return std::vector<Spot>{{"first bar", grafMapX(0.25), x - 100, x + 100, true}};
  });
  check(1, nullptr, [&] { return std::vector<Spot>{{"line point", grafMapX(1), grafMapY(4) - 60, grafMapY(4) + 60}}; });
  check(2, nullptr, [&] { return std::vector<Spot>{{"area inside", grafMapX(1), grafMapY(1), grafMapY(3)}}; });
  check(3, nullptr, [&] { return std::vector<Spot>{{"step top", grafMapX(1.5), grafMapY(4) - 60, grafMapY(4) + 60}}; });
  check(4, [&] { g.series[1].plotAs = 1; },
        [&] {
          return std::vector<Spot>{{"bar", grafMapX(0.25), mid(grafMapY(0), grafMapY(3)) - 100,
                                    mid(grafMapY(0), grafMapY(3)) + 100},
                                   {"line", grafMapX(1.5), grafMapY(6) - 60, grafMapY(6) + 60}};
        });
  check(GRAF_TYPE_XY_LINE, nullptr,
        [&] { return std::vector<Spot>{{"xy point", grafMapX(4), grafMapY(6) - 60, grafMapY(6) + 60}}; });
  check(GRAF_TYPE_XY, nullptr,
        [&] { return std::vector<Spot>{{"marker", grafMapX(3), grafMapY(5) - 80, grafMapY(5) + 80}}; });
  check(GRAF_TYPE_HLC, nullptr, [&] {
    // The maps are the last plot's: its first high-low line.
    return std::vector<Spot>{{"high-low line", grafMapX(0), grafMapY(2), grafMapY(5)}};
  });
  checkAll();
}
}  // namespace charts_outside_test
