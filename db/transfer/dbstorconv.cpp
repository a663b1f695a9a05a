// Copying a database into a new one of another storage kind. The source
// opens as every open does (a protected one asks its password); the target
// gets the source's fields and keys (record-position suffix 4 in own files,
// 8 in kit files), every record with its state bytes and serial numbers as
// stored, and the counter, so the next new record continues the source's
// numbering. A failure removes what was made; a stop keeps what was copied.
// An own target of a protected own source keeps its password and protection.
// Its number items show as the source's standard view shows them; the copy
// is left closed.
#include "db/transfer/dbstorconv.h"

#include <cstring>

#include "core/cipher.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/str.h"
#include "db/services/dbcmdhelp.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbkit.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/transfer/dbnewdb.h"
#include "db/transfer/dbtrhelp.h"
#include "db/transfer/dbv3view.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "db/views/vwtable.h"
#include "lang/commands/cmd.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/msgshow.h"

namespace {

struct Servers {
  char server[255] = "", user[255] = "", password[255] = "";
  void read() {
    char* texts[3] = {server, user, password};
    for (char* t : texts) nstrncpy(t, prmText(), 254);
    std::memset(prmTextBuf, 0, sizeof prmTextBuf);
  }
  ~Servers() { std::memset(password, 0, sizeof password); }
};

// The source's keys that begin with a field, at most min(fields, 15), in
// front of the target's list. 0 or a message number.
int keysCopy(DbHandle* src, DbHandle* t) {
  const int fields = t->fileState->fieldCount;
  const int most = fields < DB_CONV_KEYS_MAX ? fields : DB_CONV_KEYS_MAX;
  const int suffix = t->fileState->storageKind == DB_STORE_KIT ? 8 : 4;
  int steps = 0;
  for (const DbKeyDef* k = src->keyDefs; k && steps < most; k = k->next, ++steps) {
    const int first = k->segFields[0];
    if (first < 0) continue;
    if (first >= fields) return DBM_BAD_DEF;
    auto* copy = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
    if (!copy) return DBM_NO_MEMORY;
    std::memcpy(copy, k, sizeof *copy);
    copy->suffixLength = static_cast<int16_t>(suffix);
    copy->next = t->keyDefs;
    t->keyDefs = copy;
    ++t->fileState->keyCount;
    t->fields[first].flags |= DB_FIELD_KEYED;
  }
  return 0;
}

// Every record of the source appended to the target as stored. 1 when all
// went over or the user stopped (*stopped), 0 after a failure (shown).
int recordsCopy(DbHandle* src, DbHandle* t, int32_t* copied, int* stopped) {
  const int32_t total = src->fileState->recCount;
  const int n = t->fileState->fieldCount;
  const int16_t batchKept = dbBatchFlag;
  dbBatchFlag = 1;  // serial numbers go over as they are
  int ok = 1;
  for (int32_t r = 1; r <= total; ++r) {
    dbProgressCount(r);
    dbRecBufClear(src)->curBuf->recNumber = r;
    if (!dbRecRead(src, 0)) {
      ok = 0;
      break;
    }
    DbRecBuf* from = src->curBuf;
    DbRecBuf* to = dbRecBufClear(t)->curBuf;
    for (int f = 0; f < n; ++f) {
      const DbFieldDef& d = t->fields[f];
      to->states[f] = from->states[f];
      std::memcpy(to->data + d.offset, from->data + src->fields[f].offset, static_cast<size_t>(d.length));
    }
    to->live = from->live;
    if (dbCheckAbort()) {
      *stopped = 1;
      break;
    }
    if (!dbRecWrite(t, 1)) {
      ok = 0;
      break;
    }
    ++*copied;
  }
  dbBatchFlag = batchKept;
  return ok;
}

// Whether the view file f is a plain view file: one of that kind, not
// protected (a protected view's password would be asked for).
bool plainViewFile(const FileRec& f) {
  FileRec probe = f;
  probe.handle = -1;
  if (!fileOpen(&probe, FM_READ)) return false;
  uint8_t header[DOC_MAX];
  CipherCtx c{};
  const int length = enHeaderRead(3, VW_DOC_KIND, header, &probe, &c);
  fileClose(&probe);
  return length >= DOC_FIXED && c.method == 0;
}

// The number items of the new view take the display formats and widths that
// the source's standard view gives the fields of the same names, so the copy
// shows its numbers as the source did. The source's view file lies beside it
// (for a database on a server: in the data folder, under its name); a source
// without one, a protected source or view, or a file that is no view file
// leaves the standard formats, without a word.
int formatsFromSource(DbHandle* src, const char* srcName, DbView* view) {
  const DbFileState* sf = src->fileState;
  if (sf->protection != DB_PROT_NONE) return 0;
  FileRec vf{};
  vf.handle = -1;
  char name[FILE_PATH_MAX];
  nstrncpy(name, srcName, sizeof name - 1);
  if (sf->onServer) {
    FileRec typed{};
    typed.handle = -1;
    if (!fileBuildName(srcName, FOLDER_AS_TYPED, "=fdb", &typed)) return 0;
    fileGetName(name, &typed);
  }
  if (!fileBuildName(name, FOLDER_DATA, "=vws", &vf) || !fileExistsPlain(&vf) || !plainViewFile(vf)) return 0;
  DbView* from = vwAlloc(nullptr);
  if (!from) return 0;
  fileGetPath(from->vw_name, &vf);
  int changed = 0;
  if (vwReadFile(from, nullptr, 0)) {
    for (int i = 0; i < view->vw_nitems; ++i) {
      DbViewItem* it = &view->vw_items[i];
      const DbHandle* t = view->vw_files ? view->vw_files[0] : nullptr;
      if (!(it->vi_flags & DB_ITEM_FIELD) || !t || it->vi_fieldno < 0 ||
          it->vi_fieldno >= t->fileState->fieldCount || dbTypeIsText(t->fields[it->vi_fieldno].type))
        continue;
      const char* field = vwItemText(it, it->vi_offfield);
      for (int j = 0; j < from->vw_nitems; ++j) {
        const DbViewItem& o = from->vw_items[j];
        if (!(o.vi_flags & DB_ITEM_FIELD) || !o.vi_offformat || o.vi_fileslot != 0 ||
            strCompareNoCase(vwItemText(&o, o.vi_offfield), field) != 0)
          continue;
        if (vwItemPartSet(it, VW_PART_FORMAT, vwItemText(&o, o.vi_offformat))) {
          it->vi_width = o.vi_width;
          changed = 1;
        }
        break;
      }
    }
  }
  DbViewWindow* w = from->vw_window;
  vwSetWindow(from, nullptr);
  if (w) {
    if (w->ww_hscroll) sbFree(w->ww_hscroll);
    if (w->ww_vscroll) sbFree(w->ww_vscroll);
    memFree(&w);
  }
  vwFree(from);
  if (!changed) return 0;
  if (view->vw_ntables) vwTableFitCols(view, &view->vw_tables[0]);
  return vwWriteFile(view, nullptr, 0) ? 0 : -1;
}

}  // namespace

