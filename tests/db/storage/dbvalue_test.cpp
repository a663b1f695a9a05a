// Special values in fields, the order of values of every kind, and the stored
// layout converters (every two-way layout packs back what it unpacked and
// leaves its reserved bytes; the one-way ones put each element in its place).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "db/storage/db.h"
#include "db/storage/dbvalue.h"

namespace {
// The explicit length keeps zero bytes inside the string, so whole fields, markers with embedded
// zeros included, can be compared and printed on failure.
std::string bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
}  // namespace

// Packs a special value into a field pre-filled with letters, then reads it back. A number or date
// marker fills all eight bytes: 0xFF, a code, zeros, then 03 7F. A text marker takes only two, so
// the letters from "c" on survive. The code is 0 for blank, 1 for not available and the error code
// plus 2 for errors: error 5 is stored as 07.
TEST(DbSpecial, MarkersStoreAndReadBack) {
  struct Case {
    const char* what;
    int kind;
    uint8_t code;  // error code
    int type;
    int length;
    std::string stored;  // the field's bytes after packing (the field starts as "abcdefgh")
    // Differs from kind where the field is too short for a marker: a one-byte field gets a single
    // zero and reads back as an ordinary text or number.
    int readKind;
  };
  const Case cases[] = {
      {"not available, number", DB_V_NA, 0, DB_T_NUMBER, 8, std::string("\xFF\x01\0\0\0\0\x03\x7F", 8), DB_V_NA},
      {"blank, date", DB_V_EMPTY, 0, DB_T_DATE, 8, std::string("\xFF\0\0\0\0\0\x03\x7F", 8), DB_V_EMPTY},
      {"error 5, text", DB_V_ERROR, 5, DB_T_TEXT, 8, "\xFF\x07" "cdefgh", DB_V_ERROR},
      {"not available, name text", DB_V_NA, 0, DB_T_NAME, 8, "\xFF\x01" "cdefgh", DB_V_NA},
      {"blank, one-byte field", DB_V_EMPTY, 0, DB_T_TEXT, 1, std::string("\0bcdefgh", 8), DB_V_TEXT},
      {"error, one-byte number", DB_V_ERROR, 3, DB_T_NUMBER, 1, std::string("\0bcdefgh", 8), DB_V_NUMBER},
  };
  for (const Case& c : cases) {
    uint8_t field[8];
    std::memcpy(field, "abcdefgh", 8);
    // A result of 1 tells that a special value was stored; ordinary values give 0, as the next
    // test checks.
    EXPECT_EQ(dbPackSpecial(c.kind, c.type, &c.code, field, c.length), 1) << c.what;
    // All eight bytes are compared even when the field is one byte long, so a write past c.length
    // would show as a lost letter.
    EXPECT_EQ(bytes(field, 8), c.stored) << c.what;
    uint8_t out[8] = {};
    EXPECT_EQ(dbUnpackSpecial(c.type, field, out, c.length), c.readKind) << c.what;
    // Of the kinds here only an error carries a value, its code, which comes back in the first
    // output byte with the stored offset of 2 removed.
    if (c.readKind == DB_V_ERROR) {
      EXPECT_EQ(out[0], c.code) << c.what;
    }
  }
}

