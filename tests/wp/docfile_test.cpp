// Document files on disk: the head block's bytes and checksum, the writer and
// the loader against each other and against hand-made bytes, plain text in
// and out (saved back as it was read), damaged input, and the save and
// lock commands with their refusals. Files live in a folder of their own
// under /tmp; children hold locks and disk limits where a test needs them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/msg.h"
#include "core/pwkey.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/ask.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/loop/shutdown.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"
#include "tests/common/test_clock.h"
#include "tests/wp/wp_support.h"
#include "widgets/editfield.h"
#include "wp/model/cursor.h"
#include "wp/layout/reformat.h"
#include "wp/files/docfile.h"
#include "wp/files/files.h"
#include "wp/model/fonts.h"
#include "wp/model/prefs.h"
#include "wp/ui/start.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"
#include "tests/common/need_tool.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The answer questions get: a procedure's stored reply letter (0: Escape).
int replyLetter;
int autoReplyOn() { return 1; }

// A compiled parameter stream run through a command handler.
struct Stream {
  std::vector<uint8_t> bytes;
  Stream& byte(int b) {
    bytes.push_back(static_cast<uint8_t>(b));
    return *this;
  }
  Stream& text(const std::string& t) {
    byte(CP_TEXT);
    for (char c : t) byte(static_cast<uint8_t>(c));
    return byte(0);
  }
  void run(void (*handler)()) {
    bytes.push_back(0);
    cmdCursor = bytes.data();
    handler();
    cmdCursor = nullptr;
  }
};

class DocFile : public WpTest {
 protected:
  std::string dir;
  char savedLetters[sizeof askStdLetters];
  void SetUp() override {
    WpTest::SetUp();
    dir = "/tmp/korve-docfile-" + std::to_string(getpid());
    std::string cmd = "rm -rf " + dir + " && mkdir -p " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    docUpcallsReset();
    docUp.module = [] { return 2; };
    pwRounds = 1000;
    wpTestPrinter.fonts = {{"Mono", 30, {}}, {"Prop", 0, std::vector<int16_t>(256, 40)}};
    wpFileCallsReset();
    wpAutoPaginate = 0;
    msgLastText[0] = 0;
    uiUp.autoReply = autoReplyOn;
    replyLetter = 'Y';
    msgBox.reply = 'Y';
    std::memcpy(savedLetters, askStdLetters, sizeof savedLetters);
    std::strcpy(askStdLetters, "YN");
    for (int n : {2004, 2005, 2006, 2007, 2008, 2009, 2018, 2019, 2020, 2021, 2125, 2191, 2221, 2241, 2252, 2253,
                  2257, 2261, 2170, 2145, 1114})
      wpTestMessageSet(n, ("m" + std::to_string(n)).c_str());
    wpTestMessageSet(1114, "%s%s  %s  %s");
    wpTestMessageSet(1110, "..x");
    wpTestMessageSet(78, "document");
    wpTestMessageSet(93, "text");
    wpTestMessageSet(1111, "changed");
    wpTestMessageSet(1112, "locked");
    wpTestMessageSet(1007, "lock %s?");
    wpTestMessageSet(1143, "txt");
    wpTestMessageSet(1144, "doc");
    wpTestMessageSet(34883 | 0x8000, "m34883");
    wpTestMessageSet(34943 | 0x8000, "m34943");
    wpTestMessageSet(34892 | 0x8000, "m34892");
    wpTestMessageSet(34826 | 0x8000, "m34826");
  }
  void TearDown() override {
    for (WpDocRec* d = wpDocList; d;) {
      WpDocRec* next = d->dc_next;
      bool ours = false;
      for (WpDocRec* o : docs) ours = ours || o == d;
      if (!ours) wpDocFree(d);
      d = next;
    }
    wpDocList = nullptr;
    updHooksReset();
    uiUpcallsReset();
    msgBox.reply = 0;
    std::memcpy(askStdLetters, savedLetters, sizeof savedLetters);
    docUpcallsReset();
    wpFileCallsReset();
    std::string cmd = "rm -rf " + dir;
    std::system(cmd.c_str());
    WpTest::TearDown();
  }
  std::string path(const std::string& name) { return dir + "/" + name; }

  // A document with fonts 0 (fixed) and 1 (proportional, with its bold form).
  WpDocRec* withFonts(WpDocRec* d) {
    FontId a{}, b{};
    a.fi_size = 120;
    a.fi_flags = b.fi_flags = 289;
    b.fi_size = 100;
    std::strcpy(a.fi_name, "Mono");
    std::strcpy(b.fi_name, "Prop");
    EXPECT_EQ(wpFontSlotMake(&a, d, 0, 0), 0);
    EXPECT_EQ(wpFontSlotMake(&b, d, 1, 0), 1);
    EXPECT_EQ(wpFontVariantIn(1 + 32, d), 1);
    d->dc_ruler = wpRulerCopy(d->dc_rulers[1]);
    EXPECT_NE(wpDocTakePrefs(d), 0);
    return d;
  }

  // Saves the current document to a new file: the file's bytes ("" when the writer failed).
  std::string save(WpDocRec* d, const std::string& name) {
    use(d);
    FileRec f{};
    EXPECT_TRUE(fileBuildName(path(name).c_str(), FOLDER_AS_TYPED, nullptr, &f));
    EXPECT_TRUE(fileCreate(&f));
    const int ok = d->dc_kind ? wpTextWrite(&f) : wpDocWrite(&f);
    fileClose(&f);
    return ok ? readAll(path(name)) : std::string();
  }
  // Loads a file into a new document (kept for freeing): the flags, the document in *out.
  int load(const std::string& name, WpDocRec** out) {
    FileRec f{};
    EXPECT_TRUE(fileBuildName(path(name).c_str(), FOLDER_AS_TYPED, nullptr, &f));
    EXPECT_TRUE(fileOpen(&f, FM_READ));
    WpDocRec* d = wpDocNew(path(name).c_str());
    const int flags = wpLoadFile(&f, d);
    fileClose(&f);
    docs.push_back(d);
    *out = d;
    return flags;
  }
  // Writes a variant of a document as v.doc and loads it: the load flags (0
  // when it was refused), the document in *out; the message shown must be
  // `message` ("" for none).
  int loadVariant(const std::string& file, const char* message, WpDocRec** out) {
    writeAll(path("v.doc"), file);
    msgLastText[0] = 0;
    const int flags = load("v.doc", out);
    EXPECT_STREQ(msgLastText, message);
    if (*message) {
      EXPECT_EQ(flags, 0);
    }
    return flags;
  }
  // A named document at the head of the open-document list.
  WpDocRec* linked(const std::string& name) {
    WpDocRec* d = wpDocNew(path(name).c_str());
    EXPECT_TRUE(fileBuildName(d->dc_name, FOLDER_AS_TYPED, nullptr, &d->dc_file));
    d->dc_next = wpDocList;
    wpDocList = d;
    return d;
  }
  // The hand-made document (data/small.wpd) behind a document header of ours.
  static std::string handMade() {
    uint8_t header[DOC_MAX];
    CipherCtx none{};
    const int hlen = enHeaderWrite(nullptr, header, 0, 1, &none);
    EXPECT_GT(hlen, 0);
    return std::string(reinterpret_cast<const char*>(header), static_cast<size_t>(hlen > 0 ? hlen : 0)) +
           wpTestData("small.wpd");
  }
  // The bytes after the document header.
  static std::string body(const std::string& file) {
    if (file.size() < DOC_FIXED) return {};
    const size_t len = DOC_FIXED + memGetUShort(file.data() + 4);
    return file.substr(len);
  }
};

// ---- the head block ----------------------------------------------------------------------
TEST_F(DocFile, HeadBlockBytesAndChecksum) {
  WpDocRec* d = build("pf pe : <eod>\n");
  uint8_t h[WP_HEAD_SIZE];
  for (int paginate : {0, 1}) {
    wpAutoPaginate = static_cast<int16_t>(paginate);
    wpFileHeadBuild(d, 0, h);
    EXPECT_EQ(h[0], 0x80);
    EXPECT_EQ(h[1], 0x1B);
    EXPECT_EQ(h[2], 5);
    EXPECT_EQ(h[3], 2);
    EXPECT_EQ(h[4], paginate ? 0x00 : 0x10);
    unsigned sum = 0;
    for (int i = 0; i < 25; ++i) sum += h[i];
    EXPECT_EQ(memGetUShort(h + 25), (sum - 1) & 0xFFFF);
    EXPECT_TRUE(wpFileHeadCheck(h));
  }
  wpFileHeadBuild(d, 1, h);
  EXPECT_EQ(h[4], 0x11);
  struct Case {
    const char* what;
    int at, value;  // -1: set the checksum to 1 minus the sum
    bool good;
  } cases[] = {
      {"length 24", 1, 24, true},     {"1 minus the sum", -1, 0, true}, {"length 25", 1, 25, false},
      {"first byte", 0, 0x81, false}, {"third byte", 2, 4, false},      {"checksum off by one", 25, -2, false},
  };
  for (const Case& c : cases) {
    wpFileHeadBuild(d, 0, h);
    if (c.at >= 0 && c.at < 25) h[c.at] = static_cast<uint8_t>(c.value);
    unsigned sum = 0;
    for (int i = 0; i < 25; ++i) sum += h[i];
    if (c.at == -1) memPutShort(h + 25, static_cast<int>((1 - sum) & 0xFFFF));
    else if (c.at == 25) memPutShort(h + 25, static_cast<int>((sum - 1 + static_cast<unsigned>(c.value)) & 0xFFFF));
    else memPutShort(h + 25, static_cast<int>((sum - 1) & 0xFFFF));
    EXPECT_EQ(wpFileHeadCheck(h) != 0, c.good) << c.what;
  }
}

// ---- writer and loader together ----------------------------------------------------------------
const char* kRich =
    "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
    "format 2: ruler=2 indent=720 right=9000 left=2160 pitch=12 align=0 spacing=3\n"
    "format 3: ruler=1 indent=0 right=8000 left=1440 pitch=10 align=3 spacing=2\n"
    "ruler 1: 1@1440 2@2880\n"
    "ruler 2: 1@720\n"
    "head : <page 1 1 4 1 1>\n"
    "pf fmt=1 left=1440 right=10080 : <font 1>Bold<font 33> and<blank>plain<eol>\n"
    "pe fmt=1 left=1440 right=10080 : second<tab>line<lit 233><eol>\n"
    "hard : <page 1 2 0 2 1>\n"
    "pf pe fmt=2 left=2880 right=9000 : Index<mark 247 65 66><idxend><tocon 3>toc<tocoff 3><hide>hid<unhide><eol>\n"
    "soft : <page 1 3 0 3 1>\n"
    "pf pe fmt=1 left=1440 right=10080 : <fopen>name<fclose> <shyin>x<shy><hyphen><softend><eol>\n"
    "pf pe fmt=1 left=1440 right=10080 : last<eod>\n";

