// Small services of the database module around its open databases: views
// and databases found by name (names compared without regard to case), typed
// names turned into file names and stems, the record information of the
// expression language, the progress message of long record loops, the
// proceed question, leaving the module and its start-up actions.
#pragma once
#include <cstdint>

#include "db/storage/db.h"

struct DbView;

enum : int {
  DB_NO_SLOT = 128,           // dbViewFileIndex: no file of that stem
  DBM_PROGRESS = 38,          // "%ld of %ld" records: the progress format
  DBM_PROCEED = 1199,         // leaving the view designer: "%s" the view whose changes go
  DBM_QUERY_LEAVE = 1901,     // leaving the query editor: the criteria typed go
  DB_ITEM_IS_FIELD = 0x0100,  // item flags: the item shows a database field
};

// The progress format (message 38), filled at the module start; an empty
// buffer is filled at the first progress message.
extern char dbProgressFmt[40];
// The start-up procedure and start-up command of the database parameters
// (owned; the start-up actions free them).
extern char* dbStartProcName;
extern char* dbStartCommand;

DbView* dbViewFindByName(const char* text);
DbView* dbViewFindByFileName(const char* text);
// The file name with extension, without folder, of a typed name (buf holds
// FILE_PATH_MAX bytes; empty when the name does not build).
char* dbNameWithExt(char* buf, const char* typed);
// The file name without folder and extension.
char* dbNameStem(char* buf, const char* typed);
// For an item that shows a database field: its file's handle and the field
// number, 1; else 0.
int dbItemFileField(DbView* view, int item, DbHandle** handle, int* field);
// The highest slot of the current view whose database stem equals the text, or 128.
int dbViewFileIndex(const char* text);
// Record information of the current database for opcodes 174 to 178 (kind =
// opcode - 174): 0 the order position (+1 on a record not stored), 1 the
// order count, 2 the record's number (record count + 1 on a record not
// stored), 3 the record count, 4 1 when the record is deleted.
double dbRecordInfo(int kind);
// The progress message on record 1 and every 64th.
void dbProgressCount(int32_t n);
// The screen rectangle (1-based, inclusive) saved into a new buffer, or null
// when memory runs out.
void* dbScreenSave(int top, int left, int bottom, int right);
// A question whose yes throws work away (1199 names the view in its "%s",
// DBM_QUERY_LEAVE names nothing): 1 on yes; any other answer clears the
// message row, 0. The name goes in as text, never as a format (the texts come
// from files a user can edit), and a long one keeps its end so that the
// question and its answer letters stay on the 79 cells of the row.
int dbAskProceed(int number, const char* name);
// Command 2: leaves the database module (reads its own parameters).
void dbModuleLeave();
// The module's status hook: the status-line painter's answer.
int dbStatusHook(int a, int b);
// The start-up actions of the module start.
void dbStartActions();
// Runs a compiled procedure of the database module by name; 1, or 0 when the
// run ended with an error.
int dbRunStartProc(const char* name);
