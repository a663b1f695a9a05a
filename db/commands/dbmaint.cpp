// Record maintenance commands of the database module: DELETE (20), the
// password command (31), CLOSE (33), the automatic-number command (41) and
// COMPRESS (43).
// The bulk rewrites keep every record whatever happens part-way: compress
// writes the new data, position and key files under work names and renames
// them over the old ones only after the whole scan succeeded; the data
// file's rename is the commit (dbWorkRecover finishes or drops the rest at
// the next open). A renumbering that stops after the key file was emptied
// rebuilds it from the records before it returns. A password change is
// built the way compress builds: a work copy with the new header,
// definition, records and key file, renamed over the old file at the end.
#include "db/commands/dbmaint.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/mem.h"
#include "core/msg.h"
#include "core/pwkey.h"
#include "core/str.h"
#include "core/sys.h"
#include "db/commands/dbcmdshared.h"
#include "db/commands/dbkeycmd.h"
#include "db/commands/dbsetup.h"
#include "db/services/dbpaint.h"
#include "db/storage/ctblock.h"
#include "db/storage/ctindex.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbkit.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbstr.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwfile.h"
#include "db/views/vwwrite.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/password.h"

namespace {

constexpr int REPLY_YES = 1;
constexpr uint16_t DB_REL_FOLLOWS = 0x0002;  // relation: its records follow the master's deletion
constexpr unsigned DB_OPEN_COMPRESS = 0x8002;

void progress(long n, long total) {
  if (!dbProgressFmt[0]) std::snprintf(dbProgressFmt, sizeof dbProgressFmt, "%s", msgGetText(DBM_PROGRESS, nullptr));
  msgInfof(dbProgressFmt, n, total);
}

int txCommitAbsent(DbHandle*) {
  show(DBM_KIT);
  return 0;
}

}  // namespace

int (*dbTxCommit)(DbHandle* h) = txCommitAbsent;

// ---- DELETE ---------------------------------------------------------------------------------

namespace {

// The one-to-many details of the master's record whose live mark is the
// master's old state, each toggled under its own lock. 1 when all went.
int deleteDetails(DbView* v, DbViewRelation* rel, DbHandle* lh, int oldLive) {
  DbViewTable* t = dbRelTable(v, rel);
  if (!t) return 1;
  DbTableCursor c{};
  if (!tblCursorInit(v, t, &c)) return 0;
  int ok = 1;
  uint8_t key[CT_KEY_BUF];
  DbKeyCtxSave keys;
  int32_t p = dbTableFindMatch(v, t, oldLive, key);
  dbKeyCtxSave(&keys);
  // A walk longer than the file has records meets a damaged key file.
  for (int32_t guard = lh->fileState->recCount + 1; p > 0 && guard-- > 0;) {
    if (!dbTableRecFetchRetry(v, t, p, 1) || !dbRecDeleteToggle(lh)) ok = 0;
    dbRecRelease(lh);
    dbKeyCtxRestore(&keys);
    p = dbTableKeyStep(v, t, DB_STEP_FORWARD, oldLive, key);
  }
  const int row = t->vt_currow;
  const int32_t own = t->vt_rowpos && row >= 0 ? t->vt_rowpos[row] : 0;
  if (own > 0) dbTableRecFetch(v, t, own, 0);
  tblCursorClose(&c);
  return ok;
}

int deleteRecord(int subOp, int repaint) {
  DbView* cur = dbCurView;
  if (!cur || !cur->vw_nfiles || !cur->vw_files || !cur->vw_files[0]) return 0;
  DbView* v = cur->vw_twin ? cur->vw_twin : cur;
  DbHandle* h = dbViewHandle(v, 0);
  if (!h || !h->curBuf || h->noRecord || h->curBuf->recNumber <= 0) return 0;
  int took = 0;
  if (!h->curBuf->locked) {
    if (!dbRecFetchRetry(h, h->curBuf->recNumber, 1)) return 0;
    took = 1;
  }
  const int oldLive = h->curBuf->live ? 1 : 0;
  if ((subOp == 1 && oldLive) || (subOp == 2 && !oldLive)) {
    if (took) dbRecRelease(h);
    return 1;
  }
  if (!dbRecDeleteToggle(h)) {
    dbRecRelease(h);
    return 0;
  }
  const int newLive = !oldLive;
  int result = 1;
  for (int slot = 1; slot < v->vw_nfiles && v->vw_rels; ++slot) {
    DbViewRelation* rel = &v->vw_rels[slot - 1];
    DbHandle* lh = dbViewHandle(v, slot);
    if (!lh || !(rel->vr_flags & DB_REL_FOLLOWS)) continue;
    const int many = v->vw_filemarks && (v->vw_filemarks[slot] & DB_FILE_TABLE);
    if (many) {
      if (!deleteDetails(v, rel, lh, oldLive)) result = 0;
      continue;
    }
    DbRecBuf* b = lh->curBuf;
    if (lh->noRecord || !b || b->recNumber <= 0 || (b->live ? 1 : 0) == newLive) continue;
    if (!dbRecFetchRetry(lh, b->recNumber, 1) || !dbRecDeleteToggle(lh)) result = 0;
    dbRecRelease(lh);
  }
  // The lock taken here goes before the view reads its records again (a
  // buffer that holds a record lock would be kept as it is).
  if (took) dbRecRelease(h);
  if (!dbRecSkipSync(v, 0, repaint, 0)) result = 0;
  return result;
}

// Toggles the current row of the focused repeating table and moves to the next row.
int deleteRow() {
  DbView* v = dbCurView;
  DbViewTable* t = dbCurTable;
  if (!v || !t || (v->vw_flags & DB_VIEW_TABLE_MODE)) {
    show(DBM_NO_TABLE);
    return 0;
  }
  DbHandle* h = dbViewHandle(v, t->vt_fileslot);
  if (!h || !h->curBuf || h->noRecord || h->curBuf->recNumber <= 0) return 0;
  int ok = dbRecFetchRetry(h, h->curBuf->recNumber, 1) && dbRecDeleteToggle(h);
  dbRecRelease(h);
  if (!ok) return 0;
  DbTableCursor c{};
  if (tblCursorOpen(v, t, &c)) {
    tblCursorStep(&c, DB_STEP_FORWARD);
    if (c.fetch) c.fetch(&c, c.position, 0);
    if (c.finish) c.finish(&c);
    tblCursorClose(&c);
  }
  t->vt_redraw = 1;
  if (!scrOutputOff) dbViewOps.tableRows(v, t);
  return 1;
}

// Sub-operation 4: the server, user name, password and database name; once
// the user agrees, the database's files are deleted on the server through a
// temporary kit handle. The password is wiped from every copy at the end.
int deleteServerDb() {
  char texts[4][256] = {};
  for (auto& t : texts) {
    const char* s = prmString();
    std::snprintf(t, sizeof t, "%s", s ? s : "");
  }
  std::string ask = msgGetText(DBM_SERVER_DELETE, nullptr);
  const size_t at = ask.find("%s");
  if (at != std::string::npos) ask.replace(at, 2, texts[3]);
  DbHandle* h = nullptr;
  if (askReplyDefault(ask.c_str()) == REPLY_YES) h = dbHandleCreate(texts[3], DB_STORE_KIT, 1);
  if (h) {
    DbFileState* fs = h->fileState;
    fs->onServer = 1;
    fs->logonQuiet = 1;
    strCopyN(fs->serverName, texts[0], sizeof fs->serverName - 1);
    strCopyN(fs->userName, texts[1], sizeof fs->userName - 1);
    strCopyN(fs->password, texts[2], sizeof fs->password - 1);
    dbServerDelete = 1;
    dbFilesDelete(h);
    dbServerDelete = 0;
    std::memset(fs->password, 0, sizeof fs->password);
    dbHandleClose(h);
    memFree(&h);
  }
  std::memset(texts[2], 0, sizeof texts[2]);
  return 1;
}

}  // namespace

