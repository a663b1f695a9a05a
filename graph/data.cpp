// Graph data ranges and cell access. Worksheet ranges always read the current
// worksheet, through the calls the spreadsheet fills in (grafSheet); text
// lists are read by row number only.
// Every offset is checked against its range (and a list index against the
// list's count) before anything is read, and every text against its 255
// characters, so a damaged range gives the harmless defaults.
#include <algorithm>
#include <cstring>

#include "core/fmt.h"
#include "graph/data.h"

// Turns row and column offsets inside a chart range into numbers, label texts, styles and format
// words, taken from worksheet cells or from a text list. The cell accessors rest on readCell and
// listEntry, and the series accessors add seriesCell, so that a single index can walk a one-row or
// one-column range. Reading a label leaves its style in grafLabelStyle, which the percent-code
// pass then reads and updates, so a caller that needs that style has to take it before the next
// label is read.
GrafTextStyle grafLabelStyle = {0, 0, 0, 1, 12, 1};
const GrafTextStyle grafDefaultStyle = {0, 0, 0, 1, 12, 1};
GrafSheetCalls grafSheet;

namespace {
enum : int { TEXT_MAX = 255 };

void setEmpty(uint8_t* out) {
  if (out) out[0] = out[1] = 0;
}

// Writes a counted text that is also zero-terminated: the length in byte 0, the characters from
// byte 1. A full text of 255 characters therefore needs a buffer of 257 bytes. Unlike setEmpty,
// this one needs a non-null out.
void setText(uint8_t* out, const char* text, size_t n) {
  n = std::min<size_t>(n, TEXT_MAX);
  out[0] = static_cast<uint8_t>(n);
  std::memcpy(out + 1, text, n);
  out[n + 1] = 0;
}

// The worksheet position of cell (i, j) of a cell range.
bool cellPos(const GrafRange* r, int i, int j, int* row, int* col) {
  // Offsets count from 0 and sheet positions from 1, hence the added 1 below: with rowFirst 4,
  // offset 2 is sheet row 7. A failed range test leaves row and col unset.
  if (!grafRangeValid(r) || i < 0 || j < 0 || i > r->rowLast - r->rowFirst || j > r->colLast - r->colFirst)
    return false;
  *row = r->rowFirst + i + 1;
  *col = r->colFirst + j + 1;
  return grafSheet.holds && grafSheet.holds(*row, *col);
}

bool isCells(const GrafRange* r) { return r && (r->kind == GRAF_RANGE_CELLS || r->kind == GRAF_RANGE_STYLED); }

// Entry i of a text list range; null beyond its count.
const GrafTextListEntry* listEntry(const GrafRange* r, int i, int j) {
  if (!r || r->kind != GRAF_RANGE_LIST || !r->source) return nullptr;
  if (i < 0 || j < 0 || i > r->rowLast - r->rowFirst || j > r->colLast - r->colFirst) return nullptr;
  const GrafTextList* list = static_cast<const GrafTextList*>(r->source);
  int k = r->rowFirst + i;
  if (!list->entries || k < 0 || k > list->count) return nullptr;
  return &list->entries[k];
}

// Reads cell (i, j) of a cell range from the current worksheet.
bool readCell(const GrafRange* r, int i, int j, GrafSheetCell* cell) {
  // The cell is cleared before the tests, so a read that fails them leaves an empty form, value 0
  // and a null text.
  int row, col;
  *cell = GrafSheetCell{};
  if (!isCells(r) || !grafSheet.cell || !cellPos(r, i, j, &row, &col)) return false;
  return grafSheet.cell(row, col, cell) != 0;
}

uint16_t defaultFormat() { return grafSheet.defaultFormat ? grafSheet.defaultFormat() : 0; }

// A cell as a label text: a number in its own format.
void displayText(const GrafSheetCell& cell, uint8_t* out) {
  if (cell.form == GRAF_CELL_NUMBER) {
    uint16_t w = cell.format;
    // Code 0 with -1 decimals leaves the number of places to the cell's own format word.
    grafFormatValue(&w, 0, -1, cell.value, out);
  } else if (cell.form == GRAF_CELL_TEXT && cell.text) {
    setText(out, cell.text, std::strlen(cell.text));
  } else {
    setEmpty(out);
  }
}

// Entry i of a one-row or one-column range as (row, column) offsets.
void seriesCell(const GrafRange* r, int i, int* ri, int* ci) {
  // A range one column wide runs down its rows; a wider one is read along its first row. A single
  // cell counts as a column, and index 0 gives (0, 0) either way.
  if (grafRangeCols(r) == 1) *ri = i, *ci = 0;
  else *ri = 0, *ci = i;
}
}  // namespace

