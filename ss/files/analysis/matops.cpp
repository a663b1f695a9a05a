// The matrix operations besides determinant, diagonal and inverse: power,
// multiply, normalise, rank, solve, element-wise arithmetic, sweep,
// transpose in place and the upper form. Each reads its operands from the
// command, checks its output and writes numbers through matPut; a failure
// shows its message and leaves what was already written.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/mem.h"
#include "lang/commands/cmd.h"
#include "ss/core/commands.h"
#include "ss/core/module.h"
#include "ss/core/rangecmds.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/files/analysis/matrix.h"

namespace {

// Gives r the logical size rows x cols from its first cell, untransposed.
void matOpsSize(MatRange* r, int rows, int cols) {
  r->transposed = 0;
  r->row2 = r->row1 + rows - 1;
  r->col2 = r->col1 + cols - 1;
}

void matOpsChanged(SheetRec* s) {
  s->changed = 1;
  s->recalcNeeded = 1;
  ssCellsChanged = 1;
  // A phase of 0 stays 0; any other goes back to 1.
  if (s->calcPhase) s->calcPhase = 1;
}

// A pivot number of the sweep: digits at p (blanks before them allowed);
// the number, or -1 when p holds none. *end after it.
long matOpsNumber(const char* p, const char** end) {
  while (*p == ' ') ++p;
  // *end is left alone here, so the caller must have set it beforehand.
  if (*p < '0' || *p > '9') return -1;
  char* e = nullptr;
  long v = std::strtol(p, &e, 10);
  while (*e == ' ') ++e;
  *end = e;
  return v;
}

}  // namespace

int ssMatPower() {
  MatRange r{};
  if (!matRangeParam(&r) || !matOutputReady(&r)) return 0;
  r.transposed = 0;
  int n = matSquare(&r);
  prmInt();
  int k = prmInteger;
  if (k < 1) return ssFail(MAT_MSG_POWER);
  // The first power is the matrix itself, already in place.
  if (k == 1) return 1;
  if (n >= MAT_MAX_COLS) {
    memFail();
    return 0;
  }
  MatBlock base, row;
  // The original matrix is kept in memory, because the range is overwritten with each intermediate
  // power.
  double* a = static_cast<double*>(base.p = matLoad(&r));
  double* work = row.alloc<double>(static_cast<size_t>(n));
  if (!a || !work) return 0;
  // Each pass multiplies what the range holds by the original, so k - 1 passes are needed: for k =
  // 3 the first leaves the square and the second the cube.
  for (int step = 1; step < k; ++step) {
    for (int i = 0; i < n; ++i) {
      // Row i of the product needs only row i of the left matrix, so saving that one row before it
      // is overwritten is enough.
      for (int c = 0; c < n; ++c) work[c] = matGet(&r, i, c);
      for (int j = 0; j < n; ++j) {
        double sum = 0;
        for (int c = 0; c < n; ++c) sum += a[static_cast<size_t>(c) * n + j] * work[c];
        if (!matPut(&r, i, j, sum, 2)) return 0;
      }
    }
  }
  return 1;
}

int ssMatMultiply() {
  MatRange p{}, q{}, r{};
  if (!matRangeParam(&p) || !matRangeParam(&q) || !matRangeParam(&r)) return 0;
  if (!matOutputReady(&r) || !matRangeFits(&r)) return 0;
  int inner = matCols(&p);
  // The columns of the first matrix must match the rows of the second: 2 x 3 by 3 x 4 gives 2 x 4.
  if (inner != matRows(&q)) return ssFail(MAT_MSG_SIZES);
  int rows = matRows(&p), cols = matCols(&q);
  matOpsSize(&r, rows, cols);
  matMakeCurrent(&r);
  // The checks are made again, since the output now has the size of the product and may reach
  // further than the range that was given.
  if (!matRangesApart(&r, &p) || !matRangesApart(&r, &q) || !matRangeFits(&r) || !matOutputReady(&r)) return 0;
  if (inner >= MAT_MAX_COLS) {
    memFail();
    return 0;
  }
  MatBlock qb, row;
  double* b = static_cast<double*>(qb.p = matLoad(&q));
  double* work = row.alloc<double>(static_cast<size_t>(inner));
  if (!b || !work) return 0;
  for (int i = 0; i < rows; ++i) {
    for (int c = 0; c < inner; ++c) work[c] = matGet(&p, i, c);
    for (int j = 0; j < cols; ++j) {
      double sum = 0;
      for (int c = 0; c < inner; ++c) sum += b[static_cast<size_t>(c) * cols + j] * work[c];
      if (!matPut(&r, i, j, sum, 0)) return 0;
    }
  }
  return 1;
}

