// Printer font files: the input is a font file, read as the fonts of a
// printer in every font kind; its bytes are also rasterised as the outline
// points of a glyph into a small raster, upright, sideways and slanted.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "fuzz.h"
#include "print/base/fontfile.h"
#include "print/base/glyphras.h"
#include "print/base/printer.h"

KORVE_FUZZ_TARGET(fontfile) {
  PrinterDesc* saved = prDesc;
  prDesc = static_cast<PrinterDesc*>(memAllocZero(sizeof(PrinterDesc)));
  if (!prDesc) std::abort();
  prDesc->pd_hres = prDesc->pd_vres = 300;
  std::string path = fuzzFile("fuzz.fnt", data, size);
  for (int kind : {PR_KIND_BITMAP, PR_KIND_STROKE, PR_KIND_DESC_FILE}) {
    FileRec f{};
    if (!fileBuildName(path.c_str(), FOLDER_AS_TYPED, "", &f) || !fileOpen(&f, FM_READ)) std::abort();
    prFontFileReadOpen(&f, "fuzz.fnt", kind);
    fileClose(&f);
  }
  for (PrFontDesc* d = prDesc->pd_fonts; d;) {
    PrFontDesc* next = d->fd_next;
    if (d->fd_size_rule == PR_SIZE_RANGE && d->fd_vmetrics[3] <= d->fd_em_base) std::abort();
    prFontDescFree(d, 1);
    d = next;
  }
  memFree(&prDesc);
  prDesc = saved;

  // The bytes as outline points, at three scales.
  std::vector<uint8_t> points(data, data + (size & ~size_t{1}));
  for (int k = 0; k < 3; ++k) {
    std::vector<uint8_t> raster(40 * 30 / 8);
    std::vector<uint8_t> cross(24);
    GlyphRaster g{};
    g.gr_points = points.data();
    g.gr_count = static_cast<uint16_t>(std::min<size_t>(points.size() / 2, 60000));
    g.gr_char = size >= 12 ? data : nullptr;
    g.gr_raster = raster.data();
    g.gr_raster_bytes = static_cast<int32_t>(raster.size());
    g.gr_first_row = static_cast<uint16_t>(k * 3);
    g.gr_last_row = 29;
    g.gr_stride = 40;
    g.gr_col_offset = k - 1;
    g.gr_sideways = static_cast<int16_t>(k == 1);
    g.gr_slanted = static_cast<int16_t>(k == 2);
    g.gr_slope = GLYPH_ITALIC_SLOPE;
    g.gr_slant_base = 20;
    g.gr_xscale = 65536.0 * (k + 1) / 8;
    g.gr_yscale = -65536.0 * (k + 1) / 8;
    g.gr_yoffset = 30;
    g.gr_cross = cross.data();
    g.gr_cross_size = static_cast<uint16_t>(cross.size());
    if (strokeGlyphRaster(&g) != 0) std::abort();
  }
  return 0;
}
