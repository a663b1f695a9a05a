// The worksheet's functions of the expression language, evaluated as formulas
// of the current worksheet: lookups, the cell of a range, criteria, cell
// information, cells by number, range operands and assignments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_stats.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "ss/core/entry.h"
#include "ss/core/module.h"
#include "ss/core/sheet.h"
#include "ss_support.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/tables/overlay.h"

namespace {

class CalcFns : public SsTest {
 protected:
  void SetUp() override {
    SsTest::SetUp();
    ssCalcFunctionsInstall();
    sheet->autoRecalc = 0;
    // The key words of cell information, as the module start reads them.
    for (int i = 0; i < SS_INFO_WORDS; ++i) {
      const char* w = msgGetText(SS_MSG_INFO_WORDS + i, nullptr);
      size_t n = std::strlen(w) + 1;
      ssInfoWords[i] = static_cast<char*>(memAlloc(n));
      std::memcpy(ssInfoWords[i], w, n);
    }
  }
  void TearDown() override {
    for (char*& w : ssInfoWords) memFree(&w);
    ssCalcFunctionsRemove();
    SsTest::TearDown();
  }

  void number(int row, int col, double v) { ASSERT_EQ(ssCellStore(sheet, row, col, v, nullptr, SK_NUMBER, 0, 0), 1); }
  void label(int row, int col, const char* t) {
    ASSERT_EQ(ssCellStore(sheet, row, col, 0, t, static_cast<uint16_t>(sheet->labelKind | SK_LABEL), 0, 0), 1);
  }
  void formula(int row, int col, const char* t) {
    ASSERT_EQ(ssCellStore(sheet, row, col, 0, t, static_cast<uint16_t>(sheet->valueKind | SK_FORMULA),
                          sheet->valueAttr, 0), 1);
  }

  // The value of an expression on the current worksheet: a number, a text,
  // "error N" or "range r1 r2 c1 c2".
  std::string eval(const char* text) {
    std::vector<uint8_t> code = ssTestCompile(text);
    if (code.empty()) return "no compile";
    CalcValue* v = calcEvalCompiled(code.data(), code.size());
    std::string out;
    char buf[64];
    switch (v->type) {
      case CV_NUMBER:
      case CV_BLANK:
        std::snprintf(buf, sizeof buf, "%.15g", v->v.num);
        out = buf;
        break;
      case CV_STRING:
      case CV_SHORTSTR: out = "'" + std::string(v->v.str.ptr ? v->v.str.ptr : "") + "'"; break;
      case CV_ERROR: out = "error " + std::to_string(v->v.err); break;
      case CV_RANGE:
        std::snprintf(buf, sizeof buf, "range %d %d %d %d", v->v.range.row1, v->v.range.row2, v->v.range.col1,
                      v->v.range.col2);
        out = buf;
        break;
      default: out = "type " + std::to_string(v->type); break;
    }
    calcPop();
    EXPECT_EQ(calcTop, calcStack + 1) << text;
    return out;
  }
};

struct Case {
  const char* formula;
  const char* result;
};

}  // namespace

TEST_F(CalcFns, LookupsAndTheCellOfARange) {
  // Keys 10, 20, 30 down column 1 with their results in column 2; the same
  // along row 10 with results in row 11.
  for (int i = 0; i < 3; ++i) {
    number(1 + i, 1, 10 * (i + 1));
    number(1 + i, 2, 100 + i);
    number(10, 1 + i, 10 * (i + 1));
    number(11, 1 + i, 200 + i);
  }
  label(4, 1, "pear");
  number(4, 2, 7);
  const Case cases[] = {
      {"collookup(20,R1:4C1:2)", "101"},
      {"collookup(25,R1:4C1:2)", "error 8"},
      {"@collookup(25,R1:3C1:2)", "101"},
      {"@collookup(5,R1:3C1:2)", "error 8"},
      {"@collookup(99,R1:3C1:2)", "102"},
      {"collookup(20,R1:3C1:2,0)", "20"},
      {"collookup(20,R1:3C1:2,2)", "error 32"},
      {"collookup(\"pear\",R1:4C1:2)", "7"},
      {"collookup(\"Pear\",R1:4C1:2)", "error 8"},
      {"rowlookup(30,R10:11C1:3)", "202"},
      {"rowlookup(30,R10:11C1:3,0)", "30"},
      {"collookup(20,5)", "error 29"},
      {"rangecell(R1:3C1:2,0,0)", "10"},
      {"rangecell(R1:3C1:2,2,1)", "102"},
      {"rangecell(R1:3C1:2,3,0)", "error 32"},
      {"rangecell(R1:3C1:2,-1,0)", "error 32"},
      {"rangecell(7,0,0)", "error 29"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.formula), c.result) << c.formula;
}

