// Relations: two open views, a master and a detail linked by fields, paired
// into a new database that is shown at once through its standard view. The
// definition (DbRelDef) lives in a relation file; the command reads, checks,
// edits, writes, deletes and runs it. The run walks both files in link-key
// order (merge) when the master can be read in that order, else looks each
// master record up in the detail.
#pragma once
#include <cstdint>

#include "core/file.h"
#include "db/storage/db.h"
#include "db/views/dbfield.h"

struct DbView;

enum : int {
  REL_VIEW_NAME = 264,      // bytes of a side's view name field (terminator included)
  REL_VIEW_TYPED = 261,     // characters a sheet takes into it
  REL_COLUMN_NAME = 21,     // characters of an output column's name
  REL_LABEL_WIDTH = 20,     // characters of a label on the second sheet
  REL_MAP_PAGES = 16,       // pages of the lookup walk's matched-record map
  REL_MAP_PAGE = 4096,      // bytes of one page (32768 records)
  REL_PROGRESS_EVERY = 64,  // master rows between progress messages

  RELM_NO_MEMORY = 2001,
  RELM_NAME_OPEN = 2003,
  RELM_BAD_NAME = 2014,
  RELM_NO_DATABASE = 2034,
  RELM_VIEW_FAILED = 2076,
  RELM_VIEW_EXISTS = 2077,
  RELM_WRITE = 2091,
  RELM_OPEN = 2102,
  RELM_DAMAGED = 2103,
  RELM_CREATE = 2108,
  RELM_NO_FIELD = 2109,
  RELM_MISSING = 2112,
  RELM_NO_LINK_KEY = 2115,
  RELM_KEY_FIELDS = 2116,
  RELM_DUPLICATE = 2117,
  RELM_DATA_FAILED = 2119,
  RELM_DATA_EXISTS = 2226,
  RELM_TYPES = 2267,
  RELM_EXISTS = 2313,
  RELM_NO_OUTPUT = 2314,
  RELM_NO_NAME = 2317,
  RELM_IN_USE = 2321,
  RELM_NOT_OPEN = 2326,
  RELM_SELECTION = 2375,
  RELM_SAME_VIEW = 2384,
  RELM_DONE = 1152,          // "%ld" records written into "%s"
  RELM_LOOKUP_PROGRESS = 1153,
  RELM_CREATING = 1301,
  RELM_BAD_COMMAND = 34851,
};

// Bits of relCheck's stops: the kinds of error that end the check at once.
enum : int {
  REL_STOP_FIELDS = 0x01,
  REL_STOP_KEY = 0x02,
  REL_STOP_TYPES = 0x04,
  REL_STOP_OUTPUT = 0x08,
  REL_STOP_VIEWS = 0x10,
};

// One side of a relation: entry 0 the master, 1 the detail.
struct DbRelFile {
  char rf_view[REL_VIEW_NAME];  // the view file's name
  DbView* rf_viewp;             // the open view of that name (found by the check)
  DbHandle* rf_db;              // its primary database
  DbKeyCtxSave rf_keyctx;       // the link key; keyDef null when there is none
  int16_t rf_nlinks;
  char* rf_linktext;
  DbFieldRef* rf_linkrefs;
};

struct DbRelDef {
  DbRelFile rd_file[2];
  int16_t rd_kind;       // 0 pairs, 1 both sides without a partner, 2 masters without one
  int16_t rd_noutput;
  char* rd_outname;
  char* rd_outtext;
  DbFieldRef* rd_outrefs;
  char** rd_labels;      // rd_ncolumns entries (null where a column keeps its name)
  int16_t rd_ncolumns;   // detail link count + output count
  int16_t rd_storage;    // DB_STORE_OWN or DB_STORE_KIT
  int16_t rd_onserver;
  char* rd_server;
  char* rd_user;
  char* rd_password;
};
extern DbRelDef relDef;

// The relation command (database command 24): a sub-operation byte and a
// relation file name from the command stream.
int relCommand(int command);
// The steps of the command with the sub-operation and file given.
int relCommandRun(int subop, FileRec* file);

// Reads the relation file into relDef (zeroed first); 1, or 0 after a
// message. A file read for change (subop 3) stays open.
int relRead(FileRec* file, int subop);
// The bytes of a relation file into relDef; 0 or the message number (2103).
int relParse(const uint8_t* data, long size);
// Writes relDef through a safe rewrite; 1, or 0 after message 2091.
int relWrite(FileRec* file);
void relFree();

// ---- Checks and names (dbrelchk.cpp)
int relCheck(int stops);
int relLinkKey(int entry);
// The name of output column i: its label, else its item's name; at most
// REL_COLUMN_NAME characters into out (REL_COLUMN_NAME + 1 bytes).
const char* relColumnName(int i, char* out);
// The view and item of column i.
DbFieldRef relColumnRef(int i);
// 1 when the column names are unique (case ignored); marks gets 1 for every
// column whose name repeats (may be null). Message 2117 otherwise; the first
// duplicate's column in *first.
int relCheckNames(uint8_t* marks, int* first);
// The option key the last check message points at (the sheet's cursor).
extern int relCursorKey;

// ---- The run (dbrelrun.cpp)
int relStart();
// The walk into the output database h; mergeOk 1 when the master's key is
// kept. 1 when it completed.
int relRun(DbHandle* out, int mergeOk);
// Rows the last run wrote.
extern int32_t relRowsWritten;

// ---- The sheets (dbrelsheet.cpp)
// The two-sheet definition run; 1 when accepted with F10.
int relEdit(const char* title);
// relCheckNames without its message.
int relCheckNamesQuiet(uint8_t* marks, int* first);
