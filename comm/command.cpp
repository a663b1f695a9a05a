// The module's command dispatcher: its own commands from one table, the
// commands every module shares, and, for a remote user at the command prompt,
// only the transfers and the listing that user's access allows.
#include <cstring>

#include "comm/keys.h"
#include "comm/lineio.h"
#include "comm/modem.h"
#include "comm/module.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "comm/xfer.h"
#include "core/file.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/timer.h"
#include "lang/commands/cmd.h"
#include "lang/proc/pfdebug.h"
#include "platform/dirs.h"
#include "supervisor/files/filecmd.h"
#include "supervisor/fti.h"
#include "supervisor/base/handover.h"
#include "supervisor/base/help.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/macro.h"
#include "supervisor/mainmenu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/speech/tts.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "supervisor/base/printcalls.h"

namespace {

enum : int { MSG_NO_TUTORIAL = 34846, MSG_TUTORIAL_PAUSED = 35133 };

int byteNext() { return cmdCursor ? *cmdCursor++ : 0; }

}  // namespace

int cmCommandByte() { return byteNext(); }

namespace {

// Commands of parts of the module that come later.
int later() {
  noiseError();
  return 0;
}

int setEcho() {
  cmEcho = static_cast<int16_t>(byteNext());
  if (CmSettings.displayOff) superRepaint = 1;
  return 1;
}

int waitOutput() {
  int32_t start;
  timerStart(&start);
  while (cmOutputPending() && !timerExpired(&start, 36000)) {
    if (keyTakePending(KEY_ESCAPE) || (superUp.pfRunning() && keyTakePending(26))) break;
    nap(10);
  }
  return 1;
}

int procOnly() {
  if (!superUp.pfRunning()) cmError(CM_MSG_PROC_ONLY);
  return 1;
}

int colours() {
  cmColourCommand();
  return 1;
}

int output() {
  cmOutputCommand();
  return 1;
}

int preferences() {
  cmPreferencesCommand();
  return 1;
}

int dial() { return cmDial(); }
int answer() { return cmAnswer(); }
int outputs() { return cmOutputs(); }
int getText() { return cmGetCommand(); }
int waitFor() { return cmWaitFor(); }
int formatEdit() { return cmFormatEdit(); }
int receiveFile() { return cmReceiveFile(); }
int filterEdit() { return cmFilterEdit(); }
int transmit() { return cmTransmitCommand(); }
int transferTime() { return cmTransferTimeCommand(); }
int modemEdit() { return cmModemEdit(); }

// 24: hang up, then the status screen.
int hangUp() {
  if (cmHangUp()) cmScrMenuMode(1);
  return 1;
}

int sendBreak() {
  cmSendBreak();
  return 1;
}

struct CommandPair {
  int32_t code;
  int (*run)();
};

const CommandPair commandTable[] = {
    {22, answer},   {23, dial},   {24, hangUp},  {25, outputs}, {26, filterEdit},     {27, getText}, {28, waitFor},
    {29, output},   {30, receiveFile},  {31, transmit},   {32, formatEdit},   {33, procOnly},  {34, transferTime},   {35, colours},
    {36, preferences},    {37, setEcho}, {38, modemEdit},  {39, sendBreak}, {40, waitOutput}, {0, nullptr},
};

// 2: leave, with the exit code (255 ends the program) and perhaps a procedure
// for the module started next.
void leave() {
  int code = byteNext();
  superExitCode = static_cast<int16_t>(code == 255 ? SUPER_EXIT_END : code);
  if (byteNext()) {
    const char* proc = prmText();
    if (proc) superHandSet(HAND_PROC, proc);
  }
  cmLeave();
  superQuit = 1;
}

void cmdRunProcedure(int code) {
  FileRec file{};
  file.handle = -1;
  if (!prmFileName(code == 16 ? "" : "rf4", &file)) return;
  int mode = code == 16 ? 4 : (code == 14 ? 0 : 2) + (byteNext() ? 1 : 0);
  superUp.pfRunProcedure(file.path, mode);
}

// 47: the procedure of the user's own menu word just chosen, as every
// module runs it.
void runMenuEntry() {
  if (mnuUp.runMenuEntryProc) mnuUp.runMenuEntryProc(ftiOpts.procFlag);
  superRepaint = 1;
}

void common(int code) {
  switch (code) {
    case 1: {
      unsigned context = static_cast<unsigned>(byteNext());
      context |= static_cast<unsigned>(byteNext()) << 8;
      helpShow(context, superMenuMode);
      break;
    }
    case 2: leave(); break;
    case 3: hdwPrefsEdit(0); break;
    case 4: ftiUp.sysPrefEdit(0); break;
    case 5:
    case 6: fileCommand(); break;  // the sub-command byte and its parameters follow
    case 7: macCommand(0, nullptr); break;
    case 8:
    case 9: {
      int (*source)() = moduleHooks.keySource;
      moduleHooks.keySource = keySourceDefault;
      if (code == 8) mnuUp.editor();
      else mnuUp.calculator();
      superRepaint = 1;
      moduleHooks.keySource = source;
      break;
    }
    case 10:
      sysShellEscape();
      superRepaint = 1;
      break;
    case 11: mnuCommand(11); break;  // procedure files, as the main menu runs them
    case 12:
      if (mnuUp.formCommand) mnuUp.formCommand();
      else later();
      break;
    case 14:
      // With a procedure paused, the run-once command only ends the pause.
      if (pfPaused) pfPaused = 0;
      else cmdRunProcedure(14);
      break;
    case 15:
    case 16: cmdRunProcedure(code); break;
    case 18: {
      FileRec file{};
      file.handle = -1;
      if (pfPaused) msgError(MSG_TUTORIAL_PAUSED);
      else if (!fileFindSys("zuzidove.rfc", &file, 0x2000, nullptr)) msgError(MSG_NO_TUTORIAL);
      else superUp.pfRunProcedure(file.path, 1);
      break;
    }
    case 19:
      // The received text goes to another module, which starts next.
      if (cmSendToModule()) {
        cmLeave();
        superQuit = 1;
      }
      break;
    case 20: cmKeysEdit(); break;
    case 21: cmSettingsCommand(byteNext()); break;
    default: break;
  }
}

}  // namespace

int cmDispatch(int code) {
  if (cmRemoteActive) {
    // Access comes only from a log-in: a direct line has none.
    if (code < 41 || code > 45) return CmSettings.displayOff;
    int need = code == 41 || code == 42 ? 2 : 1;
    if (!(cmAccess & need)) {
      const char* t = msgGetText(CM_MSG_NO_ACCESS, nullptr);
      cmSendString(t ? t : "");
      cmSendNewline();
    } else if (code == 45) {
      cmDirCommand();
    } else {
      cmRemoteTransfer(code);
    }
    return CmSettings.displayOff;
  }
  bool found = false;
  for (const CommandPair* p = commandTable; p->code; p++) {
    if (p->code == code) {
      // What the command gave (1 done, 0 failed or stopped) is the command
      // step's result code, which a procedure reads after the command.
      superCmdResult = static_cast<int16_t>(p->run() ? 1 : 0);
      found = true;
      break;
    }
  }
  if (!found) {
    if (code == 240) ttsCommand();
    else if (code == 241) superPrint.fontMapEdit();
    else if (code == 243) mnuCommand(243);
    else if (code == 47) runMenuEntry();
    else if (code >= 1 && code <= 21) common(code);
  }
  if (CmSettings.displayOff || cmRemoteActive) return CmSettings.displayOff;
  if (!superUp.pfRunning()) cmCommandRan = 1;
  return 1;
}

void cmCommand(int code) { cmDispatch(code); }
