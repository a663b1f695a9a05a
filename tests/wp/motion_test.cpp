// Cursor motion: the character moves across line ends and through table
// columns, the marker-passed flags they keep, the re-flow of a waiting line
// before the cursor leaves it; then the word, sentence, paragraph, window,
// page and document moves, and the mouse and scroll-bar events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/event.h"
#include "supervisor/keys/key.h"
#include "tests/wp/wp_support.h"
#include "wp/model/cursor.h"
#include "wp/model/fonts.h"
#include "wp/edit/motion.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"

namespace {


class Motion : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  WpCursor& cu = wpCtx.cx_cur;
  void SetUp() override {
    WpTest::SetUp();
    window(1, 20);
  }
  void TearDown() override {
    keyEvent = GioEvent{};
    keyCurrent = 0;
    wpInEditLoop = 0;
    wpMoveReset();
    wpReformatBufFree();
    WpTest::TearDown();
  }
  void window(int top, int bottom) { wpTestWindow(top, bottom); }
  void doc(const std::string& notation) {
    d = use(build(notation));
    wpTestFixedFont(d, C);
    wpCursorDocStart();
  }
  int lineOf(const WpLineNode* l) { return wpTestLineIndex(d, l); }
  // The cursor on line n: at its k-th shown code (k < 0: its line end).
  void put(int n, int k) { wpTestCursorTo(d, n, k); }
  // Where the cursor is: "line|the characters from the cursor to the line end".
  std::string at() {
    std::string s = std::to_string(lineOf(cu.cu_line)) + "|";
    const uint8_t* p = cu.cu_pos;
    for (const WpTextChunk* c = cu.cu_chunk; c; c = c->ck_next) {
      const uint8_t* end = c->ck_text + c->ck_len;
      if (p < c->ck_text || p >= end) p = c->ck_text;
      for (; p < end; p += wpCodeLen(p)) {
        if (wpIsLineEnd(*p)) return s;
        if (*p < TK_FIRST) s += static_cast<char>(*p);
        else if (*p == TK_BLANK) s += ' ';
      }
      p = nullptr;
    }
    return s;
  }
};

std::string fmt(int cells) {
  return "format 1: ruler=1 indent=0 right=" + std::to_string(cells * C) +
         " left=0 pitch=10 align=1 spacing=2\nruler 1: 1@1440\nhead : <page 1 1 4 1 1>\n";
}

}  // namespace

TEST_F(Motion, CharacterMovesFollowTableColumns) {
  doc(wpTestTableDoc);
  struct Case {
    int line, k;
    int right;
    const char* want;
    int tblCol;
  } cases[] = {
      {3, 0, 0, "11|", 1},       // top of column 2: to the bottom of column 1
      {4, 0, 0, "12|", 2},       // top of column 3: to the bottom of column 2
      {11, -1, 1, "3|a2", 2},    // bottom of column 1: to the top of column 2
      {12, -1, 1, "4|a3", 3},    // bottom of column 2: to the top of column 3
      {13, -1, 1, "14|after", 0},  // bottom of the last column: out of the table
      {14, 0, 0, "13|", 3},      // into the table from below: its last column's end
      {1, -1, 1, "2|a1", 1},     // into the table from above: column 1
      {2, 0, 0, "1|", 0},        // column 1 of the first band: out above
      {9, 0, 0, "3|", 2},        // a band further down: the line above in the column
      {8, 1, 0, "8|b1", 1},      // inside a line: one character
      {8, 0, 1, "8|1", 1},
      {14, -1, 1, "14|", 0},     // the document's end: nothing
      {1, 0, 0, "1|before", 0},  // the document's start: nothing
  };
  for (const Case& c : cases) {
    put(c.line, c.k);
    cu.cu_tblCol = static_cast<int16_t>(wpTblColNum(cu.cu_line));
    const std::string from = at();
    const int moved = c.right ? wpCharRight(0) : wpCharLeft(0);
    EXPECT_EQ(at(), c.want) << (c.right ? "right from " : "left from ") << from;
    EXPECT_EQ(moved, at() != from) << from;
    if (wpTblNumber(cu.cu_line)) {
      EXPECT_EQ(cu.cu_tblCol, c.tblCol) << from;
    }
  }
}

