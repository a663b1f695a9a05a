// GO TO, ORDER, RECALC, LINK and UNLINK.
// Record moves save the view's record positions first, so that the view run
// time can go back to them; every move goes through dbRecSkipSync, which
// writes the record back and brings linked detail views along.
#include "db/commands/dbnavcmd.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/commands/dbsetup.h"
#include "db/services/dbcmdhelp.h"
#include "db/services/dbpaint.h"
#include "db/services/dbtabdraw.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/dbfield.h"
#include "db/views/dbwindow.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwdraw.h"
#include "db/views/vwentry.h"
#include "db/views/vwfocus.h"
#include "db/views/vwscroll.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/loop/super.h"

namespace {

// Takes one byte and moves the stream on, so it must run before any prm call reads the parameters
// behind it. A null cursor reads as 0, which selects the repeating table in GO TO and natural
// order in ORDER.
int navByte() { return cmdCursor ? *cmdCursor++ : 0; }

int navTableMode(const DbView* v) { return v && (v->vw_flags & DB_VIEW_TABLE_MODE) ? 1 : 0; }

// Both pointers are cleared after the free, so the window never keeps a scroll bar that no longer
// exists while it is painted again.
void navBarsFree(DbView* v) {
  if (!v || !v->vw_window) return;
  sbFree(v->vw_window->ww_vscroll);
  sbFree(v->vw_window->ww_hscroll);
  v->vw_window->ww_vscroll = v->vw_window->ww_hscroll = nullptr;
}

// Slot 0 is the view's primary file. Callers rely on this test before they use
// vw_files[0]->fileState without a check of their own.
int navHasFiles(const DbView* v) { return v && v->vw_nfiles && v->vw_files && v->vw_files[0]; }

// 1 while the view's primary record is being edited.
int navEditing(const DbView* v) {
  DbHandle* h = dbViewHandle(v, 0);
  return h && h->curBuf && h->curBuf->locked;
}

// The last component of a path.
const char* navBase(const char* path) {
  // Both kinds of slash count, so a\b/c.vw gives c.vw. A name without a folder comes back whole,
  // and one ending in a slash gives an empty text.
  const char* b = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') b = p + 1;
  return b;
}

// The first view other than skip (and its twin) whose file name with
// extension is name's (folders and case ignored), or null.
DbView* navViewNamed(const char* name, const DbView* skip = nullptr) {
  if (!name) return nullptr;
  const char* want = navBase(name);
  for (DbView* v = dbViewList; v; v = v->vw_next) {
    if (skip && (v == skip || v == skip->vw_twin)) continue;
    if (strCompareNoCase(navBase(v->vw_name), want) == 0) return v;
  }
  return nullptr;
}

void navStatus() { dbStatusHook(0, 0); }

}  // namespace

// ---- GO TO ---------------------------------------------------------------------------

// The move of sub-operations 3 to 5, 11 and 12 once the step is known.
static int navMove(DbView* v, int32_t step) {
  if (navTableMode(v)) dbTableAnchor(v);
  return dbRecSkipSync(v, step, 1, 0);
}

// In table mode only the sign of step counts: anything above 0 sends one table key, the rest the
// other. A table-mode view that is not the current one, or has no tables, moves through its
// records by the full step like an ordinary view.
int dbGotoStep(DbView* v, int step) {
  if (!v || !navHasFiles(v)) {
    dbUp.message(DBM_NO_DB, DB_MSG_ERROR, nullptr);
    return 0;
  }
  // A view shown as one table steps through its table's own key handling.
  if (navTableMode(v) && v == dbCurView && v->vw_ntables) return vwTableKey(v, step > 0 ? 320 : 319);
  dbRecPosSave(v);
  return navMove(v, step);
}

int dbGotoRecord(DbView* v, int32_t n) {
  if (!v || !navHasFiles(v)) {
    dbUp.message(DBM_NO_DB, DB_MSG_ERROR, nullptr);
    return 0;
  }
  DbViewOrder& o = v->vw_order;
  // For natural and key order the upper limit is taken anew from the first file at each call. A
  // selection keeps its own count, so n is then a place within the selection, not a record number
  // of the file.
  if (o.kind != DB_ORDER_SELECTION) o.count = v->vw_files[0]->fileState->recCount;
  if (n < 1 || n > o.count) {
    msgError(DBM_GOTO_RANGE);
    return 0;
  }
  dbRecPosSave(v);
  int32_t step;
  if (o.kind == DB_ORDER_KEY) {
    // Key order takes n as a record position and goes on from its key.
    o.ordinal = n;
    // A zero step makes the new ordinal take effect without moving off it. The navMove below then
    // also gets 0, so the record is not left again.
    dbRecSkipSync(v, 0, 0, 0);
    step = 0;
  } else {
    // Natural order and selections move by distance: from ordinal 12 to n = 5 the step is -7, and
    // n = 12 gives 0.
    step = n - o.ordinal;
  }
  return navMove(v, step);
}

