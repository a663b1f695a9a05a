// The range commands run as command lines of the spreadsheet's tree through
// the dispatcher: insert and delete with the reference fixing, copy, move,
// range names, blank, fill, hide, justify, reformat and the lock command.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "lang/commands/cmd.h"
#include "ss/core/names.h"
#include "ss/core/rangecmds.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "ss/core/unparse.h"
#include "ss/core/window.h"
#include "ss_support.h"

namespace {

// Drives the spreadsheet's range commands as typed command lines and checks the sheet they leave
// behind. A test stores cells through the fixture's helpers, places the cursor with at(), calls
// run() with a line, then reads cells, names, counters and recorded errors back. Formulas are
// compared as text rebuilt from their tokens, so a moved reference shows up as a changed string.
// The tests share the current sheet and the cursor globals, and any question a command may ask
// needs its answer queued in replies before run(). Formula results are only current after
// recalc().
class SsRanges : public SsTreeTest {
 protected:
  void TearDown() override {
    ssRangeCmdsReset();
    SsTreeTest::TearDown();
  }
  // An ASSERT in a void helper leaves the helper only, so after a failed store the calling test
  // still runs on. The same holds for label() and formula().
  void number(int row, int col, double v, SheetRec* s = nullptr) {
    ASSERT_EQ(ssCellStore(s ? s : sheet, row, col, v, nullptr, SK_NUMBER, 0, 0), 1);
  }
  void label(int row, int col, const char* text, SheetRec* s = nullptr) {
    ASSERT_EQ(ssCellStore(s ? s : sheet, row, col, 0, text, SK_LABEL, 0, 0), 1);
  }
  // Makes the target sheet current for the length of the store and then puts the old one back, so
  // a formula can be placed on another sheet without moving the test there.
  void formula(int row, int col, const char* text, SheetRec* s = nullptr) {
    SheetRec* saved = ssCurSheet;
    ssCurSheet = s ? s : sheet;
    ASSERT_EQ(ssCellStore(s ? s : sheet, row, col, 0, text, SK_FORMULA, 0, 0), 1) << text;
    ssCurSheet = saved;
  }
  // Sets the cursor that the counted forms start from, such as "block delete rows 3" or "block
  // copy cell down 2". Commands that spell out an area take their cells from the line instead.
  void at(int row, int col) {
    ssCurRow = static_cast<int16_t>(row);
    ssCurCol = static_cast<int16_t>(col);
  }
  CellRec* cell(int row, int col, SheetRec* s = nullptr) { return ssTestCell(s ? s : sheet, row, col); }
  // The formula of a cell written back, "" when there is none.
  std::string text(int row, int col, SheetRec* s = nullptr) {
    CellRec* c = cell(row, col, s);
    // The kind is a set of bits, with lock, hide, alignment and font kept beside the type, so
    // types are tested with a mask and not by equality.
    if (!c || !(c->kind & SK_FORMULA)) return "";
    SsFormulaCell* f = ssFormula(c);
    return ssTestUnparse(std::vector<uint8_t>(f->tokens, f->tokens + f->tokenLength));
  }
  // Returns the raw tokens for checks the written text can't make. The cell must exist and hold a
  // formula, as neither is tested here.
  std::vector<uint8_t> code(int row, int col) {
    SsFormulaCell* f = ssFormula(cell(row, col));
    return std::vector<uint8_t>(f->tokens, f->tokens + f->tokenLength);
  }
  // Gives NAN for an empty cell or a label. NAN equals nothing, itself included, so an EXPECT_EQ
  // on a missing cell fails instead of matching by chance. For a formula it is the stored result,
  // so recalc() has to come first.
  double value(int row, int col, SheetRec* s = nullptr) {
    CellRec* c = cell(row, col, s);
    if (!c) return NAN;
    if (c->kind & SK_NUMBER) return ssNumber(c)->value;
    if (c->kind & SK_FORMULA) return ssFormula(c)->result.num;
    return NAN;
  }
  std::string labelAt(int row, int col, SheetRec* s = nullptr) {
    CellRec* c = cell(row, col, s);
    return c && (c->kind & SK_LABEL) ? ssLabel(c)->text : "";
  }
  std::string nameDef(const char* name) {
    // Index 0 means not found, so name slots count from 1.
    int i = ssNameFind(name, sheet);
    if (!i) return "";
    const uint8_t* e = ssNameEntry(sheet, i);
    return ssTestUnparse(std::vector<uint8_t>(ssNameCode(e), ssNameCode(e) + ssNameCodeLength(e)));
  }
  void recalc() {
    sheet->recalcNeeded = 1;
    // A phase that is already set is kept; only a zero one is raised to 1 before the
    // recalculation.
    if (!sheet->calcPhase) sheet->calcPhase = 1;
    ssRecalc(1);
  }
};

// True when the opcode at this offset is the deleted mark and the next len bytes are all filler.
// The size test comes first so that a scan may try offsets right up to the end of the tokens.
bool isDeleted(const std::vector<uint8_t>& c, size_t at, size_t len) {
  if (c.size() < at + 1 + len || c[at] != SS_OP_DELETED) return false;
  for (size_t i = 1; i <= len; ++i)
    if (c[at + i] != SS_OP_FILLER) return false;
  return true;
}

}  // namespace

