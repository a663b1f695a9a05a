// The smaller range commands: blank, fill, hide, justify, reformat, and the
// lock command with protection and sealing; the locked-cell check every
// overwriting command asks first. Each reads its option byte and range from
// the running command's stream, walks the range and repaints it.
#include <cstring>

#include "core/mem.h"
#include "lang/commands/cmd.h"
#include "lang/expr/parse.h"
#include "ss/core/commands.h"
#include "ss/core/module.h"
#include "ss/core/rangecmds.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/unparse.h"
#include "ss/core/window.h"
#include "supervisor/keys/key.h"

// Carries out the commands that blank, fill, hide, justify, reformat, lock and seal cells. A
// command reads its options and range from the command stream into the ssRange globals, puts a
// step function in ssWalkCellFn and lets ssRangeWalk call it for the cells there; what the step
// needs to know travels in the variables of the unnamed namespace, set before the walk. Blank and
// fill first run ssRangeLockCheck, which installs a step of its own, so they must set theirs after
// it. Both then call markChanged, which sends a recalculation under way back to phase 1.
int16_t ssShowHidden;

namespace {

// ---- The locked-cell check ------------------------------------------------------

long lockCount;
// The first counted position in row order, which the refusal message names.
int lockRow, lockCol;
int posRow, posCol;     // the next position not yet looked at
bool lockEmpty;         // empty positions count

// Numbers the positions of the range row by row from 0. In a range of rows 2 to 4 and columns 2 to
// 4 the width is 3, so row 3, column 3 has index 1 * 3 + 1 = 4.
long positionIndex(int row, int col) {
  long width = ssRangeCol2 - ssRangeCol1 + 1;
  return (row - ssRangeRow1) * width + (col - ssRangeCol1);
}

void countPosition(int row, int col) {
  if (!lockCount) {
    lockRow = row;
    lockCol = col;
  }
  ++lockCount;
}

// Counts the empty positions from the cursor up to (row, col), not included.
void advanceTo(int row, int col) {
  // The gap between two indexes is the number of positions the walk passed over. With the cursor
  // at index 1 and a cell at index 4, three empty positions lie between, and the cursor itself is
  // the first of them.
  long n = positionIndex(row, col) - positionIndex(posRow, posCol);
  if (n > 0 && lockEmpty) {
    if (!lockCount) {
      lockRow = posRow;
      lockCol = posCol;
    }
    lockCount += n;
  }
}

// The gap before the cell is counted before the cell itself, so that lockRow and lockCol get the
// earliest position. The cursor then moves just past the cell, wrapping to the first column of the
// next row.
void lockStep() {
  advanceTo(ssWalkRowNo, ssWalkColNo);
  if (ssWalkKind & SK_LOCKED) countPosition(ssWalkRowNo, ssWalkColNo);
  posRow = ssWalkRowNo;
  posCol = ssWalkColNo + 1;
  if (posCol > ssRangeCol2) {
    posCol = ssRangeCol1;
    ++posRow;
  }
}

// ---- Marking and repainting --------------------------------------------------------

void markChanged(SheetRec* s) {
  // A phase of 0 stays 0: this restarts a computation in progress but does not begin one.
  if (s->calcPhase) s->calcPhase = 1;
  s->recalcNeeded = 1;
  s->changed = 1;
  ssCellsChanged = 1;
  ssStatusValid &= static_cast<uint16_t>(~(SS_ST_CIRC | SS_ST_RECALC));
}

void trimRow() { ssRowShrink(ssWalkBlock, ssWalkRowNo); }

// The current window's cells again (no margin, headings or frame).
void repaintCurrentWindow() {
  SsWindow& w = ssFirstWindow;
  ssPaintArea(&w, w.v.topRow, w.lastRow, w.v.leftCol, w.lastCol, 0, 0, 0);
}

// ---- Fill, hide, justify --------------------------------------------------------------

uint16_t walkAlign;
void justifyStep() {
  (*ssWalkCellRef)->kind = static_cast<uint16_t>(((*ssWalkCellRef)->kind & ~SK_ALIGN) | walkAlign);
}
bool walkHide;
void hideStep() {
  CellRec* c = *ssWalkCellRef;
  c->kind = static_cast<uint16_t>(walkHide ? (c->kind | SK_HIDDEN) : (c->kind & ~SK_HIDDEN));
}

// ---- Reformat ------------------------------------------------------------------------------

uint16_t fmtWord, fmtAlign;
// Attribute bits that a new format must not touch. The low two hold a formula's result kind;
// overwriting them would make its result field be read as the wrong type.
enum : uint16_t { ATTR_KEEP = 0x8803 };

// Gives a number or formula cell the format in fmtWord and fmtAlign; other cells are left alone.
// An attribute of 0x8812 with fmtWord 0x0024 keeps 0x8802 and becomes 0x8826.
void reformatCell(SheetRec* s, CellRec* c) {
  if (!(c->kind & (SK_NUMBER | SK_FORMULA))) return;
  s->changed = 1;
  ssCellsChanged = 1;
  // Without an alignment in the command, a cell keeps its own, and one that has none takes the
  // worksheet's default.
  if (fmtAlign)
    c->kind = static_cast<uint16_t>((c->kind & ~SK_ALIGN) | fmtAlign);
  else if (!(c->kind & SK_ALIGN))
    c->kind = static_cast<uint16_t>(c->kind | (s->valueKind & SK_ALIGN));
  uint16_t* attr = (c->kind & SK_NUMBER) ? &ssNumber(c)->attr : &ssFormula(c)->attr;
  *attr = static_cast<uint16_t>((*attr & ATTR_KEEP) | (fmtWord & ~ATTR_KEEP));
}

void reformatStep() { reformatCell(ssRangeSheet, *ssWalkCellRef); }

// ---- Locks and sealing --------------------------------------------------------------------

uint16_t lockKinds;
bool lockValue;
// Sets or clears the lock on cells whose content kind is among lockKinds; the others in the range
// keep theirs.
void lockCellStep() {
  CellRec* c = *ssWalkCellRef;
  if (!(c->kind & lockKinds)) return;
  c->kind = static_cast<uint16_t>(lockValue ? (c->kind | SK_LOCKED) : (c->kind & ~SK_LOCKED));
}

bool sealFailed;
// Turns the formula back into text, compiles that text again and puts a new cell with the new code
// in the old one's place. The result is carried over, not computed.
void sealCellStep() {
  CellRec* c = *ssWalkCellRef;
  if (!(c->kind & SK_FORMULA)) return;
  SsFormulaCell* f = ssFormula(c);
  // The formula's own position has to be the current cell while it is unparsed and compiled;
  // sealFormulas puts the user's position back after the walk.
  ssCurRow = ssWalkRowNo;
  ssCurCol = ssWalkColNo;
  ssUnparse(f->tokens, static_cast<size_t>(f->tokenLength > 0 ? f->tokenLength : 0));
  char text[SS_EXPR_TEXT];
  std::memcpy(text, ssExprText, sizeof text);
  ++ssWalkStop;
  int len = ssFormulaCompile(text, 0);
  if (!len) {
    sealFailed = true;
    ssCoreCalls.errorNumbers(SS_MSG_SEAL_FAILED, ssWalkRowNo, ssWalkColNo, 0);
    return;  // the stop flag stays raised: the walk ends here
  }
  size_t size = sizeof(SsFormulaCell) + static_cast<size_t>(len) + 2;
  SsFormulaCell* n = static_cast<SsFormulaCell*>(memAllocZero(size));
  if (n) {
    std::memcpy(n, f, sizeof(SsFormulaCell));  // the head, the result (and its text) with it
    n->tokenLength = static_cast<int16_t>(len);
    std::memcpy(n->tokens, calcCodeBuf, static_cast<size_t>(len));
    // Frees the old cell but not its result text, which now belongs to the new cell through the
    // copied head.
    memFree(&f);
    *ssWalkCellRef = reinterpret_cast<CellRec*>(n);
  }
  --ssWalkStop;
}

int sealFormulas(SheetRec* s) {
  if (s->formulasSealed) return ssFail(SS_MSG_SEALED_ALREADY);
  // Sealing is refused while the worksheet has unsaved changes, or while a recalculation it needs
  // still waits in the idle hook.
  if (s->changed || (s->recalcNeeded && keyIdleHook == ssRecalcIdle)) return ssFail(SS_MSG_SEAL_UNSAVED);
  if (ssCoreCalls.ask(SS_MSG_SEAL_ASK, nullptr) != 1) return 0;
  int16_t row = ssCurRow, col = ssCurCol;
  s->formulasSealed = 1;
  s->changed = 1;
  sealFailed = false;
  ssRangeAll(s);
  ssWalkCellFn = sealCellStep;
  ssRangeWalk(1);
  // A formula that did not compile again ends the sealing: the worksheet is
  // not sealed, the formulas recompiled so far read the same as before.
  if (sealFailed) s->formulasSealed = 0;
  ssCurRow = row;
  ssCurCol = col;
  repaintCurrentWindow();
  return sealFailed ? 0 : 1;
}

}  // namespace

