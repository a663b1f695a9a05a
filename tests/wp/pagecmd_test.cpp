// Page and section breaks at the cursor, the pagination switch, moving a
// section, the footnote helpers (note text split into lines, keys, records)
// and the paragraph-number command's refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "lang/commands/cmd.h"
#include "lang/values/value.h"
#include "supervisor/keys/msgshow.h"
#include "tests/wp/wp_support.h"
#include "wp/model/cursor.h"
#include "wp/ui/dispatch.h"
#include "wp/layout/pagebreak.h"
#include "wp/model/prefs.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"
#include "wp/output/notes.h"
#include "wp/output/pagecmd.h"
#include "wp/output/paginate.h"
#include "wp/output/paranumcmd.h"

namespace {

class PageCmd : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  std::vector<uint8_t> stream;
  void SetUp() override {
    WpTest::SetUp();
    wpTestWindow(1, 20);
    wpPaginateReset();
    wpCoreUp.paginate = wpPaginate;
    if (!calcStack) calcStacksInit(100, 2048);
    calcStacksReset();
    for (int n : {44, 46, 188, 189}) wpTestMessageSet(n, "-");
    for (int n : {2029, 2031, 2036, 2037, 2042, 2054, 2128, 2129, 2130, 2147, 2148, 2187, 2188, 2189, 2190, 2193,
                  2194, 2231, 2287})
      wpTestMessageSet(n, store().emplace_back("m" + std::to_string(n)).c_str());
    wpTestMessageSet(1083, "current");
    wpTestMessageSet(1124, "m1124 %s");
  }
  void TearDown() override {
    wpAutoPaginate = 0;
    cmdCursor = nullptr;
    WpTest::TearDown();
  }
  static std::deque<std::string>& store() {
    static std::deque<std::string> texts;
    return texts;
  }
  void doc(const std::string& lines, int lpp = 50) {
    d = use(build("format 1: ruler=1 indent=0 right=9360 left=1440 pitch=10 align=1 spacing=2\n"
                  "ruler 1: 1@1440\nhead : <page 1 1 4 1 1>\n" + lines));
    d->dc_firstSect = 1;
    WpPageFmt f{};
    f.linesPerPage = static_cast<uint16_t>(lpp);
    ASSERT_EQ(wpPageFmtAdd(&f, d), 1);
    wpTestFixedFont(d, 144);
    wpTestCursorTo(d, 1, 0);
  }
  void at(int n) { wpTestCursorTo(d, n, 0); }
  std::string shape() {
    std::string s;
    for (WpLineNode* l = d->dc_head->ln_next; l != d->dc_head; l = l->ln_next) {
      if (l->ln_kind & LK_PAGE_ANY) {
        s += (l->ln_kind & LK_PAGE_HARD) ? ((wpPageWord(l, PB_FLAGS) & PB_F_SECTION) ? "$" : "#") : "/";
        s += std::to_string(wpPageWord(l, PB_PAGE));
      } else if (l->ln_flags & LN_CODELINE) {
        s += (l->ln_text->ck_text[1] == C1_KEEP_ON) ? "[" : "]";
      } else {
        s += static_cast<char>(l->ln_text ? l->ln_text->ck_text[0] : '?');
      }
    }
    return s;
  }
  // The command stream: bytes, then texts as the compiler writes them.
  void params(std::initializer_list<int> bytes, std::initializer_list<std::string> strings = {}) {
    stream.clear();
    for (int b : bytes) stream.push_back(static_cast<uint8_t>(b));
    for (const std::string& t : strings) {
      stream.push_back(1);
      stream.push_back(static_cast<uint8_t>(t.size() + 5));
      stream.push_back(0);
      stream.push_back(0x14);
      for (char c : t) stream.push_back(static_cast<uint8_t>(c));
      stream.push_back(0);
      stream.push_back(0);
    }
    stream.push_back(0);
    cmdCursor = stream.data();
  }
};

const char* const kKeep = "codeline : <keepon 204><eol>\n";
const char* const kKeepEnd = "codeline : <keepoff 185><eol>\n";

