// Data entry on a view: the record cycle (which record is entered, new
// records, locks, writing back or abandoning), the item loop over the items in
// entry order, the entry of one item with its editors (free text, masked,
// choices), in-place editing of a canvas rectangle, the repeating-table
// movement and entry, and keeping the cursor item visible in the window.
#pragma once
#include <cstddef>
#include <cstdint>

#include "db/storage/dbnav.h"
#include "db/storage/dbview.h"

// Messages of data entry (database overlay).
enum : int {
  VWM_CHOICE_TITLE = 1449,   // "%s": the title of an item's choice list
  VWM_DROP_CHANGES = 1132,   // drop the changes of a multi-line text?
  VWM_ENTRY_DESC = 1197,     // the description line during data entry
  VWM_ABANDON = 1209,        // the record was changed: store, continue or abandon?
  VWM_ENTRY_KEYS1 = 1282,    // button row of going through records
  VWM_ENTRY_KEYS2 = 1283,
  VWM_ZOOM_TITLE = 1307,     // the title of zoomed editing
  VWM_TOO_LONG = 1308,       // the text is longer than the field holds
  VWM_SELECTION_END = 1313,  // the last record of the selection was reached
  VWM_ONE_KEYS1 = 1323,      // button row of entering one record
  VWM_ONE_KEYS2 = 1324,
  VWM_NO_ENTRY_ITEMS = 2184, // the view has no item that can be entered
  VWM_NO_BUFFER = 2001,      // no memory for a record buffer
  VWH_DATA_ENTRY = 3626,     // help context of data entry
};

// Entry actions: how the entry of an item ended and where the cursor goes.
enum : int {
  VWA_NEXT = 1, VWA_PREV = 2, VWA_ESCAPE = 3, VWA_GOTO = 4, VWA_PREV_REC = 5, VWA_NEXT_REC = 6, VWA_ROW_END = 7,
  VWA_TABLE_OUT = 8, VWA_ZOOM = 9, VWA_ACCEPT = 10, VWA_FIRST = 11, VWA_LAST = 12, VWA_UP = 13, VWA_ROW_MARK = 14,
  VWA_TABLE_PAST = 15, VWA_PAGE_UP = 16, VWA_PAGE_DOWN = 17, VWA_END_RECORD = 18, VWA_CLICK = 19, VWA_AGAIN = 20,
};

// Keys data entry acts on.
enum : int {
  VK_F2 = 316, VK_F3 = 317, VK_F4 = 318, VK_F5 = 319, VK_F6 = 320, VK_F7 = 321, VK_F8 = 322, VK_F9 = 323, VK_F10 = 324,
  VK_ALT_T = 276, VK_UP = 328, VK_DOWN = 336, VK_PGUP = 329, VK_PGDN = 337, VK_LEFT = 331, VK_RIGHT = 333,
  VK_HOME = 327, VK_END = 335, VK_CTRL_LEFT = 371, VK_CTRL_RIGHT = 372, VK_CTRL_F8 = 357, VK_CTRL_F10 = 359,
  VK_ALT_F2 = 361, VK_ALT_F5 = 364, VK_CTRL_HOME = 375, VK_CTRL_END = 373, VK_CTRL_ENTER = 746, VK_ENTER = 749,
  VK_ESC = 763, VK_TAB = 745, VK_CLICK = 0xF200, VK_CLICK2 = 0xF210, VK_NONE = 0xFFFF,
};

// The state of the running entry (one instance while the command runs).
struct VwEntryState {
  int cursorItem;   // where entry continues
  int lastAction;   // the last entry action (VWA_ACCEPT at the start)
  DbView* view;     // the view and item being entered
  int item;
  int endKey;       // the key that ended the item; VK_NONE none
  int fwdKey;       // a key an editor replaced by one that leaves the field
  int type;         // the item's type code
  int displayOnly;  // entry modes 1 and 3
  int required;     // entry mode 2
  int valueRow, valueCol, valueRows, valueWidth, valueColour;
  int masked, zoom, carry, sizeAsked, joined, emptyInput;
  int helpLines;    // help lines shown below the message row
  int storeCount;   // values stored while the item was entered
  int active;       // data entry runs
  char entryText[256];  // the value's text when the item was entered
};
extern VwEntryState vwEntry;

