// The view designer's delete commands: an item (and on request its field from
// the database definition, with the keys that use it), a whole file of the
// view, a repeating table, a free text or box, and the marked parts of a
// block. Each renumbers the placements, items, tables, relations and field
// numbers in place, so the view stays valid without being laid out again, and
// each sets the changed mark. A field deletion changes the definition in
// memory only; the end of the definition brings the files up to date.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/commands/dbkeycmd.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdlayout.h"
#include "db/design/vwdshared.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwdraw.h"
#include "db/views/vwtable.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"

// At -1 vwDeleteItem reads the choice from the command's byte at cmdCursor; 0 or 1 overrides it.
// The file and block commands set it for their run and put the old value back.
int vwDeleteFieldsToo = -1;

namespace {

// Looks for ".vws" anywhere in the name, in either case.
bool nameIsStandard(const DbView* view) {
  std::string name(view->vw_name);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.find(".vws") != std::string::npos;
}

// Removes n items from index at, their parts released; the freed tail zeroed.
// vw_nitems is left to the caller.
void itemsCut(DbView* view, int at, int n) {
  // With 10 items, at 3 and n 2, items 5 to 9 move to 3 to 7 and entries 8 and 9 are zeroed. The
  // sum needs the old vw_nitems, so the caller may lower it only afterwards.
  if (n <= 0) return;
  vwItemsFree(n, view->vw_items + at);
  const int total = view->vw_nitems;
  std::memmove(view->vw_items + at, view->vw_items + at + n, sizeof(DbViewItem) * static_cast<size_t>(total - at - n));
  std::memset(static_cast<void*>(view->vw_items + total - n), 0, sizeof(DbViewItem) * static_cast<size_t>(n));
}

// Unlike itemsCut this lowers the count itself, and it frees the list with the last placement. p
// must be a valid index; the indexes held by items and tables are left to the caller.
void posCut(DbView* view, int p) {
  std::memmove(view->vw_pos + p, view->vw_pos + p + 1, sizeof(DbViewPos) * static_cast<size_t>(view->vw_npos - p - 1));
  if (--view->vw_npos == 0) memFree(&view->vw_pos);
}

void nameIndex(DbView* view) {
  if (!vwItemNameIndex(view)) error(VDM_NO_MEMORY);
}

// Releases the three parts a relation owns; the record itself belongs to the vw_rels array.
void relationFree(DbViewRelation& r) {
  memFree(&r.vr_linklabel);
  memFree(&r.vr_targetlabel);
  memFree(&r.vr_linkitems);
}

// The calculation of an item whose lookup is tied to file slot gone.
void lookupDrop(DbViewItem& it) {
  DbItemCalc* c = it.vi_calc;
  if (!c || !c->ic_expr) return;
  // The two parts go before the expression record that holds their pointers.
  memFree(&c->ic_expr->ie_source);
  memFree(&c->ic_expr->ie_code);
  memFree(&c->ic_expr);
  it.vi_flags = static_cast<uint16_t>(it.vi_flags & ~DB_ITEM_AID);
  // The calculation record stays if it still carries conditions or a value.
  if (!c->ic_ncond && !c->ic_value) memFree(&it.vi_calc);
}

// A view of n files has n - 1 relations, hence q + 1 in the bound: 3 files give relations 0 and 1.
bool isLinkTarget(const DbView* view, int slot, int field) {
  for (int q = 0; view->vw_rels && q + 1 < view->vw_nfiles; ++q)
    if (view->vw_rels[q].vr_targetfile == slot && view->vw_rels[q].vr_targetfield == field) return true;
  return false;
}

bool keyUsesField(const DbKeyDef* k, int field) {
  for (int s = 0; s < k->segCount && s < DB_KEY_SEGMENTS; ++s)
    if (k->segFields[s] == field) return true;
  return false;
}

}  // namespace

// ---- Items ------------------------------------------------------------------------

