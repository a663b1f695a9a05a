// Defining and editing a report: the definition menu of the report command
// (rpdefine.cpp) and the three screens it leads to, the page sheet
// (rppage.cpp), the form designer (rpdesign.cpp) and the table layout screen
// (rplayout.cpp). All work on the current report (rpCur) and mark it changed
// through rpEdit.changed; nothing is written until the command saves.
#pragma once
#include <cstdint>

#include "db/reports/report.h"

struct OptRec;
struct RpColumn;
struct RpFormItem;
struct RpTable;

enum : int {
  RPM_LAYOUT_TITLE = 40,      // frame title of the table layout screen
  RPM_STATUS = 41,            // "%s %d %d": report, line, column
  RPM_KIND_FIELD = 50,
  RPM_MARK_NEW = 54,          // prompt: the other corner of a new item
  RPM_MARK_TARGET = 55,       // prompt: where the block goes
  RPM_MARK_BACK = 56,         // Escape goes back a step
  RPM_KIND_TEXT = 60,
  RPM_REPORT_WORD = 62,       // title row: "%s: %s" with the report's name
  RPM_KIND_CALC = 63,
  RPM_DESIGNER = 71,          // the hint at the right of the menu row
  RPM_ITEM_STATUS = 73,       // "%d %s%s %s": font, kind, ":", name
  RPM_KIND_LIST = 74,
  RPM_TABLE_LABEL = 1161,     // the table placeholder's label on the form
  RPM_MARK_BLOCK = 1162,      // prompt: the other corner of a block
  RPM_MARK_AGAIN = 1758,      // shown with 1162: F2 starts again
  RPM_FORM_TITLE = 1164,
  RPM_DELETE_ASK = 1165,      // question: delete several items
  RPM_NEW_REPORT = 1172,      // title row before a page has a form or a table
  RPM_DEFINE_TITLE = 1173,    // frame title of the definition menu
  RPM_TABLES_TITLE = 1175,
  RPM_LEAVE_ASK = 1214,       // question: leave without keeping the changes
  RPM_FORM_OFF_ASK = 1216,
  RPM_TABLE_OFF_ASK = 1217,
  RPM_PAPER_HINT = 1426,
  RPM_PICTURE_SWITCH = 1753,  // the five picture options (label|words)
  RPM_PICTURE_FILE = 1754,
  RPM_PICTURE_LINE = 1755,
  RPM_PICTURE_COLUMN = 1756,
  RPM_PICTURE_SIZE = 1757,
  RPM_EXISTS = 2002,
  RPM_NO_TABLE_DEF = 2121,
  RPM_NO_COLUMNS_YET = 2122,
  RPM_NO_FORM = 2140,
  RPM_OUTSIDE_FORM = 2141,
  RPM_NO_ITEM = 2142,
  RPM_SAVE_FAILED = 2157,
  RPM_NO_OPTIONS = 2165,
  RPM_STORE_FAILED = 2166,
  RPM_FORM_LINES = 2167, RPM_FORM_COLUMNS = 2168, RPM_FORM_PAGE = 2169, RPM_FORM_ITEMS = 2170,
  RPM_TABLE_LINES = 2171, RPM_TABLE_COLUMNS = 2172, RPM_TABLE_PAGE = 2173,
  RPM_FORM_NUMBER = 2176, RPM_TABLE_NUMBER = 2177,
  RPM_COLUMN_FITS = 2178,
  RPM_COVERS_REPEAT = 2179, RPM_COVERS = 2180,
  RPM_BOX_FITS = 2181,
  RPM_BAND_PLACE = 2182,
  RPM_OVERLAP = 2188,
  RPM_BAD_CHOICE = 2325,
  RPM_REPEAT_NOTE = 2399,
  RPM_PAPER_TEXT = 35099,

  RP_DEFINE_TABLE = 10,   // menu tables of the database overlay
  RP_TABLE_TABLE = 11,
  RP_FORM_TABLE = 14,
  RP_OPT_SECTION_PAGE = 5,  // sections of the option file (message 1241)
  RP_OPT_SECTION_TITLES = 6,
  RP_OPT_SECTION_COLUMN = 8,
  RP_OPT_SECTION_TEXT_COLUMN = 13,
  RP_OPTION_FILE = 1241,
  RP_COLUMN_TABLE = 12,
  RP_HEAD_BUF = 256,
  RPM_PROMPT_EXPR = 51,       // prompt row of an expression column's sheet
  RPM_MOVE_PROMPT = 52,       // where the column goes
  RPM_HEAD_LONG_HINT = 1157,
  RPM_SHEET_TEXT = 1158, RPM_SHEET_FIELD = 1159, RPM_SHEET_EXPR = 1160,  // sheet titles
  RPM_COLUMN_MEMORY = 2001,
  RPM_CANNOT_NOW = 2021,
  RPM_NO_FIT_ASK = 2107,      // question: give up or change the column
  RPM_NO_COLUMN = 2131,
  RPM_SHEET_COPY = 2133,
  RPM_MOVE_NO_ROOM = 2134,
  RPM_HEAD_LONG = 2135,
  RPM_NO_ROOM_WIDER = 2136,
  RPM_TITLE_GAP = 2137,       // a title line after an empty one
  RPM_TITLE_HEAD_WIDE = 2138,
  RPM_TITLE_FOOT_WIDE = 2139,
  RP_DEFINE_VOICE = 41,

