// The table command from outside: even columns, typed column lists, where a
// new table goes and what its lines hold, rows and columns inserted, deleted
// and moved, the refusals, the column screen's scale and keys, the recorded
// form of an interactive definition, the range picker, the range scan, and
// an outside check of a column move through the saved plain text and cut.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "lang/commands/cmd.h"
#include "lang/values/number.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "tests/common/shell_out.h"
#include "tests/wp/block_support.h"
#include "tests/wp/wp_support.h"
#include "wp/model/cursor.h"
#include "wp/ui/dispatch.h"
#include "wp/model/prefs.h"
#include "wp/model/rangescan.h"
#include "wp/model/tables.h"
#include "wp/edit/tblcmd.h"
#include "wp/model/tblcol.h"
#include "wp/edit/tblops.h"

namespace tblcmd_test {

const std::pair<int, const char*> kTexts[] = {
    {37, "m37"}, {138, "columns:"}, {142, ".splc-,"}, {143, "rows:"}, {149, "m149"}, {151, "m151"},
    {153, "m153"}, {155, "m155"}, {157, "%d"}, {158, "m158 %d %d"}, {159, "%s"}, {160, "columns:%s"},
    {161, "rows:%s"}, {1027, "m1027 %d"}, {1028, "m1028 %d"}, {1033, "m1033 %d"}, {1030, "m1030"}, {1120, "m1120"}, {1125, "m1125"}, {1034, "m1034 (Y/N)"},
    {1116, "grid define columns list \""}, {1117, "grid define rows list \""}, {2990, "grid edit widths list \""}, {1118, "m1118 (Y/N)"},
    {2063, "m2063"}, {2064, "m2064"}, {2065, "m2065"}, {2176, "m2176"}, {1121, "m1121 (Y/N)"}, {2089, "m2089 %d"}, {2090, "m2090 %d"}, {2167, "m2167"},
    {2168, "m2168"}, {2174, "m2174 %d"}, {2177, "m2177"}, {2178, "m2178"}, {2195, "m2195"}, {2218, "m2218"},
    {2219, "m2219"}, {2220, "m2220"}, {2224, "m2224"}, {32811 | 0, "YN"},
};

enum { K_LEFT = 331, K_RIGHT = 333, K_DOWN = 336, K_HOME = 327, K_ENTER = 749, K_ESC = 763, K_F2 = 316, K_F3 = 317,
       K_F4 = 318, K_F5 = 319, K_F6 = 320, K_F7 = 321, K_F10 = 324,
       K_BACKSPACE = 744 };

// A document: a line, a table of rows x columns (edges in tenths of an inch)
// whose cells hold "rRcC", and a last line.
std::string tableDoc(int rows, const std::vector<std::pair<int, int>>& cols, int kind = 0) {
  std::string s = "format 1: ruler=0 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n";
  for (size_t i = 0; i < cols.size(); ++i)
    s += "format " + std::to_string(i + 2) + ": ruler=0 indent=0 right=" + std::to_string(cols[i].second * 144) +
         " left=" + std::to_string(cols[i].first * 144) + " pitch=10 align=1 spacing=2\n";
  s += "pf pe fmt=1 left=1440 right=10080 : before<eol>\n";
  for (int r = 1; r <= rows; ++r)
    for (size_t c = 0; c < cols.size(); ++c)
      s += "table pf pe fmt=" + std::to_string(c + 2) + " left=" + std::to_string(cols[c].first * 144) +
           " right=" + std::to_string(cols[c].second * 144) + " : <table 1 " + std::to_string(r) + " " +
           std::to_string(c + 1) + " " + std::to_string(kind) + " " + std::to_string(kind) + ">|r" +
           std::to_string(r) + "c" + std::to_string(c + 1) + "<eol>\n";
  s += "pf pe fmt=1 left=1440 right=10080 : after<eod>\n";
  return s;
}

const char* const kParagraph =
    "format 1: ruler=0 indent=0 right=10800 left=1440 pitch=10 align=1 spacing=2\n"
    "pf pe fmt=1 left=1440 right=10800 : first<eol>\n"
    "pf fmt=1 left=1440 right=10800 : one<blank>two<softend>\n"
    "pe fmt=1 left=1440 right=10800 : three<eod>\n";

// The table lines of a document in order: "row.col:text" ("s" for a spacing line).
std::string cells(const WpDocRec* doc) {
  std::string out;
  for (int i = 1; i <= wpTestLineCount(doc); ++i) {
    const WpLineNode* l = wpTestLine(doc, i);
    if (!(l->ln_kind & LK_TABLE)) continue;
    WpTblHeader h;
    wpTblHeaderGet(l, &h);
    std::string text;
    const std::string b = wpTestBytes(l);
    for (size_t k = WP_TBL_MARK_SIZE; k < b.size(); ++k)
      if (static_cast<uint8_t>(b[k]) > 0 && static_cast<uint8_t>(b[k]) < TK_FIRST) text += b[k];
    if (l->ln_kind & LK_SPACING) text = "s";
    if (!out.empty()) out += ' ';
    out += std::to_string(h.th_row) + "." + std::to_string(h.th_col) + ":" + text;
  }
  return out;
}

// Edges of the first band's columns in tenths of an inch, "a-b a-b".
std::string edges(const WpDocRec* doc) {
  std::string out;
  for (int i = 1; i <= wpTestLineCount(doc); ++i) {
    const WpLineNode* l = wpTestLine(doc, i);
    if (!(l->ln_kind & LK_TABLE) || wpTblRow(l) != 1 || (l->ln_kind & LK_SPACING)) continue;
    const WpFmtRec* f = wpFmtGet(l->ln_fmt);
    if (!out.empty()) out += ' ';
    out += std::to_string(f->fm_left / 144) + "-" + std::to_string(f->fm_right / 144);
    EXPECT_EQ(l->ln_left, f->fm_left) << "node and format agree";
    EXPECT_EQ(l->ln_right, f->fm_right);
  }
  return out;
}

class TableCmd : public WpScreenTest {
 public:
  WpDocRec* d = nullptr;
  std::vector<uint8_t> stream;
  void SetUp() override {
    WpScreenTest::SetUp();
    for (const auto& [n, t] : kTexts) wpTestMessageSet(n, t);
    wpAutoPaginate = 0;
  }
  void open(const std::string& notation, int line, int k = 0) {
    d = use(build(notation));
    d->dc_tableCount = 1;
    d->dc_tableGap = 720;
    wpTestFixedFont(d, C);
    wpTestCursorTo(d, line, k);
  }
  TableCmd& b(int x) {
    stream.push_back(static_cast<uint8_t>(x));
    return *this;
  }
  TableCmd& n(int x) { return b(CP_SMALL | x); }
  TableCmd& text(const char* t) {
    b(CP_TEXT);
    for (const char* p = t; *p; ++p) b(*p);
    return b(0);
  }
  // Runs the command on the bytes given so far.
  void run() {
    stream.push_back(0);
    cmdCursor = stream.data();
    msgLastText[0] = 0;
    wpTableCommand();
    cmdCursor = nullptr;
    stream.clear();
  }
  std::string msg() { return msgLastText; }
};

// ---- defining ------------------------------------------------------------------------------------------

TEST_F(TableCmd, EvenColumnsSpreadOverTheLine) {
  open(kParagraph, 2);
  ASSERT_EQ(wpTblEvenColumns(5, 0), 1);
  ASSERT_EQ(wpColCount, 5);
  const int starts[5] = {0, 14, 28, 42, 56};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(wpColList[i].cd_start / 144 - 10, starts[i]) << i;
    EXPECT_EQ((wpColList[i].cd_end - wpColList[i].cd_start) / 144, 8) << "9 cells wide";
  }
  // 0 columns; columns narrower than two cells leave the cursor where it was.
  const std::string before = wpTestDump(d);
  b(2).b(0).n(0).run();
  EXPECT_EQ(msg(), "m2218");
  wpTestCursorTo(d, 3, 1);
  b(2).b(0).n(40).run();
  EXPECT_EQ(msg(), "m2174 40");
  EXPECT_EQ(wpCtx.cx_cur.cu_line, wpTestLine(d, 3));
  // Declining the confirmation changes nothing; accepting makes the table.
  wpTestKeys({'n'});
  b(2).b(0).n(5).run();
  EXPECT_EQ(wpTestDump(d), before);
  wpTestKeys({'y'});
  b(2).b(0).n(5).run();
  EXPECT_EQ(cells(d), "1.1: 1.2: 1.3: 1.4: 1.5:");
  EXPECT_EQ(d->dc_tableCount, 2);
}

