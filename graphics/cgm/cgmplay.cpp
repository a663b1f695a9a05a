// The metafile player: reads a binary CGM file element by element and
// replays it through the live drawing slots, or scans it for its picture
// extent and background without drawing. Every parameter is read through the
// element's remaining length, so a damaged element fails (35062) instead of
// reading into the next one; after each element the reader skips what its
// handler left, and the pad byte of an odd length. A file whose first element
// is not BEGIN METAFILE is refused in every mode, and a scan hands nothing to
// the drawing layer (no session is open then). Radii and line widths are
// held to four times the picture's size where they are read.
#include <algorithm>
#include <cstring>

#include "core/file.h"
#include "core/linereader.h"
#include "core/mem.h"
#include "core/msg.h"
#include "graphics/cgi/cgidraw.h"
#include "graphics/cgi/cgitext.h"
#include "graphics/cgm/cgm.h"

const char cgmProducers[3][CGM_PRODUCER + 1] = {"Korvelun", "KorvePic", "KorveExt"};
int cgmProducerKind;

namespace {
enum : int { PENDING_MAX = 255, FONT_ENTRIES = CGM_FONT_NAMES + 1, FONT_NAME = 12 };
enum RealForm : int { REAL_FIXED32, REAL_FIXED64, REAL_FLOAT32, REAL_FLOAT64 };

// The state of one play (reset at its start).
struct CgmPlayer {
  BfReader* rd;
  int mode;
  int cls, id;
  uint32_t remaining;  // parameter bytes of the element not read yet
  int intBits, indexBits, colourBits, colourIndexBits, vdcBits;
  RealForm real;
  int32_t colourMin[3], colourRange[3];
  int vdcType, colourMode;
  int64_t extentSide;  // the larger side of the VDC extent, at least 1
  int pendingKind;     // 0 none, 4 TEXT, 5 RESTRICTED TEXT
  CgiPoint pendingAt;
  CgiPoint pendingExtent;
  uint8_t pending[PENDING_MAX + 2];  // counted string, then a zero
};
CgmPlayer P;

bool playing() { return P.mode != CGM_SCAN; }

int fail() {
  cgiError = CGM_MSG_READ;
  return 0;
}

// n bytes of the current element.
int readBytes(void* out, uint32_t n) {
  if (n > P.remaining) return fail();
  if (n && bfRead(P.rd, out, static_cast<int32_t>(n)) != 0) return fail();
  P.remaining -= n;
  return 1;
}

int readSigned(int bits, int64_t* v) {
  uint8_t b[4];
  int n = bits / 8;
  if (!readBytes(b, static_cast<uint32_t>(n))) return 0;
  uint64_t u = 0;
  for (int i = 0; i < n; ++i) u = u << 8 | b[i];
  int shift = 64 - bits;
  *v = static_cast<int64_t>(u << shift) >> shift;
  return 1;
}

int readUnsigned(int bits, int64_t* v) {
  uint8_t b[4];
  int n = bits / 8;
  if (!readBytes(b, static_cast<uint32_t>(n))) return 0;
  uint64_t u = 0;
  for (int i = 0; i < n; ++i) u = u << 8 | b[i];
  *v = static_cast<int64_t>(u);
  return 1;
}

int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int readInt(int* v) {
  int64_t x;
  if (!readSigned(P.intBits, &x)) return 0;
  *v = clamp32(x);
  return 1;
}
// An index as the reader takes it: unsigned at its precision.
int readIndex(int* v) {
  int64_t x;
  if (!readUnsigned(P.indexBits, &x)) return 0;
  *v = clamp32(x);
  return 1;
}
// Enumerated values are 16 bits whatever the precisions say.
int readEnum(int* v) {
  int64_t x;
  if (!readSigned(16, &x)) return 0;
  *v = static_cast<int>(x);
  return 1;
}

int readReal(double* v) {
  uint8_t b[8];
  switch (P.real) {
    case REAL_FLOAT32: {
      if (!readBytes(b, 4)) return 0;
      uint32_t u = static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
      float f;
      std::memcpy(&f, &u, 4);
      *v = f;
      return 1;
    }
    case REAL_FLOAT64: {
      if (!readBytes(b, 8)) return 0;
      uint64_t u = 0;
      for (int i = 0; i < 8; ++i) u = u << 8 | b[i];
      std::memcpy(v, &u, 8);
      return 1;
    }
    case REAL_FIXED32:
    case REAL_FIXED64: {
      int half = P.real == REAL_FIXED32 ? 16 : 32;
      int64_t whole, frac;
      if (!readSigned(half, &whole) || !readUnsigned(half, &frac)) return 0;
      *v = static_cast<double>(whole) + static_cast<double>(frac) / static_cast<double>(int64_t{1} << half);
      return 1;
    }
  }
  return fail();
}

// A VDC value; real VDC is not read.
int readVdc(int32_t* v) {
  if (P.vdcType != 0) return fail();
  int64_t x;
  if (!readSigned(P.vdcBits, &x)) return 0;
  *v = clamp32(x);
  return 1;
}

int readPoint(CgiPoint* p) { return readVdc(&p->x) && readVdc(&p->y); }

// A radius, a diameter's half or a line width is held to four times the
// picture's larger side: whatever such a shape reaches beyond that lies
// outside the picture anyway, and every sum or product of sizes downstream
// stays far inside its integers.
int32_t sizeBound(int64_t v) {
  const int64_t limit = std::min<int64_t>(INT32_MAX, 4 * P.extentSide);
  return static_cast<int32_t>(std::clamp<int64_t>(v, -limit, limit));
}
int readSize(int32_t* v) {
  if (!readVdc(v)) return 0;
  *v = sizeBound(*v);
  return 1;
}

int pointBytes() { return 2 * P.vdcBits / 8; }

// A direct colour's components scaled to 0..255 by the colour value extent.
int readDirect(ColourRec* c) {
  uint8_t* out[3] = {&c->red, &c->green, &c->blue};
  for (int k = 0; k < 3; ++k) {
    int64_t v;
    if (!readUnsigned(P.colourBits, &v)) return 0;
    int64_t range = P.colourRange[k];
    int64_t scaled = range > 0 ? (v - P.colourMin[k]) * 255 / range : v;
    *out[k] = static_cast<uint8_t>(std::clamp<int64_t>(scaled, 0, 255));
  }
  return 1;
}

int readColour(ColourRec* c) {
  *c = ColourRec{};
  if (P.colourMode) return readDirect(c);
  int64_t v;
  if (!readUnsigned(P.colourIndexBits, &v)) return 0;
  c->index = static_cast<uint16_t>(std::min<int64_t>(v, 0xFFFF));
  return 1;
}

// Skips n bytes of the file (not counted against an element).
int skipFile(uint32_t n) {
  uint8_t junk[256];
  while (n > 0) {
    uint32_t k = std::min<uint32_t>(n, sizeof junk);
    if (bfRead(P.rd, junk, static_cast<int32_t>(k)) != 0) return 0;
    n -= k;
  }
  return 1;
}

// ---- the pending text

// Appends to the pending string; an escape (whole) goes in only whole, and
// nothing grows the string past 255 bytes.
void pendingAdd(const uint8_t* bytes, int n, bool whole) {
  int len = P.pending[0];
  if (whole && len + n > PENDING_MAX) return;
  n = std::min(n, PENDING_MAX - len);
  std::memcpy(P.pending + 1 + len, bytes, static_cast<size_t>(n));
  P.pending[0] = static_cast<uint8_t>(len + n);
  P.pending[1 + len + n] = 0;
}

void pendingEscape(uint8_t code, const uint8_t* bytes, int n) {
  uint8_t e[8] = {CGI_ESC, code};
  std::memcpy(e + 2, bytes, static_cast<size_t>(n));
  pendingAdd(e, n + 2, true);
}

void pendingColour(const ColourRec& c) {
  const uint8_t b[6] = {c.red, c.green, c.blue, c.spare, static_cast<uint8_t>(c.index),
                        static_cast<uint8_t>(c.index >> 8)};
  pendingEscape(CGI_ESC_COLOUR, b, 6);
}

// The final flag and the string of a text piece; the whole text is drawn at
// the final piece.
int textPiece() {
  int final, len = 0;
  uint8_t n = 0;
  if (!readEnum(&final) || !readBytes(&n, 1)) return 0;
  uint8_t chars[255];
  if (!readBytes(chars, n)) return 0;
  len = n;
  pendingAdd(chars, len, false);
  if (!final || !P.pendingKind) return 1;
  int restricted = P.pendingKind == 5;
  CgiPoint at = P.pendingAt, extent = P.pendingExtent;
  int r = cgiLive.cgiText ? cgiLive.cgiText(&at, &extent, restricted, P.pending) : 0;
  P.pendingKind = 0;
  P.pending[0] = P.pending[1] = 0;
  return r;
}

// ---- elements by class

int delimiter() {
  switch (P.id) {
    case 1: {  // BEGIN METAFILE: the producer's name tells its kind
      if (P.remaining == 0) return 1;
      uint8_t len, name[CGM_PRODUCER];
      if (!readBytes(&len, 1)) return 0;
      if (len <= CGM_PRODUCER) return 1;
      if (!readBytes(name, CGM_PRODUCER)) return 0;
      int kind = 0;
      for (int k = 0; k < 3; ++k)
        if (std::memcmp(name, cgmProducers[k], CGM_PRODUCER) == 0) kind = k < 2 ? 1 : 2;
      cgmProducerKind = kind;
      return 1;
    }
    case 2:  // END METAFILE
      return 0;
    case 4:  // BEGIN PICTURE BODY
      if (!playing()) {
        P.cls = 0;
        P.id = 2;  // the scan ends here, successfully
        return 0;
      }
      if (cgiLive.cgiBeginBody) cgiLive.cgiBeginBody(P.mode == CGM_PLAY_PAINT ? 1 : 0);
      return 1;
    default:
      return 1;
  }
}

int fontList() {
  FontTableEntry* table = static_cast<FontTableEntry*>(memAllocZero(sizeof(FontTableEntry) * FONT_ENTRIES));
  if (!table) {
    cgiError = CGM_MSG_NO_MEMORY;
    return 0;
  }
  int count = 0;
  for (int e = 1; e < FONT_ENTRIES && P.remaining > 0; ++e) {
    uint8_t len;
    char name[255];
    if (!readBytes(&len, 1) || !readBytes(name, len)) {
      memFree(&table);
      return 0;
    }
    int kept = std::min<int>(len, FONT_NAME);
    table[e].length = static_cast<uint8_t>(kept);
    std::memcpy(table[e].name, name, static_cast<size_t>(kept));
    table[e].name[kept] = 0;
    count = e;
  }
  if (count == 0 || !cgiLive.cgiFontTable) {
    memFree(&table);  // an empty list leaves the table as it is
    return 1;
  }
  cgiLive.cgiFontTable(count, table);
  return 1;
}

int descriptor() {
  int v;
  switch (P.id) {
    case 3:  // VDC TYPE
      if (!readEnum(&v)) return 0;
      P.vdcType = v;
      return 1;
    case 4:  // INTEGER PRECISION
      if (!readInt(&v)) return 0;
      P.intBits = v == 8 || v == 24 || v == 32 ? v : 16;
      return 1;
    case 5: {  // REAL PRECISION: the exponent (or whole) width decides
      int form, a, b;
      if (!readEnum(&form) || !readInt(&a) || !readInt(&b)) return 0;
      P.real = a == 9 ? REAL_FLOAT32 : a == 12 ? REAL_FLOAT64 : a == 32 ? REAL_FIXED64 : REAL_FIXED32;
      return 1;
    }
    case 6:  // INDEX PRECISION
      if (!readInt(&v)) return 0;
      P.indexBits = v == 8 || v == 24 || v == 32 ? v : 16;
      return 1;
    case 7:  // COLOUR PRECISION
      if (!readInt(&v)) return 0;
      P.colourBits = v == 16 || v == 24 || v == 32 ? v : 8;
      return 1;
    case 8:  // COLOUR INDEX PRECISION
      if (!readInt(&v)) return 0;
      P.colourIndexBits = v == 16 || v == 24 || v == 32 ? v : 8;
      return 1;
    case 9: {  // MAXIMUM COLOUR INDEX
      int64_t x;
      return readUnsigned(P.colourIndexBits, &x);
    }
    case 10: {  // COLOUR VALUE EXTENT
      int64_t lo[3], hi[3];
      for (int64_t& x : lo)
        if (!readUnsigned(P.colourBits, &x)) return 0;
      for (int64_t& x : hi)
        if (!readUnsigned(P.colourBits, &x)) return 0;
      for (int k = 0; k < 3; ++k) {
        P.colourMin[k] = clamp32(lo[k]);
        P.colourRange[k] = clamp32(hi[k] - lo[k]);
      }
      return 1;
    }
    case 13:  // FONT LIST: ours only
      return playing() && cgmProducerKind == 1 ? fontList() : 1;
    default:
      return 1;
  }
}

int pictureDescriptor(CgiRect* extent, ColourRec* background) {
  switch (P.id) {
    case 2: {  // COLOUR SELECTION MODE
      if (!playing()) return 1;
      int v;
      if (!readEnum(&v)) return 0;
      P.colourMode = v;
      return cgiLive.cgiColourMode ? cgiLive.cgiColourMode(v) : 0;
    }
    case 6: {  // VDC EXTENT
      CgiPoint a, b;
      if (!readPoint(&a) || !readPoint(&b)) return 0;
      CgiRect r{a.x, a.y, b.x, b.y};
      P.extentSide = std::max<int64_t>({std::llabs(int64_t{b.x} - a.x), std::llabs(int64_t{b.y} - a.y), 1});
      if (!playing() && extent) *extent = r;
      if (P.mode == CGM_PLAY_EXTENT && cgiLive.cgiVdcExtent) cgiLive.cgiVdcExtent(&r, 1, 0);
      return 1;
    }
    case 7: {  // BACKGROUND COLOUR: always direct
      ColourRec c{};
      if (!readDirect(&c)) return 0;
      if (!playing()) {
        if (background) {
          *background = c;
          background->spare = 1;
        }
        return 1;
      }
      return cgiLive.cgiBackgroundColour ? cgiLive.cgiBackgroundColour(&c) : 0;
    }
    default:
      return 1;
  }
}

int control() {
  int v;
  switch (P.id) {
    case 1:  // VDC INTEGER PRECISION
      if (!readInt(&v)) return 0;
      P.vdcBits = v == 16 || v == 24 || v == 32 ? v : 8;
      return 1;
    case 2: {  // VDC REAL PRECISION: chosen, never used to read
      int form, a, b;
      return readEnum(&form) && readInt(&a) && readInt(&b);
    }
    default:
      break;
  }
  if (!playing()) return 1;
  const CgiOpTable& t = cgiLive;
  switch (P.id) {
    case 3: {  // AUXILIARY COLOUR
      ColourRec c;
      return readColour(&c) && t.cgiAuxColour(&c);
    }
    case 4:  // TRANSPARENCY
      return readEnum(&v) && t.cgiTransparency(v ? 1 : 0);
    case 5: {  // CLIP RECTANGLE
      CgiPoint a, b;
      if (!readPoint(&a) || !readPoint(&b)) return 0;
      CgiRect r{a.x, a.y, b.x, b.y};
      return t.cgiClipRect(&r);
    }
    case 6:  // CLIP INDICATOR: on at 1 in the file, at 0 in the drawing layer
      return readEnum(&v) && t.cgiClipIndicator(v ? 0 : 2);
    default:
      return 1;
  }
}

// The points of the rest of the element into the shared point buffer.
int readPointList(int* count) {
  int size = pointBytes();
  uint32_t n = P.remaining / static_cast<uint32_t>(size);
  if (!cgiLive.cgiReservePoints || !cgiLive.cgiReservePoints(n)) return 0;
  CgiPoint* pts = cgiCurrent->cs_points;
  for (uint32_t i = 0; i < n; ++i)
    if (!readPoint(&pts[i])) return 0;
  *count = static_cast<int>(n);
  return 1;
}

int closeType(int* v) { return readEnum(v); }

int primitive() {
  const CgiOpTable& t = cgiLive;
  if (!playing()) return 1;
  if (t.cgiCheckBreak && t.cgiCheckBreak()) return 0;
  int n, close = 2;
  switch (P.id) {
    case 1:  // POLYLINE
      return readPointList(&n) && t.cgiPolyline(n, cgiCurrent->cs_points);
    case 2:  // DISJOINT POLYLINE
      return readPointList(&n) && t.cgiDisjointPolyline(n, cgiCurrent->cs_points);
    case 7:  // POLYGON
      return readPointList(&n) && t.cgiPolygon(n, cgiCurrent->cs_points);
    case 4:  // TEXT
      if (!readPoint(&P.pendingAt)) return 0;
      P.pendingKind = 4;
      return textPiece();
    case 5:  // RESTRICTED TEXT
      if (!readVdc(&P.pendingExtent.x) || !readVdc(&P.pendingExtent.y) || !readPoint(&P.pendingAt)) return 0;
      P.pendingKind = 5;
      return textPiece();
    case 6:  // APPEND TEXT
      return textPiece();
    case 11: {  // RECTANGLE
      CgiPoint a, b;
      if (!readPoint(&a) || !readPoint(&b)) return 0;
      CgiRect r{a.x, a.y, b.x, b.y};
      return t.cgiRectangle(&r);
    }
    case 12: {  // CIRCLE
      CgiPoint c;
      int32_t radius;
      return readPoint(&c) && readSize(&radius) && t.cgiCircle(&c, radius);
    }
    case 13:  // CIRCULAR ARC 3 POINT
    case 14: {  // ... CLOSE
      CgiPoint a, b, c;
      if (!readPoint(&a) || !readPoint(&b) || !readPoint(&c) || (P.id == 14 && !closeType(&close))) return 0;
      return t.cgiArc3Point(&a, &b, &c, close);
    }
    case 15:  // CIRCULAR ARC CENTRE
    case 16: {  // ... CLOSE
      CgiPoint c, s, e;
      int32_t radius;
      if (!readPoint(&c) || !readPoint(&s) || !readPoint(&e) || !readSize(&radius) ||
          (P.id == 16 && !closeType(&close)))
        return 0;
      return t.cgiArcCentre(&c, &s, &e, radius, close);
    }
    case 17:  // ELLIPSE
    case 18:  // ELLIPTICAL ARC
    case 19: {  // ... CLOSE
      CgiPoint c, a, b, s{}, e{};
      if (!readPoint(&c) || !readPoint(&a) || !readPoint(&b)) return 0;
      // The conjugate diameters' ends as half-diameters from the centre.
      a = CgiPoint{sizeBound(int64_t{a.x} - c.x), sizeBound(int64_t{a.y} - c.y)};
      b = CgiPoint{sizeBound(int64_t{b.x} - c.x), sizeBound(int64_t{b.y} - c.y)};
      if (P.id == 17) return t.cgiEllipse(&c, &a, &b);
      if (!readPoint(&s) || !readPoint(&e) || (P.id == 19 && !closeType(&close))) return 0;
      return t.cgiEllipticalArc(&c, &a, &b, &s, &e, close);
    }
    default:
      return 1;
  }
}

int attribute() {
  if (!playing()) return 1;
  const CgiOpTable& t = cgiLive;
  int v;
  int32_t w;
  double d;
  ColourRec c;
  switch (P.id) {
    case 2: return readIndex(&v) && t.cgiLineType(v);            // LINE TYPE
    case 3: return readSize(&w) && t.cgiLineWidth(w);            // LINE WIDTH
    case 4: return readColour(&c) && t.cgiLineColour(&c);        // LINE COLOUR
    case 10: {                                                   // TEXT FONT INDEX
      if (!readIndex(&v)) return 0;
      if (cgmProducerKind != 1) v = 1;
      if (!P.pendingKind) return t.cgiFontSelect(v);
      const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
      pendingEscape(CGI_ESC_FONT, b, 2);
      return 1;
    }
    case 12: return readReal(&d) && t.cgiCharExpansion(d);       // CHARACTER EXPANSION FACTOR
    case 13: return readReal(&d) && t.cgiCharSpacing(d);         // CHARACTER SPACING
    case 14:                                                     // TEXT COLOUR
      if (!readColour(&c)) return 0;
      if (!P.pendingKind) return t.cgiTextColour(&c);
      pendingColour(c);
      return 1;
    case 15: return readVdc(&w) && t.cgiCharHeight(w);           // CHARACTER HEIGHT
    case 16: {                                                   // CHARACTER ORIENTATION
      CgiPoint up, base;
      return readVdc(&up.x) && readVdc(&up.y) && readVdc(&base.x) && readVdc(&base.y) &&
             t.cgiCharOrientation(&up, &base);
    }
    case 18: {                                                   // TEXT ALIGNMENT
      int h, vert;
      double ch, cv;
      return readEnum(&h) && readEnum(&vert) && readReal(&ch) && readReal(&cv) && t.cgiTextAlignment(h, vert, ch, cv);
    }
    case 22: return readEnum(&v) && t.cgiInteriorStyle(v);       // INTERIOR STYLE
    case 23: return readColour(&c) && t.cgiFillColour(&c);       // FILL COLOUR
    case 24: return readInt(&v) && t.cgiHatchIndex(v);           // HATCH INDEX
    case 25: return readInt(&v) && t.cgiPatternIndex(v);         // PATTERN INDEX
    case 27: return readIndex(&v) && t.cgiEdgeType(v);           // EDGE TYPE
    case 28: return readSize(&w) && t.cgiEdgeWidth(w);           // EDGE WIDTH
    case 29: return readColour(&c) && t.cgiEdgeColour(&c);       // EDGE COLOUR
    case 30: return readEnum(&v) && t.cgiEdgeVisibility(v);      // EDGE VISIBILITY
    case 31: {                                                   // FILL REFERENCE POINT
      CgiPoint p;
      return readPoint(&p) && t.cgiFillRef(&p);
    }
    case 34: {                                                   // COLOUR TABLE
      int64_t first;
      if (!readUnsigned(P.colourIndexBits, &first)) return 0;
      uint32_t n = P.remaining / static_cast<uint32_t>(3 * P.colourBits / 8);
      ColourRec* recs = static_cast<ColourRec*>(memAllocZero(sizeof(ColourRec) * std::max<uint32_t>(n, 1)));
      if (!recs) {
        cgiError = CGM_MSG_NO_MEMORY;
        return 0;
      }
      int ok = 1;
      for (uint32_t k = 0; k < n && ok; ++k) ok = readDirect(&recs[k]);
      ok = ok && t.cgiColourTable(static_cast<int>(std::min<int64_t>(first, 0xFFFF)), static_cast<int>(n), recs);
      memFree(&recs);
      return ok;
    }
    default:
      return 1;
  }
}

// Our private escapes: figures, and the script and decoration of a text.
int escape() {
  if (!playing() || P.id != 1 || (cgmProducerKind != 1 && cgmProducerKind != 2) || P.remaining > 8) return 1;
  uint8_t b[8] = {};
  uint32_t n = P.remaining;
  if (!readBytes(b, n)) return 0;
  if (n >= 2 && b[0] == 0x80 && b[1] == 0x06) return cgiLive.cgiBeginFigure ? cgiLive.cgiBeginFigure() : 0;
  if (n >= 2 && b[0] == 0x80 && b[1] == 0x07) return cgiLive.cgiEndFigure ? cgiLive.cgiEndFigure(1) : 0;
  if (n >= 6 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0x03) pendingEscape(CGI_ESC_SCRIPT, b + 5, 1);
  if (n >= 6 && b[0] == 0xFF && b[1] == 0xFF && b[2] == 0x05) pendingEscape(CGI_ESC_DECORATION, b + 5, 1);
  return 1;
}
}  // namespace

