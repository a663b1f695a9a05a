// The edit text of the field picker: a list of field names, qualified names
// ("stem.name") and ranges ("first|last") separated by ";", without its
// brackets. These routines find its elements, insert a range of items of the
// picker's current view at the cursor and take an item out again, keeping
// the text one that the field-list parser reads as the user meant.
#pragma once
#include <vector>

struct DbView;

struct DbPickEdit {
  char text[256];   // the edit text
  int cursor;       // 0-based position in text
  DbView** views;   // the picker's views (count of them); views[0] is in force at the start
  int count;
  int current;      // index of the view whose list is shown
  int entry;        // the current entry of that list
  int zero;
};

// One element of the text: its span (qualifier included), where its name
// starts, and what it resolves to (view null or first -1 when it does not).
struct DbPickElement {
  int start, end;  // [start, end) in the text; end is at the separator or the end
  int nameStart;   // after "stem." (start when unqualified)
  int qualified;
  DbView* view;
  int first, last;
};

std::vector<DbPickElement> dbPickElements(const DbPickEdit* e, const char* text);
// Inserts items first..last of the current view at the cursor: 1, or 0 (a
// beep for the caller) when the place is inside another file's range or the
// text would pass 253 characters.
int dbPickInsert(DbPickEdit* e, int first, int last);
// Takes item entry of the current view out of the element that names it: 1,
// or 0 when no element does.
int dbPickRemove(DbPickEdit* e, int entry);
