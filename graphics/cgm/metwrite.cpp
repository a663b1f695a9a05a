// The metafile writer: a drawing device that draws nothing and turns the live
// drawing slots into CGM element writers, so that whatever is drawn through
// the CGI comes out as one element per call. Attribute writers also run the
// CGI's own operation, so the drawing state stays exact. The file is written
// through the safe update: until the end succeeds the old file stays as it
// was, and a failed begin, write or end leaves no partial file behind.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "graphics/cgi/cgidraw.h"
#include "graphics/cgi/cgitext.h"
#include "graphics/cgm/cgm.h"
#include "platform/colour.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"

namespace {
enum : int {
  TEMPLATE_BLOCK = 256,
  POINT_BYTES = 4,
  SEPARATE = 0x10,  // outline break flag: the next contour starts a new polygon
};
constexpr int POINTS_MAX = static_cast<int>(CGM_LENGTH_MAX) / static_cast<int>(POINT_BYTES);  // points of one element

struct MetWriter {
  FileRec file;      // the picture
  FileRec work;      // the safe update's work file, written meanwhile
  uint8_t* buffer;   // CGM_BUFFER bytes, null while idle
  int fill;
  int failed;        // a write failed: every later one is refused
  int created;       // the picture's file was made by this writer (removed when it fails)
  int zeroIsPage;    // indexed colour: entry 0 holds the page's colour, colour 0 is written as entry 16
  CgiRect extent;
};
MetWriter met;

bool metDirect() { return (SysSettings[SET_GRAPHICS] & GFX_DIRECT_METAFILE) != 0; }

// ---- the device: 16 colours, accepts everything, draws nothing

int metNothing() { return 0; }
int metNothing1(int) { return 0; }
int metNothing2(int, int) { return 0; }
int metNothing3(int, int, int) { return 0; }
int metNothing4(int, int, int, int) { return 0; }
int metClear(int, int, int, int, int, int) { return 0; }
int metPoint(int, int, const ColourRec*) { return 0; }
int metDescription(int16_t*) { return 0; }

int metColourEntries(int first, int count, ColourRec* dest) {
  if (first < 0 || count < 0 || first + count > 16 || !dest) return 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* c = gioReferenceColours[first + i];
    dest[i] = ColourRec{c[0], c[1], c[2], 1, 0};
  }
  return 1;
}

int metDeviceCaps(int16_t* caps) {
  const int16_t c[GD_CAPS] = {1, 1, 1, -32767, 32767, 0};
  return gdBlockCopy(caps, c, GD_CAPS);
}

int metDeviceInfo(int16_t* caps) {
  const int16_t c[GD_COLOUR_CAPS] = {16, 16, 1, static_cast<int16_t>(metDirect() ? GD_MODEL_DIRECT : GD_MODEL_INDEXED),
                                     0, 0, 1, 0};
  return gdBlockCopy(caps, c, GD_COLOUR_CAPS);
}

int32_t metReadPixel(int, int) { return 0; }

void metFail() {
  met.failed = 1;
  cgiError = CGM_MSG_WRITE;
}

int metFlush() {
  if (met.fill > 0 && !fileWrite(met.fill, met.buffer, &met.work)) {
    metFail();
    return 0;
  }
  met.fill = 0;
  return 1;
}

int metPad(int length) {
  static const uint8_t zero = 0;
  return length % 2 ? cgmPutBytes(1, &zero) : 1;
}

int metWord(int word, int value) { return cgmPutHeader(word, 2) && cgmPutWord(value); }

// A template member copied as it stands.
int metWriteTemplate(const char* name) {
  FileRec t;
  if (!fileBuildName(name, 3, "", &t) || !fileOpenMember(&t, CGM_TEMPLATE_TYPE, 0)) {
    cgiError = CGM_MSG_OPEN;
    std::snprintf(msgArgText, sizeof msgArgText, "%s", name);
    return 0;
  }
  uint8_t block[TEMPLATE_BLOCK];
  int ok = 1;
  for (;;) {
    int got = fileRead(TEMPLATE_BLOCK, block, &t) ? TEMPLATE_BLOCK : static_cast<int>(fileCount);
    if (fileStatus == FST_FAIL) {
      cgiError = CGM_MSG_TEMPLATE;
      std::snprintf(msgArgText, sizeof msgArgText, "%s", name);
      ok = 0;
      break;
    }
    if (got <= 0) break;
    if (!cgmPutBytes(got, block)) {
      ok = 0;
      break;
    }
  }
  fileClose(&t);
  return ok;
}

