// Speed of the procedure compiler: a generated source of 10,000 lines
// (counting loops, conditions, expressions and file commands) compiled into a
// procedure file, beside gawk parsing an equivalent generated program whose
// BEGIN rule exits at once, so that only its parse counts (gawk is a child
// process timed by its CPU time, starting included). Both report lines per
// second. Release builds only.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/glue.h"
#include "bench/bench_smoke.h"
#include "core/hash.h"
#include "core/strtab.h"
#include "lang/commands/cmd.h"
#include "lang/values/nametab.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfcomp.h"
#include "lang/values/value.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/loop/super.h"

namespace {

const int kBlocks = benchSize(1000, 10);  // ten lines each

// Installed as the compiler's message hook in ready(); it drops the text, so a failed compile
// shows only in pfCompile's result.
void quiet(int, const char*) {}
// Adapts cmdCompile to the hook's signature, which passes the buffer size as an int where
// cmdCompile takes a size_t.
int benchCompile(const char* text, uint8_t* out, int size) { return cmdCompile(text, out, static_cast<size_t>(size)); }

// One-time setup with a remembered outcome: state is 0 before the first call, 1 once everything is
// loaded and -1 after a failure. A later call returns that outcome and loads nothing again.
bool ready() {
  static int state = 0;
  if (state) return state > 0;
  // Set before the first step that can fail, so every early return below leaves the failure
  // recorded.
  state = -1;
  // Static because ovSetShared is handed its address and the overlay has to outlive this call.
  static Overlay shared;
  if (!ovOpen(&shared, KORVE_BUILD_ROOT "/zqsys/korve.qif") || !ovLoad(&shared, 1)) return false;
  ovSetShared(&shared);
  if (!ovStrTable(&shared, STRTAB_FUNCTIONS, &calcFuncNames) ||
      !ovStrTable(&shared, STRTAB_CONSTANTS, &calcConstNames) || !ovStrTable(&shared, STRTAB_STATEMENTS, &pfKeywords))
    return false;
  static MenuTable system{};
  if (!ovMenuLoad(0x8000, &system)) return false;
  appBindSystemTree(&system);
  calcStacksInit(200, 4096);
  pfUp.message = quiet;
  superUp.cmdCompile = benchCompile;
  state = 1;
  return true;
}

// Two opening lines, then one loop per block. The loop limit is b % 17 + 2, so it runs from 2 to
// 18: block 16 gets 18 and block 17 gets 2 again.
std::string source() {
  std::string s = "shared i, n, s\nchannel open \"/dev/null\" into 1\n";
  for (int b = 0; b < kBlocks; ++b) {
    s += "for i = 1 to " + std::to_string(b % 17 + 2) + "\n";
    s += "  n = n + i * 2 - " + std::to_string(b) + " / 3\n";
    s += "  if n > 100 and s < 5\n";
    s += "    s = s + 1\n";
    s += "  elseif n < 5\n";
    s += "    s = s - 1\n";
    s += "  else\n";
    s += "    n = n / 2\n";
    s += "  end if\n";
    s += "  channel write 1 line str(n)\nend for\n";
  }
  return s;
}

// The same arithmetic and branches inside a main rule. gawk parses the whole program before it
// runs BEGIN, so the rule's body costs parse time though it never executes.
std::string awkSource() {
  std::string s = "BEGIN { exit }\n{\n";
  for (int b = 0; b < kBlocks; ++b) {
    s += "for (i = 1; i <= " + std::to_string(b % 17 + 2) + "; i++) {\n";
    s += "  n = n + i * 2 - " + std::to_string(b) + " / 3\n";
    s += "  if (n > 100 && s < 5)\n";
    s += "    s = s + 1\n";
    s += "  else if (n < 5)\n";
    s += "    s = s - 1\n";
    s += "  else\n";
    s += "    n = n / 2\n";
    s += "  print n > \"/dev/null\"\n";
    s += "}\n";
  }
  return s + "}\n";
}

void BM_CompileProcedure(benchmark::State& state) {
  if (!ready()) {
    state.SkipWithError("the shared overlay did not load");
    return;
  }
  const std::string path = "/tmp/korve-bench-compile.pf0";
  std::string text = source();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before pfCompile opens it.
  std::ofstream(path, std::ios::binary) << text;
  long lines = 0;
  // Counted from the text because the two generators differ in lines per block: 1,000 blocks make
  // 11,002 lines here and 10,003 in the awk program.
  for (char c : text) lines += c == '\n';
  for (auto _ : state) {
    if (!pfCompile(path.c_str(), "=rf0", 0)) {
      state.SkipWithError("the generated source did not compile");
      // Leaves the loop but not the function, so the files in /tmp are still removed.
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * lines);
  std::remove(path.c_str());
  std::remove("/tmp/korve-bench-compile.rf0");
}

void BM_GawkParse(benchmark::State& state) {
  const std::string path = "/tmp/korve-bench-compile.awk";
  std::string text = awkSource();
  std::ofstream(path, std::ios::binary) << text;
  long lines = 0;
  for (char c : text) lines += c == '\n';
  // RUSAGE_CHILDREN adds up user and system time over all children already waited for, so one
  // run's cost is the difference between two readings. std::system waits for its shell, which
  // brings gawk's time into the second reading.
  auto childCpu = [] {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  };
  std::string cmd = "gawk -f " + path + " </dev/null";
  for (auto _ : state) {
    double before = childCpu();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("gawk is missing or refused the program");
      break;
    }
    state.SetIterationTime(childCpu() - before);
  }
  state.SetItemsProcessed(state.iterations() * lines);
  std::remove(path.c_str());
}

}  // namespace

BENCHMARK(BM_CompileProcedure)->Unit(benchmark::kMillisecond);
// UseManualTime makes the report use the child CPU time given to SetIterationTime; this process's
// own clocks would miss gawk's work or measure waiting.
BENCHMARK(BM_GawkParse)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_MAIN();
