// Field access in expressions: field names become tokens and code when an
// expression compiles, and the field opcodes, the store and fetch by name and
// the assignment to a field run against the open views. The module start
// installs the hooks (dbFieldHooksInstall) and leaving puts the defaults back.
#pragma once
#include <cstdint>

#include "db/views/dbfield.h"

struct CalcCursor;
struct CalcValue;

enum : int {
  DBE_NOT_FIELD = 31,    // a name that is no field (or a stale compiled reference)
  DBE_NO_NAME = 34,      // a plain name that is neither field nor variable
  DBE_NOT_STORED = 39,   // a field that refused a value
  DBE_DEFINING = 45,     // a field of a view under definition
  DBM_STORE_REFUSED = 2023,
  DB_TOKEN_FIELD = 38,   // the token kind of a field name
};

// How the token hook decides on a plain name: 0 by the variables, 1 only when
// it names a field of an open view, 3 qualified names as 0 and others as 1.
extern int dbFieldTokenMode;

// ---- Compiled references: live lists behind 32-bit handles ----------------
// Compiled code holds a handle, never a pointer; a handle that is not live
// reads as no reference (error 31).
uint32_t dbRefTableAdd(const DbFieldRef* list, int count);
void dbRefTableDrop(uint32_t handle);
// The live list of a handle and its count, or null.
const DbFieldRef* dbRefTableGet(uint32_t handle, int* count);
// Forgets every list (module end, tests).
void dbRefTableClear();
// How many lists are live.
int dbRefTableLive();

// ---- Hooks -------------------------------------------------------------------
int dbFieldTokenHook();
int dbFieldArgHook(int position, int opcode, int ext);
int dbFieldOpcode(CalcCursor* code);     // opcode 24
int dbFieldRefOpcode(CalcCursor* code);  // opcode 38
int dbFieldItemOpcode(int opcode);       // opcodes 251, 252
void dbFieldFunc(int code);              // extended 47, 48
int dbFieldStore(intptr_t reference);    // ModuleHooks slot 7
// Item i of a reference-list value into the top cell (the functions that
// walk ranges of values take such a list too).
int dbRefListValue(const CalcValue* list, int i);
// The number of references a reference-list value holds.
int dbRefListCount(const CalcValue* list);

void dbFieldHooksInstall();
void dbFieldHooksRemove();
