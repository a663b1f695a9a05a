// Colours and palette: the sixteen screen colours, the 32-bit colour word
// (kind in bits 30-31: 0 index, 1 RGB, 2 HSV, 3 black) and its conversions,
// and the nearest-standard-colour search. Components are 16-bit values; a
// word keeps ten bits of each, so a round trip loses the low six bits.
#pragma once
#include <cstdint>

enum : uint32_t { GIO_KIND_INDEX = 0, GIO_KIND_RGB = 1, GIO_KIND_HSV = 2, GIO_KIND_BLACK = 3 };

uint32_t gioRgb(unsigned red, unsigned green, unsigned blue);
uint32_t gioHsv(unsigned hue, unsigned saturation, unsigned value);
int gioColourIndexOf(uint32_t word);
void gioColourToRgb(uint32_t word, unsigned* red, unsigned* green, unsigned* blue);
// Standard colour lookup: 1 and the 16-bit components for 0..15, else 0.
int gioStdColour(int index, unsigned* red, unsigned* green, unsigned* blue);
int gioNearestColour(uint32_t word);
// The reference colours of that search (red, green, blue by index): also the
// colour table that the screen and bitmap drawing devices report.
extern const uint8_t gioReferenceColours[16][3];

// Palette services: the display is always full colour, so these do nothing.
void gioPaletteMapImage(void* image);
void gioPaletteExtend(void* image);
uint32_t gioPaletteAdjust(uint32_t word);
void gioPaletteReset();
void gioPaletteRelease();
