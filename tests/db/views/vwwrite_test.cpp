// Writing a view's record back: counters numbered in creation order, unique
// keys refused before anything is stored (against stored records and
// between new ones), a header held by another process past the lock
// time-out, a store failing in the second file, a view without change, the
// key file changed or searched between the check and the store, and the
// stored records read back by the record reader written from the layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "supervisor/base/state.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwvalue.h"
#include "db/views/vwwrite.h"
#include "lang/values/value.h"
#include "calc_support.h"
#include "view_support.h"
#include "tests/common/need_tool.h"

namespace vwwrite_test {

std::vector<std::string> boxTexts;
std::vector<int> boxNumbers;

class WriteBack : public ViewTest {
 protected:
  DbHandle* db = nullptr;
  DbView* v = nullptr;
  int n = -1, k = -1, val = -1;

  void SetUp() override {
    ViewTest::SetUp();
    boxTexts.clear();
    boxNumbers.clear();
    dbUp.msgBoxText = [](const char* t) { boxTexts.push_back(t); };
    dbUp.msgBox = [](int number) { boxNumbers.push_back(number); };
    calcStacksReset();
    db = keyed("w", {{"N", DB_T_AUTONUM, 8}, {"K", DB_T_TEXT, 25}, {"V", DB_T_NUMBER, 8}}, {{{1, 25}}});
    ASSERT_NE(db, nullptr);
    v = view();
    ASSERT_EQ(vwAddFileSlot(v, db), 1);
    dbRecBufClear(v->vw_files[0]);
    addPos(v, 1);
    n = static_cast<int>(fieldItem(v, 0, 0, 0) - v->vw_items);
    k = static_cast<int>(fieldItem(v, 0, 1, 0) - v->vw_items);
    val = static_cast<int>(fieldItem(v, 0, 2, 0) - v->vw_items);
  }
  void TearDown() override {
    vwStoreHook = nullptr;
    calcStacksReset();
    ViewTest::TearDown();
  }

