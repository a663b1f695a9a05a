// Stores cut short: a child storing new records (and now and then rewriting
// an older one) under shared or exclusive access is killed with SIGKILL at a
// random moment. Under shared access the database then opens with every
// acknowledged store there, whole and found by its keys; no key names a
// record that does not hold it, a key whose store was never acknowledged
// finds nothing, and storing goes on, the cut-off value included, both
// through a handle that was open all along and after a new open. Under
// exclusive access the key file carries its update mark instead (the open
// answers 2272); after the repair (keys built afresh, as compress does)
// every counted record is whole and found under each of its keys.
// KORVE_CRASH_SEED gives the shared runs another first seed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/mem.h"
#include "db/storage/ctindex.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "record_support.h"

namespace {

const std::vector<FieldSpec> dbcrashFields = {{"K", DB_T_TEXT, 10}, {"V", DB_T_TEXT, 40}, {"N", DB_T_NUMBER, 8}};
const std::vector<std::vector<std::pair<int, int>>> kKeys = {{{0, 10}}, {{2, 8}}};
const int kFirst = 5;  // records stored before the child starts

std::string keyText(unsigned seed, int i) {
  char b[16];
  std::snprintf(b, sizeof b, "%09u", static_cast<unsigned>((i * 7919u + seed * 104729u) % 1000000007u));
  return b;
}
// Values grow and shrink so that rewrites move records as well.
std::string valueText(int i) { return std::string(static_cast<size_t>(1 + (i * 13) % 39), static_cast<char>('a' + i % 26)); }

// The record the child's operation i works on: a new one, or on every fifth
// an earlier one (of count records) whose value it rewrites.
bool opIsNew(int i) { return i % 5 != 4; }
int32_t opTarget(int i, int32_t count) { return 1 + (i * 31) % count; }

// What a record holds: its key text, value and number.
struct Want {
  std::string key, value;
  double n;
};

// The records after operations 0 to acks - 1.
std::vector<Want> wanted(unsigned seed, int acks) {
  std::vector<Want> w;
  for (int j = 0; j < kFirst; ++j) w.push_back({keyText(seed + 1000, j), valueText(j), -1.0 - j});
  for (int i = 0; i < acks; ++i) {
    if (opIsNew(i))
      w.push_back({keyText(seed, i), valueText(i), static_cast<double>(i)});
    else
      w[static_cast<size_t>(opTarget(i, static_cast<int32_t>(w.size())) - 1)].value = valueText(i);
  }
  return w;
}

// The key value of record buffer contents for key k, as the index holds it.
std::vector<uint8_t> recordKey(DbHandle* h, DbKeyDef* k) {
  std::vector<uint8_t> key(CT_KEY_BUF, 0);
  ctKeyFromRecord(h, k, key.data());
  key.resize(static_cast<size_t>(dbKeyLength(k) - k->suffixLength));
  return key;
}

// Checks keys against records: every entry of every key names a record up
// to the count whose own key equals the entry, and every record up to the
// count is found under each key. Answers the entries naming records past
// the count.
int checkKeys(DbHandle* h) {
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
    EXPECT_EQ(entries - past, count);  // one entry per record: the keys are unique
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

// The child: opens the database, then stores until it is killed, writing the
// index of every finished operation to fd.
[[noreturn]] void crashStorer(DbRecordTest* t, const std::string& name, int fd, unsigned seed, int exclusive) {
  ctGlobalContext = nullptr;
  dbHandleList = nullptr;
  int r = -1;
  DbHandle* h = t->open(name, FM_RW_SHARED, &r);
  if (r != 0) _exit(2);
  if (exclusive && dbLockFile(h) != 0) _exit(3);
  for (int i = 0; i < 10000; ++i) {
    if (opIsNew(i)) {
      if (!DbRecordTest::storeNew(h, {keyText(seed, i), valueText(i), std::to_string(i)})) _exit(6);
    } else {
      // A rewrite of an earlier record with a new value (its keys stay).
      if (!DbRecordTest::readRec(h, opTarget(i, h->fileState->recCount), 1)) _exit(4);
      putText(h, 1, valueText(i));
      if (!dbRecWrite(h, 0)) _exit(5);
    }
    if (write(fd, &i, sizeof i) != sizeof i) _exit(7);
  }
  _exit(8);
}

// Runs the storer and kills it after at least acks operations and delay
// microseconds more; the number of operations it finished, -1 on failure.
int crashRun(DbRecordTest* t, const std::string& name, unsigned seed, int acks, int delay, int exclusive) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(fds[0]);
    crashStorer(t, name, fds[1], seed, exclusive);
  }
  close(fds[1]);
  int got = 0, i;
  while (got < acks && read(fds[0], &i, sizeof i) == sizeof i) ++got;
  if (delay) usleep(static_cast<useconds_t>(delay));
  kill(pid, SIGKILL);
  while (read(fds[0], &i, sizeof i) == sizeof i) ++got;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? got : -1;
}

