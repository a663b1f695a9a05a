// The detail records of repeating tables (the records whose key begins with
// the master's link values: the first, the last, the next live one, fetched
// into the table with the wait for locks, a new one given the master's link
// values) and the calculated items of a view, computed along the view's
// calculation chain after every record change.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/msg.h"
#include "db/storage/ctindex.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_recalc.h"
#include "lang/values/number.h"
#include "lang/values/value.h"
#include "supervisor/base/state.h"

namespace {

// Detail lookup works in two stages: a link key is built into a buffer, then the current index is
// walked until an entry no longer compares equal to it. dbTableFindMatch and dbTableFindLast
// prepare that key; dbTableKeyStep relies on the selected key and on the link bytes left from
// before. Table records are read through dbTableRecFetch, which recomputes the row's calculated
// columns or empties them. A whole view is recalculated from dbCalcFieldsUpdate, which goes from
// item to item with dbCalcChainStep. The scratch key buffer, the pending fetch request and the
// calculation stack are shared, so these functions are not reentrant across threads.
uint8_t dbTableLinkScratch[CT_KEY_BUF];

// The link-key buffer of a table (a shared one in table mode).
uint8_t* linkBuf(DbViewTable* t) { return t->vt_key ? t->vt_key : dbTableLinkScratch; }

// A view of n files has n - 1 usable relations: with vw_nfiles at 3, indexes 0 and 1 pass and 2
// gives null. Callers take null as a table without details.
DbViewRelation* relOf(DbView* view, DbViewTable* t) {
  if (!view->vw_rels || t->vt_rel < 0 || t->vt_rel + 1 >= view->vw_nfiles) return nullptr;
  return &view->vw_rels[t->vt_rel];
}

DbHandle* tableHandle(DbView* view, DbViewTable* t) {
  return t->vt_fileslot == DB_NO_FILE ? nullptr : dbViewHandle(view, t->vt_fileslot);
}

// Pending records have negative numbers down to pendingLow. With pendingLow at -3, the numbers -3
// to -1 qualify, while -4 and 0 do so only when the buffer is locked.
int isPendingOrHeld(const DbHandle* h, const DbRecBuf* b) {
  return b && ((b->recNumber < 0 && b->recNumber >= h->pendingLow) || b->locked);
}

// The link to the next item is header word 6, read as a signed 16-bit number so that 0xFFFF
// becomes -1. An item without an expression, or a link outside the view, ends the chain as well.
int chainNext(DbView* view, int i) {
  const DbViewItem& it = view->vw_items[i];
  if (!it.vi_calc || !it.vi_calc->ic_expr) return -1;
  const int n = static_cast<int16_t>(it.vi_calc->ic_expr->ie_words[6]);
  return n >= 0 && n < view->vw_nitems ? n : -1;
}

// Only items that own their value are emptied. vt_lastcol is inclusive, and a negative vt_firstcol
// means there are no columns to visit.
void calcValuesEmpty(DbView* view, DbViewTable* t) {
  for (int j = t->vt_firstcol; j >= 0 && j <= t->vt_lastcol && j < view->vw_nitems; ++j) {
    DbViewItem& it = view->vw_items[j];
    if ((it.vi_flags & DB_ITEM_OWNVALUE) && it.vi_calc && it.vi_calc->ic_value) it.vi_calc->ic_value->iv_kind = DB_V_EMPTY;
  }
}

// Runs item i's expression and stores the value into the item.
void calcItemEval(DbView* view, int i) {
  DbViewItem& it = view->vw_items[i];
  DbItemExpr* e = it.vi_calc ? it.vi_calc->ic_expr : nullptr;
  if (!e || !e->ie_code || (e->ie_words[0] & 0x0030)) return;  // a text, not code
  dbExprEvalItem(e->ie_code, e->ie_words[4], view, i);
  // Both flag words are saved because the store below needs the item unprotected and the view
  // marked as storing a calculation.
  const uint16_t flags = it.vi_flags;
  const uint16_t storing = view->vw_flags2 & DB_VIEW2_CALC_STORE;
  it.vi_flags = static_cast<uint16_t>(it.vi_flags & ~DB_ITEM_PROTECTED);
  view->vw_flags2 |= DB_VIEW2_CALC_STORE;
  dbViewOps.putItemValue(view, i, 0);
  dbViewOps.getItemValue(view, i, 1);
  // The stored value is read back and entered again as text. Not-available, error and empty
  // results skip this and keep what putItemValue stored.
  if (vwFetchKind != DB_V_NA && vwFetchKind != DB_V_ERROR && vwFetchKind != DB_V_EMPTY)
    dbViewOps.setItemValue(view, i, vwFetchText, vwFetchKind);
  it.vi_flags = flags;
  // Only the storing bit returns to its earlier state, so a calculation nested in another store
  // leaves the outer one's bit set. Other bits changed meanwhile survive.
  view->vw_flags2 = static_cast<uint16_t>((view->vw_flags2 & ~DB_VIEW2_CALC_STORE) | storing);
  calcPop();
}

// Item i and, for a table, the chain items after it of the same table.
void calcItemRun(DbView* view, int i, int all, DbViewTable* t) {
  if (!calcPush()) return;
  // The guard allows at most vw_nitems rounds, so a chain that loops back on itself still ends.
  for (int j = i, guard = view->vw_nitems; j >= 0 && guard-- > 0;) {
    const DbViewItem& it = view->vw_items[j];
    const DbItemExpr* e = it.vi_calc ? it.vi_calc->ic_expr : nullptr;
    // Without all, items backed by a field are passed over and keep their stored value. Excluded
    // expressions are skipped in both modes.
    if ((all || !(it.vi_flags & DB_ITEM_FIELD)) && e && !(e->ie_words[0] & DB_CALC_EXCLUDED)) calcItemEval(view, j);
    if (!t) break;
    j = chainNext(view, j);
    if (j < 0 || dbItemTable(view, j) != t) break;
  }
  calcPop();
}

// Every detail record of the master, fetched with lock, recomputed and
// written back; 0 when a fetch or a write failed.
int tableRecalcAll(DbView* view, int i, DbViewTable* t, DbHandle* h) {
  DbTableCursor c;
  if (!tblCursorInit(view, t, &c)) return 0;
  uint8_t scratch[CT_KEY_BUF];
  uint8_t* key = c.key ? c.key : scratch;
  int ok = 1;
  for (int32_t p = dbTableFindMatch(view, t, 1, key); p > 0; p = dbTableKeyStep(view, t, 1, 1, key)) {
    if (!dbTableRecFetchRetry(view, t, p, 1)) {
      ok = 0;
      break;
    }
    // With all set, field-backed columns are recomputed too, which is why the record is fetched
    // with a lock and written back.
    calcItemRun(view, i, 1, t);
    if (!dbRecWrite(h, 0)) {
      ok = 0;
      break;
    }
    dbRecRelease(h);
    // The next dbTableKeyStep walks whichever key is current, so the saved key context must be
    // back in place in case the calculation or the write selected another.
    dbKeyCtxRestore(&c.keySave);
  }
  // After a full pass the table returns to its starting record without a lock. After a failure no
  // such fetch is made.
  if (ok) dbTableRecFetchRetry(view, t, c.start, 0);
  tblCursorClose(&c);
  return ok;
}

struct TableFetchState {
  DbView* view;
  DbViewTable* table;
  int32_t position;
  int lock;
};
TableFetchState dbTableFetchState;

int tableFetchTry(void*) {
  // The request is copied before the fetch, because calculations run by the fetch may start
  // another retry that overwrites the shared one.
  const TableFetchState s = dbTableFetchState;
  return dbTableRecFetch(s.view, s.table, s.position, s.lock);
}

}  // namespace