// ---- The command and the item loop
void vwDataEntry(DbView* view, int subop);
int vwEntryLoop(int wrap);
// The item loop on the query form from item (no record cycle): the action
// that ended it.
int vwQueryEntryLoop(DbView* view, int item);
int vwKeyAction(int key);
int vwFindMissing(DbView* view, DbViewTable* table);
int vwHasEntry(DbView* view);
void vwTablesReset(DbView* view);
// 1 when entry can stop on item i (type, entry mode and calculation allow it).
int vwItemEnterable(const DbView* view, int i);
int vwEntrySkip(int index, int dir);
int vwEntryStep(int wrap, int index, int dir);
int vwEntryPage(int wrap, int index, int dir);

// ---- The query form's field editor
// Where the views place the field being edited: its screen row and column,
// the canvas row and column it stands on, its colour, and whether it is a
// column of a repeating table.
struct DbqePlace {
  int row, col;
  int canvasRow, canvasCol;
  int colour;
  int inTable;
};
// Edits item's criterion in its place on the query form; the entry action
// that ended it. The query code lies above the views and fills this where
// the module starts; unfilled, the form is left as with Escape.
extern int (*vwQueryFieldEdit)(int item, int lastAction, const DbqePlace* place);
int vwQueryFieldEditNone(int item, int lastAction, const DbqePlace* place);

// ---- One item and its editors
int vwEnterItem(DbView* view, int index, int* endingKey);
int vwItemCompute(DbView* view, int index, const uint8_t* code, size_t len);
void vwShowValueError();
int vwClickPassesKey(DbView* view, int index, int asChoice);
int vwEnterText();
int vwEnterMasked();
int vwEnterChoice(const DbViewPos* rect);
// Stores a text into the item being entered by its type: 1 stored (or the
// same), 0 refused.
int vwStoreText(const char* text);
int vwLeaveKey(DbView* view, int index);
// Splits a list text at ';' and '~' into at most 64 entries of at most 53
// characters (copies the caller frees with vwFreeChoices); their number.
int vwSplitChoices(char** entries, const char* text);
void vwFreeChoices(char** entries, int n);
void vwPlaybackText(const char* text);
void vwTableRowMark();
// The key-hook's forwarding: the real key becomes the forwarded key and the
// editor sees F10 (ends the field).
int vwForward(int key);

// ---- In-place editing
// Runs the one-line (lines <= 1) or multi-line editor over the canvas
// rectangle; a new text (memFree), or null when left without accepting.
struct EdField;
char* vwEditInPlace(DbView* view, const DbViewPos* rect, int lines, int maxLength, int (*keyHook)(EdField*),
                    const char* text, int colour, int titled);

// ---- Repeating tables
int vwTableKey(DbView* view, int key);
void vwTableColMove(DbView* view, DbViewTable* table, int key);
void vwTableRowMove(DbTableCursor* c, int down);
void vwTablePage(DbTableCursor* c, int down);
void vwTableHomeEnd(DbTableCursor* c, int end);
void vwTableFirstRow(DbTableCursor* c);
void vwTableLastRow(DbTableCursor* c);
int vwTableRowScroll(DbTableCursor* c, int down);
void vwTableColLeave(DbView* view, DbViewTable* table);
void vwTableColShow(DbView* view, DbViewTable* table);
int vwTableKeepVisible(DbTableCursor* c);
int vwTableColAt(DbView* view, DbViewTable* table, int offset);
int vwTableMarkClick(DbTableCursor* c, int key);
int vwTableEntry(DbView* view, int index, int* endingKey);
int vwTableMissing(DbTableCursor* c);
void vwTableRowDrop(DbTableCursor* c);
// No current table any more; its scroll bar is freed.
void vwTableDeselect();
// The table's row on the screen (the table drawing's mode 2, 5, 7).
void vwTableRepaint(DbView* view, DbViewTable* table, int mode);

// ---- Keeping the cursor visible
int vwCheckPos(DbView* view, int index);
