// Document printing over the recording printer driver: the order of the
// requests of a job, the line grid, the text runs and how a justified line
// shares its extra dots, headers and footers with their fields and rules,
// footnotes, abandoning a job, the print command's parameters, and the
// values the print option sheets show and take.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../print/prrec_support.h"
#include "core/chartab.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/values/number.h"
#include "lang/values/value.h"
#include "core/bytes.h"
#include "print/base/fontid.h"
#include "print/base/fontmatch.h"
#include "print/base/job.h"
#include "print/base/printer.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/printcalls.h"
#include "widgets/optlist.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"
#include "wp/output/presets.h"
#include "wp/output/print.h"
#include "wp_support.h"

namespace print_test {

// A font slot of the built-in family at a size, with a style's flags.
WpFontSlot* slotOf(int size, uint16_t flags = FI_DEFAULT, uint16_t shift = 0) {
  // The zeroed block leaves 0 in the fields not set below. The tests hang the slot in dc_fonts, at
  // the index that the font codes of the notation name, and do not free it themselves.
  WpFontSlot* s = static_cast<WpFontSlot*>(std::calloc(1, sizeof(WpFontSlot)));
  s->fs_fixed = 144;
  s->fs_desc.fi_size = static_cast<uint16_t>(size);
  s->fs_desc.fi_flags = flags;
  // Shift 1 prints the text higher and shift 2 lower, by 12 dots each in the raised text test; 0
  // leaves it on the line.
  s->fs_desc.fi_pitchmode = shift;
  s->fs_desc.fi_name[0] = 1;
  return s;
}

// With a start position of 0, rfind can match at the first character alone, so this is a prefix
// test that does not search the rest of the string.
bool starts(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

// Put in front of each body by doc(), so the fmt= numbers there refer to these. Runs that should
// come out justified use format 2, plain ones format 1, and format 3 is the narrow one for table
// cells. Widths are in twips, 1440 to the inch: right=8640 is 6 inches, right=2880 is 2.
const char* const kFormats =
    "format 1: ruler=1 indent=0 right=8640 left=0 pitch=10 align=1 spacing=2\n"
    "format 2: ruler=1 indent=0 right=8640 left=0 pitch=10 align=0 spacing=2\n"
    "format 3: ruler=1 indent=0 right=2880 left=0 pitch=10 align=1 spacing=2\n"
    "ruler 1: 1@4320\n";

// Base gives the window set-up along with build() and use(). As it is a template parameter, its
// members must be reached through this-> or Base::, otherwise the compiler does not look them up
// there.
template <class Base>
class WpPrintOn : public Base {
 protected:
  PrRecorder* rec = nullptr;
  WpDocRec* d = nullptr;
  void SetUp() override {
    Base::SetUp();
    wpTestWindow(1, 20);
    ASSERT_EQ(paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf"), 1);
    prJobReset();
    rec = new PrRecorder(PrRecorder::kIndex, "prrec.pdv", PRREC_SET_PAPER | PRREC_KEEP_FONTS);
    ASSERT_EQ(prGenericDesc(), 1);
    rec->bind();
    prTextOnly = 0;  // a printer that justifies
    for (int n : {80}) wpTestMessageSet(n, "PDTNLRCFS;");
    wpTestMessageSet(142, ".splc-,");
    wpTestMessageSet(148, "[]");
    wpTestMessageSet(1200, "m1200 %d %d %d");
    wpTestMessageSet(2245, "m2245 %c %c %d");
    wpTestMessageSet(2246, "m2246 %d %d %d");
    wpTestMessageSet(2244, "m2244 %d");
    wpTestMessageSet(2954, "m2954 %s");
    for (int n : {47, 48, 49, 86}) wpTestMessageSet(n, n == 47 ? "B" : n == 48 ? "U" : n == 49 ? "BU" : "UB");
    for (int n : {2004, 2014, 2170, 2202, 2258})
      wpTestMessageSet(n, texts.emplace_back("m" + std::to_string(n)).c_str());
    // With 1 a job sends its pictures; the picture test sets 0 and then gets none.
    wpPrintKind = 1;
    // The stacks outlive a test, so they are made once in the process and just emptied for the
    // tests that follow.
    if (!calcStack) calcStacksInit(100, 2048);
    calcStacksReset();
  }
  // gtest runs this even when an ASSERT in SetUp has failed. rec may then still be null, which
  // delete accepts.
  void TearDown() override {
    delete rec;
    prDescFree(0);
    prJobReset();
    // The command tests point cmdCursor into a vector local to the test, so it must not be left
    // set once that vector is gone.
    cmdCursor = nullptr;
    // Both flags are global: a stop left over from one test would reach the jobs of the next one.
    prAbortFlag = prStopFlag = 0;
    Base::TearDown();
  }
  std::vector<std::string> texts;

  // A document from the notation, with fonts 0 and 1 and section 1 from the
  // defaults of new documents (header and footer texts as given).
  WpDocRec* doc(const std::string& body, const std::vector<std::string>& headers = {}) {
    // The formats come first, so that the lines of the body can refer to them. The document is
    // kept in d, where sect() and the tests find it; a second call within a test puts a new
    // document there.
    d = this->use(this->build(std::string(kFormats) + body));
    d->dc_fonts[0] = slotOf(120);
    d->dc_fonts[1] = slotOf(100);
    // This copies the structure with its pointers, so until the loop below clears them the texts
    // are still those of the preferences. Clearing them keeps default headers out of pages whose
    // runs the tests count.
    WpPageFmt f = wpCtx.cx_prefs->pf_pageFmt;
    f.paper.pp_bin = 4;  // the generic printer's one bin and its letter paper
    f.paper.pp_size = 1;
    for (char*& t : f.texts) t = nullptr;
    // An empty string leaves its entry null, so a test can fill a later text, such as index 10 for
    // the first footer, and have no text in between. Entries past the twentieth are ignored.
    for (size_t i = 0; i < headers.size() && i < 20; ++i)
      if (!headers[i].empty()) f.texts[i] = const_cast<char*>(headers[i].c_str());
    // The number returned is the section's. It has to be 1, as the page marks of the bodies start
    // with section 1; further calls in the tests expect 2 and 3.
    EXPECT_EQ(wpPageFmtAdd(&f, d), 1);
    wpCtx.cx_cur.cu_cwStale = 1;
    return d;
  }
  WpSectRec* sect(int n = 1) { return wpSectGet(d, n); }
  int print(int copies = 1, const PrintPos* from = nullptr, const PrintPos* to = nullptr) {
    // Just the recorded calls are emptied. Replies queued with rec->answer before print() stay in
    // force, and kinds() and lines() then describe the last job alone. The result is 0 for a
    // finished job and 1 for an abandoned one.
    rec->calls.clear();
    return wpPrintDocument(copies, nullptr, from, to);
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    // A description without a blank, such as "page", makes find return npos, and substr then keeps
    // the whole of it.
    for (const std::string& s : rec->carried()) out.push_back(s.substr(0, s.find(' ')));
    return out;
  }
  // Matches by prefix, in the order sent. "page" does not catch "paper", as they differ in the
  // fourth letter, and justified runs start with "just", so "text" leaves them out.
  std::vector<std::string> lines(const char* head) const {
    std::vector<std::string> out;
    for (const std::string& s : rec->carried())
      if (starts(s, head)) out.push_back(s);
    return out;
  }
};

using WpPrint = WpPrintOn<WpTest>;
// The same on a headless screen, the user's answers typed.
using WpPrintAsking = WpPrintOn<WpScreenTest>;

// One section with a soft break, so the second page needs no new paper. The second text line uses
// font 1, which makes the job send a printer font for each of the document's two fonts.
const char* const kTwoPages =
    "head : <page 1 1 4 1 1>\n"
    "pf pe fmt=1 right=8640 : One<eol>\n"
    "soft : <page 1 1 0 2 1>\n"
    "pf pe fmt=1 right=8640 font=1 : Two<eod>\n";

TEST_F(WpPrint, AJobSendsItsRequestsInOrder) {
  doc(kTwoPages);
  EXPECT_EQ(print(), 0) << ::testing::PrintToString(rec->all()) << msgLastText << " " << rec->calls[4].result;
  EXPECT_EQ(kinds(), (std::vector<std::string>{"open", "font", "font", "font", "paper", "page", "text", "end", "page",
                                                "text", "end", "close"}));
  // Slot 0 goes out first, then one slot for each document font, numbered one higher: font 0
  // becomes slot 1 and font 1 slot 2. The text runs below must name those slots.
  const std::vector<std::string> fonts = lines("font");
  ASSERT_EQ(fonts.size(), 3u);
  EXPECT_TRUE(starts(fonts[0], "font slot=0")) << fonts[0];
  EXPECT_TRUE(starts(fonts[1], "font slot=1 ")) << fonts[1];
  EXPECT_TRUE(starts(fonts[2], "font slot=2 ")) << fonts[2];
  const std::vector<std::string> text = lines("text");
  ASSERT_EQ(text.size(), 2u);
  EXPECT_NE(text[0].find("slot=1 \"One\""), std::string::npos) << text[0];
  EXPECT_NE(text[1].find("slot=2 \"Two\""), std::string::npos) << text[1];

  // Two copies: one open, one close, the paper once.
  EXPECT_EQ(print(2), 0);
  EXPECT_EQ(lines("open").size(), 1u);
  EXPECT_EQ(lines("close").size(), 1u);
  EXPECT_EQ(lines("paper").size(), 1u);
  EXPECT_EQ(lines("page").size(), 4u);
}

// Section 2 gets the same paper as section 1, so its page follows without a paper request. Section
// 3 differs in orientation alone, and that is enough for a second request before its page.
TEST_F(WpPrint, SectionsSendThePaperOnlyWhenItChanges) {
  doc("head : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 right=8640 : One<eol>\n"
      "hard : <page 2 2 4 1 1>\n"
      "pf pe fmt=1 right=8640 : Two<eol>\n"
      "hard : <page 3 3 4 1 1>\n"
      "pf pe fmt=1 right=8640 : Three<eod>\n");
  WpPageFmt f = *sect(1);
  // f is a shallow copy, so its text pointers are those of section 1 until they are cleared.
  // Without this the new sections would be made from another section's strings.
  for (char*& t : f.texts) t = nullptr;
  ASSERT_EQ(wpPageFmtAdd(&f, d), 2);
  f.paper.pp_orient = PAPER_LANDSCAPE;
  ASSERT_EQ(wpPageFmtAdd(&f, d), 3);
  EXPECT_EQ(print(), 0);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"open", "font", "font", "font", "paper", "page", "text", "end", "page",
                                                "text", "end", "paper", "page", "text", "end", "close"}));
  EXPECT_NE(lines("paper")[1].find("orient=4"), std::string::npos);
}