TEST_F(CalcFns, RangeOperandsNamesAndTexts) {
  number(2, 3, 42);
  ASSERT_GT(ssTestName("one", "R2C3"), 0);
  ASSERT_GT(ssTestName("block", "R1:2C1:3"), 0);
  SheetRec* other = ssTestSheet("other");
  ASSERT_EQ(ssCellStore(other, 1, 1, 9, nullptr, SK_NUMBER, 0, 0), 1);
  const Case cases[] = {
      {"R1:2C1:3", "range 1 2 1 3"},
      {"one", "42"},
      {"one+1", "43"},
      {"block", "range 1 2 1 3"},
      {"sum(block)", "42"},
      {"other.R1C1+1", "10"},
      {"sum(other.R1:2C1:2)", "9"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.formula), c.result) << c.formula;
  // A single cell in the range form: the name's reference followed by the
  // range-form marker.
  std::vector<uint8_t> one = ssTestCompile("one");
  ASSERT_GE(one.size(), 4u);
  ASSERT_EQ(one[0], 34);
  one.insert(one.begin() + 3, 0xFF);
  CalcValue* v = calcEvalCompiled(one.data(), one.size());
  EXPECT_EQ(v->type, static_cast<uint32_t>(CV_RANGE));
  EXPECT_EQ(v->v.range.row1, 2);
  EXPECT_EQ(v->v.range.col2, 3);
  calcPop();
  // A worksheet closed (here: renamed) after the formula was written.
  std::vector<uint8_t> cell = ssTestCompile("other.R1C1"), range = ssTestCompile("other.R1:2C1");
  std::snprintf(other->name, sizeof other->name, "%s", "gone");
  for (const std::vector<uint8_t>* code : {&cell, &range}) {
    CalcValue* v = calcEvalCompiled(code->data(), code->size());
    EXPECT_EQ(v->type, static_cast<uint32_t>(CV_ERROR));
    EXPECT_EQ(v->v.err, 19);
    calcPop();
  }
}

TEST_F(CalcFns, CellInformation) {
  // Fixed format with two decimals: format type 1, decimals in bits 2-5.
  ASSERT_EQ(ssCellStore(sheet, 1, 1, 3.5, nullptr, static_cast<uint16_t>(SK_NUMBER | SK_RIGHT), (1 << 6) | (2 << 2), 0),
            1);
  label(2, 1, "x");
  const Case cases[] = {
      {"rangeinfo(R1:2C1,\"format\")", "'F2'"},
      {"rangeinfo(R1:2C1,\"ROW\")", "1"},
      {"rangeinfo(R2:3C1,\"col\")", "1"},
      {"rangeinfo(R1:2C1,\"contents\")", "3.5"},
      {"rangeinfo(R1:2C1,\"type\")", "'v'"},
      {"rangeinfo(R2:3C1,\"type\")", "'l'"},
      {"rangeinfo(R5:6C5,\"type\")", "'b'"},
      {"rangeinfo(R1:2C1,\"prefix\")", "'\"'"},
      {"rangeinfo(R5:6C5,\"prefix\")", "' '"},
      {"rangeinfo(R1:2C1,\"nonsense\")", "error 18"},
      {"rangeinfo(3,\"row\")", "error 29"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.formula), c.result) << c.formula;
}

