// Typing at the cursor: the bytes a key stores (tokens, literal codes, the
// font codes around text typed in another font), typeover, the choice between
// repainting the cursor row and reformatting, aligned tabs that pull digits
// left, the alignment mark of centred and right-aligned lines, Enter with a
// failing allocation at every step, and insertion behind the cursor's code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes.h"
#include "lang/values/number.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "tests/wp/wp_support.h"
#include "wp/model/cursor.h"
#include "wp/layout/reformat.h"
#include "wp/edit/typing.h"

namespace {


class Typing : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  WpCursor& cu = wpCtx.cx_cur;
  void SetUp() override {
    WpTest::SetUp();
    wpTestWindow(1, 20);
  }
  void TearDown() override {
    uiUp.settingSet(UI_SET_INSERT, 1);
    keyCurrent = 0;
    wpTypedToken = 0;
    wpTabPending = 0;
    wpReformatBufFree();
    WpTest::TearDown();
  }
  // A document whose font 0 is fixed at width twips a character.
  void doc(const std::string& notation, int width = C) {
    d = use(build(notation));
    wpTestFixedFont(d, width);
    cu.cu_fmtIndex = 0;
  }
  // The cursor on the first code c of line n (0: the line end).
  void at(int n, int c) {
    cu.cu_line = wpTestLine(d, n);
    cu.cu_row = 1;
    wpCursorLineStart();
    if (!c) {
      wpCursorLineEnd();
      return;
    }
    for (int guard = 0; *cu.cu_pos != c && guard < 2000; ++guard) wpCursorNextChar();
    ASSERT_EQ(*cu.cu_pos, c);
  }
  void type(int key, int token = 0) {
    keyCurrent = key;
    wpTypedToken = static_cast<int16_t>(token);
    wpTypeCode();
  }
  std::string codes(int n) { return wpTestDumpCodes(d, wpTestLine(d, n)); }
  int called(const std::string& what) {
    int n = 0;
    for (const std::string& s : wpTestCalls) n += s == what;
    return n;
  }
};

std::string typingFmt(int cells, int align = 1, const std::string& ruler = "1@1440") {
  return "format 1: ruler=1 indent=0 right=" + std::to_string(cells * C) + " left=0 pitch=10 align=" +
         std::to_string(align) + " spacing=2\nruler 1: " + ruler + "\nhead : <page 1 1 4 1 1>\n";
}
std::string line(int cells, const std::string& text, const std::string& bits = "pf pe") {
  return bits + " fmt=1 right=" + std::to_string(cells * C) + (text.empty() ? " :" : " : ") + text + "\n";
}

}  // namespace

TEST_F(Typing, StoredBytes) {
  // Typing font 1 against the cursor's font 0 where fonts are involved.
  struct Case {
    const char* text;
    int at;
    int key, token, typingFont;
    const char* after;
  } cases[] = {
      {"ab<eol>", 'b', 233, 1, 0, "a<lit 233>b<eol>"},
      {"ab<eol>", 'b', 226, 1, 0, "a<lit 226>b<eol>"},  // a character, not a tab
      {"ab<eol>", 'b', 233, 0, 0, "a<shy>b<eol>"},
      {"ab<eol>", 'b', 228, 0, 0, "a<blank>b<eol>"},
      {"ab<eol>", 'b', 32, 0, 0, "a b<eol>"},
      {"ab<eol>", 'b', 236, 0, 0, "a<fopen>b<eol>"},
      {"ab<eol>", 'b', 237, 0, 0, "a<fclose>b<eol>"},
      {"ab<eol>", 0, 'X', 0, 0, "abX<eol>"},
      // Another typing font in mid-word: 17 bytes, the character wrapped in
      // the typing font's pair inside the cursor font's pair.
      {"abcd<eol>", 'c', 'X', 0, 1, "ab<font 0><font 1>X<font 1><font 0>cd<eol>"},
      {"ab<eol>", 'a', 'X', 0, 1, "<font 0><font 1>X<font 1><font 0>ab<eol>"},
      // Behind a run of the typing font: the character joins the run.
      {"<font 0><font 1>ab<font 1><font 0>cd<eol>", 'c', 'X', 0, 1, "<font 0><font 1>abX<font 1><font 0>cd<eol>"},
      // A line starting in the typing font: the cursor is in that font.
      {"<font 1>ab<font 0>cd<eol>", 'a', 'X', 0, 1, "<font 1>Xab<font 0>cd<eol>"},
      // A font change of another font before the cursor: only the typing pair.
      {"a<font 0>b<eol>", 'b', 'X', 0, 1, "a<font 1>X<font 1><font 0>b<eol>"},
  };
  for (const Case& k : cases) {
    doc(typingFmt(40) + line(40, k.text));
    d->dc_fontDefault = static_cast<uint8_t>(k.typingFont);
    at(1, k.at);
    const size_t before = wpTestBytes(wpTestLine(d, 1)).size();
    type(k.key, k.token);
    EXPECT_EQ(codes(1), k.after) << k.text << " key " << k.key;
    if (std::string(k.text) == "abcd<eol>") {
      EXPECT_EQ(wpTestBytes(wpTestLine(d, 1)).size() - before, 17u);
    }
    // The cursor stays on the code it was on.
    EXPECT_EQ(*cu.cu_pos, k.at ? k.at : TK_EOL) << k.text;
  }
}