// The walk meets the occupied cells; empty positions are worked out from the gaps between them, so
// no cells have to be made for the check. An unprotected worksheet passes without a walk.
int ssRangeLockCheck(int countEmpty) {
  SheetRec* s = ssRangeSheet;
  lockCount = 0;
  lockRow = lockCol = 0;
  posRow = ssRangeRow1;
  posCol = ssRangeCol1;
  if (!s || !s->protectOn) return 1;
  lockEmpty = countEmpty && s->protectEmpty;
  ssWalkCellFn = lockStep;
  ssRangeWalk(1);
  // Counts the empty positions after the last cell. The position just below the range has the
  // index rows * width, one past the end.
  if (lockEmpty) advanceTo(ssRangeRow2 + 1, ssRangeCol1);
  if (!lockCount) return 1;
  ssCoreCalls.errorNumbers(SS_MSG_LOCKED_CELLS, lockCount, lockRow, lockCol);
  return 0;
}

int ssBlankCommand() {
  ssRecordGoto();
  int kind = ssParamByte();
  if (kind == 3) {
    int reply = ssCoreCalls.ask(SS_MSG_BLANK_ALL, nullptr);
    if (reply != 1) return reply;
  }
  if (!ssParamRange(kind)) return 0;
  // Empty positions do not count here, since blanking leaves them as they are.
  if (!ssRangeLockCheck(0)) return 0;
  SheetRec* s = ssRangeSheet;
  ssWalkCellFn = ssBlankCell;
  ssWalkRowEndFn = trimRow;
  ssRangeWalk(1);
  // Widened after the walk, so that the repaint reaches the worksheet's last column while the
  // blanking kept to the range.
  ssRangeCol2 = SS_COLS;
  ssBlocksCompact(s);
  ssRepaintRange(0);
  markChanged(s);
  return 1;
}

