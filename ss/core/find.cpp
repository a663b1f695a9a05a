// The find command (21) and the highlight command (19) with its search for
// circular references. Find walks the range from the cursor onward to the
// first cell that matches and remembers the search for the repeat key;
// highlight marks cells (kind bit 0x0001) by what their formulas read. The
// search bits 0x0002 and 0x8000 that highlight borrows are cleared again
// before it ends, so a recalculation finds every formula as it left it.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/chartab.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/functions/fn_text.h"
#include "lang/values/number.h"
#include "ss/core/commands.h"
#include "ss/core/corelocal.h"
#include "ss/core/display.h"
#include "ss/core/entry.h"
#include "ss/core/module.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "ss/core/window.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/loop/super.h"

int16_t ssFindKind = -1, ssFindRangeKind;
char ssFindRangeText[256];
char ssFindText[256];
int16_t ssCircRow, ssCircCol;

namespace {

enum : int {
  FIND_FORMAT_ONLY = 0, FIND_ERROR = 1, FIND_MARKED = 2, FIND_TEXT = 3, FIND_NUMBER = 4,
  ERROR_NOT_SHOWN = 7,  // the error code find never stops at
  TEXT_MAX = 255,
};

// ---- Find ------------------------------------------------------------------------

double findNumber;
int16_t findPrevKind;
char findPrevText[256];
int16_t foundRow, foundCol;
int found;
int16_t skipRow, skipCol;  // cells of this row up to this column are passed over
bool examineFirst;         // the exception: R1C1 itself is looked at

// Number equality of the number search: equal within 45 units in the last place.
bool sameNumber(double v, double t) {
  const double tiny = 1e-14;
  if (v == 0) return t >= -tiny && t <= tiny;
  if (t == 0) return v >= -tiny && v <= tiny;
  const double f = 1.00000000000001;
  return v * t > 0 && std::fabs(v) * f > std::fabs(t) && std::fabs(t) * f > std::fabs(v);
}

// Capital and small letters alike, through the loaded case table.
unsigned char upper(unsigned char c) { return chrUpperMap ? chrUpperMap[c] : static_cast<unsigned char>(std::toupper(c)); }
bool containsNoCase(const char* text, const char* part) {
  size_t n = std::strlen(part), m = std::strlen(text);
  if (n == 0) return true;
  for (size_t i = 0; i + n <= m; ++i) {
    size_t k = 0;
    while (k < n && upper(static_cast<unsigned char>(text[i + k])) == upper(static_cast<unsigned char>(part[k]))) ++k;
    if (k == n) return true;
  }
  return false;
}

bool matches(CellRec* c, int row, int col) {
  uint16_t kind = c->kind;
  switch (ssFindKind) {
    case FIND_FORMAT_ONLY: return (kind & SK_NUMBER) && (ssNumber(c)->attr & SA_FORMAT_ONLY);
    case FIND_ERROR: {
      if (!(kind & SK_FORMULA)) return false;
      SsFormulaCell* f = ssFormula(c);
      return (f->attr & SA_RESULT) == 3 && static_cast<int>(f->result.num) != ERROR_NOT_SHOWN;
    }
    case FIND_MARKED: return (kind & SK_MARK) != 0;
    case FIND_TEXT:
      ssCellText(ssRangeSheet, row, col);
      return ssDispForm == SS_DISP_TEXT && containsNoCase(ssDispText, ssFindText);
    case FIND_NUMBER:
      if (kind & SK_NUMBER) {
        SsNumberCell* n = ssNumber(c);
        return !(n->attr & SA_FORMAT_ONLY) && sameNumber(n->value, findNumber);
      }
      if (kind & SK_FORMULA) {
        SsFormulaCell* f = ssFormula(c);
        return (f->attr & SA_RESULT) == 1 && sameNumber(f->result.num, findNumber);
      }
      return false;
    default: return false;
  }
}

void findStep() {
  int row = ssWalkRowNo, col = ssWalkColNo;
  CellRec* c = ssWalkCell;
  if (!c) return;
  if (row == skipRow && col <= skipCol && !(examineFirst && row == 1 && col == 1)) return;
  if (!matches(c, row, col)) return;
  foundRow = static_cast<int16_t>(row);
  foundCol = static_cast<int16_t>(col);
  found = 1;
  ssWalkStop = 1;
}

// One search from the cursor over the range r1..r2, c1..c2: 1 found.
int searchOnce(int r1, int r2, int c1, int c2) {
  SheetRec* s = ssCurSheet;
  skipRow = ssCurRow;
  skipCol = ssCurCol;
  examineFirst = false;
  if (ssCurRow == 1 && ssCurCol == 1 && ssFindKind == findPrevKind) {
    if (ssFindKind == FIND_TEXT) examineFirst = std::strncmp(ssFindText, findPrevText, 10) != 0;
    else if (ssFindKind == FIND_NUMBER) examineFirst = mathParseNumber(findPrevText) != findNumber;
    else examineFirst = true;
  }
  ssRangeSheet = s;
  ssRangeRow1 = static_cast<int16_t>(r1 < ssCurRow ? ssCurRow : r1);
  ssRangeRow2 = static_cast<int16_t>(r2);
  ssRangeCol1 = static_cast<int16_t>(c1);
  ssRangeCol2 = static_cast<int16_t>(c2);
  found = 0;
  if (ssRangeRow1 <= ssRangeRow2) {
    ssWalkCellFn = findStep;
    ssRangeWalk(1);
  }
  ssWalkCellFn = nullptr;
  return found;
}

}  // namespace

