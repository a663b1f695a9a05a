// The keyed-file kit: the local engine over SQLite (records, keys in order,
// resources, transactions with save points, rebuilding the index file,
// sharing across processes), the server engine on a private PostgreSQL where
// the same behaviour is expected, and the bridge's kit instances.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "db/commands/dbmaint.h"
#include "db/storage/ctindex.h"
#include "db/storage/ctnode.h"
#include "db/storage/db.h"
#include "db/storage/dbkit.h"
#include "db/storage/dbup.h"
#include "isam/isam.h"
#include "isam/isamkey.h"
#include "../../common/need_tool.h"
#include "../../common/scratch.h"
#include "../../common/shell_out.h"
#include "pg_support.h"
#include "storage_support.h"

namespace {

// A kit file of: kldel, klpix, kldta (2 kind bytes), a number "amount" and a
// 10-character text "name"; indexes: the serial, a unique one on name, one
// with duplicates on amount (descending when asked; marked by amount's kind
// byte, at 9, when asked).
struct KitFixture {
  // The engine the fixture logs on to: local, or the test server.
  static inline const PgTestServer* server = nullptr;
  Scratch dir;
  std::string data = dir / "t.fdb", index = dir / "t.fky";
  void* s = nullptr;
  int file = 0;
  DbKitField fields[5] = {{"kldel", 0, 8, 1}, {"klpix", 1, 231, 8}, {"kldta", 9, 144, 2},
                          {"amount", 11, 103, 8}, {"name", 19, 144, 10}};
  DbKitIndex ix[3] = {};
  static constexpr int kLen = 29;

  explicit KitFixture(int descending = 0, int marked = 0) {
    ix[0].keyLength = 8;
    ix[0].segCount = 1;
    ix[0].segs[0] = {1, 8, 257, 0};
    ix[1].keyLength = 10;
    ix[1].segCount = 1;
    ix[1].segs[0] = {4, 10, 12, 0};
    ix[2].keyLength = 8;
    ix[2].dups = 1;
    ix[2].segCount = 1;
    ix[2].segs[0] = {3, 8, static_cast<int16_t>((descending ? 12 + 0x10 : 12) | (marked ? DB_KIT_MODE_MARKED : 0)),
                     static_cast<int16_t>(marked ? 9 : 0)};
    int err = -1;
    s = server ? isamKitCalls.logon(server->server.c_str(), server->user.c_str(), server->password.c_str(), &err)
               : isamKitCalls.logon(nullptr, "", "", &err);
    EXPECT_EQ(err, 0);
    DbKitDesc d{1, 5, fields, 3, ix};
    EXPECT_EQ(isamKitCalls.create(s, data.c_str(), index.c_str(), &d), 0);
    EXPECT_EQ(isamKitCalls.open(s, data.c_str(), index.c_str(), DB_KIT_OPEN_EXCLUSIVE, &file), 0);
  }
  ~KitFixture() {
    if (s) isamKitCalls.logoff(s);
  }

  static std::vector<uint8_t> image(double amount, const char* name, int deleted = 0) {
    std::vector<uint8_t> im(kLen, 0);
    im[0] = static_cast<uint8_t>(deleted);
    std::memcpy(im.data() + 11, &amount, 8);
    std::memcpy(im.data() + 19, name, std::min<size_t>(std::strlen(name), 10));
    return im;
  }
  int add(double amount, const char* name, uint32_t* serial = nullptr) {
    std::vector<uint8_t> im = image(amount, name);
    int r = isamKitCalls.add(s, file, im.data(), kLen);
    if (serial) *serial = isamGetSerial(im.data() + 1);
    return r;
  }
  // A record whose amount has the kind byte kind (DB_V_*); an error's code
  // is the amount's first byte.
  int addKind(double amount, const char* name, uint8_t kind) {
    std::vector<uint8_t> im = image(amount, name);
    im[9] = kind;
    return isamKitCalls.add(s, file, im.data(), kLen);
  }
  // The name of the record found on key with relation (empty when none).
  std::string find(int key, int relation, const uint8_t* value, uint8_t* keyOut = nullptr) {
    uint8_t im[64] = {};
    int len = sizeof im;
    if (isamKitCalls.find(s, key, relation, value, im, &len, keyOut) != 0) return "";
    return std::string(reinterpret_cast<char*>(im + 19), strnlen(reinterpret_cast<char*>(im + 19), 10));
  }
  std::vector<uint8_t> nameKey(const char* name) {
    std::vector<uint8_t> k(18, 0);
    std::memcpy(k.data(), name, std::strlen(name));
    isamKitCalls.keyForm(s, file + 2, k.data());
    return k;
  }
  std::vector<uint8_t> amountKey(double v) {
    std::vector<uint8_t> k(16, 0);
    std::memcpy(k.data(), &v, 8);
    isamKitCalls.keyForm(s, file + 3, k.data());
    return k;
  }
  int32_t count(int key) { return isamKitCalls.indexCount(s, key); }
};

// Behaviour both engines share: run on the local one and on the server.
class KitEngines : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    KitFixture::server = nullptr;
    if (GetParam()) {
      PG_TEST_SERVER_OR_SKIP();
      KitFixture::server = &pgTestServer();
    }
  }
  void TearDown() override { KitFixture::server = nullptr; }
};
INSTANTIATE_TEST_SUITE_P(LocalAndServer, KitEngines, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "Server" : "Local"; });

TEST_P(KitEngines, RecordsAreFoundByKeyInOrderAndKeepTheirSerials) {
  KitFixture k;
  const char* names[] = {"delta", "alpha", "echo", "bravo", "charlie"};
  double amounts[] = {4.5, -2, 0, 1e9, -7.25};
  for (int i = 0; i < 5; ++i) {
    uint32_t serial = 0;
    ASSERT_EQ(k.add(amounts[i], names[i], &serial), 0);
    EXPECT_EQ(serial, static_cast<uint32_t>(i + 1));
  }
  int byName = k.file + 2, byAmount = k.file + 3, bySerial = k.file + 1;
  EXPECT_EQ(k.count(bySerial), 5);
  EXPECT_EQ(k.count(byName), 5);
  EXPECT_EQ(k.find(byName, DB_KIT_EQ, k.nameKey("echo").data()), "echo");
  EXPECT_EQ(k.find(byName, DB_KIT_EQ, k.nameKey("ech").data()), "");
  EXPECT_EQ(k.find(byName, DB_KIT_GE, k.nameKey("c").data()), "charlie");
  EXPECT_EQ(k.find(byName, DB_KIT_GT, k.nameKey("charlie").data()), "delta");
  EXPECT_EQ(k.find(byName, DB_KIT_LT, k.nameKey("charlie").data()), "bravo");
  EXPECT_EQ(k.find(byName, DB_KIT_LE, k.nameKey("charlie").data()), "charlie");
  EXPECT_EQ(k.find(byName, DB_KIT_PREV, nullptr), "bravo");
  EXPECT_EQ(k.find(byName, DB_KIT_FIRST, nullptr), "alpha");
  EXPECT_EQ(k.find(byName, DB_KIT_LAST, nullptr), "echo");
  // Numbers in numeric order, negatives included.
  EXPECT_EQ(k.find(byAmount, DB_KIT_FIRST, nullptr), "charlie");
  EXPECT_EQ(k.find(byAmount, DB_KIT_GE, k.amountKey(-1).data()), "echo");
  EXPECT_EQ(k.find(byAmount, DB_KIT_LAST, nullptr), "bravo");
  std::vector<uint8_t> lo = k.amountKey(-2), hi = k.amountKey(4.5);
  std::memset(hi.data() + 8, 0xFF, 8);
  EXPECT_EQ(isamKitCalls.keyCount(k.s, byAmount, lo.data(), hi.data()), 3);
  uint8_t nth[16] = {};
  ASSERT_EQ(isamKitCalls.keyNth(k.s, byAmount, lo.data(), 2, nth), 0);
  EXPECT_EQ(std::memcmp(nth, k.amountKey(4.5).data(), 8), 0);
  EXPECT_EQ(isamGetSerial(nth + 8), 1u);  // the suffix names the record
  // The serial index: serial 3 found by its key; the key out has serial and address.
  uint8_t sk[8] = {}, out[8] = {};
  isamPutSerial(sk, 3);
  EXPECT_EQ(k.find(bySerial, DB_KIT_EQ, sk, out), "echo");
  EXPECT_EQ(isamGetSerial(out), 3u);
  EXPECT_EQ(isamKitCalls.lastAddress(k.s), 3u);
  EXPECT_EQ(isamKitCalls.lastAddress(k.s), 0u);  // taken once
  // A rewrite keeps the serial and moves the keys.
  std::vector<uint8_t> im = KitFixture::image(3, "foxtrot");
  isamPutSerial(im.data() + 1, 3);
  ASSERT_EQ(isamKitCalls.rewrite(k.s, k.file, im.data(), KitFixture::kLen), 0);
  EXPECT_EQ(k.find(byName, DB_KIT_EQ, k.nameKey("echo").data()), "");
  EXPECT_EQ(k.find(bySerial, DB_KIT_EQ, sk), "foxtrot");
  EXPECT_EQ(isamKitCalls.serialValue(k.s, k.file), 5.0);
}

