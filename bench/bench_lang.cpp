// Speed of the expression core: compiling short formulas, and evaluating
// arithmetic, comparison, text and date expressions, with the same arithmetic
// as plain C++ in the same run for the ratio. Release builds only.
#include <benchmark/benchmark.h>

#include "lang/expr/eval.h"
#include "lang/expr/fnmap.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

// The name tables are built from the readable sources as the tests build them.
#include "../tests/lang/names_support.cpp"
#include "bench_evalcore.h"

namespace {

void benchSetUp() { benchEvalCoreReady(); }

std::vector<uint8_t> benchCompile(const char* text) {
  benchSetUp();
  if (!parseExprCompile(text)) std::abort();
  return std::vector<uint8_t>(calcCodeBuf, calcCodeBuf + parseCodeLen);
}

void benchEval(benchmark::State& state, const char* text) {
  std::vector<uint8_t> code = benchCompile(text);
  for (auto _ : state) {
    CalcValue* r = calcEvalCompiled(code.data(), code.size());
    benchmark::DoNotOptimize(r->v.num);
    calcPop();
  }
  state.SetItemsProcessed(state.iterations());
}

const char* const arith = "(1.5 + 2) * 3 - 7 / 4 + 2.25 * 8";

void BM_EvalArithmetic(benchmark::State& state) { benchEval(state, arith); }
// The frame alone: one constant.
void BM_EvalConstant(benchmark::State& state) { benchEval(state, "1"); }
void BM_EvalComparison(benchmark::State& state) { benchEval(state, "3 > 2 and 7.5 <= 8 or 1 <> 1"); }
void BM_EvalText(benchmark::State& state) { benchEval(state, "\"abc\" | \"def\" = \"abcdef\""); }
void BM_EvalDate(benchmark::State& state) { benchEval(state, "addmonths(36525, 13) - 36525"); }

// The same arithmetic in C++ doing the same work as the evaluator: the seven
// constants are read from memory each time (as the evaluator reads them from
// the code) and the result is stored to memory (as it stays in a cell).
void BM_PlainArithmetic(benchmark::State& state) {
  static volatile double in[7] = {1.5, 2, 3, 7, 4, 2.25, 8};
  [[maybe_unused]] static volatile double out;  // written, never read: the store is the point
  for (auto _ : state) out = (in[0] + in[1]) * in[2] - in[3] / in[4] + in[5] * in[6];
  state.SetItemsProcessed(state.iterations());
}

void BM_CompileShort(benchmark::State& state) {
  benchSetUp();
  const char* const texts[] = {
    "a + b * 2", "x > 5 and y < 3", "\"ab\" | c", "round(total / 3, 2)", "if n > 0 then 1 else -1",
    "sin(pi / 4) ^ 2", "max(1, 2, 3)", "-(7 - 2) * 1.5",
  };
  size_t i = 0;
  for (auto _ : state) {
    int n = parseExprCompile(texts[i++ % (sizeof texts / sizeof texts[0])]);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_PlainArithmetic);
BENCHMARK(BM_EvalArithmetic);
BENCHMARK(BM_EvalConstant);
BENCHMARK(BM_EvalComparison);
BENCHMARK(BM_EvalText);
BENCHMARK(BM_EvalDate);
BENCHMARK(BM_CompileShort);
BENCHMARK_MAIN();
