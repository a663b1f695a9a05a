// Creating items in the view designer: a variable item, an item with a value
// of its own, or a new field of one of the view's databases, which is also
// appended to the file's definition and to its source view so that the end
// of the definition rebuilds the file with it. The replicate command makes
// its copies through the same routine. Every refusal leaves the view, the
// source view and the file's definition as they were.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/mem.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdshared.h"
#include "db/services/dbtabdraw.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwdraw.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"

namespace {

// A new item gets its options on the item options sheet.
int optionsOfNew(DbView* view, DbViewItem* item, int creating) { return vwOptionsSheet(view, -1, item, creating); }

// The name of the field an item stands for.
const char* fieldName(const DbViewItem* it) { return vwItemText(it, it->vi_offfield); }

// Tells whether an open view outside this design session holds the file. The view itself, its twin
// and the designer's source views don't count. File states are compared, not handles, because
// several handles can share one state.
bool usedElsewhere(const DbView* view, const DbFileState* fs) {
  for (const DbView* o = dbViewList; o; o = o->vw_next) {
    if (o == view || o == view->vw_twin) continue;
    bool source = false;
    for (int s = 0; vwDsg.sources && s < vwDsg.tableCap && !source; ++s) source = vwDsg.sources[s] == o;
    if (source) continue;
    for (int i = 0; o->vw_files && i < o->vw_nfiles; ++i)
      if (o->vw_files[i] && o->vw_files[i]->fileState == fs) return true;
  }
  return false;
}

}  // namespace

int (*vwItemOptionsSheet)(DbView* view, DbViewItem* item, int creating) = optionsOfNew;

// A slot without a handle or file state counts as not used elsewhere.
int vwDbUsedElsewhere(const DbView* view, int slot) {
  const DbHandle* h = dbViewHandle(view, slot);
  return h && h->fileState && usedElsewhere(view, h->fileState) ? 1 : 0;
}

// Returns 0 when the field is added, and also for an item that is not a field; otherwise a message
// number. With a source view, the new item must already be counted there, because the new field
// count is taken from it.
int vwFieldAppend(DbView* view, int slot, DbViewItem* item, int size) {
  if (!(item->vi_flags & DB_ITEM_FIELD)) return 0;
  DbHandle* h = dbViewHandle(view, slot);
  if (!h || !h->fileState || !view->vw_filemarks) return VDM_NO_MEMORY;
  uint8_t& marks = view->vw_filemarks[slot];
  DbFileState* fs = h->fileState;
  bool opened = false, locked = false;
  if (!(marks & VW_FM_CREATED)) {
    // Checked before anything is opened or locked, so a refusal holds nothing.
    if (usedElsewhere(view, fs)) return VDM_DB_IN_USE;
    // A file already marked as changed had its lock taken by the earlier change, so it is neither
    // opened nor locked again.
    if (!(marks & VW_FM_CHANGED)) {
      if (!vwDsg.stdView) {
        FileRec* rec = vwDsg.viewFiles && slot < vwDsg.tableCap ? vwDsg.viewFiles[slot] : nullptr;
        if (!rec) return VDM_VWS_WRITE;
        // opened is set only when this call opens the file, so a later failure does not close one
        // that was open before.
        if (!(rec->flags & FILE_OPEN)) {
          if (!fileOpen(rec, FM_RW_EXCL)) return VDM_VWS_WRITE;
          opened = true;
        }
      }
      if (const int r = dbLockFile(h)) {
        if (opened) fileClose(vwDsg.viewFiles[slot]);
        return r;
      }
      locked = true;
    }
  }
  const DbView* src = vwDsg.sources && slot < vwDsg.tableCap ? vwDsg.sources[slot] : nullptr;
  // With 4 fields in the file and 5 items in the source view, count is 5 and the new field gets
  // number 4.
  const int count = vwDsg.stdView || !src ? fs->fieldCount + 1 : src->vw_nitems;
  if (count < fs->fieldCount + 1 || !vwPartGrow(&h->fields, sizeof(DbFieldDef) * static_cast<size_t>(count),
                                                sizeof(DbFieldDef) * static_cast<size_t>(fs->fieldCount))) {
    // Releases just what this call took, the lock before the view file.
    if (locked) dbUnlockFile(h);
    if (opened) fileClose(vwDsg.viewFiles[slot]);
    return VDM_NO_MEMORY;
  }
  // The handles that share the file state share its field list: every one
  // takes the grown list.
  for (DbHandle* o = dbHandleList; o; o = o->next)
    if (o != h && o->fileState == fs) o->fields = h->fields;
  // Field numbers start at 0, so the appended field is the last entry of the grown list.
  item->vi_fieldno = static_cast<int16_t>(count - 1);
  fs->fieldCount = static_cast<int16_t>(count);
  DbFieldDef& f = h->fields[count - 1];
  f = DbFieldDef{};
  f.length = static_cast<int16_t>(size);
  f.type = static_cast<uint8_t>(itemType(*item));
  std::snprintf(f.name, sizeof f.name, "%.*s", VW_ITEM_NAME_MAX, fieldName(item));
  // Set after the last step that can fail, so a refusal leaves the mark as it was.
  marks = static_cast<uint8_t>(marks | VW_FM_CHANGED);
  return 0;
}

