// Strokes: polylines with the line attributes, the edges of closed shapes
// with the edge attributes, and the outlines of hollow areas in the fill
// colour. Drivers draw only one-pixel lines and fills, so a width becomes a
// pen swept along each segment (narrow) or offset quadrilaterals with mitred
// or bevelled joins (wide), filled through live slot 69, and a line type is
// cut into dashes and dots whose lengths grow with the width. A dashed
// stroke whose width is 0 or less walks its pattern with the lengths of
// width 1, so every piece has a length and the walk ends.
#include <algorithm>
#include <cmath>

#include "core/mem.h"
#include "graphics/cgi/cgidraw.h"

namespace {
// Dash patterns by line type: a count, then the pieces (even positions; 0 is
// a dot) and gaps (odd positions) in half widths. Row 0 belongs to solid
// lines and is never read; types outside 1..6 use the last row.
const int8_t cgiDashTable[6][7] = {
    {2, 6, 4},              // 1 solid
    {2, 6, 2},              // 2 dash
    {2, 0, 4},              // 3 dot
    {4, 6, 3, 0, 3},        // 4 dash dot
    {6, 6, 3, 0, 4, 0, 3},  // 5 dash dot dot
    {6, 6, 2, 6, 3, 0, 3},  // 6 dash dash dot
};

// The attributes of one stroke, and its pen in device units.
struct CgiPen {
  int type;
  int32_t width;  // VDC
  CgiColour colour;
  int cls;        // width class
  int join;       // 0 none, 1 mitre, other bevel
  int32_t pw, ph, hx, hy;
};

struct CgiDPoint {
  double x, y;
  bool operator==(const CgiDPoint& o) const { return x == o.x && y == o.y; }
};

// How the ends of a wide polyline are treated.
enum CgiWideMode : int { CGI_WIDE_CLOSED, CGI_WIDE_CAPS, CGI_WIDE_PIECE };

int16_t cgiDev(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32767, 32767)); }

// Halves away from zero, held to 32 bits.
int32_t cgiRoundVdc(double v) {
  double r = v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
  if (!(r > INT32_MIN)) return INT32_MIN;  // also NaN
  if (r > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(r);
}

GdPoint cgiDevicePoint(CgiDPoint p) {
  CgiPoint q{cgiRoundVdc(p.x), cgiRoundVdc(p.y)};
  GdPoint g{};
  cgiToDevice(&q, &g);
  return g;
}

// Hands a small shape (its break included) to live slot 69.
int cgiFillShape(GdPoint* points, int count) {
  CgiCrossing work[8];
  return cgiLive.cgiFillDevicePolygon ? cgiLive.cgiFillDevicePolygon(count, points, work) : 0;
}

// One segment of the pen: a one-pixel line when thin; otherwise the area
// the pen rectangle sweeps from a to b (a rectangle along an axis, else a
// hexagon).
int cgiPenSegment(GdPoint a, GdPoint b, const CgiPen& pen) {
  if (pen.cls == 0) {
    gdCurrent->gd_line(a.x, a.y, b.x, b.y);
    return 1;
  }
  const int64_t pw = pen.pw, ph = pen.ph, hx = pen.hx, hy = pen.hy;
  GdPoint s[7];
  int n;
  auto at = [&s](int i, int64_t x, int64_t y) { s[i] = GdPoint{cgiDev(x), cgiDev(y)}; };
  if (a.x == b.x || a.y == b.y) {
    int64_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y), x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
    at(0, x0 - hx, y0 - hy);
    at(1, x1 - hx + pw, y0 - hy);
    at(2, x1 - hx + pw, y1 - hy + ph);
    at(3, x0 - hx, y1 - hy + ph);
    n = 4;
  } else {
    GdPoint L = a.x < b.x ? a : b, R = a.x < b.x ? b : a;
    if (L.y < R.y) {
      at(0, L.x - hx, L.y - hy);
      at(1, L.x - hx, L.y - hy + ph);
      at(2, R.x - hx, R.y - hy + ph);
      at(3, R.x - hx + pw, R.y - hy + ph);
      at(4, R.x - hx + pw, R.y - hy);
      at(5, L.x - hx + pw, L.y - hy);
    } else {
      at(0, L.x - hx, L.y - hy + ph);
      at(1, L.x - hx, L.y - hy);
      at(2, R.x - hx, R.y - hy);
      at(3, R.x - hx + pw, R.y - hy);
      at(4, R.x - hx + pw, R.y - hy + ph);
      at(5, L.x - hx + pw, L.y - hy + ph);
    }
    n = 6;
  }
  s[n] = GdPoint{GD_BREAK, 0};
  return cgiFillShape(s, n + 1);
}

