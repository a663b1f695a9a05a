// Special values in fields, their order, and the stored-layout converters.
// A marker is told from data by its 0xFF first byte and, in 8-byte numeric
// fields, by the bits 0x7F03 in bytes 6-7 (a NaN pattern no number takes);
// a text starting 0xFF 0xFF is ordinary text.
#include "db/storage/dbvalue.h"

#include <cstddef>
#include <cstring>

#include "core/bytes.h"
#include "core/conv.h"
#include "core/str.h"
#include "db/storage/db.h"
#include "lang/values/number.h"

// ---- Special values

enum : int { DB_MARK = 0xFF, DB_MARK_TAIL = 0x7F03 };

// Turns the kind into a one-byte code, then writes the marker in the form the field type needs.
// The length is looked at only for a one-byte field: past that, a text field must have room for 2
// bytes and any other field for 8.
int dbPackSpecial(int kind, int type, const void* source, void* dst, int length) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  int code;
  switch (kind) {
    case DB_V_EMPTY: code = 0; break;
    case DB_V_NA: code = 1; break;
    // Codes 0 and 1 are taken by blank and not available, so errors start at 2: error 3 is stored
    // as 0xFF 0x05. An error code must stay at or below 252, as 253 would give 0xFF 0xFF, which
    // reads back as text.
    case DB_V_ERROR: code = *static_cast<const uint8_t*>(source) + 2; break;
    default:
      // memmove, as source and dst may overlap within one record buffer.
      if (length > 0 && source != dst) std::memmove(dst, source, static_cast<size_t>(length));
      return 0;
  }
  if (length == 1) {
    d[0] = 0;  // a one-byte field cannot keep the kind
  } else if (dbTypeIsText(type)) {
    // Two bytes are the whole marker in a text field; what follows them keeps its old content.
    d[0] = DB_MARK;
    d[1] = static_cast<uint8_t>(code);
  } else {
    d[0] = DB_MARK;
    d[1] = static_cast<uint8_t>(code);
    // Bytes 2 to 5 are cleared so that equal markers are equal byte for byte in all 8 bytes.
    std::memset(d + 2, 0, 4);
    memPutShort(d + 6, DB_MARK_TAIL);
  }
  return 1;
}

// Undoes dbPackSpecial. For blank and not available, out is left untouched, so the caller must go
// by the returned kind before using it.
int dbUnpackSpecial(int type, const void* stored, void* out, int length) {
  const uint8_t* s = static_cast<const uint8_t*>(stored);
  int text = dbTypeIsText(type);
  // A field shorter than 8 bytes gets tail 0, so a short non-text field can never pass as a
  // marker.
  unsigned tail = length >= 8 ? memGetUShort(s + 6) : 0;
  // The mask compares only the bits set in 0x7F03; the other bits of bytes 6 and 7 may have any
  // value. A text field needs just the first byte here, and its second byte decides below.
  int marker = length > 0 && s[0] == DB_MARK && (text || (tail & DB_MARK_TAIL) == DB_MARK_TAIL);
  if (marker && length >= 2) {
    switch (s[1]) {
      case 0: return DB_V_EMPTY;
      case 1: return DB_V_NA;
      case DB_MARK: break;  // 0xFF 0xFF: ordinary text
      default:
        // Takes off the 2 added when packing: a stored 5 gives error 3. Only this one byte of out
        // is written.
        static_cast<uint8_t*>(out)[0] = static_cast<uint8_t>(s[1] - 2);
        return DB_V_ERROR;
    }
  }
  // Exactly length bytes are copied and no terminator is added, so a text that fills its field
  // needs its ending zero from the caller.
  if (length > 0 && stored != out) std::memmove(out, stored, static_cast<size_t>(length));
  // A field that passed the marker test but held 0xFF 0xFF also arrives here, and is answered as
  // text.
  return text || marker ? DB_V_TEXT : DB_V_NUMBER;
}

