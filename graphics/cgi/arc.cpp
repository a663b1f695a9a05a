// Curves: circles, axis-aligned ellipses and elliptical arcs, open or closed
// as pies and chords. A whole ellipse is rasterised row by row where the
// driver has spans; everything else becomes points on the ellipse at an
// angular step that follows its size on the device, handed to the polygon,
// polyline or stroke. Ellipses that are not axis-aligned are not drawn.
// Radii that map to nothing on the device take the coarsest step (nothing
// divides by zero). The raster steps only what the clip rectangle can show:
// a shape no larger than the clip goes round by the midpoint method (its
// terms then stay far inside 64 bits), a larger one row by row over the
// clipped rows alone, so no radius costs more steps than the device has rows.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "graphics/cgi/cgidraw.h"
#include "graphics/cgi/itrig.h"

namespace {
int32_t cgiAbs32(int32_t v) { return cgiClamp32(std::llabs(static_cast<int64_t>(v))); }

// Nearest integer of r x t / 65536 (t a sine or cosine).
int64_t cgiScaleTrig(int64_t r, int t) {
  int64_t p = r * t;
  return (p + (t > 0 ? 32768 : -32768)) / 65536;
}

// The angle whose chord departs about one device unit from an ellipse of
// device radius R, as a divisor of 90 degrees (tenths).
int cgiArcStep(int32_t R) {
  if (R == 0) return 900;
  int a = itrigAcos(65536 - 65536 / R);
  int step = (a + 5) / 10 * 10;
  if (step < 1) return 1;
  if (step >= 901) return 900;
  while (900 % step != 0) --step;
  return step;
}

// How far the nearest-pixel outline of an ellipse with half-axes a (across)
// and b (up) reaches on the row dy rows from its centre; -1 past its top.
int64_t cgiRowReach(double a, double b, int64_t dy) {
  if (dy == 0) return static_cast<int64_t>(a);
  if (static_cast<double>(dy) > b) return -1;
  const double d = static_cast<double>(dy);
  const double edge = a * std::sqrt(std::max(0.0, 1 - ((d - 0.5) / b) * ((d - 0.5) / b)));
  const double on = a * std::sqrt(std::max(0.0, 1 - (d / b) * (d / b)));
  return std::max(static_cast<int64_t>(std::floor(edge)), static_cast<int64_t>(std::llround(on)));
}

// Draws the columns lo..hi of row y as points, cut to the clip's columns.
void cgiRowPoints(const GdDriver* d, const int16_t* clip, int64_t y, int64_t lo, int64_t hi) {
  lo = std::max<int64_t>(lo, clip[0]);
  hi = std::min<int64_t>(hi, clip[2]);
  for (int64_t x = lo; x <= hi; ++x) d->gd_point(static_cast<int>(x), static_cast<int>(y), nullptr);
}

// An ellipse larger than the clip rectangle, row by row over the clipped
// rows only: a fill as one span a row, an outline as the columns between the
// row's reach and the next row's, on both sides. The centre is exact (it
// may lie far outside the device's 16-bit range).
void cgiEllipseRows(const GdDriver* d, const int16_t* clip, int64_t cx, int64_t cy, int64_t a, int64_t b, int fill) {
  if (!fill && !d->gd_point) return;
  const double A = static_cast<double>(a), B = static_cast<double>(b);
  const int64_t first = std::max<int64_t>(clip[1], cy - b), last = std::min<int64_t>(clip[3], cy + b);
  for (int64_t y = first; y <= last; ++y) {
    const int64_t dy = std::llabs(y - cy), reach = cgiRowReach(A, B, dy);
    if (reach < 0) continue;
    if (fill) {
      const int64_t lo = std::max<int64_t>(clip[0], cx - reach), hi = std::min<int64_t>(clip[2], cx + reach);
      if (lo <= hi) d->gd_span(static_cast<int>(y), static_cast<int>(lo), static_cast<int>(hi));
      continue;
    }
    const int64_t inner = std::min(reach, cgiRowReach(A, B, dy + 1) + 1);
    cgiRowPoints(d, clip, y, cx - reach, cx - inner);
    cgiRowPoints(d, clip, y, cx + std::max<int64_t>(inner, 1), cx + reach);
  }
}

// Hands the device point list (count entries, the break included) to slot
// 69 with a work area behind it in the device point buffer.
void cgiFillDeviceList(uint32_t count) {
  CgiState* s = cgiCurrent;
  if (cgiLive.cgiFillDevicePolygon) cgiLive.cgiFillDevicePolygon(static_cast<int>(count), s->cs_dpoints, s->cs_dpoints + count);
}
}  // namespace

