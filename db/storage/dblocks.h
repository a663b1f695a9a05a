// Locks of shared databases and the wait for locks. Own data files carry a
// gate byte at 1024 and sharer slots at 1025..2047: a sharer holds one slot
// byte while the file is open; the exclusive lock is a whole-file lock of the
// data, position and key files, which no one can take while another slot is
// held. The holder's data file lock is laid over its own slot and shrinks
// back to that slot when handed back, so it stays registered throughout.
// Region locks are open-file-description locks on the file state's records,
// so every handle of one file state holds them together. Every wait goes
// through the core timer and can be ended by a cancel key.
#pragma once
#include "db/storage/db.h"

struct DbView;

int dbLockHeld(DbHandle* h);
int dbLockFile(DbHandle* h);
int dbUnlockFile(DbHandle* h);
// For a pass over many records: takes an own database whole when no other
// user has it open. 1 when taken here (give it back with dbUnlockFile); 0
// when it was held already, is open elsewhere or has records this program
// holds locked (the pass then locks record by record). Shows nothing and
// keeps fileStatus.
int dbLockFileIfFree(DbHandle* h);
int dbShareRegister(DbHandle* h);
void dbShareRelease(DbHandle* h);
int dbRecNeedsLock(DbHandle* h);
int dbViewNeedsLock(DbView* view);

// Locks a region, waiting with the wait notice until the lock time-out
// (SysSettings entry 1) or a cancel key: 1 when locked, 0 after 2098 was
// shown (time-out) or the wait was cancelled (no message). fileStatus keeps
// the value of the last refusal (8).
int dbRegionLockWait(FileRegion* region);
// The same for a shared hold of the region (sysHoldRegion).
int dbRegionHoldWait(FileRegion* region);

// A try of dbLockRetry: 1 when it succeeded; a failure that may be retried
// leaves fileStatus 8.
typedef int (*DbLockTry)(void* arg);
// Calls the try until it succeeds, the failure is no lock conflict, the
// time-out (hundredths) passes or a cancel key comes; with stopInProc it gives
// up at once while a procedure runs. report shows 2098 on a time-out. 1 when
// a try succeeded.
int dbLockRetry(DbLockTry tryFn, void* arg, int32_t timeout, int stopInProc, int report);

// The current record locked for a change (read again with its lock, or its
// keys snapshotted where no one shares the file); 1 when locked or nothing
// needs locking, 0 after a failure (a refused lock is silent, fileStatus 8).
int dbRecLockCurrent(DbHandle* h);
// Locks the records a view is about to change (the primary file's with view
// flag 0x10, linked files' with relation bits 0x1 and 0x8), with retry
// through dbLockRetry; on a failure every record lock of the view goes. 1
// when all are locked.
int dbViewRecLock(DbView* view, int retry, int report);
// Releases the view's record locks, clears its modified marks and reads its
// records again; 1 when every read succeeded.
int dbViewRecRelease(DbView* view);
int dbViewBuffersFlush(DbView* view);
void dbRecBuffersFlush(DbHandle* h);
void dbRecUnlockFirst(DbHandle* h);
void dbRecBufFree(DbHandle* h, DbRecBuf* b);

// Waits up to n hundredths for a cancel key; 1 when one came.
int dbWaitCancel(int32_t n);
// The wait notice: shown (message 1059 over the prompt row) at each failed
// try, removed with the screen it covered put back.
void dbWaitNoticeShow();
void dbWaitNoticeRemove();
