// Loading worksheet files: the record stream of the current kind (deciphered
// when the worksheet has a password) and of the old "version 2.1" kind into
// the worksheet ssSheetOpen made current, then the worksheet shown, its
// pending recalculation run and its paper matched. Every record is bounded by
// its announced length before a byte of it is read, every stored formula and
// name definition is walked by ssCodeCheck before it is kept, and everything
// allocated hangs in the worksheet at once, so a damaged file (message 2045)
// closes the half-read worksheet without a leak and leaves the others as
// they were.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "ss/core/module.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "ss/core/window.h"
#include "ss/files/sheet/files.h"
#include "ss/files/sheet/wsformat.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

namespace {

enum : int {
  READ_BUFFER = 6144,
  FORMAT_ERROR = 1,   // shown as message 2045
  REPORTED = -1,      // memory or a read: its service has said so already
};

// The loader's state: the read buffer over the file, the record being looked
// at, the error, and the row being built.
struct WsLoader {
  FileRec* file;
  CipherCtx* cipher;       // null without a password
  bool restart;            // the cipher's chain starts at the next bytes read
  uint8_t buf[READ_BUFFER];
  int held;                // bytes in buf
  int at;                  // start of the current record in buf
  int len;                 // its length
  uint16_t kind;           // its kind
  int nextLen;             // the length its head word announces for the next one
  int error;               // 0, FORMAT_ERROR or REPORTED
  SheetRec* sheet;
  RowRec* row;             // the row being read (null before the first)
  int rowNo;
  int lastCol;             // the last column read in this row
  SsFormulaCell* waiting;  // a formula whose text result must come next
};

WsLoader ld;

bool fail(int error = FORMAT_ERROR) {
  if (!ld.error) ld.error = error;
  return false;
}

const uint8_t* rec() { return ld.buf + ld.at; }
int word(int offset) { return memGetUShort(rec() + offset); }

// Steps to the next record: the current one ends, the next (of the announced
// length) is read in whole, and its head word gives its kind and the length
// of the one after it.
bool recNext() {
  ld.at += ld.len;
  ld.len = ld.nextLen;
  if (ld.len < 2) return fail();
  if (ld.held - ld.at < ld.len) {
    int keep = ld.held - ld.at;
    std::memmove(ld.buf, ld.buf + ld.at, static_cast<size_t>(keep));
    ld.at = 0;
    ld.held = keep;
    int want = READ_BUFFER - keep;
    int got = fileRead(want, ld.buf + keep, ld.file) ? want : (fileStatus == FST_END ? fileCount : -1);
    if (got < 0) return fail(REPORTED);
    if (ld.cipher && got > 0) {
      ld.cipher->source = ld.cipher->target = ld.buf + keep;
      ld.cipher->count = static_cast<uint16_t>(got);
      ld.cipher->mode = static_cast<uint8_t>(CIPHER_DECODE | (ld.restart ? CIPHER_RESTART_ONCE : 0));
      ld.restart = false;
      ld.cipher->routine(ld.cipher);
      if (docCipherFailed) return fail(REPORTED);
    }
    ld.held += got;
    if (ld.held < ld.len) return fail();  // the stream ends before the end record
  }
  unsigned head = memGetUShort(rec());
  ld.kind = static_cast<uint16_t>(head & WS_KIND_MASK);
  ld.nextLen = static_cast<int>(head & WS_LENGTH_MASK);
  if (ld.kind != WS_END && ld.nextLen == 0) return fail();
  return true;
}

void loaderStart(SheetRec* s, FileRec* f, CipherCtx* cipher, int firstLen) {
  ld.file = f;
  ld.cipher = cipher;
  ld.restart = true;
  ld.held = ld.at = ld.len = 0;
  ld.nextLen = firstLen;
  ld.kind = 0;
  ld.error = 0;
  ld.sheet = s;
  ld.row = nullptr;
  ld.rowNo = 0;
  ld.lastCol = 0;
  ld.waiting = nullptr;
}

// The block tables of the blocks whose flag is set, from the highest in use down.
bool blocksMake(const uint8_t* flags) {
  SheetRec* s = ld.sheet;
  if (s->lastBlock < 0 || s->lastBlock > SS_ROWS / SS_BLOCK_ROWS) return fail();
  for (int b = s->lastBlock; b >= 0; --b) {
    if (!flags[b]) continue;
    s->blocks[b] = static_cast<RowBlock*>(memAllocZero(sizeof(RowBlock)));
    if (!s->blocks[b]) return fail(REPORTED);
  }
  return true;
}

// The name count, then the entries (a copy of each from offset 4).
bool namesRead() {
  SheetRec* s = ld.sheet;
  if (ld.kind != WS_NAMES || ld.len != WS_NAMES_COUNT_LEN) return fail();
  int count = word(2);
  if (count > WS_NAMES_MAX) return fail();
  s->names = static_cast<uint8_t**>(memAllocZero(static_cast<size_t>(count + 1) * sizeof(uint8_t*)));
  if (!s->names) return fail(REPORTED);
  s->nameCount = static_cast<int16_t>(count);
  if (!recNext()) return false;
  while (ld.kind == WS_NAMES) {
    int index = word(2);
    if (ld.len < 4 + 3 + 1 || index < 1 || index > count || s->names[index]) return fail();
    int n = word(4);  // the fixed part: its own two bytes and the definition
    const uint8_t* entry = rec() + 4;
    int size = ld.len - 4;
    if (n < 3 || n >= size || entry[size - 1] != 0 || !ssCodeCheck(entry + 2, static_cast<size_t>(n - 2)))
      return fail();
    s->names[index] = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(size)));
    if (!s->names[index]) return fail(REPORTED);
    std::memcpy(s->names[index], entry, static_cast<size_t>(size));
    if (!recNext()) return false;
  }
  return true;
}

