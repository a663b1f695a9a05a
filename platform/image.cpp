// Images for the project language, the toolbar and the opening screen: counted
// objects holding a DIB and/or a device bitmap made on demand. Drawing goes to
// the window and its off-screen copy and marks the covered cells stale, so
// text written there later is painted over the picture.
#include "platform/image.h"

#include "core/mem.h"
#include "platform/cells.h"
#include "platform/colour.h"
#include "platform/debuglog.h"
#include "platform/window.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Reached through gioImageClass when objRelease drops the last reference. The cast from the object
// header back to the image holds only while obj stays the first member of GioImage.
int imDestroy(GioObject* obj) {
  GioImage* im = reinterpret_cast<GioImage*>(obj);
  if (im->bitmap) hostDeleteBitmap(im->bitmap);
  dibFree(im->dib);
  memFree(&im);
  return 0;
}

// The zeroed block leaves bitmap and dib null, which the other functions read as "not made yet".
// The caller holds the single reference.
GioImage* imNew() {
  GioImage* im = static_cast<GioImage*>(memAllocZero(sizeof(GioImage)));
  if (!im) return nullptr;
  im->obj.refcount = 1;
  im->obj.cls = &gioImageClass;
  return im;
}

// Widens 8-bit components to the 16-bit ones gioRgb takes, so 0xFF becomes 0xFF00; imSetPixel
// shifts the other way.
uint32_t imWord(unsigned r, unsigned g, unsigned b) { return gioRgb(r << 8, g << 8, b << 8); }

// The colour table index (or packed colour) of a pixel; -1 outside.
uint8_t* imRow(const GioDib* d, int y) { return d->pixels + static_cast<size_t>(d->rowBytes) * (d->height - y - 1); }
}  // namespace

const GioClass gioImageClass = {"Image", imDestroy};

// Answers the count before the drop while holders remain (3 becomes 2 and answers 3). The last
// release answers what the class's destroy function returns, and obj must not be used after it.
int objRelease(GioObject* obj) {
  if (!obj) return 0;
  if (obj->refcount <= 0) gioAssertFail("obj->refcount > 0", __FILE__, 18);
  int before = obj->refcount--;
  if (obj->refcount == 0) return obj->cls && obj->cls->destroy ? obj->cls->destroy(obj) : 0;
  return before;
}

// The image takes over the loaded DIB and has no device bitmap until im_draw needs one. When
// loading fails, status is whatever dibLoad left there.
GioImage* im_load(const char* name, int, int* status) {
  GioDib* d = dibLoad(name, status);
  if (!d) return nullptr;
  GioImage* im = imNew();
  if (!im) {
    dibFree(d);
    if (status) *status = PIC_MEMORY;
    return nullptr;
  }
  im->dib = d;
  im->width = static_cast<int16_t>(d->width);
  im->height = static_cast<int16_t>(d->height);
  im->ncolours = static_cast<int16_t>(d->ncolours);
  return im;
}

// Copies from the off-screen copy, not the window, so a window without one is refused. Corners are
// inclusive and may come in either order.
GioImage* im_save(int x0, int y0, int x1, int y1, int* status) {
  GioWindow* w = gioCurrent;
  if (!w || !w->shadowdc) {
    if (status) *status = PIC_MEMORY;
    return nullptr;
  }
  // In mode 0 coordinates count from the grid's corner, while the off-screen copy is addressed
  // from the area's corner.
  if (w->coordmode == 0) x0 += w->gridx, x1 += w->gridx, y0 += w->gridy, y1 += w->gridy;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  // A rectangle outside the area shrinks to its edge instead of failing: with areawidth 100, x
  // 150..200 becomes 99..99, one pixel wide. The clamp needs an area of at least 1 by 1.
  x0 = std::clamp(x0, 0, w->areawidth - 1);
  x1 = std::clamp(x1, 0, w->areawidth - 1);
  y0 = std::clamp(y0, 0, w->areaheight - 1);
  y1 = std::clamp(y1, 0, w->areaheight - 1);
  int wd = x1 - x0 + 1, ht = y1 - y0 + 1;
  GioImage* im = imNew();
  HostBitmap* bmp = hostCreateBitmap(wd, ht);
  HostDc* dc = hostCreateMemDc();
  // All three are made before the one test, so each is released only if it was obtained.
  if (!im || !bmp || !dc) {
    if (bmp) hostDeleteBitmap(bmp);
    if (dc) hostDeleteDc(dc);
    memFree(&im);
    if (status) *status = PIC_MEMORY;
    return nullptr;
  }
  HostBitmap* old = hostSelectBitmap(dc, bmp);
  hostBitBlt(dc, 0, 0, wd, ht, w->shadowdc, x0, y0, HOST_ROP_SRCCOPY);
  // The bitmap outlives this DC, so it is deselected before the DC is deleted.
  hostSelectBitmap(dc, old);
  hostDeleteDc(dc);
  im->bitmap = bmp;
  im->width = static_cast<int16_t>(wd);
  im->height = static_cast<int16_t>(ht);
  im->ncolours = 0;  // 32 bits a pixel
  return im;
}

