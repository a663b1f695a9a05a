// Text of the drawing layer: font selection and loading, the text matrix,
// measuring and drawing counted strings with their escapes (font, colour,
// script, decoration), kerning, glyph outlines and their fill, the metric
// slots, and the device fonts of drivers that draw text themselves. A font is
// read through a buffered reader over its library member; every offset and
// count taken from it is checked against the member's size first.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/file.h"
#include "core/linereader.h"
#include "core/mem.h"
#include "core/msg.h"
#include "graphics/cgi/cgidraw.h"
#include "graphics/cgi/cgitext.h"
#include "graphics/cgi/itrig.h"
#include "supervisor/base/state.h"

CgiTextRun cgiTextRunState;

namespace {
enum : int {
  FONT_FIRST_AT = 122,
  FONT_COUNT_AT = 124,
  FONT_METRICS_AT = 396,
  FONT_METRIC_BYTES = 20,
  FONT_READ_BUFFER = 1024,
  FONT_WHOLE_MAX = 1 << 20,  // a font up to this size is read whole into the reader's buffer
  FONT_RECORDS = 256,
  FONT_BREAK = 255,
  ALIGN_CENTRE = 2,
  ALIGN_RIGHT = 3,
  VALIGN_TOP = 1,
  VALIGN_CAP = 2,
  VALIGN_HALF = 3,
  VALIGN_BASE = 4,
  VALIGN_BOTTOM = 5,
  MEMBER_STROKE_FONT = 12,
  POSTURE_AT = 7,  // the eighth character of a font name: 1 upright, 2 italic
};
const char cgiBuiltinFont[] = "FONT5551.003";

CgiTextState& T() { return cgiTextState; }
CgiTextRun& R() { return cgiTextRunState; }

int64_t cgiRound(double v) { return static_cast<int64_t>(v < 0 ? v - 0.5 : v + 0.5); }

// The device draws text itself: it has gd_text and the font index lies
// above the table (compared unsigned).
bool cgiDeviceText() {
  return gdCurrent->gd_text && T().font >= 0 && static_cast<uint32_t>(T().font) > static_cast<uint32_t>(T().tableHighest);
}

int cgiFirstCode() { return memGetUShort(T().header + FONT_FIRST_AT); }
int cgiCodeCount() { return memGetUShort(T().header + FONT_COUNT_AT); }
uint32_t cgiMetricsAt() { return memGetULong(T().header + FONT_METRICS_AT); }
const uint8_t* cgiRecord(int k) { return T().metrics + FONT_METRIC_BYTES + CGI_FONT_RECORD * k; }
int cgiCap() { return T().metrics[2] - T().metrics[4]; }

// Offsets from B that lie inside the member.
uint32_t cgiDataEnd() { return static_cast<uint32_t>(T().memberSize) - cgiMetricsAt(); }

// Where the kerning list of record k ends: the next character's outline, or
// the end of the member after the last character.
uint32_t cgiKernEnd(int k) {
  uint32_t end = cgiDataEnd();
  if (k + 1 < cgiCodeCount()) end = std::min(end, memGetULong(cgiRecord(k + 1) + 4));
  return end;
}

// A loaded font is usable when its count fits the records, its cap and top
// lines give a height to scale by, and its metrics block lies inside it.
bool cgiFontSane() {
  uint32_t b = cgiMetricsAt();
  return cgiCodeCount() <= FONT_RECORDS && cgiCap() > 0 && T().metrics[1] > 0 && T().memberSize >= 0 &&
         b <= static_cast<uint32_t>(T().memberSize) && CGI_FONT_METRICS <= T().memberSize - static_cast<int64_t>(b);
}

int cgiRead(int64_t at, void* out, int32_t n) {
  if (at < 0 || at + n > T().memberSize) return 0;
  return bfSeek(T().reader, static_cast<int32_t>(at), 0) == 0 && bfRead(T().reader, out, n) == 0;
}

int cgiFontBuffersGet() {
  CgiTextState& t = T();
  t.header = static_cast<uint8_t*>(memAlloc(CGI_FONT_HEADER));
  t.metrics = static_cast<uint8_t*>(memAlloc(CGI_FONT_METRICS));
  t.file = fileNewMember();
  t.reader = static_cast<BfReader*>(memAllocZero(sizeof(BfReader)));
  if (!t.header || !t.metrics || !t.file || !t.reader ||
      bfOpen(t.reader, t.file, 0, FONT_READ_BUFFER, nullptr, 0) != 0) {
    if (t.reader && !t.reader->bf_buf) memFree(&t.reader);
    cgiFontBuffersDrop();
    cgiError = CGI_MSG_FONT_MEMORY;
    return 0;
  }
  t.file->path[0] = '\0';
  t.font = CGI_FONT_BUFFERS;
  return 1;
}

// Opens the font file named by table entry k; an italic that has no file of
// its own opens its upright face (italic set).
int cgiFontOpenFile(int k, int* italic) {
  CgiTextState& t = T();
  char name[16];
  const char* entry = k == 0 || !t.table ? cgiBuiltinFont : t.table[k].name;
  std::snprintf(name, sizeof name, "%.12s", entry);
  *italic = 0;
  if (!fileBuildName(name, 3, "", t.file)) return 0;
  if (fileOpenMember(t.file, MEMBER_STROKE_FONT, 0)) return 1;
  if (std::strlen(name) > POSTURE_AT && name[POSTURE_AT] == '2') {
    name[POSTURE_AT] = '1';
    if (fileBuildName(name, 3, "", t.file) && fileOpenMember(t.file, MEMBER_STROKE_FONT, 0)) {
      *italic = 1;
      return 1;
    }
    name[POSTURE_AT] = '2';
    fileBuildName(name, 3, "", t.file);  // the name asked for, for the message
  }
  return 0;
}

// A font of moderate size is held whole in the reader's buffer: glyphs and
// kerning pairs are read at random places, and each would cost a seek and a
// read of the library otherwise.
void cgiFontReaderFit() {
  CgiTextState& t = T();
  if (t.memberSize <= t.reader->bf_bsz || t.memberSize > FONT_WHOLE_MAX) return;
  BfReader wide{};
  if (bfOpen(&wide, t.file, 0, t.memberSize, nullptr, 0) != 0) return;  // the small buffer still serves
  bfClose(t.reader);
  *t.reader = wide;
}

int cgiFontRead() {
  CgiTextState& t = T();
  t.memberSize = t.file->size;
  cgiFontReaderFit();
  bfSeek(t.reader, 0, 1);
  if (bfRead(t.reader, t.header, CGI_FONT_HEADER) != 0) return 0;
  uint32_t b = cgiMetricsAt();
  if (b > static_cast<uint32_t>(t.memberSize) || !cgiRead(b, t.metrics, CGI_FONT_METRICS)) return 0;
  return cgiFontSane();
}

void cgiSlantBy(int tenths) {
  T().slantAngle += tenths;
  cgiTextMatrix();
}

// Ends the decoration segment drawn so far and starts the next at the pen.
void cgiDecorationBreak(int draw, CgiBarFn bar);

// The bars of the current decoration from its start to the pen.
void cgiDecorationBars(CgiBarFn bar) {
  CgiTextRun& r = R();
  const uint8_t* m = T().metrics;
  switch (r.decoration) {
    case 1: bar(m[7], m[8]); break;
    case 2: bar(m[3], m[8]); break;
    case 3:
      bar(m[9], m[10]);
      bar(m[7], m[8]);
      break;
    default: break;
  }
}

void cgiDecorationBreak(int draw, CgiBarFn bar) {
  CgiTextRun& r = R();
  if (draw && r.decoration && bar) cgiDecorationBars(bar);
  r.decorationStart = r.penX;
}

// VDC of a run offset: units x numerator / denominator.
int64_t cgiScale(int64_t units, int32_t num, int32_t den) { return den ? units * num / den : 0; }

// Device units of a VDC length, and back, along the two axes.
int cgiDeviceTextWidth(const uint8_t* s) {
  int w = gdCurrent->gd_text_width ? gdCurrent->gd_text_width(reinterpret_cast<const char*>(s + 1), s[0]) : 0;
  return cgiLengthToVdcX(w);
}

// Two's-complement of a 16-bit index read low byte first.
int cgiIndex16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
}  // namespace

