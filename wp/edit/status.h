// The word processor's two key routers (cursor movement, and the menu-line
// and control keys), which serve the editing loop and command mode alike,
// and the document screen's status row and menu line. The status row is the
// screen's description row; with the description-line preference off it
// shows nothing.
#pragma once
#include <cstdint>

#include "wp/model/wpup.h"

struct BtnRow;

// Movements of the cursor-key router that later parts provide: each moves
// the cursor and answers 1 when it did. A null slot is a movement the program
// does not have yet: its key is then not taken.
struct WpMoveCalls {
  int (*home)();          // 327
  int (*end)();           // 335
  int (*pageUp)();        // 329
  int (*pageDown)();      // 337
  int (*sentenceStart)(); // 354
  int (*sentenceEnd)();   // 355
  int (*docEnd)();        // 373
  int (*paraEnd)();       // 374
  int (*paraStart)();     // 388
  int (*wordLeft)();      // 742
  int (*wordRight)();     // 743
  int (*mouse)(int key);  // 0xF200..0xF2FF
};
extern WpMoveCalls wpMove;
void wpMoveReset();

// Module words the routers read.
extern int16_t wpInEditLoop;        // 1 while the interactive loop runs
extern BtnRow* wpMenuRing;          // the menu line's fifteen rows, null until built
// The control keys of the editing loop, passed the keys the menu router does
// not handle (the loop's own issue fills it; the default answers 6).
extern int (*wpControlKeysHook)();

int wpCursorKeys();
int wpMenuKeys();
int wpCmdModeKeys(int key);  // the slot 6 form: the key is the current key
int wpCmdModeKeysNoArg();

void wpStatusLine();
void wpStatusPosition();
void wpFontIndicator();
void wpShowModes();
void wpStatusMsg(const char* text);
int wpStatusRow();
// The screen cursor's shape (1 insert block, 2 line), in place of the top of the stack.
void wpCursorShape(int shape);  // the row the status line uses; 0 when it is switched off

void wpMenuLine();
void wpMenuLineSelect(int n, int flag);
void wpMenuLineFree();
int wpBufClear(int question, int position);

enum {
  WP_MSG_INSERT = 44, WP_MSG_TYPEOVER = 45, WP_MSG_MODES = 46,
  WP_MSG_KIND_LABELS = 70,   // + dc_kind: 70 documents, 71 plain text
  WP_MSG_MENU_KEYS = 11,     // typeahead of key 324
  WP_MSG_POS_LABELS = 188, WP_MSG_POS_VALUES = 189,
  WP_MSG_BUF_PASTE = 73, WP_MSG_BUF_DELETE = 72,
  WP_KEY_MENU_NEXT = 316, WP_KEY_F10 = 324, WP_KEY_INSERT = 338, WP_KEY_MENU_PREV = 341,
  WP_KEY_INFO = 350, WP_KEY_BUFCLEAR = 386, WP_KEY_ESC = 763, WP_KEY_ENTER = 749, WP_KEY_BACKSPACE = 744,
  WP_MENU_ROWS = 15,
};
