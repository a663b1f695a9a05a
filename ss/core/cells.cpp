// The cell store: fetching, making room in a row, storing and removing cells,
// trimming rows and blocks, the range walk, the evaluator's cell access and the
// column widths. Positions off the worksheet (rows 1..9999, columns 1..999)
// hold nothing and get no room, so damaged formula code can never index past
// the block table. A store that fails leaves the old cell as it was.
#include <cstring>

#include "core/mem.h"
#include "core/str.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"

// Keeps a worksheet's cells as blocks of row records, each holding pointers for one unbroken span
// of columns, and reads, stores, removes and walks them. Results are handed over in globals:
// ssCellFetch fills the ssFetch group, ssCellSlot the ssSlot group and ssRangeWalk the ssWalk
// group that its callbacks, ssBlankCell among them, work on. ssCellStore builds the new record,
// has ssCellSlot make room and then swaps the record in. Another call overwrites these globals, so
// callers must take what they need at once.
CellRec* ssFetchCell;
uint16_t ssFetchKind;
// Points into the row record, so it is stale once ssCellSlot has replaced that record or shifted
// its cells.
CellRec** ssFetchSlot;
RowRec* ssFetchRow;
int16_t ssFetchFirst, ssFetchLast;
// Counts the calls of both ssCellFetch and ssCalcFetch; being 16 bits wide, it wraps to 0 after
// 65535.
uint16_t ssFetchCount;
// The ssSlot group is written when ssCellSlot succeeds; after a failure it still describes an
// earlier call.
RowBlock* ssSlotBlock;
RowRec** ssSlotRowRef;
RowRec* ssSlotRow;
int16_t ssSlotFirst, ssSlotLast;
CellRec** ssSlotCellRef;
CellRec* ssSlotCell;

// ssWalkCellFn must be set before a walk, as it is called without a test. The other three may be
// null and are cleared when the walk ends.
SsWalkFn ssWalkCellFn, ssWalkRowStartFn, ssWalkRowEndFn, ssWalkBlockEndFn;
// A callback sets this nonzero to break the walk off, and ssRangeWalk then returns 0.
int16_t ssWalkStop;
int16_t ssWalkBlockNo;
RowBlock* ssWalkBlock;
// A callback that sets this to null ends the walk after the current row, with the walk still
// counting as complete.
RowRec** ssWalkRowRef;
RowRec* ssWalkRow;
int16_t ssWalkRowNo, ssWalkColNo;
CellRec** ssWalkCellRef;
CellRec* ssWalkCell;
uint16_t ssWalkKind;
int16_t ssWalkRowFirst, ssWalkRowLast;

namespace {

bool ssOnSheet(int row, int col) { return row >= 1 && row <= SS_ROWS && col >= 1 && col <= SS_COLS; }

// A row record with room for n slots, all empty.
RowRec* ssRowAlloc(int n) {
  size_t room = static_cast<size_t>(ssRowRoom(n));
  // Zeroed memory makes the slots empty and the height 0. ssCellSlot relies on this when it widens
  // a span to the right within the same record.
  return static_cast<RowRec*>(memAllocZero(sizeof(RowRec) + room * sizeof(CellRec*)));
}

// Slots the span of a record was given.
int ssRowRoomOf(const RowRec* r) { return ssRowRoom(r->last - r->first + 1); }

// Clears what a cell's removal means for its worksheet's recalculation.
void ssForgetFormula(SheetRec* s, CellRec* c) {
  SsFormulaCell* f = ssFormula(c);
  // A text result belongs to the formula cell. It has to go here because ssBlankCell afterwards
  // frees the bare record.
  if ((f->attr & SA_RESULT) == 2) memFree(&f->result.str);
  --s->formulaCount;
  s->orderStale = 1;
}

}  // namespace

