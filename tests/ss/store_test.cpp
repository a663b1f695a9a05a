// The cell store: rows growing and shrinking, storing and replacing cells,
// what a failed store leaves, the evaluator's cell access, the range walk and
// the column widths.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "lang/expr/eval.h"
#include "lang/values/value.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss_support.h"

namespace {

class Store : public SsTest {};

// Stores a number with no text, attribute or token length; kind lets a test add bits such as
// SK_HIDDEN to the number kind.
int storeNumber(SheetRec* s, int row, int col, double v, uint16_t kind = SK_NUMBER) {
  return ssCellStore(s, row, col, v, nullptr, kind, 0, 0);
}

}  // namespace

TEST_F(Store, LabelKeepsItsFirst240Characters) {
  std::string text(300, 'x');
  ASSERT_EQ(ssCellStore(sheet, 2, 2, 0, text.c_str(), SK_LABEL, 0, 0), 1);
  CellRec* c = ssTestCell(sheet, 2, 2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::strlen(ssLabel(c)->text), 240u);
  // The stored size follows the shortened text and not the 300 characters handed in: 240
  // characters and 2 bytes more.
  EXPECT_EQ(ssCellSize(c), sizeof(SsLabelCell) + 242);
  EXPECT_EQ(sheet->cellCount, 1);
}

TEST_F(Store, RowSpanGrowsLeftInPlaceAndReallocatesPastItsRoom) {
  ASSERT_EQ(storeNumber(sheet, 4, 5, 5), 1);
  // Remembers where the row lies before it grows, fetching the cell first if no row has been
  // fetched yet.
  RowRec* first = ssFetchRow ? ssFetchRow : (ssCellFetch(sheet, 4, 5), ssFetchRow);
  ASSERT_EQ(storeNumber(sheet, 4, 3, 3), 1);
  ssCellFetch(sheet, 4, 3);
  // Columns 3 to 5 need 3 places. Room is given in steps, here 16, so the cells can shift inside
  // the row and its address stays the same.
  EXPECT_EQ(ssFetchRow, first);  // room for 16 columns: moved in place
  EXPECT_EQ(ssFetchFirst, 3);
  EXPECT_EQ(ssFetchLast, 5);
  EXPECT_EQ(ssRowRoom(ssFetchLast - ssFetchFirst + 1), 16);
  ASSERT_EQ(storeNumber(sheet, 4, 20, 20), 1);
  ssCellFetch(sheet, 4, 20);
  EXPECT_EQ(ssFetchFirst, 3);
  EXPECT_EQ(ssFetchLast, 20);
  // Columns 3 to 20 need 18 places, more than 16, so the row moves to room for 32. Pointers to the
  // old row must not be used after such a store.
  EXPECT_EQ(ssRowRoom(ssFetchLast - ssFetchFirst + 1), 32);
  for (int col : {3, 5, 20}) {
    CellRec* c = ssTestCell(sheet, 4, col);
    ASSERT_NE(c, nullptr) << col;
    // Each value equals its column number, so a cell moved to the wrong place while the row grew
    // would show.
    EXPECT_EQ(ssNumber(c)->value, col);
  }
  EXPECT_EQ(ssTestCell(sheet, 4, 4), nullptr);
  EXPECT_EQ(sheet->cellCount, 3);
}

TEST_F(Store, RowHoldingOnlyItsHeightKeepsItWhenACellArrives) {
  // A room of 0 makes the row without any cell. ssSlotRow then points to it, which is how a row
  // can carry a height alone; its span reads as 1 to 0, meaning empty.
  ASSERT_EQ(ssCellSlot(sheet, 7, 1, 0), 1);
  ssSlotRow->height = 30;
  ssCellFetch(sheet, 7, 1);
  EXPECT_EQ(ssFetchCell, nullptr);
  ASSERT_NE(ssFetchRow, nullptr);
  EXPECT_EQ(ssFetchFirst, 1);
  EXPECT_EQ(ssFetchLast, 0);
  ASSERT_EQ(ssCellStore(sheet, 7, 40, 0, "x", SK_LABEL, 0, 0), 1);
  ssCellFetch(sheet, 7, 40);
  ASSERT_NE(ssFetchCell, nullptr);
  EXPECT_EQ(ssFetchRow->height, 30);
  // The first cell sets the span to its own column. It does not stretch from the empty span's
  // column 1 to 40.
  EXPECT_EQ(ssFetchFirst, 40);
  EXPECT_EQ(ssFetchLast, 40);
}

