// The B-tree: roots, splits and links as the insertion builds them, the
// answers of adding and deleting, the position estimate, keys above the
// highest key, and every search checked against a std::map ordered by
// ctKeyCompare over thousands of random keys with deletions in between (for
// unique and duplicate indexes, texts, numbers and descending segments),
// then under shared access from a second process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include "db/storage/ctindex.h"
#include "db/storage/ctnode.h"
#include "keyfile_support.h"

namespace {

const std::vector<FieldSpec> cttreeFields = {{"NAME", DB_T_TEXT, 20}, {"N", DB_T_NUMBER, 8}, {"CODE", DB_T_TEXT, 10}};

std::string text(int v, const char* format = "k%05d") {
  char b[24];
  std::snprintf(b, sizeof b, format, v);
  return b;
}

// Element n's key of a node as text (its first segment).
std::string keyText(CtNodeBuf* b, int n) { return reinterpret_cast<const char*>(ctKeyOf(b, n)); }

using Key = std::vector<uint8_t>;

// An ordered copy of an index: key value (with suffix) to record position.
struct KeyOrder {
  bool operator()(const Key& a, const Key& b) const { return ctKeyCompare(ctGlobalContext, a.data(), b.data()) < 0; }
};
using Oracle = std::map<Key, int32_t, KeyOrder>;

}  // namespace

TEST_F(KeyFileTest, TheFirstKeyMakesARootLeafAndTheEightyFourthSplitsIt) {
  DbHandle* h = handle("t", cttreeFields, {{{{0, 20}}, 0}});
  ASSERT_EQ(createKeys(h), 0);
  CtIndexContext* ctx = ctGlobalContext;
  int k = use(h, 0);
  CtIndex* I = ctIndexFind(ctx, k);
  uint8_t top[CT_KEY_BUF];
  ctMaxKey(ctx, top);

  ASSERT_EQ(ctAddKey(ctx, k, keyOf(h, 0, {{text(1)}}).data(), 1), 0);
  CtNodeBuf* root = ctNodeGet(ctHdrU32(I, CT_H_ROOT), I);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->leaf, 1);
  EXPECT_EQ(root->count, 1);
  EXPECT_EQ(std::memcmp(ctHighKey(root), top, 20), 0);

  for (int v = 2; v <= 83; ++v) ASSERT_EQ(ctAddKey(ctx, k, keyOf(h, 0, {{text(v)}}).data(), v), 0);
  root = ctNodeGet(ctHdrU32(I, CT_H_ROOT), I);
  EXPECT_EQ(root->leaf, 1);
  EXPECT_EQ(root->count, 83);
  uint32_t oldRoot = root->nodePos;

  ASSERT_EQ(ctAddKey(ctx, k, keyOf(h, 0, {{text(84)}}).data(), 84), 0);
  root = ctNodeGet(ctHdrU32(I, CT_H_ROOT), I);
  ASSERT_EQ(root->leaf, 0);
  ASSERT_EQ(root->count, 2);
  EXPECT_EQ(keyText(root, 1), text(42));
  EXPECT_EQ(std::memcmp(ctKeyOf(root, 2), top, 20), 0);
  uint32_t left = ctChildAt(ctx, root, 1), right = ctChildAt(ctx, root, 2);
  EXPECT_EQ(left, oldRoot);
  CtNodeBuf* l = ctNodeGet(left, I);
  EXPECT_EQ(l->count, 42);
  EXPECT_EQ(l->right, right);
  EXPECT_EQ(keyText(l, 42), text(42));
  EXPECT_EQ(reinterpret_cast<const char*>(ctHighKey(l)), text(42));
  CtNodeBuf* r = ctNodeGet(right, I);
  EXPECT_EQ(r->count, 42);
  EXPECT_EQ(r->left, left);
  EXPECT_EQ(r->right, 0u);
  EXPECT_EQ(keyText(r, 1), text(43));
  EXPECT_EQ(std::memcmp(ctHighKey(r), top, 20), 0);

  // Splitting the left leaf again puts a new leaf between: the old right
  // neighbour's left link follows.
  for (int v = 0; v < 42; ++v)
    ASSERT_EQ(ctAddKey(ctx, k, keyOf(h, 0, {{text(v, "k%05d+")}}).data(), 100 + v), 0);
  root = ctNodeGet(ctHdrU32(I, CT_H_ROOT), I);
  ASSERT_EQ(root->count, 3);
  uint32_t middle = ctChildAt(ctx, root, 2);
  EXPECT_EQ(ctChildAt(ctx, root, 1), left);
  EXPECT_EQ(ctChildAt(ctx, root, 3), right);
  EXPECT_EQ(ctNodeGet(left, I)->right, middle);
  EXPECT_EQ(ctNodeGet(middle, I)->left, left);
  EXPECT_EQ(ctNodeGet(middle, I)->right, right);
  EXPECT_EQ(ctNodeGet(right, I)->left, middle);
  EXPECT_TRUE(indexShown().empty());
}

