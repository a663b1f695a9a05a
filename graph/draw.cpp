// The graph drawing driver's attributes and primitives. The wanted line and
// fill live apart from the device copies (devLine for polylines, devEdge for
// outlines, devFill); a shape first switches the mode it needs, which brings
// only the differing attributes to the device. Nothing counts as sent until it
// was: after a reset every first use sends its attribute.
#include <climits>
#include <cstring>

#include "graph/draw.h"
#include "graph/helpers.h"
#include "graphics/cgi/itrig.h"

// Draws lines, shapes, markers, paths, texts and boxes through the CGI calls while sending few
// repeated attributes. The setters for line and fill just record what is wanted and clear the
// mode; the next shape picks mode 1 (outline), 2 (fill) or 3 (both), and grafApplyMode compares
// the wanted values with the device copies. Lines and open arcs use grafApplyLine instead. Between
// grafPathBegin and one of the path-ending calls, moves and lines add points to the figure, and
// its attributes are sent when it ends. grafDriverReset has to run first, as it marks the device
// state unknown.
GrafDriver grafDrv;

namespace {

// The result lies between 0 and 0xFFFFFF, so the -1 that a reset puts in the device copies matches
// no colour.
int32_t rgb(GrafColour c) { return static_cast<int32_t>(c & 0xFFFFFF); }
int styleOf(GrafColour c) { return static_cast<int>(c >> 24); }
GrafColour withStyle(uint32_t c, int s) { return (c & 0xFFFFFF) | static_cast<uint32_t>(s & 0xFF) << 24; }
ColourRec colourRec(uint32_t c) {
  return ColourRec{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16), 1, 0};
}
// The low 16 bits are read as a signed number, so INT32_MIN in a device copy matches no width.
int widthOf(const GrafLineSpec& l) { return static_cast<int16_t>(l.width & 0xFFFF); }

// CGI hatch index of fill styles 2 to 13.
const int kHatch[14] = {0, 0, 1, 2, 5, -1, -2, -5, 3, 4, 6, -3, -4, -6};

// The bottom of the rectangle becomes y0 and the top y1, so y grows upwards. An inset of half the
// line width keeps a centred line inside r.
CgiRect cgiRect(const GraphRect* r, int32_t inset) {
  return CgiRect{r->left + inset, r->bottom + inset, r->right - inset, r->top - inset};
}

// Width, colour and type of the wanted line where they differ from dev,
// through the given slots; dev then holds them.
int grafSendLine(GrafDevLine* dev, int (*width)(int), int (*colour)(const ColourRec*), int (*type)(int)) {
  // A field of dev changes after its own call has succeeded, so a failure part way leaves the
  // remaining ones to be sent next time.
  const GrafLineSpec& w = D().wantLine;
  if (dev->width != widthOf(w)) {
    if (!width(widthOf(w))) return 0;
    dev->width = widthOf(w);
  }
  if (dev->rgb != rgb(w.colour)) {
    ColourRec c = colourRec(w.colour);
    if (!colour(&c)) return 0;
    dev->rgb = rgb(w.colour);
  }
  if (dev->type != styleOf(w.colour)) {
    if (!type(styleOf(w.colour))) return 0;
    dev->type = styleOf(w.colour);
  }
  return 1;
}

int grafApplyLine() {
  GrafDriver& d = D();
  // The flag is set once width, colour and type have gone through, and grafSetLine clears it.
  // Edges have their own device copy, so drawing outlines does not disturb it.
  if (d.lineInStep) return 1;
  if (!grafSendLine(&d.devLine, cgiLive.cgiLineWidth, cgiLive.cgiLineColour, cgiLive.cgiLineType)) return 0;
  d.lineInStep = 1;
  return 1;
}