TEST_F(Store, ReplacingANumberByANumberKeepsTheRecordAndTheCount) {
  ASSERT_EQ(storeNumber(sheet, 2, 2, 1), 1);
  CellRec* before = ssTestCell(sheet, 2, 2);
  ASSERT_EQ(ssCellStore(sheet, 2, 2, 9, nullptr, SK_NUMBER | SK_RIGHT, 0x48, 0), 1);
  CellRec* after = ssTestCell(sheet, 2, 2);
  // A number replaced by a number is overwritten in place, so pointers to the record stay good.
  // Changing to a label below needs another record, but the count stays 1.
  EXPECT_EQ(after, before);
  EXPECT_EQ(ssNumber(after)->value, 9);
  EXPECT_EQ(ssNumber(after)->attr, 0x48);
  EXPECT_EQ(after->kind, SK_NUMBER | SK_RIGHT);
  EXPECT_EQ(sheet->cellCount, 1);
  ASSERT_EQ(ssCellStore(sheet, 2, 2, 0, "now a label", SK_LABEL, 0, 0), 1);
  EXPECT_EQ(ssTestCell(sheet, 2, 2)->kind & SK_CONTENT, SK_LABEL);
  EXPECT_EQ(sheet->cellCount, 1);
}

TEST_F(Store, HiddenCellStaysHiddenAndTheMarkBitIsCleared) {
  ASSERT_EQ(storeNumber(sheet, 3, 3, 1, SK_NUMBER | SK_HIDDEN), 1);
  ASSERT_EQ(ssCellStore(sheet, 3, 3, 0, "shown?", SK_LABEL | SK_MARK, 0, 0), 1);
  // The hidden bit comes from the old cell although the new kind does not name it, while the mark
  // bit handed in is dropped.
  EXPECT_EQ(ssTestCell(sheet, 3, 3)->kind, SK_LABEL | SK_HIDDEN);
  ASSERT_EQ(storeNumber(sheet, 3, 3, 2), 1);
  EXPECT_EQ(ssTestCell(sheet, 3, 3)->kind, SK_NUMBER | SK_HIDDEN);
}

TEST_F(Store, FormulaThatDoesNotCompileLeavesTheOldCell) {
  ASSERT_EQ(storeNumber(sheet, 5, 5, 42), 1);
  sheet->changed = 0;
  // Two incomplete expressions, two references with nothing between them, and an empty text: each
  // must fail with exactly one message.
  for (const char* bad : {"1+", "R1C1 R2C2", "sum(", ""}) {
    SCOPED_TRACE(bad);
    int shown = evalErrors;
    EXPECT_EQ(ssCellStore(sheet, 5, 5, 0, bad, SK_FORMULA, 0, 0), 0);
    EXPECT_EQ(evalErrors, shown + 1);
    CellRec* c = ssTestCell(sheet, 5, 5);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, SK_NUMBER);
    EXPECT_EQ(ssNumber(c)->value, 42);
  }
  EXPECT_EQ(sheet->cellCount, 1);
  EXPECT_EQ(sheet->formulaCount, 0);
  // A refused formula must leave no trace: the sheet does not count as changed, and no formula is
  // counted.
  EXPECT_EQ(sheet->changed, 0);
}