TEST_F(PageCmd, AddingABreak) {
  struct Case {
    std::string lines;
    int cursor, autoPaginate;
    const char* want;
    const char* message;
  } cases[] = {
      {"pf pe fmt=1 : a<eol>\npf pe fmt=1 : b<eod>\n", 2, 0, "a#2b", ""},
      // right under a soft break nothing is added
      {"pf pe fmt=1 : a<eol>\nsoft : <page 1 1 0 2 1>\npf pe fmt=1 : b<eod>\n", 3, 1, "a/2b", ""},
      // the soft break itself becomes a hard one
      {"pf pe fmt=1 : a<eol>\nsoft : <page 1 1 0 2 1>\npf pe fmt=1 : b<eod>\n", 2, 1, "a#2b", ""},
      // after two keep-start lines the break goes above both
      {std::string("pf pe fmt=1 : a<eol>\n") + kKeep + kKeep + "pf pe fmt=1 : b<eol>\n" + kKeepEnd + kKeepEnd +
           "pf pe fmt=1 : c<eod>\n",
       4, 0, "a#2[[b]]c", ""},
      // inside a keep area none may go
      {std::string("pf pe fmt=1 : a<eol>\n") + kKeep + "pf pe fmt=1 : b<eol>\npf pe fmt=1 : c<eol>\n" + kKeepEnd +
           "pf pe fmt=1 : d<eod>\n",
       4, 0, "a[bc]d", "m2054"},
      // inside the outer of two nested areas, after the inner one closed
      {std::string("pf pe fmt=1 : a<eol>\n") + kKeep + kKeep + "pf pe fmt=1 : b<eol>\n" + kKeepEnd +
           "pf pe fmt=1 : c<eol>\n" + kKeepEnd + "pf pe fmt=1 : d<eod>\n",
       6, 0, "a[[b]c]d", "m2054"},
      // after a closed area a break may go
      {std::string("pf pe fmt=1 : a<eol>\n") + kKeep + "pf pe fmt=1 : b<eol>\n" + kKeepEnd +
           "pf pe fmt=1 : c<eod>\n",
       5, 0, "a[b]#2c", ""},
      {"pf pe fmt=1 : a<eol>\npf pe fmt=1 : b<eod>\n", 1, 0, "ab", "m2188"},
      {"pf pe fmt=1 : a<eol>\nhard : <page 1 1 0 2 1>\npf pe fmt=1 : b<eod>\n", 2, 0, "a#2b", "m2189"},
  };
  for (const Case& c : cases) {
    doc(c.lines);
    wpAutoPaginate = static_cast<int16_t>(c.autoPaginate);
    at(c.cursor);
    msgLastText[0] = 0;
    wpAddPageBreak(0);
    EXPECT_EQ(shape(), c.want) << c.lines;
    EXPECT_STREQ(msgLastText, c.message) << c.lines;
  }
  // A section break inside a keep area is refused with its own message.
  doc(std::string("pf pe fmt=1 : a<eol>\n") + kKeep + "pf pe fmt=1 : b<eol>\npf pe fmt=1 : c<eol>\n" + kKeepEnd +
      "pf pe fmt=1 : d<eod>\n");
  wpAutoPaginate = 0;
  at(4);
  msgLastText[0] = 0;
  wpAddPageBreak(1);
  EXPECT_EQ(shape(), "a[bc]d");
  EXPECT_STREQ(msgLastText, "m2231");
}

TEST_F(PageCmd, ASectionBreakUnderAPlainBreakConvertsIt) {
  doc("pf pe fmt=1 : a<eol>\nhard : <page 1 1 0 2 1>\npf pe fmt=1 : b<eod>\n");
  at(2);
  wpAddPageBreak(1);
  EXPECT_EQ(shape(), "a$2b");
  EXPECT_EQ(wpPageWord(wpTestLine(d, 2), PB_SECT_INDEX), 2);
  EXPECT_NE(wpSectGet(d, 2), nullptr);
  // Removed again, its section record goes too.
  at(3);
  wpDelPageBreak(1);
  EXPECT_EQ(shape(), "ab");
  EXPECT_EQ(wpSectGet(d, 2), nullptr);
}

TEST_F(PageCmd, RemovingABreak) {
  const std::string soft = "pf pe fmt=1 : a<eol>\nsoft : <page 1 1 0 2 1>\npf pe fmt=1 : b<eod>\n";
  struct Case {
    std::string lines;
    int section, autoPaginate;
    const char* want;
    const char* message;
  } cases[] = {
      {"pf pe fmt=1 : a<eol>\nhard : <page 1 1 0 2 1>\npf pe fmt=1 : b<eod>\n", 0, 0, "ab", ""},
      {"pf pe fmt=1 : a<eol>\npf pe fmt=1 : b<eod>\n", 0, 0, "ab", "m2194"},
      {"pf pe fmt=1 : a<eol>\npf pe fmt=1 : b<eod>\n", 1, 0, "ab", "m2193"},
      // a plain break is not a section break
      {"pf pe fmt=1 : a<eol>\nhard : <page 1 1 0 2 1>\npf pe fmt=1 : b<eod>\n", 1, 0, "a#2b", "m2193"},
      // while pages settle as you write a soft break stays
      {soft, 0, 1, "a/2b", "m2194"},
      {soft, 0, 0, "ab", ""},
  };
  for (const Case& c : cases) {
    doc(c.lines);
    wpAutoPaginate = static_cast<int16_t>(c.autoPaginate);
    at(wpTestLineCount(d));
    msgLastText[0] = 0;
    wpDelPageBreak(c.section);
    EXPECT_EQ(shape(), c.want) << c.lines;
    EXPECT_STREQ(msgLastText, c.message) << c.lines;
  }
}