TEST_F(Motion, CharacterMovesKeepTheMarkerFlags) {
  // Slot 3 is watched; it stands before the first character of line 2.
  doc(fmt(60) +
      "marker pf pe fmt=1 : <marker 4>one<eol>\n"
      "marker pf pe fmt=1 : <marker 3>two<eol>\n"
      "marker pf pe fmt=1 : <marker 3><marker 4>three<eod>\n");
  wpCtx.cx_findMarker = 3;
  struct Case {
    int line, k, right;
    int fwd, back;
    const char* want;
  } cases[] = {
      {2, 0, 0, 0, 1, "1|"},      // back over the marker onto line 1
      {1, -1, 1, 1, 0, "2|two"},  // forward over it onto line 2
      {3, 0, 0, 0, 1, "2|"},      // back: line 2's marker is not crossed, line 3's is
      {2, -1, 1, 1, 0, "3|three"},
      {2, 1, 0, 0, 0, "2|two"},   // inside a line: nothing crossed
      {2, 2, 1, 0, 0, "2|"},
  };
  for (const Case& c : cases) {
    put(c.line, c.k);
    const std::string from = at();
    wpMarkPassedFwd = wpMarkPassedBack = 0;
    if (c.right) wpCharRight(0);
    else wpCharLeft(0);
    EXPECT_EQ(at(), c.want) << from;
    EXPECT_EQ(wpMarkPassedFwd, c.fwd) << from;
    EXPECT_EQ(wpMarkPassedBack, c.back) << from;
  }
  put(3, -1);
  wpMarkPassedFwd = 0;
  EXPECT_EQ(wpCharRight(0), 0);
  EXPECT_EQ(wpMarkPassedFwd, 0) << "nothing follows the document's end";
}

TEST_F(Motion, WaitingLinesReflowBeforeTheCursorLeaves) {
  wpCoreUp.reformatAtCursor = wpReformatAtCursor;
  // The paragraph's lines were shortened: they fit on one line again.
  const std::string para = fmt(30) +
                           "pf reformat fmt=1 : aa<eol>\n"
                           "reformat fmt=1 : bb<eol>\n"
                           "pe reformat fmt=1 : cc<eol>\n"
                           "pf pe fmt=1 : next<eod>\n";
  doc(para);
  put(1, -1);
  EXPECT_EQ(wpCharRight(0), 1);
  EXPECT_EQ(at(), "1|bb cc") << "the blank the line end became is passed";
  EXPECT_EQ(wpTestLineCount(d), 2);
  // Going left from a waiting line's start: the text before it came up.
  doc(para);
  put(2, 0);
  EXPECT_EQ(wpCharLeft(0), 1);
  EXPECT_EQ(at(), "1| bb cc");
  // Nothing waits: no re-flow.
  doc(fmt(30) + "pf fmt=1 : aa<eol>\npe fmt=1 : bb<eod>\n");
  put(1, -1);
  wpCoreUp.reformatAtCursor = [](int) { ADD_FAILURE() << "no re-flow"; };
  EXPECT_EQ(wpCharRight(0), 1);
  EXPECT_EQ(at(), "2|bb");
}

namespace {

// Words, sentences and paragraphs: "thr|ee." broken by the reformatter (247),
// a soft line end between "Nine" and "ten.", an empty paragraph, a sentence
// closed inside quotes.
const std::string kProse = fmt(30) +
                           "pf fmt=1 : One<blank>two<blank>thr<softend><eol>\n"                    // 1
                           "pe fmt=1 : ee.<blank>Four<blank>five?<blank><blank>Six<eol>\n"         // 2
                           "pf pe fmt=1 : <eol>\n"                                                  // 3
                           "pf fmt=1 : Seven<blank>\"eight.\"<blank>Nine<eol>\n"                   // 4
                           "pe fmt=1 : ten.<eod>\n";                                               // 5

}  // namespace

