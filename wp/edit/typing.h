// Typing at the cursor: one character or token per key with the font codes
// that keep the typing font, literal-character codes, aligned tabs, the
// alignment mark of centred and right-aligned lines and typeover; Enter, which
// splits the line; and inserting bytes behind the code under the cursor.
#pragma once
#include <cstdint>

// Position (twips) of the aligned tab stop being filled by typing, or 0.
extern int16_t wpTabPending;
// 1 when the key being typed is a character code of 224 or more that is
// stored as a literal-character code.
extern int16_t wpTypedToken;

// Types the current key (keyCurrent) at the cursor.
void wpTypeCode();
// Builds and inserts the bytes of the current key: 1, or 0 out of memory.
int wpInsertTyped();
// Writes font code font, the typing font's code, the bytes of the current key,
// the typing font's code and font code font into buffer at offset; the new
// offset.
int wpFontWrap(uint8_t* buffer, int offset, int font);
// Writes the bytes of the current key at offset (a tab before an aligned stop
// becomes an aligned-tab mark, a literal-character code when wpTypedToken is
// set) and keeps wpTabPending; the new offset.
int wpTypedBytes(uint8_t* buffer, int offset);
// Recomputes the free width of the cursor line's alignment mark (centred and
// right-aligned lines): 1 when the text fits and the mark was updated.
int wpAlignFit();
// Splits the cursor line at the cursor.
void wpEnter();
// Inserts n bytes behind the code under the cursor (the cursor stays on
// it): 1, or 0 out of memory.
int wpInsertAfterCursor(const uint8_t* bytes, int n);
