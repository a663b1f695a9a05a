// Moving and deleting parts of a designed view: a block marked with the band
// (or one named part) is dragged to its new place and every marked placement
// shifted by the same offset, the placement array kept in canvas order with
// every index into it; or the block's parts are deleted. Inside a repeating
// table the same commands act on a range of consecutive columns. A refusal
// or an Escape leaves every placement where it was and none marked.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/design/vwdband.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdlayout.h"
#include "db/design/vwdshared.h"
#include "db/services/dbtabdraw.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwdraw.h"
#include "db/views/vwentry.h"
#include "db/views/vwtable.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "widgets/editfield.h"

namespace {

// A placement's rectangle moved by the offset, its top and left kept on the
// canvas with its size.
DbViewPos movedRect(DbViewPos p, int dRow, int dCol) {
  // The extent is taken from the old edges before any clamping, so the part keeps its size. A part
  // on rows 3 to 4 moved by -5 lands on rows 1 to 2. The far edges are not limited here;
  // vwBlockFits tests them against the canvas.
  const int h = p.vp_bottom - p.vp_top, w = p.vp_right - p.vp_left;
  int top = p.vp_top + dRow, left = p.vp_left + dCol;
  if (top < 1) top = 1;
  if (left < 1) left = 1;
  p.vp_top = static_cast<int16_t>(top);
  p.vp_bottom = static_cast<int16_t>(top + h);
  p.vp_left = static_cast<int16_t>(left);
  p.vp_right = static_cast<int16_t>(left + w);
  return p;
}

}  // namespace

// Returns the index of the first marked placement at or after from, or -1 when there is none. A
// negative from counts as 0. Passing the last result plus one walks the marks, as long as the
// array isn't reordered meanwhile.
int vwNextMarked(const DbView* view, int from) {
  for (int i = std::max(from, 0); view->vw_pos && i < view->vw_npos; ++i)
    if (view->vw_pos[i].vp_kind & VW_POS_MARK) return i;
  return -1;
}

// Only the mark bit is taken out of vp_kind, which also holds the kind that posKind reads.
void vwMarksClear(DbView* view) {
  for (int i = 0; view->vw_pos && i < view->vw_npos; ++i)
    view->vw_pos[i].vp_kind = static_cast<uint8_t>(view->vw_pos[i].vp_kind & ~VW_POS_MARK);
}

// ---- Block move -------------------------------------------------------------------------

int vwBlockFits(DbView* view, int count, int dRow, int dCol) {
  // The whole block is tested before anything moves, so a refusal leaves the placements as they
  // were. At most count marked placements are looked at.
  int seen = 0;
  for (int i = vwNextMarked(view, 0); i >= 0 && seen < count; i = vwNextMarked(view, i + 1), ++seen) {
    // A box takes no part in the test, neither as a moved part here nor as an obstacle below.
    if (posKind(view->vw_pos[i]) == DB_POS_BOX) continue;
    const DbViewPos r = movedRect(view->vw_pos[i], dRow, dCol);
    bool fits = r.vp_bottom <= VW_CANVAS_ROWS && r.vp_right <= VW_CANVAS_COLS;
    for (int j = 0; fits && j < view->vw_npos; ++j) {
      const DbViewPos& o = view->vw_pos[j];
      // Marked placements travel with the block, so the cells they now cover don't count as taken.
      // Without this a part moved by one column would collide with its neighbour in the same
      // block.
      if ((o.vp_kind & VW_POS_MARK) || posKind(o) == DB_POS_BOX) continue;
      fits = !vwPosHits(view, j, r.vp_top, r.vp_left, r.vp_bottom, r.vp_right);
    }
    if (!fits) {
      // A refusal also drops the marks, so the caller has nothing to undo.
      vwMarksClear(view);
      return 0;
    }
  }
  return 1;
}

