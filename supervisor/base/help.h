// Help: the help context stack, the help areas inside the information file
// (the shared overlay) and the module overlay, and the viewer F1 opens. A
// context is 16 bits: bit 15 the information file, bits 10-14 the group,
// bits 0-9 the topic. Record offsets are signed: negative ones belong to the
// information file, and -9..9 are viewer positions, never records.
#pragma once
#include <cstdint>

enum : int {
  HELP_HEAD = 144,           // header bytes of a help area
  HELP_WINDOW = 2048,        // the text window and the index blocks
  HELP_STACK = 10,           // saved contexts
  HELP_HISTORY = 11,         // visited topics
  HELP_SEARCH_MAX = 40,      // characters of a search text
  HELP_CTX_INFO = 0x8000,
  HELP_CTX_GROUPS = 0x7C00,  // group 31: plain numbers and messages
  HELP_CTX_CONTENTS = 0x7FFE,
  HELP_CTX_INDEX = 0x7FFF,
  HELP_CTX_MENU = 0xFFF0,    // the highlighted menu item's help number
  HELP_CTX_STREAM = 0x7FFD,  // from the command stream, group 31 added
  HELP_CTX_STREAM_RAW = 0x7FFB,
  HELP_CTX_STREAM_RAW_INFO = 0xFFFB,
  HELP_MSG_NO_TOPIC = 34872,
  HELP_MSG_READ = 34873,
  HELP_MSG_NOT_FOUND = 35055,
  HELP_MSG_ASK = 33832,      // "search for" prompt
  HELP_MSG_BUTTONS1 = 33833, // the viewer's button row
  HELP_MSG_BUTTONS2 = 33834,
  HELP_MSG_INDEX_TITLE = 33943,
  HELP_MSG_LIST_TITLE = 33944,
  HELP_MSG_LIST_TITLE_SPEECH = 34246,
  HELP_MSG_MARK = 33833,     // + position code -4..-2, 2..4: list start and end lines
};


// ---- the context stack
extern uint16_t helpContext;           // the current context
extern uint16_t helpCtxStack[HELP_STACK];
extern int helpCtxDepth;
void helpCtxPush(unsigned context);
unsigned helpCtxPop();

// ---- settings read by helpShow
extern int16_t helpDisplayPref;   // the help display preference (cleared by the system preferences)
extern int16_t helpMainMenuFlag;  // while set, help acts as in the main menu
extern int helpShowing;           // the viewer runs (a nesting count)

// Calls into layers built elsewhere; each slot starts at a plain fallback.
struct HelpUpcalls {
  int (*cmdByte)();                            // next byte of the compiled command (fallback: the key layer's)
  int (*prmInt)();                             // next integer parameter (fallback 0)
  int (*askLine)(int msg, char* buf, int cap); // search text; 0 when left (fallback: the key layer's)
  void (*error)(int number);                   // an error by number (fallback msgError)
  void (*beep)();                              // keys without meaning (fallback noiseError)
  int (*speechOn)();                           // speech output is on (fallback 0)
  int (*key)();                                // the viewer's keys (fallback keyGetNoMouse)
};
extern HelpUpcalls helpUp;
void helpUpcallsReset();

// ---- the help areas
struct HelpArea {
  int info;                   // 1 the information file, 0 the module overlay; -1 none open
  uint8_t head[HELP_HEAD];    // header of the open area
  uint32_t textsAt, contentsAt, keywordsAt, end;
  uint8_t window[HELP_WINDOW];
  int32_t base;               // area offset of window[0]
  int valid;                  // bytes of the window read
  int pos;                    // position of the current record in the window
  int reload;                 // the next positioning reads afresh
  int failed;                 // the last positioning could not read its record
};
extern HelpArea helpArea;

// Selects the information file (bit 15 set) or the module overlay and reads
// its header: 1, or 0 when it cannot be read or makes no sense.
int helpAreaOpen(unsigned context);
// The text offset of a context's topic (negative for the information file),
// or 0 when the area or the topic is missing.
int32_t helpTopicFind(unsigned context);
// Positions the text window on the record at offset; offsets -9..9 are
// viewer positions and position nothing.
void helpWindowAt(int32_t offset);
// The record at offset, checked (length at both ends, inside the area):
// its bytes and length, or null after a read failure.
const uint8_t* helpRecord(int32_t offset, int* length);
// The length byte just before the record at offset (the end of the record
// before it), 0 when it cannot be read.
int helpLengthBefore(int32_t offset);

// Shows help for context; menuLine tells whether a menu line is active.
// Returns menuLine.
int helpShow(unsigned context, int menuLine);
// The viewer for a word (a keyword search; null for none) or the context,
// with the help system's two nesting counters raised while it runs: the timer
// hold and helpShowing.
void helpShowWord(const char* word, unsigned context);
// The F1 key's help (the key layer's help slot): 1.
int helpKey();

// ---- the viewer
// Runs the viewer from context (already resolved: 0x7FFE/0x7FFF with the
// area bit, or a topic); search, when not null, starts a keyword search.
void helpViewer(unsigned context, const char* search);

// The viewer's state, readable by tests after a run.
struct HelpViewState {
  int mode;                        // 0 topic text, 1 contents, 2 keyword index
  int level;
  int32_t history[HELP_HISTORY];
  int histIndex;                   // -1 empty
  int32_t top;                     // position on the first row
  int32_t selected;                // record of the selected row, 0 none
  int searchState;                 // 0 none, 1 keyword prefix, 2 keyword, 3 full text
  char searchText[HELP_SEARCH_MAX + 1];
  int32_t searchPos;
};
extern HelpViewState helpView;

// Fills the key layer's help slot and the message row's help stack slots.
void helpInstall();
// Everything back to the start state (tests).
void helpReset();
