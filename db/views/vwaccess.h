// How the rest of the database module reaches a view: items by name, an
// item's name, type, stored size and number format, the item that shows a
// file's field, an open view by file name; saving and restoring a view's
// order and record positions around work that moves them; and loops over a
// view's items, tables, files, display objects and table records and over
// all open views. A loop stops at the first call that answers 0.
#pragma once
#include <cstdint>

#include "db/storage/dbview.h"

struct DbTableCursor;

int vwFindItem(DbView* view, const char* name);
// The item's name; null when n is outside the items.
const char* vwItemName(DbView* view, int n);
int vwFindFieldItem(DbView* view, int slot, int fieldno);
const char* vwFileFieldName(DbView* view, int fieldno);
int vwItemType(DbView* view, int n);
// A field's length; vi_width for the text-class types; 8 otherwise.
int vwItemSize(DbView* view, int n);
uint16_t vwItemNumFormat(DbView* view, int n);
DbView* vwFindByName(const char* name);

// A save owns its two arrays until vwRestorePos, vwRestorePosOnly or vwFreePos.
int vwSavePos(DbView* view, DbViewSave* save);
void vwSavePosFill(DbView* view, DbViewSave* save);
void vwRestorePos(DbView* view, DbViewSave* save);
void vwRestorePosOnly(DbView* view, DbViewSave* save);
void vwFreePos(DbViewSave* save);

int vwForEachItem(DbView* view, int (*fn)(DbView* view, DbViewItem* item));
int vwForEachItemPair(DbView* view, DbView* other,
                      int (*fn)(DbView* view, DbViewItem* item, DbView* other, DbViewItem* otherItem));
int vwForEachTable(DbView* view, int (*fn)(DbView* view, DbViewTable* table));
int vwForEachTablePair(DbView* view, DbView* other,
                       int (*fn)(DbView* view, DbViewTable* table, DbView* other, DbViewTable* otherTable));
int vwForEachFile(DbView* view, int (*fn)(DbView* view, DbHandle* handle, DbHandle** slot));
int vwForEachObject(DbView* view, int (*fn)(DbView* view, void* object, int offset));
int vwForEachView(int (*fn)(DbView* view));
// Runs fn on the records of a repeating table until it answers non-zero (that
// answer is the result) or the records end (then endfn's answer). 13 for a
// null table, 58 when the walk cannot start. A non-zero result is raised as
// that evaluator error; 1 when the result is 0, else 0.
int vwForEachTableRecord(DbView* view, DbViewTable* table, int (*fn)(DbTableCursor* cursor), int (*endfn)());

// ---- Item names
enum : int {
  VDM_BAD_FIRST = 2217,  // a name that cannot begin so
  VDM_BAD_CHAR = 2218,   // a format: the position of the bad character
};
// 1 when text may name an item: it begins with a letter class and holds none
// of "[]|;." or the double quote; a strict name (a variable's) holds only
// letters and digits. Otherwise the message box says why, and 0. An empty
// text passes.
int vwNameCharsValid(const char* text, int strict);