// Takes the rectangle as a copy, finds its new slot, shifts the slots between, and writes the copy
// back last. Any placement index held across this call may be stale afterwards.
void vwPosMove(DbView* view, int n, int dRow, int dCol) {
  const DbViewPos p = movedRect(view->vw_pos[n], dRow, dCol);
  const int count = view->vw_npos;
  // 2. Its place in canvas order among the others.
  int j = count;
  for (int i = 0; i < count; ++i) {
    if (i == n) continue;
    const DbViewPos& o = view->vw_pos[i];
    // Canvas order is by top row, then by left column. Both comparisons are strict, so a part
    // landing on the same top left cell as another goes behind it.
    if ((o.vp_top == p.vp_top && o.vp_left > p.vp_left) || o.vp_top > p.vp_top) {
      j = i;
      break;
    }
  }
  // j was found with slot n still in the array, and taking n out lowers every later index by one.
  // With four placements and n = 1, a successor at j = 3 gives slot 2, and no successor (j = 4)
  // gives the last slot, 3.
  const int at = j > n ? j - 1 : j == count ? count - 1 : j;
  // 3. The placements between shift by one slot, and what points at them.
  if (at != n) {
    const int lo = std::min(at, n), hi = std::max(at, n);
    const int step = at < n ? 1 : -1;
    // The slots from..to are the ones that shift; n itself is not among them and is set separately
    // below. Moving slot 5 to 2 raises slots 2 to 4 by one, and moving slot 2 to 5 lowers slots 3
    // to 5 by one.
    const int from = at < n ? at : n + 1, to = at < n ? n - 1 : at;
    for (int i = 0; view->vw_items && i < view->vw_nitems; ++i) {
      DbViewItem& it = view->vw_items[i];
      // For a column of a repeating table vi_pos is an index into vw_tables, not into vw_pos, so
      // columns must be left out of this shift.
      if (!isColumn(it) && it.vi_pos >= from && it.vi_pos <= to) it.vi_pos = static_cast<int16_t>(it.vi_pos + step);
    }
    for (int t = 0; view->vw_tables && t < view->vw_ntables; ++t) {
      DbViewTable& tb = view->vw_tables[t];
      if (tb.vt_pos >= from && tb.vt_pos <= to) tb.vt_pos = static_cast<int16_t>(tb.vt_pos + step);
    }
    // Source and destination overlap by all but one slot, hence memmove. Slot n is overwritten
    // here, which is harmless because p holds its copy.
    if (at < n)
      std::memmove(view->vw_pos + lo + 1, view->vw_pos + lo, sizeof(DbViewPos) * static_cast<size_t>(hi - lo));
    else
      std::memmove(view->vw_pos + lo, view->vw_pos + lo + 1, sizeof(DbViewPos) * static_cast<size_t>(hi - lo));
  }
  // The moved part's owner was outside the shifted range, so it gets its new slot here. vp_index
  // leads back from the placement to its item.
  if (posKind(p) == DB_POS_ITEM && view->vw_items && p.vp_index >= 0 && p.vp_index < view->vw_nitems)
    view->vw_items[p.vp_index].vi_pos = static_cast<int16_t>(at);
  // 4.
  if (posKind(p) == DB_POS_TABLE && view->vw_tables && p.vp_index >= 0 && p.vp_index < view->vw_ntables) {
    DbViewTable& tb = view->vw_tables[p.vp_index];
    // The first column starts at the table's left edge, or one cell further in when the view has
    // the inset flag: left edge 10 gives 11.
    if (tb.vt_colx) tb.vt_colx[0] = static_cast<int16_t>(p.vp_left + ((view->vw_flags & DB_VIEW_TABLE_INSET) ? 1 : 0));
    tb.vt_pos = static_cast<int16_t>(at);
  }
  // 5.
  view->vw_pos[at] = p;
  // The columns are fitted only after the placement is in its slot and vt_pos points to it, so
  // that table and placement agree when vwTableFitCols runs.
  if (posKind(p) == DB_POS_TABLE && view->vw_tables && p.vp_index >= 0 && p.vp_index < view->vw_ntables)
    vwTableFitCols(view, &view->vw_tables[p.vp_index]);
  if (posKind(p) == DB_POS_ITEM && view->vw_items && p.vp_index >= 0 && p.vp_index < view->vw_nitems) {
    const DbViewItem& it = view->vw_items[p.vp_index];
    DbItemExpr* e = it.vi_calc ? it.vi_calc->ic_expr : nullptr;
    // An item with a list aid carries coordinates of its own in the expression's words. Words 2
    // and 7 take the row offset and words 3 and 8 the column offset, so they follow the part.
    if (e && (it.vi_flags & DB_ITEM_AID) && (e->ie_words[0] & VW_AID_LIST)) {
      e->ie_words[2] = static_cast<uint16_t>(e->ie_words[2] + dRow);
      e->ie_words[3] = static_cast<uint16_t>(e->ie_words[3] + dCol);
      e->ie_words[7] = static_cast<uint16_t>(e->ie_words[7] + dRow);
      e->ie_words[8] = static_cast<uint16_t>(e->ie_words[8] + dCol);
    }
  }
}