// Pen segments over VDC points, back to the first when closed.
int cgiPenPolyline(const CgiPoint* P, int m, bool closed, const CgiPen& pen) {
  if (m <= 0) return 1;
  GdPoint first{}, prev{};
  cgiToDevice(&P[0], &first);
  prev = first;
  int result = 1;
  for (int i = 1; i < m; ++i) {
    GdPoint cur{};
    cgiToDevice(&P[i], &cur);
    result &= cgiPenSegment(prev, cur, pen);
    prev = cur;
  }
  if (closed) result &= cgiPenSegment(prev, first, pen);
  return result;
}

// The point where the lines through a1-a2 and b1-b2 meet; false when they
// are parallel.
bool cgiIntersect(CgiDPoint a1, CgiDPoint a2, CgiDPoint b1, CgiDPoint b2, CgiDPoint* out) {
  double rx = a2.x - a1.x, ry = a2.y - a1.y, sx = b2.x - b1.x, sy = b2.y - b1.y;
  double det = rx * sy - ry * sx;
  if (std::fabs(det) < 0.0000001) return false;
  double t = ((b1.x - a1.x) * sy - (b1.y - a1.y) * sx) / det;
  *out = CgiDPoint{a1.x + t * rx, a1.y + t * ry};
  return true;
}

int cgiFillQuad(CgiDPoint a, CgiDPoint b, CgiDPoint c, CgiDPoint d) {
  GdPoint q[5] = {cgiDevicePoint(a), cgiDevicePoint(b), cgiDevicePoint(c), cgiDevicePoint(d), {GD_BREAK, 0}};
  return cgiFillShape(q, 5);
}

// The offset lines of each segment: left start and end, right start and end.
struct CgiSides {
  CgiDPoint *ls, *le, *rs, *re;
};

// The join of segment i to segment k: a mitre ends both at the meeting
// points of their offset lines while those lie within three widths of each
// other; otherwise a bevel fills the notch between them.
int cgiJoin(CgiSides& g, int i, int k, const CgiPen& pen) {
  if (pen.join == 0) return 1;
  CgiDPoint L{}, R{};
  if (pen.join == 1 && cgiIntersect(g.ls[i], g.le[i], g.ls[k], g.le[k], &L) &&
      cgiIntersect(g.rs[i], g.re[i], g.rs[k], g.re[k], &R)) {
    // Compared as a whole number of units: apart < 3w + 1.
    double apart = std::hypot(L.x - R.x, L.y - R.y);
    if (apart < 3.0 * pen.width + 1.0) {
      g.le[i] = g.ls[k] = L;
      g.re[i] = g.rs[k] = R;
      return 1;
    }
  }
  return cgiFillQuad(g.le[i], g.ls[k], g.rs[k], g.re[i]);
}

// A wide polyline over Q (repeats dropped in place): each segment is the
// quadrilateral between its two lines half a width to either side, joined
// to its neighbours unless it is a piece of a dashed line; caps add nothing.
// sides has room for four points per segment.
int cgiWidePolyline(CgiDPoint* Q, int m, int mode, const CgiPen& pen, CgiDPoint* sides) {
  int k = 0;
  for (int i = 0; i < m; ++i)
    if (k == 0 || !(Q[i] == Q[k - 1])) Q[k++] = Q[i];
  if (k < 2) return 1;
  const int segs = k - 1;
  const double half = 0.5 * pen.width;
  CgiSides g{sides, sides + segs, sides + 2 * segs, sides + 3 * segs};
  for (int i = 0; i < segs; ++i) {
    double dx = Q[i + 1].x - Q[i].x, dy = Q[i + 1].y - Q[i].y, ox, oy;
    if (dx == 0) {
      ox = dy > 0 ? -half : half, oy = 0;
    } else if (dy == 0) {
      ox = 0, oy = dx > 0 ? half : -half;
    } else {
      double f = half / std::sqrt(dx * dx + dy * dy);
      ox = -dy * f, oy = dx * f;
    }
    g.ls[i] = CgiDPoint{Q[i].x + ox, Q[i].y + oy};
    g.le[i] = CgiDPoint{Q[i + 1].x + ox, Q[i + 1].y + oy};
    g.rs[i] = CgiDPoint{Q[i].x - ox, Q[i].y - oy};
    g.re[i] = CgiDPoint{Q[i + 1].x - ox, Q[i + 1].y - oy};
  }
  int result = 1;
  if (mode != CGI_WIDE_PIECE) {
    for (int i = 0; i + 1 < segs; ++i) result &= cgiJoin(g, i, i + 1, pen);
    if (mode == CGI_WIDE_CLOSED && segs >= 2) result &= cgiJoin(g, segs - 1, 0, pen);
  }
  for (int i = 0; i < segs; ++i) result &= cgiFillQuad(g.ls[i], g.le[i], g.re[i], g.rs[i]);
  return result;
}