// Bit 2 of the options divides by the vector's length, so 3 and 4 become 0.6 and 0.8. Without it
// the mean is subtracted and the result divided by the standard deviation: 1, 2, 3 have mean 2 and
// deviation 1 and become -1, 0, 1.
int ssMatNormalise(int options) {
  MatRange r{};
  int n = matVectorParam(&r, options & 1);
  if (!n || !matOutputReady(&r)) return 0;
  double sum = 0, squares = 0;
  for (int i = 0; i < n; ++i) {
    double x = matGet(&r, i, 0);
    sum += x;
    squares += x * x;
  }
  double mean = sum / n;
  // Rounding can leave the sum of squared deviations a hair below 0.
  double dev = (squares - n * mean * mean) / (n - 1);
  double s = dev > 0 ? std::sqrt(dev) : 0;
  // A vector of zeros gets length 1, so the division leaves zeros.
  double length = squares > 0 ? std::sqrt(squares) : 1;
  for (int i = n - 1; i >= 0; --i) {
    double x = matGet(&r, i, 0);
    // Equal values have no spread and all become 0 instead of being divided by 0.
    double v = (options & 2) ? x / length : (s == 0 ? 0 : (x - mean) / s);
    if (!matPut(&r, i, 0, v, 2)) return 0;
  }
  return 1;
}

int ssMatRank(int options) {
  MatRange r{};
  int n = matVectorParam(&r, options != 0);
  if (!n || !matOutputReady(&r)) return 0;
  if (n >= MAT_MAX_COLS) {
    memFail();
    return 0;
  }
  MatBlock vb, pb;
  double* v = vb.alloc<double>(static_cast<size_t>(n));
  int* pos = pb.alloc<int>(static_cast<size_t>(n));
  if (!v || !pos) return 0;
  for (int i = 0; i < n; ++i) {
    v[i] = matGet(&r, i, 0);
    // pos remembers where each value came from, so the ranks can go back to the original places
    // after sorting.
    pos[i] = i;
  }
  // Descending: an element moves forward unless its neighbour is greater.
  for (int gap = n / 2; gap > 0; gap /= 2)
    for (int i = gap; i < n; ++i)
      for (int j = i; j >= gap && v[j - gap] < v[j]; j -= gap) {
        std::swap(v[j], v[j - gap]);
        std::swap(pos[j], pos[j - gap]);
      }
  for (int first = 0; first < n;) {
    int end = first + 1;
    while (end < n && v[end] == v[first]) ++end;
    // Equal values share the mean of their places. In 9, 7, 7, 5 the sevens have first = 1 and end
    // = 3, which gives (1 + 1 + 3) / 2 = 2.5, and the 5 gets rank 4.
    double rank = (first + 1 + end) / 2.0;
    for (int q = first; q < end; ++q)
      if (!matPut(&r, pos[q], 0, rank, 0)) return 0;
    first = end;
  }
  return 1;
}

int ssMatSolve() {
  MatRange p{}, r{};
  if (!matRangeParam(&p) || !matRangeParam(&r)) return 0;
  p.transposed = 0;
  int n = matRows(&p);
  // Each of the n rows is an equation, with n coefficients and the right-hand side in the last
  // column.
  if (matCols(&p) != n + 1) return ssFail(MAT_MSG_NOT_SYSTEM);
  // Only the shape of the output range matters: wider than one column puts the n results in a row,
  // anything else in a column. The transposed flag lets the row be addressed as a column.
  if (r.col2 > r.col1) {
    r.row2 = r.row1;
    r.col2 = r.col1 + n - 1;
    r.transposed = 1;
  } else {
    r.row2 = r.row1 + n - 1;
    r.col2 = r.col1;
    r.transposed = 0;
  }
  if (!matRangeFits(&r) || !matRangesApart(&r, &p) || !matOutputReady(&r)) return 0;
  return matEliminate(&p, 1, &r, nullptr);
}

