// Storage of the supervisor's global state and its start values. The settings
// table is constant-initialised; superStateReset puts every word back.
#include "supervisor/base/state.h"

#include <cstring>

#include "core/mem.h"

// Gives storage to globals that are read and written directly, with few functions around them.
// Hooks start on stubs that answer 0, so they can be called without a null test. ScreenLayout is a
// window into SysSettings, so a layout change and a settings reset touch the same words.
// superStateReset restores the hooks through superHookGlobalsReset and the settings from a
// constant copy.
int16_t superModule;
int16_t superExitCode = SUPER_EXIT_END;
int16_t superQuit;
int16_t superMenuMode;
int16_t superBackToMenu;
int16_t superSwitching = 1;
Overlay* superModuleOverlays[SUPER_MODULES];
char* superExitProc;
char* superStartProc;
int16_t superErrorFlag;
int16_t superRepaint;
int16_t superViewMoved;
int16_t superCommandRan;
int16_t superMenuWaiting;
int16_t evalHookRequest;
uint16_t superCmdMsgLink;
uint16_t superLastMsgLink;
int16_t superCmdResult;
char* sysInitialFile;
char* sysHandText;
char* sysStartProcFile;
char* sysStartCommand;
int16_t sysSendMode;

char sysMonthNames[13][SYS_DATE_NAME_MAX + 1];
char sysWeekdayNames[7][SYS_DATE_NAME_MAX + 1];
char sysShortMonthNames[13][SYS_DATE_NAME_MAX + 1];
int sysDateNamesLoaded;

// The shared work buffer of the module switch, allocated at the first entry.
static char* superTransitBuf;

// Allocates on the first call and hands the same buffer to every later caller, so one user's text
// overwrites another's. After a failed allocation the pointer stays null and the next call tries
// again.
char* superWorkBuffer() {
  if (!superTransitBuf) superTransitBuf = static_cast<char*>(memAllocZero(SUPER_LINE));
  return superTransitBuf;
}

int superStubZero() { return 0; }
static int superStubFile(const char*) { return 0; }

int (*superMenuHandler)() = superStubZero;
int (*superPostCommand)() = superStubZero;
int (*superErrorHook)() = superStubZero;
int (*superParserHook)() = superStubZero;
int (*superRefreshHook)() = superStubZero;
int (*superHookRestore)() = superStubZero;
int (*fileInUseHook)(const char* name) = superStubFile;

// Repeats the initialisers above; a hook added there needs its line here too.
void superHookGlobalsReset() {
  superMenuHandler = superStubZero;
  superPostCommand = superStubZero;
  superErrorHook = superStubZero;
  superParserHook = superStubZero;
  superRefreshHook = superStubZero;
  superHookRestore = superStubZero;
  fileInUseHook = superStubFile;
}

// Defaults, in index order; the layout words are those of an 80 x 25 screen.
#define SUPER_SETTING_DEFAULTS                                        \
  500, 12000, 3000, 50, 100,             /* 0-4 lock time-outs, pauses */ \
  1, 0, 1, 1, 1,                         /* 5-9; 6 no end-of-file byte */ \
  1, 1, 1, 65535, 0,                     /* 10-14 */                      \
  1, 21, 1, 80, 22, 23, 24, 25, 80, 25,  /* 15-24 ScreenLayout */         \
  1905, 1, 1,                            /* 25-27 */                      \
  0                                      /* 28 drawing preferences */
// Both tables expand one macro, so the reset copy cannot drift from the start values. The list
// must hold SET_COUNT values: a shorter one would compile and leave zeros at the end.
static const int32_t sysSettingDefaults[SET_COUNT] = {SUPER_SETTING_DEFAULTS};
int32_t SysSettings[SET_COUNT] = {SUPER_SETTING_DEFAULTS};
// Points at word 15, so ScreenLayout[LAY_ROWS] is SysSettings[24].
int32_t* const ScreenLayout = SysSettings + SET_LAYOUT;

// With 43 rows the work area is rows 1 to 39 and the bottom four are 40 to 43; 80 x 25 gives the
// default words again. Fewer than 5 rows would leave no work area.
void superLayoutFromScreen(int columns, int rows) {
  ScreenLayout[LAY_FIRST_ROW] = 1;
  ScreenLayout[LAY_LAST_ROW] = rows - 4;
  ScreenLayout[LAY_FIRST_COL] = 1;
  ScreenLayout[LAY_LAST_COL] = columns;
  ScreenLayout[LAY_MSG_ROW] = rows - 3;
  ScreenLayout[LAY_PROMPT_ROW] = rows - 2;
  ScreenLayout[LAY_MENU_ROW] = rows - 1;
  ScreenLayout[LAY_DESC_ROW] = rows;
  ScreenLayout[LAY_COLUMNS] = columns;
  ScreenLayout[LAY_ROWS] = rows;
}

char cmdLineBuffer[SUPER_LINE];
int16_t cmdLineSecret;
char superLineEnd[3] = "\r\n";
int16_t superSysFoldersOnly;
// Index and cursor start at -1 because 0 is a real entry.
CmdHistoryRec CmdHistory = {{}, -1, -1, {}};

void superStateReset() {
  superModule = 0;
  superExitCode = SUPER_EXIT_END;
  superQuit = superMenuMode = superBackToMenu = superMenuWaiting = superCommandRan = 0;
  superSwitching = 1;
  superErrorFlag = superRepaint = evalHookRequest = 0;
  superCmdMsgLink = superLastMsgLink = 0;
  superCmdResult = 0;
  superExitProc = nullptr;
  superStartProc = nullptr;
  superHookGlobalsReset();
  // This also puts the layout back to 80 x 25, so a screen of another size needs
  // superLayoutFromScreen afterwards.
  std::memcpy(SysSettings, sysSettingDefaults, sizeof SysSettings);
  std::memcpy(superLineEnd, "\r\n", sizeof superLineEnd);
  superSysFoldersOnly = 0;
  // Clears the whole buffer, so no tail of an earlier line, perhaps a password, remains.
  std::memset(cmdLineBuffer, 0, sizeof cmdLineBuffer);
  cmdLineSecret = 0;
  std::memset(&CmdHistory, 0, sizeof CmdHistory);
  // Must follow the memset, which leaves both at 0 and would make the empty history look as if it
  // had an entry.
  CmdHistory.index = CmdHistory.cursor = -1;
}
