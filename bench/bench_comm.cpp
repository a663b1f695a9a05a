// The terminal's throughput: a 20 MB stream of text and ANSI sequences (drawn
// with a fixed random start: 60% word lines, 20% coloured words, 10% cursor positions, 5% line
// erases, 5% screen clears) through the received-byte routine and the ANSI
// emulation into the headless 80 x 25 screen; the same stream fed through a
// pseudo-terminal while the terminal loop drains it; tmux 3.3 showing the
// same file, when it is installed; and the processor an idle terminal loop
// uses over 5 seconds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "bench/bench_smoke.h"
#include "comm/ansi.h"
#include "comm/module.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/window.h"

namespace {

std::string makeStream(size_t size) {
  std::mt19937 rng(20260314);
  static const char* words[] = {"alpha", "line", "korvelune", "modem", "carrier", "terminal", "of", "the", "and",
                                "transfer", "0123456789", "ready"};
  auto word = [&]() { return std::string(words[rng() % 12]); };
  std::string s;
  s.reserve(size + 256);
  while (s.size() < size) {
    unsigned pick = rng() % 100;
    if (pick < 60) {
      std::string line;
      int n = 3 + static_cast<int>(rng() % 9);
      for (int i = 0; i < n; i++) line += word() + " ";
      s += line + "\r\n";
    } else if (pick < 80) {
      s += "\033[3" + std::to_string(rng() % 8) + ";4" + std::to_string(rng() % 8) + "m" + word() + "\033[0m";
    } else if (pick < 90) {
      s += "\033[" + std::to_string(1 + rng() % 24) + ";" + std::to_string(1 + rng() % 80) + "H" + word();
    } else if (pick < 95) {
      s += "\033[K";
    } else {
      s += "\033[2J\033[H";
    }
  }
  s.resize(size);
  return s;
}

const std::string& stream() {
  static std::string s = makeStream(benchSize<size_t>(20u << 20, 20u << 10));
  return s;
}

CmSession session{};

void openTerminal() {
  unsetenv("KORVE_INPUT");
  unsetenv("KORVE_SCREEN");
  hostInitBackend(HOST_BACKEND_HEADLESS);
  gioLaterReset();
  gioAppCreate(nullptr, 1, nullptr);
  gioRegisterClasses(nullptr);
  scrInit();
  cmScrAlloc(25, 80, 1, 1, 80);
  CmScreen.termColour = CmScreen.textColour = 0x07;
  CmSettings.displayOff = 0;
  CmSettings.autoWrap = 1;
  cmTabsSet(8);
  session.direct = 1;
  cmSession = &session;
  cmEmuHook = cmEmuAnsi;
  cmScrRepaint();
}

void closeTerminal() {
  cmPortClose();
  cmPortFreeRing();
  cmScrFree();
  cmSession = nullptr;
  scrResetState();
  gioPaintReset();
  gioDisplayReset();
  gioAppFree();
  gioLaterReset();
  hostShutdown();
}

double cpuSeconds() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void BM_CommReceive20MB(benchmark::State& state) {
  const std::string& s = stream();
  openTerminal();
  for (auto _ : state) {
    // As the terminal loop takes a long burst: drawn as it comes for 256
    // bytes, then shown every 64 KB.
    scrUpdateBegin(0);
    cmScrBatchBegin();
    size_t n = 0;
    for (char c : s) {
      cmReceiveChar(static_cast<uint8_t>(c));
      if (++n % 65536 == 0) {
        cmScrBatchEnd();
        scrUpdateEnd(0);
        scrUpdateBegin(0);
        cmScrBatchBegin();
      } else if (n % 65536 == 256) {
        cmScrBatchDefer();
      }
    }
    cmScrBatchEnd();
    scrUpdateEnd(0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
  closeTerminal();
}
BENCHMARK(BM_CommReceive20MB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stream written into a pseudo-terminal by a second thread while the
// terminal loop reads the port and draws.
void BM_CommLoopOverPty(benchmark::State& state) {
  const std::string& s = stream();
  openTerminal();
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) || unlockpt(master)) {
    state.SkipWithError("no pseudo-terminal");
    closeTerminal();
    return;
  }
  char dir[] = "/tmp/korve-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no scratch folder");
    closeTerminal();
    return;
  }
  setenv("XDG_CONFIG_HOME", dir, 1);
  hostRegReload();
  hostRegSetString("Serial", "COM1", ptsname(master));
  if (!cmPortOpen(0)) {
    state.SkipWithError("the port does not open");
    closeTerminal();
    return;
  }
  static size_t total;
  static size_t want;
  for (auto _ : state) {
    want = s.size();
    std::thread writer([&] {
      size_t done = 0;
      while (done < s.size()) {
        ssize_t n = write(master, s.data() + done, std::min<size_t>(4096, s.size() - done));
        if (n > 0) done += static_cast<size_t>(n);
      }
    });
    total = 0;
    auto t0 = std::chrono::steady_clock::now();
    // Every byte goes through the emulation hook; the loop ends at a wait
    // once the whole stream has been through it.
    cmEmuHook = [](uint8_t c) {
      ++total;
      cmEmuAnsi(c);
    };
    cmLoopWaitHook = [](int) {
      if (total >= want) return 1;
      hostWaitInput(cmPortFd(), 50, HOST_WAKE_KEY);
      return 0;
    };
    cmTerminalLoop();
    writer.join();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  cmEmuHook = cmEmuAnsi;
  cmLoopWaitHook = [](int) { return 0; };
  close(master);
  std::string rm = std::string("rm -rf ") + dir;
  if (system(rm.c_str()) != 0) {
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
  closeTerminal();
}
BENCHMARK(BM_CommLoopOverPty)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// tmux 3.3 showing the same file in an 80 x 24 window.
void BM_TmuxCat20MB(benchmark::State& state) {
  if (system("tmux -V >/dev/null 2>&1") != 0) {
    state.SkipWithError("tmux is not installed");
    return;
  }
  char dir[] = "/tmp/korve-tmux-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  std::string d = dir;
  std::ofstream(d + "/stream20m.bin", std::ios::binary) << stream();
  for (auto _ : state) {
    std::string cmd = "cd " + d + " && tmux -L korvebench -f /dev/null new-session -d -x 80 -y 24 "
                      "\"bash -c '{ time cat stream20m.bin; } 2> t.txt'\"";
    auto t0 = std::chrono::steady_clock::now();
    if (system(cmd.c_str()) != 0) {
      state.SkipWithError("tmux did not start");
      break;
    }
    // The session ends when cat is done: wait for its time report.
    std::string report;
    for (int i = 0; i < 6000; i++) {
      std::ifstream in(d + "/t.txt");
      std::getline(in, report, '\0');
      if (report.find("real") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    state.SetLabel(report.substr(0, report.find('\n', 1)));
    if (system("tmux -L korvebench kill-server >/dev/null 2>&1") != 0) {
    }
  }
  std::string rm = "rm -rf " + d;
  if (system(rm.c_str()) != 0) {
  }
}
BENCHMARK(BM_TmuxCat20MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// An idle terminal loop: 5 seconds with nothing on the line and no key.
void BM_CommIdleLoop(benchmark::State& state) {
  openTerminal();
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  char dir[] = "/tmp/korve-bench-XXXXXX";
  if (master < 0 || grantpt(master) || unlockpt(master) || !mkdtemp(dir)) {
    state.SkipWithError("no pseudo-terminal");
    closeTerminal();
    return;
  }
  setenv("XDG_CONFIG_HOME", dir, 1);
  hostRegReload();
  hostRegSetString("Serial", "COM1", ptsname(master));
  cmPortOpen(0);
  static std::chrono::steady_clock::time_point end;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    end = t0 + std::chrono::milliseconds(benchSize(5000, 100));
    double c0 = cpuSeconds();
    cmLoopWaitHook = [](int ms) {
      if (std::chrono::steady_clock::now() >= end) return 1;
      hostWaitInput(cmPortFd(), ms, HOST_WAKE_KEY | HOST_WAKE_MOUSEBUTTON | HOST_WAKE_POSTED);
      return 0;
    };
    cmTerminalLoop();
    cpu += cpuSeconds() - c0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
  cmLoopWaitHook = [](int) { return 0; };
  close(master);
  std::string rm = std::string("rm -rf ") + dir;
  if (system(rm.c_str()) != 0) {
  }
  closeTerminal();
}
BENCHMARK(BM_CommIdleLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
