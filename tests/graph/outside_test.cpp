// The graph driver's drawing checked from outside: boxes of every border
// kind, the eleven markers, sectors, a label with every escape and a 3-D text
// are drawn into a metafile through the metafile writer; LibreOffice converts
// it to PDF and pdftoppm renders it, and each element's box must hold ink.
// Four corner squares give the scale of the rendering.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "graph/data.h"
#include "graph_support.h"
#include "outside_support.h"
#include "graphics/cgm/cgm.h"
#include "supervisor/base/state.h"
#include "tests/common/scratch.h"
#include "tests/common/user_library.h"
#include "tests/common/need_tool.h"

namespace {
// 16:9, the shape of the slide the picture is imported onto.
const int kW = 8000, kH = 4500;

// The elements and the boxes (VDC) they must ink.
struct Element {
  std::string name;
  GraphRect box;
};
std::vector<Element> gElements;

uint32_t red = colourWord(255, 0, 0, 1), blue = colourWord(0, 0, 255, 1), black = colourWord(0, 0, 0, 1);

void drawBoxes() {
  const int kinds[] = {0, 4, 8, 12, 16};
  for (int i = 0; i < 5; ++i) {
    GrafBox b{};
    if (i == 0) b.fillColour = colourWord(255, 255, 0, 1);
    b.fillBack = static_cast<uint32_t>(kinds[i] | (i == 4 ? 1 : 0)) << 24;
    b.borderColour = black;
    b.borderWidth = 20;
    b.shadowColour = colourWord(96, 96, 96, 1);
    b.shadowDx = 80;
    b.shadowDy = 80;
    GraphRect r = gr(400 + 1500 * i, 3300, 1500 + 1500 * i, 4200);
    grafBoxDraw(&b, &r);
    // The border's band along the left edge.
    gElements.push_back({"box " + std::to_string(kinds[i]), gr(r.left, r.bottom + 200, r.left + 150, r.top - 200)});
  }
}

void drawMarkers() {
  for (int m = 1; m <= 11; ++m) {
    GrafMarker spec{colourWord(0, 0, 128, m), 15, 400};
    int x = 500 + (m - 1) * 680;
    grafMarker(&spec, gp(x, 2750));
    gElements.push_back({"marker " + std::to_string(m), gr(x - 220, 2530, x + 220, 2970)});
  }
}

void drawSectors() {
  grafSetFill(red, 0);
  grafSetLine(black, 0, 15);
  GraphRect r = gr(400, 800, 1800, 2200);
  grafSectorFillEdge(&r, 0, 900);
  gElements.push_back({"sector 1", gr(1150, 1550, 1750, 2150)});
  grafSetFill(blue, 0);
  grafSectorFillEdge(&r, 1800, -900);
  gElements.push_back({"sector 2", gr(450, 1550, 1050, 2150)});
  grafSetLine(black, 0, 40);
  GraphRect e = gr(2000, 800, 3000, 2200);
  grafSetFill(colourWord(0, 160, 0, 1), 0);
  grafEllipseFillEdge(&e);
  gElements.push_back({"ellipse", gr(2250, 1300, 2750, 1700)});
}

void drawTexts() {
  GrafText t;
  counted(t, "Total%C<12>Red %S2%s %_under%N %B<65> %F<2>Font");
  grafLabelStyle = grafDefaultStyle;
  grafLabelEscapes(t);
  GrafTextStyle s{0, 0, 0, 1, 16, 1};
  grafSetTextStyle(&s);
  grafText(gp(3200, 1800), t, 0);
  gElements.push_back({"escaped text", gr(3200, 1800, 4400, 2100)});
}

void drawText3D() {
  grafSetDeviceWindow(gp(5200, 200), gp(7700, 2200));
  GrafPoint3D n{0, 0, 0}, f{1000, 2000, 1000};
  GrafView v{30, 20, 50, 50, 1001};
  grafView3D(&n, &f, &v, 1);
  grafSetLine(black, 0, 10);
  GrafPoint3D a{0, 0, 0}, b{0, 2000, 0}, c{0, 2000, 1000}, d{0, 0, 1000};
  grafMoveTo3D(&a);
  grafLineTo3D(&b);
  grafLineTo3D(&c);
  grafLineTo3D(&d);
  grafLineTo3D(&a);
  GrafTextStyle s{0, 0, 128, 1, 20, 1};
  grafTextStyle3D(&s);
  GrafText t;
  counted(t, "Box 3D");
  GrafPoint3D o{0, 1000, 500};
  grafText3D(&o, 0, 2, GRAF_TEXT_CENTRE | GRAF_TEXT_HALF, t);
  CgiPoint centre = grafWorldToDevice(grafProject3D(&o).x, grafProject3D(&o).y);
  gElements.push_back({"3-D text", gr(centre.x - 300, centre.y - 150, centre.x + 300, centre.y + 150)});
}

void drawAll() {
  gElements.clear();
  grafDriverReset();
  cgiLive.cgiColourMode(1);
  grafSetDeviceWindow(gp(0, 0), gp(kW, kH));
  grafOutsideCorners(kW, kH);
  drawBoxes();
  drawMarkers();
  drawSectors();
  drawTexts();
  drawText3D();
}

TEST(GraphOutside, LibreOfficeShowsEveryElement) {
  if (!grafOutsideReady()) KORVE_MISSING("soffice or pdftoppm is not installed (packages libreoffice-impress, poppler-utils)");
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  Scratch dir;
  ASSERT_EQ(grafOutsideWrite(dir / "graph.cgm", kW, kH, drawAll), 1) << cgiError;
  GrafOutsidePicture img;
  ASSERT_EQ(grafOutsideRender(dir.path, "graph.cgm", kW, kH, &img), "");
  for (const Element& e : gElements) EXPECT_GT(img.inkIn(e.box), 2) << e.name;
  // An empty corner stays white.
  EXPECT_EQ(img.inkIn(gr(3300, 300, 4600, 1000)), 0);
}
}  // namespace