void metDrop() {
  updAbandonFile(&met.file, &met.work, nullptr, met.created);
  met.created = 0;
  memFree(&met.buffer);
  met.fill = 0;
}

// ---- primitives

int metPoints(int word, int count, const CgiPoint* points) {
  if (count < 0 || (count && !points)) return 0;
  return cgmPutHeader(word, count * POINT_BYTES) && cgmPutPoints(count, points);
}

// Lines of more points than one element holds go out as several, each
// starting at the last point of the one before.
int metPolyline(int count, const CgiPoint* points) {
  if (count <= POINTS_MAX) return metPoints(CGM_POLYLINE, count, points);
  for (int at = 0; at + 1 < count; at += POINTS_MAX - 1)
    if (!metPoints(CGM_POLYLINE, std::min(POINTS_MAX, count - at), points + at)) return 0;
  return 1;
}

int metDisjoint(int count, const CgiPoint* points) {
  const int most = POINTS_MAX & ~1;
  for (int at = 0; at < count || at == 0; at += most)
    if (!metPoints(CGM_DISJOINT_POLYLINE, std::min(most, count - at), points + at)) return 0;
  return 1;
}

// A polygon cannot be cut: one with more points than an element holds is
// refused.
int metPolygon(int count, const CgiPoint* points) {
  if (count > POINTS_MAX) {
    cgiError = CGM_MSG_WRITE;
    return 0;
  }
  return metPoints(CGM_POLYGON, count, points);
}

int metRectangle(const CgiRect* r) {
  if (!r) return 0;
  CgiPoint p[2] = {{r->x0, r->y0}, {r->x1, r->y1}};
  return metPoints(CGM_RECTANGLE, 2, p);
}

int metCircle(const CgiPoint* c, int radius) {
  if (!c) return 0;
  return cgmPutHeader(CGM_CIRCLE, 6) && cgmPutPoint(c) && cgmPutWord(cgiLengthToDeviceX(radius));
}

int metEllipse(const CgiPoint* c, const CgiPoint* first, const CgiPoint* second) {
  if (!c || !first || !second) return 0;
  CgiPoint p[3] = {*c, {c->x + first->x, c->y + first->y}, {c->x + second->x, c->y + second->y}};
  return metPoints(CGM_ELLIPSE, 3, p);
}

int metClipRect(CgiRect* r) {
  if (!r) return 0;
  CgiPoint p[2] = {{r->x0, r->y0}, {r->x1, r->y1}};
  return metPoints(CGM_CLIP_RECTANGLE, 2, p);
}

// The drawing layer's clip is on at 0 and off at any other value; the file's
// is on at 1.
int metClipIndicator(int off) { return metWord(CGM_CLIP_INDICATOR, off ? 0 : 1); }

int metExtent(CgiRect* r, CgiPoint* size) {
  if (r) *r = met.extent;
  if (size) *size = CgiPoint{met.extent.x1 - met.extent.x0 + 1, met.extent.y1 - met.extent.y0 + 1};
  return 1;
}

// ---- attributes: the element, then the drawing layer's own operation

int metColour(int word, const ColourRec* c) {
  CgiColour* p = cgiPackScratch(c);
  return p && cgmPutColour(word, *p);
}

