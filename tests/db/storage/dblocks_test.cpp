// Locks against another user: a second process (python3 fcntl.lockf; its
// locks conflict with ours) holds bytes of the lock area or the header, and
// the test clock lets the lock time-out pass at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "core/mem.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "lang/expr/fnmap.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "storage_support.h"
#include "tests/common/need_tool.h"

namespace {

const std::vector<FieldSpec> dblocksFields = {{"NAME", 2, 10}, {"N", 3, 8}};

// A random-generator seed that makes the next start slot `slot`.
int32_t seedForSlot(int32_t slot) {
  for (int32_t s = 1; s < 50000000; ++s) {
    calcRandomSeed = s;
    if (DB_SLOT_FIRST + static_cast<int32_t>(calcRandom() * 1021) == slot) return s;
  }
  return 0;
}

#define NEED_PYTHON() \
  KORVE_NEED(havePython(), "python3 (package python3): no second process holds the locks")

}  // namespace

TEST_F(DbStorageTest, AnExclusiveLockWaitsForNoSharerAndRegistersAgain) {
  NEED_PYTHON();
  int ok = 0;
  DbHandle* h = create("x", dblocksFields, 0, {}, FM_RW_SHARED, &ok);
  ASSERT_EQ(ok, 1);
  DbFileState* fs = h->fileState;
  ASSERT_GE(fs->lockState, DB_SLOT_FIRST);
  ASSERT_LE(fs->lockState, DB_SLOT_LAST);
  EXPECT_TRUE(regionLockedElsewhere(path("x.db"), fs->lockState, 1));
  EXPECT_EQ(dbLockHeld(h), 0);

  // Nobody else: the whole files are ours, and unlocking registers again.
  EXPECT_EQ(dbLockFile(h), 0);
  EXPECT_EQ(fs->lockState, DB_LOCK_EXCLUSIVE);
  EXPECT_EQ(fs->hdrMark, -1);
  EXPECT_EQ(dbLockHeld(h), 1);
  EXPECT_TRUE(regionLockedElsewhere(path("x.db"), 3000, 1));
  EXPECT_TRUE(regionLockedElsewhere(path("x.pix"), 0, 1));
  EXPECT_EQ(dbUnlockFile(h), 1);
  EXPECT_GT(fs->lockState, 0);
  EXPECT_FALSE(regionLockedElsewhere(path("x.pix"), 0, 1));

  // Another user holds one sharer byte: 2321, and this copy is registered again.
  int32_t mine = fs->lockState;
  int32_t theirs = mine == DB_SLOT_LAST ? DB_SLOT_FIRST : mine + 1;
  LockHolder other;
  ASSERT_TRUE(other.start(path("x.db"), {{theirs, 1}}));
  EXPECT_EQ(dbLockFile(h), DBM_SHARE);
  EXPECT_GE(fs->lockState, DB_SLOT_FIRST);
  EXPECT_TRUE(regionLockedElsewhere(path("x.db"), fs->lockState, 1));
  EXPECT_EQ(dbLockHeld(h), 0);
}

