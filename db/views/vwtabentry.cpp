// Repeating tables during data entry: moving the current cell (columns by the
// horizontal keys, rows by the vertical ones, clicks and the table's scroll
// marks), and entering a table row by row, column by column, with new rows at
// the end, required columns kept filled and untouched new rows dropped.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "db/services/dbcmdhelp.h"
#include "db/services/dbpaint.h"
#include "db/services/dbtabdraw.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwdraw.h"
#include "db/views/vwentry.h"
#include "db/views/vwscroll.h"
#include "db/views/vwshared.h"
#include "db/views/vwtable.h"
#include "db/views/vwvalue.h"
#include "db/views/vwwrite.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "platform/window.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"

namespace {

// Keeps the place in a repeating table in vt_currow, vt_curcol and vt_scrfirst, and walks its
// records through a DbTableCursor. vwTableKey, vwTableRowMark and vwTableEntry each open their own
// cursor on the stack and close it before returning, so vwTableEntry syncs its cursor after it has
// called vwTableKey. The entry loop runs one item at a time through vwEnterItem and turns the
// action it returns into a column move, a row step or an exit. vwTableKey works on dbCurTable,
// which must be set first. New rows have negative record numbers down to the handle's pendingLow;
// the number one below that is the blank row offered for entry.
bool defCopy(const DbView* v) { return (v->vw_flags & DB_VIEW_DEFCOPY) != 0; }
bool queryForm(const DbView* v) { return (v->vw_flags & DB_VIEW_QUERY) != 0; }
int drawing() { return scrOutputOff ? 0 : 1; }

// Cells a column takes on screen, with its separator when the table draws them: width 10 gives 11.
// A column outside the view's items counts as 0. colWidth is the same measure without the
// separator.
int colCells(const DbView* v, const DbViewTable* t, int col) {
  if (col < 0 || col >= v->vw_nitems) return 0;
  return std::max<int>(v->vw_items[col].vi_width, 0) + ((t->vt_flags & VW_TABLE_SEPARATORS) ? 1 : 0);
}
int colWidth(const DbView* v, int col) {
  return col >= 0 && col < v->vw_nitems ? std::max<int>(v->vw_items[col].vi_width, 0) : 0;
}

// The current row after a move: the table, the cursor and the record agree.
void rowSettle(DbTableCursor* c) {
  if (c->table) c->table->vt_currow = c->curRow;
}

// Loads the cursor's position into the current row and draws it.
void rowLoad(DbTableCursor* c, int32_t p) {
  // A position of 0 means no record: nothing is fetched, but the row is still settled and its
  // position stored, so the row table does not keep an old number.
  c->position = p;
  if (p != 0) c->fetch(c, p, c->lock);
  rowSettle(c);
  tblRowPosStore(c);
}

// Redraws all rows from the cursor's current row.
void rowsRedraw(DbTableCursor* c) {
  // vt_currow has to be set before the redraw, because the cursor's row may have moved away from
  // the table's. The cursor is synced again afterwards, since the redraw works through the same
  // cursor.
  rowSettle(c);
  tblCursorSync(c);
  dbTableRowsRedraw(c, 1, drawing());
  tblCursorSync(c);
}

// A row holds a record: a stored one, or a new one being entered.
bool rowHasRecord(const DbTableCursor* c) {
  // With pendingLow at -2, positions -1 and -2 are new rows already counted and -3 is the blank
  // row still being offered, so -3 gives false, as does 0. A positive position is a stored record.
  return c->handle && c->position != 0 && (c->position > 0 || c->position >= c->handle->pendingLow);
}

void spareBufDrop(DbHandle* h) {
  // Drops the head of the buffer list when it is the current buffer, has no record number and
  // another buffer follows it. The list and curBuf are moved to the next buffer before the old
  // head is freed, so neither is left pointing at released memory.
  if (!h || !h->bufList || h->curBuf != h->bufList || !h->bufList->next) return;
  DbRecBuf* b = h->bufList;
  if (b->recNumber != 0) return;
  h->bufList = b->next;
  h->curBuf = h->bufList;
  dbRecBufFree(h, b);
  memFree(&b);
}

// The table's scroll bar and marks, set up when the table is entered.
void scrollBarSetUp(DbView* v, DbViewTable* t) {
  // Leaves early when the table already has a bar, so a second call neither replaces nor leaks it.
  // Table mode, an unframed table, a view without a window and a position number out of range get
  // no bar either.
  if (t->vt_scroll || !(t->vt_flags & DB_TABLE_FRAMED) || tableMode(v) ||
      !(v->vw_flags & DB_VIEW_TABLE_INSET) || !v->vw_window || !v->vw_pos || t->vt_pos < 0 || t->vt_pos >= v->vw_npos)
    return;
  const DbViewPos& p = v->vw_pos[t->vt_pos];
  const DbViewWindow* w = v->vw_window;
  // View coordinates become screen coordinates by adding the window's origin and taking off the
  // scrolled part: vp_top 5 in a window at row 2 whose first shown row is 3 gives screen row 4.
  const int top = p.vp_top + w->ww_top - v->vw_toprow, left = p.vp_left + w->ww_left - v->vw_leftcol;
  const int bottom = p.vp_bottom + w->ww_top - v->vw_toprow, right = p.vp_right + w->ww_left - v->vw_leftcol;
  int before = 0, total = 0;
  vwTableColOffset(v, t, &before, &total);
  ScrollBarPlace place{};
  place.row = bottom + 1;
  place.col = left + 2;
  place.length = right - left - 1;
  place.id = -1;
  place.horizontal = 1;
  place.maximum = total;
  place.position = before;
  place.colour = v->vw_colback;
  t->vt_scroll = sbInit(&place);
  // The marks start five cells left of the right edge, so a narrower table goes without them.
  // vt_run[0] says they are there, and [1] and [2] hold their row and first column;
  // vwTableMarkClick counts its offsets from that column, so text and offsets must stay in step.
  if (right - left > 7 && !defCopy(v)) {
    t->vt_run[0] = 1;
    t->vt_run[1] = top + 1;
    t->vt_run[2] = right - 5;
    char marks[8];
    scrPutString(dbMarksText(marks), v->vw_colback, t->vt_run[1], t->vt_run[2]);
  }
}

void scrollBarForget(DbViewTable* t) {
  if (t->vt_scroll) sbFree(t->vt_scroll);
  t->vt_scroll = nullptr;
  t->vt_run[0] = 0;
}

}  // namespace

