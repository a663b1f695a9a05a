// The wiring of the running program: every upcall table of the lower folders
// is filled here, folder by folder in build order, before the program entry
// runs. A slot that must still wait for a subsystem not built yet is named in
// the waiting table below, with that subsystem; nothing else may stay at its
// fallback (the wiring test starts the program and checks every slot).
#include "app/wiring.h"

#include <unistd.h>

#include <cstring>

#include "app/glue.h"
#include "comm/ansi.h"
#include "comm/module.h"
#include "supervisor/prompts/hooks.h"
#include "print/base/job.h"
#include "core/dde.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/find.h"
#include "core/fmt.h"
#include "core/linereader.h"
#include "core/msg.h"
#include "core/proc.h"
#include "core/reslib.h"
#include "core/str.h"
#include "core/sys.h"
#include "core/timer.h"
#include "db/services/dbcmdhelp.h"
#include "db/commands/dbfldacc.h"
#include "db/commands/dblookup.h"
#include "db/commands/dbsrvpick.h"
#include "db/commands/dbstat.h"
#include "db/commands/dbviewinfo.h"
#include "db/storage/ctindex.h"
#include "db/storage/dbup.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/statements/gfx.h"
#include "lang/system/callback.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_env.h"
#include "lang/system/fn_external.h"
#include "lang/functions/fn_text.h"
#include "lang/values/langup.h"
#include "lang/menu/menulang.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfcmd.h"
#include "lang/values/vars.h"
#include "platform/cells.h"
#include "platform/config.h"
#include "platform/debuglog.h"
#include "platform/later.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "platform/statusline.h"
#include "platform/window.h"
#include "supervisor/base/box.h"
#include "supervisor/base/help.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/keybind.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/menu/show.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/prompts/password.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/speech/tts.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/update.h"
#include "supervisor/keys/wwr.h"
#include "widgets/optlist.h"
#include "widgets/opted.h"
#include "app/macconnect.h"
#include "app/pfconnect.h"
#include "app/edconnect.h"
#include "app/opconnect.h"
#include "lang/commands/cmd.h"
#include "lang/expr/fnmap.h"
#include "lang/commands/kwpaint.h"
#include "lang/functions/prefs.h"
#include "lang/proc/pfdebug.h"
#include "lang/proc/pfscreen.h"
#include "lang/values/value.h"
#include "print/printing.h"
#include "print/setup/hdwpref.h"
#include "print/setup/paperdlg.h"
#include "print/preview/preview.h"
#include "print/plotter/plotter.h"
#include "print/base/printer.h"
#include "lang/system/fn_system.h"
#include "ss/core/entry.h"
#include "ss/core/grafcells.h"
#include "ss/core/module.h"
#include "ss/core/window.h"
#include "ss/files/sheet/files.h"
#include "ss/files/exchange/foreign.h"
#include "ss/files/exchange/send.h"
#include "ss/files/print/ssprint.h"
#include "supervisor/loop/cmdmenu.h"
#include "supervisor/dispfile.h"
#include "supervisor/entry.h"
#include "supervisor/files/filecmd.h"
#include "supervisor/fti.h"
#include "supervisor/mainmenu.h"
#include "supervisor/startup.h"
#include "supervisor/loop/super.h"
#include "widgets/fbtn.h"
#include "widgets/fileprompt_ui.h"
#include "widgets/macroui.h"
#include "widgets/syspref.h"
#include "widgets/ttsedit.h"
#include "widgets/iscrn.h"

void appSlotsRecord();

// ---- Slots waiting for a subsystem ----------------------------------------
// One row per slot. The issue that builds the subsystem fills the slot in
// appWire and removes its row; a filled slot that is still listed fails the
// wiring test, as does an empty slot that is not.
namespace {
struct AppWaiting {
  const char* table;
  const char* slot;
  const char* subsystem;
};
const AppWaiting appWaiting[] = {
    // The procedure language: debugging, the compiler and the recorder, and
    // the families of system commands built with them.
    // Modules and the frame's menus.
    // Printing and pictures.
    // Nothing on this system listens for voice commands.
    {"voiceUp", "send", "voice recogniser"},
    {"voiceUp", "paramKind3", "voice recogniser"},
    {"voiceUp", "paramKind3Query", "voice recogniser"},
};
}  // namespace