int dbDeleteRun(int subOp, int repaint) {
  switch (subOp) {
    case 0:
    case 1:
    case 2: return deleteRecord(subOp, repaint);
    case 3: return deleteRow();
    case 4: return deleteServerDb();
    default: return 0;
  }
}

int dbDeleteCmd(int) {
  const int subOp = cmdCursor ? *cmdCursor++ : 0;
  return dbDeleteRun(subOp, scrOutputOff ? 0 : 1);
}

// ---- CLOSE ----------------------------------------------------------------------------------

int dbViewUnloadCheck(DbView* view) {
  if (!view) return 1;
  // The automation hook of this platform raises no event: only the open
  // transactions can make a view refuse.
  int open = 0;
  for (int i = 0; i < view->vw_nfiles && view->vw_files; ++i)
    if (view->vw_files[i] && view->vw_files[i]->fileState->txActive) open = 1;
  if (!open) return 1;
  if (askReplyDefault(msgGetText(DBM_TX_OPEN, nullptr)) != REPLY_YES) return 0;
  for (int i = 0; i < view->vw_nfiles; ++i) {
    DbHandle* h = view->vw_files[i];
    if (h && h->fileState->txActive) dbTxCommit(h);
  }
  return 1;
}

int dbViewCloseOne(DbView* view) {
  if (view->vw_flags & DB_VIEW_MODIFIED) vwWriteRecord(view);
  vwFree(view);
  return 1;
}

namespace {

// Runs fn over a copy of the view list: fn may free the view it is given.
int forEachListed(int (*fn)(DbView*), int stopAtZero) {
  int n = 0;
  for (DbView* v = dbViewList; v; v = v->vw_next) ++n;
  DbView** list = static_cast<DbView**>(memAllocZero(sizeof(DbView*) * static_cast<size_t>(n + 1)));
  if (!list && n) return 0;
  int i = 0;
  for (DbView* v = dbViewList; v && i < n; v = v->vw_next) list[i++] = v;
  int all = 1;
  for (int j = 0; j < i; ++j) {
    // A view freed by an earlier call is no longer listed.
    int listed = 0;
    for (DbView* v = dbViewList; v; v = v->vw_next) listed |= v == list[j];
    if (!listed) continue;
    if (!fn(list[j])) {
      all = 0;
      if (stopAtZero) break;
    }
  }
  memFree(&list);
  return all;
}

void afterClose() {
  DbView* v = dbCurView;
  if (!dbViewList || !v) return;
  dbCurTable = (v->vw_flags & DB_VIEW_TABLE_MODE) && v->vw_ntables ? &v->vw_tables[0] : nullptr;
  if (v->vw_nfiles && v->vw_files && v->vw_files[0]) dbRecSkipSync(v, 0, 0, 0);
  dbRepaintWindows(dbViewList, dbWinCount, 1);
  dbUp.statusLine(0, 0);
}

}  // namespace

void dbViewDrop(DbView* view, int all) {
  if (!view) return;
  DbView* b = view->vw_twin ? view->vw_twin : view;
  if ((b->vw_flags & DB_VIEW_SHARED) && all) {
    for (int freed = 1; freed;) {
      freed = 0;
      for (DbView* o = dbViewList; o; o = o->vw_next) {
        if (o == view || !vwSharesLayout(view, o)) continue;
        // A view that keeps its window becomes an empty view, which no longer shows the form.
        vwFree(o);
        freed = 1;
        break;
      }
    }
    b->vw_flags &= static_cast<uint16_t>(~DB_VIEW_SHARED);
  }
  vwFree(view);
}

