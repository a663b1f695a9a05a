// The reformat driver: the cursor back on its character after its paragraph
// re-flowed, the state bits it clears, nothing without a free marker slot, a
// whole document re-flowed; renumbering of page numbers that stops at the
// first page already right, footnote numbers restarting on every page and
// counted cell by cell in tables; table cells re-flowed down their columns
// (new and freed bands, line spacing, memory running out, random tables);
// the wait message of a long pass, scrolling and repainting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "platform/cells.h"
#include "platform/scr.h"
#include "supervisor/base/state.h"
#include "tests/common/headless_screen.h"
#include "tests/common/test_clock.h"
#include "tests/wp/wp_support.h"
#include "wp/model/cursor.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"

namespace {


class Driver : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  WpCursor& cu = wpCtx.cx_cur;
  void SetUp() override {
    WpTest::SetUp();
    wpTestWindow(1, 20);
    wpCoreUp.reformatAtCursor = wpReformatAtCursor;
  }
  void TearDown() override {
    wpReformatBufFree();
    WpTest::TearDown();
  }
  void doc(const std::string& notation) {
    d = use(build(notation));
    d->dc_firstSect = 1;  // as new documents number their sections
    wpTestFixedFont(d, C);
  }
  // The cursor on the first code c of line n.
  void at(int n, char c) {
    cu.cu_line = wpTestLine(d, n);
    cu.cu_tblCol = static_cast<int16_t>(wpTblColNum(cu.cu_line));  // the column the cursor keeps
    wpCursorLineStart();
    for (int guard = 0; *cu.cu_pos != static_cast<uint8_t>(c) && guard < 200; ++guard) wpCursorNextChar();
    ASSERT_EQ(*cu.cu_pos, static_cast<uint8_t>(c));
  }
  std::vector<std::string> lines() {
    std::vector<std::string> v;
    for (int i = 1; i <= wpTestLineCount(d); ++i) {
      std::string s = wpTestDumpCodes(d, wpTestLine(d, i));
      for (size_t p; (p = s.find("<fill>")) != std::string::npos;) s.erase(p, 6);
      v.push_back(s);
    }
    return v;
  }
  int lineOf(const WpLineNode* l) {
    for (int i = 0; i <= wpTestLineCount(d); ++i)
      if (wpTestLine(d, i) == l) return i;
    return -1;
  }
};

std::string drvFmt(int cells) {
  return "format 1: ruler=1 indent=0 right=" + std::to_string(cells * C) +
         " left=0 pitch=10 align=1 spacing=2\nruler 1: 1@1440\nhead : <page 1 1 4 1 1>\n";
}

}  // namespace

TEST_F(Driver, CursorStaysOnItsCharacter) {
  // The paragraph was typed into: its second line is too long now.
  doc(drvFmt(12) +
      "pf reformat fmt=1 : aa<blank>bb<blank>cc<eol>\n"
      "reformat fmt=1 : dd<blank>eeXe<blank>ff<blank>gg<blank>hh<eol>\n"
      "pe fmt=1 : ii<eol>\n"
      "pf pe fmt=1 : next<eod>\n");
  at(2, 'X');
  wpReformatAtCursor(1);
  EXPECT_EQ(lines(), (std::vector<std::string>{"aa<blank>bb<blank>cc<blank>dd<eol>", "eeXe<blank>ff<blank>gg<eol>",
                                               "hh<blank>ii<eol>", "next<eod>"}));
  EXPECT_EQ(*cu.cu_pos, 'X');
  EXPECT_EQ(lineOf(cu.cu_line), 2);
  for (WpLineNode* s : wpMarkSlots) EXPECT_EQ(s, nullptr);
  EXPECT_EQ(wpCtx.cx_state & 0x70, 0);
  EXPECT_EQ(wpCtx.cx_spacingDelta, 0);
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(wpTestLine(d, i)->ln_flags & LN_REFORMAT) << i;
  ASSERT_FALSE(wpTestCalls.empty());
  EXPECT_EQ(wpTestCalls.back().rfind("area 1 ", 0), 0u) << wpTestCalls.back();
}

TEST_F(Driver, NothingWithoutAFreeMarkerSlot) {
  doc(drvFmt(12) + "pf pe reformat fmt=1 : aa<blank>bb<blank>cc<blank>dd<blank>ee<eod>\n");
  at(1, 'a');
  WpLineNode* taken = wpTestLine(d, 0);
  for (int i = 1; i < WP_MARK_SLOTS; ++i) wpMarkSlots[i] = taken;
  const std::string before = wpTestDump(d);
  wpCtx.cx_state |= 0x0070;
  wpCtx.cx_spacingDelta = 3;
  wpReformatAtCursor(1);
  EXPECT_EQ(wpTestDump(d), before);
  EXPECT_EQ(wpCtx.cx_state & 0x70, 0);
  EXPECT_EQ(wpCtx.cx_spacingDelta, 0);
  for (int i = 1; i < WP_MARK_SLOTS; ++i) wpMarkSlots[i] = nullptr;
}

TEST_F(Driver, WholeDocumentReflows) {
  doc(drvFmt(12) +
      "pf pe fmt=1 : aa<blank>bb<blank>cc<blank>dd<blank>ee<eol>\n"
      "pf fmt=1 : ff<eol>\n"
      "pe fmt=1 : gg<eol>\n"
      "pf pe fmt=1 : hhh<eod>\n");
  at(4, 'h');
  d->dc_changed = 0;
  wpDocReformat(0, 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"aa<blank>bb<blank>cc<blank>dd<eol>", "ee<eol>", "ff<blank>gg<eol>",
                                               "hhh<eod>"}));
  EXPECT_EQ(d->dc_changed, WP_CHANGED);
  EXPECT_EQ(lineOf(cu.cu_line), 4);
  EXPECT_EQ(*cu.cu_pos, 'h');
}

