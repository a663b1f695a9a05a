// The Lotus writer (export kinds 4 "wks" and 5 "wk1"): a fixed sequence of
// header and settings records, one record per cell of the export range at
// its own position, and the end record. Records are collected in a buffer
// and written in large pieces; an existing file is replaced through the
// safe update, so a failed write leaves it as it was.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/msg.h"
#include "ss/core/names.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/unparse.h"
#include "ss/core/window.h"
#include "ss/files/exchange/lotus.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/update.h"

namespace {

// The text goes in as an argument, so a percent sign in a range name is not taken as a format.
void warnPlain(const char* text) { msgWarnf("%s", text); }

}  // namespace

// A hook that can be replaced. The text it gets lies in a local buffer of the caller, so a
// receiver that needs it later must copy it.
void (*ssLotusWarn)(const char* text) = warnPlain;

// Takes the kind from bits 6 to 9 and the decimals from bits 2 to 5. For attr 0x8C these are 2 and
// 3, which gives 0x13, or 0x93 for a locked cell. Kinds 14 and 15 have bytes of their own only in
// WK1.
int ssLotusFormatByte(uint16_t attr, uint16_t kind) {
  int k = (attr >> 6) & 0x0F, dec = (attr >> 2) & 0x0F;
  int b;
  switch (k) {
    case 1: b = dec | ((attr & 0x6000) ? 0x40 : 0); break;
    case 2: b = 0x10 + dec; break;
    case 3: b = 0x20 + dec; break;
    case 4: b = 0x30 + dec; break;
    case 10: b = 114; break;
    case 11: b = 115; break;
    case 12: b = 116; break;
    case 13: b = 112; break;
    case 14: b = ssLotusWk1 ? 119 : 113; break;
    case 15: b = ssLotusWk1 ? 123 : 113; break;
    default: b = 113; break;
  }
  if (kind & SK_LOCKED) b |= 0x80;
  return b;
}

namespace {

// The label limit counts the alignment prefix as well.
enum : int { FLUSH_AT = 60000, LABEL_TEXT_MAX = 239, STRING_TEXT_MAX = 1000 };

// Builds the file in buf by way of the put members and passes it on through flush(). The run
// writes the settings first and then walks the range for the cells. Each record's length is
// written ahead of its body, so a change to a body must change the length in its head as well.
struct LtWriter {
  FileRec* file;
  SheetRec* sheet;
  std::string buf;
  // Formulas written as labels, and the cell of the first.
  int asLabels = 0, firstRow = 0, firstCol = 0;
  // Once set it stays set: no more is written, and the walk over the cells stops.
  bool failed = false;
  // Column spans of the WK1 record 150: first and last row of each column.
  std::vector<int> spanFirst, spanLast;

  void put8(int v) { buf += static_cast<char>(v & 0xFF); }
  // Low byte first: 0x0406 goes out as 06 04.
  void put16(int v) {
    put8(v);
    put8(v >> 8);
  }
  void putFill(int n, int v) { buf.append(static_cast<size_t>(n), static_cast<char>(v)); }
  void putDouble(double v) {
    uint8_t b[8];
    memPutDouble(b, v);
    buf.append(reinterpret_cast<const char*>(b), 8);
  }
  void head(int type, int len) {
    put16(type);
    put16(len);
  }
  // Called after each cell, but writes only when 60000 bytes have gathered, or whatever is there
  // if always is set.
  void flush(bool always) {
    if (failed || buf.empty() || (!always && buf.size() < FLUSH_AT)) return;
    if (!fileWrite(static_cast<long>(buf.size()), buf.data(), file)) failed = true;
    buf.clear();
  }
  // The length passed in includes the 5 bytes written here for format, column and row.
  void cellHead(int type, int len, int format, int row, int col) {
    head(type, len);
    put8(format);
    put16(col - 1);
    put16(row - 1);
  }

