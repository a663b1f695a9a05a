// Bitmaps into binary CGM metafiles: every run of equally coloured pixels of a
// row becomes one filled rectangle in one of the program's 16 colours, so a
// bitmap can be placed, scaled and printed wherever a metafile can. The head is
// the same bytes in every file but the VDC extent; all values are big-endian
// 16-bit. The file is written beside its target and put in place only when
// complete, so a failed conversion leaves an old picture as it was.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/sys.h"
#include "graphics/bitmap/bitmap.h"
#include "platform/colour.h"

const uint8_t dibCgmCube[64] = {
    // red 0: green 0..3, blue 0..3 in each group of four
    0, 1, 1, 9, 2, 3, 3, 9, 2, 3, 3, 11, 10, 10, 11, 11,
    // red 1
    4, 5, 5, 5, 6, 8, 8, 9, 6, 8, 3, 11, 6, 8, 3, 11,
    // red 2
    4, 5, 5, 13, 6, 6, 7, 13, 6, 6, 7, 7, 14, 14, 7, 15,
    // red 3
    12, 12, 13, 13, 12, 12, 13, 13, 14, 14, 7, 15, 14, 14, 15, 15,
};

namespace {
enum : int { CGM_SIDE = 16384, CGM_TABLE_MAX = 256 };

// The producer text: our picture producer name, 30 characters in all.
const char dibCgmProducer[] = "KorvePic bitmap picture v01.00";
static_assert(sizeof dibCgmProducer == 31, "the producer text is 30 characters");

struct CgmOut {
  FILE* f;
  const GioDib* dib;
  int scale;
  uint8_t map[CGM_TABLE_MAX];
};

void putWord(std::vector<uint8_t>& b, int v) {
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  b.push_back(static_cast<uint8_t>(v & 0xFF));
}

// The colour of a 24-bit pixel or table entry (blue, green, red in memory).
uint8_t cubeOf(const uint8_t* bgr) { return dibCgmCube[(bgr[2] / 64) * 16 + (bgr[1] / 64) * 4 + bgr[0] / 64]; }

// Elements 1 to 21 of the head: only the VDC extent depends on the bitmap.
void cgmHead(std::vector<uint8_t>& b, int x1, int y1) {
  putWord(b, 0x003F);  // BEGIN METAFILE, long form
  putWord(b, 0x001F);
  b.push_back(30);
  b.insert(b.end(), dibCgmProducer, dibCgmProducer + 30);
  b.push_back(0);
  putWord(b, 0x1022), putWord(b, 1);                 // METAFILE VERSION 1
  putWord(b, 0x1062), putWord(b, 0);                 // VDC TYPE integer
  putWord(b, 0x1082), putWord(b, 16);                // INTEGER PRECISION
  putWord(b, 0x10A6), putWord(b, 0), putWord(b, 9), putWord(b, 23);  // REAL PRECISION float 32
  putWord(b, 0x10C2), putWord(b, 16);                // INDEX PRECISION
  putWord(b, 0x10E2), putWord(b, 16);                // COLOUR PRECISION
  putWord(b, 0x1102), putWord(b, 16);                // COLOUR INDEX PRECISION
  putWord(b, 0x1122), putWord(b, 255);               // MAXIMUM COLOUR INDEX
  putWord(b, 0x114C);                                // COLOUR VALUE EXTENT
  for (int v : {0, 0, 0, 255, 255, 255}) putWord(b, v);
  putWord(b, 0x1166), putWord(b, 1), putWord(b, -1), putWord(b, 1);  // ELEMENT LIST: drawing plus control
  putWord(b, 0x006A);                                // BEGIN PICTURE "PICTURE 1"
  b.push_back(9);
  for (const char* p = "PICTURE 1"; *p; ++p) b.push_back(static_cast<uint8_t>(*p));
  putWord(b, 0x2026), putWord(b, 0), putWord(b, 0), putWord(b, 0);  // SCALING MODE abstract, 0.0
  putWord(b, 0x2062), putWord(b, 0);                 // line widths in absolute units
  putWord(b, 0x20A2), putWord(b, 0);                 // edge widths in absolute units
  putWord(b, 0x2042), putWord(b, 0);                 // COLOUR SELECTION MODE indexed
  putWord(b, 0x20C8), putWord(b, 0), putWord(b, 0), putWord(b, x1), putWord(b, y1);  // VDC EXTENT
  putWord(b, 0x0080);                                // BEGIN PICTURE BODY
  putWord(b, 0x545F), putWord(b, 0x0062), putWord(b, 0);  // COLOUR TABLE from index 0
  for (const auto& c : gioReferenceColours)
    for (int k = 0; k < 3; ++k) putWord(b, c[k]);
  putWord(b, 0x53C2), putWord(b, 0);                 // EDGE VISIBILITY off
  putWord(b, 0x52C2), putWord(b, 1);                 // INTERIOR STYLE solid
}

int writeCgm(FILE* f, const void* data) {
  const CgmOut& o = *static_cast<const CgmOut*>(data);
  const GioDib* d = o.dib;
  const int s = o.scale;
  std::vector<uint8_t> b;
  cgmHead(b, d->width * s - 1, d->height * s - 1);
  uint8_t* row = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(d->width)));
  if (!row) return PIC_MEMORY;
  for (int r = 0; r < d->height; ++r) {
    const uint8_t* p = d->pixels + static_cast<size_t>(r) * d->rowBytes;
    for (int x = 0; x < d->width; ++x) {
      switch (d->bits) {
        case 1: row[x] = o.map[(p[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: row[x] = o.map[(x & 1) ? p[x >> 1] & 0x0F : p[x >> 1] >> 4]; break;
        case 8: row[x] = o.map[p[x]]; break;
        case 24: row[x] = cubeOf(p + 3 * x); break;
        default: row[x] = cubeOf(p + 4 * x); break;  // 32 bits: blue, green, red, unused
      }
    }
    for (int a = 0; a < d->width;) {
      int e = a;
      while (e + 1 < d->width && row[e + 1] == row[a]) ++e;
      putWord(b, 0x52E2), putWord(b, row[a]);  // FILL COLOUR
      putWord(b, 0x4168);                      // RECTANGLE
      putWord(b, a * s), putWord(b, r * s), putWord(b, e * s + s - 1), putWord(b, (r + 1) * s - 1);
      a = e + 1;
    }
    if (b.size() >= 1 << 16 || r == d->height - 1) {
      if (r == d->height - 1) putWord(b, 0x00A0), putWord(b, 0x0040);  // END PICTURE, END METAFILE
      if (std::fwrite(b.data(), 1, b.size(), f) != b.size()) {
        memFree(&row);
        return PIC_WRITE;
      }
      b.clear();
    }
  }
  memFree(&row);
  return std::fflush(f) == 0 && !std::ferror(f) ? PIC_OK : PIC_WRITE;
}
}  // namespace

int dibToCgm(const GioDib* dib, const char* path) {
  if (!dib || !dib->pixels) return PIC_FORM;
  if (dib->bits != 1 && dib->bits != 4 && dib->bits != 8 && dib->bits != 24 && dib->bits != 32) return PIC_FORM;
  if (dib->ncolours > CGM_TABLE_MAX || dib->width < 1 || dib->height < 1 || dib->width > CGM_SIDE ||
      dib->height > CGM_SIDE)
    return PIC_FORM;
  CgmOut out{};
  out.dib = dib;
  out.scale = CGM_SIDE / dib->width < CGM_SIDE / dib->height ? CGM_SIDE / dib->width : CGM_SIDE / dib->height;
  for (uint32_t i = 0; i < dib->ncolours; ++i) out.map[i] = cubeOf(dib->colours + 4 * i);
  return dibSaveWith(path, writeCgm, &out);
}

int gfxBmpToTempCgm(const char* bmpPath, char* temp, int size, int* widthHeight) {
  int status = PIC_OK;
  GioDib* dib = dibLoad(bmpPath, &status);
  if (!dib) {
    gfxReportStatus(status ? status : PIC_READ);
    return 0;
  }
  if (widthHeight) widthHeight[0] = dib->width, widthHeight[1] = dib->height;
  int fd = fileTempCreate("pic", ".cgm", temp, size);
  if (fd < 0) {
    dibFree(dib);
    return 0;
  }
  sysClose(fd);
  status = dibToCgm(dib, temp);
  dibFree(dib);
  if (status != PIC_OK) {
    sysRemove(temp);
    gfxReportStatus(status);
    return 0;
  }
  return 1;
}
