// Formulas written back as text: texts that compile and come back unchanged,
// the forms the compiler keeps no layout for, code compiled without layout
// marks, and code that cannot be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/expr/parse.h"
#include "platform/event.h"
#include "ss/core/entry.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/unparse.h"
#include "ss_support.h"
#include "supervisor/keys/key.h"

namespace {

class Unparse : public SsTest {
 protected:
  void SetUp() override {
    SsTest::SetUp();
    ASSERT_NE(ssTestSheet("other"), nullptr);
    ASSERT_EQ(ssTestName("price", "R1C1"), 1);
  }
};

std::vector<uint8_t> compilePlain(const char* text) {
  int len = parseExprCompile(text);
  if (len <= 0) return {};
  return std::vector<uint8_t>(calcCodeBuf, calcCodeBuf + len);
}

}  // namespace

TEST_F(Unparse, TextsComeBackAsTyped) {
  const char* texts[] = {
      "R1C1+R2C2",
      "R1C1 + R2C2",
      " R1C1  +   R2C2",
      "R1C1 +~ R2C2",                // line breaks come before the blanks after them
      "R1C1 +~~   R2C2",
      "sum()",
      "sum(  )",                     // the layout before ")"
      "sum (R1C1 , R2C2 )",
      "round(R1C1, 2)",
      "-R1C1*(R2C2+1)",
      " ( R1C1 + 1 ) * 2",
      "!R2C3",                       // a range of one cell
      "R2:3C3",
      "R[1]:3C1",                    // the first row absolute only
      "R[2]C[3]+R[2]C3+R2C[3]",
      "price*!price",
      "other.R1C1",
      "other.R1:2C[1]",
      "!other.R4C4",
      "\"say \"\"hi\"\"\"",          // a doubled quote inside a text
      "\"a\"|\"b\"&R1C1",
      "1.5+70000+65535+0.25-1e+20",
      "0x1f+true+{A}",
      "@today+today",
      "year(R1C1)+@year(R1C1)",
      "mid(\"abc\", 2, 1)",
      "R1C1>=2 and not(R1C2)",
      "@if(R1C1>0, 1, 2)",
      "if R1C1>0 then 1 else 2",
      "if R1C1 then if R2C2 then 1 else 2 else 3",
      "case R1C1 (1, 10) (2, 20) else 30",
      "cond (R1C1>0, 1) (R1C1<0, -1)",
      "sum(case R1C1 (1, 2), @if(R2C2, 3, 4))",
      "dsum(R1:5C1:3, 1, R7:8C1)+dvar(R1:5C1:3, 2, R7:8C1)",
      "goal(R1C1, 5, R2C2*2)",
      "x+y[2]",
      "eq(R1C1, 2)",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::vector<uint8_t> code = ssTestCompile(text);
    ASSERT_FALSE(code.empty());
    int result = -1;
    EXPECT_EQ(ssTestUnparse(code, &result), text);
    EXPECT_EQ(result, 1);
    // and what was written compiles to the same code
    EXPECT_EQ(ssTestCompile(ssExprText), code);
  }
}

// Blanks the compiler does not record are written in one standard form.
TEST_F(Unparse, FormsWithoutRecordedLayoutAreWrittenPlainly) {
  const char* cases[][2] = {
      {"if  R1C1   then 1 else 2", "if  R1C1 then 1 else 2"},
      {"case R1C1(1 ,2)   else 3", "case R1C1 (1,2) else 3"},
      {"@if( R1C1 , 1 ,2 )", "@if( R1C1, 1,2)"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k[0]);
    std::vector<uint8_t> code = ssTestCompile(k[0]);
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(ssTestUnparse(code), k[1]);
    EXPECT_EQ(ssTestCompile(k[1]), code);
  }
}