TEST_P(KitEngines, AUniqueKeyClashStoresNothing) {
  KitFixture k;
  ASSERT_EQ(k.add(1, "alpha"), 0);
  ASSERT_EQ(k.add(2, "bravo"), 0);
  EXPECT_EQ(k.add(3, "alpha"), DB_KIT_DUPLICATE);
  EXPECT_EQ(k.count(k.file + 1), 2);
  EXPECT_EQ(k.count(k.file + 2), 2);
  EXPECT_EQ(k.count(k.file + 3), 2);
  // A rewrite onto another record's key is refused and leaves both as they were.
  std::vector<uint8_t> im = KitFixture::image(9, "alpha");
  isamPutSerial(im.data() + 1, 2);
  EXPECT_EQ(isamKitCalls.rewrite(k.s, k.file, im.data(), KitFixture::kLen), DB_KIT_DUPLICATE);
  EXPECT_EQ(k.find(k.file + 2, DB_KIT_EQ, k.nameKey("bravo").data()), "bravo");
  EXPECT_EQ(k.count(k.file + 3), 2);
}

// Two files open in one session keep their key numbers apart: the second
// file's serial index is not the first one's last index.
TEST_P(KitEngines, TwoFilesOfOneSessionKeepTheirKeysApart) {
  KitFixture k;
  ASSERT_EQ(k.add(7, "alpha"), 0);
  ASSERT_EQ(k.add(8, "bravo"), 0);
  const std::string data2 = k.dir / "u.fdb", index2 = k.dir / "u.fky";
  DbKitDesc d{1, 5, k.fields, 3, k.ix};
  int file2 = 0;
  ASSERT_EQ(isamKitCalls.create(k.s, data2.c_str(), index2.c_str(), &d), 0);
  ASSERT_EQ(isamKitCalls.open(k.s, data2.c_str(), index2.c_str(), DB_KIT_OPEN_EXCLUSIVE, &file2), 0);
  std::vector<uint8_t> im = KitFixture::image(9, "zulu");
  ASSERT_EQ(isamKitCalls.add(k.s, file2, im.data(), KitFixture::kLen), 0);
  // Every key number of one file is outside the other's.
  for (int a = k.file + 1; a <= k.file + 3; ++a)
    for (int b = file2 + 1; b <= file2 + 3; ++b) EXPECT_NE(a, b);
  EXPECT_EQ(k.count(k.file + 3), 2);
  EXPECT_EQ(k.count(file2 + 1), 1);
  EXPECT_EQ(k.find(k.file + 3, DB_KIT_LAST, nullptr), "bravo");
  EXPECT_EQ(k.find(file2 + 1, DB_KIT_FIRST, nullptr), "zulu");
  EXPECT_EQ(k.find(file2 + 3, DB_KIT_FIRST, nullptr), "zulu");
  isamKitCalls.close(k.s, file2);
}

TEST(KitEngine, KeyFormsOrderNumbersAndInvertDescendingSegments) {
  struct Case {
    double a, b;
  } cases[] = {{-1e300, -1}, {-1, -0.5}, {-0.5, 0}, {0, 1e-300}, {1, 2}, {2, 1e300}};
  for (const Case& c : cases) {
    uint8_t x[8], y[8];
    std::memcpy(x, &c.a, 8);
    std::memcpy(y, &c.b, 8);
    isamSegmentForm(x, 8, 103, 12);
    isamSegmentForm(y, 8, 103, 12);
    EXPECT_LT(std::memcmp(x, y, 8), 0) << c.a << " " << c.b;
    isamSegmentForm(x, 8, 144, 0x10);
    isamSegmentForm(y, 8, 144, 0x10);
    EXPECT_GT(std::memcmp(x, y, 8), 0) << c.a << " " << c.b;
  }
  KitFixture k(1);
  ASSERT_EQ(k.add(1, "a"), 0);
  ASSERT_EQ(k.add(5, "b"), 0);
  EXPECT_EQ(k.find(k.file + 3, DB_KIT_FIRST, nullptr), "b");  // descending: the largest first
}

// The marker the storage layer writes into a number segment of a key value
// for a special value (0xFF, the code, four zeros, 0x03 0x7F).
std::vector<uint8_t> markerOf(int code) { return {0xFF, static_cast<uint8_t>(code), 0, 0, 0, 0, 0x03, 0x7F}; }
std::vector<uint8_t> bitsOf(uint64_t bits) {
  std::vector<uint8_t> v(8);
  for (int b = 0; b < 8; ++b) v[static_cast<size_t>(b)] = static_cast<uint8_t>(bits >> (8 * b));
  return v;
}
std::vector<uint8_t> numberOf(double d) {
  uint64_t bits = 0;
  std::memcpy(&bits, &d, 8);
  return bitsOf(bits);
}

TEST(KitEngine, MarkedNumberSegmentsKeySpecialValuesBeforeEveryNumber) {
  // Ascending; rows of one rank key alike.
  struct Row {
    const char* what;
    std::vector<uint8_t> value;
    int rank;
  } rows[] = {
      {"not available", markerOf(1), 0},
      {"error 0", markerOf(2), 1},
      {"error 200", markerOf(202), 2},
      {"empty", markerOf(0), 3},
      {"-infinity", numberOf(-HUGE_VAL), 4},
      {"-largest", numberOf(-1.7976931348623157e308), 5},
      {"-1", numberOf(-1), 6},
      {"-0", numberOf(-0.0), 7},
      {"0", numberOf(0), 7},
      {"smallest", numberOf(4.9e-324), 8},
      {"1", numberOf(1), 9},
      {"largest", numberOf(1.7976931348623157e308), 10},
      {"infinity", numberOf(HUGE_VAL), 11},
      {"NaN", bitsOf(0x7FF8000000000000ull), 12},
      {"-NaN", bitsOf(0xFFF8000000000000ull), 12},
      {"-NaN whose bits fall between the marks", bitsOf(0xFFFFFFFFFFFFFD00ull), 12},
  };
  for (int mode : {12 | DB_KIT_MODE_MARKED, 12 | 0x10 | DB_KIT_MODE_MARKED}) {
    const int descending = mode & 0x10;
    for (const Row& a : rows) {
      for (const Row& b : rows) {
        std::vector<uint8_t> x = a.value, y = b.value;
        isamSegmentForm(x.data(), 8, 103, mode);
        isamSegmentForm(y.data(), 8, 103, mode);
        const int c = std::memcmp(x.data(), y.data(), 8);
        const int want = (a.rank > b.rank) - (a.rank < b.rank);
        EXPECT_EQ((c > 0) - (c < 0), descending ? -want : want) << a.what << " against " << b.what << " mode " << mode;
      }
    }
  }
  // Unmarked segments key the bytes as a number, as files of the older rule
  // were keyed: there the marker is a number.
  std::vector<uint8_t> empty = markerOf(0), zero = numberOf(0), big = numberOf(1e300);
  for (std::vector<uint8_t>* v : {&empty, &zero, &big}) isamSegmentForm(v->data(), 8, 103, 12);
  EXPECT_GT(std::memcmp(empty.data(), big.data(), 8), 0);
}

TEST_P(KitEngines, AMarkedIndexKeysEmptyValuesApartFromZeroAndBeforeEveryValue) {
  KitFixture k(0, 1);
  // An error's code is its value's first byte: 7.
  const double code7 = [] {
    uint8_t b[8] = {7};
    double d = 0;
    std::memcpy(&d, b, 8);
    return d;
  }();
  struct Rec {
    double amount;
    const char* name;
    uint8_t kind;
  } recs[] = {{0, "e1", DB_V_EMPTY}, {0, "z", DB_V_NUMBER},  {-2, "m2", DB_V_NUMBER}, {0, "na", DB_V_NA},
              {3, "p3", DB_V_NUMBER}, {0, "e2", DB_V_EMPTY}, {-0.0, "mz", DB_V_NUMBER}, {code7, "er", DB_V_ERROR}};
  for (const Rec& r : recs) ASSERT_EQ(k.addKind(r.amount, r.name, r.kind), 0) << r.name;
  // In key order: not available, the error, the empty ones in record order,
  // then the numbers (0 and -0 alike, in record order).
  std::vector<std::string> order;
  uint8_t key[16] = {};
  std::string name = k.find(k.file + 3, DB_KIT_FIRST, nullptr, key);
  while (!name.empty() && order.size() < 10) {
    order.push_back(name);
    uint8_t at[16];
    std::memcpy(at, key, 16);
    name = k.find(k.file + 3, DB_KIT_GT, at, key);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"na", "er", "e1", "e2", "m2", "z", "mz", "p3"}));
  // A search from after the empty values (the marker, the suffix filled)
  // starts at the first number; the last key below 0 is the negative one.
  std::vector<uint8_t> afterEmpty(16, 0xFF);
  std::vector<uint8_t> m = markerOf(0);
  std::copy(m.begin(), m.end(), afterEmpty.begin());
  isamKitCalls.keyForm(k.s, k.file + 3, afterEmpty.data());
  std::fill(afterEmpty.begin() + 8, afterEmpty.end(), 0xFF);
  EXPECT_EQ(k.find(k.file + 3, DB_KIT_GT, afterEmpty.data()), "m2");
  EXPECT_EQ(k.find(k.file + 3, DB_KIT_LT, k.amountKey(0).data()), "m2");
  EXPECT_EQ(k.find(k.file + 3, DB_KIT_GE, k.amountKey(0).data()), "z");
}

