// Stores cut short: a child storing records under shared or exclusive access
// is killed with SIGKILL at random moments. Afterwards the database opens
// with every counted record whole and its keys in agreement (under shared
// access a key of the one cut-off store may name record count + 1), or its
// key file is marked and the open answers 2272; after the repair (keys built
// afresh from records 1 to the record count, as compress does) every key
// names a record whose own key equals it and every record is found under
// each of its keys.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "db/storage/ctindex.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "record_support.h"

namespace {

const std::vector<FieldSpec> dbcrashFields = {{"K", DB_T_TEXT, 10}, {"V", DB_T_TEXT, 40}, {"N", DB_T_NUMBER, 8}};
const std::vector<std::vector<std::pair<int, int>>> kKeys = {{{0, 10}}, {{2, 8}}};

std::string keyText(unsigned seed, int i) {
  char b[16];
  std::snprintf(b, sizeof b, "%09u", static_cast<unsigned>((i * 7919u + seed * 104729u) % 1000000007u));
  return b;
}
// Values grow and shrink so that rewrites move records as well.
std::string valueText(int i) { return std::string(static_cast<size_t>(1 + (i * 13) % 39), static_cast<char>('a' + i % 26)); }

// The key value of record buffer contents for key k, as the index holds it.
std::vector<uint8_t> recordKey(DbHandle* h, DbKeyDef* k) {
  std::vector<uint8_t> key(CT_KEY_BUF, 0);
  ctKeyFromRecord(h, k, key.data());
  key.resize(static_cast<size_t>(dbKeyLength(k) - k->suffixLength));
  return key;
}

// Checks keys against records: every entry of every key names a record (up
// to limit) whose own key equals the entry, and every record up to the
// record count is found under each key. Answers the entries naming records
// past the count.
int checkKeys(DbHandle* h, int32_t limit) {
  CtIndexContext* ctx = ctGlobalContext;
  int32_t count = h->fileState->recCount;
  int past = 0;
  for (DbKeyDef* k = h->keyDefs; k; k = k->next) {
    ctx->curHandle = h;
    ctx->curKeyDef = k;
    ctx->partial = 0;
    uint8_t found[CT_KEY_BUF] = {};
    int entries = 0;
    for (int32_t r = ctSearchFirst(ctx, k->keyNumber, found); r; r = ctNext(ctx, k->keyNumber, found, found)) {
      ++entries;
      EXPECT_LE(r, limit);
      if (r > count) {
        ++past;
        continue;
      }
      EXPECT_TRUE(DbRecordTest::readRec(h, r)) << r;
      std::vector<uint8_t> own = recordKey(h, k);
      EXPECT_EQ(std::memcmp(own.data(), found, own.size()), 0) << "record " << r;
      ctx->curHandle = h;
      ctx->curKeyDef = k;
    }
    EXPECT_EQ(ctx->error, 0);
    EXPECT_GE(entries, count);
    for (int32_t r = 1; r <= count; ++r) {
      EXPECT_TRUE(DbRecordTest::readRec(h, r));
      std::vector<uint8_t> own = recordKey(h, k);
      ctx->curHandle = h;
      ctx->curKeyDef = k;
      EXPECT_EQ(ctSearchEqual(ctx, k->keyNumber, own.data()), r) << "record " << r;
    }
  }
  return past;
}

// The child: stores new records (and now and then changes an older one)
// until it is killed, writing the count of finished stores to fd.
[[noreturn]] void crashStorer(DbRecordTest* t, const std::string& name, int fd, unsigned seed, int exclusive) {
  ctGlobalContext = nullptr;
  dbHandleList = nullptr;
  int r = -1;
  DbHandle* h = t->open(name, FM_RW_SHARED, &r);
  if (r != 0) _exit(2);
  if (exclusive && dbLockFile(h) != 0) _exit(3);
  for (int i = 0; i < 1000000; ++i) {
    if (i % 5 == 4) {
      // A rewrite of an earlier record with a new value (its keys stay).
      int32_t old = 1 + (i * 31) % h->fileState->recCount;
      h->curBuf->recNumber = old;
      if (!dbRecRead(h, 1)) _exit(4);
      putText(h, 1, valueText(i));
      if (!dbRecWrite(h, 0)) _exit(5);
    } else {
      if (!DbRecordTest::storeNew(h, {keyText(seed, i), valueText(i), std::to_string(i)})) _exit(6);
    }
    if (write(fd, &i, sizeof i) != sizeof i) _exit(7);
  }
  _exit(8);
}

// Runs the storer and kills it after acks stores and delay microseconds.
bool crashRun(DbRecordTest* t, const std::string& name, unsigned seed, int acks, int delay, int exclusive) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    crashStorer(t, name, fds[1], seed, exclusive);
  }
  close(fds[1]);
  int got = 0, i;
  while (got < acks && read(fds[0], &i, sizeof i) == sizeof i) ++got;
  if (delay) usleep(static_cast<useconds_t>(delay));
  kill(pid, SIGKILL);
  while (read(fds[0], &i, sizeof i) == sizeof i) {
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace

TEST_F(DbRecordTest, AStoreCutShortLeavesAWholeDatabaseOrAMarkedKeyFile) {
  struct Case {
    unsigned seed;
    int acks;
    int delay;
    int exclusive;
  } cases[] = {{1, 20, 0, 0}, {2, 150, 300, 0}, {3, 400, 40, 0}, {4, 60, 900, 0},
               {5, 30, 0, 1},  {6, 200, 150, 1}, {7, 500, 20, 1}};
  int marked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    std::string name = "crash" + std::to_string(c.seed);
    DbHandle* h = keyed(name, dbcrashFields, kKeys);
    // A few records before the child starts: rewrites need them.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(storeNew(h, {keyText(c.seed + 1000, i), valueText(i), std::to_string(-1 - i)}), 1);
    close(h);
    ctSlotClose(&ctGlobalContext, 0);
    ASSERT_TRUE(crashRun(this, name, c.seed, c.acks, c.delay, c.exclusive));

    int r = -1;
    messagesClear();
    h = open(name, FM_RW_SHARED, &r);
    if (r == 2272) {
      // The key file carries its update mark: only a store under exclusive
      // access leaves it so. Repair as compress does.
      EXPECT_EQ(c.exclusive, 1);
      ++marked;
      close(h);
      std::remove(path(name + ".key").c_str());
      h = keyed(name + "x", dbcrashFields, kKeys);  // a key file made afresh ...
      close(h);
      ctSlotClose(&ctGlobalContext, 0);
      ASSERT_EQ(std::rename(path(name + "x.key").c_str(), path(name + ".key").c_str()), 0);
      h = open(name, FM_RW_SHARED, &r);  // ... under the database's name
      ASSERT_EQ(r, 0);
      ASSERT_EQ(dbLockFile(h), 0);
      for (int32_t rec = 1; rec <= h->fileState->recCount; ++rec) {
        ASSERT_TRUE(readRec(h, rec));
        int i = 0;
        for (DbKeyDef* k = h->keyDefs; k; k = k->next, ++i) {
          ctGlobalContext->curHandle = h;
          ctGlobalContext->curKeyDef = k;
          std::vector<uint8_t> key = recordKey(h, k);
          ASSERT_EQ(ctAddKey(ctGlobalContext, k->keyNumber, key.data(), rec), 0) << rec;
        }
      }
      EXPECT_EQ(checkKeys(h, h->fileState->recCount), 0);
    } else {
      ASSERT_EQ(r, 0) << "open answered " << r;
      int32_t count = h->fileState->recCount;
      EXPECT_GE(count, 5);
      // Every counted record is whole: its values are the ones stored.
      for (int32_t rec = 1; rec <= count; ++rec) {
        ASSERT_TRUE(readRec(h, rec)) << rec;
        double n = numberOf(h, 2);
        std::string want = n < 0 ? keyText(c.seed + 1000, static_cast<int>(-1 - n)) : keyText(c.seed, static_cast<int>(n));
        EXPECT_EQ(textOf(h, 0), want) << rec;
      }
      // Under shared access only the cut-off store's keys may name count + 1.
      EXPECT_LE(checkKeys(h, count + (c.exclusive ? 0 : 1)), c.exclusive ? 0 : 2);
    }
    close(h);
    ctSlotClose(&ctGlobalContext, 0);
  }
  SUCCEED() << marked << " marked key files";
}