int32_t dbTableFindMatch(DbView* view, DbViewTable* t, int live, uint8_t* out) {
  DbViewRelation* r = relOf(view, t);
  DbHandle* h = tableHandle(view, t);
  if (!r || !h) return 0;
  DbKeyDef* k = dbRelKeySelect(view, t);
  uint8_t* link = linkBuf(t);
  // The link bytes remain in the table's buffer and bound the walks of dbTableKeyStep, both below
  // and in later steps.
  if (k) dbLinkKeyBuild(view, r, link);
  int32_t p = dbRelPosFind(view, r, out);
  if (p > 0 && k) {
    // The search may land on an entry of another master, so only one that compares equal to the
    // link counts. If that record is not in the wanted live state, the walk goes forward to the
    // first one that is.
    if (ctKeyCompare(ctGlobalContext, out, link) != 0)
      p = 0;
    else if (dbRecIsLive(h, p) != live)
      p = dbTableKeyStep(view, t, 1, live, out);
  } else if (p > h->fileState->recCount) {
    p = 0;
  }
  h->noRecord = p <= 0 ? 1 : 0;
  return p > 0 ? p : 0;
}

// Moves forward with dir 1 and back with dir 0. The caller must have selected the relation's key
// and built the link key. The walk runs on a scratch copy, so key changes only when a record is
// returned and keeps its old position on 0.
int32_t dbTableKeyStep(DbView* view, DbViewTable* t, int dir, int live, uint8_t* key) {
  CtIndexContext* ctx = ctGlobalContext;
  DbHandle* h = tableHandle(view, t);
  if (!ctx || !ctx->curKeyDef || !h) return 0;
  const size_t len = static_cast<size_t>(dbKeyLength(ctx->curKeyDef));
  uint8_t scratch[CT_KEY_BUF];
  std::memcpy(scratch, key, len);
  const uint8_t* link = linkBuf(t);
  // A walk longer than the file has records meets a damaged key file.
  for (int32_t guard = h->fileState->recCount + 1; guard-- > 0;) {
    int32_t p = dbKeyAdjacent(dir, scratch, scratch);
    if (p <= 0 || ctKeyCompare(ctx, scratch, link) != 0) return 0;
    const int state = dbRecIsLive(h, p);
    // A negative state is a failed check rather than a deleted record, so it ends the walk instead
    // of being skipped.
    if (state < 0) return 0;
    if (state != live) continue;
    if (fileStatus != 0) return 0;
    std::memcpy(key, scratch, len);
    return p;
  }
  return 0;
}

