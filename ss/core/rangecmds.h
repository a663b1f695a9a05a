// The commands that change ranges of cells: copy, insert and delete, move,
// blank, fill, hide, justify, reformat, cell locks and sealing, and the
// range-name command. Every command that overwrites cells asks
// ssRangeLockCheck first; the reference fixing of insert, delete and move
// walks every formula and name definition through ssFixRefsAll.
#pragma once
#include <cstdint>

struct SheetRec;

// ---- Handlers of the dispatcher ------------------------------------------------
int ssNameCommand();      // 26
int ssJustifyCommand();   // 28
int ssLockCommand();      // 31
int ssReformatCommand();  // 32
int ssBlankCommand();     // 49
int ssCopyCommand();      // 50
int ssInsDelCommand();    // 51
int ssHideCommand();      // 55
int ssMoveCommand();      // 56
int ssFillCommand();      // 62

// 1 when the current range may be changed; 0 after message 2074 when
// protection is on and it holds locked cells (with countEmpty, empty
// positions count too while the worksheet protects them).
int ssRangeLockCheck(int countEmpty);

// Walks every formula cell of the current range's worksheet and then every
// range-name definition (ssWalkKind 0xFFFF for those), with the reference
// walker's cursor on the code, calling step for each.
void ssFixRefsAll(void (*step)());

// Copies one cell (sourceSheet null: the cell last fetched) into the slot the
// caller made ready with ssCellSlot, shifting the formula's relative
// references by the distance; 1, or 0 when memory ran out.
int ssCopyCellShifted(SheetRec* sourceSheet, int sourceRow, int sourceCol, SheetRec* destSheet, int destRow,
                      int destCol);

// Before name entry index is deleted: every other entry whose definition
// refers to it gets a copy of its definition. 0 when memory ran out for one.
int ssNameInline(SheetRec* sheet, int index);

// 1: hidden cells are shown like the others.
extern int16_t ssShowHidden;

// The drawing shapes follow the cells through these calls; the default does
// nothing (the shapes layer installs its own).
struct SsShapeCalls {
  void (*copy)(SheetRec* sheet, int rowCount, int colCount, int srcRow1, int srcCol1, int srcRow2, int srcCol2,
               int dstRow1, int dstCol1, int dstRow2, int dstCol2);
  void (*insert)(SheetRec* sheet, int block, int rowCount, int colCount, int row1, int col1, int row2, int col2);
  void (*remove)(SheetRec* sheet, int block, int rowCount, int colCount, int row1, int col1, int row2, int col2);
  void (*move)(SheetRec* sheet, int blockMode, int rowCount, int colCount, int srcRow1, int srcCol1, int srcRow2,
               int srcCol2, int dstRow1, int dstCol1, int dstRow2, int dstCol2);
};
extern SsShapeCalls ssShapeCalls;
void ssShapeCallsReset();

// The text print job the name list is printed through (the printing layer's
// plain-text job by default). open answers a negative number on failure.
struct SsTextJob {
  int (*open)();
  int (*out)(const char* text);
  void (*close)();
  int (*pageLines)();
};
extern SsTextJob ssTextJob;
void ssTextJobReset();

// Module state of these commands to its start.
void ssRangeCmdsReset();

enum : int {
  SS_MSG_NA_TEXT = 2,
  SS_MSG_ERR_TEXT = 3,
  SS_MSG_NAMES_TITLE = 1019,
  SS_MSG_NAMES_PRINT = 1048,
  SS_MSG_NAMES_HEADS = 1049,
  SS_MSG_SEAL_ASK = 1055,
  SS_MSG_NAME_REPLACE = 1214,
  SS_MSG_BLANK_ALL = 1261,
  SS_MSG_FONTS_FULL = 1273,
  SS_MSG_OVERLAP = 2004,
  SS_MSG_OFF_SHEET = 2006,
  SS_MSG_NOT_HERE = 2009,
  SS_MSG_NO_ROOM_INSERT = 2016,
  SS_MSG_SEALED_ALREADY = 2029,
  SS_MSG_SEAL_UNSAVED = 2030,
  SS_MSG_BAD_NAME = 2031,
  SS_MSG_NAME_NOT_REF = 2032,
  SS_MSG_SEAL_FAILED = 2067,
  SS_MSG_NAME_USED = 2068,
  SS_MSG_LOCKED_CELLS = 2074,
};
