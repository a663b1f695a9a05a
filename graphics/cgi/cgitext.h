// The text attributes of the drawing layer: one state per program, reset when
// a session opens (the character height excepted) and released when it closes,
// with the font table, the loaded stroke font's file and buffers, and the
// device fonts opened through the current driver.
#pragma once
#include <cstdint>

#include "graphics/cgi/cgi.h"

struct FileRec;

// An entry of the font table: a length byte, a font file name of up to 12
// characters and its terminating zero.
struct FontTableEntry {
  uint8_t length;
  char name[13];
};
static_assert(sizeof(FontTableEntry) == 14, "font table entries are 14 bytes");

enum : int { CGI_DEVICE_FONTS = 64, CGI_FONT_NONE = -1, CGI_FONT_BUFFERS = -2 };

struct CgiTextState {
  int32_t height;          // character height in VDC; kept across sessions
  int32_t expansion;       // 16.16, 65536 = 1.0
  int32_t spacing;         // 16.16 fraction of the cap height
  int32_t baseAngle, slantAngle;  // tenths of a degree
  int32_t alignment;       // horizontal in bits 8-15, vertical in bits 0-7
  int32_t matrix[4];       // m00, m01, m10, m11 (16.16)
  int32_t matrixOn;
  int16_t font;            // current font index; CGI_FONT_NONE, CGI_FONT_BUFFERS
  int16_t request;         // a printer's font request, -1 none
  int16_t italic;          // the italic is made by slanting the upright font
  int16_t widthMode;       // a printer font's width table is in force
  const int16_t* widths;
  int32_t widthDivisor, widthSize;
  FontTableEntry* table;   // a caller's table (owned), or null: the built-in entry alone
  int32_t tableHighest;    // highest valid font index
  FileRec* file;           // the loaded stroke font
  BfReader* reader;
  uint8_t* header;         // 544 bytes
  uint8_t* metrics;        // 3092 bytes
  int32_t deviceFonts[CGI_DEVICE_FONTS];
  int32_t deviceFontCount;
};
extern CgiTextState cgiTextState;

// Releases device font h through the driver, or every recorded one when h is
// negative; the others stay recorded.
void cgiDeviceFontsRelease(int h);
