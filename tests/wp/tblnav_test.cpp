// Tables in motion and in the making, on a three-column table of two rows of
// two bands each (the second band of row 1 partly spacing lines): the
// cursor's vertical steps column by column, the layout order, rows and edges,
// the cursor's column steps and vertical moves into a table; then the header
// mark's bytes, band and row copies, font repair and the spacing hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wp/wp_support.h"
#include "wp/model/cursor.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"

namespace {

class TableAreas : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  WpCursor& cu = wpCtx.cx_cur;
  void open(const char* notation) { d = use(build(notation)); }
  WpLineNode* L(int n) { return wpTestLine(d, n); }
  int at(const WpLineNode* l) {
    for (int i = 0;; ++i)
      if (wpTestLine(d, i) == l) return i;
  }
  // Line numbers a step visits from `from` until it fails.
  std::vector<int> walk(int (*step)(WpLineNode**), int from) {
    std::vector<int> seen;
    WpLineNode* p = L(from);
    for (int guard = 0; guard < 40; ++guard) {
      seen.push_back(at(p));
      if (!step(&p)) break;
    }
    return seen;
  }
};

}  // namespace

TEST_F(TableAreas, CursorStepsWalkColumnByColumn) {
  open(wpTestTableDoc);
  // Down through column 1 of every row, then on into column 2 from the top ...
  EXPECT_EQ(walk(wpLineDown, 1), (std::vector<int>{1, 2, 5, 8, 11, 3, 9, 12, 4, 10, 13, 14}));
  // ... and up the same way back, entering from below at the last column's bottom.
  EXPECT_EQ(walk(wpLineUp, 14), (std::vector<int>{14, 13, 10, 4, 12, 9, 3, 11, 8, 5, 2, 1}));
  // The abort word stops every move.
  wpCtx.cx_abort = 1;
  WpLineNode* p = L(11);
  EXPECT_EQ(wpLineDown(&p), 0);
  EXPECT_EQ(p, L(11));
}

TEST_F(TableAreas, LayoutOrderIsCellByCell) {
  open(wpTestTableDoc);
  EXPECT_EQ(walk(wpLayoutNext, 1), (std::vector<int>{1, 2, 5, 3, 4, 8, 11, 9, 12, 10, 13, 14}));
  EXPECT_EQ(walk(wpLayoutPrev, 14), (std::vector<int>{14, 13, 10, 12, 9, 11, 8, 4, 3, 5, 2, 1}));
  EXPECT_EQ(wpHideKinds, WP_HIDE_KINDS_START);
}

TEST_F(TableAreas, RowsAndEdges) {
  open(wpTestTableDoc);
  struct Edge {
    int line, flags, edge;
  } edges[] = {{2, 0x1, 1}, {5, 0x1, 0}, {8, 0x1, 0}, {8, 0x11, 1}, {11, 0x0, 1},
               {5, 0x10, 1}, {6, 0x10, 1}, {3, 0x10, 0}, {13, 0x0, 1}, {1, 0x1, 1}};
  for (const Edge& e : edges) EXPECT_EQ(wpTblRowEdge(L(e.line), e.flags), e.edge) << e.line << " " << e.flags;
  EXPECT_TRUE(wpTblAtEnd(L(13)));
  EXPECT_FALSE(wpTblAtEnd(L(10)));
  EXPECT_TRUE(wpTblBandIsSpacing(L(7), 0) == 0);  // a band with a text line is no spacing band
  struct Move {
    int (*move)(WpLineNode**);
    int from, to;
  } moves[] = {{wpTblRowFirst, 7, 2}, {wpTblRowLast, 3, 7}, {wpTblRowFirst, 12, 8},
               {wpTblRowLast, 8, 13}, {wpTblStart, 12, 2}, {wpTblRowFirst, 1, 0}};
  for (const Move& m : moves) {
    WpLineNode* p = L(m.from);
    EXPECT_EQ(m.move(&p), m.to ? 1 : 0) << m.from;
    EXPECT_EQ(at(p), m.to ? m.to : m.from) << m.from;
  }
  WpLineNode* p = L(3);
  EXPECT_EQ(wpTblGotoRow(&p, 2), 1);
  EXPECT_EQ(at(p), 8);
  EXPECT_EQ(wpTblGotoRow(&p, 1), 1);
  EXPECT_EQ(at(p), 2);
  EXPECT_EQ(wpTblGotoRow(&p, 3), 0);
  EXPECT_EQ(at(p), 2);
  // Columns by screen column: column 2 starts at page column 30, column 3 at 50.
  for (auto [x, line] : std::vector<std::pair<int, int>>{{0, 8}, {29, 8}, {30, 9}, {49, 9}, {50, 10}, {90, 10}}) {
    p = L(9);
    EXPECT_EQ(wpTblColAtX(&p, x), 1);
    EXPECT_EQ(at(p), line) << x;
  }
  EXPECT_TRUE(wpBufRefusedInTable(d)) << "a table after a first line outside tables";
  WpLineNode* first = L(1);
  first->ln_kind |= LK_TABLE;
  EXPECT_FALSE(wpBufRefusedInTable(d));
  first->ln_kind &= static_cast<uint16_t>(~LK_TABLE);
}