// ---- Insert and delete ---------------------------------------------------------------

TEST_F(SsRanges, InsertAndDeleteKeepReferencesOnTheirCells) {
  struct Case {
    const char* formula;
    int row, col;       // where the formula stands (outside the affected area)
    const char* line;   // the command
    int curRow, curCol;
    const char* want;   // written back afterwards; "" a deleted reference
  };
  // Deleting 3 rows at row 5 removes rows 5 to 7: R9 becomes R6, R4:R10 shrinks to R4:7, and
  // R6:R10, whose start is gone, begins at R5. Inserting 2 rows turns R9990:R9998 into R9992:9999,
  // the end held at the last row. An area delete pulls only its own rows left: R2C5 becomes R2C3,
  // R4C5 stays, and a range with just some of its rows shifted is lost.
  const Case cases[] = {
      {"R9C1", 1, 20, "block delete rows 3", 5, 1, "R6C1"},
      {"R6C1", 1, 20, "block delete rows 3", 5, 1, ""},
      {"sum(R4C1:R10C1)", 1, 20, "block delete rows 3", 5, 1, "sum(R4:7C1)"},
      {"sum(R5C1:R7C1)", 1, 20, "block delete rows 3", 5, 1, ""},
      {"sum(R6C1:R10C1)", 1, 20, "block delete rows 3", 5, 1, "sum(R5:7C1)"},
      {"R5C1", 1, 20, "block insert rows 2", 5, 1, "R7C1"},
      {"R4C1", 1, 20, "block insert rows 2", 5, 1, "R4C1"},
      {"sum(R9990C1:R9998C1)", 1, 20, "block insert rows 2", 5, 1, "sum(R9992:9999C1)"},
      {"sum(R9999C1:R9999C2)", 1, 20, "block insert rows 2", 5, 1, ""},
      {"sum(R1C2:R1C6)", 50, 1, "block delete columns 2", 1, 3, "sum(R1C2:4)"},
      {"sum(R1C3:R1C4)", 50, 1, "block delete columns 2", 1, 3, ""},
      {"R2C5", 10, 1, "block delete area R2C2:R3C3", 1, 1, "R2C3"},
      {"R4C5", 10, 1, "block delete area R2C2:R3C3", 1, 1, "R4C5"},
      {"sum(R1C4:R3C4)", 10, 1, "block delete area R2C2:R3C3", 1, 1, ""},
      {"R1C5", 10, 1, "block insert columns 2", 1, 3, "R1C7"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.formula) + " / " + k.line);
    // Empties the sheet for each case, so the formula under test is the only cell.
    ssSheetFreeContents(sheet);
    ssRangeAll(sheet);
    formula(k.row, k.col, k.formula);
    at(k.curRow, k.curCol);
    ASSERT_EQ(run(k.line), 1);
    // Find the formula where it went (the only cell).
    int r = k.row, c = k.col;
    // The 2 and the 3 repeat the row counts in the table's command lines; a row case with another
    // count needs this line changed as well.
    if (std::strstr(k.line, "rows") && r >= k.curRow) r += std::strstr(k.line, "insert") ? 2 : -3;
    std::string got = text(r, c);
    if (!*k.want) {
      std::vector<uint8_t> cd = code(r, c);
      bool found = false;
      // The lost reference may stand anywhere among the tokens, so every offset is tried, with
      // both filler lengths, 3 and 8.
      for (size_t i = 0; i < cd.size(); ++i)
        if (isDeleted(cd, i, 3) || isDeleted(cd, i, 8)) found = true;
      EXPECT_TRUE(found) << got;
    } else {
      EXPECT_EQ(got, k.want);
    }
  }
}

TEST_F(SsRanges, TheFirstAcceptanceLineThroughTheDriver) {
  number(1, 1, 1);
  number(2, 1, 2);
  formula(3, 1, "R1C1+R2C1");
  recalc();
  at(2, 1);
  // The new rows go in at row 2: the number there moves to row 4 and the formula from row 3 to row
  // 5. Its R1C1 lies above the insert and stays, while R2C1 becomes R4C1.
  ASSERT_EQ(run("block insert rows 2"), 1);
  EXPECT_EQ(cell(3, 1), nullptr);
  EXPECT_EQ(text(5, 1), "R1C1+R4C1");
  recalc();
  EXPECT_EQ(value(5, 1), 3);
  at(5, 1);
  ASSERT_EQ(run("block copy area R5C1 R5C2"), 1);
  // Copying one column to the right shifts both column numbers, so the copy adds two empty cells
  // and gives 0.
  EXPECT_EQ(text(5, 2), "R1C2+R4C2");
  recalc();
  EXPECT_EQ(value(5, 2), 0);
  EXPECT_EQ(sheet->cellCount, 4);
  EXPECT_EQ(sheet->formulaCount, 2);
}