namespace {
// The page number of the page-break node n (its 40 bytes follow the mark's first three).
int pageOf(WpDocRec* d, int n) { return memGetUShort(wpTestLine(d, n)->ln_text->ck_text + 3 + PB_PAGE); }
int noteOf(WpDocRec* d, int n) { return memGetUShort(wpTestLine(d, n)->ln_text->ck_text + 3 + PB_NOTE); }
}  // namespace

TEST_F(Driver, RenumberingStopsAtThePageAlreadyRight) {
  // A break was put in after line 1: the pages after it are one behind,
  // except the last, which a later pass must not reach once one is right.
  doc(drvFmt(40) +
      "pf pe fmt=1 : one<eol>\n"
      "hard : <page 1 1 0 0 1>\n"   // 2: new, page 0
      "pf pe fmt=1 : two<eol>\n"
      "soft : <page 1 1 0 2 1>\n"   // 4: was page 2, is 3
      "pf pe fmt=1 : three<eol>\n"
      "soft : <page 1 1 0 4 1>\n"   // 6: right already
      "pf pe fmt=1 : four<eol>\n"
      "soft : <page 1 1 0 9 1>\n"   // 8: wrong, but past the stop
      "pf pe fmt=1 : five<eod>\n");
  at(1, 'o');
  EXPECT_EQ(wpRenumber(wpTestLine(d, 2), 2), 0);
  EXPECT_EQ(pageOf(d, 2), 2);
  EXPECT_EQ(pageOf(d, 4), 3);
  EXPECT_EQ(pageOf(d, 6), 4);
  EXPECT_EQ(pageOf(d, 8), 9);
  // forced, everything is counted to the end
  wpRenumber(wpTestLine(d, 1), 0x8000);
  EXPECT_EQ(pageOf(d, 8), 5);
}

TEST_F(Driver, FootnotesRestartOnEveryPage) {
  doc(drvFmt(40) +
      "pf pe note fmt=1 : a<mark 2 7 0 1 0><mark 2 7 0 2 0><eol>\n"
      "soft : <page 1 1 0 2 5>\n"
      "pf pe note fmt=1 : b<mark 2 9 0 3 0><eol>\n"
      "soft : <page 1 1 0 3 5>\n"
      "pf pe note fmt=1 : c<mark 2 9 0 4 0><mark 2 9 0 5 0><eod>\n");
  d->dc_pageWordB = 1;
  at(1, 'a');
  EXPECT_EQ(wpRenumber(wpTestLine(d, 1), 1), 1);
  EXPECT_EQ(lines()[0], "a<mark 2 1 0 1 0><mark 2 2 0 2 0><eol>");
  EXPECT_EQ(lines()[2], "b<mark 2 1 0 3 0><eol>");
  EXPECT_EQ(lines()[4], "c<mark 2 1 0 4 0><mark 2 2 0 5 0><eod>");
  EXPECT_EQ(noteOf(d, 2), 1);
  EXPECT_EQ(noteOf(d, 4), 1);
  // numbered through (mode 0): nothing restarts; a second pass rewrites nothing
  d->dc_pageWordB = 0;
  EXPECT_EQ(wpRenumber(wpTestLine(d, 1), 1), 1);
  EXPECT_EQ(lines()[4], "c<mark 2 4 0 4 0><mark 2 5 0 5 0><eod>");
  EXPECT_EQ(wpRenumber(wpTestLine(d, 1), 1), 0);
}

// ---- tables ------------------------------------------------------------------------------
namespace {
// Three columns of 8 cells each (at 10 cpi), then one paragraph below.
std::string tableFmts(int spacing = 2) {
  const std::string sp = " spacing=" + std::to_string(spacing) + "\n";
  return "format 1: ruler=1 indent=0 right=5760 left=0 pitch=10 align=1 spacing=2\n"
         "format 2: ruler=1 indent=0 right=1152 left=0 pitch=10 align=1" + sp +
         "format 3: ruler=1 indent=0 right=2592 left=1440 pitch=10 align=1" + sp +
         "format 4: ruler=1 indent=0 right=4032 left=2880 pitch=10 align=1" + sp +
         "ruler 1: 1@1440\nhead : <page 1 1 4 1 1>\n";
}
const char* const kCol[] = {"", "fmt=2 right=1152", "fmt=3 left=1440 right=2592", "fmt=4 left=2880 right=4032"};
std::string cell(const std::string& bits, int row, int col, const std::string& text) {
  std::string r = std::to_string(row), c = std::to_string(col);
  return "table " + bits + (bits.empty() ? "" : " ") + kCol[col] + " : <table 1 " + r + " " + c + " 0 0>|" + text + "\n";
}
std::string spacer(int row, int col, int band = 0) {
  return std::string("table spacing ") + kCol[col] + " : <table 1 " + std::to_string(row) + " " + std::to_string(col) +
         " 0 " + std::to_string(band) + ">|<eol>\n";
}
}  // namespace

