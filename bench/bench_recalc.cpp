// Recalculation against other spreadsheets: a worksheet of 9,999 rows by 11
// columns (the row number in column 1, 99,990 formulas in columns 2-11) is
// built through the store-value command, each entry a command line compiled
// and dispatched as a typed entry is, recalculated in full and written out as
// text. The same workload runs in sc, gnumeric (ssconvert) and LibreOffice
// where they are installed. Prints every time, the ratios to the fastest
// peer and our recalculation alone, and checks the last row in every program.
//
//   build-bench/bench/bench_recalc [rows]
#include <sys/wait.h>
#include <unistd.h>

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
#include "lang/cmd.h"
#include "lang/eval.h"
#include "lang/fnmap.h"
#include "lang/langup.h"
#include "lang/number.h"
#include "lang/parse.h"
#include "lang/value.h"
#include "lang/vars.h"
#include "ss/core/entry.h"
#include "ss/core/module.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "supervisor/overlay.h"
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
  auto R = [](int n) { return "R" + std::to_string(n); };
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

struct OurTimes {
  double build = 0, recalc = 0, write = 0;
  std::vector<double> last;
};

bool runOurs(int rows, const std::string& outPath, OurTimes* t) {
  SheetRec* s = ssSheetNew("bench", "bench.ws");
  if (!s) return false;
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
    if (!enter(number + std::to_string(r))) return false;
    std::vector<std::string> f = rowFormulas(r);
    for (int c = 2; c <= 11; ++c) {
      ssCurCol = static_cast<int16_t>(c);
      if (!enter(formula + f[static_cast<size_t>(c - 2)] + "\"")) {
        std::fprintf(stderr, "R%dC%d does not store: %s\n", r, c, f[static_cast<size_t>(c - 2)].c_str());
        return false;
      }
    }
  }
  auto t1 = Clock::now();
  ssCommandCode = 0;
  s->recalcNeeded = 1;
  s->calcPhase = 1;
  ssRecalc(1);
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
  t->build = seconds(t0, t1);
  t->recalc = seconds(t1, t2);
  t->write = seconds(t2, t3);
  for (int c = 1; c <= 11; ++c) t->last.push_back(cellValue(s, rows, c));
  return true;
}

// ---- Peers -----------------------------------------------------------------------