TEST(KitEngine, ResourcesAreAddedReadAndRewrittenInPlace) {
  KitFixture k;
  uint8_t res[23] = {};
  memPutLong(res, 0x10004);
  memPutLong(res + 4, -1);
  std::memcpy(res + 8, "KL!DBC", 6);
  uint8_t back[23];
  EXPECT_EQ(isamKitCalls.resGet(k.s, k.file, "KL!DBC", back, 23, nullptr), DB_KIT_NO_RESOURCE);
  EXPECT_EQ(isamKitCalls.resUpdate(k.s, k.file, res, 23), DB_KIT_NO_RESOURCE);
  ASSERT_EQ(isamKitCalls.resAdd(k.s, k.file, res, 23), 0);
  int number = memGetLong(res + 4);
  EXPECT_GT(number, 0);
  res[15] = 42;
  ASSERT_EQ(isamKitCalls.resUpdate(k.s, k.file, res, 23), 0);
  int stored = 0;
  ASSERT_EQ(isamKitCalls.resGet(k.s, k.file, "KL!DBC", back, 23, &stored), 0);
  EXPECT_EQ(stored, 23);
  EXPECT_EQ(back[15], 42);
  EXPECT_EQ(memGetLong(back + 4), number);
  isamKitCalls.close(k.s, k.file);
  // The outside reader sees one resource of 23 bytes.
  std::string cmd = "sqlite3 '" + k.data + "' \"SELECT count(*), length(body) FROM kit_res WHERE name='KL!DBC'\"";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[64] = {};
  ASSERT_NE(fgets(line, sizeof line, p), nullptr);
  pclose(p);
  EXPECT_STREQ(line, "1|23\n");
}

TEST_P(KitEngines, SavePointsRollBackToTheirPointOrTheStart) {
  KitFixture k;
  ASSERT_EQ(k.add(1, "before"), 0);
  EXPECT_EQ(isamKitCalls.txCommit(k.s), DB_KIT_NO_TX);
  ASSERT_NE(isamKitCalls.txBegin(k.s), 0);
  ASSERT_EQ(k.add(2, "first"), 0);
  int p1 = isamKitCalls.txSavePoint(k.s);
  ASSERT_EQ(k.add(3, "second"), 0);
  int p2 = isamKitCalls.txSavePoint(k.s);
  ASSERT_EQ(k.add(4, "third"), 0);
  EXPECT_EQ(p1, 1);
  EXPECT_EQ(p2, 2);
  EXPECT_EQ(k.count(k.file + 1), 4);
  ASSERT_EQ(isamKitCalls.txRestore(k.s, p1), 0);
  EXPECT_EQ(k.count(k.file + 1), 2);
  EXPECT_EQ(k.count(k.file + 2), 2);
  EXPECT_EQ(isamKitCalls.txRestore(k.s, p2), DB_KIT_NOT_FOUND);  // gone with the roll-back
  ASSERT_EQ(k.add(5, "fourth"), 0);
  ASSERT_EQ(isamKitCalls.txRestore(k.s, 0), 0);
  EXPECT_EQ(k.count(k.file + 1), 1);
  ASSERT_EQ(k.add(6, "kept"), 0);
  ASSERT_EQ(isamKitCalls.txCommit(k.s), 0);
  ASSERT_NE(isamKitCalls.txBegin(k.s), 0);
  ASSERT_EQ(k.add(7, "dropped"), 0);
  ASSERT_EQ(isamKitCalls.txAbort(k.s), 0);
  EXPECT_EQ(k.count(k.file + 1), 2);
  EXPECT_EQ(k.find(k.file + 2, DB_KIT_LAST, nullptr), "kept");
  // Serials stay unique after a roll-back: the next record takes a new one.
  uint32_t serial = 0;
  ASSERT_EQ(k.add(8, "after", &serial), 0);
  EXPECT_GT(serial, 6u);
}

// A transaction into a file whose indexes are empty at its start (an import
// into a new database) behaves as one whose keys go straight into the
// tables: a unique key given twice is refused, also within the transaction;
// a search, a save point, a roll-back to one and an abort see and keep
// exactly the keys of the records stored. After the commit sqlite3 finds one
// key a record in each index, each naming the record that holds its value.
TEST(KitEngine, ATransactionIntoEmptyIndexesKeepsEveryKeyARecordHas) {
  KORVE_NEED(std::system("sqlite3 -version >/dev/null 2>&1") == 0, "sqlite3 (package sqlite3)");
  KitFixture k;
  const int byName = k.file + 2, byAmount = k.file + 3;
  auto name = [](int i) {
    char n[11];
    std::snprintf(n, sizeof n, "n%04d", (i * 7919) % 1000);  // scattered key order
    return std::string(n);
  };
  ASSERT_NE(isamKitCalls.txBegin(k.s), 0);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(k.add(i % 17, name(i).c_str()), 0) << i;
  EXPECT_EQ(k.add(99, name(5).c_str()), DB_KIT_DUPLICATE) << "a clash within the transaction";
  const int p1 = isamKitCalls.txSavePoint(k.s);
  ASSERT_GT(p1, 0);
  for (int i = 600; i < 700; ++i) ASSERT_EQ(k.add(i % 17, name(i).c_str()), 0) << i;
  ASSERT_EQ(isamKitCalls.txRestore(k.s, p1), 0);
  EXPECT_EQ(k.find(byName, DB_KIT_EQ, k.nameKey(name(650).c_str()).data()), "") << "rolled back";
  for (int i = 600; i < 1000; ++i) ASSERT_EQ(k.add(i % 17, name(i).c_str()), 0) << i;
  EXPECT_EQ(k.add(99, name(999).c_str()), DB_KIT_DUPLICATE);
  ASSERT_EQ(isamKitCalls.txCommit(k.s), 0);
  EXPECT_EQ(k.count(byName), 1000);
  EXPECT_EQ(k.count(byAmount), 1000);
  EXPECT_EQ(k.find(byName, DB_KIT_FIRST, nullptr), "n0000");
  EXPECT_EQ(k.find(byName, DB_KIT_LAST, nullptr), "n0999");

  // A search inside the transaction finds the keys stored before it; an
  // abort leaves no key behind, and the keys it dropped may be given again.
  KitFixture fresh;
  ASSERT_NE(isamKitCalls.txBegin(fresh.s), 0);
  ASSERT_EQ(fresh.add(1, "alpha"), 0);
  ASSERT_EQ(fresh.add(2, "bravo"), 0);
  EXPECT_EQ(fresh.add(3, "alpha"), DB_KIT_DUPLICATE);
  ASSERT_EQ(fresh.add(4, "charlie"), 0);
  ASSERT_EQ(isamKitCalls.txAbort(fresh.s), 0);
  EXPECT_EQ(fresh.count(fresh.file + 2), 0);
  ASSERT_NE(isamKitCalls.txBegin(fresh.s), 0);
  ASSERT_EQ(fresh.add(5, "charlie"), 0);
  ASSERT_EQ(fresh.add(6, "alpha"), 0);
  EXPECT_EQ(fresh.find(fresh.file + 2, DB_KIT_EQ, fresh.nameKey("alpha").data()), "alpha");
  EXPECT_EQ(fresh.find(fresh.file + 2, DB_KIT_EQ, fresh.nameKey("bravo").data()), "");
  EXPECT_EQ(fresh.add(7, "charlie"), DB_KIT_DUPLICATE) << "after the search, from the table";
  ASSERT_EQ(isamKitCalls.txCommit(fresh.s), 0);
  EXPECT_EQ(fresh.count(fresh.file + 2), 2);
  EXPECT_EQ(fresh.count(fresh.file + 3), 2);

  isamKitCalls.close(k.s, k.file);
  // The outside reader: every key of both indexes names a record holding its
  // value (the name at byte 19, the amount's key form from the number).
  const std::string sql = "attach '" + k.data + "' as d; select (select count(*) from d.kit_records), "
                          "(select count(*) from k1), (select count(*) from k1 join d.kit_records r using(serial) "
                          "where substr(r.image, 20, 10) = k1.key), (select count(*) from k2), "
                          "(select count(*) from k2 join d.kit_records r using(serial) where "
                          "substr(k2.key, 9, 4) = substr(r.image, 2, 4)), "
                          "(select count(distinct serial) from k1);";
  EXPECT_EQ(shellOut("sqlite3 '" + k.index + "' \"" + sql + "\""), "1000|1000|1000|1000|1000|1000\n");
}

// Two sessions share a file. A transaction reads the serial counter once and
// then counts on its own; every new transaction, and every store outside one,
// reads it again, so what the other session stored in between is never
// given a second time.
TEST(KitEngine, SharedStoresInAndOutOfTransactionsNeverReuseASerial) {
  KitFixture k;
  isamKitCalls.close(k.s, k.file);
  int err = -1;
  void* other = isamKitCalls.logon(nullptr, "", "", &err);
  ASSERT_EQ(err, 0);
  int mine = 0, theirs = 0;
  ASSERT_EQ(isamKitCalls.open(k.s, k.data.c_str(), k.index.c_str(), DB_KIT_OPEN_SHARED, &mine), 0);
  ASSERT_EQ(isamKitCalls.open(other, k.data.c_str(), k.index.c_str(), DB_KIT_OPEN_SHARED, &theirs), 0);
  auto store = [](void* s, int file, const char* name) {
    std::vector<uint8_t> im = KitFixture::image(1, name);
    EXPECT_EQ(isamKitCalls.add(s, file, im.data(), KitFixture::kLen), 0) << name;
    return isamGetSerial(im.data() + 1);
  };
  const struct {
    bool mineInTx;   // this session stores inside a transaction
    int mineCount;   // records this session stores
    const char* tag;
  } steps[] = {{true, 3, "a"}, {false, 1, "b"}, {true, 2, "c"}, {true, 1, "d"}, {false, 2, "e"}};
  std::vector<uint32_t> given;
  for (const auto& st : steps) {
    if (st.mineInTx) {
      ASSERT_NE(isamKitCalls.txBegin(k.s), 0);
    }
    for (int i = 0; i < st.mineCount; ++i)
      given.push_back(store(k.s, mine, (std::string(st.tag) + "m" + std::to_string(i)).c_str()));
    if (st.mineInTx) {
      ASSERT_EQ(isamKitCalls.txCommit(k.s), 0);
    }
    // The other session stores between this one's transactions.
    given.push_back(store(other, theirs, (std::string(st.tag) + "t").c_str()));
  }
  std::vector<uint32_t> expected(given.size());
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint32_t>(i + 1);
  EXPECT_EQ(given, expected);
  EXPECT_EQ(isamKitCalls.indexCount(k.s, mine + 1), static_cast<int32_t>(given.size()));
  EXPECT_EQ(isamKitCalls.indexCount(k.s, mine + 2), static_cast<int32_t>(given.size()));
  isamKitCalls.close(other, theirs);
  isamKitCalls.logoff(other);
}

