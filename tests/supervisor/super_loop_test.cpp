// The supervisor loop with the real shared overlay and a hand-made module
// overlay: module visits through the start-routine table, the exit codes that
// lead to the next pass, the command step and its results, and the history.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/strtab.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/startup.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "../common/shared_overlay.h"
#include "loop_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> trail;  // what the test modules and hooks saw, in order
std::vector<int> exitCodes;      // exit codes the test handlers leave, one per visit

void note(const std::string& s) { trail.push_back(s); }

int nextExit() {
  if (exitCodes.empty()) return SUPER_EXIT_END;
  int c = exitCodes.front();
  exitCodes.erase(exitCodes.begin());
  return c;
}

int visitHandler(const char* who) {
  note(std::string(who) + " menu");
  superExitCode = static_cast<int16_t>(nextExit());
  superQuit = 1;
  return 5;
}
int wordHandler() { return visitHandler("word"); }
int mainHandler() { return visitHandler("main"); }
void wordStart() {
  note("word start");
  superMenuHandler = wordHandler;
}
void loopMainStart(int start) {
  note("main start " + std::to_string(start));
  superMenuHandler = mainHandler;
}
void msgError(int number, const char*) { note("error " + std::to_string(number)); }

class SuperLoop : public testing::Test {
 protected:
  std::string inst;     // temporary install tree holding the word processor's overlay
  std::string paths;    // install path list: the temporary tree, then the build tree
  const char* savedInstall = nullptr;

  void SetUp() override {
    trail.clear();
    exitCodes.clear();
    superStateReset();
    superUpcallsReset();
    superModuleStartsReset();
    superHooksInit();
    superUp.msgError = msgError;
    superUp.mainMenuStart = loopMainStart;
    superModuleStarts[2] = wordStart;

    inst = testing::TempDir() + "super_loop_" + std::to_string(getpid());
    fs::create_directories(inst + "/zqsys");
    writeModuleOverlay(inst + "/zqsys/kvword.qov");
    writeModuleOverlay(inst + "/zqsys/kvdata.qov");
    paths = inst + ";" + KORVE_BUILD_ROOT;
    savedInstall = sysInstallPath;
    sysInstallPath = paths.c_str();

    ASSERT_NE(testSharedOverlayOpen(true), nullptr);  // freed with the loop's overlays
    ASSERT_STREQ(strTabName(&strTabModuleLibs, 2), "kvword.qov");
  }

  void TearDown() override {
    loopOverlaysFree();
    superUpcallsReset();
    superModuleStartsReset();
    superHooksInit();
    superStateReset();
    sysInstallPath = savedInstall;  // the list lived in this fixture
    std::error_code ec;
    fs::remove_all(inst, ec);
  }
};

// Start-up binds the command words from table 0x8000 of the shared overlay.
TEST_F(SuperLoop, TheSharedOverlayCarriesTheCommandWords) {
  ASSERT_TRUE(ovMenuLoad(0x8000, &ovCommandTable));
  EXPECT_GT(ovCommandTable.head[5], 0u);  // nodes
  ovMenuRelease(&ovCommandTable);
}

TEST_F(SuperLoop, StartInTheWordProcessorThenMainMenuThenEnd) {
  superModule = 2;
  exitCodes = {0, SUPER_EXIT_END};  // word processor to the main menu, main menu ends
  superLoop();
  EXPECT_EQ(trail, (std::vector<std::string>{"word start", "word menu", "main start 0", "main menu"}));
  ASSERT_NE(superModuleOverlays[1], nullptr);
  EXPECT_STREQ(superModuleOverlays[1]->ident, "KVtestword");
  EXPECT_EQ(superModuleOverlays[1]->file, nullptr);  // closed on leaving, data kept
  EXPECT_EQ(superModule, 0);
}

TEST_F(SuperLoop, ExitCode9999WithoutClosingProcedureEndsAtOnce) {
  superModule = 2;
  exitCodes = {SUPER_EXIT_END};
  superLoop();
  EXPECT_EQ(trail, (std::vector<std::string>{"word start", "word menu"}));
}

