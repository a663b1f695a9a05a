// Repeating tables and field items in the view designer: a new table named
// and its rows marked from the cursor down, made with one placeholder column
// and its repeat options; a table's area changed with the band before its
// options; a field item resized on the canvas or a table column's width typed
// or stepped on the message row, then its options, after which the keys of
// its file follow the field's length. Escape anywhere leaves the view as it
// was.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/design/vwdband.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdlayout.h"
#include "db/design/vwdshared.h"
#include "db/services/dbtabdraw.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwdraw.h"
#include "db/views/vwentry.h"
#include "db/views/vwscroll.h"
#include "db/views/vwtable.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "widgets/editfield.h"

namespace {

// Adds tables to the current view, changes their area, and sets the width of field items and table
// columns. The commands share a pattern: they note cursor, window or flags, let the user mark or
// type, then open an options sheet, and a refused sheet puts the noted state back. dbCurTable
// links them: vwCreateTable refuses to start while it is set, and the two editors clear it during
// their work and set it again before returning. Tables and items live in arrays reached by index,
// so pointers are fetched anew after a sheet. vwDesignLayoutInstall enters the commands in
// vwDesignRows.
int sheetOfTable(DbView* view, int pos) { return vwOptionsSheet(view, pos, nullptr, 0); }

// The table of that name (ignoring case), -1 none.
int tableNamed(const DbView* view, const char* name) {
  // A null or empty name ends the loop before its first pass, so the answer is -1 without a look
  // at the tables.
  for (int t = 0; name && *name && view->vw_tables && t < view->vw_ntables; ++t)
    if (strCompareNoCase(view->vw_tables[t].vt_name, name) == 0) return t;
  return -1;
}

// 1 when no placement other than except meets the rectangle (boxes count
// where the area search counts them).
bool areaClear(DbView* view, int top, int left, int bottom, int right, int except) {
  // The table being edited passes its own placement as except, or it would collide with itself; a
  // new table passes -1, which matches no index.
  for (int i = 0; view->vw_pos && i < view->vw_npos; ++i)
    if (i != except && vwPosHits(view, i, top, left, bottom, right)) return false;
  return true;
}

}  // namespace

// Both table commands open their options through this pointer, so another sheet can be put in its
// place. Nonzero means the options were accepted; zero makes the callers undo.
int (*vwTableOptionsSheet)(DbView* view, int pos) = sheetOfTable;

// ---- Creating a table ----------------------------------------------------------------------