TEST_F(Store, FormulaIsCompiledCountedAndMarksTheOrderStale) {
  // Starts from a later phase, to show that storing a formula puts it back to 1.
  sheet->calcPhase = 4;
  ASSERT_EQ(ssCellStore(sheet, 1, 2, 7, "R1C1*2", SK_FORMULA, 0x48, 0), 1);
  CellRec* c = ssTestCell(sheet, 1, 2);
  ASSERT_NE(c, nullptr);
  SsFormulaCell* f = ssFormula(c);
  // The low bits of the attribute hold the result type and the rest keeps the format handed in.
  // The 7 is stored as the result until the formula is calculated.
  EXPECT_EQ(f->attr, 0x48 | 1);  // result type number
  EXPECT_EQ(f->result.num, 7);
  const uint8_t want[] = {25, 1, 0, 1, 48, 16, 0};  // R1C1, the constant 2, times, end
  ASSERT_EQ(f->tokenLength, static_cast<int16_t>(sizeof want));
  EXPECT_EQ(std::memcmp(f->tokens, want, sizeof want), 0);
  EXPECT_EQ(sheet->formulaCount, 1);
  EXPECT_EQ(sheet->orderStale, 1);
  EXPECT_EQ(sheet->recalcNeeded, 1);
  EXPECT_EQ(sheet->calcPhase, 1);
  // Compiled tokens handed over are stored as they are.
  const uint8_t code[] = {25, 3, 0, 3, 0};
  // A token length other than 0 says that the text is already compiled; with 0, as above, it is
  // compiled from its source text.
  ASSERT_EQ(ssCellStore(sheet, 1, 3, 0, reinterpret_cast<const char*>(code), SK_FORMULA, 0, sizeof code), 1);
  f = ssFormula(ssTestCell(sheet, 1, 3));
  EXPECT_EQ(std::memcmp(f->tokens, code, sizeof code), 0);
  EXPECT_EQ(sheet->formulaCount, 2);
}

// Replacing a constant that a formula reads restarts recalculation from the
// formula's position; one that no formula reads does not.
TEST_F(Store, ReplacedConstantsRestartRecalculationFromTheirMark) {
  ASSERT_EQ(storeNumber(sheet, 1, 1, 1), 1);
  ASSERT_EQ(ssCellStore(sheet, 1, 2, 0, "free", SK_LABEL, 0, 0), 1);
  // The marks are set by hand in place of a recalculation: 5 is the position of the first formula
  // that reads the cell, and SS_MARK_NONE says that none does.
  ssNumber(ssTestCell(sheet, 1, 1))->mark = 5;
  ssLabel(ssTestCell(sheet, 1, 2))->mark = SS_MARK_NONE;
  sheet->orderStale = sheet->recalcNeeded = 0;
  sheet->restartMark = SS_MARK_NONE;
  ASSERT_EQ(ssCellStore(sheet, 1, 2, 0, "still free", SK_LABEL, 0, 0), 1);
  EXPECT_EQ(sheet->recalcNeeded, 0);
  EXPECT_EQ(ssLabel(ssTestCell(sheet, 1, 2))->mark, SS_MARK_NONE);
  ASSERT_EQ(storeNumber(sheet, 1, 1, 2), 1);
  EXPECT_EQ(sheet->recalcNeeded, 1);
  EXPECT_EQ(sheet->restartMark, 5);
  // The new value keeps the mark, so another change before the next recalculation would restart
  // from the same position.
  EXPECT_EQ(ssNumber(ssTestCell(sheet, 1, 1))->mark, 5);
}