int cgiArcPoints(const CgiPoint* centre, const CgiPoint* radii, int start, int sweep, int, int withCentre) {
  CgiState* s = cgiCurrent;
  if (!s || !centre || !radii) return 0;
  // Copied first: the caller's points may lie in the buffer reserved below.
  const CgiPoint c = *centre;
  const int64_t rx = radii->x, ry = radii->y;
  int step = 900;
  uint32_t room;
  if (sweep == 0) {
    room = withCentre ? 2 : 1;
  } else {
    sweep = std::clamp(sweep, -3600, 3600);
    step = cgiArcStep(std::max(cgiLengthToDeviceX(static_cast<int32_t>(rx)), cgiLengthToDeviceY(static_cast<int32_t>(ry))));
    room = static_cast<uint32_t>(std::abs(sweep) / step + (withCentre ? 4 : 3));
  }
  if (!cgiReservePoints(room)) return 0;
  CgiPoint* out = s->cs_points;
  uint32_t n = 0;
  auto put = [&](int64_t a) {
    int t = static_cast<int>(a % 3600);
    if (n < room) out[n++] = CgiPoint{cgiClamp32(c.x + cgiScaleTrig(rx, itrigCos(t))),
                                      cgiClamp32(c.y + cgiScaleTrig(ry, itrigSin(t)))};
  };
  int64_t a = start, end = static_cast<int64_t>(start) + sweep;
  put(a);
  while (a != end) {
    int64_t next = sweep > 0 ? a + step : a - step;
    if (sweep > 0 ? next > end : next < end) next = end;
    else if (n == 1) next -= next % step;  // on to the whole ellipse's points
    a = next;
    put(a);
  }
  if (withCentre && n < room) out[n++] = c;
  return static_cast<int>(n);
}

void cgiEllipseRaster(const CgiPoint* C, int32_t rx, int32_t ry, int fill, CgiColour colour) {
  CgiState* s = cgiCurrent;
  if (!s || !C) return;
  const GdDriver* d = gdCurrent;
  GdPoint c{};
  cgiToDevice(C, &c);
  int64_t a = cgiLengthToDeviceX(rx), b = cgiLengthToDeviceY(ry);
  cgiApplyColour(d->gd_set_fill_colour, colour);
  cgiApplyColour(d->gd_set_line_colour, colour);
  if (2 * a < s->cs_caps[GD_CAP_UNITS_X] || 2 * b < s->cs_caps[GD_CAP_UNITS_Y]) {  // under 1.5 pixels
    if (d->gd_point) d->gd_point(c.x, c.y, nullptr);
    else if (d->gd_line) d->gd_line(c.x, c.y, c.x, c.y);
    return;
  }
  if (!d->gd_span) {
    CgiPoint radii{rx, ry};
    int n = cgiArcPoints(C, &radii, 0, 3600, 0, 0);
    if (n <= 0) return;
    if (!fill) {
      if (!d->gd_line) return;
      GdPoint prev{};
      cgiToDevice(&s->cs_points[0], &prev);
      for (int i = 1; i < n; ++i) {
        GdPoint cur{};
        cgiToDevice(&s->cs_points[i], &cur);
        d->gd_line(prev.x, prev.y, cur.x, cur.y);
        prev = cur;
      }
      return;
    }
    uint32_t count = static_cast<uint32_t>(n) + 1;
    if (!cgiReserveDevicePoints(2 * count)) return;
    for (int i = 0; i < n; ++i) cgiToDevice(&s->cs_points[i], &s->cs_dpoints[i]);
    s->cs_dpoints[n] = GdPoint{GD_BREAK, 0};
    cgiFillDeviceList(count);
    return;
  }
  // The two-region midpoint method: j steps out from the centre column, k
  // (0 or below) in from the top and bottom rows; each step draws the four
  // points, or the two rows between them.
  if (s->cs_rotation & 1) std::swap(a, b);
  const int16_t* clip = s->cs_dclip;
  if (a > clip[2] - clip[0] + 1 || b > clip[3] - clip[1] + 1) {
    double x = c.x, y = c.y;
    cgiToDeviceExact(C, &x, &y);
    const double far = 1e12;  // keeps the centre and its reach inside 64 bits
    cgiEllipseRows(d, clip, std::llround(std::clamp(x, -far, far)), std::llround(std::clamp(y, -far, far)), a, b, fill);
    return;
  }
  const int64_t A = a * a, B = b * b;
  int64_t j = 0, k = 0, e = B, d2 = 2 * A * b - B, d1 = B - A * b + A / 4, u = -2 * B, v = -2 * B - 2 * A;
  bool region1 = true;
  if (d2 < 0) {
    u = 2 * A, v = 2 * A + 2 * B, e = 2 * A * b - A, d2 = -e, d1 = e - B / 4;
    region1 = false;
  }
  for (;;) {
    int64_t left = c.x - j, right = c.x + j, lower = c.y - b - k, upper = c.y + b + k;
    if (fill) {
      d->gd_span(static_cast<int>(lower), static_cast<int>(left), static_cast<int>(right));
      d->gd_span(static_cast<int>(upper), static_cast<int>(left), static_cast<int>(right));
    } else if (d->gd_point) {
      d->gd_point(static_cast<int>(left), static_cast<int>(lower), nullptr);
      d->gd_point(static_cast<int>(right), static_cast<int>(lower), nullptr);
      d->gd_point(static_cast<int>(left), static_cast<int>(upper), nullptr);
      d->gd_point(static_cast<int>(right), static_cast<int>(upper), nullptr);
    }
    if (d1 < 0) {
      if (region1) ++j;
      else --k;
      e -= u, d2 += u, d1 += e;
    } else {
      ++j, --k;
      e -= u, d2 += v, d1 -= d2;
    }
    if (j > a || k < -b) break;
    if (d2 < 0) {
      region1 = !region1;
      u -= v, v = -v;
      e += d2 - u / 2;
      d1 = e - d2 / 2 - d1 + v / 8;
      d2 = u - v / 2 - d2;
    }
  }
}

