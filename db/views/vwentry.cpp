// The data-entry command: the record cycle around the item loop. The cycle
// picks the record (the current one, or a new one after the last), locks it,
// runs the item loop, and when the loop leaves the record checks required
// items, writes the record back (or abandons it after the question) and steps
// to the next or previous record in the view's order. A view shown as one
// table walks its rows as records.
#include "db/views/vwentry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "db/services/dbcmdhelp.h"
#include "db/services/dbpaint.h"
#include "db/services/dbstate.h"
#include "db/services/dbtabdraw.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "db/views/dbwindow.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwdraw.h"
#include "db/views/vwscroll.h"
#include "db/views/vwshared.h"
#include "db/views/vwtable.h"
#include "db/views/vwvalue.h"
#include "db/views/vwwrite.h"
#include "lang/values/value.h"
#include "platform/scr.h"
#include "supervisor/base/help.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/speech/voice.h"

// Runs keyboard entry of records in a view and scrolls the window so that the item being edited
// shows. Keys become VWA_ codes: vwEntryLoop uses up those that move between items and returns the
// ones that end work on the record, and vwDataEntry turns these into a write, a step or the end of
// the command. The parts communicate through vwEntry, dbCurView and dbCurTable, so the view being
// entered has to be the current one. cursorItem tells the next run of the loop where to start, and
// lastAction what to do past the last item. Once setup has begun, vwDataEntry leaves through
// endCommand, which puts back the window and help state.
VwEntryState vwEntry;

namespace {

// Sub-operations that start on a new record.
constexpr uint8_t kStartsNew[8] = {0, 1, 0, 0, 1, 1, 1, 0};

// The masked mode is compared as a whole value, so an item that has this bit along with other mode
// bits does not count as required.
bool isRequired(const DbViewItem& it) { return (it.vi_flags & DB_ITEM_ENTRY_MODE) == 0x0010; }

DbViewTable* itemTableOf(DbView* v, int i) {
  if (!v || i < 0 || i >= v->vw_nitems) return nullptr;
  const DbViewItem& it = v->vw_items[i];
  // For a column item vi_pos is an index into vw_tables; for other items it is an index into
  // vw_pos. Callers must therefore try this function before they use vi_pos as a position.
  if (!(it.vi_flags & DB_ITEM_COLUMN) || it.vi_pos < 0 || it.vi_pos >= v->vw_ntables) return nullptr;
  return &v->vw_tables[it.vi_pos];
}

void markTablesRedraw(DbView* v) {
  for (int i = 0; i < v->vw_ntables; ++i) v->vw_tables[i].vt_redraw = 1;
}

// The top row of the item's rectangle, or of its table's box.
int itemTop(DbView* v, int i) {
  const DbViewItem& it = v->vw_items[i];
  int pos = it.vi_pos;
  if (DbViewTable* t = itemTableOf(v, i)) pos = t->vt_pos;
  // An item without a usable position reports the window's top row and so counts as visible, which
  // lets vwEntryPage walk on past it.
  if (!v->vw_pos || pos < 0 || pos >= v->vw_npos) return v->vw_toprow;
  return v->vw_pos[pos].vp_top;
}

}  // namespace

// ---- Small helpers --------------------------------------------------------------------------

int vwItemEnterable(const DbView* v, int i) {
  if (!v || i < 0 || i >= v->vw_nitems) return 0;
  const DbViewItem& it = v->vw_items[i];
  // Items of type 4 and items with flag 0x0008 are refused outright. A calculated item with an
  // expression is accepted only when bit 0x0002 is set in the expression's first word; one without
  // an expression stays enterable.
  if (((it.vi_flags & DB_ITEM_TYPE) >> 10) == 4) return 0;
  if (it.vi_flags & 0x0008) return 0;
  if ((it.vi_flags & DB_ITEM_CALC) && it.vi_calc && it.vi_calc->ic_expr &&
      !(it.vi_calc->ic_expr->ie_words[0] & 0x0002))
    return 0;
  return 1;
}

int vwHasEntry(DbView* view) {
  if (!view) return 0;
  // With a twin the answer comes from the twin, because vwDataEntry hands entry over to it.
  return view->vw_twin ? view->vw_twin->vw_hasentry : view->vw_hasentry;
}

void vwTablesReset(DbView* view) {
  for (int i = 0; i < view->vw_ntables; ++i) {
    DbViewTable* t = &view->vw_tables[i];
    // Both the current and the first shown column go back before the fit, since vwTableFitCols
    // works on the table as it then stands.
    t->vt_curcol = t->vt_firstcol;
    t->vt_scrfirst = t->vt_firstcol;
    vwTableFitCols(view, t);
  }
}