// The whole program ends with exit code 0 after such a loop.
TEST_F(SuperLoop, EndOfTheLoopEndsTheProcessWithZero) {
  superModule = 2;
  exitCodes = {SUPER_EXIT_END};
  EXPECT_EXIT(
      {
        superLoop();
        superShutdown();
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(SuperLoop, ReenteringAModuleReusesItsOverlay) {
  superModule = 0;
  exitCodes = {2, 0, 2, SUPER_EXIT_END, SUPER_EXIT_END};
  superLoop();
  EXPECT_EQ(trail, (std::vector<std::string>{"main start 0", "main menu", "word start", "word menu", "main start 0",
                                             "main menu", "word start", "word menu"}));
  // The file was found once: the second visit reopened the same overlay.
  EXPECT_NE(superModuleOverlays[1], nullptr);
  EXPECT_EQ(superModuleOverlays[0], nullptr);
}

TEST_F(SuperLoop, ModulesThatCannotStartComeBackToTheMainMenu) {
  struct Case {
    const char* what;
    int module;
    std::vector<std::string> trail;
  } cases[] = {
      // No start routine yet: it quits with exit code 0.
      {"missing start", 3, {"main start 0", "main menu", "main start 0", "main menu"}},
      // An exit code that names no module counts as the main menu.
      {"exit code 7", 7, {"main start 0", "main menu", "main start 0", "main menu"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trail.clear();
    superModule = 0;
    exitCodes = {c.module, SUPER_EXIT_END};
    superLoop();
    EXPECT_EQ(trail, c.trail);
    EXPECT_EQ(superModuleOverlays[3], nullptr);  // a failed first visit is not kept
  }
}

TEST_F(SuperLoop, ClosingProcedureRunsBeforeTheEnd) {
  superUp.pfRunProcedure = [](const char* name, int) {
    note(std::string("run ") + name);
    superExitCode = static_cast<int16_t>(nextExit());
    return 1;
  };
  struct Case {
    const char* proc;
    std::vector<int> exits;  // main menu, then procedure and module in turn
    std::vector<std::string> trail;
  } cases[] = {
      {"closing", {SUPER_EXIT_END, SUPER_EXIT_END}, {"main start 0", "main menu", "main start 1", "run closing"}},
      // The procedure may start a module instead; its next 9999 runs it again.
      {"closing",
       {SUPER_EXIT_END, 2, SUPER_EXIT_END, SUPER_EXIT_END},
       {"main start 0", "main menu", "main start 1", "run closing", "word start", "word menu", "main start 1",
        "run closing"}},
      {"   ", {SUPER_EXIT_END}, {"main start 0", "main menu"}},  // a blank name is no procedure
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trail.size());
    static char proc[16];
    std::strcpy(proc, c.proc);
    superExitProc = proc;
    trail.clear();
    superModule = 0;
    exitCodes = c.exits;
    superLoop();
    EXPECT_EQ(trail, c.trail);
  }
  superExitProc = nullptr;
}

// ---------------------------------------------------------------------------
// Commands

std::vector<int> handled;
void recordCommand(int command) {
  handled.push_back(command);
  const uint8_t** cursor = superUp.cmdCursor();
  handled.push_back(**cursor);  // the first parameter byte follows the command byte
  if (command == 9) superErrorFlag = 1;
  if (command == 8) superRepaint = 1;
}
int compileLine(const char* text, uint8_t* out, int) {
  if (std::strcmp(text, "bad") == 0) return 0;
  out[0] = static_cast<uint8_t>(std::atoi(text));
  out[1] = 0x55;
  return 2;
}

class SuperCommands : public SuperLoop {
 protected:
  void SetUp() override {
    SuperLoop::SetUp();
    handled.clear();
    superCommandHandler = recordCommand;
    superUp.cmdCompile = compileLine;
    superErrorHook = [] { note("error hook"); return 0; };
    superPostCommand = [] { note("post"); return 0; };
    moduleHooks.repaint = [] { note("repaint"); return 0; };
  }
};

TEST_F(SuperCommands, ALineRunsThroughTheModulesHandlerAndIntoTheHistory) {
  struct Case {
    const char* line;
    std::vector<int> handled;
    std::vector<std::string> trail;
  } cases[] = {
      {"5", {5, 0x55}, {"post"}},
      {"9", {9, 0x55}, {"error hook", "post"}},
      {"8", {8, 0x55}, {"repaint", "post"}},
      {"bad", {}, {}},  // not compiled: only remembered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    handled.clear();
    trail.clear();
    std::strcpy(cmdLineBuffer, c.line);
    superAct(2);
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(trail, c.trail);
    EXPECT_STREQ(CmdHistory.entry[CmdHistory.index], c.line);
    EXPECT_EQ(superErrorFlag, 0);
    EXPECT_EQ(superRepaint, 0);
  }
}

TEST_F(SuperCommands, NoPostCommandOnceTheModuleQuits) {
  superCommandHandler = [](int) { superQuit = 1; };
  std::strcpy(cmdLineBuffer, "3");
  superAct(2);
  EXPECT_TRUE(trail.empty());
}

TEST_F(SuperCommands, ModeResults) {
  struct Case {
    int menuBefore, backBefore, result, menuAfter, backAfter;
  } cases[] = {
      {1, 0, 0, 0, 0},  // toggle
      {0, 0, 0, 1, 0},
      {1, 0, 3, 0, 0},  // command mode
      {0, 1, 4, 1, 0},  // menu mode clears the way back
      {1, 0, 9, 1, 0},  // above 4: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    superMenuMode = static_cast<int16_t>(c.menuBefore);
    superBackToMenu = static_cast<int16_t>(c.backBefore);
    superAct(c.result);
    EXPECT_EQ(superMenuMode, c.menuAfter);
    EXPECT_EQ(superBackToMenu, c.backAfter);
  }
}

// Only the word processor's top button row follows the mode.
TEST_F(SuperCommands, WordProcessorButtonsFollowTheMode) {
  superUp.wpTopButtons = [](int show) { note(show ? "show" : "hide"); };
  superModule = 2;
  superMenuMode = 1;
  superAct(3);
  superAct(4);
  superModule = 1;
  superAct(3);
  EXPECT_EQ(trail, (std::vector<std::string>{"hide", "show"}));
  superModule = 0;
}

// Result 1 in menu mode reads a command line at once; after the command the
// module is back in menu mode.
TEST_F(SuperCommands, CommandFromMenuModeReturnsToMenuMode) {
  superUp.cmdMenuInput = [] {
    std::strcpy(cmdLineBuffer, "6");
    return 2;
  };
  superMenuMode = 1;
  superAct(1);
  EXPECT_EQ(handled, (std::vector<int>{6, 0x55}));
  EXPECT_EQ(superMenuMode, 1);
  EXPECT_EQ(superBackToMenu, 0);
}

// ---------------------------------------------------------------------------
// History

TEST(SuperHistory, The51stLineDropsTheOldest) {
  superStateReset();
  for (int i = 1; i <= 51; ++i) superHistoryAdd(("line " + std::to_string(i)).c_str());
  EXPECT_EQ(CmdHistory.index, SUPER_HISTORY - 1);
  EXPECT_STREQ(CmdHistory.entry[0], "line 2");
  EXPECT_STREQ(CmdHistory.entry[49], "line 51");
  EXPECT_STREQ(CmdHistory.last, "line 51");
  superStateReset();
}

TEST(SuperHistory, UpAndDownBrowseTheEntries) {
  superStateReset();
  char field[SUPER_LINE] = "typed";
  keyCurrent = SUPER_KEY_UP;
  EXPECT_EQ(superHistoryKey(field), 3);  // empty history: nothing happens
  EXPECT_STREQ(field, "typed");

  superHistoryAdd("first");
  superHistoryAdd("second");
  superHistoryAdd("third");
  CmdHistory.cursor = CmdHistory.index;  // as the prompt starts
  struct Step {
    int key, result;
    const char* text;
  } steps[] = {
      {SUPER_KEY_UP, 2, "second"},  {SUPER_KEY_UP, 2, "first"}, {SUPER_KEY_UP, 2, "first"},  // clamped at 0
      {SUPER_KEY_DOWN, 2, "second"}, {SUPER_KEY_DOWN, 2, "third"}, {SUPER_KEY_DOWN, 2, "third"},
      {'x', 3, "third"},
  };
  for (const Step& s : steps) {
    keyCurrent = s.key;
    EXPECT_EQ(superHistoryKey(field), s.result);
    EXPECT_STREQ(field, s.text);
  }
  keyCurrent = 0;
  superStateReset();
}

TEST(SuperHistory, AnEmptyLineRestartsTheHistory) {
  superStateReset();
  superHistoryAdd("one");
  superHistoryAdd("");
  superHistoryAdd("two");
  EXPECT_EQ(CmdHistory.index, 0);
  EXPECT_STREQ(CmdHistory.entry[0], "two");
  superStateReset();
}

}  // namespace
