// The supervisor loop, the module switch with its hook resets, the command
// step and the command history. One pass of the loop is one module visit; the
// exit code a module leaves decides the next pass. Every pass starts with exit
// code 9999, so a module that only quits ends the program: a module that wants
// the main menu must set 0.
#include "supervisor/loop/super.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/strtab.h"
#include "core/timer.h"
#include "platform/scr.h"
#include "supervisor/loop/cmdmenu.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"

// ---------------------------------------------------------------------------
// Fallbacks of the upcalls

static void upMsgError(int number, const char* arg) {
  const char* text = msgGetText(number, nullptr);
  std::fprintf(stderr, "Korvelune: %s%s%s\n", text && *text ? text : "message", arg ? " " : "", arg ? arg : "");
}
static void upMsgInfo(int number) { upMsgError(number, nullptr); }
static void upMsgClear() { scrFillRow(ScreenLayout[LAY_MSG_ROW], scrColorRoles[ROLE_STANDARD]); }
static void upNothing() {}
static int upLineEdit(int, int, char*, int, int (*)(void*)) { return 0; }
static int upMenuInput() { return 4; }
static int upCompile(const char*, uint8_t*, int) { return 0; }
// Without the short-line record a typed line compiles as any line.
static int upCompileTyped(const char* text, uint8_t* out, int size, CmdLineStep*, int* count) {
  *count = 0;
  return superUp.cmdCompile(text, out, size);
}
static const uint8_t* superOwnCursor;
static const uint8_t** upCursor() { return &superOwnCursor; }
static int upZero() { return 0; }
static void upText(const char*) {}
static void upInt(int) {}
// Without the procedure language a procedure cannot run: the error tone.
static int upRun(const char*, int) {
  noiseError();
  return 0;
}
static void upMainMenu(int start) { superMainMenuStandIn(start); }

static constexpr SuperUpcalls superUpFallbacks{
    upMsgError, upMsgInfo,   upMsgClear, upNothing, upNothing, upNothing,  // messages
    upLineEdit,                                                           // edit field
    upMenuInput, upCompile,  upCursor,   upNothing,                       // command language
    upZero,     upZero,      upZero,     upText,    upInt,     upNothing,  // procedures, recorder
    upRun,      upInt,       upNothing,  upNothing, upNothing,
    upInt,      upNothing,                                                // voice, speech
    upMainMenu, upZero,  upInt,
    upZero,     upCompileTyped};
SuperUpcalls superUp = superUpFallbacks;

void superUpcallsReset() { superUp = superUpFallbacks; }

// ---------------------------------------------------------------------------
// Module start routines

SuperModuleStartFn superModuleStarts[SUPER_MODULES + 1] = {
    nullptr, superModuleStartMissing, superModuleStartMissing, superModuleStartMissing, superModuleStartMissing};

void superModuleStartMissing() {
  superExitCode = 0;
  superQuit = 1;
}

void superModuleStartsReset() {
  superModuleStarts[0] = nullptr;
  for (int m = 1; m <= SUPER_MODULES; ++m) superModuleStarts[m] = superModuleStartMissing;
}

// ---------------------------------------------------------------------------
// Module switch

static int superKeysNone(int) { return 0; }

void superModuleSwitch() {
  superUp.voiceModuleState(superModule);
  if (superModule >= 1 && superModule <= SUPER_MODULES) {
    SuperModuleStartFn start = superModuleStarts[superModule];
    (start ? start : superModuleStartMissing)();
    return;
  }
  superMenuMode = 0;
  superHookGlobalsReset();
  superHooksReset();
  superUp.calcModuleFnReset();
  superUp.ttsModuleReset();
  superRepaint = 1;
  superUp.moduleGlobalsClear();
}

void superModeChanged() {
  // The word processor's top button row shows in menu mode only.
  if (superModule == 2) superUp.wpTopButtons(superMenuMode);
}

