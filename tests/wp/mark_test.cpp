// Block marking and range arguments: the marking run driven by fed keys and
// mouse events (anchor, the moving end, units, the buffer letters, tables,
// F4 and cancel), the range resolver over a table of argument texts (units,
// "[]", coordinates, the order and table checks, refusals), the target
// reader, the replay keyword, and the argument checker of typed command
// lines per argument kind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lang/commands/cmd.h"
#include "lang/expr/parse.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "tests/common/keys.h"
#include "tests/wp/block_support.h"
#include "tests/wp/wp_support.h"
#include "wp/model/cursor.h"
#include "wp/model/gotopos.h"
#include "wp/edit/mark.h"
#include "wp/edit/motion.h"
#include "wp/edit/range.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"

namespace {

// The pointer's events (the keys are in tests/common/keys.h).
enum : int { M_PRESS = 0xF200, M_RELEASE = 0xF204, M_MOVED = 0xF21F };

// The keyword and letter texts the code reads by number, as the overlay has them.
const std::pair<int, const char*> kMarkTexts[] = {
    {119, "rest"},     {120, "rp"},         {132, "b"},      {133, "word"},   {134, "sentence"},
    {135, "paragraph"}, {136, "document"},  {137, "chars:"}, {138, "columns:"}, {139, "line"},
    {140, "lines:"},   {142, ".splc-,"},    {143, "rows:"},  {100, "here"},   {148, "[]"},
    {210, "c"},        {1083, "current"}, {2035, "m2035"}, {2126, "m2126"}, {2127, "m2127"},
    {2161, "m2161"}, {82, "clpsfbxy"}, {69, "untitled"},
};

// Three short paragraphs: words, a line with blanks around its text, the end.
const std::string kText = WpBlockTest::fmt(60) +
                          "pf pe fmt=1 : One<blank>two<blank>three.<eol>\n"                           // 1
                          "pf pe fmt=1 : <blank><blank>four<blank>five<blank><blank><eol>\n"          // 2
                          "pf pe fmt=1 : six<eod>\n";                                                  // 3

class Marking : public WpBlockTest {
 protected:
  void SetUp() override {
    WpBlockTest::SetUp();
    for (const auto& [n, t] : kMarkTexts) wpTestMessageSet(n, t);
  }
  // The block as "kind start-line:col end-line:col", or "none".
  std::string block() {
    if (!wpSel.sl_start) return "none";
    return std::to_string(wpSelKind) + " " + std::to_string(lineOf(wpSel.sl_start)) + ":" +
           std::to_string(wpSel.sl_startCol) + " " + std::to_string(lineOf(wpSel.sl_end)) + ":" +
           std::to_string(wpSel.sl_endCol);
  }
  int flagged(int n) { return (wpTestLine(d, n)->ln_kind & LK_BLOCK) != 0; }
  int mark(std::initializer_list<int> keys) {
    wpTestKeys(keys);
    superReplyCancel = 0;
    const int r = wpMarkByKeys();
    EXPECT_EQ(wpTestKeysLeft(), 0) << "every key was read";
    return r;
  }
  // A compiled text parameter (tag 0) for the resolvers to read.
  void param(const std::string& t) {
    stream.clear();
    text(t);
    cmdCursor = stream.data();
  }
};

}  // namespace

// ---- marking by keys ---------------------------------------------------------------------------------

TEST_F(Marking, ConfirmingWithoutAMoveGivesAnEmptyBlockAtTheCursor) {
  doc(kText);
  put(1, 4);
  EXPECT_EQ(mark({ENTER}), 1);
  EXPECT_EQ(block(), "1 1:4 1:4");
  EXPECT_EQ(wpSel.sl_startPos, wpSel.sl_endPos);
  EXPECT_EQ(here(), "1:4") << "the cursor is back where marking began";
  EXPECT_FALSE(flagged(1)) << "confirming takes the flags off";
  EXPECT_EQ(superReplyCancel, 0);
}

