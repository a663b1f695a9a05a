// DIF files, read and written. Our DIF keeps one column of the range per
// tuple (BOT group) and one row per vector: the header's VECTORS count is the
// number of rows, TUPLES the number of columns. Reader and writer agree on it;
// programs that keep rows in tuples see the range transposed, and we theirs.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/str.h"
#include "lang/number.h"
#include "ss/core/display.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/files/foreign.h"

namespace {

enum : int { DIF_TEXT_KEEP = 240 };

bool lineIs(const char* line, const char* word) {
  while (*line == ' ' || *line == '\t') ++line;
  size_t n = std::strlen(word);
  if (strncasecmp(line, word, n) != 0) return false;
  for (const char* p = line + n; *p; ++p)
    if (*p != ' ' && *p != '\t') return false;
  return true;
}

// Reads the next line and checks its keyword (null: any line).
bool expect(const char* word) { return ssImportNextLine() && (!word || lineIs(ssImportLine, word)); }

// The count after the comma of the line, or -1 without a comma.
long countAfterComma(const char* line) {
  const char* c = std::strchr(line, ',');
  if (!c) return -1;
  long n = std::strtol(c + 1, nullptr, 10);
  return n < 0 ? -1 : n;
}

struct DifWidths {
  int16_t w[SS_COLS + 1];
  SheetRec* sheet;
  explicit DifWidths(SheetRec* s) : sheet(s) {
    for (int16_t& x : w) x = s->defaultWidth;
  }
  void raise(int col, int chars) {
    int limit = ssImportWidthLimit();
    if (chars > limit) chars = limit;
    if (sheet->widthUnit) chars *= 7;
    if (col >= 1 && col <= SS_COLS && w[col] < chars) w[col] = static_cast<int16_t>(chars);
  }
};

}  // namespace

int ssDifRead() {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  if (!expect("TABLE") || !expect(nullptr) || !expect(nullptr) || !expect("VECTORS") || !expect(nullptr)) return 0;
  long rows = countAfterComma(ssImportLine);
  if (rows < 0 || !expect(nullptr) || !expect("TUPLES") || !expect(nullptr)) return 0;
  long cols = countAfterComma(ssImportLine);
  if (cols < 0 || !expect(nullptr) || !expect("DATA") || !expect(nullptr) || !expect(nullptr)) return 0;
  // Compared as room left, so a count of any length is refused, never wrapped.
  if (rows > SS_ROWS + 1 - ssCurRow || cols > SS_COLS + 1 - ssCurCol) {
    ssCoreCalls.error(FF_MSG_TOO_LARGE);
    return 0;
  }
  DifWidths widths(s);
  const uint16_t numKind = static_cast<uint16_t>((s->valueKind & ~SK_CONTENT) | SK_NUMBER);
  const uint16_t textKind = static_cast<uint16_t>((s->labelKind & ~SK_CONTENT) | SK_LABEL);
  for (long i = 0; i < cols; ++i) {
    int col = static_cast<int>(ssCurCol + i);
    if (!expect(nullptr) || !expect("BOT")) return 0;
    for (long j = 0; j < rows; ++j) {
      int row = static_cast<int>(ssCurRow + j);
      if (!expect(nullptr)) return 0;
      const char* type = ssImportLine;
      const char* comma = std::strchr(type, ',');
      if (!comma) return 0;
      if (std::atoi(type) != 0) {
        if (!expect(nullptr)) return 0;
        const char* t = ssImportLine;
        const char* open = std::strchr(t, '"');
        const char* from = open ? open + 1 : t;
        const char* close = open ? std::strchr(from, '"') : nullptr;
        size_t n = close ? static_cast<size_t>(close - from) : std::strlen(from);
        if (n > DIF_TEXT_KEEP) n = DIF_TEXT_KEEP;  // a longer text is cut, not dropped
        char text[DIF_TEXT_KEEP + 1];
        std::memcpy(text, from, n);
        text[n] = 0;
        if (!ssCellStore(s, row, col, 0, text, textKind, 0, 0)) return 0;
        widths.raise(col, static_cast<int>(n) + 1);
      } else {
        char num[80];
        strCopyN(num, comma + 1, sizeof num - 1);
        double v = mathParseNumber(num);
        int used = static_cast<int>(mathParseEnd - num);
        if (used < 0) used = 0;
        if (!ssCellStore(s, row, col, v, nullptr, numKind, s->valueAttr, 0)) return 0;
        if (!expect(nullptr)) return 0;
        widths.raise(col, used + 1);
      }
    }
  }
  if (!expect(nullptr) || !expect("EOD")) return 0;
  ssColWidthsSet(widths.w, SS_COLS);
  return 1;
}

int ssDifWrite(FileRec* file, int wholeSheet, int tempFile) {
  (void)wholeSheet;
  SheetRec* s = ssRangeSheet ? ssRangeSheet : ssCurSheet;
  if (!s) return 0;
  if (!ssExportCreate(file, tempFile)) return 0;
  const std::string end = ssLineEnd();
  SsOutBuf out;
  out.file = file;
  auto line = [&](const std::string& text) {
    out.put(text);
    out.put(end);
  };
  int rows = ssRangeRow2 - ssRangeRow1 + 1, cols = ssRangeCol2 - ssRangeCol1 + 1;
  line("TABLE");
  line("0,1");
  line("\"\"");
  line("VECTORS");
  line("0," + std::to_string(rows));
  line("\"\"");
  line("TUPLES");
  line("0," + std::to_string(cols));
  line("\"\"");
  line("DATA");
  line("0,0");
  line("\"\"");
  for (int col = ssRangeCol1; col <= ssRangeCol2; ++col) {
    line("-1,0");
    line("BOT");
    for (int row = ssRangeRow1; row <= ssRangeRow2; ++row) {
      ssCellText(s, row, col);
      if (ssDispForm == SS_DISP_NUMBER && (ssDispAttr & 0x3C0) < 0xA0) {
        char g[MATH_G_SIZE];
        line(std::string("0,") + mathFormatG(ssDispValue, g, 15));
        line("V");
        continue;
      }
      if (ssDispForm == SS_DISP_NUMBER) {
        ssDispDefaults(s);
        ssValueText(0);
      }
      line("1,0");
      line(std::string("\"") + (ssDispForm == SS_DISP_EMPTY ? "" : ssDispText) + "\"");
    }
  }
  line("-1,0");
  out.put("EOD");
  out.put(end);
  out.byte(26);
  bool ok = out.flush();
  return ssExportFinish(file, ok ? 1 : 0);
}