TEST_F(Driver, TableCellReflowsOnlyItsColumn) {
  // The middle cell was typed into. Its neighbours hold two short lines each
  // that would join if they were re-flowed.
  doc(tableFmts() +
      "pf pe fmt=1 : before<eol>\n" +                                  // 1
      cell("pf", 1, 1, "x1<eol>") +                                   // 2
      cell("pf reformat", 1, 2, "bb<blank>cc<blank>dd<blank>eX<blank>gg<blank>hh<eol>") +  // 3
      cell("pf", 1, 3, "z1<eol>") +                                   // 4
      cell("pe", 1, 1, "x2<eol>") +                                   // 5
      cell("pe", 1, 2, "ff<eol>") +                                   // 6
      cell("pe", 1, 3, "z2<eol>") +                                   // 7
      cell("pf pe", 2, 1, "r1<eol>") + cell("pf pe", 2, 2, "r2<eol>") + cell("pf pe", 2, 3, "r3<eol>") +
      "pf pe fmt=1 : after<eod>\n");
  at(3, 'X');
  wpReformatAtCursor(1);
  const std::vector<std::string> want = {
      "before<eol>",
      "x1<eol>", "bb<blank>cc<blank>dd<eol>", "z1<eol>",
      "x2<eol>", "eX<blank>gg<blank>hh<eol>", "z2<eol>",
      "<eol>", "ff<eol>", "<eol>",                 // a new band: fillers beside the pushed-down line
      "r1<eol>", "r2<eol>", "r3<eol>",
      "after<eod>"};
  std::vector<std::string> got = lines();
  for (std::string& s : got)
    if (s.rfind("<table", 0) == 0) s.erase(0, s.find('>') + 2);
  EXPECT_EQ(got, want);
  // the new band belongs to row 1, its outer cells are spacing lines
  for (int n : {8, 9, 10}) EXPECT_EQ(wpTblRow(wpTestLine(d, n)), 1) << n;
  EXPECT_EQ(wpTestLine(d, 8)->ln_kind & LK_SPACING, LK_SPACING);
  EXPECT_EQ(wpTestLine(d, 9)->ln_kind & LK_SPACING, 0);
  EXPECT_EQ(wpTestLine(d, 10)->ln_kind & LK_SPACING, LK_SPACING);
  EXPECT_TRUE(wpTestLine(d, 9)->ln_flags & LN_PARA_END);
  EXPECT_FALSE(wpTestLine(d, 3)->ln_flags & LN_PARA_END);
  for (int i = 1; i <= wpTestLineCount(d); ++i) EXPECT_FALSE(wpTestLine(d, i)->ln_flags & LN_REFORMAT) << i;
  EXPECT_EQ(lineOf(cu.cu_line), 6);
  EXPECT_EQ(*cu.cu_pos, 'X');
  EXPECT_EQ(wpCtx.cx_spacingDelta, 0);
  // every cell re-flowed, then once more: the second pass changes nothing
  wpDocReformat(0, 0);
  const std::string once = wpTestDump(d);
  EXPECT_NE(once.find("x1<blank>x2<eol>"), std::string::npos) << once;
  wpDocReformat(0, 0);
  EXPECT_EQ(wpTestDump(d), once);
}

TEST_F(Driver, FlaggedCellsOfABandReflowColumnByColumn) {
  // Two cells of the band were changed: both re-flow, the third column not;
  // the band their second lines leave holds nothing but fillers and goes.
  doc(tableFmts() +
      cell("pf reformat", 1, 1, "p1<eol>") +  // 1
      cell("pf reformat", 1, 2, "q1<eol>") +  // 2
      cell("pf pe", 1, 3, "s1<eol>") +        // 3
      cell("pe", 1, 1, "p2<eol>") +           // 4
      cell("pe", 1, 2, "q2<eol>") +           // 5
      spacer(1, 3) +                          // 6
      cell("pf pe", 2, 1, "t1<eol>") + cell("pf pe", 2, 2, "t2<eol>") + cell("pf pe", 2, 3, "t3<eol>") +
      "pf pe fmt=1 : after<eod>\n");
  at(1, 'p');
  wpReformatAtCursor(1);
  std::vector<std::string> got = lines();
  for (std::string& s : got)
    if (s.rfind("<table", 0) == 0) s.erase(0, s.find('>') + 2);
  EXPECT_EQ(got, (std::vector<std::string>{"p1<blank>p2<eol>", "q1<blank>q2<eol>", "s1<eol>", "t1<eol>", "t2<eol>",
                                           "t3<eol>", "after<eod>"}));
  EXPECT_EQ(lineOf(cu.cu_line), 1);
  EXPECT_EQ(*cu.cu_pos, 'p');
  for (int i = 1; i <= wpTestLineCount(d); ++i) EXPECT_FALSE(wpTestLine(d, i)->ln_flags & LN_REFORMAT) << i;
}

