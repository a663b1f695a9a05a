// Reading selection files: the header check, the entry lookup through the
// block buffer, and what a damaged file can and cannot do to a view.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "db/storage/dbsel.h"
#include "db/storage/dbview.h"
#include "selection_support.h"
#include "storage_support.h"

namespace {

// A database handle as far as the selection reader looks at it.
struct FakeDb {
  DbFileState fs{};
  DbHandle h{};
  // The handle points at the fs of this same object, so a copied FakeDb would still refer to the
  // original's fs. The stem is copied without a length check and has to fit fs.stem.
  FakeDb(int32_t records, const char* stem) {
    fs.recCount = records;
    std::strcpy(fs.stem, stem);
    h.fileState = &fs;
  }
};

class DbSelTest : public DbStorageTest {
 protected:
  DbViewOrder order{};
  // Runs after a failed ASSERT too, so a test may stop anywhere without giving back the buffer or
  // the file itself.
  void TearDown() override {
    memFree(&order.buffer);
    dbSelClose(&order.selFile);
    DbStorageTest::TearDown();
  }
  // Writes the bytes as name.idx and opens it with its header read for db.
  bool load(const std::string& bytes, FakeDb& db, const char* name = "auswahl") {
    put(path(std::string(name) + ".idx"), bytes);
    return dbSelOpen(&order, path(name).c_str()) && dbSelHeaderRead(&order, &db.h);
  }
};

}  // namespace

