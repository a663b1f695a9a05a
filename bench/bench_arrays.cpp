// Sorting a 65535-element array with the language's sort function, beside the
// system's sort program on the same values: texts in byte order (system
// variable 115 set) against "LC_ALL=C sort", numbers against "sort -n", and
// equal values against "sort". Refilling the array between runs is not timed;
// the peer's time is the whole run of the program on a file. Release builds only.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lang/expr/eval.h"
#include "lang/expr/fnmap.h"
#include "lang/expr/parse.h"
#include "lang/system/sysvar.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

#include "../tests/lang/names_support.cpp"
#include "bench_evalcore.h"
#include "bench_smoke.h"

namespace {

// Elements of the array (a token count in a smoke run).
const int N = benchSize(65535, 300);
enum Kind { TEXTS, NUMBERS, EQUAL };

void setUp() {
  static bool ready;
  if (ready) return;
  ready = true;
  benchEvalCoreReady();
  VarArrayEntry* a = varNewGlobalArray("a");
  a->desc.dims = 1;
  a->desc.size[0] = N;
}

// The values, the same for both sides: random words of 4 to 12 letters,
// random numbers, or one repeated word.
std::vector<std::string> values(Kind kind) {
  std::vector<std::string> v;
  uint32_t x = 12345;
  auto next = [&x] { return x = x * 1103515245u + 12345u; };
  for (int i = 0; i < N; ++i) {
    if (kind == EQUAL) {
      v.emplace_back("same");
    } else if (kind == NUMBERS) {
      v.push_back(std::to_string(static_cast<int>(next() >> 8) - 4000000));
    } else {
      std::string w;
      for (int n = 4 + static_cast<int>((next() >> 16) % 9); n > 0; --n) w += static_cast<char>('a' + (next() >> 16) % 26);
      v.push_back(w);
    }
  }
  return v;
}

void fill(const std::vector<std::string>& v, Kind kind) {
  VarRef r{};
  r.kind = VK_GLOBALARRAY;
  std::strcpy(r.name, "a");
  for (int i = 0; i < N; ++i) {
    r.sub1 = static_cast<uint16_t>(i + 1);
    if (kind == NUMBERS) calcPushNumber(std::atof(v[i].c_str()));
    else calcPushString(v[i].c_str());
    varAssign(&r);
    calcPop();
  }
}

void ours(benchmark::State& state, Kind kind) {
  setUp();
  std::vector<std::string> v = values(kind);
  if (!parseExprCompile("arrsort(arrhandle(a[1]), 1)")) std::abort();
  std::vector<uint8_t> code(calcCodeBuf, calcCodeBuf + parseCodeLen);
  sysVarWords[115] = 1;
  for (auto _ : state) {
    state.PauseTiming();
    fill(v, kind);
    state.ResumeTiming();
    CalcValue* r = calcEvalCompiled(code.data(), code.size());
    if (r->type != CV_NUMBER || r->v.num != 1) std::abort();
    calcPop();
  }
  state.SetItemsProcessed(state.iterations() * N);
}

void peer(benchmark::State& state, Kind kind, const char* command) {
  std::vector<std::string> v = values(kind);
  char path[] = "/tmp/korve-bench-sort-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) std::abort();
  std::string all;
  for (const std::string& s : v) all += s + "\n";
  if (write(fd, all.data(), all.size()) != static_cast<ssize_t>(all.size())) std::abort();
  close(fd);
  std::string run = std::string(command) + " " + path + " >/dev/null";
  for (auto _ : state)
    if (std::system(run.c_str()) != 0) state.SkipWithError("the sort program failed");
  unlink(path);
  state.SetItemsProcessed(state.iterations() * N);
}

void BM_SortTexts(benchmark::State& s) { ours(s, TEXTS); }
void BM_SortTextsPeer(benchmark::State& s) { peer(s, TEXTS, "LC_ALL=C sort"); }
void BM_SortNumbers(benchmark::State& s) { ours(s, NUMBERS); }
void BM_SortNumbersPeer(benchmark::State& s) { peer(s, NUMBERS, "LC_ALL=C sort -n"); }
void BM_SortEqual(benchmark::State& s) { ours(s, EQUAL); }
void BM_SortEqualPeer(benchmark::State& s) { peer(s, EQUAL, "LC_ALL=C sort"); }

}  // namespace

BENCHMARK(BM_SortTexts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortTextsPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortNumbers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortNumbersPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortEqual)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortEqualPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
