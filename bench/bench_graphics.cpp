// Our drawing against cairo, in one run on 2000 x 2000 pictures, cairo on an
// image surface with antialiasing off: the bitmap device's 100,000 one-pixel
// lines and 10,000 full-width spans, and through the CGI 10,000 each of
// filled 10-corner polygons, wide polylines with mitres, dashed polylines and
// filled circles, cairo drawing the same shapes with the same widths and dash
// lengths; and a metafile of 100,000 elements (those four shapes and
// 20-character texts, 20,000 each) rendered into a bitmap by cgmToDib,
// cairo drawing the same elements, its text in DejaVu Sans through FreeType
// at the same cap heights. The goal is at least cairo's speed; compare each
// pair.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/reslib.h"
#include "bench/bench_smoke.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgi/cgidraw.h"
#include "graphics/cgi/cgitext.h"
#include "graphics/cgm/cgm.h"

namespace {
constexpr int SIDE = 2000;
// Lines and spans drawn (token counts in a smoke run).
const int LINES = benchSize(100000, 100), SPANS = benchSize(10000, 100);

struct Line {
  int x0, y0, x1, y1;
};

// The same pseudo-random lines on every run.
const std::vector<Line>& benchLines() {
  static std::vector<Line> lines;
  if (lines.empty()) {
    uint32_t x = 0x2545F491;
    auto next = [&x]() {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return static_cast<int>(x % SIDE);
    };
    for (int i = 0; i < LINES; ++i) lines.push_back(Line{next(), next(), next(), next()});
  }
  return lines;
}

// A 2000 x 2000 picture for one benchmark: our 4-bit bitmap with the bitmap
// device current, or a cairo image surface with antialiasing off.
struct BitmapCanvas {
  GioDib* dib = dibCreate16(SIDE, SIDE);
  const GdDriver* d = (dibDeviceOpen(dib), gdCurrent);
  ~BitmapCanvas() {
    benchmark::DoNotOptimize(dib->pixels[0]);
    dibFree(dib);
  }
};
struct CairoCanvas {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, SIDE, SIDE);
  cairo_t* cr = cairo_create(s);
  CairoCanvas() { cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE); }
  ~CairoCanvas() {
    cairo_surface_flush(s);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(s)[0]);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
};

void BM_BitmapDeviceLines(benchmark::State& state) {
  BitmapCanvas c;
  c.d->gd_set_line_colour(4, 0, 0);
  for (auto _ : state)
    for (const Line& l : benchLines()) c.d->gd_line(l.x0, l.y0, l.x1, l.y1);
  state.SetItemsProcessed(state.iterations() * LINES);
}

void BM_CairoLines(benchmark::State& state) {
  CairoCanvas c;
  cairo_set_line_width(c.cr, 1.0);
  cairo_set_source_rgb(c.cr, 0.5, 0, 0);
  for (auto _ : state)
    for (const Line& l : benchLines()) {
      cairo_move_to(c.cr, l.x0 + 0.5, l.y0 + 0.5);
      cairo_line_to(c.cr, l.x1 + 0.5, l.y1 + 0.5);
      cairo_stroke(c.cr);
    }
  state.SetItemsProcessed(state.iterations() * LINES);
}

void BM_BitmapDeviceSpans(benchmark::State& state) {
  BitmapCanvas c;
  c.d->gd_set_fill_style(1);
  c.d->gd_set_fill_colour(9, 0, 0);
  for (auto _ : state)
    for (int i = 0; i < SPANS; ++i) c.d->gd_span(i % SIDE, 0, SIDE - 1);
  state.SetItemsProcessed(state.iterations() * SPANS);
}

void BM_CairoSpans(benchmark::State& state) {
  CairoCanvas c;
  cairo_set_source_rgb(c.cr, 0, 0, 1);
  for (auto _ : state)
    for (int i = 0; i < SPANS; ++i) {
      cairo_rectangle(c.cr, 0, i % SIDE, SIDE, 1);
      cairo_fill(c.cr);
    }
  state.SetItemsProcessed(state.iterations() * SPANS);
}

// ---- shapes through the CGI
const int SHAPES = benchSize(10000, 20);
constexpr int CORNERS = 10, BENDS = 5;

struct Shape {
  std::vector<CgiPoint> points;  // polygon corners or polyline points
  int r;                         // circle radius
};

