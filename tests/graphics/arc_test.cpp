// Arcs, circles and ellipses: the angular step and the points of arcs, where
// each close type goes, the cases that draw nothing or a single point, a
// three-point arc's direction, and a large filled circle in a bitmap checked
// row by row against the nearest-pixel outline of a true circle.
#include <gtest/gtest.h>

#include <cmath>

#include "gdrec_support.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgi/cgidraw.h"
#include "graphics/cgi/itrig.h"

namespace {
class Arc : public GraphicsTest {};

// What the live polygon, polyline and arc slots receive while captured.
struct Captured {
  int slot;
  std::vector<CgiPoint> points;
  int start, sweep, close;
};
std::vector<Captured> captured;
int capturePolygon(int n, const CgiPoint* p) {
  captured.push_back(Captured{50, std::vector<CgiPoint>(p, p + n), 0, 0, 0});
  return 1;
}
int capturePolyline(int n, const CgiPoint* p) {
  captured.push_back(Captured{51, std::vector<CgiPoint>(p, p + n), 0, 0, 0});
  return 1;
}
int captureArc(const CgiPoint*, const CgiPoint*, int start, int sweep, int, int close) {
  captured.push_back(Captured{36, {}, start, sweep, close});
  return 1;
}

// The point of the arc at angle a (tenths), rounded as the arc rounds it.
CgiPoint on(CgiPoint c, int r, int a) {
  auto scale = [r](int t) { return (static_cast<int64_t>(r) * t + (t > 0 ? 32768 : -32768)) / 65536; };
  return CgiPoint{static_cast<int32_t>(c.x + scale(itrigCos(a))), static_cast<int32_t>(c.y + scale(itrigSin(a)))};
}

std::vector<int> anglesOf(int n, CgiPoint c, int r, const std::vector<int>& candidates) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) {
    CgiPoint p = cgiCurrent->cs_points[i];
    int found = -1;
    for (int a : candidates) {
      CgiPoint q = on(c, r, a);
      if (q.x == p.x && q.y == p.y) {
        found = a;
        break;
      }
    }
    out.push_back(found);
  }
  return out;
}

TEST_F(Arc, TheStepFollowsTheSizeOnTheDevice) {
  openSession();
  const CgiPoint c{320, 240};
  // Radius 100 on the device: the rounded step of 8 degrees lowered to a
  // divisor of 90, 7.5 degrees: 48 segments round the circle.
  CgiPoint radii{100, 100};
  int n = cgiArcPoints(&c, &radii, 0, 3600, 0, 0);
  ASSERT_EQ(n, 49);
  for (int i = 0; i <= 48; ++i) {
    CgiPoint want = on(c, 100, 75 * i);
    EXPECT_EQ(cgiCurrent->cs_points[i].x, want.x) << i;
    EXPECT_EQ(cgiCurrent->cs_points[i].y, want.y) << i;
  }
  // A sweep past one turn is one turn.
  EXPECT_EQ(cgiArcPoints(&c, &radii, 0, 5000, 0, 0), 49);
  EXPECT_EQ(cgiArcPoints(&c, &radii, 0, -5000, 0, 0), 49);
  EXPECT_EQ(cgiCurrent->cs_points[48].x, cgiCurrent->cs_points[0].x);

  // Step 5 degrees: the first inner point moves back to a multiple of it.
  CgiPoint mid{262, 262};
  n = cgiArcPoints(&c, &mid, 35, 100, 0, 0);
  EXPECT_EQ(anglesOf(n, c, 262, {35, 50, 85, 100, 135}), (std::vector<int>{35, 50, 100, 135}));
  n = cgiArcPoints(&c, &mid, 35, 100, 0, 1);  // a pie ends at the centre
  ASSERT_EQ(n, 5);
  EXPECT_EQ(cgiCurrent->cs_points[4].x, 320);
  // No sweep: the one point, and the centre when asked for.
  EXPECT_EQ(cgiArcPoints(&c, &mid, 35, 0, 0, 0), 1);
  EXPECT_EQ(cgiArcPoints(&c, &mid, 35, 0, 0, 1), 2);

  // The circle on a driver without spans is the polygon of those points.
  gdRec.table.gd_span = nullptr;
  CgiPoint first{100, 0}, second{0, 100};
  EXPECT_EQ(cgiLive.cgiEllipse(&c, &first, &second), 1);  // hollow: the outline
  EXPECT_EQ(gdRecCalls(GD_LINE).size(), 48u);
  ASSERT_EQ(cgiLive.cgiInteriorStyle(1), 1);
  gdRecFillWatch(false);
  EXPECT_EQ(cgiLive.cgiCircle(&c, 100), 1);
  ASSERT_EQ(gdRecFills.size(), 1u);
  EXPECT_EQ(gdRecFills[0].size(), 50u);
  EXPECT_EQ(gdRecFills[0][49].x, GD_BREAK);
}