int vwDeleteItem(int item, int quiet) {
  // Handles plain items and table columns. The field is taken from its database first, because
  // that step can still refuse and the item must then stay in the view. Returns 1 when the item is
  // gone.
  DbView* view = dbCurView;
  if (!view || !view->vw_items || item < 0 || item >= view->vw_nitems) return 0;
  // 1.
  bool clearStd = false;
  if (vwDsg.stdView && view->vw_nitems == 1) {
    if (nameIsStandard(view)) {
      error(VDM_STD_LAST_ITEM);
      return 0;
    }
    clearStd = true;
  }
  // 2. The field leaves its database too.
  const DbViewItem copy = view->vw_items[item];
  const int fieldsToo = vwDeleteFieldsToo >= 0 ? vwDeleteFieldsToo : (cmdCursor ? *cmdCursor : 0);
  if ((vwDsg.stdView || (fieldsToo && copy.vi_fileslot != 128)) && copy.vi_fieldno != -1 &&
      (copy.vi_flags & DB_ITEM_FIELD) && copy.vi_fileslot < view->vw_nfiles && view->vw_filemarks) {
    const int slot = copy.vi_fileslot;
    vwDsg.curSlot = static_cast<int16_t>(slot);
    uint8_t& marks = view->vw_filemarks[slot];
    if (marks & VW_FM_NO_SOURCE) {
      error(VDM_NO_SOURCE);
      return 0;
    }
    // The warning comes once per file, as the mark set below suppresses it later, and not for a
    // file created in this session. Escape leaves everything as it was.
    if (!(marks & (VW_FM_CREATED | VW_FM_CUT_WARNED))) {
      msgShowWaitNum(VDM_FIELD_CUT);
      if (keyCurrent == KEY_ESCAPE) return 0;
    }
    marks = static_cast<uint8_t>(marks | VW_FM_CUT_WARNED);
    if (!vwDeleteFieldDef(copy.vi_fieldno)) return 0;
    // The fields behind the removed one moved down. After field 2 goes, other items on field 3 of
    // the same file must name field 2.
    for (int i = 0; i < view->vw_nitems; ++i) {
      DbViewItem& o = view->vw_items[i];
      if (i != item && (o.vi_flags & DB_ITEM_FIELD) && o.vi_fileslot == slot && o.vi_fieldno > copy.vi_fieldno)
        --o.vi_fieldno;
    }
  }
  if (isColumn(copy)) {
    // 3.
    if (!view->vw_tables || copy.vi_pos < 0 || copy.vi_pos >= view->vw_ntables) return 0;
    DbViewTable* t = &view->vw_tables[copy.vi_pos];
    if (t->vt_flags & VW_TABLE_PLACEHOLDER) {
      error(VDM_TABLE_ONLY_PLACEHOLDER);
      return 0;
    }
    const int oldCur = t->vt_curcol;
    // vwTableItemRemove takes out the current column, so the wanted item is made current first.
    t->vt_curcol = static_cast<int16_t>(item);
    const int tables = view->vw_ntables;
    if (vwTableItemRemove(t)) {
      // The old cursor column is restored, but no further than the new last column.
      t->vt_curcol = static_cast<int16_t>(std::min<int>(oldCur, t->vt_lastcol));
      vwTableFitCols(view, t);
    } else if (view->vw_ntables < tables && !nameIsStandard(view)) {
      clearStd = vwDsg.stdView && view->vw_ntables == 0;
    }
  } else {
    // 4.
    const int p = copy.vi_pos;
    itemsCut(view, item, 1);
    if (view->vw_pos && p >= 0 && p < view->vw_npos) {
      // The tables are lowered below for the same reason as the items here: an index above p now
      // points one place too far.
      posCut(view, p);
      vwItemPosShift(view, p, 0);
      for (int t = 0; view->vw_tables && t < view->vw_ntables; ++t)
        if (view->vw_tables[t].vt_pos > p) --view->vw_tables[t].vt_pos;
    }
    vwItemIndexShift(view, item, -1, -1);
  }
  // 5.
  --view->vw_nitems;
  nameIndex(view);
  // 6.
  if (clearStd) {
    // The view no longer counts as a standard view, so the table flags go with that state.
    vwDsg.stdView = 0;
    view->vw_flags = static_cast<uint16_t>(view->vw_flags & ~(DB_VIEW_TABLE_MODE | DB_VIEW_TABLE_INSET));
  }
  // 7.
  vwMarkChanged();
  if (!quiet) vwRedraw(view, 1);
  return 1;
}

