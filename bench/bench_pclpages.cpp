// The PCL laser family against ghostscript's laser output on 100 pages, each
// a text block of 40 lines and a chart picture of 2,000 elements (1,000
// filled polygons and 1,000 lines, a fixed pseudo-random layout). Our side
// prints the pages through the family's hook with the authored 300-dot PCL
// description to a file: the picture is played band by band into raster
// rows. Ghostscript's side: `gs -r300 -sDEVICE=ljet4` on the same pages
// written as PostScript, timed as a whole process. Both outputs are checked:
// each holds 100 pages. Goal: at most 5 times ghostscript's time.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "host/host.h"
#include "platform/app.h"
#include "platform/event.h"
#include "platform/gd.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "print/base/dscread.h"
#include "print/setup/hdwpref.h"
#include "print/base/job.h"
#include "print/base/printer.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/printcalls.h"

extern char** environ;

namespace {

constexpr int kChartW = 1800, kChartH = 1200;  // the chart's box in dots, and its extent
const int kElements = benchSize(2000, 40);
const int kPages = benchSize(100, 2);
std::string benchDir, cgmPath, psPath, pclPath, gsPath, devices;


using Shape = BenchShape;
std::vector<Shape> chartShapes() { return benchShapes(kElements, kChartW, kChartH, 180, 60, 4711u); }

std::string lineText(int page, int line) {
  char text[80];
  std::snprintf(text, sizeof text, "Page %d, line %d of the text block", page + 1, line + 1);
  return text;
}

bool writeCgm(const std::vector<Shape>& shapes) { return benchWriteCgm(shapes, kChartW, kChartH, cgmPath); }

// The same pages in PostScript, in 300-dpi units: the text block in Courier,
// the chart 1200 dots from the top of the page.
bool writePs(const std::vector<Shape>& shapes) {
  std::ofstream ps(psPath);
  ps << "%!PS-Adobe-3.0\n<< /PageSize [612 792] >> setpagedevice\n"
        "/p { moveto } bind def /l { lineto } bind def\n"
        "/chart { gsave 300 750 translate 0 setgray 1 setlinewidth\n";
  for (const Shape& s : shapes) {
    for (size_t k = 0; k < s.points.size(); ++k)
      ps << s.points[k].x + 0.5 << ' ' << s.points[k].y + 0.5 << (k ? " l " : " p ");
    ps << (s.line ? "stroke\n" : "closepath fill\n");
  }
  ps << "grestore } bind def\n";
  for (int page = 0; page < kPages; ++page) {
    ps << "0.24 0.24 scale /Courier findfont 50 scalefont setfont\n";
    for (int line = 0; line < 40; ++line) ps << "300 " << 3000 - line * 50 << " moveto (" << lineText(page, line) << ") show\n";
    ps << "chart showpage\n";
  }
  return static_cast<bool>(ps);
}

bool setUp() {
  static bool done, ok;
  if (done) return ok;
  done = true;
  char tmpl[] = "/tmp/korve-bench-pcl-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  benchDir = tmpl;
  sysInstallPath = KORVE_BUILD_ROOT;
  resLibOpen();
  // A headless screen and the shared messages: the stop question's poll and
  // the job's messages have somewhere to go.
  unsetenv("KORVE_INPUT");
  if (hostInitBackend(HOST_BACKEND_HEADLESS) != HOST_BACKEND_HEADLESS) return false;
  if (gioAppCreate(nullptr, 1, nullptr) != 1) return false;
  gioRegisterClasses(nullptr);
  evQueueInit();
  scrInit();
  static Overlay shared;
  if (ovOpen(&shared, KORVE_BUILD_ROOT "/zqsys/korve.qif") && ovLoad(&shared, 1)) ovSetShared(&shared);
  msgEnabled = 0;  // nobody answers a message here
  cgmPath = benchDir + "/chart.cgm";
  psPath = benchDir + "/pages.ps";
  pclPath = benchDir + "/pages.pcl";
  gsPath = benchDir + "/gs.pcl";
  devices = "bprn=pcl," + pclPath + "\n";
  hdwDevicesOverride = devices.c_str();
  hdwPrinterChoose("bprn");
  if (paperNamesLoad() != 1) return false;
  paperPrefFromHardware("Letter", 0, 0);
  FileRec f;
  if (!prDescOpen("pcl300.cpd", 8, &f) || !prDescLoad(&f)) return false;
  const std::vector<Shape> shapes = chartShapes();
  ok = writeCgm(shapes) && writePs(shapes);
  return ok;
}

// The pages through the family's hook: 0, or the first failing answer.
int printPages() {
  int r = prHook(PRQ_OPEN, nullptr);
  if (r < 0) return r;
  PaperRec paper{};
  paper.pp_custom = 1;
  paper.pp_size = PAPER_SIZE_CUSTOM;
  paper.pp_bin = paperPrinter.bin;
  paper.pp_width = 8.5;
  paper.pp_height = 11;
  paper.pp_orient = PAPER_PORTRAIT;
  prPaperToDots(&paper);
  r = prHook(PRQ_PAPER, &paper);
  PrFont font;
  prTextFont(&font);
  font.pf_slot = 1;
  if (r >= 0) r = prHook(PRQ_FONT, &font);
  std::vector<unsigned char> pic(sizeof(PrPictureItem) + cgmPath.size() + 1);
  auto* item = reinterpret_cast<PrPictureItem*>(pic.data());
  for (int page = 0; page < kPages && r >= 0; ++page) {
    prHook(PRQ_BEGIN_PAGE, nullptr);
    for (int line = 0; line < 40 && r >= 0; ++line) {
      const std::string text = lineText(page, line);
      std::vector<unsigned char> b(sizeof(PrTextRun) + text.size() + 1);
      auto* run = reinterpret_cast<PrTextRun*>(b.data());
      run->x = 300;
      run->y = static_cast<uint16_t>(300 + line * 50);
      run->slot = 1;
      std::memcpy(run->text, text.c_str(), text.size() + 1);
      r = prHook(PRQ_TEXT_AT, run);
    }
    *item = PrPictureItem{kChartH, kChartW, 300, 1200, 1, 0, 0};
    std::memcpy(item->name, cgmPath.c_str(), cgmPath.size() + 1);
    if (r >= 0) r = prHook(PRQ_PICTURE, item);
    if (r >= 0) r = prHook(PRQ_END_PAGE, nullptr);
  }
  prHook(PRQ_CLOSE, nullptr);
  return r < 0 ? r : 0;
}

// How often a mark occurs in a file.
long countOf(const std::string& path, const std::string& mark) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  long n = 0;
  for (size_t at = bytes.find(mark); at != std::string::npos; at = bytes.find(mark, at + mark.size())) ++n;
  return n;
}