// The database the child stores into, with its first records.
void makeDatabase(DbRecordTest* t, const std::string& name, unsigned seed) {
  DbHandle* h = t->keyed(name, dbcrashFields, kKeys);
  for (int j = 0; j < kFirst; ++j) {
    const Want w = wanted(seed, 0)[static_cast<size_t>(j)];
    ASSERT_EQ(DbRecordTest::storeNew(h, {w.key, w.value, std::to_string(w.n)}), 1);
  }
  DbStorageTest::close(h);
  ctSlotClose(&ctGlobalContext, 0);
}

// Records 1 to count (the child's) are the ones acknowledged, the cut-off
// operation done or not at all, and every acknowledged store is found under
// both its keys.
void checkRecords(DbHandle* h, unsigned seed, int acks, int32_t count) {
  std::vector<Want> before = wanted(seed, acks), after = wanted(seed, acks + 1);
  ASSERT_TRUE(count == static_cast<int32_t>(before.size()) || count == static_cast<int32_t>(after.size()))
      << count << " records after " << acks << " acknowledged";
  for (int32_t r = 1; r <= count; ++r) {
    ASSERT_TRUE(DbRecordTest::readRec(h, r)) << r;
    const Want& w = after[static_cast<size_t>(r - 1)];
    EXPECT_EQ(textOf(h, 0), w.key) << r;
    EXPECT_EQ(numberOf(h, 2), w.n) << r;
    std::string v = textOf(h, 1);
    EXPECT_TRUE(v == w.value || (static_cast<size_t>(r) <= before.size() && v == before[static_cast<size_t>(r - 1)].value))
        << r << ": " << v;
  }
  for (size_t r = 1; r <= before.size(); ++r) {
    const Want& w = before[r - 1];
    EXPECT_EQ(DbRecordTest::findKey(h, 0, {w.key}), static_cast<int32_t>(r)) << w.key;
    EXPECT_EQ(DbRecordTest::findKey(h, 2, {std::to_string(w.n)}), static_cast<int32_t>(r)) << w.n;
  }
}

}  // namespace