int ssFillCommand() {
  ssRecordGoto();
  int kind = ssParamByte();
  if (!ssParamRange(kind)) return 0;
  // Kinds 1 and 2 narrow the fill to the current row or the current column.
  if (kind == 1) ssRangeRow1 = ssRangeRow2 = ssCurRow;
  if (kind == 2) ssRangeCol1 = ssRangeCol2 = ssCurCol;
  // Unlike blanking, a fill also writes into empty positions, so protected empty ones must refuse
  // it.
  if (!ssRangeLockCheck(1)) return 0;
  double start = prmNumber();
  double step = prmNumber();
  SheetRec* s = ssRangeSheet;
  // With format 4 as the worksheet's default, the entered numbers are taken as hundredths: a start
  // of 5 and a step of 1 become 0.05 and 0.01.
  if (((s->valueAttr >> 6) & 0x0F) == 4) {
    start /= 100;
    step /= 100;
  }
  markChanged(s);
  // New cells make the stored computing order out of date; the next recalculation then builds it
  // again instead of following the old chain.
  s->orderStale = 1;
  // The old contents go first, so that the loop below can store into the slots without freeing
  // anything.
  ssWalkCellFn = ssBlankCell;
  ssWalkRowEndFn = trimRow;
  if (!ssRangeWalk(1)) return 0;
  int rows = ssRangeRow2 - ssRangeRow1 + 1;
  SsNumberCell model{};
  model.kind = static_cast<uint16_t>((s->valueKind & ~SK_CONTENT) | SK_NUMBER);
  model.attr = s->valueAttr;
  model.mark = 0;
  bool stop = false;
  for (int row = ssRangeRow1; row <= ssRangeRow2 && !stop; ++row) {
    if (!ssCellSlot(s, row, ssRangeCol1, ssRangeCol2)) break;
    CellRec** slot = ssSlotCellRef;
    for (int col = ssRangeCol1; col <= ssRangeCol2; ++col, ++slot) {
      int i = row - ssRangeRow1, j = col - ssRangeCol1;
      // The series runs down each column and goes on at the top of the next. With three rows, a
      // start of 10 and a step of 5, the first column gets 10, 15, 20 and the second begins at 25.
      // Working from the start value keeps rounding errors from adding up.
      model.value = start + i * step + j * step * rows;
      CellRec* c = nullptr;
      if (!ssCellDup(reinterpret_cast<CellRec*>(&model), &c, sizeof model)) {
        stop = true;
        break;
      }
      *slot = c;
      ++s->cellCount;
    }
    // The row was made ready for the full width; when memory runs out partway, it is trimmed to
    // what was stored.
    if (stop) ssRowShrink(s->blocks[row / SS_BLOCK_ROWS], row);
  }
  ssRangeCol2 = SS_COLS;
  ssRepaintRange(0);
  return 1;
}