int cgiCircle(const CgiPoint* centre, int radius) {
  if (!cgiCurrent || !cgiLive.cgiEllipse) return 0;
  CgiPoint first{radius, 0}, second{0, radius};
  return cgiLive.cgiEllipse(centre, &first, &second);
}

int cgiArcCentre(const CgiPoint* centre, const CgiPoint* start, const CgiPoint* end, int radius, int close) {
  if (!cgiCurrent || !cgiLive.cgiEllipticalArc) return 0;
  CgiPoint first{radius, 0}, second{0, radius};
  return cgiLive.cgiEllipticalArc(centre, &first, &second, start, end, close);
}

// The interior in the fill attributes (hollow: the outline in the fill
// colour), then the edge when it is visible; wide or dashed edges go round as
// a stroke.
int cgiEllipse(const CgiPoint* C, const CgiPoint* F, const CgiPoint* S) {
  CgiState* s = cgiCurrent;
  if (!s || !C || !F || !S) return 0;
  if (s->cs_clip_empty) return 1;
  const bool turned = F->y != 0 || S->x != 0;
  const GdDriver* d = gdCurrent;
  if (s->cs_interior != 4) {
    if (turned) {
      if (!cgiLive.cgiEllipticalArc || !cgiLive.cgiEllipticalArc(C, F, S, F, F, 3)) return 0;
    } else {
      if (s->cs_interior != 0) {
        d->gd_set_fill_style(s->cs_interior);
        cgiApplyColour(d->gd_set_fill_colour, s->cs_fill_colour);
        if (s->cs_interior == 2) d->gd_set_fill_index(s->cs_pattern);
        else if (s->cs_interior == 3) d->gd_set_fill_index(s->cs_hatch);
      }
      cgiEllipseRaster(C, cgiAbs32(F->x), cgiAbs32(S->y), s->cs_interior, s->cs_fill_colour);
    }
  }
  if (s->cs_edge_visible) {
    if (s->cs_edge_class != 0 || turned) {
      if (!cgiLive.cgiEllipticalArc) return 0;
      return cgiLive.cgiEllipticalArc(C, F, S, F, F, 4);
    }
    cgiEllipseRaster(C, cgiAbs32(F->x), cgiAbs32(S->y), 0, s->cs_edge_colour);
  }
  return 1;
}