int dbKindRank(int kind) {
  switch (kind) {
    case DB_V_TEXT: return 5;
    case DB_V_NUMBER: return 4;
    case DB_V_EMPTY: return 3;
    case DB_V_ERROR: return 2;
    case DB_V_NA: return 1;
    default: return 0;
  }
}

// The kinds' ranks decide first: a blank against a number gives 3 - 4 = -1, whatever the number
// is. The type parameter is ignored.
int dbCompareValues(int, int kindA, const void* a, int kindB, const void* b, int collate) {
  int ra = dbKindRank(kindA), rb = dbKindRank(kindB);
  if (ra != rb) return ra - rb;
  // Looking at kindA is enough: each kind with a rank above 0 has that rank to itself, so equal
  // ranks mean equal kinds.
  switch (kindA) {
    case DB_V_NUMBER: return mathCompareNum(memGetDouble(a), memGetDouble(b));
    case DB_V_TEXT: {
      const char* ta = static_cast<const char*>(a);
      const char* tb = static_cast<const char*>(b);
      return collate ? strCollate(ta, tb) : dictcomp(ta, tb);
    }
    case DB_V_ERROR: return *static_cast<const uint8_t*>(a) - *static_cast<const uint8_t*>(b);
    // Two blanks, two not-available values or two kinds of rank 0 are equal, and neither pointer
    // is read.
    default: return 0;
  }
}

// ---- Stored layouts
// Each list gives the image in order: raw bytes, little-endian numbers, and
// reserved bytes skipped (CNV_SKIP).

#define DB_RAW(T, f) {static_cast<int16_t>(sizeof(T::f)), CNV_RAW, static_cast<int32_t>(offsetof(T, f))}
// n may exceed the named member's own size: the run then goes on into the members after it, which
// must be of the same type without gaps.
#define DB_NUM(T, f, code, n) {n, code, static_cast<int32_t>(offsetof(T, f))}
#define DB_SKIP(n) {n, CNV_SKIP, 0}
// The lists are passed without a count, so each must finish with this entry.
#define DB_END {0, 0, 0}

