// Records in own data files: their stored layout (read back by an outside
// reader written from the layout tables), rewrites in place and moves,
// fixed slots, position blocks of shared files, record locks, automatic
// numbers, keys kept in step, single fields, and damaged files.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "core/bytes.h"
#include "db/storage/ctindex.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "record_support.h"
#include "supervisor/base/state.h"
#include "tests/common/need_tool.h"

namespace {

const std::vector<FieldSpec> kTextNumber = {{"T", DB_T_TEXT, 10}, {"N", DB_T_NUMBER, 8}};

std::string dataDir() { return KORVE_TEST_DATA; }

uint32_t posEntry(const std::string& posPath, int32_t r) {
  std::string e = fileBytes(posPath, 4L * r, 4);
  return memGetULong(reinterpret_cast<const uint8_t*>(e.data()));
}

void xorCipher(CipherCtx* c) {
  if (!(c->mode & (CIPHER_ENCODE | CIPHER_DECODE))) return;
  for (unsigned i = 0; i < c->count; ++i) c->target[i] = static_cast<uint8_t>(c->source[i] ^ 0xA7 ^ (i * 13));
}

// Every sync of file data the program asks for is counted on its way to the system.
int dataSyncs;

// The last change time of a file, to the nanosecond.
struct timespec changedAt(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return st.st_mtim;
}
bool sameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

extern "C" int fdatasync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  ++dataSyncs;
  return real ? real(fd) : 0;
}

TEST_F(DbRecordTest, AHoldThatOnlyReadsLeavesTheFilesUnwrittenAndUnsynced) {
  DbHandle* h = keyed("ro", kTextNumber, {{{0, 10}}});
  for (int i = 1; i <= 40; ++i) ASSERT_EQ(storeNew(h, {"r" + std::to_string(i), std::to_string(i)}), 1);
  // A hold that stores: the header counts the record and the key file reaches the medium.
  ASSERT_EQ(dbLockFile(h), 0);
  ASSERT_EQ(storeNew(h, {"held", "41"}), 1);
  int syncs = dataSyncs;
  ASSERT_EQ(dbUnlockFile(h), 1);
  EXPECT_GT(dataSyncs, syncs);
  const std::string header = fileBytes(path("ro.db"), DB_HEADER_AT, DB_HEADER_SIZE);
  // Holds that only read, twice (the first after the store's sync): no write, no sync.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::string db = fileBytes(path("ro.db"), 0, 1 << 20), key = fileBytes(path("ro.key"), 0, 1 << 20);
    // The data file's header carries the definition's changed mark as last
    // written; the hold does not take it for a change of its own.
    const struct timespec keyTime = changedAt(path("ro.key")), pixTime = changedAt(path("ro.pix"));
    const struct timespec dbTime = changedAt(path("ro.db"));
    usleep(20000);  // a write now would show in the change times
    syncs = dataSyncs;
    ASSERT_EQ(dbLockFile(h), 0);
    for (int r = 1; r <= 41; ++r) {
      ASSERT_EQ(readRec(h, r), 1) << r;
      EXPECT_EQ(findKey(h, 0, {textOf(h, 0)}), r);
    }
    ASSERT_EQ(dbUnlockFile(h), 1);
    EXPECT_EQ(dataSyncs, syncs);
    EXPECT_TRUE(sameTime(changedAt(path("ro.key")), keyTime));
    EXPECT_TRUE(sameTime(changedAt(path("ro.pix")), pixTime));
    EXPECT_TRUE(sameTime(changedAt(path("ro.db")), dbTime));
    EXPECT_EQ(fileBytes(path("ro.db"), 0, 1 << 20), db);
    EXPECT_EQ(fileBytes(path("ro.key"), 0, 1 << 20), key);
  }
  EXPECT_EQ(fileBytes(path("ro.db"), DB_HEADER_AT, DB_HEADER_SIZE), header);
  // Shared again, a store still counts and keys its record, as a reopen shows.
  ASSERT_EQ(storeNew(h, {"after", "42"}), 1);
  close(h);
  int r = -1;
  h = open("ro", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(h->fileState->recCount, 42);
  EXPECT_EQ(findKey(h, 0, {"after"}), 42);
  EXPECT_EQ(findKey(h, 0, {"held"}), 41);
}

