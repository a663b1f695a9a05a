// The view designer: the session that database command 55 runs in its own
// command loop over a working copy of the current view (vw_flags 0x0200), the
// set-up that opens a view for definition, the source views of the designed
// view's files, the helpers every designer command shares and the item-name
// rules. Every refusal leaves the view, its files and the designer's tables
// as they were; every change sets the changed mark (vw_flags 0x8000).
#pragma once
#include <cstdint>

#include "core/file.h"
#include "db/storage/dbview.h"
#include "db/views/dbfield.h"
#include "supervisor/base/state.h"
#include "supervisor/tables/overlay.h"

// Messages of the designer.
enum : int {
  VDM_UNNAMED = 1,           // the default view name
  VDM_ROW_LABEL = 67,        // the cursor display: before the row
  VDM_MENU_FORM = 71,        // right end of the menu row: outside a table
  VDM_MENU_TABLE = 72,       // inside a table
  VDM_COL_LABEL = 78,        // the cursor display: before the column
  VDM_TYPE_NAMES = 81,       // + item type 0..7: the type names of the status line
  VDM_SRC_VARIABLE = 89,     // source of an item without its own value
  VDM_CALC = 90,             // a calculated item, then 91 to 93 for its kind
  VDM_CALC_ALWAYS = 91,
  VDM_CALC_ENTRY = 92,
  VDM_CALC_OTHER = 93,
  VDM_AID = 94,              // an entry aid, then 95 to 97 for its kind
  VDM_AID_LIST = 95,
  VDM_AID_CHOICES = 96,
  VDM_AID_LOOKUP = 97,
  VDM_CONDITIONS = 98,       // the item has conditions
  VDM_SRC_OWN = 283,         // source of an item with its own value record
  VDM_COMMAND_LINE = 1176,   // the Alt+X command-line prompt
  VDM_NEW_NAME = 1280,       // ask for another item name
  VDM_LEAVE_NEW_TABLE = 1284,  // leaving a table still being made deletes it
  VDM_NEW_VIEW = 1319,       // status row of a new empty view
  VDM_ADD_KEY = 1322,        // "%s": a key is added for a link
  VDM_NO_MEMORY = 2001,
  VDM_VIEW_DAMAGED = 2021,  // the view's tables name files it does not have
  VDM_DB_OPEN = 2003,        // a database of that name is open
  VDM_LINK_FIELDS_FEW = 2033,
  VDM_VIEW_NOT_MADE = 2076,
  VDM_VIEW_EXISTS = 2077,
  VDM_PIX_EXISTS = 2118,
  VDM_NO_HANDLE = 2119,
  VDM_NO_LINK_FIELDS = 2120,
  VDM_FIELD_TAKEN = 2200,    // the file already has a field of that name
  VDM_ITEM_TAKEN = 2201,     // the view already has an item of that name
  VDM_ITEM_COPY = 2206,
  VDM_UNKNOWN_ITEM = 2209,
  VDM_NO_TARGET_FIELD = 2211,
  VDM_TARGET_NO_KEY = 2215,
  VDM_DATA_EXISTS = 2226,
  VDM_SERVER_LOGON_KEEP = 1458,  // asks whether a new server database logs on without asking again
  VDM_NO_OVERLAY = 2227,
  VDM_KEY_ORDER = 2228,
  VDM_NO_TABLE = 2229,
  VDM_JUMP_TARGET = 2230,    // "%s": a jump names no item of the view
  VDM_REREAD = 2232,
  VDM_COND_COMPILE = 2234,   // "%s": a condition does not compile
  VDM_STD_NO_FILES = 2257,   // no file can be added to a standard view
  VDM_LINK_TARGET = 2266,
  VDM_LINK_TYPE = 2267,
  VDM_LINK_SIZE = 2268,
  VDM_KEY_ADD = 2269,
  VDM_FILE_IN_VIEW = 2270,
  VDM_STD_FILES = 2271,
  VDM_NO_STD_VIEW = 2316,
  VDM_BAD_NAME = 2317,
  VDM_NO_BOX = 2343,
  VDM_NO_TEXT = 2344,
  VDM_LINK_TEXTS = 2356,
  VDM_SHARED = 2358,
  VDM_LINK_TABLE = 2379,
  VDM_LINK_NOT_FIELD = 2385,
  VDM_COND_DROPPED = 2389,   // "%s": a condition that no longer compiles was removed
  VDM_KIT = 2409,            // kit storage is not available yet
};

