// The raster band device against ghostscript on one printed page: a letter
// page at 300 dots an inch holding 20,000 elements (10,000 filled polygons
// and 10,000 lines, a fixed pseudo-random layout), written once as a metafile
// (the metafile driver) and once as PostScript (this generator, the same
// shapes in the same places). Our side renders the metafile one plane, band
// by band into 65000-byte band buffers as a dot-matrix or laser page flush
// does: the whole picture is played again for every band. Ghostscript's side:
// `gs -r300 -sDEVICE=pbmraw` on the PostScript, timed as a whole process.
// Both results are checked: their inked dots agree within 10 percent.
// Goal: at most 5 times ghostscript's time.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_shapes.h"
#include "bench_smoke.h"
#include "core/file.h"
#include "core/reslib.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgm/cgm.h"
#include "platform/gd.h"
#include "print/drivers/banddev.h"

extern char** environ;

namespace {

constexpr int kWidth = 2550, kHeight = 3300;  // letter at 300 dots an inch
const int kElements = benchSize(20000, 200);
std::string benchDir, cgmPath, psPath, pbmPath;
long ourInk = -1, gsInk = -1;


// The page's elements: polygons of 3 to 5 corners within 80 dots, lines up
// to 300 dots long; both writers take the same list.
using Shape = BenchShape;
std::vector<Shape> pageShapes() { return benchShapes(kElements, kWidth, kHeight, 300, 80, 12345u); }

bool writeCgm(const std::vector<Shape>& shapes) { return benchWriteCgm(shapes, kWidth, kHeight, cgmPath); }

// The same page in PostScript, in 300-dpi units with the origin at the
// bottom left, one-dot lines, no anti-aliasing (a one-bit device).
bool writePs(const std::vector<Shape>& shapes) {
  std::ofstream ps(psPath);
  ps << "%!PS-Adobe-3.0\n<< /PageSize [612 792] >> setpagedevice\n0.24 0.24 scale 0 setgray 1 setlinewidth\n"
        "/p { moveto } bind def /l { lineto } bind def\n";
  for (const Shape& s : shapes) {
    for (size_t k = 0; k < s.points.size(); ++k)
      ps << s.points[k].x + 0.5 << ' ' << s.points[k].y + 0.5 << (k ? " l " : " p ");
    ps << (s.line ? "stroke\n" : "closepath fill\n");
  }
  ps << "showpage\n";
  return static_cast<bool>(ps);
}

bool setUp() {
  static bool done, ok;
  if (done) return ok;
  done = true;
  char tmpl[] = "/tmp/korve-bench-band-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  benchDir = tmpl;
  sysInstallPath = KORVE_BUILD_ROOT;  // the metafile writer's templates
  resLibOpen();
  cgmPath = benchDir + "/page.cgm";
  psPath = benchDir + "/page.ps";
  pbmPath = benchDir + "/page.pbm";
  const std::vector<Shape> shapes = pageShapes();
  ok = writeCgm(shapes) && writePs(shapes);
  return ok;
}

// One page band by band: the inked dots, or -1 when a band failed.
long renderPage() {
  uint16_t pens[2][4] = {{0, 100, 100, 100}, {1, 0, 0, 0}};
  PrPenTable table{1, 2, pens};
  const int rowBytes = (kWidth + 7) / 8;
  const int bandRows = 65000 / rowBytes;
  std::vector<uint8_t> band(static_cast<size_t>(bandRows * rowBytes));
  GmdBand g{};
  g.gm_width = kWidth;
  g.gm_height = kHeight;
  g.gm_pens = &table;
  g.gm_file = cgmPath.c_str();
  g.gm_vres = g.gm_hres = 300;
  g.gm_vcell = g.gm_vdot = g.gm_hcell = g.gm_hdot = 1;
  cgiLoadHandlers();
  gmdHooksInstall();
  if (gmdOpenHook(&g) != 0) return -1;
  g.gm_left = 0;
  g.gm_right = kWidth - 1;
  long ink = 0;
  for (int top = 0; top < kHeight; top += bandRows) {
    std::fill(band.begin(), band.end(), 0);
    g.gm_buf = band.data();
    g.gm_plane_size = static_cast<uint16_t>(band.size());
    g.gm_top = static_cast<int16_t>(top);
    g.gm_bottom = static_cast<int16_t>(std::min(kHeight - 1, top + bandRows - 1));
    if (gmdBandHook(&g) != 0) {
      gmdCloseHook(&g);
      return -1;
    }
    for (uint8_t b : band) ink += __builtin_popcount(b);
  }
  gmdCloseHook(&g);
  cgiLoadHandlers();
  gdCurrent = &gdIdle;
  return ink;
}

void BM_BandDevicePage(benchmark::State& state) {
  if (!setUp()) {
    state.SkipWithError("the page could not be written");
    return;
  }
  for (auto _ : state) {
    ourInk = renderPage();
    if (ourInk < 0) {
      state.SkipWithError("a band failed");
      return;
    }
  }
  state.counters["ink"] = static_cast<double>(ourInk);
  state.counters["elements"] = kElements;
}

int runGs() {
  const std::string out = "-sOutputFile=" + pbmPath;
  const char* argv[] = {"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-r300", "-sDEVICE=pbmraw",
                        out.c_str(), psPath.c_str(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "gs", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The set bits of a raw PBM file (1 is black), or -1.
long pbmInk(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0;
  in >> magic;
  // The header's numbers, past comment lines.
  for (int* v : {&w, &h}) {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    in >> *v;
  }
  in.get();
  if (magic != "P4" || w != kWidth || h != kHeight) return -1;
  std::stringstream s;
  s << in.rdbuf();
  long ink = 0;
  for (unsigned char c : s.str()) ink += __builtin_popcount(c);
  return ink;
}

void BM_GhostscriptPage(benchmark::State& state) {
  if (!setUp()) {
    state.SkipWithError("the page could not be written");
    return;
  }
  if (std::system("command -v gs >/dev/null 2>&1") != 0) {
    state.SkipWithError("ghostscript is not installed");
    return;
  }
  for (auto _ : state) {
    if (runGs() != 0) {
      state.SkipWithError("gs failed");
      return;
    }
  }
  gsInk = pbmInk(pbmPath);
  state.counters["ink"] = static_cast<double>(gsInk);
  // Like with like: the two renders ink the same area within 10 percent
  // (PostScript paints every dot a shape touches; the band device the dots
  // whose centres it covers, so its edges are thinner).
  if (ourInk > 0 && gsInk > 0) {
    const double diff = std::abs(static_cast<double>(ourInk - gsInk)) / static_cast<double>(gsInk);
    state.counters["ink_diff_pct"] = diff * 100;
    if (diff > 0.10) state.SkipWithError("the renders differ by more than 10 percent of their ink");
  }
}

}  // namespace

BENCHMARK(BM_BandDevicePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GhostscriptPage)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(benchDir);
  return 0;
}
