// Replacing every occurrence of a word in a 15,000-line file in the text
// editor on the headless screen (read, replace, save through the safe
// update), beside sed 's/word/other/g' on the same file. Both start from a
// fresh copy of the file each round; the copy is not timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_smoke.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/event.h"
#include "platform/later.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "widgets/edint.h"
#include "widgets/textedit.h"

namespace {
std::deque<int> benchKeys;
// A call with wait zero gets 0xFFFF and leaves the queue alone, so only a waiting read uses up a
// scripted key. Once the queue is empty, waiting reads get 0xFFFF too.
int benchSource(int wait) {
  if (!wait || benchKeys.empty()) return 0xFFFF;
  int k = benchKeys.front();
  benchKeys.pop_front();
  return k;
}

// Lives at namespace scope because ovSetShared is given its address, which must stay good after
// benchOpen returns.
Overlay benchShared;
std::string benchDir, benchOriginal, benchWork;

bool benchOpen() {
  unsetenv("KORVE_INPUT");
  unsetenv("KORVE_SCREEN");
  if (hostInitBackend(HOST_BACKEND_HEADLESS) != HOST_BACKEND_HEADLESS) return false;
  gioLaterReset();
  if (gioAppCreate(nullptr, 1, nullptr) != 1) return false;
  gioRegisterClasses(nullptr);
  evQueueInit();
  scrInit();
  if (!ovOpen(&benchShared, KORVE_BUILD_ROOT "/zqsys/korve.qif") || ovLoad(&benchShared, 1) != 1) return false;
  ovSetShared(&benchShared);
  keySource = benchSource;
  char tmpl[] = "/tmp/korve-bench-XXXXXX";
  benchDir = mkdtemp(tmpl);
  benchOriginal = benchDir + "/original.txt";
  benchWork = benchDir + "/work.txt";
  std::ofstream out(benchOriginal, std::ios::binary);
  // Each line holds "word" three times, the last inside "words", so 15,000 lines give 45,000
  // matches.
  for (int i = 0, n = benchSize(15000, 150); i < n; ++i) out << "line " << i << ": a word, another word and more words\r\n";
  return true;
}

bool benchReady() {
  // The static runs benchOpen once for both benchmarks and keeps its answer, so a failed setup is
  // not tried again.
  static bool ready = benchOpen();
  return ready;
}

// The previous round leaves its edited file behind, and without overwrite_existing the copy would
// fail on it.
void benchFresh() { std::filesystem::copy_file(benchOriginal, benchWork, std::filesystem::copy_options::overwrite_existing); }

void BM_EditorReplaceAll(benchmark::State& state) {
  if (!benchReady()) {
    state.SkipWithError("the headless screen or the shared overlay could not be opened");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    benchFresh();
    // Assigning a new list also drops keys left over from an earlier round. The whole script, 15
    // keys from F4 to F10, is queued before edEdit starts.
    benchKeys = {EK_F4};
    for (const char* p = "word"; *p; ++p) benchKeys.push_back(*p);
    benchKeys.push_back(EK_ENTER);
    for (const char* p = "other"; *p; ++p) benchKeys.push_back(*p);
    benchKeys.push_back(EK_ENTER);
    benchKeys.push_back('a');
    benchKeys.push_back(EK_ENTER);
    benchKeys.push_back(EK_F10);
    EdParams p{};
    p.ed_row = 1;
    p.ed_col = 1;
    p.ed_row2 = 20;
    p.ed_col2 = 80;
    p.ed_attr = 0x07;
    p.ed_maxlen = 255;
    p.ed_file = benchWork.c_str();
    state.ResumeTiming();
    char* r = edEdit(&p);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_EditorReplaceAll)->Unit(benchmark::kMillisecond);

void BM_SedReplaceAll(benchmark::State& state) {
  if (!benchReady()) {
    state.SkipWithError("the scratch file could not be made");
    return;
  }
  // The -i makes sed rewrite the work file itself, so without a fresh copy the next round would
  // find no "word" left.
  std::string cmd = "sed -i 's/word/other/g' " + benchWork;
  for (auto _ : state) {
    state.PauseTiming();
    benchFresh();
    state.ResumeTiming();
    // The time measured here includes starting the shell and sed, once per round.
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("sed is not there");
      return;
    }
  }
}
BENCHMARK(BM_SedReplaceAll)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
