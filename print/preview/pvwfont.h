// The fonts of print preview: a copy of each printer font the job installs,
// its size in dots, the stroke font or screen device font standing in for it,
// and the CGI font table kept in step with the job's fonts. Entries 1 and 2
// of the table are our upright and bold stroke fonts; an outline font brings
// its own file. Text in a slot is drawn with that slot's colour and
// decoration.
#pragma once
#include <cstdint>

#include "graphics/cgi/cgi.h"
#include "print/base/fontid.h"

enum : int { PVW_FONTS = 128, PVW_FONT_NAME_MAX = 12 };

struct PvwFont {
  PrFont* font;       // owned copy
  int height;         // dots
  int width;
  uint16_t attributes;
  uint16_t colour;    // a CGI colour index
  char* file;         // the stroke-font file of an outline font (owned), or null
  int index;          // in the preview's font table
};

extern PvwFont* pvwFonts;  // PVW_FONTS records, allocated once
extern int pvwFontCount;
extern int pvwFontEntries;  // entries of the table in use

// The stroke fonts of entries 1 (upright) and 2 (bold).
extern const char pvwFontUpright[];
extern const char pvwFontBold[];

// Request 0: count = 0 (allocates the records the first time; 13).
int pvwFontsOpen();
// Request 6: appends a record; 13 when 128 are in use or memory ran out.
int pvwFontAdd(const PrFont* font);
// Builds the table and installs it.
void pvwFontTableBuild();
// Hands a copy of the table to the CGI: 0, -4 refused, 13 no table.
int pvwFontTableInstall();
PvwFont* pvwFontFind(int slot);
int pvwFontHeight(int slot);
// Makes the slot's font the CGI's current font: 0, or -4 (font 0 selected).
int pvwFontSelect(int slot);
// Draws the counted text at the point in the slot's font and advances the
// point: the CGI's answer (non-zero when drawn).
int pvwTextDraw(const uint8_t* text, CgiPoint* point, int slot);
// Request 5: frees every record's copies; count = 0.
void pvwFontsFree();
// Frees the table too (program end, tests).
void pvwFontsRelease();
