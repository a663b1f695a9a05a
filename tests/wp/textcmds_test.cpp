// Case, bold, paint, keep together, transpose and sort on small documents:
// the codes each leaves in the lines, the refusals with their messages, and
// an outside check of a paragraph sort against sort(1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lang/commands/cmd.h"
#include "print/base/fontid.h"
#include "supervisor/keys/msgshow.h"
#include "tests/common/built_names.h"
#include "tests/common/scratch.h"
#include "tests/common/shell_out.h"
#include "tests/wp/block_support.h"
#include "wp/ui/dispatch.h"
#include "wp/model/fonts.h"
#include "wp/model/prefs.h"
#include "wp/model/tblcol.h"
#include "wp/edit/textcmds.h"

namespace textcmds_test {

// The block prefixes "chars:", "columns:" and "lines:" are the same words the tests put before
// their ranges, so a block argument is read against this table. The refusal messages get "m" plus
// their own number as text, so an expectation such as "m2035" names the message shown. A test that
// expects a further message needs an entry here.
const std::pair<int, const char*> kTexts[] = {
    {137, "chars:"}, {138, "columns:"}, {140, "lines:"}, {142, ".splc-,"}, {2035, "m2035"}, {2040, "m2040"},
    {2041, "m2041"}, {2054, "m2054"},   {2055, "m2055"}, {2064, "m2064"}, {2162, "m2162"}, {2163, "m2163"},
    {2165, "m2165"}, {2166, "m2166"},   {2223, "m2223"}, {2231, "m2231"}, {94, "m94"},
};

// Builds a command's argument bytes in `stream` by chained calls, hands them to the command in
// run(), and reads back the message and the document's lines. Each chain has to end in run(),
// which empties the stream for the next one.
class TextCmds : public WpBlockTest {
 protected:
  // The base fixture comes first, and a failed bind ends the setup before the texts are stored.
  // Automatic pagination is switched off for these tests.
  void SetUp() override {
    WpBlockTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(builtNamesBind());
    for (const auto& [n, t] : kTexts) wpTestMessageSet(n, t);
    wpAutoPaginate = 0;
  }
  // Undoes the setup in reverse: the names are unbound before the base fixture goes.
  void TearDown() override {
    builtNamesUnbind();
    WpBlockTest::TearDown();
  }
 public:
  // Appends one raw byte, used for the subcommand, direction or mode that leads an argument list.
  TextCmds& b(int x) {
    stream.push_back(static_cast<uint8_t>(x));
    return *this;
  }
  TextCmds& t(const std::string& s) {
    text(s);
    return *this;
  }
  // Appends a small number as a single byte, its value or-ed into CP_SMALL, so x must not overlap
  // the bits of that marker.
  TextCmds& n(int x) { return b(CP_SMALL | x); }
  void run(void (*fn)()) {
    // The closing zero goes in before data() is taken, because push_back may move the vector's
    // storage and leave cmdCursor pointing at the old one.
    stream.push_back(0);
    cmdCursor = stream.data();
    // Cleared before the call, so an empty msg() afterwards means that this command showed
    // nothing, not that an older message was missed.
    msgLastText[0] = 0;
    fn();
    // The cursor is dropped before the stream is cleared, so it does not stay behind pointing at
    // discarded bytes.
    cmdCursor = nullptr;
    stream.clear();
  }
  std::string msg() { return msgLastText; }
  // The characters of line n (codes left out).
  std::string chars(int line) {
    std::string out;
    // A line that does not exist gives an empty string, so a wrong line count shows up as a failed
    // comparison and not as a crash.
    if (!wpTestLine(d, line)) return out;
    const std::string b = wpTestBytes(wpTestLine(d, line));
    // Steps by whole codes, since the operand bytes of a longer code may lie in the range of plain
    // characters and would otherwise be taken for text.
    for (size_t i = 0; i < b.size(); i += static_cast<size_t>(wpCodeLen(reinterpret_cast<const uint8_t*>(b.data()) + i)))
      if (static_cast<uint8_t>(b[i]) > 0 && static_cast<uint8_t>(b[i]) < TK_FIRST) out += b[i];
    return out;
  }
  // The notation of line n with its codes, for tests where chars() would hide the difference, such
  // as font changes or the kind of line end.
  std::string codes(int line) { return wpTestDumpCodes(d, wpTestLine(d, line)); }
};

std::string oneLine(const std::string& codes) {
  return "format 1: ruler=0 indent=0 right=10080 left=0 pitch=10 align=1 spacing=2\n"
         "head : <page 1 1 4 1 1>\n"
         "pf pe fmt=1 : " + codes + "<eod>\n";
}

// ---- case -------------------------------------------------------------------------------

TEST_F(TextCmds, CaseOfABlock) {
  // The end of a range is not part of the block: 0 to 3 on "one-two" changes "one" only. A blank
  // counts as one position, so 0 to 13 covers all of "one-two three". Character 192 becomes 224 in
  // lower case, which needs the <lit> form, so changing case can lengthen a line and the reverse
  // shortens it again.
  struct Case {
    int sub;
    const char* codes;
    const char* range;
    const char* expect;
  } cases[] = {
      {3, "one-two<blank>three", "chars:l1,0-l1,13", "One-Two<blank>Three<eod>"},
      {2, "one-two<blank>three", "chars:l1,0-l1,3", "ONE-two<blank>three<eod>"},
      {4, "aBc", "chars:l1,0-l1,3", "AbC<eod>"},
      {1, "x<192>y", "chars:l1,1-l1,2", "x<lit 224>y<eod>"},
      {2, "x<lit 224>y", "chars:l1,1-l1,2", "x<192>y<eod>"},
      {1, "ABC", "chars:l1,1-l1,1", "ABC<eod>"},  // an empty block changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    doc(oneLine(c.codes));
    b(c.sub).t(c.range).run(wpCmdCase);
    EXPECT_EQ(msg(), "");
    EXPECT_EQ(codes(1), c.expect);
    // The command lets go of its block when it is done, even when the block was empty.
    EXPECT_EQ(wpSel.sl_start, nullptr);
  }
  doc(oneLine("abc"));
  // A block of lines is refused for a case change, and the text must come through untouched.
  b(2).t("lines:l1,0").run(wpCmdCase);
  EXPECT_EQ(msg(), "m2035");
  EXPECT_EQ(codes(1), "abc<eod>");
}

TEST_F(TextCmds, InitialCapitalsKeepAWordHyphenatedAtALineEndOneWord) {
  doc("format 1: ruler=0 indent=0 right=10080 left=0 pitch=10 align=1 spacing=2\n"
      "head : <page 1 1 4 1 1>\n"
      "pf shy fmt=1 : hyphen<hyphen><softend>\n"
      "pe fmt=1 : ation<blank>word<eod>\n");
  b(3).t("chars:l1,0-l2,10").run(wpCmdCase);
  EXPECT_EQ(chars(1) + chars(2), "HyphenationWord");
}

// On plain ASCII the case tables agree with tr(1).
TEST_F(TextCmds, UpperAndLowerAgreeWithTr) {
  const std::string line = "Mixed Case 123 with-Punct, and MORE text.";
  std::string plain;
  // The notation spells a space as <blank>, yet it is one position in the line, so line.size() is
  // still the right end for the block.
  for (char c : line) plain += c == ' ' ? std::string("<blank>") : std::string(1, c);
  for (const auto& [sub, tr] : {std::pair<int, const char*>{2, "a-z A-Z"}, {1, "A-Z a-z"}}) {
    doc(oneLine(plain));
    b(sub).t("chars:l1,0-l1," + std::to_string(line.size())).run(wpCmdCase);
    std::string got;
    for (char c : wpTestBytes(wpTestLine(d, 1))) {
      const auto u = static_cast<uint8_t>(c);
      // Turns the blank code back into a space so the result can be compared with the output of tr
      // byte for byte.
      if (u == TK_BLANK) got += ' ';
      else if (u > 0 && u < TK_FIRST) got += c;
    }
    const std::string ref = shellOut("printf '%s' '" + line + "' | tr " + tr);
    EXPECT_EQ(got, ref) << tr;
  }
}

// ---- bold and underline ---------------------------------------------------------------

class Styles : public TextCmds {
 protected:
  void SetUp() override {
    TextCmds::SetUp();
    // The printer is given its fonts before a test calls fonts(), which asks for "Sans" by name.
    wpTestPrinter.fonts = {{"\x01", 30, {}}, {"Sans", 24, {}}};
  }
  // Replaces the font in slot 0 of the current document with "Sans". It works on the document that
  // doc() has just built, so it must be called again after every doc().
  void fonts() {
    wpFontSlotFree(d->dc_fonts[0]);
    // The slot is emptied right after it is freed, so a failed make below does not leave a pointer
    // to freed memory in the document.
    d->dc_fonts[0] = nullptr;
    // The structure starts as zeros, and the short name copied into it therefore stays terminated.
    FontId f{};
    std::strncpy(f.fi_name, "Sans", 31);
    f.fi_size = 120;
    f.fi_flags = FI_DEFAULT;
    ASSERT_EQ(wpFontSlotMake(&f, d, 0, 0), 0);
    wpCtx.cx_cur.cu_cwStale = 1;
  }
};

TEST_F(Styles, BoldOnAndOffWriteFontPairsAtTheBlockEnds) {
  // Positions count shown codes only, so a font code takes none and the block 1 to 3 is "bc" in
  // "abcd" with or without a font code in front. Bold adds 32 to the font number and underline
  // adds 64. In the last case "b" is already plain, so the first code written is the one before
  // "c", and <font 32> returns for "d".
  struct Case {
    const char* codes;
    int on;
    const char* expect;
  } cases[] = {
      // (The reformatter then keeps only the second code of each pair.)
      {"abcd", 1, "a<font 32>bc<font 0>d<eod>"},
      // Already bold: nothing at the start.
      {"<font 32>abcd", 1, "<font 32>abcd<eod>"},
      {"<font 32>abcd", 0, "<font 32>a<font 0>bc<font 32>d<eod>"},
      // A font change inside takes the style; the text after keeps its font.
      {"ab<font 32>cd", 0, "ab<font 0>c<font 32>d<eod>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    doc(oneLine(c.codes));
    // An assertion inside a helper only leaves the helper, so the wrapper is what stops the test
    // when the font could not be made.
    ASSERT_NO_FATAL_FAILURE(fonts());
    b(c.on).t("chars:l1,1-l1,3").run(wpCmdBold);
    EXPECT_EQ(msg(), "");
    EXPECT_EQ(codes(1), c.expect);
    EXPECT_EQ(d->dc_changed, 3);
  }
  doc(oneLine("abcd"));
  ASSERT_NO_FATAL_FAILURE(fonts());
  b(1).t("chars:l1,0-l1,2").run(wpCmdUnderscore);
  EXPECT_EQ(codes(1), "<font 64>ab<font 0>cd<eod>");
  b(1).t("lines:l1,0").run(wpCmdBold);
  EXPECT_EQ(msg(), "m2035");
}

// ---- printer refresh ------------------------------------------------------------------

// The printer's font going from 10 to 12 characters an inch: every open
// document measures again and is laid out again; a second refresh finds
// nothing changed.
TEST_F(Styles, PrinterRefreshFollowsTheNewWidthsInEveryDocument) {
  // An advance of 30 gives a width of 144, which is 1440 / 10; the later advance of 25 gives 120,
  // which is 1440 / 12.
  wpTestPrinter.fonts = {{"Mono", 30, {}}};
  WpDocRec* docsOpen[2];
  // `one` refers to the array element, so the assignment in the loop keeps each document after
  // doc() has moved `d` on to the next.
  for (WpDocRec*& one : docsOpen) {
    doc(oneLine("abcd efgh"));
    one = d;
    wpFontSlotFree(d->dc_fonts[0]);
    d->dc_fonts[0] = nullptr;
    FontId f{};
    std::strncpy(f.fi_name, "Mono", 31);
    f.fi_size = 120;
    ASSERT_EQ(wpFontSlotMake(&f, d, 0, 0), 0);
    EXPECT_EQ(d->dc_fonts[0]->fs_fixed, 144);
    // Cleared so that the 0x4 bit found later can only come from the refresh.
    d->dc_changed = 0;
  }
  // The real list head is kept and put back at the end; in between the list holds just these two
  // documents, linked by hand.
  WpDocRec* const listed = wpDocList;
  wpDocList = docsOpen[0];
  docsOpen[0]->dc_next = docsOpen[1];
  use(docsOpen[0]);
  wpCursorDocStart();
  // Counts the logged layout calls, so the log has to be cleared before each refresh that is to be
  // measured.
  auto reformats = [] { return std::count(wpTestCalls.begin(), wpTestCalls.end(), std::string("reformat 0")); };
  wpTestPrinter.fonts[0].advance = 25;
  wpTestCalls.clear();
  wpPrinterRefresh(1, 0);
  EXPECT_EQ(reformats(), 2);
  for (WpDocRec* one : docsOpen) {
    EXPECT_EQ(one->dc_fonts[0]->fs_fixed, 120);
    EXPECT_EQ(one->dc_changed & 0x4, 0x4);
  }
  EXPECT_EQ(wpCtx.cx_doc, docsOpen[0]) << "the current document comes back";
  wpTestCalls.clear();
  wpPrinterRefresh(1, 0);
  EXPECT_EQ(reformats(), 0);
  EXPECT_EQ(wpDocFontsReload(), 1);
  // A font the printer cannot make leaves its slot empty.
  wpTestPrinter.fonts.clear();
  // Reloading still reports 1 when no font can be made; the loss shows only in the empty slot.
  EXPECT_EQ(wpDocFontsReload(), 1);
  EXPECT_EQ(docsOpen[0]->dc_fonts[0], nullptr);
  docsOpen[0]->dc_next = nullptr;
  wpDocList = listed;
}

// ---- paint ----------------------------------------------------------------------------

TEST_F(TextCmds, PaintSetsTheWindowColours) {
  doc(oneLine("x"));
  WpWinRec& w = wpCtx.cx_winCopy;
  w.wr_attrText = 0x07;
  w.wr_attrFrame = 0x70;
  // Background 1 and foreground 14 make 1 * 16 + 14 = 0x1E. The frame takes over the new
  // background but keeps its own foreground 0, so 0x70 becomes 0x10.
  b(1).n(1).n(14).run(wpCmdPaint);
  EXPECT_EQ(w.wr_attrText, 0x1E);
  EXPECT_EQ(w.wr_attrFrame, 0x10);
  EXPECT_EQ(d->dc_attrText, 0x1E);
  // With a leading 0 only the frame's foreground is given: 4 over the background 1 makes 0x14.
  b(0).n(4).run(wpCmdPaint);
  EXPECT_EQ(w.wr_attrFrame, 0x14) << "the text's background stays";
  // 16 is one past the highest colour, 15. It is refused as the first number here and as the
  // second one below, and a refusal must come before either attribute is stored.
  b(2).n(16).n(1).run(wpCmdPaint);
  EXPECT_EQ(msg(), "m2166");
  b(1).n(0).n(16).run(wpCmdPaint);
  EXPECT_EQ(msg(), "m2166");
  EXPECT_EQ(w.wr_attrText, 0x1E) << "nothing changes";
}

// ---- keep together ----------------------------------------------------------------------

const char* const kThree =
    "format 1: ruler=0 indent=0 right=10080 left=0 pitch=10 align=1 spacing=2\n"
    "head : <page 1 1 4 1 1>\n"
    "pf pe fmt=1 : one<eol>\n"
    "pf pe fmt=1 : two<eol>\n"
    "pf pe fmt=1 : three<eol>\n"
    "pf pe fmt=1 : four<eod>\n";

TEST_F(TextCmds, KeepTogetherPairsNestAndComeOutInnerFirst) {
  doc(kThree);
  b(0).t("lines:l2,0-l3,0").run(wpCmdKeep);
  EXPECT_EQ(msg(), "");
  ASSERT_EQ(wpTestLineCount(d), 6);
  EXPECT_EQ(wpTestBytes(wpTestLine(d, 2)), std::string("\xF1\xF9\xCC\xF1\xEE")) << wpTestDump(d);
  EXPECT_EQ(wpTestBytes(wpTestLine(d, 5)), std::string("\xF1\xFA\xB9\xF1\xEE"));
  EXPECT_TRUE(wpTestLine(d, 2)->ln_flags & LN_CODELINE);
  EXPECT_TRUE(d->dc_optBits & WP_OPT_KEEP);
  // A pair inside, around "two" (code lines take no line number).
  b(0).t("lines:l2,0").run(wpCmdKeep);
  ASSERT_EQ(wpTestLineCount(d), 8);
  EXPECT_EQ(chars(4), "two");
  // Removing with the cursor between the inner codes takes the inner pair.
  put(4, 0);
  b(1).run(wpCmdKeep);
  EXPECT_EQ(wpTestLineCount(d), 6);
  EXPECT_EQ(wpTestBytes(wpTestLine(d, 2)), std::string("\xF1\xF9\xCC\xF1\xEE"));
  // The cursor is now on "one", outside the remaining pair, so there is nothing to remove.
  put(1, 0);
  b(1).run(wpCmdKeep);
  EXPECT_EQ(msg(), "m2055");
  // "three" lies inside the remaining pair and "four" after it, so a new pair here would cross the
  // old one instead of nesting.
  b(0).t("lines:l3,0-l4,0").run(wpCmdKeep);
  EXPECT_EQ(msg(), "m2223");
}

TEST_F(TextCmds, KeepTogetherRefusesPageAndSectionBreaks) {
  // The number is put into the third field of the break's <page> code; 0 and 4 lead to different
  // messages.
  for (const auto& [flags, message] : {std::pair<int, const char*>{0, "m2054"}, {4, "m2231"}}) {
    doc(std::string("format 1: ruler=0 indent=0 right=10080 left=0 pitch=10 align=1 spacing=2\n"
                    "head : <page 1 1 4 1 1>\n"
                    "pf pe fmt=1 : one<eol>\n"
                    "hard : <page 1 2 ") + std::to_string(flags) + " 2 1>\n"
                    "pf pe fmt=1 : two<eol>\n"
                    "pf pe fmt=1 : three<eod>\n");
    wpSel.sl_start = wpTestLine(d, 1);
    wpSel.sl_end = wpTestLine(d, 3);
    wpSelKind = WP_SEL_LINE;
    msgLastText[0] = 0;
    EXPECT_EQ(wpKeepCheck(), 0);
    EXPECT_EQ(msg(), message);
  }
}

// ---- transpose --------------------------------------------------------------------------

TEST_F(TextCmds, TransposeSwapsTheTwoCharactersBeforeTheCursor) {
  // The cursor position again skips codes that are not shown, so 2 is "c" in the rows with a mark
  // or a font change too. In the font case each letter is wrapped in its own font codes: "b" stays
  // in font 32 in front of "a" in font 0, and font 32 is back for "cd".
  struct Case {
    const char* codes;
    int at;  // the cursor on this shown code
    const char* expect;
  } cases[] = {
      {"abcd", 2, "bacd<eod>"},
      {"abcd", 0, "abcd<eod>"},                 // a line start: nothing
      {"a<tab>cd", 2, "a<tab>cd<eod>"},         // after a tab: nothing
      {"ab<named X>cd", 2, "b<named X>acd<eod>"},  // the mark travels with its letter
      {"a<font 32>bcd", 2, "<font 0><font 32>b<font 32><font 0>a<font 32>cd<eod>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    doc(oneLine(c.codes));
    put(1, c.at);
    wpTranspose();
    wpChunkPack(wpTestLine(d, 1));
    EXPECT_EQ(codes(1), c.expect);
  }
}

// ---- sort -------------------------------------------------------------------------------

std::string paras(const std::vector<std::string>& lines) {
  std::string s = "format 1: ruler=0 indent=0 right=10080 left=0 pitch=10 align=1 spacing=2\n"
                  "head : <page 1 1 4 1 1>\n";
  for (size_t i = 0; i < lines.size(); ++i)
    s += "pf pe fmt=1 : " + lines[i] + (i + 1 == lines.size() ? "<eod>\n" : "<eol>\n");
  return s;
}

TEST_F(TextCmds, SortParagraphsOfAColumnBlock) {
  doc(paras({"pear", "apple", "fig"}));
  // The first byte chooses between a block sort (1) and a sort of the table at the cursor (0); the
  // second is the direction, 1 ascending and 0 descending.
  b(1).b(1).t("columns:l1,0-l3,3").run(wpSortCommand);
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(chars(1) + " " + chars(2) + " " + chars(3), "apple fig pear");
  // The last paragraph moved up: the new last line has the document's end.
  EXPECT_EQ(codes(3), "pear<eod>");
  EXPECT_EQ(codes(1), "apple<eol>");
  b(1).b(0).t("columns:l1,0-l3,3").run(wpSortCommand);
  EXPECT_EQ(chars(1) + " " + chars(2) + " " + chars(3), "pear fig apple");
  EXPECT_EQ(wpTestLineCount(d), 3);
  // A sort needs a block of columns; a block of characters is refused.
  b(1).b(1).t("chars:l1,0-l2,2").run(wpSortCommand);
  EXPECT_EQ(msg(), "m2035");
}

TEST_F(TextCmds, SortTiesBeyondTwentyColumnsNeedAWideBlock) {
  // Both keys share 20 letters and differ only in the last one, at column 20. The block runs from
  // column 0 to 21, and the order comes out right only if that letter is compared.
  const std::string a = std::string(20, 'k') + "b", z = std::string(20, 'k') + "a";
  doc(paras({a, z, "x"}));
  b(1).b(1).t("columns:l1,0-l2,21").run(wpSortCommand);
  EXPECT_EQ(chars(1), z) << "later text decides with columns 21 apart";
}

TEST_F(TextCmds, SortRefusesTableLinesAndUnbalancedCodes) {
  // The <hide> in the first paragraph is closed in the second. Ascending order would put the
  // closing code before the opening one, so the sort is refused and the whole dump must stay the
  // same.
  doc(paras({"b<hide>x", "a<unhide>", "c"}));
  const std::string before = wpTestDump(d);
  b(1).b(1).t("columns:l1,0-l3,1").run(wpSortCommand);
  EXPECT_EQ(msg(), "m2162");
  EXPECT_EQ(wpTestDump(d), before);
  doc(std::string(wpTestTableDoc));
  put(1, 0);
  b(0).b(1).t("1").run(wpSortCommand);
  EXPECT_EQ(msg(), "m2064");
}

TEST_F(TextCmds, SortTableRowsRenumbersThem) {
  std::string s = "format 1: ruler=0 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
                  "format 2: ruler=0 indent=0 right=3600 left=1440 pitch=10 align=1 spacing=2\n"
                  "format 3: ruler=0 indent=0 right=6480 left=4320 pitch=10 align=1 spacing=2\n"
                  "pf pe fmt=1 left=1440 right=10080 : before<eol>\n";
  // Sorted downwards by column 2 these give e, d, c, b, a, which are the old rows 3, 1, 5, 2, 4.
  // Column 1 carries the old row number, so the result shows that whole rows moved and not single
  // cells.
  const char* keys[5] = {"d", "b", "e", "a", "c"};
  for (int r = 1; r <= 5; ++r) {
    s += "table pf pe fmt=2 left=1440 right=3600 : <table 1 " + std::to_string(r) + " 1 0 0>|r" + std::to_string(r) + "<eol>\n";
    s += "table pf pe fmt=3 left=4320 right=6480 : <table 1 " + std::to_string(r) + " 2 0 0>|" + keys[r - 1] + "<eol>\n";
  }
  s += "pf pe fmt=1 left=1440 right=10080 : after<eod>\n";
  doc(s);
  d->dc_tableCount = 1;
  put(2, 0);
  b(0).b(0).t("2").run(wpSortCommand);
  EXPECT_EQ(msg(), "");
  std::string got;
  for (int i = 2; i <= 11; i += 2) {
    WpTblHeader h;
    ASSERT_TRUE(wpTblHeaderGet(wpTestLine(d, i), &h));
    got += std::to_string(h.th_row) + ":" + chars(i).substr(0) + chars(i + 1) + " ";
  }
  EXPECT_EQ(got, "1:r3e 2:r1d 3:r5c 4:r2b 5:r4a ");
  put(2, 0);
  // Columns count from 1 and the table has two, so 3 and 0 fall just outside at either end.
  b(0).b(1).t("3").run(wpSortCommand);
  EXPECT_EQ(msg(), "m2165");
  b(0).b(1).t("0").run(wpSortCommand);
  EXPECT_EQ(msg(), "m2165");
}

// Column k of a parallel-column table: its paragraphs change places band by
// band; the other column stays; a trailing filler spacing line stays last.
TEST_F(TextCmds, SortParagraphsOfATableColumn) {
  // All bands carry row 1 and differ only by position, and the fourth number of the header is 1
  // where the row test has 0. The command bytes are the same as there, but here paragraphs move
  // within one column.
  auto table = [](const std::vector<std::pair<const char*, const char*>>& bands, bool filler) {
    std::string s = "format 1: ruler=0 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
                    "format 2: ruler=0 indent=0 right=3600 left=1440 pitch=10 align=1 spacing=2\n"
                    "format 3: ruler=0 indent=0 right=6480 left=4320 pitch=10 align=1 spacing=2\n"
                    "pf pe fmt=1 left=1440 right=10080 : before<eol>\n";
    for (const auto& [a, b] : bands) {
      s += std::string("table pf pe fmt=2 left=1440 right=3600 : <table 1 1 1 1 1>|") + a + "<eol>\n";
      s += std::string("table pf pe fmt=3 left=4320 right=6480 : <table 1 1 2 1 1>|") + b + "<eol>\n";
    }
    if (filler) {
      s += "table spacing fmt=2 left=1440 right=3600 : <table 1 1 1 1 0>|<eol>\n";
      s += "table spacing fmt=3 left=4320 right=6480 : <table 1 1 2 1 0>|<eol>\n";
    }
    return s + "pf pe fmt=1 left=1440 right=10080 : after<eod>\n";
  };
  struct Case {
    const char* key;  // the column
    int order;
    bool filler;
    const char* expect;  // each band's two cells, then the lines after
  } cases[] = {
      {"2", 1, false, "x|a y|b z|c after"},
      {"2", 0, false, "x|c y|b z|a after"},
      {"1", 1, false, "x|a y|b z|c after"},
      // The filler line stays last (the reformatter then drops it: the
      // columns are even); sorted with the rest it would come first.
      {"2", 1, true, "x|a y|b z|c after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.order));
    // The column that is not sorted is already in the order x, y, z or a, b, c, so any movement in
    // it would show in the expected string.
    doc(table(c.key[0] == '1' ? std::vector<std::pair<const char*, const char*>>{{"z", "a"}, {"y", "b"}, {"x", "c"}}
                              : std::vector<std::pair<const char*, const char*>>{{"x", "b"}, {"y", "c"}, {"z", "a"}},
              c.filler));
    d->dc_tableCount = 1;
    put(2, 0);
    b(0).b(c.order).t(c.key).run(wpSortCommand);
    EXPECT_EQ(msg(), "");
    std::string got;
    // Three bands of two lines between "before" and "after" make 8 lines. A filler band left in
    // place would add an empty pair to the result.
    const int lines = wpTestLineCount(d);
    for (int i = 2; i < lines; i += 2) {
      WpTblHeader h1, h2;
      ASSERT_TRUE(wpTblHeaderGet(wpTestLine(d, i), &h1)) << wpTestDump(d);
      ASSERT_TRUE(wpTblHeaderGet(wpTestLine(d, i + 1), &h2)) << wpTestDump(d);
      EXPECT_EQ(h1.th_col, 1);
      EXPECT_EQ(h2.th_col, 2);
      got += chars(i) + "|" + chars(i + 1) + " ";
    }
    got += chars(lines);
    EXPECT_EQ(got, c.expect) << wpTestDump(d);
  }
  put(2, 0);
  b(0).b(1).t("3").run(wpSortCommand);
  EXPECT_EQ(msg(), "m2165");
  // A paragraph that comes after one ending in bold keeps its own font.
  doc(table({{"x", "b<font 32>x"}, {"y", "c"}, {"z", "a"}}, false));
  d->dc_tableCount = 1;
  put(2, 0);
  b(0).b(1).t("2").run(wpSortCommand);
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(chars(7), "c");
  // Column 2 is now "a", "bx", "c". "c" follows a cell that ends in font 32, so its line must
  // begin by going back to font 0.
  EXPECT_NE(codes(7).find("<font 0>c"), std::string::npos) << wpTestDump(d);
}

// 1,000 paragraphs with distinct keys, sorted and saved as text, equal
// LC_ALL=C sort of the same lines (descending: sort -r).
TEST_F(TextCmds, ParagraphSortAgreesWithSortOfTheLines) {
  std::vector<std::string> lines;
  // A fixed seed gives the same 1,000 keys on each run; the unsigned arithmetic wraps by
  // definition.
  unsigned seed = 7;
  // Capitals and digits: the key comparison folds case, C sort does not.
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int i = 0; i < 1000; ++i) {
    std::string k;
    for (int j = 0; j < 20; ++j) {
      seed = seed * 1103515245u + 12345u;
      k += alphabet[(seed >> 16) % 36];
    }
    lines.push_back(k);
  }
  const Scratch dir;
  for (const auto& [order, flag] : {std::pair<int, const char*>{1, ""}, {0, " -r"}}) {
    // Built anew from the unsorted lines for each direction, so the second sort does not start
    // from the first one's result.
    doc(paras(lines));
    b(1).b(order).t("columns:l1,0-l1000,19").run(wpSortCommand);
    ASSERT_EQ(msg(), "");
    const std::string in = dir.path + "in.txt", out = dir.path + "out.txt";
    ASSERT_TRUE(wpTestSaveText(out));
    {
      std::ofstream f(in);
      for (const std::string& l : lines) f << l << "\n";
    }
    const std::string ref = shellOut("LC_ALL=C sort" + std::string(flag) + " " + in);
    // The saved text has carriage returns and may have an end-of-file byte (octal 032); both are
    // removed so that only the lines are compared.
    const std::string got = shellOut("tr -d '\\r\\032' < " + out);
    EXPECT_EQ(got, ref) << flag;
  }
}

}  // namespace textcmds_test
