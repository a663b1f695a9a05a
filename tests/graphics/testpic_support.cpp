// The metafile tests' pictures: the round-trip test picture (every primitive,
// fills and edges, figures, clipping, and texts in several fonts with colour,
// script and decoration escapes), written through the metafile writer or drawn
// straight into a bitmap with cgmToDib's set-up.
#include "testpic.h"

#include <cstring>
#include <string>

#include "graphics/bitmap/bitmap.h"
#include "graphics/cgi/cgidraw.h"
#include "graphics/cgi/cgitext.h"
#include "graphics/cgm/cgm.h"
#include "supervisor/base/state.h"

const CgiRect testPictureExtent = {0, 0, 639, 479};

namespace {
// Colours given both ways, so the picture draws alike in indexed and direct
// colour.
const ColourRec kBlack{0, 0, 0, 0, 0}, kNavy{0, 0, 128, 0, 1}, kTeal{0, 128, 128, 0, 3}, kMaroon{128, 0, 0, 0, 4},
    kPurple{96, 0, 128, 0, 5}, kGrey{160, 160, 160, 0, 7}, kBlue{0, 0, 255, 0, 9}, kGreen{0, 255, 0, 0, 10},
    kRed{255, 0, 0, 0, 12}, kMagenta{255, 0, 255, 0, 13}, kYellow{255, 255, 0, 0, 14};

// A counted string from text with escapes spelled "\x1b..." in it.
std::string picCounted(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }
const uint8_t* picU8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string colourEscape(const ColourRec& c) {
  const char b[8] = {27, 14, static_cast<char>(c.red), static_cast<char>(c.green), static_cast<char>(c.blue), 0,
                     static_cast<char>(c.index & 0xFF), static_cast<char>(c.index >> 8)};
  return std::string(b, 8);
}
std::string escape(int code, int value) { return std::string{27, static_cast<char>(code), static_cast<char>(value)}; }

void text(int x, int y, const std::string& s) {
  CgiPoint p{x, y}, e{0, 0};
  std::string c = picCounted(s);
  cgiLive.cgiText(&p, &e, 0, picU8(c));
}
}  // namespace