TEST_F(Driver, DoubleSpacedCellKeepsASpacingLineAfterEachLine) {
  // Two double-spaced columns: every text line of a cell is followed by a
  // spacing line of its line spacing (band kind 1), also the one pushed down.
  doc("format 1: ruler=1 indent=0 right=5760 left=0 pitch=10 align=1 spacing=2\n"
      "format 2: ruler=1 indent=0 right=1152 left=0 pitch=10 align=1 spacing=4\n"
      "format 3: ruler=1 indent=0 right=2592 left=1440 pitch=10 align=1 spacing=4\n"
      "ruler 1: 1@1440\nhead : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 : before<eol>\n"
      "table pf pe fmt=2 right=1152 : <table 1 1 1 0 0>|x1<eol>\n"
      "table pf pe reformat fmt=3 left=1440 right=2592 : <table 1 1 2 0 0>|bb<blank>cc<blank>dd<blank>eX<blank>gg<eol>\n"
      "table spacing fmt=2 right=1152 : <table 1 1 1 0 1>|<eol>\n"
      "table spacing fmt=3 left=1440 right=2592 : <table 1 1 2 0 1>|<eol>\n"
      "pf pe fmt=1 : after<eod>\n");
  at(3, 'X');
  wpReformatAtCursor(1);
  struct Want {
    const char* text;
    int col, spacing, band;
  } want[] = {{"x1<eol>", 1, 0, 0},  {"bb<blank>cc<blank>dd<eol>", 2, 0, 0}, {"<eol>", 1, 1, 1},
              {"<eol>", 2, 1, 1},    {"<eol>", 1, 1, 0},                    {"eX<blank>gg<eol>", 2, 0, 0},
              {"<eol>", 1, 1, 0},    {"<eol>", 2, 1, 1}};
  ASSERT_EQ(wpTestLineCount(d), 10) << wpTestDump(d);
  for (int i = 0; i < 8; ++i) {
    WpLineNode* l = wpTestLine(d, i + 2);
    WpTblHeader h;
    ASSERT_TRUE(wpTblHeaderGet(l, &h)) << i;
    std::string codes = wpTestDumpCodes(d, l);
    codes.erase(0, codes.find('>') + 2);
    for (size_t p; (p = codes.find("<fill>")) != std::string::npos;) codes.erase(p, 6);
    EXPECT_EQ(codes, want[i].text) << i;
    EXPECT_EQ(h.th_col, want[i].col) << i;
    EXPECT_EQ((l->ln_kind & LK_SPACING) != 0, want[i].spacing != 0) << i;
    if (want[i].spacing) {
      EXPECT_EQ(h.th_band, want[i].band) << i;
    }
  }
  EXPECT_EQ(lineOf(cu.cu_line), 7);
  EXPECT_EQ(*cu.cu_pos, 'X');
}

// ---- the wait message ------------------------------------------------------------------------
namespace {
struct Write {
  int row, col;
  std::string text;
};
std::vector<Write> writes;
int recordWrite(const char* text, int, int row, int col) {
  if (std::string(text).find_first_not_of(' ') != std::string::npos) writes.push_back({row, col, text});
  return col + static_cast<int>(std::strlen(text));
}
// Every block the pass takes costs three seconds.
void* slowAlloc(size_t n) {
  TestClock::advance(3000);
  return memAllocZero(n);
}
// An 80 by 25 screen whose status row shows the wait message number as text
// and the mode indicators.
void statusRowSetUp(int number, const char* text) {
  superStateReset();
  superLayoutFromScreen(80, 25);
  for (auto [n, t] : std::initializer_list<std::pair<int, const char*>>{{number, text}, {44, "Ins"}, {45, "Ovr"}, {46, "Mode "}})
    wpTestMessageSet(n, t);
}
// What run writes at column 70 of the status row, in order, with blocks taken from alloc.
template <typename Run>
std::vector<std::string> statusShown(void* (*alloc)(size_t), Run run) {
  writes.clear();
  scrHookPutString(recordWrite);
  wpAllocHook = alloc;
  run();
  wpAllocHook = memAllocZero;
  scrHookPutString(nullptr);
  std::vector<std::string> shown;
  for (const Write& w : writes)
    if (w.col == 70 && w.row == 25) shown.push_back(w.text);
  return shown;
}
}  // namespace

TEST_F(Driver, LongPassShowsItsMessageThenTheModes) {
  TestClock clock;
  statusRowSetUp(WP_MSG_REFORMATTING, "Reflowing");
  const std::string text =
      "pf pe reformat fmt=1 : aa<blank>bb<blank>cc<blank>dd<blank>ee<blank>ff<blank>gg<blank>hh<blank>ii<eod>\n";
  struct Case {
    void* (*alloc)(size_t);
    std::vector<std::string> shown;  // at column 70 of the status row, in order
  } cases[] = {{memAllocZero, {}}, {slowAlloc, {"Reflowing", "Mode "}}};
  for (const Case& c : cases) {
    doc(drvFmt(12) + text);
    at(1, 'a');
    EXPECT_EQ(statusShown(c.alloc, [] { wpReformatAtCursor(1); }), c.shown);
    EXPECT_EQ(lines().size(), 3u);  // the pass itself went through
  }
  superStateReset();
}

TEST_F(Driver, LongRenumberingShowsItsMessageThenTheModes) {
  // The lines the walk meets still want re-flowing, and every block that
  // takes costs three seconds.
  TestClock clock;
  statusRowSetUp(WP_MSG_RENUMBERING, "Counting");
  std::string text;
  for (int i = 0; i < 4; ++i) text += "pf pe reformat fmt=1 : aa<blank>bb<blank>cc<blank>dd<blank>ee<eol>\n";
  doc(drvFmt(12) + text + "pf pe fmt=1 : end<eod>\n");
  at(5, 'e');
  const std::vector<std::string> shown = statusShown(slowAlloc, [&] { wpRenumber(wpTestLine(d, 1), 0x8000); });
  EXPECT_EQ(shown, (std::vector<std::string>{"Counting", "Mode "}));
  EXPECT_EQ(wpTestLineCount(d), 9);  // each paragraph re-flowed into two lines
  superStateReset();
}

// ---- what is repainted ------------------------------------------------------------------------