enum : int {
  VW_CANVAS_ROWS = 32000,
  VW_CANVAS_COLS = 255,
  VW_ITEM_SPARE = 32,        // spare item slots while a view is designed
  VW_ITEM_NAME_MAX = 20,
  VW_LINK_FIELDS_MAX = 16,   // link fields the designer parses
  VW_DESIGN_TABLE = 1,       // the designer's menu table in the database overlay
  VW_DESIGN_VOICE = 40,      // the designer's voice state
};

// File-mark bits of the designed view (vw_filemarks).
enum : uint8_t {
  VW_FM_CHANGED = 0x01,   // a field was added or changed: rewritten at the end
  VW_FM_NO_SOURCE = 0x02, // no source view could be read at start
  VW_FM_CREATED = 0x04,   // the file was created during the session
  VW_FM_CUT_WARNED = 0x10,
};

// The designer's state, alive for one session.
struct VwDesigner {
  FileRec file;                 // the view file being designed
  int16_t created;              // the set-up created that file
  int16_t stdView;              // 1: a ".vws" standard view is designed
  DbViewWindow savedWindow;     // the view's window as the session began
  DbView** sources;             // source view of each file slot (null: none)
  FileRec** viewFiles;          // the ".vws" record of each file slot
  int16_t tableCap;             // entries of both tables
  int16_t curSlot;              // the file slot last added, created or chosen
  int16_t itemCap;              // item slots of the enlarged item array
  int16_t zoomedHere;           // the set-up zoomed the view's window
  int16_t endFlag;              // non-zero ends the command loop
  int16_t painted;              // the status line was painted once
  int16_t voice;                // a voice state was entered
  int16_t wasZoomed;            // a window was zoomed when the session began
  uint16_t frameBit;            // vw_flags bit 0 of the view as the session began
  MenuTable overlay;            // the designer's menu table
};
extern VwDesigner vwDsg;

// ---- Session (command 55)
int vwDesignSession(int command);
int vwDesignKey(int key);
void vwDesignDispatch(int group);
char* vwDesignPlaceholder(DbView* view, int item, int width);
int vwDesignStatus(int a, int b);
// The right end of the designer's status row: message 71 or 72.
void vwDesignStatusRight();
void vwMarkChanged();
// Reads a text parameter naming an item of the current view: 1 with *index,
// else 0 with *index -1 after message 2209.
int vwItemParam(int* index);
int vwLeaveTable();
// Ends the definition (F10, the end command) or abandons it (Escape);
// non-zero ends the session. Tests may put another in its place.
extern int (*vwEndDefinition)(int key);
// The rows of groups 70 to 78 that the designer's commands carry out, by
// group and key; a row left null gives the error beep ("not available"). The
// key is the sub-choice byte, except in groups 72 and 74, where 0 is the
// marked block and 1 + the kind byte the rest. arg is the item index of rows
// that read an item name, the placement found at the cursor of rows that
// look there, else -1. A row answers 1 when it did its work.
using VwDesignFn = int (*)(int key, int arg);
enum : int { VW_DSG_FIRST = 70, VW_DSG_LAST = 78, VW_DSG_SUBS = 16 };
extern VwDesignFn vwDesignRows[VW_DSG_LAST - VW_DSG_FIRST + 1][VW_DSG_SUBS];
// Fills the rows of the designer's commands (placing, properties, layout and
// the end of a definition); the program's wiring calls it after the views'
// operations are installed.
void vwDesignInstall();

// ---- Opening a view for definition
int vwDefineStart();
// Releases the designer's source views and tables (the end of a session).
void vwDesignTablesFree(DbView* view);

// ---- Files of the designed view
// Source view of file slot slot at start: 1 loaded, -1 no standard view, 0 failure.
int vwSourceLoad(DbView* view, int slot);
int vwFileAdd();
int vwFileCreate();
// Grows both designer tables to n entries: 1, or 0 (nothing changed).
int vwDesignTablesGrow(int n);