// Code without layout marks (procedures, other compilers) still reads back as
// one formula, conditionals and case lists included.
TEST_F(Unparse, CodeWithoutLayoutMarks) {
  const char* cases[][2] = {
      {"R1C1 + R2C2", "R1C1+R2C2"},
      {"if R1C1 then 1 else 2", "@if(R1C1,1,2)"},
      {"sum(if R1C1 then 1 else 2, 3)", "sum(@if(R1C1,1,2),3)"},
      {"if R1C1 then 1 else if R2C2 then 2 else 3", "@if(R1C1,1,@if(R2C2,2,3))"},
      {"case R1C1 (1, 10) else 3", "case R1C1 (1,10) else 3"},
      {"cond (R1C1, 10) (R2C2, 20)", "cond (R1C1,10) (R2C2,20)"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k[0]);
    ssKeepMarks = 1;
    std::vector<uint8_t> code = compilePlain(k[0]);
    ssKeepMarks = 0;
    ASSERT_FALSE(code.empty());
    int result = -1;
    EXPECT_EQ(ssTestUnparse(code, &result), k[1]);
    EXPECT_EQ(result, 1);
  }
}

TEST_F(Unparse, CodeThatCannotBeWrittenGivesZero) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    const char* text;  // what was written up to there
  };
  const Case cases[] = {
      {"no end byte", {25, 1, 0, 1}, "R1C1"},
      {"operand cut short", {25, 1, 0}, ""},
      {"invalid opcode", {25, 1, 0, 1, 255, 0}, "R1C1"},
      {"a name that does not exist", {34, 9, 0, 0}, ""},
      {"an operator without operands", {14, 0}, ""},
      {"a procedure stored by index", {112, 0x80, 3, 0}, ""},
      {"a member's name without its end", {239, 100, 0, 'x'}, ""},
      {"a character position with nothing below the name", {213, 0x61, 0, 0}, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    int result = -1;
    std::string text = ssTestUnparse(k.code, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text, k.text);
  }
}

TEST_F(Unparse, TextLongerThanTheBufferEndsWithZero) {
  // Each term carries 255 blanks: nine of them no longer fit in 2048 bytes.
  std::vector<uint8_t> code;
  for (int i = 0; i < 9; ++i) {
    code.insert(code.end(), {187, 255, 47});
    if (i) code.push_back(14);
  }
  code.push_back(0);
  int result = -1;
  std::string text = ssTestUnparse(code, &result);
  EXPECT_EQ(result, 0);
  EXPECT_LT(text.size(), 2048u);
  // An argument that fills the buffer to its last byte with the blanks before
  // its ")" and the ")" itself.
  std::vector<uint8_t> call{20};
  call.insert(call.end(), 1898, 'x');
  call.insert(call.end(), {0, 79, 1, 195, 187, 146, 0});
  EXPECT_LT(ssTestUnparse(call, &result).size(), 2048u);
  EXPECT_EQ(result, 0);
  code.resize(3 * 7 + 6);
  code.push_back(0);
  EXPECT_EQ(ssTestUnparse(code, &result).size(), 7 * 256u + 6);  // and six plus signs
  EXPECT_EQ(result, 1);
}

TEST_F(Unparse, ReferenceRegistersAreKept) {
  std::vector<uint8_t> code = ssTestCompile("R1:2C3:4+R5C5");
  ssRefRow1 = 11;
  ssRefCol2 = 22;
  EXPECT_EQ(ssTestUnparse(code), "R1:2C3:4+R5C5");
  EXPECT_EQ(ssRefRow1, 11);
  EXPECT_EQ(ssRefCol2, 22);
}

