// Pearson hashing and the hashed name tables: the hash formula, the loaded
// permutation, case-blind lookup and newest-first chains.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "core/hash.h"
#include "core/mem.h"
#include "tests/core/str_support.h"

TEST(Hash, PearsonOverThePermutation) {
  uint8_t ident[256];
  for (int i = 0; i < 256; ++i) ident[i] = static_cast<uint8_t>(i);
  int len = -1;
  EXPECT_EQ(strhash("", &len, strLangPerm), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(strhash("ab", &len, ident), 'a' ^ 'b');  // identity: xor of the bytes
  EXPECT_EQ(len, 2);
  uint8_t rot[256];
  for (int i = 0; i < 256; ++i) rot[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(strhash("\x05", nullptr, rot), 6);
  EXPECT_EQ(strhash("\x05\x01", nullptr, rot), (6 ^ 1) + 1);
}

TEST(Hash, LanguagePermutationIsAPermutation) {
  bool seen[256] = {};
  for (int i = 0; i < 256; ++i) seen[strLangPerm[i]] = true;
  for (int i = 0; i < 256; ++i) EXPECT_TRUE(seen[i]) << i;
  int fixed = 0;
  for (int i = 0; i < 256; ++i) fixed += strLangPerm[i] == i;
  EXPECT_LT(fixed, 8);  // a real shuffle, not the identity
}

TEST(Hash, LoadCopiesIntoTheSharedBlock) {
  uint8_t perm[256];
  for (int i = 0; i < 256; ++i) perm[i] = static_cast<uint8_t>(255 - i);
  ASSERT_EQ(hashTableLoad(perm), 1);
  perm[0] = 7;  // the shared copy does not follow the caller's array
  EXPECT_EQ(strHashPerm[0], 255);
  uint8_t* block = strHashPerm;
  EXPECT_EQ(hashTableLoad(strLangPerm), 1);
  EXPECT_EQ(strHashPerm, block);  // allocated once
  EXPECT_EQ(std::memcmp(strHashPerm, strLangPerm, 256), 0);
  memFree(&strHashPerm);
}

namespace {
struct Entry {
  Entry* next;
  char head[18];  // the language's entries keep their name after an 18-byte head
  char name[16];
};
}  // namespace

TEST(Hash, TableFindsNamesIgnoringCaseNewestFirst) {
  strTestLoadTables();
  StrHashTable table{};
  const int at = static_cast<int>(offsetof(Entry, name));
  Entry a{}, b{}, c{};
  std::strcpy(a.name, "Total");
  std::strcpy(b.name, "count");
  std::strcpy(c.name, "TOTAL");
  hashInsert(&table, &a, at, strLangPerm);
  hashInsert(&table, &b, at, strLangPerm);
  EXPECT_EQ(hashFind(&table, "Total", at, strLangPerm), &a);
  EXPECT_EQ(hashFind(&table, "count", at, strLangPerm), &b);
  EXPECT_EQ(hashFind(&table, "sum", at, strLangPerm), nullptr);
  // Names are hashed as written (owners keep one spelling); within a bucket
  // the comparison ignores case. One bucket for all names shows both that and
  // the chain order.
  uint8_t zero[256] = {};
  StrHashTable one{};
  hashInsert(&one, &a, at, zero);
  hashInsert(&one, &c, at, zero);
  EXPECT_EQ(one.head[0], &c);
  EXPECT_EQ(hashFind(&one, "total", at, zero), &c);  // the newest entry wins
  EXPECT_EQ(hashFind(&one, "tot", at, zero), nullptr);
  strTestUnloadTables();
}
