// The drawing sub-commands of the graphics statement: the polygon point list
// and the figures (line, rectangle, polygon, ellipse, arc, pie, text, placed
// CGM and BMP pictures, point). Each figure sends the attributes it needs,
// draws through the CGI layer and marks the character cells under it for
// repaint; a refused figure draws nothing and marks nothing.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/file.h"
#include "core/linereader.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/sys.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/cgm/cgm.h"
#include "graphics/statements/gfx.h"
#include "graphics/statements/gfxlocal.h"
#include "lang/commands/cmd.h"
#include "platform/cells.h"
#include "supervisor/keys/msgshow.h"

// Turns encoded drawing sub-commands into CGI calls. The two command readers take a code byte and
// its parameters from cmdCursor and call the figure functions, which check for an open output,
// flip user y into VDC y, send attributes, draw, and pass the touched area to gfxMarkCells in user
// coordinates. Points gather in one shared list, which a polygon reads without emptying, so it can
// be drawn again. Placed pictures change the VDC extent and put the window back afterwards; a
// bitmap goes the same way through a temporary metafile.
void (*gfxMarkCells)(int x0, int y0, int x1, int y1) = gioInvalidateCells;

namespace {
// The point list: VDC points, stored with the window in force when added,
// and their bounding box in user coordinates.
std::vector<CgiPoint> gfxPoints;
// False until a point is added and again after a clear; it tells an absent list from one that is
// merely too short.
bool gfxPointsMade;
int32_t gfxPointsBox[4];

bool gfxNeedOutput() {
  if (gfxOut.state != GFX_NONE) return true;
  msgError(GFX_MSG_NO_OUTPUT);
  return false;
}

bool gfxBoxOk(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x1 <= x2 && y1 <= y2) return true;
  msgError(GFX_MSG_RECT);
  return false;
}

// Centre and radii of the VDC box of a user box; 1 when both radii are set.
int gfxBoxEllipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CgiPoint* centre, int32_t* rx, int32_t* ry) {
  const int32_t X1 = x1, X2 = x2, Y1 = gfxFlipY(y2), Y2 = gfxFlipY(y1);
  // The sum is formed in 64 bits because two large coordinates could overflow int32_t. Halving
  // drops the remainder: x from 10 to 21 gives centre 15 and radius 5.
  centre->x = static_cast<int32_t>((static_cast<int64_t>(X1) + X2) / 2);
  centre->y = static_cast<int32_t>((static_cast<int64_t>(Y1) + Y2) / 2);
  *rx = static_cast<int32_t>((static_cast<int64_t>(X2) - X1) / 2);
  *ry = static_cast<int32_t>((static_cast<int64_t>(Y2) - Y1) / 2);
  return *rx != 0 && *ry != 0;
}

