// How much processor an idle headless program uses: one 5-second wait for
// messages with nothing coming, measured with getrusage. The wait must block
// (poll) rather than spin; "cpu_percent" should stay well under 2.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>

#include "bench/bench_smoke.h"
#include "host/host.h"

static double cpuSeconds() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

static void BM_HostIdleWait(benchmark::State& state) {
  unsetenv("KORVE_INPUT");
  hostInitBackend(HOST_BACKEND_HEADLESS);
  hostRegisterClass("idle", 0, nullptr, 0);
  HostWnd w = hostCreateWindow("idle", "", HOST_WS_VISIBLE, 0, 0, 640, 400, 0);
  HostMsg m;
  while (hostPeekMessage(&m, 1)) hostDispatchMessage(&m);   // the first paint
  // A program timer ticking every second, as the program's own timers do.
  hostSetTimer(w, 1, 1000);
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    double c0 = cpuSeconds();
    uint64_t t0 = hostTicks();
    uint64_t end = t0 + benchSize(5000, 100);
    while (hostTicks() < end) {
      hostWaitMessage(static_cast<int>(end - hostTicks()), HOST_WAKE_ALL);
      while (hostPeekMessage(&m, 1)) hostDispatchMessage(&m);
    }
    cpu += cpuSeconds() - c0;
    wall += (hostTicks() - t0) / 1000.0;
  }
  state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
  hostShutdown();
}
BENCHMARK(BM_HostIdleWait)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
