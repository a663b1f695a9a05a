// Small services of the character user interface: the colour chooser, saving
// and restoring the screen under a popup, the cursor stack, placing the
// cursor, clearing a bottom row and padded text; plus the upcalls through
// which the menus, the list prompter and the chooser reach services that are
// built elsewhere. Never call an upcall slot that is null: reset fills all.
#pragma once
#include <cstdint>

#include "platform/scr.h"

// The derived rows of the screen layout the menus and prompts use.
struct PopupLayout {
  int screenRows, screenCols;
  int workTop, workBottom, workLeft, workRight;
  int messageRow, promptRow, menuRow, descRow;
};

struct PopupUpcalls {
  // ---- messages (fallback: error and info numbers are remembered in
  // popupMsgLast; info texts are written on the message row)
  void (*msgError)(int num);
  void (*msgInfo)(int num);
  // Writes an information text on the message row; the column after it.
  int (*msgInfoText)(const char* text);
  // The command line so far on the prompt row (fallback: written there).
  void (*promptLine)(const char* text);
  // The error beep; also drops typed-ahead keys (fallback: flush and beep).
  void (*beep)();
  // ---- speech: says a text of the given kind (fallback nothing)
  void (*speak)(const char* text, int kind);
  // ---- frames: boxDraw (fallback: a plain character frame of our own)
  int (*boxDraw)(int top, int left, int bottom, int right, int attr, int flags, int single);
  // ---- the top button row (fallback nothing)
  void (*barHide)();
  void (*barShow)();
  // ---- one-line edit of buf (cap bytes with its zero) at row, col with a key
  // hook (answers 3 go on, 4 end); 0 when left with Escape, else non-zero
  // (fallback: a small editor of its own)
  int (*lineInput)(char* buf, int cap, int row, int col, int attr, int (*hook)());
  // ---- supervisor state
  void (*layout)(PopupLayout* out);  // fallback: from the screen's rows and columns
  void (*setErrorFlag)();            // fallback nothing
  // ---- the command-menu walker and the voice commands (fallbacks 0 / empty)
  int (*cmdFirstLevel)();
  int (*systemTree)();
  const char* (*cmdLine)();
  int (*tutorial)();
  int (*voiceOn)();
};
extern PopupUpcalls popupUp;
extern int popupMsgLast;   // last message number the fallbacks saw
extern int popupBeeps;     // beeps of the fallback (tests)
void popupUpcallsReset();
PopupLayout popupLayout();

// ---- colour chooser
extern uint16_t colorPickBackground;  // background last chosen
extern uint16_t colorPickClicked;     // colour tapped on the chooser row, 0xFFFF none
// The chooser's shared edit buffer: the chosen number stays here.
extern char colorPickText[256];
int colorPick(int mode, const char* prompt);
int colorPickHook();

// ---- popups
int popupSave(const CellRect* r, void** buffer);
void popupRestore(const CellRect* r, void** buffer);

// ---- cursor stack
enum : int { CURSOR_STACK = 20 };
extern int scrCursorDepth;
void scrCursorPush(int shape);
void scrCursorPop();
void scrCursorSet(int row, int col);
// Forgets the stack (start-up, tests).
void scrCursorReset();

// Puts the cursor stack into the key layer's cursor slots (start-up).
void popupKeyHooksInstall();

void scrClearRow(int row);
int scrPutPadded(const char* text, int attr, int row, int col);
