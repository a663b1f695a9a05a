// Insert and delete of columns, rows and block cells, and the move command:
// the cell storage, the width table and the shapes follow, and every
// reference of the worksheet's formulas and range names is adjusted so that
// it keeps pointing at the same cell (references to deleted cells become
// deleted references). Everything that can fail to be allocated (row
// records, row blocks, the new width table) is made before any cell moves,
// so a failure leaves the worksheet as it was.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/mem.h"
#include "lang/commands/cmd.h"
#include "ss/core/commands.h"
#include "ss/core/module.h"
#include "ss/core/names.h"
#include "ss/core/rangecmds.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "ss/core/window.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"

namespace {

// ---- The walk over formulas and names -------------------------------------------

void (*fixStep)();
// Runs for each cell ssRangeWalk visits and passes only formulas on. It opens the formula's own
// token bytes, so fixStep edits the stored formula in place; a negative length counts as empty.
void fixCellStep() {
  CellRec* c = *ssWalkCellRef;
  if ((c->kind & SK_CONTENT) != SK_FORMULA) return;
  SsFormulaCell* f = ssFormula(c);
  ssTokenStart(f->tokens, static_cast<size_t>(f->tokenLength > 0 ? f->tokenLength : 0));
  fixStep();
}

// Overwrites the reference whose operand starts at the cursor as a deleted
// reference and moves the cursor past it.
void refKill(int len) {
  // The cursor stands on the operand, so the operation byte is just before it. Filling the operand
  // keeps the formula's length, and no later token has to move.
  uint8_t* p = const_cast<uint8_t*>(ssTokCursor);
  p[-1] = SS_OP_DELETED;
  std::memset(p, SS_OP_FILLER, static_cast<size_t>(len));
  ssTokCursor += len;
}

int wordAt(const uint8_t* p, int i) { return p[2 * i] | p[2 * i + 1] << 8; }
void wordPut(uint8_t* p, int i, int w) {
  p[2 * i] = static_cast<uint8_t>(w);
  p[2 * i + 1] = static_cast<uint8_t>(w >> 8);
}
// A range word carries its marks in the top two bits and the row or column number in the lower 14.
// Shifts must be applied to the number alone.
enum : int { WORD_MARKS = 0xC000, WORD_NUM = 0x3FFF };

// ---- Insert and delete ------------------------------------------------------------------

struct InsDel {
  // Set by ssInsDelCommand before ssFixRefsAll runs, since the fix steps take no arguments. The
  // two shifts have opposite signs: inserting two columns gives colShift 2, inserting two rows
  // gives rowShift -2.
  bool insert;
  int colShift;   // added to columns at and right of the first affected
  int rowShift;   // new row = old row - rowShift
  int first;      // first affected column or row
  // The rows in which columns shift, read by fixColsStep only.
  int rowsFrom, rowsTo;
} idState;

// Walks the references from the cursor: cell may change a cell reference's
// row and column, range the four words of a range (their marks in them);
// either answers false to make the reference a deleted one.
template <typename Cell, typename Range>
void refWalk(Cell cell, Range range) {
  // Relies on ssTokenNext stopping with the cursor on the operand. The cursor must pass exactly 3
  // bytes for a cell and 8 for a range, or the next token would be read from the middle of an
  // operand.
  for (;;) {
    int k = ssTokenNext(0);
    uint8_t* p = const_cast<uint8_t*>(ssTokCursor);
    if (k >= SS_OP_CELL && k <= SS_OP_CELL_ABS) {
      int row = ssCellOpRow(p), col = ssCellOpCol(p);
      if (!cell(row, col)) {
        refKill(3);
        continue;
      }
      ssCellOpPut(p, row, col);
      ssTokCursor += 3;
    } else if (k == SS_OP_RANGE) {
      int w[4];
      for (int i = 0; i < 4; ++i) w[i] = wordAt(p, i);
      if (!range(w)) {
        refKill(8);
        continue;
      }
      for (int i = 0; i < 4; ++i) wordPut(p, i, w[i]);
      ssTokCursor += 8;
    } else {
      return;
    }
  }
}

// With rows 5 and 6 deleted, first is 5 and rowShift 2: a reference to row 7 becomes 5, while row
// 5 would become 3, below first, and so is deleted.
void fixRowsStep() {
  const int r0 = idState.first, s = idState.rowShift;
  auto cell = [&](int& row, int&) {
    if (row < r0) return true;
    row -= s;
    return row >= r0 && row <= SS_ROWS;
  };
  // Words 0 and 1 are the rows. An end inside the deleted rows moves to the nearest surviving row:
  // deleting 5 and 6 turns 5..10 into 5..8 and 3..6 into 3..4. If both ends fell inside, the range
  // is deleted.
  auto range = [&](int* w) {
    bool fell = false;
    for (int i = 0; i < 2; ++i) {
      int row = w[i] & WORD_NUM;
      if (row < r0) continue;
      row -= s;
      if (row < r0) {
        if (i == 1 && fell) return false;
        fell = true;
        row = i == 0 ? r0 : r0 - 1;
      } else if (row > SS_ROWS) {
        // An insert can push a range off the sheet. It is lost when its first row goes, and cut at
        // SS_ROWS when only its last row does.
        if (i == 0) return false;
        row = SS_ROWS;
      }
      w[i] = (w[i] & WORD_MARKS) | row;
    }
    return true;
  };
  refWalk(cell, range);
}

// Columns shift only in rows rowsFrom to rowsTo, so a reference outside them stays as it is. With
// columns 3 and 4 deleted, column 5 becomes 3 and column 4 becomes a deleted reference.
void fixColsStep() {
  const int c0 = idState.first, s = idState.colShift, ra = idState.rowsFrom, rb = idState.rowsTo;
  auto cell = [&](int& row, int& col) {
    if (row < ra || row > rb || col < c0) return true;
    col += s;
    return col >= c0 && col <= SS_COLS;
  };
  auto range = [&](int* w) {
    int r1 = w[0] & WORD_NUM, r2 = w[1] & WORD_NUM;
    // A range with neither end row among the shifted rows is left alone, even when it spans all of
    // them.
    if (!((r1 >= ra && r1 <= rb) || (r2 >= ra && r2 <= rb))) return true;
    int c1 = w[2] & WORD_NUM, c2 = w[3] & WORD_NUM;
    // The ends close in on the deleted columns: deleting 3 and 4 turns 4..6 into 3..4. A range
    // 3..4 turns into 3..2, and the test for c2 below c1 then deletes it.
    if (c1 >= c0) {
      c1 += s;
      if (c1 < c0) c1 = c0;
      if (c1 > SS_COLS) return false;
    }
    if (c2 >= c0) {
      c2 += s;
      if (c2 < c0) c2 = c0 - 1;
    }
    // A range with only one end row in the shifted rows is deleted too, since part of its cells
    // moved and part did not, and no rectangle describes the result.
    if (c2 < c1 || r1 < ra || r1 > rb || r2 < ra || r2 > rb) return false;
    if (c2 > SS_COLS) c2 = SS_COLS;
    w[2] = (w[2] & WORD_MARKS) | c1;
    w[3] = (w[3] & WORD_MARKS) | c2;
    return true;
  };
  refWalk(cell, range);
}

// Highest row holding a row record (cells or only a height); 0 none.
int lastRecordRow(const SheetRec* s) {
  for (int b = s->lastBlock < SS_BLOCKS ? s->lastBlock : SS_BLOCKS - 1; b >= 0; --b) {
    const RowBlock* block = s->blocks[b];
    if (!block) continue;
    for (int i = SS_BLOCK_ROWS - 1; i >= 0; --i)
      if ((*block)[i]) return b * SS_BLOCK_ROWS + i;
  }
  return 0;
}

// Answers the slot, so callers can replace the record. Null means the whole block is missing; the
// slot itself may still hold null. The row must be within the sheet.
RowRec** rowRef(SheetRec* s, int row) {
  RowBlock* b = s->blocks[row / SS_BLOCK_ROWS];
  return b ? &(*b)[row % SS_BLOCK_ROWS] : nullptr;
}

// Allocates the missing row blocks among those that receive rows; false
// (and none kept) when memory ran out.
bool blocksFor(SheetRec* s, const std::vector<bool>& needed) {
  // The blocks made by this call, so a failure frees these and no block that was there before.
  std::vector<int> made;
  for (size_t b = 0; b < needed.size(); ++b) {
    if (!needed[b] || s->blocks[b]) continue;
    s->blocks[b] = static_cast<RowBlock*>(memAllocZero(sizeof(RowBlock)));
    if (!s->blocks[b]) {
      for (int m : made) memFree(&s->blocks[m]);
      return false;
    }
    made.push_back(static_cast<int>(b));
    if (s->lastBlock < static_cast<int>(b)) s->lastBlock = static_cast<int16_t>(b);
  }
  return true;
}

// A row record of room for the span first..last, empty.
RowRec* rowNew(int first, int last, uint16_t height) {
  // The record comes zeroed, so its cell slots start empty. Room comes from ssRowRoom, not
  // straight from the span, and the caller stores the record in its block.
  RowRec* r = static_cast<RowRec*>(
      memAllocZero(sizeof(RowRec) + static_cast<size_t>(ssRowRoom(last - first + 1)) * sizeof(CellRec*)));
  if (!r) return nullptr;
  r->first = static_cast<int16_t>(first);
  r->last = static_cast<int16_t>(last);
  r->height = height;
  return r;
}

// Rebuilds the row records of rows ra..rb by a column map (new column of an
// old one, 0: dropped; the span of new columns is given per row). The new
// records are all made first; false when memory ran out (nothing changed).
template <typename Map>
bool remapRows(SheetRec* s, int ra, int rb, int lo, int hi, Map map) {
  // A row waiting to be replaced. A null made means that none of its cells has a new column.
  struct Job {
    RowRec** ref;
    RowRec* made;
  };
  std::vector<Job> jobs;
  for (int row = ra; row <= rb; ++row) {
    RowRec** ref = rowRef(s, row);
    if (!ref || !*ref) continue;
    RowRec* r = *ref;
    // Rows without cells, or with cells only outside lo..hi, keep their record, so the map must
    // leave columns outside lo..hi where they are.
    if (r->first > r->last || r->last < lo || r->first > hi) continue;
    // The new span is measured over filled slots only, so it fits tightly. nl stays 0 when no cell
    // survives.
    int nf = SS_COLS + 1, nl = 0;
    for (int c = r->first; c <= r->last; ++c) {
      if (!r->cells[c - r->first]) continue;
      int m = map(c);
      if (!m) continue;
      if (m < nf) nf = m;
      if (m > nl) nl = m;
    }
    jobs.push_back(Job{ref, nl ? rowNew(nf, nl, r->height) : nullptr});
    if (nl && !jobs.back().made) {
      for (Job& j : jobs) memFree(&j.made);
      return false;
    }
  }
  // Nothing can fail from here on, as only cell pointers change hands. A cell mapped to 0 is not
  // freed, so the caller must have blanked such cells or ruled them out.
  for (Job& j : jobs) {
    RowRec* r = *j.ref;
    if (j.made) {
      for (int c = r->first; c <= r->last; ++c) {
        CellRec* cell = r->cells[c - r->first];
        int m = map(c);
        if (cell && m) j.made->cells[m - j.made->first] = cell;
      }
      memFree(&r);
      *j.ref = j.made;
    } else if (r->height) {
      // A row left without cells keeps its record for the height; first above last marks the empty
      // span.
      r->first = 1;
      r->last = 0;
    } else {
      memFree(j.ref);
    }
  }
  return true;
}

// A width table of the current worksheet rearranged by a map from new
// columns to old ones (0: the default width); null and false on failure.
template <typename Map>
bool widthsRemapped(SheetRec* s, int count, Map oldOf, int16_t** out, int* outCount) {
  *out = nullptr;
  *outCount = 0;
  std::vector<int16_t> w(static_cast<size_t>(SS_COLS + 1), s->defaultWidth);
  for (int c = 1; c <= SS_COLS && c <= count; ++c) {
    int o = oldOf(c);
    // A column past the end of the old table has the default width, just as one mapped to 0 does.
    w[static_cast<size_t>(c)] = (o > 0 && o < s->widthCount && s->widths) ? s->widths[o] : s->defaultWidth;
  }
  // Trailing default widths are not stored. If only column 2 differs, n is 2 and the table has 3
  // entries, because entry 0 is not a column. If none differs, the answer is true with a null
  // table.
  int n = SS_COLS;
  while (n >= 1 && w[static_cast<size_t>(n)] == s->defaultWidth) --n;
  if (n <= 0) return true;
  int16_t* t = static_cast<int16_t*>(memAlloc(static_cast<size_t>(n + 1) * sizeof(int16_t)));
  if (!t) return false;
  w[0] = s->widths ? s->widths[0] : 0;
  std::memcpy(t, w.data(), static_cast<size_t>(n + 1) * sizeof(int16_t));
  *out = t;
  *outCount = n + 1;
  return true;
}

// The worksheet takes over the table, which the caller must not free afterwards. A null table with
// count 0 means default widths throughout.
void widthsInstall(SheetRec* s, int16_t* table, int count) {
  memFree(&s->widths);
  s->widths = table;
  s->widthCount = static_cast<int16_t>(count);
}

void trimRowStep() { ssRowShrink(ssWalkBlock, ssWalkRowNo); }

// Moves row records: each row r of lo..hi takes the record of row from(r)
// (0: none). The blocks receiving records are made first.
template <typename From>
bool moveRows(SheetRec* s, int lo, int hi, From from) {
  // from must answer 0 or a row within lo..hi, since its answer indexes the saved records. Only
  // blocks that will really receive a record are made.
  std::vector<bool> needed(SS_BLOCKS, false);
  for (int r = lo; r <= hi; ++r) {
    int f = from(r);
    RowRec** ref = f ? rowRef(s, f) : nullptr;
    if (ref && *ref) needed[static_cast<size_t>(r / SS_BLOCK_ROWS)] = true;
  }
  if (!blocksFor(s, needed)) return false;
  // Every record is lifted out before any is put back, so source and target rows may overlap in
  // either direction.
  std::vector<RowRec*> old(static_cast<size_t>(hi - lo + 1), nullptr);
  for (int r = lo; r <= hi; ++r) {
    RowRec** ref = rowRef(s, r);
    if (ref) {
      old[static_cast<size_t>(r - lo)] = *ref;
      *ref = nullptr;
    }
  }
  for (int r = lo; r <= hi; ++r) {
    int f = from(r);
    if (!f) continue;
    RowRec*& rec = old[static_cast<size_t>(f - lo)];
    if (rec) *rowRef(s, r) = rec;
    // A record that found its new row is cleared here, so the last loop frees only those left
    // over. That frees the record and not its cells, which must be gone by then.
    rec = nullptr;
  }
  // Records no row took (the deleted rows' heights) go.
  for (RowRec*& rec : old) memFree(&rec);
  return true;
}

}  // namespace