// Mirrors the sizes that ssCellMake allocates: a label "abc" takes the record's size plus 3
// characters plus 2 closing bytes. Both functions must change together.
size_t ssCellSize(const CellRec* c) {
  switch (c->kind & SK_CONTENT) {
    case SK_LABEL:
      return sizeof(SsLabelCell) + std::strlen(reinterpret_cast<const SsLabelCell*>(c)->text) + 2;
    case SK_FORMULA: {
      int16_t n = reinterpret_cast<const SsFormulaCell*>(c)->tokenLength;
      return sizeof(SsFormulaCell) + static_cast<size_t>(n < 0 ? 0 : n) + 2;
    }
    default:
      return sizeof(SsNumberCell);
  }
}

// Frees the record and the text result it owns; null is accepted. The slot and the worksheet's
// counts are left to the caller.
void ssCellFree(CellRec* cell) {
  if (!cell) return;
  if ((cell->kind & SK_CONTENT) == SK_FORMULA) {
    SsFormulaCell* f = ssFormula(cell);
    if ((f->attr & SA_RESULT) == 2) memFree(&f->result.str);
  }
  memFree(&cell);
}

int ssCellFetch(SheetRec* sheet, int row, int col) {
  // Cleared first, so that on every early return the globals say nothing was found. The return
  // value is 1 in each case; callers test ssFetchCell.
  ssFetchCell = nullptr;
  ssFetchKind = 0;
  ssFetchSlot = nullptr;
  ssFetchRow = nullptr;
  ssFetchFirst = ssFetchLast = 0;
  ++ssFetchCount;
  if (!sheet || !ssOnSheet(row, col)) return 1;
  RowBlock* b = sheet->blocks[row / SS_BLOCK_ROWS];
  if (!b) return 1;
  RowRec* r = (*b)[row % SS_BLOCK_ROWS];
  if (!r) return 1;
  ssFetchRow = r;
  ssFetchFirst = r->first;
  ssFetchLast = r->last;
  // The row stays in ssFetchRow although the column lies outside its span. A row without cells has
  // the span 1..0, which no column fits.
  if (col < r->first || col > r->last) return 1;
  ssFetchSlot = &r->cells[col - r->first];
  ssFetchCell = *ssFetchSlot;
  if (ssFetchCell) ssFetchKind = ssFetchCell->kind;
  return 1;
}

int ssCellSlot(SheetRec* sheet, int row, int col1, int col2) {
  // Columns 1 and 0 ask for a row record with no cells, just to hold a height.
  bool heightOnly = col1 == 1 && col2 == 0;
  if (row < 1 || row > SS_ROWS || (!heightOnly && (col1 < 1 || col2 > SS_COLS || col1 > col2))) return 0;
  int bn = row / SS_BLOCK_ROWS;
  RowBlock*& b = sheet->blocks[bn];
  if (!b) {
    b = static_cast<RowBlock*>(memAllocZero(sizeof(RowBlock)));
    if (!b) return 0;
    // The range walk goes no further than lastBlock, so a new block beyond it must raise it.
    if (sheet->lastBlock < bn) sheet->lastBlock = static_cast<int16_t>(bn);
  }
  RowRec** ref = &(*b)[row % SS_BLOCK_ROWS];
  RowRec* r = *ref;
  if (!r) {
    r = ssRowAlloc(col2 - col1 + 1);
    if (!r) return 0;
    r->first = static_cast<int16_t>(col1);
    r->last = static_cast<int16_t>(col2);
    *ref = r;
  } else if (!heightOnly && !(r->first <= col1 && r->last >= col2)) {
    bool empty = r->first == 1 && r->last == 0;
    // The span grows to cover both old and new columns: 3..5 with a request for 8 becomes 3..8. An
    // empty row's 1..0 is not joined, as that would drag in every column from 1.
    int first = empty ? col1 : (r->first < col1 ? r->first : col1);
    int last = empty ? col2 : (r->last > col2 ? r->last : col2);
    int oldRoom = ssRowRoomOf(r);
    int oldFirst = r->first, oldCount = empty ? 0 : r->last - r->first + 1;
    if (ssRowRoom(last - first + 1) > oldRoom) {
      RowRec* n = ssRowAlloc(last - first + 1);
      // Nothing has been changed in the row yet, so it survives a lack of memory.
      if (!n) return 0;
      // Cells keep their columns: when 5..7 grows to start at 3, column 5 moves to index 2.
      if (oldCount) std::memcpy(&n->cells[oldFirst - first], r->cells, static_cast<size_t>(oldCount) * sizeof(CellRec*));
      n->first = static_cast<int16_t>(first);
      n->last = static_cast<int16_t>(last);
      n->height = r->height;
      memFree(&r);
      r = *ref = n;
    } else {
      int shift = empty ? 0 : oldFirst - first;
      if (shift > 0) {
        // The record has room enough, so the cells move right in place; source and target may
        // overlap. The slots opened in front must then be cleared, or they would repeat cell
        // pointers.
        std::memmove(&r->cells[shift], r->cells, static_cast<size_t>(oldCount) * sizeof(CellRec*));
        std::memset(r->cells, 0, static_cast<size_t>(shift) * sizeof(CellRec*));
      }
      if (empty) std::memset(r->cells, 0, static_cast<size_t>(oldRoom) * sizeof(CellRec*));
      r->first = static_cast<int16_t>(first);
      r->last = static_cast<int16_t>(last);
    }
  }
  ssSlotBlock = b;
  ssSlotRowRef = ref;
  ssSlotRow = r;
  ssSlotFirst = r->first;
  ssSlotLast = r->last;
  // A height-only request has no cell, so its slot pointer is null and must not be followed.
  if (heightOnly || col1 < r->first || col1 > r->last) {
    ssSlotCellRef = nullptr;
    ssSlotCell = nullptr;
  } else {
    ssSlotCellRef = &r->cells[col1 - r->first];
    ssSlotCell = *ssSlotCellRef;
  }
  return 1;
}