namespace {

// 4 x 4 + 2 = 18 bytes. v3Open passes the block from file offset 2, so the word at image offset 16
// is the field count at file offset 18.
const StructDesc kV3Header[] = {DB_NUM(DbStV3Header, longs, CNV_LONG, 4), DB_NUM(DbStV3Header, word, CNV_SHORT, 1),
                                DB_END};
// 21 + 2 + 2 + 8 = 33 bytes. The image is packed while the record has alignment padding, so a
// plain memcpy would misplace the members after the name.
const StructDesc kV3Field[] = {DB_RAW(DbStV3Field, name), DB_NUM(DbStV3Field, word, CNV_SHORT, 1),
                               DB_RAW(DbStV3Field, bytes), DB_NUM(DbStV3Field, number, CNV_DOUBLE, 1), DB_END};
const StructDesc kRpA[] = {DB_NUM(DbStRpA, words, CNV_SHORT, 17), DB_SKIP(4),          DB_RAW(DbStRpA, b38),
                           DB_RAW(DbStRpA, t42),                  DB_RAW(DbStRpA, t51), DB_RAW(DbStRpA, t60),
                           DB_RAW(DbStRpA, t81),                  DB_END};
const StructDesc kRpB[] = {DB_RAW(DbStRpB, b0),  DB_RAW(DbStRpB, b1),  DB_RAW(DbStRpB, b7), DB_RAW(DbStRpB, b9),
                           DB_RAW(DbStRpB, b13), DB_RAW(DbStRpB, b17), DB_RAW(DbStRpB, t21), DB_END};
const StructDesc kRpC[] = {DB_RAW(DbStRpC, b0), DB_SKIP(7), DB_END};
// The entries' widths must add up to the stored size in the header: 28 + 4 + 8 + 16 + 3 + 9 + 9 +
// 21 + 21 = 119. A changed member width shifts everything behind it.
const StructDesc kRpD[] = {DB_NUM(DbStRpD, words, CNV_SHORT, 14),   DB_SKIP(4),
                           DB_NUM(DbStRpD, words32, CNV_SHORT, 4),  DB_NUM(DbStRpD, numbers, CNV_DOUBLE, 2),
                           DB_RAW(DbStRpD, b56),                    DB_RAW(DbStRpD, t59),
                           DB_RAW(DbStRpD, t68),                    DB_RAW(DbStRpD, t77),
                           DB_RAW(DbStRpD, t98),                    DB_END};
const StructDesc kRpE[] = {DB_NUM(DbStRpE, words, CNV_SHORT, 2), DB_NUM(DbStRpE, words4, CNV_SHORT, 8),
                           DB_RAW(DbStRpE, b20), DB_SKIP(2), DB_END};
const StructDesc kRpF[] = {DB_NUM(DbStRpF, word, CNV_SHORT, 1), DB_RAW(DbStRpF, b2), DB_SKIP(3), DB_END};
const StructDesc kRpG[] = {DB_NUM(DbStRpG, words, CNV_SHORT, 5), DB_SKIP(2), DB_RAW(DbStRpG, b12), DB_SKIP(1),
                           DB_END};
const StructDesc kRpH[] = {DB_RAW(DbStRpH, b0), DB_NUM(DbStRpH, words, CNV_SHORT, 11), DB_END};
const StructDesc kRpI[] = {DB_RAW(DbStRpI, t0), DB_NUM(DbStRpI, words22, CNV_SHORT, 4),
                           DB_SKIP(2),          DB_NUM(DbStRpI, words32, CNV_SHORT, 2),
                           DB_SKIP(2),          {1, CNV_RAW, static_cast<int32_t>(offsetof(DbStRpI, b38))},
                           DB_SKIP(1),          DB_NUM(DbStRpI, word40, CNV_SHORT, 1),
                           DB_END};
// The shorts start at odd image offset 25, so the image cannot be read through an int16_t pointer.
const StructDesc kRpJ[] = {DB_RAW(DbStRpJ, b0), DB_NUM(DbStRpJ, words, CNV_SHORT, 10), DB_END};
const StructDesc kRpK[] = {DB_RAW(DbStRpK, b0), DB_NUM(DbStRpK, words, CNV_SHORT, 7), DB_SKIP(1),
                           DB_RAW(DbStRpK, b42), DB_END};
const StructDesc kRpL[] = {DB_NUM(DbStRpL, word, CNV_SHORT, 1), DB_SKIP(3), DB_RAW(DbStRpL, b5), DB_END};
const StructDesc kRpM[] = {DB_RAW(DbStRpM, b0),  DB_SKIP(5), DB_RAW(DbStRpM, b6),
                           DB_SKIP(4),           DB_NUM(DbStRpM, words, CNV_SHORT, 4),
                           DB_RAW(DbStRpM, b20), DB_SKIP(3), DB_RAW(DbStRpM, b24),
                           DB_END};
// Just the last 2 of the 26 bytes are converted; when packing, the caller must have the first 24
// in the image already.
const StructDesc kRpN[] = {DB_SKIP(24), DB_NUM(DbStRpN, word, CNV_SHORT, 1), DB_END};
// Three entries cover several members each: two doubles from version, four longs from recCount and
// two shorts from fieldCount. The assertions below guard these runs.
const StructDesc kHeader[] = {DB_NUM(DbFileState, version, CNV_DOUBLE, 2),
                              DB_NUM(DbFileState, recCount, CNV_LONG, 4),
                              DB_NUM(DbFileState, fieldCount, CNV_SHORT, 2),
                              DB_RAW(DbFileState, defChanged),
                              DB_RAW(DbFileState, protection),
                              DB_NUM(DbFileState, hdrReserved, CNV_SHORT, 1),
                              DB_END};
const StructDesc kXtabA[] = {DB_RAW(DbStXtabA, t0), DB_RAW(DbStXtabA, b21), DB_NUM(DbStXtabA, word, CNV_SHORT, 1),
                             DB_END};
const StructDesc kXtabB[] = {DB_RAW(DbStXtabB, t0),  DB_RAW(DbStXtabB, b21), DB_RAW(DbStXtabB, t22),
                             DB_RAW(DbStXtabB, b43), DB_NUM(DbStXtabB, word, CNV_SHORT, 1), DB_END};

// One list serves both directions, so reading and writing cannot drift apart. The destination goes
// first in both calls, hence the swapped arguments.
void* dbStBoth(void* rec, void* image, int unpack, const StructDesc* list) {
  return unpack ? cnvUnpackStruct(rec, image, list) : cnvPackStruct(image, rec, list);
}

}  // namespace