int cgmOpen(BfReader* reader, const char* name) {
  if (!reader || !name) return 0;
  FileRec* f = fileNew();
  if (!f || bfOpen(reader, f, 0, CGM_BUFFER, nullptr, 0) != 0) {
    memFree(&f);
    cgiError = CGM_MSG_READER_MEMORY;
    return 0;
  }
  if (!fileBuildName(name, 0, "cgm", f) || !fileOpen(f, FM_READ)) {
    cgiError = CGM_MSG_OPEN;
    std::strncpy(msgArgText, name, sizeof msgArgText - 1);
    msgArgText[sizeof msgArgText - 1] = 0;
    if (f->path[0]) fileGetName(msgArgText, f);
    bfClose(reader);
    memFree(&f);
    return 0;
  }
  cgmProducerKind = 0;  // a new file: nothing is known of its producer
  return 1;
}

int cgmClose(BfReader* reader) {
  if (!reader || !reader->bf_file) return 0;
  FileRec* f = reader->bf_file;
  fileClose(f);
  bfClose(reader);
  memFree(&f);
  return 1;
}

int cgmPlay(BfReader* reader, int mode, CgiRect* extent, ColourRec* background) {
  if (!reader || !reader->bf_file) return 0;
  std::memset(&P, 0, sizeof P);
  P.rd = reader;
  P.mode = mode;
  P.intBits = P.indexBits = P.vdcBits = 16;
  P.extentSide = 32767;  // the standard's default extent
  P.colourBits = P.colourIndexBits = 8;
  P.real = REAL_FIXED32;
  for (int k = 0; k < 3; ++k) P.colourRange[k] = 255;
  cgiError = 0;
  if (mode == CGM_SCAN && background) background->spare = 0;
  int lastCls = -1, lastId = -1;
  bool first = true, partition = false;
  uint8_t word[2];
  for (;;) {
    uint32_t length;
    if (!partition) {
      if (bfRead(reader, word, 2) != 0) {
        if (first) fail();
        break;
      }
      int head = word[0] << 8 | word[1];
      P.cls = head >> 12;
      P.id = head >> 5 & 0x7F;
      length = static_cast<uint32_t>(head & 0x1F);
      if (first && (P.cls != 0 || P.id != 1)) {
        fail();  // not a metafile
        break;
      }
      first = false;
    } else {
      length = CGM_LONG;
    }
    partition = false;
    if (length == CGM_LONG) {
      if (bfRead(reader, word, 2) != 0) {
        fail();
        break;
      }
      int w = word[0] << 8 | word[1];
      partition = w >= 0x8001;
      length = static_cast<uint32_t>(w & 0x7FFF);
    }
    if (partition) {  // only the last partition's parameters are taken
      if (!skipFile(length + (length & 1))) {
        fail();
        break;
      }
      continue;
    }
    P.remaining = length;
    int r;
    switch (P.cls) {
      case 0: r = delimiter(); break;
      case 1: r = descriptor(); break;
      case 2: r = pictureDescriptor(extent, background); break;
      case 3: r = control(); break;
      case 4: r = primitive(); break;
      case 5: r = attribute(); break;
      case 6: r = escape(); break;
      default: r = 1; break;
    }
    lastCls = P.cls;
    lastId = P.id;
    if (!r) break;
    if (!skipFile(P.remaining + (length & 1))) {
      fail();
      break;
    }
  }
  P.pendingKind = 0;
  P.pending[0] = 0;
  bfSeek(reader, 0, 1);
  return lastCls == 0 && lastId == 2 ? 1 : 0;
}
