// The bitmap drawing device: a driver table that draws into a 4-bit bitmap.
// Device point (x, y) is the pixel in column x of stored row y (rows are
// stored bottom first), so y needs no flipping for storage; the clip rectangle
// is kept in top-down rows. Only the low four bits of a colour are stored. The
// device never touches a bitmap once it is freed: freeing detaches it.
#include <algorithm>
#include <cstring>

#include "graphics/bitmap/bitmap.h"
#include "platform/app.h"
#include "platform/colour.h"

namespace {
struct DibDeviceState {
  GioDib* bitmap;
  int16_t lineColour, fillColour, auxColour, clearColour;
  int32_t clip[4];  // left column, top row, right column, bottom row (top-down, inclusive)
  int16_t clipMode, transparency, fillStyle, fillIndex;
  uint8_t pattern[8];  // row 0 first, high bit is column 0
  int16_t description[GD_DESCRIPTION];
};
DibDeviceState dev;

// The capability block (fill indexes -10..6) and the colour capability block
// (16 indexed colours, not grey only).
const int16_t dibCaps[GD_CAPS] = {1, 1, 1, -10, 6, 0};
const int16_t dibColourCaps[GD_COLOUR_CAPS] = {16, 16, 16, GD_MODEL_INDEXED, 0, 0, 0, 0};

// Columns c0..c1 and top-down rows r0..r1 that drawing may touch: the bitmap,
// cut to the clip rectangle while clipping is on. Empty when c0 > c1 or r0 > r1.
struct Area {
  int64_t c0, r0, c1, r1;
};
Area dibVisible() {
  const GioDib* d = dev.bitmap;
  Area a{0, 0, d->width - 1, d->height - 1};
  if (dev.clipMode == 1) {
    a.c0 = std::max<int64_t>(a.c0, dev.clip[0]);
    a.r0 = std::max<int64_t>(a.r0, dev.clip[1]);
    a.c1 = std::min<int64_t>(a.c1, dev.clip[2]);
    a.r1 = std::min<int64_t>(a.r1, dev.clip[3]);
  }
  return a;
}

uint8_t* dibRow(int64_t topRow) {
  const GioDib* d = dev.bitmap;
  return d->pixels + static_cast<size_t>(d->height - 1 - topRow) * static_cast<size_t>(d->rowBytes);
}

inline void dibNibble(uint8_t* row, int64_t col, int colour) {
  uint8_t& b = row[col >> 1];
  b = col & 1 ? static_cast<uint8_t>((b & 0xF0) | (colour & 15)) : static_cast<uint8_t>((b & 0x0F) | (colour & 15) << 4);
}

inline void dibPut(const Area& a, int64_t col, int64_t row, int colour) {
  if (col < a.c0 || col > a.c1 || row < a.r0 || row > a.r1) return;
  dibNibble(dibRow(row), col, colour);
}

// Columns x0..x1 of a visible row in one colour, two pixels a byte.
void dibRun(int64_t row, int64_t x0, int64_t x1, int colour) {
  uint8_t* p = dibRow(row);
  if (x0 & 1) dibNibble(p, x0++, colour);
  if (x1 >= x0 && !(x1 & 1)) dibNibble(p, x1--, colour);
  if (x1 > x0) std::memset(p + (x0 >> 1), (colour & 15) * 0x11, static_cast<size_t>((x1 - x0 + 1) >> 1));
}

int dibClear(int mode, int, int given, int c1, int, int) {
  if (mode != 1) return 0;
  dev.clearColour = static_cast<int16_t>(given == 1 ? c1 : 0);
  if (!dev.bitmap) return 0;
  Area a = dibVisible();
  if (a.c0 <= a.c1)
    for (int64_t r = a.r0; r <= a.r1; ++r) dibRun(r, a.c0, a.c1, dev.clearColour);
  return 1;
}

int dibNothing() { return 0; }
int dibNothingInt(int) { return 0; }
int dibNothingInt2(int, int) { return 0; }

// Both ends are drawn. Along the longer axis every step gets one pixel; the
// other coordinate is trunc(start + i x (end - start) / steps + 0.49) in double
// precision, computed only for the steps that fall inside the visible area.
int dibLine(int x0, int y0, int x1, int y1) {
  if (!dev.bitmap) return 0;
  const GioDib* d = dev.bitmap;
  Area a = dibVisible();
  int64_t r0 = d->height - 1 - static_cast<int64_t>(y0), r1 = d->height - 1 - static_cast<int64_t>(y1);
  int64_t dx = std::abs(static_cast<int64_t>(x1) - x0), dy = std::abs(r1 - r0);
  if (dx < dy) {
    int64_t top = r0, xs = x0, xe = x1;
    if (r1 < r0) top = r1, xs = x1, xe = x0;
    double fs = static_cast<double>(xs), diff = static_cast<double>(xe) - fs, steps = static_cast<double>(dy);
    int64_t from = std::max<int64_t>(0, a.r0 - top), to = std::min<int64_t>(dy, a.r1 - top);
    for (int64_t i = from; i <= to; ++i)
      dibPut(a, static_cast<int64_t>(fs + static_cast<double>(i) * diff / steps + 0.49), top + i, dev.lineColour);
  } else if (x0 == x1) {
    dibPut(a, x0, r0, dev.lineColour);
  } else {
    int64_t left = x0, ys = r0, ye = r1;
    if (x1 < x0) left = x1, ys = r1, ye = r0;
    double fs = static_cast<double>(ys), diff = static_cast<double>(ye) - fs, steps = static_cast<double>(dx);
    int64_t from = std::max<int64_t>(0, a.c0 - left), to = std::min<int64_t>(dx, a.c1 - left);
    for (int64_t i = from; i <= to; ++i)
      dibPut(a, left + i, static_cast<int64_t>(fs + static_cast<double>(i) * diff / steps + 0.49), dev.lineColour);
  }
  return 1;
}

int dibPoint(int x, int y, const ColourRec* c) {
  if (!dev.bitmap) return 0;
  dibPut(dibVisible(), x, dev.bitmap->height - 1 - static_cast<int64_t>(y), c ? c->index : dev.lineColour);
  return 1;
}

// Fills the first four bytes of each record (red, green, blue, 0) of the
// entries 0..15 asked for; the index bytes stay as they were.
int dibColours(int first, int count, ColourRec* recs) {
  for (int i = 0; i < count && recs; ++i) {
    int k = first + i;
    if (k < 0 || k > 15) continue;
    recs[i].red = gioReferenceColours[k][0];
    recs[i].green = gioReferenceColours[k][1];
    recs[i].blue = gioReferenceColours[k][2];
    recs[i].spare = 0;
  }
  return 1;
}

int dibGetCaps(int16_t* caps) { return gdBlockCopy(caps, dibCaps, GD_CAPS); }
int dibGetColourCaps(int16_t* caps) { return gdBlockCopy(caps, dibColourCaps, GD_COLOUR_CAPS); }
int dibGetDescription(int16_t* desc) { return gdBlockCopy(desc, dev.description, GD_DESCRIPTION); }

void dibSelectPattern(int index) {
  dev.fillIndex = static_cast<int16_t>(index);
  std::memcpy(dev.pattern, gioPatternRows[index + 10], sizeof dev.pattern);
}

int dibReset() {
  dev.clipMode = 1;
  if (dev.bitmap) {
    dev.clip[0] = dev.clip[1] = 0;
    dev.clip[2] = dev.bitmap->width - 1;
    dev.clip[3] = dev.bitmap->height - 1;
  }
  dev.fillStyle = 1;
  dibSelectPattern(1);
  dev.lineColour = dev.fillColour = 1;
  dev.auxColour = dev.clearColour;
  return 1;
}

int dibAuxColour(int c, int, int) {
  dev.auxColour = static_cast<int16_t>(c);
  return 1;
}

int dibClipMode(int mode) {
  dev.clipMode = static_cast<int16_t>(mode);
  return 1;
}

int dibClipRect(int x0, int y0, int x1, int y1) {
  int64_t h = dev.bitmap ? dev.bitmap->height : 0;
  dev.clip[0] = x0;
  dev.clip[1] = static_cast<int32_t>(std::clamp<int64_t>(h - 1 - y1, INT32_MIN, INT32_MAX));
  dev.clip[2] = x1;
  dev.clip[3] = static_cast<int32_t>(std::clamp<int64_t>(h - 1 - y0, INT32_MIN, INT32_MAX));
  return 1;
}

int dibFillColour(int c, int, int) {
  dev.fillColour = static_cast<int16_t>(c);
  return 1;
}

int dibFillIndex(int index) {
  if (index >= -10 && index <= 6 && index != dev.fillIndex) dibSelectPattern(index);
  return 1;
}

int dibFillStyle(int style) {
  dev.fillStyle = static_cast<int16_t>(style);
  return 1;
}

// Columns x0..x1 of device row y: the set bits of the pattern row (every bit
// when solid) in the fill colour, the clear bits in the aux colour unless the
// fill is solid or the gaps are transparent. Patterns start at column 0.
int dibSpan(int y, int x0, int x1) {
  if (!dev.bitmap) return 0;
  Area a = dibVisible();
  int64_t row = dev.bitmap->height - 1 - static_cast<int64_t>(y);
  if (row < a.r0 || row > a.r1) return 1;
  int64_t xa = std::max<int64_t>(x0, a.c0), xb = std::min<int64_t>(x1, a.c1);
  if (xa > xb) return 1;
  uint8_t mask = dev.fillStyle == 1 ? 0xFF : dev.pattern[y & 7];
  if (mask == 0xFF) {
    dibRun(row, xa, xb, dev.fillColour);
    return 1;
  }
  bool gaps = dev.fillStyle != 1 && dev.transparency != 1;
  uint8_t* p = dibRow(row);
  for (int64_t x = xa; x <= xb; ++x) {
    if (mask & (0x80 >> (x & 7))) dibNibble(p, x, dev.fillColour);
    else if (gaps) dibNibble(p, x, dev.auxColour);
  }
  return 1;
}

int dibLineColour(int c, int, int) {
  dev.lineColour = static_cast<int16_t>(c);
  return 1;
}

int dibTransparency(int flag) {
  dev.transparency = static_cast<int16_t>(flag);
  return 1;
}

// The clip does not apply to reading.
int32_t dibReadPixel(int x, int y) {
  const GioDib* d = dev.bitmap;
  if (!d || x < 0 || y < 0 || x >= d->width || y >= d->height) return 0;
  uint8_t b = d->pixels[static_cast<size_t>(y) * static_cast<size_t>(d->rowBytes) + static_cast<size_t>(x >> 1)];
  return x & 1 ? b & 15 : b >> 4;
}

void dibGone(const GioDib*) { dibDeviceDetach(); }
}  // namespace

