// Debugging running procedures and their screen statements, on a headless
// screen with scripted keys: single step, the break key's question and the
// pause loop, breakpoints, the trace screen, and the screen, input, printing
// and tone statements run as compiled system commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../common/headless_screen.h"
#include "../common/scratch.h"
#include "lang/expr/eval.h"
#include "lang/system/fn_extended.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfcmd.h"
#include "lang/proc/pfdebug.h"
#include "lang/proc/pfscreen.h"
#include "lang/values/vars.h"
#include "pf_cmd_support.h"
#include "platform/cells.h"
#include "platform/scr.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/loop/cmdmenu.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/base/mtrack.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "widgets/editfield.h"
#include "widgets/fbtn.h"
#include "widgets/syspref.h"

namespace {

enum { K_ENTER = 749, K_ESC = 763, K_F2 = 316, K_F3 = 317, K_F5 = 319, K_F6 = 320 };

std::vector<int> keys;
std::vector<std::string> msgRowAtKey;  // the message row when each key was read

std::string rowText(int row) {
  char buf[81] = {};
  int n = gioCellsRead(0, row - 1, buf, 80);
  std::string s(buf, n > 0 ? static_cast<size_t>(n) : 0);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string screenText() {
  std::string all;
  for (int r = 1; r <= 25; ++r) all += rowText(r) + "\n";
  return all;
}

// Looks ahead (flushes) find nothing waiting: only reads take script keys.
int scripted(int wait) {
  if (!wait) return 0xFFFF;
  msgRowAtKey.push_back(rowText(uiMessageRow()));
  if (keys.empty()) return K_ESC;
  int k = keys.front();
  keys.erase(keys.begin());
  return k;
}

// The print services and the printer hook as a record of calls.
std::vector<std::string> printed;
int fakeOpenText(const char*) {
  printed.push_back("open");
  return 0;
}
int fakeOpenFails(const char*) { return -1; }
void fakeClose() { printed.push_back("close"); }
int fakeText(const char* t) {
  printed.push_back(std::string("text:") + t);
  return 1;
}
int fakeChar(int c) {
  printed.push_back("char:" + std::to_string(c));
  return 1;
}
int fakePort(int op) {
  printed.push_back("port:" + std::to_string(op));
  return 1;
}
int fakePrinter(int op, void* rec) {
  std::string s = "hook:" + std::to_string(op);
  if (op == 12) {
    const uint8_t* b = static_cast<const uint8_t*>(rec);
    int n = b[0] | b[1] << 8;
    s += ":" + std::to_string(n) + ":" + std::string(reinterpret_cast<const char*>(b + 2), static_cast<size_t>(n));
  }
  printed.push_back(s);
  return 1;
}

class PfDebug : public ::testing::Test {
 protected:
  Scratch dir;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, true));
    superLayoutFromScreen(80, 25);
    pfCmdFresh();
    btnWidgetReset();
    fbtnInstall();  // questions show as button rows
    pfDebugReset();
    pfScreenReset();
    pfUp.stepAsk = pfStepAsk;
    pfUp.pause = pfPause;
    pfCmdUp.screen = pfScreenCommand;
    pfCmdUp.pause = pfPauseCommand;
    pfCmdUp.breakpoints = pfBreakCommand;
    pfCmdUp.breakStep = pfBreakStep;
    keyReset();
    // The executor puts the event reader in place for every run: the module's
    // reader, which every key read goes through, plays the script.
    keySource = scripted;
    keyModuleSource = [] { return keyCurrent = scripted(1); };
    keys.clear();
    msgRowAtKey.clear();
    printed.clear();
    clearScreen();
  }
  void TearDown() override {
    pfDebugReset();
    pfScreenReset();
    superPrintReset();
    sysPrefProcSwitch[0] = 0;
    keyHelpOn = 0;
    keyReset();
    bstackReset();
    mtrackReset();
    btnWidgetReset();
    pfCmdDone();
    headlessScreenClose();
  }
  static void clearScreen() {
    GioCellRect all = {0, 0, 80, 25};
    gioCellsClear(&all, scrCellAttr(0, 0x07));
  }
  static double global(const char* name) {
    VarGlobalEntry* g = varFindGlobalTab(name);
    return g ? g->cell.u.num : -1;
  }
  static std::string globalText(const char* name) {
    VarGlobalEntry* g = varFindGlobalTab(name);
    if (!g) return "<none>";
    if (g->cell.tag == VT_SHORTSTR) return g->cell.u.text;
    if (g->cell.tag == VT_HEAPSTR) return std::string(g->cell.u.heap, g->cell.len ? g->cell.len - 1u : 0u);
    return "<not text>";
  }
  static void setGlobal(const char* name, double x) {
    VarGlobalEntry* g = varFindGlobalTab(name);
    if (!g) g = varNewGlobal(name);
    ASSERT_NE(g, nullptr);
    g->cell.tag = 0;
    g->cell.u.num = x;
  }
  int has(int msg) const {
    for (int m : pfMessages)
      if (m == msg) return 1;
    return 0;
  }
};

