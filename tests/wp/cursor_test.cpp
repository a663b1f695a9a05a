// The cursor engine on built lines: where the cursor comes to rest, the
// column and x each code adds, stepping back as the exact mirror of stepping
// forward (tabs and font changes included), moving to a column, the width
// caches; then insertion at the cursor, the nine markers, the window anchor
// and the position mark across rebuilt chunks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "supervisor/keys/msgshow.h"
#include "tests/wp/wp_support.h"
#include "wp/model/cursor.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"

namespace {

class Cursor : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  WpCursor& cu = wpCtx.cx_cur;
  void doc(const std::string& notation) { d = use(build(notation)); }
  // Slot 0 of the document measures every character w twips.
  void fixedFont(int w) {
    wpFontSlotFree(d->dc_fonts[0]);
    WpFontSlot* s = static_cast<WpFontSlot*>(std::calloc(1, sizeof(WpFontSlot)));
    s->fs_fixed = static_cast<uint16_t>(w);
    s->fs_slot = 1;
    d->dc_fonts[0] = s;
    cu.cu_cwStale = 1;
  }
  void load(int n) {
    cu.cu_line = wpTestLine(d, n);
    wpCursorLineStart();
  }
  // The code under the cursor in the notation.
  std::string at() {
    if (!*cu.cu_pos) return "<0>";
    std::string one(reinterpret_cast<const char*>(cu.cu_pos), static_cast<size_t>(wpCodeLen(cu.cu_pos)));
    WpLineNode tmp{};
    WpTextChunk* c = static_cast<WpTextChunk*>(std::calloc(1, sizeof(WpTextChunk) + one.size() + 1));
    c->ck_len = static_cast<uint16_t>(one.size());
    std::memcpy(c->ck_text, one.data(), one.size());
    tmp.ln_text = c;
    std::string s = wpTestDumpCodes(d, &tmp);
    std::free(c);
    return s;
  }
};

const char* kFmt =
    "format 1: ruler=1 indent=0 right=10080 left=0 pitch=10 align=1 spacing=2\n"
    "ruler 1: 1@720 1@2160\n";

// One resting place of the cursor.
struct Rest {
  const uint8_t* pos;
  int col, x, font;
  bool operator==(const Rest&) const = default;
};
Rest rest() {
  const WpCursor& c = wpCtx.cx_cur;
  return {c.cu_pos, c.cu_col, c.cu_x, c.cu_font};
}

}  // namespace

TEST_F(Cursor, LineWithoutTextStandsOnItsZeroByte) {
  doc(std::string(kFmt) + "pf pe fmt=1 :\npf pe fmt=1 : x<eod>\n");
  cu.cu_line = wpTestLine(d, 1);
  wpLineLoad();
  EXPECT_EQ(cu.cu_chunk, nullptr);
  EXPECT_EQ(*cu.cu_pos, 0);
  EXPECT_EQ(wpCursorStep(), 0);
  EXPECT_EQ(wpCursorLineEnd(), 0);
  EXPECT_EQ(cu.cu_pos, wpEmptyAt(WP_EMPTY_LINE));
  EXPECT_EQ(wpCursorNextChar(), 0);
  EXPECT_EQ(wpCursorPrevChar(), 0);
}

TEST_F(Cursor, RestsOnShownCodesOnly) {
  doc(std::string(kFmt) +
      "pf pe fmt=1 font=1 : <font 3><marker 1>Hi<eol>\n"
      "pf pe fmt=1 : a|<anchor 1><fill><named spot>b<hide>xy<unhide>c<idxend>d<eod>\n");
  load(1);
  EXPECT_EQ(at(), "H");
  EXPECT_EQ(cu.cu_font, 3);
  EXPECT_EQ(cu.cu_col, 0);
  // Hidden text, its codes, index codes, anchors and named marks take no room.
  load(2);
  std::string seen;
  int col = 0;
  do {
    seen += at();
    EXPECT_EQ(cu.cu_col, col++) << seen;
  } while (wpCursorNextChar());
  EXPECT_EQ(seen, "abcd<eod>");
  // With the view bits the codes stand and take a column each.
  wpCtx.cx_view = WP_VIEW_HIDDEN | WP_VIEW_INDEX;
  load(2);
  seen.clear();
  col = 0;
  do {
    seen += at();
    EXPECT_EQ(cu.cu_col, col++) << seen;
  } while (wpCursorNextChar());
  EXPECT_EQ(seen, "ab<hide>xy<unhide>c<idxend>d<eod>");
}

