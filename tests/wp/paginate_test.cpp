// Pagination: heights in half lines against the section's capacity, keep
// blocks, line groups, widow and orphan control, footnote room and numbers,
// the numbers each break carries, the step and automatic modes, a line's
// page count that paginates up to the line, and the property that settling
// pages step by step from anywhere gives the breaks of one run from scratch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "core/bytes.h"
#include "tests/wp/wp_support.h"
#include "wp/model/cursor.h"
#include "wp/model/prefs.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"
#include "wp/output/paginate.h"

namespace {

class Paginate : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  void SetUp() override {
    WpTest::SetUp();
    wpTestWindow(1, 20);
    wpPaginateReset();
    for (int n : {44, 46, 188, 189}) wpTestMessageSet(n, "-");  // the status line's texts
  }
  void TearDown() override {
    wpAutoPaginate = 0;
    WpTest::TearDown();
  }
  // Formats 1 (single spacing), 2 (spacing 1), 3 (spacing 4), a section of
  // lpp body lines, the cursor on the first line.
  void doc(const std::string& lines, int lpp, int widows = 0) {
    d = use(build(
        "format 1: ruler=1 indent=0 right=9360 left=1440 pitch=10 align=1 spacing=2\n"
        "format 2: ruler=1 indent=0 right=9360 left=1440 pitch=10 align=1 spacing=1\n"
        "format 3: ruler=1 indent=0 right=9360 left=1440 pitch=10 align=1 spacing=4\n"
        "ruler 1: 1@1440\nhead : <page 1 1 4 1 1>\n" + lines));
    d->dc_firstSect = 1;
    WpPageFmt f{};
    f.linesPerPage = static_cast<uint16_t>(lpp);
    ASSERT_EQ(wpPageFmtAdd(&f, d), 1);
    d->dc_keepLines = static_cast<uint8_t>(widows);
    wpTestFixedFont(d, 144);
    wpTestCursorTo(d, 1, 0);
  }
  // The document's shape: each text line's first letter, "/" and the page
  // number for a soft break, "#" and the page for a hard one.
  std::string shape() {
    std::string s;
    for (WpLineNode* l = d->dc_head->ln_next; l != d->dc_head; l = l->ln_next) {
      if (l->ln_kind & LK_PAGE_ANY) {
        s += (l->ln_kind & LK_PAGE_HARD) ? "#" : "/";
        s += std::to_string(wpPageWord(l, PB_PAGE));
      } else if (l->ln_flags & LN_CODELINE) {
        s += (l->ln_text->ck_text[1] == C1_KEEP_ON) ? "[" : "]";
      } else {
        s += static_cast<char>(l->ln_text ? l->ln_text->ck_text[0] : '?');
      }
    }
    return s;
  }
  void all() {
    wpPaginateAll(0);
    wpPaginatePending();
  }
};

// n one-line paragraphs of format f, letters from 'a'.
std::string paras(int n, int f = 1, char from = 'a') {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += "pf pe fmt=" + std::to_string(f) + " : " + std::string(1, static_cast<char>(from + i)) +
         (i + 1 == n ? "<eod>\n" : "<eol>\n");
  return s;
}

TEST_F(Paginate, HeightsInHalfLines) {
  struct Case {
    int format, lpp;
    const char* want;
  } cases[] = {
      {1, 3, "abc/2def/3g"},        // single spacing: 2 half lines, 6 to a page
      {2, 3, "abcdef/2g"},          // spacing 1 counts one half line
      {3, 3, "ab/2cd/3ef/4g"},      // spacing 4: 2, then 2 more after the line
      {1, 1, "a/2b/3c/4d/5e/6f/7g"},
  };
  for (const Case& c : cases) {
    doc(paras(7, c.format), c.lpp);
    all();
    EXPECT_EQ(shape(), c.want) << c.format << " " << c.lpp;
    // Paginating again changes nothing.
    all();
    EXPECT_EQ(shape(), c.want);
  }
}

TEST_F(Paginate, AGraphicTallerThanAPageSitsAloneAtAPageTop) {
  doc("pf pe fmt=1 : a<eol>\ngraph fmt=1 : <mark 253 1 0 1 0><eol>\n" + paras(2, 1, 'c'), 3);
  auto* g = static_cast<WpGraphRec*>(wpAlloc(sizeof(WpGraphRec)));
  g->gr_number = 1;
  g->gr_height = 10;
  d->dc_graphs = g;
  all();
  EXPECT_EQ(shape(), "a/2\xF3/3cd");
  // Without its record the graphic counts nothing.
  d->dc_graphs = nullptr;
  std::free(g);
  all();
  EXPECT_EQ(shape(), "a\xF3" "cd");
}

TEST_F(Paginate, KeepBlocks) {
  // Right after a break a block never moves and runs over the page.
  doc("codeline : <keepon 204><eol>\n" + paras(3) + "codeline : <keepoff 185><eol>\npf pe fmt=1 : d<eod>\n", 2);
  all();
  EXPECT_EQ(shape(), "[abc]/2d");
  // Lower on the page the whole block goes, the break before its opening marker.
  doc("pf pe fmt=1 : x<eol>\ncodeline : <keepon 204><eol>\n" + paras(2) +
          "codeline : <keepoff 185><eol>\npf pe fmt=1 : d<eod>\n",
      2);
  all();
  EXPECT_EQ(shape(), "x/2[ab]/3d");
}