int ssMatParallel(int op) {
  MatRange p{}, q{}, r{};
  if (!matRangeParam(&p)) return 0;
  // The operand: a number (read as a text it is empty) or a range.
  const uint8_t* mark = cmdCursor;
  bool elementWise = false;
  double number = 0;
  int numberNumeric = 1;
  const char* text = prmText();
  // No text means the operand is a number, so the stream is set back and the same place read again
  // as one.
  if (!text || !*text) {
    cmdCursor = mark;
    number = prmNumber();
  } else {
    const uint8_t* after = cmdCursor;
    // matRangeParam reads the text again from the stream.
    cmdCursor = mark;
    if (!matRangeParam(&q)) return 0;
    // Goes on from the end of the text as prmText left it.
    cmdCursor = after;
    // A single cell acts as a constant for the whole range, and its numeric state is kept along
    // with its value.
    if (matRows(&q) == 1 && matCols(&q) == 1) {
      number = matGet(&q, 0, 0);
      numberNumeric = matGotNumeric;
    } else {
      elementWise = true;
    }
  }
  if (!matRangeParam(&r)) return 0;
  int rows = matRows(&p), cols = matCols(&p);
  matOpsSize(&r, rows, cols);
  matMakeCurrent(&r);
  if (!matRangeFits(&r)) return 0;
  // The result may lie exactly on the first operand, since each cell is read before it is written.
  // A shifted overlap would overwrite cells not yet read, so it is refused.
  bool rSame = r.row1 == p.row1 && r.col1 == p.col1 && r.sheet == p.sheet;
  if (!rSame && !matRangesApart(&r, &p)) return 0;
  if (elementWise) {
    bool qp = q.row1 == p.row1 && q.col1 == p.col1 && q.sheet == p.sheet;
    bool qr = q.row1 == r.row1 && q.col1 == r.col1 && q.sheet == r.sheet;
    if (!qp && !matRangesApart(&q, &p)) return 0;
    if (!qr && !matRangesApart(&q, &r)) return 0;
    if (matRows(&q) != rows || matCols(&q) != cols) return ssFail(MAT_MSG_SIZES);
  }
  SheetRec* s = r.sheet;
  bool lockEmpty = s->protectOn && s->protectEmpty;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      double operand = number;
      int operandNumeric = numberNumeric;
      if (elementWise) {
        operand = matGet(&q, i, j);
        operandNumeric = matGotNumeric;
      }
      double x = matGet(&p, i, j);
      // Must be saved at once, because the next matGet sets the flag anew.
      int xNumeric = matGotNumeric;
      double v;
      switch (op) {
        case 0: v = x + operand; break;
        case 1: v = x - operand; break;
        case 2: v = x * operand; break;
        // Division by 0 gives 0, not an error.
        case 3: v = operand == 0 ? 0 : x / operand; break;
        default: v = x; break;
      }
      // Where neither side is a number the target stays as it is; one number is enough to compute.
      if (!xNumeric && !operandNumeric) continue;
      matGet(&r, i, j);  // notes the target's words
      bool may;
      // An empty target is written unless the protection covers empty cells. An existing one must
      // hold a number or nothing and be unlocked; other cells are passed over and the work goes
      // on.
      if (!matGotCell) {
        may = !lockEmpty;
      } else {
        uint16_t kind = ssFetchCell->kind;
        uint16_t content = kind & SK_CONTENT;
        may = (content == SK_NUMBER || content == 0) && !(kind & SK_LOCKED);
      }
      if (may && !matPut(&r, i, j, v, 1)) return 0;
    }
  }
  return 1;
}

int ssMatSweep() {
  MatRange r{};
  if (!matRangeParam(&r) || !matOutputReady(&r)) return 0;
  int n = matRows(&r);
  if (n != matCols(&r)) return ssFail(MAT_MSG_SWEEP_SQUARE);
  // Two numbers for each item, and one more pair for the end mark.
  int items[2 * MAT_SWEEP_ITEMS + 2];
  int count = 0;
  while (ssParamByte()) {
    const char* text = prmText();
    if (count == MAT_SWEEP_ITEMS) return ssFail(MAT_MSG_PIVOT_ITEM);
    const char* end = text;
    // A single number stands for a range of one: "3" gives the pair 3, 3 and "2:5" gives 2, 5.
    long a = matOpsNumber(text, &end), b = a;
    if (a >= 0 && *end == ':') b = matOpsNumber(end + 1, &end);
    // Both ends must lie in 1..n and the text must be used up, so "3x" is refused, and so is a
    // colon with no number after it.
    if (a < 1 || b < 1 || a > n || b > n || *end) return ssFail(MAT_MSG_PIVOT_ITEM);
    items[2 * count] = static_cast<int>(a);
    items[2 * count + 1] = static_cast<int>(b);
    ++count;
  }
  // Without items the cursor chooses the pivot: in a range starting at row 5, a cursor in row 7
  // means pivot 3. A transposed range counts columns instead.
  if (!count) {
    int at = ssCurRow - r.row1 + 1;
    if (r.transposed) at = ssCurCol - r.col1 + 1;
    if (at < 1 || at > n) return ssFail(MAT_MSG_PIVOT_ITEM);
    items[0] = items[1] = at;
    count = 1;
  }
  items[2 * count] = items[2 * count + 1] = -1;
  // The range is both source and result, so the sweep replaces the matrix in place.
  return matEliminate(&r, 3, &r, items);
}

