// Painting cost of the character screen in the headless backend and the plain
// look: a frame that rewrites all 80 x 25 cells with changed text, and a frame
// that changes one cell. Counters report the painter's runs per frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_headless.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/cells.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/window.h"

namespace {
const char* benchPlainLook() { return "-ob"; }

void benchOpen() {
  benchHeadlessOpen(benchPlainLook);
}

void benchClose() {
  benchHeadlessClose();
}

// Every frame writes 25 full rows whose text differs from the last frame's.
void BM_FullScreenChanged(benchmark::State& state) {
  benchOpen();
  char row[81];
  long frame = 0, runs = 0;
  for (auto _ : state) {
    long before = gioRunsPainted;
    for (int r = 1; r <= 25; ++r) {
      for (int c = 0; c < 80; ++c) row[c] = static_cast<char>('A' + (c + r + frame) % 26);
      row[80] = 0;
      scrPutString(row, 0xF0, r, 1);
    }
    runs += gioRunsPainted - before;
    ++frame;
  }
  state.counters["runs_per_frame"] = benchmark::Counter(static_cast<double>(runs) / frame);
  benchClose();
}
BENCHMARK(BM_FullScreenChanged)->Unit(benchmark::kMicrosecond);

// The same 25 rows written again each frame with one cell changed.
void BM_OneCellChanged(benchmark::State& state) {
  benchOpen();
  char rows[25][81];
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) rows[r][c] = static_cast<char>('a' + (c + r) % 26);
    rows[r][80] = 0;
    scrPutString(rows[r], 0xF0, r + 1, 1);
  }
  long frame = 0, runs = 0;
  for (auto _ : state) {
    rows[12][40] = static_cast<char>('0' + frame % 10);
    long before = gioRunsPainted;
    for (int r = 0; r < 25; ++r) scrPutString(rows[r], 0xF0, r + 1, 1);
    runs += gioRunsPainted - before;
    ++frame;
  }
  state.counters["runs_per_frame"] = benchmark::Counter(static_cast<double>(runs) / frame);
  benchClose();
}
BENCHMARK(BM_OneCellChanged)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
