// Key forms shared by the kit engines.
#include "isam/isamkey.h"

#include <cstring>

void isamPutSerial(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * (3 - b)));
}

uint32_t isamGetSerial(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void isamSegmentForm(uint8_t* p, int len, int type, int mode) {
  if (type == 103 && len >= 8) {
    // A double stored little-endian: flip the sign bit of a positive number,
    // every bit of a negative one, and write it most significant byte first.
    uint64_t bits = 0;
    for (int b = 7; b >= 0; --b) bits = (bits << 8) | p[b];
    bits = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
    for (int b = 0; b < 8; ++b) p[b] = static_cast<uint8_t>(bits >> (8 * (7 - b)));
  }
  if (mode & 0x10) {
    for (int i = 0; i < len; ++i) p[i] = static_cast<uint8_t>(~p[i]);
  }
}
