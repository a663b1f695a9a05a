// Mapping of the picture's coordinates (VDC) onto the device: the extent, its
// quarter turns and aspect keeping, the viewport and the clip limit, point and
// length conversions, and the clip rectangle with its image on the device.
// An extent or viewport of zero width or height is refused (nothing would map:
// the clip becomes empty), and device coordinates saturate at +-32767 rather
// than wrapping, so no point ever turns into the break mark.
#include <algorithm>
#include <cmath>

#include "graphics/cgi/cgidraw.h"

namespace {
constexpr int DEV_MAX = 32767;

bool cgiMapValid(const CgiState* s) { return s->cs_vdc_w > 0 && s->cs_vdc_h > 0 && s->cs_dev_w > 0 && s->cs_dev_h > 0; }

int16_t cgiSaturate(double v) {
  if (!(v > -DEV_MAX)) return -DEV_MAX;  // also NaN
  if (v > DEV_MAX) return DEV_MAX;
  return static_cast<int16_t>(v);
}

// Turns (x, y) by the session's quarter turns about the given extent.
void cgiRotate64(const CgiState* s, int64_t& x, int64_t& y) {
  int64_t X1 = s->cs_vdc_given.x1, Y1 = s->cs_vdc_given.y1, ox = x, oy = y;
  switch (s->cs_rotation) {
    case 1: x = Y1 - oy, y = ox; break;
    case 2: x = X1 - ox, y = Y1 - oy; break;
    case 3: x = oy, y = X1 - ox; break;
    default: break;
  }
}

// One axis of the mapping: (d x dev + half, or - half when negative) / vdc,
// truncated, plus the viewport's origin; all in doubles.
double cgiMapAxis(int64_t d, int32_t dev, int32_t half, int32_t vdc, int32_t origin) {
  if (dev == vdc) return static_cast<double>(d + origin);  // one unit a device unit: the rounding adds nothing
  double q = static_cast<double>(d) * dev;
  q += q < 0 ? -half : half;
  return std::trunc(q / vdc) + origin;
}

// A length along one device axis: an odd quarter turn swaps the axes. To the
// device: (a x dev + half, or - half when a < 0) / vdc; back: (a x vdc - half,
// or + half when a < 0) / dev, so the result is the length of a - 1/2 unit.
int32_t cgiLength(int32_t a, bool horizontal, bool toDevice) {
  const CgiState* s = cgiCurrent;
  if (!s) return 0;
  bool widths = horizontal != ((s->cs_rotation & 1) != 0);
  int64_t vdc = widths ? s->cs_vdc_w : s->cs_vdc_h, dev = widths ? s->cs_dev_w : s->cs_dev_h;
  int64_t half = widths ? s->cs_vdc_half_w : s->cs_vdc_half_h;
  int64_t mul = toDevice ? dev : vdc, div = toDevice ? vdc : dev;
  if (toDevice == (a < 0)) half = -half;
  if (div == 0) return 0;
  return cgiClamp32((static_cast<int64_t>(a) * mul + half) / div);
}

void cgiClipEmpty(CgiState* s) {
  s->cs_dclip[0] = s->cs_dclip[1] = 0;
  s->cs_dclip[2] = s->cs_dclip[3] = -1;
  s->cs_clip_empty = 1;
}
}  // namespace

CgiRect* cgiRectNormalize(CgiRect* r) {
  if (!r) return nullptr;
  if (r->x0 > r->x1) std::swap(r->x0, r->x1);
  if (r->y0 > r->y1) std::swap(r->y0, r->y1);
  return r;
}

void cgiRotatePoint(CgiPoint* p) {
  const CgiState* s = cgiCurrent;
  if (!s || !p) return;
  int64_t x = p->x, y = p->y;
  cgiRotate64(s, x, y);
  p->x = cgiClamp32(x);
  p->y = cgiClamp32(y);
}

void cgiToDevice(const CgiPoint* p, GdPoint* out) {
  const CgiState* s = cgiCurrent;
  if (!s || !p || !out) return;
  int64_t x = p->x, y = p->y;
  if (s->cs_rotation) cgiRotate64(s, x, y);
  if (!cgiMapValid(s)) {
    *out = GdPoint{cgiSaturate(s->cs_viewport.x0), cgiSaturate(s->cs_viewport.y0)};
    return;
  }
  out->x = cgiSaturate(cgiMapAxis(x - s->cs_vdc.x0, s->cs_dev_w, s->cs_vdc_half_w, s->cs_vdc_w, s->cs_viewport.x0));
  out->y = cgiSaturate(cgiMapAxis(y - s->cs_vdc.y0, s->cs_dev_h, s->cs_vdc_half_h, s->cs_vdc_h, s->cs_viewport.y0));
}

