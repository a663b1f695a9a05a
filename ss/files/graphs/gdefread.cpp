// The graph definition reader: turns the option records of a definition file
// into a graph record (charts and text charts) or a composite page. Options
// it does not know are skipped by their length. Every read is bounded by the
// file's bytes, every text by its buffer, and every index the file gives
// (series, slots, colours, lines) is checked before it is used.
#include <cstring>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "graph/graphser.h"
#include "ss/core/ref.h"
#include "ss/files/graphs/gdefshared.h"
#include "ss/files/graphs/graphdef.h"
#include "supervisor/keys/msgshow.h"

// Parses a little-endian stream of records held in memory and builds a graph record or a composite
// page, which passes to the caller. gdefRead loads the file and hands its bytes to gdefReadBytes,
// which compares the first word with gdefFamily, so that global must be set before the call, and
// then picks one of three readers. Each reader runs recordLoop with two callbacks, one for group
// starts and one for options, which carry the current series, axis, line or slot from record to
// record. Values that depend on later records, such as title alignment and slot rectangles, are
// held back until the loop ends. When a read fails, the half-built object is freed.
int gdefFamily;
// Set as soon as a chart's type option (300) is read, so it changes even if the rest of that
// definition then fails.
int gdefLastType;

namespace {

// GROUP_FIRST divides the ids: below it a record is an option with a length, from it upward a
// group start with an occurrence number. The _BUF values count characters without the terminator,
// so the arrays are declared one byte longer.
enum : int {
  MSG_NO_READER = 2126, RD_MSG_CANNOT_OPEN = 2127, MSG_BAD_FILE = 2128,
  GROUP_FIRST = 5000, GROUP_END = 0xFFFF, SERIES_MAX = 9999,
  FILE_MAX = 1 << 20,  // a definition is a few kilobytes; anything larger is no definition
  FONT_BUF = 7, RANGE_BUF = 79, SLOT_BUF = 51, TITLE_BUF = 131, PICTURE_BUF = 523,
};

// The read position over a block of bytes the reader does not own. It keeps at <= size, which is
// why size - at in readBytes cannot wrap. Once stop is set, further reads fail, so a chain of
// reads needs only one test at its end.
struct Reader {
  const uint8_t* data;
  size_t size, at;
  bool stop;  // a read inside a record failed
  bool bad;   // the failure is the file's fault: message 2128
};

// Every byte of the file is in memory, so a read that finds too few ends
// inside a record: the file is cut or damaged (message 2128).
bool readBytes(Reader& r, void* out, size_t n) {
  // A null out skips the bytes but still checks that they exist. Nothing is copied and the
  // position does not move when too few are left.
  if (r.stop) return false;
  if (r.size - r.at < n) {
    r.stop = r.bad = true;
    return false;
  }
  if (out) std::memcpy(out, r.data + r.at, n);
  r.at += n;
  return true;
}
// Low byte first: the bytes 0x34 0x12 give 0x1234.
bool readUWord(Reader& r, unsigned* out) {
  uint8_t b[2];
  if (!readBytes(r, b, 2)) return false;
  *out = unsigned(b[0] | b[1] << 8);
  return true;
}

// One option's value: its n bytes, of which the first `want` are copied
// (zeros when it has fewer) and the rest skipped.
bool readValue(Reader& r, unsigned n, void* out, size_t want) {
  // Clearing first covers options shorter than wanted: with n = 1 and want = 2 the high byte stays
  // 0. With n = 8 and want = 2, two bytes are copied and six skipped. Either way exactly n bytes
  // are consumed, which leaves the reader at the next header.
  if (out) std::memset(out, 0, want);
  size_t take = n < want ? n : want;
  if (!readBytes(r, out, take)) return false;
  return readBytes(r, nullptr, n - take);
}
// The cast to 16 bits gives the sign: 0xFFFF becomes -1, not 65535.
int valueInt(const uint8_t* b) { return static_cast<int16_t>(b[0] | b[1] << 8); }

// The header of the next option of a compound: its id and length.
bool readHeader(Reader& r, unsigned* id, unsigned* n) { return readUWord(r, id) && readUWord(r, n); }
// A value word: an option's header and one signed 16-bit value.
bool readValueWord(Reader& r, int* v) {
  unsigned id, n;
  uint8_t b[2];
  if (!readHeader(r, &id, &n) || !readValue(r, n, b, 2)) return false;
  *v = valueInt(b);
  return true;
}
// The bytes go straight into the double, so this relies on the host storing doubles in the file's
// byte order.
bool readReal(Reader& r, double* v) {
  unsigned id, n;
  if (!readHeader(r, &id, &n)) return false;
  return readValue(r, n, v, sizeof *v);
}
// A text option's value (header already read) cut to cap - 1 characters.
bool readText(Reader& r, unsigned n, char* out, size_t cap) {
  // readValue zeroes the first cap - 1 bytes before copying, so with the terminator the whole
  // buffer is initialised, however short the text is.
  if (!readValue(r, n, out, cap - 1)) return false;
  out[cap - 1] = 0;
  return true;
}

// Wraps a number outside 0 to 15 instead of rejecting it: 17 gives colour 1 and -1 gives 15. The
// second modulo is needed because % keeps the sign of a negative number.
GrafColour paletteWord(int n, int style) { return ssGraphColourWord(((n % 16) + 16) % 16, style); }
GrafColour black(int style) { return ssGraphColourWord(0, style); }
GrafColour white(int style) { return ssGraphColourWord(15, style); }
// A colour word holds red, green and blue in its low 24 bits and a style byte on top. withStyle
// replaces only the top byte and withRgb only the rest, so the two can be set by separate records
// in either order.
GrafColour withStyle(GrafColour c, int style) { return (c & 0xFFFFFFu) | GrafColour(style & 0xFF) << 24; }
GrafColour withRgb(GrafColour c, GrafColour rgb) { return (c & 0xFF000000u) | (rgb & 0xFFFFFFu); }

bool readColour(Reader& r, GrafColour* out) {
  int v;
  if (!readValueWord(r, &v)) return false;
  *out = paletteWord(v, 1);
  return true;
}
// Reads a colour and a width as two consecutive options. The line is written only after both have
// been read, so a failed read leaves it as it was.
bool readLine(Reader& r, GrafLineSpec* line) {
  GrafColour c;
  double w;
  if (!readColour(r, &c) || !readReal(r, &w)) return false;
  line->colour = c;
  // Widths are stored in twentieths: 1.5 becomes 30. A negative, huge or NaN width fails the
  // comparisons and becomes 0, so the conversion to long stays in range.
  long width = w > 0 && w < 1e6 ? long(w * 20) : 0;
  line->width = uint32_t(width);
  // A width of 0 means no line, so the style 1 that readColour gave is cleared. 0.04 also ends
  // here, since 0.8 truncates to 0.
  if (width == 0) line->colour = withStyle(line->colour, 0);
  return true;
}
// Four options in fixed order: on, pattern, colour, back colour. A fill that is on with pattern 0
// gets style 14; one that is off gets style 0 whatever its pattern. The outputs are set only once
// the four are read.
bool readFill(Reader& r, GrafColour* colour, GrafColour* back) {
  int on, pattern;
  GrafColour c1, c2;
  if (!readValueWord(r, &on) || !readValueWord(r, &pattern) || !readColour(r, &c1) || !readColour(r, &c2))
    return false;
  *colour = withStyle(c1, on ? (pattern ? pattern : 14) : 0);
  *back = c2;
  return true;
}
// The border kind is kept in the style byte of fillBack, not with the border's own colour.
// readFill overwrites that whole word, so a fill record read after a border or shadow wipes their
// flags.
bool readBorder(Reader& r, GrafBox* box) {
  int on, kind;
  GrafLineSpec line{box->borderColour, box->borderBack, uint32_t(uint16_t(box->borderWidth))};
  if (!readValueWord(r, &on) || !readValueWord(r, &kind) || !readLine(r, &line)) return false;
  box->borderColour = line.colour;
  box->borderWidth = static_cast<int16_t>(line.width);
  box->borderWidthHigh = 0;
  // Kinds 1 to 4 become 4, 8, 12 and 16, which leaves the two lowest bits free for the shadow.
  // Another kind, or a border that is off, gives 0.
  int flags = on && kind >= 1 && kind <= 4 ? kind * 4 : 0;
  box->fillBack = withStyle(box->fillBack, flags);
  return true;
}
bool readShadow(Reader& r, GrafBox* box) {
  int on, dx, dy;
  if (!readValueWord(r, &on) || !readValueWord(r, &dx) || !readValueWord(r, &dy)) return false;
  box->shadowColour = black(0);
  // Added with OR so that the border kind already in the byte survives: kind 2 (8) with a shadow
  // gives 11. The reverse order would lose the shadow, because readBorder replaces the byte.
  if (on) box->fillBack |= GrafColour(3) << 24;
  box->shadowBack = withStyle(box->shadowBack, 0x80);
  box->shadowDx = static_cast<int16_t>(dx * 20);
  box->shadowDy = static_cast<int16_t>(dy * 20);
  return true;
}
// Reads font letter, colour and size. With a null style the options are still consumed, so the
// stream stays in step when the target does not exist.
bool readStyle(Reader& r, GrafTextStyle* style) {
  unsigned id, n;
  char letter[FONT_BUF + 1];
  GrafColour c;
  int size;
  if (!readHeader(r, &id, &n) || !readText(r, n, letter, sizeof letter) || !readColour(r, &c) ||
      !readValueWord(r, &size))
    return false;
  char l = letter[0];
  // The first letter picks the font by its place in the alphabet in either case: 'C' and 'c' give
  // 3, 'U' gives 21. Anything else, including an empty text, gives font 1.
  int font = l >= 'A' && l <= 'U' ? l - 'A' + 1 : l >= 'a' && l <= 'u' ? l - 'a' + 1 : 1;
  if (style) {
    style->red = uint8_t(c);
    style->green = uint8_t(c >> 8);
    style->blue = uint8_t(c >> 16);
    style->kind = 1;
    style->size = static_cast<int16_t>(size);
    style->font = static_cast<int16_t>(font);
  }
  return true;
}

// A title line's text (header read when `headerRead`), then its text style
// (after one valueless option when `skipOne`).
bool readTitleLine(Reader& r, GrafRange* range, int i, bool headerRead, unsigned n, bool skipOne = false) {
  unsigned id;
  // A title group has its text in a following option, whose header must be read here. An axis
  // title arrives as an option itself, so recordLoop has already taken its header and passes the
  // length as n.
  if (!headerRead && !readHeader(r, &id, &n)) return false;
  char text[TITLE_BUF + 1];
  if (!readText(r, n, text, sizeof text)) return false;
  unsigned m;
  if (skipOne && (!readHeader(r, &id, &m) || !readValue(r, m, nullptr, 0))) return false;
  size_t len = std::strlen(text);
  while (len && text[len - 1] == ' ') text[--len] = 0;
  GrafTextListEntry* e = listEntry(range, i);
  GrafTextStyle scratch{};
  // The style is stored even when the text turns out empty; only the text pointer is then null.
  if (!readStyle(r, e ? &e->style : &scratch)) return false;
  if (!e) return true;
  uint8_t* old = const_cast<uint8_t*>(e->text);
  memFree(&old);
  e->text = nullptr;
  if (len) {
    // Stored as a length byte, the characters and a zero: "Sales" takes 7 bytes, starting with 5.
    // TITLE_BUF caps the text at 131 characters, so the length fits the single byte.
    uint8_t* t = static_cast<uint8_t*>(memAllocZero(len + 2));
    if (!t) {
      grafMessage(2114, nullptr);
      // Sets stop but not bad: the memory message has been shown, and gdefReadBytes must not add
      // the bad-file message to it.
      r.stop = true;
      return false;
    }
    t[0] = static_cast<uint8_t>(len);
    std::memcpy(t + 1, text, len);
    e->text = t;
  }
  return true;
}

// A range text: parsed on the current worksheet; the range keeps its
// source. `longest` is raised to its length when given.
bool readRange(Reader& r, unsigned n, GrafRange* range, int16_t kind, int16_t* longest) {
  char text[RANGE_BUF + 1];
  if (!readText(r, n, text, sizeof text)) return false;
  // The parser returns its result in these globals, which other code shares. They are saved before
  // the call and put back on both outcomes, so a read leaves the current reference unchanged.
  int16_t r1 = ssRefRow1, r2 = ssRefRow2, c1 = ssRefCol1, c2 = ssRefCol2, match = ssNameMatch;
  SheetRec* sheet = ssRefSheet;
  if (text[0] && ssRangeParse(text)) {
    range->kind = kind;
    // SS_REF_NUM masks out the number part of a reference, and the subtraction makes it count from
    // 0: a masked row 2 is stored as 1.
    range->rowFirst = static_cast<int16_t>((ssRefRow1 & SS_REF_NUM) - 1);
    range->colFirst = static_cast<int16_t>((ssRefCol1 & SS_REF_NUM) - 1);
    range->rowLast = static_cast<int16_t>((ssRefRow2 & SS_REF_NUM) - 1);
    range->colLast = static_cast<int16_t>((ssRefCol2 & SS_REF_NUM) - 1);
    if (longest) {
      // A range on one row counts its columns, and a taller one counts its rows. Rows 2 to 13 of
      // one column give 12, and a block of 4 rows by 3 columns gives 4.
      int len = range->rowFirst == range->rowLast ? range->colLast - range->colFirst + 1
                                                  : range->rowLast - range->rowFirst + 1;
      if (len > *longest) *longest = static_cast<int16_t>(len);
    }
  } else {
    range->kind = GRAF_RANGE_NONE;
  }
  ssRefRow1 = r1, ssRefRow2 = r2, ssRefCol1 = c1, ssRefCol2 = c2, ssNameMatch = match, ssRefSheet = sheet;
  return true;
}

bool isThreeD(int type) { return (type >= 5 && type <= 9) || type == 11 || type == 18 || type == 20; }

// ---- the chart reader
struct StandardState {
  // What the chart callbacks carry between records. cur points into g->series or at scratch, which
  // absorbs the options of a series that does not exist, so the option code needs no null test.
  // Because ensureSeries can move the array, cur must be set again after calling it.
  GraphRec* g;
  GraphSeriesAttr scratch;
  GraphSeriesAttr* cur;
  int axis;
  int type;
  bool threeD;
  double lineWidth;
  unsigned topAlign, bottomAlign;
  int valued;  // the last series given a range of cells (1-based; 0 none)
};

// A range option of the current series: read, and counted when it names cells.
bool readSeriesRange(Reader& r, StandardState& s, unsigned n, GrafRange* range) {
  if (!readRange(r, n, range, GRAF_RANGE_CELLS, &s.g->pointCount)) return false;
  GraphRec* g = s.g;
  // Only a real series counts towards valued. Ranges that went to scratch are ignored, and the
  // index test keeps the count within the array.
  if (range->kind != GRAF_RANGE_NONE && s.cur != &s.scratch && g->series) {
    const int i = static_cast<int>(s.cur - g->series);
    if (i >= 0 && i < g->seriesCount && i + 1 > s.valued) s.valued = i + 1;
  }
  return true;
}

// Makes series 1 to n exist. Asking for 5 when there are 2 also initialises 3 and 4, so a gap in
// the file leaves default series, not blank memory. Pointers into the old array are dead after a
// growth.
bool ensureSeries(StandardState& s, int n) {
  GraphRec* g = s.g;
  if (n > g->seriesCap) {
    GraphSeriesAttr* a = static_cast<GraphSeriesAttr*>(memAllocZero(sizeof(GraphSeriesAttr) * size_t(n)));
    if (!a) {
      grafMessage(2114, nullptr);
      return false;
    }
    // Only the seriesCount entries in use are copied. The loop below initialises the new ones, and
    // the old array is released after the copy.
    if (g->series) std::memcpy(a, g->series, sizeof(GraphSeriesAttr) * size_t(g->seriesCount));
    memFree(&g->series);
    g->series = a;
    g->seriesCap = static_cast<int16_t>(n);
  }
  for (int i = g->seriesCount; i < n; ++i) ssGraphSeriesInit(g->series, i);
  if (n > g->seriesCount) g->seriesCount = static_cast<int16_t>(n);
  return true;
}

// The hundreds digit picks the axis: 2017 gives index 3, 2117 gives 1, 2217 gives 2 and 2317 gives
// 0. The 7000 ids follow the same pattern.
int axisOf(unsigned id) {
  static const int byHundred[4] = {3, 1, 2, 0};
  return byHundred[(id / 100) % 10 % 4];
}

unsigned titleAlignWord(int v) { return v == 1 ? 0x8000u : v == 2 ? 0x4000u : 0xC000u; }
uint8_t titleAlign(int v) { return v == 1 ? 1 : v == 2 ? 0 : v == 3 ? 4 : 5; }

// One record of a chart definition; false ends the read.
bool standardRecord(Reader& r, StandardState& s, unsigned id, unsigned n) {
  GraphRec* g = s.g;
  GraphSeriesAttr* sr = s.cur;
  // Folds the four axis blocks into one, so the cases below are written once: 2117 selects axis 1
  // and continues as 2017. The chosen axis stays in s.axis for later records.
  if ((id >= 2000 && id < 2400) || (id >= 7000 && id < 7400)) {
    s.axis = axisOf(id);
    id = (id < 7000 ? 2000 : 7000) + id % 100;
  }
  GrafAxis& ax = g->axes[s.axis];
  uint8_t b[8];
  auto value = [&](int* v) {
    if (!readValue(r, n, b, 2)) return false;
    *v = valueInt(b);
    return true;
  };
  int v = 0;
  double d = 0;
  switch (id) {
    case 300:
      if (!value(&v)) return false;
      // The type steers later options (104, 1215, 1235, 1416 and 1436), which test it as they are
      // read, so this record has to come before them.
      g->type = static_cast<int16_t>(v);
      s.type = v;
      gdefLastType = v;
      s.threeD = isThreeD(v);
      return true;
    case 116: case 416:
      if (!value(&v)) return false;
      // Series are numbered from 1. A number beyond those that exist selects scratch and does not
      // grow the array; only the group starts do that.
      s.cur = v >= 1 && v <= g->seriesCount ? &g->series[v - 1] : &s.scratch;
      return true;
    case 102: case 402:
      if (!value(&v)) return false;
      sr->line = withStyle(sr->line, v);
      return true;
    case 104: case 404:
      if (!value(&v)) return false;
      // On a type 4 chart a series with plotAs 1 takes the value as its line style, the others as
      // a fill pattern. It uses the plotAs in force at this moment, so option 108 must come first
      // to have an effect.
      if (s.type == 4 && sr->plotAs == 1) sr->line = withStyle(sr->line, v);
      else sr->fill = withStyle(sr->fill, v ? v : 14);
      return true;
    case 105: case 405:
      if (!value(&v)) return false;
      // One colour number sets the fill and the line, with white behind the fill. withRgb leaves
      // the style bytes set by other options alone.
      sr->fill = withRgb(sr->fill, paletteWord(v, 0));
      sr->fillBack = withRgb(sr->fillBack, white(0));
      sr->line = withRgb(sr->line, sr->fill);
      return true;
    case 106: case 406: if (!value(&v)) return false; sr->smooth = static_cast<int16_t>(v); return true;
    case 107: case 407: if (!value(&v)) return false; sr->axisIndex = static_cast<uint8_t>(v + 1); return true;
    case 108: case 408: if (!value(&v)) return false; sr->plotAs = static_cast<int16_t>(v); return true;
    case 109: case 409: if (!value(&v)) return false; sr->explode = v ? 30 : 0; return true;
    case 401: return readSeriesRange(r, s, n, &sr->range1);
    case 111: case 411: return readSeriesRange(r, s, n, &sr->range2);
    case 110: case 410: return readSeriesRange(r, s, n, &sr->range3);
    case 112: case 412:
      if (!value(&v)) return false;
      // Shifts the file's numbers down by one and moves 0 to 4, which marks no label kind: 1
      // becomes 0, 2 becomes 1.
      sr->labelKind = static_cast<uint8_t>(v ? v - 1 : 4);
      return true;
    case 113: case 413:
      if (!value(&v)) return false;
      // After kind 4 this option only resets the kind to 0. Otherwise it adds a position bit above
      // the kind: kind 1 with v = 2 gives 1 | 64 = 65. The limit of 32 keeps the shift defined,
      // and bits beyond the byte are dropped.
      if (sr->labelKind == 4) sr->labelKind = 0;
      else if (v >= 0 && v < 32) sr->labelKind = static_cast<uint8_t>(sr->labelKind | (16u << v));
      return true;
    case 114: case 414: {
      char text[SLOT_BUF + 1];
      if (!readText(r, n, text, sizeof text)) return false;
      // An 's' within the first three characters marks the slot as stacked and cuts the text
      // there: "2s" gives slot 2, stacked. A lone "s" sets the flag and leaves the slot number as
      // it was.
      for (int i = 0; i < 3 && text[i]; ++i)
        if (text[i] == 's' || text[i] == 'S') {
          sr->slotStacked = 1;
          text[i] = 0;
          break;
        }
      // A slot left empty keeps the series' own (its number), so that a
      // series added in the sheet never lands in a slot 0 that no bar has.
      long slot = 0;
      const char* p = text;
      while (*p == ' ') ++p;
      if (!*p) return true;
      for (; *p >= '0' && *p <= '9' && slot < 10000; ++p) slot = slot * 10 + (*p - '0');
      sr->barSlot = static_cast<int16_t>(text[0] == '-' ? 0 : slot);
      return true;
    }
    case 115: case 415:
      if (!value(&v)) return false;
      // 0 becomes 2, 1 becomes 0 and 2 becomes 1.
      sr->seriesState = static_cast<uint8_t>(v ? v - 1 : 2);
      return true;
    case 117: case 417:
      if (!value(&v)) return false;
      sr->marker = withStyle(black(0), v);
      sr->markerWidth = 20;
      sr->markerSize = 240;
      return true;
    case 515: if (!value(&v)) return false; sr->line = withRgb(sr->line, paletteWord(v, 0)); return true;
    case 501: return readRange(r, n, &g->dataBody, GRAF_RANGE_STYLED, nullptr);
    // 0 leaves stacking to the kind of graph (areas and steps stack), 1
    // stacks every series, any other value stacks none.
    case 1214: if (!value(&v)) return false; g->stackMode = v == 0 ? 0 : v == 1 ? 1 : 2; return true;
    case 1215: case 1235:
      if (!value(&v)) return false;
      // The two ids carry the same setting for the two kinds of chart: 1235 counts when the chart
      // is 3-D, 1215 when it is flat. The other is read and ignored.
      if ((id == 1235) == s.threeD) g->barWidth = static_cast<int16_t>(v);
      return true;
    case 1216:
      if (!readValue(r, n, &d, sizeof d)) return false;
      // Kept aside because it applies to the whole chart, and series may still be added;
      // readStandard gives it to each series after the loop.
      s.lineWidth = d;
      return true;
    case 1306: if (!value(&v)) return false; g->pieSort = static_cast<uint8_t>(v); return true;
    case 1307: if (!value(&v)) return false; g->pieStart = static_cast<int16_t>(v); return true;
    case 1308: if (!value(&v)) return false; g->pieSizeMode = static_cast<uint8_t>(v); return true;
    case 1311: return readRange(r, n, &g->sizeRange, GRAF_RANGE_CELLS, nullptr);
    case 1402:
      if (!value(&v)) return false;
      g->shadeColour.colour = black(0);
      g->shadeColour.back = withStyle(g->shadeColour.back, v ? 128 : 0);
      return true;
    case 1406: if (!value(&v)) return false; g->view.viewVanishX = static_cast<int16_t>(v); return true;
    case 1407: if (!value(&v)) return false; g->view.viewVanishY = static_cast<int16_t>(v); return true;
    case 1408: if (!value(&v)) return false; g->view.viewDistance = static_cast<int16_t>(v); return true;
    case 1412: if (!value(&v)) return false; g->boxWidthPct = static_cast<int16_t>(v); return true;
    case 1413: if (!value(&v)) return false; g->boxDepthPct = static_cast<int16_t>(v); return true;
    case 1414: if (!value(&v)) return false; g->surfaceFlags2 |= uint16_t(v << 8); return true;
    case 1415: if (!value(&v)) return false; if (v == 2) g->surfaceFlags |= 16; return true;
    case 1416: case 1436:
      if (!value(&v)) return false;
      // As with the bar width, two ids share one field: 1436 counts only for type 11 and 1416 only
      // for other types.
      if ((id == 1436) == (s.type == 11)) g->view.elevation = static_cast<int16_t>(v);
      return true;
    case 1417: if (!value(&v)) return false; g->view.rotation = static_cast<int16_t>(v); return true;
    case 1502: if (!value(&v)) return false; g->surfaceFlags2 |= v == 1 ? 1 : v == 2 ? 4 : 0; return true;
    case 1506: if (!value(&v)) return false; g->surfaceFlags2 |= v == 1 ? 2 : v == 2 ? 8 : 0; return true;
    case 1508:
      if (!value(&v)) return false;
      // Changes the smoothing only where one is already on; a zero stays zero. Option 1510 sets it
      // unconditionally.
      if (g->surfaceSmoothing) g->surfaceSmoothing = static_cast<int16_t>(v);
      return true;
    case 1509: if (!value(&v)) return false; g->surfaceFlags |= v == 0 ? 15 : v == 1 ? 7 : v == 2 ? 11 : 3; return true;
    case 1510: if (!value(&v)) return false; g->surfaceSmoothing = static_cast<int16_t>(v); return true;
    case 1805: if (!value(&v)) return false; g->surfaceFill.colour = withRgb(g->surfaceFill.colour, paletteWord(v, 0)); return true;
    case 1809: if (!value(&v)) return false; g->baseFill.colour = withRgb(g->baseFill.colour, paletteWord(v, 0)); return true;
    case 2004: case 2084: {
      if (!value(&v)) return false;
      GrafLineSpec& line = id == 2004 ? ax.gridLine : ax.minorLine;
      if (!readLine(r, &line)) return false;
      // The option's own value is the style and the line compound follows it. It is applied last
      // because readLine sets a style of its own.
      line.colour = withStyle(line.colour, v);
      return true;
    }
    case 2017: if (!readValue(r, n, &d, sizeof d)) return false; ax.logBase = d; return true;
    case 2022: if (!value(&v)) return false; ax.labelMode = v == 0 ? 0 : v == 1 ? 2 : 1; return true;
    case 2027: if (!value(&v)) return false; ax.scaleKind = v == 1 ? 0 : v == 2 ? 2 : 1; return true;
    case 2028: if (!value(&v)) return false; ax.majorCount = static_cast<int16_t>(v - 1); return true;
    case 2029: if (!value(&v)) return false; ax.minorCount = static_cast<int16_t>(v + 1); return true;
    case 2032: if (!value(&v)) return false; ax.manualScale = v == 2 ? 1 : 0; return true;
    case 2033: if (!readValue(r, n, &d, sizeof d)) return false; ax.minValue = d; return true;
    case 2034: if (!readValue(r, n, &d, sizeof d)) return false; ax.maxValue = d; return true;
    case 2042: if (!value(&v)) return false; ax.tickStyle = v == 0 ? 0 : v == 1 ? 3 : v == 2 ? 2 : 1; return true;
    // The option is itself the text, so its header counts as read. One option stands between the
    // text and its style here, hence skipOne.
    case 2061: return readTitleLine(r, &ax.title.text, 0, true, n, true);
    case 2067: if (!value(&v)) return false; ax.title.vertical = v == 1 ? 1 : 0; return true;
    case 2601: return readRange(r, n, &g->categories, GRAF_RANGE_STYLED, nullptr);
    case 3118:
      if (!value(&v)) return false;
      if (!readLine(r, &g->wallLine)) return false;
      if (v == 0) g->wallLine.colour = withStyle(g->wallLine.colour, 0);
      return true;
    case 3302: if (!value(&v)) return false; g->titleTop.align = titleAlign(v); return true;
    // Held in the state, not written to the lines, because the title lines may not have been read
    // yet.
    case 3307: if (!value(&v)) return false; s.topAlign = titleAlignWord(v); return true;
    case 3401: return readRange(r, n, &g->seriesNames, GRAF_RANGE_STYLED, nullptr);
    case 3402:
      if (!value(&v)) return false;
      g->legend.legendPos = v == 1 ? 1 : v == 2 ? 0 : v == 3 ? 3 : v == 4 ? 2 : 5;
      return true;
    case 3602: if (!value(&v)) return false; g->titleBottom.align = titleAlign(v); return true;
    case 3607: if (!value(&v)) return false; s.bottomAlign = titleAlignWord(v); return true;
    case 3811: if (!value(&v)) return false; g->gap = static_cast<int16_t>(v * 20); return true;
    default:
      // Skipping by length lets a definition carry options this reader does not know.
      return readValue(r, n, nullptr, 0);
  }
}

// A group start of a chart definition; false ends the read.
bool standardGroup(Reader& r, StandardState& s, unsigned id, int occ) {
  GraphRec* g = s.g;
  if (id >= 7000 && id < 7400) {
    s.axis = axisOf(id);
    id = 7000 + id % 100;
  }
  GrafAxis& ax = g->axes[s.axis];
  switch (id) {
    case 5100: case 5400: case 5500:
      // The limit keeps a damaged number from asking for a huge array. An occurrence below 1 is
      // accepted, but its options go to scratch.
      if (occ > SERIES_MAX) {
        r.stop = r.bad = true;
        return false;
      }
      if (occ < 1) {
        s.cur = &s.scratch;
        return true;
      }
      if (!ensureSeries(s, occ)) {
        r.stop = true;
        return false;
      }
      // Taken after ensureSeries, which may have moved the array. Occurrence 1 is element 0.
      s.cur = &g->series[occ - 1];
      s.cur->range1.kind = s.cur->range2.kind = s.cur->range3.kind = GRAF_RANGE_CELLS;
      s.cur->range1.source = s.cur->range2.source = s.cur->range3.source = nullptr;
      s.cur->labelKind = 0;
      if (id == 5100 && occ == 1) s.threeD = isThreeD(s.type);
      return true;
    case 6220: case 6240: {
      // Read into a copy because both ids must be consumed but only one applies: 6240 for 3-D
      // charts, 6220 for flat ones.
      GrafLineSpec line = g->baseLine;
      if (!readLine(r, &line)) return false;
      if ((id == 6240) == s.threeD) g->baseLine = line;
      return true;
    }
    case 7020: return readLine(r, &ax.axisLine);
    case 7515: return readLine(r, &g->meshLine);
    case 7400: case 7600: case 8400: {
      GrafRange* range = id == 7400 ? &g->dataBody : id == 7600 ? &g->categories : &g->seriesNames;
      // For a range that is set, source points to a cell style, and the text style goes there.
      // readRange leaves source alone, so the style holds whether the cells are read before or
      // after it.
      GrafCellStyle* style = range->kind != GRAF_RANGE_UNSET ? static_cast<GrafCellStyle*>(const_cast<void*>(range->source))
                                                             : nullptr;
      GrafTextStyle scratch{};
      if (!readStyle(r, style ? &style->style : &scratch)) return false;
      // readStandard later copies this kind to the ranges of the first series.
      if (id == 7400 && style) g->dataBody.kind = GRAF_RANGE_STYLED;
      return true;
    }
    case 8100: return readFill(r, &g->wallFill.colour, &g->wallFill.back);
    case 8300: return readTitleLine(r, &g->titleTop.text, occ - 1, false, 0);
    case 8600: return readTitleLine(r, &g->titleBottom.text, occ - 1, false, 0);
    default: break;
  }
  // The remaining ids are built from a box (the hundreds) and a part (the last two digits): 8610
  // is the border of the bottom title's box. For boxes whose part 0 is text or style, handled
  // above, part 5 is the fill.
  GrafBox* box = nullptr;
  switch (id / 100) {
    case 82: box = &g->plotBox; break;
    case 83: box = &g->titleTop.box; break;
    case 84: box = &g->legend.box; break;
    case 86: box = &g->titleBottom.box; break;
    case 88: box = &g->graphBox; break;
    default: return true;
  }
  switch (id % 100) {
    case 0: if (id == 8300 || id == 8400 || id == 8600) return true; return readFill(r, &box->fillColour, &box->fillBack);
    case 5: return readFill(r, &box->fillColour, &box->fillBack);
    case 10: return readBorder(r, box);
    case 15: return readShadow(r, box);
    default: return true;
  }
}

// The record loop: group starts, group ends and options until the end of the
// file. Returns false when a read inside a record failed.
template <class Group, class Option>
bool recordLoop(Reader& r, Group group, Option option) {
  for (;;) {
    unsigned id = 0;
    if (r.at == r.size) return true;  // the end of the file, between records
    if (!readUWord(r, &id)) return false;
    // Tested before the second word is read, because a group end has none, and before the
    // GROUP_FIRST test, which 0xFFFF would also pass.
    if (id == GROUP_END) continue;
    unsigned n;
    if (!readUWord(r, &n)) return false;
    bool ok = id >= GROUP_FIRST ? group(id, static_cast<int>(n)) : option(id, n);
    // The second word is a count of bytes for an option but an occurrence number for a group.
    if (!ok || r.stop) return false;
  }
}

// Builds the record in two stages: the callbacks fill it in file order, then the code after the
// loop settles what needs the complete set of series and titles. On failure the record is freed
// and out is left untouched.
int readStandard(Reader& r, GraphRec** out) {
  StandardState s{};
  if (!grafRecNew(&s.g, 0)) return 0;
  GraphRec* g = s.g;
  ssGraphSeriesDefault(&s.scratch, 0);
  // Options that come before the first series group land in scratch.
  s.cur = &s.scratch;
  s.axis = GRAF_AXIS_Y2;
  bool ok = recordLoop(
      r, [&](unsigned id, int occ) { return standardGroup(r, s, id, occ); },
      [&](unsigned id, unsigned n) { return standardRecord(r, s, id, n); });
  if (!ok) {
    grafRecFree(&s.g);
    return 0;
  }
  // The template's attributes of series beyond those given values (its
  // sheet keeps more occurrences than a definition uses) make no series.
  if (s.valued > 0 && s.valued < g->seriesCount) g->seriesCount = static_cast<int16_t>(s.valued);
  const GrafLineSpec base = g->baseLine;
  // The same conversion and limits as in readLine: 2.0 becomes 40 and a value out of range becomes
  // 0.
  const long width = s.lineWidth > 0 && s.lineWidth < 1e6 ? long(s.lineWidth * 20) : 0;
  for (int i = 0; i < g->seriesCount; ++i) {
    g->series[i].lineWidth = static_cast<int16_t>(width);
    g->series[i].edge = base.colour;
    g->series[i].edgeBack = base.second;
    g->series[i].edgeWidth = static_cast<int16_t>(base.width);
  }
  for (int i = 0; i < GRAF_TITLE_LINES; ++i) {
    if (GrafTextListEntry* e = listEntry(&g->titleTop.text, i)) e->format = s.topAlign;
    if (GrafTextListEntry* e = listEntry(&g->titleBottom.text, i)) e->format = s.bottomAlign;
  }
  // For types 18 to 20 the series move to the global template, which frees the one it held before.
  // The record's pointer is then cleared, so the array has one owner and freeing the graph does
  // not release it.
  if (g->type >= 18 && g->type <= 20) {
    GraphSeriesAttr* parked = const_cast<GraphSeriesAttr*>(ssGraphTemplateSeries);
    memFree(&parked);
    ssGraphTemplateSeries = g->series;
    ssGraphTemplateCount = g->series ? g->seriesCount : 0;
    g->series = nullptr;
    g->seriesCap = g->seriesCount = 0;
  } else if (g->seriesCount > 0) {
    const GrafRange first = g->series[0].range1;
    const void* source = g->dataBody.source;
    // The data body is anchored at the top left cell of the first series' first range. Its first
    // and last cell are the same here.
    g->dataBody.rowFirst = g->dataBody.rowLast = first.rowFirst;
    g->dataBody.colFirst = g->dataBody.colLast = first.colFirst;
    g->dataBody.source = source;
    GraphSeriesAttr& s1 = g->series[0];
    // The first series' ranges take on the body's kind and share its source pointer; they hold no
    // copy of the style.
    for (GrafRange* rr : {&s1.range1, &s1.range2, &s1.range3}) {
      rr->kind = g->dataBody.kind;
      rr->source = g->dataBody.source;
    }
  }
  // Runs last, once the texts, styles and formats of the lists are in place.
  grafTextListFinish(&g->titleTop.text);
  grafTextListFinish(&g->titleBottom.text);
  for (GrafAxis& a : g->axes) grafTextListFinish(&a.title.text);
  *out = g;
  return 1;
}

// Reads a chart made of text lines alone: the lines live in the top title's list, and the group's
// occurrence number, from 1, picks the line.
int readTextChart(Reader& r, GraphRec** out) {
  GraphRec* g = nullptr;
  if (!grafRecNew(&g, GRAF_TYPE_TITLES)) return 0;
  int occ = 0;
  unsigned group = 0;
  bool ok = recordLoop(
      r,
      [&](unsigned id, int o) {
        group = id;
        occ = o;
        if (id == 5600) return readTitleLine(r, &g->titleTop.text, o - 1, false, 0);
        // Changes the style of a line without touching its text, unlike 5600, which reads both.
        if (id == 5100) {
          GrafTextListEntry* e = listEntry(&g->titleTop.text, o - 1);
          GrafTextStyle scratch{};
          return readStyle(r, e ? &e->style : &scratch);
        }
        GrafBox* box = &g->graphBox;
        if (id == 8800) return readFill(r, &box->fillColour, &box->fillBack);
        if (id == 8810) return readBorder(r, box);
        if (id == 8815) return readShadow(r, box);
        return true;
      },
      [&](unsigned id, unsigned n) {
        uint8_t b[2];
        if (id == 107 || id == 607) {
          if (!readValue(r, n, b, 2)) return false;
          int v = valueInt(b);
          if (GrafTextListEntry* e = listEntry(&g->titleTop.text, occ - 1))
            e->format = v == 1 ? 0x4000u : v == 2 ? 0x8000u : 0xC000u;
          // Steps back one line, so a second alignment option under the same group applies to the
          // line before it: after occurrence 3 they set entries 2 and 1.
          --occ;
          return true;
        }
        if (id == 3811) {
          if (!readValue(r, n, b, 2)) return false;
          g->gap = static_cast<int16_t>(valueInt(b) * 20);
          return true;
        }
        return readValue(r, n, nullptr, 0);
      });
  (void)group;
  if (!ok) {
    grafRecFree(&g);
    return 0;
  }
  g->type = GRAF_TYPE_TITLES;
  grafTextListFinish(&g->titleTop.text);
  *out = g;
  return 1;
}

// Computes one edge of a slot from a page dimension. Codes 2 and 3 are the edges on either side of
// the middle, rounded to the nearest unit: size 1000 and gap 100 give 450 and 550, which leaves
// exactly the gap between them.
int rule(int k, int32_t size, int32_t gap) {
  switch (k) {
    case 1: return gap;
    case 2: return int(((size - gap) * 50 + 50) / 100);
    case 3: return int(((size + gap) * 50 + 50) / 100);
    case 4: return size - gap;
    case 5: return size;
    default: return 0;
  }
}

int readComposite(Reader& r, CompositePage** out) {
  CompositePage* p = static_cast<CompositePage*>(memAllocZero(sizeof(CompositePage)));
  if (!p) {
    grafMessage(2114, nullptr);
    return 0;
  }
  // -1 means that no group has been met yet; slot options are then consumed but not stored.
  int slot = -1;
  int16_t codes[8];
  for (int16_t& c : codes) c = -1;
  int32_t gap = 0;
  bool ok = recordLoop(
      r,
      [&](unsigned, int occ) {
        // The group id is not examined: whatever the group, its occurrence selects one of the
        // eight slots, and a number outside 1 to 8 ends the read as a bad file.
        if (occ < 1 || occ > 8) {
          r.stop = r.bad = true;
          return false;
        }
        slot = occ - 1;
        return true;
      },
      [&](unsigned id, unsigned n) {
        uint8_t b[2];
        if (id == 701) {
          char name[PICTURE_BUF + 1];
          if (!readText(r, n, name, sizeof name)) return false;
          // Copies the whole buffer, terminator and zero padding included, so picture must hold at
          // least PICTURE_BUF + 1 = 524 bytes.
          if (slot >= 0) std::memcpy(p->slots[slot].picture, name, sizeof name);
          return true;
        }
        // Filters unknown options first, so that the ones left share a single 16-bit read and the
        // switch can use its default for 3811.
        if (id != 706 && id != 707 && id != 3808 && id != 3810 && id != 3811) return readValue(r, n, nullptr, 0);
        if (!readValue(r, n, b, 2)) return false;
        int v = valueInt(b);
        switch (id) {
          case 706: if (slot >= 0) codes[slot] = static_cast<int16_t>(v); break;
          case 707: if (slot >= 0) { p->slots[slot].opaque = static_cast<int16_t>(v); p->slots[slot].stretch = 0; } break;
          case 3808:
            // Here the number indexes the colour table directly and is not wrapped as in
            // paletteWord, so a value outside 0 to 15 has to be refused.
            if (v < 0 || v > 15) {
              r.stop = r.bad = true;
              return false;
            }
            p->background[0] = ssGraphColours[v].red;
            p->background[1] = ssGraphColours[v].green;
            p->background[2] = ssGraphColours[v].blue;
            break;
          case 3810: p->fillBackground = static_cast<uint8_t>(v != 0); break;
          default: gap = v * 20; break;
        }
        return true;
      });
  if (!ok) {
    memFree(&p);
    return 0;
  }
  // The rectangles are worked out only now because the gap may come after the slots' layout codes
  // in the file.
  const int32_t W = grafPageWidth, H = grafPageHeight;
  p->pageRect[0] = p->pageRect[1] = 0;
  p->pageRect[2] = W;
  p->pageRect[3] = H;
  p->slotCount = 8;
  // Each row names the rule for left, top, right and bottom. Code 0 is the full page without a
  // gap, 1 and 2 halve the width, 3 and 4 the height, and 5 to 8 are quarters. On a page of 1000
  // by 800 with gap 100, code 7 gives 100, 100, 450, 350.
  static const uint8_t rules[9][4] = {{0, 0, 5, 5}, {1, 1, 2, 4}, {3, 1, 4, 4}, {1, 3, 4, 4}, {1, 1, 4, 2},
                                      {1, 3, 2, 4}, {3, 3, 4, 4}, {1, 1, 2, 2}, {3, 1, 4, 2}};
  for (int i = 0; i < 8; ++i) {
    // A slot without a code, or with an unknown one, keeps the zero rectangle from the allocation.
    if (codes[i] < 0 || codes[i] > 8) continue;
    const uint8_t* k = rules[codes[i]];
    p->slots[i].rect[0] = rule(k[0], W, gap);
    p->slots[i].rect[1] = rule(k[1], H, gap);
    p->slots[i].rect[2] = rule(k[2], W, gap);
    p->slots[i].rect[3] = rule(k[3], H, gap);
  }
  *out = p;
  return 1;
}

}  // namespace