void superPopAll() {
  // Bounded: the stack never holds more tables than this.
  for (int n = 0; n < 1000 && ovTable && ovTable != &ovCommandTable; ++n)
    if (!ovPush(-1, nullptr, nullptr, nullptr)) break;
  // A pop past the base table restores the hooks saved with it, which a base
  // load never sets: keep slot 6 callable.
  if (!moduleHooks.commandKeys) moduleHooks.commandKeys = superKeysNone;
}

// ---------------------------------------------------------------------------
// The command step

// A line that carried a password: wiped with the reply it came through.
static void superForgetSecret() {
  std::memset(cmdLineBuffer, 0, sizeof cmdLineBuffer);
  std::memset(superReplyText(), 0, SUPER_REPLY_SIZE);
  cmdLineSecret = 0;
}

void execCommandStep() {
  superErrorFlag = 0;
  superRepaint = 0;
  evalHookRequest = 0;
  msgBox.link = 0;
  superCmdResult = 0;
  const uint8_t** cursor = superUp.cmdCursor();
  int command = (cursor && *cursor) ? **cursor : 0;
  if (cursor && *cursor) ++*cursor;
  if (superCommandHandler) superCommandHandler(command);
  if (evalHookRequest) superHookRestore();
  int running = superUp.pfRunning();
  if (!running) {
    superCmdMsgLink = msgBox.link;
    if (superCmdMsgLink) superLastMsgLink = superCmdMsgLink;
  }
  if (superErrorFlag) superErrorHook();
  int secret = cmdLineSecret;
  if (superUp.pfRecording()) {
    superUp.recRecord(secret ? -1 : 0);
    superUp.recSuppressClear();
  }
  if (!running && cmdLineBuffer[0] && !secret) superHistoryAdd(cmdLineBuffer);
  if (secret) superForgetSecret();
  if (superRepaint) moduleHooks.repaint();
  superRepaint = 0;
  superErrorFlag = 0;
  if (!superQuit) superPostCommand();
}

// A typed line that stopped short, kept for the command menu to go on from.
static struct {
  char line[SUPER_LINE];
  CmdLineStep steps[SUPER_LINE_STEPS];
  int count;
} superShort;

int superLineCompile(uint8_t* code, int size) {
  std::memset(&superShort, 0, sizeof superShort);
  int count = 0;
  int len = superUp.cmdCompileTyped(cmdLineBuffer, code, size, superShort.steps, &count);
  if (len >= 0) return len;
  if (count <= 0 || count > SUPER_LINE_STEPS) return 0;
  superShort.count = count;
  std::memcpy(superShort.line, cmdLineBuffer, sizeof superShort.line);
  superShort.line[SUPER_LINE - 1] = '\0';
  return -1;
}

int superLineContinue() {
  int r = cmdMenuContinue(superShort.line, superShort.steps, superShort.count);
  std::memset(&superShort, 0, sizeof superShort);  // it may have held a password
  return r;
}

// Result 2: compile the command line and run it; 0 when its words stopped
// short of a command (nothing ran: the caller asks for the rest). A line
// whose words reach a password parameter is secret from then on, typed or
// built by the menu.
static int superRunLine() {
  uint8_t code[SUPER_LINE];
  int len = superLineCompile(code, sizeof code);
  if (len < 0) return 0;
  if (superUp.cmdSecret()) cmdLineSecret = 1;
  if (len > 0) {
    *superUp.cmdCursor() = code;
    superUp.msgClear();
    if (superUp.recKind() == 2) superUp.recRecord(1);
    execCommandStep();
    superCommandRan = 1;
    *superUp.cmdCursor() = nullptr;  // the compiled bytes lived on this stack
    std::memset(code, 0, sizeof code);
  } else if (cmdLineSecret) {
    superForgetSecret();  // a failed password line is not kept for editing
  } else {
    superHistoryAdd(cmdLineBuffer);
  }
  if (superBackToMenu) {
    superMenuMode = 1;
    superModeChanged();
    superBackToMenu = 0;
  }
  return 1;
}

