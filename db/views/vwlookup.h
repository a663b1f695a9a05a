// The lookup list of data entry: Alt-F5 in an item with a lookup opens a
// pop-up table of another file of the view, searched by typing when the
// current column is keyed, and the chosen record's value field goes into the
// item. The list is a temporary view the routine owns from start to end.
#pragma once
#include <cstdint>

#include "db/storage/dbview.h"

struct EdField;

enum : int {
  VWM_LOOKUP_SEARCH = 1385,   // the search prompt
  VWM_LOOKUP_BUTTONS = 1386,  // the list's button row
  VWM_LOOKUP_EMPTY = 2071,    // the lookup file has no records
  VWM_LOOKUP_NO_VALUE = 2243, // the value field could not be read
  VW_LOOKUP_KEY_MAX = 110,    // bytes of the search key
};

// The lookup record words of an item's expression (flag 0x0020).
enum : int { VWL_WORD_FIELD = 1, VWL_WORD_TOP = 2, VWL_WORD_LEFT = 3, VWL_WORD_SLOT = 5, VWL_WORD_BOTTOM = 7,
             VWL_WORD_RIGHT = 8 };

// Runs the lookup of the item being entered (vwEntry.view, vwEntry.item):
// 1 when a value was stored, else 0. The current key is Alt-F5 afterwards.
int vwLookupList(DbItemExpr* lookup);
// Key handler of the list (line: the search line's state, or null): 1 key
// ignored, 3 the key goes on to the line, 4 the pass ends.
int vwLookupKey(EdField* line);
// Positions the list on the first key at or after the search text.
void vwLookupSearch(EdField* line);
// The list's window for a lookup box of the canvas (top, left, bottom, right)
// of view: at least 5 rows and 5 columns, kept inside the work area.
void vwLookupWindow(const DbView* view, const int16_t box[4], DbViewWindow* out);
// The list view while it is open (tests look at it), else null.
extern DbView* vwLookupView;
