// Find and replace: the pattern language (wildcard, blank, paragraph end,
// tab, escapes, hyphenated words), counts and directions, blocks, whole
// words and case, the refusals that leave the cursor still, the replacement
// written in place (filler, literal codes, soft line ends), replace-all and
// confirmation, the menu prompts, the repeat key through the real word
// tree, outside checks against grep and sed over a loaded text file, and
// the pages a replace-all leaves with automatic pagination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/dochdr.h"
#include "core/file.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/value.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/loop/super.h"
#include "tests/common/keys.h"
#include "tests/wp/block_support.h"
#include "tests/wp/wp_support.h"
#include "tools/resbuild/tree.h"
#include "wp/model/cursor.h"
#include "wp/ui/dispatch.h"
#include "wp/files/docfile.h"
#include "wp/ui/editloop.h"
#include "wp/files/files.h"
#include "wp/edit/find.h"
#include "wp/edit/motion.h"
#include "wp/edit/range.h"
#include "wp/layout/reformat.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/output/paginate.h"

namespace {

const std::pair<int, const char*> kSearchTexts[] = {
    {87, "fbcwtam"},   {133, "word"},     {136, "document"}, {137, "chars:"},     {138, "columns:"},
    {139, "line"},     {140, "lines:"},   {142, ".splc-,"},  {119, "rest"},       {2227, "m2227 %s"},
    {2232, "m2232 %d"}, {2233, "m2233 %d"}, {2234, "m2234 %d"}, {2236, "m2236 %s"}, {1082, "next %s %s %s"},
    {1084, "replace %s %s %s %s"}, {2030, "m2030"}, {2035, "m2035"}, {2126, "m2126"}, {2127, "m2127"},
    {2161, "m2161"}, {2171, "m2171"}, {2172, "m2172"},
};

class Search : public WpBlockTest {
 protected:
  void SetUp() override {
    WpBlockTest::SetUp();
    for (const auto& [n, t] : kSearchTexts) wpTestMessageSet(n, t);
  }
  // The compiled parameters of a find (texts, the flag byte, the range).
  void run(void (*command)(), std::initializer_list<std::string> texts, const char* range) {
    stream.clear();
    for (const std::string& t : texts) text(t);
    stream.push_back(range ? 1 : 0);
    if (range) text(range);
    stream.push_back(0);
    cmdCursor = stream.data();
    msgLastText[0] = 0;
    command();
  }
  void find(const std::string& pattern, const std::string& opts, const char* range = nullptr) {
    run(wpFindCmd, {pattern, opts}, range);
  }
  void replace(const std::string& pattern, const std::string& repl, const std::string& opts,
               const char* range = nullptr) {
    run(wpReplaceCmd, {pattern, repl, opts}, range);
  }
  // The text of every line as it reads: characters, blanks and tabs, "/"
  // for a soft line end and "|" for a paragraph end; filler unseen.
  std::string reads() {
    std::string s;
    for (int i = 1; i <= wpTestLineCount(d); ++i) {
      const WpLineNode* l = wpTestLine(d, i);
      const std::string b = wpTestBytes(l);
      for (size_t k = 0; k < b.size(); k += wpCodeLen(reinterpret_cast<const uint8_t*>(b.data() + k))) {
        const uint8_t c = static_cast<uint8_t>(b[k]);
        if (c && c < TK_FIRST) s += static_cast<char>(c);
        else if (c == TK_BLANK) s += ' ';
        else if (c == TK_TAB) s += '\t';
        else if (c == TK_CODE && b[k + 1] == C1_LITERAL) s += b[k + 2];
        else if (c == TK_EOL || c == TK_EOD) s += (l->ln_flags & LN_PARA_END) ? "|" : "/";
      }
    }
    return s;
  }
  // No cursor marker is left in the text, and no slot holds one.
  void expectNoMarker() {
    for (int i = 1; i <= wpTestLineCount(d); ++i) {
      const std::string b = wpTestBytes(wpTestLine(d, i));
      for (size_t k = 0; k + 1 < b.size(); ++k)
        EXPECT_FALSE(static_cast<uint8_t>(b[k]) == TK_CODE && static_cast<uint8_t>(b[k + 1]) == C1_MARKER)
            << "a marker is left on line " << i;
    }
    for (int s = 1; s < WP_MARK_SLOTS; ++s) EXPECT_EQ(wpMarkSlots[s], nullptr) << "slot " << s;
    EXPECT_EQ(wpCtx.cx_findMarker, 0);
    EXPECT_EQ(wpSel.sl_start, nullptr);
  }
};

const std::string kCats = WpBlockTest::fmt(60) +
                          "pf pe fmt=1 : cat<blank>dog<blank>cat<blank>bird<blank>cat<eol>\n"  // 1
                          "pf pe fmt=1 : end<eod>\n";                                          // 2

}  // namespace

// ---- find -----------------------------------------------------------------------------------------------

TEST_F(Search, CountsDirectionsAndTheTop) {
  doc(kCats);
  struct Case {
    int line, k;
    const char* opts;
    const char* at;
    const char* message;
  } cases[] = {
      {1, 0, "", "1:8", ""},            // the search starts after the cursor
      {1, 0, "2", "1:17", ""},
      {1, 0, "3", "2:3", "m2227 cat"},  // not found: the cursor at the range's end
      {1, 0, "t", "1:0", ""},
      {1, 0, "t2", "1:8", ""},
      {1, 17, "b", "1:8", ""},
      {1, 17, "b2", "1:0", ""},
      {2, 0, "B", "1:17", ""},          // letters in any case
      {2, 0, "bt", "1:17", ""},
      {1, 0, "2 f", "1:17", ""},        // blanks part the letters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.opts + "\" from " + std::to_string(c.line) + ":" + std::to_string(c.k));
    put(c.line, c.k);
    find("cat", c.opts);
    EXPECT_EQ(here(), c.at);
    EXPECT_STREQ(msgLastText, c.message);
    EXPECT_EQ(wpCtx.cx_lastSearch, 1);
    expectNoMarker();
  }
}