TEST_F(Store, RemovedCellsLeaveNoRowsOrBlocksBehind) {
  ASSERT_EQ(storeNumber(sheet, 1, 1, 1), 1);
  ASSERT_EQ(storeNumber(sheet, 300, 9, 1), 1);
  ASSERT_EQ(storeNumber(sheet, 300, 2, 1), 1);
  ASSERT_EQ(ssCellSlot(sheet, 600, 1, 0), 1);  // a row that keeps only its height
  ssSlotRow->height = 20;
  // A block holds 128 rows, so row 600 lies in block 4 (600 / 128) and row 300 in block 2, at
  // place 300 % 128 = 44.
  EXPECT_EQ(sheet->lastBlock, 4);
  ASSERT_EQ(ssCellStore(sheet, 300, 2, 0, nullptr, 0, 0, 0), 1);
  // Removing a cell only empties its place. The row's span is narrowed, and an empty row freed, by
  // this separate call, and empty blocks go only with ssBlocksCompact.
  ssRowShrink(sheet->blocks[2], 300);
  ssCellFetch(sheet, 300, 9);
  EXPECT_EQ(ssFetchFirst, 9);
  EXPECT_EQ(ssFetchLast, 9);
  ASSERT_EQ(ssCellStore(sheet, 300, 9, 0, nullptr, 0, 0, 0), 1);
  ssRowShrink(sheet->blocks[2], 300);
  EXPECT_EQ((*sheet->blocks[2])[300 % 128], nullptr);
  ASSERT_EQ(ssCellStore(sheet, 1, 1, 0, nullptr, 0, 0, 0), 1);
  ssRowShrink(sheet->blocks[0], 1);
  ssBlocksCompact(sheet);
  // The row with only a height still counts, so its block and lastBlock stay until the height is
  // set to 0.
  EXPECT_EQ(sheet->lastBlock, 4);
  EXPECT_EQ(sheet->blocks[0], nullptr);
  EXPECT_EQ(sheet->blocks[2], nullptr);
  ASSERT_NE(sheet->blocks[4], nullptr);
  (*sheet->blocks[4])[600 % 128]->height = 0;
  ssRowShrink(sheet->blocks[4], 600);
  ssBlocksCompact(sheet);
  EXPECT_EQ(sheet->lastBlock, 0);
  for (RowBlock* b : sheet->blocks) EXPECT_EQ(b, nullptr);
  EXPECT_EQ(sheet->cellCount, 0);
}

TEST_F(Store, PositionsOffTheSheetHoldNothingAndGetNoRoom) {
  // Rows run from 1 to 9999 and columns from 1 to 999; one step outside on either side is refused.
  EXPECT_EQ(storeNumber(sheet, 10000, 1, 1), 0);
  EXPECT_EQ(storeNumber(sheet, 1, 1000, 1), 0);
  EXPECT_EQ(storeNumber(sheet, 0, 1, 1), 0);
  EXPECT_EQ(ssCellSlot(sheet, 1, 0, 5), 0);
  ssCellFetch(sheet, 16383, 1023);  // what damaged code can name
  EXPECT_EQ(ssFetchCell, nullptr);
  // ssCalcFetch writes into the top of the evaluator's stack, so a place is pushed first and
  // popped after the check.
  calcPush();
  EXPECT_EQ(ssCalcFetch(sheet, 16383, 1), 0);
  EXPECT_EQ(calcTop->type, CV_BLANK);
  calcPop();
  EXPECT_EQ(storeNumber(sheet, 9999, 999, 1), 1);
  // 9999 / 128 gives 78, the highest block a sheet can reach.
  EXPECT_EQ(sheet->lastBlock, 78);
}

