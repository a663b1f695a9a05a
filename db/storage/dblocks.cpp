// The lock protocol of shared databases and the wait for locks. A refused lock
// leaves fileStatus 8 and only such refusals are waited for; the wait shows
// the notice, pauses 50 + random x 100 hundredths between tries, stops at the
// lock time-out (2098) or at a cancel key (no message), and puts the screen
// back. The status word survives the wait as it was before it.
#include "db/storage/dblocks.h"

#include <cstring>
#include <initializer_list>

#include "core/mem.h"
#include "core/timer.h"
#include "db/storage/dbup.h"
#include "db/storage/dbvalue.h"
#include "db/storage/dbview.h"
#include "lang/expr/fnmap.h"
#include "platform/scr.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

// ---- Waiting

int dbWaitCancel(int32_t n) {
  int32_t start;
  timerStart(&start);
  for (;;) {
    if (fileUp.cancelKey()) return 1;
    if (timerExpired(&start, n)) return 0;
    // Another key than a cancel key may be waiting: the wait must not spin on it.
    if (timerKeyWaitHook(10) != 0xFFFF && !fileUp.cancelKey()) nap(10);
  }
}

static uint8_t* dbNoticeSave;
static CellRect dbNoticeRect;

void dbWaitNoticeShow() {
  int prompt = ScreenLayout[LAY_PROMPT_ROW];
  if (!dbNoticeSave) {
    dbNoticeRect = {static_cast<int16_t>(ScreenLayout[LAY_MSG_ROW]), static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL]),
                    static_cast<int16_t>(prompt), static_cast<int16_t>(ScreenLayout[LAY_LAST_COL])};
    dbNoticeSave = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(scrSaveSize(&dbNoticeRect))));
    if (dbNoticeSave) scrSave(dbNoticeSave, &dbNoticeRect);
  }
  scrClearRows(prompt, prompt);
  dbUp.message(DBM_WAITING, DB_MSG_INFO, nullptr);
}

void dbWaitNoticeRemove() {
  if (!dbNoticeSave) return;
  scrRestore(dbNoticeSave, &dbNoticeRect);
  memFree(&dbNoticeSave);
}

// One step of a wait: 1 to try again, 0 to give up (time-out or cancel key).
static int dbWaitStep(const int32_t* start, int32_t timeout, int report) {
  int32_t kept = fileStatus;
  int again = 0;
  if (!timerExpired(start, timeout)) {
    dbWaitNoticeShow();
    int32_t pause = SysSettings[SET_LOCK_PAUSE] + static_cast<int32_t>(calcRandom() * SysSettings[SET_RECORD_PAUSE]);
    again = !dbWaitCancel(pause);
  } else {
    dbUp.message(DBM_LOCKED, report ? DB_MSG_ERROR : DB_MSG_FETCH, nullptr);
  }
  fileStatus = kept;
  return again;
}

static int dbRegionWait(FileRegion* region, int (*take)(FileRegion*)) {
  if (take(region)) return 1;
  int32_t start;
  timerStart(&start);
  int ok = 0;
  while (dbWaitStep(&start, SysSettings[SET_RECORD_LOCK_WAIT], 1)) {
    if (take(region)) {
      ok = 1;
      break;
    }
  }
  dbWaitNoticeRemove();
  return ok;
}

int dbRegionLockWait(FileRegion* region) { return dbRegionWait(region, sysLockRegion); }
int dbRegionHoldWait(FileRegion* region) { return dbRegionWait(region, sysHoldRegion); }

int dbLockRetry(DbLockTry tryFn, void* arg, int32_t timeout, int stopInProc, int report) {
  if (tryFn(arg)) return 1;
  int32_t start;
  timerStart(&start);
  int ok = 0;
  while (fileStatus == FST_LOCK) {
    if (stopInProc && superUp.pfRunning()) {
      if (report) dbUp.message(DBM_LOCKED, DB_MSG_ERROR, nullptr);
      break;
    }
    if (!dbWaitStep(&start, timeout, report)) break;
    if (tryFn(arg)) {
      ok = 1;
      break;
    }
  }
  dbWaitNoticeRemove();
  return ok;
}

// ---- Registration and the exclusive lock

int dbLockHeld(DbHandle* h) {
  DbFileState* fs = h->fileState;
  switch (fs->storageKind) {
    case DB_STORE_OWN: return !multiUserMode || fs->lockState < 0;
    case DB_STORE_KIT:
      // Held when the kit opened the data file exclusively.
      if (fcFilesOpen(fs, 1) != 0) {
        dbUp.message(DBM_KIT, DB_MSG_ERROR, nullptr);
        return 0;
      }
      return fs->lockState == DB_LOCK_EXCLUSIVE;
    default: return 0;
  }
}

