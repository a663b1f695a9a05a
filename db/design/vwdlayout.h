// The view designer's layout commands: repeating tables made, edited and left,
// field items resized, blocks and single parts moved, table columns moved or
// deleted, every kind of part deleted with the view's indexes renumbered in
// place, and the entry order of the items. Every refusal and every Escape
// leaves the view as it was; every change sets the changed mark.
#pragma once
#include <cstdint>

#include "db/storage/dbview.h"

// Messages of the layout commands.
enum : int {
  VDM_BLOCK_MARK = 1188,       // "%s": mark the block to move or delete
  VDM_WORD_DELETE = 1189,      // the word for deleting in 1188 and 1211
  VDM_WORD_MOVE = 1190,        // the word for moving
  VDM_BLOCK_TARGET = 1191,     // move the band to the block's new place
  VDM_COLS_TARGET = 1193,      // choose the column the range goes after
  VDM_COLS_ASK_DELETE = 1194,  // question: delete several columns
  VDM_COL_WIDTH = 1195,        // the width of a table column
  VDM_TABLE_ROWS = 1203,       // mark the rows of a new table
  VDM_ORDER_HELP = 1205,       // the keys of the entry-order command
  VDM_ORDER_NUMBER = 1206,     // "%d": the entry number of the item at the cursor
  VDM_ASK_FIELDS = 1210,       // question: delete the fields from their databases too
  VDM_COLS_COUNT = 1211,       // "%s,%d": columns to move or delete
  VDM_COL_WIDTH_NOW = 1212,    // the width after a step with Left or Right
  VDM_ASK_PARTS = 1238,        // question: delete the marked parts
  VDM_ORDER_PROMPT = 1270,     // the prompt's tail while a number is typed
  VDM_COLS_DELETE = 1286,      // keys while the columns to delete are chosen
  VDM_COLS_MOVE = 1287,        // keys while the columns to move are chosen
  VDM_COL_WIDTH_KEYS = 1294,   // Left and Right step the width
  VDM_ITEM_SIZE = 1304,        // size the item with the band
  VDM_TABLE_FEW_ROWS = 2019,
  VDM_TABLE_NAME = 2032,       // empty or longer than 15 characters
  VDM_BAD_WIDTH = 2037,
  VDM_TABLE_ONLY_PLACEHOLDER = 2219,
  VDM_BLOCK_EMPTY = 2222,
  VDM_COLS_INSIDE = 2223,
  VDM_TABLE_NAME_USED = 2251,
  VDM_TABLE_NARROW = 2254,
  VDM_ORDER_FEW = 2256,
  VDM_STD_LAST_ITEM = 2311,
  VDM_KEY_REMOVED = 2312,      // "%s": the key that began with this field is gone
  VDM_TABLE_CURRENT = 2350,
  VDM_ITEM_ROWS = 2355,
  VDM_ORDER_TABLE_MODE = 2364,
  VDM_ORDER_ZERO = 2365,
  VDM_ORDER_HIGH = 2366,
  VDM_STD_FILE_DELETE = 2382,
  VDM_STD_TABLE_DELETE = 2383,
};

enum : int {
  VW_TABLE_NAME_MAX = 15,
  VW_TABLE_MIN_ROWS = 4,
  VW_TABLE_MIN_COLS = 5,
  VW_TABLE_START_COLS = 12,   // a new table's placement
  VW_PLACEHOLDER_WIDTH = 10,
  VW_KEY_SEG_MAX = 100,       // longest key segment a resized field keeps
  VW_TABLE_MARKER = 25,       // the graphic character marking a new table's first cell
};
// vt_flags of a new table: headings, separators, widening, framed.
enum : uint16_t { VW_TABLE_NEW_FLAGS = 0x1D, VW_TABLE_NEW_COLOUR = 0x2F };
enum : uint8_t { VW_POS_MARK = 0x08 };

// ---- Tables (create 71/0, edit 73/0) and field items (edit 73/3)
int vwCreateTable(int key, int arg);
int vwEditTable(int key, int arg);
int vwEditField(int item);
// The repeat options of the table placed at pos: 1 accepted, 0 Escape. Tests
// put a fake in its place.
extern int (*vwTableOptionsSheet)(DbView* view, int pos);

// ---- Block move and moves and deletes of parts (72/0, 74)
int vwMoveDelete(int deleting, int index, int kind);
int vwMarkBand(DbView* view, const DbViewPos* band);
int vwBlockMove(int count, DbViewPos* band);
int vwBlockFits(DbView* view, int count, int dRow, int dCol);
int vwBlockApply(DbView* view, int dRow, int dCol, int count);
void vwPosMove(DbView* view, int n, int dRow, int dCol);
int vwNextMarked(const DbView* view, int from);
void vwMarksClear(DbView* view);
int vwTableColsMoveDelete(int deleting, int item);
int vwTableColsDelete(DbView* view, DbViewTable* table);
int vwTableColsMove(DbView* view, DbViewTable* table, int first, int count, int target);

// ---- Delete commands (72)
int vwDeleteItem(int item, int quiet);
// The stream byte vwDeleteItem reads (without consuming it) comes from here
// when set (the block delete's answer), else from the command stream.
extern int vwDeleteFieldsToo;
int vwDeleteFile();
int vwDeleteTable(int redraw);
int vwDeleteText(int pos, int redraw);
int vwDeleteBlock(int count);
int vwDeleteFieldDef(int field);
int vwFieldDefRemove(int field);
void vwKeysFieldRemove(int field);
int vwTableItemRemove(DbViewTable* table);

// ---- Entry order (75)
int vwEntryOrder();
// Working numbers of the items, the starting numbers, and the compaction and
// reordering the command ends with (here for the tests).
void vwOrderNumber(DbView* view, int16_t* numbers);
int vwOrderSet(DbView* view, int16_t* numbers, int current, int value, int old);
void vwOrderCompact(const DbView* view, const int16_t* numbers, int16_t* final);
int vwOrderApply(DbView* view, const int16_t* final);
int vwOrderHighest(const DbView* view);

// Fills the designer's rows of the commands above.
void vwDesignLayoutInstall();
