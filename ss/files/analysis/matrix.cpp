// The matrix package: the matrix command's dispatcher, ranges used as
// matrices (transposed by a trailing apostrophe), element read and write,
// the range checks, the elimination engine with full pivoting, and the
// determinant, diagonal and inverse handlers. Every check that can refuse
// runs before the first cell is written; the engine works on a copy of the
// matrix and writes its result only at the end.
#include "ss/files/analysis/matrix.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "lang/commands/cmd.h"
#include "ss/core/commands.h"
#include "ss/core/module.h"
#include "ss/core/rangecmds.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"

// Turns command parameters into MatRange rectangles, checks them and computes over logical (i, j)
// indexes, so plain and transposed ranges share one path. The handlers here read their operands in
// parameter order, shape the output from the input's size, test it, then call matEliminate or loop
// over matGet and matPut. Parsing, lock check and repaint work through the shared ssRange globals,
// and ssMatrixCommand repaints whatever range is current at the end. The matGot variables describe
// the last cell read, so a matPut in mode 1 must directly follow its matGet.
int matGotCell, matGotNumeric;
uint16_t matGotKind, matGotAttr;
double matDeterminant;

namespace {

// The sheet cell of logical element (i, j).
void matCell(const MatRange* r, int i, int j, int* row, int* col) {
  // Transposed, i moves along the sheet's columns: with row1 = 2 and col1 = 5, element (1, 3) is
  // cell (5, 6); otherwise it is cell (3, 8).
  if (r->transposed) {
    *row = r->row1 + j;
    *col = r->col1 + i;
  } else {
    *row = r->row1 + i;
    *col = r->col1 + j;
  }
}

uint16_t freshKind(const SheetRec* s) {
  return static_cast<uint16_t>((s->valueKind & ~SK_CONTENT) | SK_NUMBER);
}

// A range text into a record: 1, or 0 after message 2005.
int matRangeFromText(const char* text, MatRange* r) {
  char buf[CMD_TEXT_BUF];
  std::snprintf(buf, sizeof buf, "%s", text ? text : "");
  size_t n = std::strlen(buf);
  while (n && buf[n - 1] == ' ') buf[--n] = 0;
  r->transposed = 0;
  // Trailing spaces are already cut, so an apostrophe followed by spaces still counts; it has to
  // go before the parser sees the text.
  if (n && buf[n - 1] == '\'') {
    buf[--n] = 0;
    r->transposed = 1;
  }
  if (!ssRangeParseCurrent(buf)) {
    ssCoreCalls.error(MAT_MSG_BAD_RANGE);
    return 0;
  }
  // The parser answers in globals that the next parse overwrites, and handlers read two ranges in
  // a row, so the bounds are copied at once.
  r->row1 = ssRangeRow1;
  r->row2 = ssRangeRow2;
  r->col1 = ssRangeCol1;
  r->col2 = ssRangeCol2;
  r->sheet = ssRangeSheet;
  return 1;
}

}  // namespace

// p is still null where nothing was allocated, as for stepBlock outside a sweep. A block owns one
// allocation: a second alloc would lose the first.
MatBlock::~MatBlock() { memFreeRaw(&p); }
void* MatBlock::zeroed(size_t bytes) { return memAllocZero(bytes); }

// A finite double, four steps below the largest one, so it passes an isfinite test.
double matMarker() { return std::bit_cast<double>(uint64_t{0x7FEFFFFFFFFFFFFBull}); }

// ---- Ranges -------------------------------------------------------------------------

int matRangeParam(MatRange* r) { return matRangeFromText(prmText(), r); }

int matVectorParam(MatRange* r, int direction) {
  prmInt();
  int n = prmInteger;
  if (n < 2) {
    ssCoreCalls.error(MAT_MSG_SHORT_VECTOR);
    return 0;
  }
  r->sheet = ssCurSheet;
  r->row1 = r->row2 = ssCurRow;
  r->col1 = r->col2 = ssCurCol;
  if (direction) {
    // Three cells from column 5 take columns 5 to 7. The transposed flag makes them a logical 3 x
    // 1 vector, so callers index (i, 0) in both directions.
    r->col2 = ssCurCol + n - 1;
    r->transposed = 1;
  } else {
    r->row2 = ssCurRow + n - 1;
    r->transposed = 0;
  }
  return matRangeFits(r) ? n : 0;
}

