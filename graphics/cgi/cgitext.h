// Text in pictures: the text attributes of the drawing layer (one state per
// program, reset when a session opens, the character height excepted, and
// released when it closes), the font table, the loaded stroke font with its
// file and buffers, the device fonts opened through the current driver, and
// the run state that measures and draws one counted string. The graph engine
// drives the glyph loop itself through slots 1, 2, 6 and 54 and reads the run
// state, so its fields keep the meaning written here.
//
// Stroke font file (a resource-library member of type 12, little-endian):
// +122 u16 first code, +124 u16 count, +396 u32 offset B of the metrics
// block: 20 metric bytes (1 top, 2 cap, 3 half, 4 base, 5 descender line,
// 7-8 underline level and thickness, 9-10 the second underline), then 256
// records of 12 bytes (lead-in s8, advance u8, trailing s8, -, outline offset
// u32, kerning offset u32, both from B). Every offset and count read from a
// font is bounded by the member's size: a damaged font is refused, never read
// outside.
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

enum : int {
  CGI_DEVICE_FONTS = 64,
  CGI_FONT_NONE = -1,     // nothing loaded, no buffers
  CGI_FONT_BUFFERS = -2,  // buffers allocated, no font loaded
  CGI_FONT_HEADER = 544,
  CGI_FONT_METRICS = 3092,
  CGI_FONT_RECORD = 12,
  CGI_ITALIC_SLANT = 140,  // tenths of a degree added while an italic is made by slanting
};

// Text escapes inside counted strings: 27, then the code and its bytes.
enum : uint8_t {
  CGI_ESC = 27,
  CGI_ESC_FONT = 10,        // + index, low byte first
  CGI_ESC_COLOUR = 14,      // + the six-byte colour record
  CGI_ESC_SCRIPT = 21,      // + 1 superscript, 2 subscript, other normal
  CGI_ESC_DECORATION = 22,  // + 0 none, 1 underline, 2 strike-through, 3 double underline
};

// Messages of the text slots.
enum : int {
  CGI_MSG_FONT_MEMORY = 34920,  // no memory for the font buffers
  CGI_MSG_FONT_MISSING0 = 35063,
  CGI_MSG_FONT_BAD0 = 35064,
  CGI_MSG_FONT_MISSING = 35065,
  CGI_MSG_FONT_BAD = 35066,
};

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
  int32_t memberSize;      // bytes of the loaded font file
  int32_t deviceFonts[CGI_DEVICE_FONTS];
  int32_t deviceFontCount;
};
extern CgiTextState cgiTextState;

// The run being measured or drawn. Horizontal and vertical positions are in
// doubled font units (a glyph byte counts 2 at full size, 1 at script size);
// VDC = units x numerator / denominator.
struct CgiTextRun {
  CgiPoint origin;
  int32_t penX;
  int16_t penY;            // offset of the glyph origin row from the origin
  int32_t baseline;        // pen y the vertical alignment chose
  int32_t hNum, hDen, vNum, vDen;
  const uint8_t* prev;     // the previous glyph's record, null at a run's start and after a font or script change
  int32_t script;          // 1 while glyphs are half size
  int32_t decoration;      // 0 none, 1 underline, 2 strike-through, 3 double underline
  int32_t decorationStart; // pen x where the current decoration began
  int32_t ok;              // falls when a glyph cannot be read
};
extern CgiTextRun cgiTextRunState;

// ---- the slots' default handlers
int cgiTextEscape(const uint8_t* text, int at, int draw, CgiBarFn bar);                 // 1
int cgiFontHeightNow();                                                                 // 2
int cgiFontDescent();                                                                   // 3
int cgiFontAscent();                                                                    // 4
int cgiCharWidthOf(const uint8_t* text);                                                // 5
int cgiTextRun(const uint8_t* text, int mode);                                          // 6
int cgiCharExpansion(double factor);                                                    // 12
int cgiCharHeight(int height);                                                          // 13
int cgiCharOrientation(const CgiPoint* up, const CgiPoint* base);                       // 14
int cgiOutlineDraw(int count, const CgiPoint* points);                                  // 15
int cgiBodyHeightSet(int height);                                                       // 16
int cgiCharSpacing(double spacing);                                                     // 17
int cgiFontTable(int highest, FontTableEntry* table);                                   // 39
int cgiKernAdjust(int character);                                                       // 54
int cgiText(CgiPoint* position, CgiPoint* extent, int restricted, const uint8_t* text);  // 59
int cgiTextAlignment(int horizontal, int vertical, double contH, double contV);         // 60
int cgiFontSelect(int font);                                                            // 62

enum : int { CGI_MEASURE = 0, CGI_DRAW = 1 };

// Makes sure a font is loaded (font 1 through slot 62 when none ever was):
// 1 when one is.
int cgiFontEnsure();
// Metric byte i (0..19) of the loaded font, 0 without one.
int cgiFontMetric(int i);
// Rebuilds the text matrix from the expansion and the two angles.
void cgiTextMatrix();
// Turns a glyph-space offset by the text matrix (when it is active).
void cgiTextTransform(int64_t* x, int64_t* y);
// Reads the outline of the glyph record `rec` and draws it at the run's pen
// through slot 15; 0 (35064) when the font cannot be read.
int cgiGlyphOutline(const uint8_t* rec);
// The one reader of glyph outlines: reads the stroke bytes of glyph record
// `rec` (bounded by the font), hands each point (x, y in glyph units) to place,
// keeps the stroke breaks (x = -1) and draws the outline through slot 15.
// 0 (35064) when the font cannot be read, or without a session.
typedef CgiPoint (*CgiGlyphPlaceFn)(int x, int y, void* ctx);
int cgiGlyphPoints(const uint8_t* rec, CgiGlyphPlaceFn place, void* ctx);
// The glyph record of a character in the current stroke font (12 bytes: lead-in
// s8, advance u8, trailing s8, -, outline and kerning offsets); null when the
// font has no glyph for it or none is loaded.
const uint8_t* cgiFontGlyph(int code);
// Draws one decoration bar of the run from its start to the pen (level and
// weight in glyph units) through slot 15.
void cgiTextDecoration(int level, int weight);

// Opens a device font through the driver (size and width in VDC); records a
// new handle. The driver's answer when it is 0 or less; 0 without the slot or
// with 64 handles recorded.
int cgiDeviceFontOpen(const char* name, int size, int width, int style);
// Releases device font h through the driver, or every recorded one when h is
// negative; the others stay recorded.
void cgiDeviceFontsRelease(int h);
// Closes the font file and frees its reader, header and metrics buffers.
void cgiFontBuffersDrop();
// Makes font i current on the driver, when it has device fonts.
void cgiDeviceFontSelect(int i);
// A printer's request that every drawn run use font i (-1: none).
void cgiTextFontRequest(int i);
// A printer font's width table (widths by code, a divisor and the size in
// tenths of a point) in force until off or the next font selection.
void cgiWidthTableSet(const int16_t* table, int divisor, int size);
void cgiWidthTableOff();