const char* appSlotWaitsFor(const char* table, const char* name) {
  for (const AppWaiting& w : appWaiting)
    if (std::strcmp(w.table, table) == 0 && std::strcmp(w.slot, name) == 0) return w.subsystem;
  return nullptr;
}

// ---- The wiring --------------------------------------------------------------

// The remote end's print requests never hold the line: a job that cannot
// open, or that the spooler refuses when it closes, shows no message and
// waits for no key while bytes go on arriving.
void appCommPrintWire() {
  cmPrintUp.jobOpenText = [] {
    int16_t shown = msgEnabled;
    msgEnabled = 0;
    int r = prJobOpenText(nullptr);
    msgEnabled = shown;
    return r;
  };
  cmPrintUp.jobClose = [] {
    int16_t shown = msgEnabled;
    msgEnabled = 0;
    moduleHooks.printer(4, nullptr);
    prJobClose();
    msgEnabled = shown;
  };
  cmPrintUp.textOut = prTextOut;
  cmPrintUp.charOut = prCharOut;
}

void appWire() {
  appSlotsRecord();

  // graph: the worksheet the charts read.
  ssGraphCellsInstall();

  // core: the file services' questions, messages and settings; the finder;
  // the resource libraries; the formats' letters; texts for the system; the
  // screen text of the string helpers; reader faults; the timers' key wait.
  fileUp.askRetry = appFileAskRetry;
  fileUp.message = appFileMessage;
  fileUp.lineEnd = appFileLineEnd;
  fileUp.cancelKey = appFileCancelKey;
  fileUp.lockWaitBegin = appFileLockWaitBegin;
  fileUp.lockWaitEnd = appFileLockWaitEnd;
  fileUp.dateStore = appFileDateStore;
  resLibInstall();
  findHooks.trace = appFindTrace;
  findHooks.startupPhase = appFindStartup;
  resLibUp.error = appResLibError;
  resLibUp.progress = appResLibProgress;
  resLibUp.ask = appResLibAsk;
  resLibUp.currentFolder = appResLibFolder;
  resLibUp.rename = appResLibRename;
  fmtHooks.msgText = appMsgText;
  ddeClient.eventWord3 = appEventWord3;
  procHostText = appProcHostText;
  strScreenPutHook = appStrScreenPut;
  bfAssertHook = appBfAssert;
  timerKeyWaitHook = keyWaitFor;
  timerFlushHook = appTimerFlush;
  sysExitHooks[SYSX_CMD_TIMERS] = appExitTimers;
  sysExitHooks[SYSX_PROC_RESET] = appPfResetRunning;
  sysExitHooks[SYSX_PROC_UNLOAD] = appPfUnload;
  sysExitHooks[SYSX_NAME_TABLES] = pfNameTablesClear;
  sysExitHooks[SYSX_DRAW_HANDLES] = gioKeptHandlesRelease;

  // platform: the supervisor's settings and the system preferences it reads.
  sbDisplayOn = appDisplayOn;
  gioCurrencyTextHook = appCurrencyText;
  gioStatusDescClear = appStatusDescClear;
  gioLater.currencyFirstByte = appCurrencyFirstByte;
  gioLater.infoBox = appInfoBox;
  gioLater.endRequest = appEndRequest;
  scrHooksInstall();
  keyScreenHooksInstall();

  // supervisor: its own layers first (messages, cursors, help, speech, the
  // start and the end), then what it asks of the layers above it.
  superConnect();
  mnuInstall();
  mnuShowInstall();
  cmdMenuInstall();
  cmdAddedInstall();
  superUp.msgError = appSuperError;
  superUp.msgInfo = appSuperInfo;
  superStart.iniConfigLoad = iniConfigLoad;
  superStart.resLibClose = appResLibClose;
  uiUp.setting = appSetting;
  uiUp.settingSet = appSettingSet;
  uiUp.cursorPush = scrCursorPush;
  uiUp.cursorPop = scrCursorPop;
  uiUp.speak = appSpeak;
  uiUp.sharedOverlay = appSharedOverlay;
  uiUp.evalError = appEvalError;
  uiUp.evalErrorSet = appEvalErrorSet;
  uiUp.recordState = appRecordState;
  uiUp.menuMode = appMenuMode;
  uiUp.statusBarOpen = appStatusBarOpen;
  uiUp.statusBarText = appStatusBarText;
  uiUp.previewActive = appPreviewActive;
  uiUp.previewEnd = pvwQuit;
  keyUp.nap = nap;
  keyUp.translateOff = appTranslateOff;
  keyUp.voiceEntry = appVoiceEntry;
  superUp.msgClear = appMsgClear;
  superUp.moduleGlobalsClear = appModuleGlobalsClear;
  superUp.calcModuleFnReset = calcHooksModuleSwitch;
  superUp.varsRelease = appPfModuleLeave;
  superUp.pfRunning = appPfRunning;
  superUp.pfRunProcedure = pfRunProcedure;
  superUp.pfResetRuntime = pfResetRuntime;
  superUp.pfRelease = pfUnloadAll;
  keyUp.procRunning = appPfRunning;
  keyUp.procKeystrokes = pfKeystrokes;
  keyUp.breakRequested = appPfBreakRequested;
  keyUp.breakRequest = appPfBreakRequest;
  cmdMenuUp.pickProcedure = pfPickProcedure;
  cmdMenuUp.pickServer = dbServerPick;
  cmdMenuUp.pickServerFile = dbServerFilePickLogon;
  mnuUp.runMenuEntryProc = appRunMenuEntryProc;
  superUp.voiceModuleState = voiceModuleState;
  superUp.ttsModuleReset = appTtsModuleReset;
  cmdMenuUp.menuDisplay = appMenuDisplay;
  popupUp.msgError = appPopupError;
  popupUp.msgInfo = appPopupInfo;
  popupUp.msgInfoText = appPopupInfoText;
  popupUp.promptLine = msgPromptLine;
  popupUp.beep = noiseError;
  popupUp.speak = appSpeak;
  popupUp.boxDraw = boxDraw;
  popupUp.barHide = appBarHide;
  popupUp.barShow = appBarShow;
  popupUp.layout = appPopupLayout;
  popupUp.setErrorFlag = appSetErrorFlag;
  popupUp.tutorial = appMenuDisplay;
  popupUp.voiceOn = appVoiceOn;
  helpUp.prmInt = appHelpPrmInt;
  helpUp.speechOn = appSpeechOn;
  updHooks.expandTable = appUpdExpandTable;
  updHooks.errorLinks = appUpdErrorLinks;
  updHooks.msgText = appMsgText;
  updHooks.message = appUpdMessage;
  updHooks.ask = appUpdAsk;
  ovReportHook = appReportText;
  ttsUp.error = appTtsError;
  voiceUp.altCaptions = appAltCaptions;
  voiceUp.descLine = appDescLine;
  voiceUp.wordInput = appWordInput;
  voiceUp.error = appErrorNumber;
  voiceUp.errorText = appErrorText;
  voiceUp.echoColour = appEchoColour;
  voiceUp.messageRow = appMessageRow;
  voiceUp.screenWindow = appScreenWindow;

  // widgets: the button rows, the preferences, the speech and macro editors,
  // the file prompt; option lists and sheets.
  fbtnInstall();
  sysPrefInstall();
  ttsEditInstall();
  macUiInstall();
  filePromptUiInstall();
  optUp.sharedFolders = appSysFoldersOnly;
  optUp.repaint = appRepaint;
  optEdUp.voiceOn = appVoiceOn;
  optEdUp.typedWords = appTypedWords;
  optEdUp.wordsLoad = appWordsLoad;
  optEdUp.wordsFree = wwrFreeWords;
  optEdUp.wordsFeed = appWordsFeed;
  optEdUp.wordsMatched = wwrMatch;
  mnuUp.formCommand = iscrnCommand;

  // lang: the language's modules, keys, messages and objects; the command
  // language; the preferences, sheets, macros and keyword colours it serves.
  langUp.activeModule = appLangModule;
  langUp.keyNameToCode = appKeyNameToCode;
  langUp.objAddRef = appObjAddRef;
  langUp.objRelease = appObjRelease;
  langUp.assertFail = gioAssertFail;
  langUp.storeRef = appStoreRef;
  langUp.classifyName = appClassifyName;
  langUp.compilerProc = appCompilerProc;
  langUp.message = appLangMessage;
  langUp.messageTextNum = appLangMessageTextNum;
  langUp.localCell = pfLocalCell;
  langUp.localArray = pfLocalArray;
  langUp.moduleEntry = pfModuleEntry;
  langUp.findProc = pfFindProc;
  langUp.runProc = pfRunProc;
  gioLater.callbackRun = calcCallbackRun;
  pfUp.message = appPfMessage;
  pfUp.systemCommand = pfSystemCommand;
  pfUp.runtimeReset = pfCmdRuntimeReset;
  pfUp.postStatement = pfPostStatement;
  uiUp.autoReply = pfAutoReply;
  uiUp.storedReply = pfStoredReply;
  keyBindUp.procFind = appKeyBindFind;
  keyBindUp.procRun = appKeyBindRun;
  cmdHooks.activeModule = appCmdModule;
  cmdHooks.addedMask = appAddedMask;
  cmdHooks.addedWord = appAddedWord;
  cmdHooks.message = appLangMessage;
  cmdHooks.buildFileName = appBuildFileName;
  cmdHooks.assignTop = pfAssignTop;
  calcFnHooks.message = appMsgText;
  calcFnHooks.clock = appCalcClock;
  calcFmtHooks.collate = appCollate;
  calcFmtHooks.invertName = appInvertName;
  // The mouse query's item 18 clears the evaluator's event-pending byte.
  keyUp.evalPendingClear = calcEventPendingClear;
  // modules: what their lower parts ask of the program.
  dbUp.message = appDbMessage;
  dbUp.errorNumber = appDbErrorNumber;
  dbUp.msgBox = dbMsgBoxNum;
  dbUp.msgBoxText = dbMsgBoxText;
  appDbStorageInstall();
  appDocInstall();
  appFormsInstall();
  gioLater.runCommandText = cmdRunText;
  langPrefsInstall();
  opConnectInstall();
  edConnectInstall();
  macConnectInstall();
  pfConnectInstall();
  kwPaintInstall();
  mnuShowError = appSuperError;
  pfCmdUp.buttons = pfButtonCommand;
  // Debugging procedures: the break key, pauses, single step, breakpoints and
  // the trace screen; the screen, input and printing statements.
  pfUp.stepAsk = pfStepAsk;
  pfUp.pause = pfPause;
  pfCmdUp.screen = pfScreenCommand;
  pfCmdUp.pause = pfPauseCommand;
  pfCmdUp.breakpoints = pfBreakCommand;
  pfCmdUp.breakStep = pfBreakStep;
  superUp.pfTraceFree = trcFreeAll;
  cmdMenuUp.pausedForUser = [] { return static_cast<int>(pfPaused); };
  cmdHooks.pausedForUser = [] { return static_cast<int>(pfPaused); };
  // The graphics statement and functions, and the bitmap libraries that the
  // toolbar takes its pictures from.
  pfCmdUp.drawing = gfxStatement;
  pfUp.drawingEnd = gfxClose;
  fnOwners.gfxStateFunc = gfxCalcFunction;
  fnOwners.imgExprFunc = gfxCalcImageFunction;
  gioLater.pictureCacheFree = bmlibRelease;
  gioToolbarImage = [](int library, const char* name) { return bmlibLoad(library, name, 0); };
  // The menu-bar, toolbar and status-line statements of procedures.
  pfCmdUp.frameBar = [](int opcode) {
    if (opcode == 73) mnuPfBarCommand();
    else if (opcode == 74) mnuPfToolbarCommand();
    else if (opcode == 75) mnuPfStatusCommand();
  };
  ftiUp.remoteStartVar = appRemoteStartVar;
  ftiUp.stacksInit = calcStacksInit;
  ftiUp.fnMapInit = appFnMapInit;
  ftiUp.bindSystemTree = appBindSystemTree;
  superUp.cmdCompile = appCompile;
  superUp.cmdCursor = appCursor;
  superUp.cmdSecret = appCmdSecret;
  superUp.cmdCompileTyped = appCompileTyped;
  // printing: slot 9 holds the no-printer hook from here on, the modules'
  // printing table is filled; the printer is described once the hardware
  // preferences are read.
  prPrintingInstall();
  superPrint.plotCgm = plotPicture;
  // the word processor: its start routine and what its start calls.
  appWpInstall();
  ftiUp.printerSetUp = prPrinterSetUp;
  ftiUp.hdwPrefs = hdwPrefsEditMode;
  paperUp.dialog = paperDialog;
  mnuUp.formatToday = appFormatToday;
  mnuUp.paramText = appParamText;
  fileCmdUp.nextByte = appCmdNextByte;
  fileCmdUp.paramText = appParamLongText;
  fileCmdUp.paramString = appParamText;
  fileCmdUp.dateOrder = [] { return static_cast<int>(prefDateOrder); };
  fileCmdUp.clock12 = [] { return static_cast<int>(prefClock12); };
  // the database: module 3, and what its storage asks of the module.
  appDbInstall();
  // the spreadsheet: module 1, its worksheet files, and the screen lookups
  // of its functions.
  superModuleStarts[1] = ssModuleStart;
  ssModuleCalls.save = ssSaveCommand;
  ssModuleCalls.load = ssLoadStartup;
  ssModuleCalls.writeCopy = ssFileWriteCopy;
  ssModuleCalls.fileCommand = ssFilesCommand;
  ssModuleCalls.readForeign = ssImportStartup;
  ssModuleCalls.speakRange = ssSpeakRange;
  ssModuleCalls.fontPrompt = ssFontPrompt;
  ssModuleCalls.printSettingsLoad = [] { return ssPrintSettingsApply(10, nullptr, nullptr); };
  shapeCallsInstall();
  // communications: module 4; procedures open COM<n> as its serial device.
  superModuleStarts[4] = cmModuleStart;
  appCommPrintWire();
  pfCmdUp.devicePath = appSerialDevicePath;
  // A procedure's pause loop in the terminal: its command line gets the rows
  // of command mode, the terminal loop the terminal layout.
  pfDbgUp.pauseScreen = [](int mode) { cmPauseScreen(mode == 0); };
  fnOwners.dbFieldFunc = dbFieldFunc;
  fnOwners.dbAggregateFunc = dbStatFunc;
  fnOwners.dbLookupFunc = dbLookupFunc;
  fnOwners.dbFieldInfoFunc = dbFieldInfoFunc;
  fnOwners.vwScreenItemName = dbScreenItemName;
  fnOwners.ssScreenSheetName = ssScreenSheetName;
  fnOwners.ssScreenRow = ssScreenRow;
  fnOwners.ssScreenCol = ssScreenCol;
  fnModUp.sheetRow = [] { return ssCurSheet ? static_cast<int>(ssCurRow) : 0; };
  fnModUp.sheetCol = [] { return ssCurSheet ? static_cast<int>(ssCurCol) : 0; };
  fnModUp.sheetCursorKey = ssCursorKeyFunction;
}

int appMain(int argc, char** argv) {
  appSignalsInstall();
  appWire();
  // One seed for the program's random numbers (sharer slots, lock pauses,
  // the language's random functions): two copies started in the same
  // hundredth still differ by their process.
  calcRandomStart(timerNow(), static_cast<uint32_t>(getpid()));
  return korveMain(argc, argv);
}