int grafApplyFill() {
  GrafDriver& d = D();
  GrafDevFill& dev = d.devFill;
  const CgiOpTable& t = cgiLive;
  int want = styleOf(d.wantFill.colour);
  if (dev.rgb == rgb(d.wantFill.colour) && dev.style == want && dev.back == rgb(d.wantFill.back)) return 1;
  if (dev.rgb != rgb(d.wantFill.colour)) {
    ColourRec c = colourRec(d.wantFill.colour);
    if (!t.cgiFillColour(&c)) return 0;
    dev.rgb = rgb(d.wantFill.colour);
  }
  // A solid fill needs the fill colour and interior style 1, so it leaves before the hatch calls
  // below.
  if (want == 1) {
    if (dev.style != 1 && !t.cgiInteriorStyle(1)) return 0;
    dev.style = 1;
    // A solid fill keeps the device's background colour.
    if (dev.back >= 0) d.wantFill.back = withStyle(static_cast<uint32_t>(dev.back), styleOf(d.wantFill.back));
    else dev.back = rgb(d.wantFill.back);
    return 1;
  }
  // Styles 2 and up share the hatch interior, so going from one hatch to another skips this call.
  // dev.style is set at the very end; if a later call fails, the interior is sent again next time.
  if (dev.style < 2 && !t.cgiInteriorStyle(3)) return 0;
  if (dev.back != rgb(d.wantFill.back)) {
    ColourRec c = colourRec(d.wantFill.back);
    if (!t.cgiAuxColour(&c)) return 0;
    dev.back = rgb(d.wantFill.back);
  }
  if (dev.style != want) {
    // grafSetFill folds styles into 0 to 13, and 0 and 1 do not reach this line, which keeps the
    // index inside the table.
    if (!t.cgiHatchIndex(kHatch[want])) return 0;
  }
  dev.style = want;
  return 1;
}

int grafEdgeVisible(int on) {
  GrafDriver& d = D();
  if (d.edgeVisible == on) return 1;
  if (!cgiLive.cgiEdgeVisibility(on)) return 0;
  d.edgeVisible = on;
  return 1;
}

// Brings the device to mode m. The setters put the mode back to 0, so a run of shapes with
// unchanged attributes leaves at the first test.
int grafApplyMode(int m) {
  GrafDriver& d = D();
  if (m == d.mode) return 1;
  d.mode = m;
  // Edge attributes matter just where an outline is drawn. With an invisible line, mode 3 hides
  // the edge and comes down to a plain fill.
  if (m == 1 || m == 3) {
    if (d.lineVisible) {
      if (!grafSendLine(&d.devEdge, cgiLive.cgiEdgeWidth, cgiLive.cgiEdgeColour, cgiLive.cgiEdgeType)) return 0;
      if (!grafEdgeVisible(1)) return 0;
    } else if (!grafEdgeVisible(0)) {
      return 0;
    }
  }
  int want = styleOf(d.wantFill.colour);
  // An outline must not paint its inside, and fill style 0 paints nothing in the other modes
  // either. Recording 0 makes the next real fill send its interior style again.
  if ((m == 1 || want == 0) && d.devFill.style != 0) {
    if (!cgiLive.cgiInteriorStyle(4)) return 0;
    d.devFill.style = 0;
  }
  if (m == 1) return 1;
  if (m == 2 && !grafEdgeVisible(0)) return 0;
  if (want != 0) return grafApplyFill();
  return 1;
}

// The open path takes p; else nothing.
int grafPathAdd(const CgiPoint& p) { return cgiLive.cgiPolyline(1, &p); }

// Moves and lines pass through here; rectangles and text positions are handed on unconverted,
// whatever the coordinate mode.
CgiPoint grafMap(GraphPoint p) {
  if (D().coordMode == 2) return grafWorldToDevice(p.x, p.y);
  return CgiPoint{p.x, p.y};
}

int grafEllipseIn(const GraphRect* r, int32_t inset) {
  CgiRect c = cgiRect(r, inset);
  int32_t rx = (c.x1 - c.x0) / 2, ry = (c.y1 - c.y0) / 2;
  // A shape with no room left after the inset counts as drawn. From left 0 to right 101 with inset
  // 5, x runs from 5 to 96, giving a half axis of 45 and a centre at 50.
  if (rx <= 0 || ry <= 0) return 1;
  CgiPoint centre{c.x0 + rx, c.y0 + ry}, first{rx, 0}, second{0, ry};
  return cgiLive.cgiEllipse(&centre, &first, &second) ? 1 : 0;
}