// The caller supplies the full record size, as ssCellSize computes it. The copy is byte for byte,
// so for a text result the pointer is copied, not the text.
int ssCellDup(const CellRec* source, CellRec** target, size_t size) {
  *target = static_cast<CellRec*>(memAlloc(size));
  if (!*target) return 0;
  std::memcpy(*target, source, size);
  return 1;
}

namespace {

// The record of a new label, number or formula, made before anything changes.
CellRec* ssCellMake(uint16_t content, double value, const char* text, uint16_t attr, const uint8_t* code,
                    int codeLength) {
  if (content == SK_LABEL) {
    // Longer text is cut at SS_LABEL_MAX; null gives an empty label. The label's memory is not
    // zeroed, so ssCellStore must set both mark and kind before linking it.
    size_t n = text ? strnlen(text, SS_LABEL_MAX) : 0;
    SsLabelCell* l = static_cast<SsLabelCell*>(memAlloc(sizeof(SsLabelCell) + n + 2));
    if (!l) return nullptr;
    std::memcpy(l->text, text ? text : "", n);
    l->text[n] = 0;
    l->text[n + 1] = 0;
    return reinterpret_cast<CellRec*>(l);
  }
  if (content == SK_NUMBER) {
    SsNumberCell* c = static_cast<SsNumberCell*>(memAllocZero(sizeof(SsNumberCell)));
    if (!c) return nullptr;
    c->attr = attr;
    c->value = value;
    return reinterpret_cast<CellRec*>(c);
  }
  SsFormulaCell* f =
      static_cast<SsFormulaCell*>(memAllocZero(sizeof(SsFormulaCell) + static_cast<size_t>(codeLength) + 2));
  if (!f) return nullptr;
  // The result type is set to 1, a number, so value can be read as the formula's result until it
  // is calculated.
  f->attr = static_cast<uint16_t>((attr & ~SA_RESULT) | 1);
  f->result.num = value;
  f->tokenLength = static_cast<int16_t>(codeLength);
  std::memcpy(f->tokens, code, static_cast<size_t>(codeLength));
  return reinterpret_cast<CellRec*>(f);
}

}  // namespace