// Frees the current table's scroll bar and clears the pointer at once, so a later scrollBarForget
// on the same table finds nothing left to free. The marks flag in vt_run[0] is not touched here.
void vwTableDeselect() {
  if (dbCurTable && dbCurTable->vt_scroll) {
    sbFree(dbCurTable->vt_scroll);
    dbCurTable->vt_scroll = nullptr;
  }
  dbCurTable = nullptr;
}

void vwTableRepaint(DbView* view, DbViewTable* table, int mode) {
  dbDrawTableEx(view, table, table->vt_redraw, drawing(), mode);
}

// ---- Cells ----------------------------------------------------------------------------------

void vwTableColLeave(DbView* view, DbViewTable* table) {
  // The cell is drawn with no current table, the counterpart of vwTableColShow, which draws it
  // with this table current. dbCurTable is put back straight after, so callers see no change.
  DbViewTable* kept = dbCurTable;
  dbCurTable = nullptr;
  vwDrawTableCell(view, table, table->vt_currow, table->vt_curcol);
  dbCurTable = kept;
  if (defCopy(view) || !table->vt_rowpos) return;
  // In table mode the records come from file slot 0, otherwise from the table's own slot. The
  // current buffer's record number is then noted for the row, provided the row lies inside the
  // position array.
  DbHandle* h = dbViewHandle(view, tableMode(view) ? 0 : table->vt_fileslot);
  const int rows = vwTableRows(view, table);
  if (h && h->curBuf && table->vt_currow >= 0 && table->vt_currow < rows)
    table->vt_rowpos[table->vt_currow] = h->curBuf->recNumber;
}

void vwTableColShow(DbView* view, DbViewTable* table) {
  DbViewTable* kept = dbCurTable;
  dbCurTable = table;
  vwDrawTableCell(view, table, table->vt_currow, table->vt_curcol);
  dbCurTable = kept;
}

// Turns a scroll bar offset into a column by adding up widths without separators. With widths 5, 8
// and 6, offset 4 is in the first column and offset 5 in the second; an offset of 19 or more gives
// -1.
int vwTableColAt(DbView* view, DbViewTable* table, int offset) {
  int sum = 0;
  for (int i = table->vt_firstcol; i <= table->vt_lastcol; ++i) {
    const int w = colWidth(view, i);
    if (offset < sum + w) return i;
    sum += w;
  }
  return -1;
}

// Moves the current column within vt_firstcol to vt_lastcol and scrolls when it would leave the
// shown range. vt_scrfirst is the first scrolling column; each time it changes, vwTableFitCols
// must run before vt_lastvis is read again. The table is repainted only if vt_scrfirst ended up
// different, so callers draw the cell themselves with vwTableColLeave and vwTableColShow.
void vwTableColMove(DbView* view, DbViewTable* t, int key) {
  const int16_t scr = t->vt_scrfirst;
  switch (key) {
    case VK_LEFT:
      if (t->vt_curcol > t->vt_scrfirst) {
        --t->vt_curcol;
      } else if (t->vt_curcol > t->vt_firstcol) {
        --t->vt_curcol;
        --t->vt_scrfirst;
        vwTableFitCols(view, t);
      }
      break;
    case VK_RIGHT:
      if (t->vt_curcol < t->vt_lastvis) {
        ++t->vt_curcol;
      } else if (t->vt_curcol < t->vt_lastcol) {
        const int next = t->vt_curcol + 1;
        int need = colWidth(view, next);
        int first = t->vt_scrfirst;
        // Columns leave on the left until the new one fits.
        int i = t->vt_scrfirst;
        // For a next column 12 wide and shown columns 10, 4 and 8 wide, need goes 12, 2, -2: two
        // columns leave and the third becomes the first scrolling one.
        for (; i <= t->vt_lastvis && need >= 1; ++i) need -= colWidth(view, i);
        // The room left over by the table's last shown column also counts.
        first = need >= 1 ? next : i;
        t->vt_scrfirst = static_cast<int16_t>(std::min(first, next));
        t->vt_curcol = static_cast<int16_t>(next);
        vwTableFitCols(view, t);
        // A column that still does not show becomes the only scrolling one.
        if (t->vt_lastvis < next) {
          t->vt_scrfirst = static_cast<int16_t>(next);
          vwTableFitCols(view, t);
        }
        t->vt_curcol = static_cast<int16_t>(next);
      }
      break;
    case VK_CTRL_LEFT: {
      if (t->vt_scrfirst == t->vt_firstcol) break;
      // With a single scrolling column shown there is no page to measure, so the table goes back
      // by exactly one column.
      if (t->vt_scrfirst == t->vt_lastvis) {
        --t->vt_scrfirst;
        t->vt_curcol = t->vt_scrfirst;
      } else {
        int room = vwTableWidth(view, t);
        int i = t->vt_scrfirst;
        int cur = t->vt_curcol;
        // Takes in columns on the left while they leave at least one cell of room, and moves the
        // current column back by the same count. With room 30 and cells 11, 10 and 12 to the left,
        // room goes 19, 9, -3, so two columns come in and the third stays out.
        while (i > t->vt_firstcol) {
          room -= colCells(view, t, i - 1);
          if (room < 1) break;
          --i;
          --cur;
        }
        t->vt_scrfirst = static_cast<int16_t>(i);
        t->vt_curcol = static_cast<int16_t>(std::max(cur, i));
      }
      vwTableFitCols(view, t);
      if (t->vt_curcol > t->vt_lastvis) t->vt_curcol = t->vt_lastvis;
      break;
    }
    case VK_CTRL_RIGHT:
      if (t->vt_lastvis >= t->vt_lastcol) break;
      t->vt_scrfirst = static_cast<int16_t>(t->vt_lastvis + 1);
      vwTableFitCols(view, t);
      t->vt_curcol = t->vt_scrfirst;
      break;
    default:
      break;
  }
  if (t->vt_scrfirst != scr) vwTableRepaint(view, t, 2);
}

