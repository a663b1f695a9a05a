// The command lines cell entry builds, compiled against the spreadsheet's
// command-word tree and run through the dispatcher; the recalculation options
// command; the quoting check of label lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/value.h"
#include "ss/core/entry.h"
#include "ss/core/module.h"
#include "ss/core/recalc.h"
#include "ss/core/sheet.h"
#include "ss_support.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "tools/resbuild/tree.h"

namespace {

class EntryLines : public SsTreeTest {};

}  // namespace

TEST_F(EntryLines, EveryKindOfEntryCompilesToTheStoreValueCommand) {
  sheet->autoRecalc = 0;
  struct Case {
    int word;
    const char* text;  // as the entry loop writes it
    uint16_t content;
    double value;
    int format;        // -1: the worksheet's own
  } cases[] = {
      {SS_WORD_NUMBER, "1", SK_NUMBER, 1, -1},
      {SS_WORD_NUMBER, "12%", SK_NUMBER, 0.12, SS_FMT_PERCENT},
      {SS_WORD_NUMBER, "$5", SK_NUMBER, 5, SS_FMT_CURRENCY},
      {SS_WORD_NUMBER, "2*3", SK_NUMBER, 6, -1},
      {SS_WORD_LABEL, "\"ab \"\"c\"\"\"", SK_LABEL, 0, -1},
      {SS_WORD_FORMULA, "\"R20C1+1\"", SK_FORMULA, 1, -1},
      {SS_WORD_DATE, "\"12 mar 98\"", SK_NUMBER, 35865, 10},
      {SS_WORD_DATE2, "\"35865\"", SK_NUMBER, 35865, 11},
      {SS_WORD_DATE3, "\"35865\"", SK_NUMBER, 35865, 12},
      {SS_WORD_TIME, "\"18:00\"", SK_NUMBER, 0.75, 14},
      {SS_WORD_TIME2, "\"6:00\"", SK_NUMBER, 0.25, 15},
  };
  int row = 0;
  for (const Case& c : cases) {
    ++row;
    std::string enter = menuWord(SS_WORD_ENTER), kind = menuWord(c.word);
    ASSERT_NE(enter, "") << c.word;
    ASSERT_NE(kind, "") << c.word;
    std::string line = enter + " " + kind + " " + c.text;
    int opcode = 0;
    ssCurRow = static_cast<int16_t>(row);
    ASSERT_EQ(run(line, &opcode), 1) << line;
    EXPECT_EQ(opcode, 201) << line;
    CellRec* cell = ssTestCell(sheet, row, 1);
    ASSERT_NE(cell, nullptr) << line;
    EXPECT_EQ(cell->kind & SK_CONTENT, c.content) << line;
    if (c.content == SK_LABEL) {
      EXPECT_STREQ(ssLabel(cell)->text, "ab \"c\"") << line;
      continue;
    }
    uint16_t attr = c.content == SK_NUMBER ? ssNumber(cell)->attr : ssFormula(cell)->attr;
    double v = c.content == SK_NUMBER ? ssNumber(cell)->value : ssFormula(cell)->result.num;
    EXPECT_DOUBLE_EQ(v, c.value) << line;
    EXPECT_EQ(ssFormatType(attr), c.format < 0 ? ssFormatType(sheet->valueAttr) : c.format) << line;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(EntryLines, QuotedTextsReadBack) {
  struct Case {
    const char* quoted;
    const char* text;
    int same;
  } cases[] = {
      {"\"abc\"", "abc", 1},     {"\"a\"\"b\"", "a\"b", 1}, {"\"\"", "", 1},
      {"\"ab\"", "abc", 0},      {"\"a\"b\"", "a\"b", 0},   {"abc", "abc", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ssQuotedReadsBack(c.quoted, c.text), c.same) << c.quoted;
}

TEST_F(EntryLines, RecalculationOptions) {
  // Automatic off and on, and the default for new worksheets with it.
  ASSERT_EQ(run("calc manual"), 1);
  EXPECT_EQ(sheet->autoRecalc, 0);
  EXPECT_EQ(ssDefaults.autoRecalc, 0);
  ASSERT_EQ(run("calc automatic"), 1);
  EXPECT_EQ(sheet->autoRecalc, 1);

  // A new order makes the chain stale; the same order again does not.
  sheet->orderStale = sheet->recalcNeeded = 0;
  ASSERT_EQ(run("calc order rows"), 1);
  EXPECT_EQ(sheet->calcOrder, 2);
  EXPECT_EQ(sheet->orderStale, 1);
  EXPECT_EQ(sheet->recalcNeeded, 1);
  sheet->orderStale = 0;
  ASSERT_EQ(run("calc order rows"), 1);
  EXPECT_EQ(sheet->orderStale, 0);
  ASSERT_EQ(run("calc order natural"), 1);
  EXPECT_EQ(sheet->calcOrder, 0);

  // Iteration: a convergence cell with its tolerance and passes, at least 1.
  ASSERT_EQ(run("calc iterate until R3C4 0.5 7"), 1);
  EXPECT_EQ(sheet->iterRow, 3);
  EXPECT_EQ(sheet->iterCol, 4);
  EXPECT_DOUBLE_EQ(sheet->iterTolerance, 0.5);
  EXPECT_EQ(sheet->maxIterations, 7);
  ASSERT_EQ(run("calc iterate passes 0"), 1);
  EXPECT_EQ(sheet->iterRow, 0);
  EXPECT_EQ(sheet->maxIterations, 1);
  ASSERT_EQ(run("calc iterate once"), 1);
  EXPECT_EQ(sheet->maxIterations, 0);

  // A change of settings sends a running recalculation back to its start.
  sheet->calcPhase = 3;
  ASSERT_EQ(run("calc order columns"), 1);
  EXPECT_EQ(sheet->calcPhase, 1);
  sheet->calcPhase = 0;
}

TEST_F(EntryLines, RecalculateNowComputesTheWorksheet) {
  sheet->autoRecalc = 0;
  ASSERT_EQ(ssCellStore(sheet, 1, 1, 0, "R1C2+1", static_cast<uint16_t>(sheet->valueKind | SK_FORMULA),
                        sheet->valueAttr, 0), 1);
  ASSERT_EQ(ssCellStore(sheet, 1, 2, 2, nullptr, SK_NUMBER, 0, 0), 1);
  msgErrorCount = 0;
  // Started by the command, worked through while the user does nothing.
  ASSERT_EQ(run("calc now"), 1);
  ASSERT_EQ(keyIdleHook, ssRecalcIdle);
  keyIdleHook();
  EXPECT_EQ(ssFormula(ssTestCell(sheet, 1, 1))->result.num, 3);
  EXPECT_EQ(sheet->calcPhase, 0);
  EXPECT_EQ(keyIdleHook, nullptr);
}
