// A worksheet printed to PostScript against gnumeric's PDF export, same
// cells. Our side: a worksheet of 2,200 rows and 8 columns of labels printed
// with the print command as the spreadsheet's menu sends it (the page print
// in the printer's fixed fonts, column and row headings, one-inch margins,
// letter paper) through the system printer into a PostScript file, in
// process and warm. gnumeric's side: the same cells as a CSV file turned
// into a PDF by `ssconvert --export-type=Gnumeric_pdf:pdf_assistant`, timed
// as a whole process (its start is part of its price). Each run writes a
// file of its own; the last run's file is checked: ours must hold every
// page and the first and last cells, gnumeric's the first and last cells (as
// pdftotext reads them, where it is installed). The two page layouts differ
// (each program cuts the pages its own way), so pages are not compared.
// Goal: ours takes at most gnumeric's time.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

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
#include "supervisor/tables/paper.h"

extern char** environ;

namespace {

const int kRows = benchSize(2200, 60);
const int kCols = 8;
std::string benchDir, csvPath;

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

// Letter paper, one-inch margins, six lines an inch: 54 lines a page, the
// column heading line and 53 rows; 6.5 inches of ten characters a line hold
// the row numbers and six 9-character columns, so the eight columns take
// two bands.
const int kRowsPerPage = 53;
const int kPages = 2 * ((kRows + kRowsPerPage - 1) / kRowsPerPage);

bool setUp() {
  static bool done, ok;
  if (done) return ok;
  done = true;
  char tmpl[] = "/tmp/korve-bench-sheetprint-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  benchDir = tmpl;
  csvPath = benchDir + "/cells.csv";
  {
    std::ofstream csv(csvPath, std::ios::binary);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) csv << cellText(r, c) << (c < kCols ? ',' : '\n');
  }
  SheetRec* s = benchSheetWithPrinter(benchDir);
  if (!s) return false;
  // Column and row headings, six lines an inch, ten characters an inch,
  // one-inch margins; the printer's own paper (letter here), portrait.
  const int16_t print[10] = {1, 1, 1, 1, 0, 0, 720, 720, 720, 720};
  std::memcpy(s->printSet, print, sizeof print);
  std::memset(s->paperSet, 0, sizeof s->paperSet);
  ssRangeAll(s);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      if (ssCellStore(s, r, c, 0, cellText(r, c).c_str(), SK_LABEL, 0, 0) != 1) return false;
  ok = true;
  return ok;
}

// Command 23 as the menu sends it: the range, the page print in fixed fonts,
// one copy, on the printer.
bool runPrint() {
  const std::string range = "R1:" + std::to_string(kRows) + "C1:" + std::to_string(kCols);
  std::vector<uint8_t> p{1, CP_TEXT};
  p.insert(p.end(), range.begin(), range.end());
  p.insert(p.end(), {0, 0, 0, static_cast<uint8_t>(CP_SMALL + 1), 1, 0, 0});
  cmdCursor = p.data();
  const int r = ssCommandDispatch(23);
  cmdCursor = nullptr;
  return r == 1;
}

void BM_SheetPrintPostScript(benchmark::State& state) {
  if (!setUp()) {
    state.SkipWithError("the worksheet or the printer could not be set up");
    return;
  }
  std::string out;
  int run = 0;
  for (auto _ : state) {
    out = benchDir + "/ours" + std::to_string(++run) + ".ps";
    hdwPrinterChoose(("CEPrint[" + out + "]").c_str());
    if (!runPrint()) {
      state.SkipWithError("the print command failed");
      return;
    }
  }
  const std::string ps = slurp(out);
  if (countOf(ps, "%%Page:") != kPages || ps.find(cellText(1, 1)) == std::string::npos ||
      ps.find(cellText(kRows, kCols)) == std::string::npos) {
    state.SkipWithError("our file lacks a page, the first cell or the last");
    return;
  }
  state.SetLabel(std::to_string(kPages) + " pages, " + std::to_string(std::filesystem::file_size(out)) + " bytes");
}
BENCHMARK(BM_SheetPrintPostScript)->Iterations(benchSize(10, 1))->Unit(benchmark::kMillisecond);

int spawnWait(const char* const* argv) {
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runSsconvert(const std::string& out) {
  const char* argv[] = {"ssconvert", "--export-type=Gnumeric_pdf:pdf_assistant", csvPath.c_str(), out.c_str(),
                        nullptr};
  return spawnWait(argv);
}

// gnumeric's PDF read back as text: the first and last cells are there.
bool pdfAgrees(const std::string& pdf) {
  if (slurp(pdf).rfind("%PDF", 0) != 0) return false;
  if (!onPath("pdftotext")) return true;
  const std::string text = pdf + ".txt";
  const char* argv[] = {"pdftotext", pdf.c_str(), text.c_str(), nullptr};
  if (spawnWait(argv) != 0) return false;
  const std::string t = slurp(text);
  return t.find(cellText(1, 1)) != std::string::npos && t.find(cellText(kRows, kCols)) != std::string::npos;
}

void BM_Ssconvert(benchmark::State& state) {
  if (!setUp()) {
    state.SkipWithError("the cells could not be written");
    return;
  }
  std::string out;
  int run = 0;
  for (auto _ : state) {
    out = benchDir + "/gnumeric" + std::to_string(++run) + ".pdf";
    if (runSsconvert(out) != 0) {
      state.SkipWithError("ssconvert failed");
      return;
    }
  }
  if (!pdfAgrees(out)) {
    state.SkipWithError("gnumeric's file lacks the first cell or the last");
    return;
  }
  state.SetLabel(std::to_string(std::filesystem::file_size(out)) + " bytes");
}

// gnumeric's side runs where ssconvert is installed.
[[maybe_unused]] const bool ssconvertRegistered =
    onPath("ssconvert") &&
    benchmark::RegisterBenchmark("BM_Ssconvert", BM_Ssconvert)->Iterations(benchSize(10, 1))->Unit(benchmark::kMillisecond);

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
