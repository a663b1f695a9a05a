// The KEY command: adding, removing and rebuilding keys of the current
// database. Adding is all or nothing: when the new index cannot be filled the
// key is removed again and the definition-changed byte put back.
#include "db/commands/dbkeycmd.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "db/commands/dbkeyedit.h"
#include "db/services/dbcmdhelp.h"
#include "db/services/dbpaint.h"
#include "db/storage/ctindex.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/dbfield.h"
#include "db/views/vwaccess.h"
#include "lang/commands/cmd.h"
#include "lang/expr/parse.h"
#include "supervisor/keys/msgshow.h"

enum : uint16_t { DB_VIEW_DESIGNING = 0x0200 };

namespace {

// The command's field list for dbKeyFieldPick.
DbFieldRef pickList[DB_KEYS_MAX];
int pickCount = -1;

// A field-list text into the name buffer and then into refs (at most limit):
// the count. The list is the whole text: anything after the name, such as
// ",[B]" in "[A],[B]", makes it no list (0) rather than a key on A alone.
int keyFieldList(const char* text, DbFieldRef* refs, int limit) {
  const char* after = text ? dbScanFieldName(text) : nullptr;
  if (!after) return 0;
  while (*after == ' ' || *after == '\t') ++after;
  if (*after) return 0;
  DbFieldRef* p = refs;
  return dbValidateFieldList(&p, limit);
}

void keyProgress(int32_t i, int32_t total) {
  if (i != 1 && i % 64 != 0) return;
  if (!dbProgressFmt[0]) std::snprintf(dbProgressFmt, sizeof dbProgressFmt, "%s", msgGetText(DBM_PROGRESS, nullptr));
  msgInfof(dbProgressFmt, static_cast<long>(i), static_cast<long>(total));
}

// The steps of a key build: adding a key can be stopped with the abort key
// before each record, a rebuild goes to the end; both show their count.
int keyAddStep(int32_t i, int32_t total) {
  if (dbCheckAbort()) return 0;
  keyProgress(i, total);
  return 1;
}
int keyRebuildStep(int32_t i, int32_t total) {
  keyProgress(i, total);
  return 1;
}

// The name of the current view's item that shows field f of h, else the field's own.
const char* keyFieldName(DbHandle* h, int f) {
  DbView* v = dbCurView;
  if (v)
    for (int s = 0; s < v->vw_nfiles; ++s)
      if (v->vw_files[s] == h) {
        int item = vwFindFieldItem(v, s, f);
        if (item >= 0) return vwItemName(v, item);
      }
  return f >= 0 && f < h->fileState->fieldCount ? h->fields[f].name : "";
}

void keyShowNamed(int msg, const char* name) {
  char fmt[300];
  msgGetText(msg, fmt, sizeof fmt);
  msgErrorf(fmt, name);
}

// Closes and deletes the key file of a database that has no key left.
void keyFileDrop(DbHandle* h) {
  DbFileState* fs = h->fileState;
  CtIndexContext* ctx = ctGlobalContext;
  if (ctx && fs->keySlot) {
    if (fs->keyFile.flags & FILE_OPEN) ctIndexClose(ctx, fs->keySlot, 0);
    ctSlotClose(&ctGlobalContext, fs->keySlot);
  }
  fs->keySlot = 0;
  sysMapClose(&fs->keyMap);
  if (fs->keyFile.flags & FILE_OPEN) fileClose(&fs->keyFile);
  if (fs->keyFile.path[0]) fileDelete(&fs->keyFile);
  // The database keeps a context for its key work, keyless or not.
  h->indexCtx = ctCallContext(1, CT_UNITS_STD);
}

}  // namespace

void dbKeyListShare() {
  DbHandle* h = dbCurHandle;
  if (!h || !h->fileState || h->fileState->refCount < 2) return;
  for (DbHandle* o = dbHandleList; o; o = o->next)
    if (o != h && o->fileState == h->fileState) o->keyDefs = h->keyDefs;
}

int dbKeyInUse(int field) {
  DbHandle* h = dbCurHandle;
  if (!h) return 1;
  const DbFileState* fs = h->fileState;
  for (DbView* v = dbViewList; v; v = v->vw_next) {
    for (int s = 1; s < v->vw_nfiles && v->vw_rels; ++s) {
      const DbHandle* o = v->vw_files[s];
      const DbViewRelation& r = v->vw_rels[s - 1];
      if (o && o->fileState == fs && (r.vr_flags & DB_REL_KEYED) && r.vr_targetfield == field) return 0;
    }
    if (const DbViewLink* l = v->vw_link) {
      const DbView* d = l->vl_detail ? l->vl_detail : v;
      const DbHandle* first = dbViewHandle(d, 0);
      if ((l->vl_flags & DB_REL_KEYED) && l->vl_keyfield == field &&
          (d == dbCurView || (first && first->fileState == fs)))
        return 0;
    }
    const DbHandle* first = dbViewHandle(v, 0);
    if (v != dbCurView && first && first->fileState == fs && v->vw_order.kind == DB_ORDER_KEY &&
        v->vw_order.keyField == field)
      return 0;
  }
  return 1;
}

