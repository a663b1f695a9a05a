// Outline glyph rasterising against FreeType: every glyph of the built stroke
// font FONT5551.003 rasterised by strokeGlyphRaster at 50 and 200 dots high,
// beside FreeType rendering every glyph of DejaVu Sans (the face the stroke
// font was made from) monochrome at the same pixel heights, in the same run.
//
// What is timed: one pass over all glyphs of the font; ours draws into a
// raster that is cleared before each glyph, FreeType loads each glyph's
// outline (no hinting) and renders it into its own bitmap. The font files
// are read once, outside the timing. Goal: ours at most twice FreeType's time.
//
//   build-bench/bench/bench_glyphs
#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_smoke.h"
#include "core/bytes.h"
#include "core/file.h"
#include "core/reslib.h"
#include "core/sys.h"
#include "print/base/glyphras.h"

namespace {

const char* const kFaceFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct StrokeFont {
  std::vector<uint8_t> bytes;
  const uint8_t* metrics = nullptr;
  int first = 0, count = 0;
};

const StrokeFont& strokeFont() {
  static StrokeFont font = [] {
    StrokeFont f;
    sysInstallPath = KORVE_BUILD_ROOT;
    resLibOpen();
    FileRec file{};
    if (!fileBuildName("FONT5551.003", FOLDER_AS_TYPED, "", &file) || !fileOpenMember(&file, 12, 0)) return f;
    f.bytes.resize(static_cast<size_t>(file.size));
    if (!fileReadAt(0, file.size, f.bytes.data(), &file)) f.bytes.clear();
    fileClose(&file);
    if (f.bytes.size() < 544) return f;
    const uint32_t block = memGetULong(&f.bytes[396]);
    if (block + 3092 > f.bytes.size()) return f;
    f.metrics = &f.bytes[block];
    f.first = memGetUShort(&f.bytes[122]);
    f.count = std::min<int>(memGetUShort(&f.bytes[124]), 256);
    if (benchSmoke()) f.count = std::min(f.count, 8);
    return f;
  }();
  return font;
}

void BM_StrokeGlyphRaster(benchmark::State& state) {
  const StrokeFont& font = strokeFont();
  if (!font.metrics) {
    state.SkipWithError("the built stroke font FONT5551.003 is missing");
    return;
  }
  const int dots = static_cast<int>(state.range(0));
  const int w = dots * 2, h = dots * 2, stride = (w + 7) / 8 * 8;
  std::vector<uint8_t> raster(static_cast<size_t>(stride / 8 * h)), cross(static_cast<size_t>(w + 1));
  long set = 0;
  for (auto _ : state) {
    for (int k = 0; k < font.count; ++k) {
      const uint8_t* rec = font.metrics + 20 + 12 * k;
      const uint32_t from = memGetULong(rec + 4), to = memGetULong(rec + 8);
      if (to <= from || font.metrics + to > font.bytes.data() + font.bytes.size()) continue;
      std::memset(raster.data(), 0, raster.size());
      GlyphRaster g{};
      g.gr_points = font.metrics + from;
      g.gr_count = static_cast<uint16_t>((to - from) / 2);
      g.gr_raster = raster.data();
      g.gr_raster_bytes = static_cast<int32_t>(raster.size());
      g.gr_last_row = static_cast<uint16_t>(h - 1);
      g.gr_stride = stride;
      g.gr_no_lead = 1;
      g.gr_yscale = -65536.0 * dots / 254;
      g.gr_xscale = 65536.0 * dots / 254;
      g.gr_yoffset = dots * 1.5;
      g.gr_cross = cross.data();
      g.gr_cross_size = static_cast<uint16_t>(cross.size());
      if (strokeGlyphRaster(&g) != 0) {
        state.SkipWithError("a glyph did not rasterise");
        return;
      }
      set += raster[raster.size() / 2];
    }
  }
  benchmark::DoNotOptimize(set);
  state.counters["glyphs"] = font.count;
}

void BM_FreeTypeMono(benchmark::State& state) {
  const StrokeFont& font = strokeFont();
  FT_Library ft = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&ft) || FT_New_Face(ft, kFaceFile, 0, &face)) {
    if (ft) FT_Done_FreeType(ft);
    state.SkipWithError("FreeType or DejaVu Sans is missing");
    return;
  }
  const int dots = static_cast<int>(state.range(0));
  // The same number of glyphs as the stroke font, by the same codes.
  const int count = font.metrics ? font.count : 224, first = font.metrics ? font.first : 32;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(dots));
  long set = 0;
  for (auto _ : state) {
    for (int k = 0; k < count; ++k) {
      if (FT_Load_Char(face, static_cast<FT_ULong>(first + k), FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO) ||
          FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO))
        continue;
      set += face->glyph->bitmap.rows;
    }
  }
  benchmark::DoNotOptimize(set);
  state.counters["glyphs"] = count;
  FT_Done_Face(face);
  FT_Done_FreeType(ft);
}

}  // namespace

BENCHMARK(BM_StrokeGlyphRaster)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeTypeMono)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
