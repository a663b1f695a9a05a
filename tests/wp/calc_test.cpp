// The word processor's functions of the expression language (information at
// the cursor, text read and written in the escape form, cursor keys) and the
// compute command (a column block added up, an expression of the text
// worked out onto the result key), on small documents; the sum of a long
// column is checked against awk.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fmt.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_recalc.h"
#include "lang/values/langup.h"
#include "lang/values/number.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "core/msg.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "tests/common/built_names.h"
#include "tests/common/scratch.h"
#include "tests/common/shell_out.h"
#include "tests/wp/block_support.h"
#include "wp/edit/calcfns.h"
#include "wp/model/fonts.h"
#include "wp/edit/range.h"
#include "wp/output/compute.h"

namespace calc_test {

class Calc : public WpBlockTest {
 protected:
  void SetUp() override {
    WpBlockTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(builtNamesBind());
    if (!calcStack) calcStacksInit(100, 2048);
    calcStacksReset();
    texts({{10, "~-tip[]e"}, {28, "%d%s"}, {1151, "BUbu"}, {137, "chars:"}, {138, "columns:"}, {142, ".splc-,"},
           {2035, "m2035"}, {2038, "m2038"}});
    calcHooks.ext11 = wpCalcCallback;
    // The document functions compile in the word processor; the evaluator's
    // errors show as shared messages "e<code>".
    savedModule = langUp.activeModule;
    langUp.activeModule = [] { return 2; };
    savedEvalError = uiUp.evalError;
    uiUp.evalError = [] { return static_cast<int>(calcLastError); };
    for (int code : {4, 18, 43, 44})
      wpTestMessageSet(MSG_SHARED | (2000 + code), errTexts().emplace_back("e" + std::to_string(code)).c_str());
    wpTestMessageSet(MSG_SHARED | 2000, "e0");
    for (int code = 1; code < 60; ++code)
      if (code != 4 && code != 18 && code != 43 && code != 44)
        wpTestMessageSet(MSG_SHARED | (2000 + code), "e?");
    mathDecimalSep = '.';
    fmtPrefs.thousandsSep = ',';
    wpAutoPaginate = 0;
  }
  void TearDown() override {
    calcHooks.ext11 = calcHooksDefaults.ext11;
    langUp.activeModule = savedModule;
    uiUp.evalError = savedEvalError;
    macUndefineAll();
    builtNamesUnbind();
    WpBlockTest::TearDown();
  }
  // The value of an expression as text, or "error N".
  std::string eval(const std::string& e) {
    char out[400];
    calcLastError = 0;
    if (!recalcFieldExpr(e.c_str(), out, 399, -1)) return "no code";
    return calcLastError ? "error " + std::to_string(calcLastError) : std::string(out);
  }
  int (*savedModule)() = nullptr;
  int (*savedEvalError)() = nullptr;
  static std::deque<std::string>& errTexts() {
    static std::deque<std::string> t;
    return t;
  }
  std::string msg() { return msgLastText; }
  // The keys of the result key, as text.
  std::string key() {
    MacroNode* m = macFind(WP_KEY_RESULT);
    return m ? std::string(reinterpret_cast<const char*>(m->text)) : "<none>";
  }
  void compute(int sub, const std::string& param) {
    stream.clear();
    stream.push_back(static_cast<uint8_t>(sub));
    text(param);
    stream.push_back(0);
    cmdCursor = stream.data();
    msgLastText[0] = 0;
    wpCmdCompute();
    cmdCursor = nullptr;
  }
  static std::string paras(const std::vector<std::string>& lines) {
    std::string s = fmt(60);
    for (size_t i = 0; i < lines.size(); ++i)
      s += "pf pe fmt=1 : " + lines[i] + (i + 1 == lines.size() ? "<eod>\n" : "<eol>\n");
    return s;
  }
};

// ---- compute -------------------------------------------------------------------------------------

TEST_F(Calc, NumbersOfAColumnAsTheyStand) {
  struct Case {
    char dec, thou;
    const char* text;
    double sum;
  } cases[] = {
      {'.', ',', "1,234.50", 1234.5},
      {'.', ',', "-3 and 5", 2},
      {'.', ',', "4-2", 2},  // a sign inside a number ends it and starts the next
      {'.', ',', "no digits", 0},
      {'.', ',', "+7 x", 7},
      {'.', ',', "1.5.25", 1.75},  // a second decimal separator starts another number
      {',', '.', "1.234,5", 1234.5},
      {',', ' ', "2 000,25", 2000.25},
  };
  for (const Case& c : cases) {
    mathDecimalSep = c.dec;
    fmtPrefs.thousandsSep = c.thou;
    EXPECT_DOUBLE_EQ(wpComputeAddText(c.text), c.sum) << c.text;
  }
  mathDecimalSep = '.';
  fmtPrefs.thousandsSep = ',';
  const char* t = "12x";
  EXPECT_DOUBLE_EQ(wpParseNumber(&t), 12);
  EXPECT_STREQ(t, "x") << "the pointer stays on the character that ended the number";
}

TEST_F(Calc, ComputeAddsUpAColumnBlockAndLeavesTheDocument) {
  doc(paras({"a<blank>1,234.50<blank>z", "b<blank>-3", "c<blank>5<blank>x4-2<blank><blank><blank><blank>end",
              "no<blank>99"}));
  const std::string before = wpTestDump(d);
  put(2, 1);
  const std::string at = here();
  compute(1, "columns:l1,1-l3,12");
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(key(), "1238.5") << "1234.5 - 3 + 5 + 4 - 2; the fourth line is outside";
  EXPECT_EQ(wpTestDump(d), before);
  EXPECT_EQ(here(), at);
  EXPECT_EQ(wpSel.sl_start, nullptr);
  EXPECT_EQ(wpSelKind, WP_SEL_CHAR);

  compute(1, "columns:l1,0-l3,1");
  EXPECT_EQ(key(), "0") << "a column without digits types 0";
  compute(1, "chars:l1,0-l2,2");
  EXPECT_EQ(msg(), "m2035");
  EXPECT_EQ(key(), "0") << "a refused block leaves the key";
  EXPECT_EQ(wpTestDump(d), before);
}

// The block's two edge columns are both read, as its highlight shows them:
// two columns over 19 and 29, one column over 7 and 5, edges given either
// way round, and a column that cuts a number reads the digits it shows;
// eight columns over "1,234.50", "-3" and "4-2" (from the first line's end,
// where the cursor can stand, to the last line's start) read each number
// whole.
TEST_F(Calc, TheSumReadsBothEdgeColumnsOfTheBlock) {
  doc(paras({"19", "29", "7", "5", "1,234.50", "-3", "4-2"}));
  const struct {
    const char* block;
    const char* sum;
  } cases[] = {
      {"columns:l1,0-l2,1", "48"},
      {"columns:l1,1-l2,0", "48"},
      {"columns:l3,0-l4,0", "12"},
      {"columns:l1,1-l2,1", "18"},
      {"columns:l1,0-l2,0", "3"},
      {"columns:l5,7-l7,0", "1233.5"},
  };
  for (const auto& c : cases) {
    compute(1, c.block);
    EXPECT_EQ(msg(), "") << c.block;
    EXPECT_EQ(key(), c.sum) << c.block;
  }
}

TEST_F(Calc, ComputeWorksOutTheExpressionAtAPlace) {
  Scratch dir;
  const std::string marker = dir / "started";
  doc(paras({"3*4=<blank>99<blank>more", "=<blank>nothing", "1<blank>+", "docinsert(\"x\")",
             "runprogram(\"touch<blank>" + marker + "\")"}));
  const std::string before = wpTestDump(d);
  put(1, 0);
  compute(0, ".");
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(key(), "12") << "the text after '=' is not read";
  struct Case {
    int line;
    const char* shown;  // "" for no message
  } cases[] = {
      {2, "m2038"},  // nothing before '='
      {3, "e*"},     // an error of the expression: the evaluator's message
      {4, "e4"},     // the document is not changed from its own text
      {5, "e4"},     // no program is started
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    put(c.line, 0);
    compute(0, ".");
    if (std::string(c.shown) == "e*") EXPECT_EQ(msg().substr(0, 1), "e");
    else EXPECT_EQ(msg(), c.shown);
    EXPECT_EQ(key(), "12") << "a failure leaves the key as it was";
    EXPECT_EQ(here(), std::to_string(c.line) + ":0");
  }
  EXPECT_EQ(wpTestDump(d), before);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(calcRestricted, 0);
  EXPECT_EQ(wpCalcReadOnly, 0);
}

TEST_F(Calc, TheSumOfALongColumnAgreesWithAwk) {
  Scratch dir;
  std::vector<std::string> lines;
  std::string plain;
  unsigned x = 12345;
  for (int i = 0; i < 1000; ++i) {
    x = x * 1103515245u + 12345u;
    const int whole = static_cast<int>(x >> 8) % 200000 - 100000;
    const int cents = static_cast<int>(x >> 3) % 100;
    char num[32];
    std::snprintf(num, sizeof num, "%s%d.%02d", whole < 0 ? "-" : "", whole < 0 ? -whole : whole, cents);
    lines.push_back(num);
    plain += std::string(num) + "\n";
  }
  ::put(dir / "col.txt", plain);
  // A last line as wide as the block, so the block's right edge is column 20.
  std::string last;
  for (int i = 0; i < 20; ++i) last += "<blank>";
  lines.push_back(last + "end");
  doc(paras(lines));
  compute(1, "columns:l1,0-l1001,20");
  const std::string awk = shellOut("awk '{s+=$1} END {printf \"%.14g\\n\", s}' " + dir / "col.txt");
  ASSERT_FALSE(awk.empty());
  EXPECT_EQ(key() + "\n", awk);
}

// ---- information, reading, writing, keys ---------------------------------------------------------

TEST_F(Calc, InformationAtTheCursor) {
  doc(paras({"one", "two<blank>words"}));
  put(2, 3);
  EXPECT_EQ(eval("docinfo(2)"), "1");
  EXPECT_EQ(eval("docinfo(4)"), std::to_string(cu.cu_col));
  EXPECT_EQ(eval("docinfo(3)"), std::to_string(cu.cu_pageLine));
  EXPECT_EQ(eval("docinfo(1)"), std::to_string(cu.cu_sectNum));
  EXPECT_EQ(eval("docinfo(0)"), "error 18");
  EXPECT_EQ(eval("docinfo(11)"), "error 18");
  WpDocRec* made = wpDocMade;
  wpDocMade = d;
  EXPECT_EQ(eval("docinfo(5)"), wpTestUntitled);
  wpDocMade = made;
  std::snprintf(d->dc_file.path, sizeof d->dc_file.path, "/tmp/some/where/report.doc");
  EXPECT_EQ(eval("docinfo(5)"), "report.doc");
  EXPECT_EQ(eval("docinfo(6)"), "/tmp/some/where/report.doc");

  // Rows count in tables of cells; parallel text columns have none.
  std::string parallel = wpTestTableDoc;
  for (size_t at = parallel.find(" 0 0>"); at != std::string::npos; at = parallel.find(" 0 0>", at))
    parallel.replace(at, 5, " 1 0>");
  struct Case {
    const char* notation;
    int line;
    double col, row;
  } cases[] = {{wpTestTableDoc, 2, 1, 1}, {wpTestTableDoc, 9, 2, 2}, {wpTestTableDoc, 1, 0, 0},
               {parallel.c_str(), 9, 2, 0}};
  for (const Case& c : cases) {
    doc(c.notation);
    put(c.line, 0);
    double num = -1;
    std::string text;
    EXPECT_EQ(wpCalcInfo(9, &num, &text), 1);
    EXPECT_EQ(num, c.col) << c.line;
    EXPECT_EQ(wpCalcInfo(10, &num, &text), 1);
    EXPECT_EQ(num, c.row) << c.line;
  }
}

TEST_F(Calc, ReadingTextInTheEscapeForm) {
  doc(fmt(60) + "pf pe fmt=1 : one<blank>line<eol>\n"
                "pf fmt=1 : a~b<tab>c<eol>\npe fmt=1 : d<eol>\n"
                "pf pe fmt=1 : end<eod>\n");
  struct Case {
    int line, k;
    const char* expr;
    const char* text;
  } cases[] = {
      {1, 0, "docpeek(-1, 0)", "one line~p"},
      {1, 4, "docpeek(2, 0)", "li"},
      {2, 0, "docpeek(-1, 0)", "a~~b~tc d~p"},  // the escape doubled; the line end a blank
      {4, 0, "docpeek(50, 0)", "end~e"},        // reading stops at the document's end
      {1, 0, "docpeek(-1, 1)", "~[0]one line~p"},
  };
  for (const Case& c : cases) {
    put(c.line, c.k);
    const std::string at = here();
    EXPECT_EQ(eval(c.expr), c.text) << c.expr;
    EXPECT_EQ(here(), at) << "peeking leaves the cursor";
  }
  put(1, 0);
  EXPECT_EQ(eval("docread(3, 0)"), "one");
  EXPECT_EQ(here(), "1:3") << "reading on moves past the text";
  EXPECT_EQ(eval("docread(-1, 0)"), " line~p");
  EXPECT_EQ(lineOf(cu.cu_line), 2);
}

TEST_F(Calc, WritingTextInTheEscapeForm) {
  doc(paras({"ab"}));
  put(1, 1);
  EXPECT_EQ(eval("docinsert(\"X~pY~pZ\")"), "1");
  // Two paragraph ends make two paragraphs; the rest of the old line follows.
  std::string all;
  for (int i = 1; i <= wpTestLineCount(d); ++i) all += wpTestDumpLine(d, wpTestLine(d, i)) + "\n";
  EXPECT_EQ(all, "pf pe fmt=1 right=8640 : aX<eol>\npf pe fmt=1 right=8640 : Y<eol>\n"
                 "pf pe fmt=1 right=8640 : Zb<eod>\n");
  EXPECT_EQ(d->dc_changed, WP_CHANGED);

  doc(paras({"ab"}));
  put(1, 1);
  const std::string big(600, 'q');
  EXPECT_EQ(wpCalcPutText(big.c_str()), 1);
  std::string chars;
  for (int i = 1; i <= wpTestLineCount(d); ++i)
    for (char ch : wpTestBytes(wpTestLine(d, i)))
      if (ch == 'q') chars += ch;
  EXPECT_EQ(chars, big) << "a long text goes in whole";

  // A style letter that is none refuses the text and changes nothing.
  doc(paras({"ab"}));
  const std::string before = wpTestDump(d);
  put(1, 1);
  EXPECT_EQ(eval("docinsert(\"~[0Q]x\")"), "error 18");
  EXPECT_EQ(wpTestDump(d), before);
}

TEST_F(Calc, TextReadOutWithItsFontsGoesBackTheSame) {
  doc(fmt(60) + "pf pe fmt=1 : a<font 32>bold<font 0>c<eol>\npf pe fmt=1 : <eod>\n");
  wpTestPrinter.fonts = {{"\x01", 30, {}}};
  ASSERT_EQ(wpFontVariant(32), 1);
  put(1, 0);
  const std::string text = eval("docpeek(-1, 1)");
  EXPECT_EQ(text, "~[0]a~[0B]bold~[0]c~p");
  put(2, 0);
  ASSERT_EQ(wpCalcPutText(text.c_str()), 1);
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 1)), wpTestDumpCodes(d, wpTestLine(d, 2))) << wpTestDump(d);
}