// ---- geometry

int grafRangeValid(const GrafRange* r) { return r && r->kind != GRAF_RANGE_NONE; }
int grafRangeRows(const GrafRange* r) { return grafRangeValid(r) ? r->rowLast - r->rowFirst + 1 : 0; }
int grafRangeCols(const GrafRange* r) { return grafRangeValid(r) ? r->colLast - r->colFirst + 1 : 0; }
int grafRangeLength(const GrafRange* r) { return std::max(grafRangeRows(r), grafRangeCols(r)); }

int grafDataSubRange(const GrafRange* src, GrafRange* out, int r0, int c0, int r1, int c1) {
  if (!src || !out) return 0;
  // The copy lets out be the same range as src. The last offsets are inclusive and count from
  // src's first cell: rows 3 to 10 cut with r0 = 1 and r1 = 4 become rows 4 to 7.
  GrafRange s = *src;
  out->kind = s.kind;
  out->source = s.source;
  out->rowFirst = static_cast<int16_t>(s.rowFirst + r0);
  out->colFirst = static_cast<int16_t>(s.colFirst + c0);
  out->rowLast = static_cast<int16_t>(s.rowFirst + r1);
  out->colLast = static_cast<int16_t>(s.colFirst + c1);
  return 1;
}

// ---- cells

int grafCellKind(const GrafRange* r, int i, int j) {
  // A list entry counts as text even if its text pointer is null, while grafCellText gives 0 for
  // such an entry.
  if (r && r->kind == GRAF_RANGE_LIST) return listEntry(r, i, j) ? 2 : 0;
  GrafSheetCell cell;
  if (!readCell(r, i, j, &cell)) return 0;
  return cell.form == GRAF_CELL_NUMBER ? 1 : cell.form == GRAF_CELL_TEXT ? 2 : 0;
}

// Texts, empty cells and list entries give 0.0 with result 0, so just the result tells a missing
// number from a real zero.
int grafCellValue(const GrafRange* r, int i, int j, double* out) {
  double v = 0.0;
  GrafSheetCell cell;
  int ok = readCell(r, i, j, &cell) && cell.form == GRAF_CELL_NUMBER;
  if (ok) v = cell.value;
  if (out) *out = v;
  return ok;
}

int grafCellText(const GrafRange* r, int i, int j, uint8_t* out) {
  if (!out) return 0;
  setEmpty(out);
  if (r && r->kind == GRAF_RANGE_LIST) {
    const GrafTextListEntry* e = listEntry(r, i, j);
    if (!e || !e->text) return 0;
    setText(out, reinterpret_cast<const char*>(e->text + 1), e->text[0]);
    return 1;
  }
  GrafSheetCell cell;
  // A cell that is neither empty, number nor text passes this test and gives an empty text with
  // result 1.
  if (!readCell(r, i, j, &cell) || cell.form == GRAF_CELL_EMPTY) return 0;
  displayText(cell, out);
  return 1;
}

int grafCellTextStyle(const GrafRange* r, int i, int j, GrafTextStyle* out) {
  GrafTextStyle s = grafDefaultStyle;
  int ok = 0;
  int row, col;
  // A styled range holds one style for the whole range in source, so the cell just has to exist on
  // the sheet. A plain cell range has no style and ends with the default and result 0.
  if (r && r->kind == GRAF_RANGE_STYLED && r->source && cellPos(r, i, j, &row, &col)) {
    s = *static_cast<const GrafTextStyle*>(r->source);
    ok = 1;
  } else if (const GrafTextListEntry* e = listEntry(r, i, j)) {
    s = e->style;
    ok = 1;
  }
  if (out) *out = s;
  return ok;
}

int grafCellFormat(const GrafRange* r, int i, int j, uint16_t* out) {
  uint16_t w = defaultFormat();
  int ok = 0;
  if (const GrafTextListEntry* e = listEntry(r, i, j)) {
    w = static_cast<uint16_t>(e->format);
    ok = 1;
  } else if (GrafSheetCell cell; readCell(r, i, j, &cell)) {
    // An empty cell keeps the sheet's default format word, yet the read still counts as a success.
    if (cell.form != GRAF_CELL_EMPTY) w = cell.format;
    ok = 1;
  }
  if (out) *out = w;
  return ok;
}

int grafCellStyle(const GrafRange* r, int i, int j, GrafStyleFormat* out) {
  GrafStyleFormat sf{};
  int a = grafCellTextStyle(r, i, j, &sf.style);
  int b = grafCellFormat(r, i, j, &sf.format);
  if (out) *out = sf;
  // Both parts of out are filled in whatever the result. A plain cell range gives 0 here for want
  // of a style, even when its format was read.
  return a && b;
}