  // A cell record whose body ends in a text (LABEL, STRING), cut to max
  // characters and translated into the Lotus character set.
  void textCell(int type, int row, int col, int format, const std::string& text, size_t max) {
    std::string t = text.substr(0, max);
    ssLotusCharsOut(t.data());
    // A table entry of 0 can end the text early. The size must follow, because the record length
    // is computed from it.
    t.resize(std::strlen(t.c_str()));
    // The 6 are the 5 bytes of the cell head and the ending zero.
    cellHead(type, static_cast<int>(t.size()) + 6, format, row, col);
    buf += t;
    put8(0);
  }
  void label(int row, int col, int format, const std::string& text) {
    textCell(15, row, col, format, text, LABEL_TEXT_MAX);
  }

  // Goes through text: the tokens are turned back into an expression in ssExprText, and that is
  // translated into Lotus code for this cell.
  void formula(CellRec* c, int row, int col) {
    SsFormulaCell* f = ssFormula(c);
    std::string code;
    int error = LT_ERR_NOT_EXPRESSIBLE;
    bool ok = ssUnparse(f->tokens, static_cast<size_t>(f->tokenLength)) &&
              ssLotusFormulaCode(ssExprText, row, col, code, &error);
    if (!ok) {
      // Written as a label without a stop; the end of the export names how
      // many were and the first of them.
      if (!asLabels++) firstRow = row, firstCol = col;
      // 0x7F is the default format and 0xFF the same with the lock bit. The apostrophe keeps the
      // expression a left aligned text.
      label(row, col, (c->kind & SK_LOCKED) ? 0xFF : 0x7F, std::string("'") + ssExprText);
      return;
    }
    int format = ssLotusFormatByte(f->attr, c->kind);
    // The 15 are the cell head (5), the result (8) and the length of the code (2).
    cellHead(16, static_cast<int>(code.size()) + 15, format, row, col);
    int result = f->attr & SA_RESULT;
    if (result == 1) {
      double v = f->result.num;
      if (lotusIsDate(f->attr)) v = lotusDayOut(v);
      putDouble(v);
    } else if (result == 2) {
      // A text result has no place in the number field; it follows in a record of its own.
      putDouble(0);
    } else {
      putFill(6, 0);
      // Together with the six zero bytes this makes an infinity, negative for kind 0 and positive
      // otherwise, which the reader turns back into the result kind.
      put16(result == 0 ? 0xFFF0 : 0x7FF0);
    }
    put16(static_cast<int>(code.size()));
    buf += code;
    // Must come after the formula record, since the reader gives the text to a formula already
    // stored.
    if (result == 2) textCell(51, row, col, format, f->result.str ? f->result.str : "", STRING_TEXT_MAX);
  }

  void cell(CellRec* c, int row, int col) {
    switch (c->kind & SK_CONTENT) {
      case SK_NUMBER: {
        SsNumberCell* n = ssNumber(c);
        int format = ssLotusFormatByte(n->attr, c->kind);
        if (n->attr & SA_FORMAT_ONLY) {
          cellHead(12, 5, format, row, col);
          break;
        }
        double v = n->value;
        if (lotusIsDate(n->attr)) v = lotusDayOut(v);
        // Whole numbers that fit in 16 signed bits go out as the shorter INTEGER record. The test
        // is made after the date shift, as that is the value written; 40000 or 1.5 need the NUMBER
        // record, and so does a NaN, which fails each comparison.
        if (v >= -32768 && v <= 32767 && v == std::floor(v)) {
          cellHead(13, 7, format, row, col);
          put16(static_cast<int>(v));
        } else {
          cellHead(14, 13, format, row, col);
          putDouble(v);
        }
        break;
      }
      case SK_LABEL: {
        const char* text = ssLabel(c)->text;
        int align = c->kind & SK_ALIGN;
        // A label without an alignment of its own takes the sheet's.
        if (!align) align = sheet->labelKind & SK_ALIGN;
        std::string t;
        // A leading backslash is itself a prefix, so such a text gets no other.
        if (text[0] != '\\') t.push_back(align == SK_CENTRE ? '^' : align == SK_RIGHT ? '"' : '\'');
        t.append(text);
        label(row, col, (c->kind & SK_LOCKED) ? 0xFF : 0x7F, t);
        break;
      }
      case SK_FORMULA:
        formula(c, row, col);
        break;
      default:
        break;
    }
    flush(false);
  }