int vwCreateTable(int, int) {
  // Up to the end of the marking loop nothing is added to the view, so the early returns have
  // little to undo. From the table record on, what has to be taken back depends on how far the
  // work got, which at and counted record.
  DbView* view = dbCurView;
  const char* typed = prmText();
  if (!view) return 0;
  // 1.
  if (dbCurTable) {
    error(VDM_TABLE_CURRENT);
    return 0;
  }
  // 2.
  const char* name = typed ? typed : "";
  while (*name == ' ') ++name;
  // Leading blanks are already skipped, so a name of blanks has length 0 and is refused; trailing
  // blanks still count towards the limit.
  const size_t len = std::strlen(name);
  if (len == 0 || len > VW_TABLE_NAME_MAX) {
    error(VDM_TABLE_NAME);
    return 0;
  }
  if (tableNamed(view, name) >= 0) {
    error(VDM_TABLE_NAME_USED);
    return 0;
  }
  // 3.
  const int startRow = view->vw_currow, startCol = view->vw_curcol;
  const uint16_t savedFlags = view->vw_flags;
  scrClearRow(uiPromptRow());
  showInfo(VDM_TABLE_ROWS);
  vwCursorStatus();
  // 4. The rows, from the start cell down.
  const char marker[2] = {static_cast<char>(scrGraphChars ? scrGraphChars[VW_TABLE_MARKER] : '#'), 0};
  // -1 stands for "no last row yet" and keeps the loop going; a refused Enter leaves it so, and
  // the user can go on marking.
  int lastRow = -1;
  while (lastRow < 0) {
    // Drawn again on each pass, since the previous key may have scrolled or repainted the canvas.
    vwPutText(view, marker, 1, startRow, startCol, view->vw_coltext, 0);
    const int key = keyGet();
    if (key == VK_UP || key == VK_DOWN || key == VK_PGUP || key == VK_PGDN) {
      vwScrollKey(view, key);
      vwCursorStatus();
    } else if (key == VK_ENTER || key == VK_F10) {
      const int row = view->vw_currow;
      // Both end rows count: a start on row 5 and the cursor on row 7 give 3 rows. A cursor above
      // the start gives 0 or less.
      if (row - startRow + 1 < VW_TABLE_MIN_ROWS) {
        error(VDM_TABLE_FEW_ROWS);
        showInfo(VDM_TABLE_ROWS);
      } else if (!areaClear(view, startRow, startCol, row + 1, startCol + VW_TABLE_START_COLS - 1, -1)) {
        // The area tested reaches one row below the cursor, so a table marked from row 5 to row 9
        // needs row 10 clear as well.
        error(VDM_CELL_TAKEN);
        showInfo(VDM_TABLE_ROWS);
      } else {
        lastRow = row;
      }
    } else if (key == KEY_ESCAPE || superQuit) {
      // No record exists yet, so wiping the marker and putting the cursor back is enough.
      vwPutText(view, " ", 1, startRow, startCol, view->vw_coltext, 0);
      view->vw_currow = static_cast<int16_t>(startRow);
      view->vw_curcol = static_cast<int16_t>(startCol);
      vwRedraw(view, 1);
      scrClearRow(uiMessageRow());
      return 0;
    } else {
      noiseError();
    }
  }
  scrClearRow(uiMessageRow());
  // 5. The table record.
  const int ti = view->vw_ntables;
  // Growing may move the array, so t is taken from it only afterwards. No current table can be
  // left pointing at the old place, as step 1 let none through.
  if (!vwPartGrow(&view->vw_tables, sizeof(DbViewTable) * static_cast<size_t>(ti + 1),
                  sizeof(DbViewTable) * static_cast<size_t>(ti))) {
    error(VDM_NO_MEMORY);
    // With no earlier tables the array would hold nothing, so it is released; otherwise it still
    // holds the others and stays.
    if (!ti) memFree(&view->vw_tables);
    view->vw_currow = static_cast<int16_t>(startRow);
    view->vw_curcol = static_cast<int16_t>(startCol);
    vwRedraw(view, 1);
    return 0;
  }
  DbViewTable* t = &view->vw_tables[ti];
  *t = DbViewTable{};
  std::snprintf(t->vt_name, sizeof t->vt_name, "%s", name);
  // The index just past the present items, where the placeholder gets counted in later. With 7
  // items the slot is 7, and the column fields name it before it exists.
  const int16_t slot = view->vw_nitems;
  t->vt_curcol = t->vt_scrfirst = t->vt_lastvis = t->vt_firstcol = t->vt_lastcol = slot;
  t->vt_fileslot = 128;
  t->vt_colcur = VW_TABLE_NEW_COLOUR;
  t->vt_flags = VW_TABLE_NEW_FLAGS;
  view->vw_ntables = static_cast<uint8_t>(ti + 1);
  dbCurTable = t;
  // 6. Its placement, 12 columns wide.
  const DbViewPos place{static_cast<int16_t>(startRow), static_cast<int16_t>(startCol), static_cast<int16_t>(lastRow),
                        static_cast<int16_t>(startCol + VW_TABLE_START_COLS - 1), static_cast<int16_t>(ti), DB_POS_TABLE,
                        0};
  // Both edges belong to the area: from column 10, 12 columns end at column 21. A negative result
  // means no placement was made, which selects the shorter undo below.
  const int at = vwPosInsert(view, &place);
  bool ok = at >= 0;
  // Tells the undo whether the placeholder was already added to vw_nitems and has to be freed and
  // subtracted again.
  bool counted = false;
  if (ok) {
    t->vt_pos = static_cast<int16_t>(at);
    view->vw_flags |= DB_VIEW_TABLE_INSET;
    t->vt_colx = nullptr;
    ok = vwTableAlloc(view, t) != 0;
    // The first column starts one cell inside the left edge: a table at column 10 has its first
    // column at 11.
    if (ok) t->vt_colx[0] = static_cast<int16_t>(startCol + 1);
  }
  view->vw_currow = static_cast<int16_t>(startRow);
  view->vw_curcol = static_cast<int16_t>(startCol);
  // 7. The placeholder column.
  DbViewItem* ph = ok ? vwItemNew(view, 1) : nullptr;
  if (ph) {
    ph->vi_flags = static_cast<uint16_t>(ph->vi_flags & ~DB_ITEM_LABEL);
    ph->vi_width = VW_PLACEHOLDER_WIDTH;
    // For a column vi_pos holds the index of its table, not of a placement as for a free item.
    ph->vi_pos = static_cast<int16_t>(ti);
    ok = vwItemRename(ph, "  ", 0) != 0;
    if (ok) {
      // Counted before the fit and the name index, so that both find the new item within the
      // view's item count.
      ++view->vw_nitems;
      counted = true;
      t->vt_flags |= VW_TABLE_PLACEHOLDER;
      vwTableFitCols(view, t);
      ok = vwItemNameIndex(view) != 0;
    }
  } else {
    ok = false;
  }
  // The record was appended last, so lowering the count removes it without moving other tables. A
  // failure after the placement goes on to the fuller undo at step 9.
  if (!ok && at < 0) {
    // Before the placement: the record alone goes.
    if (--view->vw_ntables == 0) memFree(&view->vw_tables);
    dbCurTable = nullptr;
    view->vw_flags = savedFlags;
    error(VDM_NO_MEMORY);
    vwRedraw(view, 1);
    return 0;
  }
  scrCursorShape(0);
  // 8.
  if (ok && vwTableOptionsSheet(view, t->vt_pos)) {
    t = dbCurTable;
    vwCheckPos(view, t->vt_firstcol);
    // The current row starts on the first row under the headings, or on row 0 when there are none.
    t->vt_currow = static_cast<int16_t>((t->vt_flags & DB_TABLE_HEADINGS) ? 1 : 0);
    vwDesignStatus(0, 0);
    vwMarkChanged();
    vwRedraw(view, 1);
    return 1;
  }
  // 9. Escape in the options, or no memory: the table goes again.
  if (!ok) error(VDM_NO_MEMORY);
  t = &view->vw_tables[ti];
  // The item is the last one in the array, so clearing it and lowering the count leaves no gap.
  if (counted) {
    vwItemsFree(1, &view->vw_items[t->vt_firstcol]);
    view->vw_items[t->vt_firstcol] = DbViewItem{};
    --view->vw_nitems;
  }
  // vwDeleteTable is given no table in its argument, so the name is put in the parameter buffer
  // first. The last column of -1 lies below the first and leaves an empty range, as the
  // placeholder is already gone.
  std::snprintf(prmParamBuf, sizeof prmParamBuf, "%s", t->vt_name);
  t->vt_lastcol = -1;
  view->vw_currow = static_cast<int16_t>(startRow);
  view->vw_curcol = static_cast<int16_t>(startCol);
  // The standard view setting is held at 0 just for the delete and put back right after it.
  const int stdView = vwDsg.stdView;
  vwDsg.stdView = 0;
  vwDeleteTable(0);
  vwDsg.stdView = static_cast<int16_t>(stdView);
  vwItemNameIndex(view);
  // Restored after the delete, so that flags set while creating or deleting are both taken back.
  view->vw_flags = savedFlags;
  dbCurTable = nullptr;
  scrCursorShape(1);
  vwRedraw(view, 1);
  return 0;
}