TEST_F(Cursor, TabsAdvanceToTheirStopOrOneBlank) {
  // Columns at 10 per inch: stops at columns 5 and 15.
  doc(std::string(kFmt) + "pf pe fmt=1 right=10080 : ab<tab>c<tab>d<tab>e<eod>\n");
  fixedFont(144);
  load(1);
  struct Step {
    const char* code;
    int col, x;
  } steps[] = {{"a", 0, 0},      {"b", 1, 144},    {"<tab>", 2, 288}, {"c", 5, 720}, {"<tab>", 6, 864},
               {"d", 15, 2160},  {"<tab>", 16, 2304}, {"e", 17, 2448},  {"<eod>", 18, 2592}};
  for (const Step& s : steps) {
    EXPECT_EQ(at(), s.code);
    EXPECT_EQ(cu.cu_col, s.col) << s.code;
    EXPECT_EQ(cu.cu_x, s.x) << s.code;
    wpCursorNextChar();
  }
  // Narrow characters fall behind the columns: a stop at 850 twips is
  // column 6, not right of the tab's column 6, yet the tab moves one on.
  fixedFont(120);
  d->dc_rulers[1]->rl_stops[1].rs_pos = 850;
  load(1);
  for (int i = 0; i < 4; ++i) wpCursorNextChar();  // a, b (120), tab to 720, c (840)
  EXPECT_EQ(at(), "<tab>");
  EXPECT_EQ(cu.cu_col, 6);
  EXPECT_EQ(cu.cu_x, 840);
  wpCursorNextChar();
  EXPECT_EQ(cu.cu_x, 850);
  EXPECT_EQ(cu.cu_col, 7);
  // Beyond the line's right edge a stop counts as none.
  d->dc_rulers[1]->rl_stops[1].rs_pos = 2160;
  wpTestLine(d, 1)->ln_right = 2000;
  load(1);
  for (int i = 0; i < 5; ++i) wpCursorNextChar();
  EXPECT_EQ(at(), "d");
  EXPECT_EQ(cu.cu_x, 840 + 120);
}

// Every step back lands exactly where the step forward came from: the same
// code, column, x and font, over tabs, font changes, positions and hidden codes.
TEST_F(Cursor, PrevCharMirrorsNextChar) {
  doc(std::string(kFmt) +
      "pf pe fmt=1 right=10080 font=2 : a<tab><font 5>bc<tab>d<font 7><blank>e<mark 1 100 10 200 0 0 0>f<eol>\n"
      "pf pe fmt=1 right=10080 : <mark 1 0 0 100 0 251 0>x<hide>y<unhide>z<fopen>q<fclose><lit 240><eod>\n"
      "pf pe fmt=1 right=10080 : <font 4><tab><font 6><tab>w|<font 9>|v<eod>\n");
  fixedFont(100);
  for (int view : {0, static_cast<int>(WP_VIEW_HIDDEN)}) {
    wpCtx.cx_view = static_cast<uint16_t>(view);
    for (int n = 1; n <= 3; ++n) {
      load(n);
      std::vector<Rest> forward{rest()};
      while (wpCursorNextChar()) forward.push_back(rest());
      ASSERT_GT(forward.size(), 3u);
      for (size_t i = forward.size() - 1; i > 0; --i) {
        wpCursorPrevChar();
        EXPECT_EQ(rest(), forward[i - 1]) << "line " << n << " view " << view << " step " << i;
        WpCursor back = cu;
        wpCursorNextChar();
        EXPECT_EQ(rest(), forward[i]) << "line " << n << " forward again from " << i - 1;
        cu = back;
      }
    }
  }
  // The alignment shift at a line start moves x and takes no column.
  load(2);
  EXPECT_EQ(cu.cu_x, 100);
  EXPECT_EQ(cu.cu_col, wpTwipsToCol(100));
}