// The length of pattern entry i: half widths times the width, except type 2
// at width 1, whose entries are VDC units. A narrow pen overhangs each end of
// a dash by about a unit: its dashes are 2 shorter and its gaps 1 longer for
// each dash beside them.
double cgiDashLength(const int8_t* entries, int count, int i, const CgiPen& pen, int32_t width) {
  int e = entries[i];
  if (pen.cls == 1) {
    if (i % 2 == 0) {
      e -= 2;
    } else {
      e += entries[(i + count - 1) % count] != 0;
      e += entries[(i + 1) % count] != 0;
    }
  }
  if (pen.type == 2 && width == 1) return e;
  return e * 0.5 * width;
}

// The work arrays of a dashed or wide stroke: the path, one piece of it,
// and four points per segment for the offset lines.
struct CgiWalk {
  CgiDPoint* path;
  int count;
  CgiDPoint* piece;
  CgiDPoint* sides;
};

// Draws one piece of a dashed stroke.
int cgiDashPiece(CgiWalk& w, int np, const CgiPen& pen) {
  if (pen.cls == 2) return cgiWidePolyline(w.piece, np, CGI_WIDE_PIECE, pen, w.sides);
  int result = 1;
  GdPoint prev = cgiDevicePoint(w.piece[0]);
  for (int i = 1; i < np; ++i) {
    GdPoint cur = cgiDevicePoint(w.piece[i]);
    result &= cgiPenSegment(prev, cur, pen);
    prev = cur;
  }
  return result;
}

// Walks the path with the pattern of the line type, from its first entry at
// the first point: pieces at even positions are drawn (a 0 entry is a dot
// of half the width), gaps skipped; a segment is cut where an entry ends and
// the walk goes on from the cut. The walk ends with the path.
int cgiDashWalk(CgiWalk& w, const CgiPen& pen) {
  const int8_t* row = cgiDashTable[pen.type >= 1 && pen.type <= 6 ? pen.type - 1 : 5];
  const int count = row[0];
  const int8_t* entries = row + 1;
  const int32_t width = pen.width > 0 ? pen.width : 1;
  const CgiDPoint* Q = w.path;
  const int m = w.count;
  int seg = 0, result = 1;
  CgiDPoint cur = Q[0];
  for (int i = 0;; i = (i + 1) % count) {
    bool drawn = i % 2 == 0;
    if (drawn && entries[i] == 0) {
      CgiPoint c{cgiRoundVdc(cur.x), cgiRoundVdc(cur.y)};
      cgiEllipseRaster(&c, width / 2, width / 2, 1, pen.colour);
    } else {
      double rest = cgiDashLength(entries, count, i, pen, width);
      int np = 0;
      w.piece[np++] = cur;
      while (seg < m - 1) {
        double dx = Q[seg + 1].x - cur.x, dy = Q[seg + 1].y - cur.y;
        double len = std::sqrt(dx * dx + dy * dy);
        if (len <= rest) {
          rest -= len;
          cur = Q[++seg];
          w.piece[np++] = cur;
          if (rest <= 0) break;
          continue;
        }
        double t = rest / len;
        cur = CgiDPoint{cur.x + dx * t, cur.y + dy * t};
        w.piece[np++] = cur;
        break;
      }
      if (drawn && np >= 2) result &= cgiDashPiece(w, np, pen);
    }
    if (seg >= m - 1) break;
  }
  return result;
}
}  // namespace

int cgiWidthClass(int32_t width) {
  const CgiState* s = cgiCurrent;
  if (!s) return 0;
  int64_t wx = cgiLengthToDeviceX(width), wy = cgiLengthToDeviceY(width);
  if (2 * wx < s->cs_caps[GD_CAP_UNITS_X] && 2 * wy < s->cs_caps[GD_CAP_UNITS_Y]) return 0;  // caps hold 3 x units
  if (wx < 4 || wy < 4) return 1;
  return 2;
}