TEST_F(DbRecordTest, StoredRecordsFollowTheLayoutAnOutsideReaderKnows) {
  if (!havePython()) KORVE_MISSING("python3 is missing (package python3)");
  struct Case {
    int fixed;
    const char* text;
    double number;
    int length;  // L: 2 state bytes and the fields
  } cases[] = {
      {0, "abcdefghij", 1.5, 2 + 11 + 8},  // 10 characters take 11 bytes
      {0, "abc", -2.25, 2 + 4 + 8},        // 3 take 4
      {1, "abc", 7, 2 + 10 + 8},           // fixed: always the field's length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string name = c.fixed ? "fx" : "vr";
    DbHandle* h = keyed(name, kTextNumber, {}, c.fixed);
    ASSERT_EQ(storeNew(h, {"first", "1"}), 1);
    ASSERT_EQ(storeNew(h, {c.text, std::to_string(c.number)}), 1);
    // An empty field is stored with state 9.
    ASSERT_EQ(storeNew(h, {"", "3"}), 1);
    int recLength = h->recLength;
    close(h);
    int st = 0;
    std::string out = runPython(dataDir() + "/record_read.py",
                                {path(name + ".db"), c.fixed ? "-" : path(name + ".pix"), std::to_string(recLength)}, &st);
    ASSERT_EQ(st, 0) << out;
    char want[200];
    std::snprintf(want, sizeof want, "0 %d 1,0 %s|%s\n", c.length, c.text, std::to_string(c.number).c_str());
    // The line of record 2 after "2 P ".
    size_t at = out.find("\n2 ");
    ASSERT_NE(at, std::string::npos) << out;
    std::string line = out.substr(at + 1, out.find('\n', at + 1) - at);
    std::string tail = line.substr(line.find(' ', 2) + 1);
    double shown = std::stod(tail.substr(tail.rfind('|') + 1));
    EXPECT_EQ(tail.substr(0, tail.rfind('|')), std::string(want).substr(0, std::string(want).rfind('|'))) << out;
    EXPECT_DOUBLE_EQ(shown, c.number);
    EXPECT_NE(out.find("\n3 "), std::string::npos);
    EXPECT_NE(out.find(" 9,0 -|3.0\n"), std::string::npos) << out;
    if (c.fixed) {
      // Record 3 lies at data start + 2 x record length; no position file exists.
      EXPECT_NE(out.find("3 " + std::to_string(memGetLong(reinterpret_cast<const uint8_t*>(
                                    fileBytes(path(name + ".db"), 2048 + 20, 4).data())) + 2 * recLength) + " "),
                std::string::npos)
          << out;
      EXPECT_NE(access(path(name + ".pix").c_str(), F_OK), 0);
    }
  }
}

TEST_F(DbRecordTest, AnEncipheredDatabaseKeepsFlagsAndLengthPlain) {
  DbHandle* h = keyed("cx", kTextNumber, {});
  ASSERT_EQ(dbLockFile(h), 0);
  h->fileState->protection = DB_PROT_CIPHER;
  h->cipher->method = 1;
  h->cipher->routine = xorCipher;
  ASSERT_EQ(storeNew(h, {"secret", "42"}), 1);
  dbHandleSave(h);  // under the lock, entries and records wait until saved
  uint32_t p = posEntry(path("cx.pix"), 1);
  std::string stored = fileBytes(path("cx.db"), p + 1, 3 + 2 + 7 + 8);
  EXPECT_EQ(stored[0], 0);                                                               // flags plain
  EXPECT_EQ(memGetShort(reinterpret_cast<const uint8_t*>(stored.data()) + 1), 2 + 7 + 8);  // length plain
  EXPECT_EQ(stored.find("secret"), std::string::npos);                                  // data enciphered
  EXPECT_NE(stored[3], 1);
  dbRecBufClear(h);
  ASSERT_EQ(readRec(h, 1), 1);
  EXPECT_EQ(textOf(h, 0), "secret");
  EXPECT_EQ(numberOf(h, 1), 42);
}