int vwFindMissing(DbView* view, DbViewTable* table) {
  if (!view) return -1;
  int from = 0, to = view->vw_nitems - 1;
  // With a table only its own columns are checked. Without one the whole view is, but columns are
  // passed over unless the view itself is a table, as their rows are checked when the cursor is in
  // them.
  if (table) {
    from = table->vt_firstcol;
    to = table->vt_lastcol;
  }
  for (int i = std::max(from, 0); i <= to && i < view->vw_nitems; ++i) {
    const DbViewItem& it = view->vw_items[i];
    if (!isRequired(it)) continue;
    if (!table && (it.vi_flags & DB_ITEM_COLUMN) && !tableMode(view)) continue;
    // The kind of the fetched value is read from the shared vwFetchKind, so nothing may fetch
    // another value between these two lines.
    vwGetItemValue(view, i, 1);
    if (vwFetchKind == DB_V_EMPTY) return i;
  }
  return -1;
}

int vwKeyAction(int key) {
  // The raw key is kept for every action, because a click may have to be put back into the key
  // queue later by the item loop or the record cycle.
  vwEntry.endKey = key;
  DbView* v = vwEntry.view ? vwEntry.view : dbCurView;
  // Inside a table column the up and down arrows mean the previous and next record; elsewhere they
  // move between items.
  const bool inTable = v && vwEntry.item >= 0 && vwEntry.item < v->vw_nitems &&
                       (v->vw_items[vwEntry.item].vi_flags & DB_ITEM_COLUMN);
  switch (key) {
    case VK_F3: return VWA_PREV;
    case VK_F4: return VWA_NEXT;
    case VK_F5: return VWA_PREV_REC;
    case VK_F6: return VWA_NEXT_REC;
    case VK_F10:
    case VK_CTRL_F10: {
      // F10 leaves only the table when one is current within a form and the item lacks
      // DB_ITEM_OPTION8. In all other cases it acts like Enter.
      const bool plain = v && vwEntry.item >= 0 && vwEntry.item < v->vw_nitems &&
                         !(v->vw_items[vwEntry.item].vi_flags & DB_ITEM_OPTION8);
      return dbCurTable && v && !tableMode(v) && plain ? VWA_TABLE_OUT : VWA_ACCEPT;
    }
    case VK_ALT_T: return VWA_ZOOM;
    case VK_UP: return inTable ? VWA_PREV_REC : VWA_UP;
    case VK_DOWN: return inTable ? VWA_NEXT_REC : VWA_NEXT;
    case VK_PGUP: return VWA_PAGE_UP;
    case VK_PGDN: return VWA_PAGE_DOWN;
    case VK_CTRL_F8: return dbCurTable ? VWA_ROW_MARK : VWA_NEXT;
    case VK_CTRL_HOME: return VWA_FIRST;
    case VK_CTRL_END: return VWA_LAST;
    case VK_CTRL_ENTER: return VWA_END_RECORD;
    case VK_ENTER: return VWA_ACCEPT;
    case VK_ESC: return VWA_ESCAPE;
    default: return (key & 0xFF00) == 0xF200 ? VWA_CLICK : VWA_ACCEPT;
  }
}

int vwEntrySkip(int index, int dir) {
  DbView* v = dbCurView;
  const int n = v ? v->vw_nitems : 0;
  // The start index itself is tested first, so an enterable item is returned unchanged. The search
  // ends at n going forward and at -1 going back; dir must be 1 or -1.
  for (int i = index; i >= 0 && i < n; i += dir)
    if (vwItemEnterable(v, i)) return i;
  return dir > 0 ? n : -1;
}

int vwEntryStep(int wrap, int index, int dir) {
  DbView* v = dbCurView;
  const int n = v ? v->vw_nitems : 0;
  // Callers may pass -1 or n as the index to reach the first or the last item: with n = 5, index 5
  // and dir -1 give 4.
  const int j = std::clamp(index + dir, 0, n);
  if (!wrap) return j;
  int k = vwEntrySkip(j, dir);
  // Going back with nothing enterable before the index settles on the first enterable item. With
  // items 0 and 1 closed and item 2 open, a step back from 2 finds -1 and then returns 2 again. A
  // result of n means that nothing can be entered.
  if (dir < 0 && k < 0) k = vwEntrySkip(0, 1);
  if (k < 0) k = n;
  return k;
}

int vwEntryPage(int wrap, int index, int dir) {
  DbView* v = dbCurView;
  const int n = v ? v->vw_nitems : 0;
  int i = index;
  for (;;) {
    const int j = vwEntryStep(wrap, i, dir);
    // A step that stays in place or runs off the items ends the walk at the last item reached.
    // Otherwise it ends at the first item whose top row lies outside the window, and vwCheckPos
    // then scrolls there.
    if (j == i || j < 0 || j >= n) return i;
    i = j;
    const int top = itemTop(v, i);
    if (top < v->vw_toprow || top > v->vw_botrow) return i;
  }
}

// ---- The item loop --------------------------------------------------------------------------

