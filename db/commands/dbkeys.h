// The database module's answers to the shared user interface besides its
// commands: the keys of command mode, the status row, the file-in-use check,
// the name prompt's field pick, and the procedure commands that run the
// pickers into a variable.
#pragma once
#include <cstdint>

struct DbView;

enum : int {
  DB_KEYTEXT_FIRST = 3,        // keystroke texts 3..31 of the command-mode keys
  DBM_STATUS_SELECTION = 32,   // status labels
  DBM_STATUS_KEY = 33,
  DBM_STATUS_VIEW = 34,
  DBM_STATUS_NEW = 35,
  DBM_STATUS_RECORD = 36,
  DBM_STATUS_DELETED = 37,
  DBM_VIEW_COMMANDS = 76,      // the command line of Alt+Y and Alt+I
  DBM_STATUS_WINDOW = 77,
  DBM_COMMAND_PROMPT = 1176,   // Alt+X
  DBM_REPAINT_COMMAND = 1377,  // key 751
  DBM_NAME_TOO_LONG_PICK = 34976,  // a picked name longer than the caller's buffer
  DBM_KIT_UNREACHABLE = 2409,
};

// ModuleHooks slot 6: 2 the command line holds a command, 3 keys were queued
// or a display was shown, 5 the key goes to the command line, 6 used here.
int dbCommandKeys(int key);
// The window switch of a left click: 1 when it made another window current.
int dbClickWindow(int key);
// Repaints the status row of the current view (nothing with the description
// line switched off or without a view); the status hook's painter.
void dbStatusPaint();
int dbStatusLineHook(int a, int b);
// 1 when an open view uses the file (its own, selection, data, position or
// key file; case ignored).
int dbFileInUse(const char* name);
// The supervisor's name prompt on F7: a field of the current view into text
// (at least 256 bytes); 1 when a field was taken.
int dbNamePromptPick(char* text, int cap);
// ModuleHooks slot 4: F6 inside a text field picks a field of the current
// view, which the editor inserts at the cursor (2); 1 when the picker was left;
// 3 for every other key. While a procedure source is edited, the list-field
// picker runs in its place (dbEditKeyList, the twin).
int dbEditKey(int key);
int dbEditKeyList(int key);
// Commands 67 (field picker) and 68 (server and file pickers) of procedures.
int dbPickFieldCmd(int command);
int dbPickFileCmd(int command);