TEST_F(DbRecordTest, ARewriteStaysWhenItFitsAndMovesWhenItGrows) {
  DbHandle* h = keyed("mv", kTextNumber, {});
  ASSERT_EQ(storeNew(h, {"twelve ch", "1"}), 1);
  ASSERT_EQ(storeNew(h, {"b", "2"}), 1);
  DbFileState* fs = h->fileState;
  uint32_t p1 = posEntry(path("mv.pix"), 1);
  int32_t end = fs->dataEnd;

  // Shorter: in place, with the old stored length's room.
  ASSERT_EQ(readRec(h, 1, 1), 1);
  putText(h, 0, "ab");
  ASSERT_EQ(dbRecWrite(h, 0), 1);
  EXPECT_EQ(posEntry(path("mv.pix"), 1), p1);
  EXPECT_EQ(fs->dataEnd, end);
  EXPECT_EQ(memGetShort(reinterpret_cast<const uint8_t*>(fileBytes(path("mv.db"), p1 + 2, 2).data())), 2 + 10 + 8);
  ASSERT_EQ(readRec(h, 1), 1);
  EXPECT_EQ(textOf(h, 0), "ab");

  // Longer: to the data end; the old place keeps 0x40 and its old length;
  // only entry 1 of the position file changes.
  std::string posBefore = get(path("mv.pix"));
  ASSERT_EQ(readRec(h, 1, 1), 1);
  putText(h, 0, "0123456789");
  ASSERT_EQ(dbRecWrite(h, 0), 1);
  std::string posAfter = get(path("mv.pix"));
  ASSERT_EQ(posBefore.size(), posAfter.size());
  for (size_t i = 0; i < posAfter.size(); ++i)
    if (i < 4 || i >= 8) {
      EXPECT_EQ(posBefore[i], posAfter[i]) << "byte " << i;
    }
  EXPECT_EQ(posEntry(path("mv.pix"), 1), static_cast<uint32_t>(end));
  std::string mark = fileBytes(path("mv.db"), p1 + 1, 3);
  EXPECT_EQ(static_cast<uint8_t>(mark[0]), 0x40);
  EXPECT_EQ(memGetShort(reinterpret_cast<const uint8_t*>(mark.data()) + 1), 2 + 10 + 8);
  EXPECT_EQ(fs->dataEnd, end + 4 + 2 + 11 + 8);
  ASSERT_EQ(readRec(h, 1), 1);
  EXPECT_EQ(textOf(h, 0), "0123456789");
  ASSERT_EQ(readRec(h, 2), 1);
  EXPECT_EQ(textOf(h, 0), "b");
}

TEST_F(DbRecordTest, The128thRecordOfASharedFileWritesAWholeBlock) {
  DbHandle* h = keyed("pb", kTextNumber, {});
  ASSERT_GT(h->fileState->lockState, 0);  // registered as a sharer
  // Rubbish where the second block will go: the whole-block write clears it.
  std::string pix = get(path("pb.pix"));
  pix.resize(1024, '\x5A');
  put(path("pb.pix"), pix);
  for (int i = 1; i <= 128; ++i) ASSERT_EQ(storeNew(h, {"r" + std::to_string(i), std::to_string(i)}), 1) << i;
  std::string block = fileBytes(path("pb.pix"), 512, 512);
  EXPECT_NE(memGetULong(reinterpret_cast<const uint8_t*>(block.data())), 0u);
  EXPECT_EQ(block.substr(4), std::string(508, '\0'));
  ASSERT_EQ(readRec(h, 128), 1);
  EXPECT_EQ(textOf(h, 0), "r128");
  ASSERT_EQ(readRec(h, 127), 1);
  EXPECT_EQ(textOf(h, 0), "r127");
}

TEST_F(DbRecordTest, ReadsAnswerForMissingAndLockedRecords) {
  DbHandle* h = keyed("lk", kTextNumber, {});
  ASSERT_EQ(storeNew(h, {"one", "1"}), 1);
  messagesClear();
  EXPECT_EQ(readRec(h, 0), 0);
  EXPECT_EQ(messagesCount(DBM_NO_RECORD), 1);

  // Another process holds record 1's lock byte: a locked read answers 0
  // silently with fileStatus 8; a plain read still works.
  uint32_t p = posEntry(path("lk.pix"), 1);
  LockHolder other;
  if (!other.start(path("lk.db"), {{p, 1}})) KORVE_MISSING("python3 is missing (package python3)");
  messagesClear();
  fileStatus = 0;
  EXPECT_EQ(readRec(h, 1, 1), 0);
  EXPECT_EQ(fileStatus, FST_LOCK);
  EXPECT_EQ(dbLockRefused, DBM_LOCKED);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(h->curBuf->locked, 0);
  EXPECT_EQ(readRec(h, 1), 1);
  EXPECT_EQ(textOf(h, 0), "one");
  other.release();

  // Read with lock: the byte is held until the store releases it.
  ASSERT_EQ(readRec(h, 1, 1), 1);
  EXPECT_TRUE(regionLockedElsewhere(path("lk.db"), p, 1));
  putText(h, 0, "uno");
  ASSERT_EQ(dbRecWrite(h, 0), 1);
  EXPECT_FALSE(regionLockedElsewhere(path("lk.db"), p, 1));
  EXPECT_EQ(h->curBuf->locked, 0);
}