// ---- Rows -----------------------------------------------------------------------------------

int vwTableRowScroll(DbTableCursor* c, int down) {
  // Expects the cursor to have stepped to the new record already, while vt_currow still names the
  // row being left. At the edge the rows scroll; elsewhere the current row moves by one. A result
  // of 1 means another row still lists the same record, so the caller must redraw all rows rather
  // than just the new one.
  DbViewTable* t = c->table;
  if (!t) return 0;
  const int d = down ? 1 : -1;
  const int edge = down ? c->lastRow : c->firstRow;
  c->curRow = t->vt_currow;
  int redraw = 0;
  if (c->curRow == edge) {
    dbTableRowsScroll(c, c->firstRow, c->lastRow, d, drawing());
    c->curRow = static_cast<int16_t>(c->curRow + d);
    t->vt_currow = c->curRow;
    if (c->rowPos)
      for (int r = c->firstRow; r <= c->lastRow; ++r)
        if (r != c->curRow && c->rowPos[r] == c->position && c->position != 0) redraw = 1;
  } else {
    c->curRow = static_cast<int16_t>(std::clamp(c->curRow + d, static_cast<int>(c->firstRow), static_cast<int>(c->lastRow)));
    t->vt_currow = c->curRow;
    if (c->rowPos)
      for (int r = c->firstRow; r <= c->lastRow; ++r)
        if (r != c->curRow && c->rowPos[r] == c->position && c->position != 0) redraw = 1;
  }
  tblRowPosStore(c);
  return redraw;
}

// A step that returns 0 found no further record: the row stays where it is and all rows are
// redrawn. After a successful step, drawing the one row is enough unless vwTableRowScroll reports
// a duplicate.
void vwTableRowMove(DbTableCursor* c, int down) {
  const int32_t p = tblCursorStep(c, down ? DB_STEP_FORWARD : 0);
  int redraw = 1;
  if (p != 0) {
    c->fetch(c, p, c->lock);
    redraw = vwTableRowScroll(c, down);
  }
  if (redraw || p == 0)
    rowsRedraw(c);
  else
    vwDrawTableCols(c->view, c->table, c->table->vt_currow);
}

// Pages by walking records, and keeps the cursor on its screen row. With rows 1 to 10 and the
// cursor on row 4, paging down walks to row 10, steps once more, puts that record in row 1 and
// fills on down to row 4. If the records end during the first walk, the cursor rests on the last
// row reached.
void vwTablePage(DbTableCursor* c, int down) {
  DbViewTable* t = c->table;
  if (!t) return;
  DbScanDir s{};
  tblScanDirSet(c, &s, down ? DB_STEP_FORWARD : 0);
  const int edge = s.startRow;
  const int start = c->curRow = t->vt_currow;
  const int32_t before = c->position;
  bool ranOut = false;
  tblCursorWalkBegin(c);
  if (start != edge) {
    dbTableRowsScan(c, &s, edge + s.increment, 1, 0);
    // The scan leaves curRow one past the last row it filled, so it is taken back by one step. If
    // it is then still short of the edge, the records ran out and there is no further page to
    // fetch.
    c->curRow = static_cast<int16_t>(c->curRow - s.increment);
    ranOut = c->curRow != edge;
  }
  if (!ranOut) {
    // Straight on from the walk above (or from the cursor's key): nothing
    // has read the index since.
    const int fromIndex = c->handle && !c->handle->fileState->cacheNext ? DB_STEP_FROM_INDEX : 0;
    const int32_t p = tblCursorStep(c, (down ? DB_STEP_FORWARD : 0) | fromIndex);
    if (p != 0) {
      c->curRow = down ? c->firstRow : c->lastRow;
      c->position = p;
      tblRowPosStore(c);
      dbTableRowsScan(c, &s, start + s.increment, 1, 0);
      c->curRow = static_cast<int16_t>(c->curRow - s.increment);
    }
  }
  // Ending on the same record means the page had nowhere to go, which is reported through the
  // handle's noRecord.
  if (c->position == before && c->handle) c->handle->noRecord = 1;
  rowLoad(c, c->position);
  rowsRedraw(c);
}

