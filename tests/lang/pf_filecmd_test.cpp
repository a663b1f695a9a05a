// The procedure-file command and the recorder: sub-commands refused in the
// wrong state, sources that compile without the editor, the numbered listing
// through a fake print job, deleting after the question, and what a recording
// writes (command lines, key lines, nothing while paused or from a procedure).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "core/file.h"
#include "lang/commands/cmd.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfcomp.h"
#include "lang/proc/pffcmd.h"
#include "names_support.h"
#include "pf_cmd_support.h"
#include "platform/event.h"
#include "supervisor/fti.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/macro.h"
#include "supervisor/base/state.h"
#include "widgets/textedit.h"

namespace {

std::deque<int> filecmdKeys;
int filecmdScripted(int wait) {
  if (!wait) return KEY_NONE;
  if (filecmdKeys.empty()) return KEY_ESCAPE;
  int k = filecmdKeys.front();
  filecmdKeys.pop_front();
  return k;
}

std::string filecmdPrinted;
int jobs;
void* fakeOpen() {
  ++jobs;
  return &filecmdPrinted;
}
int fakeText(void*, const char* text) {
  filecmdPrinted += text;
  return 1;
}
void fakeClose(void*) {}
void fakePage(int* lines, int* columns) {
  *lines = 10;   // three lines a page after the seven of the heading
  *columns = 16; // ten characters a line
}

class PfFileCmd : public ::testing::Test {
 protected:
  Scratch dir;
  void SetUp() override {
    pfCmdFresh();
    namesLoadAll();
    filecmdKeys.clear();
    keySource = filecmdScripted;
    filecmdPrinted.clear();
    jobs = 0;
    edUp.printOpen = fakeOpen;
    edUp.printText = fakeText;
    edUp.printClose = fakeClose;
    pfFileUp.pageSize = fakePage;
    pfEditRuns = 0;
    cmdLineBuffer[0] = 0;
    cmdHooks.buildFileName = [](const char* text, int folder, const char* rule, void* rec) {
      return fileBuildName(text, folder, rule, static_cast<FileRec*>(rec)) != nullptr ? 1 : 0;
    };
  }
  void TearDown() override {
    recStateReset();
    macCaptureState = 0;
    macPaused = 0;
    pfFileUpcallsReset();
    edUpcallsReset();
    pfcUpcallsReset();
    keySource = nullptr;
    pfCmdDone();
  }
  // Runs the command with these bytes (sub-command first); texts as text parameters.
  void run(std::vector<uint8_t> bytes) {
    bytes.resize(bytes.size() + 64, 0);
    cmdCursor = bytes.data();
    pfMessages.clear();
    pfFileCommand();
    cmdCursor = nullptr;
  }
  // A text parameter: its tag, the text and its zero.
  static std::vector<uint8_t> text(const std::string& s) {
    std::vector<uint8_t> b = {CP_TEXT};
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return b;
  }
  std::vector<uint8_t> file(const std::string& name) { return text(dir / name); }
  static std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  // Executes a command line as the supervisor's command step would record it.
  void executed(const char* line) {
    snprintf(cmdLineBuffer, sizeof cmdLineBuffer, "%s", line);
    recRecord(0);
    cmdLineBuffer[0] = 0;
  }
};

TEST_F(PfFileCmd, RefusalsInTheWrongState) {
  run({1});
  EXPECT_EQ(pfMessages, std::vector<int>{34845});
  run(cat({0, 0}, file("r")));
  EXPECT_TRUE(pfMessages.empty());
  ASSERT_EQ(recActive, 1);
  run(cat({0, 0}, file("other")));
  EXPECT_EQ(pfMessages, std::vector<int>{34842});
  run(cat({2}, file("r")));
  EXPECT_EQ(pfMessages, std::vector<int>{34840});
  run({1});
  EXPECT_EQ(recActive, 0);
}

TEST_F(PfFileCmd, SourcesThatCompileNeverOpenTheEditor) {
  put(dir / "good.pf0", "shared x\nx = 1\n");
  for (int sub : {2, 3}) {
    std::remove((dir / "good.rf0").c_str());
    run(cat({static_cast<uint8_t>(sub)}, file("good")));
    EXPECT_TRUE(exists(dir / "good.rf0")) << sub;
  }
  run(cat({0, 0}, file("rec")));
  executed("channel close 1");
  run({1});
  EXPECT_TRUE(exists(dir / "rec.rf0"));
  EXPECT_EQ(pfEditRuns, 0);
  // a mistake opens the editor at it; Escape leaves
  put(dir / "bad.pf0", "shared x\nx = (\n");
  run(cat({2}, file("bad")));
  EXPECT_EQ(pfEditRuns, 1);
  EXPECT_FALSE(exists(dir / "bad.rf0"));
}

TEST_F(PfFileCmd, TheListingNumbersLinesAndPages) {
  put(dir / "l.pf0", "one\r\ntwo\r\nabcdefghijklmno\r\nfour\r\n");
  run(cat({5}, file("l")));
  EXPECT_EQ(jobs, 1);
  std::vector<std::string> pages;
  size_t at = 0;
  for (size_t ff; (ff = filecmdPrinted.find('\f', at)) != std::string::npos; at = ff + 1)
    pages.push_back(filecmdPrinted.substr(at, ff - at));
  ASSERT_EQ(pages.size(), 2u) << filecmdPrinted;
  EXPECT_EQ(pages[0].substr(0, 2), "\n\n");
  EXPECT_NE(pages[0].find("L.PF0"), std::string::npos) << pages[0];
  EXPECT_NE(pages[0].find(" 1\n\n   1: one\n   2: two\n   3: abcdefghij\n"), std::string::npos) << pages[0];
  EXPECT_NE(pages[1].find(" 2\n\n    : klmno\n   4: four\n"), std::string::npos) << pages[1];
}

TEST_F(PfFileCmd, DeleteAsksFirst) {
  put(dir / "d.pf0", "x\n");
  put(dir / "d.rf0", "y");
  filecmdKeys = {'n'};
  run(cat({6}, file("d")));
  EXPECT_TRUE(exists(dir / "d.pf0"));
  filecmdKeys = {'y'};
  run(cat({6}, file("d")));
  EXPECT_FALSE(exists(dir / "d.pf0"));
  EXPECT_FALSE(exists(dir / "d.rf0"));
}

TEST_F(PfFileCmd, TheRecorderWritesCommandsAndKeys) {
  run(cat({0, 0}, file("c")));
  executed("");                     // an empty command buffer records nothing
  executed("channel close 1");
  pfRunFlags |= PF_RUN_ACTIVE;      // commands of a running procedure are not recorded
  executed("channel close 2");
  pfRunFlags &= static_cast<uint16_t>(~PF_RUN_ACTIVE);
  macPaused = 1;
  recSetPending("channel close 3");  // a paused recording drops the pending line too
  executed("channel close 4");
  macPaused = 0;
  executed("channel close 5");
  run({1});
  std::string c = get(dir / "c.pf0");
  c.erase(std::remove(c.begin(), c.end(), '\r'), c.end());
  if (!c.empty() && c.back() == '\x1A') c.pop_back();  // the end-of-file setting
  EXPECT_EQ(c, "channel close 1\nchannel close 5\n");
  // mode 1: keys, continued on lines that repeat the leading word
  run(cat({0, 1}, file("k")));
  ASSERT_EQ(macCaptureState, 2);
  for (int i = 0; i < 100; ++i) macRecordKey('a' + i % 26);
  executed("anything");
  run({1});
  std::string k = get(dir / "k.pf0");
  std::vector<std::string> lines;
  for (size_t at = 0, e; (e = k.find('\n', at)) != std::string::npos; at = e + 1) lines.push_back(k.substr(at, e - at));
  ASSERT_GE(lines.size(), 3u) << k;
  std::string keysText;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string l = lines[i];
    if (!l.empty() && l.back() == '\r') l.pop_back();
    EXPECT_EQ(l.rfind("keys ", 0), 0u) << l;
    EXPECT_LE(l.size(), 75u) << l;
  }
}