int dbKeyFieldPick(int i, int* count) {
  if (i == 0) {
    const char* text = prmText();
    pickCount = keyFieldList(text, pickList, DB_KEYS_MAX);
    if (pickCount <= 0) {
      pickCount = -1;
      msgError(DBM_KEY_NO_FIELD);
      return -2;
    }
  }
  if (pickCount < 0) return -2;
  if (count) *count = pickCount;
  if (i < 0 || i >= pickCount) return -1;
  DbHandle* h = nullptr;
  int field = -1;
  if (!dbItemFileField(pickList[i].view, pickList[i].item, &h, &field) || !h) return -1;
  dbCurHandle = h;
  if (field < 0 || field >= h->fileState->fieldCount) return -1;
  return h->fields[field].flags & DB_FIELD_KEYED ? field : -1;
}

int dbKeyRemove(int field) {
  int reset = 0;
  int count = 1;
  for (int i = 0; i < count; ++i) {
    int f = field;
    if (field == -1) {
      f = dbKeyFieldPick(i, &count);
      if (f == -2) return 0;
      if (f < 0) continue;
    }
    DbHandle* h = dbCurHandle;
    if (!h) return 0;
    DbFileState* fs = h->fileState;
    int held = dbLockHeld(h);
    int lockFail = dbLockFile(h);
    if (lockFail || !dbKeyInUse(f)) {
      keyShowNamed(lockFail ? DBM_KEY_LOCK : DBM_KEY_IN_USE, keyFieldName(h, f));
      if (!held && !lockFail) dbUnlockFile(h);
      continue;
    }
    fs->dataChanged = 1;
    fs->defChanged = 1;
    DbView* v = dbCurView;
    if (v && dbViewHandle(v, 0) == h && v->vw_order.kind == DB_ORDER_KEY && v->vw_order.keyField == f) {
      dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
      ++reset;
    }
    h->fields[f].flags = static_cast<uint8_t>(h->fields[f].flags & ~DB_FIELD_KEYED);
    for (DbKeyDef** p = &h->keyDefs; *p; p = &(*p)->next) {
      if ((*p)->segFields[0] != f) continue;
      DbKeyDef* k = *p;
      *p = k->next;
      if (ctGlobalContext) ctKeyBuffersDrop(ctGlobalContext, k->keyNumber);
      memFree(&k);
      --fs->keyCount;
      break;
    }
    // The designer keeps the file while it works on the definition; a kit
    // database's index is made again without the key.
    if (fs->storageKind == DB_STORE_KIT)
      dbKeyFileCreate(h);
    else if (!h->keyDefs && !(v && (v->vw_flags & DB_VIEW_DESIGNING)))
      keyFileDrop(h);
    if (!held) dbUnlockFile(h);
    dbKeyListShare();
  }
  dbKeyListShare();
  if (reset && dbCurView) dbViewOps.redraw(dbCurView, 0);
  return 1 + reset;
}