int cgiStroke(int n, const CgiPoint* P, int kind) {
  const CgiState* s = cgiCurrent;
  if (!s) return 0;
  if (s->cs_clip_empty || n <= 0 || !P) return 1;
  CgiPen pen{};
  bool repeats = n >= 2 && P[0].x == P[n - 1].x && P[0].y == P[n - 1].y;
  bool closed = true;
  if (kind == CGI_STROKE_EDGE) {
    pen = CgiPen{s->cs_edge_type, s->cs_edge_width, s->cs_edge_colour, s->cs_edge_class, s->cs_edge_join, 0, 0, 0, 0};
  } else if (kind == CGI_STROKE_OUTLINE) {
    pen = CgiPen{1, 1, s->cs_fill_colour, 0, 1, 0, 0, 0, 0};
  } else {
    pen = CgiPen{s->cs_line_type, s->cs_line_width, s->cs_line_colour, s->cs_line_class, s->cs_line_join, 0, 0, 0, 0};
    closed = repeats;
  }
  const int m = repeats ? n - 1 : n;
  const GdDriver* d = gdCurrent;
  d->gd_set_fill_style(1);
  cgiApplyColour(d->gd_set_fill_colour, pen.colour);
  if (pen.cls == 0) cgiApplyColour(d->gd_set_line_colour, pen.colour);
  if (pen.cls != 0) {
    pen.pw = cgiLengthToDeviceX(pen.width) - 1;
    pen.ph = cgiLengthToDeviceY(pen.width) - 1;
    pen.hx = pen.pw / 2;
    pen.hy = pen.ph / 2;
  }
  if (pen.type == 1 && pen.cls < 2) return cgiPenPolyline(P, m, closed, pen);

  // The path (with the first point again when closed), a piece of it, and
  // four points per segment.
  const size_t room = static_cast<size_t>(m) + 1;
  CgiDPoint* work = static_cast<CgiDPoint*>(memAlloc(sizeof(CgiDPoint) * room * 6));
  if (!work) return cgiPenPolyline(P, m, closed, pen);
  CgiWalk w{work, 0, work + room, work + 2 * room};
  for (int i = 0; i < m; ++i) {
    CgiDPoint p{static_cast<double>(P[i].x), static_cast<double>(P[i].y)};
    if (w.count == 0 || !(p == w.path[w.count - 1])) w.path[w.count++] = p;
  }
  if (closed) w.path[w.count++] = w.path[0];
  int result = pen.type == 1 ? cgiWidePolyline(w.path, w.count, closed ? CGI_WIDE_CLOSED : CGI_WIDE_CAPS, pen, w.sides)
                             : cgiDashWalk(w, pen);
  memFree(&work);
  return result;
}

int cgiDrawPolyline(int n, const CgiPoint* P) { return cgiStroke(n, P, CGI_STROKE_LINE); }

// Pairs of points as thin solid lines, whatever the line attributes; a last
// point without a partner is not drawn.
int cgiDisjointPolyline(int n, const CgiPoint* P) {
  const CgiState* s = cgiCurrent;
  if (!s) return 0;
  if (s->cs_clip_empty || !P) return 1;
  const GdDriver* d = gdCurrent;
  cgiApplyColour(d->gd_set_line_colour, s->cs_line_colour);
  for (int i = 0; i + 1 < n; i += 2) {
    GdPoint a{}, b{};
    cgiToDevice(&P[i], &a);
    cgiToDevice(&P[i + 1], &b);
    d->gd_line(a.x, a.y, b.x, b.y);
  }
  return 1;
}

int cgiLineType(int type) {
  if (!cgiCurrent) return 0;
  cgiCurrent->cs_line_type = type;
  return 1;
}

int cgiLineWidth(int width) {
  if (!cgiCurrent) return 0;
  cgiCurrent->cs_line_width = width;
  cgiCurrent->cs_line_class = cgiWidthClass(width);
  return 1;
}

int cgiEdgeType(int type) {
  if (!cgiCurrent) return 0;
  cgiCurrent->cs_edge_type = type;
  return 1;
}

int cgiEdgeWidth(int width) {
  if (!cgiCurrent) return 0;
  cgiCurrent->cs_edge_width = width;
  cgiCurrent->cs_edge_class = cgiWidthClass(width);
  return 1;
}