TEST_F(KeyFileTest, AddingAndDeletingAnswerAsTheIndexAllows) {
  DbHandle* h = handle("t", cttreeFields, {{{{0, 20}}, 0}, {{{0, 20}}, 1}});
  ASSERT_EQ(createKeys(h), 0);
  CtIndexContext* ctx = ctGlobalContext;
  for (int n : {0, 1}) {
    int k = use(h, n);
    EXPECT_EQ(ctDeleteKey(ctx, k, keyOf(h, n, {{"a"}}).data(), 1), CTE_MISSING);  // empty index
  }
  struct Case {
    const char* what;
    int key;
    int add;  // 1 add, 0 delete
    const char* text;
    int32_t position;
    int result;
  } cases[] = {
      {"unique: new", 0, 1, "a", 1, 0},
      {"unique: present", 0, 1, "a", 2, CTE_PRESENT},
      {"unique: position 0", 0, 1, "b", 0, CTE_POSITION0},
      {"unique: wrong record", 0, 0, "a", 2, CTE_OTHER_RECORD},
      {"unique: missing", 0, 0, "b", 1, CTE_MISSING},
      {"unique: deleted", 0, 0, "a", 1, 0},
      {"unique: deleted twice", 0, 0, "a", 1, CTE_MISSING},
      {"duplicates: new", 1, 1, "a", 1, 0},
      {"duplicates: same key, other record", 1, 1, "a", 2, 0},
      {"duplicates: same key and record", 1, 1, "a", 2, CTE_PRESENT},
      {"duplicates: the record is part of the key", 1, 0, "a", 3, CTE_MISSING},
      {"duplicates: deleted", 1, 0, "a", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int k = use(h, c.key);
    Key key = keyOf(h, c.key, {{c.text}});
    int r = c.add ? ctAddKey(ctx, k, key.data(), c.position) : ctDeleteKey(ctx, k, key.data(), c.position);
    EXPECT_EQ(r, c.result);
  }
  // What is left: the unique index empty, "a" for record 2 in the other.
  int k = use(h, 0);
  uint8_t out[CT_KEY_BUF];
  EXPECT_EQ(ctSearchFirst(ctx, k, out), 0);
  k = use(h, 1);
  EXPECT_EQ(ctSearchFirst(ctx, k, out), 2);
  EXPECT_EQ(ctSearchLast(ctx, k, out), 2);
  EXPECT_EQ(indexShownCount(2278), 0);
  // The answers go to the record layer as messages: 2273, else 2272.
  ctDeleteKey(ctx, k, keyOf(h, 1, {{"zz"}}).data(), 1);
  EXPECT_EQ(dbIndexErrorMsg(), 2272);
  ctAddKey(ctx, k, keyOf(h, 1, {{"a"}}).data(), 2);
  EXPECT_EQ(dbIndexErrorMsg(), 2273);
}

TEST_F(KeyFileTest, AnEmptyIndexFindsNothing) {
  DbHandle* h = handle("t", cttreeFields, {{{{0, 20}}, 0}});
  ASSERT_EQ(createKeys(h), 0);
  CtIndexContext* ctx = ctGlobalContext;
  int k = use(h, 0);
  Key key = keyOf(h, 0, {{"x"}});
  uint8_t out[CT_KEY_BUF];
  std::memset(out, 'q', sizeof out);
  EXPECT_EQ(ctSearchEqual(ctx, k, key.data()), 0);
  EXPECT_EQ(ctSearchGreaterEqual(ctx, k, key.data(), out), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(ctSearchGreater(ctx, k, key.data(), out), 0);
  EXPECT_EQ(ctSearchLess(ctx, k, key.data(), out), 0);
  out[0] = 'q';
  EXPECT_EQ(ctSearchFirst(ctx, k, out), 0);
  EXPECT_EQ(out[0], 0);
  out[0] = 'q';
  EXPECT_EQ(ctSearchLast(ctx, k, out), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(ctSearchFirst(ctx, k, nullptr), 0);
  EXPECT_EQ(ctNext(ctx, k, key.data(), out), 0);
  EXPECT_EQ(ctx->error, 0);
  EXPECT_TRUE(indexShown().empty());
}

// A node whose keys the index cannot read (compressed, as a damaged header
// may say) hands out no key from the first, last or next search, however
// many elements it claims: out is emptied and the error is the compression
// one, where a key was copied from past the node before.
TEST_F(KeyFileTest, ANodeWithCompressedKeysHandsOutNoKey) {
  DbHandle* h = handle("t", cttreeFields, {{{{0, 20}}, 0}});
  ASSERT_EQ(createKeys(h), 0);
  CtIndexContext* ctx = ctGlobalContext;
  int k = use(h, 0);
  CtIndex* I = ctIndexFind(ctx, k);
  for (int v = 1; v <= 5; ++v) ASSERT_EQ(ctAddKey(ctx, k, keyOf(h, 0, {{text(v)}}).data(), v), 0);
  CtNodeBuf* root = ctNodeGet(ctHdrU32(I, CT_H_ROOT), I);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->count, 5);
  const Key first = keyOf(h, 0, {{text(1)}});
  root->compression = 4;
  for (int16_t count : {int16_t{5}, int16_t{30000}}) {
    root->count = count;
    uint8_t out[CT_KEY_BUF];
    const struct {
      const char* what;
      int32_t (*search)(CtIndexContext*, int, const Key&, uint8_t*);
    } searches[] = {
        {"first", [](CtIndexContext* c, int n, const Key&, uint8_t* o) { return ctSearchFirst(c, n, o); }},
        {"last", [](CtIndexContext* c, int n, const Key&, uint8_t* o) { return ctSearchLast(c, n, o); }},
        {"next", [](CtIndexContext* c, int n, const Key& cur, uint8_t* o) { return ctNext(c, n, cur.data(), o); }},
    };
    for (const auto& s : searches) {
      SCOPED_TRACE(std::string(s.what) + " of " + std::to_string(count));
      std::memset(out, 'q', sizeof out);
      EXPECT_EQ(s.search(ctx, k, first, out), 0);
      EXPECT_EQ(out[0], 0);
      EXPECT_EQ(ctx->error, CTE_COMPRESSION);
    }
  }
  root->count = 5;
  root->compression = 0;
  ctx->error = 0;
}

TEST_F(KeyFileTest, PositionsEstimatesAndPartialKeys) {
  DbHandle* h = handle("t", cttreeFields, {{{{1, 8}}, 0}, {{{0, 4}, {1, 8}}, 0}});
  ASSERT_EQ(createKeys(h), 0);
  CtIndexContext* ctx = ctGlobalContext;
  int k = use(h, 0);
  auto num = [&](double v) { return keyOf(h, 0, {{"", v}}); };
  // Ascending keys split at 169 and 253: leaves of 84, 84 and 85 keys; topped
  // up to 100 each they hang under one root of three elements.
  for (int v = 1; v <= 253; ++v) ASSERT_EQ(ctAddKey(ctx, k, num(v).data(), v), 0);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(ctAddKey(ctx, k, num(i + 0.5).data(), 1000 + i), 0);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(ctAddKey(ctx, k, num(85 + i + 0.5).data(), 2000 + i), 0);
  for (int i = 0; i < 15; ++i) ASSERT_EQ(ctAddKey(ctx, k, num(169 + i + 0.5).data(), 3000 + i), 0);
  CtIndex* I = ctIndexFind(ctx, k);
  CtNodeBuf* root = ctNodeGet(ctHdrU32(I, CT_H_ROOT), I);
  ASSERT_EQ(root->count, 3);
  for (int e = 1; e <= 3; ++e) EXPECT_EQ(ctNodeGet(ctChildAt(ctx, root, e), I)->count, 100) << e;
  EXPECT_EQ(ctSearchEqual(ctx, k, num(85).data()), 85);
  EXPECT_EQ(ctSearchEstimate(), 3333);
  EXPECT_EQ(ctSearchEqual(ctx, k, num(1.5).data()), 1001);
  EXPECT_EQ(ctSearchEstimate(), 66);  // third of the first leaf: 2 x 3333 / 100
  EXPECT_EQ(ctSearchEqual(ctx, k, num(1000).data()), 0);
  EXPECT_EQ(ctSearchEstimate(), 0);

  // An equal search leaves the position at the insertion point: the key
  // below a missing key, or before a present one.
  uint8_t out[CT_KEY_BUF];
  EXPECT_EQ(ctSearchLess(ctx, k, num(84.75).data(), out), 84);
  EXPECT_EQ(ctSearchLess(ctx, k, num(85).data(), out), 84);
  EXPECT_EQ(ctSearchLess(ctx, k, num(0.5).data(), out), 0);
  EXPECT_EQ(ctSearchGreater(ctx, k, num(100).data(), out), 2015);  // 100.5
  EXPECT_EQ(ctNext(ctx, k, out, out), 101);
  EXPECT_EQ(ctPrevious(ctx, k, out, out), 2015);
  EXPECT_EQ(ctStepBack(ctx, k, out), 100);

  // A partial key: the first segment only; greater passes every equal key.
  k = use(h, 1);
  for (int v = 0; v < 300; ++v)
    ASSERT_EQ(ctAddKey(ctx, k, keyOf(h, 1, {{text(v / 100, "g%d")}, {"", static_cast<double>(v)}}).data(), v + 1), 0);
  ctx->partial = 1;
  Key g1 = keyOf(h, 1, {{"g1"}});
  EXPECT_EQ(ctSearchGreaterEqual(ctx, k, g1.data(), out), 101);
  EXPECT_EQ(ctSearchGreater(ctx, k, g1.data(), out), 201);
  EXPECT_EQ(ctSearchLess(ctx, k, g1.data(), out), 100);
  ctx->partial = 0;
  EXPECT_TRUE(indexShown().empty());
}

TEST_F(KeyFileTest, KeysAboveTheHighestKeyStayInTheRightmostLeaf) {
  DbHandle* h = handle("t", cttreeFields, {{{{1, 8}}, 0}, {{{1, 8}}, 1}});
  ASSERT_EQ(createKeys(h), 0);
  CtIndexContext* ctx = ctGlobalContext;
  uint8_t out[CT_KEY_BUF];
  // Unique: one +infinity among ordinary numbers.
  int k = use(h, 0);
  for (int v = 0; v < 400; ++v) ASSERT_EQ(ctAddKey(ctx, k, keyOf(h, 0, {{"", v * 1.0}}).data(), v + 1), 0);
  ASSERT_EQ(ctAddKey(ctx, k, keyOf(h, 0, {{"", INFINITY}}).data(), 999), 0);
  EXPECT_EQ(ctSearchEqual(ctx, k, keyOf(h, 0, {{"", INFINITY}}).data()), 999);
  EXPECT_EQ(ctSearchLast(ctx, k, out), 999);
  EXPECT_EQ(ctSearchGreater(ctx, k, keyOf(h, 0, {{"", 1e300}}).data(), out), 999);
  EXPECT_EQ(ctSearchGreater(ctx, k, keyOf(h, 0, {{"", INFINITY}}).data(), out), 0);
  EXPECT_EQ(ctAddKey(ctx, k, keyOf(h, 0, {{"", INFINITY}}).data(), 5), CTE_PRESENT);
  EXPECT_EQ(ctDeleteKey(ctx, k, keyOf(h, 0, {{"", INFINITY}}).data(), 999), 0);
  EXPECT_EQ(ctSearchLast(ctx, k, out), 400);

  // Duplicates: enough infinite keys that leaves split among them, so the
  // separators above the highest key climb into the rightmost interior nodes.
  k = use(h, 1);
  for (int v = 0; v < 3000; ++v) {
    double value = v % 3 == 0 ? INFINITY : v;
    ASSERT_EQ(ctAddKey(ctx, k, keyOf(h, 1, {{"", value}}).data(), v + 1), 0) << v;
  }
  for (int v = 0; v < 3000; ++v) {
    double value = v % 3 == 0 ? INFINITY : v;
    ASSERT_EQ(ctSearchEqual(ctx, k, keyOf(h, 1, {{"", value}}, v + 1).data()), v + 1) << v;
  }
  // In order: the 2000 numbers, then the infinite keys by record.
  int32_t r = ctSearchFirst(ctx, k, out);
  std::vector<int32_t> walk;
  while (r) {
    walk.push_back(r);
    r = ctNext(ctx, k, out, out);
  }
  ASSERT_EQ(walk.size(), 3000u);
  for (size_t i = 0; i < 2000; ++i) EXPECT_EQ(walk[i], static_cast<int32_t>((i / 2) * 3 + i % 2 + 2));
  for (size_t i = 2000; i < 3000; ++i) EXPECT_EQ(walk[i], static_cast<int32_t>((i - 2000) * 3 + 1));
  for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(ctDeleteKey(ctx, k, keyOf(h, 1, {{"", INFINITY}}).data(), static_cast<int32_t>(i * 3 + 1)), 0);
  EXPECT_EQ(ctSearchLast(ctx, k, out), 3000);
  EXPECT_EQ(indexShownCount(2278), 0);
}

namespace {

struct OracleCase {
  const char* what;
  KeyDefSpec key;
  int kind;  // 0 text, 1 number, 2 text and number
};

Key oracleKey(DbHandle* h, int kind, std::mt19937& rng, int32_t position) {
  int v = static_cast<int>(rng() % 20000);
  switch (kind) {
    case 0: return keyOf(h, 0, {{text(v, "%d")}}, position);
    case 1: return keyOf(h, 0, {{"", (v - 10000) / 7.0}}, position);
    default: return keyOf(h, 0, {{text(v % 50, "c%d")}, {"", static_cast<double>(v / 50)}}, position);
  }
}

// Every search of the index against the oracle at probe.
void expectSearches(CtIndexContext* ctx, int k, const Oracle& o, const Key& probe, int length) {
  uint8_t out[CT_KEY_BUF];
  auto ge = o.lower_bound(probe);
  auto gt = o.upper_bound(probe);
  int32_t want = ge != o.end() && !o.key_comp()(probe, ge->first) ? ge->second : 0;
  EXPECT_EQ(ctSearchEqual(ctx, k, probe.data()), want);
  EXPECT_EQ(ctSearchGreaterEqual(ctx, k, probe.data(), out), ge == o.end() ? 0 : ge->second);
  if (ge != o.end()) {
    EXPECT_EQ(std::memcmp(out, ge->first.data(), static_cast<size_t>(length)), 0);
  }
  EXPECT_EQ(ctSearchGreater(ctx, k, probe.data(), out), gt == o.end() ? 0 : gt->second);
  EXPECT_EQ(ctSearchLess(ctx, k, probe.data(), out), ge == o.begin() ? 0 : std::prev(ge)->second);
}

void expectWalks(CtIndexContext* ctx, int k, const Oracle& o, int length) {
  uint8_t out[CT_KEY_BUF];
  int32_t r = ctSearchFirst(ctx, k, out);
  for (auto it = o.begin(); it != o.end(); ++it) {
    ASSERT_EQ(r, it->second);
    ASSERT_EQ(std::memcmp(out, it->first.data(), static_cast<size_t>(length)), 0);
    r = ctNext(ctx, k, out, out);
  }
  EXPECT_EQ(r, 0);
  r = ctSearchLast(ctx, k, out);
  for (auto it = o.rbegin(); it != o.rend(); ++it) {
    ASSERT_EQ(r, it->second);
    r = ctPrevious(ctx, k, out, out);
  }
  EXPECT_EQ(r, 0);
}

}  // namespace

TEST_F(KeyFileTest, EverySearchAgreesWithAnOrderedMap) {
  const OracleCase cases[] = {
      {"unique text", {{{0, 10}}, 0}, 0},
      {"duplicate text", {{{0, 6}}, 1}, 0},
      {"unique number", {{{1, 8}}, 0}, 1},
      {"descending number with duplicates", {{{1, 8, 1}}, 1}, 1},
      {"descending text, then a number", {{{2, 4, 1}, {1, 8}}, 0}, 2},
  };
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((path("t") + ".key").c_str());
    DbHandle* h = handle("t", cttreeFields, {c.key});
    ASSERT_EQ(createKeys(h), 0);
    CtIndexContext* ctx = ctGlobalContext;
    int k = use(h, 0);
    int length = keyValueLength(keyDef(h, 0));
    Oracle o;
    std::vector<Key> present;
    std::mt19937 rng(77);
    int32_t next = 1;
    for (int step = 0; step < 10000; ++step) {
      if (present.empty() || rng() % 10 < 7) {
        int32_t position = next++;
        Key key = oracleKey(h, c.kind, rng, position);
        int expect = o.count(key) ? CTE_PRESENT : 0;
        ASSERT_EQ(ctAddKey(ctx, k, key.data(), position), expect) << step;
        if (!expect) {
          o.emplace(key, position);
          present.push_back(key);
        }
      } else {
        size_t at = rng() % present.size();
        Key key = present[at];
        present[at] = present.back();
        present.pop_back();
        int32_t position = o.at(key);
        ASSERT_EQ(ctDeleteKey(ctx, k, key.data(), position), 0) << step;
        o.erase(key);
      }
    }
    for (int i = 0; i < 300; ++i) expectSearches(ctx, k, o, oracleKey(h, c.kind, rng, static_cast<int32_t>(rng() % next)), length);
    for (int i = 0; i < 100; ++i) expectSearches(ctx, k, o, present[rng() % present.size()], length);
    expectWalks(ctx, k, o, length);

    // Empty whole leaves in the middle: searches pass over them.
    auto from = std::next(o.begin(), static_cast<long>(o.size() / 3));
    auto to = std::next(from, static_cast<long>(o.size() / 3));
    Key hole = from->first, after = to->first;
    for (auto it = from; it != to;) {
      ASSERT_EQ(ctDeleteKey(ctx, k, it->first.data(), it->second), 0);
      it = o.erase(it);
    }
    expectSearches(ctx, k, o, hole, length);
    expectSearches(ctx, k, o, after, length);
    uint8_t out[CT_KEY_BUF];
    ASSERT_EQ(ctSearchEqual(ctx, k, after.data()), o.at(after));
    EXPECT_EQ(ctStepBack(ctx, k, out), std::prev(o.find(after))->second);
    expectWalks(ctx, k, o, length);
    EXPECT_TRUE(indexShown().empty());
    // The flushed file holds the same.
    ASSERT_EQ(closeKeys(h), 0);
    ASSERT_EQ(openKeys(h), 0);
    k = use(h, 0);
    expectWalks(ctx = ctGlobalContext, k, o, length);
    release(h);
  }
}

// A unique key is searched before it is added (the check of a record about
// to be stored): the add takes the search's descent and its place in the leaf
// while nothing changed in between, and descends afresh after another key was
// added or deleted, or another search ran; a kept place that no longer fits
// the leaf (made wrong by hand here, as a change the count missed would) is
// not used. The tree stays what the ordered map says.
TEST_F(KeyFileTest, AnAddAfterAnEqualSearchOfItsKeyKeepsTheTreeRight) {
  const OracleCase cases[] = {
      {"unique text", {{{0, 10}}, 0}, 0},
      {"unique number", {{{1, 8}}, 0}, 1},
  };
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((path("t") + ".key").c_str());
    DbHandle* h = handle("t", cttreeFields, {c.key});
    ASSERT_EQ(createKeys(h), 0);
    CtIndexContext* ctx = ctGlobalContext;
    int k = use(h, 0);
    int length = keyValueLength(keyDef(h, 0));
    Oracle o;
    std::vector<Key> present;
    std::mt19937 rng(91);
    int32_t next = 1;
    for (int step = 0; step < 8000; ++step) {
      int32_t position = next++;
      Key key = oracleKey(h, c.kind, rng, position);
      const int32_t found = ctSearchEqual(ctx, k, key.data());
      ASSERT_EQ(found, o.count(key) ? o.at(key) : 0) << step;
      // Now and then something else happens between the search and the add.
      switch (rng() % 6) {
        case 0: {
          Key other = oracleKey(h, c.kind, rng, next);
          if (!o.count(other) && other != key) {
            ASSERT_EQ(ctAddKey(ctx, k, other.data(), next), 0) << step;
            o.emplace(other, next++);
            present.push_back(other);
          }
          break;
        }
        case 1:
          if (!present.empty()) {
            size_t at = rng() % present.size();
            Key gone = present[at];
            present[at] = present.back();
            present.pop_back();
            ASSERT_EQ(ctDeleteKey(ctx, k, gone.data(), o.at(gone)), 0) << step;
            o.erase(gone);
          }
          break;
        case 2: {
          uint8_t out[CT_KEY_BUF];
          ctSearchGreaterEqual(ctx, k, oracleKey(h, c.kind, rng, 0).data(), out);
          break;
        }
        case 3: {
          CtIndex* I = ctIndexFind(ctx, k);
          ASSERT_NE(I, nullptr);
          const int16_t shifts[] = {-2, -1, 1, 2};
          I->memoElement = static_cast<int16_t>(I->memoElement + shifts[rng() % 4]);
          if (rng() % 2) I->memoCompare = static_cast<int16_t>(I->memoCompare ? 0 : -1);
          break;
        }
        default: break;
      }
      const int expect = o.count(key) ? CTE_PRESENT : 0;
      ASSERT_EQ(ctAddKey(ctx, k, key.data(), position), expect) << step;
      if (!expect) {
        o.emplace(key, position);
        present.push_back(key);
      }
    }
    for (int i = 0; i < 200; ++i) expectSearches(ctx, k, o, oracleKey(h, c.kind, rng, static_cast<int32_t>(rng() % next)), length);
    expectWalks(ctx, k, o, length);
    ASSERT_EQ(closeKeys(h), 0);
    ASSERT_EQ(openKeys(h), 0);
    k = use(h, 0);
    expectWalks(ctx = ctGlobalContext, k, o, length);
    release(h);
  }
}

