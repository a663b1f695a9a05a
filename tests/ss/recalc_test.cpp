// Recalculation: natural order with its chain, partial recalculation from a
// changed constant, circular references and the deferred pass, iteration to a
// convergence cell, the row and column orders, and slices that a waiting key
// suspends and the idle hook resumes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/headless_screen.h"
#include "lang/expr/eval.h"
#include "lang/values/value.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "ss_support.h"
#include "platform/event.h"
#include "supervisor/keys/key.h"

namespace {

class Recalc : public SsTest {
 protected:
  void SetUp() override {
    SsTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, false));
    sheet->autoRecalc = 0;
    ssRecalcEvalCount = 0;
  }
  void TearDown() override {
    keyIdleHook = nullptr;
    ssWorkLimit = 300;
    headlessScreenClose();
    SsTest::TearDown();
  }
  void formula(int row, int col, const char* text) {
    ASSERT_EQ(ssCellStore(sheet, row, col, 0, text, SK_FORMULA, 0, 0), 1) << text;
  }
  void number(int row, int col, double v) {
    ASSERT_EQ(ssCellStore(sheet, row, col, v, nullptr, SK_NUMBER, 0, 0), 1);
  }
  void recalcAll() {
    sheet->calcPhase = 1;
    ssRecalc(1);
    ASSERT_EQ(sheet->calcPhase, 0);
  }
  double value(int row, int col) {
    CellRec* c = ssTestCell(sheet, row, col);
    if (!c) return -1e300;
    if ((c->kind & SK_CONTENT) == SK_NUMBER) return ssNumber(c)->value;
    return ssFormula(c)->result.num;
  }
  // The calculation chain as "row,col" items.
  std::vector<std::string> chain() {
    std::vector<std::string> out;
    int row = sheet->chainHeadRow, col = sheet->chainHeadCol;
    while (row && out.size() < 100) {
      out.push_back(std::to_string(row) + "," + std::to_string(col));
      SsFormulaCell* f = ssFormula(ssTestCell(sheet, row, col));
      row = ssCellOpRow(f->nextLink);
      col = ssCellOpCol(f->nextLink);
    }
    return out;
  }
};

}  // namespace

TEST_F(Recalc, NaturalOrderComputesWhatAFormulaReadsFirstAndChainsIt) {
  formula(1, 1, "R1C2+1");
  formula(1, 2, "2");
  formula(2, 1, "(R1C1+R1C2)*R3C1");
  number(3, 1, 10);
  recalcAll();
  EXPECT_EQ(value(1, 2), 2);
  EXPECT_EQ(value(1, 1), 3);
  EXPECT_EQ(value(2, 1), 50);
  EXPECT_EQ(chain(), (std::vector<std::string>{"1,2", "1,1", "2,1"}));
  EXPECT_EQ(ssRecalcEvalCount, 3);
  EXPECT_EQ(sheet->recalcNeeded, 0);
  EXPECT_EQ(sheet->orderStale, 0);
  EXPECT_EQ(sheet->circularShown, 0);

  // Nothing changed: nothing is computed again.
  ssRecalcEvalCount = 0;
  recalcAll();
  EXPECT_EQ(ssRecalcEvalCount, 0);
}

TEST_F(Recalc, AChangedConstantRecomputesTheChainFromItsFirstReader) {
  number(1, 1, 1);
  formula(1, 2, "R1C1+1");
  formula(1, 3, "R1C2+1");
  formula(1, 4, "R1C3+R2C1");
  number(2, 1, 5);
  recalcAll();
  EXPECT_EQ(value(1, 4), 8);

  // Read only by the last formula: that one alone.
  number(2, 1, 6);
  EXPECT_EQ(sheet->recalcNeeded, 1);
  ssRecalcEvalCount = 0;
  recalcAll();
  EXPECT_EQ(ssRecalcEvalCount, 1);
  EXPECT_EQ(value(1, 4), 9);

  // Read by the first: the whole chain.
  number(1, 1, 11);
  ssRecalcEvalCount = 0;
  recalcAll();
  EXPECT_EQ(ssRecalcEvalCount, 3);
  EXPECT_EQ(value(1, 4), 19);
}