int vwBlockApply(DbView* view, int dRow, int dCol, int count) {
  // The test comes before the first shift: once vwPosMove has run for one part there is no way
  // back in this loop.
  if (!vwBlockFits(view, count, dRow, dCol)) {
    error(VDM_CELL_TAKEN);
    return 0;
  }
  for (int k = 0; k < count; ++k) {
    // The search starts from 0 each time because vwPosMove may have reordered the array. The mark
    // is cleared before the move, since vwPosMove copies vp_kind along with the rectangle and the
    // part would otherwise be found and shifted again.
    const int i = vwNextMarked(view, 0);
    if (i < 0) break;
    view->vw_pos[i].vp_kind = static_cast<uint8_t>(view->vw_pos[i].vp_kind & ~VW_POS_MARK);
    vwPosMove(view, i, dRow, dCol);
  }
  vwMarksClear(view);
  return 1;
}

int vwBlockMove(int count, DbViewPos* band) {
  DbView* view = dbCurView;
  DbViewTable* saved = dbCurTable;
  // No table is current while the band is dragged and the parts are shifted; the old one is put
  // back on both ways out.
  dbCurTable = nullptr;
  if (count == 1) {
    const int i = vwNextMarked(view, 0);
    // For one part the band takes the part's full rectangle, so a mark made on a single cell
    // inside it still drags the whole outline.
    if (i >= 0) *band = view->vw_pos[i];
  }
  // vwBlockTarget: the band dragged to the block's new place.
  const DbViewPos old = *band;
  DbViewPos b = old;
  b.vp_index = VW_BAND_MOVE;
  view->vw_currow = b.vp_top;
  view->vw_curcol = b.vp_left;
  vwCursorStatus();
  showInfo(VDM_BLOCK_TARGET);
  int moved = 0;
  if (vwBand(view, &b, uiColour(ROLE_STANDARD), 0)) {
    // The offset is the distance between the band's old and new top left corners. Dragged from row
    // 4, column 10 to row 7, column 8, every part moves by 3 rows and -2 columns.
    moved = vwBlockApply(view, b.vp_top - old.vp_top, b.vp_left - old.vp_left, count);
  } else {
    vwMarksClear(view);
    // A band that was given up is reported as Escape, which makes vwMoveDelete put the cursor and
    // the window back.
    keyCurrent = KEY_ESCAPE;
  }
  dbCurTable = saved;
  return moved;
}

int vwMarkBand(DbView* view, const DbViewPos* band) {
  const int16_t row = view->vw_currow, col = view->vw_curcol;
  // vwPosAtCursor looks from the view's cursor, so the cursor is set to the band's corner for the
  // call and restored before returning.
  view->vw_currow = band->vp_top;
  view->vw_curcol = band->vp_left;
  const int rows = band->vp_bottom - band->vp_top, cols = band->vp_right - band->vp_left;
  int count;
  // Equal edges mean a band of one cell, which selects the part under it and marks it here. A
  // larger band leaves finding the parts to vwPosAtCursor, whose result is the count.
  if (rows == 0 && cols == 0) {
    const int p = vwPosAtCursor(view, 0, 0, 0);
    if (p >= 0) view->vw_pos[p].vp_kind = static_cast<uint8_t>(view->vw_pos[p].vp_kind | VW_POS_MARK);
    count = p >= 0 ? 1 : 0;
  } else {
    count = vwPosAtCursor(view, rows, cols, 2);
  }
  view->vw_currow = row;
  view->vw_curcol = col;
  return count;
}