TEST_F(WpPrint, TheLineGridAtSixAndEightLinesAnInch) {
  doc(kTwoPages);
  sect()->topMargin = 0;
  struct Case {
    int density, lines[9], half;
  } cases[] = {
      {0, {0, 37, 74, 111, 149, 187, 225, 263, 300}, 19},
      {1, {0, 50, 100, 150, 200, 250, 300, 350, 400}, 25},
  };
  for (const Case& c : cases) {
    sect()->lineDensity = static_cast<int16_t>(c.density);
    rec->answer(PRQ_BEGIN_PAGE, -1, 1);  // stop the job after its set-up
    print();
    const int base = static_cast<int>(wpPrintJob.baseAscent);
    for (int n = 0; n <= 8; ++n) EXPECT_EQ(wpPrintLineY(n) - base, c.lines[n]) << c.density << " line " << n;
    EXPECT_EQ(wpPrintJob.halfLine, static_cast<uint32_t>(c.half)) << c.density;
  }
}

TEST_F(WpPrint, APrinterCoarserThanTheGridIsRefused) {
  doc(kTwoPages);
  sect()->lineDensity = 0;
  // Seven dots an inch cannot hold eight lines an inch, as a line would get less than one dot. The
  // refusal comes after the job was opened, so a close must still follow, but no page.
  prDesc->pd_vres = 7;
  EXPECT_EQ(print(), 1);
  EXPECT_STREQ(msgLastText, "m2014");
  EXPECT_EQ(kinds().back(), "close");
  EXPECT_EQ(lines("page").size(), 0u);
}

TEST_F(WpPrint, ExtraDotsAreSharedByBlanks) {
  // Each run takes extra dots in proportion to its blanks, rounded, and the shares add up to the
  // extra. For 7 dots over 3, 2 and 0 blanks: 7*3/5 = 4.2 gives 4, 7*2/5 = 2.8 gives 3, and the
  // run without blanks gets 0.
  struct Case {
    int extra;
    std::vector<uint16_t> blanks;
    std::vector<int> shares;
  } cases[] = {
      {7, {3, 2, 0}, {4, 3, 0}},
      {0, {3, 2}, {0, 0}},
      {1, {1, 1, 1}, {1, 0, 0}},  // none above half a dot: the first takes it
      {10, {1, 9}, {1, 9}},
  };
  for (const Case& c : cases) {
    std::vector<int> shares(c.blanks.size());
    wpPrintSpread(c.extra, shares.data(), static_cast<int>(shares.size()), c.blanks.data());
    EXPECT_EQ(shares, c.shares) << c.extra;
  }
}

