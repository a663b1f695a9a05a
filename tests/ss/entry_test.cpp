// Cell entry: the store-value command with its compiled parameters, the text
// and key tests of the entry loop, and the computation of one formula cell.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "ss/core/entry.h"
#include "ss/core/module.h"
#include "ss/core/recalc.h"
#include "ss/core/sheet.h"
#include "ss_support.h"
#include "supervisor/keys/key.h"

namespace {

// Entries go through setCell into column 1 of the row held in ssCurRow, and the tests read the
// record back with ssTestCell to check its kind word, attribute and value. The sub-operation picks
// how the text is read: 8 as a number, 0 to 2 as dates, 4 and 5 as times, 6 as a label and 7 as a
// formula. A refused entry returns 0 and must leave the earlier cell as it was. Because the error
// list, the sheet settings and several globals outlast a single call, the tests clear or restore
// them around the calls that depend on them.
class Entry : public SsTest {
 protected:
  int setCell(int op, const char* text) { return ssTestSetCell(op, text); }
};

}  // namespace

TEST_F(Entry, StoreValueCommandReadsEachKindOfEntry) {
  // With automatic recalculation on, the formula case would keep the result 0 instead of 3.
  sheet->autoRecalc = 0;
  // Numbers and formulas take the sheet's value kind, while dates, times and labels take its label
  // kind. The label bit is removed from the latter because a date is stored as a number: "12 mar
  // 98" becomes 35865.
  const uint16_t valueKind = sheet->valueKind, labelKind = sheet->labelKind;
  struct Case {
    int op;
    const char* text;
    uint16_t content;   // 0: nothing stored
    double value;
    int format;         // display format type, -1 unchanged from valueAttr
    uint16_t kindBase;  // the kind word without its content bit
  } cases[] = {
      {8, "1", SK_NUMBER, 1, -1, valueKind},
      {8, "12%", SK_NUMBER, 0.12, SS_FMT_PERCENT, valueKind},
      {8, " 12 % ", SK_NUMBER, 0.12, SS_FMT_PERCENT, valueKind},
      {8, "$5", SK_NUMBER, 5, SS_FMT_CURRENCY, valueKind},
      {8, "2*3", SK_NUMBER, 6, -1, valueKind},
      {0, "35865", SK_NUMBER, 35865, 10, static_cast<uint16_t>(labelKind & ~SK_LABEL)},
      {1, "12 mar 98", SK_NUMBER, 35865, 11, static_cast<uint16_t>(labelKind & ~SK_LABEL)},
      {2, "36525", SK_NUMBER, 36525, 12, static_cast<uint16_t>(labelKind & ~SK_LABEL)},
      {4, "18:00", SK_NUMBER, 0.75, 14, static_cast<uint16_t>(labelKind & ~SK_LABEL)},
      {5, "6:00", SK_NUMBER, 0.25, 15, static_cast<uint16_t>(labelKind & ~SK_LABEL)},
      {6, "abc", SK_LABEL, 0, -1, static_cast<uint16_t>(labelKind & ~SK_LABEL)},
      {7, "1+2", SK_FORMULA, 3, -1, valueKind},
  };
  int row = 1;
  for (const Case& c : cases) {
    // A fresh row for each case keeps an earlier entry from passing as the result of this one.
    ssCurRow = static_cast<int16_t>(row);
    ASSERT_EQ(setCell(c.op, c.text), 1) << c.op << " " << c.text;
    CellRec* cell = ssTestCell(sheet, row, 1);
    ASSERT_NE(cell, nullptr) << c.text;
    EXPECT_EQ(cell->kind & SK_CONTENT, c.content) << c.text;
    // The content bits were compared just above. The mark bit is masked only on the expected side,
    // so a mark copied from the sheet's default kind into the cell fails here.
    EXPECT_EQ(cell->kind & ~SK_CONTENT & ~SK_HIDDEN, c.kindBase & ~SK_CONTENT & ~SK_MARK) << c.text;
    if (c.content == SK_LABEL) {
      EXPECT_STREQ(ssLabel(cell)->text, c.text);
      // The continue skips the increment at the end of the loop, so the row has to advance here
      // too.
      ++row;
      continue;
    }
    uint16_t attr = c.content == SK_NUMBER ? ssNumber(cell)->attr : ssFormula(cell)->attr;
    double v = c.content == SK_NUMBER ? ssNumber(cell)->value : ssFormula(cell)->result.num;
    EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    int want = c.format < 0 ? ssFormatType(sheet->valueAttr) : c.format;
    EXPECT_EQ(ssFormatType(attr), want) << c.text;
    ++row;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(Entry, StoreValueCommandRefusesWithoutStoring) {
  struct Case {
    int op;
    const char* text;
    int message;
  } cases[] = {
      {8, "", SS_MSG_NOT_NUMBER},        {8, "   ", SS_MSG_NOT_NUMBER},
      {8, "\"abc\"", SS_MSG_NOT_NUMBER}, {8, "2*", SS_MSG_NOT_NUMBER},
      {8, "1 2", SS_MSG_NOT_NUMBER},     {0, "31/2/2001", SS_MSG_NOT_NUMBER},
      {4, "23:60", SS_MSG_NOT_NUMBER},
  };
  // The 7 is the witness: after each refusal it must still be in the cell.
  ASSERT_EQ(ssCellStore(sheet, 1, 1, 7, nullptr, SK_NUMBER, 0, 0), 1);
  for (const Case& c : cases) {
    // Clearing per case lets the comparison demand exactly one message.
    errors.clear();
    EXPECT_EQ(setCell(c.op, c.text), 0) << c.text;
    EXPECT_EQ(errors, std::vector<int>{c.message}) << c.text;
    ASSERT_NE(ssTestCell(sheet, 1, 1), nullptr);
    EXPECT_EQ(ssNumber(ssTestCell(sheet, 1, 1))->value, 7) << c.text;
  }

  // A locked cell under protection, and an empty one when empty cells count
  // as locked.
  ASSERT_EQ(ssCellStore(sheet, 1, 1, 7, nullptr, SK_NUMBER | SK_LOCKED, 0, 0), 1);
  sheet->protectOn = 1;
  // The list is cleared once for both refusals, so the final comparison expects two messages, one
  // from the locked cell and one from the empty cell in row 2.
  errors.clear();
  EXPECT_EQ(setCell(8, "5"), 0);
  EXPECT_EQ(ssNumber(ssTestCell(sheet, 1, 1))->value, 7);
  ssCurRow = 2;
  sheet->protectEmpty = 1;
  EXPECT_EQ(setCell(6, "x"), 0);
  EXPECT_EQ(ssTestCell(sheet, 2, 1), nullptr);
  EXPECT_EQ(errors, (std::vector<int>{SS_MSG_LOCKED, SS_MSG_LOCKED}));
  // Protection itself stays on, which shows that protectEmpty alone blocked the entry in row 2.
  sheet->protectEmpty = 0;
  EXPECT_EQ(setCell(6, "x"), 1);
}

TEST_F(Entry, AnUnknownSubOperationEmptiesTheCell) {
  ASSERT_EQ(ssCellStore(sheet, 1, 1, 7, nullptr, SK_NUMBER, 0, 0), 1);
  // The command still reports success, and the text "9" is not stored.
  EXPECT_EQ(setCell(3, "9"), 1);
  EXPECT_EQ(ssTestCell(sheet, 1, 1), nullptr);
}

TEST_F(Entry, AFormulaIsComputedAtOnceOnlyWithoutAutomaticRecalculation) {
  ASSERT_EQ(ssCellStore(sheet, 1, 2, 4, nullptr, SK_NUMBER, 0, 0), 1);
  sheet->autoRecalc = 1;
  ASSERT_EQ(setCell(7, "R1C2*2"), 1);
  // The result stays 0 instead of 4*2 = 8, and recalcNeeded records the work left to do.
  EXPECT_EQ(ssFormula(ssTestCell(sheet, 1, 1))->result.num, 0);
  EXPECT_EQ(sheet->recalcNeeded, 1);
  sheet->autoRecalc = 0;
  ASSERT_EQ(setCell(7, "R1C2*3"), 1);
  EXPECT_EQ(ssFormula(ssTestCell(sheet, 1, 1))->result.num, 12);
  // A formula that does not compile keeps the old one.
  EXPECT_EQ(setCell(7, "R1C2*"), 0);
  EXPECT_EQ(evalErrors, 1);
  EXPECT_EQ(ssFormula(ssTestCell(sheet, 1, 1))->result.num, 12);
}

TEST_F(Entry, DigitsAndMoveKeys) {
  // Blanks share no class bit with digits.
  EXPECT_EQ(ssIsDigits("0123456789"), 1);
  // Empty text passes, so a caller that needs at least one digit has to test for that itself.
  EXPECT_EQ(ssIsDigits(""), 1);
  EXPECT_EQ(ssIsDigits("12 3"), 0);
  EXPECT_EQ(ssIsDigits("1.5"), 0);
  EXPECT_EQ(ssIsDigits("-1"), 0);
  // ssIsMoveKey takes no argument and reads keyCurrent, so the global is saved here and put back
  // at the end.
  int32_t saved = keyCurrent;
  for (int k : {320, 335, 373, 745, 271, 327, 375, 329, 337, 328, 333, 372, 331, 371, 336}) {
    keyCurrent = k;
    EXPECT_EQ(ssIsMoveKey(), 1) << k;
  }
  for (int k : {97, 13, 300, 763, 289, 0xF200}) {
    keyCurrent = k;
    EXPECT_EQ(ssIsMoveKey(), 0) << k;
  }
  keyCurrent = saved;
}

TEST_F(Entry, FormulaResultsByKind) {
  sheet->autoRecalc = 0;
  // Two quoted halves of 150 characters join to 300, past the 240 at which a text result is cut.
  std::string half = "\"" + std::string(150, 'y') + "\"";
  std::string longText = half + "|" + half;
  struct Case {
    const char* formula;
    int kind;       // result kind in the attribute word
    double value;   // number or error code
    size_t length;  // text length
    int reported;
  } cases[] = {
      {"2+3", 1, 5, 0, 0},
      {"\"ab\"", 2, 0, 2, 0},
      {longText.c_str(), 2, 0, 240, 0},
      {"1/0", 3, CE_DIV0, 0, 1},
      {"7", 1, 7, 0, 0},  // a text result before is freed
  };
  int savedDiv = calcDivZeroError;
  calcDivZeroError = 1;
  for (const Case& c : cases) {
    sheet->reportCount = 0;
    // The cases share one cell, so each result replaces that of the case before, including a
    // number after an error and an error after a long text.
    ASSERT_EQ(setCell(7, c.formula), 1) << c.formula;
    SsFormulaCell* f = ssFormula(ssTestCell(sheet, 1, 1));
    ASSERT_EQ(f->attr & SA_RESULT, c.kind) << c.formula;
    // Kind 2 keeps a string pointer in the result; the other kinds keep a number or an error code,
    // so the kind must be known before the result is read.
    if (c.kind == 2)
      EXPECT_EQ(std::strlen(f->result.str), c.length) << c.formula;
    else
      EXPECT_EQ(f->result.num, c.value) << c.formula;
    EXPECT_EQ(sheet->reportCount, c.reported) << c.formula;
  }
  calcDivZeroError = savedDiv;
  // A text result replaced by a number on the same cell record.
  ASSERT_EQ(setCell(7, "\"zz\""), 1);
  CellRec* cell = ssTestCell(sheet, 1, 1);
  ssCurRow = 1;
  // Evaluating the same record again without a new store must yield the same text.
  ssRecalcEval(sheet, cell);
  EXPECT_STREQ(ssFormula(cell)->result.str, "zz");
}
