// The server kit engine on a private PostgreSQL: log-on answers, opens that
// exclude each other between sessions, the catalog of kit files (replace,
// rename, delete, an index rebuilt from the records), resources,
// transactions seen from a second session, folder listings, and the bridge
// sharing one server session between two databases and asking for the
// log-on again after a refused password.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "db/storage/db.h"
#include "db/storage/dbkit.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/services/dbtabdraw.h"
#include "isam/isam.h"
#include "isam/isamkey.h"
#include "../../common/scratch.h"
#include "../views/view_support.h"
#include "pg_support.h"

namespace {

// A server session and one kit file "path" of: kldel, klpix, kldta and a
// 10-character text "name" with a unique index on it.
struct SrvKit {
  void* s = nullptr;
  int file = 0;
  std::string path;
  DbKitField fields[4] = {{"kldel", 0, 8, 1}, {"klpix", 1, 231, 8}, {"kldta", 9, 144, 2}, {"name", 11, 144, 10}};
  DbKitIndex ix[2] = {};
  static constexpr int kLen = 21;

  static void* logon(const char* password = nullptr, int* err = nullptr) {
    const PgTestServer& p = pgTestServer();
    int e = 0;
    void* s = isamKitCalls.logon(p.server.c_str(), p.user.c_str(), password ? password : p.password.c_str(), &e);
    if (err) *err = e;
    return s;
  }
  explicit SrvKit(const std::string& name, int create = 1) : path("/kits/" + name + ".fdb") {
    ix[0].keyLength = 8;
    ix[0].segCount = 1;
    ix[0].segs[0] = {1, 8, 257, 0};
    ix[1].keyLength = 10;
    ix[1].segCount = 1;
    ix[1].segs[0] = {3, 10, 12, 0};
    s = logon();
    EXPECT_NE(s, nullptr);
    if (!s || !create) return;
    DbKitDesc d{1, 4, fields, 2, ix};
    EXPECT_EQ(isamKitCalls.create(s, path.c_str(), index().c_str(), &d), 0);
  }
  ~SrvKit() {
    if (s) isamKitCalls.logoff(s);
  }
  std::string index() const { return path.substr(0, path.size() - 4) + ".fky"; }
  int open(int mode) { return isamKitCalls.open(s, path.c_str(), index().c_str(), mode, &file); }
  int add(const char* name) {
    uint8_t im[kLen] = {};
    std::memcpy(im + 11, name, std::min<size_t>(std::strlen(name), 10));
    return isamKitCalls.add(s, file, im, kLen);
  }
  std::string find(const char* name) {
    uint8_t k[18] = {};
    std::memcpy(k, name, std::strlen(name));
    isamKitCalls.keyForm(s, file + 2, k);
    uint8_t im[64] = {};
    int len = sizeof im;
    if (isamKitCalls.find(s, file + 2, DB_KIT_EQ, k, im, &len, nullptr) != 0) return "";
    return std::string(reinterpret_cast<char*>(im + 11), strnlen(reinterpret_cast<char*>(im + 11), 10));
  }
  int32_t count() { return isamKitCalls.indexCount(s, file + 2); }
};

class ServerKit : public ::testing::Test {
 protected:
  void SetUp() override { PG_TEST_SERVER_OR_SKIP(); }
};

TEST_F(ServerKit, ARefusedLogOnAndAnUnreachableServerAnswerDifferently) {
  const PgTestServer& p = pgTestServer();
  std::string closed = "127.0.0.1:" + std::to_string(pgTestFreePort());
  struct Case {
    const char* what;
    std::string server, user, password;
    int refused;  // 1 a refused log-on (450..452), 0 unreachable, -1 logged on
  } cases[] = {
      {"right", p.server, p.user, p.password, -1},
      {"wrong password", p.server, p.user, p.password + "x", 1},
      {"no password", p.server, p.user, "", 1},
      {"unknown user", p.server, "nobody", p.password, 1},
      {"nothing listening", closed, p.user, p.password, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int err = -1;
    void* s = isamKitCalls.logon(c.server.c_str(), c.user.c_str(), c.password.c_str(), &err);
    if (c.refused < 0) {
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(err, 0);
      isamKitCalls.logoff(s);
      continue;
    }
    EXPECT_EQ(s, nullptr);
    if (c.refused) {
      EXPECT_GE(err, 450);
      EXPECT_LE(err, 452);
    } else {
      EXPECT_EQ(err, DB_KIT_NO_SERVER);
    }
  }
}

TEST_F(ServerKit, OpensExcludeEachOtherBetweenSessionsUntilClosedOrLoggedOff) {
  SrvKit a("locks");
  SrvKit b("locks", 0);
  ASSERT_EQ(a.open(DB_KIT_OPEN_EXCLUSIVE), 0);
  EXPECT_EQ(b.open(DB_KIT_OPEN_SHARED), DB_KIT_IN_USE);
  EXPECT_EQ(b.open(DB_KIT_OPEN_EXCLUSIVE), DB_KIT_IN_USE);
  isamKitCalls.close(a.s, a.file);
  ASSERT_EQ(b.open(DB_KIT_OPEN_SHARED), 0);
  ASSERT_EQ(a.open(DB_KIT_OPEN_SHARED), 0);  // shared opens live together
  ASSERT_EQ(a.add("alpha"), 0);
  EXPECT_EQ(b.find("alpha"), "alpha");  // one file, seen by both
  isamKitCalls.close(a.s, a.file);
  EXPECT_EQ(a.open(DB_KIT_OPEN_EXCLUSIVE), DB_KIT_IN_USE);
  // A session that ends gives up what it held.
  isamKitCalls.logoff(b.s);
  b.s = nullptr;
  EXPECT_EQ(a.open(DB_KIT_OPEN_EXCLUSIVE), 0);
}

TEST_F(ServerKit, TheCatalogReplacesRenamesAndDeletesFilesAndRebuildsAnIndex) {
  SrvKit k("catalog");
  ASSERT_EQ(k.open(DB_KIT_OPEN_EXCLUSIVE), 0);
  for (const char* n : {"delta", "alpha", "charlie"}) ASSERT_EQ(k.add(n), 0);
  EXPECT_EQ(k.add("alpha"), DB_KIT_DUPLICATE);
  isamKitCalls.close(k.s, k.file);
  // The index gone (as if its file were deleted): only the rebuilding open
  // takes the file, and makes the keys again from the records.
  EXPECT_EQ(pgTestQuery("UPDATE kit_files SET has_index=false WHERE path=convert_to('/kits/catalog.fdb', 'UTF8')"), "");
  EXPECT_EQ(pgTestQuery("DELETE FROM kit_keys WHERE file=(SELECT id FROM kit_files"
                        " WHERE path=convert_to('/kits/catalog.fdb', 'UTF8'))"),
            "");
  EXPECT_EQ(k.open(DB_KIT_OPEN_SHARED), DB_KIT_MISSING);
  EXPECT_EQ(k.open(DB_KIT_OPEN_EXCLUSIVE), DB_KIT_MISSING);
  ASSERT_EQ(k.open(DB_KIT_OPEN_REBUILD), 0);
  EXPECT_EQ(k.count(), 3);
  EXPECT_EQ(k.find("charlie"), "charlie");
  // Renamed: the old path is free, the new one opens with its records.
  ASSERT_EQ(isamKitCalls.rename(k.s, k.file, "/kits/moved.fdb", "/kits/moved.fky"), 0);
  EXPECT_EQ(k.open(DB_KIT_OPEN_SHARED), DB_KIT_MISSING);
  k.path = "/kits/moved.fdb";
  ASSERT_EQ(k.open(DB_KIT_OPEN_SHARED), 0);
  EXPECT_EQ(k.count(), 3);
  // A second session cannot replace a file that is open.
  SrvKit other("moved", 0);
  DbKitDesc d{1, 4, other.fields, 2, other.ix};
  EXPECT_EQ(isamKitCalls.create(other.s, "/kits/moved.fdb", "/kits/moved.fky", &d), DB_KIT_IN_USE);
  isamKitCalls.close(k.s, k.file);
  // Once closed it can: the new file is empty.
  ASSERT_EQ(isamKitCalls.create(other.s, "/kits/moved.fdb", "/kits/moved.fky", &d), 0);
  ASSERT_EQ(k.open(DB_KIT_OPEN_EXCLUSIVE), 0);
  EXPECT_EQ(k.count(), 0);
  ASSERT_EQ(isamKitCalls.remove(k.s, k.file), 0);
  EXPECT_EQ(k.open(DB_KIT_OPEN_SHARED), DB_KIT_MISSING);
  EXPECT_EQ(pgTestQuery("SELECT count(*) FROM kit_records r LEFT JOIN kit_files f ON f.id=r.file WHERE f.id IS NULL"),
            "0");
}

TEST_F(ServerKit, ResourcesAreKeptByNameAndNumbered) {
  SrvKit k("res");
  ASSERT_EQ(k.open(DB_KIT_OPEN_EXCLUSIVE), 0);
  uint8_t res[23] = {};
  memPutLong(res, 0x10004);
  memPutLong(res + 4, -1);
  std::memcpy(res + 8, "KL!DBC", 6);
  uint8_t back[23];
  EXPECT_EQ(isamKitCalls.resGet(k.s, k.file, "KL!DBC", back, 23, nullptr), DB_KIT_NO_RESOURCE);
  EXPECT_EQ(isamKitCalls.resUpdate(k.s, k.file, res, 23), DB_KIT_NO_RESOURCE);
  ASSERT_EQ(isamKitCalls.resAdd(k.s, k.file, res, 23), 0);
  int number = memGetLong(res + 4);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(isamKitCalls.resAdd(k.s, k.file, res, 23), DB_KIT_DUPLICATE);
  res[15] = 42;
  ASSERT_EQ(isamKitCalls.resUpdate(k.s, k.file, res, 23), 0);
  int stored = 0;
  ASSERT_EQ(isamKitCalls.resGet(k.s, k.file, "KL!DBC", back, 23, &stored), 0);
  EXPECT_EQ(stored, 23);
  EXPECT_EQ(back[15], 42);
  EXPECT_EQ(pgTestQuery("SELECT count(*) FROM kit_res WHERE name=convert_to('KL!DBC', 'UTF8')"), "1");
}

TEST_F(ServerKit, AnotherSessionSeesOnlyCommittedRecordsAndAFailedAddKeepsTheTransaction) {
  SrvKit a("tx");
  SrvKit b("tx", 0);
  ASSERT_EQ(a.open(DB_KIT_OPEN_SHARED), 0);
  ASSERT_EQ(b.open(DB_KIT_OPEN_SHARED), 0);
  ASSERT_NE(isamKitCalls.txBegin(a.s), 0);
  EXPECT_EQ(isamKitCalls.txBegin(a.s), 0);  // one at a time
  ASSERT_EQ(a.add("inside"), 0);
  // A clash inside the transaction leaves what came before it.
  EXPECT_EQ(a.add("inside"), DB_KIT_DUPLICATE);
  EXPECT_EQ(a.find("inside"), "inside");
  EXPECT_EQ(b.find("inside"), "");
  ASSERT_EQ(isamKitCalls.txCommit(a.s), 0);
  EXPECT_EQ(b.find("inside"), "inside");
  ASSERT_NE(isamKitCalls.txBegin(a.s), 0);
  ASSERT_EQ(a.add("dropped"), 0);
  ASSERT_EQ(isamKitCalls.txAbort(a.s), 0);
  EXPECT_EQ(b.find("dropped"), "");
  EXPECT_EQ(b.count(), 1);
}

TEST_F(ServerKit, NewIndexesAreFilledFromTheRecordsOrTheOldOnesStay) {
  SrvKit a("reindexed");
  ASSERT_EQ(a.open(DB_KIT_OPEN_EXCLUSIVE), 0);
  for (const char* n : {"pear", "apple", "fig"}) ASSERT_EQ(a.add(n), 0);
  // The first 3 characters, descending, unique; then, as a second index,
  // the same with duplicates (the key takes the position suffix).
  DbKitIndex ix[3] = {a.ix[0], {}, {}};
  ix[1].keyLength = 3;
  ix[1].segCount = 1;
  ix[1].segs[0] = {3, 3, 12 + 0x10, 0};
  ix[2] = ix[1];
  ix[2].dups = 1;
  ASSERT_EQ(isamKitCalls.indexSet(a.s, a.file, ix, 3), 0);
  auto walk = [&a](int key) {
    std::string order;
    uint8_t im[64] = {};
    int len = sizeof im;
    uint8_t at[64] = {}, found[64] = {};
    for (int r = isamKitCalls.find(a.s, key, DB_KIT_FIRST, nullptr, im, &len, found); r == 0;
         r = isamKitCalls.find(a.s, key, DB_KIT_GT, at, im, &len, found)) {
      std::memcpy(at, found, sizeof at);
      order += std::string(reinterpret_cast<char*>(im + 11), 4) + ",";
      len = sizeof im;
    }
    return order;
  };
  EXPECT_EQ(isamKitCalls.indexCount(a.s, a.file + 2), 3);
  EXPECT_EQ(isamKitCalls.indexCount(a.s, a.file + 3), 3);
  EXPECT_EQ(walk(a.file + 2), std::string("pear,fig\0,appl,", 15));
  // The new unique index takes "apr" but refuses a second "pea".
  ASSERT_EQ(a.add("apricot"), 0);
  ASSERT_EQ(a.add("peach"), DB_KIT_DUPLICATE);
  // A unique index two records clash on: refused, the indexes stay.
  DbKitIndex clash[2] = {a.ix[0], {}};
  clash[1].keyLength = 1;
  clash[1].segCount = 1;
  clash[1].segs[0] = {3, 1, 12, 0};  // "a" twice
  EXPECT_EQ(isamKitCalls.indexSet(a.s, a.file, clash, 2), DB_KIT_DUPLICATE);
  EXPECT_EQ(isamKitCalls.indexCount(a.s, a.file + 2), 4);
  EXPECT_EQ(isamKitCalls.indexCount(a.s, a.file + 3), 4);
  // A segment of no field is refused before anything changes.
  clash[1].segs[0] = {9, 1, 12, 0};
  EXPECT_EQ(isamKitCalls.indexSet(a.s, a.file, clash, 2), DB_KIT_BAD_FILE);
  // Another session opening the file later finds the new indexes.
  isamKitCalls.close(a.s, a.file);
  SrvKit b("reindexed", 0);
  ASSERT_EQ(b.open(DB_KIT_OPEN_SHARED), 0);
  EXPECT_EQ(isamKitCalls.indexCount(b.s, b.file + 3), 4);
}

// An exclusive open gives serials inside a transaction without touching the
// counter until the commit: after a roll-back to a save point and the commit,
// and after an abandoned transaction, another session's records get serials
// that follow the stored ones.
TEST_F(ServerKit, SerialsGivenInsideATransactionAreCountedAtTheCommit) {
  SrvKit a("counted");
  ASSERT_EQ(a.open(DB_KIT_OPEN_EXCLUSIVE), 0);
  auto serialOf = [](SrvKit& k, const char* name) -> uint32_t {
    uint8_t key[18] = {};
    std::memcpy(key, name, std::strlen(name));
    isamKitCalls.keyForm(k.s, k.file + 2, key);
    uint8_t im[64] = {};
    int len = sizeof im;
    if (isamKitCalls.find(k.s, k.file + 2, DB_KIT_EQ, key, im, &len, nullptr) != 0) return 0;
    return isamGetSerial(im + 1);
  };
  ASSERT_NE(isamKitCalls.txBegin(a.s), 0);
  for (const char* n : {"one", "two", "three"}) ASSERT_EQ(a.add(n), 0);
  ASSERT_EQ(isamKitCalls.txSavePoint(a.s), 1);
  ASSERT_EQ(a.add("four"), 0);
  ASSERT_EQ(isamKitCalls.txRestore(a.s, 1), 0);
  ASSERT_EQ(a.add("five"), 0);  // not the serial "four" had
  EXPECT_EQ(serialOf(a, "five"), 5u);
  ASSERT_EQ(isamKitCalls.txCommit(a.s), 0);
  ASSERT_NE(isamKitCalls.txBegin(a.s), 0);
  ASSERT_EQ(a.add("six"), 0);
  ASSERT_EQ(isamKitCalls.txAbort(a.s), 0);
  EXPECT_EQ(isamKitCalls.serialValue(a.s, a.file), 6.0);  // given once, not again
  isamKitCalls.close(a.s, a.file);
  SrvKit b("counted", 0);
  ASSERT_EQ(b.open(DB_KIT_OPEN_SHARED), 0);
  ASSERT_EQ(b.add("seven"), 0);
  EXPECT_EQ(serialOf(b, "seven"), 6u);
  EXPECT_EQ(b.count(), 5);
}

TEST_F(ServerKit, FoldersAreListedFromTheCatalog) {
  SrvKit k("unused", 0);
  DbKitDesc d{1, 4, k.fields, 2, k.ix};
  for (const char* p : {"/listing/b.fdb", "/listing/a.fdb", "/listing/sub/c.fdb", "/listing/sub/deep/d.fdb",
                        "/listing/x.other", "/elsewhere.fdb"})
    ASSERT_EQ(isamKitCalls.create(k.s, p, "/listing/i.fky", &d), 0) << p;
  EXPECT_EQ(isamKitCalls.serverDir(k.s, DB_KIT_DIR_QUESTION, nullptr, 0), DB_KIT_LISTING);
  struct Case {
    std::string request, listing;
  } cases[] = {
      {std::string("*.fdb\x02/listing"), std::string("\x02/listing/\0sub/\0a.fdb\0b.fdb\0\0", 29)},
      {std::string("*.fdb\x02listing/sub/"), std::string("\x02/listing/sub/\0deep/\0c.fdb\0\0", 28)},
      {std::string("*.zzz\x02/listing"), std::string("\x02/listing/\0sub/\0\0", 17)},
      {std::string("*.fdb\x02/none"), std::string("\x02/none/\0\0", 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    char out[256];
    // Too small a buffer: the size needed comes back.
    EXPECT_EQ(isamKitCalls.serverDir(k.s, c.request.c_str(), out, 4), static_cast<int>(c.listing.size()));
    ASSERT_EQ(isamKitCalls.serverDir(k.s, c.request.c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out, c.listing.size()), c.listing);
  }
  EXPECT_EQ(isamKitCalls.serverDir(k.s, "\x03/listing/sub", nullptr, 0), 0);
  EXPECT_EQ(isamKitCalls.serverDir(k.s, "\x03listing", nullptr, 0), 0);
  EXPECT_EQ(isamKitCalls.serverDir(k.s, "\x03/listing/a.fdb", nullptr, 0), DB_KIT_NOT_FOUND);
  // A local session lists nothing.
  int err = 0;
  void* local = isamKitCalls.logon(nullptr, "", "", &err);
  EXPECT_NE(isamKitCalls.serverDir(local, DB_KIT_DIR_QUESTION, nullptr, 0), DB_KIT_LISTING);
  isamKitCalls.logoff(local);
}

// ---- The bridge on a server

DbKitSettings srvBridgeSettings() { return {1, "", 0, ""}; }

class ServerKitBridge : public ServerKit {
 protected:
  void SetUp() override {
    ServerKit::SetUp();
    if (IsSkipped()) return;
    dbStorageCallsReset();
    dbKit = isamKitCalls;
    fcUp.settings = srvBridgeSettings;
    fcBridgeReset();
  }
  void TearDown() override {
    while (dbHandleList) {
      DbHandle* h = dbHandleList;
      fcFilesClose(h->fileState);
      dbHandleList = h->next;
      memFree(&h->cipher);
      memFree(&h->fileState);
      memFree(&h);
    }
    fcBridgeReset();
    dbStorageCallsReset();
  }
  DbHandle* make(const std::string& name) {
    { SrvKit k(name); }
    DbHandle* h = dbHandleCreate(("/kits/" + name).c_str(), DB_STORE_KIT, 1);
    const PgTestServer& p = pgTestServer();
    DbFileState* fs = h->fileState;
    std::snprintf(fs->serverName, sizeof fs->serverName, "%s", p.server.c_str());
    std::snprintf(fs->userName, sizeof fs->userName, "%s", p.user.c_str());
    std::snprintf(fs->password, sizeof fs->password, "%s", p.password.c_str());
    fs->logonQuiet = 1;
    return h;
  }
  // The sessions of the test role other than the one asking, once the count
  // settles at want (a backend leaves the list a moment after its log-off).
  static std::string sessions(const char* want) {
    std::string n;
    for (int i = 0; i < 200; ++i) {
      n = pgTestQuery("SELECT count(*) FROM pg_stat_activity WHERE usename='kit' AND backend_type='client backend'"
                       " AND pid <> pg_backend_pid()");
      if (n == want) break;
      usleep(25000);
    }
    return n;
  }
};

TEST_F(ServerKitBridge, TwoDatabasesOfOneServerAndUserShareOneSession) {
  DbHandle* a = make("one");
  DbHandle* b = make("two");
  ASSERT_EQ(fcFilesOpen(a->fileState, 1), 0);
  ASSERT_EQ(fcFilesOpen(b->fileState, 1), 0);
  EXPECT_STREQ(a->fileState->instanceName, b->fileState->instanceName);
  EXPECT_EQ(std::strncmp(a->fileState->instanceName, "127.0.0.1:", 10), 0);
  EXPECT_EQ(sessions("1"), "1");
  // Each file's keys are its own although one session serves both.
  void* s = fcSession(a->fileState);
  uint8_t im[SrvKit::kLen] = {};
  std::memcpy(im + 11, "alpha", 5);
  ASSERT_EQ(isamKitCalls.add(s, a->fileState->kitDataFile.handle, im, SrvKit::kLen), 0);
  EXPECT_EQ(isamKitCalls.indexCount(s, a->fileState->kitIndexFile.handle + 1), 1);
  EXPECT_EQ(isamKitCalls.indexCount(s, b->fileState->kitIndexFile.handle + 1), 0);
  fcFilesClose(a->fileState);
  EXPECT_EQ(sessions("1"), "1");
  fcFilesClose(b->fileState);
  EXPECT_EQ(sessions("0"), "0");
}

// The table display's batches: the engine's reads are counted, and one
// batch may be damaged on its way.
int batchReads = 0;
int batchDamage = 0;  // 1: the next batch's first record claims too great a length
int countedBatchRead(void* s, int file, uint32_t* ctl, uint8_t* buf, int size, int mode) {
  if (mode == DB_KIT_BATCH_NEXT) ++batchReads;
  int r = isamKitCalls.batchRead(s, file, ctl, buf, size, mode);
  if (r == 0 && mode == DB_KIT_BATCH_NEXT && batchDamage) memPutLong(buf + 8, size);
  return r;
}

TEST_F(ServerKitBridge, TheTableDisplayStepsThroughBatchesReadOnceAndCached) {
  DbHandle* h = make("batched");
  DbFileState* fs = h->fileState;
  ASSERT_EQ(fcFilesOpen(fs, 1), 0);
  void* s = fcSession(fs);
  const int total = 2000;
  ASSERT_NE(isamKitCalls.txBegin(s), 0);
  for (int i = 1; i <= total; ++i) {
    uint8_t im[SrvKit::kLen] = {};
    std::snprintf(reinterpret_cast<char*>(im + 11), 10, "r%d", i);
    ASSERT_EQ(isamKitCalls.add(s, fs->kitDataFile.handle, im, SrvKit::kLen), 0);
  }
  ASSERT_EQ(isamKitCalls.txCommit(s), 0);
  dbKit.batchRead = countedBatchRead;
  batchReads = batchDamage = 0;
  // A count the view does not share gives no cache.
  fs->recCount = total - 1;
  EXPECT_EQ(dbKitBatchBegin(h), 0);
  EXPECT_EQ(fs->cacheRecords, nullptr);
  fs->recCount = total;
  ASSERT_EQ(dbKitBatchBegin(h), 1);
  EXPECT_EQ(fs->batchCtl[1], static_cast<uint32_t>(total));
  const int per = static_cast<int>(fs->batchCtl[2]);
  EXPECT_EQ(per, DB_KIT_BATCH_BYTES / (DB_KIT_BATCH_HEAD + SrvKit::kLen));
  // Forward from the first record to the end: each batch read once.
  DbTableCursor c{};
  c.handle = h;
  c.position = 1;
  int32_t last = 1, steps = 0;
  for (int32_t p; (p = dbTableBatchStep(&c, 1)) != 0; last = p, ++steps) ASSERT_EQ(p, last + 1);
  EXPECT_EQ(last, total);
  EXPECT_EQ(steps, total - 1);
  EXPECT_EQ(batchReads, (total + per - 1) / per);
  EXPECT_EQ(fs->batchFetched, total);
  // Every record is in its slot, with its serial.
  for (int32_t r : {1, per, per + 1, total}) {
    std::vector<uint8_t> img;
    ASSERT_EQ(dbKitCacheRead(h, r, &img), SrvKit::kLen) << r;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(img.data() + 11)), "r" + std::to_string(r));
    EXPECT_EQ(isamGetSerial(img.data() + 1), static_cast<uint32_t>(r));
  }
  // Backward to the first record, asking nothing more.
  c.position = total;
  for (int32_t p; (p = dbTableBatchStep(&c, 0)) != 0; last = p) ASSERT_EQ(p, c.position);
  EXPECT_EQ(c.position, 1);
  EXPECT_EQ(batchReads, (total + per - 1) / per);
  // The cache let go ends the read; it begins again, and a damaged batch
  // ends the step with 2020 and leaves the cache without it.
  dbKitCacheFree(h);
  EXPECT_EQ(fs->cacheRecords, nullptr);
  ASSERT_EQ(dbKitBatchBegin(h), 1);
  batchDamage = 1;
  dbUp.message = [](int n, int, const char*) { EXPECT_EQ(n, 2020); };
  c.position = 1;
  EXPECT_EQ(dbTableBatchStep(&c, 1), 0);
  EXPECT_EQ(fs->batchFetched, 0);
  dbKitCacheFree(h);
  // A view shown as one table in natural order steps through the batches,
  // the first read at once; in key order it keeps its own step.
  batchDamage = 0;
  DbView view{};
  view.vw_flags = DB_VIEW_TABLE_MODE;
  DbTableCursor t{};
  t.view = &view;
  t.handle = h;
  t.tableMode = 1;
  view.vw_order.kind = DB_ORDER_KEY;
  dbTableBatchUse(&t);
  EXPECT_EQ(t.step, nullptr);
  EXPECT_EQ(fs->cacheRecords, nullptr);
  view.vw_order.kind = DB_ORDER_NATURAL;
  dbTableBatchUse(&t);
  ASSERT_NE(t.step, nullptr);
  EXPECT_EQ(fs->batchFetched, per);
  t.position = 1;
  EXPECT_EQ(t.step(&t, DB_STEP_FORWARD), 2);
  dbKitCacheFree(h);
  // A batch read begun inside a transaction that is then abandoned: its
  // cursor is gone, the next batch fails, and ending and beginning anew work.
  const int file = fs->kitDataFile.handle;
  uint32_t ctl[8] = {};
  std::vector<uint8_t> buf(DB_KIT_BATCH_BYTES);
  ASSERT_NE(isamKitCalls.txBegin(s), 0);
  ASSERT_EQ(isamKitCalls.batchRead(s, file, ctl, nullptr, DB_KIT_BATCH_BYTES, DB_KIT_BATCH_BEGIN), 0);
  ASSERT_EQ(isamKitCalls.txAbort(s), 0);
  EXPECT_NE(isamKitCalls.batchRead(s, file, ctl, buf.data(), DB_KIT_BATCH_BYTES, DB_KIT_BATCH_NEXT), 0);
  EXPECT_EQ(isamKitCalls.batchRead(s, file, ctl, nullptr, 0, DB_KIT_BATCH_END), 0);
  ASSERT_EQ(isamKitCalls.batchRead(s, file, ctl, nullptr, DB_KIT_BATCH_BYTES, DB_KIT_BATCH_BEGIN), 0);
  ASSERT_EQ(isamKitCalls.batchRead(s, file, ctl, buf.data(), DB_KIT_BATCH_BYTES, DB_KIT_BATCH_NEXT), 0);
  EXPECT_EQ(memGetLong(buf.data() + 8), SrvKit::kLen);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data() + DB_KIT_BATCH_HEAD + 11)), "r1");
  EXPECT_EQ(isamKitCalls.batchRead(s, file, ctl, nullptr, 0, DB_KIT_BATCH_END), 0);
}