// The first line changes font twice, from 0 to 1 and back, so it goes out as three justified runs.
// The line that ends the paragraph is not stretched and comes as one plain run with its blank
// inside.
TEST_F(WpPrint, JustifiedLinesAndTheirLastLine) {
  doc("head : <page 1 1 4 1 1>\n"
      "pf fmt=2 right=8640 : Aa<blank>bb<blank>cc<blank><font 1>dd<blank>ee<blank><font 0>ff<blank><blank><eol>\n"
      "pe fmt=2 right=8640 : last<blank>line<eod>\n");
  EXPECT_EQ(print(), 0);
  const std::vector<std::string> just = lines("just");
  ASSERT_EQ(just.size(), 3u) << ::testing::PrintToString(rec->carried());
  // The trailing blanks do not widen the line: the last run ends at "ff".
  EXPECT_NE(just[2].find("\"ff\""), std::string::npos) << just[2];
  const std::vector<std::string> plain = lines("text");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_NE(plain[0].find("\"last line\""), std::string::npos) << plain[0];
}

TEST_F(WpPrint, RaisedTextMovesAndDrawsItsUnderline) {
  doc("head : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 right=8640 : a<font 3>b<font 4>c<font 67>d<eod>\n");
  // doc() fills fonts 0 and 1 only, so the slots named by the font codes 3, 4 and 67 must be put
  // in before printing.
  d->dc_fonts[3] = slotOf(120, FI_DEFAULT, 1);
  d->dc_fonts[4] = slotOf(120, FI_DEFAULT, 2);
  d->dc_fonts[67] = slotOf(120, FI_DEFAULT | FI_UNDERLINE, 1);
  EXPECT_EQ(print(), 0);
  const std::vector<std::string> t = lines("text");
  ASSERT_EQ(t.size(), 4u);
  // The 2 skips "y=", and atoi stops at the first character after the number. y grows down the
  // page, so raised text has the smaller value.
  auto yOf = [](const std::string& s) { return std::atoi(s.c_str() + s.find("y=") + 2); };
  EXPECT_EQ(yOf(t[1]), yOf(t[0]) - 12);
  EXPECT_EQ(yOf(t[2]), yOf(t[0]) + 12);
  EXPECT_EQ(yOf(t[3]), yOf(t[0]) - 12);
  // The underline of the raised run goes out as a rule request of its own; the other three runs
  // have no underline and add none.
  EXPECT_EQ(lines("rule").size(), 1u);
}

TEST_F(WpPrint, ManyFontChangesStopTheLineOnce) {
  std::string codes;
  // Gives "<font 0>x<font 1>x..." with 51 codes, each one changing the font, so that the line
  // falls into 51 runs. That is more than a line takes: one error is counted, the job goes on, and
  // the next line still prints.
  for (int i = 0; i < 51; ++i) codes += std::string("<font ") + (i % 2 ? "1" : "0") + ">x";
  doc("head : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 right=8640 : " + codes + "<eol>\n"
      "pf pe fmt=1 right=8640 : next<eod>\n");
  msgErrorCount = 0;
  EXPECT_EQ(print(), 0);
  EXPECT_EQ(msgErrorCount, 1);
  const std::vector<std::string> t = lines("text");
  ASSERT_FALSE(t.empty());
  EXPECT_NE(t.back().find("\"next\""), std::string::npos) << t.back();
}

TEST_F(WpPrint, HeaderFieldsAndSegments) {
  // Page styles 1, 2 and 3 give 4, iv and IV. 4000 has no roman form here and prints as "*". %n
  // drops the folder, an unknown code such as %q prints its letter, and %r and %c each start a
  // separate run.
  struct Case {
    const char* header;
    int style, page;
    std::vector<std::string> want;
  } cases[] = {
      {"%p", 1, 4, {"4"}},
      {"%p", 2, 4, {"iv"}},
      {"%p", 3, 4, {"IV"}},
      {"%p", 2, 4000, {"*"}},
      {"%n", 1, 1, {"doc.wpd"}},
      {"a%q", 1, 1, {"aq"}},
      {"L%rR%cC", 1, 1, {"L", "R", "C"}},
  };
  for (const Case& c : cases) {
    doc(kTwoPages, {c.header});
    std::snprintf(d->dc_file.path, sizeof d->dc_file.path, "%s", "/some/folder/doc.wpd");
    sect()->pageNumStyle = static_cast<int16_t>(c.style);
    sect()->startPage = 0;
    uint8_t* data = wpPageData(d->dc_head);
    // The page number is written straight into the data of the document's first page break, so a
    // header can show page 4 or 4000 without a document of that length. The -1 queued for the end
    // of the page stops the job there.
    memPutShort(data + PB_PAGE, static_cast<int16_t>(c.page));
    rec->answer(PRQ_END_PAGE, -1, 1);
    print();
    std::vector<std::string> got;
    for (const std::string& s : lines("text")) {
      const size_t q = s.find('"');
      // Takes what stands between the quotes. For a string of 10 characters with the first quote
      // at 5, the 10 - 5 - 2 = 3 characters after it are kept.
      got.push_back(s.substr(q + 1, s.size() - q - 2));
    }
    ASSERT_GE(got.size(), c.want.size()) << c.header;
    // The header's runs come before the body text of the page, so cutting the list to the wanted
    // length leaves "One" out of the comparison.
    got.resize(c.want.size());
    EXPECT_EQ(got, c.want) << c.header << " " << c.style;
  }
}

TEST_F(WpPrint, RulesAndHeaderModes) {
  doc(kTwoPages, {"Head"});
  sect()->ruleStyle = 2;
  EXPECT_EQ(print(), 0);
  const std::vector<std::string> rules = lines("rule");
  ASSERT_EQ(rules.size(), 8u);  // two under the header and two over the footer, on each page
  auto y0 = [](const std::string& s) { return std::atoi(s.c_str() + s.find("y0=") + 3); };
  // The rule sent first lies 10 dots further down the page than the second, so the order of the
  // requests matters here as well as their number.
  EXPECT_EQ(y0(rules[0]) - y0(rules[1]), 10);

  sect()->ruleStyle = 0;
  for (int mode : {1, 2}) {
    sect()->hdrMode = static_cast<uint8_t>(mode);
    print();
    // page counts from -1, so anything sent before the first page request is not counted. Mode 1
    // puts the header on the first page only, mode 2 on the second page and not on the first.
    int heads[2] = {0, 0}, page = -1;
    for (const std::string& s : rec->carried()) {
      if (s == "page") ++page;
      if (page >= 0 && page < 2 && s.find("\"Head\"") != std::string::npos) ++heads[page];
    }
    EXPECT_EQ(heads[0], mode == 1 ? 1 : 0) << mode;
    EXPECT_EQ(heads[1], mode == 1 ? 0 : 1) << mode;
  }
}

