// The name tables of the built shared overlay (zqsys/korve.qif), bound through
// the program's own overlay reader: formulas compile and run by the names
// users type, every entry holds the bytes its readable source gives, and the
// month and weekday names stand where the calendar takes them from.
#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/strtab.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_env.h"
#include "lang/expr/fnmap.h"
#include "lang/values/langup.h"
#include "lang/values/nametab.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "supervisor/tables/overlay.h"

namespace {

// The rows of a tab-separated source under resources/ (notes and empty lines
// left out): what the built tables are held against.
std::vector<std::vector<std::string>> sourceRows(const char* file) {
  std::ifstream in(std::string(KORVE_SOURCE_ROOT) + "/resources/" + file);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string col; std::getline(ss, col, '\t');)
      if (!col.empty()) cols.push_back(col);
    rows.push_back(cols);
  }
  return rows;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

class BuiltNames : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(ovOpen(&ov, KORVE_BUILD_ROOT "/zqsys/korve.qif")) << "the build writes zqsys/korve.qif";
    ASSERT_EQ(ovLoad(&ov, 1), 1);
    ovClose(&ov);
    bound = ovBindStringTables(&ov);
  }
  static void TearDownTestSuite() { ovFree(&ov); }
  void SetUp() override {
    ASSERT_EQ(bound, 7) << "0x8001, 0x8002, 0x8003, 0x8005, 0x8006, 0x8007 and 0x8008";
    if (!calcStack) {
      ASSERT_EQ(calcStacksInit(100, 1024), 1);
    }
    calcStacksReset();
    calcHooksReset();
    langUpcallsReset();
    tokHookReset();
    fnMapInit();
    varFreeAll();
    calcFnEnvReset();
  }
  void TearDown() override {
    varFreeAll();
    calcFnEnvReset();
  }

  struct Result {
    bool compiled;
    uint32_t type;
    double num;
    std::string str;
  };
  static Result run(const char* text) {
    Result r{false, 0xFFFF, 0, ""};
    if (!parseExprTo(text, calcCodeBuf, CALC_CODE_BUF, 0)) return r;
    r.compiled = true;
    CalcValue* base = calcTop;
    CalcValue* v = calcEvalCompiled(calcCodeBuf, parseCodeLen);
    r.type = v->type;
    if (v->type == CV_NUMBER) r.num = v->v.num;
    if (calcIsText(v)) r.str.assign(v->v.str.ptr, v->v.str.len ? v->v.str.len - 1 : 0);
    while (calcTop > base) calcPop();
    return r;
  }

  static Overlay ov;
  static int bound;
};
Overlay BuiltNames::ov;
int BuiltNames::bound;

TEST_F(BuiltNames, FormulasRunByTheirNamesInAnyCase) {
  struct Case {
    const char* text;
    double num;        // expected number, when str is null
    const char* str;   // expected text
  } cases[] = {
      {"SUM(1,2,3)", 6, nullptr},
      {"sum(1, 2, 3) + Max(4, 9, 2)", 15, nullptr},
      {"ROUND(2.567,2)", 2.57, nullptr},
      {"abs(-3) * sqrt(16)", 12, nullptr},
      {"TRUE + yes + On", 3, nullptr},                    // named constants
      {"MOD(7, 3)", 1, nullptr},
      {"year(dateserial(2000, 2, 29))", 2000, nullptr},
      {"datevalue(\"12 mar 98\")", 35865, nullptr},        // short month names read
      {"monthname(36584)", 0, "February"},
      {"weekday(36584)", 0, "Tuesday"},
      {"UPPER(\"abc\") | left(\"xyz\", 1)", 0, "ABCx"},
      {"soundex(\"Smith\")", 6488, nullptr},              // an extended code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result r = run(c.text);
    ASSERT_TRUE(r.compiled) << "error " << calcLastError;
    if (c.str) {
      EXPECT_EQ(r.str, c.str);
    } else {
      ASSERT_EQ(r.type, static_cast<uint32_t>(CV_NUMBER));
      EXPECT_NEAR(r.num, c.num, 1e-9);
    }
  }
}

// The functions that write to a variable take it as a target: the word
// compiles as a variable reference, and anything but a variable is refused.
TEST_F(BuiltNames, VariableArgumentsCompileAsTargets) {
  const char* targets[] = {"varcheck(v)", "varsize(v)", "arrelem(v)", "arrhandle(v)", "imageinfo(0, v)"};
  for (const char* text : targets) {
    SCOPED_TRACE(text);
    ASSERT_GT(parseExprTo(text, calcCodeBuf, CALC_CODE_BUF, 0), 0) << "error " << calcLastError;
    EXPECT_NE(std::find(calcCodeBuf, calcCodeBuf + parseCodeLen, OP_VARREF), calcCodeBuf + parseCodeLen);
  }
  for (const char* text : {"varsize(5)", "imageinfo(0, 5)", "imageinfo(0, \"v\")"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseExprTo(text, calcCodeBuf, CALC_CODE_BUF, 0), 0);
  }
}