int metLineType(int t) { return metWord(CGM_LINE_TYPE, t) & cgiLineType(t); }
int metLineWidth(int w) { return metWord(CGM_LINE_WIDTH, cgiLengthToDeviceX(w)) & cgiLineWidth(w); }
int metLineColour(const ColourRec* c) { return metColour(CGM_LINE_COLOUR, c) & cgiLineColour(c); }
int metInterior(int s) { return metWord(CGM_INTERIOR_STYLE, s) & cgiInteriorStyle(s); }
int metFillColour(const ColourRec* c) { return metColour(CGM_FILL_COLOUR, c) & cgiFillColour(c); }
int metHatch(int i) { return metWord(CGM_HATCH_INDEX, i) & cgiHatchIndex(i); }
int metPattern(int i) { return metWord(CGM_PATTERN_INDEX, i) & cgiPatternIndex(i); }
int metFillRef(const CgiPoint* p) {
  return (p && cgmPutHeader(CGM_FILL_REFERENCE_POINT, POINT_BYTES) && cgmPutPoint(p)) & cgiFillRef(p);
}
int metEdgeType(int t) { return metWord(CGM_EDGE_TYPE, t) & cgiEdgeType(t); }
int metEdgeWidth(int w) { return metWord(CGM_EDGE_WIDTH, cgiLengthToDeviceX(w)) & cgiEdgeWidth(w); }
int metEdgeColour(const ColourRec* c) { return metColour(CGM_EDGE_COLOUR, c) & cgiEdgeColour(c); }
int metEdgeVisibility(int on) { return metWord(CGM_EDGE_VISIBILITY, on ? 1 : 0) & cgiEdgeVisibility(on); }
int metAuxColour(const ColourRec* c) { return metColour(CGM_AUXILIARY_COLOUR, c) & cgiAuxColour(c); }
int metTransparency(int f) { return metWord(CGM_TRANSPARENCY, f ? 1 : 0) & cgiTransparency(f); }
int metGroup(int) { return 1; }

// ---- text attributes

int metFontIndex(int r) { return metWord(CGM_TEXT_FONT_INDEX, r); }

int metFontSelect(int r) {
  int ok = r == cgiTextState.font ? 1 : metFontIndex(r);
  return ok & cgiFontSelect(r);
}

int metExpansion(double f) { return (cgmPutHeader(CGM_CHARACTER_EXPANSION, 4) && cgmPutReal(f)) & cgiCharExpansion(f); }
int metSpacing(double s) { return (cgmPutHeader(CGM_CHARACTER_SPACING, 4) && cgmPutReal(s)) & cgiCharSpacing(s); }
int metHeight(int h) { return metWord(CGM_CHARACTER_HEIGHT, cgiLengthToDeviceY(h)) & cgiCharHeight(h); }

int metTextColour(const ColourRec* c) {
  CgiState* s = cgiCurrent;
  if (!s) return 0;
  CgiColour was = s->cs_text_colour;
  int ok = cgiTextColour(c);
  if (cgiColoursDiffer(was, s->cs_text_colour)) ok &= cgmPutColour(CGM_TEXT_COLOUR, s->cs_text_colour);
  return ok;
}

// The vectors as the picture's quarter turns turn them; the drawing layer
// takes them unturned.
int metOrientation(const CgiPoint* up, const CgiPoint* base) {
  if (!up || !base || !cgiCurrent) return 0;
  int w[4] = {0, 0, 0, 0};
  switch (cgiCurrent->cs_rotation) {
    case 0: w[0] = up->x, w[1] = up->y, w[2] = base->x, w[3] = base->y; break;
    case 1: w[0] = -up->y, w[1] = up->x, w[2] = -base->y, w[3] = base->x; break;
    case 2: w[0] = -up->x, w[1] = -up->y, w[2] = -base->x, w[3] = -base->y; break;
    case 3: w[0] = up->y, w[1] = -up->x, w[2] = base->y, w[3] = -base->x; break;
    default: break;
  }
  int ok = cgmPutHeader(CGM_CHARACTER_ORIENTATION, 8);
  for (int v : w) ok = ok && cgmPutWord(v);
  return ok & cgiCharOrientation(up, base);
}

int metAlignment(int h, int v, double ch, double cv) {
  int ok = cgmPutHeader(CGM_TEXT_ALIGNMENT, 12) && cgmPutWord(h) && cgmPutWord(v) && cgmPutReal(ch) && cgmPutReal(cv);
  return ok & cgiTextAlignment(h, v, ch, cv);
}

int metPrivateEscape(int which, int value) {
  const uint8_t bytes[6] = {0xFF, static_cast<uint8_t>(which == CGI_ESC_SCRIPT ? 0xFE : 0xFF),
                            static_cast<uint8_t>(which == CGI_ESC_SCRIPT ? 3 : 5), 0, 0,
                            static_cast<uint8_t>(value)};
  return cgmPutHeader(CGM_ESCAPE, 6) && cgmPutBytes(6, bytes);
}

