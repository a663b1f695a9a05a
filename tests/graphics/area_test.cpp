// Polygons, rectangles, figures and the fill attributes through the
// recording driver: what reaches slot 69 and the driver for each interior
// style, outlines and edges in their colours, rectangles that tile, and
// figures collected from polylines.
#include <gtest/gtest.h>

#include "gdrec_support.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgi/cgidraw.h"

namespace {
class Area : public GraphicsTest {
 protected:
  // Direct colours, so the driver receives them as red, green and blue.
  void open(int w = 640, int h = 480) {
    openSession(w, h);
    ASSERT_EQ(cgiLive.cgiColourMode(1), 1);
  }
  int polygon(std::vector<CgiPoint> p) { return cgiLive.cgiPolygon(static_cast<int>(p.size()), p.data()); }
};

// The lists the live polygon and polyline slots receive while captured.
std::vector<std::vector<CgiPoint>> areaCaptured;
int areaCapturePolygon(int n, const CgiPoint* p) {
  areaCaptured.emplace_back(p, p + n);
  return 1;
}

bool samePoints(const std::vector<CgiPoint>& a, const std::vector<CgiPoint>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const CgiPoint& p, const CgiPoint& q) {
           return p.x == q.x && p.y == q.y;
         });
}

TEST_F(Area, APolygonSendsItsDistinctCornersAndABreak) {
  open();
  ASSERT_EQ(cgiLive.cgiInteriorStyle(1), 1);
  gdRecFillWatch(true);
  EXPECT_EQ(polygon({{10, 10}, {50, 10}, {50, 10}, {50, 40}, {10, 40}, {10, 10}}), 1);
  ASSERT_EQ(gdRecFills.size(), 1u);
  ASSERT_EQ(gdRecFills[0].size(), 5u);  // four corners and the break
  EXPECT_EQ(gdRecFills[0][4].x, GD_BREAK);
  ASSERT_EQ(gdRec.polygons.size(), 1u);  // one contour: the driver's own polygon
  EXPECT_EQ(gdRec.polygons[0].size(), 4u);
  EXPECT_EQ(gdRec.polygons[0][3].y, 40);
}

// Which interior and edge each style draws, and in which colour: hollow is
// the outline in the fill colour, empty nothing, solid, pattern and hatch a
// fill with their index; a visible edge follows in the edge colour.
TEST_F(Area, InteriorStylesAndEdges) {
  open();
  ColourRec red{255, 0, 0, 0, 0}, green{0, 255, 0, 0, 0};
  ASSERT_EQ(cgiLive.cgiFillColour(&red), 1);
  ASSERT_EQ(cgiLive.cgiEdgeColour(&green), 1);
  ASSERT_EQ(cgiLive.cgiHatchIndex(4), 1);
  ASSERT_EQ(cgiLive.cgiPatternIndex(-3), 1);
  struct Case {
    const char* what;
    int style, edge;
    size_t redLines, greenLines, fills;
    int fillIndex;  // the index handed to the device, or 99 for none
  } cases[] = {
      {"hollow", 0, 0, 3, 0, 0, 99},  {"hollow with its edge", 0, 1, 3, 3, 0, 99},
      {"empty with its edge", 4, 1, 0, 3, 0, 99}, {"empty", 4, 0, 0, 0, 0, 99},
      {"solid with its edge", 1, 1, 0, 3, 1, 99}, {"pattern", 2, 0, 0, 0, 1, -3},
      {"hatch", 3, 0, 0, 0, 1, 4},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(cgiLive.cgiInteriorStyle(c.style), 1);
    ASSERT_EQ(cgiLive.cgiEdgeVisibility(c.edge), 1);
    gdRecClear();
    EXPECT_EQ(polygon({{10, 10}, {50, 10}, {30, 40}}), 1) << c.what;
    // Lines belong to the line colour set last before them.
    size_t redLines = 0, greenLines = 0;
    std::vector<int> colour;
    for (const GdCall& k : gdRec.calls) {
      if (k.slot == GD_SET_LINE_COLOUR) colour = k.args;
      if (k.slot != GD_LINE) continue;
      if (colour == std::vector<int>{255, 0, 0}) ++redLines;
      if (colour == std::vector<int>{0, 255, 0}) ++greenLines;
    }
    EXPECT_EQ(redLines, c.redLines) << c.what;
    EXPECT_EQ(greenLines, c.greenLines) << c.what;
    EXPECT_EQ(gdRec.polygons.size(), c.fills) << c.what;
    auto index = gdRecCalls(GD_SET_FILL_INDEX);
    EXPECT_EQ(index.empty() ? 99 : index[0].args[0], c.fillIndex) << c.what;
    if (c.fills) {
      EXPECT_EQ(gdRecCalls(GD_SET_FILL_STYLE)[0].args[0], c.style) << c.what;
      EXPECT_EQ(gdRecCalls(GD_SET_FILL_COLOUR)[0].args, (std::vector<int>{255, 0, 0})) << c.what;
    }
  }
}

