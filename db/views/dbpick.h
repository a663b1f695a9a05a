// The database module's pickers: the field picker (a list of the fields of
// one or more views beside an edit line that builds a bracketed field list),
// the view and table picker, and the special-key picker that the command
// menu line calls for parameters carrying a picker code.
#pragma once
#include <cstdint>

#include "db/views/dbfield.h"

struct DbView;

enum : int {
  DB_PICK_ENTRY = 24,       // bytes of one field-picker entry (marker and name)
  DB_PICK_LIST_ENTRY = 54,  // bytes of one list-field picker entry
  DB_PICK_TEXT_MAX = 253,   // characters of the edit line's list text
  DB_PICK_LIST_ROWS = 7,    // rows of the field list
  DB_PICK_VIEW_NAMES = 200, // names of the view picker
  DBM_PICK_NO_ITEMS = 2236,
  DBM_PICK_TOO_MANY_VIEWS = 2371,
  DBM_PICK_NO_VIEW = 2316,
  DBM_PICK_NO_TABLE = 2229,
};

// The field picker over views (a null-ended array; null: the current view
// alone). text (at least 256 bytes) holds the starting list on entry and the
// accepted list in bracketed form on return ("" when left with Escape). list:
// the caller's array for the fields (the prompt's limit), or null to count
// only. single: the pick ends with the first field, qualified by its file
// stem when several views take part; zero: the field number 0 is accepted;
// startView and startEntry: where the list starts. The number of fields of
// the accepted list, 0 when the picker was left. The edit field hook in force
// is kept and put back around the pick.
int dbPickField(DbView** views, char* text, DbFieldRef* list, int single, int zero, int startView, int startEntry);

// The list-field variant (wider entries, the platform's extra entries): a
// typed text that begins with the first character of message 1476, 1477 or
// 1478 is accepted unchanged with the result 1.
int dbPickListField(DbView** views, char* text, DbFieldRef* list, int single, int zero, int startView,
                    int startEntry);

// The picker itself, as dbPickField (without the hook save).
int dbFieldPickRun(DbView** views, char* text, DbFieldRef* list, int single, int zero, int startView,
                   int startEntry);
int dbListFieldPickRun(DbView** views, char* text, DbFieldRef* list, int single, int zero, int startView,
                       int startEntry);

// Lets the user choose an open view by its file name with extension (code
// 205: one of the current view's repeating tables), from a list or typed. 1
// with the name in answer (at least 256 bytes); 0 when nothing was chosen or
// a message was shown.
int dbPickView(char* answer, const char* prompt, int code);

// ModuleHooks slot 11: the picker of the parameter's code (177 to 216) with
// the prompt text; the answer goes to the shared reply buffer. 1 when chosen,
// 0 with Escape as the last key.
int dbPickSpecial(int code, char* prompt);
// Code 216: display objects of the current view.
int dbPickDisplayObject(const char* prompt);
