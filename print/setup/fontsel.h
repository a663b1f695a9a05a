// The font selection sheet: a font description edited field by field against
// the fonts of the loaded printer. After every change font matching tells
// which values the printer offers for each field given the fields above it;
// what it does not offer is shown in parentheses.
#pragma once

#include "print/base/fontid.h"

struct PrinterDesc;

enum : int {
  FSEL_MSG_SHEET = 33815,     // the name of the sheet's definition file
  FSEL_MSG_PROMPT = 32893,
  FSEL_MSG_INFO = 32861,      // "Printer font: "
  FSEL_MSG_BACKGROUND = 32862,
  FSEL_MSG_FOREGROUND = 32863,
  FSEL_MSG_ORIENT = 34097,    // "  Orientation: "
  FSEL_MSG_SIZE_RANGE = 34973,
  FSEL_MSG_NO_GRAPHICS = 35036,  // no printer, or one without graphics
  FSEL_MSG_NO_MATCH = 35037,
};

// The sheet's fields by key.
enum : int {
  FSEL_KEY_NAME = 1, FSEL_KEY_SET = 2, FSEL_KEY_SIZE = 3, FSEL_KEY_WIDTH = 4, FSEL_KEY_POSTURE = 5,
  FSEL_KEY_WEIGHT = 6, FSEL_KEY_DECO = 7, FSEL_KEY_PITCHMODE = 8, FSEL_KEY_PITCH = 9, FSEL_KEY_COLOUR = 10,
  FSEL_KEY_INFO = 11,
};

// Runs the sheet on a copy of font: 1 when the user ended it with F10 (font
// then holds the edited description), 0 after Escape, when memory ran out or
// when no printer description is loaded (desc null).
int prFontSelect(FontId* font, const PrinterDesc* desc);
// The make-font sheet: the same sheet on the font the request (font, its
// rotation kept) matches, with only the face name, the size and the width,
// posture and weight editable, and only values the printer offers taken.
// 1 when accepted with F10 (font then holds the choice); 0 otherwise, after
// error 35036 without a printer that prints graphics or 35037 when the
// request matches no font.
int mfsFontDialog(FontId* font, const PrinterDesc* desc);
// The sheet on the loaded printer (the font map's and the picker's seam).
int prFontSelectLoaded(FontId* font);
// Font matching on the sheet's request: type 0 the face names, 1 the symbol
// sets, 2 the sizes, 3 to 6 the offered attribute bits, 8 a full match. Null
// with *count non-zero: memory ran out (the sheet then ends).
void* fselQuery(int type, int* count);
// The first failing level of the open sheet: 0, or the key (1 to 7) of the
// first field whose value the printer does not offer (tests).
int fselFirstFailing();
