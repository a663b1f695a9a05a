// Computing formula cells: one cell's evaluation and result store, and the
// computation of the current cell after an entry.
#include "ss/core/recalc.h"

#include <cstring>

#include "core/mem.h"
#include "lang/expr/eval.h"
#include "lang/values/value.h"
#include "ss/core/module.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "ss/core/window.h"
#include "core/msg.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

// Computes formulas in slices between keystrokes. ssRecalc calls recalcStep until a key waits or
// no worksheet has a calcPhase left; phase 1 decides whether there is work, 2 sets up a pass, 3
// follows the stored chain, 4 marks the cells, 5 evaluates them and builds a new chain, and 6 ends
// the pass or starts another. Phases 3 and 5 end a slice once ssFetchCount reaches ssWorkLimit and
// keep their place in the worksheet's resume fields, so the idle hook can go on later. A changed
// cell or a stale order must set calcPhase back to 1, or the work continues on old marks.
int ssRecalcShownAgo;
long ssRecalcEvalCount;

namespace {

// A result of kind 2 owns its text. This must run before setResult or a write to the result field,
// as afterwards the pointer is lost.
void freeText(SsFormulaCell* f) {
  if ((f->attr & SA_RESULT) == 2) memFree(&f->result.str);
}

// The kinds are 0 not available, 1 number, 2 text owned by the cell, and 3 error, with the error
// code stored as a number.
void setResult(SsFormulaCell* f, int kind) {
  f->attr = static_cast<uint16_t>((f->attr & ~SA_RESULT) | kind);
}

}  // namespace

// Evaluates the compiled formula, stores the value in the cell and lowers formulasLeft, from which
// scaledPos derives the position in the computing order. The old result must stay in place until
// the evaluation is over, since a formula may read its own cell.
void ssRecalcEval(SheetRec* sheet, CellRec* cell) {
  SsFormulaCell* f = ssFormula(cell);
  // An error the formula already had is not reported again: only errors that
  // are new since the last time it was computed count.
  bool hadError = (f->attr & SA_RESULT) == 3;
  double oldCode = hadError ? f->result.num : 0.0;
  size_t len = static_cast<size_t>(f->tokenLength > 0 ? f->tokenLength : 0);
  CalcValue* v = calcEvalCompiled(f->tokens, len);
  ++ssFetchCount;
  ++ssRecalcEvalCount;

  // The count of formulas left, every 250 evaluations and at a pass's start.
  if ((++ssRecalcShownAgo > 249 || sheet->formulasLeft == sheet->formulaCount) && ssRecalcShownAgo) {
    ssRecalcProgress = sheet->formulasLeft;
    if (ssRecalcRunning) ssStatusLine();
    ssRecalcShownAgo = 0;
  }
  --sheet->formulasLeft;

  switch (v->type) {
    case CV_NUMBER:
    case CV_BLANK:
      freeText(f);
      setResult(f, 1);
      f->result.num = v->type == CV_NUMBER ? v->v.num : 0.0;
      break;
    case CV_STRING:
    case CV_SHORTSTR: {
      freeText(f);
      // The length includes one closing byte: a length of 6 means five characters, and 0 means an
      // empty text. Longer texts are cut to SS_LABEL_MAX.
      size_t n = v->v.str.len ? v->v.str.len - 1u : 0;
      if (n > SS_LABEL_MAX) n = SS_LABEL_MAX;
      char* text = static_cast<char*>(memAlloc(n + 1));
      if (!text) {
        // The old text is already freed here, so the cell must get another result kind; it becomes
        // a memory error.
        if (!hadError || oldCode != static_cast<double>(CE_MEMORY)) ++sheet->reportCount;
        setResult(f, 3);
        f->result.num = CE_MEMORY;
        break;
      }
      // Copied because the value on the evaluator's stack is given up by calcPop below.
      if (n) std::memcpy(text, v->v.str.ptr, n);
      text[n] = 0;
      setResult(f, 2);
      f->result.str = text;
      break;
    }
    case CV_NA:
      freeText(f);
      setResult(f, 0);
      f->result.num = 0.0;
      break;
    // The cell keeps the result it had.
    case CV_VOID:
      break;
    default: {
      // An error keeps its own code; any other kind of value cannot be kept
      // in a cell and gets one fixed code.
      int16_t code = v->type == CV_ERROR ? v->v.err : static_cast<int16_t>(SS_RESULT_NOT_KEPT);
      // Code 7 is stored like other errors but not counted for the message. A formula that changes
      // from one error to a different one counts again.
      if (code != 7 && (!hadError || oldCode != code)) ++sheet->reportCount;
      freeText(f);
      setResult(f, 3);
      f->result.num = code;
      break;
    }
  }
  calcPop();
}

