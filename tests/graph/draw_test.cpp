// The graph drawing driver over the recording CGI table: how line types and
// fill styles reach the device, that attributes go out once and only when a
// shape needs them, outlines inset by half the line width, boxes with their
// borders and shadows, and markers.
#include <gtest/gtest.h>

#include <vector>

#include "cgirec_support.h"
#include "graph/draw.h"
#include "graph_support.h"

namespace {
class Driver : public ::testing::Test {
 protected:
  void SetUp() override { grafDriverReset(); }
  CgiRecorder rec;
};

using Args = std::vector<long long>;

TEST_F(Driver, LineTypesReachTheDeviceFoldedAndSwapped) {
  const struct {
    int type, sent;
  } cases[] = {{1, 1}, {2, 3}, {3, 2}, {6, 6}, {7, 1}, {8, 3}, {9, 2}, {12, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    grafDriverReset();
    rec.clear();
    grafSetLine(colourWord(10, 20, 30, c.type), 0, 10);
    EXPECT_EQ(grafLine(gp(0, 0), gp(100, 100)), 1);
    ASSERT_EQ(rec.count(REC_LINE_TYPE), 1);
    EXPECT_EQ(rec.of(REC_LINE_TYPE)[0].args, Args{c.sent});
    EXPECT_EQ(rec.of(REC_LINE_COLOUR)[0].args, (Args{10, 20, 30}));
    EXPECT_EQ(rec.of(REC_POLYLINE)[0].args, (Args{2, 0, 0, 100, 100}));
  }
  // Type 20 draws in the second word's colour, as type 1.
  grafDriverReset();
  rec.clear();
  grafSetLine(colourWord(1, 2, 3, 20), colourWord(7, 8, 9, 0), 10);
  grafLine(gp(0, 0), gp(5, 5));
  EXPECT_EQ(rec.of(REC_LINE_TYPE)[0].args, Args{1});
  EXPECT_EQ(rec.of(REC_LINE_COLOUR)[0].args, (Args{7, 8, 9}));
}

TEST_F(Driver, FillStylesBecomeSolidOrHatches) {
  const uint32_t back = colourWord(0, 255, 0, 0);
  const struct {
    int style;
    int interior;
    Args colour;  // the fill colour sent
    int hatch;    // 0: no hatch index sent
  } cases[] = {
      {1, 1, {255, 0, 0}, 0},   {15, 1, {255, 0, 0}, 0}, {14, 1, {0, 255, 0}, 0}, {28, 1, {0, 255, 0}, 0},
      {20, 1, {0, 255, 0}, 0},  {2, 3, {255, 0, 0}, 1},  {4, 3, {255, 0, 0}, 5},  {5, 3, {255, 0, 0}, -1},
      {12, 3, {255, 0, 0}, -4}, {13, 3, {255, 0, 0}, -6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    grafDriverReset();
    rec.clear();
    grafSetFill(colourWord(255, 0, 0, c.style), back);
    EXPECT_EQ(grafRectFill(ptr(gr(0, 0, 10, 10))), 1);
    EXPECT_EQ(rec.of(REC_FILL_COLOUR)[0].args, c.colour);
    ASSERT_EQ(rec.count(REC_INTERIOR), 1);
    EXPECT_EQ(rec.of(REC_INTERIOR)[0].args, Args{c.interior});
    if (c.hatch) {
      EXPECT_EQ(rec.of(REC_HATCH)[0].args, Args{c.hatch});
      EXPECT_EQ(rec.of(REC_AUX)[0].args, (Args{0, 255, 0}));
    } else {
      EXPECT_EQ(rec.count(REC_HATCH), 0);
    }
    EXPECT_EQ(rec.of(REC_RECTANGLE)[0].args, (Args{0, 0, 10, 10}));
  }
}

TEST_F(Driver, AttributesGoOutOnceAndOnlyWhenAShapeNeedsThem) {
  grafSetFill(colourWord(1, 2, 3, 1), 0);
  grafSetLine(colourWord(9, 9, 9, 0), 0, 0);  // no border
  EXPECT_EQ(rec.count(REC_FILL_COLOUR), 0);   // nothing before a shape
  grafRectFill(ptr(gr(0, 0, 10, 10)));
  grafRectFill(ptr(gr(20, 0, 30, 10)));
  EXPECT_EQ(rec.count(REC_FILL_COLOUR), 1);
  EXPECT_EQ(rec.count(REC_RECTANGLE), 2);

  // A run of filled and bordered rectangles: each attribute once.
  grafDriverReset();
  rec.clear();
  for (int i = 0; i < 100; ++i) {
    grafSetFill(colourWord(200, 0, 0, 1), colourWord(255, 255, 255, 0));
    grafSetLine(colourWord(0, 0, 0, 1), 0, 20);
    grafRectFillEdge(ptr(gr(i * 10, 0, i * 10 + 100, 100)));
  }
  for (int slot : {REC_FILL_COLOUR, REC_INTERIOR, REC_EDGE_COLOUR, REC_EDGE_TYPE, REC_EDGE_WIDTH, REC_EDGE_VISIBLE}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(rec.count(slot), 1);
  }
  EXPECT_EQ(rec.count(REC_RECTANGLE), 100);
  EXPECT_EQ(rec.count(REC_LINE_COLOUR), 0);  // polylines' attributes are apart
  // The fill and edge rectangle is inset by half the line width.
  EXPECT_EQ(rec.of(REC_RECTANGLE)[0].args, (Args{10, 10, 90, 90}));

  // A changed edge width alone goes out, the rest stays.
  rec.clear();
  grafSetLine(colourWord(0, 0, 0, 1), 0, 40);
  grafRectFillEdge(ptr(gr(0, 0, 100, 100)));
  EXPECT_EQ(rec.slots(), (std::vector<int>{REC_EDGE_WIDTH, REC_RECTANGLE}));
}

TEST_F(Driver, InvisibleLinesDrawNothing) {
  grafSetLine(colourWord(0, 0, 0, 1), 0, 0);
  EXPECT_EQ(grafRectOutline(ptr(gr(0, 0, 10, 10))), 1);
  EXPECT_EQ(grafEllipseOutline(ptr(gr(0, 0, 10, 10))), 1);
  EXPECT_TRUE(rec.calls.empty());
  grafMoveTo(gp(5, 5));
  EXPECT_EQ(grafLineTo(gp(50, 60)), 0);
  EXPECT_TRUE(rec.calls.empty());
  grafSetLine(colourWord(0, 0, 0, 1), 0, 10);
  EXPECT_EQ(grafLineTo(gp(70, 80)), 1);
  EXPECT_EQ(rec.of(REC_POLYLINE)[0].args, (Args{2, 50, 60, 70, 80}));  // from where the hidden line ended
  // A line type of 0 hides the line as well.
  rec.clear();
  grafSetLine(colourWord(0, 0, 0, 0), 0, 10);
  EXPECT_EQ(grafLineTo(gp(1, 1)), 0);
  EXPECT_TRUE(rec.calls.empty());
}

TEST_F(Driver, EllipsesSectorsAndArcs) {
  grafSetFill(colourWord(0, 0, 255, 1), 0);
  grafSetLine(colourWord(0, 0, 0, 1), 0, 10);
  EXPECT_EQ(grafEllipseFill(ptr(gr(100, 100, 100, 300))), 1);  // 0 wide
  EXPECT_EQ(rec.count(REC_ELLIPSE), 0);
  EXPECT_EQ(grafEllipseFill(ptr(gr(100, 100, 300, 200))), 1);
  EXPECT_EQ(rec.of(REC_ELLIPSE).back().args, (Args{200, 150, 100, 0, 0, 50}));
  EXPECT_EQ(grafEllipseFillEdge(ptr(gr(100, 100, 300, 200))), 1);  // inset by 5
  EXPECT_EQ(rec.of(REC_ELLIPSE).back().args, (Args{200, 150, 95, 0, 0, 45}));
  EXPECT_EQ(grafSectorFillEdge(ptr(gr(0, 0, 210, 210)), 900, -450), 1);
  EXPECT_EQ(rec.of(REC_ARC).back().args, (Args{105, 105, 100, 100, 900, -450, 0, 0}));
  EXPECT_EQ(grafArc(ptr(gr(0, 0, 210, 210)), 0, 1800), 1);
  EXPECT_EQ(rec.of(REC_ARC).back().args, (Args{105, 105, 100, 100, 0, 1800, 0, 2}));
  // Points on the ellipse, rounded away from the centre.
  GraphPoint p;
  grafSetLine(colourWord(0, 0, 0, 1), 0, 0);
  grafEllipsePoint(&p, ptr(gr(0, 0, 200, 100)), 0);
  EXPECT_EQ(p.x, 200);
  EXPECT_EQ(p.y, 50);
  grafEllipsePoint(&p, ptr(gr(0, 0, 200, 100)), 900);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 100);
  grafEllipsePoint(&p, ptr(gr(0, 0, 200, 100)), 2700);
  EXPECT_EQ(p.y, 0);
}

TEST_F(Driver, TextsAlignAndTurn) {
  GrafText t;
  counted(t, "Hello");
  EXPECT_EQ(grafText(gp(10, 20), t, GRAF_TEXT_RIGHT | GRAF_TEXT_CAP), 1);
  EXPECT_EQ(rec.of(REC_ALIGN)[0].args, (Args{3, 2, 0, 0}));
  EXPECT_EQ(rec.of(REC_TEXT)[0].args, (Args{10, 20, 0}));
  EXPECT_EQ(rec.of(REC_TEXT)[0].text, "Hello");
  rec.clear();
  grafText(gp(0, 0), t, GRAF_TEXT_CENTRE | GRAF_TEXT_HALF);
  EXPECT_EQ(rec.of(REC_ALIGN)[0].args, (Args{2, 3, 0, 0}));
  rec.clear();
  grafTextUp(gp(0, 0), t, 0);
  EXPECT_EQ(rec.slots(), (std::vector<int>{REC_ORIENT, REC_ALIGN, REC_TEXT, REC_ORIENT}));
  EXPECT_EQ(rec.of(REC_ORIENT)[0].args, (Args{-1, 0, 0, 1}));
  EXPECT_EQ(rec.of(REC_ORIENT)[1].args, (Args{0, 1, 1, 0}));
  rec.clear();
  counted(t, "");
  EXPECT_EQ(grafText(gp(0, 0), t, 0), 1);
  EXPECT_TRUE(rec.calls.empty());

  // Text styles: the character height only when the size changes.
  rec.clear();
  GrafTextStyle s{255, 0, 0, 1, 10, 3};
  EXPECT_EQ(grafSetTextStyle(&s), 1);
  EXPECT_EQ(rec.slots(), (std::vector<int>{REC_FONT, REC_CHAR_HEIGHT, REC_TEXT_COLOUR}));
  EXPECT_EQ(rec.of(REC_CHAR_HEIGHT)[0].args, Args{200});
  rec.clear();
  s.font = 4;
  EXPECT_EQ(grafSetTextStyle(&s), 1);
  EXPECT_EQ(rec.slots(), (std::vector<int>{REC_FONT, REC_TEXT_COLOUR}));
  rec.answer[REC_FONT] = 0;
  EXPECT_EQ(grafSetTextStyle(&s), 0);
  // Line height is ascent and descent, the leading what the ascent leaves.
  EXPECT_EQ(grafFontLineHeight(), 360);
  EXPECT_EQ(grafFontLeading(), 60);
}

TEST_F(Driver, BoxMarginsAndBorders) {
  GrafBox box{};
  box.borderColour = colourWord(0, 0, 0, 1);
  box.borderWidth = 10;
  const struct {
    int kind, margin;
  } kinds[] = {{0, 0}, {4, 10}, {8, 40}, {12, 50}, {16, 50}};
  for (const auto& k : kinds) {
    box.fillBack = static_cast<uint32_t>(k.kind) << 24;
    int16_t m[4];
    grafBoxMargins(&box, m);
    EXPECT_EQ(m[0], k.margin) << k.kind;
    EXPECT_EQ(m[3], k.margin) << k.kind;
  }
  // A double border: outer line inset by half its width, inner line 30 in.
  box.fillBack = 8u << 24;
  EXPECT_EQ(grafBoxDraw(&box, ptr(gr(0, 0, 1000, 500))), 1);
  std::vector<CgiCall> rects = rec.of(REC_RECTANGLE);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].args, (Args{5, 5, 995, 495}));
  EXPECT_EQ(rects[1].args, (Args{35, 35, 965, 465}));
  EXPECT_EQ(rec.slots().front(), REC_GROUP_BEGIN);
  EXPECT_EQ(rec.slots().back(), REC_GROUP_END);
  // A shadow to the left and below: margins grow on those sides.
  box.fillBack = (8u | 1u) << 24;
  box.shadowDx = -100;
  box.shadowDy = 50;
  int16_t m[4];
  grafBoxMargins(&box, m);
  EXPECT_EQ(m[1], 140);
  EXPECT_EQ(m[3], 40);
  EXPECT_EQ(m[0], 90);
  EXPECT_EQ(m[2], 40);
  // Its two strips come first, in the shadow's fill, then the box inside.
  rec.clear();
  box.shadowColour = colourWord(48, 48, 48, 1);
  box.fillColour = colourWord(255, 255, 0, 1);
  box.fillBack = (4u | 1u) << 24;
  grafBoxDraw(&box, ptr(gr(0, 0, 1000, 500)));
  rects = rec.of(REC_RECTANGLE);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0].args, (Args{0, 0, 900, 50}));     // below, shifted left
  EXPECT_EQ(rects[1].args, (Args{0, 0, 100, 450}));    // at the left edge, shifted down
  EXPECT_EQ(rects[2].args, (Args{105, 55, 995, 495}));  // the box, filled with its border
  EXPECT_EQ(rec.of(REC_FILL_COLOUR)[0].args, (Args{48, 48, 48}));
  EXPECT_EQ(rec.of(REC_FILL_COLOUR)[1].args, (Args{255, 255, 0}));
}

