// The SORT command (database command 26): sorting the current view into a
// selection file by an inline field list or by a stored sort definition, and
// keeping sort definitions: files ("dfs") that hold a field list with a
// length and a direction per field.
//   0   the field-list text's length n (16-bit)
//   2   the field-list text (n bytes, no terminator)
//   2+n 16 length bytes, one per sort field
//   18+n 16 direction bytes (0 ascending, 1 descending)
#pragma once
#include <cstdint>

#include "core/file.h"
#include "db/storage/dbsort.h"

struct DbView;

enum : int {
  DB_SORT_TEXT_MAX = 520,   // longest name or field list the command takes
  DB_SORT_LENGTH_MAX = 100, // longest field length the command sets by itself
  DBM_SORT_NO_NAME = 2082,
  DBM_SORT_NO_SELECTION = 2083,
  DBM_SORT_SEL_IN_USE = 2084,
  DBM_SORT_DEF_OPEN = 2085,
  DBM_SORT_DEF_READ = 2086,
  DBM_SORT_DEF_COUNT = 2087,
  DBM_SORT_DEF_ITEM = 2088,
  DBM_SORT_DEF_LENGTH = 2089,
  DBM_SORT_DEF_DIRECTION = 2090,
  DBM_SORT_DEF_WRITE = 2091,
  DBM_SORT_DEF_MISSING = 2112,
  DBM_SORT_DEF_UPDATE = 2220,
  DBM_SORT_DEF_NAME = 2317,
  DBM_SORT_DEF_UPDATE_OPEN = 2321,
  DBM_SORT_DEF_EXISTS = 2339,
};

// Command 26: the sub-operation byte, then its parameters. 1 done, 0 failed;
// a sub-operation above 4 does nothing and answers its value.
int dbSortCommand(int command);

// The field-list text parsed against the current view (at most 15 fields)
// into the definition's count and items; the text kept. 1, or 0 after 2041.
int dbSortDefParse(DbSortDef* def, const char* text);
// Every field's length (its stored size, at most 100) and the direction.
void dbSortDefDefaults(DbSortDef* def, int descending);
// Reads a definition file (open) and parses its list. 1, or 0.
int dbSortDefRead(DbSortDef* def, FileRec* f);
// Writes the definition to an open file. 1, or 0.
int dbSortDefWrite(const DbSortDef* def, FileRec* f);
// Reads and checks the definition of that name against the current view.
// 1, or 0 after its message.
int dbSortDefCheckRead(DbSortDef* def, const char* name);
void dbSortDefFree(DbSortDef* def);

// The field picker of a definition being edited: the list text (size bytes)
// shown and changed in place; 1 with a new list, 0 when left without one.
// Null: the list is kept as it is and only lengths and directions are edited.
extern int (*dbSortFieldPick)(DbView* view, char* list, int size);