TEST_F(DbRecordTest, AutomaticNumbersAreSharedWrapAndSkipBulkCopies) {
  DbHandle* h = keyed("an", {{"A", DB_T_AUTONUM, 8}, {"T", DB_T_TEXT, 5}, {"B", DB_T_AUTONUM, 8}}, {});
  DbFileState* fs = h->fileState;
  ASSERT_EQ(storeNew(h, {"", "x", ""}), 1);
  EXPECT_EQ(numberOf(h, 0), 1);
  EXPECT_EQ(numberOf(h, 2), 1);
  EXPECT_EQ(h->curBuf->states[0], DB_V_NUMBER);

  fs->autoNumber = DB_AUTONUM_MAX;
  ASSERT_EQ(dbLockFile(h), 0);  // the header in memory is what the store uses
  fs->autoNumber = DB_AUTONUM_MAX;
  ASSERT_EQ(storeNew(h, {"", "y", ""}), 1);
  EXPECT_EQ(numberOf(h, 0), 1);
  EXPECT_EQ(fs->autoNumber, 1);

  fs->stamp = 12345;
  dbBatchFlag = 1;
  dbRecBufClear(h);
  putNumber(h, 0, 77);
  putText(h, 1, "z");
  ASSERT_EQ(dbRecWrite(h, 1), 1);
  dbBatchFlag = 0;
  EXPECT_EQ(numberOf(h, 0), 77);
  EXPECT_EQ(h->curBuf->states[2], DB_V_EMPTY);
  EXPECT_EQ(fs->autoNumber, 1);
  EXPECT_EQ(fs->stamp, 12345);
  EXPECT_EQ(fs->recCount, 3);
}

TEST_F(DbRecordTest, KeysFollowStoresAndAUniqueKeyRefusesItsTwin) {
  DbHandle* h = keyed("ky", {{"K", DB_T_TEXT, 8}, {"V", DB_T_TEXT, 20}, {"N", DB_T_NUMBER, 8}}, {{{0, 8}}, {{2, 8}}});
  ASSERT_NE(h->keyDefs, nullptr);
  ASSERT_EQ(storeNew(h, {"apple", "red", "3"}), 1);
  ASSERT_EQ(storeNew(h, {"pear", "green", "5"}), 1);
  EXPECT_EQ(findKey(h, 0, {"pear"}), 2);
  EXPECT_EQ(findKey(h, 2, {"3"}), 1);

  // A twin of a unique key: 2273, nothing stored, the other index as before.
  DbFileState* fs = h->fileState;
  int32_t count = fs->recCount, end = fs->dataEnd;
  messagesClear();
  EXPECT_EQ(storeNew(h, {"apple", "again", "9"}), 0);
  EXPECT_EQ(messagesCount(2273), 1);
  EXPECT_EQ(fs->recCount, count);
  EXPECT_EQ(fs->dataEnd, end);
  EXPECT_EQ(findKey(h, 2, {"9"}), 0);
  EXPECT_EQ(findKey(h, 0, {"apple"}), 1);

  // A twin of the second key: the first key's new entry is taken back.
  messagesClear();
  EXPECT_EQ(storeNew(h, {"quince", "x", "5"}), 0);
  EXPECT_EQ(messagesCount(2273), 1);
  EXPECT_EQ(findKey(h, 0, {"quince"}), 0);

  // A rewrite that changes a key moves its entry; the unchanged key stays.
  ASSERT_EQ(readRec(h, 2, 1), 1);
  putText(h, 0, "plum");
  ASSERT_EQ(dbRecWrite(h, 0), 1);
  EXPECT_EQ(findKey(h, 0, {"pear"}), 0);
  EXPECT_EQ(findKey(h, 0, {"plum"}), 2);
  EXPECT_EQ(findKey(h, 2, {"5"}), 2);

  // A rewrite of a record that was not read for update still takes its old keys out.
  readRec(h, 1);
  putText(h, 0, "apricot");
  ASSERT_EQ(dbRecWrite(h, 0), 1);
  EXPECT_EQ(findKey(h, 0, {"apple"}), 0);
  EXPECT_EQ(findKey(h, 0, {"apricot"}), 1);
}

namespace {

// The positions a key holds, in its order, each with its key's text.
std::vector<std::pair<std::string, int32_t>> recKeyEntries(DbHandle* h) {
  std::vector<std::pair<std::string, int32_t>> out;
  CtIndexContext* ctx = ctGlobalContext;
  DbKeyDef* k = h->keyDefs;
  ctx->curHandle = h;
  ctx->curKeyDef = k;
  ctx->partial = 0;
  uint8_t key[CT_KEY_BUF] = {};
  for (int32_t p = ctSearchFirst(ctx, k->keyNumber, key); p > 0; p = ctNext(ctx, k->keyNumber, key, key))
    out.emplace_back(reinterpret_cast<const char*>(key), p);
  return out;
}

// Takes record r's key out of the index, as a build that left the deleted
// records out of the key file left it.
void recKeyDrop(DbHandle* h, int32_t r) {
  ASSERT_EQ(DbRecordTest::readRec(h, r), 1);
  CtIndexContext* ctx = ctGlobalContext;
  ctx->curHandle = h;
  ctx->curKeyDef = h->keyDefs;
  ctx->partial = 0;
  uint8_t key[CT_KEY_BUF] = {};
  ctKeyFromRecord(h, h->keyDefs, key);
  ASSERT_EQ(ctDeleteKey(ctx, h->keyDefs->keyNumber, key, r), 0);
}

}  // namespace

