// Key files that were not closed: a writer killed with SIGKILL at random
// moments (shared access: every added key survives and is found; exclusive
// access: the update mark refuses the open), and damaged files: links that
// loop, counts past a node's capacity and random bytes in headers and nodes
// give index errors, never a crash, a hang or a sanitizer report.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <set>

#include "core/bytes.h"
#include "db/storage/ctindex.h"
#include "keyfile_support.h"

namespace {

// Long keys make nodes of 8 elements: a few thousand keys give a tree of
// four levels, with splits climbing to the root all the time.
const std::vector<FieldSpec> kLong = {{"NAME", DB_T_TEXT, 200}, {"N", DB_T_NUMBER, 8}};
const KeyDefSpec kLongKey = {{{0, 200}}, 0};

std::string crashText(unsigned seed, int i) {
  char b[32];
  std::snprintf(b, sizeof b, "%07u", static_cast<unsigned>((i * 7919u + seed * 104729u) % 1000003u));
  return b;
}

// The child: adds keys until it is killed, writing each index i to fd once
// ctAddKey has returned.
[[noreturn]] void crashWriter(KeyFileTest* t, int fd, unsigned seed, int32_t lockState, unsigned mode) {
  ctGlobalContext = nullptr;
  DbHandle* h = t->handle("t", kLong, {kLongKey}, lockState);
  if (t->openKeys(h, mode) != 0) _exit(2);
  int k = t->use(h, 0);
  for (int i = 0; i < 1000000; ++i) {
    if (ctAddKey(ctGlobalContext, k, keyOf(h, 0, {{crashText(seed, i)}}).data(), i + 1) != 0) _exit(3);
    if (write(fd, &i, sizeof i) != sizeof i) _exit(4);
  }
  _exit(5);
}

// Runs the writer and kills it after acks keys (and delay microseconds more);
// the number of keys it reported added.
int crashRun(KeyFileTest* t, unsigned seed, int acks, int delay, int32_t lockState, unsigned mode) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(fds[0]);
    crashWriter(t, fds[1], seed, lockState, mode);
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
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? got : -2;
}

}  // namespace

