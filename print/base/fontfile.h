// Printer fonts read from font files (resource-library members): the bitmap
// fonts made for the printer's resolution (type 14, "fHHH?VVV.???"), every
// stroke font (type 12, "font????.???") as a scalable font, and on printers
// of pd_kind 4 the files the description's own fonts name (type 13). Each
// directory entry of a file becomes a PrFontDesc at the head of pd_fonts.
//
// Font file (little-endian): a 544-byte header (+2 version 0 or 1, +88 the
// default face name, +120 width switch (0: the metrics give widths), +122
// first character, +124 number of characters, +126 number of directory
// entries, +128 localised face names "ll name" ended by an empty text, +384
// the directory of 16-byte entries: size (0 scalable), attribute word, three
// unused words, metrics format (8 byte metrics, else word metrics), offset
// of the metrics block).
#pragma once
#include <cstdint>

struct FileRec;

enum : int {
  PR_FONT_HEADER = 544,
  PR_FONT_HEADER_KIND2 = 400,
  PR_FONT_BYTE_METRICS = 3092,
  PR_FONT_WORD_METRICS = 4128,
  PR_FONT_DIR_AT = 384,
  PR_FONT_DIR_ENTRY = 16,
  PR_MEMBER_BITMAP_FONT = 14,
  PR_MEMBER_STROKE_FONT = 12,
  PR_MEMBER_DESC_FONT = 13,
  PR_MSG_FONT_FILE = 33870,  // a printer file that cannot be opened (with its name)
};
// Data kinds of the fonts read here.
enum : uint16_t { PR_KIND_DESC_FILE = 2, PR_KIND_BITMAP = 5, PR_KIND_STROKE = 6 };

// Adds the bitmap fonts for the loaded printer's resolutions and every stroke
// font to its font list.
void prFontFilesLoad();
// On a printer of pd_kind 4: replaces each description font that names a
// file by the fonts of that file; a font whose file cannot be read is dropped.
void prFontFilesRebuild();
// Reads the member that f names (its name in f's path) as fonts of that kind
// from members of that resource type: 1 when every directory entry became a
// font, 0 otherwise (the fonts read before a failure stay).
int prFontFileRead(FileRec* f, int kind, int type);
// The same on a file already open (closed by the caller); member is the name
// the fonts keep as their file.
int prFontFileReadOpen(FileRec* f, const char* member, int kind);
// The face name of a font file header for the program's language: the
// localised name whose two-letter code equals the language code, else the
// default name at +88. Never longer than 31 characters; header holds
// PR_FONT_HEADER bytes.
const char* prFontFileName(const uint8_t* header);