int grafCellLabel(const GrafRange* r, int i, int j, uint8_t* out) {
  if (!grafCellText(r, i, j, out)) return 0;
  // A null r has already been turned away by grafCellText. A list text of one character is not
  // looked up and stays as it is.
  if (r->kind == GRAF_RANGE_LIST && out[0] > 1) {
    // A list entry naming a cell shows that cell.
    GrafSheetCell cell;
    if (grafSheet.namedCell && grafSheet.namedCell(reinterpret_cast<const char*>(out + 1), &cell)) displayText(cell, out);
  }
  // The register must hold this label's style before the codes are turned: %B reads the font from
  // it to switch back, and %F changes it.
  grafCellTextStyle(r, i, j, &grafLabelStyle);
  grafLabelEscapes(out);
  return 1;
}

// The top two bits decide: 01 gives 0x1000, 10 gives 0x3000, and both 00 and 11 give 0x2000.
int grafFormatAlign(uint16_t w) { return w >= 0x4000 && w <= 0x7FFF ? 0x1000 : w >= 0x8000 && w <= 0xBFFF ? 0x3000 : 0x2000; }

int grafFormatValue(const uint16_t* word, int code, int decimals, double value, uint8_t* out) {
  unsigned w = code == 48 ? 0x8140 : word ? *word : 0;
  // Places are put in only where bits 4 to 7 are clear: word 0 with 2 decimals becomes 0x12, and
  // 0x4012 after the next line. The word for code 48 has bit 6 set and so ignores decimals.
  if ((w & 0xF0) == 0 && decimals != -1) w = (w & 0xFFF0) | 0x10 | (static_cast<unsigned>(decimals) & 0x0F);
  w = (w & 0x3FFF) | 0x4000;
  char buf[FMT_BUF_SIZE + 64];
  fmtNumber(buf, value, w, 32);
  size_t n = std::strlen(buf);
  while (n > 0 && buf[n - 1] == ' ') --n;
  if (out) setText(out, buf, n);
  // The length comes back even when out is null, so a caller can measure without a buffer.
  return static_cast<int>(std::min<size_t>(n, TEXT_MAX));
}

// ---- percent codes

namespace {
// Reads the number argument after the code letter at p + 1: 1 and its value
// and the position of the closing character, or 0 (no closing ">" or "]").
int codeNumber(const uint8_t* s, int n, int p, int* value, int* close) {
  // For "%C12>" p is at the percent sign, reading starts at the 1 and gives 12. A capital letter
  // replaces the value by its place in the alphabet, so "%FC>" gives 3. Other characters are
  // skipped, and an empty argument gives 0.
  int v = 0;
  for (int k = p + 2; k <= n; ++k) {
    int c = s[k];
    if (c == '>' || c == ']') {
      *value = v;
      *close = k;
      return 1;
    }
    // The cap keeps a long run of digits from overflowing, and it lies far above the limits the
    // callers test.
    if (c >= '0' && c <= '9') v = std::min(v * 10 + (c - '0'), 100000);
    else if (c >= 'A' && c <= 'Z') v = c - 'A' + 1;
  }
  return 0;
}
}  // namespace