void drawTestPicture(bool arcs) {
  const CgiOpTable& t = cgiLive;
  t.cgiColourMode(SysSettings[SET_GRAPHICS] & GFX_DIRECT_METAFILE ? 1 : 0);

  // Areas: a solid rectangle with a wide edge, a hollow one, hatched and
  // patterned polygons with their gaps painted, a figure.
  t.cgiInteriorStyle(1);
  t.cgiFillColour(&kRed);
  t.cgiEdgeVisibility(1);
  t.cgiEdgeColour(&kBlack);
  t.cgiEdgeWidth(5);
  CgiRect r1{20, 380, 140, 460};
  t.cgiRectangle(&r1);
  t.cgiEdgeVisibility(0);
  t.cgiInteriorStyle(0);
  t.cgiFillColour(&kNavy);
  CgiRect r2{160, 380, 260, 460};
  t.cgiRectangle(&r2);
  t.cgiInteriorStyle(3);
  t.cgiHatchIndex(4);
  t.cgiFillColour(&kBlue);
  t.cgiAuxColour(&kYellow);
  const CgiPoint star[5] = {{330, 470}, {300, 380}, {380, 440}, {280, 440}, {360, 380}};
  t.cgiPolygon(5, star);
  t.cgiInteriorStyle(2);
  t.cgiPatternIndex(-3);
  const CgiPoint ref{3, 5};
  t.cgiFillRef(&ref);
  t.cgiFillColour(&kPurple);
  const CgiPoint tri[3] = {{400, 380}, {500, 380}, {450, 470}};
  t.cgiPolygon(3, tri);
  t.cgiInteriorStyle(1);
  t.cgiFillColour(&kTeal);
  t.cgiBeginFigure();
  const CgiPoint f1[3] = {{520, 380}, {620, 380}, {620, 420}};
  const CgiPoint f2[3] = {{620, 420}, {570, 470}, {520, 420}};
  t.cgiPolyline(3, f1);
  t.cgiPolyline(3, f2);
  t.cgiEndFigure(1);

  // Lines: thin, wide with mitres, dashed, dotted, narrow dashes, disjoint.
  t.cgiLineColour(&kMaroon);
  const CgiPoint zig[4] = {{20, 300}, {80, 360}, {140, 300}, {200, 360}};
  t.cgiPolyline(4, zig);
  t.cgiLineWidth(9);
  const CgiPoint wide[4] = {{220, 300}, {280, 360}, {340, 300}, {400, 350}};
  t.cgiPolyline(4, wide);
  t.cgiLineWidth(1);
  t.cgiLineType(2);
  t.cgiLineColour(&kBlue);
  const CgiPoint d1[2] = {{420, 300}, {620, 360}};
  t.cgiPolyline(2, d1);
  t.cgiLineType(3);
  const CgiPoint d2[2] = {{420, 290}, {620, 290}};
  t.cgiPolyline(2, d2);
  t.cgiLineType(4);
  t.cgiLineWidth(4);
  const CgiPoint d3[2] = {{420, 270}, {620, 280}};
  t.cgiPolyline(2, d3);
  t.cgiLineType(1);
  t.cgiLineWidth(1);
  const CgiPoint pairs[4] = {{20, 280}, {60, 250}, {80, 280}, {120, 250}};
  t.cgiDisjointPolyline(4, pairs);

  // Curves the writer records as elements: circles and an ellipse.
  t.cgiFillColour(&kGreen);
  CgiPoint c1{170, 250};
  t.cgiCircle(&c1, 25);
  t.cgiInteriorStyle(0);
  t.cgiEdgeVisibility(1);
  t.cgiEdgeWidth(1);
  t.cgiEdgeColour(&kMagenta);
  CgiPoint c2{230, 250};
  t.cgiCircle(&c2, 20);
  t.cgiEdgeVisibility(0);
  t.cgiInteriorStyle(1);
  t.cgiFillColour(&kGrey);
  CgiPoint ec{300, 250}, ea{45, 0}, eb{0, 20};
  t.cgiEllipse(&ec, &ea, &eb);

  // Clipping: a rectangle cut by the clip rectangle, then clipping off again.
  CgiRect clip{360, 230, 400, 270};
  t.cgiClipRect(&clip);
  t.cgiFillColour(&kMaroon);
  CgiRect big{340, 210, 420, 290};
  t.cgiRectangle(&big);
  CgiRect all = testPictureExtent;
  t.cgiClipRect(&all);

  if (arcs) {
    // Arcs, pies and chords: the writer has no element for them, so they
    // reach a file flattened.
    t.cgiLineColour(&kBlack);
    CgiPoint a1{440, 220}, a2{480, 260}, a3{520, 220};
    t.cgiArc3Point(&a1, &a2, &a3, 2);
    t.cgiFillColour(&kYellow);
    CgiPoint pc{570, 230}, ps{40, 0}, pe{0, 40};
    t.cgiArcCentre(&pc, &ps, &pe, 40, 0);
    t.cgiFillColour(&kTeal);
    CgiPoint cc{600, 160}, cr{30, 20};
    t.cgiArcAngles(&cc, &cr, 300, 2400, 0, 1);
  }

  // Texts: fonts, heights, colours and escapes, turned, expanded, spaced,
  // aligned, restricted.
  t.cgiTextColour(&kNavy);
  t.cgiCharHeight(28);
  t.cgiFontSelect(1);
  text(20, 180, "Korvelune AVWA");
  t.cgiFontSelect(5);
  t.cgiCharHeight(22);
  text(20, 140, "Serif " + colourEscape(kRed) + "red" + colourEscape(kGreen) + " green");
  t.cgiFontSelect(3);
  std::string formula = "x";  // built by appending: GCC 12 misreports "text" + std::string as overlapping
  formula += escape(21, 1) + "2" + escape(21, 0) + " + y" + escape(21, 2) + "i" + escape(21, 0) + " bold";
  text(20, 100, formula);
  t.cgiFontSelect(9);
  t.cgiTextColour(&kMaroon);
  text(20, 60, escape(22, 1) + "under" + escape(22, 0) + " " + escape(22, 2) + "struck" + escape(22, 3) + "double" +
                   escape(22, 0));
  t.cgiFontSelect(18);  // an italic slanted from its upright face
  t.cgiCharExpansion(1.5);
  t.cgiCharSpacing(0.25);
  text(20, 20, "Slanted wide");
  t.cgiCharExpansion(1.0);
  t.cgiCharSpacing(0.0);
  t.cgiFontSelect(6);
  const CgiPoint up{-1, 0}, base{0, 1};
  t.cgiCharOrientation(&up, &base);
  text(620, 20, "Turned");
  const CgiPoint up0{0, 1}, base0{1, 0};
  t.cgiCharOrientation(&up0, &base0);
  t.cgiTextAlignment(2, 3, 0.0, 0.0);
  t.cgiFontSelect(13);
  text(450, 120, "Centred");
  t.cgiTextAlignment(0, 0, 0.0, 0.0);
  CgiPoint rp{400, 40}, re{160, 40};
  std::string rs = picCounted("Stretched");
  t.cgiText(&rp, &re, 1, picU8(rs));
}