TEST_F(Typing, CursorFollowsTheTypedText) {
  doc(typingFmt(40) + line(40, "ab<eol>"));
  at(1, 'b');
  type('X');
  type('Y');
  EXPECT_EQ(codes(1), "aXYb<eol>");
  EXPECT_EQ(*cu.cu_pos, 'b');
  EXPECT_EQ(cu.cu_col, 3);
  EXPECT_EQ(cu.cu_x, 3 * C);
}

TEST_F(Typing, LineWithoutTextGetsItsEnd) {
  doc(typingFmt(40) + line(40, ""));
  at(1, 0);
  type('X');
  EXPECT_EQ(codes(1), "X<eol>");
}

TEST_F(Typing, Typeover) {
  struct Case {
    const char* text;
    int at;
    const char* after;
  } cases[] = {
      // A soft hyphen becomes a soft line end with the character before it.
      {"ab<shy><eol>", 233, "abX<softend><eol>"},
      {"ab<hyphen><eol>", 224, "abX<softend><eol>"},
      // At a line end the character is appended.
      {"ab<eol>", 0, "abX<eol>"},
      {"ab<eod>", 0, "abX<eod>"},
      // Any other code is deleted (its filler is left out here).
      {"abc<eol>", 'b', "aXc<eol>"},
  };
  for (const Case& k : cases) {
    doc(typingFmt(40) + line(40, k.text));
    uiUp.settingSet(UI_SET_INSERT, 0);
    at(1, k.at);
    type('X');
    std::string got = codes(1);
    for (size_t p; (p = got.find("<fill>")) != std::string::npos;) got.erase(p, 6);
    EXPECT_EQ(got, k.after) << k.text;
  }
}

TEST_F(Typing, ShownInPlaceOrReformatted) {
  // A wide line of a narrow font (10 twips): column 720 is the last shown in
  // place, and the line's room is its right edge plus one twip.
  struct Case {
    int chars, right, at;  // at 0: the line end
    const char* call;
  } cases[] = {
      {719, 10000, 0, "curline"},
      {720, 10000, 0, "reformat 1"},
      {10, 10000, 'a', "curline"},
      {10, 100, 0, "reformat 1"},
      {10, 109, 0, "curline"},
  };
  for (const Case& k : cases) {
    doc(typingFmt(80) + line(80, std::string(static_cast<size_t>(k.chars), 'a') + "<eol>"), 10);
    wpTestLine(d, 1)->ln_right = static_cast<uint16_t>(k.right);
    at(1, k.at);
    wpTestCalls.clear();
    type('X');
    const bool inPlace = std::string(k.call) == "curline";
    EXPECT_EQ(called(k.call), 1) << k.chars << " " << k.right;
    EXPECT_EQ(called(inPlace ? "reformat 1" : "curline"), 0) << k.chars << " " << k.right;
    if (inPlace) {
      EXPECT_LE(cu.cu_col, 720);
    }
  }
}