TEST_F(TableCmd, TypedListsAreCheckedBeforeAnythingChanges) {
  struct Case {
    const char* list;
    char sep;
    const char* message;  // "" when the table is made
    int columns;
  } cases[] = {
      {"1-2 3-4", '.', "", 2},          {"1-2, 3-4", '.', "", 2},        {"1,5-2 3-4", ',', "", 2},
      {"1-2 1.5-3", '.', "m2089 2", 0}, {"1 2", '.', "m2220", 0},        {"31-32", '.', "m2089 1", 0},
      {"2-1", '.', "m2090 1", 0},       {"1-2 3-31", '.', "m2090 2", 0}, {"", '.', "m2220", 0},
  };
  for (const Case& c : cases) {
    open(kParagraph, 2);
    const char sep0 = mathDecimalSep;
    mathDecimalSep = c.sep;
    const std::string before = wpTestDump(d);
    b(0).b(0).b(1).text(c.list).run();
    mathDecimalSep = sep0;
    EXPECT_EQ(msg(), c.message) << c.list;
    if (c.columns) {
      EXPECT_EQ(wpTblColCount(wpTestLine(d, 2)), c.columns) << c.list;
    } else {
      EXPECT_EQ(wpTestDump(d), before) << c.list;
    }
  }
}

TEST_F(TableCmd, ANewTableGoesBeforeTheParagraphWithItsHeadersAndFormats) {
  // Double spacing: one spacing band after the cells.
  std::string doubled = kParagraph;
  doubled.replace(doubled.find("spacing=2"), 9, "spacing=4");
  open(doubled, 3, 2);  // mid-paragraph
  b(0).b(0).b(1).text("1-2 3-4.5").run();
  ASSERT_EQ(msg(), "");
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 1)), "first<eol>");
  EXPECT_EQ(cells(d), "1.1: 1.2: 1.1:s 1.2:s");
  for (int i = 2; i <= 5; ++i) {
    const WpLineNode* l = wpTestLine(d, i);
    const std::string bytes = wpTestBytes(l);
    ASSERT_GE(bytes.size(), 14u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), TK_MARK);
    EXPECT_EQ(static_cast<uint8_t>(bytes[2]), MK_TABLE);
    EXPECT_EQ(static_cast<uint8_t>(bytes[12]), TK_MARK);
    EXPECT_EQ(wpTblNumber(l), 2);
    const WpFmtRec* f = wpFmtGet(l->ln_fmt);
    EXPECT_EQ(f->fm_indent, 0);
    EXPECT_EQ(f->fm_left, i % 2 ? 4320 : 1440);
    EXPECT_EQ(f->fm_right, i % 2 ? 6480 : 2880);
  }
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 6)), "one<blank>two<softend>") << "the paragraph follows the table";
  // No line above the paragraph.
  open(kParagraph, 1);
  b(0).b(0).b(1).text("1-2").run();
  EXPECT_EQ(msg(), "m2224");
  EXPECT_EQ(cells(d), "");
  // Beside a wide graph.
  open("format 1: ruler=0 indent=0 right=10800 left=1440 pitch=10 align=1 spacing=2\n"
       "pf pe fmt=1 : first<eol>\n"
       "pf pe gleft fmt=1 : <mark 1 0 0 4 0 0 0>|x<eod>\n", 2);
  b(0).b(0).b(1).text("1-2").run();
  EXPECT_EQ(msg(), "m2178");
}

