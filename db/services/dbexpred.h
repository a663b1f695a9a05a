// Expression texts of the database module: the expression editor, which gives
// a text back only once it compiles, and the five file-opening texts of a
// view's files (file name, storage kind, server, user, password), any of which
// may be an expression written with a leading "=". The texts as written are
// remembered per view and file slot so that the view file is written back
// with its expressions; a password written as plain text is never remembered.
#pragma once
#include <cstdint>

struct DbView;

enum : int {
  DB_EXPR_EDIT_MAX = 14000,     // the longest text the expression editor takes
  DB_FILE_EXPR_OUT = 524,       // bytes of each output text of the opening texts
  DBM_EXPR_TITLE = 1234,        // the editor's title
  DBM_EXPR_FAILED = 2020,       // the report's text: "%s (%s)" with the expression
  DBM_EXPR_NO_MESSAGE = 34980,  // a compile error that set no evaluator error
};

// Edits the text (null: empty) until it compiles: the accepted text, newly
// allocated (the caller frees it with memFree), or null when cancelled.
char* dbEditExpr(const char* start);
// The line and column (1-based) of position at in text, '~' starting a line.
void dbExprLineCol(const char* text, const char* at, int* line, int* col);

// The five opening texts of file slot `slot` of the view. Outputs (each
// DB_FILE_EXPR_OUT bytes, or null for an optional one) get the texts with
// every "=" text replaced by its value; *kindOut is -1 unless the storage
// kind is an expression (then its number). 0, 1 after an expression error
// (reported), -1 when memory runs out. The expressions run with no current
// view and in the evaluator's restricted mode.
int dbFileExprEval(const char* name, const char* kind, const char* server, const char* user, const char* password,
                   DbView* view, int slot, char* nameOut, int* kindOut, char* serverOut, char* userOut,
                   char* passwordOut);
// The remembered texts of the slot (absent ones empty; a plain password is
// never kept, so it reads empty): 1, 0 when none is remembered.
int dbFileExprGet(DbView* view, int slot, char* nameOut, char* kindOut, char* serverOut, char* userOut,
                  char* passwordOut);
// Forgets the remembered texts of every file slot of the view.
void dbFileExprDrop(DbView* view);
// Forgets every remembered set (module end, tests).
void dbFileExprClear();
