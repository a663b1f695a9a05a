// What surrounds the data of a 3-D box: the two back walls with the value
// axis on one of their edges, the floor and the front faces of the floor
// slab, the grid lines, ticks and labels of the three axes, and the axis
// titles written into the box's faces. Everything is drawn in box units
// through the projection. A cancel seen in one of these loops leaves the rest
// of the box undrawn; a cancel of the chart's own series loop does not.
#include <algorithm>

#include "graph/axes.h"
#include "graph/chart3d.h"
#include "graph/data.h"
#include "graph/helpers.h"

namespace {
bool gCancelled;

bool polled() {
  if (cgiLive.cgiCheckBreak && cgiLive.cgiCheckBreak()) gCancelled = true;
  return gCancelled;
}

bool hasStyle(const GrafFillSpec& f) { return (f.colour >> 24) != 0; }
// A line of no width or no style leaves the outermost grid lines to draw.
bool thin(const GrafLineSpec& l) { return !hasStyle(l) || (l.width & 0xFFFF) == 0; }

// A box point from coordinates by logical axis (0 x, 1 y, 2 z).
GrafPoint3D at(int x, int y, int z) { return GrafPoint3D{s16(y), s16(x), s16(z)}; }
GrafPoint3D onAxes(int r, int rv, int u, int uv, int w, int wv) {
  int c[3] = {0, 0, 0};
  c[r] = rv, c[u] = uv, c[w] = wv;
  return at(c[0], c[1], c[2]);
}
void line3(const GrafPoint3D& a, const GrafPoint3D& b) {
  grafMoveTo3D(&a);
  grafLineTo3D(&b);
}
int toBox(int device) { return static_cast<int>(int64_t{device} * grafDrv.text3DScale / 1440); }
// 3-D text metrics of the style last set, in box units.
int metric(int32_t m) { return static_cast<int>(int64_t{m} * grafDrv.text3DSize / 17280); }

// The facing of the plane through a, b, c: the screen cross of b - a and c - a.
int facing(const GrafPoint3D& a, const GrafPoint3D& b, const GrafPoint3D& c) {
  GrafPoint3D p = grafProject3D(&a), q = grafProject3D(&b), r = grafProject3D(&c);
  return grafCrossSign(q.x - p.x, q.y - p.y, r.x - p.x, r.y - p.y);
}

// A closed path through n points.
void path(const GrafPoint3D* p, int n) {
  grafPathBegin();
  grafMoveTo3D(&p[0]);
  for (int i = 1; i < n; ++i) grafLineTo3D(&p[i]);
  grafLineTo3D(&p[0]);
}

struct Ticks {
  int majorFrom, majorTo, minorFrom, minorTo;
};
Ticks wallsTickShape(const GrafAxis& a, int t) {
  switch (a.tickStyle) {
    case 1: return Ticks{0, t, 0, t / 2};
    case 2: return Ticks{-t / 2, t / 2, -t / 4, t / 4};
    case 3: return Ticks{-t, 0, -t / 2, 0};
    default: return Ticks{0, 0, 0, 0};
  }
}

// The tick value and interval, stepped on from tick to tick as the flat axes do.
struct TickWalk {
  double value = 0.0, interval = 0.0;
  void step(const GrafAxis* a, int k) {
    if (k == 0) {
      value = grafAxisTickValue(a, 0);
      interval = grafAxisTickValue(a, 1) - value;
    } else {
      value += interval;
      if (k != a->majorCount) interval = grafAxisTickValue(a, k + 1) - value;
    }
  }
};
bool minorsShown(const GrafAxis& a, int k) {
  return valueLike(a) && a.shown != 2 && k < a.majorCount && a.minorCount > 1 &&
         (hasStyle(a.axisLine) || hasStyle(a.minorLine));
}

// The label text of tick k: the label service (in its own style) for maps
// of kind 1, else the value in the axis's format.
void wallsTickText(GraphRec* g, GrafAxis* a, int k, double value, bool byLabel, uint8_t* text) {
  if (byLabel) {
    GrafStyleFormat sf;
    grafAxisTickLabel(g, a, k, &sf, text);
    grafTextStyle3D(&sf.style);
  } else {
    grafFormatValue(&a->labelFormat, 0, a->labelDecimals, value, text);
  }
}

// The largest point size among a title's lines, and whether it has text.
int wallsLargestSize(const GrafTitle* t, bool* any) {
  int largest = 0, n = grafRangeLength(&t->text);
  *any = false;
  for (int i = 0; i < n; ++i) {
    GrafText text;
    GrafStyleFormat sf;
    grafSeriesLabel(&t->text, i, text, &sf);
    if (!text[0]) continue;
    *any = true;
    largest = std::max<int>(largest, sf.style.size);
  }
  return largest;
}
bool titleUsable(const GrafTitle* t) {
  return t && grafRangeValid(&t->text) && t->align != GRAF_ALIGN_HIDDEN;
}
bool framed(const GrafBox& b) { return (b.fillColour >> 24) != 0 || (b.fillBack >> 24) != 0; }
int titleMargin(const GrafTitle* t, int largest) {
  const int64_t s = grafDrv.text3DScale;
  if (!framed(t->box)) return static_cast<int>(largest * s / 144);
  if (t->marginDiv == 0) return static_cast<int>(s / 72);
  return static_cast<int>(largest * s / (int64_t{t->marginDiv} * 72));
}
}  // namespace