TEST(DbSelLayout, EntriesFillBlocksAfterTheHeader) {
  struct Case {
    int32_t k, block, index;
  };
  const Case cases[] = {{1, 0, 16}, {112, 0, 127}, {113, 1, 0}, {240, 1, 127}, {241, 2, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(dbSelBlockOf(c.k), c.block) << c.k;
    EXPECT_EQ(dbSelIndexOf(c.k), c.index) << c.k;
    // The 64-byte header takes the place of 16 entries, so entry 113 lies at 4 * (113 + 15) = 512,
    // which is block 1, index 0.
    EXPECT_EQ(4 * (c.k + 15), c.block * DB_SEL_BLOCK + 4 * c.index) << c.k;  // its file offset
  }
}

TEST(DbSelLayout, HeaderChecksCountAndDatabase) {
  struct Case {
    const char* what;
    std::string bytes;
    int32_t records;
    const char* stem;
    int want;
  };
  std::string unended = selectionBytes(3, "Kunden", {1, 2, 3});
  // Covers bytes 4 to 18, the whole name field with its closing zero.
  std::memset(&unended[4], 'x', 15);  // no zero byte ends the name
  // A count equal to the records is still accepted. Stems are compared over 14 characters without
  // regard to case, but not as prefixes: Kunde does not pass for Kunden.
  const Case cases[] = {
      {"fits", selectionBytes(3, "Kunden", {3, 1, 2}), 3, "Kunden", 0},
      {"empty selection", selectionBytes(0, "Kunden", {}), 0, "Kunden", 0},
      {"other letter case", selectionBytes(3, "KUNDEN", {1, 2, 3}), 5, "kunden", 0},
      {"long stem kept to 14", selectionBytes(1, "Lieferantenlis", {1}), 5, "Lieferantenliste", 0},
      {"count above the records", selectionBytes(6, "Kunden", {1, 2, 3, 4, 5, 6}), 5, "Kunden", DBM_SEL_BAD},
      {"negative count", selectionBytes(-1, "Kunden", {}), 5, "Kunden", DBM_SEL_BAD},
      {"unended name", unended, 5, "Kunden", DBM_SEL_BAD},
      {"another database", selectionBytes(3, "Artikel", {1, 2, 3}), 5, "Kunden", DBM_SEL_OTHER},
      {"a longer stem of another", selectionBytes(3, "Kunde", {1, 2, 3}), 5, "Kunden", DBM_SEL_OTHER},
  };
  for (const Case& c : cases) {
    // No row holds -7, so an accepted header must have stored its own count.
    int32_t count = -7;
    EXPECT_EQ(dbSelHeaderDecode(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.records, c.stem, &count), c.want)
        << c.what;
    if (c.want == 0) {
      EXPECT_EQ(count, *reinterpret_cast<const int32_t*>(c.bytes.data())) << c.what;
    }
  }
}

TEST_F(DbSelTest, LooksUpEntriesAcrossBlocks) {
  FakeDb db(1000, "Kunden");
  std::vector<int32_t> entries;
  // The values fall from 997 to 100 without repeats, so a look-up in the wrong slot or block gives
  // a wrong number.
  for (int k = 1; k <= 300; ++k) entries.push_back(1000 - 3 * k);
  ASSERT_TRUE(load(selectionBytes(300, "Kunden", entries), db));
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(order.count, 300);
  // Out of order on purpose: each change of block reads that block again.
  for (int k : {1, 112, 113, 300, 2, 241, 240, 113, 1}) {
    EXPECT_EQ(dbSelPosition(&order, k, 1000), 1000 - 3 * k) << k;
    // The buffer's first four bytes hold the loaded block's number plus one: 2 for entry 113 in
    // block 1. Zero is left to mean that no block is loaded.
    int32_t tag;
    std::memcpy(&tag, order.buffer, 4);
    EXPECT_EQ(tag, dbSelBlockOf(k) + 1) << k;
  }
}

TEST_F(DbSelTest, RefusedFilesShowTheirMessageAndKeepNothing) {
  FakeDb db(5, "Kunden");
  struct Case {
    const char* what;
    std::string bytes;  // empty: no file written
    int msg;
  };
  const Case cases[] = {
      {"missing", "", DBM_SEL_MISSING},
      {"count above the records", selectionBytes(6, "Kunden", {1, 2, 3, 4, 5, 5}), DBM_SEL_BAD},
      {"another database", selectionBytes(2, "Artikel", {1, 2}), DBM_SEL_OTHER},
      {"shorter than its header", std::string("\x02\0\0\0Kunden", 10), DBM_SEL_BAD},
  };
  for (const Case& c : cases) {
    messagesClear();
    // The row's index gives each case its own file name, so the missing file cannot be found under
    // a name written by another row.
    const std::string name = std::string("sel") + std::to_string(&c - cases);
    if (!c.bytes.empty()) put(path(name + ".idx"), c.bytes);
    const int opened = dbSelOpen(&order, path(name).c_str());
    EXPECT_EQ(opened, c.msg == DBM_SEL_MISSING ? 0 : 1) << c.what;
    if (opened) {
      EXPECT_EQ(dbSelHeaderRead(&order, &db.h), 0) << c.what;
    }
    EXPECT_EQ(order.buffer, nullptr) << c.what;
    ASSERT_EQ(messages().size(), 1u) << c.what;
    EXPECT_EQ(messages()[0].number, c.msg) << c.what;
    // The same order serves the next row, so its file is closed first.
    dbSelClose(&order.selFile);
  }
}

TEST_F(DbSelTest, DamagedEntriesNeverNameAPendingRowOrAMissingRecord) {
  FakeDb db(5, "Kunden");
  // Loading succeeds because the header check looks at the count, not at the entries; those are
  // judged at each look-up.
  ASSERT_TRUE(load(selectionBytes(5, "Kunden", {0, -2, 6, 4, 2147483647}), db));
  const int32_t want[] = {0, 0, 0, 4, 0};
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(dbSelPosition(&order, k, 5), want[k - 1]) << k;
  // Positions outside 1 to 5 give 0 as well. The largest one would overflow if 15 were added
  // before the range check.
  for (int32_t k : {0, -1, 6, -2147483647 - 1, 2147483647}) EXPECT_EQ(dbSelPosition(&order, k, 5), 0) << k;
}

TEST_F(DbSelTest, AnUnreadableBlockAnswersNoRecordAndIsReadAgainLater) {
  FakeDb db(500, "Kunden");
  std::vector<int32_t> entries(200, 7);
  std::string bytes = selectionBytes(200, "Kunden", entries);
  // Leaves 100 bytes of block 1, up to entry 137. Entry 150 would start at 4 * 165 = 660, past the
  // end at 612.
  ASSERT_TRUE(load(bytes.substr(0, DB_SEL_BLOCK + 100), db));  // block 1 cut short
  EXPECT_EQ(dbSelPosition(&order, 150, 500), 0);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(order.buffer), 0);  // no block counts as loaded
  // Block 0 is whole, so the failed read must not spoil look-ups there.
  EXPECT_EQ(dbSelPosition(&order, 5, 500), 7);
  put(path("auswahl.idx"), bytes);  // the file is whole again
  // Found without opening the selection again: the failure was not remembered.
  EXPECT_EQ(dbSelPosition(&order, 150, 500), 7);
}