int ssHideCommand() {
  ssRecordGoto();
  int option = ssParamByte();
  // Without a bit in the high half, the option changes no cell: bit 0 alone says whether hidden
  // cells are shown.
  if (!(option & 0xF0)) {
    ssShowHidden = static_cast<int16_t>(option & 1);
  } else {
    if (!ssParamRange(option & 3)) return 0;
    walkHide = !(option & 0x20);
    ssWalkCellFn = hideStep;
    ssRangeWalk(1);
    if (ssRangeSheet) ssRangeSheet->changed = 1;
  }
  bool pending = keyIdleHook == ssRecalcIdle;
  for (SsWindow* w = &ssFirstWindow; w; w = w->listNext)
    if (w->sheet == ssRangeSheet)
      ssPaintArea(w, ssRangeRow1, ssRangeRow2, ssRangeCol1, pending ? 0 : ssRangeCol2, 0, 0, 0);
  return 1;
}

int ssJustifyCommand() {
  ssRecordGoto();
  int option = ssParamByte();
  if (!ssParamRange(option & 3)) return 0;
  walkAlign = static_cast<uint16_t>(option & SK_ALIGN);
  ssWalkCellFn = justifyStep;
  ssRangeWalk(1);
  if (ssRangeSheet) ssRangeSheet->changed = 1;
  ssRepaintRange(0);
  return 1;
}