int grafArcIn(const GraphRect* r, int32_t inset, int start, int sweep, int close) {
  CgiRect c = cgiRect(r, inset);
  int32_t rx = (c.x1 - c.x0) / 2, ry = (c.y1 - c.y0) / 2;
  if (rx <= 0 || ry <= 0) return 1;
  CgiPoint centre{c.x0 + rx, c.y0 + ry}, radii{rx, ry};
  return cgiLive.cgiArcAngles(&centre, &radii, start, sweep, 0, close) ? 1 : 0;
}

int grafPathClose(int how, int mode) {
  GrafDriver& d = D();
  d.pathOpen = 0;
  if (mode && !grafApplyMode(mode)) {
    // The figure has to be ended even when its attributes could not be sent; 2 is the ending used
    // where nothing is to be drawn.
    cgiLive.cgiEndFigure(2);
    return 0;
  }
  return cgiLive.cgiEndFigure(how) ? 1 : 0;
}
}  // namespace

void grafDriverReset() {
  GrafDriver& d = D();
  std::memset(&d, 0, sizeof d);
  // These values cannot equal a wanted one, so the first comparison of each field fails. The
  // zeroed rest leaves the line invisible and the fill empty until they are set.
  d.devLine = d.devEdge = GrafDevLine{INT32_MIN, -1, -1};
  d.devFill = GrafDevFill{-1, -1, -1};
  d.edgeVisible = -1;
  d.cachedSize = -1;
}

// ---- attributes

int grafSetLine(GrafColour colour, GrafColour second, uint32_t width) {
  GrafDriver& d = D();
  int t = styleOf(colour);
  // Style 20 means solid in the second colour. Other non-zero styles fold into 1 to 6 and then 2
  // and 3 change places: 9 folds to 3 and becomes 2. Style 0 stays and makes the line invisible.
  if (t == 20) {
    colour = withStyle(second, 1);
  } else if (t != 0) {
    t = (t - 1) % 6 + 1;
    if (t == 2 || t == 3) t = 5 - t;
    colour = withStyle(colour, t);
  }
  d.wantLine = GrafLineSpec{colour, second, width};
  // Half the width is cut to a whole number, so a width of 5 gives an inset of 2.
  d.halfWidth = widthOf(d.wantLine) / 2;
  d.lineVisible = widthOf(d.wantLine) != 0 && styleOf(colour) != 0;
  d.mode = 0;
  d.lineInStep = 0;
  return 1;
}

int grafSetFill(GrafColour colour, GrafColour back) {
  GrafDriver& d = D();
  int s = styleOf(colour);
  // Styles fold into 1 to 14, so 15 becomes 1. Style 14, also reached from 20, is stored as solid
  // in the back colour, which leaves 0 to 13 for the device.
  if (s == 20) s = 14;
  else if (s != 0) s = (s - 1) % 14 + 1;
  colour = s == 14 ? withStyle(back, 1) : withStyle(colour, s);
  d.wantFill = GrafFillSpec{colour, back};
  d.mode = 0;
  return 1;
}

int grafSetTextStyle(const GrafTextStyle* style) {
  GrafDriver& d = D();
  GrafTextStyle s = style ? *style : GrafTextStyle{0, 0, 0, 1, 12, 1};
  int ok = cgiLive.cgiFontSelect(s.font) ? 1 : 0;
  // The height is sent again after a failed selection even if the size is the same, since the
  // device may not hold it. Heights are in twentieths of a point: 12 points give 240.
  if (ok && (s.size != d.cachedSize || !d.fontSelected)) {
    ok = cgiLive.cgiCharHeight(s.size * 20) ? 1 : 0;
    d.cachedSize = ok ? s.size : -1;
  }
  if (ok) {
    ColourRec c{s.red, s.green, s.blue, 1, 0};
    ok = cgiLive.cgiTextColour(&c) ? 1 : 0;
  }
  d.fontSelected = ok;
  return ok;
}

