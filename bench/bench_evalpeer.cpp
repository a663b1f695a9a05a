// The evaluator beside its peers: eight formulas, each compiled once and then
// evaluated over and over by our evaluator, by Lua 5.4 called from C (the same
// formula as a function, its variables as Lua globals) and as native C++, in
// one run, with the table of times and the ratios ours/Lua and ours/native at
// the end. Every engine's result is checked against the others' first.
//
// Timing: CPU time per evaluation, the fastest of seven repetitions run in
// random order, every engine alike: on a shared machine other work only ever
// adds time (a busy core's sibling, caches emptied), so the fastest repetition
// is the closest to each engine's own cost, and the ratios keep still from run
// to run where medians of a loaded machine wander. For exact instruction
// counts run one formula a fixed number of times under callgrind:
//   valgrind --tool=callgrind --toggle-collect='*peerCount*' bench_evalpeer --count=100000 --formula=0
//   callgrind_annotate --inclusive=yes callgrind.out.<pid> | grep peerCount
// (each engine's total divided by the count is its instructions per evaluation).
// Release builds only; built where Lua 5.4 is installed (scripts/deps.sh --bench).
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lang/expr/eval.h"
#include "lang/expr/fnmap.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

// The name tables are built from the readable sources as the tests build them.
#include "../tests/lang/names_support.cpp"
#include "bench_evalcore.h"
#include "bench_smoke.h"