// A cell record of the current row; v21 the old kind's images.
bool cellRead(int col, bool v21) {
  SheetRec* s = ld.sheet;
  if (ld.waiting || col <= ld.lastCol) return fail();
  uint16_t kindWord = static_cast<uint16_t>(word(4));
  if (v21) kindWord = ssAlignFromV21(kindWord);
  CellRec* cell = nullptr;
  switch (kindWord & SK_CONTENT) {
    case SK_FORMULA: {
      int tokens = ld.len - WS_FORMULA_FIXED;
      if (tokens < 1 || static_cast<int16_t>(word(4 + 12)) != tokens || !ssCodeCheck(rec() + WS_FORMULA_FIXED, tokens))
        return fail();
      SsFormulaCell* f = static_cast<SsFormulaCell*>(memAllocZero(sizeof(SsFormulaCell) + tokens + 2));
      if (!f) return fail(REPORTED);
      wsUnpackFormulaCell(f, rec() + 4);
      std::memcpy(f->tokens, rec() + WS_FORMULA_FIXED, static_cast<size_t>(tokens));
      f->kind = kindWord;
      if (v21) f->attr = ssFormatFromV21(f->attr);
      if ((f->attr & SA_RESULT) == 2) {
        f->result.str = nullptr;
        ld.waiting = f;
      }
      cell = reinterpret_cast<CellRec*>(f);
      break;
    }
    case SK_NUMBER: {
      if (ld.len != WS_NUMBER_LEN) return fail();
      SsNumberCell* n = static_cast<SsNumberCell*>(memAllocZero(sizeof(SsNumberCell)));
      if (!n) return fail(REPORTED);
      wsUnpackNumberCell(n, rec() + 4);
      n->kind = kindWord;
      if (v21) {
        n->attr = ssFormatFromV21(n->attr);
        n->mark = SS_MARK_NONE;
      }
      cell = reinterpret_cast<CellRec*>(n);
      break;
    }
    case SK_LABEL: {
      // The current text image: kind and second word, then the text; the old
      // one: the kind word, then the text.
      int fixed = v21 ? WS_V21_TEXT_FIXED : WS_TEXT_FIXED;
      int text = ld.len - fixed;
      if (text < 0 || text > WS_TEXT_MAX || rec()[ld.len - 1] != 0) return fail();
      SsLabelCell* l = static_cast<SsLabelCell*>(memAllocZero(sizeof(SsLabelCell) + text + 2));
      if (!l) return fail(REPORTED);
      if (v21) {
        cnvUnpackStruct(l, rec() + 4, wsV21TextCellDesc);
        l->mark = SS_MARK_NONE;
      } else {
        wsUnpackTextCell(l, rec() + 4);
      }
      std::memcpy(l->text, rec() + fixed - 1, static_cast<size_t>(text));
      l->kind = kindWord;
      cell = reinterpret_cast<CellRec*>(l);
      break;
    }
    default:
      return fail();  // no kind, or more than one
  }
  // The old kind keeps no slot entries: a font the worksheet lacks is dropped.
  if (v21 && !s->fonts[ssKindFont(cell->kind)]) cell->kind = ssKindWithFont(cell->kind, 0);
  ld.row->cells[col - ld.row->first] = cell;
  ld.lastCol = col;
  return true;
}