  RP_BAND_TABLE = 13,         // the band editor's menu
  RP_BAND_OPS_TABLE = 15,     // the operation menu: 0 removes a total, 1..8 the summary kinds
  RP_OPT_SECTION_GROUP_BAND = 7,
  RP_OPT_SECTION_TOTAL_BAND = 17,
  RPM_BAND_BREAK_MARK = 42,   // under the column that shows the break field
  RPM_BAND_BREAK_PROMPT = 43,
  RPM_BAND_TOTAL_WORD = 44,
  RPM_BAND_CHANGE_PROMPT = 45,
  RPM_BAND_PICK = 46,         // how to pick a line
  RPM_BAND_LINE_WORD = 47,
  RPM_BAND_GROUP_WORD = 48,
  RPM_BAND_DELETE_PROMPT = 49,
  RPM_BAND_PICK_TOTAL = 75,
  RPM_BAND_WHERE = 79,        // where the new line goes
  RPM_BAND_PAGE_LINE_WORD = 1154, RPM_BAND_PAGE_COL_WORD = 1155,
  RPM_BAND_TOTALS_PROMPT = 1759,
  RPM_NO_GROUP_BANDS = 2123, RPM_NO_TOTAL_BANDS = 2124,
  RPM_BAND_NOT_FIELD = 2126,
  RPM_BAND_KIND = 2127,       // a summary the column cannot take
  RPM_BAND_NO_ROOM = 2129,    // totals leave no room for the band text
  RPM_BAND_OUTSIDE = 2130,    // "%s": the page line or column outside the table

  RP_OPT_SECTION_LIST_ITEM = 9,   // sheets of the form items by kind
  RP_OPT_SECTION_PAGE_ITEM = 10,
  RP_OPT_SECTION_VALUE_ITEM = 11,
  RP_OPT_SECTION_TEXT_ITEM = 12,
  RPM_LINES_PROMPT = 53,          // how the lines of an item are typed
  RPM_CALC_SHEET_TITLE = 1163,
  RPM_LIST_NO_NAME = 2109,        // a list line with no field name
  RPM_ITEM_NO_SHEET = 2143,
  RPM_PAGE_TEXT_WIDE = 2144,
  RPM_LIST_ONE_NAME = 2328,       // "%s": what follows the names of a list line
};

// The state of one definition: set up by the report command for define and
// edit.
struct RpEditState {
  int16_t changed;     // the definition changed since it was loaded
  char name[64];       // the report's name without folder and extension
};
extern RpEditState rpEdit;

// Slots the editors of items, columns, bands and titles fill when they are
// built; an empty slot beeps as not available.
struct RpEditorSlots {
  void (*formNew)(int kind);  // form designer codes 0..4: 'C', 'F', 'L', 'P', 'X'
  void (*formEdit)();         // code 6: the item under the cursor
  void (*columnEdit)();       // table menu code 0
  void (*bandEdit)(int totals);  // codes 1 and 2
  void (*titlesSheet)();      // code 3
};
extern RpEditorSlots rpEditors;
void rpEditorSlotsReset();

// ---- The definition menu --------------------------------------------------------------
// 1 when left with F10 (keep), 0 with Escape.
int rpDefineMenu();
int rpDefineKeys(int key);
void rpDefineChoice(int choice);
int rpDefineTitle();
int rpDefineFrame();
// Lets the user mark fonts to remove (those no item uses pre-marked) and
// removes what stays marked; never the entry at index 0.
void rpFontsRemove();