TEST_F(Typing, AlignedLinesUpdateTheirMarkInPlace) {
  // An alignment mark (kind 251) holds the free width at payload offset 2.
  auto freeWidth = [&] { return memGetShort(wpTestLine(d, 1)->ln_text->ck_text + 3 + 2); };
  struct Case {
    int align, at;
    int expect;  // the free width after typing one character; -1 reformat
  } cases[] = {
      {2, 'b', 20 * C + 1 - 4 * C},
      {3, 0, (20 * C + 1 - 4 * C) / 2},
      {3, 'a', (20 * C + 1 - 4 * C) / 2},
  };
  for (const Case& k : cases) {
    doc(typingFmt(20, k.align) + line(20, "<mark 1 0 0 0 0 251 0>abc<eol>"));
    at(1, k.at);
    wpTestCalls.clear();
    type('X');
    EXPECT_EQ(freeWidth(), k.expect) << k.align;
    EXPECT_EQ(called("area 1 1 1 78 0"), 1) << k.align;
    EXPECT_EQ(called("reformat 1"), 0) << k.align;
    // The cursor measured again behind the new free width.
    if (k.at == 'a') {
      EXPECT_EQ(cu.cu_x, k.expect + C);
    }
  }
  // Text that no longer fits is reformatted.
  doc(typingFmt(3, 3) + line(3, "<mark 1 0 0 1 0 251 0>abc<eol>"));
  at(1, 'b');
  wpTestCalls.clear();
  type('X');
  EXPECT_EQ(called("reformat 1"), 1);
}

TEST_F(Typing, AlignedTabPullsDigitsLeftUntilTheSeparator) {
  doc(typingFmt(40, 1, "2@1440") + line(40, "<eol>"));
  at(1, 0);
  type(TK_TAB);
  const WpLineNode* l = wpTestLine(d, 1);
  std::string b = wpTestBytes(l);
  ASSERT_EQ(b.size(), 12u);  // the 11-byte mark and the line end
  const uint8_t mark[5] = {TK_MARK, 6, MK_POSITION};
  EXPECT_EQ(std::string(b, 0, 3), std::string(reinterpret_cast<const char*>(mark), 3));
  auto pos = [&] { return memGetShort(wpTestBytes(l).data() + 3); };
  auto width = [&] { return memGetShort(wpTestBytes(l).data() + 5); };
  EXPECT_EQ(pos(), 1440);
  EXPECT_EQ(width(), 1440);
  EXPECT_EQ(static_cast<uint8_t>(b[7]), 249);
  EXPECT_EQ(wpTabPending, 1440);
  EXPECT_EQ(cu.cu_x, 1440);
  type('1');
  type('2');
  EXPECT_EQ(width(), 1440 - 2 * C);
  EXPECT_EQ(cu.cu_x, 1440);  // the digits end at the stop
  const char sep = mathDecimalSep;
  type(static_cast<uint8_t>(sep));
  EXPECT_EQ(wpTabPending, 0);
  type('5');
  EXPECT_EQ(width(), 1440 - 2 * C);
  EXPECT_EQ(pos(), 1440);
  EXPECT_EQ(cu.cu_x, 1440 + 2 * C);

  // A stop of another kind: a plain tab, nothing pending.
  doc(typingFmt(40, 1, "1@1440") + line(40, "<eol>"));
  at(1, 0);
  type(TK_TAB);
  EXPECT_EQ(codes(1), "<tab><eol>");
  EXPECT_EQ(wpTabPending, 0);
  EXPECT_EQ(cu.cu_x, 1440);
}

TEST_F(Typing, TabShrinkStopsWhenTheWidthIsUsedUp) {
  doc(typingFmt(40, 1, "2@432") + line(40, "<eol>"));  // three characters' room
  at(1, 0);
  type(TK_TAB);
  type('1');
  type('2');
  EXPECT_NE(wpTabPending, 0);
  type('3');  // as wide as what is left: the tab keeps it
  EXPECT_EQ(wpTabPending, 0);
  EXPECT_EQ(memGetShort(wpTestBytes(wpTestLine(d, 1)).data() + 5), C);
}

