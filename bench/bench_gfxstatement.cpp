// The graphics statement against cairo, in one run: 100,000 figures (25,000
// each of lines, rectangles, ellipses and 20-character texts) drawn into a
// 2000 x 2000 BMP output by running each statement's compiled bytes through
// the statement's interpreter (sub-command byte, parameter fetchers, user
// window, attributes, CGI layer, bitmap device; opening and writing the BMP
// file included), the same statements as a compiled procedure run by the
// statement executor (the procedure interpreter included: each figure one
// system-command record), and cairo drawing the same figures on an image surface with
// antialiasing off, its text in DejaVu Sans. Both must leave ink in every
// quarter of the picture. The goal is at most twice cairo's time.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/common/pf_writer.h"
#include "bench/bench_smoke.h"
#include "core/bytes.h"
#include "core/file.h"
#include "core/reslib.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/statements/gfx.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/langup.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfcmd.h"
#include "platform/dib.h"
#include "supervisor/loop/super.h"
#include "widgets/syspref.h"

namespace {
constexpr int SIDE = 2000;
const int FIGURES = benchSize(100000, 400);

struct Figure {
  int kind;  // 0 line, 1 rectangle, 2 ellipse, 3 text
  int x1, y1, x2, y2;
};

const std::vector<Figure>& figures() {
  static std::vector<Figure> all;
  if (all.empty()) {
    uint32_t lcg = 12345;
    auto next = [&] { return lcg = lcg * 1103515245u + 12345u, static_cast<int>((lcg >> 8) % (SIDE - 120)); };
    for (int i = 0; i < FIGURES; ++i) {
      int x = next(), y = next();
      all.push_back(Figure{i % 4, x, y, x + 20 + i % 97, y + 10 + i % 61});
    }
  }
  return all;
}

const char kText[] = "Korvelune picture 20";  // 20 characters

void putNum(std::vector<uint8_t>& b, int v) {
  b.push_back(CP_DOUBLE);
  uint8_t d[8];
  memPutDouble(d, v);
  b.insert(b.end(), d, d + 8);
}

// The picture file both runs draw into.
const std::string& outFile() {
  static const std::string file =
      (std::filesystem::temp_directory_path() / ("korve_bench_gfx_" + std::to_string(getpid()) + ".bmp")).string();
  return file;
}

// The compiled statements, one after the other, each as the interpreter
// reads it.
const std::vector<std::vector<uint8_t>>& statements() {
  static std::vector<std::vector<uint8_t>> all;
  if (all.empty()) {
    const std::string& file = outFile();
    std::vector<uint8_t> open;
    open.reserve(file.size() + 24);
    for (uint8_t b : {uint8_t{0}, uint8_t{2}, uint8_t{CP_TEXT}}) open.push_back(b);
    for (char c : file) open.push_back(static_cast<uint8_t>(c));
    open.push_back(0);
    putNum(open, SIDE);
    putNum(open, SIDE);
    all.push_back(open);
    all.push_back({2, 1, CP_SMALL + 9});
    for (const Figure& f : figures()) {
      static const uint8_t sub[4][2] = {{4, 0}, {5, 1}, {4, 3}, {4, 6}};
      std::vector<uint8_t> s = {sub[f.kind][0], sub[f.kind][1]};
      putNum(s, f.x1);
      putNum(s, f.y1);
      if (f.kind == 3) {
        s.push_back(CP_TEXT);
        s.insert(s.end(), kText, kText + 20);
        s.push_back(0);
      } else {
        putNum(s, f.x2);
        putNum(s, f.y2);
      }
      all.push_back(s);
    }
    all.push_back({1});
  }
  return all;
}

int cmdFileName(const char* text, int folder, const char* rule, void* rec) {
  return fileBuildName(text, folder, rule, static_cast<FileRec*>(rec)) ? 1 : 0;
}

// Ink in each quarter of a picture: how many quarters hold a pixel that is
// not the background.
template <class Pixel>
int inkedQuarters(Pixel isInk) {
  int quarters = 0;
  for (int q = 0; q < 4; ++q) {
    bool ink = false;
    for (int y = (q / 2) * SIDE / 2; y < (q / 2 + 1) * SIDE / 2 && !ink; y += 3)
      for (int x = (q % 2) * SIDE / 2; x < (q % 2 + 1) * SIDE / 2 && !ink; x += 3) ink = isInk(x, y);
    quarters += ink;
  }
  return quarters;
}

void BM_StatementFigures(benchmark::State& state) {
  sysInstallPath = KORVE_BUILD_ROOT;
  resLibOpen();
  cmdHooks.buildFileName = cmdFileName;
  const std::string& file = outFile();
  const auto& code = statements();
  for (auto _ : state) {
    for (const auto& s : code) {
      cmdCursor = s.data();
      gfxStatement();
    }
  }
  int status = 0;
  GioDib* d = dibLoad(file.c_str(), &status);
  if (!d || inkedQuarters([&](int x, int y) {
        const uint8_t b = d->pixels[y * d->rowBytes + x / 2];
        return ((x & 1) ? b & 0x0F : b >> 4) != 0;
      }) != 4)
    state.SkipWithError("the statement's picture is not complete");
  dibFree(d);
  std::remove(file.c_str());
  state.SetItemsProcessed(state.iterations() * FIGURES);
}

const uint8_t** benchCursor() { return &cmdCursor; }

// The figures as a procedure: one system-command record (the drawing
// command and its bytes) a statement, then the end.
void BM_ProcedureFigures(benchmark::State& state) {
  sysInstallPath = KORVE_BUILD_ROOT;
  resLibOpen();
  cmdHooks.buildFileName = cmdFileName;
  if (!calcStack) calcStacksInit(100, 1024);
  langUp.localCell = pfLocalCell;
  langUp.localArray = pfLocalArray;
  langUp.moduleEntry = pfModuleEntry;
  langUp.findProc = pfFindProc;
  langUp.runProc = pfRunProc;
  superUp.cmdCursor = benchCursor;
  pfCmdUp.drawing = gfxStatement;
  pfUp.systemCommand = pfSystemCommand;
  sysPrefProcSwitch[0] = 0;
  sysPrefProcSwitch[1] = 1;
  const std::string& file = outFile();
  const std::string proc = file.substr(0, file.size() - 4) + ".rf0";
  PfAsm a;
  for (const auto& s : statements()) {
    Bytes cmd;
    cmd.reserve(s.size() + 1);
    cmd.push_back(70);
    for (uint8_t b : s) cmd.push_back(b);
    a.rec(ST_SYSTEM_CMD, cmd);
  }
  a.retNone();
  PfFileDef def;
  PfProcDef main;
  main.code = a.finish();
  def.procs.push_back(main);
  pfWriteFile(proc, pfBuild(def));
  for (auto _ : state) pfRunProcedure(proc.c_str(), 1);
  int status = 0;
  GioDib* d = dibLoad(file.c_str(), &status);
  if (!d || inkedQuarters([&](int x, int y) {
        const uint8_t b = d->pixels[y * d->rowBytes + x / 2];
        return ((x & 1) ? b & 0x0F : b >> 4) != 0;
      }) != 4)
    state.SkipWithError("the procedure's picture is not complete");
  dibFree(d);
  std::remove(file.c_str());
  std::remove(proc.c_str());
  state.SetItemsProcessed(state.iterations() * FIGURES);
}

void BM_CairoFigures(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, SIDE, SIDE);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_NONE);
  cairo_set_font_options(cr, fo);
  cairo_font_options_destroy(fo);
  cairo_set_font_size(cr, 24);
  cairo_set_line_width(cr, 1);
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    for (const Figure& f : figures()) {
      switch (f.kind) {
        case 0:
          cairo_move_to(cr, f.x1 + 0.5, f.y1 + 0.5);
          cairo_line_to(cr, f.x2 + 0.5, f.y2 + 0.5);
          cairo_stroke(cr);
          break;
        case 1:
          cairo_rectangle(cr, f.x1, f.y1, f.x2 - f.x1 + 1, f.y2 - f.y1 + 1);
          cairo_fill(cr);
          break;
        case 2:
          cairo_save(cr);
          cairo_translate(cr, (f.x1 + f.x2) / 2.0, (f.y1 + f.y2) / 2.0);
          cairo_scale(cr, (f.x2 - f.x1) / 2.0, (f.y2 - f.y1) / 2.0);
          cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
          cairo_restore(cr);
          cairo_stroke(cr);
          break;
        default:
          cairo_move_to(cr, f.x1, f.y1);
          cairo_show_text(cr, kText);
          break;
      }
    }
    cairo_surface_flush(surface);
  }
  const uint8_t* px = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (inkedQuarters([&](int x, int y) { return px[y * stride + 4 * x] != 0; }) != 4)
    state.SkipWithError("cairo's picture is not complete");
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * FIGURES);
}
}  // namespace

BENCHMARK(BM_StatementFigures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcedureFigures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoFigures)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
