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
// Splits the cursor line at the cursor.
void wpEnter();
// Inserts n bytes behind the code under the cursor (the cursor stays on
// it): 1, or 0 out of memory.
int wpInsertAfterCursor(const uint8_t* bytes, int n);
