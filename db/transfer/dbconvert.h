// The convert command (61): a database of the earlier version-3 format
// becomes a database of the current own format with a standard view file,
// its records, keys with a fresh key file, formats, masks and calculated
// fields. The old files are only read, through the version-3 reader.
#pragma once

struct DbHandle;
struct V3Ctx;

enum : int {
  DBM_CONVERT_FAILED = 2279,
  DBM_CONVERT_READ = 2281,      // an old record cannot be read
  DBM_CONVERT_WRITE = 2282,     // a new record cannot be written
  DBM_CONVERT_KEYS = 2292,      // the key file cannot be built
  DBM_CONVERT_NAME = 2317,      // a name missing, or the view file cannot be written
  DBM_CONVERT_EXISTS = 2339,    // the target view or data file exists (its name)
  DBM_CONVERT_RECORDS = 80,     // the prompt row of the record pass
  DBM_CONVERT_KEY_PASS = 2265,  // the prompt row of the key pass
};

// Command 61: the old database's name, then the new one's. Nonzero on success.
int dbConvertCmd(int command);
int dbConvertRun(const char* source, const char* target);
int dbConvertFields(V3Ctx* ctx, DbHandle* h);
// Makes the name of field index unique among the fields before it.
void dbConvertFieldName(DbHandle* h, char* name, int index);
int dbConvertKeys(V3Ctx* ctx, DbHandle* h);
// Creates and fills the key file of a database whose key definitions are in
// place; 0 or the message number it showed.
int dbConvertKeyFile(DbHandle* h);
void dbConvertKeysDrop(DbHandle* h);
int dbConvertRecords(V3Ctx* ctx, DbHandle* h);
// Set when an abort was confirmed during the record or key pass of this run.
extern int dbConvertAborted;
