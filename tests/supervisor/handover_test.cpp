// What one module leaves for the next, through the real supervisor loop with
// module start routines in superModuleStarts and the built overlays: the
// hand-over slots, the handed-over file and the temporary folder it lives in,
// the hooks that survive a module switch (slot 9) and those that do not (slot
// 11, the key reader's idle hook), and the shutdown steps the Leave path runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "../common/shared_overlay.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/strtab.h"
#include "core/sys.h"
#include "print/base/printer.h"
#include "print/printing.h"
#include "supervisor/entry.h"
#include "supervisor/fti.h"
#include "supervisor/base/handover.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/loop/shutdown.h"
#include "supervisor/startup.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "loop_support.h"

namespace {

namespace fs = std::filesystem;

// What module 3 found, and what the loop saw of the hooks.
struct Taken {
  std::string file, text, proc, lines;
  int sendMode = -1;
  bool secondTakeEmpty = false;
  std::string loaded;  // the handed-over file's contents as module 3 read them
};
Taken taken;
bool goodLoad = true;      // whether module 3's load of the file succeeds
std::string handedPath;    // the file module 1 made
std::vector<int> slot9;    // slot 9's answers to request 0, in order
std::vector<int> slot11;   // slot 11's answers to request 7, in order

std::string slurp(const std::string& path) { return exists(path) ? get(path) : std::string("<none>"); }

int quitWith(int code) {
  superExitCode = static_cast<int16_t>(code);
  superQuit = 1;
  return 5;
}

void noteHooks() {
  prAbortFlag = 0;
  slot9.push_back(moduleHooks.printer(PRQ_OPEN, nullptr) * (prAbortFlag ? 1 : 0));
  char text[8] = "";
  slot11.push_back(moduleHooks.request(7, text));
}

// Module 1: hands a file, a long text, a procedure, two lines and send mode 2
// to module 3.
int sheetMenu() {
  noteHooks();
  char path[FILE_PATH_MAX];
  EXPECT_EQ(superHandFileNew(".ws", path, sizeof path), 1);
  handedPath = path;
  put(handedPath, "the handed-over sheet");
  EXPECT_EQ(superHandSet(HAND_TEXT, std::string(10000, 't').c_str()), 1);
  EXPECT_EQ(superHandSet(HAND_PROC, "after.rf3"), 1);
  EXPECT_EQ(superHandAddLine("a"), 1);
  EXPECT_EQ(superHandAddLine("b"), 1);
  sysSendMode = 2;
  return quitWith(3);
}
void sheetStart() { superMenuHandler = sheetMenu; }

std::string takeText(int slot) {
  char* t = superHandTake(slot);
  std::string s = t ? t : "<none>";
  memFree(&t);
  return s;
}

// Module 3: takes everything once, loads the file and says whether it did.
int dataMenu() {
  noteHooks();
  taken.file = takeText(HAND_FILE);
  taken.text = takeText(HAND_TEXT);
  taken.proc = takeText(HAND_PROC);
  taken.lines = takeText(HAND_LINES);
  taken.sendMode = superHandTakeSendMode();
  taken.secondTakeEmpty = !superHandTake(HAND_FILE) && !superHandTake(HAND_TEXT) && !superHandTake(HAND_PROC) &&
                          !superHandTake(HAND_LINES) && superHandTakeSendMode() == 0;
  if (taken.file != "<none>") {
    taken.loaded = slurp(taken.file);
    superHandFileDone(taken.file.c_str(), goodLoad && taken.loaded != "<none>");
  }
  return quitWith(SUPER_EXIT_END);
}
void dataStart() { superMenuHandler = dataMenu; }

// Module 1 as a receiver: what start-up handed over from the command line.
int sheetReceives() { return dataMenu(); }
void sheetReceiverStart() { superMenuHandler = sheetReceives; }

int mainMenu() {
  noteHooks();
  return quitWith(SUPER_EXIT_END);
}
void mainStart(int) { superMenuHandler = mainMenu; }

class HandOver : public testing::Test {
 protected:
  Scratch runtime;
  Scratch install;      // the modules' overlays, before the build tree in the install path list
  std::string paths;
  const char* savedInstall = nullptr;
  std::string savedRuntime;
  bool hadRuntime = false;

  void SetUp() override {
    const char* r = std::getenv("XDG_RUNTIME_DIR");
    hadRuntime = r != nullptr;
    if (r) savedRuntime = r;
    setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    taken = Taken{};
    goodLoad = true;
    handedPath.clear();
    slot9.clear();
    slot11.clear();
    superStateReset();
    superUpcallsReset();
    superModuleStartsReset();
    superHooksInit();
    ftiReset();
    // As start-up binds it: slot 9 holds the no-printer hook from the start.
    prPrintingInstall();
    superUp.mainMenuStart = mainStart;
    superModuleStarts[1] = sheetStart;
    superModuleStarts[3] = dataStart;
    fs::create_directories(install / "zqsys");
    for (int module : {1, 3}) writeModuleOverlay(install / ("zqsys/" + std::string(module == 1 ? "kvsheet.qov" : "kvdata.qov")));
    paths = install.path + ";" + KORVE_BUILD_ROOT;
    savedInstall = sysInstallPath;
    sysInstallPath = paths.c_str();
    ASSERT_NE(testSharedOverlayOpen(true), nullptr);  // freed with the loop's overlays
  }