TEST_F(KeyFileTest, AWriterKilledUnderSharedAccessLosesNoAddedKey) {
  ndvInstall();
  struct Case {
    unsigned seed;
    int acks;
    int delay;
  } cases[] = {{1, 30, 0}, {2, 300, 120}, {3, 700, 35}, {4, 1200, 400}, {5, 2000, 10}, {6, 90, 800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    std::remove((path("t") + ".key").c_str());
    DbHandle* h = handle("t", kLong, {kLongKey});
    ASSERT_EQ(createKeys(h), 0);
    release(h);
    int added = crashRun(this, c.seed, c.acks, c.delay, DB_LOCK_NONE, FM_RW_SHARED);
    ASSERT_GE(added, c.acks);
    h = handle("t", kLong, {kLongKey}, DB_LOCK_NONE);
    ASSERT_EQ(openKeys(h, FM_RW_SHARED), 0);
    CtIndexContext* ctx = ctGlobalContext;
    int k = use(h, 0);
    for (int i = 0; i < added; ++i)
      ASSERT_EQ(ctSearchEqual(ctx, k, keyOf(h, 0, {{crashText(c.seed, i)}}).data()), i + 1) << i;
    std::set<int32_t> walked;
    uint8_t out[CT_KEY_BUF];
    for (int32_t r = ctSearchFirst(ctx, k, out); r && walked.size() < 100000; r = ctNext(ctx, k, out, out))
      walked.insert(r);
    for (int i = 0; i < added; ++i) ASSERT_TRUE(walked.count(i + 1)) << i;
    EXPECT_EQ(indexShownCount(2278), 0);
    release(h);
  }
}

TEST_F(KeyFileTest, AWriterKilledUnderExclusiveAccessLeavesTheUpdateMark) {
  ndvInstall();
  DbHandle* h = handle("t", kLong, {kLongKey});
  ASSERT_EQ(createKeys(h), 0);
  release(h);
  ASSERT_GE(crashRun(this, 9, 200, 0, DB_LOCK_EXCLUSIVE, FM_RW_EXCL), 200);
  EXPECT_EQ(static_cast<uint8_t>(get(path("t") + ".key")[16]), 255);
  h = handle("t", kLong, {kLongKey});
  EXPECT_EQ(openKeys(h), CTE_MARKED);
  EXPECT_EQ(dbIndexErrorMsg(), 2272);
}

namespace {

struct Damage {
  const char* what;
  int error;  // the error the first search meets (0: any)
  int shown;  // 1 when it is shown through 2278
  void (*apply)(std::string& file, uint32_t root);
};

uint32_t u32(const std::string& f, uint32_t at) { return memGetULong(f.data() + at); }
void put32(std::string& f, uint32_t at, uint32_t v) { memPutLong(&f[at], v); }
// Sets every child link of the interior node at p.
void childrenSet(std::string& f, uint32_t p, uint32_t (*link)(const std::string& f, uint32_t old)) {
  int count = memGetShort(f.data() + p + 8);
  for (int e = 0; e < count; ++e) put32(f, p + 14 + 64 * e, link(f, u32(f, p + 14 + 64 * e)));
}
// The first leaf: down the first children.
uint32_t firstLeaf(const std::string& f, uint32_t root) {
  uint32_t p = root;
  while (f[p + 12] == 0) p = u32(f, p + 14);
  return p;
}

}  // namespace

TEST_F(KeyFileTest, DamagedKeyFilesGiveIndexErrorsNeverACrashOrAHang) {
  const std::vector<FieldSpec> fields = {{"NAME", DB_T_TEXT, 60}, {"N", DB_T_NUMBER, 8}};
  const std::vector<KeyDefSpec> keys = {{{{0, 60}}, 0}, {{{1, 8}}, 1}};
  DbHandle* h = handle("t", fields, keys);
  ASSERT_EQ(createKeys(h), 0);
  for (int i = 0; i < 1500; ++i) {
    use(h, 0);
    ASSERT_EQ(ctAddKey(ctGlobalContext, h->keyDefs->keyNumber, keyOf(h, 0, {{crashText(3, i)}}).data(), i + 1), 0);
    int k1 = use(h, 1);
    ASSERT_EQ(ctAddKey(ctGlobalContext, k1, keyOf(h, 1, {{"", (i * 37) % 501 * 1.0}}).data(), i + 1), 0);
  }
  release(h);
  const std::string file = path("t") + ".key";
  const std::string base = get(file);
  const uint32_t root = u32(base, 40);
  ASSERT_EQ(base[root + 12], 0);  // an interior root

  // Exercises the index as a user would; every answer is allowed.
  auto exercise = [&](unsigned seed) {
    DbHandle* d = handle("t", fields, keys);
    if (openKeys(d) != 0) {
      release(d);
      return -1;
    }
    CtIndexContext* ctx = ctGlobalContext;
    std::mt19937 rng(seed);
    uint8_t out[CT_KEY_BUF];
    int first = -1;
    for (int n : {0, 1}) {
      int k = use(d, n);
      auto probe = [&]() {
        int v = static_cast<int>(rng() % 1500);
        return n == 0 ? keyOf(d, 0, {{crashText(3, v)}}) : keyOf(d, 1, {{"", v % 501 * 1.0}}, v + 1);
      };
      for (int i = 0; i < 12; ++i) {
        auto key = probe();
        ctSearchEqual(ctx, k, key.data());
        if (first < 0) first = ctx->error;
        ctSearchGreaterEqual(ctx, k, key.data(), out);
        ctSearchGreater(ctx, k, key.data(), out);
        ctSearchLess(ctx, k, key.data(), out);
      }
      int32_t r = ctSearchFirst(ctx, k, out);
      for (int s = 0; r && s < 300; ++s) r = ctNext(ctx, k, out, out);
      r = ctSearchLast(ctx, k, out);
      for (int s = 0; r && s < 300; ++s) r = ctPrevious(ctx, k, out, out);
      for (int i = 0; i < 8; ++i) {
        auto key = probe();
        ctDeleteKey(ctx, k, key.data(), static_cast<int32_t>(rng() % 1500) + 1);
        ctAddKey(ctx, k, probe().data(), static_cast<int32_t>(rng() % 3000) + 1);
      }
    }
    release(d);
    return first;
  };

  const Damage damages[] = {
      {"a child loop to the root", 0, 1, [](std::string& f, uint32_t r) { put32(f, r + 14, r); }},
      {"a leaf whose right link is itself", 0, 1,
       [](std::string& f, uint32_t r) {
         uint32_t leaf = firstLeaf(f, r);
         put32(f, leaf, leaf);
         f[leaf + 8] = 0;  // empty, so every walk to the right goes on
         f[leaf + 9] = 0;
         f[leaf + 10] = 0;
         f[leaf + 11] = 0;
       }},
      {"a count past the capacity", CTE_BOUNDS, 1, [](std::string& f, uint32_t r) { memPutShort(&f[r + 8], 5000); }},
      {"a leaf flag of 7", CTE_BOUNDS, 1, [](std::string& f, uint32_t r) { f[r + 12] = 7; }},
      {"another member's node", CTE_READ_MEMBER, 1, [](std::string& f, uint32_t r) { f[r + 13] = 3; }},
      {"children off the node grid", CTE_BOUNDS, 1,
       [](std::string& f, uint32_t r) { childrenSet(f, r, [](const std::string&, uint32_t old) { return old + 1; }); }},
      {"children past the end of the file", CTE_READ, 0,
       [](std::string& f, uint32_t r) {
         childrenSet(f, r, [](const std::string& file, uint32_t) { return static_cast<uint32_t>(file.size()) + 2048 * 4; });
       }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string bad = base;
    d.apply(bad, root);
    put(file, bad);
    indexShown().clear();
    int first = exercise(1);
    if (d.error) {
      EXPECT_EQ(first, d.error);
    }
    if (d.shown) {
      EXPECT_GT(indexShownCount(2278), 0);
    }
  }
  // Links that loop end in their own errors.
  {
    std::string bad = base;
    damages[0].apply(bad, root);
    put(file, bad);
    indexShown().clear();
    exercise(2);
    EXPECT_GT(indexShownCount(2278, CTE_DEPTH) + indexShownCount(2278, CTE_CYCLE), 0);
  }

  // Random bytes: in the header records, in node heads, anywhere.
  std::mt19937 rng(4242);
  int refusedAtOpen = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::string bad = base;
    int hits = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < hits; ++i) {
      uint32_t at;
      switch (rng() % 4) {
        case 0: at = rng() % 128; break;                                                    // header records
        case 1: at = 2048 + (rng() % ((bad.size() - 2048) / 2048)) * 2048 + rng() % 14; break;  // a node head
        default: at = static_cast<uint32_t>(rng() % bad.size()); break;
      }
      if (rng() % 3 == 0 && at + 4 <= bad.size()) {
        // A link to some node, maybe one already passed.
        put32(bad, at, 2048 + static_cast<uint32_t>(rng() % (bad.size() / 2048 - 1)) * 2048);
      } else {
        bad[at] = static_cast<char>(rng());
      }
    }
    put(file, bad);
    if (exercise(static_cast<unsigned>(round)) < 0) ++refusedAtOpen;
  }
  // Most damage lies in nodes: those files open and their trees are walked.
  EXPECT_LT(refusedAtOpen, 200);
}