TEST_F(DocFile, SaveLoadSaveGivesEqualBytes) {
  WpDocRec* d = withFonts(build(kRich));
  WpRulerName rn{};
  std::strcpy(rn.rn_name, "unused");
  rn.rn_fmt = 3;
  ASSERT_NE(wpRulerNameAdd(&rn, d), 0);
  const std::string first = save(d, "a.doc");
  ASSERT_FALSE(first.empty()) << msgLastText;
  EXPECT_EQ(d->dc_changed, 0);
  // After the header: the head block, and the unused format name in the trailer.
  const std::string b1 = body(first);
  ASSERT_GE(b1.size(), 4u);
  EXPECT_EQ(b1.substr(0, 4), std::string("\x80\x1B\x05\x02", 4));
  EXPECT_NE(b1.find(std::string("\xE2\x0A\x00\x01unused", 10)), std::string::npos);
  WpDocRec* l1 = nullptr;
  ASSERT_NE(load("a.doc", &l1), 0) << msgLastText;
  // The lines come back code for code.
  ASSERT_EQ(wpTestLineCount(l1), wpTestLineCount(d));
  for (int i = 1; i <= wpTestLineCount(d); ++i) {
    WpLineNode* a = wpTestLine(d, i);
    WpLineNode* b = wpTestLine(l1, i);
    if (a->ln_kind & LK_PAGE_ANY) {
      EXPECT_EQ(a->ln_kind & LK_PAGE_ANY, b->ln_kind & LK_PAGE_ANY) << i;
      continue;
    }
    std::string ca = wpTestDumpCodes(d, a), cb = wpTestDumpCodes(l1, b);
    // The start font comes back as the line's font, with no pair added.
    // The font the first line starts in is the line's font, not a pair.
    if (i == 1) {
      EXPECT_EQ(b->ln_font, 1);
      EXPECT_EQ(cb, "Bold<font 1><font 33> and<blank>plain<eol>");
    } else {
      EXPECT_EQ(ca, cb) << i;
    }
    EXPECT_EQ(a->ln_flags & (LN_PARA_FIRST | LN_PARA_END), b->ln_flags & (LN_PARA_FIRST | LN_PARA_END)) << i;
    const WpFmtRec* fa = d->dc_fmts[a->ln_fmt];
    const WpFmtRec* fb = l1->dc_fmts[b->ln_fmt];
    EXPECT_EQ(fa->fm_left, fb->fm_left) << i;
    EXPECT_EQ(fa->fm_indent, fb->fm_indent) << i;
    EXPECT_EQ(fa->fm_spacing, fb->fm_spacing) << i;
    EXPECT_EQ(d->dc_rulers[fa->fm_ruler]->rl_count, l1->dc_rulers[fb->fm_ruler]->rl_count) << i;
  }
  ASSERT_NE(l1->dc_fonts[33], nullptr);
  EXPECT_EQ(l1->dc_fonts[2], nullptr);
  EXPECT_STREQ(l1->dc_fonts[1]->fs_desc.fi_name, "Prop");
  EXPECT_EQ(l1->dc_rulerNameCount, 2);
  EXPECT_STREQ(l1->dc_rulerNames[1]->rn_name, "unused");
  // Save, load, save, load, save: the second and third saves agree.
  const std::string second = save(l1, "b.doc");
  WpDocRec* l2 = nullptr;
  ASSERT_NE(load("b.doc", &l2), 0);
  const std::string third = save(l2, "c.doc");
  EXPECT_EQ(body(first), body(second));
  EXPECT_EQ(body(second), body(third));
}

// The first line's start font is written before its text and loads back as
// the line's font: no font pair appears that the document did not have, so
// the first round trip gives the same bytes and the same codes.
TEST_F(DocFile, TheFirstLinesFontSurvivesRoundTripsUnchanged) {
  struct Case {
    const char* what;
    const char* first;
  } cases[] = {
      {"plain text", "plain<eol>"},
      {"an empty line", "<eol>"},
      {"a change before the text", "<font 0><font 1>Bold<font 1><font 33>x<eol>"},
      {"a change inside the text", "a<font 0><font 1>b<eol>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WpDocRec* d = withFonts(build("format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
                                  "ruler 1: 1@1440\nhead : <page 1 1 4 1 1>\npf pe fmt=1 left=1440 right=10080 : " +
                                  std::string(c.first) + "\npf pe fmt=1 left=1440 right=10080 : end<eod>\n"));
    const std::string codes = wpTestDumpCodes(d, wpTestLine(d, 1));
    std::string file = "a.doc";
    const std::string first = save(d, file);
    ASSERT_FALSE(first.empty()) << msgLastText;
    for (const char* name : {"b.doc", "c.doc"}) {
      WpDocRec* l = nullptr;
      ASSERT_NE(load(file, &l), 0) << msgLastText;
      EXPECT_EQ(wpTestDumpCodes(l, wpTestLine(l, 1)), codes) << name;
      EXPECT_EQ(wpTestLine(l, 1)->ln_font, wpTestLine(d, 1)->ln_font) << name;
      EXPECT_EQ(body(save(l, name)), body(first)) << name;
      file = name;
    }
  }
}

TEST_F(DocFile, MoreThan254RulersAreWrittenAsDefinitionsEachTime) {
  std::string notation = "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n";
  std::string rulers = "ruler 1: 1@1440\n", lines;
  for (int i = 2; i <= 260; ++i) {
    notation += "format " + std::to_string(i) + ": ruler=" + std::to_string(i) +
                " indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n";
    rulers += "ruler " + std::to_string(i) + ": 1@" + std::to_string(100 + i) + "\n";
  }
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 1; i <= 260; ++i)
      lines += "pf pe fmt=" + std::to_string(i) + " left=1440 right=10080 : x<eol>\n";
  lines += "pf pe fmt=1 left=1440 right=10080 : <eod>\n";
  WpDocRec* d = withFonts(build(notation + rulers + lines));
  const std::string bytes = body(save(d, "r.doc"));
  ASSERT_FALSE(bytes.empty()) << msgLastText;
  WpDocRec* l = nullptr;
  ASSERT_NE(load("r.doc", &l), 0) << msgLastText;
  EXPECT_EQ(l->dc_rulerCount, d->dc_rulerCount);
  for (int i = 1; i <= 520; ++i) {
    const WpRulerRec* ra = d->dc_rulers[d->dc_fmts[wpTestLine(d, i)->ln_fmt]->fm_ruler];
    const WpRulerRec* rb = l->dc_rulers[l->dc_fmts[wpTestLine(l, i)->ln_fmt]->fm_ruler];
    ASSERT_EQ(ra->rl_count, rb->rl_count) << i;
    EXPECT_EQ(ra->rl_stops[0].rs_pos, rb->rl_stops[0].rs_pos) << i;
  }
}

// ---- a hand-made document -----------------------------------------------------------------------
// data/small.wpd holds the bytes after the document header, put together by
// hand (data/make_small_doc.py): fonts with a variant, the footnote font, a
// section with its texts, page words and paper, rulers defined and referred
// to, a format name, both page breaks, a table with a spacing line, a
// footnote, a mark after a paragraph end, literal characters.
TEST_F(DocFile, HandMadeDocumentLoadsAndSavesBack) {
  const std::string fixture = wpTestData("small.wpd");
  ASSERT_GT(fixture.size(), 500u);
  writeAll(path("small.doc"), handMade());
  WpDocRec* l = nullptr;
  const int flags = load("small.doc", &l);
  ASSERT_NE(flags, 0) << msgLastText;
  // Saved without a metrics name: the whole document is reformatted.
  EXPECT_NE(flags & WP_LOAD_REFORMAT, 0);
  EXPECT_EQ(wpTestDump(l),
            "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
            "format 2: ruler=2 indent=360 right=9000 left=2160 pitch=12 align=0 spacing=3\n"
            "format 3: ruler=1 indent=0 right=8000 left=1440 pitch=10 align=3 spacing=2\n"
            "ruler 1: 1@1440 2@2880\n"
            "ruler 2: 1@720\n"
            "head : <mark 241 1 0 1 0 4 0 1 0 1 0 3 0 0 0 9 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0>\n"
            "pf fmt=1 left=1440 right=10080 : "
            "Plain<blank><font 0><font 1>Prop<font 1><font 33>Bold<font 33><font 0><eol>\n"
            "pe markrec fmt=1 left=1440 right=10080 : x<lit 233><mark 224 5 65><eol>|<named mk1>\n"
            "hard fmt=1 right=10080 : <mark 241 1 0 1 0 0 0 2 0 1 0 7 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0>\n"
            "pf pe fmt=2 left=2520 right=9000 : Two<tab>x<eol>\n"
            "pf pe fmt=3 left=1440 right=8000 : Three<eol>\n"
            "soft fmt=3 right=8000 : <page 1 1 0 3 1>\n"
            "pf pe note fmt=3 left=1440 right=8000 : Note<mark 2 1 0 1 0 1 0><eol>\n"
            "table pf pe fmt=3 left=1440 right=8000 : <table 1 1 1 0 0>|A1<eol>\n"
            "table pf pe fmt=3 left=1440 right=8000 : <table 1 1 2 0 0>|B1<eol>\n"
            "table spacing pf pe fmt=3 left=1440 right=8000 : <table 2 1 1 0 1>|<eol>\n"
            "pf pe fmt=3 left=1440 right=8000 : After<eod>\n");
  EXPECT_STREQ(l->dc_fonts[1]->fs_desc.fi_name, "Prop");
  EXPECT_NE(l->dc_fonts[33], nullptr);
  EXPECT_EQ(l->dc_noteFont, 1);
  ASSERT_NE(l->dc_sects[1], nullptr);
  EXPECT_EQ(l->dc_sects[1]->pageHeight, 15840);
  EXPECT_STREQ(l->dc_sects[1]->hdrLines()[0], "Top text");
  EXPECT_EQ(l->dc_rulerNameCount, 2);
  EXPECT_STREQ(l->dc_rulerNames[1]->rn_name, "body");
  EXPECT_STREQ(l->dc_opts.op_texts[0], "Fixture");
  std::string back = body(save(l, "back.doc"));
  EXPECT_EQ(back.size(), fixture.size());
  for (size_t i = 0; i < std::min(back.size(), fixture.size()); ++i)
    if (back[i] != fixture[i]) {
      ADD_FAILURE() << "first difference at byte " << i << ": " << (back[i] & 0xFF) << " for " << (fixture[i] & 0xFF);
      break;
    }
}

