// Hidden text: collapsing spans into side lists behind reference marks and
// bringing them back, the toggle, hiding a block (shown and collapsed), the
// removal at the cursor, the refusals, and the pair finders.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/msg.h"
#include "supervisor/keys/msgshow.h"
#include "tests/wp/block_support.h"
#include "tests/wp/wp_support.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/edit/delete.h"
#include "wp/edit/hidden.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/ui/start.h"

namespace hidden_test {

// The codes of a line: characters, "_" blank, "/" soft end, "|" 238, "$" 239,
// "{fN}" a font code, "<" and ">" the span's codes, "{ref N}" a reference
// mark with its index, "{N}" any other code; filler left out.
std::string hdCodes(const WpLineNode* l) {
  std::string s;
  const std::string b = wpTestBytes(l);
  for (size_t k = 0; k < b.size();) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(b.data() + k);
    if (*p && *p < TK_FIRST) s += static_cast<char>(*p);
    else if (*p == TK_BLANK) s += '_';
    else if (*p == TK_SOFT_END) s += '/';
    else if (*p == TK_EOL) s += '|';
    else if (*p == TK_EOD) s += '$';
    else if (*p == TK_HIDE_ON) s += '<';
    else if (*p == TK_HIDE_OFF) s += '>';
    else if (*p == TK_FILL) s += "";
    else if (*p == TK_CODE && p[1] == C1_FONT) s += "{f" + std::to_string(p[2]) + "}";
    else if (*p == TK_MARK && p[2] == MK_HIDREF) s += "{ref " + std::to_string(p[3] | (p[4] << 8)) + "}";
    else s += "{" + std::to_string(*p) + "}";
    k += static_cast<size_t>(wpCodeLen(p));
  }
  return s;
}

std::string hdLines(const WpDocRec* doc) {
  std::string s;
  for (int i = 1; i <= wpTestLineCount(doc); ++i) s += hdCodes(wpTestLine(doc, i)) + "\n";
  return s;
}

// The lines of side list n.
std::string hdSide(const WpDocRec* doc, int n) {
  std::string s;
  const WpLineNode* head = doc->dc_sides[n];
  if (!head) return "(none)";
  for (const WpLineNode* l = head->ln_next; l != head; l = l->ln_next) s += hdCodes(l) + "\n";
  return s;
}

// The text as it reads: characters and blanks, "|" for each line end.
std::string hdReads(const WpDocRec* doc) {
  std::string s;
  for (int i = 1; i <= wpTestLineCount(doc); ++i) {
    const std::string b = wpTestBytes(wpTestLine(doc, i));
    for (size_t k = 0; k < b.size(); k += static_cast<size_t>(wpCodeLen(reinterpret_cast<const uint8_t*>(b.data() + k)))) {
      const uint8_t c = static_cast<uint8_t>(b[k]);
      if (c && c < TK_FIRST) s += static_cast<char>(c);
      else if (c == TK_BLANK) s += ' ';
      else if (c == TK_HIDE_ON) s += '<';
      else if (c == TK_HIDE_OFF) s += '>';
    }
  }
  return s;
}

const std::string kSpan3 = WpBlockTest::fmt(60) +
                           "pf fmt=1 : ab<blank><font 2>c<hide>de<eol>\n"  // 1
                           "hidden fmt=1 font=2 : fg<eol>\n"               // 2 (hidden: a line inside)
                           "hidden pe fmt=1 font=2 : hi<unhide>jk<eod>\n"; // 3
// (line 1 holds the 249: it carries the kind as well)

