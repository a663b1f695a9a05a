// Line steps and table column moves on a small document with a three-column
// table (a band of text, a band of spacing lines, a soft page break, a second
// band, a one-column band): raw steps, visible steps, the column-keeping
// step, pagination on demand at the frontier, and the visibility masks.
#include <gtest/gtest.h>

#include <string>

#include "tests/wp/wp_support.h"
#include "wp/model/ctx.h"
#include "wp/model/tblcol.h"
#include "wp/model/walk.h"

namespace {

const char* kTable =
    "pf pe : before<eol>\n"                    // 1
    "table : <table 1 1 1 0 0>|a1<eol>\n"      // 2
    "table : <table 1 1 2 0 0>|a2<eol>\n"      // 3
    "table : <table 1 1 3 0 0>|a3<eol>\n"      // 4
    "table spacing : <table 1 1 1 0 1>|<eol>\n"  // 5
    "table spacing : <table 1 1 2 0 1>|<eol>\n"  // 6
    "table spacing : <table 1 1 3 0 1>|<eol>\n"  // 7
    "soft : <page 1 1 0 2 1>\n"                // 8
    "table : <table 1 1 1 0 0>|b1<eol>\n"      // 9
    "table : <table 1 1 2 0 0>|b2<eol>\n"      // 10
    "table : <table 1 1 3 0 0>|b3<eol>\n"      // 11
    "table : <table 1 2 1 0 0>|c1<eol>\n"      // 12
    "pe : after<eod>\n";                       // 13

class Steps : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  void SetUp() override {
    WpTest::SetUp();
    d = use(build(kTable));
  }
  WpLineNode* L(int n) { return wpTestLine(d, n); }
  int at(const WpLineNode* l) {
    for (int i = 0;; ++i)
      if (wpTestLine(d, i) == l) return i;
  }
  void expectMasksAtStart(const char* what) {
    EXPECT_EQ(wpHideFlags, 0x8080) << what;
    EXPECT_EQ(wpHideKinds, 0x006C) << what;
  }
};

int paginateCalls;

}  // namespace

TEST_F(Steps, TableReadersAndCells) {
  EXPECT_EQ(wpTblNumber(L(1)), 0);
  EXPECT_EQ(wpTblRow(L(1)), 0);
  EXPECT_EQ(wpTblColNum(L(1)), 0);
  EXPECT_TRUE(wpTblSameCell(L(1), L(13)));  // two non-table lines
  EXPECT_EQ(wpTblNumber(L(10)), 1);
  EXPECT_EQ(wpTblRow(L(12)), 2);
  EXPECT_EQ(wpTblColNum(L(11)), 3);
  EXPECT_TRUE(wpTblSameCell(L(3), L(10)));
  EXPECT_FALSE(wpTblSameCell(L(3), L(4)));
  EXPECT_FALSE(wpTblSameCell(L(2), L(12)));
  WpTblHeader h;
  ASSERT_TRUE(wpTblHeaderGet(L(6), &h));
  EXPECT_EQ(h.th_band, 1);
  // The header written back is the mark the builder made.
  uint8_t payload[8];
  wpTblHeaderPut(payload, &h);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(payload), 8),
            std::string(reinterpret_cast<char*>(L(6)->ln_text->ck_text + 3), 8));
}

