// The function-name table against the function library: every handler row is
// compiled from each name that reaches its opcode, and the bytes the compiler
// writes after the opcode must be exactly those the row makes the evaluator read
// (modifier byte, 255 marker, count byte), with nothing left over. Then every
// name with a handler is compiled and run once, which must never give invalid
// code (44) or a broken stack (43).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../common/headless_screen.h"
#include "core_support.h"
#include "lang/expr/eval.h"
#include "lang/expr/fnmap.h"
#include "lang/values/langup.h"
#include "lang/values/nametab.h"
#include "lang/expr/parse.h"
#include "names_support.h"
#include "supervisor/keys/key.h"

namespace {

int testModule;
int testActiveModule() { return testModule; }

// Functions that read keys get Escape, and the input line a screen to draw on.
int testEscape() { return 763; }

class NamesRows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, true));
    keyReset();
    keyModuleSource = testEscape;
    coreFresh();
    testModule = 0;
    langUp.activeModule = testActiveModule;
  }
  void TearDown() override {
    coreFresh();
    keyReset();
    headlessScreenClose();
  }
};

struct FnName {
  std::string name;
  unsigned index;  // entry number: opcode, or 256 + extended code
  int flags, minArgs, maxArgs;  // maxArgs 254: no maximum
  int target;  // the code whose handler runs the call (statistics for 254:88-97)
  bool dbForm;  // the database form of a statistic: the marker is its count byte
  // One form per argument count (time): none, or the most with the marker.
  bool forms() const { return calcFuncFormsByCount(flags, minArgs, maxArgs); }
};

bool isWord(const std::string& n) { return !n.empty() && std::isalpha(static_cast<unsigned char>(n[0])); }

// Calls whose first (138: second) argument must be a variable, compiled as a
// reference: a number does not compile there. Their own tests call them.
bool takesVariable(const FnName& f) {
  int e = static_cast<int>(f.index) - 256;
  return e == 58 || e == 59 || e == 60 || e == 70 || e == 138 || e == 148 || e == 150;
}

std::vector<FnName> readNames() {
  std::vector<FnName> out;
  for (const NameEntry& e : namesReadFunctions()) {
    FnName f;
    f.name = e.name;
    f.index = e.index;
    f.flags = e.data[1];
    f.minArgs = e.data[2] & 0x0F;
    f.maxArgs = e.data[2] > 239 ? 254 : e.data[2] >> 4;
    f.dbForm = e.index >= 256 + 88 && e.index <= 256 + 97;
    f.target = f.dbForm ? static_cast<int>(e.index) - 256 - 9 : static_cast<int>(e.index);
    out.push_back(f);
  }
  return out;
}

// A module in whose list the function is, so that it compiles (0 when none).
int moduleFor(const FnName& f) {
  if (!(f.flags & 0x40)) return 0;
  for (int m = 1; m <= 3; ++m) {
    testModule = m;
    std::string text = f.name;
    if (f.maxArgs) {
      text += "(";
      for (int i = 0; i < f.minArgs; ++i) text += i ? ",1" : "1";
      text += ")";
    }
    if (!compileText(text.c_str()).empty() || calcLastError != 16) return m;
  }
  testModule = 0;
  return 0;
}

std::string callText(const FnName& f, int args, bool at) {
  std::string t = at ? "@" + f.name : f.name;
  if (f.maxArgs == 0) return t;
  t += "(";
  for (int i = 0; i < args; ++i) t += i ? ",1" : "1";
  return t + ")";
}

// Reads the compiled call as the evaluator does with the handler's row and
// checks every byte after the opcode. Arguments are the number 1 (one byte 47).
void checkCall(const FnName& f, const FnEntry& row, int args, bool at) {
  std::string text = callText(f, args, at);
  SCOPED_TRACE(text);
  std::vector<uint8_t> code = compileText(text.c_str());
  ASSERT_FALSE(code.empty()) << "error " << calcLastError;
  // What the compiler adds around the calls that leave other than one value.
  std::vector<uint8_t> before, after;
  if (f.index == 256 + 73) before = {254, 0};
  if (f.index == 256 + 222) before = {56};
  if (f.index == 256 + 136) after = {43};
  ASSERT_GE(code.size(), before.size());
  ASSERT_TRUE(std::equal(before.begin(), before.end(), code.begin())) << "bytes before the call";
  code.erase(code.begin(), code.begin() + static_cast<long>(before.size()));
  size_t p = static_cast<size_t>(args);
  for (size_t i = 0; i < p; ++i) ASSERT_EQ(code[i], 47);
  if (f.index >= 256 && !f.dbForm) {
    ASSERT_EQ(code[p++], 254);
    ASSERT_EQ(code[p++], f.index - 256);
  } else {
    ASSERT_EQ(code[p++], f.target);
  }
  bool writtenAt = at || (f.dbForm && f.target != 86 && f.target != 88);
  int modifier = -1, count = -1;
  bool marked = false;
  if (row.form & FN_AT) modifier = code[p++];
  if ((row.form & FN_MARK) && code[p] == 255) {
    marked = true;
    ++p;
  }
  if (row.form & FN_COUNT) count = code[p++];
  for (uint8_t b : after) EXPECT_EQ(code[p++], b) << "bytes after the call";
  EXPECT_EQ(p, code.size() - 1) << "bytes the handler does not read";
  EXPECT_EQ(code.back(), 0);
  if (row.form & FN_AT) {
    EXPECT_EQ(modifier, at ? 1 : 0) << "modifier byte";
  }
  if (row.form & FN_MARK) {
    EXPECT_EQ(marked, f.forms() ? args == f.maxArgs : at) << "255 marker";
  }
  if (f.dbForm) {
    EXPECT_EQ(count, 255) << "database form";
    EXPECT_TRUE(writtenAt || (f.flags & 0x02));
  } else if (row.args == FN_ARGS_COUNT || (row.form & FN_COUNT)) {
    EXPECT_EQ(count, args) << "count byte";
  } else if (row.args != FN_ARGS_SELF) {
    EXPECT_EQ(row.args, args) << "fixed argument count";
  }
}