// Removes the current column of t. Returns 1 while the table remains, including when a placeholder
// is refused, and 0 when its last column went and vwDeleteTable was called. The caller has to
// lower vw_nitems.
int vwTableItemRemove(DbViewTable* t) {
  DbView* view = dbCurView;
  if (t->vt_flags & VW_TABLE_PLACEHOLDER) {
    error(VDM_TABLE_ONLY_PLACEHOLDER);
    return 1;
  }
  const int ti = static_cast<int>(t - view->vw_tables);
  itemsCut(view, t->vt_curcol, 1);
  --t->vt_lastcol;
  if (t->vt_lastcol < t->vt_firstcol) {
    // vwDeleteTable finds its table by the name in prmParamBuf, so it is put there first.
    std::snprintf(prmParamBuf, sizeof prmParamBuf, "%s", t->vt_name);
    // Tells vwDeleteTable that there are no columns left to cut; the item has already been taken
    // out above.
    t->vt_lastcol = -1;
    // The cursor moves to the table's top left corner while its placement still exists.
    if (t == dbCurTable && view->vw_pos && t->vt_pos >= 0 && t->vt_pos < view->vw_npos) {
      view->vw_currow = view->vw_pos[t->vt_pos].vp_top;
      view->vw_curcol = view->vw_pos[t->vt_pos].vp_left;
    }
    vwDeleteTable(0);
    return 0;
  }
  vwItemIndexShift(view, t->vt_lastcol, -1, ti);
  // The first scrolled column and the current column must not lie behind the last one.
  if (t->vt_lastcol < t->vt_scrfirst) --t->vt_scrfirst;
  if (t->vt_curcol > t->vt_lastcol) t->vt_curcol = t->vt_lastcol;
  vwTableFitCols(view, t);
  return 1;
}

// ---- Fields of a database ---------------------------------------------------------

int vwDeleteFieldDef(int field) {
  DbView* view = dbCurView;
  const int slot = vwDsg.curSlot;
  // Stays null for a standard view; the source steps are then skipped and the definition alone is
  // changed.
  DbView* src = !vwDsg.stdView && vwDsg.sources && slot < vwDsg.tableCap ? vwDsg.sources[slot] : nullptr;
  // 1. The source view without the field's item while the field goes.
  DbViewItem* oldItems = nullptr;
  int dropped = -1;
  if (src) {
    for (int i = 0; src->vw_items && i < src->vw_nitems && dropped < 0; ++i)
      if (src->vw_items[i].vi_fieldno == field) dropped = i;
    if (dropped >= 0) {
      // A second list is built so that the old one can be put back whole if the definition
      // refuses.
      DbViewItem* fresh = static_cast<DbViewItem*>(vwAllocHook(sizeof(DbViewItem) * static_cast<size_t>(src->vw_nitems)));
      if (!fresh) {
        error(VDM_NO_MEMORY);
        return 0;
      }
      // The items are copied as records, so both lists point at the same parts until one list is
      // dropped.
      int n = 0;
      for (int i = 0; i < src->vw_nitems; ++i)
        if (i != dropped) fresh[n++] = src->vw_items[i];
      oldItems = src->vw_items;
      src->vw_items = fresh;
    }
  }
  // 2.
  if (!vwFieldDefRemove(field)) {
    // The definition refused: only the new array is freed, since its parts still belong to the old
    // items.
    if (oldItems) {
      memFree(&src->vw_items);
      src->vw_items = oldItems;
    }
    return 0;
  }
  if (src && oldItems) {
    // Kept so that count, last column and list can go back together if the name index fails.
    const int16_t savedCount = src->vw_nitems;
    --src->vw_nitems;
    DbViewTable* st = src->vw_tables && src->vw_ntables ? &src->vw_tables[0] : nullptr;
    if (st) --st->vt_lastcol;
    if (!vwItemNameIndex(src)) {
      src->vw_nitems = savedCount;
      if (st) ++st->vt_lastcol;
      memFree(&src->vw_items);
      src->vw_items = oldItems;
      error(VDM_NO_MEMORY);
      return 1;
    }
    // The dropped item's parts belong to the source view alone.
    DbView* saved = dbCurView;
    dbCurView = src;
    // Just the dropped item's parts are freed; those of the others now belong to the new list. The
    // old array itself follows.
    vwItemsFree(1, &oldItems[dropped]);
    dbCurView = saved;
    memFree(&oldItems);
  }
  (void)view;
  return 1;
}