void drawTestPictureWithArcs() { drawTestPicture(true); }
void drawTestPictureWithoutArcs() { drawTestPicture(false); }

namespace {
void pictureSetUp(const CgiRect& extent) {
  const CgiOpTable& t = cgiLive;
  t.cgiBeginBody(0);
  t.cgiTransparency(0);
  gfxFontTableLoad();
  CgiRect e = extent;
  t.cgiVdcExtent(&e, 0, 0);
}
}  // namespace

int writeMetafile(const std::string& path, const CgiRect& extent, void (*draw)(), bool outlines, bool background) {
  cgiLoadHandlers();
  metDriverInstall();
  MetBeginRec rec{extent.x0, extent.y0, extent.x1, extent.y1, 255, 255, 255,
                  static_cast<uint8_t>(background), static_cast<uint8_t>(outlines), path.c_str()};
  if (!cgiLive.cgiDeviceOpen(&rec)) return 0;
  if (!cgiLive.cgiOpen()) {
    cgiLive.cgiDeviceClose();
    return 0;
  }
  pictureSetUp(extent);
  if (draw) draw();
  cgiLive.cgiClose();
  return cgiLive.cgiDeviceClose();
}

GioDib* startBitmap(int w, int h, const CgiRect& extent) {
  cgiLoadHandlers();
  GioDib* dib = dibCreate16(w, h);
  if (!dib) return nullptr;
  dibDeviceOpen(dib);
  if (!cgiLive.cgiOpen()) {
    dibFree(dib);
    return nullptr;
  }
  CgiRect area{0, 0, w - 1, h - 1};
  cgiLive.cgiDeviceViewport(&area);
  area = CgiRect{0, 0, w - 1, h - 1};
  cgiLive.cgiDeviceLimit(&area);
  pictureSetUp(extent);
  return dib;
}

void finishBitmap() { cgiLive.cgiClose(); }

int dibPixel(const GioDib* d, int x, int y) {
  const uint8_t* row = d->pixels + static_cast<size_t>(d->height - 1 - y) * static_cast<size_t>(d->rowBytes);
  uint8_t b = row[x >> 1];
  return x & 1 ? b & 15 : b >> 4;
}

int dibInked(const GioDib* d) {
  int n = 0;
  for (int y = 0; y < d->height; ++y)
    for (int x = 0; x < d->width; ++x) n += dibPixel(d, x, y) != 15;
  return n;
}