// ---- The page sheet -------------------------------------------------------------------
int rpPageDefine();
// The sheet's start: the page setup made when there is none, the table's
// width noted; 0 when memory ran out.
int rpPageBegin();
OptRec* rpPageOptionsBuild(OptRec** out);
int rpPageValidate(OptRec* list);
int rpPageStore();
int rpPageSwitchLayout(OptRec* sw, int value);
void rpPageTableOptDrop(OptRec** cursor);
int rpPageTablesBox(int first);
int rpPageOverlapCheck(int repeat);
int rpBandPosCheck(const struct RpBand* band);
int rpOptSetText(OptRec* opt, const char* text);
void rpOptRemove(OptRec** cursor);
// The field and key hooks of the sheet's editor.
int rpPageFieldHook(void* arg);
int rpPageKeyHook(OptRec** current);

// ---- The column editor -----------------------------------------------------------------
struct RpColumnEditor {
  char heads[2][RP_HEAD_BUF];  // heading texts while a sheet is open
  int mode;                    // 0 new, 1 new shown again, 2 change
  int oldWidth, newWidth;
  int accepted;
  RpColumn* column;            // the column of the open sheet
  OptRec* list;
};
extern RpColumnEditor rpCol;

void rpColumnEdit();
void rpColumnCommand(int code);
int rpSegmentEnd(int p);
RpColumn* rpColumnLastInSegment(int e);
void rpTableBlankSpan(int a, int b);
int rpColumnShift(RpColumn* c, int to);
int rpColumnInsert(RpColumn* n);
void rpColumnTakeOut(RpColumn* c);
void rpColumnPaint(RpColumn* c);
void rpColumnHeadingGet(RpColumn* c);
// The sheet's option list filled from the column; null when it cannot be read.
OptRec* rpColumnSheetLoad(RpColumn* c, int mode);
int rpColumnSheetCheck(void* arg);
void rpColumnSheetStore(RpColumn* c, OptRec* list);
// 1 when the sheet was accepted with F10 and its values stored.
int rpColumnSheet(RpColumn* c, int mode);
RpColumn* rpColumnAlloc();
int rpColumnNew(int kind);  // 0 field, 1 text, 2 expression
int rpColumnChange();
int rpColumnMove();
int rpColumnDelete();
int rpColumnFontCommand();
void rpColumnBandsDrop(struct RpBand** head, RpColumn* c, int groups);

// ---- The band editor ------------------------------------------------------------------
struct RpBandEditor {
  int totals;          // 1 while the total bands are edited
  int tableIndex;      // the repeating table the report prints, -1 none
  RpBand copy;         // the line as its open sheet changes it
  int newLine;         // the open sheet is of a line just inserted
  int accepted;        // the sheet was closed with F10 and passed its checks
  OptRec* list;        // the open sheet
};
extern RpBandEditor rpBnd;

void rpBandEdit(int totals);
void rpBandCommand(int code);
int rpBandInsert();
void rpBandDelete();
void rpBandChange();
void rpBandChangeLine(RpBand* b);
void rpBandFontCommand();
// 1 picked (*line the line, null the place after the last), 0 left.
int rpBandPick(RpBand** line, int allowEnd);
// 1 when a break field was chosen (Enter on a field column or F6 and the
// field picker), 0 when left.
int rpBandPickBreak(RpColumn** column, int* item);
// 1 unless the sheet was left with Escape.
int rpBandSheet(RpBand* b, int isNew);
OptRec* rpBandSheetLoad(RpBand* b, int isNew);
void rpBandSheetStore(RpBand* copy, OptRec* list);
int rpBandSheetCheck(void* arg);
int rpBandDefine(RpBand* b);
// 1 when the operation menu was left normally, 0 when memory ran out.
int rpBandItemsEdit(RpBand* b);
// Adds a total of a summary kind under column c: 1 added, 0 there already,
// -1 refused (2127), -2 no memory.
int rpBandItemAdd(RpBand* b, RpColumn* c, int kind);
struct RpBandItem* rpBandItemPick(RpBand* b, struct RpBandItem* start);
// The code chosen in the operation menu, -1 when it was left.
int rpBandOperationMenu();
int rpBandCheckText(RpBand* b, const char* text);
void rpBandShowLabel(RpBand* b);
void rpBandShowLast();
void rpBandClearLabel();
void rpBandClearArea();
void rpBandDrawItems();
void rpBandDrawColumnItems(struct RpBandItem* from);
void rpBandClearItems();
int rpBandRepaint();
void rpBandUnlink(RpBand** list, RpBand* b);
void rpBandClear(RpBand* b);
RpBand* rpBandLast(RpBand* list);

// ---- The title sheet ------------------------------------------------------------------
void rpTitlesSheet();
// The sheet's check (its field hook): 3 accepts, 1 keeps the sheet open.
int rpTitlesSheetCheck(void* arg);
// The checks of the sheet's lines: 1 when they pass, else 0 after the message.
int rpTitlesCheckList(OptRec* list);
// The sheet's option list filled from the table's block, made (zero-filled,
// *created set) when the table has none; null when the list cannot be read.
OptRec* rpTitlesSheetLoad(RpTable* t, int* created);
void rpTitlesSheetStore(struct RpTitles* ti, OptRec* list);
void rpTitlesFreeBlock(RpTable* t);
// Shows message number, a format with one %s, with text (cut to 120).
void rpMsgWithText(int number, const char* text);