// The VDC extent that puts the picture's extent S on the VDC box while the
// whole device shows that extent. The drawing session maps an extent's two
// ends onto the device's first and last pixel centres, so the extent is taken
// from the device pixels of the box: the picture's outer edges fall on the
// box's outer pixel edges, and a bitmap placed at its own size covers exactly
// its pixels.
CgiRect gfxPictureExtent(const CgiRect& S, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  const double wx1 = gfxOut.window[0], wy1 = gfxOut.window[1];
  const double ww = static_cast<double>(gfxOut.window[2]) - wx1 + 1;
  const double wh = static_cast<double>(gfxOut.window[3]) - wy1 + 1;
  const double pw = static_cast<double>(S.x1) - S.x0 + 1, ph = static_cast<double>(S.y1) - S.y0 + 1;
  const CgiState* c = cgiCurrent;
  if (c && c->cs_dev_w > 0 && c->cs_dev_h > 0) {
    const CgiPoint p1{X1, Y1}, p2{X2, Y2};
    GdPoint a{}, b{};
    cgiToDevice(&p1, &a);
    cgiToDevice(&p2, &b);
    const double dw = static_cast<double>(c->cs_viewport.x1) - c->cs_viewport.x0;
    const double dh = static_cast<double>(c->cs_viewport.y1) - c->cs_viewport.y0;
    // Device pixels per picture unit: box pixels 50 to 249 for a picture of 0 to 99 give 200 / 100
    // = 2.
    const double kx = (static_cast<double>(b.x) - a.x + 1) / pw, ky = (static_cast<double>(b.y) - a.y + 1) / ph;
    if (kx > 0 && ky > 0 && dw > 0 && dh > 0) {
      // Works back from the picture's edge to the viewport's first pixel centre: with kx 2,
      // viewport start 0 and box start 50, -0.5 - 49.5 / 2 = -25.25. A dw of 639 puts the other
      // end at 294.25, and near rounds the two to -25 and 294.
      const double ex0 = S.x0 - 0.5 - (a.x - c->cs_viewport.x0 - 0.5) / kx;
      const double ey0 = S.y0 - 0.5 - (a.y - c->cs_viewport.y0 - 0.5) / ky;
      auto near = [](double v) { return static_cast<int32_t>(std::floor(v + 0.5)); };
      return CgiRect{near(ex0), near(ey0), near(ex0 + dw / kx), near(ey0 + dh / ky)};
    }
  }
  // No device mapping: the box's share of the window in VDC units.
  const double bw = static_cast<double>(X2) - X1 + 1, bh = static_cast<double>(Y2) - Y1 + 1;
  // Scales the picture by window over box: 100 units in a box of 200 within a window of 1000 need
  // an extent of 500. A box starting 100 into the window gives ox 50, so the extent runs from -50
  // to 449.
  const int64_t EW = static_cast<int64_t>(pw * ww / bw + 0.5);
  const int64_t ox = static_cast<int64_t>(EW * (X1 - wx1) / ww + 0.5);
  const int64_t EH = static_cast<int64_t>(ph * wh / bh + 0.5);
  const int64_t oy = static_cast<int64_t>(EH * (Y1 - wy1) / wh + 0.5);
  return CgiRect{static_cast<int32_t>(S.x0 - ox), static_cast<int32_t>(S.y0 - oy),
                 static_cast<int32_t>(S.x0 - ox + EW - 1), static_cast<int32_t>(S.y0 - oy + EH - 1)};
}
}  // namespace

void gfxPointsClear() {
  gfxPoints.clear();
  gfxPoints.shrink_to_fit();
  gfxPointsMade = false;
}

int gfxPointAdd(int32_t x, int32_t y) {
  try {
    gfxPoints.push_back(CgiPoint{x, gfxFlipY(y)});
  } catch (...) {
    // Running out of memory drops the whole list, not just the new point; a later add starts
    // afresh.
    gfxPointsClear();
    memFail();
    return 0;
  }
  // The first point sets both corners and later ones only widen the box: (5,9) and (2,12) give 2,
  // 9, 5, 12. The unflipped y is used because gfxMarkCells takes user coordinates.
  if (!gfxPointsMade || gfxPoints.size() == 1) {
    gfxPointsBox[0] = gfxPointsBox[2] = x;
    gfxPointsBox[1] = gfxPointsBox[3] = y;
  } else {
    if (x < gfxPointsBox[0]) gfxPointsBox[0] = x;
    if (x > gfxPointsBox[2]) gfxPointsBox[2] = x;
    if (y < gfxPointsBox[1]) gfxPointsBox[1] = y;
    if (y > gfxPointsBox[3]) gfxPointsBox[3] = y;
  }
  gfxPointsMade = true;
  return 1;
}

int gfxPointCount() { return static_cast<int>(gfxPoints.size()); }

int gfxLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!gfxNeedOutput()) return 0;
  gfxSendLine();
  const CgiPoint pts[2] = {{x1, gfxFlipY(y1)}, {x2, gfxFlipY(y2)}};
  cgiLive.cgiDrawPolyline(2, pts);
  const int32_t h = gfxOut.lineWidth / 2;
  gfxMarkCells(x1 - h, y1 - h, x2 + h, y2 + gfxOut.lineWidth);
  return 1;
}

// Draws a line one unit long, so a point takes the line attributes and returns gfxLine's result.
int gfxPoint(int32_t x, int32_t y) { return gfxLine(x, y, x + 1, y); }

int gfxRectangle(int filled, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!gfxNeedOutput() || !gfxBoxOk(x1, y1, x2, y2)) return 0;
  gfxSendArea(filled);
  const CgiRect r{x1, gfxFlipY(y2), x2, gfxFlipY(y1)};
  cgiLive.cgiRectangle(&r);
  // The outline has a width of its own, so the marked area grows: width 5 adds 2 units left, right
  // and before y1, and 5 after y2.
  const int32_t h = gfxOut.lineWidth / 2;
  gfxMarkCells(x1 - h, y1 - h, x2 + h, y2 + gfxOut.lineWidth);
  return 1;
}