// Slot 63: before a text (phase 0) the fill, edge and line attributes become
// those of glyphs in the text colour; after it (phase 1) they go back. With
// colour-only set, after a colour escape, only the colours change.
int metTextAttributes(int phase, int colourOnly) {
  CgiState* s = cgiCurrent;
  if (!s) return 0;
  int ok = 1, prefs = SysSettings[SET_GRAPHICS];
  bool edges = (prefs & GFX_OUTLINE_ONLY) && (prefs & GFX_DRAW_EDGES);
  if (colourOnly || cgiColoursDiffer(s->cs_text_colour, s->cs_fill_colour))
    ok = ok && cgmPutColour(CGM_FILL_COLOUR, phase ? s->cs_fill_colour : s->cs_text_colour);
  if (edges && (colourOnly || cgiColoursDiffer(s->cs_text_colour, s->cs_line_colour)))
    ok = ok && cgmPutColour(CGM_LINE_COLOUR, phase ? s->cs_line_colour : s->cs_text_colour);
  if (colourOnly) return ok;
  if (s->cs_interior != 1) ok = ok && metWord(CGM_INTERIOR_STYLE, phase ? s->cs_interior : 1);
  if (s->cs_edge_visible) ok = ok && metWord(CGM_EDGE_VISIBILITY, phase ? 1 : 0);
  int width = cgiLengthToDeviceX(s->cs_line_width);
  if (edges && width != 1) ok = ok && metWord(CGM_LINE_WIDTH, phase ? width : 1);
  return ok;
}

// Slot 59: characters go out in TEXT (or RESTRICTED TEXT) and APPEND TEXT
// pieces, the escapes between them as their own elements. A font escape is
// written as it stands: like the text itself it changes no current font.
int metText(CgiPoint* P, CgiPoint* E, int restricted, const uint8_t* s) {
  CgiState* cs = cgiCurrent;
  if (!P || !s || !cs || (restricted && !E)) return 0;
  int n = s[0], ok = 1, pieces = 0, coloured = 0;
  uint8_t chars[256];
  int count = 0;
  auto flush = [&](int final) {
    if (count == 0 && !(final && pieces)) return;
    ok = ok && cgmPutText(pieces == 0, restricted, P, E, chars, count, final);
    ++pieces;
    count = 0;
  };
  for (int i = 1; i <= n && ok;) {
    if (s[i] != CGI_ESC) {
      chars[count++] = s[i++];
      continue;
    }
    flush(0);
    int code = i + 1 <= n ? s[i + 1] : -1;
    switch (code) {
      case CGI_ESC_FONT:
        if (i + 3 > n) {
          i = n + 1;  // cut short by the string's end
          break;
        }
        ok = ok && metFontIndex(static_cast<int16_t>(s[i + 2] | s[i + 3] << 8));
        i += 4;
        break;
      case CGI_ESC_COLOUR: {
        if (i + 7 > n) {
          i = n + 1;
          break;
        }
        ColourRec c = {s[i + 2], s[i + 3], s[i + 4], s[i + 5], static_cast<uint16_t>(s[i + 6] | s[i + 7] << 8)};
        cgiTextColour(&c);
        ok = ok && cgmPutColour(CGM_TEXT_COLOUR, cs->cs_text_colour) && metTextAttributes(0, 1);
        coloured = 1;
        i += 8;
        break;
      }
      case CGI_ESC_SCRIPT:
      case CGI_ESC_DECORATION:
        if (i + 2 > n) {
          i = n + 1;
          break;
        }
        ok = ok && metPrivateEscape(code, s[i + 2]);
        i += 3;
        break;
      case -1:
        i = n + 1;  // an escape byte at the very end has no code
        break;
      default:
        chars[count++] = static_cast<uint8_t>(code);
        i += 2;
        break;
    }
  }
  flush(1);
  // The glyph fill colour the colour escapes set goes back to the fill colour.
  if (coloured) ok = ok && metTextAttributes(1, 1);
  return ok;
}