// step must read tokens from the cursor, as the refWalk steps do. Only formulas and names of
// ssRangeSheet are visited, so the caller sets it first; with none, nothing happens.
void ssFixRefsAll(void (*step)()) {
  SheetRec* s = ssRangeSheet;
  if (!s) return;
  ssRangeAll(s);
  fixStep = step;
  ssWalkCellFn = fixCellStep;
  ssRangeWalk(1);
  ssWalkKind = 0xFFFF;
  // Names hold their references in the same token form as formulas, so the same step serves both.
  for (int i = s->nameCount; i >= 1; --i) {
    const uint8_t* e = ssNameEntry(s, i);
    if (!e) continue;
    int len = ssNameCodeLength(e);
    ssTokenStart(ssNameCode(e), static_cast<size_t>(len > 0 ? len : 0));
    step();
  }
}

// The high four bits of the option choose insert over delete, and the low two choose block cells
// (0), columns (1) or rows (2).
int ssInsDelCommand() {
  ssRecordGoto();
  int option = ssParamByte();
  idState = InsDel{};
  idState.insert = (option & 0xF0) != 0;
  int what = option & 3;
  if (what == 3) {
    noiseError();
    return 0;
  }
  SheetRec* cur = ssCurSheet;
  if (!cur) return 0;
  if (idState.insert && what == 2 && (cur->calcPhase || keyIdleHook == ssRecalcIdle)) {
    ssRecalc(1);
    ssRangeAll(cur);
  }
  if (!ssParamRange(what)) return 0;
  SheetRec* s = ssRangeSheet;
  // Kept in locals because the range walks below change the range registers.
  const int r1 = ssRangeRow1, r2 = ssRangeRow2, c1 = ssRangeCol1, c2 = ssRangeCol2;
  const bool rows = what == 2;
  const int n = rows ? r2 - r1 + 1 : c2 - c1 + 1;
  if (!idState.insert && !ssRangeLockCheck(0)) return 0;

  // Checks and allocations first.
  int16_t* widths = nullptr;
  int widthCount = 0;
  // When the first affected column lies past the width table, all shifted columns have the default
  // width and the table can stay.
  bool newWidths = what == 1 && c1 < s->widthCount;
  if (idState.insert) {
    int widest = 0;
    if (rows) {
      widest = ssLastUsedRow(s);
      // Rows with only a height count as well, since their records move too. If nothing lies at or
      // below r1, nothing is pushed down and there is room.
      if (lastRecordRow(s) > widest) widest = lastRecordRow(s);
      if (widest >= r1 && widest + n > SS_ROWS) return ssFail(SS_MSG_NO_ROOM_INSERT);
    } else {
      // Only the affected rows matter, since the others do not shift.
      for (int row = r1; row <= r2; ++row) {
        RowRec** ref = rowRef(s, row);
        if (ref && *ref && (*ref)->last > widest && (*ref)->first <= (*ref)->last) widest = (*ref)->last;
      }
      if (widest >= c1 && widest + n > SS_COLS) return ssFail(SS_MSG_NO_ROOM_INSERT);
    }
  }
  if (newWidths) {
    // The map goes from new columns to old ones. Inserting 2 columns at 3 gives new columns 3 and
    // 4 the default width, and new column 5 the width of old column 3.
    bool ok = idState.insert
                  ? widthsRemapped(s, SS_COLS, [&](int c) { return c < c1 ? c : c < c1 + n ? 0 : c - n; }, &widths,
                                   &widthCount)
                  : widthsRemapped(s, SS_COLS, [&](int c) { return c < c1 ? c : c + n; }, &widths, &widthCount);
    if (!ok) return 0;
  }

  s->recalcNeeded = 1;
  s->changed = 1;
  s->orderStale = 1;
  ssCellsChanged = 1;
  if (s->calcPhase) s->calcPhase = 1;
  // Delete: the cells of the area go first (their counts with them).
  if (!idState.insert) {
    // Blanking must come before the shift, because remapRows and moveRows drop records without
    // freeing the cells in them. The walk may change the range, so it is put back afterwards.
    ssWalkCellFn = ssBlankCell;
    ssWalkRowEndFn = trimRowStep;
    ssRangeWalk(1);
    ssRangeRow1 = static_cast<int16_t>(r1);
    ssRangeRow2 = static_cast<int16_t>(r2);
    ssRangeCol1 = static_cast<int16_t>(c1);
    ssRangeCol2 = static_cast<int16_t>(c2);
  }

  bool ok = true;
  if (!rows) {
    int shift = idState.insert ? n : -n;
    // From old columns to new ones. Deleting 3 and 4 sends 5 to 3, and 3 and 4 to 0; those cells
    // are blank by now.
    auto map = [&](int c) {
      if (c < c1) return c;
      if (idState.insert) return c + n > SS_COLS ? 0 : c + n;
      return c > c2 ? c - n : 0;
    };
    ok = remapRows(s, r1, r2, c1, SS_COLS, map);
    if (ok && newWidths) widthsInstall(s, widths, widthCount);
    idState.colShift = shift;
    idState.first = c1;
    idState.rowsFrom = r1;
    idState.rowsTo = r2;
  } else {
    int last = lastRecordRow(s);
    if (idState.insert) {
      if (last >= r1)
        ok = moveRows(s, r1, last + n > SS_ROWS ? SS_ROWS : last + n, [&](int r) { return r - n >= r1 ? r - n : 0; });
    } else if (last >= r1) {
      // The end covers the deleted rows even when the last record lies among them, so their
      // heights go too. Deleting 5 and 6 with last row 8 gives rows 5 and 6 the records of 7 and
      // 8, and leaves 7 and 8 without one.
      int end = last > r2 ? last : r2;
      ok = moveRows(s, r1, end, [&](int r) { return r + n <= end ? r + n : 0; });
    }
    idState.rowShift = idState.insert ? -n : n;
    idState.first = r1;
  }
  if (!ok) {
    memFree(&widths);
    return 0;  // the allocator showed its message; the cells stayed where they were
  }
  if (idState.insert)
    ssShapeCalls.insert(s, what == 0, rows ? n : 0, rows ? 0 : n, r1, c1, r2, c2);
  else
    ssShapeCalls.remove(s, what == 0, rows ? n : 0, rows ? 0 : n, r1, c1, r2, c2);
  ssStatusValid &= static_cast<uint16_t>(~(SS_ST_CIRC | SS_ST_RECALC));
  ssBlocksCompact(s);
  // Runs after the cells have moved, so formulas are found in their new places. A formula's own
  // position plays no part; only the numbers inside its references are compared with idState.
  ssFixRefsAll(rows ? fixRowsStep : fixColsStep);

  ssRangeSheet = s;
  if (what == 1) {
    ssRangeAll(s);
    ssRangeReattach();
    return 1;
  }
  // Everything below the first affected row has shifted, so the repaint runs to the sheet's end.
  // For block cells it covers their rows from c1 to the last column.
  if (rows) {
    ssRangeAll(s);
    ssRangeRow1 = static_cast<int16_t>(r1);
  } else {
    ssRangeRow1 = static_cast<int16_t>(r1);
    ssRangeRow2 = static_cast<int16_t>(r2);
    ssRangeCol1 = static_cast<int16_t>(c1);
    ssRangeCol2 = SS_COLS;
  }
  ssRepaintRange(0);
  return 1;
}

