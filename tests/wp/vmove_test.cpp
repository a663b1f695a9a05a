// Vertical movement on a document of mixed line spacings, a page break, a
// graph line and keep-together code lines: the rows, page lines, pages and
// line numbers each step counts, Up as the exact reverse of Down, the
// document's ends, setting the row; then the window synchronisation seen
// through the recording display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wp/wp_support.h"
#include "wp/model/cursor.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"

namespace {

const char* kDoc =
    "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
    "format 2: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=4\n"
    "format 3: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=3\n"
    "ruler 1: 1@2880\n"
    "head : <page 1 1 4 1 1>\n"
    "pf pe fmt=1 left=1440 : single<eol>\n"         // 1
    "pf pe fmt=2 left=1440 : double<eol>\n"         // 2
    "pf pe fmt=3 left=1440 : half<eol>\n"           // 3
    "pf pe fmt=1 left=1440 : single<eol>\n"         // 4
    "soft : <page 1 1 0 2 1>\n"                     // 5
    "pf pe fmt=1 left=1440 : second<eol>\n"         // 6
    "graph fmt=1 : <mark 253 1 0 0 0><eol>\n"       // 7
    "pf pe fmt=1 left=1440 : after<eol>\n"          // 8
    "codeline : <keepon 204><eol>\n"                // 9
    "pf pe fmt=1 left=1440 : last<eod>\n";          // 10

class Vertical : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  WpCursor& cu = wpCtx.cx_cur;
  WpGraphRec graph{};
  void SetUp() override {
    WpTest::SetUp();
    d = use(build(kDoc));
    graph.gr_number = 1;
    graph.gr_height = 10;
    d->dc_graphs = &graph;
    window(1, 20);
  }
  void TearDown() override {
    d->dc_graphs = nullptr;
    WpTest::TearDown();
  }
  void window(int top, int bottom) { wpTestWindow(top, bottom); }
  int line() {
    for (int i = 0;; ++i)
      if (wpTestLine(d, i) == cu.cu_line) return i;
  }
};

struct State {
  int line, row, pageLine, page, lineNo;
  bool operator==(const State&) const = default;
};

}  // namespace

TEST_F(Vertical, DownCountsRowsAndPageLines) {
  wpCursorDocStart();
  EXPECT_EQ(line(), 1);
  EXPECT_EQ(cu.cu_row, 1);
  EXPECT_EQ(cu.cu_pageLine, 1);
  EXPECT_EQ(cu.cu_pageNum, 1);
  EXPECT_EQ(cu.cu_lineNo, 1);
  struct Step {
    int rows, line, row, pageLine, page;
  } steps[] = {
      {1, 2, 2, 2, 1},    // leaving single spacing: one row
      {2, 3, 4, 4, 1},    // leaving double spacing: two
      {2, 4, 6, 6, 1},    // one and a half: two
      {2, 6, 8, 1, 2},    // the page break takes a row of its own and starts page 2
      {2, 8, 10, 7, 2},   // the graph line (hidden) takes a row and 5 page lines
      {1, 10, 11, 8, 2},  // the code line is hidden and takes nothing
      {0, 10, 11, 8, 2},  // the last line
  };
  for (const Step& s : steps) {
    EXPECT_EQ(wpCursorDown(), s.rows) << "to line " << s.line;
    EXPECT_EQ(line(), s.line);
    EXPECT_EQ(cu.cu_row, s.row) << "line " << s.line;
    EXPECT_EQ(cu.cu_pageLine, s.pageLine) << "line " << s.line;
    EXPECT_EQ(cu.cu_pageNum, s.page) << "line " << s.line;
  }
  EXPECT_EQ(cu.cu_lineNo, 10);
  // Where graph lines are shown, the cursor rests on one: 10 half lines
  // high, it adds 5 page lines and one row.
  wpHideFlags &= static_cast<uint16_t>(~LN_GRAPH);
  wpCursorDocStart();
  while (line() != 6) wpCursorDown();
  int row = cu.cu_row, pageLine = cu.cu_pageLine;
  EXPECT_EQ(wpCursorDown(), 1);
  EXPECT_EQ(line(), 7);
  EXPECT_EQ(cu.cu_pageLine, pageLine + 5);
  EXPECT_EQ(cu.cu_row, row + 1);
  EXPECT_EQ(cu.cu_graph, &graph);
  wpHideFlags = WP_HIDE_FLAGS_START;
}

