// The 99,990-formula worksheet of the spreadsheet benchmarks and what they
// share: the formulas of a row in our notation and in the peers' (A1, and
// R1C1 as SYLK writes them), the program's resources loaded in-process, the
// worksheet built through typed entries and recalculated, the SYLK file the
// peers read, timing a peer's run and the median of runs. Included by one
// benchmark source each (it brings the tree writer of the resource builder).
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_smoke.h"
#include "core/chartab.h"
#include "core/hash.h"
#include "core/res.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/expr/fnmap.h"
#include "lang/values/langup.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "ss/core/entry.h"
#include "ss/core/grafcells.h"
#include "ss/core/module.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "supervisor/tables/overlay.h"
#include "tools/resbuild/tree.h"
// The tree writer of the resource builder (a build-machine program, not a
// library): the command lines compile against the tree made from its source.
#include "tools/resbuild/treebuild.cpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The formulas of row r in our notation (columns 2..11).
std::vector<std::string> rowFormulas(int r) {
  int p = r - 1, w = r - 9 < 1 ? 1 : r - 9;
  auto R = [](int n) { return std::string("R").append(std::to_string(n)); };
  std::vector<std::string> f;
  f.push_back(R(r) + "C1*2+1");
  f.push_back(r > 1 ? R(r) + "C2+" + R(p) + "C3" : R(r) + "C2");
  f.push_back("sum(" + R(r) + "C1:3)");
  // The conditional function is written with the at sign in our language.
  f.push_back("@if(" + R(r) + "C4>1000," + R(r) + "C4/3," + R(r) + "C4*3)");
  f.push_back(R(r) + "C2*" + R(r) + "C3-" + R(r) + "C4");
  f.push_back("sum(R" + std::to_string(w) + ":" + std::to_string(r) + "C1)");
  f.push_back("max(" + R(r) + "C5:6)");
  f.push_back("abs(" + R(r) + "C6)/(1+" + R(r) + "C2)");
  f.push_back("avg(" + R(r) + "C2:6)");
  f.push_back(r > 1 ? R(r) + "C10+" + R(p) + "C11*0.5" : R(r) + "C10");
  return f;
}

// The same in A1 notation for the peers.
std::string col(int c) { return std::string(1, static_cast<char>('A' + c - 1)); }
std::vector<std::string> rowFormulasA1(int r) {
  int p = r - 1, w = r - 9 < 1 ? 1 : r - 9;
  std::string s = std::to_string(r), ps = std::to_string(p);
  auto C = [&](int c) { return col(c) + s; };
  std::vector<std::string> f;
  f.push_back(C(1) + "*2+1");
  f.push_back(r > 1 ? C(2) + "+C" + ps : C(2));
  f.push_back("SUM(" + C(1) + ":" + C(3) + ")");
  f.push_back("IF(" + C(4) + ">1000," + C(4) + "/3," + C(4) + "*3)");
  f.push_back(C(2) + "*" + C(3) + "-" + C(4));
  f.push_back("SUM(A" + std::to_string(w) + ":A" + s + ")");
  f.push_back("MAX(" + C(5) + ":" + C(6) + ")");
  f.push_back("ABS(" + C(6) + ")/(1+" + C(2) + ")");
  f.push_back("AVERAGE(" + C(2) + ":" + C(6) + ")");
  f.push_back(r > 1 ? C(10) + "+K" + ps + "*0.5" : C(10));
  return f;
}

// The same in R1C1 notation with absolute numbers, as SYLK files write
// formulas (gnumeric drops a SYLK formula written in A1 notation): every A1
// cell becomes RnCm, so a range A1:C1 becomes the two corners R1C1:R1C3.
std::vector<std::string> rowFormulasR1C1(int r) {
  std::vector<std::string> out;
  for (const std::string& e : rowFormulasA1(r)) {
    std::string t;
    for (size_t i = 0; i < e.size(); ++i) {
      char ch = e[i];
      bool cell = ch >= 'A' && ch <= 'K' && i + 1 < e.size() && std::isdigit(static_cast<unsigned char>(e[i + 1])) &&
                  (i == 0 || !std::isalpha(static_cast<unsigned char>(e[i - 1])));
      if (!cell) {
        t += ch;
        continue;
      }
      size_t j = i + 1;
      while (j < e.size() && std::isdigit(static_cast<unsigned char>(e[j]))) ++j;
      t += 'R';
      t.append(e, i + 1, j - i - 1);
      t += 'C';
      t += std::to_string(ch - 'A' + 1);
      i = j - 1;
    }
    out.push_back(t);
  }
  return out;
}

