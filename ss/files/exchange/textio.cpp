// Plain-text exchange: the import of lines of fields separated by blanks or
// commas (numbers recognised with their format), the export of a range as it
// is shown, one line per row, and the export of one field per cell with texts
// in double quotes, separated by blanks or commas.
#include <cstring>
#include <string>

#include "core/chartab.h"
#include "core/file.h"
#include "core/fmt.h"
#include "lang/values/number.h"
#include "ss/core/display.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "ss/files/exchange/foreign.h"
#include "supervisor/base/state.h"

namespace {

enum : int { TEXT_KEEP = 240, ROW_TEXT = 1000 };
enum : uint16_t { FMT_KIND_BITS = 0x03C0 };

bool visible(unsigned char c) {
  if (chrClassTable) return (chrClassTable[c] & 0x4001) != 0;
  return c > ' ' && c != 127;
}
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The column-width entries an import raises; widths of a sheet in points are
// kept in points.
struct ImportWidths {
  int16_t w[SS_COLS + 1];
  SheetRec* sheet;
  explicit ImportWidths(SheetRec* s) : sheet(s) {
    for (int16_t& x : w) x = s->defaultWidth;
  }
  void raise(int col, int chars) {
    if (col < 1 || col > SS_COLS) return;
    int limit = ssImportWidthLimit();
    if (chars > limit) chars = limit;
    int have = sheet->widthUnit ? (w[col] + 6) / 7 : w[col];
    if (chars > have) w[col] = static_cast<int16_t>(sheet->widthUnit ? chars * 7 : chars);
  }
  void apply() { ssColWidthsSet(w, SS_COLS); }
};

uint16_t numberKind(const SheetRec* s) { return static_cast<uint16_t>((s->valueKind & ~SK_CONTENT) | SK_NUMBER); }
uint16_t labelKind(const SheetRec* s) { return static_cast<uint16_t>((s->labelKind & ~SK_CONTENT) | SK_LABEL); }

// The number a field holds, stored with its format: 1, 0 when the field is
// no number (then it is a text), -1 when the store failed. The field's text
// is whole: the number must take all of it, a "%" after it included.
int textNumber(SheetRec* s, int row, int col, const std::string& field) {
  uint16_t fmt = static_cast<uint16_t>(s->valueAttr & 0x0FFF);
  std::string buf = field;
  size_t from = 0;
  if (!buf.empty() && buf[0] == '$') {
    from = 1;
    fmt = static_cast<uint16_t>((fmt & ~FMT_KIND_BITS) | (FMT_K_CURRENCY << 6));
  }
  char* num = buf.data() + from;
  const size_t n = buf.size() - from;
  double v = mathParseNumber(num);
  size_t end = static_cast<size_t>(mathParseEnd - num);
  if (end == 0 || end > n) return 0;
  size_t numEnd = end;
  if (end < n && num[end] == '%') {
    ++end;
    v /= 100;
    fmt = static_cast<uint16_t>((fmt & ~FMT_KIND_BITS) | (FMT_K_PERCENT << 6));
  }
  if (end != n) return 0;
  int places = 0;
  bool afterSep = false, sci = false;
  for (size_t i = 0; i < numEnd; ++i) {
    char c = num[i];
    if (c == 'e' || c == 'E') {
      sci = true;
      break;
    }
    if (afterSep) ++places;
    else if (c == mathDecimalSep) afterSep = true;
  }
  if (sci) fmt = static_cast<uint16_t>((fmt & ~(0x07C0 | 0x6000)) | 0x80);
  if (places > 8) places = 8;
  fmt = static_cast<uint16_t>(fmt | places << 2);
  if (!ssCellStore(s, row, col, v, nullptr, numberKind(s), fmt, 0)) return -1;
  return 1;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// One record of a text file: a line, and the lines after it while a quoted
// field is still open at a line's end (its line breaks stay in the text).
struct TextRecord {
  std::string s;
  // The next line of the file after a line break: false at the file's end.
  bool more() {
    if (!ssImportNextLine()) return false;
    s += '\n';
    s += ssImportLine;
    return true;
  }
  // A comma at i that separates fields: with "," as the decimal separator, a
  // comma before a digit begins a number instead.
  bool separates(size_t i) const {
    return i < s.size() && s[i] == ',' &&
           !(mathDecimalSep == ',' && i + 1 < s.size() && digit(static_cast<unsigned char>(s[i + 1])));
  }
  // The end of the quoted field whose opening quote is at i (one past its
  // closing quote, or the record's end when the file ended first), reading
  // on in the file while it is open.
  size_t quoteEnd(size_t i) {
    for (size_t k = i + 1;; ++k) {
      while (k >= s.size())
        if (!more()) return s.size();
      if (s[k] != '"') continue;
      if (k + 1 < s.size() && s[k + 1] == '"') {
        ++k;
        continue;
      }
      return k + 1;
    }
  }
  // Whether the record separates its fields by commas: a separating comma
  // outside quotes. A double quote that opens a field (after the blanks that
  // begin it) runs to its closing quote, reading on in the file while it is
  // open; a quote after a blank inside a field (as a line without commas
  // opens a field) hides commas only up to a closing quote on the same line.
  bool commaSeparated() {
    bool fieldStart = true, found = false;
    for (size_t i = 0; i < s.size();) {
      if (fieldStart && blank(s[i])) {
        ++i;
        continue;
      }
      if (fieldStart && s[i] == '"') {
        i = quoteEnd(i);
        fieldStart = false;
        continue;
      }
      fieldStart = false;
      if (s[i] == '"' && i > 0 && blank(s[i - 1])) {
        size_t k = i + 1;
        for (; k < s.size() && s[k] != '\n'; ++k) {
          if (s[k] != '"') continue;
          if (k + 1 < s.size() && s[k + 1] == '"') {
            ++k;
            continue;
          }
          break;
        }
        if (k < s.size() && s[k] == '"') {
          i = k + 1;
          continue;
        }
      }
      if (separates(i)) {
        found = true;
        fieldStart = true;
      }
      ++i;
    }
    return found;
  }
};

// The text of a field, for a label: at most TEXT_KEEP characters (the cut
// is noted), a character that does not show made a blank, line breaks of a
// quoted field kept.
struct FieldText {
  std::string t;
  bool cut = false;
  void keep(char ch) {
    if (t.size() >= TEXT_KEEP) {
      cut = true;
      return;
    }
    t += ch == '\n' || visible(static_cast<unsigned char>(ch)) ? ch : ' ';
  }
};

}  // namespace

// A line whose fields are separated by commas (a comma outside quotes) is
// read as comma-separated: a field runs to the next comma, blanks inside it
// included, and the blanks around it are dropped. A line without such a
// comma is read by blanks: a field runs to a blank (or a comma). Either way a
// comma at the start of a line or after another separating comma stands for
// an empty field: its cell is left empty and the next field goes one column
// on. A field in double quotes may hold commas, blanks and line breaks (it
// goes on in the next line of the file), and "" inside it is one double
// quote. Values past row 9999 or column 999 are counted, not stored.
int ssTextRead() {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  ImportWidths widths(s);
  const char sep = mathDecimalSep;
  int row = ssCurRow;
  while (ssImportNextLine()) {
    TextRecord rec;
    rec.s = ssImportLine;
    const bool commas = rec.commaSeparated();
    const bool inside = row <= SS_ROWS;
    long outside = 0;
    size_t p = 0;
    int col = ssCurCol;
    auto at = [&](size_t i) { return i < rec.s.size() ? rec.s[i] : '\0'; };
    for (;;) {
      while (blank(at(p))) ++p;
      if (rec.separates(p)) {
        // An empty field.
        ++p;
        ++col;
        continue;
      }
      while (at(p) && !visible(static_cast<unsigned char>(at(p)))) ++p;
      if (!at(p)) break;
      // The field's end: a separating comma, and in a line without one a
      // blank too.
      auto ends = [&](size_t i) { return !at(i) || rec.separates(i) || (!commas && blank(at(i))); };
      const size_t start = p;
      FieldText text;
      bool quoted = at(p) == '"';
      if (quoted) {
        size_t close = rec.quoteEnd(p);
        for (size_t k = p + 1; k < close; ++k) {
          if (rec.s[k] == '"') {
            if (k + 1 == close) break;
            ++k;  // "" is one quote
          }
          text.keep(rec.s[k]);
        }
        p = close;
      }
      // The rest of the field (all of it, when it has no quotes).
      const size_t restFrom = p;
      while (!ends(p)) ++p;
      size_t restTo = p;
      if (commas)
        while (restTo > restFrom && blank(rec.s[restTo - 1])) --restTo;
      const bool store = inside && col <= SS_COLS;
      if (!store) {
        if (!text.t.empty() || restTo > restFrom) ++outside;
      } else {
        int stored = 0;
        unsigned char c = static_cast<unsigned char>(rec.s[start]);
        if (!quoted && (c == '$' || digit(c) || c == '-' || c == '+' || c == static_cast<unsigned char>(sep))) {
          stored = textNumber(s, row, col, rec.s.substr(start, restTo - start));
          if (stored < 0) return 0;
          if (stored > 0) widths.raise(col, ssShownWidth(s, row, col));
        }
        if (!stored) {
          for (size_t k = restFrom; k < restTo; ++k) text.keep(rec.s[k]);
          if (text.cut) ssImportNoteCut(row, col);
          // An empty quoted field is an empty cell, as an empty one is.
          if (!text.t.empty()) {
            widths.raise(col, static_cast<int>(text.t.size()));
            if (!ssCellStore(s, row, col, 0, text.t.c_str(), labelKind(s), 0, 0)) return 0;
          }
        }
      }
      ++col;
      // The separator after the field: blanks, then at most one comma.
      while (blank(at(p))) ++p;
      if (rec.separates(p)) ++p;
    }
    ssImportNoteOutside(outside);
    ++row;
  }
  widths.apply();
  return 1;
}

// ---- Text export ----------------------------------------------------------------------

int ssTextWrite(FileRec* file, int wholeSheet, int tempFile) {
  SheetRec* s = ssRangeSheet ? ssRangeSheet : ssCurSheet;
  if (!s) return 0;
  if (!ssExportCreate(file, tempFile)) return 0;
  const std::string end = ssLineEnd();
  SsOutBuf out;
  out.file = file;
  // A file for people and other programs is UTF-8; a file handed to another
  // module of the program keeps the program's own characters.
  out.utf8 = !tempFile;
  bool ok = true;
  static char piece[ROW_TEXT + 8];
  for (int row = ssRangeRow1; ok && row <= ssRangeRow2; ++row) {
    int col = ssRangeCol1, last = ssRangeCol2;
    for (;;) {
      int next = ssRowText(s, row, col, last, wholeSheet ? SS_COLS : last, piece, ROW_TEXT);
      if (next < 0) {
        ok = false;
        break;
      }
      out.put(piece);
      bool blank = true;
      for (const char* q = piece; *q && blank; ++q) blank = *q == ' ';
      // Text that runs on past the last column goes on being written while
      // there is more of it (up to column 999 for the whole sheet).
      if (next > 0 && (next <= last || (wholeSheet && !blank))) {
        if (next > last) last = next;
        col = next;
        continue;
      }
      out.put(end);
      break;
    }
  }
  if (ok) ok = out.flush();
  return ssExportFinish(file, ok ? 1 : 0);
}

// ---- Data export -------------------------------------------------------------------------

int ssDataWrite(FileRec* file, int wholeSheet, int tempFile) {
  (void)wholeSheet;
  SheetRec* s = ssRangeSheet ? ssRangeSheet : ssCurSheet;
  if (!s) return 0;
  const bool comma = ssCommandCode == 58;
  if (!ssExportCreate(file, tempFile)) return 0;
  const std::string end = ssLineEnd();
  SsOutBuf out;
  out.file = file;
  out.reserve = 250;
  out.utf8 = !tempFile;
  for (int row = ssRangeRow1; row <= ssRangeRow2; ++row) {
    std::string line;
    for (int col = ssRangeCol1; col <= ssRangeCol2; ++col) {
      ssCellText(s, row, col);
      int kindOfFormat = (ssDispAttr >> 6) & 0x0F;
      if (ssDispForm == SS_DISP_EMPTY || (comma && ssDispForm == SS_DISP_NUMBER && (ssDispAttr & SA_FORMAT_ONLY))) {
        if (!comma) line += "\"\"";
      } else if (ssDispForm == SS_DISP_TEXT || kindOfFormat >= FMT_K_DATE1) {
        if (ssDispForm != SS_DISP_TEXT) {
          ssDispDefaults(s);
          ssValueText(0);
        }
        // A quote inside the text is doubled, as the text import reads it.
        line += '"';
        for (const char* q = ssDispText; *q; ++q) {
          if (*q == '"') line += '"';
          line += *q;
        }
        line += '"';
      } else {
        char g[MATH_G_SIZE];
        line += mathFormatG(ssDispValue, g, 15);
      }
      line += comma ? ',' : ' ';
    }
    if (!line.empty()) line.pop_back();
    line += end;
    out.put(line);
  }
  if (SysSettings[SET_EOF_MARK]) out.byte(26);
  bool ok = out.flush();
  return ssExportFinish(file, ok ? 1 : 0);
}