// Variants of the hand-made document, each one edit of its bytes: what the
// loader makes of them.
TEST_F(DocFile, HandMadeVariantsLoad) {
  const std::string good = handMade();
  const size_t h = good.size() - wpTestData("small.wpd").size();
  const std::string metrics("\xDA\x02\x01\x00", 4);
  const size_t m = good.find(metrics, h);
  ASSERT_NE(m, std::string::npos);
  auto bytes = [](std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out += static_cast<char>(b);
    return out;
  };
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string out = good;
    const size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << "no such bytes";
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
  };
  std::string revision1 = good;
  revision1[h + 3] = 1;
  unsigned sum = 0;
  for (int i = 0; i < 25; ++i) sum += static_cast<uint8_t>(revision1[h + i]);
  revision1[h + 25] = static_cast<char>((sum - 1) & 0xFF);
  revision1[h + 26] = static_cast<char>(((sum - 1) >> 8) & 0xFF);
  const std::string named = std::string("\xDA\x06\x01", 3) + "Test" + std::string(1, '\0');
  const std::string fontZero = good.substr(good.find(bytes({0xE2, 0x1B, 0x00, 0x04, 0x00}), h), 30);
  struct Case {
    const char* what;
    std::string file;
    const char* message;  // "" when it loads
    int reformat;         // -1: not checked
  } cases[] = {
      {"revision 1 is reformatted", revision1, "", 1},
      {"an empty metrics name is reformatted", good, "", 1},
      {"the printer's own metrics name is not", good.substr(0, m) + named + good.substr(m + 4), "", 0},
      {"another metrics name is", good.substr(0, m) + std::string("\xDA\x06\x01Else", 7) + std::string(1, '\0') +
                                       good.substr(m + 4), "", 1},
      {"no metrics record is not", good.substr(0, m) + good.substr(m + 4), "", 0},
      {"226/8 is passed by", replaced(bytes({0xE2, 0x02, 0x00, 0x0C, 0x01}),
                                      bytes({0xE2, 0x03, 0x00, 0x08, 0x55, 0xAA, 0xE2, 0x02, 0x00, 0x0C, 0x01})),
       "", -1},
      {"a font code of 128 is undefined", replaced(bytes({0xF1, 0x21}), bytes({0xF1, 0x80})), "m2191", -1},
      {"a font code never defined", replaced(bytes({0xF1, 0x21}), bytes({0xF1, 0x05})), "m2191", -1},
      {"a font slot defined twice", replaced(fontZero, fontZero + fontZero), "m2252", -1},
      {"a format in mid-paragraph waits for the next paragraph",
       replaced(bytes({0xF0, 'x'}), bytes({0xF0, 0xF4, 0, 0, 10, 0, 0xA0, 0x05, 0x10, 0x27, 0, 2, 'x'})), "", -1},
      {"a ruler without stops is ruler 1", replaced(bytes({0xE7, 0x03, 0x00, 0x01, 0xD0, 0x02}), bytes({0xE7, 0, 0})),
       "", -1},
  };
  wpFileUp.metricsName = [] {
    static const uint8_t name[] = {4, 'T', 'e', 's', 't'};
    return static_cast<const uint8_t*>(name);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WpDocRec* l = nullptr;
    const int flags = loadVariant(c.file, c.message, &l);
    if (*c.message) continue;
    ASSERT_NE(flags, 0);
    if (c.reformat >= 0) {
      EXPECT_EQ((flags & WP_LOAD_REFORMAT) != 0, c.reformat == 1);
    }
    ASSERT_EQ(wpTestLineCount(l), 11);
    // Lines 1 and 2 (one paragraph) keep format 1; "Two" has ruler 2, or ruler 1 when its ruler has no stops.
    EXPECT_EQ(wpTestLine(l, 1)->ln_fmt, 1);
    EXPECT_EQ(wpTestLine(l, 2)->ln_fmt, 1);
    const WpFmtRec* two = l->dc_fmts[wpTestLine(l, 4)->ln_fmt];
    EXPECT_EQ(two->fm_ruler, std::string(c.what).find("without stops") == std::string::npos ? 2 : 1);
    EXPECT_EQ(wpTestDumpCodes(l, wpTestLine(l, 4)), "Two<tab>x<eol>");
  }
}

