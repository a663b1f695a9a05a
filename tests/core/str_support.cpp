// Builds Windows-1252 class, case, digit and equivalence tables for tests, in
// the shape start-up loads them: letters A-Z and the Latin-1 letters 0xC0-0xFE
// (not 0xD7, 0xF7); 0xDF has no upper case. Equivalence values count letters
// from 0x0C (A) so that the program's pair rows read as ae, oe, ss, fi, fl, ue.
#include "tests/core/str_support.h"

#include <cstdint>

#include "core/chartab.h"

namespace {

uint16_t tClass[256];
uint8_t tDigit[256];
uint8_t tEquiv[256];
uint8_t tUpper[256];
uint8_t tLower[256];

// Base letter of each Latin-1 letter 0xC0-0xDE (0xD7 is not a letter).
const char kBase[] = "AAAAAA?CEEEEIIIIDNOOOOO?OUUUUYT";

void build() {
  for (int c = 0; c < 256; ++c) {
    tClass[c] = 0;
    tDigit[c] = 0;
    tUpper[c] = tLower[c] = static_cast<uint8_t>(c);
    tEquiv[c] = static_cast<uint8_t>(c < 0x80 ? c : 0x7F);
  }
  tClass[uint8_t{' '}] = tClass[uint8_t{'\t'}] = CHR_BLANK;
  for (int c = '0'; c <= '9'; ++c) {
    tClass[c] = CHR_XDIGIT;
    tDigit[c] = static_cast<uint8_t>(c - '0');
  }
  for (int c = 'A'; c <= 'Z'; ++c) {
    int l = c + 32;
    tClass[c] = CHR_UPPER;
    tClass[l] = CHR_LOWER;
    tLower[c] = static_cast<uint8_t>(l);
    tUpper[l] = static_cast<uint8_t>(c);
    tEquiv[c] = tEquiv[l] = static_cast<uint8_t>(0x0C + c - 'A');
  }
  for (int c = 0xC0; c <= 0xDE; ++c) {
    if (c == 0xD7) continue;
    int l = c + 0x20;
    tClass[c] = CHR_UPPER;
    tClass[l] = CHR_LOWER;
    tLower[c] = static_cast<uint8_t>(l);
    tUpper[l] = static_cast<uint8_t>(c);
    tEquiv[c] = tEquiv[l] = static_cast<uint8_t>(0x0C + kBase[c - 0xC0] - 'A');
  }
  tClass[0xDF] = CHR_LOWER;                   // sharp s: no upper case
  tEquiv[0xC6] = tEquiv[0xE6] = 0x80;         // ae
  tEquiv[0xDF] = 0x82;                        // ss
  tEquiv[0xDC] = tEquiv[0xFC] = 0x85;         // u umlaut read as ue
}

}  // namespace

void strTestLoadTables() {
  build();
  chrClassTable = tClass;
  chrDigitValue = tDigit;
  chrEquivTable = tEquiv;
  chrUpperMap = tUpper;
  chrLowerMap = tLower;
}

void strTestUnloadTables() {
  chrClassTable = nullptr;
  chrDigitValue = nullptr;
  chrEquivTable = nullptr;
  chrUpperMap = nullptr;
  chrLowerMap = nullptr;
}