// The angles of the start and end vectors are parametric: taken on the
// ellipse squeezed to a circle. The arc runs counter-clockwise unless the
// two diameter vectors turn the other way.
int cgiEllipticalArc(const CgiPoint* C, const CgiPoint* F, const CgiPoint* S, const CgiPoint* V0, const CgiPoint* V1,
                     int close) {
  CgiState* s = cgiCurrent;
  if (!s || !C || !F || !S) return 0;
  if (s->cs_clip_empty || F->y != 0 || S->x != 0) return 1;
  const int32_t rx = cgiAbs32(F->x), ry = cgiAbs32(S->y);
  int start = 0, sweep = 3600;
  if (close < 3) {
    if (!V0 || !V1) return 0;
    bool ccw = static_cast<int64_t>(F->x) * S->y >= 0;
    start = itrigAtan2(static_cast<double>(V0->y) * rx, static_cast<double>(V0->x) * ry);
    int end = itrigAtan2(static_cast<double>(V1->y) * rx, static_cast<double>(V1->x) * ry);
    sweep = end - start;
    if (ccw && sweep < 0) sweep += 3600;
    if (!ccw && sweep > 0) sweep -= 3600;
  }
  CgiPoint radii{rx, ry};
  return cgiLive.cgiArcAngles ? cgiLive.cgiArcAngles(C, &radii, start, sweep, 0, close) : 0;
}

// Pies close through the centre, chords and whole ellipses straight, both
// as polygons; open arcs go as polylines (so they join an open figure) and
// ellipse edges as a stroke with the edge attributes.
int cgiArcAngles(const CgiPoint* C, const CgiPoint* radii, int start, int sweep, int ignored, int close) {
  CgiState* s = cgiCurrent;
  if (!s) return 0;
  int n = cgiArcPoints(C, radii, start, sweep, ignored, close == 0);
  if (n <= 0) return 0;
  if (close == 2) return cgiLive.cgiPolyline ? cgiLive.cgiPolyline(n, s->cs_points) : 0;
  if (close == 4) return cgiStroke(n, s->cs_points, CGI_STROKE_EDGE);
  return cgiLive.cgiPolygon ? cgiLive.cgiPolygon(n, s->cs_points) : 0;
}

// The circle through three points, from P1 through P2 to P3: counter-clockwise
// when the three points turn that way. The caller's points are left as
// vectors from the centre. Three points on one line draw nothing.
int cgiArc3Point(CgiPoint* P1, CgiPoint* P2, CgiPoint* P3, int close) {
  if (!cgiCurrent || !P1 || !P2 || !P3) return 0;
  const int64_t x1 = P1->x, y1 = P1->y, x2 = P2->x, y2 = P2->y, x3 = P3->x, y3 = P3->y;
  double d2x = static_cast<double>(x2 - x1), d2y = static_cast<double>(y2 - y1);
  double d3x = static_cast<double>(x3 - x1), d3y = static_cast<double>(y3 - y1);
  double a1 = 2 * d2x, b1 = 2 * d2y, c1 = d2x * d2x + d2y * d2y;
  double a2 = 2 * d3x, b2 = 2 * d3y, c2 = d3x * d3x + d3y * d3y;
  double det = a1 * b2 - a2 * b1;
  if (det == 0) return 1;
  double cx = (c1 * b2 - c2 * b1) / det, cy = (a1 * c2 - a2 * c1) / det;
  double rho = std::sqrt(cx * cx + cy * cy);
  auto away = [](double v) { return v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5); };
  int64_t Cx = cgiClamp32(x1 + static_cast<int64_t>(std::clamp(away(cx), -4e9, 4e9)));
  int64_t Cy = cgiClamp32(y1 + static_cast<int64_t>(std::clamp(away(cy), -4e9, 4e9)));
  CgiPoint C{static_cast<int32_t>(Cx), static_cast<int32_t>(Cy)};
  *P1 = CgiPoint{cgiClamp32(x1 - Cx), cgiClamp32(y1 - Cy)};
  *P2 = CgiPoint{cgiClamp32(x2 - Cx), cgiClamp32(y2 - Cy)};
  *P3 = CgiPoint{cgiClamp32(x3 - Cx), cgiClamp32(y3 - Cy)};
  int32_t r = cgiClamp32(static_cast<int64_t>(std::min(std::trunc(rho + 0.5), 4e9)));
  CgiPoint first{r, 0}, second{0, det < 0 ? -r : r};
  return cgiLive.cgiEllipticalArc ? cgiLive.cgiEllipticalArc(&C, &first, &second, P1, P3, close) : 0;
}
