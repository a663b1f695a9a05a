// Index entries and the table of contents: font codes and line heights, the
// entry text a template builds, marking and editing entries, the index table
// and its page lists, the generated-paragraph layout, the index and contents
// areas written into documents, replacing them, and the index compared with
// makeindex on the same marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/msg.h"
#include "supervisor/keys/msgshow.h"
#include "tests/wp/block_support.h"
#include "tests/wp/wp_support.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/ui/dispatch.h"
#include "wp/model/prefs.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"
#include "wp/output/fontcode.h"
#include "wp/output/gen.h"
#include "wp/output/genlayout.h"
#include "wp/output/index.h"
#include "tests/common/need_tool.h"

namespace index_test {

// Runs the index and contents commands on small documents and compares the outcome as text. In the
// usual path gdoc builds the document and its settings, block or a cursor call picks the place,
// run hands an operation and its parameters to a command through cmdCursor, and codes, lines or
// area turn the line list back into strings, while msgLastText tells a refusal. The tests share
// the document d, the selection wpSel, the entry buffer wpIdxText and an index table outside the
// document, which is freed after each test. Layout calls wpGenLayout directly on the work buffer,
// and the last test compares the table with makeindex.
constexpr int C = WpBlockTest::C;
// Key values for wpTestKeys; plain characters such as 'y' or '!' are queued beside them.
enum { kEnd = 335, kEnter = 749, kEsc = 763 };

// A line's codes: characters, "_" 228, "|" 238, "$" 239, "[N]" the entry
// text of an index mark, "]" 252, "{L" and "}" a contents pair, "{lit c}" a
// literal token, "{fN}" a font code, "{pb F}" a page-break mark with its
// flags; filler and justification blanks left out.
std::string codes(const WpLineNode* l) {
  std::string s;
  const std::string b = wpTestBytes(l);
  for (size_t k = 0; k < b.size();) {
    // Read as unsigned: the codes lie above 127 and would compare as negative numbers through a
    // signed char.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(b.data() + k);
    // A zero byte fails this first test and falls through to the code tests instead of ending the
    // string. In an index mark p[1] is the length of the entry text, which starts at p + 3; the
    // length and the lead byte are repeated behind the text.
    if (*p && *p < TK_FIRST) s += static_cast<char>(*p);
    else if (*p == TK_BLANK) s += '_';
    else if (*p == TK_EOL) s += '|';
    else if (*p == TK_EOD) s += '$';
    else if (*p == TK_IDX_END) s += ']';
    else if (*p == TK_FILL || *p == TK_JUSTBLANK) s += "";
    else if (*p == TK_MARK && p[2] == MK_INDEX) s += "[" + std::string(reinterpret_cast<const char*>(p + 3), p[1]) + "]";
    else if (*p == TK_MARK && p[2] == MK_HEADER) s += "{pb " + std::to_string(memGetUShort(p + 3 + PB_FLAGS)) + "}";
    else if (*p == TK_CODE && p[1] == C1_TOC_ON) s += "{" + std::to_string(p[2]);
    else if (*p == TK_CODE && p[1] == C1_TOC_OFF) s += "}";
    else if (*p == TK_CODE && p[1] == C1_LITERAL) s += "{lit " + std::string(1, static_cast<char>(p[2])) + "}";
    else if (*p == TK_CODE && p[1] == C1_FONT) s += "{f" + std::to_string(p[2]) + "}";
    else s += "{" + std::to_string(*p) + "}";
    // Steps over the whole code, so that the bytes inside a mark, such as its entry text, are not
    // read again as characters of the line.
    k += static_cast<size_t>(wpCodeLen(p));
  }
  return s;
}

// Fixture for the commands: it adds fixed message texts, generation settings and ways to read a
// document back as text to the document and command stream of WpBlockTest.
class Index : public WpBlockTest {
 protected:
  void SetUp() override {
    WpBlockTest::SetUp();
    // Each of these messages gets the text "m" and its number, so a test can name the refusal it
    // expects by comparing msgLastText with, say, "m2066".
    for (int n : {2035, 2039, 2066, 2067, 2068, 2069, 2070, 2071, 2072, 2073, 2074, 2075, 2076, 2077, 2088, 2027,
                  2146, 2214, 2225, 1037, 1043, 1074, 1075, 1079, 1081, 1108, 1109, 1145}) {
      // Static, so the strings behind the c_str pointers outlive SetUp; a map does not move its
      // elements when further numbers are inserted.
      static std::map<int, std::string> names;
      names[n] = "m" + std::to_string(n);
      wpTestMessageSet(n, names[n].c_str());
    }
    // 1080 and 1146 are format strings with two integers, so they can't have the plain text of the
    // list above.
    texts({{1080, "scan %d %d"}, {1146, "scan %d %d"}, {1151, "BU"}, {137, "chars:"}, {138, "columns:"},
           {139, "line"}, {140, "lines:"}, {142, ".splc-,"}});
    // The tests write their own page breaks, as in kPages, and the expected page numbers follow
    // from where those stand.
    wpAutoPaginate = 0;
    wpGenCmdsInstall();
  }
  void TearDown() override {
    // Entries put in with wpIndexAddMarkAt belong to no document, so without this they would turn
    // up in the table of the next test.
    wpIndexFree();
    WpBlockTest::TearDown();
  }
  // A document of the lines given (each "kinds : codes"), in a format of 60
  // columns, with the generation settings of the tests.
  void gdoc(const std::string& lines, uint16_t bits = WP_OPT_INDEX | WP_OPT_TOC) {
    // The format line goes in front, so that fmt=1 in a test's lines refers to it.
    doc(fmt(60) + lines);
    WpPageFmt f{};
    f.pageNumStyle = 1;
    f.linesPerPage = 50;
    EXPECT_EQ(wpPageFmtAdd(&f, d), 1);
    wpCursorDocStart();
    // With bits 0 neither option is added; tests use that to see a command set the bit itself or
    // find nothing to generate.
    d->dc_optBits |= bits;
    WpGenSettings& s = d->dc_opts.op_settings;
    // Starts over from the defaults on each call, so a test that wants other settings must change
    // them after gdoc, not before.
    s = WpGenSettings{};
    s.idxHeadAlign = 1;
    // 2 puts a capital letter as a heading before a group of entries; IndexLayoutSettings sets 0
    // and gets no headings.
    s.idxHeadCase = 2;
    s.idxNumAlign = 0;
    // 1 sets a comma and two blanks between text and page number, the ",__" seen in the expected
    // areas; 3 gives leader dots.
    s.idxSeparator = 1;
    s.idxLeft = 0;
    s.idxRight = 40 * C;
    s.tocNumAlign = 0;
    s.tocSeparator = 1;
    s.tocLeft = 0;
    s.tocRight = 40 * C;
    // Indents of 0, 2, 4, 6 and 8 columns for the five heading levels.
    for (int i = 0; i < 5; ++i) s.tocIndent[i] = static_cast<int16_t>(i * 2 * C);
  }
  void block(int a, int ca, int b, int cb, int kind = WP_SEL_CHAR) {
    // Sets the selection directly, with lines counted from 1 and columns from 0. The line pointers
    // belong to the current document, so call it after gdoc.
    wpSel.sl_start = wpTestLine(d, a);
    wpSel.sl_end = wpTestLine(d, b);
    wpSel.sl_startCol = static_cast<int16_t>(ca);
    wpSel.sl_endCol = static_cast<int16_t>(cb);
    wpSelKind = static_cast<int16_t>(kind);
  }
  // Runs a command with a sub-operation and its parameters.
  void run(void (*command)(), int sub, std::initializer_list<std::string> params = {}, int number = -1) {
    // The stream holds the operation byte, the texts in order, an optional number and a closing
    // zero.
    stream.clear();
    stream.push_back(static_cast<uint8_t>(sub));
    for (const std::string& p : params) text(p);
    // The number shares its byte with CP_SMALL, so it must be small. The default of -1 means no
    // number, which leaves 0 free to be sent as a heading level.
    if (number >= 0) stream.push_back(static_cast<uint8_t>(CP_SMALL | number));
    stream.push_back(0);
    // Taken after the last push_back, because growing the stream can move its bytes.
    cmdCursor = stream.data();
    // Cleared first, so that an empty text after the command means it gave no message.
    msgLastText[0] = 0;
    command();
    cmdCursor = nullptr;
  }
  std::string lines(int from = 1) {
    std::string s;
    for (int i = from; i <= wpTestLineCount(d); ++i) s += codes(wpTestLine(d, i)) + "\n";
    return s;
  }
  // The lines after the first page-break mark of a kind, up to the end.
  std::string area(int kind) {
    std::string s;
    bool in = false;
    for (int i = 1; i <= wpTestLineCount(d); ++i) {
      WpLineNode* l = wpTestLine(d, i);
      // Later page marks with the same kind keep the area going, so one of several pages comes
      // back whole; the first page mark without the kind ends it. The line of the opening mark is
      // part of the result, as in "{pb 13}".
      if ((l->ln_kind & LK_PAGE_ANY) && (wpPageWord(l, PB_FLAGS) & kind)) in = true;
      else if ((l->ln_kind & LK_PAGE_ANY) && in) break;
      if (in) s += codes(l) + "\n";
    }
    return s;
  }
};

// ---- font codes ---------------------------------------------------------------------------

TEST_F(Index, FontCodesAndLineHeights) {
  // The low bits hold a font number up to 31, B adds 0x20 and U adds 0x40 in either order: "3BU"
  // is 3 + 0x20 + 0x40 = 0x63. Leading blanks are passed over and an empty text is font 0, but a
  // trailing blank, an unknown letter or a number above 31 gives 255.
  struct Case {
    const char* text;
    int code;
  } cases[] = {
      {" 3", 3}, {"3", 3}, {"3B", 0x23}, {"3BU", 0x63}, {"3UB", 0x63}, {"32", 255}, {"", 0}, {"   ", 0},
      {"x3", 255}, {"3X", 255}, {"3 ", 255}, {"31", 31}, {"0", 0}, {"999999999999", 255},
  };
  for (const Case& c : cases) EXPECT_EQ(wpFontCodeRead(c.text), c.code) << '"' << c.text << '"';

  gdoc("pf pe fmt=1 : x<eod>\n");
  wpTestPrinterInstall();
  // A height of 0 and a printer without a matching font both give 24, the same answer as for the
  // 10-dot font.
  struct Height {
    int dots;
    bool match;
    int lines;
  } heights[] = {{50, true, 6}, {10, true, 24}, {100, true, 4}, {0, true, 24}, {50, false, 24}};
  for (const Height& h : heights) {
    // Emptied for each case, so the font lookup finds this case's font or none.
    wpTestPrinter.fonts.clear();
    if (h.match) wpTestPrinter.fonts.push_back({"Face", 30, {}, h.dots});
    EXPECT_EQ(wpFontLinesPerInch(0), h.lines) << h.dots << (h.match ? "" : " no match");
  }
}

// ---- entry texts --------------------------------------------------------------------------------

TEST_F(Index, TemplatesBuildEntryTexts) {
  // 133 characters are too long as a template and as covered text. The 131 of the other string get
  // past that check on their own but make 136 with "apple" added.
  const std::string long133(133, 'a'), long131 = std::string(130, 'a') + ":";
  // Colons part levels and a slash parts two texts of a level. A side left empty takes the covered
  // text: in "a:/b" the second level lacks its left side, which gives "a:apple/b". A template with
  // nothing left empty ignores the covered text. Five levels pass and six are refused;
  // "a/b:c:d:e:f" has five, since the slash opens none.
  struct Case {
    const char* tpl;
    const char* covered;
    const char* entry;  // or the message
  } cases[] = {
      {"fruit:", "apple", "fruit:apple"},
      {"fruit/", "apple", "fruit/apple"},
      {"/fruit", "apple", "apple/fruit"},
      {"a:/b", "apple", "a:apple/b"},
      {"a:/", "apple", "a:apple/apple"},
      {"", "apple", "apple"},
      {"fruit", "apple", "fruit"},
      {"fruit", "", "fruit"},
      {"  a   b ", "x", "a b"},
      {"a::b", "apple", "a::b"},
      {"a:b:c:d:e", "x", "a:b:c:d:e"},
      {"a:b:c:d:e:f", "x", "m2074"},
      {"a/b:c:d:e:f", "x", "a/b:c:d:e:f"},
      {"/", "apple", "m2071"},
      {":x", "apple", "m2072"},
      {"a/:b", "apple", "m2073"},
      {"fruit:", "", "m2069"},
      {"", "", "m2069"},
      {long133.c_str(), "x", "m2070"},
      {"", long133.c_str(), "m2070"},
      {long131.c_str(), "apple", "m2070"},
  };
  for (const Case& c : cases) {
    msgLastText[0] = 0;
    const int ok = wpIndexBuildEntry(c.tpl, c.covered, static_cast<int>(std::strlen(c.covered)));
    const std::string got = ok ? std::string(wpIdxText) : std::string(msgLastText);
    EXPECT_EQ(got, c.entry) << '"' << c.tpl << "\" over \"" << c.covered << '"';
    if (!ok) {
      // After a refusal the shared buffer must be empty, so that no half-built entry is left to be
      // used.
      EXPECT_STREQ(wpIdxText, "");
    }
  }
}

TEST_F(Index, MarkingCollectsTheCoveredText) {
  // A block may take in a whole inner entry, whose codes stay out of the collected text, but not
  // one end of a pair. The last case expects the line unchanged and no message, although
  // wpIndexBuildEntry itself answers m2069 for a template ending in a colon over no text.
  struct Case {
    const char* what;
    const char* line;
    int from, to;
    const char* tpl;
    const char* after;  // the line after the mark, or the message
  } cases[] = {
      {"a word", "pf pe fmt=1 : one<blank>apple<blank>two<eod>", 4, 9, "", "one_[apple]apple]_two$"},
      {"a template", "pf pe fmt=1 : one<blank>apple<eod>", 4, 9, "fruit:", "one_[fruit:apple]apple]$"},
      {"a slash is doubled", "pf pe fmt=1 : 1/2<eod>", 0, 3, "", "[1//2]1/2]$"},
      {"a whole entry inside", "index pf pe fmt=1 : ab<mark 247 120>cd<idxend>ef<eod>", 0, 6, "",
       "[abcdef]ab[x]cd]ef]$"},
      {"only an opening mark", "index pf pe fmt=1 : ab<mark 247 120>cd<idxend>ef<eod>", 0, 3, "", "m2068"},
      {"one end of hidden text", "hidden pf pe fmt=1 : ab<hide>cd<unhide>ef<eod>", 0, 3, "", "m2067"},
      {"a literal character", "pf pe fmt=1 : a<lit 233>b<eod>", 0, 3, "", "[a\xE9" "b]a{lit \xE9}b]$"},
      {"empty covered text with a template that needs it", "pf pe fmt=1 : ab<eod>", 0, 0, "x:", "ab$"},
  };
  // Hidden-text codes take a column each in this view. Index marks take none: columns 0 to 6 of
  // the inner-entry case cover the six letters of "abcdef".
  wpCtx.cx_view = WP_VIEW_HIDDEN;
  for (const Case& c : cases) {
    gdoc(std::string(c.line) + "\n");
    block(1, c.from, 1, c.to);
    put(1, 0);
    // Operation 1 marks the block; the template is the second of its two texts.
    run(wpIndexCommand, 1, {"x", c.tpl});
    const std::string got = msgLastText[0] ? std::string(msgLastText) : codes(wpTestLine(d, 1));
    EXPECT_EQ(got, c.after) << c.what;
    // The selection must be gone whether the command marked the text or refused.
    EXPECT_EQ(wpSel.sl_start, nullptr) << c.what;
  }
  // Another kind of block is refused.
  gdoc("pf pe fmt=1 : apple<eod>\n");
  block(1, 0, 1, 3, WP_SEL_COLUMN);
  run(wpIndexCommand, 1, {"x", ""});
  EXPECT_STREQ(msgLastText, "m2035");
}

TEST_F(Index, AHyphenatedWordIsCollectedWhole) {
  // The word is broken over two lines; the hyphen and the soft line end add nothing, so "ap" and
  // "ple" join without a blank.
  gdoc("pf fmt=1 : one<blank>ap<hyphen><softend>\n"
       "pe fmt=1 : ple<blank>two<eod>\n");
  char out[WP_IDX_COLLECT];
  WpLineNode* a = wpTestLine(d, 1);
  WpLineNode* b = wpTestLine(d, 2);
  // With null positions the text runs from the start of the first line to the end of the last.
  ASSERT_TRUE(wpIndexCollectText(a, nullptr, b, nullptr, out));
  EXPECT_STREQ(out, "one apple two");
  // A colon of the text is doubled: one level.
  gdoc("pf pe fmt=1 : a:b<eod>\n");
  ASSERT_TRUE(wpIndexCollectText(wpTestLine(d, 1), nullptr, wpTestLine(d, 1), nullptr, out));
  EXPECT_STREQ(out, "a::b");
}

TEST_F(Index, EditRemoveAndTheRequest) {
  // Two nested entries, "old" around "in", so the tests below can tell which pair a command picks.
  gdoc("index pf pe fmt=1 : x<mark 247 111 108 100>ab<mark 247 105 110>cd<idxend>ef<idxend>y<eod>\n");
  // Editing outside every entry, and removing there.
  put(1, 0);
  // Operation 2 rebuilds the entry around the cursor from a new template, and operation 4 takes
  // the entry's codes out while its text stays.
  run(wpIndexCommand, 2, {"new:"});
  EXPECT_STREQ(msgLastText, "m2066");
  run(wpIndexCommand, 4);
  EXPECT_STREQ(msgLastText, "m2077");
  // Inside the inner entry: edit rebuilds the inner text, remove takes only the inner pair.
  wpTestCursorTo(d, 1, 4);
  // The template ends in a colon, so the text covered by the inner entry, "cd", is added to it;
  // the outer entry keeps "old".
  run(wpIndexCommand, 2, {"new:"});
  EXPECT_STREQ(msgLastText, "");
  EXPECT_EQ(codes(wpTestLine(d, 1)), "x[old]ab[new:cd]cd]ef]y$");
  wpTestCursorTo(d, 1, 4);
  run(wpIndexCommand, 4);
  EXPECT_EQ(codes(wpTestLine(d, 1)), "x[old]abcdef]y$");

  // The request: the entry text around the cursor, or an empty field; Escape empties it.
  wpTestCursorTo(d, 1, 3);
  // The field opens with the entry's text "old"; End moves behind it, so the new character makes
  // "old!".
  wpTestKeys({kEnd, '!', kEnter});
  EXPECT_EQ(wpIndexEditRequest(6, const_cast<char*>("Entry:")), 1);
  EXPECT_STREQ(wpIdxText, "old!");
  put(1, 0);
  wpTestKeys({kEnter});
  wpIndexEditRequest(6, const_cast<char*>("Entry:"));
  EXPECT_STREQ(wpIdxText, "");
  wpTestCursorTo(d, 1, 3);
  // The typed character must be dropped as well: Escape returns 0 and leaves the buffer empty.
  wpTestKeys({'z', kEsc});
  EXPECT_EQ(wpIndexEditRequest(6, const_cast<char*>("Entry:")), 0);
  EXPECT_STREQ(wpIdxText, "");
}

// ---- the index table --------------------------------------------------------------------------------

std::string table(int sectNum = 0) {
  std::string s;
  // Entries arrive in sorted order with their level, shown here as two blanks per level. The
  // visitor is a plain function pointer, so the result string travels through the user argument.
  // With sectNum 1 the section stands before the page, as in "II-IV".
  wpIndexVisit(
      [](int level, const char* text, const char* refs, void* user) {
        *static_cast<std::string*>(user) += std::string(static_cast<size_t>(level) * 2, ' ') + text + ": " + refs + "\n";
      },
      &s, sectNum);
  return s;
}

TEST_F(Index, TheTableGroupsEntriesAndPages) {
  // Spellings that differ in case share one entry under the first spelling, and page 4, marked
  // twice, is listed once: "Pear: 3, 4, 5". "a::b/c//d" makes two entries, "a:b" and "c/d", both
  // on page 9. Levels beyond the fifth stay in its text, as "e:f". Empty text adds nothing, and
  // runs of blanks shrink to one.
  const struct Mark {
    const char* text;
    unsigned page, sect;
    int style;
  } marks[] = {
      {"Pear", 3, 1, 1}, {"pear", 4, 1, 1}, {"PEAR", 4, 1, 1}, {"pear", 5, 1, 1},
      {"fruit:apple", 2, 1, 1}, {"fruit:apple:green", 7, 1, 1}, {"a::b/c//d", 9, 1, 1},
      {"  wide   gap ", 1, 1, 1}, {"sect", 4, 2, 3}, {"", 1, 1, 1}, {"a:b:c:d:e:f", 6, 1, 1},
  };
  for (const Mark& m : marks) wpIndexAddMarkAt(m.text, static_cast<int>(std::strlen(m.text)), m.page, m.sect, m.style);
  EXPECT_EQ(table(),
            "a: \n"
            "  b: \n"
            "    c: \n"
            "      d: \n"
            "        e:f: 6\n"
            "a:b: 9\n"
            "c/d: 9\n"
            "fruit: \n"
            "  apple: 2\n"
            "    green: 7\n"
            "Pear: 3, 4, 5\n"
            "sect: IV\n"
            "wide gap: 1\n");
  // Page 4 of section 2 in style 3 is "IV" without the section and "II-IV" with it.
  EXPECT_NE(table(1).find("sect: II-IV\n"), std::string::npos);
  // Many entries in mixed order come out sorted.
  wpIndexFree();
  // 37 and 100 share no factor, so (i * 37) % 100 takes each value from 0 to 99 once: 100
  // different entries, the first being w063.
  for (int i = 99; i >= 0; --i) {
    char t[16];
    // Three digits with leading zeros, so that the order of the strings is the order of the
    // numbers.
    std::snprintf(t, sizeof t, "w%03d", (i * 37) % 100);
    wpIndexAddMarkAt(t, 4, static_cast<unsigned>(i + 1), 1, 1);
  }
  EXPECT_EQ(wpIndexEntryCount(), 100);
  std::string s = table(), prev;
  std::istringstream in(s);
  // prev starts empty, so the first line passes; the strict comparison also rules out an entry
  // listed twice.
  for (std::string line; std::getline(in, line); prev = line) EXPECT_LT(prev, line);
}

// ---- layout -------------------------------------------------------------------------------------------

class Layout : public Index {
 protected:
  // rq points at tpl and fmt, which layout fills anew on each call.
  GenLineTpl tpl{};
  WpFmtRec fmt{};
  GenLineReq rq{};
  // Offsets into the text given to layout; -1 passes a null pointer, meaning no separator or no
  // numbers. They keep their values between calls, so a test sets them before it lays out a new
  // text.
  int fill = -1, nums = -1;
  int cell = C;  // twips of every character
  // Lays out codes (text; "_" is 228) with the separator at fill and numbers
  // at nums (byte offsets) after line 1; the new lines with their alignment.
  std::string layout(const std::string& text, int width, int numAlign = 1, uint8_t fillChar = TK_BLANK) {
    gdoc("pf pe fmt=1 : x<eod>\n");
    wpTestFixedFont(d, cell);
    fmt = WpFmtRec{1, 0, static_cast<uint16_t>(60 * C), 0, 10, 1, 2};
    tpl = GenLineTpl{};
    wpGenFmtUse(&tpl, &fmt);
    rq = GenLineReq{};
    for (size_t i = 0; i < text.size(); ++i) wpGenWork[i] = text[i] == '_' ? static_cast<uint8_t>(TK_BLANK) : static_cast<uint8_t>(text[i]);
    // The closing zero is part of the request: len counts it, so "abc" has a length of 4.
    wpGenWork[text.size()] = 0;
    rq.len = static_cast<int16_t>(text.size() + 1);
    rq.width = static_cast<uint16_t>(width);
    // These point into wpGenWork itself, so the text must stay there until wpGenLayout has run.
    rq.fillAt = fill >= 0 ? wpGenWork + fill : nullptr;
    rq.numsAt = nums >= 0 ? wpGenWork + nums : nullptr;
    rq.lineTpl = &tpl;
    rq.fmtTpl = &fmt;
    rq.numAlign = static_cast<uint8_t>(numAlign);
    rq.fillChar = fillChar;
    WpLineNode* out = wpTestLine(d, 1);
    EXPECT_EQ(wpGenLayout(&rq, &out, 1), 1);
    std::string s;
    for (int i = 2; i <= wpTestLineCount(d); ++i) {
      WpLineNode* l = wpTestLine(d, i);
      // The alignment is read through each line's own format, since numbers at the right edge can
      // give one entry lines of different alignment.
      s += codes(l) + " a" + std::to_string(d->dc_fmts[l->ln_fmt]->fm_align) + "\n";
    }
    return s;
  }
};

TEST_F(Layout, BreaksAtBlanksAndSplitsLongWords) {
  // Ten codes fill ten columns exactly. The next case has one more and breaks at the last blank
  // that leaves a fitting line, and that blank is dropped.
  EXPECT_EQ(layout("abc_def_gh", 10 * C), "abc_def_gh| a1\n") << "exactly the width keeps its last code";
  EXPECT_EQ(layout("abc_def_ghi", 10 * C), "abc_def| a1\nghi| a1\n");
  // Without a blank the word is cut at the width: 25 letters make lines of 10, 10 and 5.
  EXPECT_EQ(layout("abcdefghijklmnopqrstuvwxy", 10 * C), "abcdefghij| a1\nklmnopqrst| a1\nuvwxy| a1\n");
  EXPECT_EQ(layout("__ab___cd__", 3 * C), "ab| a1\ncd| a1\n") << "blanks at line ends and starts go";
  EXPECT_EQ(layout("abc", 0), "a| a1\nb| a1\nc| a1\n") << "every line keeps a code";
  // Never more than 720 codes on a line, however wide.
  const std::string wide(1500, 'x');
  // At 10 twips a character the width of 60000 has room for 6000, so the limit of 720 codes breaks
  // the lines here and not the width.
  cell = 10;
  const std::string s = layout(wide, 60000);
  std::istringstream in(s);
  int count = 0;
  // The 4 extra characters are the "|", a blank, the "a" and the alignment digit that layout adds
  // to each line.
  for (std::string line; std::getline(in, line); ++count) EXPECT_LE(line.size(), 720u + 4);
  // 1500 codes split into 720, 720 and 60.
  EXPECT_EQ(count, 3);
}

TEST_F(Layout, NumbersFollowOrStandAtTheRightEdge) {
  // entry ",__" 3, 7 : numbers after the text.
  fill = 5, nums = 8;
  // Offset 5 is the comma behind "apple" and offset 8 the "3", so the separator is the three codes
  // between.
  EXPECT_EQ(layout("apple,__3,_7", 20 * C), "apple,__3,_7| a1\n");
  // Right edge behind dots: "apple" blank dot dot, leader dots, then the numbers.
  fill = 5, nums = 8;
  // The text has 12 codes and the width is 20, so 8 leader dots go in front of the numbers.
  EXPECT_EQ(layout("apple_..3,_7", 20 * C, 2, '.'), "apple_.." + std::string(8, '.') + "3,_7| a0\n");
  // A break between the separator and the numbers drops the separator.
  fill = 5, nums = 8;
  // "apple,__3," would need 10 columns of the 7, so the numbers move to a line of their own.
  EXPECT_EQ(layout("apple,__3,_7", 7 * C), "apple| a1\n3,_7| a1\n");
  // Numbers running onto further lines are right-aligned there.
  fill = 2, nums = 5;
  // "ab_..1," takes 7 of the 8 columns, which leaves room for one leader dot. The next three
  // numbers fill the second line exactly, and both further lines have alignment 2.
  EXPECT_EQ(layout("ab_..1,_2,_3,_4,_5", 8 * C, 2, '.'), "ab_...1,| a0\n2,_3,_4,| a2\n5| a2\n");
}

// ---- generation ---------------------------------------------------------------------------------------

// Three pages (page 2 starts at line 3, page 3 at line 5), entries on each.
const char* kPages =
    "index pf pe fmt=1 : <mark 247 112 101 97 114>pear<idxend><blank>fruit<eol>\n"                     // 1 page 1
    "index pf pe fmt=1 : <mark 247 102 58 97 112 112 108 101>apple<idxend><eol>\n"                     // 2
    "soft : <page 1 1 0 2 1>\n"                                                                        // 3
    "index pf pe fmt=1 : <mark 247 80 101 97 114>Pear<idxend><eol>\n"                                  // 4 page 2
    "soft : <page 1 1 0 3 1>\n"                                                                        // 5
    "index pf pe fmt=1 : <mark 247 112 101 97 114>pear<idxend><blank><mark 247 49 50>12<idxend><eod>\n";  // 6 page 3

TEST_F(Index, GeneratingTheIndex) {
  gdoc(kPages, WP_OPT_INDEX);
  run(wpIndexCommand, 3);
  EXPECT_STREQ(msgLastText, "m1081") << "the last message is the one of the writing";
  // "12" comes first and without a heading. "f" has no page of its own and stands there as the
  // parent of "apple". The marks "pear", "Pear" and "pear" merge under the first spelling with
  // their three pages.
  EXPECT_EQ(area(PB_F_INDEX),
            "{pb 13}\n"
            "12,__3|\n"
            "F|\n"
            "f|\n"
            "apple,__1|\n"
            "P|\n"
            "pear,__1,_2,_3|\n"
            "$\n");
  EXPECT_TRUE(d->dc_optBits & WP_OPT_GEN_INDEX);
  // The code that ends the document has moved to the last line of the new area, so the old last
  // line must end like an ordinary one.
  EXPECT_EQ(codes(wpTestLine(d, 6)).back(), '|') << "the old last line ends with 238";
  // The area's start data: a new section after the cursor's, page on.
  WpLineNode* start = nullptr;
  for (int i = 1; i <= wpTestLineCount(d); ++i)
    if (wpPageWord(wpTestLine(d, i), PB_FLAGS) & PB_F_INDEX) start = wpTestLine(d, i);
  ASSERT_NE(start, nullptr);
  // The document has pages 1 to 3 in section 1, so the area opens section 2 and goes on with page
  // 4.
  EXPECT_EQ(wpPageWord(start, PB_SECT_NUM), 2);
  EXPECT_EQ(wpPageWord(start, PB_PAGE), 4);
  EXPECT_TRUE(start->ln_kind & LK_PAGE_HARD);

  // Generating again asks; No leaves everything, Yes replaces the area.
  const std::string before = lines();
  wpTestKeys({'n'});
  run(wpIndexCommand, 3);
  EXPECT_EQ(lines(), before);
  // The old area must be taken out before the new one is written; a second copy or changed page
  // numbers would make the text differ.
  wpTestKeys({'y'});
  run(wpIndexCommand, 3);
  EXPECT_EQ(lines(), before) << "the same index again";
  // No entries at all: the notice.
  gdoc("pf pe fmt=1 : plain<eod>\n", 0);
  // A key for the notice to take; the check on the keys left shows that it was used.
  wpTestKeys({' '});
  run(wpIndexCommand, 3);
  EXPECT_EQ(wpTestKeysLeft(), 0) << "the notice waited for a key";
  EXPECT_EQ(lines(), "plain$\n");
}

TEST_F(Index, IndexLayoutSettings) {
  gdoc("index pf pe fmt=1 : <mark 247 102 114 117 105 116>a<idxend><blank>"
       "<mark 247 102 114 117 105 116 58 97 112 112 108 101>b<idxend><blank>"
       "<mark 247 102 114 117 105 116 58 97 112 112 108 101 58 103 114 101 101 110>c<idxend><eod>\n",
       WP_OPT_INDEX);
  WpGenSettings& s = d->dc_opts.op_settings;
  s.idxHeadCase = 0;
  s.idxLevelIndent = 360;
  run(wpIndexCommand, 3);
  std::vector<int> indents;
  for (int i = 1; i <= wpTestLineCount(d); ++i) {
    WpLineNode* l = wpTestLine(d, i);
    // Entry lines are told from the others by their separator. The format index is tested first,
    // so lines without a format are passed over.
    if (l->ln_fmt && codes(l).find(",__") != std::string::npos) indents.push_back(d->dc_fmts[l->ln_fmt]->fm_indent);
  }
  // The indent is the level times 360.
  EXPECT_EQ(indents, (std::vector<int>{0, 360, 720}));
  EXPECT_EQ(area(PB_F_INDEX), "{pb 13}\nfruit,__1|\napple,__1|\ngreen,__1|\n$\n");

  // Numbers at the right edge behind dots; digits get no letter heading.
  gdoc(kPages, WP_OPT_INDEX);
  WpGenSettings& t = d->dc_opts.op_settings;
  t.idxNumAlign = 1;
  t.idxSeparator = 3;
  t.idxHeadCase = 2;
  t.idxRight = 20 * C;
  run(wpIndexCommand, 3);
  const std::string a = area(PB_F_INDEX);
  // "12", a blank, 16 dots and "3" add up to the 20 columns set as the right edge.
  EXPECT_NE(a.find("12_" + std::string(16, '.') + "3|"), std::string::npos) << a;
  EXPECT_EQ(a.find("\n1|"), std::string::npos) << "no heading for digits";
}

// ---- contents ---------------------------------------------------------------------------------------------

const char* kHeads =
    "toc pf pe fmt=1 : <tocon 1>Intro<tocoff 1><eol>\n"                              // 1 page 1
    "pf pe fmt=1 : text<eol>\n"                                                       // 2
    "soft : <page 1 1 0 2 1>\n"                                                       // 3
    "toc pf pe fmt=1 : <tocon 2>Part<blank><font 0>one<tocoff 2><eol>\n"              // 4 page 2
    "toc pf pe fmt=1 : <tocon 2>Part<blank>two<tocoff 2><blank><tocon 2><blank><tocoff 2><eol>\n"  // 5
    "toc pf pe fmt=1 : <tocon 1>End<lit 233><tocoff 1><blank><tocon 3>open<eod>\n";  // 6

TEST_F(Index, GeneratingTheContents) {
  gdoc(kHeads, WP_OPT_TOC);
  WpGenSettings& s = d->dc_opts.op_settings;
  // One empty line where the level differs from the entry before, none between entries of the same
  // level: "Part one" and "Part two" stay together.
  for (int i = 0; i < 5; ++i) s.tocBeforeNew[i] = 1, s.tocBeforeSame[i] = 0;
  // Operation 2 generates the contents; 1 marks a heading and 3 removes the pair around the
  // cursor.
  run(wpTocCommand, 2);
  // The font code inside "Part one" is left out while the literal character is kept. A pair around
  // a blank alone gives no entry, nor does the level 3 heading that is never closed.
  EXPECT_EQ(area(PB_F_TOC),
            "{pb 14}\n"
            "Intro,__1|\n"
            "\n"
            "Part_one,__2|\n"
            "Part_two,__2|\n"
            "\n"
            "End{lit \xE9},__2|\n"
            "$\n");
  // Again: the question; removing the contents stops at the index area
  // behind it, and the new contents follow the index.
  const std::string contents = area(PB_F_TOC);
  d->dc_optBits |= WP_OPT_INDEX;
  // The line's kind must tell that it holds index codes, since the mark is put in by hand below.
  wpTestLine(d, 1)->ln_kind |= LK_INDEX;
  // A complete entry "x" that covers no text: the opening mark, with its length and lead byte
  // repeated at the end, and right behind it the closing code.
  const uint8_t mark[] = {TK_MARK, 1, MK_INDEX, 'x', 1, TK_MARK, TK_IDX_END};
  WpTextChunk* c = wpChunkNewFirst(wpTestLine(d, 1), sizeof mark);
  std::memcpy(c->ck_text, mark, sizeof mark);
  run(wpIndexCommand, 3);
  const std::string index = area(PB_F_INDEX);
  EXPECT_NE(index.find("x,__1|"), std::string::npos) << index;
  // Answers the question whether to replace the contents that are already there.
  wpTestKeys({'y'});
  run(wpTocCommand, 2);
  std::string indexNow = index;  // its last line is no longer the document's last
  indexNow.replace(indexNow.rfind('$'), 1, "|");
  EXPECT_EQ(area(PB_F_INDEX), indexNow);
  EXPECT_EQ(area(PB_F_TOC), contents);
  EXPECT_LT(lines().find("{pb 13}"), lines().find("{pb 14}"));

  // The errors of marking and removal.
  gdoc("toc pf pe fmt=1 : ab<tocon 1>cd<tocoff 1>ef<eod>\n", WP_OPT_TOC);
  // The block takes in the opening code of the pair but not its closing one, so a new pair would
  // cross it.
  block(1, 0, 1, 3);
  run(wpTocCommand, 1, {"x"}, 2);
  EXPECT_STREQ(msgLastText, "m2076");
  gdoc("pf pe fmt=1 : abcdef<eod>\n", 0);
  // The levels on either side of the valid range of 1 to 5.
  for (int level : {0, 6}) {
    block(1, 0, 1, 2);
    run(wpTocCommand, 1, {"x"}, level);
    EXPECT_STREQ(msgLastText, "m2075") << level;
  }
  block(1, 0, 1, 2);
  run(wpTocCommand, 1, {"x"}, 3);
  EXPECT_EQ(codes(wpTestLine(d, 1)), "{3ab}cdef$");
  // The document came without the option, so marking the first heading has to set it.
  EXPECT_TRUE(d->dc_optBits & WP_OPT_TOC);
  wpTestCursorTo(d, 1, 4);
  run(wpTocCommand, 3);
  EXPECT_STREQ(msgLastText, "m2088");
  wpTestCursorTo(d, 1, 0);
  run(wpTocCommand, 3);
  EXPECT_EQ(codes(wpTestLine(d, 1)), "abcdef$");
  // No headings: the notice; a last line without 239: 2027.
  gdoc("pf pe fmt=1 : plain<eod>\n", 0);
  wpTestKeys({' '});
  run(wpTocCommand, 2);
  EXPECT_EQ(lines(), "plain$\n");
  gdoc("toc pf pe fmt=1 : <tocon 1>a<tocoff 1><eol>\n", WP_OPT_TOC);
  run(wpTocCommand, 2);
  EXPECT_STREQ(msgLastText, "m2027");
}

TEST_F(Index, AreaChecksAndAFlagWithoutArea) {
  gdoc(kPages, WP_OPT_INDEX | WP_OPT_GEN_INDEX);
  // No key is queued: the document has the bit for a generated index but no area, so there is
  // nothing to ask about.
  run(wpIndexCommand, 3);
  EXPECT_NE(area(PB_F_INDEX).find("pear"), std::string::npos) << "no question without an area";
  // An entry opened inside the area and closed after it blocks the replacement.
  WpLineNode* last = d->dc_head->ln_prev;
  // The line list is a ring through dc_head, so the head's previous line is the document's last,
  // and the one before it still lies in the index area.
  WpLineNode* inArea = last->ln_prev;
  const uint8_t open[] = {TK_MARK, 1, MK_INDEX, 'x', 1, TK_MARK};
  WpTextChunk* c = wpChunkNewFirst(inArea, sizeof open);
  std::memcpy(c->ck_text, open, sizeof open);
  inArea->ln_kind |= LK_INDEX;
  WpLineNode* after = wpNodeNewAfter(last);
  // A page-break line whose flags lack the index kind ends the area, so the tail line behind it
  // lies outside.
  after->ln_kind = LK_PAGE_HARD;
  uint8_t* data = wpMarkChunkNew(after, PB_MARK_SIZE, MK_HEADER);
  memPutShort(data + PB_FLAGS, PB_F_SECTION);
  WpLineNode* tail = wpNodeNewAfter(after);
  tail->ln_kind = LK_INDEX;
  tail->ln_fmt = 1;
  WpTextChunk* t = wpChunkAppend(tail, 2);
  // Closes the entry opened inside the area. Replacing the area would remove the opening mark and
  // leave this code without a partner, so the command must refuse and change nothing.
  t->ck_text[0] = TK_IDX_END;
  t->ck_text[1] = TK_EOD;
  const std::string before = lines();
  run(wpIndexCommand, 3);
  EXPECT_STREQ(msgLastText, "m2039");
  EXPECT_EQ(lines(), before);
}

// ---- the outside check: makeindex ----------------------------------------------------------------------

TEST_F(Index, AgreesWithMakeindex) {
  if (std::system("command -v makeindex > /dev/null 2>&1") != 0) KORVE_MISSING("makeindex is not installed (package texlive-binaries)");
  // 300 marks of lower-case words in two levels on known pages.
  std::string idx;
  // A fixed seed, so each run checks the same 300 marks.
  unsigned lcg = 7;
  // Unsigned arithmetic wraps without overflow trouble; the result is 15 of the upper bits, since
  // the low bits of such a generator repeat quickly.
  auto next = [&]() { return lcg = lcg * 1103515245u + 12345u, (lcg >> 16) & 0x7FFF; };
  const char* words[] = {"apple", "berry", "cherry", "date", "elder", "fig", "grape", "hazel", "iris", "juniper",
                         "kiwi", "lemon", "mango", "nut", "olive", "peach", "quince", "rose", "sage", "thyme"};
  for (int i = 0; i < 300; ++i) {
    const std::string main = words[next() % 20];
    // About two marks in three get a second level, the others stand on the first.
    const std::string sub = (next() % 3) ? std::string(words[next() % 20]) : std::string();
    const unsigned page = 1 + next() % 40;
    const std::string text = sub.empty() ? main : main + ":" + sub;
    wpIndexAddMarkAt(text.c_str(), static_cast<int>(text.size()), page, 1, 1);
    // makeindex parts levels with "!" where the table uses a colon.
    idx += "\\indexentry{" + (sub.empty() ? main : main + "!" + sub) + "}{" + std::to_string(page) + "}\n";
  }
  // Ours, written as makeindex writes its items, page lists in ascending order.
  std::string ours;
  char last = 0;
  // The visitor takes one user pointer, so the output and the last heading letter go in together.
  std::pair<std::string*, char*> visitCtx(&ours, &last);
  wpIndexVisit(
      [](int level, const char* text, const char* refs, void* user) {
        auto* pair = static_cast<std::pair<std::string*, char*>*>(user);
        std::string& out = *pair->first;
        // A heading is written where the first letter changes, on main entries only, as
        // sub-entries belong to the group of their parent.
        if (level == 0 && text[0] != *pair->second) {
          *pair->second = text[0];
          // Subtracting 32 makes a capital of an ASCII lower-case letter, which holds because the
          // words are all lower case.
          out += std::string("H ") + static_cast<char>(text[0] - 32) + "\n";
        }
        std::vector<int> pages;
        // atoi stops at the comma, and the loops then move past it and the blank to the next
        // number.
        for (const char* p = refs; *p;) {
          pages.push_back(std::atoi(p));
          while (*p && *p != ',') ++p;
          while (*p == ',' || *p == ' ') ++p;
        }
        // The marks come with pages in random order, while makeindex lists them in ascending
        // order.
        std::sort(pages.begin(), pages.end());
        out += (level ? "S " : "I ") + std::string(text);
        for (size_t k = 0; k < pages.size(); ++k) out += (k ? ", " : " ") + std::to_string(pages[k]);
        out += "\n";
      },
      &visitCtx, 0);
  // makeindex with letter headings and our delimiters.
  const std::string dir = ::testing::TempDir();
  // The unnamed streams close at the end of their statements, so both files are complete before
  // makeindex reads them.
  std::ofstream(dir + "/ix.idx") << idx;
  std::ofstream(dir + "/ix.ist") << "preamble \"\"\npostamble \"\\n\"\nheadings_flag 1\n"
                                    "heading_prefix \"H \"\nheading_suffix \"\"\ngroup_skip \"\\n\"\n"
                                    "item_0 \"\\nI \"\nitem_1 \"\\nS \"\nitem_01 \"\\nS \"\nitem_x1 \"\\nS \"\n"
                                    "delim_0 \" \"\ndelim_1 \" \"\ndelim_n \", \"\n";
  // The -r option turns off page ranges; otherwise three pages in a row would appear as a range,
  // where our list names each one.
  ASSERT_EQ(std::system(("cd " + dir + " && makeindex -q -r -s ./ix.ist ix.idx > /dev/null 2>&1").c_str()), 0);
  std::ifstream in(dir + "/ix.ind");
  std::string theirs, line;
  // Trailing blanks and the empty lines between groups are layout of makeindex and not part of the
  // comparison.
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) theirs += line + "\n";
  }
  EXPECT_EQ(ours, theirs);
}

}  // namespace index_test