  // Writes a record of up to three runs of one byte value. For type 24 that is one 0, twelve 0xFF
  // and twelve 0, a length of 25.
  void empty(int type, int n1, int v1, int n2, int v2, int n3 = 0, int v3 = 0) {
    head(type, n1 + n2 + n3);
    putFill(n1, v1);
    putFill(n2, v2);
    putFill(n3, v3);
  }

  // When widthUnit is set, seven units make a character, rounded up: 63 gives 9 and 64 gives 10.
  int defaultChars() const {
    int w = sheet->defaultWidth;
    if (sheet->widthUnit) w = (w + 6) / 7;
    return w;
  }

  // Resolves each name through the shared reference variables. A name that does not resolve, lies
  // on another sheet or reaches beyond the grid is reported and left out, and the export goes on.
  void names() {
    for (int i = 1; i <= sheet->nameCount; ++i) {
      const uint8_t* e = ssNameEntry(sheet, i);
      if (!e) continue;
      const char* name = ssNameText(e);
      SheetRec* saved = ssRefSheet;
      bool ok = ssNameResolve(sheet, i) && (!ssRefSheet || ssRefSheet == sheet);
      int r1 = ssRefRow1 & SS_REF_NUM, r2 = ssRefRow2 & SS_REF_NUM;
      int c1 = ssRefCol1 & SS_REF_NUM, c2 = ssRefCol2 & SS_REF_NUM;
      ssRefSheet = saved;
      if (!ok || r2 > lotusRowLimit() || c2 > LT_COLS || r1 < 1 || c1 < 1) {
        // A missing message text falls back to the bare name.
        const char* format = msgGetText(LT_MSG_NAME_OUTSIDE, nullptr);
        char line[300];
        std::snprintf(line, sizeof line, format && *format ? format : "%s", name);
        ssLotusWarn(line);
        continue;
      }
      char field[17] = {};
      // At most 15 characters are copied, so the 16 byte field ends in a zero.
      std::strncpy(field, name, 15);
      ssLotusCharsOut(field);
      head(ssLotusWk1 ? 71 : 11, ssLotusWk1 ? 25 : 24);
      for (int k = 0; k < 16; ++k) put8(static_cast<uint8_t>(field[k]));
      put16(c1 - 1);
      put16(r1 - 1);
      put16(c2 - 1);
      put16(r2 - 1);
      // The extra WK1 byte tells a single cell (0) from a range (1); it is the 25th in the length
      // above.
      if (ssLotusWk1) put8(r1 == r2 && c1 == c2 ? 0 : 1);
    }
  }

