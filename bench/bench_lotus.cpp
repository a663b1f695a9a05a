// Lotus worksheet files against other spreadsheets: the worksheet of the
// recalculation benchmark (bench_sheet.h), cut to the 8,192 rows a WK1 file
// holds (81,920 formulas), written as bench.wk1 by our export and read back by our Lotus import, beside gnumeric
// reading the same file (ssconvert bench.wk1 out.csv, no recalculation) and
// writing it in its own format (ssconvert bench.wk1 out.gnumeric), and
// LibreOffice reading it (soffice --headless --convert-to csv bench.wk1).
//
// What is timed: ours inside this process, the export (records built and
// written) and the import (the file read into a new worksheet, its formulas
// translated and compiled; nothing recalculated), each on its own; peers
// are whole program runs. Each runs `runs` times; medians are compared. The
// imported worksheet's last row is checked against the built one, and a
// peer's CSV output too, over the columns that Lotus can express; a peer
// that differs gets no ratio. A peer that is
// not installed is skipped (scripts/deps.sh --bench brings LibreOffice Calc,
// gnumeric is installed by hand for a measurement).
//
//   build-bench/bench/bench_lotus [rows [runs]]
#include "bench_sheet.h"
#include "core/file.h"
#include "ss/files/exchange/lotus.h"

namespace {

// The program's plain average has no Lotus function (Lotus's average counts
// labels as the program's "avga" does): column 10 is written as a label and
// column 11 reads it, so the rows are compared over columns 1 to 9.
bool sameNine(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() < 9 || b.size() < 9) return false;
  for (size_t i = 0; i < 9; ++i)
    if (std::fabs(a[i] - b[i]) > 1e-9 * std::fmax(1.0, std::fabs(a[i])) + 0.01) return false;
  return true;
}

long warned = 0;
void quietWarn(const char*) { ++warned; }

std::vector<double> lastOf(SheetRec* s, int rows) {
  std::vector<double> v;
  for (int c = 1; c <= 11; ++c) v.push_back(cellValue(s, rows, c));
  return v;
}

bool exportTo(SheetRec* s, const std::string& path, int rows) {
  ssCurSheet = s;
  calcSheet = s;
  ssRangeAll(s);
  ssRangeRow2 = static_cast<int16_t>(rows);
  ssRangeCol2 = 11;
  ssLotusWk1 = 1;
  FileRec f{};
  f.handle = -1;
  std::snprintf(f.path, sizeof f.path, "%s", path.c_str());
  fs::remove(path);
  return ssLotusExport(&f, 1, 0) != 0;
}