// Looks at the far edges only, so call it after row2 and col2 have their final values.
int matRangeFits(const MatRange* r) {
  if (r->row2 <= SS_ROWS && r->col2 <= SS_COLS) return 1;
  ssCoreCalls.error(MAT_MSG_OFF_SHEET);
  return 0;
}

int matRangesApart(const MatRange* a, const MatRange* b) {
  // Rectangles are apart once one ends before the other starts in either direction. Rows 1-3 and
  // 3-5 in the same columns overlap, since 3 < 3 is false.
  if (a->sheet != b->sheet || a->row2 < b->row1 || b->row2 < a->row1 || a->col2 < b->col1 || b->col2 < a->col1)
    return 1;
  ssCoreCalls.error(MAT_MSG_OVERLAP);
  return 0;
}

// Keeps the top left square: 3 rows by 5 columns become 3 by 3. The sides are the sheet's, so the
// transposed flag neither matters nor changes.
int matSquare(MatRange* r) {
  int rows = r->row2 - r->row1 + 1, cols = r->col2 - r->col1 + 1;
  int n = rows < cols ? rows : cols;
  r->row2 = r->row1 + n - 1;
  r->col2 = r->col1 + n - 1;
  return n;
}

void matMakeCurrent(const MatRange* r) {
  ssRangeSheet = r->sheet;
  ssRangeRow1 = static_cast<int16_t>(r->row1);
  // The far edges are limited before the cast, which could not hold every 32-bit value.
  ssRangeRow2 = static_cast<int16_t>(r->row2 > SS_ROWS ? SS_ROWS : r->row2);
  ssRangeCol1 = static_cast<int16_t>(r->col1);
  ssRangeCol2 = static_cast<int16_t>(r->col2 > SS_COLS ? SS_COLS : r->col2);
}

int matOutputReady(const MatRange* r) {
  // The lock check takes no range argument, so the range must be current first; it stays current
  // afterwards.
  matMakeCurrent(r);
  return ssRangeLockCheck(1);
}

int matRows(const MatRange* r) { return r->transposed ? r->col2 - r->col1 + 1 : r->row2 - r->row1 + 1; }
int matCols(const MatRange* r) { return r->transposed ? r->row2 - r->row1 + 1 : r->col2 - r->col1 + 1; }

// ---- Elements ------------------------------------------------------------------------

double matGet(const MatRange* r, int i, int j) {
  int row, col;
  matCell(r, i, j, &row, &col);
  SheetRec* s = r->sheet;
  ssCellFetch(s, row, col);
  CellRec* c = ssFetchCell;
  matGotCell = c != nullptr;
  matGotNumeric = 0;
  // Set before any return, so that an empty, text or formula cell leaves the sheet's fresh words
  // and not those of an earlier cell.
  matGotKind = freshKind(s);
  matGotAttr = s->valueAttr;
  if (!c || (c->kind & SK_SUSPENDED)) return 0;
  switch (c->kind & SK_CONTENT) {
    case SK_NUMBER: {
      SsNumberCell* nc = ssNumber(c);
      matGotKind = c->kind;
      matGotAttr = nc->attr;
      // A format-only cell counts as 0 and not numeric, but its kind and attributes are already
      // noted, so a copy in mode 1 keeps its format.
      if (nc->attr & SA_FORMAT_ONLY) return 0;
      matGotNumeric = 1;
      return nc->value;
    }
    case SK_FORMULA: {
      SsFormulaCell* f = ssFormula(c);
      if ((f->attr & SA_RESULT) != 1) return 0;
      matGotNumeric = 1;
      return f->result.num;
    }
    default:
      return 0;
  }
}

int matPut(const MatRange* r, int i, int j, double value, int mode) {
  int row, col;
  matCell(r, i, j, &row, &col);
  SheetRec* s = r->sheet;
  uint16_t kind = freshKind(s), attr = s->valueAttr;
  if (mode == 1) {
    kind = matGotKind;
    attr = matGotAttr;
  } else if (mode == 2) {
    if (!ssCellFetch(s, row, col)) return 0;
    if (CellRec* c = ssFetchCell) {
      kind = c->kind;
      // Formula cells are read through ssNumber too, which relies on both cell types keeping attr
      // in the same place. The result bits are dropped because the stored cell is a plain number.
      if (c->kind & (SK_NUMBER | SK_FORMULA)) attr = ssNumber(c)->attr & static_cast<uint16_t>(~SA_RESULT);
    }
  }
  kind = static_cast<uint16_t>((kind & ~(SK_CONTENT | SK_COMPUTE | SK_SUSPENDED | SK_MARK)) | SK_NUMBER);
  attr &= static_cast<uint16_t>(~SA_FORMAT_ONLY);
  if (value == 0) value = 0;  // never a negative zero
  return ssCellStore(s, row, col, value, "", kind, attr, 0);
}

