// The procedure compiler, the procedure-file command and the recorder in the
// running program: the compiler's name questions go through module hook slots
// 2 and 3 while it runs, key lists through the keyboard layer, its messages to
// the message row; the main menu hands command 11 to the procedure-file
// command; the supervisor and the keyboard ask the recorder.
#include "app/pfconnect.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/glue.h"
#include "core/file.h"
#include "core/msg.h"
#include "host/host.h"
#include "lang/commands/cmd.h"
#include "lang/values/langup.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfdebug.h"
#include "lang/proc/pffcmd.h"
#include "lang/proc/pfcomp.h"
#include "print/base/job.h"
#include "supervisor/dispfile.h"
#include "supervisor/files/filecmd.h"
#include "supervisor/fti.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/macro.h"
#include "supervisor/mainmenu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

namespace {

// Slots 2 and 3 while a compile runs; the defaults are put back after it.
intptr_t (*savedVarPlain)();
intptr_t (*savedVarArgs)(intptr_t, intptr_t);
intptr_t pfcSlotVar() { return pfcVarNameHook(); }
intptr_t pfcSlotProc(intptr_t name, intptr_t count) {
  return pfcProcNameHook(reinterpret_cast<const char*>(name), static_cast<int>(count));
}
void pfcNameHooks(int install) {
  if (install) {
    savedVarPlain = moduleHooks.varPlain;
    savedVarArgs = moduleHooks.varArgs;
    moduleHooks.varPlain = pfcSlotVar;
    moduleHooks.varArgs = pfcSlotProc;
  } else if (savedVarPlain) {
    moduleHooks.varPlain = savedVarPlain;
    moduleHooks.varArgs = savedVarArgs;
  }
}

int pfcKeyList(const char* text, uint8_t* out, int cap) {
  MacBuf buf{0, 0, 0, out};
  int status = 0;
  out[0] = 0;
  if (!macTextToKeys(&buf, text, cap + 16, &status) || status != 1) return -1;
  return buf.used;
}

void pfcInfo(int n) { appMessage(n, nullptr, FMSG_INFO); }
void pfcErrorLine(const char* text) { msgInfofBelow("%s", text); }
void pfcEvalError() { msgEvalError(); }

// Added command words are not recognised in procedures.
uint16_t (*savedAddedMask)();
uint16_t pfcNoAdded() { return 0; }
void pfcAddedWords(int hide) {
  if (hide) {
    savedAddedMask = cmdHooks.addedMask;
    cmdHooks.addedMask = pfcNoAdded;
  } else if (savedAddedMask) {
    cmdHooks.addedMask = savedAddedMask;
  }
}

int pfcCompiling() { return pfCompiling != 0; }

void pffPageSize(int* lines, int* columns) {
  *lines = prTextLinesPerPage;
  *columns = prTextColumns;
}
void pffIndicator() { msgIndicatorSet(recActive ? 0xFFFF : 0); }
int pffShortcut(const char* name, const char* argument) { return hostAppShortcut(name, argument); }
// A project folder is prepared as the remote start prepares one; its start
// display runs with an empty message file name.
void pffProjOpen(const char* folder, char* startFile, int* flags) {
  char menu[FTI_FOLDER_MAX + 1] = {0};
  ftiRemoteStart(folder, menu, flags);
  std::snprintf(startFile, FILE_PATH_MAX, "%s", menu);
}
void pffStartDisplay(int flags, const char* startFile) { dispFileShow(flags, startFile, ""); }

int recRecording() { return recActive; }
void recWriteLine(const char* text) { recWriteText(text); }
void recDialogClear() { recDialog = 0; }
int recKeysOn() { return recActive && macCaptureState == 2; }
int recHeld() { return recActive && macPaused; }

}  // namespace

void pfConnectInstall() {
  langUp.compiling = pfcCompiling;
  pfcUp.nameHooks = pfcNameHooks;
  pfcUp.keyList = pfcKeyList;
  pfcUp.info = pfcInfo;
  pfcUp.errorLine = pfcErrorLine;
  pfcUp.evalError = pfcEvalError;
  pfcUp.addedWords = pfcAddedWords;
  pfFileUp.pageSize = pffPageSize;
  pfFileUp.indicator = pffIndicator;
  pfFileUp.shortcut = pffShortcut;
  pfFileUp.projOpen = pffProjOpen;
  pfFileUp.startDisplay = pffStartDisplay;
  pfFileUp.traceScreen = [] {
    trcScreen(nullptr);
    return 1;
  };
  superUp.pfRecording = recRecording;
  superUp.recKind = recKindNow;
  superUp.recWriteLine = recWriteLine;
  superUp.recRecord = recRecord;
  superUp.recSuppressClear = recDialogClear;
  keyUp.procRecording = recKeysOn;
  keyUp.recSuspended = recHeld;
  mnuUp.pfFileCommand = pfFileCommand;
  fileCmdUp.recordingFile = recRecordingPath;
}
