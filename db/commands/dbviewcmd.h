// The standard-view command (42) and LOAD VIEW (27).
#pragma once
#include <cstdint>

#include "core/file.h"
#include "db/storage/dbview.h"

struct DbHandle;

enum : int {
  DBV_REPLACE = 1272,       // the view file is there: replace it?
  DBV_CREATE = 2004,        // the view file cannot be made
  DBV_ALREADY_OPEN = 2062,  // LOAD VIEW of a view that is open
  DBV_OPEN = 2075,          // the database is open in a view
  DBV_WRITE = 2076,         // the standard view could not be written
};

// Opens the database file the stream's file-name parameter names with the
// storage kind and log-on names, writes its standard view file beside it and
// closes it again; the status painter's answer. Messages: 2317, 2075, 2001,
// the definition reader's, and the view writer's.
int dbStdViewCmd(int kind, const char* server, const char* user, const char* password, const char* instance,
                 int onServer);
// Reads the file-name parameter at `at` again as the view file's name ("vws";
// with localName only its name, in the current folder). Asks before an
// existing file is replaced. 0 with *out named, -1 cancelled, or a message.
int dbStdViewFile(const uint8_t* at, int localName, FileRec* out);
// Frees the command's view (its window and scroll bars) and its handle.
void dbStdViewRelease(DbHandle* h, DbView* view);
// LOAD VIEW: sub-operation byte, extension byte, file name; 1 or 0.
int dbLoadViewCmd(int command);