TEST_F(TableCmd, AnAllocationFailureLeavesNoTableLine) {
  for (int at = 1; at <= 12; ++at) {
    open(kParagraph, 2);
    const std::string before = wpTestDump(d);
    ASSERT_EQ(wpColListParse("1-2 3-4 5-6"), 1);
    ASSERT_EQ(wpTblPlaceCursor(1), 1);
    wpTestAllocFailAt(at);
    const int made = wpTblCreate(0);
    wpTestAllocFailAt(0);
    wpCtx.cx_abort = 0;
    if (made) break;
    EXPECT_EQ(cells(d), "") << at;
    EXPECT_EQ(d->dc_tableCount, 1) << at;
  }
}

// ---- rows and columns -------------------------------------------------------------------------------------------

const std::vector<std::pair<int, int>> kThree = {{10, 20}, {25, 35}, {40, 50}};
const std::vector<std::pair<int, int>> kFour = {{10, 20}, {25, 35}, {40, 50}, {55, 65}};

TEST_F(TableCmd, InsertingARow) {
  open(tableDoc(5, {{10, 20}, {25, 35}}), 6);  // row 3, column 1
  b(1).b(1).run();
  EXPECT_EQ(cells(d),
            "1.1:r1c1 1.2:r1c2 2.1:r2c1 2.2:r2c2 3.1:r3c1 3.2:r3c2 4.1: 4.2: 5.1:r4c1 5.2:r4c2 6.1:r5c1 6.2:r5c2");
  EXPECT_EQ(wpTblRow(wpCtx.cx_cur.cu_line), 4);
  open(tableDoc(1, {{10, 20}}, 1), 2);
  b(1).b(1).run();
  EXPECT_EQ(msg(), "m2195");
  open(tableDoc(1, {{10, 20}}), 1);
  b(1).b(1).run();
  EXPECT_EQ(msg(), "m2064");
}

