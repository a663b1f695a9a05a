// Windows, clipping, the 3-D projection and 3-D text of the graph driver. Box
// points are (y depth, x across, z up); the projection turns them by the
// view's rotation and elevation (integer sine and cosine, 65536 = 1.0), may
// add perspective, and the projected box is fitted into the device window.
// 3-D text is the stroke font's outlines laid point by point into a face of
// the box, read through the text layer's one glyph reader. Axis labels are
// never drawn shorter than GRAF_LABEL_PIXELS on the device, however their
// face is turned.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "graph/draw.h"
#include "graph/helpers.h"
#include "graphics/cgi/cgitext.h"
#include "graphics/cgi/itrig.h"

namespace {
CgiRect cgiOf(const GraphRect& r) { return CgiRect{r.left, r.bottom, r.right, r.top}; }

void windowSizes() {
  GrafDriver& d = D();
  d.devW = d.deviceWindow.right - d.deviceWindow.left;
  d.devH = d.deviceWindow.top - d.deviceWindow.bottom;
  d.roundW = (d.worldWindow.right - d.worldWindow.left) / 2;
  d.roundH = (d.worldWindow.top - d.worldWindow.bottom) / 2;
}
}  // namespace

// ---- windows and clipping

int grafSetDeviceWindow(GraphPoint p0, GraphPoint p1) {
  GrafDriver& d = D();
  d.deviceWindow = GraphRect{p0.y, p0.x, p1.y, p1.x};
  d.coordMode = 0;
  windowSizes();
  return 1;
}

int grafSetWorldWindow(GraphPoint p0, GraphPoint p1) {
  GrafDriver& d = D();
  d.worldWindow = GraphRect{p0.y, p0.x, p1.y, p1.x};
  d.coordMode = 1;
  windowSizes();
  return 1;
}

void grafGetDeviceWindow(GraphRect* out) {
  if (out) *out = D().deviceWindow;
}
void grafGetWorldWindow(GraphRect* out) {
  if (out) *out = D().worldWindow;
}

GrafSavedWindows grafSaveWindows() {
  GrafSavedWindows s;
  grafGetDeviceWindow(&s.device);
  grafGetWorldWindow(&s.world);
  s.mode = grafDrv.coordMode;
  return s;
}

void grafRestoreWindows(const GrafSavedWindows& s) {
  grafSetDeviceWindow(GraphPoint{s.device.bottom, s.device.left}, GraphPoint{s.device.top, s.device.right});
  grafSetWorldWindow(GraphPoint{s.world.bottom, s.world.left}, GraphPoint{s.world.top, s.world.right});
  grafDrv.coordMode = s.mode;
}

int grafClipSet(const GraphRect* r) {
  if (!r) return 0;
  D().clipRect = *r;
  CgiRect c = cgiOf(*r);
  return cgiLive.cgiClipRect(&c) ? 1 : 0;
}

int grafClipPush() {
  GrafDriver& d = D();
  if (d.clipDepth >= GRAF_CLIP_DEPTH) return 0;
  d.clipStack[d.clipDepth++] = d.clipRect;
  return 1;
}

int grafClipPop() {
  GrafDriver& d = D();
  if (d.clipDepth <= 0) return 0;
  d.clipRect = d.clipStack[--d.clipDepth];
  CgiRect c = cgiOf(d.clipRect);
  return cgiLive.cgiClipRect(&c) ? 1 : 0;
}

// ---- projection

int grafView3DBegin() { return 1; }

GrafPoint3D grafProject3D(const GrafPoint3D* p) {
  const GrafDriver& d = D();
  int64_t x = p->x, y = p->y, z = p->z;
  int64_t sx = (x * d.a1 + y * d.a2) / 65536 - d.offsetX;
  int64_t sy = (x * d.b1 + y * d.b2 + z * d.b3) / 65536 - d.offsetY;
  int64_t depth = (x * d.c1 + y * d.c2 + z * d.c3) / 65536;
  if (d.perspective) {
    int64_t e = d.eyeDepth;
    if (depth == e) {
      sx = (e > 0) == (sx > 0) ? 32767 : -32767;
      sy = (e > 0) == (sy > 0) ? 32767 : -32767;
    } else {
      sx = sx * e / (e - depth);
      sy = sy * e / (e - depth);
    }
  }
  return GrafPoint3D{s16(sy), s16(sx), s16(depth)};
}

