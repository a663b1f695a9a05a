// Record copy between databases and the APPEND command (database command
// 40). dbRecCopyAll appends one new record to a target database for every
// record of a source (a view in its order, or a database by record number),
// converting each mapped field; APPEND prepares its field map from the item
// names of two views, lets the user correct it on a full-screen list and
// checks what the copy wrote.
#pragma once
#include <cstdint>

struct DbHandle;
struct DbView;

enum : int {
  DBM_APPEND_TITLE = 1000,
  DBM_APPEND_HEADINGS = 1001,
  DBM_APPEND_VIEWS = 1002,       // "%s,%s": the source view, the current view
  DBM_APPEND_UNMATCHED = 1003,
  DBM_APPEND_PICK = 1004,        // "%d": the item being matched
  DBM_APPEND_BUTTONS = 1005,
  DBM_APPEND_BUTTONS2 = 1006,
  DBM_APPEND_LEAVE = 1214,       // leave the matching screen?
  DBM_APPEND_NO_VIEW = 2012,
  DBM_APPEND_FILES = 2013,       // either view has more or fewer than one file
  DBM_APPEND_DUPLICATES = 2174,  // records were left out for their keys
  DBM_APPEND_NONE = 2290,        // nothing matched
  DBM_APPEND_SHORT = 2296,       // "%ld,%ld": appended, expected
  DBM_APPEND_NAME = 2317,
  DB_APPEND_ROWS = 10,           // list rows of the matching screen
  DB_COPY_PROGRESS = 64,
};

// Set while records are copied.
extern int16_t dbRecCopying;
// Set by dbRecCopyAll when a record was left out because its key was already
// there (the copy goes on after it).
extern int16_t dbRecCopyDuplicate;

// Appends every record of the source (the view, or when it is null the
// database src by record number) to target (null: the current view's first
// database). map: one entry per target field, -1 leaves the field empty,
// else the source's item (view) or field (database) number. The number of
// records written.
int32_t dbRecCopyAll(DbView* view, DbHandle* src, DbHandle* target, const int16_t* map);
// Clears target's buffer to an empty new record and fills every mapped field.
void dbRecCopyFields(DbView* view, const int16_t* map, DbHandle* src, DbHandle* target);

// Command 40 (one parameter: the source view's file name).
int dbAppendCmd(int command);
// For each item of the target view, the source item of the same name (case
// ignored), or -1.
void dbAppendMatchInit(int16_t* map, DbView* source, DbView* target);
// The matching screen: 1 accepted, 0 cancelled; 1 at once for the current view.
int dbAppendMatch(DbView* source, int16_t* map);