// Goes to the first or last row shown in the window, not to the ends of the record order; those
// are vwTableFirstRow and vwTableLastRow. If the records end earlier, the cursor stops on the last
// row the scan reached.
void vwTableHomeEnd(DbTableCursor* c, int end) {
  DbViewTable* t = c->table;
  if (!t) return;
  c->curRow = t->vt_currow;
  const int target = end ? c->lastRow : c->firstRow;
  if (c->curRow != target) {
    DbScanDir s{};
    tblScanDirSet(c, &s, end ? DB_STEP_FORWARD : 0);
    dbTableRowsScan(c, &s, target + s.increment, 1, 0);
    c->curRow = static_cast<int16_t>(c->curRow - s.increment);
  }
  rowLoad(c, c->position);
  rowsRedraw(c);
}

void vwTableFirstRow(DbTableCursor* c) {
  const int32_t p = tblCursorFirst(c);
  if (!p) return;
  c->curRow = c->firstRow;
  rowLoad(c, p);
  rowsRedraw(c);
}

void vwTableLastRow(DbTableCursor* c) {
  DbView* v = c->view;
  const int32_t p = tblCursorLast(c);
  if (!p) return;
  int row = c->lastRow;
  if (tableMode(v)) {
    // A short table keeps its last record directly below the others instead of at the window's
    // bottom: with rows 1 to 10 and 4 records, the last one goes to row 4. This applies when the
    // cursor is not already below that row. A count of 1 fails the first test, so it is handled
    // separately.
    const int fit = c->firstRow + v->vw_order.count - 1;
    if (fit > c->firstRow && fit < c->lastRow && fit >= c->curRow) row = fit;
    if (v->vw_order.count == 1) row = c->firstRow;
  }
  c->curRow = static_cast<int16_t>(row);
  rowLoad(c, p);
  rowsRedraw(c);
}

// Pulls the cursor back into the part of the table the window shows, and returns non-zero when
// something changed, which vwTableKey answers with a full redraw. With vw_botrow 20 and originRow
// 12 the last usable row is 8, so a cursor on row 9 moves to 8.
int vwTableKeepVisible(DbTableCursor* c) {
  DbView* v = c->view;
  DbViewTable* t = c->table;
  if (!t) return 0;
  int n = 0;
  const int lastVisible = v->vw_botrow - c->originRow;
  if (lastVisible >= c->firstRow && lastVisible < c->lastRow) {
    c->lastRow = static_cast<int16_t>(lastVisible);
    ++n;
    if (c->curRow > c->lastRow) {
      c->curRow = c->lastRow;
      t->vt_currow = c->curRow;
      ++n;
    }
  }
  // vt_colx holds the fixed columns first and the scrolling ones after them: with 2 fixed columns,
  // first scrolling column 5 and current column 6, the slot is 3. The slot is checked against the
  // capacity before it is read.
  const int ix = t->vt_nfixed + t->vt_curcol - t->vt_scrfirst;
  const bool beyond = t->vt_colx && ix >= 0 && ix < vwTableColCap(t) && t->vt_colx[ix] > v->vw_rightcol;
  if (t->vt_curcol > t->vt_lastvis || beyond) {
    t->vt_scrfirst = t->vt_curcol;
    vwTableFitCols(v, t);
    ++n;
  }
  if (n) t->vt_redraw = 1;
  return n;
}

namespace {

// Leaving the row before a row move (and before a click on another row).
void rowLeave(DbView* v, DbTableCursor* c) {
  // Must run before the cursor steps, while the buffer and position still belong to the old row.
  // In table mode the record is written, unless the view is in entry, and its place saved.
  // Elsewhere a new or locked record has its calculated fields updated first, so that the redrawn
  // row shows the new values.
  DbViewTable* t = c->table;
  if (tableMode(v)) {
    if (!(v->vw_flags & DB_VIEW_ENTRY)) vwWriteRecord(v);
    dbRecPosSave(v);
  } else if (c->handle) {
    DbRecBuf* b = c->handle->curBuf;
    const bool pending = c->position < 0 && c->position >= c->handle->pendingLow;
    if (pending || (b && b->locked)) {
      dbCalcFieldsUpdate(v, 0);
      vwDrawTableCols(v, t, t->vt_currow);
    }
    if (rowHasRecord(c) && v->vw_recpos && t->vt_fileslot < v->vw_nfiles) v->vw_recpos[t->vt_fileslot] = c->position;
  }
  vwTableColLeave(v, t);
}

}  // namespace

// Answers 1 when a mark was hit. Offsets 0 and 5 page back and forward, 2 and 3 move by one row.
// On the cells between them the current cell is shown again and 0 returned, and vwTableKey goes on
// to treat the click as an ordinary one.
int vwTableMarkClick(DbTableCursor* c, int key) {
  DbView* v = c->view;
  DbViewTable* t = c->table;
  if (!t || !t->vt_run[0] || defCopy(v) || (key != VK_CLICK && key != VK_CLICK2) || keyEvent.row != t->vt_run[1])
    return 0;
  rowLeave(v, c);
  switch (keyEvent.col - t->vt_run[2]) {
    case 0: vwTablePage(c, 0); return 1;
    case 2: vwTableRowMove(c, 0); return 1;
    case 3: vwTableRowMove(c, 1); return 1;
    case 5: vwTablePage(c, 1); return 1;
    default: vwTableColShow(v, t); return 0;
  }
}

