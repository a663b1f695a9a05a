// Fixture of the sort, matrix and regression tests: the worksheet tests'
// fixture with the spreadsheet's tree, the worksheet files' commands wired
// into the module's calls, and setters and a reader of cells.
#pragma once
#include "ss_support.h"

class SsAnalysisTest : public SsTreeTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  void number(int row, int col, double v);
  void label(int row, int col, const char* text);
  void formula(int row, int col, const char* text);
  // A number cell's value; NaN when the cell holds no number.
  double value(int row, int col);
};