namespace {

// ---- The variables, one set for all three engines -------------------------
const double kA = 1.5, kB = 2.25, kC = -3.0, kX = 7.25, kW = 12.5, kY = -4.75;
const char* const kS = "Jones";     // kept inside its variable cell
const char* const kT = "Margaret";  // kept on the heap
const double kV[10] = {1.5, 2, -3.25, 4, 5.5, 6, 7.75, -8, 9, 10.125};

// What native code reads: through volatile, as the engines read memory.
volatile double nA = kA, nB = kB, nC = kC, nX = kX, nW = kW, nY = kY;
volatile double nV[10];
const char* volatile nS = kS;
const char* volatile nT = kT;
volatile double nK[3] = {3, 4, 5};

double nativeVars() { return nA * nB + nC; }
double nativePoly() {
  double x = nX;
  return 2.5 * x * x - 3 * x + 7;
}
double nativeCond() {
  double x = nX;
  return x > 5 ? x - 5 : 5 - x;
}
double nativeMath() { return std::sqrt(nW) + std::fabs(nY); }
double nativeJoin() {
  // The join is built as the engines build it: into a buffer, then measured.
  char buf[64];
  size_t ls = std::strlen(nS), lt = std::strlen(nT);
  std::memcpy(buf, nS, ls);
  std::memcpy(buf + ls, nT, lt + 1);
  benchmark::DoNotOptimize(buf);
  return static_cast<double>(std::strlen(buf));
}
double nativeSum() {
  double s = 0;
  for (int i = 0; i < 10; ++i) s += nV[i];
  return s;
}
double nativeConst() { return nK[0] * nK[1] + nK[2]; }

struct Formula {
  const char* name;
  const char* ours;  // our language
  const char* lua;   // the Lua function's body
  double (*native)();
};

const Formula formulas[] = {
  {"a*b+c", "a*b+c", "return a*b+c", nativeVars},
  {"2.5*x*x-3*x+7", "2.5*x*x-3*x+7", "return 2.5*x*x-3*x+7", nativePoly},
  {"condition on x", "if x > 5 then x - 5 else 5 - x", "if x > 5 then return x - 5 else return 5 - x end", nativeCond},
  {"sqrt(w)+abs(y)", "sqrt(w)+abs(y)", "return math.sqrt(w)+math.abs(y)", nativeMath},
  {"len(s|t)", "len(s | t)", "return #(s .. t)", nativeJoin},
  {"sum of v[1..10]", "v[1]+v[2]+v[3]+v[4]+v[5]+v[6]+v[7]+v[8]+v[9]+v[10]",
   "return v[1]+v[2]+v[3]+v[4]+v[5]+v[6]+v[7]+v[8]+v[9]+v[10]", nativeSum},
  {"sum(v[1],...,v[10])", "sum(v[1],v[2],v[3],v[4],v[5],v[6],v[7],v[8],v[9],v[10])",
   "return v[1]+v[2]+v[3]+v[4]+v[5]+v[6]+v[7]+v[8]+v[9]+v[10]", nativeSum},
  {"3*4+5 (constants)", "3*4+5", "return 3*4+5", nativeConst},
};
constexpr int kFormulas = static_cast<int>(sizeof formulas / sizeof formulas[0]);

// ---- Our evaluator --------------------------------------------------------
void oursSetNumber(const char* name, double x) {
  VarGlobalEntry* e = varFindGlobalTab(name);
  if (!e) e = varNewGlobal(name);
  varCellRelease(&e->cell);
  e->cell.u.num = x;
}

// Compiles an assignment and evaluates it as the program does.
void oursAssign(const char* text) {
  if (!parseExprTo(text, calcCodeBuf, CALC_CODE_BUF, 1)) {
    std::fprintf(stderr, "does not compile (error %d): %s\n", calcLastError, text);
    std::abort();
  }
  std::vector<uint8_t> code(calcCodeBuf, calcCodeBuf + parseCodeLen);
  CalcValue* r = calcEvalCompiled(code.data(), code.size());
  if (r->type == CV_ERROR || calcLastError) {
    std::fprintf(stderr, "does not run (error %d): %s\n", calcLastError, text);
    std::abort();
  }
  calcPop();
}

void oursSetUp() {
  static bool ready;
  if (ready) return;
  ready = true;
  benchEvalCoreReady();
  oursSetNumber("a", kA);
  oursSetNumber("b", kB);
  oursSetNumber("c", kC);
  oursSetNumber("x", kX);
  oursSetNumber("w", kW);
  oursSetNumber("y", kY);
  varSetGlobalText("s", kS);
  varSetGlobalText("t", kT);
  // The array as a running program holds it: declared with its size as a
  // procedure module declares a global array, its elements stored one by one
  // by assignments compiled and evaluated as a procedure's loop or a
  // worksheet's formulas store them, with the loop's own variable written
  // between the stores.
  VarArrayEntry* v = varNewGlobalArray("v");
  v->desc.dims = 1;
  v->desc.size[0] = 10;
  for (int i = 0; i < 10; ++i) {
    char text[96];
    std::snprintf(text, sizeof text, "i = %d", i + 1);
    oursAssign(text);
    std::snprintf(text, sizeof text, "v[i] = %.17g", kV[i]);
    oursAssign(text);
    nV[i] = kV[i];
  }
}

std::vector<uint8_t> oursCompile(const char* text) {
  oursSetUp();
  if (!parseExprCompile(text) || parseResult != 1) {
    std::fprintf(stderr, "does not compile (error %d): %s\n", calcLastError, text);
    std::abort();
  }
  return std::vector<uint8_t>(calcCodeBuf, calcCodeBuf + parseCodeLen);
}

double oursOnce(const std::vector<uint8_t>& code) {
  CalcValue* r = calcEvalCompiled(code.data(), code.size());
  double x = r->type == CV_NUMBER ? r->v.num : NAN;
  calcPop();
  return x;
}

// ---- Lua ------------------------------------------------------------------
lua_State* luaState() {
  static lua_State* L;
  if (L) return L;
  L = luaL_newstate();
  luaL_openlibs(L);
  const std::pair<const char*, double> nums[] = {{"a", kA}, {"b", kB}, {"c", kC}, {"x", kX}, {"w", kW}, {"y", kY}};
  for (const auto& [name, x] : nums) {
    lua_pushnumber(L, x);
    lua_setglobal(L, name);
  }
  lua_pushstring(L, kS);
  lua_setglobal(L, "s");
  lua_pushstring(L, kT);
  lua_setglobal(L, "t");
  lua_createtable(L, 10, 0);
  for (int i = 0; i < 10; ++i) {
    lua_pushnumber(L, kV[i]);
    lua_rawseti(L, -2, i + 1);
  }
  lua_setglobal(L, "v");
  return L;
}

// Compiles the body once; the function stays in the registry.
int luaCompile(const char* body) {
  lua_State* L = luaState();
  if (luaL_loadstring(L, body) != LUA_OK) {
    std::fprintf(stderr, "Lua: %s\n", lua_tostring(L, -1));
    std::abort();
  }
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

inline double luaOnce(lua_State* L, int ref) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_call(L, 0, 1);
  double x = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return x;
}

// ---- The cases --------------------------------------------------------------
enum Engine { OURS, LUA, NATIVE };
const char* const engineNames[] = {"ours", "lua", "native"};

bool sameResults(int f) {
  double o = oursOnce(oursCompile(formulas[f].ours));
  double l = luaOnce(luaState(), luaCompile(formulas[f].lua));
  double n = formulas[f].native();
  if (o == l && o == n) return true;
  std::fprintf(stderr, "%s: ours %.17g, Lua %.17g, native %.17g\n", formulas[f].name, o, l, n);
  return false;
}

void runCase(benchmark::State& state, int f, Engine engine) {
  if (!sameResults(f)) {
    state.SkipWithError("the engines disagree");
    return;
  }
  if (engine == OURS) {
    std::vector<uint8_t> code = oursCompile(formulas[f].ours);
    for (auto _ : state) {
      CalcValue* r = calcEvalCompiled(code.data(), code.size());
      benchmark::DoNotOptimize(r->v.num);
      calcPop();
    }
  } else if (engine == LUA) {
    lua_State* L = luaState();
    int ref = luaCompile(formulas[f].lua);
    for (auto _ : state) benchmark::DoNotOptimize(luaOnce(L, ref));
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
  } else {
    double (*fn)() = formulas[f].native;
    for (auto _ : state) benchmark::DoNotOptimize(fn());
  }
  state.SetItemsProcessed(state.iterations());
}

// ---- The table at the end ---------------------------------------------------
// Keeps the fastest repetition's CPU time of every case and prints the side-by-side table
// after the usual console output.
class PeerReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      bool fastest = r.run_type == Run::RT_Aggregate && r.aggregate_name == "fastest";
      bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      if (fastest || single) ns_[r.run_name.function_name] = r.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double load[3] = {0, 0, 0};
    const int loads = getloadavg(load, 3);
    std::printf("\nns per evaluation (CPU time, the fastest of the repetitions); load average %.2f %.2f %.2f\n",
                loads > 0 ? load[0] : -1.0, loads > 1 ? load[1] : -1.0, loads > 2 ? load[2] : -1.0);
    std::printf("%-20s %9s %9s %9s %10s %12s\n", "formula", "ours", "Lua", "native", "ours/Lua", "ours/native");
    for (int f = 0; f < kFormulas; ++f) {
      double t[3];
      bool have = true;
      for (int e = 0; e < 3; ++e) {
        auto it = ns_.find(caseName(f, static_cast<Engine>(e)));
        have = have && it != ns_.end();
        t[e] = have ? it->second : 0;
      }
      if (!have) continue;
      std::printf("%-20s %9.2f %9.2f %9.2f %10.2f %12.1f\n", formulas[f].name, t[OURS], t[LUA], t[NATIVE],
                  t[OURS] / t[LUA], t[OURS] / t[NATIVE]);
    }
  }
  static std::string caseName(int f, Engine e) {
    return std::string("Peer/") + std::to_string(f) + "/" + engineNames[e];
  }

 private:
  std::map<std::string, double> ns_;
};