TEST(DbSpecial, OrdinaryValuesAreCopied) {
  // A number whose first byte is 0xFF but whose bytes 6-7 lack 0x7F03 is a number.
  uint8_t n[8] = {0xFF, 1, 0, 0, 0, 0, 0x03, 0x70};
  uint8_t out[8] = {};
  EXPECT_EQ(dbUnpackSpecial(DB_T_NUMBER, n, out, 8), DB_V_NUMBER);
  EXPECT_EQ(bytes(out, 8), bytes(n, 8));
  // Text starting FF FF is text.
  uint8_t t[4] = {0xFF, 0xFF, 'x', 0};
  EXPECT_EQ(dbUnpackSpecial(DB_T_TEXT, t, out, 4), DB_V_TEXT);
  EXPECT_EQ(bytes(out, 4), bytes(t, 4));
  // A short numeric field is never a marker.
  EXPECT_EQ(dbUnpackSpecial(DB_T_NUMBER, n, out, 4), DB_V_NUMBER);
  // Numbers and texts are copied by packing (nothing when source is the field).
  double v = 2.5;
  uint8_t f[8] = {};
  // The result 0 means the value was copied as it is, with no marker made.
  EXPECT_EQ(dbPackSpecial(DB_V_NUMBER, DB_T_NUMBER, &v, f, 8), 0);
  EXPECT_EQ(memGetDouble(f), 2.5);
  EXPECT_EQ(dbPackSpecial(DB_V_TEXT, DB_T_TEXT, f, f, 8), 0);
  EXPECT_EQ(memGetDouble(f), 2.5);
}

// Compares each entry of an ascending list with each other one, in both directions, and with
// itself.
TEST(DbSpecial, KindsOrderOtherNotAvailableErrorBlankNumberText) {
  // nearOne is a different double from 1.0 (doubles near 1 lie about 2.2e-16 apart), so an exact
  // comparison would call the two unequal.
  double one = 1.0, nearOne = 1.0 + 1e-15, two = 2.0;
  uint8_t e4 = 4, e9 = 9;
  struct V {
    int kind;
    const void* value;
  };
  // The place in this array is the expected rank, so a new entry must go where it sorts. The kind
  // decides first; within a kind the value does: error 4 before 9, 1 before 2, "apple" before
  // "banana".
  const V ordered[] = {{7, nullptr},           {DB_V_NA, nullptr},     {DB_V_ERROR, &e4}, {DB_V_ERROR, &e9},
                       {DB_V_EMPTY, nullptr},  {DB_V_NUMBER, &one},    {DB_V_NUMBER, &two},
                       {DB_V_TEXT, "apple"},   {DB_V_TEXT, "banana"}};
  const size_t n = sizeof ordered / sizeof ordered[0];
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      int c = dbCompareValues(0, ordered[i].kind, ordered[i].value, ordered[j].kind, ordered[j].value, 0);
      int want = i < j ? -1 : (i > j ? 1 : 0);
      // Only the sign is checked: the comparison may return any positive or negative number.
      EXPECT_EQ((c > 0) - (c < 0), want) << i << " " << j;
    }
  // Numbers compare with the evaluator's tolerance.
  EXPECT_EQ(dbCompareValues(0, DB_V_NUMBER, &one, DB_V_NUMBER, &nearOne, 0), 0);
  EXPECT_EQ(dbCompareValues(0, DB_V_EMPTY, nullptr, DB_V_EMPTY, nullptr, 1), 0);
}

namespace {

// A converter as the tests call it: image to record (unpack) or back.
struct Layout {
  const char* name;
  // Bytes of the stored image; recSize is the size of the unpacked struct, which may differ
  // through alignment.
  int size;
  size_t recSize;
  // The last argument gives the direction: 1 unpacks the image into the record, 0 packs the record
  // into the image.
  std::function<void(void*, void*, int)> convert;
  bool twoWay;
  std::vector<std::pair<int, int>> reserved;  // (offset, length) skipped both ways
};

template <class T> size_t sz() { return sizeof(T); }

}  // namespace