// What the writer saves, the loader takes back as it was: variants of the
// hand-made document are loaded, saved, loaded and saved again, and the two
// saves must be equal; pitches outside the program's range are refused.
TEST_F(DocFile, SavedDocumentsLoadBackAsTheyWereSaved) {
  const std::string good = handMade();
  auto cut = [](std::string file, std::initializer_list<std::string> parts) {
    for (const std::string& p : parts) {
      const size_t at = file.find(p);
      EXPECT_NE(at, std::string::npos) << "no such bytes";
      if (at != std::string::npos) file.erase(at, p.size());
    }
    return file;
  };
  auto replaced = [](std::string file, const std::string& from, const std::string& to) {
    const size_t at = file.find(from);
    EXPECT_NE(at, std::string::npos) << "no such bytes";
    if (at != std::string::npos) file.replace(at, from.size(), to);
    return file;
  };
  const std::string fontZero = good.substr(good.find(std::string("\xE2\x1B\x00\x04\x00", 5)), 30);
  // No font 0: its definition is gone and the text starts in it without a font change.
  std::string noFontZero = cut(good, {fontZero});
  noFontZero = replaced(noFontZero, std::string("\xF1\x00Plain", 7), "Plain");
  noFontZero = replaced(noFontZero, std::string("Bold\xF1\x00\xF0", 7), "Bold\xF0");
  // A section without its paper records (226/9 and 226/10).
  const std::string noPaper = cut(good, {std::string("\xE2\x06\x00\x09\x01\xE0\x3D\xD0\x2F", 9),
                                         std::string("\xE2\x04\x00\x0A\x00\x00\x01", 7)});
  // The default format's pitch, and that of line 3's format.
  const std::string defaultPitch("\xF4\x00\x00\x0A\x00\xA0\x05", 7);
  const std::string linePitch("\xF4\x68\x01\x0C\x00", 5);
  struct Case {
    const char* what;
    std::string file;
    const char* message;  // "" when it loads
  } cases[] = {
      {"the hand-made document", good, ""},
      {"no font 0", noFontZero, ""},
      {"no paper records", noPaper, ""},
      {"a paper size without its kind", cut(good, {std::string("\xE2\x04\x00\x0A\x00\x00\x01", 7)}), ""},
      {"paper kind 0 without a size",
       replaced(cut(good, {std::string("\xE2\x06\x00\x09\x01\xE0\x3D\xD0\x2F", 9)}),
                std::string("\xE2\x04\x00\x0A\x00\x00\x01", 7), std::string("\xE2\x04\x00\x0A\x00\x00\x00", 7)),
       ""},
      {"a ruler number the file never defined",
       replaced(good, std::string("\xE3\x01\x00\xF4", 4), std::string("\xE3\x07\x00\xF4", 4)), ""},
      {"default edges outside the page", replaced(good, defaultPitch, std::string("\xF4\x00\x00\x0A\x00\x20\x4E", 7)), ""},
      {"pitch 24 in the default format", replaced(good, defaultPitch, std::string("\xF4\x00\x00\x18\x00\xA0\x05", 7)), ""},
      {"pitch 1 in a line's format", replaced(good, linePitch, std::string("\xF4\x68\x01\x01\x00", 5)), ""},
      {"pitch 0 in the default format", replaced(good, defaultPitch, std::string("\xF4\x00\x00\x00\x00\xA0\x05", 7)),
       "m2252"},
      {"pitch 25 in a line's format", replaced(good, linePitch, std::string("\xF4\x68\x01\x19\x00", 5)), "m2252"},
      {"pitch 65535 in a line's format", replaced(good, linePitch, std::string("\xF4\x68\x01\xFF\xFF", 5)), "m2252"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WpDocRec* l = nullptr;
    const int flags = loadVariant(c.file, c.message, &l);
    if (*c.message) continue;
    ASSERT_NE(flags, 0);
    const std::string first = body(save(l, "first.doc"));
    ASSERT_FALSE(first.empty()) << msgLastText;
    WpDocRec* l2 = nullptr;
    ASSERT_NE(load("first.doc", &l2), 0) << msgLastText;
    const std::string second = body(save(l2, "second.doc"));
    EXPECT_TRUE(first == second) << "the second save differs from byte "
                                     << std::mismatch(first.begin(), first.end(), second.begin(), second.end()).first -
                                            first.begin();
    ASSERT_NE(l2->dc_fonts[0], nullptr);
    // A section without paper takes the preference paper.
    if (std::string(c.what) == "no paper records") {
      EXPECT_EQ(l->dc_sects[1]->paper.pp_bin, PAPER_PREF_DEFAULT);
    }
  }
}

// Graphs come back from a saved document with their records and with line
// indexes that count half lines, as the reformatter counts them: a graph of
// its own line, and a graph beside five single-spaced lines (1, 3 ... 9).
TEST_F(DocFile, GraphsLoadBackWithTheirLines) {
  WpDocRec* d = withFonts(build(
      "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
      "ruler 1: 1@1440\n"
      "head : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 left=1440 right=10080 : top<eol>\n"
      "pf graph fmt=1 left=1440 right=10080 : <mark 253 1 0 1 0>|<eol>\n"
      "pf gright fmt=1 left=1440 right=6768 : <mark 253 2 0 1 0>|one<eol>\n"
      "gright fmt=1 left=1440 right=6768 : <mark 253 2 0 3 0>|two<eol>\n"
      "pe gright fmt=1 left=1440 right=6768 : <mark 253 2 0 5 0>|three<eol>\n"
      "pf pe gright fmt=1 left=1440 right=6768 : <mark 253 2 0 7 0>|<eol>\n"
      "pf pe gright fmt=1 left=1440 right=6768 : <mark 253 2 0 9 0>|<eol>\n"
      "pf pe fmt=1 left=1440 right=10080 : last<eod>\n"));
  const struct {
    int number, placement, width, height, side, textRight, graphLeft;
    const char* file;
  } made[] = {{1, 0, 8641, 58, 0, 10080, 1440, "own.cgm"}, {2, 1, 3312, 10, 0, 6768, 6768, "beside.cgm"}};
  for (const auto& m : made) {
    WpGraphRec* g = static_cast<WpGraphRec*>(std::calloc(1, sizeof(WpGraphRec)));
    g->gr_number = static_cast<uint16_t>(m.number);
    g->gr_placement = static_cast<uint16_t>(m.placement);
    g->gr_width = static_cast<uint16_t>(m.width);
    g->gr_height = static_cast<uint16_t>(m.height);
    g->gr_textLeft = 1440;
    g->gr_textRight = static_cast<uint16_t>(m.textRight);
    g->gr_graphLeft = static_cast<uint16_t>(m.graphLeft);
    g->gr_graphRight = 10080;
    std::strcpy(g->gr_file, m.file);
    g->gr_next = d->dc_graphs;
    d->dc_graphs = g;
  }
  ASSERT_FALSE(save(d, "g.doc").empty()) << msgLastText;
  WpDocRec* l = nullptr;
  ASSERT_NE(load("g.doc", &l), 0) << msgLastText;
  ASSERT_EQ(wpTestLineCount(l), 8);
  const char* const want[] = {"top<eol>", "<mark 253 1 0 58 0>|<eol>", "<mark 253 2 0 1 0>|one<eol>",
                              "<mark 253 2 0 3 0>|two<eol>", "<mark 253 2 0 5 0>|three<eol>", "<mark 253 2 0 7 0>|<eol>",
                              "<mark 253 2 0 9 0>|<eol>", "last<eod>"};
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(wpTestDumpCodes(l, wpTestLine(l, i)), want[i - 1]) << i;
  for (int i = 3; i <= 7; ++i) EXPECT_EQ(wpTestLine(l, i)->ln_flags & LN_GRAPH_ANY, LN_GRAPH_SIDE2) << i;
  use(l);
  for (const auto& m : made) {
    const WpGraphRec* g = wpGraphFind(m.number);
    ASSERT_NE(g, nullptr) << m.number;
    EXPECT_EQ(g->gr_placement, m.placement) << m.number;
    EXPECT_EQ(g->gr_height, m.height) << m.number;
    EXPECT_STREQ(g->gr_file, m.file) << m.number;
  }
}

// A text file's page breaks come back where they were and nothing else is
// added: a form feed's own line end makes no line. (Two page breaks in a row
// get the empty line a page-break line needs after it, once.)
TEST_F(DocFile, TextWithPageBreaksSavesBackUnchanged) {
  const int32_t keepMark = SysSettings[SET_EOF_MARK];
  SysSettings[SET_EOF_MARK] = 0;
  const char* texts[][2] = {
      {"one\r\n\f\r\ntwo\r\n", nullptr},
      {"one\r\n\f\r\ntwo\r\n\f\r\nthree\r\n", nullptr},
      {"\r\n\f\r\nafter an empty first line\r\n", nullptr},
      {"one\r\n\f\r\n\f\r\ntwo\r\n", "one\r\n\f\r\n\r\n\f\r\ntwo\r\n"},
  };
  for (auto& t : texts) {
    SCOPED_TRACE(t[0]);
    const std::string want = t[1] ? t[1] : t[0];
    writeAll(path("p.txt"), t[0]);
    WpDocRec* l = nullptr;
    ASSERT_NE(load("p.txt", &l), 0) << msgLastText;
    EXPECT_EQ(save(l, "p1.txt"), want);
    WpDocRec* l2 = nullptr;
    ASSERT_NE(load("p1.txt", &l2), 0) << msgLastText;
    EXPECT_EQ(save(l2, "p2.txt"), want);
  }
  SysSettings[SET_EOF_MARK] = keepMark;
}

// Section texts of 6000 bytes each, more than the reader's and the writer's
// blocks, are written and read in pieces and come back whole.
// An indent tab in a table cell's line that does not end its paragraph makes
// the column's following lines start at the tab's stop; the paragraph's end
// clears it again.
TEST_F(DocFile, IndentTabInACellIndentsTheColumnsFollowingLines) {
  WpDocRec* d = withFonts(build(
      "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\nruler 1: 1@1440 1@2880\n"
      "table pf fmt=1 left=1440 right=10080 : <table 1 1 1 0 0>|A<itab>B<eol>\n"
      "table pe fmt=1 left=1440 right=10080 : <table 1 2 1 0 0>|C<eol>\n"
      "table pf pe fmt=1 left=1440 right=10080 : <table 1 3 1 0 0>|D<eol>\n"
      "pf pe fmt=1 left=1440 right=10080 : After<eod>\n"));
  ASSERT_FALSE(save(d, "cell.doc").empty()) << msgLastText;
  WpDocRec* l = nullptr;
  ASSERT_NE(load("cell.doc", &l), 0) << msgLastText;
  ASSERT_GE(wpTestLineCount(l), 3);
  EXPECT_EQ(wpTestLine(l, 2)->ln_left, 2880);
  EXPECT_NE(wpTestLine(l, 2)->ln_flags & LN_INDENTED, 0);
  EXPECT_EQ(wpTestLine(l, 3)->ln_left, 1440);
  EXPECT_EQ(wpTestLine(l, 3)->ln_flags & LN_INDENTED, 0);
}

TEST_F(DocFile, LongSectionTextsRoundTrip) {
  WpDocRec* d = withFonts(build("pf pe : one<eod>\n"));
  WpSectRec* sect = d->dc_sects[1];
  ASSERT_NE(sect, nullptr);
  char** texts = wpPageFmtTexts(sect);
  for (int i = 0; i < WP_PAGEFMT_TEXTS; ++i) {
    std::free(texts[i]);
    std::string t(5999, static_cast<char>('a' + i));
    t[0] = static_cast<char>('0' + i % 10);
    texts[i] = strdup(t.c_str());
  }
  const std::string first = body(save(d, "long.doc"));
  ASSERT_GT(first.size(), 120000u) << msgLastText;
  WpDocRec* l = nullptr;
  ASSERT_NE(load("long.doc", &l), 0) << msgLastText;
  char** back = wpPageFmtTexts(l->dc_sects[1]);
  for (int i = 0; i < WP_PAGEFMT_TEXTS; ++i) {
    ASSERT_NE(back[i], nullptr) << i;
    EXPECT_STREQ(back[i], texts[i]) << i;
  }
  // Saved again and loaded, it gives the same bytes once more.
  const std::string second = body(save(l, "again.doc"));
  WpDocRec* l2 = nullptr;
  ASSERT_NE(load("again.doc", &l2), 0) << msgLastText;
  EXPECT_EQ(body(save(l2, "third.doc")), second);
}

// A document's open file that is still empty goes when the document does,
// but only when this run created it.
TEST_F(DocFile, OnlyAnEmptyFileCreatedHereIsDeleted) {
  for (bool created : {true, false}) {
    SCOPED_TRACE(created);
    std::remove(path("empty.doc").c_str());
    if (!created) writeAll(path("empty.doc"), "");
    WpDocRec* d = wpDocNew(path("empty.doc").c_str());
    ASSERT_TRUE(fileBuildName(path("empty.doc").c_str(), FOLDER_AS_TYPED, nullptr, &d->dc_file));
    ASSERT_TRUE(created ? fileCreate(&d->dc_file) : fileOpen(&d->dc_file, FM_RW_READERS));
    wpDocFree(d);
    EXPECT_EQ(access(path("empty.doc").c_str(), F_OK) == 0, !created);
  }
}

// ---- paper of the sections ----------------------------------------------------------------------
// The printer's view of a section's paper and the page-size refresh, as the
// loader calls them: counted, and the refresh answers "changed".
int paperToDotsCalls, sectPaperCalls;
WpDocRec* sectPaperDoc;
int countPaperToDots(PaperRec*) { return ++paperToDotsCalls, 0; }
int countSectPaper(int byDefault, int byCustom) {
  EXPECT_EQ(byDefault, 1);
  EXPECT_EQ(byCustom, 1);
  sectPaperDoc = wpCtx.cx_doc;
  ++sectPaperCalls;
  return 1;
}

// Where the bytes pattern starts in the file (npos when it is not there).
size_t findBytes(const std::string& file, std::initializer_list<int> bytes) {
  std::string p;
  for (int b : bytes) p += static_cast<char>(b);
  return file.find(p);
}

// The body lines per page are worked out again for every section a load
// reads, from its paper, margins, density and header and footer lines: the
// same count the section had before it was saved, never 0.
TEST_F(DocFile, LoadedSectionsGetTheirLinesPerPage) {
  wpTestPaperUse(8.5, 11.0);
  WpDocRec* d = withFonts(build("pf pe : one<eod>\n"));
  WpSectRec* s = d->dc_sects[1];
  ASSERT_NE(s, nullptr);
  s->paper.pp_width = 8.5;
  s->paper.pp_height = 11.0;
  s->paper.pp_orient = PAPER_PORTRAIT;
  s->topMargin = s->bottomMargin = 1440;
  s->lineDensity = 1;
  wpSectLinesSet(s);
  const int before = s->linesPerPage;
  ASSERT_GT(before, 4);
  ASSERT_FALSE(save(d, "l.doc").empty()) << msgLastText;
  WpDocRec* l = nullptr;
  ASSERT_NE(load("l.doc", &l), 0) << msgLastText;
  for (int i = 1; i < l->dc_sectCount; ++i) {
    ASSERT_NE(l->dc_sects[i], nullptr);
    EXPECT_GE(l->dc_sects[i]->linesPerPage, 4) << i;
  }
  EXPECT_EQ(l->dc_sects[1]->linesPerPage, before);
}

TEST_F(DocFile, SectionPaperOnLoad) {
  wpTestPaperUse(8.0, 10.0);
  wpTestMessageSet(2262, "m2262");
  // Saved and loaded under one printer: nothing asks for a reformat.
  wpFileUp.metricsName = [] {
    static const uint8_t name[] = {4, 'T', 'e', 's', 't'};
    return static_cast<const uint8_t*>(name);
  };
  WpDocRec* d = withFonts(build("pf pe : one<eod>\n"));
  ASSERT_NE(d->dc_sects[1], nullptr);
  d->dc_sects[1]->pageWidth = 12240;  // letter: 8.5 x 11 inches
  d->dc_sects[1]->pageHeight = 15840;
  d->dc_sects[1]->topMargin = 1440;
  const std::string good = save(d, "p.doc");
  ASSERT_FALSE(good.empty()) << msgLastText;
  const size_t size = findBytes(good, {0xE2, 6, 0, 9});   // 226/9: code, height, width
  const size_t kind = findBytes(good, {0xE2, 4, 0, 10});  // 226/10: landscape, option, kind
  ASSERT_NE(size, std::string::npos);
  ASSERT_NE(kind, std::string::npos);
  ASSERT_LT(size, kind);
  wpFileUp.paperToDots = countPaperToDots;
  wpFileUp.updateSectionPaper = countSectPaper;
  struct Case {
    const char* what;
    int kind;       // the paper kind byte of 226/10
    int width;      // the page width of 226/9, twips
    bool kindFirst; // 226/10 moved before 226/9
    int toDots;     // calls of the printer's paper conversion
    bool refresh;   // the page sizes are refreshed after the load
    int size;       // the paper size afterwards (-1: as saved)
  } cases[] = {
      {"a bin of the printer", 1, 12240, false, 1, false, -1},
      {"the preference paper", 254, 12240, false, 1, true, -1},
      {"the printer's paper", 255, 12240, false, 1, true, -1},
      {"kind 0 matches letter to the table", 0, 12240, false, 1, false, 1},
      {"kind 0 and no such size", 0, 11000, false, 1, false, PAPER_SIZE_CUSTOM},
      {"kind 0 before the size matches then", 0, 12240, true, 0, false, 1},
      {"the preference paper before the size", 254, 12240, true, 0, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    bytes[kind + 6] = static_cast<char>(c.kind);
    bytes[size + 7] = static_cast<char>(c.width & 0xFF);
    bytes[size + 8] = static_cast<char>(c.width >> 8);
    if (c.kindFirst) {
      // 226/9 and 226/11 (9 + 17 bytes), then 226/10 (7): the kind goes first.
      const std::string nine = bytes.substr(size, kind - size), ten = bytes.substr(kind, 7);
      bytes.replace(size, kind + 7 - size, ten + nine);
    }
    writeAll(path("q.doc"), bytes);
    paperToDotsCalls = sectPaperCalls = 0;
    sectPaperDoc = nullptr;
    WpDocRec* keep = wpCtx.cx_doc;
    WpDocRec* l = nullptr;
    const int flags = load("q.doc", &l);
    ASSERT_NE(flags, 0) << msgLastText;
    EXPECT_EQ(wpCtx.cx_doc, keep);
    EXPECT_EQ(paperToDotsCalls, c.toDots);
    EXPECT_EQ(sectPaperCalls, c.refresh ? 1 : 0);
    if (c.refresh) {
      EXPECT_EQ(sectPaperDoc, l);
    }
    EXPECT_EQ((flags & WP_LOAD_PAGINATE) != 0, c.refresh);
    const WpSectRec* s = l->dc_sects[1];
    // A size after the preference paper is passed by: the refresh gives it.
    const bool passed = c.kindFirst && c.kind >= 254;
    EXPECT_EQ(s->pageWidth, passed ? 0 : c.width);
    EXPECT_EQ(s->pageHeight, passed ? 0 : 15840);
    EXPECT_EQ(s->topMargin, 1440);
    if (c.size >= 0) {
      EXPECT_EQ(s->paper.pp_size, c.size);
      EXPECT_EQ(s->paper.pp_custom != 0, c.size == PAPER_SIZE_CUSTOM);
    }
  }

  // Revision 0: margins and page size come from the section record itself,
  // the page-number styles 2 and 3 change places, the paper is matched at
  // once, and a section that asks for more shows 2262 once.
  const size_t rec = good.find(std::string("\x0A\x00", 2) + std::string(10, '\0') + std::string("\x0A\x00", 2) +
                               std::string(10, '\0') + std::string("\x22\x00", 2));
  ASSERT_NE(rec, std::string::npos);
  const size_t b = rec + 26;  // the 34 bytes
  std::string old = good;
  const size_t h = good.size() - body(good).size();
  old[h + 3] = 0;
  unsigned sum = 0;
  for (int i = 0; i < 25; ++i) sum += static_cast<uint8_t>(old[h + i]);
  old[h + 25] = static_cast<char>((sum - 1) & 0xFF);
  old[h + 26] = static_cast<char>(((sum - 1) >> 8) & 0xFF);
  auto word = [](std::string& f, size_t at, int v) {
    f[at] = static_cast<char>(v & 0xFF);
    f[at + 1] = static_cast<char>(v >> 8);
  };
  word(old, b + 0, 2);       // page-number style
  word(old, b + 14, 1000);   // left margin, twips
  word(old, b + 18, 4);      // top margin, lines
  word(old, b + 20, 3);      // bottom margin, lines
  word(old, b + 22, 12240);  // page width, twips
  word(old, b + 24, 66);     // page height, lines
  word(old, b + 28, 1);      // 240 twips a line
  old.erase(size, kind + 7 + 6 - size);  // no follow-ups in such a file
  for (int wide : {1, 2}) {
    SCOPED_TRACE(wide);
    word(old, b + 30, wide);
    writeAll(path("old.doc"), old);
    msgLastText[0] = 0;
    WpDocRec* l = nullptr;
    const int flags = load("old.doc", &l);
    ASSERT_NE(flags, 0) << msgLastText;
    EXPECT_NE(flags & WP_LOAD_REFORMAT, 0);
    const WpSectRec* s = l->dc_sects[1];
    EXPECT_EQ(s->pageNumStyle, 3);
    EXPECT_EQ(s->leftMargin, 1000);
    EXPECT_EQ(s->topMargin, 960);
    EXPECT_EQ(s->bottomMargin, 720);
    EXPECT_EQ(s->pageWidth, 12240);
    EXPECT_EQ(s->pageHeight, 15840);
    EXPECT_EQ(s->paper.pp_size, 1);  // letter, from the table
    EXPECT_EQ(s->paper.pp_custom, 0);
    EXPECT_EQ(s->paper.pp_orient, PAPER_PORTRAIT);
    EXPECT_STREQ(msgLastText, wide > 1 ? "m2262" : "");
  }
  // Later revisions take none of these from the section record.
  std::string later = good;
  word(later, b + 18, 4);
  word(later, b + 14, 1000);
  writeAll(path("later.doc"), later);
  WpDocRec* l = nullptr;
  ASSERT_NE(load("later.doc", &l), 0) << msgLastText;
  EXPECT_EQ(l->dc_sects[1]->topMargin, 1440);
  EXPECT_EQ(l->dc_sects[1]->leftMargin, d->dc_sects[1]->leftMargin);
}

// ---- damaged input ------------------------------------------------------------------------------
TEST_F(DocFile, DamagedDocumentsFailWithTheirMessage) {
  WpDocRec* d = withFonts(build(kRich));
  const std::string good = save(d, "g.doc");
  ASSERT_FALSE(good.empty());
  const size_t h = good.size() - body(good).size();
  struct Case {
    const char* what;
    size_t at;
    int value;
    const char* message;
  } cases[] = {
      {"head first byte", h + 0, 0x81, "m2252"},
      {"head checksum", h + 25, 0x00, "m2252"},
      {"password record code", h + 27, 0x00, "m2252"},
      {"docket record code", h + 44, 0x00, "m2252"},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    bad[c.at] = static_cast<char>(c.value);
    writeAll(path("bad.doc"), bad);
    msgLastText[0] = 0;
    WpDocRec* l = nullptr;
    EXPECT_EQ(load("bad.doc", &l), 0) << c.what;
    EXPECT_STREQ(msgLastText, c.message) << c.what;
  }
  // Cut short anywhere after the head: a damaged document, never a crash.
  for (size_t n = h + 1; n < good.size(); n += 7) {
    writeAll(path("short.doc"), good.substr(0, n));
    msgLastText[0] = 0;
    WpDocRec* l = nullptr;
    EXPECT_EQ(load("short.doc", &l), 0) << n;
    EXPECT_STREQ(msgLastText, "m2252") << n;
  }
}

TEST_F(DocFile, MutatedDocumentsEndInTheirMessages) {
  WpDocRec* d = withFonts(build(kRich));
  const std::string saved = save(d, "g.doc");
  ASSERT_FALSE(saved.empty());
  // A saved document, then the hand-made one with its section and table.
  for (const std::string& good : {saved, handMade()}) {
    const size_t h = good.size() - body(good).size();
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1103515245u + 12345u; };
    const std::vector<std::string> allowed = {"m2252", "m2253", "m2191", "m2170", "m34826", "m34892", "m34943", ""};
    for (int round = 0; round < (good == saved ? 300 : 150); ++round) {
      std::string bad = good;
      const int edits = 1 + static_cast<int>(next() % 4);
      for (int e = 0; e < edits; ++e) {
        // The checksum must hold or nothing past the head is read: keep it and mutate behind it.
        const size_t at = h + 27 + next() % (bad.size() - h - 27);
        bad[at] = static_cast<char>(next() >> 8);
      }
      writeAll(path("m.doc"), bad);
      msgLastText[0] = 0;
      WpDocRec* l = nullptr;
      const int flags = load("m.doc", &l);
      if (!flags) {
        bool ok = false;
        for (const std::string& a : allowed) ok = ok || a == msgLastText;
        EXPECT_TRUE(ok) << round << " " << msgLastText;
      }
    }
  }
}

// ---- plain text --------------------------------------------------------------------------------
TEST_F(DocFile, TextLinesLoad) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;  // codes of each line; "page" for a page break
    bool reformat;
  } cases[] = {
      {"empty file", "", {"<eod>"}, false},
      {"two lines, CR LF and LF", "ab c\r\nd\te\n", {"ab<blank>c<eol>", "d<tab>e<eod>"}, false},
      {"leading form feed", "\fx\n", {"<eol>", "page", "x<eod>"}, false},
      {"high bytes", "\xE0\xFF\n", {"<lit 224><lit 255><eod>"}, false},
      {"400 characters", std::string(400, 'a') + "\n",
       {std::string(300, 'a') + "<softend><eol>", std::string(100, 'a') + "<eod>"}, true},
  };
  for (const Case& c : cases) {
    writeAll(path("t.txt"), c.text);
    WpDocRec* l = nullptr;
    const int flags = load("t.txt", &l);
    ASSERT_NE(flags, 0) << c.what << msgLastText;
    EXPECT_EQ(l->dc_kind, 1) << c.what;
    EXPECT_EQ((flags & WP_LOAD_REFORMAT) != 0, c.reformat) << c.what;
    ASSERT_EQ(wpTestLineCount(l), static_cast<int>(c.lines.size())) << c.what << "\n" << wpTestDump(l);
    for (size_t i = 0; i < c.lines.size(); ++i) {
      WpLineNode* line = wpTestLine(l, static_cast<int>(i) + 1);
      if (c.lines[i] == "page") EXPECT_TRUE(line->ln_kind & LK_PAGE_HARD) << c.what;
      else EXPECT_EQ(wpTestDumpCodes(l, line), c.lines[i]) << c.what << " line " << i;
    }
  }
}

