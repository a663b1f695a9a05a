// Global state of the supervisor, in one place: the module and mode globals,
// the hook globals beside ModuleHooks, the system settings with the screen
// layout, the command line buffer and the command history. Start-up sets them
// in its own order (superStateReset); nothing here runs at load time.
#pragma once
#include <cstdint>

struct Overlay;

enum : int {
  SUPER_MODULES = 4,       // modules 1 spreadsheet, 2 word processor, 3 database, 4 communications
  SUPER_MODULE_COMM = 4,
  SUPER_EXIT_END = 9999,   // exit code that leaves the program
  SUPER_LINE = 256,        // command line buffer and history entries
  SUPER_HISTORY = 50,      // history entries
};

extern int16_t superModule;      // 0 main menu, 1..4 the modules
extern int16_t superExitCode;    // set by a module before it quits: 9999 leave, 0..4 switch
extern int16_t superQuit;        // non-zero ends the module's loop
extern int16_t superMenuMode;    // 1 menu mode, 0 command mode
extern int16_t superBackToMenu;  // back to menu mode after a command typed in command mode
extern int16_t superSwitching;   // 1 while no module overlay is open
extern Overlay* superModuleOverlays[SUPER_MODULES];  // index module - 1, kept after the first visit
extern char* superExitProc;      // the closing procedure (a system preference), or null
extern char* superStartProc;     // the start-up procedure (a system preference), or null
extern int16_t superErrorFlag;   // set by a command handler whose command failed
extern int16_t superRepaint;     // repaint through hook slot 5 after the current command
// Set by a module's command-mode key that moved its view (and painted its
// status row): the command menu reads the next key without drawing the
// description row over it first. The menu clears it.
extern int16_t superViewMoved;
// Set when a command from the command line has run, cleared when menu mode
// takes over: the command menu that comes back next leaves what the command
// wrote on the message row standing there (the menu takes the rows below).
extern int16_t superCommandRan;
// 1 while a menu or the command-menu line waits for a key: a module's timer
// may then do work that must never interrupt a command.
extern int16_t superMenuWaiting;
// Raised by facilities that may leave other evaluator hooks installed (the
// colour chooser, the calculator, screen forms, graphs, reports); cleared
// before every command, it makes the command step call superHookRestore.
extern int16_t evalHookRequest;
extern uint16_t superCmdMsgLink;   // linked number of the last command's message (0 none)
extern uint16_t superLastMsgLink;  // the last non-zero one
// The result code of the last command the command step ran: 0 before every
// command; a module whose commands succeed or fail (the communications
// transfers) leaves 1 for success there. Procedures read it as system
// variable 54, apart from the message-number codes that start the error
// procedure.
extern int16_t superCmdResult;

// Hand-over to the module that starts next (supervisor/handover.h sets, takes
// and clears them): owned copies, null when empty. Start-up fills them from the
// command line (options I, P, A) for the first module.
extern char* sysInitialFile;    // the file to load
extern char* sysHandText;       // a text
extern char* sysStartProcFile;  // the procedure to run
extern char* sysStartCommand;   // the command lines to run, joined by ":"
extern int16_t sysSendMode;     // the sender's send mode; 0 none

// Date names of the calendar, copied from the date-name table when the shared
// texts load (ftiDateNamesLoad): months 1..12 (entry 0 empty), weekdays from
// Sunday, short months 1..12. An empty name means the table had none: readers
// fall back to their own. sysDateNamesLoaded is 1 once the lists are filled.
enum : int { SYS_DATE_NAME_MAX = 31 };
extern char sysMonthNames[13][SYS_DATE_NAME_MAX + 1];
extern char sysWeekdayNames[7][SYS_DATE_NAME_MAX + 1];
extern char sysShortMonthNames[13][SYS_DATE_NAME_MAX + 1];
extern int sysDateNamesLoaded;

// The shared work buffer (SUPER_LINE bytes) that module entry allocates; made
// here when asked before that; null only when memory is short.
char* superWorkBuffer();