TEST_F(Cursor, ToColumnStopsAtTheLineEnd) {
  doc(std::string(kFmt) + "pf pe fmt=1 : abc<font 3>def<eol>\npf pe fmt=1 : x<eod>\n");
  fixedFont(144);
  cu.cu_line = wpTestLine(d, 1);
  struct Case {
    int col;
    const char* code;
    int font;
  } cases[] = {{0, "a", 0}, {2, "c", 0}, {3, "d", 3}, {5, "f", 3}, {6, "<eol>", 3}, {40, "<eol>", 3}};
  for (const Case& c : cases) {
    wpCursorToColumn(c.col);
    EXPECT_EQ(at(), c.code) << c.col;
    EXPECT_EQ(cu.cu_font, c.font) << c.col;
    EXPECT_EQ(cu.cu_codeLen, 1) << c.col;
  }
}

TEST_F(Cursor, GraphReferencesOfOneNumberAreLookedUpOnce) {
  doc(std::string(kFmt) +
      "graph fmt=1 : <mark 253 1 0 0 0>x<mark 253 1 0 0 0>y<mark 253 2 0 0 0>z<eol>\n"
      "pf pe fmt=1 : q<eod>\n");
  WpGraphRec first{}, second{}, other{};
  first.gr_number = second.gr_number = 1;
  other.gr_number = 2;
  d->dc_graphs = &first;
  load(1);
  EXPECT_EQ(cu.cu_graph, &first);
  wpRulerStale = 0;
  // A second record of number 1 in the list: the cursor keeps the one it has.
  second.gr_next = &other;
  d->dc_graphs = &second;
  wpCursorNextChar();
  EXPECT_EQ(at(), "y");
  EXPECT_EQ(cu.cu_graph, &first);
  EXPECT_EQ(wpRulerStale, 1);
  wpCursorNextChar();
  EXPECT_EQ(cu.cu_graph, &other);
  // Leaving the graph lines forgets the record.
  load(2);
  EXPECT_EQ(cu.cu_graph, nullptr);
  d->dc_graphs = nullptr;
}

TEST_F(Cursor, WidthServicesAndTheirCaches) {
  doc(std::string(kFmt) + "pf pe fmt=1 : a<eod>\n");
  // The conversion cache starts at (720, 5, 10) and answers from it.
  EXPECT_EQ(wpTwipsToUnits(720, 10), 5);
  cu.cu_cvUnits = 7;  // planted: a cached answer is not computed again
  EXPECT_EQ(wpTwipsToUnits(720, 10), 7);
  EXPECT_EQ(wpUnitsToTwips(7, 10), 720);
  struct Conv {
    int twips, pitch, units;
  } conv[] = {{1440, 10, 10}, {72, 10, 1}, {71, 10, 0}, {1440, 12, 12}, {100, 0, 1}, {0, 15, 0}};
  for (const Conv& c : conv) EXPECT_EQ(wpTwipsToUnits(c.twips, c.pitch), c.units) << c.twips << " " << c.pitch;
  EXPECT_EQ(wpUnitsToTwips(3, 10), 432);
  EXPECT_EQ(wpUnitsToTwips(5, 0), 720) << "0 cells per inch is taken as 10";
  EXPECT_EQ(wpUnitsToTwips(1, 7), 206);
  // Widths: a slot with neither table nor fixed width is 10 twips wide; the
  // one-font cache reloads only when the font or the stale word changes.
  EXPECT_EQ(wpCharWidth('a', 0), 10);
  WpFontSlot* s = static_cast<WpFontSlot*>(std::calloc(1, sizeof(WpFontSlot)));
  s->fs_widths = static_cast<uint16_t*>(std::calloc(256, sizeof(uint16_t)));
  s->fs_widths[uint8_t{'a'}] = 120;
  s->fs_widths[uint8_t{'0'}] = 100;
  s->fs_widths[uint8_t{'7'}] = 90;
  d->dc_fonts[5] = s;
  EXPECT_EQ(wpCharWidth('a', 5), 120);
  s->fs_widths[uint8_t{'a'}] = 130;
  EXPECT_EQ(wpCharWidth('a', 5), 130) << "the cache holds the table, not its values";
  EXPECT_EQ(wpCharWidth('a', 99), 10) << "an empty slot measures with slot 0";
  EXPECT_EQ(wpCharWidth('a', 200), 10);
  // Footnote numbers are measured in the footnote font when it exists.
  d->dc_noteFont = 5;
  d->dc_notes = nullptr;
  EXPECT_EQ(wpNoteNumWidth(70), 190);
  EXPECT_EQ(wpNoteNumWidth(0), 100);
  d->dc_noteFont = 6;
  EXPECT_EQ(wpNoteNumWidth(70), 20);
  const uint8_t para[4] = {2, 1, 12, 0};
  EXPECT_EQ(wpMarkTextCols(para), 4);  // "1.12"
  EXPECT_EQ(wpMarkTextWidth(para, 0), 40);
}