  void TearDown() override {
    loopOverlaysFree();
    ftiReset();
    superUpcallsReset();
    superModuleStartsReset();
    superHooksInit();
    superStateReset();
    superPrintReset();
    prAbortFlag = 0;
    sysInstallPath = savedInstall;  // the list lived in this fixture
    if (hadRuntime) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }
};

// Module 1 hands everything to module 3, which takes each unchanged once; the
// handed-over file is a new file of the temporary folder and goes after a good
// load, but stays after a failed one.
TEST_F(HandOver, ModuleOneHandsEverythingToModuleThree) {
  for (bool good : {true, false}) {
    SCOPED_TRACE(good ? "good load" : "failed load");
    taken = Taken{};
    goodLoad = good;
    superModule = 1;
    superLoop();
    EXPECT_EQ(taken.file, handedPath);
    EXPECT_EQ(taken.loaded, "the handed-over sheet");
    EXPECT_EQ(taken.text, std::string(10000, 't'));
    EXPECT_EQ(taken.proc, "after.rf3");
    EXPECT_EQ(taken.lines, "a:b");
    EXPECT_EQ(taken.sendMode, 2);
    EXPECT_TRUE(taken.secondTakeEmpty);
    EXPECT_EQ(fs::path(handedPath).parent_path(), fs::path(runtime / "korvelune"));
    EXPECT_EQ(exists(handedPath), !good);
  }
}

// A file named on the command line is the user's own: it stays after a good
// load as well.
TEST_F(HandOver, AFileNamedOnTheCommandLineAlwaysStays) {
  Scratch docs;
  std::string doc = docs / "budget.ws";
  put(doc, "the user's sheet");
  std::string option = "-I" + doc;
  std::vector<char*> argv = {const_cast<char*>("korvelune"), const_cast<char*>("S"), option.data(), nullptr};
  superModule = static_cast<int16_t>(entryPickModule(3, argv.data()));
  ASSERT_EQ(superModule, 1);
  ASSERT_EQ(ftiOptions(3, argv.data()), 0);
  superModuleStarts[1] = sheetReceiverStart;
  superLoop();
  EXPECT_EQ(taken.file, doc);
  EXPECT_EQ(taken.loaded, "the user's sheet");
  EXPECT_TRUE(exists(doc));
  // Not even a name that only looks like the temporary folder's is deleted.
  fs::create_directories(runtime / "korvelune/sub");
  std::string inside = runtime / "korvelune/sub/x.ws";
  put(inside, "x");
  EXPECT_EQ(superHandFileDone(inside.c_str(), 1), 0);
  EXPECT_EQ(superHandFileDone((runtime / "korvelune/../korvelune/sub/x.ws").c_str(), 1), 0);
  EXPECT_TRUE(exists(inside));
}

// Slot 9 answers every request with "no printer" before, inside and after the
// modules; slot 11 answers its first argument until the first reset, then 0.
TEST_F(HandOver, SlotNineStaysAndSlotElevenIsReset) {
  prAbortFlag = 0;
  EXPECT_EQ(moduleHooks.printer(PRQ_OPEN, nullptr), PR_NO_PRINTER);
  EXPECT_EQ(prAbortFlag, 1);
  char text[8] = "";
  EXPECT_EQ(moduleHooks.request(7, text), 7);
  superModule = 1;
  superLoop();  // module 1, module 3, end
  superModule = 0;
  superLoop();  // the main menu: its pass resets the hooks
  EXPECT_EQ(slot9, (std::vector<int>{PR_NO_PRINTER, PR_NO_PRINTER, PR_NO_PRINTER}));
  EXPECT_EQ(slot11.back(), 0);
  prAbortFlag = 0;
  EXPECT_EQ(moduleHooks.printer(PRQ_CLOSE, nullptr), PR_NO_PRINTER);
  EXPECT_EQ(prAbortFlag, 1);
}

// A module's idle hook does not outlive the module.
void idleWork() {}
void idleStart() {
  keyIdleHook = idleWork;
  superMenuHandler = [] { return quitWith(3); };
}
TEST_F(HandOver, TheIdleHookGoesWithItsModule) {
  superModuleStarts[1] = idleStart;
  void (*seen)() = idleWork;
  superModuleStarts[3] = [] {
    superMenuHandler = [] {
      taken.secondTakeEmpty = keyIdleHook == nullptr;
      return quitWith(SUPER_EXIT_END);
    };
  };
  superModule = 1;
  superLoop();
  EXPECT_TRUE(taken.secondTakeEmpty);
  keyIdleHook = seen;
  superHooksReset();
  EXPECT_EQ(keyIdleHook, nullptr);
}

// The Leave path: the loop ends with 9999, the orderly end runs the registered
// steps once (a second run does nothing) and the process ends with 0.
std::string stepLog;
void logStep(int fromSignal) {
  std::string line = "step " + std::to_string(fromSignal) + "\n";
  std::FILE* f = std::fopen(stepLog.c_str(), "ab");
  if (f) {
    std::fputs(line.c_str(), f);
    std::fclose(f);
  }
}
[[noreturn]] void endNow() { _exit(0); }

TEST_F(HandOver, LeavingRunsTheShutdownStepsOnce) {
  Scratch dir;
  stepLog = dir / "steps.log";
  superShutdownReset();
  superModuleStarts[1] = [] {
    superShutdownAdd(logStep);
    superShutdownAdd(logStep);  // registered once
    superMenuHandler = [] { return quitWith(SUPER_EXIT_END); };
  };
  superModule = 1;
  EXPECT_EXIT(
      {
        sysExitHooks[SYSX_SHUTDOWN] = [] { endNow(); };
        superLoop();
        superShutdown();
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(get(stepLog), "step 0\n");
  // Whatever asks next (a signal during the end) finds the steps done.
  superShutdownReset();
  superShutdownAdd(logStep);
  superShutdownRun(0);
  superShutdownRun(1);
  EXPECT_EQ(get(stepLog), "step 0\nstep 0\n");
  superShutdownReset();
}

}  // namespace