// ---- Ours ------------------------------------------------------------------------

Overlay sharedOv, sheetOv;
uint16_t* classes;
uint8_t *digits, *upper, *lower;
TreeBuilt built;
CmdTree tree{};

void quietError(int message) { std::fprintf(stderr, "message %d\n", message); }
void quietNumber(int message, long n) { std::fprintf(stderr, "message %d (%ld)\n", message, n); }
void quietEval() { std::fprintf(stderr, "evaluation error %d\n", calcLastError); }
void quietBad() { std::fprintf(stderr, "not a command\n"); }
int activeSheet() { return 1; }

bool openOurs() {
  if (!ovOpen(&sharedOv, KORVE_BUILD_ROOT "/zqsys/korve.qif") || !ovLoad(&sharedOv, 1) ||
      !ovOpen(&sheetOv, KORVE_BUILD_ROOT "/zqsys/kvsheet.qov") || !ovLoad(&sheetOv, 1))
    return false;
  uint8_t perm[256];
  std::memcpy(perm, strHashPerm, sizeof perm);
  ovClose(&sharedOv);
  ovClose(&sheetOv);
  const char* res = KORVE_BUILD_ROOT "/resource/kp_res.qrf";
  if (resLoad(&classes, res, 5) != 256 || resLoad(&digits, res, 6) != 256 || resLoad(&upper, res, 8) != 256 ||
      resLoad(&lower, res, 9) != 256)
    return false;
  hashTableLoad(perm);
  ovSetShared(&sharedOv);
  ovSetModule(&sheetOv);
  ovBindStringTables(&sharedOv);
  chrClassTable = classes;
  chrDigitValue = digits;
  chrUpperMap = upper;
  chrLowerMap = lower;
  calcStacksInit(100, 1024);
  calcHooksReset();
  langUpcallsReset();
  langUp.activeModule = activeSheet;
  fnMapInit();
  tokHookReset();
  ssTokenHookInstall();
  ssCoreReset();
  ssRefLettersLoad();
  ssCoreCalls.error = quietError;
  ssCoreCalls.errorNumber = quietNumber;
  ssCoreCalls.evalError = quietEval;
  ssCoreCalls.badCommand = quietBad;
  std::vector<std::string> errs;
  if (!treeBuildFile(KORVE_SOURCE_ROOT "/resources/trees/sheet.tree", built, errs)) return false;
  if (!cmdTreeBind(&tree, built.bytes.data(), built.bytes.size())) return false;
  cmdCurrentTree = &tree;
  return true;
}

std::string menuWord(int n) {
  unsigned w = tree.index[2 * n] | tree.index[2 * n + 1] << 8;
  return cmdTreeWord(&tree, w);
}

// One typed entry: its command line compiled and dispatched.
bool enter(const std::string& line) {
  uint8_t out[CMD_OUT_MAX];
  int n = cmdCompile(line.c_str(), out, sizeof out);
  if (n <= 0) return false;
  cmdCursor = out + 1;
  int r = ssCommandDispatch(out[0]);
  cmdCursor = nullptr;
  return r == 1;
}

double cellValue(SheetRec* s, int row, int c) {
  ssCellFetch(s, row, c);
  CellRec* cell = ssFetchCell;
  if (!cell) return NAN;
  if ((cell->kind & SK_CONTENT) == SK_NUMBER) return ssNumber(cell)->value;
  if ((cell->kind & SK_CONTENT) == SK_FORMULA && (ssFormula(cell)->attr & SA_RESULT) == 1)
    return ssFormula(cell)->result.num;
  return NAN;
}