// Takes a field out of the definition of the file in vwDsg.curSlot. The use check and the lock
// come first, then the keys, then the field list, and last the source view's numbers.
int vwFieldDefRemove(int field) {
  DbView* view = dbCurView;
  const int slot = vwDsg.curSlot;
  DbHandle* h = dbViewHandle(view, slot);
  if (!h || !h->fileState || !h->fields || field < 0 || field >= h->fileState->fieldCount) return 0;
  DbFileState* fs = h->fileState;
  const uint8_t marks = view->vw_filemarks ? view->vw_filemarks[slot] : 0;
  DbView* src = vwDsg.sources && slot < vwDsg.tableCap ? vwDsg.sources[slot] : nullptr;
  // 1.
  if (!(marks & VW_FM_CREATED)) {
    // The designer's own source views share the file; any other open view
    // that holds it refuses.
    if (vwDbUsedElsewhere(view, slot)) {
      error(VDM_DB_IN_USE);
      return 0;
    }
    // A definition changed earlier in the session holds its lock already.
    if (!(marks & VW_FM_CHANGED)) {
      if (!vwDsg.stdView) {
        FileRec* rec = vwDsg.viewFiles && slot < vwDsg.tableCap ? vwDsg.viewFiles[slot] : nullptr;
        // The view file is opened only if it is not open yet; a standard view skips this step.
        if (!rec || (!(rec->flags & FILE_OPEN) && !fileOpen(rec, FM_RW_EXCL))) {
          error(VDM_VWS_WRITE);
          return 0;
        }
      }
      if (const int r = dbLockFile(h)) {
        error(r);
        return 0;
      }
    }
  }
  // 2.
  DbHandle* savedHandle = dbCurHandle;
  // vwKeysFieldRemove works on dbCurHandle, so the file is made current for the call. It runs
  // before the list shrinks because it still reads names and numbers from the old one.
  dbCurHandle = h;
  vwKeysFieldRemove(field);
  dbCurHandle = savedHandle;
  // 3.
  const int count = fs->fieldCount;
  // At least one entry is asked for, so removing the only field doesn't ask for zero bytes.
  DbFieldDef* fresh = static_cast<DbFieldDef*>(vwAllocHook(sizeof(DbFieldDef) * static_cast<size_t>(std::max(count - 1, 1))));
  if (!fresh) {
    error(VDM_NO_MEMORY);
    return 0;
  }
  int n = 0;
  for (int f = 0; f < count; ++f)
    if (f != field) fresh[n++] = h->fields[f];
  DbFieldDef* old = h->fields;
  h->fields = fresh;
  memFree(&old);
  fs->fieldCount = static_cast<int16_t>(count - 1);
  fs->defChanged = 1;
  // 4.
  if (view->vw_filemarks) view->vw_filemarks[slot] = static_cast<uint8_t>(view->vw_filemarks[slot] | VW_FM_CHANGED);
  // Follows the shift of the list: with 5 fields and field 1 removed, items on fields 2, 3 and 4
  // now name 1, 2 and 3.
  if (!vwDsg.stdView && src)
    for (int i = 0; src->vw_items && i < src->vw_nitems; ++i)
      if (src->vw_items[i].vi_fieldno > field) --src->vw_items[i].vi_fieldno;
  return 1;
}

// Works on dbCurHandle and vwDsg.curSlot. The field must still be in the list, with the numbers of
// the keys and relations not yet shifted.
void vwKeysFieldRemove(int field) {
  DbView* view = dbCurView;
  DbHandle* h = dbCurHandle;
  if (!h || !h->fileState) return;
  const int slot = vwDsg.curSlot;
  h->fileState->defChanged = 1;
  // 2. Keys that use the field go, except a link's target key.
  for (bool again = true; again;) {
    // Each removal starts the walk again from the head; the outer loop ends after a walk that
    // removed nothing.
    again = false;
    for (DbKeyDef* k = h->keyDefs; k; k = k->next) {
      if (!keyUsesField(k, field)) continue;
      const int first = k->segFields[0];
      // A key that a relation links to is kept here and shortened in the next step.
      if (isLinkTarget(view, slot, first)) continue;
      char name[DB_FIELD_NAME + 1];
      // The name is taken before the key goes, for the message afterwards; a field number out of
      // range gives an empty name.
      std::snprintf(name, sizeof name, "%s", first >= 0 && first < h->fileState->fieldCount ? h->fields[first].name : "");
      // A key that can't be removed is passed over without setting again, so it can't keep the
      // loop running.
      if (!dbKeyRemove(first)) continue;
      char format[256], line[300];
      std::snprintf(format, sizeof format, "%s", msgGetText(VDM_KEY_REMOVED, nullptr));
      std::snprintf(line, sizeof line, format, name);
      msgShowWait(line);
      again = true;  // the list changed under the walk
      break;
    }
  }
  // 3. A link's target key keeps its first segment; later fields move down.
  for (DbKeyDef* k = h->keyDefs; k; k = k->next) {
    if (isLinkTarget(view, slot, k->segFields[0]) && keyUsesField(k, field)) {
      k->segCount = 1;
      if (DB_KEY_SEGMENTS > 1) k->segFields[1] = -1;
    }
    // Segments behind the removed field move down: a key on fields 1 and 4 becomes 1 and 3 when
    // field 2 goes.
    for (int s = 0; s < k->segCount && s < DB_KEY_SEGMENTS; ++s)
      if (k->segFields[s] > field) --k->segFields[s];
  }
  // 4.
  h->fileState->defChanged = 1;
}

