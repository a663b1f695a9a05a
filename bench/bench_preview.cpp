// Print preview's redraw against ghostscript, in one run. Our side: one dense
// page (60 lines of 90 characters in two fonts, 100 rules, a metafile chart
// of 5,000 elements) printed through the preview driver in the headless
// framebuffer, then redrawn from its page objects (pvwRedraw: the page
// cleared, every visible object drawn again) at zoom 0 and zoom 4, in process,
// warm. Ghostscript's side: the same page written once as PostScript by this
// generator (Helvetica for our stroke fonts, the same rules and the chart's
// 5,000 filled shapes in the same places), rendered by `gs -sDEVICE=png16m`
// into a PNG at the pixel size the preview gives the whole page at that zoom,
// timed as a whole process (start-up included, cold as a print preview's
// peer would be). Goal: one redraw takes at most gs's time for the page.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/print/pvwjob_support.h"
#include "bench_smoke.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/reslib.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/event.h"
#include "platform/later.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "print/preview/preview.h"
#include "print/base/printer.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/tables/paper.h"

extern char** environ;

namespace {

// 4,999 bars and one polyline (a token chart and page in a smoke run).
const int kChartElements = benchSize(5000, 50);
const int kLines = benchSize(60, 6);
std::string benchDir;
std::string chartPath;
int pagePixels[2][2];  // [zoom 0 or 4] -> width, height of the whole page in pixels
benchmark::State* redrawState;
int redrawZoom;
int redrawFailed;

bool setUp() {
  static bool done, ok;
  if (done) return ok;
  done = true;
  char tmpl[] = "/tmp/korve-bench-pvw-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  benchDir = tmpl;
  sysInstallPath = KORVE_BUILD_ROOT;
  resLibOpen();
  unsetenv("KORVE_INPUT");
  if (hostInitBackend(HOST_BACKEND_HEADLESS) != HOST_BACKEND_HEADLESS) return false;
  if (gioAppCreate(nullptr, 1, nullptr) != 1) return false;
  gioRegisterClasses(nullptr);
  evQueueInit();
  scrInit();
  static Overlay shared;
  if (ovOpen(&shared, KORVE_BUILD_ROOT "/zqsys/korve.qif") && ovLoad(&shared, 1)) ovSetShared(&shared);
  paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf");
  if (prnPlatformDesc(nullptr) != 1) return false;
  chartPath = benchDir + "/chart.cgm";
  ok = pvwjobWriteChart(chartPath, kChartElements - 1) == 1;
  return ok;
}

// At the page's last request: the timed redraws, then the preview is left.
void redrawWatch(int request, int) {
  if (request != PRQ_PICTURE || !redrawState) return;
  if (redrawZoom) pvwZoomBy(redrawZoom);
  const int z = redrawZoom ? 1 : 0;
  pagePixels[z][0] = pvw.Pw * pvw.Ww / pvw.WDw;
  pagePixels[z][1] = pvw.Ph * pvw.Wh / pvw.WDh;
  for (auto _ : *redrawState)
    if (pvwRedraw() != 0) redrawFailed = 1;
  redrawState = nullptr;
  pvwQuit();
}

void BM_PreviewRedraw(benchmark::State& state) {
  if (!setUp()) {
    state.SkipWithError("the headless screen or the chart could not be set up");
    return;
  }
  PvwJob job;
  job.pages = 1;
  job.denseLines = kLines;
  job.chart = chartPath;
  job.watch = redrawWatch;
  PvwRequest q = pvwjobRequest(&job);
  redrawState = &state;
  redrawZoom = static_cast<int>(state.range(0));
  redrawFailed = 0;
  pvwRun(&q);
  if (redrawFailed) state.SkipWithError("a redraw failed");
  state.SetLabel("zoom " + std::to_string(redrawZoom));
}
BENCHMARK(BM_PreviewRedraw)->Arg(0)->Arg(4)->Iterations(benchSize(20, 1))->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Ghostscript's page

// The same page as PostScript, in points (600 dots an inch on the page).
std::string writePostScript() {
  const std::string path = benchDir + "/page.ps";
  std::ofstream ps(path);
  const double k = 72.0 / 600.0, H = 6600;
  ps << "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 612 792\n";
  ps << "/F1 /Helvetica findfont 12 scalefont def /F2 /Helvetica-Bold findfont 18 scalefont def\n";
  char line[91];
  for (int i = 0; i < kLines; ++i) {
    for (int c = 0; c < 90; ++c) line[c] = static_cast<char>(c % 11 == 10 ? ' ' : 'a' + (i + c) % 26);
    line[90] = 0;
    const double x = 450 * k, y = (H - (500 + i * 100)) * k;
    ps << (i % 2 ? "F2" : "F1") << " setfont " << x << ' ' << y << " moveto (" << line << ") show\n";
    if (i % 2 == 0) ps << x << ' ' << y - 2 << " 300 0.6 rectfill\n";  // the underline
  }
  for (int i = 0; i < 100; ++i) ps << 450 * k << ' ' << (H - (482 + i * 60)) * k << ' ' << 4150 * k << ' ' << 2 * k << " rectfill\n";
  // The chart: its 6400 x 4000 extent stretched into the 3600 x 2400 box at (600, 500).
  const double bx = 600 * k, by = (H - 500 - 2400) * k, sx = 3600 * k / 6400, sy = 2400 * k / 4000;
  ps << "gsave " << bx << ' ' << by << " translate " << sx << ' ' << sy << " scale\n";
  const int n = kChartElements - 1, w = 6000 / n > 1 ? 6000 / n : 1;
  const double pal[6][3] = {{0, 0, .5}, {0, .5, 0}, {0, .5, .5}, {.5, 0, 0}, {.5, 0, .5}, {.5, .5, 0}};
  for (int i = 0; i < n; ++i) {
    const double* c = pal[i % 6];
    const int x0 = 200 + i * w, y0 = 200, x1 = 200 + i * w + w * 3 / 4, y1 = 400 + (i * 577) % 3400;
    ps << c[0] << ' ' << c[1] << ' ' << c[2] << " setrgbcolor " << x0 << ' ' << y0 << ' ' << x1 - x0 + 1 << ' '
       << y1 - y0 + 1 << " rectfill\n";
  }
  ps << "0 setgray 200 3800 moveto 2000 2600 lineto 3500 3300 lineto 5000 1200 lineto 6200 2000 lineto stroke\n";
  ps << "grestore showpage\n";
  return path;
}

int runGs(const std::string& ps, const std::string& png, int w, int h) {
  const std::string g = "-g" + std::to_string(w) + "x" + std::to_string(h);
  const std::string r = "-r" + std::to_string(w * 72.0 / 612.0 * 1.0) + "x" + std::to_string(h * 72.0 / 792.0);
  const std::string out = "-sOutputFile=" + png;
  const char* argv[] = {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=png16m", g.c_str(), r.c_str(),
                        out.c_str(), ps.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "gs", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_GhostscriptPage(benchmark::State& state) {
  const int z = state.range(0) ? 1 : 0;
  if (!setUp() || pagePixels[z][0] <= 0) {
    state.SkipWithError("run BM_PreviewRedraw first: it gives the page's pixel size");
    return;
  }
  static std::string ps;
  if (ps.empty()) ps = writePostScript();
  const std::string png = benchDir + "/gs.png";
  for (auto _ : state)
    if (runGs(ps, png, pagePixels[z][0], pagePixels[z][1]) != 0) {
      state.SkipWithError("gs failed (is ghostscript installed?)");
      break;
    }
  state.SetLabel("zoom " + std::to_string(state.range(0)) + ", " + std::to_string(pagePixels[z][0]) + "x" +
                 std::to_string(pagePixels[z][1]) + " pixels");
}

// Ghostscript's side runs where gs is installed.
bool gsOnPath() {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= p.size();) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    if (access((p.substr(start, end - start) + "/gs").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}
[[maybe_unused]] const bool gsRegistered = gsOnPath() && benchmark::RegisterBenchmark("BM_GhostscriptPage", BM_GhostscriptPage)
                                            ->Arg(0)
                                            ->Arg(4)
                                            ->Iterations(benchSize(5, 1))
                                            ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!benchDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(benchDir, ec);
  }
  return 0;
}
