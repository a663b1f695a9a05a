// Polar charts: radius and angle to the plot (negative radii, wrapped and
// huge angles, values below the scale, logarithmic scales), runs of points
// and dots, smoothing in (radius, angle) space, the circular grid with its
// diameters and spokes, radial labels on the diagonal, and the radial scale
// the layout asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "chart2d_support.h"
#include "chartrec_support.h"
#include "core/mem.h"
#include "graph/engine.h"
#include "graph/polar.h"
#include "graph_support.h"
#include "tests/ss/ss_support.h"

namespace polar_test {
using namespace chartrec;
const double M = NAN;

Pt at(double v, int tenths) {
  GraphPoint p{0, 0};
  grafPolarPoint(&v, tenths, &p);
  return Pt{p.x, p.y};
}

TEST(PolarPoint, RadiusAndAngleToThePlot) {
  CgiRecorder rec;  // loads the sine table
  GrafPolarGeom& pg = grafPolarGeom;
  pg = GrafPolarGeom{1000, 1000, 1000, GRAF_SCALE_LINEAR, 0.0, 0.0, 10.0};
  EXPECT_EQ(at(-2, 0), (Pt{800, 1000}));  // radius 2 at 180 degrees
  EXPECT_EQ(at(2, 1800), (Pt{800, 1000}));
  EXPECT_EQ(at(5, 900), (Pt{1000, 1500}));
  EXPECT_EQ(at(10, 2700), (Pt{1000, 0}));
  EXPECT_EQ(at(1e9, 0), (Pt{32767, 1000}));  // held, not wrapped
  pg.origin = 1.0;
  pg.span = 9.0;
  EXPECT_EQ(at(0.5, 450), (Pt{1000, 1000}));  // below the minimum: the centre
  EXPECT_EQ(at(1.0, 450), (Pt{1000, 1000}));
  pg = GrafPolarGeom{1000, 1000, 1000, GRAF_SCALE_LOG, std::log(10.0), 0.0, 2.0};  // 1 .. 100
  EXPECT_EQ(at(10, 0), (Pt{1500, 1000}));
  EXPECT_EQ(at(100, 900), (Pt{1000, 2000}));
  EXPECT_EQ(at(0, 900), (Pt{1000, 1000}));
  EXPECT_EQ(at(0.5, 900), (Pt{1000, 1000}));
  double v = 100;
  GraphPoint p;
  grafPolarPoint(&v, 0, &p);
  EXPECT_DOUBLE_EQ(v, 2.0);  // the radius along the scale comes back
}

TEST(PolarPoint, AnglesComeIntoOneTurnAtOnce) {
  const double pi = 3.141592654;
  const struct {
    double radians;
    int tenths;
  } cases[] = {{0, 0}, {7, 411}, {-7, 3189}, {-pi / 2, 2700}, {2 * pi, 0}, {pi, 1800}, {-1e-9, 0}};
  for (const auto& c : cases) EXPECT_EQ(grafPolarTenths(c.radians), c.tenths) << c.radians;
  // 1e12 radians: the remainder's angle, without counting turns.
  double t = std::fmod(1e12 * 1800 / pi, 3600.0);
  EXPECT_EQ(grafPolarTenths(1e12), static_cast<int>(t + 0.5) % 3600);
  EXPECT_GE(grafPolarTenths(-1e300), 0);
  EXPECT_LT(grafPolarTenths(1e300), 3600);
}

class Polar : public SsTest {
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
  // Series s: radius in column 2s, angle in column 2s + 1.
  void build(const std::vector<std::vector<double>>& rows) {
    memFree(&g.series);
    chart2dTestRecord(&g, 0, 0, 8000, 6000);
    g.type = GRAF_TYPE_POLAR;
    g.gap = 100;
    sheetBlock(&g, rows);
    int n = static_cast<int>(rows.size()), count = static_cast<int>(rows[0].size()) / 2;
    ASSERT_EQ(grafSeriesReserve(&g, count), 1);
    for (int s = 0; s < count; ++s) {
      GraphSeriesAttr& a = g.series[s];
      a.range1 = column(2 * s, n);
      a.range2 = column(2 * s + 1, n);
      a.range3 = GrafRange{};
      a.line = colourWord(0, 0, 0, 1);
      a.lineWidth = 10;
      a.marker = 0;
      a.smooth = 0;
      a.seriesState = 2;
    }
    g.seriesCount = static_cast<int16_t>(count);
    g.pointCount = static_cast<int16_t>(n);
    GrafAxis& y = g.axes[GRAF_AXIS_Y];
    y.gridLine = GrafLineSpec{colourWord(0, 0, 0, 1), 0, 5};
  }
  int run() {
    if (!grafLayout(&g)) return 0;
    rec.clear();
    return grafDraw(&g);
  }
  // Segments of more than a point (grid lines, spokes).
  std::vector<Seg> lines() {
    std::vector<Seg> out;
    for (const Seg& s : segments(rec))
      if (!(s.a == s.b)) out.push_back(s);
    return out;
  }
  CgiRecorder rec;
  GraphRec g;
};

TEST_F(Polar, RunsBreakAtMissingPointsAndLonePointsAreDots) {
  build({{1, 0}, {M, 0}, {2, 1}, {M, 1}, {3, 2}});
  ASSERT_EQ(run(), 1);
  std::vector<Figure> f = figures(rec);
  ASSERT_EQ(f.size(), 2u);
  for (const Figure& x : f) {
    EXPECT_EQ(x.how, 0);
    for (const Pt& p : x.points) EXPECT_EQ(p, x.points.front());
  }
  EXPECT_EQ(f[0].points.front(), at(1, 0));
  EXPECT_EQ(f[1].points.front(), at(2, grafPolarTenths(1)));
  // The last point, present alone: a polyline from the point to itself.
  int dots = 0;
  for (const Seg& s : segments(rec)) dots += s.a == s.b && s.a == at(3, grafPolarTenths(2));
  EXPECT_EQ(dots, 1);
}

TEST_F(Polar, SmoothingRunsInRadiusAndAngleFromTheFirstPointToTheLast) {
  build({{2, 0}, {4, 1}, {3, 2}});
  g.series[0].smooth = 1;
  ASSERT_EQ(run(), 1);
  std::vector<Figure> f = figures(rec);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_GT(f[0].points.size(), 20u);
  EXPECT_EQ(f[0].points.front(), at(2, 0));
  EXPECT_EQ(f[0].points.back(), at(3, grafPolarTenths(2)));
  // The curve turns about the centre: its middle lies between the angles.
  const Pt& mid = f[0].points[f[0].points.size() / 2];
  double ang = std::atan2(static_cast<double>(mid.y - grafPolarGeom.cy), static_cast<double>(mid.x - grafPolarGeom.cx));
  EXPECT_GT(ang, 0.3);
  EXPECT_LT(ang, 1.8);

  // Without smoothing the points are the data points, straight between them.
  build({{2, 0}, {4, 1}, {3, 2}});
  ASSERT_EQ(run(), 1);
  f = figures(rec);
  ASSERT_EQ(f.size(), 1u);
  for (const Pt& p : f[0].points)
    EXPECT_TRUE(p == at(2, 0) || p == at(4, grafPolarTenths(1)) || p == at(3, grafPolarTenths(2)));
}

TEST_F(Polar, TheGridHasDiametersAndSpokesFromTheFirstCircle) {
  build({{2, 0}, {4, 1}});
  GrafAxis& y = g.axes[GRAF_AXIS_Y];
  y.manualScale = 1;
  y.minValue = 0;
  y.maxValue = 10;
  y.majorCount = 1;
  y.minorCount = 1;
  ASSERT_EQ(run(), 1);
  const GrafPolarGeom& pg = grafPolarGeom;
  long long cx = pg.cx, cy = pg.cy, R = pg.R;
  std::vector<Seg> l = lines();
  ASSERT_EQ(l.size(), 2u);  // both diameters, no spokes
  EXPECT_EQ(l[0].a, (Pt{cx, cy - R}));
  EXPECT_EQ(l[1].b, (Pt{cx + R, cy}));
  EXPECT_EQ(rec.count(REC_ELLIPSE), 1);  // circle 1 (circle 0 has no size)

  build({{2, 0}, {4, 1}});
  g.axes[GRAF_AXIS_Y].manualScale = 1;
  g.axes[GRAF_AXIS_Y].minValue = 0;
  g.axes[GRAF_AXIS_Y].maxValue = 10;
  g.axes[GRAF_AXIS_Y].majorCount = 4;
  g.axes[GRAF_AXIS_Y].minorCount = 2;
  g.axes[GRAF_AXIS_Y].minorLine = GrafLineSpec{colourWord(0, 0, 0, 1), 0, 5};
  g.wallLine = GrafLineSpec{colourWord(0, 0, 0, 1), 0, 20};
  ASSERT_EQ(run(), 1);
  l = lines();
  ASSERT_EQ(l.size(), 10u);
  double q = static_cast<double>(R) / 4;
  long long a1 = static_cast<long long>(q * 0.86603 + 0.5), a2 = static_cast<long long>(q * 0.5 + 0.5);
  long long b1 = static_cast<long long>(R * 0.86603 + 0.5), b2 = static_cast<long long>(R * 0.5 + 0.5);
  EXPECT_EQ(l[2].a, (Pt{cx + a1, cy + a2}));  // 30 degrees first
  EXPECT_EQ(l[2].b, (Pt{cx + b1, cy + b2}));
  EXPECT_EQ(l[9].a, (Pt{cx - a2, cy + a1}));  // 120 degrees last
  // Four major circles of some size, a minor one in each interval, the
  // outer one.
  EXPECT_EQ(rec.count(REC_ELLIPSE), 4 + 4 + 1);
}

TEST_F(Polar, RadialLabelsStandOnTheDiagonal) {
  build({{2, 0}, {4, 1}});
  GrafAxis& y = g.axes[GRAF_AXIS_Y];
  y.manualScale = 1;
  y.minValue = 0;
  y.maxValue = 8;
  y.majorCount = 4;
  y.minorCount = 1;
  ASSERT_EQ(run(), 1);
  std::vector<Label> l = labels(rec);
  ASSERT_EQ(l.size(), 5u);
  const GrafPolarGeom& pg = grafPolarGeom;
  for (int k = 0; k <= 4; ++k) {
    int rk = static_cast<int>(static_cast<double>(pg.R) * k / 4 + 0.5);
    long long off = static_cast<int>(rk * 0.707 + 0.5) + 10;  // and the axis line's width
    EXPECT_EQ(l[k].at, (Pt{pg.cx + off, pg.cy + off})) << k;
    EXPECT_EQ(l[k].h, 1);  // left end on the baseline
    EXPECT_EQ(l[k].v, 4);
  }
  EXPECT_EQ(l[0].text, "0");
  EXPECT_EQ(l[4].text, "8");
}

TEST_F(Polar, TheLayoutScalesTheRadiusAxis) {
  // Linear: from 0, about one interval for three font heights of radius.
  build({{8, 0}, {-3, 1}});
  ASSERT_EQ(grafLayout(&g), 1);
  const GrafAxis& y = g.axes[GRAF_AXIS_Y];
  EXPECT_EQ(y.shown, 1);
  EXPECT_EQ(y.axisKind, GRAF_AXIS_VALUE);
  EXPECT_EQ(grafPolarGeom.R, 2900);
  EXPECT_EQ(y.majorCount, 2900 / (3 * 240));
  EXPECT_EQ(y.minValue, 0.0);
  EXPECT_EQ(y.maxValue, 8.0);

  // Logarithmic: from the smallest magnitude.
  build({{0.03, 0}, {5, 1}, {-200, 2}});
  g.axes[GRAF_AXIS_Y].scaleKind = GRAF_SCALE_LOG;
  ASSERT_EQ(grafLayout(&g), 1);
  EXPECT_GT(g.axes[GRAF_AXIS_Y].minValue, 0.002);
  EXPECT_LE(g.axes[GRAF_AXIS_Y].minValue, 0.03);
  EXPECT_GE(g.axes[GRAF_AXIS_Y].maxValue, 200);

  // Manual: a negative minimum becomes 0.
  build({{8, 0}, {3, 1}});
  g.axes[GRAF_AXIS_Y].manualScale = 1;
  g.axes[GRAF_AXIS_Y].minValue = -5;
  g.axes[GRAF_AXIS_Y].maxValue = 10;
  g.axes[GRAF_AXIS_Y].majorCount = 5;
  g.axes[GRAF_AXIS_Y].minorCount = 1;
  ASSERT_EQ(grafLayout(&g), 1);
  EXPECT_EQ(g.axes[GRAF_AXIS_Y].minValue, 0.0);
}

TEST_F(Polar, AHiddenSeriesCountsForTheRangeButIsNotDrawn) {
  build({{2, 0, 50, 0}, {3, 1, 40, 1}});
  g.series[1].seriesState = 0;
  g.series[1].marker = colourWord(0, 0, 0, 3);
  ASSERT_EQ(run(), 1);
  EXPECT_GE(g.axes[GRAF_AXIS_Y].maxValue, 50);
  EXPECT_EQ(figures(rec).size(), 1u);
  EXPECT_EQ(rec.count(REC_RECTANGLE), 0);  // nor marked
  // Marked when shown: a square at each point.
  g.series[1].seriesState = 2;
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(figures(rec).size(), 2u);
  EXPECT_EQ(rec.count(REC_RECTANGLE), 2);
}
}  // namespace polar_test