// ---- The form designer ----------------------------------------------------------------
struct RpFormDesigner {
  int row, col;            // cursor in the form area (0-based)
  int firstRow, firstCol;  // form cell at the window's top left
  int anchorRow, anchorCol;
  int lastRow, lastCol;    // form height - 1, width - 1
  int formTop, formLeft;   // page line and column of the form's corner
  int redraw;              // 0 none, 1 scroll up, 2 scroll down, 3 all, 4 items
  int redrawRows;
  int forcePage;
  int statusClear;
  int newWidth;            // display width of the field just picked
  int pickedField;         // view item of the field just picked, -1 none
  RpFormItem* placeholder; // the table area (kind '*') while the designer runs
  int16_t sheet[4];        // rectangle of option sheets
  int offRow, offCol;      // target minus anchor of a copy or move
};
extern RpFormDesigner rpDsg;

int rpFormDesign();
void rpFormCommand(int code);
int rpFormKeyFilter(int key);
int rpFormMoveKey(int key);
RpFormItem* rpFormItemAt();
void rpFormItemInsert(RpFormItem* item, int chain);
int rpFormItemUnlink(RpFormItem* item);
RpFormItem* rpFormPick(int mode);
int rpFormMark(int mode, int stage);
void rpFormFreeExtent(RpFormItem* item, int* top, int* left, int* bottom, int* right);
void rpFormScroll();
void rpFormScrollRows(int n);
void rpFormDrawItems(int top, int left, int bottom, int right);
int rpFormStatus();
int rpFormRedraw();
// The designer's geometry from the page setup and the screen (tests).
void rpFormSetUp();
// A new item of a kind at a marked rectangle (the item editors' start).
RpFormItem* rpFormNewItem(int kind);

// ---- The form items ----------------------------------------------------------------------
void rpFormNew(int kind);   // designer codes 0..4
void rpFormEdit();          // code 6
void rpFormNewCalc();
void rpFormNewField();
void rpFormNewPage();
void rpFormNewLines(int kind);
// Unlinks an item, lets its font go and frees it.
void rpFormDelete(RpFormItem* item);
// 1 when the sheet of a new item was closed with F10 and stored.
int rpFormItemSheet(RpFormItem* item);
OptRec* rpFormSheetLoad(RpFormItem* item, int isNew);
int rpFormSheetRun(RpFormItem* item, OptRec* list);
void rpFormSheetStore(RpFormItem* item, OptRec* list);
// 1 when new lines were stored.
int rpFormEditLines(RpFormItem* item);
// 1 when every '~'-separated line names fields only; else 0 after 2109 or
// 2328 with the 1-based line and column of the fault.
int rpFormCheckList(const char* text, int* line, int* column);
void rpFormTextWidth(RpFormItem* item);
// Runs the field picker until one field is picked (1, its name into name and
// rpDsg.pickedField) or it is left (0).
int rpFormPickField(char* name, int single);

// ---- The table layout screen -------------------------------------------------------------
struct RpLayout {
  int16_t pw, lw;         // table width, logical line width
  int leftMargin, lastPos;
  char* lines[3];         // heading 1, heading 2, samples: lw + 1 characters and the end
  int16_t visibleWidth, screenLeft;
  int16_t cursor, firstShown;
  int columnMode;
  RpColumn* current;
  RpColumn* marked;
  void* band;             // band line whose totals show under the ruler
  int rowHead1, rowHead2, rowRuler, rowSample, rowBands;
};
extern RpLayout rpLay;

int rpTableEdit();
void rpTableCommand(int code);
int rpTableKeyFilter(int key);
int rpTableKey();
void rpTableRedraw();
void rpTableRefresh();
void rpTableCursorHome();
int rpTableBuildLines();
void rpTableDrawScreen(int reset);
void rpTableDrawLines();
void rpTablePlaceCursor();
void rpTableStatusLine(const void* total);
void rpColumnSample(RpColumn* c);
void rpPlaceAligned(const RpColumn* c, unsigned word, char* line, const char* text);
void rpTableFontCommand();
// Sets up the geometry and the line buffers for a table (tests); 0 without memory.
int rpTableSetUp(RpTable* t);
// Stores the heading lines and the row lines, frees the line buffers.
void rpTableFinish(RpTable* t);