int cgiToDeviceExact(const CgiPoint* p, double* x, double* y) {
  const CgiState* s = cgiCurrent;
  if (!s || !p || !x || !y || !cgiMapValid(s)) return 0;
  int64_t vx = p->x, vy = p->y;
  if (s->cs_rotation) cgiRotate64(s, vx, vy);
  *x = static_cast<double>(vx - s->cs_vdc.x0) * s->cs_dev_w / s->cs_vdc_w + s->cs_viewport.x0;
  *y = static_cast<double>(vy - s->cs_vdc.y0) * s->cs_dev_h / s->cs_vdc_h + s->cs_viewport.y0;
  return std::abs(*x) <= DEV_MAX && std::abs(*y) <= DEV_MAX;
}

void cgiLowerCorner(const CgiPoint* p, GdPoint* out) {
  cgiToDevice(p, out);
  if (!p || p->y == INT32_MIN) return;
  CgiPoint below{p->x, p->y - 1};
  GdPoint b{};
  cgiToDevice(&below, &b);
  if (b.y < out->y) out->y = static_cast<int16_t>(b.y + 1);
}

void cgiUpperCorner(const CgiPoint* p, GdPoint* out) {
  cgiToDevice(p, out);
  if (!p || p->x == INT32_MAX) return;
  CgiPoint right{p->x + 1, p->y};
  GdPoint r{};
  cgiToDevice(&right, &r);
  if (r.x > out->x) out->x = static_cast<int16_t>(r.x - 1);
}

int32_t cgiLengthToDeviceX(int32_t a) { return cgiLength(a, true, true); }
int32_t cgiLengthToDeviceY(int32_t a) { return cgiLength(a, false, true); }
int32_t cgiLengthToVdcX(int32_t a) { return cgiLength(a, true, false); }
int32_t cgiLengthToVdcY(int32_t a) { return cgiLength(a, false, false); }

int32_t cgiGcd(int32_t a, int32_t b) {
  if (b == 0) return a ? a : 1;
  while (a % b != 0) {
    int32_t r = a % b;
    a = b;
    b = r;
  }
  return b;
}

int cgiDeviceViewport(CgiRect* r) {
  CgiState* s = cgiCurrent;
  if (!s || !r) return 0;
  cgiRectNormalize(r);
  s->cs_viewport = s->cs_limit = *r;
  return 1;
}

int cgiDeviceLimit(CgiRect* r) {
  CgiState* s = cgiCurrent;
  if (!s || !r) return 0;
  cgiRectNormalize(r);
  s->cs_limit = *r;
  return 1;
}