// ---- attributes

void cgiTextMatrix() {
  CgiTextState& t = T();
  if (t.expansion == 65536 && t.baseAngle == 0 && t.slantAngle == 0) {
    t.matrixOn = 0;
    return;
  }
  double cB = itrigCos(t.baseAngle) / 65536.0, sB = itrigSin(t.baseAngle) / 65536.0;
  double cS = itrigCos(t.slantAngle), sS = itrigSin(t.slantAngle), X = t.expansion;
  t.matrix[0] = static_cast<int32_t>(cgiRound(cB * X));
  t.matrix[1] = static_cast<int32_t>(cgiRound(sB * X));
  t.matrix[2] = static_cast<int32_t>(cgiRound(sS * cB - cS * sB));
  t.matrix[3] = static_cast<int32_t>(cgiRound(sS * sB + cS * cB));
  t.matrixOn = 1;
}

void cgiTextTransform(int64_t* x, int64_t* y) {
  const CgiTextState& t = T();
  if (!t.matrixOn) return;
  int64_t X = *x, Y = *y;
  *x = (X * t.matrix[0] + Y * t.matrix[2]) / 65536;
  *y = (X * t.matrix[1] + Y * t.matrix[3]) / 65536;
}

int cgiCharExpansion(double factor) {
  T().expansion = static_cast<int32_t>(factor * 65536.0);
  cgiTextMatrix();
  return 1;
}