TEST_F(Driver, TextGrowingPastTheWindowScrollsIt) {
  // A window of rows 1 to 4; the paragraph on row 4 gets a second line.
  ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, false));
  wpCtx.cx_winCopy.wr_bottom = 4;
  doc(drvFmt(12) +
      "pf pe fmt=1 : l1<eol>\npf pe fmt=1 : l2<eol>\npf pe fmt=1 : l3<eol>\n"
      "pf pe reformat fmt=1 : aa<blank>bb<blank>cc<blank>dd<blank>eX<eod>\n");
  at(4, 'X');
  cu.cu_row = 4;
  scrPutString("second", 7, 2, 1);
  wpTestCalls.clear();
  wpReformatAtCursor(1);
  EXPECT_EQ(lineOf(cu.cu_line), 5);
  EXPECT_EQ(cu.cu_row, 4);
  // the rows moved up by one; the paragraph's rows, now 3 and 4, are painted
  char row[8] = {};
  gioCellsRead(0, 0, row, 6);
  EXPECT_STREQ(row, "second");
  ASSERT_FALSE(wpTestCalls.empty());
  EXPECT_EQ(wpTestCalls.back(), "area 3 4 1 78 0");
  headlessScreenClose();
}

TEST_F(Driver, ARewrittenNumberRepaintsToTheWindowBottom) {
  // Renumbering was asked for; the footnote below shows 7 where 1 belongs
  // in one case and is right in the other.
  for (int shown : {7, 1}) {
    doc(drvFmt(12) +
        "pf pe reformat fmt=1 : aa<blank>bb<eol>\n"
        "pf pe note fmt=1 : x<mark 2 " + std::to_string(shown) + " 0 1 0><eol>\n"
        "pf pe fmt=1 : end<eod>\n");
    at(1, 'b');
    cu.cu_row = 1;
    wpTestCalls.clear();
    wpCtx.cx_state |= 0x20;
    wpReformatAtCursor(1);
    EXPECT_EQ(lines()[1], "x<mark 2 1 0 1 0><eol>");
    ASSERT_FALSE(wpTestCalls.empty());
    EXPECT_EQ(wpTestCalls.back(), shown == 1 ? "area 1 1 1 78 0" : "area 1 20 1 78 0") << shown;
    EXPECT_EQ(wpCtx.cx_state & 0x70, 0);
  }
}

TEST_F(Driver, NewSectionWithoutStartPageCountsOnOrRestarts) {
  // Page numbering mode 2 starts every section at page 1 unless the section
  // names its first page; otherwise the pages count on.
  for (auto [mode, want] : {std::pair{1, 3}, std::pair{2, 1}}) {
    doc(drvFmt(40) +
        "pf pe fmt=1 : one<eol>\n"
        "hard : <page 1 1 0 5 1>\n"   // 2: page 2
        "pf pe fmt=1 : two<eol>\n"
        "hard : <page 2 2 4 9 1>\n"   // 4: a new section
        "pf pe fmt=1 : three<eod>\n");
    d->dc_pageWordA = static_cast<int16_t>(mode);
    at(1, 'o');
    wpRenumber(wpTestLine(d, 1), 2);
    EXPECT_EQ(pageOf(d, 2), 2) << mode;
    EXPECT_EQ(pageOf(d, 4), want) << mode;
  }
}

TEST_F(Driver, RepaintAllPaintsEveryWindowAndKeepsTheCursor) {
  doc(drvFmt(12) + "pf pe fmt=1 : aa<blank>bX<eol>\npf pe fmt=1 : cc<eod>\n");
  WpWinRec one = wpCtx.cx_winCopy, two = wpCtx.cx_winCopy;
  one.wr_number = 1;
  two.wr_number = 2;
  one.wr_doc = two.wr_doc = d;
  one.wr_next = &two;
  wpCtx.cx_wins = &one;
  wpCtx.cx_win = &one;
  wpCtx.cx_winCopy = one;
  at(1, 'X');
  cu.cu_row = 1;
  const int row = cu.cu_row;
  for (int n : {44, 46, 70, 188, 189}) wpTestMessageSet(n, "-");  // the status line's texts
  wpRepaintAfterProc = 1;
  wpTestCalls.clear();
  wpRepaintAll();
  // the other window, then the current one, each with its frame
  std::vector<std::string> paints;
  for (const std::string& c : wpTestCalls)
    if (c.rfind("redisplay", 0) == 0) paints.push_back(c);
  EXPECT_EQ(paints, (std::vector<std::string>{"redisplay 1 1", "redisplay 1 1"}));
  EXPECT_EQ(wpCtx.cx_win, &one);
  EXPECT_EQ(wpCtx.cx_winCopy.wr_number, 1);
  EXPECT_EQ(lineOf(cu.cu_line), 1);
  EXPECT_EQ(*cu.cu_pos, 'X');
  EXPECT_EQ(cu.cu_row, row);
  EXPECT_EQ(wpRepaintAfterProc, 0);
  // zoomed: nothing
  wpTestCalls.clear();
  wpCtx.cx_zoomed = 1;
  wpRepaintAll();
  EXPECT_TRUE(wpTestCalls.empty());
  wpCtx.cx_zoomed = 0;
  wpCtx.cx_wins = wpCtx.cx_win = nullptr;
}

