// Device-independent bitmaps and BMP files: the one in-memory bitmap of the
// program (what BMP files, the clipboard, images and the bitmap drawing device
// share) and its one reader and writer. A bitmap's block is exactly a BMP file
// without its 14-byte file header, so it is written by prefixing that header.
// Every reader bounds each size and offset by what the data holds: a damaged
// file gives status 5 and allocates nothing large.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The bitmap: one block holding the 40-byte info header, the colour table
// (blue, green, red, 0) and the pixel rows, bottom row first, each padded to a
// multiple of 4 bytes. colours = block + 40, pixels = colours + 4 * ncolours.
struct GioDib {
  int32_t width, height;  // at least 1
  uint16_t bits;          // 1, 4, 8, 24 or 32
  int32_t rowBytes;       // ((bits * width + 31) / 32) * 4
  uint8_t* pixels;
  uint32_t ncolours;      // 2, 16, 256, or 0 for 24 and 32 bits
  uint8_t* colours;
  int32_t size;           // 40 + 4 * ncolours + rowBytes * height
  uint8_t* block;
};

// Status of the bitmap and picture operations.
enum PicStatus : int {
  PIC_OK = 0,
  PIC_MEMORY = 1,
  PIC_OPEN = 2,    // the file cannot be opened or created
  PIC_READ = 3,    // a read error
  PIC_WRITE = 4,   // a write error
  PIC_FORM = 5,    // not a supported BMP file, or one that ends early
  PIC_CLIP = 6,    // the clipboard holds no picture or cannot be opened
  PIC_IMAGE = 7,   // the image layer could not make its picture
};

// A new bitmap with its header written and its table and pixels zeroed; null
// for a width or height below 1, another depth, a block past 2 GiB, or no memory.
GioDib* dibCreate(int width, int height, int bits);
// A 4-bit bitmap with the standard 16-colour table.
GioDib* dibCreate16(int width, int height);
// Frees the bitmap (null does nothing); returns null.
GioDib* dibFree(GioDib* dib);

// Writes the file header and the block: PIC_OK or PIC_WRITE.
int dibWriteFile(const GioDib* dib, FILE* stream);
// Writes a unique work file beside the picture and renames it over the
// picture only after a complete write, so a failure leaves the old file:
// PIC_OK, PIC_OPEN or PIC_WRITE. Names follow the file services' rules.
int dibSave(const GioDib* dib, const char* path);
// The same safe replacement for any writer: write gets the work file's
// stream and answers a PicStatus; only PIC_OK puts the file in place.
int dibSaveWith(const char* path, int (*write)(FILE* stream, const void* data), const void* data);
// Reads a BMP file from the stream's position; null with the status.
GioDib* dibReadFile(FILE* stream, int* status);
// Opens the file (the file services' name rules) and reads it; status 2 when
// it cannot be opened.
GioDib* dibLoad(const char* path, int* status);
// Reads the bytes of a whole BMP file held in memory.
GioDib* dibReadBytes(const uint8_t* data, size_t size, int* status);
// Reads a packed bitmap (info header, table, pixels; no file header) as the
// clipboard holds it: a 40-byte header, no compression, 1, 4, 8 or 24 bits,
// the full table, and a stated image size of 0 or the exact one.
GioDib* dibReadPacked(const uint8_t* data, size_t size, int* status);

// The standard table of dibCreate16 (red, green, blue by index).
extern const uint8_t dibStdPalette[16][3];

// A callback run when the bitmap is freed, for a user that keeps a pointer to
// it (the bitmap drawing device detaches itself). One at a time; a null
// callback or another bitmap replaces it.
void dibOnFree(const GioDib* dib, void (*gone)(const GioDib* dib));