// Going through matGet resolves the transposition and turns cells without a number into 0. It also
// overwrites the matGot variables.
double* matLoad(const MatRange* r) {
  int n = matRows(r), m = matCols(r);
  auto* a = static_cast<double*>(memAlloc(static_cast<size_t>(n) * static_cast<size_t>(m) * sizeof(double)));
  if (!a) return nullptr;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) a[static_cast<size_t>(i) * m + j] = matGet(r, i, j);
  return a;
}

// ---- The elimination engine ------------------------------------------------------------

int matEliminate(const MatRange* a, int mode, const MatRange* out, const int* pivots) {
  const int n = matRows(a), m = matCols(a);
  double det = 1.0;
  matDeterminant = 0;
  if (m >= MAT_MAX_COLS) {
    memFail();
    return 0;
  }
  MatBlock rowsBlock, colsBlock, permBlock, usedRowBlock, usedColBlock, workBlock, stepBlock, matBlock;
  // The steps: one for each pivot of the list in a sweep.
  int steps = mode == 0 ? (n < m ? n : m) : n;
  int* sweepAt = nullptr;
  if (mode == 3) {
    steps = 0;
    // The pairs 3,1 and 5,5 give 3 + 1 = 4 steps, stored as 0, 1, 2, 4: a reversed pair still runs
    // upwards, and indexes become 0-based.
    for (const int* p = pivots; p && p[0] != -1 && p[1] != -1; p += 2) steps += std::abs(p[1] - p[0]) + 1;
    sweepAt = stepBlock.alloc<int>(static_cast<size_t>(steps) + 1);
    if (!sweepAt) return 0;
    int k = 0;
    for (const int* p = pivots; p && p[0] != -1 && p[1] != -1; p += 2) {
      int lo = p[0] < p[1] ? p[0] : p[1], hi = p[0] < p[1] ? p[1] : p[0];
      for (int v = lo; v <= hi; ++v) sweepAt[k++] = v - 1;
    }
  }
  // A sweep may take a pivot more than once: one record for each step.
  const size_t records = static_cast<size_t>(steps > n ? steps : n) + static_cast<size_t>(m) + 1;
  int* pivRow = rowsBlock.alloc<int>(records);
  int* pivCol = colsBlock.alloc<int>(records);
  int* perm = permBlock.alloc<int>(static_cast<size_t>(m) + 1);
  char* usedRow = usedRowBlock.alloc<char>(static_cast<size_t>(n) + 1);
  char* usedCol = usedColBlock.alloc<char>(static_cast<size_t>(m) + 1);
  double* work = workBlock.alloc<double>(static_cast<size_t>(m) + 1);
  if (!pivRow || !pivCol || !perm || !usedRow || !usedCol || !work) return 0;
  // The block takes ownership, so each later return frees the matrix.
  double* A = static_cast<double*>(matBlock.p = matLoad(a));
  if (!A) return 0;
  auto at = [&](int i, int j) -> double& { return A[static_cast<size_t>(i) * m + j]; };

  double tol = 0;
  for (int k = 0; k < steps; ++k) {
    int r = -1, c = -1;
    if (mode == 3) {
      r = c = sweepAt[k];
    } else {
      double best = -1;
      // The upper form searches column k alone, to keep the columns in order. The other modes
      // search the first min(n, m) columns, which in an n x (n + 1) system keeps the right-hand
      // side from becoming a pivot.
      int lastCol = mode == 0 ? k : (n < m ? n : m) - 1;
      for (int s = 0; s < n; ++s) {
        if (usedRow[s]) continue;
        for (int j = mode == 0 ? k : 0; j <= lastCol; ++j) {
          if (mode != 0 && usedCol[j]) continue;
          double v = std::fabs(at(s, j));
          // Starting from -1 lets a zero be chosen, so an all-zero remainder still gives a pivot;
          // among equals the last one wins.
          if (v >= best) {
            best = v;
            r = s;
            c = j;
          }
        }
      }
      if (r < 0) {  // no candidate left (more rows than columns)
        steps = k;
        break;
      }
    }
    pivRow[k] = r;
    pivCol[k] = c;
    usedRow[r] = 1;
    usedCol[c] = 1;
    const double p = at(r, c);
    det *= p;
    // The first pivot is the largest candidate and sets the scale: 500 makes later pivots up to
    // 5e-10 singular. A sweep leaves tol at 0 and refuses only an exact 0.
    if (k == 0 && mode != 3) tol = std::fabs(p) * 1e-12;
    if (mode >= 1) {
      if (std::fabs(p) <= tol) {
        ssCoreCalls.error(mode == 1 ? MAT_MSG_SINGULAR_SYSTEM : MAT_MSG_SINGULAR);
        return 0;
      }
    } else if (p == 0) {
      // Not an error here: every remaining candidate is 0, so there is nothing to eliminate, and
      // the determinant is already 0.
      continue;
    }
    // The scaled row is kept apart because the determinant and the upper form need the pivot row
    // itself unscaled.
    for (int j = 0; j < m; ++j) work[j] = at(r, j) / p;
    if (mode >= 1) std::memcpy(&at(r, 0), work, static_cast<size_t>(m) * sizeof(double));
    // A finished pivot column would only hold a unit vector, so its place stores the inverse's
    // column instead: 1 / p here, -f / p in the other rows. Sweeping the same pivot twice
    // therefore restores the matrix.
    if (mode >= 2) at(r, c) = 1 / p;
    for (int s = 0; s < n; ++s) {
      // The determinant and the upper form eliminate only in rows not yet used; the other modes
      // clear the column in all other rows, so no back substitution is needed.
      if (s == r || (mode <= 0 && usedRow[s])) continue;
      // Read before the next line overwrites this element.
      const double f = at(s, c);
      if (mode >= 2) at(s, c) = -f / p;
      if (f == 0) continue;
      double* row = &at(s, 0);
      if (mode >= 2) {
        for (int j = 0; j < m; ++j)
          if (j != c) row[j] -= f * work[j];
      } else {
        // Column c is already marked used, so its eliminated entries keep old values; nothing
        // reads them as results.
        for (int j = 0; j < m; ++j)
          if (!usedCol[j]) row[j] -= f * work[j];
      }
    }
  }

  switch (mode) {
    case -1: {
      // The sign of the pivot order: the exchanges that sort the columns
      // chosen at each pivot row back into order.
      for (int i = 0; i < m; ++i) perm[i] = i;
      for (int k = 0; k < steps; ++k) perm[pivRow[k]] = pivCol[k];
      int swaps = 0;
      for (int i = steps - 1; i >= 0; --i) {
        // Each exchange puts one entry in its place. For rows (0, 2) and (3, 0) the pivots are 3
        // at (1, 0) and 2 at (0, 1), so perm is 1, 0: one exchange turns the product 6 into -6.
        while (perm[i] != i && perm[i] >= 0 && perm[i] < steps) {
          int t = perm[perm[i]];
          perm[perm[i]] = perm[i];
          perm[i] = t;
          ++swaps;
        }
      }
      if (swaps & 1) det = -det;
      matDeterminant = det == 0 ? 0 : det;
      return 1;
    }
    case 0:
      // Rows come out in pivot order, with zeros written below the diagonal and in rows past the
      // last step: a 3 x 2 input gets a zero third row.
      for (int s = 0; s < n; ++s)
        for (int j = 0; j < m; ++j)
          if (!matPut(out, s, j, j >= s && s < steps ? at(pivRow[s], j) : 0, 0)) return 0;
      return 1;
    case 1:
      // The row that gave pivot s now states unknown pivCol[s] alone, so its last column is that
      // unknown's value.
      for (int s = 0; s < steps; ++s)
        if (!matPut(out, pivCol[s], 0, at(pivRow[s], m - 1), 0)) return 0;
      return 1;
    case 2:
      // Undoes the pivot order by exchanging the roles of rows and columns. For rows (0, 2) and
      // (4, 0), the pivot 4 at (1, 0) leaves 0.25 there, which belongs at (0, 1) of the inverse.
      for (int s = 0; s < steps; ++s)
        for (int j = 0; j < steps; ++j)
          if (!matPut(out, pivCol[s], pivRow[j], at(pivRow[s], pivCol[j]), 0)) return 0;
      return 1;
    default:
      // Mode 2 keeps each target cell's own format words while its content becomes a number.
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
          if (!matPut(a, i, j, at(i, j), 2)) return 0;
      return 1;
  }
}