// A 26 that ends the file is its end mark and is dropped, also when it is the
// last byte of a full input block; one that more text follows stays.
TEST_F(DocFile, EndMarkOfATextFileIsDroppedOnlyAtTheEnd) {
  std::string text;
  for (int i = 0; i < 29; ++i) text += std::string(100, 'a') + "\n";
  text += std::string(WP_READ_BUF - 1 - text.size(), 'b') + "\x1A";
  ASSERT_EQ(text.size(), static_cast<size_t>(WP_READ_BUF));
  for (const char* more : {"", "x"}) {
    writeAll(path("t.txt"), text + more);
    WpDocRec* l = nullptr;
    ASSERT_NE(load("t.txt", &l), 0) << msgLastText;
    const std::string last = wpTestDumpCodes(l, wpTestLine(l, wpTestLineCount(l)));
    if (*more) {
      EXPECT_EQ(last.substr(last.size() - 6), "x<eod>") << last;
      EXPECT_NE(last.find("b<"), std::string::npos) << last;  // the 26 stands between
    } else {
      EXPECT_EQ(last, std::string(142, 'b') + "<eod>");
    }
  }
}

TEST_F(DocFile, LongTextLineLoadsWhole) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += static_cast<char>('a' + i % 26);
  writeAll(path("long.txt"), text + "\n");
  WpDocRec* l = nullptr;
  ASSERT_NE(load("long.txt", &l), 0);
  std::string all;
  for (int i = 1; i <= wpTestLineCount(l); ++i)
    for (char ch : wpTestBytes(wpTestLine(l, i)))
      if (static_cast<uint8_t>(ch) < 224) all += ch;
  EXPECT_EQ(all, text);
  EXPECT_EQ(wpTestLineCount(l), 34);
}

// The text of a line as the screen shows it: literal codes as their
// character, blanks and tabs as themselves, marks as their shown character.
std::string shownText(const WpLineNode* line) {
  std::string s;
  for (const WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
      const uint8_t* p = c->ck_text + i;
      if (*p < TK_FIRST) s += static_cast<char>(*p);
      else if (*p == TK_BLANK) s += ' ';
      else if (*p == TK_TAB) s += '\t';
      else if (*p == TK_CODE && p[1] == C1_LITERAL) s += static_cast<char>(p[2]);
      else if (*p == TK_MARK && p[2] == MK_LITERAL) s += static_cast<char>(p[3]);
    }
  return s;
}

// A text saved back unchanged is the file it was read from, whatever its
// form: tabs stay tabs, a line of any length stays one line (cut for the
// screen only), CR LF stays, a last line without its line end gets none, and
// UTF-8 comes back as UTF-8 with its byte-order mark and with the characters
// the code page lacks. The end-of-file byte comes only when the setting asks.
// What the document holds is checked too: a UTF-8 file is decoded (a raw
// copy would also save back unchanged).
TEST_F(DocFile, TextFilesSaveBackAsTheyWereRead) {
  wpTestMessageSet(2956, "kept %d");
  std::string words;  // a 1,000-character line of words and gaps of one and two blanks
  for (int i = 0; words.size() < 1000; ++i) words += std::string(i % 3 ? "word" : "longer") + (i % 5 ? " " : "  ");
  words.resize(1000);
  struct Case {
    const char* what;
    std::string text;
    std::string firstLine;  // the first line as the screen shows it ("" not checked)
    const char* message;     // shown after the load
    std::string withMark = "";  // saved with the end mark on, when not the text and a 26
  } cases[] = {
      {"a makefile's tabs", "all: prog\n\nprog: main.o util.o\n\t$(CC) -o $@ $^\n\t@echo done\n", "all: prog", ""},
      {"a line of 1,000 characters", words + "\nshort\n", "", ""},
      {"a word of 1,000 characters", std::string(1000, 'x') + "\n", "", ""},
      {"CR LF", "one\r\ntwo\tthree\r\n\r\nfour\r\n", "one", ""},
      {"Windows-1252 letters", "caf\xE9 \x80 5\n\xE0\xFF\n", "caf\xE9 \x80 5", ""},
      {"UTF-8", "G\xC3\xB6teborg \xE2\x80\x93 \xC3\x85sa\xE2\x80\x99s caf\xC3\xA9, 5 \xE2\x82\xAC\n",
       "G\xF6teborg \x96 \xC5sa\x92s caf\xE9, 5 \x80", ""},
      {"UTF-8 with a byte-order mark and characters the code page lacks",
       "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87 \xE2\x88\x91 = \xC3\xA9\xF0\x9F\x98\x80\nnext\n", "?? ? = \xE9?", "kept 4"},
      {"no line end after the last line", "first\nlast", "first", ""},
      {"a 26 at the end of the text, then the end mark", "first\nlast\x1A\x1A", "first", "", "first\nlast\x1A\x1A"},
      {"an empty file", "", "", ""},
      {"empty lines only", "\n\n", "", ""},
      {"page breaks", "one\n\f\ntwo\n", "one", ""},
  };
  for (const Case& c : cases) {
    for (int mark : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (mark ? ", with the end mark" : ""));
      SysSettings[SET_EOF_MARK] = mark;
      writeAll(path("in.txt"), c.text);
      msgLastText[0] = 0;
      WpDocRec* l = nullptr;
      ASSERT_NE(load("in.txt", &l), 0) << msgLastText;
      EXPECT_STREQ(msgLastText, c.message);
      if (!c.firstLine.empty()) {
        EXPECT_EQ(shownText(wpTestLine(l, 1)), c.firstLine);
      }
      EXPECT_EQ(save(l, "out.txt"), mark && !c.withMark.empty() ? c.withMark : c.text + (mark ? "\x1A" : ""));
    }
  }
  SysSettings[SET_EOF_MARK] = 0;
}

