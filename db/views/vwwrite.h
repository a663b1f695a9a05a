// Writing a view's record back: every new or changed record of every file of
// the view is stored in the order the records were made, under the files'
// header locks, after new records got their counter values, the calculated
// items were recomputed and the unique keys were checked against the stored
// records and each other. Nothing is stored when a key is taken or a header
// cannot be locked; a store that fails stops its file, the files stored
// before it stay stored, and the write answers 0.
#pragma once
#include "db/storage/db.h"
#include "db/storage/dbview.h"

enum : int { VWM_DUPLICATE_KEY = 2340, VWM_EMPTY_VALUE = 33906 };

typedef int (*VwStoreFn)(DbView* view, int slot, DbHdrAccess* hdrs);

// 1 when every changed record was stored (or nothing was changed and the
// buffers were written back); 0 when the write could not be prepared, memory
// ran out or a store failed (the record then stays marked changed).
int vwWriteRecord(DbView* view);
VwStoreFn vwWritePrepare(DbView* view, DbHdrAccess* hdrs, uint8_t* isnew, int* trans);
int vwStoreFile(DbView* view, int slot, DbHdrAccess* hdrs);
// 1 when the unique keys of h's current buffer are free in the stored records
// and in the buffers from later on that will be stored.
int vwCheckKeys(DbHandle* h, DbRecBuf* later);
void vwShowDupKey(DbHandle* h, int fieldno);
int vwHasCounter(DbHandle* h);
void vwCounterChanged(DbView* view, int slot);
void vwReverseBuffers(DbHandle* h);
// A test's stand-in for one file's store (null: the store proper).
extern int (*vwStoreHook)(DbHandle* h, DbHdrAccess* a, int isNew);