TEST_F(TableAreas, CursorInTables) {
  open(wpTestTableDoc);
  WpWinRec& w = wpCtx.cx_winCopy;
  w.wr_top = 1;
  w.wr_bottom = 20;
  w.wr_left = 1;
  w.wr_right = 78;
  wpCursorDocStart();
  // Down into a table lands in the column under the cursor's screen position.
  cu.cu_screenCol = static_cast<int16_t>(w.wr_left + 32);
  EXPECT_EQ(wpCursorDown(), 1);
  EXPECT_EQ(at(cu.cu_line), 3);
  EXPECT_EQ(cu.cu_tblCol, 2);
  // Within the table the column is kept, into the next row too.
  wpCursorDown();
  EXPECT_EQ(at(cu.cu_line), 9);
  wpCursorDown();
  EXPECT_EQ(at(cu.cu_line), 12);
  EXPECT_EQ(cu.cu_tblCol, 2);
  // Leaving the table forgets it; up into the table picks afresh.
  wpCursorDown();
  EXPECT_EQ(at(cu.cu_line), 14);
  EXPECT_EQ(cu.cu_tblCol, 0);
  cu.cu_screenCol = static_cast<int16_t>(w.wr_left + 55);
  wpCursorUp();
  EXPECT_EQ(at(cu.cu_line), 13);
  EXPECT_EQ(cu.cu_tblCol, 3);
  // Column steps wrap within the band.
  EXPECT_EQ(wpCursorTblCol(0), 1);
  EXPECT_EQ(at(cu.cu_line), 11);
  EXPECT_EQ(cu.cu_tblCol, 1);
  EXPECT_EQ(wpCursorTblCol(1), 1);
  EXPECT_EQ(at(cu.cu_line), 13);
  wpCursorTblBottom();
  EXPECT_EQ(at(cu.cu_line), 13);
  cu.cu_line = L(2);
  cu.cu_tblCol = 0;
  cu.cu_screenCol = static_cast<int16_t>(w.wr_left + 10);
  wpCursorLineStart();
  wpCursorTblBottom();
  EXPECT_EQ(at(cu.cu_line), 11);
  // To a column: outside the cell's range the cursor goes to the column that holds it.
  cu.cu_line = L(8);
  cu.cu_tblCol = 0;
  wpCursorToColumn(52);
  EXPECT_EQ(at(cu.cu_line), 10);
  EXPECT_EQ(cu.cu_tblCol, 3);
  EXPECT_EQ(*cu.cu_pos, TK_EOL);
}

