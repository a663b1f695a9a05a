// Recalculation against other spreadsheets: a worksheet of 9,999 rows by 11
// columns (the row number in column 1, 99,990 formulas in columns 2-11) is
// built through the store-value command, each entry a command line compiled
// and dispatched as a typed entry is, recalculated in full and written out as
// text. The same workload runs in sc, gnumeric (ssconvert) and LibreOffice
// where they are installed, each reading its own file of the formulas.
//
// What is timed: ours twice, inside this process (entry, recalculation and
// writing, with the resources already loaded) and as a whole program run
// (this executable started again in a child process that loads the
// resources, builds, recalculates and writes); every peer as a whole program
// run (start, read, recalculate, write). Each program runs `runs` times; the
// median is compared and the spread (fastest to slowest) shown. A peer whose
// last row differs from ours is reported but never used in a ratio.
//
//   build-bench/bench/bench_recalc [rows [runs]]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_sheet.h"
#include "lang/values/number.h"
#include "ss/core/recalc.h"

namespace {

struct OurTimes {
  double build = 0, recalc = 0, write = 0;
  std::vector<double> last;
};

bool runOurs(int rows, const std::string& outPath, OurTimes* t) {
  SheetRec* s = benchSheetBuild(rows, &t->build, &t->recalc);
  if (!s) return false;
  auto t2 = Clock::now();
  std::ofstream out(outPath);
  char g[MATH_G_SIZE];
  for (int r = 1; r <= rows; ++r) {
    std::string line;
    for (int c = 1; c <= 11; ++c) {
      if (c > 1) line += ',';
      line += mathFormatG(cellValue(s, r, c), g, 15);
    }
    out << line << '\n';
  }
  out.close();
  auto t3 = Clock::now();
  t->write = seconds(t2, t3);
  for (int c = 1; c <= 11; ++c) t->last.push_back(cellValue(s, rows, c));
  return true;
}

// ---- Peers -----------------------------------------------------------------------

void writeSemi(const std::string& path, int rows) {
  std::ofstream o(path);
  for (int r = 1; r <= rows; ++r) {
    o << r;
    for (const std::string& f : rowFormulasA1(r)) o << ";=" << f;
    o << '\n';
  }
}

// The child run of ours: load the resources, build, recalculate, write.
int oursAlone(int rows, const char* out) {
  if (!openOurs()) return 1;
  OurTimes t;
  return runOurs(rows, out, &t) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--ours-alone") == 0) return oursAlone(std::atoi(argv[2]), argv[3]);
  int rows, runs;
  std::string d;
  if (!benchStart(argc, argv, "korve_bench_recalc", &rows, &runs, &d)) return 1;
  std::printf("workload: %d rows x 11 columns, %d formulas; %d runs of each program\n", rows, rows * 10, runs);

  // Ours inside this process; the worksheet of each run is freed before the next.
  OurTimes ours;
  Times inBuild, inRecalc, inWrite, inTotal;
  for (int i = 0; i < runs; ++i) {
    OurTimes t;
    if (!runOurs(rows, d + "/ours.csv", &t)) {
      std::fprintf(stderr, "building the worksheet failed\n");
      return 1;
    }
    inBuild.runs.push_back(t.build);
    inRecalc.runs.push_back(t.recalc);
    inWrite.runs.push_back(t.write);
    inTotal.runs.push_back(t.build + t.recalc + t.write);
    ours = t;
    while (ssSheetList) {
      SheetRec* s = ssSheetList;
      ssSheetClose(s);
      ssSheetUnlink(s);
    }
    ssCurSheet = nullptr;
  }
  printTimes("ours in-process: entry", inBuild);
  printTimes("ours in-process: recalculation", inRecalc);
  printTimes("ours in-process: writing", inWrite);
  printTimes("ours in-process: total", inTotal);
  std::printf("ours, last row:");
  for (double v : ours.last) std::printf(" %.15g", v);
  std::printf("\n");

  // Ours as a whole program run.
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    std::fprintf(stderr, "cannot find this program to start it again\n");
    return 1;
  }
  self[n] = 0;
  Times whole;
  bool wholeSame = true;
  for (int i = 0; i < runs; ++i) {
    fs::remove(d + "/whole.csv");
    double t = timed(d, "'" + std::string(self) + "' --ours-alone " + std::to_string(rows) + " whole.csv", "whole.csv");
    if (t < 0) {
      std::fprintf(stderr, "the whole-program run of ours failed\n");
      return 1;
    }
    whole.runs.push_back(t);
    wholeSame = wholeSame && sameRow(ours.last, lastRow(d + "/whole.csv", ','));
  }
  printTimes("ours, whole program run", whole);
  if (!wholeSame) std::printf("ours, whole program run: last row DIFFERS from the in-process run\n");

