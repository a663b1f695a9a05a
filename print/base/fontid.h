// Font descriptions (FontId) in their three forms: the record, the text users
// type and read ("Roman/Latin-1 10.5pt bold italic"), and the packed bytes
// documents and worksheets store; the printer font record (PrFont) that a
// description is copied into for matching; and the width of a run of text in
// a matched font. The words of the text form are the font keyword table of
// the shared overlay (strTabFontWords), the symbol-set names item 16 of the
// resource file (symSetTable): nothing here holds a word of its own.
// The packed form is outside input: its reader is bounded by the bytes given.
#pragma once
#include <cstddef>
#include <cstdint>

// A font description. Fields in order; the name is at most 31 characters, or
// a single byte 1..31 standing for word (byte - 1) of the keyword table.
struct FontId {
  uint16_t fi_size;       // tenths of a point; 0 = no size
  uint16_t fi_flags;      // FI_* groups; 289 by default
  uint16_t fi_pitchmode;  // bits 0-1: pitch mode 1 or 2; the other bits pass through
  uint16_t fi_colour;     // bits 0-3 colour, bits 4-7 second colour
  uint16_t fi_symset;     // symbol-set number; 0 default; 0xFFFF a name not found
  uint16_t fi_spare;      // carried unchanged
  uint16_t fi_rotation;   // degrees: 0, or 270 sideways
  uint16_t fi_pitch;      // pitch in tenths; 0 = none
  char fi_name[32];
};

// The attribute word: width mode, posture, weight, decoration.
enum : uint16_t {
  FI_WIDTH_MASK = 0x000F, FI_NORMAL = 0x0001, FI_ELITE = 0x0002, FI_CONDENSED = 0x0004, FI_EXPANDED = 0x0008,
  FI_POSTURE_MASK = 0x00E0, FI_UPRIGHT = 0x0020, FI_ITALIC = 0x0040,
  FI_WEIGHT_MASK = 0x0F00, FI_WEIGHT_NORMAL = 0x0100, FI_MEDIUM = 0x0200, FI_BOLD = 0x0400, FI_BLACK = 0x0800,
  FI_DECO_MASK = 0xF000, FI_STRIKE = 0x1000, FI_UNDERLINE = 0x2000, FI_DUNDERLINE = 0x4000, FI_DECO4 = 0x8000,
  FI_DEFAULT = 289,
};

// Words of the keyword table by the role of their entry number.
enum : int {
  FW_BUILTIN = 0, FW_BOLD = 1, FW_CONDENSED = 2, FW_ELITE = 3, FW_DUNDERLINE = 4, FW_EXPANDED = 5, FW_BLACK = 6,
  FW_ITALIC = 7, FW_MEDIUM = 8, FW_NORMAL = 9, FW_STRIKE = 10, FW_PITCH1 = 11, FW_PITCH2 = 12, FW_UNDERLINE = 13,
  FW_COLOUR = 14, FW_COLOUR2 = 15, FW_NO_DECO = 16, FW_SIZE_TITLE = 17, FW_NAME_TITLE = 18, FW_NO_PITCH = 19,
  FW_SIZE = 20, FW_DECO4 = 21, FW_COUNT = 22,
};

enum : int {
  FID_PACKED_MIN = 17,    // packed bytes of a description without a name
  FID_PACKED_MAX = 48,    // ... with a 31-character name
  FID_NAME_MAX = 31,
  FID_TEXT_BUF = 2048,    // fidFormat's work buffer
  SYMSET_ENTRIES = 33, SYMSET_RECORD = 22, SYMSET_NAME = 20,
};

// The printer font record: a request (the description's fields) and, once
// matched, the selected printer font. Fields in order.
struct PrFont {
  uint16_t pf_slot;       // slot in the job's table of loaded fonts
  int16_t pf_xlate;       // character translation kind of the matched font
  char pf_name[32];
  uint16_t pf_size;
  uint16_t pf_flags;
  uint16_t pf_pitchmode;
  uint16_t pf_colour;
  uint16_t pf_spare;
  uint16_t pf_rotation;
  uint16_t pf_pitch;
  uint16_t pf_cellwidth;  // nominal character width in dots
  uint16_t pf_advance;    // advance of every character in dots when there is no width table
  int16_t pf_baseline;
  int16_t pf_measures[5];
  int16_t pf_copied;
  uint16_t pf_symset;
  int16_t pf_measure6;
  int16_t pf_ul_thick, pf_ul_pos;
  int16_t pf_dul_thick, pf_dul_pos1, pf_dul_pos2;
  int16_t pf_strike_thick, pf_strike_pos;
  int16_t pf_orient;
  void* pf_seq;
  int16_t* pf_widths;     // 256 advances in dots, or null
  void* pf_charstr;
  uint16_t pf_kind;       // data kind of the matched font
  char* pf_file;
  // Raised and lowered text: callers move the y position themselves, so a
  // driver never shifts by these; it may use them to choose a smaller font.
  uint16_t pf_shift;       // 0 on the line, 1 raised, 2 lowered
  uint16_t pf_shift_size;  // 1/720 inch; 0: a quarter of the size
};

// Parses a description text into f (cleared first, flags 289): 1 when a name
// and a size were found. The size is a number written with the configured
// decimal separator and followed directly by word 20; an attribute word that
// is not in the table ends the parse with 0 (f holds what was read so far).
int fidParse(const char* text, FontId* f);
// The description as text, in a work buffer the next call overwrites.
const char* fidFormat(const FontId* f);
// The packed form: eight 16-bit words (size, flags, pitch mode, spare, symbol
// set, colour, rotation, pitch) low byte first, the name and its terminator.
// Returns 17 + the name's length; out holds at least FID_PACKED_MAX bytes.
int fidPack(const FontId* f, uint8_t* out);
// Reads the packed form from at most size bytes into f (cleared first): the
// position after it, or 0 when the bytes end before the name's terminator or
// the name is longer than 31 characters. A '/' in the stored name is cut off
// and what follows it names the symbol set.
int fidUnpack(FontId* f, const uint8_t* bytes, size_t size);
// 1 when the two are equal in every field but the flags, and with withFlags
// in the flags too (names compared byte for byte).
int fidEqual(const FontId* a, const FontId* b, int withFlags);
void fidToPrFont(const FontId* f, PrFont* pf);    // the nine fields; the rest untouched
void fidFromPrFont(FontId* f, const PrFont* pf);  // f cleared, the nine fields back
// The code of the symbol set with that name among the first 33 entries (0 for
// code 1, the default); 0xFFFF when none matches or name is null.
uint16_t symSetLookup(const char* name);
// The name of symbol-set entry n, in a buffer the next call overwrites ("" when
// there is no table or no such entry).
const char* symSetName(int n);
// Word i of the font keyword table; "" when the table or the word is missing.
const char* fidWord(int i);
// Width in dots of count bytes in a matched font. Mode 8 is a justified run:
// each blank (32) is blankWidth wide, and the extra dots go one each to the
// first blanks (one dot less each when extra is negative).
unsigned prStringWidth(int mode, const uint8_t* bytes, int count, const PrFont* pf, int blankWidth, int extra);