// Pies and chords and whole ellipses are polygons, open arcs polylines, the
// edge of an ellipse a stroke.
TEST_F(Arc, EveryCloseTypeGoesItsWay) {
  openSession();
  cgiLive.cgiPolygon = capturePolygon;
  cgiLive.cgiPolyline = capturePolyline;
  const CgiPoint c{320, 240}, radii{100, 50};
  struct Case {
    int close, slot;
    bool centre;
  } cases[] = {{0, 50, true}, {1, 50, false}, {2, 51, false}, {3, 50, false}};
  for (const Case& k : cases) {
    captured.clear();
    EXPECT_EQ(cgiLive.cgiArcAngles(&c, &radii, 0, 900, 0, k.close), 1) << k.close;
    ASSERT_EQ(captured.size(), 1u) << k.close;
    EXPECT_EQ(captured[0].slot, k.slot) << k.close;
    const CgiPoint& last = captured[0].points.back();
    EXPECT_EQ(last.x == c.x && last.y == c.y, k.centre) << k.close;
    EXPECT_EQ(captured[0].points.front().x, 420) << k.close;
  }
  captured.clear();
  EXPECT_EQ(cgiLive.cgiArcAngles(&c, &radii, 0, 3600, 0, 4), 1);
  EXPECT_TRUE(captured.empty());
  EXPECT_FALSE(gdRecCalls(GD_LINE).empty());
}

// A start vector equal to the end vector is a single point (and the centre
// for a pie); an ellipse given with its first vector reversed draws the same.
TEST_F(Arc, DegenerateArcsAndMirroredVectors) {
  openSession();
  cgiLive.cgiPolygon = capturePolygon;
  cgiLive.cgiPolyline = capturePolyline;
  const CgiPoint c{320, 240}, v{30, 40};
  for (int close : {2, 0}) {
    captured.clear();
    EXPECT_EQ(cgiLive.cgiArcCentre(&c, &v, &v, 50, close), 1);
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].points.size(), close == 0 ? 2u : 1u);
  }
  cgiLoadHandlers();
  ASSERT_EQ(cgiLive.cgiInteriorStyle(1), 1);
  ASSERT_EQ(cgiLive.cgiEdgeVisibility(1), 1);
  std::vector<GdCall> calls[2];
  const CgiPoint second{0, 50};
  for (int i = 0; i < 2; ++i) {
    CgiPoint first{i ? -50 : 50, 0};
    gdRecClear();
    EXPECT_EQ(cgiLive.cgiEllipse(&c, &first, &second), 1);
    calls[i] = gdRec.calls;
  }
  EXPECT_FALSE(calls[0].empty());
  EXPECT_TRUE(calls[0] == calls[1]);
}

