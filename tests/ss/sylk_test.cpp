// SYLK import: cell, format and name records written here from the published
// record layout (and as peers write them), the formula compiler's code, its
// errors and references, escape sequences, and the import command end to end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lang/expr/eval.h"
#include "lang/values/number.h"
#include "ss/core/display.h"
#include "ss/core/entry.h"
#include "ss/core/names.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "ss/core/window.h"
#include "ss/files/exchange/foreign.h"
#include "ss/files/exchange/sylk.h"
#include "ws_support.h"

namespace sylk_test {

class SylkTest : public WsFileTest {
 protected:
  void SetUp() override {
    WsFileTest::SetUp();
    ssCalcFunctionsInstall();
  }
  void TearDown() override {
    ssCalcFunctionsRemove();
    ssImportFromText(nullptr, 0);
    mathDecimalSep = '.';
    WsFileTest::TearDown();
  }
  // Reads SYLK lines into the current worksheet.
  int read(const std::string& lines) {
    ssImportFromText(lines.data(), lines.size());
    int r = ssSylkRead();
    ssImportFromText(nullptr, 0);
    return r;
  }
  static void recalc() {
    ssCurSheet->recalcNeeded = 1;
    ssCurSheet->calcPhase = 1;
    ssRecalc(1);
  }
  static CellRec* cellAt(int row, int col) { return ssTestCell(ssCurSheet, row, col); }
  static uint16_t content(int row, int col) {
    CellRec* c = cellAt(row, col);
    return c ? c->kind & SK_CONTENT : 0;
  }
  static std::string labelAt(int row, int col) {
    CellRec* c = cellAt(row, col);
    return c && (c->kind & SK_CONTENT) == SK_LABEL ? ssLabel(c)->text : "<none>";
  }
  static std::vector<uint8_t> formulaCode(int row, int col) {
    CellRec* c = cellAt(row, col);
    if (!c || (c->kind & SK_CONTENT) != SK_FORMULA) return {};
    SsFormulaCell* f = ssFormula(c);
    return std::vector<uint8_t>(f->tokens, f->tokens + f->tokenLength);
  }
  // Compiles a SYLK formula for the cell row, col: its code, empty on error.
  static std::vector<uint8_t> compile(const char* text, int row = 1, int col = 1, int* error = nullptr) {
    uint8_t buf[CALC_CODE_BUF];
    int e = 0;
    int n = ssSylkFormulaCompile(text, row, col, buf, sizeof buf, &e);
    if (error) *error = e;
    return n ? std::vector<uint8_t>(buf, buf + n) : std::vector<uint8_t>{};
  }
  // The value a compiled formula gives when stored at row, col and recalculated.
  double valueOf(const char* text, int row = 9, int col = 9) {
    std::vector<uint8_t> code = compile(text, row, col);
    if (code.empty()) return -12345;
    EXPECT_TRUE(ssCellStore(ssCurSheet, row, col, 0, reinterpret_cast<const char*>(code.data()), SK_FORMULA, 0,
                            static_cast<int>(code.size())));
    ssCurSheet->recalcNeeded = 1;
    ssCurSheet->orderStale = 1;
    recalc();
    return wsNumberAt(ssCurSheet, row, col);
  }
};

// ---- Cell records ----------------------------------------------------------------

TEST_F(SylkTest, CellRecordsStoreValuesTextsAndFormulas) {
  ASSERT_EQ(read("ID;PWXL;N;E\r\n"
                 "C;Y2;X3;K42\r\n"
                 "C;X1;Y1;K\"a;;b\"\r\n"
                 "C;Y4;X1;K5;ER[+1]C\r\n"
                 "C;Y5;X1;K6\r\n"
                 "C;Y6;X2;ER[-1]C[-1]*2;K12\r\n"
                 "C;Y7;X2;ER6C2+1\r\n"
                 "C;Y10000;X1;K9\r\n"
                 "C;Y1;X1000;K9\r\n"
                 "E\r\n"),
            1);
  EXPECT_EQ(wsNumberAt(ssCurSheet, 2, 3), 42);
  EXPECT_EQ(labelAt(1, 1), "a;b");
  // A relative reference: the row below, no absolute marks; K is its value.
  EXPECT_EQ(formulaCode(4, 1), (std::vector<uint8_t>{SS_OP_CELL, 5, 0, 1, OP_END}));
  EXPECT_EQ(wsNumberAt(ssCurSheet, 4, 1), 5);
  // K after E and E after K make the same formula.
  EXPECT_EQ(formulaCode(6, 2).size() > 0, true);
  EXPECT_EQ(wsNumberAt(ssCurSheet, 6, 2), 12);
  // E without K: a formula with the value 0 until recalculated.
  ASSERT_EQ(content(7, 2), SK_FORMULA);
  EXPECT_EQ(wsNumberAt(ssCurSheet, 7, 2), 0);
  recalc();
  EXPECT_EQ(wsNumberAt(ssCurSheet, 7, 2), 13);
  EXPECT_EQ(wsNumberAt(ssCurSheet, 4, 1), 6);
  // Outside the worksheet: skipped.
  EXPECT_EQ(ssLastUsedRow(ssCurSheet) <= 7, true);
}

// A text value runs to the end of its field, its last character the closing
// quote, as the peers write it; a line break comes as an escape or as it is
// (the record then goes on in the next line, up to a line that begins a
// record). Each case has a number after the text that must still arrive.
TEST_F(SylkTest, TextValuesRunToTheEndOfTheirField) {
  struct Case {
    const char* record;
    const char* text;
  } cases[] = {
      {"C;Y1;X1;K\"say \"hi\"\"", "say \"hi\""},
      {"C;Y1;X1;K\"a;;b\";P", "a;b"},
      {"C;Y1;X1;K\"two\x1b :lines\"", "two\nlines"},
      {"C;Y1;X1;K\"two\r\nlines\"", "two\nlines"},
      {"C;Y1;X1;K\"one\n\nthree\"", "one\n\nthree"},
      {"ID;PCALCOOO32\nC;X1;Y1;K\"Caf\xC3\xA9\"", "Caf\xE9"},
      {"C;Y1;X1;K\"open", "open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    ssCellStore(ssCurSheet, 1, 1, 0, nullptr, 0, 0, 0);
    ssCellStore(ssCurSheet, 2, 1, 0, nullptr, 0, 0, 0);
    ASSERT_EQ(read(std::string(c.record) + "\r\nC;Y2;X1;K5\r\nE\r\n"), 1);
    EXPECT_EQ(labelAt(1, 1), c.text);
    EXPECT_EQ(wsNumberAt(ssCurSheet, 2, 1), 5);
  }
  // A text longer than a cell holds is cut, a cell past the edge left out:
  // both counted for the notice at the end of the import.
  ASSERT_EQ(read("C;Y3;X2;K\"" + std::string(300, 'z') + "\"\nC;Y10000;X1;K9\nC;Y1;X1000;K9\n"), 1);
  EXPECT_EQ(labelAt(3, 2), std::string(240, 'z'));
  EXPECT_EQ(ssImportNotes.cut, 1);
  EXPECT_EQ(ssImportNotes.cutRow, 3);
  EXPECT_EQ(ssImportNotes.cutCol, 2);
  EXPECT_EQ(ssImportNotes.outside, 2);
  EXPECT_EQ(ssImportNotes.outsideLine, 2);
}

TEST_F(SylkTest, ValueBeforeOrAfterTheExpressionGivesOneFormula) {
  ASSERT_EQ(read("C;Y1;X1;K2\nC;Y2;X1;K3;ER[-1]C*4\nC;Y2;X2;ER[-1]C[-1]*4;K3\n"), 1);
  std::vector<uint8_t> a = formulaCode(2, 1), b = formulaCode(2, 2);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_EQ(wsNumberAt(ssCurSheet, 2, 1), 3);
  EXPECT_EQ(wsNumberAt(ssCurSheet, 2, 2), 3);
}

TEST_F(SylkTest, FormulaThatDoesNotCompileAsksAndTheFirstReplyKeepsTheValue) {
  replies = {1};
  ASSERT_EQ(read("C;X2;Y2;K3;EA1+B1\nC;X1;Y3;K4\n"), 1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "1076:R2C2");
  EXPECT_EQ(content(2, 2), SK_NUMBER);
  EXPECT_EQ(wsNumberAt(ssCurSheet, 2, 2), 3);
  EXPECT_EQ(wsNumberAt(ssCurSheet, 3, 1), 4);
  // Another reply ends the import; what came before stays.
  asked.clear();
  replies = {2};
  EXPECT_EQ(read("C;X5;Y5;K1\nC;X2;Y6;K3;Efoo(\nC;X1;Y7;K4\n"), 0);
  EXPECT_EQ(wsNumberAt(ssCurSheet, 5, 5), 1);
  EXPECT_EQ(cellAt(6, 2), nullptr);
  EXPECT_EQ(cellAt(7, 1), nullptr);
}

TEST_F(SylkTest, ProtectionAndSharedFormulas) {
  ASSERT_EQ(read("C;Y1;X1;K1\nC;Y1;X2;K2;ERC[-1]*10;P\nC;Y2;X1;K5\nC;Y2;X2;S;R1;C2\n"), 1);
  EXPECT_EQ(ssCurSheet->protectOn, 1);
  EXPECT_TRUE(cellAt(1, 2)->kind & SK_LOCKED);
  // The shared cell is the source's formula moved one row down.
  ASSERT_EQ(content(2, 2), SK_FORMULA);
  ssCurSheet->recalcNeeded = 1;
  recalc();
  EXPECT_EQ(wsNumberAt(ssCurSheet, 2, 2), 50);
}

// ---- Format and name records -----------------------------------------------------------

TEST_F(SylkTest, FormatRecordsFormatCellsSetWidthsAndDefaults) {
  ASSERT_EQ(read("F;FF2R;X1;Y1\n"      // before the cell: nothing there to format
                 "C;Y1;X1;K1.5\n"
                 "C;Y1;X2;K2.5\n"
                 "F;Y1;X2;FF2R\n"      // after it: fixed, 2 decimals, right
                 "C;Y2;X1;K\"t\"\n"
                 "F;Y2;X1;F$0C\n"      // a label takes the alignment only
                 "F;W2 4 12\n"
                 "F;W7 7 300\n"),
            1);
  SsNumberCell* plain = ssNumber(cellAt(1, 1));
  EXPECT_EQ(plain->attr, ssCurSheet->valueAttr);
  SsNumberCell* n = ssNumber(cellAt(1, 2));
  EXPECT_EQ((n->attr >> 6) & 15, 1);
  EXPECT_EQ((n->attr >> 2) & 15, 2);
  EXPECT_EQ(n->kind & SK_ALIGN, SK_RIGHT);
  EXPECT_EQ(n->kind & SK_CONTENT, SK_NUMBER);
  ssCellText(ssCurSheet, 1, 2);
  ssValueText(0);
  EXPECT_NE(std::string(ssDispText).find("2.50"), std::string::npos) << ssDispText;
  EXPECT_EQ(cellAt(2, 1)->kind & SK_ALIGN, SK_CENTRE);
  EXPECT_EQ(cellAt(2, 1)->kind & SK_CONTENT, SK_LABEL);
  for (int c = 2; c <= 4; ++c) EXPECT_EQ(ssColChars(ssCurSheet, c), 12) << c;
  EXPECT_EQ(ssColChars(ssCurSheet, 5), ssCurSheet->defaultWidth);
  EXPECT_EQ(ssColChars(ssCurSheet, 7), 255);
  // Defaults: a scientific format with 3 decimals for the cells that follow.
  ASSERT_EQ(read("F;DE3L 9\nC;Y9;X9;K1234\n"), 1);
  SsNumberCell* e = ssNumber(cellAt(9, 9));
  EXPECT_EQ((e->attr >> 6) & 15, 2);
  EXPECT_EQ((e->attr >> 2) & 15, 3);
  EXPECT_EQ(ssCurSheet->valueKind & SK_ALIGN, SK_LEFT);
  EXPECT_EQ(ssColChars(ssCurSheet, 20), 9);
}

TEST_F(SylkTest, NameRecordsDefineRangeNames) {
  ASSERT_EQ(read("N;NTotal;Er1c1:r2c2\nN;NA.b;ER3C1\nN;N1st;ER1C1\nN;Nx;Enot a ref\nC;Y3;X3;K1\n"), 1);
  int total = ssNameFind("total#", ssCurSheet);
  ASSERT_GT(total, 0);
  EXPECT_GT(ssNameFind("a_b#", ssCurSheet), 0);
  EXPECT_EQ(ssNameFind("1st#", ssCurSheet), 0);
  EXPECT_EQ(ssNameFind("x#", ssCurSheet), 0);
  // A formula may name it.
  ASSERT_EQ(read("C;Y1;X1;K1\nC;Y1;X2;K2\nC;Y2;X1;K3\nC;Y2;X2;K4\nC;Y5;X5;Esum(total)\n"), 1);
  ssCurSheet->recalcNeeded = 1;
  recalc();
  EXPECT_EQ(wsNumberAt(ssCurSheet, 5, 5), 10);
}

TEST_F(SylkTest, EscapeSequences) {
  // An accent code the table knows, one it does not, and one cut off by the line's end.
  ASSERT_EQ(read("C;Y1;X1;K\"caf\x1bNBe\"\nC;Y1;X2;K\"a\x1bNZzb\"\nC;Y1;X3;K\"end\x1bN\"\n"), 1);
  EXPECT_EQ(labelAt(1, 1), "caf\xE9");
  EXPECT_EQ(labelAt(1, 2), "ab");
  EXPECT_EQ(labelAt(1, 3), "end");
  int used = 0;
  EXPECT_EQ(ssSylkEscape("HAx", &used), 0);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(ssSylkEscape("NHu", &used), 0xFC);
  EXPECT_EQ(used, 3);
}

// ---- The formula compiler -------------------------------------------------------------

TEST_F(SylkTest, CompiledFormulasComputeAsTheirMeaning) {
  for (int c = 1; c <= 3; ++c) ASSERT_TRUE(ssCellStore(ssCurSheet, 1, c, c * 2, nullptr, SK_NUMBER, 0, 0));
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"r1c1+r1c2*r1c3", 26},       {"(r1c1+r1c2)*r1c3", 36},      {"-r1c1^2", 4},
      {"2^3^2", 64},                {"sum(r1c1:r1c3)", 12},        {"SUM(R1C1:R1C3,1)", 13},
      {"average(r1c1:r1c3)", 4},    {"max(r1c1:r1c3)", 6},         {"min(r1c1,r1c3)", 2},
      {"if(r1c1>1,10,20)", 10},     {"IF(R1C1>=3,10,if(1,7,8))", 7}, {"abs(-3)", 3},
      {"count(r1c1:r1c3)", 3},      {"round(2.567,2)", 2.57},      {"int(7.9)", 7},
      {"sqrt(16)", 4},              {"and(1,1,0)", 0},             {"or(0,0,1)", 1},
      {"not(0)", 1},                {"50%", 0.5},                  {"1.5e2", 150},
      {"r1c1<>r1c2", 1},            {"r1c1<=2", 1},                {"pi()>3", 1},
      {"r[-8]c[-8]*3", 6},          {"rc[-8]", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(valueOf(c.text), c.value, 1e-9);
  }
}

TEST_F(SylkTest, CompileErrors) {
  struct Case {
    const char* text;
    int error;
  } cases[] = {
      {"sum(1", SY_ERR_RPAREN},   {"round(1)", SY_ERR_ARGS},  {"round(1,2,3)", SY_ERR_ARGS},
      {"sqrt 4", SY_ERR_LPAREN},  {"a1+b1", SY_ERR_NOT_REF},  {"r0c1", SY_ERR_NOT_REF},
      {"r1c1000", SY_ERR_NOT_REF}, {"r[-1]c", SY_ERR_NOT_REF}, {"1+", SY_ERR_NOT_REF},
      {"1 2", SY_ERR_NOT_REF},    {"if(1,2)", SY_ERR_ARGS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int e = 0;
    EXPECT_TRUE(compile(c.text, 1, 1, &e).empty());
    EXPECT_EQ(e, c.error);
  }
  // Nesting and length past the compiler's limits.
  std::string deep(40, '(');
  deep += "1" + std::string(40, ')');
  int e = 0;
  EXPECT_TRUE(compile(deep.c_str(), 1, 1, &e).empty());
  EXPECT_EQ(e, SY_ERR_TOO_LONG);
  std::string longOne = "1";
  for (int i = 0; i < 600; ++i) longOne += "+r1c1";
  EXPECT_TRUE(compile(longOne.c_str(), 1, 1, &e).empty());
  EXPECT_EQ(e, SY_ERR_TOO_LONG);
}

TEST_F(SylkTest, ReferencesAndTheirMarks) {
  struct Case {
    const char* text;
    int row, col;
    SylkRef want;
  } cases[] = {
      {"r2c3", 5, 5, {2 | 0x8000, 2 | 0x8000, 3 | 0x8000, 3 | 0x8000, false}},
      {"r[1]c[-2]", 5, 5, {6, 6, 3, 3, false}},
      {"r[+1]c", 5, 5, {6, 6, 5, 5, false}},
      {"rc1", 5, 5, {5, 5, 1 | 0x8000, 1 | 0x8000, false}},
      {"r1c1:r2c2", 5, 5, {1 | 0x8000, 2 | 0x8000, 1 | 0x8000, 2 | 0x8000, true}},
      {"r3c2:r1c1", 5, 5, {1 | 0x8000, 3 | 0x8000, 1 | 0x8000, 2 | 0x8000, true}},
      {"r1:3c[1]", 5, 5, {1 | 0x8000, 3 | 0x8000, 6, 6, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SylkRef r{};
    ASSERT_EQ(ssSylkRefParse(c.text, c.row, c.col, &r), 1);
    EXPECT_EQ(r.row1, c.want.row1);
    EXPECT_EQ(r.row2, c.want.row2);
    EXPECT_EQ(r.col1, c.want.col1);
    EXPECT_EQ(r.col2, c.want.col2);
    EXPECT_EQ(r.range, c.want.range);
  }
  SylkRef r{};
  for (const char* bad : {"x1", "r1c1x", "r[5", "r10000c1", "r1c1:"}) EXPECT_EQ(ssSylkRefParse(bad, 1, 1, &r), 0) << bad;
  // Cell codes: 25 plus 2 for an absolute row, plus 1 for an absolute column.
  EXPECT_EQ(compile("r2c[1]", 1, 1)[0], SS_OP_CELL_ROWABS);
  EXPECT_EQ(compile("r[1]c2", 1, 1)[0], SS_OP_CELL_COLABS);
  EXPECT_EQ(compile("r2c2", 1, 1)[0], SS_OP_CELL_ABS);
  std::vector<uint8_t> wide = compile("r[1]c700", 1, 1);
  EXPECT_EQ(wide, (std::vector<uint8_t>{SS_OP_CELL_COLABS, 2, 2 << 6, 700 & 0xFF, OP_END}));
}

// LibreOffice writes its formulas with A1 references under its own ID
// record; they compile to the same code as the R1C1 forms of the same cells.
TEST_F(SylkTest, A1FormulasUnderAnIdThatWritesThem) {
  ASSERT_EQ(read("ID;PCALCOOO32\n"
                 "C;X1;Y1;K3\nC;X2;Y1;K4\nC;X3;Y1;K7;EA1+B1\nC;X4;Y1;K14;ESUM(A1:B1)*2\n"
                 "C;X1;Y2;K2.5\nC;X2;Y2;K\"a;;b\"\nC;X3;Y2;K14.5;E$A$1*B$1+A2\n"
                 "C;X4;Y2;K2.75;EAVERAGE($A1:A2)\nC;X5;Y2;EIF(ABS(-A1)>MAX(A1:B1),1,$D$1)\nE\n"),
            1);
  struct Case {
    int row, col;
    const char* same;  // the R1C1 form of the formula
    double value;
  } cases[] = {
      {1, 3, "rc[-2]+rc[-1]", 7},
      {1, 4, "sum(rc[-3]:rc[-2])*2", 14},
      {2, 3, "r1c1*r1c[-1]+rc[-2]", 14.5},
      {2, 4, "avg(r[-1]c1:rc[-3])", 2.75},
      {2, 5, "if(abs(-r[-1]c[-4])>max(r[-1]c[-4]:r[-1]c[-3]),1,r1c4)", 14},
  };
  recalc();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.same);
    ASSERT_EQ(content(c.row, c.col), SK_FORMULA);
    EXPECT_EQ(formulaCode(c.row, c.col), compile(c.same, c.row, c.col));
    EXPECT_DOUBLE_EQ(wsNumberAt(ssCurSheet, c.row, c.col), c.value);
  }
  EXPECT_EQ(labelAt(2, 2), "a;b");
  // Under another program's ID the same text is no R1C1 formula: asked about.
  asked.clear();
  replies = {1};
  ASSERT_EQ(read("ID;PWXL;N;E\nC;X1;Y5;K1;EA1+B1\nE\n"), 1);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(content(5, 1), SK_NUMBER);
}

TEST_F(SylkTest, A1References) {
  struct Case {
    const char* text;
    SylkRef want;
  } cases[] = {
      {"b3", {3, 3, 2, 2, false}},
      {"$b$3", {3 | 0x8000, 3 | 0x8000, 2 | 0x8000, 2 | 0x8000, false}},
      {"$b3", {3, 3, 2 | 0x8000, 2 | 0x8000, false}},
      {"aa10:$c$2", {2 | 0x8000, 10, 3 | 0x8000, 27, true}},
      {"alk9999", {9999, 9999, 999, 999, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SylkRef r{};
    ASSERT_EQ(ssSylkA1RefParse(c.text, &r), 1);
    EXPECT_EQ(r.row1, c.want.row1);
    EXPECT_EQ(r.row2, c.want.row2);
    EXPECT_EQ(r.col1, c.want.col1);
    EXPECT_EQ(r.col2, c.want.col2);
    EXPECT_EQ(r.range, c.want.range);
  }
  SylkRef r{};
  for (const char* bad : {"a0", "all1", "a10000", "1a", "$", "a1:", "a1b", "r1c1"})
    EXPECT_EQ(ssSylkA1RefParse(bad, &r), 0) << bad;
}

// ---- The import command --------------------------------------------------------------------

TEST_F(SylkTest, ImportCommandFillsAWorksheetNamedAfterTheFile) {
  put(at("in.slk"), "ID;P\r\nC;Y2;X3;K42\r\nE\r\n");
  std::vector<uint8_t> p{FF_IMPORT_SYLK};
  std::vector<uint8_t> n = text("in.slk");
  p.insert(p.end(), n.begin(), n.end());
  ASSERT_EQ(run(65, p), 1);
  EXPECT_STREQ(ssCurSheet->name, "in");
  EXPECT_EQ(ssFirstWindow.sheet, ssCurSheet);
  EXPECT_EQ(wsNumberAt(ssCurSheet, 2, 3), 42);
}

}  // namespace sylk_test