int grafFontHeight() { return cgiLive.cgiFontHeightNow(); }
int grafFontDescent() { return cgiLive.cgiFontDescent(); }
int grafFontLineHeight() { return cgiLive.cgiFontAscent() + cgiLive.cgiFontDescent(); }
// The descent cancels out, leaving the ascent less the font height.
int grafFontLeading() { return grafFontLineHeight() - grafFontHeight() - grafFontDescent(); }
int grafTextWidth(const uint8_t* text) { return text && text[0] ? cgiLive.cgiCharWidthOf(text) : 0; }
int grafGroupBegin() { return cgiLive.cgiBeginGroup(0) ? 1 : 0; }
int grafGroupEnd() { return cgiLive.cgiEndGroup(0) ? 1 : 0; }

// ---- primitives

int grafMoveTo(GraphPoint p) {
  GrafDriver& d = D();
  // The point is kept in device units, so a later change of coordinate mode does not move the
  // start of the next line.
  d.currentPoint = grafMap(p);
  return d.pathOpen ? grafPathAdd(d.currentPoint) : 1;
}

int grafLineTo(GraphPoint p) {
  GrafDriver& d = D();
  CgiPoint q = grafMap(p);
  int result;
  // An open path takes the point whether or not the line is visible, because the call that ends
  // the path decides how it is drawn.
  if (d.pathOpen) {
    result = grafPathAdd(q);
  } else if (!d.lineVisible) {
    result = 0;
  } else {
    CgiPoint two[2] = {d.currentPoint, q};
    result = grafApplyLine() && cgiLive.cgiPolyline(2, two) ? 1 : 0;
  }
  d.currentPoint = q;
  return result;
}

int grafLine(GraphPoint p, GraphPoint q) {
  grafMoveTo(p);
  return grafLineTo(q);
}

int grafRectOutline(const GraphRect* r) {
  GrafDriver& d = D();
  if (!r || !d.lineVisible) return 1;
  if (!grafApplyMode(1)) return 0;
  CgiRect c = cgiRect(r, d.halfWidth);
  return cgiLive.cgiRectangle(&c) ? 1 : 0;
}

int grafRectFill(const GraphRect* r) {
  // The edge is hidden for a plain fill, so the rectangle is used at full size, without the
  // half-width inset of the outlined shapes.
  if (!r) return 1;
  if (!grafApplyMode(2)) return 0;
  CgiRect c = cgiRect(r, 0);
  return cgiLive.cgiRectangle(&c) ? 1 : 0;
}

int grafRectFillEdge(const GraphRect* r) {
  if (!r) return 1;
  if (!grafApplyMode(3)) return 0;
  CgiRect c = cgiRect(r, D().halfWidth);
  return cgiLive.cgiRectangle(&c) ? 1 : 0;
}

int grafShadowRect(const GraphRect* r, int) { return grafRectFill(r); }

int grafEllipseOutline(const GraphRect* r) {
  if (!r || !D().lineVisible) return 1;
  if (!grafApplyMode(1)) return 0;
  return grafEllipseIn(r, D().halfWidth);
}

int grafEllipseFill(const GraphRect* r) {
  if (!r) return 1;
  if (!grafApplyMode(2)) return 0;
  return grafEllipseIn(r, 0);
}

int grafEllipseFillEdge(const GraphRect* r) {
  if (!r) return 1;
  if (!grafApplyMode(3)) return 0;
  return grafEllipseIn(r, D().halfWidth);
}

int grafSectorFillEdge(const GraphRect* r, int start, int sweep) {
  if (!r) return 1;
  if (!grafApplyMode(3)) return 0;
  return grafArcIn(r, D().halfWidth, start, sweep, 0);
}

int grafArc(const GraphRect* r, int start, int sweep) {
  GrafDriver& d = D();
  if (!r) return 1;
  // Inside a path the arc adds to the figure without an inset and without sending line attributes;
  // those follow when the path ends.
  if (d.pathOpen) return grafArcIn(r, 0, start, sweep, 2);
  if (!d.lineVisible) return 1;
  if (!grafApplyLine()) return 0;
  return grafArcIn(r, d.halfWidth, start, sweep, 2);
}