// ---- Files ------------------------------------------------------------------------

int vwDeleteFile() {
  // The file is named by its stem in the command text. Its source view, file record and handle go
  // first; then the slots close up and everything that holds a slot number is renumbered. Returns
  // 1 when done.
  DbView* view = dbCurView;
  const char* text = prmText();
  if (!view) return 0;
  // 1.
  if (vwDsg.stdView) {
    error(VDM_STD_FILE_DELETE);
    return 0;
  }
  if (!text || !*text) return 0;
  int slot = -1;
  for (int i = 0; view->vw_files && i < view->vw_nfiles; ++i)
    if (view->vw_files[i] && view->vw_files[i]->fileState && std::strcmp(view->vw_files[i]->fileState->stem, text) == 0)
      slot = i;
  if (slot < 0) {
    error(VDM_NO_STD_VIEW);
    return 0;
  }
  // The old count serves the steps below; vw_nfiles itself is lowered only after the relations are
  // settled.
  const int files = view->vw_nfiles;
  // Read now because the marks are shifted before the end.
  const bool created = view->vw_filemarks && (view->vw_filemarks[slot] & VW_FM_CREATED);
  // 2.
  if (vwDsg.sources && slot < vwDsg.tableCap) {
    if (DbView* src = vwDsg.sources[slot]) {
      // The source view is cut off from its file list and window before vwFree; the handle is
      // released separately below.
      src->vw_nfiles = 0;
      memFree(&src->vw_files);
      src->vw_window = nullptr;
      vwFree(src);
    }
  }
  FileRec* rec = vwDsg.viewFiles && slot < vwDsg.tableCap ? vwDsg.viewFiles[slot] : nullptr;
  if (rec) {
    fileClose(rec);
    // A file created in this session is deleted again; one that existed before is just closed. The
    // handle is treated the same way.
    if (created) fileDelete(rec);
  }
  if (DbHandle* h = view->vw_files[slot]) {
    if (created) {
      dbHandleDiscard(h);
    } else {
      dbFilesClose(h);
      dbHandleClose(h);
    }
    memFree(&h);
  }
  if (rec) memFree(&vwDsg.viewFiles[slot]);
  // 3.
  for (int i = slot; i + 1 < files; ++i) {
    // Handles, marks, sources and view files run in parallel by slot, so all four must move
    // together.
    view->vw_files[i] = view->vw_files[i + 1];
    if (view->vw_filemarks) view->vw_filemarks[i] = view->vw_filemarks[i + 1];
    if (vwDsg.sources && i + 1 < vwDsg.tableCap) {
      vwDsg.sources[i] = vwDsg.sources[i + 1];
      vwDsg.viewFiles[i] = vwDsg.viewFiles[i + 1];
    }
  }
  // The last slot was copied one place down; clearing it keeps two slots from holding the same
  // handle.
  view->vw_files[files - 1] = nullptr;
  if (view->vw_filemarks) view->vw_filemarks[files - 1] = 0;
  if (vwDsg.sources && files - 1 < vwDsg.tableCap) {
    vwDsg.sources[files - 1] = nullptr;
    vwDsg.viewFiles[files - 1] = nullptr;
  }
  // 4. Items, last to first.
  const int savedToo = vwDeleteFieldsToo;
  // The file's definition is not to be edited field by field here, whatever the command's byte
  // says.
  vwDeleteFieldsToo = 0;
  // Going backwards, a deletion doesn't disturb the items still to be visited. The test below
  // covers a list that became shorter than i.
  for (int i = view->vw_nitems - 1; i >= 0; --i) {
    if (i >= view->vw_nitems) continue;
    DbViewItem& it = view->vw_items[i];
    if (it.vi_fileslot != 128 && it.vi_fileslot == slot) {
      vwDeleteItem(i, 1);
      continue;
    }
    // When slot 1 of three goes, items on slot 2 now belong to slot 1.
    if (it.vi_fileslot != 128 && it.vi_fileslot > slot) --it.vi_fileslot;
  }
  vwDeleteFieldsToo = savedToo;
  for (int i = 0; i < view->vw_nitems; ++i) {
    DbViewItem& it = view->vw_items[i];
    DbItemExpr* e = it.vi_calc ? it.vi_calc->ic_expr : nullptr;
    if (!e || !(it.vi_flags & DB_ITEM_AID) || !(e->ie_words[0] & VW_AID_LOOKUP)) continue;
    // This word holds the file slot of the lookup. A lookup in the removed file is dropped, one in
    // a later file follows it down.
    if (e->ie_words[5] == slot)
      lookupDrop(it);
    else if (e->ie_words[5] > slot)
      --e->ie_words[5];
  }
  // 5.
  for (int t = 0; view->vw_tables && t < view->vw_ntables; ++t) {
    DbViewTable& tb = view->vw_tables[t];
    if (tb.vt_fileslot != 128 && tb.vt_fileslot > slot) --tb.vt_fileslot;
  }
  // 6. Relations, as counted before.
  if (view->vw_rels) {
    // With at most one file left there is nothing to relate, so all relations go.
    if (files <= 2) {
      for (int q = 0; q + 1 < files; ++q) relationFree(view->vw_rels[q]);
      memFree(&view->vw_rels);
    } else {
      // Relation q belongs to file q + 1, so slot 2 loses relation 1; removing the first file
      // drops relation 0.
      const int r = slot == 0 ? 0 : slot - 1;
      relationFree(view->vw_rels[r]);
      for (int q = r; q + 2 < files; ++q) view->vw_rels[q] = view->vw_rels[q + 1];
      // Its contents moved down, so the old entry is emptied to keep the label pointers from being
      // held twice.
      view->vw_rels[files - 2] = DbViewRelation{};
      // Targets at or behind the removed slot go down by one, but not below 0.
      for (int q = 0; q + 2 < files; ++q)
        if (view->vw_rels[q].vr_targetfile >= slot && view->vw_rels[q].vr_targetfile > 0) --view->vw_rels[q].vr_targetfile;
    }
  }
  // 7.
  view->vw_nfiles = static_cast<uint8_t>(files - 1);
  if (!view->vw_nfiles) {
    memFree(&view->vw_files);
    if (vwDsg.sources && vwDsg.tableCap) vwDsg.sources[0] = nullptr;
  }
  vwDsg.curSlot = static_cast<int16_t>(std::max(vwDsg.curSlot - 1, 0));
  // 8.
  vwMarkChanged();
  vwRedraw(view, 1);
  return 1;
}