class Hidden : public WpBlockTest {
 protected:
  void SetUp() override {
    WpBlockTest::SetUp();
    texts({{2035, "m2035"}, {2118, "m2118"}, {2119, "m2119"}, {2120, "m2120"}, {2121, "m2121"}, {2123, "m2123"},
           {184, "m184"}, {185, "m185"}, {137, "chars:"}, {138, "columns:"}, {139, "line"}, {140, "lines:"},
           {142, ".splc-,"}});
    wpAutoPaginate = 0;
    saved = wpHiddenCollapsed;
  }
  void TearDown() override {
    wpHiddenCollapsed = saved;
    WpBlockTest::TearDown();
  }
  void hiddenDoc(const std::string& n) {
    doc(n);
    d->dc_optBits |= WP_OPT_HIDDEN;
    for (int i = 1; i <= wpTestLineCount(d); ++i) {
      WpLineNode* l = wpTestLine(d, i);
      const std::string b = wpTestBytes(l);
      if (b.find(static_cast<char>(TK_HIDE_ON)) != std::string::npos ||
          b.find(static_cast<char>(TK_HIDE_OFF)) != std::string::npos)
        l->ln_kind |= LK_HIDDEN;
    }
  }
  void block(int a, int ca, int b, int cb, int kind = WP_SEL_CHAR) {
    wpSel.sl_start = wpTestLine(d, a);
    wpSel.sl_end = wpTestLine(d, b);
    wpSel.sl_startCol = static_cast<int16_t>(ca);
    wpSel.sl_endCol = static_cast<int16_t>(cb);
    wpSelKind = static_cast<int16_t>(kind);
  }
  void command(int sub) {
    stream.clear();
    stream.push_back(static_cast<uint8_t>(sub));
    if (sub == 0) text("x");
    stream.push_back(0);
    cmdCursor = stream.data();
    msgLastText[0] = 0;
    wpHiddenCommand();
    cmdCursor = nullptr;
  }
  int16_t saved = 1;
};

TEST_F(Hidden, ASpanOverThreeLinesCollapsesToOneMarkAndComesBack) {
  hiddenDoc(kSpan3);
  const std::string before = hdReads(d);
  ASSERT_EQ(wpHiddenCollapseSpan(wpTestLine(d, 1)), 0);
  // One line is left: the text before the span, the mark, the fonts at both
  // ends, the text after the span.
  EXPECT_EQ(hdLines(d), "ab_{f2}c{ref 1}{f2}{f2}jk$\n");
  const std::string bytes = wpTestBytes(wpTestLine(d, 1));
  EXPECT_NE(bytes.find(std::string("\xF3\x02\xFE\x01\x00\x02\xF3", 7)), std::string::npos);
  EXPECT_TRUE(wpTestLine(d, 1)->ln_flags & LN_HAS_HIDREF);
  EXPECT_FALSE(wpTestLine(d, 1)->ln_kind & LK_HIDDEN);
  EXPECT_EQ(d->dc_sideCount, 2);
  EXPECT_EQ(hdSide(d, 1), "{f2}<de|\nfg|\nhi>{f2}/|\n");
  EXPECT_EQ(wpHiddenCollapseSpan(wpTestLine(d, 1)), 1) << "no 249 left on the line";
  // Back: the text and the fonts at both ends as they were; the slot freed,
  // the count kept.
  ASSERT_EQ(wpHiddenExpandOne(wpTestLine(d, 1), nullptr), 0);
  EXPECT_EQ(hdReads(d), before);
  // The font after the span opens the next line, so the span's last line
  // leaves its own copy out (a re-flow would merge the two).
  EXPECT_EQ(hdLines(d), "ab_{f2}c{f2}<de|\nfg|\nhi>/|\n{f2}{f2}jk$\n");
  EXPECT_EQ(d->dc_sides[1], nullptr);
  EXPECT_EQ(d->dc_sideCount, 2);
  EXPECT_TRUE(wpTestLine(d, 1)->ln_kind & LK_HIDDEN);
  EXPECT_TRUE(wpTestLine(d, 4)->ln_flags & LN_PARA_END) << "the paragraph end stays with the text after the span";
  EXPECT_FALSE(wpTestLine(d, 3)->ln_flags & LN_PARA_END);
}