// ---- Editing a table -------------------------------------------------------------------------

int vwEditTable(int, int) {
  DbView* view = dbCurView;
  if (!view) return 0;
  // 1.
  const int16_t row = view->vw_currow, col = view->vw_curcol;
  const int16_t top = view->vw_toprow, bottom = view->vw_botrow, left = view->vw_leftcol, right = view->vw_rightcol;
  DbViewTable* const start = dbCurTable;
  // 2.
  int ti;
  // A current table is edited directly; without one the table is looked up by the typed name. Its
  // index is kept, which stays good if the array moves.
  if (start) {
    ti = static_cast<int>(start - view->vw_tables);
    dbCurTable = nullptr;
  } else {
    ti = tableNamed(view, prmText());
    if (ti < 0) {
      error(VDM_NO_TABLE);
      vwDesignStatus(0, 0);
      return 0;
    }
    vwCheckPos(view, view->vw_tables[ti].vt_firstcol);
    const DbViewPos& p = view->vw_pos[view->vw_tables[ti].vt_pos];
    // The cursor goes to the lower right corner, the one whose new position is taken over below.
    view->vw_currow = p.vp_bottom;
    view->vw_curcol = p.vp_right;
  }
  DbViewTable* t = &view->vw_tables[ti];
  // 3. The area, unless a standard view is designed.
  bool banded = false, escaped = false;
  DbViewPos band{};
  if (!vwDsg.stdView) {
    scrClearRow(uiPromptRow());
    for (;;) {
      // Copied afresh on each pass, so a refused area starts again from the table's present one.
      // The copy's vp_index is free to carry the band's mode, as the placement itself is not
      // written here.
      band = view->vw_pos[t->vt_pos];
      band.vp_index = VW_BAND_SIZE;
      if (!vwBand(view, &band, uiColour(ROLE_STANDARD), 1)) {
        escaped = true;
        break;
      }
      if (!areaClear(view, band.vp_top, band.vp_left, band.vp_bottom, band.vp_right, t->vt_pos)) {
        error(VDM_AREA_TAKEN);
      } else if (band.vp_right - band.vp_left + 1 < VW_TABLE_MIN_COLS) {
        error(VDM_TABLE_NARROW);
      } else if (band.vp_bottom - band.vp_top + 1 < VW_TABLE_MIN_ROWS) {
        error(VDM_TABLE_FEW_ROWS);
        showInfo(VDM_TABLE_ROWS);
      } else {
        banded = true;
        break;
      }
    }
  }
  // 4.
  if (!escaped && vwTableOptionsSheet(view, t->vt_pos)) {
    t = &view->vw_tables[ti];
    DbViewPos& p = view->vw_pos[t->vt_pos];
    // The new area is written only once the options are accepted, so Escape in the sheet has no
    // area to restore.
    if (banded && (band.vp_bottom != p.vp_bottom || band.vp_right != p.vp_right)) {
      const DbViewPos old = p;
      p.vp_bottom = band.vp_bottom;
      p.vp_right = band.vp_right;
      // The rows and column starts follow the new area.
      if (!vwTableAlloc(view, t)) {
        // The second allocation runs with the old area back in place, so that rows and column
        // starts fit it again.
        p = old;
        vwTableAlloc(view, t);
        error(VDM_NO_MEMORY);
      } else {
        vwMarkChanged();
      }
      scrCursorShape(0);
    }
    dbCurTable = t;
    t->vt_currow = static_cast<int16_t>((t->vt_flags & DB_TABLE_HEADINGS) ? 1 : 0);
    vwTableFitCols(view, t);
    // The current column is brought into the visible range after the fit: one before the first
    // column goes to vt_scrfirst, one past the last visible to vt_lastvis.
    if (t->vt_curcol < t->vt_firstcol) t->vt_curcol = t->vt_scrfirst;
    if (t->vt_curcol > t->vt_lastvis) t->vt_curcol = t->vt_lastvis;
  } else {
    escaped = true;
  }
  // 5.
  if (dbCurTable) vwCheckPos(view, dbCurTable->vt_firstcol);
  // 6.
  if (escaped) {
    // An escaped edit gives back window, cursor and the former current table; an accepted one
    // leaves the edited table current.
    view->vw_toprow = top;
    view->vw_botrow = bottom;
    view->vw_leftcol = left;
    view->vw_rightcol = right;
    view->vw_currow = row;
    view->vw_curcol = col;
    dbCurTable = start;
  }
  // 7.
  vwRedraw(view, 1);
  vwDesignStatus(0, 0);
  return escaped ? 0 : 1;
}

