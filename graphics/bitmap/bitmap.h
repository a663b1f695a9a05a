// The bitmap drawing device (a driver table that draws into a 4-bit bitmap:
// the test device of every picture, and the target of pictures rendered to
// BMP files) and the report of a picture status to the user.
#pragma once
#include <cstdint>

#include "platform/dib.h"
#include "platform/gd.h"

extern const GdDriver dibDeviceDriver;

// Makes the bitmap device the current driver drawing into the bitmap, which
// the caller keeps owning; resets the device. Only a 4-bit bitmap is taken:
// with any other (or none) the device is detached. 1 when attached.
int dibDeviceOpen(GioDib* bitmap);
// Detaches the device from its bitmap: the slots then draw nothing and
// gd_read_pixel gives 0. Freeing the bitmap does this by itself.
void dibDeviceDetach();
// The bitmap the device draws into, or null.
GioDib* dibDeviceBitmap();

// Shows what a PicStatus means: nothing for 0, the out-of-memory report for
// 1, a message for each failure, and an unknown code with its number.
void gfxReportStatus(int status);

// ---- bitmaps into metafiles

// The colour match of the conversion: entry (R/64)*16 + (G/64)*4 + B/64 of a
// source colour's 8-bit components is its output colour 0..15.
extern const uint8_t dibCgmCube[64];

// Writes the bitmap as a metafile of filled rectangles, one per run of equally
// coloured pixels, in the program's 16 colours. The file is replaced only after
// a complete write. A PicStatus: 0 done, 1 out of memory, 2 cannot create, 4 a
// write error, 5 a bitmap this form cannot hold (another depth than 1, 4, 8,
// 24 or 32 bits, more than 256 table entries, a side over 16384 pixels). 32-bit
// pixels (screen captures) go through the colour cube as 24-bit ones do.
int dibToCgm(const GioDib* dib, const char* path);

// Converts a BMP file into a new unique file of the temporary folder, whose
// path goes to temp (size bytes); the picture's width and height go to
// widthHeight when it is not null. 1, or 0 after the failure was shown and
// nothing was left behind. The caller removes the file when done with it.
int gfxBmpToTempCgm(const char* bmpPath, char* temp, int size, int* widthHeight);

// ---- bitmap libraries: numbered folder lists searched for BMP files by base
// name, and one cache of the images they gave, shared by every caller.

struct GioImage;
// The id of the library with this folder list (the same text gives the same
// id), or -1 when out of memory. Folders are separated by ";"; blanks and tabs
// before a folder are skipped; "/" or "\" starts an absolute folder, any other
// is taken inside the current folder. checkTimes: a cached picture whose file
// became newer is loaded again.
int bmlibRegister(const char* pathList, int checkTimes);
// The picture of that base name (".bmp" is added) from the library, with one
// new reference for the caller, or null. Names compare with case.
GioImage* bmlibLoad(int id, const char* name, int flag);
// Drops the cached picture of the name, so the next load searches again.
void bmlibForget(int id, const char* name);
// Removes the library and its cached pictures; an id below 0 removes all.
void bmlibRelease(int id);
// Number of cache entries (tests).
int bmlibCacheCount();
