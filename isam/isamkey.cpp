// Key forms shared by the kit engines.
#include "isam/isamkey.h"

#include <algorithm>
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

namespace {

// Where field f's value starts in an image of length len; -1 when outside.
int fieldPlace(const DbKitField* fields, int f, const uint8_t* image, int len) {
  const DbKitField& fd = fields[f];
  if (fd.kitType != 146) return fd.offset >= 0 && fd.offset + fd.length <= len ? fd.offset : -1;
  int at = fd.offset;
  for (int i = 0; i < f; ++i) {
    if (fields[i].kitType != 146) continue;
    if (at < 0 || at >= len) return -1;
    const void* z = std::memchr(image + at, 0, static_cast<size_t>(len - at));
    if (!z) return -1;
    at = static_cast<int>(static_cast<const uint8_t*>(z) - image) + 1;
  }
  return at >= 0 && at < len ? at : -1;
}

}  // namespace

std::vector<uint8_t> isamImageKey(const DbKitField* fields, int fieldCount, const DbKitIndex& ix, const uint8_t* image,
                                  int len, uint32_t serial) {
  std::vector<uint8_t> key;
  for (int s = 0; s < ix.segCount && s < DB_KIT_SEGMENTS; ++s) {
    const DbKitSegment& sg = ix.segs[s];
    size_t at = key.size();
    if (sg.length <= 0) continue;
    key.resize(at + static_cast<size_t>(sg.length), 0);
    if (sg.field < 0 || sg.field >= fieldCount) continue;
    const DbKitField& fd = fields[sg.field];
    int p = fieldPlace(fields, sg.field, image, len);
    if (p < 0) continue;
    int n = std::min<int>(sg.length, len - p);
    if (fd.kitType == 146 || fd.kitType == 144) {
      const void* z = std::memchr(image + p, 0, static_cast<size_t>(n));
      if (z) n = static_cast<int>(static_cast<const uint8_t*>(z) - (image + p));
    }
    if (n > 0) std::memcpy(key.data() + at, image + p, static_cast<size_t>(n));
    isamSegmentForm(key.data() + at, sg.length, fd.kitType, sg.mode);
  }
  if (ix.dups) {
    uint8_t suf[8] = {};
    isamPutSerial(suf, serial);
    key.insert(key.end(), suf, suf + 8);
  }
  return key;
}