int cgiCharSpacing(double spacing) {
  T().spacing = static_cast<int32_t>(spacing * 65536.0);
  return 1;
}

int cgiCharHeight(int height) {
  T().height = height;
  return 1;
}

int cgiCharOrientation(const CgiPoint* up, const CgiPoint* base) {
  if (!up || !base) return 0;
  CgiTextState& t = T();
  t.baseAngle = itrigAtan2(base->y, base->x);
  t.slantAngle = t.baseAngle - itrigAtan2(up->y, up->x) + 900 + (t.italic ? CGI_ITALIC_SLANT : 0);
  cgiTextMatrix();
  return 1;
}

int cgiTextAlignment(int horizontal, int vertical, double, double) {
  T().alignment = (horizontal & 0xFF) << 8 | (vertical & 0xFF);
  return 1;
}

// The table becomes the CGI's: its entry 0 is the built-in font.
int cgiFontTable(int highest, FontTableEntry* table) {
  CgiTextState& t = T();
  if (highest <= 0 || !table) {
    memFree(&t.table);
    t.tableHighest = 0;
    return 1;
  }
  if (t.table != table) memFree(&t.table);
  table[0].length = sizeof cgiBuiltinFont - 1;
  std::memcpy(table[0].name, cgiBuiltinFont, sizeof cgiBuiltinFont);
  t.table = table;
  t.tableHighest = highest;
  return 1;
}

void cgiTextFontRequest(int i) { T().request = static_cast<int16_t>(i); }

void cgiWidthTableSet(const int16_t* table, int divisor, int size) {
  CgiTextState& t = T();
  t.widths = table;
  t.widthDivisor = divisor;
  t.widthSize = size / 10;
  t.widthMode = table ? 1 : 0;
}

void cgiWidthTableOff() { T().widthMode = 0; }

// ---- fonts