TEST_F(WpPrint, TheGenericPrinterNeitherJustifiesNorDropsJustificationBlanks) {
  doc("head : <page 1 1 4 1 1>\n"
      "pf fmt=2 right=8640 : a<jblank>b<blank>c<eol>\n"
      "pe fmt=2 right=8640 : d<eod>\n");
  // The line is the first of two in its paragraph, so a justifying printer stretches it: the
  // justification blank is dropped and "ab c" goes out as a "just" request. The generic printer
  // gets the blank as an ordinary one, in a plain text request.
  struct Case {
    int generic;
    const char* first;
  } cases[] = {{0, "just x=300"}, {1, "text 7 x=300"}};
  for (const Case& c : cases) {
    prTextOnly = static_cast<int16_t>(c.generic);
    EXPECT_EQ(print(), 0);
    const std::vector<std::string> all = rec->carried();
    std::vector<std::string> runs;
    for (const std::string& l : all)
      if (starts(l, "just") || starts(l, "text")) runs.push_back(l);
    ASSERT_EQ(runs.size(), 2u) << c.generic;
    EXPECT_TRUE(starts(runs[0], c.first)) << runs[0];
    EXPECT_NE(runs[0].find(c.generic ? "\"a b c\"" : "\"ab c\""), std::string::npos) << runs[0];
  }
}

TEST_F(WpPrint, AOneLineParagraphIsJustifiedInAGeneratedArea) {
  // The flags are the third number of the page mark. A line that is both first and last in its
  // paragraph stays plain with flags 4; adding 1 or 2 to them (5 or 6) makes it come out
  // justified.
  for (int flags : {4, 5, 6}) {
    doc("head : <page 1 1 " + std::to_string(flags) + " 1 1>\npf pe fmt=2 right=8640 : a<blank>b<eod>\n");
    EXPECT_EQ(print(), 0);
    EXPECT_EQ(lines("just").size(), flags == 4 ? 0u : 1u) << flags;
  }
}

// The mark holds the tab's position low byte first: 224 + 16*256 = 4320. The run is sent whole and
// placed so that its decimal point falls on the tab: 300 + 900 - 2*30 = 1140.
TEST_F(WpPrint, ADecimalTabEndsTheNumberAtTheTab) {
  // A resolved decimal tab at 3 inches (4320 twips) before 12.50.
  doc("head : <page 1 1 4 1 1>\npf pe fmt=1 right=8640 : <mark 1 224 16 0 0 249 0>12.50<eod>\n");
  EXPECT_EQ(print(), 0);
  const std::vector<std::string> t = lines("text");
  ASSERT_EQ(t.size(), 1u);
  // Left edge 300 dots, the tab 900 dots on; "12" is two 30-dot characters.
  EXPECT_TRUE(starts(t[0], "text 7 x=1140 ")) << t[0];
}

TEST_F(WpPrint, TableColumnsPrintSideBySide) {
  doc("head : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 right=8640 : before<eol>\n"
      "table fmt=3 right=2880 : <table 1 1 1 0 0>|a1<eol>\n"
      "table fmt=3 left=4320 right=7200 : <table 1 1 2 0 0>|a2<eol>\n"
      "table fmt=3 right=2880 : <table 1 1 1 0 0>|a1b<eol>\n"
      "table spacing fmt=3 left=4320 right=7200 : <table 1 1 2 0 0>|<eol>\n"
      "pf pe fmt=1 right=8640 : after<eod>\n");
  EXPECT_EQ(print(), 0);
  std::vector<std::string> got;
  for (const std::string& s : lines("text")) {
    const size_t q = s.find('"');
    got.push_back(s.substr(q + 1, s.size() - q - 2) + "@" + std::to_string(std::atoi(s.c_str() + s.find("x=") + 2)) +
                  "," + std::to_string(wpPrintLineY(0) - std::atoi(s.c_str() + s.find("y=") + 2)));
  }
  // firstBodyLine is read after print(), as it is the job that sets it.
  const int top = wpPrintLineY(wpPrintJob.firstBodyLine) - wpPrintLineY(0);
  auto at = [&](const char* t, int x, int line) {
    return std::string(t) + "@" + std::to_string(x) + "," + std::to_string(-(top + line * 50));
  };
  EXPECT_EQ(got, (std::vector<std::string>{at("before", 300, 0), at("a1", 300, 1), at("a2", 1200, 1), at("a1b", 300, 2),
                                           at("after", 300, 3)}));
}

TEST_F(WpPrint, PicturesPrintUnlessDraftOrMissing) {
  doc("head : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 right=8640 : before<eol>\n"
      "pf pe graph fmt=1 right=8640 : <mark 253 1 0 1 0><eol>\n"
      "pf pe fmt=1 right=8640 : after<eod>\n");
  WpGraphRec* g = static_cast<WpGraphRec*>(std::calloc(1, sizeof(WpGraphRec)));
  g->gr_number = 1;
  g->gr_height = 8;
  g->gr_graphLeft = 0;
  // The sides run from 0 to 4319 twips inclusive, 3 inches wide. The height of 8 comes out as 200
  // dots, the four lines that the check on the following text adds.
  g->gr_graphRight = 4319;
  d->dc_graphs = g;
  struct Case {
    const char* file;
    int kind;
    size_t pictures;
    int errors;
  } cases[] = {
      {KORVE_TEST_DATA "/small.wpd", 1, 1, 0},
      {KORVE_TEST_DATA "/small.wpd", 0, 0, 0},
      {KORVE_TEST_DATA "/no-such-picture.cgm", 1, 0, 1},
  };
  for (const Case& c : cases) {
    std::snprintf(g->gr_file, sizeof g->gr_file, "%s", c.file);
    wpPrintKind = static_cast<uint16_t>(c.kind);
    msgErrorCount = 0;
    // A picture file that is missing is counted as an error but does not abandon the job, and the
    // room for the picture is kept even when nothing is drawn in it.
    EXPECT_EQ(print(), 0);
    const std::vector<std::string> p = lines("picture");
    EXPECT_EQ(p.size(), c.pictures) << c.file << " " << c.kind;
    EXPECT_EQ(msgErrorCount, c.errors);
    if (!p.empty()) {
      EXPECT_TRUE(starts(p[0], "picture x=300 ")) << p[0];
    }
    // The line after the picture lies its four lines further down.
    const std::vector<std::string> t = lines("text");
    ASSERT_EQ(t.size(), 2u);
    auto yOf = [](const std::string& s) { return std::atoi(s.c_str() + s.find("y=") + 2); };
    EXPECT_EQ(yOf(t[1]) - yOf(t[0]), 50 + 4 * 50);
  }
}

TEST_F(WpPrint, HeaderFontCodes) {
  wpTestPrinter.fonts.push_back(WpTestFont{"", 30, {}, 50});
  // A plain job of this document sends three font requests. %F1; picks a font that is already
  // among them, so the count stays at 3, while the bold variant needs a fourth.
  struct Case {
    const char* header;
    std::vector<std::string> runs;
    size_t fonts;  // requests 6 of the job
    const char* message;  // the warning shown, if any
  } cases[] = {
      // Font 1 bold is made for the header: its printer font goes out mid-page.
      {"a%F1B;b", {"a", "b"}, 4, ""},
      {"a%F1;b", {"a", "b"}, 3, ""},
      // Without its closing character the code prints as it stands.
      {"a%F1b", {"a%F1b"}, 3, "m2245 F ; 1"},
  };
  for (const Case& c : cases) {
    doc(kTwoPages, {c.header});
    msgErrorCount = 0;
    rec->answer(PRQ_END_PAGE, -1, 1);
    print();
    EXPECT_EQ(msgErrorCount, *c.message ? 1 : 0) << c.header;
    std::vector<std::string> runs;
    for (const std::string& s : lines("text")) {
      // The header's runs are sent ahead of the body, so the first body text ends the collecting.
      if (s.find("\"One\"") != std::string::npos) break;
      const size_t q = s.find('"');
      runs.push_back(s.substr(q + 1, s.size() - q - 2));
    }
    EXPECT_EQ(runs, c.runs) << c.header;
    EXPECT_EQ(lines("font").size(), c.fonts) << c.header;
  }
}