// The worksheet of rows x 11 cells (the row number, then ten formulas),
// entered through compiled command lines as typed entries are, and
// recalculated once; it is the current worksheet. Null when an entry failed.
[[maybe_unused]] SheetRec* benchSheetBuild(int rows, double* buildTime, double* recalcTime) {
  SheetRec* s = ssSheetNew("bench", "bench.ws");
  if (!s) return nullptr;
  ssCurSheet = s;
  calcSheet = s;
  ssRangeAll(s);
  ssCalcHooksInstall();
  s->autoRecalc = 0;  // entered first, computed once
  std::string number = menuWord(SS_WORD_ENTER) + " " + menuWord(SS_WORD_NUMBER) + " ";
  std::string formula = menuWord(SS_WORD_ENTER) + " " + menuWord(SS_WORD_FORMULA) + " \"";
  auto t0 = Clock::now();
  for (int r = 1; r <= rows; ++r) {
    ssCurRow = static_cast<int16_t>(r);
    ssCurCol = 1;
    if (!enter(number + std::to_string(r))) return nullptr;
    std::vector<std::string> f = rowFormulas(r);
    for (int c = 2; c <= 11; ++c) {
      ssCurCol = static_cast<int16_t>(c);
      if (!enter(formula + f[static_cast<size_t>(c - 2)] + "\"")) {
        std::fprintf(stderr, "R%dC%d does not store: %s\n", r, c, f[static_cast<size_t>(c - 2)].c_str());
        return nullptr;
      }
    }
  }
  auto t1 = Clock::now();
  ssCommandCode = 0;
  s->recalcNeeded = 1;
  s->calcPhase = 1;
  ssRecalc(1);
  auto t2 = Clock::now();
  if (buildTime) *buildTime = seconds(t0, t1);
  if (recalcTime) *recalcTime = seconds(t1, t2);
  return s;
}

// ---- Peers -------------------------------------------------------------------

[[maybe_unused]] bool onPath(const char* program) { return benchOnPath(program); }

// Runs a shell command in a folder; its time, or -1 when it failed or left
// no output file.
[[maybe_unused]] double timed(const std::string& dir, const std::string& command, const std::string& output) {
  std::string cmd = "cd '" + dir + "' && " + command + " 2>/dev/null";
  auto a = Clock::now();
  int rc = std::system(cmd.c_str());
  auto b = Clock::now();
  std::error_code ec;
  if (rc != 0 || fs::file_size(dir + "/" + output, ec) == 0 || ec) return -1;
  return seconds(a, b);
}

// The numbers of the last line of a CSV-like output (separator sep).
[[maybe_unused]] std::vector<double> lastRow(const std::string& path, char sep) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  std::vector<double> v;
  std::stringstream ss(last);
  std::string field;
  while (std::getline(ss, field, sep)) {
    if (!field.empty() && field.front() == '"') field = field.substr(1, field.size() - 2);
    v.push_back(std::strtod(field.c_str(), nullptr));
  }
  return v;
}

[[maybe_unused]] bool sameRow(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() < 11 || b.size() < 11) return false;
  for (size_t i = 0; i < 11; ++i)
    if (std::fabs(a[i] - b[i]) > 1e-9 * std::fmax(1.0, std::fabs(a[i])) + 0.01) return false;
  return true;
}

// With a computed worksheet, every formula cell also carries its value (K
// before E), as files that spreadsheets write do: a reader that does not
// recalculate on loading keeps those.
[[maybe_unused]] void writeSylk(const std::string& path, int rows, SheetRec* values = nullptr) {
  std::ofstream o(path);
  o.precision(17);
  o << "ID;PWXL;N;E\n";
  for (int r = 1; r <= rows; ++r) {
    o << "C;Y" << r << ";X1;K" << r << '\n';
    std::vector<std::string> f = rowFormulasR1C1(r);
    for (int c = 2; c <= 11; ++c) {
      o << "C;Y" << r << ";X" << c;
      if (values) o << ";K" << cellValue(values, r, c);
      o << ";E" << f[static_cast<size_t>(c - 2)] << '\n';
    }
  }
  o << "E\n";
}