void grafEllipsePoint(GraphPoint* out, const GraphRect* r, int angle) {
  if (!out || !r) return;
  CgiRect c = cgiRect(r, D().halfWidth);
  // The products are 64 bits wide because a half axis times a 16.16 cosine can pass 32 bits. The
  // added half rounds away from zero: half axis 100 and cosine 46341 give 71.
  int64_t rx = (c.x1 - c.x0) / 2, ry = (c.y1 - c.y0) / 2;
  int64_t cs = itrigCos(angle), sn = itrigSin(angle);
  int64_t dx = rx * cs + (cs < 0 ? -32768 : 32768), dy = ry * sn + (sn < 0 ? -32768 : 32768);
  out->x = static_cast<int16_t>(c.x0 + rx + dx / 65536);
  out->y = static_cast<int16_t>(c.y0 + ry + dy / 65536);
}

int grafText(GraphPoint p, const uint8_t* text, int flags) {
  if (!text || !text[0]) return 1;
  // Right wins over centre and cap over half when both flags are set; with none, the point is the
  // left end of the baseline.
  int h = flags & GRAF_TEXT_RIGHT ? 3 : flags & GRAF_TEXT_CENTRE ? 2 : 1;
  int v = flags & GRAF_TEXT_CAP ? 2 : flags & GRAF_TEXT_HALF ? 3 : 4;
  if (!cgiLive.cgiTextAlignment(h, v, 0.0, 0.0)) return 0;
  CgiPoint at{p.x, p.y};
  return cgiLive.cgiText(&at, nullptr, 0, text) ? 1 : 0;
}

int grafTextUp(GraphPoint p, const uint8_t* text, int flags) {
  static const CgiPoint up{-1, 0}, base{0, 1}, up0{0, 1}, base0{1, 0};
  if (!text || !text[0]) return 1;
  if (!cgiLive.cgiCharOrientation(&up, &base)) return 0;
  // The orientation is put back even if the text fails, so that later texts run level again.
  int ok = grafText(p, text, flags);
  return cgiLive.cgiCharOrientation(&up0, &base0) ? ok : 0;
}

int grafMarker(const GrafMarker* marker, GraphPoint p) {
  if (!marker) return 1;
  int shape = static_cast<int>(marker->colour >> 24);
  if (shape <= 0 || shape > 11) return 1;
  // The top byte holds the shape number, so it is replaced by style 1 before the colour serves as
  // a line or fill. The marker's line and fill stay set afterwards.
  uint32_t colour = withStyle(marker->colour, 1);
  int width = marker->lineWidth;
  if (shape >= 6) width *= 2;
  grafSetFill(colour, colour);
  grafSetLine(colour, colour, static_cast<uint16_t>(width));
  int16_t h = static_cast<int16_t>(marker->size / 2);
  // P takes x first and swaps, as the initialiser of GraphPoint has y first.
  auto P = [](int x, int y) { return GraphPoint{static_cast<int16_t>(y), static_cast<int16_t>(x)}; };
  int x = p.x, y = p.y;
  GraphRect R{static_cast<int16_t>(y - h), static_cast<int16_t>(x - h), static_cast<int16_t>(y + h),
              static_cast<int16_t>(x + h)};
  switch (shape) {
    case 1:
    case 7: {
      // Both strokes are drawn before the results are joined, so a failed first one does not
      // suppress the second.
      int a = grafLine(P(x, y - h), P(x, y + h));
      int b = grafLine(P(x - h, y), P(x + h, y));
      return a && b;
    }
    case 2:
    case 8: {
      int a = grafLine(P(x - h, y - h), P(x + h, y + h));
      int b = grafLine(P(x + h, y - h), P(x - h, y + h));
      return a && b;
    }
    case 3: return grafRectOutline(&R);
    case 4:
    case 10: return grafEllipseOutline(&R);
    case 5: {
      int ok = grafLine(P(x - h, y), P(x, y - h));
      ok &= grafLineTo(P(x + h, y));
      ok &= grafLineTo(P(x, y + h));
      ok &= grafLineTo(P(x - h, y));
      return ok;
    }
    case 6: return grafEllipseFill(&R);
    case 9: return grafRectFill(&R);
    default:  // 11: the diamond filled
      grafPathBegin();
      grafMoveTo(P(x - h, y));
      grafLineTo(P(x, y - h));
      grafLineTo(P(x + h, y));
      grafLineTo(P(x, y + h));
      grafLineTo(P(x - h, y));
      return grafPathFill();
  }
}