TEST_F(Paginate, ALineGroupBreaksBeforeItsLineOne) {
  doc("pf pe fmt=1 : x<eol>\npf pe fmt=1 : y<eol>\n"
      "gleft fmt=1 : g<mark 253 5 0 1 0><eol>\ngleft fmt=1 : h<mark 253 5 0 2 0><eol>\n"
      "gleft fmt=1 : i<mark 253 5 0 3 0><eol>\npf pe fmt=1 : z<eod>\n",
      3);
  all();
  EXPECT_EQ(shape(), "xy/2ghi/3z");
}

TEST_F(Paginate, WidowsAndOrphans) {
  struct Case {
    const char* lines;
    int lpp, widows;
    const char* want;
  } cases[] = {
      // A lone last line takes one more with it; leaving fewer than 2 lines
      // behind moves the whole paragraph.
      {"pf pe fmt=1 : x<eol>\npf fmt=1 : a<softend>\nfmt=1 : b<softend>\npe fmt=1 : c<eod>\n", 3, 2, "x/2abc"},
      {"pf pe fmt=1 : x<eol>\npf fmt=1 : a<softend>\nfmt=1 : b<softend>\npe fmt=1 : c<eod>\n", 3, 0, "xab/2c"},
      {"pf pe fmt=1 : x<eol>\npf fmt=1 : a<softend>\nfmt=1 : b<softend>\nfmt=1 : c<softend>\npe fmt=1 : d<eod>\n", 4,
       2, "xab/2cd"},
      // An orphan first line goes down with its paragraph.
      {"pf pe fmt=1 : x<eol>\npf fmt=1 : a<softend>\nfmt=1 : b<softend>\npe fmt=1 : c<eod>\n", 2, 2, "x/2ab/3c"},
      // A page that would be left without text breaks where the line did not fit.
      {"pf fmt=1 : a<softend>\nfmt=1 : b<softend>\npe fmt=1 : c<eod>\n", 1, 2, "a/2b/3c"},
      {"pf fmt=1 : a<softend>\nfmt=1 : b<softend>\nfmt=1 : c<softend>\npe fmt=1 : d<eod>\n", 2, 1, "ab/2cd"},
  };
  for (const Case& c : cases) {
    doc(c.lines, c.lpp, c.widows);
    all();
    EXPECT_EQ(shape(), c.want) << c.lines << " lpp " << c.lpp << " widows " << c.widows;
  }
}

TEST_F(Paginate, FootnotesTakeRoomAndRestartPerPage) {
  // A reference line pays 2 for the separator and 2 per note line.
  doc("pf pe note fmt=1 : a<mark 2 0 0 1 0 1 0><eol>\n" + paras(3, 1, 'b'), 3);
  d->dc_pageWordA = 1;
  all();
  EXPECT_EQ(shape(), "a/2bcd");
  // Numbers restart after every break.
  doc("pf pe note fmt=1 : a<mark 2 0 0 1 0 1 0><mark 2 0 0 1 0 2 0><eol>\npf pe fmt=1 : x<eol>\n"
      "pf pe note fmt=1 : b<mark 2 0 0 1 0 3 0><eol>\npf pe fmt=1 : y<eod>\n",
      2);
  d->dc_pageWordB = 1;
  all();
  EXPECT_EQ(shape(), "ax/2by");
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 1)), "a<mark 2 1 0 1 0 1 0><mark 2 2 0 1 0 2 0><eol>");
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 4)), "b<mark 2 1 0 1 0 3 0><eol>");
  d->dc_pageWordB = 0;
  all();
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 4)), "b<mark 2 3 0 1 0 3 0><eol>");
}

TEST_F(Paginate, SectionBreaksNumberTheirPages) {
  doc("pf pe fmt=1 : a<eol>\npf pe fmt=1 : b<eol>\nhard : <page 2 1 12 0 0>\n" + paras(3, 1, 'c'), 2);
  WpPageFmt f{};
  f.linesPerPage = 2;
  f.startPage = 5;
  ASSERT_EQ(wpPageFmtAdd(&f, d), 2);
  all();
  EXPECT_EQ(shape(), "ab#5cd/6e");
  EXPECT_EQ(wpPageWord(wpTestLine(d, 3), PB_SECT_NUM), 2);
  EXPECT_EQ(wpPageWord(wpTestLine(d, 3), PB_FLAGS), PB_F_SECTION);  // settled
  // Without a start page and with notes at section ends the section starts at 1.
  d->dc_sects[2]->startPage = 0;
  d->dc_pageWordA = 2;
  all();
  EXPECT_EQ(shape(), "ab#1cd/2e");
}

