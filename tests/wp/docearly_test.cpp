// Documents of the earlier format: fixtures written at test time by
// data/make_early_doc.py (python3 struct, byte by byte), loaded through the
// import and the load driver; the header's checks and values, the text
// tokens, the rulers the tabs make, marks, footnotes, graphs, the password
// with the own cipher, and the loaded document saved as text and as a
// document of the current format that loads back the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/msg.h"
#include "core/pwkey.h"
#include "supervisor/keys/msgshow.h"
#include "tests/wp/wp_support.h"
#include "wp/files/docearly.h"
#include "wp/files/docfile.h"
#include "wp/model/tables.h"
#include "tests/common/need_tool.h"

namespace {

enum : int { EARLY_K_ENTER = 749, EARLY_K_ESC = 763 };

std::string earlyReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class EarlyDoc : public WpScreenTest {
 protected:
  static std::string dir;
  static void SetUpTestSuite() {
    dir = "/tmp/korve-early-" + std::to_string(getpid());
    const std::string cmd = "rm -rf " + dir + " && python3 " KORVE_TEST_DATA "/make_early_doc.py " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void TearDownTestSuite() { std::system(("rm -rf " + dir).c_str()); }

  void SetUp() override {
    WpScreenTest::SetUp();
    docUpcallsReset();
    docUp.module = [] { return 2; };
    pwRounds = 1000;
    wpTestPrinter.fonts = {{"Mono", 30, {}}, {"Prop", 0, std::vector<int16_t>(256, 40)}};
    wpFileCallsReset();
    wpAutoPaginate = 0;
    for (int n : {2015, 2103, 2144, 2145, 2170, 2252, 2253}) wpTestMessageSet(n, ("m" + std::to_string(n)).c_str());
    for (int n : {34826, 34892, 34943}) wpTestMessageSet(n | 0x8000, ("m" + std::to_string(n)).c_str());
    wpTestMessageSet(80, "PDTNLRCFS;");
    msgLastText[0] = 0;
  }
  void TearDown() override {
    docUpcallsReset();
    wpFileCallsReset();
    WpScreenTest::TearDown();
  }
  static std::string path(const std::string& name) { return dir + "/" + name; }

  // Loads a file into a new document (kept for freeing): through the load
  // driver, or the import alone; the flags.
  int load(const std::string& name, WpDocRec** out, bool importOnly = false) {
    FileRec f{};
    EXPECT_TRUE(fileBuildName(path(name).c_str(), FOLDER_AS_TYPED, nullptr, &f));
    EXPECT_TRUE(fileOpen(&f, FM_READ));
    WpDocRec* d = wpDocNew(path(name).c_str());
    msgLastText[0] = 0;
    const int flags = importOnly ? wpLoadEarlier(&f, d) : wpLoadFile(&f, d);
    fileClose(&f);
    docs.push_back(d);
    *out = d;
    return flags;
  }
  // Saves the document to a new file with the writer of its kind: the bytes.
  std::string save(WpDocRec* d, const std::string& name, bool asText) {
    use(d);
    FileRec f{};
    EXPECT_TRUE(fileBuildName(path(name).c_str(), FOLDER_AS_TYPED, nullptr, &f));
    EXPECT_TRUE(fileCreate(&f));
    const int ok = asText ? wpTextWrite(&f) : wpDocWrite(&f);
    fileClose(&f);
    return ok ? earlyReadAll(path(name)) : std::string();
  }
  // The codes of line n.
  static std::string codes(WpDocRec* d, int n) { return wpTestDumpCodes(d, wpTestLine(d, n)); }
  // The ruler of line n's format.
  static const WpRulerRec* rulerOf(WpDocRec* d, int n) {
    return d->dc_rulers[d->dc_fmts[wpTestLine(d, n)->ln_fmt]->fm_ruler];
  }
  static bool hasStop(const WpRulerRec* r, int pos, int kind) {
    for (int i = 0; i < r->rl_count; ++i)
      if (r->rl_stops[i].rs_pos == pos && r->rl_stops[i].rs_kind == kind) return true;
    return false;
  }
};
std::string EarlyDoc::dir;

// ---- the header --------------------------------------------------------------------------
TEST_F(EarlyDoc, HeaderChecks) {
  struct Case {
    const char* file;
    const char* message;  // "" loads
  } cases[] = {
      {"byte0", "m2252"},     {"byte1", "m2252"},  {"byte2", "m2252"},   {"version1", "m2253"},
      {"version99", "m2253"}, {"v6zero", ""},      {"v6minus", "m2252"}, {"v7minus", ""},
      {"v7zero", "m2252"},    {"badsum", "m2252"}, {"v10", ""},          {"v10no224", "m2252"},
      {"bad224", "m2252"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WpDocRec* d;
    const int flags = load(std::string(c.file) + ".doc", &d, true);
    EXPECT_STREQ(msgLastText, c.message);
    EXPECT_EQ(flags, *c.message ? 0 : WP_LOAD_OK | WP_LOAD_REFORMAT);
  }
}

TEST_F(EarlyDoc, HeaderValuesBecomeTheDocumentsAndItsSection) {
  struct Case {
    const char* file;
    int pitch, density, pageWidth, topMargin, leftEdge;
  } cases[] = {
      // 80 columns at pitch 10 are 8 inches, taken as 8.5.
      {"pitch10", 10, 1, 12240, 6 * 240, 1440},
      {"pitch12", 12, 2, 9600, 6 * 180, 1200},
      {"pitch17", 17, 2, 10165, 6 * 180, 847},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WpDocRec* d;
    const int flags = load(std::string(c.file) + ".doc", &d);
    ASSERT_NE(flags, 0) << msgLastText;
    EXPECT_EQ(flags & (WP_LOAD_OK | WP_LOAD_REFORMAT), WP_LOAD_OK | WP_LOAD_REFORMAT);
    EXPECT_EQ(d->dc_changed, WP_CHANGED);
    EXPECT_EQ(d->dc_defPitch, c.pitch);
    EXPECT_EQ(d->dc_defLeft, c.leftEdge);
    ASSERT_GE(d->dc_sectCount, 2);
    const WpSectRec* s = d->dc_sects[1];
    EXPECT_EQ(s->lineDensity, c.density);
    EXPECT_EQ(s->pageWidth, c.pageWidth);
    EXPECT_EQ(s->topMargin, c.topMargin);
    EXPECT_EQ(s->pageHeight, 66 * (c.density == 1 ? 240 : 180));
    EXPECT_EQ(d->dc_tableGap, 720);
    EXPECT_EQ(d->dc_keepLines, 1);
    EXPECT_EQ(d->dc_noteFont, 3);
    EXPECT_EQ(wpTestDumpLine(d, d->dc_head).substr(wpTestDumpLine(d, d->dc_head).find(':')), ": <page 1 1 4 1 1>");
  }
}

TEST_F(EarlyDoc, SummaryIsDroppedWithAWord) {
  WpDocRec* d;
  ASSERT_NE(load("summary.doc", &d), 0);
  EXPECT_STREQ(msgLastText, "m2015");
}

// Version 9 header texts: '%' doubled, the alignment letter in front, the
// page number's field first in the header (position 7) and at the first
// text's end (byte 54), the top margin less the page number's two lines.
TEST_F(EarlyDoc, EarlyHeaderTextsAreConverted) {
  WpDocRec* d;
  ASSERT_NE(load("headers.doc", &d), 0) << msgLastText;
  const WpSectRec* s = d->dc_sects[1];
  ASSERT_TRUE(s->texts[0] && s->texts[1] && s->texts[3]);
  EXPECT_STREQ(s->texts[0], "%P");
  EXPECT_STREQ(s->texts[1], "%CTitle 10%%%R%D");
  EXPECT_EQ(s->texts[2], nullptr);
  EXPECT_STREQ(s->texts[3], "%CSub");
  ASSERT_TRUE(s->texts[10]);
  EXPECT_STREQ(s->texts[10], "%CFoot");
  EXPECT_EQ(s->topMargin, 4 * 240);
}

// ---- the text --------------------------------------------------------------------------
TEST_F(EarlyDoc, TextTokens) {
  struct Case {
    const char* file;
    const char* line1;  // codes of the first line; null: the message below
    const char* message;
  } cases[] = {
      {"blanks", "<font 0><font 0>a<blank>b<blank><jblank>c<blank><jblank><jblank>d<blank><jblank><jblank><jblank>e<eod>", ""},
      {"blank250", "<font 0><font 0>a<blank><jblank><jblank><jblank>b<eod>", ""},
      {"tok234", "<font 0><font 0>co<shyin>op<eod>", ""},
      {"literal", "<font 0><font 0>x<lit 99><eod>", ""},
      {"run511", nullptr, ""},
      {"run512", nullptr, "m2252"},
      {"font13", nullptr, "m2252"},
      {"fontstyle13", nullptr, "m2252"},
      {"note11", nullptr, "m2252"},
      {"note75", nullptr, ""},
      {"note76", nullptr, "m2252"},
      {"notelen", nullptr, "m2252"},
      {"notedangling", nullptr, "m2252"},  // a reference to no footnote record
      {"graphshort", nullptr, "m2252"},
      {"noend", nullptr, "m2252"},
      {"bad225", nullptr, "m2252"},
      {"bad226", nullptr, "m2252"},
      {"bad243", nullptr, "m2252"},
      {"bad252", nullptr, "m2252"},
      {"bad254", nullptr, "m2252"},
  };
  WpDocRec* keepList = wpDocList;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WpDocRec* d;
    const int flags = load(std::string(c.file) + ".doc", &d);
    EXPECT_STREQ(msgLastText, c.message);
    EXPECT_EQ(flags == 0, *c.message != 0);
    if (c.line1) {
      EXPECT_EQ(codes(d, 1), c.line1);
    }
    EXPECT_EQ(wpDocList, keepList);
  }
}

TEST_F(EarlyDoc, FontsAreDefinedAndChangedInPairs) {
  WpDocRec* d;
  ASSERT_NE(load("font.doc", &d), 0) << msgLastText;
  EXPECT_EQ(codes(d, 1), "<font 0><font 0>a<font 0><font 33>Bold<font 33><font 12>z<eod>");
  for (int n : {0, 1, 10, 12, 33}) EXPECT_NE(d->dc_fonts[n], nullptr) << n;
  EXPECT_EQ(d->dc_fonts[11], nullptr);
  EXPECT_EQ(d->dc_fonts[4]->fs_desc.fi_flags, 4385);
}

TEST_F(EarlyDoc, TabsMakeTheRulersOfTheirPageRegions) {
  WpDocRec* d;
  ASSERT_NE(load("tab40.doc", &d), 0) << msgLastText;
  EXPECT_EQ(codes(d, 1), "<font 0><font 0>a<tab>b<eod>");
  EXPECT_TRUE(hasStop(rulerOf(d, 1), 40 * 144, 1));
  EXPECT_EQ(d->dc_ruler->rl_count, 0);  // the header had none

  // A tab before the page break's next paragraph end counts for the first
  // region; the one after it makes the second region's ruler.
  ASSERT_NE(load("pagebreak.doc", &d), 0) << msgLastText;
  int withA = -1, withC = -1;
  for (int n = 1; n <= wpTestLineCount(d); ++n) {
    const std::string c = codes(d, n);
    if (c.rfind("a<tab>", 0) == 0) withA = n;
    if (c.rfind("c<tab>", 0) == 0) withC = n;
  }
  ASSERT_GT(withA, 0);
  ASSERT_GT(withC, 0);
  EXPECT_TRUE(hasStop(rulerOf(d, withA), 30 * 144, 1));
  EXPECT_FALSE(hasStop(rulerOf(d, withA), 50 * 144, 1));
  EXPECT_TRUE(hasStop(rulerOf(d, withC), 50 * 144, 1));
  EXPECT_FALSE(hasStop(rulerOf(d, withC), 30 * 144, 1));
  EXPECT_NE(wpTestLine(d, withA - 1)->ln_kind & LK_PAGE_HARD, 0);

  // A position: tabs up to it, then its mark with the gap.
  ASSERT_NE(load("position.doc", &d), 0) << msgLastText;
  EXPECT_EQ(codes(d, 1), "<font 0><font 0>a<tab><mark 1 224 16 160 5 249 0>b<eod>");
  EXPECT_TRUE(hasStop(rulerOf(d, 1), 30 * 144, 2));
}

TEST_F(EarlyDoc, MarksOfOneNameGetNumbersButTheLastRead) {
  WpDocRec* d;
  ASSERT_NE(load("marks.doc", &d), 0) << msgLastText;
  // The first mark goes after the first shown code of the line before.
  EXPECT_EQ(codes(d, 1), "<font 0><font 0>o<named abc2>ne<eol>");
  EXPECT_EQ(codes(d, 3), "t<named abc>hree<eol>");
  EXPECT_STREQ(d->dc_marks->mk_name, "abc");
  EXPECT_STREQ(d->dc_marks->mk_next->mk_name, "abc2");
}

TEST_F(EarlyDoc, FootnotesAndTheirReferences) {
  WpDocRec* d;
  ASSERT_NE(load("note.doc", &d), 0) << msgLastText;
  EXPECT_EQ(codes(d, 1), "<font 0><font 0>See<mark 2 1 0 2 0 1 0>.<eod>");
  ASSERT_NE(d->dc_notes, nullptr);
  EXPECT_EQ(d->dc_notes->nr_key, 1);
  EXPECT_EQ(d->dc_notes->nr_count, 2);
  EXPECT_STREQ(d->dc_notes->nr_texts, "A note.");
  EXPECT_NE(wpTestLine(d, 1)->ln_flags & LN_HAS_NOTE, 0);
}

TEST_F(EarlyDoc, GraphAreas) {
  WpDocRec* d;
  ASSERT_NE(load("graph.doc", &d), 0) << msgLastText;
  const WpGraphRec* g = d->dc_graphs;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->gr_placement, 1);
  EXPECT_EQ(g->gr_width, 20 * 144);
  EXPECT_EQ(g->gr_height, 4);
  EXPECT_STREQ(g->gr_file, "pic.cgm");
  EXPECT_EQ(g->gr_textLeft, 30 * 144);
  EXPECT_EQ(g->gr_graphLeft, 10 * 144);  // the left text edge less the width
  EXPECT_EQ(g->gr_graphRight, 27 * 144);  // ... less three columns
  // Each line beside the graph starts with its reference in a chunk of its
  // own; the index counts half lines from the graph's first line.
  EXPECT_EQ(codes(d, 1), "<mark 253 1 0 1 0>|<font 0><font 0>Besidethe<eol>");
  EXPECT_EQ(codes(d, 2), "<mark 253 1 0 3 0>|graph<eol>");
  EXPECT_NE(wpTestLine(d, 2)->ln_flags & LN_GRAPH_SIDE1, 0);
  EXPECT_EQ(codes(d, 3), "after<eod>");  // four half lines: the area ends
  EXPECT_EQ(wpTestLine(d, 3)->ln_flags & LN_GRAPH_ANY, 0);

  ASSERT_NE(load("graphline.doc", &d), 0) << msgLastText;
  EXPECT_EQ(codes(d, 2), "<mark 253 1 0 8 0>|<eol>");
  EXPECT_NE(wpTestLine(d, 2)->ln_flags & LN_GRAPH, 0);
  EXPECT_EQ(codes(d, 3), "after<eod>");

  // A graph line does not stand first: the start font's line comes before it.
  ASSERT_NE(load("graphfirst.doc", &d), 0) << msgLastText;
  EXPECT_EQ(codes(d, 1), "<font 0><font 0><eol>");
  EXPECT_NE(wpTestLine(d, 2)->ln_flags & LN_GRAPH, 0);
}

// A format record (244) applies from its paragraph's start; a held one (245)
// waits for what applies a format next, and a hanging indent ends with its
// paragraph.
TEST_F(EarlyDoc, LineFormatsAndHangingIndents) {
  WpDocRec* d;
  ASSERT_NE(load("format.doc", &d), 0) << msgLastText;
  const WpFmtRec* two = d->dc_fmts[wpTestLine(d, 2)->ln_fmt];
  EXPECT_EQ(two->fm_left, 20 * 144);
  EXPECT_EQ(two->fm_right, 60 * 144);
  EXPECT_EQ(two->fm_align, 1);
  EXPECT_EQ(two->fm_spacing, 4);
  EXPECT_EQ(wpTestLine(d, 3)->ln_fmt, wpTestLine(d, 2)->ln_fmt);  // "three": the held format not applied
  EXPECT_EQ(wpTestLine(d, 4)->ln_fmt, wpTestLine(d, 2)->ln_fmt);

  ASSERT_NE(load("hanging.doc", &d), 0) << msgLastText;
  const WpFmtRec* first = d->dc_fmts[wpTestLine(d, 1)->ln_fmt];
  const WpFmtRec* next = d->dc_fmts[wpTestLine(d, 2)->ln_fmt];
  EXPECT_EQ(first->fm_indent, -5 * 144);
  EXPECT_EQ(wpTestLine(d, 1)->ln_left, 5 * 144);
  EXPECT_EQ(next->fm_indent, 0);
  EXPECT_EQ(wpTestLine(d, 2)->ln_left, 10 * 144);
}

// ---- what a loaded document becomes ---------------------------------------------------------
TEST_F(EarlyDoc, SavedAsTextGivesTheTextWritten) {
  WpDocRec* d;
  ASSERT_NE(load("plain.doc", &d), 0) << msgLastText;
  // A new text file: UTF-8 with LF line ends; iconv reads it back as the
  // program's own characters.
  ASSERT_FALSE(save(d, "plain.out", true).empty());
  const std::string cmd = "iconv -f utf-8 -t windows-1252 " + path("plain.out") + " > " + path("plain.back");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(earlyReadAll(path("plain.back")), earlyReadAll(path("plain.txt")));
}

TEST_F(EarlyDoc, SavedAsDocumentLoadsBackTheSame) {
  for (const char* name : {"full", "graph", "graphfirst", "marks", "note", "pagebreak", "headers"}) {
    SCOPED_TRACE(name);
    WpDocRec* d;
    ASSERT_NE(load(std::string(name) + ".doc", &d), 0) << msgLastText;
    const std::string bytes = save(d, std::string(name) + ".now", false);
    ASSERT_GT(bytes.size(), 40u);
    const size_t head = DOC_FIXED + memGetUShort(bytes.data() + 4);
    EXPECT_EQ(bytes.substr(head, 4), std::string("\x80\x1B\x05\x02", 4));
    WpDocRec* again;
    ASSERT_NE(load(std::string(name) + ".now", &again), 0) << msgLastText;
    // The converted text opens with the start font as a pair of its own; the
    // saved file names it as the start font, which loads as the line's font.
    std::string want = wpTestDump(d);
    const size_t pair = want.find(" : <font 0><font 0>");
    if (pair != std::string::npos) want.erase(pair + 3, 16);
    EXPECT_EQ(wpTestDump(again), want);
  }
}

// Mutated fixtures, their header kept sound (the checksum made again, no
// password byte) so that the changes reach the records and the text: each
// loads or ends in one of the load's messages, the document list as before.
TEST_F(EarlyDoc, MutatedDocumentsEndInTheirMessages) {
  const std::vector<std::string> allowed = {"m2252", "m2253", "m2170", "m34826", "m34943", ""};
  WpDocRec* keepList = wpDocList;
  uint32_t state = 4242;
  auto next = [&state] { return state = state * 1103515245u + 12345u; };
  for (const char* name : {"full", "graph", "graphline", "marks", "note", "pagebreak", "headers", "position",
                           "font", "hanging", "format", "v10"}) {
    const std::string good = earlyReadAll(path(std::string(name) + ".doc"));
    ASSERT_GT(good.size(), 100u);
    for (int round = 0; round < 120; ++round) {
      std::string bad = good;
      const int edits = 1 + static_cast<int>(next() % 4);
      for (int e = 0; e < edits; ++e) {
        const size_t at = 5 + next() % (bad.size() - 5);
        bad[at] = static_cast<char>(next() >> 8);
      }
      if (next() % 8 == 0) bad.resize(bad.size() - 1 - next() % (bad.size() / 2));
      uint16_t sum = static_cast<uint8_t>(bad[3]) > 6 ? 0xFFFF : 0;
      for (int i = 2; i <= 85; ++i) sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(bad[static_cast<size_t>(i)]));
      uint8_t word[2];
      memPutShort(word, static_cast<uint16_t>(-sum));
      bad[86] = static_cast<char>(word[0]);
      bad[87] = static_cast<char>(word[1]);
      std::ofstream(path("m.doc"), std::ios::binary | std::ios::trunc) << bad;
      WpDocRec* d;
      const int flags = load("m.doc", &d);
      bool ok = false;
      for (const std::string& a : allowed) ok = ok || a == msgLastText;
      EXPECT_TRUE(ok) << name << " " << round << " " << msgLastText;
      if (!flags) {
        EXPECT_NE(std::string(msgLastText), "") << name << " " << round;
      }
      EXPECT_EQ(wpDocList, keepList);
      if (flags) {
        // What loads, saves in the current format and loads back.
        EXPECT_FALSE(save(d, "m.now", false).empty()) << name << " " << round << " " << msgLastText;
        WpDocRec* again;
        EXPECT_NE(load("m.now", &again), 0) << name << " " << round << " " << msgLastText;
      }
    }
  }
}