// ---- Move ----------------------------------------------------------------------------------

namespace {

// A rectangle of old positions and the distance its cells travel. References are tested against
// the position before the move.
struct MoveArea {
  int row1, row2, col1, col2;
  int rowShift, colShift;
};
// moveA is the area moved by command. moveB is what makes way for it when whole rows or columns
// move; for a block move it keeps its zero shifts and changes nothing.
MoveArea moveA, moveB;

void moveAreasReset() {
  moveA = MoveArea{1, SS_ROWS, 1, SS_COLS, 0, 0};
  moveB = moveA;
}

bool inRows(const MoveArea& a, int r) { return r >= a.row1 && r <= a.row2; }
bool inCols(const MoveArea& a, int c) { return c >= a.col1 && c <= a.col2; }

int clampTo(int v, int max) { return v < 1 ? 1 : v > max ? max : v; }

void moveFixStep() {
  // The first matching area decides, so a reference shifts once at most.
  auto cell = [](int& row, int& col) {
    const MoveArea* a = inRows(moveA, row) && inCols(moveA, col)   ? &moveA
                        : inRows(moveB, row) && inCols(moveB, col) ? &moveB
                                                                   : nullptr;
    if (a) {
      row += a->rowShift;
      col += a->colShift;
    }
    return true;
  };
  auto range = [](int* w) {
    int v[4], n[4], m[4];
    for (int i = 0; i < 4; ++i) {
      v[i] = n[i] = w[i] & WORD_NUM;
      m[i] = w[i] & WORD_MARKS;
    }
    // An end shifts only if the range also has an end in the area on the other axis. The tests use
    // the old numbers in v, and an end already changed by moveA is not shifted again by moveB.
    for (const MoveArea* a : {&moveA, &moveB}) {
      bool anyRow = inRows(*a, v[0]) || inRows(*a, v[1]);
      bool anyCol = inCols(*a, v[2]) || inCols(*a, v[3]);
      for (int i = 0; i < 2; ++i)
        if (inRows(*a, v[i]) && anyCol && n[i] == v[i]) n[i] += a->rowShift;
      for (int i = 2; i < 4; ++i)
        if (inCols(*a, v[i]) && anyRow && n[i] == v[i]) n[i] += a->colShift;
    }
    for (int i = 0; i < 4; ++i) n[i] = clampTo(n[i], i < 2 ? SS_ROWS : SS_COLS);
    // A move can turn a range around. Moving column 2 to 5 sends 2 to 5 and pulls 3 to 5 back by
    // one, so columns 2..4 become 5..3 and are swapped to 3..5, each end taking its marks along.
    for (int i = 0; i < 4; i += 2)
      if (n[i + 1] < n[i]) {
        std::swap(n[i], n[i + 1]);
        std::swap(m[i], m[i + 1]);
      }
    for (int i = 0; i < 4; ++i) w[i] = m[i] | n[i];
    return true;
  };
  refWalk(cell, range);
}

// Takes the source cell out of its slot and puts it into the destination's
// (made ready before), removing a cell there.
void moveCell(SheetRec* s, int sr, int sc, int dr, int dc) {
  ssCellFetch(s, sr, sc);
  // An empty source cell still counts as moved: it empties its destination.
  if (!ssFetchSlot || !*ssFetchSlot) {
    ssCellFetch(s, dr, dc);
    if (ssFetchSlot && *ssFetchSlot) {
      ssRangeSheet = s;
      ssWalkCellRef = ssFetchSlot;
      ssBlankCell();
    }
    return;
  }
  // The source slot is cleared before the destination is fetched, because ssCellFetch then points
  // ssFetchSlot elsewhere. The destination slot must exist already; ssMoveCommand makes it with
  // ssCellSlot.
  CellRec* c = *ssFetchSlot;
  *ssFetchSlot = nullptr;
  ssCellFetch(s, dr, dc);
  if (*ssFetchSlot) {
    ssRangeSheet = s;
    ssWalkCellRef = ssFetchSlot;
    ssBlankCell();
  }
  *ssFetchSlot = c;
}

// A count of 0 means 1. A negative count is reported here and answered with -1, so the caller only
// has to return.
int readCount() {
  prmInt();
  int count = prmInteger;
  if (count < 0) {
    ssCoreCalls.badCommand();
    return -1;
  }
  return count == 0 ? 1 : count;
}

}  // namespace

