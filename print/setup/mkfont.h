// Bitmap font building: every glyph of an outline (stroke) printer font
// rasterised at the printer's resolution for one size, into a bitmap font
// file "fHHHcVVV.ext" (c 'h' upright, 'v' sideways) of up to ten sizes, a
// resource-library member of type 14 that printers load their bitmap fonts
// from. The file is built in a unique file of the program's temporary folder
// and offered through the library store question; an existing bitmap font
// file is only read.
//
// Bitmap font file (little-endian): a 384-byte header (+0 1, +2 1, +8..87
// from the outline font's header, +88 the face name, +120, +122, +124 from
// the outline font, +126 number of sizes); then (sizes + 1) directory
// entries of 16 bytes (size, attribute word, 0, 0, 0, 8, u32 offset; the
// last holds only the end offset); each size's data: a 3092-byte metrics
// block (20 metric bytes, 256 records of 12 bytes: lead-in, width in dots,
// trailing adjustment, -, u32 offset of the glyph's bitmap and u32 offset of
// the next, from the block) and the bitmaps.
#pragma once
#include <cstdint>
#include <vector>

#include "print/base/fontid.h"

enum : int {
  MKF_HEADER = 384,
  MKF_DIR_ENTRY = 16,
  MKF_METRICS = 3092,
  MKF_MAX_SIZES = 10,
  MKF_MSG_NO_PRINTER = 35036,
  MKF_MSG_NO_MATCH = 35037,
  MKF_MSG_NO_OUTLINE = 35042,
  MKF_MSG_TOO_BIG = 35043,
  MKF_MSG_FULL = 35044,
  MKF_MSG_READ = 34892,
  MKF_MSG_FAILED = 35035,
  MKF_MSG_PROGRESS = 33931,  // %d of %d
  MKF_MSG_ALREADY_BITMAP = 33932,
};

// The font options of the make-font sheet and matching (no colour, pitch or
// decoration fields; outline and bitmap file fonts only, no slanting), and
// the bit that leaves out the bitmap fonts too.
enum : uint16_t { MKF_FONT_OPTIONS = 8077, MKF_NO_BITMAPS = 0x10 };

// trunc(v x s / 65536).
int mkfScale(double v, double s);
// The bitmap font file's member name for an outline font file name.
void mkfFileName(char* out, int size, const char* outline, int sideways);
// Builds the size and attribute word of the matched request (pf_file names
// the outline font; pf_rotation 270 builds the sideways font) into a new
// bitmap font file: the existing member of that name (type 14) grows by the
// size or has it replaced. 0 with the new file's bytes in out, else the
// message number of the failure.
int mkfBuildBytes(const PrFont* font, std::vector<uint8_t>* out);
// mkfBuildBytes, then the file written to a unique temporary file and
// offered through the library store question. 0, or the message number.
int mkfBuild(const PrFont* font);
// The make-font command on the loaded printer: param bit 0 builds the
// sideways font. The sheet, the match (question 33932 when it is a bitmap
// font already) and the build, failures shown by message number. 1 when the
// user left the sheet or the question, else 0.
int prMakeFont(int param);
// The command routine (its parameter byte from the command stream): the
// command, then the preferred printer loaded again unless the user left it,
// with prFontOptions as they were.
void prMakeFontCommand();
