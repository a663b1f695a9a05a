// Entering and leaving the communications module: four start phases (work
// records and hooks, the terminal screen with the preferences and the session
// record, the settings, the hand-over and the status screen), the start-up
// procedure and pending command line, and leaving, which frees everything and
// puts the default hooks back. Also the module's error display.
#include "comm/keys.h"
#include "comm/vt.h"
#include "comm/lineio.h"
#include "comm/module.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "comm/ansi.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/base/handover.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/mainmenu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/loop/shutdown.h"
#include "supervisor/speech/tts.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "widgets/optlist.h"

// Runs the terminal module from start to teardown. cmModuleStart walks a table of phases in order
// and stops at the first that returns 0; a failed phase cleans up nothing itself, because cmLeave
// frees whatever the earlier ones left. On success, pending work handed over by the previous
// module runs until something sets superQuit. The supervisor reaches the module through hook
// pointers that the phases install and cmLeave resets. Message output depends on
// CmSettings.screenMode and on whether a procedure or a remote user is to receive the text.
int16_t cmStarting = 0;
char* cmHandedName[2] = {nullptr, nullptr};
int16_t cmHandedTaken[2] = {0, 0};
int16_t cmMsgRow = 0;

namespace {

// Set by code 1 of cmColourValue, so that the next code 2 keeps colourCurrent instead of reloading
// it from the panel colour.
int colourMark = 0;
int colourCurrent = 0;
// The message row as it was before the phases ran; 0 means nothing was saved and cmLeave leaves
// the layout alone.
int16_t savedMsgRow = 0;

using Phase = int (*)();
int startLoad() { return cmSettingsCommand(1); }
// The order matters: cmModuleStart singles out index 2 as the settings load, so a phase inserted
// before it needs that test changed too. The null entry ends the loop.
const Phase phases[] = {cmStartAlloc, cmStartScreen, startLoad, cmStartRun, nullptr};

// Run after the module's records are freed, so that no supervisor hook still calls functions that
// work on them. The default request hook hands its code back unchanged.
void hooksDefault() {
  moduleHooks.repaint = superStubZero;
  moduleHooks.keySource = keySourceDefault;
  moduleHooks.info = [](int, char*) { return 0; };
  moduleHooks.commandKeys = [](int) { return 0; };
  moduleHooks.request = [](int code, char*) { return code; };
  superMenuHandler = superStubZero;
  superPostCommand = superStubZero;
  superRefreshHook = superStubZero;
  fileInUseHook = [](const char*) { return 0; };
  superCommandHandler = nullptr;
}

// The final repaint goes through the hook rather than straight to cmStatusDraw, so a hook replaced
// while the procedure ran is respected.
void runProcedure(const char* path) {
  moduleHooks.repaint = cmStatusDraw;
  superUp.pfRunProcedure(path, 0);
  moduleHooks.repaint();
}

}  // namespace

// ---- Phases -------------------------------------------------------------------------

int cmStartAlloc() {
  superPostCommand = cmIdleTimeout;
  superRefreshHook = superStubZero;
  moduleHooks.commandKeys = cmCommandModeKeys;
  superMenuHandler = cmInteract;
  superCommandHandler = cmCommand;
  moduleHooks.request = cmColourValue;
  fileInUseHook = [](const char*) { return 0; };
  moduleHooks.info = cmInfoQuery;
  superQuit = 0;
  superMenuMode = 1;
  cmCommandRan = 0;
  cmSetRec = static_cast<CmSettingsRec*>(memAllocZero(sizeof(CmSettingsRec)));
  if (!cmSetRec || !cmKeysAlloc()) {
    cmError(CM_MSG_MEMORY);
    return 0;
  }
  return 1;
}