// ---- Tables -----------------------------------------------------------------------

int vwDeleteTable(int redraw) {
  // The table is named by prmParamBuf, without regard to case. Indexes are renumbered from the old
  // numbers first; then the placement and the table entry are taken out.
  DbView* view = dbCurView;
  if (!view) return 0;
  // 1.
  int ti = -1;
  for (int t = 0; view->vw_tables && t < view->vw_ntables && ti < 0; ++t)
    if (strCompareNoCase(view->vw_tables[t].vt_name, prmParamBuf) == 0) ti = t;
  if (ti < 0) {
    error(VDM_NO_TABLE);
    return 0;
  }
  if (vwDsg.stdView) {
    error(VDM_STD_TABLE_DELETE);
    return 0;
  }
  // 2.
  char current[sizeof view->vw_tables[0].vt_name] = "";
  // dbCurTable points into the array that is about to shift, so the current table is remembered by
  // name.
  if (dbCurTable) std::snprintf(current, sizeof current, "%s", dbCurTable->vt_name);
  DbViewTable gone = view->vw_tables[ti];
  const int p = gone.vt_pos;
  // vwTableItemRemove sets vt_lastcol to -1 once the last column is gone; n is then 0 and no items
  // are cut here.
  const int n = gone.vt_lastcol < 0 ? 0 : gone.vt_lastcol - gone.vt_firstcol + 1;
  // 3, 4.
  if (n > 0) itemsCut(view, gone.vt_firstcol, n);
  // vw_nitems keeps the old count until step 7; the loop covers the items that remain.
  const int left = view->vw_nitems - n;
  for (int i = 0; i < left; ++i) {
    DbViewItem& it = view->vw_items[i];
    // A plain item's vi_pos is a placement index and a column's is a table index, so each is
    // compared with its own removed number.
    if (!isColumn(it)) {
      if (it.vi_pos >= p) --it.vi_pos;
    } else if (it.vi_pos > ti) {
      --it.vi_pos;
    }
  }
  for (int i = 0; view->vw_pos && i < view->vw_npos; ++i) {
    DbViewPos& q = view->vw_pos[i];
    // When columns 4 to 6 go, n is 3 and a placement of item 9 now names item 6.
    if (posKind(q) == DB_POS_ITEM && n > 0 && q.vp_index > gone.vt_lastcol) q.vp_index = static_cast<int16_t>(q.vp_index - n);
    if (posKind(q) == DB_POS_TABLE && q.vp_index > ti) --q.vp_index;
  }
  for (int t = 0; t < view->vw_ntables; ++t) {
    if (t == ti) continue;
    DbViewTable& o = view->vw_tables[t];
    if (o.vt_pos > p) --o.vt_pos;
    // Tables whose columns lie behind the cut move all their column indexes by the same n.
    if (n > 0 && o.vt_firstcol > gone.vt_lastcol) {
      o.vt_firstcol = static_cast<int16_t>(o.vt_firstcol - n);
      o.vt_lastcol = static_cast<int16_t>(o.vt_lastcol - n);
      o.vt_curcol = static_cast<int16_t>(o.vt_curcol - n);
      o.vt_scrfirst = static_cast<int16_t>(o.vt_scrfirst - n);
      o.vt_lastvis = static_cast<int16_t>(o.vt_lastvis - n);
    }
  }
  // 5.
  if (view->vw_pos && p >= 0 && p < view->vw_npos) posCut(view, p);
  // The table's own parts are freed before its entry is overwritten by the next ones.
  DbViewTable& t = view->vw_tables[ti];
  memFree(&t.vt_colx);
  memFree(&t.vt_rowpos);
  memFree(&t.vt_key);
  memFree(&t.vt_key2);
  if (t.vt_scroll) sbFree(t.vt_scroll);
  std::memmove(view->vw_tables + ti, view->vw_tables + ti + 1,
               sizeof(DbViewTable) * static_cast<size_t>(view->vw_ntables - ti - 1));
  --view->vw_ntables;
  dbCurTable = nullptr;
  // 6.
  if (view->vw_ntables) {
    // The remembered table is looked up again at its new address. If it was the one deleted, no
    // name matches and there is no current table.
    for (int k = 0; k < view->vw_ntables; ++k)
      if (*current && std::strcmp(view->vw_tables[k].vt_name, current) == 0) dbCurTable = &view->vw_tables[k];
  } else {
    memFree(&view->vw_tables);
    view->vw_flags = static_cast<uint16_t>(view->vw_flags & ~(DB_VIEW_TABLE_INSET | DB_VIEW_TABLE_MODE));
  }
  // 7.
  view->vw_nitems = static_cast<int16_t>(left);
  // With n 0 the index is left to vwDeleteItem, which rebuilds it after lowering the count.
  if (n > 0) nameIndex(view);
  if (!dbCurTable) scrCursorShape(1);
  vwMarkChanged();
  if (redraw) {
    vwRedraw(view, 1);
    vwCursorStatus();
  }
  return 1;
}