// A WS_ROW: its record is made and put into its block at once.
bool rowRead(bool v21) {
  SheetRec* s = ld.sheet;
  if (ld.waiting || ld.len != (v21 ? WS_V21_ROW_LEN : WS_ROW_LEN)) return fail();
  int rowNo = word(2) & ~WS_ROW_MARK;
  int first = static_cast<int16_t>(word(4)), last = static_cast<int16_t>(word(6));
  if (rowNo <= ld.rowNo || rowNo > SS_ROWS || first < 1 || first > SS_COLS || last > SS_COLS ||
      last < (v21 ? first : first - 1))
    return fail();
  RowBlock* block = s->blocks[rowNo / SS_BLOCK_ROWS];
  if (!block) return fail();  // a row in a block whose flag was 0
  bool empty = last < first;
  int span = empty ? 1 : last - first + 1;
  RowRec* r = static_cast<RowRec*>(
      memAllocZero(sizeof(RowRec) + static_cast<size_t>(ssRowRoom(span)) * sizeof(CellRec*)));
  if (!r) return fail(REPORTED);
  r->first = static_cast<int16_t>(empty ? 1 : first);
  r->last = static_cast<int16_t>(empty ? 0 : last);
  r->height = v21 ? 0 : static_cast<uint16_t>(word(8));
  (*block)[rowNo % SS_BLOCK_ROWS] = r;
  ld.row = r;
  ld.rowNo = rowNo;
  ld.lastCol = 0;
  return true;
}

// The current text of the formula read last.
bool stringRead() {
  if (!ld.waiting || ld.len < WS_STRING_FIXED || rec()[ld.len - 1] != 0) return fail();
  size_t n = static_cast<size_t>(ld.len - WS_STRING_FIXED);
  char* text = static_cast<char*>(memAlloc(n + 1));
  if (!text) return fail(REPORTED);
  std::memcpy(text, rec() + 4, n + 1);
  ld.waiting->result.str = text;
  ld.waiting = nullptr;
  return true;
}

// Rows and cells up to the end record: a value inside the current row's span
// is a cell, a row word with bit 15 a new row, word 0 the string of the last
// cell.
bool rowsRead(bool v21) {
  for (;;) {
    int w = word(2);
    if (ld.kind == WS_END) {
      if (ld.waiting) return fail();
      return true;
    }
    if (ld.row && w >= ld.row->first && w <= ld.row->last) {
      if (!cellRead(w, v21)) return false;
    } else if (ld.kind == WS_ROW && ((w & WS_ROW_MARK) || v21)) {
      if (!rowRead(v21)) return false;
    } else if (ld.kind == WS_STRING && w == 0) {
      if (!stringRead()) return false;
    } else {
      return fail();
    }
    if (!recNext()) return false;
  }
}