 public:
  DbHandle* h() { return v->vw_files[0]; }
  // A new record in its own buffer with key and value set through the view.
  void newRecord(DbView* view, int keyItem, int valueItem, const std::string& key, double x) {
    DbHandle* hh = view->vw_files[0];
    ASSERT_EQ(dbRecBufNew(hh), 1);
    vwSetItemValue(view, keyItem, key.c_str(), DB_V_TEXT);
    vwSetItemValue(view, valueItem, &x, DB_V_NUMBER);
  }
  int32_t dataEnd() const { return db->fileState->dataEnd; }
};

TEST_F(WriteBack, ThreeNewRecordsGetConsecutiveCountersInCreationOrder) {
  ASSERT_EQ(storeNew(db, {"", "old", "0"}), 1);  // counter 1 taken
  newRecord(v, k, val, "first", 1);
  newRecord(v, k, val, "second", 2);
  newRecord(v, k, val, "third", 3);
  EXPECT_EQ(h()->curBuf->recNumber, -3);
  ASSERT_EQ(vwWriteRecord(v), 1);
  EXPECT_FALSE(v->vw_flags & DB_VIEW_MODIFIED);
  EXPECT_EQ(h()->fileState->recCount, 4);
  EXPECT_EQ(v->vw_recpos[0], 4);
  for (int r = 2; r <= 4; ++r) {
    ASSERT_EQ(readRec(db, r), 1);
    EXPECT_DOUBLE_EQ(numberOf(db, 0), r);
    EXPECT_DOUBLE_EQ(numberOf(db, 2), r - 1);
  }
  EXPECT_EQ(findKey(db, 1, {"second"}), 3);
  // Trimmed to the current buffer.
  EXPECT_EQ(h()->bufList, h()->curBuf);
  EXPECT_EQ(h()->bufList->next, nullptr);
  EXPECT_EQ(h()->pendingLow, 0);

  // The python3 reader of the stored layout reads the same records.
  if (!havePython()) KORVE_MISSING("python3 missing (package python3)");
  const int recLength = db->recLength;
  dbHandleSave(db);
  dbHandleSave(h());
  int st = 0;
  std::string out = runPython(KORVE_SOURCE_ROOT "/tests/db/data/record_read.py",
                              {path("w.db"), path("w.pix"), std::to_string(recLength)}, &st);
  ASSERT_EQ(st, 0) << out;
  EXPECT_NE(out.find(" 2.0|first|1.0\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" 3.0|second|2.0\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" 4.0|third|3.0\n"), std::string::npos) << out;
}

// The write recomputes calculated items before it stores: a view with one
// stores the computed value, a view without stores the value as set.
TEST_F(WriteBack, CalculatedItemsAreRecomputedBeforeTheStore) {
  struct Case {
    const char* calculation;  // null: none
    double stored;
  };
  int r = 0;
  for (const Case& c : {Case{nullptr, 5}, Case{"40 + 2", 42}}) {
    SCOPED_TRACE(c.calculation ? c.calculation : "none");
    if (c.calculation) {
      ASSERT_EQ(vwTestGiveCalculation(v, 2, c.calculation), 1);
    }
    newRecord(v, k, val, "key" + std::to_string(r), 5);
    ASSERT_EQ(vwWriteRecord(v), 1);
    ++r;
    ASSERT_EQ(readRec(db, r), 1);
    EXPECT_DOUBLE_EQ(numberOf(db, 2), c.stored);
  }
}

TEST_F(WriteBack, ADuplicateUniqueKeyStoresNothing) {
  ASSERT_EQ(storeNew(db, {"", "abcdefghijklmnopqrstuvwxy", "0"}), 1);
  const int32_t count = db->fileState->recCount;
  const int32_t end = dataEnd();
  const std::string keys = fileBytes(path("w.key"), 0, 1 << 16);
  ASSERT_FALSE(keys.empty());
  struct Case {
    std::vector<std::string> keys;
    std::string shown;
  } cases[] = {
      {{"abcdefghijklmnopqrstuvwxy"}, "abcdefghijklmnopqrst"},  // equal to a stored record's, shown cut to 20
      {{"new", "twin", "twin"}, "twin"},                         // two new records between them
  };
  for (const Case& c : cases) {
    boxTexts.clear();
    for (size_t i = 0; i < c.keys.size(); ++i) newRecord(v, k, val, c.keys[i], static_cast<double>(i));
    EXPECT_EQ(vwWriteRecord(v), 0);
    ASSERT_EQ(boxTexts.size(), 1u);
    char want[300];
    std::snprintf(want, sizeof want, text(VWM_DUPLICATE_KEY).c_str(), c.shown.c_str(), "w");
    EXPECT_EQ(boxTexts[0], want);
    EXPECT_EQ(h()->fileState->recCount, count);
    EXPECT_EQ(dataEnd(), end);
    EXPECT_EQ(fileBytes(path("w.key"), 0, 1 << 16), keys);
    // The changes stay for the user to mend.
    EXPECT_TRUE(v->vw_flags & DB_VIEW_MODIFIED);
    EXPECT_LT(h()->curBuf->recNumber, 0);
    dbViewRecRelease(v);
    v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_MODIFIED);
  }
}

TEST_F(WriteBack, AViewWithoutChangeOnlyFlushesItsBuffers) {
  ASSERT_EQ(dbRecBufNew(h()), 1);
  ASSERT_EQ(dbRecBufNew(h()), 1);
  const int32_t end = dataEnd();
  EXPECT_EQ(vwWriteRecord(v), 1);
  EXPECT_EQ(h()->bufList->next, nullptr);
  EXPECT_EQ(dataEnd(), end);
  EXPECT_EQ(db->fileState->recCount, 0);
}

