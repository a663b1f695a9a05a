// Metafiles whose shapes are far larger than their picture, drawn everywhere
// the program draws a metafile: on the screen by the graph command, by the
// word processor's picture viewer (the document's graph), and into bitmaps
// 48, 320 and 1,600 pixels wide as the picture conversion makes them. The
// files are tests/e2e/data/huge_circle.cgm (32-bit coordinates, a one-unit
// picture, a filled circle of radius 2^31 - 1), huge_dots32.cgm (a dotted
// line as wide) and huge_dots16.cgm (16-bit, a dotted line 29,212 wide).
// Each peer is the same file with the radius or width of the picture's own
// size, so a row shows what the huge shape costs beside one that fits. In
// process, warm (the file in the page cache), on the headless framebuffer.
// Every drawing of a huge shape must take under 0.1 s of processor time
// (drawing_ms, the mean of the case's drawings): a full run fails the case
// that does not; the smoke run's figures mean nothing and are not read.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/bench_headless.h"
#include "bench/bench_smoke.h"
#include "core/file.h"
#include "core/linereader.h"
#include "core/reslib.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgm/cgm.h"
#include "platform/cells.h"
#include "platform/scrgd.h"
#include "ss/files/graphs/graphdef.h"

namespace {

// The processor time of this thread, in seconds: the bound is on the work a
// drawing does, which a loaded machine's waits do not change.
double cpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Picture {
  const char* name;  // under tests/e2e/data
  int cls, id;       // the element whose last parameter is the huge size
  int bytes;         // that parameter's size (the picture's coordinate precision)
};
const Picture kPictures[] = {
    {"huge_circle", 4, 12, 4},  // CIRCLE: centre, radius
    {"huge_dots32", 5, 3, 4},   // LINE WIDTH
    {"huge_dots16", 5, 3, 2},   // LINE WIDTH
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The metafile's bytes with the last parameter of the first element (cls, id)
// set to value, big-endian over `bytes` bytes; short-form elements only,
// which is all these files hold.
std::string withLastParameter(std::string cgm, const Picture& p, long value) {
  for (size_t at = 0; at + 2 <= cgm.size();) {
    const int head = (static_cast<unsigned char>(cgm[at]) << 8) | static_cast<unsigned char>(cgm[at + 1]);
    const int cls = head >> 12, id = (head >> 5) & 0x7F, length = head & 0x1F;
    if (cls == p.cls && id == p.id && length >= p.bytes) {
      for (int i = 0; i < p.bytes; ++i)
        cgm[at + 2 + static_cast<size_t>(length - 1 - i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
      return cgm;
    }
    at += 2 + static_cast<size_t>(length + (length & 1));
  }
  return cgm;
}

// The file of a case, written once per run beside the other temporary files:
// the picture itself, or its peer whose shape is of the picture's own size
// (radius 1, width 1 on a one-unit picture).
const std::string& pictureFile(int picture, bool peer) {
  static std::string paths[2][3];
  std::string& path = paths[peer][picture];
  if (path.empty()) {
    const Picture& p = kPictures[picture];
    std::string bytes = slurp(KORVE_SOURCE_ROOT "/tests/e2e/data/" + std::string(p.name) + ".cgm");
    if (peer) bytes = withLastParameter(bytes, p, 1);
    path = (std::filesystem::temp_directory_path() /
            ("korve_bench_" + std::to_string(getpid()) + "_" + p.name + (peer ? "_fit" : "") + ".cgm"))
               .string();
    std::ofstream(path, std::ios::binary) << bytes;
  }
  return path;
}

void removeFiles() {
  for (int peer = 0; peer < 2; ++peer)
    for (int i = 0; i < 3; ++i) std::remove(pictureFile(i, peer != 0).c_str());
}

// The installed files (the font table, the messages) and, for the screen,
// the headless framebuffer with the program's character window; once.
void setUp(bool screen) {
  static bool files = false, shown = false;
  if (!files) {
    files = true;
    sysInstallPath = KORVE_BUILD_ROOT "/";
    resLibOpen();
    std::atexit(removeFiles);
  }
  if (screen && !shown) {
    shown = benchHeadlessOpen();
    grafRenderKeyWait = [] { return 13; };
  }
}

// The processor time of a case's drawings: their mean, the figure the
// bound holds (a huge shape drawn in 0.1 s or more fails the case, never in
// a smoke run, whose build is sanitized), and the slowest one beside it,
// which on a loaded machine also holds what the others made it wait for.
struct Times {
  double sum = 0, slowest = 0;
  long n = 0;
  void add(double t) { sum += t, slowest = std::max(slowest, t), ++n; }
};

void report(benchmark::State& state, const Times& t, bool peer) {
  const double mean = t.n ? t.sum / static_cast<double>(t.n) : 0;
  state.counters["drawing_ms"] = mean * 1e3;
  state.counters["slowest_ms"] = t.slowest * 1e3;
  state.counters["load"] = benchLoad1();
  if (!peer && !benchSmoke() && mean >= 0.1) state.SkipWithError("a drawing took 0.1 s or more");
  state.SetLabel(peer ? "fitting peer" : mean < 0.1 ? "under 0.1 s" : "0.1 s or more");
}

// A 4-bit bitmap's colour index at (x, row), rows from the bottom.
int pixelAt(const GioDib* d, int x, int row) {
  const uint8_t b = d->pixels[static_cast<size_t>(row) * static_cast<size_t>(d->rowBytes) + static_cast<size_t>(x / 2)];
  return x % 2 ? b & 0xF : b >> 4;
}

// The colour of a blank picture: the corner farthest from the fitting
// circle's centre, which it does not reach.
int blankIndex() {
  static int blank = -1;
  if (blank < 0) {
    GioDib* d = cgmToDib(pictureFile(0, true).c_str(), 48, 0);
    blank = d ? pixelAt(d, d->width - 1, d->height - 1) : 0;
    dibFree(d);
  }
  return blank;
}

// Into a bitmap as the picture conversion makes it: w wide, h high (0: at
// the picture's proportions). Checked: the bitmap is made and holds ink; the
// huge circle, centred on a corner, covers all of it.
void BM_ToBitmap(benchmark::State& state, int picture, bool peer, int w, int h) {
  setUp(false);
  const std::string& file = pictureFile(picture, peer);
  const int blank = blankIndex();
  Times times;
  for (auto _ : state) {
    const double a = cpuNow();
    GioDib* d = cgmToDib(file.c_str(), w, h);
    times.add(cpuNow() - a);
    if (!d) {
      state.SkipWithError("no bitmap");
      return;
    }
    long ink = 0, likeCentre = 0;
    const int centre = pixelAt(d, 0, 0);
    for (int y = 0; y < d->height; ++y)
      for (int x = 0; x < d->width; ++x) {
        const int c = pixelAt(d, x, y);
        ink += c != blank, likeCentre += c == centre;
      }
    const bool whole = likeCentre == long{d->width} * d->height && centre != blank;
    dibFree(d);
    if (ink == 0 || (picture == 0 && !peer && !whole)) {
      state.SkipWithError("the picture is not drawn as it should be");
      return;
    }
  }
  report(state, times, peer);
}

// On the screen by the graph command (the framebuffer's whole window, the
// picture's proportions kept).
void BM_GraphShow(benchmark::State& state, int picture, bool peer) {
  setUp(true);
  const std::string& file = pictureFile(picture, peer);
  Times times;
  for (auto _ : state) {
    const double a = cpuNow();
    const int shown = grafRender(file.c_str(), GRAF_WHAT_METAFILE, nullptr, GRAF_WHERE_SCREEN, 0);
    times.add(cpuNow() - a);
    if (!shown) {
      state.SkipWithError("not shown");
      return;
    }
  }
  report(state, times, peer);
}

// By the word processor's picture viewer, the document's graph shown on the
// whole screen: scanned, the screen device opened, the extent fitted with
// its proportions kept, played, closed (the viewer's steps without its
// wait for a key).
void BM_DocumentGraph(benchmark::State& state, int picture, bool peer) {
  setUp(true);
  const std::string& file = pictureFile(picture, peer);
  Times times;
  for (auto _ : state) {
    const double a = cpuNow();
    cgiLoadHandlers();
    cgiError = 0;
    BfReader reader{};
    int played = 0;
    if (cgiLive.cgmOpen(&reader, file.c_str())) {
      CgiRect extent{0, 0, 32767, 32767};
      ColourRec background{};
      if (cgiLive.cgmPlay(&reader, CGM_SCAN, &extent, &background)) {
        gdSelectScreen(0);
        if (cgiLive.cgiOpen()) {
          cgiLive.cgiVdcExtent(&extent, 1, 0);
          played = cgiLive.cgmPlay(&reader, CGM_PLAY, nullptr, nullptr);
          cgiLive.cgiClose();
        }
      }
      cgiLive.cgmClose(&reader);
    }
    times.add(cpuNow() - a);
    if (!played) {
      state.SkipWithError("not drawn");
      return;
    }
  }
  report(state, times, peer);
}

// Every case of the table: each picture beside its peer, for each place it
// is drawn.
struct Register {
  Register() {
    for (int i = 0; i < 3; ++i)
      for (int peer = 0; peer < 2; ++peer) {
        const std::string tail = std::string("/") + kPictures[i].name + (peer ? "/fit" : "/huge");
        const bool p = peer != 0;
        benchmark::RegisterBenchmark(("BM_GraphShow" + tail).c_str(), BM_GraphShow, i, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_DocumentGraph" + tail).c_str(), BM_DocumentGraph, i, p)
            ->Unit(benchmark::kMillisecond);
        for (const auto& [w, h] : {std::pair{48, 0}, std::pair{320, 0}, std::pair{1600, 0}, std::pair{1600, 1000}})
          benchmark::RegisterBenchmark(
              ("BM_ToBitmap" + tail + "/" + std::to_string(w) + "x" + std::to_string(h)).c_str(), BM_ToBitmap, i, p, w,
              h)
              ->Unit(benchmark::kMillisecond);
      }
  }
} registerAll;

}  // namespace

BENCHMARK_MAIN();
