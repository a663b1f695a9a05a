// Menu functions and statements of the project language: extended function
// codes 160 to 169 create, load, save and free menu trees and read, write,
// insert and delete their parts; the menu-bar, toolbar and status-line
// statements put trees on the screen. Menus are named by handle (1 to 200).
// Failures show their message and give the function's failure result; a
// wrong argument type is evaluation error 18 without a message.
#pragma once

#include "lang/expr/fnmap.h"
#include "supervisor/menu/mnu.h"

enum : int {
  MNU_MSG_NOMENU = 35186,     // no such menu
  MNU_MSG_CREATE = 35187,     // the menu cannot be created
  MNU_MSG_REFUSED = 35188,    // refused by the menu library, or another load or save failure
  MNU_MSG_MEMORY = 35189,
  MNU_MSG_NOMODE = 35190,     // no such user mode
  MNU_MSG_NOTMENU = 35192,    // not a menu file
  MNU_MSG_UNREADABLE = 35193,
  MNU_MSG_OPEN = 35194,       // the file cannot be opened (shown with its name)
  MNU_ATTR_BAR = 1000,        // attribute numbers of function 161: the menu bar's menu,
  MNU_ATTR_TOOLBAR = 1001,    // the toolbar's menu
};

// The trees shown as the frame's menu bar and as the toolbar (they resolve
// to null once freed or forgotten).
extern MnuRef mnuBarMenu;
extern MnuRef mnuToolbarMenu;
// The message of the last menu error of a function call (0 at its start).
extern int mnuLastError;

// The handler of extended codes 160 to 169.
void mnuExprFunc(FnCall& call);

// The statements; each reads its sub-command byte and parameters at cmdCursor.
void mnuPfBarCommand();
void mnuPfToolbarCommand();
void mnuPfStatusCommand();

// Shows a menu error; name is the file name of 35194, else null. The
// fallback passes the number to the language's message upcall.
extern void (*mnuShowError)(int number, const char* name);
// Forgets the shown trees and puts the fallback back (tests).
void mnuLangReset();