TEST_F(Steps, ColumnMovesStayInTheirBand) {
  struct Case {
    const char* what;
    int (*move)(WpLineNode**);
    int from, to;  // to 0: fails, the pointer stays
  } cases[] = {
      {"next", wpTblNextCol, 2, 3},
      {"next from the band's last column", wpTblNextCol, 4, 0},  // the next node is column 1 of the next band
      {"next from the last column before a page break", wpTblNextCol, 7, 0},
      {"previous", wpTblPrevCol, 11, 10},
      {"previous from column 1", wpTblPrevCol, 9, 0},
      {"previous outside tables", wpTblPrevCol, 1, 0},
      {"first column", wpTblFirstCol, 11, 9},
      {"first column of column 1", wpTblFirstCol, 9, 9},
      {"last column", wpTblLastCol, 9, 11},
      {"last column of a one-column band", wpTblLastCol, 12, 12},
      {"first column outside tables", wpTblFirstCol, 13, 0},
  };
  for (const Case& c : cases) {
    WpLineNode* p = L(c.from);
    EXPECT_EQ(c.move(&p), c.to ? 1 : 0) << c.what;
    EXPECT_EQ(at(p), c.to ? c.to : c.from) << c.what;
  }
  struct Goto {
    int from, column, to;
  } gotos[] = {{2, 3, 4}, {4, 1, 2}, {3, 2, 3}, {2, 4, 0}, {12, 2, 0}, {1, 1, 0}};
  for (const Goto& g : gotos) {
    WpLineNode* p = L(g.from);
    EXPECT_EQ(wpTblGotoCol(&p, g.column), g.to ? 1 : 0) << g.from << " " << g.column;
    EXPECT_EQ(at(p), g.to ? g.to : g.from) << g.from << " " << g.column;
  }
  // The abort word stops every move.
  wpCtx.cx_abort = 1;
  WpLineNode* p = L(2);
  EXPECT_EQ(wpTblNextCol(&p), 0);
  EXPECT_EQ(wpTblLastCol(&p), 0);
  EXPECT_EQ(wpTblGotoCol(&p, 2), 0);
  EXPECT_EQ(p, L(2));
}

TEST_F(Steps, ColumnStepPassesHiddenColumns) {
  L(10)->ln_flags |= LN_CODELINE;  // hidden by the masks
  WpLineNode* p = L(9);
  EXPECT_EQ(wpTblStepCol(&p, 0), 1);
  EXPECT_EQ(p, L(11));
  EXPECT_EQ(wpTblStepCol(&p, 1), 1);
  EXPECT_EQ(p, L(9));
  L(11)->ln_flags |= LN_CODELINE;
  EXPECT_EQ(wpTblStepCol(&p, 0), 0);  // nothing visible to the right
  EXPECT_EQ(p, L(9));
}

TEST_F(Steps, NodeStepsStopAtTheHeadAndOnAbort) {
  WpLineNode* p = L(13);
  EXPECT_EQ(wpNodeNext(&p), 0);
  EXPECT_EQ(p, L(13));
  p = L(1);
  EXPECT_EQ(wpNodePrev(&p), 0);
  EXPECT_EQ(wpNodeNext(&p), 1);
  EXPECT_EQ(p, L(2));
  wpCtx.cx_abort = 1;
  EXPECT_EQ(wpNodeNext(&p), 0);
  EXPECT_EQ(wpNodePrev(&p), 0);
  EXPECT_EQ(p, L(2));
  wpCtx.cx_abort = 0;
  // Lines not laid out yet are passed and counted.
  L(3)->ln_kind |= LK_NEW;
  L(4)->ln_kind |= LK_NEW;
  EXPECT_EQ(wpNodeStep(&p, 0), 3);
  EXPECT_EQ(p, L(5));
  EXPECT_EQ(wpNodeStep(&p, 1), 3);
  EXPECT_EQ(p, L(2));
  p = L(13);
  EXPECT_EQ(wpNodeStep(&p, 0), 0);
  EXPECT_EQ(p, L(13));
}

TEST_F(Steps, VisibleNodeStepsCountWhatTheyPass) {
  WpLineNode* p = L(4);
  EXPECT_EQ(wpNodeFwdVisible(&p), 5);  // three spacing lines and the page break hidden
  EXPECT_EQ(p, L(9));
  EXPECT_EQ(wpNodeBackVisible(&p), 5);
  EXPECT_EQ(p, L(4));
  // Hidden lines up to the end: a count, and the pointer stays.
  L(13)->ln_kind |= LK_PAGE_HARD;
  L(12)->ln_flags |= LN_CODELINE;
  p = L(11);
  EXPECT_EQ(wpNodeFwdVisible(&p), 2);
  EXPECT_EQ(p, L(11));
  p = L(13);
  EXPECT_EQ(wpNodeFwdVisible(&p), 0);
}