TEST_F(WpPrint, FootnotesPrintSmallestNumberFirst) {
  doc("head : <page 1 1 4 1 1>\n"
      "pf pe note fmt=1 right=8640 : a<mark 2 3 0 0 0 2 0>b<mark 2 1 0 0 0 1 0><eod>\n");
  // With 1 here the note numbers come out as runs of their own, apart from the text beside them.
  // The section notes test leaves this field alone and gets "a1" and "1seven" as single runs.
  d->dc_noteFont = 1;
  // Keys 2 (shown as 3) and 1 (shown as 1); key 40000 too, never referenced.
  for (int key : {2, 1, 40000}) {
    WpNoteRec* n = static_cast<WpNoteRec*>(std::calloc(1, sizeof(WpNoteRec)));
    n->nr_key = static_cast<uint16_t>(key);
    n->nr_count = 1;
    const std::string text = "note" + std::to_string(key);
    n->nr_texts = static_cast<char*>(std::calloc(1, text.size() + 1));
    std::memcpy(n->nr_texts, text.c_str(), text.size());
    // Each note goes in at the head of the list, which ends up as 40000, 1, 2. The order at the
    // page foot therefore comes from the shown numbers, 1 before 3, and not from the list or from
    // the order of the references.
    n->nr_next = d->dc_notes;
    d->dc_notes = n;
  }
  // Placement 1 prints the notes at the foot of the page, and just those referred to: 40000 has no
  // reference, so it is missing until placement 3 below prints them all.
  d->dc_pageWordA = 1;
  EXPECT_EQ(print(), 0);
  std::vector<std::string> t;
  for (const std::string& s : lines("text")) t.push_back(s.substr(s.find('"')));
  EXPECT_EQ(t, (std::vector<std::string>{"\"a\"", "\"3\"", "\"b\"", "\"1\"", "\"1\"", "\"note1\"", "\"3\"",
                                         "\"note2\""}));
  const std::vector<std::string> rules = lines("rule");
  ASSERT_EQ(rules.size(), 1u);
  const int x0 = std::atoi(rules[0].c_str() + rules[0].find("x0=") + 3);
  const int x1 = std::atoi(rules[0].c_str() + rules[0].find("x1=") + 3);
  EXPECT_EQ(x1 - x0, 360);

  // Placement 3: one more page, numbered one past the last, with every note.
  d->dc_pageWordA = 3;
  EXPECT_EQ(print(), 0);
  EXPECT_EQ(lines("page").size(), 2u);
  std::string all;
  for (const std::string& s : lines("text")) all += s.substr(s.find('"'));
  EXPECT_NE(all.find("note40000"), std::string::npos);
  for (WpNoteRec* n = d->dc_notes; n; n = n->nr_next) EXPECT_EQ(n->nr_pending, 0);
}

TEST_F(WpPrint, SectionNotesPrintOnAPageOfTheirOwn) {
  doc("head : <page 1 1 4 1 1>\n"
      "pf pe note fmt=1 right=8640 : a<mark 2 1 0 0 0 7 0><eol>\n"
      "hard : <page 2 2 4 1 1>\n"
      "pf pe fmt=1 right=8640 : b<eod>\n",
      {"S%s P%p"});
  WpPageFmt f = *sect(1);
  for (char*& t : f.texts) t = nullptr;
  f.texts[0] = const_cast<char*>("S%s P%p");
  ASSERT_EQ(wpPageFmtAdd(&f, d), 2);
  WpNoteRec* n = static_cast<WpNoteRec*>(std::calloc(1, sizeof(WpNoteRec)));
  n->nr_key = 7;
  n->nr_count = 1;
  n->nr_texts = static_cast<char*>(std::calloc(1, 8));
  std::memcpy(n->nr_texts, "seven", 5);
  d->dc_notes = n;
  // Placement 2 gives a section's notes a page after its last one. The header shows how it is
  // numbered: section 1, page 2, before section 2 starts again at page 1. Section 2 has no notes
  // and gets no such page.
  d->dc_pageWordA = 2;
  EXPECT_EQ(print(), 0);
  std::vector<std::string> pages;
  for (const std::string& s : rec->carried()) {
    // A page request opens a new string and the texts that follow are added to it, so the result
    // shows which page each run went to.
    if (s == "page") pages.emplace_back();
    else if (starts(s, "text") && !pages.empty()) pages.back() += s.substr(s.find('"')) + " ";
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"\"S1 P1\" \"a1\" ", "\"S1 P2\" \"1seven\" ", "\"S2 P1\" \"b\" "}));
}

TEST_F(WpPrint, AnAbandonedJobClosesAndClearsThePendingNotes) {
  doc("head : <page 1 1 4 1 1>\n"
      "pf pe note fmt=1 right=8640 : a<mark 2 1 0 0 0 64 156><eol>\n"
      "pf pe fmt=1 right=8640 : b<eod>\n");
  WpNoteRec* n = static_cast<WpNoteRec*>(std::calloc(1, sizeof(WpNoteRec)));
  // The mark in the text holds this key low byte first, 64 + 156*256 = 40000. It is above 32767,
  // so it would turn into -25536 if it were read as a signed 16-bit number.
  n->nr_key = 40000;
  n->nr_count = 1;
  n->nr_texts = static_cast<char*>(std::calloc(1, 8));
  std::memcpy(n->nr_texts, "far", 3);
  d->dc_notes = n;
  struct Case {
    int result;
    const char* message;
  } cases[] = {{-1, ""}, {-2, ""}, {-7, ""}, {-5, "m35101"}};
  wpTestMessageSet(35101, "m35101");
  // Each of these replies to a text request abandons the job with result 1, but only -5 brings a
  // message. The close must still come last, and the note must lose its pending mark and keep its
  // key, or the next job would start from a changed document.
  for (const Case& c : cases) {
    msgErrorCount = 0;
    rec->answer(PRQ_TEXT_AT, c.result, 2);
    EXPECT_EQ(print(), 1) << c.result;
    EXPECT_EQ(msgErrorCount, *c.message ? 1 : 0) << c.result;
    if (*c.message) {
      EXPECT_STREQ(msgLastText, c.message);
    }
    EXPECT_EQ(kinds().back(), "close") << c.result;
    EXPECT_EQ(n->nr_pending, 0);
    EXPECT_EQ(n->nr_key, 40000);
    rec->clear();
  }
  // A positive answer goes on.
  rec->answer(PRQ_TEXT_AT, 5);
  EXPECT_EQ(print(), 0);
  // The user's stop (the port's stop flag after the first run): only the
  // close follows.
  rec->answer(PRQ_TEXT_AT, 0);
  rec->failAt(PRQ_TEXT_AT);
  EXPECT_EQ(print(), 1);
  const std::vector<std::string> k = kinds();
  ASSERT_GE(k.size(), 2u);
  EXPECT_EQ(k[k.size() - 2], "text");
  EXPECT_EQ(k.back(), "close");
  EXPECT_EQ(n->nr_pending, 0);
  prAbortFlag = prStopFlag = 0;
}

