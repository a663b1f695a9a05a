// The character and symbol-set tables of the program's 8-bit code page
// (Windows-1252). Start-up loads each from its item of the resource file; every
// subsystem reads them. They are null until loaded: callers that can run before
// start-up (tests) load them first.
#pragma once
#include <cstdint>

// Class words of chrClassTable, tested with masks.
enum : uint16_t {
  CHR_LETTER = 0x0006,  // upper (0x0002) or lower (0x0004) letter
  CHR_UPPER = 0x0002,
  CHR_LOWER = 0x0004,
  CHR_BLANK = 0x0040,
  CHR_DIGIT = 0x0600,   // decimal digit
  CHR_XDIGIT = 0x0E00,  // hexadecimal digit
};

extern uint16_t* chrClassTable;  // item 5: 256 class words
extern uint8_t* chrDigitValue;   // item 6: value of each digit character
extern uint8_t* chrEquivTable;   // item 7: letter equivalence (bit 7: two-character expansion)
extern uint8_t* chrUpperMap;     // item 8: upper-case map
extern uint8_t* chrLowerMap;     // item 9: lower-case map
extern uint8_t* symSetTable;     // item 16: 33 records of 22 bytes (16-bit code, 20-byte name)