TEST_F(Recalc, ASelfReferenceIsCircularAndComputedOnceInTheDeferredPass) {
  formula(1, 1, "R1C1+1");
  formula(2, 1, "R1C1*2");
  recalcAll();
  EXPECT_EQ(sheet->circularShown, 1);
  EXPECT_EQ(value(1, 1), 1);
  EXPECT_EQ(value(2, 1), 2);
  EXPECT_EQ(ssRecalcEvalCount, 2);

  // A pass without one clears the indicator.
  formula(1, 1, "5");
  recalcAll();
  EXPECT_EQ(sheet->circularShown, 0);
  EXPECT_EQ(value(2, 1), 10);
}

TEST_F(Recalc, IterationStopsWhenTheConvergenceCellSettles) {
  // x = x/2 + 1 from 0: 1, 1.5, 1.75 ... the second change is within 0.6.
  formula(1, 1, "R1C1/2+1");
  sheet->iterRow = 1;
  sheet->iterCol = 1;
  sheet->iterTolerance = 0.6;
  sheet->maxIterations = 5;
  recalcAll();
  EXPECT_EQ(ssRecalcEvalCount, 2);
  EXPECT_EQ(value(1, 1), 1.5);

  // Without a convergence cell all five passes run.
  sheet->iterRow = 0;
  formula(1, 1, "R1C1/2+1");
  ssRecalcEvalCount = 0;
  recalcAll();
  EXPECT_EQ(ssRecalcEvalCount, 5);
  EXPECT_DOUBLE_EQ(value(1, 1), 1.9375);
}

TEST_F(Recalc, RowAndColumnOrdersLetAForwardReferenceSeeThePreviousValue) {
  struct Case {
    int order;
    double r1c1, r1c2;
  } cases[] = {{0, 7, 7}, {1, 0, 7}, {2, 0, 0}};
  for (const Case& c : cases) {
    ssCoreReset();
    sheet = ssSheetNew("main", "main.ws");
    ASSERT_NE(sheet, nullptr);
    ssCurSheet = sheet;
    calcSheet = sheet;
    sheet->autoRecalc = 0;
    sheet->calcOrder = static_cast<int16_t>(c.order);
    formula(1, 1, "R1C2");
    formula(1, 2, "R2C1");
    formula(2, 1, "7");
    recalcAll();
    EXPECT_EQ(value(2, 1), 7) << c.order;
    EXPECT_EQ(value(1, 2), c.r1c2) << c.order;
    EXPECT_EQ(value(1, 1), c.r1c1) << c.order;
  }
}

TEST_F(Recalc, ErrorResultsAreCountedExceptAReferencedError) {
  int saved = calcDivZeroError;
  calcDivZeroError = 1;
  formula(1, 1, "1/0");
  formula(1, 2, "R1C1+1");
  recalcAll();
  calcDivZeroError = saved;
  SsFormulaCell* a = ssFormula(ssTestCell(sheet, 1, 1));
  SsFormulaCell* b = ssFormula(ssTestCell(sheet, 1, 2));
  EXPECT_EQ(a->attr & SA_RESULT, 3);
  EXPECT_EQ(a->result.num, CE_DIV0);
  EXPECT_EQ(b->attr & SA_RESULT, 3);
  EXPECT_EQ(b->result.num, 7);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_RECALC_ERRORS});
}

// An error is reported when it is new: a formula that keeps the same error
// through later recalculations is not reported again, one whose error changes
// or comes back after a good value is.
TEST_F(Recalc, OnlyNewErrorsAreReported) {
  number(1, 3, -1);
  formula(1, 1, "sqrt(R1C3)");
  recalcAll();
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_RECALC_ERRORS});
  errors.clear();
  formula(2, 1, "R1C3*2");  // a new formula: the whole worksheet is computed again
  recalcAll();
  EXPECT_EQ(ssFormula(ssTestCell(sheet, 1, 1))->attr & SA_RESULT, 3);
  EXPECT_EQ(errors, std::vector<int>{});
  number(1, 3, 4);
  recalcAll();
  EXPECT_EQ(value(1, 1), 2);
  number(1, 3, -4);
  recalcAll();
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_RECALC_ERRORS});
}

namespace {

// The report as the message layer shows it: it waits for a key. The cell it
// was shown on is kept.
int reportRow, reportCol;
void reportWaits(int message, long) {
  SsTest::errors.push_back(message);
  reportRow = ssCurRow;
  reportCol = ssCurCol;
  keyGet();
}

}  // namespace