TEST(DbLayouts, TwoWayLayoutsPackBackWhatTheyUnpackedAndKeepReservedBytes) {
  // Each reserved pair is an offset and a length: RpI's {30, 2}, {36, 2}, {39, 1} exempt bytes 30,
  // 31, 36, 37 and 39. An empty list means that every byte of the image must come back.
  const Layout layouts[] = {
      {"RpC", DB_ST_RPC, sz<DbStRpC>(), dbStRpC, true, {{1, 7}}},
      {"RpD", DB_ST_RPD, sz<DbStRpD>(), dbStRpD, true, {{28, 4}}},
      {"RpE", DB_ST_RPE, sz<DbStRpE>(), dbStRpE, true, {{52, 2}}},
      {"RpF", DB_ST_RPF, sz<DbStRpF>(), dbStRpF, true, {{3, 3}}},
      {"RpG", DB_ST_RPG, sz<DbStRpG>(), dbStRpG, true, {{10, 2}, {14, 1}}},
      {"RpI", DB_ST_RPI, sz<DbStRpI>(), dbStRpI, true, {{30, 2}, {36, 2}, {39, 1}}},
      {"RpK", DB_ST_RPK, sz<DbStRpK>(), dbStRpK, true, {{41, 1}}},
      {"RpL", DB_ST_RPL, sz<DbStRpL>(), dbStRpL, true, {{2, 3}}},
      {"RpM", DB_ST_RPM, sz<DbStRpM>(), dbStRpM, true, {{1, 5}, {8, 4}, {21, 3}}},
      {"RpN", DB_ST_RPN, sz<DbStRpN>(), dbStRpN, true, {{0, 24}}},
      {"Header", DB_ST_HEADER, sz<DbFileState>(), dbStHeader, true, {}},
      {"XtabA", DB_ST_XTABA, sz<DbStXtabA>(), dbStXtabA, true, {}},
      {"XtabB", DB_ST_XTABB, sz<DbStXtabB>(), dbStXtabB, true, {}},
  };
  for (const Layout& l : layouts) {
    // Eight spare bytes follow each image to catch writes past its size. The 0xEE filling of the
    // second buffer shows which bytes packing left alone.
    std::vector<uint8_t> image(static_cast<size_t>(l.size) + 8), again(static_cast<size_t>(l.size) + 8, 0xEE);
    // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so swapped or
    // shifted elements show up.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> rec(l.recSize, 0);
    l.convert(rec.data(), image.data(), 1);
    // The record is the only way from the first image to the second, so an element lost while
    // unpacking cannot reappear here.
    l.convert(rec.data(), again.data(), 0);
    for (int i = 0; i < l.size + 8; ++i) {
      // The spare bytes count as reserved too, since packing must not touch them.
      bool reserved = i >= l.size;
      for (auto r : l.reserved)
        if (i >= r.first && i < r.first + r.second) reserved = true;
      // For RpC, byte 0 must come back as 1, while bytes 1 to 7 must still be 0xEE.
      EXPECT_EQ(again[static_cast<size_t>(i)], reserved ? 0xEE : image[static_cast<size_t>(i)])
          << l.name << " byte " << i;
    }
  }
}

