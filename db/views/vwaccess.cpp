// View accessors: items by name and field, an item's type, stored size and
// number format, views by file name, the save and restore of a view's order
// and positions, and the loops over a view's parts and over the open views.
// A save never keeps the order's selection file or key buffer: restoring sets
// the order again from its kind, key field and selection file name.
#include "db/views/vwaccess.h"

#include <cstdio>
#include <cstring>

#include "core/chartab.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwvalue.h"
#include "lang/values/value.h"

// Item look-ups turn a name or a file field into an index in the view's item array, and the type,
// size and format getters take that index and answer 0 for one out of range. vwSavePos allocates a
// snapshot, vwSavePosFill writes the positions into it, and vwRestorePos sets the order before
// handing over to vwRestorePosOnly, which moves the files and frees the snapshot's arrays. The
// part and view loops stop when the callback returns 0, whereas vwForEachTableRecord stops on a
// nonzero error code. The item search here runs backwards, so of two items with equal names the
// later one wins.
int vwFindItem(DbView* view, const char* name) {
  if (!view || !view->vw_items || !name) return -1;
  for (int i = view->vw_nitems - 1; i >= 0; --i)
    if (strCompareNoCase(vwItemText(&view->vw_items[i], 0), name) == 0) return i;
  return -1;
}

const char* vwItemName(DbView* view, int n) {
  if (!view || !view->vw_items || n < 0 || n >= view->vw_nitems) return nullptr;
  return vwItemText(&view->vw_items[n], 0);
}

// Runs forwards, so the first visible item showing the field is returned; hidden items are passed
// over even when they match.
int vwFindFieldItem(DbView* view, int slot, int fieldno) {
  if (!view || !view->vw_items) return -1;
  for (int i = 0; i < view->vw_nitems; ++i) {
    const DbViewItem& it = view->vw_items[i];
    if (it.vi_fileslot == slot && it.vi_fieldno == fieldno && !(it.vi_flags & DB_ITEM_HIDDEN)) return i;
  }
  return -1;
}

const char* vwFileFieldName(DbView* view, int fieldno) {
  if (!view) return nullptr;
  // A view with a twin takes its items from the twin, so both the search and the name must use the
  // same view v.
  DbView* v = view->vw_twin ? view->vw_twin : view;
  const int i = vwFindFieldItem(v, 0, fieldno);
  return i < 0 ? nullptr : vwItemName(v, i);
}

int vwItemType(DbView* view, int n) {
  if (!view || !view->vw_items || n < 0 || n >= view->vw_nitems) return 0;
  return vwItemTypeOf(&view->vw_items[n]);
}

// A field item reports the length stored in its file. When the field can't be resolved, the item
// is sized like one without a field: its width for text types (0 if negative), otherwise 8.
int vwItemSize(DbView* view, int n) {
  if (!view || !view->vw_items || n < 0 || n >= view->vw_nitems) return 0;
  const DbViewItem& it = view->vw_items[n];
  if (it.vi_flags & DB_ITEM_FIELD) {
    DbHandle* h = nullptr;
    int f = -1;
    if (dbItemFileField(view, n, &h, &f) && h && f >= 0 && f < h->fileState->fieldCount) return h->fields[f].length;
  }
  return vwTypeIsText(vwItemTypeOf(&it)) ? (it.vi_width > 0 ? it.vi_width : 0) : 8;
}

uint16_t vwItemNumFormat(DbView* view, int n) {
  if (!view || !view->vw_items || n < 0 || n >= view->vw_nitems) return 0;
  uint16_t word = 0;
  return fmtParseSpec(vwItemFormat(&view->vw_items[n]), &word, nullptr) < 0 ? 0 : word;
}

DbView* vwFindByName(const char* name) {
  if (!name) return nullptr;
  const char* base = std::strrchr(name, '/');
  base = base ? base + 1 : name;
  // Only a dot after the last slash selects the file-name search: "a.b/orders" is searched by view
  // name, "a/orders.x" by file name. Either way the full name is passed, not the base.
  return std::strchr(base, '.') ? dbViewFindByFileName(name) : dbViewFindByName(name);
}

// ---- Position save

int vwSavePos(DbView* view, DbViewSave* save) {
  std::memset(save, 0, sizeof *save);
  save->vs_order = view->vw_order;
  save->vs_order.selFile = nullptr;
  save->vs_order.buffer = nullptr;
  // Success without arrays: vs_recpos stays null, which the fill and restore functions test before
  // touching any position.
  if (!view->vw_nfiles || !view->vw_files) return 1;
  if (view->vw_order.kind == DB_ORDER_SELECTION && view->vw_order.selFile)
    std::snprintf(save->vs_selname, sizeof save->vs_selname, "%s", view->vw_order.selFile->path);
  // One position per table plus a last one for the primary file: with 3 tables, entries 0 to 2 are
  // the tables and entry 3 the primary record.
  const size_t n = static_cast<size_t>(view->vw_ntables) + 1;
  save->vs_recpos = static_cast<int32_t*>(memAllocZero(sizeof(int32_t) * n));
  if (view->vw_ntables)
    save->vs_tablerows = static_cast<int16_t*>(memAllocZero(sizeof(int16_t) * view->vw_ntables));
  if (!save->vs_recpos || (view->vw_ntables && !save->vs_tablerows)) {
    vwFreePos(save);
    return 0;
  }
  vwSavePosFill(view, save);
  return 1;
}

