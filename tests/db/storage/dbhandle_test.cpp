// Handles over shared file states: finding a database by name, closing one of
// two handles, the last close (position block, shared buffers), work databases,
// a failed re-read, kit handles, the current handle and the SAVE command.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "storage_support.h"

namespace {
// Drives database handles through the fixture's create, open and close, then checks the results in
// three places: the handle list and the file state that handles share, the files on disk, and the
// recorded messages and index calls. A file state counts its handles in refCount, and its files
// stay open until the last one closes. Tests that need a definition read back from disk, or an
// unshared database, create it, close it and open it again, with FM_RW_EXCL for the unshared case.
const std::vector<FieldSpec> dbhandleFields = {{"NAME", 2, 10}, {"N", 3, 8}};
}

TEST_F(DbStorageTest, ADatabaseIsFoundByItsNameInAnyFolder) {
  ASSERT_EQ(std::system(("mkdir -p " + path("sub")).c_str()), 0);
  int ok = 0;
  DbHandle* other = create("other", dbhandleFields, 0, {}, FM_RW_SHARED, &ok);
  DbHandle* h = create("sub/address", dbhandleFields, 0, {}, FM_RW_SHARED, &ok);
  ASSERT_EQ(ok, 1);
  EXPECT_STREQ(h->fileState->stem, "address");
  // The lookup ignores case and uses the stem without its folder, but needs the whole name:
  // "ADDRESS" finds sub/address, "addr" finds nothing.
  EXPECT_EQ(dbHandleFind("ADDRESS"), h);
  EXPECT_EQ(dbHandleFind("Other"), other);
  EXPECT_EQ(dbHandleFind("addr"), nullptr);
  EXPECT_EQ(dbHandleSearch(dbHandleIsPredecessor, other), h);  // newest first: h, then other
}

TEST_F(DbStorageTest, ClosingOneOfTwoHandlesKeepsTheDatabaseForTheOther) {
  int ok = 0;
  DbHandle* h = create("two", dbhandleFields, 0, {{{{0, 10}}}, {{{1, 8}}, 1}}, FM_RW_SHARED, &ok);
  ASSERT_EQ(ok, 1);
  DbHandle* twin = dbHandleShare(h);
  ASSERT_NE(twin, nullptr);
  DbFileState* fs = h->fileState;
  EXPECT_EQ(fs->refCount, 2);
  // Both handles point at the same field array, so closing one must not free it while refCount is
  // above 0.
  EXPECT_EQ(twin->fields, h->fields);
  ASSERT_NE(twin->curBuf, nullptr);
  EXPECT_EQ(dbHandleSearch(dbHandleIsTwin, h), twin);
  int base = fs->keySlot;
  ASSERT_NE(base, 0);

  close(h);  // h owned the key file's indexes
  EXPECT_EQ(fs->refCount, 1);
  EXPECT_TRUE(fs->dataFile.flags & FILE_OPEN);
  EXPECT_TRUE(fs->posFile.flags & FILE_OPEN);
  EXPECT_TRUE(fs->keyFile.flags & FILE_OPEN);
  EXPECT_STREQ(twin->fields[0].name, "NAME");
  // Reading the definition inserts each key at the head of the list, so the second key, on field
  // 1, comes first.
  EXPECT_EQ(twin->keyDefs->segFields[0], 1);
  // The two keys use the slots base and base + 1; both must pass to the surviving handle, or the
  // indexes would refer to a closed one.
  EXPECT_EQ(dbIndex.indexOwner(base), twin);
  EXPECT_EQ(dbIndex.indexOwner(base + 1), twin);
  EXPECT_GT(fs->lockState, 0);  // still registered
  EXPECT_EQ(indexLog().closes, 0);

  close(twin);
  EXPECT_EQ(dbHandleList, nullptr);
  // The key file is closed once, with the last handle, not once per handle.
  EXPECT_EQ(indexLog().closes, 1);
  EXPECT_FALSE(regionLockedElsewhere(path("two.db"), 1024, 1024));
}

