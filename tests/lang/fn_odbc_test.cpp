// The database-connectivity functions: first as a platform without a driver
// answers them, then over a fake interface that hands back rows, errors and
// what it was given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "external_support.h"
#include "lang/expr/eval.h"
#include "lang/system/odbc.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

namespace {

using Odbc = ExternalTest;

// One formula with its expected result and the exact sequence of message numbers it shows. num is
// compared only for a number and str only for a text, so the other one is a filler in its row.
struct OdbcExpect {
  const char* text;
  uint32_t type;
  double num;
  const char* str;
  std::vector<int> shown;
};

// Clears the shown messages first, so each row is judged by its own. One cell and no string bytes
// may remain, which catches a function that leaves arguments behind on an error path. A wrong type
// ends this row only, because ASSERT returns from check and not from the calling test.
void check(const OdbcExpect& e) {
  SCOPED_TRACE(e.text);
  ExtTest::shown.clear();
  EvalOut o = evalText(e.text);
  EXPECT_EQ(o.cellsLeft, 1);
  EXPECT_EQ(o.strBytesLeft, 0);
  ASSERT_EQ(o.type, e.type) << "error " << o.err;
  if (e.type == CV_NUMBER) {
    EXPECT_EQ(o.num, e.num);
  } else if (e.type == CV_STRING) {
    EXPECT_EQ(o.str, e.str);
  }
  EXPECT_EQ(ExtTest::shown, e.shown);
}

// Installs no fake functions. Some rows give an argument back as the result, with a message
// (sqlname of a text) or without one (sqldisconnect), so the value alone does not tell success
// from failure.
TEST_F(Odbc, WithoutADriverTheFunctionsAnswerAsThePlatformDoes) {
  const OdbcExpect cases[] = {
      {"sqlconnect(1, 1, \"x\")", CV_NUMBER, 1, nullptr, {}},
      {"sqlconnect(1, 1, \"x\", 2)", CV_NUMBER, 0, nullptr, {34771}},
      {"100 + sqlconnect(1, 1, \"x\", 2)", CV_NUMBER, 100, nullptr, {34771}},
      {"sqlconnect(1, 1, 3)", CV_NUMBER, 0, nullptr, {35201}},
      {"sqlconnect(\"a\", 1, \"x\")", CV_NUMBER, 0, nullptr, {34786}},
      {"sqlname(1)", CV_STRING, 0, "ODBC", {}},
      {"sqlname(\"a\")", CV_STRING, 0, "a", {34806}},
      {"sqlcolumns(1)", CV_NUMBER, 0, nullptr, {35203}},
      {"sqlcolumns(0)", CV_NUMBER, 0, nullptr, {35196}},
      {"sqlcolumns(\"t\")", CV_STRING, 0, "t", {34786}},
      {"sqlprepare(1, \"s\", 2)", CV_NUMBER, 0, nullptr, {34786}},
      {"sqlprepare(1, \"s\")", CV_NUMBER, 1, nullptr, {}},
      {"sqlexec(1, \"s\")", CV_NUMBER, 0, nullptr, {}},
      {"sqlprepare(1, 2)", CV_NUMBER, 0, nullptr, {34826}},
      {"sqlprepare(1, \"s\", 5, 10)", CV_NUMBER, 0, nullptr, {34786}},
      {"sqlprepare(1, \"s\", \"t\", 3)", CV_NUMBER, 0, nullptr, {34786}},
      {"sqlerror(1)", CV_STRING, 0, "NO ERROR", {}},
      {"sqlerror(2)", CV_NUMBER, 0, nullptr, {}},
      {"sqlquery(1)", CV_NUMBER, 0, nullptr, {}},
      {"sqlconnop1(1)", CV_NUMBER, 1, nullptr, {}},
      {"sqlconnop2(1)", CV_NUMBER, 1, nullptr, {}},
      {"sqlconnop3(1)", CV_NUMBER, 1, nullptr, {}},
      {"sqldisconnect(4)", CV_NUMBER, 4, nullptr, {}},
      {"sqlclose(4)", CV_NUMBER, 4, nullptr, {}},
      {"sqlfetch(1, 1)", CV_NUMBER, 0, nullptr, {35203}},
      {"sqlcolinfo(1, 1, 1)", CV_NUMBER, 0, nullptr, {35203}},
  };
  for (const OdbcExpect& e : cases) check(e);
  // Failures replace the call's own cells only: the operands pending before
  // it stay, in hand-built code too (174 with four arguments, then a join).
  EvalOut o = evalCode(extCode({"left ", 1, 1, "x", 2}, {254, 174, 4, OP_JOIN}));
  EXPECT_EQ(o.type, CV_STRING);
  EXPECT_EQ(o.str, "left ");
  EXPECT_EQ(o.cellsLeft, 1);
}

// ---- a fake interface ------------------------------------------------------------

struct OdbcFakeState {
  // Set to a nonzero value, it makes fakeFetch return that answer before it touches a record.
  int fetchAnswer = 0;
  int columns = 5;
  // The copies are shallow: a text record still points at the caller's memory, so the tests
  // compare the texts kept in paramTexts.
  std::vector<OdbcColumn> params;  // copies of what execute was given
  std::vector<std::string> paramTexts;
  std::string stmt;
  // Holds the connection number that execute received; -1 means it has not been called.
  int stmtNumber = -1;
  int fetchFlag = -1;
  std::vector<int> fetchedColumns;
  std::string fetchedName;
} odbcFake;

int fakeOpen(int) { return 1; }
int fakeColumns(int) { return odbcFake.columns; }
// Records the parameter list for the test to inspect and checks that its length matches the count
// passed beside it. The answer 6 is a statement number counted from 0, which a formula sees as 7.
int fakeExecute(int conn, const char* stmt, int n, OdbcColumn* list, int) {
  odbcFake.stmtNumber = conn;
  odbcFake.stmt = stmt;
  odbcFake.params.clear();
  odbcFake.paramTexts.clear();
  int seen = 0;
  for (OdbcColumn* r = list; r; r = r->next, ++seen) {
    odbcFake.params.push_back(*r);
    // Other types add an empty text, so paramTexts and params keep the same indexes.
    odbcFake.paramTexts.push_back(r->ctype == ODBC_TEXT ? r->value.text : "");
  }
  EXPECT_EQ(seen, n);
  return 6;
}
// Fills the records by their place in the list, not by the column they ask for, so a request for
// column 4 alone still gets the integer 7. Statement 2 is what the formulas call 3.
int fakeFetch(int stmt, OdbcColumn* list, int flag) {
  odbcFake.fetchFlag = flag;
  odbcFake.fetchedColumns.clear();
  EXPECT_EQ(stmt, 2);
  if (odbcFake.fetchAnswer) return odbcFake.fetchAnswer;
  int i = 0;
  for (OdbcColumn* r = list; r; r = r->next, ++i) {
    odbcFake.fetchedColumns.push_back(r->column);
    if (r->name) odbcFake.fetchedName = r->name;
    // A record that points at its own indicator word has a value; the default case sets the
    // pointer to null, and that element becomes blank.
    r->indicator = &r->indicatorWord;
    switch (i) {
      case 0: r->ctype = ODBC_INT32; r->value.i32 = 7; break;
      case 1:
        r->ctype = ODBC_TEXT;
        r->value.text = static_cast<char*>(std::malloc(3));
        std::memcpy(r->value.text, "ab", 3);
        // The length counts the ending zero.
        r->textLen = 3;
        break;
      case 2: r->ctype = ODBC_DATE; r->value.date[0] = 2000; r->value.date[1] = 2; r->value.date[2] = 29; break;
      case 3: r->ctype = ODBC_TIME; r->value.time[0] = 12; break;
      default: r->indicator = nullptr; break;  // missing
    }
  }
  return 0;
}

class OdbcFake : public ExternalTest {
 protected:
  // Resets the record of calls, so nothing carries over from the test before. listTexts and
  // columnInfo are left to the test that needs them.
  void SetUp() override {
    ExternalTest::SetUp();
    odbcFake = OdbcFakeState{};
    odbcIf.isOpen = fakeOpen;
    odbcIf.columnCount = fakeColumns;
    odbcIf.execute = fakeExecute;
    odbcIf.fetch = fakeFetch;
  }
  // Makes a one-dimensional global array that formulas reach by name.
  VarArrayEntry* array(const char* name, int size) {
    VarArrayEntry* a = varNewGlobalArray(name);
    a->desc.dims = 1;
    a->desc.size[0] = static_cast<uint16_t>(size);
    return a;
  }
};

TEST_F(OdbcFake, ARowGoesIntoAnArrayWithDatesTimesAndBlanks) {
  array("a", 5);
  shown.clear();
  EvalOut o = evalText("sqlfetch(3, arrhandle(a[1]))");
  EXPECT_EQ(o.type, CV_NUMBER);
  EXPECT_EQ(o.num, 0);
  EXPECT_EQ(o.cellsLeft, 1);
  EXPECT_TRUE(shown.empty());
  // The array's five elements ask for columns 1 to 5, numbered from 1 although statements are
  // passed on counted from 0.
  EXPECT_EQ(odbcFake.fetchedColumns, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(odbcFake.fetchFlag, 0);
  EXPECT_EQ(evalText("a[1]").num, 7);
  EXPECT_EQ(evalText("a[2]").str, "ab");
  // 29 February 2000 with 1 January 1900 as day 1: 36524 days up to 1 January 2000, 59 more, and
  // 1.
  EXPECT_EQ(evalText("a[3]").num, 36584);
  // Twelve hours are half a day.
  EXPECT_EQ(evalText("a[4]").num, 0.5);
  EXPECT_EQ(evalText("a[5]").type, CV_BLANK);

  // A smaller statement fills what it has and says so; a larger array keeps
  // its other elements.
  array("b", 7);
  odbcFake.columns = 2;
  evalText("sqlfetchnext(3, arrhandle(b[1]))");
  EXPECT_EQ(shown, std::vector<int>{35204});
  EXPECT_EQ(odbcFake.fetchFlag, 1);
  EXPECT_EQ(evalText("b[2]").str, "ab");
  EXPECT_EQ(evalText("b[3]").num, 0);

  // One column by number: its value is the result.
  odbcFake.columns = 5;
  o = evalText("1 + sqlget(3, 4)");
  EXPECT_EQ(odbcFake.fetchedColumns, std::vector<int>{4});
  // The single record is the first in the list, so it gets 7, and 1 + 7 is 8.
  EXPECT_EQ(o.num, 8);
  // By name.
  EXPECT_EQ(evalText("sqlget(3, \"price\")").num, 7);
  EXPECT_EQ(odbcFake.fetchedName, "price");
  // Element references take the values in order.
  evalText("r1 = arrelem(b[6])", 1);
  evalText("r2 = arrelem(b[7])", 1);
  EXPECT_EQ(evalText("sqlfetch(3, r1, r2)").num, 0);
  EXPECT_EQ(evalText("b[6]").num, 7);
  EXPECT_EQ(evalText("b[7]").str, "ab");
  // A two-dimensional array, or a number among the references, is refused.
  VarArrayEntry* m = varNewGlobalArray("m");
  m->desc.dims = 2;
  m->desc.size[0] = m->desc.size[1] = 2;
  // The 35204 of the short fetch is still in the list; after this, one 34786 is expected from each
  // refused call.
  shown.clear();
  EXPECT_EQ(evalText("sqlfetch(3, arrhandle(m[1, 1]))").num, 0);
  EXPECT_EQ(evalText("sqlfetch(3, r1, 4)").num, 0);
  EXPECT_EQ(shown, (std::vector<int>{34786, 34786}));
}

// A successful fetch also gives 0, so only the message tells these failures apart, and -14 shows
// none at all.
TEST_F(OdbcFake, InterfaceAnswersShowTheirMessages) {
  array("a", 2);
  struct Case {
    int answer;
    std::vector<int> shown;
  } cases[] = {
      {-1, {35196}}, {-3, {35198}}, {-7, {35202}}, {-8, {35203}}, {5, {35203}}, {-14, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    odbcFake.fetchAnswer = c.answer;
    shown.clear();
    EvalOut o = evalText("sqlfetch(3, arrhandle(a[1]))");
    EXPECT_EQ(o.num, 0);
    EXPECT_EQ(shown, c.shown);
  }
}

// After the statement text the arguments come in pairs, a value and then its type code, so ten
// arguments make five records.
TEST_F(OdbcFake, ParametersReachTheInterfaceAsTypedRecords) {
  EvalOut o = evalText("sqlprepare(4, \"select\", 5, 7, \"ab\", 4, 300, 1, 2.5, 6, 70000, 2)");
  EXPECT_EQ(o.num, 7) << "the interface's statement 6 is the language's 7";
  // Connection 4 of the formula is passed on as 3.
  EXPECT_EQ(odbcFake.stmtNumber, 3);
  EXPECT_EQ(odbcFake.stmt, "select");
  // Has to stop the test on a mismatch, since the lines below index up to 4.
  ASSERT_EQ(odbcFake.params.size(), 5u);
  // (5, 7): a date record that carries no value.
  EXPECT_EQ(odbcFake.params[0].ctype, ODBC_DATE);
  EXPECT_EQ(odbcFake.params[0].value.date[0], 0);
  EXPECT_EQ(odbcFake.params[0].value.date[1], 0);
  EXPECT_EQ(odbcFake.params[1].ctype, ODBC_TEXT);
  EXPECT_EQ(odbcFake.paramTexts[1], "ab");
  EXPECT_EQ(odbcFake.params[1].textLen, 3);
  EXPECT_EQ(odbcFake.params[2].ctype, ODBC_INT8);
  // 300 - 256 = 44.
  EXPECT_EQ(odbcFake.params[2].value.i8, 44);  // 300 in eight bits
  EXPECT_EQ(odbcFake.params[3].value.d, 2.5);
  // 70000 - 65536 = 4464.
  EXPECT_EQ(odbcFake.params[4].value.i16, 4464);  // 70000 in sixteen bits
}

// The null ends the list and is copied with it. There is one text more than the test's array has
// elements, so "three" finds no place.
const char* fakeTexts[] = {"one", "two", "three", nullptr};
// Only connection 0, the formula's 1, has a list. The array is allocated but its texts are
// literals, so nobody may free or change them.
char** fakeList(int conn) {
  if (conn != 0) return nullptr;
  char** list = static_cast<char**>(std::malloc(sizeof fakeTexts));
  std::memcpy(list, fakeTexts, sizeof fakeTexts);
  return list;
}
// Static because fakeInfo hands out its address.
int32_t fakeWidth = 12;
// Item 1 answers with a text, any other item with a pointer to a number. Column 9 fails and leaves
// the answer unset.
int fakeInfo(int, void** answer, int column, int item) {
  if (column == 9) return -2;
  *answer = item == 1 ? static_cast<void*>(const_cast<char*>("price")) : static_cast<void*>(&fakeWidth);
  return 0;
}

TEST_F(OdbcFake, ListsAndColumnInformation) {
  odbcIf.listTexts = fakeList;
  odbcIf.columnInfo = fakeInfo;
  array("a", 2);
  // The fake would answer item 4 with the width 12, so the 34786 in that row shows that the
  // function itself refuses the item.
  const OdbcExpect cases[] = {
      {"sqllist(1, arrhandle(a[1]))", CV_STRING, 0, "two", {}},  // the last text stored
      {"sqllist(2, arrhandle(a[1]))", CV_NUMBER, 2, nullptr, {}},  // no list: the connection
      {"sqllist(1, 5)", CV_NUMBER, 0, nullptr, {34786}},
      {"sqlcolinfo(3, 1, 1)", CV_STRING, 0, "price", {}},
      {"sqlcolinfo(3, 1, 2)", CV_NUMBER, 12, nullptr, {}},
      {"sqlcolinfo(3, 9, 2)", CV_NUMBER, 3, nullptr, {35197}},  // an error: the statement stays
      {"sqlcolinfo(3, 1, 4)", CV_NUMBER, 3, nullptr, {34786}},
      {"sqlcolinfo(3, \"c\", 1)", CV_NUMBER, 0, nullptr, {34786}},
  };
  for (const OdbcExpect& e : cases) check(e);
  // Only the first row stores texts, so these values also show that the later rows left the array
  // alone.
  EXPECT_EQ(evalText("a[1]").str, "one");
  EXPECT_EQ(evalText("a[2]").str, "two");
}

}  // namespace
