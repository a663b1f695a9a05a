// Conversion between the program's 8-bit text (Windows-1252) and UTF-8, the
// encoding of the host's file names, clipboard and fonts. Every one of the 256
// bytes maps to one code point (the five unassigned ones to the C1 controls of
// the same value), so a name read from disk and written back keeps its bytes.
#pragma once
#include <cstdint>

// The code point of an 8-bit character.
uint32_t cpToUnicode(uint8_t c);
// The 8-bit character of a code point, or -1 when the code page has none.
int cpFromUnicode(uint32_t u);

// 8-bit text to UTF-8 in out (size bytes, terminated). Returns the length
// written, or -1 when the text did not fit (out then holds the whole characters
// that did).
int cpToUtf8(const char* text, char* out, int size);
// UTF-8 to 8-bit text in out (size bytes, terminated). A malformed sequence or a
// character outside the code page becomes '?'. Returns the length, or -1 when
// the text did not fit.
int cpFromUtf8(const char* text, char* out, int size);
// Decodes one UTF-8 character at *p, advancing *p; malformed input gives
// 0xFFFD and advances by one byte. The terminator is not consumed (returns 0).
uint32_t cpUtf8Next(const char** p);
