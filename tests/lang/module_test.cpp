// A small test module joins the expression core through its hooks: the token
// hook recognises cell references ("r5c3") and database fields ("[name]"),
// the evaluator's hooks fetch their values, and assignments to names that are
// no variables go to the module's store hook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core_support.h"
#include "lang/expr/eval.h"
#include "lang/values/langup.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

namespace {

std::string storedName;
double storedValue;

// Mode 3: a name that is neither function nor constant; "r<row>c<col>" is a cell.
int testTokenHook() {
  const char* p = tokAt;
  if (tokHookMode == 3) {
    if ((*p | 0x20) != 'r') return 0;
    char* e;
    long row = std::strtol(p + 1, &e, 10);
    if (e == p + 1 || (*e | 0x20) != 'c') return 0;
    char* e2;
    long col = std::strtol(e + 1, &e2, 10);
    if (e2 == e + 1 || e2 != tokPos) return 0;
    tokType = 25;
    tokRefRow1 = static_cast<int>(row);
    tokRefCol1 = static_cast<int>(col);
    tokText[0] = 0;
    return 1;
  }
  return 0;
}

// Mode 4 stands in for a module that reads "[field]" as a database field.
int testFieldHook() {
  if (*tokAt != '[') return 0;
  const char* close = std::strchr(tokAt, ']');
  if (!close) return 0;
  size_t n = static_cast<size_t>(close - tokAt - 1);
  std::memcpy(tokText, tokAt + 1, n);
  tokText[n] = 0;
  tokType = 24;
  tokTarget = 1;
  tokPos = close + 1;
  return 1;
}

class Module : public ::testing::Test {
 protected:
  void SetUp() override {
    coreFresh();
    calcHooks.cellFetch = [](void*, int row, int col) {
      calcSetNumber(row * 100 + col);
      return 1;
    };
    calcHooks.dbField = [](CalcCursor* c) {
      const void* z = std::memchr(c->cur, 0, static_cast<size_t>(c->end - c->cur));
      if (!z) return 0;
      std::string name(reinterpret_cast<const char*>(c->cur));
      c->cur = static_cast<const uint8_t*>(z) + 1;
      calcPushNumber(name == "price" ? 12.5 : 0);
      return 1;
    };
    langUp.storeRef = [](const char* name, int, VarRef*) {
      storedName = name;
      storedValue = calcTop->v.num;
      return 1;
    };
  }
  void TearDown() override { tokHookReset(); }
};

TEST_F(Module, CellReferencesComeFromTheTokenHook) {
  tokHook = testTokenHook;
  tokHookMode = 3;
  EXPECT_EQ(compileText("r5c3*2"), (std::vector<uint8_t>{25, 5, 0, 3, 48, 16, 0}));
  EXPECT_EQ(evalText("r5c3*2").num, 1006);
  EXPECT_EQ(compileText("r1c300"), (std::vector<uint8_t>{25, 1, 0x40, 44, 0})) << "column bits 8, 9 in the row word";
  EXPECT_EQ(evalText("r1c300").num, 400);
  EXPECT_EQ(evalText("x + r2c2", 0).err, 34) << "other names are still variables";
}

TEST_F(Module, FieldsAndTheirAssignmentGoToTheModule) {
  tokHook = testFieldHook;
  tokHookMode = 4;
  EXPECT_EQ(evalText("[price] * 2").num, 25);
  EvalOut o = evalText("[price] = 3", 1);
  EXPECT_EQ(o.num, 3);
  EXPECT_EQ(storedName, "[price]");
  EXPECT_EQ(storedValue, 3);
}

TEST_F(Module, ModuleSwitchPutsTheDefaultsBack) {
  tokHook = testTokenHook;
  tokHookMode = 3;
  calcHooksModuleSwitch();
  tokHookReset();
  EXPECT_EQ(evalText("r5c3").err, 34) << "a plain variable again";
  EXPECT_EQ(evalCode({25, 5, 0, 3, 0}).err, 4);
}

}  // namespace