int cgiVdcExtent(CgiRect* e, int keepAspect, int turns) {
  CgiState* s = cgiCurrent;
  if (!s || !e) return 0;
  cgiRectNormalize(e);
  s->cs_vdc_given = s->cs_vdc = *e;
  turns = ((turns % 4) + 4) % 4;
  if (gdCurrent->gd_set_rotation) gdCurrent->gd_set_rotation(turns);
  s->cs_rotation = static_cast<uint16_t>(turns);
  CgiRect& v = s->cs_vdc;
  if (turns) {
    int64_t x0 = v.x0, y0 = v.y0, x1 = v.x1, y1 = v.y1;
    cgiRotate64(s, x0, y0);
    cgiRotate64(s, x1, y1);
    v = CgiRect{cgiClamp32(x0), cgiClamp32(y0), cgiClamp32(x1), cgiClamp32(y1)};
    cgiRectNormalize(&v);
  }
  CgiRect dev;
  CgiPoint size;
  if (keepAspect && cgiLive.cgiDeviceExtent && cgiLive.cgiDeviceExtent(&dev, &size)) {
    // The physical size of the viewport; the extent grows along one axis so
    // the picture keeps its proportions and stays centred.
    cgiRectNormalize(&dev);
    const CgiRect& vp = s->cs_viewport;
    double sx = (static_cast<double>(vp.x1) - vp.x0 + 1) * size.x / (static_cast<double>(dev.x1) - dev.x0 + 1);
    double sy = (static_cast<double>(vp.y1) - vp.y0 + 1) * size.y / (static_cast<double>(dev.y1) - dev.y0 + 1);
    double W = static_cast<double>(v.x1) - v.x0 + 1, H = static_cast<double>(v.y1) - v.y0 + 1;
    if (sx > 0 && sy > 0 && std::isfinite(sx) && std::isfinite(sy)) {
      if (W * sy < H * sx) {
        int64_t w2 = static_cast<int64_t>(std::min(std::trunc(H * sx / sy + 0.5), 4e9));
        int64_t x0 = v.x0 - ((w2 - static_cast<int64_t>(W)) >> 1);
        v.x0 = cgiClamp32(x0);
        v.x1 = cgiClamp32(x0 + w2 - 1);
      } else {
        int64_t h2 = static_cast<int64_t>(std::min(std::trunc(W * sy / sx + 0.5), 4e9));
        int64_t y0 = v.y0 - ((h2 - static_cast<int64_t>(H)) >> 1);
        v.y0 = cgiClamp32(y0);
        v.y1 = cgiClamp32(y0 + h2 - 1);
      }
    }
  }
  int64_t vw = static_cast<int64_t>(v.x1) - v.x0, vh = static_cast<int64_t>(v.y1) - v.y0;
  int64_t dw = static_cast<int64_t>(s->cs_viewport.x1) - s->cs_viewport.x0;
  int64_t dh = static_cast<int64_t>(s->cs_viewport.y1) - s->cs_viewport.y0;
  s->cs_clip_off = 0;
  if (vw <= 0 || vh <= 0 || dw <= 0 || dh <= 0 || vw > INT32_MAX || vh > INT32_MAX || dw > INT32_MAX ||
      dh > INT32_MAX) {
    s->cs_vdc_w = s->cs_vdc_h = s->cs_dev_w = s->cs_dev_h = 0;
    s->cs_vdc_half_w = s->cs_vdc_half_h = 0;
    s->cs_clip = s->cs_vdc_given;
    cgiClipEmpty(s);
    return 0;
  }
  int32_t gw = cgiGcd(static_cast<int32_t>(vw), static_cast<int32_t>(dw));
  int32_t gh = cgiGcd(static_cast<int32_t>(vh), static_cast<int32_t>(dh));
  s->cs_vdc_w = static_cast<int32_t>(vw / gw);
  s->cs_dev_w = static_cast<int32_t>(dw / gw);
  s->cs_vdc_h = static_cast<int32_t>(vh / gh);
  s->cs_dev_h = static_cast<int32_t>(dh / gh);
  s->cs_vdc_half_w = s->cs_vdc_w / 2;
  s->cs_vdc_half_h = s->cs_vdc_h / 2;
  CgiRect all = s->cs_vdc_given;
  return cgiLive.cgiClipRect ? cgiLive.cgiClipRect(&all) : cgiClipRect(&all);
}

int cgiClipRect(CgiRect* c) {
  CgiState* s = cgiCurrent;
  if (!s || !c) return 0;
  cgiRectNormalize(c);
  const CgiRect& g = s->cs_vdc_given;
  s->cs_clip = CgiRect{std::max(c->x0, g.x0), std::max(c->y0, g.y0), std::min(c->x1, g.x1), std::min(c->y1, g.y1)};
  if (s->cs_clip_off != 0) return 1;
  return cgiLive.cgiClipIndicator ? cgiLive.cgiClipIndicator(0) : cgiClipIndicator(0);
}

int cgiClipIndicator(int off) {
  CgiState* s = cgiCurrent;
  if (!s) return 0;
  s->cs_clip_off = off;
  if (!cgiMapValid(s)) {
    cgiClipEmpty(s);
    return 1;
  }
  const CgiRect& r = off ? s->cs_vdc_given : s->cs_clip;
  GdPoint a{}, b{};
  CgiPoint p0{r.x0, r.y0}, p1{r.x1, r.y1};
  cgiToDevice(&p0, &a);
  cgiToDevice(&p1, &b);
  int x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
  if (s->cs_rotation == 1 || s->cs_rotation == 2) std::swap(x0, x1);
  if (s->cs_rotation == 2 || s->cs_rotation == 3) std::swap(y0, y1);
  const CgiRect& lim = s->cs_limit;
  x0 = std::max<int64_t>(x0, lim.x0) > DEV_MAX ? DEV_MAX : static_cast<int>(std::max<int64_t>(x0, lim.x0));
  y0 = std::max<int64_t>(y0, lim.y0) > DEV_MAX ? DEV_MAX : static_cast<int>(std::max<int64_t>(y0, lim.y0));
  x1 = std::min<int64_t>(x1, lim.x1) < -DEV_MAX ? -DEV_MAX : static_cast<int>(std::min<int64_t>(x1, lim.x1));
  y1 = std::min<int64_t>(y1, lim.y1) < -DEV_MAX ? -DEV_MAX : static_cast<int>(std::min<int64_t>(y1, lim.y1));
  s->cs_dclip[0] = static_cast<int16_t>(x0);
  s->cs_dclip[1] = static_cast<int16_t>(y0);
  s->cs_dclip[2] = static_cast<int16_t>(x1);
  s->cs_dclip[3] = static_cast<int16_t>(y1);
  s->cs_clip_empty = y1 < y0 || x1 < x0;
  gdCurrent->gd_set_clip_rect(x0, y0, x1, y1);
  return 1;
}
