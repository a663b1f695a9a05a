// Plain-text exchange: the import of lines of fields separated by blanks or
// commas (numbers recognised with their format), the export of a range as it
// is shown, one line per row, and the export of one field per cell with texts
// in double quotes, separated by blanks or commas.
#include <cstring>
#include <string>

#include "core/chartab.h"
#include "core/file.h"
#include "core/fmt.h"
#include "lang/number.h"
#include "ss/core/display.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "ss/files/foreign.h"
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

// One number field at p (its text ends at a blank, a tab or the line's end):
// stored with its format, the characters used in *used. 0 when it is no
// number, -1 when the store failed.
int textNumber(SheetRec* s, int row, int col, const char* p, int* used) {
  uint16_t fmt = static_cast<uint16_t>(s->valueAttr & 0x0FFF);
  const char* start = p;
  if (*p == '$') {
    ++p;
    fmt = static_cast<uint16_t>((fmt & ~FMT_KIND_BITS) | (FMT_K_CURRENCY << 6));
  }
  char buf[TEXT_KEEP + 16];
  size_t n = 0;
  while (p[n] && p[n] != ' ' && p[n] != '\t' && n < sizeof buf - 1) {
    buf[n] = p[n];
    ++n;
  }
  buf[n] = 0;
  double v = mathParseNumber(buf);
  size_t end = static_cast<size_t>(mathParseEnd - buf);
  if (end == 0 || end > n) return 0;
  size_t numEnd = end;
  if (buf[end] == '%') {
    ++end;
    v /= 100;
    fmt = static_cast<uint16_t>((fmt & ~FMT_KIND_BITS) | (FMT_K_PERCENT << 6));
  }
  if (buf[end] && buf[end] != ',') return 0;
  int places = 0;
  bool afterSep = false, sci = false;
  for (size_t i = 0; i < numEnd; ++i) {
    char c = buf[i];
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
  *used = static_cast<int>((p - start) + static_cast<long>(end));
  return 1;
}

}  // namespace

// Fields are separated by a comma or by a run of blanks (blanks around a
// comma belong to it). A comma at the start of a line or after another
// separating comma stands for an empty field: its cell is left empty and the
// next field goes one column on. A field in double quotes may hold commas and
// blanks, and "" inside it is one double quote.
int ssTextRead() {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  ImportWidths widths(s);
  const char sep = mathDecimalSep;
  int row = ssCurRow;
  while (row <= SS_ROWS && ssImportNextLine()) {
    const char* p = ssImportLine;
    int col = ssCurCol;
    while (col <= SS_COLS) {
      while (*p == ' ' || *p == '\t') ++p;
      if (*p == ',' && !(sep == ',' && digit(static_cast<unsigned char>(p[1])))) {
        // An empty field.
        ++p;
        ++col;
        continue;
      }
      while (*p && !visible(static_cast<unsigned char>(*p))) ++p;
      if (!*p) break;
      unsigned char c = static_cast<unsigned char>(*p);
      bool stored = false;
      if (c == '$' || digit(c) || c == '-' || c == '+' || c == static_cast<unsigned char>(sep)) {
        int used = 0;
        int r = textNumber(s, row, col, p, &used);
        if (r < 0) return 0;
        if (r > 0) {
          p += used;
          widths.raise(col, ssShownWidth(s, row, col));
          stored = true;
        }
      }
      if (!stored) {
        // A text: quoted up to the closing double quote, else up to a blank
        // or the comma that separates fields.
        char t[TEXT_KEEP + 1];
        int n = 0;
        auto keep = [&](char ch) {
          if (n < TEXT_KEEP) t[n++] = visible(static_cast<unsigned char>(ch)) ? ch : ' ';
        };
        if (*p == '"') {
          ++p;
          for (; *p; ++p) {
            if (*p == '"') {
              if (p[1] != '"') break;
              ++p;
            }
            keep(*p);
          }
          if (*p == '"') ++p;
          while (*p && *p != ' ' && *p != '\t' && *p != ',') keep(*p++);
        } else {
          while (*p && *p != ' ' && *p != '\t' && *p != ',') keep(*p++);
        }
        t[n] = 0;
        // An empty quoted field is an empty cell, as an empty one is.
        if (n > 0) {
          widths.raise(col, n);
          if (!ssCellStore(s, row, col, 0, t, labelKind(s), 0, 0)) return 0;
        }
      }
      ++col;
      // The separator after the field: blanks, then at most one comma.
      while (*p == ' ' || *p == '\t') ++p;
      if (*p == ',' && !(sep == ',' && digit(static_cast<unsigned char>(p[1])))) ++p;
    }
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
