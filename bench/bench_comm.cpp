// The terminal's throughput: a 20 MB stream of text and ANSI sequences (drawn
// with a fixed random start: 60% word lines, 20% coloured words, 10% cursor positions, 5% line
// erases, 5% screen clears) through the received-byte routine and the ANSI
// emulation into the headless 80 x 25 screen; the same stream fed through a
// pseudo-terminal while the terminal loop drains it; tmux 3.3 showing the
// same file, when it is installed; a harder 20 MB (line drawing, random
// bytes, NULs, bad sequences) and the ANSI text, each through a
// pseudo-terminal into the terminal loop and into a tmux pane of 80 x 25 by
// turns, seven times, the two end screens compared row by row; the
// processor 2 MB of random bytes costs
// with and without their NULs; and the processor an idle terminal loop uses
// over 5 seconds; and 20 MB of random bytes holding the far end's print
// requests (print screen, printer controller on and off) through the ANSI and
// the VT100 emulation, with the program's printing and no spooler, beside
// tmux; and the same with a print request every 10 KB received by the
// program itself, headless and in a tmux pane, beside cat in a pane.
#include <benchmark/benchmark.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_headless.h"
#include "bench_printing.h"
#include "../tests/common/shell_out.h"

#include "app/wiring.h"
#include "bench/bench_smoke.h"
#include "comm/ansi.h"
#include "comm/module.h"
#include "comm/vt.h"
#include "core/file.h"
#include "core/reslib.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "print/base/job.h"
#include "print/base/printer.h"
#include "print/printing.h"
#include "print/setup/hdwpref.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/tables/paper.h"