TEST_F(Marking, TheMovingEndFollowsTheCursorAndSwapsPastTheAnchor) {
  doc(kText);
  struct Case {
    std::initializer_list<int> keys;
    const char* block;
    int atEnd;
  } cases[] = {
      {{RIGHT, RIGHT, ENTER}, "1 1:4 1:6", 1},
      {{LEFT, LEFT, ENTER}, "1 1:2 1:4", 0},              // left of the anchor: the start moves
      {{RIGHT, LEFT, LEFT, LEFT, ENTER}, "1 1:2 1:4", 0},  // back across the anchor
      {{DOWN, ENTER}, "1 1:4 2:4", 1},
      {{DOWN, UP, UP, ENTER}, "1 1:4 1:4", 1},            // no line above line 1: Up beeps... the end comes back
      {{F2, RIGHT, ENTER}, "1 1:4 1:5", 1},               // F2 anchors anew where the cursor is
  };
  for (const Case& c : cases) {
    put(1, 4);
    wpSel = WpSelection{};
    wpTestKeys(c.keys);
    EXPECT_EQ(wpMarkByKeys(), 1);
    EXPECT_EQ(block(), c.block);
    EXPECT_EQ(wpSelAtEnd, c.atEnd) << c.block;
    EXPECT_EQ(here(), "1:4");
  }
}

TEST_F(Marking, UnitsEndTheRunWithTheirBlock) {
  doc(kText);
  // F5 on the document's last code: no step forward, an empty block there.
  put(3, -1);
  EXPECT_EQ(mark({F5}), 1);
  EXPECT_EQ(block(), "1 3:3 3:3");
  EXPECT_EQ(wpSel.sl_unitKey, F5);
  // F9 with trim: the line without its leading and trailing blanks.
  put(2, 3);
  wpSel = WpSelection{};
  wpSel.sl_trim = 1;
  EXPECT_EQ(mark({F9}), 1);
  EXPECT_EQ(block(), "1 2:2 2:11");
  EXPECT_TRUE(flagged(2));
  // Without trim the block runs past the line end.
  put(2, 3);
  wpSel = WpSelection{};
  EXPECT_EQ(mark({F9}), 1);
  EXPECT_EQ(block(), "1 2:0 3:0");
  // F5 on a word: from its start to the next word's start; the cursor stays
  // at the unit's end.
  put(1, 5);
  wpSel = WpSelection{};
  EXPECT_EQ(mark({F5}), 1);
  EXPECT_EQ(block(), "1 1:4 1:8");
  EXPECT_EQ(here(), "1:8");
  // The rest-of-text letter.
  put(2, 4);
  wpSel = WpSelection{};
  EXPECT_EQ(mark({'R'}), 1);
  EXPECT_EQ(block(), "1 2:4 3:3");
  EXPECT_EQ(wpSel.sl_unitKey, WP_KEY_REST);
}

TEST_F(Marking, BufferLettersEndOnlyWhenTheBufferMayBeTheSource) {
  doc(kText);
  put(1, 0);
  wpSel.sl_fromBuffer = 1;
  EXPECT_EQ(mark({RIGHT, 'b'}), 1);
  EXPECT_EQ(block(), "none");
  EXPECT_EQ(wpMarkClip, 0);
  EXPECT_FALSE(flagged(1));
  wpSel.sl_fromBuffer = 1;
  EXPECT_EQ(mark({'C'}), 1);
  EXPECT_EQ(block(), "none");
  EXPECT_EQ(wpMarkClip, 1);
  // Not from the buffer: the letter means nothing here.
  wpSel = WpSelection{};
  wpTestBeeps = 0;
  EXPECT_EQ(mark({'b', ESC}), 0);
  EXPECT_EQ(wpTestBeeps, 1);
  EXPECT_EQ(block(), "none");
  EXPECT_EQ(superReplyCancel, 1) << "Escape sets the cancel word";
}

TEST_F(Marking, EscapeLeavesNoBlockAndTheCursorWhereItWas) {
  doc(kText);
  put(1, 2);
  EXPECT_EQ(mark({RIGHT, DOWN, ESC}), 0);
  EXPECT_EQ(block(), "none");
  EXPECT_EQ(here(), "1:2");
  EXPECT_EQ(superReplyCancel, 1);
  EXPECT_FALSE(flagged(1));
  EXPECT_FALSE(flagged(2));
}

