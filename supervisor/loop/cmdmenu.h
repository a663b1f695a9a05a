// The command menu line: walks the current command-word table level by level
// as menu lines (pull-down boxes on the main menu), asks for each parameter
// in a prompt, and builds the command line word by word in cmdLineBuffer. It
// belongs with the command language but drives the supervisor's menus, so it
// lives here; the supervisor compiles the finished line through its upcall.
// The line never passes 255 characters: a word that would is refused.
// Pickers, added words and procedure state come through cmdMenuUp.
#pragma once
#include <cstdint>

struct MenuTable;
struct CmdLineStep;

enum : int {
  CMDM_LEVELS = 16,
  CMDM_MSG_TOO_LONG = 34976,
  CMDM_MSG_FIRST = 32818,   // header of the first menu on the base table
  CMDM_MSG_NEXT = 32819,    // header of the others
  CMDM_KEY_DEFAULT = 746,   // take the defaults
  CMDM_KEY_LEAVE = 277,
  CMDM_KEY_RESTART = 300,
  CMDM_HINT_QUIET = 211,    // a hint whose picker keeps the prompt row quiet
};

struct CmdMenuLevel {
  int first;    // index of its first node
  int count;    // nodes at the level
  int lineLen;  // length of the command line when the level was entered
  int boxed;    // its pull-down box is open (main menu)
  int chosen;   // the node chosen at the level, -1 none yet
};
extern CmdMenuLevel cmdMenuLevels[CMDM_LEVELS];
extern int cmdMenuLevel;
extern int cmdMenuItem;   // current item's node index
// Set by the picker of hint 211 for the rest of a call: the command line is
// not echoed on the prompt row.
extern int16_t cmdPromptQuiet;
// 1 when the last cmdMenuInput ended by Escape at its first level.
extern int16_t cmdMenuEscaped;

// Calls into the procedure language, the added-word list and the database,
// which are built above the supervisor. Each slot starts at a plain fallback.
struct CmdMenuUpcalls {
  int (*menuDisplay)();                // the procedures' menu-display flag (fallback 0)
  int (*pausedForUser)();              // a running procedure waits for the user (fallback 0)
  uint16_t (*addedMask)();             // the active module's added-word mask (fallback 0)
  // The active module's word of slot 1..16; makes that slot's target and
  // description current (fallback "?").
  const char* (*addedWord)(int slot);
  const char* (*addedDescription)();   // the description made current (fallback "")
  // Pickers of file-name parameters: each leaves its choice in the shared
  // reply buffer, or Escape as the last key when nothing was chosen
  // (fallbacks: the error beep and nothing chosen).
  void (*pickProcedure)();                       // "#": a procedure
  void (*pickServer)();                          // "@": a database server
  // "^": a file on it ("ext:title"); user and password are the log-on the
  // command was given just before (a text, then a secret), null when none.
  void (*pickServerFile)(const char* extTitle, const char* user, const char* password);
};
extern CmdMenuUpcalls cmdMenuUp;
void cmdMenuUpcallsReset();

// 2 a command line is ready; 0 the menu was left; 6 a key procedure ran;
// another value: the result of the module's command-mode key hook.
// A parameter with a hint is asked through ModuleHooks slot 11 (hint byte,
// prompt text); the module's picker leaves its answer in the shared reply
// buffer (filePromptUp.sharedText), or Escape as the last key for none. An
// Enter waits for it when the defaults are being taken.
int cmdMenuInput();
// cmdMenuInput going on from a typed line whose words stopped short of a
// command: the steps (node and the text taken in line, as the compiler
// found them) are taken in order without asking, each at the level it
// reaches, and the walk asks from there on; Escape goes back through them
// as through chosen words. A step that does not fit its level drops the rest.
int cmdMenuContinue(const char* line, const CmdLineStep* steps, int count);
void cmdMenuSelect(int visibleIndex);
// The node index of a visible item of the current level (-1 none).
int cmdMenuIndex(int visibleIndex);
// Appends text to the command line (a blank first when the line is not empty
// and the text is not, or when quoting); quoted: in double quotes, inner
// quotes doubled. 1, or 0 with the line unchanged and message 34976 shown.
int cmdLineAppend(const char* text, int quote, int quiet);
int cmdMenuKeys();
int cmdPromptKeys();

// Node fields of a stored table, every read bounded by its arrays (0 or ""
// outside them).
int cmdmNodeCount(const MenuTable* t);
uint8_t cmdmFlags(const MenuTable* t, int n);
uint16_t cmdmLink(const MenuTable* t, int n);
uint16_t cmdmWordField(const MenuTable* t, int n);
const char* cmdmWord(const MenuTable* t, int n);    // a keyword node's word
const char* cmdmPrompt(const MenuTable* t, int n);  // a parameter node's prompt
int cmdmLevelSize(const MenuTable* t, int n);
// The word a keyword node offers: its own, or for an added-word node the
// module's word of its slot; null when the node is not offered.
const char* cmdmItemWord(const MenuTable* t, int n);

// The description line's text of the highlighted item while the menu runs:
// an added word's description, else the node's description record (its help
// number in *help). 1 while the menu is active, else 0.
int cmdMenuDescription(char* text, int cap, int* help);

// Connects the walker to the supervisor loop, the menu layer and the
// description line.
void cmdMenuInstall();
