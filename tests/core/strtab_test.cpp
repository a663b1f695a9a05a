// Stored string tables read in place (hand-made tables), the chained name
// tables, the Pearson hash and the case-blind search of texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/strtab.h"

namespace {

// Identity permutation: the bucket of a one-letter lower-case name is its code.
struct IdentityPerm {
  uint8_t p[256];
  IdentityPerm() {
    for (int i = 0; i < 256; ++i) p[i] = static_cast<uint8_t>(i);
  }
};

// A stored table with name offset 2 (one data byte). Entries are appended in
// order; `chain` links entry i to entry j of the same bucket by its step byte.
struct TableBytes {
  std::vector<uint8_t> b;
  std::vector<uint32_t> at;
  explicit TableBytes(int count) : b(12 + 512 + 2 * count, 0) {
    memPutLong(b.data() + 4, count);
    b[8] = 2;
  }
  void add(int bucket, uint8_t data, const std::string& name, bool head) {
    uint32_t off = static_cast<uint32_t>(b.size());
    if (head) memPutShort(b.data() + 12 + 2 * bucket, static_cast<int>(off));
    memPutShort(b.data() + 524 + 2 * at.size(), static_cast<int>(off));
    at.push_back(off);
    b.push_back(0);
    b.push_back(data);
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
  }
  void chain(size_t i, size_t j) { b[at[i]] = static_cast<uint8_t>(static_cast<int8_t>(at[j] - at[i])); }
};

class StrTab : public testing::Test {
 protected:
  IdentityPerm perm;
  void SetUp() override { ASSERT_EQ(hashTableLoad(perm.p), 1); }
  void TearDown() override { strHashPermFree(); }
};

}  // namespace

TEST_F(StrTab, FindsNamesWhateverTheirCaseAndWalksBuckets) {
  // "a" and "b" share bucket 'a' (b is reached by its step), "c" in its own.
  TableBytes t(3);
  t.add('a', 10, "a", true);
  t.add('a', 20, "b", false);
  t.add('c', 30, "c", true);
  t.chain(0, 1);
  StrTable st;
  ASSERT_EQ(strTabBind(&st, t.b.data(), static_cast<uint32_t>(t.b.size())), 1);
  const uint8_t* a = strTabFind(&st, "A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(*a, 10);
  // "b" hashes to bucket 'b', which is empty: null at once, although the
  // entry exists in another bucket.
  EXPECT_EQ(strTabFind(&st, "b"), nullptr);
  ASSERT_NE(strTabFind(&st, "C"), nullptr);
  EXPECT_EQ(*strTabFind(&st, "c"), 30);
  EXPECT_EQ(strTabFind(&st, "d"), nullptr);

  EXPECT_EQ(*strTabEntry(&st, 1), 20);
  EXPECT_STREQ(strTabName(&st, 1), "b");
  EXPECT_EQ(strTabEntry(&st, 3), nullptr);
  EXPECT_EQ(strTabName(&st, -1), nullptr);
}

TEST_F(StrTab, DamagedTablesGiveNotFound) {
  // Two entries stepping to each other: the walk stops instead of looping.
  TableBytes loop(2);
  loop.add('z', 1, "p", true);
  loop.add('z', 2, "q", false);
  loop.chain(0, 1);
  loop.chain(1, 0);
  StrTable st;
  ASSERT_EQ(strTabBind(&st, loop.b.data(), static_cast<uint32_t>(loop.b.size())), 1);
  EXPECT_EQ(strTabFind(&st, "z"), nullptr);

  // A step out of the table, and a name without its terminator.
  TableBytes out(1);
  out.add('x', 1, "y", true);
  out.b[out.at[0]] = 0x7F;
  ASSERT_EQ(strTabBind(&st, out.b.data(), static_cast<uint32_t>(out.b.size())), 1);
  EXPECT_EQ(strTabFind(&st, "x"), nullptr);
  ASSERT_EQ(strTabBind(&st, out.b.data(), static_cast<uint32_t>(out.b.size() - 1)), 1);
  EXPECT_EQ(strTabName(&st, 0), nullptr);

  // Entry offsets that do not fit the size given.
  TableBytes big(3);
  EXPECT_EQ(strTabBind(&st, big.b.data(), 527), 0);
  EXPECT_EQ(strTabFind(&st, "a"), nullptr);
}

TEST(StrText, HashAndCaseBlindSearch) {
  IdentityPerm id;
  int len = -1;
  EXPECT_EQ(strhash("", &len, id.p), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(strhash("ab", &len, id.p), 'a' ^ 'b');
  EXPECT_EQ(len, 2);
  struct {
    const char* text;
    const char* word;
    int at;
  } cases[] = {
      {"Made by DrAvIx", "dravix", 8}, {"abc", "ABC", 0}, {"abc", "abd", -1},
      {"ab", "abc", -1},               {"abc", "", 0},    {nullptr, "a", -1}, {"a", nullptr, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(strFindNoCase(c.text, c.word), c.at) << (c.text ? c.text : "(null)");
}
