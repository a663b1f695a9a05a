// The system-command interpreter: command lines that run a command or are
// evaluated, opcodes that are refused or wait for other parts, chaining only
// inside a run, beeps, settings, key macros and key names, the clipboard, the
// system-variable command and the desktop callbacks that are not offered.
// Commands are system-tree lines compiled in system mode, as procedures hold them.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "../common/scratch.h"
#include "core/timer.h"
#include "core_support.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/proc/pfcmd.h"
#include "lang/system/sysvar.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "pf_cmd_support.h"
#include "platform/clipboard.h"
#include "platform/scr.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/keybind.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "tools/resbuild/tree.h"
#include "widgets/syspref.h"

namespace {

std::deque<int> scriptedKeys;
// Keys typed while a command waits; none is typed ahead of it.
int scriptedSource(int wait) {
  if (!wait) return KEY_NONE;
  if (scriptedKeys.empty()) return KEY_ESCAPE;
  int k = scriptedKeys.front();
  scriptedKeys.pop_front();
  return k;
}
int beeps;
void countBeep(int tone) { beeps += tone == 2; }
int commandsRun;
void countCommand(int) { ++commandsRun; }

class PfCmd : public ::testing::Test {
 protected:
  Scratch dir;
  void SetUp() override {
    pfCmdFresh();
    scriptedKeys.clear();
    keySource = scriptedSource;
    beeps = commandsRun = 0;
    noiseSound = countBeep;
    superCommandHandler = countCommand;
  }
  void TearDown() override {
    keySource = keySourceEvents;
    macUndefineAll();
    keyBindFreeAll();
    uiUpcallsReset();
    timerHooksReset();
    pfCmdDone();
  }
  double global(const char* name) { return evalText(name).num; }
  std::string globalText(const char* name) { return evalText(name).str; }
};

// ---- Command lines ----------------------------------------------------------------

TEST_F(PfCmd, CommandLinesRunACommandOrAreEvaluated) {
  // An expression: its value is kept, no command runs.
  pfSysRun("command \"1+2\"");
  EXPECT_EQ(pfLastExprNumber, 3);
  EXPECT_TRUE(pfMessages.empty());
  EXPECT_EQ(commandsRun, 0);
  EXPECT_EQ(beeps, 0);
  pfSysRun("command \"total = 6 * 7\"");
  EXPECT_EQ(pfLastExprNumber, 42);
  EXPECT_EQ(global("total"), 42);
  pfSysRun("command \"\"\"four\"\"\"");
  ASSERT_NE(pfLastExprText, nullptr);
  EXPECT_STREQ(pfLastExprText, "four");
  // A command word followed by a word it does not continue with: 34851, and
  // nothing is evaluated.
  pfLastExprNumber = 0;
  pfSysRun("command \"sound loudly\"");
  EXPECT_EQ(pfMessages, (std::vector<int>{34851}));
  EXPECT_EQ(pfLastExprNumber, 0);
  EXPECT_EQ(beeps, 0);
  // A system command runs.
  pfMessages.clear();
  pfSysRun("command \"sound beep times 2\"");
  EXPECT_EQ(beeps, 2);
  // An expression that does not compile, and one with text behind it.
  pfSysRun("command \"1 +\"");
  pfSysRun("command \"1 2\"");
  ASSERT_EQ(pfMessages.size(), 2u);
  EXPECT_EQ(pfMessages[0] & 0x8000, 0x8000);
  EXPECT_GT(pfMessages[0] & 0x7FFF, 2000);
  EXPECT_EQ(pfMessages[1], 34980);
  EXPECT_TRUE(pfMessages.size() == 2 && pfLastExprNumber == 0);
  // A line longer than the command buffer is refused, not cut.
  pfMessages.clear();
  varSetGlobalText("longline", ("sound beep times 1" + std::string(260, ' ')).c_str());
  pfSysRun("command longline");
  EXPECT_EQ(pfMessages, (std::vector<int>{34976}));
  EXPECT_EQ(beeps, 2);
}

TEST_F(PfCmd, ACommandLineOfTheModuleTreeGoesToTheModule) {
  TreeBuilt built;
  std::vector<std::string> errors;
  ASSERT_TRUE(treeBuildText("module.tree", "tally <expr \"n:\"> !7\n", built, errors));
  CmdTree module{};
  ASSERT_EQ(cmdTreeBind(&module, built.bytes.data(), built.bytes.size()), 1);
  static int seen;
  seen = 0;
  superCommandHandler = [](int command) { seen = command == 7 && prmInt() == 9 ? 1 : -1; };
  cmdSystemTree->next = &module;
  pfSysRun("command \"tally 9\"");
  cmdSystemTree->next = nullptr;
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(pfMessages.empty());
}

TEST_F(PfCmd, ArrayElementsAsVariableParameters) {
  VarArrayEntry* grid = varNewGlobalArray("grid");
  ASSERT_NE(grid, nullptr);
  grid->desc.dims = 2;
  grid->desc.size[0] = grid->desc.size[1] = 2;
  pfSysRun("redimension grid[3, 4]");
  EXPECT_EQ(grid->desc.size[0], 3);
  EXPECT_EQ(grid->desc.size[1], 4);
  pfSysRun("clipboard put \"cell\"");
  pfSysRun("clipboard get grid[3, 4]");
  EXPECT_EQ(evalText("grid[3, 4]").str, "cell");
  // A name that is no array cannot be given sizes.
  pfSysRun("redimension plain[5]");
  EXPECT_EQ(pfMessages, (std::vector<int>{35010}));
}

// ---- Refused and waiting opcodes ---------------------------------------------------

TEST_F(PfCmd, OpcodesWithoutACommandAndFamiliesNotYetHereShow34824) {
  const Bytes refused[] = {{0}, {83}, {200}, {255}, {4}, {23}, {59}, {61}, {77},
                           // screen, printing, tones, pause, breakpoints, drawing, buttons, bars
                           {5, 0}, {16, 0}, {17, 0}, {18}, {27, 0x81, 0}, {31, 0}, {52}, {19, 1}, {45, 1},
                           {48, 1}, {70}, {72}, {73, 0}, {74, 0}, {75, 0}};
  for (const Bytes& b : refused) {
    SCOPED_TRACE(static_cast<int>(b[0]));
    pfMessages.clear();
    Bytes padded = b;
    padded.resize(64, 0);
    pfCommandExec(padded.data());
    EXPECT_EQ(pfMessages, (std::vector<int>{34824}));
  }
  // Accepted with no effect.
  for (const Bytes& b : {Bytes{30}, Bytes{34}, Bytes{65, 1}, Bytes{76}}) {
    pfMessages.clear();
    Bytes padded = b;
    padded.resize(64, 0);
    pfCommandExec(padded.data());
    EXPECT_TRUE(pfMessages.empty()) << static_cast<int>(b[0]);
  }
}

TEST_F(PfCmd, ChainingWorksOnlyInsideARunOfItsOwn) {
  std::snprintf(pfNextName, sizeof pfNextName, "%s", "untouched");
  pfSysRun("chain \"" + dir / "next" + "\"");
  EXPECT_EQ(pfMessages, (std::vector<int>{34975}));
  EXPECT_STREQ(pfNextName, "untouched");
  EXPECT_EQ(pfRunFlags, 0);
  EXPECT_EQ(pfStopFlag, 0);
  // In a run: the chained procedure runs when this one ends, and this one ends
  // at once.
  pfMessages.clear();
  PfAsm next;
  pfWriteFile(dir / "next.rf0", pfBuildMain(pfLines(next, {"command \"where = 2\""}).retNone().finish()));
  pfRunLines(dir / "first.rf0", {"chain \"" + dir / "next" + "\"", "command \"where = 1\""});
  EXPECT_EQ(global("where"), 2);
  EXPECT_TRUE(pfMessages.empty());
  EXPECT_EQ(pfRunFlags, 0);
}

// ---- Sound, settings and the cursor -----------------------------------------------------

TEST_F(PfCmd, BeepsAtLeastOnceWithTheSoundForcedOn) {
  struct Case {
    const char* line;
    int beeps;
    int keysTaken;
  } cases[] = {
      {"sound beep", 1, 0},
      {"sound beep times 0", 1, 0},
      {"sound beep times 3", 3, 0},
      {"sound beep times 2 showing \"Ready\"", 2, 1},  // then one key is read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    pfSysRun("sound off");
    EXPECT_EQ(SysSettings[SET_SOUND], 0);
    EXPECT_EQ(uiUp.setting(UI_SET_SOUND), 0);
    beeps = 0;
    scriptedKeys = {'x', 'y'};
    pfSysRun(c.line);
    EXPECT_EQ(beeps, c.beeps);
    EXPECT_EQ(2 - static_cast<int>(scriptedKeys.size()), c.keysTaken);
    EXPECT_EQ(uiUp.setting(UI_SET_SOUND), 0);  // and off again afterwards
  }
  pfSysRun("sound on");
  EXPECT_EQ(SysSettings[SET_SOUND], 1);
}

TEST_F(PfCmd, SettingsSwitchedBySingleCommands) {
  struct Case {
    const char* line;
    int32_t* word;
    int value;
  } cases[] = {
      {"break-key off", &SysSettings[SET_BREAK_ON], 0},
      {"break-key on", &SysSettings[SET_BREAK_ON], 1},
      {"message-pause off", &SysSettings[SET_MSG_SWITCH], 0},
      {"shell-commands forbid", &SysSettings[SET_SHELL_ALLOWED], 0},
      {"shell-commands allow", &SysSettings[SET_SHELL_ALLOWED], 1},
  };
  for (const Case& c : cases) {
    pfSysRun(c.line);
    EXPECT_EQ(*c.word, c.value) << c.line;
  }
  pfSysRun("single-step on");
  EXPECT_EQ(sysPrefProcSwitch[0], 1);
  pfSysRun("statement-display show");
  EXPECT_EQ(sysPrefProcSwitch[1], 0);
  pfSysRun("display off");
  EXPECT_EQ(scrOutputOff, 1);
  EXPECT_EQ(SysSettings[SET_DISPLAY_ON], 0);
  pfSysRun("display on");
  EXPECT_EQ(scrOutputOff, 0);
  EXPECT_EQ(SysSettings[SET_DISPLAY_ON], 1);
  pfSysRun("cursor 3 4 7");
  EXPECT_EQ(pfMessages, (std::vector<int>{34951}));
  EXPECT_TRUE(pfMessages.size() == 1);
  sysPrefProcSwitch[0] = 0;
  sysPrefProcSwitch[1] = 1;
}

TEST_F(PfCmd, ErrorReportsGiveTheirResultCode) {
  EXPECT_EQ(pfSysRun("error 17 \"Out of paper\""), 17);
  EXPECT_EQ(pfResultCode, 17);
  ASSERT_NE(pfErrorText, nullptr);
  EXPECT_STREQ(pfErrorText, "Out of paper");
  // Without a text the language's error text is shown and no code is left.
  EXPECT_EQ(pfSysRun("error 11"), 0);
  EXPECT_EQ(pfResultCode, 17);
  pfSysRun("clear-error");
  EXPECT_EQ(pfResultCode, 0);
  EXPECT_EQ(pfErrorText, nullptr);
}

// ---- Waiting ---------------------------------------------------------------------------

// The key layer's wait: a key shows after keyAfter asks (not taken), else each
// ask waits its time.
int waitAsks, waitedMs, keyAfter;
int fakeKeyWait(int ms) {
  if (keyAfter && ++waitAsks >= keyAfter) return 'q';
  waitedMs += ms;
  nap(ms);
  return 0xFFFF;
}

TEST_F(PfCmd, AWaitEndsOnAKeyWhichIsDroppedOrAfterOneSecond) {
  timerKeyWaitHook = fakeKeyWait;
  // A key comes during the wait: it is read and dropped, nothing else is.
  waitAsks = waitedMs = 0;
  keyAfter = 3;
  scriptedKeys = {'q', 'r'};
  pfSysRun("wait for 30");
  EXPECT_EQ(waitAsks, 3);
  EXPECT_EQ(scriptedKeys, (std::deque<int>{'r'}));
  // No key: one second by default, never asked past its end, and no key read.
  waitAsks = waitedMs = keyAfter = 0;
  uint32_t start = sysTickCount();
  pfSysRun("wait");
  uint32_t took = sysTickCount() - start;
  EXPECT_GE(took, 1000u);
  EXPECT_LT(took, 5000u);
  EXPECT_GT(waitedMs, 0);
  EXPECT_LE(waitedMs, 1000);
  EXPECT_EQ(scriptedKeys, (std::deque<int>{'r'}));
  EXPECT_TRUE(pfMessages.empty());
}

TEST_F(PfCmd, AwaitingAKeyLeavesTheColumnAfterItsMessage) {
  int32_t column = SysSettings[SET_EVAL_SWITCH];
  msgEnabled = 1;
  scriptedKeys = {'x', 'y'};
  pfSysRun("await-key \"Ready\"");
  msgEnabled = 0;
  EXPECT_EQ(SysSettings[SET_EVAL_SWITCH], 6);  // "Ready" from column 1
  EXPECT_EQ(scriptedKeys, (std::deque<int>{'y'}));
  SysSettings[SET_EVAL_SWITCH] = column;
}

// ---- Keys ----------------------------------------------------------------------------

TEST_F(PfCmd, KeyMacrosNamesAndBindings) {
  // A macro on key 300 plays its keys when the key comes.
  pfSysRun("key define \"#300\" \"#65, #66\"");
  EXPECT_TRUE(pfMessages.empty());
  scriptedKeys = {300, 'z'};
  EXPECT_EQ(keyGet(), 'A');
  EXPECT_EQ(keyGet(), 'B');
  EXPECT_EQ(keyGet(), 'z');
  pfSysRun("key remove \"#300\"");
  EXPECT_EQ(macFind(300), nullptr);
  // Faults in the name or the keys.
  struct Case {
    const char* line;
    int message;
  } faults[] = {
      {"key define \"nosuchkey\" \"#65\"", 34928},
      {"key define \"#301\" \"#65,\"", 34960},
      {"key define \"#301\" \"#65 #\"", 34960},
  };
  for (const Case& c : faults) {
    pfMessages.clear();
    pfMessageArgs.clear();
    pfSysRun(c.line);
    EXPECT_EQ(pfMessages, (std::vector<int>{c.message})) << c.line;
    EXPECT_EQ(macFind(301), nullptr);
  }
  EXPECT_EQ(pfMessageArgs[0], "");
  pfMessages.clear();
  pfMessageArgs.clear();
  pfSysRun("key define \"nosuchkey\" \"#65\"");
  EXPECT_EQ(pfMessageArgs, (std::vector<std::string>{"nosuchkey"}));
  // A key's name; a procedure bound to a key, and unbound.
  pfMessages.clear();
  pfSysRun("key name-of 65 v");
  EXPECT_EQ(globalText("v"), "A");
  pfSysRun("key bind 400 \"Handler\"");
  ASSERT_NE(keyBindFind(400), nullptr);
  EXPECT_STREQ(keyBindFind(400)->name, "Handler");
  pfSysRun("key unbind 400");
  EXPECT_EQ(keyBindFind(400), nullptr);
  EXPECT_TRUE(pfMessages.empty());
  pfSysRun("key bind 400 \"" + std::string(32, 'n') + "\"");
  pfSysRun("key unbind 401");
  EXPECT_EQ(pfMessages, (std::vector<int>{35210, 35211}));
  EXPECT_EQ(keyBindFind(400), nullptr);
}

TEST_F(PfCmd, AMacroTooLongForTheBufferIsRefusedWithTheKeysName) {
  std::string keys = "\"" + std::string(6200, 'a') + "\"";
  // The text is longer than a parameter can carry: build it in a variable.
  varSetGlobalText("keytext", keys.c_str());
  pfSysRun("key define \"#302\" keytext");
  EXPECT_EQ(pfMessages, (std::vector<int>{34929}));
  EXPECT_EQ(pfMessageArgs[0], "#302");
  EXPECT_EQ(macFind(302), nullptr);
}

// ---- The clipboard, system variables, callbacks ---------------------------------------

TEST_F(PfCmd, ClipboardAndSystemVariables) {
  pfSysRun("clipboard put \"line one\"");
  pfSysRun("clipboard get v");
  EXPECT_EQ(globalText("v"), "line one");
  pfSysRun("clipboard put 2.5");
  pfSysRun("clipboard get v");
  EXPECT_EQ(globalText("v"), "2.5");
  // Variable 68 is the key pushed back; 7 the sound setting, which cannot be written.
  pfSysRun("system-variable set 68 65");
  pfSysRun("system-variable get 68 k");
  EXPECT_EQ(global("k"), 65);
  EXPECT_TRUE(pfMessages.empty());
  pfSysRun("system-variable set 7 0");
  EXPECT_EQ(pfMessages, (std::vector<int>{35048}));
  sysVarReset();
  keyUngetTake();
}

TEST_F(PfCmd, DesktopCallbacksAndLibrariesAreNotOffered) {
  evalText("h = 5", 1);
  // 37: int, var; 66: b = 0, var, num; 81: load a library into h.
  Bytes callbackVar = {37, 0x81, CP_EXPR, 7, 0, OP_VARREF, 0x08, 'h', 0, 0};
  Bytes callbacks = {66, 0, CP_EXPR, 7, 0, OP_VARREF, 0x08, 'h', 0, 0, 0x82};
  Bytes library = {81, 1, CP_TEXT, 'l', 'i', 'b', 0, CP_EXPR, 7, 0, OP_VARREF, 0x08, 'h', 0, 0};
  for (Bytes b : {callbackVar, callbacks, library}) {
    SCOPED_TRACE(static_cast<int>(b[0]));
    evalText("h = 5", 1);
    pfMessages.clear();
    b.resize(b.size() + 64, 0);
    pfCommandExec(b.data());
    EXPECT_EQ(pfMessages, (std::vector<int>{35158}));
    EXPECT_EQ(global("h"), 0);
  }
  for (Bytes b : {Bytes{81, 2, 0x85}, Bytes{81, 3, 0x85, 1, CP_TEXT, 'f', 0, 1, CP_TEXT, 'w', 0}, Bytes{38, 0x81, 0x82}}) {
    pfMessages.clear();
    b.resize(b.size() + 64, 0);
    pfCommandExec(b.data());
    EXPECT_EQ(pfMessages, (std::vector<int>{35158}));
  }
}

}  // namespace
