// Strokes through the recording driver: the width classes, dash and dot
// lengths in VDC for thin, narrow and wide lines, mitres and bevels of wide
// corners, closed polylines, disjoint polylines and a dashed line of width 0.
#include <gtest/gtest.h>

#include <algorithm>

#include "gdrec_support.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgi/cgidraw.h"

namespace {
class Stroke : public GraphicsTest {
 protected:
  void line(int type, int width) {
    ASSERT_EQ(cgiLive.cgiLineType(type), 1);
    ASSERT_EQ(cgiLive.cgiLineWidth(width), 1);
  }
  int polyline(std::vector<CgiPoint> p) { return cgiLive.cgiPolyline(static_cast<int>(p.size()), p.data()); }
};

// The x extent of each list slot 69 received.
std::vector<std::pair<int, int>> fillExtents() {
  std::vector<std::pair<int, int>> out;
  for (const auto& list : gdRecFills) {
    int lo = 32767, hi = -32767;
    for (GdPoint p : list)
      if (p.x != GD_BREAK) lo = std::min<int>(lo, p.x), hi = std::max<int>(hi, p.x);
    out.emplace_back(lo, hi);
  }
  return out;
}

std::vector<GdPoint> quad(std::initializer_list<GdPoint> corners) {
  std::vector<GdPoint> q(corners);
  q.push_back(GdPoint{GD_BREAK, 0});
  return q;
}

TEST_F(Stroke, WidthClassesFollowTheDevice) {
  openSession();
  struct Case {
    int unitsPerPixel, width, cls;
  } cases[] = {
      {1, 0, 0}, {1, 1, 0}, {1, 2, 1}, {1, 3, 1}, {1, 4, 2}, {1, 50, 2}, {1, -5, 0},
      {2, 2, 0}, {2, 3, 1},  // two device units a pixel: 1.5 pixels are 3 units
  };
  for (const Case& c : cases) {
    cgiCurrent->cs_caps[GD_CAP_UNITS_X] = cgiCurrent->cs_caps[GD_CAP_UNITS_Y] = static_cast<int16_t>(3 * c.unitsPerPixel);
    EXPECT_EQ(cgiWidthClass(c.width), c.cls) << c.unitsPerPixel << " " << c.width;
  }
  cgiCurrent->cs_caps[GD_CAP_UNITS_X] = cgiCurrent->cs_caps[GD_CAP_UNITS_Y] = 3;
  ASSERT_EQ(cgiLive.cgiLineWidth(4), 1);
  EXPECT_EQ(cgiCurrent->cs_line_class, 2);
  ASSERT_EQ(cgiLive.cgiEdgeWidth(2), 1);
  EXPECT_EQ(cgiCurrent->cs_edge_class, 1);
}

// Thin dashes are one-pixel lines, thin dots single points of the circle
// filler; the lengths are VDC units (here one a device unit).
TEST_F(Stroke, ThinDashesAndDots) {
  openSession();
  struct Case {
    const char* what;
    int type, width, x1;
    std::vector<std::vector<int>> lines, points;
  } cases[] = {
      {"dash, width 1", 2, 1, 40,
       {{0, 100, 6, 100}, {8, 100, 14, 100}, {16, 100, 22, 100}, {24, 100, 30, 100}, {32, 100, 38, 100}}, {}},
      {"dot, width 1", 3, 1, 10, {}, {{0, 100, -1}, {2, 100, -1}, {4, 100, -1}, {6, 100, -1}, {8, 100, -1}}},
      {"dash, width 0 walks as width 1", 2, 0, 20, {{0, 100, 6, 100}, {8, 100, 14, 100}, {16, 100, 20, 100}}, {}},
      {"dash dot, width -3", 4, -3, 12, {{0, 100, 3, 100}, {6, 100, 9, 100}}, {{5, 100, -1}, {11, 100, -1}}},
      {"solid", 1, 1, 40, {{0, 100, 40, 100}}, {}},
  };
  for (const Case& c : cases) {
    line(c.type, c.width);
    gdRecClear();
    EXPECT_EQ(polyline({{0, 100}, {c.x1, 100}}), 1) << c.what;
    std::vector<std::vector<int>> lines, points;
    for (const GdCall& k : gdRecCalls(GD_LINE)) lines.push_back(k.args);
    for (const GdCall& k : gdRecCalls(GD_POINT)) points.push_back(k.args);
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(points, c.points) << c.what;
  }
}

TEST_F(Stroke, WideDashesScaleWithTheWidth) {
  openSession();
  line(2, 10);
  gdRecFillWatch(false);
  EXPECT_EQ(polyline({{0, 100}, {100, 100}}), 1);
  // Dashes of 30, gaps of 10, the last dash cut by the end of the line.
  EXPECT_EQ(fillExtents(), (std::vector<std::pair<int, int>>{{0, 30}, {40, 70}, {80, 100}}));
  ASSERT_EQ(gdRecFills.size(), 3u);
  EXPECT_EQ(gdRecFills[0], quad({{0, 105}, {30, 105}, {30, 95}, {0, 95}}));
  // The dashes go on round a corner: 5 of the first dash's 30 fall after it.
  gdRecFills.clear();
  EXPECT_EQ(polyline({{0, 100}, {25, 100}, {25, 200}}), 1);
  ASSERT_GE(gdRecFills.size(), 3u);
  EXPECT_EQ(fillExtents()[0], std::make_pair(0, 25));
  EXPECT_EQ(fillExtents()[1], std::make_pair(20, 30));  // the 5 units up the corner
}

// A narrow pen (class 1) of type 4 at width 4: dashes of 8, gaps of 8 and a
// dot between the gaps. With two VDC units a device unit that is a dash of 4
// device units swept by a pen one unit wide, every 24 VDC (12 device units).
TEST_F(Stroke, NarrowDashDotCorrectsForThePen) {
  openSession(1279, 959);  // two VDC units a device unit
  line(4, 4);
  ASSERT_EQ(cgiCurrent->cs_line_class, 1);
  gdRecFillWatch(false);
  gdRecClear();
  EXPECT_EQ(polyline({{0, 200}, {96, 200}}), 1);
  std::vector<std::vector<GdPoint>> want;
  for (int16_t x : {0, 12, 24, 36}) want.push_back(quad({{x, 100}, {static_cast<int16_t>(x + 5), 100},
                                                         {static_cast<int16_t>(x + 5), 101}, {x, 101}}));
  EXPECT_EQ(gdRecFills, want);
  std::vector<std::vector<int>> dots;
  for (const GdCall& k : gdRecCalls(GD_POINT)) dots.push_back(k.args);
  EXPECT_EQ(dots, (std::vector<std::vector<int>>{{8, 100, -1}, {20, 100, -1}, {32, 100, -1}, {44, 100, -1}}));
}

// Wide corners: a right angle is mitred (both quadrilaterals end at the
// meeting points of their sides); a corner whose meeting points lie more than
// three widths apart is bevelled; collinear segments join without a gap.
TEST_F(Stroke, WideCornersMitreOrBevel) {
  openSession();
  line(1, 10);
  gdRecFillWatch(false);
  EXPECT_EQ(polyline({{100, 100}, {200, 100}, {200, 200}}), 1);
  EXPECT_EQ(gdRecFills, (std::vector<std::vector<GdPoint>>{quad({{100, 105}, {195, 105}, {205, 95}, {100, 95}}),
                                                           quad({{195, 105}, {195, 200}, {205, 200}, {205, 95}})}));
  gdRecFills.clear();
  EXPECT_EQ(polyline({{100, 100}, {300, 100}, {100, 110}}), 1);
  ASSERT_EQ(gdRecFills.size(), 3u);  // the bevel, then the two segments
  EXPECT_EQ(gdRecFills[0], quad({{300, 105}, {300, 95}, {300, 105}, {300, 95}}));
  EXPECT_EQ(gdRecFills[1][0], (GdPoint{100, 105}));
  EXPECT_EQ(gdRecFills[1][1], (GdPoint{300, 105}));  // not moved to a far mitre point

  gdRec.table.gd_polygon = nullptr;  // filled by spans, to see the pixels
  gdRecFillWatch(true);
  gdRecClear();
  EXPECT_EQ(polyline({{100, 100}, {150, 100}, {200, 100}}), 1);
  EXPECT_EQ(gdRecFills.size(), 3u);
  auto rows = gdRecSpanPixels();
  for (int y = 95; y <= 105; ++y) EXPECT_EQ(rows[y].size(), 101u) << y;  // columns 100..200, no gap
}

// A polyline whose last point is its first is closed: thin, it has the
// closing segment; wide, every corner is joined, the first one too.
TEST_F(Stroke, ClosedPolylinesJoinAtTheirFirstPoint) {
  openSession();
  std::vector<CgiPoint> square{{100, 100}, {200, 100}, {200, 200}, {100, 200}, {100, 100}};
  line(1, 1);
  EXPECT_EQ(polyline(square), 1);
  EXPECT_EQ(gdRecCalls(GD_LINE).size(), 4u);
  gdRecClear();
  EXPECT_EQ(polyline({{100, 100}, {200, 100}, {200, 200}, {100, 200}}), 1);
  EXPECT_EQ(gdRecCalls(GD_LINE).size(), 3u);

  line(1, 10);
  gdRecFillWatch(false);
  EXPECT_EQ(polyline(square), 1);
  ASSERT_EQ(gdRecFills.size(), 4u);  // four mitred sides, no bevels
  EXPECT_EQ(gdRecFills[0], quad({{105, 105}, {195, 105}, {205, 95}, {95, 95}}));
  gdRecFills.clear();
  EXPECT_EQ(polyline({{100, 100}, {200, 100}, {200, 200}, {100, 200}}), 1);
  ASSERT_EQ(gdRecFills.size(), 3u);
  EXPECT_EQ(gdRecFills[0][0], (GdPoint{100, 105}));  // an open end: no join, no cap
}

TEST_F(Stroke, DisjointPolylinesIgnoreWidthAndType) {
  openSession();
  line(2, 10);
  gdRecFillWatch(false);
  std::vector<CgiPoint> p{{0, 0}, {100, 0}, {0, 50}, {100, 50}, {7, 7}};
  EXPECT_EQ(cgiLive.cgiDisjointPolyline(5, p.data()), 1);
  std::vector<std::vector<int>> lines;
  for (const GdCall& k : gdRecCalls(GD_LINE)) lines.push_back(k.args);
  EXPECT_EQ(lines, (std::vector<std::vector<int>>{{0, 0, 100, 0}, {0, 50, 100, 50}}));
  EXPECT_TRUE(gdRecFills.empty());
}
}  // namespace