TEST_F(Driver, WholeDocumentReflowTakesEveryCell) {
  doc(tableFmts() +
      "pf fmt=1 : aa<eol>\n"
      "pe fmt=1 : bb<eol>\n" +
      cell("pf", 1, 1, "p1<eol>") + cell("pf", 1, 2, "q1<eol>") +
      cell("pe", 1, 1, "p2<eol>") + cell("pe", 1, 2, "q2<eol>") +
      cell("pf pe", 2, 1, "r1<eol>") + cell("pf", 2, 2, "s1<eol>") +
      spacer(2, 1) + cell("pe", 2, 2, "s2<eol>") +
      "pf pe fmt=1 : after<eod>\n");
  at(11, 'a');
  wpDocReformat(0, 0);
  std::vector<std::string> got = lines();
  for (std::string& s : got)
    if (s.rfind("<table", 0) == 0) s.erase(0, s.find('>') + 2);
  EXPECT_EQ(got, (std::vector<std::string>{"aa<blank>bb<eol>", "p1<blank>p2<eol>", "q1<blank>q2<eol>", "r1<eol>",
                                           "s1<blank>s2<eol>", "after<eod>"}));
  for (int i = 1; i <= wpTestLineCount(d); ++i) EXPECT_FALSE(wpTestLine(d, i)->ln_flags & LN_REFORMAT) << i;
  EXPECT_EQ(lineOf(cu.cu_line), 6);
  EXPECT_EQ(*cu.cu_pos, 'a');
  EXPECT_EQ(d->dc_changed, WP_CHANGED);
}

TEST_F(Driver, CellReflowOutOfMemoryLosesNoText) {
  // Memory runs out at each allocation of a cell's growth in turn: the
  // column keeps its characters in order and every line one line end.
  wpTestAllocInstall();
  wpTestMessageSet(WP_MSG_REFORMAT_STOPPED, "m2200");
  auto column = [&](int col, std::string* text, int* ends) {
    text->clear();
    *ends = 0;
    for (int i = 1; i <= wpTestLineCount(d); ++i) {
      WpLineNode* l = wpTestLine(d, i);
      if (wpTblColNum(l) != col) continue;
      std::string codes = wpTestDumpCodes(d, l);
      codes.erase(0, codes.find('>') + 2);
      EXPECT_EQ(codes.size() - codes.rfind("<eol>"), 5u) << i << " " << codes;
      for (size_t p = 0; (p = codes.find("<eol>", p)) != std::string::npos; p += 5) ++*ends;
      for (size_t p; (p = codes.find('<')) != std::string::npos;) codes.erase(p, codes.find('>', p) - p + 1);
      std::erase(codes, '|');  // a line whose new text could not be written keeps its chunks
      *text += codes;
    }
  };
  int calls = 0;
  for (int failAt = 0; failAt == 0 || failAt <= calls; ++failAt) {
    doc(tableFmts() +
        cell("pf", 1, 1, "x1<eol>") + cell("pf reformat", 1, 2, "bb<blank>cc<blank>dd<blank>ee<blank>gg<blank>hh<eol>") +
        cell("pe", 1, 1, "x2<eol>") + cell("pe", 1, 2, "ff<eol>") +
        "pf pe fmt=1 : after<eod>\n");
    at(2, 'e');
    const int lines0 = wpTestLineCount(d);
    wpTestAllocFailAt(failAt);
    wpTestAllocCalls = 0;
    wpReformatAtCursor(0);
    if (!failAt) {
      calls = wpTestAllocCalls;
      EXPECT_GT(calls, 3);  // the split and the new band take blocks
    }
    wpTestAllocFailAt(0);
    std::string text;
    int ends = 0;
    column(2, &text, &ends);
    EXPECT_EQ(text, "bbccddeegghhff") << failAt;
    column(1, &text, &ends);
    EXPECT_EQ(text, "x1x2") << failAt;
    EXPECT_GE(wpTestLineCount(d), lines0 - 2) << failAt;
    wpCtx.cx_abort = 0;
  }
}

TEST_F(Driver, FootnotesInATableCountCellByCell) {
  // The first cell's two lines come before the second cell.
  doc(tableFmts() +
      "pf pe fmt=1 : top<eol>\n" +
      cell("pf note", 1, 1, "a<mark 2 9 0 1 0><eol>") + cell("pf pe note", 1, 2, "b<mark 2 9 0 2 0><eol>") +
      cell("pe note", 1, 1, "c<mark 2 9 0 3 0><eol>") + spacer(1, 2) +
      "pf pe note fmt=1 : d<mark 2 9 0 4 0><eod>\n");
  at(1, 't');
  EXPECT_EQ(wpRenumber(wpTestLine(d, 1), 1), 1);
  std::vector<std::string> got = lines();
  EXPECT_EQ(got[1].substr(got[1].find('>') + 2), "a<mark 2 1 0 1 0><eol>");
  EXPECT_EQ(got[3].substr(got[3].find('>') + 2), "c<mark 2 2 0 3 0><eol>");
  EXPECT_EQ(got[2].substr(got[2].find('>') + 2), "b<mark 2 3 0 2 0><eol>");
  EXPECT_EQ(got[5], "d<mark 2 4 0 4 0><eod>");
}