// A negative index means a block to be marked with the band. Otherwise index names one part: an
// entry of vw_items when kind is DB_POS_ITEM, else a placement. Returns nonzero when something was
// moved or deleted.
int vwMoveDelete(int deleting, int index, int kind) {
  DbView* view = dbCurView;
  if (!view) return 0;
  // 1.
  scrClearRow(uiPromptRow());
  // Kept for step 5, since marking and dragging move the cursor and may scroll the window.
  const int16_t row = view->vw_currow, col = view->vw_curcol, top = view->vw_toprow, left = view->vw_leftcol;
  // 2.
  DbViewPos band{};
  const bool single = index >= 0;
  bool columnItem = false;
  if (!single) {
    char word[128];
    std::snprintf(word, sizeof word, "%s", msgGetText(deleting ? VDM_WORD_DELETE : VDM_WORD_MOVE, nullptr));
    showInfo(VDM_BLOCK_MARK, word);
    band.vp_top = band.vp_bottom = row;
    band.vp_left = band.vp_right = col;
  } else {
    int p = index;
    if (kind == DB_POS_ITEM) {
      if (!view->vw_items || index >= view->vw_nitems) return 0;
      // A column has no placement of its own, so its vi_pos must not be checked or used as an
      // index into vw_pos.
      columnItem = isColumn(view->vw_items[index]);
      p = view->vw_items[index].vi_pos;
    }
    if (!columnItem) {
      if (!view->vw_pos || p < 0 || p >= view->vw_npos) return 0;
      band = view->vw_pos[p];
    }
  }
  // 3. Columns of a repeating table.
  int done = 0;
  // Three cases go to the column commands: a block command inside a current table, a view in table
  // mode, and a named item that is a column. The -1 stands for starting at the table's current
  // column.
  if ((dbCurTable && !single) || (view->vw_flags & DB_VIEW_TABLE_MODE) || columnItem) {
    done = vwTableColsMoveDelete(deleting, columnItem ? index : -1);
  } else {
    // 4.
    if (single) {
      const int p = kind == DB_POS_ITEM ? view->vw_items[index].vi_pos : index;
      view->vw_pos[p].vp_kind = static_cast<uint8_t>(view->vw_pos[p].vp_kind | VW_POS_MARK);
    }
    band.vp_index = VW_BAND_MARK;
    band.vp_kind = 1;
    // A named part is already marked, so the short circuit skips the band for it.
    const bool marked = single || vwBand(view, &band, uiColour(ROLE_STANDARD), 0);
    if (!marked) {
      keyCurrent = KEY_ESCAPE;
    } else {
      scrClearRow(uiMessageRow());
      view->vw_currow = band.vp_top;
      view->vw_curcol = band.vp_left;
      const int count = single ? 1 : vwMarkBand(view, &band);
      if (count == 0)
        error(VDM_BLOCK_EMPTY);
      else if (deleting)
        done = vwDeleteBlock(count);
      else
        done = vwBlockMove(count, &band);
    }
    vwMarksClear(view);
  }
  // 5.
  if (deleting || keyCurrent == KEY_ESCAPE) {
    view->vw_currow = row;
    view->vw_curcol = col;
    view->vw_toprow = top;
    view->vw_leftcol = left;
    vwFitWindow(view);
  }
  if (keyCurrent != KEY_ESCAPE && done) vwMarkChanged();
  vwRedraw(view, 1);
  vwCursorStatus();
  return done;
}

// ---- Columns of a repeating table ---------------------------------------------------------

namespace {

// Set only while the count is being asked for; it is how colCountKey, which gets just the edit
// field, reaches the table. Null makes that handler decline the key.
DbViewTable* colTable = nullptr;
int colDeleting = 0;

void countPrompt() {
  char format[256], word[128], line[400];
  std::snprintf(format, sizeof format, "%s", msgGetText(VDM_COLS_COUNT, nullptr));
  std::snprintf(word, sizeof word, "%s", msgGetText(colDeleting ? VDM_WORD_DELETE : VDM_WORD_MOVE, nullptr));
  // The message text itself is the format, so its placeholders must remain a string followed by an
  // integer.
  std::snprintf(line, sizeof line, format, word, vwMarkCount);
  scrPutStringEol(line, uiColour(ROLE_STANDARD), uiMessageRow(), 1);
}

void colStep(DbView* view, DbViewTable* t, int key) {
  vwTableColLeave(view, t);
  vwTableColMove(view, t, key);
  vwTableColShow(view, t);
}

// Handles the keys pressed during the count prompt: 1 for a key used here, 3 for one it doesn't
// take. While stepping, the marked run ends at the current column, so the count changes together
// with vt_curcol.
int colCountKey(EdField*) {
  DbView* view = dbCurView;
  DbViewTable* t = colTable;
  if (!view || !t) return 3;
  bool restart = false;
  switch (keyCurrent) {
    case VK_F2: restart = true; break;
    case VK_RIGHT:
      if (t->vt_curcol < t->vt_lastcol) {
        ++vwMarkCount;
        colStep(view, t, VK_RIGHT);
      }
      break;
    case VK_LEFT:
      if (t->vt_curcol > t->vt_firstcol) {
        --vwMarkCount;
        colStep(view, t, VK_LEFT);
        // Stepping left past the start empties the run, so a new one begins at the column reached.
        // With column 5 alone marked, Left brings the count to 0 and the run becomes column 4 with
        // count 1.
        restart = vwMarkCount <= 0;
      }
      break;
    default: return 3;
  }
  if (restart) {
    vwMarkFirst = t->vt_curcol;
    vwMarkCount = 1;
  }
  vwDrawTableCols(view, t, t->vt_currow);
  countPrompt();
  return 1;
}

DbViewTable* moveTableNamed(DbView* view, const char* name) {
  // Tables are found again by name, ignoring case, because a deletion may change the table array
  // and make an old pointer useless.
  for (int t = 0; *name && view->vw_tables && t < view->vw_ntables; ++t)
    if (strCompareNoCase(view->vw_tables[t].vt_name, name) == 0) return &view->vw_tables[t];
  return nullptr;
}

}  // namespace