TEST_F(Paginate, StepsAndAutomaticMode) {
  doc(paras(26) + paras(26, 1, 'A'), 3);
  // Automatic: a screenful past the start line, the rest owed.
  wpAutoPaginate = 1;
  wpPaginate(wpTestLine(d, 1));
  EXPECT_EQ(wpCtx.cx_pagePending, 1);
  ASSERT_NE(wpCtx.cx_pageFrontier, nullptr);
  int steps = 0, r;
  while ((r = wpPaginateStep()) != 0) {
    EXPECT_EQ(r, 1);
    ++steps;
  }
  EXPECT_GT(steps, 3);
  EXPECT_EQ(wpCtx.cx_pagePending, 0);
  EXPECT_EQ(wpCtx.cx_pageFrontier, nullptr);
  const std::string once = shape();
  // Manual: to the end at once.
  wpAutoPaginate = 0;
  wpPaginate(wpTestLine(d, 1));
  EXPECT_EQ(wpCtx.cx_pagePending, 0);
  EXPECT_EQ(shape(), once);
  // A step reports the page that holds the stop line.
  wpAutoPaginate = 1;
  wpTestCursorTo(d, 8, 0);
  wpPaginate(wpTestLine(d, 1));
  EXPECT_EQ(shape(), once);
}

// A line's page count with pagination owed paginates as far as the line,
// however many pages lie before it, and counts from the break it ends under.
TEST_F(Paginate, APageCountFarAheadPaginatesUpToItsLine) {
  std::string text;
  for (int i = 0; i < 1500; ++i) text += i + 1 < 1500 ? "pf pe fmt=1 : a<eol>\n" : "pf pe fmt=1 : z<eod>\n";
  doc(text, 1);
  wpCoreUp.paginateOne = wpPaginateStep;
  wpAutoPaginate = 1;
  wpPaginate(wpTestLine(d, 1));
  ASSERT_EQ(wpCtx.cx_pagePending, 1);
  EXPECT_EQ(wpPageLineCount(d->dc_head->ln_prev, 1), 1);
  EXPECT_EQ(wpCtx.cx_cur.cu_pageNum, 1500);
  const std::string owed = shape();
  wpAutoPaginate = 0;
  all();
  EXPECT_EQ(shape(), owed);
}

TEST_F(Paginate, BeginsAPageEarlierInsideAParagraphWithWidows) {
  doc("pf fmt=1 : a<softend>\nfmt=1 : b<softend>\nfmt=1 : c<softend>\npe fmt=1 : d<eod>\n", 3, 2);
  all();
  ASSERT_EQ(shape(), "ab/2cd");
  EXPECT_EQ(wpPaginate(wpTestLine(d, 5)) & PAG_EARLIER, PAG_EARLIER);
  doc(paras(6), 3, 2);
  all();
  EXPECT_EQ(wpPaginate(wpTestLine(d, 6)) & PAG_EARLIER, 0);
}

// Random documents: paginating step by step from any line, after an edit,
// gives what one run from scratch gives; no page is without a text line.
TEST_F(Paginate, StepwiseFromAnywhereEqualsFromScratch) {
  std::mt19937 rng(88);
  for (int round = 0; round < 40; ++round) {
    std::string text;
    const int n = 10 + static_cast<int>(rng() % 40);
    int keep = 0;
    for (int i = 0; i < n; ++i) {
      const char letter = static_cast<char>('a' + i % 26);
      const int kind = static_cast<int>(rng() % 10);
      if (kind == 0 && !keep) {
        text += "codeline : <keepon 204><eol>\n";
        keep = 1;
      } else if (kind == 1 && keep) {
        text += "codeline : <keepoff 185><eol>\n";
        keep = 0;
      } else if (kind == 2 && i > 0) {
        text += "hard : <page 1 1 0 0 0>\n";
      }
      const int f = 1 + static_cast<int>(rng() % 3);
      const int lines = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < lines; ++k) {
        std::string bits = k == 0 ? "pf " : "";
        if (k == lines - 1) bits += "pe ";
        const int note = rng() % 6 == 0;
        if (note) bits += "note ";
        text += bits + "fmt=" + std::to_string(f) + " : " + std::string(1, letter) +
                (note ? "<mark 2 0 0 1 0 9 0>" : "") + (k == lines - 1 ? "<eol>\n" : "<softend>\n");
      }
    }
    if (keep) text += "codeline : <keepoff 185><eol>\n";
    text += "pf pe fmt=1 : z<eod>\n";
    const int lpp = 2 + static_cast<int>(rng() % 5);
    const int widows = rng() % 2 ? 2 : 0;
    doc(text, lpp, widows);
    d->dc_pageWordA = static_cast<int16_t>(rng() % 2);
    all();
    const std::string scratch = shape();
    // No page without a text line.
    EXPECT_EQ(scratch.find("/2/"), std::string::npos);
    // Settling again from a random line, in automatic mode with idle steps.
    wpAutoPaginate = 1;
    const int at = 1 + static_cast<int>(rng() % static_cast<unsigned>(wpTestLineCount(d)));
    wpPaginate(wpTestLine(d, at));
    while (wpCtx.cx_pagePending && wpPaginateStep()) {}
    wpAutoPaginate = 0;
    EXPECT_EQ(shape(), scratch) << "round " << round << " from line " << at;
  }
}

}  // namespace