int dbKeyAdd(const char* text) {
  const int fromStream = text == nullptr;
  if (!text) text = prmText();
  char list[CMD_TEXT_BUF];
  std::snprintf(list, sizeof list, "%s", text ? text : "");
  DbFieldRef refs[DB_KEY_SEGMENTS];
  int n = keyFieldList(list, refs, DB_KEY_SEGMENTS);
  if (n <= 0) {
    msgError(DBM_KEY_NO_FIELD);
    return 0;
  }
  DbKeyDef def{};
  DbHandle* h = nullptr;
  for (int i = 0; i < n; ++i) {
    DbHandle* fh = nullptr;
    int f = -1;
    if (!dbItemFileField(refs[i].view, refs[i].item, &fh, &f) || !fh || f < 0 || f >= fh->fileState->fieldCount) {
      msgError(DBM_KEY_NOT_FIELD);
      return 0;
    }
    if (!fromStream) fh = dbCurHandle;
    if (i == 0)
      h = dbCurHandle = fh;
    else if (fh != h) {
      msgError(DBM_KEY_TWO_FILES);
      return 0;
    }
    def.segFields[i] = static_cast<int16_t>(f);
    int len = h->fields[f].length;
    def.segLengths[i] = static_cast<uint8_t>(len < DB_KEY_SEG_DEFAULT ? len : DB_KEY_SEG_DEFAULT);
  }
  def.segCount = static_cast<int16_t>(n);
  DbFileState* fs = h->fileState;
  int keys = 0;
  for (DbKeyDef* k = h->keyDefs; k; k = k->next) ++keys;
  if (keys >= DB_KEYS_MAX) {
    msgError(DBM_KEY_FULL);
    return 0;
  }
  if (h->fields[def.segFields[0]].flags & DB_FIELD_KEYED) {
    msgError(DBM_KEY_EXISTS);
    return 0;
  }
  if (fs->storageKind != DB_STORE_OWN && fs->storageKind != DB_STORE_KIT) {
    msgError(DBM_KIT);
    return 0;
  }
  const int held = dbLockHeld(h);
  if (int m = held ? 0 : dbLockFile(h)) {
    msgError(m);
    return 0;
  }
  const uint8_t defChangedBefore = fs->defChanged;
  fs->dataChanged = 1;
  def.dupsAllowed = 1;
  if (!dbKeyEdit(&def, DB_KEYEDIT_DATABASE)) {
    if (!held) dbUnlockFile(h);
    return 0;
  }
  DbKeyDef* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
  if (!k) {
    msgError(DBM_NO_MEMORY);
    if (!held) dbUnlockFile(h);
    return 0;
  }
  std::memcpy(k, &def, sizeof def);
  k->next = nullptr;
  if (fs->storageKind == DB_STORE_KIT) {
    // The kit makes the whole index again, the new key with the others, and
    // fills it from the records; the members are numbered there.
    k->suffixLength = 8;
    k->memberNumber = fs->keyCount;
    k->keyNumber = static_cast<int16_t>(fs->kitIndexFile.handle + fs->keyCount + 1);
    fs->defChanged = 1;
    k->next = h->keyDefs;
    h->keyDefs = k;
    ++fs->keyCount;
    const int field0 = k->segFields[0];
    h->fields[field0].flags |= DB_FIELD_KEYED;
    dbKeyListShare();
    const int made = dbKeyFileCreate(h);
    if (!made) {
      h->keyDefs = k->next;
      --fs->keyCount;
      h->fields[field0].flags = static_cast<uint8_t>(h->fields[field0].flags & ~DB_FIELD_KEYED);
      memFree(&k);
      fs->defChanged = defChangedBefore;
      dbKeyListShare();
      dbKeyFileCreate(h);  // the index as it was
    }
    if (!held) dbUnlockFile(h);
    if (made && fromStream && dbCurView && dbViewHandle(dbCurView, 0) == h) {
      dbOrderSet(dbCurView, DB_ORDER_KEY, field0, nullptr);
      dbRepaintWindows(dbCurView, 1, 0);
    }
    return made;
  }
  // Own files: the new key takes the lowest member no other key uses, and the
  // key file is built again whole with it; the old file stays in place until
  // the new one is complete, so a stop or a failure leaves it as it was.
  k->suffixLength = 4;
  int m = 0;
  for (;; ++m) {
    int used = 0;
    for (DbKeyDef* o = h->keyDefs; o; o = o->next) used |= o->memberNumber == m;
    if (!used) break;
  }
  k->memberNumber = static_cast<int16_t>(m);
  k->next = h->keyDefs;
  h->keyDefs = k;
  ++fs->keyCount;
  dbKeyListShare();
  const int field0 = k->segFields[0];
  h->fields[field0].flags |= DB_FIELD_KEYED;
  const int built = dbKeyFileBuild(h, keyAddStep);
  if (built != 0) {
    if (built > 0) dbReportIndexError();
    h->keyDefs = k->next;
    --fs->keyCount;
    h->fields[field0].flags = static_cast<uint8_t>(h->fields[field0].flags & ~DB_FIELD_KEYED);
    memFree(&k);
    dbKeyListShare();
    fs->defChanged = defChangedBefore;
    if (!held) dbUnlockFile(h);
    return 0;
  }
  if (fromStream && dbCurView && dbViewHandle(dbCurView, 0) == h) {
    dbOrderSet(dbCurView, DB_ORDER_KEY, field0, nullptr);
    dbRepaintWindows(dbCurView, 1, 0);
  }
  return 1;
}

int dbKeyRebuild() {
  DbHandle* h = dbCurHandle;
  if (!h) return 0;
  DbFileState* fs = h->fileState;
  const int held = dbLockHeld(h);
  if (int m = held ? 0 : dbLockFile(h)) {
    msgError(m);
    return 0;
  }
  if (fs->storageKind == DB_STORE_KIT) {
    // The kit fills the index it makes from the records itself.
    const int made = dbKeyFileCreate(h);
    if (!held) dbUnlockFile(h);
    return made;
  }
  const int built = dbKeyFileBuild(h, keyRebuildStep);
  if (built > 0) dbReportIndexError();
  if (!held) dbUnlockFile(h);
  return built == 0 ? 1 : 0;
}

int dbKeyCmd(int) {
  if (dbHandleCurrent() != 0) return 0;
  DbView* v = dbCurView;
  DbViewSave save;
  if (!vwSavePos(v, &save)) return 0;
  const int sub = cmdCursor ? *cmdCursor++ : -1;
  int r = 0;
  switch (sub) {
    case 0: r = dbKeyAdd(nullptr) ? 2 : 0; break;
    case 1: r = dbKeyRemove(-1); break;
    case 2: r = dbCurHandle && dbCurHandle->keyDefs ? dbKeyRebuild() : 0; break;
    default: r = 0; break;
  }
  if (r > 1) {
    vwFreePos(&save);
    return 1;
  }
  vwRestorePos(v, &save);
  return r == 1 ? 1 : 0;
}
