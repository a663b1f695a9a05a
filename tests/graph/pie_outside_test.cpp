// Pies and polar charts checked from outside: a three-slice pie, the same
// pie as a cylinder at elevation 30 and a polar rose r = 5 + 3 sin 5t are
// written through the engine as metafiles; one LibreOffice run converts
// them, pdftoppm renders each, and ink must lie inside every slice, on the
// cylinder's front wall and on the rose's petal tips, and nowhere beside the
// pies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chart2d_support.h"
#include "chartrec_support.h"
#include "core/mem.h"
#include "graph/polar.h"
#include "graph_support.h"
#include "graphics/cgi/itrig.h"
#include "outside_support.h"
#include "tests/common/scratch.h"
#include "tests/common/user_library.h"
#include "tests/ss/ss_support.h"
#include "tests/common/need_tool.h"

namespace pie_outside_test {
using namespace chartrec;
// Draws three charts from one reused graph record, then looks for ink or blank paper at spots
// computed from the geometry. For each chart, record fills g and write draws it and collects its
// spots at once, because the next record call overwrites the layout they come from. The names and
// spots wait in charts until the metafiles are converted together, and the closing loop checks
// each rendering.
const int kW = 8000, kH = 4500;

struct Spot {
  std::string what;
  int x, y;
  bool ink = true;  // false: the spot must stay blank
};

class PieOutside : public SsTest {
 protected:
  void SetUp() override {
    SsTest::SetUp();
    if (!grafOutsideReady()) KORVE_MISSING("soffice or pdftoppm is not installed (packages libreoffice-impress, poppler-utils)");
  }
  void TearDown() override {
    memFree(&g.series);
    SsTest::TearDown();
  }
  // Series s reads valuesPer neighbouring columns from column valuesPer * s on: a pie slice needs
  // one, a polar series two, the value and then its angle.
  void record(int type, const std::vector<std::vector<double>>& rows, int seriesCount, int valuesPer) {
    memFree(&g.series);
    chart2dTestRecord(&g, 0, 0, kW, kH);
    g.type = static_cast<int16_t>(type);
    g.gap = 100;
    g.view.elevation = 30;
    g.shadeColour = GrafFillSpec{0, 0x80000000};
    sheetBlock(&g, rows);
    int n = static_cast<int>(rows.size());
    ASSERT_EQ(grafSeriesReserve(&g, seriesCount), 1);
    for (int s = 0; s < seriesCount; ++s) {
      GraphSeriesAttr& a = g.series[s];
      a.range1 = column(valuesPer * s, n);
      a.range2 = valuesPer > 1 ? column(valuesPer * s + 1, n) : GrafRange{};
      a.range3 = GrafRange{};
      // Red runs 0, 40, 80 over three slices; with green at 60 the fills stay far below the ink
      // threshold of 200.
      a.fill = colourWord(40 * s, 60, 160, 1);
      a.edge = colourWord(0, 0, 0, 1);
      a.edgeWidth = 10;
      a.line = colourWord(0, 0, 0, 1);
      a.lineWidth = 20;
      a.explode = 0;
      a.labelKind = 0;
      a.marker = 0;
      a.seriesState = 2;
    }
    g.seriesCount = static_cast<int16_t>(seriesCount);
    g.pointCount = static_cast<int16_t>(n);
  }
  void write(const std::string& name, const std::function<std::vector<Spot>()>& spots) {
    LibraryScope lib;
    ASSERT_TRUE(lib.ok());
    // Seeded with -1 so that answers never filled in fail the checks below.
    int layout = -1, draw = -1;
    ASSERT_EQ(grafOutsideWriteGraph(dir / name, &g, kW, kH, &layout, &draw), 1);
    ASSERT_EQ(layout, 1);
    ASSERT_EQ(draw, 1);
    // Called only after the drawing, since the spots need the radius and rectangle the layout has
    // set. A failed ASSERT above leaves just this method, so that chart is not listed and the test
    // goes on.
    charts.push_back({name, spots()});
  }
  // The centre of the single pie.
  int cx() const { return g.innerRect.left + ((g.innerRect.right - g.innerRect.left) >> 1); }
  int cy() const { return g.innerRect.top - ((g.innerRect.top - g.innerRect.bottom) >> 1); }
  struct Chart {
    std::string name;
    std::vector<Spot> spots;
  };
  std::vector<Chart> charts;
  Scratch dir;
  GraphRec g{};
};

TEST_F(PieOutside, PiesAndARoseLeaveInkWhereTheyAreDrawn) {
  // The point r away from x, y. The sine table takes tenths of a degree and answers in 65536ths: r
  // = 1000 at 60 degrees gives about 500 across and 866 up. squeeze flattens the height for a
  // tilted face.
  auto along = [](int x, int y, double r, int degrees, double squeeze = 1.0) {
    return std::pair<int, int>{x + static_cast<int>(r * itrigCos(degrees * 10) / 65536.0),
                               y + static_cast<int>(r * itrigSin(degrees * 10) / 65536.0 * squeeze)};
  };
  record(GRAF_TYPE_PIE, {{1, 1, 1}}, 3, 1);
  write("pie.cgm", [&] {
    std::vector<Spot> s;
    int r = g.pieRadius;
    // Three equal slices from 0 span 120 degrees each, so their middles lie at 60, 180 and 300.
    for (int m : {60, 180, 300}) {
      auto [x, y] = along(cx(), cy(), r / 2.0, m);
      s.push_back({"slice " + std::to_string(m), x, y});
    }
    s.push_back({"beside the pie", cx() + r + 400, cy(), false});
    return s;
  });

  record(GRAF_TYPE_PIE3D, {{1, 1, 1}}, 3, 1);
  write("pie3d.cgm", [&] {
    std::vector<Spot> s;
    int r = g.pieRadius, ry = r / 2;
    // How far the top face is lifted above the centre: a tenth of the radius times cos 30, so r =
    // 2000 gives 173.
    int d = static_cast<int>(static_cast<long long>(r * 10 / 100) * itrigCos(300) / 65536);
    for (int m : {60, 180, 300}) {
      auto [x, y] = along(cx(), cy() + d, r / 2.0, m, 0.5);
      s.push_back({"top of slice " + std::to_string(m), x, y});
    }
    // The front rim of the top face is at cy + d - ry and that of the base at cy - d - ry, so this
    // spot is halfway down the wall.
    s.push_back({"front wall", cx(), cy() - ry});
    s.push_back({"above the cylinder", cx(), cy() + ry + d + 400, false});
    return s;
  });

  std::vector<std::vector<double>> rose;
  // Both 0 and 360 are included, so the last point repeats the first and the curve closes.
  for (int j = 0; j <= 360; ++j) {
    double t = 2 * M_PI * j / 360;
    rose.push_back({5 + 3 * std::sin(5 * t), t});
  }
  record(GRAF_TYPE_POLAR, rose, 1, 2);
  // Set after record, which frees and reserves the series anew.
  g.series[0].smooth = 1;
  write("rose.cgm", [&] {
    std::vector<Spot> s;
    for (int petal = 0; petal < 5; ++petal) {
      // The tips are where sin 5t = 1 and r = 5 + 3 = 8: 18 degrees, then every 72, up to 306.
      double v = 8.0, t = M_PI / 10 + petal * 2 * M_PI / 5;
      GraphPoint p;
      grafPolarPoint(&v, grafPolarTenths(t), &p);
      s.push_back({"petal " + std::to_string(petal), p.x, p.y});
    }
    return s;
  });

  std::vector<std::string> names;
  for (const auto& c : charts) names.push_back(c.name);
  ASSERT_EQ(grafOutsideConvert(dir.path, names), "");
  for (const auto& c : charts) {
    SCOPED_TRACE(c.name);
    GrafOutsidePicture img;
    ASSERT_EQ(grafOutsideRead(dir.path, c.name, kW, kH, &img), "");
    for (const Spot& s : c.spots) {
      int n = img.inkIn(gr(s.x - 40, s.y - 40, s.x + 40, s.y + 40));
      if (s.ink) EXPECT_GT(n, 2) << s.what;
      else EXPECT_EQ(n, 0) << s.what;
    }
  }
}
}  // namespace pie_outside_test
