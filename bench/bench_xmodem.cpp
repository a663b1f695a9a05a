// XMODEM over a socat pseudo-terminal pair: 1 MiB of random bytes from
// lrzsz's sx to its rx (checksum, and rx -c with CRC for reference), from ours
// to rx, rx -c and rz -X, from sx and sz -X to ours and from ours to ours;
// each case's median whole time against sx to rx's (vs_sx_rx). Each side runs in a
// process of its own on one end of the pair; the relay's raw dumps of both
// directions are watched, so each case shows three times: the start pause
// (receiver started until the sender's first byte), the blocks (that first
// byte until the receiver's last reply, the acknowledged EOT) and the whole.
// The received file is checked against the data and the sender's padding.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_headless.h"
#include "bench/bench_smoke.h"
#include "comm/module.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "core/file.h"
#include "core/str.h"
#include "host/host.h"
#include "lang/commands/cmd.h"
#include "platform/app.h"
#include "platform/later.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

const std::string& data() {
  static std::string d = [] {
    std::mt19937 gen(20261215);
    std::string s(benchSize<size_t>(size_t{1} << 20, 4096), '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
  }();
  return d;
}

std::string padded(char pad) {
  std::string s = data();
  s.resize((s.size() + 127) / 128 * 128, pad);
  return s;
}

// Our side of the line, in a forked process: the module's transfer command
// (30 receive, 31 send) on COM1 = tty, files in folder. Exit status 0 when the
// transfer succeeded; otherwise its message goes to standard error.
[[noreturn]] void ourSide(const std::string& tty, const std::string& folder, int code, const std::string& file) {
  int quiet = open("/dev/null", O_WRONLY);
  if (quiet >= 0) dup2(quiet, 1);
  std::string config = folder + "/config-" + std::to_string(getpid());
  mkdir(config.c_str(), 0700);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  benchHeadlessOpen();
  static Overlay texts{};
  if (!ovOpen(&texts, KORVE_BUILD_ROOT "/zqsys/kvcomm.qov") || ovLoad(&texts, 1) != 1) _exit(3);
  ovSetModule(&texts);
  cmScrAlloc(25, 80, 1, 1, 80);
  CmSettings.displayOff = 0;
  CmSettings.screenMode = 2;
  CmSettings.xmodemErrors = 9;
  static CmSession session{};
  session.direct = 1;
  cmSession = &session;
  hostRegReload();
  hostRegSetString("Serial", "COM1", tty.c_str());
  if (!cmPortOpen(0)) _exit(4);
  strCopyBounded(fileFolderTable[FOLDER_DATA], FILE_DIR_MAX, (folder + "/").c_str());
  msgEnabled = 0;
  msgLastError[0] = 0;
  std::vector<uint8_t> stream = {1, CP_TEXT};
  stream.insert(stream.end(), file.begin(), file.end());
  stream.insert(stream.end(), {0, 0, 0});
  cmdCursor = stream.data();
  // A failed transfer reports its message (the command itself has run).
  int ok = cmDispatch(code) && !msgLastError[0];
  cmdCursor = nullptr;
  cmPortClose();
  if (!ok) fprintf(stderr, "%s\n", msgLastError);
  _exit(ok ? 0 : 1);
}

// A peer tool on one end of the pair, joined to it by a socat of its own
// (run in the forked child).
[[noreturn]] void toolSide(const std::string& tty, const std::string& folder, const std::string& command) {
  int quiet = open("/dev/null", O_WRONLY);
  if (quiet >= 0) {
    dup2(quiet, 1);
    dup2(quiet, 2);
  }
  if (chdir(folder.c_str()) != 0) _exit(126);
  execlp("socat", "socat", ("OPEN:" + tty + ",raw,echo=0").c_str(), ("EXEC:" + command).c_str(),
         static_cast<char*>(nullptr));
  _exit(127);
}

// One side: ours (code and file) or a tool (command line).
struct Side {
  bool ours;
  int code;          // ours: 30 receive, 31 send
  std::string what;  // ours: the file; a tool: its command line
};

struct Run {
  bool ok = false;
  std::string why;
  double start = 0, blocks = 0, whole = 0;  // seconds
};

off_t sizeOf(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

bool ended(pid_t pid, int waitMs, int* status) {
  for (int t = 0; t < waitMs; t += 5) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    usleep(5000);
  }
  kill(pid, SIGTERM);
  waitpid(pid, status, 0);
  return false;
}

// The sender on end a, the receiver on end b; the receiver starts a moment
// after the sender, whose start wait is then already running.
Run transfer(const Side& sender, const Side& receiver, const std::string& received, const std::string& want) {
  Run run;
  char tmpl[] = "/tmp/korve-xmbench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    run.why = "no scratch folder";
    return run;
  }
  std::string dir = tmpl;
  std::string a = dir + "/a.tty", b = dir + "/b.tty", ab = dir + "/ab.raw", ba = dir + "/ba.raw";
  std::ofstream(dir + "/send.bin", std::ios::binary) << data();
  pid_t relay = fork();
  if (relay == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 2);
    execlp("socat", "socat", "-r", ab.c_str(), "-R", ba.c_str(), ("pty,raw,echo=0,link=" + a).c_str(),
           ("pty,raw,echo=0,link=" + b).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 500 && !(access(a.c_str(), F_OK) == 0 && access(b.c_str(), F_OK) == 0); i++) usleep(10000);
  // Both sides are forked before the watching thread starts: a child forked
  // while another thread runs may find a lock held for good (it hung before
  // opening its line). The receiver's child waits for a byte on go first.
  int go[2];
  if (pipe(go) != 0) {
    run.why = "no pipe";
    return run;
  }
  auto start = [&](const Side& s, const std::string& tty, bool held) -> pid_t {
    pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char c;
      if (held && read(go[0], &c, 1) != 1) _exit(125);
      close(go[0]);
      if (!s.ours) toolSide(tty, dir, s.what);
      ourSide(tty, dir, s.code, s.what);
    }
    return pid;
  };
  pid_t tx = start(sender, a, false);
  pid_t rx = start(receiver, b, true);
  close(go[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The raw dumps are watched for the sender's first byte and the
  // receiver's last one.
  std::atomic<bool> watching{true};
  Clock::time_point t0 = Clock::now(), first{}, last{};
  off_t seenBa = sizeOf(ba);
  bool sawFirst = false;
  std::thread watch([&] {
    off_t startAb = sizeOf(ab);
    while (watching) {
      Clock::time_point now = Clock::now();
      if (!sawFirst && sizeOf(ab) > startAb) {
        first = now;
        sawFirst = true;
      }
      off_t n = sizeOf(ba);
      if (n != seenBa) {
        seenBa = n;
        last = now;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  bool released = write(go[1], "g", 1) == 1;
  close(go[1]);
  int txStatus = 0, rxStatus = 0;
  bool txEnded = ended(tx, 120000, &txStatus);
  bool rxEnded = ended(rx, 15000, &rxStatus);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  watching = false;
  watch.join();
  kill(relay, SIGTERM);
  waitpid(relay, nullptr, 0);
  std::string got = slurp(dir + "/" + received);
  std::string rm = "rm -rf " + dir;
  if (!getenv("XMBENCH_KEEP") && system(rm.c_str()) != 0) {
  }
  if (!released) {
    run.why = "the receiver could not be started";
  } else if (!txEnded || !rxEnded) {
    run.why = "a side did not end";
  } else if (sender.ours && (!WIFEXITED(txStatus) || WEXITSTATUS(txStatus) != 0)) {
    run.why = "our sender failed";
  } else if (receiver.ours && (!WIFEXITED(rxStatus) || WEXITSTATUS(rxStatus) != 0)) {
    run.why = "our receiver failed";
  } else if (got != want) {
    run.why = "the received file differs (" + std::to_string(got.size()) + " bytes, sender " +
              std::to_string(txStatus) + ", receiver " + std::to_string(rxStatus) + ")";
  } else if (!sawFirst) {
    run.why = "the sender sent nothing";
  } else {
    run.ok = true;
    run.start = std::chrono::duration<double>(first - t0).count();
    run.blocks = std::chrono::duration<double>(last - first).count();
    run.whole = std::chrono::duration<double>(last - t0).count();
  }
  return run;
}

// The median whole time of lrzsz's own checksum pair (sx to rx), measured
// first in the batch: each other case reports its median against it.
double sxToRxWhole = 0;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void measure(benchmark::State& state, const Side& sender, const Side& receiver, char pad, bool baseline = false) {
  if (!benchOnPath("socat") || !benchOnPath("sx") || !benchOnPath("rx") || !benchOnPath("sz") || !benchOnPath("rz")) {
    state.SkipWithError("socat or lrzsz (sx, rx, sz, rz) is not installed");
    return;
  }
  const std::string want = padded(pad);
  double start = 0, blocks = 0;
  std::vector<double> wholes;
  for (auto _ : state) {
    Run r = transfer(sender, receiver, "got.bin", want);
    if (!r.ok) {
      state.SkipWithError(r.why.c_str());
      return;
    }
    // The time shown is the blocks' time; the start pause stands apart.
    state.SetIterationTime(r.blocks);
    start += r.start;
    blocks += r.blocks;
    wholes.push_back(r.whole);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["start_pause_s"] = start / n;
  state.counters["blocks_s"] = blocks / n;
  state.counters["whole_s"] = (start + blocks) / n;
  state.counters["median_whole_s"] = median(wholes);
  if (baseline) sxToRxWhole = median(wholes);
  else if (sxToRxWhole > 0) state.counters["vs_sx_rx"] = median(wholes) / sxToRxWhole;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data().size()));
}

void BM_XmodemSxToRx(benchmark::State& state) {
  measure(state, {false, 0, "sx send.bin"}, {false, 0, "rx got.bin"}, '\x1a', true);
}
void BM_XmodemSxToRxCrc(benchmark::State& state) {
  measure(state, {false, 0, "sx send.bin"}, {false, 0, "rx -c got.bin"}, '\x1a');
}
void BM_XmodemOursToRx(benchmark::State& state) {
  measure(state, {true, 31, "send.bin"}, {false, 0, "rx got.bin"}, '\0');
}
void BM_XmodemSxToOurs(benchmark::State& state) {
  measure(state, {false, 0, "sx send.bin"}, {true, 30, "got.bin"}, '\x1a');
}
// CRC blocks: ours answers rx -c's and rz -X's C, and asks sz -X with C.
void BM_XmodemOursToRxCrc(benchmark::State& state) {
  measure(state, {true, 31, "send.bin"}, {false, 0, "rx -c got.bin"}, '\0');
}
void BM_XmodemOursToRzX(benchmark::State& state) {
  measure(state, {true, 31, "send.bin"}, {false, 0, "rz -X got.bin"}, '\0');
}
void BM_XmodemSzXToOurs(benchmark::State& state) {
  measure(state, {false, 0, "sz -X send.bin"}, {true, 30, "got.bin"}, '\x1a');
}
void BM_XmodemOursToOurs(benchmark::State& state) {
  measure(state, {true, 31, "send.bin"}, {true, 30, "got.bin"}, '\0');
}

}  // namespace

BENCHMARK(BM_XmodemSxToRx)->Iterations(benchSize(3, 1))->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_XmodemSxToRxCrc)->Iterations(benchSize(3, 1))->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_XmodemOursToRx)->Iterations(benchSize(3, 1))->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_XmodemSxToOurs)->Iterations(benchSize(3, 1))->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_XmodemOursToRxCrc)->Iterations(benchSize(3, 1))->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_XmodemOursToRzX)->Iterations(benchSize(3, 1))->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_XmodemSzXToOurs)->Iterations(benchSize(3, 1))->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_XmodemOursToOurs)->Iterations(benchSize(3, 1))->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
