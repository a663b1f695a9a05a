// Local kit stores cut short: a child storing records into a kit file pair
// (every fifth operation a rewrite of an earlier record) is killed with
// SIGKILL at a pseudo-random moment. An outside reader (python3's sqlite3)
// then finds both files whole, every index holding one key a record, no key
// naming a record that is not there, the counter at the largest serial, and
// every store the child reported (the one in flight at most also done).
// After a reopen 100 more records are stored, and every key still names the
// record that holds its value: no serial was given twice.
// KORVE_CRASH_SEED gives the runs another first value.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "db/storage/dbup.h"
#include "isam/isam.h"
#include "isam/isamkey.h"
#include "../../common/need_tool.h"
#include "../../common/scratch.h"
#include "storage_support.h"

namespace kitcrash {
namespace {

// A kill keeps what the process handed to the system, so the files may as
// well live in memory: a folder under /dev/shm when there is one (the
// session's main database goes there too), else under /tmp.
struct ShmScratch : Scratch {
  std::string oldTmp;
  ShmScratch() {
    char tmpl[] = "/dev/shm/korve-test-XXXXXX";
    if (char* d = mkdtemp(tmpl)) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
      path = std::string(d) + "/";
    }
    const char* t = std::getenv("TMPDIR");
    oldTmp = t ? t : "";
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~ShmScratch() {
    if (oldTmp.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", oldTmp.c_str(), 1);
  }
};

// kldel, klpix, kldta (2 kind bytes), a number "amount" and a 10-character
// text "name"; indexes: the serial, a unique one on name, one with
// duplicates on amount, marked by amount's kind byte (an empty amount keys
// apart from 0).
struct KitPair {
  std::string data, index;
  DbKitField fields[5] = {{"kldel", 0, 8, 1}, {"klpix", 1, 231, 8}, {"kldta", 9, 144, 2},
                          {"amount", 11, 103, 8}, {"name", 19, 144, 10}};
  DbKitIndex ix[3] = {};
  static constexpr int kLen = 29;

