// The report tree: band numbering and the reversal of band runs, the sorted
// font table with its growth in blocks of ten, texts and allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "db/reports/report.h"
#include "db/reports/rphelp.h"
#include "db/reports/rpstate.h"
#include "report_support.h"
#include "supervisor/keys/msgshow.h"

namespace rptree_test {

using ReportTree = ReportTest;

std::vector<int> sequences(const RpBand* b) {
  std::vector<int> s;
  for (; b; b = b->next) s.push_back(b->sequence);
  return s;
}

std::string names(const RpBand* b) {
  std::string s;
  for (const RpBand* p = nullptr; b; p = b, b = b->next) {
    EXPECT_EQ(b->prev, p);
    s += b->name;
    s += ' ';
  }
  return s;
}

TEST_F(ReportTree, BandsAreNumberedByBreakLevelAndPlace) {
  ASSERT_EQ(rpIo(RP_IO_NEW), 1);
  RpTable* t = nullptr;
  ASSERT_EQ(rpAllocT(&t), 1);
  struct Case {
    std::vector<int> breaks;
    std::vector<int> want;
    int last;
  } cases[] = {
      {{3, 3, 5}, {101, 102, 200}, 200},
      {{3, 5, 5, 5}, {100, 201, 202, 203}, 203},
      {{1}, {100}, 100},
      {{1, 2, 2, 3}, {100, 201, 202, 300}, 300},
  };
  for (const auto& c : cases) {
    RpBand* head = nullptr;
    for (int k : c.breaks) band(&head, "b", k);
    EXPECT_EQ(rpBandRenumber(head), c.last);
    EXPECT_EQ(sequences(head), c.want);
    t->groups = head;
    rpFree(RP_FREE_TABLE, t);
    t = nullptr;
    ASSERT_EQ(rpAllocT(&t), 1);
  }
  // Sixteen break fields are one level too many.
  RpBand* head = nullptr;
  for (int k = 0; k < 16; ++k) band(&head, "b", k);
  msgLastError[0] = '\0';
  EXPECT_EQ(rpBandRenumber(head), 0);
  EXPECT_EQ(lastError(), text(RPM_BAND_LEVELS));
  t->groups = head;
  rpFree(RP_FREE_TABLE, t);
}

TEST_F(ReportTree, RunsOfBandsAtOneLevelAreReversed) {
  RpTable* t = nullptr;
  ASSERT_EQ(rpAllocT(&t), 1);
  for (const char* n : {"a", "b", "c"}) band(&t->groups, n, 1);
  band(&t->groups, "d", 2);
  for (const char* n : {"e", "f"}) band(&t->groups, n, 3);
  ASSERT_EQ(rpBandRenumber(t->groups), 302);
  EXPECT_EQ(sequences(t->groups), (std::vector<int>{101, 102, 103, 200, 301, 302}));
  rpBandRunsReverse(t);
  EXPECT_EQ(names(t->groups), "c b a d f e ");
  EXPECT_EQ(sequences(t->groups), (std::vector<int>{103, 102, 101, 200, 302, 301}));
  // A list of one run alone: the head moves to its last band.
  RpTable* u = nullptr;
  ASSERT_EQ(rpAllocT(&u), 1);
  for (const char* n : {"x", "y"}) band(&u->groups, n, 4);
  rpBandRenumber(u->groups);
  rpBandRunsReverse(u);
  EXPECT_EQ(names(u->groups), "y x ");
  rpFree(RP_FREE_TABLE, t);
  rpFree(RP_FREE_TABLE, u);
}

RpFontEntry font(int number) {
  RpFontEntry e{};
  e.number = static_cast<int16_t>(number);
  std::snprintf(e.font.fi_name, sizeof e.font.fi_name, "f%d", number);
  return e;
}

TEST_F(ReportTree, TheFontTableStaysSortedAndGrowsByTen) {
  ASSERT_EQ(rpIo(RP_IO_NEW), 1);
  EXPECT_EQ(rpFontFind(3), -1);  // empty: would go at 0
  for (int n = 10; n >= 1; --n) {
    RpFontEntry e = font(n * 2);
    ASSERT_GE(rpFontAdd(&e), 0);
  }
  EXPECT_EQ(rpCur->fontCount, 10);
  EXPECT_EQ(rpFontFind(7), -1 - 3);  // between 6 and 8
  EXPECT_EQ(rpFontFind(20), 9);
  const RpFontEntry* before = rpCur->fonts;
  RpFontEntry e = font(5);
  EXPECT_EQ(rpFontAdd(&e), 2);  // the 11th: a new block of 20
  EXPECT_NE(rpCur->fonts, before);
  // Room for twenty: the 12th to the 20th stay in the block (the address
  // sanitizer sees any write past it), the 21st moves again.
  const RpFontEntry* block = rpCur->fonts;
  for (int n = 30; rpCur->fontCount < 20; ++n) {
    RpFontEntry more = font(n);
    ASSERT_GE(rpFontAdd(&more), 0);
  }
  EXPECT_EQ(rpCur->fonts, block);
  for (int i = 1; i < rpCur->fontCount; ++i) EXPECT_LT(rpCur->fonts[i - 1].number, rpCur->fonts[i].number);
  EXPECT_STREQ(rpCur->fonts[2].font.fi_name, "f5");
  e = font(8);
  EXPECT_EQ(rpFontAdd(&e), -1);  // already there
  for (int n = 1000; rpCur->fontCount < 255; ++n) {
    e = font(n);
    ASSERT_GE(rpFontAdd(&e), 0);
  }
  e = font(1);
  EXPECT_EQ(rpFontAdd(&e), -1);  // the 256th
  EXPECT_EQ(rpCur->fontCount, 255);
}

TEST_F(ReportTree, UseCountsNeverChangeForTheDefaultFont) {
  ASSERT_EQ(rpIo(RP_IO_NEW), 1);
  for (int n : {0, 4}) {
    RpFontEntry e = font(n);
    rpFontAdd(&e);
  }
  rpFontRetain(0);
  rpFontRelease(0);
  rpFontRelease(0);
  rpFontRetain(4);
  rpFontRetain(4);
  rpFontRelease(4);
  rpFontRetain(9);  // absent: nothing
  EXPECT_EQ(rpCur->fonts[0].uses, 0);
  EXPECT_EQ(rpCur->fonts[1].uses, 1);
}

TEST_F(ReportTree, TextsAndBlocks) {
  char* t = nullptr;
  EXPECT_EQ(rpSetText(&t, "abc"), 1);
  EXPECT_STREQ(t, "abc");
  EXPECT_EQ(rpSetText(&t, " "), 1);
  EXPECT_STREQ(t, "");
  EXPECT_EQ(rpSetText(&t, nullptr), 1);
  EXPECT_STREQ(t, "");
  memFree(&t);
  const int before = rpRun.errors;
  EXPECT_EQ(rpAlloc(nullptr, 10), 0);
  EXPECT_EQ(rpRun.errors, before + 1);
  // Each free kind takes a null pointer.
  for (int k = 0; k < 4; ++k) rpFree(k, nullptr);
}

}  // namespace rptree_test