void superAct(int result) {
  for (;;) {
    switch (result) {
      case 0:
        superMenuMode = superMenuMode ? 0 : 1;
        superModeChanged();
        return;
      case 1:
        if (superMenuMode) superBackToMenu = 1;
        superMenuMode = 0;
        superModeChanged();
        result = superUp.cmdMenuInput();
        if (result == 0 && superMenuMode) return;
        continue;
      case 2:
        if (superRunLine()) return;
        // The words stopped short: the command menu asks for the rest, in
        // command mode as for result 1, and its result is acted on.
        if (superMenuMode) superBackToMenu = 1;
        superMenuMode = 0;
        superModeChanged();
        result = superLineContinue();
        if (result == 0 && superMenuMode) return;
        continue;
      case 3:
        superMenuMode = 0;
        superModeChanged();
        return;
      case 4:
        superMenuMode = 1;
        superModeChanged();
        superBackToMenu = 0;
        return;
      default:
        return;
    }
  }
}

// ---------------------------------------------------------------------------
// Entering a module

// The main menu's pass: reset, its base table, its start and repaint. The
// main menu runs even when its base table cannot be loaded: failing the pass
// would come straight back here with exit code 0, for ever.
static int superEnterMainMenu() {
  superModuleSwitch();
  ovPush(SUPER_MAIN_TABLE, nullptr, moduleHooks.commandKeys, superCommandHandler);
  superUp.mainMenuStart(0);
  moduleHooks.repaint();
  return 1;
}

static int superModuleFailed() {
  superUp.msgError(SUPER_MSG_NO_MODULE, nullptr);
  superExitCode = 0;
  return 0;
}

// A module visited before: only its file is opened again.
static int superEnterKnown(Overlay* ov) {
  ovSetModule(ov);
  char path[sizeof ov->fileName];  // ovOpen rewrites the name it is given
  std::memcpy(path, ov->fileName, sizeof path);
  if (!ovOpen(ov, path) || !ovPush(0, nullptr, moduleHooks.commandKeys, superCommandHandler)) {
    ovClose(ov);
    return superModuleFailed();
  }
  superSwitching = 0;
  superModuleSwitch();
  return 1;
}

// The first visit: find, open and load the module's overlay, push its table 0.
static int superEnterFirst(int module) {
  Overlay* ov = static_cast<Overlay*>(memAllocZero(sizeof(Overlay)));
  if (!ov) return superModuleFailed();
  Overlay* previous = ovModule;
  ovModule = ov;
  superSwitching = 1;
  const char* name = strTabName(&strTabModuleLibs, (module - 1) * 2);
  FileRec rec{};
  int ok = name && *name && fileFindSys(name, &rec, 0x2000, nullptr) && ovOpen(ov, rec.path) && ovLoad(ov, 1);
  if (ok) {
    ovSetModule(ov);
    ok = ovPush(0, nullptr, moduleHooks.commandKeys, superCommandHandler);
  }
  if (!ok) {
    ovSetModule(previous);  // no text of the failed overlay stays in use
    ovFree(ov);
    memFree(&ov);
    return superModuleFailed();
  }
  superSwitching = 0;
  superModuleSwitch();
  superModuleOverlays[module - 1] = ov;
  return 1;
}

static int superEnter() {
  if (superModule == 0) return superEnterMainMenu();
  Overlay* known = superModuleOverlays[superModule - 1];
  if (known) return superEnterKnown(known);
  return superEnterFirst(superModule);
}

// ---------------------------------------------------------------------------
// Inside and leaving a module

static void superMenuStep() {
  int recording = superUp.recKind() == 2 && superModule != 1;
  if (recording) {
    superUp.recWriteLine(msgGetText(SUPER_MSG_REC_MENU, nullptr));
    superUp.recRecord(1);
  }
  superCommandRan = 0;
  superUp.descLineDraw();
  int result = superMenuHandler();
  if (recording) {
    superUp.recRecord(0);
    superUp.recWriteLine(msgGetText(SUPER_MSG_REC_END, nullptr));
  }
  superAct(result);
}

static void superLeaveModule() {
  if (superModule != 0 && ovModule) ovClose(ovModule);
  superSwitching = 1;
  if (macCaptureState == 1) macRecordEnd();
  if (macChanged) macOfferSave();
}

