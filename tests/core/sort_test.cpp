// Shell sort (gap sequence and order within chains), linear find and the
// binary search's insertion-point convention.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/sort.h"

namespace {
int compares;
int cmpInt(const void* a, const void* b) {
  ++compares;
  int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  return (x > y) - (x < y);
}
// Orders by the key (tens) only, so that the ones show the original order.
int cmpTens(const void* a, const void* b) {
  return *static_cast<const int*>(a) / 10 - *static_cast<const int*>(b) / 10;
}
}  // namespace

TEST(Sort, ShellSortOrdersArraysOfPointers) {
  std::mt19937 rng(7);
  for (int n : {0, 1, 2, 3, 12, 101}) {
    std::vector<int> values(static_cast<size_t>(n));
    for (int& v : values) v = static_cast<int>(rng() % 50);
    std::vector<void*> ptrs;
    for (int& v : values) ptrs.push_back(&v);
    sortShell(ptrs.data(), n, cmpInt);
    std::vector<int> got;
    for (void* p : ptrs) got.push_back(*static_cast<int*>(p));
    std::vector<int> want = values;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << n;
  }
}

TEST(Sort, ShellSortUsesOddHalvingGaps) {
  // On sorted input each pass compares once per element from the gap on:
  // gaps 5 and 1 over 12 elements give 7 + 11 comparisons.
  std::vector<int> values(12);
  for (int i = 0; i < 12; ++i) values[static_cast<size_t>(i)] = i;
  std::vector<void*> ptrs;
  for (int& v : values) ptrs.push_back(&v);
  compares = 0;
  sortShell(ptrs.data(), 12, cmpInt);
  EXPECT_EQ(compares, 18);
}

TEST(Sort, EqualKeysKeepTheirOrderWhenOnePassSuffices) {
  // Three elements: a single pass of gap 1, an insertion sort that never
  // moves an element past an equal one.
  int v[] = {21, 10, 22};
  void* p[] = {&v[0], &v[1], &v[2]};
  sortShell(p, 3, cmpTens);
  EXPECT_EQ(p[0], &v[1]);
  EXPECT_EQ(p[1], &v[0]);
  EXPECT_EQ(p[2], &v[2]);
}

namespace {
int cmpName(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}
int findRec(const void* key, const void* element, size_t) {
  return std::strcmp(static_cast<const char*>(key), static_cast<const char*>(element));
}
}  // namespace

TEST(Sort, BinarySearchGivesIndexOrComplementOfInsertionPoint) {
  const char* names[] = {"b", "d"};
  void* const* arr = reinterpret_cast<void* const*>(const_cast<char**>(names));
  EXPECT_EQ(sortBinSearch(arr, 2, cmpName, "c"), ~1);
  EXPECT_EQ(sortBinSearch(arr, 2, cmpName, "a"), -1);
  EXPECT_EQ(sortBinSearch(arr, 2, cmpName, "d"), 1);
  EXPECT_EQ(sortBinSearch(arr, 2, cmpName, "e"), ~2);
  EXPECT_EQ(sortBinSearch(arr, 0, cmpName, "a"), ~0);
}

TEST(Sort, LinearFindReturnsTheFirstMatchOrNull) {
  char recs[4][8] = {"one", "two", "two", "six"};
  EXPECT_EQ(sysLinearFind("two", recs, 4, sizeof recs[0], findRec), recs[1]);
  EXPECT_EQ(sysLinearFind("ten", recs, 4, sizeof recs[0], findRec), nullptr);
  EXPECT_EQ(sysLinearFind("one", recs, 0, sizeof recs[0], findRec), nullptr);
}