// ---- Determinant, diagonal, inverse ------------------------------------------------------

int ssMatrixDeterminant() {
  MatRange a{}, b{};
  if (!matRangeParam(&a) || !matRangeParam(&b)) return 0;
  // A matrix and its transpose have the same determinant, so the flag can be dropped.
  a.transposed = 0;
  matSquare(&a);
  b.row2 = b.row1;
  b.col2 = b.col1;
  b.transposed = 0;
  if (!matRangesApart(&a, &b) || !matRangeFits(&b) || !matOutputReady(&b)) return 0;
  if (!matEliminate(&a, -1, nullptr, nullptr)) return 0;
  return matPut(&b, 0, 0, matDeterminant, 0);
}

int ssMatrixDiagonal(int mode) {
  MatRange a{}, b{};
  if (!matRangeParam(&a) || !matRangeParam(&b)) return 0;
  a.transposed = 0;
  int n = matSquare(&a);
  if (mode == 0) {
    // Only the shape the user gave decides the direction: more than one column means a row of n
    // cells, otherwise a column; the given length is ignored.
    if (b.col1 != b.col2) {
      b.col2 = b.col1 + n - 1;
      b.transposed = 1;
    } else {
      b.row2 = b.row1 + n - 1;
      b.transposed = 0;
    }
  } else {
    b.col2 = b.col1;
    b.transposed = 0;
  }
  if (!matRangeFits(&b) || !matRangesApart(&a, &b) || !matOutputReady(&b)) return 0;
  double sum = 0, product = 1;
  for (int i = 0; i < n; ++i) {
    // For a copy, the matPut below takes its format from this very read.
    double v = matGet(&a, i, i);
    sum += v;
    product *= v;
    if (mode == 0 && !matPut(&b, i, 0, v, 1)) return 0;
  }
  if (mode == 0) return 1;
  // With the diagonal 2, 3, 4, an odd mode writes 24 and an even one 9.
  return matPut(&b, 0, 0, (mode & 1) ? product : sum, 0);
}