int dbCloseAllForLeave() {
  if (!forEachListed(dbViewUnloadCheck, 1)) return 0;
  forEachListed(dbViewCloseOne, 0);
  return 1;
}

int dbCloseCmd(int) {
  const int one = cmdCursor ? *cmdCursor++ : 0;
  if (one) {
    const char* name = prmString();
    DbView* v = name && name[0] ? dbViewFindByFileName(name) : dbCurView;
    if (!v) {
      show(DBM_VIEW_NOT_OPEN);
      return 0;
    }
    if (!dbViewUnloadCheck(v)) return 0;
    if (v->vw_flags & DB_VIEW_MODIFIED) vwWriteRecord(v);
    const int wasCurrent = v == dbCurView;
    dbViewDrop(v, 1);
    if (wasCurrent && dbCurView) dbCurView->vw_hasentry = 0;
  } else {
    if (!forEachListed(dbViewUnloadCheck, 1)) return 0;
    forEachListed(dbViewCloseOne, 0);
    if (dbViewList) {
      if (dbCurView) dbCurView->vw_hasentry = 0;
    } else {
      DbView* v = vwAlloc(nullptr);
      if (!v) {
        memFail();
        return 0;
      }
      vwListAdd(v);
      vwSetCurrent(v);
      std::snprintf(v->vw_name, sizeof v->vw_name, "%s", msgGetText(DBM_UNNAMED_VIEW, nullptr));
      v->vw_hasentry = 0;
    }
  }
  afterClose();
  return 1;
}

// ---- Automatic numbers ----------------------------------------------------------------------

int dbCounterKeyDetach(DbHandle* h, DbKeyDef** out) {
  *out = nullptr;
  for (DbKeyDef* k = h->keyDefs; k; k = k->next) {
    if (k->dupsAllowed) continue;
    for (int s = 0; s < k->segCount && s < DB_KEY_SEGMENTS; ++s) {
      const int f = k->segFields[s];
      if (f >= 0 && f < h->fileState->fieldCount && h->fields[f].type == DB_T_AUTONUM) {
        *out = h->keyDefs;
        h->keyDefs = nullptr;
        return 1;
      }
    }
  }
  return 0;
}

void dbCounterKeyAttach(DbHandle* h, DbKeyDef* keys) {
  if (!h->keyDefs) h->keyDefs = keys;
}

int dbCounterRenumber(DbHandle* h, int32_t value) {
  DbFileState* fs = h->fileState;
  int autos[DB_FIELDS_MAX];
  int n = 0;
  for (int f = 0; f < fs->fieldCount; ++f)
    if (h->fields[f].type == DB_T_AUTONUM) autos[n++] = f;
  if (!n) return 1;
  DbView* v = dbCurView;
  DbViewSave save{};
  int saved = 0;
  if (v) {
    vwWriteRecord(v);
    saved = vwSavePos(v, &save);
  }
  const int32_t total = fs->recCount;
  progress(1, total);
  DbKeyDef* keys = nullptr;
  // The kit moves a kit record's keys itself when the record is rewritten.
  int rebuilt = fs->storageKind == DB_STORE_KIT ? 0 : dbCounterKeyDetach(h, &keys);
  int ok = 1;
  if (rebuilt) {
    dbCounterKeyAttach(h, keys);
    // The new numbers may collide with old ones under a unique key: the keys
    // are entered afresh, record by record.
    if (!dbKeyFileCreate(h)) ok = 0;
  }
  int32_t next = value;
  for (int32_t j = 1; ok && j <= total; ++j) {
    if (j % 64 == 0) progress(j + 1, total);
    if (rebuilt) dbCounterKeyDetach(h, &keys);
    h->curBuf->recNumber = j;
    if (!dbRecRead(h, 1)) ok = 0;
    if (ok) {
      const double d = next;
      for (int i = 0; i < n; ++i) {
        std::memcpy(h->curBuf->data + h->fields[autos[i]].offset, &d, 8);
        h->curBuf->states[autos[i]] = DB_V_NUMBER;
      }
      if (!dbRecWrite(h, 0)) ok = 0;
    }
    if (rebuilt) {
      dbCounterKeyAttach(h, keys);
      // A deleted record keeps its keys, as it does every other way.
      if (ok) {
        DbIoCtx c{};
        if (dbKeysUpdate(h, 1, &c, 0) != 0) {
          dbReportIndexError();
          ok = 0;
        }
      }
    }
    if (!ok) break;
    next = next >= DB_AUTONUM_MAX ? 1 : next + 1;
  }
  if (rebuilt) dbCounterKeyAttach(h, keys);
  if (ok) {
    fs->autoNumber = next - 1;
    fs->hdrChanged = 1;
  } else if (rebuilt) {
    // Stopped part-way with the key file emptied: every record is entered again.
    DbHandle* kept = dbCurHandle;
    dbCurHandle = h;
    dbKeyRebuild();
    dbCurHandle = kept;
  }
  if (saved) vwRestorePos(v, &save);
  return ok;
}

namespace {

// A kit database's last automatic number is the kit's serial counter plus
// the value of its "KL!DBC" resource: the resource takes what makes the
// last number the one wanted (value - 1, or the last one renumbering gave).
int counterKit(DbHandle* h, int32_t value, int subOp) {
  DbFileState* fs = h->fileState;
  int ok = 1;
  int32_t last = value - 1;
  if (subOp) {
    ok = dbCounterRenumber(h, value);
    last = fs->autoNumber;
  }
  if (!ok) return 0;
  const double dbc = static_cast<double>(last) - std::trunc(fcKitSerialValue(fs));
  std::memcpy(fs->dbcValue, &dbc, 8);
  if (int m = dbDbcWrite(h)) {
    if (m < 1000) show(DBM_KIT);  // a lock failure (a message number) was shown already
    return 0;
  }
  fs->autoNumber = last;
  return 1;
}

}  // namespace