int ssReformatCommand() {
  ssRecordGoto();
  int option = ssParamByte();
  SheetRec* s = ssCurSheet;
  // This form sets the window's view mode, and the worksheet's if there is one, and reads no range
  // or format from the stream.
  if (option & 0x20) {
    int mode = ssParamByte();
    ssFirstWindow.v.viewMode = static_cast<int16_t>(mode);
    if (s) {
      s->view.viewMode = static_cast<int16_t>(mode);
      s->changed = 1;
    }
    ssWindowAttach(&ssFirstWindow, nullptr, 0);
    return ssPaintWindow(&ssFirstWindow);
  }
  // With the defaults option the stream holds no range, so reading one here would consume the
  // format bytes.
  bool defaults = option & 0x10;
  if (!defaults && !ssParamRange(option & 3)) return 0;
  // Read in a statement of its own, because the two bytes must leave the stream low byte first.
  int lo = ssParamByte();
  fmtWord = static_cast<uint16_t>(lo | ssParamByte() << 8);
  int flags = ssParamByte();
  fmtAlign = static_cast<uint16_t>((flags & 3) << 2);
  if (flags & 0x40) {
    int places = 0;
    if (ssParamByte()) {
      prmInt();
      // The places are held to 0 through 15 because they fill four bits, 2 to 5. Two places give
      // 0x08; 20 is cut to 15 and gives 0x3C.
      places = prmInteger < 0 ? 0 : prmInteger > 15 ? 15 : prmInteger;
    }
    fmtWord = static_cast<uint16_t>((fmtWord & ~0x3C) | places << 2);
  }
  if (defaults) {
    if (!s) return 0;
    s->valueKind = static_cast<uint16_t>((s->valueKind & ~SK_ALIGN) | fmtAlign);
    s->valueAttr = static_cast<uint16_t>((s->valueAttr & ATTR_KEEP) | (fmtWord & ~ATTR_KEEP));
    s->changed = 1;
    return 1;
  }
  s = ssRangeSheet;
  // Range kind 0 also formats empty positions, by putting a number cell marked SA_FORMAT_ONLY in
  // each. The other kinds reformat existing cells only, which avoids filling whole rows or columns
  // with cells.
  if ((option & 3) == 0) {
    for (int row = ssRangeRow1; row <= ssRangeRow2; ++row) {
      if (!ssCellSlot(s, row, ssRangeCol1, ssRangeCol2)) break;  // out of memory: the rows so far keep theirs
      CellRec** slot = ssSlotCellRef;
      bool stop = false;
      for (int col = ssRangeCol1; col <= ssRangeCol2; ++col, ++slot) {
        if (*slot) {
          reformatCell(s, *slot);
          continue;
        }
        SsNumberCell* n = static_cast<SsNumberCell*>(memAllocZero(sizeof(SsNumberCell)));
        if (!n) {
          stop = true;
          break;
        }
        uint16_t align = fmtAlign ? fmtAlign : static_cast<uint16_t>(s->valueKind & SK_ALIGN);
        n->kind = static_cast<uint16_t>((s->valueKind & ~(SK_CONTENT | SK_ALIGN)) | align | SK_NUMBER);
        n->attr = static_cast<uint16_t>(fmtWord | SA_FORMAT_ONLY);
        *slot = reinterpret_cast<CellRec*>(n);
        ++s->cellCount;
        s->changed = 1;
        s->orderStale = 1;
        ssCellsChanged = 1;
        if (s->calcPhase) s->calcPhase = 1;
      }
      if (stop) {
        ssRowShrink(s->blocks[row / SS_BLOCK_ROWS], row);
        break;
      }
    }
  } else {
    ssWalkCellFn = reformatStep;
    ssRangeWalk(1);
  }
  ssRepaintRange(0);
  return 1;
}

int ssLockCommand() {
  // The option is two bytes, low byte first. Bit 0 is the new value, on or off, for whichever
  // settings the other bits select.
  int option = ssParamByte();
  option |= ssParamByte() << 8;
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  if (option & 0x100) return sealFormulas(s);
  ssRecordGoto();
  int value = option & 1;
  if (option & 0x200) s->protectOn = static_cast<int16_t>(value);
  if (option & 0x10) s->protectEmpty = static_cast<int16_t>(value);
  if (option & 2) {
    bool ok = true;
    // Bit 0x400 means the current cell alone, and then no range is read from the stream.
    if (option & 0x400) {
      ssRangeRow1 = ssRangeRow2 = ssCurRow;
      ssRangeCol1 = ssRangeCol2 = ssCurCol;
    } else {
      ok = ssParamRange((option >> 2) & 3) != 0;
    }
    if (ok) {
      // The content bits of the option are used directly as the mask of cell kinds to change.
      lockKinds = static_cast<uint16_t>(option & SK_CONTENT);
      lockValue = value != 0;
      ssWalkCellFn = lockCellStep;
      ssRangeWalk(1);
    }
  }
  s->changed = 1;
  repaintCurrentWindow();
  return 1;
}

// The step variables need no reset, since each command sets its own before it walks.
void ssRangeCmdsReset() {
  ssShowHidden = 0;
  ssShapeCallsReset();
  ssTextJobReset();
}