// ---- Single step ----------------------------------------------------------------

TEST_F(PfDebug, SingleStepAsksBeforeStatementsWithText) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    int helpKey, breakKey;  // the switches the two commands turn on
    size_t asked;            // keys read
  } cases[] = {
      {"both run", {'Y', 'Y', 'Y', 'x'}, 1, 1, 4},
      {"the first skipped", {'N', 'Y', 'Y', 'x'}, 0, 1, 4},
      {"the second skipped", {'Y', 'N', 'Y', 'x'}, 1, 0, 4},
      {"Escape asks again", {K_ESC, 'Y', 'N', 'Y', 'x'}, 1, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PfAsm a;
    a.say("1: help-key on").rec(ST_SYSTEM_CMD, pfSys("help-key on"));
    a.say("2: break-key on").rec(ST_SYSTEM_CMD, pfSys("break-key on"));
    a.say("3: 1").expr({OP_C1, OP_END});
    a.rec(ST_SYSTEM_CMD, pfSys("description-line on"));  // no text: no question
    a.say("4: end").retNone();                            // not a command: any key
    pfWriteFile(dir / "step.rf0", pfBuildMain(a.finish(), PFH_SOURCE_TEXT));
    keyHelpOn = 0;
    SysSettings[SET_BREAK_ON] = 0;
    sysPrefProcSwitch[0] = 1;
    keys = c.keys;
    msgRowAtKey.clear();
    pfRunProcedure((dir / "step.rf0").c_str(), 1);
    sysPrefProcSwitch[0] = 0;
    EXPECT_EQ(keyHelpOn, c.helpKey);
    EXPECT_EQ(SysSettings[SET_BREAK_ON], c.breakKey);
    ASSERT_EQ(msgRowAtKey.size(), c.asked);
    for (const std::string& row : msgRowAtKey) SCOPED_TRACE(row);
    EXPECT_NE(msgRowAtKey[0].find("Run this statement"), std::string::npos) << msgRowAtKey[0];
    EXPECT_NE(msgRowAtKey[c.asked - 2].find("Run this statement"), std::string::npos);
    EXPECT_NE(msgRowAtKey[c.asked - 1].find("Press a key"), std::string::npos) << msgRowAtKey[c.asked - 1];
  }
}

// ---- The break key's question and the pause loop -----------------------------------

int menuInputCalls;
int resumeAfterOne() {
  ++menuInputCalls;
  pfResume();
  return 3;
}