static FileRegion dbLockByte(DbFileState* fs, int32_t at) { return {&fs->dataFile, at, 1}; }

int dbShareRegister(DbHandle* h) {
  DbFileState* fs = h->fileState;
  if (fs->storageKind != DB_STORE_OWN || fs->lockState != DB_LOCK_NONE) return 1;
  if (!multiUserMode || fs->dataFile.mode == FM_RW_EXCL) {
    fs->lockState = DB_LOCK_SINGLE;
    return 1;
  }
  int32_t start = DB_SLOT_FIRST + static_cast<int32_t>(calcRandom() * 1021);
  FileRegion gate = dbLockByte(fs, DB_GATE_BYTE);
  int gateTaken = 0;
  for (int i = 0; i < 100; ++i) {
    if (sysLockRegion(&gate)) {
      gateTaken = 1;
      break;
    }
    if (fileUp.cancelKey()) break;
    dbWaitNoticeShow();
  }
  if (gateTaken) {
    sysUnlockRegion(&gate);
    int32_t slot = start;
    for (;;) {
      FileRegion r = dbLockByte(fs, slot);
      if (sysLockRegion(&r)) {
        fs->lockState = slot;
        break;
      }
      dbWaitNoticeShow();
      slot = slot == DB_SLOT_LAST ? DB_SLOT_FIRST : slot + 1;
      if (slot == start || fileUp.cancelKey()) break;
    }
  }
  dbWaitNoticeRemove();
  return fs->lockState > 0;
}

void dbShareRelease(DbHandle* h) {
  DbFileState* fs = h->fileState;
  // Another user may read the records and change the files from now on.
  if (dbTailFlush(fs)) dbUp.message(DBM_WRITE, DB_MSG_ERROR, nullptr);
  // The views of the files stay: they follow the files (shared mappings of
  // the same descriptors; the key file's goes whenever that file is opened,
  // made or closed) and are read only while no one else can change them, so
  // the next pass that holds the file does not fault every page in again.
  // The scan window's copy goes.
  dbScanEnd(fs);
  if (fs->lockState == DB_LOCK_EXCLUSIVE) {
    // The data file's whole-file lock takes a slot laid under it along.
    for (FileRec* f : {&fs->dataFile, &fs->posFile, &fs->keyFile})
      if (f->flags & FILE_LOCK_HELD) fileUnlock(f);
    fs->heldSlot = 0;
  } else if (fs->lockState > 0) {
    FileRegion r = dbLockByte(fs, fs->lockState);
    sysUnlockRegion(&r);
  }
  fs->lockState = DB_LOCK_NONE;
}

// The header image and check block as they stand in memory.
static void dbHeldImage(DbFileState* fs, uint8_t* out) {
  std::memset(out, 0, sizeof fs->heldImage);
  dbStHeader(fs, out, 0);
  std::memcpy(out + DB_HEADER_SIZE, fs->checkBlock, DB_CHECK_SIZE);
}

// The data file's whole-file lock shrunk to the slot byte under it: this user
// stays registered throughout, so no other user's exclusive lock finds the
// file free between the hold and the registration.
static int dbWholeToSlot(DbFileState* fs, int32_t slot) {
  FileRegion below = {&fs->dataFile, 0, slot};
  FileRegion above = {&fs->dataFile, slot + 1, 0};  // length 0: to the end
  if (!sysUnlockRegion(&below) || !sysUnlockRegion(&above)) return 0;
  fs->dataFile.flags &= static_cast<uint8_t>(~FILE_LOCK_HELD);
  return 1;
}

// The end of a hold: the records waiting to be appended reach the file, the
// position and key files' locks go, and the data file's shrinks to the slot
// kept under it; without a kept slot (or should the shrinking fail) every
// lock goes as at a release, and the caller registers anew.
static void dbHoldEnd(DbHandle* h) {
  DbFileState* fs = h->fileState;
  const int32_t slot = fs->heldSlot;
  if (slot && (fs->dataFile.flags & FILE_LOCK_HELD)) {
    if (dbTailFlush(fs)) dbUp.message(DBM_WRITE, DB_MSG_ERROR, nullptr);
    dbScanEnd(fs);
    for (FileRec* f : {&fs->posFile, &fs->keyFile})
      if (f->flags & FILE_LOCK_HELD) fileUnlock(f);
    fs->heldSlot = 0;
    if (dbWholeToSlot(fs, slot)) {
      fs->lockState = slot;
      return;
    }
  }
  dbShareRelease(h);
}