// Records whose key is missing from the index (a key file built while the
// deleted records were left out of it): a rewrite that changes the key adds
// the new one and stores the record without a word, a rewrite that leaves
// the key alone stores too, and making a deleted one live puts its key back;
// never a key twice. Under a unique key an old value that another record
// holds now stays that record's, and a record whose value another holds
// stays deleted (2273).
TEST_F(DbRecordTest, ARecordWhoseKeyIsMissingIsRewrittenAndMadeLiveWithItsKeyAdded) {
  for (int dups = 0; dups < 2; ++dups) {
    SCOPED_TRACE(dups ? "duplicates" : "unique");
    DbHandle* h = keyed(dups ? "mkd" : "mku", kTextNumber, {{{0, 10}}}, 0, FM_RW_SHARED, dups);
    for (const char* t : {"ash", "birch", "cedar", "elm", "fir"}) ASSERT_EQ(storeNew(h, {t, "1"}), 1);
    recKeyDrop(h, 3);
    recKeyDrop(h, 4);
    messagesClear();
    ASSERT_EQ(readRec(h, 3, 1), 1);
    putText(h, 0, "oak");
    EXPECT_EQ(dbRecWrite(h, 0), 1);
    ASSERT_EQ(readRec(h, 4, 1), 1);
    putNumber(h, 1, 7);  // the key stays as it was: still missing, still stored
    EXPECT_EQ(dbRecWrite(h, 0), 1);
    EXPECT_TRUE(messages().empty()) << messages()[0].number;
    using Entries = std::vector<std::pair<std::string, int32_t>>;
    EXPECT_EQ(recKeyEntries(h), (Entries{{"ash", 1}, {"birch", 2}, {"fir", 5}, {"oak", 3}}));
    ASSERT_EQ(readRec(h, 4), 1);
    EXPECT_EQ(numberOf(h, 1), 7.0);

    // Record 4 deleted without its key, then made live: the key comes back once.
    ASSERT_EQ(readRec(h, 4, 1), 1);
    ASSERT_EQ(dbRecDeleteToggle(h), 1);
    ASSERT_EQ(dbRecRelease(h), 1);
    ASSERT_EQ(readRec(h, 4, 1), 1);
    ASSERT_EQ(h->curBuf->live, 0);
    ASSERT_EQ(dbRecDeleteToggle(h), 1);
    ASSERT_EQ(dbRecRelease(h), 1);
    EXPECT_EQ(dbRecIsLive(h, 4), 1);
    // Deleted and made live again with its key in place: nothing doubles.
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(readRec(h, 4, 1), 1);
      ASSERT_EQ(dbRecDeleteToggle(h), 1);
      ASSERT_EQ(dbRecRelease(h), 1);
    }
    EXPECT_EQ(recKeyEntries(h), (Entries{{"ash", 1}, {"birch", 2}, {"elm", 4}, {"fir", 5}, {"oak", 3}}));
    EXPECT_TRUE(messages().empty()) << messages()[0].number;
    close(h);
  }

  // A unique key: record 2's old value "birch" is gone from the index and
  // record 5 takes it; record 2's rewrite leaves record 5's key alone.
  DbHandle* h = keyed("mkt", kTextNumber, {{{0, 10}}});
  for (const char* t : {"ash", "birch", "cedar", "elm", "fir"}) ASSERT_EQ(storeNew(h, {t, "1"}), 1);
  recKeyDrop(h, 2);
  ASSERT_EQ(readRec(h, 5, 1), 1);
  putText(h, 0, "birch");
  ASSERT_EQ(dbRecWrite(h, 0), 1);
  ASSERT_EQ(readRec(h, 2, 1), 1);
  putText(h, 0, "yew");
  messagesClear();
  EXPECT_EQ(dbRecWrite(h, 0), 1);
  EXPECT_TRUE(messages().empty()) << messages()[0].number;
  EXPECT_EQ(findKey(h, 0, {"birch"}), 5);
  EXPECT_EQ(findKey(h, 0, {"yew"}), 2);
  // Record 3 deleted without its key; record 1 takes its value meanwhile:
  // made live, record 3 could not be found by its key, so it stays deleted.
  recKeyDrop(h, 3);
  ASSERT_EQ(readRec(h, 3, 1), 1);
  ASSERT_EQ(dbRecDeleteToggle(h), 1);
  ASSERT_EQ(dbRecRelease(h), 1);
  ASSERT_EQ(readRec(h, 1, 1), 1);
  putText(h, 0, "cedar");
  ASSERT_EQ(dbRecWrite(h, 0), 1);
  ASSERT_EQ(readRec(h, 3, 1), 1);
  EXPECT_EQ(dbRecDeleteToggle(h), 0);
  EXPECT_EQ(messagesCount(2273), 1);
  ASSERT_EQ(dbRecRelease(h), 1);
  EXPECT_EQ(dbRecIsLive(h, 3), 0);
  EXPECT_EQ(findKey(h, 0, {"cedar"}), 1);
}