TEST_F(Marking, TablesHoldTheRunAndTheColumnKind) {
  doc(wpTestTableDoc);
  // Started in a table: Up out of it beeps; Down stays in the start column.
  put(2, 0);
  wpTestBeeps = 0;
  EXPECT_EQ(mark({UP, DOWN, ENTER}), 1);
  EXPECT_EQ(wpTestBeeps, 1);
  EXPECT_EQ(wpTblNumber(wpSel.sl_end), 1);
  EXPECT_EQ(wpTblColNum(wpSel.sl_end), 1);
  // F4 to a column block over table lines: characters again, message 2161.
  put(1, 0);
  wpSel = WpSelection{};
  msgLastText[0] = 0;
  EXPECT_EQ(mark({DOWN, F4, ENTER}), 1);
  EXPECT_EQ(wpSelKind, WP_SEL_CHAR);
  EXPECT_STREQ(msgLastText, "m2161");
  // The kind fixed: F4 only beeps.
  put(1, 0);
  wpSel = WpSelection{};
  wpSel.sl_kindFixed = 1;
  wpTestBeeps = 0;
  EXPECT_EQ(mark({F4, ENTER}), 1);
  EXPECT_EQ(wpTestBeeps, 1);
  EXPECT_EQ(wpSelKind, WP_SEL_CHAR);
  // Over plain lines F4 gives a column block.
  doc(kText);
  put(1, 1);
  EXPECT_EQ(mark({DOWN, RIGHT, F4, ENTER}), 1);
  EXPECT_EQ(block(), "2 1:1 2:2");
}

TEST_F(Marking, AMouseDragMarksFromPressToRelease) {
  doc(kText);
  put(1, 0);
  const int left = wpCtx.cx_winCopy.wr_left;
  wpTestMouse(M_PRESS, 1, left + 2);
  wpTestMouse(M_MOVED, 2, left + 6);
  wpTestMouse(M_RELEASE, 2, left + 6);
  wpTestMouse(M_MOVED, 3, left + 1);  // the button is up: nothing follows it
  EXPECT_EQ(mark({ENTER}), 1);
  EXPECT_EQ(block(), "1 1:2 2:6");
}

// ---- range arguments ----------------------------------------------------------------------------------

TEST_F(Marking, RangeTextsBecomeBlocksAndTheCursorStays) {
  doc(kText);
  put(1, 0);
  const int line = cu.cu_pageLine;  // the page line of line 1
  auto L = [&](int n, int col) { return "l" + std::to_string(line + n - 1) + "," + std::to_string(col); };
  struct Case {
    std::string text;
    int type, trim;
    int ok;
    const char* block;
    const char* message;
  } cases[] = {
      {"word", 2, 0, 1, "1 1:4 1:8", ""},
      {"WoRd", 2, 0, 1, "1 1:4 1:8", ""},
      {"word", 2, 1, 1, "1 1:4 1:7", ""},
      {"line", 2, 0, 1, "1 1:0 2:0", ""},
      {"line", 2, 1, 1, "1 1:0 1:14", ""},
      {"document", 2, 0, 1, "1 1:0 3:3", ""},
      {"rest", 2, 0, 1, "1 1:5 3:3", ""},
      {"[]", 1, 0, 1, "none", ""},
      {"[ ]", 1, 0, 0, "none", "m2127"},
      {"chars:" + L(1, 2) + "-" + L(1, 6), 2, 0, 1, "1 1:2 1:6", ""},
      {"chars:" + L(1, 6) + "-" + L(1, 2), 2, 0, 1, "1 1:2 1:6", ""},  // reversed: the same block
      {"chars:" + L(2, 3), 2, 0, 1, "1 2:3 2:3", ""},                   // a start alone
      {"chars:.-" + L(2, 1), 2, 0, 1, "1 1:5 2:1", ""},                 // from the cursor
      {"columns:" + L(1, 1) + "-" + L(3, 2), 4, 0, 1, "2 1:1 3:2", ""},
      {"chars:columns:" + L(1, 1), 4, 0, 1, "2 1:1 1:1", ""},  // the last kind keyword counts
      {"lines:" + L(1, 0) + "-" + L(2, 0), 1, 0, 0, "none", "m2035"},   // no line blocks for copy
      {"columns:" + L(1, 0), 3, 0, 0, "none", "m2035"},
      {"chars:l1", 2, 0, 0, "none", "m2127"},                     // a number missing
      {"chars:x1,2", 2, 0, 0, "none", "m2127"},                   // a stray character
      {"chars:", 2, 0, 0, "none", "m2127"},                       // nothing after the kind
      {"chars:" + L(1, 2) + "-" + L(1, 3) + "x", 2, 0, 0, "none", "m2127"},
      {"chars:" + L(1, 2) + "--" + L(1, 3), 2, 0, 0, "none", "m2127"},
      {"chars:l99999,1", 2, 0, 0, "none", "m2127"},               // no number of 32768 or more
      {"nonsense", 2, 0, 0, "none", "m2127"},
      {std::string(300, 'w'), 2, 0, 0, "none", "m2127"},          // too long: refused, never cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    put(1, 5);
    const std::string from = here();
    wpSel = WpSelection{};
    wpSelKind = WP_SEL_CHAR;
    msgLastText[0] = 0;
    param(c.text);
    EXPECT_EQ(wpRangeResolve(c.type, c.trim), c.ok);
    EXPECT_EQ(block(), c.block);
    EXPECT_STREQ(msgLastText, c.message);
    EXPECT_EQ(here(), from) << "the cursor stays";
    EXPECT_EQ(wpSel.sl_trim, 0);
    if (c.text == "[]") {
      EXPECT_EQ(wpSel.sl_fromBuffer, 1);
    }
    if (c.ok && wpSel.sl_start) {
      // The block's byte pointers stand where its columns say.
      WpCursor saved = cu;
      cu.cu_line = wpSel.sl_start;
      wpPosRecount();
      wpCursorToColumn(wpSel.sl_startCol);
      EXPECT_EQ(cu.cu_pos, wpSel.sl_startPos);
      wpPosRestore(&saved);
    }
  }
  // No parameter at all: 0 without a message.
  msgLastText[0] = 0;
  stream.assign({});
  cmdCursor = nullptr;
  EXPECT_EQ(wpRangeResolve(2, 0), 0);
  EXPECT_STREQ(msgLastText, "");
}