int cgiFontSelect(int r) {
  CgiTextState& t = T();
  cgiWidthTableOff();
  uint32_t n = static_cast<uint32_t>(t.tableHighest);
  int k = r;
  if (gdCurrent->gd_text && static_cast<uint32_t>(r) > n) k = 1;
  if (static_cast<uint32_t>(k) > n) r = k = 0;
  if (r == t.font) return 1;
  if (t.font == CGI_FONT_NONE) {
    if (!cgiFontBuffersGet()) return 0;
  } else {
    fileClose(t.file);
  }
  t.font = CGI_FONT_BUFFERS;  // until the new one is read
  int italic = 0;
  int opened = cgiFontOpenFile(k, &italic);
  if (opened && italic != t.italic) {
    t.italic = static_cast<int16_t>(italic);
    cgiSlantBy(italic ? CGI_ITALIC_SLANT : -CGI_ITALIC_SLANT);
  }
  if (opened && cgiFontRead()) {
    t.font = static_cast<int16_t>(r);
    return 1;
  }
  cgiError = static_cast<uint16_t>(opened ? (k ? CGI_MSG_FONT_BAD : CGI_MSG_FONT_BAD0)
                                          : (k ? CGI_MSG_FONT_MISSING : CGI_MSG_FONT_MISSING0));
  fileGetName(msgArgText, t.file);
  fileClose(t.file);
  t.file->path[0] = '\0';
  if (k == 0) return 0;
  return cgiLive.cgiFontSelect ? cgiLive.cgiFontSelect(0) : 0;
}

int cgiFontEnsure() {
  if (T().font == CGI_FONT_NONE && cgiLive.cgiFontSelect) cgiLive.cgiFontSelect(1);
  return T().font >= 0;
}

int cgiFontMetric(int i) { return T().font >= 0 && T().metrics && i >= 0 && i < FONT_METRIC_BYTES ? T().metrics[i] : 0; }

int cgiDeviceFontOpen(const char* name, int size, int width, int style) {
  CgiTextState& t = T();
  const GdDriver* d = gdCurrent;
  if (!d->gd_font_open || t.deviceFontCount >= CGI_DEVICE_FONTS) return 0;
  int h = d->gd_font_open(name, cgiLengthToDeviceY(size), cgiLengthToDeviceX(width), style);
  if (h <= 0) return h;
  for (int i = 0; i < t.deviceFontCount; ++i)
    if (t.deviceFonts[i] == h) {
      if (d->gd_font_release) d->gd_font_release(h);  // the driver counted it twice
      return h;
    }
  t.deviceFonts[t.deviceFontCount++] = h;
  return h;
}

void cgiDeviceFontSelect(int i) {
  if (gdCurrent->gd_font_select) gdCurrent->gd_font_select(i);
}

// ---- metrics

int cgiFontHeightNow() {
  if (!cgiFontEnsure()) return 0;
  if (cgiDeviceText()) {
    int a = 0, h = 0, d = 0;
    if (gdCurrent->gd_font_metrics) gdCurrent->gd_font_metrics(&a, &h, &d);
    return cgiLengthToVdcY(h);
  }
  return T().height;
}

int cgiFontDescent() {
  if (!cgiFontEnsure()) return 0;
  if (cgiDeviceText()) {
    int a = 0, h = 0, d = 0;
    if (gdCurrent->gd_font_metrics) gdCurrent->gd_font_metrics(&a, &h, &d);
    return cgiLengthToVdcY(d);
  }
  return static_cast<int>(static_cast<int64_t>(T().metrics[4] - T().metrics[5]) * T().height / cgiCap());
}

int cgiFontAscent() {
  if (!cgiFontEnsure()) return 0;
  if (cgiDeviceText()) {
    int a = 0, h = 0, d = 0;
    if (gdCurrent->gd_font_metrics) gdCurrent->gd_font_metrics(&a, &h, &d);
    return cgiLengthToVdcY(h + d);
  }
  return static_cast<int>(static_cast<int64_t>(T().metrics[1]) * T().height / cgiCap());
}