namespace {

// Another user's write lock on n bytes at pos, through a descriptor of its
// own (its locks conflict with ours as another process's do); -1 when refused.
int otherLock(const std::string& p, long pos, long n) {
  const int fd = ::open(p.c_str(), O_RDWR);
  if (fd < 0) return -1;
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = pos;
  fl.l_len = n;
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Taking the file whole keeps this user's sharer slot under the whole-file
// lock, and handing it back (or being refused at any of the files) leaves
// that slot byte alone locked: the same slot, no byte beside it, neither the
// gate nor the header nor the records, so others can register and read.
TEST_F(DbStorageTest, AHoldIsLaidOverTheSlotAndShrinksBackToItAlone) {
  int ok = 0;
  DbHandle* h = create("s", dblocksFields, 0, {}, FM_RW_SHARED, &ok);
  ASSERT_EQ(ok, 1);
  DbFileState* fs = h->fileState;
  const int32_t mine = fs->lockState;
  ASSERT_GE(mine, DB_SLOT_FIRST);
  ASSERT_LE(mine, DB_SLOT_LAST);
  const std::string data = path("s.db");
  auto onlyTheSlot = [&] {
    EXPECT_EQ(fs->lockState, mine);
    EXPECT_EQ(fs->heldSlot, 0);
    EXPECT_TRUE(regionLockedElsewhere(data, mine, 1));
    for (long at : {0L, static_cast<long>(DB_GATE_BYTE), mine - 1L, mine + 1L, static_cast<long>(DB_HEADER_AT), 3000L})
      EXPECT_FALSE(regionLockedElsewhere(data, at, 1)) << at;
    EXPECT_FALSE(regionLockedElsewhere(path("s.pix"), 0, 1));
    EXPECT_EQ(dbLockHeld(h), 0);
  };
  struct Case {
    const char* who;
    std::string file;  // another user's lock; empty: nobody else
    long at;
    int answer;
  } cases[] = {
      {"nobody else", "", 0, 0},
      {"another sharer", data, mine == DB_SLOT_LAST ? DB_SLOT_FIRST : mine + 1, DBM_SHARE},
      {"the position file locked", path("s.pix"), 0, DBM_SHARE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    const int fd = c.file.empty() ? -1 : otherLock(c.file, c.at, 1);
    if (!c.file.empty()) {
      ASSERT_GE(fd, 0);
    }
    EXPECT_EQ(dbLockFile(h), c.answer);
    if (c.answer == 0) {
      EXPECT_EQ(fs->lockState, DB_LOCK_EXCLUSIVE);
      for (long at : {static_cast<long>(DB_GATE_BYTE), mine - 1L, static_cast<long>(mine), mine + 1L, 3000L})
        EXPECT_TRUE(regionLockedElsewhere(data, at, 1)) << at;
      EXPECT_EQ(dbUnlockFile(h), 1);
    }
    if (fd >= 0) ::close(fd);
    onlyTheSlot();
  }
  // A second hold after the first takes and gives back the same way.
  EXPECT_EQ(dbLockFile(h), 0);
  EXPECT_EQ(dbUnlockFile(h), 1);
  onlyTheSlot();
  close(h);
  EXPECT_FALSE(regionLockedElsewhere(data, mine, 1));
}

TEST_F(DbStorageTest, RegistrationWalksTheSlotsAndWrapsTo1025) {
  NEED_PYTHON();
  int ok = 0;
  close(create("w", dblocksFields, 0, {}, FM_RW_SHARED, &ok));
  ASSERT_EQ(ok, 1);
  LockHolder other;
  ASSERT_TRUE(other.start(path("w.db"), {{2045, 3}}));
  int32_t seed = seedForSlot(2045);
  ASSERT_NE(seed, 0);
  calcRandomSeed = seed;
  int r = -1;
  DbHandle* h = open("w", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(h->fileState->lockState, DB_SLOT_FIRST);
  EXPECT_EQ(messagesCount(DBM_WAITING, DB_MSG_INFO), 3);  // one notice per slot found taken

  // With the gate held nobody registers: the open fails with 2321.
  LockHolder gate;
  ASSERT_TRUE(gate.start(path("w.db"), {{DB_GATE_BYTE, 1}}));
  DbHandle* g = open("w", FM_RW_SHARED, &r);
  EXPECT_EQ(r, DBM_SHARE);
  EXPECT_EQ(g->fileState->lockState, DB_LOCK_NONE);
}

TEST_F(DbStorageTest, AnUnsharedOpenTouchesNoLockByte) {
  NEED_PYTHON();
  int ok = 0;
  close(create("u", dblocksFields, 0, {}, FM_RW_SHARED, &ok));
  int r = -1;
  DbHandle* h = open("u", FM_RW_EXCL, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(h->fileState->lockState, DB_LOCK_SINGLE);
  EXPECT_EQ(dbLockHeld(h), 1);
  close(h);

  // Single-user mode: no lock at all, so another user's bytes are no hindrance.
  LockHolder other;
  ASSERT_TRUE(other.start(path("u.db"), {{DB_GATE_BYTE, 1024}, {2048, 40}}));
  multiUserMode = 0;
  h = open("u", FM_RW_SHARED, &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(h->fileState->lockState, DB_LOCK_SINGLE);
  EXPECT_EQ(dbLockFile(h), 0);
  EXPECT_TRUE(messages().empty());
  close(h);
  multiUserMode = 1;
}

TEST_F(DbStorageTest, AHeldHeaderIsWaitedForUntilTheTimeOutOrACancelKey) {
  NEED_PYTHON();
  int ok = 0;
  DbHandle* h = create("hd", dblocksFields, 0, {}, FM_RW_SHARED, &ok);
  ASSERT_EQ(ok, 1);
  LockHolder other;
  ASSERT_TRUE(other.start(path("hd.db"), {{2048, 40}}));

  DbHdrAccess a;
  dbHdrCtxInit(h, &a);
  messagesClear();
  int64_t start = clockNow();
  EXPECT_EQ(dbHdrRead(h, &a), DBM_LOCKED);
  EXPECT_GE(clockNow() - start, SysSettings[SET_RECORD_LOCK_WAIT]);
  EXPECT_GT(messagesCount(DBM_WAITING, DB_MSG_INFO), 10);
  EXPECT_EQ(messagesCount(DBM_LOCKED, DB_MSG_ERROR), 0);  // the caller shows the answer
  EXPECT_EQ(h->fileState->hdrLockDepth, 0);
  EXPECT_EQ(a.locked, 0);
  dbHdrRelease(&a);

  // A cancel key ends the wait at once, without a message.
  messagesClear();
  cancelAfter(3);
  start = clockNow();
  dbHdrCtxInit(h, &a);
  EXPECT_EQ(dbHdrRead(h, &a), DBM_LOCKED);
  EXPECT_LT(clockNow() - start, 500);
  EXPECT_EQ(messagesCount(DBM_WAITING, DB_MSG_INFO), 1);
  EXPECT_EQ(messagesCount(DBM_LOCKED), 0);
}

TEST_F(DbStorageTest, NestedHeaderAccessesLockOnceAndFreeWithTheOuter) {
  int ok = 0;
  DbHandle* h = create("n", dblocksFields, 0, {}, FM_RW_SHARED, &ok);
  ASSERT_EQ(ok, 1);
  DbHdrAccess outer, inner;
  dbHdrCtxInit(h, &outer);
  dbHdrCtxInit(h, &inner);
  ASSERT_EQ(dbHdrRead(h, &outer), 0);
  EXPECT_TRUE(regionLockedElsewhere(path("n.db"), 2048, 40));
  EXPECT_FALSE(regionLockedElsewhere(path("n.db"), 2088, 1));
  ASSERT_EQ(dbHdrRead(h, &inner), 0);
  EXPECT_EQ(h->fileState->hdrLockDepth, 2);
  dbHdrRelease(&inner);
  EXPECT_TRUE(regionLockedElsewhere(path("n.db"), 2048, 40));
  dbHdrRelease(&outer);
  EXPECT_FALSE(regionLockedElsewhere(path("n.db"), 2048, 40));
  EXPECT_EQ(h->fileState->hdrLockDepth, 0);
}

namespace {
LockHolder* waitedFor;
void releaseAtStep(int step) {
  if (step == 40 && waitedFor) waitedFor->release();
}
}  // namespace

TEST_F(DbStorageTest, ARegionWaitEndsWhenTheOtherUserLetsGo) {
  NEED_PYTHON();
  int ok = 0;
  DbHandle* h = create("rg", dblocksFields, 0, {}, FM_RW_SHARED, &ok);
  ASSERT_EQ(ok, 1);
  FileRegion r = {&h->fileState->dataFile, 5000, 1};
  LockHolder other;
  ASSERT_TRUE(other.start(path("rg.db"), {{5000, 1}}));
  waitedFor = &other;
  onWaitStep(releaseAtStep);
  EXPECT_EQ(dbRegionLockWait(&r), 1);
  onWaitStep(nullptr);
  waitedFor = nullptr;
  EXPECT_GE(messagesCount(DBM_WAITING, DB_MSG_INFO), 1);
  EXPECT_EQ(messagesCount(DBM_LOCKED), 0);
  EXPECT_TRUE(regionLockedElsewhere(path("rg.db"), 5000, 1));
  sysUnlockRegion(&r);

  // Held for good: the time-out passes and 2098 is shown.
  LockHolder stays;
  ASSERT_TRUE(stays.start(path("rg.db"), {{5000, 1}}));
  messagesClear();
  EXPECT_EQ(dbRegionLockWait(&r), 0);
  EXPECT_EQ(messagesCount(DBM_LOCKED, DB_MSG_ERROR), 1);
  EXPECT_EQ(fileStatus, FST_LOCK);
}

namespace {
int procedureRuns() { return 1; }
int tries;
int alwaysRefused(void*) {
  ++tries;
  fileStatus = FST_LOCK;
  return 0;
}
int otherFailure(void*) {
  ++tries;
  fileStatus = FST_FAIL;
  return 0;
}
}  // namespace

TEST_F(DbStorageTest, LockRetriesOnlyLockConflictsAndNotInProcedures) {
  tries = 0;
  EXPECT_EQ(dbLockRetry(otherFailure, nullptr, 12000, 0, 1), 0);
  EXPECT_EQ(tries, 1);
  EXPECT_TRUE(messages().empty());

  tries = 0;
  superUp.pfRunning = procedureRuns;
  EXPECT_EQ(dbLockRetry(alwaysRefused, nullptr, 12000, 1, 1), 0);
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(messagesCount(DBM_LOCKED, DB_MSG_ERROR), 1);
  EXPECT_EQ(messagesCount(DBM_WAITING), 0);

  // Outside procedures it waits until the time-out, silently without report.
  messagesClear();
  tries = 0;
  EXPECT_EQ(dbLockRetry(alwaysRefused, nullptr, 1000, 0, 0), 0);
  EXPECT_GT(tries, 2);
  EXPECT_EQ(messagesCount(DBM_LOCKED, DB_MSG_FETCH), 1);
  EXPECT_EQ(messagesCount(DBM_LOCKED, DB_MSG_ERROR), 0);
}

TEST_F(DbStorageTest, FlushingBuffersReleasesRecordLocksAndKeepsTheCurrent) {
  int ok = 0;
  DbHandle* h = create("fl", dblocksFields, 1, {}, FM_RW_SHARED, &ok);
  ASSERT_EQ(ok, 1);
  ASSERT_EQ(dbRecBufNew(h), 1);
  ASSERT_EQ(dbRecBufNew(h), 1);
  DbRecBuf* current = h->curBuf;
  DbRecBuf* locked = current->next;
  // A record read for update: its lock byte (at its slot position) is held.
  h->fileState->recCount = 3;
  locked->recNumber = 3;
  locked->locked = 1;
  locked->keySnaps = static_cast<uint8_t**>(memAllocZero(sizeof(uint8_t*)));
  DbIoCtx c{};
  h->curBuf = locked;
  ASSERT_EQ(dbRecPosition(h, &c, 3), 0);
  EXPECT_EQ(c.lockByte.offset, h->fileState->dataStart + 2 * h->recLength);
  ASSERT_EQ(sysLockRegion(&c.lockByte), 1);
  h->curBuf = current;
  h->pendingLow = -2;
  EXPECT_TRUE(regionLockedElsewhere(path("fl.db"), c.lockByte.offset, 1));

  dbRecBuffersFlush(h);
  EXPECT_EQ(h->curBuf, current);
  EXPECT_EQ(h->bufList, current);
  EXPECT_EQ(current->next, nullptr);
  EXPECT_EQ(h->pendingLow, 0);
  EXPECT_FALSE(regionLockedElsewhere(path("fl.db"), c.lockByte.offset, 1));

  // A view without files has nothing to flush.
  DbView empty{};
  EXPECT_EQ(dbViewBuffersFlush(&empty), 0);
  EXPECT_EQ(messagesCount(DBM_NO_DB, DB_MSG_ERROR), 1);
  EXPECT_EQ(dbViewNeedsLock(&empty), 1);
  DbHandle* files[1] = {h};
  DbView view{};
  view.vw_nfiles = 1;
  view.vw_files = files;
  h->noRecord = 0;
  EXPECT_EQ(dbViewNeedsLock(&view), 1);  // a stored record, shared, not yet locked
  h->noRecord = 1;
  EXPECT_EQ(dbViewNeedsLock(&view), 0);  // a new record needs no lock
  EXPECT_EQ(dbViewBuffersFlush(&view), 1);
}