TEST_F(Arc, NothingOrAPointWhereThereIsNoCurve) {
  openSession();
  ASSERT_EQ(cgiLive.cgiInteriorStyle(1), 1);
  const CgiPoint c{320, 240};
  // Not axis-aligned: not drawn, and no failure.
  CgiPoint f{50, 10}, s{0, 50};
  EXPECT_EQ(cgiLive.cgiEllipse(&c, &f, &s), 1);
  CgiPoint a{0, 0}, b{10, 10}, d{20, 20};
  EXPECT_EQ(cgiLive.cgiArc3Point(&a, &b, &d, 0), 1);  // three points on a line
  EXPECT_TRUE(gdRec.calls.empty());
  // Under 1.5 pixels: the centre alone.
  EXPECT_EQ(cgiLive.cgiCircle(&c, 1), 1);
  ASSERT_EQ(gdRecCalls(GD_POINT).size(), 1u);
  EXPECT_EQ(gdRecCalls(GD_POINT)[0].args, (std::vector<int>{320, 240, -1}));
  EXPECT_TRUE(gdRecCalls(GD_SPAN).empty());
}

// Radii that map to nothing on the device: the coarsest step, a handful of
// points all on one device point, and the call returns.
TEST_F(Arc, RadiiOfNoDeviceUnits) {
  openSession(100000, 75000);
  cgiLive.cgiPolyline = capturePolyline;
  captured.clear();
  const CgiPoint c{50000, 37500}, radii{10, 10};
  EXPECT_EQ(cgiLive.cgiArcAngles(&c, &radii, 0, 3600, 0, 2), 1);
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].points.size(), 5u);  // every 90 degrees
  cgiLoadHandlers();
  ASSERT_EQ(cgiLive.cgiInteriorStyle(1), 1);
  gdRecClear();
  EXPECT_EQ(cgiLive.cgiCircle(&c, 10), 1);
  EXPECT_EQ(gdRecCalls(GD_POINT).size(), 1u);
  EXPECT_TRUE(gdRecCalls(GD_SPAN).empty());
}

// The arc through three points runs from the first through the second to the
// third, whichever way round that is, and leaves the points as vectors from
// the centre.
TEST_F(Arc, ThreePointArcsPassTheirMiddlePoint) {
  openSession(3000, 3000);
  cgiLive.cgiArcAngles = captureArc;
  struct Case {
    const char* what;
    CgiPoint p1, p2, p3;
    int sweep;
  } cases[] = {
      // centre (1000, 1000), radius 1000; p1 at 0 degrees
      {"counter-clockwise past a half turn", {2000, 1000}, {60, 658}, {1000, 0}, 2700},  // 200, 270
      {"counter-clockwise, short", {2000, 1000}, {1707, 1707}, {1000, 2000}, 900},      // 45, 90
      {"clockwise past a half turn", {2000, 1000}, {60, 1342}, {1000, 2000}, -2700},    // 160, 90
      {"clockwise, short", {2000, 1000}, {1707, 293}, {1000, 0}, -900},                 // 315, 270
  };
  for (const Case& c : cases) {
    captured.clear();
    CgiPoint a = c.p1, b = c.p2, d = c.p3;
    EXPECT_EQ(cgiLive.cgiArc3Point(&a, &b, &d, 2), 1) << c.what;
    ASSERT_EQ(captured.size(), 1u) << c.what;
    EXPECT_NEAR(captured[0].sweep, c.sweep, 2) << c.what;
    EXPECT_EQ(captured[0].start, 0) << c.what;
    EXPECT_EQ(a.x, 1000) << c.what;
    EXPECT_EQ(a.y, 0) << c.what;
    EXPECT_EQ(d.x, c.p3.x - 1000) << c.what;
  }
}

