// Bytes the terminal display writes: for a one-cell change on an 80 x 25
// screen (the common case: a key typed), and for a full repaint of the same
// screen (a resize or a terminal that lost its picture), on a pseudo-terminal
// of type xterm-256color. The counters are the figures; time is secondary.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/terminal.h"

namespace {

std::vector<uint32_t> benchCells;
const uint32_t* benchGrid(int* rows, int* cols) {
  *rows = 25;
  *cols = 80;
  return benchCells.data();
}

// A screen as the program shows it: a menu row, text rows in two colours, a
// framed box of line graphics and a message row.
void benchFill() {
  benchCells.assign(80 * 25, 0x00000F20u);
  const char* text = "The quick brown fox jumps over the lazy dog. Korvelune 1234567890 ";
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      uint32_t attr = r == 0 ? 0x00000700u : r == 24 ? 0x000F0100u : (r % 5 == 0 ? 0x00010F00u : 0x00000F00u);
      uint32_t ch = static_cast<uint8_t>(text[(r * 7 + c) % 66]);
      if (r >= 8 && r <= 12 && c >= 20 && c < 60) ch = (r == 8 || r == 12) ? 0x02 : (c == 20 || c == 59) ? 0x01 : ' ';
      benchCells[static_cast<size_t>(r) * 80 + static_cast<size_t>(c)] = attr | ch;
    }
  benchCells[1 * 80 + 5] |= 0x20000000u;   // a bold cell
}

struct BenchPty {
  int master = -1;
  FILE* out = nullptr;
  FILE* in = nullptr;
  bool open() {
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return false;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    out = fdopen(slave, "w");
    in = fdopen(dup(slave), "r");
    unsetenv("LINES");
    unsetenv("COLUMNS");
    return out && in && termScreenOpen(out, in, "xterm-256color");
  }
  size_t drain() {
    size_t total = 0;
    char b[8192];
    for (;;) {
      ssize_t n = read(master, b, sizeof b);
      if (n <= 0) break;
      total += static_cast<size_t>(n);
    }
    return total;
  }
  ~BenchPty() {
    termScreenClose();
    if (out) fclose(out);
    if (in) fclose(in);
    if (master >= 0) close(master);
  }
};

void BM_TermOneCellChange(benchmark::State& state) {
  benchFill();
  hostSetCellGridHook(benchGrid);
  BenchPty pty;
  if (!pty.open()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  termScreenRender(1);
  pty.drain();
  size_t bytes = 0, changes = 0;
  for (auto _ : state) {
    // Cells in two colours by turns, so each change moves the cursor and
    // sets both colours: the dearer case of a key typed.
    size_t at = (changes & 1) ? 12 * 80 + 40 : 24 * 80 + 7;
    benchCells[at] = (benchCells[at] & 0xFFFFFF00u) | static_cast<uint32_t>((changes & 2) ? 'X' : 'Y');
    termScreenRender(0);
    bytes += pty.drain();
    ++changes;
  }
  state.counters["bytes_per_change"] = changes ? static_cast<double>(bytes) / static_cast<double>(changes) : 0;
  hostSetCellGridHook(nullptr);
}
BENCHMARK(BM_TermOneCellChange);

void BM_TermFullRepaint(benchmark::State& state) {
  benchFill();
  hostSetCellGridHook(benchGrid);
  BenchPty pty;
  if (!pty.open()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  termScreenRender(1);
  pty.drain();
  size_t bytes = 0, repaints = 0;
  for (auto _ : state) {
    termScreenResize(25, 80);   // forgets what the terminal shows
    termScreenRender(1);
    bytes += pty.drain();
    ++repaints;
  }
  state.counters["bytes_per_repaint"] = repaints ? static_cast<double>(bytes) / static_cast<double>(repaints) : 0;
  hostSetCellGridHook(nullptr);
}
BENCHMARK(BM_TermFullRepaint);

}  // namespace

BENCHMARK_MAIN();
