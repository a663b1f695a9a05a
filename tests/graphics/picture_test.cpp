// One picture with every filled and stroked primitive, drawn through the
// live table into a 200 x 200 4-bit bitmap, against the golden BMP in
// data/cgi_picture.bmp, byte for byte. data/make_cgi_picture.sh makes the
// golden again (KORVE_GOLDEN_WRITE=1 runs this test to write it) and turns it
// into a PNG to look at. The golden is also read by netpbm and ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "../common/xvfb.h"
#include "gdrec_support.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgi/cgidraw.h"
#include "tests/common/need_tool.h"

namespace {
class Picture : public GraphicsTest {};

const std::string golden = std::string(KORVE_TEST_DATA) + "/cgi_picture.bmp";

void colourOf(int (*slot)(const ColourRec*), int index) {
  ColourRec c{0, 0, 0, 0, static_cast<uint16_t>(index)};
  slot(&c);
}

void polygon(std::vector<CgiPoint> p) { cgiLive.cgiPolygon(static_cast<int>(p.size()), p.data()); }
void polyline(std::vector<CgiPoint> p) { cgiLive.cgiPolyline(static_cast<int>(p.size()), p.data()); }

// The picture, in VDC 0..1999 both ways (ten units a pixel), indexed colours.
void drawPicture() {
  const CgiOpTable& t = cgiLive;
  CgiRect extent{0, 0, 1999, 1999};
  t.cgiVdcExtent(&extent, 0, 0);
  ColourRec white{255, 255, 255, 0, 15};
  t.cgiBackgroundColour(&white);
  t.cgiBeginBody(0);

  // Top band: the interior styles, each with a visible edge but the first.
  colourOf(t.cgiEdgeColour, 8);
  const int styles[5][3] = {{0, 0, 1}, {1, 0, 4}, {2, -3, 2}, {3, 2, 9}, {4, 0, 12}};  // style, index, colour
  for (int i = 0; i < 5; ++i) {
    int x = 40 + 390 * i;
    t.cgiInteriorStyle(styles[i][0]);
    if (styles[i][0] == 2) t.cgiPatternIndex(styles[i][1]);
    if (styles[i][0] == 3) t.cgiHatchIndex(styles[i][1]);
    colourOf(t.cgiFillColour, styles[i][2]);
    t.cgiEdgeVisibility(i > 0);
    polygon({{x, 1600}, {x + 330, 1600}, {x + 330, 1950}, {x + 160, 1800}, {x, 1950}});
  }
  // Opaque gaps: a hatch on a rectangle with the aux colour painted.
  t.cgiInteriorStyle(3);
  t.cgiHatchIndex(4);
  t.cgiTransparency(0);
  colourOf(t.cgiAuxColour, 14);
  colourOf(t.cgiFillColour, 1);
  t.cgiEdgeVisibility(0);
  CgiRect r{40, 1450, 600, 1560};
  t.cgiRectangle(&r);
  t.cgiTransparency(1);
  // Two rectangles side by side and a pattern from another reference point.
  t.cgiInteriorStyle(1);
  colourOf(t.cgiFillColour, 10);
  CgiRect r1{650, 1450, 899, 1560}, r2{900, 1450, 1149, 1560};
  t.cgiRectangle(&r1);
  colourOf(t.cgiFillColour, 5);
  t.cgiRectangle(&r2);
  t.cgiInteriorStyle(2);
  t.cgiPatternIndex(-7);
  CgiPoint ref{3, 5};
  t.cgiFillRef(&ref);
  CgiRect r3{1200, 1450, 1950, 1560};
  t.cgiRectangle(&r3);
  CgiPoint origin{0, 0};
  t.cgiFillRef(&origin);

  // Line types 1-6 in the three width classes (10, 25 and 60 VDC).
  const int widths[3] = {10, 25, 60};
  for (int c = 0; c < 3; ++c)
    for (int type = 1; type <= 6; ++type) {
      t.cgiLineType(type);
      t.cgiLineWidth(widths[c]);
      colourOf(t.cgiLineColour, 1 + type);
      int x = 40 + 650 * c, y = 1400 - 75 * (type - 1);
      polyline({{x, y}, {x + 600, y}});
    }

  // Joins: a wide zigzag with mitres and one sharp corner bevelled, a closed
  // wide triangle, a dashed narrow square and a dashed wide corner.
  t.cgiLineType(1);
  t.cgiLineWidth(60);
  colourOf(t.cgiLineColour, 4);
  polyline({{60, 550}, {200, 900}, {340, 600}, {480, 900}, {520, 560}});
  colourOf(t.cgiLineColour, 6);
  polyline({{600, 600}, {900, 600}, {750, 900}, {600, 600}});
  t.cgiLineType(4);
  t.cgiLineWidth(25);
  colourOf(t.cgiLineColour, 3);
  polyline({{1000, 580}, {1250, 580}, {1250, 880}, {1000, 880}, {1000, 580}});
  t.cgiLineType(2);
  t.cgiLineWidth(50);
  colourOf(t.cgiLineColour, 13);
  polyline({{1350, 580}, {1350, 900}, {1550, 600}});
  t.cgiDisjointPolyline(4, std::vector<CgiPoint>{{1600, 580}, {1950, 900}, {1600, 900}, {1950, 580}}.data());

  // A figure of polylines and an open arc, filled with a hatch and edged.
  t.cgiLineType(1);
  t.cgiLineWidth(10);
  t.cgiBeginFigure();
  polyline({{60, 100}, {400, 100}});
  CgiPoint fc{400, 250}, start{0, -150}, end{0, 150};
  t.cgiArcCentre(&fc, &start, &end, 150, 2);
  polyline({{400, 400}, {60, 400}, {60, 100}});
  t.cgiInteriorStyle(3);
  t.cgiHatchIndex(6);
  colourOf(t.cgiFillColour, 2);
  t.cgiEdgeVisibility(1);
  t.cgiEdgeType(3);
  t.cgiEdgeWidth(10);
  colourOf(t.cgiEdgeColour, 8);
  t.cgiEndFigure(1);
  t.cgiEdgeType(1);

  // Arcs of every close type, a three-point arc, circles and ellipses.
  t.cgiInteriorStyle(1);
  colourOf(t.cgiFillColour, 11);
  colourOf(t.cgiEdgeColour, 1);
  CgiPoint first{85, 0}, second{0, 65}, v0{100, 20}, v1{-60, 90};
  for (int close = 0; close <= 4; ++close) {
    CgiPoint c{640 + 190 * close, 330};
    if (close == 4) {
      t.cgiEdgeWidth(30);
      colourOf(t.cgiEdgeColour, 9);
    }
    t.cgiEllipticalArc(&c, &first, &second, &v0, &v1, close);
  }
  colourOf(t.cgiLineColour, 12);
  t.cgiEdgeWidth(10);
  CgiPoint p1{600, 40}, p2{720, 140}, p3{840, 60};
  t.cgiArc3Point(&p1, &p2, &p3, 2);
  t.cgiInteriorStyle(0);
  colourOf(t.cgiFillColour, 4);
  CgiPoint cc{930, 110};
  t.cgiCircle(&cc, 60);
  t.cgiInteriorStyle(2);
  t.cgiPatternIndex(-1);
  t.cgiEdgeVisibility(1);
  colourOf(t.cgiEdgeColour, 1);
  CgiPoint ec{1120, 110}, ef{-110, 0}, es{0, 55};
  t.cgiEllipse(&ec, &ef, &es);
  t.cgiEdgeVisibility(0);

  // A clip cutting a five-pointed star whose middle stays empty (even-odd).
  CgiRect clip{1300, 0, 1520, 200};
  t.cgiClipRect(&clip);
  t.cgiInteriorStyle(1);
  colourOf(t.cgiFillColour, 6);
  polygon({{1400, 270}, {1312, -1}, {1543, 166}, {1257, 166}, {1488, -1}});
  t.cgiClipIndicator(1);

  // A quarter turn: a small picture in the bottom-right corner of the device,
  // turned once counter-clockwise.
  CgiRect view{160, 0, 199, 39};
  t.cgiDeviceViewport(&view);
  CgiRect small{0, 0, 399, 399};
  t.cgiVdcExtent(&small, 0, 1);
  t.cgiInteriorStyle(1);
  colourOf(t.cgiFillColour, 9);
  polygon({{40, 40}, {360, 40}, {360, 140}, {40, 140}});
  colourOf(t.cgiFillColour, 12);
  CgiPoint oc{200, 290}, of{150, 0}, os{0, 60};
  t.cgiEllipse(&oc, &of, &os);
  colourOf(t.cgiLineColour, 13);
  t.cgiLineType(2);
  t.cgiLineWidth(20);
  polyline({{40, 200}, {360, 200}});
}

std::string pictureBytes() {
  GioDib* dib = dibCreate16(200, 200);
  if (!dib || !dibDeviceOpen(dib) || !cgiOpen()) {
    dibFree(dib);
    return {};
  }
  drawPicture();
  cgiClose();
  Scratch dir;
  std::string path = dir / "picture.bmp";
  FILE* f = std::fopen(path.c_str(), "wb");
  int status = f ? dibWriteFile(dib, f) : PIC_OPEN;
  if (f) std::fclose(f);
  dibFree(dib);
  return status == PIC_OK ? get(path) : std::string();
}

TEST_F(Picture, EveryPrimitiveMatchesTheGolden) {
  std::string bytes = pictureBytes();
  ASSERT_FALSE(bytes.empty());
  if (const char* w = std::getenv("KORVE_GOLDEN_WRITE"); w && *w == '1') {
    put(golden, bytes);
    GTEST_SKIP() << "golden written to " << golden;
  }
  ASSERT_TRUE(exists(golden)) << golden;
  std::string want = get(golden);
  ASSERT_EQ(bytes.size(), want.size());
  size_t at = 0;
  while (at < bytes.size() && bytes[at] == want[at]) ++at;
  EXPECT_EQ(at, bytes.size()) << "first difference at byte " << at;
}

// The golden is a BMP that outside readers take: 200 x 200.
TEST_F(Picture, TheGoldenReadsInOutsideTools) {
  bool netpbm = xvfbOnPath("bmptopnm"), magick = xvfbOnPath("identify");
  if (!netpbm && !magick) KORVE_MISSING("neither netpbm nor ImageMagick is installed (packages imagemagick, netpbm)");
  Scratch dir;
  if (netpbm) {
    std::string out = dir / "g.pnm";
    ASSERT_EQ(std::system(("bmptopnm " + golden + " > " + out + " 2>/dev/null").c_str()), 0);
    EXPECT_EQ(get(out).substr(0, 11), "P6\n200 200\n");
  } else {
    std::printf("netpbm is not installed: bmptopnm not asked\n");
  }
  if (magick) {
    std::string out = dir / "id.txt";
    ASSERT_EQ(std::system(("identify -format '%w x %h' " + golden + " > " + out + " 2>/dev/null").c_str()), 0);
    EXPECT_EQ(get(out), "200 x 200");
  } else {
    std::printf("ImageMagick is not installed: identify not asked\n");
  }
}
}  // namespace