// ---- Editing a field item --------------------------------------------------------------------

namespace {

// What the key hook needs to know: it receives just the edit field, so askColumnWidth passes the
// rest through wa.
struct WidthAsk {
  DbView* view;
  DbViewTable* table;
  int item;
  int largest;
  int stepped;   // the field ended on Left or Right
  int fresh;     // no digit typed yet since the field opened
};
WidthAsk wa;

void columnShow(DbView* view, DbViewTable* t) {
  vwTableFitCols(view, t);
  dbDrawTable(view, t);
}

// Key hook of the width field. Its results have the values of HOOK_END after a step, HOOK_JUMP for
// a replaced first digit and HOOK_PASS for other keys.
int widthKey(EdField* f) {
  const int key = keyCurrent;
  if (key == VK_RIGHT || key == VK_LEFT) {
    // An empty field reads as 0 and is raised to 1 before the step, so Right gives 2 if there is
    // room. The inner max keeps the upper bound from dropping below 1, which std::clamp does not
    // allow.
    int w = std::clamp(std::atoi(f->ef_buf), 1, std::max(wa.largest, 1));
    w += key == VK_RIGHT ? 1 : -1;
    w = std::clamp(w, 1, std::max(wa.largest, 1));
    // Written to the item at once so the table shows each step; askColumnWidth puts the old width
    // back on Escape.
    wa.view->vw_items[wa.item].vi_width = static_cast<int16_t>(w);
    columnShow(wa.view, wa.table);
    std::snprintf(f->ef_buf, 256, "%d", w);
    wa.stepped = 1;
    return 4;
  }
  if (wa.fresh && key >= '0' && key <= '9') {
    // The first digit replaces the value.
    wa.fresh = 0;
    // The field opens filled, so typing 5 over "8" has to give 5 and not 58 or 85. Later digits
    // pass through normally because fresh is now 0.
    f->ef_buf[0] = '\0';
    f->ef_insbuf[0] = static_cast<char>(key);
    f->ef_insbuf[1] = '\0';
    return 2;
  }
  return 3;
}

// The width of a table column typed or stepped: 1 when taken, 0 Escape.
int askColumnWidth(DbView* view, DbViewTable* t, int item) {
  DbViewItem& it = view->vw_items[item];
  const int old = it.vi_width;
  // Index into vt_colx, where the fixed columns come before the scrolled ones: with 1 fixed
  // column, vt_scrfirst 4 and item 6 it is 3.
  const int at = t->vt_nfixed + item - t->vt_scrfirst;
  const int offset = t->vt_colx && at >= 0 ? t->vt_colx[at] - t->vt_colx[0] : 0;
  // The largest width is what remains from the column's start to the table's end: width 40 and
  // offset 15 leave 25.
  wa = WidthAsk{view, t, item, vwTableWidth(view, t) - offset, 0, 1};
  int prompt = VDM_COL_WIDTH;
  int value = old;
  for (;;) {
    char text[16];
    std::snprintf(text, sizeof text, "%d  ", value);
    char line[300];
    std::snprintf(line, sizeof line, "%s", msgGetText(prompt, nullptr));
    if (prompt == VDM_COL_WIDTH_NOW) std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), "%d", value);
    scrPutStringEol(line, uiColour(ROLE_STANDARD), uiMessageRow(), 1);
    showBelow(VDM_COL_WIDTH_KEYS);
    wa.stepped = 0;
    wa.fresh = 1;
    // The prompt starts at column 1, so one of 20 characters ends at 20 and the field opens at 22,
    // after a blank.
    const int col = static_cast<int>(std::strlen(line)) + 2;
    edLineInput(text, uiMessageRow(), col, 3, uiColour(ROLE_STANDARD), widthKey);
    if (keyCurrent == KEY_ESCAPE) {
      it.vi_width = static_cast<int16_t>(old);
      columnShow(view, t);
      return 0;
    }
    // Left and Right close the field; it opens again with the stepped value and the prompt that
    // shows the current width.
    if (wa.stepped) {
      value = it.vi_width;
      prompt = VDM_COL_WIDTH_NOW;
      continue;
    }
    const char* typed = edSharedText;
    while (*typed == ' ') ++typed;
    // A field left blank keeps the value it opened with. Letters read as 0 and fall to the range
    // check, which also throws away earlier steps.
    const int v = *typed ? std::atoi(typed) : value;
    if (v < 1 || v > wa.largest) {
      error(VDM_BAD_WIDTH);
      prompt = VDM_COL_WIDTH;
      it.vi_width = static_cast<int16_t>(old);
      value = old;
      columnShow(view, t);
      continue;
    }
    // Compared with the width from before the question, as steps have already changed vi_width:
    // stepping from 7 to 8 and back to 7 marks nothing.
    if (v != old) vwMarkChanged();
    it.vi_width = static_cast<int16_t>(v);
    columnShow(view, t);
    return 1;
  }
}

