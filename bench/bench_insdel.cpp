// Inserting and deleting rows of the recalculation benchmark's worksheet
// against one full recalculation of it, in the same run. The worksheet (the
// row number and ten formulas a row) is built through typed entries as in the
// recalculation benchmark, with 9,989 rows by default (99,890 formulas): at
// 9,999 rows the insert is refused, as rows would pass the last one. Then,
// each `runs` times:
//
//   recalc  a full recalculation (every formula computed, ssRecalc)
//   insert  10 rows inserted at row 2 (the cells moved down, every
//           reference of every formula fixed), through the command line
//   delete  the same 10 rows deleted again (the cells moved up, every
//           reference fixed back)
//
// The medians are printed with the ratios insert/recalc and delete/recalc;
// the goal is at most one half for each. The last row's values are compared
// before and after, so a wrong reference fix shows.
//
//   build-bench/bench/bench_insdel [rows [runs]]   (a smoke run: 500 rows, one run)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_sheet.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : benchSize(9989, 500);
  int runs = argc > 2 ? std::atoi(argv[2]) : benchSize(5, 1);
  if (rows < 20 || runs < 1) return 2;
  if (!openOurs()) {
    std::fprintf(stderr, "the program's resources did not load (build the resources first)\n");
    return 1;
  }
  SheetRec* s = benchSheetBuild(rows, nullptr, nullptr);
  if (!s) return 1;
  std::vector<double> before;
  for (int c = 1; c <= 11; ++c) before.push_back(cellValue(s, rows, c));
  std::vector<double> tRecalc, tInsert, tDelete;
  for (int i = 0; i < runs; ++i) {
    s->recalcNeeded = 1;
    s->calcPhase = 1;
    auto a = Clock::now();
    ssRecalc(1);
    auto b = Clock::now();
    ssCurRow = 2;
    ssCurCol = 1;
    if (!enter("block insert rows 10")) return 1;
    auto c = Clock::now();
    ssCurRow = 2;
    ssCurCol = 1;
    if (!enter("block delete rows 10")) return 1;
    auto d = Clock::now();
    tRecalc.push_back(seconds(a, b));
    tInsert.push_back(seconds(b, c));
    tDelete.push_back(seconds(c, d));
  }
  s->recalcNeeded = 1;
  s->calcPhase = 1;
  ssRecalc(1);
  for (int c = 1; c <= 11; ++c)
    if (cellValue(s, rows, c) != before[static_cast<size_t>(c - 1)]) {
      std::fprintf(stderr, "R%dC%d changed after the insert and delete\n", rows, c);
      return 1;
    }
  double r = median(tRecalc), in = median(tInsert), del = median(tDelete);
  std::printf("%d rows, %d runs (medians)\n", rows, runs);
  std::printf("full recalculation   %8.4f s\n", r);
  std::printf("insert 10 rows at 2  %8.4f s   %.3f of the recalculation\n", in, in / r);
  std::printf("delete 10 rows at 2  %8.4f s   %.3f of the recalculation\n", del, del / r);
  return 0;
}