TEST_F(SsRanges, InsertRefusedWhenCellsWouldLeaveTheSheet) {
  number(3, 998, 1);
  // Cleared after the store, so that the check below sees only what the refused command did.
  sheet->changed = 0;
  at(3, 2);
  // Column 998 pushed 2 to the right would be 1000, past the last column 999. The command must
  // refuse before it moves anything.
  EXPECT_EQ(run("block insert columns 2"), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_NO_ROOM_INSERT});
  EXPECT_EQ(value(3, 998), 1);
  EXPECT_EQ(sheet->changed, 0);
  number(9999, 1, 1);
  at(5, 1);
  EXPECT_EQ(run("block insert rows 1"), 0);
  EXPECT_EQ(value(9999, 1), 1);
}

TEST_F(SsRanges, WidthsMoveWithTheirColumnsAndNamesFollow) {
  // Element 0 is a placeholder, so w[4] = 20 is the width of column 4 and the only one that
  // differs from the default 9.
  int16_t w[6] = {0, 9, 9, 9, 20, 9};
  ASSERT_EQ(ssColWidthsSet(w, 5), 1);
  ASSERT_GT(ssTestName("total", "R1C4:R3C4"), 0);
  at(1, 2);
  ASSERT_EQ(run("block insert columns 2"), 1);
  EXPECT_EQ(ssColChars(sheet, 4), 9);  // a new column takes the default
  EXPECT_EQ(ssColChars(sheet, 2), 9);
  // Two columns inserted at column 2 carry column 4, with its width and the name on it, to column
  // 6.
  EXPECT_EQ(ssColChars(sheet, 6), 20);
  EXPECT_EQ(nameDef("total"), "R1:3C6");
  at(1, 6);
  ASSERT_EQ(run("block delete columns 1"), 1);
  EXPECT_EQ(ssColChars(sheet, 6), 9);
  // The only special width went with its column, so no width entries are left.
  EXPECT_EQ(sheet->widthCount, 0);
  // Deleted with its column: the name stays, as a deleted reference.
  ASSERT_NE(ssNameEntry(sheet, 1), nullptr);
  EXPECT_EQ(ssNameCode(ssNameEntry(sheet, 1))[0], SS_OP_DELETED);
  // A block insert leaves widths alone and moves the row's cells.
  number(2, 2, 7);
  // The area is two columns wide, so the 7 moves from column 2 to column 4 of row 2.
  ASSERT_EQ(run("block insert area R2C2:R2C3"), 1);
  EXPECT_EQ(value(2, 4), 7);
  EXPECT_EQ(cell(2, 2), nullptr);
}

TEST_F(SsRanges, DeleteOfAProtectedAreaChangesNothing) {
  number(5, 1, 1);
  cell(5, 1)->kind |= SK_LOCKED;
  sheet->protectOn = 1;
  at(5, 1);
  EXPECT_EQ(run("block delete rows 1"), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_LOCKED_CELLS});
  // The arguments are the number of protected cells, then the row and column of the first: one
  // cell, at R5C1.
  EXPECT_EQ((std::vector<long>{1, 5, 1}), errorArgs);
  EXPECT_EQ(value(5, 1), 1);
}

// ---- Copy -----------------------------------------------------------------------------

TEST_F(SsRanges, CopyTilesTheSourceOverTheDestination) {
  number(1, 1, 11);
  number(1, 2, 12);
  number(2, 1, 21);
  number(2, 2, 22);
  // A single cell as destination marks the top left corner; the 2 by 2 source fills R5C3:R6C4 and
  // goes no further.
  ASSERT_EQ(run("block copy area R1C1:R2C2 R5C3"), 1);
  EXPECT_EQ(value(5, 3), 11);
  EXPECT_EQ(value(6, 4), 22);
  EXPECT_EQ(cell(7, 3), nullptr);
  ASSERT_EQ(run("block copy area R1C1 R10C1:R20C1"), 1);
  for (int r = 10; r <= 20; ++r) EXPECT_EQ(value(r, 1), 11) << r;
  ASSERT_EQ(run("block copy area R1C1:R2C1 R30C1:R34C1"), 1);
  // A two-row source over five rows repeats from its top and is cut off in the middle of the third
  // round.
  const double want[] = {11, 21, 11, 21, 11};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(value(30 + i, 1), want[i]) << i;
  // The count forms: 0 copies nothing and says nothing, -3 one row.
  int before = sheet->cellCount;
  at(1, 2);
  // A count of 0 returns 0 with no error and no change, while a negative count acts as 1.
  ASSERT_EQ(run("block copy cell down 0"), 0);
  EXPECT_EQ(sheet->cellCount, before);
  EXPECT_TRUE(errors.empty());
  at(40, 1);
  number(40, 1, 4);
  ASSERT_EQ(run("block copy cell down -3"), 1);
  EXPECT_EQ(value(41, 1), 4);
  EXPECT_EQ(cell(42, 1), nullptr);
  at(1, 1);
  // Takes 2 rows down from the cursor, R1C1:R2C1, and copies them into the next 3 columns, so 11
  // reaches R1C4 and 21 reaches R2C3.
  ASSERT_EQ(run("block copy sideways 2 3"), 1);
  EXPECT_EQ(value(1, 4), 11);
  EXPECT_EQ(value(2, 3), 21);
}