int vwEntryLoop(int wrap) {
  DbView* v = dbCurView;
  if (!v || !v->vw_nitems) return VWA_ESCAPE;
  const int n = v->vw_nitems;
  // The value n is allowed as a start and means past the last item, which the check at the top of
  // the loop resolves.
  int i = std::clamp(vwEntry.cursorItem, 0, n);
  DbViewTable* noted = nullptr;
  for (int guard = 0;; ++guard) {
    if (i >= n) {
      // Running past the last item ends the record with wrap set, unless the move was VWA_NEXT. In
      // that case, or without wrap, the cursor returns to the last item, so a query form is not
      // left by Enter.
      if (wrap && vwEntry.lastAction != VWA_NEXT) return vwEntry.lastAction;
      i = vwEntryStep(wrap, n, -1);
      if (i >= n) return VWA_ESCAPE;  // nothing can be entered
    }
    vwCheckPos(v, i);
    int key = VK_NONE;
    int r;
    if (DbViewTable* t = itemTableOf(v, i)) {
      // The last table visited is remembered so that Escape can store its current column as the
      // place to resume, even if the cursor has since left the table.
      noted = t;
      r = vwTableEntry(v, i, &key);
    } else {
      r = vwEnterItem(v, i, &key);
    }
    vwEntry.lastAction = r;
    switch (r) {
      case VWA_PREV:
      case VWA_UP:
        // Going back out of a table starts from its first column, so the step lands on the item
        // before the table and not on another column.
        if (DbViewTable* t = itemTableOf(v, i)) i = t->vt_firstcol;
        i = std::max(i - 1, 0);
        if (i == 0 && wrap) i = vwEntrySkip(0, 1);
        if (i >= n) i = n - 1;
        break;
      case VWA_ESCAPE:
        vwEntry.cursorItem = noted ? noted->vt_curcol : i;
        return r;
      case VWA_GOTO:
        // The target was left in cursorItem by whoever returned VWA_GOTO. It is used once and then
        // cleared, so that a later run does not jump there again.
        i = std::clamp(vwEntry.cursorItem, 0, n);
        vwEntry.cursorItem = 0;
        vwEntry.lastAction = VWA_ACCEPT;
        break;
      case VWA_PREV_REC:
      case VWA_NEXT_REC:
      case VWA_END_RECORD:
        return r;
      case VWA_ROW_END:
        // The next record starts at the first column of the row, not at the column where this one
        // ended.
        vwEntry.cursorItem = dbCurTable ? dbCurTable->vt_firstcol : (noted ? noted->vt_firstcol : 0);
        return r;
      case VWA_TABLE_OUT:
      case VWA_TABLE_PAST:
        // The two codes go to the same item but differ when the table is last in the view:
        // VWA_ACCEPT then ends the record under wrap, while VWA_NEXT brings the cursor back to the
        // last enterable item.
        vwEntry.lastAction = r == VWA_TABLE_OUT ? VWA_ACCEPT : VWA_NEXT;
        if (DbViewTable* t = itemTableOf(v, i)) i = t->vt_lastcol + 1;
        else ++i;
        break;
      case VWA_FIRST:
        vwEntry.lastAction = VWA_NEXT;
        i = vwEntryStep(wrap, -1, 1);
        break;
      case VWA_LAST:
        i = vwEntryStep(wrap, n, -1);
        vwEntry.lastAction = VWA_PREV;
        break;
      case VWA_PAGE_UP:
      case VWA_PAGE_DOWN:
        // In a view shown as a table a page is a page of rows, which the record cycle has to move
        // after writing the record. In a form it moves only between items.
        if (tableMode(v)) return r;
        i = vwEntryPage(wrap, i, r == VWA_PAGE_UP ? -1 : 1);
        vwEntry.lastAction = r == VWA_PAGE_UP ? VWA_PREV : VWA_NEXT;
        break;
      case VWA_CLICK: {
        const int hit = vwItemAt(v, keyEvent.row, keyEvent.col, 1, 0);
        // A click on a column while a table is current may choose another row, so it goes back to
        // the caller, which saves the record first. Other clicks are resolved here, and one that
        // hits no item leaves the cursor where it is.
        if (dbCurTable && hit >= 0 && (v->vw_items[hit].vi_flags & DB_ITEM_COLUMN)) return r;
        vwEntry.lastAction = VWA_ACCEPT;
        if (hit >= 0) {
          i = hit;
          if (vwClickPassesKey(v, hit, 1)) keyUnget(vwEntry.endKey);
        }
        break;
      }
      case VWA_AGAIN:
        break;
      default:
        ++i;
        // VWA_NEXT stops at the last item, while other codes let i reach n and are handled at the
        // top of the loop.
        if (r == VWA_NEXT && i >= n) i = vwEntryStep(wrap, n, -1);
        break;
    }
    // A loop that never reads a key again would hang the program: every
    // pass above reads keys, so this bound is only a guard.
    if (guard > 1000000) return VWA_ESCAPE;
  }
}

int vwQueryEntryLoop(DbView* view, int item) {
  if (!view || view != dbCurView) return VWA_ESCAPE;
  // The active mark is carried over the clearing because a query is not the data-entry command and
  // must not change whether that counts as running.
  const int active = vwEntry.active;
  std::memset(&vwEntry, 0, sizeof vwEntry);
  vwEntry.lastAction = VWA_ACCEPT;
  vwEntry.endKey = vwEntry.fwdKey = VK_NONE;
  vwEntry.cursorItem = item;
  vwEntry.active = active;
  return vwEntryLoop(0);
}