TEST_F(TableCmd, AddingAColumnRenumbersEveryBand) {
  open(wpTestTableDoc, 2);
  ASSERT_NE(wpTblColAdd(wpTestLine(d, 2), 2, 3700, 4200), 0);
  EXPECT_EQ(cells(d),
            "1.1:a1 1.2: 1.3:a2 1.4:a3 1.1:a1b 1.2:s 1.3:s 1.4:s "
            "2.1:b1 2.2: 2.3:b2 2.4:b3 2.1:b1x 2.2:s 2.3:b2x 2.4:b3x");
  // Only the new cell of each row's first band is a text line.
  int text = 0;
  for (int i = 1; i <= wpTestLineCount(d); ++i)
    if (wpTblColNum(wpTestLine(d, i)) == 2 && !(wpTestLine(d, i)->ln_kind & LK_SPACING)) ++text;
  EXPECT_EQ(text, 2);
  // Appended after the last column.
  ASSERT_NE(wpTblColAdd(wpTestLine(d, 2), 9, 9500, 9900), 0);
  EXPECT_EQ(wpTblColCount(wpTestLine(d, 2)), 5);
}

TEST_F(TableCmd, DeletingColumns) {
  open(tableDoc(2, kThree), 2);
  b(1).b(3).text("columns:2").run();
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(cells(d), "1.1:r1c1 1.2:r1c3 2.1:r2c1 2.2:r2c3");
  EXPECT_EQ(edges(d), "10-20 25-35");
  // The last column with the cursor in it: the cursor goes one column left.
  open(tableDoc(2, kThree), 4);
  b(1).b(3).text("columns 3").run();
  EXPECT_EQ(edges(d), "10-20 25-35");
  EXPECT_EQ(wpTblColNum(wpCtx.cx_cur.cu_line), 2);
  // A band left of filler spacing lines goes.
  open(wpTestTableDoc, 2);
  ASSERT_EQ(wpTblColDelete(1, 1), 1);
  EXPECT_EQ(cells(d), "1.1:a2 1.2:a3 2.1:b2 2.2:b3 2.1:b2x 2.2:b3x");
}

TEST_F(TableCmd, MovingColumnsKeepsWidthsAndGaps) {
  open(tableDoc(2, {{10, 20}, {25, 30}, {40, 55}, {60, 65}}), 2);
  b(1).b(4).text("columns:3-4").n(1).run();
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(cells(d), "1.1:r1c3 1.2:r1c4 1.3:r1c1 1.4:r1c2 2.1:r2c3 2.2:r2c4 2.3:r2c1 2.4:r2c2");
  // The old 3 starts where the old 1 started, the old 2 ends where the old 4 ended.
  EXPECT_EQ(edges(d), "10-25 30-35 45-55 60-65");
}

TEST_F(TableCmd, MovingAndDeletingRows) {
  open(tableDoc(6, {{10, 20}}), 2);
  b(1).b(4).text("rows:4-5").n(2).run();
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(cells(d), "1.1:r1c1 2.1:r4c1 3.1:r5c1 4.1:r2c1 5.1:r3c1 6.1:r6c1");
  open(tableDoc(5, {{10, 20}, {25, 35}}), 4);  // in row 2
  b(1).b(3).text("rows 2:3").run();
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(cells(d), "1.1:r1c1 1.2:r1c2 2.1:r4c1 2.2:r4c2 3.1:r5c1 3.2:r5c2");
  EXPECT_EQ(wpTblNumber(wpCtx.cx_cur.cu_line), 1);
}

