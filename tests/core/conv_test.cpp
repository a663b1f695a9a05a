// Stored-record conversion against hand-made images: every type code, the
// skip and seek entries, the ignored kinds, single-value readers and
// writers in both byte orders, byte reversal and the fixed-point limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/conv.h"

TEST(Conv, SingleValuesInBothByteOrders) {
  const uint8_t ff[] = {0xFF, 0xFF};
  EXPECT_EQ(ib_to_s(ff), 65535u);
  EXPECT_EQ(nb_to_s(ff), 65535u);
  uint8_t b[8];
  s_to_ib(b, 0x1234);
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  s_to_nb(b, 0x1234);
  EXPECT_EQ(b[0], 0x12);
  EXPECT_EQ(nb_to_s(b), 0x1234u);
  l_to_ib(b, -2);
  EXPECT_EQ(ib_to_l(b), -2);
  EXPECT_EQ(b[3], 0xFF);
  l_to_nb(b, 0x01020304);
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(nb_to_l(b), 0x01020304);
  d_to_ib(b, 1.0);  // 3FF0000000000000
  EXPECT_EQ(b[7], 0x3F);
  EXPECT_EQ(b[6], 0xF0);
  EXPECT_EQ(ib_to_d(b), 1.0);
  d_to_nb(b, -2.5);
  EXPECT_EQ(b[0], 0xC0);
  EXPECT_EQ(nb_to_d(b), -2.5);
}

namespace {
struct Rec {
  char tag[4];
  int16_t s[3];
  char name[22];
  int32_t l;
  double d;
  int16_t big;
};
}  // namespace

TEST(Conv, UnpackAndPackEveryHandledCode) {
  // 4 raw, 3 shorts low first, 22 raw, a long high first, a double low
  // first, a short high first: 4 + 6 + 22 + 4 + 8 + 2 = 46 bytes.
  const StructDesc list[] = {
      {4, CNV_RAW, offsetof(Rec, tag)},      {3, CNV_SHORT, offsetof(Rec, s)},
      {22, CNV_RAW, offsetof(Rec, name)},    {1, CNV_LONG_NB, offsetof(Rec, l)},
      {1, 0x43, offsetof(Rec, d)},           {1, CNV_SHORT_NB, offsetof(Rec, big)},
      {0, 0, 0},
  };
  uint8_t image[46] = {'K', 'V', 'L', 'N', 0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12};
  std::memcpy(image + 10, "document name here\0\0\0", 22);
  const uint8_t tail[] = {0x80, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0x12, 0x34};
  std::memcpy(image + 32, tail, sizeof tail);

  Rec r{};
  EXPECT_EQ(cnvUnpackStruct(&r, image, list), &r);
  EXPECT_EQ(std::memcmp(r.tag, "KVLN", 4), 0);
  EXPECT_EQ(r.s[0], 1);
  EXPECT_EQ(r.s[1], -1);
  EXPECT_EQ(r.s[2], 0x1234);
  EXPECT_STREQ(r.name, "document name here");
  EXPECT_EQ(static_cast<uint32_t>(r.l), 0x80000001u);
  EXPECT_EQ(r.d, 1.5);
  EXPECT_EQ(r.big, 0x1234);

  uint8_t out[46];
  std::memset(out, 0xAA, sizeof out);
  EXPECT_EQ(cnvPackStruct(out, &r, list), out);
  EXPECT_EQ(std::memcmp(out, image, sizeof image), 0);
}

TEST(Conv, ByteOrderCodesOverOneShort) {
  const uint8_t image[] = {0x12, 0x34};
  struct Case {
    uint16_t type;
    uint16_t want;
  } cases[] = {{CNV_SHORT_NB, 0x1234}, {CNV_SHORT, 0x3412}, {0x11, 0x3412}, {0x41, 0x3412}};
  for (const Case& c : cases) {
    uint16_t v = 0;
    const StructDesc list[] = {{1, c.type, 0}, {0, 0, 0}};
    cnvUnpackStruct(&v, image, list);
    EXPECT_EQ(v, c.want) << std::hex << c.type;
  }
}