TEST_F(WpPrint, ARangeOfPages) {
  doc("head : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 right=8640 : p1<eol>\n"
      "hard : <page 2 2 4 1 1>\n"
      "pf pe fmt=1 right=8640 : s2p1<eol>\n"
      "soft : <page 2 2 0 2 1>\n"
      "pf pe fmt=1 right=8640 : s2p2<eol>\n"
      "hard : <page 3 3 4 1 1>\n"
      "pf pe fmt=1 right=8640 : s3p1<eod>\n");
  WpPageFmt f = *sect(1);
  for (char*& t : f.texts) t = nullptr;
  ASSERT_EQ(wpPageFmtAdd(&f, d), 2);
  ASSERT_EQ(wpPageFmtAdd(&f, d), 3);
  // Positions are section, then page. 0, 0 leaves that end open, and page 0 with a section at the
  // end takes the section to its last page: up to 2, 0 includes s2p2, up to 2, 1 does not.
  struct Case {
    PrintPos from, to;
    std::string want;
  } cases[] = {
      {{0, 0}, {2, 0}, "p1 s2p1 s2p2"},
      {{2, 0}, {2, 1}, "s2p1"},
      {{0, 0}, {0, 0}, "p1 s2p1 s2p2 s3p1"},
  };
  for (const Case& c : cases) {
    print(1, &c.from, &c.to);
    std::string got;
    for (const std::string& s : lines("text")) {
      const size_t q = s.find('"');
      got += (got.empty() ? "" : " ") + s.substr(q + 1, s.size() - q - 2);
    }
    EXPECT_EQ(got, c.want) << c.from.sect << " " << c.to.sect << " " << c.to.page;
  }
}

TEST_F(WpPrint, PositionsAndCopiesOfTheCommand) {
  struct Case {
    const char* text;
    uint16_t sect, page;
  } cases[] = {{"s2,5", 2, 5}, {"S2p5", 2, 5}, {".", 0, 0}, {"3", 0, 3}, {"s4", 4, 0}, {"", 0, 0}};
  for (const Case& c : cases) {
    // The position starts with 9 in both fields, so a field that the parser leaves untouched
    // instead of setting to 0 shows up. A number alone is a page, and a section needs its letter,
    // in either case.
    PrintPos p{9, 9};
    wpPrintPosParse(&p, c.text);
    EXPECT_EQ(p.sect, c.sect) << c.text;
    EXPECT_EQ(p.page, c.page) << c.text;
  }
}

// The command stream of sub-operation 0: texts are CP_TEXT parameters.
std::vector<uint8_t> textParam(const std::string& t) {
  // The layout is a 1, the length in two bytes with the low one first, 0x14, the text and two
  // zeros. The length counts everything but the leading 1: for "." the vector has 7 bytes, so the
  // length is 6. It is filled in last, when the size is known.
  std::vector<uint8_t> p{1, 0, 0, 0x14};
  p.insert(p.end(), t.begin(), t.end());
  p.push_back(0);
  p.push_back(0);
  const uint16_t len = static_cast<uint16_t>(p.size() - 1);
  p[1] = static_cast<uint8_t>(len & 0xFF);
  p[2] = static_cast<uint8_t>(len >> 8);
  return p;
}

TEST_F(WpPrint, TheCommandPrintsTheCurrentDocumentAndPutsEverythingBack) {
  doc(kTwoPages);
  wpTestCursorTo(d, 3, 1);
  const WpCursor before = wpCtx.cx_cur;
  // A number of copies that is zero, negative, not a number or too large for a 64-bit integer
  // counts as one copy, which is 2 pages here. Only the valid "2" gives 4.
  struct Case {
    const char* copies;
    int pages;
  } cases[] = {{"0", 2}, {"-3", 2}, {"x", 2}, {"2", 4}, {"99999999999999999999", 2}};
  for (const Case& c : cases) {
    std::vector<uint8_t> s{0};
    for (const std::string& t : {std::string("[]")}) {
      auto p = textParam(t);
      s.insert(s.end(), p.begin(), p.end());
    }
    s.push_back(1);
    for (const std::string& t : {std::string(c.copies), std::string("."), std::string(".")}) {
      auto p = textParam(t);
      s.insert(s.end(), p.begin(), p.end());
    }
    s.push_back(0);
    rec->clear();
    // Taken after the last byte was added, since a growing vector may move its storage and leave
    // the cursor pointing at the old one.
    cmdCursor = s.data();
    wpPrintCommand();
    EXPECT_EQ(static_cast<int>(lines("page").size()), c.pages) << c.copies;
    EXPECT_EQ(wpCtx.cx_doc, d);
    EXPECT_EQ(wpCtx.cx_cur.cu_line, before.cu_line);
    EXPECT_EQ(wpCtx.cx_cur.cu_pos, before.cu_pos);
  }
  // A name that is no file.
  std::vector<uint8_t> s{0};
  auto p = textParam("no-such-document-here");
  s.insert(s.end(), p.begin(), p.end());
  rec->clear();
  cmdCursor = s.data();
  wpPrintCommand();
  EXPECT_STREQ(msgLastText, "m2004");
  EXPECT_TRUE(rec->carried().empty());
  EXPECT_EQ(wpCtx.cx_doc, d);
}

TEST_F(WpPrint, ALockedDocumentWithChangesIsRefused) {
  doc(kTwoPages);
  d->dc_lock[0] = 1;
  d->dc_changed = 3;
  FileRec f{};
  std::snprintf(d->dc_file.path, sizeof d->dc_file.path, "%s", KORVE_TEST_DATA "/small.wpd");
  std::vector<uint8_t> s{0};
  auto p = textParam(KORVE_TEST_DATA "/small.wpd");
  s.insert(s.end(), p.begin(), p.end());
  // The document must be in the open list to be found by name.
  d->dc_next = wpDocList;
  wpDocList = d;
  cmdCursor = s.data();
  wpPrintCommand();
  EXPECT_STREQ(msgLastText, "m2202");
  EXPECT_TRUE(rec->carried().empty());
  wpDocList = d->dc_next;
  d->dc_next = nullptr;
  (void)f;
}