  explicit KitPair(const Scratch& dir) : data(dir / "c.fdb"), index(dir / "c.fky") {
    ix[0].keyLength = 8;
    ix[0].segCount = 1;
    ix[0].segs[0] = {1, 8, 257, 0};
    ix[1].keyLength = 10;
    ix[1].segCount = 1;
    ix[1].segs[0] = {4, 10, 12, 0};
    ix[2].keyLength = 8;
    ix[2].dups = 1;
    ix[2].segCount = 1;
    ix[2].segs[0] = {3, 8, 12 | DB_KIT_MODE_MARKED, 9};
  }
  bool create() {
    int err = -1;
    void* s = isamKitCalls.logon(nullptr, "", "", &err);
    DbKitDesc d{1, 5, fields, 3, ix};
    bool ok = s && isamKitCalls.create(s, data.c_str(), index.c_str(), &d) == 0;
    if (s) isamKitCalls.logoff(s);
    return ok;
  }
  // An empty amount: the kind byte 9 and the bytes of 0.
  static std::vector<uint8_t> image(double amount, const std::string& name, bool empty = false) {
    std::vector<uint8_t> im(kLen, 0);
    im[9] = empty ? 9 : 0;  // kldta: amount's kind, then name's (a text)
    im[10] = 1;
    if (empty) amount = 0;
    std::memcpy(im.data() + 11, &amount, 8);
    std::memcpy(im.data() + 19, name.data(), std::min<size_t>(name.size(), 10));
    return im;
  }
};

std::string nameOf(unsigned start, int i) {
  char b[16];
  std::snprintf(b, sizeof b, "n%09u", static_cast<unsigned>((i * 7919u + start * 104729u) % 1000000007u));
  return b;
}

// Operation i: a new record (amount i, empty on every seventh), or on every
// fifth a rewrite of the record made by operation target (its amount
// becomes -i). The targets are
// spread over every record made so far, so a rewrite that lands on a wrong
// record, or tears one, shows anywhere in the file.
bool opIsNew(int i) { return i % 5 != 4; }
bool opEmpty(int i) { return i % 7 == 3; }
int opTarget(int i) {
  const uint32_t mixed = static_cast<uint32_t>(i) * 2654435761u;
  const int j = static_cast<int>((mixed >> 8) % static_cast<uint32_t>(i));
  return opIsNew(j) ? j : j - 1;
}

// Name to amount after operations 0 to done - 1.
std::map<std::string, double> wanted(unsigned start, int done) {
  std::map<std::string, double> w;
  for (int i = 0; i < done; ++i) {
    if (opIsNew(i))
      w[nameOf(start, i)] = opEmpty(i) ? 0 : i;
    else
      w[nameOf(start, opTarget(i))] = -i;
  }
  return w;
}

// Records whose amount is empty after operations 0 to done - 1.
long emptiesAfter(int done) {
  std::map<int, bool> empty;
  for (int i = 0; i < done; ++i) {
    if (opIsNew(i))
      empty[i] = opEmpty(i);
    else
      empty[opTarget(i)] = false;
  }
  long n = 0;
  for (const auto& [op, e] : empty) n += e;
  return n;
}

// The child: stores until it is killed, writing the number of every
// finished operation to fd.
[[noreturn]] void storer(const KitPair& k, unsigned start, int fd) {
  int err = 0;
  void* s = isamKitCalls.logon(nullptr, "", "", &err);
  int file = 0;
  if (!s || isamKitCalls.open(s, k.data.c_str(), k.index.c_str(), DB_KIT_OPEN_SHARED, &file) != 0) _exit(2);
  for (int i = 0; i < 10000; ++i) {
    int r = 0;
    if (opIsNew(i)) {
      std::vector<uint8_t> im = KitPair::image(i, nameOf(start, i), opEmpty(i));
      r = isamKitCalls.add(s, file, im.data(), KitPair::kLen);
    } else {
      std::vector<uint8_t> probe(18, 0);
      std::string n = nameOf(start, opTarget(i));
      std::memcpy(probe.data(), n.data(), n.size());
      isamKitCalls.keyForm(s, file + 2, probe.data());
      uint8_t im[64] = {};
      int len = sizeof im;
      r = isamKitCalls.find(s, file + 2, DB_KIT_EQ, probe.data(), im, &len, nullptr);
      double amount = -i;
      std::memcpy(im + 11, &amount, 8);
      im[9] = 0;  // a number now
      if (!r) r = isamKitCalls.rewrite(s, file, im, len);
    }
    if (r) _exit(3);
    if (write(fd, &i, sizeof i) != sizeof i) _exit(4);
  }
  _exit(0);
}

struct Check {
  std::string dataOk, indexOk;
  long records = -1, counter = -1, largest = -1;
  std::vector<std::vector<long>> indexes;  // number, keys, stray, wrong
  long empties = -1, clash = -1;           // amount's keys marked empty; of them, keyed as 0
  std::map<std::string, double> amounts;   // name to amount
  std::string raw;
};

Check outsideCheck(const KitPair& k) {
  Check c;
  int status = 0;
  c.raw = runPython(KORVE_TEST_DATA "/kit_keys_check.py", {k.data, k.index, "name", "amount"}, &status);
  EXPECT_EQ(status, 0) << c.raw;
  std::istringstream in(c.raw);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string tag, what;
    w >> tag;
    if (tag == "integrity") {
      w >> what;
      std::string rest;
      std::getline(w, rest);
      (what == "data" ? c.dataOk : c.indexOk) = rest.substr(rest.find_first_not_of(' '));
    } else if (tag == "records") {
      w >> c.records;
    } else if (tag == "counter") {
      w >> c.counter >> what >> c.largest;
    } else if (tag == "index") {
      long n = 0, keys = 0, stray = 0, wrong = 0;
      w >> n >> what >> keys >> what >> stray >> what >> wrong;
      c.indexes.push_back({n, keys, stray, wrong});
    } else if (tag == "marks") {
      long n = 0;
      w >> n >> what >> c.empties;
      for (std::string word; w >> word;)
        if (word == "clash") w >> c.clash;
    } else if (tag == "record") {
      long serial = 0;
      std::string name;
      double amount = 0;
      w >> serial >> name >> amount;
      c.amounts[name] = amount;
    }
  }
  return c;
}

// Both files whole, one key a record in each index, none stray or wrong,
// the counter at the largest serial.
void expectSound(const Check& c, const std::string& where) {
  EXPECT_EQ(c.dataOk, "ok") << where;
  EXPECT_EQ(c.indexOk, "ok") << where;
  EXPECT_EQ(c.counter, c.largest) << where;
  ASSERT_EQ(c.indexes.size(), 2u) << where << c.raw;
  for (const std::vector<long>& ix : c.indexes) {
    EXPECT_EQ(ix[1], c.records) << where << " index " << ix[0];
    EXPECT_EQ(ix[2], 0) << where << " index " << ix[0];
    EXPECT_EQ(ix[3], 0) << where << " index " << ix[0];
  }
  EXPECT_EQ(c.clash, 0) << where << c.raw;
}

TEST(KitCrash, AKilledStorerLeavesBothFilesAgreeingAndNoSerialIsGivenTwice) {
  if (!havePython()) KORVE_MISSING("python3 is missing: no outside reader (package python3)");
  unsigned first = 1;
  if (const char* e = std::getenv("KORVE_CRASH_SEED")) first = static_cast<unsigned>(std::strtoul(e, nullptr, 10));
  for (unsigned start = first; start < first + 20; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    ShmScratch dir;
    KitPair k(dir);
    ASSERT_TRUE(k.create());
    std::mt19937 rng(start);
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFd[0]);
      storer(k, start, pipeFd[1]);
    }
    close(pipeFd[1]);
    // The kill falls after a pseudo-random number of reported stores and a
    // pseudo-random part of a millisecond more: anywhere in a store.
    const int before = 1 + static_cast<int>(rng() % 200);
    int done = 0, last = -1;
    while (done < before && read(pipeFd[0], &last, sizeof last) == sizeof last) ++done;
    usleep(static_cast<useconds_t>(rng() % 1500));
    kill(child, SIGKILL);
    while (read(pipeFd[0], &last, sizeof last) == sizeof last) ++done;
    close(pipeFd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;

    Check c = outsideCheck(k);
    expectSound(c, "after the kill");
    const long emptyNow = emptiesAfter(done), emptyInFlight = emptiesAfter(done + 1);
    EXPECT_TRUE(c.empties == emptyNow || c.empties == emptyInFlight) << c.empties << "\n" << c.raw;
    // Every reported store is there; the one in flight may be done as well.
    std::map<std::string, double> reported = wanted(start, done), inFlight = wanted(start, done + 1);
    EXPECT_TRUE(c.amounts == reported || c.amounts == inFlight) << "reported " << done << "\n" << c.raw;

    // Reopened: 100 more records, every key still naming its own record.
    int err = 0;
    void* s = isamKitCalls.logon(nullptr, "", "", &err);
    int file = 0;
    ASSERT_EQ(isamKitCalls.open(s, k.data.c_str(), k.index.c_str(), DB_KIT_OPEN_SHARED, &file), 0);
    for (int i = 0; i < 100; ++i) {
      // Half of them each in its own commit, half in one transaction.
      if (i == 50) {
        ASSERT_TRUE(isamKitCalls.txBegin(s));
      }
      std::vector<uint8_t> im = KitPair::image(100000 + i, "after" + std::to_string(i));
      ASSERT_EQ(isamKitCalls.add(s, file, im.data(), KitPair::kLen), 0) << i;
    }
    ASSERT_EQ(isamKitCalls.txCommit(s), 0);
    isamKitCalls.logoff(s);
    Check after = outsideCheck(k);
    expectSound(after, "after the reopen");
    EXPECT_EQ(after.records, c.records + 100);
    EXPECT_EQ(after.largest, c.largest + 100);
  }
}

}  // namespace
}  // namespace kitcrash