int gfxPolygon(int filled) {
  if (!gfxNeedOutput()) return 0;
  if (gfxPoints.size() < 3) return msgError(GFX_MSG_POLYGON), 0;
  gfxSendArea(filled);
  cgiLive.cgiPolygon(static_cast<int>(gfxPoints.size()), gfxPoints.data());
  gfxMarkCells(gfxPointsBox[0], gfxPointsBox[1], gfxPointsBox[2], gfxPointsBox[3]);
  return 1;
}

int gfxEllipse(int filled, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!gfxNeedOutput() || !gfxBoxOk(x1, y1, x2, y2)) return 0;
  gfxSendArea(filled);
  CgiPoint c;
  int32_t rx, ry;
  // A box too thin for two radii draws nothing, yet the call still marks its cells and returns 1.
  if (gfxBoxEllipse(x1, y1, x2, y2, &c, &rx, &ry)) {
    const CgiPoint a{rx, 0}, b{0, ry};  // the two half-axes as vectors from the centre
    cgiLive.cgiEllipse(&c, &a, &b);
  }
  gfxMarkCells(x1, y1, x2, y2);
  return 1;
}

int gfxArc(int pie, int filled, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int start, int sweep) {
  if (!gfxNeedOutput() || !gfxBoxOk(x1, y1, x2, y2)) return 0;
  if (pie)
    gfxSendArea(filled);
  else
    gfxSendLine();
  CgiPoint c;
  int32_t rx, ry;
  if (gfxBoxEllipse(x1, y1, x2, y2, &c, &rx, &ry)) {
    const CgiPoint radii{rx, ry};
    cgiLive.cgiArcAngles(&c, &radii, start, sweep, 0, pie ? 0 : 2);
  }
  gfxMarkCells(x1, y1, x2, y2);
  return 1;
}

int gfxText(int32_t x, int32_t y, const char* text) {
  if (!gfxNeedOutput()) return 0;
  gfxSendText();
  // Counted form: a length byte, then the characters without a terminator, cut to GFX_TEXT_MAX.
  // The buffer is static, so each call overwrites the text of the one before.
  static uint8_t counted[GFX_TEXT_MAX + 1];
  size_t n = std::strlen(text);
  if (n > GFX_TEXT_MAX) n = GFX_TEXT_MAX;
  counted[0] = static_cast<uint8_t>(n);
  std::memcpy(counted + 1, text, n);
  CgiPoint at{x, gfxFlipY(y)};
  CgiPoint extent{0, 0};
  cgiLive.cgiText(&at, &extent, 0, counted);
  const int h = cgiLive.cgiFontHeightNow ? cgiLive.cgiFontHeightNow() : 0;
  const int d = cgiLive.cgiFontDescent ? cgiLive.cgiFontDescent() : 0;
  // at was passed by address, and its x after the call serves as the right edge.
  gfxMarkCells(x, y - h, at.x, y + d);
  return 1;
}

int gfxPlaceCgm(const char* name, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!gfxNeedOutput() || !gfxBoxOk(x1, y1, x2, y2)) return 0;
  BfReader reader{};
  if (!cgiLive.cgmOpen(&reader, name)) {
    gfxShowNamed(CGM_MSG_OPEN, name);
    return 0;
  }
  CgiRect s{0, 0, 32767, 32767};
  ColourRec background{};
  // The first pass only scans for the extent, which must be known before the second pass can be
  // scaled to the box.
  int ok = cgiLive.cgmPlay(&reader, CGM_SCAN, &s, &background);
  if (!ok) {
    gfxShowNamed(CGM_MSG_READ, name);
  } else {
    CgiRect extent = gfxPictureExtent(s, x1, gfxFlipY(y2), x2, gfxFlipY(y1));
    // The extent goes first because the clip rectangle after it is given in the picture's own
    // coordinates.
    cgiLive.cgiVdcExtent(&extent, 0, 0);
    CgiRect clip = s;
    cgiLive.cgiClipRect(&clip);
    cgiLive.cgmPlay(&reader, CGM_PLAY, nullptr, nullptr);
  }
  // Success and failure both come through here, so the reader is closed and the output's window
  // restored in either case.
  cgiLive.cgmClose(&reader);
  CgiRect w{gfxOut.window[0], gfxOut.window[1], gfxOut.window[2], gfxOut.window[3]};
  cgiLive.cgiVdcExtent(&w, 0, 0);
  // The metafile may have set attributes of its own; forgetting the sent ones makes later figures
  // send theirs again.
  gfxForgetSent();
  gfxMarkCells(x1, y1, x2, y2);
  return ok;
}