TEST_F(Typing, Enter) {
  struct Case {
    const char* lines;
    int at;
    std::vector<std::string> after;  // codes of every line
    int cursorLine;
  } cases[] = {
      // At the end of the last line: a new last line.
      {"pf pe fmt=1 : ab<eod>\n", 0, {"ab<eol>", "<eod>"}, 2},
      // At a line start: an empty paragraph line above the text.
      {"pf pe fmt=1 : Hello<eol>\npf pe fmt=1 : x<eod>\n", 'H', {"<eol>", "Hello<eol>", "x<eod>"}, 2},
      // Mid-line, in a paragraph that goes on.
      {"pf fmt=1 : abcd<softend><eol>\npe fmt=1 : ef<eod>\n", 'c', {"ab<eol>", "cd<softend><eol>", "ef<eod>"}, 2},
  };
  for (const Case& k : cases) {
    doc(typingFmt(40) + k.lines);
    at(1, k.at);
    wpTestCalls.clear();
    const uint16_t lineFlags = wpTestLine(d, 1)->ln_flags;
    wpEnter();
    ASSERT_EQ(wpTestLineCount(d), static_cast<int>(k.after.size())) << k.lines;
    for (size_t i = 0; i < k.after.size(); ++i) EXPECT_EQ(codes(static_cast<int>(i + 1)), k.after[i]) << k.lines;
    const WpLineNode* made = wpTestLine(d, 2);
    EXPECT_EQ(cu.cu_line, wpTestLine(d, k.cursorLine));
    EXPECT_TRUE(wpTestLine(d, 1)->ln_flags & LN_PARA_END);
    EXPECT_TRUE(made->ln_flags & LN_PARA_FIRST);
    EXPECT_EQ((made->ln_flags & LN_PARA_END) != 0, (lineFlags & LN_PARA_END) != 0) << k.lines;
    EXPECT_TRUE(made->ln_flags & LN_REFORMAT);
    EXPECT_EQ(made->ln_left, 0);
    EXPECT_EQ(made->ln_right, 40 * C);
    EXPECT_EQ(d->dc_changed, WP_CHANGED);
    EXPECT_EQ(called("reformat 1"), 1);
  }
}

TEST_F(Typing, EnterMovesTheFollowingChunksUnchanged) {
  doc(typingFmt(40) + line(40, "ab|cd<eol>"));
  WpTextChunk* second = wpTestLine(d, 1)->ln_text->ck_next;
  at(1, 'b');
  wpEnter();
  EXPECT_EQ(codes(1), "a<eol>");
  EXPECT_EQ(codes(2), "b|cd<eol>");
  EXPECT_EQ(wpTestLine(d, 2)->ln_text->ck_next, second);
}

TEST_F(Typing, EnterTellsTheOwnersOfMovedCodes) {
  doc(typingFmt(40) + line(40, "ab<marker 3>cd<eol>", "marker pf pe"));
  wpMarkSlots[3] = wpTestLine(d, 1);
  at(1, 'b');
  wpEnter();
  EXPECT_EQ(wpMarkSlots[3], wpTestLine(d, 2));
  EXPECT_TRUE(wpTestLine(d, 2)->ln_kind & LK_MARKER);
  EXPECT_FALSE(wpTestLine(d, 1)->ln_kind & LK_MARKER);
  wpMarkSlots[3] = nullptr;
}

TEST_F(Typing, EnterBesideAGraphKeepsTheGraphLinesTogether) {
  doc(typingFmt(40) + line(40, "<mark 253 5 0 1 0>ab<eol>", "pf pe gleft") + line(40, "<mark 253 5 0 3 0>cd<eol>", "pf pe gleft") +
      line(40, "ef<eod>"));
  at(1, 'b');
  wpEnter();
  ASSERT_EQ(wpTestLineCount(d), 4);
  EXPECT_EQ(codes(1), "<mark 253 5 0 1 0>a<eol>");
  EXPECT_EQ(codes(2), "<mark 253 5 0 3 0>cd<eol>");
  EXPECT_EQ(codes(3), "b<eol>");
  EXPECT_EQ(codes(4), "ef<eod>");
}

