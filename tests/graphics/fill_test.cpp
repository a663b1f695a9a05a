// The device polygon fill (slot 69) and the simple filler behind it, seen
// through the spans the recording driver receives: which rows and columns a
// shape fills, the even-odd rule over several contours, the clip, which
// lists go to the driver's own polygon or to the simple filler, and the
// simple filler's own rules (top rows left out, contours meeting at one x).
#include <gtest/gtest.h>

#include "gdrec_support.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgi/cgidraw.h"

namespace {
const GdPoint BRK{GD_BREAK, 0};

class Fill : public GraphicsTest {
 protected:
  // A session on the recorder, VDC 0..639 x 0..479 on the device 1:1, the
  // driver without its own polygon (so lists go through the scan).
  void SetUp() override {
    GraphicsTest::SetUp();
    gdRec.table.gd_polygon = nullptr;
    openSession();
  }
  int fill(std::vector<GdPoint> list) {
    std::vector<CgiCrossing> work(list.size());
    return cgiLive.cgiFillDevicePolygon(static_cast<int>(list.size()), list.data(), work.data());
  }
};

// Every pixel of columns x0..x1, rows y0..y1.
std::map<int, std::set<int>> box(int x0, int y0, int x1, int y1) {
  std::map<int, std::set<int>> rows;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) rows[y].insert(x);
  return rows;
}

TEST_F(Fill, ScanFillsFromTheBottomEdgeToTheTopRow) {
  // Four corners and a break: the bottom row through the horizontal bottom
  // edge, the rows above through the side edges, the top row included once.
  EXPECT_EQ(fill({{10, 20}, {30, 20}, {30, 40}, {10, 40}, BRK}), 1);
  std::vector<std::vector<int>> want;
  want.push_back({20, 10, 30});
  for (int y = 21; y <= 40; ++y) want.push_back({y, 10, 30});
  EXPECT_EQ(gdRecSpans(), want);

  // A triangle on a horizontal base: its apex row is drawn once.
  gdRecClear();
  fill({{0, 0}, {10, 0}, {5, 10}, BRK});
  auto rows = gdRecSpanPixels();
  EXPECT_EQ(rows[0], box(0, 0, 10, 0)[0]);
  EXPECT_EQ(rows[10], std::set<int>{5});
  EXPECT_EQ(gdRecCalls(GD_SPAN).size(), 11u);
}

TEST_F(Fill, NestedContoursLeaveTheInnerSquareEmpty) {
  fill({{0, 0}, {20, 0}, {20, 20}, {0, 20}, BRK, {5, 5}, {15, 5}, {15, 15}, {5, 15}, BRK});
  auto want = box(0, 0, 20, 20);
  for (int y = 6; y <= 15; ++y)
    for (int x = 6; x <= 14; ++x) want[y].erase(x);
  EXPECT_EQ(gdRecSpanPixels(), want);
}

TEST_F(Fill, ScanKeepsToTheClip) {
  CgiRect clip{100, 100, 300, 300};
  ASSERT_EQ(cgiLive.cgiClipRect(&clip), 1);
  gdRecClear();
  // Wholly below the clip: nothing.
  fill({{0, 0}, {50, 0}, {50, 50}, {0, 50}, BRK});
  EXPECT_TRUE(gdRecCalls(GD_SPAN).empty());
  // Partly left of it: every run starts at the clip's left column, and no
  // row lies outside the clip's rows.
  fill({{50, 150}, {150, 150}, {150, 350}, {50, 350}, BRK});
  auto rows = gdRecSpanPixels();
  EXPECT_EQ(rows, box(100, 150, 150, 300));
}

// Device differences beyond 16 bits: an edge from x = -30000 to 30010 still
// crosses the middle row at its middle.
TEST_F(Fill, ScanTakesEdgesWiderThanHalfTheDeviceRange) {
  fill({{-30000, 0}, {-29990, 0}, {30010, 100}, {30000, 100}, BRK});
  auto rows = gdRecSpanPixels();
  EXPECT_EQ(rows[50], box(0, 50, 10, 50)[50]);
}

TEST_F(Fill, ShortListsGoToTheSimpleFillerAndOneContourToTheDriver) {
  // Two points and a break: the simple filler's one-dot runs, the upper
  // end's row left out.
  fill({{0, 0}, {4, 8}, BRK});
  std::vector<std::vector<int>> want;
  for (int y = 0; y < 8; ++y) want.push_back({y, (y + 1) / 2, (y + 1) / 2});
  EXPECT_EQ(gdRecSpans(), want);

  // A driver with its own polygon takes one contour, its first point not
  // repeated; with two contours the scan fills them.
  gdRecReset();
  gdRec.polygonResult = 7;
  EXPECT_EQ(fill({{10, 20}, {30, 20}, {20, 40}, BRK}), 7);
  ASSERT_EQ(gdRec.polygons.size(), 1u);
  EXPECT_EQ(gdRec.polygons[0].size(), 3u);
  EXPECT_EQ(gdRec.polygons[0][2].y, 40);
  EXPECT_TRUE(gdRecCalls(GD_SPAN).empty());
  gdRecClear();
  EXPECT_EQ(fill({{0, 0}, {10, 0}, {5, 5}, BRK, {20, 0}, {30, 0}, {25, 5}, BRK}), 1);
  EXPECT_TRUE(gdRec.polygons.empty());
  EXPECT_FALSE(gdRecCalls(GD_SPAN).empty());
}