TEST_F(DbRecordTest, ARecordStoredByAnotherProcessIsFoundAndRead) {
  DbHandle* h = keyed("mp", kTextNumber, {{{0, 10}}});
  ASSERT_EQ(storeNew(h, {"mine", "1"}), 1);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child's own open of the database: another user.
    ctGlobalContext = nullptr;
    dbHandleList = nullptr;
    int r = -1;
    DbHandle* c = open("mp", FM_RW_SHARED, &r);
    if (r != 0) _exit(2);
    if (!storeNew(c, {"theirs", "2"})) _exit(3);
    dbHandleClose(c);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  int32_t r = findKey(h, 0, {"theirs"});
  EXPECT_EQ(r, 2);
  ASSERT_EQ(readRec(h, r), 1);
  EXPECT_EQ(textOf(h, 0), "theirs");
  EXPECT_EQ(numberOf(h, 1), 2);
  EXPECT_EQ(h->fileState->recCount, 2);  // the header was read again
}

TEST_F(DbRecordTest, OneFieldIsFetchedWithoutTouchingTheCurrentRecord) {
  DbHandle* h = keyed("ff", {{"A", DB_T_TEXT, 6}, {"N", DB_T_NUMBER, 8}, {"B", DB_T_TEXT, 4}}, {});
  ASSERT_EQ(storeNew(h, {"abcdef", "2.5", "xy"}), 1);
  ASSERT_EQ(storeNew(h, {"q", "", "zz"}), 1);
  char text[16];
  uint8_t state = 0;
  ASSERT_EQ(dbFieldFetch(h, 1, 2, text, &state), 1);
  EXPECT_EQ(state, DB_V_TEXT);
  EXPECT_STREQ(text, "xy");
  double v = 0;
  ASSERT_EQ(dbFieldFetch(h, 1, 1, &v, &state), 1);
  EXPECT_EQ(v, 2.5);
  ASSERT_EQ(dbFieldFetch(h, 2, 1, &v, &state), 1);
  EXPECT_EQ(state, DB_V_EMPTY);
  EXPECT_EQ(textOf(h, 0), "q");  // the current record is still record 2
  EXPECT_EQ(h->curBuf->recNumber, 2);
  messagesClear();
  EXPECT_EQ(dbFieldFetch(h, 9, 0, text, &state), 0);
  EXPECT_EQ(messagesCount(DBM_READ), 1);

  EXPECT_EQ(dbRecIsLive(h, 1), 1);
  ASSERT_EQ(readRec(h, 1, 1), 1);
  h->curBuf->live = 0;
  ASSERT_EQ(dbRecWrite(h, 0), 1);
  dbRecBufClear(h);
  EXPECT_EQ(dbRecIsLive(h, 1), 0);
  EXPECT_EQ(dbRecIsLive(h, 0), -DBM_NO_RECORD);
}

TEST_F(DbRecordTest, DamagedPlacesAndLengthsAnswer2020) {
  DbHandle* h = keyed("dm", kTextNumber, {});
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(storeNew(h, {"rec" + std::to_string(i), "1"}), 1);
  ASSERT_EQ(dbLockFile(h), 0);
  ASSERT_EQ(dbPosBlockFlush(h), 0);
  int32_t p2 = static_cast<int32_t>(posEntry(path("dm.pix"), 2));
  int32_t dataStart = h->fileState->dataStart;
  close(h);
  struct Damage {
    const char* what;
    const char* file;
    long at;
    std::string bytes;
  } cases[] = {
      {"entry 0", ".pix", 8, std::string(4, '\0')},
      {"entry in the header", ".pix", 8, std::string("\x10\x08\0\0", 4)},
      {"entry past the end", ".pix", 8, std::string("\0\0\0\x10", 4)},
      {"negative length", ".db", p2 + 2, std::string("\xF0\xFF", 2)},
      {"length below the field count", ".db", p2 + 2, std::string("\x01\x00", 2)},
      {"length past the image", ".db", p2 + 2, std::string("\xFF\x7F", 2)},
      {"moved mark", ".db", p2 + 1, std::string("\x40", 1)},
  };
  std::string db = get(path("dm.db")), pix = get(path("dm.pix"));
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    put(path("dm.db"), db);
    put(path("dm.pix"), pix);
    std::string target = path(std::string("dm") + c.file);
    std::string bytes = get(target);
    bytes.replace(static_cast<size_t>(c.at), c.bytes.size(), c.bytes);
    put(target, bytes);
    int r = -1;
    h = open("dm", FM_RW_SHARED, &r);
    ASSERT_EQ(r, 0);
    messagesClear();
    EXPECT_EQ(readRec(h, 2), 0);
    EXPECT_EQ(messagesCount(DBM_READ), 1);
    char text[16];
    uint8_t state;
    EXPECT_EQ(dbFieldFetch(h, 2, 0, text, &state), 0);
    EXPECT_EQ(readRec(h, 3), 1);  // the others still read
    EXPECT_EQ(textOf(h, 0), "rec3");
    close(h);
  }
  EXPECT_GT(p2, dataStart);
  // A record cut off by the file's end.
  put(path("dm.db"), db.substr(0, db.size() - 5));
  put(path("dm.pix"), pix);
  int r = -1;
  h = open("dm", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  messagesClear();
  EXPECT_EQ(readRec(h, 3), 0);
  EXPECT_EQ(messagesCount(DBM_READ), 1);
}

