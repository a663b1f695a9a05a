// The on-screen ruler and the format-name picker through the request router:
// keys fed as the user types them, the ruler text they answer compared (a
// table of key scripts), the ruler row drawn, the questions and refusals,
// and the answer run by the ruler command.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lang/commands/cmd.h"
#include "lang/values/number.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "tests/wp/block_support.h"
#include "wp/ui/dispatch.h"
#include "wp/model/prefs.h"
#include "wp/edit/ruler.h"
#include "wp/ui/start.h"
#include "wp/model/tables.h"

namespace rulered_test {

enum {
  K_F3 = 317, K_F4 = 318, K_F5 = 319, K_F6 = 320, K_F7 = 321, K_F8 = 322, K_F9 = 323, K_F10 = 324,
  K_DEL = 339, K_RIGHT = 333, K_LEFT = 331, K_HOME = 327, K_END = 335, K_TAB = 745, K_ENTER = 749, K_ESC = 763,
};

const std::pair<int, const char*> kEdTexts[] = {
    {144, "JLRC"},       {1126, "lrasi"},      {1127, "clear"},    {1128, "tabs"},   {1129, "decimal"},
    {1130, "every"},     {1131, "dec-every"},  {1132, "pitch"},    {1133, "name"},   {1025, "m1025 (Y/N)"},
    {1048, "m1048 (T/D)"}, {1071, "m1071"},    {1076, "m1076"},    {1077, "(lines)"}, {1078, "(default)"},
    {1086, "m1086"},     {1089, "m1089"},      {1090, "m1090"},    {1125, "m1125"},  {1069, "m1069"},
    {2026, "m2026"},     {2131, "m2131"},      {2135, "m2135"},    {2136, "m2136"},  {2137, "m2137"},
    {2149, "m2149"},     {2150, "m2150"},      {2152, "m2152"},    {2160, "m2160"},  {2169, "m2169"},
    {2217, "m2217"},     {2242, "m2242"},      {2243, "m2243"},    {34851, "m34851"}, {32811, "YN"},
    {1046, "[[F3],Tab]"}, {1047, "[[ENTER],Done]"}, {1072, "[[F9],All]"},
};

// Left 1 inch, right 7 inches, pitch 10, left aligned, single spacing; a
// kind-1 stop at 4 inches. Two paragraphs.
const char* const kEdDoc =
    "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
    "ruler 1: 1@5760\n"
    "head : <page 1 1 4 1 1>\n"
    "pf pe fmt=1 left=1440 right=10080 : one<eol>\n"
    "pf pe fmt=1 left=1440 right=10080 : two<eod>\n";

class RulerEditor : public WpBlockTest {
 protected:
  void SetUp() override {
    WpBlockTest::SetUp();
    for (const auto& [n, t] : kEdTexts) wpTestMessageSet(n, t);
    std::memcpy(wpRulerMarks, "[]^", 3);
    wpAutoPaginate = 0;
    wpRulerIndentNote = 1;
    wpCtx.cx_rulerInText = 0;
    cmdLineBuffer[0] = 0;
  }
  void TearDown() override {
    wpRulerEd = WpRulerEdit{};
    wpCtx.cx_ctlWord = 0;
    cmdLineBuffer[0] = 0;
    WpBlockTest::TearDown();
  }
  // Keys that bring the ruler cursor to column col (from the first indicator).
  static std::vector<int> to(int col) {
    std::vector<int> k{K_HOME};
    for (int i = -3; i < col; ++i) k.push_back(K_RIGHT);
    return k;
  }
  static std::vector<int> cat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  void feed(const std::vector<int>& keys) {
    for (int k : keys) wpTestKeys({k});
  }
  // The request with keys fed: the reply ("<esc>" when cancelled).
  std::string ask(int type, const std::vector<int>& keys) {
    feed(keys);
    msgLastText[0] = 0;
    char prompt[] = "Ruler text:";
    wpRequestRoute(type, prompt);
    if (superReplyCancel) return "<esc>";
    return superReplyText();
  }
  std::string msg() { return msgLastText; }
  // Runs "use changed" with the text, as the command line does with the answer.
  void useText(const std::string& t) {
    stream = {1, 0, 1};
    text(t);
    stream.push_back(0);
    cmdCursor = stream.data();
    wpCmdRuler();
    cmdCursor = nullptr;
    stream.clear();
  }
};

TEST_F(RulerEditor, KeysGiveTheRulerTextOfWhatChanged) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    const char* text;
  } cases[] = {
      {"double spacing", cat({to(-2), {'2', K_ENTER}}), "s2.0"},
      {"one and a half", cat({to(-1), {'+', K_F10}}), "s1.5"},
      {"stops added and one taken", cat({to(10), {K_F3}, to(25), {K_F3}, to(40), {K_DEL, K_ENTER}}),
       "tabs(1,2.5) clear(4)"},
      {"an aligned stop", cat({to(12), {K_F4, K_ENTER}}), "decimal(1.2)"},
      {"clear all, then a stop", cat({{K_F6}, to(20), {K_F3, K_ENTER}}), "clear(*) tabs(2)"},
      {"a series", cat({to(5), {K_F5, 't', '2', K_ENTER, K_ENTER}}), "every2"},
      {"alignment letter", cat({to(-3), {'c', K_ENTER}}), "aC"},
      {"margins by their markers", cat({to(5), {'['}, to(65), {']', K_ENTER}}), "l0.5 r6.5"},
      {"left margin too near the right beeps", cat({to(65), {'[', K_ENTER}}), ""},
      {"indent, then deleted", cat({to(15), {'^'}, to(15), {K_DEL, K_ENTER}}), "i0"},
      {"hanging indent", cat({to(5), {'^', K_ENTER}}), "i-0.5"},
      {"a name", {K_F8, 'w', 'i', 'd', 'e', K_ENTER, K_ENTER}, "name(WIDE)"},
      {"no change", {K_ENTER}, ""},
      {"a stop on column 0 beeps", cat({to(0), {K_F3, K_ENTER}}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc(kEdDoc);
    EXPECT_EQ(ask(15, c.keys), c.text);
    EXPECT_EQ(wpTestKeysLeft(), 0);
    EXPECT_EQ(wpCtx.cx_rulerName[0], 0) << "emptied at the end";
    EXPECT_EQ(wpCtx.cx_rulerInText, 0) << "the indicator columns as they were";
  }
}

TEST_F(RulerEditor, ACommaDecimalPointSeparatesPositionsByBlanks) {
  doc(kEdDoc);
  const char sep = mathDecimalSep;
  mathDecimalSep = ',';
  const std::string t = ask(15, cat({to(10), {K_F3}, to(25), {K_F3}, to(-2), {'2', K_ENTER}}));
  mathDecimalSep = sep;
  EXPECT_EQ(t, "tabs(1 2,5) s2,0");
}

TEST_F(RulerEditor, TheRulerRowShowsMarginsStopsAndIndicators) {
  doc(kEdDoc);
  put(2, 0);
  // The second paragraph has the first one's format above it: the ruler opens
  // a row of its own at the cursor's row, with the indicator columns first.
  EXPECT_EQ(ask(15, cat({to(30), {K_F4}, to(-2), {'2'}, to(70), {K_ENTER}})), "decimal(3) s2.0");
  const std::string row = wpTestRowText(2);
  ASSERT_GE(row.size(), 75u) << row;
  EXPECT_EQ(row.substr(0, 3), "L2.");
  EXPECT_EQ(row.substr(3, 1), "0");
  EXPECT_EQ(row.substr(3 + 10, 1), "[");
  EXPECT_EQ(row.substr(3 + 20, 1), "2");
  EXPECT_EQ(row.substr(3 + 21, 4), "....");
  EXPECT_EQ(row.substr(3 + 70, 1), "]");
  EXPECT_NE(row[3 + 30], '3') << "a stop stands at 3 inches";
  EXPECT_NE(row[3 + 40], '4') << "and at 4";
}

TEST_F(RulerEditor, EscapeAsksOnlyAfterAChange) {
  doc(kEdDoc);
  EXPECT_EQ(ask(15, {K_ESC}), "<esc>");
  EXPECT_EQ(keyCurrent, K_ESC);
  EXPECT_NE(msg(), "m1025 (Y/N)");
  // After a change: the question, and any answer but the first letter edits on.
  EXPECT_EQ(ask(15, cat({to(-2), {'2', K_ESC, 'n', K_ENTER}})), "s2.0");
  EXPECT_EQ(ask(15, cat({to(-2), {'2', K_ESC, 'y'}})), "<esc>");
  EXPECT_EQ(wpTestKeysLeft(), 0);
}

TEST_F(RulerEditor, TheRightMarginOntoTheIndentDropsItOnce) {
  doc("format 1: ruler=1 indent=2880 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
      "ruler 1: 1@5760\n"
      "head : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 left=1440 right=10080 : one<eod>\n");
  const std::string t = ask(15, cat({to(30), {']', K_ENTER}}));
  EXPECT_EQ(t, "r3 i0");
  EXPECT_EQ(msg(), "m2026");
  msgLastText[0] = 0;
  useText(t);
  EXPECT_EQ(msg(), "") << "the command does not show it again";
  EXPECT_EQ(d->dc_fmts[wpTestLine(d, 1)->ln_fmt]->fm_right, 4320);
  EXPECT_EQ(d->dc_fmts[wpTestLine(d, 1)->ln_fmt]->fm_indent, 0);
  EXPECT_EQ(wpRulerIndentNote, 1);
}

TEST_F(RulerEditor, ANewPitchMovesEveryStopToItsColumn) {
  doc("format 1: ruler=1 indent=0 right=10080 left=1440 pitch=12 align=1 spacing=2\n"
      "ruler 1: 1@1440 2@3600\n"
      "head : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 left=1440 right=10080 : one<eod>\n");
  // At 12 an inch the stop at one inch stands on column 12: Delete takes it.
  EXPECT_EQ(ask(15, cat({to(12), {K_DEL, K_ENTER}})), "clear(1)");
  // A new pitch of 10: the stop at 2.5 inches is on column 25 then.
  EXPECT_EQ(ask(15, cat({{K_F7, '1', '0', K_ENTER}, to(25), {K_DEL, K_ENTER}})), "clear(2.5) pitch10");
  EXPECT_EQ(ask(15, {K_F7, '3', K_ENTER, K_ESC, K_ENTER}), "") << "3 refused, Escape keeps the pitch";
  EXPECT_EQ(msg(), "m2169");
}

TEST_F(RulerEditor, RefusalsAndEndsWithoutAnAnswer) {
  doc(kEdDoc);
  // Request 20 with a name that names no format.
  std::strcpy(wpCtx.cx_rulerName, "NONE");
  EXPECT_EQ(ask(20, {}), "<esc>");
  EXPECT_EQ(msg(), "m2136");
  // A command line too long for what changed.
  std::memset(cmdLineBuffer, 'x', 248);
  cmdLineBuffer[248] = 0;
  EXPECT_EQ(ask(15, cat({to(10), {K_F3}, to(25), {K_F3, K_ENTER}})), "<esc>");
  EXPECT_EQ(msg(), "m2217");
  EXPECT_EQ(wpRulerIndentNote, 1);
  cmdLineBuffer[0] = 0;
  // Not a block: F9 beeps.
  EXPECT_EQ(ask(15, {K_F9, K_ENTER}), "");
  // No memory for the editor's maps and lists: an Escape, the keys unread.
  wpTestAllocInstall();
  wpTestAllocFailAt(3);
  wpRulerIndentNote = 0;
  EXPECT_EQ(ask(15, {K_ENTER}), "<esc>");
  EXPECT_EQ(wpTestKeysLeft(), 1);
  EXPECT_EQ(keyCurrent, K_ESC);
  EXPECT_EQ(wpRulerIndentNote, 1) << "2026 may show again";
  wpTestAllocFailAt(0);
}

TEST_F(RulerEditor, DefaultAndNamedFormatsAndTableChecks) {
  doc("format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
      "ruler 1: 1@1440\n"
      "head : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 left=1440 right=10080 : one<eol>\n"
      "table pf pe fmt=1 left=1440 right=10080 : <table 1 1 1 0 0>|cell<eol>\n"
      "pf pe fmt=1 left=1440 right=10080 : four<eod>\n");
  d->dc_tableCount = 1;
  d->dc_defLeft = 1440, d->dc_defRight = 10080, d->dc_defPitch = 10, d->dc_defSpacing = 2;
  EXPECT_EQ(ask(16, {}), "") << "not a table line: no question";
  EXPECT_FALSE(superReplyCancel);
  EXPECT_EQ(ask(19, cat({to(-2), {'3', K_ENTER}})), "s3.0");
  // Without a ruler row the default ruler takes the window's top row for
  // the time of the editing.
  EXPECT_EQ(wpTestRowText(1).substr(0, 3), "J3.");
  EXPECT_EQ(wpCtx.cx_winCopy.wr_top, 1);
  put(2, 0);
  EXPECT_EQ(ask(16, {}), "<esc>");
  EXPECT_EQ(msg(), "m2149");
  EXPECT_EQ(ask(17, {}), "<esc>");
  EXPECT_EQ(msg(), "m2150");
  // Table lines keep margins and pitch and take no name.
  EXPECT_EQ(ask(18, cat({to(20), {'['}, {K_F7, K_F8, K_ENTER}})), "");
  EXPECT_EQ(msg(), "m2243");
  put(1, 0);
  useText("s2 name(body)");
  std::strcpy(wpCtx.cx_rulerName, "BODY");
  EXPECT_EQ(ask(20, cat({to(-3), {'r', K_ENTER}})), "aR");
}

TEST_F(RulerEditor, QuickCentringNeedsNoKeysAndKeepsTheDocumentEnd) {
  doc(kEdDoc);
  put(2, 0);
  wpCtx.cx_ctlWord = 1;
  EXPECT_EQ(ask(15, {}), "aC");
  EXPECT_EQ(wpCtx.cx_ctlWord, 0);
  ASSERT_EQ(wpTestLineCount(d), 3) << "an empty last line after the paragraph";
  useText("aC");
  EXPECT_EQ(d->dc_fmts[wpTestLine(d, 2)->ln_fmt]->fm_align, 3);
  EXPECT_EQ(d->dc_fmts[wpTestLine(d, 1)->ln_fmt]->fm_align, 1);
}

TEST_F(RulerEditor, ABlockTakesEverythingAsChangedWithF9) {
  doc(kEdDoc);
  wpSel.sl_start = wpTestLine(d, 1);
  wpSel.sl_end = wpTestLine(d, 2);
  wpSel.sl_endCol = 12;
  EXPECT_EQ(ask(21, {K_F9, K_ENTER}), "clear(*) tabs(4) pitch10 l1 r7 aL s1.0 i0");
  // Names belong to formats, not to blocks.
  wpSel.sl_start = wpTestLine(d, 1);
  wpSel.sl_end = wpTestLine(d, 2);
  EXPECT_EQ(ask(21, {K_F8, K_ENTER}), "");
  EXPECT_EQ(wpTestKeysLeft(), 0);
}

TEST_F(RulerEditor, TheMouseMovesTheCursorAndStepsTheIndicators) {
  doc(kEdDoc);
  // The ruler takes the window's top row; its first screen column is the
  // alignment column, three columns before the page's left edge.
  const int left = wpCtx.cx_winCopy.wr_left;
  wpTestMouse(0xF200, 1, left + 3 + 20);
  wpTestKeys({K_F3});
  wpTestMouse(0xF20C, 1, left);
  wpTestKeys({K_ENTER});
  EXPECT_EQ(ask(15, {}), "tabs(2) aR");
}

TEST_F(RulerEditor, ThePickerReturnsTheHighlightedOrTypedName) {
  doc(kEdDoc);
  EXPECT_EQ(ask(22, {}), "<esc>");
  EXPECT_EQ(msg(), "m2131");
  for (const char* n : {"ALPHA", "BETA", "GAMMA"}) {
    WpRulerName r{};
    std::strcpy(r.rn_name, n);
    r.rn_fmt = 1;
    ASSERT_TRUE(wpRulerNameAdd(&r, d));
  }
  EXPECT_EQ(ask(22, {K_ENTER}), "ALPHA");
  EXPECT_STREQ(wpCtx.cx_rulerName, "ALPHA");
  EXPECT_EQ(ask(22, {K_RIGHT, K_ENTER}), "BETA");
  EXPECT_EQ(ask(22, {'g', 'a', 'm', 'm', 'a', K_F10}), "GAMMA");
  EXPECT_EQ(ask(22, {'z', 'z', K_ENTER, K_ESC}), "<esc>");
  EXPECT_EQ(msg(), "m2160");
  EXPECT_EQ(keyCurrent, K_ESC);
  EXPECT_EQ(wpCtx.cx_rulerName[0], 0);
}

}  // namespace rulered_test