// Forms the parser accepts whose plain writing would read as something else:
// each is written so that it compiles to the same code again.
TEST_F(Unparse, FormsThatWouldReadOtherwiseComeBackApart) {
  const char* cases[][2] = {
      // an object's member, with and without arguments, and the blanks typed
      {"abc.def+1", "abc.def+1"},
      {"abc.f(1, 2)", "abc.f(1, 2)"},
      {"abc .f(1)", "abc .f(1)"},
      {"abc. g", "abc. g"},
      {"abc.f()", "abc.f()"},
      {"na . f( I). g ( 1 , 2 )", "na . f( i). g ( 1 , 2 )"},
      {"25..m+1", "25..m+1"},  // a number's own decimal point, then the member
      {"x+.2.n+1e22.k", "x+0.2.n+1e+22.k"},
      // a character of a variable named like the row letter: not the row R2
      {"R[2 ]+1", "r[2 ]+1"},
      {"R[+12 ]+12", "r[+12 ]+12"},  // nor the relative row 12
      // blanks before a subscripted variable and inside its brackets: the
      // variable's own stand before its opcode, not with its subscript's
      {" x[ y]", " x[ y]"},
      {"1+ x[ y[ z+1]]", "1+ x[ y[ z+1]]"},
      {" x[ (2)]+ R[ 2 ]", " x[ (2)]+ r[ 2]"},
      {"x+C[3 ]", "x+c[3 ]"},
      // a reference or a name as a variable's subscript: not one word with its "]"
      {"x[R2C1 ]+y[price ]+y[2]", "x[R2C1 ]+y[price ]+y[2]"},
      {"x[R[2]C[3] ]", "x[R[2]C[3] ]"},
      {"aR[aR[C1]]", "ar[ar[c1]]"},  // a variable named like a cell stays one
      // a name cut to 31 characters that would then read as row 18
      {"R0000000000000000000000000000184467+1", "r000000000000000000000000000018x+1"},
      // a function written with an at sign right after a word operator or keyword
      {"x and@abs(1)", "x and@abs(1)"},
      {"R1C1 or@sum(1)", "R1C1 or@sum(1)"},
      {"x@and y", "x@and y"},
      {"if@abs(R1C1) then\"a\"else@today", "if@abs(R1C1) then\"a\"else@today"},
      // numbers typed with more digits than fifteen: as many as read back the same
      {"66666666666666666666666+0.30000000000000004", "6.666666666666666e+22+0.30000000000000004"},
      {"R1C1+42e421", "R1C1+1e999"},
      // keys whose name cannot stand in braces, or that the reader does not know
      {"{#125}", "{#125}"},
      {"{#25}", "{#25}"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k[0]);
    std::vector<uint8_t> code = ssTestCompile(k[0]);
    ASSERT_FALSE(code.empty());
    int result = -1;
    EXPECT_EQ(ssTestUnparse(code, &result), k[1]);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ssTestCompile(k[1]), code);
  }
}

// Editing a formula the unparser cannot write whole is refused with the
// message for damaged code, by the cell edit command and by the formula
// editor: the part written is never what gets stored.
TEST_F(Unparse, AFormulaThatCannotBeWrittenIsNotEdited) {
  SheetRec* s = ssCurSheet;
  ssCurRow = 3;
  ssCurCol = 2;
  ASSERT_EQ(ssCellStore(s, 3, 2, 0, "R1C1+1", SK_FORMULA, 0, 0), 1);
  CellRec* c = ssTestCell(s, 3, 2);
  ASSERT_NE(c, nullptr);
  SsFormulaCell* f = ssFormula(c);
  ASSERT_EQ(f->tokenLength, 7);
  f->tokens[4] = 240;  // an opcode no formula holds, after "R1C1"
  std::vector<uint8_t> before(f->tokens, f->tokens + f->tokenLength);
  for (const char* caller : {"the edit command", "the formula editor"}) {
    SCOPED_TRACE(caller);
    errors.clear();
    if (caller[4] == 'e') {
      keyUnget(KEY_ESCAPE);  // the refusal comes before any key is read
      ssEntryCommand();
      EXPECT_EQ(keyUngetTake(), KEY_ESCAPE);
    } else {
      EXPECT_EQ(ssFormulaEdit(nullptr), 0);
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], 0x8000 | (2000 + 44));
    c = ssTestCell(s, 3, 2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(ssFormula(c)->tokens, ssFormula(c)->tokens + ssFormula(c)->tokenLength), before);
  }
}