bool onPath(const char* program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Runs a shell command in a folder; its time, or -1 when it failed or left
// no output file.
double timed(const std::string& dir, const std::string& command, const std::string& output) {
  std::string cmd = "cd '" + dir + "' && " + command + " 2>/dev/null";
  auto a = Clock::now();
  int rc = std::system(cmd.c_str());
  auto b = Clock::now();
  std::error_code ec;
  if (rc != 0 || fs::file_size(dir + "/" + output, ec) == 0 || ec) return -1;
  return seconds(a, b);
}

// The numbers of the last line of a CSV-like output (separator sep).
std::vector<double> lastRow(const std::string& path, char sep) {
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

// The values of the last row in sc's output ("let K9998 = 7.5" lines).
std::vector<double> lastRowSc(const std::string& path, int rows) {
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

bool sameRow(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() < 11 || b.size() < 11) return false;
  for (size_t i = 0; i < 11; ++i)
    if (std::fabs(a[i] - b[i]) > 1e-9 * std::fmax(1.0, std::fabs(a[i])) + 0.01) return false;
  return true;
}

void writeSc(const std::string& path, int rows) {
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

void writeSylk(const std::string& path, int rows) {
  std::ofstream o(path);
  o << "ID;PWXL;N;E\n";
  for (int r = 1; r <= rows; ++r) {
    o << "C;Y" << r << ";X1;K" << r << '\n';
    std::vector<std::string> f = rowFormulasA1(r);
    for (int c = 2; c <= 11; ++c) o << "C;Y" << r << ";X" << c << ";E" << f[static_cast<size_t>(c - 2)] << '\n';
  }
  o << "E\n";
}

void writeSemi(const std::string& path, int rows) {
  std::ofstream o(path);
  for (int r = 1; r <= rows; ++r) {
    o << r;
    for (const std::string& f : rowFormulasA1(r)) o << ";=" << f;
    o << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int full = benchSize(9999, 20);
  int rows = argc > 1 ? std::atoi(argv[1]) : full;
  if (rows < 1 || rows > SS_ROWS) rows = full;
  fs::path dir = fs::temp_directory_path() / ("korve_bench_recalc_" + std::to_string(getpid()));
  fs::create_directories(dir);
  if (!openOurs()) {
    std::fprintf(stderr, "the built resources did not load (build the program first)\n");
    return 1;
  }
  OurTimes ours;
  if (!runOurs(rows, (dir / "ours.csv").string(), &ours)) {
    std::fprintf(stderr, "building the worksheet failed\n");
    return 1;
  }
  double ourTotal = ours.build + ours.recalc + ours.write;
  std::printf("workload: %d rows x 11 columns, %d formulas\n", rows, rows * 10);
  std::printf("ours: total %.3f s (entry %.3f s, recalculation %.3f s, writing %.3f s)\n", ourTotal, ours.build,
              ours.recalc, ours.write);
  std::printf("ours, last row:");
  for (double v : ours.last) std::printf(" %.15g", v);
  std::printf("\n");

  struct Peer {
    const char* name;
    const char* program;
    double time;
    bool same;
  };
  std::vector<Peer> peers;
  std::string d = dir.string();
  if (onPath("sc")) {
    writeSc(d + "/bench.sc", rows);
    double t = timed(d, "sc -v -P % bench.sc </dev/null > sc.out", "sc.out");
    // sc -v -P prints every cell's value as a "let" line.
    peers.push_back({"sc", "sc", t, t >= 0 && sameRow(ours.last, lastRowSc(d + "/sc.out", rows))});
  } else {
    std::printf("sc: not installed, skipped\n");
  }
  if (onPath("ssconvert")) {
    writeSylk(d + "/bench.slk", rows);
    double t = timed(d, "ssconvert --recalc bench.slk out.csv >/dev/null", "out.csv");
    peers.push_back({"gnumeric", "ssconvert", t, t >= 0 && sameRow(ours.last, lastRow(d + "/out.csv", ','))});
  } else {
    std::printf("gnumeric (ssconvert): not installed, skipped\n");
  }
  if (benchSmoke()) {
    std::printf("LibreOffice: left out of a smoke run\n");
  } else if (onPath("soffice")) {
    writeSemi(d + "/bench_semi.csv", rows);
    fs::create_directories(d + "/lo");
    double t = timed(d,
                     "HOME='" + d + "/lo' soffice --headless "
                     "--infilter=\"CSV:59,34,76,1,,1033,false,false,false,false,false,-1,true\" "
                     "--convert-to csv --outdir lo bench_semi.csv >/dev/null",
                     "lo/bench_semi.csv");
    peers.push_back(
        {"LibreOffice", "soffice", t, t >= 0 && sameRow(ours.last, lastRow(d + "/lo/bench_semi.csv", ','))});
  } else {
    std::printf("LibreOffice (soffice): not installed, skipped\n");
  }
  double fastest = -1;
  for (const Peer& p : peers) {
    if (p.time < 0) {
      std::printf("%s: failed to run or wrote nothing (a LibreOffice without its spreadsheet part\n"
                  "  cannot read the file), left out\n", p.name);
      continue;
    }
    std::printf("%s: %.3f s, ours/%s = %.3f, last row %s\n", p.name, p.time, p.name, ourTotal / p.time,
                p.same ? "the same" : "DIFFERS");
    if (fastest < 0 || p.time < fastest) fastest = p.time;
  }
  if (fastest > 0) std::printf("ratio to the fastest peer: %.3f (goal: at most 1.0)\n", ourTotal / fastest);
  if (!std::getenv("KORVE_BENCH_KEEP")) fs::remove_all(dir);
  else std::printf("files kept in %s\n", d.c_str());
  return 0;
}
