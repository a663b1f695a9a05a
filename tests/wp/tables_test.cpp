// The document's tables: each grows in whole steps of its own exactly at the
// append that finds it full, up to the last whole step below 0x10000 entries,
// and keeps every earlier index; shared formats and rulers are
// found instead of added again; emptied slots are reused where the table does
// that; section copies own their texts; the tab-stop search.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/wp/wp_support.h"
#include "wp/model/ctx.h"
#include "wp/model/tables.h"

namespace {

class Tables : public WpTest {};

WpRulerRec* ruler(std::initializer_list<WpRulerStop> stops) {
  WpRulerRec* r = static_cast<WpRulerRec*>(std::calloc(1, wpRulerSize(static_cast<int>(stops.size()))));
  r->rl_count = static_cast<uint16_t>(stops.size());
  int i = 0;
  for (const WpRulerStop& s : stops) r->rl_stops[i++] = s;
  return r;
}

// One table seen from outside: append record number i, read record i back.
struct TableKind {
  const char* name;
  int step;
  uint16_t WpDocRec::*cap;
  uint16_t WpDocRec::*count;
  int (*add)(WpDocRec* d, int i);
  int (*key)(WpDocRec* d, int index);  // what record index holds (its i)
};

const TableKind kTables[] = {
    {"formats", 32, &WpDocRec::dc_fmtCap, &WpDocRec::dc_fmtCount,
     [](WpDocRec* d, int i) {
       WpFmtRec f{};
       f.fm_left = static_cast<uint16_t>(i);
       return wpFmtAdd(&f, d);
     },
     [](WpDocRec* d, int n) { return static_cast<int>(d->dc_fmts[n]->fm_left); }},
    {"rulers", 32, &WpDocRec::dc_rulerCap, &WpDocRec::dc_rulerCount,
     [](WpDocRec* d, int i) {
       WpRulerRec* r = ruler({{1, static_cast<uint16_t>(i)}});
       int n = wpRulerAdd(r, d, 1);
       std::free(r);
       return n;
     },
     [](WpDocRec* d, int n) { return static_cast<int>(d->dc_rulers[n]->rl_stops[0].rs_pos); }},
    {"side lists", 32, &WpDocRec::dc_sideCap, &WpDocRec::dc_sideCount,
     [](WpDocRec* d, int i) {
       WpLineNode* l = static_cast<WpLineNode*>(std::calloc(1, sizeof(WpLineNode)));
       l->ln_prev = l->ln_next = l;
       l->ln_fmt = static_cast<uint16_t>(i);
       return wpSideListAdd(l, d);
     },
     [](WpDocRec* d, int n) { return static_cast<int>(d->dc_sides[n]->ln_fmt); }},
    {"sections", 10, &WpDocRec::dc_sectCap, &WpDocRec::dc_sectCount,
     [](WpDocRec* d, int i) {
       WpPageFmt f{};
       f.startPage = static_cast<uint16_t>(i);
       return wpPageFmtAdd(&f, d);
     },
     [](WpDocRec* d, int n) { return static_cast<int>(wpSectGet(d, n)->startPage); }},
    {"ruler names", 10, &WpDocRec::dc_rulerNameCap, &WpDocRec::dc_rulerNameCount,
     [](WpDocRec* d, int i) {
       WpRulerName r{};
       r.rn_fmt = static_cast<uint16_t>(i);
       return wpRulerNameAdd(&r, d);
     },
     [](WpDocRec* d, int n) { return static_cast<int>(d->dc_rulerNames[n]->rn_fmt); }},
};

}  // namespace

TEST_F(Tables, EachTableGrowsByItsStepAtTheAppendThatFindsItFull) {
  for (const TableKind& t : kTables) {
    WpDocRec* d = use(build(""));
    EXPECT_EQ(d->*t.cap, t.step) << t.name;
    EXPECT_EQ(d->*t.count, 1) << t.name;
    for (int i = 1; i <= 2 * t.step + 1; ++i) {
      int capBefore = d->*t.cap;
      bool full = d->*t.count == capBefore;
      ASSERT_EQ(t.add(d, i), i) << t.name;
      EXPECT_EQ(d->*t.cap, full ? capBefore + t.step : capBefore) << t.name << " index " << i;
    }
    EXPECT_EQ(d->*t.cap, 3 * t.step) << t.name;
    for (int i = 1; i <= 2 * t.step + 1; ++i) EXPECT_EQ(t.key(d, i), i) << t.name;
  }
}

