// First-time initialisation: runs once after the display is open and before
// the supervisor loop. Work buffers, folders, registry entries, command-line
// options, the shared overlay with its texts and command words, preferences
// and the start-up screens. A failure that leaves the program unusable ends it
// here; a start command that does not fit its buffer is refused, never cut.
#pragma once
#include <cstdint>
#include <cstdio>

#include "supervisor/base/state.h"  // the start-up texts (sysInitialFile, sysStartProcFile, sysStartCommand), the date names

struct MenuTable;
struct Overlay;

enum : int {
  FTI_MSG_MEMORY = 35768,     // work areas cannot be allocated
  FTI_MSG_SHARED = 35770,     // the shared overlay or its tables are unusable
  FTI_MSG_RESLIB = 35094,     // resource libraries (start-up goes on)
  FTI_MSG_HDWPREF = 34258,    // hardware preferences
  FTI_MSG_SYSPREF = 34259,    // system preferences
  FTI_MSG_BAD_FOLDER = 35777, // a folder option names no usable folder
  FTI_MSG_FOLDER_NAME = 34847,
  FTI_MSG_NO_FOLDER = 34849,
  FTI_MSG_TOO_LONG = 34976,   // the start command does not fit its buffer
  FTI_MSG_OUT_OF_MEMORY = 34826,
  FTI_START_MAX = 255,        // characters of the start command
  FTI_FOLDERS = 10,
  FTI_FOLDER_MAX = 260,
  FTI_XFER = 7168,            // the shared transfer block
};

// Start-up message flags (passed to the start-up screens).
enum : int { FTI_SHOW_MESSAGES = 1, FTI_READ_MENU = 2, FTI_NO_INTRO = 4 };

// Ten folder texts (own copies, or null); see firstTimeInit for their roles.
extern char* sysFolders[FTI_FOLDERS];
extern const char* sysVersionText;
// Flags of the system preferences: 0x4000, 0x8000, 0x20 and 0x10 follow
// preferences 3, 4, 21 and 22 (0x10 asks for the start-up message file,
// 0x20 for the start-up menu file).
extern uint16_t sysPrefFlags;

// Fills the calendar's date names (sysMonthNames, sysWeekdayNames and
// sysShortMonthNames in supervisor/base/state.h) from the bound date-name
// table (entries 0-12, 13-19, 20-32); names longer than SYS_DATE_NAME_MAX are
// cut. Clears them when the table is absent.
void ftiDateNamesLoad();

// Fixed texts of the shared overlay: the language code (message 34232), and
// the two letters that reference texts use for a row and a column (message
// 32815: its first and second character).
enum : int { FTI_MSG_LANG_CODE = 34232, FTI_MSG_REPLY_LETTERS = 32811, FTI_MSG_REF_LETTERS = 32815 };
extern char sysLangCode[8];
extern char sysRefRowLetter;
extern char sysRefColLetter;
// Reads the fixed texts above and the standard reply letters (message 32811,
// copied into the question layer's letters).
void ftiFixedTexts();

// The procedure language's trace stream (environment variable "ZQDEBUGPF":
// "-" is the standard error stream, another value names a file appended to
// when it exists and may be written, else created); null without the variable
// or when the file cannot be opened. Closed at the orderly end.
extern std::FILE* pfTraceStream;
void ftiTraceOpen();
void ftiTraceClose();

// The start-up procedure (system preference 19, superStartProc): run with the
// main menu's base table pushed. 9999 from it ends the program; another exit
// code becomes the module to start (the start-up texts dropped); 0 keeps the
// module and texts of the command line. Nothing when the name is blank.
void ftiStartProcedure();

// The two screen scroll bars that pan the character screen inside the window,
// made for the visible part of the screen (columns x rows of cells).
void ftiScreenBars(int visibleCols, int visibleRows);