TEST_F(Vertical, PageBreakRowsFollowTheFlag) {
  wpHideKinds &= static_cast<uint16_t>(~LK_PAGE_ANY);  // the cursor may rest on the break
  for (int flag : {1, 0}) {
    wpShowPageBreaks = static_cast<int16_t>(flag);
    wpCursorDocStart();
    for (int i = 0; i < 3; ++i) wpCursorDown();
    ASSERT_EQ(line(), 4);
    int row = cu.cu_row;
    EXPECT_EQ(wpCursorDown(), flag) << flag;
    EXPECT_EQ(line(), 5);
    EXPECT_EQ(cu.cu_pageLine, 0);
    EXPECT_EQ(cu.cu_pageNum, 2);
    EXPECT_EQ(cu.cu_row, row + flag);
    EXPECT_EQ(wpCursorDown(), 1);
    EXPECT_EQ(cu.cu_pageLine, 1);
    EXPECT_EQ(cu.cu_row, row + flag + 1);
  }
  wpHideKinds = WP_HIDE_KINDS_START;
}

// Up from each line lands where Down came from, with the same row, page
// line, page and line number: the page is counted again behind the break.
TEST_F(Vertical, UpRetracesDown) {
  for (int flag : {1, 0}) {
    wpShowPageBreaks = static_cast<int16_t>(flag);
    wpCursorDocStart();
    std::vector<State> down;
    std::vector<int> rows;
    for (;;) {
      down.push_back({line(), cu.cu_row, cu.cu_pageLine, cu.cu_pageNum, cu.cu_lineNo});
      const WpLineNode* was = cu.cu_line;
      int r = wpCursorDown();
      if (cu.cu_line == was) break;
      rows.push_back(r);
    }
    for (size_t i = down.size() - 1; i > 0; --i) {
      EXPECT_EQ(wpCursorUp(), rows[i - 1]) << "from line " << down[i].line;
      State now{line(), cu.cu_row, cu.cu_pageLine, cu.cu_pageNum, cu.cu_lineNo};
      EXPECT_EQ(now, down[i - 1]) << "flag " << flag << " back to line " << down[i - 1].line << ": row " << now.row
                                  << " page line " << now.pageLine << " page " << now.page << " line no " << now.lineNo;
    }
    EXPECT_EQ(wpCursorUp(), 0);
    EXPECT_EQ(line(), 1);
  }
}

TEST_F(Vertical, TheDocumentsEnds) {
  // On a hidden last line, Down goes back up to the last shown line.
  WpDocRec* e = use(build(
      "format 1: ruler=0 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
      "pf pe fmt=1 : one<eol>\n"
      "pf pe fmt=1 : two<eol>\n"
      "codeline : <keepoff 185><eod>\n"));
  wpCursorDocStart();
  wpCursorDown();
  cu.cu_line = wpTestLine(e, 3);
  wpCursorLineStart();
  int row = cu.cu_row;
  EXPECT_EQ(wpCursorDown(), 0);
  EXPECT_EQ(cu.cu_line, wpTestLine(e, 2));
  EXPECT_EQ(cu.cu_row, row) << "a hidden code line takes no row";
  // The abort word stops the way back.
  cu.cu_line = wpTestLine(e, 3);
  wpCtx.cx_abort = 1;
  EXPECT_EQ(wpCursorDown(), 0);
  EXPECT_EQ(cu.cu_line, wpTestLine(e, 3));
  wpCtx.cx_abort = 0;
  // The document start: Up moves nothing and asks for no scroll.
  use(d);
  wpCursorDocStart();
  EXPECT_EQ(wpCursorUp(), 0);
  EXPECT_EQ(wpCtx.cx_scrollReq, 0);
  // A document start that ran out of memory before keeps its abort word;
  // one that did not is not left with one.
  wpCtx.cx_abort = 1;
  wpCursorDocStart();
  EXPECT_EQ(line(), 1);
  EXPECT_EQ(wpCtx.cx_abort, 1);
  wpCtx.cx_abort = 0;
}

