// Conversion between the program's Windows-1252 text and code page 850.
#include "lingo/cp850.h"

#include "core/cp1252.h"

namespace {

// Converts zero-terminated strings byte for byte through two 256-entry tables, built via Unicode
// on first use and shared by both directions.
struct Cp850Tables {
  uint8_t fromAnsi[256];
  uint8_t toAnsi[256];
  Cp850Tables() {
    for (int i = 0; i < 256; ++i) {
      const int b = cp850FromUnicode(cpToUnicode(static_cast<uint8_t>(i)));
      fromAnsi[i] = static_cast<uint8_t>(b >= 0 ? b : CP850_INVALID);
      const int a = cpFromUnicode(kCp850ToUnicode[i]);
      // A negative lookup result means no Windows-1252 counterpart, so the byte becomes a question
      // mark.
      toAnsi[i] = static_cast<uint8_t>(a >= 0 ? a : '?');
    }
    // Typographic quotes and dashes have plain forms in 850.
    fromAnsi[0x91] = fromAnsi[0x92] = '\'';
    fromAnsi[0x82] = ',';
    fromAnsi[0x84] = fromAnsi[0x93] = fromAnsi[0x94] = '"';
    // One byte maps to one byte, so the ellipsis shrinks to a single full stop. These overrides
    // must follow the loop, which would overwrite them.
    fromAnsi[0x85] = '.';
    fromAnsi[0x8B] = '<';
    fromAnsi[0x9B] = '>';
    fromAnsi[0x96] = fromAnsi[0x97] = '-';
  }
};

const Cp850Tables& cp850Tables() {
  static const Cp850Tables t;
  return t;
}

}  // namespace

void cp850FromAnsi(const char* src, char* dst) {
  const Cp850Tables& t = cp850Tables();
  // The cast keeps bytes from 0x80 up from indexing negatively where char is signed. dst needs
  // strlen(src) + 1 bytes and may be src itself.
  for (; *src; ++src, ++dst) *dst = static_cast<char>(t.fromAnsi[static_cast<uint8_t>(*src)]);
  *dst = '\0';
}

void cp850ToAnsi(const char* src, char* dst) {
  const Cp850Tables& t = cp850Tables();
  for (; *src; ++src, ++dst) *dst = static_cast<char>(t.toAnsi[static_cast<uint8_t>(*src)]);
  *dst = '\0';
}