// The acceptance check: twenty kills under shared access, each at a random
// moment of a child storing thousands of records.
TEST_F(DbRecordTest, AStoreCutShortUnderSharedAccessLeavesNoStaleKey) {
  unsigned base = 58;
  if (const char* s = std::getenv("KORVE_CRASH_SEED")) base = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  for (unsigned seed = base; seed < base + 20; ++seed) {
    SCOPED_TRACE("KORVE_CRASH_SEED " + std::to_string(seed));
    std::mt19937 rng(seed);
    int acks = 1 + static_cast<int>(rng() % 300), delay = static_cast<int>(rng() % 1500);
    int heldOpen = seed % 2 == 0 ? 1 : 0;
    std::string name = "crash" + std::to_string(seed);
    ASSERT_NO_FATAL_FAILURE(makeDatabase(this, name, seed));
    int r = -1;
    // Half of the runs keep a handle open from before the kill.
    DbHandle* held = heldOpen ? open(name, FM_RW_SHARED, &r) : nullptr;
    int done = crashRun(this, name, seed, acks, delay, 0);
    ASSERT_GE(done, acks);
    // The cut-off operation's key, when it stored a record (which may or may
    // not have been counted), and the next two: never acknowledged.
    std::vector<int> unacked;
    for (int i = done; i < done + 3; ++i)
      if (opIsNew(i)) unacked.push_back(i);
    if (held) {
      // The handle open all along stores a new record first: its store takes
      // out what the cut-off store left under its number.
      ASSERT_EQ(storeNew(held, {keyText(seed, 1000000), "held", "1000000"}), 1);
      EXPECT_EQ(checkKeys(held), 0);
      close(held);
      ctSlotClose(&ctGlobalContext, 0);
    }
    messagesClear();
    DbHandle* h = open(name, FM_RW_SHARED, &r);
    ASSERT_EQ(r, 0) << "open answered " << r;
    // The child's records, and the one stored through the held handle last.
    int32_t count = h->fileState->recCount - heldOpen;
    if (heldOpen) {
      ASSERT_TRUE(readRec(h, count + 1));
      EXPECT_EQ(textOf(h, 1), "held");
    }
    ASSERT_NO_FATAL_FAILURE(checkRecords(h, seed, done, count));
    EXPECT_EQ(checkKeys(h), 0);
    bool cutCounted = opIsNew(done) && static_cast<size_t>(count) == wanted(seed, done + 1).size();
    for (int i : unacked) {
      if (i == done && cutCounted) continue;
      EXPECT_EQ(findKey(h, 0, {keyText(seed, i)}), 0) << "never stored: " << keyText(seed, i);
      EXPECT_EQ(findKey(h, 2, {std::to_string(i)}), 0) << "never stored: " << i;
    }
    // Storing goes on, the values whose stores were cut off included.
    for (int i : unacked) {
      if (findKey(h, 0, {keyText(seed, i)}) > 0) continue;
      EXPECT_EQ(storeNew(h, {keyText(seed, i), "again", std::to_string(i)}), 1) << i;
      EXPECT_EQ(messages().size(), 0u) << messages().front().number;
    }
    for (int j = 0; j < 10; ++j)
      EXPECT_EQ(storeNew(h, {keyText(seed, 2000000 + j), "more", std::to_string(2000000 + j)}), 1);
    EXPECT_EQ(checkKeys(h), 0);
    for (int i : unacked) EXPECT_GT(findKey(h, 0, {keyText(seed, i)}), 0) << i;
    close(h);
    ctSlotClose(&ctGlobalContext, 0);
  }
}

TEST_F(DbRecordTest, AStoreCutShortUnderExclusiveAccessLeavesAMarkedKeyFile) {
  struct Case {
    unsigned seed;
    int acks;
    int delay;
  } cases[] = {{5, 30, 0}, {6, 200, 150}, {7, 500, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    std::string name = "crashx" + std::to_string(c.seed);
    ASSERT_NO_FATAL_FAILURE(makeDatabase(this, name, c.seed));
    ASSERT_GE(crashRun(this, name, c.seed, c.acks, c.delay, 1), c.acks);

    int r = -1;
    DbHandle* h = open(name, FM_RW_SHARED, &r);
    // The key file carries its update mark: keys built afresh from records 1
    // to the record count, as compress does, in a key file made anew ...
    ASSERT_EQ(r, 2272);
    close(h);
    std::remove(path(name + ".key").c_str());
    h = keyed(name + "x", dbcrashFields, kKeys);
    close(h);
    ctSlotClose(&ctGlobalContext, 0);
    ASSERT_EQ(std::rename(path(name + "x.key").c_str(), path(name + ".key").c_str()), 0);
    h = open(name, FM_RW_SHARED, &r);  // ... under the database's name
    ASSERT_EQ(r, 0);
    ASSERT_EQ(dbLockFile(h), 0);
    int32_t count = h->fileState->recCount;
    EXPECT_GE(count, kFirst);
    std::vector<Want> all = wanted(c.seed, 10000);
    for (int32_t rec = 1; rec <= count; ++rec) {
      ASSERT_TRUE(readRec(h, rec));
      EXPECT_EQ(textOf(h, 0), all[static_cast<size_t>(rec - 1)].key) << rec;
      EXPECT_EQ(numberOf(h, 2), all[static_cast<size_t>(rec - 1)].n) << rec;
      int i = 0;
      for (DbKeyDef* k = h->keyDefs; k; k = k->next, ++i) {
        ctGlobalContext->curHandle = h;
        ctGlobalContext->curKeyDef = k;
        std::vector<uint8_t> key = recordKey(h, k);
        ASSERT_EQ(ctAddKey(ctGlobalContext, k->keyNumber, key.data(), rec), 0) << rec;
      }
    }
    EXPECT_EQ(checkKeys(h), 0);
    for (int j = 0; j < 5; ++j)
      EXPECT_EQ(storeNew(h, {keyText(c.seed, 2000000 + j), "more", std::to_string(2000000 + j)}), 1);
    EXPECT_EQ(checkKeys(h), 0);
    close(h);
    ctSlotClose(&ctGlobalContext, 0);
  }
}