// A free item sized with the band: 1 when the options are to open, 0 Escape.
int resizeFree(DbView* view, int item) {
  DbViewItem& it = view->vw_items[item];
  // An item without a valid placement has no area to size, so the options open directly; so they
  // do for aids that are neither text nor a list.
  if (!view->vw_pos || it.vi_pos < 0 || it.vi_pos >= view->vw_npos) return 1;
  const int type = itemType(it);
  const DbItemExpr* e = it.vi_calc ? it.vi_calc->ic_expr : nullptr;
  if ((it.vi_flags & DB_ITEM_AID) && !textClass(type) && !(e && (e->ie_words[0] & VW_AID_LIST))) return 1;
  DbViewPos& place = view->vw_pos[it.vi_pos];
  const int label = labelOf(it);
  const int nameLen = static_cast<int>(std::strlen(vwItemText(&it, 0)));
  // The value's own cell, without the label. Label 1 puts the name a row above, so top 5 gives row
  // 6; label 2 puts it to the left, so a 4-letter name at column 10 gives column 15.
  const int valRow = place.vp_top + (label == 1 ? 1 : 0);
  const int valCol = place.vp_left + (label == 2 ? nameLen + 1 : 0);
  const bool textField = (it.vi_flags & DB_ITEM_FIELD) && textClass(type);
  view->vw_currow = static_cast<int16_t>(valRow);
  view->vw_curcol = static_cast<int16_t>(valCol);
  for (;;) {
    // With the name above, the placement may be wider than the value, so the right edge comes from
    // the width: 6 from column 10 ends at 15.
    const DbViewPos start{static_cast<int16_t>(valRow), static_cast<int16_t>(valCol), place.vp_bottom,
                          static_cast<int16_t>(label == 1 ? valCol + it.vi_width - 1 : place.vp_right), 0, 0, 0};
    DbViewPos band = start;
    band.vp_index = VW_BAND_SIZE;
    showBelow(VDM_ITEM_SIZE);
    if (!vwBand(view, &band, uiColour(ROLE_STANDARD), 1)) return 0;
    if (band.vp_bottom == start.vp_bottom && band.vp_right == start.vp_right) return 1;
    if (band.vp_bottom > band.vp_top && !textField) {
      error(VDM_ITEM_ROWS);
      continue;
    }
    const int width = band.vp_right - band.vp_left + 1;
    // The placement must still cover a name above the value: a 12-letter name over a value of
    // width 8 at column 10 ends at 21, not 17.
    const int right = label == 1 ? valCol + std::max(nameLen, width) - 1 : band.vp_right;
    const DbViewPos area{place.vp_top, place.vp_left, band.vp_bottom, static_cast<int16_t>(right), 0, 0, 0};
    if (!vwAreaFree(&area, it.vi_pos)) {
      error(VDM_NO_ROOM);
      continue;
    }
    // Width and placement change together, and only after all checks, so Escape or a refused band
    // leaves both as they were.
    it.vi_width = static_cast<int16_t>(width);
    place.vp_bottom = band.vp_bottom;
    place.vp_right = static_cast<int16_t>(right);
    vwMarkChanged();
    return 1;
  }
}

