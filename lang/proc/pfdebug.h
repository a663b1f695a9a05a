// Debugging a running procedure: the break key's interrupt question, the
// pause loop in which the user gives commands before the procedure goes on,
// single step, breakpoints and the trace screen that shows the procedure's
// state, its variables and the breakpoint list.
#pragma once
#include <cstdint>

// ---- Pause and single step -----------------------------------------------------
extern int16_t pfPaused;        // the pause loop runs; clearing it ends the loop
extern uint16_t pfPauseMode;    // input of the pause loop: 0 command-menu line, 1 menus

// The single-step question before a statement with source text: 32816 with the
// standard reply letters for a command statement (1 runs it, 2 skips it, 0
// Escape), 33810 for any other (-1: any key).
int pfStepAsk(int isCommand);
// flags 0: the interrupt check at every statement fetch (the break key's
// question). Other flags (the pause commands): the pause loop at once; bit 1
// ends it after one command, bit 2 starts at the command-menu line, bit 3
// alone in the menus. Returns the stop flag.
int pfPause(int flags);
// The pause commands 19 and 45.
void pfPauseCommand(int flags);
// The modules' resume command (command 14 of their dispatchers): while a
// procedure is paused for the user, ends the pause loop after this command, so
// the procedure goes on where it paused, and returns 1; otherwise 0 (the
// command then runs a procedure as usual).
int pfResume();

// Work that the communications and word-processor modules do when the pause
// loop starts or changes its input mode (fallback: nothing).
struct PfDebugUpcalls {
  void (*pauseScreen)(int mode);  // the terminal arranges its screen for the mode
  void (*menuLine)(int mode);     // the word processor shows (1) or hides its menu line
};
extern PfDebugUpcalls pfDbgUp;
void pfDbgUpcallsReset();

// ---- Breakpoints ---------------------------------------------------------------------
enum { BRK_EVERY = 0, BRK_ERROR = 1, BRK_CONDITION = 2, BRK_PROCEDURE = 3, BRK_MAX = 100 };
struct PfBreak {
  int16_t kind;
  char* text;     // owned; null for kinds 0 and 1
  PfBreak* next;
};
extern PfBreak* pfBreaks;        // newest first

// Adds a breakpoint at the head of the list (text copied); null without memory.
PfBreak* brkAdd(int kind, const char* text);
// The first breakpoint that holds after the statement just run, or null. A
// condition that calls a procedure does not check breakpoints inside the call.
PfBreak* brkCheck();
void brkClearAll();
// The after-statement step: opens the trace screen for a breakpoint that holds.
void pfBreakStep();
// Command 48: 0 breakpoints off, 1 on, 2 the trace screen now.
void pfBreakCommand(int b);

// ---- The trace screen --------------------------------------------------------------------
enum { TRC_WATCH_NAME = 31 };
struct PfWatch {
  char name[TRC_WATCH_NAME + 1];
  PfWatch* next;
};
extern PfWatch* pfWatches;       // newest first

void trcScreen(const PfBreak* reason);
// Frees the watch names and the breakpoints (program end).
void trcFreeAll();
// The variable items as the screen lists them (tests read them): the count.
int trcCollectVars();
const char* trcItemText(int i);
void trcItemsFree();

// Every piece of the debugging state back to its start (tests).
void pfDebugReset();