// ---- The record cycle -----------------------------------------------------------------------

namespace {

// What the command has changed so far, so that endCommand can undo it from any exit. A null
// pointer or false flag means that step was not reached. The saved range holds top row, left
// column, bottom row and right column, in that order.
struct Cycle {
  DbView* v;
  int subop;
  DbTableCursor c{};
  bool cursorOpen = false;
  bool zoomed = false;
  bool voice = false;
  BtnRow* buttons = nullptr;
  DbView* browse = nullptr;
  int16_t saved[4] = {};
  int16_t descNumber = 0;
  uint16_t helpContext = 0;
};

void redrawButtons() {
  mbtnBarRedraw();
  vwEntry.helpLines = 0;
}

// The row drawing of the table over the cursor after a move of the cycle.
void tableRowsAfterMove(Cycle& s, bool moved, int down) {
  DbTableCursor& c = s.c;
  DbViewTable* t = c.table;
  if (!t) return;
  int redraw;
  if (moved) {
    redraw = vwTableRowScroll(&c, down);
  } else {
    // No move means the first or last record was reached. The rows are redrawn only if the cursor
    // row is not yet at that edge of the table; otherwise drawing the one row is enough.
    redraw = down ? t->vt_currow != c.lastRow : t->vt_currow != c.firstRow;
  }
  if (redraw)
    dbTableRowsRedraw(&c, 1, !scrOutputOff);
  else
    vwDrawTableCols(s.v, t, t->vt_currow);
}

// The end of the command, from every path after the start check.
void endCommand(Cycle& s) {
  DbView* v = s.v;
  if (v->vw_nfiles && s.cursorOpen) {
    if (s.subop == 1 && s.c.handle) {
      DbTableCursor& c = s.c;
      // Leaving while a new record is being added goes back to the last stored record, and the
      // cursor row moves up off the blank row.
      const int32_t last = c.last(&c);
      if (last > 0) c.fetch(&c, last, 0);
      if (c.table && c.table->vt_currow > c.firstRow) --c.table->vt_currow;
      c.finish(&c);
      markTablesRedraw(v);
    } else if (s.subop == 0) {
      if (v->vw_flags & DB_VIEW_MODIFIED) dbViewRecRelease(v);
      dbRecSkipSync(v, 0, 0, 0);
    }
  }
  if (s.cursorOpen) tblCursorClose(&s.c);
  v->vw_flags &= static_cast<uint16_t>(~DB_VIEW_ENTRY);
  if (s.browse) {
    // The browse table takes over the order, and with it the place reached in the form. The twin
    // link is restored to run from the browse table to the form, as it did before.
    s.browse->vw_order = v->vw_order;
    s.browse->vw_twin = v;
    v->vw_twin = nullptr;
    vwSetCurrent(s.browse);
    markTablesRedraw(s.browse);
    v = s.browse;
  }
  // This follows the view being returned to, so after a browse hand-over dbCurTable points into
  // the browse view and not into the form.
  if (tableMode(v)) dbCurTable = v->vw_ntables ? &v->vw_tables[0] : nullptr;
  const bool moved = v->vw_toprow != s.saved[0] && v->vw_leftcol != s.saved[1];
  v->vw_toprow = s.saved[0];
  v->vw_leftcol = s.saved[1];
  v->vw_botrow = s.saved[2];
  v->vw_rightcol = s.saved[3];
  if (s.voice) voiceStateReturn();
  if (s.buttons) {
    mbtnBarPop();
    mbtnBarFree(s.buttons);
  }
  if (s.zoomed) {
    dbZoom(s.subop != 6);
  } else {
    if (dbCurTable) vwCheckPos(v, dbCurTable->vt_curcol);
    if (!moved) vwRedraw(v, 1);
  }
  dbUp.statusLine(0, 0);
  vwEntry.active = 0;
  vwEntry.view = nullptr;
  msgDescNumber = s.descNumber;
  helpContext = s.helpContext;
  msgDescLineDraw();
}

}  // namespace

