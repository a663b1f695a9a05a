// The proportional face "Sans" that the first platform-printer tests were
// measured with, in four faces printing in Helvetica: prTestSansInstall puts
// it into the platform printer's font list after the built-in family. 1, or 0
// without a description or memory.
#pragma once
#include <cstdint>

#include "print/base/printer.h"

// Advance widths of the stand-in proportional face in thousandths
// of an em for the 256 codes of the program's code page (Windows-1252), taken
// from DejaVu Sans with FreeType (unscaled advances at 1000 units to the em);
// 0 for codes without a character.
inline const uint16_t prTestSansWidths[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337,
    636, 636, 636, 636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531,
    1000, 684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863, 748, 787,
    603, 787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390, 337, 390, 838, 500,
    500, 613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612,
    635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838, 0,
    636, 0, 318, 352, 518, 1000, 500, 500, 500, 1342, 635, 400, 1070, 0, 685, 0,
    0, 318, 318, 518, 518, 590, 500, 1000, 500, 1000, 521, 400, 1023, 0, 525, 611,
    318, 401, 636, 636, 636, 636, 337, 500, 500, 1000, 471, 612, 838, 361, 1000, 500,
    500, 838, 401, 401, 500, 636, 636, 318, 500, 401, 471, 612, 969, 969, 969, 531,
    684, 684, 684, 684, 684, 684, 974, 698, 632, 632, 632, 632, 295, 295, 295, 295,
    775, 748, 787, 787, 787, 787, 787, 838, 787, 732, 732, 732, 732, 611, 605, 630,
    613, 613, 613, 613, 613, 613, 982, 550, 615, 615, 615, 615, 278, 278, 278, 278,
    612, 634, 612, 612, 612, 612, 612, 838, 612, 634, 634, 634, 634, 592, 635, 592
};

inline int prTestSansInstall() {
  if (!prDesc) return 0;
  // After the built-in family's entries, where the font list kept the face.
  PrFontDesc** at = &prDesc->pd_fonts;
  while (*at && (*at)->fd_name[0] == 1) at = &(*at)->fd_next;
  const PrPlatformMetrics sansMetrics{636, {800, 1000, 800, 200, 0, 0}, 100, 50, 180, 300};
  int16_t sans[256];
  for (int c = 0; c < 256; ++c) sans[c] = static_cast<int16_t>(prTestSansWidths[c]);
  for (const PrPlatformFace& face : prnPlatformFaces) {
    PrFontDesc* f = prnPlatformFont("Sans", face.pf_helvetica, face.pf_word, sansMetrics, sans);
    if (!f) return 0;
    f->fd_next = *at;
    *at = f;
  }
  return 1;
}