// The value a formula reads from each kind of cell, through the evaluator.
TEST_F(Store, FormulasReadEachKindOfCell) {
  struct Case {
    const char* what;
    uint16_t kind, attr;
    double num;
    uint32_t type;
    double wantNum;
    const char* wantText;
  };
  // For formulas the attribute names the result type: 0 not available, 1 number, 2 text, 3 error.
  // A number cell that holds only a format reads as blank, a suspended formula as 0 whatever its
  // old result, and error 12 arrives as error 7.
  const Case cases[] = {
      {"number", SK_NUMBER, 0, 2.5, CV_NUMBER, 2.5, nullptr},
      {"format only", SK_NUMBER, SA_FORMAT_ONLY, 0, CV_BLANK, 0, nullptr},
      {"label", SK_LABEL, 0, 0, CV_STRING, 0, "abc"},
      {"formula, number", SK_FORMULA, 1, 4, CV_NUMBER, 4, nullptr},
      {"formula, error 12", SK_FORMULA, 3, 12, CV_ERROR, 7, nullptr},
      {"formula, not available", SK_FORMULA, 0, 0, CV_NA, 0, nullptr},
      {"formula, suspended", SK_FORMULA | SK_SUSPENDED, 1, 99, CV_NUMBER, 0, nullptr},
      {"formula, text", SK_FORMULA, 2, 0, CV_STRING, 0, "result"},
      {"empty", 0, 0, 0, CV_BLANK, 0, nullptr},
  };
  std::vector<uint8_t> code = ssTestCompile("R2C2");
  ASSERT_FALSE(code.empty());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The cell is emptied first, because a store takes over bits such as the hidden one from the
    // old cell.
    ASSERT_EQ(ssCellStore(sheet, 2, 2, 0, nullptr, 0, 0, 0), 1);
    if (k.kind & SK_LABEL) {
      ASSERT_EQ(ssCellStore(sheet, 2, 2, 0, k.wantText, SK_LABEL, 0, 0), 1);
    }
    if (k.kind & SK_NUMBER) {
      ASSERT_EQ(ssCellStore(sheet, 2, 2, k.num, nullptr, k.kind, 0, 0), 1);
    }
    if (k.kind & SK_FORMULA) {
      // A trivial formula is stored, and its kind, attribute and result are then set by hand,
      // which gives states that calculating it would not.
      ASSERT_EQ(ssCellStore(sheet, 2, 2, k.num, "1", SK_FORMULA, 0, 0), 1);
      SsFormulaCell* f = ssFormula(ssTestCell(sheet, 2, 2));
      f->kind = k.kind;
      f->attr = k.attr;
      // The cell owns its text result and frees it when it is replaced, so it needs a heap copy
      // and not the table's literal.
      if (k.attr == 2) f->result.str = strdup(k.wantText);
    }
    if (k.attr & SA_FORMAT_ONLY) ssNumber(ssTestCell(sheet, 2, 2))->attr = k.attr;
    // The counter has 16 bits and may wrap, so the check below asks for a change and not for a
    // larger value.
    uint16_t fetches = ssFetchCount;
    CalcValue* v = calcEvalCompiled(code.data(), code.size());
    EXPECT_EQ(v->type, k.type);
    if (k.type == CV_NUMBER) {
      EXPECT_EQ(v->v.num, k.wantNum);
    }
    if (k.type == CV_ERROR) {
      EXPECT_EQ(v->v.err, 7);
    }
    if (k.type == CV_STRING) {
      EXPECT_STREQ(v->v.str.ptr, k.wantText);
    }
    EXPECT_NE(ssFetchCount, fetches);
    // Each evaluation leaves its value on the stack, and v points to it, so it is popped only
    // after the last check.
    calcPop();
  }
}

TEST_F(Store, CellsDroppedByTheRangeWalkLeaveTheCountsRight) {
  ASSERT_EQ(storeNumber(sheet, 1, 1, 1), 1);
  ASSERT_EQ(ssCellStore(sheet, 1, 2, 0, "R1C1", SK_FORMULA, 0, 0), 1);
  SsFormulaCell* f = ssFormula(ssTestCell(sheet, 1, 2));
  f->attr = 2;  // a text result the cell owns
  f->result.str = strdup("owned");
  ASSERT_EQ(ssCellStore(sheet, 2, 1, 0, "keep", SK_LABEL, 0, 0), 1);
  ssRangeAll(sheet);
  // Narrows the range to row 1, so the label in row 2 has to survive.
  ssRangeRow2 = 1;
  ssWalkCellFn = ssBlankCell;
  EXPECT_EQ(ssRangeWalk(1), 1);
  // Two of three cells go, one of them the only formula, so both counts must follow and the
  // calculation order becomes stale.
  EXPECT_EQ(sheet->cellCount, 1);
  EXPECT_EQ(sheet->formulaCount, 0);
  EXPECT_EQ(sheet->orderStale, 1);
  EXPECT_EQ(ssTestCell(sheet, 1, 1), nullptr);
  EXPECT_NE(ssTestCell(sheet, 2, 1), nullptr);
}