// Radius 1500 on a 3200 x 3200 bitmap: each row is one run, reaching the
// columns of the true circle's nearest-pixel outline.
TEST_F(Arc, ALargeFilledCircleFillsEachRowBetweenItsPoints) {
  GioDib* dib = dibCreate16(3200, 3200);
  ASSERT_NE(dib, nullptr);
  ASSERT_EQ(dibDeviceOpen(dib), 1);
  ASSERT_EQ(cgiOpen(), 1);
  CgiRect extent{0, 0, 3199, 3199};
  ASSERT_EQ(cgiLive.cgiVdcExtent(&extent, 0, 0), 1);
  ColourRec blue{0, 0, 255, 0, 4};
  ASSERT_EQ(cgiLive.cgiFillColour(&blue), 1);
  ASSERT_EQ(cgiLive.cgiInteriorStyle(1), 1);
  const CgiPoint c{1600, 1600};
  const int r = 1500;
  EXPECT_EQ(cgiLive.cgiCircle(&c, r), 1);
  int bad = 0;
  for (int y = 0; y < 3200 && bad < 5; ++y) {
    const uint8_t* row = dib->pixels + static_cast<size_t>(y) * static_cast<size_t>(dib->rowBytes);
    int first = -1, last = -1, count = 0;
    for (int x = 0; x < 3200; ++x)
      if (((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4) == 4) {
        if (first < 0) first = x;
        last = x, ++count;
      }
    int dy = std::abs(y - c.y);
    if (dy > r) {
      if (count) ++bad, ADD_FAILURE() << "row " << y << " outside the circle is painted";
      continue;
    }
    double half = dy > 0 ? r * std::sqrt(std::max(0.0, 1 - std::pow((dy - 0.5) / r, 2))) : r;
    int reach = std::max(static_cast<int>(std::floor(half)),
                         static_cast<int>(std::lround(r * std::sqrt(1 - std::pow(static_cast<double>(dy) / r, 2)))));
    if (first != c.x - reach || last != c.x + reach || count != last - first + 1) {
      ++bad;
      ADD_FAILURE() << "row " << y << ": " << first << ".." << last << " (" << count << "), want +-" << reach;
    }
  }
  cgiClose();
  dibFree(dib);
}
}  // namespace

namespace {
// The columns a filled circle of radius r centred (cx, cy) covers on row y
// of a bitmap, by the true circle's nearest-pixel outline; -1 for none.
int arcReach(int64_t r, int64_t cy, int64_t y) {
  const int64_t dy = std::llabs(y - cy);
  if (dy > r) return -1;
  if (dy == 0) return static_cast<int>(r);
  const double rr = static_cast<double>(r), half = rr * std::sqrt(std::max(0.0, 1 - std::pow((dy - 0.5) / rr, 2)));
  return std::max(static_cast<int>(std::floor(half)), static_cast<int>(std::lround(rr * std::sqrt(1 - std::pow(dy / rr, 2)))));
}

int arcPixel(const GioDib* dib, int x, int y) {
  const uint8_t* row = dib->pixels + static_cast<size_t>(y) * static_cast<size_t>(dib->rowBytes);
  return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
}
}  // namespace

