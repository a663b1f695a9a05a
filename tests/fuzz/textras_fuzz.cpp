// Printer font files drawn as text objects: the input is a font file, read
// as a bitmap font file and as an outline font file, for upright, italic and
// sideways text objects of a few characters, sideways ones also band by
// band.
#include <cstdlib>
#include <vector>

#include "core/mem.h"
#include "fuzz.h"
#include "print/drivers/graphic.h"
#include "print/base/printer.h"
#include "print/drivers/raster.h"
#include "supervisor/base/printcalls.h"

KORVE_FUZZ_TARGET(textras) {
  PrinterDesc* saved = prDesc;
  const int16_t savedAbort = prAbortFlag, savedStop = prStopFlag;
  prDesc = static_cast<PrinterDesc*>(memAllocZero(sizeof(PrinterDesc)));
  if (!prDesc) std::abort();
  prDesc->pd_hres = prDesc->pd_vres = 300;
  auto* font = static_cast<PrFont*>(memAllocZero(sizeof(PrFont)));
  if (!font) std::abort();
  font->pf_slot = 1;
  font->pf_size = 120;
  font->pf_advance = 20;
  font->pf_baseline = 30;
  font->pf_measures[1] = 40;
  font->pf_measures[4] = 10;
  font->pf_ul_pos = 3;
  font->pf_ul_thick = 2;
  prDesc->pd_slots[1] = font;
  // The outline road shows no message while the job is cancelled.
  prAbortFlag = 1;
  const std::vector<uint8_t> file(data, data + size);
  static char text[] = "Ab \xE9z";
  for (int variant = 0; variant < 4; ++variant) {
    font->pf_flags = static_cast<uint16_t>(variant == 1 ? 0x41 : variant == 2 ? 0x2021 : 0x21);
    font->pf_rotation = static_cast<uint16_t>(variant == 3 ? 270 : 0);
    for (int outline : {0, 1}) {
      PrGraphic g{};
      g.gr_type = static_cast<uint16_t>(outline ? PR_GR_JUST_OUTLINE : PR_GR_JUST_BITMAP);
      g.gr_font = 1;
      g.gr_col = 50;
      g.gr_space = 25;
      g.gr_just = 1;
      g.gr_text = text;
      g.gr_width = variant == 3 ? 40 : 100;
      g.gr_height = variant == 3 ? 100 : 40;
      if (outline) fillTextBytes(&g, file);
      else textRasterBytes(&g, file);
      memFree(&g.gr_buf);
    }
  }
  // Sideways objects drawn band by band into buffers of the caller's, as a
  // host band gives them their rows.
  font->pf_flags = 0x21;
  font->pf_rotation = 270;
  for (int outline : {0, 1}) {
    PrGraphic g{};
    g.gr_type = static_cast<uint16_t>(outline ? PR_GR_JUST_OUTLINE : PR_GR_JUST_BITMAP);
    g.gr_font = 1;
    g.gr_col = 20;
    g.gr_space = 25;
    g.gr_just = 1;
    g.gr_text = text;
    g.gr_width = 40;
    g.gr_height = 40;
    g.gr_sideways = 270;
    const int bpr = (g.gr_width + 7) / 8;
    for (int top = 0; top < 100; top += 7) {
      const int last = top + 6;
      std::vector<uint8_t> band(static_cast<size_t>((last - top + 1) * bpr));
      g.gr_buf = band.data();
      g.gr_plane_size = static_cast<uint16_t>(bpr);
      g.gr_band_first = static_cast<uint16_t>(top);
      g.gr_band_last = static_cast<uint16_t>(last);
      if (outline) fillTextBytes(&g, file);
      else textRasterBytes(&g, file);
    }
    g.gr_buf = nullptr;
  }
  prStopFlag = savedStop;
  prAbortFlag = savedAbort;
  memFree(&prDesc->pd_slots[1]);
  memFree(&prDesc);
  prDesc = saved;
  return 0;
}
