// Images and reference-counted objects: a GioImage holds a device-independent
// bitmap (GioDib, with dibNew and dibFree in clipboard.h), a device bitmap ready to draw, or both. Images come from
// BMP files, from the screen's off-screen copy, or from a DIB; objRelease
// destroys an object when its count reaches 0.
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

// Status codes of the image operations.
enum : int { IM_ERR_MEMORY = 1, IM_ERR_OPEN = 2, IM_ERR_FORM = 5, IM_ERR_WRITE = 6 };

GioDib* dibLoadBmp(const char* name, int* status);
// Reads a BMP file's bytes (for tests and callers holding the data).
GioDib* dibFromBmpBytes(const uint8_t* data, size_t size, int* status);
int dibSaveBmp(const GioDib* dib, const char* name);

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