// ---- Texts and boxes ----------------------------------------------------------------

int vwDeleteText(int pos, int redraw) {
  // Texts and boxes share the vw_texts list, so both go this way. Returns 0 for a placement of
  // another kind.
  DbView* view = dbCurView;
  if (!view || !view->vw_pos || pos < 0 || pos >= view->vw_npos) return 0;
  const DbViewPos place = view->vw_pos[pos];
  if (posKind(place) != DB_POS_BOX && posKind(place) != DB_POS_TEXT) return 0;
  const int x = place.vp_index;
  if (view->vw_texts && x >= 0 && x < view->vw_ntexts) {
    DbViewText& tx = view->vw_texts[x];
    // In a shared view the text is not released; just the entry is taken out.
    if (!(view->vw_flags & DB_VIEW_SHARED)) memFree(&tx.vx_text);
    std::memmove(view->vw_texts + x, view->vw_texts + x + 1, sizeof(DbViewText) * static_cast<size_t>(view->vw_ntexts - x - 1));
    if (--view->vw_ntexts == 0) memFree(&view->vw_texts);
  }
  posCut(view, pos);
  for (int i = 0; view->vw_pos && i < view->vw_npos; ++i) {
    DbViewPos& q = view->vw_pos[i];
    // An entry behind x moved one place down in vw_texts, and its placement has to follow.
    if ((posKind(q) == DB_POS_BOX || posKind(q) == DB_POS_TEXT) && q.vp_index > x) --q.vp_index;
  }
  vwItemPosShift(view, pos, 0);
  for (int t = 0; view->vw_tables && t < view->vw_ntables; ++t)
    if (view->vw_tables[t].vt_pos > pos) --view->vw_tables[t].vt_pos;
  vwMarkChanged();
  if (redraw) vwRedraw(view, 1);
  return 1;
}

