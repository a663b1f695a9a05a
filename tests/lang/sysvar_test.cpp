// The system variables from formulas (extended code 132) and from the system
// commands' routine: refused numbers, read-only variables, text capacities,
// the pushed-back key, the value before a write, the menu line's buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ext_support.h"
#include "lang/functions/fn_env.h"
#include "lang/system/sysvar.h"
#include "lang/values/value.h"
#include "core/fmt.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/state.h"

namespace {

using SysVar = ExtTest;

TEST_F(SysVar, RefusedAccessShows35048AndGivesZero) {
  for (const char* text : {"sysvar(12)", "sysvar(38)", "sysvar(121)", "sysvar(-1)", "sysvar(7, 0)",
                           "sysvar(35, \"x\")", "sysvar(\"7\")"}) {
    SCOPED_TRACE(text);
    shown.clear();
    EvalOut o = evalText(text);
    EXPECT_EQ(o.cellsLeft, 1);
    if (std::string(text) == "sysvar(\"7\")") {
      EXPECT_EQ(o.err, 18);
      continue;
    }
    EXPECT_EQ(o.type, CV_NUMBER);
    EXPECT_EQ(o.num, 0);
    EXPECT_EQ(shown, std::vector<int>{SYSVAR_MSG_REFUSED});
  }
  // Variable 7 is the sound setting, read but never written here.
  SysSettings[SET_SOUND] = 1;
  EXPECT_EQ(evalText("sysvar(7)").num, 1);
  EXPECT_EQ(evalCode(extCode({7}, {254, 132, 1})).num, 1);
}

// Variable 54 is the last command's result code, read-only: a procedure
// reads what its last module command left, and cannot change it.
TEST_F(SysVar, TheLastCommandsResultIsReadOnly) {
  superCmdResult = 1;
  EXPECT_EQ(evalText("sysvar(54)").num, 1);
  shown.clear();
  EXPECT_EQ(evalText("sysvar(54, 7)").num, 0);
  EXPECT_EQ(shown, std::vector<int>{SYSVAR_MSG_REFUSED});
  EXPECT_EQ(superCmdResult, 1);
  superCmdResult = 0;
  EXPECT_EQ(evalText("sysvar(54)").num, 0);
}

TEST_F(SysVar, TextsWithinTheirCapacity) {
  std::string savedCurrency = calcFnPrefs.currency;
  EXPECT_EQ(evalText("sysvar(35)").str, "4.5 Release Windows");
  EXPECT_EQ(evalText("sysvar(98)").str, "4.5.0(218) Wed 01/07/2004 14:19:36.22");
  std::string before = evalText("sysvar(34)").str;
  EXPECT_EQ(evalText("sysvar(34, \"SIXSIX\")").num, 0);
  EXPECT_EQ(shown, std::vector<int>{SYSVAR_MSG_REFUSED});
  EXPECT_EQ(evalText("sysvar(34)").str, before);
  EXPECT_EQ(evalText("sysvar(34, 5)").num, 0) << "a number into a text variable is refused";
  shown.clear();
  // The two-argument form gives the value from before the write.
  EXPECT_EQ(evalText("sysvar(34, \"FIVE!\")").str, before);
  EXPECT_EQ(evalText("sysvar(34)").str, "FIVE!");
  EXPECT_STREQ(fmtPrefs.currency, "FIVE!") << "the number formats see the new currency too";
  EXPECT_TRUE(shown.empty());
  std::snprintf(calcFnPrefs.currency, sizeof calcFnPrefs.currency, "%s", savedCurrency.c_str());
  std::snprintf(fmtPrefs.currency, sizeof fmtPrefs.currency, "%s", savedCurrency.c_str());
}

TEST_F(SysVar, NumbersAndTheirWidths) {
  EXPECT_EQ(evalText("sysvar(67)").num, 4294967295.0);
  // A 16-bit word keeps the low 16 bits, and reads as written.
  EXPECT_EQ(evalText("sysvar(2, 70000)").num, 0);
  EXPECT_EQ(evalText("sysvar(2)").num, 70000 - 65536);
  // A text written to a numeric variable writes 0.
  EXPECT_EQ(evalText("sysvar(2, \"x\")").num, 70000 - 65536);
  EXPECT_EQ(evalText("sysvar(2)").num, 0);
  // Settings of other parts: the lock time-out is SysSettings element 0.
  int32_t saved = SysSettings[SET_FILE_LOCK_WAIT];
  EXPECT_EQ(evalText("sysvar(73, 1234)").num, static_cast<double>(saved));
  EXPECT_EQ(SysSettings[SET_FILE_LOCK_WAIT], 1234);
  SysSettings[SET_FILE_LOCK_WAIT] = saved;
  // Any other type of value is error 18.
  EXPECT_EQ(evalCode(extCode({2}, {254, 0, 254, 132, 2})).err, 18);
}

TEST_F(SysVar, PushedBackKey) {
  EXPECT_EQ(evalText("sysvar(68, 65)").num, 0);
  EXPECT_EQ(evalText("sysvar(68)").num, 65);
  EXPECT_EQ(evalText("sysvar(68)").num, 65) << "reading does not take the key";
  keys = {66};
  EXPECT_EQ(evalText("nextkey").num, 65);
  EXPECT_EQ(evalText("sysvar(68)").num, 0);
  EXPECT_EQ(evalText("nextkey").num, 66);
}

TEST_F(SysVar, CommandForm) {
  // Pushing: a number, a text; writing from the interpreter's number or text.
  ASSERT_EQ(sysVarCommand(1, 35, 0, nullptr), 1);
  EXPECT_STREQ(calcTop->v.str.ptr, "4.5 Release Windows");
  calcPop();
  ASSERT_EQ(sysVarCommand(0, 84, 12.7, nullptr), 1);
  ASSERT_EQ(sysVarCommand(1, 84, 0, nullptr), 1);
  EXPECT_EQ(calcTop->v.num, 12);
  calcPop();
  ASSERT_EQ(sysVarCommand(0, 99, 0, "a short text"), 1);
  EXPECT_EQ(evalText("sysvar(99)").str, "a short text");
  EXPECT_EQ(sysVarCommand(0, 99, 0, "a text too long for thirty-one bytes"), 0);
  EXPECT_EQ(sysVarCommand(0, 7, 0, nullptr), 0);
  EXPECT_EQ(sysVarCommand(1, 12, 0, nullptr), 0);
  EXPECT_EQ(shown, std::vector<int>(3, SYSVAR_MSG_REFUSED));
  EXPECT_EQ(calcTop, calcStack + 1) << "a refused push pushes nothing";
}

TEST_F(SysVar, MenuLineBufferFollowsVariableZero) {
  EXPECT_EQ(sysMenuLineBuf, nullptr);
  evalText("sysvar(0, 1)");
  ASSERT_NE(sysMenuLineBuf, nullptr);
  evalText("sysvar(35)");
  EXPECT_NE(sysMenuLineBuf, nullptr);
  evalText("sysvar(0, 0)");
  EXPECT_EQ(sysMenuLineBuf, nullptr);
}

}  // namespace