TEST_F(TableAreas, SpacingBandsAtAPageTopTakeNoRow) {
  open(
      "format 1: ruler=0 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=4\n"
      "table fmt=1 : <table 1 1 1 0 0>|a<eol>\n"           // 1
      "table fmt=1 : <table 1 1 2 0 0>|b<eol>\n"           // 2
      "soft : <page 1 1 0 2 1>\n"                          // 3
      "table spacing fmt=1 : <table 1 1 1 0 1>|<eol>\n"    // 4
      "table spacing fmt=1 : <table 1 1 2 0 1>|<eol>\n"    // 5
      "table fmt=1 : <table 1 2 1 0 0>|c<eol>\n"           // 6
      "table fmt=1 : <table 1 2 2 0 0>|d<eol>\n"           // 7
      "table spacing fmt=1 : <table 1 2 1 0 1>|<eol>\n"    // 8
      "table spacing fmt=1 : <table 1 2 2 0 1>|<eol>\n"    // 9
      "pf pe fmt=1 : end<eod>\n");
  EXPECT_TRUE(wpTblSpacingTop(L(4)));
  EXPECT_TRUE(wpTblSpacingTop(L(5)));
  EXPECT_FALSE(wpTblSpacingTop(L(8)));
  EXPECT_FALSE(wpTblSpacingTop(L(6)));
  EXPECT_TRUE(wpTblBandIsSpacing(L(8), 1));
  EXPECT_FALSE(wpTblBandIsSpacing(L(8), 0));
  // With spacing lines and breaks shown, the band under the break takes no row.
  wpHideKinds = 0x0020;
  wpShowPageBreaks = 0;
  wpCtx.cx_winCopy.wr_bottom = 30;
  wpCursorDocStart();
  std::vector<int> rows;
  for (int i = 0; i < 6; ++i) rows.push_back(wpCursorDown());
  EXPECT_EQ(rows, (std::vector<int>{0, 0, 1, 1, 1, 0}));
  wpHideKinds = WP_HIDE_KINDS_START;
}

// ---- building --------------------------------------------------------------------------------

TEST_F(TableAreas, HeaderMarkBytesAndCopies) {
  open(
      "format 1: ruler=0 indent=0 right=3600 left=1440 pitch=10 align=1 spacing=4\n"
      "format 2: ruler=0 indent=0 right=6480 left=4320 pitch=10 align=2 spacing=2\n"
      "format 3: ruler=0 indent=0 right=6480 left=4320 pitch=10 align=3 spacing=6\n"
      "table pf pe fmt=1 left=1440 right=3600 : <table 258 3 1 0 1>|a<eol>\n"
      "table pf pe fmt=2 left=4320 right=6480 : <table 258 3 2 0 1>|b<eol>\n"
      "pf pe fmt=1 : end<eod>\n");
  // A new cell after column 2: the neighbour's header with band 0, 13 bytes.
  WpLineNode* n = wpTblCellNew(L(2), L(2), 0);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(wpTestBytes(n), std::string("\xF3\x08\xFC\x02\x01\x03\x00\x02\x00\x00\x00\x08\xF3\xEE", 14));
  EXPECT_EQ(wpTestDumpLine(d, n), "table spacing fmt=2 left=4320 right=6480 : <table 258 3 2 0 0>|<eol>");
  wpNodeDelete(n);
  // A copy of a cell line: right alignment puts the column's width in an
  // advance that takes no column.
  ASSERT_EQ(wpTblBandLineCopy(L(2), L(2), 1), 1);
  EXPECT_EQ(wpTestDumpLine(d, L(3)),
            "table pf pe fmt=2 left=4320 right=6480 : <table 258 3 2 0 1>|<mark 1 0 0 113 8 251 0><eol>");
  wpNodeDelete(L(3));
  // Row copies: the largest spacing decides the spacing bands.
  struct Case {
    int spacing1, spacing2;
    std::vector<std::string> chain;
  } cases[] = {
      {2, 2, {"<table 258 4 1 0 1>|<eol>", "<table 258 4 2 0 1>|<mark 1 0 0 113 8 251 0><eol>"}},
      {4, 2,
       {"<table 258 4 1 0 1>|<eol>", "<table 258 4 2 0 1>|<mark 1 0 0 113 8 251 0><eol>",
        "<table 258 4 1 0 1>|<eol>", "<table 258 4 2 0 1>|<eol>"}},
      {6, 2,
       {"<table 258 4 1 0 1>|<eol>", "<table 258 4 2 0 1>|<mark 1 0 0 113 8 251 0><eol>",
        "<table 258 4 1 0 1>|<eol>", "<table 258 4 2 0 1>|<eol>", "<table 258 4 1 0 1>|<eol>",
        "<table 258 4 2 0 0>|<eol>"}},
  };
  for (const Case& c : cases) {
    d->dc_fmts[1]->fm_spacing = static_cast<uint8_t>(c.spacing1);
    d->dc_fmts[2]->fm_spacing = static_cast<uint8_t>(c.spacing2);
    WpLineNode* chain = wpTblRowCopy(L(1));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->ln_prev, nullptr);
    std::vector<std::string> got;
    for (WpLineNode* p = chain; p;) {
      got.push_back(wpTestDumpCodes(d, p));
      EXPECT_EQ((p->ln_kind & LK_SPACING) != 0, got.size() > 2) << got.back();
      WpLineNode* next = p->ln_next;
      wpNodeFree(p);
      p = next;
    }
    EXPECT_EQ(got, c.chain) << c.spacing1;
  }
  // Out of memory while copying: nothing is left over.
  wpTestAllocInstall();
  wpTestAllocFailAt(3);
  EXPECT_EQ(wpTblRowCopy(L(1)), nullptr);
  wpCtx.cx_abort = 0;
}