// ---- titles

int grafTitle3dMeasure(const GrafTitle* t, GrafSize* size) {
  GrafSize local{};
  if (!size) size = &local;
  *size = GrafSize{0, 0};
  if (!titleUsable(t)) return 0;
  const int n = grafRangeLength(&t->text);
  int64_t height = 0, width = 0;
  int largest = 0, lastDescent = 0;
  bool any = false;
  for (int i = 0; i < n; ++i) {
    GrafText text;
    GrafStyleFormat sf;
    grafSeriesLabel(&t->text, i, text, &sf);
    if (!text[0]) {
      if (any) height += metric(grafDrv.text3DHeight) + metric(grafDrv.text3DDescent) + metric(grafDrv.text3DLeading);
      continue;
    }
    grafTextStyle3D(&sf.style);
    largest = std::max<int>(largest, sf.style.size);
    const int w = grafTextWidth3D(text);
    if (!any) {
      width = w;
      height = metric(grafDrv.text3DHeight);
    } else {
      height += lastDescent + metric(grafDrv.text3DLeading) + metric(grafDrv.text3DHeight);
      width = std::max<int64_t>(width, w);
    }
    lastDescent = metric(grafDrv.text3DDescent);
    any = true;
  }
  if (!any) return 0;
  const int m = titleMargin(t, largest);
  if (framed(t->box)) {
    int16_t mg[4];
    grafBoxMargins(&t->box, mg);
    height += 2 * m + toBox(mg[0]) + toBox(mg[2]);
    width += 2 * m + toBox(mg[1]) + toBox(mg[3]);
  }
  size->height = s16(height);
  size->width = s16(width);
  return m;
}