int dbCounterCmd(int) {
  if (dbHandleCurrent() != 0) return 0;
  const double raw = prmNumber();
  const int subOp = cmdCursor ? *cmdCursor++ : 0;
  return dbCounterRun(raw, subOp);
}

int dbCounterRun(double raw, int subOp) {
  if (dbHandleCurrent() != 0) return 0;
  const char* name = prmString();
  const int slot = dbViewFileIndex(name ? name : "");
  DbView* v = dbCurView;
  if (slot == DB_NO_SLOT || slot >= v->vw_nfiles || !v->vw_files[slot]) {
    show(DBM_NOT_IN_VIEW);
    return 0;
  }
  DbHandle* h = v->vw_files[slot];
  DbFileState* fs = h->fileState;
  int locked = 0;
  if (subOp) {
    if (int m = dbLockFile(h)) {
      show(m);
      return 0;
    }
    locked = 1;
  }
  int ok = 0;
  if (!(raw > 0) || raw > static_cast<double>(DB_AUTONUM_MAX)) {
    show(DBM_COUNTER_RANGE);
  } else {
    const int32_t value = static_cast<int32_t>(std::trunc(raw));
    if (fs->storageKind == DB_STORE_KIT) {
      ok = counterKit(h, value, subOp);
    } else if (fs->storageKind != DB_STORE_OWN) {
      show(DBM_KIT);
    } else if (value < 1) {
      show(DBM_COUNTER_RANGE);
    } else {
      fs->dataChanged = 1;
      if (subOp) {
        ok = dbCounterRenumber(h, value);
      } else {
        ok = 1;
      }
      DbHdrAccess a;
      dbHdrCtxInit(h, &a);
      int m = a.lockNeeded ? dbHdrRead(h, &a) : 0;
      if (!m) {
        if (!subOp) fs->autoNumber = value - 1;
        m = dbHdrWrite(h, &a);
      }
      dbHdrRelease(&a);
      if (m) {
        show(m);
        ok = 0;
      }
    }
  }
  if (locked) dbUnlockFile(h);
  if (subOp && v) {
    dbRecSkipSync(v, 0, scrOutputOff ? 0 : 1, 0);
  }
  return ok;
}

// ---- COMPRESS -------------------------------------------------------------------------------

