// The program's handlers that connect two folders: each is installed into an
// upcall slot by app/wiring.cpp and nowhere else.
#pragma once
#include <cstddef>
#include <cstdint>

struct MenuTable;
struct CmdLineStep;
struct VarRef;
struct DateTime;

// ---- messages by number with an optional argument (glue_file.cpp); kind is
// FMSG_ERROR, FMSG_INFO or FMSG_INFO_BELOW of the file services
void appMessageText(int number, const char* arg, char* out, size_t cap);
void appMessage(int number, const char* arg, int kind);

// ---- the file services (glue_file.cpp)
void appFileMessage(int number, int kind, const char* arg);
void appSuperError(int number, const char* arg);
void appSuperInfo(int number);
int appFileAskRetry(int reason, int op, const char* fileName, int kind);
const char* appFileLineEnd();
int appFileCancelKey();
void appFileLockWaitBegin();
void appFileLockWaitEnd();
void appFileDateStore(int year, int month, int day, int hour, int minute, int second);
void appFindTrace(const char* line);
int appFindStartup();
void appResLibError(int number, const char* arg);
void appResLibProgress(int number, int done, int count);
int appResLibAsk(int number, const char* replies);
const char* appResLibFolder();
int appResLibRename(const char* from, const char* to);
int appProcHostText(const char* text, char* out, size_t size);
int appStrScreenPut(const char* text, int colour, int row, int col);
void appBfAssert(const char* text, const char* source, int line);

// ---- the screen side (glue_ui.cpp)
int appSetting(int index);
void appSettingSet(int index, int value);
int appDisplayOn();
void appSpeak(const char* text, int kind);
int appSharedOverlay();
int appEvalError();
void appEvalErrorSet(int code);
int appRecordState();
int appMenuMode();
int appStatusBarOpen();
void appStatusBarText(const char* text);
int appPreviewActive();  // print preview runs
void appStatusDescClear();
void appMsgClear();
void appModuleGlobalsClear();
void appTtsModuleReset();
void appReportText(const char* text);
void appErrorNumber(int number);
void appErrorText(const char* text);
void appTtsError(int number, const char* arg);
int appSpeechOn();
int appHelpPrmInt();
struct PopupLayout;
void appPopupError(int number);
void appPopupInfo(int number);
int appPopupInfoText(const char* text);
void appBarHide();
void appBarShow();
void appPopupLayout(PopupLayout* out);
void appSetErrorFlag();
int appTranslateOff();
void appVoiceEntry(int op);
void appTimerFlush(int ms);
const uint8_t* appUpdExpandTable(uint32_t* size);
const uint8_t* appUpdErrorLinks(int shared, uint32_t* size);
const char* appMsgText(int number);
void appUpdMessage(int number, const char* arg);
int appUpdAsk(int number, const char* arg);
void appAltCaptions(int on);
void appDescLine(int on);
void appWordInput(int mode, int echoOff);
int appEchoColour();
int appMessageRow();
int appScreenWindow();
int appMenuDisplay();
int appSysFoldersOnly();
void appRepaint();
int appVoiceOn();
int appTypedWords();
int appWordsLoad(const char* words);
int appWordsFeed(int key);
int appCurrencyFirstByte();
const char* appCurrencyText();
void appInfoBox();
int32_t appEventWord3();
void appObjAddRef(void* obj);
void appObjRelease(void* obj);
void appResLibClose();
void appExitTimers();

// ---- the expression language (glue_lang.cpp)
int appLangModule();
int appCmdModule();
int appKeyNameToCode(const char* name);
void appLangMessage(int number);
void appLangMessageTextNum(int number, const char* text, long value);
int appStoreRef(const char* name, int kind, VarRef* ref);
int appClassifyName(int which, VarRef* ref);
int appCompilerProc(const char* name, int argCount);
int appBuildFileName(const char* text, int folder, const char* rule, void* fileRec);
void appCalcClock(DateTime* out);
int appCollate(const char* a, const char* b);

// ---- the database storage (glue_db.cpp)
void appDbMessage(int number, int kind, const char* arg);
// An error whose text is a format with one integer.
void appDbErrorNumber(int number, int value);
// The database module: its start routine, its command handlers by number
// (appDbCommandsInstall) and what its storage and views ask of it.
void appDbInstall();
void appDbCommandsInstall();
// The document header and cipher: the module number a header carries, and
// the storage's data files and key files through them.
void appDocInstall();
void appDbStorageInstall();

// ---- procedures (glue_proc.cpp)
void appPfMessage(int n, const char* arg);
int appPfRunning();
int appPfBreakRequested();
void appPfBreakRequest();
void appPfResetRunning();
void appRunMenuEntryProc(int flag);
void appPfModuleLeave();
void appPfUnload();
int appKeyBindFind(const char* name, int* symType);
void appKeyBindRun(int index, int key);
// The serial device of a name "COM<n>" (n 1..99, any case) for the open
// statement, or null for an ordinary file.
const char* appSerialDevicePath(const char* name);

// ---- ending from outside (signals.cpp)
void appInvertName(const char* name, char* out, int outSize);
int appDbRecInfo(int kind, long* value);
void appSignalsInstall();
void appEndRequest(int signal);

// ---- the command language (glue_cmd.cpp)
const uint8_t** appCursor();
void appBindSystemTree(const MenuTable* t);
int appCompile(const char* text, uint8_t* out, int size);
void appFnMapInit();
int appFormatToday(char* out, int cap);
const char* appParamText();
int appCmdNextByte();
const char* appParamLongText();
void appRemoteStartVar(const char* folder);
uint16_t appAddedMask();
int appCmdSecret();
// A typed command line: compiled as appCompile does; a line whose words stop
// short of a command shows no message and gives -1 with the steps they took.
int appCompileTyped(const char* text, uint8_t* out, int size, CmdLineStep* steps, int* count);
const char* appAddedWord(int slot);

// ---- screen forms (glue_forms.cpp)
int appFormNameKind(const char* name);
int appFormVarText(const char* name, char* out, int cap);
int appFormAssign(const char* name, const char* value);
int appFormStore(const char* name, const char* value);
// Puts the four above into the forms' upcalls.
void appFormsInstall();

// The word processor joins the program: its start routine as module 2, the
// output side's start-up reads, the status line's indicators and the menu
// line the supervisor shows and hides with the mode.
void appWpInstall();