int vwTableColsMoveDelete(int deleting, int item) {
  DbView* view = dbCurView;
  if (!view) return 0;
  // 1.
  char startName[sizeof(DbViewTable::vt_name)] = "";
  if (dbCurTable) std::snprintf(startName, sizeof startName, "%s", dbCurTable->vt_name);
  DbViewTable* t = dbCurTable;
  if (item < 0) {
    if (!t || (t->vt_flags & VW_TABLE_PLACEHOLDER)) return 0;
  } else {
    const DbViewItem& it = view->vw_items[item];
    if (!view->vw_tables || it.vi_pos < 0 || it.vi_pos >= view->vw_ntables) return 0;
    // For a column vi_pos is the index of its table, which was checked against vw_ntables just
    // above.
    t = &view->vw_tables[it.vi_pos];
  }
  const int savedCur = t->vt_curcol;
  char tableName[sizeof(DbViewTable::vt_name)];
  std::snprintf(tableName, sizeof tableName, "%s", t->vt_name);
  if (item >= 0) {
    dbCurTable = t;
    // A table's column numbers are indexes into vw_items, so the item index can be used as the
    // current column directly.
    t->vt_curcol = static_cast<int16_t>(item);
    vwCheckPos(view, item);
  }
  // 2.
  vwMarkFirst = t->vt_curcol;
  vwMarkCount = 1;
  showBelow(deleting ? VDM_COLS_DELETE : VDM_COLS_MOVE);
  vwDrawTableCols(view, t, t->vt_currow);
  // 3.
  colTable = t;
  colDeleting = deleting;
  // A named column skips the prompt and stays a run of one.
  if (item < 0) {
    countPrompt();
    char format[256], word[128], line[400];
    std::snprintf(format, sizeof format, "%s", msgGetText(VDM_COLS_COUNT, nullptr));
    std::snprintf(word, sizeof word, "%s", msgGetText(deleting ? VDM_WORD_DELETE : VDM_WORD_MOVE, nullptr));
    // The input position is measured with a two-digit count, so it need not move when the count
    // goes from 9 to 10. A text of 20 characters fills columns 1 to 20 and the input starts at 22.
    std::snprintf(line, sizeof line, format, word, 99);
    const int at = static_cast<int>(std::strlen(line)) + 2;
    edLineInput("", uiMessageRow(), at, std::max(ScreenLayout[LAY_LAST_COL] - at, 1), uiColour(ROLE_STANDARD),
                colCountKey);
    if (keyCurrent != KEY_ESCAPE && edSharedText[0]) {
      const int typed = std::atoi(edSharedText);
      // A typed number replaces the count reached with the arrows and runs from vwMarkFirst. It is
      // held to the columns left: from column 5 with last column 8, typing 9 gives 4. Text that
      // isn't a number gives 1.
      vwMarkCount = std::clamp(typed, 1, t->vt_lastcol - vwMarkFirst + 1);
    }
  }
  colTable = nullptr;
  // 4.
  int done = 0;
  char kept[sizeof(DbViewTable::vt_name)] = "";
  const bool escaped = keyCurrent == KEY_ESCAPE;
  if (!escaped) {
    if (deleting) {
      std::snprintf(kept, sizeof kept, "%s", t->vt_name);
      if (vwMarkCount > 1 && askMsg(VDM_COLS_ASK_DELETE) != 1) {
        // nothing deleted
      } else if (vwDsg.stdView && vwMarkCount == view->vw_nitems) {
        vwMarkFirst = -1;
        vwMarkCount = 0;
        dbDrawTable(view, t);
        error(VDM_STD_LAST_ITEM);
      } else {
        done = vwTableColsDelete(view, t);
      }
    } else {
      // The run is kept in locals while the globals are reset, so the columns are redrawn unmarked
      // while the user picks the target.
      const int first = vwMarkFirst, count = vwMarkCount;
      vwMarkFirst = -1;
      vwMarkCount = 0;
      vwDrawTableCols(view, t, t->vt_currow);
      showInfo(VDM_COLS_TARGET);
      int key;
      for (;;) {
        key = keyGet();
        if (key == VK_LEFT || key == VK_RIGHT || key == VK_CTRL_LEFT || key == VK_CTRL_RIGHT)
          colStep(view, t, key);
        else if (key == VK_F10 || key == VK_ENTER || key == KEY_ESCAPE)
          break;
      }
      if (key != KEY_ESCAPE) {
        vwMarkFirst = first;
        vwMarkCount = count;
        done = vwTableColsMove(view, t, first, count, t->vt_curcol);
      }
    }
    if (done) vwMarkChanged();
    // 5.
    if (!vwItemNameIndex(view)) error(VDM_NO_MEMORY);
  }
  // 6.
  vwMarkFirst = -1;
  vwMarkCount = 0;
  if (keyCurrent == KEY_ESCAPE) {
    if (DbViewTable* back = moveTableNamed(view, tableName)) back->vt_curcol = static_cast<int16_t>(savedCur);
  }
  // When columns were deleted from the table that was current at the start, its record is looked
  // up again; if the table went with its last column, no table is current.
  if (dbCurTable && strCompareNoCase(kept, startName) == 0) dbCurTable = moveTableNamed(view, startName);
  scrClearRow(uiMessageRow() + 1);
  return done;
}