// What the worksheet tells of itself, made true to what was read: the counts
// of cells and formulas, a recalculation that was under way starts over, and
// a calculation chain that does not run through the worksheet's formulas is
// built again on the next recalculation.
void sheetSettle(SheetRec* s) {
  int32_t cells = 0, formulas = 0;
  for (RowBlock* b : s->blocks) {
    if (!b) continue;
    for (RowRec* r : *b) {
      if (!r) continue;
      for (int c = r->first; c <= r->last; ++c) {
        CellRec* cell = r->cells[c - r->first];
        if (!cell) continue;
        ++cells;
        if ((cell->kind & SK_CONTENT) == SK_FORMULA) ++formulas;
      }
    }
  }
  s->cellCount = cells;
  s->formulaCount = formulas;
  if (s->calcPhase) {
    s->calcPhase = 1;
    s->resumeRow = s->resumeCol = 0;
    s->orderStale = 1;
  }
  if (s->orderStale) return;
  int row = s->chainHeadRow, col = s->chainHeadCol;
  for (int32_t steps = 0; row; ++steps) {
    ssCellFetch(s, row, col);
    if (steps >= formulas || !ssFetchCell || (ssFetchCell->kind & SK_CONTENT) != SK_FORMULA) {
      s->orderStale = 1;
      return;
    }
    const uint8_t* link = ssFormula(ssFetchCell)->nextLink;
    row = ssCellOpRow(link);
    col = ssCellOpCol(link);
  }
}

// ---- The current kind -------------------------------------------------------------

int loadCurrent(SheetRec* s) {
  CipherCtx c = s->cipher;
  bool ciphered = s->cipher.method != 0;
  if (ciphered && !enCipherOpen(&c)) {
    enCipherClose(&c);
    ssCoreCalls.error(WS_MSG_CIPHER_MEMORY);
    return 0;
  }
  loaderStart(s, &s->file, ciphered ? &c : nullptr, WS_HEADER_LEN);
  bool ok = fileSeek(s->headerLength & 0x7FFF, &s->file) ? true : fail(REPORTED);

  // The header: the settings block and the block flags.
  if (ok) ok = recNext() && (ld.kind == WS_HEADER ? true : fail());
  if (ok) {
    for (SsFontEntry*& font : s->fonts) memFree(&font);
    wsUnpackSheet(s, rec() + WS_IMAGE_AT);
    s->nameCount = 0;
    s->widthCount = 0;  // until its table is read
    ok = blocksMake(rec() + WS_FLAGS_AT);
  }
  // The widths: N entries, N from the header.
  if (ok) {
    int n = static_cast<int16_t>(memGetShort(rec() + WS_IMAGE_AT + 2 * 23));
    ok = recNext() && (ld.kind == WS_WIDTHS && n >= 0 && n <= WS_WIDTHS_MAX && ld.len == 2 + 2 * n ? true : fail());
    if (ok && n) {
      s->widths = static_cast<int16_t*>(memAlloc(static_cast<size_t>(n) * sizeof(int16_t)));
      if (!s->widths) {
        ok = fail(REPORTED);
      } else {
        wsWidthsDesc[0].count = static_cast<int16_t>(n);
        cnvUnpackStruct(s->widths, rec() + 2, wsWidthsDesc);
        s->widthCount = static_cast<int16_t>(n);
      }
    }
  }
  if (ok) ok = recNext() && namesRead();
  while (ok && ld.kind == WS_SLOT) {
    int index = word(2);
    if (ld.len != WS_SLOT_LEN || index >= WS_SLOTS) {
      ok = fail();
      break;
    }
    memFree(&s->fonts[index]);
    s->fonts[index] = static_cast<SsFontEntry*>(memAlloc(sizeof(SsFontEntry)));
    if (!s->fonts[index]) {
      ok = fail(REPORTED);
      break;
    }
    cnvUnpackStruct(s->fonts[index], rec() + 4, wsSlotDesc);
    ok = recNext();
  }
  ShapeRec* tail = nullptr;
  while (ok && ld.kind == WS_SHAPE) {
    if (ld.len != WS_SHAPE_LEN) {
      ok = fail();
      break;
    }
    ShapeRec* shape = static_cast<ShapeRec*>(std::calloc(1, sizeof(ShapeRec)));
    if (!shape) {
      ssCoreCalls.error(WS_MSG_SHAPE_MEMORY);
      ok = fail(REPORTED);
      break;
    }
    cnvUnpackStruct(shape, rec() + WS_SHAPE_FIELDS_AT, wsShapeDesc);
    shape->prev = tail;
    if (tail) tail->next = shape;
    else s->shapes = shape;
    tail = shape;
    if (shape->firstRow < 1 || shape->lastRow > SS_ROWS || shape->firstRow > shape->lastRow || shape->firstCol < 1 ||
        shape->lastCol > SS_COLS || shape->firstCol > shape->lastCol) {
      ok = fail();
      break;
    }
    ok = recNext();
  }
  if (ok) {
    if (ld.kind == WS_ROW) ok = rowsRead(false);
    else if (ld.kind != WS_END) ok = fail();
  }
  if (ciphered) enCipherClose(&c);
  if (!ok) return 0;
  sheetSettle(s);
  return 1;
}