TEST(KitEngine, AMissingIndexFileIsRebuiltOnlyByTheRebuildingOpen) {
  KitFixture k;
  ASSERT_EQ(k.add(2, "bravo"), 0);
  ASSERT_EQ(k.add(1, "alpha"), 0);
  isamKitCalls.close(k.s, k.file);
  ASSERT_EQ(std::remove(k.index.c_str()), 0);
  int file = 0;
  EXPECT_EQ(isamKitCalls.open(k.s, k.data.c_str(), k.index.c_str(), DB_KIT_OPEN_SHARED, &file), DB_KIT_MISSING);
  EXPECT_EQ(isamKitCalls.open(k.s, k.data.c_str(), k.index.c_str(), DB_KIT_OPEN_EXCLUSIVE, &file), DB_KIT_MISSING);
  ASSERT_EQ(isamKitCalls.open(k.s, k.data.c_str(), k.index.c_str(), DB_KIT_OPEN_REBUILD, &file), 0);
  k.file = file;
  EXPECT_EQ(k.find(file + 2, DB_KIT_FIRST, nullptr), "alpha");
  EXPECT_EQ(k.count(file + 3), 2);
  EXPECT_TRUE(exists(k.index));
}

TEST(KitEngine, DamagedFilesAreRefused) {
  Scratch dir;
  std::string data = dir / "bad.fdb", index = dir / "bad.fky";
  int err = 0;
  void* s = isamKitCalls.logon(nullptr, "", "", &err);
  int file = 0;
  EXPECT_EQ(isamKitCalls.open(s, data.c_str(), index.c_str(), DB_KIT_OPEN_SHARED, &file), DB_KIT_MISSING);
  put(data, std::string(3000, 'x'));  // not a database at all
  put(index, "");
  EXPECT_EQ(isamKitCalls.open(s, data.c_str(), index.c_str(), DB_KIT_OPEN_SHARED, &file), DB_KIT_BAD_FILE);
  {
    KitFixture k;
    isamKitCalls.close(k.s, k.file);
    // Index descriptions of impossible lengths.
    std::string cmd = "sqlite3 '" + k.data + "' \"UPDATE kit_indexes SET keylen=60000\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(isamKitCalls.open(s, k.data.c_str(), k.index.c_str(), DB_KIT_OPEN_SHARED, &file), DB_KIT_BAD_FILE);
  }
  isamKitCalls.logoff(s);
}

// An index description no key can be cut by makes the file a damaged one,
// whichever way it is opened: nothing is keyed by it (no key of no bytes is
// ever compared), no index file is made, kept or deleted because of it, and
// the data file is not touched.
TEST(KitEngine, IndexDescriptionsNoKeyCanBeCutByMakeTheFileDamaged) {
  if (std::system("sqlite3 -version >/dev/null 2>&1") != 0) KORVE_MISSING("sqlite3 is missing (package sqlite3)");
  const char* updates[] = {
      "UPDATE kit_indexes SET keylen=0, segs=x'' WHERE num=1",        // no segment, no key bytes
      "UPDATE kit_indexes SET segs=x'' WHERE num=1",                  // no segment
      "UPDATE kit_indexes SET keylen=0, segs=x'040000000C00' WHERE num=1",  // a segment of no bytes
      "UPDATE kit_indexes SET segs=x'63000A000C00' WHERE num=1",      // a field that is not there
      "UPDATE kit_indexes SET segs=x'04000A000C0000' WHERE num=1",    // a byte past the segments
      "UPDATE kit_indexes SET keylen=11 WHERE num=1",                 // not the segments' length
      "UPDATE kit_indexes SET keylen=18, segs=x'04000A004C000A00030008000C000900' WHERE num=1",  // marked and not
      "UPDATE kit_indexes SET num=5 WHERE num=2",                     // an index missing between
  };
  for (const char* update : updates) {
    SCOPED_TRACE(update);
    KitFixture k;
    ASSERT_EQ(k.add(1, "one"), 0);
    ASSERT_EQ(k.add(2, "two"), 0);
    isamKitCalls.close(k.s, k.file);
    ASSERT_EQ(std::system(("sqlite3 '" + k.data + "' \"" + update + "\"").c_str()), 0);
    const std::string data = get(k.data), index = get(k.index);
    int file = 0;
    for (int mode : {DB_KIT_OPEN_SHARED, DB_KIT_OPEN_EXCLUSIVE, DB_KIT_OPEN_REBUILD})
      EXPECT_EQ(isamKitCalls.open(k.s, k.data.c_str(), k.index.c_str(), mode, &file), DB_KIT_BAD_FILE) << mode;
    EXPECT_EQ(get(k.index), index);
    // Without its index file: refused as damaged, and none is made.
    ASSERT_EQ(std::remove(k.index.c_str()), 0);
    for (int mode : {DB_KIT_OPEN_SHARED, DB_KIT_OPEN_REBUILD})
      EXPECT_EQ(isamKitCalls.open(k.s, k.data.c_str(), k.index.c_str(), mode, &file), DB_KIT_BAD_FILE) << mode;
    EXPECT_FALSE(exists(k.index));
    EXPECT_EQ(get(k.data), data);
  }
}