int ssFormulaCompile(const char* text, int keepMarks) {
  // Both parser settings are global, so they are saved and put back after the compile. The code is
  // left in calcCodeBuf and its length returned.
  int savedLayout = parseLayout;
  int16_t savedMarks = ssKeepMarks;
  parseLayout = 1;
  ssKeepMarks = static_cast<int16_t>(keepMarks);
  int len = parseExprCompile(text ? text : "");
  ssKeepMarks = savedMarks;
  parseLayout = savedLayout;
  if (len > 0 && parseResult != 1) {
    len = 0;
    calcLastError = CE_NOFUNC;  // text after the expression
  }
  // On a return of 0 an error code is guaranteed to be set, even if the parser gave none.
  if (len <= 0 && !calcLastError) calcLastError = CE_NOFUNC;
  return len > 0 ? len : 0;
}

int ssCellStore(SheetRec* sheet, int row, int col, double value, const char* text, uint16_t kind, uint16_t attr,
                int tokenLength) {
  kind &= static_cast<uint16_t>(~SK_MARK);
  attr &= static_cast<uint16_t>(~SA_FORMAT_ONLY);
  // Exactly one content bit is kept, with labels before numbers before formulas; none at all means
  // the cell is to be removed.
  uint16_t content = (kind & SK_LABEL) ? SK_LABEL : (kind & SK_NUMBER) ? SK_NUMBER : (kind & SK_FORMULA) ? SK_FORMULA : 0;
  kind = static_cast<uint16_t>((kind & ~SK_CONTENT) | content);
  if (!ssOnSheet(row, col)) return 0;

  // Everything that can fail comes first: the compile, the new record, the room.
  const uint8_t* code = reinterpret_cast<const uint8_t*>(text);
  int codeLength = tokenLength;
  // A positive tokenLength says that text already holds compiled code; otherwise it is formula
  // source and is compiled here.
  if (content == SK_FORMULA && tokenLength <= 0) {
    codeLength = ssFormulaCompile(text, sheet->formulasSealed ? 0 : 1);
    if (!codeLength) {
      ssCoreCalls.evalError();
      return 0;
    }
    code = calcCodeBuf;
  }
  ssCellFetch(sheet, row, col);
  CellRec* old = ssFetchCell;
  // A number over a number reuses the record, so no cell record is allocated and its mark stays in
  // place.
  bool inPlace = old && (old->kind & SK_CONTENT) == SK_NUMBER && content == SK_NUMBER;
  CellRec* fresh = nullptr;
  if (content && !inPlace) {
    fresh = ssCellMake(content, value, text, attr, code, codeLength);
    if (!fresh) return 0;
  }
  // Making room may replace the row record, so the slot is taken from ssSlotCellRef afterwards and
  // not from the fetch above.
  if (!ssCellSlot(sheet, row, col, col)) {
    memFree(&fresh);
    return 0;
  }

  ssStatusValid &= static_cast<uint16_t>(~0x10);
  sheet->changed = 1;
  ssCellsChanged = 1;
  uint16_t m = 0;
  CellRec** slot = ssSlotCellRef;
  CellRec* c = *slot;
  if (!c) {
    // A cell where none was before can change what formulas see, so the calculation order is
    // marked stale. A calculation phase already under way goes back to 1, while phase 0 stays 0.
    sheet->orderStale = 1;
    if (sheet->calcPhase) sheet->calcPhase = 1;
  } else {
    // The hidden bit outlives the store, whatever kind the caller passed.
    if (c->kind & SK_HIDDEN) kind |= SK_HIDDEN;
    switch (c->kind & SK_CONTENT) {
      case SK_FORMULA:
        ssForgetFormula(sheet, c);
        if (sheet->calcPhase) sheet->calcPhase = 1;
        break;
      case SK_NUMBER:
        m = ssNumber(c)->mark;
        break;
      default:
        m = ssLabel(c)->mark;
        break;
    }
    if ((c->kind & SK_CONTENT) != SK_FORMULA && m != SS_MARK_NONE) {
      sheet->recalcNeeded = 1;
      // restartMark keeps the lowest mark touched: with 9 noted and a cell marked 4 it becomes 4.
      if (m < sheet->restartMark) sheet->restartMark = m;
      if (sheet->calcPhase) sheet->calcPhase = 1;
    }
    if (inPlace) {
      SsNumberCell* n = ssNumber(c);
      n->kind = kind;
      n->attr = attr;
      n->value = value;
      return 1;
    }
    --sheet->cellCount;
    ssCellFree(c);
    *slot = nullptr;
  }
  if (m != SS_MARK_NONE || sheet->orderStale) sheet->recalcNeeded = 1;
  // Reached with no new record when the store was a removal; the slot is already empty and the
  // count lowered.
  if (!fresh) return 1;
  switch (content) {
    case SK_LABEL:
      // The new record takes over the replaced cell's mark, so its place in the calculation order
      // is not lost.
      ssLabel(fresh)->mark = m;
      break;
    case SK_NUMBER:
      ssNumber(fresh)->mark = m;
      break;
    default:
      sheet->orderStale = 1;
      sheet->recalcNeeded = 1;
      ++sheet->formulaCount;
      if (sheet->calcPhase) sheet->calcPhase = 1;
      break;
  }
  fresh->kind = kind;
  *slot = fresh;
  ++sheet->cellCount;
  return 1;
}

