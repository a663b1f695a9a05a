// The file description report (command 58): the current view, its files,
// keys, repeating tables and items described in a text shown read-only in
// the text editor and, when it was not shown, offered for saving as a text
// file. The report is made in a scratch file of the program's temporary
// folder, which goes on every path; the password never appears in it.
#pragma once
#include <string>

struct DbView;
struct FileRec;

enum : int {
  DBM_SPEC_KEY_HEAD = 1025,    // the column heads of a key's segments
  DBM_SPEC_TABLE_HEAD = 1026,  // the column heads of the tables
  DBM_SPEC_TITLE = 1027,
  DBM_SPEC_NO = 1040,
  DBM_SPEC_YES = 1041,
  DBM_SPEC_SAVE_ASK = 1378,    // save the report as a text file?
  DBM_SPEC_RETRY = 1379,       // the disk is full: try the copy again?
  DBM_SPEC_NAME = 1112,        // the text file's name
  DBM_SPEC_REPLACE = 1171,     // "%s" exists: write over it?
  DBM_SPEC_NONE = 2034,
  DBM_SPEC_CREATE = 2004,
  DBM_SPEC_CLOSE = 2048,
  DBM_SPEC_BAD_NAME = 2317,
  DBM_SPEC_NO_FOLDER = 2392,   // "%s": the folder is not there
  DBM_SPEC_COPY = 2393,
  DBM_SPEC_OPEN = 2054,
  DBM_SPEC_WRITE = 2040,
  DB_SPEC_COPY_PIECE = 6144,
  DB_SPEC_TEXT_LIMIT = 15000,
  DB_SPEC_WRAP_COLUMN = 77,
  DB_SPEC_INDENT = 24,
};

// Command 58 on the current view.
int dbFileSpec(int command);
// The report of the view as text (what the scratch file receives).
std::string dbSpecReport(DbView* view);
// Copies the file source into target: created here and closed at the end,
// or, when the caller has it open, written and left open. A full disk asks
// whether to copy again (from the start, after the part written is dropped);
// other write failures go through the retry box. 1, or 0 after its message
// (a target created here is removed).
int dbSpecCopy(const char* source, FileRec* target);

// The display of the report: the editor over the file with the title; 1 when
// it was shown (the editor waited for a key). Tests put their own in.
extern int (*dbSpecShow)(const char* path, const char* title);
// The copy's writes; tests make one fail.
extern int (*dbSpecWrite)(long n, const void* buf, FileRec* f);
