// System, input and module functions of the plain opcodes: predefined
// variables, platform gaps, the file test, keys with the modules' cursor
// routines, the input line, database record information and the functions a
// module supplies through the evaluator's hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/scratch.h"
#include "ext_support.h"
#include "lang/expr/eval.h"
#include "lang/system/fn_system.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"

namespace {

using SysFn = ExtTest;

TEST_F(SysFn, PredefinedVariablesAndPlatformGaps) {
  extSetGlobal(fnPresetNames[0], 7);
  extSetGlobal(fnPresetNames[3], "four");
  EXPECT_EQ(evalText("presetvar1").num, 7);
  EXPECT_EQ(evalText("presetvar4").str, "four");
  EXPECT_EQ(evalText("presetvar2").err, 34);
  EXPECT_EQ(evalCode(extCode({}, {73})).num, 7);
  for (const char* t : {"deletedref", "unavailable2"}) EXPECT_EQ(evalText(t).err, 35) << t;
  EXPECT_EQ(evalCode(extCode({}, {138})).err, 35);
  superCmdMsgLink = 1234;
  EXPECT_EQ(evalText("lastcommand").num, 1234);
}

TEST_F(SysFn, FileTest) {
  Scratch dir;
  put(dir / "plain.txt", "x");
  std::filesystem::create_directory(dir / "sub");
  struct Case {
    std::string name;
    double want;
  } cases[] = {{dir / "plain.txt", 1}, {dir / "sub", 0}, {dir / "missing", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(evalText(("fileexists(\"" + c.name + "\")").c_str()).num, c.want);
    EXPECT_EQ(evalCode(extCode({c.name.c_str()}, {157})).num, c.want);
  }
}

int cursorSeen, cursorCalls;
int sheetCursor() {
  cursorSeen = keyCurrent;
  return ++cursorCalls;
}
int viewCursor(int key) {
  cursorSeen = key;
  return ++cursorCalls;
}

TEST_F(SysFn, KeysAndTheModulesCursorRoutines) {
  EXPECT_EQ(evalText("peekkey").num, 0) << "no key waiting";
  fnModUp.sheetCursorKey = sheetCursor;
  fnModUp.viewScrollKey = viewCursor;
  cursorCalls = 0;
  module = 1;
  keys = {0xF203, 'a'};
  keyCurrent = 749;
  EXPECT_EQ(evalText("getkey").num, 61696);
  EXPECT_EQ(cursorCalls, 1);
  EXPECT_EQ(cursorSeen, 0xF203) << "the routine saw the mouse key as the current key";
  EXPECT_EQ(keyCurrent, 749) << "and the current key came back";
  EXPECT_EQ(evalCode(extCode({}, {159})).num, 'a');
  EXPECT_EQ(cursorCalls, 1);
  // A pointer code of the 0xF220 group moves the cursor but keeps its number.
  module = 3;
  keys = {0xF225};
  EXPECT_EQ(evalText("getkey").num, 0xF225);
  EXPECT_EQ(cursorSeen, 0xF225);
  EXPECT_EQ(cursorCalls, 2);
}

TEST_F(SysFn, InputLine) {
  // A number as prompt: an empty prompt; the typed text is the result, also after Escape.
  keys = {'a', 'b', 'c', 749};
  EXPECT_EQ(evalCode(extCode({5}, {156})).str, "abc");
  keys = {'x', 'y', 763};
  EXPECT_EQ(evalText("input(\"Name:\")").str, "xy");
  keys = {749};
  EXPECT_EQ(evalText("input(\"Name:\")").str, "");
  EXPECT_TRUE(keys.empty());
}

long recInfo[5] = {17, 2, 0, 1, 9};
int recView(int k, long* value) {
  *value = recInfo[k];
  return 1;
}

TEST_F(SysFn, RecordInformation) {
  module = 2;
  EXPECT_EQ(evalCode(extCode({}, {174})).err, 4);
  module = 3;
  EXPECT_EQ(evalText("recno").err, 45) << "no current view";
  fnModUp.dbRecInfo = recView;
  EXPECT_EQ(evalText("recno").num, 17);
  EXPECT_EQ(evalCode(extCode({}, {178})).num, 9);
}

// A test module's slot 9: takes the key and range (and offset) off the stack
// and answers with the two bytes it was handed.
int lookupSeen[2];
int testLookup(int, CalcCursor* c) {
  lookupSeen[0] = c->cur[0];
  lookupSeen[1] = c->cur[1];
  int args = c->cur[1];
  while (args-- > 1) calcPop();
  calcCellRelease();
  calcSetNumber(lookupSeen[0] * 100 + lookupSeen[1]);
  return 1;
}
int testCellInfo(int code, CalcCursor*) {
  if (code == 225) calcPop();
  calcCellRelease();
  calcSetNumber(code);
  return 1;
}
long testNeedsRecalc(const uint8_t*) { return 3; }
int testSheetRow() { return 12; }
int testSheetCol() { return 4; }

TEST_F(SysFn, FunctionsOfTheActiveModule) {
  module = 1;
  struct Case {
    std::vector<uint8_t> code;
    const char* text;
  };
  const Case empty[] = {
      {extCode({1, 2, 3}, {165}), "rangecell(1, 2, 3)"},
      {extCode({1, 2}, {172, 0, 2}), "rowlookup(1, 2)"},
      {extCode({1, 2, 3}, {173, 1, 3}), "@collookup(1, 2, 3)"},
      {extCode({"r1c1"}, {201}), "rowtext(\"r1c1\")"},
      {extCode({}, {207}), "needsrecalc"},
      {extCode({"key"}, {221}), "cellinfo(\"key\")"},
      {extCode({1, "key"}, {225}), "rangeinfo(1, \"key\")"},
  };
  for (const Case& c : empty) {
    SCOPED_TRACE(c.text);
    EvalOut o = evalCode(c.code);
    EXPECT_EQ(o.err, 4);
    EXPECT_EQ(o.cellsLeft, 1);
    EXPECT_EQ(o.strBytesLeft, 0);
    EXPECT_EQ(evalText(c.text).err, 4);
  }
  // With the module's routines: 172 is handed the two bytes after it, and
  // evaluation goes on after them.
  calcHooks.fn9 = testLookup;
  EXPECT_EQ(evalCode(extCode({1, 2}, {172, 1, 2, 50, 14})).num, 112);
  EXPECT_EQ(evalText("@rowlookup(1, 2, 3) + 10").num, 113);
  EXPECT_EQ(evalText("collookup(1, 2)").num, 2);
  calcHooks.fn5 = testCellInfo;
  EXPECT_EQ(evalText("cellinfo(\"k\") + rangeinfo(1, \"k\")").num, 221 + 225);
  calcHooks.libValue = testNeedsRecalc;
  EXPECT_EQ(evalText("needsrecalc").num, 3);
  fnModUp.sheetRow = testSheetRow;
  fnModUp.sheetCol = testSheetCol;
  EXPECT_EQ(evalText("row * 100 + col").num, 1204);
  calcHooksReset();
}

}  // namespace