namespace {
struct Bounds {
  int32_t minX, maxX, minY, maxY, minD, maxD;
};
Bounds cornerBounds(const GrafPoint3D* n, const GrafPoint3D* f) {
  Bounds b{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
  for (int i = 0; i < 8; ++i) {
    GrafPoint3D c{(i & 1 ? f : n)->y, (i & 2 ? f : n)->x, (i & 4 ? f : n)->z};
    GrafPoint3D q = grafProject3D(&c);
    b.minX = std::min<int32_t>(b.minX, q.x), b.maxX = std::max<int32_t>(b.maxX, q.x);
    b.minY = std::min<int32_t>(b.minY, q.y), b.maxY = std::max<int32_t>(b.maxY, q.y);
    b.minD = std::min<int32_t>(b.minD, q.z), b.maxD = std::max<int32_t>(b.maxD, q.z);
  }
  return b;
}
}  // namespace

int grafView3D(const GrafPoint3D* nearCorner, const GrafPoint3D* farCorner, const GrafView* view, int keepAspect) {
  if (!nearCorner || !farCorner || !view) return 0;
  GrafDriver& d = D();
  double cR = itrigCos(10 * view->rotation), sR = itrigSin(10 * view->rotation);
  double cE = itrigCos(10 * view->elevation + 2700), sE = itrigSin(10 * view->elevation + 2700);
  d.a1 = static_cast<int32_t>(cR);
  d.a2 = static_cast<int32_t>(-sR);
  d.b1 = static_cast<int32_t>(sR * cE / 65536.0);
  d.b2 = static_cast<int32_t>(cR * cE / 65536.0);
  d.b3 = static_cast<int32_t>(-sE);
  d.c1 = static_cast<int32_t>(sR * sE / 65536.0);
  d.c2 = static_cast<int32_t>(cR * sE / 65536.0);
  d.c3 = static_cast<int32_t>(cE);
  d.perspective = 0;
  d.offsetX = d.offsetY = 0;
  Bounds b = cornerBounds(nearCorner, farCorner);
  if (view->viewDistance <= 1000 && b.maxD > b.minD) {
    d.offsetX = b.minX + (b.maxX - b.minX) * view->viewVanishX / 100;
    d.offsetY = b.minY + (b.maxY - b.minY) * view->viewVanishY / 100;
    d.eyeDepth = b.maxD + (b.maxD - b.minD) * view->viewDistance / 100;
    d.perspective = 1;
    b = cornerBounds(nearCorner, farCorner);
  }
  int64_t left = b.minX, right = b.maxX, bottom = b.minY, top = b.maxY;
  int64_t W = right - left, H = top - bottom;
  int64_t DW = d.deviceWindow.right - d.deviceWindow.left, DH = d.deviceWindow.top - d.deviceWindow.bottom;
  if (keepAspect && DW > 0 && DH > 0) {
    if (static_cast<double>(W) * DH < static_cast<double>(H) * DW) {
      int64_t W2 = static_cast<int64_t>(static_cast<double>(H) * DW / DH + 0.5);
      left -= (W2 - W) / 2;
      right = left + W2;
    } else {
      int64_t H2 = static_cast<int64_t>(static_cast<double>(W) * DH / DW + 0.5);
      bottom -= (H2 - H) / 2;
      top = bottom + H2;
    }
  }
  d.worldWindow = GraphRect{s16(bottom), s16(left), s16(top), s16(right)};
  windowSizes();
  d.coordMode = 2;
  int64_t ww = d.worldWindow.right - d.worldWindow.left;
  d.text3DScale = DW > 0 ? static_cast<int32_t>(1440.0 * static_cast<double>(ww) / static_cast<double>(DW) + 0.5) : 0;
  return 1;
}

CgiPoint grafWorldToDevice(int32_t x, int32_t y) {
  const GrafDriver& d = D();
  int64_t W = d.worldWindow.right - d.worldWindow.left, H = d.worldWindow.top - d.worldWindow.bottom;
  int64_t dx = W ? ((x - d.worldWindow.left) * static_cast<int64_t>(d.devW) + W / 2) / W : 0;
  int64_t dy = H ? ((y - d.worldWindow.bottom) * static_cast<int64_t>(d.devH) + H / 2) / H : 0;
  return CgiPoint{static_cast<int32_t>(dx + d.deviceWindow.left), static_cast<int32_t>(dy + d.deviceWindow.bottom)};
}

int grafMoveTo3D(const GrafPoint3D* p) {
  GrafPoint3D q = grafProject3D(p);
  return grafMoveTo(GraphPoint{q.y, q.x});
}

int grafLineTo3D(const GrafPoint3D* p) {
  GrafPoint3D q = grafProject3D(p);
  return grafLineTo(GraphPoint{q.y, q.x});
}

// ---- 3-D text

void grafText3DLabelPlane(int advanceAxis, int upAxis) {
  const bool valid = advanceAxis >= 0 && advanceAxis < 3 && upAxis >= 0 && upAxis < 3;
  D().text3DLabelPlane = valid ? 1 + advanceAxis * 3 + upAxis : 0;
}

namespace {
// The least point size of a label in the current label plane, from the
// projection and the device: a text of size s has its caps s / 12 of the
// 12-point font's height tall on the device before it is turned into the
// plane (the box's fit cancels out), and the plane keeps of that the rise
// of its up direction and half the rise of its advance direction. 0 when
// nothing needs raising (no plane, no session, a device of fine pixels).
int leastLabelSize(int fontHeight) {
  const GrafDriver& d = D();
  if (!d.text3DLabelPlane || !cgiCurrent || fontHeight <= 0) return 0;
  const int advance = (d.text3DLabelPlane - 1) / 3, up = (d.text3DLabelPlane - 1) % 3;
  auto rise = [&d](int axis) { return std::abs(static_cast<double>(axis == 0 ? d.b1 : axis == 1 ? d.b2 : d.b3)) / 65536.0; };
  const double pixelsPerUnit = static_cast<double>(cgiLengthToDeviceY(1 << 20)) / (1 << 20);
  const double perPoint = fontHeight / 12.0 * (rise(up) + 0.5 * rise(advance)) * pixelsPerUnit;
  if (!(perPoint > 0)) return 0;
  return static_cast<int>(std::min(std::ceil(static_cast<double>(GRAF_LABEL_PIXELS) / perPoint), 200.0));
}
}  // namespace

int grafTextStyle3D(const GrafTextStyle* style) {
  GrafDriver& d = D();
  GrafTextStyle s = style ? *style : GrafTextStyle{0, 0, 0, 1, 12, 1};
  int size = s.size;
  s.size = 12;
  int ok = grafSetTextStyle(&s);
  if (ok) {
    d.text3DHeight = grafFontHeight();
    d.text3DDescent = grafFontDescent();
    d.text3DLeading = grafFontLineHeight() - d.text3DHeight - d.text3DDescent;
    size = std::max(size, leastLabelSize(d.text3DHeight));
  }
  d.text3DSize = size * d.text3DScale;
  return ok;
}

int grafTextWidth3D(const uint8_t* text) {
  if (!text || !text[0]) return 0;
  return static_cast<int>((static_cast<int64_t>(grafTextWidth(text)) * D().text3DSize + 8640) / 17280);
}

namespace {
// The plane of the text being drawn and its scale.
struct Plane3D {
  GrafPoint3D origin;
  int advance, up;
  int64_t textW, textH, stringW, fontH;
  bool slant;
};

// A point in doubled font units, relative to the text's start, laid into the
// plane, projected and mapped to the device.
CgiPoint planePoint(const Plane3D& p, int64_t fx, int64_t fy) {
  int64_t u = p.stringW ? fx * p.textW / p.stringW : 0;
  int64_t v = p.fontH ? fy * p.textH / p.fontH : 0;
  if (p.slant) {
    u += v * 15855 / 65536;
    v = v * 63589 / 65536;
  }
  int64_t x = p.origin.x, y = p.origin.y, z = p.origin.z;
  if (p.advance == 0) x += u;
  else if (p.advance == 1) y -= u;
  else z += u;
  if (p.up == 0) x += p.advance == 2 ? -v : v;
  else if (p.up == 1) y += v;
  else z += v;
  GrafPoint3D w{s16(y), s16(x), s16(z)};
  GrafPoint3D q = grafProject3D(&w);
  return grafWorldToDevice(q.x, q.y);
}

const Plane3D* gPlane;

CgiPoint placeGlyph3D(int x, int y, void* ctx) {
  const Plane3D& p = *static_cast<const Plane3D*>(ctx);
  const CgiTextRun& r = cgiTextRunState;
  int64_t f = r.script ? 1 : 2;
  return planePoint(p, x * f + r.penX, y * f + r.penY);
}

// The underline (or other bar) an escape ends: four corners in the plane.
void bar3D(int level, int weight) {
  if (!gPlane || !cgiLive.cgiOutlineDraw) return;
  const CgiTextRun& r = cgiTextRunState;
  int64_t f = r.script ? 1 : 2;
  int64_t y0 = level * f + r.penY, y1 = y0 + weight * f;
  CgiPoint q[4] = {planePoint(*gPlane, r.decorationStart, y0), planePoint(*gPlane, r.penX, y0),
                   planePoint(*gPlane, r.penX, y1), planePoint(*gPlane, r.decorationStart, y1)};
  cgiLive.cgiOutlineDraw(4, q);
}
}  // namespace

int grafText3D(const GrafPoint3D* origin, int advanceAxis, int upAxis, int flags, const uint8_t* text) {
  if (!text || !text[0]) return 1;
  GrafDriver& d = D();
  if (!origin || !d.fontSelected) return 0;
  if (!cgiLive.cgiTextAttributes(0, 0)) return 0;
  Plane3D plane{*origin, advanceAxis, upAxis, grafTextWidth3D(text),
                (static_cast<int64_t>(d.text3DHeight) * d.text3DSize + 8640) / 17280,
                cgiLive.cgiTextRun(text, CGI_MEASURE), 2 * (cgiFontMetric(2) - cgiFontMetric(4)),
                cgiTextState.slantAngle != 0};
  CgiTextRun& r = cgiTextRunState;
  int x = flags & GRAF_TEXT_RIGHT ? -static_cast<int>(plane.stringW)
        : flags & GRAF_TEXT_CENTRE ? -static_cast<int>(plane.stringW / 2) : 0;
  int y = flags & GRAF_TEXT_CAP ? -2 * cgiFontMetric(2) : flags & GRAF_TEXT_HALF ? -2 * cgiFontMetric(3)
                                                                                 : -2 * cgiFontMetric(4);
  r.penX = x;
  r.baseline = y;
  r.penY = static_cast<int16_t>(y);
  r.prev = nullptr;
  r.script = 0;
  r.decoration = 0;
  r.decorationStart = x;
  r.ok = 1;
  gPlane = &plane;
  int ok = 1;
  const uint8_t* last = nullptr;
  int n = text[0];
  for (int i = 1; i <= n && ok; ++i) {
    int code = text[i];
    if (code == CGI_ESC) {
      if (cgiLive.cgiTextEscape) i = cgiLive.cgiTextEscape(text, i, CGI_DRAW, bar3D) - 1;
      continue;
    }
    const uint8_t* rec = cgiFontGlyph(code);
    if (!rec) continue;
    int f = r.script ? 1 : 2;
    if (r.prev) r.penX += ((cgiLive.cgiKernAdjust ? cgiLive.cgiKernAdjust(code) : 0) + static_cast<int8_t>(rec[0])) * f;
    r.prev = rec;
    ok = cgiGlyphPoints(rec, placeGlyph3D, &plane);
    r.penX += ((static_cast<int8_t>(rec[2]) + rec[1]) & 0xFF) * f;
    last = rec;
  }
  if (last) r.penX -= static_cast<int8_t>(last[2]) * (r.script ? 1 : 2);
  if (ok && r.decoration && cgiLive.cgiTextEscape) {
    static const uint8_t end[4] = {3, CGI_ESC, CGI_ESC_DECORATION, 0};
    cgiLive.cgiTextEscape(end, 1, CGI_DRAW, bar3D);
  }
  gPlane = nullptr;
  int closed = cgiLive.cgiTextAttributes(1, 0) ? 1 : 0;
  return ok && closed;
}
