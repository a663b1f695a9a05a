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
  DBM_DESC_KEY_HEAD = 1025,    // the column heads of a key's segments
  DBM_DESC_TABLE_HEAD = 1026,  // the column heads of the tables
  DBM_DESC_TITLE = 1027,
  DBM_DESC_NO = 1040,
  DBM_DESC_YES = 1041,
  DBM_DESC_SAVE_ASK = 1378,    // save the report as a text file?
  DBM_DESC_RETRY = 1379,       // the disk is full: try the copy again?
  DBM_DESC_NAME = 1112,        // the text file's name
  DBM_DESC_REPLACE = 1171,     // "%s" exists: write over it?
  DBM_DESC_NONE = 2034,
  DBM_DESC_CREATE = 2004,
  DBM_DESC_CLOSE = 2048,
  DBM_DESC_BAD_NAME = 2317,
  DBM_DESC_NO_FOLDER = 2392,   // "%s": the folder is not there
  DBM_DESC_COPY = 2393,
  DBM_DESC_OPEN = 2054,
  DBM_DESC_WRITE = 2040,
  DB_DESC_COPY_PIECE = 6144,
  DB_DESC_TEXT_LIMIT = 15000,
  DB_DESC_WRAP_COLUMN = 77,
  DB_DESC_INDENT = 24,
};

// Command 58 on the current view.
int dbFileSpec(int command);
// The report of the view as text (what the scratch file receives).
std::string dbDescReport(DbView* view);
// Copies the file source into target: created here and closed at the end,
// or, when the caller has it open, written and left open. A full disk asks
// whether to copy again (from the start, after the part written is dropped);
// other write failures go through the retry box. 1, or 0 after its message
// (a target created here is removed).
int dbSpecCopy(const char* source, FileRec* target);

// The display of the report: the editor over the file with the title; 1 when
// it was shown (the editor waited for a key). Tests put their own in.
extern int (*dbDescShow)(const char* path, const char* title);
// The copy's writes; tests make one fail.
extern int (*dbDescWrite)(long n, const void* buf, FileRec* f);
