// Images and reference-counted objects: a GioImage holds a device-independent
// bitmap (GioDib, platform/dib.h), a device bitmap ready to draw, or both.
// Images come from BMP files, from the screen's off-screen copy, or from a
// DIB; objRelease destroys an object when its count reaches 0. Failures leave
// a PicStatus.
#pragma once
#include <cstdint>

#include "host/host.h"
#include "platform/clipboard.h"

struct GioObject;
struct GioClass {
  const char* name;
  int (*destroy)(GioObject* obj);
};

struct GioObject {
  int32_t refcount;
  const GioClass* cls;
};

struct GioImage {
  GioObject obj;        // first: an image is an object
  int16_t ncolours;
  int16_t width, height;
  GioDib* dib;
  HostBitmap* bitmap;
  void* palette;        // never made: the display has no palette
};

extern const GioClass gioImageClass;

int objRelease(GioObject* obj);
GioImage* im_load(const char* name, int ignored, int* status);
GioImage* im_save(int x0, int y0, int x1, int y1, int* status);
int im_draw(GioImage* image, int x, int y, int mode);
GioDib* im_to_dib(GioImage* image, int* status);
GioImage* imMakeBitmap(GioImage* image, GioDib* dib, int mode, int* status);
int imSaveBmp(GioImage* image, const char* name);
int imInfo(const GioImage* image, int item);
GioImage* imCheck(GioImage* image);
uint32_t imGetPixel(GioImage* image, int x, int y);
uint32_t imSetPixel(GioImage* image, int x, int y, uint32_t colour);
uint32_t imPaletteEntry(const GioImage* image, int n);
