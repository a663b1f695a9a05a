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

// The first character of a field that may begin a number.
bool numberStart(char ch, char sep) {
  unsigned char c = static_cast<unsigned char>(ch);
  return c == '$' || digit(c) || c == '-' || c == '+' || c == static_cast<unsigned char>(sep);
}

enum : size_t { NO_CLOSE = std::string::npos };

// One record of a text file: a line, and the lines after it while a quoted
// field is still open at a line's end (its line breaks stay in the text).
struct TextRecord {
  std::string s;
  // Whether an open quote may read on into the next lines; cleared once the
  // record's extent is known.
  bool readOn = true;
  // A quote opened a field and the file ended before it closed: the record
  // is to be cut back to its first `cutAt` characters, the lines up to the
  // one that holds that quote, and the lines read after them read anew
  // from `cutMark`.
  bool unclosed = false;
  size_t cutAt = 0;
  SsImportMark cutMark;
  // The next line of the file after a line break: false at the file's end.
  bool more() {
    if (!readOn || !ssImportNextLine()) return false;
    s += ssImportBreakBefore();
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
  // closing quote), reading on in the file while it is open and reading on
  // is allowed; NO_CLOSE when the record or the file ends first.
  size_t quoteEnd(size_t i) {
    for (size_t k = i + 1;; ++k) {
      while (k >= s.size())
        if (!more()) return NO_CLOSE;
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
  // open; one that never closes is an ordinary character, but when the file
  // ended while reading on for it, `unclosed` is set and the answer is not
  // final (the record must be read again from the line of that quote). A quote
  // after a blank inside a field (as a line without commas opens a field)
  // hides commas only up to a closing quote on the same line.
  bool commaSeparated() {
    bool fieldStart = true, found = false;
    for (size_t i = 0; i < s.size();) {
      if (fieldStart && blank(s[i])) {
        ++i;
        continue;
      }
      if (fieldStart && s[i] == '"') {
        // The quote lies in the record's last line so far (any earlier
        // quoted field closed before it): where to come back to.
        cutAt = s.size();
        if (readOn) cutMark = ssImportMark();
        size_t close = quoteEnd(i);
        fieldStart = false;
        if (close != NO_CLOSE) {
          i = close;
          continue;
        }
        if (readOn) {
          unclosed = true;
          return false;
        }
      }
      fieldStart = false;
      if (s[i] == '"' && i > 0 && blank(s[i - 1])) {
        size_t k = i + 1;
        for (; k < s.size() && s[k] != '\n' && s[k] != '\r'; ++k) {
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
// is noted), a character that does not show made a blank; tabs, line breaks
// and carriage returns kept, as other programs read them.
struct FieldText {
  std::string t;
  bool cut = false;
  void keep(char ch) {
    if (t.size() >= TEXT_KEEP) {
      cut = true;
      return;
    }
    t += ch == '\n' || ch == '\r' || ch == '\t' || visible(static_cast<unsigned char>(ch)) ? ch : ' ';
  }
};

}  // namespace

// A line whose fields are separated by commas (a comma outside quotes) is
// read as comma-separated: a field runs to the next comma, and an unquoted
// text keeps every character of it, its leading and trailing blanks and tabs
// included, as other programs read such a line; only the blanks around a
// number and around a quoted text are dropped. A line without such a comma
// is read by blanks: a field runs to a blank (or a comma). Either way a comma
// at the start of a line or after another separating comma stands for an
// empty field: its cell is left empty and the next field goes one column
// on. A field in double quotes may hold commas, blanks and line breaks (it
// goes on in the next line of the file), and "" inside it is one double
// quote; a quote that never closes is an ordinary character of its field,
// and the lines after it are rows of their own. A quoted field is a text,
// unless the file quotes every field (its writer quoted the numbers too):
// then a quoted field that reads as a number is one. Values past row 9999
// or column 999 are counted, not stored.
int ssTextRead() {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  ImportWidths widths(s);
  const char sep = mathDecimalSep;
  const bool quotedNumbers = ssImportAllQuoted() != 0;
  // Quotes read on over lines until one is found that never closes; after
  // it every later quote closes within its own run of quotes, so reading on
  // would find nothing more.
  bool readOn = true;
  int row = ssCurRow;
  while (ssImportNextLine()) {
    TextRecord rec;
    rec.s = ssImportLine;
    rec.readOn = readOn;
    bool commas = rec.commaSeparated();
    rec.readOn = false;
    if (rec.unclosed) {
      // A quote that opens a field of this record never closes: the record
      // ends with that quote's line again, and the lines after it are read
      // anew as rows of their own.
      readOn = false;
      if (!ssImportRewind(rec.cutMark)) return 0;
      rec.s.resize(rec.cutAt);
      rec.unclosed = false;
      commas = rec.commaSeparated();
    }
    const bool inside = row <= SS_ROWS;
    long outside = 0;
    size_t p = 0;
    int col = ssCurCol;
    auto at = [&](size_t i) { return i < rec.s.size() ? rec.s[i] : '\0'; };
    for (;;) {
      const size_t fieldFrom = p;
      while (blank(at(p))) ++p;
      // A field of blanks alone in a comma-separated line is a text of
      // blanks, as other programs read it: false when the store failed.
      auto blanksAlone = [&](size_t to) {
        if (!commas || to == fieldFrom) return true;
        if (!inside || col > SS_COLS) {
          ++outside;
          return true;
        }
        std::string blanks = rec.s.substr(fieldFrom, to - fieldFrom);
        widths.raise(col, static_cast<int>(blanks.size()));
        return ssCellStore(s, row, col, 0, blanks.c_str(), labelKind(s), 0, 0) != 0;
      };
      if (rec.separates(p)) {
        // An empty field, or one of blanks alone.
        if (!blanksAlone(p)) return 0;
        ++p;
        ++col;
        continue;
      }
      while (at(p) && !visible(static_cast<unsigned char>(at(p)))) ++p;
      if (!at(p)) {
        // The line's end, perhaps after blanks that follow its last comma.
        if (!blanksAlone(p)) return 0;
        break;
      }
      // The field's end: a separating comma, and in a line without one a
      // blank too.
      auto ends = [&](size_t i) { return !at(i) || rec.separates(i) || (!commas && blank(at(i))); };
      const size_t start = p;
      FieldText text;
      bool quoted = at(p) == '"';
      size_t close = quoted ? rec.quoteEnd(p) : NO_CLOSE;
      if (close == NO_CLOSE) quoted = false;  // a quote that never closes is a character
      if (quoted) {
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
      // Blanks after a number or a quoted text go; an unquoted text of a
      // comma-separated line keeps them, and those before it.
      size_t trimTo = restTo;
      if (commas)
        while (trimTo > restFrom && blank(rec.s[trimTo - 1])) --trimTo;
      if (quoted) restTo = trimTo;
      const bool store = inside && col <= SS_COLS;
      if (!store) {
        if (!text.t.empty() || restTo > restFrom) ++outside;
      } else {
        int stored = 0;
        if (!quoted && numberStart(rec.s[start], sep)) {
          stored = textNumber(s, row, col, rec.s.substr(start, trimTo - start));
        } else if (quoted && quotedNumbers && restTo == restFrom && !text.t.empty() && numberStart(text.t[0], sep)) {
          stored = textNumber(s, row, col, text.t);
        }
        if (stored < 0) return 0;
        if (stored > 0) widths.raise(col, ssShownWidth(s, row, col));
        if (!stored) {
          const size_t from = quoted || !commas ? restFrom : fieldFrom;
          for (size_t k = from; k < restTo; ++k) text.keep(rec.s[k]);
          if (text.cut) ssImportNoteCut(row, col);
          // An empty quoted field is an empty cell, as an empty one is.
          if (!text.t.empty()) {
            widths.raise(col, static_cast<int>(text.t.size()));
            if (!ssCellStore(s, row, col, 0, text.t.c_str(), labelKind(s), 0, 0)) return 0;
          }
        }
      }
      ++col;
      // The separator after the field: in a comma-separated line the comma
      // (the field's blanks are its own); else blanks, then at most one comma.
      if (!commas)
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