// The first table whose name matches, case ignored, is taken. An empty name returns 0 without a
// message, an unknown one is reported.
int dbGotoTable(const char* name) {
  DbView* v = dbCurView;
  if (!v || !name || !*name) return 0;
  DbViewTable* found = nullptr;
  for (int i = 0; i < v->vw_ntables && !found; ++i) {
    if (strCompareNoCase(v->vw_tables[i].vt_name, name) == 0) found = &v->vw_tables[i];
  }
  if (!found) {
    msgError(DBM_GOTO_NO_TABLE);
    return 0;
  }
  // The old focus is dropped only once the table is found, so a wrong name leaves the focus where
  // it was.
  dbTableFocusClear();
  // The cursor column may not lie before the table's first column; it is raised before vwCheckPos
  // brings that column into view.
  if (found->vt_curcol < found->vt_firstcol) found->vt_curcol = found->vt_firstcol;
  vwCheckPos(v, found->vt_curcol);
  navBarsFree(v);
  dbPaintFrame(v, 1, 0);
  dbTableFocusSet(v, found);
  return 1;
}

int dbGotoView(const char* fileName) {
  DbView* target = fileName ? navViewNamed(fileName) : nullptr;
  if (!target) {
    msgError(DBM_GOTO_NO_VIEW);
    return 0;
  }
  dbTableFocusClear();
  DbView* cur = dbCurView;
  if (target == cur) {
    dbPaintFrame(cur, 1, 1);
  } else {
    // Only a change to another view is refused during editing; going to the view already current
    // just repaints it.
    if (navEditing(cur)) {
      msgError(DBM_GOTO_EDITING);
      return 0;
    }
    if (!vwShowInWindow(target)) {
      msgError(DBM_NO_MEMORY);
      return 0;
    }
    // The current view is read again because vwShowInWindow may have changed it. The zero step
    // then brings the record and its linked details up to date without moving.
    DbView* shown = dbCurView;
    if (navHasFiles(shown)) dbRecSkipSync(shown, 0, 0, 0);
    dbRepaintWindows(shown, 1, 0);
  }
  dbViewTableFocus(dbCurView);
  return 1;
}

// Sub-operation 7 goes to the window with the given number; 8 goes to the next higher number and 9
// to the next lower, both wrapping round. With windows 1, 2 and 4, 8 leads from 2 to 4 and from 4
// to 1, while 9 leads from 1 to 4.
int dbGotoWindow(int sub, int number) {
  DbView* cur = dbCurView;
  if (!cur) return 0;
  navBarsFree(cur);
  const int now = cur->vw_window ? cur->vw_window->ww_frame : 0;
  int target = number;
  if (sub != 7) {
    // best is the nearest number on the wanted side of now. extreme is the lowest number for 8 and
    // the highest for 9, and is used for the wrap when nothing lies on that side.
    int best = -1, extreme = -1;
    for (DbView* v = dbViewList; v; v = v->vw_next) {
      if (!v->vw_window) continue;
      const int n = v->vw_window->ww_frame;
      if (sub == 8) {
        if (n > now && (best < 0 || n < best)) best = n;
        if (extreme < 0 || n < extreme) extreme = n;
      } else {
        if (n < now && (best < 0 || n > best)) best = n;
        if (extreme < 0 || n > extreme) extreme = n;
      }
    }
    target = best >= 0 ? best : extreme;
  }
  DbView* to = nullptr;
  for (DbView* v = dbViewList; v && !to; v = v->vw_next)
    if (v->vw_window && v->vw_window->ww_frame == target) to = v;
  if (!to) {
    msgError(DBM_GOTO_NO_WINDOW);
    return 0;
  }
  dbTableFocusClear();
  // The hand-over needs two different views that both have a window, and it is done while cur is
  // still the current view.
  if (dbZoomSave && to != cur && cur->vw_window && to->vw_window) dbZoomHandOver(cur, to);
  vwSetCurrent(to);
  if (dbZoomSave) {
    dbRepaintWindows(to, 1, 0);
  } else {
    dbPaintFrame(to, 1, 1);
    if (cur != to) dbPaintFrame(cur, 1, 1);
  }
  // A record being edited is left alone, because the sync would write it back even with a zero
  // step.
  if (navHasFiles(to) && !navEditing(to)) dbRecSkipSync(to, 0, SysSettings[SET_DISPLAY_ON] ? 1 : 0, 0);
  dbViewTableFocus(to);
  navStatus();
  return 1;
}