TEST_F(DbStorageTest, TheLastCloseWritesThePositionBlockAndFitsTheBuffers) {
  int ok = 0;
  DbHandle* big = create("big", {{"T", 2, 5000}}, 0, {}, FM_RW_SHARED, &ok);
  ASSERT_EQ(ok, 1);
  // The shared buffers grow to the largest open database: one must hold the 5000-byte field, the
  // other a whole record image.
  EXPECT_GE(dbFieldCap, 5000);
  EXPECT_GE(dbImageSize, big->recLength);
  close(big);
  EXPECT_EQ(dbFieldCap, DB_FIELD_BUF_MIN);  // shrunk, but never below 3000
  EXPECT_EQ(dbImageSize, 0);

  int r = -1;
  close(create("small", {{"T", 2, 10}}, 0, {}, FM_RW_SHARED, &ok));
  DbHandle* h = open("small", FM_RW_EXCL, &r);
  ASSERT_EQ(r, 0);
  EXPECT_GE(dbFieldCap, DB_FIELD_BUF_MIN);
  // A changed position block of an unshared database reaches the file at the close.
  h->fileState->posBlockNo = 0;
  // The block is marked as block 0 and changed before the entry goes in, so the close has
  // something to write.
  h->fileState->posBlockDirty = 1;
  dbPosPut(h, 1, 2400);
  close(h);
  std::string pix = get(path("small.pix"));
  ASSERT_EQ(pix.size(), 512u);
  // Entries are 4 bytes, low byte first, at 4 times the record number: record 1 lies at byte 4,
  // and 2400 is 0x0960, stored as 60 09 00 00.
  EXPECT_EQ(pix.substr(4, 4), std::string("\x60\x09\0\0", 4));
  EXPECT_GE(dbFieldCap, DB_FIELD_BUF_MIN);
  EXPECT_TRUE(messages().empty());
}

TEST_F(DbStorageTest, DiscardingAFixedLengthDatabaseDeletesItsDataAndKeyFiles) {
  put(path("work.pix"), "not ours");  // a fixed-length database has no position table
  int ok = 0;
  DbHandle* h = create("work", dbhandleFields, 1, {{{{0, 10}}}}, FM_RW_SHARED, &ok);
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(h->posBlock, nullptr);
  EXPECT_TRUE(exists(path("work.key")));
  // Discarding closes the handle and deletes its files but leaves the handle's own memory to the
  // caller, hence the memFree after it.
  dbHandleDiscard(h);
  memFree(&h);
  EXPECT_FALSE(exists(path("work.db")));
  EXPECT_FALSE(exists(path("work.key")));
  EXPECT_EQ(get(path("work.pix")), "not ours");

  close(create("var", dbhandleFields, 0, {}, FM_RW_SHARED, &ok));
  int r = -1;
  h = open("var", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  dbHandleDiscard(h);
  memFree(&h);
  EXPECT_FALSE(exists(path("var.db")));
  EXPECT_FALSE(exists(path("var.pix")));
  EXPECT_TRUE(messages().empty());
}

namespace {
// Answers 0, a failure, so that the definition save inside create cannot write its document
// header.
int failingHeaderWrite(const uint8_t*, uint8_t*, int, int, CipherCtx*) { return 0; }
}  // namespace

TEST_F(DbStorageTest, AFailedRereadAnswers0WithoutAMessageOfItsOwn) {
  dbDoc.headerWrite = failingHeaderWrite;
  int ok = -1;
  DbHandle* h = create("nohdr", dbhandleFields, 0, {}, FM_RW_SHARED, &ok);
  EXPECT_EQ(ok, 0);
  // The save reported its own failure; the re-read added nothing.
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].number, DBM_DOC_HEADER);
  // A failed re-read keeps the handle listed with its fields in memory, and stops before a
  // position file is made.
  EXPECT_EQ(dbHandleList, h);
  EXPECT_EQ(h->fileState->refCount, 1);
  EXPECT_STREQ(h->fields[0].name, "NAME");
  EXPECT_FALSE(exists(path("nohdr.pix")));
}