// A contour of two points among longer ones is drawn by the simple filler
// too; contours of one point are dropped.
TEST_F(Fill, TwoPointContoursAmongOthersAreDrawn) {
  fill({{100, 0}, {100, 4}, BRK, {7, 7}, BRK, {0, 0}, {10, 0}, {10, 2}, {0, 2}, BRK});
  auto rows = gdRecSpanPixels();
  for (int y = 0; y < 4; ++y) EXPECT_TRUE(rows[y].count(100)) << y;
  EXPECT_EQ(rows[0].size(), 12u);  // 0..10 and the dot at 100
  EXPECT_FALSE(rows.count(7));
}

class PolyFill : public Fill {};

// polyFill on its own: the runs of each row between crossings, the top
// vertex's row not included, the even-odd rule over contours, and a pair of
// crossings at one x a dot when one contour makes both.
TEST_F(PolyFill, FillsRowsBetweenCrossings) {
  struct Case {
    const char* what;
    std::vector<GdPoint> list;
    std::vector<std::vector<int>> spans;  // (row, x0, x1) in order
  } cases[] = {
      {"triangle", {{0, 0}, {10, 0}, {5, 10}, BRK},
       {{0, 0, 10}, {1, 1, 9}, {2, 1, 9}, {3, 2, 8}, {4, 2, 8}, {5, 3, 7}, {6, 3, 7}, {7, 4, 6}, {8, 4, 6}, {9, 5, 5}}},
      {"rectangle", {{0, 0}, {10, 0}, {10, 3}, {0, 3}, BRK}, {{0, 0, 10}, {1, 0, 10}, {2, 0, 10}}},
      {"overlapping contours", {{0, 0}, {4, 0}, {4, 2}, {0, 2}, BRK, {2, 1}, {6, 1}, {6, 3}, {2, 3}, BRK},
       {{0, 0, 4}, {1, 0, 2}, {1, 4, 6}, {2, 2, 6}}},
      {"one contour meeting itself", {{0, 2}, {4, 2}, {2, 0}, BRK}, {{0, 2, 2}, {1, 1, 3}}},
      {"two contours meeting", {{0, 0}, {4, 0}, {4, 2}, {0, 2}, BRK, {0, 0}, {4, 0}, {4, 2}, {0, 2}, BRK}, {}},
      {"two points", {{0, 0}, {0, 3}, BRK}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
      {"left of the device", {{-10, 0}, {10, 0}, {0, 2}, BRK}, {{0, -10, 10}, {1, -5, 5}}},
  };
  for (const Case& c : cases) {
    gdRecClear();
    // Room for one crossing per entry and a guard behind it.
    std::vector<CgiCrossing> work(c.list.size() + 1, CgiCrossing{12345, 999});
    int top = polyFill(static_cast<int>(c.list.size()), c.list.data(), work.data());
    EXPECT_EQ(gdRecSpans(), c.spans) << c.what;
    EXPECT_EQ(work.back().x, 12345) << c.what;
    int high = -32768;
    for (GdPoint p : c.list)
      if (p.x != GD_BREAK) high = std::max<int>(high, p.y);
    EXPECT_EQ(top, high) << c.what;
  }
}

// Many contours crossing one row, with a work area of one crossing per entry
// and with none (the filler then finds its own).
TEST_F(PolyFill, ManyContoursWithOrWithoutAWorkArea) {
  std::vector<GdPoint> list;
  for (int i = 0; i < 40; ++i) {
    int16_t x = static_cast<int16_t>(3 * i);
    list.insert(list.end(), {{x, 0}, {x, 9}, BRK});
  }
  std::vector<CgiCrossing> work(list.size() + 4, CgiCrossing{777, 777});
  polyFill(static_cast<int>(list.size()), list.data(), work.data());
  for (size_t i = list.size(); i < work.size(); ++i) EXPECT_EQ(work[i].x, 777);
  EXPECT_EQ(gdRecSpanPixels()[5].size(), 40u);
  gdRecClear();
  polyFill(static_cast<int>(list.size()), list.data(), nullptr);
  EXPECT_EQ(gdRecSpanPixels()[5].size(), 40u);
}
}  // namespace
