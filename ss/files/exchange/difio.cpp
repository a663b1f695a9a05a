// DIF files, read and written in the published layout: VECTORS counts the
// columns, TUPLES the rows, and each BOT group holds one row, whatever the
// title says (the program's database writes an empty one too). The older
// form of this program kept a column in each BOT group; such a file is read
// only when the user asks for it by its own import word.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/fmt.h"
#include "core/str.h"
#include "lang/values/number.h"
#include "ss/core/display.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/files/exchange/foreign.h"
#include "supervisor/base/state.h"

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

bool difBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Reads a quoted DIF text from line[from] (just after its opening quote) on:
// "" is one quote, and a single quote that ends its line (blanks after it
// aside) closes the text; a single quote anywhere else stays in the text
// and sets *loose. A line that ends with the text still open goes on in the
// next line of the file, after a line break. *closed tells whether the
// closing quote came before the file's end.
std::string difQuotedText(std::string line, size_t from, bool* loose, bool* closed) {
  std::string out;
  *loose = *closed = false;
  for (;;) {
    size_t end = line.size();
    while (end > from && difBlank(line[end - 1])) --end;
    for (size_t i = from; i < line.size(); ++i) {
      if (line[i] != '"') {
        out += line[i];
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        out += '"';
        ++i;
      } else if (i + 1 == end) {
        *closed = true;
        return out;
      } else {
        out += '"';
        *loose = true;
      }
    }
    if (!ssImportNextLine()) return out;
    line = ssImportLine;
    from = 0;
    out += '\n';
  }
}

// The text of a DIF string value, from the line after its "1,0". A text in
// double quotes is read with "" as one quote and may go on over line breaks
// up to the quote that ends a line, as LibreOffice and this program write
// it. gnumeric leaves a quote inside a text single: a line that starts and
// ends with a quote and holds such a quote is the text between its first and
// last quote. Any other line: from its first quote to the next (or its end),
// and a line without quotes is taken whole. 0 when the file ended before the
// text.
bool difText(std::string* out) {
  if (!ssImportNextLine()) return false;
  const std::string line = ssImportLine;
  size_t first = 0;
  while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
  size_t last = line.size();
  while (last > first && difBlank(line[last - 1])) --last;
  if (first < last && line[first] == '"') {
    // A single quote inside the first line tells the writer's habit; with
    // none the text is read quote pair by pair, over line breaks.
    bool loose = false, closed = false;
    size_t scan = first + 1;
    for (; scan < last; ++scan) {
      if (line[scan] != '"') continue;
      if (scan + 1 < last && line[scan + 1] == '"') ++scan;
      else break;
    }
    const bool single = scan < last - 1;
    if (!single) {
      *out = difQuotedText(line, first + 1, &loose, &closed);
      return true;
    }
    if (last - first >= 2 && line[last - 1] == '"') {
      out->clear();
      for (size_t i = first + 1; i + 1 < last; ++i) {
        if (line[i] == '"' && i + 2 < last && line[i + 1] == '"') ++i;
        *out += line[i];
      }
      return true;
    }
  }
  size_t q = line.find('"');
  if (q == std::string::npos) {
    *out = line;
  } else {
    size_t e = line.find('"', q + 1);
    *out = line.substr(q + 1, e == std::string::npos ? std::string::npos : e - q - 1);
  }
  return true;
}

// Header entries: a topic line, a "vector,value" line and a string line,
// up to DATA. The counts are kept for the bounds check.
struct DifHeader {
  long vectors = -1, tuples = -1;
};

bool difHeaderRead(DifHeader* h) {
  if (!expect("TABLE") || !expect(nullptr)) return false;
  std::string title;
  if (!difText(&title)) return false;
  for (int items = 0; items < 64; ++items) {
    if (!expect(nullptr)) return false;
    const bool vectors = lineIs(ssImportLine, "VECTORS"), tuples = lineIs(ssImportLine, "TUPLES");
    const bool data = lineIs(ssImportLine, "DATA");
    if (!expect(nullptr)) return false;
    long n = countAfterComma(ssImportLine);
    if ((vectors || tuples) && n < 0) return false;
    if (vectors) h->vectors = n;
    if (tuples) h->tuples = n;
    if (!difText(&title)) return false;
    if (data) return h->vectors >= 0 && h->tuples >= 0;
  }
  return false;
}