TEST_F(Motion, WordSentenceAndParagraphMoves) {
  doc(kProse);
  struct Case {
    const char* move;
    int (*fn)();
    int line, k;
    const char* want;
  } cases[] = {
      {"word right", wpWordRight, 1, 0, "1|two thr"},
      {"word right", wpWordRight, 1, 8, "2|Four five?  Six"},  // across the 247
      {"word right", wpWordRight, 2, 9, "2|Six"},              // over two blanks
      {"word right", wpWordRight, 2, 16, "2|"},                // the paragraph's end
      {"word right", wpWordRight, 2, -1, "3|"},                // into the empty paragraph
      {"word right", wpWordRight, 4, 15, "5|ten."},            // a soft line end parts words
      {"word left", wpWordLeft, 2, 4, "1|thr"},                // the word began on line 1
      {"word left", wpWordLeft, 2, 0, "1|thr"},
      {"word left", wpWordLeft, 4, 0, "3|"},                   // stops at a paragraph end
      {"word left", wpWordLeft, 5, 0, "4|Nine"},
      {"word left", wpWordLeft, 5, 1, "5|ten."},
      {"sentence right", wpSentenceRight, 1, 0, "2|Four five?  Six"},
      {"sentence right", wpSentenceRight, 2, 4, "2|Six"},
      {"sentence right", wpSentenceRight, 2, 16, "2|"},        // the last one: the paragraph's end
      {"sentence right", wpSentenceRight, 4, 0, "4|Nine"},     // '.' inside quotes
      {"sentence right", wpSentenceRight, 4, 15, "5|"},        // across a soft line end
      {"sentence left", wpSentenceLeft, 2, 16, "2|Four five?  Six"},  // from a start: the one before
      {"sentence left", wpSentenceLeft, 2, 6, "2|Four five?  Six"},
      {"sentence left", wpSentenceLeft, 2, 1, "1|One two thr"},
      {"sentence left", wpSentenceLeft, 4, 0, "3|"},
      {"sentence left", wpSentenceLeft, 5, 0, "4|Nine"},
      {"paragraph end", wpParaEnd, 1, 2, "3|"},
      {"paragraph end", wpParaEnd, 5, 0, "5|"},                // the last paragraph: its end
      {"paragraph start", wpParaStart, 2, 4, "1|One two thr"},
      {"paragraph start", wpParaStart, 4, 0, "3|"},
      {"paragraph start", wpParaStart, 3, 0, "1|One two thr"},
  };
  for (const Case& c : cases) {
    put(c.line, c.k);
    const std::string from = at();
    const int moved = c.fn();
    EXPECT_EQ(at(), c.want) << c.move << " from " << from;
    EXPECT_EQ(moved, at() != from) << c.move << " from " << from;
  }
  // At the document's ends nothing moves.
  put(1, 0);
  EXPECT_EQ(wpParaStart(), 0);
  EXPECT_EQ(wpWordLeft(), 0);
  EXPECT_EQ(wpSentenceLeft(), 0);
  put(5, -1);
  EXPECT_EQ(wpParaEnd(), 0);
  EXPECT_EQ(wpWordRight(), 0);
  EXPECT_EQ(wpSentenceRight(), 0);
  EXPECT_EQ(at(), "5|");
}

TEST_F(Motion, SentenceEndLooksAheadAndPutsTheCursorBack) {
  doc(fmt(30) +
      "pf fmt=1 : a.b<blank>c.<hide>x<unhide>\"<softend><eol>\n"
      "pe fmt=1 : <blank>d?e<eod>\n");
  struct Case {
    int line, k, end;
  } cases[] = {
      {1, 1, 0},   // '.' followed by a letter
      {1, 5, 1},   // '.', hidden text, '"', 247 and the line end, then a blank
      {1, 0, 0},   // not an end character
      {2, 2, 0},
      {2, -1, 1},  // a paragraph's end
  };
  for (const Case& c : cases) {
    put(c.line, c.k);
    const WpCursor before = cu;
    EXPECT_EQ(wpAtSentenceEnd(), c.end) << c.line << " " << c.k;
    EXPECT_EQ(cu.cu_line, before.cu_line);
    EXPECT_EQ(cu.cu_pos, before.cu_pos);
    EXPECT_EQ(cu.cu_row, before.cu_row);
  }
}

namespace {

// n one-row paragraphs "l1abcdef", "l2abcdef" ... (the last ends the document).
std::string lines(int n) {
  std::string s = fmt(30);
  for (int i = 1; i <= n; ++i) s += "pf pe fmt=1 : l" + std::to_string(i) + "abcdef" + (i < n ? "<eol>\n" : "<eod>\n");
  return s;
}

}  // namespace