TEST_F(SsRanges, OverlappingCopies) {
  formula(1, 1, "R1C5+1");
  ASSERT_EQ(run("block copy area R1C1:R3C1 R2C1:R4C1"), 1);
  EXPECT_EQ(text(2, 1), "R2C5+1");
  // Only R1C1 held a formula, yet R4C1 gets one: with a shift of one row each copied cell becomes
  // the source of the next, so the formula runs down the column.
  EXPECT_EQ(text(4, 1), "R4C5+1");
  // Source and destination overlap here with a shift in both rows and columns, and this is
  // refused.
  EXPECT_EQ(run("block copy area R1C1:R3C3 R2C2:R4C4"), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_OVERLAP});
  errors.clear();
  EXPECT_EQ(run("block copy area R1C1 R9999C1:R9999C2"), 1);
  // A two-row source set down on row 9999 would need row 10000, so the copy is refused as off the
  // sheet.
  EXPECT_EQ(run("block copy area R1C1:R2C1 R9999C1"), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_OFF_SHEET});
}

TEST_F(SsRanges, ValuesCopies) {
  number(1, 1, 5);
  formula(1, 2, "R1C1*2");
  formula(1, 3, "deletedref");
  formula(1, 4, "\"ab\"|\"c\"");
  // A values copy takes stored results, so they must be worked out beforehand.
  recalc();
  int cells = sheet->cellCount, formulas = sheet->formulaCount;
  // Copied onto itself, the formula is replaced by its result: the cell count stays and the
  // formula count drops by one.
  ASSERT_EQ(run("block copy values R1C2 R1C2"), 1);
  EXPECT_TRUE(cell(1, 2)->kind & SK_NUMBER);
  EXPECT_EQ(value(1, 2), 10);
  EXPECT_EQ(sheet->cellCount, cells);
  EXPECT_EQ(sheet->formulaCount, formulas - 1);
  ASSERT_EQ(run("block copy values R1C3:R1C4 R2C3"), 1);
  // Results that are not numbers become labels: an error as its text, a string as the string.
  EXPECT_EQ(labelAt(2, 3), "ERR 35");
  EXPECT_EQ(labelAt(2, 4), "abc");
  // Hidden and locked bits travel; a sealed source copies values.
  cell(1, 1)->kind |= SK_HIDDEN | SK_LOCKED;
  ASSERT_EQ(run("block copy area R1C1 R3C1"), 1);
  EXPECT_EQ(cell(3, 1)->kind & (SK_HIDDEN | SK_LOCKED), SK_HIDDEN | SK_LOCKED);
  // On a sealed sheet even a plain area copy delivers the result and not the formula.
  sheet->formulasSealed = 1;
  ASSERT_EQ(run("block copy area R1C4 R4C4"), 1);
  EXPECT_EQ(labelAt(4, 4), "abc");
}

TEST_F(SsRanges, CopyToAProtectedDestinationChangesNothing) {
  number(1, 1, 1);
  number(5, 5, 2);
  cell(5, 5)->kind |= SK_LOCKED;
  sheet->protectOn = 1;
  EXPECT_EQ(run("block copy area R1C1 R5C4:R5C6"), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_LOCKED_CELLS});
  EXPECT_EQ(value(5, 5), 2);
  // The locked cell is the second of three, so an empty R5C4 shows that the whole destination is
  // checked before the first write.
  EXPECT_EQ(cell(5, 4), nullptr);
  // With empty cells protected the empty positions count too.
  errors.clear();
  sheet->protectEmpty = 1;
  EXPECT_EQ(run("block copy area R1C1 R7C1:R7C3"), 0);
  // Three protected positions, the first at R7C1, although none of them holds a cell.
  EXPECT_EQ((std::vector<long>{3, 7, 1}), errorArgs);
}