// ---- Fixed counts for callgrind ---------------------------------------------
[[gnu::noinline]] double peerCountOurs(const std::vector<uint8_t>& code, long n) {
  double s = 0;
  for (long i = 0; i < n; ++i) s += oursOnce(code);
  return s;
}
[[gnu::noinline]] double peerCountLua(lua_State* L, int ref, long n) {
  double s = 0;
  for (long i = 0; i < n; ++i) s += luaOnce(L, ref);
  return s;
}
[[gnu::noinline]] double peerCountNative(double (*fn)(), long n) {
  double s = 0;
  for (long i = 0; i < n; ++i) s += fn();
  return s;
}

int countMode(long n, int f) {
  if (f < 0 || f >= kFormulas || n <= 0 || !sameResults(f)) return 1;
  std::vector<uint8_t> code = oursCompile(formulas[f].ours);
  int ref = luaCompile(formulas[f].lua);
  double s = peerCountOurs(code, n) + peerCountLua(luaState(), ref, n) + peerCountNative(formulas[f].native, n);
  std::printf("%s: %ld evaluations each (checksum %g)\n", formulas[f].name, n, s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  long count = 0;
  int formula = -1;
  std::vector<char*> args;
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(argv[0]);
  args.push_back(interleave);  // a later flag of the caller wins
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--count=", 8) == 0)
      count = std::atol(argv[i] + 8);
    else if (std::strncmp(argv[i], "--formula=", 10) == 0)
      formula = std::atoi(argv[i] + 10);
    else
      args.push_back(argv[i]);
  }
  if (count) return countMode(count, formula);
  for (int f = 0; f < kFormulas; ++f)
    for (int e = 0; e < 3; ++e) {
      benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
          PeerReporter::caseName(f, static_cast<Engine>(e)).c_str(),
          [f, e](benchmark::State& s) { runCase(s, f, static_cast<Engine>(e)); });
      if (!benchSmoke())
        b->Repetitions(7)
            ->ReportAggregatesOnly(true)
            ->MinTime(0.05)
            ->ComputeStatistics("fastest", [](const std::vector<double>& v) {
              return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
            });
    }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  PeerReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