TEST_F(Search, ThePatternLanguage) {
  const std::string lines = WpBlockTest::fmt(60) +
                            "pf fmt=1 : ab<eol>\n"                                     // 1: soft end
                            "pe fmt=1 : cd<eol>\n"                                     // 2: paragraph end
                            "pf pe fmt=1 : 100%<blank>x?<tab>y<eol>\n"                 // 3
                            "pf fmt=1 : hyph<hyphen><eol>\n"                           // 4
                            "pe fmt=1 : enated<blank>Cat<eol>\n"                       // 5
                            "pf pe fmt=1 : <lit 233>z<eol>\n"                          // 6: a literal é
                            "pf pe fmt=1 : tthe|n<blank>th<fill>en<blank>thXn<eod>\n";   // 7: two chunks
  struct Case {
    const char* pattern;
    const char* opts;
    const char* at;
  } cases[] = {
      {" ", "t", "1:2"},          // a blank matches a soft line end ...
      {" ", "t2", "3:4"},         // ... but not a paragraph end
      {"b c", "t", "1:1"},        // across the soft end
      {"%P", "t", "2:2"},         // only at a paragraph's last line end
      {"%p", "t2", "3:$"},
      {"%%", "t", "3:3"},
      {"%?", "t", "3:6"},
      {"%T", "t", "3:7"},
      {"x?y", "t", "-"},          // "?" does not take a tab
      {"x??", "t", "-"},          // the second wildcard meets the tab
      {"0?%", "t", "3:1"},        // a wildcard after the first position
      {"d?1", "t", "-"},          // nor a paragraph end
      {"hyphenated", "t", "4:0"},  // a word broken by hyphenation
      {"h-", "t", "-"},
      {"cat", "t", "-"},
      {"cat", "tc", "5:7"},        // any case
      {"\xE9z", "t", "6:0"},       // a literal code stands for its character
      {"?z", "t", "6:0"},
      {"then", "t", "7:1"},        // across the chunks
      {"then", "t2", "7:6"},       // over filler
      {"THEN", "tc2", "7:6"},
      {"thXn", "t", "7:11"},
      {"hen", "t3", "7:7"},        // the first over the hyphen of line 4
      {"hen", "t4", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.pattern + "\" \"" + c.opts + "\"");
    doc(lines);
    put(1, 0);
    find(c.pattern, c.opts);
    if (std::strcmp(c.at, "-") == 0) {
      EXPECT_EQ(std::string(msgLastText).substr(0, 5), "m2227");
    } else {
      std::string want = c.at;
      if (want.back() == '$') {
        const WpCursor at = cu;
        put(std::atoi(c.at), -1);
        want = here();
        cu = at;
      }
      EXPECT_EQ(here(), want);
      EXPECT_STREQ(msgLastText, "");
    }
    expectNoMarker();
  }
}

TEST_F(Search, IgnoringCaseKeepsThePatternAsTyped) {
  doc(kCats);
  put(1, 0);
  find("CaT", "c");
  EXPECT_EQ(here(), "1:8");
  EXPECT_STREQ(wpCtx.cx_findText, "CaT");
  EXPECT_STREQ(wpCtx.cx_findOpts, "c");
}

TEST_F(Search, NoMatchRunsAcrossTableColumns) {
  doc(wpTestTableDoc);
  put(1, 0);
  find("b1x", "t");
  EXPECT_EQ(here(), "11:10");
  // From the bottom of column 1 the character steps go on at the top of
  // column 2 ("a2"): no match may follow them.
  find("x a2", "t");
  EXPECT_EQ(std::string(msgLastText).substr(0, 5), "m2227");
  expectNoMarker();
}

TEST_F(Search, BlocksBoundTheSearch) {
  const std::string abc = WpBlockTest::fmt(60) + "pf pe fmt=1 : abc<blank>abc<blank>abc<eod>\n";
  doc(abc);
  put(1, 0);
  const std::string l = "l" + std::to_string(cu.cu_pageLine) + ",";
  struct Case {
    std::string pattern, opts, range;
    const char* at;
  } cases[] = {
      {"abc", "m", "chars:" + l + "0-" + l + "5", "1:0"},
      {"abc", "m2", "chars:" + l + "0-" + l + "5", "-"},  // the second would begin inside, end outside
      {"bc", "m2", "chars:" + l + "0-" + l + "5", "-"},   // the second begins after the end
      {"abc", "m2", "chars:" + l + "0-" + l + "7", "1:4"},
      {"abc", "mb", "chars:" + l + "2-" + l + "11", "1:8"},
      {"abc", "mb2", "chars:" + l + "2-" + l + "11", "1:4"},
      {"abc", "mb3", "chars:" + l + "2-" + l + "11", "-"},  // the first begins before the block
      {"c", "mb3", "chars:" + l + "2-" + l + "11", "1:2"},  // the block's first code
      {"abc", "m", "columns:" + l + "4-" + l + "6", "1:4"},
      {"abc", "m", "columns:" + l + "5-" + l + "7", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " " + c.opts + " " + c.range);
    doc(abc);
    put(1, 10);
    find(c.pattern, c.opts, c.range.c_str());
    if (std::strcmp(c.at, "-") == 0) {
      EXPECT_EQ(std::string(msgLastText).substr(0, 5), "m2227");
    } else {
      EXPECT_EQ(here(), c.at);
      EXPECT_STREQ(msgLastText, "");
    }
    EXPECT_EQ(reads(), "abc abc abc|") << "the marker left no trace";
    expectNoMarker();
    EXPECT_EQ(wpSelKind, WP_SEL_CHAR);
  }
}