// ---- Helpers
int vwPosInsert(DbView* view, const DbViewPos* pos);
void vwItemPosShift(DbView* view, int from, int up);
void vwItemIndexShift(DbView* view, int from, int delta, int exceptTable);
int vwFreeSpace(DbView* view, int* lastRow, int* lastCol, int posIndex, int mode);
int vwFreeSpaceRight(DbView* view, int* lastRow, int* lastCol, int posIndex);
int vwAreaFree(const DbViewPos* rect, int exceptPos);
int vwPosAtCursor(DbView* view, int rows, int cols, int filter);
int vwTextAdd(DbView* view, const DbViewText* text);
void vwCursorToItem(DbView* view, int item);
void vwCursorStatus();
int vwItemCopy(DbView* view, const DbViewItem* source, DbViewItem* target, int keepRefs);
int vwItemTextSize(const DbViewItem* item);
void vwItemNameDrop(DbViewItem* item);
int vwCondRefs(DbView* view, int mode);
int vwColourPair(const char* text);
int vwLinkCheck(DbView* view, DbViewRelation* rels, int ensureKeys);
// Adds one zeroed relation with vr_flags 1 for the view's newest file slot.
int vwRelationAdd(DbView* view);

// ---- Item names (the valid-character rule is vwNameCharsValid, db/views/vwaccess.h)
int vwItemNameCheck(DbView* view, DbViewItem* item, int fieldRule, char* text);
int vwItemNameAsk(DbView* view);

struct EdParams;
// Test seams: the prompts the designer asks through.
struct VwDesignUpcalls {
  int (*passwordNew)(CipherCtx* ctx);               // enPasswordNew
  int (*lineAsk)(int msg, const char* text, int maxlen);  // edLineAsk; the text in the edit buffer
  const char* (*lineText)();                        // the text lineAsk left
  int (*compileExpr)(const char* text, int item);   // dbCompileItemExpr
  int (*keyAdd)(const char* text);                  // dbKeyAdd
  char* (*editExpr)(const char* start);             // dbEditExpr
  char* (*editText)(EdParams* params);              // edEdit
  // dbPickField
  int (*pickField)(DbView** views, char* text, DbFieldRef* list, int single, int zero, int startView, int startEntry);
  int (*ask)(const char* question);                 // askReplyDefault: 1 for yes
};
extern VwDesignUpcalls vwDsgUp;
void vwDesignUpcallsReset();

// ---- Placing fields, creating fields, free texts and boxes
enum : int {
  VDM_TEXT_PROMPT_BUFFER = 1180,  // editing a caller's text in place
  VDM_ITEM_CUT = 1187,            // the item was cut at the window's last row
  VDM_TEXT_PROMPT = 1303,         // typing a free text
  VDM_TYPE4_KIND = 2018,          // an item of type 4 is copied only as a field
  VDM_BAD_COLOUR = 2031,
  VDM_NO_SUCH_FILE = 2049,
  VDM_FIELD_PLACED = 2183,        // the field is in the view already
  VDM_CELL_TAKEN = 2187,          // something is at the cursor
  VDM_AREA_TAKEN = 2188,          // the new area covers another part of the view
  VDM_NO_FILES = 2205,
  VDM_TABLE_OTHER_FILE = 2207,
  VDM_NO_ROOM = 2208,
  VDM_NO_SOURCE = 2210,           // the file has no standard view
  VDM_TABLE_FILE_SHOWN = 2291,    // another table shows that file already
  VDM_DB_IN_USE = 2303,           // another view uses the database
  VDM_STD_FIELDS_ONLY = 2309,     // only fields can be made in a standard view
  VDM_VWS_WRITE = 2321,           // the standard view cannot be opened for writing
  VDM_TEXT_LONG = 2322,           // a text of more than 500 characters
};
enum : int { VW_TEXT_MAX = 500, VW_ITEM_GROW = 16, VW_TABLE_REACH = 77 };
// vt_flags bits of the designer: the table widens at its end; it holds only
// its placeholder column.
enum : uint16_t { VW_TABLE_WIDENS = 0x0008, VW_TABLE_PLACEHOLDER = 0x0020 };