// For these one-way layouts mostly late array elements are checked: a wrong width or count earlier
// in the layout would shift them.
TEST(DbLayouts, ElementsLandInTheirPlaces) {
  std::vector<uint8_t> image(128);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 3 + 2);
  const uint8_t* p = image.data();

  DbStV3Header v3{};
  dbStV3Header(&v3, p);
  EXPECT_EQ(v3.longs[3], memGetLong(p + 12));
  EXPECT_EQ(v3.word, memGetShort(p + 16));
  DbStV3Field f{};
  dbStV3Field(&f, p);
  // The name takes bytes 0 to 20, so the word after it lies at the odd offset 21.
  EXPECT_EQ(f.name[20], static_cast<char>(p[20]));
  EXPECT_EQ(f.word, memGetShort(p + 21));
  EXPECT_EQ(f.bytes[1], p[24]);
  // Compared as raw bytes, since offset 25 is not aligned for reading a double directly.
  EXPECT_EQ(std::memcmp(&f.number, p + 25, 8), 0);
  DbStRpA a{};
  dbStRpA(&a, p);
  EXPECT_EQ(a.words[16], memGetShort(p + 32));
  EXPECT_EQ(a.b38[0], p[38]);
  EXPECT_EQ(a.t81[20], static_cast<char>(p[101]));
  DbStRpB b{};
  dbStRpB(&b, p);
  EXPECT_EQ(b.b17[3], p[20]);
  EXPECT_EQ(b.t21[21], static_cast<char>(p[42]));
  DbStRpH hh{};
  dbStRpH(&hh, p);
  EXPECT_EQ(hh.words[10], memGetShort(p + 40));
  DbStRpJ j{};
  dbStRpJ(&j, p);
  EXPECT_EQ(j.b0[24], p[24]);
  // The 25 single bytes come first, so word 9 lies at 25 + 9 * 2 = 43.
  EXPECT_EQ(j.words[9], memGetShort(p + 43));

  // The file header: the fields of the state in the stored order.
  DbFileState fs{};
  uint8_t hdr[40];
  memPutDouble(hdr, 4.0);
  memPutDouble(hdr + 8, 45000.0);
  // Four distinct values at offsets 16, 20, 24 and 28, so that exchanged fields would be noticed;
  // 3000 at offset 24 must arrive in autoNumber.
  for (int i = 0; i < 4; ++i) memPutLong(hdr + 16 + 4 * i, 1000 * (i + 1));
  memPutShort(hdr + 32, 12);
  memPutShort(hdr + 34, 1);
  hdr[36] = 1;
  hdr[37] = 2;
  // A negative value checks that the sign survives the two-byte form.
  memPutShort(hdr + 38, -3);
  dbStHeader(&fs, hdr, 1);
  EXPECT_EQ(fs.version, 4.0);
  EXPECT_EQ(fs.stamp, 45000.0);
  EXPECT_EQ(fs.recCount, 1000);
  EXPECT_EQ(fs.dataStart, 2000);
  EXPECT_EQ(fs.autoNumber, 3000);
  EXPECT_EQ(fs.dataEnd, 4000);
  EXPECT_EQ(fs.fieldCount, 12);
  EXPECT_EQ(fs.fixedRecords, 1);
  EXPECT_EQ(fs.defChanged, 1);
  EXPECT_EQ(fs.protection, 2);
  EXPECT_EQ(fs.hdrReserved, -3);
}

TEST(DbTypes, KitTypesAndTypeClasses) {
  struct Case {
    int type, fixed, kit, size;
  };
  // Number, date and time types give size 8 whatever length is passed, text types keep the 12
  // given below, and unknown types give kit type 128 with size 0.
  const Case cases[] = {
      {DB_T_NAME, 0, 146, 12}, {DB_T_TEXT, 1, 144, 12}, {DB_T_NUMBER, 0, 103, 8}, {DB_T_AUTONUM, 1, 103, 8},
      {DB_T_DATE, 0, 103, 8},  {DB_T_TIME, 0, 103, 8},  {0, 0, 128, 0},           {7, 1, 128, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dbKitTypeOf(c.type, c.fixed), c.kit) << c.type;
    EXPECT_EQ(dbKitTypeSize(c.type, 12, c.fixed), c.size) << c.type;
  }
  // The way back is not an exact inverse: 146, given for DB_T_NAME, returns as DB_T_TEXT, and
  // dates, which went out as 103, are recognised only from 75. Unknown kit types give 128.
  const int back[][2] = {{75, DB_T_DATE}, {83, DB_T_TIME}, {103, DB_T_NUMBER}, {144, DB_T_TEXT},
                         {146, DB_T_TEXT}, {8, 128},       {51, 128}};
  for (const auto& b : back) EXPECT_EQ(dbTypeOfKit(b[0]), b[1]) << b[0];
  // Types fall into classes: both text types are equal to each other, as are a number and a time,
  // but a text and a date are not.
  EXPECT_EQ(dbTypeClassEqual(DB_T_NAME, DB_T_TEXT), 1);
  EXPECT_EQ(dbTypeClassEqual(DB_T_NUMBER, DB_T_TIME), 1);
  EXPECT_EQ(dbTypeClassEqual(DB_T_TEXT, DB_T_DATE), 0);
}