void ssBlankCell() {
  SheetRec* s = ssRangeSheet;
  // Works on the cell ssRangeWalk is visiting. The row's span is left alone so that the walk can
  // go on; trimming is the work of ssRowShrink.
  CellRec* c = ssWalkCellRef ? *ssWalkCellRef : nullptr;
  if (!s || !c) return;
  switch (c->kind & SK_CONTENT) {
    case SK_FORMULA:
      ssForgetFormula(s, c);
      break;
    case SK_NUMBER:
      // A marked cell takes part in the calculation order, which is therefore stale once the cell
      // is gone.
      if (ssNumber(c)->mark != SS_MARK_NONE) s->orderStale = 1;
      break;
    case SK_LABEL:
      if (ssLabel(c)->mark != SS_MARK_NONE) s->orderStale = 1;
      break;
  }
  --s->cellCount;
  memFree(&c);
  *ssWalkCellRef = nullptr;
  ssWalkCell = nullptr;
}

void ssRowShrink(RowBlock* block, int row) {
  RowRec** ref = &(*block)[row % SS_BLOCK_ROWS];
  RowRec* r = *ref;
  if (!r) return;
  if (r->first > r->last) {  // no cells: only a height, or nothing at all
    // A row without cells lives on only for its height.
    if (!r->height) memFree(ref);
    return;
  }
  int n = r->last - r->first + 1;
  if (r->cells[0] && r->cells[n - 1]) return;
  // For a row starting at column 4 with slots empty, empty, filled, empty, filled, empty, lo ends
  // at 2 and hi at 4, so the new span is 6..8.
  int lo = 0, hi = n - 1;
  while (lo < hi && !r->cells[lo]) ++lo;
  while (hi > lo && !r->cells[hi]) --hi;
  // The two ends met on an empty slot, so the row holds no cell at all; 1..0 marks it empty while
  // its height is kept.
  if (!r->cells[lo]) {
    if (!r->height) {
      memFree(ref);
    } else {
      r->first = 1;
      r->last = 0;
    }
    return;
  }
  RowRec* t = ssRowAlloc(hi - lo + 1);
  if (!t) return;  // the row keeps its old record
  t->first = static_cast<int16_t>(r->first + lo);
  t->last = static_cast<int16_t>(r->first + hi);
  t->height = r->height;
  std::memcpy(t->cells, &r->cells[lo], static_cast<size_t>(hi - lo + 1) * sizeof(CellRec*));
  memFree(&r);
  *ref = t;
}

// Frees blocks that hold no row record and lowers lastBlock to the highest one in use, or 0. A row
// record without cells still keeps its block, so rows should be trimmed first.
void ssBlocksCompact(SheetRec* sheet) {
  int top = 0;
  for (int b = 0; b <= sheet->lastBlock && b < SS_BLOCKS; ++b) {
    RowBlock* block = sheet->blocks[b];
    if (!block) continue;
    bool used = false;
    for (RowRec* r : *block)
      if (r) {
        used = true;
        break;
      }
    if (used)
      top = b;
    else
      memFree(&sheet->blocks[b]);
  }
  sheet->lastBlock = static_cast<int16_t>(top);
}