// The element runs of the file header must stay contiguous in DbFileState.
static_assert(offsetof(DbFileState, stamp) == offsetof(DbFileState, version) + 8);
// The last of four longs lies 3 x 4 = 12 bytes after the first.
static_assert(offsetof(DbFileState, dataEnd) == offsetof(DbFileState, recCount) + 12);
static_assert(offsetof(DbFileState, fixedRecords) == offsetof(DbFileState, fieldCount) + 2);

// The image's length is not passed, so the caller must make sure it holds 18 bytes; v3Open does so
// by refusing a block under 22.
void* dbStV3Header(void* rec, const void* image) { return cnvUnpackStruct(rec, image, kV3Header); }
void* dbStV3Field(void* rec, const void* image) { return cnvUnpackStruct(rec, image, kV3Field); }
void* dbStRpA(void* rec, const void* image) { return cnvUnpackStruct(rec, image, kRpA); }
void* dbStRpB(void* rec, const void* image) { return cnvUnpackStruct(rec, image, kRpB); }
void* dbStRpC(void* rec, void* image, int unpack) { return dbStBoth(rec, image, unpack, kRpC); }
void* dbStRpD(void* rec, void* image, int unpack) { return dbStBoth(rec, image, unpack, kRpD); }
void* dbStRpE(void* rec, void* image, int unpack) { return dbStBoth(rec, image, unpack, kRpE); }
void* dbStRpF(void* rec, void* image, int unpack) { return dbStBoth(rec, image, unpack, kRpF); }
void* dbStRpG(void* rec, void* image, int unpack) { return dbStBoth(rec, image, unpack, kRpG); }
void* dbStRpH(void* rec, const void* image) { return cnvUnpackStruct(rec, image, kRpH); }
void* dbStRpI(void* rec, void* image, int unpack) { return dbStBoth(rec, image, unpack, kRpI); }
void* dbStRpJ(void* rec, const void* image) { return cnvUnpackStruct(rec, image, kRpJ); }
void* dbStRpK(void* rec, void* image, int unpack) { return dbStBoth(rec, image, unpack, kRpK); }
void* dbStRpL(void* rec, void* image, int unpack) { return dbStBoth(rec, image, unpack, kRpL); }
void* dbStRpM(void* rec, void* image, int unpack) { return dbStBoth(rec, image, unpack, kRpM); }
void* dbStRpN(void* rec, void* image, int unpack) { return dbStBoth(rec, image, unpack, kRpN); }
// fileState must point to a DbFileState, as the list's offsets are taken from it; unpacking
// changes only the members listed.
void* dbStHeader(void* fileState, void* image, int unpack) { return dbStBoth(fileState, image, unpack, kHeader); }
void* dbStXtabA(void* rec, void* image, int unpack) { return dbStBoth(rec, image, unpack, kXtabA); }
void* dbStXtabB(void* rec, void* image, int unpack) { return dbStBoth(rec, image, unpack, kXtabB); }

#undef DB_RAW
#undef DB_NUM
#undef DB_SKIP
#undef DB_END
