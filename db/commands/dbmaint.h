// Record maintenance commands of the database module: deleting and
// undeleting records (command 20), closing views (33), setting and
// renumbering automatic numbers (41) and compressing a closed database (43).
// Bulk rewrites never cost a record: compress builds new files under work
// names that replace the old ones only after a complete scan, and a
// renumbering that stops part-way rebuilds the key file before it returns.
#pragma once
#include <cstdint>

#include "db/storage/db.h"

struct DbView;

enum : int {
  DBM_COMPRESS_ASK = 1178,    // drop the deleted records for good?
  DBM_REENCIPHER_ASK = 1213,  // every record is enciphered again: go on?
  DBM_NO_VIEW_DB = 2016,      // the current view has no database
  DBM_HANDLE_SHARED = 2303,   // the database is used by more than one view
  DBM_CIPHER_VARIANT = 2376,  // the new password's cipher is of another kind
  DBM_HDR_BUILD = 2377,       // the new document header could not be made
  DBM_HDR_WRITE = 2378,       // the new document header could not be written
  DBM_SERVER_DELETE = 1457,   // a format: delete the server database %s?
  DBM_TX_OPEN = 1479,         // end the open transactions of the view?
  DBM_COUNTER_RANGE = 2015,   // the start value is not in 1..2,000,000,000
  DBM_NOT_IN_VIEW = 2049,     // the file is not one of the current view's
  DBM_DB_OPEN = 2024,         // compress: the database is open
  DBM_COMPRESS_FAILED = 2026,
  DBM_POS_CREATE = 2118,
  DBM_NO_TABLE = 2310,        // no repeating table has the focus, or a one-table view
  DBM_VIEW_NOT_OPEN = 2316,
  DBM_NO_FILE_NAME = 2317,
};

// Command 20: the sub-operation byte (0 toggle, 1 undelete, 2 delete the
// current record with the details that follow it, 3 toggle the focused
// table's row, 4 delete a server database). 1, or 0 when something failed.
int dbDeleteCmd(int command);
// The same with the sub-operation given; repaint as the screen output allows.
int dbDeleteRun(int subOp, int repaint);

// Command 33: the byte (nonzero one view, named by the text after it or the
// current one when empty; 0 every view).
int dbCloseCmd(int command);
// Every view closed as leaving the module does: the unload checks, then
// every view freed; no fresh view is made. 1 when no view refused.
int dbCloseAllForLeave();
// 1 when the view may be closed; open transactions of its files are ended
// with the user's consent (question 1479), else it refuses (0).
int dbViewUnloadCheck(DbView* view);
// The view's modified record written back, then the view freed. 1.
int dbViewCloseOne(DbView* view);
// Frees the view; with all, a view marked as sharing its form (0x2000)
// takes the other views that show that form along.
void dbViewDrop(DbView* view, int all);
// Ends a file's open kit transaction: the kit storage fills it; until then
// it answers 2409 (shown) and 0.
extern int (*dbTxCommit)(DbHandle* h);

// Command 41: the start value, the sub-operation byte (nonzero renumbers
// every record) and the file's name.
int dbCounterCmd(int command);
// The command after its value and sub-operation: the file name is the next
// stream parameter. 1 when the number was set (and the records renumbered).
int dbCounterRun(double value, int subOp);
// Renumbers every record of h from value; 1, or 0 after a reported failure
// (the keys are then rebuilt from the records).
int dbCounterRenumber(DbHandle* h, int32_t value);
// When a key without duplicates holds an automatic-number field: 1 and the
// handle's key list handed out and detached; else 0.
int dbCounterKeyDetach(DbHandle* h, DbKeyDef** out);
void dbCounterKeyAttach(DbHandle* h, DbKeyDef* keys);

// Command 43 after its parameters: drop (1 drops the deleted records, after
// question 1178), the storage kind and, for a server database, its names;
// the file name is the next stream parameter. 1 when the database was compressed.
int dbCompressCmd(int drop, int kind, const char* server, const char* user, const char* password, int onServer);
// Compresses the closed own-storage database at path (ask: question 1178
// before dropping). 1 when it was compressed; failures are shown.
int dbCompressFile(const char* path, int drop, int ask, const char* server, const char* user, const char* password,
                   int onServer);
// The same for a kit database (its data file path).
int dbCompressKitFile(const char* path, int drop, int ask, const char* server, const char* user, const char* password,
                      int onServer);

// Command 31: the target byte (0 a database of the current view, nonzero
// the view's own file) and the action byte (0 set or change, nonzero
// remove); for a database then its name and, when setting, the protection
// kind byte (1 the password guards the opening, 2 it also enciphers every
// record). 1 when the password was changed.
int dbPasswordCmd(int command);
// Changes the password of file slot slot of the current view. The change is
// built in a work copy (document header, definition, records enciphered
// anew, key file) renamed over the database at the end: a failure or a cut
// leaves the database as it was. 1 when changed; failures are shown.
int dbPasswordDb(int slot, int action, int kind);
// Sets (action 0) or removes the password of the current view's file,
// after reading the view again (which asks for its current password).
int dbPasswordView(int action);
