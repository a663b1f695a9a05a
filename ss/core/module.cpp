// The spreadsheet as the active module: entering it (hooks, parameter sets,
// the first worksheet in its window), what it was handed by the module before
// it, leaving it (saving questions, then every default hook back), and the
// small hooks it gives the supervisor. A failed start undoes everything it
// did: the supervisor then finds the hooks as they were and the quit flag set.
#include "ss/core/module.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "platform/scr.h"
#include "ss/core/commands.h"
#include "ss/core/corelocal.h"
#include "ss/core/display.h"
#include "ss/core/entry.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/window.h"
#include "supervisor/base/handover.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/mainmenu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/loop/shutdown.h"
#include "supervisor/speech/tts.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

char ssDefaultName[264];
char ssDefaultFile[264];
char* ssInfoWords[SS_INFO_WORDS];
char ssPrefixLetters[19] = "GFSCP'\"^.bDDD+TTvl";
char* ssStartProc;
char* ssGraphLine;
char ssSaveName[SS_NAME_MAX + 1];
PaperRec ssPaper;

namespace {

char* handedFile;        // the transfer file the module before handed over
int startupLoad;         // a start-up worksheet is to be loaded
int16_t ssPrintMargins[4];  // top, left, bottom, right in 1/720 inch

int notYet() {
  noiseError();
  return 0;
}

// The module's default print settings until worksheet printing keeps its own:
// the paper of the hardware preferences and half-inch margins.
int printSettingsStandIn() {
  ssPaper = prefPaper;
  paperDispatch(6, &ssPaper, nullptr);
  for (int16_t& m : ssPrintMargins) m = 360;
  return 1;
}

int noWriter(SheetRec*, FileRec*) { return 0; }
int noFileCommand(int) { return notYet(); }
int noFontPrompt(int) { return 1; }

constexpr SsModuleCalls ssModuleCallsFallbacks{notYet, notYet, notYet, printSettingsStandIn, noWriter,
                                               noFileCommand, nullptr, noFontPrompt};

long ssCalcNeedsRecalc(const uint8_t*) { return ssCurSheet ? ssCurSheet->recalcNeeded : 0; }

void freeInfoWords() {
  for (char*& w : ssInfoWords) memFree(&w);
}

char* heapCopy(const char* text) {
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(memAlloc(n + 1));
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

// Every hook the module filled back to its default.
void hooksDefault() {
  moduleHooks.repaint = superStubZero;
  moduleHooks.info = [](int, char*) { return 0; };
  superMenuHandler = superStubZero;
  superPostCommand = superStubZero;
  superHookRestore = superStubZero;
  superRefreshHook = superStubZero;
  fileInUseHook = [](const char*) { return 0; };
  moduleHooks.commandKeys = [](int) { return 0; };
  moduleHooks.request = [](int code, char*) { return code; };
  tokHookReset();
  calcHooks.cellFetch = calcHooksDefaults.cellFetch;
  calcHooks.libValue = calcHooksDefaults.libValue;
  calcHooks.criteria = calcHooksDefaults.criteria;
  ssCalcFunctionsRemove();
  calcSheet = nullptr;
  ttsModuleHookSet(nullptr);
}

int sheetsSettled;  // the leave questions were answered: nothing is kept beyond them

// The worksheets' files closed and temporary copies deleted; nothing is asked
// and no memory is released.
void closeSheetFiles() {
  for (SheetRec* s = ssSheetList; s; s = s->next) {
    if (s->file.flags & FILE_OPEN) fileClose(&s->file);
    if (s->tempFile && fileDelete(&s->file)) s->tempFile = 0;
  }
}

// A changed worksheet that the program ends with (a signal, the window's
// close button) is written to a recovery copy: beside its own file, or in the
// data folder for the unnamed worksheet and a temporary copy's. The writer
// is the worksheet files' own; without it the copy is refused and stderr says
// the changes could not be kept.
void keepSheet(SheetRec* s) {
  char doc[FILE_PATH_MAX];
  int unnamed = strcasecmp(s->name, ssDefaultName) == 0 || s->tempFile || !s->file.path[0];
  if (!unnamed) {
    strCopyN(doc, s->file.path, sizeof doc - 1);
  } else if (!superRecoveryUntitled(s->file.path[0] ? fileBaseName(s->file.path) : s->name, doc, sizeof doc)) {
    superRecoveryReport(s->name, nullptr);
    return;
  }
  FileRec copy{};
  if (!superRecoveryBegin(doc, &copy)) return;
  superRecoveryEnd(doc, &copy, ssModuleCalls.writeCopy(s, &copy));
}

}  // namespace

// The module's shutdown step: changed worksheets kept, then their files closed.
void ssShutdownStep(int) {
  if (!sheetsSettled)
    for (SheetRec* s = ssSheetList; s; s = s->next)
      if (s->changed) keepSheet(s);
  closeSheetFiles();
}

SsModuleCalls ssModuleCalls = ssModuleCallsFallbacks;
void ssModuleCallsReset() { ssModuleCalls = ssModuleCallsFallbacks; }

int ssFail(int message) {
  ssCoreCalls.error(message);
  return 0;
}

// ---- Hooks ----------------------------------------------------------------------

int ssCalcHooksInstall() {
  calcHooks.libValue = ssCalcNeedsRecalc;
  calcHooks.cellFetch = ssCalcFetch;
  ssCalcFunctionsInstall();
  calcSheet = ssCurSheet;
  return 0;
}

int ssMenuModeHandler() {
  // The description row was drawn just before: the status line goes over it.
  ssStatusLineAll();
  int r = ssEntryLoop(0);
  if (r != 5) return r;
  // The command-mode key handler never asks to switch modes with 0: while
  // its slot holds no handler, a key nobody takes beeps.
  r = moduleHooks.commandKeys(keyCurrent);
  if (r == 0) {
    noiseError();
    return 6;
  }
  return r;
}

int ssAfterCommand() {
  calcSheet = ssCurSheet;
  // Changes start the automatic recalculation, in slices that a key stops
  // unless a procedure runs.
  SheetRec* s = ssCurSheet;
  if (s && s->autoRecalc && s->recalcNeeded && !s->calcPhase) {
    s->calcPhase = 1;
    ssRecalc(superUp.pfRunning() ? 1 : 0);
  }
  // In command mode the row shows the command words; the menu-mode handler
  // draws the line again when command mode ends.
  if (superMenuMode) ssStatusLine();
  return 0;
}

int ssModuleInfo(int kind, char* out) {
  SheetRec* s = ssCurSheet;
  switch (kind) {
    case 0: return ssZoomed ? 1 : 0;
    case 1: return s && s->view.framed ? 1 : 0;
    case 2: return ssFirstWindow.windowNo;
    case 3:
      if (out) strCopyN(out, s ? s->name : "", SS_NAME_MAX);
      return 3;
    case 4: {
      if (!out) return 4;
      const char* path = s ? s->file.path : "";
      const char* slash = std::strrchr(path, '/');
      strCopyN(out, slash ? slash + 1 : path, SS_NAME_MAX);
      return 4;
    }
    case 5:
      if (out) strCopyN(out, s ? s->file.path : "", SS_NAME_MAX);
      return 5;
    case 6:
      if (!out) return 6;
      if (paperDispatch(4, &ssPaper, nullptr))
        strCopyN(out, superReplyText(), SS_NAME_MAX);
      else
        out[0] = 0;
      return 6;
    default: return kind;
  }
}

int ssIsNativeFile(const FileRec* file) {
  const char* dot = std::strrchr(file->path, '.');
  const char* slash = std::strrchr(file->path, '/');
  if (!dot || (slash && dot < slash)) return 0;
  return std::strcmp(dot + 1, "bws") == 0 || std::strcmp(dot + 1, "bsp") == 0;
}

int ssFileIsOpen(const char* name) {
  if (!name) return 0;
  for (SheetRec* s = ssSheetList; s; s = s->next)
    if ((s->file.flags & FILE_OPEN) && fileSameFile(s->file.path, name)) return 1;
  return 0;
}

// ---- Entering ---------------------------------------------------------------------

int ssModuleEnter() {
  ssCalcHooksInstall();
  ttsModuleHookSet(ssModuleCalls.speakRange);
  superMenuMode = 1;
  msgDescNumber = SS_MSG_DESCRIPTION;
  ssRefLettersLoad();
  ssTokenHookInstall();
  superMenuHandler = ssMenuModeHandler;
  superCommandHandler = ssCommandHandler;
  superRefreshHook = superStubZero;
  superPostCommand = ssAfterCommand;
  superHookRestore = ssCalcHooksInstall;
  fileInUseHook = ssFileIsOpen;
  moduleHooks.info = ssModuleInfo;
  moduleHooks.repaint = ssRepaintAll;
  moduleHooks.commandKeys = ssCommandKeys;
  moduleHooks.request = ssMenuValue;
  ssStatusValid = 0;
  ssWindowsReset();
  ssWindowFirstInit();
  ssCellsChanged = 1;
  ssCommandCode = 201;
  ssCurSheet = nullptr;
  ssCurRow = ssCurCol = 1;
  const char* letters = msgGetText(SS_MSG_MAP_LETTERS, nullptr);
  if (letters && *letters) strCopyN(ssMapLetters, letters, 16);
  const char* prefixes = msgGetText(SS_MSG_PREFIX_LETTERS, nullptr);
  if (prefixes && *prefixes) strCopyN(ssPrefixLetters, prefixes, 18);

  SheetRec* sheet = nullptr;
  bool ok = ssParamApply(1, nullptr, nullptr) && ssLayoutApply(2, nullptr, nullptr) &&
            ssModuleCalls.printSettingsLoad();
  if (ok) {
    superRefreshHook = ssRefreshBelow;
    const char* name = msgGetText(SS_MSG_DEFAULT_NAME, nullptr);
    const char* file = msgGetText(SS_MSG_DEFAULT_FILE, nullptr);
    strCopyN(ssDefaultName, name ? name : "", sizeof ssDefaultName - 1);
    strCopyN(ssDefaultFile, file ? file : "", sizeof ssDefaultFile - 1);
    for (int i = 0; i < SS_INFO_WORDS && ok; ++i) {
      const char* word = msgGetText(SS_MSG_INFO_WORDS + i, nullptr);
      ssInfoWords[i] = word && *word ? heapCopy(word) : nullptr;
      if (!ssInfoWords[i]) ok = false;
    }
  }
  if (ok) sheet = ssSheetNew(ssDefaultName, ssDefaultFile);
  if (ok && sheet) {
    ssCurSheet = sheet;
    calcSheet = sheet;
    ssFirstWindow.lastScreenRow = s16(ScreenLayout[LAY_LAST_ROW]);
    ssFirstWindow.lastScreenCol = s16(ScreenLayout[LAY_COLUMNS]);
    ssWindowAttach(&ssFirstWindow, sheet, 0);
    sheetsSettled = 0;
    superShutdownAdd(ssShutdownStep);
    ssRepaintAll();
    superRepaint = 0;
    ssZoomed = 0;
    sysSendMode = 0;
    return 1;
  }
  freeInfoWords();
  if (sheet) {
    ssSheetClose(sheet);
    ssSheetUnlink(sheet);
  }
  ssCurSheet = nullptr;
  hooksDefault();
  superCommandHandler = nullptr;
  superQuit = 1;
  superExitCode = 0;
  return 0;
}

void ssModuleStart() {
  char* proc = superHandTake(HAND_PROC);
  if (proc && std::strlen(proc) > SS_NAME_MAX + 1) {
    // Too long to take whole: refused, never cut.
    ssFail(SS_MSG_PROC_TOO_LONG);
    memFree(&proc);
  }
  memFree(&handedFile);
  handedFile = superHandTake(HAND_FILE);
  char* text = superHandTake(HAND_TEXT);
  memFree(&text);
  char* lines = nullptr;
  if (ssModuleEnter()) {
    if (cmdLineBuffer[0] && !handedFile) startupLoad = 1;
    if (ssStartProc) superUp.pfRunProcedure(ssStartProc, 0);
    if (!superQuit) {
      if (startupLoad) {
        startupLoad = 0;
        ssModuleCalls.load();
      } else if (handedFile) {
        strCopyBounded(cmdLineBuffer, sizeof cmdLineBuffer, handedFile);
        strSqueeze(cmdLineBuffer);
        if (cmdLineBuffer[0]) superHandFileDone(handedFile, ssModuleCalls.readForeign());
        cmdLineBuffer[0] = 0;
      }
      ssRepaintAll();
      if (proc) {
        strSqueeze(proc);
        if (*proc) superUp.pfRunProcedure(proc, 0);
      }
      lines = superHandTake(HAND_LINES);
      if (!superQuit && lines) {
        uint8_t code[SUPER_LINE];
        int len = superUp.cmdCompile(lines, code, sizeof code);
        if (len > 0) {
          *superUp.cmdCursor() = code;
          execCommandStep();
          *superUp.cmdCursor() = nullptr;  // the bytes lived on this stack
        }
      }
    }
  }
  memFree(&proc);
  memFree(&lines);
  char* rest = superHandTake(HAND_LINES);
  memFree(&rest);
}

// ---- Leaving ------------------------------------------------------------------------

void ssModuleFree() {
  memFree(&ssGraphLine);
  memFree(&ssStartProc);
  ssWindowsFree();
  ssFirstWindow.sheet = nullptr;
  while (ssSheetList) {
    SheetRec* s = ssSheetList;
    ssSheetClose(s);
    ssSheetUnlink(s);
  }
  ssCurSheet = nullptr;
  for (SsFontEntry*& f : ssDefaultFonts) memFree(&f);
  freeInfoWords();
}

namespace {

// The leave is cancelled: the worksheet asked about is shown in the main window.
int leaveCancelled(SheetRec* sheet) {
  ssCurSheet = sheet;
  calcSheet = sheet;
  ssStatusValid = 0;
  ssFontShown = sheet->fontNo;
  ssFirstWindow.v.curRow = ssCurRow;
  ssFirstWindow.v.curCol = ssCurCol;
  ssWindowAttach(&ssFirstWindow, sheet, 1);
  ssPaintWindow(&ssFirstWindow);
  return 0;
}

// Runs the save command on a worksheet as the current one: its result.
int saveSheet(SheetRec* sheet) {
  SheetRec* old = ssCurSheet;
  ssCurSheet = sheet;
  int r = ssModuleCalls.save();
  ssCurSheet = old;
  return r;
}

}  // namespace

int ssModuleLeave() {
  scrFillRow(ScreenLayout[LAY_PROMPT_ROW], scrColorRoles[ROLE_STANDARD]);
  SheetRec* unnamed = nullptr;
  for (SheetRec* s = ssSheetList; s; s = s->next) {
    if (!s->changed) continue;
    if (strcasecmp(s->name, ssDefaultName) == 0) {
      unnamed = s;
      continue;
    }
    for (;;) {
      int reply = ssCoreCalls.ask(SS_MSG_SAVE_NAMED, s->name);
      if (reply == 0) return leaveCancelled(s);
      if (reply != 1) break;
      if (!ssCoreCalls.editText(SS_MSG_SAVE_AS, s->name, SS_NAME_MAX, ssSaveName, sizeof ssSaveName)) continue;
      if (saveSheet(s)) break;
      if (superUp.pfRunning()) return leaveCancelled(s);  // answers that repeat themselves: no endless asking
    }
  }
  if (unnamed) {
    for (;;) {
      int reply = ssCoreCalls.ask(SS_MSG_SAVE_UNNAMED, nullptr);
      if (reply == 0) return leaveCancelled(unnamed);
      ssSaveName[0] = 0;  // the save asks for a name; nothing typed for another worksheet
      if (reply != 1 || saveSheet(unnamed)) break;
      if (superUp.pfRunning()) return leaveCancelled(unnamed);
    }
  }
  ssWindowsFree();
  if (!sysSendMode) memFree(&handedFile);
  superQuit = 1;
  // A running recording of the procedure recorder ends with the module: the
  // procedure-file command stops and stores it when it sees the quit flag.
  if (superUp.pfRecording() && mnuUp.pfFileCommand) mnuUp.pfFileCommand();
  if (unnamed && (unnamed->file.flags & FILE_OPEN)) fileClose(&unnamed->file);
  sheetsSettled = 1;
  if (superExitCode != SUPER_EXIT_END || ssStartProc) {
    ssModuleFree();
  } else {
    closeSheetFiles();
  }
  hooksDefault();
  return 1;
}

void ssModuleReset() {
  ssModuleFree();
  ssCommandsReset();
  ssWindowsReset();
  ssModuleCallsReset();
  memFree(&handedFile);
  startupLoad = 0;
  sheetsSettled = 0;
  ssZoomed = 0;
  ssMarksShown = 0;
  ssFontShown = 0;
  ssRecalcRunning = 0;
  std::memcpy(ssMapLetters, "GFSCPlrc.bDDD+TT", 17);
  std::memcpy(ssPrefixLetters, "GFSCP'\"^.bDDD+TTvl", 19);
}
