// Ruler texts and the ruler command: each item of a ruler text against the
// state it leaves (a table of cases), the built ruler's pitch limit, and the
// command's define, use, block, take-back and name forms on small documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/commands/cmd.h"
#include "lang/values/number.h"
#include "tests/common/scratch.h"
#include "tests/common/shell_out.h"
#include "supervisor/keys/msgshow.h"
#include "tests/wp/block_support.h"
#include "wp/model/prefs.h"
#include "wp/edit/ruler.h"
#include "wp/model/tables.h"

namespace ruler_test {

const std::pair<int, const char*> kTexts[] = {
    {144, "JLRC"},     {1126, "lrasi"},   {1127, "clear"},  {1128, "tabs"},     {1129, "decimal"},
    {1130, "every"},   {1131, "dec-every"}, {1132, "pitch"}, {1133, "name"},    {1085, "m1085 (Y/N)"},
    {2026, "m2026"},   {2035, "m2035"},   {2132, "m2132"},  {2134, "m2134"},    {2135, "m2135"},
    {2136, "m2136"},   {2137, "m2137"},   {2149, "m2149"},  {2150, "m2150"},    {2152, "m2152"},
    {2154, "m2154"},   {2169, "m2169"},   {2206, "m2206"},  {2207, "m2207"},    {2208, "m2208"},
    {2209, "m2209"},   {2210, "m2210"},   {2211, "m2211"},  {2226, "m2226"},    {2242, "m2242"},
    {34851, "m34851"}, {137, "chars:"}, {140, "lines:"},   {142, ".splc-,"}, {32811, "YN"},
};

// Left 1 inch, right 7 inches, pitch 10, left aligned, single spacing; a
// kind-1 stop at 1 inch.
const char* const kDoc =
    "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
    "ruler 1: 1@1440\n"
    "head : <page 1 1 4 1 1>\n"
    "pf pe fmt=1 left=1440 right=10080 : one<eol>\n"
    "pf fmt=1 left=1440 right=10080 : two<softend>\n"
    "pe fmt=1 left=1440 right=10080 : three<eol>\n"
    "pf pe fmt=1 left=1440 right=10080 : four<eod>\n";

std::string stops(int kind) {
  std::string out;
  for (int i = 0; i < wpRulerEd.count[kind]; ++i) out += (out.empty() ? "" : " ") + std::to_string(wpRulerEd.stops[kind][i]);
  return out;
}

class Ruler : public WpBlockTest {
 protected:
  void SetUp() override {
    WpBlockTest::SetUp();
    for (const auto& [n, t] : kTexts) wpTestMessageSet(n, t);
    wpAutoPaginate = 0;
    wpRulerIndentNote = 1;
    wpCtx.cx_rulerInText = 1;
  }
  void TearDown() override {
    wpRulerEd = WpRulerEdit{};
    WpBlockTest::TearDown();
  }
 public:
  Ruler& b(int x) {
    stream.push_back(static_cast<uint8_t>(x));
    return *this;
  }
  Ruler& t(const std::string& s) {
    text(s);
    return *this;
  }
  void run() {
    stream.push_back(0);
    cmdCursor = stream.data();
    msgLastText[0] = 0;
    wpCmdRuler();
    cmdCursor = nullptr;
    stream.clear();
  }
  // The format of the line holding word (the reformatter may join lines).
  const WpFmtRec* fmtOf(const char* word) {
    for (int i = 1; i <= wpTestLineCount(d); ++i) {
      std::string text;
      for (char c : wpTestBytes(wpTestLine(d, i)))
        if (static_cast<uint8_t>(c) > 0 && static_cast<uint8_t>(c) < TK_FIRST) text += c;
      if (text.find(word) != std::string::npos) return d->dc_fmts[wpTestLine(d, i)->ln_fmt];
    }
    ADD_FAILURE() << "no line holds " << word;
    return d->dc_fmts[1];
  }
  // The cursor on the line holding word.
  void at(const char* word) {
    for (int i = 1; i <= wpTestLineCount(d); ++i) {
      std::string text;
      for (char c : wpTestBytes(wpTestLine(d, i)))
        if (static_cast<uint8_t>(c) > 0 && static_cast<uint8_t>(c) < TK_FIRST) text += c;
      if (text.find(word) != std::string::npos) return put(i, 0);
    }
    ADD_FAILURE() << "no line holds " << word;
  }
  std::string msg() { return msgLastText; }
};

// ---- the ruler text ---------------------------------------------------------------------

TEST_F(Ruler, EveryItemAgainstTheStateItLeaves) {
  struct Case {
    const char* text;
    const char* message;  // "" none
    int spacing, left, right, indent;
    const char* kind1;
    const char* kind2;
  } cases[] = {
      {"s1.5", "", 3, 1440, 10080, 0, "1440", ""},
      {"s1.3", "", 2, 1440, 10080, 0, "1440", ""},
      {"S2", "", 4, 1440, 10080, 0, "1440", ""},
      {"s0.4", "m2209", 2, 1440, 10080, 0, "1440", ""},
      // Stops at 0 and past 30 inches are refused one by one; the rest are taken.
      {"tabs(0,2,31,2.5)", "m2211", 2, 1440, 10080, 0, "1440 2880 3600", ""},
      {"tabs(0 30)", "m2211", 2, 1440, 10080, 0, "1440 43200", ""},
      // A kind-2 stop where a kind-1 stop stands replaces it.
      {"decimal(1)", "", 2, 1440, 10080, 0, "", "1440"},
      {"clear(*) tabs(3)", "", 2, 1440, 10080, 0, "4320", ""},
      {"clear(1)", "", 2, 1440, 10080, 0, "", ""},
      // A series from the left margin (or from the interval when it is 0).
      {"l0 every(1)", "", 2, 0, 10080, 0, "1440 2880 4320 5760 7200 8640 10080", ""},
      {"l1.5 clear(*) every(1)", "", 2, 2160, 10080, 0, "2160 3600 5040 6480 7920 9360", ""},
      {"every(0)", "m2135", 2, 1440, 10080, 0, "1440", ""},
      {"clear(*) dec-every(3)", "", 2, 1440, 10080, 0, "", "1440 5760 10080"},
      // Margins: one inch apart at least.
      {"l3 r3.5", "m2226", 2, 1440, 10080, 0, "1440", ""},
      {"l6.5", "m2206", 2, 1440, 10080, 0, "1440", ""},
      {"r1.5", "m2207", 2, 1440, 10080, 0, "1440", ""},
      {"l-1", "m2206", 2, 1440, 10080, 0, "1440", ""},
      {"l2 r6", "", 2, 2880, 8640, 0, "1440", ""},
      {"i0.5", "", 2, 1440, 10080, 720, "1440", ""},
      {"i-1", "", 2, 1440, 10080, -1440, "1440", ""},
      {"i-1.5", "m2210", 2, 1440, 10080, 0, "1440", ""},
      {"i11", "m2210", 2, 1440, 10080, 0, "1440", ""},
      {"aX", "m2208", 2, 1440, 10080, 0, "1440", ""},
      {"pitch30", "m2169", 2, 1440, 10080, 0, "1440", ""},
      {"name(toolongname)", "m2136", 2, 1440, 10080, 0, "1440", ""},
      // Syntax errors refuse the whole text.
      {"zz", "m34851", 2, 1440, 10080, 0, "1440", ""},
      {"tabs(1", "m34851", 2, 1440, 10080, 0, "1440", ""},
      {"l", "m34851", 2, 1440, 10080, 0, "1440", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    doc(kDoc);
    wpRulerEd.table = 0;
    wpRulerLoad(d, 1);
    msgLastText[0] = 0;
    const int whole = wpRulerParse(c.text, 1);
    EXPECT_EQ(whole, std::string(c.message) != "m34851");
    EXPECT_EQ(msg(), c.message);
    if (!whole) continue;
    EXPECT_EQ(wpRulerEd.spacing, c.spacing);
    EXPECT_EQ(wpRulerEd.left, c.left);
    EXPECT_EQ(wpRulerEd.right, c.right);
    EXPECT_EQ(wpRulerEd.indent, c.indent);
    EXPECT_EQ(stops(0), c.kind1);
    EXPECT_EQ(stops(1), c.kind2);
  }
}

TEST_F(Ruler, AlignmentParksTheIndentAndGivesItBack) {
  doc(kDoc);
  wpRulerLoad(d, 1);
  ASSERT_TRUE(wpRulerParse("i0.5", 1));
  ASSERT_TRUE(wpRulerParse("aR", 1));
  EXPECT_EQ(wpRulerEd.align, 2);
  EXPECT_EQ(wpRulerEd.indent, 0);
  EXPECT_EQ(wpRulerEd.parked, 720);
  ASSERT_TRUE(wpRulerParse("al", 1));
  EXPECT_EQ(wpRulerEd.align, 1);
  EXPECT_EQ(wpRulerEd.indent, 720);
  EXPECT_EQ(wpRulerEd.parked, 0);
  // A parked indent that no longer fits stays away.
  ASSERT_TRUE(wpRulerParse("i5 aC", 1));
  EXPECT_EQ(wpRulerEd.parked, 7200);
  ASSERT_TRUE(wpRulerParse("r2.5", 1));
  ASSERT_TRUE(wpRulerParse("aJ", 1));
  EXPECT_EQ(wpRulerEd.indent, 0);
  EXPECT_EQ(wpRulerEd.parked, 0);
}

TEST_F(Ruler, MarginsThatSqueezeTheIndentDropItOnceWithANote) {
  doc(kDoc);
  wpRulerLoad(d, 1);
  ASSERT_TRUE(wpRulerParse("i5", 1));
  msgLastText[0] = 0;
  ASSERT_TRUE(wpRulerParse("r5", 1));
  EXPECT_EQ(wpRulerEd.indent, 0);
  EXPECT_EQ(msg(), "m2026");
  ASSERT_TRUE(wpRulerParse("i3", 1));
  msgLastText[0] = 0;
  ASSERT_TRUE(wpRulerParse("r3", 1));
  EXPECT_EQ(wpRulerEd.indent, 0);
  EXPECT_EQ(msg(), "") << "shown once until the command ends";
}

TEST_F(Ruler, CommaDecimalSeparatorListsTakeBlanks) {
  doc(kDoc);
  const char sep = mathDecimalSep;
  mathDecimalSep = ',';
  wpRulerLoad(d, 1);
  const int ok = wpRulerParse("clear(*) tabs(1 2,5) s1,5", 1);
  mathDecimalSep = sep;
  ASSERT_TRUE(ok);
  EXPECT_EQ(stops(0), "1440 3600");
  EXPECT_EQ(wpRulerEd.spacing, 3);
}

TEST_F(Ruler, TableLinesRefuseMarginsAndPitch) {
  doc(kDoc);
  wpRulerEd.table = 1;
  wpRulerLoad(d, 1);
  for (const auto& [text, message] : {std::pair<const char*, const char*>{"l2", "m2152"}, {"r6", "m2152"},
                                       {"pitch12", "m2242"}, {"i-0.5", "m2210"}}) {
    msgLastText[0] = 0;
    EXPECT_TRUE(wpRulerParse(text, 1));
    EXPECT_EQ(msg(), message) << text;
  }
  EXPECT_EQ(wpRulerEd.left, 1440);
  EXPECT_EQ(wpRulerEd.pitch, 10);
}

TEST_F(Ruler, TheBuiltRulerKeepsStopsWithinSevenHundredNineteenCells) {
  doc(kDoc);
  for (const auto& [pitch, last] : {std::pair<int, int>{24, 43128}, {10, 43200}}) {
    wpRulerLoad(d, 1);
    ASSERT_TRUE(wpRulerParse(("clear(*) pitch" + std::to_string(pitch) + " tabs(29.95,29.97,30)").c_str(), 1));
    WpRulerRec* r = wpRulerBuild();
    ASSERT_NE(r, nullptr);
    ASSERT_GE(r->rl_count, 1);
    EXPECT_EQ(r->rl_stops[r->rl_count - 1].rs_pos, last) << pitch;
    EXPECT_EQ(r->rl_stops[r->rl_count].rs_pos, 0) << "closing stop";
    EXPECT_EQ(r->rl_count, pitch == 24 ? 1 : 3);
    std::free(r);
  }
}

// ---- the command ------------------------------------------------------------------------

TEST_F(Ruler, DefineOnTheRunSharesEqualRulersAndFormats) {
  doc(kDoc);
  at("two");
  b(0).b(0).b(1).t("s2 tabs(2)").run();
  EXPECT_EQ(msg(), "");
  for (const char* w : {"one", "two", "three", "four"}) EXPECT_EQ(fmtOf(w)->fm_spacing, 4) << w;
  const int fmts = d->dc_fmtCount, rulers = d->dc_rulerCount;
  // The same text again: no new ruler, no new format.
  at("one");
  b(0).b(0).b(1).t("s2 tabs(2)").run();
  EXPECT_EQ(d->dc_fmtCount, fmts);
  EXPECT_EQ(d->dc_rulerCount, rulers);
  EXPECT_EQ(d->dc_changed, 3);
  EXPECT_EQ(wpSel.sl_start, nullptr);
  EXPECT_EQ(wpRulerIndentNote, 1);
}

TEST_F(Ruler, UseChangesOneParagraphAndNamesItsFormat) {
  doc(kDoc);
  at("three");
  b(1).b(0).b(1).t("aC name(mid)").run();
  EXPECT_EQ(fmtOf("one")->fm_align, 1);
  EXPECT_EQ(fmtOf("two")->fm_align, 3);
  EXPECT_EQ(fmtOf("three")->fm_align, 3);
  EXPECT_EQ(fmtOf("four")->fm_align, 1);
  const int named = wpRulerNameFind("MID", d);
  ASSERT_NE(named, 0);
  EXPECT_EQ(d->dc_fmts[d->dc_rulerNames[named]->rn_fmt], fmtOf("two"));
  // The named format on another paragraph; an existing name is refused.
  at("four");
  b(1).b(2).t("mid").b(0).run();
  EXPECT_EQ(fmtOf("four")->fm_align, 3);
  at("one");
  b(1).b(0).b(1).t("s2 name(MID)").run();
  EXPECT_EQ(msg(), "m2137");
  // Deleting the name leaves its format on its lines.
  b(3).b(1).t("Mid").run();
  EXPECT_EQ(wpRulerNameFind("MID", d), 0);
  EXPECT_EQ(fmtOf("four")->fm_align, 3);
  b(3).b(1).t("mid").run();
  EXPECT_EQ(msg(), "m2136");
}

TEST_F(Ruler, DefaultWithoutANameKeepsThePitch) {
  doc(kDoc);
  d->dc_defPitch = 12;
  d->dc_defLeft = 1440;
  d->dc_defRight = 10080;
  at("one");
  b(0).b(1).b(1).t("l0.5 pitch15 tabs(3)").run();
  EXPECT_EQ(d->dc_defLeft, 720);
  EXPECT_EQ(d->dc_defPitch, 12);
  ASSERT_NE(d->dc_ruler, nullptr);
  EXPECT_EQ(d->dc_ruler->rl_stops[d->dc_ruler->rl_count - 1].rs_pos, 4320);
}

// Lines hold formats of their own, never a link to the default: a new
// default changes no line (text typed later takes its line's format) until a
// paragraph is given the default format.
TEST_F(Ruler, ANewDefaultReachesOnlyTheParagraphsThatUseIt) {
  doc(kDoc);
  d->dc_defPitch = 10;
  d->dc_defLeft = 1440;
  d->dc_defRight = 10080;
  d->dc_defAlign = 1;
  d->dc_defSpacing = 2;
  at("one");
  const int fmts = d->dc_fmtCount;
  b(0).b(1).b(1).t("aJ s2").run();
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(d->dc_defAlign, 0);
  EXPECT_EQ(d->dc_defSpacing, 4);
  EXPECT_EQ(d->dc_fmtCount, fmts);
  for (const char* w : {"one", "two", "three", "four"}) EXPECT_EQ(fmtOf(w)->fm_align, 1) << w;
  at("three");
  b(1).b(1).b(0).run();
  EXPECT_EQ(msg(), "");
  for (const char* w : {"two", "three"}) {
    EXPECT_EQ(fmtOf(w)->fm_align, 0) << w;
    EXPECT_EQ(fmtOf(w)->fm_spacing, 4) << w;
    EXPECT_EQ(fmtOf(w)->fm_left, 1440) << w;
  }
  for (const char* w : {"one", "four"}) EXPECT_EQ(fmtOf(w)->fm_align, 1) << w;
}

TEST_F(Ruler, NamedFormatsOnTableLines) {
  doc("format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
      "ruler 1: 1@1440\n"
      "head : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 left=1440 right=10080 : one<eol>\n"
      "table pf pe fmt=1 left=1440 right=10080 : <table 1 1 1 0 0>|cell<eol>\n"
      "pf pe fmt=1 left=1440 right=10080 : four<eod>\n");
  d->dc_tableCount = 1;
  at("one");
  b(0).b(0).b(1).t("s2 name(two)").run();
  ASSERT_NE(wpRulerNameFind("TWO", d), 0);
  at("cell");
  b(1).b(2).t("two").b(0).run();
  EXPECT_EQ(msg(), "m2150");
  b(1).b(1).b(0).run();
  EXPECT_EQ(msg(), "m2149");
  msgLastText[0] = 0;
  b(0).b(2).t("two").b(1).t("s3").run();
  EXPECT_EQ(msg(), "") << "defining a named format is allowed there";
}

TEST_F(Ruler, TakeBackNeedsLinesAboveWithAnotherFormat) {
  doc(kDoc);
  at("one");
  b(3).b(0).run();
  EXPECT_EQ(msg(), "m2134");
  at("four");
  b(1).b(0).b(1).t("s3").run();
  ASSERT_EQ(fmtOf("four")->fm_spacing, 6);
  wpTestKeys({'y'});
  b(3).b(0).run();
  EXPECT_EQ(fmtOf("four")->fm_spacing, 2);
  EXPECT_EQ(fmtOf("four"), fmtOf("three"));
}

TEST_F(Ruler, ABlockChangesEveryParagraphItTouches) {
  doc(kDoc);
  at("one");
  b(2).t("chars:l2,1-l3,2").b(1).t("i0.5").run();
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(fmtOf("one")->fm_indent, 0);
  EXPECT_EQ(fmtOf("two")->fm_indent, 720);
  EXPECT_EQ(fmtOf("three")->fm_indent, 720);
  EXPECT_EQ(fmtOf("four")->fm_indent, 0);
  b(2).t("lines:l1,0").b(1).t("i0.5").run();
  EXPECT_EQ(msg(), "m2035");
}

// A block over a table goes through it column by column: every cell line
// of every column takes the indent; the lines around the table do not;
// table lines keep their margins (a note waits for a key).
TEST_F(Ruler, ABlockOverATableChangesEveryColumn) {
  wpTestMessageSet(1105, "m1105");
  std::string table = wpTestTableDoc;
  for (size_t at = 0; (at = table.find("table fmt", at)) != std::string::npos; at += 9) table.replace(at, 5, "table pf pe");
  doc(table);
  d->dc_tableCount = 1;
  wpTestKeys({' '});
  // From a1 to the end of b1x (column 1): the other columns go all the way.
  b(2).t("chars:l2,0-l5,14").b(1).t("i0.3 l2").run();
  EXPECT_EQ(wpTestKeysLeft(), 0) << "the note that table lines keep their margins waits for a key";
  for (int i = 2; i <= 13; ++i) {
    const WpLineNode* l = wpTestLine(d, i);
    if (!(l->ln_kind & LK_TABLE) || (l->ln_kind & LK_SPACING)) continue;
    EXPECT_EQ(d->dc_fmts[l->ln_fmt]->fm_indent, 432) << "line " << i << "\n" << wpTestDump(d);
    EXPECT_NE(d->dc_fmts[l->ln_fmt]->fm_left, 2880) << "line " << i;
  }
  EXPECT_EQ(fmtOf("before")->fm_indent, 0);
  EXPECT_EQ(fmtOf("after")->fm_indent, 0);
}

// Outside check: left margin 0 and tab stops at 1 and 2.5 inches, saved as
// plain text: the tabs stay tab characters, and expand given the ruler's
// stops puts b and c at the 11th and 26th characters.
TEST_F(Ruler, TabStopsOfARulerTextShowInTheSavedText) {
  doc("format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
      "ruler 1: 1@5760\n"
      "head : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 left=1440 right=10080 : a<tab>b<tab>c<eod>\n");
  at("a");
  b(0).b(0).b(1).t("l0 clear(*) tabs(1,2.5)").run();
  ASSERT_EQ(msg(), "");
  const Scratch dir;
  const std::string out = dir.path + "tabs.txt";
  ASSERT_TRUE(wpTestSaveText(out));
  EXPECT_EQ(shellOut("cat " + out), "a\tb\tc\n");
  EXPECT_EQ(shellOut("expand -t 10,25 " + out + " | cut -c11"), "b\n");
  EXPECT_EQ(shellOut("expand -t 10,25 " + out + " | cut -c26"), "c\n");
}

}  // namespace ruler_test
