// The analysis commands of the worksheet: the matrix command (ranges used as
// matrices, one elimination engine with full pivoting behind the determinant,
// the inverse, solving, the sweep and the upper form, and the other matrix
// operations), multiple linear regression with its statistics table, and the
// sort command. Every result is written through the cell store; an output is
// checked against the sheet's edge, its inputs and the protection first.
#pragma once
#include <cstddef>
#include <cstdint>

struct SheetRec;

// One matrix operand or result: a rectangle of a worksheet, used as its
// transpose when transposed is 1.
struct MatRange {
  int32_t row1, row2, col1, col2;
  int16_t transposed;
  SheetRec* sheet;
};

// A block of memAlloc'd working storage, freed when it goes out of scope.
struct MatBlock {
  void* p = nullptr;
  MatBlock() = default;
  MatBlock(const MatBlock&) = delete;
  MatBlock& operator=(const MatBlock&) = delete;
  ~MatBlock();
  // count zeroed elements; null after the out-of-memory report.
  template <class T> T* alloc(size_t count) { return static_cast<T*>(p = zeroed(count * sizeof(T))); }
  static void* zeroed(size_t bytes);
};

// Messages of these commands.
enum : int {
  MAT_MSG_TITLE = 1000,         // the regression table's labels, 1000-1017
  MAT_MSG_INTERCEPT = 1002,
  MAT_MSG_REGRESSOR = 1003,     // fmt %d: a regressor without a title
  MAT_MSG_ASCENDING = 1088,     // its first letter marks an ascending sort key
  MAT_MSG_DESCENDING = 1089,    // ... a descending one
  MAT_MSG_NO_DF = 2000,         // no degrees of freedom left for the statistics
  MAT_MSG_SINGULAR_SYSTEM = 2001,
  MAT_MSG_FEW_ROWS = 2002,
  MAT_MSG_MANY_COLS = 2003,
  MAT_MSG_OVERLAP = 2004,
  MAT_MSG_BAD_RANGE = 2005,
  MAT_MSG_OFF_SHEET = 2006,
  MAT_MSG_SINGULAR = 2007,
  MAT_MSG_SHORT_VECTOR = 2008,
  MAT_MSG_SIZES = 2025,
  MAT_MSG_TRANSPOSE_ROOM = 2028,
  MAT_MSG_POWER = 2046,
  MAT_MSG_NOT_SYSTEM = 2047,
  MAT_MSG_SWEEP_SQUARE = 2055,
  MAT_MSG_PIVOT_ITEM = 2056,
};

// Logical columns a held matrix may have (more: out of memory).
enum : int { MAT_MAX_COLS = 8000, MAT_SWEEP_ITEMS = 60 };

// The written value where a ratio has a zero divisor (bits 7FEFFFFFFFFFFFFB).
double matMarker();

// ---- The package ------------------------------------------------------------------
// Command 25: the sub-code byte's low four bits choose the operation, the
// high four are its options. Nonzero on success.
int ssMatrixCommand();
// A range parameter (a trailing apostrophe: used transposed): 1, or 0 after 2005.
int matRangeParam(MatRange* r);
// A vector of n cells (an integer parameter, at least 2) from the current
// cell: direction 1 a row used transposed, 0 a column. n, or 0 after a message.
int matVectorParam(MatRange* r, int direction);
int matRangeFits(const MatRange* r);                        // 0 after 2006
int matRangesApart(const MatRange* a, const MatRange* b);   // 0 after 2004
int matSquare(MatRange* r);                                 // the side kept
int matOutputReady(const MatRange* r);                      // 0 after 2074
// Makes the range the current range (held to the sheet), without a check.
void matMakeCurrent(const MatRange* r);
int matRows(const MatRange* r);
int matCols(const MatRange* r);
// Logical element (i, j) as a double (a number, a formula's number result,
// else 0); notes what matPut mode 1 keeps.
double matGet(const MatRange* r, int i, int j);
extern int matGotCell, matGotNumeric;
extern uint16_t matGotKind, matGotAttr;
// Stores a number into logical element (i, j). Mode 0: the sheet's fresh
// words; 1: the words noted by the last matGet; 2: the target's own words.
int matPut(const MatRange* r, int i, int j, double value, int mode);
// The whole logical matrix, row after row (memFree it); null after the
// out-of-memory report.
double* matLoad(const MatRange* r);
// The elimination engine. Modes: -1 determinant (into matDeterminant), 0
// upper form into out, 1 solve (a is n x (n + 1)) into out, 2 inverse into
// out, 3 sweep in place over the pivots (pairs of 1-based indexes, ended by
// -1). 1 on success.
int matEliminate(const MatRange* a, int mode, const MatRange* out, const int* pivots);
extern double matDeterminant;

// ---- The operations ------------------------------------------------------------------
int ssMatrixDeterminant();
int ssMatrixDiagonal(int mode);
int ssMatrixInverse();
int ssMatPower();
int ssMatMultiply();
int ssMatNormalise(int options);
int ssMatRank(int options);
int ssMatSolve();
int ssMatParallel(int op);
int ssMatSweep();
int ssMatTranspose();
int ssMatUpper();
// Exchanges two cells of a worksheet whole; 0 when a slot could not be made.
int ssMatSwapCells(SheetRec* sheet, int row1, int col1, int row2, int col2);

// ---- Regression --------------------------------------------------------------------------
int ssRegression();

// ---- Sort --------------------------------------------------------------------------------
// Command 48: a range, a mode byte (bit 0: rows; bits 1-7 not 0: ascending
// by default) and the key text. Nonzero on success.
int ssSortCommand();
// Tests: the apply step fails at the cycle move numbered this (from 1), as a
// slot that cannot be made would; 0 never.
extern long ssSortFailAt;