TEST(KitEngine, AnExclusiveOpenInAnotherProcessRefusesThisOne) {
  KitFixture k;
  isamKitCalls.close(k.s, k.file);
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int err = 0;
    void* s = isamKitCalls.logon(nullptr, "", "", &err);
    int file = 0;
    char c = isamKitCalls.open(s, k.data.c_str(), k.index.c_str(), DB_KIT_OPEN_EXCLUSIVE, &file) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  int file = 0;
  EXPECT_EQ(isamKitCalls.open(k.s, k.data.c_str(), k.index.c_str(), DB_KIT_OPEN_SHARED, &file), DB_KIT_IN_USE);
  EXPECT_EQ(isamKitCalls.open(k.s, k.data.c_str(), k.index.c_str(), DB_KIT_OPEN_EXCLUSIVE, &file), DB_KIT_IN_USE);
  (void)!write(done[1], "x", 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(isamKitCalls.open(k.s, k.data.c_str(), k.index.c_str(), DB_KIT_OPEN_SHARED, &file), 0);
  k.file = file;
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

// ---- The bridge

struct BridgeSettings {
  static inline int share = 0;
  static DbKitSettings get() { return {share, "", 0, ""}; }
};

class KitBridge : public ::testing::Test {
 protected:
  Scratch dir;
  void SetUp() override {
    dbStorageCallsReset();
    dbKit = isamKitCalls;
    fcUp.settings = BridgeSettings::get;
    BridgeSettings::share = 0;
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
  // A kit database of the fixture's layout under name, and a handle on it.
  DbHandle* make(const std::string& name) {
    std::string data = dir / (name + ".fdb"), index = dir / (name + ".fky");
    {
      KitFixture k;
      std::rename(k.data.c_str(), data.c_str());
      std::rename(k.index.c_str(), index.c_str());
      k.file = 0;
    }
    return dbHandleCreate((dir / name).c_str(), DB_STORE_KIT, 0);
  }
};

TEST_F(KitBridge, LocalInstancesAreNumberedAndSharedOnlyWhenAsked) {
  DbHandle* a = make("one");
  DbHandle* b = make("two");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(fcFilesOpen(a->fileState, 1), 0);
  EXPECT_STREQ(a->fileState->instanceName, "LOCAL0");
  EXPECT_GT(a->fileState->kitIndexFile.handle, 0);
  EXPECT_EQ(a->fileState->kitIndexFile.handle, a->fileState->kitDataFile.handle + 1);
  ASSERT_EQ(fcFilesOpen(b->fileState, 1), 0);
  EXPECT_STREQ(b->fileState->instanceName, "LOCAL1");
  EXPECT_NE(fcSession(a->fileState), fcSession(b->fileState));
  // Open again: the same instance, nothing new.
  ASSERT_EQ(fcFilesOpen(a->fileState, 1), 0);
  EXPECT_STREQ(a->fileState->instanceName, "LOCAL0");
  EXPECT_EQ(fcFilesClose(a->fileState), 0);
  EXPECT_EQ(a->fileState->kitIndexFile.handle, 0);
  EXPECT_STREQ(a->fileState->instanceName, "");
  EXPECT_EQ(fcSession(a->fileState), nullptr);
  EXPECT_NE(fcSession(b->fileState), nullptr);
}

TEST_F(KitBridge, SharedLogonKeepsOneInstanceUntilTheLastCloses) {
  BridgeSettings::share = 1;
  DbHandle* a = make("one");
  DbHandle* b = make("two");
  ASSERT_EQ(fcFilesOpen(a->fileState, 1), 0);
  ASSERT_EQ(fcFilesOpen(b->fileState, 1), 0);
  EXPECT_STREQ(b->fileState->instanceName, a->fileState->instanceName);
  void* session = fcSession(a->fileState);
  EXPECT_EQ(fcSession(b->fileState), session);
  fcFilesClose(a->fileState);
  EXPECT_EQ(fcSession(b->fileState), session);  // still logged on for the second
  EXPECT_EQ(isamKitCalls.indexCount(session, b->fileState->kitIndexFile.handle), 0);
  fcFilesClose(b->fileState);
  EXPECT_EQ(fcSession(b->fileState), nullptr);
}

TEST_F(KitBridge, MissingFilesAndNoEngineFailTheOpenAndReleaseTheInstance) {
  DbHandle* h = dbHandleCreate((dir / "none").c_str(), DB_STORE_KIT, 0);
  EXPECT_EQ(fcFilesOpen(h->fileState, 1), DB_KIT_MISSING);
  EXPECT_EQ(h->fileState->kitIndexFile.handle, 0);
  EXPECT_STREQ(h->fileState->instanceName, "");
  DbHandle* g = make("one");
  dbStorageCallsReset();  // no engine
  fcUp.settings = BridgeSettings::get;
  EXPECT_NE(fcFilesOpen(g->fileState, 1), 0);
  // A server nobody answers at: refused at once, no prompt (quiet log-on).
  dbKit = isamKitCalls;
  DbHandle* srv = dbHandleCreate("far", DB_STORE_KIT, 1);
  std::snprintf(srv->fileState->serverName, sizeof srv->fileState->serverName, "127.0.0.1:%d", pgTestFreePort());
  srv->fileState->logonQuiet = 1;
  EXPECT_EQ(fcFilesOpen(srv->fileState, 1), DB_KIT_NO_SERVER);
  EXPECT_STREQ(srv->fileState->instanceName, "");
}

}  // namespace

// ---- Kit databases through the storage layer

namespace {

DbKitSettings kitStorageSettings() { return {0, "", 0, ""}; }

class KitStorage : public DbStorageTest {
 protected:
  void SetUp() override {
    DbStorageTest::SetUp();
    dbKit = isamKitCalls;
    fcUp.settings = kitStorageSettings;
    fcBridgeReset();
  }
  void TearDown() override {
    DbStorageTest::TearDown();
    fcBridgeReset();
  }
  // The server the kit databases are on (none: local files).
  const PgTestServer* server = nullptr;
  DbHandle* kitHandle(const std::string& name) {
    DbHandle* h = dbHandleCreate((dir / name).c_str(), DB_STORE_KIT, server ? 1 : 0);
    if (server) {
      DbFileState* fs = h->fileState;
      std::snprintf(fs->serverName, sizeof fs->serverName, "%s", server->server.c_str());
      std::snprintf(fs->userName, sizeof fs->userName, "%s", server->user.c_str());
      std::snprintf(fs->password, sizeof fs->password, "%s", server->password.c_str());
      fs->logonQuiet = 1;
    }
    return h;
  }
  // A new kit database of a text "name" (10), a number "amount" and a text
  // "note" (40), keyed uniquely on name; fixed or variable records.
  // twoKeys: the name key takes duplicates, and a key with duplicates on
  // name and amount follows.
  DbHandle* makeKit(const std::string& name, int fixed, int twoKeys = 0) {
    DbHandle* h = kitHandle(name);
    DbFileState* fs = h->fileState;
    fs->fieldCount = 3;
    fs->fixedRecords = static_cast<int16_t>(fixed);
    h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * 3));
    const FieldSpec specs[3] = {{"name", DB_T_TEXT, 10}, {"amount", DB_T_NUMBER, 8}, {"note", DB_T_TEXT, 40}};
    for (int i = 0; i < 3; ++i) {
      h->fields[i].type = static_cast<uint8_t>(specs[i].type);
      h->fields[i].length = static_cast<int16_t>(specs[i].length);
      std::snprintf(h->fields[i].name, DB_FIELD_NAME, "%s", specs[i].name);
    }
    auto* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
    k->segCount = 1;
    k->segFields[0] = 0;
    k->segLengths[0] = 10;
    for (int s = 1; s < DB_KEY_SEGMENTS; ++s) k->segFields[s] = -1;
    h->keyDefs = k;
    fs->keyCount = 1;
    if (twoKeys) {
      auto* k2 = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
      k2->segCount = 2;
      k2->dupsAllowed = 1;
      k2->segFields[0] = 0;
      k2->segLengths[0] = 10;
      k2->segFields[1] = 1;
      k2->segLengths[1] = 8;
      for (int s = 2; s < DB_KEY_SEGMENTS; ++s) k2->segFields[s] = -1;
      k->dupsAllowed = 1;
      k->next = k2;
      fs->keyCount = 2;
    }
    fs->defChanged = 1;
    EXPECT_EQ(dbDefSave(h, 1), 1);
    dbHandleClose(h);
    memFree(&h);
    int r = -1;
    DbHandle* o = kitHandle(name);
    r = dbDefRead(o, FM_RW_SHARED, nullptr);
    EXPECT_EQ(r, 0);
    return o;
  }
  int store(DbHandle* h, const char* name, double amount, const char* note) {
    dbRecBufClear(h);
    DbRecBuf* b = h->curBuf;
    std::snprintf(reinterpret_cast<char*>(b->data + h->fields[0].offset), 11, "%s", name);
    std::memcpy(b->data + h->fields[1].offset, &amount, 8);
    std::snprintf(reinterpret_cast<char*>(b->data + h->fields[2].offset), 41, "%s", note);
    b->states[0] = b->states[2] = DB_V_TEXT;
    b->states[1] = DB_V_NUMBER;
    return dbRecWrite(h, 1);
  }
  std::string read(DbHandle* h, int32_t r, double* amount = nullptr) {
    h->curBuf->recNumber = r;
    if (!dbRecRead(h, 0)) return "?";
    if (amount) std::memcpy(amount, h->curBuf->data + h->fields[1].offset, 8);
    return std::string(reinterpret_cast<char*>(h->curBuf->data + h->fields[0].offset)) + "/" +
           reinterpret_cast<char*>(h->curBuf->data + h->fields[2].offset);
  }
  std::string sql(const std::string& file, const std::string& query) {
    std::string cmd = "sqlite3 '" + file + "' \"" + query + "\"";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char line[256];
    while (p && fgets(line, sizeof line, p)) out += line;
    if (p) pclose(p);
    return out;
  }
};

// The storage layer's kit paths on both engines.
class KitStorageEngines : public KitStorage, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    KitStorage::SetUp();
    if (GetParam()) {
      PG_TEST_SERVER_OR_SKIP();
      server = &pgTestServer();
    }
  }
};
INSTANTIATE_TEST_SUITE_P(LocalAndServer, KitStorageEngines, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "Server" : "Local"; });

}  // namespace

TEST_F(KitStorage, ADefinitionIsKeptInTheFieldListAndResources) {
  for (int fixed : {1, 0}) {
    SCOPED_TRACE(fixed);
    std::string name = fixed ? "fix" : "var";
    DbHandle* h = makeKit(name, fixed);
    ASSERT_NE(h->fields, nullptr);
    EXPECT_EQ(h->fileState->fieldCount, 3);
    EXPECT_EQ(h->fileState->fixedRecords, fixed);
    EXPECT_STREQ(h->fields[2].name, "note");
    EXPECT_EQ(h->fields[1].type, DB_T_NUMBER);
    EXPECT_EQ(h->fields[2].length, 40);
    ASSERT_NE(h->keyDefs, nullptr);
    EXPECT_EQ(h->keyDefs->keyNumber, h->fileState->kitIndexFile.handle + 1);
    EXPECT_EQ(h->keyDefs->suffixLength, 8);
    std::string data = dir / (name + ".fdb");
    EXPECT_EQ(sql(data, "SELECT length(body) FROM kit_res WHERE name='KL!TYP'"), "42\n");  // 15 + 9n
    EXPECT_EQ(sql(data, "SELECT length(body) FROM kit_res WHERE name='KL!KEY'"), "2185\n");
    // The field list: the three kit fields, then the fields that are not
    // variable-length texts, then those.
    EXPECT_EQ(sql(data, "SELECT group_concat(name || ':' || type, ' ') FROM (SELECT * FROM kit_fields ORDER BY pos)"),
              fixed ? "kldel:8 klpix:231 kldta:144 name:144 amount:103 note:144\n"
                    : "kldel:8 klpix:231 kldta:144 amount:103 name:146 note:146\n");
    dbHandleClose(h);
    memFree(&h);
  }
}