// Lines wrapped for the screen are no lines of the file: a text re-flowed
// into lines of 12 columns (every gap a break, two-blank gaps, a gap wider
// than the line, a word wider than the line broken inside it, a tab, literal
// and kept characters at the breaks) saves back as the lines it was read with.
TEST_F(DocFile, TextWrappedForTheScreenSavesItsLinesWhole) {
  wpCoreUp.reformatAtCursor = wpReformatAtCursor;
  const std::string text =
      "Alpha beta  gamma delta epsilon zeta eta theta iota kappa lambda\n"
      "Averyveryverylongwordthatcannotfit and\tthen caf\xC3\xA9 \xC3\xA0 la cr\xC3\xA8me \xE4\xB8\xAD\xE6\x96\x87 end\n"
      "\n"
      "a gap of 25 blanks                         and on\n"
      "short\n";
  writeAll(path("in.txt"), text);
  WpDocRec* l = nullptr;
  ASSERT_NE(load("in.txt", &l), 0) << msgLastText;
  use(l);
  const int right = 12 * 144;
  l->dc_fmts[1]->fm_right = right;
  for (WpLineNode* n = l->dc_head->ln_next; n != l->dc_head; n = n->ln_next) {
    n->ln_right = right;
    n->ln_flags |= LN_REFORMAT;
  }
  wpDocReformat(0, 0);
  ASSERT_GT(wpTestLineCount(l), 12) << wpTestDump(l);
  EXPECT_EQ(save(l, "out.txt"), text) << wpTestDump(l);
  wpReformatBufFree();
}

// A text never read from a file is a new file for people: UTF-8 with LF, its
// last line ended.
TEST_F(DocFile, ANewTextIsUtf8WithLfLineEnds) {
  WpDocRec* d = withFonts(build("pf pe : one<blank><lit 233>t<lit 233><eol>\npf pe : <128><blank>two<eod>\n"));
  d->dc_kind = 1;
  EXPECT_EQ(save(d, "new.txt"), "one \xC3\xA9t\xC3\xA9\n\xE2\x82\xAC two\n");
}

// ---- the load command ------------------------------------------------------------------------------
// The load command finds a bare name as .doc, then .txt, then as typed; it
// refuses backup names, open documents and missing files, and a failed load
// leaves the open documents and the current one as they were. A loaded
// document replaces the unchanged untitled one.
TEST_F(DocFile, LoadCommandFindsAndRefuses) {
  wpTestMessageSet(2256, "m2256");
  std::string locked = handMade();
  locked[locked.size() - wpTestData("small.wpd").size() + 60] = 1;  // the lock record's check byte
  std::string damaged = handMade();
  damaged[damaged.size() - wpTestData("small.wpd").size() + 27] = 0;  // no password record code
  const std::string otherModule = readAll(KORVE_SOURCE_ROOT "/tests/fuzz/corpus/dochdr/plain.doc");
  ASSERT_FALSE(otherModule.empty());
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string typed;
    bool openAlready;     // x.doc is open already
    const char* message;  // "" when none
    const char* loaded;   // the file loaded, null when none
    int kind;
  } cases[] = {
      {"a bare name finds the document", {{"x.doc", handMade()}, {"x.txt", "text\n"}, {"x", "bare\n"}}, "x", false, "",
       "x.doc", 0},
      {"then the text", {{"x.txt", "text\n"}, {"x", "bare\n"}}, "x", false, "", "x.txt", 1},
      {"then the name as typed", {{"x", "bare\n"}}, "x", false, "", "x", 1},
      {"another module's file is plain text", {{"p.doc", otherModule}}, "p", false, "", "p.doc", 1},
      {"a locked document says so", {{"x.doc", locked}}, "x", false, "m2256", "x.doc", 0},
      {"a backup name is refused even when it exists", {{"x.bdc", handMade()}}, "x.bdc", false, "m2005", nullptr, 0},
      {"an open document is refused", {{"x.doc", handMade()}}, "x", true, "m2006", nullptr, 0},
      {"a missing file", {}, "x", false, "m2004", nullptr, 0},
      {"a damaged document", {{"x.doc", damaged}}, "x", false, "m2252", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"x.doc", "x.txt", "x", "x.bdc", "p.doc"}) std::remove(path(f).c_str());
    for (const auto& [name, bytes] : c.files) writeAll(path(name), bytes);
    WpDocRec* untitled = wpDocNewUntitled();
    ASSERT_NE(untitled, nullptr);
    wpDocMade = untitled;
    wpDocList = untitled;
    if (c.openAlready) linked("x.doc");
    WpDocRec* current = untitled;
    wpCtx.cx_doc = current;
    wpCursorDocStart();
    const int before = static_cast<int>(c.openAlready) + 1;
    msgLastText[0] = 0;
    Stream().text(path(c.typed)).run(wpCmdLoad);
    EXPECT_STREQ(msgLastText, c.message);
    int count = 0;
    for (WpDocRec* d = wpDocList; d; d = d->dc_next) ++count;
    if (c.loaded) {
      ASSERT_NE(wpCtx.cx_doc, nullptr);
      EXPECT_EQ(wpDocList, wpCtx.cx_doc);
      EXPECT_EQ(std::string(wpCtx.cx_doc->dc_name), path(c.loaded));
      EXPECT_EQ(wpCtx.cx_doc->dc_kind, c.kind);
      EXPECT_EQ(wpDocMade, nullptr);  // the unchanged untitled document went
      EXPECT_EQ(count, before);
    } else {
      EXPECT_EQ(wpCtx.cx_doc, current);
      EXPECT_EQ(count, before);
      EXPECT_EQ(wpDocMade, untitled);
    }
    wpCtx.cx_doc = nullptr;
    while (wpDocList) wpDocFree(wpDocList);
    wpDocMade = nullptr;
  }
}

// ---- the docket --------------------------------------------------------------------------------
TEST_F(DocFile, DocketLineCutsLongNames) {
  WpDocRec* d = build("pf pe : <eod>\n");
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"short.doc", "short.doc" + std::string(26, ' ')},
      {std::string(35, 'n'), std::string(35, 'n')},
      {"/home/user/" + std::string(30, 'q') + "end.doc", "/h.." + std::string(24, 'q') + "end.doc"},
  };
  for (const Case& c : cases) {
    std::snprintf(d->dc_name, sizeof d->dc_name, "%s", c.name.c_str());
    char line[200];
    wpDocketLine(d, line, sizeof line);
    EXPECT_EQ(std::string(line), "  " + c.shown + "  document  ") << c.name;
  }
}

// ---- the lock -----------------------------------------------------------------------------------
TEST_F(DocFile, LockAndUnlock) {
  WpDocRec* d = use(withFonts(build(kRich)));
  auto lock = [](int on, const std::string& pw) {
    msgLastText[0] = 0;
    msgBox.reply = 'Y';
    Stream().byte(on).text(pw).run(wpLockCmd);
    return std::string(msgLastText);
  };
  struct Step {
    const char* what;
    int on;
    std::string password;
    const char* message;
    bool lockedAfter;
  } steps[] = {
      {"unlock without a lock", 0, "secret", "m2021", false},
      {"17 characters", 1, std::string(17, 'x'), "m2018", false},
      {"empty", 1, "", "m2018", false},
      {"lock", 1, "secret", "", true},
      {"a second lock", 1, "other", "m2020", true},
      {"wrong password", 0, "secreT", "m34943", true},
      {"same first four", 0, "secrets", "m34943", true},
      {"17 characters with blanks", 0, "secret" + std::string(11, ' '), "m34943", true},
      {"trailing blanks", 0, "secret" + std::string(10, ' '), "", false},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(lock(s.on, s.password), s.message) << s.what;
    EXPECT_EQ(d->dc_lock[0] != 0, s.lockedAfter) << s.what;
  }
  // Two locks with one password store different bytes, and neither holds it.
  lock(1, "secret");
  std::vector<uint8_t> first(d->dc_lock, d->dc_lock + 17);
  lock(0, "secret");
  lock(1, "secret");
  std::vector<uint8_t> second(d->dc_lock, d->dc_lock + 17);
  EXPECT_NE(first, second);
  for (const auto& rec : {first, second})
    EXPECT_EQ(std::search(rec.begin(), rec.end(), std::begin("secret"), std::end("secret") - 1), rec.end());
  // Plain text cannot be locked.
  d->dc_kind = 1;
  EXPECT_EQ(lock(1, "secret"), "m2019");
  d->dc_kind = 0;
  // Saved locked and loaded again: no save, no kind change until unlocked.
  ASSERT_FALSE(save(d, "locked.doc").empty());
  WpDocRec* l = nullptr;
  ASSERT_NE(load("locked.doc", &l), 0);
  use(l);
  EXPECT_EQ(l->dc_lockSet, 0);
  EXPECT_EQ(std::vector<uint8_t>(l->dc_lock, l->dc_lock + 17), second);
  msgLastText[0] = 0;
  EXPECT_EQ(wpCmdSaveRun(), -6);
  EXPECT_STREQ(msgLastText, "m2125");
  msgLastText[0] = 0;
  Stream().byte(0).byte(1).run(wpFileTypeCmd);
  EXPECT_STREQ(msgLastText, "m2241");
  EXPECT_EQ(l->dc_kind, 0);
  EXPECT_EQ(lock(0, "secret"), "");
  EXPECT_EQ(l->dc_lock[0], 0);
}

// ---- file type -----------------------------------------------------------------------------------
TEST_F(DocFile, FileTypeRenamesDocAndTxt) {
  WpDocRec* d = use(withFonts(build(kRich)));
  ASSERT_TRUE(fileBuildName(path("x.doc").c_str(), FOLDER_AS_TYPED, nullptr, &d->dc_file));
  std::snprintf(d->dc_name, sizeof d->dc_name, "%s", path("x.doc").c_str());
  d->dc_changed = 0;
  Stream().byte(0).byte(1).run(wpFileTypeCmd);
  EXPECT_EQ(d->dc_kind, 1);
  EXPECT_EQ(d->dc_changed, WP_CHANGED);
  EXPECT_EQ(std::string(d->dc_name), path("x.txt"));
  // Asking for the kind it has changes nothing.
  Stream().byte(0).byte(1).run(wpFileTypeCmd);
  EXPECT_EQ(d->dc_kind, 1);
  Stream().byte(0).byte(2).run(wpFileTypeCmd);
  EXPECT_EQ(d->dc_kind, 0);
  EXPECT_EQ(std::string(d->dc_name), path("x.doc"));
  // The empty files the check made for the new names went again.
  struct stat st;
  EXPECT_NE(stat(path("x.txt").c_str(), &st), 0);
}

// ---- the document picker -------------------------------------------------------------------------
std::vector<int> pickKeys;
size_t pickKeyAt;
int pickKeySource() { return pickKeyAt < pickKeys.size() ? pickKeys[pickKeyAt++] : 763; }