TEST_F(Typing, EnterFailingAtAnyAllocationChangesNothing) {
  // Typing font 1 makes the line end a 17-byte insertion; every allocation
  // Enter makes is failed in turn until one run needs none of the failures.
  for (int fail = 1;; ++fail) {
    // The line is flagged for a reformat already: Enter flags it first.
    doc(typingFmt(40) + line(40, "ab|cd<eol>", "pf pe reformat") + line(40, "x<eod>"));
    d->dc_fontDefault = 1;
    at(1, 'b');
    const std::string before = wpTestDump(d);
    wpTestAllocInstall();
    wpTestAllocFailAt(fail);
    wpEnter();
    const int calls = wpTestAllocCalls;
    wpTestAllocFailAt(0);
    if (calls < fail) {
      EXPECT_GE(fail, 4);  // the line end, the chunk of the rest and the node were each refused once
      EXPECT_EQ(wpTestLineCount(d), 3);
      EXPECT_EQ(codes(1), "a<font 0><font 1><eol>");
      break;
    }
    EXPECT_EQ(wpTestDump(d), before) << "allocation " << fail;
    EXPECT_EQ(*cu.cu_pos, 'b') << fail;
    EXPECT_EQ(cu.cu_x, C) << fail;
    wpCtx.cx_abort = 0;
    ASSERT_LT(fail, 20);
  }
}

TEST_F(Typing, InsertAfterCursor) {
  const uint8_t ref[3] = {'x', 'y', 'z'};
  doc(typingFmt(40) + line(40, "a<lit 233>b<eol>") + line(40, ""));
  at(1, 'a');
  ASSERT_EQ(wpInsertAfterCursor(ref, 3), 1);
  EXPECT_EQ(codes(1), "axyz<lit 233>b<eol>");
  EXPECT_EQ(*cu.cu_pos, 'a');
  EXPECT_EQ(cu.cu_bytesLeft, 9);
  // Behind a 4-byte code.
  at(1, TK_CODE);
  ASSERT_EQ(wpInsertAfterCursor(ref, 3), 1);
  EXPECT_EQ(codes(1), "axyz<lit 233>xyzb<eol>");
  EXPECT_EQ(*cu.cu_pos, TK_CODE);
  // A line without text: a line end, then the bytes.
  at(2, 0);
  ASSERT_EQ(wpInsertAfterCursor(ref, 3), 1);
  EXPECT_EQ(codes(2), "<eol>xyz");
  EXPECT_EQ(*cu.cu_pos, TK_EOL);
  EXPECT_EQ(cu.cu_codeLen, 1);
  // Out of memory: nothing changes.
  wpTestAllocInstall();
  wpTestAllocFailAt(1);
  at(1, 'b');
  EXPECT_EQ(wpInsertAfterCursor(ref, 3), 0);
  EXPECT_EQ(codes(1), "axyz<lit 233>xyzb<eol>");
  wpCtx.cx_abort = 0;
}

TEST_F(Typing, EnterInATableCellGivesTheCellALine) {
  doc("format 1: ruler=0 indent=0 right=3600 left=1440 pitch=10 align=1 spacing=2\n"
      "table fmt=1 left=1440 right=3600 : <table 1 1 1 0 0>|ab<eol>\n"
      "table fmt=1 left=4320 right=6480 : <table 1 1 2 0 0>|x2<eol>\n"
      "pf pe fmt=1 : end<eod>\n");
  at(1, 'b');
  wpEnter();
  // The cell's new line comes in a new band of the row, the other column's
  // line of that band a spacing line.
  EXPECT_EQ(wpTestDump(d),
            "format 1: ruler=0 indent=0 right=3600 left=1440 pitch=10 align=1 spacing=2\n"
            "head : <page 0 0 0 0 0>\n"
            "table pe fmt=1 left=1440 right=3600 : <table 1 1 1 0 0>|a<eol>\n"
            "table fmt=1 left=4320 right=6480 : <table 1 1 2 0 0>|x2<eol>\n"
            "table pf reformat fmt=1 left=1440 right=3600 : <table 1 1 1 0 0>|b<eol>\n"
            "table spacing fmt=1 left=4320 right=6480 : <table 1 1 2 0 0>|<eol>\n"
            "pf pe fmt=1 : end<eod>\n");
  EXPECT_EQ(cu.cu_line, wpTestLine(d, 3));
}

TEST_F(Typing, TypingPastTheEdgeWrapsWithTheCursor) {
  // The real reformat driver: the word being typed moves to the next line
  // and the cursor goes with it.
  wpCoreUp.reformatAtCursor = wpReformatAtCursor;
  doc(typingFmt(10) + line(10, "aa<blank>bb<blank>cc<eol>") + line(10, "next<eod>"));
  at(1, 0);
  for (char c : std::string("XYZ")) {
    cu.cu_line->ln_flags |= LN_REFORMAT;  // as the editing loop does before typing
    type(c);
  }
  std::string first = codes(1);
  for (size_t p; (p = first.find("<fill>")) != std::string::npos;) first.erase(p, 6);
  EXPECT_EQ(first, "aa<blank>bb<eol>");
  EXPECT_EQ(codes(2), "ccXYZ<eol>");
  EXPECT_EQ(codes(3), "next<eod>");
  EXPECT_EQ(cu.cu_line, wpTestLine(d, 2));
  EXPECT_EQ(*cu.cu_pos, TK_EOL);
}

