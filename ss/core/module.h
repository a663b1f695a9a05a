// The spreadsheet as the active module: its start and leaving with the hooks
// it fills, the command dispatcher every compiled spreadsheet command runs
// through, the layout options and the parameter set. Leaving puts back every
// default it replaced; a start that fails leaves nothing of the module behind.
#pragma once
#include <cstdint>

struct OptRec;
struct FileRec;
struct SheetRec;

// The module's own messages (its overlay) that this code reads.
enum : int {
  SS_MSG_GOTO_LINE = 11,       // the recorded go-to command line: row, column
  SS_MSG_STATUS_LABELS = 39,   // the fixed words of the status row
  SS_MSG_RECALC_FLAG = 56,
  SS_MSG_CIRC_FLAG = 57,
  SS_MSG_LABEL_ASK = 59,       // a label for the recorded cell
  SS_MSG_RECALC_RUNNING = 60,
  SS_MSG_RECORD_ASK = 67,      // record the cell's position?
  SS_MSG_FONT_NAMES = 69,      // 69..74: the screen style fonts
  SS_MSG_SHAPE_LETTERS = 75,
  SS_MSG_SHAPE_EDGES = 94,
  SS_MSG_MAP_LETTERS = 1056,
  SS_MSG_PARAM_FILE = 1066,
  SS_MSG_SAVE_UNNAMED = 1067,
  SS_MSG_SAVE_NAMED = 1069,
  SS_MSG_DEFAULT_NAME = 1086,
  SS_MSG_DEFAULT_FILE = 1087,
  SS_MSG_INFO_WORDS = 1101,    // 1101..1109
  SS_MSG_SAVE_AS = 1204,
  SS_MSG_LAYOUT_SHEET_FILE = 1267,
  SS_MSG_LAYOUT_FILE = 1268,
  SS_MSG_PREFIX_LETTERS = 1271,
  SS_MSG_DESCRIPTION = 1272,
  SS_MSG_ZOOMED = 2014,
  SS_MSG_NO_WINDOW_NO = 2018,
  SS_MSG_HEIGHT = 2023,
  SS_MSG_ZOOM_ONE = 2024,
  SS_MSG_WIDTH = 2026,
  SS_MSG_LINK_ONE = 2053,
  SS_MSG_WINDOW_TWICE = 2054,
  SS_MSG_TITLES = 2058,
  SS_MSG_READ_ONLY = 2084,
  SS_MSG_NO_ROOM = 2095,
  SS_MSG_BAD_WINDOW = 2096,
  SS_MSG_PROC_TOO_LONG = 2947, // a handed-over procedure name too long to take
};

enum : int {
  SS_NAME_MAX = 520,           // characters of a handed-over name or a file name
  SS_INFO_WORDS = 9,
};

constexpr int SS_POINTS_PER_INCH = 70;

// Shows an error message by number and answers 0 (a failed command).
int ssFail(int message);

// ---- Start and leaving -----------------------------------------------------------
void ssModuleStart();
int ssModuleEnter();
int ssModuleLeave();
// The step the program's end runs (registered at start): each changed
// worksheet to a recovery copy through ssModuleCalls.writeCopy, unless the
// leave questions were answered; then the worksheets' files closed.
void ssShutdownStep(int fromSignal);
void ssModuleFree();
int ssModuleInfo(int kind, char* out);
int ssMenuModeHandler();
int ssAfterCommand();
int ssCalcHooksInstall();
int ssIsNativeFile(const FileRec* file);
int ssFileIsOpen(const char* name);
// The module's texts read at start.
extern char ssDefaultName[264];
extern char ssDefaultFile[264];
extern char* ssInfoWords[SS_INFO_WORDS];
extern char ssPrefixLetters[19];
extern char* ssStartProc;           // the start-up procedure of the parameter set
extern char* ssGraphLine;           // the last graph-display command line
extern char ssSaveName[SS_NAME_MAX + 1];  // the file name typed for a save on leaving

// Calls that reach the worksheet files, the foreign-file reader and the print
// settings; each fallback beeps and answers 0 until its part of the program
// fills it.
struct SsModuleCalls {
  // The save command on the current worksheet with the name in ssSaveName
  // (empty: its own file, or the name asked for): nonzero when written.
  int (*save)();
  // Loads the start-up worksheet named in cmdLineBuffer (and empties it).
  int (*load)();
  int (*readForeign)();             // reads the file named in cmdLineBuffer
  int (*printSettingsLoad)();       // the module's default print settings; 1 loaded
  // Writes the worksheet in the program's own worksheet format to the open
  // file from its start (a recovery copy when the program is ended): 1
  // written; nothing is asked or shown (fallback: 0, no writer).
  int (*writeCopy)(SheetRec* sheet, FileRec* out);
  // The worksheet files' commands by code: 25 matrix, 48 sort, 53 close, 58
  // export, 64 Lotus import, 65 import, 68 load, 69 rename, 70 password (and
  // the shapes), 71 save; the command's result.
  int (*fileCommand)(int code);
  // The worksheet's speech routine, installed while the module runs (null:
  // none).
  int (*speakRange)();
  // The font prompts of the command menu (prompt kinds 17 to 29, odd): the
  // answer in the shared reply text; 0 after Escape (fallback: answers
  // nothing).
  int (*fontPrompt)(int kind);
};
extern SsModuleCalls ssModuleCalls;
void ssModuleCallsReset();

// ---- The dispatcher -----------------------------------------------------------
int ssCommandDispatch(int code);
void ssCommandHandler(int code);    // the supervisor's form of it
void ssRecalcIfNeeded();

// ---- Layout and parameters -------------------------------------------------------
int ssLayoutCommand();
int ssLayoutApply(int mode, OptRec* list, FileRec* file);
int ssLayoutCheck(OptRec* list, int defaults);
int ssFontScreenCode(const char* name);
int ssParamCommand();
int ssParamApply(int mode, OptRec* list, FileRec* file);

// Module state to its start values (module start and tests).
void ssModuleReset();