TEST_F(Search, WholeWords) {
  const std::string words = WpBlockTest::fmt(60) + "pf pe fmt=1 : scat<blank>cat.<blank>cats<blank>cat?<eod>\n";
  doc(words);
  put(1, 0);
  const std::string l = "l" + std::to_string(cu.cu_pageLine) + ",";
  struct Case {
    std::string opts;
    const char* range;
    const char* at;
  } cases[] = {
      {"tw", nullptr, "1:5"},     // before a full stop, not inside "scat"
      {"tw2", nullptr, "1:15"},   // "cats" is passed
      {"tw3", nullptr, "-"},
      {"twb", nullptr, "1:15"},
      {"t", nullptr, "1:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opts);
    put(1, 0);
    find("cat", c.opts, c.range);
    if (std::strcmp(c.at, "-") == 0) EXPECT_EQ(std::string(msgLastText).substr(0, 5), "m2227");
    else EXPECT_EQ(here(), c.at);
  }
  // At the start of the searched range a word may begin inside "scat".
  put(1, 0);
  const std::string range = "chars:" + l + "1-" + l + "4";
  find("cat", "wm", range.c_str());
  EXPECT_EQ(here(), "1:1");
  EXPECT_STREQ(msgLastText, "");
}

TEST_F(Search, RefusalsLeaveTheCursorStill) {
  doc(kCats);
  const std::string l = "l" + std::to_string(cu.cu_pageLine) + ",";
  struct Case {
    std::string pattern, opts;
    const char* range;
    const char* message;
  } cases[] = {
      {std::string(51, 'c'), "", nullptr, "m2232 50"},
      {"cat", "fffffffffff", nullptr, "m2234 10"},
      {"cat", "0", nullptr, "m2030"},
      {"cat", "2t3", nullptr, "m2030"},
      {"cat", "fz", nullptr, "m2236 z"},
      {"cat", "m", nullptr, "m2171"},
      {"cat", "", "word", "m2172"},
      {"cat", "m", "lines:l1,0", "m2035"},
      {"", "", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opts);
    put(1, 5);
    find(c.pattern, c.opts, c.range);
    EXPECT_EQ(here(), "1:5");
    EXPECT_STREQ(msgLastText, c.message);
    expectNoMarker();
  }
  // Both directions, and the confirm letter in a find: the bad-command message.
  put(1, 5);
  find("cat", "fb");
  const std::string bad = msgLastText;
  EXPECT_FALSE(bad.empty());
  find("cat", "a");
  EXPECT_EQ(msgLastText, bad);
  EXPECT_EQ(here(), "1:5");
  // The option text of the last find stays cut to ten letters for the prompt.
  EXPECT_STREQ(wpCtx.cx_findOpts, "a");
}

// ---- replace --------------------------------------------------------------------------------------------

TEST_F(Search, ReplacementsAreWrittenInPlace) {
  struct Case {
    const char* what;
    std::string pattern, repl, opts;
    const char* before;
    std::string after;
  } cases[] = {
      {"shorter", "dog", "ox", "t", "cat<blank>dog<blank>end<eod>", "cat ox end|"},
      {"equal", "dog", "cow", "t", "cat<blank>dog<blank>end<eod>", "cat cow end|"},
      {"longer", "dog", "horse", "t", "cat<blank>dog<blank>end<eod>", "cat horse end|"},
      {"much longer", "o", std::string(50, 'x'), "t", "ab<blank>o<eod>", "ab " + std::string(50, 'x') + "|"},
      {"a blank", "t d", "t-d", "t", "cat<blank>dog<eod>", "cat-dog|"},
      {"into a blank", "-", " ", "t", "a-b<eod>", "a b|"},
      {"all", "cat", "dog", "t", "cat<blank>cat<blank>cat<eod>", "dog dog dog|"},
      {"a count", "cat", "dog", "t2", "cat<blank>cat<blank>cat<eod>", "dog dog cat|"},
      {"backward, its own replacement not again", "ab", "abab", "tb",
       "ab<blank>ab<eod>", "abab abab|"},
      {"forward, its own replacement not again", "a", "aa", "t", "a<blank>a<eod>", "aa aa|"},
      {"a tab", "%T", "_", "t", "a<tab>b<eod>", "a_b|"},
      {"a literal", "\xE9", "e", "t", "caf<lit 233><eod>", "cafe|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc(WpBlockTest::fmt(60) + "pf pe fmt=1 : " + c.before + "\n");
    put(1, 0);
    replace(c.pattern, c.repl, c.opts);
    EXPECT_EQ(reads(), c.after);
    EXPECT_STREQ(msgLastText, "");
    EXPECT_EQ(wpCtx.cx_lastSearch, -1);
    EXPECT_EQ(d->dc_changed, WP_CHANGED);
    expectNoMarker();
  }
}

TEST_F(Search, ReplacementCodes) {
  // Shorter: the surplus becomes filler; a blank is stored as 228 and a
  // character of 224 or above as a literal code.
  doc(WpBlockTest::fmt(60) + "pf pe fmt=1 : cat<blank>dog<eod>\n");
  put(1, 0);
  replace("dog", "\xE9 ", "t");
  const std::string b = wpTestBytes(wpTestLine(d, 1));
  EXPECT_NE(b.find(std::string("\xF1\x01\xE9\xF1", 4)), std::string::npos);
  EXPECT_NE(b.find(static_cast<char>(TK_FILL)), std::string::npos);
  EXPECT_EQ(std::count(b.begin(), b.end(), static_cast<char>(TK_BLANK)), 2);
  // A soft line end replaced leaves 247 before the line end.
  doc(WpBlockTest::fmt(60) + "pf fmt=1 : ab<eol>\npe fmt=1 : cd<eod>\n");
  put(1, 0);
  replace("b c", "bXc", "t");
  const std::string first = wpTestBytes(wpTestLine(d, 1));
  EXPECT_NE(first.find(std::string("X\xF7\xEE", 3)), std::string::npos) << "X, 247, the line end";
  // A hyphen the match ran over becomes a join mark.
  // The reformatter joins the lines over it at the end of the command.
  doc(WpBlockTest::fmt(60) + "pf fmt=1 : hyph<hyphen><eol>\npe fmt=1 : enated<blank>x<eod>\n");
  put(1, 0);
  replace("hyphenated", "split", "t");
  const std::string hyph = wpTestBytes(wpTestLine(d, 1));
  EXPECT_EQ(hyph.find(static_cast<char>(TK_HYPHEN)), std::string::npos);
  EXPECT_NE(hyph.find(std::string("i\xF7\xEE", 3)), std::string::npos) << "i, 247, the line end";
  EXPECT_EQ(reads(), "spli/t x|");
  doc(WpBlockTest::fmt(60) + "pf fmt=1 : hyph<hyphen><eol>\npe fmt=1 : enated<blank>x<eod>\n");
  wpCoreUp.reformatAtCursor = wpReformatAtCursor;
  put(1, 0);
  replace("hyphenated", "split", "t");
  EXPECT_EQ(reads(), "split x|");
}

TEST_F(Search, ChangedParagraphsAreReflowedAtTheEnd) {
  // Without questions every paragraph a replacement made too long is
  // re-flowed once the replacing is done, the far ones too; the cursor stays
  // on the last replacement's end.
  wpCoreUp.reformatAtCursor = wpReformatAtCursor;
  doc(WpBlockTest::fmt(20) +
      "pf pe fmt=1 : a<blank>b<blank>a<eol>\n"
      "pf pe fmt=1 : c<eol>\n"
      "pf pe fmt=1 : d<blank>a<eod>\n");
  put(1, 0);
  replace("a", "xxxxxxxxxx", "t");
  EXPECT_STREQ(msgLastText, "");
  EXPECT_EQ(reads(), "xxxxxxxxxx b/xxxxxxxxxx|c|d xxxxxxxxxx|");
  for (int i = 1; i <= wpTestLineCount(d); ++i) {
    EXPECT_FALSE(wpTestLine(d, i)->ln_flags & LN_REFORMAT) << i;
    int cols = 0;
    for (char ch : wpTestBytes(wpTestLine(d, i))) cols += static_cast<uint8_t>(ch) < TK_FIRST || static_cast<uint8_t>(ch) == TK_BLANK;
    EXPECT_LE(cols, 20) << i;
  }
  EXPECT_EQ(lineOf(cu.cu_line), 4);
  EXPECT_EQ(*cu.cu_pos, TK_EOD);
}

namespace {
// A fake hyphenation engine: a break after the third letter of any word
// that holds a 'q', none in other words.
int qEngine(const uint8_t* word, int len, int, uint16_t* pos, int max) {
  if (max < 1 || !std::memchr(word, 'q', static_cast<size_t>(len))) return 0;
  pos[0] = 3;
  return 1;
}
int gReflows;
void countedReflow(int repaint) {
  ++gReflows;
  wpReformatAtCursor(repaint);
}
}  // namespace

// A replace-all without questions re-flows at its end only the lines whose
// breaks a replacement may have moved. Whatever it leaves alone must already
// be what a re-flow makes: each case's text is re-flowed, replaced, and then
// re-flowed whole, and the second re-flow changes no line. Letters written
// over letters of the same width in a fixed font, left-aligned, move nothing
// and nothing is re-flowed; a wider letter, a sentence end in justified text,
// justification blanks the match runs into, and letters a hyphenation engine
// reads all re-flow.
TEST_F(Search, AReplaceReflowsEveryLineWhoseBreaksItMayMove) {
  wpCoreUp.reformatAtCursor = countedReflow;
  struct Case {
    const char* what;
    int cells, align;
    bool proportional, engine;
    std::string pattern, repl;
    bool reflows;
  } cases[] = {
      {"letters for letters", 20, 1, false, false, "the", "THE", false},
      {"letters for letters, justified", 23, 0, false, false, "he", "EH", false},
      {"a wider letter", 20, 1, true, false, "i", "m", true},
      {"a narrower letter", 20, 1, true, false, "m", "i", true},
      {"a letter for a digit", 20, 1, false, false, "h", "4", true},
      {"a sentence end, justified", 23, 0, false, false, "d", ".", true},
      {"a blank among the letters, justified", 23, 0, false, false, "e m", "E M", true},
      {"letters the hyphenation engine reads", 23, 1, false, true, "h", "q", true},
  };
  const std::string words[] = {"the", "mind", "abcdefgh", "is", "theme", "old", "imim", "and",
                               "abcdefgh", "then", "mmm", "iii", "the", "abcdefgh", "end"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "format 1: ruler=1 indent=0 right=" + std::to_string(c.cells * C) +
                       " left=0 pitch=10 align=" + std::to_string(c.align) +
                       " spacing=2\nruler 1: 1@1440\nhead : <page 1 1 4 1 1>\n";
    for (int p = 0; p < 3; ++p) {
      text += "pf pe fmt=1 : ";
      for (int i = 0; i < 15; ++i) text += words[(i + 4 * p) % 15] + (i < 14 ? "<blank>" : p < 2 ? "<eol>" : "<eod>");
      text += "\n";
    }
    doc(text);
    if (c.proportional) {
      WpFontSlot* s = d->dc_fonts[0];
      s->fs_fixed = 0;
      s->fs_widths = static_cast<uint16_t*>(std::calloc(256, sizeof(uint16_t)));
      for (int k = 0; k < 256; ++k) s->fs_widths[k] = C;
      s->fs_widths[uint8_t{'m'}] = 2 * C;
      s->fs_widths[uint8_t{'i'}] = C / 2;
      cu.cu_cwStale = 1;
    }
    if (c.engine) {
      wpHyphenEngine = qEngine;
      wpHyphenEngineLang = d->dc_lingWordA;
      wpCtx.cx_hyphenate = 1;
    }
    wpDocReformat(0, 0);
    put(1, 0);
    gReflows = 0;
    replace(c.pattern, c.repl, "t");
    EXPECT_STREQ(msgLastText, "");
    EXPECT_EQ(gReflows > 0, c.reflows);
    // Each line as it reads (filler, which the cursor's marker leaves, unseen).
    auto lines = [&] {
      std::vector<std::string> all;
      for (int i = 1; i <= wpTestLineCount(d); ++i) {
        std::string s = wpTestDumpLine(d, wpTestLine(d, i));
        for (size_t at; (at = s.find("<fill>")) != std::string::npos;) s.erase(at, 6);
        all.push_back(s);
      }
      return all;
    };
    const std::vector<std::string> replaced = lines();
    wpDocReformat(0, 0);
    const std::vector<std::string> again = lines();
    EXPECT_EQ(replaced, again);
    EXPECT_GT(replaced.size(), 6u) << "the paragraphs run over several lines";
    wpHyphenEngineReset();
    wpCtx.cx_hyphenate = 0;
  }
}

TEST_F(Search, ReplaceAllAndItsMessages) {
  doc(kCats);
  put(1, 0);
  replace("cow", "ox", "t");
  EXPECT_STREQ(msgLastText, "m2227 cow");
  replace("cat", "x", "t");
  EXPECT_STREQ(msgLastText, "") << "three hits, no message";
  EXPECT_EQ(reads(), "x dog x bird x|end|");
  replace("x", "y", "t4");
  EXPECT_STREQ(msgLastText, "m2227 x") << "fewer than asked";
  EXPECT_EQ(reads(), "y dog y bird y|end|");
  replace("a", std::string(51, 'b'), "t");
  EXPECT_STREQ(msgLastText, "m2233 50");
  EXPECT_EQ(reads(), "y dog y bird y|end|");
}

// With automatic pagination a replace-all leaves the breaks and page line
// numbers one pagination of the replaced text from its top gives, whether
// the text had pages before or not: the cursor's page line, its page, and
// the count back to its page's break of every line.
TEST_F(Search, ReplaceWithAutomaticPaginationNumbersPagesAsAFreshRun) {
  wpCoreUp.reformatAtCursor = wpReformatAtCursor;
  wpCoreUp.paginateOne = wpPaginateStep;
  wpCoreUp.paginate = wpPaginate;
  texts({{44, "-"}, {46, "-"}, {188, "-"}, {189, "-"}});  // the status line's texts
  // 30 paragraphs of three lines, "ab" twice in each, the last in the last
  // line; 4 lines to a page make about twenty pages.
  std::string text;
  for (int i = 0; i < 30; ++i) {
    const std::string letter(1, static_cast<char>('c' + i % 20));
    text += "pf fmt=1 : " + letter + "<blank>ab<blank>xxxx<blank>yyyyy<eol>\n" +
            "fmt=1 : zzzz<blank>wwww<blank>vvvvv<eol>\n" + "pe fmt=1 : ab" + (i == 29 ? "<eod>\n" : "<eol>\n");
  }
  // The text's shape: a letter for each line, "/" and the page for a break.
  auto shape = [&] {
    std::string s;
    for (WpLineNode* l = d->dc_head->ln_next; l != d->dc_head; l = l->ln_next)
      s += (l->ln_kind & LK_PAGE_ANY) ? "/" + std::to_string(wpPageWord(l, PB_PAGE)) + " "
                                      : std::string(1, static_cast<char>(l->ln_text->ck_text[0]));
    return s;
  };
  auto pageLines = [&] {
    std::vector<int> n;
    for (WpLineNode* l = d->dc_head->ln_next; l != d->dc_head; l = l->ln_next) n.push_back(wpPageLineCount(l, 0));
    return n;
  };
  struct Case {
    const char* what;
    bool paginated;  // paginated before the replace
    int widows;
    std::string repl;
  } cases[] = {
      {"no pages yet, longer", false, 0, "abcdefghijklm"},
      {"no pages yet, widows kept", false, 2, "abcdefghijklm"},
      {"paginated, longer", true, 0, "abcdefghijklm"},
      {"paginated, widows kept", true, 2, "abcdefghijklm"},
      {"paginated, equal", true, 2, "AB"},
      {"paginated, shorter: the last pages move up", true, 0, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wpPaginateReset();
    doc(WpBlockTest::fmt(16) + text);
    d->dc_firstSect = 1;
    WpPageFmt pf{};
    pf.linesPerPage = 4;
    ASSERT_EQ(wpPageFmtAdd(&pf, d), 1);
    d->dc_keepLines = static_cast<uint8_t>(c.widows);
    if (c.paginated) {
      wpPaginateAll(0);
      wpPaginatePending();
      const std::string before = shape();
      ASSERT_GT(std::count(before.begin(), before.end(), '/'), 10) << before;
    }
    put(1, 0);
    wpAutoPaginate = 1;
    replace("ab", c.repl, "t");
    wpAutoPaginate = 0;
    EXPECT_STREQ(msgLastText, "");
    WpLineNode* at = cu.cu_line;
    ASSERT_GE(lineOf(at), wpTestLineCount(d) - 2) << "the cursor on the last match";
    const int pageLine = cu.cu_pageLine, page = cu.cu_pageNum;
    const std::string after = shape();
    const std::vector<int> counts = pageLines();
    EXPECT_GT(std::count(after.begin(), after.end(), '/'), 10) << after;
    // Pagination from the top, with nothing owed.
    wpPaginateAll(0);
    wpPaginatePending();
    EXPECT_EQ(after, shape());
    EXPECT_EQ(counts, pageLines());
    EXPECT_EQ(pageLine, wpPageLineCount(at, 1));
    EXPECT_EQ(page, cu.cu_pageNum);
  }
}

TEST_F(Search, ReplaceInABlockStopsAtItsEnd) {
  const std::string aaa = WpBlockTest::fmt(60) + "pf pe fmt=1 : aaa<blank>aaa<eod>\n";
  doc(aaa);
  put(1, 0);
  const std::string l = "l" + std::to_string(cu.cu_pageLine) + ",";
  struct Case {
    std::string range, opts;
    const char* after;
  } cases[] = {
      {"chars:" + l + "0-" + l + "2", "tm", "bba aaa|"},
      {"chars:" + l + "1-" + l + "5", "tm", "abb baa|"},
      {"columns:" + l + "1-" + l + "2", "tm", "abb aaa|"},
      {"chars:" + l + "0-" + l + "2", "tmb", "bba aaa|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range + " " + c.opts);
    doc(aaa);
    put(1, 0);
    replace("a", "b", c.opts, c.range.c_str());
    EXPECT_EQ(reads(), c.after);
    expectNoMarker();
  }
}

TEST_F(Search, ConfirmAsksBeforeEachReplacement) {
  wpTestMessageSet(41, "['Replace?'] [[ENTER],Yes] [[SPACE],Skip] [[ESC],Stop]");
  struct Case {
    std::initializer_list<int> keys;
    const char* after;
  } cases[] = {
      {{ESC}, "cat dog cat bird cat|end|"},
      {{ENTER, ' ', ENTER}, "x dog cat bird x|end|"},
      {{' ', ENTER, 324}, "cat dog x bird cat|end|"},
      {{'q', ENTER, ESC}, "x dog cat bird cat|end|"},  // other keys ask again
  };
  for (const Case& c : cases) {
    doc(kCats);
    put(1, 0);
    wpTestKeys(c.keys);
    replace("cat", "x", "ta");
    EXPECT_EQ(reads(), c.after);
    EXPECT_STREQ(msgLastText, "") << "a stop shows nothing";
    EXPECT_EQ(wpTestKeysLeft(), 0);
    expectNoMarker();
  }
}

// ---- the prompts ------------------------------------------------------------------------------------------

TEST_F(Search, ThePromptsKeepOrReplaceTheTexts) {
  for (int n : {88, 89, 90, 91, 92, 105, 163}) wpTestMessageSet(n, n < 100 && n != 89 && n != 91 ? "[[ENTER],Ok]" : "Text:");
  std::snprintf(wpCtx.cx_findText, sizeof wpCtx.cx_findText, "old");
  char prompt[] = "Find: %s";
  // Enter keeps the current text, and the prompt shows it.
  wpTestKeys({ENTER});
  EXPECT_EQ(wpRequestRoute(3, prompt), 0);
  EXPECT_STREQ(superReplyText(), "old");
  EXPECT_EQ(superReplyCancel, 0);
  // A typed character starts a new text.
  wpTestKeys({'n', 'e', 'w', ENTER});
  wpRequestRoute(3, prompt);
  EXPECT_STREQ(superReplyText(), "new");
  EXPECT_STREQ(wpCtx.cx_findText, "new");
  // F2 starts an empty one; left empty it counts as Escape for a pattern ...
  wpTestKeys({F2, ENTER});
  wpRequestRoute(3, prompt);
  EXPECT_EQ(superReplyCancel, 1);
  EXPECT_STREQ(wpCtx.cx_findText, "new");
  // ... but an empty replacement is an answer.
  wpTestKeys({ENTER});
  wpRequestRoute(11, prompt);
  EXPECT_EQ(superReplyCancel, 0);
  EXPECT_STREQ(superReplyText(), "");
  wpTestKeys({ESC});
  wpRequestRoute(3, prompt);
  EXPECT_EQ(superReplyCancel, 1);
  EXPECT_STREQ(superReplyText(), "");
  // Options: a new text is kept; the block letter asks for a range next.
  wpTestKeys({'t', 'm', ENTER});
  wpRequestRoute(4, prompt);
  EXPECT_STREQ(superReplyText(), "tm");
  EXPECT_STREQ(wpCtx.cx_findOpts, "tm");
  EXPECT_EQ(wpCtx.cx_optBlock, 1);
  wpTestKeys({ENTER});
  wpRequestRoute(13, prompt);
  EXPECT_EQ(wpCtx.cx_optBlock, 0);
  EXPECT_EQ(superReplyCancel, 0);
  EXPECT_EQ(wpTestKeysLeft(), 0);
}

// ---- the repeat key ---------------------------------------------------------------------------------------

// The word tree compiles the repeat key's lines, as in the program.
TEST_F(Search, TheRepeatKeyRunsTheLastSearchAgain) {
  WpRealTree tree;
  doc(kCats);
  put(1, 0);
  find("cat", "t");
  EXPECT_EQ(here(), "1:0");
  EXPECT_EQ(wpRepeatSearch(), 6);
  EXPECT_EQ(here(), "1:8") << "not from the top again";
  EXPECT_EQ(wpCtx.cx_lastSearch, 1);
  EXPECT_EQ(wpRepeatSearch(), 6);
  EXPECT_EQ(here(), "1:17");
  // A replace is run again as it was: two more, of which one is left.
  put(1, 0);
  replace("cat", "cow", "2");
  EXPECT_EQ(reads(), "cow dog cow bird cat|end|");
  put(1, 0);
  EXPECT_EQ(wpRepeatSearch(), 6);
  EXPECT_EQ(reads(), "cow dog cow bird cow|end|");
  EXPECT_STREQ(msgLastText, "m2227 cat");
  EXPECT_EQ(wpCtx.cx_lastSearch, -1);
  // Quotes and blanks in the texts come back unchanged.
  doc(WpBlockTest::fmt(60) + "pf pe fmt=1 : say<blank>\"hi\"<blank>say<blank>\"hi\"<eod>\n");
  put(1, 0);
  find("say \"hi\"", "t");
  EXPECT_EQ(here(), "1:0");
  EXPECT_EQ(wpRepeatSearch(), 6);
  EXPECT_EQ(here(), "1:9");
  EXPECT_STREQ(wpCtx.cx_findText, "say \"hi\"");
  // A block given by a unit is given again.
  put(1, 2);
  find("\"", "m2", "word");
  EXPECT_STREQ(wpFindLastRange, "word");
}

// ---- outside checks -----------------------------------------------------------------------------------

namespace {

std::string shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace

TEST_F(Search, FindAndReplaceAgreeWithGrepAndSed) {
  // A text whose lines fit the edge, read as a document from an LF file.
  char folder[] = "/tmp/korve-find-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string src = dir + "/in.txt";
  {
    std::ofstream f(src);
    const char* words[] = {"alpha", "beta", "gamma", "delta", "beta-carotene", "alphabet", "omega", "the end."};
    for (int i = 0; i < 120; ++i) {
      for (int w = 0; w < 3; ++w) f << words[(i * 7 + w * 3) % 8] << (w < 2 ? " " : "");
      f << "\n";
      if (i % 10 == 9) f << "\n";
    }
  }
  struct Case {
    const char* pattern;
    const char* repl;
  } cases[] = {{"beta", "BETA"}, {"alpha", "al"}, {"ga", "GGGGGG"}, {"end", "finish"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    WpDocRec* loaded = wpTestLoadText(src, docs);
    ASSERT_NE(loaded, nullptr) << msgLastText;
    d = use(loaded);
    wpTestFixedFont(d, C);
    const int k = std::atoi(shell("grep -o -F '" + std::string(c.pattern) + "' '" + src + "' | wc -l").c_str());
    ASSERT_GT(k, 0);
    wpCursorDocStart();
    find(c.pattern, "t" + std::to_string(k));
    EXPECT_STREQ(msgLastText, "");
    const std::string last = here();
    wpCursorDocStart();
    find(c.pattern, "t" + std::to_string(k + 1));
    EXPECT_EQ(std::string(msgLastText).substr(0, 5), "m2227");
    // The k-th hit is the last: nothing after it.
    wpCursorDocStart();
    find(c.pattern, "t" + std::to_string(k));
    EXPECT_EQ(here(), last);
    find(c.pattern, "");
    EXPECT_EQ(std::string(msgLastText).substr(0, 5), "m2227");
    // Replace all, saved as text, against sed.
    wpCursorDocStart();
    replace(c.pattern, c.repl, "t");
    EXPECT_STREQ(msgLastText, "");
    const std::string out = dir + "/out.txt";
    ASSERT_TRUE(wpTestSaveText(out));
    const std::string want =
        shell("sed 's/" + std::string(c.pattern) + "/" + c.repl + "/g' '" + src + "'");
    std::string got = shell("tr -d '\\r' < '" + out + "' | tr -d '\\032'");
    EXPECT_EQ(got, want);
  }
  shell("rm -rf '" + dir + "'");
  docUpcallsReset();
}

// Lines of thirty to forty characters, the first letter of the pattern in both
// cases at every distance from the line's start: the scan passes runs of
// characters many at a time and must stop on each candidate all the same.
TEST_F(Search, LongRunsFindEveryCandidateInBothCases) {
  char folder[] = "/tmp/korve-find-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string src = dir + "/in.txt";
  {
    std::ofstream f(src);
    const char* words[] = {"xylophone", "Then", "quorum", "bathe", "pomegranate", "THE", "lumbago", "other",
                           "mezzanine", "the.", "cornflower", "tHere", "quizzical", "tt"};
    for (int i = 0; i < 90; ++i) {
      std::string line;
      for (int w = 0; line.size() < 30; ++w) {
        if (w) line += ' ';
        line += words[(i * 5 + w * 3 + i / 14) % 14];
      }
      f << line << "\n";
      if (i % 12 == 11) f << "\n";
    }
  }
  struct Case {
    const char* pattern;
    const char* opts;
    const char* grepOpts;
    const char* sedFlags;
    const char* repl;
  } cases[] = {{"the", "", "", "g", "THE"}, {"the", "c", "-i", "gI", "ze"}, {"T", "", "", "g", "tT"},
               {"he", "c", "-i", "gI", "HEHE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.opts);
    WpDocRec* loaded = wpTestLoadText(src, docs);
    ASSERT_NE(loaded, nullptr) << msgLastText;
    d = use(loaded);
    wpTestFixedFont(d, C);
    const int k = std::atoi(
        shell("grep -o " + std::string(c.grepOpts) + " -F '" + c.pattern + "' '" + src + "' | wc -l").c_str());
    ASSERT_GT(k, 0);
    wpCursorDocStart();
    find(c.pattern, std::string(c.opts) + "t" + std::to_string(k));
    EXPECT_STREQ(msgLastText, "");
    wpCursorDocStart();
    find(c.pattern, std::string(c.opts) + "t" + std::to_string(k + 1));
    EXPECT_EQ(std::string(msgLastText).substr(0, 5), "m2227");
    wpCursorDocStart();
    replace(c.pattern, c.repl, std::string(c.opts) + "t");
    EXPECT_STREQ(msgLastText, "");
    const std::string out = dir + "/out.txt";
    ASSERT_TRUE(wpTestSaveText(out));
    const std::string want =
        shell("sed 's/" + std::string(c.pattern) + "/" + c.repl + "/" + c.sedFlags + "' '" + src + "'");
    EXPECT_EQ(shell("tr -d '\\r' < '" + out + "' | tr -d '\\032'"), want);
  }
  shell("rm -rf '" + dir + "'");
  docUpcallsReset();
}

// A forward scan of the whole text passes lines in which no match can start
// without stepping over their codes. The cursor it leaves must be the one
// the steps leave: for every count up to one past the last match, and for a
// replace-all, the place, the counts of lines, rows and pages and the loaded
// format are compared with a scan that steps over every line. The text has
// first letters that cannot start a match (before a blank, a line end, a
// wrong letter), starts the scan must not pass (across a hyphen and a soft
// line end, chunks, filler, a literal code, a font code), lines with
// several and overlapping matches (a find may count them on lines it
// passes), hidden page breaks with and without a section start, a second
// format with wider line spacing, and a hidden code line.
TEST_F(Search, PassingLinesLeavesTheCursorAsTheStepsDo) {
  const std::string lines =
      "format 1: ruler=1 indent=0 right=8640 left=0 pitch=10 align=1 spacing=2\n"
      "format 2: ruler=1 indent=0 right=8640 left=0 pitch=10 align=1 spacing=4\n"
      "ruler 1: 1@1440\nhead : <page 1 1 4 1 1>\n"
      "pf fmt=1 : a<blank>cat<blank>then<eol>\n"                 // 1
      "fmt=1 : bat<blank>tar<blank>it<eol>\n"                    // 2: no start
      "pe fmt=1 : nothing<blank>Here<eol>\n"                     // 3
      "soft fmt=1 : <page 1 1 0 2 1>\n"                          // 4
      "pf fmt=1 : plain<blank>words<eol>\n"                      // 5
      "fmt=1 : xt<hyphen><eol>\n"                                // 6: "then" across the hyphen
      "fmt=1 : hen<blank>ok<eol>\n"                              // 7
      "fmt=1 : <font 2>tHen<eol>\n"                                // 8
      "pe fmt=1 : t|hen<eol>\n"                                  // 9: two chunks
      "pf pe fmt=2 : th<blank>the<blank>then<eol>\n"             // 10
      "pf fmt=2 : lorem<eol>\n"                                  // 11
      "pe fmt=2 : ipsum<eol>\n"                                  // 12
      "hard fmt=2 : <page 1 2 0 3 1>\n"                          // 13
      "pf pe fmt=2 : dolor<eol>\n"                               // 14
      "soft fmt=2 : <page 1 2 0 4 1>\n"                          // 15
      "soft fmt=2 : <page 1 2 0 5 1>\n"                          // 16
      "pf pe fmt=2 : at<blank>then<eol>\n"                       // 17
      "hard fmt=2 : <page 2 2 4 6 1>\n"                          // 18: a section starts
      "pf pe fmt=2 : lorem<blank>ipsum<eol>\n"                   // 19
      "pf pe fmt=1 : sit<blank>t<fill>hen<eol>\n"                // 20
      "pf pe fmt=1 : <lit 116>hen<blank>amet<eol>\n"             // 21
      "pf pe codeline fmt=1 : <keepon 0><eol>\n"                   // 22
      "pf fmt=1 : consectetur<eol>\n"                            // 23
      "fmt=1 : nothing<blank>to<blank>see<blank>at<blank>all<blank>in<blank>this<blank>row<eol>\n"
      // Longer lines, read sixteen bytes at a time: starts inside the first
      // sixteen and none in the rest.
      "fmt=1 : xxxxxxxxxxxxxxxthen<blank>yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy<eol>\n"
      "fmt=1 : a<blank>long<blank>line<blank>th<fill>en<blank>T<blank>zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz<eol>\n"
      "fmt=1 : aaaaaaaaaaaaaaaaaaaaaaaaaaaaaath|en<blank>at<blank>bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbt<eol>\n"
      "fmt=1 : qqqqqqqqqqTHEN<blank>t<fill>hen<blank>qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq<eol>\n"
      // A start only in the last bytes past a whole sixteen, and on the
      // first byte past two and four sixteens (one and two thirty-twos).
      "fmt=1 : zzzzzzzzzzzzzzzzzzzzzz<blank>then<eol>\n"
      "fmt=1 : zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzthenzzzz<eol>\n"
      "fmt=1 : wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwthenww<eol>\n"
      // A match that starts on a code in the last bytes of a line of 33 to 64.
      "fmt=1 : zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz<lit 116>hen<eol>\n"
      // Several matches on a line, some overlapping.
      "fmt=1 : thenthen<blank>tttt<blank>then<eol>\n"
      // Filler after first letters: before a blank, a wrong letter, a line
      // end, and inside a match.
      "fmt=1 : at<fill><blank>th<fill>x<blank>the<fill>n<fill><blank>t<fill><fill>h<fill>e<fill><eol>\n"
      "fmt=1 : adipiscing<eol>\n"
      "pe fmt=1 : end<blank>then<eod>\n";
  struct State {
    int line = 0;
    long pos = 0;
    int col = 0, x = 0, row = 0, lineNo = 0, pageLine = 0, pageNum = 0, section = 0, fmt = 0, font = 0;
    std::string message, text;
    bool operator==(const State&) const = default;
  };
  auto state = [&]() {
    State s;
    s.line = lineOf(cu.cu_line);
    s.pos = cu.cu_chunk ? cu.cu_pos - cu.cu_chunk->ck_text : -1;
    s.col = cu.cu_col, s.x = cu.cu_x, s.row = cu.cu_row, s.lineNo = cu.cu_lineNo;
    s.pageLine = cu.cu_pageLine, s.pageNum = cu.cu_pageNum, s.fmt = cu.cu_fmtIndex, s.font = cu.cu_font;
    s.section = cu.cu_sectIndex * 1000 + cu.cu_sectNum;
    s.message = msgLastText;
    s.text = reads();
    return s;
  };
  auto show = [](const State& s) {
    return std::to_string(s.line) + ":" + std::to_string(s.pos) + " col " + std::to_string(s.col) + " x " +
           std::to_string(s.x) + " row " + std::to_string(s.row) + " line " + std::to_string(s.lineNo) + " page " +
           std::to_string(s.pageNum) + "/" + std::to_string(s.pageLine) + " section " + std::to_string(s.section) +
           " fmt " + std::to_string(s.fmt) +
           " font " + std::to_string(s.font) + " \"" + s.message + "\"";
  };
  struct Case {
    const char* pattern;
    const char* opts;
    const char* repl;
    int matches;  // by the steps
  } cases[] = {
      {"then", "", "THEN", 20}, {"then", "c", "x", 22}, {"hen", "", "hex", 20},
      {"t", "", "d", 46},       {"t?en", "", "z", 21},  {"then", "w", "y", 12},
      {"tt", "", "t", 3},
  };
  const int16_t showBreaks = wpShowPageBreaks;
  for (const int breaks : {1, 0}) {
    wpShowPageBreaks = static_cast<int16_t>(breaks);
    // The line test reads 16 or (where the processor can) 32 bytes at a time:
    // one way with each setting of the rows.
    wpFindWideLook = static_cast<int16_t>(breaks);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.pattern) + " \"" + c.opts + "\" page break rows " + std::to_string(breaks));
      int found = 0;
      for (int k = 1; k <= c.matches + 1; ++k) {
        State got[2];
        for (int passing : {0, 1}) {
          wpFindPassLines = static_cast<int16_t>(passing);
          doc(lines);
          put(1, 0);
          find(c.pattern, std::string(c.opts) + "t" + std::to_string(k));
          got[passing] = state();
        }
        EXPECT_EQ(show(got[1]), show(got[0])) << "count " << k;
        found += got[0].message.empty();
      }
      EXPECT_EQ(found, c.matches);
      State got[2];
      for (int passing : {0, 1}) {
        wpFindPassLines = static_cast<int16_t>(passing);
        doc(lines);
        put(1, 0);
        replace(c.pattern, c.repl, std::string(c.opts) + "t");
        got[passing] = state();
      }
      EXPECT_EQ(show(got[1]), show(got[0])) << "replace-all";
      EXPECT_EQ(got[1].text, got[0].text);
      EXPECT_TRUE(got[1] == got[0]);
    }
  }
  wpFindPassLines = 1;
  wpFindWideLook = 1;
  wpShowPageBreaks = showBreaks;
}