TEST_F(SsRanges, CopyBetweenWorksheetsCarriesNamesAndFonts) {
  SheetRec* other = ssTestSheet("other");
  ASSERT_NE(other, nullptr);
  ASSERT_GT(ssTestName("base", "R1C1"), 0);
  number(1, 1, 3);
  formula(2, 1, "base*2");
  // Fill the other worksheet's fonts with entries unlike ours.
  for (int i = 0; i < SS_FONTS; ++i) {
    if (!other->fonts[i]) other->fonts[i] = static_cast<SsFontEntry*>(memAllocZero(sizeof(SsFontEntry)));
    other->fonts[i]->style = static_cast<uint16_t>(1000 + i);
  }
  if (!sheet->fonts[2]) sheet->fonts[2] = static_cast<SsFontEntry*>(memAllocZero(sizeof(SsFontEntry)));
  sheet->fonts[2]->style = 7;
  cell(1, 1)->kind = ssKindWithFont(cell(1, 1)->kind, 2);
  cell(2, 1)->kind = ssKindWithFont(cell(2, 1)->kind, 2);
  replies = {0};
  ASSERT_EQ(run("block copy area R1C1:R2C1 other.R1C1"), 1);
  // Two cells use the missing font but the question comes once. With the answer 0 both copies fall
  // back to font 0.
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(ssKindFont(cell(1, 1, other)->kind), 0);
  EXPECT_EQ(ssKindFont(cell(2, 1, other)->kind), 0);
  EXPECT_EQ(value(1, 1, other), 3);
  EXPECT_GT(ssNameFind("base", other), 0);
  EXPECT_EQ(other->formulaCount, 1);
}

TEST_F(SsRanges, ShapesAreToldOfCopiesInsertsAndMoves) {
  // Static so that the hooks, which capture nothing, can reach it. It outlives the test and is
  // therefore cleared first.
  static std::vector<std::vector<int>> calls;
  calls.clear();
  ssShapeCalls.copy = [](SheetRec*, int rc, int cc, int a, int b, int c, int d, int e, int f, int g, int h) {
    calls.push_back({1, rc, cc, a, b, c, d, e, f, g, h});
  };
  ssShapeCalls.insert = [](SheetRec*, int block, int rc, int cc, int a, int b, int c, int d) {
    calls.push_back({2, block, rc, cc, a, b, c, d});
  };
  ssShapeCalls.move = [](SheetRec*, int mode, int rc, int cc, int a, int b, int c, int d, int e, int f, int g, int h) {
    calls.push_back({3, mode, rc, cc, a, b, c, d, e, f, g, h});
  };
  number(1, 1, 1);
  ASSERT_EQ(run("block copy area R1C1:R2C2 R5C3"), 1);
  at(3, 1);
  ASSERT_EQ(run("block insert rows 2"), 1);
  ASSERT_EQ(run("block move area R1C1:R2C2 R10C10"), 1);
  ASSERT_EQ(calls.size(), 3u);
  // Each record starts with the hook's tag. Here the source corners 1,1 to 2,2 are followed by the
  // destination corners 5,3 to 6,4.
  EXPECT_EQ(calls[0], (std::vector<int>{1, 0, 0, 1, 1, 2, 2, 5, 3, 6, 4}));
  // A row insert reports the rows as a full-width area: rows 3 to 4, columns 1 to 999.
  EXPECT_EQ(calls[1], (std::vector<int>{2, 0, 2, 0, 3, 1, 4, 999}));
  EXPECT_EQ(calls[2], (std::vector<int>{3, 1, 2, 2, 1, 1, 2, 2, 10, 10, 11, 11}));
}

TEST_F(SsRanges, CopyCellShiftedForTheFileReaders) {
  formula(1, 1, "R2C2+R[1]C1");
  ASSERT_EQ(ssCellSlot(sheet, 5, 3, 3), 1);
  ASSERT_EQ(ssCopyCellShifted(sheet, 1, 1, sheet, 5, 3), 1);
  // The copy goes 4 rows down and 2 columns right: R2C2 becomes R6C4, and in R[1]C1 only the plain
  // column number shifts.
  EXPECT_EQ(text(5, 3), "R6C4+R[1]C3");  // a bracketed number stays
  EXPECT_EQ(sheet->formulaCount, 2);
  EXPECT_EQ(sheet->cellCount, 2);
}

// ---- Move -------------------------------------------------------------------------------

