// The key definition editor: the sort direction of each segment and, for text
// fields, how many leading characters take part; for a database key also
// whether duplicate keys are allowed. It edits the caller's definition in
// place and never touches an index.
#pragma once
#include <cstdint>

#include "db/storage/db.h"

enum : int {
  DB_KEYEDIT_DATABASE = 0,  // segments are fields of the current handle; the duplicates line shows
  DB_KEYEDIT_SORT = 1,      // segments are items of the current view
  DBM_KEYEDIT_LETTERS = 1015,  // its first two characters: ascending, descending
  DBM_KEYEDIT_TITLE = 1016,
  DBM_KEYEDIT_BUTTONS = 1017,
  DBM_KEYEDIT_DUPS = 1018,
  DBM_KEYEDIT_NOYES = 1019,
  DBM_KEYEDIT_HEADING = 1020,
  DBM_KEYEDIT_SORT_TITLE = 1179,
  DBM_KEYEDIT_BUTTONS2 = 1432,
  DBM_KEYEDIT_LENGTH = 2037,
  DBM_KEYEDIT_TOO_LONG = 2038,
  DB_KEYEDIT_TOTAL = 500,   // longest key with its duplicates suffix
  DB_KEYEDIT_HELP = 31 * 1024 + 23,  // help context while the editor is open
};

// 1 when accepted with F10, 0 when left with Escape (the definition may hold
// changes then; callers discard it).
int dbKeyEdit(DbKeyDef* k, int mode);
