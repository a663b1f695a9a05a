// The FIND command (database command 35): moves the current view to the next
// record whose field value is equal to, greater than or less than a value,
// or (texts) contains it, as text or as a whole word. Several fields of one
// type may be named; a record matches when any of them does. Each match is
// shown and the user decides whether to search on.
#pragma once
#include <cstdint>

enum : int {
  DBM_FIND_NO_MORE = 1022,
  DBM_FIND_OPTIONS = 1023,  // its first five characters: the option letters
  DBM_FIND_ASK = 1024,      // a format: the field's name
  DBM_FIND_NOT_VIEW = 2042,
  DBM_FIND_NOT_TEXT = 2043,
  DBM_FIND_TYPES = 2044,
  DBM_FIND_NO_VALUE = 2045,
  DBM_FIND_OPTION = 2046,
  DBM_FIND_NONE = 2047,
  DBM_FIND_TABLE = 2113,
  DBM_FIND_TABLES = 2114,
  DBM_FIND_NO_KEY = 2272,
  DBM_FIND_NEAREST = 2386,
  DB_FIND_LINE = 256,       // the remembered command line
};
enum : int { DB_FIND_EQUAL = 0, DB_FIND_GREATER = 1, DB_FIND_LESS = 2, DB_FIND_CONTAINS = 3, DB_FIND_WORD = -1 };

// Command 35 (parameters from the command stream: field list, mode byte,
// value, option letters). 1 when it ended on a record the user stopped at.
int dbFind(int command);

// Two stored values of a field type: texts by the collating compare (collate
// set) or in dictionary order, others as doubles with the evaluator's
// tolerance. -1, 0 or 1.
int dbFieldCompare(const void* a, const void* b, int type, int collate);

// The mode's test of one text: contains (mode 3) or contains as a whole word
// (mode -1, a word being bounded by characters that are not letters or digits).
int dbFindContains(const char* text, const char* value, int wholeWord);

// The last FIND command line, kept for the recall key (the longest command line fits).
extern char dbFindLastLine[DB_FIND_LINE];