// The next new record of the target continues the source's numbering.
int dbConvCounterCopy(DbHandle* src, DbHandle* t) {
  DbFileState* fs = t->fileState;
  if (fs->storageKind == DB_STORE_KIT) {
    if (dbKitHdrLoad(t)) return DBM_KIT;
    double add = 0;
    std::memcpy(&add, fs->dbcValue, 8);
    add += static_cast<double>(src->fileState->autoNumber) - static_cast<double>(fs->autoNumber);
    std::memcpy(fs->dbcValue, &add, 8);
    fs->autoNumber = src->fileState->autoNumber;
    return dbDbcWrite(t) ? DBM_KIT : 0;
  }
  fs->autoNumber = src->fileState->autoNumber;
  DbHdrAccess a;
  dbHdrCtxInit(t, &a);
  int r = a.lockNeeded ? dbHdrRead(t, &a) : 0;
  if (r == 0) {
    fs->autoNumber = src->fileState->autoNumber;
    r = dbHdrWrite(t, &a);
  }
  dbHdrRelease(&a);
  return r;
}

// An own-format target of a protected source gets the same protection: the
// kind, the salted check block and the key the source's password gave, the
// cipher set up as an open sets it up. 0 or a message number.
int dbConvProtectionCopy(DbHandle* src, DbHandle* t) {
  const DbFileState* sf = src->fileState;
  DbFileState* fs = t->fileState;
  if (sf->storageKind != DB_STORE_OWN || fs->storageKind != DB_STORE_OWN || sf->protection == DB_PROT_NONE) return 0;
  fs->protection = sf->protection;
  std::memcpy(fs->checkBlock, sf->checkBlock, DB_CHECK_SIZE);
  CipherCtx* c = t->cipher;
  std::memcpy(c->key, src->cipher->key, sizeof c->key);
  std::memcpy(c->salt, src->cipher->salt, sizeof c->salt);
  c->method = 0;
  if (fs->protection != DB_PROT_CIPHER) return 0;  // a password check only: plain records
  c->routine = dbDoc.cipher;
  if (!c->routine || !dbDoc.cipherOpen(c)) {
    fs->protection = DB_PROT_NONE;  // nothing opened for the close to take back
    return DBM_NO_MEMORY;
  }
  c->method = 1;
  return 0;
}

