// The screen's graphics driver: each device slot becomes a window primitive of
// the current window (lines, pixels, filled and patterned areas, the clip, the
// graphics fonts). Every slot that takes a position flips y (height - y - 1),
// since the screen's rows grow downward. The display is full colour, so the
// device is direct (colour model 2) and reports the 16 reference colours.
#include "platform/scrgd.h"

#include <algorithm>
#include <vector>

#include "platform/cells.h"
#include "platform/colour.h"
#include "platform/decor.h"
#include "platform/event.h"
#include "platform/paint.h"
#include "platform/scrfont.h"
#include "platform/window.h"

namespace {
struct ScrGd {
  int width, height;   // device size in pixels
  int opened;
  uint32_t lineColour;
  GioFill fill;        // pattern index, fill colour, aux colour, paint the gaps
  int fillStyle;       // 1 solid, other: by the fill record
  int refX, refY;      // pattern reference point (flipped); the host's patterns ignore it
  int clipOn;
  int clip[4];         // flipped, right and bottom exclusive
  int limitsOn;
  int limit[4];        // flipped, inclusive
  uint32_t background; // colour of the last clear
  int16_t description[GD_DESCRIPTION];
};
ScrGd scr;

// Capability block: one unit a pixel, fill indexes -10..6. Colour capability
// block: 16 colours, 16 table entries, 16 levels, direct colour, not grey.
const int16_t scrCaps[GD_CAPS] = {1, 1, 1, -10, 6, 0};
const int16_t scrColourCaps[GD_COLOUR_CAPS] = {16, 16, 16, GD_MODEL_DIRECT, 0, 0, 0, 0};

int flip(int y) { return scr.height - y - 1; }
uint32_t scrRgb(int r, int g, int b) {
  return gioRgb(static_cast<unsigned>(r & 0xFF) << 8, static_cast<unsigned>(g & 0xFF) << 8,
                static_cast<unsigned>(b & 0xFF) << 8);
}

// Fills the inclusive area (x0, y0)-(x1, y1), already flipped and ordered.
void scrFill(int x0, int y0, int x1, int y1) {
  if (scr.fillStyle == 1) gioFillRect(x0, y0, x1 + 1, y1 + 1, scr.fill.colour);
  else gioPatternRect(x0, y0, x1 + 1, y1 + 1, &scr.fill);
}

int scrClear(int mode, int, int given, int c1, int c2, int c3) {
  if (mode != 1) return 0;
  scr.background = given == 1 ? scrRgb(c1, c2, c3) : scrRgb(0, 0, 0);
  gioFillRect(0, 0, scr.width, scr.height, scr.background);
  return 1;
}

int scrOpen() { return gioScreenDeviceInit(0); }

int scrLine(int x0, int y0, int x1, int y1) {
  gioLine(x0, flip(y0), x1, flip(y1), static_cast<int32_t>(scr.lineColour));
  return 1;
}

int scrPoint(int x, int y, const ColourRec* c) {
  gioSetPixel(x, flip(y), static_cast<int32_t>(c ? scrRgb(c->red, c->green, c->blue) : scr.lineColour));
  return 1;
}

int scrPolygon(int count, GdPoint* points) {
  if (count <= 0 || !points) return 1;
  static std::vector<GioPoint16> flipped;
  flipped.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    flipped[i] = GioPoint16{points[i].x, static_cast<int16_t>(flip(points[i].y))};
  if (scr.fillStyle == 1) gioPolygon(count, flipped.data(), static_cast<int32_t>(scr.fill.colour));
  else gioPatternPolygon(count, flipped.data(), &scr.fill);
  return 1;
}

int scrColours(int first, int count, ColourRec* table) {
  for (int i = 0; i < count && table; ++i) {
    int k = first + i;
    if (k < 0 || k > 15) continue;
    table[i] = ColourRec{gioReferenceColours[k][0], gioReferenceColours[k][1], gioReferenceColours[k][2], 1, 0};
  }
  return 1;
}

int scrGetCaps(int16_t* caps) { return gdBlockCopy(caps, scrCaps, GD_CAPS); }
int scrGetColourCaps(int16_t* caps) { return gdBlockCopy(caps, scrColourCaps, GD_COLOUR_CAPS); }
int scrGetDescription(int16_t* d) { return gdBlockCopy(d, scr.description, GD_DESCRIPTION); }

// Defaults: no limit, clip on over the whole device, solid fill, pattern 1,
// reference point (0, 0), dark blue fills and lines, the gaps' colour the
// colour of the last clear.
int scrgdReset() {
  scr.limitsOn = 0;
  gioClipRect(0, 0, scr.width - 1, scr.height - 1);
  scr.fillStyle = 1;
  scr.refX = 0;
  scr.refY = flip(0);
  scr.fill.pattern = 1;
  scr.fill.colour = static_cast<int32_t>(scrRgb(0, 0, 0x80));
  scr.lineColour = scrRgb(0, 0, 0x80);
  scr.fill.background = static_cast<int32_t>(scr.background);
  return 1;
}

int scrAuxColour(int c1, int c2, int c3) {
  scr.fill.background = static_cast<int32_t>(scrRgb(c1, c2, c3));
  return 1;
}

int scrNothing() { return 0; }
int scrNothingInt(int v) { return v; }

int scrFillColour(int c1, int c2, int c3) {
  scr.fill.colour = static_cast<int32_t>(scrRgb(c1, c2, c3));
  return 1;
}

int scrFillIndex(int n) {
  if (n >= -10 && n <= 6) scr.fill.pattern = n;
  return 1;
}

int scrFillStyle(int style) {
  scr.fillStyle = style;
  return 1;
}

int scrFillRef(int x, int y) {
  scr.refX = x;
  scr.refY = flip(y);
  return 1;
}

int scrSpan(int y, int x0, int x1) {
  if (x0 > x1) std::swap(x0, x1);
  int row = flip(y);
  scrFill(x0, row, x1, row);
  return 1;
}

int scrLineColour(int c1, int c2, int c3) {
  scr.lineColour = scrRgb(c1, c2, c3);
  return 1;
}

// 1 leaves the gaps of patterns alone, 0 paints them in the aux colour.
int scrTransparency(int flag) {
  scr.fill.hasBackground = flag == 0 ? 1 : 0;
  return 1;
}

int scrFillRect(int x0, int y0, int x1, int y1) {
  int a = flip(y0), b = flip(y1);
  scrFill(std::min(x0, x1), std::min(a, b), std::max(x0, x1), std::max(a, b));
  return 1;
}

int32_t scrReadPixel(int x, int y) { return static_cast<int32_t>(gioGetPixel(x, flip(y))); }

int scrText(const char* text, int n, int x, int y) {
  gioGfxText(text, n, x, flip(y), static_cast<uint32_t>(scr.fill.colour));
  return 1;
}

int scrTextWidth(const char* text, int n) { return fontTextWidth(text, n); }

int scrFontMetrics(int* size, int* height, int* descent) {
  int s = 0, a = 0, d = 0;
  fontMetrics(&s, &a, &d, nullptr);
  if (size) *size = s;
  if (height) *height = a;
  if (descent) *descent = d;
  return 1;
}

// Size and width come in pixels; the font services take tenths of a point.
int scrFontOpen(const char* name, int size, int width, int style) {
  const char* near = name ? fontFamilyNearest(name) : nullptr;
  return gioFontOpen(near ? near : name, fontPixToTenthsY(size), fontPixToTenthsX(width), style);
}

int scrFontRelease(int id) { return fontRelease(id); }
int scrFontSelect(int id) { return fontSelect(id); }
}  // namespace