int grafPathBegin() {
  // If the figure cannot be begun the flag stays 0, and following lines are drawn directly instead
  // of being collected.
  D().pathOpen = cgiLive.cgiBeginFigure() ? 1 : 0;
  return D().pathOpen;
}

// Ends the path as a line with the polyline attributes, where grafPathOutline ends it as a shape
// with the edge attributes.
int grafPathStroke() {
  GrafDriver& d = D();
  d.pathOpen = 0;
  if (!d.lineVisible) return cgiLive.cgiEndFigure(2) ? 1 : 0;
  if (!grafApplyLine()) {
    cgiLive.cgiEndFigure(2);
    return 0;
  }
  return cgiLive.cgiEndFigure(0) ? 1 : 0;
}

int grafPathOutline() {
  if (!D().lineVisible) {
    D().pathOpen = 0;
    return cgiLive.cgiEndFigure(2) ? 1 : 0;
  }
  return grafPathClose(1, 1);
}

int grafPathFill() { return grafPathClose(1, 2); }
int grafPathFillEdge() { return grafPathClose(1, 3); }

int grafShadedPolygonEnd(GrafColour colour, GrafColour colour2, int withEdge) {
  GrafDriver& d = D();
  GrafFillSpec saved = d.wantFill;
  // The top byte of colour2 is the weight of the new colours: 0 keeps the current fill and 255
  // replaces it. With weight 51, a part of 100 mixed towards 200 gives (10200 + 20400 + 128) / 255
  // = 120.
  uint32_t a = colour2 >> 24;
  auto mix = [a](uint32_t from, uint32_t to, int shift) {
    uint32_t o = from >> shift & 0xFF, n = to >> shift & 0xFF;
    return ((n * a + o * (255 - a) + 128) / 255) << shift;
  };
  GrafFillSpec f;
  // The style byte is taken over unmixed, so a hatched fill keeps its hatch.
  f.colour = (saved.colour & 0xFF000000) | mix(saved.colour, colour, 0) | mix(saved.colour, colour, 8) |
             mix(saved.colour, colour, 16);
  f.back = a << 24 | mix(saved.back, colour2, 0) | mix(saved.back, colour2, 8) | mix(saved.back, colour2, 16);
  d.wantFill = f;
  // The mode is cleared on both sides of the drawing: here so the mixed fill is sent, and below so
  // the next shape goes back to the saved one.
  d.mode = 0;
  int ok = grafPathClose(1, withEdge ? 3 : 2);
  d.wantFill = saved;
  d.mode = 0;
  return ok;
}

// ---- boxes

int grafBoxShows(const GrafBox* box) {
  return box && ((box->fillColour >> 24) != 0 || ((box->fillBack >> 24) & (GRAF_BOX_SHADOW | GRAF_BOX_BORDER)) != 0);
}

namespace {
int boxBorderKind(const GrafBox* b) {
  // The border kind sits in the top byte of fillBack, and a border colour of style 0 switches the
  // border off whatever the kind.
  return (b->borderColour >> 24) != 0 ? static_cast<int>((b->fillBack >> 24) & GRAF_BOX_BORDER) : 0;
}
bool boxShadow(const GrafBox* b) { return ((b->fillBack >> 24) & GRAF_BOX_SHADOW) != 0; }
}  // namespace