int32_t dbTableFindLast(DbView* view, DbViewTable* t, uint8_t* out) {
  DbViewRelation* r = relOf(view, t);
  DbHandle* h = tableHandle(view, t);
  if (!r || !h) return 0;
  DbKeyDef* k = dbRelKeySelect(view, t);
  CtIndexContext* ctx = ctGlobalContext;
  if (!k || !ctx) return 0;
  uint8_t* link = linkBuf(t);
  dbLinkKeyBuild(view, r, link);
  const size_t len = static_cast<size_t>(dbKeyLength(k));
  uint8_t scratch[CT_KEY_BUF];
  // Looks for the first entry beyond the link group and steps back from it. With entries A1, A2,
  // B1 and link A, the search lands on B1 and the step back gives A2.
  int32_t p = ctSearchGreater(ctx, k->keyNumber, link, scratch);
  if (p > 0) {
    std::memcpy(out, scratch, len);
    return dbTableKeyStep(view, t, 0, 1, out);
  }
  // Nothing lies beyond the group, so it can only be at the end of the index. The last entry is
  // then itself a candidate and is tested before any step back.
  p = ctSearchLast(ctx, k->keyNumber, scratch);
  if (p <= 0 || ctKeyCompare(ctx, scratch, link) != 0) return 0;
  std::memcpy(out, scratch, len);
  if (dbRecIsLive(h, p) == 1) return p;
  return dbTableKeyStep(view, t, 0, 1, out);
}

int dbTableStep(DbView* view, DbViewTable* t, int dir, int lock) {
  if (view->vw_flags & DB_VIEW_DEFCOPY) return 0;
  // Other work may have changed the current key since the last step, and dbTableKeyStep reads that
  // key.
  dbRelKeySelect(view, t);
  int32_t p = dbTableKeyStep(view, t, dir, 1, t->vt_key2 ? t->vt_key2 : linkBuf(t));
  return p > 0 ? dbTableRecFetchRetry(view, t, p, lock) : 0;
}

int dbTableStepSync(DbView* view, DbViewTable* t, int dir, int lock) {
  int r = dbTableStep(view, t, dir, lock);
  // Linked files follow only a successful step; otherwise they stay with the record already shown.
  if (r) dbLinkFollow(view, 0);
  return r;
}

int dbTableRecFetch(DbView* view, DbViewTable* t, int32_t p, int lock) {
  DbHandle* h = tableHandle(view, t);
  if (!h) return 0;
  // Taken before the fetch, since fetching a new record can lower pendingLow. With low at -2,
  // asking for -3 means a new record, which receives its link values before the columns are
  // calculated.
  const int16_t low = h->pendingLow;
  if (!dbRecFetch(h, p, lock)) {
    calcValuesEmpty(view, t);
    return 0;
  }
  if (p < low) dbLinkFieldsInit(view, relOf(view, t));
  const DbRecBuf* b = h->curBuf;
  if (b->recNumber != 0 && b->recNumber >= h->pendingLow) {
    for (int j = t->vt_firstcol; j >= 0 && j <= t->vt_lastcol && j < view->vw_nitems; ++j)
      if (view->vw_items[j].vi_flags & DB_ITEM_CALC) {
        // One call from the first calculated column is enough, because calcItemRun follows the
        // chain through the rest of this table.
        calcItemRun(view, j, 0, t);
        break;
      }
  } else {
    calcValuesEmpty(view, t);
  }
  return 1;
}