// What the options asked for (ftiOptions fills it; start-up acts on it).
struct FtiOptions {
  int cells;            // evaluator value-stack cells (at least 50)
  int stringArea;       // evaluator string area (at least 256)
  int hdwMode;          // 1, or 2 after option F
  int startFlags;       // FTI_SHOW_MESSAGES | FTI_READ_MENU | FTI_NO_INTRO
  int procFlag;         // option O with E
  int modernOff;        // option O with B
  int speech;           // option O with S (0..5)
  int pullDownStart;    // option P followed by "ulldown"
  int fatalEnd;         // option O with G
  int error;            // a message number that ends the start (0 none)
  char language[32];
  char replayFile[FTI_FOLDER_MAX + 1];
  char startMenuFile[FTI_FOLDER_MAX + 1];
  char startMsgFile[FTI_FOLDER_MAX + 1];
  char remoteFolder[FTI_FOLDER_MAX + 1];
  char transitName[FTI_FOLDER_MAX + 1];
  char viewName[FTI_FOLDER_MAX + 1];
};
extern FtiOptions ftiOpts;

// Reads options from arguments 1..argc-1 into ftiOpts and the start-up texts
// (sysStartCommand, sysStartProcFile, sysInitialFile, folders 0, 2, 5, 6, 8)
// and superModule for a remote start or a view. Returns 0, or the message
// number of the failure that ends the start (ftiOpts.error holds it too).
int ftiOptions(int argc, char** argv);
// Gives the file services the folders start-up worked out (folder 3 stays
// empty): the data folder, the information file's, the definition folders.
void ftiFoldersPublish();
// Drops every start-up text and option (tests, and before ftiOptions).
void ftiReset();

// Normalises a folder into out (at least FTI_FOLDER_MAX + 2 bytes): 1 when it
// names an existing folder, else 0 with out empty (and, unless quiet, 34847 or
// 34849 shown with the folder cut to 30 characters).
int ftiCheckFolder(const char* text, char* out);
extern int ftiFolderQuiet;

// Copies text, or shows the out-of-memory text and ends the program.
char* ftiStrDup(const char* text);

// Writes the file associations and the automation server entry into the
// host's registry (program path from the install path).
void regWriteAssociations();
// One key below the classes root, its default value set when text is given.
int regSetClassKey(const char* key, const char* text);

// Starts the database module on a remote folder: the start procedure,
// "$$zq_start" and the start-up menu file. menuFile gets the menu file name.
void ftiRemoteStart(const char* folder, char* menuFile, int* flags);

// The hardware preferences (16.115 lives in print/): mode 0 edits them in a
// sheet, 1 applies them silently, 2 also forces single-user mode. Reaches the
// printing layer through ftiUp.hdwPrefs.
int hdwPrefsEdit(int mode);

// Calls into layers above the supervisor; each starts at a plain fallback and
// the executable's entry fills them.
struct FtiUpcalls {
  int (*stacksInit)(int cells, int strBytes);  // 1, 0 out of memory (fallback 1)
  void (*fnMapInit)();                         // fallback nothing
  // Binds the command words (menu table 0x8000, loaded into ovCommandTable)
  // as the system tree of the command compiler (fallback nothing).
  void (*bindSystemTree)(const MenuTable* table);
  // The opening screen (the main menu fills it).
  void (*introShow)(int unused);
  // The system preferences: 1 applies "korveprf.def" silently, 0 shows its
  // sheet; 0 when the option list could not be read (fallback 1).
  int (*sysPrefEdit)(int apply);
  // The remote start's global "$$zq_start" holding its folder (fallback nothing).
  void (*remoteStartVar)(const char* folder);
  // After the hardware preferences are applied: the printing layer makes the
  // printer description and binds its hook (fallback nothing).
  void (*printerSetUp)();
  // The hardware preferences (hdwPrefsEdit's modes and result); the fallback
  // only lays the screen out and answers 1.
  int (*hdwPrefs)(int mode);
};
extern FtiUpcalls ftiUp;
void ftiUpcallsReset();
// The out-of-memory text from message 34826 (cut to 49 characters), or, when
// that message is empty, the start text cut to "Insufficient memory".
void ftiOutOfMemoryText();

// Gives the key layer the names of the bound key-name table (0x8007); entries
// that are absent or too short for a code are left out. 0 only when memory is
// short.
int ftiKeyNamesInstall();

// Runs first-time initialisation; ends the program on a failure.
void firstTimeInit(int argc, char** argv);
