// Key values: their bytes as assembled, name inversion, the highest key of
// each segment kind, and the order they compare in. The quick comparison of
// plain texts and numbers is held against the general one (every value kind
// unpacked and ordered by the storage layer) over random values with markers
// mixed in.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

#include "db/storage/ctindex.h"
#include "db/storage/ctnode.h"
#include "keyfile_support.h"

namespace {

const std::vector<FieldSpec> kFields = {
    {"NAME", DB_T_NAME, 30}, {"CITY", DB_T_TEXT, 12}, {"N", DB_T_NUMBER, 8}, {"D", DB_T_DATE, 8}, {"C", DB_T_TEXT, 1}};

}  // namespace

TEST_F(KeyFileTest, KeysAreAssembledSegmentBySegment) {
  DbHandle* h = handle("t", kFields,
                       {{{{1, 10}, {1, 5}}, 1}, {{{0, 20}}, 0}, {{{2, 8}}, 0}, {{{1, 3}, {2, 8}}, 0}, {{{4, 1}}, 0}});
  ASSERT_EQ(createKeys(h), 0);
  struct Case {
    const char* what;
    int key;
    std::vector<KeyPart> parts;
    int32_t position;
    std::string bytes;
  } cases[] = {
      {"two texts and duplicates", 0, {{"Smith"}, {"Rome"}}, 0x01020304,
       "53 6D 69 74 68 00 00 00 00 00 52 6F 6D 65 00 04 03 02 01"},
      {"a full first segment runs into the second", 0, {{"ABCDEFGHIJKL"}, {"xy"}}, 1,
       "41 42 43 44 45 46 47 48 49 4A 78 79 00 00 00 01 00 00 00"},
      {"a name enters surname first", 1, {{"John Smith"}}, 0,
       "53 6D 69 74 68 20 4A 6F 68 6E 00 00 00 00 00 00 00 00 00 00"},
      {"an empty number", 2, {{"", 0, DB_V_EMPTY}}, 0, "FF 00 00 00 00 00 03 7F"},
      {"a number", 2, {{"", 2.5}}, 0, "00 00 00 00 00 00 04 40"},
      {"not available text", 3, {{"", 0, DB_V_NA}, {"", -1}}, 0, "FF 01 00 00 00 00 00 00 00 F0 BF"},
      {"an empty one-byte text", 4, {{"", 0, DB_V_EMPTY}}, 0, "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hex(keyOf(h, c.key, c.parts, c.position)), c.bytes);
  }
  EXPECT_EQ(dbKeyLength(keyDef(h, 0)), 19);

  // From the record buffer: the values at their offsets, the buffer's states and position.
  DbRecBuf buf{};
  uint8_t data[80] = {};
  uint8_t states[5] = {DB_V_TEXT, DB_V_TEXT, DB_V_NUMBER, DB_V_NUMBER, DB_V_TEXT};
  std::memcpy(data + h->fields[0].offset, "Anna Karenina", 14);
  std::memcpy(data + h->fields[1].offset, "Moscow", 7);
  buf.data = data;
  buf.states = states;
  buf.recNumber = 9;
  h->curBuf = &buf;
  uint8_t out[CT_KEY_BUF];
  ctKeyFromRecord(h, keyDef(h, 0), out);
  EXPECT_EQ(hex(out, 19), "4D 6F 73 63 6F 77 00 00 00 00 4D 6F 73 63 6F 09 00 00 00");
  ctKeyFromRecord(h, keyDef(h, 1), out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "Karenina Anna");
  h->curBuf = nullptr;
}

TEST_F(KeyFileTest, NamesAreInverted) {
  struct Case {
    const char* name;
    int lastWord;
    const char* out;
  } cases[] = {
      {"John Smith", 1, "Smith John"},        {"Mary Ann Jones", 1, "Jones Mary Ann"},
      {"John Smith  ", 1, "Smith   John"},    {"Madonna", 1, "Madonna"},
      {" Smith", 1, " Smith"},                {"van Dyck\\Anthony", 1, "Anthony\\van Dyck"},
      {"\\Anthony", 1, "Anthony\\"},          {"", 1, ""},
      {"John Smith Jr", 0, "Smith Jr John"},  {"Smith", 0, "Smith"},
  };
  for (const Case& c : cases) {
    char out[64];
    dbInvertName(c.name, out, c.lastWord);
    EXPECT_STREQ(out, c.out) << c.name;
  }
}

TEST_F(KeyFileTest, TheHighestKeyOfEachSegmentKind) {
  DbHandle* h = handle("t", kFields,
                       {{{{2, 8}}, 0},
                        {{{2, 8, 1}}, 0},
                        {{{1, 4}}, 0},
                        {{{4, 1, 1}}, 0},
                        {{{1, 4, 1}}, 0},
                        {{{2, 8}}, 1}});
  ASSERT_EQ(createKeys(h), 0);
  const char* expect[] = {
      "FB FF FF FF FF FF EF 7F",            "FF 01 00 00 00 00 03 7F", "FF FF FF FF", "00", "FF 01",
      "FB FF FF FF FF FF EF 7F FF FF FF 7F",
  };
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    use(h, n);
    uint8_t out[CT_KEY_BUF];
    std::memset(out, 0xEE, sizeof out);
    ctMaxKey(ctGlobalContext, out);
    std::string want = expect[n];
    EXPECT_EQ(hex(out, static_cast<int>((want.size() + 1) / 3)), want);
  }
  // The ascending number: above every number up to 1.797693134862315e308 and
  // above the empty value; the descending one above every number and blank.
  for (int n : {0, 1}) {
    use(h, n);
    uint8_t top[CT_KEY_BUF];
    ctMaxKey(ctGlobalContext, top);
    // (Numbers within the comparison's tolerance of the highest key equal it.)
    for (double v : {0.0, -1e300, 1e308, 1.79769313e308, -1e308}) {
      EXPECT_GT(ctKeyCompare(ctGlobalContext, top, keyOf(h, n, {{"", v}}).data()), 0) << n << " " << v;
    }
    EXPECT_GT(ctKeyCompare(ctGlobalContext, top, keyOf(h, n, {{"", 0, DB_V_EMPTY}}).data()), 0);
  }
}

