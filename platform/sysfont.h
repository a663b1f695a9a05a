// System fonts for graphics text: the list of installed families, making a
// font from a face and a size in tenths of points, and the one current
// graphics font with its metrics and extents. Not the cell fonts.
#pragma once
#include <cstdint>

#include "host/host.h"

// Style flags of family records and of gioFontCreate.
enum : int {
  GIO_FF_BOLD = 0x01, GIO_FF_ITALIC = 0x02, GIO_FF_NORMAL = 0x04, GIO_FF_MEDIUM = 0x08,
  GIO_FF_FIXED = 0x10, GIO_FF_VARIABLE = 0x20, GIO_FF_ROMAN = 0x80,
};

struct GioFontFace {
  char face[32];
  int32_t size;    // always 0
  int32_t flags;
  GioFontFace* next;
};

extern HostFont* gioGfxFont;

int gioFontEnum();
const GioFontFace* gioFontInfo(int index, int* size, int* flags);
void gioFontListFree();
HostFont* gioFontCreate(const char* face, int height, int width, int flags);
int gioGfxFontSelect(HostFont* font);
void gioGfxFontClear();
void gioGfxFontDelete(HostFont* font);
const char* gioGfxFontMetrics(int* ascent, int* descent);
int gioGfxTextExtent(const char* text, int n, int* height);
const char* gioDefaultFace();
int gioColourIndexRGB(int index, unsigned* red, unsigned* green, unsigned* blue);
// The style flags of an installed style (shared with the family cache).
int gioFontFlagsOf(const HostFontFamily* fam);