int dbConvertStorage(int kind) {
  Servers from, to;
  if (kind == DB_CONV_FROM_SERVER) from.read();
  char srcName[CMD_TEXT_BUF], name[CMD_TEXT_BUF];
  nstrncpy(srcName, prmText(), sizeof srcName - 1);
  nstrncpy(name, prmText(), sizeof name - 1);
  const int target = byteNext();
  if (target == DB_CONV_TO_SERVER) to.read();
  DbHandle* src = dbHandleCreate(srcName, kind == DB_CONV_FROM_OWN ? DB_STORE_OWN : DB_STORE_KIT,
                                 kind == DB_CONV_FROM_SERVER);
  if (!src) {
    msgError(DBM_NO_MEMORY);
    return 0;
  }
  if (kind == DB_CONV_FROM_SERVER) {
    DbFileState* fs = src->fileState;
    nstrncpy(fs->serverName, from.server, sizeof fs->serverName - 1);
    nstrncpy(fs->userName, from.user, sizeof fs->userName - 1);
    nstrncpy(fs->password, from.password, sizeof fs->password - 1);
    fs->logonQuiet = 1;
  }
  int msg = dbDefRead(src, FM_RW_EXCL, nullptr);
  std::memset(src->fileState->password, 0, sizeof src->fileState->password);
  if (msg) {
    if (msg > 0) msgError(msg);
    dbHandleClose(src);
    memFree(&src);
    return 0;
  }
  DbNewDb made;
  msg = dbNewDbBegin(&made, name, target == DB_CONV_TO_OWN ? DB_STORE_OWN : DB_STORE_KIT, target == DB_CONV_TO_SERVER,
                     to.server, to.user, to.password);
  DbHandle* t = made.h;
  if (!msg) msg = dbConvProtectionCopy(src, t);
  // The target's definition is read back with the source's key: its
  // password is not asked a second time.
  const uint8_t* key = !msg && t->fileState->protection != DB_PROT_NONE ? src->cipher->key : nullptr;
  if (!msg) {
    const int n = src->fileState->fieldCount;
    t->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * static_cast<size_t>(n > 0 ? n : 1)));
    if (!t->fields) msg = DBM_NO_MEMORY;
    if (!msg) {
      std::memcpy(t->fields, src->fields, sizeof(DbFieldDef) * static_cast<size_t>(n));
      for (int f = 0; f < n; ++f) t->fields[f].flags = static_cast<uint8_t>(t->fields[f].flags & ~DB_FIELD_KEYED);
      t->recLength = src->recLength;
      t->fileState->fieldCount = static_cast<int16_t>(n);
      t->fileState->fixedRecords = src->fileState->fixedRecords;
      // The kit makes its indexes with the files; an own file gets its key
      // file once the definition is there.
      const int kit = t->fileState->storageKind == DB_STORE_KIT;
      if (kit) msg = keysCopy(src, t);
      if (!msg) msg = dbNewDbOpen(&made, key);
      if (!msg && !kit && src->keyDefs) {
        msg = keysCopy(src, t);
        if (!msg && !dbKeyFileCreate(t)) msg = -1;
        if (!msg) {
          t->fileState->defChanged = 1;
          msg = dbNewDbOpen(&made, key);
        }
      }
    }
  }
  if (!msg) msg = dbNewDbView(&made);
  if (!msg) msg = formatsFromSource(src, srcName, made.view);
  // A kit target takes the records in one kit transaction, committed when
  // the copy ends or stops (what went over stays): one write to disk or one
  // server commit for the copy, not one a record. A kit source is read in
  // one transaction of its own, an own target held for the copy: no lock
  // taken and given back for every record.
  void* tx = nullptr;
  void* readTx = nullptr;
  int held = 0;
  if (!msg && t->fileState->storageKind == DB_STORE_KIT) {
    void* s = fcSession(t->fileState);
    if (s && dbKit.txBegin(s)) tx = s;
  }
  if (!msg && src->fileState->storageKind == DB_STORE_KIT) {
    void* s = fcSession(src->fileState);
    if (s && s != tx && dbKit.txBegin(s)) readTx = s;
  }
  if (!msg) held = dbLockFileIfFree(t);
  int32_t copied = 0;
  int stopped = 0;
  if (!msg && !recordsCopy(src, t, &copied, &stopped)) msg = -1;
  if (readTx) dbKit.txAbort(readTx);
  if (tx) {
    if (msg)
      dbKit.txAbort(tx);
    else if (dbKit.txCommit(tx) != 0)
      msg = DBM_WRITE;
  }
  if (!msg) msg = dbConvCounterCopy(src, t);
  if (held) dbUnlockFile(t);
  dbHandleClose(src);
  memFree(&src);
  if (msg) {
    dbNewDbFail(&made, msg);
    return 0;
  }
  // The copy is left closed, its view written: nothing of it stays open, so
  // it can be converted straight back (a conversion opens its source alone).
  dbNewDbClose(&made);
  return 1;
}