TEST_F(PfDebug, InterruptQuestionGoesOnStopsOrPauses) {
  superUp.cmdMenuInput = resumeAfterOne;
  struct Case {
    const char* what;
    int request;
    int key;
    int stop;
    int paused;  // times the pause loop asked for input
  } cases[] = {
      {"no request: nothing asked", 0, 'S', 0, 0},
      {"Escape goes on", 1, K_ESC, 0, 0},
      {"the first letter stops", 1, 'S', 1, 0},
      {"the second pauses until resumed", 1, 'P', 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pfStopFlag = 0;
    pfRunning = 1;
    pfPauseRequest = static_cast<int16_t>(c.request);
    SysSettings[SET_MSG_SWITCH] = 0;
    menuInputCalls = 0;
    keys = {c.key};
    msgRowAtKey.clear();
    EXPECT_EQ(pfPause(0), c.stop);
    EXPECT_EQ(pfStopFlag, c.stop);
    EXPECT_EQ(pfPauseRequest, 0);
    EXPECT_EQ(menuInputCalls, c.paused);
    EXPECT_EQ(msgRowAtKey.size(), static_cast<size_t>(c.request));
    if (c.request) {
      EXPECT_NE(msgRowAtKey[0].find("Stop it or pause it"), std::string::npos) << msgRowAtKey[0];
    }
    // The pause loop gives everything back.
    EXPECT_EQ(pfRunning, 1);
    EXPECT_EQ(pfPaused, 0);
    EXPECT_EQ(SysSettings[SET_MSG_SWITCH], 0);
  }
  pfRunning = 0;
}

TEST_F(PfDebug, StopAnswerEndsTheRunAtTheNextStatement) {
  // The first statement asks the question (as the break key would); the
  // second never runs.
  PfAsm a;
  a.rec(ST_SYSTEM_CMD, pfSys("break-key on"));
  a.rec(ST_SYSTEM_CMD, pfSys("help-key on"));
  a.retNone();
  pfWriteFile(dir / "stop.rf0", pfBuildMain(a.finish()));
  keyHelpOn = 0;
  pfCmdUp.breakStep = [] {};
  pfUp.postStatement = [] { pfPauseRequest = 1; };
  brkAdd(BRK_CONDITION, "0");  // keeps the after-statement work on
  keys = {'S'};
  pfRunProcedure((dir / "stop.rf0").c_str(), 1);
  EXPECT_EQ(keyHelpOn, 0);
  EXPECT_EQ(msgRowAtKey.size(), 1u);
}

TEST_F(PfDebug, PauseRefusedInsideAProcedureCalledFromAFormula) {
  pfRunFlags = PF_RUN_NESTED;
  superUp.cmdMenuInput = resumeAfterOne;
  menuInputCalls = 0;
  EXPECT_EQ(pfPause(1), 0);
  EXPECT_TRUE(has(34956));
  EXPECT_EQ(menuInputCalls, 0);
  pfRunFlags = 0;
}

int onceCalls;
int typedOnce() {
  ++onceCalls;
  std::strcpy(cmdLineBuffer, "x");
  return 2;
}
int compileNothing(const char*, uint8_t* out, int) {
  out[0] = 0;
  return 1;
}

TEST_F(PfDebug, PauseOnceEndsAfterOneCommand) {
  superUp.cmdMenuInput = typedOnce;
  superUp.cmdCompile = compileNothing;
  onceCalls = 0;
  pfRunning = 1;
  EXPECT_EQ(pfSysRun("pause once"), 0);
  EXPECT_EQ(onceCalls, 1);
  EXPECT_EQ(pfPaused, 0);
  EXPECT_EQ(pfRunning, 1);
  pfRunning = 0;
}

// The command line left by Escape on its first call; the second call gives
// the modules' resume command.
int escapeCalls;
int escapeThenResume() {
  if (++escapeCalls == 1) {
    cmdMenuEscaped = 1;
    return 0;
  }
  cmdMenuEscaped = 0;
  EXPECT_EQ(pfResume(), 1);
  return 3;
}

TEST_F(PfDebug, EscapeAtTheMainMenusCommandLineLetsThePausedProcedureGoOn) {
  superUp.cmdMenuInput = escapeThenResume;
  EXPECT_EQ(pfResume(), 0);  // no pause: the resume command runs a procedure instead
  for (int module : {0, 1}) {
    SCOPED_TRACE(module);
    superModule = static_cast<int16_t>(module);
    escapeCalls = 0;
    pfRunning = 1;
    EXPECT_EQ(pfSysRun("pause command-line"), 0);
    // In the main menu Escape ends the pause; in a module it only leaves the
    // command line, and the resume command ends it.
    EXPECT_EQ(escapeCalls, module == 0 ? 1 : 2);
    EXPECT_EQ(pfPaused, 0);
    EXPECT_EQ(pfRunning, 1);
  }
  superModule = 0;
  pfRunning = 0;
}

// ---- Breakpoints -----------------------------------------------------------------------

TEST_F(PfDebug, BreakpointsHoldByTheirKind) {
  ProcModule mod{};
  std::strcpy(mod.name, "t.rf0");
  ProcEntry proc{};
  proc.module = &mod;
  std::strcpy(proc.name, "Count");
  setGlobal("n", 1);
  struct Case {
    const char* what;
    int kind;
    const char* text;
    int stmtMsg;
    double n;
    int inProc;
    bool holds;
  } cases[] = {
      {"every statement", BRK_EVERY, nullptr, 0, 1, 0, true},
      {"on error without one", BRK_ERROR, nullptr, 0, 1, 0, false},
      {"on error after a message", BRK_ERROR, nullptr, 34824, 1, 0, true},
      {"condition not yet", BRK_CONDITION, "n>2", 0, 2, 0, false},
      {"condition met", BRK_CONDITION, "n>2", 0, 3, 0, true},
      {"condition that does not compile", BRK_CONDITION, "n>", 0, 3, 0, false},
      {"condition that is a text", BRK_CONDITION, "\"yes\"", 0, 3, 0, false},
      {"procedure, other case", BRK_PROCEDURE, "COUNT", 0, 1, 1, true},
      {"procedure not running", BRK_PROCEDURE, "count", 0, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    brkClearAll();
    pfMessages.clear();
    ASSERT_NE(brkAdd(c.kind, c.text), nullptr);
    pfStmtMsg = static_cast<uint16_t>(c.stmtMsg);
    setGlobal("n", c.n);
    pfRun.proc = c.inProc ? &proc : nullptr;
    EXPECT_EQ(brkCheck() != nullptr, c.holds);
    EXPECT_TRUE(pfMessages.empty());
    EXPECT_EQ(calcLastError, 0);
  }
  pfRun.proc = nullptr;
  pfStmtMsg = 0;
}

TEST_F(PfDebug, HoldingBreakpointOpensTheTraceWithItsReason) {
  brkAdd(BRK_EVERY, nullptr);
  pfBreakpointsOn = 1;
  std::string before = screenText();
  std::string header;
  keyModuleSource = [] {
    // What the trace shows while it waits: the reason's row of the header.
    for (int r = 1; r <= 25; ++r) {
      std::string t = rowText(r);
      if (t.find("Stopped by") != std::string::npos) msgRowAtKey.push_back(t);
    }
    return keyCurrent = K_ESC;
  };
  pfStmtType = ST_SYSTEM_CMD;
  pfBreakStep();
  ASSERT_FALSE(msgRowAtKey.empty());
  EXPECT_NE(msgRowAtKey[0].find("Every step"), std::string::npos) << msgRowAtKey[0];
  EXPECT_EQ(screenText(), before);
  // A return statement is no place to stop.
  msgRowAtKey.clear();
  pfStmtType = ST_RETURN;
  pfBreakStep();
  EXPECT_TRUE(msgRowAtKey.empty());
}

// ---- The trace screen ---------------------------------------------------------------------

TEST_F(PfDebug, TraceOpensOnCommandAndRestoresTheScreen) {
  scrPutString("under the trace", 0x07, 20, 1);
  std::string before = screenText();
  keys = {324};
  EXPECT_EQ(pfSysRun("breakpoints trace"), 0);
  EXPECT_EQ(screenText(), before);
  EXPECT_GE(msgRowAtKey.size(), 1u);
  // Not from a procedure called inside a formula.
  pfRunFlags = PF_RUN_NESTED;
  msgRowAtKey.clear();
  pfSysRun("breakpoints trace");
  EXPECT_TRUE(has(34957));
  EXPECT_TRUE(msgRowAtKey.empty());
  pfRunFlags = 0;
  // Breakpoints off and on.
  pfSysRun("breakpoints off");
  EXPECT_EQ(pfBreakpointsOn, 0);
  pfSysRun("breakpoints on");
  EXPECT_EQ(pfBreakpointsOn, 1);
}

PfWatch* watch(const char* name) {
  PfWatch* w = new PfWatch{};
  std::strcpy(w->name, name);
  w->next = pfWatches;
  pfWatches = w;
  return w;
}

void freeWatches() {
  while (pfWatches) {
    PfWatch* w = pfWatches;
    pfWatches = w->next;
    delete w;
  }
}

TEST_F(PfDebug, WatchNamesListVariables) {
  setGlobal("alpha", 7);
  setGlobal("beta", 2.5);
  struct Case {
    const char* what;
    std::vector<const char*> watches;
    std::vector<std::string> starts;  // what the items begin with, in order
  } cases[] = {
      {"nothing watched", {}, {"No such"}},
      {"one by name, any case", {"ALPHA"}, {"alpha           global     7"}},
      {"a name that matches nothing", {"gamma"}, {"gamma"}},
      {"all, heading first, then the unmatched", {"*", "gamma"}, {"All variables", "", "", "gamma"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freeWatches();
    for (const char* w : c.watches) watch(w);
    int n = trcCollectVars();
    ASSERT_EQ(n, static_cast<int>(c.starts.size()));
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(std::string(trcItemText(i)).rfind(c.starts[static_cast<size_t>(i)], 0), 0u) << trcItemText(i);
    trcItemsFree();
  }
  freeWatches();
}

TEST_F(PfDebug, F2GivesAGlobalANewValue) {
  setGlobal("answer", 1);
  watch("answer");
  keys = {K_F2, '2', '*', '2', '1', K_ENTER, K_ESC};
  pfSysRun("breakpoints trace");
  EXPECT_EQ(global("answer"), 42);
  freeWatches();
}

TEST_F(PfDebug, BreakpointListAddsClearsAndKeepsTheFlag) {
  // F6 to the list, F3 and kind 2 with an empty text adds nothing; F3, kind 0
  // adds one; back, leave.
  keys = {K_F6, K_F3, '2', K_ENTER, K_F3, '0', K_ESC, K_ESC};
  pfSysRun("breakpoints trace");
  ASSERT_NE(pfBreaks, nullptr);
  EXPECT_EQ(pfBreaks->kind, BRK_EVERY);
  EXPECT_EQ(pfBreaks->next, nullptr);
  EXPECT_EQ(pfAfterFlags & 1, 1);
  // F5 clears them all; the flag follows when the screen is left.
  keys = {K_F6, K_F5, K_ESC, K_ESC};
  pfSysRun("breakpoints trace");
  EXPECT_EQ(pfBreaks, nullptr);
  EXPECT_EQ(pfAfterFlags & 1, 0);
}

TEST_F(PfDebug, MoreThanAHundredBreakpointsListTheFirst) {
  for (int i = 0; i < BRK_MAX + 1; ++i) brkAdd(BRK_EVERY, nullptr);
  keys = {K_F6, K_ESC, K_ESC};
  pfSysRun("breakpoints trace");
  EXPECT_TRUE(has(34953));
}

// Each place of the trace screen that is drawn again with a shorter text
// keeps nothing of the longer one: the header's statement and reason rows
// (opened twice), a variable's row after F2 gives it a short value, the key
// row of the breakpoint list over that of the variable list, and a
// breakpoint's row after F2 shortens its text.
std::vector<std::string> screensAtKey;
int screenAtKey() {
  screensAtKey.push_back(screenText());
  return keyCurrent = scripted(1);
}
// The row of a screen that holds what ("" when none).
std::string rowHolding(const std::string& screen, const std::string& what) {
  size_t at = screen.find(what);
  if (at == std::string::npos) return "";
  size_t from = screen.rfind('\n', at);
  from = from == std::string::npos ? 0 : from + 1;
  return screen.substr(from, screen.find('\n', at) - from);
}

TEST_F(PfDebug, TheTraceKeepsNothingOfALongerTextBehindAShorterOne) {
  keyModuleSource = screenAtKey;
  const int msgRow = uiMessageRow();
  auto row = [](const std::string& screen, int r) {
    std::string all = screen;
    for (int i = 1; i < r; ++i) all = all.substr(all.find('\n') + 1);
    return all.substr(0, all.find('\n'));
  };
  // The header, opened with a long statement text and then a short one.
  std::snprintf(pfStmtText, sizeof pfStmtText, "%s", std::string(70, 'L').c_str());
  keys = {K_ESC};
  screensAtKey.clear();
  pfSysRun("breakpoints trace");
  ASSERT_EQ(screensAtKey.size(), 1u);
  EXPECT_NE(rowHolding(screensAtKey[0], "Statement: LLLL"), "");
  std::snprintf(pfStmtText, sizeof pfStmtText, "x = 1");
  keys = {K_ESC};
  screensAtKey.clear();
  pfSysRun("breakpoints trace");
  ASSERT_EQ(screensAtKey.size(), 1u);
  EXPECT_EQ(rowHolding(screensAtKey[0], "Statement:"), "  Statement: x = 1") << screensAtKey[0];

  // A variable given a long text, then a number; the breakpoint list's key
  // row; a condition typed long, then cut short with F2.
  setGlobal("v", 1);
  watch("v");
  const std::string longText = "\"" + std::string(40, 'a') + "\"";
  keys = {K_F2};
  for (char c : longText) keys.push_back(static_cast<unsigned char>(c));
  keys.insert(keys.end(), {K_ENTER, K_F2, '7', K_ENTER, K_F6, K_F3, '2'});
  keys.insert(keys.end(), 12, 'c');
  keys.insert(keys.end(), {K_ENTER, K_F2, 335});
  keys.insert(keys.end(), 10, 744);
  keys.insert(keys.end(), {K_ENTER, K_ESC, K_ESC});
  screensAtKey.clear();
  pfSysRun("breakpoints trace");
  auto shownWith = [&](const std::string& what) {
    for (const std::string& sc : screensAtKey)
      if (sc.find(what) != std::string::npos) return sc;
    return std::string();
  };
  std::string longValue = shownWith("aaaaaaaa"), shortValue = shownWith("global     7");
  ASSERT_NE(longValue, "");
  ASSERT_NE(shortValue, "") << screensAtKey.back();
  // A list row: its frame, the selection mark, the text, blanks to the frame
  // (the last cell, as in the row of the longer text).
  auto restOf = [](const std::string& r, const std::string& text) {
    size_t at = r.find(text);
    if (at == std::string::npos) return std::string("<no ") + text + ">";
    std::string rest = r.substr(at + text.size());
    rest.erase(std::remove(rest.begin(), rest.end(), ' '), rest.end());
    return rest;
  };
  EXPECT_EQ(restOf(rowHolding(shortValue, "global"), "global     7"), rowHolding(longValue, "global").substr(79))
      << shortValue;
  std::string breaks = shownWith("No breakpoints");
  ASSERT_NE(breaks, "");
  EXPECT_EQ(row(breaks, msgRow + 1), "Edit Add Delete Delete all Back") << breaks;
  EXPECT_EQ(row(breaks, msgRow + 2), "") << breaks;
  std::string longBreak = shownWith("Condition:   cccccccccccc"), shortBreak = shownWith("Condition:   cc ");
  ASSERT_NE(longBreak, "");
  ASSERT_NE(shortBreak, "") << screensAtKey.back();
  EXPECT_EQ(restOf(rowHolding(shortBreak, "Condition:"), "Condition:   cc"), rowHolding(longBreak, "Condition:").substr(79))
      << shortBreak;
  // What was typed on the message row is gone once the list shows again.
  EXPECT_EQ(row(longBreak, msgRow), "") << longBreak;
  EXPECT_EQ(row(shortBreak, msgRow), "") << shortBreak;
  freeWatches();
}

// ---- Screen statements ---------------------------------------------------------------------

TEST_F(PfDebug, FieldLengthIsClampedAndTheAnswerAssigned) {
  struct Case {
    int length;
    size_t typed;
    size_t kept;
  } cases[] = {{0, 3, 1}, {5, 3, 3}, {300, 260, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    keys.assign(c.typed, 'a');
    keys.push_back(K_ENTER);
    pfSysRun("screen field 3 4 7 0 " + std::to_string(c.length) + " answer \"\"");
    EXPECT_EQ(globalText("answer"), std::string(c.kept, 'a'));
  }
  // Escape leaves the variable alone.
  keys = {'b', K_ESC};
  pfSysRun("screen field 3 4 7 0 5 answer \"\"");
  EXPECT_EQ(globalText("answer"), "aaa" + std::string(252, 'a'));
}

TEST_F(PfDebug, SavedAreaComesBackExactly) {
  scrPutString("first line", 0x1E, 3, 5);
  scrPutString("second", 0x07, 4, 5);
  std::string before = screenText();
  pfSysRun("screen save 3 5 4 20 area");
  clearScreen();
  pfSysRun("screen restore area");
  EXPECT_EQ(screenText(), before);
  // At another place.
  clearScreen();
  pfSysRun("screen restore-at 10 1 area");
  EXPECT_EQ(rowText(10), "first line");
  EXPECT_TRUE(pfMessages.empty());
}

TEST_F(PfDebug, RestoreRefusesWhatIsNoSavedArea) {
  std::string before = screenText();
  struct Case {
    const char* what;
    const char* set;
    const char* restore;
  } cases[] = {
      {"an ordinary string", "\"just a text of some length\"", "screen restore v"},
      {"a number", "5", "screen restore v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pfMessages.clear();
    pfCallExpr(std::string("v=") + c.set);
    pfSysRun(c.restore);
    EXPECT_TRUE(has(34942));
    EXPECT_EQ(screenText(), before);
  }
  // A real header whose rectangle would not fit at the new place.
  pfSysRun("screen save 1 1 5 40 area");
  pfMessages.clear();
  pfSysRun("screen restore-at 23 60 area");
  EXPECT_TRUE(has(34942));
  // A header naming more cells than the buffer holds.
  VarGlobalEntry* g = varFindGlobalTab("area");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->cell.tag, VT_HEAPSTR);
  g->cell.u.heap[4] = 100;  // height - 1
  pfMessages.clear();
  pfSysRun("screen restore area");
  EXPECT_TRUE(has(34942));
}

TEST_F(PfDebug, ListPrompterNeedsRoomAndLimitsItsText) {
  pfSysRun("screen list 2 10 10 12 7 0 \"a b c\" pick");
  EXPECT_TRUE(has(34932));
  pfMessages.clear();
  keys = {333, K_ENTER};
  pfSysRun("screen list 2 10 10 40 7 0 \"one two three\" pick");
  EXPECT_TRUE(pfMessages.empty());
  EXPECT_EQ(global("pick"), 2);
  keys = {K_ESC};
  pfSysRun("screen list 2 10 10 40 7 0 \"one two three\" pick");
  EXPECT_EQ(global("pick"), 0);
  // Longer texts than expressions make come from variables.
  pfMessages.clear();
  std::string words;
  while (words.size() < 5120) words += "x ";
  ASSERT_EQ(varSetGlobalText("items", words.c_str()), 1);
  pfSysRun("screen list 2 10 10 40 7 0 items pick");
  EXPECT_TRUE(has(34976));
}

TEST_F(PfDebug, EditorRefusesLongLinesAndSubcommandThirteenDoesNothing) {
  pfSysRun("screen edit 2 2 10 40 7 0 \"T\" variable v \"text\" settings 10 256 1 1 \"Ab12\" 0 0 1 10");
  EXPECT_TRUE(has(34932));
  pfMessages.clear();
  std::string before = screenText();
  Bytes b = {5, 13};
  b.resize(64, 0);
  pfCommandExec(b.data());
  EXPECT_TRUE(pfMessages.empty());
  EXPECT_EQ(screenText(), before);
}

TEST_F(PfDebug, WriteTextPlainAndFormatted) {
  struct Case {
    const char* line;
    const char* shown;
  } cases[] = {
      {"screen write 5 3 7 0 \"plain\"", "  plain"},
      {"screen write 5 3 7 0 formatted \"L8\" \"ab\"", "  ab"},
      {"screen write 5 3 7 0 formatted \"R6\" \"ab\"", "      ab"},
      {"screen write 5 3 7 0 formatted \"D\" \"not a date\"", "  not a date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    clearScreen();
    pfSysRun(c.line);
    EXPECT_EQ(rowText(5), c.shown);
  }
  EXPECT_EQ(SysSettings[SET_EVAL_SWITCH], 3 + 10);  // the column after the text
}

// ---- Printing --------------------------------------------------------------------------------

TEST_F(PfDebug, PrintingThroughAJobOrThePort) {
  superPrint.jobOpenText = fakeOpenText;
  superPrint.jobClose = fakeClose;
  superPrint.textOut = fakeText;
  superPrint.charOut = fakeChar;
  superPrint.portControl = fakePort;
  moduleHooks.printer = fakePrinter;

  pfSysRun("printer print \"abc\"");
  EXPECT_TRUE(has(34910));
  EXPECT_TRUE(printed.empty());

  pfSysRun("printer on");
  pfSysRun("printer print line \"abc\"");
  pfSysRun("printer print 65");
  pfSysRun("printer print 0");
  pfSysRun("printer off");
  EXPECT_EQ(printed, (std::vector<std::string>{"open", "text:abc\r\n", "text:A", "char:0", "hook:4", "close"}));

  printed.clear();
  pfMessages.clear();
  pfSysRun("printer on port");
  pfSysRun("printer print \"abc\"");
  EXPECT_TRUE(has(34910));
  pfSysRun("printer send line \"xy\"");
  pfSysRun("printer off");
  EXPECT_EQ(printed, (std::vector<std::string>{"port:0", "hook:0", "hook:3", "hook:12:4:xy\r\n", "hook:4", "hook:5",
                                               "port:1"}));
  EXPECT_EQ(pfPrintState, 0);

  // No job opens: printing stays off.
  superPrint.jobOpenText = fakeOpenFails;
  pfMessages.clear();
  pfSysRun("printer on");
  pfSysRun("printer print \"abc\"");
  EXPECT_TRUE(has(34910));
}

TEST_F(PfDebug, TheEndOfARunClosesThePrintingItLeftOnAndRunsStartWithClearCallbackWords) {
  superPrint.jobOpenText = fakeOpenText;
  superPrint.jobClose = fakeClose;
  superPrint.textOut = fakeText;
  superPrint.portControl = fakePort;
  moduleHooks.printer = fakePrinter;
  for (uint32_t& w : calcCbReceived) w = 77;
  // The procedure keeps the eleventh callback word in a global on its way.
  PfAsm a;
  a.expr(pfExpr("w11 = @callarg(10)")).expr(pfExpr("w1 = @callarg(0)"));
  pfLines(a, {"printer on", "printer print line \"abc\""});
  pfWriteFile(dir / "print.rf0", pfBuildMain(a.retNone().finish()));
  setGlobal("w11", -1);
  setGlobal("w1", -1);
  printed.clear();
  pfRunProcedure((dir / "print.rf0").c_str(), 1);
  EXPECT_EQ(printed, (std::vector<std::string>{"open", "text:abc\r\n", "hook:4", "close"}));
  EXPECT_EQ(pfPrintState, 0);
  EXPECT_EQ(global("w11"), 0x200);
  EXPECT_EQ(global("w1"), 0);
}

TEST_F(PfDebug, PrintTextsAreLimited) {
  superPrint.jobOpenText = fakeOpenText;
  superPrint.textOut = fakeText;
  pfSysRun("printer on");
  printed.clear();
  ASSERT_EQ(varSetGlobalText("long", std::string(1021, 'x').c_str()), 1);
  ASSERT_EQ(varSetGlobalText("fits", std::string(1020, 'x').c_str()), 1);
  pfSysRun("printer print long");
  EXPECT_TRUE(has(34976));
  EXPECT_TRUE(printed.empty());
  pfSysRun("printer print fits");
  EXPECT_EQ(printed, (std::vector<std::string>{"text:" + std::string(1020, 'x')}));
}

TEST_F(PfDebug, TonesOfAVariableStopAtItsBuffer) {
  // An ordinary text holds no end mark: the player stops at its end.
  pfCallExpr("t=\"abcdefg\"");
  pfSysRun("play t");
  pfSysRun("tone 440 for 0.5 then 880");
  EXPECT_TRUE(pfMessages.empty());
}

}  // namespace