TEST_F(SsRanges, MovesKeepReferencesOnTheirCells) {
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 2; ++c) number(r, c, r * 10 + c);
  // Source and destination share R2C2, so its 22 must be out of the way before 11 lands there.
  ASSERT_EQ(run("block move area R1C1:R2C2 R2C2"), 1);
  EXPECT_EQ(value(2, 2), 11);
  EXPECT_EQ(value(3, 3), 22);
  EXPECT_EQ(value(2, 3), 12);
  EXPECT_EQ(cell(1, 1), nullptr);
  EXPECT_EQ(sheet->cellCount, 4);

  ssSheetFreeContents(sheet);
  number(1, 1, 5);
  formula(30, 1, "R1C1");
  ASSERT_EQ(run("block move area R1C1 R5C5"), 1);
  EXPECT_EQ(text(30, 1), "R5C5");
  formula(31, 1, "sum(R1C1:R10C10)");
  ASSERT_EQ(run("block move area R1C1:R5C5 R21C1"), 1);
  // Only the corner R1C1 is inside the moved area and goes to R21C1; R10C10 stays. The corners are
  // put in order again, which makes rows 10 to 21.
  EXPECT_EQ(text(31, 1), "sum(R10:21C1:10)");

  ssSheetFreeContents(sheet);
  formula(50, 10, "R1C1+R1C2+R1C3+R1C4");
  at(1, 3);
  // Column 3 becomes column 1, and the old columns 1 and 2 each move one to the right to close the
  // gap. Column 4 is outside and stays.
  ASSERT_EQ(run("block move columns 1 1"), 1);
  EXPECT_EQ(text(50, 10), "R1C2+R1C3+R1C1+R1C4");
  ASSERT_EQ(run("block move columns 1 3"), 1);  // to its own column: nothing
  EXPECT_EQ(text(50, 10), "R1C2+R1C3+R1C1+R1C4");

  ssSheetFreeContents(sheet);
  formula(1, 5, "R10C1+R12C1+R13C1+R22C1+R23C1");
  number(10, 1, 1);
  number(13, 1, 2);
  at(10, 1);
  ASSERT_EQ(run("block move rows 3 20"), 1);
  // Rows 10 to 12 end up at 20 to 22, so the target is the final place of the block. Rows 13 to 22
  // move up by 3, which turns R13 into R10 and R22 into R19; R23 is beyond both and stays.
  EXPECT_EQ(text(1, 5), "R20C1+R22C1+R10C1+R19C1+R23C1");
  EXPECT_EQ(value(20, 1), 1);
  EXPECT_EQ(value(10, 1), 2);

  ASSERT_NE(ssTestSheet("other"), nullptr);
  EXPECT_EQ(run("block move area other.R1C1 R2C2"), 0);
  EXPECT_EQ(errors.back(), SS_MSG_NOT_HERE);
}

// ---- Names -----------------------------------------------------------------------------

TEST_F(SsRanges, NameDefinitionsAreChecked) {
  // A name that reads as a cell reference is refused even when it is defined as that same cell.
  // Whether the name or the definition is bad, the error is the same.
  const char* bad[][2] = {
      {"abcdefghijklmnop", "R1C1"},
      {"x", "R1C1:R2C2+R1C1:R2C2+R1C1:R2C2+R1C1:R"},
      {"R2C2", "R2C2"},
      {"1abc", "R1C1"},
      {"R1C1", "R2C2"},
  };
  for (auto& b : bad) {
    SCOPED_TRACE(b[0]);
    errors.clear();
    EXPECT_EQ(run(std::string("block ranges define \"") + b[0] + "\" \"" + b[1] + "\""), 0);
    EXPECT_EQ(errors, std::vector<int>{SS_MSG_BAD_NAME});
  }
  at(4, 7);
  ASSERT_EQ(run("block ranges define \"here\" \"\""), 1);
  EXPECT_EQ(nameDef("here"), "R4C7");
  EXPECT_EQ(sheet->changed, 1);
  // Replacing an existing name asks first: answer 2 keeps the old definition and answer 1 replaces
  // it.
  replies = {2};
  EXPECT_EQ(run("block ranges define \"here\" \"R9C9\""), 0);
  EXPECT_EQ(asked.back(), "1214:here");
  EXPECT_EQ(nameDef("here"), "R4C7");
  replies = {1};
  EXPECT_EQ(run("block ranges define \"here\" \"R9C9\""), 1);
  EXPECT_EQ(nameDef("here"), "R9C9");
}

TEST_F(SsRanges, DeletingNames) {
  ASSERT_EQ(run("block ranges define \"a\" \"R1C1:R2C2\""), 1);
  ASSERT_EQ(run("block ranges define \"b\" \"a\""), 1);
  formula(7, 3, "sum(b)");
  formula(9, 1, "sum(b)");
  EXPECT_EQ(run("block ranges remove \"b\""), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_NAME_USED});
  // Two formulas use the name; the error gives the place of the first by row, R7C3.
  EXPECT_EQ((std::vector<long>{7, 3, 0}), errorArgs);
  ssSheetFreeContents(sheet);
  ASSERT_EQ(run("block ranges define \"a\" \"R1C1:R2C2\""), 1);
  ASSERT_EQ(run("block ranges define \"b\" \"a\""), 1);
  // A name used only by another name can go: b takes over the cells that a stood for.
  ASSERT_EQ(run("block ranges remove \"a\""), 1);
  EXPECT_EQ(nameDef("b"), "R1:2C1:2");
  // The freed slot is taken again; the last name gone empties the table.
  ASSERT_EQ(run("block ranges define \"third\" \"R3C3\""), 1);
  EXPECT_EQ(ssNameFind("third", sheet), 1);
  ASSERT_EQ(run("block ranges remove \"third\""), 1);
  ASSERT_EQ(run("block ranges remove \"b\""), 1);
  EXPECT_EQ(sheet->nameCount, 0);
  EXPECT_EQ(run("block ranges remove \"b\""), 0);
  EXPECT_EQ(errors.back(), SS_MSG_BAD_NAME);
}