// On success the image owns dib, and a null image means a new one is made. On failure dib still
// belongs to the caller and a given image is unchanged.
GioImage* imMakeBitmap(GioImage* image, GioDib* dib, int, int* status) {
  if (!dib) {
    if (status) *status = PIC_FORM;
    return nullptr;
  }
  GioImage* im = image ? image : imNew();
  if (!im) {
    if (status) *status = PIC_MEMORY;
    return nullptr;
  }
  // DIB colour entries are four bytes in the order blue, green, red, spare.
  std::vector<uint32_t> pal(dib->ncolours);
  for (int i = 0; i < static_cast<int>(dib->ncolours); ++i)
    pal[i] = hostRgb(dib->colours[4 * i + 2], dib->colours[4 * i + 1], dib->colours[4 * i]);
  HostBitmap* bmp = hostBitmapFromDib(dib->width, dib->height, dib->bits, pal.data(), static_cast<int>(dib->ncolours), dib->pixels,
                                      static_cast<size_t>(dib->rowBytes) * dib->height);
  if (!bmp) {
    if (!image) memFree(&im);
    if (status) *status = PIC_MEMORY;
    return nullptr;
  }
  if (im->bitmap) hostDeleteBitmap(im->bitmap);
  // im_draw passes the image's own DIB; freeing it here would leave the image pointing at released
  // memory.
  if (im->dib && im->dib != dib) dibFree(im->dib);
  im->dib = dib;
  im->bitmap = bmp;
  im->ncolours = static_cast<int16_t>(dib->ncolours);
  im->width = static_cast<int16_t>(dib->width);
  im->height = static_cast<int16_t>(dib->height);
  return im;
}

// The DIB returned stays the image's property, so callers must not free it. One made from the
// bitmap is kept, and later calls answer the same one.
GioDib* im_to_dib(GioImage* image, int* status) {
  if (!image) {
    if (status) *status = PIC_FORM;
    return nullptr;
  }
  if (image->dib) return image->dib;
  int wd = 0, ht = 0;
  if (!image->bitmap || !hostBitmapSize(image->bitmap, &wd, &ht) || wd < 1 || ht < 1) {
    if (status) *status = PIC_FORM;
    return nullptr;
  }
  GioDib* d = dibCreate(wd, ht, 32);
  if (!d) {
    if (status) *status = PIC_MEMORY;
    return nullptr;
  }
  // The host lets us read the bitmap's pixels, so the DIB gets them.
  const uint32_t* px = hostBitmapPixels(image->bitmap);
  // The bitmap's rows run from the top and the DIB's from the bottom: with ht 10, row 0 lands in
  // the DIB's last stored row, 9.
  for (int y = 0; px && y < ht; ++y) {
    uint8_t* row = imRow(d, y);
    for (int x = 0; x < wd; ++x) {
      uint32_t c = px[static_cast<size_t>(y) * wd + x];
      row[4 * x] = static_cast<uint8_t>(hostBlue(c));
      row[4 * x + 1] = static_cast<uint8_t>(hostGreen(c));
      row[4 * x + 2] = static_cast<uint8_t>(hostRed(c));
    }
  }
  image->dib = d;
  return d;
}

int im_draw(GioImage* image, int x, int y, int mode) {
  GioWindow* w = gioCurrent;
  if (!image || !w) return 0;
  // An image with only a bitmap is drawn as it is. With a DIB, the bitmap is built when absent,
  // and rebuilt at every draw when mode is not 0.
  if (!(image->bitmap && !image->dib)) {
    if (!im_to_dib(image, nullptr)) return 0;
    if (mode != 0 || !image->bitmap)
      if (!imMakeBitmap(image, image->dib, mode, nullptr)) return 0;
  }
  int wd = 0, ht = 0;
  hostBitmapSize(image->bitmap, &wd, &ht);
  int limx, limy, x0 = 0, y0 = 0;
  if (!w->shadowdc) limx = w->clientwidth, limy = w->clientheight;
  else if (w->coordmode == 1) limx = w->areawidth, limy = w->areaheight;
  else {
    limx = w->gridx + w->gridwidth, limy = w->gridy + w->gridheight;
    x += w->gridx, y += w->gridy;
    x0 = w->gridx, y0 = w->gridy;
  }
  if (x + wd > limx) wd = limx - x;
  if (y + ht > limy) ht = limy - y;
  int sx = 0, sy = 0;
  // Pixels cut off at the left or top also move the source origin: x -5, wd 20 and x0 0 give sx 5,
  // wd 15, x 0.
  if (x < x0) sx = x0 - x, wd -= sx, x = x0;
  if (y < y0) sy = y0 - y, ht -= sy, y = y0;
  if (wd <= 0 || ht <= 0) return 0;
  HostDc* dc = hostCreateMemDc();
  if (!dc) return 0;
  HostBitmap* old = hostSelectBitmap(dc, image->bitmap);
  // The window needs the area's offset added; the off-screen copy starts at the area's corner.
  if (w->windc) hostBitBlt(w->windc, x + w->areax, y + w->areay, wd, ht, dc, sx, sy, HOST_ROP_SRCCOPY);
  if (w->shadowdc) hostBitBlt(w->shadowdc, x, y, wd, ht, dc, sx, sy, HOST_ROP_SRCCOPY);
  hostSelectBitmap(dc, old);
  hostDeleteDc(dc);
  if (w->cells) gioInvalidateCells(x, y, x + wd, y + ht);
  return 0;
}