void vwDataEntry(DbView*, int subop) {
  // The view parameter is ignored; the command works on the current view.
  DbView* v = dbCurView;
  if (!v) return;
  if (subop < 0 || subop > 7) subop = 0;
  // An empty window (no view loaded) has nothing to enter and says nothing:
  // menu mode comes here every time the module waits for a command.
  if (!v->vw_nitems && !(v->vw_twin && v->vw_twin->vw_nitems)) return;
  // 1.
  if (!vwHasEntry(v)) {
    dbUp.message(VWM_NO_ENTRY_ITEMS, DB_MSG_INFO, nullptr);
    noiseNotify();
    return;
  }
  Cycle s;
  s.v = v;
  s.subop = subop;
  s.descNumber = msgDescNumber;
  s.helpContext = helpContext;
  // 2.
  if (subop == 0 || subop == 1 || subop == 3 || subop == 5) {
    const bool going = subop <= 1;
    s.buttons = mbtnBarNewMsg(going ? VWM_ENTRY_KEYS1 : VWM_ONE_KEYS1, going ? VWM_ENTRY_KEYS2 : VWM_ONE_KEYS2,
                              uiMessageRow(), uiColour(ROLE_STANDARD), nullptr);
    if (s.buttons) mbtnBarPush(s.buttons);
    s.voice = voiceStateCall(30, 0, 0) != 0;
  }
  // 3.
  std::memset(&vwEntry, 0, sizeof vwEntry);
  vwEntry.lastAction = VWA_ACCEPT;
  vwEntry.endKey = vwEntry.fwdKey = VK_NONE;
  vwEntry.item = -1;
  msgDescNumber = VWM_ENTRY_DESC;
  helpContext = VWH_DATA_ENTRY;
  vwEntry.active = 1;
  msgDescLineDraw();
  bool refresh = true;
  // 4.
  s.saved[0] = v->vw_toprow;
  // The range is taken before any hand-over to a form, so it belongs to the view that endCommand
  // makes current again.
  s.saved[1] = v->vw_leftcol;
  s.saved[2] = v->vw_botrow;
  s.saved[3] = v->vw_rightcol;
  // 5. A browse table made from a form view hands over to the form.
  if (v->vw_twin && v->vw_twin->vw_nitems) {
    DbView* form = v->vw_twin;
    markTablesRedraw(v);
    s.browse = v;
    DbViewTable* bt = dbCurTable;
    vwSetCurrent(form);
    // The form's own link is cleared while it runs, since vwHasEntry and the empty-view test
    // follow vw_twin when it is set.
    form->vw_twin = nullptr;
    form->vw_order = v->vw_order;
    if (tableMode(form) && form->vw_ntables) {
      dbCurTable = &form->vw_tables[0];
      if (bt) dbCurTable->vt_curcol = bt->vt_curcol;
    }
    vwFitWindow(form);
    v = s.v = form;
  }
  // 6.
  DbHandle* h = dbViewHandle(v, 0);
  if (v->vw_nfiles && h) {
    DbViewOrder& o = v->vw_order;
    // Without a stored current record there is nothing to edit, so editing turns into adding. In
    // an empty file subop 0 becomes 1, and the ordinal below comes out as 0 + 1 = 1, which needs
    // no scrolling.
    if (o.ordinal > 0 && h->curBuf && h->curBuf->recNumber > 0 && h->fileState->recCount > 0) {
      if (o.kind != DB_ORDER_SELECTION) o.count = h->fileState->recCount;
    } else {
      o.ordinal = 1;
      if (!kStartsNew[subop]) subop = s.subop = 1;
    }
  }
  // 7.
  if (kStartsNew[subop]) {
    if (h) {
      dbRecPosSave(v);
      // The new record counts as one after the last: with 40 records its ordinal is 41.
      v->vw_order.ordinal = h->fileState->recCount + 1;
      if (v->vw_order.ordinal != 1) {
        DbViewTable* kept = dbCurTable;
        dbCurTable = nullptr;  // the window's own movement
        vwScrollKey(v, VK_CTRL_END);
        dbCurTable = kept;
        if (tableMode(v) && dbCurTable) {
          // This cursor is opened only to learn lastRow. The blank record takes the row after the
          // last record, unless that is already the bottom row.
          DbTableCursor c{};
          if (tblCursorOpen(v, nullptr, &c)) {
            if (dbCurTable->vt_currow < c.lastRow) ++dbCurTable->vt_currow;
            tblCursorClose(&c);
          }
        }
      }
    }
    vwTableDeselect();
  } else if (!dbViewRecLock(v, 1, 1)) {
    s.subop = subop;
    endCommand(s);
    return;
  }
  // 8.
  if (kStartsNew[subop]) dbViewBlank(v);
  // The flag is set only once the record is locked or blanked; endCommand clears it on every path.
  v->vw_flags |= DB_VIEW_ENTRY;
  if (subop != 4 && subop != 6) redrawButtons();
  // 9.
  if (!tableMode(v)) {
    if (kStartsNew[subop])
      vwTablesReset(v);
    else if (dbCurTable)
      vwEntry.cursorItem = dbCurTable->vt_curcol;
    markTablesRedraw(v);
  }
  // 10.
  if (dbWinCount >= 2 && !dbZoomSave) {
    s.zoomed = dbZoom(subop != 6) != 0;
  } else {
    vwRedraw(v, 1);
  }
  // 11.
  if (!tblCursorOpen(v, nullptr, &s.c)) {
    memFail();
    s.subop = subop;
    endCommand(s);
    return;
  }
  s.cursorOpen = true;
  if (tableMode(v)) {
    dbCurTable = s.c.table;
    if (dbCurTable) {
      if (subop == 1 || subop == 5)
        dbCurTable->vt_curcol = dbCurTable->vt_firstcol;
      else if (subop != 4 && subop != 6)
        vwEntry.cursorItem = dbCurTable->vt_curcol;
    }
  } else {
    dbCurTable = nullptr;
  }
  // 12.
  calcPushNumber(0);

  for (;;) {
    // 1.
    if (refresh) {
      // Per-record state is reset only for a freshly loaded record. The paths that send the user
      // back to correct something leave refresh false, so the changes and their marks survive.
      vwEntry.lastAction = VWA_ACCEPT;
      dbUp.statusLine(0, 0);
      v->vw_flags &= static_cast<uint16_t>(~DB_VIEW_MODIFIED);
      // The record's stored position, where a value on file is put back from.
      if (h && h->curBuf && h->curBuf->recNumber > 0) dbRecPosSave(v);
      for (int i = 0; i < v->vw_nfiles && v->vw_filemarks; ++i)
        v->vw_filemarks[i] &= static_cast<uint8_t>(~DB_FILE_MODIFIED);
      if (tableMode(v)) {
        bool ok = true;
        for (int i = 0; i < v->vw_nfiles && ok; ++i) {
          DbHandle* fh = dbViewHandle(v, i);
          if (!fh) continue;
          // A spare buffer in front keeps the row's record for the next new row.
          DbRecBuf* cur = fh->curBuf;
          // Adding the spare buffer must not change which record is current, so curBuf is put back
          // whether or not the call succeeds.
          if (!dbRecBufNew(fh)) ok = false;
          fh->curBuf = cur;
        }
        if (!ok) {
          dbUp.message(VWM_NO_BUFFER, DB_MSG_ERROR, nullptr);
          break;
        }
      }
      refresh = false;
    } else if (subop != 4 && subop != 6) {
      dbPaintContent(v);
    }
    // 2.
    if (!v->vw_nfiles && kStartsNew[subop]) subop = 3;
    // 3.
    int action;
    // These two operations run without the item loop. The record is marked as changed and given no
    // record number, so it counts as new; 4 then writes it and 6 does not.
    if (subop == 4 || subop == 6) {
      action = VWA_ACCEPT;
      v->vw_flags |= DB_VIEW_MODIFIED;
      if (v->vw_filemarks && v->vw_nfiles) v->vw_filemarks[0] |= DB_FILE_MODIFIED;
      if (h && h->curBuf) {
        h->curBuf->recNumber = -1;
        h->pendingLow = -1;
      }
    } else {
      if (DbViewTable* t = dbCurTable) {
        // The row is drawn with no table current, and the pointer is put back before the loop
        // needs it.
        dbCurTable = nullptr;
        vwDrawTableCols(v, t, t->vt_currow);
        dbCurTable = t;
      }
      action = vwEntryLoop(1);
    }
    // 4.
    const bool modified = (v->vw_flags & DB_VIEW_MODIFIED) != 0;
    if (modified) {
      if (action == VWA_ESCAPE) {
        // Answer 0 returns to the record with its changes kept, and 2 drops them and ends the
        // command. Any other answer goes on to the required check and the write, after which
        // Escape still ends the cycle.
        const int answer = askMsg(VWM_ABANDON);
        if (answer == 0) {
          redrawButtons();
          continue;
        }
        if (answer == 2) {
          dbViewRecRelease(v);
          break;
        }
      }
      if (subop != 4 && subop != 6) {
        DbViewTable* mt = itemTableOf(v, vwEntry.item);
        const int miss = vwFindMissing(v, mt);
        bool skip = false;
        if (miss >= 0 && mt && !tableMode(v)) {
          DbHandle* th = dbViewHandle(v, mt->vt_fileslot);
          // In a form, a table row is excused from required items when its file's current buffer
          // is the first in the buffer list.
          skip = th && th->curBuf && th->curBuf == th->bufList;
        }
        if (miss >= 0 && !skip) {
          if (mt) mt->vt_curcol = static_cast<int16_t>(miss);
          vwEntry.cursorItem = miss;
          char text[300];
          std::snprintf(text, sizeof text, msgGetText(VWM_REQUIRED, nullptr), vwItemName(v, miss));
          dbMsgBoxText(text);
          continue;
        }
      }
    }
    // 5.
    if (!v->vw_nfiles) break;
    // 6.
    if (subop == 4) {
      vwWriteRecord(v);
    } else if (subop != 6 && !vwWriteRecord(v)) {
      // After a failed write the same record stays in entry with its changes, and the cursor goes
      // to the first item or the first column.
      redrawButtons();
      vwEntry.cursorItem = 0;
      vwEntry.lastAction = VWA_ACCEPT;
      if (dbCurTable) vwEntry.cursorItem = dbCurTable->vt_firstcol;
      continue;
    }
    // 7.
    tblCursorSync(&s.c);
    s.c.finish(&s.c);
    // Operations above 2 handle a single record, so they end here whatever the action was.
    if (action == VWA_ESCAPE || action == VWA_END_RECORD || subop > 2) break;
    // 8.
    const int down = !(action == VWA_PREV_REC || action == VWA_PAGE_UP || action == VWA_CLICK);
    // An untouched blank record is not followed by another one: moving down from it simply starts
    // it again.
    if (subop == 1 && !modified && down && (h && h->curBuf && h->curBuf->recNumber <= 0)) {
      vwEntry.lastAction = VWA_ACCEPT;
      vwEntry.cursorItem = dbCurTable ? dbCurTable->vt_firstcol : 0;
      continue;
    }
    // 9.
    dbRecPosSave(v);
    if (tableMode(v) && dbCurTable) vwTableColLeave(v, dbCurTable);
    bool moved = false, isNew = false;
    if (subop == 1 && down) {
      isNew = true;
      moved = true;
    } else if (action == VWA_PAGE_UP || action == VWA_PAGE_DOWN || action == VWA_CLICK) {
      if (action == VWA_CLICK) keyUnget(vwEntry.endKey);
      // A click is put back and then read with keyGet, so that vwTableKey receives the key itself;
      // the page keys are passed directly.
      vwTableKey(v, action == VWA_PAGE_UP ? VK_PGUP : action == VWA_PAGE_DOWN ? VK_PGDN : keyGet());
      tblCursorSync(&s.c);
      vwEntry.lastAction = VWA_NEXT;
      vwEntry.cursorItem = dbCurTable ? dbCurTable->vt_curcol : 0;
      refresh = true;
      // If the table's own movement has landed on a stored record, adding turns back into editing.
      subop = s.subop = h && h->curBuf && h->curBuf->recNumber > 0 ? 0 : subop;
      continue;
    } else {
      tblCursorSync(&s.c);
      const int32_t p = tblCursorStep(&s.c, down ? DB_STEP_FORWARD : 0);
      // A positive result is a stored record, so the cycle edits it even if it was adding before.
      // At the end going down, a selection stops with a message, while other orders go on to a new
      // record.
      if (p > 0) {
        subop = s.subop = 0;
        moved = true;
      } else if (down) {
        if (v->vw_order.kind == DB_ORDER_SELECTION) {
          msgShowWaitNum(VWM_SELECTION_END);
          break;
        }
        subop = s.subop = 1;
        isNew = true;
        moved = true;
      } else {
        // No earlier record exists, so the cycle stays on this one. After a change it has just
        // been written and is now edited as a stored record.
        if (modified) subop = s.subop = 0;
      }
    }
    // 10.
    if (isNew) {
      dbViewBlank(v);
      v->vw_order.ordinal = v->vw_order.count + 1;
      tblCursorSync(&s.c);
      // Zero stands for no stored record, as it does in the row list filled below.
      s.c.position = 0;
      if (!tableMode(v)) vwTablesReset(v);
    } else if (moved) {
      if (!s.c.fetch(&s.c, s.c.position, 1)) break;
    } else if (h && h->curBuf && h->curBuf->recNumber > 0) {
      if (!s.c.fetch(&s.c, h->curBuf->recNumber, 1)) break;
    }
    // 11.
    if (tableMode(v)) {
      tableRowsAfterMove(s, moved, down);
      // The row list must match what each screen row shows, so the row is noted after scrolling
      // has settled vt_currow.
      if (dbCurTable && s.c.rowPos && dbCurTable->vt_currow >= 0 && dbCurTable->vt_currow <= s.c.lastRow)
        s.c.rowPos[dbCurTable->vt_currow] = isNew ? 0 : s.c.position;
      if (!isNew) s.c.finish(&s.c);
    } else {
      if (!isNew) s.c.finish(&s.c);
      markTablesRedraw(v);
      vwRedraw(v, 0);
    }
    // 12.
    refresh = true;
    vwEntry.cursorItem = dbCurTable ? dbCurTable->vt_curcol : 0;
  }
  // This balances calcPushNumber before the loop. The loop is left only by break, so each exit
  // from it passes here.
  calcPop();
  s.subop = subop;
  endCommand(s);
}