namespace {

// The stem of a path into out (no folder, no extension).
void stemOf(const char* path, char* out, size_t size) {
  const char* base = fileBaseName(path);
  const char* dot = std::strrchr(base, '.');
  const size_t n = dot ? static_cast<size_t>(dot - base) : std::strlen(base);
  std::snprintf(out, size, "%.*s", static_cast<int>(n), base);
}

long fileSizeOf(const char* path) {
  SysStat st{};
  return sysStat(path, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The work position table and key file of a work data path.
void workNames(const char* work, FileRec* pix, FileRec* key) {
  *pix = FileRec{};
  *key = FileRec{};
  pix->handle = key->handle = -1;
  fileBuildName(work, 0, "=pix", pix);
  fileBuildName(work, 0, "=key", key);
}

void workRemove(const char* work) {
  FileRec pix, key;
  workNames(work, &pix, &key);
  sysRemove(work);
  if (pix.path[0]) sysRemove(pix.path);
  if (key.path[0]) sysRemove(key.path);
}

// Opens the database's definition and data file, asks about dropping.
int compressOpen(DbHandle* h, int drop, int ask) {
  dbDefDataOnly = 1;
  const int r = dbDefRead(h, DB_OPEN_COMPRESS, nullptr);
  dbDefDataOnly = 0;
  if (r) {
    dbFilesClose(h);
    show(r);
    return 0;
  }
  if (drop && ask && askMsg(DBM_COMPRESS_ASK) != REPLY_YES) {
    dbFilesClose(h);
    return 0;
  }
  return 1;
}

// Copies the first n bytes of from into to.
int copyHead(FileRec* from, FileRec* to, long n) {
  uint8_t buf[8192];
  for (long at = 0; at < n;) {
    const long k = n - at < static_cast<long>(sizeof buf) ? n - at : static_cast<long>(sizeof buf);
    if (!filePread(at, k, buf, from) || !filePwrite(at, k, buf, to)) return 0;
    at += k;
  }
  return 1;
}

// The scan: every image of the old data file in file order, stored again
// into the work files the handle now writes. 0 or a message number.
int compressScan(DbHandle* h, FileRec* old, long oldSize, int32_t oldCount, int drop) {
  DbFileState* fs = h->fileState;
  DbHdrAccess a;
  dbHdrCtxInit(h, &a);
  long pos = fs->dataStart;
  int32_t seen = 0;
  const auto window = std::make_unique<DbScanWindow>();
  for (;;) {
    if (drop && seen >= oldCount) break;
    int flags = 0, length = 0;
    const int e = dbRecImageScan(h, old, pos, oldSize, &flags, &length, window.get());
    if (e < 0) break;  // the end of the data
    if (e) {
      if (!fs->fixedRecords || length == h->recLength - 4) return e;
      pos += h->recLength;  // a short image in a fixed-length file: the next slot
      continue;
    }
    pos += fs->fixedRecords ? h->recLength : 4L + length;
    if (flags & DB_HEAD_MOVED) continue;
    ++seen;
    if (seen == 1 || seen % 64 == 0) progress(seen, oldCount);
    if (drop && (flags & DB_HEAD_DELETED)) continue;
    h->curBuf = h->bufList;
    dbRecUnpack(h, length);
    h->curBuf->recNumber = 0;
    h->curBuf->live = (flags & DB_HEAD_DELETED) ? 0 : 1;
    h->noRecord = 1;
    const int r = dbRecStore(h, &a, 1);
    if (r) return r;
  }
  dbHdrRelease(&a);
  progress(fs->recCount, oldCount);
  return 0;
}

int compressRun(DbHandle* h, int drop) {
  DbFileState* fs = h->fileState;
  char original[FILE_PATH_MAX], work[FILE_PATH_MAX];
  std::snprintf(original, sizeof original, "%s", fs->dataFile.path);
  if (!dbWorkPath(work, original)) {
    show(DBM_NO_MEMORY);
    return 0;
  }
  const long oldSize = fileSizeOf(original);
  const int32_t oldCount = fs->recCount;
  char savedPath[FILE_PATH_MAX];
  std::snprintf(savedPath, sizeof savedPath, "%s", fs->dataPath);
  FileRec old = fs->dataFile;
  workRemove(work);

  // The work data file begins as the old one does: document header, lock
  // area and definition, byte for byte.
  FileRec nd{};
  nd.handle = -1;
  std::snprintf(nd.path, sizeof nd.path, "%s", work);
  int r = 0;
  if (oldSize < fs->dataStart || !dbFileTruncCreate(&nd, nullptr, DB_OPEN_COMPRESS) ||
      !copyHead(&old, &nd, fs->dataStart))
    r = DBM_WRITE;
  dbMapsClose(fs);
  fs->dataFile = nd;
  std::snprintf(fs->dataPath, sizeof fs->dataPath, "%s", work);
  fs->posFile = FileRec{};
  fs->posFile.handle = -1;
  fs->keyFile = FileRec{};
  fs->keyFile.handle = -1;
  fs->recCount = 0;
  fs->dataEnd = fs->dataStart;
  fs->posBlockNo = 0;
  fs->posBlockDirty = 0;
  fs->dataChanged = 0;
  int reported = 0;
  if (!r && !fs->fixedRecords && !dbPosFileCreate(h)) r = DBM_POS_CREATE;
  int enlarged = 0;
  if (!r && h->keyDefs) {
    if (!dbKeyFileCreate(h)) {
      reported = 1;
      r = DBM_WRITE;
    } else {
      h->indexCtx = ctGlobalContext;
      enlarged = ctBuffersEnlarge(ctGlobalContext);
    }
  }
  if (!r) r = compressScan(h, &old, oldSize, oldCount, drop);
  if (!r) {
    // Entries, records, the header that counts them and the definition reach
    // the medium; then the key file is flushed and committed.
    fs->dataChanged = 1;
    fs->hdrChanged = 1;
    dbHandleSave(h);
    if (!dbDefSave(h, 0)) {
      reported = 1;
      r = DBM_WRITE;
    } else if (!fileCommit(&fs->dataFile)) {
      r = DBM_WRITE;
    }
  }
  if (r && !reported) {
    if (dbRecKeyRefused || (ctGlobalContext && ctGlobalContext->error))
      dbReportIndexError();
    else
      show(r);
  }
  fs->defChanged = 0;
  const int closed = dbFilesClose(h);
  if (enlarged) ctBuffersFallback(ctGlobalContext);
  if (closed && !r) {
    show(closed);
    r = closed;
  }
  fileClose(&old);
  int ok = 0;
  if (!r) {
    // The data file's rename commits; the position table and key file
    // follow (an open after a cut finishes them, see dbWorkRecover).
    if (sysRename(work, original) == 0) {
      FileRec pix, key, opix, okey;
      workNames(work, &pix, &key);
      workNames(original, &opix, &okey);
      SysStat st{};
      if (pix.path[0] && sysStat(pix.path, &st) == 0) sysRename(pix.path, opix.path);
      if (key.path[0] && sysStat(key.path, &st) == 0) sysRename(key.path, okey.path);
      ok = 1;
    } else {
      show(DBM_WRITE);
    }
  }
  if (!ok) workRemove(work);
  // The handle's files are closed: its close writes nothing.
  std::snprintf(fs->dataPath, sizeof fs->dataPath, "%s", savedPath);
  fs->dataFile = FileRec{};
  fs->dataFile.handle = -1;
  fs->dataChanged = 0;
  return ok;
}

}  // namespace

int dbCompressCmd(int drop, int kind, const char* server, const char* user, const char* password, int onServer) {
  FileRec dbf{};
  dbf.handle = -1;
  if (!prmFileName(kind == DB_STORE_KIT ? "=fdb" : "=db", &dbf) || !dbf.path[0]) {
    show(DBM_NO_FILE_NAME);
    return 0;
  }
  char path[FILE_PATH_MAX], stem[FILE_PATH_MAX];
  fileGetPath(path, &dbf);
  stemOf(path, stem, sizeof stem);
  if (dbHandleFind(stem)) {
    show(DBM_DB_OPEN);
    return 0;
  }
  if (kind == DB_STORE_KIT) return dbCompressKitFile(path, drop, 1, server, user, password, onServer);
  return dbCompressFile(path, drop, 1, server, user, password, onServer);
}

namespace {

// The handle of a closed database to compress, with the server's log-on
// texts; null (shown) without memory.
DbHandle* compressHandle(const char* path, int kind, const char* server, const char* user,
                         const char* password, int onServer) {
  DbHandle* h = dbHandleCreate(path, kind, onServer);
  if (!h) {
    show(DBM_NO_MEMORY);
    return nullptr;
  }
  DbFileState* fs = h->fileState;
  std::snprintf(fs->serverName, sizeof fs->serverName, "%s", server ? server : "");
  std::snprintf(fs->userName, sizeof fs->userName, "%s", user ? user : "");
  std::snprintf(fs->password, sizeof fs->password, "%s", password ? password : "");
  fs->onServer = static_cast<int16_t>(onServer);
  fs->logonQuiet = 1;
  return h;
}

}  // namespace

int dbCompressFile(const char* path, int drop, int ask, const char* server, const char* user, const char* password,
                   int onServer) {
  DbHandle* h = compressHandle(path, DB_STORE_OWN, server, user, password, onServer);
  if (!h) return 0;
  DbFileState* fs = h->fileState;
  int ok = 0;
  if (compressOpen(h, drop, ask)) {
    dbBatchFlag = 1;
    ok = compressRun(h, drop);
    dbBatchFlag = 0;
    if (!ok) show(DBM_COMPRESS_FAILED);
  }
  std::memset(fs->password, 0, sizeof fs->password);
  dbHandleClose(h);
  memFree(&h);
  return ok;
}

int dbCompressKitFile(const char* path, int drop, int ask, const char* server, const char* user, const char* password,
                      int onServer) {
  DbHandle* h = compressHandle(path, DB_STORE_KIT, server, user, password, onServer);
  if (!h) return 0;
  DbFileState* fs = h->fileState;
  int ok = 0;
  if (fcFilesOpen(fs, 3) != 0) {
    show(DBM_KIT);
  } else if (const int r = dbDefRead(h, DB_OPEN_COMPRESS, nullptr)) {
    show(r);
  } else if (!drop || !ask || askMsg(DBM_COMPRESS_ASK) == REPLY_YES) {
    const long oldCount = fs->recCount;
    dbBatchFlag = 1;
    const int m = dbKitCompress(h, drop, progress);
    dbBatchFlag = 0;
    if (m) {
      show(m);
    } else if (fcFilesOpen(fs, 2) != 0) {
      show(DBM_KIT);
    } else {
      progress(fs->recCount, oldCount);
      ok = 1;
    }
    if (!ok) show(DBM_COMPRESS_FAILED);
  }
  std::memset(fs->password, 0, sizeof fs->password);
  dbHandleClose(h);
  memFree(&h);
  return ok;
}

// ---- PASSWORD -------------------------------------------------------------------------------

namespace {

// The handle's key file joins the index layer again (after its slot was
// closed for the rewrite), locked with the data file when that is held alone.
int keysReopen(DbHandle* h) {
  DbFileState* fs = h->fileState;
  if (!h->keyDefs) return 1;
  const int base = dbIndex.slotOpen(h);
  if (!base || !fileBuildName(fs->dataPath, 0, "=key", &fs->keyFile) ||
      dbIndex.indexOpen(base, fs->keyFile.path, fs->dataFile.mode) != 0)
    return 0;
  if (fs->lockState == DB_LOCK_EXCLUSIVE) fileLock(&fs->keyFile, 1, 0);
  return 1;
}

void keysClose(DbHandle* h) {
  DbFileState* fs = h->fileState;
  if (fs->keySlot) {
    dbIndex.indexClose(fs->keySlot, 0);
    dbIndex.slotClose(fs->keySlot);
    fs->keySlot = 0;
  }
  if (fs->keyFile.flags & FILE_OPEN) fileClose(&fs->keyFile);
  fs->keyFile = FileRec{};
  fs->keyFile.handle = -1;
}

// Every record image of the old data file, deciphered under the old
// protection and written at the same place of the work file under the new
// one. Images keep their length, so positions and the position table stay.
int reencipherImages(DbHandle* h, FileRec* old, long oldSize, FileRec* work, CipherCtx* next, int nextKind) {
  DbFileState* fs = h->fileState;
  long pos = fs->dataStart;
  int32_t seen = 0;
  const auto window = std::make_unique<DbScanWindow>();
  for (;;) {
    int flags = 0, length = 0;
    const int e = dbRecImageScan(h, old, pos, oldSize, &flags, &length, window.get());
    if (e < 0) break;
    if (e) {
      if (!fs->fixedRecords || length == h->recLength - 4) return e;
      pos += h->recLength;  // an unused slot of a fixed-length file: copied as it is
      continue;
    }
    const long at = pos;
    pos += fs->fixedRecords ? h->recLength : 4L + length;
    if (flags & DB_HEAD_MOVED) continue;
    ++seen;
    if (seen == 1 || seen % 64 == 0) progress(seen, fs->recCount);
    if (nextKind == DB_PROT_CIPHER && !ctCipherRun(next, dbImageBuf + 4, length, CIPHER_BLOCK_ENCODE))
      return DBM_WRITE;
    if (length && !filePwrite(at + 4, length, dbImageBuf + 4, work)) return DBM_WRITE;
  }
  return 0;
}

// The keys of every record, deleted ones included, into a new key file
// under the work name (the handle reads the work data under the new cipher).
// 0, or -1 after the index message was shown.
int keysRebuild(DbHandle* h) {
  DbFileState* fs = h->fileState;
  if (!dbKeyFileCreate(h)) return -1;
  CtIndexContext* ctx = ctGlobalContext;
  const int enlarged = ctBuffersEnlarge(ctx);
  int r = 0;
  const int32_t total = fs->recCount;
  for (int32_t i = 1; i <= total && !r; ++i) {
    h->curBuf->recNumber = i;
    if (!dbRecRead(h, 0)) {
      r = -1;
      break;
    }
    DbIoCtx c{};
    if (dbKeysUpdate(h, 1, &c, 0) != 0) r = DBM_WRITE;
  }
  if (r > 0 || (ctGlobalContext && ctGlobalContext->error)) {
    dbReportIndexError();
    r = -1;
  }
  if (enlarged) ctBuffersFallback(ctGlobalContext);
  return r;
}

// The new password (action 0) into next with its check block; 1, or 0 when
// the command ends.
int newPassword(CipherCtx* next, uint8_t* check) {
  if (!enPasswordNew(next)) return 0;
  // The database's own cipher routine, set up as the open sets it up.
  next->routine = dbDoc.cipher;
  if (!next->routine || !dbDoc.cipherOpen(next) ||
      !pwCheckFromKey(next->key, next->salt, check, DB_CHECK_SIZE)) {
    show(DBM_NO_MEMORY);
    return 0;
  }
  return 1;
}

// Builds the work copy and commits it: 1 when the database now carries the
// new password. The handle's files are open and held again either way.
int passwordRewrite(DbHandle* h, const uint8_t* doc, CipherCtx* next, int nextKind, const uint8_t* check,
                    int reencipher) {
  DbFileState* fs = h->fileState;
  char original[FILE_PATH_MAX], work[FILE_PATH_MAX];
  std::snprintf(original, sizeof original, "%s", fs->dataPath);
  if (!dbWorkPath(work, original)) {
    show(DBM_NO_MEMORY);
    return 0;
  }
  workRemove(work);
  dbHandleSave(h);
  if (dbTailFlush(fs)) {
    show(DBM_WRITE);
    return 0;
  }
  dbMapsClose(fs);
  const long oldSize = fileSizeOf(original);
  FileRec old = fs->dataFile;
  FileRec nd{};
  nd.handle = -1;
  std::snprintf(nd.path, sizeof nd.path, "%s", work);
  int r = 0;
  if (oldSize < fs->dataStart || !dbFileTruncCreate(&nd, nullptr, old.mode) || !copyHead(&old, &nd, oldSize))
    r = DBM_WRITE;
  if (!r && fs->lockState == DB_LOCK_EXCLUSIVE && !fileLock(&nd, 1, 0)) r = DBM_SHARE;
  if (!r && reencipher) r = reencipherImages(h, &old, oldSize, &nd, next, nextKind);
  if (r) {
    show(r);
    fileClose(&nd);
    workRemove(work);
    return 0;
  }

  // From here the handle works on the copy under the new protection.
  const CipherCtx before = *h->cipher;
  const uint8_t oldKind = fs->protection;
  uint8_t oldCheck[DB_CHECK_SIZE];
  std::memcpy(oldCheck, fs->checkBlock, sizeof oldCheck);
  const int keysMoved = reencipher && h->keyDefs != nullptr;
  if (keysMoved) keysClose(h);
  fs->dataFile = nd;
  std::snprintf(fs->dataPath, sizeof fs->dataPath, "%s", work);
  *h->cipher = *next;
  h->cipher->method = nextKind == DB_PROT_CIPHER ? 1 : 0;
  fs->protection = static_cast<uint8_t>(nextKind);
  std::memcpy(fs->checkBlock, check, DB_CHECK_SIZE);
  fs->defChanged = 1;
  int reported = 0;
  if (!fileWriteAt(0, DB_DOC_AREA, doc, &fs->dataFile)) {
    r = DBM_HDR_WRITE;
  } else if (!dbDefSave(h, 0)) {
    reported = 1;  // shown, and the work file closed
    r = DBM_WRITE;
  }
  if (!r && keysMoved) {
    const int k = keysRebuild(h);
    if (k) {
      reported = 1;
      r = DBM_WRITE;
    }
    keysClose(h);
  }
  if (!r && !fileCommit(&fs->dataFile)) r = DBM_WRITE;
  // The data file's rename commits; the key file follows (an open after a
  // cut finishes it, see dbWorkRecover).
  if (!r && sysRename(work, original) != 0) r = DBM_WRITE;
  if (!r && keysMoved) {
    FileRec wk, wpix, ok, opix;
    workNames(work, &wpix, &wk);
    workNames(original, &opix, &ok);
    sysRename(wk.path, ok.path);
  }
  std::snprintf(fs->dataPath, sizeof fs->dataPath, "%s", original);
  if (r) {
    // The old files were never written: the handle goes back to them.
    if (!reported) show(r);
    if (fs->dataFile.flags & FILE_OPEN) fileClose(&fs->dataFile);
    workRemove(work);
    fs->dataFile = old;
    *h->cipher = before;
    fs->protection = oldKind;
    std::memcpy(fs->checkBlock, oldCheck, sizeof oldCheck);
    fs->defChanged = 0;
    if (keysMoved && !keysReopen(h)) show(dbIndex.errorMsg());
    return 0;
  }
  // The open work file is the data file now; the old one goes.
  fileClose(&old);
  std::snprintf(fs->dataFile.path, sizeof fs->dataFile.path, "%s", original);
  fs->defChanged = 0;
  if (keysMoved && !keysReopen(h)) show(dbIndex.errorMsg());
  if (oldKind == DB_PROT_CIPHER) {
    CipherCtx gone = before;
    dbDoc.cipherClose(&gone);
    pwWipe(&gone, sizeof gone);
  }
  return 1;
}

// Proves the current password of a protected database (the check block
// the definition keeps). 1 when given.
int passwordProven(DbFileState* fs, const uint8_t* headerKey) {
  CipherCtx probe{};
  const int r = dbPasswordAsk(fs, &probe, headerKey);
  pwWipe(&probe, sizeof probe);
  if (r == DBM_PW_WRONG) show(r);
  return r == 0;
}

}  // namespace

int dbPasswordDb(int slot, int action, int kind) {
  DbView* v = dbCurView;
  DbHandle* h = v && slot >= 0 && slot < v->vw_nfiles ? v->vw_files[slot] : nullptr;
  if (!h) {
    show(DBM_NOT_IN_VIEW);
    return 0;
  }
  DbFileState* fs = h->fileState;
  if (fs->storageKind != DB_STORE_OWN) {
    show(DBM_KIT);  // a kit database's header lies with the kit
    return 0;
  }
  const int held = dbLockHeld(h);
  if (!held) {
    if (int m = dbLockFile(h)) {
      show(m);
      return 0;
    }
  }
  int ok = 0;
  const int oldKind = fs->protection;
  const int nextKind = action ? DB_PROT_NONE : kind == DB_PROT_CIPHER ? DB_PROT_CIPHER : DB_PROT_CHECK;
  const int reencipher = oldKind == DB_PROT_CIPHER || nextKind == DB_PROT_CIPHER;
  uint8_t oldDoc[DB_DOC_AREA] = {};
  CipherCtx read{};
  CipherCtx next{};
  uint8_t check[DB_CHECK_SIZE] = {};
  uint8_t doc[DB_DOC_AREA] = {};
  bool nextOpen = false;
  if (fs->refCount > 1) {
    show(DBM_HANDLE_SHARED);
  } else if (!fileSeek(0, &fs->dataFile) ||
             dbDoc.headerRead(superModule & 0xFF, DB_DOC_KIND, oldDoc, &fs->dataFile, &read) < 32) {
    show(DBM_READ);
  } else if (reencipher && askMsg(DBM_REENCIPHER_ASK) != REPLY_YES) {
    // declined
  } else if (oldKind != DB_PROT_NONE && !passwordProven(fs, read.key)) {
    // wrong or cancelled
  } else if (nextKind != DB_PROT_NONE && !(nextOpen = newPassword(&next, check))) {
    // cancelled
  } else if (oldKind == DB_PROT_CIPHER && nextKind == DB_PROT_CIPHER && next.variant != h->cipher->variant) {
    show(DBM_CIPHER_VARIANT);
  } else {
    // The header carries the new password's check whenever there is one.
    next.method = nextKind != DB_PROT_NONE ? 1 : 0;
    const int length = dbDoc.headerWrite(oldDoc, doc, 0, DB_DOC_KIND, &next);
    if (length == 0 || length > DB_DOC_AREA) {
      show(DBM_HDR_BUILD);
    } else {
      dbBatchFlag = 1;
      ok = passwordRewrite(h, doc, &next, nextKind, check, reencipher);
      dbBatchFlag = 0;
      if (ok) nextOpen = false;  // the handle owns the new context now
    }
  }
  if (nextOpen) dbDoc.cipherClose(&next);
  pwWipe(&next, sizeof next);
  pwWipe(&read, sizeof read);
  pwWipe(check, sizeof check);
  if (!held) dbUnlockFile(h);
  dbRecSkipSync(v, 0, scrOutputOff ? 0 : 1, 0);
  return ok;
}

int dbPasswordView(int action) {
  DbView* v = dbCurView;
  if (!v || !v->vw_name[0]) {
    show(VWM_BAD_NAME);
    return 0;
  }
  FileRec f{};
  f.handle = -1;
  if (!fileBuildName(v->vw_name, 0, nullptr, &f)) {
    show(VWM_BAD_NAME);
    return 0;
  }
  if ((v->vw_flags & DB_VIEW_SHARED) || !fileOpen(&f, FM_RW_READERS)) {
    show(DBM_SHARE);
    return 0;
  }
  fileClose(&f);
  // The view is read again from its file, which proves its current
  // password; its link to a master view is kept across.
  DbViewLink* link = v->vw_link;
  v->vw_link = nullptr;
  vwClear(v);
  int ok = 0;
  if (!vwReadFile(v, nullptr, 0)) {
    std::snprintf(v->vw_name, sizeof v->vw_name, "%s", msgGetText(VW_MSG_UNNAMED, nullptr));
    v->vw_calcfirst = -1;
    v->vw_link = link;
    vwFreeLinks(v);
  } else {
    v->vw_link = link;
    if (v->vw_nfiles) dbOrderSet(v, 0, 0, nullptr);
    if (action == 0) {
      if (enPasswordNew(v->vw_cipher)) {
        v->vw_flags |= DB_VIEW_PROTECTED;
        ok = vwWriteFile(v, nullptr, 0) > 0;
      }
    } else {
      v->vw_flags &= static_cast<uint16_t>(~DB_VIEW_PROTECTED);
      std::memset(v->vw_cipher, 0, sizeof *v->vw_cipher);
      ok = vwWriteFile(v, nullptr, 0) > 0;
    }
  }
  vwSetCurrent(v);
  if (v->vw_nfiles) dbRecRefresh(v, 0);
  int n = 0;
  for (DbView* w = dbViewList; w; w = w->vw_next) ++n;
  dbRepaintWindows(dbViewList, n, 0);
  return ok;
}

int dbPasswordCmd(int) {
  if (!cmdCursor) return 0;
  const int target = *cmdCursor++;
  const int action = *cmdCursor++;
  if (target) return dbPasswordView(action);
  DbView* v = dbCurView;
  if (!v || !v->vw_nfiles) {
    show(DBM_NO_VIEW_DB);
    return 0;
  }
  const char* name = prmString();
  const int slot = dbViewFileIndex(name ? name : "");
  const int kind = action ? 0 : *cmdCursor++;
  if (slot == DB_NO_SLOT || slot >= v->vw_nfiles || !v->vw_files[slot]) {
    show(DBM_NOT_IN_VIEW);
    return 0;
  }
  return dbPasswordDb(slot, action, kind);
}