TEST_F(NamesRows, EveryHandlerRowReadsWhatItsNamesCompileTo) {
  std::vector<FnName> names = readNames();
  std::map<int, std::vector<const FnName*>> byTarget;
  for (const FnName& f : names) byTarget[f.target].push_back(&f);
  int checked = 0;
  for (int code = 0; code < FN_MAP_SIZE; ++code) {
    const FnEntry* row = fnLookup(code);
    if (!row) continue;
    SCOPED_TRACE("code " + std::to_string(code));
    ASSERT_TRUE(byTarget.count(code)) << "a handler without a name-table entry";
    for (const FnName* f : byTarget[code]) {
      SCOPED_TRACE(f->name);
      // The entry's bits as the compiler reads them (also for names users never write).
      if (!f->dbForm) {
        EXPECT_EQ((row->form & FN_AT) != 0, (f->flags & 0x02) != 0) << "modifier byte";
        EXPECT_EQ((row->form & FN_MARK) != 0, (f->flags & 0x04) != 0) << "255 marker";
        EXPECT_EQ((row->form & FN_COUNT) != 0, (f->minArgs != f->maxArgs && !f->forms()) || (f->flags & 0x08))
            << "count byte";
      }
      if (row->args < FN_ARGS_SELF) {
        EXPECT_EQ(f->minArgs, row->args);
        EXPECT_EQ(f->maxArgs, row->args);
      }
      if (row->args == FN_ARGS_COUNT) {
        EXPECT_TRUE(row->form & FN_COUNT);
      }
      if (!isWord(f->name) || takesVariable(*f)) continue;
      testModule = moduleFor(*f);
      int most = f->maxArgs == 254 ? f->minArgs + 3 : f->maxArgs;
      for (int args : {f->minArgs, most}) {
        if (f->maxArgs == 0 && args) continue;
        checkCall(*f, *row, args, false);
        if (f->flags & 0x06) checkCall(*f, *row, args, true);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100);
}

// Forms worth seeing byte by byte: the statistics and their database forms, a
// modifier byte with a count byte, the optional marker.
TEST_F(NamesRows, CompiledFormsOfTheDelicateCalls) {
  struct Case {
    const char* text;
    int module;
    std::vector<uint8_t> code;
  };
  const Case cases[] = {
      {"sum(1,1)", 0, {47, 47, 79, 2, 0}},
      {"var(1,1)", 0, {47, 47, 86, 0, 2, 0}},
      {"@var(1,1)", 0, {47, 47, 86, 1, 2, 0}},
      {"@count(1)", 0, {47, 88, 1, 1, 0}},
      // database forms: table, column offset, criteria; 255 stands as the count
      {"dsum(1,1,1)", 1, {47, 47, 47, 79, 255, 0}},
      {"dstdevp(1,1,1)", 1, {47, 47, 47, 85, 255, 0}},
      {"dvar(1,1,1)", 1, {47, 47, 47, 86, 0, 255, 0}},
      {"@dvar(1,1,1)", 1, {47, 47, 47, 86, 1, 255, 0}},
      {"@dcount(1,1,1)", 1, {47, 47, 47, 88, 1, 255, 0}},
      {"year(1)", 0, {47, 127, 0, 1, 0}},
      {"@year(1,1,1)", 0, {47, 47, 47, 127, 1, 3, 0}},
      {"day(1)", 0, {47, 125, 1, 0}},
      {"adddays(1,1)", 0, {47, 47, 113, 0}},
      {"time", 0, {137, 0}},
      {"time()", 0, {137, 0}},
      {"time(1,2,3)", 0, {47, 48, 77, 3, 0, 137, 255, 0}},
      {"@time(1,2,3)", 0, {47, 48, 77, 3, 0, 137, 255, 0}},
      {"mid(1,1)", 0, {47, 47, 153, 2, 0}},
      {"@mid(1,1,1)", 0, {47, 47, 47, 153, 255, 3, 0}},
      {"@nper(1,1,1)", 0, {47, 47, 47, 108, 255, 0}},
      {"choosefile(1,1,1,1,1)", 0, {47, 47, 47, 47, 47, 254, 116, 5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    testModule = c.module;
    EXPECT_EQ(compileText(c.text), c.code) << "error " << calcLastError;
  }
}

TEST_F(NamesRows, DatabaseFormsOnlyInTheWorksheet) {
  for (int m : {0, 2, 3}) {
    testModule = m;
    EXPECT_TRUE(compileText("dsum(1,1,1)").empty());
    EXPECT_EQ(calcLastError, 16) << "module " << m;
  }
  testModule = 1;
  // Not ranges: the database form reports error 29, never damaged code.
  EvalOut o = evalText("dsum(1,2,3)");
  EXPECT_EQ(o.type, CV_ERROR);
  EXPECT_EQ(o.err, 29);
  EXPECT_EQ(o.cellsLeft, 1);
}

TEST_F(NamesRows, DateNamesDoWhatTheySay) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"datevalue(2000,1,1)", 36525}, {"dateserial(2000,1,1)", 36525}, {"daynumber(2000,1,1)", 36525},
      {"serial(36525.7)", 36525},     {"day(36584)", 29},              {"month(36584)", 2},
      {"year(36584)", 2000},          {"@year(1985,6,1)", 85},         {"@year(2001,6,1)", 2001},
      {"adddays(36525,2)", 36527},
      // the time of hours, minutes and seconds (not validated: 25 hours is 25/24)
      {"time(1,2,3)", 3723.0 / 86400}, {"@time(1,2,3)", 3723.0 / 86400}, {"time(25,0,0)", 25.0 / 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EvalOut o = evalText(c.text);
    ASSERT_EQ(o.type, CV_NUMBER) << "error " << o.err;
    EXPECT_DOUBLE_EQ(o.num, c.value);
  }
}

// The clock's name keeps its form without arguments (the time of day as text);
// with another count than none or three it is refused, never read as the clock.
TEST_F(NamesRows, TheClockNameHasOneFormPerArgumentCount) {
  for (const char* text : {"time", "time()"}) {
    EvalOut o = evalText(text);
    ASSERT_EQ(o.type, CV_STRING) << text << ": error " << o.err;
    EXPECT_EQ(o.str.size(), 8u) << o.str;  // hh:mm:ss on the 24-hour clock
    EXPECT_EQ(o.str[2], ':');
  }
  for (const char* text : {"time(1)", "time(1,2)", "time(1,2,3,4)"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(compileText(text).empty());
    EXPECT_EQ(calcLastError, 3);
  }
}

// One run of every name whose call reaches a handler: whatever the function
// makes of the arguments, the code must be valid and the stack whole.
TEST_F(NamesRows, EveryNameWithAHandlerRuns) {
  int ran = 0;
  for (const FnName& f : readNames()) {
    if (!isWord(f.name) || !fnLookup(f.target) || takesVariable(f)) continue;
    testModule = moduleFor(f);
    for (bool at : {false, true}) {
      // The marked form of the clock function takes hour, minute and second,
      // which its no-argument name cannot be given.
      if (at && (!(f.flags & 0x06) || (!(f.flags & 0x02) && f.maxArgs == 0))) continue;
      int args = f.maxArgs == 254 ? f.minArgs + 1 : f.maxArgs;
      std::string text = callText(f, args, at);
      SCOPED_TRACE(text);
      EvalOut o = evalText(text.c_str());
      ASSERT_NE(o.type, 0xFFFFu) << "compile error " << o.err;
      EXPECT_NE(o.err, CE_BADCODE);
      EXPECT_NE(o.err, CE_STACK);
      EXPECT_EQ(o.cellsLeft, 1);
      EXPECT_EQ(o.strBytesLeft, 0);
      ++ran;
    }
  }
  EXPECT_GT(ran, 100);
}

// Each word finds its own entry: no name hides another.
TEST_F(NamesRows, WordsAreUniqueAndFindTheirOwnEntry) {
  std::set<std::string> seen;
  for (const FnName& f : readNames()) {
    if (!isWord(f.name)) continue;
    EXPECT_TRUE(seen.insert(f.name).second) << "twice: " << f.name;
    EXPECT_EQ(strTabFind(&calcFuncNames, f.name.c_str()), strTabEntry(&calcFuncNames, f.index)) << f.name;
    for (char ch : f.name) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(ch))) << f.name;
  }
}

}  // namespace