// Circles far larger than the device, at the edge of the coordinate range:
// only the device's rows are stepped (one span a row for a fill, none at
// all for an outline that passes outside), whatever the radius.
TEST_F(Arc, ShapesFarLargerThanTheDeviceStepOnlyItsRows) {
  openSession(2, 2);  // a picture of one unit: a radius of 2^31 - 1 is 2^31 pictures
  ASSERT_EQ(cgiLive.cgiInteriorStyle(1), 1);
  const struct {
    const char* what;
    CgiPoint centre;
  } cases[] = {{"at the picture", {0, 0}}, {"far off to the left", {-2000000000, 1}}, {"at the range's corner", {INT32_MIN, INT32_MAX}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gdRecClear();
    EXPECT_EQ(cgiLive.cgiCircle(&c.centre, INT32_MAX), 1);
    const std::vector<std::vector<int>> spans = gdRecSpans();
    EXPECT_LE(spans.size(), 480u);
    for (const std::vector<int>& s : spans) {
      EXPECT_GE(s[0], 0);
      EXPECT_LE(s[0], 479);
      EXPECT_GE(s[1], 0);
      EXPECT_LE(s[2], 639);
    }
  }
  // The first is the whole device, a span a row.
  gdRecClear();
  EXPECT_EQ(cgiLive.cgiCircle(&cases[0].centre, INT32_MAX), 1);
  EXPECT_EQ(gdRecSpans().size(), 480u);
  EXPECT_EQ(gdRecSpanPixels().size(), 480u);
  for (const auto& [row, columns] : gdRecSpanPixels()) EXPECT_EQ(columns.size(), 640u) << row;
  // Its outline lies outside the device: nothing is drawn.
  ASSERT_EQ(cgiLive.cgiInteriorStyle(0), 1);
  ASSERT_EQ(cgiLive.cgiEdgeVisibility(1), 1);
  gdRecClear();
  CgiPoint first{INT32_MAX, 0}, second{0, INT32_MAX};
  EXPECT_EQ(cgiLive.cgiEllipse(&cases[0].centre, &first, &second), 1);
  EXPECT_TRUE(gdRecCalls(GD_POINT).empty());
  EXPECT_TRUE(gdRecSpans().empty());
}

// A circle whose top crosses a 400 x 300 bitmap from far below it: drawn
// row by row, each row reaches the columns of the true circle's outline;
// its outline is one connected line of points, one to three a column.
TEST_F(Arc, ACircleLargerThanTheBitmapIsCutToItsRows) {
  GioDib* dib = dibCreate16(400, 300);
  ASSERT_NE(dib, nullptr);
  ASSERT_EQ(dibDeviceOpen(dib), 1);
  ASSERT_EQ(cgiOpen(), 1);
  CgiRect extent{0, 0, 399, 299};
  ASSERT_EQ(cgiLive.cgiVdcExtent(&extent, 0, 0), 1);
  ColourRec blue{0, 0, 255, 0, 4};
  ASSERT_EQ(cgiLive.cgiFillColour(&blue), 1);
  ASSERT_EQ(cgiLive.cgiInteriorStyle(1), 1);
  const int64_t r = 100150;
  const CgiPoint c{200, -100000};  // its top row is row 150 of the picture
  EXPECT_EQ(cgiLive.cgiCircle(&c, static_cast<int>(r)), 1);
  int bad = 0;
  for (int y = 0; y < 300 && bad < 5; ++y) {
    // The bitmap's rows are stored from the bottom: row y is the picture's.
    const int reach = arcReach(r, c.y, y);
    int first = -1, last = -1, count = 0;
    for (int x = 0; x < 400; ++x)
      if (arcPixel(dib, x, y) == 4) {
        if (first < 0) first = x;
        last = x, ++count;
      }
    const int want0 = reach < 0 ? -1 : std::max(0, 200 - reach), want1 = reach < 0 ? -1 : std::min(399, 200 + reach);
    if (first != want0 || last != want1 || (reach >= 0 && count != last - first + 1)) {
      ++bad;
      ADD_FAILURE() << "row " << y << ": " << first << ".." << last << ", want " << want0 << ".." << want1;
    }
  }
  // The outline (a hollow circle in red): in every column, one to three
  // points next to each other, at the true circle's height.
  ColourRec red{255, 0, 0, 0, 12};
  ASSERT_EQ(cgiLive.cgiFillColour(&red), 1);
  ASSERT_EQ(cgiLive.cgiInteriorStyle(0), 1);
  EXPECT_EQ(cgiLive.cgiCircle(&c, static_cast<int>(r)), 1);
  bad = 0;
  for (int x = 0; x < 400 && bad < 5; ++x) {
    int low = -1, high = -1, count = 0;
    for (int y = 0; y < 300; ++y)
      if (arcPixel(dib, x, y) == 12) {
        if (low < 0) low = y;
        high = y, ++count;
      }
    const double top = static_cast<double>(c.y) + std::sqrt(static_cast<double>(r * r - (x - 200) * (x - 200)));
    if (count < 1 || count > 3 || high - low + 1 != count || std::fabs(high - top) > 1) {
      ++bad;
      ADD_FAILURE() << "column " << x << ": rows " << low << ".." << high << " (" << count << "), the circle at " << top;
    }
  }
  cgiClose();
  dibFree(dib);
}