int dbTableRecFetchRetry(DbView* view, DbViewTable* t, int32_t p, int lock) {
  dbTableFetchState = {view, t, p, lock};
  if (dbLockRetry(tableFetchTry, nullptr, SysSettings[SET_RECORD_LOCK_WAIT], 1, 1)) return 1;
  // When the lock could not be had, the record is still read without one so that its contents are
  // available. The result stays 0 because the caller did not get the lock.
  if (fileStatus == FST_LOCK) dbTableRecFetch(view, t, p, 0);
  return 0;
}

void dbTablesInvalidate(DbView* view) {
  for (int i = 0; i < view->vw_ntables; ++i) view->vw_tables[i].vt_redraw = 1;
}

void dbLinkFieldsInit(DbView* view, DbViewRelation* r) {
  if (!r) return;
  const int slot = dbRelSlot(view, r);
  DbHandle* h = dbViewHandle(view, slot);
  // Stored records have positive numbers and keep the link values they hold; only new or blank
  // ones are filled.
  if (!h || !h->curBuf || h->curBuf->recNumber > 0) return;
  // The view's flags and the file's mark are put back at the end, so filling in link values does
  // not by itself count as a change.
  const uint16_t flags = view->vw_flags;
  const uint8_t mark = view->vw_filemarks ? view->vw_filemarks[slot] : 0;
  if (DbKeyDef* k = dbLinkKeySelect(view, r)) {
    DbKeyCtxSave save;
    dbKeyCtxSave(&save);
    for (int i = 0; r->vr_linkitems && r->vr_linkitems[i] != -1 && i <= DB_KEY_SEGMENTS; ++i) {
      // More link items than key segments: with two segments, the first two values are stored and
      // the third brings the message.
      if (i >= k->segCount) {
        // A format with the related database's name.
        std::string text = msgGetText(DBM_LINK_TOO_LONG, nullptr);
        const size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, h->fileState->stem);
        dbUp.msgBoxText(text.c_str());
        break;
      }
      dbViewOps.getItemValue(view, r->vr_linkitems[i], 1);
      if (!calcPush()) break;
      dbViewOps.pushItemValue();
      dbFieldStoreTop(h, k->segFields[i]);
      calcPop();
      // Reading an item or storing a field may move the key context, so it is restored after each
      // segment.
      dbKeyCtxRestore(&save);
    }
  }
  view->vw_flags = flags;
  if (view->vw_filemarks) view->vw_filemarks[slot] = mark;
}

// Stores the top of the calculation stack in field f of the current buffer and sets the matching
// state byte. Returns 0, with the field untouched, for a bad index or a value type not handled
// here.
int dbFieldStoreTop(DbHandle* h, int f) {
  if (!h || !h->curBuf || f < 0 || f >= h->fileState->fieldCount) return 0;
  const DbFieldDef& d = h->fields[f];
  uint8_t* p = h->curBuf->data + d.offset;
  uint8_t& state = h->curBuf->states[f];
  const int text = dbTypeIsText(d.type);
  const CalcValue* top = calcTop;
  switch (top->type) {
    case CV_NUMBER:
      if (text) {
        char buf[MATH_G_SIZE];
        recalcResultText(buf, sizeof buf, -1);
        // A text field occupies d.length + 1 bytes: with length 10, ten characters and the closing
        // zero fit, and longer text is cut.
        std::snprintf(reinterpret_cast<char*>(p), static_cast<size_t>(d.length) + 1, "%s", buf);
        state = DB_V_TEXT;
      } else {
        std::memcpy(p, &top->v.num, 8);
        state = DB_V_NUMBER;
      }
      return 1;
    case CV_STRING: {
      const char* s = top->v.str.ptr ? top->v.str.ptr : "";
      if (text) {
        std::snprintf(reinterpret_cast<char*>(p), static_cast<size_t>(d.length) + 1, "%s", s);
        state = DB_V_TEXT;
      } else if (!*s) {
        p[0] = 0;
        state = DB_V_EMPTY;
      } else {
        // A number field keeps numbers: the text is read with the configured
        // decimal separator and stored as a number.
        char copy[256];
        std::snprintf(copy, sizeof copy, "%s", s);
        const double v = mathParseNumber(copy);
        std::memcpy(p, &v, 8);
        state = DB_V_NUMBER;
      }
      return 1;
    }
    // Only the state changes; the data bytes keep their former contents and have no meaning under
    // this state.
    case CV_NA: state = DB_V_NA; return 1;
    case CV_ERROR:
      p[0] = static_cast<uint8_t>(top->v.err);
      state = DB_V_ERROR;
      return 1;
    case CV_BLANK:
      p[0] = 0;
      state = DB_V_EMPTY;
      return 1;
    default: return 0;
  }
}