TEST_F(Vertical, InTextRulersTakeRows) {
  wpCtx.cx_rulerInText = 1;
  wpCursorDocStart();
  EXPECT_EQ(cu.cu_row, 2) << "the ruler stands above the first line";
  EXPECT_EQ(cu.cu_leftCol, -3);
  // A change of format gets a ruler row; the same format does not.
  EXPECT_EQ(wpCursorDown(), 2);
  EXPECT_EQ(wpCursorDown(), 3);
  // Up at the top of the window over the first line asks the window to open.
  wpCursorDocStart();
  cu.cu_row = 1;
  EXPECT_EQ(wpCursorUp(), 0);
  EXPECT_EQ(wpCtx.cx_scrollReq, 1);
}

TEST_F(Vertical, SetRowStaysInTheWindowAndTheText) {
  window(3, 12);
  wpCursorDocStart();
  for (int i = 0; i < 3; ++i) wpCursorDown();  // line 4: lines 1 to 3 fill five rows above it
  wpCursorSetRow(40);
  EXPECT_EQ(cu.cu_row, 8);
  while (wpCursorDown()) {}  // line 10, with more lines above it than the window has rows
  const WpCursor before = cu;
  struct Case {
    int asked, row;
  } cases[] = {{40, 12}, {7, 7}, {-5, 3}, {12, 12}};
  for (const Case& c : cases) {
    wpCursorSetRow(c.asked);
    EXPECT_EQ(cu.cu_row, c.row) << c.asked;
    EXPECT_EQ(cu.cu_line, before.cu_line);
    EXPECT_EQ(cu.cu_pos, before.cu_pos);
    EXPECT_EQ(cu.cu_pageLine, before.cu_pageLine);
    EXPECT_EQ(cu.cu_lineNo, before.cu_lineNo);
    EXPECT_EQ(wpHideFlags, 0x8080);
  }
  wpCursorDocStart();
  wpCursorSetRow(9);
  EXPECT_EQ(cu.cu_row, 3) << "nothing above the first line";
  wpCtx.cx_rulerInText = 1;
  wpCursorSetRow(9);
  EXPECT_EQ(cu.cu_row, 4);
  // Code lines shown by the view are counted while measuring, and the mask
  // is back afterwards.
  wpCtx.cx_rulerInText = 0;
  wpCtx.cx_view = WP_VIEW_KEEP;
  wpCursorSetRow(9);
  EXPECT_EQ(wpHideFlags, 0x8080);
}

TEST_F(Vertical, PageLineCountFromThePageBreak) {
  EXPECT_EQ(wpPageLineCount(wpTestLine(d, 4), 0), 6);
  EXPECT_EQ(wpPageLineCount(wpTestLine(d, 8), 1), 7);
  EXPECT_EQ(cu.cu_pageNum, 2) << "reloaded from the break";
  EXPECT_EQ(wpPageLineCount(wpTestLine(d, 5), 0), 6) << "a break counts the lines before it";
  // A code line counts nothing.
  EXPECT_EQ(wpPageLineCount(wpTestLine(d, 10), 0), 8);
  WpLineNode* p = wpTestLine(d, 9);
  EXPECT_EQ(wpHiddenRunAbove(&p), 0);
}

// ---- window synchronisation ---------------------------------------------------------------------

TEST_F(Vertical, WindowShiftsByAQuarter) {
  cu.cu_line = wpTestLine(d, 1);
  wpCursorLineStart();
  cu.cu_col = 80;
  cu.cu_leftCol = 0;
  EXPECT_EQ(wpWinHScroll(), 1);
  EXPECT_EQ(cu.cu_leftCol, 22);  // 3 past the edge and a step of 19
  EXPECT_EQ(cu.cu_screenCol, 59);
  EXPECT_EQ(wpWinHScroll(), 0);
  cu.cu_col = 4;
  EXPECT_EQ(wpWinHScroll(), 1);
  EXPECT_EQ(cu.cu_leftCol, 0);
  EXPECT_EQ(cu.cu_screenCol, 5);
  wpCtx.cx_rulerInText = 1;
  cu.cu_col = 200;
  wpWinHScroll();
  EXPECT_EQ(cu.cu_leftCol, 200 - 77 + 19);
  cu.cu_col = 10;
  wpWinHScroll();
  EXPECT_EQ(cu.cu_leftCol, -3);
  // Far right but not near the start: back by a step past the edge only.
  cu.cu_leftCol = 100;
  cu.cu_col = 90;
  wpWinHScroll();
  EXPECT_EQ(cu.cu_leftCol, 100 - (19 + 1 - (1 + 90 - 100)));
}