TEST_F(DocFile, DocumentPickerTypedPickedAndCancelled) {
  wpTestMessageSet(69, "untitled");
  wpTestMessageSet(42, "Documents");
  const int enter = 749, esc = 763, down = 336, backspace = 744;
  struct Case {
    const char* what;
    std::vector<const char*> named;  // open documents; the first is the current one
    bool untitled;                   // an untitled document is open as well
    std::vector<int> keys;
    const char* reply;
    bool cancelled;
  } cases[] = {
      {"a typed name", {"a.doc"}, false, {'b', 'x', backspace, 'y', enter}, "by", false},
      {"Enter on an empty answer picks the list's entry", {"a.doc"}, false, {enter}, "untitled", false},
      {"a blank on an empty answer goes to the list", {"a.doc", "b.doc", "c.doc"}, false, {' ', enter}, "c", false},
      {"the list moves and picks", {"a.doc", "b.doc"}, true, {down, enter}, "untitled", false},
      {"Escape gives an empty answer", {"a.doc", "b.doc"}, false, {'q', esc}, "", true},
      {"no list with the untitled document alone", {}, true, {down}, "", false},
      {"typing with no list", {}, true, {'z', enter}, "z", false},
  };
  superLayoutFromScreen(80, 25);
  const auto saved = keyModuleSource;
  keyModuleSource = pickKeySource;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WpDocRec* made = c.untitled ? wpDocNewUntitled() : nullptr;
    wpDocMade = made;
    if (made) wpDocList = made;
    std::vector<WpDocRec*> open;
    for (auto it = c.named.rbegin(); it != c.named.rend(); ++it) open.push_back(linked(*it));
    wpCtx.cx_doc = open.empty() ? made : open.back();
    pickKeys = c.keys;
    pickKeyAt = 0;
    superReplyCancel = 0;
    char prompt[] = "Which document?";
    EXPECT_EQ(wpDocPick(23, prompt), 6);
    EXPECT_STREQ(superReplyText(), c.reply);
    EXPECT_EQ(superReplyCancel != 0, c.cancelled);
    EXPECT_EQ(pickKeyAt, c.keys.size());
    superReplyCancel = 0;
    wpCtx.cx_doc = nullptr;
    while (wpDocList) wpDocFree(wpDocList);
    wpDocMade = nullptr;
  }
  keyModuleSource = saved;
}

TEST_F(DocFile, SwitchKeyTypesThePreviousDocumentForThePicker) {
  wpTestMessageSet(99, "%s");
  // A long stem, and one whose letters read as key-page prefixes in queued text.
  for (const char* stem : {"a-name-of-thirty-characters-xx", "gr\xFC\xFBn-\xFF"}) {
    SCOPED_TRACE(stem);
    linked(std::string(stem) + ".doc");
    WpDocRec* later = linked("second.doc");
    wpCtx.cx_doc = later;
    wpDocNextKey();
    wpCtx.cx_pickDoc = 1;
    char prompt[] = "Which document?";
    EXPECT_EQ(wpDocPick(23, prompt), 6);
    EXPECT_STREQ(superReplyText(), stem);
    EXPECT_EQ(wpCtx.cx_pickDoc, 0);
    EXPECT_EQ(keyPeek(), KEY_NONE);  // Enter ended the answer and nothing is left
    wpCtx.cx_doc = nullptr;
    while (wpDocList) wpDocFree(wpDocList);
  }
  // A name too long for a command line: a beep, and nothing is typed.
  linked(std::string(300, 'n') + ".doc");
  wpCtx.cx_doc = linked("second.doc");
  static int beeps;
  beeps = 0;
  auto keepSound = noiseSound;
  noiseSound = [](int) { ++beeps; };
  wpDocNextKey();
  noiseSound = keepSound;
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(keyPeek(), KEY_NONE);
  wpCtx.cx_doc = nullptr;
  while (wpDocList) wpDocFree(wpDocList);
}

// ---- the save target -------------------------------------------------------------------------------
TEST_F(DocFile, SaveTargetRefusals) {
  WpDocRec* other = withFonts(build(kRich));
  ASSERT_TRUE(fileBuildName((dir + "/sub/busy.doc").c_str(), FOLDER_AS_TYPED, nullptr, &other->dc_file));
  WpDocRec* d = use(withFonts(build(kRich)));
  ASSERT_TRUE(fileBuildName(path("mine.doc").c_str(), FOLDER_AS_TYPED, nullptr, &d->dc_file));
  d->dc_file.mode = FM_RW_READERS;
  std::snprintf(d->dc_name, sizeof d->dc_name, "%s", path("mine.doc").c_str());
  writeAll(path("mine.doc"), "old");
  writeAll(path("taken.doc"), "theirs");
  writeAll(path("MINE.doc"), "another file: names differ by case");
  other->dc_next = nullptr;
  d->dc_next = other;
  wpDocList = d;
  struct Case {
    std::string name;
    int letter;
    int result;
    const char* message;
  } cases[] = {
      {"MINE", 'N', 0, ""},  // not the document's own file: overwriting it is asked
      {"x.bdc", 'Y', 0, "m2257"},
      {"x.btx", 'Y', 0, "m2257"},
      {"busy", 'Y', 0, "m2008"},
      {"taken", 'N', 0, ""},
      {"taken", 0, 0, ""},
      {"", 'N', 1, ""},
      {"taken", 'Y', 1, ""},
      {"x.BDC", 'Y', 1, ""},
  };
  for (const Case& c : cases) {
    msgBox.reply = c.letter ? c.letter : 255;
    msgLastText[0] = 0;
    const std::string name = c.name.empty() ? "" : path(c.name);
    EXPECT_EQ(wpSaveTarget(name.c_str()), c.result) << c.name;
    EXPECT_STREQ(msgLastText, c.message) << c.name;
  }
  EXPECT_EQ(std::string(d->dc_name), path("x.BDC"));
  EXPECT_EQ(readAll(path("MINE.doc")), "another file: names differ by case");
  wpDocList = nullptr;
  fileClose(&d->dc_file);
}

// The document's own file is known by the file, not by how its name is
// written: another spelling of the folder, a link to the folder, a hard link
// or a letter case that only that file answers to saves without the question
// (answered "N" here, so a question would refuse the save) and keeps the
// document's file as it was.
TEST_F(DocFile, TheOwnFileUnderAnotherNameIsNotAskedAbout) {
  WpDocRec* d = use(withFonts(build(kRich)));
  writeAll(path("own.doc"), "old");
  ASSERT_EQ(symlink(dir.c_str(), path("alias").c_str()), 0);
  ASSERT_EQ(link(path("own.doc").c_str(), path("hard.doc").c_str()), 0);
  ASSERT_TRUE(fileBuildName(path("own.doc").c_str(), FOLDER_AS_TYPED, nullptr, &d->dc_file));
  ASSERT_TRUE(fileOpen(&d->dc_file, FM_RW_READERS));
  std::snprintf(d->dc_name, sizeof d->dc_name, "%s", path("own.doc").c_str());
  d->dc_next = nullptr;
  wpDocList = d;
  for (const std::string& name : {dir + "/./own.doc", dir + "//own.doc", dir + "/alias/own.doc", path("hard.doc"),
                                   path("OWN.doc"), path("own.doc"), std::string()}) {
    SCOPED_TRACE(name);
    msgBox.reply = 'N';
    msgLastText[0] = 0;
    EXPECT_EQ(wpSaveTarget(name.c_str()), 1);
    EXPECT_STREQ(msgLastText, "");
    EXPECT_EQ(std::string(d->dc_file.path), path("own.doc"));
  }
  // The save then writes the document over its own file.
  EXPECT_EQ(wpSaveWrite(d), 1) << msgLastText;
  EXPECT_EQ(readAll(path("own.doc"))[0], '\x4B');
  wpDocList = nullptr;
  fileClose(&d->dc_file);
}

// Leaving the module asks about each changed document that may be saved:
// another letter than the first leaves it unsaved, Escape cancels the exit,
// the first letter asks a name and Escape there asks the question again; a
// document locked before it was opened is passed by. (Saving at the name runs
// the save command, which the end-to-end run covers.)
TEST_F(DocFile, LeavingAsksAboutChangedDocuments) {
  wpTestMessageSet(77, "save %s %s?");
  wpTestMessageSet(34018 | 0x8000, "name:");
  const int escape = 763;
  struct Case {
    const char* what;
    std::vector<int> keys;  // the replies to the question and the name prompt
    bool locked;            // locked before it was opened
    int result;
  } cases[] = {
      {"another letter leaves it unsaved", {'N'}, false, 1},
      {"Escape cancels the exit", {escape}, false, 0},
      {"Escape at the name asks again", {'Y', escape, 'N'}, false, 1},
      {"a locked document is not asked about", {}, true, 1},
  };
  const auto saved = keyModuleSource;
  keyModuleSource = pickKeySource;
  uiUp.autoReply = [] { return 0; };  // the keys answer
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WpDocRec* d = use(withFonts(build(kRich)));
    ASSERT_TRUE(fileBuildName(path("e.doc").c_str(), FOLDER_AS_TYPED, nullptr, &d->dc_file));
    std::snprintf(d->dc_name, sizeof d->dc_name, "%s", path("e.doc").c_str());
    d->dc_changed = WP_CHANGED;
    if (c.locked) d->dc_lock[0] = 1;
    d->dc_next = nullptr;
    wpDocList = d;
    pickKeys = c.keys;
    pickKeyAt = 0;
    EXPECT_EQ(wpExitAsk(), c.result);
    EXPECT_EQ(pickKeyAt, c.keys.size());  // every reply was asked for, no more
    EXPECT_NE(access(path("e.doc").c_str(), F_OK), 0);
    EXPECT_EQ(d->dc_changed, WP_CHANGED);
    wpDocList = nullptr;
    wpCtx.cx_doc = nullptr;
    wpCtx.cx_winCopy.wr_doc = nullptr;
  }
  keyModuleSource = saved;
}