// Every key of the item's file with the field as a segment takes the field's
// length for it, at most 100.
void keysFollow(DbView* view, const DbViewItem& it) {
  if (!(it.vi_flags & DB_ITEM_FIELD) || it.vi_fieldno < 0) return;
  DbHandle* h = dbViewHandle(view, it.vi_fileslot);
  if (!h || !h->fields || !h->fileState || it.vi_fieldno >= h->fileState->fieldCount) return;
  // A field 120 long gives segments of 100, one 30 long gives 30; both fit the byte the length is
  // stored in.
  const int length = std::min<int>(h->fields[it.vi_fieldno].length, VW_KEY_SEG_MAX);
  for (DbKeyDef* k = h->keyDefs; k; k = k->next)
    for (int s = 0; s < k->segCount && s < DB_KEY_SEGMENTS; ++s)
      if (k->segFields[s] == it.vi_fieldno && k->segLengths[s] != length) {
        // The definition is flagged as changed only when a segment's length really differs.
        k->segLengths[s] = static_cast<uint8_t>(length);
        h->fileState->defChanged = 1;
      }
}

}  // namespace

int vwEditField(int item) {
  DbView* view = dbCurView;
  if (!view || !view->vw_items || item < 0 || item >= view->vw_nitems) return 0;
  // 1.
  DbViewTable* const current = dbCurTable;
  dbCurTable = nullptr;
  DbViewItem* it = &view->vw_items[item];
  const int16_t oldWidth = it->vi_width;
  const int16_t row = view->vw_currow, col = view->vw_curcol, top = view->vw_toprow, left = view->vw_leftcol;
  const bool column = (it->vi_flags & DB_ITEM_COLUMN) != 0;
  DbViewPos oldPlace{};
  // Only a free item has a placement to save; a column's vi_pos would pick an unrelated one.
  if (!column && view->vw_pos && it->vi_pos >= 0 && it->vi_pos < view->vw_npos) oldPlace = view->vw_pos[it->vi_pos];
  const uint16_t oldFlags = view->vw_flags;
  vwCheckPos(view, item);
  int go;
  DbViewTable* t = nullptr;
  if (column) {
    // 2.
    if (!view->vw_tables || it->vi_pos < 0 || it->vi_pos >= view->vw_ntables) {
      dbCurTable = current;
      return 0;
    }
    t = &view->vw_tables[it->vi_pos];
    const int16_t savedCur = t->vt_curcol, savedFirst = t->vt_scrfirst;
    t->vt_curcol = static_cast<int16_t>(item);
    // A column scrolled out of sight becomes the first scrolled one, so its width can be seen
    // changing; the former scroll position returns after the question.
    if (item < t->vt_scrfirst || item > t->vt_lastvis) {
      t->vt_scrfirst = static_cast<int16_t>(item);
      columnShow(view, t);
    }
    const int insert = uiUp.setting(UI_SET_INSERT);
    // Insert mode is off while the width is typed; the user's setting comes back whether a width
    // was taken or not.
    uiUp.settingSet(UI_SET_INSERT, 0);
    go = askColumnWidth(view, t, item);
    uiUp.settingSet(UI_SET_INSERT, insert);
    t->vt_curcol = savedCur;
    if (t->vt_scrfirst != savedFirst) t->vt_scrfirst = savedFirst;
    vwTableFitCols(view, t);
  } else {
    // 3.
    go = resizeFree(view, item);
  }
  // 4.
  if (go) {
    scrClearRow(uiPromptRow());
    it = &view->vw_items[item];
    if (!vwItemOptionsSheet(view, it, 0)) {
      // Refusing the options also takes back the size accepted just before: width, placement and
      // view flags return to their state at entry.
      it->vi_width = oldWidth;
      if (t) {
        columnShow(view, t);
      } else if (view->vw_pos && it->vi_pos >= 0 && it->vi_pos < view->vw_npos) {
        view->vw_pos[it->vi_pos] = oldPlace;
      }
      view->vw_flags = oldFlags;
    } else {
      // Reached only with accepted options, so the branch above has no key lengths to undo.
      keysFollow(view, *it);
    }
  }
  scrClearRow(uiMessageRow() + 1);
  // 5.
  view->vw_toprow = top;
  view->vw_leftcol = left;
  view->vw_currow = row;
  view->vw_curcol = col;
  vwFitWindow(view);
  dbCurTable = current;
  vwRedraw(view, 1);
  return go;
}