TEST_F(Marking, ABlockMarkedBeforeTheCommandWins) {
  doc(kText);
  put(2, 3);
  wpMarkAnchor(0);
  put(3, 1);
  wpSel.sl_end = cu.cu_line;
  wpSel.sl_endCol = cu.cu_col;
  wpSel.sl_endPos = cu.cu_pos;
  param("document");
  EXPECT_EQ(wpRangeResolve(2, 0), 1);
  EXPECT_EQ(block(), "1 2:3 3:1");
}

TEST_F(Marking, ColumnsAndEndsAcrossTablesAreRefused) {
  doc(wpTestTableDoc);
  put(1, 0);
  const int first = cu.cu_pageLine;
  auto L = [&](int n, int col) { return "l" + std::to_string(first + n - 1) + "," + std::to_string(col); };
  put(14, 0);
  const int last = cu.cu_pageLine;
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      // Over the table from the text before it to the text after it.
      {"columns:" + L(1, 0) + "-l" + std::to_string(last) + ",2", "m2161"},
      // From the text into the table, and from one column into another.
      {"chars:" + L(1, 0) + "-" + L(2, 0), "m2126"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    put(1, 0);
    const std::string from = here();
    wpSel = WpSelection{};
    msgLastText[0] = 0;
    param(c.text);
    EXPECT_EQ(wpRangeResolve(2, 0), 0);
    EXPECT_STREQ(msgLastText, c.message);
    EXPECT_EQ(block(), "none");
    EXPECT_EQ(here(), from);
  }
  // A unit in a table stays in its cell: the rest of the text ends in the table.
  put(2, 0);
  wpSel = WpSelection{};
  param("rest");
  EXPECT_EQ(wpRangeResolve(2, 0), 1);
  EXPECT_EQ(wpTblNumber(wpSel.sl_end), 1);
}

TEST_F(Marking, KindKeywordsMarkByKeysAndCancelFails) {
  doc(kText);
  put(1, 0);
  param("chars");
  wpTestKeys({RIGHT, RIGHT, ENTER});
  EXPECT_EQ(wpRangeResolve(2, 0), 1);
  EXPECT_EQ(block(), "1 1:0 1:2");
  param("COLUMNS");
  wpSel = WpSelection{};
  wpTestKeys({DOWN, ESC});
  EXPECT_EQ(wpRangeResolve(2, 0), 0);
  EXPECT_EQ(block(), "none");
  EXPECT_EQ(superReplyCancel, 1);
  // Kind 3 for a text command: refused before any key is read.
  param("lines");
  wpSel = WpSelection{};
  msgLastText[0] = 0;
  EXPECT_EQ(wpRangeResolve(2, 0), 0);
  EXPECT_STREQ(msgLastText, "m2035");
}