TEST_F(TableAreas, FontRepairAtTheSeams) {
  open(
      "format 1: ruler=0 indent=0 right=3600 left=1440 pitch=10 align=1 spacing=2\n"
      "table fmt=1 : <table 1 1 1 0 0>|x<font 3>y<eol>\n"
      "table fmt=1 : <table 1 1 2 0 0>|q<eol>\n"
      "table fmt=1 : <table 1 1 1 0 0>|<font 5><font 3>z<eol>\n"
      "table fmt=1 : <table 1 1 2 0 0>|w<eol>\n"
      "pf pe fmt=1 : end<eod>\n");
  ASSERT_EQ(wpTblLineFontFix(L(3)), 1);
  EXPECT_EQ(L(3)->ln_font, 0);
  wpChunkPack(L(3));
  EXPECT_EQ(wpTestDumpCodes(d, L(3)), "<table 1 1 1 0 0>|<font 0><font 3>z<eol>");
  EXPECT_EQ(wpTestDumpCodes(d, L(1)), "<table 1 1 1 0 0>|x<font 3>y<font 3><font 0><eol>");
  // A line already in font 0 with a line above that ends in font 0: nothing to do.
  ASSERT_EQ(wpTblLineFontFix(L(4)), 1);
  EXPECT_EQ(wpTestDumpCodes(d, L(4)), "<table 1 1 2 0 0>|w<eol>");
  EXPECT_EQ(wpTestDumpCodes(d, L(2)), "<table 1 1 2 0 0>|q<eol>");
  // No line above: the repair of the line itself stands, the result is 0.
  L(1)->ln_font = 7;
  EXPECT_EQ(wpTblLineFontFix(L(1)), 0);
  EXPECT_EQ(wpTestDumpCodes(d, L(1)), "<table 1 1 1 0 0>|<font 0><font 7>x<font 3>y<font 3><font 0><eol>");
}