// ---- The old kind -------------------------------------------------------------------

int loadV21(SheetRec* s) {
  loaderStart(s, &s->file, nullptr, WS_V21_HEADER_LEN);
  bool ok = fileSeek(WS_V21_AT, &s->file) ? true : fail(REPORTED);
  if (ok) ok = recNext() && (ld.kind == WS_HEADER ? true : fail());
  if (ok) {
    wsUnpackV21Sheet(s, rec());
    s->view.viewSpare = 1;  // header field 21: converted from an old worksheet
    s->valueKind = ssAlignFromV21(s->valueKind);
    s->labelKind = ssAlignFromV21(s->labelKind);
    s->valueAttr = ssFormatFromV21(s->valueAttr);
    s->changed = 1;
    ok = blocksMake(rec() + WS_V21_FLAGS_AT) && recNext();
  }
  // Width runs: each fills the table from the first unfilled index up to its
  // last index, never beyond 999.
  int16_t widths[WS_WIDTHS_MAX];
  int filled = -1;
  while (ok && ld.kind == WS_WIDTHS) {
    if (ld.len != 6) {
      ok = fail();
      break;
    }
    int last = static_cast<int16_t>(word(2));
    int width = static_cast<int16_t>(word(4));
    if (last > WS_WIDTHS_MAX - 1) last = WS_WIDTHS_MAX - 1;
    while (filled < last) widths[++filled] = static_cast<int16_t>(width);
    ok = recNext();
  }
  if (ok && filled >= 0) {
    if (filled == WS_WIDTHS_MAX - 1) s->defaultWidth = widths[WS_WIDTHS_MAX - 1];
    SheetRec* cur = ssCurSheet;
    ssCurSheet = s;
    if (!ssColWidthsSet(widths, filled)) ok = fail(REPORTED);
    ssCurSheet = cur;
  }
  if (ok) ok = namesRead();
  if (ok) {
    if (ld.kind == WS_ROW) ok = rowsRead(true);
    else if (ld.kind != WS_END) ok = fail();
  }
  if (!ok) return 0;
  sheetSettle(s);
  // Everything is computed again, and the chain built anew.
  s->recalcNeeded = 1;
  s->orderStale = 1;
  return 1;
}

// ---- Combining into the worksheet on screen -------------------------------------

struct Combine {
  SheetRec* target;
  SheetRec* source;
  int op;                  // 0 copy, 1 add, 2 subtract
  int rowOffset, colOffset;  // target position less source position
  int16_t* nameMap;
};
Combine cb;

// Kind bits a stored cell keeps (no recalculation marks).
constexpr uint16_t kKeptKind = SK_ALIGN | SK_LOCKED | SK_CONTENT | SK_FONT_LOW | SK_FONT_HIGH | SK_HIDDEN;

