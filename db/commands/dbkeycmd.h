// The KEY command (database command 37): adding a key to the current
// database (the view is then ordered by it), removing keys and rebuilding the
// key file. A key is named by the field it begins with: that field carries the
// keyed bit, and a field begins at most one key.
#pragma once
#include <cstdint>

#include "db/storage/db.h"

enum : int {
  DBM_KEY_NO_FIELD = 2041,
  DBM_KEY_NOT_FIELD = 2056,
  DBM_KEY_TWO_FILES = 2057,
  DBM_KEY_FULL = 2058,
  DBM_KEY_EXISTS = 2059,
  DBM_KEY_LOCK = 2061,     // a format: the field's name
  DBM_KEY_IN_USE = 2341,   // a format: the field's name
  DB_KEYS_MAX = 15,
  DB_KEY_SEG_DEFAULT = 100,  // longest segment a new key takes by itself
};

// Command 37: the sub-operation byte, then its parameters. 1 when something changed.
int dbKeyCmd(int command);
// Adds a key over the fields of a field list (text, or null: the next text
// parameter of the command stream). 1, or 0 (nothing changed).
int dbKeyAdd(const char* text);
// Removes the key that begins with field (of the current handle), or with -1
// those of the fields named by the command's field list. 0 on failure, else
// 1 + the number of views whose order was reset to natural.
int dbKeyRemove(int field);
// Empties the key file and enters the keys of every record again; 1 when no
// index error is left.
int dbKeyRebuild();
// Entry i of the command's field list (parsed from the stream on i = 0, its
// size into *count): the field number when keyed, -1 an entry not keyed, -2
// no list (2041 shown).
int dbKeyFieldPick(int i, int* count);
// The current handle's key list to every other handle of its file state.
void dbKeyListShare();
// 0 when the key that begins with field is in use by a view (a keyed relation,
// a link, another view's order), 1 when it may be removed.
int dbKeyInUse(int field);