int dbLockFile(DbHandle* h) {
  if (dbLockHeld(h)) return 0;
  DbFileState* fs = h->fileState;
  if (fs->storageKind == DB_STORE_KIT) {
    // Shared open, then exclusive open in the same session; refused, the
    // files stay open shared.
    if (fcFilesOpen(fs, 1) != 0 || fcFilesReopen(fs, 2) != 0) return DBM_SHARE;
    return 0;
  }
  if (fs->storageKind != DB_STORE_OWN) return DBM_SHARE;
  int wasRegistered = fs->lockState > 0;
  // The data file's whole-file lock is laid over this user's slot byte (one
  // lock call, which leaves the slot as it was when refused) and shrinks back
  // to it at the end. Where the file's sharing class keeps a whole-file lock
  // of its own, the registration goes first as a release does.
  const int32_t slot =
      wasRegistered && !(fs->dataFile.flags & (FILE_LOCK_HELD | FILE_LOCK_SUSPENDED)) ? fs->lockState : 0;
  if (slot) {
    if (dbTailFlush(fs)) dbUp.message(DBM_WRITE, DB_MSG_ERROR, nullptr);
    dbScanEnd(fs);
  } else {
    dbShareRelease(h);
  }
  fs->lockState = DB_LOCK_EXCLUSIVE;
  fs->heldSlot = slot;
  int held = fileLock(&fs->dataFile, 1, 0) && (fs->fixedRecords || fileLock(&fs->posFile, 1, 0)) &&
             (!(fs->keyFile.flags & FILE_OPEN) || fileLock(&fs->keyFile, 1, 0));
  int r = DBM_SHARE;
  if (held) {
    DbHdrAccess a;
    dbHdrCtxInit(h, &a);
    r = dbHdrRead(h, &a);
    dbHdrRelease(&a);
  }
  if (r && slot && !(fs->dataFile.flags & FILE_LOCK_HELD)) {
    // Refused at the data file: the slot is held as it was.
    fs->lockState = slot;
    fs->heldSlot = 0;
  } else if (r) {
    dbHoldEnd(h);
    if (wasRegistered) dbShareRegister(h);
  } else {
    fs->hdrMark = -1;
    dbHeldImage(fs, fs->heldImage);
    // Another user's store may have been cut short since the open: its keys
    // go before this user's unshared stores hand out their number.
    dbStrayKeysDrop(h);
  }
  return r;
}

int dbLockFileIfFree(DbHandle* h) {
  if (!h || h->fileState->storageKind != DB_STORE_OWN || dbLockHeld(h)) return 0;
  // A record this program holds locked keeps its lock: the whole-file lock
  // would take it along when given back.
  for (const DbRecBuf* b = h->bufList; b; b = b->next)
    if (b->locked) return 0;
  const int32_t kept = fileStatus;
  const int taken = dbLockFile(h) == 0;
  fileStatus = kept;
  return taken;
}

int dbUnlockFile(DbHandle* h) {
  DbFileState* fs = h->fileState;
  if (fs->storageKind == DB_STORE_KIT) {
    dbDefSave(h, 0);
    if (fcFilesReopen(fs, 1) != 0) {
      dbUp.message(DBM_KIT, DB_MSG_ERROR, nullptr);
      return 0;
    }
    return 1;
  }
  if (fs->lockState == DB_LOCK_EXCLUSIVE) {
    // The entries of the records stored under the lock go before the header
    // that counts them; once shared, a cached block is never written.
    int e = dbPosBlockFlush(h);
    if (e) dbUp.message(e, DB_MSG_ERROR, nullptr);
    // A hold that changed nothing the header or the definition keeps (a
    // query that only read) leaves the data file unwritten.
    uint8_t now[sizeof fs->heldImage];
    dbHeldImage(fs, now);
    if (fs->defChanged || fs->hdrChanged || std::memcmp(now, fs->heldImage, sizeof now) != 0) dbDefSave(h, 0);
    if (fs->hdrChanged) {
      DbHdrAccess a;
      dbHdrCtxInit(h, &a);
      int r = dbHdrWrite(h, &a);
      if (r) dbUp.message(r, DB_MSG_ERROR, nullptr);
    }
    if (fs->keySlot && (fs->keyFile.flags & FILE_OPEN)) dbIndex.indexClose(fs->keySlot, 1);
    dbHoldEnd(h);
  }
  return dbShareRegister(h);
}