const GdDriver gioScreenDriver = {
    scrClear,       scrOpen,         scrLine,        scrPoint,        scrPolygon,      scrColours,
    scrGetCaps,     scrGetColourCaps, scrColours,    scrGetDescription, scrgdReset,    scrAuxColour,
    gioClipEnable,  gioClipRect,     scrNothing,     scrFillColour,   scrFillIndex,    scrFillStyle,
    scrFillRef,     scrSpan,         scrLineColour,  scrNothingInt,   scrNothingInt,   scrTransparency,
    gioScreenDeviceClose, scrNothing, scrFillRect,   scrReadPixel,    scrText,         scrTextWidth,
    scrFontMetrics, scrFontOpen,     scrFontRelease, scrFontSelect,
};

int gdSelectScreen(int any) {
  gdCurrent = &gioScreenDriver;
  return any;
}

int gioScreenDeviceInit(int) {
  if (!scr.opened) {
    if (pvwOpening) {
      scr.width = gioGridWidth();
      scr.height = gioGridHeight();
    } else {
      gioCoordAbsolute();
      scr.width = gioAreaWidth();
      scr.height = gioAreaHeight();
    }
    // The physical size follows the window's pixels, which are square: the
    // longer side counts 10000, the other in proportion, so that pictures
    // keep their proportions in a window of any shape.
    const int longer = std::max(1, std::max(scr.width, scr.height));
    const auto side = [longer](int px) { return static_cast<int16_t>(std::max(1L, (10000L * px + longer / 2) / longer)); };
    const int16_t d[GD_DESCRIPTION] = {1, 1, 1, 0, 0, 0, static_cast<int16_t>(scr.width - 1),
                                       static_cast<int16_t>(scr.height - 1), side(scr.width), side(scr.height), 0};
    gdBlockCopy(scr.description, d, GD_DESCRIPTION);
    scr.background = scrRgb(0, 0, 0);
    scr.opened = 1;
  }
  return scrgdReset();
}

