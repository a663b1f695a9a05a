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

void BM_BitmapDeviceLines(benchmark::State& state) {
  GioDib* dib = dibCreate16(SIDE, SIDE);
  dibDeviceOpen(dib);
  const GdDriver* d = gdCurrent;
  d->gd_set_line_colour(4, 0, 0);
  const std::vector<Line>& lines = benchLines();
  for (auto _ : state)
    for (const Line& l : lines) d->gd_line(l.x0, l.y0, l.x1, l.y1);
  benchmark::DoNotOptimize(dib->pixels[0]);
  state.SetItemsProcessed(state.iterations() * LINES);
  dibFree(dib);
}

void BM_CairoLines(benchmark::State& state) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, SIDE, SIDE);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgb(cr, 0.5, 0, 0);
  const std::vector<Line>& lines = benchLines();
  for (auto _ : state)
    for (const Line& l : lines) {
      cairo_move_to(cr, l.x0 + 0.5, l.y0 + 0.5);
      cairo_line_to(cr, l.x1 + 0.5, l.y1 + 0.5);
      cairo_stroke(cr);
    }
  cairo_surface_flush(s);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(s)[0]);
  state.SetItemsProcessed(state.iterations() * LINES);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

void BM_BitmapDeviceSpans(benchmark::State& state) {
  GioDib* dib = dibCreate16(SIDE, SIDE);
  dibDeviceOpen(dib);
  const GdDriver* d = gdCurrent;
  d->gd_set_fill_style(1);
  d->gd_set_fill_colour(9, 0, 0);
  for (auto _ : state)
    for (int i = 0; i < SPANS; ++i) d->gd_span(i % SIDE, 0, SIDE - 1);
  benchmark::DoNotOptimize(dib->pixels[0]);
  state.SetItemsProcessed(state.iterations() * SPANS);
  dibFree(dib);
}

void BM_CairoSpans(benchmark::State& state) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, SIDE, SIDE);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(cr, 0, 0, 1);
  for (auto _ : state)
    for (int i = 0; i < SPANS; ++i) {
      cairo_rectangle(cr, 0, i % SIDE, SIDE, 1);
      cairo_fill(cr);
    }
  cairo_surface_flush(s);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(s)[0]);
  state.SetItemsProcessed(state.iterations() * SPANS);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}
}  // namespace

BENCHMARK(BM_BitmapDeviceLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapDeviceSpans)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoSpans)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