int grafTitle3dFrame(const GrafTitle* t, GraphPoint c[2], int r, int u, int w, int value) {
  if (!t || ((t->box.fillBack >> 24) & (GRAF_BOX_SHADOW | GRAF_BOX_BORDER)) == 0) return 1;
  int16_t mg[4];
  grafBoxMargins(&t->box, mg);
  GrafPoint3D p[4] = {onAxes(r, c[0].x, u, c[0].y, w, value), onAxes(r, c[1].x, u, c[0].y, w, value),
                      onAxes(r, c[1].x, u, c[1].y, w, value), onAxes(r, c[0].x, u, c[1].y, w, value)};
  grafSetLine(t->box.borderColour, t->box.borderBack, static_cast<uint32_t>(static_cast<uint16_t>(t->box.borderWidth)));
  path(p, 4);
  if ((t->box.fillColour >> 24) != 0) {
    grafSetFill(t->box.fillColour, t->box.fillBack);
    grafPathFillEdge();
  } else {
    grafPathOutline();
  }
  // Shrink by the margins: left and right along r, bottom and top along u
  // (turned over where the baseline is z and up is x).
  const bool flip = r == 2 && u == 0;
  GraphPoint& rLow = c[0].x <= c[1].x ? c[0] : c[1];
  GraphPoint& rHigh = c[0].x <= c[1].x ? c[1] : c[0];
  GraphPoint& uLow = c[0].y <= c[1].y ? c[0] : c[1];
  GraphPoint& uHigh = c[0].y <= c[1].y ? c[1] : c[0];
  rLow.x = s16(int64_t{rLow.x} + toBox(mg[1]));
  rHigh.x = s16(int64_t{rHigh.x} - toBox(mg[3]));
  uLow.y = s16(int64_t{uLow.y} + toBox(flip ? mg[2] : mg[0]));
  uHigh.y = s16(int64_t{uHigh.y} - toBox(flip ? mg[0] : mg[2]));
  return 1;
}

int grafTitle3dDraw(const GrafTitle* t, GraphPoint c1, GraphPoint c2, int r, int u, int w, int value) {
  if (gCancelled || !titleUsable(t)) return 1;
  grafGroupBegin();
  GraphPoint c[2] = {c1, c2};
  grafTitle3dFrame(t, c, r, u, w, value);
  bool any = false;
  const int largest = wallsLargestSize(t, &any);
  const int m = framed(t->box) ? titleMargin(t, largest) : 0;
  const bool turned = r == 2 && u == 0;
  const int freeLength = std::abs(c[1].x - c[0].x) - 2 * m;
  const int mid = (c[0].x + c[1].x) / 2;
  const int top = turned ? c[1].y + m : c[1].y - m;
  const int n = grafRangeLength(&t->text);
  int64_t offset = 0;
  bool first = true;
  for (int i = 0; i < n; ++i) {
    GrafText text;
    GrafStyleFormat sf;
    grafSeriesLabel(&t->text, i, text, &sf);
    if (!text[0]) {
      if (!first) offset += metric(grafDrv.text3DHeight) + metric(grafDrv.text3DDescent);
      continue;
    }
    grafTextStyle3D(&sf.style);
    if (!first) offset += metric(grafDrv.text3DLeading);
    int along = mid, flags = GRAF_TEXT_CAP | GRAF_TEXT_CENTRE;
    const int align = grafFormatAlign(sf.format);
    const int sign = r == 1 ? -1 : 1;  // text along y runs toward smaller y
    if (align == GRAF_ALIGN_RIGHT) along = mid + sign * freeLength / 2, flags = GRAF_TEXT_CAP | GRAF_TEXT_RIGHT;
    else if (align == GRAF_ALIGN_LEFT) along = mid - sign * freeLength / 2, flags = GRAF_TEXT_CAP;
    const int64_t upAt = turned ? top + offset : top - offset;
    GrafPoint3D p = onAxes(r, along, u, static_cast<int>(upAt), w, value);
    grafText3D(&p, r, u, flags, text);
    offset += metric(grafDrv.text3DHeight) + metric(grafDrv.text3DDescent);
    first = false;
  }
  grafGroupEnd();
  return 1;
}

// ---- the walls, floor and value axis

