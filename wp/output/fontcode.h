// The font code of the option sheets ("3", "12B": a font number 0..31 and
// style letters) read into a font attribute byte, and the lines of a font
// slot that fit in an inch on the current printer, which sizes the lines the
// index and contents generators write.
// What a reader must not get wrong: 0 is "nothing given", 255 "not a code";
// the style letters are the first two characters of message 1151.
#pragma once
#include <cstdint>

enum { WP_MSG_STYLE_LETTERS = 1151 };

// 0 for an empty or blank text, 255 for one that is not a font code, else
// the font number with 0x20 and 0x40 for the first and second style letter.
int wpFontCodeRead(const char* text);
// Lines per inch of document font slot: the printer's resolution across
// divided by the matched printer font's cell height (10 dots when nothing
// matches), held to 4..24.
int wpFontLinesPerInch(int slot);