// Returns 1 when the key was taken. Each branch leaves the old cell, moves, and shows the new one;
// the common ending then syncs and finishes the cursor, brings it into view and updates the scroll
// bar. Row changes also set rowChange, so that linked data follows.
int vwTableKey(DbView* view, int key) {
  DbViewTable* t = dbCurTable;
  if (!view || !t) return 0;
  DbTableCursor c{};
  // 1.
  if (!tblCursorOpen(view, t, &c)) return 0;
  int handled = 0, rowChange = 0;
  const bool ownBar = key >= 0xF220 && key <= 0xF22F && t->vt_scroll && keyEvent.window == t->vt_scroll;
  if (key == VK_LEFT || key == VK_RIGHT || key == VK_CTRL_LEFT || key == VK_CTRL_RIGHT) {
    // 2.
    if (!defCopy(view)) {
      vwTableColLeave(view, t);
      vwTableColMove(view, t, key);
      vwTableColShow(view, t);
      handled = 1;
    }
  } else if (key == VK_CLICK || key == VK_CLICK2) {
    // 3.
    if (vwTableMarkClick(&c, key)) {
      handled = rowChange = 1;
    } else if (view->vw_window && view->vw_pos && t->vt_pos >= 0 && t->vt_pos < view->vw_npos) {
      const DbViewPos& p = view->vw_pos[t->vt_pos];
      int top = vwScreenRow(view, p.vp_top), bottom = vwScreenRow(view, p.vp_bottom);
      int left = vwScreenCol(view, p.vp_left), right = vwScreenCol(view, p.vp_right);
      if (t->vt_flags & DB_TABLE_FRAMED) {
        ++top;
        --bottom;
        ++left;
        --right;
      }
      if (t->vt_flags & DB_TABLE_HEADINGS) ++top;
      const int mr = keyEvent.row, mc = keyEvent.col;
      const bool inside = mr >= top && mr <= bottom && mc >= left && mc <= right;
      // The frame and the headings row have been taken off by now. A framed table with headings
      // whose top is on screen row 5 has its first data row on 7, so a click on row 9 with
      // firstRow 1 means table row 3.
      const int row = c.firstRow + (mr - top);
      if (inside && !defCopy(view)) {
        handled = 1;
        if (row != t->vt_currow) {
          rowLeave(view, &c);
          rowChange = 1;
          c.curRow = t->vt_currow;
          bool stuck = false;
          // Steps record by record towards the clicked row, so that the row positions stay right
          // on the way. It gives up at the first row, when no record follows, or on a new row that
          // is not counted yet; the cursor then stays on the last row it reached.
          while (c.curRow != row) {
            const int down = row > c.curRow;
            if (!down && c.curRow <= c.firstRow) {
              stuck = true;
              break;
            }
            const int32_t q = tblCursorStep(&c, down ? DB_STEP_FORWARD : 0);
            if (q == 0 || (down && q < 0 && !rowHasRecord(&c))) {
              stuck = true;
              break;
            }
            c.fetch(&c, q, c.lock);
            vwTableRowScroll(&c, down);
          }
          if (stuck) {
            keyUngetTake();
            rowLoad(&c, c.position);
            rowsRedraw(&c);
            vwTableColShow(view, t);
            goto after;
          }
          rowLoad(&c, c.position);
          rowsRedraw(&c);
        } else {
          vwTableColLeave(view, t);
        }
        const int item = vwItemAt(view, mr, mc, 1, 0);
        if (item >= t->vt_firstcol && item <= t->vt_lastcol) {
          // Moves one column at a time so that the table scrolls just as it does for the keys. The
          // guard ends the loop should the column never be reached.
          for (int guard = 0; t->vt_curcol != item && guard < 1000; ++guard)
            vwTableColMove(view, t, item > t->vt_curcol ? VK_RIGHT : VK_LEFT);
        }
        vwTableColShow(view, t);
      }
    }
  } else if (ownBar) {
    // 5.
    int as = 0;
    if (key == 0xF220) as = VK_LEFT;
    if (key == 0xF221) as = VK_RIGHT;
    if (key == 0xF224) as = VK_CTRL_LEFT;
    if (key == 0xF225) as = VK_CTRL_RIGHT;
    if (as) {
      vwTableColLeave(view, t);
      vwTableColMove(view, t, as);
      vwTableColShow(view, t);
      handled = 1;
    } else if (key == 0xF228) {
      // A dragged bar gives an offset rather than a column. An offset past the last column gives
      // -1: nothing moves, but the event still counts as handled.
      const int want = vwTableColAt(view, t, sbGetTrackPos(t->vt_scroll));
      vwTableColLeave(view, t);
      for (int guard = 0; want >= 0 && t->vt_curcol != want && guard < 1000; ++guard)
        vwTableColMove(view, t, want > t->vt_curcol ? VK_RIGHT : VK_LEFT);
      vwTableColShow(view, t);
      handled = 1;
    }
  } else if (!defCopy(view)) {
    // 4.
    const bool rowKey = key == VK_DOWN || key == VK_UP || key == VK_F6 || key == VK_F5 || key == VK_PGDN ||
                        key == VK_PGUP || key == VK_END || key == VK_HOME || key == VK_CTRL_END ||
                        key == VK_CTRL_HOME;
    if (rowKey) {
      rowLeave(view, &c);
      handled = rowChange = 1;
      switch (key) {
        case VK_DOWN: vwTableRowMove(&c, 1); break;
        case VK_UP: vwTableRowMove(&c, 0); break;
        case VK_F6:
          if (tableMode(view)) vwTableRowMove(&c, 1);
          break;
        case VK_F5:
          if (tableMode(view)) vwTableRowMove(&c, 0);
          break;
        case VK_PGDN: vwTablePage(&c, 1); break;
        case VK_PGUP: vwTablePage(&c, 0); break;
        case VK_END: vwTableHomeEnd(&c, 1); break;
        case VK_HOME: vwTableHomeEnd(&c, 0); break;
        case VK_CTRL_END: vwTableLastRow(&c); break;
        default: vwTableFirstRow(&c); break;
      }
      vwTableColShow(view, t);
    }
  }
after:
  if (handled) {
    // 6.
    if (tableMode(view)) dbUp.statusLine(0, 0);
    tblCursorSync(&c);
    c.finish(&c);
    if (vwTableKeepVisible(&c)) vwRedraw(view, 1);
    if (t->vt_scroll) {
      int before = 0, total = 0;
      vwTableColOffset(view, t, &before, &total);
      sbSetPos(t->vt_scroll, before, total + colWidth(view, t->vt_lastcol));
    }
  }
  tblCursorClose(&c);
  // Follows the links after this cursor is closed, and for row changes only, since a column move
  // stays on the same record.
  if (handled && rowChange) dbLinkFollow(view, 1);
  return handled;
}