// The add of the key an equal search just looked for, at the place where
// that search ended, is taken only for the search named (its count inside
// the window given) while nothing changed the key file since and the key is
// not there: a key added or deleted meanwhile, an equal search of another
// key after it, or the key found send it the full way (-1, nothing done).
// The tree stays what the ordered map says.
TEST_F(KeyFileTest, AnAddAtTheSearchedPlaceIsTakenOnlyWhileThatPlaceHolds) {
  const OracleCase cases[] = {
      {"unique text", {{{0, 10}}, 0}, 0},
      {"unique number", {{{1, 8}}, 0}, 1},
  };
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((path("t") + ".key").c_str());
    DbHandle* h = handle("t", cttreeFields, {c.key});
    ASSERT_EQ(createKeys(h), 0);
    CtIndexContext* ctx = ctGlobalContext;
    int k = use(h, 0);
    int length = keyValueLength(keyDef(h, 0));
    Oracle o;
    std::vector<Key> present;
    std::mt19937 rng(57);
    int32_t next = 1;
    int taken = 0;
    for (int step = 0; step < 8000; ++step) {
      int32_t position = next++;
      Key key = oracleKey(h, c.kind, rng, position);
      // The search of an index without a root has no place to keep.
      bool moved = ctHdrU32(ctIndexFind(ctx, k), CT_H_ROOT) == 0;
      const uint64_t from = ctx->searchCount;
      ASSERT_EQ(ctSearchEqual(ctx, k, key.data()), o.count(key) ? o.at(key) : 0) << step;
      const uint64_t to = ctx->searchCount;
      switch (rng() % 5) {
        case 0: {
          Key other = oracleKey(h, c.kind, rng, next);
          if (!o.count(other) && other != key) {
            ASSERT_EQ(ctAddKey(ctx, k, other.data(), next), 0) << step;
            o.emplace(other, next++);
            present.push_back(other);
            moved = true;
          }
          break;
        }
        case 1:
          if (!present.empty()) {
            size_t at = rng() % present.size();
            Key gone = present[at];
            present[at] = present.back();
            present.pop_back();
            ASSERT_EQ(ctDeleteKey(ctx, k, gone.data(), o.at(gone)), 0) << step;
            o.erase(gone);
            moved = true;
          }
          break;
        case 2:
          ctSearchEqual(ctx, k, oracleKey(h, c.kind, rng, 0).data());
          moved = true;
          break;
        default: break;
      }
      const int expect = o.count(key) ? CTE_PRESENT : 0;
      const int r = ctAddSearchedKey(ctx, k, position, from, to);
      if (moved || expect) {
        ASSERT_EQ(r, -1) << step;
        ASSERT_EQ(ctAddKey(ctx, k, key.data(), position), expect) << step;
      } else {
        ASSERT_EQ(r, 0) << step;
        ++taken;
      }
      if (!expect) {
        o.emplace(key, position);
        present.push_back(key);
      }
    }
    EXPECT_GT(taken, 2000);
    for (int i = 0; i < 200; ++i) expectSearches(ctx, k, o, oracleKey(h, c.kind, rng, static_cast<int32_t>(rng() % next)), length);
    expectWalks(ctx, k, o, length);
    ASSERT_EQ(closeKeys(h), 0);
    ASSERT_EQ(openKeys(h), 0);
    k = use(h, 0);
    expectWalks(ctx = ctGlobalContext, k, o, length);
    release(h);
  }
}