// The return value tells what out points to: a CompositePage for GDEF_READ_PAGE, a GraphRec for
// GDEF_READ_GRAPH. The caller must cast and free it accordingly; on failure out is null.
int gdefReadBytes(const uint8_t* data, size_t size, const char* name, void** out) {
  *out = nullptr;
  Reader r{data, size, 0, false, false};
  unsigned family, second;
  // The second word has to be present, but its value is not used. The first must match the family
  // the caller has set.
  if (!readUWord(r, &family) || !readUWord(r, &second) || int(family) != gdefFamily) {
    grafMessage(MSG_BAD_FILE, nullptr);
    return GDEF_READ_FAILED;
  }
  (void)name;
  int result = GDEF_READ_FAILED;
  if (family == GDEF_FAM_COMPOSITE) {
    CompositePage* p = nullptr;
    if (readComposite(r, &p)) {
      *out = p;
      result = GDEF_READ_PAGE;
    }
  } else {
    GraphRec* g = nullptr;
    if (family == GDEF_FAM_TEXT ? readTextChart(r, &g) : readStandard(r, &g)) {
      *out = g;
      result = GDEF_READ_GRAPH;
    }
  }
  // Only damage to the file is reported here. Failed allocations set no bad flag, which avoids a
  // second message.
  if (result == GDEF_READ_FAILED && r.bad) grafMessage(MSG_BAD_FILE, nullptr);
  return result;
}