TEST_F(DbRecordTest, MutatedDataAndPositionFilesNeverBreakTheReader) {
  DbHandle* h = keyed("fz", {{"T", DB_T_TEXT, 12}, {"N", DB_T_NUMBER, 8}, {"U", DB_T_NAME, 6}}, {});
  for (int i = 1; i <= 20; ++i) ASSERT_EQ(storeNew(h, {"text" + std::to_string(i), std::to_string(i), "n\\m"}), 1);
  ASSERT_EQ(dbLockFile(h), 0);
  close(h);
  std::string db = get(path("fz.db")), pix = get(path("fz.pix"));
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    std::string d = db, p = pix;
    int hits = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < hits; ++i) {
      if (rng() % 3 == 0) {
        p[4 + rng() % 84] = static_cast<char>(rng());
      } else {
        size_t from = 2400 + rng() % (d.size() - 2400);
        d[from] = static_cast<char>(rng());
      }
    }
    if (round % 7 == 0) d.resize(d.size() - rng() % 200);
    put(path("fz.db"), d);
    put(path("fz.pix"), p);
    int r = -1;
    h = open("fz", FM_RW_SHARED, &r);
    if (r != 0) {
      close(h);
      continue;
    }
    for (int rec = 0; rec <= 22; ++rec) {
      readRec(h, rec, rec % 2);
      char text[32];
      uint8_t state;
      dbFieldFetch(h, rec, rec % 3, text, &state);
      dbRecIsLive(h, rec);
    }
    close(h);
  }
}

TEST_F(DbRecordTest, RecordsStoredUnderTheExclusiveLockAreThereAfterItIsReleased) {
  DbHandle* h = keyed("ul", kTextNumber, {{{0, 10}}});
  ASSERT_EQ(dbLockFile(h), 0);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(storeNew(h, {"u" + std::to_string(i), std::to_string(i)}), 1);
  ASSERT_EQ(dbUnlockFile(h), 1);
  ASSERT_EQ(storeNew(h, {"shared", "4"}), 1);
  close(h);
  int r = -1;
  h = open("ul", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(h->fileState->recCount, 4);
  for (int i = 1; i <= 4; ++i) {
    ASSERT_EQ(readRec(h, i), 1) << i;
    EXPECT_EQ(numberOf(h, 1), i);
    EXPECT_EQ(findKey(h, 0, {textOf(h, 0)}), i);
  }
}

// The live mark of any record, asked under the exclusive lock while
// records grown to the data end wait there and their entries wait in the
// held position block: every answer is the record's own, shared or not.
TEST_F(DbRecordTest, TheLiveMarkOfAnyRecordIsItsOwnWhileMovesWaitToBeWritten) {
  DbHandle* h = keyed("lv", kTextNumber, {});
  for (int i = 1; i <= 300; ++i) ASSERT_EQ(storeNew(h, {"v" + std::to_string(i), std::to_string(i)}), 1);
  const std::vector<int32_t> deleted = {5, 130, 131, 258, 260};
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    for (int32_t r = 1; r <= 300; ++r)
      EXPECT_EQ(dbRecIsLive(h, r), std::find(deleted.begin(), deleted.end(), r) == deleted.end() ? 1 : 0) << r;
  };
  ASSERT_EQ(dbLockFile(h), 0);
  for (int32_t r : deleted) {
    ASSERT_EQ(readRec(h, r, 1), 1);
    putText(h, 0, "grown" + std::to_string(r));  // longer: the record moves to the data end
    ASSERT_EQ(dbRecWrite(h, 0), 1);
    ASSERT_EQ(readRec(h, r, 1), 1);
    ASSERT_EQ(dbRecDeleteToggle(h), 1);
    ASSERT_EQ(dbRecRelease(h), 1);
  }
  ASSERT_EQ(h->fileState->posBlockNo, 2);  // 258 and 260's block, held
  readRec(h, 1);
  check("held");
  ASSERT_EQ(dbUnlockFile(h), 1);
  check("shared");
  close(h);
}