TEST_F(PageCmd, TheSwitch) {
  doc("pf pe fmt=1 : a<eol>\npf pe fmt=1 : b<eol>\npf pe fmt=1 : c<eod>\n", 2);
  wpAutoPaginate = 0;
  // Byte 1 switches on and paginates the whole document, quietly.
  params({0, 1});
  msgLastText[0] = 0;
  wpNewPageCommand();
  EXPECT_EQ(wpAutoPaginate, 1);
  EXPECT_EQ(shape(), "ab/2c");
  EXPECT_STREQ(msgLastText, "");
  params({0, 2});
  wpNewPageCommand();
  EXPECT_EQ(wpAutoPaginate, 0);
  wpReservedCommand();
  EXPECT_STREQ(msgLastText, "m2287");
}

// Byte 0 turns the switch round and waits for a key after saying how it stands.
class PageCmdScreen : public WpScreenTest {};
TEST_F(PageCmdScreen, TheToggleSaysHowItStands) {
  WpDocRec* d = use(build("format 1: ruler=1 indent=0 right=9360 left=1440 pitch=10 align=1 spacing=2\n"
                          "ruler 1: 1@1440\nhead : <page 1 1 4 1 1>\npf pe fmt=1 : a<eod>\n"));
  wpTestFixedFont(d, 144);
  wpTestCursorTo(d, 1, 0);
  wpTestMessageSet(1124, "m1124 %s");
  msgEnabled = 1;
  for (int want : {1, 0}) {
    wpAutoPaginate = static_cast<int16_t>(!want);
    wpTestKeys({' '});
    const uint8_t stream[] = {0, 0, 0};
    cmdCursor = stream;
    wpNewPageCommand();
    EXPECT_EQ(wpAutoPaginate, want);
    EXPECT_EQ(wpTestKeysLeft(), 0);
  }
  cmdCursor = nullptr;
  wpAutoPaginate = 0;
}

// Three sections of one line each: a (1), b (2), c (3).
const char* const kSections =
    "pf pe fmt=1 : a<eol>\nhard : <page 2 2 4 2 1>\npf pe fmt=1 : b<eol>\nhard : <page 3 3 4 3 1>\n"
    "pf pe fmt=1 : c<eod>\n";

TEST_F(PageCmd, MovingSections) {
  struct Case {
    const char* m;
    const char* n;
    const char* want;
    const char* message;
  } cases[] = {
      {"3", "4", "a$2b$3c", ""},        // M = N - 1: nothing
      {"3", "current", "a$2b$3c", ""},  // the last after the last: nothing
      {"9", "1", "a$2b$3c", "m2029"},
      {"0", "1", "a$2b$3c", "m2029"},
      {"2", "0", "a$2b$3c", "m2031"},
      {"1", "current", "b$2c$3a", ""},
      {"3", "2", "a$2c$3b", ""},
  };
  for (const Case& c : cases) {
    doc(kSections);
    for (int i = 2; i <= 3; ++i) {
      WpPageFmt f{};
      f.linesPerPage = 50;
      ASSERT_EQ(wpPageFmtAdd(&f, d), i);
    }
    at(1);
    params({}, {c.m, c.n});
    msgLastText[0] = 0;
    wpSectionMove();
    EXPECT_EQ(shape(), c.want) << c.m << " " << c.n;
    EXPECT_STREQ(msgLastText, c.message) << c.m << " " << c.n;
  }
}

TEST_F(PageCmd, SectionTwoBeforeOneBecomesTheHead) {
  doc(kSections);
  for (int i = 2; i <= 3; ++i) {
    WpPageFmt f{};
    f.linesPerPage = 50;
    f.startPage = static_cast<uint16_t>(i == 2 ? 7 : 0);
    ASSERT_EQ(wpPageFmtAdd(&f, d), i);
  }
  at(1);
  params({}, {"2", "1"});
  wpSectionMove();
  EXPECT_EQ(shape(), "b$8a$9c");  // the first page is section 2's start page
  EXPECT_EQ(wpPageWord(d->dc_head, PB_SECT_INDEX), 2);
  EXPECT_EQ(wpPageWord(d->dc_head, PB_PAGE), 7);
  EXPECT_EQ(wpPageWord(d->dc_head, PB_NOTE), 1);
  EXPECT_TRUE(d->dc_head->ln_kind & LK_HEAD);
  // The old first section starts at a hard section break.
  EXPECT_EQ(wpPageWord(wpTestLine(d, 2), PB_SECT_INDEX), 1);
  // The last line ends the document.
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 5)), "c<eod>");
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 3)), "a<eol>");
}

