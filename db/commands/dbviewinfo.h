// The view information functions of the expression language: facts about a
// field reference (its table row, its stored value, its display text), the
// current view, its items, texts and boxes, the item under a screen cell, and
// the module's text and information slots (the open views' names, the
// current view's file and window).
#pragma once

struct CalcCursor;

enum : int {
  DBI_E_NOT_TABLE = 13, DBI_E_RANGE = 18, DBI_E_NOT_REF = 31, DBI_E_BAD_CODE = 44, DBI_E_LOST_ROW = 45,
  DBI_E_WALK = 58,
  DBI_NAME_MAX = 255,      // characters of an item name argument
  DBI_LIST_MAX = 1023,     // characters of the open views' names
  DBI_TEXT_BUF = 3000,     // the joined table names
  DBM_LIST_CUT = 2372,     // a joined list of names ended early
};

// Extended 66, 67, 69, 78 (one cell), 80 and 221 (count byte at cursor->cur).
int dbFieldInfoFunc(int code, CalcCursor* cursor);
// Extended 135: the name of the current view's item at a screen cell, "" none.
const char* dbScreenItemName(int row, int col);
// The module's text n (extended 8): the open views' names into buffer (1024 bytes).
int dbModuleText(char* buffer, int k);
// Module information n (extended 79): numbers for 0-2, texts for 3-6.
int dbModuleInfo(int n, char* buffer);