// Refreshes the ordinal and positions only; order kind, key field and selection name stay as
// vwSavePos took them. The view must still have the table count the arrays were sized for. A file
// with no current record is stored as 0.
void vwSavePosFill(DbView* view, DbViewSave* save) {
  if (!save->vs_recpos) return;
  save->vs_order.ordinal = view->vw_order.ordinal;
  DbHandle* h = dbViewHandle(view, 0);
  save->vs_recpos[view->vw_ntables] = h && h->curBuf ? h->curBuf->recNumber : 0;
  for (int i = 0; i < view->vw_ntables; ++i) {
    const DbViewTable& t = view->vw_tables[i];
    DbHandle* th = dbViewHandle(view, t.vt_fileslot);
    save->vs_recpos[i] = th && th->curBuf ? th->curBuf->recNumber : 0;
    if (save->vs_tablerows) save->vs_tablerows[i] = t.vt_currow;
  }
}

void vwRestorePos(DbView* view, DbViewSave* save) {
  if (!view->vw_nfiles || !view->vw_files || !save->vs_recpos) return;
  // The flag is raised only around dbOrderSet and must be cleared again before the positions are
  // restored.
  view->vw_flags |= DB_VIEW_ORDERING;
  const DbViewOrder& o = save->vs_order;
  dbOrderSet(view, o.kind, o.keyField, o.kind == DB_ORDER_SELECTION ? save->vs_selname : nullptr);
  view->vw_flags &= static_cast<uint16_t>(~DB_VIEW_ORDERING);
  vwRestorePosOnly(view, save);
}

// Used directly, this leaves the order's kind and key field as they are. The save's arrays are
// freed on both paths, so one save serves one restore.
void vwRestorePosOnly(DbView* view, DbViewSave* save) {
  if (!view->vw_nfiles || !view->vw_files || !save->vs_recpos) {
    vwFreePos(save);
    return;
  }
  view->vw_order.ordinal = save->vs_order.ordinal;
  const int32_t primary = save->vs_recpos[view->vw_ntables];
  if (primary != 0)
    dbViewRecGoto(view, primary, 0);
  else
    dbViewBlank(view);
  // The key is copied from the current record, so this has to follow the move to the saved primary
  // record.
  if (view->vw_order.kind == DB_ORDER_KEY && view->vw_order.buffer) {
    if (DbKeyDef* k = dbOrderKeySelect(view))
      if (DbHandle* h = dbViewHandle(view, 0)) dbRecKeyCopy(h, k, view->vw_order.buffer, 0);
  }
  for (int i = 0; i < view->vw_ntables; ++i) {
    DbViewTable* t = &view->vw_tables[i];
    // In table mode no table record is fetched and no link key rebuilt; just the current row and
    // the redraw mark are set.
    if (!(view->vw_flags & DB_VIEW_TABLE_MODE)) {
      dbTableRecFetchRetry(view, t, save->vs_recpos[i], 0);
      DbKeyDef* k = dbRelKeySelect(view, t);
      DbHandle* th = dbViewHandle(view, t->vt_fileslot);
      if (k && th && t->vt_key2) dbRecKeyCopy(th, k, t->vt_key2, 0);
      // vt_rel counts from 1, with 0 meaning no relation here: in a view of 3 files, values 1 and
      // 2 pass and use vw_rels entries 0 and 1.
      if (k && t->vt_key && t->vt_rel > 0 && t->vt_rel < view->vw_nfiles && view->vw_rels)
        dbLinkKeyBuild(view, &view->vw_rels[t->vt_rel - 1], t->vt_key);
    }
    if (save->vs_tablerows) t->vt_currow = save->vs_tablerows[i];
    t->vt_redraw = 1;
  }
  vwFreePos(save);
}

void vwFreePos(DbViewSave* save) {
  if (!save) return;
  memFree(&save->vs_recpos);
  memFree(&save->vs_tablerows);
}

// ---- Loops

int vwForEachItem(DbView* view, int (*fn)(DbView*, DbViewItem*)) {
  for (int i = 0; view && view->vw_items && i < view->vw_nitems; ++i)
    if (!fn(view, &view->vw_items[i])) return 0;
  return 1;
}

// The callback gets a null partner once other runs out: with 5 items against 3, items 3 and 4 are
// passed with nullptr.
int vwForEachItemPair(DbView* view, DbView* other, int (*fn)(DbView*, DbViewItem*, DbView*, DbViewItem*)) {
  for (int i = 0; view && view->vw_items && i < view->vw_nitems; ++i)
    if (!fn(view, &view->vw_items[i], other, other && other->vw_items && i < other->vw_nitems ? &other->vw_items[i] : nullptr))
      return 0;
  return 1;
}