// The program ends on a signal with changed documents: each one's contents go
// to a recovery copy in its own kind (a document beside its file, a text file
// as text, the untitled document into the data folder); the files themselves
// and the documents' changed marks stay, and an unchanged document gets none.
TEST_F(DocFile, EndingOnASignalKeepsEveryChangedDocumentInACopy) {
  wpModuleActive = 1;
  std::snprintf(fileFolderTable[FOLDER_DATA], sizeof fileFolderTable[FOLDER_DATA], "%s/", dir.c_str());
  writeAll(path("a.doc"), "old document");
  writeAll(path("b.txt"), "old text");
  writeAll(path("c.doc"), "unchanged");
  struct Doc {
    const char* file;  // null: the untitled document
    int kind;
    uint16_t changed;
  } docsMade[] = {{"a.doc", 0, WP_CHANGED}, {"b.txt", 1, WP_CHANGED}, {nullptr, 0, WP_CHANGED}, {"c.doc", 0, 0}};
  wpDocList = nullptr;
  for (const Doc& m : docsMade) {
    WpDocRec* d = withFonts(build(kRich));
    if (m.file) {
      ASSERT_TRUE(fileBuildName(path(m.file).c_str(), FOLDER_AS_TYPED, nullptr, &d->dc_file));
      std::snprintf(d->dc_name, sizeof d->dc_name, "%s", path(m.file).c_str());
    } else {
      std::snprintf(d->dc_name, sizeof d->dc_name, "%s", "untitled");
      wpDocMade = d;
    }
    d->dc_kind = static_cast<int16_t>(m.kind);
    d->dc_changed = m.changed;
    d->dc_next = wpDocList;
    wpDocList = d;
  }
  WpDocRec* current = wpCtx.cx_doc;
  testing::internal::CaptureStderr();
  superShutdownReset();
  superShutdownAdd(wpShutdownStep);
  superShutdownRun(1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(wpCtx.cx_doc, current);
  // The document's copy loads back to the document's lines.
  WpDocRec* back = nullptr;
  ASSERT_NE(load("a.doc.save", &back), 0) << msgLastText;
  EXPECT_EQ(wpTestLineCount(back), wpTestLineCount(wpDocList));
  EXPECT_NE(wpTestDumpCodes(back, wpTestLine(back, 1)).find("Bold"), std::string::npos);
  EXPECT_NE(readAll(path("b.txt.save")).find("second"), std::string::npos);
  EXPECT_EQ(readAll(path("b.txt.save")).find('\x80'), std::string::npos);  // text, not a document
  EXPECT_NE(readAll(path("untitled.save")).find("plain"), std::string::npos);
  EXPECT_NE(access(path("c.doc.save").c_str(), F_OK), 0);
  // The files stay as they were; the documents keep their changes.
  EXPECT_EQ(readAll(path("a.doc")), "old document");
  EXPECT_EQ(readAll(path("b.txt")), "old text");
  for (WpDocRec* d = wpDocList; d; d = d->dc_next)
    EXPECT_EQ(d->dc_changed, d == wpDocList ? 0 : WP_CHANGED);  // c.doc is the last made
  // Stderr names every copy.
  for (const char* copy : {"a.doc.save", "b.txt.save", "untitled.save"})
    EXPECT_NE(said.find(path(copy)), std::string::npos) << said;
  // A second end (the copies are there) takes the next free names.
  superShutdownReset();
  superShutdownAdd(wpShutdownStep);
  testing::internal::CaptureStderr();
  superShutdownRun(1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(access(path("a.doc.save1").c_str(), F_OK), 0);
  superShutdownReset();
  wpDocMade = nullptr;
  wpModuleActive = 0;
  fileFolderTable[FOLDER_DATA][0] = '\0';
}

// The untitled document saved without a name asks for one (message 81);
// Escape there saves nothing and shows nothing, a name typed is taken.
TEST_F(DocFile, UntitledSaveAsksAName) {
  wpTestMessageSet(81, "Save the %s as:");
  const int enter = 749, escape = 763;
  const auto saved = keyModuleSource;
  keyModuleSource = pickKeySource;
  char dataFolder[FILE_DIR_MAX];
  std::memcpy(dataFolder, fileFolderTable[FOLDER_DATA], sizeof dataFolder);
  std::snprintf(fileFolderTable[FOLDER_DATA], sizeof fileFolderTable[FOLDER_DATA], "%s/", dir.c_str());
  WpDocRec* untitled = wpDocNewUntitled();
  ASSERT_NE(untitled, nullptr);
  wpDocMade = untitled;
  wpDocList = untitled;
  wpCtx.cx_doc = untitled;
  struct Case {
    const char* what;
    std::vector<int> keys;
    int result;
  } cases[] = {
      {"Escape", {escape}, 0},
      {"an empty name", {enter}, 0},
      {"a name", {'n', 'e', 'w', enter}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pickKeys = c.keys;
    pickKeyAt = 0;
    msgLastText[0] = 0;
    EXPECT_EQ(wpSaveTarget(""), c.result);
    EXPECT_EQ(pickKeyAt, c.keys.size());
    EXPECT_STREQ(msgLastText, "");
    EXPECT_EQ(access(path("new.doc").c_str(), F_OK) == 0, c.result == 1);
  }
  keyModuleSource = saved;
  std::memcpy(fileFolderTable[FOLDER_DATA], dataFolder, sizeof dataFolder);
  wpCtx.cx_doc = nullptr;
  while (wpDocList) wpDocFree(wpDocList);
  wpDocMade = nullptr;
}

// A save under a new name that the writer refuses before writing a byte (a
// graph line first in the document) leaves no file of that name behind; the
// same save of a sound document makes the file. An existing file the refused
// save was to overwrite stays as it was.
TEST_F(DocFile, ASaveRefusedBeforeWritingLeavesNoNewFile) {
  wpTestMessageSet(2960, "m2960");
  const char* graphFirst = "pf graph : <mark 253 1 0 0 0><eol>\npf pe : cd<eod>\n";
  const struct {
    const char* what;
    const char* notation;
    const char* name;
    const char* existing;  // the file's bytes before the save, null: no file
    bool written;
  } cases[] = {
      {"refused, new name", graphFirst, "refused", nullptr, false},
      {"refused, over a file", graphFirst, "older", "kept bytes", false},
      {"sound, new name", "pf pe : one<eod>\n", "sound", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WpDocRec* d = use(withFonts(build(c.notation)));
    d->dc_changed = WP_CHANGED;
    const std::string file = path(std::string(c.name) + ".doc");
    if (c.existing) writeAll(file, c.existing);
    msgLastText[0] = 0;
    Stream().byte(1).text(path(c.name)).run(wpCmdSave);
    if (c.written) {
      EXPECT_STREQ(msgLastText, "");
      EXPECT_FALSE(body(readAll(file)).empty());
    } else {
      EXPECT_STRNE(msgLastText, "");
      EXPECT_EQ(d->dc_changed, WP_CHANGED);
      if (c.existing) EXPECT_EQ(readAll(file), c.existing);
      else EXPECT_NE(access(file.c_str(), F_OK), 0) << "a file was left behind";
    }
    if (d->dc_file.flags & FILE_OPEN) fileClose(&d->dc_file);
  }
}

// A document whose file another process holds for writing loads read-only
// (2180, the file closed again), and its own name then refuses the save (2221).
int keptMessage;
TEST_F(DocFile, FileHeldElsewhereLoadsReadOnly) {
  writeAll(path("held.doc"), handMade());
  ndvInstall();  // sharing classes are held, as after start-up
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileRec r{};
    const int ok = fileBuildName(path("held.doc").c_str(), FOLDER_AS_TYPED, nullptr, &r) && fileOpen(&r, FM_RW_READERS);
    const char c = ok ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  TestClock clock;  // the wait for the held file takes no real time
  keptMessage = 0;
  fileUp.message = [](int number, int, const char*) { keptMessage = number; };
  WpDocRec* untitled = wpDocNewUntitled();
  wpDocMade = untitled;
  wpDocList = untitled;
  wpCtx.cx_doc = untitled;
  wpCursorDocStart();
  Stream().text(path("held.doc")).run(wpCmdLoad);
  EXPECT_EQ(keptMessage, 2180);
  WpDocRec* d = wpCtx.cx_doc;
  ASSERT_NE(d, untitled);
  EXPECT_FALSE(d->dc_file.flags & FILE_OPEN);
  msgLastText[0] = 0;
  EXPECT_EQ(wpSaveTarget(path("held.doc").c_str()), 0);
  EXPECT_STREQ(msgLastText, "m2221");
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  fileUpcallsReset();
  fileHooksReset();
  multiUserMode = 0;
  wpCtx.cx_doc = nullptr;
  while (wpDocList) wpDocFree(wpDocList);
  wpDocMade = nullptr;
}

// A save that fails half-way on a full disk leaves the old file as it was and
// no work file, and the document keeps its changes; the next save succeeds.
TEST_F(DocFile, FailedSavesKeepTheOldFile) {
  std::string big = "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\nruler 1: 1@1440\n";
  for (int i = 0; i < 400; ++i) big += "pf pe fmt=1 left=1440 right=10080 : " + std::string(60, 'a' + i % 26) + "<eol>\n";
  big += "pf pe fmt=1 left=1440 right=10080 : <eod>\n";
  WpDocRec* d = use(withFonts(build(big)));
  const std::string old = "the old contents of the file";
  writeAll(path("keep.doc"), old);
  ASSERT_TRUE(fileBuildName(path("keep.doc").c_str(), FOLDER_AS_TYPED, nullptr, &d->dc_file));
  ASSERT_TRUE(fileOpen(&d->dc_file, FM_RW_READERS));
  d->dc_changed = WP_CHANGED;
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    const int ok = wpSaveWrite(d);
    _exit(!ok && d->dc_changed == WP_CHANGED && std::strcmp(msgLastText, "m2007") == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readAll(path("keep.doc")), old);
  struct stat st;
  EXPECT_NE(stat(path("keep.%doc").c_str(), &st), 0);
  // The file written whole, but its backup cannot be made (a folder stands
  // at its name): the old file stays and the document keeps its changes.
  updKeepBackup = 1;
  ASSERT_EQ(mkdir(path("keep.bdc").c_str(), 0700), 0);
  EXPECT_EQ(wpSaveWrite(d), 0);
  EXPECT_EQ(d->dc_changed, WP_CHANGED);
  EXPECT_EQ(readAll(path("keep.doc")), old);
  rmdir(path("keep.bdc").c_str());
  updKeepBackup = 0;
  EXPECT_EQ(wpSaveWrite(d), 1) << msgLastText;
  EXPECT_EQ(d->dc_changed, 0);
  const std::string now = readAll(path("keep.doc"));
  EXPECT_EQ(body(now).substr(0, 4), std::string("\x80\x1B\x05\x02", 4));
  fileClose(&d->dc_file);
}

// A save of a large document killed at a random point of its writing (the
// process gets SIGKILL from within its write once the work file reaches that
// size) leaves the old document file whole; the next save writes the new one.
TEST_F(DocFile, ASaveKilledHalfWayKeepsTheOldFile) {
  std::string text = "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\nruler 1: 1@1440\n";
  for (int i = 0; i < 40000; ++i)
    text += "pf pe fmt=1 left=1440 right=10080 : " + std::string(70, static_cast<char>('a' + i % 26)) + "<eol>\n";
  text += "pf pe fmt=1 left=1440 right=10080 : <eod>\n";
  WpDocRec* large = withFonts(build(text));
  const std::string whole = save(large, "whole.doc");  // what the save writes
  ASSERT_GT(whole.size(), 2000000u) << msgLastText;
  const std::string old = save(withFonts(build(kRich)), "keep.doc");
  ASSERT_FALSE(old.empty());
  use(large);
  ASSERT_TRUE(fileBuildName(path("keep.doc").c_str(), FOLDER_AS_TYPED, nullptr, &large->dc_file));
  ASSERT_TRUE(fileOpen(&large->dc_file, FM_RW_READERS));
  large->dc_changed = WP_CHANGED;
  std::random_device seed;
  const unsigned at = seed();
  SCOPED_TRACE("kill point seed " + std::to_string(at));
  const rlim_t limit = 6144 + at % (whole.size() - 2 * 6144);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit none = {0, 0}, lim = {limit, limit};
    setrlimit(RLIMIT_CORE, &none);
    signal(SIGXFSZ, [](int) { raise(SIGKILL); });
    setrlimit(RLIMIT_FSIZE, &lim);
    wpSaveWrite(large);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // Killed half-way: the work file holds part of the document, the old file all of its own.
  struct stat st;
  ASSERT_EQ(stat(path("keep.%doc").c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);
  EXPECT_LE(static_cast<rlim_t>(st.st_size), limit);
  EXPECT_EQ(readAll(path("keep.doc")), old);
  // The document is still unsaved here; its next save replaces the file.
  EXPECT_EQ(large->dc_changed, WP_CHANGED);
  EXPECT_EQ(wpSaveWrite(large), 1) << msgLastText;
  EXPECT_EQ(body(readAll(path("keep.doc"))), body(whole));
  EXPECT_NE(stat(path("keep.%doc").c_str(), &st), 0);
  fileClose(&large->dc_file);
}

// A document password enciphers everything after the document header; the
// wrong password loads nothing.
TEST_F(DocFile, PasswordEnciphersTheBody) {
  if (std::system("test -f " KORVE_BUILD_ROOT "/resource/kp_res.qrf") != 0) KORVE_MISSING("no resource file");
  const char* savedInstall = sysInstallPath;
  sysInstallPath = KORVE_BUILD_ROOT "/";
  WpDocRec* plain = withFonts(build(kRich));
  WpDocRec* d = withFonts(build(kRich));
  d->dc_cipher.routine = enCipher;
  ASSERT_EQ(enPasswordSet(&d->dc_cipher, "pw"), 1);
  d->dc_cipher.method = 1;
  const std::string a = body(save(plain, "plain.doc"));
  const std::string b = body(save(d, "secret.doc"));
  ASSERT_FALSE(b.empty()) << msgLastText;
  EXPECT_EQ(a.size(), b.size());
  EXPECT_NE(a.substr(0, 27), b.substr(0, 27));
  EXPECT_EQ(b.find("Bold"), std::string::npos);
  sysInstallPath = savedInstall;
}
}  // namespace