// Computes the current cell alone, outside the phases. The command code and calcSheet are borrowed
// for the evaluation and put back; a cell without a formula is left as it is.
void ssRecalcCell() {
  SheetRec* s = ssCurSheet;
  if (!s) return;
  int16_t savedCode = ssCommandCode;
  ssCommandCode = SS_CMD_RECALC;
  ssCellFetch(s, ssCurRow, ssCurCol);
  if (ssFetchCell && (ssFetchCell->kind & SK_CONTENT) == SK_FORMULA) {
    void* savedSheet = calcSheet;
    calcSheet = s;
    ssRecalcEval(s, ssFetchCell);
    calcSheet = savedSheet;
  }
  ssCommandCode = savedCode;
}

// ---- The worksheet recalculation ------------------------------------------------

int ssWorkLimit = 300;

namespace {

constexpr uint16_t SK_DEFERRED = SK_MARK;  // during recalculation: left for the deferred pass
// Natural order computes what a formula reads before the formula itself. By columns simply goes
// down one column after another; any other calcOrder goes row by row, also without chasing
// references.
constexpr int NATURAL = 0, BY_COLUMNS = 1;

// A cell position counted from 1, so row 0 is free to mean none.
struct Pos {
  int row, col;
};

SheetRec* calc;        // the worksheet being recalculated
bool runAll;           // the running call does not look at the keyboard
Pos chainTail;         // the formula last appended to the chain; row 0 none
long skipLeft;         // chain walk: formulas still to pass over without computing
// Set when a link leads to a cell that is no longer a formula; the walk then ends as failed.
bool chaseFailed;

// Peeks without taking the key, which is left for whoever reads the keyboard next.
bool keyWaiting() { return !runAll && keyPeek() != KEY_NONE; }

// Null for a position off the worksheet as well as for an empty one, so callers can pass links and
// references unchecked. A row stores just the cells from first to last.
CellRec* recalcCellAt(SheetRec* s, int row, int col) {
  if (row < 1 || row > SS_ROWS || col < 1 || col > SS_COLS) return nullptr;
  RowBlock* b = s->blocks[row / SS_BLOCK_ROWS];
  if (!b) return nullptr;
  RowRec* r = (*b)[row % SS_BLOCK_ROWS];
  if (!r || col < r->first || col > r->last) return nullptr;
  return r->cells[col - r->first];
}

SsFormulaCell* formulaAt(SheetRec* s, Pos p) {
  CellRec* c = recalcCellAt(s, p.row, p.col);
  return c && (c->kind & SK_CONTENT) == SK_FORMULA ? ssFormula(c) : nullptr;
}

// nextLink has two uses: during a chase it names the formula that waits for this one, and once the
// formula is computed it names the next one in the chain.
Pos linkOf(const SsFormulaCell* f) { return Pos{ssCellOpRow(f->nextLink), ssCellOpCol(f->nextLink)}; }
void setLink(SsFormulaCell* f, Pos p) { ssCellOpPut(f->nextLink, p.row, p.col); }

uint16_t scaledPos(const SheetRec* s) {
  // The number of formulas already computed in this pass, shifted to fit 16 bits. With a markShift
  // of 2, 1003 formulas done give position 250.
  long done = s->formulaCount - s->formulasLeft;
  if (done < 0) done = 0;
  return s->markShift >= 32 ? 0 : static_cast<uint16_t>(done >> s->markShift);
}

// The value of a cell as a number (the convergence cell).
double cellNumber(SheetRec* s, int row, int col) {
  // Empty cells, texts, errors and results that are not available count as 0.
  CellRec* c = recalcCellAt(s, row, col);
  if (!c) return 0.0;
  if ((c->kind & SK_CONTENT) == SK_NUMBER) return ssNumber(c)->value;
  if ((c->kind & SK_CONTENT) == SK_FORMULA && (ssFormula(c)->attr & SA_RESULT) == 1) return ssFormula(c)->result.num;
  return 0.0;
}

void appendToChain(SheetRec* s, SsFormulaCell* f, Pos at) {
  // Without a tail the formula becomes the head of a new chain. The tail is stored in the
  // worksheet too, because the next slice picks it up from there.
  SsFormulaCell* tail = chainTail.row ? formulaAt(s, chainTail) : nullptr;
  if (tail)
    setLink(tail, at);
  else {
    s->chainHeadRow = static_cast<int16_t>(at.row);
    s->chainHeadCol = static_cast<int16_t>(at.col);
  }
  // Overwrites the link to the waiting formula, so chase must have read that link before it calls
  // this.
  setLink(f, Pos{0, 0});
  chainTail = at;
  s->chainTailRow = static_cast<int16_t>(at.row);
  s->chainTailCol = static_cast<int16_t>(at.col);
}

// What one referenced cell means for the formula being chased.
enum class Seen { Next, Defer, Back, Descend };

Seen lookAt(SheetRec* s, CellRec* r, bool isSelf, bool stepped, bool natural) {
  ++ssFetchCount;
  uint16_t k = r->kind;
  // Nothing to wait for here. A number or label gets the position of the first formula that reads
  // it, and later readers leave that mark alone; it tells from where in the chain the formulas can
  // depend on this cell.
  if (!(k & SK_FORMULA) || !(k & SK_COMPUTE) || !natural) {
    if (k & SK_NUMBER) {
      if (ssNumber(r)->mark == SS_MARK_NONE) ssNumber(r)->mark = scaledPos(s);
    } else if (k & SK_LABEL) {
      if (ssLabel(r)->mark == SS_MARK_NONE) ssLabel(r)->mark = scaledPos(s);
    }
    return Seen::Next;
  }
  // A formula that reads a deferred one is deferred as well, so in the first pass the deferral
  // spreads to the formulas that depend on it.
  if ((k & SK_DEFERRED) && !s->deferredPass) return Seen::Defer;
  // A formula reached by stepping along the row is not chased further; the walk comes to it later.
  if (stepped) return Seen::Back;
  // Meeting a formula in progress, or the formula itself, closes a circle. The first pass defers
  // it; the deferred pass reads the value as it stands, which is what lets the chase end.
  if ((k & SK_SUSPENDED) || isSelf) {
    s->circularFound = 1;
    return s->deferredPass ? Seen::Next : Seen::Defer;
  }
  return Seen::Descend;
}

// Computes the formula at `start` in natural order: first, depth first, the
// formulas it reads that still wait to be computed. The formulas in progress
// keep where they stopped in their own result fields and link back to the one
// that waits for them, so the chase needs no stack of its own.
void chase(SheetRec* s, Pos start) {
  const bool natural = s->calcOrder == NATURAL;
  Pos f = start;
  Pos waiter{0, 0};
  // from and resumeAt are a saved place: the token to start at and the cell within its reference.
  // Both are zero for a formula scanned from its beginning.
  int from = 0;             // token offset where the scan of f starts
  Pos resumeAt{0, 0};       // the referenced cell the resumed scan starts from
  bool stepped = false;
  bool readWaiter = true;
  for (;;) {
    SsFormulaCell* fc = formulaAt(s, f);
    if (!fc) {
      chaseFailed = true;
      return;
    }
    // Read at once, since appendToChain will reuse the link. After a step along the row the old
    // waiter is kept, because the new formula's link may be left from an earlier chain.
    if (readWaiter) waiter = linkOf(fc);
    readWaiter = true;

    // Scan the references from `from`.
    Seen outcome = Seen::Next;
    Pos target{0, 0};
    int targetOffset = 0;
    size_t len = static_cast<size_t>(fc->tokenLength > 0 ? fc->tokenLength : 0);
    if (static_cast<size_t>(from) > len) from = static_cast<int>(len);
    ssTokenStart(fc->tokens + from, len - static_cast<size_t>(from));
    bool resuming = resumeAt.row != 0;
    for (int kind; outcome == Seen::Next && (kind = ssTokenNext(1)) != SS_TOK_END;) {
      // The cursor is already past the operator byte. Taking one off gives the offset of the
      // operator, so that a resumed scan reads the same reference again.
      int offset = static_cast<int>(ssTokCursor - fc->tokens) - 1;
      int r1 = 0, r2 = 0, c1 = 0, c2 = 0;
      bool follow = true;
      switch (kind) {
        case SS_OP_CELL: case SS_OP_CELL_COLABS: case SS_OP_CELL_ROWABS: case SS_OP_CELL_ABS:
          r1 = r2 = ssRefRow1;
          c1 = c2 = ssRefCol1;
          ssTokCursor += 3;
          break;
        case SS_OP_RANGE:
          r1 = ssRefRow1, r2 = ssRefRow2, c1 = ssRefCol1, c2 = ssRefCol2;
          ssTokCursor += 8;
          break;
        case SS_OP_NAME: {
          // The name's index is stored low byte first: bytes 0x2C and 0x01 give 300.
          int index = ssTokCursor[0] | ssTokCursor[1] << 8;
          ssTokCursor += 2;
          if (ssTokCursor < ssTokEnd && *ssTokCursor == 0xFF) ++ssTokCursor;
          // Resolving the name uses the same token reader, so its place in this formula is kept
          // and put back.
          const uint8_t* keep = ssTokCursor;
          const uint8_t* keepEnd = ssTokEnd;
          int keepOp = ssTokLastOp;
          if (ssNameResolve(s, index) && ssRefSheet == s) {
            r1 = ssRefRow1, r2 = ssRefRow2, c1 = ssRefCol1, c2 = ssRefCol2;
          } else {
            follow = false;
          }
          ssTokCursor = keep, ssTokEnd = keepEnd, ssTokLastOp = keepOp;
          break;
        }
        default:  // volatile, other-sheet and text references
          follow = false;
          break;
      }
      if (!follow) {
        // What cannot be followed cannot be ordered. Natural order leaves the formula for the
        // deferred pass; the other orders note the first such position in calcPos, from which the
        // next pass starts.
        if (natural) {
          if (!s->deferredPass) outcome = Seen::Defer;
        } else if (s->calcPos == 0xFFFF) {
          s->calcPos = scaledPos(s);
        }
        continue;
      }
      if (r1 < 1) r1 = 1;
      if (c1 < 1) c1 = 1;
      if (r2 > SS_ROWS) r2 = SS_ROWS;
      if (c2 > SS_COLS) c2 = SS_COLS;
      int row = r1;
      int colStart = c1;
      // Applies to the first reference of a resumed scan. The cell that was waited for is looked
      // at again: computed, it lets the scan go on; deferred, it defers this formula too.
      if (resuming) {
        row = resumeAt.row;
        colStart = resumeAt.col;
        resuming = false;
      }
      for (; row <= r2 && outcome == Seen::Next; ++row, colStart = c1) {
        RowBlock* b = s->blocks[row / SS_BLOCK_ROWS];
        if (!b) {
          // Moves to the last row of the missing block, and the loop's increment then enters the
          // next one. If a block held 16 rows, row 5 would become 15 and then 16.
          row = (row / SS_BLOCK_ROWS + 1) * SS_BLOCK_ROWS - 1;
          continue;
        }
        RowRec* rr = (*b)[row % SS_BLOCK_ROWS];
        if (!rr) continue;
        int from1 = colStart > rr->first ? colStart : rr->first;
        int to = c2 < rr->last ? c2 : rr->last;
        for (int col = from1; col <= to; ++col) {
          CellRec* r = rr->cells[col - rr->first];
          if (!r) continue;
          Seen seen = lookAt(s, r, row == f.row && col == f.col, stepped, natural);
          if (seen == Seen::Next) continue;
          outcome = seen;
          target = Pos{row, col};
          targetOffset = offset;
          break;
        }
      }
    }

    bool computed = false;
    switch (outcome) {
      case Seen::Descend: {
        // The wait fields share their storage with the result, so an owned text must be freed and
        // the result kind cleared before they are written. Otherwise the coordinates could later
        // be freed as a pointer.
        if ((fc->attr & SA_RESULT) == 2) memFree(&fc->result.str);
        fc->attr = static_cast<uint16_t>(fc->attr & ~SA_RESULT);
        fc->kind |= SK_SUSPENDED;
        fc->result.wait[0] = static_cast<int16_t>(target.row);
        fc->result.wait[1] = static_cast<int16_t>(target.col);
        fc->result.wait[2] = static_cast<int16_t>(targetOffset);
        SsFormulaCell* rc = formulaAt(s, target);
        // Links the referenced formula back to this one. The chain of waiting formulas thus lives
        // in the cells, and its depth needs no memory.
        setLink(rc, f);
        f = target;
        from = 0;
        resumeAt = Pos{0, 0};
        stepped = false;
        continue;
      }
      case Seen::Defer:
        // SK_COMPUTE stays set, and through it the walk of the deferred pass finds the formula
        // again.
        fc->kind = static_cast<uint16_t>((fc->kind & ~SK_SUSPENDED) | SK_DEFERRED);
        s->deferredFound = 1;
        ++ssFetchCount;
        break;
      case Seen::Back:
        break;
      case Seen::Next:
        // No reference is left to wait for, or the order does not wait. Formulas join the chain in
        // the order they are evaluated, so that recalcChain can repeat it without any scanning.
        fc->kind = static_cast<uint16_t>(fc->kind & ~(SK_SUSPENDED | SK_COMPUTE));
        appendToChain(s, fc, f);
        ssCurRow = static_cast<int16_t>(f.row);
        ssCurCol = static_cast<int16_t>(f.col);
        ssRecalcEval(s, reinterpret_cast<CellRec*>(fc));
        computed = true;
        break;
    }

    // Stepping goes on past the work limit as long as no key waits.
    if (computed && natural && (ssFetchCount < ssWorkLimit || !keyWaiting())) {
      // Go on along the row while the formulas there can be computed at once.
      Pos next{0, 0};
      RowBlock* b = s->blocks[f.row / SS_BLOCK_ROWS];
      RowRec* rr = b ? (*b)[f.row % SS_BLOCK_ROWS] : nullptr;
      for (int col = f.col + 1; rr && col <= rr->last; ++col) {
        CellRec* c = rr->cells[col - rr->first];
        // A suspended formula is passed over: its result field holds its saved place, and the
        // chase returns to it through the links.
        if (c && (c->kind & SK_FORMULA) && (c->kind & SK_COMPUTE) && !(c->kind & SK_SUSPENDED)) {
          next = Pos{f.row, col};
          break;
        }
      }
      if (next.row) {
        f = next;
        from = 0;
        resumeAt = Pos{0, 0};
        stepped = true;
        readWaiter = false;
        continue;
      }
    }

    // Back to the formula that waits for this one.
    if (!waiter.row) return;
    SsFormulaCell* wc = formulaAt(s, waiter);
    if (!wc) {
      chaseFailed = true;
      return;
    }
    f = waiter;
    // Taken from the result field before the waiting formula is evaluated, which overwrites it.
    resumeAt = Pos{wc->result.wait[0], wc->result.wait[1]};
    from = wc->result.wait[2];
    stepped = false;
  }
}

// ---- Walks --------------------------------------------------------------------

void markCell() {
  // Prepares a cell for a new order: formulas are set to be computed, leftovers of an interrupted
  // pass are cleared, and the marks of numbers and labels are emptied so that lookAt can set them
  // afresh.
  CellRec* c = ssWalkCell;
  const uint16_t clear = SK_DEFERRED | SK_COMPUTE | SK_SUSPENDED;
  if (c->kind & SK_FORMULA) {
    c->kind = static_cast<uint16_t>((c->kind & ~clear) | SK_COMPUTE);
  } else {
    c->kind = static_cast<uint16_t>(c->kind & ~clear);
    if (c->kind & SK_NUMBER) ssNumber(c)->mark = SS_MARK_NONE;
    if (c->kind & SK_LABEL) ssLabel(c)->mark = SS_MARK_NONE;
  }
  // Collects the outermost used columns, so that the column walk can leave out the empty ones on
  // either side.
  if (calc->calcOrder == BY_COLUMNS) {
    if (ssWalkRowFirst < calc->calcColFirst) calc->calcColFirst = ssWalkRowFirst;
    if (ssWalkRowLast > calc->calcColLast) calc->calcColLast = ssWalkRowLast;
  }
}

// ssRangeWalk answers 0 both for a used-up slice and for a failure; this flag tells the two apart.
bool walkStoppedAtLimit;

void visitCell() {
  CellRec* c = ssWalkCell;
  if (!(c->kind & SK_FORMULA) || !(c->kind & SK_COMPUTE)) return;
  // The link may still point along an earlier chain, and chase would take that for a waiting
  // formula.
  setLink(ssFormula(c), Pos{0, 0});
  ssCurRow = ssWalkRowNo;
  ssCurCol = ssWalkColNo;
  chase(calc, Pos{ssWalkRowNo, ssWalkColNo});
  if (chaseFailed) {
    // The limit is tested after a whole chase, never inside one, so a slice can run over it but no
    // formula stays suspended between slices.
    ssWalkStop = 1;
  } else if (ssFetchCount >= ssWorkLimit) {
    walkStoppedAtLimit = true;
    ssWalkStop = 1;
  }
}

// The evaluation walk (phase 5): 1 when the step went well, 0 when it failed.
int recalcPass(SheetRec* s) {
  // The chain goes on from where the previous slice left it; a tail of row 0 starts a new one.
  chainTail = s->chainTailRow ? Pos{s->chainTailRow, s->chainTailCol} : Pos{0, 0};
  walkStoppedAtLimit = false;
  chaseFailed = false;
  bool complete;
  if (s->calcOrder == BY_COLUMNS) {
    // A resumeCol of 0 means a fresh walk from the first used column. The resume row applies to
    // the first column taken up; the loop sets it to 0 for those after it.
    int col = s->resumeCol ? s->resumeCol : s->calcColFirst;
    int row = s->resumeRow;
    s->resumeCol = 0;
    complete = true;
    for (; col <= s->calcColLast; ++col, row = 0) {
      ssRangeSheet = s;
      ssRangeRow1 = 1;
      ssRangeRow2 = SS_ROWS;
      ssRangeCol1 = ssRangeCol2 = static_cast<int16_t>(col);
      s->resumeRow = static_cast<int16_t>(row);
      ssWalkCellFn = visitCell;
      if (!ssRangeWalk(1)) {
        complete = false;
        if (walkStoppedAtLimit) {
          // The walk resumes one row further down, or at the top of the next column after the last
          // row. If that column lies beyond calcColLast, the next slice finds nothing to walk and
          // completes.
          if (ssWalkRowNo < SS_ROWS) {
            s->resumeRow = static_cast<int16_t>(ssWalkRowNo + 1);
            s->resumeCol = static_cast<int16_t>(col);
          } else {
            s->resumeRow = 0;
            s->resumeCol = static_cast<int16_t>(col + 1);
          }
        }
        break;
      }
    }
    ssRangeAll(s);
  } else {
    ssRangeAll(s);
    ssWalkCellFn = visitCell;
    complete = ssRangeWalk(1) != 0;
    if (!complete && walkStoppedAtLimit) {
      s->resumeRow = ssWalkRowNo;
      s->resumeCol = static_cast<int16_t>(ssWalkColNo + 1);
    }
  }

  // End the chain at its tail.
  SsFormulaCell* tail = chainTail.row ? formulaAt(s, chainTail) : nullptr;
  // The chain is closed at the end of each slice, so it can be followed even if the pass goes no
  // further. Without a tail no formula has been computed, and the head is cleared.
  if (tail) {
    setLink(tail, Pos{0, 0});
  } else {
    s->chainHeadRow = 0;
    s->chainHeadCol = 0;
  }

  if (complete) {
    s->resumeRow = s->resumeCol = 0;
    if (s->deferredPass || !s->deferredFound) {
      s->calcPhase = 6;
      s->orderStale = 0;
      s->circularShown = s->circularFound;
      ssStatusValid &= static_cast<uint16_t>(~SS_ST_CIRC);
      ssStatusLine();
    } else {
      // Phase 5 stays, and the worksheet is walked once more for the deferred formulas. They will
      // all stand behind this position in the chain, so calcPos lets later passes begin with them.
      s->deferredPass = 1;
      s->calcPos = scaledPos(s);
    }
    return 1;
  }
  // Reaching the limit is a normal end of a slice; only a real failure answers 0.
  return walkStoppedAtLimit ? 1 : 0;
}

// The chain walk (phase 3): 1 when the step went well, 0 when it failed.
int recalcChain(SheetRec* s) {
  Pos at{s->resumeRow, s->resumeCol};
  for (;;) {
    if (!at.row) {
      s->calcPhase = 6;
      s->resumeRow = s->resumeCol = 0;
      return 1;
    }
    SsFormulaCell* f = formulaAt(s, at);
    // The chain names a cell without a formula, so the stored order cannot be followed.
    if (!f) return 0;
    Pos next = linkOf(f);
    // Formulas ahead of the restart position keep their results. With 1000 to skip, the step ends
    // at the thousandth and the next one begins by computing number 1001. Skipping does not look
    // at the limit, so skipLeft need not survive a change of worksheet.
    if (skipLeft > 0) {
      if (--skipLeft == 0) {
        s->resumeRow = static_cast<int16_t>(next.row);
        s->resumeCol = static_cast<int16_t>(next.col);
        return 1;
      }
    } else {
      ssCurRow = static_cast<int16_t>(at.row);
      ssCurCol = static_cast<int16_t>(at.col);
      ssRecalcEval(s, reinterpret_cast<CellRec*>(f));
      if (ssFetchCount >= ssWorkLimit) {
        s->resumeRow = static_cast<int16_t>(next.row);
        s->resumeCol = static_cast<int16_t>(next.col);
        if (!next.row) s->calcPhase = 6;
        return 1;
      }
    }
    at = next;
  }
}

// The key layer's source while the report is shown, and the key that put the
// report away.
int (*reportSource)();
int reportKey;
// Stands in for the key source while the message is up, passing keys through and remembering the
// last one.
int reportKeySource() {
  int k = reportSource();
  reportKey = k;
  return k;
}

// Message 2051 with the count. The key that puts it away is handed back to
// the key layer (Escape and Enter only acknowledge it), so that a key typed
// ahead, such as the Down that ended an entry, still does its work.
void reportErrors(long count) {
  int32_t key = keyCurrent;
  GioEvent event = keyEvent;
  reportSource = keyModuleSource;
  reportKey = 0;
  // The key source is swapped just for the message and put back directly after it, since
  // reportKeySource reads from the one saved here.
  keyModuleSource = reportKeySource;
  ssCoreCalls.errorNumber(SS_MSG_RECALC_ERRORS, count);
  keyModuleSource = reportSource;
  GioEvent taken = keyEvent;
  int k = reportKey;
  keyCurrent = key;
  keyEvent = taken;
  // keyEvent holds the event of the closing key while that key is handed back; the earlier event
  // returns afterwards. Mouse keys are not handed back.
  if (k && k != KEY_ESCAPE && k != KEY_ENTER && (k < KEY_MOUSE_FIRST || k > KEY_MOUSE_LAST)) keyUnget(k);
  keyEvent = event;
}

void statusFrom68(const char* text) {
  // The field runs from column 68 to the right edge: 13 columns on a screen of 80, and nothing on
  // one narrower than 68.
  int width = ScreenLayout[LAY_COLUMNS] - 67;
  if (width > 0) ssStatusField(text, 68, width);
}

void indicatorsRedraw() {
  ssStatusValid &= static_cast<uint16_t>(~(SS_ST_CIRC | SS_ST_RECALC));
}

void repaintSheet(SheetRec* s) {
  for (SsWindow* w = &ssFirstWindow; w; w = w->listNext)
    if (w->sheet == s) ssPaintWindow(w);
}

SheetRec* nextToDo() {
  for (SheetRec* s = ssSheetList; s; s = s->next)
    if (s->calcPhase) return s;
  return nullptr;
}

// One step of the current phase: 1 went well, 0 failed.
int recalcStep(SheetRec* s, bool reentered) {
  switch (s->calcPhase) {
    case 1:
      // Nothing depends on a change when there are no formulas, or when no restart position is set
      // and the order still holds.
      if (!s->formulaCount || (s->restartMark == 0xFFFF && !s->orderStale)) {
        s->circularShown = 0;
        s->recalcNeeded = 0;
        indicatorsRedraw();
        s->calcPhase = 0;
        s->changed = 1;
        return 1;
      }
      // Called from within a computation, the step leaves the phase at 1, which tells ssRecalc to
      // leave without starting a second one.
      if (reentered) {
        s->formulasLeft = s->formulaCount;
        return 1;
      }
      s->passCount = 0;
      s->calcPhase = 2;
      return 1;
    case 2: {
      s->deferredFound = s->reportCount = s->circularFound = s->deferredPass = 0;
      s->formulasLeft = s->formulaCount;
      const char* busy = msgGetText(SS_MSG_RECALC_RUNNING, nullptr);
      statusFrom68(busy ? busy : "");
      // Kept from before the pass, so that phase 6 can tell how far the value moved.
      if (s->iterRow) s->iterValue = cellNumber(s, s->iterRow, s->iterCol);
      // A stale order is built anew through phases 4 and 5; otherwise phase 3 follows the existing
      // chain, which needs no scanning of references.
      if (s->orderStale) {
        s->calcPhase = 4;
        // Finds the smallest shift that brings the formula count to 64534 or less, which keeps
        // positions clear of 0xFFFF, the value for none. 200000 formulas need a shift of 2, giving
        // 50000.
        int shift = 0;
        while ((s->formulaCount >> shift) > 64534) ++shift;
        s->markShift = static_cast<int16_t>(shift);
        s->restartMark = s->calcPos = 0xFFFF;
        s->resumeRow = s->resumeCol = 0;
        s->chainTailRow = s->chainTailCol = 0;
        if (s->calcOrder == BY_COLUMNS) {
          // The bounds start crossed, so that the first cell marked sets both; on a worksheet
          // without cells they stay crossed and the column walk does nothing.
          s->calcColFirst = SS_COLS;
          s->calcColLast = 0;
        }
      } else {
        s->calcPhase = 3;
        s->resumeRow = s->chainHeadRow;
        s->resumeCol = s->chainHeadCol;
        if (s->restartMark == 0xFFFF) {
          s->calcPhase = 0;
        } else {
          // Shifting back can only land on or before the true position. A mark of 250 with a shift
          // of 2 skips 1000 formulas where 1003 were done when it was set, so up to three are
          // computed needlessly but none is missed.
          long skip = s->markShift >= 32 ? 0 : static_cast<long>(s->restartMark) << s->markShift;
          s->formulasLeft -= static_cast<int32_t>(skip);
          skipLeft = skip;
        }
      }
      return 1;
    }
    case 3:
      return recalcChain(s);
    case 4:
      // Marking has no work limit and is done in one step; a walk interrupted here would leave old
      // and new marks mixed.
      ssRangeAll(s);
      ssWalkCellFn = markCell;
      ssRangeWalk(1);
      s->calcPhase = 5;
      s->resumeRow = s->resumeCol = 0;
      return 1;
    case 5:
      return recalcPass(s);
    case 6:
      if (s->iterRow) {
        double d = cellNumber(s, s->iterRow, s->iterCol) - s->iterValue;
        // A value that moved no more than the tolerance ends the repetition. With at most 10
        // passes, passCount is set to 10 and raised to 11 below, so no further pass begins.
        if (d <= s->iterTolerance && d >= -s->iterTolerance) s->passCount = s->maxIterations;
      }
      s->recalcNeeded = 0;
      ssStatusValid &= static_cast<uint16_t>(~SS_ST_RECALC);
      // The next pass begins where the formulas start that must be computed each time; 0xFFFF
      // means there are none.
      s->restartMark = s->calcPos;
      ++s->passCount;
      s->calcPhase = s->passCount < s->maxIterations ? 2 : 0;
      return 1;
    default:
      s->calcPhase = 0;
      return 1;
  }
}

}  // namespace

