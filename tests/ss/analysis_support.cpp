// The fixture of the sort, matrix and regression tests (analysis_support.h).
#include "analysis_support.h"

#include <cmath>

#include "ss/core/module.h"
#include "ss/core/sheet.h"
#include "ss/files/sheet/files.h"
#include "ss/files/analysis/matrix.h"

// Adds the worksheet file commands to the tree fixture and gives the tests cell setters that fail
// the test when a store is refused. The base fixture is set up first and torn down last.
void SsAnalysisTest::SetUp() {
  SsTreeTest::SetUp();
  ssModuleCalls.fileCommand = ssFilesCommand;
}

void SsAnalysisTest::TearDown() {
  // This global outlives the fixture, so a value set by one test must not reach the next.
  ssSortFailAt = 0;
  ssModuleCallsReset();
  SsTreeTest::TearDown();
}

void SsAnalysisTest::number(int row, int col, double v) {
  ASSERT_EQ(ssCellStore(sheet, row, col, v, nullptr, SK_NUMBER, 0, 0), 1);
}

void SsAnalysisTest::label(int row, int col, const char* text) {
  ASSERT_EQ(ssCellStore(sheet, row, col, 0, text, SK_LABEL, 0, 0), 1);
}

void SsAnalysisTest::formula(int row, int col, const char* text) {
  ASSERT_EQ(ssCellStore(sheet, row, col, 0, text, SK_FORMULA, 0, 0), 1) << text;
}

double SsAnalysisTest::value(int row, int col) {
  CellRec* c = ssTestCell(sheet, row, col);
  // A formula cell gives NaN too, whatever its result, because its content kind differs.
  return c && (c->kind & SK_CONTENT) == SK_NUMBER ? ssNumber(c)->value : NAN;
}