// The same pseudo-random shapes on every run: a centre anywhere on the
// picture, polygons of 10 corners around it at radii 10-60, polylines of 5
// points zigzagging 40-120 pixels, circles of radius 5-50.
const std::vector<Shape>& benchShapes() {
  static std::vector<Shape> shapes;
  if (shapes.empty()) {
    uint32_t x = 0x9E3779B9;
    auto next = [&x](int n) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return static_cast<int>(x % static_cast<uint32_t>(n));
    };
    for (int i = 0; i < SHAPES; ++i) {
      Shape s;
      int cx = 60 + next(SIDE - 120), cy = 60 + next(SIDE - 120);
      for (int k = 0; k < CORNERS; ++k) {
        double a = 2 * M_PI * k / CORNERS;
        int r = 10 + next(50);
        s.points.push_back(CgiPoint{cx + static_cast<int>(r * std::cos(a)), cy + static_cast<int>(r * std::sin(a))});
      }
      s.r = 5 + next(45);
      shapes.push_back(s);
    }
  }
  return shapes;
}

// A zigzag of 5 points from each shape's first corner: bends that mitre.
const std::vector<std::vector<CgiPoint>>& benchZigzags() {
  static std::vector<std::vector<CgiPoint>> lines;
  if (lines.empty())
    for (const Shape& s : benchShapes()) {
      std::vector<CgiPoint> z;
      int x = s.points[0].x - 60, y = s.points[0].y;
      for (int k = 0; k < BENDS; ++k) z.push_back(CgiPoint{x + 30 * k, y + (k % 2 ? 40 : -40)});
      lines.push_back(z);
    }
  return lines;
}

// Strokes every zigzag through the CGI, or through cairo.
void cgiZigzags(benchmark::State& state) {
  benchZigzags();
  for (auto _ : state)
    for (const auto& l : benchZigzags()) cgiLive.cgiPolyline(BENDS, l.data());
  state.SetItemsProcessed(state.iterations() * SHAPES);
}

// The bitmap device under a CGI session whose VDC is the picture's pixels.
struct CgiCanvas : BitmapCanvas {
  CgiCanvas() {
    benchShapes();
    sysInstallPath = KORVE_BUILD_ROOT;
    cgiLoadHandlers();
    cgiOpen();
    CgiRect extent{0, 0, SIDE - 1, SIDE - 1};
    cgiLive.cgiVdcExtent(&extent, 0, 0);
    ColourRec c{0, 0, 0, 0, 4};
    cgiLive.cgiFillColour(&c);
    cgiLive.cgiLineColour(&c);
    cgiLive.cgiInteriorStyle(1);
  }
  ~CgiCanvas() { cgiClose(); }
};

void cairoPath(cairo_t* cr, const std::vector<CgiPoint>& p) {
  cairo_move_to(cr, p[0].x + 0.5, SIDE - p[0].y - 0.5);
  for (size_t k = 1; k < p.size(); ++k) cairo_line_to(cr, p[k].x + 0.5, SIDE - p[k].y - 0.5);
}

void cairoZigzags(benchmark::State& state, cairo_t* cr) {
  benchZigzags();
  for (auto _ : state)
    for (const auto& l : benchZigzags()) {
      cairoPath(cr, l);
      cairo_stroke(cr);
    }
  state.SetItemsProcessed(state.iterations() * SHAPES);
}

void BM_CgiPolygons(benchmark::State& state) {
  CgiCanvas c;
  for (auto _ : state)
    for (const Shape& s : benchShapes()) cgiLive.cgiPolygon(CORNERS, s.points.data());
  state.SetItemsProcessed(state.iterations() * SHAPES);
}

void BM_CairoPolygons(benchmark::State& state) {
  CairoCanvas c;
  benchShapes();
  cairo_set_source_rgb(c.cr, 0.5, 0, 0);
  cairo_set_fill_rule(c.cr, CAIRO_FILL_RULE_EVEN_ODD);
  for (auto _ : state)
    for (const Shape& s : benchShapes()) {
      cairoPath(c.cr, s.points);
      cairo_close_path(c.cr);
      cairo_fill(c.cr);
    }
  state.SetItemsProcessed(state.iterations() * SHAPES);
}

// Width 8 pixels: wide lines, mitred while the mitre stays within 3 widths.
void BM_CgiWidePolylines(benchmark::State& state) {
  CgiCanvas c;
  cgiLive.cgiLineWidth(8);
  cgiZigzags(state);
}