namespace {
std::string walkLog;
int stopAt;
void logCell() {
  walkLog += "c" + std::to_string(ssWalkRowNo) + "." + std::to_string(ssWalkColNo) + " ";
  // Sets the stop flag at the cell where the countdown reaches 0. Starting from -1 it never gets
  // there, so the walk runs to its end.
  if (--stopAt == 0) ssWalkStop = 1;
}
void logRowStart() { walkLog += "s" + std::to_string(ssWalkRowNo) + " "; }
void logRowEnd() { walkLog += "e" + std::to_string(ssWalkRowNo) + " "; }
void logBlockEnd() { walkLog += "b" + std::to_string(ssWalkBlockNo) + " "; }
void logRow() { walkLog += "r" + std::to_string(ssWalkRowNo) + " "; }
void endAfterRow() {
  logCell();
  // Clearing the row reference ends the walk after the current row, but as a normal end: the row
  // end and block end are still called and the result is 1.
  ssWalkRowRef = nullptr;
}

std::string walk(int mode, SsWalkFn cell, int stop = -1) {
  walkLog.clear();
  stopAt = stop;
  // The walk clears the callbacks when it returns, as the checks below test, so they are set again
  // before each walk.
  ssWalkCellFn = cell;
  ssWalkRowStartFn = logRowStart;
  ssWalkRowEndFn = logRowEnd;
  ssWalkBlockEndFn = logBlockEnd;
  int r = ssRangeWalk(mode);
  EXPECT_EQ(ssWalkRowStartFn, nullptr);
  EXPECT_EQ(ssWalkBlockEndFn, nullptr);
  // Result and log in one string, so a test compares the return value and the order of the calls
  // together.
  return std::to_string(r) + ": " + walkLog;
}
}  // namespace

TEST_F(Store, RangeWalkVisitsRowsInOrderAndStopsWhereAsked) {
  // Stored out of order on purpose; the walk has to follow row and column order.
  for (auto [row, col] : {std::pair{3, 5}, {3, 2}, {130, 1}, {1, 9}}) ASSERT_EQ(storeNumber(sheet, row, col, 1), 1);
  ASSERT_EQ(ssCellSlot(sheet, 2, 1, 0), 1);  // height only
  ssSlotRow->height = 10;
  ssRangeAll(sheet);
  ssRangeCol1 = 2;
  // With the range starting at column 2, row 130 has no cell in it and row 2 has none at all, so
  // neither gets a row start or end; both blocks still end.
  EXPECT_EQ(walk(1, logCell), "1: s1 c1.9 e1 s3 c3.2 c3.5 e3 b0 b1 ");
  EXPECT_EQ(walk(1, logCell, 2), "0: s1 c1.9 e1 s3 c3.2 ");  // no row end, no block end
  EXPECT_EQ(walk(1, endAfterRow), "1: s1 c1.9 e1 b0 ");
  // Mode 0 calls the function once for each row, even for row 2, which has only a height, and
  // without the row start and end calls.
  EXPECT_EQ(walk(0, logRow), "1: r1 r2 r3 b0 r130 b1 ");
  ssRangeRow1 = 4;
  ssRangeRow2 = 129;
  // No row lies between 4 and 129, but the range touches blocks 0 and 1, so their ends are still
  // called.
  EXPECT_EQ(walk(1, logCell), "1: b0 b1 ");
  ssRangeRow1 = 400;
  ssRangeRow2 = 500;
  EXPECT_EQ(walk(1, logCell), "1: ");  // no row there: no callback at all
  // An interrupted recalculation walk resumes where it stopped, once.
  ssRangeAll(sheet);
  ssCommandCode = SS_CMD_RECALC;
  sheet->resumeRow = 3;
  sheet->resumeCol = 5;
  // The walk starts at column 5 of row 3 and passes over c3.2. Both resume fields are then
  // cleared, so the next walk begins at the start of its range.
  EXPECT_EQ(walk(1, logCell), "1: s3 c3.5 e3 b0 s130 c130.1 e130 b1 ");
  EXPECT_EQ(sheet->resumeRow, 0);
  EXPECT_EQ(sheet->resumeCol, 0);
  // The command code is global, and a later walk would otherwise be taken for a recalculation.
  ssCommandCode = 0;
}

