// The PostScript base faces the system printer offers: Courier, Helvetica and
// Times in four faces each, and Symbol. Their widths (thousandths of an em,
// by the program's code page; Symbol by its own codes) are generated at build
// time from the URW base faces' metric files by scripts/psmetrics.py.
#pragma once
#include <cstdint>

enum : int { PS_BASE_FACES = 13 };

struct PsBaseFace {
  const char* bf_family;  // the face name fonts are asked for by
  const char* bf_psname;  // the PostScript name, the select string
  uint16_t bf_word;       // attribute word: normal width, its posture and weight, every decoration
  uint16_t bf_cell;       // width of a digit
  uint16_t bf_ascent, bf_descent;
  uint16_t bf_ul_pos, bf_ul_thick;  // underline: its top below the baseline, its thickness
  int16_t bf_widths[256];
};

extern const PsBaseFace psBaseFaces[PS_BASE_FACES];