TEST_F(TableCmd, BadRangesAndUnbalancedPairsChangeNothing) {
  struct Case {
    int sub;
    const char* range;
    int p;
    const char* message;
  } cases[] = {
      {3, "rows:2-1", 0, "m2177"},   {4, "columns:1-2", 3, "m2177"}, {3, "rows:7", 0, "m2177"},
      {3, "cells:1", 0, "m2177"},    {4, "rows:1", 0, "m2177"},      {3, "columns:0", 0, "m2177"},
      {3, "rows:1-2x", 0, "m2177"},
  };
  for (const Case& c : cases) {
    open(tableDoc(3, kThree), 2);
    const std::string before = wpTestDump(d);
    b(1).b(c.sub).text(c.range);
    if (c.sub == 4) n(c.p);
    run();
    EXPECT_EQ(msg(), c.message) << c.range;
    EXPECT_EQ(wpTestDump(d), before) << c.range;
  }
  // Hidden text opened in row 2 and closed in row 3.
  std::string doc = tableDoc(4, {{10, 20}});
  doc.replace(doc.find("table pf pe fmt=2 left=1440 right=2880 : <table 1 2 1 0 0>|r2c1"),
              std::string("table pf pe fmt=2 left=1440 right=2880 : <table 1 2 1 0 0>|r2c1").size(),
              "table hidden pf pe fmt=2 left=1440 right=2880 : <table 1 2 1 0 0>|r2<hide>c1");
  doc.replace(doc.find("table pf pe fmt=2 left=1440 right=2880 : <table 1 3 1 0 0>|r3c1"),
              std::string("table pf pe fmt=2 left=1440 right=2880 : <table 1 3 1 0 0>|r3c1").size(),
              "table hidden pf pe fmt=2 left=1440 right=2880 : <table 1 3 1 0 0>|r3<unhide>c1");
  open(doc, 2);
  const std::string before = wpTestDump(d);
  b(1).b(4).text("rows:2").n(4).run();
  EXPECT_EQ(msg(), "m2167");
  b(1).b(3).text("rows:2").run();
  EXPECT_EQ(msg(), "m2168");
  EXPECT_EQ(wpTestDump(d), before);
  b(1).b(3).text("rows:2-3").run();
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(cells(d), "1.1:r1c1 2.1:r4c1");
}

TEST_F(TableCmd, WidthListsAndDeletingTheTable) {
  open(tableDoc(2, kThree), 2);
  b(1).b(2).b(1).text("1-2 3-4").run();
  EXPECT_EQ(msg(), "m2219");
  b(1).b(2).b(1).text("1-1.5 2-3 4-5").run();
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(edges(d), "10-15 20-30 40-50");
  // The whole table: Escape keeps it, the first letter deletes it.
  const std::string before = wpTestDump(d);
  wpTestKeys({K_ESC});
  b(3).run();
  EXPECT_EQ(wpTestDump(d), before);
  wpTestKeys({'y'});
  b(3).run();
  EXPECT_EQ(cells(d), "");
  EXPECT_EQ(wpTestLineCount(d), 2);
}

// ---- the column screen -------------------------------------------------------------------------------------------

TEST_F(TableCmd, TheScaleShowsInchesTicksAndColumns) {
  open(kParagraph, 2);
  wpTblGeomLoad();
  wpColCount = 0;
  const std::string plain = wpColScaleText();
  const char tick = plain[5];
  EXPECT_NE(tick, '.');
  EXPECT_EQ(plain.substr(0, 21), std::string("0....") + tick + "....1...." + tick + "....2");
  wpColList[0] = WpColDef{1440, 2880, 1};
  wpColCount = 1;
  const std::string s = wpColScaleText();
  EXPECT_EQ(s.substr(10, 11), std::string("<----") + tick + "---->");
}

