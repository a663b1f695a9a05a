// Field names in typed text and the references they resolve to. A field is an
// item of an open view, named by its name (plain, or in brackets when it holds
// blanks), by its 1-based number in brackets, qualified by the file of a view
// ("orders.qty"), or as a bracketed list of names and ranges ("[a;b|d]").
// Every reader of field names (expressions, checks, criteria, report lines,
// relations, the designer) goes through these routines.
#pragma once
#include <cstdint>

struct DbView;

// One resolved reference: a view and an item index of it (-1 only for the
// field number 0, which the zero flag admits).
struct DbFieldRef {
  DbView* view;
  int16_t item;
};

enum : int {
  DB_FIELD_NAME_MAX = 254,   // the longest name the scan accepts
  DB_ITEM_NAME_CUT = 20,     // characters of a name that are looked up
  DBM_FIELD_NAME_LONG = 2306,  // a name of 255 characters or more
};

// Where the last routine of this group stopped: the start of the element that
// failed, or just after the text it accepted. Points into the tokenizer's name
// buffer (tokText) after dbParseFieldList, into the caller's text after
// dbParseFieldRefs.
extern const char* dbParsePos;

// Scans a field name at text (blanks and tabs skipped first) into the name
// buffer (tokText): a bracketed name with its brackets, a qualified name or a
// plain one. The position after the name, or null (the buffer then empty; a
// name of 255 characters or more also shows 2306).
const char* dbScanFieldName(const char* text);

// Resolves the name in the name buffer. views/count: count > 0 the first count
// views of the array, 0 the evaluation view (else the current view), < 0 every
// open view. With limit > 0 *list is a caller array of limit entries; with
// limit 0 and store set the parser allocates the array (memAllocZero) into
// *list, which the caller frees with memFree. list may be null when store is 0.
// The number of references, 0 on failure (storing: an array it allocated is
// freed and *list set to null).
int dbParseFieldList(DbView** views, DbFieldRef** list, int count, int limit, int store, int zero);

// Scan and resolve over every open view, storing; dbParsePos carried back into
// text. The count, 0 when no name was found or it resolves to nothing.
int dbParseFieldRefs(const char* text, DbFieldRef** list, int limit);

// The name already in the buffer against the current (or evaluation) view.
int dbValidateFieldList(DbFieldRef** list, int limit);

// The item-name lookup of one name (at most its first 20 characters, trailing
// blanks removed) in the view's name index: the item index or -1.
int dbFindItemByName(DbView* view, const char* name);

// ---- The field-list prompt's check -------------------------------------------
// The state of the one-line field-list prompt that the check works on.
struct DbFieldListPrompt {
  char text[256];     // the edit text
  DbView** views;     // the views whose fields may be named
  int viewCount;
  int limit;          // most fields, 0 no limit
  int mode;           // the prompt's mode flag
  int zero;           // the field number 0 is accepted
  int errorColumn;    // where the last check stopped
  int cursor;         // the edit field's cursor column
};
extern DbFieldListPrompt* dbFieldListState;
enum : int { DBM_NOT_FIELD_LIST = 2041 };
// Brings the prompt's text into the bracketed form ("a;b;" becomes "[a;b]")
// and parses it against the prompt's views into list (null: counting only).
// The number of fields; 0 after message 2041 with the cursor where parsing
// stopped and the text as typed given back (save: at least 256 bytes).
int dbFieldListCheck(char* save, DbFieldRef* list);
