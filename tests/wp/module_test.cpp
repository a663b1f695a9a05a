// The word processor's start, dispatch, requests, key routers and status row
// on a headless screen: the hooks a start installs and a failed start puts
// back, commands reaching their slots, the pickers' answers, the status row's
// columns and the menu line's pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "core/file.h"
#include "lang/commands/cmd.h"
#include "lingo/spell.h"
#include "platform/cells.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/files/filecmd.h"
#include "supervisor/fti.h"
#include "supervisor/base/handover.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"
#include "supervisor/mainmenu.h"
#include "supervisor/loop/super.h"
#include "tests/common/built_names.h"
#include "tests/common/headless_screen.h"
#include "tests/wp/wp_support.h"
#include "widgets/fbtn.h"
#include "wp/model/cursor.h"
#include "wp/ui/dispatch.h"
#include "wp/ui/editloop.h"
#include "wp/files/files.h"
#include "wp/layout/reformat.h"
#include "wp/model/prefs.h"
#include "wp/ui/start.h"
#include "wp/edit/status.h"

namespace {


class Module : public WpScreenTest {
 protected:
  WpDocRec* d = nullptr;
  void SetUp() override {
    WpScreenTest::SetUp();
    moduleHooks.request = wpRequestRoute;
    const std::pair<int, const char*> texts[] = {
        {44, "Ins"}, {45, "Ovr"}, {46, "Mode "}, {70, "Document:"}, {71, "Text:"},
        {188, "Sec    Page    Line     Col    Font"}, {189, "%d %d %d %d %d%s"},
        {1195, "[[F1],Help] [[F2],More]"}, {1196, "[[F2],Two]"}, {2010, "m2010"}, {2064, "m2064"},
    };
    for (const auto& [n, t] : texts) wpTestMessageSet(n, t);
    for (int n : {1194, 1192, 1190, 1188, 67, 65, 63, 61, 59, 57, 55, 53, 51})
      wpTestMessageSet(n, ("[[F2],P" + std::to_string(n) + "]").c_str());
    d = use(build("format 1: ruler=0 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
                  "pf pe fmt=1 : one<eol>\n"
                  "pf pe fmt=1 : two<eod>\n"));
    wpCtx.cx_cur.cu_line = wpTestLine(d, 1);
    wpCtx.cx_winCopy.wr_top = 2;
    wpCtx.cx_winCopy.wr_bottom = 19;
    wpCtx.cx_cur.cu_row = 2;
    wpCursorLineStart();
  }
  void TearDown() override {
    wpMenuLineFree();
    wpModuleActive = 0;
    WpScreenTest::TearDown();
  }
};

// ---- dispatch -------------------------------------------------------------------------------
std::vector<int> ran;
int abortSeen, runningSeen;
template <int N>
void recordSlot() {
  ran.push_back(N + WP_CMD_FIRST);
  abortSeen = wpCtx.cx_abort;
  runningSeen = wpCtx.cx_cmdRunning;
}
template <size_t... I>
void fillSlots(std::index_sequence<I...>) {
  ((wpCmdTable[I] = recordSlot<static_cast<int>(I)>), ...);
}

TEST_F(Module, CommandsReachTheirSlots) {
  fillSlots(std::make_index_sequence<WP_CMD_COUNT>{});
  WpLineNode* marked = wpTestLine(d, 1);
  for (int code = 40; code <= 87; ++code) {
    ran.clear();
    wpCtx.cx_abort = 1;
    wpSel.sl_start = wpSel.sl_end = marked;
    wpCommandDispatch(code);
    ASSERT_EQ(ran, std::vector<int>{code});
    EXPECT_EQ(abortSeen, 0);
    EXPECT_EQ(runningSeen, 1);
    EXPECT_EQ(wpCtx.cx_cmdRunning, 0);
    EXPECT_EQ(wpSel.sl_start, nullptr);
  }
  // Outside the table: no handler runs, the modes are drawn, the block cleared.
  wpModuleActive = 1;
  for (int code : {39, 88}) {
    ran.clear();
    wpSel.sl_start = wpSel.sl_end = marked;
    scrFillRow(25, 7);
    wpCommandDispatch(code);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(wpSel.sl_start, nullptr);
    EXPECT_EQ(wpSel.sl_end, nullptr);
    EXPECT_EQ(wpTestRowText(25).substr(69), "Mode Ins");
  }
  // A slot without its handler beeps.
  wpCmdTable[0] = nullptr;
  wpCommandDispatch(40);
  EXPECT_EQ(wpTestBeeps, 1);
}

TEST_F(Module, TheExitCommandLeavesWithItsCode) {
  struct Case {
    uint8_t byte;
    int exitCode;
  } cases[] = {{255, SUPER_EXIT_END}, {1, 1}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    const uint8_t stream[] = {c.byte, 0};
    cmdCursor = stream;
    superQuit = 0;
    wpModuleActive = 1;
    wpCommandDispatch(2);
    EXPECT_EQ(superExitCode, c.exitCode);
    EXPECT_EQ(superQuit, 1);
    EXPECT_EQ(wpModuleActive, 0);
    EXPECT_EQ(superCommandHandler, nullptr);
  }
  cmdCursor = nullptr;
}

// The services the main menu runs reach the word processor's shared codes:
// the file manager (5, 6), the text editor (8), the calculator (9) and screen
// forms (12); 19 runs the procedure of the user's own word just chosen with
// the start-up procedures' flag and asks for the repaint after it. None beeps.
std::vector<std::string> served;
TEST_F(Module, SharedCommandsReachTheirServices) {
  served.clear();
  mnuUp.editor = [] { served.push_back("editor"); };
  mnuUp.calculator = [] { served.push_back("calculator"); };
  mnuUp.formCommand = [] { served.push_back("forms"); };
  mnuUp.runMenuEntryProc = [](int flag) { served.push_back("own word " + std::to_string(flag)); };
  static int sub;
  fileCmdUp.nextByte = [] { return sub; };  // the data-folder command
  fileCmdUp.paramText = [] { return static_cast<const char*>("/tmp"); };
  superRefreshHook = [] {
    served.push_back("files " + std::to_string(sub));
    return 0;
  };
  char dataFolder[FILE_DIR_MAX], workFolder[FILE_DIR_MAX];
  std::memcpy(dataFolder, fileFolderTable[FOLDER_DATA], sizeof dataFolder);
  std::memcpy(workFolder, fileFolderTable[FOLDER_WORK], sizeof workFolder);
  const int savedFlag = ftiOpts.procFlag;
  ftiOpts.procFlag = 1;
  sub = 4;
  for (int code : {5, 6, 8, 9, 12}) wpCommandDispatch(code);
  wpRepaintAfterProc = 0;
  superRepaint = 0;
  wpCommandDispatch(19);
  EXPECT_EQ(served, (std::vector<std::string>{"files 4", "files 4", "editor", "calculator", "forms", "own word 1"}));
  EXPECT_EQ(wpRepaintAfterProc, 1);
  EXPECT_EQ(superRepaint, 1);
  EXPECT_EQ(wpTestBeeps, 0);
  ftiOpts.procFlag = savedFlag;
  std::memcpy(fileFolderTable[FOLDER_DATA], dataFolder, sizeof dataFolder);
  std::memcpy(fileFolderTable[FOLDER_WORK], workFolder, sizeof workFolder);
  mnuUpcallsReset();
  fileCmdUpcallsReset();
  superHookGlobalsReset();
  wpRepaintAfterProc = 0;
  superRepaint = 0;
}

// A save whose writer fails gives the status row back: the writer's notice
// does not stay beside the failure's message.
TEST_F(Module, AFailedSaveGivesTheStatusRowBack) {
  wpTestMessageSet(110, "Saving ...");
  wpTestMessageSet(2007, "m2007");
  const std::string file = "/tmp/korve-wpsave-" + std::to_string(getpid()) + ".doc";
  ASSERT_TRUE(fileBuildName(file.c_str(), FOLDER_AS_TYPED, nullptr, &d->dc_file));
  WpTextChunk* header = d->dc_head->ln_text;
  d->dc_head->ln_text = nullptr;  // the writer refuses a document without its header
  d->dc_changed = WP_CHANGED;
  EXPECT_EQ(wpSaveWrite(d), 0);
  d->dc_head->ln_text = header;
  EXPECT_STREQ(msgLastText, "m2007");
  EXPECT_EQ(d->dc_changed, WP_CHANGED);
  const std::string row = wpTestRowText(25);
  EXPECT_EQ(row.find("Saving"), std::string::npos) << row;
  EXPECT_EQ(row.rfind("Document:", 0), 0u) << row;
  std::remove(file.c_str());
}

// ---- requests -------------------------------------------------------------------------------
int16_t kindSeen, fixedSeen, trimSeen;
int markFake() {
  kindSeen = wpSelKind;
  fixedSeen = wpSel.sl_kindFixed;
  trimSeen = wpSel.sl_trim;
  return 1;
}
int keywordFake(char* out, int cap) {
  std::snprintf(out, static_cast<size_t>(cap), "%s", "word 3");
  return 1;
}

TEST_F(Module, PickersTakeTheirKindsAndTrim) {
  wpRequests.markByKeys = markFake;
  wpRequests.rangeKeyword = keywordFake;
  struct Case {
    int type;
    int kind, fixed, trim;
  } cases[] = {{124, 1, 1, 1}, {24, 1, 1, 0}, {25, 1, 0, 0}, {27, 2, 1, 0}, {128, 3, 1, 1}};
  char prompt[] = "Block:";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    kindSeen = fixedSeen = trimSeen = -1;
    EXPECT_EQ(superRequest(c.type, prompt), 1);
    EXPECT_EQ(kindSeen, c.kind);
    EXPECT_EQ(fixedSeen, c.fixed);
    EXPECT_EQ(trimSeen, c.trim);
    EXPECT_STREQ(superReplyText(), "word 3");
  }
  // 101 is the window picker's type 1 with trim: not a picker, no answer.
  EXPECT_EQ(superRequest(101, prompt), 0);
  EXPECT_STREQ(superReplyText(), "");
  // A request whose handler the program does not have answers as Escape.
  EXPECT_EQ(superRequest(22, prompt), 0);
  EXPECT_EQ(superReplyCancel, 1);
  EXPECT_EQ(superRequest(9, prompt), 0);
  EXPECT_EQ(superReplyCancel, 0);
}

