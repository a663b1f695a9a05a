// The text import of the import command (kinds 0, 2 and 3): the values of a
// text file, separated by commas, by blanks or in fixed-width columns, go
// field by field into new records of the current view's database.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int {
  DB_IMPORT_COMMA = 0,  // values between commas, texts may be quoted
  DB_IMPORT_FIXED = 2,  // each listed field in a column of its own width
  DB_IMPORT_BLANK = 3,  // values between blanks, one record a line
};

enum : int {
  DBM_IMPORT_PROGRESS = 1049,   // "%ld" records stored so far
  DBM_IMPORT_DUPLICATES = 2174, // records skipped: their key is there already
  DBM_IMPORT_NAME = 2317,       // the source name does not build
  DBM_IMPORT_OPEN = 2054,       // the source cannot be opened
  DBM_IMPORT_NO_FIELD = 2109,   // no field list, or no field in it
  DBM_IMPORT_NOT_FIELD = 2380,  // a listed item is no database field
  DBM_IMPORT_FILES = 2374,      // the view shows more than one database
  DBM_IMPORT_MEMORY = 34826,    // no memory for the position save
  DB_IMPORT_BLOCK = 2048,       // bytes read at a time
  DB_IMPORT_PROGRESS_EVERY = 64,
};

// Set while a received file is imported: the source name is taken as it was
// handed over (folder choice 3) instead of in the data folder.
extern int16_t dbImportReceiving;

// Reads the source file and the field list from the command stream and
// imports (kind one of the DB_IMPORT_* text kinds). 1 when the import ran to
// its end (also with records skipped as duplicates), 0 after a refusal or a
// failure that was shown.
int dbTextImport(int kind);
