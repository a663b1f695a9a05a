// The worksheet and its sparse cell store: the worksheet record, the list of
// open worksheets, row blocks, row records and the three cell layouts, and the
// primitives every spreadsheet command goes through (fetch, make room, store,
// walk, blank, trim). Results come back in module globals: read them right
// after the call, the next call of the same family overwrites them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cipher.h"
#include "core/file.h"

// ---- Limits -----------------------------------------------------------------
constexpr int SS_ROWS = 9999;          // rows 1..9999
constexpr int SS_COLS = 999;           // columns 1..999
constexpr int SS_BLOCK_ROWS = 128;     // rows per row block
constexpr int SS_BLOCKS = 80;          // block pointers of a worksheet (rows use 0..78)
constexpr int SS_ROW_STEP = 16;        // row records grow in steps of this many slots
constexpr int SS_LABEL_MAX = 240;      // characters a label keeps
constexpr int SS_FONTS = 64;           // font entries of a worksheet
constexpr int SS_SHEET_NAME = 264;     // name field of a worksheet, terminator included
constexpr int SS_FONT_ID_BYTES = 48;   // the printer font identity of a font entry

// ---- Cells ------------------------------------------------------------------
// Kind word bits.
enum : uint16_t {
  SK_MARK = 0x0001,      // highlight mark, and recalculation's own mark
  SK_COMPUTE = 0x0002,   // to be computed in the running recalculation
  SK_ALIGN = 0x000C,     // 0 default, 4 left, 8 right, 0xC centred
  SK_LEFT = 0x0004,
  SK_RIGHT = 0x0008,
  SK_CENTRE = 0x000C,
  SK_LOCKED = 0x0010,
  SK_LABEL = 0x0020,
  SK_NUMBER = 0x0040,
  SK_FORMULA = 0x0080,
  SK_CONTENT = 0x00E0,   // exactly one of the three in a stored cell
  SK_FONT_LOW = 0x0F00,  // font entry bits 0-3
  SK_HIDDEN = 0x1000,    // kept when the cell is replaced
  SK_FONT_HIGH = 0x6000, // font entry bits 4-5
  SK_SUSPENDED = 0x8000, // formula waiting for another; reads as 0
};
// Attribute word of numbers and formulas.
enum : uint16_t {
  SA_RESULT = 0x0003,      // formula result: 0 not available, 1 number, 2 text, 3 error
  SA_FORMAT = 0x7FFC,      // display format code in bits 2-14
  SA_FORMAT_ONLY = 0x8000, // a number made by the format command: no value, reads blank
};
enum : uint16_t { SS_MARK_NONE = 0xFFFF };  // dependency mark: no formula reads the cell

// The font entry number held in a kind word, and the kind word with another one.
inline int ssKindFont(uint16_t kind) { return ((kind >> 8) & 0x0F) | ((kind >> 9) & 0x30); }
inline uint16_t ssKindWithFont(uint16_t kind, int font) {
  return static_cast<uint16_t>((kind & ~(SK_FONT_LOW | SK_FONT_HIGH)) | ((font & 0x0F) << 8) | ((font & 0x30) << 9));
}

struct CellRec {
  uint16_t kind;
};
struct SsLabelCell {
  uint16_t kind;
  uint16_t mark;
  char text[];  // up to SS_LABEL_MAX characters and a zero
};
struct SsNumberCell {
  uint16_t kind;
  uint16_t attr;
  double value;
  uint16_t mark;
};
// What a formula's result field holds, by its result type.
union SsResult {
  double num;          // type 1; type 3 holds the error code as a double
  char* str;           // type 2: a heap text that belongs to the cell
  int16_t wait[4];     // suspended: row, column, offset of the awaited reference
};
struct SsFormulaCell {
  uint16_t kind;
  uint16_t attr;
  SsResult result;
  int16_t tokenLength;
  uint8_t nextLink[3];  // next formula of the calculation chain, in the cell-operand layout
  uint8_t tokens[];     // the compiled formula, ending with its end byte
};

inline SsLabelCell* ssLabel(CellRec* c) { return reinterpret_cast<SsLabelCell*>(c); }
inline SsNumberCell* ssNumber(CellRec* c) { return reinterpret_cast<SsNumberCell*>(c); }
inline SsFormulaCell* ssFormula(CellRec* c) { return reinterpret_cast<SsFormulaCell*>(c); }
// Bytes of a cell record as it is allocated here (a formula: its fields, its
// tokens and two spare bytes); the size callers hand to ssCellDup.
size_t ssCellSize(const CellRec* c);

