// A spreadsheet report to PostScript against enscript, in one run. Our side:
// a worksheet of 5,000 rows and 8 columns of labels, its report definition
// (title row R1C1:R1C8, body R2C1:R5000C8, the file name and page number in
// the header, the date in the footer, half-inch side margins) run in fixed
// fonts through the system printer into a PostScript file: the report
// command as the spreadsheet's menu sends it, in process and warm. enscript's
// side: the same pages as text (the title row, then the page's 48 body rows,
// pages ended by form feeds) printed with its own page header (file name,
// date, page number) by `enscript -q -p OUT FILE`, timed as a whole process.
// Each run writes a file of its own (replacing the last run's file would add
// the file system's flush of the old one, which differs with how a side
// replaces it); the last run's file is checked.
// Both files must hold the same number of pages and the last row; a side
// whose output differs is not counted. Goal: ours takes at most enscript's
// time.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>

#include "bench_sheet.h"
#include "bench_sheet_printer.h"
#include "core/file.h"
#include "core/reslib.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "print/setup/hdwpref.h"
#include "print/base/printer.h"
#include "ss/files/sheet/files.h"
#include "ss/files/print/ssprint.h"
#include "ss/files/print/ssreport.h"
#include "supervisor/tables/paper.h"

extern char** environ;

namespace {

const int kRows = benchSize(5000, 120);
const int kCols = 8;
// A letter page at six lines an inch with one-inch margins, a header and a
// footer line: 49 lines, the title row and 48 body rows.
const int kBodyRows = 48;
const int kPages = (kRows - 1 + kBodyRows - 1) / kBodyRows;
std::string benchDir, textPath, rdfPath;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

long countOf(const std::string& text, const std::string& mark) {
  long n = 0;
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + mark.size())) ++n;
  return n;
}

std::string cellText(int r, int c) { return "r" + std::to_string(r) + "c" + std::to_string(c); }

// A row as text: each cell left-aligned in nine characters, as the report
// prints it.
std::string rowText(int r) {
  std::string line;
  for (int c = 1; c <= kCols; ++c) {
    std::string t = cellText(r, c);
    if (c < kCols) t.resize(9, ' ');
    line += t;
  }
  return line;
}

// The output holds every page and the last row (ours: its last cell, as
// each cell is a run of its own).
bool outputAgrees(const std::string& path, const std::string& last) {
  const std::string ps = slurp(path);
  return countOf(ps, "%%Page:") == kPages && ps.find("(" + last + ")") != std::string::npos;
}

// The installed definition with some keys' values replaced.
std::string definition(const std::map<int, std::string>& values) {
  std::vector<std::string> lines;
  std::stringstream in(slurp(KORVE_BUILD_ROOT "/zqsys/ssreport.def"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.size() < 4 || l[1] != '[') continue;
    auto v = values.find(std::atoi(l.c_str() + 2));
    if (v == values.end()) continue;
    if (l[0] == 'm' && i + 1 < lines.size()) lines[i + 1] = v->second;
    if (l[0] == 'p' && i + 2 < lines.size()) lines[i + 2] = v->second;
  }
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

bool setUp() {
  static bool done, ok;
  if (done) return ok;
  done = true;
  char tmpl[] = "/tmp/korve-bench-ssreport-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  benchDir = tmpl;
  // enscript's pages: the title row and the page's body rows.
  textPath = benchDir + "/report.txt";
  {
    std::ofstream text(textPath, std::ios::binary);
    for (int p = 0; p < kPages; ++p) {
      if (p) text << '\f';
      text << rowText(1) << '\n';
      for (int r = 2 + p * kBodyRows; r < 2 + (p + 1) * kBodyRows && r <= kRows; ++r) text << rowText(r) << '\n';
    }
  }
  rdfPath = benchDir + "/bench.rdf";
  std::ofstream(rdfPath, std::ios::binary)
      << definition({{RK_TOP, "R1C1:R1C" + std::to_string(kCols)},
                     {RK_BODY, "R2C1:R" + std::to_string(kRows) + "C" + std::to_string(kCols)},
                     {RK_HEAD1, "%F%R%P"},
                     {RK_FOOT1, "%C%D"},
                     {RK_PAPER, "Default"},
                     {RK_LEFT_MARGIN, "0.50"},
                     {RK_RIGHT_MARGIN, "0.50"}});
  SheetRec* s = benchSheetWithPrinter(benchDir);
  if (!s) return false;
  ssRangeAll(s);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      if (ssCellStore(s, r, c, 0, cellText(r, c).c_str(), SK_LABEL, 0, 0) != 1) return false;
  ok = true;
  return ok;
}

// Command 60 as the menu sends it: the definition, fixed fonts (option 0),
// one copy, on the printer.
bool runReport() {
  std::vector<uint8_t> p{CP_TEXT};
  p.insert(p.end(), rdfPath.begin(), rdfPath.end());
  p.insert(p.end(), {0, 0, static_cast<uint8_t>(CP_SMALL + 1), 1, 0, 0});
  cmdCursor = p.data();
  const int r = ssCommandDispatch(60);
  cmdCursor = nullptr;
  return r == 1;
}

void BM_SheetReportPostScript(benchmark::State& state) {
  if (!setUp()) {
    state.SkipWithError("the worksheet or the printer could not be set up");
    return;
  }
  std::string out;
  int run = 0;
  for (auto _ : state) {
    out = benchDir + "/ours" + std::to_string(++run) + ".ps";
    hdwPrinterChoose(("CEPrint[" + out + "]").c_str());
    if (!runReport()) {
      state.SkipWithError("the report command failed");
      return;
    }
  }
  if (!outputAgrees(out, cellText(kRows, kCols))) {
    state.SkipWithError("our file lacks a page or the last row");
    return;
  }
  state.SetLabel(std::to_string(kPages) + " pages, " + std::to_string(std::filesystem::file_size(out)) + " bytes");
}
BENCHMARK(BM_SheetReportPostScript)->Iterations(benchSize(20, 1))->Unit(benchmark::kMillisecond);

int runEnscript(const std::string& out) {
  const std::string o = "-p" + out;
  const char* argv[] = {"enscript", "-q", "--media=Letter", o.c_str(), textPath.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "enscript", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_Enscript(benchmark::State& state) {
  if (!setUp()) {
    state.SkipWithError("the text could not be written");
    return;
  }
  std::string out;
  int run = 0;
  for (auto _ : state) {
    out = benchDir + "/enscript" + std::to_string(++run) + ".ps";
    if (runEnscript(out) != 0) {
      state.SkipWithError("enscript failed");
      return;
    }
  }
  if (!outputAgrees(out, rowText(kRows))) {
    state.SkipWithError("enscript's file lacks a page or the last row");
    return;
  }
  state.SetLabel(std::to_string(kPages) + " pages, " + std::to_string(std::filesystem::file_size(out)) + " bytes");
}

// enscript's side runs where enscript is installed.
[[maybe_unused]] const bool enscriptRegistered =
    onPath("enscript") &&
    benchmark::RegisterBenchmark("BM_Enscript", BM_Enscript)->Iterations(benchSize(20, 1))->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!benchDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(benchDir, ec);
  }
  return 0;
}