TEST_F(WpPrint, TheSheetValuesGoBothWays) {
  // The option reader's case map: ASCII letters.
  static uint8_t lower[256];
  // Only the 26 capitals are moved, by 32 ('A' 65 to 'a' 97); other bytes map to themselves. The
  // earlier map is put back as soon as the file is loaded.
  for (int i = 0; i < 256; ++i) lower[i] = static_cast<uint8_t>(i >= 'A' && i <= 'Z' ? i + 32 : i);
  uint8_t* keptMap = chrLowerMap;
  chrLowerMap = lower;
  FileRec file{};
  OptRec* list = optListLoad(KORVE_BUILD_ROOT "/zqsys/wpprint.def", &file, 0, FM_READ);
  chrLowerMap = keptMap;
  ASSERT_NE(list, nullptr);
  // Filled from a format and changed in one header text only: the others stay.
  doc(kTwoPages, {"one", "two", "", "", "", "", "", "", "", "", "foot"});
  WpSectRec* s = sect();
  s->leftMargin = 1800;
  ASSERT_EQ(wpPrintOptFill(list, s, 0), 1);
  EXPECT_STREQ(optFind(list, 21)->opt_text, "1.25");
  EXPECT_STREQ(optFind(list, 3)->opt_text, "two");
  OptRec* h2 = optFind(list, 3);
  // The old text is freed and the new one taken from memAlloc, so that the option still holds
  // memory of the same allocator when the list is freed.
  memFree(&h2->opt_text);
  h2->opt_text = static_cast<char*>(memAlloc(8));
  std::snprintf(h2->opt_text, 8, "%s", "TWO");
  h2->opt_changed = 1;
  // Comparing the pointer and not the text shows that the header nobody changed was left alone,
  // not replaced by an equal copy.
  char* before = s->texts[0];
  EXPECT_EQ(wpPrintOptApply(list, s, 0) & 1, 1);
  EXPECT_EQ(s->texts[0], before);
  EXPECT_STREQ(s->texts[1], "TWO");
  EXPECT_STREQ(s->texts[10], "foot");
  EXPECT_EQ(s->leftMargin, 1800);
  // An inch value shown as stored keeps its twips (1000 would read back as 999).
  s->topMargin = 1000;
  // 1000 twips are shown as 0.694, and 0.694*1440 = 999.36 would come back as 999. With the
  // changed marks cleared, the apply must leave the stored 1000 as it is.
  ASSERT_EQ(wpPrintOptFill(list, s, 0), 1);
  for (OptRec* o = list->opt_next; o; o = o->opt_next) o->opt_changed = 0;
  wpPrintOptApply(list, s, 0);
  EXPECT_EQ(s->topMargin, 1000);
  optListFree(list, &file);
}

TEST_F(WpPrint, SectionsByNumberAndTheUntitledDocument) {
  doc("head : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 right=8640 : One<eol>\n"
      "hard : <page 2 2 4 1 1>\n"
      "pf pe fmt=1 right=8640 : Two<eod>\n");
  WpPageFmt f = *sect(1);
  for (char*& t : f.texts) t = nullptr;
  f.linesPerPage = 40;
  ASSERT_EQ(wpPageFmtAdd(&f, d), 2);
  wpTestCursorTo(d, 1, 0);
  EXPECT_EQ(wpPrintOptFindSection(1), sect(1));
  EXPECT_EQ(wpPrintOptFindSection(2), sect(2));
  EXPECT_EQ(wpPrintOptFindSection(3), nullptr);
  EXPECT_EQ(wpPrintOptFindSection(0), nullptr);

  // New defaults reach an untitled document nobody changed.
  WpPageFmt& defaults = wpCtx.cx_prefs->pf_pageFmt;
  defaults.texts[0] = static_cast<char*>(std::calloc(1, 8));
  std::memcpy(defaults.texts[0], "Head", 4);
  defaults.linesPerPage = 33;
  // Makes d the untitled document that the call looks for. With changes in it the call returns 0
  // and leaves it alone; without them it returns 1 and section 1 takes the new defaults.
  wpDocMade = d;
  d->dc_changed = 3;
  EXPECT_EQ(wpPrintOptDefaultsToUntitled(1), 0);
  d->dc_changed = 0;
  EXPECT_EQ(wpPrintOptDefaultsToUntitled(1), 1);
  EXPECT_STREQ(sect(1)->texts[0], "Head");
  // The section must have a string of its own: with a shared pointer, freeing or editing the text
  // on one side would spoil the other.
  EXPECT_NE(sect(1)->texts[0], defaults.texts[0]);
  EXPECT_EQ(sect(1)->linesPerPage, 33);
  wpDocMade = nullptr;
}

TEST_F(WpPrint, InchesAsTheSheetsShowThem) {
  // Twips are divided by 1440 and shown with up to three decimals, without trailing zeros: 1800
  // gives 1.25, and 1000 gives 0.6944, cut to 0.694. The separator comes from mathDecimalSep, so
  // it is put back afterwards.
  struct Case {
    int twips;
    char sep;
    const char* want;
  } cases[] = {{1440, '.', "1"}, {1800, '.', "1.25"}, {1800, ',', "1,25"}, {0, '.', "0"}, {1000, '.', "0.694"}};
  const char keep = mathDecimalSep;
  for (const Case& c : cases) {
    mathDecimalSep = c.sep;
    char out[32];
    EXPECT_STREQ(wpInchText(out, c.twips), c.want) << c.twips;
  }
  mathDecimalSep = keep;
}