// Taking the exclusive hold and giving it back reopens the files in the
// session that serves them: no new log-on is asked (the password is gone
// once the open used it), and the keys follow the files' numbers, also when
// another database keeps the shared session busy.
TEST_P(KitStorageEngines, TheExclusiveHoldReopensInTheSameSessionAndKeepsTheKeys) {
  for (int share : {0, 1}) {
    SCOPED_TRACE(share);
    fcUp.settings = share ? +[] { return DbKitSettings{1, "", 0, ""}; } : kitStorageSettings;
    DbHandle* other = makeKit("other" + std::to_string(share), 1);
    DbHandle* h = makeKit("held" + std::to_string(share), 1);
    ASSERT_EQ(store(h, "bravo", 1, ""), 1);
    ASSERT_EQ(store(h, "alpha", 2, ""), 1);
    for (DbHandle* x : {other, h}) std::memset(x->fileState->password, 0, sizeof x->fileState->password);
    void* session = fcSession(h->fileState);
    EXPECT_EQ(session == fcSession(other->fileState), share == 1);
    auto first = [&] {
      CtIndexContext ctx{};
      ctx.curHandle = h;
      uint8_t out[CT_KEY_BUF] = {};
      return read(h, ctSearchFirst(&ctx, h->keyDefs->keyNumber, out));
    };
    EXPECT_EQ(first(), "alpha/");
    ASSERT_EQ(dbLockFile(h), 0);
    EXPECT_EQ(h->fileState->lockState, DB_LOCK_EXCLUSIVE);
    EXPECT_EQ(fcSession(h->fileState), session);
    EXPECT_EQ(h->keyDefs->keyNumber, h->fileState->kitIndexFile.handle + 1);
    EXPECT_EQ(first(), "alpha/");
    ASSERT_EQ(dbUnlockFile(h), 1);
    EXPECT_EQ(h->fileState->lockState, DB_LOCK_NONE);
    EXPECT_EQ(fcSession(h->fileState), session);
    EXPECT_EQ(first(), "alpha/");
    for (DbHandle* x : {h, other}) {
      dbHandleClose(x);
      memFree(&x);
    }
  }
}

TEST_P(KitStorageEngines, RecordsAreStoredReadRewrittenAndMarkedDeleted) {
  for (int fixed : {1, 0}) {
    SCOPED_TRACE(fixed);
    DbHandle* h = makeKit(fixed ? "fix" : "var", fixed);
    ASSERT_EQ(store(h, "alpha", 1.5, "first note"), 1);
    ASSERT_EQ(store(h, "bravo", -2, ""), 1);
    ASSERT_EQ(store(h, "charlie", 1e6, "a note of forty characters, full length!"), 1);
    EXPECT_EQ(h->fileState->recCount, 3);
    // A unique key taken again: 2273 and nothing stored.
    messagesClear();
    EXPECT_EQ(store(h, "alpha", 9, "again"), 0);
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back().number, 2273);
    EXPECT_EQ(h->fileState->recCount, 3);
    double amount = 0;
    EXPECT_EQ(read(h, 2, &amount), "bravo/");
    EXPECT_EQ(amount, -2);
    EXPECT_EQ(read(h, 3), "charlie/a note of forty characters, full length!");
    // A rewrite keeps the record's place and serial.
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[2].offset), 41, "%s", "changed");
    ASSERT_EQ(dbRecWrite(h, 0), 1);
    EXPECT_EQ(read(h, 3), "charlie/changed");
    EXPECT_EQ(dbRecIsLive(h, 1), 1);
    h->curBuf->recNumber = 1;
    ASSERT_EQ(dbRecRead(h, 0), 1);
    ASSERT_EQ(dbRecDeleteToggle(h), 1);
    dbRecBufClear(h);
    EXPECT_EQ(dbRecIsLive(h, 1), 0);
    // The header information again, as another open reads it.
    DbHdrAccess a;
    dbHdrCtxInit(h, &a);
    ASSERT_EQ(dbHdrRead(h, &a), 0);
    EXPECT_EQ(h->fileState->recCount, 3);
    EXPECT_EQ(h->fileState->autoNumber, 3);
    dbHandleClose(h);
    memFree(&h);
  }
}

TEST_F(KitStorage, TheCounterResourceIsAddedOnceAndRewrittenInPlace) {
  DbHandle* h = makeKit("dbc", 1);
  std::string data = dir / "dbc.fdb";
  double add = 100;
  std::memcpy(h->fileState->dbcValue, &add, 8);
  ASSERT_EQ(dbDbcWrite(h), 0);
  EXPECT_EQ(sql(data, "SELECT count(*), length(body) FROM kit_res WHERE name='KL!DBC'"), "1|23\n");
  add = 250;
  std::memcpy(h->fileState->dbcValue, &add, 8);
  ASSERT_EQ(dbDbcWrite(h), 0);
  EXPECT_EQ(sql(data, "SELECT count(*) FROM kit_res WHERE name='KL!DBC'"), "1\n");
  ASSERT_EQ(store(h, "one", 1, ""), 1);
  std::memset(h->fileState->dbcValue, 0, 8);
  DbHdrAccess a;
  dbHdrCtxInit(h, &a);
  ASSERT_EQ(dbHdrRead(h, &a), 0);
  EXPECT_EQ(h->fileState->autoNumber, 251);  // the serial counter and the resource's value
  dbHandleClose(h);
  memFree(&h);
}

TEST_F(KitStorage, DamagedResourcesRefuseTheOpen) {
  DbHandle* h = makeKit("bad", 1);
  dbHandleClose(h);
  memFree(&h);
  std::string data = dir / "bad.fdb";
  struct Case {
    const char* update;
  } cases[] = {{"UPDATE kit_res SET body=substr(body, 1, 30) WHERE name='KL!TYP'"},
               {"UPDATE kit_res SET body=substr(body, 1, 100) WHERE name='KL!KEY'"},
               {"DELETE FROM kit_res WHERE name='KL!TYP'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.update);
    h = makeKit("bad", 1);
    dbHandleClose(h);
    memFree(&h);
    sql(data, c.update);
    DbHandle* o = dbHandleCreate((dir / "bad").c_str(), DB_STORE_KIT, 0);
    EXPECT_EQ(dbDefRead(o, FM_RW_SHARED, nullptr), DBM_BAD_DEF);
    dbHandleClose(o);
    memFree(&o);
  }
}

// ---- Searches of kit databases through the index layer

namespace {

int kitFinds = 0;
int countingFind(void* s, int key, int relation, const uint8_t* value, uint8_t* image, int* length, uint8_t* keyOut) {
  ++kitFinds;
  return isamKitCalls.find(s, key, relation, value, image, length, keyOut);
}

// A key value of the name key (name, then the 8-byte suffix) or of the
// name-and-amount key (tail bytes after the name: a number, or 0xFF bytes).
std::vector<uint8_t> nameValue(const char* name, int length = 18) {
  std::vector<uint8_t> v(static_cast<size_t>(length) + 1, 0);
  std::memcpy(v.data(), name, std::strlen(name));
  return v;
}

}  // namespace

TEST_F(KitStorage, SearchesFindRecordsByKeyInKeyOrder) {
  for (int fixed : {1, 0}) {
    SCOPED_TRACE(fixed);
    DbHandle* h = makeKit(fixed ? "sfix" : "svar", fixed);
    const char* names[] = {"delta", "alpha", "echo", "bravo", "charlie"};
    for (int i = 0; i < 5; ++i) ASSERT_EQ(store(h, names[i], i, ""), 1);
    CtIndexContext ctx{};
    ctx.curHandle = h;
    const int kn = h->keyDefs->keyNumber;
    struct Case {
      const char* what;
      const char* value;  // null: no key value
      const char* found;  // empty: none
    } cases[] = {
        {"equal", "echo", "echo"},  {"equal", "ech", ""},        {"ge", "c", "charlie"},
        {"ge", "zulu", ""},         {"gt", "charlie", "delta"},  {"gt", "echo", ""},
        {"lt", "charlie", "bravo"}, {"lt", "alpha", ""},         {"first", nullptr, "alpha"},
        {"last", nullptr, "echo"},  {"next", "bravo", "charlie"}, {"previous", "bravo", "alpha"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + (c.value ? c.value : ""));
      std::vector<uint8_t> v = nameValue(c.value ? c.value : "");
      uint8_t out[CT_KEY_BUF];
      std::memset(out, 0x55, sizeof out);
      std::string w = c.what;
      int32_t p = w == "equal"      ? ctSearchEqual(&ctx, kn, v.data())
                  : w == "ge"       ? ctSearchGreaterEqual(&ctx, kn, v.data(), out)
                  : w == "gt"       ? ctSearchGreater(&ctx, kn, v.data(), out)
                  : w == "lt"       ? ctSearchLess(&ctx, kn, v.data(), out)
                  : w == "first"    ? ctSearchFirst(&ctx, kn, out)
                  : w == "last"     ? ctSearchLast(&ctx, kn, out)
                  : w == "next"     ? ctNext(&ctx, kn, v.data(), out)
                                    : ctPrevious(&ctx, kn, v.data(), out);
      double pos = -1;
      if (!*c.found) {
        EXPECT_EQ(p, 0);
        if (w != "equal") {
          EXPECT_EQ(out[0], 0);
        }
        EXPECT_EQ(fcSearchFound(h, &pos), 0);  // a failed search leaves no last handle
        EXPECT_EQ(pos, 0);
        continue;
      }
      ASSERT_GT(p, 0);
      EXPECT_EQ(fcSearchFound(h, &pos), 1);
      EXPECT_EQ(pos, p);
      if (w != "equal") {
        // The key value found: the name as stored, then the record's serial.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), c.found);
        EXPECT_EQ(isamGetSerial(out + 10), static_cast<uint32_t>(p));
      }
      EXPECT_EQ(read(h, p), std::string(c.found) + "/");
    }
    // The step back goes on from where the last search of the index stood.
    uint8_t out[CT_KEY_BUF] = {};
    ASSERT_GT(ctSearchLast(&ctx, kn, out), 0);
    int32_t p = ctStepBack(&ctx, kn, out);
    EXPECT_EQ(read(h, p), "delta/");
    dbHandleClose(h);
    memFree(&h);
  }
}

TEST_F(KitStorage, ASearchedRecordIsReadWithoutAskingTheKitAgain) {
  DbHandle* h = makeKit("cache", 1);
  for (const char* n : {"one", "two", "three"}) ASSERT_EQ(store(h, n, 1, "x"), 1);
  dbKit.find = countingFind;
  CtIndexContext ctx{};
  ctx.curHandle = h;
  std::vector<uint8_t> v = nameValue("two");
  kitFinds = 0;
  int32_t p = ctSearchEqual(&ctx, h->keyDefs->keyNumber, v.data());
  ASSERT_EQ(p, 2);
  EXPECT_EQ(kitFinds, 1);
  EXPECT_EQ(read(h, p), "two/x");
  EXPECT_EQ(kitFinds, 1);
  // Taken once: the next read of it asks the kit.
  EXPECT_EQ(read(h, p), "two/x");
  EXPECT_EQ(kitFinds, 2);
  // A record stored after the search is not hidden by the kept image.
  ASSERT_EQ(ctSearchEqual(&ctx, h->keyDefs->keyNumber, v.data()), 2);
  std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[2].offset), 41, "%s", "changed");
  h->curBuf->recNumber = 2;
  ASSERT_EQ(dbRecWrite(h, 0), 1);
  EXPECT_EQ(read(h, 2), "two/changed");
  dbHandleClose(h);
  memFree(&h);
}