int vwTableColsDelete(DbView* view, DbViewTable* t) {
  const int first = vwMarkFirst, count = vwMarkCount;
  if (first < t->vt_firstcol || count < 1 || first + count - 1 > t->vt_lastcol) return 0;
  // 1. Columns of a file: their fields may leave the database too.
  bool files = false;
  for (int i = first; i < first + count && !files; ++i) files = view->vw_items[i].vi_fileslot != 128;
  if (files) {
    const int answer = askMsg(VDM_ASK_FIELDS);
    if (answer <= 0) {
      keyCurrent = KEY_ESCAPE;
      return 0;
    }
    if (answer == 1) {
      const int saved = vwDeleteFieldsToo;
      vwDeleteFieldsToo = 1;
      int done = 0;
      // Deleting from the last column back keeps the lower indexes valid: for columns 4 to 6 the
      // calls are 6, 5, 4. One successful deletion is enough for a nonzero result.
      for (int i = first + count - 1; i >= first; --i) done |= vwDeleteItem(i, 1);
      vwDeleteFieldsToo = saved;
      vwMarkFirst = -1;
      vwMarkCount = 0;
      return done;
    }
  }
  // 2. From the view only.
  const int ti = static_cast<int>(t - view->vw_tables);
  vwItemIndexShift(view, first + count - 1, -count, ti);
  // What the items own is released before their records are overwritten by the ones that follow.
  vwItemsFree(count, view->vw_items + first);
  const int total = view->vw_nitems;
  std::memmove(view->vw_items + first, view->vw_items + first + count,
               sizeof(DbViewItem) * static_cast<size_t>(total - first - count));
  // With 10 items, deleting 2 from index 3 moves records 5 to 9 down to 3 to 7. Slots 8 and 9
  // still hold copies with the same pointers, so they are zeroed to leave one owner for each.
  std::memset(static_cast<void*>(view->vw_items + total - count), 0, sizeof(DbViewItem) * static_cast<size_t>(count));
  view->vw_nitems = static_cast<int16_t>(total - count);
  t->vt_lastcol = static_cast<int16_t>(t->vt_lastcol - count);
  t->vt_curcol = static_cast<int16_t>(t->vt_curcol - count);
  // No column is left, so the table goes as well. Its name is put in prmParamBuf because
  // vwDeleteTable gets no table argument, and t isn't used after that call.
  if (t->vt_lastcol < t->vt_firstcol) {
    std::snprintf(prmParamBuf, sizeof prmParamBuf, "%s", t->vt_name);
    t->vt_lastcol = -1;
    vwDeleteTable(0);
    std::string name(view->vw_name);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.find(".vws") == std::string::npos) {
      vwDsg.stdView = 0;
      view->vw_flags = static_cast<uint16_t>(view->vw_flags & ~(DB_VIEW_TABLE_MODE | DB_VIEW_TABLE_INSET));
    }
  } else {
    if (t->vt_lastcol < t->vt_scrfirst) {
      const int width = vwTableWidth(view, t);
      const int sep = (t->vt_flags & VW_TABLE_SEPARATORS) ? 1 : 0;
      int sum = 0, s = t->vt_lastcol;
      // Walks back from the last column while the one before it still fits; sum holds the widths
      // to the right of s. With width 30, columns of 10 and a separator, 8 and 7 need 22 and fit,
      // a third would need 33, so the display starts at 7.
      while (s > t->vt_firstcol && sum + view->vw_items[s - 1].vi_width + sep + view->vw_items[s].vi_width + sep <= width) {
        sum += view->vw_items[s].vi_width + sep;
        --s;
      }
      t->vt_scrfirst = static_cast<int16_t>(s);
    }
    if (t->vt_curcol < t->vt_firstcol) t->vt_curcol = t->vt_firstcol;
    vwTableFitCols(view, t);
    // vt_lastvis is read only after vwTableFitCols has run for the new set of columns.
    t->vt_curcol = std::clamp(t->vt_curcol, t->vt_scrfirst, t->vt_lastvis);
  }
  // 3.
  vwMarkFirst = -1;
  vwMarkCount = 0;
  return 1;
}