// The command line's [rows [runs]] (9,999 rows and 3 runs unless given), a
// new folder for the files (in the temporary folder, named after the
// benchmark and this process) and ours loaded; false after saying so when the
// built resources did not load.
[[maybe_unused]] bool benchStart(int argc, char** argv, const char* name, int* rows, int* runs, std::string* dir) {
  const int fullRows = benchSize(9999, 20), fullRuns = benchSize(3, 1);
  *rows = argc > 1 ? std::atoi(argv[1]) : fullRows;
  if (*rows < 1 || *rows > SS_ROWS) *rows = fullRows;
  *runs = argc > 2 ? std::atoi(argv[2]) : fullRuns;
  if (*runs < 1 || *runs > 50) *runs = fullRuns;
  fs::path d = fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(getpid()));
  fs::create_directories(d);
  *dir = d.string();
  if (openOurs()) return true;
  std::fprintf(stderr, "the built resources did not load (build the program first)\n");
  return false;
}

// One program's times over its runs: the median and the spread.
struct Times {
  std::vector<double> runs;
  double median() const {
    std::vector<double> v = runs;
    std::sort(v.begin(), v.end());
    if (v.empty()) return -1;
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double low() const { return runs.empty() ? -1 : *std::min_element(runs.begin(), runs.end()); }
  double high() const { return runs.empty() ? -1 : *std::max_element(runs.begin(), runs.end()); }
};

[[maybe_unused]] void printTimes(const char* name, const Times& t) {
  std::printf("%-34s median %8.3f s  (fastest %.3f, slowest %.3f, %zu runs)\n", name, t.median(), t.low(), t.high(),
              t.runs.size());
}

// The values of the last row in sc's output ("let K9998 = 7.5" lines).
[[maybe_unused]] std::vector<double> lastRowSc(const std::string& path, int rows) {
  std::ifstream in(path);
  std::vector<double> v(11, NAN);
  std::string line;
  std::string suffix = std::to_string(rows - 1) + " = ";
  while (std::getline(in, line)) {
    if (line.size() < 8 || line.compare(0, 4, "let ") != 0) continue;
    char c = line[4];
    if (c < 'A' || c > 'K' || line.compare(5, suffix.size(), suffix) != 0) continue;
    v[static_cast<size_t>(c - 'A')] = std::strtod(line.c_str() + 5 + suffix.size(), nullptr);
  }
  return v;
}

// sc's own file of the worksheet: "let" lines, rows from 0, functions with "@".
[[maybe_unused]] void writeSc(const std::string& path, int rows) {
  std::ofstream o(path);
  for (int r = 1; r <= rows; ++r) {
    o << "let A" << r - 1 << " = " << r << '\n';
    std::vector<std::string> f = rowFormulasA1(r);
    for (int c = 2; c <= 11; ++c) {
      std::string e = f[static_cast<size_t>(c - 2)];
      // sc counts rows from 0 and writes functions with "@".
      std::string t;
      for (size_t i = 0; i < e.size(); ++i) {
        char ch = e[i];
        if (ch >= 'A' && ch <= 'K' && i + 1 < e.size() && std::isdigit(static_cast<unsigned char>(e[i + 1])) &&
            (i == 0 || !std::isalpha(static_cast<unsigned char>(e[i - 1])))) {
          size_t j = i + 1;
          while (j < e.size() && std::isdigit(static_cast<unsigned char>(e[j]))) ++j;
          t += ch;
          t += std::to_string(std::stoi(e.substr(i + 1, j - i - 1)) - 1);
          i = j - 1;
        } else {
          t += ch;
        }
      }
      for (const char* fn : {"SUM(", "MAX(", "ABS(", "AVERAGE("}) {
        size_t at;
        while ((at = t.find(fn)) != std::string::npos) {
          std::string name = std::string(fn);
          std::string repl = name == "AVERAGE(" ? "@avg(" : "@" + name;
          for (char& k : repl) k = static_cast<char>(std::tolower(static_cast<unsigned char>(k)));
          t.replace(at, name.size(), repl);
        }
      }
      size_t at = t.find("IF(");
      if (at != std::string::npos) t.replace(at, 3, "@if(");
      o << "let " << col(c) << r - 1 << " = " << t << '\n';
    }
  }
}

}  // namespace