TEST_F(CalcFns, CellsByNumberAndAssignment) {
  number(3, 2, 5);
  formula(4, 4, "1+1");
  const Case cases[] = {
      {"cellfetch(3,2)", "5"},
      {"cellfetch(\"main\",3,2)", "5"},
      {"cellfetch(\"nosuch\",3,2)", "0"},
      {"cellfetch(0,2)", "error 32"},
      {"cellfetch(3,1000)", "error 32"},
      {"cellstore(8,6,6)", "1"},
      {"cellstore(9,4,4)", "error 39"},  // a formula cell outside a procedure
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.formula), c.result) << c.formula;
  ASSERT_NE(ssTestCell(sheet, 6, 6), nullptr);
  EXPECT_EQ(ssNumber(ssTestCell(sheet, 6, 6))->value, 8);
  EXPECT_EQ(ssTestCell(sheet, 4, 4)->kind & SK_CONTENT, SK_FORMULA);

  // During recalculation nothing is stored.
  ssCommandCode = 203;
  EXPECT_EQ(eval("cellstore(1,7,7)"), "error 13");
  ssCommandCode = 0;
  EXPECT_EQ(ssTestCell(sheet, 7, 7), nullptr);

  // A text stores a label; an error a label with the error word and code.
  calcPushString("hello");
  EXPECT_EQ(ssCellPut(sheet, 9, 1), 1);
  calcPop();
  EXPECT_STREQ(ssLabel(ssTestCell(sheet, 9, 1))->text, "hello");
}

TEST_F(CalcFns, Criteria) {
  // Criteria range R1:2C1 (heading "name"), data range R5:9C1:2.
  label(1, 1, "name");
  label(1, 2, "n");
  label(5, 1, "name");
  label(5, 2, "n");
  const char* names[] = {"apple", "Avocado", "banana", "cherry", "a"};
  for (int i = 0; i < 5; ++i) {
    label(6 + i, 1, names[i]);
    number(6 + i, 2, i + 1);
  }
  struct Crit {
    const char* text;
    std::vector<int> holds;  // data rows 6..10: 1 holds
  } crit[] = {
      {"~a*", {0, 0, 1, 1, 0}},
      {"a*", {1, 1, 0, 0, 1}},
      {"?", {0, 0, 0, 0, 1}},
      {"b?nana", {0, 0, 1, 0, 0}},
      {"cherry", {0, 0, 0, 1, 0}},
  };
  for (const Crit& c : crit) {
    label(2, 1, c.text);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(ssCriterionTest(sheet, 2, 1, sheet, 6 + i, 1, i) == 0, c.holds[static_cast<size_t>(i)] == 1)
          << c.text << " row " << 6 + i;
  }
  // An empty criteria cell holds.
  EXPECT_EQ(ssCriterionTest(sheet, 3, 1, sheet, 6, 1, 0), 0);
  // A formula written for the first data row reads the row of each data row.
  formula(2, 2, "R6C2>2");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(ssCriterionTest(sheet, 2, 2, sheet, 6 + i, 2, i) == 0, i + 1 > 2) << "row " << 6 + i;

}

TEST_F(CalcFns, SheetListAndReferenceStores) {
  ssTestSheet("second");
  char buffer[1024];
  ASSERT_EQ(moduleHooks.evalText(buffer, 0), 1);
  EXPECT_STREQ(buffer, "main second");

  VarRef ref{};
  std::snprintf(ref.name, sizeof ref.name, "%s", "R2C2");
  calcPushNumber(6);
  EXPECT_EQ(moduleHooks.store(reinterpret_cast<intptr_t>(&ref)), 1);
  calcPop();
  EXPECT_EQ(ssNumber(ssTestCell(sheet, 2, 2))->value, 6);
  std::snprintf(ref.name, sizeof ref.name, "%s", "nonsense!");
  calcPushNumber(6);
  EXPECT_EQ(moduleHooks.store(reinterpret_cast<intptr_t>(&ref)), 0);
  EXPECT_EQ(calcTop->type, static_cast<uint32_t>(CV_ERROR));
  EXPECT_EQ(calcTop->v.err, 12);
  calcPop();
}
