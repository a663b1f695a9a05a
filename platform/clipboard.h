// Plain text and pictures through the system clipboard. Text leaves with CR LF
// line ends and comes back without any CR; pictures come back as
// device-independent bitmaps, with a status code when none can be made.
#pragma once
#include <cstddef>
#include <cstdint>

// A device-independent bitmap: one block holding the 40-byte header, the
// colour table (blue, green, red, reserved) and the pixels (rows bottom-up,
// each padded to 4 bytes).
struct GioDib {
  int32_t width, height;
  int32_t bits;        // bits per pixel
  int32_t rowsize;     // bytes a row
  uint8_t* pixels;     // inside block
  int32_t ncolours;
  uint8_t* colours;    // inside block
  int32_t blocksize;
  uint8_t* block;      // header first
};

// Picture status codes.
enum : int {
  CLIP_PIC_OK = 0,
  CLIP_PIC_MEMORY = 1,
  CLIP_PIC_FORM = 5,     // the clipboard's picture has a form that is not accepted
  CLIP_PIC_NONE = 6,     // no picture, or the clipboard cannot be opened
};

int gioClipPutText(const char* text);
char* gioClipGetText();
GioDib* gioClipGetPicture(int* status);

// Makes a GioDib from a packed device-independent bitmap (header, colour
// table, pixels) as the clipboard holds it; none with *status 5 or 1.
GioDib* gioDibFromPacked(const uint8_t* data, size_t size, int* status);
// A new zeroed bitmap of 1, 4, 8, 24 or 32 bits a pixel; none when memory is
// short or the size or depth is not one of those.
GioDib* dibNew(int width, int height, int bits);
void dibFree(GioDib* dib);

// The CR LF form of a text leaving for the clipboard (a new block, or none
// when memory is short), and the CR-free form of a text coming back.
char* gioClipTextOut(const char* text);
char* gioClipTextIn(const char* text);