int ssCalcFetch(void* sheetPtr, int row, int col) {
  SheetRec* sheet = static_cast<SheetRec*>(sheetPtr);
  ++ssFetchCount;
  // The value replaces whatever the top cell holds, so callers push a cell first if they need the
  // old one. It starts as a blank of 0, which is what a return of 0 leaves.
  calcCellRelease();
  calcTop->type = CV_BLANK;
  calcTop->v.num = 0;
  if (!sheet || !ssOnSheet(row, col)) return 0;
  RowBlock* b = sheet->blocks[row / SS_BLOCK_ROWS];
  if (!b) return 0;
  RowRec* r = (*b)[row % SS_BLOCK_ROWS];
  ssFetchRow = r;
  if (!r || col < r->first || col > r->last) return 0;
  CellRec* c = r->cells[col - r->first];
  // Set only when the search gets this far; after an earlier return it may still show another
  // cell. ssCellFetch is the one to use for testing whether a cell exists.
  ssFetchCell = c;
  if (!c) return 0;
  calcTop->type = CV_NUMBER;
  switch (c->kind & SK_CONTENT) {
    case SK_FORMULA: {
      SsFormulaCell* f = ssFormula(c);
      // A suspended formula reads as the number 0, since the type is already set and its result is
      // not looked at.
      if (c->kind & SK_SUSPENDED) break;
      switch (f->attr & SA_RESULT) {
        case 1:
          calcTop->v.num = f->result.num;
          break;
        case 2:
          if (!calcSetString(f->result.str ? f->result.str : "")) calcSetError(CE_MEMORY);
          break;
        case 0:
          calcTop->type = CV_NA;
          break;
        default:
          calcSetError(7);
          break;
      }
      break;
    }
    case SK_LABEL:
      if (!calcSetString(ssLabel(c)->text)) calcSetError(CE_MEMORY);
      break;
    default: {
      SsNumberCell* n = ssNumber(c);
      if (n->attr & SA_FORMAT_ONLY) {
        calcTop->type = CV_BLANK;
        return 0;
      }
      calcTop->v.num = n->value;
      break;
    }
  }
  return 1;
}

int ssColWidthsSet(const int16_t* widths, int count) {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  // widths is indexed by column, so it needs count + 1 entries including the unused-looking entry
  // 0, which is copied too.
  if (count > SS_COLS) count = SS_COLS;
  while (count >= 1 && widths[count] == s->defaultWidth) --count;
  // Columns at the end with the default width are not stored: with default 9 and widths 12, 9, 9,
  // 9, count drops to 1 and two entries are kept. If every column is default, the table goes.
  if (count <= 0) {
    memFree(&s->widths);
    s->widthCount = 0;
    return 1;
  }
  int16_t* t = static_cast<int16_t*>(memAlloc(static_cast<size_t>(count + 1) * sizeof(int16_t)));
  if (!t) {
    // Without memory for a new table, the old one takes as many widths as it can hold, and 0 is
    // returned.
    int keep = s->widthCount < count + 1 ? s->widthCount : count + 1;
    if (s->widths && keep > 0) std::memcpy(s->widths, widths, static_cast<size_t>(keep) * sizeof(int16_t));
    return 0;
  }
  std::memcpy(t, widths, static_cast<size_t>(count + 1) * sizeof(int16_t));
  memFree(&s->widths);
  s->widths = t;
  s->widthCount = static_cast<int16_t>(count + 1);
  return 1;
}

int ssColChars(const SheetRec* sheet, int col) {
  int w = (sheet->widths && col >= 0 && col < sheet->widthCount) ? sheet->widths[col] : sheet->defaultWidth;
  // With widthUnit set, sevenths are rounded up to whole characters: 63 gives 9 and 64 gives 10.
  if (sheet->widthUnit) w = (w + 6) / 7;
  return w < 0 ? 0 : w;
}