// For a column item vi_pos is the index of its table. In table mode the answer is null for every
// item, so callers then treat columns as plain items.
DbViewTable* dbItemTable(DbView* view, int item) {
  if ((view->vw_flags & DB_VIEW_TABLE_MODE) || item < 0 || item >= view->vw_nitems) return nullptr;
  const DbViewItem& it = view->vw_items[item];
  if (!(it.vi_flags & DB_ITEM_COLUMN) || it.vi_pos < 0 || it.vi_pos >= view->vw_ntables) return nullptr;
  return &view->vw_tables[it.vi_pos];
}

CalcValue* dbExprEvalView(const uint8_t* code, size_t len, DbView* view) {
  // The previous view is put back afterwards, so an expression that triggers another evaluation
  // continues in its own view.
  DbView* saved = dbEvalView;
  dbEvalView = view;
  CalcValue* r = calcEvalCompiled(code, len);
  dbEvalView = saved;
  return r;
}

CalcValue* dbExprEvalItem(const uint8_t* code, size_t len, DbView* view, int item) {
  const int16_t saved = dbCurItem;
  dbCurItem = static_cast<int16_t>(item);
  CalcValue* r = dbExprEvalView(code, len, view);
  dbCurItem = saved;
  return r;
}

// Computes item i and returns the item to continue with, or -1 at the end of the chain or after a
// failed table pass.
int dbCalcChainStep(DbView* view, int i, int all) {
  if (i < 0 || i >= view->vw_nitems) return -1;
  DbViewTable* t = dbItemTable(view, i);
  const int slot = t ? t->vt_fileslot : view->vw_items[i].vi_fileslot;
  DbHandle* h = slot == DB_NO_FILE ? nullptr : dbViewHandle(view, slot);
  if (all && t) {
    DbRecBuf* kept = h ? h->curBuf : nullptr;
    if (h && view->vw_filemarks && (view->vw_filemarks[slot] & DB_FILE_TABLE)) {
      // A posting's write-back leaves the table's records as they are.
      if (!dbPostingFlag && !tableRecalcAll(view, i, t, h)) return -1;
    } else if (h) {
      // Without the table mark, only buffers in memory that are pending or locked are recomputed.
      // Each becomes the current buffer in turn because evaluation works on curBuf, which is put
      // back afterwards.
      for (DbRecBuf* b = h->bufList; b; b = b->next) {
        h->curBuf = b;
        if (isPendingOrHeld(h, b)) calcItemRun(view, i, all, t);
      }
    }
    if (h) h->curBuf = kept;
  } else if (h) {
    if (isPendingOrHeld(h, h->curBuf)) calcItemRun(view, i, all, t);
  } else {
    calcItemRun(view, i, all, t);
  }
  int next = chainNext(view, i);
  // The table's remaining items were already covered by calcItemRun. For a chain 4, 5, 6, 9 with 4
  // to 6 in one table, the step from 4 returns 9.
  for (int guard = view->vw_nitems; t && next >= 0 && dbItemTable(view, next) == t && guard-- > 0;)
    next = chainNext(view, next);
  return next;
}

void dbCalcFieldsUpdate(DbView* view, int all) {
  if (!view || (view->vw_flags2 & DB_VIEW2_CALC_HELD)) return;
  // A view with a twin has the twin's chain run in its place, and the twin's modified flag is
  // carried back at the end.
  DbView* t = view->vw_twin ? view->vw_twin : view;
  if (t->vw_flags2 & DB_VIEW2_CALC_HELD) return;
  t->vw_flags2 |= DB_VIEW2_CALC_HELD;  // also keeps the chain from running again inside itself
  for (int i = t->vw_calcfirst, guard = t->vw_nitems; i >= 0 && guard-- >= 0;) i = dbCalcChainStep(t, i, all);
  t->vw_flags2 = static_cast<uint16_t>(t->vw_flags2 & ~DB_VIEW2_CALC_HELD);
  if (t != view && (t->vw_flags & DB_VIEW_MODIFIED)) view->vw_flags |= DB_VIEW_MODIFIED;
}