// Makes the main menu's base table current again after everything was popped:
// loaded afresh, or else re-established empty (a popped table keeps no arrays).
static int superBaseAgain() {
  if (ovPush(SUPER_MAIN_TABLE, nullptr, moduleHooks.commandKeys, superCommandHandler)) return 1;
  ovMenuRelease(&ovBaseTable);
  std::memset(&ovBaseTable, 0, sizeof ovBaseTable);
  return ovPush(-1, &ovBaseTable, moduleHooks.commandKeys, superCommandHandler);
}

// Exit code 9999: 1 when the program ends; 0 when a closing procedure ran and
// left another exit code.
static int superClosing() {
  const char* p = superExitProc;
  while (p && *p == ' ') ++p;
  if (!p || !*p) return 1;
  superQuit = 0;
  superModule = 0;
  superPopAll();
  if (!superBaseAgain()) return 1;
  superExitCode = 0;
  superUp.mainMenuStart(1);
  superUp.pfRunProcedure(superExitProc, superUp.procStartFlag());
  return superExitCode == SUPER_EXIT_END;
}

void superLoop() {
  for (;;) {
    superExitCode = SUPER_EXIT_END;
    superQuit = 0;
    superPopAll();
    if (superEnter()) {
      for (int r; !superQuit;) {
        if (superMenuMode) {
          superMenuStep();
        } else {
          r = superUp.cmdMenuInput();
          superAct(r);
        }
      }
    }
    superLeaveModule();
    if (superExitCode == SUPER_EXIT_END && superClosing()) return;
    // Only 0..4 name a module; anything else would index past the overlay
    // table, so it counts as the main menu.
    int code = superExitCode >= 0 && superExitCode <= SUPER_MODULES ? superExitCode : 0;
    transitLeave();
    superModule = static_cast<int16_t>(code);
    superExitCode = SUPER_EXIT_END;
    transitEnter();
  }
}

// ---------------------------------------------------------------------------
// Transit: what is dropped and what is resumed when the module changes

static long superReplayPos;  // where a paused keystroke-file replay stopped

void transitLeave() {
  // The idle work belongs to the module being left: it must not run inside the next.
  keyIdleHook = nullptr;
  if (superUp.pfRunning()) superUp.pfResetRuntime(1);
  superUp.descOverrideClear();
  std::memcpy(fileFolderTable[0], fileFolderTable[5], sizeof fileFolderTable[0]);
  timerList = nullptr;  // the owners keep their timers; the list forgets them
  superUp.pfRelease();
  CmdHistory.index = CmdHistory.cursor = -1;
  CmdHistory.last[0] = '\0';
  FILE* kf = static_cast<FILE*>(keyFile.stream);
  if (kf && keyFile.mode == 1) {
    keyFileRecordEnd(1);
    std::fclose(kf);
    keyFile.stream = nullptr;
  } else if (kf && keyFile.mode == 2) {
    superReplayPos = std::ftell(kf);
    std::fclose(kf);
    keyFile.stream = nullptr;
  }
  for (int n = 0; n < 1000 && keyPlayList; ++n) keyFlush();
  macUndefineAll();
  superUp.pfTraceFree();
  superUp.varsRelease();
}

void transitEnter() {
  if (!superWorkBuffer()) superUp.msgError(SUPER_MSG_MEMORY, nullptr);
  if (keyFile.stream || !keyFile.name || (keyFile.mode != 1 && keyFile.mode != 2)) return;
  FILE* probe = std::fopen(keyFile.name, "rb");
  if (!probe) {
    superUp.msgError(SUPER_MSG_KF_GONE, keyFile.name);
    keyFile.mode = 0;
    return;
  }
  if (keyFile.mode == 2) {
    if (std::fseek(probe, superReplayPos, SEEK_SET) != 0) {
      std::fclose(probe);
      superUp.msgError(SUPER_MSG_KF_OPEN, nullptr);
      keyFile.mode = 0;
      return;
    }
    keyFile.stream = probe;
    return;
  }
  std::fclose(probe);
  keyFile.stream = std::fopen(keyFile.name, "ab");
  if (!keyFile.stream) {
    superUp.msgError(SUPER_MSG_KF_OPEN, nullptr);
    keyFile.mode = 0;
  }
}

