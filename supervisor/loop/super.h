// The supervisor loop: which module runs and in which mode, module switching
// through the hook tables, compiled commands handed to the active module, and
// the command history. Shared code never calls a module directly: it goes
// through the hooks, which always hold a harmless default.
#pragma once
#include <cstdint>

#include "supervisor/base/state.h"

struct MenuTable;

// One step of a typed command line that stopped short of a command: the
// command-word node its word or parameter chose, and the text it took
// ([from, to) in the line).
struct CmdLineStep {
  int node, from, to;
};
enum : int { SUPER_LINE_STEPS = 32 };

// Calls from the loop into services built above the supervisor or beside it
// (messages on screen, the command-menu line and compiler, procedures and the
// recorder, the edit field, voice and speech). Each slot starts at a plain
// fallback; the owning layer fills it, superUpcallsReset puts them back.
struct SuperUpcalls {
  // ---- messages by number on screen (fallback: one line on stderr)
  void (*msgError)(int number, const char* arg);
  void (*msgInfo)(int number);
  void (*msgClear)();                 // clear the message row (fallback: blanks on it)
  void (*descLineDraw)();             // draw the description line (fallback nothing)
  void (*descOverrideClear)();        // drop the description-line override (fallback nothing)
  void (*moduleGlobalsClear)();       // the module's description number and its companions
  // ---- the edit field: edits buf (max characters) at row, col with a key
  // hook; non-zero unless left by Escape (fallback: 0, left)
  int (*lineEdit)(int row, int col, char* buf, int max, int (*keyHook)(void* field));
  // ---- the command language
  int (*cmdMenuInput)();              // the command-menu line: a result 0..4 (fallback 4)
  int (*cmdCompile)(const char* text, uint8_t* out, int size);  // length, 0 failed (fallback 0)
  const uint8_t** (*cmdCursor)();     // the compiled-parameter cursor (fallback: the loop's own)
  void (*calcModuleFnReset)();        // evaluator module-function hook back to its default
  // ---- procedures and the recorder (fallbacks: none running, nothing recorded)
  int (*pfRunning)();
  int (*pfRecording)();
  int (*recKind)();                   // 2 while procedure recording of menu commands runs
  void (*recWriteLine)(const char* text);
  // 1 starts key capture, 0 writes the command and keys, -1 ends the capture
  // writing nothing (a line that carries a password)
  void (*recRecord)(int on);
  void (*recSuppressClear)();
  int (*pfRunProcedure)(const char* name, int flags);
  void (*pfResetRuntime)(int how);
  void (*pfRelease)();                // free procedure blocks, unload procedure modules
  void (*pfTraceFree)();              // the two lists of the procedure trace
  void (*varsRelease)();              // global variables not kept across module switches
  // ---- voice and speech
  void (*voiceModuleState)(int module);
  void (*ttsModuleReset)();
  // ---- the main menu: installs its hooks; start 0 also runs what start-up left
  void (*mainMenuStart)(int start);
  // ---- the flag of the start-up and closing procedures (option O with E)
  int (*procStartFlag)();
  // ---- the word processor's top button row: 1 shows it, 0 hides it
  void (*wpTopButtons)(int show);
  // ---- 1 when the line the compiler took last reached a password parameter
  // of its tree (fallback 0)
  int (*cmdSecret)();
  // ---- a typed command line: compiled as cmdCompile does, except that a
  // line whose words stop short of a command shows no message and gives -1,
  // with the steps its words took (at most SUPER_LINE_STEPS, their number in
  // *count); fallback: cmdCompile, never short
  int (*cmdCompileTyped)(const char* text, uint8_t* out, int size, CmdLineStep* steps, int* count);
};
extern SuperUpcalls superUp;
void superUpcallsReset();

// Start routines of modules 1..4 (index 0 unused): each fills the hook
// globals and ModuleHooks. A module not built yet has the missing-start
// routine, which sets exit code 0 and quits, as a failed start does.
using SuperModuleStartFn = void (*)();
extern SuperModuleStartFn superModuleStarts[SUPER_MODULES + 1];
void superModuleStartMissing();
void superModuleStartsReset();

enum : int {
  SUPER_MSG_NO_MODULE = 34961,  // a module library cannot be used
  SUPER_MSG_MEMORY = 34826,
  SUPER_MSG_PROMPT = 34599,     // prompt row text of the command prompt
  SUPER_MSG_REC_MENU = 33822,   // recording: a menu command starts
  SUPER_MSG_REC_END = 33820,    // recording: the menu command ends
  SUPER_MSG_KF_GONE = 35135,    // keystroke file missing on return
  SUPER_MSG_KF_OPEN = 35136,    // keystroke file cannot be opened again
  SUPER_MSG_TITLE = 34172,      // the main menu's title
  SUPER_MAIN_TABLE = 0x8001,    // the main menu's base table in the shared overlay
  SUPER_KEY_UP = 328,
  SUPER_KEY_DOWN = 336,
};

// Runs the loop until the program is to end (exit code 9999 without a
// closing procedure, or one that set 9999). Shutdown follows.
void superLoop();
// One step of the loop's result table (0 toggle, 1 command line at once,
// 2 run cmdLineBuffer, 3 command mode, 4 menu mode; others nothing).
void superAct(int result);
// Resets the hooks (module 0) or calls the module's start routine (1..4).
void superModuleSwitch();
// Runs one compiled command from the parameter cursor. A command line that
// carries a password (cmdLineSecret) goes to neither the history nor the
// recorder, and is wiped with the reply buffer afterwards.
void execCommandStep();
// A typed command line (cmdLineBuffer) for running: its compiled length in
// code; 0 when it failed (its message shown); -1 when its words stop short
// of a command ("files" alone): no message, and superLineContinue asks for
// the rest.
int superLineCompile(uint8_t* code, int size);
// Runs the command-menu line on from where the last line that stopped short
// left off; the menu's result, as cmdMenuInput gives it (2: the completed
// line is in cmdLineBuffer).
int superLineContinue();
// After a change of superMenuMode.
void superModeChanged();
// The module-switch steps around a change of superModule.
void transitLeave();
void transitEnter();
// Pops every menu table until none is current (the command words stay).
void superPopAll();

// The command history (a line that carries a password is never added: see
// execCommandStep).
void superHistoryAdd(const char* text);
// Key hook of the prompt's edit field: Up/Down browse; 2 with the field's text
// replaced (text and cursor through superHistoryField), 3 not handled.
int superHistoryKey(void* field);
// What superHistoryKey reads and writes: the current key, and the field's
// text buffer (SUPER_LINE bytes) and cursor. The edit field fills these
// slots when it installs the hook; the fallbacks use keyCurrent and the
// buffer of the prompt in progress.
struct SuperHistoryField {
  int (*key)(void* field);
  char* (*text)(void* field);
  void (*setCursor)(void* field, int pos);
};
extern SuperHistoryField superHistoryField;
// The command-line prompt: message 34599 on the prompt row, message `number`
// on the message row, then the edit of buf (max characters) right after it.
int superCommandPrompt(int number, char* buf, int max);

// The main menu until its own menus exist: the title on the first work row,
// keys read with keyGet, Escape leaves the program (exit code 9999).
void superMainMenuStandIn(int start);
int superMainMenuStandInKeys();