int ssMatrixInverse() {
  MatRange a{}, b{};
  if (!matRangeParam(&a) || !matRangeParam(&b)) return 0;
  // An apostrophe on the input is kept and gives the inverse of the transpose; one on the output
  // is dropped below.
  int n = matSquare(&a);
  b.transposed = 0;
  b.row2 = b.row1 + n - 1;
  b.col2 = b.col1 + n - 1;
  if (!matRangesApart(&a, &b) || !matRangeFits(&b) || !matOutputReady(&b)) return 0;
  return matEliminate(&a, 2, &b, nullptr);
}

// ---- The command ------------------------------------------------------------------------

int ssMatrixCommand() {
  ssRecordGoto();
  int sub = ssParamByte();
  // A sub-code of 0x24 runs case 4 with options 2, the sum of the diagonal.
  int options = sub >> 4;
  int result = 0;
  switch (sub & 0x0F) {
    case 0: result = ssMatrixDeterminant(); break;       // determinant into a cell
    case 1: result = ssMatNormalise(options); break;     // standardise or divide by the length
    case 2: result = ssMatPower(); break;                // a square range to a power, in place
    case 3: result = ssMatRank(options); break;          // ranks of a vector, in place
    case 4: result = ssMatrixDiagonal(options); break;   // copy, product or sum of the diagonal
    case 6: result = ssMatrixInverse(); break;           // inverse into a range
    case 7: result = ssMatMultiply(); break;             // product of two ranges
    case 8: result = ssMatSolve(); break;                // linear equations
    case 9: result = ssMatParallel(options); break;      // element by element arithmetic
    case 10: result = ssRegression(); break;             // multiple linear regression
    case 11: result = ssMatSweep(); break;               // sweep on pivots, in place
    case 12: result = ssMatTranspose(); break;           // transpose in place
    case 13: result = ssMatUpper(); break;               // upper triangular form
    default: result = 0; break;                          // 5, 14, 15: nothing
  }
  // Runs after a failed operation too, and widens the current range to the last column before
  // repainting.
  if (ssRangeSheet) {
    ssRangeCol2 = SS_COLS;
    ssRepaintRange(0);
  }
  return result;
}