int dbGotoCanvasRow(DbView* v, int n) {
  if (!v || n < 1) return 0;
  // h is the distance between the top and bottom row, one less than the number of rows shown. It
  // is kept, so the window changes place but not height.
  const int h = v->vw_botrow - v->vw_toprow;
  const int rows = v->vw_rows;
  int first;
  // Near the end the last rows fill the window: with 100 rows and h = 20, n = 90 gives rows 80 to
  // 100. The test h < rows keeps a canvas shorter than the window out of this branch, where first
  // would be zero or negative.
  if (n > rows - h && h < rows) {
    first = rows - h;
  } else {
    if (n > rows) n = rows;
    // Elsewhere the row is centred: with h = 20, n = 50 gives rows 40 to 60. For n = 5 the result
    // is -5, which is raised to 1.
    first = n - h / 2;
    if (first < 1) first = 1;
  }
  v->vw_toprow = static_cast<int16_t>(first);
  v->vw_botrow = static_cast<int16_t>(first + h);
  v->vw_currow = static_cast<int16_t>(n);
  vwRedraw(v, 1);
  return 1;
}

// Each case reads just the parameters that belong to it, in stream order.
int dbGotoCmd(int) {
  const int sub = navByte();
  DbView* v = dbCurView;
  switch (sub) {
    case 0: {
      const char* name = prmText();
      return dbGotoTable(name ? name : "");
    }
    case 1: return v ? vwScrollKey(v, 337) : 0;
    case 2: return v ? vwScrollKey(v, 329) : 0;
    case 3: return dbGotoStep(v, 1);
    case 4: return dbGotoStep(v, -1);
    case 5: return dbGotoRecord(v, static_cast<int32_t>(prmNumber()));
    case 6: {
      FileRec file{};
      file.handle = -1;
      if (!prmFileName("vw?", &file)) {
        msgError(DBM_GOTO_BAD_NAME);
        return 0;
      }
      return dbGotoView(file.path);
    }
    case 7: return dbGotoWindow(7, static_cast<int16_t>(prmInt()));
    case 8:
    case 9: return dbGotoWindow(sub, 0);
    case 10: return dbGotoCanvasRow(v, static_cast<int16_t>(prmInt()));
    case 11:
    case 12: {
      // These two step a view given by its file name, which need not be the current one.
      const char* name = prmText();
      DbView* named = name ? navViewNamed(name) : nullptr;
      if (!named) {
        dbUp.message(DBM_GOTO_NO_NAMED, DB_MSG_ERROR, name ? name : "");
        return 0;
      }
      return dbGotoStep(named, sub == 11 ? 1 : -1);
    }
    case 13: return v ? vwScrollKey(v, 375) : 0;
    case 14: return v ? vwScrollKey(v, 373) : 0;
    default: return 0;
  }
}

// ---- ORDER ---------------------------------------------------------------------------

int dbOrderBy(int sub, const char* name) {
  DbView* v = dbCurView;
  if (!v || !navHasFiles(v)) {
    dbUp.message(DBM_NO_DB, DB_MSG_ERROR, nullptr);
    return 0;
  }
  int result = 1;
  if (sub == 1) {
    dbOrderSet(v, DB_ORDER_SELECTION, 0, name);
  } else if (sub == 2) {
    DbFieldRef ref{};
    DbFieldRef* list = &ref;
    DbHandle* h = nullptr;
    int field = -1;
    // The order of the tests matters: dbItemFileField fills h and field, and the range check must
    // pass before field is used as an index into h->fields.
    const bool found = name && dbScanFieldName(name) && dbValidateFieldList(&list, 1) == 1 && ref.view == v &&
                       dbItemFileField(v, ref.item, &h, &field) && h && field >= 0 &&
                       field < h->fileState->fieldCount && (h->fields[field].flags & DB_FIELD_KEYED);
    if (!found) {
      msgError(DBM_ORDER_NOT_KEY);
      dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
      result = 0;
    } else if (strCompareNoCase(h->fileState->stem, v->vw_files[0]->fileState->stem) != 0) {
      // The view is walked through its primary file, so a key of one of its other files cannot
      // order it. The files are compared by stem, case ignored.
      msgError(DBM_ORDER_OTHER_DB);
      dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
      result = 0;
    } else {
      dbOrderSet(v, DB_ORDER_KEY, field, nullptr);
    }
  } else {
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  }
  dbRepaintWindows(v, 1, 1);
  navStatus();
  return result;
}

