// Our drawing against cairo, in one run on 2000 x 2000 pictures, cairo on an
// image surface with antialiasing off: the bitmap device's 100,000 one-pixel
// lines and 10,000 full-width spans, and through the CGI 10,000 each of
// filled 10-corner polygons, wide polylines with mitres, dashed polylines and
// filled circles, cairo drawing the same shapes with the same widths and dash
// lengths. The goal is at least cairo's speed; compare each pair.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/file.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgi/cgidraw.h"

namespace {
enum : int { SIDE = 2000, LINES = 100000, SPANS = 10000 };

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
enum : int { SHAPES = 10000, CORNERS = 10, BENDS = 5 };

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
BENCHMARK_MAIN();