TEST(Conv, SkipsSeeksAndIgnoredKinds) {
  const uint8_t image[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  struct {
    uint16_t a;
    uint16_t untouched[3];
    uint16_t b;
    uint8_t again[2];
  } st{};
  st.untouched[0] = 0x7777;
  const StructDesc list[] = {
      {1, CNV_SHORT, 0},       // bytes 1, 2
      {0x7, 0x7, 2},           // kind 7: ignored, the position stays
      {3, 0x31, 2},            // a 16-bit code of no handled order: skips 6 bytes
      {1, CNV_SHORT, 8},       // bytes 9, 10
      {0, 0, 0},
  };
  cnvUnpackStruct(&st, image, list);
  EXPECT_EQ(st.a, 0x0201);
  EXPECT_EQ(st.untouched[0], 0x7777);
  EXPECT_EQ(st.b, 0x0A09);

  // A seek of count 0 goes back to the first byte (it does not end the
  // list), so the same bytes are read twice; a skip moves forward.
  const StructDesc seek[] = {
      {2, CNV_RAW, 0}, {0, CNV_SEEK, 0}, {1, CNV_SKIP, 0}, {2, CNV_RAW, 2}, {4, CNV_SEEK, 0}, {1, CNV_RAW, 4},
      {0, 0, 0},
  };
  uint8_t got[5] = {};
  cnvUnpackStruct(got, image, seek);
  const uint8_t wantSeek[] = {1, 2, 2, 3, 5};
  EXPECT_EQ(std::memcmp(got, wantSeek, 5), 0);

  // Packing leaves skipped image bytes as they were.
  uint8_t out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  const uint16_t two[2] = {0x0102, 0x0304};
  const StructDesc pack[] = {{1, CNV_SHORT, 0}, {2, CNV_SKIP, 0}, {1, CNV_SHORT_NB, 2}, {0, 0, 0}};
  cnvPackStruct(out, two, pack);
  const uint8_t want[] = {0x02, 0x01, 0xEE, 0xEE, 0x03, 0x04};
  EXPECT_EQ(std::memcmp(out, want, 6), 0);

  // An empty list converts nothing.
  uint8_t keep[2] = {9, 9};
  const StructDesc none[] = {{0, CNV_SHORT, 0}};
  EXPECT_EQ(cnvUnpackStruct(keep, image, none), keep);
  EXPECT_EQ(keep[0], 9);
}

TEST(Conv, SwappingReversesBytes) {
  EXPECT_EQ(swapShort(0x1234), 0x3412);
  EXPECT_EQ(swapLong(0x01020304u), 0x04030201u);
  EXPECT_EQ(swapDouble(swapDouble(3.25)), 3.25);
  uint8_t b[8];
  double d = swapDouble(1.0);
  std::memcpy(b, &d, 8);
  EXPECT_EQ(b[0], 0x3F);  // little-endian host: the high byte now comes first
  uint16_t s[2] = {0x0102, 0x0304};
  EXPECT_EQ(swapShorts(s, 2), s);
  EXPECT_EQ(s[1], 0x0403);
  uint32_t l[1] = {0xAABBCCDDu};
  swapLongs(l, 1);
  EXPECT_EQ(l[0], 0xDDCCBBAAu);
  double ds[2] = {1.5, -7.0};
  swapDoubles(ds, 2);
  swapDoubles(ds, 2);
  EXPECT_EQ(ds[1], -7.0);
}

TEST(Conv, BigexpMarksNumbersTooLargeForFixedPoint) {
  struct Case {
    double v;
    int want;
  } cases[] = {
      {9345848836095.0, 0}, {9345848836096.0, 1}, {-9345848836095.0, 0}, {-1e13, 1},
      {0.0, 0},             {1e12, 0},            {std::numeric_limits<double>::infinity(), 1},
      {-std::numeric_limits<double>::infinity(), 1}, {std::nan(""), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(bigexp(c.v), c.want) << c.v;
}