// ---- Entering a table -----------------------------------------------------------------------

void vwTableRowDrop(DbTableCursor* c) {
  // Discards the cursor's row if it was never counted as a record: position 0, or a number below
  // pendingLow. Stored records and counted new rows are left alone, so calling it on every way out
  // loses no entered data.
  DbHandle* h = c->handle;
  if (!h) return;
  const bool empty = c->position == 0 || c->position < h->pendingLow;
  if (!empty) return;
  dbRecBufClear(h);
  DbViewTable* kept = dbCurTable;
  dbCurTable = nullptr;
  if (c->table) vwDrawTableCols(c->view, c->table, c->table->vt_currow);
  dbCurTable = kept;
  c->position = 0;
  if (c->rowPos && c->curRow >= 0 && c->curRow <= c->lastRow) c->rowPos[c->curRow] = 0;
}

// Returns 1 after telling the user about a required column that is still empty. The current column
// is then already set to it, so the caller must stay in the row and enter that item instead of
// moving on.
int vwTableMissing(DbTableCursor* c) {
  DbView* v = c->view;
  DbViewTable* t = c->table;
  DbHandle* h = c->handle;
  if (!t || (h && h->curBuf == h->bufList && !tableMode(v))) return 0;
  const int miss = vwFindMissing(v, t);
  if (miss < 0) return 0;
  t->vt_curcol = static_cast<int16_t>(miss);
  msgInfof("");
  char text[300];
  // The message text serves as the format string, so it must take exactly one string, the item's
  // name. Longer results are cut to the buffer.
  std::snprintf(text, sizeof text, msgGetText(VWM_REQUIRED, nullptr), vwItemName(v, miss));
  dbMsgBoxText(text);
  mbtnBarRedraw();
  return 1;
}

// Toggles the deleted mark of the current row. A stored record keeps its buffer and has its live
// flag flipped, so a second call brings it back; a row not stored yet is removed outright.
void vwTableRowMark() {
  DbView* v = vwEntry.view ? vwEntry.view : dbCurView;
  DbViewTable* t = dbCurTable;
  if (!v || !t) return;
  DbTableCursor c{};
  if (!tblCursorOpen(v, t, &c)) return;
  DbHandle* h = c.handle;
  if (h && h->curBuf) {
    DbRecBuf* b = h->curBuf;
    if (b->recNumber < 1) {
      // A new row not stored yet goes at once, never stored as a deleted
      // record. A row numbered below the pending ones was given its number
      // by the row fetch and was not counted: it leaves the list (unless it
      // is the list's head, which is only emptied) without renumbering.
      const bool counted = b->recNumber < 0 && b->recNumber >= h->pendingLow;
      if (counted || (b->recNumber < 0 && b != h->bufList)) {
        const int32_t gone = b->recNumber;
        if (counted) ++h->pendingLow;
        DbRecBuf** link = &h->bufList;
        while (*link && *link != b) link = &(*link)->next;
        if (*link) {
          *link = b->next;
          dbRecBufFree(h, b);
          memFree(&b);
        }
        // Closes the gap so that new rows stay numbered without holes. With rows -1, -2 and -3,
        // removing -2 raises pendingLow from -3 to -2 and turns -3 into -2.
        if (counted)
          for (DbRecBuf* x = h->bufList; x; x = x->next)
            if (x->recNumber < gone) ++x->recNumber;
      }
      // The removed buffer may just have been freed, so the current buffer must go back to the
      // list's head before anything reads it. The head is then emptied.
      h->curBuf = h->bufList;
      if (h->curBuf) {
        dbRecBufClear(h);
      }
      c.position = 0;
    } else {
      // When the record sits in the list's head, another buffer is added first and curBuf set back
      // to the record. If that fails, the record is left unmarked.
      if (h->curBuf == h->bufList) {
        DbRecBuf* cur = h->curBuf;
        if (!dbRecBufNew(h)) {
          dbUp.message(VWM_NO_ROW_BUFFER, DB_MSG_ERROR, nullptr);
          tblCursorClose(&c);
          return;
        }
        h->curBuf = cur;
      }
      v->vw_flags |= DB_VIEW_MODIFIED;
      if (v->vw_filemarks && t->vt_fileslot < v->vw_nfiles) v->vw_filemarks[t->vt_fileslot] |= DB_FILE_MODIFIED;
      b->live = static_cast<int16_t>(b->live ? 0 : 1);
    }
  }
  c.curRow = t->vt_currow;
  if (c.rowPos && c.curRow >= 0 && c.curRow <= c.lastRow) c.rowPos[c.curRow] = c.position;
  rowsRedraw(&c);
  tblCursorClose(&c);
}

