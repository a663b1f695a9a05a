// Speed of the statement executor: a counting loop of 1,000,000 passes that
// adds the loop variable to a local variable, with the procedure's statements
// in memory and read from its file, beside the same loop in gawk (started as a
// child process and timed by its CPU time, starting included; compare it with
// the CPU column of the others). Release builds only.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/common/pf_writer.h"
#include "bench/bench_smoke.h"
#include "lang/expr/eval.h"
#include "core/bytes.h"
#include "lang/commands/cmd.h"
#include "lang/values/langup.h"
#include "lang/proc/pf.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "supervisor/loop/super.h"
#include "widgets/syspref.h"

namespace {

const uint8_t kI = 1, kN = 2;  // local scalars: the loop variable, the sum
// The loop's count (a token count in a smoke run) and the sum it makes.
const long kLoops = benchSize(1000000L, 1000L);
const double kSum = static_cast<double>(kLoops) * static_cast<double>(kLoops + 1) / 2;

// for i = 1 to kLoops: n = n + i; then total = n (a global by name).
Bytes loopCode() {
  Bytes limit = {OP_NUM, 0, 0, 0, 0, 0, 0, 0, 0, OP_END};
  memPutDouble(&limit[1], static_cast<double>(kLoops));
  const Bytes add = {OP_VAR,    0x80, kN, OP_VAR, 0x80, kI, OP_ADD, OP_VARREF, 0x80 | VK_LOCAL, kN,
                     OP_ASSIGN, OP_END};
  const Bytes ref = {OP_VARREF, 0x80 | VK_LOCAL, kI, OP_END};
  const Bytes total = {OP_VAR, 0x80, kN, OP_VARREF, VK_GLOBAL, 't', 'o', 't', 'a', 'l', 0, OP_ASSIGN, OP_END};
  PfAsm a;
  a.rec(ST_LOOP_START, {OP_C1, OP_END}).label("top").push(limit).rec(ST_DEFAULT_STEP).push(ref)
      .jump(ST_LOOP_STEP, "end").expr(add).back("top").label("end").expr(total).retNone();
  return a.finish();
}

const uint8_t** benchCursor() { return &cmdCursor; }

std::string benchFile(const char* name) {
  static bool ready;
  if (!ready) {
    ready = true;
    calcStacksInit(100, 1024);
    langUp.localCell = pfLocalCell;
    langUp.localArray = pfLocalArray;
    langUp.moduleEntry = pfModuleEntry;
    langUp.findProc = pfFindProc;
    langUp.runProc = pfRunProc;
    superUp.cmdCursor = benchCursor;
    sysPrefProcSwitch[0] = 0;
    sysPrefProcSwitch[1] = 1;
  }
  std::string path = std::string("/tmp/korve-bench-") + name + ".rf0";
  PfFileDef def;
  PfProcDef main;
  main.code = loopCode();
  main.scalars = 2;
  def.procs.push_back(main);
  pfWriteFile(path, pfBuild(def));
  return path;
}

void benchRun(benchmark::State& state, const char* name, int inMemory) {
  std::string path = benchFile(name);
  for (auto _ : state) {
    pfRunProcedure(path.c_str(), inMemory);
    VarGlobalEntry* t = varFindGlobalTab("total");
    if (!t || t->cell.u.num != kSum) {
      state.SkipWithError("the loop gave a wrong sum");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kLoops);
  std::remove(path.c_str());
}

void BM_ProcLoopInMemory(benchmark::State& state) { benchRun(state, "memory", 1); }
void BM_ProcLoopFromFile(benchmark::State& state) { benchRun(state, "file", 0); }

void BM_GawkLoop(benchmark::State& state) {
  const std::string cmd =
      "gawk 'BEGIN { n = 0; for (i = 1; i <= " + std::to_string(kLoops) + "; i++) n += i; printf \"%d\\n\", n }'";
  const std::string want = std::to_string(static_cast<long long>(kSum)) + "\n";
  // Timed by the CPU time of the child (user and system), so that a busy
  // machine weighs on both sides alike.
  auto childCpu = [] {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  };
  for (auto _ : state) {
    double before = childCpu();
    FILE* p = popen(cmd.c_str(), "r");
    char line[64] = "";
    if (!p || !std::fgets(line, sizeof line, p) || std::string(line) != want) {
      if (p) pclose(p);
      state.SkipWithError("gawk is missing or gave a wrong sum");
      break;
    }
    pclose(p);
    state.SetIterationTime(childCpu() - before);
  }
  state.SetItemsProcessed(state.iterations() * kLoops);
}

}  // namespace

BENCHMARK(BM_ProcLoopInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcLoopFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GawkLoop)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_MAIN();