TEST_F(Driver, DoubleSpacedCellsJoiningGiveUpTheirBands) {
  // The second cell's two lines join; the bands below its first line that
  // hold nothing but fillers then go, its own spacing line stays.
  doc("format 1: ruler=1 indent=0 right=5760 left=0 pitch=10 align=1 spacing=2\n"
      "format 2: ruler=1 indent=0 right=1152 left=0 pitch=10 align=1 spacing=4\n"
      "format 3: ruler=1 indent=0 right=2592 left=1440 pitch=10 align=1 spacing=4\n"
      "ruler 1: 1@1440\nhead : <page 1 1 4 1 1>\n"
      "table pf pe fmt=2 right=1152 : <table 1 1 1 0 0>|y1<eol>\n"
      "table pf reformat fmt=3 left=1440 right=2592 : <table 1 1 2 0 0>|x1<eol>\n"
      "table spacing fmt=2 right=1152 : <table 1 1 1 0 1>|<eol>\n"
      "table spacing fmt=3 left=1440 right=2592 : <table 1 1 2 0 1>|<eol>\n"
      "table spacing fmt=2 right=1152 : <table 1 1 1 0 0>|<eol>\n"
      "table pe fmt=3 left=1440 right=2592 : <table 1 1 2 0 0>|x2<eol>\n"
      "table spacing fmt=2 right=1152 : <table 1 1 1 0 0>|<eol>\n"
      "table spacing fmt=3 left=1440 right=2592 : <table 1 1 2 0 1>|<eol>\n"
      "pf pe fmt=1 : after<eod>\n");
  at(2, 'x');
  wpReformatAtCursor(1);
  ASSERT_EQ(wpTestLineCount(d), 5) << wpTestDump(d);
  EXPECT_EQ(wpTestDumpLine(d, wpTestLine(d, 2)), "table pf pe fmt=3 left=1440 right=2592 : <table 1 1 2 0 0>|x1<blank>x2<eol>");
  for (int n : {3, 4}) {
    WpTblHeader h;
    ASSERT_TRUE(wpTblHeaderGet(wpTestLine(d, n), &h));
    EXPECT_EQ(wpTestLine(d, n)->ln_kind & LK_SPACING, LK_SPACING) << n;
    EXPECT_EQ(h.th_band, 1) << n;
  }
  EXPECT_EQ(lineOf(cu.cu_line), 2);
  EXPECT_EQ(*cu.cu_pos, 'x');
}

TEST_F(Driver, RandomTablesKeepTheirCellsAndTheirShape) {
  // Tables of three columns with random cells. Every line re-flowed: each
  // cell keeps its letters in order, the bands keep three columns in order
  // with one line end a line, rows stay where they were, and a second
  // re-flow changes nothing but filler. One cell re-flowed: no other cell
  // changes and the cursor stays on its letter.
  uint32_t state = 7;
  auto in = [&](int lo, int hi) {
    state = state * 1103515245u + 12345u;
    return lo + static_cast<int>((state >> 16) % static_cast<uint32_t>(hi - lo + 1));
  };
  auto shown = [&] {
    std::string s = wpTestDump(d);
    for (size_t p; (p = s.find("<fill>")) != std::string::npos;) s.erase(p, 6);
    return s;
  };
  using Cells = std::vector<std::vector<std::vector<std::string>>>;  // [row][col] lines, codes
  // The cells as they stand: [row][col] lines (codes without filler), rows from 0.
  int spacing = 2;
  auto readCells = [&](int rows) {
    Cells got(static_cast<size_t>(rows), std::vector<std::vector<std::string>>(4));
    int expectCol = 1, lastRow = 1;
    WpLineNode* lastOfCol[4] = {};  // double spacing: a text line's next line in its cell is a spacing line
    for (int i = 2; i < wpTestLineCount(d); ++i) {
      WpLineNode* l = wpTestLine(d, i);
      WpTblHeader h;
      if (!wpTblHeaderGet(l, &h)) {
        ADD_FAILURE() << "line " << i << " is no table line";
        break;
      }
      EXPECT_EQ(h.th_col, expectCol) << "line " << i;
      EXPECT_GE(h.th_row, lastRow);
      if (h.th_row != lastRow) std::fill(std::begin(lastOfCol), std::end(lastOfCol), nullptr);
      lastRow = h.th_row;
      expectCol = expectCol % 3 + 1;
      if (spacing == 4 && h.th_col <= 3) {
        WpLineNode* above = lastOfCol[h.th_col];
        if (above && !(above->ln_kind & LK_SPACING)) {
          EXPECT_TRUE((l->ln_kind & LK_SPACING) && h.th_band == 1) << "line " << i << " under a text line";
        }
        lastOfCol[h.th_col] = l;
      }
      std::string codes = wpTestDumpCodes(d, l);
      codes.erase(0, codes.find('>') + 2);
      for (size_t p; (p = codes.find("<fill>")) != std::string::npos;) codes.erase(p, 6);
      int ends = 0;
      for (size_t p = 0; (p = codes.find("<eol>", p)) != std::string::npos; p += 5) ++ends;
      EXPECT_EQ(ends, 1) << codes;
      if (!(l->ln_kind & LK_SPACING) && h.th_row >= 1 && h.th_row <= rows)
        got[static_cast<size_t>(h.th_row - 1)][h.th_col].push_back(codes);
    }
    EXPECT_EQ(expectCol, 1) << "a band is short";
    return got;
  };
  auto letters = [](const std::vector<std::string>& lines) {
    std::string t;
    for (std::string codes : lines) {
      for (size_t p; (p = codes.find('<')) != std::string::npos;) codes.erase(p, codes.find('>', p) - p + 1);
      std::erase(codes, '|');
      t += codes;
    }
    return t;
  };
  for (int round = 0; round < 25 && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    spacing = in(0, 2) ? 2 : 4;
    const int rows = in(1, 3);
    Cells cells(static_cast<size_t>(rows), std::vector<std::vector<std::string>>(4));
    for (auto& row : cells)
      for (int c = 1; c <= 3; ++c) {
        const int words = in(1, 9), lines = std::min(words, in(1, 4));
        std::vector<std::string>& t = row[c];
        for (int w = 0, l = 0; w < words; ++w) {
          std::string word;
          for (int k = in(1, 7); k > 0; --k) word += static_cast<char>('a' + in(0, 25));
          if (static_cast<int>(t.size()) <= l) t.emplace_back();
          else t.back() += "<blank>";
          t.back() += word;
          // the remaining words fill the remaining lines
          if (l < lines - 1 && (words - w - 1 == lines - l - 1 || in(0, 1))) ++l;
        }
        for (std::string& line : t) line += "<eol>";
        if (spacing == 4)  // each text line followed by its spacing line
          for (size_t i = t.size(); i-- > 0;) t.insert(t.begin() + static_cast<long>(i) + 1, "");
      }
    // The document, with the lines of one cell flagged (row 0: none).
    auto notation = [&](int flagRow, int flagCol) {
      std::string n = tableFmts(spacing) + "pf pe fmt=1 : top<eol>\n";
      for (int r = 1; r <= rows; ++r) {
        const auto& row = cells[static_cast<size_t>(r - 1)];
        size_t bands = 0;
        for (int c = 1; c <= 3; ++c) bands = std::max(bands, row[c].size());
        for (size_t b = 0; b < bands; ++b)
          for (int c = 1; c <= 3; ++c) {
            const std::vector<std::string>& t = row[c];
            if (b >= t.size() || t[b].empty()) {
              n += spacer(r, c, b < t.size() ? 1 : 0);
              continue;
            }
            const size_t last = spacing == 4 ? t.size() - 2 : t.size() - 1;
            std::string bits = std::string(b == 0 ? " pf" : "") + (b == last ? " pe" : "") +
                               (r == flagRow && c == flagCol ? " reformat" : "");
            n += cell(bits.empty() ? bits : bits.substr(1), r, c, t[b]);
          }
      }
      return n + "pf pe fmt=1 : end<eod>\n";
    };
    doc(notation(0, 0));
    at(1, 't');
    wpDocReformat(0, 0);
    Cells got = readCells(rows);
    for (int r = 0; r < rows; ++r)
      for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(letters(got[static_cast<size_t>(r)][c]), letters(cells[static_cast<size_t>(r)][c])) << r << c;
    const std::string once = shown();
    wpDocReformat(0, 0);
    EXPECT_EQ(shown(), once);

    // One cell flagged, the cursor on its first letter.
    const int fr = in(1, rows), fc = in(1, 3);
    doc(notation(fr, fc));
    int first = 2;
    while (wpTblRow(wpTestLine(d, first)) != fr || wpTblColNum(wpTestLine(d, first)) != fc) ++first;
    const char letter = cells[static_cast<size_t>(fr - 1)][fc][0][0];
    at(first, letter);
    wpReformatAtCursor(1);
    got = readCells(rows);
    for (int r = 0; r < rows; ++r)
      for (int c = 1; c <= 3; ++c) {
        if (r == fr - 1 && c == fc) {
          EXPECT_EQ(letters(got[static_cast<size_t>(r)][c]), letters(cells[static_cast<size_t>(r)][c]));
        } else {
          std::vector<std::string> text = cells[static_cast<size_t>(r)][c];
          std::erase(text, std::string());  // the spacing lines
          EXPECT_EQ(got[static_cast<size_t>(r)][c], text) << r << c;
        }
      }
    EXPECT_EQ(lineOf(cu.cu_line), first);
    EXPECT_EQ(*cu.cu_pos, static_cast<uint8_t>(letter));
  }
}

