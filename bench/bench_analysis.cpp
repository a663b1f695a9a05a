// The sort and the matrix inverse against their peers, in one run:
//
//   sort     9,999 rows of five distinct random numbers sorted by column 3
//            descending, then column 1, through the command line (from the
//            command to the last cell moved; no window to repaint, no
//            formula to recalculate), beside `sort -t, -k3,3gr -k1,1g` on
//            the same rows as CSV (the whole process, writing its output)
//   inverse  a 300 x 300 diagonally dominant range inverted into the cells
//            beside it through the command line, beside python3 with numpy
//            reading the same CSV, numpy.linalg.inv, writing CSV (the whole
//            process)
//
// Each side's first column (sort) or a row of the inverse is compared, so a
// peer whose answer differs is not counted. Medians of the runs; the goal is
// a ratio of at most 1.0 for each.
//
//   build-bench/bench/bench_analysis [runs]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_sheet.h"
#include "ss/files/sheet/files.h"

namespace {

double analysisMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Fills rows x 5 distinct numbers into the worksheet and the CSV file.
bool sortRows(SheetRec* s, int rows, const std::string& csv, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<long> u(-1000000000L, 1000000000L);
  std::set<long> seen;
  FILE* f = std::fopen(csv.c_str(), "w");
  if (!f) return false;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= 5; ++c) {
      long v;
      do v = u(rng);
      while (!seen.insert(v).second);
      double x = static_cast<double>(v) / 1000;
      ssCellStore(s, r, c, x, nullptr, SK_NUMBER, 0, 0);
      std::fprintf(f, c < 5 ? "%.3f," : "%.3f\n", x);
    }
  }
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1) return 2;
  (void)&benchSheetBuild;  // the shared worksheet of the other benchmarks is not built here
  if (!openOurs()) {
    std::fprintf(stderr, "the program's resources did not load (build the resources first)\n");
    return 1;
  }
  ssModuleCalls.fileCommand = ssFilesCommand;
  const int rows = benchSize(9999, 200);
  const int n = benchSize(300, 20);
  char tmpl[] = "/tmp/korve_analysisXXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  SheetRec* s = ssSheetNew("bench", "bench.ws");
  if (!s) return 1;
  ssCurSheet = s;
  calcSheet = s;
  s->autoRecalc = 0;

  // ---- sort
  std::vector<double> ours, theirs;
  const bool haveSort = onPath("sort");
  for (int i = 0; i < runs; ++i) {
    if (!sortRows(s, rows, dir + "/rows.csv", 48 + static_cast<unsigned>(i))) return 1;
    ssRangeAll(s);
    auto a = Clock::now();
    if (!enter("block sort rows ascending R1C1:R" + std::to_string(rows) + "C5 3d 1")) return 1;
    ours.push_back(seconds(a, Clock::now()));
    if (!haveSort) continue;
    double t = timed(dir, "LC_ALL=C sort -t, -k3,3gr -k1,1g rows.csv > sorted.csv", "sorted.csv");
    // The peer counts only when its order is ours.
    std::ifstream in(dir + "/sorted.csv");
    std::string line;
    int r = 1;
    bool same = t >= 0;
    while (same && std::getline(in, line)) same = std::strtod(line.c_str(), nullptr) == cellValue(s, r++, 1);
    if (same && r == rows + 1) theirs.push_back(t);
  }
  double so = analysisMedian(ours);
  std::printf("sort %d rows by 2 keys     ours %8.4f s", rows, so);
  if (!theirs.empty()) {
    double st = analysisMedian(theirs);
    std::printf("   sort(1) %8.4f s   ratio %.3f\n", st, so / st);
  } else {
    std::printf("   (sort(1) not run or its order differs)\n");
  }

  // ---- inverse
  ssSheetFreeContents(s);
  {
    std::mt19937 rng(300);
    std::uniform_real_distribution<double> u(-1, 1);
    FILE* f = std::fopen((dir + "/a.csv").c_str(), "w");
    if (!f) return 1;
    for (int r = 1; r <= n; ++r)
      for (int c = 1; c <= n; ++c) {
        double x = std::round(u(rng) * 1000) / 1000 + (r == c ? n : 0);
        ssCellStore(s, r, c, x, nullptr, SK_NUMBER, 0, 0);
        std::fprintf(f, c < n ? "%.3f," : "%.3f\n", x);
      }
    std::fclose(f);
  }
  ours.clear();
  theirs.clear();
  // Debian's python3, where python3-numpy installs (a python3 earlier on the
  // PATH may be another one).
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  const bool havePy = std::system((python + " -c 'import numpy' >/dev/null 2>&1").c_str()) == 0;
  const std::string rc = std::to_string(n);
  const std::string py =
      python + " -c 'import numpy; a = numpy.loadtxt(\"a.csv\", delimiter=\",\"); "
      "numpy.savetxt(\"inv.csv\", numpy.linalg.inv(a), delimiter=\",\", fmt=\"%.17g\")'";
  for (int i = 0; i < runs; ++i) {
    ssRangeAll(s);
    auto a = Clock::now();
    if (!enter("block linear inverse R1C1:R" + rc + "C" + rc + " R1C" + std::to_string(n + 1))) return 1;
    ours.push_back(seconds(a, Clock::now()));
    if (!havePy) continue;
    double t = timed(dir, py, "inv.csv");
    std::vector<double> last = lastRow(dir + "/inv.csv", ',');
    bool same = t >= 0 && static_cast<int>(last.size()) == n;
    for (int c = 0; same && c < n; ++c)
      same = std::fabs(last[static_cast<size_t>(c)] - cellValue(s, n, n + 1 + c)) <= 1e-12;
    if (same) theirs.push_back(t);
  }
  double io = analysisMedian(ours);
  std::printf("inverse %d x %d          ours %8.4f s", n, n, io);
  if (!theirs.empty()) {
    double it = analysisMedian(theirs);
    std::printf("   numpy   %8.4f s   ratio %.3f\n", it, io / it);
  } else {
    std::printf("   (numpy not run or its result differs)\n");
  }
  std::filesystem::remove_all(dir);
  return 0;
}