TEST_F(PageCmd, AHalfKeepPairStaysWhereItIs) {
  doc(std::string("pf pe fmt=1 : a<eol>\nhard : <page 2 2 4 2 1>\n") + kKeep +
      "pf pe fmt=1 : b<eol>\nhard : <page 3 3 4 3 1>\npf pe fmt=1 : c<eol>\n" + kKeepEnd + "pf pe fmt=1 : d<eod>\n");
  for (int i = 2; i <= 3; ++i) {
    WpPageFmt f{};
    f.linesPerPage = 50;
    wpPageFmtAdd(&f, d);
  }
  at(1);
  params({}, {"2", "1"});
  msgLastText[0] = 0;
  wpSectionMove();
  EXPECT_STREQ(msgLastText, "m2036");
  EXPECT_EQ(shape(), "a$2[b$3c]d");
}

TEST(NoteHelpers, SplitKeepsTenLinesAndNeverCuts) {
  char lines[WP_NOTE_LINES][WP_NOTE_LINE];
  wpNoteSplit("one~~three~", lines);
  EXPECT_STREQ(lines[0], "one");
  EXPECT_STREQ(lines[1], "");
  EXPECT_STREQ(lines[2], "three");
  EXPECT_EQ(wpNoteLastLine(lines), 3);
  // Past the tenth line break the text stays in the tenth line.
  wpNoteSplit("1~2~3~4~5~6~7~8~9~10~11~", lines);
  EXPECT_STREQ(lines[8], "9");
  EXPECT_STREQ(lines[9], "10~11");
  wpNoteSplit("~~~", lines);
  EXPECT_EQ(wpNoteLastLine(lines), 0);
}

TEST_F(PageCmd, NoteKeysAndRecords) {
  doc("pf pe fmt=1 : a<eod>\n");
  EXPECT_EQ(wpNoteNextNum(d), 1);
  char lines[WP_NOTE_LINES][WP_NOTE_LINE] = {};
  std::snprintf(lines[0], WP_NOTE_LINE, "first");
  std::snprintf(lines[2], WP_NOTE_LINE, "third");
  // A loaded list need not be in key order: one above the largest.
  for (int key : {4, 9, 2}) {
    WpNoteRec* r = wpNoteRecMake(lines, 3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nr_count, 3);
    r->nr_key = static_cast<uint16_t>(key);
    r->nr_next = d->dc_notes;
    d->dc_notes = r;
  }
  EXPECT_EQ(wpNoteNextNum(d), 10);
  EXPECT_EQ(std::string(d->dc_notes->nr_texts, 13), std::string("first\0\0third\0", 13));
  d->dc_notes->nr_key = 65535;
  EXPECT_EQ(wpNoteNextNum(d), 0);
}

TEST_F(PageCmd, ParagraphNumberRefusals) {
  doc("pf pe fmt=1 : a<eod>\n");
  for (int level : {0, 16}) {
    msgLastText[0] = 0;
    EXPECT_EQ(wpParaNumInsertTabbed(level), 0);
    EXPECT_STREQ(msgLastText, "m2129");
  }
  msgLastText[0] = 0;
  EXPECT_EQ(wpParaNumInsertTabbed(5), 0);  // the ruler has one stop
  EXPECT_STREQ(msgLastText, "m2128");
  msgLastText[0] = 0;
  EXPECT_EQ(wpParaNumRemove(), 0);
  EXPECT_STREQ(msgLastText, "m2130");
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 1)), "a<eod>");
}

// The mark goes in through the walker, which may replace the chunk the
// cursor points into; the command then reformats at the cursor.
TEST_F(PageCmd, ParagraphNumbersInsertedByLevelAndByTabs) {
  struct Case {
    const char* text;
    bool byTabs;
    int level;
    const char* before;  // the line's codes up to the mark's counters
  } cases[] = {
      {"pf pe fmt=1 : a<eod>\n", false, 2, "<mark 3 0 2 2 "},
      {"pf pe fmt=1 : <tab>a<eod>\n", true, 1, "<tab><mark 3 1 1 1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    doc(c.text);
    EXPECT_EQ(c.byTabs ? wpParaNumInsertTabbed(c.level) : wpParaNumInsertLevel(c.level), 1);
    const std::string codes = wpTestDumpCodes(d, wpTestLine(d, 1));
    EXPECT_EQ(codes.rfind(c.before, 0), 0u) << codes;
    EXPECT_EQ(codes.substr(codes.size() - 7), ">a<eod>") << codes;
    EXPECT_NE(wpTestLine(d, 1)->ln_kind & LK_PARANUM, 0);
    // And out again.
    EXPECT_EQ(wpParaNumRemove(), 1);
    EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 1)).find("<mark 3"), std::string::npos);
  }
}

}  // namespace