TEST_F(Store, ColumnWidthTableDropsTrailingDefaults) {
  sheet->defaultWidth = 9;
  const int16_t widths[] = {0, 5, 12, 9, 9};
  ASSERT_EQ(ssColWidthsSet(widths, 4), 1);
  // Columns 3 and 4 equal the default of 9 and are dropped. What remains is columns 1 and 2 and
  // the unused entry 0, which makes 3; column 4 then reads its width from the default.
  EXPECT_EQ(sheet->widthCount, 3);
  EXPECT_EQ(ssColChars(sheet, 2), 12);
  EXPECT_EQ(ssColChars(sheet, 4), 9);
  sheet->widthUnit = 1;
  EXPECT_EQ(ssColChars(sheet, 1), 1);  // 5 points: (5 + 6) / 7 cells
  // 12 points give (12 + 6) / 7 = 2 cells, rounded up.
  EXPECT_EQ(ssColChars(sheet, 2), 2);
  const int16_t defaults[] = {0, 9, 9};
  ASSERT_EQ(ssColWidthsSet(defaults, 2), 1);
  EXPECT_EQ(sheet->widthCount, 0);
  // When every width equals the default, no table is kept at all.
  EXPECT_EQ(sheet->widths, nullptr);
}

TEST_F(Store, NewWorksheetTakesTheDefaultsAndGoesFirst) {
  ssDefaults.defaultWidth = 12;
  ssDefaults.autoRecalc = 0;
  ssDefaults.labelKind = SK_RIGHT;
  ssDefaultFonts[3] = new SsFontEntry{7, {1, 2, 3}};
  SheetRec* s = ssTestSheet("second");
  // The default entry is deleted before the sheet's slot 3 is read below, so the sheet must have a
  // copy of its own.
  delete ssDefaultFonts[3];
  ssDefaultFonts[3] = nullptr;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ssSheetList, s);
  EXPECT_EQ(s->next, sheet);
  // A new sheet goes to the head of the list but does not become the current one.
  EXPECT_EQ(ssCurSheet, sheet);
  EXPECT_EQ(s->defaultWidth, 12);
  EXPECT_EQ(s->autoRecalc, 0);
  EXPECT_EQ(s->labelKind, SK_RIGHT);
  EXPECT_EQ(s->view.framed, 1);
  EXPECT_EQ(s->view.rowNumWidth, 4);
  EXPECT_EQ(s->newSheetMark, 1);
  ASSERT_NE(s->fonts[3], nullptr);
  EXPECT_EQ(s->fonts[3]->style, 7);
  EXPECT_EQ(s->fonts[4], nullptr);
  EXPECT_TRUE(ssSheetIsEmpty(s));
  // Closing comes first, because it empties the sheet through its record; unlinking then takes the
  // record out of the list.
  ssSheetClose(s);
  ssSheetUnlink(s);
  EXPECT_EQ(ssSheetList, sheet);
}

TEST_F(Store, ClosingATemporaryWorksheetDeletesItsFileAndFreesItAll) {
  char path[] = "/tmp/ss-temp-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the file itself is needed, as something to delete; the descriptor is closed at once.
  close(fd);
  SheetRec* s = ssSheetNew("temp", path);
  ASSERT_NE(s, nullptr);
  s->tempFile = 1;
  // Puts 31 labels in rows 1 to 391 and in changing columns, so several blocks and row spans have
  // to be freed.
  for (int r = 1; r <= 400; r += 13) ASSERT_EQ(ssCellStore(s, r, r % 50 + 1, 0, "x", SK_LABEL, 0, 0), 1);
  ASSERT_EQ(ssCellSlot(s, 500, 1, 0), 1);
  ssSlotRow->height = 3;
  // The name is defined on the current sheet, so s is made current for this step and the fixture's
  // sheet is put back before s is closed.
  ssCurSheet = s;
  ASSERT_GT(ssTestName("here", "R1C1"), 0);
  ssCurSheet = sheet;
  ssSheetClose(s);
  EXPECT_EQ(access(path, F_OK), -1);
  // Closing leaves the record itself in place, emptied, so its counts and blocks can still be read
  // until it is unlinked.
  EXPECT_EQ(s->cellCount, 0);
  EXPECT_EQ(s->nameCount, 0);
  for (RowBlock* b : s->blocks) EXPECT_EQ(b, nullptr);
  ssSheetUnlink(s);
}