// Each row of the function source is the entry its code names, byte for byte,
// and every word is found by name (a name given twice finds its first row).
TEST_F(BuiltNames, FunctionEntriesHoldTheirRowsBytes) {
  auto rows = sourceRows("names/functions.tsv");
  ASSERT_GT(rows.size(), 400u);
  std::vector<std::string> firstOf;
  for (const auto& f : rows) {
    SCOPED_TRACE(f[0] + " " + f[1]);
    ASSERT_GE(f.size(), 6u);
    bool ext = f[0].rfind("254:", 0) == 0;
    int code = std::stoi(ext ? f[0].substr(4) : f[0]);
    int entry = ext ? 256 + code : code;
    int flags = ext ? 0x80 : 0;
    for (char ch : f[2]) flags |= ch == 'n' ? 1 : ch == 'a' ? 2 : ch == 'm' ? 4 : ch == 'c' ? 8 : ch == 's' ? 0x10 : ch == 'M' ? 0x40 : 0;
    int counts = std::stoi(f[3]) | (f[4] == "*" ? 15 : std::stoi(f[4])) << 4;
    const uint8_t* e = strTabEntry(&calcFuncNames, entry);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::vector<int>(e, e + 4), (std::vector<int>{code, flags, counts, std::stoi(f[5])}));
    EXPECT_STREQ(strTabName(&calcFuncNames, entry), f[1].c_str());
    if (std::isalpha(static_cast<unsigned char>(f[1][0]))) {
      EXPECT_EQ(strTabFind(&calcFuncNames, upper(f[1]).c_str()), e);
    }
  }
  const uint8_t* plus = strTabFind(&calcFuncNames, "+");
  ASSERT_NE(plus, nullptr);
  EXPECT_EQ(plus[0], 14) << "binary plus comes first in the source";
  FuncDesc d;
  ASSERT_EQ(calcFuncDesc(256 + 97, &d), 1);
  EXPECT_EQ(d.flags & 0x80, 0x80);
}

TEST_F(BuiltNames, EveryKeywordAndConstantIsFound) {
  auto keywords = sourceRows("names/keywords.tsv");
  ASSERT_GT(keywords.size(), 30u);
  for (const auto& k : keywords) {
    const uint8_t* e = strTabFind(&pfKeywords, upper(k[2]).c_str());
    ASSERT_NE(e, nullptr) << k[2];
    EXPECT_EQ(e[0], std::stoi(k[0])) << k[2];
    EXPECT_EQ(e[1], std::stoi(k[1])) << k[2];
    EXPECT_EQ(strTabEntry(&pfKeywords, std::stoi(k[0])), e) << k[2];
  }
  for (const auto& c : sourceRows("names/constants.tsv")) {
    const uint8_t* e = strTabFind(&calcConstNames, c[1].c_str());
    ASSERT_NE(e, nullptr) << c[1];
    EXPECT_EQ(e[0], std::stoi(c[0])) << c[1];
    EXPECT_EQ(memGetShort(e + 1), std::stoi(c[2])) << c[1];
    Result r = run(c[1].c_str());
    ASSERT_TRUE(r.compiled) << c[1];
    EXPECT_EQ(r.num, std::stoi(c[2])) << c[1];
  }
  EXPECT_EQ(strTabFind(&pfKeywords, "sum"), nullptr);
}

// Entries 1-12 month names, 13-19 weekday names from Sunday, 21-32 short month
// names: the names the calendar writes and reads dates with.
TEST_F(BuiltNames, DateNamesStandWhereTheCalendarTakesThem) {
  const StrTable* t = &strTabDateNames;
  for (int m = 1; m <= 12; ++m) {
    ASSERT_NE(strTabName(t, m), nullptr) << m;
    ASSERT_NE(strTabName(t, 20 + m), nullptr) << m;
    EXPECT_STREQ(strTabName(t, m), calcMonthNames[m]);
    EXPECT_STREQ(strTabName(t, 20 + m), calcShortMonthNames[m]);
  }
  for (int d = 0; d < 7; ++d) {
    ASSERT_NE(strTabName(t, 13 + d), nullptr) << d;
    EXPECT_STREQ(strTabName(t, 13 + d), calcWeekdayNames[d]);
  }
  EXPECT_EQ(strTabEntry(t, 0), nullptr);
  EXPECT_EQ(strTabEntry(t, 20), nullptr);
  EXPECT_EQ(t->count, 33);
}

// Font words are read by entry (formatting) and by name in any case
// (parsing): every row of the source is found both ways, its code its entry.
TEST_F(BuiltNames, FontWordsAreFoundByEntryAndByName) {
  const StrTable* t = &strTabFontWords;
  auto rows = sourceRows("names/fontwords.tsv");
  ASSERT_EQ(rows.size(), 22u);
  for (const auto& row : rows) {
    int entry = std::stoi(row[0]);
    ASSERT_NE(strTabName(t, entry), nullptr) << entry;
    EXPECT_EQ(row[1], strTabName(t, entry));
    const uint8_t* data = strTabFind(t, upper(row[1]).c_str());
    ASSERT_NE(data, nullptr) << row[1];
    EXPECT_EQ(data, strTabEntry(t, entry));
    EXPECT_EQ(data[0], entry) << row[1];
  }
}

}  // namespace