TEST_F(Steps, LineStepKeepsTheTableColumn) {
  struct Case {
    int from, back, to;
  } cases[] = {
      {3, 0, 10},   // column 2 of the first band to column 2 of the next shown band
      {10, 0, 12},  // on into a one-column band: its only column
      {12, 0, 13},  // out of the table
      {10, 1, 3},   // back up, past the page break and the spacing band
      {13, 1, 12},
      {2, 1, 1},    // out of the table upwards
      {1, 1, 0},    // the first line: no step
      {13, 0, 0},   // the last line: no step
  };
  for (const Case& c : cases) {
    WpLineNode* p = L(c.from);
    EXPECT_EQ(wpLineStep(&p, c.back), c.to ? 1 : 0) << c.from << (c.back ? " up" : " down");
    EXPECT_EQ(at(p), c.to ? c.to : c.from) << c.from << (c.back ? " up" : " down");
    expectMasksAtStart("wpLineStep");
  }
  // The raw steps visit the spacing lines and the page break.
  struct Raw {
    int from, back, to, count;
  } raws[] = {{3, 0, 6, 1}, {6, 0, 8, 1}, {8, 0, 9, 1}, {10, 1, 8, 1}, {8, 1, 7, 1}, {5, 1, 2, 1}, {13, 0, 0, 0}};
  for (const Raw& r : raws) {
    WpLineNode* p = L(r.from);
    EXPECT_EQ(r.back ? wpLineStepBack(&p) : wpLineStepFwd(&p), r.count) << r.from;
    EXPECT_EQ(at(p), r.to ? r.to : r.from) << r.from;
  }
}

TEST_F(Steps, PaginationRunsWhenTheStepReachesItsFrontier) {
  struct Case {
    const char* what;
    int (*step)();
    int to;
  } cases[] = {
      {"pagination settles the break", [] {
         ++paginateCalls;
         wpCtx.cx_pagePending = 0;
         return 0;
       }, 8},
      {"pagination removes the break", [] {
         ++paginateCalls;
         wpNodeDelete(wpCtx.cx_pageFrontier);
         wpCtx.cx_pageFrontier = nullptr;
         wpCtx.cx_pagePending = 0;
         return 0;
       }, 8},  // the node that now follows: b1, now line 8
      {"pagination makes no progress", [] {
         ++paginateCalls;
         return 1;
       }, 8},
  };
  for (const Case& c : cases) {
    WpDocRec* doc = use(build(kTable));
    paginateCalls = 0;
    wpCoreUp.paginateOne = c.step;
    wpCtx.cx_pagePending = 1;
    wpCtx.cx_pageFrontier = wpTestLine(doc, 8);
    WpLineNode* p = wpTestLine(doc, 7);
    EXPECT_EQ(wpNodeNext(&p), 1) << c.what;
    EXPECT_EQ(p, wpTestLine(doc, c.to)) << c.what;
    EXPECT_EQ(paginateCalls, 1) << c.what;
    // Not at the frontier, or nothing pending: no pagination.
    paginateCalls = 0;
    wpCtx.cx_pagePending = 1;
    wpCtx.cx_pageFrontier = wpTestLine(doc, 8);
    p = wpTestLine(doc, 2);
    wpNodeNext(&p);
    EXPECT_EQ(paginateCalls, 0);
    wpCtx.cx_pagePending = 0;
  }
}

TEST_F(Steps, MasksComeBackAfterEveryOperation) {
  // The steps and moves change no mask; a scope that changes them puts them
  // back on every way out, an early return included.
  WpLineNode* p = L(3);
  wpLineStep(&p, 0);
  wpLineStepFwd(&p);
  wpNodeFwdVisible(&p);
  wpTblStepCol(&p, 1);
  wpTblGotoCol(&p, 9);
  wpTblLastCol(&p);
  expectMasksAtStart("steps");

  auto visitSpacing = [&](WpLineNode* from, bool early) {
    WpMaskScope keep;
    wpHideKinds &= static_cast<uint16_t>(~(LK_PAGE_ANY | LK_SPACING));
    WpLineNode* q = from;
    if (early) return q;
    wpLineStep(&q, 0);
    return q;
  };
  EXPECT_EQ(visitSpacing(L(3), false), L(6));  // spacing lines visited while the scope holds
  expectMasksAtStart("scope");
  EXPECT_EQ(visitSpacing(L(3), true), L(3));
  expectMasksAtStart("scope with an early return");
  p = L(3);
  wpLineStep(&p, 0);
  EXPECT_EQ(p, L(10));
}
