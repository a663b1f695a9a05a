// SYLK loading against other spreadsheets: the worksheet of the
// recalculation benchmark (bench_sheet.h, 9,999 rows of the row number and
// ten formulas in R1C1 notation) written as bench.slk, loaded by our SYLK
// import, beside gnumeric (ssconvert bench.slk out.gnumeric) and LibreOffice
// (soffice --headless --convert-to ods bench.slk) reading the same file.
//
// What is timed: ours inside this process, the load alone (the file read
// into a new worksheet, its formulas compiled; nothing recalculated), and
// load plus recalculation; peers are whole program runs. Each runs `runs`
// times; medians are compared. Our recalculated last row is checked against
// the built one. A peer that is not installed is skipped.
//
// Then the whole job as a user does it, against whole runs of the peers:
// the program started headless with a key script (the spreadsheet, sheet
// import sylk, calc now, sheet export sheet comma-separated, leave), beside
// sc reading the same worksheet from its own file and printing every value
// (sc -v -P %), and gnumeric (ssconvert --recalc bench.slk out.csv). Every
// last row is read back from what the program wrote and compared with the
// built one to 1e-12; a peer that differs gets no ratio. The whole programs run
// by turns, one of each a round, with the load average printed around them.
//
//   build-bench/bench/bench_sylk [rows [runs]]
#include <functional>

#include "bench_sheet.h"
#include "core/file.h"
#include "ss/files/exchange/foreign.h"

namespace {

std::vector<double> lastOf(SheetRec* s, int rows) {
  std::vector<double> v;
  for (int c = 1; c <= 11; ++c) v.push_back(cellValue(s, rows, c));
  return v;
}

bool sameRowOf(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(std::fabs(a[i] - b[i]) <= 1e-9 * std::fmax(1.0, std::fabs(a[i])))) return false;
  return true;
}