namespace {

// With settled set, a colour change or a line erase never comes while a
// character in the last column still owes its wrap: a blank goes first and
// takes the wrap. Terminals differ there (ours settles the wrap at any
// sequence, tmux keeps it owed past a colour change and erases nothing from
// past the last column), so a stream made so leaves the same text on both.
// Without clears no screen clear is drawn (the stream's last screen shows
// many rows).
std::string makeStream(size_t size, bool settled = false, bool clears = true, unsigned start = 20260314) {
  std::mt19937 rng(start);
  static const char* words[] = {"alpha", "line", "korvelune", "modem", "carrier", "terminal", "of", "the", "and",
                                "transfer", "0123456789", "ready"};
  auto word = [&]() { return std::string(words[rng() % 12]); };
  std::string s;
  s.reserve(size + 256);
  int col = 1;         // the cursor's column, 1..80
  bool owed = false;   // a character went into column 80
  auto text = [&](const std::string& t) {
    for (char c : t) {
      if (c == '\r') {
        col = 1;
        owed = false;
      } else if (c != '\n') {
        if (owed) col = 1;
        owed = col == 80;
        if (!owed) col++;
      }
    }
    s += t;
  };
  auto sequence = [&](const std::string& t) {
    if (settled && owed) text(" ");
    s += t;
  };
  while (s.size() < size) {
    unsigned pick = rng() % 100;
    if (pick < 60) {
      std::string line;
      int n = 3 + static_cast<int>(rng() % 9);
      for (int i = 0; i < n; i++) line += word() + " ";
      text(line + "\r\n");
    } else if (pick < 80) {
      sequence("\033[3" + std::to_string(rng() % 8) + ";4" + std::to_string(rng() % 8) + "m");
      text(word());
      sequence("\033[0m");
    } else if (pick < 90) {
      std::string row = std::to_string(1 + rng() % 24);
      col = 1 + static_cast<int>(rng() % 80);
      owed = false;
      s += "\033[" + row + ";" + std::to_string(col) + "H";
      text(word());
    } else if (pick < 95 || !clears) {
      sequence("\033[K");
    } else {
      s += "\033[2J\033[H";
      col = 1;
      owed = false;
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

// The terminal's rows under the screen's last row, the session's status
// line: 24 on the usual 80 x 25 screen, 25 beside a tmux pane of 80 x 25.
int screenRows = 25;
int configRows(const char* key, int dflt) { return std::string(key) == "Rows" ? screenRows : dflt; }

void openTerminal(int termRows = 24) {
  screenRows = termRows + 1;
  benchHeadlessOpen(nullptr, configRows);
  cmScrAlloc(screenRows, 80, 1, 1, 80);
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
  benchHeadlessClose();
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
BENCHMARK(BM_CommReceive20MB)->Iterations(benchSize(3, 1))->Unit(benchmark::kMillisecond)->UseRealTime();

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

// ---- Through a pseudo-terminal, beside tmux -----------------------------------------

// 20 MB of what a line brings (fixed random start): word lines that scroll,
// coloured words, cursor moves, line drawing in the DEC graphics set, runs of
// random printable bytes, runs of NULs and bad sequences (over-long ones,
// unknown finals, control characters inside, lone escapes), ending with a
// cleared screen and a few plain lines both terminals must show alike.
const char* const kEndLines[] = {"KORVE END OF STREAM", "second line of the end", "and the third one"};

std::string makeMixedStream(size_t size) {
  std::mt19937 rng(20261214);
  static const char* words[] = {"alpha", "line", "korvelune", "modem", "carrier", "terminal", "of", "the", "and",
                                "transfer", "0123456789", "ready"};
  auto word = [&]() { return std::string(words[rng() % 12]); };
  auto num = [&](unsigned n) { return std::to_string(rng() % n); };
  std::string s;
  s.reserve(size + 256);
  while (s.size() < size) {
    unsigned pick = rng() % 100;
    if (pick < 30) {
      std::string line;
      int n = 3 + static_cast<int>(rng() % 9);
      for (int i = 0; i < n; i++) line += word() + " ";
      s += line + "\r\n";
    } else if (pick < 45) {
      s += "\033[" + std::string(rng() % 2 ? "1;" : "") + "3" + num(8) + ";4" + num(8) + "m" + word() + "\033[0m ";
    } else if (pick < 55) {
      if (rng() % 2) s += "\033[" + std::to_string(1 + rng() % 24) + ";" + std::to_string(1 + rng() % 80) + "H" + word();
      else s += "\033[" + std::to_string(1 + rng() % 9) + "ABCD"[rng() % 4] + word();
    } else if (pick < 63) {
      int w = 2 + static_cast<int>(rng() % 20);
      s += "\033(0l" + std::string(static_cast<size_t>(w), 'q') + "k\r\nx" + std::string(static_cast<size_t>(w), ' ') +
           "x\r\nm" + std::string(static_cast<size_t>(w), 'q') + "j\033(B\r\n";
    } else if (pick < 78) {
      int n = 10 + static_cast<int>(rng() % 50);
      for (int i = 0; i < n; i++) s += static_cast<char>(0x20 + rng() % 95);
    } else if (pick < 85) {
      s.append(1 + rng() % 8, '\0');
    } else if (pick < 92) {
      switch (rng() % 4) {
        case 0: {  // over-long
          s += "\033[";
          for (int i = 0; i < 60; i++) s += "0123456789;"[rng() % 11];
          s += "m";
          break;
        }
        case 1: s += "\033[12;" + std::string(1, static_cast<char>("\x08\x0b\x0c"[rng() % 3])) + "3m"; break;
        case 2: s += "\033[?" + num(100) + ";" + num(100) + "z"; break;   // an unknown final
        default: s += "\033" + std::string(1, static_cast<char>('a' + rng() % 20)); break;  // ESC and a letter
      }
    } else if (pick < 97) {
      s += "\033[K";
    } else {
      s += "\033[2J\033[H";
    }
  }
  s.resize(size);
  s += "\030\033(B\033[0m\033[2J\033[H";  // CAN ends whatever sequence was cut off
  for (const char* l : kEndLines) s += std::string(l) + "\r\n";
  return s;
}

// Writes the stream into the master of a pseudo-terminal from a thread of its
// own, reading (and dropping) what the terminal answers so that its replies
// never fill the line, until it is told to stop.
struct PtyFeeder {
  int master = -1;
  std::thread writer;
  std::atomic<bool> written{false}, stop{false};
  PtyFeeder() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master >= 0 && (grantpt(master) || unlockpt(master))) {
      close(master);
      master = -1;
    }
  }
  void start(const std::string& s) {
    writer = std::thread([this, &s] {
      size_t done = 0;
      char drop[4096];
      while (!stop) {
        ssize_t n = done < s.size() ? write(master, s.data() + done, std::min<size_t>(65536, s.size() - done)) : 0;
        if (n > 0) done += static_cast<size_t>(n);
        if (done == s.size()) written = true;
        while (read(master, drop, sizeof drop) > 0) {
        }
        if (n <= 0) {
          pollfd p{master, static_cast<short>(done < s.size() ? POLLOUT | POLLIN : POLLIN), 0};
          poll(&p, 1, 10);
        }
      }
    });
  }
  void join() {
    stop = true;
    if (writer.joinable()) writer.join();
  }
  ~PtyFeeder() {
    join();
    if (master >= 0) close(master);
  }
};

// The terminal loop over COM1 = the feeder's slave until the whole stream has
// gone through the line and nothing is left on it; wall seconds, the loop
// thread's processor seconds.
struct LoopRun {
  double wall = -1, cpu = -1;
};

double threadCpu() {
  rusage ru;
  getrusage(RUSAGE_THREAD, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

PtyFeeder* loopFeed;
LoopRun loopOverPty(const std::string& s, const char* configDir) {
  LoopRun run;
  PtyFeeder feed;
  if (feed.master < 0) return run;
  setenv("XDG_CONFIG_HOME", configDir, 1);
  hostRegReload();
  hostRegSetString("Serial", "COM1", ptsname(feed.master));
  if (!cmPortOpen(0)) return run;
  loopFeed = &feed;
  // The loop waits only when the port had nothing: the end, once all is written.
  cmLoopWaitHook = [](int) {
    pollfd p{cmPortFd(), POLLIN, 0};
    if (loopFeed->written && poll(&p, 1, 0) == 0) return 1;
    hostWaitInput(cmPortFd(), 50, HOST_WAKE_KEY);
    return 0;
  };
  auto t0 = std::chrono::steady_clock::now();
  double c0 = threadCpu();
  feed.start(s);
  cmTerminalLoop();
  run.cpu = threadCpu() - c0;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  feed.join();
  cmLoopWaitHook = [](int) { return 0; };
  cmPortClose();
  return run;
}


// tmux 3.3 taking the same stream in a pane of 80 x 25 (no status row): the
// pane's shell puts its terminal in raw mode and runs cat on a named pipe;
// the stream goes into the pipe and through the pane's pseudo-terminal; after
// cat the shell asks tmux for the cursor's place and waits for the answer,
// which tmux gives once it has taken every byte before the question. The
// time runs from the first byte written to the answer, so neither tmux's
// start nor the way its screen is read is timed. Wall seconds, or -1; every
// row of the pane in *rows; the processor seconds of tmux's server and of the
// pane's processes (cat, the shell) in *cpu when given.
double procCpuSeconds(const std::string& pid, bool children) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat;
  std::getline(in, stat);
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> f;
  for (std::string x; fields >> x;) f.push_back(x);
  // After the name: state is field 3, utime 14, stime 15, cutime 16, cstime 17.
  if (f.size() < 15) return 0;
  double ticks = std::stod(f[11]) + std::stod(f[12]) + (children ? std::stod(f[13]) + std::stod(f[14]) : 0);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string rightTrimmed(const std::string& t) { return t.substr(0, t.find_last_not_of(' ') + 1); }

// Waits up to two minutes for a file to appear; whether it did.
bool waitForFile(const std::string& path) {
  struct stat st;
  for (int i = 0; i < 120000; i++) {
    if (stat(path.c_str(), &st) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

double tmuxOverPty(const std::string& s, int paneRows, bool drain, std::vector<std::string>* rows, double* cpu) {
  char dir[] = "/tmp/korve-tmux-XXXXXX";
  if (!mkdtemp(dir)) return -1;
  std::string d = dir, fifo = d + "/line", tm = "tmux -u -S " + d + "/sock -f " + d + "/tmux.conf ";
  std::ofstream(d + "/tmux.conf") << "set -g status off\n";
  // A stream that asks questions of its own gets answers: with drain set
  // they are read away (a wait of 20 ms) before the cursor question.
  std::ofstream(d + "/pane.sh") << "stty raw -echo\ntouch " << d << "/ready\ncat " << fifo << "\n"
                                << (drain ? "while IFS= read -r -t 0.02 -N 65536 stale; do :; done\n" : "")
                                << "printf '\\033[6n'\nIFS= read -r -d R answer\ntouch " << d
                                << "/done\nsleep 600\n";
  double wall = -1;
  if (mkfifo(fifo.c_str(), 0600) == 0 &&
      system((tm + "new-session -d -x 80 -y " + std::to_string(paneRows) + " 'bash " + d + "/pane.sh'").c_str()) == 0 &&
      waitForFile(d + "/ready")) {
    std::string server = shellOut(tm + "display-message -p '#{pid}'");
    server = server.substr(0, server.find('\n'));
    std::string pane = shellOut(tm + "display-message -p '#{pane_pid}'");
    pane = pane.substr(0, pane.find('\n'));
    const double started = cpu ? procCpuSeconds(server, false) + procCpuSeconds(pane, true) : 0;
    auto t0 = std::chrono::steady_clock::now();
    int fd = open(fifo.c_str(), O_WRONLY);
    for (size_t done = 0; fd >= 0 && done < s.size();) {
      ssize_t n = write(fd, s.data() + done, std::min<size_t>(65536, s.size() - done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (fd >= 0) close(fd);
    if (waitForFile(d + "/done")) {
      wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (cpu) *cpu = procCpuSeconds(server, false) + procCpuSeconds(pane, true) - started;
      std::istringstream in(shellOut(tm + "capture-pane -p -t 0"));
      rows->clear();
      for (std::string l; std::getline(in, l);) rows->push_back(rightTrimmed(l));
      rows->resize(static_cast<size_t>(paneRows));
    }
  }
  shellOut(tm + "kill-server 2>/dev/null");
  shellOut("rm -rf " + d);
  return wall;
}

// Every row of our terminal (the rows above the status line) as shown.
std::vector<std::string> ourRows() {
  std::vector<std::string> rows;
  for (int r = 1; r < CmScreen.rows; r++) rows.push_back(rightTrimmed(CmScreen.rowText[r]));
  return rows;
}

// The first row where two screens differ, as a line to show; empty when alike.
std::string firstDifference(const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
  for (size_t r = 0; r < std::max(ours.size(), theirs.size()); r++) {
    std::string a = r < ours.size() ? ours[r] : "(none)", b = r < theirs.size() ? theirs[r] : "(none)";
    if (a != b) return "row " + std::to_string(r + 1) + ": ours '" + a + "', tmux '" + b + "'";
  }
  return "";
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Ours (the terminal loop over a pseudo-terminal) and tmux on the same bytes
// in every iteration, by turns first (ours first in the odd ones): the
// medians and their ratio are the counters, in wall time and, since the
// machine is shared and wall time follows its load, in processor time (ours:
// the loop's thread and any process it waited for; tmux: its server and the
// pane's processes while the stream goes through). Every row of the two end
// screens must agree, else the case fails. With bare set, PATH names only
// that empty folder while ours runs (no spooler to be found); asks says the
// stream holds questions a terminal answers.
void besideTmux(benchmark::State& state, const std::string& s, const char* bare = nullptr, bool asks = false) {
  char dir[] = "/tmp/korve-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  const bool tmuxThere = system("tmux -V >/dev/null 2>&1") == 0;
  std::string differs;
  std::vector<double> ours, theirs, cpu, theirCpu;
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  int turn = 0;
  for (auto _ : state) {
    std::vector<std::string> rows;
    double tc = 0, t = 0;
    const bool tmuxFirst = turn++ % 2 == 1;
    if (tmuxThere && tmuxFirst) t = tmuxOverPty(s, CmScreen.rows - 1, asks, &rows, &tc);
    if (bare) setenv("PATH", bare, 1);
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    LoopRun r = loopOverPty(s, dir);
    getrusage(RUSAGE_CHILDREN, &after);
    setenv("PATH", path.c_str(), 1);
    if (r.wall < 0) {
      state.SkipWithError("the port does not open");
      break;
    }
    if (tmuxThere && !tmuxFirst) t = tmuxOverPty(s, CmScreen.rows - 1, asks, &rows, &tc);
    state.SetIterationTime(r.wall);
    ours.push_back(r.wall);
    cpu.push_back(r.cpu + secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime));
    if (tmuxThere) {
      if (t <= 0) {
        state.SkipWithError("tmux did not take the stream");
        break;
      }
      differs = firstDifference(ourRows(), rows);
      if (!differs.empty()) break;
      theirs.push_back(t);
      theirCpu.push_back(tc);
    }
  }
  std::string rm = std::string("rm -rf ") + dir;
  if (system(rm.c_str()) != 0) {
  }
  if (!differs.empty()) {
    state.SkipWithError(("the end screen is not tmux's: " + differs).c_str());
    return;
  }
  state.counters["ours_s"] = median(ours);
  state.counters["ours_cpu_s"] = median(cpu);
  // The machine may be shared: the load beside the ratios says how far to
  // trust them.
  double load[1] = {-1};
  if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
  // The rows the end screens compared hold text in (all of them for the ANSI
  // text, the three end lines for streams that end with a clear).
  const std::vector<std::string> end = ourRows();
  state.counters["end_rows"] =
      static_cast<double>(std::count_if(end.begin(), end.end(), [](const std::string& r) { return !r.empty(); }));
  if (tmuxThere && !theirs.empty()) {
    state.counters["tmux_s"] = median(theirs);
    state.counters["ratio"] = median(ours) / median(theirs);
    state.counters["tmux_cpu_s"] = median(theirCpu);
    state.counters["cpu_ratio"] = median(cpu) / median(theirCpu);
  } else if (!tmuxThere) {
    state.SetLabel("tmux is not installed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

// The harder 20 MB (argument 0), ending with a cleared screen and the end
// lines, and the ANSI text of BM_CommReceive20MB with its wraps settled
// (argument 1), ending with 4 KB more of it without screen clears (from the
// start of a line, so that the screen compared is full), seven times each
// beside tmux, both in 80 x 25.
void BM_PtyStreamBesideTmux(benchmark::State& state) {
  static const std::string mixed = makeMixedStream(benchSize<size_t>(20u << 20, 64u << 10));
  static const std::string text = makeStream(benchSize<size_t>(20u << 20, 64u << 10), true) +
                                  "\030\033(B\033[0m\r\n" + makeStream(4096, true, false, 7) + "\030";
  openTerminal(25);
  besideTmux(state, state.range(0) ? text : mixed);
  closeTerminal();
}
BENCHMARK(BM_PtyStreamBesideTmux)->Arg(0)->Arg(1)->Iterations(benchSize(7, 1))->Unit(benchmark::kMillisecond)->UseManualTime();

// The processor the terminal loop spends on 2 MB of random bytes with their
// NULs, against the same bytes with every NUL a blank (fixed random start).
void BM_NulsCostNoMore(benchmark::State& state) {
  std::mt19937 rng(2026);
  std::string withNuls(benchSize<size_t>(2u << 20, 64u << 10), '\0');
  for (char& c : withNuls) c = static_cast<char>(rng() & 0xFF);
  std::string blanks = withNuls;
  for (char& c : blanks)
    if (c == 0) c = ' ';
  openTerminal();
  char dir[] = "/tmp/korve-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no scratch folder");
    closeTerminal();
    return;
  }
  double cpu[2] = {0, 0};
  for (auto _ : state) {
    LoopRun a = loopOverPty(withNuls, dir);
    LoopRun b = loopOverPty(blanks, dir);
    cpu[0] = a.cpu;
    cpu[1] = b.cpu;
    state.SetIterationTime(a.wall + b.wall);
  }
  state.counters["nuls_cpu_s"] = cpu[0];
  state.counters["blanks_cpu_s"] = cpu[1];
  state.counters["ratio"] = cpu[1] > 0 ? cpu[0] / cpu[1] : 0;
  std::string rm = std::string("rm -rf ") + dir;
  if (system(rm.c_str()) != 0) {
  }
  closeTerminal();
}
BENCHMARK(BM_NulsCostNoMore)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// ---- Print requests that must not hold the line ---------------------------------------

// 20 MB of random bytes (fixed random start) with one of the far end's print
// requests after every run of 1 to 32 KiB: print screen (CSI i, CSI 0 i) and
// the printer controller on (CSI 5 i) and off (CSI 4 i). The end turns the
// controller off (a VT100 passes only that sequence on while it is on),
// cancels whatever sequence was cut off and shows the end lines.
// With every set, the runs are all of that many bytes.
std::string makePrintRequestStream(size_t size, int* requests, size_t every = 0) {
  std::mt19937 rng(20261216);
  static const char* const kinds[] = {"\033[i", "\033[0i", "\033[5i", "\033[4i"};
  std::string s;
  s.reserve(size + 256);
  *requests = 0;
  while (s.size() < size) {
    size_t run = every ? every : 1024 + rng() % 31744;
    for (size_t i = 0; i < run; i++) s += static_cast<char>(rng() & 0xFF);
    s += kinds[rng() % 4];
    ++*requests;
  }
  s.resize(size);
  s += "\033[4i\030\033(B\033[0m\033[2J\033[H";
  for (const char* l : kEndLines) s += std::string(l) + "\r\n";
  return s;
}

// The printing as the program has it, with the system printer going to the
// spooler, and the terminal's print calls filled as the program fills them:
// a job that cannot open or that the spooler refuses shows nothing.
bool printSetUp() {
  static bool done, ok;
  if (done) return ok;
  done = true;
  sysInstallPath = KORVE_BUILD_ROOT;
  resLibOpen();
  if (!benchPrintingOpen()) return false;
  hdwPrinterChoose("CEPrint[lp]");
  appCommPrintWire();
  ok = true;
  return ok;
}

// The print requests' 20 MB through the ANSI (argument 2) and the VT100
// (argument 3) emulation with the program's printing and no spooler on PATH,
// beside tmux, three times each.
void BM_PrintRequestsBesideTmux(benchmark::State& state) {
  static int requests = 0;
  static const std::string s = makePrintRequestStream(benchSize<size_t>(20u << 20, 64u << 10), &requests);
  openTerminal();
  char bare[] = "/tmp/korve-nopath-XXXXXX";
  if (!mkdtemp(bare) || !printSetUp()) {
    state.SkipWithError("no scratch folder or no printing");
    closeTerminal();
    return;
  }
  CmSettings.emulation = static_cast<int16_t>(state.range(0));
  cmEmulationSetUp();
  besideTmux(state, s, bare, true);
  state.counters["requests"] = requests;
  if (cmTerm.printFlags & 3) state.SkipWithError("a print job was left open");
  cmEmuHook = cmEmuAnsi;
  rmdir(bare);
  closeTerminal();
}
BENCHMARK(BM_PrintRequestsBesideTmux)->Arg(2)->Arg(3)->Iterations(benchSize(3, 1))->Unit(benchmark::kMillisecond)->UseManualTime();

// ---- The program itself, beside cat in a tmux pane -------------------------------------

// The program (korvelune of this build) started with a key script that goes
// from the main menu into the communications module, loads a settings file
// with the emulation when it is not the ANSI one a new user has, enters the
// terminal and dumps its screen there; the stream then goes into the far end
// of COM1 (a pseudo-terminal the registry names) and the script waits for the
// end lines, dumps the screen again and leaves. Shown in a tmux pane of
// 80 x 25 (terminal, the program's own display there) or headless, with PATH
// naming only an empty folder (no spooler). The time runs from the first byte
// written to the end screen's dump; the processor time is the program's (and
// the children it waited for) and, in a pane, tmux's server drawing it, over
// the same span. Every row of the end screen above the status row in *rows.
// KORVE_BENCH_PROGRAM, when set, is the program run instead.
struct ProgramRun {
  double wall = -1, cpu = -1;
  std::string error;
};

std::string slurpFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The program's settings sheet with the terminal's emulation (option 12).
std::string settingsFor(int emulation) {
  std::string defs = slurpFile(KORVE_BUILD_ROOT "/zqsys/cmsetup.def");
  size_t at = defs.find("p[12]");
  if (at == std::string::npos) return "";
  size_t typeEnd = defs.find('\n', defs.find('\n', at) + 1);
  size_t valueEnd = defs.find('\n', typeEnd + 1);
  defs.replace(typeEnd + 1, valueEnd - typeEnd - 1, std::to_string(emulation));
  return defs;
}

bool processGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

ProgramRun programOverPty(const std::string& s, int emulation, bool terminal, const std::string& bare,
                          std::vector<std::string>* rows) {
  ProgramRun run;
  char dir[] = "/tmp/korve-prog-XXXXXX";
  PtyFeeder feed;
  if (!mkdtemp(dir) || feed.master < 0) {
    run.error = "no scratch folder or no pseudo-terminal";
    return run;
  }
  const std::string d = dir, entered = d + "/entered.txt", end = d + "/end.txt";
  mkdir((d + "/config").c_str(), 0700);
  mkdir((d + "/config/korvelune").c_str(), 0700);
  std::ofstream(d + "/config/korvelune/registry") << "# korvelune registry 1\n[Serial]\ns COM1=" << ptsname(feed.master)
                                                  << "\n";
  std::string keys = "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n";
  if (emulation != 2) {
    std::ofstream(d + "/emu.ucp") << settingsFor(emulation);
    keys += "{Alt+x}\n{idle}\nadjust load \"" + d + "/emu.ucp\"\n{Enter}\n{idle}\n";
  }
  keys += "{F3}\n{idle}\n{dump " + entered + "}\n{until " + kEndLines[2] + "}\n{dump " + end + "}\n{quit}\n";
  std::ofstream(d + "/keys.txt") << keys;
  // KORVE_BENCH_PROGRAM names another build's program (kept beside this
  // one's, so that it finds the same resources) to time against tmux.
  const char* other = getenv("KORVE_BENCH_PROGRAM");
  const std::string program = other && *other ? other : KORVE_BUILD_ROOT "/bin/korvelune";
  const std::vector<std::string> env = {"KORVE_INPUT=" + d + "/keys.txt", "HOME=" + d, "XDG_CONFIG_HOME=" + d + "/config",
                                        "KORVE_SCREEN=" + d + "/screen.txt", "PATH=" + bare};
  const std::string tm = "tmux -u -S " + d + "/sock -f " + d + "/tmux.conf ";
  pid_t pid = 0;
  std::string server;
  if (terminal) {
    std::ofstream(d + "/tmux.conf") << "set -g status off\n";
    std::string cmd = "cd " + d + " && exec env KORVE_DISPLAY=terminal";
    for (const std::string& e : env) cmd += " '" + e + "'";
    cmd += " " + program + " 2>" + d + "/err.txt";
    if (system((tm + "new-session -d -x 80 -y 25 \"" + cmd + "\"").c_str()) == 0) {
      server = shellOut(tm + "display-message -p '#{pid}'");
      server = server.substr(0, server.find('\n'));
      std::string pane = shellOut(tm + "display-message -p '#{pane_pid}'");
      pid = static_cast<pid_t>(std::atoi(pane.c_str()));
    }
  } else {
    // The rest of this process's environment goes along (the sanitizers'
    // and the fonts' settings of a test run among it).
    std::vector<std::string> vars = env;
    vars.push_back("KORVE_DISPLAY=headless");
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e, key = kv.substr(0, kv.find('='));
      if (key != "PATH" && key != "HOME" && key != "XDG_CONFIG_HOME" && key.rfind("KORVE_", 0) != 0) vars.push_back(kv);
    }
    std::vector<char*> envp;
    for (std::string& e : vars) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = program;
    char* argv[] = {prog.data(), nullptr};
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, 2, (d + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&io, d.c_str());
    if (posix_spawn(&pid, prog.c_str(), &io, nullptr, argv, envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&io);
  }
  auto cpuNow = [&] {
    const std::string p = std::to_string(pid);
    return procCpuSeconds(p, true) + (server.empty() ? 0 : procCpuSeconds(server, false));
  };
  if (pid <= 0) {
    run.error = "the program did not start";
  } else if (!waitForFile(entered)) {
    run.error = "the program never reached its terminal: " + slurpFile(d + "/err.txt");
  } else {
    const double c0 = cpuNow();
    auto t0 = std::chrono::steady_clock::now();
    feed.start(s);
    if (waitForFile(end)) {
      run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      run.cpu = cpuNow() - c0;
    } else {
      run.error = "the end lines never showed: " + slurpFile(d + "/err.txt");
    }
  }
  feed.join();
  if (pid > 0) {
    for (int i = 0; i < 5000 && !processGone(pid); i++) {
      if (!terminal) waitpid(pid, nullptr, WNOHANG);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!terminal && !processGone(pid)) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  if (run.wall >= 0) {
    // Read once the program has ended: the dump is whole then.
    std::istringstream in(slurpFile(end));
    rows->clear();
    for (std::string l; std::getline(in, l);) rows->push_back(rightTrimmed(l));
    rows->resize(25);
    rows->pop_back();  // the status row
  }
  if (terminal) shellOut(tm + "kill-server 2>/dev/null");
  shellOut("rm -rf " + d);
  return run;
}

// 20 MB of random bytes with a print request after every 10 KB received by
// the program's terminal, ANSI (first argument 2) and VT100 (3), headless
// (second argument 0) and in a tmux pane (1), beside cat of the same bytes in
// a tmux pane of the same size, by turns (the program first in the odd
// rounds), five rounds; the medians, their ratios and the load average as
// the counters, wall and processor time. The rows of the two end screens must
// agree.
void BM_ProgramPrintRequestsBesideTmux(benchmark::State& state) {
  static int requests = 0;
  static const std::string s = makePrintRequestStream(benchSize<size_t>(20u << 20, 16u << 10), &requests, 10240);
  const int emulation = static_cast<int>(state.range(0));
  const bool terminal = state.range(1) != 0;
  const bool tmuxThere = system("tmux -V >/dev/null 2>&1") == 0;
  if (terminal && !tmuxThere) {
    state.SetLabel("tmux is not installed");
    for (auto _ : state) {
    }
    return;
  }
  char bare[] = "/tmp/korve-nopath-XXXXXX";
  if (!mkdtemp(bare)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  std::vector<double> ours, theirs, cpu, theirCpu;
  std::string failed;
  int turn = 0;
  for (auto _ : state) {
    std::vector<std::string> mine, rows;
    double tc = 0, t = 0;
    const bool tmuxFirst = turn++ % 2 == 1;
    if (tmuxThere && tmuxFirst) t = tmuxOverPty(s, 25, true, &rows, &tc);
    ProgramRun r = programOverPty(s, emulation, terminal, bare, &mine);
    if (tmuxThere && !tmuxFirst) t = tmuxOverPty(s, 25, true, &rows, &tc);
    if (r.wall < 0) {
      failed = r.error;
      break;
    }
    state.SetIterationTime(r.wall);
    ours.push_back(r.wall);
    cpu.push_back(r.cpu);
    if (tmuxThere) {
      if (t <= 0) {
        failed = "tmux did not take the stream";
        break;
      }
      mine.push_back("");  // the pane's last row, under the program's status row
      const std::string differs = firstDifference(mine, rows);
      if (!differs.empty()) {
        failed = "the end screen is not tmux's: " + differs;
        break;
      }
      theirs.push_back(t);
      theirCpu.push_back(tc);
    }
  }
  rmdir(bare);
  if (!failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  state.counters["ours_s"] = median(ours);
  state.counters["ours_cpu_s"] = median(cpu);
  state.counters["requests"] = requests;
  double load[1] = {-1};
  if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
  if (tmuxThere && !theirs.empty()) {
    state.counters["tmux_s"] = median(theirs);
    state.counters["ratio"] = median(ours) / median(theirs);
    state.counters["tmux_cpu_s"] = median(theirCpu);
    state.counters["cpu_ratio"] = median(cpu) / median(theirCpu);
  } else {
    state.SetLabel("tmux is not installed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_ProgramPrintRequestsBesideTmux)
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Iterations(benchSize(5, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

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