TEST_F(Driver, Markers) {
  GrafMarker diamond{colourWord(255, 0, 0, 11), 10, 100};
  EXPECT_EQ(grafMarker(&diamond, gp(500, 500)), 1);
  Args path;
  for (const CgiCall& c : rec.of(REC_POLYLINE)) path.insert(path.end(), c.args.begin() + 1, c.args.end());
  EXPECT_EQ(path, (Args{450, 500, 500, 450, 550, 500, 500, 550, 450, 500}));
  EXPECT_EQ(rec.of(REC_FIGURE_END)[0].args, Args{1});
  EXPECT_EQ(rec.of(REC_INTERIOR)[0].args, Args{1});
  EXPECT_EQ(rec.of(REC_FILL_COLOUR)[0].args, (Args{255, 0, 0}));
  EXPECT_EQ(rec.of(REC_EDGE_VISIBLE)[0].args, Args{0});

  // Shapes 6 to 11 draw with twice the marker's line width.
  for (int shape = 1; shape <= 11; ++shape) {
    SCOPED_TRACE(shape);
    grafDriverReset();
    rec.clear();
    GrafMarker m{colourWord(0, 0, 0, shape), 20, 100};
    EXPECT_EQ(grafMarker(&m, gp(500, 500)), 1);
    std::vector<CgiCall> widths = rec.of(REC_LINE_WIDTH), edges = rec.of(REC_EDGE_WIDTH);
    long long w = !widths.empty() ? widths[0].args[0] : !edges.empty() ? edges[0].args[0] : -1;
    if (shape == 6 || shape == 9 || shape == 11) continue;  // fills without an edge
    EXPECT_EQ(w, shape >= 6 ? 40 : 20);
  }
  rec.clear();
  GrafMarker none{colourWord(0, 0, 0, 0), 20, 100};
  EXPECT_EQ(grafMarker(&none, gp(0, 0)), 1);
  EXPECT_TRUE(rec.calls.empty());
  // The plus: two lines through the centre.
  GrafMarker plus{colourWord(0, 0, 0, 1), 20, 100};
  grafMarker(&plus, gp(500, 500));
  std::vector<CgiCall> lines = rec.of(REC_POLYLINE);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].args, (Args{2, 500, 450, 500, 550}));
  EXPECT_EQ(lines[1].args, (Args{2, 450, 500, 550, 500}));
}