SheetRec* loadFrom(const std::string& path) {
  FileRec f{};
  f.handle = -1;
  std::snprintf(f.path, sizeof f.path, "%s", path.c_str());
  if (!ssImportOpen(&f)) return nullptr;
  SheetRec* s = ssSheetNew("loaded", "");
  if (!s) return nullptr;
  ssCurSheet = s;
  calcSheet = s;
  ssCurRow = 1;
  ssCurCol = 1;
  int ok = ssSylkRead();
  ssImportClose();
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
  if (!benchStart(argc, argv, "korve_bench_sylk", &rows, &runs, &d)) return 1;
  sysInstallPath = KORVE_BUILD_ROOT "/";
  std::printf("workload: %d rows x 11 columns, %d formulas; %d runs of each program\n", rows, rows * 10, runs);
  SheetRec* built = benchSheetBuild(rows, nullptr, nullptr);
  if (!built) {
    std::fprintf(stderr, "building the worksheet failed\n");
    return 1;
  }
  std::vector<double> want = lastOf(built, rows);
  std::string file = d + "/bench.slk";
  writeSylk(file, rows);
  Times load, whole;
  bool same = true;
  for (int i = 0; i < runs; ++i) {
    auto a = Clock::now();
    SheetRec* s = loadFrom(file);
    auto b = Clock::now();
    if (!s) {
      std::fprintf(stderr, "the SYLK load failed\n");
      return 1;
    }
    s->recalcNeeded = 1;
    s->calcPhase = 1;
    ssCommandCode = 0;
    ssRecalc(1);
    auto c = Clock::now();
    load.runs.push_back(seconds(a, b));
    whole.runs.push_back(seconds(a, c));
    same = same && sameRowOf(want, lastOf(s, rows));
    ssSheetClose(s);
    ssSheetUnlink(s);
  }
  std::error_code ec;
  std::printf("bench.slk: %ju bytes\n", static_cast<uintmax_t>(fs::file_size(file, ec)));
  printTimes("ours in-process: SYLK load", load);
  printTimes("ours in-process: SYLK load and recalculation", whole);
  std::printf("ours: the recalculated last row is %s\n", same ? "the one built" : "DIFFERENT from the one built");

  auto peer = [&](const char* name, const std::string& command, const std::string& output) {
    Times t;
    for (int i = 0; i < runs; ++i) {
      fs::remove(d + "/" + output);
      double s = timed(d, command, output);
      if (s < 0) {
        std::printf("%s: failed to run or wrote nothing\n", name);
        return;
      }
      t.runs.push_back(s);
    }
    printTimes(name, t);
    std::printf("  ratio ours/%s: load %.3f (goal at most 1.0)\n", name, load.median() / t.median());
  };
  if (onPath("ssconvert")) peer("gnumeric", "ssconvert bench.slk out.gnumeric >/dev/null", "out.gnumeric");
  else std::printf("gnumeric (ssconvert): not installed, skipped\n");
  if (benchSmoke()) {
    std::printf("LibreOffice (soffice): left out of a smoke run\n");
  } else if (onPath("soffice")) {
    fs::create_directories(d + "/lo");
    peer("LibreOffice", "HOME='" + d + "/lo' soffice --headless --convert-to ods --outdir lo bench.slk >/dev/null",
         "lo/bench.ods");
  } else {
    std::printf("LibreOffice (soffice): not installed, skipped\n");
  }

  // The whole job as a program run. The import leaves the command words up,
  // and calc now too.
  const std::string keys = d + "/keys.txt";
  std::ofstream(keys) << "{idle}\ns\n{Enter}\n{idle}\n{Esc}\n{idle}\ns\n{idle}\ni\n{idle}\ns\n{idle}\n" << file
                      << "\n{Enter}\n{idle}\nc\n{idle}\nn\n{idle}\ns\n{idle}\ne\n{idle}\n"
                      << "s\n{idle}\nc\n{idle}\n" << d << "/out\n{Enter}\n{idle}\n{quit}\n";
  const std::string program = "env -u KORVE -u DISPLAY KORVE_DISPLAY=headless KORVE_INPUT='" + keys + "' HOME='" + d +
                              "' XDG_CONFIG_HOME='" + d + "/config' '" KORVE_BUILD_ROOT "/bin/korvelune' </dev/null >/dev/null";
  auto exact = [](const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() < 11 || b.size() < 11) return false;
    for (size_t i = 0; i < 11; ++i)
      if (!(std::fabs(a[i] - b[i]) <= 1e-12 * std::fmax(1.0, std::fabs(a[i])))) return false;
    return true;
  };
  struct Whole {
    const char* name;
    double goal;  // the most ours may take of this peer's time
    std::string command, output;
    std::function<std::vector<double>()> values;
    Times t;
    bool same = true, failed = false;
  };
  std::vector<Whole> jobs;
  jobs.push_back({"ours, whole program: start, import SYLK, recalculate, export CSV, leave", 0, program, "out.asc",
                  [&] { return lastRow(d + "/out.asc", ','); }, {}});
  if (onPath("sc")) {
    writeSc(d + "/bench.sc", rows);
    jobs.push_back({"sc: sc -v -P % bench.sc", 0.25, "sc -v -P % bench.sc </dev/null > sc.out", "sc.out",
                    [&] { return lastRowSc(d + "/sc.out", rows); }, {}});
  } else {
    std::printf("sc: not installed, skipped\n");
  }
  if (onPath("ssconvert"))
    jobs.push_back({"gnumeric: ssconvert --recalc bench.slk out.csv", 0.1,
                    "ssconvert --recalc bench.slk out.csv >/dev/null", "out.csv",
                    [&] { return lastRow(d + "/out.csv", ','); }, {}});
  // By turns: each round runs every program once, so a machine that grows
  // busier during the run slows all of them alike, not the last one alone.
  auto loadAverage = [] {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? std::string("unknown") : one;
  };
  std::printf("load average before the whole-program rounds: %s\n", loadAverage().c_str());
  for (int i = 0; i < runs; ++i) {
    for (Whole& w : jobs) {
      if (w.failed) continue;
      fs::remove(d + "/" + w.output);
      double s = timed(d, w.command, w.output);
      if (s < 0) {
        std::printf("%s: failed to run or wrote nothing\n", w.name);
        w.failed = true;
        continue;
      }
      w.t.runs.push_back(s);
      w.same = w.same && exact(want, w.values());
    }
  }
  std::printf("load average after them: %s\n", loadAverage().c_str());
  for (const Whole& w : jobs) {
    if (w.failed) continue;
    printTimes(w.name, w.t);
    if (!w.same) std::printf("  %s: the last row DIFFERS from the built one\n", w.name);
  }
  const Whole& ours = jobs.front();
  for (size_t k = 1; k < jobs.size(); ++k) {
    const Whole& p = jobs[k];
    if (ours.failed || p.failed || !ours.same || !p.same) continue;
    std::printf("  ratio ours/%s: whole program %.3f (goal at most %.2f), median of %d rounds by turns\n", p.name,
                ours.t.median() / p.t.median(), p.goal, runs);
  }
  if (!std::getenv("KORVE_BENCH_KEEP")) fs::remove_all(d);
  return same && jobs.front().same && !jobs.front().failed ? 0 : 1;
}