void combineCell() {
  SheetRec* t = cb.target;
  CellRec* src = ssWalkCell;
  if (!src) return;
  int row = ssWalkRowNo + cb.rowOffset, col = ssWalkColNo + cb.colOffset;
  ssCellFetch(t, row, col);
  CellRec* dst = ssFetchCell;
  if (t->protectOn && (dst ? (dst->kind & SK_LOCKED) != 0 : t->protectEmpty != 0)) return;
  uint16_t kind = static_cast<uint16_t>(src->kind & kKeptKind);
  if (!t->fonts[ssKindFont(kind)]) kind = ssKindWithFont(kind, 0);
  uint16_t content = src->kind & SK_CONTENT;

  if (cb.op) {
    double v;
    uint16_t attr;
    if (content == SK_NUMBER && !(ssNumber(src)->attr & SA_FORMAT_ONLY)) {
      v = ssNumber(src)->value;
      attr = ssNumber(src)->attr;
    } else if (content == SK_FORMULA && (ssFormula(src)->attr & SA_RESULT) == 1) {
      v = ssFormula(src)->result.num;
      attr = static_cast<uint16_t>(ssFormula(src)->attr & ~SA_RESULT);
    } else {
      return;  // only numbers take part
    }
    if (dst) {
      if ((dst->kind & SK_CONTENT) != SK_NUMBER) return;
      SsNumberCell* n = ssNumber(dst);
      n->value = cb.op == 1 ? n->value + v : n->value - v;
      n->attr = static_cast<uint16_t>(n->attr & ~SA_FORMAT_ONLY);
      t->changed = 1;
      ssCellsChanged = 1;
      if (n->mark != SS_MARK_NONE) {
        t->recalcNeeded = 1;
        if (n->mark < t->restartMark) t->restartMark = n->mark;
        if (t->calcPhase) t->calcPhase = 1;
      }
      return;
    }
    uint16_t numberKind = static_cast<uint16_t>((kind & ~SK_CONTENT) | SK_NUMBER);
    if (!ssCellStore(t, row, col, cb.op == 1 ? v : -v, nullptr, numberKind, attr, 0)) ssWalkStop = 1;
    return;
  }

  int ok;
  switch (content) {
    case SK_FORMULA: {
      SsFormulaCell* f = ssFormula(src);
      int n = f->tokenLength;
      uint8_t* code = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(n > 0 ? n : 1)));
      if (!code) {
        ssWalkStop = 1;
        return;
      }
      std::memcpy(code, f->tokens, static_cast<size_t>(n > 0 ? n : 0));
      ok = ssRefShift(cb.source, cb.nameMap, code, static_cast<size_t>(n), cb.rowOffset, cb.colOffset);
      double value = (f->attr & SA_RESULT) == 1 ? f->result.num : 0.0;
      if (ok)
        ok = ssCellStore(t, row, col, value, reinterpret_cast<const char*>(code), kind, f->attr, n);
      memFree(&code);
      break;
    }
    case SK_NUMBER:
      ok = ssCellStore(t, row, col, ssNumber(src)->value, nullptr, kind, ssNumber(src)->attr, 0);
      break;
    default:
      ok = ssCellStore(t, row, col, 0.0, ssLabel(src)->text, kind, 0, 0);
      break;
  }
  if (!ok) ssWalkStop = 1;
}

// Drops a worksheet that no window shows (the source of a combine, a load
// that failed).
void sheetFree(SheetRec* s) {
  for (SsWindow* w = &ssFirstWindow; w; w = w->listNext)
    if (w->sheet == s) return;
  ssSheetClose(s);
  ssSheetUnlink(s);
}

// The main window's worksheet becomes current again.
void mainCurrent() {
  ssCurSheet = ssFirstWindow.sheet;
  calcSheet = ssCurSheet;
}