  struct Peer {
    const char* name;
    Times times;
    bool ran, same;
  };
  std::vector<Peer> peers;
  // Runs a peer `runs` times; its output is read after the last run.
  auto runPeer = [&](const char* name, const std::string& command, const std::string& output, auto&& last) {
    Peer p{name, {}, true, false};
    for (int i = 0; i < runs && p.ran; ++i) {
      fs::remove(d + "/" + output);
      double t = timed(d, command, output);
      if (t < 0) p.ran = false;
      else p.times.runs.push_back(t);
    }
    p.same = p.ran && sameRow(ours.last, last());
    peers.push_back(p);
  };
  if (onPath("sc")) {
    writeSc(d + "/bench.sc", rows);
    // sc -v -P prints every cell's value as a "let" line.
    runPeer("sc", "sc -v -P % bench.sc </dev/null > sc.out", "sc.out", [&] { return lastRowSc(d + "/sc.out", rows); });
  } else {
    std::printf("sc: not installed, skipped\n");
  }
  if (onPath("ssconvert")) {
    writeSylk(d + "/bench.slk", rows);
    runPeer("gnumeric (ssconvert)", "ssconvert --recalc bench.slk out.csv >/dev/null", "out.csv",
            [&] { return lastRow(d + "/out.csv", ','); });
  } else {
    std::printf("gnumeric (ssconvert): not installed, skipped\n");
  }
  if (benchSmoke()) {
    std::printf("LibreOffice (soffice): left out of a smoke run\n");
  } else if (onPath("soffice")) {
    writeSemi(d + "/bench_semi.csv", rows);
    fs::create_directories(d + "/lo");
    // Read as semicolon-separated text, written as one comma-separated file
    // of the same name in lo/.
    runPeer("LibreOffice (soffice)",
            "HOME='" + d + "/lo' soffice --headless "
            "--infilter=\"CSV:59,34,76,1,,1033,false,false,false,false,false\" "
            "--convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir lo bench_semi.csv >/dev/null",
            "lo/bench_semi.csv", [&] { return lastRow(d + "/lo/bench_semi.csv", ','); });
  } else {
    std::printf("LibreOffice (soffice): not installed, skipped\n");
  }
  double ourWhole = whole.median(), ourIn = inTotal.median();
  for (const Peer& p : peers) {
    if (!p.ran) {
      std::printf("%s: failed to run or wrote nothing (a LibreOffice without Calc cannot read the file)\n", p.name);
      continue;
    }
    printTimes(p.name, p.times);
    std::printf("  last row %s\n", p.same ? "the same as ours" : "DIFFERS from ours: no ratio");
    if (p.same)
      std::printf("  ours/%s: whole program %.3f, in-process %.3f\n", p.name, ourWhole / p.times.median(),
                  ourIn / p.times.median());
  }
  if (!std::getenv("KORVE_BENCH_KEEP")) fs::remove_all(d);
  else std::printf("files kept in %s\n", d.c_str());
  return 0;
}