// A new item slot at the end of the item array (not counted in vw_nitems) of
// kind 0 variable, 1 own value or 2 database field; null after 2206.
DbViewItem* vwItemNew(DbView* view, int kind);
// Sizes item at the cursor (or its placement): with rect, stores the value
// width and the rectangle; without, only checks that it fits. 1, or 0 after
// a message.
int vwPlaceItem(DbView* view, DbViewItem* item, DbViewPos* rect);
// Makes the item in slot vw_nitems a column of the current table after its
// current column, or puts it in place of the placeholder (replace: the item is
// in the placeholder's slot already). 1, or 0 when memory runs out.
int vwTableAddColumn(DbView* view, int replace);
// Narrows the current table that holds only its placeholder column to its
// first column and frees the placeholder's parts; its slot takes the new item.
void vwTablePlaceholderDrop(DbView* view, DbViewTable* table);
// Gives the item a new block with its name replaced by name, the offsets of
// the further texts moved; with keepFieldName, an item whose name was its
// field's name keeps that as its field-name text. 1, or 0 when out of memory
// (the item untouched).
int vwItemRename(DbViewItem* item, const char* name, int keepFieldName);
// Files Field: places a field of a file of the view (row 70/1).
int vwAddField(int key, int arg);
// Create Item (row 71/4) with item -1; the replicate command passes the item
// to copy. Reads the name, the kind and, for a field, the database.
int vwCreateField(int item);
// Appends the field item stands for to the definition of file slot slot:
// 0, or the number of the message to show.
int vwFieldAppend(DbView* view, int slot, DbViewItem* item, int size);
// The item options sheet run for a new item (creating 1): 1 accepted, 0 Escape.
// Tests put a fake in its place.
extern int (*vwItemOptionsSheet)(DbView* view, DbViewItem* item, int creating);
// Free text: command mode (buffer null) creates a text at the cursor or edits
// the one of placement pos; buffer mode edits the caller's text (at least 501
// bytes) in the area of placement pos. The text's placement, -1 (a buffer
// edited, the cursor cell taken), 0 (a bad colour).
int vwFreeText(DbView* view, char* buffer, int pos);
// A box at the cursor (pos -1) or a change of the box of placement pos.
int vwDrawBox(DbView* view, int pos);
// Fills the rows of the commands above.
void vwDesignPlacingInstall();

// ---- Item options and repeat options
enum : int {
  VDM_WIDTH_MAX = 1184,          // "%d": the largest width, on the menu row
  VDM_FIELD_CUT = 1208,          // a definition change may cut stored values
  VDM_HELP_FORMAT = 1218,        // 1218 to 1225: the display-format help box
  VDM_HELP_MASK = 1226,          // 1226 to 1230: the input-mask help box
  VDM_HELP_FORMAT_TITLE = 1231,
  VDM_HELP_MASK_TITLE = 1232,
  VDM_OPTIONS_TITLE = 1293,      // "%s.%s": the database and the field's name
  VDM_LETTERS_CUSTOM = 1309,     // the line letters, one a line number
  VDM_LETTERS_DEFAULT = 1310,
  VDM_NAME_WIDTH = 2194,         // a name field is at most 100 wide
  VDM_RECORD_WIDTH = 2195,       // the fields of the file would be too long
  VDM_BAD_LABEL_COLOUR = 2196,
  VDM_BAD_VALUE_COLOUR = 2197,
  VDM_BAD_FORMAT = 2198,
  VDM_MASK_ROWS = 2199,          // a mask needs an item of one row
  VDM_BAD_ROW_COLOUR = 2202,
  VDM_BAD_CUR_COLOUR = 2203,
  VDM_BAD_INITIAL = 2204,
  VDM_NUMBER_WIDTH = 2308,       // an item outside the text class is under 256 wide
  VDM_RENAME_NO_ROOM = 2307,
  VDM_MASK_LONG = 2359,
  VDM_MASK_BAD = 2360,
};
// Sections of the option-definition file (message 1241).
enum : int { VW_OPT_SECTION_ITEM = 0, VW_OPT_SECTION_TABLE = 2 };

