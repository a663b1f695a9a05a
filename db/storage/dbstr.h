// Counted strings of the database's definition files (a signed 16-bit
// little-endian length, then the characters without terminator) and the
// re-creation of a file for rewriting: emptied or created, open in the wanted
// mode and, when shared, locked as a whole.
#pragma once
#include "core/file.h"

enum : int { DB_STR_MAX = 32767 };  // longest text a counted string holds

int dbStrLenRead(FileRec* f);              // the length, -1 when unreadable or negative
int dbStrRead(char** out, FileRec* f);     // new zero-terminated text of n + 1 bytes; n, or -1
int dbStrWrite(const char* text, FileRec* f);  // 1 written; 0 on failure or a text over 32767
// Empties the file (open or not) or creates it; 1 when it is empty and open in
// mode. check, when given, asks the shared-file check before creating.
int dbFileTruncCreate(FileRec* f, const void* check, unsigned mode);
// Closes the file when open and opens it in mode; shared, it also takes the
// whole-file lock (not for mode 0x8002 or a file without locks). 1 or 0.
int dbFileReopen(FileRec* f, unsigned mode);