// F6 on a value of the section sheet asks for a section number and loads
// that section's values into the sheet, marked as changed, so F10 gives the
// cursor's section all of them (the open field's among them); a number
// without a section says so and leaves the sheet as it was.
TEST_F(WpPrintAsking, F6LoadsAnotherSectionsValuesIntoTheSheet) {
  enum { F6 = 320, F10 = 324, UP = 328, DOWN = 336, ENTER = 749 };
  static uint8_t lower[256];
  for (int i = 0; i < 256; ++i) lower[i] = static_cast<uint8_t>(i >= 'A' && i <= 'Z' ? i + 32 : i);
  uint8_t* keptMap = chrLowerMap;
  chrLowerMap = lower;
  const char* keptInstall = sysInstallPath;
  sysInstallPath = KORVE_BUILD_ROOT "/";
  wpTestMessageSet(130, "Section %d");
  wpTestMessageSet(1123, "Section:");
  wpTestMessageSet(1147, "m1147");
  wpTestMessageSet(2182, "m2182");
  // The sheet shows the paper by the names of its bin and size.
  static std::deque<std::string> names;
  // A deque does not move its elements when it grows at the end, so the c_str() pointers given out
  // earlier stay valid. Being static, the names also outlast the test.
  for (int code = 1; code <= 11; ++code)
    wpTestMessageSet(PAPER_MSG_BIN_BASE + code, names.emplace_back("bin" + std::to_string(code)).c_str());
  for (int n = 34036; n <= 34056; ++n) wpTestMessageSet(n, names.emplace_back("size" + std::to_string(n)).c_str());
  for (int n = 34247; n <= 34249; ++n) wpTestMessageSet(n, names.emplace_back("size" + std::to_string(n)).c_str());
  ASSERT_EQ(paperNamesLoad(), 1);
  doc("head : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 right=8640 : One<eol>\n"
      "hard : <page 2 2 4 1 1>\n"
      "pf pe fmt=1 right=8640 : Two<eod>\n",
      {"first head"});
  WpPageFmt f = *sect(1);
  for (char*& t : f.texts) t = nullptr;
  f.texts[0] = const_cast<char*>("second head");
  f.texts[10] = const_cast<char*>("second foot");
  f.topMargin = 2880;
  f.leftMargin = 1800;
  ASSERT_EQ(wpPageFmtAdd(&f, d), 2);
  const uint16_t bottom = sect(1)->bottomMargin, top = sect(1)->topMargin, left = sect(1)->leftMargin;
  // The two sections must differ in these values, otherwise loading section 2 into the sheet could
  // not be told from leaving it alone.
  ASSERT_NE(top, 2880);
  ASSERT_NE(left, 1800);
  // The order of the cases matters: section 7 does not exist, so that case leaves section 1 as it
  // was, while the second one overwrites it. The last message is the prompt itself when the
  // section is found.
  struct Case {
    const char* typed;
    const char* head;
    const char* foot;
    int top, left;
    const char* message;
  } cases[] = {
      {"7", "first head", nullptr, top, left, "m2182"},
      {"2", "second head", "second foot", 2880, 1800, "Section:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    wpTestCursorTo(d, 1, 0);
    ASSERT_EQ(wpCtx.cx_cur.cu_sectNum, 1);
    ASSERT_EQ(sect(1)->topMargin, top);
    msgLastText[0] = 0;
    // Down stops at the last option; four Ups reach the top margin.
    std::vector<int> keys(40, DOWN);
    // Only the first character of typed is sent, so a section number here has one digit.
    for (int k : std::initializer_list<int>{UP, UP, UP, UP, F6, c.typed[0], ENTER, F10}) keys.push_back(k);
    for (int k : keys) wpTestKeys({k});
    EXPECT_EQ(wpPrintOptions(0), 1);
    EXPECT_EQ(wpTestKeysLeft(), 0);
    EXPECT_STREQ(msgLastText, c.message);
    WpSectRec* s = sect(1);
    EXPECT_STREQ(s->texts[0], c.head);
    if (c.foot) EXPECT_STREQ(s->texts[10], c.foot);
    else EXPECT_EQ(s->texts[10], nullptr);
    EXPECT_EQ(s->topMargin, c.top);
    EXPECT_EQ(s->leftMargin, c.left);
    EXPECT_EQ(s->bottomMargin, bottom);
    EXPECT_STREQ(sect(2)->texts[0], "second head");
  }
  sysInstallPath = keptInstall;
  chrLowerMap = keptMap;
}

// The defaults sheet needs the user's copy of "wpprint.def" open for writing:
// when the file layer can only open it for reading (any reason: permissions,
// another session's lock), the sheet says so with 2050 and does not open.
int (*keptOpenHook)(FileRec*);
int refuseWritingPrintDefaults(FileRec* f) {
  const std::string path = f->path;
  // The length is checked first because size() is unsigned: for a path shorter than the 11
  // characters of the name, size() - 11 would wrap round to a huge position. Opens for reading and
  // other files go on to the kept hook.
  if ((f->mode & 0x8002) && path.size() >= 11 && path.compare(path.size() - 11, 11, "wpprint.def") == 0) return 0;
  return keptOpenHook(f);
}

TEST_F(WpPrintAsking, TheDefaultsSheetOfAFileOpenOnlyForReadingSays2050) {
  static uint8_t lower[256];
  for (int i = 0; i < 256; ++i) lower[i] = static_cast<uint8_t>(i >= 'A' && i <= 'Z' ? i + 32 : i);
  uint8_t* keptMap = chrLowerMap;
  chrLowerMap = lower;
  const char* keptInstall = sysInstallPath;
  sysInstallPath = KORVE_BUILD_ROOT "/";
  // Must be saved before the replacement goes in, as the replacement passes calls on through it.
  keptOpenHook = fileHooks.open;
  fileHooks.open = refuseWritingPrintDefaults;
  const char* settings = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(settings, nullptr);
  const std::string own = std::string(settings) + "/korvelune/wpprint.def";
  std::filesystem::create_directories(std::string(settings) + "/korvelune");
  // The user's own copy has to exist, so that what fails is opening it for writing and not finding
  // it. It is removed again at the end.
  std::filesystem::copy_file(KORVE_BUILD_ROOT "/zqsys/wpprint.def", own,
                             std::filesystem::copy_options::overwrite_existing);
  wpTestMessageSet(2050, "m2050");
  doc(kTwoPages);
  msgLastText[0] = 0;
  wpTestKeys({324});  // F10, were the sheet to open
  EXPECT_EQ(wpPrintOptions(1), 0);
  EXPECT_STREQ(msgLastText, "m2050");
  // The queued F10 is still there, which shows that the sheet did not open and read it.
  EXPECT_EQ(wpTestKeysLeft(), 1);
  std::remove(own.c_str());
  fileHooks.open = keptOpenHook;
  sysInstallPath = keptInstall;
  chrLowerMap = keptMap;
}

TEST_F(WpPrintAsking, PaperQuestions) {
  wpTestMessageSet(0x8000 | 35108, "m35108 (Y/N)");
  wpTestMessageSet(0x8000 | 33842, "m33842");
  doc(kTwoPages);
  // The section itself stays landscape: the first job prints upright after the "y", yet the second
  // one asks for landscape again and puts the question anew, as the answer holds for one job.
  sect()->paper.pp_orient = PAPER_LANDSCAPE;
  // Refused in landscape: asked once, then portrait.
  rec->answer(PRQ_PAPER, -3, 1);
  wpTestKeys({'y'});
  EXPECT_EQ(print(), 0);
  const std::vector<std::string> papers = lines("paper");
  ASSERT_EQ(papers.size(), 2u);
  EXPECT_NE(papers[0].find("orient=4"), std::string::npos) << papers[0];
  EXPECT_NE(papers[1].find("orient=3"), std::string::npos) << papers[1];
  EXPECT_EQ(lines("page").size(), 2u);
  // Declined: the job ends with the close alone.
  rec->answer(PRQ_PAPER, -3, 1);
  wpTestKeys({'n'});
  EXPECT_EQ(print(), 1);
  EXPECT_EQ(kinds().back(), "close");
  EXPECT_EQ(lines("page").size(), 0u);
  EXPECT_EQ(wpTestKeysLeft(), 0);
}

}  // namespace print_test
