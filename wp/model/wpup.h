// The word processor's shared tables, on its lowest floor so that every floor
// above may use them: the command and request tables that the command modules
// fill and the dispatcher reads, the module words that editing, the files and
// the start share, the document files' calls out, and the calls that the
// editing and file floors make to the dispatcher, the start and the
// linguistic commands above them (wpUp, filled by wpUpInstall in
// wp/ui/dispatch.cpp whenever the dispatcher's tables are reset).
#pragma once
#include <cstdint>

#include "supervisor/tables/paper.h"

// ---- command and request tables -------------------------------------------------------
using WpCmdFn = void (*)();
using WpRequestFn = int (*)(int type, char* text);

enum { WP_CMD_FIRST = 40, WP_CMD_COUNT = 48, WP_REQ_TABLE = 9 };
extern WpCmdFn wpCmdTable[WP_CMD_COUNT];
extern WpRequestFn wpRequestTable[WP_REQ_TABLE];

// Later parts' handlers behind the request types and pickers this module
// routes; null answers as Escape.
struct WpRequestCalls {
  WpRequestFn searchText;     // 11 (and the table's 3)
  WpRequestFn searchOptions;  // 13 (and 4)
  WpRequestFn rulerPrompt;    // 15..21
  WpRequestFn formatName;     // 22
  WpRequestFn docPick;        // 23
  // Marking by keys and the range keyword that replays it: 1 marked, 0
  // cancelled; the keyword into out (cap bytes).
  int (*markByKeys)();
  int (*rangeKeyword)(char* out, int cap);
  int (*tablePick)(int rangeWord);  // 1 picked, the answer in the reply
};
extern WpRequestCalls wpRequests;

// The table range picker's range word.
extern int16_t wpRangeWord;

// text's first n characters equal keyword's, case aside (n at most text's length).
int wpPrefixEqual(const char* text, const char* keyword, int n);

enum {
  WP_MSG_PROC_OPEN = 2008,
  WP_MSG_TUTORIAL_MISSING = 34846,
  WP_MSG_TABLE_ONLY = 2064,
  WP_MSG_PICK_WORD = 75, WP_KEY_WORD_UNIT = 319,
  WP_MSG_TARGET_BUFFER = 132, WP_MSG_TARGET_CURSOR = 142, WP_MSG_TARGET_CLIP = 210,
  WP_MSG_TARGET_PROMPT_A = 1050, WP_MSG_TARGET_PROMPT_B = 1024,
  WP_MSG_TARGET_ENTER = 100, WP_MSG_TARGET_BUF_WORD = 148,
  WP_MSG_COLOUR_TEXT = 147, WP_MSG_COLOUR_BACK = 146,
};

// ---- module words ---------------------------------------------------------------------
// Set where the user is to be told of lines a change removed (hidden text,
// deletions, saves); the start's wpTellUser clears it.
extern int16_t wpNoticePending;
// The ruler's markers from messages 1000 and 1045: left margin, right margin,
// first-line indent.
extern char wpRulerMarks[3];
// The module-active word of the supervisor for the word processor.
extern int16_t wpModuleActive;
// A procedure asked for a repaint of every window.
extern int16_t wpRepaintAfterProc;

enum {
  WP_MSG_NO_PRINTER = 2010,
  WP_MSG_START_MEMORY = 2003,
  WP_MSG_PREFS_MEMORY = 34826,
  WP_MSG_CANNOT_OPEN = 34889,
  WP_MSG_DESC = 1003,
  WP_MSG_NOTICE = 1152,
  WP_MSG_MARGIN_MARKERS = 1000,
  WP_MSG_FIND_OPTS = 1001,
  WP_MSG_BUF_LABEL = 1002,
  WP_MSG_INDENT_MARKER = 1045,
  WP_MSG_PREFS_FILE_OPEN = 0x6000,
};

// ---- the document files' calls out ----------------------------------------------------
// Calls out of the file code; each has a fallback and the wiring fills them.
struct WpFileCalls {
  // Reformats the whole document from the cursor after a load that asked for
  // it; non-zero when it ran to the end (fallback: does nothing, answers 1).
  int (*reformatAll)();
  // Paginates the whole document after a load (fallback nothing).
  void (*paginateAll)();
  // The counted name of the printer set-up whose widths are in force (first
  // byte the length), or null when there is none (fallback: null).
  const uint8_t* (*metricsName)();
  // System setting 6: plain text ends with the byte 26 (fallback: 0).
  int (*textEndMark)();
  // Works a section's paper out for the printer in use: 0, or a negative
  // code (fallback: -1, no printer).
  int (*paperToDots)(PaperRec* paper);
  // Recomputes the page sizes of the current document's sections whose paper
  // follows the preferences (byDefault) or the printer (byCustom); non-zero
  // when one changed (fallback: 0).
  int (*updateSectionPaper)(int byDefault, int byCustom);
};
extern WpFileCalls wpFileUp;
void wpFileCallsReset();

// ---- calls up -------------------------------------------------------------------------
// What the lower floors ask of the dispatcher, the start and the linguistic
// commands. Each slot has a fallback; wpUpInstall puts the real calls in.
struct WpUpCalls {
  // Repaints the changed lines and tells the user of removed lines (message
  // 1152), clearing wpNoticePending (fallback: clears it).
  void (*tellUser)();
  // Leaves the word processor, asking about each changed document first
  // (fallback: nothing).
  void (*exitModule)();
  // Runs a line of command text as the command menu would: 1 when it ran
  // (fallback: 0, nothing run).
  int (*runCmdText)(const char* text);
  // The linguistic engines follow the current document's language (fallback
  // nothing).
  void (*lingFollowDocument)();
  // The dispatcher's argument pickers, by request type (fallback: answers as
  // Escape, 0).
  int (*argPick)(int type, char* text);
  // Hidden text folded away or shown in the whole current document (fallback
  // nothing).
  void (*hiddenCollapseAll)();
  void (*hiddenExpandAll)();
  // One step of the automatic save when it is due (fallback nothing).
  void (*autosave)();
  // The status row: drawn again, a message shown on it, the mode indicators
  // drawn again (fallback: nothing drawn).
  void (*statusLine)();
  void (*statusMsg)(const char* text);
  void (*showModes)();
};
extern WpUpCalls wpUp;
void wpUpReset();