TEST_F(TableAreas, SpacingLinesFollowTheCellsText) {
  open(
      "format 1: ruler=0 indent=0 right=3600 left=1440 pitch=10 align=1 spacing=2\n"
      "format 2: ruler=0 indent=0 right=3600 left=1440 pitch=10 align=1 spacing=4\n"
      "table fmt=2 : <table 1 1 1 0 0>|c1<eol>\n"             // 1, double spaced
      "table fmt=1 : <table 1 1 2 0 0>|x2<eol>\n"             // 2
      "table spacing fmt=2 : <table 1 1 1 0 1>|<eol>\n"       // 3
      "table spacing fmt=1 : <table 1 1 2 0 1>|<eol>\n"       // 4
      "table spacing fmt=2 : <table 1 1 1 0 0>|<eol>\n"       // 5
      "table fmt=1 : <table 1 1 2 0 0>|x2b<eol>\n"            // 6
      "pf pe fmt=1 : end<eod>\n");
  // A new line for the double-spaced cell: one spacing line after it, and a
  // row short of bands gets a whole spacing band.
  wpTblCurLine = L(1);
  wpCtx.cx_spacingDelta = 0;
  WpLineNode* text = wpTblSpacingLines(0);
  ASSERT_EQ(text, L(5));
  EXPECT_EQ(wpCtx.cx_spacingDelta, 1);
  EXPECT_EQ(wpTestDump(d),
            "format 1: ruler=0 indent=0 right=3600 left=1440 pitch=10 align=1 spacing=2\n"
            "format 2: ruler=0 indent=0 right=3600 left=1440 pitch=10 align=1 spacing=4\n"
            "head : <page 0 0 0 0 0>\n"
            "table fmt=2 : <table 1 1 1 0 0>|c1<eol>\n"
            "table fmt=1 : <table 1 1 2 0 0>|x2<eol>\n"
            "table spacing fmt=2 : <table 1 1 1 0 1>|<eol>\n"
            "table spacing fmt=1 : <table 1 1 2 0 1>|<eol>\n"
            "table fmt=2 : <table 1 1 1 0 0>\n"
            "table fmt=1 : <table 1 1 2 0 0>|x2b<eol>\n"
            "table spacing fmt=2 : <table 1 1 1 0 1>|<eol>\n"
            "table spacing fmt=1 : <table 1 1 2 0 0>|<eol>\n"
            "pf pe fmt=1 : end<eod>\n");
  EXPECT_EQ(wpHideKinds, WP_HIDE_KINDS_START);
  // Freeing: the spacing lines after the line become free (band 2); tidying
  // turns free lines into fillers and drops bands of fillers at the row's end.
  wpTblHooksInstall();
  ASSERT_EQ(wpTblFreeHook, &wpTblSpacingFree);
  wpTblFreeHook(L(5));
  EXPECT_EQ(wpTestDumpCodes(d, L(7)), "<table 1 1 1 0 2>|<eol>");
  wpCtx.cx_spacingDelta = 0;
  wpTblTidyHook(L(5));
  EXPECT_EQ(wpCtx.cx_spacingDelta, -1);
  EXPECT_EQ(wpTestLineCount(d), 7) << wpTestDump(d);
  EXPECT_EQ(wpTestDumpCodes(d, L(6)), "<table 1 1 2 0 0>|x2b<eol>");
  EXPECT_EQ(wpTestDumpCodes(d, L(7)), "end<eod>");
}

TEST_F(TableAreas, KeepRangeTakesTheCodeLinesAround) {
  open(
      "format 1: ruler=0 indent=0 right=3600 left=1440 pitch=10 align=1 spacing=2\n"
      "codeline : <keepon 204><eol>\n"
      "table fmt=1 : <table 1 1 1 0 0>|a<eol>\n"
      "table fmt=1 : <table 1 2 1 0 0>|b<eol>\n"
      "table fmt=1 : <table 1 3 1 0 0>|c<eol>\n"
      "codeline : <keepoff 185><eol>\n"
      "pf pe fmt=1 : end<eod>\n");
  WpLineNode *first = nullptr, *last = nullptr;
  ASSERT_EQ(wpTblKeepRange(L(3), 1, 3, &first, &last), 1);
  EXPECT_EQ(first, L(1));
  EXPECT_EQ(last, L(5));
  ASSERT_EQ(wpTblKeepRange(L(3), 2, 2, &first, &last), 1);
  EXPECT_EQ(first, L(3));
  EXPECT_EQ(last, L(3));
  EXPECT_EQ(wpTblKeepRange(L(6), 1, 1, &first, &last), 0);
}

TEST_F(TableAreas, TableColumnShownFollowsTheScreenColumn) {
  open(wpTestTableDoc);
  WpWinRec& w = wpCtx.cx_winCopy;
  w.wr_left = 1;
  w.wr_right = 78;
  cu.cu_line = L(3);
  wpCursorLineStart();
  cu.cu_tblCol = 2;
  cu.cu_leftCol = 0;
  struct Step {
    int page, changed, at, shownTable, shownX;
  } steps[] = {
      {32, 0, 2, 0, 0},  // under column 2, which the cursor keeps
      {55, 1, 3, 1, 3},  // under column 3: shown
      {56, 0, 3, 1, 3},  // still column 3
      {31, 1, 2, 0, 0},  // back in the cursor's column: the display words go
  };
  for (const Step& s : steps) {
    cu.cu_screenCol = static_cast<int16_t>(w.wr_left + s.page);
    EXPECT_EQ(wpTblColAtCursor(), s.at) << s.page;
    EXPECT_EQ(wpTblColChanged(), s.changed) << s.page;
    EXPECT_EQ(cu.cu_shownTable, s.shownTable) << s.page;
    EXPECT_EQ(cu.cu_shownXCol, s.shownX) << s.page;
  }
}