TEST_F(DbRecordTest, UnderTheExclusiveLockRecordsReadBackWhileTheyWaitToBeWritten) {
  // Enough records for several position blocks and several full buffers of
  // records waiting to be appended; rewrites that stay and that move among
  // them, reads, single fields and live marks in between; all of it in the
  // files after the unlock, as an outside reader sees them.
  if (!havePython()) KORVE_MISSING("python3 is missing (package python3)");
  for (int fixed : {0, 1}) {
    SCOPED_TRACE(fixed);
    std::string name = fixed ? "wf" : "wv";
    DbHandle* h = keyed(name, {{"T", DB_T_TEXT, 60}, {"N", DB_T_NUMBER, 8}}, {{{1, 8}}}, fixed);
    ASSERT_EQ(dbLockFile(h), 0);
    const int n = 3000;
    std::vector<std::string> want(static_cast<size_t>(n) + 1);
    auto text = [](int i, int len) { return std::string(static_cast<size_t>(len), static_cast<char>('a' + i % 26)); };
    for (int i = 1; i <= n; ++i) {
      want[static_cast<size_t>(i)] = text(i, 5 + i % 40);
      ASSERT_EQ(storeNew(h, {want[static_cast<size_t>(i)], std::to_string(i)}), 1) << i;
      if (i % 7 == 0) {
        // An earlier record, perhaps still waiting: shorter stays, longer moves.
        int r = i - 1 - (i * 13) % (i - 1 > 0 ? i - 1 : 1);
        ASSERT_EQ(readRec(h, r, 1), 1) << r;
        EXPECT_EQ(textOf(h, 0), want[static_cast<size_t>(r)]) << r;
        want[static_cast<size_t>(r)] = text(r + 1, i % 2 ? 2 : 59);
        putText(h, 0, want[static_cast<size_t>(r)]);
        ASSERT_EQ(dbRecWrite(h, 0), 1) << r;
        EXPECT_EQ(dbRecIsLive(h, r), 1);
      }
      if (i % 500 == 0) {
        char field[64];
        uint8_t state = 0;
        ASSERT_EQ(dbFieldFetch(h, i - 3, 0, field, &state), 1);
        EXPECT_EQ(std::string(field), want[static_cast<size_t>(i - 3)]);
      }
    }
    for (int r = 1; r <= n; ++r) {
      ASSERT_EQ(readRec(h, r), 1) << r;
      EXPECT_EQ(textOf(h, 0), want[static_cast<size_t>(r)]) << r;
      EXPECT_EQ(findKey(h, 1, {std::to_string(r)}), r);
    }
    ASSERT_EQ(dbUnlockFile(h), 1);
    int recLength = h->recLength;
    close(h);
    int st = 0;
    std::string out = runPython(dataDir() + "/record_read.py",
                                {path(name + ".db"), fixed ? "-" : path(name + ".pix"), std::to_string(recLength)}, &st);
    ASSERT_EQ(st, 0) << out.substr(0, 2000);
    for (int r = 1; r <= n; r += 97) {
      size_t at = out.find("\n" + std::to_string(r) + " ");
      ASSERT_NE(at, std::string::npos) << r;
      std::string line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
      EXPECT_NE(line.find(" " + want[static_cast<size_t>(r)] + "|" + std::to_string(r) + ".0"), std::string::npos)
          << line;
    }
  }
}

TEST_F(DbRecordTest, AFileCutShortUnderTheLockAnswers2020) {
  // Records and key nodes are read through views of the files while the
  // lock is held; another program cutting the data file short makes the
  // records it lost answer 2020, and the program goes on.
  DbHandle* h = keyed("cut", {{"T", DB_T_TEXT, 200}, {"N", DB_T_NUMBER, 8}}, {{{1, 8}}});
  ASSERT_EQ(dbLockFile(h), 0);
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(storeNew(h, {std::string(150, 'x'), std::to_string(i)}), 1);
  dbHandleSave(h);
  ASSERT_EQ(readRec(h, 150), 1);  // the views are made
  EXPECT_EQ(findKey(h, 1, {"150"}), 150);
  ASSERT_EQ(truncate(path("cut.db").c_str(), h->fileState->dataStart + 20 * 160), 0);
  messagesClear();
  EXPECT_EQ(readRec(h, 190), 0);
  EXPECT_EQ(messagesCount(DBM_READ), 1);
  ASSERT_EQ(readRec(h, 2), 1);
  EXPECT_EQ(numberOf(h, 1), 2);
  EXPECT_EQ(findKey(h, 1, {"190"}), 190);  // the key file is whole
}