TEST_F(Typing, ParagraphNumbersAskForTheWholeParagraph) {
  struct Case {
    const char* text;
    bool newLineNumbered;
  } cases[] = {
      {"<mark 3 1 1>ab<eol>", false},
      {"<mark 3 1 1>ab<mark 3 1 2>c<eol>", true},
  };
  for (const Case& k : cases) {
    doc(typingFmt(40) + line(40, k.text, "paranum pf pe"));
    at(1, 'b');
    wpCtx.cx_state = 0;
    wpEnter();
    EXPECT_TRUE(wpTestLine(d, 1)->ln_kind & LK_PARANUM) << k.text;
    EXPECT_EQ((wpTestLine(d, 2)->ln_kind & LK_PARANUM) != 0, k.newLineNumbered) << k.text;
    EXPECT_EQ((wpCtx.cx_state & 0x20) != 0, k.newLineNumbered) << k.text;
  }
  // An indent tab typed on a numbered line: the paragraph is laid out and
  // repainted at once, though the line still fits.
  doc(typingFmt(40, 1, "2@1440") + line(40, "<mark 3 1 1>ab<eol>", "paranum pf pe"));
  at(1, 'b');
  wpCtx.cx_state = 0;
  wpTestCalls.clear();
  type(TK_INDENTTAB);
  EXPECT_EQ(wpCtx.cx_state & 0x20, 0x20);
  EXPECT_EQ(called("reformat 1"), 1);
  EXPECT_EQ(called("curline"), 0);
  EXPECT_EQ(*cu.cu_pos, 'b');
}

// A word completed (a blank or a punctuation mark typed after it) at the
// start of a paragraph's later line: with automatic hyphenation the
// paragraph is laid out at once, so the line above may take part of the
// word; the cursor row alone is repainted otherwise.
TEST_F(Typing, ACompletedFirstWordOfALaterLineIsLaidOutAtOnce) {
  struct Case {
    const char* second;  // the paragraph's second line (the cursor at its end)
    const char* bits;    // its line bits
    int key, hyphenate;
    bool reformat;
  } cases[] = {
      {"abcdef<eol>", "pe", TK_BLANK, 1, true},
      {"abcdef<eol>", "pe", '.', 1, true},
      {"abcdef<eol>", "pe", ',', 1, true},
      {"abcdef<eol>", "pe", 'g', 1, false},          // the word goes on
      {"abcdef<eol>", "pe", TK_BLANK, 0, false},     // no automatic hyphenation
      {"abcdef<eol>", "pf pe", TK_BLANK, 1, false},  // the paragraph's first line
      {"ab<blank>cdef<eol>", "pe", TK_BLANK, 1, false},  // not the line's first word
  };
  for (const Case& k : cases) {
    doc(typingFmt(40) + line(40, "xy<blank><eol>", "pf") + line(40, k.second, k.bits));
    wpCtx.cx_hyphenate = static_cast<int16_t>(k.hyphenate);
    at(2, 0);
    wpTestCalls.clear();
    type(k.key);
    EXPECT_EQ(called("reformat 1"), k.reformat ? 1 : 0) << k.second << " " << k.key << " " << k.hyphenate;
  }
}

TEST_F(Typing, OverflowStopsAutomaticHyphenationForTheReformat) {
  struct Case {
    int key, hyphenate;
    const char* after;
  } cases[] = {
      {'X', 1, "abcX<255><eol>"},
      {TK_BLANK, 1, "abc<blank><eol>"},  // a blank breaks the line anyway
      {'X', 0, "abcX<eol>"},
  };
  for (const Case& k : cases) {
    doc(typingFmt(3) + line(3, "abc<eol>"));
    wpCtx.cx_hyphenate = static_cast<int16_t>(k.hyphenate);
    at(1, 0);
    type(k.key);
    EXPECT_EQ(codes(1), k.after);
  }
}
