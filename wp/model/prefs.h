// The word processor's preferences: the option list of "wppref.def" applied
// to the preferences record (the defaults of new documents), to the editing
// context and to the module's switches, and the default ruler built from the
// two tab-stop options. Values a user typed are checked here and replaced by
// safe defaults with a message; nothing a hand-edited file holds may divide
// by zero or overrun a field.
#pragma once
#include <cstdint>

#include "core/timer.h"

struct OptRec;

// Module switches the options set.
extern int16_t wpShowReturns;     // option 12: paragraph ends shown
extern int16_t wpShowTabs;        // option 13: tabs shown
extern int16_t wpAutoPaginate;    // option 34: edits keep the pages settled (start value 1)
extern int16_t wpAutoPaginatePref;  // option 34 as read
extern int16_t wpAutosaveOn;      // option 1
extern int32_t wpAutosaveEvery;   // option 3, hundredths
extern char wpAutosaveKind[16];   // option 2: "=ext", or the default of message 131
extern Timer wpAutosaveTimerRec;  // armed while automatic save is on
extern int16_t wpLingAuto;        // the first linguistic engine's automatic switch
// The linguistic engines' open bits, read from the linguistic state: 1
// spelling, 2 thesaurus, 4 hyphenation.
int wpLingOpen();

// Applies the list (every option at start, later the changed ones): the
// linguistic request word.
int wpPrefsApply(int atStart, OptRec* list);
// Rebuilds the default ruler from options 18 and 19.
void wpPrefsRuler(OptRec* list, int pitchKnown);
// One tab position in inches at *cursor, in twips (0 refused); the cursor
// moves past it and the separators after it.
int wpTabPosParse(const char** cursor);
// 1 when the cursor row is not the window's last and the window starts at the
// document's first line.
int wpTopIsDocStart();
// The timer's callback (the automatic save itself comes with document saving).
void wpAutosaveTimer(Timer* t);
// Module switches back to their start values (tests, module end).
void wpPrefsReset();

enum {
  WP_MSG_AUTOSAVE_KIND = 131,   // the default automatic-save kind
  WP_MSG_MARGINS = 2025,
  WP_MSG_INDENT = 2026,
  WP_MSG_SPACING = 2237,
  WP_MSG_TAB_CHAR = 2238,
  WP_MSG_TAB_RANGE = 2248,
  WP_MSG_BAD_KIND = 2124,
  WP_MSG_START_PROC = 2013,
  WP_MSG_START_PROC_MEM = 2222,
};