TEST_F(WriteBack, AHeaderHeldElsewherePastTheTimeOutStoresNothing) {
  if (!havePython()) KORVE_MISSING("python3 missing (package python3)");
  multiUserMode = 1;
  int r = -1;
  DbHandle* shared = open("w", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  DbView* sv = view();
  ASSERT_EQ(vwAddFileSlot(sv, shared), 1);
  dbRecBufClear(sv->vw_files[0]);
  ASSERT_TRUE(sv->vw_files[0]->fileState->lockState > 0);
  addPos(sv, 1);
  fieldItem(sv, 0, 0, 0);
  const int sk = static_cast<int>(fieldItem(sv, 0, 1, 0) - sv->vw_items);
  const int sval = static_cast<int>(fieldItem(sv, 0, 2, 0) - sv->vw_items);
  newRecord(sv, sk, sval, "held", 1);
  LockHolder other;
  ASSERT_TRUE(other.start(path("w.db"), {{DB_HEADER_AT, DB_HEADER_SIZE}}));
  messagesClear();
  const int64_t before = clockNow();
  EXPECT_EQ(vwWriteRecord(sv), 0);
  EXPECT_GE(clockNow() - before, SysSettings[SET_RECORD_LOCK_WAIT]);
  EXPECT_EQ(messagesCount(DBM_LOCKED), 1);
  EXPECT_EQ(sv->vw_files[0]->fileState->recCount, 0);
  EXPECT_EQ(sv->vw_files[0]->fileState->hdrLockDepth, 0);
  EXPECT_TRUE(sv->vw_flags & DB_VIEW_MODIFIED);
  EXPECT_EQ(textOf(sv->vw_files[0], 1), "held");
  // Once it is given up the same write goes through.
  other.release();
  EXPECT_EQ(vwWriteRecord(sv), 1);
  EXPECT_EQ(sv->vw_files[0]->fileState->recCount, 1);
}

TEST_F(WriteBack, AFailedStoreInTheSecondFileKeepsTheFirstAndAnswers0) {
  DbHandle* other = keyed("x", {{"A", DB_T_TEXT, 10}}, {});
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(vwAddFileSlot(v, other), 1);
  dbRecBufClear(v->vw_files[1]);
  relations(v);
  const int a = static_cast<int>(fieldItem(v, 1, 0, 0) - v->vw_items);
  newRecord(v, k, val, "mine", 5);
  vwSetItemValue(v, a, "theirs", DB_V_TEXT);
  vwStoreHook = [](DbHandle* hh, DbHdrAccess* acc, int isNew) {
    if (std::strcmp(hh->fileState->stem, "x") == 0) return static_cast<int>(DBM_WRITE);
    return dbRecStore(hh, acc, isNew);
  };
  EXPECT_EQ(vwWriteRecord(v), 0);
  EXPECT_EQ(boxNumbers, std::vector<int>{DBM_WRITE});
  EXPECT_EQ(db->fileState->recCount, 1);
  EXPECT_EQ(other->fileState->recCount, 0);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_MODIFIED);
  EXPECT_LT(v->vw_files[1]->curBuf->recNumber, 0);  // the unstored record is kept
  EXPECT_EQ(textOf(v->vw_files[1], 0), "theirs");
  vwStoreHook = nullptr;
  EXPECT_EQ(vwWriteRecord(v), 1);
  EXPECT_EQ(db->fileState->recCount, 1);
  EXPECT_EQ(other->fileState->recCount, 1);
}

// What the store hook does before the store: 0 nothing, 1 adds betweenKey
// to the key file for record 900 + case, 2 searches betweenKey.
int betweenKind = 0;
const char* betweenKey = "";
int betweenCase = 0;
bool searchedSeen = false;