TEST_F(Hidden, AMarkOfAnEmptySlotIsBlankedAndTheNextExpands) {
  hiddenDoc(WpBlockTest::fmt(60) + "pf pe fmt=1 : a<hide>b<unhide>c<blank>d<hide>e<unhide>f<eod>\n");
  ASSERT_EQ(wpHiddenCollapseSpan(wpTestLine(d, 1)), 0);
  ASSERT_EQ(wpHiddenCollapseSpan(wpTestLine(d, 1)), 0);
  EXPECT_EQ(hdReads(d), "ac df");
  wpSideListDrop(1);  // the first mark now names an empty slot
  EXPECT_EQ(wpHiddenExpandOne(wpTestLine(d, 1), nullptr), 1);
  EXPECT_EQ(hdCodes(wpTestLine(d, 1)).find("{ref 1}"), std::string::npos) << "blanked";
  EXPECT_EQ(wpHiddenExpandOne(wpTestLine(d, 1), nullptr), 0);
  EXPECT_EQ(hdReads(d), "ac d<e>f");
  // An index beyond the table is blanked the same way.
  hiddenDoc(WpBlockTest::fmt(60) + "pf pe hidref fmt=1 : a<mark 254 9 0>b<eod>\n");
  EXPECT_EQ(wpHiddenExpandOne(wpTestLine(d, 1), nullptr), 1);
  EXPECT_EQ(hdCodes(wpTestLine(d, 1)), "ab$");
}

TEST_F(Hidden, TogglingTwiceGivesTheTextBackAndEmptiesTheTable) {
  hiddenDoc(WpBlockTest::fmt(60) +
            "pf fmt=1 : one<blank><hide>two<eol>\n"
            "hidden pe fmt=1 : three<unhide><blank>four<eol>\n"
            "pf pe fmt=1 : five<blank><hide>six<unhide><eod>\n");
  const std::string before = hdReads(d);
  put(1, 0);
  wpHiddenCollapsed = 0;
  d->dc_hiddenMode = 0;
  wpHiddenToggle();
  EXPECT_EQ(wpHiddenCollapsed, 1);
  EXPECT_EQ(d->dc_hiddenMode, 1);
  EXPECT_EQ(hdReads(d), "one  fourfive ");
  EXPECT_EQ(d->dc_sideCount, 3);
  wpHiddenToggle();
  EXPECT_EQ(wpHiddenCollapsed, 0);
  EXPECT_EQ(hdReads(d), before);
  EXPECT_EQ(d->dc_sideCount, 1);
  // Without the document's hidden-text bit nothing is collapsed.
  d->dc_optBits = 0;
  wpHiddenToggle();
  EXPECT_EQ(hdReads(d), before);
}