// Text put in after a font code at the document's start: the re-flow joins
// lines above the cursor, and the cursor's row stays inside the window (a row
// above it had the window drawn over its frame).
TEST_F(Calc, WritingAtTheStartAfterAFontCodeKeepsTheRowInTheWindow) {
  doc(fmt(60) + "pf pe fmt=1 : <font 1>Intro<eol>\npf pe fmt=1 : Next<eod>\n");
  wpTestPrinter.fonts = {{"\x01", 30, {}}, {"\x02", 30, {}}};
  wpCursorDocStart();
  cu.cu_row = wpCtx.cx_winCopy.wr_top;
  ASSERT_EQ(eval("docinsert(\"INTRO~p\")"), "1");
  EXPECT_GE(cu.cu_row, wpCtx.cx_winCopy.wr_top) << wpTestDump(d);
  EXPECT_LE(cu.cu_row, wpCtx.cx_winCopy.wr_bottom);
  EXPECT_EQ(lineOf(cu.cu_line), 2) << wpTestDump(d);
}

TEST_F(Calc, KeysMoveTheCursorAndOthersDoNot) {
  doc(paras({"abc"}));
  put(1, 0);
  EXPECT_EQ(eval("dockey(333)"), "1");
  EXPECT_EQ(here(), "1:1");
  EXPECT_EQ(eval("dockey(65)"), "0");
  EXPECT_EQ(here(), "1:1");
}

}  // namespace calc_test
