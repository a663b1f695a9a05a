// A new database made by an import (the ODBC result, a converted copy): its
// handle and files, the definition written and opened, the standard view in
// its view file, shown in the current window at the end (or closed, for a
// copy that may be converted straight back); or, on a failure, every file
// made removed and the window handed back.
#pragma once
#include <cstdint>

#include "core/file.h"

struct DbHandle;
struct DbView;

struct DbNewDb {
  DbHandle* h = nullptr;
  DbView* cur = nullptr;   // the current view when the import began
  DbView* view = nullptr;
  FileRec viewFile{};
  int dataMade = 0;        // an own-format data file was created
  int viewMade = 0;        // the view file was written
};

// The handle of the new database (storage kind, server flag and log-on
// texts, null for none); for own storage the data and view file must not
// exist (2002) and the data file is created (2004). 0 or a message number.
int dbNewDbBegin(DbNewDb* n, const char* name, int kind, int onServer, const char* server, const char* user,
                 const char* password);
// With the fields (and keys) set in n->h: writes and opens the definition.
// key: the 16-byte password key of a protected new database, else null.
// 0, or -1 (shown).
int dbNewDbOpen(DbNewDb* n, const uint8_t* key = nullptr);
// Builds the standard view of the opened database and writes its view file.
// 0, -1 (shown) or a message number.
int dbNewDbView(DbNewDb* n);
// Shows the message (when positive) and takes back everything made.
void dbNewDbFail(DbNewDb* n, int message);
// The new view becomes the current one, on its first record, its order
// counting count records.
void dbNewDbShow(DbNewDb* n, int32_t count);
// Keeps the new database and its view file but leaves neither open: the
// window goes back to the view that was current, which is repainted.
void dbNewDbClose(DbNewDb* n);