// The log-on prompts, typed on a screen.
class ServerKitLogon : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    PG_TEST_SERVER_OR_SKIP();
    dbKit = isamKitCalls;
    fcUp.settings = srvBridgeSettings;
    fcBridgeReset();
  }
  void TearDown() override {
    fcBridgeReset();
    ViewTest::TearDown();
  }
};

TEST_F(ServerKitLogon, ARefusedPasswordBringsThePromptsBackAndEscapeEndsThem) {
  { SrvKit k("prompted"); }
  const PgTestServer& p = pgTestServer();
  DbHandle* h = dbHandleCreate("/kits/prompted", DB_STORE_KIT, 1);
  DbFileState* fs = h->fileState;
  std::snprintf(fs->serverName, sizeof fs->serverName, "%s", p.server.c_str());
  std::snprintf(fs->userName, sizeof fs->userName, "%s", p.user.c_str());
  std::snprintf(fs->password, sizeof fs->password, "%s", "wrong");
  fs->logonQuiet = 1;
  // The user name kept (Enter), the right password typed: the open goes on.
  type("\r" + p.password + "\r");
  ASSERT_EQ(fcFilesOpen(fs, 1), 0);
  EXPECT_GT(fs->kitIndexFile.handle, 0);
  EXPECT_EQ(std::string(fs->password), p.password);
  EXPECT_TRUE(keys().empty());
  fcFilesClose(fs);
  // Refused twice, then Escape at the user name: the open ends, nothing held.
  std::snprintf(fs->password, sizeof fs->password, "%s", "wrong");
  type("\rstill wrong\r\x1b");
  int r = fcFilesOpen(fs, 1);
  EXPECT_GE(r, 450);
  EXPECT_LE(r, 452);
  EXPECT_STREQ(fs->instanceName, "");
  EXPECT_EQ(fs->kitIndexFile.handle, 0);
  EXPECT_TRUE(keys().empty());
  dbHandleClose(h);
  memFree(&h);
}

}  // namespace