TEST_F(TableCmd, MarkingOnTheScaleMakesAndRecordsTheTable) {
  open(kParagraph, 2);
  std::snprintf(cmdLineBuffer, sizeof cmdLineBuffer, "%s", "grid define rows screen");
  // From column 10: Enter marks 1 inch, F2 takes it back, Enter again,
  // ten Rights and Enter mark 2; Enter on the same cell beeps; typed 3 and 4.
  wpTestCursorTo(d, 2, 0);
  wpTestKeys({K_ENTER, K_F2, K_ENTER, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT,
              K_RIGHT, K_RIGHT, K_ENTER, K_ENTER, '3', K_ENTER, '4', K_F10, K_F10});
  const int beeps = wpTestBeeps;
  b(0).b(0).b(0).run();
  EXPECT_EQ(wpTestBeeps - beeps, 1);
  EXPECT_EQ(edges(d), "10-20 30-40");
  EXPECT_STREQ(cmdLineBuffer, "grid define rows list \"1.00-2.00 3.00-4.00\"");
  // Replayed in a fresh document, the recorded list makes the same table.
  const std::string made = wpTestDump(d);
  open(kParagraph, 2);
  b(0).b(0).b(1).text("1.00-2.00 3.00-4.00").run();
  EXPECT_EQ(wpTestDump(d), made);
  // With a comma for decimals.
  open(kParagraph, 2);
  const char sep0 = mathDecimalSep;
  mathDecimalSep = ',';
  wpTestKeys({'1', K_ENTER, '2', K_ENTER, K_F10});
  b(0).b(1).b(0).run();
  mathDecimalSep = sep0;
  EXPECT_STREQ(cmdLineBuffer, "grid define columns list \"1,00-2,00\"");
}

TEST_F(TableCmd, LeavingTheScale) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    const char* message;
    int made, left;  // columns made, keys not read
  } cases[] = {
      {"Escape with nothing made asks nothing", {K_ESC, 'n'}, "", 0, 1},
      {"Escape with a half-made column asks; N goes on", {K_ENTER, K_ESC, 'n', K_RIGHT, K_RIGHT, K_F10}, "", 1, 0},
      {"Escape with a half-made column asks; Y leaves", {K_ENTER, K_ESC, 'y', 'n'}, "", 0, 1},
      {"a typed position over 30 inches", {'3', '1', K_ENTER, K_ESC}, "m2063", 0, 0},
  };
  for (const Case& c : cases) {
    open(kParagraph, 2);
    wpTestKeysRemove();
    wpTestKeysInstall();
    for (int k : c.keys) wpTestKeys({k});
    msgLastError[0] = 0;
    b(0).b(0).b(0).run();
    EXPECT_EQ(wpTblColCount(wpTestLine(d, 2)), c.made) << c.what;
    if (*c.message) {
      EXPECT_STREQ(msgLastError, c.message) << c.what;
    }
    EXPECT_EQ(wpTestKeysLeft(), c.left) << c.what;
  }
}

TEST_F(TableCmd, AdjustingColumnsOnTheScale) {
  // Columns at cells 10-20, 25-35, 40-50; the scale cursor starts at cell 10.
  open(tableDoc(1, kThree), 2);
  msgLastError[0] = 0;
  wpTestKeys({K_HOME, K_F3, K_F10});
  b(1).b(0).run();
  EXPECT_STREQ(msgLastError, "m2065") << "F3 off every column";
  EXPECT_EQ(edges(d), "10-20 25-35 40-50") << "nothing changed, F10 changes nothing";
  // F6 shifts all three one cell right; from the gap at 25 F5 shifts the
  // second and third left until the second meets the first (a beep); Enter
  // inside a column cannot start a new one; F4 moves the first column's end.
  open(tableDoc(1, kThree), 2);
  std::vector<int> keys = {K_F6};
  for (int i = 0; i < 15; ++i) keys.push_back(K_RIGHT);
  for (int i = 0; i < 5; ++i) keys.push_back(K_F5);
  keys.push_back(K_ENTER);
  keys.insert(keys.end(), {K_HOME, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT,
                           K_RIGHT, K_RIGHT, K_RIGHT, K_F4, K_LEFT, K_LEFT, K_ENTER, K_F10});
  for (int k : keys) wpTestKeys({k});
  msgLastError[0] = 0;
  const int beeps = wpTestBeeps;
  b(1).b(0).run();
  EXPECT_STREQ(msgLastError, "m2176");
  EXPECT_EQ(wpTestBeeps - beeps, 1);
  EXPECT_EQ(edges(d), "11-19 22-32 37-47");
  EXPECT_EQ(wpTestKeysLeft(), 0);
}