int cmStartScreen() {
  int rows = ScreenLayout[LAY_ROWS];
  int cols = ScreenLayout[LAY_COLUMNS];
  if (!cmScrAlloc(rows, cols, ScreenLayout[LAY_FIRST_ROW], ScreenLayout[LAY_FIRST_COL], ScreenLayout[LAY_LAST_COL])) {
    cmError(CM_MSG_MEMORY);
    return 0;
  }
  CmSettings.curRow = CmScreen.top;
  CmSettings.curCol = CmScreen.left;
  cmCurSync();
  FileRec file{};
  file.handle = -1;
  const char* name = msgGetText(CM_MSG_PREFS_DEF, nullptr);
  OptRec* prefs = optListLoadOwn(name ? name : "", &file, 1, FM_READ_SHARED);
  if (!prefs) {
    cmError(CM_MSG_NO_PREFS);
    return 0;
  }
  cmApplyPreferences(1, prefs);
  optListFree(prefs, &file);
  // Room for the header, the first two areas and 16 spare bytes; a negative size counts as 0. With
  // areas of 1000 and 500 this gives 1000 + 500 + 166 + 16 = 1682 bytes. The sizes are read after
  // the preferences have been applied.
  size_t size = static_cast<size_t>(CmSettings.areaSizes[0] < 0 ? 0 : CmSettings.areaSizes[0]) +
                static_cast<size_t>(CmSettings.areaSizes[1] < 0 ? 0 : CmSettings.areaSizes[1]) +
                CM_SESSION_HEADER + 16;
  // Small areas must not make the block shorter than the structure itself, whose fields are
  // written below.
  if (size < sizeof(CmSession)) size = sizeof(CmSession);
  cmSession = static_cast<CmSession*>(memAllocZero(size));
  if (!cmSession) {
    cmError(CM_MSG_MEMORY);
    return 0;
  }
  cmSession->headerSize = CM_SESSION_HEADER;
  cmSession->firstSize = static_cast<uint16_t>(CmSettings.areaSizes[0]);
  cmSession->secondSize = static_cast<uint16_t>(CmSettings.areaSizes[1]);
  // Counted from the start of the record: with a first area of 1000 bytes the second begins at 166
  // + 1000 = 1166.
  cmSession->secondOffset = static_cast<uint16_t>(CM_SESSION_HEADER + cmSession->firstSize);
  cmSession->thirdSize = static_cast<uint16_t>(CmSettings.areaSizes[2]);
  cmSession->fourthSize = static_cast<uint16_t>(CmSettings.areaSizes[3]);
  // A direct session counts as connected: cmCarrier then returns 1 without asking for the modem
  // status, unless the open line has hung up.
  cmSession->direct = 1;
  if (!cmPortReady()) {
    cmError(CM_MSG_NOT_READY);
    return 0;
  }
  return 1;
}

int cmStartRun() {
  if (cmSession) cmSession->r_error = 0;
  moduleHooks.repaint = cmStatusDraw;
  // The files another module handed over: kept, and deleted on leaving.
  for (int i = 0; i < 2; i++) {
    // The name taken belongs to this module from here on; a name still held from before is freed
    // first, and cmLeave frees the new one.
    char* name = superHandTake(i == 0 ? HAND_FILE : HAND_TEXT);
    if (name) {
      memFree(&cmHandedName[i]);
      cmHandedName[i] = name;
      cmHandedTaken[i] = 1;
    }
  }
  moduleHooks.keySource = cmKeySource;
  cmMsgRow = static_cast<int16_t>(ScreenLayout[LAY_MSG_ROW]);
  CmSettings.screenMode = 2;
  CmSettings.displayOff = 1;
  moduleHooks.repaint();
  return 1;
}

// ---- Start ------------------------------------------------------------------------------

void cmModuleStart() {
  ttsModuleHookSet(nullptr);
  // Capture buffer and receive memory hold received text not yet saved.
  superShutdownAdd(cmShutdownStep);
  savedMsgRow = static_cast<int16_t>(ScreenLayout[LAY_MSG_ROW]);
  scrFillRow(ScreenLayout[LAY_MENU_ROW], scrColorRoles[ROLE_STANDARD]);
  bool ok = true;
  for (int i = 0; phases[i]; i++) {
    // The third phase is the settings command's load entry, at start.
    static const uint8_t loadEntry[] = {1};
    // The cursor is put back after each phase. Only the settings phase gets its own one-byte
    // stream, so it does not consume bytes of the command that was running.
    const uint8_t* cursor = cmdCursor;
    if (i == 2) {
      cmStarting = 1;
      cmdCursor = loadEntry;
    }
    int r = phases[i]();
    cmStarting = 0;
    cmdCursor = cursor;
    if (!r) {
      ok = false;
      break;
    }
  }
  if (!ok) {
    // The procedure waiting in the hand-over is taken and freed unrun, so a failed start leaves
    // none behind.
    superExitCode = 0;
    cmLeave();
    superQuit = 1;
    memFree(&cmStartProc);
    char* proc = superHandTake(HAND_PROC);
    memFree(&proc);
  } else {
    if (cmStartProc) runProcedure(cmStartProc);
    char* proc = superHandTake(HAND_PROC);
    // The preference's procedure ran first and may have asked to quit; the handed-over one is then
    // freed without running.
    if (proc && !superQuit) {
      strSqueeze(proc);
      if (*proc) runProcedure(proc);
    }
    memFree(&proc);
    char* lines = superHandTake(HAND_LINES);
    if (lines && !superQuit) {
      // The compiled code lives in this block, so the cursor is cleared after the run and never
      // points at a buffer that is gone. A line that compiles to nothing is dropped.
      uint8_t code[SUPER_LINE];
      int len = superUp.cmdCompile(lines, code, sizeof code);
      if (len > 0) {
        *superUp.cmdCursor() = code;
        execCommandStep();
        *superUp.cmdCursor() = nullptr;
      }
    }
    memFree(&lines);
  }
  // Catches lines left by a failed start, which skips the branch above, and lines handed over
  // while the pending work ran.
  char* rest = superHandTake(HAND_LINES);
  memFree(&rest);
}