// Exchanges the record pointers in the two slots, so each cell moves whole. Returns 0 only when no
// slot could be made for a move into an empty place.
int ssMatSwapCells(SheetRec* s, int row1, int col1, int row2, int col2) {
  ssCellFetch(s, row1, col1);
  CellRec* a = ssFetchCell;
  ssCellFetch(s, row2, col2);
  CellRec* b = ssFetchCell;
  // A moved formula makes the calculation order stale; this is noted before anything moves.
  if ((a && (a->kind & SK_CONTENT) == SK_FORMULA) || (b && (b->kind & SK_CONTENT) == SK_FORMULA)) s->orderStale = 1;
  if (!a && !b) return 1;
  if (a && b) {
    // The first slot is fetched again because the second fetch has replaced ssFetchSlot.
    ssCellFetch(s, row1, col1);
    CellRec** slotA = ssFetchSlot;
    ssCellFetch(s, row2, col2);
    *ssFetchSlot = a;
    *slotA = b;
    return 1;
  }
  // Just one cell exists, so it moves into the empty place. The new slot is made before the old
  // one is emptied, so a failure leaves the cell where it was.
  int fromRow = a ? row1 : row2, fromCol = a ? col1 : col2;
  int toRow = a ? row2 : row1, toCol = a ? col2 : col1;
  if (!ssCellSlot(s, toRow, toCol, toCol)) return 0;
  *ssSlotCellRef = a ? a : b;
  // Making the slot may have moved the old row record: fetch it again.
  ssCellFetch(s, fromRow, fromCol);
  *ssFetchSlot = nullptr;
  // The emptied slot may leave the old row record longer than it needs to be.
  ssRowShrink(s->blocks[fromRow / SS_BLOCK_ROWS], fromRow);
  return 1;
}

int ssMatTranspose() {
  MatRange r{};
  if (!matRangeParam(&r)) return 0;
  r.transposed = 0;
  // These are differences, one less than the number of rows and columns.
  int h = r.row2 - r.row1, w = r.col2 - r.col1;
  // A wide range is turned into its tall result, so the loop below always walks a shape at least
  // as high as wide: 2 x 3 becomes 3 x 2.
  if (h < w) {
    r.row2 = r.row1 + w;
    r.col2 = r.col1 + h;
  }
  int side = h > w ? h : w;
  // The whole square around the range must fit on the worksheet, as cells are exchanged across its
  // diagonal.
  if (r.row1 + side > SS_ROWS || r.col1 + side > SS_COLS) return ssFail(MAT_MSG_TRANSPOSE_ROOM);
  // The range and what of the square lies outside it are written.
  MatRange square = r;
  square.row2 = r.row1 + side;
  square.col2 = r.col1 + side;
  if (!matOutputReady(&square)) return 0;
  SheetRec* s = r.sheet;
  // Visits only cells below the diagonal, so each pair is exchanged once. For 3 x 2 these are
  // (1,0), (2,0) and (2,1), counted from 0; visiting both halves would undo the work.
  for (int a = 0; a <= r.row2 - r.row1; ++a)
    for (int b = 0; b < a && b <= r.col2 - r.col1; ++b)
      if (!ssMatSwapCells(s, r.row1 + a, r.col1 + b, r.row1 + b, r.col1 + a)) {
        memFail();
        return 0;
      }
  matOpsChanged(s);
  s->orderStale = 1;
  matMakeCurrent(&square);
  return 1;
}

int ssMatUpper() {
  MatRange p{}, q{};
  if (!matRangeParam(&p) || !matRangeParam(&q) || !matOutputReady(&q)) return 0;
  // Only the first cell of the output range counts; its size is taken from the input, and so the
  // fit and the distance from the input are checked after this.
  matOpsSize(&q, matRows(&p), matCols(&p));
  matMakeCurrent(&q);
  if (!matRangeFits(&q) || !matRangesApart(&q, &p)) return 0;
  return matEliminate(&p, 0, &q, nullptr);
}
