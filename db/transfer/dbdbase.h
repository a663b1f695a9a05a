// dBASE import: a dBASE II or III data file (with its memo file) becomes a
// new database with a standard view file. The import command's dispatcher
// (dbimport.cpp) hands its dBASE kinds here.
#pragma once
#include <cstdint>

enum : int {
  DBM_DBASE_OPEN = 2000,       // the dBASE file cannot be opened
  DBM_DBASE_EXISTS = 2002,     // the new data file or view file exists already
  DBM_DBASE_CREATE = 2004,     // the data file or view file cannot be made
  DBM_DBASE_READ = 2005,       // a header, descriptor or record cannot be read, or does not hold together
  DBM_DBASE_TOO_LONG = 2006,   // the new database's record would be longer than 31000 bytes
  DBM_DBASE_MEMO_OPEN = 2007,  // the memo file cannot be opened
  DBM_DBASE_VERSION = 2008,    // not a dBASE II or III file
  DBM_DBASE_MEMO_READ = 2010,  // a memo block cannot be read
};

// Reads the file name, the optional database name with its storage byte (and
// for a server the server, user and password texts) from the command stream
// and imports. 1 on success, 0 after the failure was shown.
int dbDbaseImport();

// The limits of one import.
enum : int {
  DBASE_FIELDS_MAX = 128,    // field descriptors a file may have
  DBASE_V2_FIELDS_MAX = 32,  // a dBASE II header has room for 32
  DBASE_V2_FIRST = 521,      // a dBASE II file's first record
  DBASE_MEMO_MAX = 5000,     // a memo text is kept up to this many bytes
  DBASE_CHUNK = 6144,        // records are read in chunks of at most this size
  DBASE_RECORD_MAX = 31000,  // the new database's record image
};