int dbOrderCmd(int) {
  const int sub = navByte();
  const char* name = sub == 0 ? nullptr : prmText();
  char copy[CMD_TEXT_BUF];
  std::snprintf(copy, sizeof copy, "%s", name ? name : "");
  return dbOrderBy(sub, copy);
}

// ---- RECALC --------------------------------------------------------------------------

int dbRecalcAll() {
  DbView* v = dbCurView;
  if (!v) return 0;
  // The calculated fields are looked up in the twin when there is one. A negative vw_calcfirst
  // means there are none, and the pass ends before any lock is taken.
  const DbView* t = v->vw_twin ? v->vw_twin : v;
  if (t->vw_calcfirst < 0) return 0;
  DbViewSave save;
  if (!vwSavePos(v, &save)) return 0;
  // Every record is rewritten: while no other user has a file of the view
  // open, the pass holds it whole, so records are not locked one by one (the
  // pass is the same; another user waits for its end). A file someone else
  // has open keeps its record locks.
  uint8_t heldHere[256] = {};
  const int files = v->vw_files ? v->vw_nfiles : 0;
  dbViewBuffersFlush(v);  // no record lock of this view outlives the change of lock
  // Notes which files were locked by this pass, so that the end releases those and no others.
  for (int i = 0; i < files; ++i) heldHere[i] = static_cast<uint8_t>(dbLockFileIfFree(v->vw_files[i]));
  dbRecRefresh(v, 0);
  int32_t counter = 1;
  // Starts at record 1 and steps by one until the lock or the move answers 0. A failed write or an
  // abort also leaves the loop, but still passes through the flush, the unlocking and the restored
  // position below.
  for (int ok = dbViewRecLock(v, 1, 1); ok; ok = dbRecSkipSync(v, 1, 0, 1)) {
    dbProgressCount(counter++);
    dbCalcFieldsUpdate(v, 1);
    if (!dbViewOps.writeRecord(v) || dbCheckAbort()) break;
  }
  // The last buffers must be written while the files are still held; after the unlocking another
  // user could get in between.
  dbViewBuffersFlush(v);
  for (int i = 0; i < files; ++i)
    if (heldHere[i]) dbUnlockFile(v->vw_files[i]);
  vwRestorePos(v, &save);
  vwRedraw(v, 1);
  return 1;
}

int dbRecalcCmd(int) { return dbRecalcAll(); }

// ---- LINK and UNLINK ------------------------------------------------------------------

// 1 when following the links from v reaches target.
static int navLinkReaches(DbView* v, const DbView* target) {
  // Walks the chain of details from v. If A already links to B, a link from B to A starts at A,
  // reaches B and is refused. The guard ends the walk after 64 views, so a chain that runs in a
  // circle cannot hang it.
  for (int guard = 64; v && guard-- > 0; v = v->vw_link ? v->vw_link->vl_detail : nullptr)
    if (v == target || (v->vw_twin && v->vw_twin == target)) return 1;
  return 0;
}

// The link record is shared with the view's twin: both forget it.
static void navLinksFree(DbView* v) {
  if (!v) return;
  // The twin's pointer is cleared first, while the two can still be compared; once the record is
  // freed the twin would point at released memory.
  if (v->vw_twin && v->vw_twin->vw_link == v->vw_link) v->vw_twin->vw_link = nullptr;
  vwFreeLinks(v);
}

// Takes the half-built link off the view again and returns 0, so that a caller can return its
// result directly. Message 0 fails silently.
static int navLinkFail(DbView* owner, int message) {
  if (message) msgError(message);
  navLinksFree(owner);
  return 0;
}