  void window() {
    head(7, ssLotusWk1 ? 32 : 31);
    std::string body(32, '\0');
    auto put = [&](int off, int v) {
      body[static_cast<size_t>(off)] = static_cast<char>(v & 0xFF);
      body[static_cast<size_t>(off) + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    put(0, sheet->view.curCol - 1);
    put(2, sheet->view.curRow - 1);
    body[4] = static_cast<char>(ssLotusFormatByte(sheet->valueAttr, sheet->valueKind));
    put(6, defaultChars());
    // If the first window shows this sheet, its own view gives the corner and the titles;
    // otherwise the sheet's stored view does.
    const SsView& v = ssFirstWindow.sheet == sheet ? ssFirstWindow.v : sheet->view;
    put(12, v.leftCol - 1);
    put(14, v.topRow - 1);
    put(16, v.titleCols);
    put(18, v.titleRows);
    // Without titles the position is written as 0, because title column and row mean something
    // only with a count.
    put(20, v.titleCols ? v.titleCol1 - 1 : 0);
    put(22, v.titleRows ? v.titleRow1 - 1 : 0);
    put(24, 4);
    put(26, 4);
    put(28, 72);
    buf.append(body, 0, ssLotusWk1 ? 32 : 31);
  }

  // The order matters to the reader: the version record comes first, and the window record, which
  // sets the default format and width, stands ahead of the column widths and the cells.
  void run() {
    head(0, 2);
    put16(ssLotusWk1 ? 0x0406 : 0x0404);
    head(6, 8);
    put16(0);
    put16(0);
    put16(ssRangeCol2 - 1);
    put16(ssRangeRow2 - 1);
    if (ssLotusWk1) spans();
    head(47, 1);
    // A count that does not fit in one byte, or a sheet with iterRow set, goes out as 1, which the
    // reader takes as no setting.
    put8(sheet->maxIterations >= 1 && sheet->maxIterations <= 255 && !sheet->iterRow ? sheet->maxIterations : 1);
    head(2, 1);
    put8(sheet->autoRecalc ? 0xFF : 0);
    head(3, 1);
    // The reverse of the reader's choice: order 2 becomes 0xFF and comes back as 2.
    put8(sheet->calcOrder == 0 || sheet->calcOrder == 1 ? sheet->calcOrder : 0xFF);
    head(4, 1);
    put8(0);
    head(5, 1);
    put8(0);
    window();
    if (ssLotusWk1) empty(100, 32, 0, 0, 0);
    int def = defaultChars();
    // Starts at column 1 even if the range starts later, since cells keep their positions. Columns
    // as wide as the default need no record.
    for (int c = 1; c <= ssRangeCol2; ++c) {
      int w = ssColChars(sheet, c);
      if (w == def) continue;
      head(8, 3);
      put16(c - 1);
      put8(w > 255 ? 255 : w);
    }
    names();
    empty(24, 1, 0, 12, 0xFF, 12, 0);
    empty(25, 12, 0xFF, 12, 0, 1, 0);
    empty(26, 4, 0xFF, 4, 0);
    head(48, 1);
    put8(0);
    empty(28, 4, 0xFF, 4, 0);
    empty(27, 4, 0xFF, 4, 0);
    empty(29, 4, 0xFF, 4, 0, 1, 0);
    empty(35, 4, 0xFF, 4, 0, 1, 0);
    empty(32, 8, 0xFF, 8, 0);
    head(36, 1);
    put8(sheet->protectOn);
    empty(37, 242, 0, 0, 0);
    empty(38, 242, 0, 0, 0);
    empty(39, 40, 0, 0, 0);
    head(40, 10);
    put16(4);
    put16(76);
    put16(66);
    put16(2);
    put16(2);
    head(41, 1);
    int la = sheet->labelKind & SK_ALIGN;
    put8(la == SK_LEFT ? '\'' : la == SK_RIGHT ? '"' : '^');
    empty(42, 8, 0xFF, 8, 0);
    graph();
    flush(false);
    cells();
    head(1, 0);
    // Writes the rest, however small; without it the end record would stay in the buffer.
    flush(true);
  }

  // A fixed block of 437 bytes that takes nothing from the sheet.
  void graph() {
    std::string g(437, '\0');
    for (int i = 0; i < 52; ++i) g[static_cast<size_t>(i)] = static_cast<char>(0xFF);
    g[104] = 4;
    for (int i = 107; i <= 112; ++i) g[static_cast<size_t>(i)] = 3;
    g[433] = 'q';
    g[434] = 'q';
    g[435] = 1;
    head(45, 437);
    buf += g;
  }

  // Walks the range row by row; each callback sees one cell.
  void walk(void (*fn)()) {
    // The callback has no arguments; it finds the cell in the walk variables and the writer in
    // active.
    ssWalkCellFn = fn;
    ssRangeWalk(1);
  }
  // Needs a walk of its own before the cells, because the record stands near the start of the
  // file. Cells in A3 to A9 and in C5 give two entries, 0 2 8 and 2 4 4, and a length of 12.
  void spans() {
    spanFirst.assign(LT_COLS + 1, 0);
    spanLast.assign(LT_COLS + 1, 0);
    walk(spanCell);
    int last = 0;
    for (int c = 1; c <= LT_COLS; ++c)
      if (spanFirst[static_cast<size_t>(c)]) last = c;
    int n = 0;
    for (int c = 1; c <= last; ++c) n += spanFirst[static_cast<size_t>(c)] ? 1 : 0;
    head(150, 6 * n);
    for (int c = 1; c <= last; ++c) {
      if (!spanFirst[static_cast<size_t>(c)]) continue;
      put16(c - 1);
      put16(spanFirst[static_cast<size_t>(c)] - 1);
      put16(spanLast[static_cast<size_t>(c)] - 1);
    }
  }
  void cells() { walk(writeCell); }

  // Must be set before a walk. It is shared, so one writer can run at a time.
  static LtWriter* active;
  static void spanCell() {
    int c = ssWalkColNo, r = ssWalkRowNo;
    if (!ssWalkCell || c < 1 || c > LT_COLS || r > LT_ROWS_MAX) return;
    size_t i = static_cast<size_t>(c);
    // The rows come in rising order, so the first cell met is the column's first row and the last
    // one met its last. Row 0 marks a column without cells.
    if (!active->spanFirst[i]) active->spanFirst[i] = r;
    active->spanLast[i] = r;
  }
  static void writeCell() {
    if (!ssWalkCell) return;
    active->cell(ssWalkCell, ssWalkRowNo, ssWalkColNo);
    // Ends the walk after a write error.
    if (active->failed) ssWalkStop = 1;
  }
};
LtWriter* LtWriter::active = nullptr;

}  // namespace

// Writes the range to a file already open. The range variables are saved and put back, so the
// caller finds them as they were.
int ssLotusWrite(FileRec* file) {
  LtWriter w;
  w.file = file;
  w.sheet = ssRangeSheet;
  LtWriter::active = &w;
  int16_t r1 = ssRangeRow1, r2 = ssRangeRow2, c1 = ssRangeCol1, c2 = ssRangeCol2;
  SheetRec* rs = ssRangeSheet;
  lotusCharsLostReset();
  w.run();
  ssRangeRow1 = r1, ssRangeRow2 = r2, ssRangeCol1 = c1, ssRangeCol2 = c2;
  // The user hears of formulas turned into labels only if the file itself was written.
  if (w.asLabels && !w.failed) {
    const char* format = msgGetText(LT_MSG_FORMULA_LABEL, nullptr);
    char line[200];
    std::snprintf(line, sizeof line, format && *format ? format : "%d R%dC%d", w.asLabels, w.firstRow, w.firstCol);
    ssLotusWarn(line);
  }
  ssRangeSheet = rs;
  LtWriter::active = nullptr;
  if (w.failed) {
    ssCoreCalls.error(LT_MSG_WRITE);
    return 0;
  }
  // Characters the file's page lacks went out as "?": said once, counted.
  if (lotusCharsLost()) ssCoreCalls.errorNumber(LT_MSG_CHARS_WRITTEN, lotusCharsLost());
  return 1;
}

// The checks come before any file is touched, so a refused export leaves the disk alone. Then
// there are three ways: a temporary file, an existing file replaced through a work file, and a new
// file.
int ssLotusExport(FileRec* file, int wholeSheet, int tempFile) {
  (void)wholeSheet;
  SheetRec* s = ssRangeSheet;
  if (!s || s != ssCurSheet) return ssCoreCalls.error(LT_MSG_NOT_CURRENT), 0;
  if (s->formulasSealed) return ssCoreCalls.error(LT_MSG_SEALED), 0;
  if (ssRangeCol2 > LT_COLS || ssRangeRow2 > lotusRowLimit()) return ssCoreCalls.error(LT_MSG_TOO_LARGE), 0;
  lotusTablesLoad();
  if (tempFile) {
    if (!fileCreateTemp(file)) return ssCoreCalls.error(LT_MSG_CREATE), 0;
    int ok = ssLotusWrite(file);
    fileClose(file);
    // A failed export does not leave half a file behind.
    if (!ok) fileDelete(file);
    return ok;
  }
  if (fileExistsPlain(file)) {
    if (!fileOpen(file, FM_RW_READERS)) return ssCoreCalls.error(LT_MSG_CREATE), 0;
    FileRec work;
    std::memset(&work, 0, sizeof work);
    work.handle = -1;
    if (!updOpen(file, &work, "=bks", UPD_REWRITE)) {
      fileClose(file);
      return 0;
    }
    if (!ssLotusWrite(&work)) {
      // The work file is given up and the existing file keeps its contents.
      updAbandon(file, &work, "=bks");
      fileClose(file);
      return 0;
    }
    int ok = updCommit(file, &work, "=bks");
    // The commit may have closed the file already, so the flag is asked first.
    if (file->flags & FILE_OPEN) fileClose(file);
    return ok;
  }
  if (!fileCreate(file)) return ssCoreCalls.error(LT_MSG_CREATE), 0;
  int ok = ssLotusWrite(file);
  fileClose(file);
  if (!ok) fileDelete(file);
  return ok;
}
