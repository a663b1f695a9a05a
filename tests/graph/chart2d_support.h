// A stand-in chart module for type 0 in the graph tests: its layout puts a
// category axis and a value axis (the data's range, or one the test fixes)
// on the sides the test chooses and lays out the two-dimensional axes; its
// draw draws the axes and a line per series through the value maps. A scope
// registers it and puts the family's slot back; a helper fills a record with
// visible axes and a block of numbers on the current worksheet.
#pragma once
#include <vector>

#include "graph/axes.h"
#include "graph/engine.h"

struct Chart2dTestOptions {
  int categoryShown = 1;  // 1 ticks on categories, 2 between them
  int categoryPosition = 2;
  int valuePosition = 0;
  bool fixedRange = false;  // use min and max below, not the data's
  double min = 0.0, max = 0.0;
};
extern Chart2dTestOptions chart2dTest;

int chart2dTestModule(int op, GraphRec* g);

class Chart2dModuleScope {
 public:
  Chart2dModuleScope();
  ~Chart2dModuleScope();
  Chart2dModuleScope(const Chart2dModuleScope&) = delete;
  Chart2dModuleScope& operator=(const Chart2dModuleScope&) = delete;

 private:
  GrafModuleFn saved_;
};

// A record of type 0 over out (left, bottom, right, top) with black axis
// lines, ticks crossing the axes, labels shown and the legend hidden.
void chart2dTestRecord(GraphRec* g, int left, int bottom, int right, int top);
// Numbers at R1C1 of the current worksheet, one series per column (no
// headers); the record's data block and automatic series point at them.
void chart2dTestData(GraphRec* g, const std::vector<std::vector<double>>& rows);
// Makes each column of the data block a series of its own (the following
// columns its second and third values) instead of automatic series, which
// would take the titles from the block.
void chart2dTestColumns(GraphRec* g);