// Option 0 moves a block of cells onto another place; 1 and 2 move whole columns or rows starting
// at the cursor, and those between close up. Each branch sets the move areas and the rows to
// repaint for the common end.
int ssMoveCommand() {
  ssRecordGoto();
  moveAreasReset();
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  int option = ssParamByte();
  int lo = 0, hi = 0;   // rows to repaint
  bool columns = false;
  if (option == 0) {
    const char* t = prmText();
    std::string source = t ? t : "";
    t = prmText();
    std::string dest = t ? t : "";
    // The destination is read from the range registers and the source from the reference
    // registers, so both parses must succeed before either is used.
    if (!ssRangeParseCurrent(dest.c_str()) || !ssRangeParse(source.c_str())) return ssFail(SS_MSG_BAD_REF);
    if (ssRefSheet != s || ssRangeSheet != s) return ssFail(SS_MSG_NOT_HERE);
    // The size comes from the source; of the destination only the top left corner counts.
    int rows = ssRefRow2 - ssRefRow1 + 1, cols = ssRefCol2 - ssRefCol1 + 1;
    int dr = ssRangeRow1, dc = ssRangeCol1;
    if (dr + rows - 1 > SS_ROWS || dc + cols - 1 > SS_COLS) return ssFail(SS_MSG_OFF_SHEET);
    ssRangeRow2 = static_cast<int16_t>(dr + rows - 1);
    ssRangeCol2 = static_cast<int16_t>(dc + cols - 1);
    // The range now covers the whole destination, so the lock check looks at every cell that would
    // be overwritten.
    if (!ssRangeLockCheck(0)) return 0;
    const int sr1 = ssRefRow1, sc1 = ssRefCol1, sr2 = ssRefRow2, sc2 = ssRefCol2;
    const int rs = dr - sr1, cs = dc - sc1;
    // Room in every destination row first.
    int made = dr;
    // Slots are made for all destination rows before a cell moves. If one fails, the rows already
    // widened are shrunk again and the command stops with the cells in place.
    for (; made < dr + rows; ++made)
      if (!ssCellSlot(s, made, dc, dc + cols - 1)) break;
    if (made < dr + rows) {
      for (int r = dr; r < made; ++r) ssRowShrink(s->blocks[r / SS_BLOCK_ROWS], r);
      return 0;
    }
    ssShapeCalls.move(s, 1, rows, cols, sr1, sc1, sr2, sc2, dr, dc, dr + rows - 1, dc + cols - 1);
    for (int i = 0; i < rows; ++i) {
      // Areas may overlap, so cells go in the order that empties a slot before it is filled.
      // Moving rows 1 to 3 down by one takes 3 to 4 first, then 2 to 3 and 1 to 2. Columns follow
      // the same rule.
      int r = rs > 0 ? sr2 - i : sr1 + i;
      for (int j = 0; j < cols; ++j) {
        int c = cs > 0 ? sc2 - j : sc1 + j;
        moveCell(s, r, c, r + rs, c + cs);
      }
    }
    for (int r = sr1; r <= sr2; ++r)
      if (s->blocks[r / SS_BLOCK_ROWS]) ssRowShrink(s->blocks[r / SS_BLOCK_ROWS], r);
    for (int r = dr; r < dr + rows; ++r)
      if (s->blocks[r / SS_BLOCK_ROWS]) ssRowShrink(s->blocks[r / SS_BLOCK_ROWS], r);
    moveA = MoveArea{sr1, sr2, sc1, sc2, rs, cs};
    lo = sr1 < dr ? sr1 : dr;
    hi = sr2 > dr + rows - 1 ? sr2 : dr + rows - 1;
  } else if (option == 1 || option == 2) {
    int count = readCount();
    if (count < 0) return 0;
    prmInt();
    int d = prmInteger;
    bool byCols = option == 1;
    int c = byCols ? ssCurCol : ssCurRow;
    int limit = byCols ? SS_COLS : SS_ROWS;
    // Moving to the same place succeeds at once and leaves the worksheet unmarked as changed.
    if (d == c) return 1;
    if (d < 1 || d + count - 1 > limit || c + count - 1 > limit) return ssFail(SS_MSG_OFF_SHEET);
    // The span that changes, from the nearer start to the farther end: moving 2 columns from 2 to
    // 5 affects 2 to 6.
    int first = c < d ? c : d;
    int last = (c > d ? c : d) + count - 1;
    // New position of an old one, and old position of a new one.
    auto newOf = [&](int x) {
      // With count 2, c 2 and d 5, old 2 and 3 become 5 and 6, while 4 to 6 become 2 to 4. oldOf
      // is the exact inverse, so no cell is dropped and no two meet.
      if (x < first || x > last) return x;
      if (x >= c && x < c + count) return x - c + d;
      return d < c ? x + count : x - count;
    };
    auto oldOf = [&](int x) {
      if (x < first || x > last) return x;
      if (x >= d && x < d + count) return x - d + c;
      return d < c ? x - count : x + count;
    };
    if (byCols) {
      int16_t* widths = nullptr;
      int widthCount = 0;
      bool newWidths = s->widthCount > first;
      if (newWidths && !widthsRemapped(s, SS_COLS, oldOf, &widths, &widthCount)) return 0;
      // Here the map runs from old to new, whereas the width table and moveRows ask for the old
      // position of a new one. Swapping the two maps would move the cells the wrong way.
      if (!remapRows(s, 1, SS_ROWS, first, last, newOf)) {
        memFree(&widths);
        return 0;
      }
      ssShapeCalls.move(s, 0, 0, count, 1, c, SS_ROWS, c + count - 1, 1, d, SS_ROWS, d + count - 1);
      if (newWidths) widthsInstall(s, widths, widthCount);
      // The moved columns travel d - c, and those between travel count the other way. These areas
      // must agree with newOf, or references would no longer follow the cells.
      moveA = MoveArea{1, SS_ROWS, c, c + count - 1, 0, d - c};
      if (d < c)
        moveB = MoveArea{1, SS_ROWS, d, c - 1, 0, count};
      else
        moveB = MoveArea{1, SS_ROWS, c + count, d + count - 1, 0, -count};
      columns = true;
    } else {
      if (!moveRows(s, first, last, oldOf)) return 0;
      ssShapeCalls.move(s, 0, count, 0, c, 1, c + count - 1, SS_COLS, d, 1, d + count - 1, SS_COLS);
      moveA = MoveArea{c, c + count - 1, 1, SS_COLS, d - c, 0};
      if (d < c)
        moveB = MoveArea{d, c - 1, 1, SS_COLS, count, 0};
      else
        moveB = MoveArea{c + count, d + count - 1, 1, SS_COLS, -count, 0};
    }
    lo = first;
    hi = last;
  } else {
    noiseError();
    return 0;
  }
  s->recalcNeeded = 1;
  s->changed = 1;
  s->orderStale = 1;
  ssCellsChanged = 1;
  ssStatusValid &= static_cast<uint16_t>(~SS_ST_RECALC);
  if (s->calcPhase) s->calcPhase = 1;
  // Set to the highest possible block before ssBlocksCompact, since the moves may have filled
  // blocks beyond the earlier last one.
  s->lastBlock = SS_BLOCKS - 1;
  ssBlocksCompact(s);
  // ssFixRefsAll takes its worksheet from here, and the steps above may have left another value.
  ssRangeSheet = s;
  ssFixRefsAll(moveFixStep);
  ssRangeAll(s);
  if (columns) {
    ssRangeReattach();
    return 1;
  }
  // Whole rows are repainted from the first to the last one touched, covering both the old and the
  // new place.
  ssRangeRow1 = static_cast<int16_t>(lo);
  ssRangeRow2 = static_cast<int16_t>(hi);
  ssRepaintRange(0);
  return 1;
}
