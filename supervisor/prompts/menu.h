// Menu lines and pull-down menus: menuRun lays a text of words out as a line
// (or a few rows) of items, reads keys until one is chosen or the menu is
// left, and reports each change of the highlighted item. With no module and
// the command-menu walker running it shows the words as cascading boxes.
#pragma once
#include <cstdint>

typedef void (*MenuChangeFn)(int item);
typedef int (*MenuKeySource)();

enum : int {
  MENU_WORDS = 64,        // items of one menu
  MENU_TEXT_MAX = 690,    // characters of the laid-out item texts
  MENU_NO_FIT = -555,     // the words need the whole screen width
  MENU_KEEP_CASE = 0x8000,
  // The walker's second call: never MENU_NO_FIT; a word that does not fit
  // then shows 34857 and the items so far are offered, as with a narrower
  // rectangle (a second MENU_NO_FIT would make the walker return at once,
  // over and over, without reading a key).
  MENU_WHAT_FITS = 0x4000,
  PULL_LEVELS = 25,       // open pull-down boxes
  MENU_MSG_TOO_DEEP = 34859,
};

// The close marker of the pull-down form: closes the top box.
inline const char* const MENU_CLOSE_TOP = reinterpret_cast<const char*>(static_cast<intptr_t>(-1));

extern int16_t cmdMenuActive;        // the command-menu walker runs
extern int32_t menuButtonLook;       // raised-button look (project-language menus)
extern int32_t menuCursorOn;         // cursor on the highlighted item (views)
extern MenuKeySource menuFormKeySource;  // the database's form key source
extern int16_t menuRedrawRequest;    // someone painted over the menu
extern int16_t menuDrawPending;      // the first pass draws everything

int menuRun(const char* text, int initial, int normal, int highlight, int firstRow, int firstCol, int lastRow,
            int rightCol, MenuChangeFn change, MenuKeySource source, int flags);
int menuPullDown(const char* text, int initial, int normal, int highlight, MenuChangeFn change,
                 MenuKeySource source, int flags);

// The pull-down boxes that stay open between calls (tests read them).
struct MenuPullState {
  int depth;
  int boxRow, boxCol;
  int colStep, rowStep;
  int closeAll;     // 0 none, 1 free the saved areas, 2 restore and free
  int justClosed;
};
extern MenuPullState menuPull;
// Frees every open level without restoring and forgets the table (tests).
void menuPullReset();
