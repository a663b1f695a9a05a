// The table command (code 40): defining a table from typed column positions,
// from columns marked on the column screen or as evenly spread columns;
// inserting a row, setting column edges, deleting and moving columns and
// rows, deleting a whole table. The column screen and the table range picker
// that the command and its prompts use live beside it (colscreen.cpp,
// tblpick.cpp).
#pragma once
#include <cstdint>
#include <string>

#include "wp/model/model.h"

// One column of a definition: edges in twips and what happened to it.
struct WpColDef {
  uint16_t cd_start;
  uint16_t cd_end;
  uint8_t cd_state;  // 0 unchanged, 1 position changed, 2 new column
};
enum { WP_COL_MAX = 721 };
extern WpColDef wpColList[WP_COL_MAX];
extern int wpColCount;

// The geometry of one command: the width limit in screen columns from the
// page's left edge, the cells per inch and the left offset of the scale.
struct WpTblGeom {
  int limit;  // min(pitch x 30, 720) + 1
  int perInch;
  int half;
  int offset;  // 3 while the format indicator columns show, else 0
};
extern WpTblGeom wpTblGeom;
void wpTblGeomLoad();

// The echo of an interactive definition: the typed argument that makes the
// same table, recorded in place of the interactive command line.
extern std::string wpTblEcho;
void wpTblEchoAdd(double inches, const char* form);
// The recorded command line becomes the echo and a closing quote; a line
// that does not fit is not recorded at all (message 34976 while recording).
void wpTblEchoRecord();

void wpTableCommand();
// Fills command slot 40 and the table range picker (dispatch reset).
void wpTableInstall();

// Pieces of the command, for the column screen and the tests.
int wpColListParse(const char* text);
int wpTblPlaceCursor(int checkAbove);
int wpTblCreate(int kind);
int wpTblRowInsert();
// The range argument of delete and move: *rows 1 for rows; n..m checked
// against the table (and p for a move, when p is not null). 0 after 2177.
int wpTblRangeArg(const char* text, int* rows, int* n, int* m, const int* p);
int wpTblRowsCheck(int a, int b);
// Even columns: n columns across the cursor's line, confirmed on the column
// screen unless ask is 0. 1 when the list is ready.
int wpTblEvenColumns(int n, int ask);

// ---- the column screen (colscreen.cpp) --------------------------------------------------
// Defines columns interactively into wpColList (echo included): 1 when F10
// accepted at least one column.
int wpColScreenDefine(int kind);
// Shows wpColList on the scale and asks for confirmation (message 1033): 1
// when F10 or the first reply letter accepted.
int wpColConfirm();
void wpColScreenClose();
// Adjusts the loaded columns of a table: F3/F4 move a start or an end, F5/F6
// shift columns; when editing (edit 1, the screen titled), F7 or Enter at a
// free place add a column. 1 when F10 left with changes (entries of state 1
// or 2).
int wpColScreenAdjust(int edit);
// The scale text for the current list (one character per page column, from 0).
std::string wpColScaleText();

// ---- the table range picker (tblpick.cpp) ---------------------------------------------------
// k 0 a range (rows, or columns in a kind-1 table), 1 one column, 2 one row.
// 1 with the answer in the reply buffer; 0 cancelled. The range word of the
// dispatcher (wpRangeWord) gets 0 cancelled, 1 columns, 2 rows.
int wpTblPickRange(int k);

enum {
  WP_MSG_TBL_RANGE_CANCEL_Q = 1034,
  WP_MSG_TBL_DELETE_Q = 1118,
  WP_MSG_TBL_EVEN_CONFIRM = 1033,
  WP_MSG_TBL_HEAD_COLUMNS = 1116,
  WP_MSG_TBL_HEAD_ROWS = 1117,
  WP_MSG_TBL_HEAD_WIDTHS = 2990,
  WP_MSG_TBL_PROMPT_START = 1027,
  WP_MSG_TBL_PROMPT_END = 1028,
  WP_MSG_TBL_HELP = 1029,
  WP_MSG_TBL_KEYS1 = 1030,
  WP_MSG_TBL_KEYS2 = 1031,
  WP_MSG_TBL_EDIT_TITLE = 1120,
  WP_MSG_TBL_EDIT_MODE = 1125,
  WP_MSG_TBL_POSITION = 2063,
  WP_MSG_TBL_NO_COLUMN = 2065,
  WP_MSG_TBL_MOVE_EDGE = 1019,
  WP_MSG_TBL_NEW_START = 1119,
  WP_MSG_TBL_LEAVE_Q = 1121,
  WP_MSG_TBL_BAD_START = 2089,
  WP_MSG_TBL_BAD_END = 2090,
  WP_MSG_TBL_NARROW = 2174,
  WP_MSG_TBL_ADD_FAILED = 2175,
  WP_MSG_TBL_INSIDE = 2176,
  WP_MSG_TBL_BAD_RANGE = 2177,
  WP_MSG_TBL_GRAPH = 2178,
  WP_MSG_TBL_KIND1_ROW = 2195,
  WP_MSG_TBL_NO_COLUMNS = 2218,
  WP_MSG_TBL_COUNT = 2219,
  WP_MSG_TBL_NO_DASH = 2220,
  WP_MSG_TBL_FIRST_LINE = 2224,
  WP_MSG_LINE_TOO_LONG = 34976,
  WP_MSG_REPLY_LETTERS = 32811,
};