TEST_F(Module, ThePromptRequestEditsEightyCharacters) {
  char prompt[] = "Text to index:";
  std::string typed(90, 'x');
  for (char ch : typed) wpTestKeys({ch});
  wpTestKeys({WP_KEY_ENTER});
  EXPECT_EQ(superRequest(14, prompt), 1);
  EXPECT_EQ(std::string(superReplyText()), std::string(80, 'x'));
  EXPECT_STREQ(msgLastText, "Text to index:");
  wpTestKeys({'a', WP_KEY_ESC});
  EXPECT_EQ(superRequest(14, prompt), 0);
  EXPECT_EQ(superReplyCancel, 1);
  EXPECT_STREQ(superReplyText(), "");
}

TEST_F(Module, TheSectionNumberPrompt) {
  char prompt[] = "Section:";
  wpCtx.cx_cur.cu_sectNum = 4;
  struct Case {
    const char* what;
    std::vector<int> keys;
    const char* reply;
    int cancel, beeps;
  } cases[] = {
      {"nothing typed", {WP_KEY_ENTER}, "4", 0, 0},
      {"a sixth digit beeps", {'1', '2', '3', '4', '5', '6', WP_KEY_ENTER}, "12345", 0, 1},
      {"Backspace with nothing typed beeps", {WP_KEY_BACKSPACE, '7', WP_KEY_ENTER}, "7", 0, 1},
      {"Backspace takes the last digit", {'8', '9', WP_KEY_BACKSPACE, WP_KEY_ENTER}, "8", 0, 0},
      {"Escape", {'2', WP_KEY_ESC}, "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wpTestBeeps = 0;
    for (int k : c.keys) wpTestKeys({k});
    wpRequestRoute(12, prompt);
    EXPECT_STREQ(superReplyText(), c.reply);
    EXPECT_EQ(superReplyCancel, c.cancel);
    EXPECT_EQ(wpTestBeeps, c.beeps);
    EXPECT_EQ(wpCtx.cx_cur.cu_line, wpTestLine(d, 1));  // the marker brought it back
    EXPECT_FALSE(wpLineHasMarker(wpTestLine(d, 1)));
    superReplyText()[0] = '\0';
  }
}

// ---- status row and keys -------------------------------------------------------------------
TEST_F(Module, FontIndicator) {
  struct Case {
    int code, fontSwitch;
    const char* shown;
  } cases[] = {{0x45, 0, "5U"}, {0x03, 0, "3"}, {0x25, 0, "5B"}, {0x65, 0, "5BU"}, {0x45, 1, "*"}, {0x00, 1, "*"}};
  for (const Case& c : cases) {
    d->dc_fontDefault = static_cast<uint8_t>(c.code);
    wpCtx.cx_fontSwitch = static_cast<int16_t>(c.fontSwitch);
    scrFillRow(25, 7);
    wpFontIndicator();
    EXPECT_EQ(wpTestRowText(25).substr(64), c.shown) << c.code;
  }
}

TEST_F(Module, StatusLineColumns) {
  wpCtx.cx_cur.cu_sectNum = 2;
  wpCtx.cx_cur.cu_pageNum = 14;
  wpCtx.cx_cur.cu_pageLine = 3;
  wpCtx.cx_cur.cu_col = 12;
  wpCtx.cx_cur.cu_font = 0x21;
  std::snprintf(d->dc_name, sizeof d->dc_name, "%s", "letter");
  d->dc_file = FileRec{};
  wpStatusLine();
  const std::string row = wpTestRowText(25);
  EXPECT_EQ(row.rfind("Document: letter", 0), 0u) << row;
  struct Col {
    int col;
    const char* text;
  } cols[] = {{20, "Sec2"}, {27, "Page14"}, {35, "Line3"}, {44, "Col12"}, {51, "Font1B"}, {70, "Mode Ins"}};
  for (const Col& c : cols) EXPECT_EQ(row.substr(c.col - 1, std::strlen(c.text)), c.text) << row;
  // The description-line preference off: the status line draws nothing.
  uiUp.descLineOn = [] { return 0; };
  scrFillRow(25, 7);
  wpStatusLine();
  EXPECT_EQ(wpTestRowText(25), "");
  uiUpcallsReset();
}

TEST_F(Module, KeysOfTheRouters) {
  // Insert twice: the mode and the indicator as they were.
  wpModuleActive = 1;
  const int mode = uiUp.setting(UI_SET_INSERT);
  wpShowModes();
  const std::string before = wpTestRowText(25);
  for (int i = 0; i < 2; ++i) {
    keyCurrent = WP_KEY_INSERT;
    EXPECT_EQ(wpMenuKeys(), 6);
    EXPECT_EQ(uiUp.setting(UI_SET_INSERT), i == 0 ? !mode : mode);
  }
  EXPECT_EQ(wpTestRowText(25), before);
  // A table-row key on a line outside tables: nothing moves, the key is taken.
  keyCurrent = 352;
  WpLineNode* line = wpCtx.cx_cur.cu_line;
  EXPECT_EQ(wpCursorKeys(), 1);
  EXPECT_EQ(wpCtx.cx_cur.cu_line, line);
  // A movement the program does not have yet is not taken.
  keyCurrent = 329;
  EXPECT_EQ(wpCursorKeys(), 0);
  // Down is: the cursor on the next line.
  keyCurrent = 336;
  EXPECT_EQ(wpCursorKeys(), 1);
  EXPECT_EQ(wpCtx.cx_cur.cu_line, wpTestLine(d, 2));
  // Command mode: a cursor key gives 6, another key the menu router's answer.
  EXPECT_EQ(wpCmdModeKeys(328), 6);
  EXPECT_EQ(wpCmdModeKeys(0xF205), 5);
}

const KeyNameEntry kKeyNames[] = {{315, "f1"}, {316, "f2"}};

TEST_F(Module, TheMenuLinePagesForwardAndBack) {
  keyNameTableSet(kKeyNames, 2);
  fbtnInstall();
  wpMenuLine();
  ASSERT_NE(wpMenuRing, nullptr);
  EXPECT_EQ(mbtnBarPageNo(wpMenuRing), 1);
  keyCurrent = WP_KEY_MENU_NEXT;
  EXPECT_EQ(wpMenuKeys(), 6);
  EXPECT_EQ(mbtnBarPageNo(wpMenuRing), 2);
  keyCurrent = WP_KEY_MENU_PREV;
  wpMenuKeys();
  wpMenuKeys();
  EXPECT_EQ(mbtnBarPageNo(wpMenuRing), 15);  // back past the first: the last of the fifteen
  for (int i = 0; i < 15; ++i) {
    keyCurrent = WP_KEY_MENU_NEXT;
    wpMenuKeys();
  }
  EXPECT_EQ(mbtnBarPageNo(wpMenuRing), 15);
  EXPECT_EQ(wpTestRowText(24), "P51");
  wpMenuLineFree();
  btnWidgetReset();
  keyNameTableSet(nullptr, 0);
}

TEST_F(Module, TellingTheUserWaitsForAKey) {
  wpTestMessageSet(1152, "Lines were removed");
  wpNoticePending = 1;
  wpTestKeys({'x'});
  wpCoreUp.redisplay = [](int, int) { wpTestCalls.push_back("repaint"); };
  wpTestCalls.clear();
  wpTellUser();
  EXPECT_EQ(wpNoticePending, 0);
  EXPECT_EQ(wpTestCalls, std::vector<std::string>{"repaint"});
  EXPECT_EQ(wpTestKeysLeft(), 0);  // the key was taken
}

// ---- start --------------------------------------------------------------------------------
int noPrinter(PrInfo* info) {
  *info = PrInfo{};
  return 0;
}
int aPrinter(PrInfo* info) {
  *info = PrInfo{};
  info->pi_hres = info->pi_vres = 300;
  return 1;
}

class Start : public Module {
 protected:
  char savedHome[FILE_DIR_MAX];
  void SetUp() override {
    Module::SetUp();
    std::memcpy(savedHome, fileFolderTable[4], sizeof savedHome);
    std::snprintf(fileFolderTable[4], sizeof fileFolderTable[4], "%s", KORVE_SOURCE_ROOT "/resources/startup/");
    superPrint.getInfo = aPrinter;
    wpTestPrinter.fonts = {{"Typewriter", 30, {}}};
    wpDocList = nullptr;
    wpCtx.cx_doc = nullptr;
    superHandClearAll();
  }
  void TearDown() override {
    if (wpModuleActive) {
      superExitCode = 0;
      wpExit();
    }
    std::memcpy(fileFolderTable[4], savedHome, sizeof savedHome);
    superPrintReset();
    superHandClearAll();
    Module::TearDown();
  }
};

// A recording of the procedure recorder ends when the module is left: the
// procedure-file command runs once, with the module-quit flag up.
int fileCommandRuns, fileCommandQuit;
TEST_F(Start, LeavingEndsARecording) {
  ASSERT_EQ(wpModuleStart(), 1) << msgLastText;
  superUp.pfRecording = [] { return 1; };
  mnuUp.pfFileCommand = [] {
    ++fileCommandRuns;
    fileCommandQuit = superQuit;
  };
  fileCommandRuns = fileCommandQuit = 0;
  superExitCode = 0;
  wpExit();
  superUpcallsReset();
  mnuUpcallsReset();
  EXPECT_EQ(fileCommandRuns, 1);
  EXPECT_EQ(fileCommandQuit, 1);
  EXPECT_EQ(wpModuleActive, 0);
}

TEST_F(Start, WithoutHandOver) {
  auto evalDefault = moduleHooks.evalText;
  ASSERT_EQ(wpModuleStart(), 1) << msgLastText;
  ASSERT_NE(wpCtx.cx_doc, nullptr);
  EXPECT_EQ(wpDocList, wpCtx.cx_doc);
  EXPECT_EQ(wpCtx.cx_doc->dc_next, nullptr);
  EXPECT_STREQ(wpCtx.cx_doc->dc_name, wpTestUntitled);
  ASSERT_NE(wpCtx.cx_win, nullptr);
  EXPECT_EQ(wpCtx.cx_win->wr_number, 1);
  EXPECT_EQ(wpCtx.cx_cur.cu_line, wpTestLine(wpCtx.cx_doc, 1));
  // The hooks.
  EXPECT_EQ(superCommandHandler, wpCommandDispatch);
  EXPECT_EQ(superMenuHandler, wpEditLoop);
  EXPECT_EQ(moduleHooks.evalText, wpCurrentFiles);
  EXPECT_EQ(moduleHooks.info, wpModuleInfo);
  EXPECT_EQ(moduleHooks.request, wpRequestRoute);
  EXPECT_NE(moduleHooks.repaint, nullptr);
  EXPECT_NE(moduleHooks.commandKeys, nullptr);
  EXPECT_EQ(keyIdleHook, wpIdleKeyPeek);
  EXPECT_EQ(msgDescNumber, 1003);
  // The preferences of the installed file.
  EXPECT_EQ(wpCtx.cx_prefs->pf_left, 720);
  EXPECT_EQ(wpCtx.cx_prefs->pf_right, 9360);
  EXPECT_EQ(wpCtx.cx_prefs->pf_pitch, 10);
  // The window: one row below the work area's top.
  EXPECT_EQ(wpCtx.cx_win->wr_top, ScreenLayout[LAY_FIRST_ROW] + 1);
  // The linguistic engines have the work-file name buffer and the preset language.
  EXPECT_NE(lingState.workName, nullptr);
  EXPECT_EQ(lingState.defaultLanguage, wpCtx.cx_prefs->pf_lingA);
  // Leaving puts the supervisor's stubs back.
  superExitCode = 0;
  wpExit();
  EXPECT_EQ(superCommandHandler, nullptr);
  EXPECT_EQ(moduleHooks.evalText, evalDefault);
  EXPECT_NE(moduleHooks.request, wpRequestRoute);
  EXPECT_EQ(keyIdleHook, nullptr);
  EXPECT_EQ(wpDocList, nullptr);
  EXPECT_EQ(wpModuleActive, 0);
  EXPECT_EQ(lingState.workName, nullptr);
}

// The module's repaint hook repaints every window of the current document:
// the current one cleared first and with its frame, the status row drawn, and
// the procedure's repaint request answered.
TEST_F(Start, TheRepaintHookRepaintsEveryWindow) {
  ASSERT_EQ(wpModuleStart(), 1) << msgLastText;
  wpRepaintAfterProc = 1;
  scrFillRow(25, 7);
  wpTestCalls.clear();
  EXPECT_EQ(moduleHooks.repaint(), 0);
  EXPECT_EQ(wpRepaintAfterProc, 0);
  std::vector<std::string> paints;
  for (const std::string& c : wpTestCalls)
    if (c.rfind("redisplay", 0) == 0) paints.push_back(c);
  EXPECT_EQ(paints, std::vector<std::string>{"redisplay 1 1"});
  EXPECT_EQ(wpTestRowText(25).rfind("Document:", 0), 0u) << wpTestRowText(25);
}

TEST_F(Start, TheRulerRowMovesTheFirstTextRow) {
  // A preferences file with the ruler row on, in a folder of its own.
  std::string dir = std::string("/tmp/korve-wpstart-") + std::to_string(getpid());
  std::string copy = "mkdir -p " + dir + " && cp " KORVE_SOURCE_ROOT "/resources/startup/wp*.def " + dir +
                     " && sed -i '/^m\\[40\\]/{n;s/.*/1/}' " + dir + "/wppref.def";
  ASSERT_EQ(system(copy.c_str()), 0);
  std::snprintf(fileFolderTable[4], sizeof fileFolderTable[4], "%s/", dir.c_str());
  ASSERT_EQ(wpModuleStart(), 1) << msgLastText;
  EXPECT_EQ(wpCtx.cx_win->wr_top, ScreenLayout[LAY_FIRST_ROW] + 2);
  EXPECT_EQ(wpCtx.cx_win->wr_rulerRows, 1);
  EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

TEST_F(Start, FailedStartsLeaveForTheMainMenu) {
  struct Case {
    const char* what;
    int printer;
    const char* folder;
    const char* message;
  } cases[] = {
      {"no printer summary", 0, KORVE_SOURCE_ROOT "/resources/startup/", "m2010"},
      {"no preferences file", 1, "/nonexistent/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    superPrint.getInfo = c.printer ? aPrinter : noPrinter;
    std::snprintf(fileFolderTable[4], sizeof fileFolderTable[4], "%s", c.folder);
    superQuit = 0;
    superExitCode = SUPER_EXIT_END;
    msgLastText[0] = '\0';
    EXPECT_EQ(wpModuleStart(), 0);
    EXPECT_EQ(superQuit, 1);
    EXPECT_EQ(superExitCode, 0);
    EXPECT_EQ(wpModuleActive, 0);
    EXPECT_EQ(superCommandHandler, nullptr);
    EXPECT_EQ(wpCtx.cx_doc, nullptr);
    if (c.message) {
      EXPECT_STREQ(msgLastText, c.message);
    }
  }
}

// The loader of the document files until they exist: the file's first line
// becomes the document's text.
int fakeLoads;
int fakeLoader(WpDocRec* doc, FileRec* file) {
  ++fakeLoads;
  return doc && file && (file->flags & FILE_OPEN) ? 1 : 0;
}
int failingLoader(WpDocRec*, FileRec*) { return 0; }

TEST_F(Start, HandedOverDocuments) {
  char temp[FILE_PATH_MAX];
  ASSERT_EQ(fileTempDir(temp, sizeof temp), 1);
  struct Case {
    const char* what;
    int inTemp, loads;
    int (*loader)(WpDocRec*, FileRec*);
    int gone;
  } cases[] = {
      {"from the temporary folder", 1, 1, fakeLoader, 1},
      {"from elsewhere", 0, 1, fakeLoader, 0},
      {"a failed load", 1, 1, failingLoader, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = c.inTemp ? std::string(temp) + "handed.doc"
                                : std::string("/tmp/korve-wphand-") + std::to_string(getpid()) + ".doc";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("text", f);
    std::fclose(f);
    ASSERT_EQ(superHandSet(HAND_FILE, path.c_str()), 1);
    wpStart.loadFile = c.loader;
    fakeLoads = 0;
    ASSERT_EQ(wpModuleStart(), 1) << msgLastText;
    ASSERT_NE(wpCtx.cx_doc, nullptr);
    if (c.loader == fakeLoader) {
      EXPECT_EQ(wpCtx.cx_doc->dc_changed, WP_CHANGED);
      EXPECT_EQ(wpCtx.cx_doc->dc_file.path[0], '\0');
      EXPECT_STREQ(wpCtx.cx_doc->dc_name, wpTestUntitled);
    }
    EXPECT_EQ(wpDocList, wpCtx.cx_doc);
    EXPECT_EQ(wpDocList->dc_next, nullptr);
    EXPECT_EQ(access(path.c_str(), F_OK) != 0, c.gone == 1);
    std::remove(path.c_str());
    superExitCode = 0;
    // Kept unsaved: leaving asks nothing about it.
    wpCtx.cx_doc->dc_changed = 0;
    wpExit();
  }
  // A file that cannot be opened: message 34889, the untitled document stays.
  wpTestMessageSet(34889, "m34889");
  ASSERT_EQ(superHandSet(HAND_FILE, "/nonexistent/x.doc"), 1);
  ASSERT_EQ(wpModuleStart(), 1);
  EXPECT_STREQ(msgLastText, "m34889");
  EXPECT_NE(wpCtx.cx_doc, nullptr);
}

}  // namespace