// ---- the password ------------------------------------------------------------------------
TEST_F(EarlyDoc, PasswordIsAskedThreeTimes) {
  if (std::system("test -f " KORVE_BUILD_ROOT "/resource/kp_res.qrf") != 0) KORVE_MISSING("no resource file");
  const char* savedInstall = sysInstallPath;
  sysInstallPath = KORVE_BUILD_ROOT "/";
  auto typed = [](const char* text) {
    for (const char* p = text; *p; ++p) wpTestKeys({static_cast<uint8_t>(*p)});
    wpTestKeys({EARLY_K_ENTER});
  };
  struct Case {
    const char* what;
    std::vector<const char*> entries;  // null: Escape
    bool loads;
    int wrong;  // 34943 shown this often
  } cases[] = {
      {"the right one", {"Secret"}, true, 0},
      {"a wrong one, then the right one", {"Wrong", "Secret"}, true, 1},
      {"the first four letters are what counts", {"Secrets"}, true, 0},
      {"three wrong ones", {"a", "b", "c"}, false, 3},
      {"a cancel", {nullptr}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* e : c.entries) {
      if (e) typed(e);
      else wpTestKeys({EARLY_K_ESC});
    }
    const int before = msgErrorCount;
    WpDocRec* d;
    const int flags = load("secret.doc", &d);
    EXPECT_EQ(flags != 0, c.loads);
    EXPECT_EQ(msgErrorCount - before, c.wrong);
    EXPECT_EQ(wpTestKeysLeft(), 0);
    if (!c.loads) continue;
    EXPECT_EQ(codes(d, 1), "<font 0><font 0>Hidden<blank>words<eol>");
    // The next save is enciphered under the same password; the stored check
    // proves the key and holds none of it.
    EXPECT_EQ(d->dc_cipher.method, 1);
    EXPECT_EQ(pwKeyVerify(d->dc_cipher.key, d->dc_pwCheck, 16), 1);
    EXPECT_NE(std::memcmp(d->dc_pwCheck + 8, d->dc_cipher.key, 8), 0);
  }
  // Saved, it loads again with the password only.
  WpDocRec* d;
  typed("Secret");
  ASSERT_NE(load("secret.doc", &d), 0);
  const std::string bytes = save(d, "secret.now", false);
  ASSERT_FALSE(bytes.empty()) << msgLastText;
  EXPECT_EQ(bytes.find("Hidden"), std::string::npos);
  typed("Secret");
  WpDocRec* again;
  ASSERT_NE(load("secret.now", &again), 0) << msgLastText;
  std::string want = wpTestDump(d);
  want.erase(want.find(" : <font 0><font 0>") + 3, 16);  // the start font: see SavedAsDocumentLoadsBackTheSame
  EXPECT_EQ(wpTestDump(again), want);
  sysInstallPath = savedInstall;
}

// ---- the cipher -----------------------------------------------------------------------------
TEST(EarlyCipher, DecodeUndoesEncodeAcrossCallsAndTheCheckIsNeverZero) {
  WpCrypt a, b;
  const int check = wpCryptKey("Secret", &a);
  EXPECT_EQ(wpCryptKey("Secrets", &b), check);  // four characters count
  uint8_t text[64];
  for (int i = 0; i < 64; ++i) text[i] = static_cast<uint8_t>(i * 37);
  uint8_t work[64];
  std::memcpy(work, text, sizeof work);
  wpCryptEncode(&a, work, 20);
  wpCryptEncode(&a, work + 20, 44);
  EXPECT_NE(std::memcmp(work, text, sizeof work), 0);
  wpCryptDecode(&b, work, 7);
  wpCryptDecode(&b, work + 7, 57);
  EXPECT_EQ(std::memcmp(work, text, sizeof work), 0);
  char pw[5] = {};
  for (int i = 0; i < 65536; ++i) {
    pw[0] = static_cast<char>(1 + i % 255);
    pw[1] = static_cast<char>(1 + i / 255);
    WpCrypt s;
    ASSERT_NE(wpCryptKey(pw, &s), 0);
  }
}

}  // namespace