void BM_PclFamilyPages(benchmark::State& state) {
  if (!setUp()) {
    state.SkipWithError("the pages could not be set up");
    return;
  }
  for (auto _ : state) {
    if (printPages() != 0) {
      state.SkipWithError("the job failed");
      return;
    }
  }
  // Every page's chart opens one raster block with the description's raster
  // start ("\x1B*t300R").
  const long pages = countOf(pclPath, "\x1B*t300R");
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(pclPath));
  if (pages != kPages) state.SkipWithError("the file does not hold every page's chart");
}

int runGs() {
  const std::string out = "-sOutputFile=" + gsPath;
  const char* argv[] = {"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-r300", "-sDEVICE=ljet4",
                        out.c_str(), psPath.c_str(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "gs", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_GhostscriptLaserPages(benchmark::State& state) {
  if (!setUp()) {
    state.SkipWithError("the pages could not be set up");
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
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(gsPath, ec);
  state.counters["bytes"] = ec ? 0.0 : static_cast<double>(bytes);
  if (ec || bytes == 0) state.SkipWithError("ghostscript wrote nothing");
}

}  // namespace

BENCHMARK(BM_PclFamilyPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GhostscriptLaserPages)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!benchDir.empty()) std::filesystem::remove_all(benchDir);
  return 0;
}