// ---------------------------------------------------------------------------
// Command history

void superHistoryAdd(const char* text) {
  if (!CmdHistory.last[0]) CmdHistory.index = -1;
  std::strncpy(CmdHistory.last, text ? text : "", SUPER_LINE - 1);
  CmdHistory.last[SUPER_LINE - 1] = '\0';
  if (++CmdHistory.index > SUPER_HISTORY - 1) {
    std::memmove(CmdHistory.entry[0], CmdHistory.entry[1], sizeof CmdHistory.entry[0] * (SUPER_HISTORY - 1));
    CmdHistory.index = SUPER_HISTORY - 1;
  }
  std::memcpy(CmdHistory.entry[CmdHistory.index], CmdHistory.last, SUPER_LINE);
}

static int fieldKeyPlain(void*) { return keyCurrent; }
static char* fieldTextPlain(void* field) { return static_cast<char*>(field); }
static void fieldCursorPlain(void*, int) {}
SuperHistoryField superHistoryField = {fieldKeyPlain, fieldTextPlain, fieldCursorPlain};

int superHistoryKey(void* field) {
  int key = superHistoryField.key(field);
  int cursor = CmdHistory.cursor;
  if (key == SUPER_KEY_UP) --cursor;
  else if (key == SUPER_KEY_DOWN) ++cursor;
  else return 3;
  if (cursor > CmdHistory.index) cursor = CmdHistory.index;
  if (cursor < 0) cursor = 0;
  CmdHistory.cursor = static_cast<int16_t>(cursor);
  if (CmdHistory.index < 0 || (cursor == CmdHistory.index && !CmdHistory.last[0])) return 3;
  char* text = superHistoryField.text(field);
  if (!text) return 3;
  std::memcpy(text, CmdHistory.entry[cursor], SUPER_LINE);
  superHistoryField.setCursor(field, static_cast<int>(std::strlen(text)));
  return 2;
}

int superCommandPrompt(int number, char* buf, int max) {
  CmdHistory.cursor = CmdHistory.index;
  int promptRow = ScreenLayout[LAY_PROMPT_ROW], msgRow = ScreenLayout[LAY_MSG_ROW];
  int attr = scrColorRoles[ROLE_STANDARD];
  scrFillRow(promptRow, attr);
  scrPutString(msgGetText(SUPER_MSG_PROMPT, nullptr), attr, promptRow, 1);
  scrFillRow(msgRow, attr);
  const char* text = msgGetText(number, nullptr);
  int len = text ? static_cast<int>(std::strlen(text)) : 0;
  scrPutString(text ? text : "", attr, msgRow, 1);
  if (max > SUPER_LINE - 1) max = SUPER_LINE - 1;
  return superUp.lineEdit(msgRow, len + 2, buf, max, superHistoryKey);
}

// ---------------------------------------------------------------------------
// The main menu until its own menus exist

static int superStandInRepaint() {
  int attr = scrColorRoles[ROLE_INV_STANDARD];
  int row = ScreenLayout[LAY_FIRST_ROW], cols = ScreenLayout[LAY_COLUMNS];
  scrFillRow(row, attr);
  const char* title = msgGetText(SUPER_MSG_TITLE, nullptr);
  int len = title ? static_cast<int>(std::strlen(title)) : 0;
  scrPutString(title ? title : "", attr, row, (cols - len) / 2 + 1);
  return 0;
}

int superMainMenuStandInKeys() {
  for (;;) {
    int key = keyGet();
    if (key == 763) {  // Escape: leave the program
      superExitCode = SUPER_EXIT_END;
      superQuit = 1;
      return 5;  // no mode change
    }
  }
}

void superMainMenuStandIn(int) {
  superMenuHandler = superMainMenuStandInKeys;
  moduleHooks.repaint = superStandInRepaint;
}