TEST_F(Motion, WindowPageAndDocumentMoves) {
  window(1, 10);
  doc(lines(30));
  auto place = [&](int line, int row) {
    put(line, 0);
    cu.cu_row = static_cast<int16_t>(row);
    cu.cu_lineNo = line;
  };
  struct Case {
    const char* move;
    int (*fn)();
    int line, row;           // from
    int wantLine, wantRow;
  } cases[] = {
      {"page down", [] { return wpPageDown(0); }, 3, 3, 12, 3},   // line 10 becomes the top line
      {"page down", [] { return wpPageDown(0); }, 12, 10, 21, 10},
      {"page down", [] { return wpPageDown(0); }, 25, 3, 30, 8},   // the document ends first
      {"page up", [] { return wpPageUp(0); }, 12, 3, 3, 3},
      {"page up", [] { return wpPageUp(0); }, 21, 10, 12, 10},
      {"page up", [] { return wpPageUp(0); }, 5, 5, 1, 1},         // the document starts first
      {"window top", [] { return wpWindowEdge(1); }, 15, 7, 9, 1},
      {"window bottom", [] { return wpWindowEdge(0); }, 15, 7, 18, 10},
      {"window bottom", [] { return wpWindowEdge(0); }, 29, 3, 30, 4},  // the last line is higher
  };
  for (const Case& c : cases) {
    place(c.line, c.row);
    const int moved = c.fn();
    EXPECT_EQ(lineOf(cu.cu_line), c.wantLine) << c.move << " from line " << c.line;
    EXPECT_EQ(cu.cu_row, c.wantRow) << c.move << " from line " << c.line;
    EXPECT_EQ(moved, c.wantLine != c.line) << c.move << " from line " << c.line;
  }
  // The page moves repaint the window once when asked; the document start and end too.
  place(3, 3);
  wpTestCalls.clear();
  wpPageDown(1);
  EXPECT_EQ(wpTestCalls, (std::vector<std::string>{"redisplay 1 0"}));
  // The document's end: its last line's end on the window's bottom row.
  place(4, 4);
  wpTestCalls.clear();
  EXPECT_EQ(wpCursorDocEnd(1), 1);
  EXPECT_EQ(at(), "30|");
  EXPECT_EQ(*cu.cu_pos, TK_EOD);
  EXPECT_EQ(cu.cu_row, 10);
  EXPECT_EQ(cu.cu_lineNo, 30);
  EXPECT_EQ(wpTestCalls.back(), "redisplay 0 0");
  EXPECT_EQ(wpDocStartKey(0), 1);
  EXPECT_EQ(at(), "1|l1abcdef");
  EXPECT_EQ(cu.cu_row, 1);
  // A document shorter than the window: the rows its lines fill.
  doc(lines(3));
  wpCursorDocEnd(0);
  EXPECT_EQ(at(), "3|");
  EXPECT_EQ(cu.cu_row, 3);
}

TEST_F(Motion, VerticalMovesKeepTheScreenColumn) {
  doc(fmt(30) +
      "pf pe fmt=1 : abcdefgh<eol>\n"
      "pf pe fmt=1 : ab<eol>\n"
      "pf pe fmt=1 : abcdefgh<eod>\n");
  put(1, 5);
  wpWinSync();
  ASSERT_EQ(cu.cu_screenCol, 6);
  EXPECT_EQ(wpLineUpDownKey(1), 1);
  EXPECT_EQ(at(), "2|") << "a shorter line: its end";
  EXPECT_EQ(wpLineUpDownKey(1), 1);
  EXPECT_EQ(at(), "3|fgh") << "the column kept across the short line";
  EXPECT_EQ(wpLineUpDownKey(1), 0);
  EXPECT_EQ(wpLineUpDownKey(0), 1);
  EXPECT_EQ(wpLineUpDownKey(0), 1);
  EXPECT_EQ(at(), "1|fgh");
  // The window's edges go to the left column; a line shorter than that shows
  // the cursor at the window's first text column.
  cu.cu_leftCol = 4;
  EXPECT_EQ(wpWindowEdge(1), 1);
  EXPECT_EQ(at(), "1|efgh");
  wpWindowEdge(0);
  EXPECT_EQ(at(), "3|efgh");
  EXPECT_EQ(cu.cu_row, 3);
  put(2, 0);
  cu.cu_row = 1;  // the short line at the window's top
  wpCtx.cx_skipHCheck = 0;
  wpWindowEdge(1);
  EXPECT_EQ(at(), "2|");
  EXPECT_EQ(cu.cu_screenCol, 1);
  EXPECT_EQ(wpCtx.cx_skipHCheck, 1);
}