TEST_F(Marking, TargetsMoveTheCursor) {
  doc(kText);
  put(3, 0);
  const int line1 = cu.cu_pageLine - 2;
  struct Case {
    std::string text;
    int ok;
    const char* at;
  } cases[] = {
      {"l" + std::to_string(line1) + ",4", 1, "1:4"},
      {"c2", 1, "3:2"},
      {".", 1, "3:0"},
      {"[]", 1, "3:0"},
      {"", 0, "3:0"},
      {"l1", 0, "3:0"},
      {"c2x", 0, "3:0"},
      {".x", 0, "3:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    put(3, 0);
    param(c.text);
    EXPECT_EQ(wpTargetResolve(), c.ok);
    EXPECT_EQ(here(), c.at);
  }
}

TEST_F(Marking, TheReplayKeywordNamesTheUnitOrTheKind) {
  char out[40];
  struct Case {
    int unitKey, kind;
    const char* want;
  } cases[] = {
      {WP_KEY_REST, 1, "rest"}, {319, 1, "word"}, {320, 1, "sentence"}, {321, 1, "paragraph"},
      {322, 1, "document"},     {323, 1, "line"}, {0, 1, "chars"},      {0, 2, "columns"},
      {749, 3, "lines"},
  };
  for (const Case& c : cases) {
    wpSel.sl_unitKey = static_cast<uint16_t>(c.unitKey);
    wpSelKind = static_cast<int16_t>(c.kind);
    EXPECT_EQ(wpRangeKeywordText(out, sizeof out), 1);
    EXPECT_STREQ(out, c.want);
  }
  EXPECT_EQ(wpRangeKeywordText(out, 3), 0) << "a keyword that does not fit is no answer";
}

// ---- typed command lines ------------------------------------------------------------------------------

TEST_F(Marking, TheArgumentCheckerTakesWhatEachKindAllows) {
  struct Case {
    int kind;
    const char* text;
    int taken;  // characters taken; -1 refused
  } cases[] = {
      {24, "word", 4},              {24, "Word rest", 4},       {24, "words", -1},
      {124, "document", 8},         {25, "rest", 4},            {26, "chars", 5},
      {27, "columns", 7},           {28, "lines", 5},           {24, "chars:s1,1,2,3", 14},
      {24, "chars:s1,1,2,3-s1,1,4,5 x", 23},                    {24, "chars:.", 7},
      {24, "chars:s1,1,2,3,", 15},  {24, "chars:.-.", 9},       {24, "chars:l1,2", -1},
      {24, "chars:s1,1,2", -1},     {24, "chars:s1,1,2,3x", -1}, {24, "chars:", -1},
      {24, "[]", -1},               {29, "[]", 2},              {29, "[]x", -1},
      {29, "line", 4},              {30, "sentence", 8},        {49, "paragraph", 9},
      {31, "here", 4},              {31, "[]", 2},              {31, ".", 1},
      {31, "s1,2,3,4", 8},          {31, "x", -1},              {32, "[]", -1},
      {32, "here x", 4},            {33, "rows:2", 6},          {33, "columns:1-3", 11},
      {33, "rows:", -1},            {33, "rows:2-", -1},        {39, "", 0},
      {39, "word", 4},              {45, ".", 1},               {45, "s3", 2},
      {45, "s3,4", 4},              {45, "s3p4 ", 4},           {45, "p2", 2},
      {45, "7", 1},                 {45, "x", -1},              {45, "7x", -1},
      {46, "3 ", 1},                {46, "3", -1},              {12, "5", 1},
      {12, "current", 7},           {14, "s1.p2", 5},           {14, "", -1},
      // Goto places: letter items in any number, a document name first (then a
      // number or a mark of that document), but no name after a letter item.
      {14, "s2.p3.l4.c10", 12},     {14, "report.p2", 9},       {14, "report.intro.l3", 15},
      {14, "report.4.5", 10},       {14, "untitled.p2", 11},    {14, "(other).p2", -1},
      {14, "s2.intro", -1},         {14, "p2..l3", -1},         {14, "s2.p3.", 6},
      {11, "word", -1},             {99, "word", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " \"" + c.text + "\"");
    tokPos = c.text;
    tokAt = nullptr;
    tokType = 0;
    cmdParamHint = static_cast<uint16_t>(c.kind);
    const int r = wpArgScan();
    EXPECT_EQ(r, c.taken >= 0);
    if (c.taken >= 0) {
      EXPECT_EQ(tokAt, c.text);
      EXPECT_EQ(tokPos, c.text + c.taken);
      EXPECT_EQ(tokType, 214);
    } else {
      EXPECT_EQ(tokPos, c.text) << "a refused text is left where it was";
    }
  }
  cmdParamHint = 0xFFFF;
}

TEST_F(Marking, TypedRangesCompileAsTextThroughTheHook) {
  // The compiler asks the hook for a reference parameter with a hint, and
  // keeps what it takes as a text parameter.
  cmdArgHook = wpArgScan;
  cmdHooks.activeModule = [] { return 2; };
  const char* line = "chars:s1,1,2,3-s1,1,4,5";
  cmdCursor = reinterpret_cast<const uint8_t*>(line);
  // A reference node with hint 24, built by hand: one node is enough for
  // cmdCompileParam, which reads the node's kind and word field.
  uint8_t tree[40 + 8] = {};
  tree[4 * 5] = 1;  // one node
  tree[40 + 3] = 0x08;                  // hint flag
  tree[40 + 5] = 4 << 4;                // parameter kind 4 (a reference) in the link word's top bits
  tree[40 + 7] = 24;                    // the hint in the word field's high byte
  CmdTree t{};
  ASSERT_EQ(cmdTreeBind(&t, tree, sizeof tree), 1);
  uint8_t out[64];
  size_t pos = 0;
  ASSERT_EQ(cmdCompileParam(out, sizeof out, &pos, &t, 0), 1);
  std::string want(1, static_cast<char>(CP_TEXT));
  want += line;
  want += '\0';
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), pos), want);
  EXPECT_EQ(reinterpret_cast<const char*>(cmdCursor), line + std::strlen(line));
  cmdArgHook = nullptr;
  cmdHooksReset();
  cmdCursor = nullptr;
}