TEST_F(KitStorage, KeysWithDuplicatesKeepTheirSuffixAndAllFFTail) {
  DbHandle* h = makeKit("dups", 0, 1);
  struct Rec {
    const char* name;
    double amount;
  } recs[] = {{"alpha", 2}, {"alpha", -3}, {"alpha", 2}, {"bravo", -1}};
  for (const Rec& r : recs) ASSERT_EQ(store(h, r.name, r.amount, ""), 1);
  const DbKeyDef* k = h->keyDefs->segCount == 2 ? h->keyDefs : h->keyDefs->next;
  ASSERT_EQ(k->segCount, 2);
  CtIndexContext ctx{};
  ctx.curHandle = h;
  uint8_t out[CT_KEY_BUF] = {};
  // In order: name, then amount numerically, then the serial.
  std::vector<int32_t> order;
  for (int32_t p = ctSearchFirst(&ctx, k->keyNumber, out); p && order.size() < 8; p = ctNext(&ctx, k->keyNumber, out, out))
    order.push_back(p);
  EXPECT_EQ(order, (std::vector<int32_t>{2, 1, 3, 4}));
  // After the name every byte 0xFF: the search passes every "alpha".
  std::vector<uint8_t> v = nameValue("alpha", 26);
  std::memset(v.data() + 10, 0xFF, 16);
  EXPECT_EQ(ctSearchGreaterEqual(&ctx, k->keyNumber, v.data(), out), 4);
  double amount = 0;
  std::memcpy(&amount, out + 10, 8);
  EXPECT_EQ(amount, -1);  // the found key carries the stored number, not its kit form
  // The same name with a number: its records from there, in serial order.
  v = nameValue("alpha", 26);
  double two = 2;
  std::memcpy(v.data() + 10, &two, 8);
  EXPECT_EQ(ctSearchGreaterEqual(&ctx, k->keyNumber, v.data(), out), 1);
  EXPECT_EQ(isamGetSerial(out + 18), 1u);
  dbHandleClose(h);
  memFree(&h);
}

TEST_F(KitStorage, TheKitIndexIsMadeAgainForTheKeysAndKeptAcrossOpens) {
  DbHandle* h = makeKit("keys", 1);
  struct Rec {
    const char* name;
    double amount;
  } recs[] = {{"alpha", 5}, {"bravo", -1}, {"charlie", 3}};
  for (const Rec& r : recs) ASSERT_EQ(store(h, r.name, r.amount, ""), 1);
  // A second key, on amount, joins the name key; the index is made again.
  auto* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
  k->segCount = 1;
  k->dupsAllowed = 1;
  k->segFields[0] = 1;
  k->segLengths[0] = 8;
  for (int s = 1; s < DB_KEY_SEGMENTS; ++s) k->segFields[s] = -1;
  k->next = h->keyDefs;
  h->keyDefs = k;
  h->fileState->keyCount = 2;
  ASSERT_EQ(dbKeyFileCreate(h), 1);
  EXPECT_EQ(h->fileState->defChanged, 0);  // written already: no save makes the files again
  auto firstBy = [&](DbHandle* o, int segField) {
    const DbKeyDef* d = o->keyDefs;
    while (d && d->segFields[0] != segField) d = d->next;
    CtIndexContext ctx{};
    ctx.curHandle = o;
    uint8_t out[CT_KEY_BUF] = {};
    return d ? read(o, ctSearchFirst(&ctx, d->keyNumber, out)) : std::string("no key");
  };
  EXPECT_EQ(firstBy(h, 1), "bravo/");
  EXPECT_EQ(firstBy(h, 0), "alpha/");
  dbHandleClose(h);
  memFree(&h);
  // Opened again: both keys come from the stored definition, numbered as the index.
  DbHandle* o = dbHandleCreate((dir / "keys").c_str(), DB_STORE_KIT, 0);
  ASSERT_EQ(dbDefRead(o, FM_RW_SHARED, nullptr), 0);
  EXPECT_EQ(o->fileState->keyCount, 2);
  EXPECT_EQ(o->fileState->recCount, 3);
  EXPECT_EQ(firstBy(o, 1), "bravo/");
  EXPECT_EQ(firstBy(o, 0), "alpha/");
  dbHandleClose(o);
  memFree(&o);
}

namespace {

// A key with duplicates on amount joins h's name key (the kit index made again).
const DbKeyDef* kitAmountKey(DbHandle* h) {
  auto* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
  k->segCount = 1;
  k->dupsAllowed = 1;
  k->segFields[0] = 1;
  k->segLengths[0] = 8;
  for (int s = 1; s < DB_KEY_SEGMENTS; ++s) k->segFields[s] = -1;
  k->next = h->keyDefs;
  h->keyDefs = k;
  h->fileState->keyCount = 2;
  EXPECT_EQ(dbKeyFileCreate(h), 1);
  return k;
}

// Stores a record whose amount has the kind state (an empty one holds 0).
int kitStoreKind(DbHandle* h, const char* name, double amount, uint8_t state) {
  dbRecBufClear(h);
  DbRecBuf* b = h->curBuf;
  std::snprintf(reinterpret_cast<char*>(b->data + h->fields[0].offset), 11, "%s", name);
  if (state == DB_V_EMPTY) amount = 0;
  std::memcpy(b->data + h->fields[1].offset, &amount, 8);
  b->states[0] = b->states[2] = DB_V_TEXT;
  b->states[1] = state;
  return dbRecWrite(h, 1);
}

}  // namespace

TEST_P(KitStorageEngines, AnEmptyNumberKeysBeforeEveryValueAndApartFromZero) {
  DbHandle* h = makeKit("blanks", 1);
  const DbKeyDef* k = kitAmountKey(h);
  struct Rec {
    const char* name;
    double amount;
    uint8_t state;
  } recs[] = {{"p3", 3, DB_V_NUMBER},    {"e1", 0, DB_V_EMPTY},      {"z1", 0, DB_V_NUMBER},
              {"m2", -2, DB_V_NUMBER},   {"e2", 0, DB_V_EMPTY},      {"mh", -0.5, DB_V_NUMBER},
              {"z2", 0, DB_V_NUMBER}};
  for (const Rec& r : recs) ASSERT_EQ(kitStoreKind(h, r.name, r.amount, r.state), 1) << r.name;
  CtIndexContext ctx{};
  ctx.curHandle = h;
  ctx.curKeyDef = const_cast<DbKeyDef*>(k);
  // The key order: the empty ones first, in record order, then the numbers.
  uint8_t out[CT_KEY_BUF] = {};
  std::vector<std::string> order;
  int specials = 0;
  for (int32_t p = ctSearchFirst(&ctx, k->keyNumber, out); p && order.size() < 10; p = ctNext(&ctx, k->keyNumber, out, out)) {
    specials += ctNumberSpecial(out) ? 1 : 0;  // the key found carries the marker, as a search key has it
    order.push_back(read(h, p).substr(0, 2));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"e1", "e2", "m2", "mh", "z1", "z2", "p3"}));
  EXPECT_EQ(specials, 2);
  // A range bounded below by the empty values ("< 0" starts there) begins at
  // the first number; one bounded by 0 from below finds every 0.
  const void* values[DB_KEY_SEGMENTS] = {};
  uint8_t types[DB_KEY_SEGMENTS] = {DB_T_NUMBER}, states[DB_KEY_SEGMENTS] = {DB_V_EMPTY};
  double zero = 0;
  values[0] = &zero;
  uint8_t low[CT_KEY_BUF] = {};
  ctx.partial = 1;
  CtIndexContext* held = h->indexCtx;
  h->indexCtx = &ctx;  // the partial-key count the assembly reads
  ctKeyAssemble(values, types, states, h, k, low, 0);
  EXPECT_EQ(read(h, ctSearchGreater(&ctx, k->keyNumber, low, out)).substr(0, 2), "m2");
  states[0] = DB_V_NUMBER;
  ctKeyAssemble(values, types, states, h, k, low, 0);
  EXPECT_EQ(read(h, ctSearchGreaterEqual(&ctx, k->keyNumber, low, out)).substr(0, 2), "z1");
  h->indexCtx = held;
  dbHandleClose(h);
  memFree(&h);
}