// Each command's keys replay as one command of a pause, from where they were
// typed; the keys that typed the stop are not written.
TEST_F(PfFileCmd, AKeyRecordingPutsAPauseBeforeEachCommandsKeysAndDropsTheStop) {
  run(cat({0, 1}, file("r")));
  superMenuMode = 0;
  macRecordKey('a');
  superMenuMode = 1;  // the mode the first key was typed in counts
  executed("x");
  macRecordKey('b');
  executed("y");
  macRecordKey('s');  // typing the stop command
  run({1});
  superMenuMode = 0;
  std::string r = get(dir / "r.pf0");
  r.erase(std::remove(r.begin(), r.end(), '\r'), r.end());
  if (!r.empty() && r.back() == '\x1A') r.pop_back();
  EXPECT_EQ(r, "pause once command-line\nkeys \"a\"\npause once menus\nkeys \"b\"\n");
}

// The source editor's F1 asks for help when the help key is on and is
// never handed to the module's own editor keys; other keys are.
constexpr int kF2 = 316;
int helpCalls;
std::vector<int> moduleKeys;

TEST_F(PfFileCmd, FOneInTheSourceEditorAsksForHelp) {
  put(dir / "h.pf0", "shared x\nx = 1\n");
  keyUp.help = [] { return ++helpCalls; };
  int (*editKeyWas)(int) = moduleHooks.editKey;
  moduleHooks.editKey = [](int key) {
    moduleKeys.push_back(key);
    return 3;
  };
  struct Case {
    uint16_t helpOn;
    int calls;
  } cases[] = {{1, 1}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.helpOn);
    helpCalls = 0;
    moduleKeys.clear();
    keyHelpOn = c.helpOn;
    filecmdKeys = {KEY_F1, kF2, KEY_ESCAPE};
    run(cat(cat({4}, file("h")), {1}));  // edit only
    EXPECT_EQ(pfEditRuns, 1);
    pfEditRuns = 0;
    EXPECT_EQ(helpCalls, c.calls);
    EXPECT_EQ(std::count(moduleKeys.begin(), moduleKeys.end(), KEY_F1), 0);
    EXPECT_EQ(std::count(moduleKeys.begin(), moduleKeys.end(), kF2), 1);
  }
  keyHelpOn = 1;
  keyUpcallsReset();
  moduleHooks.editKey = editKeyWas;
}

