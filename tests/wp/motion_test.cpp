// Cursor motion: the character moves across line ends and through table
// columns, the marker-passed flags they keep, the re-flow of a waiting line
// before the cursor leaves it; then the word, sentence, paragraph, window,
// page and document moves, and the mouse and scroll-bar events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/wp/wp_support.h"
#include "wp/core/cursor.h"
#include "wp/core/fonts.h"
#include "wp/core/motion.h"
#include "wp/core/reformat.h"
#include "wp/core/status.h"
#include "wp/core/tblcol.h"
#include "wp/core/vmove.h"
#include "wp/core/walk.h"

namespace {

const int C = 144;  // twips of one character of the fixed test font (pitch 10)

class Motion : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  WpCursor& cu = wpCtx.cx_cur;
  void SetUp() override {
    WpTest::SetUp();
    window(1, 20);
  }
  void TearDown() override {
    wpReformatBufFree();
    WpTest::TearDown();
  }
  void window(int top, int bottom) {
    WpWinRec& w = wpCtx.cx_winCopy;
    w.wr_top = static_cast<int16_t>(top);
    w.wr_bottom = static_cast<int16_t>(bottom);
    w.wr_left = 1;
    w.wr_right = 78;
  }
  void doc(const std::string& notation) {
    d = use(build(notation));
    wpFontSlotFree(d->dc_fonts[0]);
    WpFontSlot* s = static_cast<WpFontSlot*>(std::calloc(1, sizeof(WpFontSlot)));
    s->fs_fixed = C;
    s->fs_slot = 1;
    d->dc_fonts[0] = s;
    cu.cu_cwStale = 1;
    wpCursorDocStart();
  }
  int lineOf(const WpLineNode* l) {
    for (int i = 0; i <= wpTestLineCount(d); ++i)
      if (wpTestLine(d, i) == l) return i;
    return -1;
  }
  // The cursor on line n: at its k-th shown code (k < 0: its line end).
  void put(int n, int k) {
    cu.cu_line = wpTestLine(d, n);
    wpPosRecount();
    if (k < 0) wpCursorLineEnd();
    for (int i = 0; i < k; ++i) wpCursorNextChar();
  }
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

// A three-column table of two rows, two bands each (row 1's second band partly
// spacing lines), between two lines of text.
const char* kTable =
    "format 1: ruler=0 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
    "format 2: ruler=0 indent=0 right=3600 left=1440 pitch=10 align=1 spacing=2\n"
    "format 3: ruler=0 indent=0 right=6480 left=4320 pitch=10 align=1 spacing=2\n"
    "format 4: ruler=0 indent=0 right=9360 left=7200 pitch=10 align=1 spacing=2\n"
    "pf pe fmt=1 left=1440 right=10080 : before<eol>\n"                       // 1
    "table fmt=2 left=1440 right=3600 : <table 1 1 1 0 0>|a1<eol>\n"          // 2
    "table fmt=3 left=4320 right=6480 : <table 1 1 2 0 0>|a2<eol>\n"          // 3
    "table fmt=4 left=7200 right=9360 : <table 1 1 3 0 0>|a3<eol>\n"          // 4
    "table fmt=2 left=1440 right=3600 : <table 1 1 1 0 0>|a1b<eol>\n"         // 5
    "table spacing fmt=3 left=4320 right=6480 : <table 1 1 2 0 0>|<eol>\n"    // 6
    "table spacing fmt=4 left=7200 right=9360 : <table 1 1 3 0 0>|<eol>\n"    // 7
    "table fmt=2 left=1440 right=3600 : <table 1 2 1 0 0>|b1<eol>\n"          // 8
    "table fmt=3 left=4320 right=6480 : <table 1 2 2 0 0>|b2<eol>\n"          // 9
    "table fmt=4 left=7200 right=9360 : <table 1 2 3 0 0>|b3<eol>\n"          // 10
    "table fmt=2 left=1440 right=3600 : <table 1 2 1 0 0>|b1x<eol>\n"         // 11
    "table fmt=3 left=4320 right=6480 : <table 1 2 2 0 0>|b2x<eol>\n"         // 12
    "table fmt=4 left=7200 right=9360 : <table 1 2 3 0 0>|b3x<eol>\n"         // 13
    "pf pe fmt=1 left=1440 right=10080 : after<eod>\n";                       // 14

}  // namespace

TEST_F(Motion, CharacterMovesFollowTableColumns) {
  doc(kTable);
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