// Builds the item in a local copy, places it, extends the source view and the file definition, and
// last puts it into the view's list. A negative itemNo makes a new item, any other value a copy of
// that item. Returns 1 when created and 0 when refused. The command's arguments are read in order:
// name, kind, then the file name for kind 2.
int vwCreateField(int itemNo) {
  DbView* view = dbCurView;
  if (!view) return 0;
  // 1.
  scrClearRow(uiPromptRow());
  // With a current table the item becomes a column, so the cell under the cursor need not be free.
  if (!dbCurTable && vwPosAtCursor(view, 0, 0, 1) >= 0) {
    errorIfAny(VDM_CELL_TAKEN);
    return 0;
  }
  // 2.
  const char* typed = prmText();
  if (std::strlen(typed) > VW_ITEM_NAME_MAX) {
    errorIfAny(VDM_UNKNOWN_ITEM);
    return 0;
  }
  char name[VW_ITEM_NAME_MAX + 1];
  // The name is copied because prmText is called again below for the file name.
  std::snprintf(name, sizeof name, "%s", typed);
  const int kind = nextByte();
  if (kind < 0 || kind > 2) return 0;
  DbViewItem* slotItem = vwItemNew(view, kind);
  if (!slotItem) return 0;
  DbViewItem it = *slotItem;  // built here, put in the slot once it is placed
  // 3.
  int slot = -1;
  DbView* src = nullptr;
  uint8_t marksBefore = 0;
  if (kind == 2) {
    if (!view->vw_nfiles) {
      errorIfAny(VDM_NO_FILES);
      return 0;
    }
    slot = dbViewFileIndex(prmText());
    if (slot < 0 || slot >= view->vw_nfiles) {
      errorIfAny(VDM_NO_SUCH_FILE);
      return 0;
    }
    vwDsg.curSlot = static_cast<int16_t>(slot);
    it.vi_fileslot = static_cast<uint8_t>(slot);
    src = vwDsg.sources && slot < vwDsg.tableCap ? vwDsg.sources[slot] : nullptr;
    DbHandle* h = dbViewHandle(view, slot);
    // Kept for undo, which may take back the changed mark only if this call set it.
    marksBefore = view->vw_filemarks ? view->vw_filemarks[slot] : 0;
    if ((marksBefore & VW_FM_NO_SOURCE) || (!src && !vwDsg.stdView)) {
      errorIfAny(VDM_NO_SOURCE);
      return 0;
    }
    // This is the number the next field will get: the count of fields, or of source items, before
    // the new one is added.
    it.vi_fieldno = static_cast<int16_t>(vwDsg.stdView ? (h && h->fileState ? h->fileState->fieldCount : 0)
                                                       : src->vw_nitems);
  } else if (vwDsg.stdView) {
    errorIfAny(VDM_STD_FIELDS_ONLY);
    return 0;
  }
  // 4. The name; a field named like another item gets a second name.
  char second[VW_ITEM_NAME_MAX + 1] = "";
  {
    // The check works on a probe, so the item being built stays untouched. A second name, if one
    // is needed, comes back in prmParamBuf.
    DbViewItem probe = it;
    if (!vwItemNameCheck(view, &probe, 1, name)) return 0;
    std::snprintf(second, sizeof second, "%.*s", VW_ITEM_NAME_MAX, prmParamBuf);
  }
  std::string block;
  if (second[0]) {
    // The text block holds zero-terminated strings end to end, the second name first and the typed
    // name behind it.
    block = second;
    block.push_back('\0');
  }
  block += name;
  block.push_back('\0');
  // 5.
  if (itemNo < 0) {
    it.vi_text = static_cast<char*>(vwAllocHook(block.size()));
    if (!it.vi_text) {
      errorIfAny(VDM_NO_MEMORY);
      return 0;
    }
    std::memcpy(it.vi_text, block.data(), block.size());
    // The offset points past the second name and its zero: a second name of 5 characters gives 6.
    // Without a second name it is left alone.
    if (second[0]) it.vi_offfield = static_cast<uint8_t>(std::strlen(second) + 1);
    if (!vwItemOptionsSheet(view, &it, 1)) {
      vwItemsFree(1, &it);
      return 0;
    }
  } else {
    if (!view->vw_items || itemNo >= view->vw_nitems) return 0;
    const DbViewItem& from = view->vw_items[itemNo];
    if (itemType(from) == DB_T_AUTONUM && kind != 2) {
      errorIfAny(VDM_TYPE4_KIND);
      return 0;
    }
    DbViewItem copy{};
    if (!vwItemCopy(view, &from, &copy, 1)) return 0;
    if (textClass(itemType(copy))) copy.vi_width = static_cast<int16_t>(vwItemSize(view, itemNo));
    // The copy keeps its other flags but takes these three from the new item, so copying a field
    // as another kind doesn't leave it tied to the database.
    copy.vi_flags = static_cast<uint16_t>((copy.vi_flags & ~(DB_ITEM_OWNVALUE | DB_ITEM_FIELD | DB_ITEM_COLUMN)) |
                                          (it.vi_flags & (DB_ITEM_OWNVALUE | DB_ITEM_FIELD | DB_ITEM_COLUMN)));
    copy.vi_fileslot = it.vi_fileslot;
    copy.vi_fieldno = kind == 2 ? it.vi_fieldno : 0;
    // No placement or table yet; the steps that place the item fill this in.
    copy.vi_pos = -1;
    vwItemNameDrop(&copy);
    if (!vwItemRename(&copy, second[0] ? second : name, 0)) {
      vwItemsFree(1, &copy);
      errorIfAny(VDM_ITEM_COPY);
      return 0;
    }
    if (second[0]) {
      // The typed name follows as the field's own name.
      const std::string keep(copy.vi_text, static_cast<size_t>(vwItemTextSize(&copy)));
      DbViewItem named = copy;
      named.vi_text = nullptr;
      named.vi_offfield = 0;
      const int n = static_cast<int>(std::strlen(second)) + 1;
      // The typed name is slipped in between the second name and the rest of the copied text; n
      // skips the second name and its zero in the old block.
      std::string full = std::string(second) + '\0' + name + '\0' + keep.substr(static_cast<size_t>(n));
      named.vi_text = static_cast<char*>(vwAllocHook(full.size()));
      if (!named.vi_text) {
        vwItemsFree(1, &copy);
        errorIfAny(VDM_ITEM_COPY);
        return 0;
      }
      std::memcpy(named.vi_text, full.data(), full.size());
      // The parts behind the inserted name move by its length and its zero. A typed name of 4
      // characters gives 5, so a mask at offset 12 goes to 17. Offset 0 means there is no such
      // part and stays 0.
      const int shift = static_cast<int>(std::strlen(name)) + 1;
      if (named.vi_offformat) named.vi_offformat = static_cast<uint8_t>(named.vi_offformat + shift);
      if (named.vi_offmask) named.vi_offmask = static_cast<int16_t>(named.vi_offmask + shift);
      if (named.vi_offhelp) named.vi_offhelp = static_cast<int16_t>(named.vi_offhelp + shift);
      if (named.vi_offvalid) named.vi_offvalid = static_cast<int16_t>(named.vi_offvalid + shift);
      named.vi_offfield = static_cast<uint8_t>(n);
      // The old block is released only after the rest of it went into the new one; named then
      // takes over the other parts of copy.
      memFree(&copy.vi_text);
      copy = named;
    }
    if ((copy.vi_flags & DB_ITEM_AID) && copy.vi_calc && copy.vi_calc->ic_expr)
      copy.vi_calc->ic_expr->ie_words[0] |= 0x0008;
    it = copy;
  }
  // 6.
  const int size = textClass(itemType(it)) ? it.vi_width : 8;
  // From here on a refusal undoes what was done.
  bool sourceAdded = false, fieldAdded = false;
  // Reports the message, releases the item's parts and reverses the steps recorded in sourceAdded
  // and fieldAdded. It returns 0, so a caller can leave with its result.
  auto undo = [&](int message) {
    errorIfAny(message);
    vwItemsFree(1, &it);
    if (sourceAdded) {
      DbView* saved = dbCurView;
      // The source is made the current view just while its item is freed; the designer's view
      // comes back right after.
      dbCurView = src;
      vwItemsFree(1, &src->vw_items[src->vw_nitems - 1]);
      dbCurView = saved;
      src->vw_items[src->vw_nitems - 1] = DbViewItem{};
      --src->vw_nitems;
      if (src->vw_tables && src->vw_ntables) --src->vw_tables[0].vt_lastcol;
      vwItemNameIndex(src);
    }
    if (kind == 2 && view->vw_filemarks && !(marksBefore & VW_FM_CHANGED)) {
      view->vw_filemarks[slot] = static_cast<uint8_t>(view->vw_filemarks[slot] & ~VW_FM_CHANGED);
      // The file is closed and unlocked here only when the append succeeded, as vwFieldAppend
      // releases its own hold when it fails.
      if (fieldAdded && !(marksBefore & VW_FM_CREATED)) {
        if (!vwDsg.stdView && vwDsg.viewFiles && vwDsg.viewFiles[slot]) fileClose(vwDsg.viewFiles[slot]);
        if (DbHandle* h = dbViewHandle(view, slot)) dbUnlockFile(h);
      }
    }
    if (fieldAdded)
      if (DbHandle* h = dbViewHandle(view, slot)) --h->fileState->fieldCount;
    return 0;
  };
  // 7.
  DbViewTable* t = dbCurTable;
  bool replace = false;
  DbViewPos rect{};
  if (t) {
    if (kind == 2) {
      // A table with slot 128 takes over the field's file further down, but not if another table
      // already shows that file. A table with a slot of its own accepts fields of that file only.
      if (t->vt_fileslot == 128) {
        for (int i = 0; view->vw_tables && i < view->vw_ntables; ++i)
          if (&view->vw_tables[i] != t && view->vw_tables[i].vt_fileslot == slot) return undo(VDM_TABLE_FILE_SHOWN);
      } else if (t->vt_fileslot != slot) {
        return undo(VDM_TABLE_OTHER_FILE);
      }
    }
    replace = (t->vt_flags & VW_TABLE_PLACEHOLDER) != 0;
  } else if (!vwPlaceItem(view, &it, &rect)) {
    return undo(0);
  }
  // 8.
  vwCursorStatus();
  // 9. The source view gets the new field as a column of its table.
  if (kind == 2 && !vwDsg.stdView) {
    const int n = src->vw_nitems;
    if (!vwPartGrow(&src->vw_items, sizeof(DbViewItem) * static_cast<size_t>(n + 1),
                    sizeof(DbViewItem) * static_cast<size_t>(n)))
      return undo(VDM_ITEM_COPY);
    DbViewItem col{};
    // The source view needs parts of its own, since both views release their items separately.
    if (!vwItemCopy(src, &it, &col, 1)) return undo(0);
    col.vi_fileslot = 0;
    col.vi_pos = 0;
    col.vi_flags |= DB_ITEM_COLUMN;
    vwItemNameDrop(&col);
    src->vw_items[n] = col;
    src->vw_nitems = static_cast<int16_t>(n + 1);
    if (src->vw_tables && src->vw_ntables) ++src->vw_tables[0].vt_lastcol;
    // Set before the name index is built, so that a failure there makes undo take the column out
    // again.
    sourceAdded = true;
    if (!vwItemNameIndex(src)) return undo(VDM_ITEM_COPY);
  }
  // 10.
  if (kind == 2) {
    // Comes after the source view has grown, because vwFieldAppend takes the new field count from
    // it.
    if (const int r = vwFieldAppend(view, slot, &it, size)) return undo(r);
    fieldAdded = true;
  }
  // 11.
  if (t) {
    // For a column vi_pos is the index of its table; for a free item it is the index of its
    // placement.
    it.vi_pos = static_cast<int16_t>(t - view->vw_tables);
    const int16_t savedFileslot = t->vt_fileslot;
    if (kind == 2) t->vt_fileslot = static_cast<int16_t>(slot);
    if (replace) {
      vwTablePlaceholderDrop(view, t);
      view->vw_items[t->vt_firstcol] = it;
    } else {
      view->vw_items[view->vw_nitems] = it;
    }
    if (!vwTableAddColumn(view, replace ? 1 : 0)) {
      t->vt_fileslot = savedFileslot;
      // The slot is cleared before undo frees the item's parts through it, so the view keeps no
      // pointers to released memory.
      if (!replace) view->vw_items[view->vw_nitems] = DbViewItem{};
      return undo(VDM_NO_MEMORY);
    }
  } else {
    rect.vp_index = view->vw_nitems;
    rect.vp_kind = DB_POS_ITEM;
    view->vw_items[view->vw_nitems] = it;
    const int p = vwPosInsert(view, &rect);
    if (p < 0) {
      view->vw_items[view->vw_nitems] = DbViewItem{};
      return undo(VDM_NO_MEMORY);
    }
    // Item and placement point at each other: vp_index names the item and vi_pos the placement
    // that vwPosInsert returned.
    view->vw_items[view->vw_nitems].vi_pos = static_cast<int16_t>(p);
  }
  // 12.
  if (!replace) ++view->vw_nitems;
  if (!t)
    vwDrawItemN(view, view->vw_nitems - 1);
  else if (!replace)
    dbDrawTable(view, t);  // the new column is counted now
  if (!vwItemNameIndex(view)) {
    if (!replace) --view->vw_nitems;
    return 0;
  }
  vwMarkChanged();
  return 1;
}