// Rectangles sharing an edge fill neighbouring device columns, by the
// driver's rectangle or by spans; hollow ones are outlined.
TEST_F(Area, RectanglesTileWithoutGapOrOverlap) {
  open(256, 192);  // about 2.5 device units a VDC unit
  ASSERT_EQ(cgiLive.cgiInteriorStyle(1), 1);
  CgiRect a{0, 0, 9, 9}, b{10, 0, 19, 9};
  EXPECT_EQ(cgiLive.cgiRectangle(&a), 1);
  EXPECT_EQ(cgiLive.cgiRectangle(&b), 1);
  auto rects = gdRecCalls(GD_FILL_RECT);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].args[0], 0);
  EXPECT_EQ(rects[1].args[0], rects[0].args[2] + 1);
  EXPECT_EQ(rects[1].args[1], rects[0].args[1]);
  EXPECT_EQ(rects[1].args[3], rects[0].args[3]);

  gdRec.table.gd_fill_rect = nullptr;
  gdRecClear();
  EXPECT_EQ(cgiLive.cgiRectangle(&a), 1);
  auto left = gdRecSpanPixels();
  gdRecClear();
  EXPECT_EQ(cgiLive.cgiRectangle(&b), 1);
  auto right = gdRecSpanPixels();
  ASSERT_EQ(left.size(), right.size());
  for (auto& [row, cols] : left) {
    ASSERT_TRUE(right.count(row)) << row;
    EXPECT_EQ(*cols.rbegin() + 1, *right[row].begin()) << row;
  }

  ASSERT_EQ(cgiLive.cgiInteriorStyle(0), 1);
  gdRecClear();
  EXPECT_EQ(cgiLive.cgiRectangle(&a), 1);
  EXPECT_EQ(gdRecCalls(GD_LINE).size(), 4u);
  EXPECT_TRUE(gdRecCalls(GD_SPAN).empty());
}

TEST_F(Area, FiguresCollectPolylinesAndEndAsOneShape) {
  open();
  const std::vector<CgiPoint> A{{10, 10}, {60, 10}}, B{{60, 10}, {35, 50}};
  areaCaptured.clear();
  cgiLive.cgiPolygon = areaCapturePolygon;
  for (int mode : {1, 0, 2}) {
    gdRecClear();
    ASSERT_EQ(cgiLive.cgiBeginFigure(), 1);
    EXPECT_EQ(cgiLive.cgiPolyline(2, A.data()), 1);
    EXPECT_EQ(cgiLive.cgiPolyline(2, B.data()), 1);
    EXPECT_TRUE(gdRecCalls(GD_LINE).empty()) << mode;  // nothing drawn while collecting
    EXPECT_EQ(cgiLive.cgiEndFigure(mode), 1) << mode;
    if (mode == 1) {
      ASSERT_EQ(areaCaptured.size(), 1u);
      EXPECT_TRUE(samePoints(areaCaptured[0], {{10, 10}, {60, 10}, {35, 50}}));  // the joint stored once
    } else if (mode == 0) {
      EXPECT_EQ(gdRecCalls(GD_LINE).size(), 2u);  // stroked as one open polyline
    } else {
      EXPECT_TRUE(gdRec.calls.empty());
    }
  }
  EXPECT_EQ(areaCaptured.size(), 1u);
  EXPECT_EQ(cgiCurrent->cs_figure_open, 0);
  // The reference point goes to the device at once.
  CgiPoint ref{30, 40};
  gdRecClear();
  EXPECT_EQ(cgiLive.cgiFillRef(&ref), 1);
  ASSERT_EQ(gdRecCalls(GD_SET_FILL_REF).size(), 1u);
  EXPECT_EQ(gdRecCalls(GD_SET_FILL_REF)[0].args, (std::vector<int>{30, 40}));
}

// A figure grows past its first 32 points and keeps them all.
TEST_F(Area, FiguresGrow) {
  open();
  areaCaptured.clear();
  cgiLive.cgiPolygon = areaCapturePolygon;
  ASSERT_EQ(cgiLive.cgiBeginFigure(), 1);
  std::vector<CgiPoint> all;
  for (int i = 0; i < 50; ++i) {
    CgiPoint seg[2] = {{i, i}, {i + 1, i + 1}};
    ASSERT_EQ(cgiLive.cgiPolyline(2, seg), 1);
    if (all.empty()) all.push_back(seg[0]);
    all.push_back(seg[1]);
  }
  EXPECT_EQ(cgiLive.cgiEndFigure(1), 1);
  ASSERT_EQ(areaCaptured.size(), 1u);
  EXPECT_TRUE(samePoints(areaCaptured[0], all));
  EXPECT_EQ(cgiCurrent->cs_figure_max, 64u);
}
// The picture body painted through the slots (as a metafile would record
// it): a solid rectangle over the whole extent in the background colour,
// then the attributes back to their defaults.
TEST_F(Area, TheBodyIsPaintedThroughTheSlots) {
  open();
  ColourRec grey{128, 128, 128, 0, 0};
  ASSERT_EQ(cgiLive.cgiBackgroundColour(&grey), 1);
  ASSERT_EQ(cgiLive.cgiEdgeVisibility(1), 1);
  gdRecClear();
  cgiLive.cgiBeginBody(1);
  auto rects = gdRecCalls(GD_FILL_RECT);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].args, (std::vector<int>{0, 0, 639, 479}));
  EXPECT_EQ(gdRecCalls(GD_SET_FILL_COLOUR)[0].args, (std::vector<int>{128, 128, 128}));
  EXPECT_TRUE(gdRecCalls(GD_LINE).empty());  // no edge round it
  EXPECT_EQ(cgiCurrent->cs_interior, 0);
  EXPECT_EQ(cgiCurrent->cs_edge_visible, 0);
}
}  // namespace