TEST_F(SsRanges, ListingDropsNamesOfDeletedCellsAndPrints) {
  ASSERT_EQ(run("block ranges define \"gone\" \"R5C1\""), 1);
  at(5, 1);
  ASSERT_EQ(run("block delete rows 1"), 1);
  // The row delete left the name as a deleted reference. The first listing drops it and succeeds,
  // so the second finds no names at all.
  EXPECT_EQ(run("block ranges edit"), 1);
  EXPECT_EQ(sheet->nameCount, 0);
  EXPECT_EQ(run("block ranges edit"), 0);
  EXPECT_EQ(errors.back(), 2017);  // no range names
  // Printing: the heading, one line a name, a page break after page length - 10.
  static std::vector<std::string> printed;
  printed.clear();
  ssTextJob.open = []() { return 0; };
  ssTextJob.out = [](const char* t) {
    printed.push_back(t);
    return 1;
  };
  ssTextJob.close = []() {};
  // A page length of 14 less 10 leaves 4 lines, so the heading, the blank line and two names fill
  // a page, and the break is printed at index 4.
  ssTextJob.pageLines = []() { return 14; };
  for (char c = '1'; c <= '6'; ++c) ASSERT_EQ(run(std::string("block ranges define \"n") + c + "\" \"R1C1\""), 1);
  ASSERT_EQ(run("block ranges print"), 1);
  ASSERT_GE(printed.size(), 3u);
  EXPECT_EQ(printed[0].rfind("Range names of worksheet main", 0), 0u) << printed[0];
  EXPECT_EQ(printed[1], "\n");
  // The name is padded to 30 characters, with one more space before the definition.
  EXPECT_EQ(printed[2], std::string("n1") + std::string(28, ' ') + " R1C1\n");
  // 3 lines, then a break once the count passes 4: a, b then the heading again.
  EXPECT_EQ(printed[4], "\n");
  EXPECT_EQ(printed[5], printed[0]);
  EXPECT_EQ(printed.back(), "\n");
}

// ---- Blank, fill, hide, justify, reformat --------------------------------------------------

TEST_F(SsRanges, BlankingRanges) {
  number(1, 1, 1);
  number(2, 2, 2);
  replies = {2};
  // Declining returns 2 and not 0, which sets it apart from a refused command.
  EXPECT_EQ(run("block empty sheet"), 2);
  EXPECT_EQ(sheet->cellCount, 2);
  replies = {1};
  EXPECT_EQ(run("block empty sheet"), 1);
  EXPECT_EQ(sheet->cellCount, 0);
  EXPECT_EQ(sheet->blocks[0], nullptr);
  EXPECT_EQ(sheet->recalcNeeded, 1);
  number(3, 1, 1);
  number(3, 2, 1);
  cell(3, 2)->kind |= SK_LOCKED;
  sheet->protectOn = 1;
  sheet->protectEmpty = 1;
  EXPECT_EQ(run("block empty area R1C1:R4C4"), 0);
  // One cell is reported, the locked R3C2. The empty positions of the area don't count here, even
  // with protectEmpty set.
  EXPECT_EQ((std::vector<long>{1, 3, 2}), errorArgs);
  sheet->protectOn = 0;
  EXPECT_EQ(run("block empty area R1C1:R4C4"), 1);
  EXPECT_EQ(sheet->cellCount, 0);
}