TEST_F(KeyFileTest, ASecondProcessSeesTheFirstOnesKeys) {
  ndvInstall();
  DbHandle* h = handle("t", cttreeFields, {{{{0, 20}}, 1}});
  ASSERT_EQ(createKeys(h), 0);
  ASSERT_EQ(closeKeys(h), 0);
  h->fileState->lockState = DB_LOCK_NONE;
  ASSERT_EQ(openKeys(h, FM_RW_SHARED), 0);
  CtIndexContext* ctx = ctGlobalContext;
  int k = use(h, 0);
  for (int v = 0; v < 600; ++v) ASSERT_EQ(ctAddKey(ctx, k, keyOf(h, 0, {{text(v * 7 % 600)}}).data(), v + 1), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The other user: a context and key file of its own; finds every key,
    // then adds keys of its own.
    ctGlobalContext = nullptr;
    DbHandle* mine = handle("t", cttreeFields, {{{{0, 20}}, 1}}, DB_LOCK_NONE);
    int status = openKeys(mine, FM_RW_SHARED) ? 2 : 0;
    int km = use(mine, 0);
    for (int v = 0; v < 600 && !status; ++v)
      if (ctSearchEqual(ctGlobalContext, km, keyOf(mine, 0, {{text(v * 7 % 600)}}, v + 1).data()) != v + 1) status = 3;
    for (int v = 600; v < 900 && !status; ++v)
      if (ctAddKey(ctGlobalContext, km, keyOf(mine, 0, {{text(v)}}).data(), v + 1) != 0) status = 4;
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  uint8_t out[CT_KEY_BUF];
  int32_t r = ctSearchFirst(ctx, k, out);
  int n = 0;
  for (; r; ++n) r = ctNext(ctx, k, out, out);
  EXPECT_EQ(n, 900);
  for (int v = 600; v < 900; ++v) EXPECT_EQ(ctSearchEqual(ctx, k, keyOf(h, 0, {{text(v)}}, v + 1).data()), v + 1);
}