int imSaveBmp(GioImage* image, const char* name) {
  int status = 0;
  GioDib* d = im_to_dib(image, &status);
  if (!d) return status;
  return dibSave(d, name);
}

// The DIB is asked first, so the colour count comes from it as soon as one exists.
int imInfo(const GioImage* image, int item) {
  if (!image) return 0;
  int wd = 0, ht = 0, colours = 0;
  if (image->dib) {
    wd = image->dib->width, ht = image->dib->height, colours = static_cast<int>(image->dib->ncolours);
  } else if (image->bitmap) {
    hostBitmapSize(image->bitmap, &wd, &ht);
    colours = 0;  // 32 bits a pixel
  }
  switch (item) {
    case 0: return ht;
    case 1: return wd;
    case 3: return colours;
    default: return 0;
  }
}

GioImage* imCheck(GioImage* image) { return image; }

// Row 0 is the top one. Reading from a bitmap-only image converts it and keeps the DIB, so later
// reads skip that work.
uint32_t imGetPixel(GioImage* image, int x, int y) {
  if (!image || x < 0 || y < 0) return 0;
  GioDib* d = im_to_dib(image, nullptr);
  if (!d || x >= d->width || y >= d->height) return 0;
  const uint8_t* row = imRow(d, y);
  int index;
  switch (d->bits) {
    // The leftmost pixel is the highest bit: x 10 is in byte 1, shifted down by 5.
    case 1: index = (row[x / 8] >> (7 - x % 8)) & 1; break;
    case 4: index = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15; break;
    case 8: index = row[x]; break;
    case 24: return imWord(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    default: return imWord(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
  }
  // An index past the colour table is read as entry 0, which keeps the lookup inside the table.
  if (index >= static_cast<int>(d->ncolours)) index = 0;
  const uint8_t* e = d->colours + 4 * index;
  return imWord(e[2], e[1], e[0]);
}

// Answers the colour really stored, which in an indexed image is the nearest table entry and may
// differ from the one asked for.
uint32_t imSetPixel(GioImage* image, int x, int y, uint32_t colour) {
  if (!image || x < 0 || y < 0) return 0;
  GioDib* d = im_to_dib(image, nullptr);
  if (!d || x >= d->width || y >= d->height) return 0;
  // The bitmap no longer matches once the pixel changes; im_draw builds a new one. This must
  // follow im_to_dib, which may need the bitmap as its only source of pixels.
  if (image->bitmap) hostDeleteBitmap(image->bitmap);
  image->bitmap = nullptr;
  unsigned r, g, b;
  gioColourToRgb(colour, &r, &g, &b);
  int rr = static_cast<int>(r >> 8), gg = static_cast<int>(g >> 8), bb = static_cast<int>(b >> 8);
  uint8_t* row = imRow(d, y);
  if (d->bits >= 24) {
    int step = d->bits / 8;
    row[step * x] = static_cast<uint8_t>(bb);
    row[step * x + 1] = static_cast<uint8_t>(gg);
    row[step * x + 2] = static_cast<uint8_t>(rr);
    return imWord(rr, gg, bb);
  }
  int best = 0;
  long bestd = -1;
  for (int i = 0; i < static_cast<int>(d->ncolours); ++i) {
    const uint8_t* e = d->colours + 4 * i;
    long dr = rr - e[2], dg = gg - e[1], db = bb - e[0];
    long dist = dr * dr + dg * dg + db * db;
    // bestd -1 means no entry tried yet. The strict comparison lets the lowest index win a tie.
    if (bestd < 0 || dist < bestd) bestd = dist, best = i;
  }
  switch (d->bits) {
    case 1:
      if (best) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      else row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
      break;
    case 4:
      // Two pixels share the byte, the even x in the high half, so the neighbour's four bits are
      // kept.
      row[x / 2] = x % 2 == 0 ? static_cast<uint8_t>((row[x / 2] & 0x0F) | best << 4)
                              : static_cast<uint8_t>((row[x / 2] & 0xF0) | best);
      break;
    default: row[x] = static_cast<uint8_t>(best); break;
  }
  const uint8_t* e = d->colours + 4 * best;
  return imWord(e[2], e[1], e[0]);
}

// Unlike the pixel calls this never makes a DIB: a bitmap-only image answers 0.
uint32_t imPaletteEntry(const GioImage* image, int n) {
  if (!image || !image->dib || n < 0 || n >= static_cast<int>(image->dib->ncolours)) return 0;
  const uint8_t* e = image->dib->colours + 4 * n;
  return imWord(e[2], e[1], e[0]);
}