int vwForEachTable(DbView* view, int (*fn)(DbView*, DbViewTable*)) {
  for (int i = 0; view && view->vw_tables && i < view->vw_ntables; ++i)
    if (!fn(view, &view->vw_tables[i])) return 0;
  return 1;
}

int vwForEachTablePair(DbView* view, DbView* other, int (*fn)(DbView*, DbViewTable*, DbView*, DbViewTable*)) {
  for (int i = 0; view && view->vw_tables && i < view->vw_ntables; ++i)
    if (!fn(view, &view->vw_tables[i], other,
            other && other->vw_tables && i < other->vw_ntables ? &other->vw_tables[i] : nullptr))
      return 0;
  return 1;
}

// The callback also receives the slot's address, so it can replace or clear the handle in the view
// itself.
int vwForEachFile(DbView* view, int (*fn)(DbView*, DbHandle*, DbHandle**)) {
  for (int i = 0; view && view->vw_files && i < view->vw_nfiles; ++i)
    if (!fn(view, view->vw_files[i], &view->vw_files[i])) return 0;
  return 1;
}

int vwForEachObject(DbView* view, int (*fn)(DbView*, void*, int)) {
  if (!view) return 1;
  // At most the first 255 objects are visited, last to first. With 300 objects the first call gets
  // index 254 and the number 4 * 254 = 1016.
  const int n = view->vw_nobjects < 255 ? static_cast<int>(view->vw_nobjects) : 255;
  for (int i = n - 1; i >= 0; --i)
    if (!fn(view, view->vw_objects[i], 4 * i)) return 0;
  return 1;
}

int vwForEachView(int (*fn)(DbView*)) {
  for (DbView* v = dbViewList; v;) {
    // The successor is read before the call so that fn may free v; fn must not free that
    // successor.
    DbView* next = v->vw_next;
    if (!fn(v)) return 0;
    v = next;
  }
  return 1;
}

int vwForEachTableRecord(DbView* view, DbViewTable* table, int (*fn)(DbTableCursor*), int (*endfn)()) {
  int result = 0;
  if (!table) {
    result = 13;
  } else {
    DbTableCursor c;
    if (!tblCursorOpen(view, table, &c)) {
      result = 58;
    } else if (!tblPendingKeep(&c)) {
      // The cursor is already open at this point, so it is closed here, unlike after a failed
      // open.
      tblCursorClose(&c);
      result = 58;
    } else {
      int32_t p = tblCursorFirst(&c);
      // Stays true unless fn stops the walk. Running out of records, a failed fetch and an
      // exhausted guard all lead to endfn, whose result then becomes the outcome.
      bool ended = true;
      // Every stored record and every record being entered at most once.
      int32_t guard = c.handle ? c.handle->fileState->recCount - c.handle->pendingLow + 2 : 0;
      while (p != 0 && guard-- > 0) {
        if (!c.fetch || !c.fetch(&c, p, 0)) break;
        result = fn(&c);
        if (result) {
          ended = false;
          break;
        }
        p = tblCursorStep(&c, DB_STEP_FORWARD);
      }
      if (ended) result = endfn ? endfn() : 0;
      // Runs after an early stop too, and must come before the cursor is closed.
      tblRowEmit(&c);
      tblCursorClose(&c);
    }
  }
  if (result) calcSetError(result);
  return result == 0;
}

// ---- Item names

namespace {

// A character passes a test when it shares at least one bit with the mask. With the fallback
// classes, a letter (0x4006) passes all three, a digit (0x4600) fails NAME_BEGIN, and a space
// (0x4001) passes only NAME_INSIDE.
enum : uint16_t { NAME_BEGIN = 0x8006, NAME_INSIDE = 0x4001, NAME_STRICT = 0x8606 };
const char kNeverInName[] = "[]|;.\"";

uint16_t classOf(unsigned char c) {
  if (chrClassTable) return chrClassTable[c];
  // Without the loaded table: ASCII letters and digits only.
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 0x4006;
  if (c >= '0' && c <= '9') return 0x4600;
  return c >= 32 && c < 127 ? 0x4001 : 0;
}

}  // namespace

int vwNameCharsValid(const char* text, int strict) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : "");
  // An empty or null name is accepted without a message, so a caller that needs a name must check
  // for that itself.
  if (!*s) return 1;
  if (!(classOf(s[0]) & NAME_BEGIN)) {
    dbUp.msgBox(VDM_BAD_FIRST);
    return 0;
  }
  for (int i = 0; s[i]; ++i) {
    const uint16_t cls = classOf(s[i]);
    // These characters are refused whatever class the loaded table gives them.
    const bool never = std::strchr(kNeverInName, s[i]) != nullptr;
    if (never || !(cls & NAME_INSIDE) || (strict && !(cls & NAME_STRICT))) {
      char format[256], line[300];
      std::snprintf(format, sizeof format, "%s", msgGetText(VDM_BAD_CHAR, nullptr));
      // The message text serves as the format and receives one int, the position counted from 1:
      // "ab]c" reports 3, and "a b" under strict with the fallback classes reports 2.
      std::snprintf(line, sizeof line, format, i + 1);
      dbUp.msgBoxText(line);
      return 0;
    }
  }
  return 1;
}