namespace {

bool anyColumnEnterable(DbView* v, DbViewTable* t) {
  for (int i = t->vt_firstcol; i <= t->vt_lastcol; ++i)
    if (vwItemEnterable(v, i)) return true;
  return false;
}

// Makes column i the current one, scrolling it into view.
void columnShow(DbView* v, DbViewTable* t, int i) {
  // A column outside the shown range becomes the first scrolling one; a column already in view
  // causes no repaint.
  t->vt_curcol = static_cast<int16_t>(i);
  if (i < t->vt_scrfirst || i > t->vt_lastvis) {
    t->vt_scrfirst = static_cast<int16_t>(i);
    vwTableFitCols(v, t);
    vwTableRepaint(v, t, 2);
  }
}

// Leaves the table: the cursor's empty row dropped, no current table.
int leave(DbTableCursor* c, int result) {
  // Order matters: the row is dropped while the cursor still describes it, then the table stops
  // being current. scrollBarForget clears the marks flag as well, and frees the bar if this table
  // was not the current one.
  vwTableRowDrop(c);
  vwTableDeselect();
  if (c->table) scrollBarForget(c->table);
  return result;
}

}  // namespace

// Enters the table starting at item index and returns the action the caller should go on with;
// endingKey, if given, receives the last key. In table mode the rows are the view's own records,
// so row and page steps are handed back to the caller. Otherwise this loop steps the rows itself
// until an action leads out of the table.
int vwTableEntry(DbView* view, int index, int* endingKey) {
  DbViewTable* t = nullptr;
  if (index >= 0 && index < view->vw_nitems && view->vw_items[index].vi_pos >= 0 &&
      view->vw_items[index].vi_pos < view->vw_ntables)
    t = &view->vw_tables[view->vw_items[index].vi_pos];
  if (!t) return vwEntry.lastAction;
  const bool tm = tableMode(view), qf = queryForm(view);
  // 1.
  t->vt_curcol = static_cast<int16_t>(index);
  if (index < t->vt_scrfirst || index > t->vt_lastvis) {
    t->vt_scrfirst = static_cast<int16_t>(index);
    vwTableFitCols(view, t);
    DbViewTable* kept = dbCurTable;
    dbCurTable = nullptr;
    vwTableRepaint(view, t, 2);
    dbCurTable = kept;
  } else {
    vwTableColLeave(view, t);
  }
  // 2.
  if (!qf && !anyColumnEnterable(view, t)) {
    if (dbCurTable == t) dbCurTable = nullptr;
    vwTableColLeave(view, t);
    return vwEntry.lastAction == VWA_ACCEPT ? VWA_TABLE_OUT : VWA_TABLE_PAST;
  }
  // 3.
  DbTableCursor c{};
  if (!tblCursorOpen(view, t, &c)) {
    memFail();
    return VWA_ESCAPE;
  }
  dbCurTable = t;
  // 4.
  if (!qf && !tm) {
    // Entering forwards starts on the first record and entering backwards on the last; after other
    // actions, such as a click, the current row stays. lastAction is reduced to next or previous
    // to keep the direction.
    const int last = vwEntry.lastAction;
    if (last == VWA_NEXT || last == VWA_FIRST) {
      scrollBarSetUp(view, t);
      vwTableKey(view, VK_CTRL_HOME);
      tblCursorSync(&c);
      vwEntry.lastAction = VWA_NEXT;
    } else if (last == VWA_PREV || last == VWA_UP) {
      scrollBarSetUp(view, t);
      vwTableKey(view, VK_CTRL_END);
      tblCursorSync(&c);
      vwEntry.lastAction = VWA_PREV;
    }
  }
  // 6.
  if (!tm && c.position == 0 && c.handle) {
    // An empty table starts with a blank new row, numbered one below the pending ones: -1 when
    // pendingLow is 0. It stays uncounted, so vwTableRowDrop can discard it if nothing is entered.
    c.fetch(&c, c.handle->pendingLow - 1, 0);
    vwDrawTableCols(view, t, t->vt_currow);
  }
  // 7.
  vwTableRepaint(view, t, 5);
  int result = VWA_ESCAPE;
  int key = VK_NONE;
  for (int guard = 0; guard < 1000000; ++guard) {
    const int r = vwEnterItem(view, t->vt_curcol, &key);
    vwEntry.lastAction = r;
    // Set again after each item because vwTableKey and vwTableDeselect below act on whatever table
    // is current.
    dbCurTable = t;
    tblCursorSync(&c);
    vwTableColLeave(view, t);
    bool rowStep = false;
    int stepAction = r;
    if (r == VWA_NEXT || r == VWA_ACCEPT) {
      if (qf || t->vt_curcol < t->vt_lastcol) {
        int next = t->vt_curcol + 1;
        // Columns that cannot be entered are passed by the item entry.
        columnShow(view, t, next);
        continue;
      }
      // Past the last column the two actions part: next leaves the table, while accept goes back
      // to the first column and on to the next row. In table mode the caller makes that row step.
      if (r == VWA_NEXT) {
        if (!tm) vwTableRowDrop(&c);
        result = tm ? VWA_TABLE_PAST : leave(&c, VWA_TABLE_PAST);
        break;
      }
      columnShow(view, t, t->vt_firstcol);
      if (tm) {
        result = VWA_ROW_END;
        break;
      }
      tblCursorSync(&c);
      rowStep = true;
      stepAction = VWA_ACCEPT;
    } else if (r == VWA_PREV_REC || r == VWA_NEXT_REC || r == VWA_FIRST || r == VWA_LAST) {
      rowStep = true;
    } else if (r == VWA_PREV || r == VWA_UP) {
      if (qf || t->vt_curcol > t->vt_firstcol) {
        int prev = t->vt_curcol - 1;
        if (prev < t->vt_firstcol) {
          result = leave(&c, VWA_PREV);
          break;
        }
        columnShow(view, t, prev);
        continue;
      }
      // Going back from the first column leaves the table only if the row's required columns are
      // filled; otherwise the loop enters the missing column.
      if (!vwTableMissing(&c)) {
        result = leave(&c, VWA_PREV);
        break;
      }
      continue;
    } else if (r == VWA_ESCAPE) {
      if (!tm) vwTableRowDrop(&c);
      result = VWA_ESCAPE;
      break;
    } else if (r == VWA_GOTO) {
      const int to = vwEntry.cursorItem;
      if (to < t->vt_firstcol || to > t->vt_lastcol) {
        result = leave(&c, VWA_GOTO);
        break;
      }
      columnShow(view, t, to);
      vwEntry.lastAction = VWA_ACCEPT;
      continue;
    } else if (r == VWA_TABLE_OUT) {
      result = leave(&c, VWA_TABLE_OUT);
      break;
    } else if (r == VWA_ROW_END) {
      result = VWA_ROW_END;
      break;
    } else if (r == VWA_PAGE_UP || r == VWA_PAGE_DOWN) {
      if (tm) {
        result = r;
        break;
      }
      vwTableKey(view, r == VWA_PAGE_UP ? VK_PGUP : VK_PGDN);
      tblCursorSync(&c);
      continue;
    } else if (r == VWA_END_RECORD) {
      result = leave(&c, VWA_END_RECORD);
      break;
    } else if (r == VWA_CLICK) {
      // A click inside the table is passed to vwTableKey, which moves both row and column. One
      // elsewhere leaves the table, unless a required column is still empty.
      const int hit = vwItemAt(view, keyEvent.row, keyEvent.col, 1, 0);
      if (hit >= 0) vwEntry.cursorItem = hit;
      if (hit >= t->vt_firstcol && hit <= t->vt_lastcol) {
        if (tm) {
          result = VWA_CLICK;
          break;
        }
        vwTableKey(view, vwEntry.endKey);
        tblCursorSync(&c);
        continue;
      }
      if (!vwTableMissing(&c)) {
        result = leave(&c, VWA_CLICK);
        break;
      }
      keyUngetTake();
      continue;
    } else {
      continue;  // enter the same column again
    }
    if (!rowStep) continue;
    // The row step.
    if (!qf) {
      if (rowHasRecord(&c) && view->vw_recpos && t->vt_fileslot < view->vw_nfiles)
        view->vw_recpos[t->vt_fileslot] = c.position;
      if (tm) {
        result = stepAction;
        break;
      }
      const int k = vwEntry.endKey;
      // These keys are not steps within this table: the action goes out to the caller together
      // with the exit.
      if (k == VK_F5 || k == VK_F6 || k == VK_CTRL_HOME || k == VK_CTRL_END) {
        result = leave(&c, stepAction);
        break;
      }
      if (vwTableMissing(&c)) continue;
      vwTableRowDrop(&c);
    }
    const int down = stepAction != VWA_PREV_REC;
    if (qf) {
      result = down ? VWA_TABLE_OUT : VWA_PREV;
      result = leave(&c, result);
      break;
    }
    // vwTableRowDrop has just set an untouched new row to position 0, so accepting a blank row at
    // the end is what finishes the table.
    if (down && !rowHasRecord(&c)) {
      result = leave(&c, VWA_TABLE_OUT);
      break;
    }
    int32_t p = tblCursorStep(&c, down ? DB_STEP_FORWARD : 0);
    if (p == 0) {
      if (!down) {
        result = leave(&c, VWA_PREV);
        break;
      }
      // Stepping down from the last record opens a new blank row: with pendingLow at -2 it gets
      // -3. Stepping up from the first record leaves the table instead.
      p = c.handle ? c.handle->pendingLow - 1 : 0;
    }
    c.position = p;
    c.fetch(&c, p, c.lock);
    if (vwTableRowScroll(&c, down))
      rowsRedraw(&c);
    else
      vwDrawTableCols(view, t, t->vt_currow);
  }
  // 8.
  vwTableRepaint(view, t, 5);
  dbPaintFrame(view, 1, 0);
  // Needs the cursor's handle, so it comes before the cursor is closed.
  if (!tm) spareBufDrop(c.handle);
  tblCursorClose(&c);
  if (endingKey) *endingKey = key;
  return result;
}