TEST_F(Vertical, SyncScrollsOnlyWhatMoved) {
  window(3, 22);  // 20 rows
  wpCtx.cx_winCopy.wr_frame = 1;
  wpCursorDocStart();
  wpRulerStale = 0;
  struct Case {
    int row, scrollReq;
    std::vector<std::string> calls;
  } cases[] = {
      {25, 0, {"area 20 22 1 78 0", "vsync"}},
      {22 + 25, 0, {"redisplay 1 0", "vsync"}},
      {1, 0, {"area 3 4 1 78 0", "vsync"}},
      {10, 0, {}},
      {10, 2, {"area 3 4 1 78 0", "vsync"}},
  };
  for (const Case& c : cases) {
    wpTestCalls.clear();
    cu.cu_row = static_cast<int16_t>(c.row);
    wpCtx.cx_scrollReq = static_cast<int16_t>(c.scrollReq);
    EXPECT_EQ(wpWinSyncShow(), c.calls.empty() ? 0 : 1) << c.row;
    EXPECT_EQ(wpTestCalls, c.calls) << c.row;
    EXPECT_GE(cu.cu_row, 3);
    EXPECT_LE(cu.cu_row, 22);
  }
  // A sideways shift repaints in place; the ruler is drawn when stale.
  wpTestCalls.clear();
  cu.cu_col = 100;
  wpRulerStale = 1;
  EXPECT_EQ(wpWinSyncShow(), 1);
  EXPECT_EQ(wpTestCalls, (std::vector<std::string>{"redisplay 0 0", "ruler 0", "hsync"}));
  EXPECT_EQ(wpRulerStale, 0);
  // Without repaint nothing is drawn but the ruler.
  wpTestCalls.clear();
  cu.cu_row = 30;
  EXPECT_EQ(wpWinSync(), 1);
  EXPECT_EQ(wpTestCalls, (std::vector<std::string>{"vsync"}));
}

TEST_F(Vertical, RowTargetsAndWindows) {
  window(5, 20);
  wpCursorDocStart();
  // Down to a row (lines at rows 5, 6, 8, 10); past it, one line back.
  wpCursorDownToRow(8);
  EXPECT_EQ(line(), 3);
  EXPECT_EQ(cu.cu_row, 8);
  wpCursorDownToRow(9);
  EXPECT_EQ(line(), 3);
  EXPECT_EQ(cu.cu_row, 8);
  // To the window's top line: up past the top, then one line down.
  cu.cu_row = 7;
  EXPECT_EQ(wpCursorToWinTop(), 1);
  EXPECT_EQ(line(), 2);
  EXPECT_EQ(cu.cu_row, 5);
  // The document start above the window's top: nothing to come down to.
  wpCursorDocStart();
  wpCtx.cx_scrollReq = 2;
  EXPECT_EQ(wpCursorToWinTop(), 0);
  EXPECT_EQ(wpCtx.cx_scrollReq, 0);
  // A window of another document becomes current: its document, its anchor, its row.
  WpDocRec* other = build("format 1: ruler=0 indent=0 right=10080 left=0 pitch=10 align=1 spacing=2\n"
                          "pf pe fmt=1 : first<eol>\n"
                          "pf pe fmt=1 : s<anchor 2>econd<eod>\n");
  WpWinRec w{};
  w.wr_number = 2;
  w.wr_top = 5;
  w.wr_bottom = 20;
  w.wr_left = 1;
  w.wr_right = 78;
  w.wr_doc = other;
  w.wr_anchor = wpTestLine(other, 2);
  w.wr_savedRow = 12;
  wpWinLoad(&w);
  EXPECT_EQ(wpCtx.cx_doc, other);
  EXPECT_EQ(wpCtx.cx_win, &w);
  EXPECT_EQ(cu.cu_line, wpTestLine(other, 2));
  EXPECT_EQ(*cu.cu_pos, 'e');
  EXPECT_EQ(cu.cu_row, 6) << "the saved row, as far as the lines above fill";
  EXPECT_EQ(cu.cu_cwStale, 0) << "measured again in the new document";
  wpCtx.cx_win = nullptr;
  use(d);
}
