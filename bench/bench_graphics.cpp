// The bitmap drawing device against cairo, in one run: 100,000 one-pixel
// lines and 10,000 full-width spans on a 2000 x 2000 picture, and cairo
// drawing the same lines and one-row rectangles on an image surface with
// antialiasing off. The goal is at least cairo's speed; compare the two pairs.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <vector>

#include "graphics/bitmap/bitmap.h"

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
}  // namespace

BENCHMARK(BM_BitmapDeviceLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapDeviceSpans)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoSpans)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