// A quick run over characters and blanks ends where single steps would: on
// the first code the table does not let pass, before a chunk's end, before a code of
// more than one byte (hidden text, a font change), on a line end; the column
// and x are those of the single steps, with a width table and a fixed width.
TEST_F(Cursor, QuickRunsEndWhereSingleStepsWould) {
  doc(std::string(kFmt) +
      "pf pe fmt=1 : abcdefghijklmnopqrstuvwxyz<blank>abXcdefghijklmnopqrstuvwxyz012345|67X9<eol>\n"
      "pf pe fmt=1 : ab<font 1>cX<blank>xx<hide>yy<unhide>zz<shy>w<tab>vv<fill>Xu<blank><eod>\n");
  uint8_t pass[256];
  std::memset(pass, 1, sizeof pass);
  pass[uint8_t{'X'}] = 0;
  for (int proportional : {0, 1}) {
    if (proportional) {
      WpFontSlot* s = static_cast<WpFontSlot*>(std::calloc(1, sizeof(WpFontSlot)));
      s->fs_widths = static_cast<uint16_t*>(std::calloc(256, sizeof(uint16_t)));
      for (int c = 0; c < 256; ++c) s->fs_widths[c] = static_cast<uint16_t>(60 + c % 7 * 13);
      s->fs_slot = 1;
      wpFontSlotFree(d->dc_fonts[0]);
      d->dc_fonts[0] = s;
      cu.cu_cwStale = 1;
    } else {
      fixedFont(144);
    }
    for (int n = 1; n <= 2; ++n) {
      load(n);
      int runs = 0;
      do {
        const WpCursor from = cu;
        for (int first : {0, 1}) {
          cu = from;
          const int steps = wpCursorSkipQuick(pass, first);
          const Rest quick = rest();
          const int32_t left = cu.cu_bytesLeft;
          cu = from;
          // Single steps over the same codes, each a character or blank the
          // table lets pass (the first one whatever the table says, with first).
          for (int i = 0; i < steps; ++i) {
            EXPECT_TRUE((*cu.cu_pos && *cu.cu_pos < TK_FIRST) || *cu.cu_pos == TK_BLANK) << at();
            EXPECT_TRUE(pass[*cu.cu_pos] || (first && i == 0));
            ASSERT_TRUE(wpCursorNextChar());
          }
          EXPECT_EQ(rest(), quick) << "line " << n << " proportional " << proportional << " after " << steps;
          EXPECT_EQ(cu.cu_bytesLeft, left);
          runs += steps > 0;
        }
        cu = from;
      } while (wpCursorNextChar());
      EXPECT_GT(runs, 3) << "line " << n;
    }
  }
  // Where the runs end on the first line: before X, before the chunk's end
  // (on its last code, 5), before the second X.
  fixedFont(144);
  load(1);
  std::string ends;
  do {
    if (wpCursorSkipQuick(pass)) ends += at();
  } while (wpCursorNextChar());
  EXPECT_EQ(ends, "X5X<eol>");
  // With the first code passed whatever the table says: from an X on.
  load(1);
  while (*cu.cu_pos != 'X') wpCursorNextChar();
  EXPECT_GT(wpCursorSkipQuick(pass, 1), 1);
  EXPECT_EQ(at(), "5");
}

// ---- insertion and markers ------------------------------------------------------------------