int grafAxes3dDrawBox(GraphRec* g) {
  gCancelled = false;
  const int D = g->boxDepth, W = g->boxWidth, H = g->boxHeight;
  const bool S = grafView3dAngle(g->view.rotation) <= 45;
  GrafAxis* va = &g->axes[GRAF_AXIS_Y];
  grafGroupBegin();
  // 1. The back walls: x = W (spanning y and z), then y = D (x and z).
  const GrafPoint3D corner = at(W, D, H);
  for (int i = 0; i < 2; ++i) {
    const GrafPoint3D nearTop = i == 0 ? at(W, 0, H) : at(0, D, H);
    const GrafPoint3D nearBottom = i == 0 ? at(W, 0, 0) : at(0, D, 0);
    const GrafPoint3D farBottom = at(W, D, 0);
    if (hasStyle(g->wallFill)) {
      const GrafPoint3D p[4] = {corner, nearTop, nearBottom, farBottom};
      grafSetFill(g->wallFill.colour, g->wallFill.back);
      path(p, 4);
      grafPathFill();
    }
    setLine(g->wallLine);
    line3(corner, nearTop);
    const bool valueEdge = va->labelMode != 0 && (S ? i == 1 : i == 0);
    if (valueEdge) setLine(va->axisLine);
    grafLineTo3D(&nearBottom);
    if (valueEdge) setLine(g->wallLine);
    grafLineTo3D(&farBottom);
    grafLineTo3D(&corner);
  }
  // 2. Ticks and labels of the base axes.
  grafAxis3dDrawBase(g, 0, 0);
  grafAxis3dDrawBase(g, 1, 0);
  // 3. The floor, then the slab faces and floor grids.
  if (g->type != GRAF_TYPE_SURFACE) {
    const GrafPoint3D p[4] = {at(0, 0, 0), at(W, 0, 0), at(W, D, 0), at(0, D, 0)};
    setLine(g->baseLine);
    path(p, 4);
    if (hasStyle(g->surfaceFill)) {
      grafSetFill(g->surfaceFill.colour, g->surfaceFill.back);
      grafPathFillEdge();
    } else {
      grafPathOutline();
    }
    grafAxis3dDrawBase(g, 0, 1);
    grafAxis3dDrawBase(g, 1, 1);
  }
  // 4. The value axis: ticks across its edge, grid lines round the walls.
  int widest = 0;
  if (!gCancelled && !g->tooSmall && va->labelMode > 1) {
    const int ex = S ? 0 : W, ey = S ? D : 0;
    auto edge = [&](int off, int z) { return S ? at(ex + off, ey, z) : at(ex, ey + off, z); };
    const GrafPoint3D back = at(W, D, 0);
    const GrafPoint3D far = S ? at(W, 0, 0) : at(0, D, 0);
    const Ticks tk = wallsTickShape(*va, toBox(va->tickLength));
    const int pitch = toBox(grafAxisLabelPitch(va));
    const bool ticks = hasStyle(va->axisLine) && va->tickStyle != 0;
    if (S) grafText3DLabelPlane(0, 2);
    else grafText3DLabelPlane(1, 2);
    if (valueLike(*va)) grafTextStyle3D(&g->baseStyle);
    const bool byLabel = grafSlotY2.kind == 1;
    auto gridAt = [&](int z, bool tickDrawn) {
      if (!tickDrawn) {
        GrafPoint3D e = edge(0, z);
        grafMoveTo3D(&e);
      }
      GrafPoint3D b{back.y, back.x, s16(z)}, f{far.y, far.x, s16(z)};
      grafLineTo3D(&b);
      grafLineTo3D(&f);
    };
    grafGroupBegin();
    TickWalk tw;
    for (int k = 0; k <= va->majorCount; ++k) {
      if (polled()) break;
      tw.step(va, k);
      if (minorsShown(*va, k)) {
        for (int j = 1; j < va->minorCount; ++j) {
          const int z = grafMapY2(tw.value + j * tw.interval / va->minorCount);
          bool drawn = false;
          if (ticks) {
            setLine(va->axisLine);
            line3(edge(tk.minorFrom, z), edge(tk.minorTo, z));
            drawn = true;
          }
          if (hasStyle(va->minorLine)) {
            setLine(va->minorLine);
            gridAt(z, drawn);
          }
        }
      }
      const int z = grafMapY2(tw.value);
      bool drawn = false;
      if (ticks) {
        setLine(va->axisLine);
        line3(edge(tk.majorFrom, z), edge(tk.majorTo, z));
        drawn = true;
      }
      const bool outer = k == 0 || k == va->majorCount;
      if (hasStyle(va->gridLine) && (!outer || thin(g->wallLine))) {
        setLine(va->gridLine);
        gridAt(z, drawn);
      }
      if (va->shown == 2 && k == va->majorCount) continue;
      GrafText text;
      wallsTickText(g, va, k, tw.value, byLabel, text);
      const GrafPoint3D p = edge(-pitch, z);
      if (S) grafText3D(&p, 0, 2, GRAF_TEXT_RIGHT | GRAF_TEXT_HALF, text);
      else grafText3D(&p, 1, 2, GRAF_TEXT_HALF, text);
      widest = std::max(widest, grafTextWidth3D(text));
    }
    grafGroupEnd();
    grafText3DLabelPlane(-1, -1);
    widest += pitch;
  }
  // 5. The value axis's title, turned up the box beyond its labels.
  GrafSize size;
  const int m = va->labelMode != 0 ? grafTitle3dMeasure(&va->title, &size) : 0;
  if (m > 0 || size.height > 0) {
    const int z0 = (H - size.width) / 2;
    const int nearSide = -(widest + m), farSide = -(widest + m + size.height);
    const GraphPoint c1{s16(S ? nearSide : farSide), s16(z0)};
    const GraphPoint c2{s16(S ? farSide : nearSide), s16(z0 + size.width)};
    grafTitle3dDraw(&va->title, c1, c2, 2, S ? 0 : 1, S ? 1 : 0, S ? D : W);
  }
  grafGroupEnd();
  return 1;
}