void ssRecalcIdle() { ssRecalc(0); }

// Runs steps for the current worksheet first and then for others with a phase set, and answers the
// command code it found. It borrows the current cell, sheet, range and command code, and each way
// out must put them back.
int ssRecalc(int runToEnd) {
  int16_t savedCode = ssCommandCode;
  SheetRec* savedSheet = ssCurSheet;
  int16_t savedRow = ssCurRow, savedCol = ssCurCol;
  void* savedCalcSheet = calcSheet;
  bool savedRunAll = runAll;
  runAll = runToEnd != 0;
  ssCommandCode = SS_CMD_RECALC;
  // An idle call that arrives while a recalculation is already the running command.
  bool reentered = savedCode == SS_CMD_RECALC && !runToEnd;

  SheetRec* s = ssCurSheet && ssCurSheet->calcPhase ? ssCurSheet : nextToDo();
  bool failed = false;
  while (s) {
    calc = s;
    ssCurSheet = s;
    calcSheet = s;
    ssRangeAll(s);
    // Installed before the first step, so that if a key stops the loop, the idle keyboard calls
    // back and the work resumes.
    keyIdleHook = ssRecalcIdle;
    ssRecalcRunning = 1;
    bool stop = false;
    for (;;) {
      if (keyWaiting()) {
        stop = true;
        break;
      }
      if (!s->calcPhase || failed || (!runToEnd && msgErrorCount)) break;
      // Each step gets a fresh allowance; without this the first full slice would make all later
      // ones stop after one chase.
      ssFetchCount = 0;
      int phase = s->calcPhase;
      if (!recalcStep(s, reentered && phase == 1)) failed = true;
      if (reentered && phase == 1 && s->calcPhase == 1) {
        stop = true;
        break;
      }
      if (phase == 6 && s->calcPhase == 0) {
        repaintSheet(s);
        break;
      }
      if (phase == 1 && s->calcPhase == 0) break;
    }
    if (stop || failed || s->calcPhase || (!runToEnd && msgErrorCount)) {
      // Suspended, failed or held by a pending error: report and leave.
      ssCurRow = savedRow;
      ssCurCol = savedCol;
      // The phase can also be 0 here although the loop was stopped, for instance when a key
      // arrives just after the last step. That counts as finished, and errors are still reported.
      if (!s->calcPhase || failed) {
        repaintSheet(s);
        if (failed) {
          // Clearing the phase keeps the idle hook from trying a failed worksheet again and again.
          s->calcPhase = 0;
          ssCoreCalls.error(SS_MSG_RECALC_FAILED);
        } else if (s->reportCount) {
          ssStatusLine();
          reportErrors(s->reportCount);
          s->reportCount = 0;
          ssStatusValid &= static_cast<uint16_t>(~SS_ST_RECALC);
        }
        statusFrom68("");
        s->formulasLeft = 0;
        keyIdleHook = nullptr;
        ssRecalcRunning = 0;
      } else {
        // Merely suspended: the idle hook and the running flag stay set, and the phase and resume
        // fields hold the place.
        ssRecalcProgress = s->formulasLeft;
      }
      ssStatusLine();
      s->changed = 1;
      ssCellsChanged = 1;
      ssCurSheet = savedSheet;
      calcSheet = savedCalcSheet;
      // The walks have left the range globals on another area, perhaps of another worksheet.
      if (ssCurSheet) ssRangeAll(ssCurSheet);
      ssCommandCode = savedCode;
      runAll = savedRunAll;
      return savedCode;
    }
    // This worksheet is done: report its errors, with the current cell back
    // in place so that the status row names it, and go on with the next.
    if (s->reportCount) {
      ssCurRow = savedRow;
      ssCurCol = savedCol;
      ssCurSheet = savedSheet;
      calcSheet = savedCalcSheet;
      ssStatusLine();
      reportErrors(s->reportCount);
      s->reportCount = 0;
    }
    s->formulasLeft = 0;
    s->changed = 1;
    ssCellsChanged = 1;
    // The finished worksheet now has phase 0, so the search passes it by, and the loop ends when
    // none is left.
    s = nextToDo();
  }

  // Nothing (more) to do.
  ssCurRow = savedRow;
  ssCurCol = savedCol;
  ssCurSheet = savedSheet;
  calcSheet = savedCalcSheet;
  if (ssCurSheet) ssRangeAll(ssCurSheet);
  statusFrom68("");
  indicatorsRedraw();
  keyIdleHook = nullptr;
  ssRecalcRunning = 0;
  ssCommandCode = savedCode;
  runAll = savedRunAll;
  ssStatusLine();
  return savedCode;
}