// ---- Keeping the cursor visible -------------------------------------------------------------

namespace {

// The amount and direction that bring [lo, hi] into [first, last] of size n.
int amountFor(int lo, int hi, int first, int last, int n, bool* back) {
  *back = true;
  // An item partly in view moves by just the part cut off, so the picture shifts as little as
  // possible.
  if (lo < first && first < hi) return first - lo;
  if (lo < last && last < hi) {
    *back = false;
    return hi - last;
  }
  if (lo < first) {
    const int d = first - lo;
    // An item out of view is reached in whole windows, rounded up. With rows 41 to 60 shown and
    // the item on row 5, 36 rows are missing and the amount is 40.
    return n * (d / n + (d % n ? 1 : 0));
  }
  if (last < hi) {
    *back = false;
    const int d = hi - last;
    int h = n * (d / n + (d % n ? 1 : 0));
    // Whole windows may overshoot the start of a large item. With rows 1 to 20 shown and an item
    // on 30 to 45, 25 rounds up to 40, which would hide row 30, so the amount becomes 29 and the
    // window starts at 30.
    if (lo - h < first) h = lo - first;
    return h;
  }
  return 0;
}

}  // namespace

int vwCheckPos(DbView* view, int index) {
  if (!view || index < 0 || index >= view->vw_nitems) return 0;
  const DbViewItem& it = view->vw_items[index];
  // 1.
  if (it.vi_pos < 0) return 0;
  // 2.
  bool redraw = false;
  const DbViewPos* rect = nullptr;
  DbViewTable* t = itemTableOf(view, index);
  if (t) {
    DbTableCursor c{};
    if (tblCursorOpen(view, t, &c)) {
      t->vt_curcol = static_cast<int16_t>(index);
      // A column left of the first one shown becomes the first shown, and the columns are fitted
      // again before vwTableKeepVisible looks at the rest.
      if (index < t->vt_scrfirst) {
        t->vt_scrfirst = static_cast<int16_t>(index);
        vwTableFitCols(view, t);
        redraw = true;
      }
      if (vwTableKeepVisible(&c)) redraw = true;
      tblCursorClose(&c);
    }
    if (view->vw_pos && t->vt_pos >= 0 && t->vt_pos < view->vw_npos) rect = &view->vw_pos[t->vt_pos];
  } else if (view->vw_pos && it.vi_pos < view->vw_npos) {
    rect = &view->vw_pos[it.vi_pos];
  }
  if (!rect) return 0;
  const int W = view->vw_rightcol - view->vw_leftcol + 1, H = view->vw_botrow - view->vw_toprow + 1;
  if (W < 1 || H < 1) return 0;
  // 3.
  int top = rect->vp_top, left = rect->vp_left, bottom = rect->vp_bottom, right = rect->vp_right;
  // In a window of one or two rows, the first row of a nested table's box is left out, which gives
  // the space to the rows under it.
  if (H < 3 && t && !tableMode(view)) top += 1;
  // A box at least as large as the window cannot fit, so only its left and top part is aimed at.
  if (right - left + 1 >= W) right = left + W - 1;
  const bool tall = bottom - top + 1 >= H;
  if (tall) bottom = top + H - 1;
  // 4, 5.
  bool leftward, upward;
  const int h = amountFor(left, right, view->vw_leftcol, view->vw_rightcol, W, &leftward);
  const int v = amountFor(top, bottom, view->vw_toprow, view->vw_botrow, H, &upward);
  // 6.
  if (v) {
    int nt = view->vw_toprow + (upward ? -v : v);
    nt = std::max(nt, 1);
    // Stopping at row 1 can leave the item's bottom below the window; the top is then set so that
    // the bottom row just shows.
    if (!tall && nt + H - 1 < bottom) nt = bottom - H + 1;
    view->vw_toprow = static_cast<int16_t>(std::max(nt, 1));
    view->vw_botrow = static_cast<int16_t>(view->vw_toprow + H - 1);
  }
  if (h) {
    int nl = view->vw_leftcol + (leftward ? -h : h);
    nl = std::max(nl, 1);
    if (right - left + 1 < W && nl + W - 1 < right) nl = right - W + 1;
    view->vw_leftcol = static_cast<int16_t>(std::max(nl, 1));
    view->vw_rightcol = static_cast<int16_t>(view->vw_leftcol + W - 1);
  }
  if (h || v) vwFitWindow(view);
  // 7.
  const bool whole = (h && v) || (h && (h >= W / 4 || redraw)) || (v && (v >= H / 4 || redraw)) || (!h && !v && redraw);
  // A full redraw is chosen for moves in both directions, for a quarter of the window or more, or
  // when the table's columns or rows changed. In a window of 20 rows, 5 rows redraw everything and
  // 4 only scroll. The result 1 tells the caller that everything was drawn.
  if (whole) {
    vwRedraw(view, 1);
    return 1;
  }
  if (!view->vw_window || scrOutputOff) return 0;
  const CellRect r{static_cast<int16_t>(vwScreenRow(view, view->vw_toprow)),
                   static_cast<int16_t>(vwScreenCol(view, view->vw_leftcol)),
                   static_cast<int16_t>(vwScreenRow(view, view->vw_botrow)),
                   static_cast<int16_t>(vwScreenCol(view, view->vw_rightcol))};
  // The picture is shifted on the screen and only the uncovered strip is drawn, with one extra
  // column or row next to it: a shift of 3 to left column 10 draws columns 10 to 13.
  if (h) {
    scrScroll(leftward ? 1 : 0, h, &r, view->vw_colback);
    if (leftward)
      vwDrawRange(view, view->vw_toprow, view->vw_leftcol, view->vw_botrow, view->vw_leftcol + h, 0);
    else
      vwDrawRange(view, view->vw_toprow, view->vw_rightcol - h, view->vw_botrow, view->vw_rightcol, 0);
  } else if (v) {
    scrScroll(upward ? 3 : 2, v, &r, view->vw_colback);
    if (upward)
      vwDrawRange(view, view->vw_toprow, view->vw_leftcol, view->vw_toprow + v, view->vw_rightcol, 0);
    else
      vwDrawRange(view, view->vw_botrow - v, view->vw_leftcol, view->vw_botrow, view->vw_rightcol, 0);
  }
  return 0;
}