// The run is put behind column target. Returns 0 without changing the order when the target lies
// inside the run or the run is already there.
int vwTableColsMove(DbView* view, DbViewTable* t, int first, int count, int target) {
  const int last = first + count - 1;
  vwMarkFirst = -1;
  vwMarkCount = 0;
  if (target > first && target <= last) {
    error(VDM_COLS_INSIDE);
    return 0;
  }
  if (target == first || target == first - 1) return 0;
  DbViewItem* aside = static_cast<DbViewItem*>(vwAllocHook(sizeof(DbViewItem) * static_cast<size_t>(count)));
  if (!aside) {
    error(VDM_NO_MEMORY);
    return 0;
  }
  std::memcpy(static_cast<void*>(aside), view->vw_items + first, sizeof(DbViewItem) * static_cast<size_t>(count));
  int at;
  if (target > last) {
    std::memmove(view->vw_items + first, view->vw_items + last + 1, sizeof(DbViewItem) * static_cast<size_t>(target - last));
    // Moving columns 3 and 4 behind 7 shifts 5 to 7 down to 3 to 5 and puts the run at 7 - 2 + 1 =
    // 6.
    at = target - count + 1;
  } else {
    std::memmove(view->vw_items + target + 1 + count, view->vw_items + target + 1,
                 sizeof(DbViewItem) * static_cast<size_t>(first - target - 1));
    // Moving columns 6 and 7 behind 2 shifts 3 to 5 up to 5 to 7 and puts the run at 3.
    at = target + 1;
  }
  std::memcpy(static_cast<void*>(view->vw_items + at), aside, sizeof(DbViewItem) * static_cast<size_t>(count));
  // Only the buffer is freed. The records were copied byte for byte, so what they point to now
  // belongs to the copies in vw_items.
  memFree(&aside);
  t->vt_curcol = static_cast<int16_t>(at);
  if (t->vt_curcol < t->vt_scrfirst) t->vt_scrfirst = t->vt_curcol;
  vwTableFitCols(view, t);
  // Whether the moved column is visible is known only after the first fit. If it lies beyond the
  // last visible one, the display starts at it and the columns are fitted again.
  if (t->vt_curcol > t->vt_lastvis) {
    t->vt_scrfirst = t->vt_curcol;
    vwTableFitCols(view, t);
  }
  return 1;
}