TEST_F(Marking, PositionMoversReachSectionPageAndLine) {
  // Two pages of section 1, a page of section 2 whose numbers restart.
  doc(WpBlockTest::fmt(60) +
      "pf pe fmt=1 : a1<eol>\n"                                    // 1
      "pf pe fmt=1 : a2<eol>\n"                                    // 2
      "pf pe fmt=1 : a3<eol>\n"                                    // 3
      "hard : <page 1 1 0 2 1>\n"                                  // 4: page 2
      "pf pe fmt=1 : b1<eol>\n"                                    // 5
      "pf pe fmt=1 : b2<eol>\n"                                    // 6
      "hard : <page 1 2 4 1 1>\n"                                  // 7: section 2, page 1
      "pf pe fmt=1 : c1<eol>\n"                                    // 8
      "pf pe fmt=1 : c2<eod>\n");                                  // 9
  put(1, 0);
  const int top = cu.cu_pageLine;
  struct Case {
    const char* what;
    int (*move)(int);
    int n;
    int from, to;
  } cases[] = {
      {"page 2", [](int n) { return wpGotoPageNum(n, 1); }, 2, 1, 5},
      {"page 1 from page 2", [](int n) { return wpGotoPageNum(n, 1); }, 1, 6, 1},
      {"section 2", wpGotoSection, 2, 2, 8},
      {"section 1 from section 2", wpGotoSection, 1, 9, 1},
      {"line 2", wpGotoLine, 0, 1, 2},
      {"line past the page's end", wpGotoLine, 99, 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(c.from, 0);
    const int n = c.n ? c.n : top + 1;
    c.move(n);
    EXPECT_EQ(lineOf(cu.cu_line), c.to);
  }
  put(5, 0);
  EXPECT_EQ(wpGotoLine(0), 0) << "0 is no line";
  EXPECT_EQ(lineOf(cu.cu_line), 5);
}