// ---- Leaving ----------------------------------------------------------------------------

void cmLeave() {
  // A recording of the procedure recorder ends with the module: the
  // procedure-file command finishes it when it sees the module-quit flag.
  if (superUp.pfRecording() && mnuUp.pfFileCommand) {
    // The flag is only borrowed for this call; the caller's value returns, so leaving does not
    // itself decide whether the program quits.
    int16_t quit = superQuit;
    superQuit = 1;
    mnuUp.pfFileCommand();
    superQuit = quit;
  }
  if (cmTerm.printFlags & 0x13) cmPrintClose();
  // Closing ends input before the capture is flushed. The receive ring outlives the close and is
  // freed separately below.
  cmPortClose();
  // Step 3: what the capture buffer holds goes to its file.
  if (cmCapOn) cmCapFlush();
  cmCapOn = 0;
  cmMemAskFree();
  cmCapFree();
  // The handed-over files are deleted only when they were taken over and lie
  // in the temporary folder.
  for (int i = 0; i < 2; i++) {
    if (cmHandedName[i] && cmHandedTaken[i]) superHandFileDone(cmHandedName[i], 1);
    memFree(&cmHandedName[i]);
    cmHandedTaken[i] = 0;
  }
  cmScrFree();
  memFree(&cmSession);
  memFree(&cmSetRec);
  cmVtRelease();
  cmKeysRelease();
  cmPortFreeRing();
  cmSessionReset();
  cmEmuAnsiReset();
  scrCursorShape(0);
  if (savedMsgRow) ScreenLayout[LAY_MSG_ROW] = savedMsgRow;
  hooksDefault();
  CmSettings.screenMode = 2;
  CmSettings.displayOff = 1;
}

// ---- Errors and reports -----------------------------------------------------------

void cmError(int n) {
  // In screen mode 1 the status display is switched on just for the message; in other modes the
  // message is shown directly.
  if (CmSettings.screenMode == 1) {
    cmScrStatusMode(1);
    msgError(n);
    cmScrStatusMode(0);
  } else {
    msgError(n);
  }
}

// Text beyond 511 characters is cut. The finished text is passed on through "%s", so percent signs
// in it are not read as formats again.
void cmErrorf(const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format ? format : "", ap);
  va_end(ap);
  // Read once, so the switch off matches the switch on even if the mode changes while the message
  // shows.
  bool full = CmSettings.screenMode == 1;
  if (full) cmScrStatusMode(1);
  msgErrorf("%s", text);
  if (full) cmScrStatusMode(0);
}

// The text goes down the line when a procedure or remote command runs, or in answer mode with a
// carrier; otherwise it appears as a local error. A missing text still sends the newline.
void cmReport(int n) {
  bool answered = cmMode == 1 && cmCarrier();
  if (superUp.pfRunning() || cmRemoteActive || answered) {
    const char* t = msgGetText(n, nullptr);
    cmSendString(t ? t : "");
    cmSendNewline();
  } else {
    cmError(n);
  }
}

// Kinds 1 and 2 just return 1, and a null out only confirms the kind. Otherwise out needs room for
// 521 bytes and stays empty when there is no capture name. For "/tmp/log.old.txt", kind 3 gives
// "log.old" and kind 4 "log.old.txt".
int cmInfoQuery(int kind, char* out) {
  if (kind < 1 || kind > 6) return 0;
  if (kind <= 2) return 1;
  if (!out) return kind;
  out[0] = 0;
  // The capture file's name: 3 without folder and extension, 4 with its
  // extension, 5 the full path. The module has no paper of its own (6).
  if (kind >= 3 && kind <= 5 && cmCapName[0]) {
    const char* base = fileBaseName(cmCapName);
    if (kind == 5) strCopyBounded(out, 521, cmCapName);
    else strCopyBounded(out, 521, base);
    if (kind == 3) {
      if (char* dot = strrchr(out, '.')) *dot = 0;
    }
  }
  return kind;
}

// Each pick becomes the background for the next, so code 3 after code 2 builds on the colour just
// chosen. Code 1 picks nothing and only sets the mark. Without the mark, code 2 starts from the
// panel colour's high four bits: 0x1F gives 1.
int cmColourValue(int code, char* text) {
  if (code == 1) {
    colourMark = 1;
    return code;
  }
  if (code == 2) {
    if (!colourMark) colourCurrent = (CmScreen.panelColour >> 4) & 0x0F;
    colourMark = 0;
  }
  colorPickBackground = static_cast<uint16_t>(colourCurrent);
  int v = colorPick(code == 2 || code == 3 ? 1 : 0, text);
  colourCurrent = v;
  return v;
}