const GdDriver dibDeviceDriver = {
    dibClear,        dibNothing,     dibLine,         dibPoint,        nullptr,         dibColours,
    dibGetCaps,      dibGetColourCaps, dibColours,    dibGetDescription, dibReset,      dibAuxColour,
    dibClipMode,     dibClipRect,    dibNothing,      dibFillColour,   dibFillIndex,    dibFillStyle,
    dibNothingInt2,  dibSpan,        dibLineColour,   dibNothingInt,   dibNothingInt,   dibTransparency,
    dibNothing,      nullptr,        nullptr,         dibReadPixel,    nullptr,         nullptr,
    nullptr,         nullptr,        nullptr,         nullptr,
};

int dibDeviceOpen(GioDib* bitmap) {
  gdCurrent = &dibDeviceDriver;
  dev.bitmap = bitmap && bitmap->bits == 4 ? bitmap : nullptr;
  dibOnFree(dev.bitmap, dev.bitmap ? dibGone : nullptr);
  int w = dev.bitmap ? dev.bitmap->width : 1, h = dev.bitmap ? dev.bitmap->height : 1;
  const int16_t d[GD_DESCRIPTION] = {1, 1, 1, 0, 0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1),
                                     10000, 7500, 0};
  gdBlockCopy(dev.description, d, GD_DESCRIPTION);
  dev.clearColour = 0;
  dibReset();
  return dev.bitmap != nullptr;
}

void dibDeviceDetach() {
  if (dev.bitmap) dibOnFree(nullptr, nullptr);
  dev.bitmap = nullptr;
}

GioDib* dibDeviceBitmap() { return dev.bitmap; }