int combine(SheetRec* source, int mode, int openResult, int curRow, int curCol) {
  SheetRec* target = ssFirstWindow.sheet;
  int result = 0;
  if (source == target || !target) {
    ssCoreCalls.error(WS_MSG_INTO_ITSELF);
  } else {
    ssCurSheet = source;
    calcSheet = source;
    bool ranged = true;
    if (mode & LM_WHOLE) ssRangeAll(source);
    else ranged = ssParamRange(0) != 0;
    if (ranged) {
      // Cut to the room below and to the right of the cursor.
      int r1 = ssRangeRow1, c1 = ssRangeCol1;
      int r2 = ssRangeRow2, c2 = ssRangeCol2;
      if (r2 > r1 + (SS_ROWS - curRow)) r2 = r1 + (SS_ROWS - curRow);
      if (c2 > c1 + (SS_COLS - curCol)) c2 = c1 + (SS_COLS - curCol);
      cb.nameMap = static_cast<int16_t*>(memAllocZero(static_cast<size_t>(source->nameCount + 1) * sizeof(int16_t)));
      if (cb.nameMap) {
        cb.target = target;
        cb.source = source;
        cb.op = (mode >> LM_OP_SHIFT) & 7;
        cb.rowOffset = curRow - r1;
        cb.colOffset = curCol - c1;
        ssCurSheet = target;
        calcSheet = target;
        ssRangeSheet = source;
        ssRangeRow1 = static_cast<int16_t>(r1);
        ssRangeRow2 = static_cast<int16_t>(r2);
        ssRangeCol1 = static_cast<int16_t>(c1);
        ssRangeCol2 = static_cast<int16_t>(c2);
        ssWalkCellFn = combineCell;
        result = ssRangeWalk(1);
        memFree(&cb.nameMap);
        // The target range becomes the current range.
        ssRangeSheet = target;
        ssRangeRow1 = static_cast<int16_t>(curRow);
        ssRangeRow2 = static_cast<int16_t>(curRow + r2 - r1);
        ssRangeCol1 = static_cast<int16_t>(curCol);
        ssRangeCol2 = static_cast<int16_t>(curCol + c2 - c1);
      }
    }
  }
  if (openResult != SO_SWITCHED && source != target) sheetFree(source);
  mainCurrent();
  if (target) {
    if (target->calcPhase) target->calcPhase = 1;
    ssPaintWindow(&ssFirstWindow);
  }
  return result;
}

// The pending recalculation of the worksheet just loaded.
void recalcPending(SheetRec* s, int mode) {
  if (s->recalcNeeded && s->autoRecalc && !s->calcPhase) s->calcPhase = 1;
  if (!s->calcPhase) return;
  ssCurSheet = s;
  calcSheet = s;
  ssRecalc((mode & LM_COMBINE) || superUp.pfRunning() ? 1 : 0);
}

// The paper of a worksheet whose paper was never matched: its page size
// against the paper table.
void paperMatchFirst(SheetRec* s) {
  int16_t& matched = s->newSheetMark;
  if (matched) return;
  matched = 1;
  PaperRec p{};
  p.pp_width = s->printSet[4] / 720.0;
  p.pp_height = s->printSet[5] / 720.0;
  paperDispatch(5, &p, nullptr);
  s->paperSet[0] = p.pp_orient == PAPER_LANDSCAPE ? 1 : 0;
  s->paperSet[1] = static_cast<int16_t>(p.pp_bin);
  s->paperSet[2] = static_cast<int16_t>(p.pp_size);
  s->paperSet[3] = p.pp_custom;
  s->changed = 1;
}

}  // namespace

uint16_t ssAlignFromV21(uint16_t w) {
  switch (w & SK_ALIGN) {
    case 4: return static_cast<uint16_t>((w & ~SK_ALIGN) | 8);
    case 8: return static_cast<uint16_t>((w & ~SK_ALIGN) | 4);
    default: return static_cast<uint16_t>(w | SK_ALIGN);  // 0 and 12 both become 12
  }
}