// Slot 15: glyph outlines (breaks x = -1 with the separate-polygon flag) as
// POLYGON elements, holes joined to their polygon's first point; with both the
// outline-only and the draw-edges preferences, each contour as a POLYLINE.
int metOutlineDraw(int count, const CgiPoint* P) {
  CgiState* s = cgiCurrent;
  if (!s || count <= 0 || !P) return s ? 1 : 0;
  int prefs = SysSettings[SET_GRAPHICS], ok = 1;
  if (!(prefs & GFX_OUTLINE_ONLY)) {
    // Each contour adds at most its closing point and the anchor.
    uint64_t need = 2 * static_cast<uint64_t>(count) + 40;
    if (need > UINT32_MAX || !cgiReserveDevicePoints(static_cast<uint32_t>(need))) {
      cgiError = CGM_MSG_WRITER_MEMORY;
      return 1;
    }
    GdPoint* dp = s->cs_dpoints;
    int n = 0, start = 0;
    bool hole = false;
    auto endContour = [&](int flag) {
      if (n > start) {
        dp[n++] = dp[start];
        if (hole) dp[n++] = dp[0];
      }
      if (flag & SEPARATE) {
        if (n > 0) ok = ok && cgmPutPolygonRun(n, dp);
        n = 0;
        hole = false;
      } else {
        hole = n > 0;
      }
      start = n;
    };
    for (int i = 0; i < count; ++i) {
      if (P[i].x == -1) {
        endContour(P[i].y);
        continue;
      }
      GdPoint q{};
      cgiToDevice(&P[i], &q);
      if (n > start && dp[n - 1].x == q.x && dp[n - 1].y == q.y) continue;
      dp[n++] = q;
    }
    endContour(SEPARATE);
  }
  if ((prefs & GFX_OUTLINE_ONLY) && (prefs & GFX_DRAW_EDGES)) {
    for (int i = 0; i < count && ok;) {
      int j = i;
      while (j < count && P[j].x != -1) ++j;
      int m = j - i;
      if (m > 0) {
        bool closes = P[j - 1].x != P[i].x || P[j - 1].y != P[i].y;
        ok = cgmPutHeader(CGM_POLYLINE, (m + closes) * POINT_BYTES) && cgmPutPoints(m, P + i) &&
             (!closes || cgmPutPoint(P + i));
      }
      i = j + 1;
    }
  }
  return ok;
}

void metSlotsInstall(int outlines) {
  gdCurrent = &metDevice;
  CgiOpTable& t = cgiLive;
  t.cgiDeviceExtent = metExtent;
  t.cgiClipRect = metClipRect;
  t.cgiClipIndicator = metClipIndicator;
  t.cgiDrawPolyline = metPolyline;
  t.cgiDisjointPolyline = metDisjoint;
  t.cgiPolygon = metPolygon;
  t.cgiRectangle = metRectangle;
  t.cgiCircle = metCircle;
  t.cgiEllipse = metEllipse;
  t.cgiLineType = metLineType;
  t.cgiLineWidth = metLineWidth;
  t.cgiLineColour = metLineColour;
  t.cgiInteriorStyle = metInterior;
  t.cgiFillColour = metFillColour;
  t.cgiHatchIndex = metHatch;
  t.cgiPatternIndex = metPattern;
  t.cgiFillRef = metFillRef;
  t.cgiEdgeType = metEdgeType;
  t.cgiEdgeWidth = metEdgeWidth;
  t.cgiEdgeColour = metEdgeColour;
  t.cgiEdgeVisibility = metEdgeVisibility;
  t.cgiAuxColour = metAuxColour;
  t.cgiTransparency = metTransparency;
  t.cgiBeginGroup = metGroup;
  t.cgiEndGroup = metGroup;
  t.cgiTextAttributes = metTextAttributes;
  t.cgiOutlineDraw = metOutlineDraw;
  if (outlines) return;
  t.cgiText = metText;
  t.cgiFontSelect = metFontSelect;
  t.cgiCharExpansion = metExpansion;
  t.cgiCharSpacing = metSpacing;
  t.cgiTextColour = metTextColour;
  t.cgiCharHeight = metHeight;
  t.cgiCharOrientation = metOrientation;
  t.cgiTextAlignment = metAlignment;
}
}  // namespace