void ssCellError(int code) {
  if (code == 0) {
    CellRec* c = ssFetchCell;
    if (c && (c->kind & SK_FORMULA) && (ssFormula(c)->attr & SA_RESULT) == 3)
      code = static_cast<int>(ssFormula(c)->result.num);
  }
  if (code == 0) return;
  const char* word = msgGetText(MSG_ERROR_WORD, nullptr);
  char head[64];
  strCopyN(head, word ? word : "", sizeof head - 1);
  const char* what = msgGetText(MSG_SHARED | (2000 + code), nullptr);
  char line[400];
  std::snprintf(line, sizeof line, "%s %d: %s", head, code, what ? what : "");
  msgPromptLine(line);
}

int ssFindCommand() {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  ssRecordGoto();
  int16_t prevKind = ssFindKind;
  char prevText[256];
  strCopyN(prevText, ssFindText, sizeof prevText - 1);
  int rangeKind = ssParamByte();
  char rangeText[256] = "";
  if (rangeKind != 3) {
    // The parameter is read twice: as the text kept for the repeat key and
    // as the range.
    const uint8_t* at = cmdCursor;
    const char* t = prmString();
    strCopyN(rangeText, t ? t : "", sizeof rangeText - 1);
    cmdCursor = at;
    if (!ssParamRange(rangeKind)) return 0;
    if (rangeKind == 1 || rangeKind == 2) {
      // A count is kept as the range it gave, so that the repeat line reads it.
      calcRefWords[0] = ssRangeRow1;
      calcRefWords[1] = ssRangeRow2;
      calcRefWords[2] = ssRangeCol1;
      calcRefWords[3] = ssRangeCol2;
      calcRangeText(rangeText);
    }
  }
  if (ssRangeSheet && ssRangeSheet != s) return ssFail(SS_MSG_OTHER_SHEET);
  int kind = ssParamByte();
  char text[256] = "";
  double number = 0;
  if (kind == FIND_TEXT) {
    const char* t = prmString();
    strCopyN(text, t ? t : "", TEXT_MAX);
  } else if (kind == FIND_NUMBER) {
    number = prmNumber();
    char g[MATH_G_SIZE];
    strCopyN(text, mathFormatG(number, g, 15), TEXT_MAX);
  } else if (kind < 0 || kind > FIND_NUMBER) {
    ssCoreCalls.badCommand();
    return 0;
  }
  findPrevKind = prevKind;
  strCopyN(findPrevText, prevText, sizeof findPrevText - 1);
  ssFindKind = static_cast<int16_t>(kind);
  ssFindRangeKind = static_cast<int16_t>(rangeKind);
  strCopyN(ssFindRangeText, rangeText, sizeof ssFindRangeText - 1);
  strCopyN(ssFindText, text, sizeof ssFindText - 1);
  findNumber = number;
  int r1 = ssRangeRow1, r2 = ssRangeRow2, c1 = ssRangeCol1, c2 = ssRangeCol2;
  int result = 0;
  for (;;) {
    if (!searchOnce(r1, r2, c1, c2)) {
      if (superUp.pfRunning()) msgGetText(SS_MSG_NOT_FOUND + kind, nullptr);
      else ssCoreCalls.error(SS_MSG_NOT_FOUND + kind);
      break;
    }
    result = 1;
    ssTargetRow = foundRow;
    ssTargetCol = foundCol;
    keyCurrent = KEY_NONE;
    ssCursorKey();
    if (kind != FIND_ERROR) break;
    ssCellFetch(s, foundRow, foundCol);
    ssCellError(0);
    msgInfo(SS_MSG_NEXT_ERROR);
    int key = keyGet();  // through the module's key source
    if (key != K_F9) break;
    // Searching again: the cell found now counts as the previous search's.
    findPrevKind = ssFindKind;
    strCopyN(findPrevText, ssFindText, sizeof findPrevText - 1);
  }
  return result;
}