// ---- The marked block ------------------------------------------------------------------

int vwDeleteBlock(int count) {
  // Deletes up to count marked placements. Both questions come before the first deletion, so a
  // refusal leaves the parts in place and just clears the marks.
  DbView* view = dbCurView;
  if (!view) return 0;
  // 1.
  int fieldsToo = 0;
  if (count > 1 && askMsg(VDM_ASK_PARTS) != 1) {
    keyCurrent = KEY_ESCAPE;
    vwMarksClear(view);
    return 0;
  }
  // 2.
  bool fields = false;
  // Looks ahead for a field of a file, on its own or as a table column. One is enough to ask
  // whether the fields leave their databases too.
  for (int i = vwNextMarked(view, 0), seen = 0; i >= 0 && seen < count && !fields; i = vwNextMarked(view, i + 1), ++seen) {
    const DbViewPos& q = view->vw_pos[i];
    if (posKind(q) == DB_POS_ITEM && q.vp_index >= 0 && q.vp_index < view->vw_nitems) {
      const DbViewItem& it = view->vw_items[q.vp_index];
      fields = (it.vi_flags & DB_ITEM_FIELD) && it.vi_fileslot != 128;
    } else if (posKind(q) == DB_POS_TABLE && q.vp_index >= 0 && q.vp_index < view->vw_ntables) {
      const DbViewTable& t = view->vw_tables[q.vp_index];
      for (int c = t.vt_firstcol; c >= 0 && c <= t.vt_lastcol && !fields; ++c)
        fields = (view->vw_items[c].vi_flags & DB_ITEM_FIELD) && view->vw_items[c].vi_fileslot != 128;
    }
  }
  if (fields) {
    const int answer = askMsg(VDM_ASK_FIELDS);
    // 0 or less cancels the command, 1 deletes the fields too, and another positive answer removes
    // just the items from the view.
    if (answer <= 0) {
      keyCurrent = KEY_ESCAPE;
      vwMarksClear(view);
      return 0;
    }
    fieldsToo = answer == 1;
  }
  // 3.
  const int saved = vwDeleteFieldsToo;
  // Forces the answer on each vwDeleteItem call below, which would otherwise read the command's
  // byte.
  vwDeleteFieldsToo = fieldsToo;
  int from = 0;
  for (int k = 0; k < count; ++k) {
    const int i = vwNextMarked(view, from);
    if (i < 0) break;
    DbViewPos& q = view->vw_pos[i];
    // The mark goes before the deletion, so a part that is refused is not found again by the next
    // search.
    q.vp_kind = static_cast<uint8_t>(q.vp_kind & ~VW_POS_MARK);
    switch (posKind(q)) {
      case DB_POS_ITEM: vwDeleteItem(q.vp_index, 1); break;
      case DB_POS_TABLE:
        if (q.vp_index >= 0 && q.vp_index < view->vw_ntables) {
          // The name is handed over through prmParamBuf, as vwDeleteTable takes no table argument.
          std::snprintf(prmParamBuf, sizeof prmParamBuf, "%s", view->vw_tables[q.vp_index].vt_name);
          vwDeleteTable(0);
        }
        break;
      default: vwDeleteText(i, 0); break;
    }
    // A deletion moves later placements down, so the search steps back one place; what it sees
    // again has lost its mark.
    from = std::max(i - 1, 0);
  }
  vwDeleteFieldsToo = saved;
  // Clears marks that remain, for instance when more than count placements were marked.
  vwMarksClear(view);
  return 1;
}