int gfxPlaceBmp(const char* name, int32_t x, int32_t y, int sized, int32_t x2, int32_t y2) {
  if (!gfxNeedOutput()) return 0;
  if (sized && !gfxBoxOk(x, y, x2, y2)) return 0;
  char temp[FILE_PATH_MAX];
  int size[2] = {0, 0};
  if (!gfxBmpToTempCgm(name, temp, sizeof temp, size)) return 0;
  // Both corners are inclusive: x 10 and a width of 100 end at 109.
  if (!sized) x2 = x + size[0] - 1, y2 = y + size[1] - 1;
  int ok = gfxPlaceCgm(temp, x, y, x2, y2);
  sysRemove(temp);
  return ok;
}

void gfxPointsCommand() {
  int code = *cmdCursor++;
  switch (code) {
    case 0: gfxPointsClear(); return;
    case 1: {
      // Read in separate statements because C++ leaves the evaluation order of call arguments
      // open, and x must be read before y.
      int32_t x = gfxTrunc(prmNumber());
      int32_t y = gfxTrunc(prmNumber());
      gfxPointAdd(x, y);
      return;
    }
    case 2:
      if (!gfxPointsMade)
        msgError(GFX_MSG_NO_POINTS);
      else if (gfxPoints.size() < 3)
        msgError(GFX_MSG_POLYGON);
      return;
    default: msgError(GFX_MSG_CODE);
  }
}

void gfxFigureCommand(int filled) {
  int code = *cmdCursor++;
  int32_t v[4] = {};
  auto four = [&] {
    for (int32_t& c : v) c = gfxTrunc(prmNumber());
  };
  switch (code) {
    case 0: four(); gfxLine(v[0], v[1], v[2], v[3]); return;
    case 1: four(); gfxRectangle(filled, v[0], v[1], v[2], v[3]); return;
    case 2: gfxPolygon(filled); return;
    case 3: four(); gfxEllipse(filled, v[0], v[1], v[2], v[3]); return;
    case 4:
    case 5: {
      four();
      // The cast takes the value as signed 16-bit, so 65446 becomes -90.
      int start = static_cast<int16_t>(prmInt());
      int sweep = static_cast<int16_t>(prmInt());
      gfxArc(code == 5, filled, v[0], v[1], v[2], v[3], start, sweep);
      return;
    }
    case 6: {
      int32_t x = gfxTrunc(prmNumber());
      int32_t y = gfxTrunc(prmNumber());
      gfxText(x, y, prmText());
      return;
    }
    case 7: {
      FileRec f{};
      int named = prmFileName("", &f);
      // The coordinates are read even when the name failed, so the cursor still passes the whole
      // sub-command.
      four();
      if (!named) {
        msgError(GFX_MSG_NAME);
        return;
      }
      gfxPlaceCgm(f.path, v[0], v[1], v[2], v[3]);
      return;
    }
    case 8: {
      int32_t x = gfxTrunc(prmNumber());
      int32_t y = gfxTrunc(prmNumber());
      if (gfxNeedOutput()) gfxPoint(x, y);
      return;
    }
    case 9: {
      FileRec f{};
      int named = prmFileName("", &f);
      v[0] = gfxTrunc(prmNumber());
      v[1] = gfxTrunc(prmNumber());
      int sized = *cmdCursor++;
      if (sized) v[2] = gfxTrunc(prmNumber()), v[3] = gfxTrunc(prmNumber());
      if (!named) {
        msgError(GFX_MSG_NAME);
        return;
      }
      gfxPlaceBmp(f.path, v[0], v[1], sized, v[2], v[3]);
      return;
    }
    default: msgError(GFX_MSG_CODE);
  }
}