const GdDriver metDevice = {
    metClear,        metNothing,      metNothing4,     metPoint,        nullptr,         metColourEntries,
    metDeviceCaps,   metDeviceInfo,   metColourEntries, metDescription, metNothing,      metNothing3,
    metNothing1,     metNothing4,     metNothing,      metNothing3,     metNothing1,     metNothing1,
    metNothing2,     metNothing3,     metNothing3,     metNothing1,     metNothing1,     metNothing1,
    metNothing,      metNothing,      metNothing4,     metReadPixel,    nullptr,         nullptr,
    nullptr,         nullptr,         nullptr,         nullptr,
};

// ---- primitives of the element encoding

int cgmPutBytes(int count, const uint8_t* bytes) {
  if (met.failed || !met.buffer || count < 0) return 0;
  while (count > 0) {
    int room = CGM_BUFFER - met.fill, k = count < room ? count : room;
    std::memcpy(met.buffer + met.fill, bytes, static_cast<size_t>(k));
    met.fill += k;
    bytes += k;
    count -= k;
    if (met.fill == CGM_BUFFER && !metFlush()) return 0;
  }
  return 1;
}

int cgmPutWord(int value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return cgmPutBytes(2, b);
}

int cgmPutHeader(int word, int length) {
  if (length < 0 || length > CGM_LENGTH_MAX) {
    cgiError = CGM_MSG_WRITE;
    return 0;
  }
  if (length <= CGM_SHORT_MAX) return cgmPutWord(word | length);
  return cgmPutWord(word | CGM_LONG) && cgmPutWord(length);
}

int cgmPutReal(double value) {
  float f = static_cast<float>(value);
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return cgmPutWord(static_cast<int>(u >> 16)) && cgmPutWord(static_cast<int>(u & 0xFFFF));
}

int cgmPutPoint(const CgiPoint* p) {
  GdPoint q{};
  cgiToDevice(p, &q);
  return cgmPutWord(q.x) && cgmPutWord(q.y);
}

int cgmPutPoints(int count, const CgiPoint* points) {
  for (int i = 0; i < count; ++i)
    if (!cgmPutPoint(points + i)) return 0;
  return 1;
}

int cgmPutColour(int word, CgiColour colour) {
  ColourRec c{};
  if (cgiUnpackColour(colour, &c))
    return cgmPutHeader(word, 6) && cgmPutWord(c.red) && cgmPutWord(c.green) && cgmPutWord(c.blue);
  return metWord(word, met.zeroIsPage && c.index == 0 ? MET_PAGE_BLACK : c.index);
}

int cgmPutText(int first, int restricted, const CgiPoint* P, const CgiPoint* E, const uint8_t* chars, int n,
               int final) {
  if (n < 0 || n > 255) return 0;
  int ok;
  if (!first) {
    ok = cgmPutHeader(CGM_APPEND_TEXT, n + 3);
  } else if (restricted) {
    ok = cgmPutHeader(CGM_RESTRICTED_TEXT, n + 11) && cgmPutWord(cgiLengthToDeviceX(E->x)) &&
         cgmPutWord(cgiLengthToDeviceY(E->y)) && cgmPutPoint(P);
  } else {
    ok = cgmPutHeader(CGM_TEXT, n + 7) && cgmPutPoint(P);
  }
  const uint8_t len = static_cast<uint8_t>(n);
  return ok && cgmPutWord(final ? 1 : 0) && cgmPutBytes(1, &len) && cgmPutBytes(n, chars) && metPad(n + 1);
}

int cgmPutPolygonRun(int count, const GdPoint* points) {
  if (count > POINTS_MAX) {
    cgiError = CGM_MSG_WRITE;
    return 0;
  }
  if (!cgmPutHeader(CGM_POLYGON, count * POINT_BYTES)) return 0;
  for (int i = 0; i < count; ++i)
    if (!cgmPutWord(points[i].x) || !cgmPutWord(points[i].y)) return 0;
  return 1;
}

// ---- begin and end

void metDriverInstall() {
  cgiLive.cgiDeviceOpen = metBegin;
  cgiLive.cgiDeviceClose = metEnd;
}