// ---- Highlight ---------------------------------------------------------------------

namespace {

enum : uint16_t { MARK = SK_MARK, VISITED = 0x0002, ON_PATH = 0x8000 };

// The references of one formula, cell by cell: a cell reference gives one
// cell, a range and a resolved name every cell of their rectangle (unless
// whole is set: the rectangle is reported once, its first cell); an
// other-sheet or text reference is reported as kind 30 or 35. The walker's
// globals are set from the saved position on each step, so scans can nest.
struct RefScan {
  const uint8_t* code;
  size_t len;
  size_t pos;
  bool inRect;
  int r1, r2, c1, c2, r, c;
};

void scanStart(RefScan* s, const CellRec* cell) {
  const SsFormulaCell* f = ssFormula(const_cast<CellRec*>(cell));
  *s = RefScan{};
  s->code = f->tokens;
  s->len = static_cast<size_t>(f->tokenLength > 0 ? f->tokenLength : 0);
}

// 0 at the end; else the kind (25 a cell position in row/col; 30, 35 another
// worksheet or a text reference).
int scanNext(RefScan* s, SheetRec* sheet, int* row, int* col, bool whole) {
  for (;;) {
    if (s->inRect) {
      if (s->c > s->c2) {
        s->c = s->c1;
        ++s->r;
      }
      if (s->r > s->r2) {
        s->inRect = false;
        continue;
      }
      *row = s->r;
      *col = s->c++;
      return SS_OP_CELL;
    }
    ssTokenStart(s->code, s->len);
    ssTokCursor = s->code + s->pos;
    int k = ssTokenNext(1);
    const uint8_t* p = ssTokCursor;
    if (k == SS_TOK_END) {
      s->pos = s->len;
      return 0;
    }
    if (k >= SS_OP_CELL && k <= SS_OP_CELL_ABS) {
      s->pos = static_cast<size_t>(p + 3 - s->code);
      *row = ssRefRow1 & SS_REF_NUM;
      *col = ssRefCol1 & SS_REF_NUM;
      return SS_OP_CELL;
    }
    bool rect = false;
    if (k == SS_OP_RANGE) {
      s->pos = static_cast<size_t>(p + 8 - s->code);
      rect = true;
    } else if (k == SS_OP_NAME) {
      int index = p[0] | p[1] << 8;
      p += 2;
      if (p < s->code + s->len && *p == 0xFF) ++p;
      s->pos = static_cast<size_t>(p - s->code);
      rect = ssNameResolve(sheet, index) && (!ssRefSheet || ssRefSheet == sheet);
    } else if (k == SS_OP_SHEET || k == SS_OP_TEXTREF) {
      s->pos = static_cast<size_t>(p - s->code);
      return k;
    } else {
      s->pos = static_cast<size_t>(p - s->code);
      continue;
    }
    if (!rect) continue;
    s->r1 = ssRefRow1 & SS_REF_NUM;
    s->r2 = ssRefRow2 & SS_REF_NUM;
    s->c1 = ssRefCol1 & SS_REF_NUM;
    s->c2 = ssRefCol2 & SS_REF_NUM;
    if (whole) {
      *row = s->r1;
      *col = s->c1;
      return SS_OP_RANGE;
    }
    s->r = s->r1;
    s->c = s->c1;
    s->inRect = true;
  }
}

CellRec* cellAt(SheetRec* s, int row, int col) {
  ssCellFetch(s, row, col);
  return ssFetchCell;
}

// Flag step over every cell of a worksheet: cells whose kind has a bit of
// test (and, when attrTest is set, whose attribute word has one of its bits)
// get bits ANDed (rule 0) or ORed in.
struct FlagStep {
  uint16_t test, attrTest, bits;
  int orRule;
};
FlagStep flagStep;

void flagCell() {
  CellRec* c = ssWalkCell;
  if (!c || !(c->kind & flagStep.test)) return;
  if (flagStep.attrTest) {
    uint16_t attr = (c->kind & SK_LABEL) ? 0 : ssNumber(c)->attr;
    if (!(attr & flagStep.attrTest)) return;
  }
  c->kind = static_cast<uint16_t>(flagStep.orRule ? (c->kind | flagStep.bits) : (c->kind & flagStep.bits));
}

void runFlagStep(SheetRec* s, FlagStep step) {
  flagStep = step;
  ssRangeAll(s);
  ssWalkCellFn = flagCell;
  ssRangeWalk(1);
  ssWalkCellFn = nullptr;
}

const FlagStep CLEAR_ALL{0xFFFF, 0, 0x7FFC, 0};

// The reference step of one formula cell by a rule (2 to 7).
int refRule;
SheetRec* refSheet;

void referenceCell(CellRec* c, int row, int col) {
  if (!c || !(c->kind & SK_FORMULA)) return;
  RefScan scan;
  scanStart(&scan, c);
  int r, k;
  int q;
  while ((k = scanNext(&scan, refSheet, &r, &q, refRule == 4)) != 0) {
    if (refRule == 4) {
      if (k == SS_OP_SHEET || k == SS_OP_TEXTREF) {
        c->kind |= MARK;
        return;
      }
      continue;
    }
    if (k != SS_OP_CELL) continue;
    CellRec* x = cellAt(refSheet, r, q);
    switch (refRule) {
      case 2:
        if (x && (x->kind & (SK_NUMBER | SK_FORMULA)) && (ssNumber(x)->attr & SA_FORMAT_ONLY)) c->kind |= MARK;
        break;
      case 3:
        if (!x) c->kind |= MARK;
        break;
      case 5:
        if (x) x->kind = static_cast<uint16_t>(x->kind & ~MARK);
        break;
      case 6:
        if (r == ssCurRow && q == ssCurCol) c->kind |= MARK;
        break;
      case 7:
        if (x) x->kind |= MARK;
        break;
      default: break;
    }
  }
  (void)row;
  (void)col;
}

void referenceStep() { referenceCell(ssWalkCell, ssWalkRowNo, ssWalkColNo); }

void runReferenceStep(SheetRec* s, int rule) {
  refRule = rule;
  refSheet = s;
  ssRangeAll(s);
  ssWalkCellFn = referenceStep;
  ssRangeWalk(1);
  ssWalkCellFn = nullptr;
}

// ---- The circular search ----------------------------------------------------------

struct Frame {
  int row, col;
  RefScan scan;
  Frame* below;
};

Frame* framePush(Frame* top, int row, int col, const RefScan& scan) {
  Frame* f = static_cast<Frame*>(memAlloc(sizeof(Frame)));
  if (!f) return nullptr;
  f->row = row;
  f->col = col;
  f->scan = scan;
  f->below = top;
  return f;
}

void framesFree(Frame* top) {
  while (top) {
    Frame* b = top->below;
    memFree(&top);
    top = b;
  }
}

// Traces from the formula at (row, col) depth first; 0 when a frame could
// not be made (the out-of-memory message was shown).
int trace(SheetRec* s, int row, int col) {
  Frame* top = nullptr;
  int curRow = row, curCol = col;
  RefScan scan;
  CellRec* cur = cellAt(s, curRow, curCol);
  if (!cur) return 1;
  scanStart(&scan, cur);
  for (;;) {
    int r, q, k;
    bool descended = false;
    while ((k = scanNext(&scan, s, &r, &q, false)) != 0) {
      if (k != SS_OP_CELL) continue;
      CellRec* x = cellAt(s, r, q);
      if (!x || !(x->kind & SK_FORMULA) || (x->kind & VISITED)) continue;
      if (!(x->kind & (ON_PATH | MARK))) {
        cur = cellAt(s, curRow, curCol);
        cur->kind |= ON_PATH;
        Frame* f = framePush(top, curRow, curCol, scan);
        if (!f) {
          framesFree(top);
          return 0;
        }
        top = f;
        curRow = r;
        curCol = q;
        scanStart(&scan, x);
        descended = true;
        break;
      }
      // On the path or marked already: the path down to here is a circle.
      CellRec* c = cellAt(s, curRow, curCol);
      bool stop = (c->kind & MARK) != 0;
      if (!stop) c->kind |= MARK;
      for (Frame* f = top; f && !stop; f = f->below) {
        CellRec* fc = cellAt(s, f->row, f->col);
        if (fc->kind & MARK) break;
        fc->kind |= MARK;
      }
    }
    if (descended) continue;
    cur = cellAt(s, curRow, curCol);
    cur->kind = static_cast<uint16_t>((cur->kind & ~ON_PATH) | VISITED);
    if (!top) return 1;
    Frame* f = top;
    top = f->below;
    curRow = f->row;
    curCol = f->col;
    scan = f->scan;
    memFree(&f);
  }
}

// 1: a circle is marked; 0: none further (2027 shown) or the command ended.
int circularSearch(SheetRec* s) {
  bool passed = ssCircRow == 0;
  int row = s->chainHeadRow, col = s->chainHeadCol;
  for (int i = 0; i < s->formulaCount && row > 0; ++i) {
    CellRec* c = cellAt(s, row, col);
    if (!c || !(c->kind & SK_FORMULA)) break;
    if (row == ssCircRow && col == ssCircCol) passed = true;
    bool foundHere = false;
    RefScan scan;
    scanStart(&scan, c);
    int r, q, k;
    while ((k = scanNext(&scan, s, &r, &q, false)) != 0) {
      if (k != SS_OP_CELL) continue;
      CellRec* x = cellAt(s, r, q);
      if (!x || !(x->kind & SK_FORMULA) || (x->kind & VISITED)) continue;
      cellAt(s, row, col)->kind |= MARK;
      if (!trace(s, r, q)) return 0;
      foundHere = true;
    }
    c = cellAt(s, row, col);
    c->kind |= VISITED;
    SsFormulaCell* f = ssFormula(c);
    int nextRow = ssCellOpRow(f->nextLink), nextCol = ssCellOpCol(f->nextLink);
    if (foundHere) {
      if (passed) {
        ssCircRow = static_cast<int16_t>(nextRow);
        ssCircCol = static_cast<int16_t>(nextCol);
        if (!ssCircRow) ssCircCol = 0;
        return 1;
      }
      runFlagStep(s, FlagStep{MARK, 0, static_cast<uint16_t>(~MARK), 0});
    }
    row = nextRow;
    col = nextCol;
  }
  ssCircRow = ssCircCol = 0;
  ssCoreCalls.error(SS_MSG_NO_CIRC);
  return 0;
}

}  // namespace