// ---- Rows and blocks --------------------------------------------------------
// A row record covers the columns first..last; first 1 and last 0 mark a record
// without cells that only keeps the row's height. Room for the span's columns
// rounded up to a multiple of 16 slots (at least 16) is allocated.
struct RowRec {
  int16_t first;
  int16_t last;
  uint16_t height;  // own height in points; 0: the worksheet's rowHeight
  CellRec* cells[];
};
typedef RowRec* RowBlock[SS_BLOCK_ROWS];
// Slots a span of n columns is given.
inline int ssRowRoom(int n) { return ((n - 1) / SS_ROW_STEP + 1) * SS_ROW_STEP; }

// ---- The worksheet -------------------------------------------------------------
// The remembered view: the first 22 fields of a worksheet window, in order.
struct SsView {
  int16_t titleRows, titleRow1, titleCols, titleCol1;
  int16_t topRow, leftCol, curRow, curCol;
  int16_t frameColor, headColor, normColor, cursorColor;
  int16_t formulaColor, markColor, lockColor, textColor, numberColor;
  int16_t framed, colHeader, rowNumWidth, viewMode;
  int16_t viewSpare;  // set to 1 for the first window; carried
};

struct SsFontEntry {
  uint16_t style;                      // character style on the screen
  uint8_t fontId[SS_FONT_ID_BYTES];    // the printer font, as the printing layer keeps it
};

// A shape: rule lines or a shading over a range of cells. The worksheet
// file keeps the eleven fields from firstRow on; their meanings belong to
// the shapes.
struct ShapeRec {
  ShapeRec* next;
  ShapeRec* prev;
  int32_t firstRow, lastRow, firstCol, lastCol;
  int32_t lineKind;
  int32_t reserved1, reserved2;
  int32_t lineMade;        // 2 for a line shape
  int32_t shading, shadeDepth;
  int32_t reserved3;
};
enum : int { SS_SHAPE_FIELDS = 11 };

// The worksheet record. The fields from `view` through `iterTolerance` are the
// header block of the worksheet file (90 16-bit fields, four 32-bit fields, two
// doubles, in this order); files write them field by field.
struct SheetRec {
  SsView view;
  int16_t defaultWidth;   // width of a column without its own
  int16_t widthCount;     // entries of `widths` (highest own column + 1); 0 none
  uint16_t widthUnit;     // 0 character cells, 1 or 2 points (7 to a cell)
  int16_t rowHeight;      // default row height in points
  int16_t chainHeadRow, chainHeadCol;
  int16_t iterRow, iterCol;
  int16_t maxIterations;
  int16_t lastBlock;      // highest row block that may be in use
  int16_t nameCount;      // entries of `names` (indexes 1..nameCount)
  int16_t spare12;
  int16_t calcOrder;      // 0 natural, 1 by columns, 2 by rows
  int16_t formulasSealed; // formulas can no longer be shown or edited
  int16_t protectEmpty;   // with protection on, empty cells count as locked
  int16_t circularShown;
  int16_t autoRecalc;
  int16_t recalcNeeded;
  int16_t orderStale;
  int16_t protectOn;
  int16_t fontNo;         // font entry of new entries
  uint16_t valueKind;     // kind word of new numbers and formulas
  uint16_t labelKind;     // kind word of new labels
  uint16_t valueAttr;     // attribute word of new numbers and formulas
  int16_t spare25;
  int16_t printSet[10];   // flags, choices, paper size and margins (1/720 inch)
  int16_t calcPhase;      // 0 idle, 1..6 recalculating
  int16_t resumeRow, resumeCol;
  int16_t chainTailRow, chainTailCol;
  int16_t calcColFirst, calcColLast;
  int16_t passCount, deferredPass, deferredFound, circularFound;
  uint16_t restartMark;   // lowest mark among changed constants; 0xFFFF none
  int16_t markShift;
  uint16_t calcPos;
  int16_t rowHeightInches;
  int16_t paperSet[4];    // the chosen paper: a flag and three fields
  int16_t newSheetMark;   // 1 from ssSheetNew; carried
  int16_t spare56[13];
  int32_t reportCount;
  int32_t formulasLeft;
  int32_t cellCount;
  int32_t formulaCount;
  double iterValue;
  double iterTolerance;
  // ---- not in the file header
  int16_t changed;
  int16_t readOnly;
  uint16_t headerLength;   // bit 15 is not part of the length
  uint8_t* headerCopy;     // the file's header block, written back on save
  int16_t* widths;         // widthCount entries, indexed by column (entry 0 unused)
  uint8_t** names;         // name blocks 1..nameCount (entry 0 unused; null: empty)
  SsFontEntry* fonts[SS_FONTS];
  SheetRec* next;
  RowBlock* blocks[SS_BLOCKS];
  ShapeRec* shapes;         // the drawing shapes, in list order (the head first)
  FileRec file;
  int16_t tempFile;        // the file is a temporary copy, deleted on close
  int16_t created;         // the file was created for this worksheet and holds nothing yet
  int16_t fileKind;        // while a file is opened: 0 none read, 2 old worksheet, 3 current
  CipherCtx cipher;        // the document password (method 0: none)
  char name[SS_SHEET_NAME];
};