struct OptRec;
// The open options sheet: its item or table, the list, the buffers of the
// item's strings and the help box's saved cells.
struct VwOptSheet {
  DbView* view;
  DbViewItem* item;
  DbViewTable* table;
  OptRec* list;
  int creating;
  int maxWidth;
  int custom;         // the options switch (line 4) is at custom
  int widthEditable;  // line 2 may be edited
  int nameLocked;     // line 5 is shown only, in the custom letters
  int menuText;       // F9 wrote the largest width on the menu row
  int stored;         // a line was stored since the sheet opened
  char letters[2][40];  // the line letters: [0] default, [1] custom
  char name[VW_ITEM_NAME_MAX + 1];
  char field[VW_ITEM_NAME_MAX + 1];
  char format[101];
  char mask[101];
  char prompt[101];
  char* initText;       // the initial value as text
  uint8_t* initCode;    // its compiled code, kept for the text block
  int initLen;
  void* helpSaved;      // the cells under the help box
  int16_t helpRect[4];
};
extern VwOptSheet vwOpt;

// The options sheet of item (or, for a null item, of what placement pos
// shows: an item, or a table's repeat options). 1 when left with F10, 0 with
// Escape or when the sheet could not be opened.
int vwOptionsSheet(DbView* view, int pos, DbViewItem* item, int creating);
// Fills the item sheet's lines and letters from the item: 1, or 0 when
// memory ran out.
int vwOptionsFill(DbView* view, DbViewItem* item, OptRec* list, int creating);
// Stores the lines into the item: 0 done, the first faulty line, or -1 when
// memory ran out. Lines stored before a faulty one stay, with the changed mark.
int vwOptionsApply(DbView* view, DbViewItem* item, OptRec* list);
// Table lines 20 to 23: fill 1 takes them from the table (1, 0 out of
// memory); fill 0 stores the changed ones (0, or the faulty line).
int vwRepeatOptions(DbView* view, DbViewTable* table, OptRec* list, int fill);
// Frees what the sheet keeps besides its list.
void vwOptionsRelease();
// 1 when an open view other than the designed one and the designer's source
// views has the database of file slot slot among its files.
int vwDbUsedElsewhere(const DbView* view, int slot);

// ---- The colour-pair picker
enum : int {
  VDM_PICK_BACKGROUND = 1182,  // asks for the background colour (high nibble)
  VDM_PICK_FOREGROUND = 1183,  // asks for the foreground colour (low nibble)
};
enum : int { VW_PICK_LOW = 0x01, VW_PICK_HIGH = 0x02 };
// Asks for the colours the flags name (VW_PICK_HIGH first, then VW_PICK_LOW)
// with the screen from the message row to the menu row saved and put back:
// high << 4 | low, or 0 when Escape ended the picking.
int vwColourPairPick(int flags);

// ---- Item properties: calculations, conditions and entry aids
enum : int { VW_PROP_DELETE = 1, VW_PROP_EDIT = 2, VW_PROP_CREATE = 3 };
enum : int {
  VDM_COND_DELETE_TITLE = 1288,  // the condition sheet in delete mode
  VDM_SHEET_TITLE = 1299,        // the condition sheet otherwise
  VDM_CHOICE_TITLE = 1306,       // the title of a typed choice list
  VDM_CHOICE_PROMPT = 1318,      // menu row while a choice list is typed
  VDM_LOOKUP_FIELDS = 1383,      // menu row: the fields a lookup shows
  VDM_LOOKUP_KEY = 1384,         // menu row: the field a lookup takes
  VDM_LOOKUP_FIELDS_DESC = 1387, // description row: the fields a lookup shows
  VDM_LOOKUP_KEY_DESC = 1388,    // description row: the field a lookup takes
  VDM_LOOKUP_PLACE = 1389,       // description row: placing the lookup window
  VDM_NO_FIELD_PICKED = 2041,
  VDM_SHEET_SECTION = 2190,      // the option-definition file's section could not be read
  VDM_CALC_HAS_AID = 2244,       // an item with an entry aid (or an aid on a calculated item)
  VDM_CALC_TYPE4 = 2245,
  VDM_CALC_NONE = 2246,
  VDM_NO_CONDITIONS = 2247,
  VDM_JUMP_BAD = 2249,
  VDM_JUMP_SELF = 2250,
  VDM_AID_NONE = 2258,
  VDM_AID_NO_ROOM = 2370,
  VDM_AID_MANY = 2371,
  VDM_AID_LONG = 2372,
  VDM_CALC_ENTRY_MODE = 2388,
  VDM_LOOKUP_NO_SOURCE = 2394,
  VDM_AID_EXISTS = 2398,
  VDM_COND_NO_TEXT = 2401,
  VDM_OPTIONS_FILE = 1241,       // the name of the option-definition file
};
enum : int { VW_COND_SECTION = 4, VW_COND_LINES = 5, VW_CHOICE_MAX = 64, VW_CHOICE_TEXT = 500 };
// Expression flags of an entry aid (ie_words[0]).
enum : uint16_t { VW_AID_LIST = 0x0008, VW_AID_TYPED = 0x0010, VW_AID_LOOKUP = 0x0020 };