void grafBoxMargins(const GrafBox* box, int16_t m[4]) {
  m[0] = m[1] = m[2] = m[3] = 0;
  if (!box) return;
  int k = boxBorderKind(box), w = box->borderWidth;
  // These sums match what grafBoxDraw paints. Kind 8 with w = 20 has an outer line from 0 to 20
  // and an inner one from 60 to 80, hence 4 * w; doubling one of the lines adds another w.
  int all = k == 0 ? 0 : k == 4 ? w : k == 8 ? 4 * w : 5 * w;
  for (int i = 0; i < 4; ++i) m[i] = static_cast<int16_t>(all);
  if (!boxShadow(box)) return;
  int dx = box->shadowDx, dy = box->shadowDy;
  // The entries of m are bottom, left, top and right. The shadow widens the side it falls on:
  // right for a positive dx, bottom for a positive dy.
  if (dx < 0) m[1] = static_cast<int16_t>(m[1] - dx);
  else m[3] = static_cast<int16_t>(m[3] + dx);
  if (dy < 0) m[2] = static_cast<int16_t>(m[2] - dy);
  else m[0] = static_cast<int16_t>(m[0] + dy);
}

int grafBoxDraw(const GrafBox* box, const GraphRect* r) {
  if (!box || !r) return 1;
  // Results are gathered with &= instead of returning early, so the group is ended even after a
  // failure.
  int ok = grafGroupBegin();
  GraphRect B = *r;
  if (boxShadow(box)) {
    GraphRect A = *r, S = *r;
    int dx = box->shadowDx, dy = box->shadowDy;
    auto s16 = [](int v) { return static_cast<int16_t>(v); };
    // The rectangle includes the shadow, so the body shrinks away from it. For 0 to 100 both ways
    // with dx = dy = 10, the body is x 0 to 90, y 10 to 100, and the strips are x 10 to 100, y 0
    // to 10 and x 90 to 100, y 0 to 90. No shadow lies under the body, so it does not show through
    // an unfilled box.
    if (dx >= 0) {
      B.right = s16(B.right - dx);
      A.left = s16(r->left + dx);
      S.left = s16(r->right - dx);
    } else {
      B.left = s16(B.left - dx);
      A.right = s16(r->right + dx);
      S.right = s16(r->left - dx);
    }
    if (dy >= 0) {
      B.bottom = s16(B.bottom + dy);
      A.top = s16(r->bottom + dy);
      S.top = s16(r->top - dy);
    } else {
      B.top = s16(B.top + dy);
      A.bottom = s16(r->top + dy);
      S.bottom = s16(r->bottom - dy);
    }
    grafSetFill(box->shadowColour, box->shadowBack);
    ok &= grafShadowRect(&A, 1);
    ok &= grafShadowRect(&S, 1);
  }
  int k = boxBorderKind(box), w = box->borderWidth;
  bool filled = (box->fillColour >> 24) != 0;
  int outer = k == GRAF_BORDER_HEAVY_OUTER ? 2 * w : w;
  if (k) {
    grafSetLine(box->borderColour, box->borderBack, static_cast<uint16_t>(outer));
    // A filled box gets its outer border together with the fill below, so the outline is drawn
    // separately just when there is no fill.
    if (!filled) ok &= grafRectOutline(&B);
  }
  if (filled) {
    grafSetFill(box->fillColour, box->fillBack);
    ok &= k ? grafRectFillEdge(&B) : grafRectFill(&B);
  }
  if (k && k != GRAF_BORDER_SINGLE) {
    // The inner line starts after the outer one and a gap of 2 * w: with w = 20 and a doubled
    // outer line that is 40 + 40 = 80.
    int in = outer + 2 * w;
    B.left = static_cast<int16_t>(B.left + in);
    B.bottom = static_cast<int16_t>(B.bottom + in);
    B.right = static_cast<int16_t>(B.right - in);
    B.top = static_cast<int16_t>(B.top - in);
    grafSetLine(box->borderColour, box->borderBack, static_cast<uint16_t>(k == GRAF_BORDER_HEAVY_INNER ? 2 * w : w));
    ok &= grafRectOutline(&B);
  }
  ok &= grafGroupEnd();
  return ok;
}
