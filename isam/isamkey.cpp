// Key forms shared by the kit engines, and the reader and writer of their
// stored index descriptions. A marked number segment keeps its special
// values apart: no number, -0, NaN or the largest one, ever gets a mark's
// bytes, so an empty value's key never equals the key of 0.
#include "isam/isamkey.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "db/storage/db.h"
#include "db/storage/dbvalue.h"

void isamPutSerial(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * (3 - b)));
}

uint32_t isamGetSerial(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

namespace {

constexpr uint64_t kSignBit = uint64_t{1} << 63;
constexpr uint64_t kExponent = 0x7FF0000000000000ull;
constexpr uint64_t kFraction = 0x000FFFFFFFFFFFFFull;
constexpr uint64_t kOneNaN = 0x7FF8000000000000ull;

bool isSpecial(int kind) { return kind == DB_V_EMPTY || kind == DB_V_NA || kind == DB_V_ERROR; }

// The ordered bytes of a mark, as a number most significant byte first: all
// of them lie below -infinity's (0x000FFFFFFFFFFFFF), in the order the
// storage layer compares kinds: not available, errors by code, empty.
uint64_t markOrder(int kind, uint8_t code) {
  switch (kind) {
    case DB_V_NA: return 0x100;
    case DB_V_ERROR: return 0x200u | code;
    default: return 0x300;
  }
}

}  // namespace

void isamSegmentForm(uint8_t* p, int len, int type, int mode) {
  if (type == 103 && len >= 8) {
    uint64_t bits = 0;
    for (int b = 7; b >= 0; --b) bits = (bits << 8) | p[b];
    uint8_t code[8] = {};
    const int kind = (mode & DB_KIT_MODE_MARKED) ? dbUnpackSpecial(DB_T_NUMBER, p, code, 8) : DB_V_NUMBER;
    if (isSpecial(kind)) {
      bits = markOrder(kind, code[0]);
    } else {
      if (mode & DB_KIT_MODE_MARKED) {
        // -0 is 0, and every NaN one NaN above +infinity: no number takes
        // the place below -infinity where the marks are.
        if (bits == kSignBit) bits = 0;
        else if ((bits & kExponent) == kExponent && (bits & kFraction)) bits = kOneNaN;
      }
      // A double stored little-endian: flip the sign bit of a positive
      // number, every bit of a negative one, and write it most significant
      // byte first.
      bits = (bits >> 63) ? ~bits : bits | kSignBit;
    }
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
    // A marked number whose kind byte says it holds no number keys as the
    // marker of that kind (an error's code is its value's first byte).
    const int kind = (sg.mode & DB_KIT_MODE_MARKED) && fd.kitType == 103 && sg.length >= 8 && sg.kind > 0 &&
                             sg.kind < len
                         ? static_cast<int>(image[sg.kind])
                         : static_cast<int>(DB_V_NUMBER);
    if (isSpecial(kind)) {
      const uint8_t code = p >= 0 ? image[p] : 0;
      dbPackSpecial(kind, DB_T_NUMBER, &code, key.data() + at, 8);
    } else if (p >= 0) {
      int n = std::min<int>(sg.length, len - p);
      if (fd.kitType == 146 || fd.kitType == 144) {
        const void* z = std::memchr(image + p, 0, static_cast<size_t>(n));
        if (z) n = static_cast<int>(static_cast<const uint8_t*>(z) - (image + p));
      }
      if (n > 0) std::memcpy(key.data() + at, image + p, static_cast<size_t>(n));
    }
    isamSegmentForm(key.data() + at, sg.length, fd.kitType, sg.mode);
  }
  if (ix.dups) {
    uint8_t suf[8] = {};
    isamPutSerial(suf, serial);
    key.insert(key.end(), suf, suf + 8);
  }
  return key;
}

// ---- Index descriptions

DbKitIndex isamSerialIndex() {
  DbKitIndex ix{};
  ix.keyLength = 8;
  ix.segCount = 1;
  ix.segs[0] = {1, 8, 257, 0};
  return ix;
}

int isamIndexBlob(const DbKitIndex& ix, uint8_t* out) {
  const int n = std::clamp<int>(ix.segCount, 0, DB_KIT_SEGMENTS);
  const int marked = n > 0 && (ix.segs[0].mode & DB_KIT_MODE_MARKED);
  const int stride = marked ? 8 : 6;
  for (int k = 0; k < n; ++k) {
    uint8_t* p = out + stride * k;
    memPutShort(p, ix.segs[k].field);
    memPutShort(p + 2, ix.segs[k].length);
    memPutShort(p + 4, ix.segs[k].mode);
    if (marked) memPutShort(p + 6, ix.segs[k].kind);
  }
  return stride * n;
}

int isamIndexCheck(const DbKitIndex& ix, int fieldCount) {
  if (ix.segCount < 1 || ix.segCount > DB_KIT_SEGMENTS) return DB_KIT_BAD_FILE;
  const int marked = ix.segs[0].mode & DB_KIT_MODE_MARKED;
  int total = 0;
  for (int k = 0; k < ix.segCount; ++k) {
    const DbKitSegment& sg = ix.segs[k];
    if (sg.field < 0 || sg.field >= fieldCount || sg.length < 1 || (sg.mode & DB_KIT_MODE_MARKED) != marked ||
        sg.kind < 0)
      return DB_KIT_BAD_FILE;
    total += sg.length;
  }
  return total > 512 || total != ix.keyLength ? DB_KIT_BAD_FILE : 0;
}

int isamIndexRead(int64_t keyLength, int64_t dups, const uint8_t* segs, int bytes, int fieldCount, DbKitIndex* out) {
  *out = DbKitIndex{};
  if (!segs || bytes < 6 || keyLength < 1 || keyLength > 512) return DB_KIT_BAD_FILE;
  // The first segment's mode tells the form: it is where both forms keep it.
  const int stride = (memGetShort(segs + 4) & DB_KIT_MODE_MARKED) ? 8 : 6;
  if (bytes % stride != 0 || bytes / stride > DB_KIT_SEGMENTS) return DB_KIT_BAD_FILE;
  out->keyLength = static_cast<int16_t>(keyLength);
  out->dups = static_cast<int16_t>(dups ? 1 : 0);
  out->segCount = static_cast<int16_t>(bytes / stride);
  for (int k = 0; k < out->segCount; ++k) {
    const uint8_t* p = segs + stride * k;
    DbKitSegment& sg = out->segs[k];
    sg.field = memGetShort(p);
    sg.length = memGetShort(p + 2);
    sg.mode = memGetShort(p + 4);
    sg.kind = stride == 8 ? memGetShort(p + 6) : 0;
  }
  return isamIndexCheck(*out, fieldCount);
}