// Compiles text as a database expression of item (field names of the open
// views, layout marks kept, the item's file the current database): the length
// in calcCodeBuf, 0 when it does not compile or text is left after it.
int vwCompileDbExpr(DbView* view, int item, const char* text);
// The calculation of item of the current view: VW_PROP_CREATE and _EDIT read
// the mode byte (0 to 2; 3 keeps the mode and stays in the stream) and edit
// the text in the expression editor; _DELETE removes it. 1 when done.
int vwCalculation(int item, int mode);
// The conditions of item on their sheet (create adds one, edit changes them,
// delete removes them with F8). 1 when stored.
int vwConditions(int item, int mode);
// The entry aid of item: the kind byte (0 menu-line choice, 1 list, 2 lookup
// with a file name, 3 the present kind when editing) from the stream. 1 when
// stored.
int vwEntryAid(int item, int mode);
// Measures a choice text: 1 with *rows - 1 and *cols - 1; 0 when it is empty
// or too large (2371, 2372 shown).
int vwChoiceLayout(const char* text, int* rows, int* cols, int listMode);
// The lookup dialogue of item: 1 when stored.
int vwLookupDefine(int item, int keepFile);
// Gives an item with a menu-line choice the rectangle its text needs from the
// first cell of rect (the item's placement being made) and the matching
// width: 1 when it fits or needs nothing, 0 when it does not fit.
int vwChoiceResize(DbView* view, DbViewItem* item, DbViewPos* rect);
// Fills the rows of the commands above.
void vwDesignPropsInstall();

// ---- Ending the definition, the files brought up to date, replicate
struct DbFileState;
struct DbHandle;
enum : int {
  VDM_COPYING = 1198,            // "%s": the records of a database are copied
  VDM_ITEM_OUTSIDE = 2025,       // "%s": an item outside the table that shows its file
  VDM_DB_OPEN_ELSEWHERE = 2063,  // "%s": another database of that name
  VDM_KEY_FILE = 2275,           // the key file could not be made
  VDM_REPL_UNKNOWN = 2231,       // no database of the view has that name
  VDM_NOTHING_PLACED = 2233,
  VDM_CALC_BROKEN = 2235,        // "%s": a calculation no longer compiles
  VDM_CALC_REMOVED = 2237,       // "%s": a calculation that did not compile was removed
  VDM_FIELD_GONE = 2239,         // "%s": the item's field is not in its database
  VDM_TABLE_NO_FILE = 2293,
  VDM_REBUILD_FAILED = 2297,     // "%s": a database could not be rebuilt
  VDM_SWAP_FAILED = 2298,        // "%s": a rebuilt file could not take its place
  VDM_REPL_VWS_EXISTS = 2305,    // "%s": the standard-view file exists
  VDM_TABLE_EMPTY = 2342,        // the current table holds only its placeholder
  VDM_KEYS_NOT_MADE = 2349,
  VDM_FILE_UNUSED = 2362,        // "%s": nothing of the database is shown
  VDM_FIRST_LOOKUP = 2395,       // the first database only supplies a lookup
};
enum : uint8_t { VW_FM_REPLICATED = 0x20 };