int ssHighlightCommand() {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  // A recalculation under way uses the search bits: it is finished first.
  if (s->calcPhase || keyIdleHook == ssRecalcIdle) {
    ssRecalcIfNeeded();
    ssCommandCode = SS_CMD_HIGHLIGHT;
  }
  ssRecordGoto();
  int mode = ssParamByte();
  bool flagLast = true;  // the last walked pass is a flag step
  if (mode == 16) {
    if (s->calcOrder != 0) return ssFail(SS_MSG_NOT_NATURAL);
    if (s->orderStale) {
      ssRecalc(1);
      ssCommandCode = SS_CMD_HIGHLIGHT;
      ssCircRow = ssCircCol = 0;
      if (s->orderStale) return 0;
    }
  } else {
    ssCircRow = ssCircCol = 0;
  }
  runFlagStep(s, CLEAR_ALL);
  switch (mode) {
    case 1:
      runFlagStep(s, FlagStep{SK_FORMULA, 0, MARK, 1});
      runReferenceStep(s, 5);
      flagLast = false;
      break;
    case 2:
    case 3:
    case 4:
    case 6:
      runReferenceStep(s, mode);
      flagLast = false;
      break;
    case 7:
      refRule = 7;
      refSheet = s;
      referenceCell(cellAt(s, ssCurRow, ssCurCol), ssCurRow, ssCurCol);
      break;
    case 8: runFlagStep(s, FlagStep{SK_NUMBER, SA_FORMAT_ONLY, MARK, 1}); break;
    case 16:
      circularSearch(s);
      runFlagStep(s, FlagStep{VISITED | ON_PATH, 0, static_cast<uint16_t>(~(VISITED | ON_PATH)), 0});
      break;
    case 0x20:
    case 0x40:
    case 0x60:
      runFlagStep(s, FlagStep{static_cast<uint16_t>(mode), 0, MARK, 1});
      runReferenceStep(s, 5);
      flagLast = false;
      break;
    default: break;  // 5 and any other mode: the marks are gone
  }
  if (flagLast)
    for (SheetRec* o = ssSheetList; o; o = o->next)
      if (o != s) runFlagStep(o, CLEAR_ALL);
  ssRangeAll(s);
  ssCellsChanged = 0;
  ssMarksShown = 1;
  ssRepaintAll();
  return 1;
}

void ssFindReset() {
  ssFindKind = -1;
  ssFindRangeKind = 0;
  ssFindRangeText[0] = ssFindText[0] = 0;
  findPrevKind = -1;
  findPrevText[0] = 0;
  ssCircRow = ssCircCol = 0;
}
