// Key forms shared by the kit engines: every key is a byte string whose
// memcmp order is the order of the values it holds. Also the one reader and
// writer of stored index descriptions, so both engines refuse alike what no
// key can be cut by.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "db/storage/dbup.h"

// A serial (or address) as four bytes, most significant first.
void isamPutSerial(uint8_t* p, uint32_t v);
uint32_t isamGetSerial(const uint8_t* p);
// Turns one segment of len bytes, taken from a field of kit type type, into
// key order in place: numbers (8-byte doubles) to ordered bytes, a marked
// segment's special-value marker to its mark (below every number); a
// descending segment (mode bit 0x10) inverted afterwards.
void isamSegmentForm(uint8_t* p, int len, int type, int mode);

// The key of index ix for a record image of len bytes laid out by the field
// list (variable-length texts follow one another after the fixed part), in
// kit form, with the 8-byte serial suffix when the index takes duplicates.
std::vector<uint8_t> isamImageKey(const DbKitField* fields, int fieldCount, const DbKitIndex& ix, const uint8_t* image,
                                  int len, uint32_t serial);

// The serial index: the 8-byte serial and address of every record.
DbKitIndex isamSerialIndex();
// A stored index description: its segments one after another, each its
// field, length and mode (16 bits each, little-endian), and in a description
// of marked segments (DB_KIT_MODE_MARKED on every one) the place of the
// value's kind after them. Writes ix into out; the bytes written.
enum : int { ISAM_SEG_BYTES_MAX = 8 * DB_KIT_SEGMENTS };
int isamIndexBlob(const DbKitIndex& ix, uint8_t* out);
// Checks a user index of a file of fieldCount fields: 1 to 16 segments, all
// marked or none, each naming a field and at least one byte, the key length
// their sum, at most 512. 0, or DB_KIT_BAD_FILE for an index no key can be
// cut by (a damaged or hand-made file).
int isamIndexCheck(const DbKitIndex& ix, int fieldCount);
// Reads a stored user index description (as isamIndexBlob writes it) into
// out and checks it; 0, or DB_KIT_BAD_FILE.
int isamIndexRead(int64_t keyLength, int64_t dups, const uint8_t* segs, int bytes, int fieldCount, DbKitIndex* out);

namespace {

// The bytes of one key of index ix: the key value, and 8 more where the index
// allows duplicates.
inline int keyBytes(const DbKitIndex& ix) { return ix.keyLength + (ix.dups ? 8 : 0); }
// The name of a stored resource: seven bytes from offset 8 of its header.
inline std::string resName(const uint8_t* head) {
  char n[8] = {};
  std::memcpy(n, head + 8, 7);
  return n;
}

}  // namespace
