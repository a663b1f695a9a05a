// Plain text to PostScript against enscript, in one run. Our side: a text
// file of 100 pages (50 lines of 70 characters each, pages ended by form
// feeds) printed by the file manager's print (fileShow) through the system
// printer into a PostScript file, in process and warm (the program is up, as
// it is when a user prints). enscript's side: `enscript -B -q -p OUT FILE` on
// the same file, timed as a whole process (its start-up included). Both files
// must hold 100 pages and the file's last line; a side whose output differs
// is not counted. Goal: ours takes at most enscript's time.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_printing.h"
#include "bench_smoke.h"
#include "core/file.h"
#include "core/reslib.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "print/printing.h"
#include "print/setup/hdwpref.h"
#include "print/base/printer.h"
#include "supervisor/files/filecmd.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/tables/paper.h"

extern char** environ;

namespace {

const int kPages = benchSize(100, 2);
const int kLines = 50;
std::string benchDir, textPath, lastLine;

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

// The output holds every page and the text's last line.
bool outputAgrees(const std::string& path) {
  const std::string ps = slurp(path);
  return countOf(ps, "%%Page:") == kPages && ps.find("(" + lastLine + ")") != std::string::npos;
}

bool setUp() {
  static bool done, ok;
  if (done) return ok;
  done = true;
  char tmpl[] = "/tmp/korve-bench-ps-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  benchDir = tmpl;
  textPath = benchDir + "/text.txt";
  {
    std::ofstream text(textPath, std::ios::binary);
    for (int p = 0; p < kPages; ++p) {
      if (p) text << '\f';
      for (int l = 0; l < kLines; ++l) {
        char line[80];
        std::snprintf(line, sizeof line, "Page %03d line %02d: the quick brown fox jumps over the lazy dog %05d",
                      p + 1, l + 1, p * kLines + l);
        lastLine = line;
        text << line << '\n';
      }
    }
  }
  sysInstallPath = KORVE_BUILD_ROOT;
  resLibOpen();  // the prologue and the trailer
  unsetenv("KORVE_INPUT");
  if (hostInitBackend(HOST_BACKEND_HEADLESS) != HOST_BACKEND_HEADLESS) return false;
  if (gioAppCreate(nullptr, 1, nullptr) != 1) return false;
  gioRegisterClasses(nullptr);
  evQueueInit();
  scrInit();
  if (!benchPrintingOpen()) return false;
  ok = true;
  return ok;
}

void BM_FilesPrintPostScript(benchmark::State& state) {
  if (!setUp()) {
    state.SkipWithError("the headless screen or the printer could not be set up");
    return;
  }
  const std::string out = benchDir + "/ours.ps";
  hdwPrinterChoose(("CEPrint[" + out + "]").c_str());
  for (auto _ : state) {
    FileRec f{};
    std::snprintf(f.path, sizeof f.path, "%s", textPath.c_str());
    fileShow(&f);
  }
  if (!outputAgrees(out)) state.SkipWithError("our file lacks a page or the last line");
  state.SetLabel(std::to_string(kPages) + " pages, " + std::to_string(std::filesystem::file_size(out)) + " bytes");
}
BENCHMARK(BM_FilesPrintPostScript)->Iterations(benchSize(20, 1))->Unit(benchmark::kMillisecond);

int runEnscript(const std::string& out) {
  const std::string o = "-p" + out;
  const char* argv[] = {"enscript", "-B", "-q", "--media=Letter", o.c_str(), textPath.c_str(), nullptr};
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
  const std::string out = benchDir + "/enscript.ps";
  for (auto _ : state)
    if (runEnscript(out) != 0) {
      state.SkipWithError("enscript failed");
      return;
    }
  if (!outputAgrees(out)) state.SkipWithError("enscript's file lacks a page or the last line");
  state.SetLabel(std::to_string(kPages) + " pages, " + std::to_string(std::filesystem::file_size(out)) + " bytes");
}

// enscript's side runs where enscript is installed.
[[maybe_unused]] const bool enscriptRegistered =
    benchOnPath("enscript") &&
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