// The end of a definition by key: Escape abandons (question 1199 when
// something changed), anything else ends it. 1 when the session ends.
int vwEndDefinitionRun(int key);
// Drops the session's changes and reads the view back from its file (a view
// file the session made is deleted, with the databases made in it).
void vwAbandonDefinition();
// The checks of the end: 1 when the definition passes, else 0 after the
// message (the repairs the checks make stay).
int vwCheckFilesUsed(DbView* view);
int vwCheckFieldItems(DbView* view);
// With repair (a new database's standard view built from designed): a
// calculation that no longer compiles has the bracketed list of designer item
// names where the compile stopped rewritten as the fields those items show,
// and loses its calculation (2237) only when that fails.
int vwCalcItemsCompile(DbView* view, int repair, const DbView* designed = nullptr);
int vwCheckTables(DbView* view);
int vwLinksValid(DbView* view);
void vwCanvasExtent(DbView* view, int* rows, int* cols);
void vwMarkTableFiles(DbView* view);
void vwTableRelIndex(DbView* view);
void vwCondRefTextsFree(DbView* view, DbViewItem* item);
// The link sheet when it is there (null: a link that is not valid refuses
// the end).
extern int (*vwLinkSheetHook)();
// Brings the files of the current view up to date: 1, or 0 after the
// message with every old file as it was. A file brought up to date is not
// made again by a later end of the same session.
int vwFilesUpdate();
// The source view src of a new file as its standard view: one table over the
// designed view's window holding the designer's items of slot.
int vwStdViewFromDesign(DbView* view, DbView* src, int slot);
void vwMadeForget(const DbFileState* fs);
void vwMadeClear();
// Test seams of the rebuild: the renames of the swap, the record copy and
// the kit's rename.
struct VwRebuildUpcalls {
  int (*rename)(const char* from, const char* to);  // 0 when renamed
  int32_t (*copy)(DbHandle* src, DbHandle* target, const int16_t* map);
  int (*kitRename)(DbFileState* fs, const char* newDataPath);
};
extern VwRebuildUpcalls vwRebuildUp;
// ---- The link sheet
enum : int {
  VDM_LINK_PICK_PROMPT = 1271,   // the database picker of the sheet
  VDM_DAMAGED = 2020,
  VDM_LINK_NO_FILES = 2259,
  VDM_LINK_NAME_NEEDED = 2261,   // a block names no database
  VDM_LINK_FIRST = 2262,         // the first database cannot be found
  VDM_LINK_TARGET_NEEDED = 2263,
  VDM_LINK_TWICE = 2264,         // "%s": a database named in two blocks
  VDM_LINK_NO_DB = 2403,         // "%s": no such database
  VDM_LINK_NO_REPLACE = 2404,    // a database made or changed in the session
  VDM_LINK_OTHER_FIELDS = 2405,  // "%s": the fields differ
  VDM_LINK_TWO_STEPS = 2406,     // reordering and replacing in one apply
};
struct OptRec;
// Edits the links, storage and order of the view's databases on their sheet.
int vwLinkSheet();
// The sheet's options filled from the view (null after the message).
OptRec* vwLinkSheetBuild(DbView* view);
// Applies the sheet: 0, or the key of the option the cursor goes to (after
// the message; the relations and the order of the files as they were).
int vwLinkSheetApply(DbView* view, OptRec* list);
// Position p of the files takes the file of slot slots[p]; every reference
// to a file slot follows.
int vwFilesReorder(DbView* view, const int16_t* slots);
// The slot of the last file of the view named like the label's last
// component, 128 when none.
int vwLinkFileSlot(DbView* view, const char* label);
// The file of slot replaced by the database of h when their fields agree:
// 0 or a message number.
int vwLinkFileReplace(DbView* view, DbHandle* h, int slot);

// Replicate (group 77): 1 an item (its index), 2 two texts, else a database.
int vwReplicate(int subChoice, int item);
// Fills the rows of the commands above.
void vwDesignEndInstall();