// Number of 16-bit fields at the start of the header block.
enum : int { SS_HEADER_SHORTS = 90 };

// ---- Module state -----------------------------------------------------------------
extern SheetRec* ssSheetList;   // open worksheets, newest first
extern SheetRec* ssCurSheet;
extern int16_t ssCurRow, ssCurCol;
// The command being run (the dispatcher sets it before each command): the walk
// resumes and the reference walker reports by it (19 highlight, 50 copy, 68
// loading a worksheet file, 203 recalculation).
extern int16_t ssCommandCode;
enum : int16_t { SS_CMD_HIGHLIGHT = 19, SS_CMD_COPY = 50, SS_CMD_LOAD = 68, SS_CMD_RECALC = 203 };
extern int16_t ssCellsChanged;   // set by every change of cells
extern uint16_t ssStatusValid;   // status-line fields that are up to date

// What a new worksheet starts from (the layout options, the parameter sets and
// the print settings keep them); ssDefaultsReset gives the start values.
struct SsDefaults {
  int16_t defaultWidth, widthUnit, rowHeight, calcOrder, autoRecalc;
  uint16_t valueKind, labelKind, valueAttr;
  int16_t rowHeightInches;
  int16_t printSet[10];
  int16_t paperSet[4];
};
extern SsDefaults ssDefaults;
// The default font entries, copied into every new worksheet (null: undefined).
extern SsFontEntry* ssDefaultFonts[SS_FONTS];
void ssDefaultsReset();

// Fetch results (ssCellFetch).
extern CellRec* ssFetchCell;
extern uint16_t ssFetchKind;
extern CellRec** ssFetchSlot;
extern RowRec* ssFetchRow;
extern int16_t ssFetchFirst, ssFetchLast;
extern uint16_t ssFetchCount;    // every fetch adds one (wrapping)
// Slot results (ssCellSlot).
extern RowBlock* ssSlotBlock;
extern RowRec** ssSlotRowRef;
extern RowRec* ssSlotRow;
extern int16_t ssSlotFirst, ssSlotLast;
extern CellRec** ssSlotCellRef;
extern CellRec* ssSlotCell;

// Calls into the message and prompt layers, replaceable by tests. Fallbacks:
// the supervisor's question, one-line field and messages.
struct SsCoreCalls {
  // The question of a message formatted with arg: the reply letter's 1-based
  // position, 0 for Escape.
  int (*ask)(int message, const char* arg);
  // Edits text after a message on the message row, at most maxLen characters;
  // 0 when cancelled, else the result is in out (outSize bytes).
  int (*editText)(int message, const char* text, int maxLen, char* out, int outSize);
  void (*error)(int message);
  void (*evalError)();
  void (*badCommand)();
  // An error message formatted with one number.
  void (*errorNumber)(int message, long n);
  // An error message formatted with three numbers (a count, a row, a column;
  // unused trailing ones are ignored by the text).
  void (*errorNumbers)(int message, long a, long b, long c);
};
extern SsCoreCalls ssCoreCalls;
void ssCoreCallsReset();