int cgiCharWidthOf(const uint8_t* s) {
  if (!s || !cgiFontEnsure()) return 0;
  if (cgiDeviceText()) return cgiDeviceTextWidth(s);
  int64_t w = cgiLive.cgiTextRun ? cgiLive.cgiTextRun(s, CGI_MEASURE) : 0;
  int64_t c = cgiCap();
  return static_cast<int>((w * T().height + c) / (2 * c));
}

int cgiBodyHeightSet(int h) {
  if (!cgiFontEnsure() || !cgiLive.cgiCharHeight) return 0;
  int64_t c = cgiCap(), top = T().metrics[1];
  return cgiLive.cgiCharHeight(static_cast<int>((c * h + top / 2) / top));
}

// ---- the run

int cgiKernAdjust(int c) {
  const CgiTextRun& r = R();
  if (!r.prev || T().font < 0) return 0;
  int k = static_cast<int>((r.prev - T().metrics - FONT_METRIC_BYTES) / CGI_FONT_RECORD);
  uint32_t at = memGetULong(r.prev + 8), end = cgiKernEnd(k);
  int64_t base = cgiMetricsAt();
  for (; at + 2 <= end; at += 2) {
    uint8_t pair[2];
    if (!cgiRead(base + at, pair, 2)) {
      cgiError = CGI_MSG_FONT_BAD0;
      return 0;
    }
    if (pair[0] > c) return 0;
    if (pair[0] == c) return static_cast<int8_t>(pair[1]);
  }
  return 0;
}

void cgiTextDecoration(int level, int weight) {
  const CgiTextRun& r = R();
  int64_t f = r.script ? 1 : 2;
  int64_t ax = cgiScale(r.decorationStart, r.hNum, r.hDen), bx = cgiScale(r.penX, r.hNum, r.hDen);
  int64_t ay = cgiScale(level * f + r.penY, r.vNum, r.vDen);
  int64_t by = ay + cgiScale(weight * f, r.vNum, r.vDen);
  int64_t cx[4] = {ax, bx, bx, ax}, cy[4] = {ay, ay, by, by};
  CgiPoint bar[4];
  for (int i = 0; i < 4; ++i) {
    cgiTextTransform(&cx[i], &cy[i]);
    bar[i] = CgiPoint{static_cast<int32_t>(cx[i] + r.origin.x), static_cast<int32_t>(cy[i] + r.origin.y)};
  }
  if (cgiLive.cgiOutlineDraw) cgiLive.cgiOutlineDraw(4, bar);
}

const uint8_t* cgiFontGlyph(int code) {
  if (!cgiFontEnsure() || !T().header || !T().metrics) return nullptr;
  int k = code - cgiFirstCode();
  return k >= 0 && k < cgiCodeCount() ? cgiRecord(k) : nullptr;
}

int cgiGlyphPoints(const uint8_t* rec, CgiGlyphPlaceFn place, void* ctx) {
  uint32_t from = memGetULong(rec + 4), to = memGetULong(rec + 8);
  if (from > to || to > cgiDataEnd()) {
    cgiError = CGI_MSG_FONT_BAD0;
    return 0;
  }
  uint32_t n = (to - from) / 2;
  if (n == 0) return 1;
  if (!cgiCurrent || !cgiLive.cgiReservePoints || !cgiLive.cgiReservePoints(n)) return 0;
  uint8_t chunk[512];
  CgiPoint* out = cgiCurrent->cs_points;
  int64_t at = cgiMetricsAt() + from;
  for (uint32_t done = 0; done < n;) {
    uint32_t m = std::min<uint32_t>(n - done, sizeof chunk / 2);
    if (!cgiRead(at, chunk, static_cast<int32_t>(2 * m))) {
      cgiError = CGI_MSG_FONT_BAD0;
      return 0;
    }
    for (uint32_t i = 0; i < m; ++i) {
      int x = chunk[2 * i], y = chunk[2 * i + 1];
      out[done + i] = x == FONT_BREAK ? CgiPoint{-1, y} : place(x, y, ctx);
    }
    done += m;
    at += 2 * m;
  }
  return cgiLive.cgiOutlineDraw ? (cgiLive.cgiOutlineDraw(static_cast<int>(n), out), 1) : 0;
}