static int metPageWanted;
void metPageAtIndexZero(int on) { metPageWanted = on; }

int metBegin(const MetBeginRec* r) {
  const int pageWanted = metPageWanted;  // asked for this picture only
  metPageWanted = 0;
  if (!r || !r->name) return 0;
  if (met.buffer) metDrop();  // a file left unfinished is given up
  met.buffer = static_cast<uint8_t*>(memAlloc(CGM_BUFFER));
  if (!met.buffer) {
    cgiError = CGM_MSG_WRITER_MEMORY;
    return 0;
  }
  met.fill = 0;
  met.failed = 0;
  met.zeroIsPage = 0;
  std::memset(&met.work, 0, sizeof met.work);
  met.work.handle = -1;
  met.created = 0;
  if (!fileBuildName(r->name, 0, "cgm", &met.file) ||
      !updOpenFile(&met.file, &met.work, nullptr, UPD_REWRITE, &met.created)) {
    cgiError = CGM_MSG_OPEN;
    std::snprintf(msgArgText, sizeof msgArgText, "%s", r->name);
    if (met.file.path[0]) fileGetName(msgArgText, &met.file);
    memFree(&met.buffer);
    return 0;
  }
  bool direct = metDirect();
  met.extent = CgiRect{r->x1, r->y1, r->x2, r->y2};
  int ok = metWriteTemplate("METDSC.MET") && metWriteTemplate("FNTTBL.MET") && metWriteTemplate("PICDSC.MET") &&
           metWord(CGM_COLOUR_SELECTION_MODE, direct ? 1 : 0) && cgmPutHeader(CGM_VDC_EXTENT, 8) &&
           cgmPutWord(r->x1) && cgmPutWord(r->y1) && cgmPutWord(r->x2) && cgmPutWord(r->y2);
  if (ok && r->background)
    ok = cgmPutHeader(CGM_BACKGROUND_COLOUR, 6) && cgmPutWord(r->red) && cgmPutWord(r->green) && cgmPutWord(r->blue);
  // Readers that follow the metafile standard paint the background in colour
  // table entry 0. When the picture states its page colour, entry 0 becomes
  // that colour and the program's colour 0 (black) moves to an entry of its
  // own, so the page and the figures show as the program draws them.
  met.zeroIsPage = r->background && pageWanted && !direct;
  ok = ok && cgmPutHeader(CGM_BEGIN_PICTURE_BODY, 0);
  if (met.zeroIsPage) {
    ok = ok && cgmPutHeader(CGM_COLOUR_TABLE, 2 + 6 * (MET_PAGE_BLACK + 1)) && cgmPutWord(0) &&
         cgmPutWord(r->red) && cgmPutWord(r->green) && cgmPutWord(r->blue);
    for (int i = 1; i < MET_PAGE_BLACK && ok; ++i)
      ok = cgmPutWord(gioReferenceColours[i][0]) && cgmPutWord(gioReferenceColours[i][1]) &&
           cgmPutWord(gioReferenceColours[i][2]);
    ok = ok && cgmPutWord(0) && cgmPutWord(0) && cgmPutWord(0);
  } else if (!direct) {
    ok = ok && metWriteTemplate("CLRTBL.MET");
  }
  if (!ok) {
    metDrop();
    return 0;
  }
  metSlotsInstall(r->outlines);
  cgiError = 0;
  return 1;
}

void metAbandon() {
  if (met.buffer) metDrop();
}

int metEnd() {
  if (!met.buffer) return 0;
  int ok = cgmPutHeader(CGM_END_PICTURE, 0) && cgmPutHeader(CGM_END_METAFILE, 0) && metFlush() && !met.failed;
  memFree(&met.buffer);
  met.fill = 0;
  if (!ok) {
    metDrop();
    cgiError = CGM_MSG_WRITE;
    return 0;
  }
  met.file.mode = FM_READ;  // the commit opens the new file again, to read
  int committed = updCommit(&met.file, &met.work, nullptr);
  fileClose(&met.file);
  if (!committed) {
    if (met.created) fileDelete(&met.file);
    cgiError = CGM_MSG_WRITE;
    return 0;
  }
  return 1;
}