// Growth in larger steps still ends at the last whole step below 0x10000
// entries: every index up to it is handed out once and kept, and the append
// after it answers 0 with the table as it was.
TEST_F(Tables, AppendsGoOnToTheLastWholeStepAndStopThere) {
  const TableKind& t = kTables[2];  // side lists: one record per append, no slot reused
  WpDocRec* d = use(build(""));
  const int limit = 0xFFFF / t.step * t.step;
  for (int i = 1; i < limit; ++i) ASSERT_EQ(t.add(d, i), i);
  EXPECT_EQ(d->*t.cap, limit);
  WpLineNode* refused = static_cast<WpLineNode*>(std::calloc(1, sizeof(WpLineNode)));
  refused->ln_prev = refused->ln_next = refused;
  EXPECT_EQ(wpSideListAdd(refused, d), 0);
  std::free(refused);  // not taken
  EXPECT_EQ(d->*t.cap, limit);
  EXPECT_EQ(d->*t.count, limit);
  int kept = 0;
  for (int i = 1; i < limit; ++i) kept += t.key(d, i) == i;
  EXPECT_EQ(kept, limit - 1);
}

TEST_F(Tables, FailedGrowthChangesNothing) {
  WpDocRec* d = use(build(""));
  for (int i = 1; i < 32; ++i) ASSERT_EQ(kTables[0].add(d, i), i);
  WpFmtRec** before = d->dc_fmts;
  wpTestAllocInstall();
  wpTestAllocFailAt(1);  // the larger array
  EXPECT_EQ(kTables[0].add(d, 32), 0);
  EXPECT_EQ(d->dc_fmts, before);
  EXPECT_EQ(d->dc_fmtCap, 32);
  EXPECT_EQ(d->dc_fmtCount, 32);
  wpTestAllocFailAt(2);  // the record's copy: the larger array stays
  EXPECT_EQ(kTables[0].add(d, 32), 0);
  EXPECT_EQ(d->dc_fmtCap, 64);
  EXPECT_EQ(d->dc_fmtCount, 32);
  EXPECT_EQ(kTables[0].add(d, 32), 32);
  for (int i = 1; i <= 32; ++i) EXPECT_EQ(wpFmtGet(i)->fm_left, i);
  EXPECT_EQ(wpFmtGet(0), nullptr);
  EXPECT_EQ(wpFmtGet(33), nullptr);
}

TEST_F(Tables, FormatsAndRulersAreSharedWhenEqual) {
  WpDocRec* d = use(build(""));
  WpFmtRec f{1, -360, 10080, 1440, 10, 1, 2};
  ASSERT_EQ(wpFmtFind(&f, d), 0);
  ASSERT_EQ(wpFmtAdd(&f, d), 1);
  EXPECT_EQ(wpFmtFind(&f, d), 1);  // the find-then-add rule keeps one entry
  // A difference in any one of the seven fields is another format.
  for (int field = 0; field < 7; ++field) {
    WpFmtRec g = f;
    switch (field) {
      case 0: g.fm_ruler = 2; break;
      case 1: g.fm_indent = 360; break;
      case 2: g.fm_right = 10081; break;
      case 3: g.fm_left = 1441; break;
      case 4: g.fm_pitch = 12; break;
      case 5: g.fm_align = 0; break;
      case 6: g.fm_spacing = 3; break;
    }
    EXPECT_EQ(wpFmtFind(&g, d), 0) << field;
  }

  WpRulerRec* a = ruler({{1, 1440}, {2, 2880}});
  WpRulerRec* same = ruler({{1, 1440}, {2, 2880}});
  WpRulerRec* kind = ruler({{1, 1440}, {1, 2880}});
  WpRulerRec* fewer = ruler({{1, 1440}});
  EXPECT_EQ(wpRulerFind(a, d), 0);
  EXPECT_EQ(wpRulerAdd(a, d, 0), 1);  // the table takes the record
  EXPECT_EQ(d->dc_rulers[1], a);
  EXPECT_EQ(wpRulerFind(same, d), 1);
  EXPECT_EQ(wpRulerFind(kind, d), 0);
  EXPECT_EQ(wpRulerFind(fewer, d), 0);
  EXPECT_EQ(wpRulerFind(nullptr, d), 0);
  EXPECT_EQ(wpRulerAdd(nullptr, d, 1), 0);
  EXPECT_EQ(wpRulerAdd(same, d, 1), 2);  // a copy
  EXPECT_NE(d->dc_rulers[2], same);
  std::free(same);
  std::free(kind);
  std::free(fewer);
}