void gdScreenFill(int on) {
  // The main window's own size change is no user's resize: its event goes.
  const int had = evCount();
  hostPictureFill(on);
  if (evCount() > had) evDropNewest(EV_MAIN_RESIZED);
  if (!on && gioCurrent && gioCurrent->shadowdc) gioAreaEnsure(gioCurrent);
}

int gioScreenDeviceClose() {
  scr.opened = 0;
  scr.clipOn = 0;
  gioCoordRelative();
  return 1;
}

int gioClipRect(int x0, int y0, int x1, int y1) {
  int top = std::min(flip(y0), flip(y1)), bottom = std::max(flip(y0), flip(y1));
  int left = std::min(x0, x1), right = std::max(x0, x1);
  bool empty = false;
  if (scr.limitsOn) {
    empty = right < scr.limit[0] || left > scr.limit[2] || bottom < scr.limit[1] || top > scr.limit[3];
    left = std::max(left, scr.limit[0]);
    top = std::max(top, scr.limit[1]);
    right = std::min(right, scr.limit[2]);
    bottom = std::min(bottom, scr.limit[3]);
  }
  // An empty clip stays empty: it lets no pixel through.
  if (empty) scr.clip[0] = scr.clip[1] = scr.clip[2] = scr.clip[3] = 0;
  else scr.clip[0] = left, scr.clip[1] = top, scr.clip[2] = right + 1, scr.clip[3] = bottom + 1;
  scr.clipOn = 1;
  gioSetClip(scr.clip);
  return 1;
}

int gioClipEnable(int flag) {
  scr.clipOn = flag == 1;
  gioSetClip(scr.clipOn ? scr.clip : nullptr);
  return 1;
}

int gioClipIsOn() { return scr.opened && scr.clipOn; }

void gioScreenLimits(int x0, int y0, int x1, int y1) {
  int a = flip(y0), b = flip(y1);
  scr.limit[0] = std::min(x0, x1);
  scr.limit[1] = std::min(a, b);
  scr.limit[2] = std::max(x0, x1);
  scr.limit[3] = std::max(a, b);
  scr.limitsOn = 1;
}

void gioScreenLimitsOn(int flag) { scr.limitsOn = flag != 0; }