int grafAxis3dDrawBase(GraphRec* g, int n, int pass) {
  if (gCancelled || g->tooSmall || n < 0 || n > 1) return 1;
  GrafAxis* a = &g->axes[n];
  const int q = grafView3dQuadrant(g->view.rotation);
  const bool alongX = (n == 0) == (q % 2 == 0);
  const int d = alongX ? 0 : 1, o = alongX ? 1 : 0;
  const int extent = alongX ? g->boxWidth : g->boxDepth;
  const int oExtent = alongX ? g->boxDepth : g->boxWidth;
  const int floor = g->boxFloor;
  auto pos = [&](int along, int across, int z) {
    int c[3] = {0, 0, z};
    c[d] = along, c[o] = across;
    return at(c[0], c[1], c[2]);
  };
  // 1. The slab face along the axis (the plane o = 0), when it faces the viewer.
  if (pass == 1 || pass == 2) {
    const GrafPoint3D p1 = at(0, 0, floor);
    const GrafPoint3D p2 = alongX ? pos(extent, 0, floor) : at(0, 0, floor + 100);
    const GrafPoint3D p3 = alongX ? at(0, 0, floor + 100) : pos(extent, 0, floor);
    if (facing(p1, p2, p3)) {
      if (pass == 1) {
        const GrafPoint3D p[4] = {p1, pos(extent, 0, floor), pos(extent, 0, 0), pos(0, 0, 0)};
        setLine(g->baseLine);
        path(p, 4);
        if (hasStyle(g->baseFill)) {
          grafSetFill(g->baseFill.colour, g->baseFill.back);
          grafPathFillEdge();
        } else {
          grafPathOutline();
        }
      } else if (a->labelMode != 0) {
        setLine(a->axisLine);
        line3(p1, pos(extent, 0, floor));
        GrafSize size;
        const int m = grafTitle3dMeasure(&a->title, &size);
        if (m > 0 || size.height > 0) {
          const int from = (extent - size.width) / 2;
          const GraphPoint c1{s16(floor + m), s16(from)};
          const GraphPoint c2{s16(int64_t{floor} + m + size.height), s16(int64_t{from} + size.width)};
          grafTitle3dDraw(&a->title, c1, c2, d, 2, o, 0);
        }
      }
    }
    if (pass == 2) return 1;
  }
  // 2. The style and the map along the axis, run by the quadrant. The
  // labels stand upright facing the viewer (across x, up z) and hang below
  // the slab: laid flat on the floor they would be slivers on the screen.
  grafText3DLabelPlane(0, 2);
  if (a->labelMode > 1 && valueLike(*a)) grafTextStyle3D(&g->baseStyle);
  grafScaleMapInit(g, a, &grafSlotX, 1);
  switch ((q + n) % 4) {
    case 0: grafSlotX.pixStart = 0, grafSlotX.pixLength = g->boxWidth; break;
    case 1: grafSlotX.pixStart = 0, grafSlotX.pixLength = g->boxDepth; break;
    case 2: grafSlotX.pixStart = g->boxWidth, grafSlotX.pixLength = -g->boxWidth; break;
    default: grafSlotX.pixStart = g->boxDepth, grafSlotX.pixLength = -g->boxDepth; break;
  }
  // 3. Ticks across the axis never reach into the box.
  Ticks tk = wallsTickShape(*a, toBox(a->tickLength));
  tk.majorFrom = std::min(tk.majorFrom, 0), tk.majorTo = std::min(tk.majorTo, 0);
  tk.minorFrom = std::min(tk.minorFrom, 0), tk.minorTo = std::min(tk.minorTo, 0);
  const bool ticks = pass == 0 && hasStyle(a->axisLine) && a->tickStyle != 0;
  const int labelAt = -toBox(grafAxisLabelPitch(a));
  // 4. Floor grid lines: at the slab's underside on surfaces.
  const bool surfaceGrid = g->type == GRAF_TYPE_SURFACE && !((g->surfaceFlags & 8) && (g->surfaceFlags & 1));
  const bool grid = pass == (surfaceGrid ? 0 : 1);
  const int gridZ = g->type == GRAF_TYPE_SURFACE ? floor : 0;
  const bool byLabel = grafSlotX.kind == 1;
  auto tick = [&](int p, int from, int to) {
    if (from == to) return;
    setLine(a->axisLine);
    line3(pos(p, from, floor), pos(p, to, floor));
  };
  // 5. Ticks, grid lines and labels.
  grafGroupBegin();
  TickWalk tw;
  for (int k = 0; k <= a->majorCount; ++k) {
    if (polled()) break;
    tw.step(a, k);
    if (minorsShown(*a, k)) {
      for (int j = 1; j < a->minorCount; ++j) {
        const int p = grafMapX(tw.value + j * tw.interval / a->minorCount);
        if (grid && hasStyle(a->minorLine)) {
          setLine(a->minorLine);
          line3(pos(p, 0, gridZ), pos(p, oExtent, gridZ));
        }
        if (ticks) tick(p, tk.minorFrom, tk.minorTo);
      }
    }
    const int p = grafMapX(tw.value);
    const bool outer = k == 0 || k == a->majorCount;
    if (grid && hasStyle(a->gridLine) && (!outer || thin(g->baseLine))) {
      setLine(a->gridLine);
      line3(pos(p, 0, gridZ), pos(p, oExtent, gridZ));
    }
    if (ticks) tick(p, tk.majorFrom, tk.majorTo);
    if (pass != 0 || a->labelMode <= 1 || (a->shown == 2 && k == a->majorCount)) continue;
    GrafText text;
    wallsTickText(g, a, k, tw.value, byLabel, text);
    const int lp = a->shown == 2 ? grafMapX(tw.value + 0.5) : p;
    const GrafPoint3D at3 = pos(lp, labelAt, floor + labelAt);
    grafText3D(&at3, 0, 2, GRAF_TEXT_CAP | (alongX ? GRAF_TEXT_CENTRE : GRAF_TEXT_RIGHT), text);
  }
  grafGroupEnd();
  grafText3DLabelPlane(-1, -1);
  return 1;
}