void BM_CairoWidePolylines(benchmark::State& state) {
  CairoCanvas c;
  cairo_set_source_rgb(c.cr, 0.5, 0, 0);
  cairo_set_line_width(c.cr, 8);
  cairo_set_line_join(c.cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(c.cr, 3);
  cairoZigzags(state, c.cr);
}

// One pixel wide, dashes of 6 and gaps of 2.
void BM_CgiDashedPolylines(benchmark::State& state) {
  CgiCanvas c;
  cgiLive.cgiLineType(2);
  cgiZigzags(state);
}

void BM_CairoDashedPolylines(benchmark::State& state) {
  CairoCanvas c;
  cairo_set_source_rgb(c.cr, 0.5, 0, 0);
  cairo_set_line_width(c.cr, 1);
  const double dashes[2] = {6, 2};
  cairo_set_dash(c.cr, dashes, 2, 0);
  cairoZigzags(state, c.cr);
}

void BM_CgiFilledCircles(benchmark::State& state) {
  CgiCanvas c;
  for (auto _ : state)
    for (const Shape& s : benchShapes()) cgiLive.cgiCircle(&s.points[0], s.r);
  state.SetItemsProcessed(state.iterations() * SHAPES);
}

void BM_CairoFilledCircles(benchmark::State& state) {
  CairoCanvas c;
  benchShapes();
  cairo_set_source_rgb(c.cr, 0.5, 0, 0);
  for (auto _ : state)
    for (const Shape& s : benchShapes()) {
      cairo_arc(c.cr, s.points[0].x + 0.5, SIDE - s.points[0].y - 0.5, s.r, 0, 2 * M_PI);
      cairo_fill(c.cr);
    }
  state.SetItemsProcessed(state.iterations() * SHAPES);
}

// ---- a metafile of 100,000 elements
const int EACH = 2 * SHAPES;
constexpr size_t TEXT_CHARS = 20;
constexpr int WIDE = 7;
const int kHeights[4] = {12, 20, 28, 40};  // cap heights of the texts, a quarter each

// Text i: 20 characters of words and digits, at a point of shape i.
std::string benchText(int i) {
  static const char* const words[] = {"Korvelune", "picture", "metafile", "chart", "sales", "1998", "total"};
  std::string t;
  for (int k = i; t.size() < TEXT_CHARS; k += 3) t += std::string(words[k % 7]) + " ";
  return t.substr(0, TEXT_CHARS);
}

// Element i of a kind: the shapes twice, the second time moved a little.
const Shape& benchShape(int i, CgiPoint* shift) {
  *shift = CgiPoint{i / SHAPES * 7, i / SHAPES * 5};
  return benchShapes()[static_cast<size_t>(i % SHAPES)];
}

std::vector<CgiPoint> shifted(const std::vector<CgiPoint>& p, CgiPoint d) {
  std::vector<CgiPoint> out = p;
  for (CgiPoint& q : out) q = CgiPoint{q.x + d.x, q.y + d.y};
  return out;
}

void benchMetafileDraw() {
  const CgiOpTable& t = cgiLive;
  const ColourRec red{200, 0, 0, 0, 12}, navy{0, 0, 128, 0, 1}, green{0, 160, 0, 0, 2};
  CgiPoint d{};
  t.cgiInteriorStyle(1);
  t.cgiFillColour(&red);
  for (int i = 0; i < EACH; ++i) {
    std::vector<CgiPoint> p = shifted(benchShape(i, &d).points, d);
    t.cgiPolygon(CORNERS, p.data());
  }
  t.cgiLineColour(&navy);
  t.cgiLineWidth(WIDE);
  for (int i = 0; i < EACH; ++i) {
    std::vector<CgiPoint> p = shifted(benchZigzags()[static_cast<size_t>(i % SHAPES)], CgiPoint{i / SHAPES * 7, 0});
    t.cgiPolyline(BENDS, p.data());
  }
  t.cgiLineWidth(1);
  t.cgiLineType(2);
  for (int i = 0; i < EACH; ++i) {
    std::vector<CgiPoint> p = shifted(benchZigzags()[static_cast<size_t>(i % SHAPES)], CgiPoint{0, i / SHAPES * 7});
    t.cgiPolyline(BENDS, p.data());
  }
  t.cgiFillColour(&green);
  for (int i = 0; i < EACH; ++i) {
    const Shape& s = benchShape(i, &d);
    CgiPoint c{s.points[0].x + d.x, s.points[0].y + d.y};
    t.cgiCircle(&c, s.r);
  }
  t.cgiTextColour(&navy);
  t.cgiFontSelect(1);
  for (int q = 0; q < 4; ++q) {
    t.cgiCharHeight(kHeights[q]);
    for (int i = q * EACH / 4; i < (q + 1) * EACH / 4; ++i) {
      const Shape& s = benchShape(i, &d);
      std::string c = std::string(1, static_cast<char>(TEXT_CHARS)) + benchText(i);
      CgiPoint at{s.points[1].x + d.x - 60, s.points[1].y + d.y}, e{};
      t.cgiText(&at, &e, 0, reinterpret_cast<const uint8_t*>(c.data()));
    }
  }
}

// The metafile, written once per run beside the other temporary files.
const std::string& benchMetafile() {
  static std::string path;
  if (path.empty()) {
    sysInstallPath = KORVE_BUILD_ROOT;
    resLibOpen();
    path = (std::filesystem::temp_directory_path() / ("korve_bench_" + std::to_string(getpid()) + ".cgm")).string();
    std::atexit([] { std::remove(path.c_str()); });
    cgiLoadHandlers();
    metDriverInstall();
    MetBeginRec rec{0, 0, SIDE - 1, SIDE - 1, 255, 255, 255, 1, 0, path.c_str()};
    cgiLive.cgiDeviceOpen(&rec);
    cgiLive.cgiOpen();
    CgiRect extent{0, 0, SIDE - 1, SIDE - 1};
    cgiLive.cgiVdcExtent(&extent, 0, 0);
    cgiLive.cgiBeginBody(0);
    gfxFontTableLoad();
    benchMetafileDraw();
    cgiLive.cgiClose();
    if (!cgiLive.cgiDeviceClose()) std::fprintf(stderr, "the benchmark's metafile was not written\n");
    cgiLoadHandlers();
  }
  return path;
}

void BM_CgmToDib(benchmark::State& state) {
  const std::string& file = benchMetafile();
  for (auto _ : state) {
    GioDib* d = cgmToDib(file.c_str(), SIDE, SIDE);
    benchmark::DoNotOptimize(d->pixels[0]);
    dibFree(d);
  }
  state.SetItemsProcessed(state.iterations() * 5 * EACH);
}

void BM_CairoSameElements(benchmark::State& state) {
  benchZigzags();
  CairoCanvas c;
  cairo_set_fill_rule(c.cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_line_join(c.cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(c.cr, 3);
  cairo_select_font_face(c.cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_NONE);
  cairo_set_font_options(c.cr, fo);
  cairo_font_options_destroy(fo);
  const double capRatio = 1493.0 / 2048;  // DejaVu Sans: cap height over the em
  const double dashes[2] = {6, 2};
  std::vector<std::string> texts;
  for (int i = 0; i < EACH; ++i) texts.push_back(benchText(i));
  CgiPoint d{};
  for (auto _ : state) {
    cairo_set_source_rgb(c.cr, 1, 1, 1);
    cairo_paint(c.cr);
    cairo_set_source_rgb(c.cr, 0.8, 0, 0);
    for (int i = 0; i < EACH; ++i) {
      cairoPath(c.cr, shifted(benchShape(i, &d).points, d));
      cairo_close_path(c.cr);
      cairo_fill(c.cr);
    }
    cairo_set_source_rgb(c.cr, 0, 0, 0.5);
    cairo_set_line_width(c.cr, WIDE);
    for (int i = 0; i < EACH; ++i) {
      cairoPath(c.cr, shifted(benchZigzags()[static_cast<size_t>(i % SHAPES)], CgiPoint{i / SHAPES * 7, 0}));
      cairo_stroke(c.cr);
    }
    cairo_set_line_width(c.cr, 1);
    cairo_set_dash(c.cr, dashes, 2, 0);
    for (int i = 0; i < EACH; ++i) {
      cairoPath(c.cr, shifted(benchZigzags()[static_cast<size_t>(i % SHAPES)], CgiPoint{0, i / SHAPES * 7}));
      cairo_stroke(c.cr);
    }
    cairo_set_dash(c.cr, nullptr, 0, 0);
    cairo_set_source_rgb(c.cr, 0, 0.6, 0);
    for (int i = 0; i < EACH; ++i) {
      const Shape& s = benchShape(i, &d);
      cairo_arc(c.cr, s.points[0].x + d.x + 0.5, SIDE - s.points[0].y - d.y - 0.5, s.r, 0, 2 * M_PI);
      cairo_fill(c.cr);
    }
    cairo_set_source_rgb(c.cr, 0, 0, 0.5);
    for (int q = 0; q < 4; ++q) {
      cairo_set_font_size(c.cr, kHeights[q] / capRatio);
      for (int i = q * EACH / 4; i < (q + 1) * EACH / 4; ++i) {
        const Shape& s = benchShape(i, &d);
        cairo_move_to(c.cr, s.points[1].x + d.x - 60, SIDE - s.points[1].y - d.y);
        cairo_show_text(c.cr, texts[static_cast<size_t>(i)].c_str());
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 5 * EACH);
}
}  // namespace

BENCHMARK(BM_BitmapDeviceLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapDeviceSpans)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoSpans)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CgiPolygons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoPolygons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CgiWidePolylines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoWidePolylines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CgiDashedPolylines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoDashedPolylines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CgiFilledCircles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoFilledCircles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CgmToDib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoSameElements)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