TEST_F(Driver, PathsAndShadedPolygons) {
  grafSetLine(colourWord(0, 0, 0, 1), 0, 0);
  grafPathBegin();
  grafMoveTo(gp(0, 0));
  grafLineTo(gp(10, 0));
  EXPECT_EQ(grafPathStroke(), 1);
  EXPECT_EQ(rec.of(REC_FIGURE_END)[0].args, Args{2});  // an invisible line drops the path
  rec.clear();
  grafSetFill(colourWord(0, 0, 0, 1), colourWord(255, 255, 255, 0));
  grafPathBegin();
  grafMoveTo(gp(0, 0));
  grafLineTo(gp(10, 0));
  grafLineTo(gp(10, 10));
  // Half way (a = 128) from black toward white.
  EXPECT_EQ(grafShadedPolygonEnd(colourWord(255, 255, 255, 0), colourWord(255, 255, 255, 128), 0), 1);
  EXPECT_EQ(rec.of(REC_FILL_COLOUR)[0].args, (Args{128, 128, 128}));
  EXPECT_EQ(rec.of(REC_FIGURE_END)[0].args, Args{1});
  EXPECT_EQ(grafDrv.wantFill.colour, colourWord(0, 0, 0, 1));  // restored
  EXPECT_EQ(grafDrv.mode, 0);
}
}  // namespace