void grafLabelEscapes(uint8_t* s) {
  if (!s) return;
  int n = s[0];
  bool script = false, line = false;
  // The last character is left out because a code needs a letter after its percent sign.
  for (int p = 1; p <= n - 1;) {
    if (s[p] != '%') {
      ++p;
      continue;
    }
    int c = s[p + 1];
    if (c == '%') {
      // One of the two signs is removed and the other stepped over, so "%%C" shows as "%C" and is
      // not taken for a colour code.
      std::memmove(s + p, s + p + 1, static_cast<size_t>(n - p));
      --n;
      ++p;
      continue;
    }
    uint8_t esc[9];
    int len = 0, end = p + 1, v = 0;
    int font = -1, scriptTo = -1, lineTo = -1;
    switch (c) {
      case 'C':
      case 'c':
        if (codeNumber(s, n, p, &v, &end) && v <= 15) {
          const ColourRec& k = grafPalette[v];
          const uint8_t e[8] = {27, 14, k.red, k.green, k.blue, 1, 0, 0};
          std::memcpy(esc, e, len = 8);
        }
        break;
      case 'F':
      case 'f':
      case '[':
        if (codeNumber(s, n, p, &v, &end) && v >= 1 && v <= 21) {
          const uint8_t e[4] = {27, 10, static_cast<uint8_t>(v), 0};
          std::memcpy(esc, e, len = 4);
          font = v;
        }
        break;
      case 'B':
      case 'b':
        // With font 1 current, "%B65>" becomes 27 10 21 0 65 27 10 1 0: font 21 for one character,
        // then back. Those nine bytes are the longest escape and set the size of esc.
        if (codeNumber(s, n, p, &v, &end) && v >= 33 && v <= 254) {
          int f = grafLabelStyle.font;
          const uint8_t e[9] = {27, 10, 21, 0, static_cast<uint8_t>(v), 27, 10, static_cast<uint8_t>(f),
                                static_cast<uint8_t>(f >> 8)};
          std::memcpy(esc, e, len = 9);
        }
        break;
      case 'S':
      case 's':
        esc[0] = 27, esc[1] = 21, esc[2] = c == 'S' ? 1 : 2, len = 3, scriptTo = 1;
        break;
      case '_':
      case '-':
      case '=':
        esc[0] = 27, esc[1] = 22, esc[2] = c == '_' ? 1 : c == '-' ? 2 : 3, len = 3, lineTo = 1;
        break;
      case 'N':
      case 'n':
        // Just the states that are on get switched off. With neither on, len stays 0 and the code
        // remains in the text.
        if (script) esc[len++] = 27, esc[len++] = 21, esc[len++] = 0, scriptTo = 0;
        if (line) esc[len++] = 27, esc[len++] = 22, esc[len++] = 0, lineTo = 0;
        break;
      default:
        break;
    }
    if (len == 0) {
      ++p;
      continue;
    }
    int codeLen = end - p + 1, rest = n - end;
    if (n - codeLen + len <= TEXT_MAX) {
      // The tail moves before the escape is copied in, since an escape longer than its code would
      // overwrite it.
      std::memmove(s + p + len, s + end + 1, static_cast<size_t>(rest));
      std::memcpy(s + p, esc, static_cast<size_t>(len));
      n = n - codeLen + len;
      // Stepping over the whole escape matters because its bytes can equal a percent sign, such as
      // a colour part of 37.
      p += len;
      if (font > 0) grafLabelStyle.font = static_cast<int16_t>(font);
      if (scriptTo >= 0) script = scriptTo == 1;
      if (lineTo >= 0) line = lineTo == 1;
    } else {
      // An escape that would push the text past 255 characters is dropped with its code, and the
      // font, script and line states stay as they were.
      std::memmove(s + p, s + end + 1, static_cast<size_t>(rest));
      n -= codeLen;
    }
  }
  s[0] = static_cast<uint8_t>(n);
  s[n + 1] = 0;
}

// ---- series accessors

int grafSeriesValue(const GrafRange* r, int i, double* out) {
  if (!grafRangeValid(r)) {
    if (out) *out = 0.0;
    return 0;
  }
  int ri, ci;
  seriesCell(r, i, &ri, &ci);
  return grafCellValue(r, ri, ci, out);
}

int grafSeriesLabel(const GrafRange* r, int i, uint8_t* text, GrafStyleFormat* out) {
  if (!grafRangeValid(r)) {
    setEmpty(text);
    if (out) *out = GrafStyleFormat{grafDefaultStyle, defaultFormat()};
    return 0;
  }
  int ri, ci;
  seriesCell(r, i, &ri, &ci);
  // out receives the style of the range itself; a font change made by %F shows just in
  // grafLabelStyle.
  int a = grafCellLabel(r, ri, ci, text);
  int b = grafCellStyle(r, ri, ci, out);
  return a && b;
}

int grafSeriesStyle(const GrafRange* r, int i, GrafStyleFormat* out) {
  if (!grafRangeValid(r)) {
    if (out) *out = GrafStyleFormat{grafDefaultStyle, defaultFormat()};
    return 0;
  }
  int ri, ci;
  seriesCell(r, i, &ri, &ci);
  return grafCellStyle(r, ri, ci, out);
}

int grafLabelHeight(const GraphRec* g, const GrafRange* r, int i) {
  GrafStyleFormat sf;
  if (r && (r->kind == GRAF_RANGE_STYLED || r->kind == GRAF_RANGE_LIST)) {
    int ri, ci;
    seriesCell(r, i, &ri, &ci);
    // Measuring selects this style on the device and leaves it selected. Plain cell ranges and
    // failures fall back to the chart's base height.
    if (grafCellTextStyle(r, ri, ci, &sf.style) && grafSetTextStyle(&sf.style)) return grafFontHeight();
  }
  return g ? g->baseHeight : 0;
}
