// Character classes and case maps as the expression core reads them: the loaded
// tables of the resource file when start-up has loaded them, else plain ASCII
// rules (tests and tools run before any table is loaded).
#pragma once
#include <cstdint>

#include "core/chartab.h"

constexpr uint16_t LCH_NAME = 0x8000;  // other characters allowed in names

inline uint16_t langClass(unsigned char c) {
  if (chrClassTable) return chrClassTable[c];
  if (c >= '0' && c <= '9') return CHR_DIGIT;
  if (c >= 'A' && c <= 'Z') return CHR_UPPER | ((c <= 'F') ? 0x0800 : 0);
  if (c >= 'a' && c <= 'z') return CHR_LOWER | ((c <= 'f') ? 0x0800 : 0);
  if (c == '_' || c == '$' || c == '#' || c >= 0xC0) return LCH_NAME;
  if (c == ' ' || c == '\t') return CHR_BLANK;
  return 0;
}
inline unsigned char langLower(unsigned char c) {
  if (chrLowerMap) return chrLowerMap[c];
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}
inline unsigned char langUpper(unsigned char c) {
  if (chrUpperMap) return chrUpperMap[c];
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}
// A decimal digit: 0-7 carry one digit bit and 8 and 9 the other in the loaded table.
inline bool langIsDigit(unsigned char c) { return (langClass(c) & CHR_DIGIT) != 0; }
inline bool langIsHex(unsigned char c) { return (langClass(c) & 0x0E00) != 0; }
inline bool langIsLetter(unsigned char c) { return (langClass(c) & CHR_LETTER) != 0; }
inline bool langIsNameStart(unsigned char c) { return (langClass(c) & (CHR_LETTER | LCH_NAME)) != 0; }
inline bool langIsNameChar(unsigned char c) {
  return (langClass(c) & (CHR_LETTER | LCH_NAME | CHR_DIGIT)) != 0;
}