TEST_F(Motion, ClicksAndScrollBarsOfTheWindow) {
  window(3, 10);
  doc(lines(30));
  wpInEditLoop = 1;
  int hBar = 0, vBar = 0, otherBar = 0;
  wpCtx.cx_winCopy.wr_hScroll = &hBar;
  wpCtx.cx_winCopy.wr_vScroll = &vBar;
  struct Click {
    int row, col, taken;
    const char* want;
  } clicks[] = {
      {6, 4, 1, "4|bcdef"},  // rows from 3: line 4; column 4 is page column 3
      {3, 1, 1, "1|l1abcdef"},
      {10, 78, 1, "8|"},     // right of the text: the line's end
      {2, 4, 0, "8|"},       // above the text rows: nothing
      {11, 4, 0, "8|"},
      {5, 79, 0, "8|"},      // right of the text columns
  };
  for (const Click& c : clicks) {
    keyEvent.row = c.row;
    keyEvent.col = c.col;
    EXPECT_EQ(wpMouseKey(0xF200), c.taken) << c.row << "," << c.col;
    EXPECT_EQ(at(), c.want) << c.row << "," << c.col;
  }
  EXPECT_EQ(cu.cu_row, 10);
  // The vertical bar pages; another bar's events are not the window's.
  keyEvent.window = &vBar;
  EXPECT_EQ(wpMouseKey(0xF227), 1);
  EXPECT_EQ(lineOf(cu.cu_line), 15);
  EXPECT_EQ(cu.cu_row, 10);
  EXPECT_EQ(wpMouseKey(0xF226), 1);
  EXPECT_EQ(lineOf(cu.cu_line), 8);
  keyEvent.window = &otherBar;
  EXPECT_EQ(wpMouseKey(0xF227), 0);
  EXPECT_EQ(lineOf(cu.cu_line), 8);
  // Sideways by one column: below 0 to the format columns, and back.
  keyEvent.window = &hBar;
  put(8, 3);
  wpWinHScroll();
  struct Side {
    int key, leftCol;
  } sides[] = {{0xF221, 1}, {0xF220, 0}, {0xF220, -3}, {0xF221, 0}, {0xF225, 5}, {0xF224, 0}, {0xF224, -3}};
  for (const Side& s : sides) {
    EXPECT_EQ(wpMouseKey(s.key), 1);
    EXPECT_EQ(cu.cu_leftCol, s.leftCol) << std::hex << s.key;
  }
  // Through the router, with the movement slots filled.
  wpMoveInstall();
  cu.cu_leftCol = 0;
  keyCurrent = 0xF200;
  keyEvent.window = nullptr;
  keyEvent.row = 4;
  keyEvent.col = 2;
  EXPECT_EQ(wpCursorKeys(), 1);
  EXPECT_EQ(at(), "2|2abcdef");
}

TEST_F(Motion, CursorKeysReachTheMoves) {
  window(1, 10);
  doc(kProse);
  wpMoveInstall();
  wpInEditLoop = 1;
  struct Case {
    int key, line, k;
    const char* want;
  } cases[] = {
      {331, 2, 0, "1|"},          {333, 1, -1, "2|ee. Four five?  Six"},
      {328, 2, 0, "1|One two thr"}, {336, 1, 0, "2|ee. Four five?  Six"},
      {375, 4, 2, "1|One two thr"}, {373, 1, 0, "5|"},
      {742, 2, 4, "1|thr"},        {743, 1, 8, "2|Four five?  Six"},
      {354, 2, 16, "2|Four five?  Six"}, {355, 2, 4, "2|Six"},
      {374, 1, 2, "3|"},           {388, 2, 4, "1|One two thr"},
      {327, 5, 2, "1|One two thr"}, {335, 1, 2, "5|ten."},
  };
  for (const Case& c : cases) {
    put(c.line, c.k);
    cu.cu_row = static_cast<int16_t>(c.line);
    keyCurrent = c.key;
    EXPECT_EQ(wpCursorKeys(), 1) << c.key;
    EXPECT_EQ(at(), c.want) << c.key;
  }
}