TEST_F(KeyFileTest, KeysCompareInTheDefinitionsOrder) {
  DbHandle* h = handle("t", kFields, {{{{2, 8, 1}}, 0}, {{{1, 4}, {2, 8}}, 1}, {{{1, 6, 1}}, 0}});
  ASSERT_EQ(createKeys(h), 0);
  CtIndexContext* ctx = ctGlobalContext;
  // A descending number: 5 before 3, and the empty value after every number.
  use(h, 0);
  auto n0 = [&](double v) { return keyOf(h, 0, {{"", v}}); };
  EXPECT_LT(ctKeyCompare(ctx, n0(5).data(), n0(3).data()), 0);
  EXPECT_LT(ctKeyCompare(ctx, n0(-1e300).data(), keyOf(h, 0, {{"", 0, DB_V_EMPTY}}).data()), 0);
  EXPECT_EQ(ctKeyCompare(ctx, n0(2).data(), n0(2).data()), 0);
  // Duplicates: equal segments order by the record position; with a partial
  // count of 1 only the first segment counts.
  use(h, 1);
  auto a = keyOf(h, 1, {{"ab"}, {"", 1}}, 10), b = keyOf(h, 1, {{"ab"}, {"", 2}}, 5),
       c = keyOf(h, 1, {{"ab"}, {"", 1}}, 11);
  EXPECT_LT(ctKeyCompare(ctx, a.data(), c.data()), 0);
  EXPECT_LT(ctKeyCompare(ctx, a.data(), b.data()), 0);
  ctx->partial = 1;
  EXPECT_EQ(ctKeyCompare(ctx, a.data(), b.data()), 0);
  EXPECT_EQ(ctKeyCompare(ctx, a.data(), c.data()), 0);
  ctx->partial = 0;
  // Texts by their bytes up to the terminator, descending turned round.
  use(h, 2);
  auto t = [&](const char* s) { return keyOf(h, 2, {{s}}); };
  EXPECT_GT(ctKeyCompare(ctx, t("ab").data(), t("abc").data()), 0);
  EXPECT_LT(ctKeyCompare(ctx, t("b").data(), t("a").data()), 0);
  EXPECT_LT(ctKeyCompare(ctx, t("\xE9").data(), t("e").data()), 0);
}

TEST_F(KeyFileTest, TheQuickComparisonAgreesWithTheGeneralOne) {
  DbHandle* h = handle("t", kFields, {{{{1, 6}, {2, 8}, {3, 8, 1}, {4, 1}}, 1}});
  ASSERT_EQ(createKeys(h), 0);
  CtIndexContext* ctx = ctGlobalContext;
  use(h, 0);
  ASSERT_EQ(ctKeyPlanPrepare(ctx), 0);
  CtKeyPlan general = ctx->plan;
  for (int i = 0; i < general.segments; ++i) general.seg[i].form = CT_SEG_OTHER;
  std::mt19937 rng(1234);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto segment = [&](uint8_t* p, const CtSegPlan& s) {
    switch (pick(6)) {
      case 0: p[0] = 0xFF; p[1] = static_cast<uint8_t>(pick(4)); std::memset(p + 2, 0, 4); p[6] = 0x03; p[7] = 0x7F; break;
      case 1: p[0] = 0xFF; p[1] = 0xFF; break;  // text that starts like a marker
      default:
        if (s.form == CT_SEG_TEXT || s.length == 1) {
          for (int j = 0; j < s.length; ++j) p[j] = static_cast<uint8_t>("aAb\xE9\0z"[pick(6)]);
        } else {
          double v = std::ldexp(static_cast<double>(pick(2000) - 1000), pick(80) - 40);
          if (pick(10) == 0) v = pick(2) ? INFINITY : -INFINITY;
          std::memcpy(p, &v, 8);
        }
    }
  };
  uint8_t a[CT_KEY_BUF], b[CT_KEY_BUF];
  for (int round = 0; round < 20000; ++round) {
    for (uint8_t* k : {a, b}) {
      std::memset(k, 0, sizeof a);
      for (int i = 0; i < ctx->plan.segments; ++i) segment(k + ctx->plan.seg[i].offset, ctx->plan.seg[i]);
      memPutLong(k + ctx->plan.suffixAt, pick(5));
    }
    if (pick(3) == 0) std::memcpy(b, a, 8);  // share the first segments now and then
    if (pick(5) == 0) std::memcpy(b, a, 22);
    int quick = ctPlanCompare(ctx->plan, a, b), slow = ctPlanCompare(general, a, b);
    ASSERT_EQ((quick > 0) - (quick < 0), (slow > 0) - (slow < 0)) << hex(a, 27) << " / " << hex(b, 27);
  }
}