// Between the check of a new record's unique key and its store the key file
// may change or be searched for another key: the store still puts the
// record's own key in its place among the others, and refuses a key that
// came in meanwhile. With nothing between, the store is told that the key
// was searched.
TEST_F(WriteBack, AStoreHeedsWhatHappenedToTheKeyFileSinceTheCheck) {
  ASSERT_EQ(dbLockFile(db), 0);  // unshared: the place a search found can be kept
  for (const char* key : {"b", "d", "f"}) ASSERT_EQ(storeNew(db, {"", key, "0"}), 1);
  const struct Case {
    const char* what;
    int kind;
    const char* between;
    const char* key;
    const char* later;  // a second new record of the same write
    int stored;
  } cases[] = {
      {"nothing between", 0, "", "c1", nullptr, 1},
      {"a key added before it", 1, "c0", "c5", nullptr, 1},
      {"its own key added", 1, "c7", "c7", nullptr, 0},
      {"another key searched", 2, "a", "c9", nullptr, 1},
      {"two new records", 0, "", "g2", "g1", 1},
  };
  vwStoreHook = [](DbHandle* hh, DbHdrAccess* acc, int isNew) {
    searchedSeen = dbKeysSearchedRecord == hh->curBuf;
    CtIndexContext* ctx = ctGlobalContext;
    uint8_t key[CT_KEY_BUF] = {};
    const void* values[1] = {betweenKey};
    const uint8_t types[1] = {DB_T_TEXT}, states[1] = {DB_V_TEXT};
    ctKeyAssemble(values, types, states, hh, hh->keyDefs, key, 0);
    ctx->curHandle = hh;
    ctx->curKeyDef = hh->keyDefs;
    ctx->partial = 0;
    if (betweenKind == 1) {
      EXPECT_EQ(ctAddKey(ctx, hh->keyDefs->keyNumber, key, 900 + betweenCase), 0);
    } else if (betweenKind == 2) {
      EXPECT_EQ(ctSearchEqual(ctx, hh->keyDefs->keyNumber, key), 0);
    }
    return dbRecStore(hh, acc, isNew);
  };
  std::vector<std::pair<std::string, int32_t>> want = {{"b", 1}, {"d", 2}, {"f", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    betweenKind = c.kind;
    betweenKey = c.between;
    betweenCase = static_cast<int>(&c - cases);
    boxNumbers.clear();
    newRecord(v, k, val, c.key, 1);
    if (c.later) newRecord(v, k, val, c.later, 2);
    const int32_t count = db->fileState->recCount;
    EXPECT_EQ(vwWriteRecord(v), c.stored);
    EXPECT_EQ(dbKeysSearchedRecord, nullptr);
    if (c.kind == 0 && !c.later) {
      EXPECT_TRUE(searchedSeen);  // the store of any other record forgets it
    }
    if (c.kind == 1) want.emplace_back(c.between, 900 + betweenCase);
    if (c.stored) {
      EXPECT_EQ(db->fileState->recCount, count + (c.later ? 2 : 1));
      want.emplace_back(c.key, count + 1);
      if (c.later) want.emplace_back(c.later, count + 2);
    } else {
      EXPECT_EQ(boxNumbers, std::vector<int>{CTM_PRESENT});
      EXPECT_EQ(db->fileState->recCount, count);
      dbViewRecRelease(v);
      v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_MODIFIED);
    }
  }
  for (const auto& [key, rec] : want) {
    EXPECT_EQ(findKey(db, 1, {key}), rec) << key;
  }
  // Every key in order, once.
  CtIndexContext* ctx = ctGlobalContext;
  ctx->curHandle = db;
  ctx->curKeyDef = db->keyDefs;
  uint8_t out[CT_KEY_BUF] = {};
  std::string last;
  size_t n = 0;
  for (int32_t r = ctSearchFirst(ctx, db->keyDefs->keyNumber, out); r; r = ctNext(ctx, db->keyDefs->keyNumber, out, out)) {
    const std::string key(reinterpret_cast<const char*>(out));
    EXPECT_LT(last, key);
    last = key;
    ++n;
  }
  EXPECT_EQ(n, want.size());
}

}  // namespace vwwrite_test