TEST_F(Tables, RulerNamesAndSectionsReuseTheLowestEmptiedSlot) {
  WpDocRec* d = use(build(""));
  WpRulerName n{};
  for (int i = 1; i <= 4; ++i) {
    n.rn_fmt = static_cast<uint16_t>(i);
    ASSERT_EQ(wpRulerNameAdd(&n, d), i);
  }
  std::free(d->dc_rulerNames[3]);
  d->dc_rulerNames[3] = nullptr;
  std::free(d->dc_rulerNames[2]);
  d->dc_rulerNames[2] = nullptr;
  n.rn_fmt = 7;
  EXPECT_EQ(wpRulerNameAdd(&n, d), 2);
  EXPECT_EQ(wpRulerNameAdd(&n, d), 3);
  EXPECT_EQ(wpRulerNameAdd(&n, d), 5);
  EXPECT_EQ(wpRulerNameFindFmt(7, d, 0), 2);
  EXPECT_EQ(wpRulerNameFindFmt(7, d, 2), 3);
  EXPECT_EQ(wpRulerNameFindFmt(7, d, 5), 0);

  WpPageFmt f{};
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(wpPageFmtAdd(&f, d), i);
  wpSectDrop(2, d);
  EXPECT_EQ(wpSectGet(d, 2), nullptr);
  wpSectDrop(2, d);  // a dropped section: nothing more happens
  f.startPage = 9;
  EXPECT_EQ(wpPageFmtAdd(&f, d), 2);
  EXPECT_EQ(d->dc_sectCount, 4);
  EXPECT_EQ(wpSectGet(d, 2)->startPage, 9);
  EXPECT_EQ(wpSectGet(d, 4), nullptr);
}

TEST_F(Tables, PageFormatCopiesOwnTheirTexts) {
  WpDocRec* d = use(build(""));
  WpPageFmt f{};
  for (int i = 1; i < 10; ++i) ASSERT_EQ(wpPageFmtAdd(&f, d), i);
  // A full table grows by exactly 10 and the new entry takes the old count;
  // with all 20 texts null only the array and the record are allocated.
  wpTestAllocInstall();
  EXPECT_EQ(wpPageFmtAdd(&f, d), 10);
  EXPECT_EQ(d->dc_sectCap, 20);
  EXPECT_EQ(wpTestAllocCalls, 2);

  char head[] = "Chapter %p", foot[] = "page";
  f.hdrLines()[0] = head;
  f.ftrLinesEven()[4] = foot;
  wpTestAllocInstall();
  int n = wpPageFmtAdd(&f, d);
  ASSERT_EQ(n, 11);
  EXPECT_EQ(wpTestAllocCalls, 3);
  WpSectRec* s = wpSectGet(d, n);
  EXPECT_STREQ(s->hdrLines()[0], head);
  EXPECT_NE(s->hdrLines()[0], head);
  EXPECT_STREQ(s->ftrLinesEven()[4], foot);
  EXPECT_NE(s->ftrLinesEven()[4], foot);
  // A text that cannot be copied: nothing is added and nothing leaks.
  wpTestAllocInstall();
  wpTestAllocFailAt(3);
  EXPECT_EQ(wpPageFmtAdd(&f, d), 0);
  EXPECT_EQ(d->dc_sectCount, 12);
}

TEST_F(Tables, NextTabStopFindsTheFirstMatchingStopAfterX) {
  WpDocRec* d = use(build("ruler 1: 1@1440 2@2160 1@2880 3@4320\n"));
  struct Case {
    int x, limit, ruler, mask;
    int pos, kind;
  } cases[] = {
      {0, 9000, 1, 1, 1440, 1},
      {1440, 9000, 1, 1, 2880, 1},    // a stop at x is not after it
      {1440, 9000, 1, 3, 2160, 2},
      {1440, 9000, 1, 2, 2160, 2},
      {2880, 9000, 1, 1, 4320, 3},
      {4320, 9000, 1, 3, 0, 0},       // past the last stop
      {9000, 9999, 1, 3, 0, 0},
      {1440, 2500, 1, 1, 0, 0},       // the next matching stop lies beyond the limit
      {1440, 2880, 1, 1, 2880, 1},    // at the limit is within it
      {0, 9000, 2, 1, 0, 0},          // no such ruler
      {0, 9000, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    int kind = 77;
    EXPECT_EQ(wpRulerNextTab(c.x, c.limit, c.ruler, c.mask, &kind), c.pos) << c.x << " " << c.limit;
    EXPECT_EQ(kind, c.kind) << c.x << " " << c.limit;
  }
  (void)d;
}