TEST_F(SsRanges, FillingSeries) {
  label(2, 2, "x");
  ASSERT_EQ(run("block fill area R1C1:R3C2 1 1"), 1);
  // The series runs down each column before it goes on to the next, and it overwrites the label in
  // R2C2.
  const double want[3][2] = {{1, 4}, {2, 5}, {3, 6}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(value(r + 1, c + 1), want[r][c]);
  EXPECT_EQ(sheet->cellCount, 6);
  // Format 4 is the one the percent command sets, so the fill reads its start and step of 5 as 5
  // percent: 0.05, 0.1, 0.15.
  sheet->valueAttr = 4 << 6;
  at(10, 3);
  ASSERT_EQ(run("block fill rows 3 5 5"), 1);
  EXPECT_DOUBLE_EQ(value(10, 3), 0.05);
  EXPECT_DOUBLE_EQ(value(11, 3), 0.1);
  EXPECT_DOUBLE_EQ(value(12, 3), 0.15);
  EXPECT_EQ(cell(10, 4), nullptr);
  EXPECT_EQ(ssNumber(cell(11, 3))->attr, 4 << 6);
}

TEST_F(SsRanges, HidingAligningAndFormatting) {
  number(1, 1, 1);
  ASSERT_EQ(run("block hide area R1C1:R1C2"), 1);
  EXPECT_TRUE(cell(1, 1)->kind & SK_HIDDEN);
  // Hiding marks existing cells only, so a number stored later in the hidden area is visible.
  number(1, 2, 2);  // an empty position stays unhidden
  EXPECT_FALSE(cell(1, 2)->kind & SK_HIDDEN);
  ASSERT_EQ(run("block hide unhide R1C1"), 1);
  EXPECT_FALSE(cell(1, 1)->kind & SK_HIDDEN);
  ASSERT_EQ(run("block hide expose"), 1);
  EXPECT_EQ(ssShowHidden, 1);

  ASSERT_EQ(run("block align right R1C1:R1C2"), 1);
  EXPECT_EQ(cell(1, 1)->kind & SK_ALIGN, SK_RIGHT);
  ASSERT_EQ(run("block align standard R1C1:R1C2"), 1);
  EXPECT_EQ(cell(1, 2)->kind & SK_ALIGN, 0);

  // Format-only cells for the empty positions; a number typed there takes it.
  ssSheetFreeContents(sheet);
  ASSERT_EQ(run("block numbers area R1C1:R2C2 fixed 2"), 1);
  // Formatting an area creates a cell for each empty position to hold the format until something
  // is entered there.
  EXPECT_EQ(sheet->cellCount, 4);
  EXPECT_TRUE(ssNumber(cell(2, 2))->attr & SA_FORMAT_ONLY);
  at(2, 2);
  ASSERT_EQ(ssTestSetCell(8, "3.14159"), 1);
  // The format code sits from bit 6 up and the number of decimals from bit 2 up: fixed is 1, with
  // 2 decimals.
  EXPECT_EQ(ssNumber(cell(2, 2))->attr & SA_FORMAT, (1 << 6) | (2 << 2));
  ASSERT_EQ(run("block numbers area R2C2 fixed 20"), 1);
  // The decimals have four bits, so 20 is held at 15 and does not spill into the format code.
  EXPECT_EQ((ssNumber(cell(2, 2))->attr >> 2) & 0x0F, 15);
  formula(5, 5, "1+1");
  recalc();
  at(5, 5);
  ASSERT_EQ(run("block numbers columns 1 percent 1"), 1);
  // The result bits share the attribute word with the format and must survive a reformat.
  EXPECT_EQ(ssFormula(cell(5, 5))->attr & SA_RESULT, 1);
  EXPECT_EQ((ssFormula(cell(5, 5))->attr >> 6) & 0x0F, 4);
  // Unlike the area form above, formatting a whole column makes no cells for its empty positions.
  EXPECT_EQ(cell(6, 5), nullptr);
  ASSERT_EQ(run("window view formulas"), 1);
  EXPECT_EQ(ssFirstWindow.v.viewMode, 1);
  EXPECT_EQ(sheet->view.viewMode, 1);
}

// ---- Locks ------------------------------------------------------------------------------------

TEST_F(SsRanges, LocksProtectionAndSealing) {
  number(1, 1, 1);
  label(1, 2, "a");
  formula(1, 3, "R1C1");
  // Locks only the plain number; the label and the formula are passed over, although the formula's
  // result is a number too.
  ASSERT_EQ(run("block protect lock numbers R1C1:R1C3"), 1);
  EXPECT_TRUE(cell(1, 1)->kind & SK_LOCKED);
  EXPECT_FALSE(cell(1, 2)->kind & SK_LOCKED);
  EXPECT_FALSE(cell(1, 3)->kind & SK_LOCKED);
  at(1, 2);
  ASSERT_EQ(run("lock cell"), 1);
  EXPECT_TRUE(cell(1, 2)->kind & SK_LOCKED);
  ASSERT_EQ(run("block protect enable"), 1);
  EXPECT_EQ(sheet->protectOn, 1);
  // Locks can be taken off while protection is on.
  ASSERT_EQ(run("block protect unlock R1C1:R1C3"), 1);
  EXPECT_FALSE(cell(1, 1)->kind & SK_LOCKED);

  sheet->changed = 1;
  EXPECT_EQ(run("block protect seal"), 0);
  EXPECT_EQ(errors.back(), SS_MSG_SEAL_UNSAVED);
  // Sealing refuses a sheet with unsaved changes, so the flag has to be cleared before the
  // question is reached.
  sheet->changed = 0;
  replies = {2};
  EXPECT_EQ(run("block protect seal"), 0);
  EXPECT_EQ(sheet->formulasSealed, 0);
  replies = {1};
  ASSERT_EQ(run("block protect seal"), 1);
  EXPECT_EQ(sheet->formulasSealed, 1);
  // Sealing leaves the formula's tokens in the cell.
  EXPECT_EQ(text(1, 3), "R1C1");
  // Cleared again so that the refusal comes from the existing seal and not from unsaved changes.
  sheet->changed = 0;
  EXPECT_EQ(run("block protect seal"), 0);
  EXPECT_EQ(errors.back(), SS_MSG_SEALED_ALREADY);
}