TEST_F(Driver, MaskedWholeDocumentReflowEntersATableAtItsFirstColumn) {
  // Only the first column's lines are taken, and the line before the table
  // is indented past that column's edge: the walk still enters the table at
  // its first column.
  std::string fmts = tableFmts();
  fmts.insert(fmts.find("ruler 1"), "format 5: ruler=1 indent=0 right=5760 left=2160 pitch=10 align=1 spacing=2\n");
  doc(fmts + "pf pe reformat fmt=5 left=2160 right=5760 : before<eol>\n" +
      cell("pf note", 1, 1, "p1<eol>") + cell("pf", 1, 2, "q1<eol>") + cell("pf", 1, 3, "s1<eol>") +
      cell("pe note", 1, 1, "p2<eol>") + cell("pe", 1, 2, "q2<eol>") + cell("pe", 1, 3, "s2<eol>") +
      "pf pe fmt=1 : after<eod>\n");
  at(1, 'b');
  wpDocReformat(LN_HAS_NOTE, 0);
  std::vector<std::string> got = lines();
  for (std::string& s : got)
    if (s.rfind("<table", 0) == 0) s.erase(0, s.find('>') + 2);
  EXPECT_EQ(got, (std::vector<std::string>{"before<eol>", "p1<blank>p2<eol>", "q1<eol>", "s1<eol>", "<eol>", "q2<eol>",
                                           "s2<eol>", "after<eod>"}));
}

TEST_F(Driver, PageRenumberingGoesOnPastABreakThatChangedSection) {
  // A section break was taken out before break 2: its page number is right
  // but its section is not, so the pages after it are counted on.
  doc(drvFmt(40) +
      "pf pe fmt=1 : one<eol>\n"
      "soft : <page 2 2 0 2 1>\n"   // 2: was in section 2, page right
      "pf pe fmt=1 : two<eol>\n"
      "soft : <page 2 2 0 9 1>\n"   // 4: page wrong
      "pf pe fmt=1 : three<eod>\n");
  at(1, 'o');
  wpRenumber(wpTestLine(d, 1), 2);
  EXPECT_EQ(pageOf(d, 2), 2);
  EXPECT_EQ(pageOf(d, 4), 3);
  EXPECT_EQ(memGetUShort(wpTestLine(d, 4)->ln_text->ck_text + 3 + PB_SECT_NUM), 1);
}