int gdefRead(FileRec* file, int useDefExtension, void** out) {
  *out = nullptr;
  char path[FILE_PATH_MAX];
  fileGetPath(path, file);
  FileRec f{};
  f.handle = -1;
  if (!fileBuildName(path, 3, useDefExtension ? "def" : "", &f) || !fileOpen(&f, FM_READ)) {
    grafMessage(RD_MSG_CANNOT_OPEN, path);
    return GDEF_READ_FAILED;
  }
  // Read in pieces of the reader's size until the end of the file.
  std::vector<uint8_t> data;
  uint8_t piece[1024];
  bool readOk = true;
  for (;;) {
    // A read can deliver bytes and signal the end in the same call, so the count is appended
    // before the result is tested. Otherwise the last, shorter piece would be lost.
    int got = fileRead(sizeof piece, piece, &f);
    int count = fileCount > 0 ? int(fileCount) : 0;
    data.insert(data.end(), piece, piece + count);
    if (!got) {
      // A read that stops for a reason other than the end of the file is a failure, even if bytes
      // arrived before it.
      readOk = fileStatus == FST_END;
      break;
    }
    // Tested after each full piece, so the buffer can pass the limit by no more than one piece
    // before reading stops.
    if (data.size() > FILE_MAX) {
      readOk = false;
      break;
    }
  }
  // Closed before the outcome is tested, so the failure path does not leave the file open.
  fileClose(&f);
  if (!readOk) {
    grafMessage(MSG_BAD_FILE, nullptr);
    return GDEF_READ_FAILED;
  }
  return gdefReadBytes(data.data(), data.size(), path, out);
}