TEST_F(TableCmd, NewWidthsOnTheScale) {
  // Columns at cells 10-20, 25-35, 40-50. F4 takes the first column's end two
  // cells left; new widths add no column (F7 and Enter at a free place beep);
  // the cursor's place shows in inches after the help.
  auto seen = [](const std::string& text) {
    for (int row = 1; row <= 25; ++row)
      if (wpTestRowText(row).find(text) != std::string::npos) return true;
    return false;
  };
  open(tableDoc(1, kThree), 2);
  std::snprintf(cmdLineBuffer, sizeof cmdLineBuffer, "%s", "grid edit widths screen");
  wpTestKeys({K_F4, K_LEFT, K_LEFT, K_ENTER, K_HOME, K_F7, K_ENTER, K_F10});
  const int beeps = wpTestBeeps;
  b(1).b(2).b(0).run();
  EXPECT_EQ(edges(d), "10-18 25-35 40-50");
  EXPECT_EQ(wpTestBeeps - beeps, 2);
  EXPECT_EQ(wpTestKeysLeft(), 0);
  // Recorded as the typed list, which replayed gives the same table.
  EXPECT_STREQ(cmdLineBuffer, "grid edit widths list \"1.00-1.80, 2.50-3.50, 4.00-5.00\"");
  const std::string made = wpTestDump(d);
  open(tableDoc(1, kThree), 2);
  b(1).b(2).b(1).text("1.00-1.80, 2.50-3.50, 4.00-5.00").run();
  EXPECT_EQ(wpTestDump(d), made);
  // Escape after a change asks; its first letter leaves with nothing changed.
  open(tableDoc(1, kThree), 2);
  wpTestKeys({K_F4, K_LEFT, K_ENTER, K_ESC, 'Y'});
  b(1).b(2).b(0).run();
  EXPECT_EQ(edges(d), "10-20 25-35 40-50");
  EXPECT_EQ(wpTestKeysLeft(), 0);
  // The screen while it is open: the place after the help, and the titles
  // on the frame only while editing.
  open(tableDoc(1, kThree), 2);
  wpCtx.cx_winCopy.wr_frame = 1;
  wpCtx.cx_winCopy.wr_rulerRows = 0;
  wpTestWindow(3, 22);
  wpColCount = 1;
  wpColList[0] = WpColDef{1440, 2880, 0};
  wpTestKeys({K_HOME, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_F10});
  EXPECT_EQ(wpColScreenAdjust(0), 0);
  EXPECT_TRUE(seen(" 0.50")) << "five cells at ten to the inch";
  EXPECT_FALSE(seen("m1120"));
  wpColScreenClose();
  wpTestKeys({K_HOME, K_F10});
  EXPECT_EQ(wpColScreenAdjust(1), 0);
  EXPECT_TRUE(seen(" 0.00"));
  EXPECT_TRUE(seen("m1120")) << "the title";
  EXPECT_TRUE(seen("m1125"));
  wpColScreenClose();
}

// ---- the range picker ---------------------------------------------------------------------------------------

TEST_F(TableCmd, PickingColumnsByPointing) {
  open(tableDoc(2, kFour, 1), 4);  // kind 1, column 3
  auto lit = [&](int col) {
    for (int i = 1; i <= wpTestLineCount(d); ++i)
      if (wpTblColNum(wpTestLine(d, i)) == col) return (wpTestLine(d, i)->ln_kind & LK_BLOCK) != 0;
    return false;
  };
  wpTestKeys({K_LEFT, K_LEFT});
  wpTestKeys({K_F4});  // no rows in a kind-1 table
  const int beeps = wpTestBeeps;
  // Stop before Enter to look at the highlight: Right unhighlights column 1.
  wpTestKeys({K_RIGHT, K_LEFT, K_ENTER});
  ASSERT_EQ(wpTblPickRange(0), 1);
  EXPECT_EQ(wpTestBeeps - beeps, 1);
  EXPECT_STREQ(superReplyText(), "columns:1-3");
  EXPECT_EQ(wpRangeWord, 1);
  EXPECT_FALSE(lit(1)) << "the highlight is cleared on leaving";
  EXPECT_EQ(wpTblColNum(wpCtx.cx_cur.cu_line), 3) << "the cursor is back";
  // Typed digits replace the pointed range; Backspace with nothing typed beeps.
  wpTestKeys({K_LEFT, K_BACKSPACE, K_BACKSPACE, '2', '-', '4', K_ENTER});
  const int beeps2 = wpTestBeeps;
  ASSERT_EQ(wpTblPickRange(0), 1);
  EXPECT_EQ(wpTestBeeps - beeps2, 1);
  EXPECT_STREQ(superReplyText(), "columns:2-4");
  // Rows of a kind-0 table; outside a table a cancel.
  open(tableDoc(3, kThree), 2);
  wpTestKeys({K_DOWN, K_DOWN, K_ENTER});
  ASSERT_EQ(wpTblPickRange(0), 1);
  EXPECT_STREQ(superReplyText(), "rows:1-3");
  EXPECT_EQ(wpRangeWord, 2);
  wpTestCursorTo(d, 1, 0);
  EXPECT_EQ(wpTblPickRange(0), 0);
  EXPECT_EQ(msg(), "m2064");
}