TEST_F(Cursor, InsertionKeepsTheCursorOnItsCode) {
  doc(std::string(kFmt) + "pf pe fmt=1 : 0123456789|<eol>\npf pe fmt=1 :\npf pe fmt=1 : x<eod>\n");
  load(1);
  const uint8_t abc[3] = {'a', 'b', 'c'};
  ASSERT_EQ(wpInsertAtCursor(abc, 3), 1);
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 1)), "abc0123456789|<eol>");
  EXPECT_EQ(wpTestChunkLens(wpTestLine(d, 1)), (std::vector<int>{13, 1}));
  EXPECT_EQ(at(), "0");
  EXPECT_EQ(cu.cu_bytesLeft, 9);
  // At the end of a chunk the cursor goes on to the next chunk's code.
  wpCursorToColumn(13);
  EXPECT_EQ(at(), "<eol>");
  ASSERT_EQ(wpInsertAtCursor(abc, 2), 1);
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 1)), "abc0123456789|ab<eol>");
  EXPECT_EQ(at(), "<eol>");
  // A line without text gets the bytes and a 238, the cursor on the 238.
  cu.cu_line = wpTestLine(d, 2);
  wpLineLoad();
  ASSERT_EQ(wpInsertAtCursor(abc, 3), 1);
  EXPECT_EQ(wpTestChunkLens(wpTestLine(d, 2)), (std::vector<int>{4}));
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 2)), "abc<eol>");
  EXPECT_EQ(at(), "<eol>");
  // Out of memory: nothing changes.
  load(1);
  wpTestAllocInstall();
  wpTestAllocFailAt(1);
  EXPECT_EQ(wpCode241AtCursor(C1_FONT, 4), 0);
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 1)), "abc0123456789|ab<eol>");
}

TEST_F(Cursor, MarkersSurviveRebuiltLines) {
  doc(std::string(kFmt) + "pf pe fmt=1 : hello|<eol>\npf pe fmt=1 : world<eod>\n");
  load(1);
  wpCursorNextChar();  // on 'e'
  // Nine slots, then none: the tenth inserts nothing.
  std::vector<int> slots;
  for (int i = 0; i < 10; ++i) slots.push_back(wpMarkSave());
  EXPECT_EQ(slots, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 1)),
            "h<marker 1><marker 2><marker 3><marker 4><marker 5><marker 6><marker 7><marker 8><marker 9>ello|<eol>");
  EXPECT_TRUE(wpTestLine(d, 1)->ln_kind & LK_MARKER);
  EXPECT_EQ(at(), "e");
  for (int s = 9; s >= 2; --s) ASSERT_EQ(wpMarkRestore(s), 1);
  // The line is rebuilt in front of the marker; the cursor goes elsewhere.
  load(1);
  const uint8_t xy[2] = {'X', 'Y'};
  wpInsertAtCursor(xy, 2);
  load(2);
  ASSERT_EQ(wpMarkRestore(1), 1);
  EXPECT_EQ(cu.cu_line, wpTestLine(d, 1));
  EXPECT_EQ(at(), "e");
  EXPECT_EQ(cu.cu_col, 3);
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 1)), "XYhello|<eol>");
  EXPECT_FALSE(wpTestLine(d, 1)->ln_kind & LK_MARKER);
  EXPECT_EQ(wpMarkSlots[1], nullptr);
  // Slots outside 1..9 and freed ones: message 2179, the document start.
  for (int bad : {0, 10, 1}) {
    load(2);
    msgLastText[0] = 0;
    EXPECT_EQ(wpMarkRestore(bad), 0) << bad;
    EXPECT_STREQ(msgLastText, "m2179") << bad;
    EXPECT_EQ(cu.cu_line, wpTestLine(d, 1)) << bad;
    EXPECT_EQ(cu.cu_lineNo, 1) << bad;
  }
}

TEST_F(Cursor, PackKeepsTheCursorOnItsCode) {
  doc(std::string(kFmt) + "pf pe fmt=1 : ab<fill><fill>cd|<fill>ef<eol>\n");
  load(1);
  while (*cu.cu_pos != 'e') wpCursorNextChar();
  Rest before = rest();
  wpChunkPack(wpTestLine(d, 1));
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 1)), "abcd|ef<eol>");
  EXPECT_NE(cu.cu_pos, before.pos);
  EXPECT_EQ(at(), "e");
  EXPECT_EQ(cu.cu_col, before.col);
  wpCursorNextChar();
  EXPECT_EQ(at(), "f");
  EXPECT_EQ(cu.cu_col, 5);
}