// ---- Worksheets -----------------------------------------------------------------
// Creates a worksheet from the current defaults and puts it at the front of
// the list (it does not become current). Null when memory ran out.
SheetRec* ssSheetNew(const char* name, const char* path);
void ssSheetLink(SheetRec* sheet);
// Takes a worksheet out of the list and frees the record; ssSheetClose first.
void ssSheetUnlink(SheetRec* sheet);
// Closes the worksheet's file (deleting a temporary copy, and a file created
// for it that was never written) and frees its contents.
void ssSheetClose(SheetRec* sheet);
// Frees names, fonts, widths, the header copy, the shapes and every cell, row
// and block; leaves the current range set to the whole worksheet.
void ssSheetFreeContents(SheetRec* sheet);
int ssSheetIsEmpty(const SheetRec* sheet);

// ---- Cells ---------------------------------------------------------------------------
// Always 1: the fetch globals describe what lies at the position (never allocates).
int ssCellFetch(SheetRec* sheet, int row, int col);
// Makes sure the row's block and record exist and its span covers col1..col2;
// the slot globals then address col1. (1, 0) makes a record without cells.
// 0 when memory ran out (the row is as it was) or the position is off the sheet.
int ssCellSlot(SheetRec* sheet, int row, int col1, int col2);
// Stores a cell: kind bit 0x20 a label (text), 0x40 a number (value, attr),
// 0x80 a formula (tokens text/tokenLength, or formula text to compile when
// tokenLength is 0), none of them: the cell is removed. 0 when the formula does
// not compile (message shown) or memory ran out; the old cell then stays.
int ssCellStore(SheetRec* sheet, int row, int col, double value, const char* text, uint16_t kind, uint16_t attr,
                int tokenLength);
// Compiles formula text as the worksheet keeps it (layout marks for writing it
// back, absolute marks when keepMarks is 1) into calcCodeBuf. Its length, or 0
// with calcLastError set (text after the expression is error 4); shows nothing.
int ssFormulaCompile(const char* text, int keepMarks);
// Copies size bytes of a cell record into a new block (a string result is not
// duplicated: the caller does). 0 and a null target when memory ran out.
int ssCellDup(const CellRec* source, CellRec** target, size_t size);
// Frees a cell record and what it owns (a formula's string result).
void ssCellFree(CellRec* cell);
// Trims empty slots at both ends of the row record of `row` in the block and
// frees it when nothing (and no height) is left.
void ssRowShrink(RowBlock* block, int row);
// Frees empty row blocks and lowers lastBlock to the highest block in use.
void ssBlocksCompact(SheetRec* sheet);
// The evaluator's cell access (its cell-fetch hook): the cell's value into the
// top value cell; 0 when the cell reads as blank.
int ssCalcFetch(void* sheet, int row, int col);
// Replaces the current worksheet's column-width table by entries 0..count of
// widths (trailing default widths dropped); 0 when memory ran out.
int ssColWidthsSet(const int16_t* widths, int count);
// Width of a column in character cells.
int ssColChars(const SheetRec* sheet, int col);

// ---- The range walk -------------------------------------------------------------------
// Walks the current range (ssRangeSheet, rows ssRangeRow1..2, columns
// ssRangeCol1..2). Mode 1 calls ssWalkCellFn for every cell, row by row; mode 0
// once for every row record. Callbacks read the walk globals; a callback may free
// or replace the cell it is given (through ssWalkCellRef), the row-end callback
// the row record, and none changes the span of the row being walked. Setting
// ssWalkStop stops the walk (result 0, no row-end or block-end calls follow);
// clearing ssWalkRowRef ends it after the current row. The three optional
// callbacks are cleared when the walk ends.
int ssRangeWalk(int mode);
typedef void (*SsWalkFn)();
extern SsWalkFn ssWalkCellFn, ssWalkRowStartFn, ssWalkRowEndFn, ssWalkBlockEndFn;
extern int16_t ssWalkStop;
extern int16_t ssWalkBlockNo;
extern RowBlock* ssWalkBlock;
extern RowRec** ssWalkRowRef;
extern RowRec* ssWalkRow;
extern int16_t ssWalkRowNo, ssWalkColNo;
extern CellRec** ssWalkCellRef;
extern CellRec* ssWalkCell;
extern uint16_t ssWalkKind;
extern int16_t ssWalkRowFirst, ssWalkRowLast;
// Walk callback: removes ssWalkCell from ssRangeSheet (counts adjusted; the
// worksheet's recalculation flags, `changed` and the repaint are the caller's).
void ssBlankCell();

// Resets the module state of the store, the references and the display to
// their start values, freeing every open worksheet (module leave and tests).
void ssCoreReset();