TEST_F(TableCmd, PickerShowsTheRangeAfterItsPrompt) {
  open(tableDoc(1, kFour, 1), 4);  // column 3
  wpTestKeys({K_LEFT, K_LEFT, K_ESC});
  ASSERT_EQ(wpTblPickRange(0), 0);
  EXPECT_EQ(superReplyCancel, 1);
  bool seen = false;
  for (int row = 1; row <= 25 && !seen; ++row) seen = wpTestRowText(row).find("m37 m158 1 3") != std::string::npos;
  EXPECT_TRUE(seen);
  wpTestKeys({K_LEFT, K_LEFT, K_RIGHT, K_ESC});
  ASSERT_EQ(wpTblPickRange(0), 0);
  seen = false;
  for (int row = 1; row <= 25 && !seen; ++row) seen = wpTestRowText(row).find("m37 m158 2 3") != std::string::npos;
  EXPECT_TRUE(seen) << "Right took column 1 out of the range";
}

// ---- the range scan -------------------------------------------------------------------------------------------

TEST_F(TableCmd, RangeScanFindsPairsCutByTheRange) {
  open("format 1: ruler=0 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
       "hidden pf pe fmt=1 : a<hide>b<eol>\n"
       "hidden pf pe fmt=1 : c<unhide>d<eol>\n"
       "index pf pe fmt=1 : <mark 247>e<idxend><eol>\n"
       "pf pe fmt=1 font=3 : f<eod>\n", 1);
  struct Case {
    int a, b;
    int bits;
  } cases[] = {{1, 2, 0}, {1, 1, WP_SCAN_HIDDEN}, {2, 3, WP_SCAN_HIDDEN}, {3, 3, 0}, {1, 4, WP_SCAN_FONTS}};
  for (const Case& c : cases) {
    uint16_t flags = 0, kinds = 0;
    EXPECT_EQ(wpRangeCheckAt(wpTestLine(d, c.a), nullptr, wpTestLine(d, c.b), nullptr, &flags, &kinds), c.bits)
        << c.a << ".." << c.b;
  }
  uint16_t flags = 0, kinds = 0;
  wpRangeCheckAt(wpTestLine(d, 1), nullptr, wpTestLine(d, 3), nullptr, &flags, &kinds);
  EXPECT_EQ(kinds & (LK_HIDDEN | LK_INDEX), LK_HIDDEN | LK_INDEX);
}

// ---- outside check ---------------------------------------------------------------------------------------------

TEST_F(TableCmd, AMovedColumnBlockReadsRightThroughCut) {
  // Four equal columns with equal gaps, a distinct word in every cell;
  // columns 3..4 moved to 1 and the document saved as plain text: cut over
  // each cell's character columns gives the old columns 3, 4, 1, 2.
  const std::vector<std::pair<int, int>> cols = {{10, 19}, {25, 34}, {40, 49}, {55, 64}};
  std::string doc = tableDoc(3, cols);
  open(doc, 2);
  b(1).b(4).text("columns:3-4").n(1).run();
  ASSERT_EQ(msg(), "");
  char folder[] = "/tmp/korve-tables-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder, out = dir + "/out.txt";
  ASSERT_TRUE(wpTestSaveText(out));
  const std::string text = shellOut("tr -d '\\r\\032' < '" + out + "'");
  // The page column of the file's first character: where "before" (1 inch) stands.
  const size_t at = text.find("before");
  ASSERT_NE(at, std::string::npos) << text;
  const int base = static_cast<int>(at - (text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1));
  const int order[4] = {3, 4, 1, 2};
  for (int k = 0; k < 4; ++k) {
    const int from = cols[static_cast<size_t>(k)].first - 10 + base + 1;
    const std::string got = shellOut("sed -n '2,4p' '" + out + "' | tr -d '\\r' | cut -c" + std::to_string(from) + "-" +
                                     std::to_string(from + 3));
    std::string want;
    for (int r = 1; r <= 3; ++r) want += "r" + std::to_string(r) + "c" + std::to_string(order[k]) + "\n";
    EXPECT_EQ(got, want) << "cell column " << k + 1 << " of\n" << text;
  }
  shellOut("rm -rf '" + dir + "'");
}

}  // namespace tblcmd_test