// The key that puts the report away still does its work afterwards (Escape
// and Enter only acknowledge it), and the report names the current cell, not
// the last formula computed.
TEST_F(Recalc, TheKeyThatPutsTheReportAwayIsKept) {
  ssCoreCalls.errorNumber = reportWaits;
  number(5, 3, -1);
  formula(5, 1, "sqrt(R5C3)");
  const struct {
    int key, keptAfter;
  } cases[] = {{336, 336}, {'6', '6'}, {KEY_ESCAPE, 0}, {KEY_ENTER, 0}};
  int value = -1;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.key);
    number(5, 3, value--);  // the formula that reads it is computed again
    ssFormula(ssTestCell(sheet, 5, 1))->attr &= static_cast<uint16_t>(~SA_RESULT);  // its error is new
    errors.clear();
    ssCurRow = 2;
    ssCurCol = 7;
    keyUnget(k.key);
    recalcAll();
    EXPECT_EQ(errors, std::vector<int>{SS_MSG_RECALC_ERRORS});
    EXPECT_EQ(reportRow, 2);
    EXPECT_EQ(reportCol, 7);
    EXPECT_EQ(keyPushedBack(), k.keptAfter);
    keyUngetTake();
  }
}

namespace {

// A cell fetch that pushes a key back after a number of fetches, as if the
// user typed while the recalculation ran.
int fetchesBeforeKey;
int keyAfterFetches(void* s, int row, int col) {
  if (fetchesBeforeKey > 0 && --fetchesBeforeKey == 0) keyUnget('x');
  return ssCalcFetch(s, row, col);
}

}  // namespace

TEST_F(Recalc, AWaitingKeySuspendsWithinASliceAndTheIdleHookResumes) {
  // Two copies of a worksheet of 2,000 chained formulas, one computed in one
  // go, the other interrupted.
  auto build = [](SheetRec* s) {
    ssCurSheet = s;
    calcSheet = s;
    s->autoRecalc = 0;
    for (int r = 1; r <= 400; ++r) {
      char text[64];
      ASSERT_EQ(ssCellStore(s, r, 1, r, nullptr, SK_NUMBER, 0, 0), 1);
      std::snprintf(text, sizeof text, r > 1 ? "R%dC1*2+R%dC2" : "R%dC1*2", r, r - 1);
      ASSERT_EQ(ssCellStore(s, r, 2, 0, text, SK_FORMULA, 0, 0), 1);
      for (int c = 3; c <= 6; ++c) {
        std::snprintf(text, sizeof text, "R%dC%d+R%dC1", r, c - 1, r);
        ASSERT_EQ(ssCellStore(s, r, c, 0, text, SK_FORMULA, 0, 0), 1);
      }
    }
  };
  SheetRec* whole = ssTestSheet("whole");
  build(whole);
  whole->calcPhase = 1;
  ssRecalc(1);
  ASSERT_EQ(whole->calcPhase, 0);

  build(sheet);
  calcHooks.cellFetch = keyAfterFetches;
  fetchesBeforeKey = 1000;
  sheet->calcPhase = 1;
  ssRecalcEvalCount = 0;
  ssRecalc(0);
  // Stopped within one slice of the key.
  EXPECT_NE(sheet->calcPhase, 0);
  EXPECT_GT(sheet->formulasLeft, 0);
  EXPECT_LT(ssRecalcEvalCount, 1000 / 2 + ssWorkLimit);
  EXPECT_EQ(keyIdleHook, ssRecalcIdle);
  EXPECT_EQ(ssCurSheet, sheet);
  ASSERT_EQ(keyGet(), 'x');

  keyIdleHook();
  EXPECT_EQ(sheet->calcPhase, 0);
  EXPECT_EQ(keyIdleHook, nullptr);
  EXPECT_EQ(ssRecalcEvalCount, 2000);
  for (int r = 1; r <= 400; r += 57)
    for (int c = 2; c <= 6; ++c) {
      ssCellFetch(whole, r, c);
      double want = ssFormula(ssFetchCell)->result.num;
      EXPECT_EQ(value(r, c), want) << r << "," << c;
    }
}