TEST_F(Cursor, WindowAnchorAndPositionMark) {
  doc(std::string(kFmt) + "pf pe fmt=1 : one<eol>\npf pe fmt=1 : two<eol>\npf pe fmt=1 : three<eod>\n");
  WpWinRec& w = wpCtx.cx_winCopy;
  w.wr_number = 3;
  w.wr_top = 2;
  w.wr_bottom = 20;
  w.wr_left = 1;
  w.wr_right = 78;
  wpCursorDocStart();
  wpCursorDown();
  wpCursorNextChar();  // on 'w' of line 2, row 3
  ASSERT_EQ(cu.cu_row, 3);
  wpWinMarkSet();
  EXPECT_EQ(w.wr_anchor, wpTestLine(d, 2));
  EXPECT_EQ(w.wr_savedRow, 3);
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 2)), "t<anchor 3>wo<eol>");
  // A second anchor replaces the first.
  wpCursorDown();
  wpCursorNextChar();
  wpWinMarkSet();
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 2)), "two<eol>");
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 3)), "t<anchor 3>hree<eod>");
  wpCursorDocStart();
  wpWinMarkGoto();
  EXPECT_EQ(cu.cu_line, wpTestLine(d, 3));
  EXPECT_EQ(at(), "h");
  EXPECT_EQ(cu.cu_row, 4);
  EXPECT_EQ(cu.cu_leftCol, 0);
  wpWinMarkDrop();
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 3)), "three<eod>");
  // Without an anchor the window starts at the document start.
  wpCursorDown();
  wpWinMarkGoto();
  EXPECT_EQ(cu.cu_line, wpTestLine(d, 1));
  // The position mark: set on 'w', moved to 'r', found again from anywhere.
  wpCursorDown();
  wpCursorNextChar();
  wpPosMarkSet();
  EXPECT_EQ(d->dc_posLine, wpTestLine(d, 2));
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 2)), "t<pos>wo<eol>");
  wpCursorDown();
  wpCursorNextChar();
  wpCursorNextChar();
  wpPosMarkSet();
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 2)), "two<eol>");
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 3)), "th<pos>ree<eod>");
  EXPECT_EQ(d->dc_posRow, 4);
  wpCursorDocStart();
  wpPosMarkGoto();
  EXPECT_EQ(cu.cu_line, wpTestLine(d, 3));
  EXPECT_EQ(at(), "r");
  EXPECT_EQ(cu.cu_col, 2);
  EXPECT_EQ(cu.cu_row, 4);
}

TEST_F(Cursor, BlankingAtTheCursor) {
  doc(std::string(kFmt) + "pf pe fmt=1 : a<mark 2 1 0 0 0 7 0>b<eod>\n");
  WpNoteRec* n = static_cast<WpNoteRec*>(std::calloc(1, sizeof(WpNoteRec)));
  n->nr_key = 7;
  d->dc_notes = n;
  load(1);
  wpCursorNextChar();
  EXPECT_EQ(*cu.cu_pos, TK_MARK);
  wpCodeBlankCurNext();
  EXPECT_EQ(d->dc_notes, nullptr) << "the footnote's record goes with its reference";
  EXPECT_EQ(at(), "b");
  EXPECT_EQ(cu.cu_col, 1);
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 1)),
            "a<fill><fill><fill><fill><fill><fill><fill><fill><fill><fill><fill>b<eod>");
}

TEST_F(Cursor, LeadingParagraphBeforeATable) {
  doc(std::string(kFmt) +
      "table fmt=1 : <table 1 1 1 0 0>|a<eol>\n"
      "pf pe fmt=1 : after<eod>\n");
  load(2);
  wpCursorNextChar();
  EXPECT_EQ(wpLeadParaEnsure(), 1);
  EXPECT_EQ(wpTestLineCount(d), 3);
  EXPECT_EQ(wpTestDumpLine(d, wpTestLine(d, 1)), "pf pe fmt=1 right=10080 : <eol>");
  EXPECT_EQ(wpTestCalls, (std::vector<std::string>{"reformat 0"}));
  EXPECT_EQ(cu.cu_line, wpTestLine(d, 3));
  EXPECT_EQ(at(), "f");
  EXPECT_EQ(wpMarkSlots[1], nullptr);
  // A text line first: nothing to do.
  EXPECT_EQ(wpLeadParaEnsure(), 0);
  EXPECT_EQ(wpTestLineCount(d), 3);
}
