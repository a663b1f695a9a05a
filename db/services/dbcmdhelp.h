// Shared helpers of the database commands: messages over the bottom rows that
// put the rows back, a read-only text box, field value conversion between
// field types, the abort check of long record loops, the checks of view
// fields against a key's leading segments, and the picker of open database
// files. The picker never lists more entries than its table and the work
// block before the shared text buffer hold.
#pragma once
#include <cstdint>

#include "db/storage/db.h"

struct DbView;

enum : int {
  DBM_ABORT_ASK = 1300,       // stop working through the records? (reply letters in parentheses)
  DBM_NO_OPEN_FILE = 2034,
  DBM_DESIGNER_NO_FILE = 2299,
  DBM_NO_TRANSACTION = 2417,
  DB_PICK_PLACES = 256,       // entries of the picker's table
  DB_PICK_TEXT = FILE_PATH_MAX + 12,  // bytes of one entry text: a whole name, ':' and a savepoint number
  DB_PICK_FIT = 23,           // entry texts that fit before the work block's text buffer
  DB_CONVERT_SCRATCH = 6144,  // a text converted to a number is first copied here
};

// ---- Message boxes, the text box, value conversion
// Saves the message and prompt rows over the work area's columns and clears
// the prompt row: the saved area, or null without memory.
void* dbRowsSave();
// Puts the rows back and frees the save; with null clears both rows.
void dbRowsRestore(void* saved);
// Shows the text as an error (waits for a key); the rows are put back.
void dbMsgBoxText(const char* text);
void dbMsgBoxNum(int number);
// The text ('~' between lines) read-only in a box two thirds down and across
// the work area; 1 when shown, 0 without memory.
int dbShowText(const char* title, const char* text);
// The box dbShowText uses for a text: rows, columns, top row and left column.
void dbShowTextBox(const char* text, int* rows, int* cols, int* top, int* left);
// Converts a value of srcType and value kind to dstType into out (size bytes
// of room: texts get at most size characters and a terminator); the kind of
// the result in *outKind. For an error value (kind 3) src points to the
// error's code byte.
void dbValueConvert(int srcType, const void* src, int kind, int dstType, int size, void* out, int* outKind);

// ---- Command helpers
// 1 when the user pressed Ctrl-Z or Escape and confirmed the stop.
int dbCheckAbort();
// A view field reference: the view and the item index.
struct DbFieldRefItem {
  DbView* view;
  int16_t item;
};
// 0 when all n references are the key's first n segment fields of h; k when
// only the first k are; -1 when not even the first.
int dbKeyMatchFields(int n, const DbFieldRefItem* refs, DbHandle* h, const DbKeyDef* k);
// 0 when each reference's type class matches its key segment's field; else
// the 1-based index of the first mismatch (0 also without handle or key).
int dbKeyCheckTypes(int n, const DbFieldRefItem* refs, DbHandle* h, const DbKeyDef* k);
// The field's place in h's current record buffer.
uint8_t* dbFieldPtr(DbHandle* h, int field);
// Lets the user choose an open database file; the stem (with ":n" per
// savepoint) goes to the shared reply text; the last key is Escape when
// nothing was chosen.
void dbFilePick(int single, const char* prompt, int allViews, int openTx, int perSavepoint);
// The picker's entries as dbFilePick builds them (tests and the typing routine).
int dbFilePickEntries(int allViews, int openTx, int perSavepoint, char** entries, int max);
// Decides which keys belong to a typed file name in the picker; the views'
// picker fills it (fallback: printable characters).
extern int (*dbFilePickNameKey)(int key);