namespace {
// A glyph point at the run's pen, scaled and turned as the run says.
CgiPoint cgiPlaceInRun(int x, int y, void*) {
  const CgiTextRun& r = R();
  int64_t f = r.script ? 1 : 2;
  int64_t vx = cgiScale(x * f + r.penX, r.hNum, r.hDen), vy = cgiScale(y * f + r.penY, r.vNum, r.vDen);
  cgiTextTransform(&vx, &vy);
  return CgiPoint{static_cast<int32_t>(vx + r.origin.x), static_cast<int32_t>(vy + r.origin.y)};
}
}  // namespace

int cgiGlyphOutline(const uint8_t* rec) { return cgiGlyphPoints(rec, cgiPlaceInRun, nullptr); }

// Every escape is bounded by the string: one that would run past its end
// ends the string.
int cgiTextEscape(const uint8_t* s, int i, int draw, CgiBarFn bar) {
  CgiTextRun& r = R();
  int n = s[0];
  if (i + 1 > n) return n + 1;
  const uint8_t* m = T().metrics;
  switch (s[i + 1]) {
    case CGI_ESC_FONT:
      if (i + 3 > n) return n + 1;
      cgiDecorationBreak(draw, bar);
      r.penY = static_cast<int16_t>(r.penY + m[4]);
      if (T().request >= 0 && cgiLive.cgiFontSelect) cgiLive.cgiFontSelect(cgiIndex16(s + i + 2));
      r.penY = static_cast<int16_t>(r.penY - T().metrics[4]);
      r.prev = nullptr;
      return i + 4;
    case CGI_ESC_COLOUR:
      if (i + 7 > n) return n + 1;
      if (draw) {
        ColourRec c = {s[i + 2], s[i + 3], s[i + 4], s[i + 5], static_cast<uint16_t>(s[i + 6] | s[i + 7] << 8)};
        cgiTextColour(&c);
        if (cgiLive.cgiTextAttributes) cgiLive.cgiTextAttributes(0, 1);
      }
      return i + 8;
    case CGI_ESC_SCRIPT: {
      if (i + 2 > n) return n + 1;
      cgiDecorationBreak(draw, bar);
      int v = s[i + 2], lift = (m[3] - m[4]) / 2;
      r.script = v == 1 || v == 2;
      r.penY = static_cast<int16_t>(r.baseline + (v == 1 ? m[2] + lift : v == 2 ? m[4] - lift : 0));
      r.prev = nullptr;
      return i + 3;
    }
    case CGI_ESC_DECORATION:
      if (i + 2 > n) return n + 1;
      if (draw && r.decoration && bar) cgiDecorationBars(bar);
      r.decoration = s[i + 2];
      r.decorationStart = r.penX;
      return i + 3;
    default:
      return i + 1;
  }
}