// ---- The range walk ----------------------------------------------------------------

int ssRangeWalk(int mode) {
  SheetRec* s = ssRangeSheet;
  ssWalkStop = 0;
  bool ended = false;
  if (s) {
    int row2 = ssRangeRow2 > SS_ROWS ? SS_ROWS : ssRangeRow2;
    int lastBlock = row2 / SS_BLOCK_ROWS;
    // Rows past the last block in use hold nothing, so a range over the whole worksheet stays
    // cheap.
    if (s->lastBlock < lastBlock) lastBlock = s->lastBlock;
    int row = ssRangeRow1 < 1 ? 1 : ssRangeRow1;
    // An interrupted recalculation goes on at the saved row. The value is cleared at once so that
    // the next walk starts at the top of its range.
    if (ssCommandCode == SS_CMD_RECALC && s->resumeRow) {
      row = s->resumeRow;
      s->resumeRow = 0;
    }
    for (int bn = row / SS_BLOCK_ROWS; bn <= lastBlock && !ssWalkStop && !ended; ++bn) {
      RowBlock* b = s->blocks[bn];
      int blockEnd = bn * SS_BLOCK_ROWS + SS_BLOCK_ROWS - 1;
      if (!b) {
        row = blockEnd + 1;
        continue;
      }
      ssWalkBlockNo = static_cast<int16_t>(bn);
      ssWalkBlock = b;
      for (; row <= row2 && row <= blockEnd && !ssWalkStop; ++row) {
        RowRec** ref = &(*b)[row % SS_BLOCK_ROWS];
        RowRec* r = *ref;
        if (!r) continue;
        ssWalkRowRef = ref;
        ssWalkRow = r;
        ssWalkRowNo = static_cast<int16_t>(row);
        ssWalkRowFirst = r->first;
        ssWalkRowLast = r->last;
        int c1 = r->first > ssRangeCol1 ? r->first : ssRangeCol1;
        if (ssCommandCode == SS_CMD_RECALC && s->resumeCol) {
          // The saved column applies to the first existing row reached, and just once; later rows
          // start at the range's own column.
          c1 = s->resumeCol;
          s->resumeCol = 0;
        }
        int c2 = r->last < ssRangeCol2 ? r->last : ssRangeCol2;
        // Mode 0 calls back once for each existing row, even one without cells, with column 0.
        // Other modes call back for each filled cell in the range.
        if (mode == 0) {
          ssWalkColNo = 0;
          ssWalkCellFn();
        } else {
          if (c1 > c2) continue;
          if (ssWalkRowStartFn) ssWalkRowStartFn();
          for (int col = c1; col <= c2 && !ssWalkStop; ++col) {
            // The record may only be replaced, never moved in span, by a callback.
            RowRec* cur = *ref;
            // The record is read again for every column because a callback may have replaced or
            // freed it.
            if (!cur || col < cur->first || col > cur->last) break;
            CellRec** slot = &cur->cells[col - cur->first];
            if (!*slot) continue;
            ssWalkColNo = static_cast<int16_t>(col);
            ssWalkCellRef = slot;
            ssWalkCell = *slot;
            ssWalkKind = (*slot)->kind;
            ssWalkRow = cur;
            ssWalkCellFn();
          }
          // The row-end callback is skipped after a stop, and so is the block-end callback below.
          if (!ssWalkStop && ssWalkRowEndFn) ssWalkRowEndFn();
        }
        if (!ssWalkRowRef) {
          ended = true;
          ++row;
          break;
        }
      }
      if (!ssWalkStop && ssWalkBlockEndFn) ssWalkBlockEndFn();
      row = blockEnd + 1;
    }
  }
  // These callbacks serve one walk only, so they must be set again before the next. ssWalkCellFn
  // stays as it is.
  ssWalkRowStartFn = ssWalkRowEndFn = ssWalkBlockEndFn = nullptr;
  return ssWalkStop ? 0 : 1;
}