uint16_t ssFormatFromV21(uint16_t f) {
  int r = f & 3;
  int a = ((f >> 12) & 0xF) << 2;
  // Old bits | new word | takes the decimals (a)
  static const struct {
    uint16_t has;
    uint16_t word;
    bool decimals;
  } table[] = {
      {0x0010, 0x0340, false},
      {0x0020, 0x0300, false},
      {0x0040, 0x02C0, false},
      {0x0080, 0x0280, false},
      {0x0A00, 0x64C0, true},
      {0x0800, 0x60C0, true},
      {0x0600, 0x0500, true},
      {0x0400, 0x0100, true},
      {0x0100, 0x0080, true},
      {0x0200, 0x0440, true},
  };
  for (const auto& t : table)
    if ((f & t.has) == t.has) return static_cast<uint16_t>((t.word + r) | (t.decimals ? a : 0));
  return static_cast<uint16_t>((0x0040 + r) | a);
}

int ssLoadContents(int mode, int openResult) {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  int ok = 0;
  switch (s->fileKind) {
    case 0:
      ok = !((s->file.flags & FILE_OPEN) && s->file.mode == FM_READ_SHARED);
      break;
    case 2:
      ok = loadV21(s);
      break;
    default:
      s->changed = 0;
      ok = loadCurrent(s);
      break;
  }
  s->fileKind = 0;
  if (!ok) {
    if (ld.error == FORMAT_ERROR) ssCoreCalls.error(WS_MSG_DAMAGED);
    sheetFree(s);
    mainCurrent();
    return 0;
  }
  fileCloseKept(&s->file, !(mode & LM_COMBINE) && s->readOnly ? WS_MSG_READ_ONLY_LOADED : 0);
  if (!(mode & LM_KEEP)) {
    SheetRec* previous = ssFirstWindow.sheet;
    if ((openResult == SO_OPENED_DROP || openResult == SO_CREATED_DROP) && previous && previous != s) {
      ssFirstWindow.sheet = nullptr;
      sheetFree(previous);
    }
    ssWindowAttach(&ssFirstWindow, s, 0);
    ssPaintWindow(&ssFirstWindow);
  }
  recalcPending(s, mode);
  paperMatchFirst(s);
  mainCurrent();
  return 1;
}

int ssLoadRun(const char* name, int mode) {
  int curRow = ssCurRow, curCol = ssCurCol;
  SheetRec* target = ssFirstWindow.sheet;
  if ((mode & 0x0D) == 0x0D && target && target->protectOn && ssCoreCalls.ask(WS_MSG_PROTECTED, nullptr) != 1)
    return 0;
  if (mode == 1) ssLastGotoRow = ssLastGotoCol = -1;
  int opened = ssSheetOpen(name, mode & LM_OPEN_FLAGS, nullptr);
  if (!opened) {
    mainCurrent();
    return 0;
  }
  SheetRec* loaded = ssCurSheet;
  int ok = 1;
  if (opened != SO_SWITCHED) ok = ssLoadContents(mode, opened);
  // A worksheet already open (result 3, asked for with bit 3) is combined
  // without being read again.
  if (ok && (opened == SO_SWITCHED || (mode & LM_COMBINE))) ok = combine(loaded, mode, opened, curRow, curCol);
  SheetRec* s = ssCurSheet;
  if (fileCloseDocsPref() && s && (s->file.flags & FILE_OPEN)) fileClose(&s->file);
  ssStatusValid = 0;
  return ok;
}

int ssLoadCommand() {
  const char* text = prmText();
  char name[SS_NAME_MAX + 1];
  if (!strCopyBounded(name, sizeof name, text ? text : "")) {
    ssCoreCalls.error(WS_MSG_BAD_NAME);
    return 0;
  }
  int mode = cmdCursor ? *cmdCursor++ : 0;
  return ssLoadRun(name, mode);
}

int ssLoadStartup() {
  char name[SS_NAME_MAX + 1];
  strCopyN(name, cmdLineBuffer, sizeof name - 1);
  cmdLineBuffer[0] = 0;
  strSqueeze(name);
  if (!name[0]) return 0;
  return ssLoadRun(name, 1);
}