// A kit file whose indexes were written by the older rule (an empty number
// keyed as 0) is keyed anew at its first open, once.
TEST_F(KitStorage, AnOlderKitFileIsKeyedAnewAtItsFirstOpen) {
  if (!havePython()) KORVE_MISSING("python3 is missing: no outside reader (package python3)");
  DbHandle* h = makeKit("older", 1);
  kitAmountKey(h);
  for (int i = 0; i < 6; ++i) {
    const std::string name = "r" + std::to_string(i);
    ASSERT_EQ(kitStoreKind(h, name.c_str(), i - 3, i % 3 == 0 ? DB_V_EMPTY : DB_V_NUMBER), 1);
  }
  dbHandleClose(h);
  memFree(&h);
  fcBridgeReset();
  const std::string data = dir / "older.fdb", index = dir / "older.fky";
  // The older rule: segments of 6 bytes (no kind byte), keys cut from the
  // value bytes alone; the keys go and the kit makes them again by that rule.
  sql(data, "UPDATE kit_indexes SET segs=CAST(substr(segs, 1, 4) || x'0C00' AS BLOB) WHERE num > 0 AND length(segs) = 8");
  sql(index, "DELETE FROM k2");
  int status = 0;
  std::string before = runPython(KORVE_TEST_DATA "/kit_keys_check.py", {data, index}, &status);
  ASSERT_EQ(status, 0) << before;
  ASSERT_EQ(before.find("marks"), std::string::npos) << before;
  messagesClear();
  DbHandle* o = dbHandleCreate((dir / "older").c_str(), DB_STORE_KIT, 0);
  ASSERT_EQ(dbDefRead(o, FM_RW_SHARED, nullptr), 0);
  EXPECT_EQ(messagesCount(DBM_KIT_INDEX_ANEW), 1);
  EXPECT_EQ(o->fileState->lockState, DB_LOCK_NONE);  // shared again after the new keys
  std::string after = runPython(KORVE_TEST_DATA "/kit_keys_check.py", {data, index}, &status);
  ASSERT_EQ(status, 0) << after;
  EXPECT_NE(after.find("index 2 keys 6 stray 0 wrong 0"), std::string::npos) << after;
  EXPECT_NE(after.find("marks 2 empty 2 na 0 error 0 zero 0 clash 0"), std::string::npos) << after;
  EXPECT_EQ(sql(data, "SELECT group_concat(length(segs)) FROM kit_indexes WHERE num > 0"), "8,8\n");
  dbHandleClose(o);
  memFree(&o);
  // Keyed by the rule already: the next open makes nothing again.
  messagesClear();
  o = dbHandleCreate((dir / "older").c_str(), DB_STORE_KIT, 0);
  ASSERT_EQ(dbDefRead(o, FM_RW_SHARED, nullptr), 0);
  EXPECT_EQ(messagesCount(DBM_KIT_INDEX_ANEW), 0);
  dbHandleClose(o);
  memFree(&o);
}

// A description of the name index no key can be cut by: the open answers
// the damaged-file message, and leaves the files as they were.
TEST_F(KitStorage, ADamagedIndexDescriptionOpensAsADamagedFileAndChangesNothing) {
  DbHandle* h = makeKit("nokey", 1);
  ASSERT_EQ(store(h, "one", 1, ""), 1);
  dbHandleClose(h);
  memFree(&h);
  fcBridgeReset();
  const std::string data = dir / "nokey.fdb", index = dir / "nokey.fky";
  sql(data, "UPDATE kit_indexes SET keylen=0, segs=x'' WHERE num=1");
  const std::string bytes = get(data), indexBytes = get(index);
  for (int withIndex : {1, 0}) {
    SCOPED_TRACE(withIndex);
    if (!withIndex) {
      ASSERT_EQ(std::remove(index.c_str()), 0);
    }
    for (unsigned mode : {FM_RW_SHARED, FM_RW_EXCL}) {
      DbHandle* o = dbHandleCreate((dir / "nokey").c_str(), DB_STORE_KIT, 0);
      EXPECT_EQ(dbDefRead(o, mode, nullptr), DBM_READ);
      dbHandleClose(o);
      memFree(&o);
    }
    EXPECT_EQ(get(data), bytes);
    EXPECT_EQ(exists(index), withIndex == 1);
    if (withIndex) {
      EXPECT_EQ(get(index), indexBytes);
    }
  }
}

TEST(KitEngine, AnIndexSetThatCannotBeMadeKeepsTheOldIndexes) {
  KitFixture k;
  ASSERT_EQ(k.add(1, "one"), 0);
  ASSERT_EQ(k.add(2, "two"), 0);
  DbKitIndex bad[2] = {k.ix[0], {}};
  bad[1].keyLength = 8;
  bad[1].segCount = 1;
  bad[1].segs[0] = {99, 8, 12, 0};  // no such field
  EXPECT_EQ(isamKitCalls.indexSet(k.s, k.file, bad, 2), DB_KIT_BAD_FILE);
  EXPECT_EQ(k.find(k.file + 2, DB_KIT_EQ, k.nameKey("two").data()), "two");
  EXPECT_EQ(k.find(k.file + 3, DB_KIT_FIRST, nullptr), "one");
  // A good set: only the amount index, descending; the records are in it.
  DbKitIndex good[2] = {k.ix[0], k.ix[2]};
  good[1].segs[0].mode = 12 + 0x10;
  ASSERT_EQ(isamKitCalls.indexSet(k.s, k.file, good, 2), 0);
  EXPECT_EQ(k.count(k.file + 2), 2);
  EXPECT_EQ(k.find(k.file + 2, DB_KIT_FIRST, nullptr), "two");
  EXPECT_EQ(k.count(k.file + 3), 0);  // the old third index is gone
  ASSERT_EQ(k.add(3, "three"), 0);
  EXPECT_EQ(k.find(k.file + 2, DB_KIT_FIRST, nullptr), "three");
}

// ---- Compress of kit databases

namespace {

int addsLeft = -1;
int failingAdd(void* s, int file, uint8_t* image, int length) {
  if (addsLeft == 0) return DB_KIT_BAD_FILE;
  if (addsLeft > 0) --addsLeft;
  return isamKitCalls.add(s, file, image, length);
}

}  // namespace

class KitCompress : public KitStorage {
 protected:
  // "cmp": five records, the second and fourth deleted, the counter
  // resource at 100 (so the last automatic number is 105).
  void makeFive() {
    DbHandle* h = makeKit("cmp", 1);
    const char* names[] = {"alpha", "bravo", "charlie", "delta", "echo"};
    for (int i = 0; i < 5; ++i) ASSERT_EQ(store(h, names[i], i, names[i]), 1);
    for (int r : {2, 4}) {
      h->curBuf->recNumber = r;
      ASSERT_EQ(dbRecRead(h, 0), 1);
      ASSERT_EQ(dbRecDeleteToggle(h), 1);
    }
    double add = 100;
    std::memcpy(h->fileState->dbcValue, &add, 8);
    ASSERT_EQ(dbDbcWrite(h), 0);
    dbHandleClose(h);
    memFree(&h);
  }
  // The live records in order, "-" for a deleted one.
  std::string contents(int32_t* autoNumber) {
    DbHandle* o = dbHandleCreate((dir / "cmp").c_str(), DB_STORE_KIT, 0);
    EXPECT_EQ(dbDefRead(o, FM_RW_SHARED, nullptr), 0);
    *autoNumber = o->fileState->autoNumber;
    std::string out;
    for (int32_t r = 1; r <= o->fileState->recCount; ++r) {
      std::string rec = read(o, r);
      out += (o->curBuf->live ? rec.substr(0, rec.find('/')) : "-") + " ";
    }
    // Found by key after the compress as well.
    CtIndexContext ctx{};
    ctx.curHandle = o;
    std::vector<uint8_t> v = nameValue("echo");
    int32_t p = ctSearchEqual(&ctx, o->keyDefs->keyNumber, v.data());
    out += "echo@" + std::to_string(p);
    dbHandleClose(o);
    memFree(&o);
    return out;
  }
  int workFiles() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
      n += e.path().filename().string().find("kltmp") != std::string::npos;
    return n;
  }
};

TEST_F(KitCompress, LiveRecordsStayDeletedOnesGoWhenAskedAndNoWorkFileIsLeft) {
  struct Case {
    int drop;
    const char* after;
  } cases[] = {{0, "alpha - charlie - echo echo@5"}, {1, "alpha charlie echo echo@3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop);
    makeFive();
    ASSERT_EQ(dbCompressKitFile((dir / "cmp.fdb").c_str(), c.drop, 0, "", "", "", 0), 1);
    int32_t autoNumber = 0;
    EXPECT_EQ(contents(&autoNumber), c.after);
    EXPECT_EQ(autoNumber, 105);  // automatic numbers go on where they were
    EXPECT_EQ(workFiles(), 0);
  }
}

TEST_F(KitCompress, AFailureGivesTheOldFilesTheirNamesBack) {
  makeFive();
  dbKit.add = failingAdd;
  addsLeft = 2;
  messagesClear();
  EXPECT_EQ(dbCompressKitFile((dir / "cmp.fdb").c_str(), 0, 0, "", "", "", 0), 0);
  EXPECT_FALSE(messages().empty());
  dbKit.add = isamKitCalls.add;
  int32_t autoNumber = 0;
  EXPECT_EQ(contents(&autoNumber), "alpha - charlie - echo echo@5");
  EXPECT_EQ(autoNumber, 105);
  EXPECT_EQ(workFiles(), 0);
}
