// Colours and palette for the cell layer, the painter and the graphics driver.
// Colour 7 follows the system's button face each time it is looked up; the
// nearest-colour search uses its own reference table, not the drawing colours.
#include "platform/colour.h"

#include "host/host.h"

namespace {
struct Rgb8 { uint8_t r, g, b; };

const Rgb8 colStandard[16] = {
    {0, 0, 0},     {0, 0, 128},   {0, 128, 0},   {0, 128, 128}, {128, 0, 0},   {128, 0, 128},
    {128, 128, 0}, {192, 192, 192}, {127, 127, 127}, {0, 0, 255}, {0, 255, 0}, {0, 255, 255},
    {255, 0, 0},   {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};

// Dividing by 64 drops the low six bits of a 16-bit component so that it fits its ten-bit field:
// 0x8000 becomes 512 and 65535 becomes 1023. The mask keeps a larger argument from spilling into
// the next field or the kind bits.
uint32_t colPack(uint32_t kind, unsigned a, unsigned b, unsigned c) {
  return kind << 30 | ((a / 64) & 0x3FF) << 20 | ((b / 64) & 0x3FF) << 10 | ((c / 64) & 0x3FF);
}
}  // namespace

// Reference values of the nearest-colour search (5, 6, 7 and 8 differ from
// the drawing colours).
const uint8_t gioReferenceColours[16][3] = {
    {0, 0, 0},     {0, 0, 128},   {0, 128, 0},   {0, 128, 128}, {128, 0, 0},    {96, 0, 128},
    {128, 80, 0},  {160, 160, 160}, {48, 48, 48}, {0, 0, 255},  {0, 255, 0},    {0, 255, 255},
    {255, 0, 0},   {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};

uint32_t gioRgb(unsigned red, unsigned green, unsigned blue) { return colPack(GIO_KIND_RGB, red, green, blue); }
uint32_t gioHsv(unsigned hue, unsigned saturation, unsigned value) {
  return colPack(GIO_KIND_HSV, hue, saturation, value);
}
int gioColourIndexOf(uint32_t word) { return static_cast<int>(word & 15); }

int gioStdColour(int index, unsigned* red, unsigned* green, unsigned* blue) {
  if (index < 0 || index > 15) return 0;
  Rgb8 c = colStandard[index];
  // The table entry for 7 is replaced on each call, so a caller that keeps the result misses a
  // later change of the system colours. Shifting by 8 makes 16-bit components: 255 becomes 65280,
  // not 65535.
  if (index == 7) {
    HostColour face = hostSysColour(HOST_COLOUR_BUTTON_FACE);
    c = {static_cast<uint8_t>(hostRed(face)), static_cast<uint8_t>(hostGreen(face)),
         static_cast<uint8_t>(hostBlue(face))};
  }
  *red = c.r << 8u;
  *green = c.g << 8u;
  *blue = c.b << 8u;
  return 1;
}

void gioColourToRgb(uint32_t word, unsigned* red, unsigned* green, unsigned* blue) {
  uint64_t h = ((word >> 20) & 0x3FF) << 6, s = ((word >> 10) & 0x3FF) << 6, v = (word & 0x3FF) << 6;
  *red = *green = *blue = 0;
  switch (word >> 30) {
    case GIO_KIND_INDEX:
      if (!gioStdColour(static_cast<int>(word & 15), red, green, blue)) *red = *green = *blue = 0;
      return;
    case GIO_KIND_RGB:
      *red = static_cast<unsigned>(h), *green = static_cast<unsigned>(s), *blue = static_cast<unsigned>(v);
      return;
    case GIO_KIND_BLACK: return;
    default: break;
  }
  // Without saturation the hue has no effect, and the result is a grey of the given value.
  if (s == 0) {
    *red = *green = *blue = static_cast<unsigned>(v);
    return;
  }
  // Integer form of the usual hue conversion. Hue times 6 has the sector in its high part and the
  // position inside the sector in the low 16 bits. With hue 16384 and the other two at 65472, the
  // sector is 1 and the position 32768, which gives red 32768, green 65472 and blue 64.
  uint64_t sv = (s * v) >> 16;
  uint64_t p = v - sv;
  uint64_t f = (((h * 6) & 0xFFFF) * sv) >> 16;
  uint64_t q = v - f, t = p + f;
  // Red, green, blue by sector of the hue.
  const uint64_t table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
  unsigned sector = static_cast<unsigned>((h * 6) >> 16);
  if (sector > 5) sector = 5;
  *red = static_cast<unsigned>(table[sector][0]);
  *green = static_cast<unsigned>(table[sector][1]);
  *blue = static_cast<unsigned>(table[sector][2]);
}

// Works on the top eight bits of each component with squared distances. The strict comparison lets
// the lower index win a tie. A drawing colour need not map to its own index: index 8 (127,127,127)
// is 3267 away from reference 7 but 18723 from reference 8, so the answer is 7.
int gioNearestColour(uint32_t word) {
  unsigned r, g, b;
  gioColourToRgb(word, &r, &g, &b);
  int rr = static_cast<int>(r >> 8), gg = static_cast<int>(g >> 8), bb = static_cast<int>(b >> 8);
  int best = 0;
  long bestd = -1;
  for (int i = 0; i < 16; ++i) {
    long dr = rr - gioReferenceColours[i][0], dg = gg - gioReferenceColours[i][1], db = bb - gioReferenceColours[i][2];
    long d = dr * dr + dg * dg + db * db;
    if (bestd < 0 || d < bestd) bestd = d, best = i;
  }
  return best;
}

void gioPaletteMapImage(void*) {}
void gioPaletteExtend(void*) {}
uint32_t gioPaletteAdjust(uint32_t word) { return word; }
void gioPaletteReset() {}
void gioPaletteRelease() {}