SheetRec* importFrom(const std::string& path) {
  FileRec f{};
  f.handle = -1;
  std::snprintf(f.path, sizeof f.path, "%s", path.c_str());
  if (!fileOpen(&f, FM_READ)) return nullptr;
  SheetRec* s = ssSheetNew("imported", "");
  if (!s) return nullptr;
  ssCurSheet = s;
  calcSheet = s;
  int ok = ssLotusRead(&f);
  fileClose(&f);
  if (!ok) {
    ssSheetClose(s);
    ssSheetUnlink(s);
    return nullptr;
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int rows, runs;
  std::string d;
  if (!benchStart(argc, argv, "korve_bench_lotus", &rows, &runs, &d)) return 1;
  sysInstallPath = KORVE_BUILD_ROOT "/";
  ssLotusWarn = quietWarn;
  // A WK1 file holds at most 8,192 rows: the worksheet is cut to them.
  if (rows > LT_ROWS_MAX) {
    std::printf("rows: %d asked for, %d written (the most a WK1 file holds)\n", rows, static_cast<int>(LT_ROWS_MAX));
    rows = LT_ROWS_MAX;
  }
  std::printf("workload: %d rows x 11 columns, %d formulas; %d runs of each program\n", rows, rows * 10, runs);
  SheetRec* built = benchSheetBuild(rows, nullptr, nullptr);
  if (!built) {
    std::fprintf(stderr, "building the worksheet failed\n");
    return 1;
  }
  std::vector<double> want = lastOf(built, rows);
  std::string file = d + "/bench.wk1";
  Times exp, imp;
  bool same = true;
  for (int i = 0; i < runs; ++i) {
    auto a = Clock::now();
    if (!exportTo(built, file, rows)) {
      std::fprintf(stderr, "the export failed\n");
      return 1;
    }
    exp.runs.push_back(seconds(a, Clock::now()));
  }
  for (int i = 0; i < runs; ++i) {
    auto a = Clock::now();
    SheetRec* s = importFrom(file);
    double t = seconds(a, Clock::now());
    if (!s) {
      std::fprintf(stderr, "the import failed\n");
      return 1;
    }
    imp.runs.push_back(t);
    same = same && sameNine(want, lastOf(s, rows));
    ssSheetClose(s);
    ssSheetUnlink(s);
  }
  std::error_code ec;
  std::printf("bench.wk1: %ju bytes\n", static_cast<uintmax_t>(fs::file_size(file, ec)));
  std::printf("formulas written as labels: %ld per export\n", warned / runs);
  printTimes("ours in-process: WK1 export", exp);
  printTimes("ours in-process: Lotus import", imp);
  if (!same) std::printf("ours: the imported worksheet DIFFERS from the one exported\n");

  if (onPath("ssconvert")) {
    Times read, write;
    bool ran = true;
    for (int i = 0; i < runs && ran; ++i) {
      fs::remove(d + "/out.csv");
      double t = timed(d, "ssconvert bench.wk1 out.csv >/dev/null", "out.csv");
      if (t < 0) ran = false;
      else read.runs.push_back(t);
      fs::remove(d + "/out.gnumeric");
      t = timed(d, "ssconvert bench.wk1 out.gnumeric >/dev/null", "out.gnumeric");
      if (t < 0) ran = false;
      else write.runs.push_back(t);
    }
    if (!ran) {
      std::printf("gnumeric: failed to run or wrote nothing\n");
    } else {
      printTimes("gnumeric: ssconvert bench.wk1 out.csv", read);
      printTimes("gnumeric: ssconvert bench.wk1 out.gnumeric", write);
      bool peerSame = sameNine(want, lastRow(d + "/out.csv", ','));
      std::printf("  its CSV: %s\n", peerSame ? "the same last row as ours" : "DIFFERS from ours: no ratio");
      if (peerSame)
        std::printf("  ratios ours/gnumeric: import %.3f (goal at most 1.0), export %.3f (goal at most 1.0)\n",
                    imp.median() / read.median(), exp.median() / write.median());
    }
  } else {
    std::printf("gnumeric (ssconvert): not installed, skipped\n");
  }
  if (benchSmoke()) {
    std::printf("LibreOffice (soffice): left out of a smoke run\n");
  } else if (onPath("soffice")) {
    Times read;
    fs::create_directories(d + "/lo");
    std::string env = "HOME='" + d + "/lo' ";
    bool ran = true;
    for (int i = 0; i < runs && ran; ++i) {
      fs::remove(d + "/lo/bench.csv");
      double t = timed(d, env + "soffice --headless --convert-to csv --outdir lo bench.wk1 >/dev/null", "lo/bench.csv");
      if (t < 0) ran = false;
      else read.runs.push_back(t);
    }
    if (ran) {
      printTimes("LibreOffice: soffice --convert-to csv bench.wk1", read);
      bool peerSame = sameNine(want, lastRow(d + "/lo/bench.csv", ','));
      std::printf("  its CSV: %s\n", peerSame ? "the same last row as ours" : "DIFFERS from ours: no ratio");
      if (peerSame) std::printf("  ratio ours/LibreOffice: import %.3f\n", imp.median() / read.median());
    } else {
      std::printf("LibreOffice: failed to run or wrote nothing\n");
    }
  } else {
    std::printf("LibreOffice (soffice): not installed, skipped\n");
  }
  if (!std::getenv("KORVE_BENCH_KEEP")) fs::remove_all(d);
  return same ? 0 : 1;
}