// ---- Record locks of a view

int dbRecNeedsLock(DbHandle* h) {
  DbFileState* fs = h->fileState;
  return multiUserMode && fs->lockState >= 0 && h->curBuf && !h->curBuf->locked && !h->noRecord;
}

int dbViewNeedsLock(DbView* view) {
  if (!view->vw_nfiles || !view->vw_files) return 1;
  DbHandle* h = view->vw_files[0];
  return h && dbRecNeedsLock(h);
}

void dbRecBuffersFlush(DbHandle* h) {
  DbRecBuf* current = h->curBuf;
  DbRecBuf** link = &h->bufList;
  while (*link) {
    DbRecBuf* b = *link;
    h->curBuf = b;
    dbRecRelease(h);
    if (b == current) {
      link = &b->next;
      continue;
    }
    *link = b->next;
    dbRecBufFree(h, b);
    memFree(&b);
  }
  h->curBuf = current;
  h->pendingLow = 0;
}

int dbViewBuffersFlush(DbView* view) {
  if (!view || !view->vw_nfiles || !view->vw_files) {
    dbUp.message(DBM_NO_DB, DB_MSG_ERROR, nullptr);
    return 0;
  }
  int32_t kept = fileStatus;
  for (int i = 0; i < view->vw_nfiles; ++i)
    if (view->vw_files[i]) dbRecBuffersFlush(view->vw_files[i]);
  fileStatus = kept;
  return 1;
}

void dbRecUnlockFirst(DbHandle* h) {
  if (h->curBuf && h->curBuf == h->bufList) dbRecRelease(h);
}

// ---- Locking the records a view changes

enum : uint16_t { DB_REL_LINKED = 0x0001, DB_REL_ENTRY = 0x0008 };  // both: the linked record is locked

int dbRecLockCurrent(DbHandle* h) {
  DbRecBuf* b = h ? h->curBuf : nullptr;
  if (!b || b->recNumber < 1 || b->locked) return 1;
  DbFileState* fs = h->fileState;
  if (!multiUserMode || fs->lockState < 0) {
    int r = dbKeySnapshot(h);
    if (r) {
      dbUp.message(r, DB_MSG_ERROR, nullptr);
      return 0;
    }
    return 1;
  }
  return dbRecRead(h, 1);
}

static int dbViewLockTry(void* arg) {
  DbView* view = static_cast<DbView*>(arg);
  fileStatus = 0;
  if (!view || !view->vw_nfiles || !view->vw_files) {
    dbUp.message(DBM_NO_DB, DB_MSG_ERROR, nullptr);
    return 0;
  }
  int ok = 1;
  if ((view->vw_flags2 & DB_VIEW2_LOCK_PRIMARY) && view->vw_files[0]) ok = dbRecLockCurrent(view->vw_files[0]);
  for (int j = 1; ok && j < view->vw_nfiles && view->vw_rels; ++j) {
    uint16_t flags = view->vw_rels[j - 1].vr_flags;
    if ((flags & DB_REL_LINKED) && (flags & DB_REL_ENTRY) && view->vw_files[j]) ok = dbRecLockCurrent(view->vw_files[j]);
  }
  if (!ok) dbViewBuffersFlush(view);
  return ok;
}

int dbViewRecLock(DbView* view, int retry, int report) {
  if (!retry) return dbViewLockTry(view);
  return dbLockRetry(dbViewLockTry, view, SysSettings[SET_RECORD_LOCK_WAIT], 1, report);
}

int dbViewRecRelease(DbView* view) {
  if (!dbViewBuffersFlush(view)) return 0;
  for (int i = 0; i < view->vw_nfiles; ++i)
    if (view->vw_filemarks) view->vw_filemarks[i] &= static_cast<uint8_t>(~DB_FILE_MODIFIED);
  view->vw_flags &= static_cast<uint16_t>(~DB_VIEW_MODIFIED);
  int ok = 1;
  for (int i = 0; i < view->vw_nfiles; ++i) {
    DbHandle* h = view->vw_files[i];
    if (!h) continue;
    if (h->curBuf && h->curBuf->recNumber > 0) {
      if (!dbRecRead(h, 0)) ok = 0;
    } else {
      dbRecBufClear(h);
    }
  }
  return ok;
}