int dbLinkMake(const char* items, const char* detailName, const char* keyField) {
  DbView* v = dbCurView;
  // 1.
  if (dbHandleCurrent()) {
    msgError(DBM_NO_OPEN_FILE);
    return 0;
  }
  // 2.
  if (v->vw_link) {
    msgError(DBM_LINK_TWICE);
    return 0;
  }
  // 3.
  DbViewLink* link = static_cast<DbViewLink*>(memAllocZero(sizeof(DbViewLink)));
  if (!link) {
    msgError(DBM_NO_MEMORY);
    return 0;
  }
  DbView* master = v->vw_twin ? v->vw_twin : v;
  link->vl_master = master;
  // From here on the unfinished record hangs on the view and its twin, so each later failure has
  // to leave through navLinkFail; a plain return would make the next LINK fail as a second link.
  v->vw_link = link;
  if (v->vw_twin) v->vw_twin->vw_link = link;
  // 4. The link items: fields of the master, at most 16.
  DbFieldRef refs[DB_KEY_SEGMENTS];
  DbFieldRef* into = refs;
  if (!items || !dbScanFieldName(items)) return navLinkFail(v, DBM_LINK_NO_FIELD);
  DbView* views[2] = {master, nullptr};
  const int n = dbParseFieldList(views, &into, 1, DB_KEY_SEGMENTS, 1, 0);
  if (n <= 0) return navLinkFail(v, DBM_NOT_FIELD_LIST);
  // One place more than the items, for the -1 that ends the list: items 4 and 7 are stored as 4,
  // 7, -1.
  link->vl_linkitems = static_cast<int16_t*>(memAllocZero(sizeof(int16_t) * (n + 1)));
  if (!link->vl_linkitems) return navLinkFail(v, DBM_NO_MEMORY);
  for (int i = 0; i < n; ++i) link->vl_linkitems[i] = refs[i].item;
  link->vl_linkitems[n] = -1;
  // 5. The detail view: another view of that name that does not lead back here.
  DbView* detail = navViewNamed(detailName, v);
  // vl_detail of the new record is still null here, so the walk can only find links made earlier.
  if (!detail || navLinkReaches(detail, v)) return navLinkFail(v, DBM_LINK_CYCLE);
  link->vl_detail = detail;
  // 6. The key field of the detail.
  DbFieldRef key{};
  DbFieldRef* keyInto = &key;
  DbView* dviews[2] = {detail->vw_twin ? detail->vw_twin : detail, nullptr};
  if (!keyField || !dbScanFieldName(keyField) || dbParseFieldList(dviews, &keyInto, 1, 1, 1, 0) != 1)
    return navLinkFail(v, DBM_LINK_NO_FIELD);
  DbHandle* h = nullptr;
  int field = -1;
  DbKeyDef* kd = nullptr;
  if (dbItemFileField(key.view, key.item, &h, &field) && h && field >= 0) kd = dbFindKeyDef(field, h);
  if (!kd) return navLinkFail(v, DBM_LINK_NO_KEY);
  DbFieldRefItem checks[DB_KEY_SEGMENTS];
  for (int i = 0; i < n; ++i) checks[i] = {refs[i].view, refs[i].item};
  // A nonzero answer means that the link items do not fit the segments of the key.
  if (dbKeyCheckTypes(n, checks, h, kd)) return navLinkFail(v, DBM_LINK_TYPES);
  // The key must belong to the detail's primary file, since the link is stored with file slot 0
  // below.
  if (key.view->vw_items[key.item].vi_fileslot != 0) return navLinkFail(v, DBM_ORDER_OTHER_DB);
  // 7.
  link->vl_fileslot = 0;
  link->vl_keyfield = static_cast<int16_t>(field);
  link->vl_flags |= DB_REL_KEYED;
  // Follows the link at once, so it comes after all fields of the record are filled in.
  dbLinkFollow(v, 1);
  return 1;
}

int dbLinkCmd(int command) {
  if (command == 49) {
    // As in dbLinkMake, a nonzero answer is the failure case.
    if (dbHandleCurrent()) {
      msgError(DBM_NO_OPEN_FILE);
      return 0;
    }
    navLinksFree(dbCurView);
    return 1;
  }
  char items[CMD_TEXT_BUF], detail[CMD_TEXT_BUF], key[CMD_TEXT_BUF];
  // Each text is copied before the next prmText call, so it does not matter whether that call
  // reuses the buffer. Texts longer than CMD_TEXT_BUF - 1 are cut.
  const char* s = prmText();
  std::snprintf(items, sizeof items, "%s", s ? s : "");
  s = prmText();
  std::snprintf(detail, sizeof detail, "%s", s ? s : "");
  s = prmText();
  std::snprintf(key, sizeof key, "%s", s ? s : "");
  return dbLinkMake(items, detail, key);
}