// The footnote numbers after each half of the toggle: a reference inside a
// span on one line leaves the text with it, so the ones after it count one
// less while it is out and as before once it is back; a span without one
// changes no number.
TEST_F(Hidden, FootnoteNumbersFollowTheSpansThatHoldThem) {
  struct Case {
    const char* name;
    std::string first;  // line 1, whose span may hold the first reference
    int collapsed;      // the second reference's number while collapsed
  } cases[] = {
      {"a reference inside the span", "a<hide>b<mark 2 1 0 0 0 7 0><unhide>c<eol>", 1},
      {"a reference beside the span", "a<hide>b<unhide>c<mark 2 1 0 0 0 7 0><eol>", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hiddenDoc(WpBlockTest::fmt(60) + "pf pe note fmt=1 : " + c.first + "\n" +
              "pf pe note fmt=1 : d<mark 2 2 0 0 0 8 0>e<eod>\n");
    wpCoreUp.reformatAtCursor = wpReformatAtCursor;
    auto second = [&] {
      const std::string b = wpTestBytes(wpTestLine(d, 2));
      const size_t at = b.find(static_cast<char>(TK_MARK));
      return at == std::string::npos ? -1 : static_cast<uint8_t>(b[at + 3]) | static_cast<uint8_t>(b[at + 4]) << 8;
    };
    put(1, 0);
    wpHiddenCollapsed = 0;
    d->dc_hiddenMode = 0;
    wpHiddenToggle();
    ASSERT_EQ(d->dc_sideCount, 2);
    EXPECT_EQ(second(), c.collapsed);
    wpHiddenToggle();
    EXPECT_EQ(d->dc_sideCount, 1);
    EXPECT_EQ(second(), 2);
  }
}

// The toggle re-flows only the paragraphs its spans changed; what it leaves
// must be what a re-flow of the whole document gives (filler aside, which
// depends on the room old chunks had): spans inside a line, two on one line,
// over line ends, at a paragraph's end and at the document's end, in several
// paragraphs, with a table and a page break between them.
TEST_F(Hidden, TheToggledDocumentIsWhatAWholeReflowGives) {
  hiddenDoc(
      "format 1: ruler=0 indent=0 right=4320 left=1440 pitch=10 align=1 spacing=2\n"
      "format 2: ruler=0 indent=0 right=3600 left=1440 pitch=10 align=1 spacing=2\n"
      "format 3: ruler=0 indent=0 right=6480 left=4320 pitch=10 align=1 spacing=2\n"
      "format 4: ruler=0 indent=0 right=9360 left=7200 pitch=10 align=1 spacing=2\n"
      "head : <page 1 1 4 1 1>\n"
      "pf fmt=1 left=1440 right=4320 : alpha<blank>beta<blank><hide>gamma<unhide><blank>delta<blank>epsilon"
      "<blank>zeta<blank>eta<blank>theta<eol>\n"
      "pe fmt=1 left=1440 right=4320 : iota<blank>kappa<blank><hide>lambda<unhide><blank>mu<blank>nu<blank>xi"
      "<blank>omicron<blank>pi<eol>\n"
      "pf pe fmt=1 left=1440 right=4320 : one<blank>two<blank>three<blank>four<blank>five<blank><hide>six"
      "<blank>seven<unhide><eol>\n"
      "table fmt=2 left=1440 right=3600 : <table 1 1 1 0 0>|a1<eol>\n"
      "table fmt=3 left=4320 right=6480 : <table 1 1 2 0 0>|a2<eol>\n"
      "table fmt=4 left=7200 right=9360 : <table 1 1 3 0 0>|a3<eol>\n"
      "table fmt=2 left=1440 right=3600 : <table 1 2 1 0 0>|b1<eol>\n"
      "table fmt=3 left=4320 right=6480 : <table 1 2 2 0 0>|b2<eol>\n"
      "table fmt=4 left=7200 right=9360 : <table 1 2 3 0 0>|b3<eol>\n"
      "pf pe fmt=1 left=1440 right=4320 : between<eol>\n"
      "hard : <page 1 2 0 2 1>\n"
      "pf pe fmt=1 left=1440 right=4320 : red<blank><hide>orange<blank>yellow<blank>green<blank>blue<blank>indigo"
      "<blank>violet<unhide><blank>black<blank>white<blank>grey<blank>brown<eol>\n"
      "pf pe fmt=1 left=1440 right=4320 : a<hide>b<unhide>c<blank>d<hide>e<unhide>f<blank>and<blank>then<blank>"
      "the<blank>last<blank><hide>words<unhide><eod>\n");
  wpCoreUp.reformatAtCursor = wpReformatAtCursor;  // the re-flow itself, not the recording stand-in
  put(1, 0);
  wpDocReformat(0, 0);  // laid out, as a loaded document is
  const std::string shown = hdReads(d);
  // The lines in the notation, filler left out.
  auto lines = [&] {
    std::string s = wpTestDump(d);
    for (size_t at; (at = s.find("<fill>")) != std::string::npos;) s.erase(at, 6);
    return s;
  };
  const std::string laidOut = lines();
  wpHiddenCollapsed = 0;
  d->dc_hiddenMode = 0;
  for (const char* what : {"collapsed", "expanded", "collapsed again", "expanded again"}) {
    SCOPED_TRACE(what);
    put(1, 0);
    wpHiddenToggle();
    const std::string toggled = lines();
    EXPECT_NE(toggled, laidOut) << "lines broke elsewhere";
    const int count = wpTestLineCount(d);
    wpDocReformat(0, 0);
    EXPECT_EQ(lines(), toggled);
    EXPECT_EQ(wpTestLineCount(d), count);
  }
  EXPECT_EQ(hdReads(d), shown);
  EXPECT_EQ(d->dc_sideCount, 1);
}

TEST_F(Hidden, APageBreakComingBackUndoesItsKeepTogetherArea) {
  // Area A is open around the span that holds a user's page break; the
  // areas B (closed before the span) and C (after it) stay.
  const std::string n = WpBlockTest::fmt(60) +
                        "codeline : <keepon 204><eol>\n"       // A
                        "codeline : <keepon 204><eol>\n"       // B
                        "pf pe fmt=1 : x<eol>\n"
                        "codeline : <keepoff 185><eol>\n"      // B
                        "pf fmt=1 : a<hide>b<eol>\n"
                        "hard : <page 1 2 0 2 1>\n"
                        "hidden pe fmt=1 : c<unhide>d<eol>\n"
                        "codeline : <keepon 204><eol>\n"       // C
                        "pf pe fmt=1 : y<eol>\n"
                        "codeline : <keepoff 185><eol>\n"      // C
                        "codeline : <keepoff 185><eol>\n"      // A
                        "pf pe fmt=1 : e<eod>\n";
  auto keeps = [&] {
    std::string s;
    for (int i = 1; i <= wpTestLineCount(d); ++i)
      if (wpTestLine(d, i)->ln_flags & LN_CODELINE) s += wpLineCodeType(wpTestLine(d, i)) == C1_KEEP_ON ? "(" : ")";
    return s;
  };
  for (const bool keepBit : {true, false}) {
    SCOPED_TRACE(keepBit ? "the document holds keep-together lines" : "its bit unset");
    hiddenDoc(n);
    ASSERT_EQ(wpHiddenCollapseSpan(wpTestLine(d, 5)), 0);
    const WpLineNode* side = d->dc_sides[1];
    bool hard = false;
    for (const WpLineNode* l = side->ln_next; l != side; l = l->ln_next) hard = hard || (l->ln_kind & LK_PAGE_HARD);
    ASSERT_TRUE(hard) << "the span took the page break";
    if (keepBit) d->dc_optBits |= WP_OPT_KEEP;
    wpNoticePending = 0;
    ASSERT_EQ(wpHiddenExpandOne(wpTestLine(d, 5), nullptr), 0);
    EXPECT_EQ(keeps(), keepBit ? "()()" : "(()())");
    EXPECT_EQ(wpNoticePending, keepBit ? 1 : 0);
    EXPECT_EQ(hdReads(d), "xa<bc>dye");
  }
  wpNoticePending = 0;
}

TEST_F(Hidden, HidingABlockWithTheTextShown) {
  wpHiddenCollapsed = 0;
  wpCtx.cx_view = WP_VIEW_HIDDEN;
  // The span codes take a column each while hidden text is shown.
  const std::string plain = WpBlockTest::fmt(60) + "pf pe fmt=1 : abcd<blank>efgh<blank>ijkl<eod>\n";
  const std::string spans =
      WpBlockTest::fmt(60) + "pf pe fmt=1 : abcd<blank>e<hide>fg<unhide>h<blank>i<hide>j<unhide>kl<eod>\n";
  struct Case {
    const char* what;
    const std::string* notation;
    int ca, cb;
    const char* reads;
  } cases[] = {
      {"a plain block gets a span", &plain, 0, 2, "<ab>cd efgh ijkl"},
      {"inside a shown span nothing changes", &spans, 7, 8, "abcd e<fg>h i<j>kl"},
      {"from one span into the next: one span", &spans, 7, 14, "abcd e<fgh ij>kl"},
      {"over a whole span: its codes go", &spans, 4, 10, "abcd< efg>h i<j>kl"},
  };
  for (const Case& c : cases) {
    hiddenDoc(*c.notation);
    block(1, c.ca, 1, c.cb);
    put(1, 0);
    command(0);
    EXPECT_STREQ(msgLastText, "") << c.what;
    EXPECT_EQ(hdReads(d), c.reads) << c.what;
    EXPECT_TRUE(d->dc_optBits & WP_OPT_HIDDEN);
    EXPECT_EQ(wpSel.sl_start, nullptr);
  }
}

TEST_F(Hidden, HidingABlockWithTheTextCollapsed) {
  wpHiddenCollapsed = 1;
  hiddenDoc(WpBlockTest::fmt(60) + "pf pe fmt=1 : abcd<blank>efgh<eod>\n");
  block(1, 2, 1, 7);
  put(1, 0);
  command(0);
  EXPECT_EQ(hdReads(d), "abgh");
  EXPECT_EQ(d->dc_sideCount, 2);
  EXPECT_EQ(hdSide(d, 1), "{f0}<cd_ef>{f0}/|\n");
  // A second block over the first span takes it in: one span again.
  block(1, 0, 1, 2);
  put(1, 0);
  command(0);
  EXPECT_EQ(hdReads(d), "gh");
  EXPECT_EQ(d->dc_sides[1], nullptr) << "the first span came back into the new one";
  wpHiddenExpandAll();
  EXPECT_EQ(hdReads(d), "<abcd ef>gh");
}

TEST_F(Hidden, RefusalsAndTheRemoval) {
  wpHiddenCollapsed = 0;
  wpCtx.cx_view = WP_VIEW_HIDDEN;
  hiddenDoc(WpBlockTest::fmt(60) + "pf pe fmt=1 : abcd<eod>\n");
  block(1, 0, 1, 2, WP_SEL_COLUMN);
  command(0);
  EXPECT_STREQ(msgLastText, "m2035");
  hiddenDoc(wpTestTableDoc);
  block(1, 0, 2, 1);
  command(0);
  EXPECT_STREQ(msgLastText, "m2123");
  // Removal with no span at the cursor, then with one.
  hiddenDoc(WpBlockTest::fmt(60) + "pf pe fmt=1 : ab<hide>cd<unhide>ef<eod>\n");
  put(1, 0);
  command(1);
  EXPECT_STREQ(msgLastText, "m2118");
  put(1, 3);
  command(1);
  EXPECT_STREQ(msgLastText, "");
  EXPECT_EQ(hdReads(d), "abcdef");
  EXPECT_EQ(d->dc_changed, WP_CHANGED);
  // Collapsed: the cursor must stand on a reference mark.
  wpHiddenCollapsed = 1;
  hiddenDoc(WpBlockTest::fmt(60) + "pf pe fmt=1 : ab<hide>cd<unhide>ef<eod>\n");
  ASSERT_EQ(wpHiddenCollapseSpan(wpTestLine(d, 1)), 0);
  put(1, 0);
  command(1);
  EXPECT_STREQ(msgLastText, "m2118");
}

TEST_F(Hidden, PairFindersCountNestedPairs) {
  hiddenDoc(WpBlockTest::fmt(60) +
            "pf fmt=1 : a<hide>b<eol>\n"
            "fmt=1 : cd<eol>\n"
            "hidden pe fmt=1 : e<unhide>f<eod>\n");
  WpLineNode* l2 = wpTestLine(d, 2);
  // Line 2 has no hidden bit: the finders pass it, and from it find both ends.
  EXPECT_EQ(wpPairFindOpen(l2, nullptr, &wpHiddenPair), 1);
  EXPECT_EQ(wpPairLine, wpTestLine(d, 1));
  EXPECT_EQ(*wpPairCode, TK_HIDE_ON);
  EXPECT_EQ(wpPairFindClose(l2, nullptr, &wpHiddenPair), 1);
  EXPECT_EQ(wpPairLine, wpTestLine(d, 3));
  // From the text after the span nothing opens.
  wpCtx.cx_view = WP_VIEW_HIDDEN;
  hiddenDoc(WpBlockTest::fmt(60) + "pf pe fmt=1 : a<hide>b<unhide>c<eod>\n");
  put(1, 4);
  EXPECT_EQ(wpPairFindOpen(cu.cu_line, cu.cu_pos, &wpHiddenPair), 0);
  put(1, 2);
  EXPECT_EQ(wpPairFindOpen(cu.cu_line, cu.cu_pos, &wpHiddenPair), 1);
  EXPECT_EQ(wpPairFindClose(cu.cu_line, cu.cu_pos, &wpHiddenPair), 1);
}

}  // namespace hidden_test