// ---- The designer's rows ------------------------------------------------------------------------

void vwDesignLayoutInstall() {
  // The first index is the command number less VW_DSG_FIRST, the second its kind. Slots not set
  // here keep what vwDesignRows already holds.
  VwDesignFn (&rows)[VW_DSG_LAST - VW_DSG_FIRST + 1][VW_DSG_SUBS] = vwDesignRows;
  // Groups 72 and 74 by 1 + the kind byte (0 the marked block).
  rows[71 - VW_DSG_FIRST][0] = vwCreateTable;
  // The lambdas fit handlers with other parameters to the common two-number form. Deleting and
  // moving share vwMoveDelete, told apart by its first argument, 1 here and 0 in group 74; the
  // marked block has no item and passes -1.
  rows[72 - VW_DSG_FIRST][0] = [](int, int) { return vwMoveDelete(1, -1, 0); };
  rows[72 - VW_DSG_FIRST][1] = [](int, int) { return vwDeleteTable(1); };
  rows[72 - VW_DSG_FIRST][2] = [](int, int pos) { return vwDeleteText(pos, 1); };
  rows[72 - VW_DSG_FIRST][4] = [](int, int) { return vwDeleteFile(); };
  rows[72 - VW_DSG_FIRST][5] = [](int, int item) { return vwDeleteItem(item, 0); };
  rows[72 - VW_DSG_FIRST][8] = [](int, int pos) { return vwDeleteText(pos, 1); };
  rows[73 - VW_DSG_FIRST][0] = vwEditTable;
  rows[73 - VW_DSG_FIRST][3] = [](int, int item) { return vwEditField(item); };
  rows[74 - VW_DSG_FIRST][0] = [](int, int) { return vwMoveDelete(0, -1, 0); };
  // The kinds from 1 to 4 hand on their number together with the DB_POS_ constant that says what
  // it refers to.
  rows[74 - VW_DSG_FIRST][1] = [](int, int pos) { return vwMoveDelete(0, pos, DB_POS_TABLE); };
  rows[74 - VW_DSG_FIRST][2] = [](int, int pos) { return vwMoveDelete(0, pos, DB_POS_BOX); };
  rows[74 - VW_DSG_FIRST][3] = [](int, int item) { return vwMoveDelete(0, item, DB_POS_ITEM); };
  rows[74 - VW_DSG_FIRST][4] = [](int, int pos) { return vwMoveDelete(0, pos, DB_POS_TEXT); };
  rows[75 - VW_DSG_FIRST][0] = [](int, int) { return vwEntryOrder(); };
}
