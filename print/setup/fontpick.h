// The font picker: a module's numbered fonts in a list window, one line a
// font ("%c%3d %s": mark, number, description), a font number typed on the
// prompt row or a choice made in the list; for some uses the chosen font goes
// through the font selection sheet.
#pragma once
#include <cstdint>

#include "print/base/fontid.h"

// The caller's fonts by number: the font numbered *number, or the next one
// there is (the number then advanced to it); null when there is none.
typedef const FontId* (*PrFontSupplier)(int* number);

enum : int {
  PR_PICK_CHOOSE = 0,      // a font number, or a new font with F6
  PR_PICK_EDIT = 1,        // a font, edited in the selection sheet
  PR_PICK_MARK_SOME = 2,   // mark several among those the marks allow
  PR_PICK_MARK_ANY = 3,    // mark several, any of them
  PR_PICK_NUMBER = 4,      // a font number
  PR_PICK_ESCAPE = -1,
  PR_PICK_MARKED = -2,
};

enum : int {
  PR_MSG_PICK_NO_FONT = 34968,   // %d: no font of that number
  PR_MSG_PICK_NO_FREE = 34969,
  PR_MSG_PICK_NONE = 34970,
  PR_MSG_PICK_UNMARKABLE = 34971,  // %d
  PR_MSG_PICK_RANGE = 34972,       // %d: the highest number
};

// Runs the picker over font numbers 0 to count - 1, the entry of number
// current under the cursor first. The chosen number; -1 after Escape or when
// nothing was chosen; -2 in types 2 and 3 when marks (one byte a number,
// count of them) were updated. Types 0 (after F6), 1 and 4 leave the font
// chosen or edited in buffer.
int prFontPick(int type, int count, int current, PrFontSupplier supplier, FontId* buffer, uint8_t* marks);