TEST_F(DbStorageTest, KitHandlesNameTheirFilesAndCannotOpenYet) {
  char kept[FILE_DIR_MAX];
  std::memcpy(kept, fileFolderTable[0], sizeof kept);
  // Folder entry 0 points at the scratch folder only while the local handle is made; the table is
  // global, so its bytes are put back at once.
  std::snprintf(fileFolderTable[0], FILE_DIR_MAX, "%s", dir.path.c_str());
  DbHandle* local = dbHandleCreate("Sales", DB_STORE_KIT, 0);
  std::memcpy(fileFolderTable[0], kept, sizeof kept);
  DbHandle* server = dbHandleCreate("Sales", DB_STORE_KIT, 1);
  ASSERT_NE(server, nullptr);
  DbFileState* fs = server->fileState;
  EXPECT_STREQ(fs->kitDataFile.path, "Sales.fdb");  // as typed: no data folder in front
  EXPECT_STREQ(fs->kitIndexFile.path, "Sales.fky");
  EXPECT_STREQ(fs->stem, "Sales");
  EXPECT_EQ(fs->onServer, 1);
  EXPECT_EQ(std::string(local->fileState->kitDataFile.path), path("Sales.fdb"));  // the data folder in front
  EXPECT_EQ(dbDefRead(server, FM_RW_SHARED, nullptr), DBM_KIT);
  EXPECT_EQ(dbLockFile(server), DBM_SHARE);
  EXPECT_EQ(messagesCount(DBM_KIT, DB_MSG_ERROR), 1);  // the lock test could not reach the kit
}

TEST_F(DbStorageTest, TheCurrentHandleIsTheCurrentViewsFirst) {
  dbCurHandle = nullptr;
  EXPECT_EQ(dbHandleCurrent(), 1);
  EXPECT_EQ(messagesCount(DBM_NO_DB, DB_MSG_ERROR), 1);

  int ok = 0;
  DbHandle* h = create("cur", dbhandleFields, 0, {}, FM_RW_SHARED, &ok);
  DbView view{};
  DbHandle* files[1] = {h};
  view.vw_nfiles = 1;
  view.vw_files = files;
  // With a current view set, the call answers 0 and takes the view's first file, though
  // dbCurHandle was null before.
  dbCurView = &view;
  EXPECT_EQ(dbHandleCurrent(), 0);
  EXPECT_EQ(dbCurHandle, h);
  close(h);
  EXPECT_EQ(dbCurHandle, nullptr);  // never left pointing at a closed handle
}

TEST_F(DbStorageTest, SaveWritesTheChangedPositionBlockAndFlushesKeys) {
  int ok = 0;
  close(create("sv", dbhandleFields, 0, {{{{0, 10}}}}, FM_RW_SHARED, &ok));
  int r = -1;
  DbHandle* h = open("sv", FM_RW_EXCL, &r);
  ASSERT_EQ(r, 0);
  DbView view{};
  // The second entry is null on purpose: the save has to step over a view file without a handle.
  DbHandle* files[2] = {h, nullptr};
  view.vw_nfiles = 2;
  view.vw_files = files;
  dbCurView = &view;
  DbFileState* fs = h->fileState;
  fs->dataChanged = 1;
  fs->posBlockNo = 0;
  fs->posBlockDirty = 1;
  dbPosPut(h, 2, 3000);
  dbSaveCommand();
  EXPECT_EQ(fs->dataChanged, 0);
  EXPECT_EQ(fs->posBlockDirty, 0);
  // Record 2 lies at byte 8, and 3000 is 0x0BB8, stored as B8 0B 00 00. This is read before the
  // close, so the save itself must have written it.
  EXPECT_EQ(get(path("sv.pix")).substr(8, 4), std::string("\xB8\x0B\0\0", 4));
  EXPECT_EQ(indexLog().flushes, 1);
  close(h);
}