int cgiTextRun(const uint8_t* s, int mode) {
  if (!s || s[0] == 0 || !cgiFontEnsure()) return 0;
  CgiTextState& t = T();
  CgiTextRun& r = R();
  const GdDriver* d = gdCurrent;
  CgiState* cs = cgiCurrent;
  int n = s[0];
  if (cgiDeviceText()) {
    if (mode == CGI_MEASURE) return cgiDeviceTextWidth(s);
    if (!cs) return 0;
    GdPoint at{};
    cgiToDevice(&r.origin, &at);
    d->gd_set_fill_style(1);
    cgiApplyColour(d->gd_set_fill_colour, cs->cs_text_colour);
    d->gd_text(reinterpret_cast<const char*>(s + 1), n, at.x, at.y);
    return 0;
  }
  int saved = t.font;
  int64_t cap = cgiCap();
  int units = static_cast<int>((cap * t.spacing + (t.spacing < 0 ? -32768 : 32768)) / 65536);
  r.prev = nullptr;
  r.script = 0;
  r.decoration = 0;
  r.decorationStart = r.penX;
  if (mode == CGI_MEASURE) r.penX = r.decorationStart = 0;
  bool requested = mode == CGI_DRAW && t.request >= 0;
  if (requested) {
    if (cgiLive.cgiFontSelect) cgiLive.cgiFontSelect(t.request);
    if (d->gd_font_select) d->gd_font_select(t.request);
    d->gd_set_fill_style(1);
    if (cs) cgiApplyColour(d->gd_set_fill_colour, cs->cs_text_colour);
  }
  r.ok = 1;
  for (int i = 1; i <= n; ++i) {
    int code = s[i];
    if (code == CGI_ESC) {
      if (!cgiLive.cgiTextEscape) continue;
      i = cgiLive.cgiTextEscape(s, i, mode, cgiTextDecoration) - 1;
      continue;
    }
    int k = code - cgiFirstCode();
    if (k < 0 || k >= cgiCodeCount()) continue;  // not in the font: no glyph, no advance
    const uint8_t* rec = cgiRecord(k);
    int f = r.script ? 1 : 2;
    if (r.prev) {
      int a = (cgiLive.cgiKernAdjust ? cgiLive.cgiKernAdjust(code) : 0) + static_cast<int8_t>(rec[0]);
      if (!t.widthMode) r.penX += a * f;
    }
    r.prev = rec;
    if (mode == CGI_DRAW) {
      if (requested) {
        if (d->gd_text) {
          CgiPoint p{static_cast<int32_t>(cgiScale(r.penX, r.hNum, r.hDen) + r.origin.x),
                     static_cast<int32_t>(cgiScale(r.penY, r.vNum, r.vDen) + r.origin.y)};
          GdPoint at{};
          cgiToDevice(&p, &at);
          char ch = static_cast<char>(code);
          d->gd_text(&ch, 1, at.x, at.y);
        }
      } else if (!cgiGlyphOutline(rec)) {
        r.ok = 0;
        break;
      }
    }
    int advance;
    if (!t.widthMode) {
      advance = (static_cast<int8_t>(rec[2]) + units + rec[1]) & 0xFF;
    } else {
      int64_t w = t.widths ? t.widths[code] : 0;
      int64_t q = t.widthDivisor ? w * 13600 / t.widthDivisor : 0;
      advance = static_cast<int>(t.widthSize ? q / t.widthSize : 0) + units;
    }
    r.penX += advance * f;
  }
  if (requested && cgiLive.cgiFontSelect) cgiLive.cgiFontSelect(saved);
  if (!r.ok) return 0;
  if (r.decoration && cgiLive.cgiTextEscape) {
    static const uint8_t end[4] = {3, CGI_ESC, CGI_ESC_DECORATION, 0};
    cgiLive.cgiTextEscape(end, 1, mode, cgiTextDecoration);
  }
  if (mode == CGI_MEASURE && t.font != saved && cgiLive.cgiFontSelect) cgiLive.cgiFontSelect(saved);
  return r.penX;
}