// The data of a DIF file into the current worksheet from the cursor: a BOT
// group is a row, or a column in the older form (columns).
int difRead(bool columns) {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  DifHeader h;
  if (!difHeaderRead(&h)) return 0;
  const long rows = columns ? h.vectors : h.tuples, cols = columns ? h.tuples : h.vectors;
  // Compared as room left, so a count of any length is refused, never wrapped.
  if (rows > SS_ROWS + 1 - ssCurRow || cols > SS_COLS + 1 - ssCurCol) {
    ssCoreCalls.error(FF_MSG_TOO_LARGE);
    return 0;
  }
  DifWidths widths(s);
  const uint16_t numKind = static_cast<uint16_t>((s->valueKind & ~SK_CONTENT) | SK_NUMBER);
  const uint16_t textKind = static_cast<uint16_t>((s->labelKind & ~SK_CONTENT) | SK_LABEL);
  // Tuple and value numbers from 0; a tuple is a row (a column in the older
  // form), and the values of a tuple go along it.
  long tuple = -1, value = 0;
  for (;;) {
    if (!expect(nullptr)) return 0;
    const char* type = ssImportLine;
    const char* comma = std::strchr(type, ',');
    if (!comma) return 0;
    const int kind = std::atoi(type);
    if (kind == -1) {
      if (!expect(nullptr)) return 0;
      if (lineIs(ssImportLine, "EOD")) break;
      if (!lineIs(ssImportLine, "BOT")) return 0;
      ++tuple;
      value = 0;
      continue;
    }
    if (tuple < 0) return 0;
    const long row = ssCurRow + (columns ? value : tuple), col = ssCurCol + (columns ? tuple : value);
    ++value;
    if (row > SS_ROWS || col > SS_COLS) {
      ssCoreCalls.error(FF_MSG_TOO_LARGE);
      return 0;
    }
    if (kind == 1) {
      std::string text;
      if (!difText(&text)) return 0;
      // An empty string is an empty cell.
      if (text.empty()) continue;
      if (text.size() > DIF_TEXT_KEEP) {
        text.resize(DIF_TEXT_KEEP);
        ssImportNoteCut(static_cast<int>(row), static_cast<int>(col));
      }
      if (!ssCellStore(s, static_cast<int>(row), static_cast<int>(col), 0, text.c_str(), textKind, 0, 0)) return 0;
      widths.raise(static_cast<int>(col), static_cast<int>(text.size()) + 1);
    } else if (kind == 0) {
      char num[80];
      strCopyN(num, comma + 1, sizeof num - 1);
      double v = mathParseNumber(num);
      if (!expect(nullptr)) return 0;
      // The indicator line: V a value; NA, ERROR and the rest stand for no value.
      if (!lineIs(ssImportLine, "V")) continue;
      if (!ssCellStore(s, static_cast<int>(row), static_cast<int>(col), v, nullptr, numKind, s->valueAttr, 0)) return 0;
      widths.raise(static_cast<int>(col), ssShownWidth(s, static_cast<int>(row), static_cast<int>(col)));
    } else {
      return 0;
    }
  }
  ssColWidthsSet(widths.w, SS_COLS);
  return 1;
}

}  // namespace

int ssDifRead() { return difRead(false); }

int ssDifReadColumns() { return difRead(true); }

namespace {

// A text as a DIF string: in double quotes, with a quote inside doubled.
std::string difQuoted(const char* text) {
  std::string q = "\"";
  for (const char* p = text; *p; ++p) {
    if (*p == '"') q += '"';
    q += *p;
  }
  q += '"';
  return q;
}

}  // namespace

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
  // Texts go out as the worksheet holds them, in Windows-1252: the page both
  // LibreOffice and gnumeric read a DIF file in (gnumeric as Latin-1, so the
  // few letters Windows-1252 adds to it, such as the euro sign, reach only
  // LibreOffice). The title names the file.
  char title[FILE_PATH_MAX];
  fileGetStem(title, file);
  if (!title[0]) strCopyN(title, "sheet", sizeof title - 1);
  int rows = ssRangeRow2 - ssRangeRow1 + 1, cols = ssRangeCol2 - ssRangeCol1 + 1;
  line("TABLE");
  line("0,1");
  line(difQuoted(title));
  line("VECTORS");
  line("0," + std::to_string(cols));
  line("\"\"");
  line("TUPLES");
  line("0," + std::to_string(rows));
  line("\"\"");
  line("DATA");
  line("0,0");
  line("\"\"");
  for (int row = ssRangeRow1; row <= ssRangeRow2; ++row) {
    line("-1,0");
    line("BOT");
    for (int col = ssRangeCol1; col <= ssRangeCol2; ++col) {
      ssCellText(s, row, col);
      // Every number is a number pair, whatever its format, as the comma
      // export writes it; a date or time goes as the text it shows, and a
      // formatted empty cell is an empty text.
      const int kindOfFormat = (ssDispAttr >> 6) & 0x0F;
      if (ssDispForm == SS_DISP_NUMBER && (ssDispAttr & SA_FORMAT_ONLY)) ssDispForm = SS_DISP_EMPTY;
      if (ssDispForm == SS_DISP_NUMBER && kindOfFormat < FMT_K_DATE1) {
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
      line(difQuoted(ssDispForm == SS_DISP_EMPTY ? "" : ssDispText));
    }
  }
  line("-1,0");
  out.put("EOD");
  out.put(end);
  if (SysSettings[SET_EOF_MARK]) out.byte(26);
  bool ok = out.flush();
  return ssExportFinish(file, ok ? 1 : 0);
}