// A project folder: the opener's flags with the start-up message and menu
// requests of the system preferences added; the module is left with code 3.
std::string openedFolder;
int shownFlags;
std::string shownStart;

TEST_F(PfFileCmd, AProjectFolderShowsItsStartDisplayAndLeaves) {
  pfFileUp.projOpen = [](const char* folder, char* startFile, int* flags) {
    openedFolder = folder;
    std::snprintf(startFile, FILE_PATH_MAX, "%s", "menu.rcm");
    *flags |= 2;
  };
  pfFileUp.startDisplay = [](int flags, const char* startFile) {
    shownFlags = flags;
    shownStart = startFile;
  };
  struct Case {
    uint16_t prefs;
    int flags;
  } cases[] = {{0, 2}, {0x10, 3}, {0x20, 2}, {0x30, 3}, {0xC000, 2}};
  uint16_t prefsWas = sysPrefFlags;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefs);
    sysPrefFlags = c.prefs;
    shownFlags = -1;
    superExitCode = 0;
    superQuit = 0;
    run(cat({12}, text("/projects/a")));
    EXPECT_EQ(openedFolder, "/projects/a/");
    EXPECT_EQ(shownFlags, c.flags);
    EXPECT_EQ(shownStart, "menu.rcm");
    EXPECT_EQ(superExitCode, 3);
    EXPECT_NE(superQuit, 0);
  }
  sysPrefFlags = prefsWas;
  superExitCode = 0;
  superQuit = 0;
}

TEST_F(PfFileCmd, TooManyKeysAreCut) {
  run(cat({0, 1}, file("m")));
  for (int i = 0; i < 7000; ++i) macRecordKey('a' + i % 26);
  pfMessages.clear();
  executed("x");
  EXPECT_NE(std::find(pfMessages.begin(), pfMessages.end(), 34864), pfMessages.end());
}

}  // namespace