// Text at P. A restricted text is stretched to the extent E; one whose
// natural width is 0 has nothing to stretch and draws nothing.
int cgiText(CgiPoint* P, CgiPoint* E, int restricted, const uint8_t* s) {
  CgiTextState& t = T();
  CgiTextRun& r = R();
  const CgiOpTable& live = cgiLive;
  if (!P || !s || !live.cgiTextAttributes || !live.cgiTextRun) return 0;
  if (!live.cgiTextAttributes(0, 0) || !cgiFontEnsure()) return 0;
  r.origin = *P;
  r.ok = 1;
  int W = live.cgiTextRun(s, CGI_MEASURE);
  r.penX = W;
  int64_t ax = 0, ay = 0;
  if (cgiDeviceText()) {
    live.cgiTextRun(s, CGI_DRAW);
    ax = W;
  } else {
    int32_t c2 = 2 * cgiCap();
    if (restricted) {
      if (!E) return 0;
      if (W == 0) return live.cgiTextAttributes(1, 0);
      r.hNum = E->x, r.hDen = W, r.vNum = E->y, r.vDen = c2;
    } else {
      r.hNum = r.vNum = t.height;
      r.hDen = r.vDen = c2;
      if (E) *E = CgiPoint{static_cast<int32_t>(static_cast<int64_t>(W) * t.height / c2), t.height};
    }
    int h = t.alignment >> 8 & 0xFF, v = t.alignment & 0xFF;
    r.penX = h == ALIGN_CENTRE ? -W / 2 : h == ALIGN_RIGHT ? -W : 0;
    const uint8_t* m = t.metrics;
    int lift = v == VALIGN_TOP ? -m[1] : v == VALIGN_CAP ? -m[2] : v == VALIGN_HALF ? -m[3]
             : v == VALIGN_BOTTOM ? 0 : -m[4];
    r.baseline = 2 * lift;
    r.penY = static_cast<int16_t>(r.baseline);
    live.cgiTextRun(s, CGI_DRAW);
    if (!r.ok) return 0;
    ax = cgiScale(r.penX, r.hNum, r.hDen);
    cgiTextTransform(&ax, &ay);
  }
  P->x = static_cast<int32_t>(P->x + ax);
  P->y = static_cast<int32_t>(P->y + ay);
  return live.cgiTextAttributes(1, 0);
}

// ---- outlines

// Closed outlines (breaks x = -1) filled in the text colour through slot 69,
// and stroked as lines when the drawing preferences ask for edges.
int cgiOutlineDraw(int count, const CgiPoint* P) {
  CgiState* s = cgiCurrent;
  if (!s) return 0;
  if (s->cs_clip_empty || count <= 0 || !P) return 1;
  uint64_t entries = static_cast<uint64_t>(count) + 1;
  if (2 * entries > UINT32_MAX || !cgiReserveDevicePoints(static_cast<uint32_t>(2 * entries))) return 0;
  const GdDriver* d = gdCurrent;
  d->gd_set_fill_style(1);
  cgiApplyColour(d->gd_set_fill_colour, s->cs_text_colour);
  GdPoint* dp = s->cs_dpoints;
  int k = 0, start = 0;
  auto closeContour = [&]() {
    if (k - start > 1 && dp[k - 1].x == dp[start].x && dp[k - 1].y == dp[start].y) --k;
    if (k > start) dp[k++] = GdPoint{GD_BREAK, 0};
    start = k;
  };
  for (int i = 0; i < count; ++i) {
    if (P[i].x == -1) {
      closeContour();
      continue;
    }
    GdPoint q{};
    cgiToDevice(&P[i], &q);
    if (k > start && dp[k - 1].x == q.x && dp[k - 1].y == q.y) continue;
    dp[k++] = q;
  }
  closeContour();
  int prefs = SysSettings[SET_GRAPHICS];
  // Where slot 69 is the layer's own span filler, the outline is filled from
  // its unrounded points instead, so small letters keep their holes; a device
  // that took slot 69 over (plotter, printer) gets the device points.
  if (!(prefs & GFX_OUTLINE_ONLY) && k > 0 && cgiLive.cgiFillDevicePolygon) {
    bool exact = cgiLive.cgiFillDevicePolygon == cgiFillDevicePolygon && cgiFillOutlineExact(count, P);
    if (!exact) cgiLive.cgiFillDevicePolygon(k, dp, dp + entries);
  }
  if (prefs & (GFX_DRAW_EDGES | GFX_OUTLINE_ONLY)) {
    cgiApplyColour(d->gd_set_line_colour, s->cs_text_colour);
    for (int i = 0, first = 0; i < k; ++i) {
      if (dp[i].x != GD_BREAK) continue;
      for (int j = first; j < i; ++j) {
        const GdPoint& b = j + 1 < i ? dp[j + 1] : dp[first];
        d->gd_line(dp[j].x, dp[j].y, b.x, b.y);
      }
      first = i + 1;
    }
  }
  return 1;
}
