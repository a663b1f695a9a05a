// Spline smoothing: the span a ring of four points gives (straight with one
// sub-step, the B-spline's ends otherwise), its exact end at a repeated last
// point, straight lines staying straight, thinning of close sub-points, the
// snap to the previous span's end and rounding half away from zero.
#include <gtest/gtest.h>

#include <vector>

#include "cgirec_support.h"
#include "chartrec_support.h"
#include "graph_support.h"

namespace spline_test {
using chartrec::Pt;

class Spline : public ::testing::Test {
 protected:
  void SetUp() override {
    grafDriverReset();
    grafSplineReset();
  }
  // The points one grafSplineDraw sends (a move and its lines, each a
  // two-point polyline from the current point).
  std::vector<Pt> drawn(int n, GraphPoint p) {
    rec.clear();
    grafSetLine(colourWord(0, 0, 0, 1), 0, 10);
    grafSplineDraw(n, p);
    std::vector<Pt> out;
    for (const chartrec::Seg& s : chartrec::segments(rec)) {
      if (out.empty()) out.push_back(s.a);
      out.push_back(s.b);
    }
    return out;
  }
  CgiRecorder rec;
};

TEST_F(Spline, OneSubStepIsStraightAndTenRunToTheBSplineEnd) {
  GraphPoint a = gp(600, 1200), b = gp(1200, 0);
  for (int i = 0; i < 3; ++i) grafSplinePush(a);
  EXPECT_EQ(drawn(1, b), (std::vector<Pt>{{600, 1200}, {1200, 0}}));

  grafSplineReset();
  for (int i = 0; i < 3; ++i) grafSplinePush(a);
  grafSplinePush(b);
  GraphPoint q;
  grafSplinePoint(&q, 10, 0);
  EXPECT_EQ(q.x, 600);
  EXPECT_EQ(q.y, 1200);
  for (int k = 1; k <= 10; ++k) grafSplinePoint(&q, 10, k);
  EXPECT_EQ(q.x, (5 * 600 + 1200) / 6);
  EXPECT_EQ(q.y, (5 * 1200 + 0) / 6);

  // Two more pushes of the last point Z end exactly on it.
  GraphPoint z = gp(3000, -500);
  grafSplineDraw(10, z);
  grafSplineDraw(10, z);
  std::vector<Pt> last = drawn(10, z);
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.back(), (Pt{3000, -500}));
}

TEST_F(Spline, EquallySpacedCollinearPointsStayOnTheirLine) {
  for (int i = 0; i < 3; ++i) grafSplinePush(gp(0, 0));
  std::vector<Pt> all;
  for (int k = 1; k <= 4; ++k) {
    std::vector<Pt> part = drawn(10, gp(300 * k, 600 * k));
    all.insert(all.end(), part.begin(), part.end());
  }
  for (int k = 0; k < 2; ++k) {
    std::vector<Pt> part = drawn(10, gp(1200, 2400));
    all.insert(all.end(), part.begin(), part.end());
  }
  ASSERT_GT(all.size(), 10u);
  for (const Pt& p : all) EXPECT_LE(std::abs(p.y - 2 * p.x), 2) << p.x << "," << p.y;
  EXPECT_EQ(all.front(), (Pt{0, 0}));
  EXPECT_EQ(all.back(), (Pt{1200, 2400}));
}

TEST_F(Spline, CloseSubPointsAreThinned) {
  // A ring whose span runs along x with sub-points 4 units apart: P1 = 0,
  // P2 = 40 and neighbours that make it linear.
  grafSplinePush(gp(-40, 0));
  grafSplinePush(gp(0, 0));
  grafSplinePush(gp(40, 0));
  // (P1 + 4 P2 + P3) / 6 = 40 needs P3 = 80; the span starts at 0.
  EXPECT_EQ(drawn(10, gp(80, 0)), (std::vector<Pt>{{0, 0}, {12, 0}, {24, 0}, {40, 0}}));
}

TEST_F(Spline, ASpanStartNearTheLastEndSnapsToIt) {
  // The last span ended at (100, 100); a span starting one unit away starts
  // there instead, one two units away does not.
  for (int i = 0; i < 4; ++i) grafSplinePush(gp(100, 100));
  drawn(1, gp(100, 100));
  for (int i = 0; i < 3; ++i) grafSplinePush(gp(101, 99));
  EXPECT_EQ(drawn(1, gp(500, 500)).front(), (Pt{100, 100}));
  for (int i = 0; i < 3; ++i) grafSplinePush(gp(502, 500));
  EXPECT_EQ(drawn(1, gp(900, 900)).front(), (Pt{502, 500}));
}

TEST_F(Spline, RoundsHalfAwayFromZeroAndGivesTheLargerDistance) {
  grafSplinePushD(0, 0);
  grafSplinePushD(0, 0);
  grafSplinePushD(-2.5, 2.5);
  grafSplinePushD(2.5, -2.5);
  GraphPoint q;
  EXPECT_EQ(grafSplinePoint(&q, 1, 0), &q);
  EXPECT_EQ(q.x, -3);
  EXPECT_EQ(q.y, 3);
  grafSplinePoint(&q, 1, 1);
  EXPECT_EQ(q.x, 3);
  EXPECT_EQ(q.y, -3);
  EXPECT_EQ(grafPointDistance(gp(0, 0), gp(-7, 3)), 7);
  EXPECT_EQ(grafPointDistance(gp(5, 9), gp(4, -2)), 11);
  // Coefficients and differences as the smoothed surfaces use them.
  double c[4];
  grafSplineCoef(0, 6, 12, 18, c);
  EXPECT_DOUBLE_EQ(c[0], 0);
  EXPECT_DOUBLE_EQ(c[1], 0);
  EXPECT_DOUBLE_EQ(c[2], 6);
  EXPECT_DOUBLE_EQ(c[3], 6);
  const double t[3] = {0.5, 0.25, 0.125};
  double s[4] = {1, 2, 3, 4};
  grafSplineDiff(t, s);
  EXPECT_DOUBLE_EQ(s[0], 4);
  EXPECT_DOUBLE_EQ(s[1], 0.125 + 0.5 + 1.5);
  EXPECT_DOUBLE_EQ(s[2], 0.75 + 1.0);
  EXPECT_DOUBLE_EQ(s[3], 0.75);
}
}  // namespace spline_test