// Hook globals: the active module's start routine fills them, the module
// switch puts the stubs back (superHookGlobalsReset).
extern int (*superMenuHandler)();   // menu mode: the module's interactive loop, result 0..4
extern int (*superPostCommand)();   // after each command while superQuit is 0
extern int (*superErrorHook)();     // after a command that set superErrorFlag
extern int (*superParserHook)();    // the command parser's module hook
extern int (*superRefreshHook)();   // after the data folder changed
// After a command during which evalHookRequest was raised: the module puts
// its evaluator hooks back (a facility may have left its own installed).
extern int (*superHookRestore)();
extern int (*fileInUseHook)(const char* name);  // 1 when the module holds the file open
void superHookGlobalsReset();
int superStubZero();

// System settings: 32-bit words with static defaults; 15..24 are ScreenLayout.
enum SysSettingIndex : int {
  SET_FILE_LOCK_WAIT = 0,   // file-lock time-out, hundredths
  SET_RECORD_LOCK_WAIT = 1, // record-lock time-out of the database
  SET_TRANSACTION = 2,
  SET_LOCK_PAUSE = 3,       // pause between file-lock attempts
  SET_RECORD_PAUSE = 4,
  SET_PROC_SWITCH = 5,
  SET_EOF_MARK = 6,         // text files end with byte 26
  SET_EDIT_SWITCH = 7,
  SET_SOUND = 8,
  SET_DISPLAY_ON = 9,       // display updates on
  SET_BREAK_ON = 10,        // the break key interrupts procedures
  SET_SHELL_ALLOWED = 11,
  SET_RESERVED12 = 12,
  SET_PARSER_VALUE = 13,
  SET_RESERVED14 = 14,
  SET_LAYOUT = 15,          // ScreenLayout starts here
  SET_YEAR_WINDOW = 25,     // first year of the two-digit-year window
  SET_MSG_SWITCH = 26,
  SET_EVAL_SWITCH = 27,
  SET_GRAPHICS = 28,        // drawing preferences (GFX_* bits)
  SET_COUNT = 29,
};
extern int32_t SysSettings[SET_COUNT];
// The line-end setting: what the file services write after each text line;
// two bytes, or one when the second is 0 (carriage return, line feed at start).
extern char superLineEnd[3];
// The system-folders switch that procedures set: while it is on, definition
// files are looked for in the program's own folders only.
extern int16_t superSysFoldersOnly;

// Drawing preferences in SysSettings[SET_GRAPHICS], all clear by default. A
// plotter description's graphics flag sets the outline-only bit while it draws.
enum : int32_t {
  GFX_OUTLINE_ONLY = 0x01,     // outlines only, no area fills
  GFX_DRAW_EDGES = 0x02,       // draw the edges of text outlines
  GFX_BLACK_BACKGROUND = 0x04, // a new picture starts on black, not white
  GFX_KEEP_INDEXES = 0x08,     // colour tables are not spread over grey levels
  GFX_DIRECT_METAFILE = 0x20,  // metafiles in direct colour
};

// ScreenLayout: ten words inside SysSettings.
enum ScreenLayoutIndex : int {
  LAY_FIRST_ROW = 0, LAY_LAST_ROW, LAY_FIRST_COL, LAY_LAST_COL, LAY_MSG_ROW, LAY_PROMPT_ROW,
  LAY_MENU_ROW, LAY_DESC_ROW, LAY_COLUMNS, LAY_ROWS, LAY_COUNT
};
extern int32_t* const ScreenLayout;
// The layout of a screen of columns x rows (the work area above the four
// bottom rows of messages, prompt, menu and description).
void superLayoutFromScreen(int columns, int rows);

// The command line being typed or compiled.
extern char cmdLineBuffer[SUPER_LINE];
// 1 while cmdLineBuffer carries a password (a parameter its command-word tree
// marks secret): the line then goes to neither the history nor the recorder,
// and it is wiped once it has run.
extern int16_t cmdLineSecret;

// The command history: the newest entry at `index` (-1 empty), a browsing
// cursor and a copy of the last line added.
struct CmdHistoryRec {
  char entry[SUPER_HISTORY][SUPER_LINE];
  int16_t index;
  int16_t cursor;
  char last[SUPER_LINE];
};
extern CmdHistoryRec CmdHistory;

// Every global above to its start value (start-up and tests).
void superStateReset();
