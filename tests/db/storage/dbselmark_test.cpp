// Writing selection files: the header's byte places, the padded files of a
// query's run (dbSelCreate, dbSelFinish) and their refusals, and the marking
// run's entries written block by block: toggles, compaction, undo, the
// blocks of the 113th and 241st entries, the damaged counts it refuses
// before touching the file, and look-ups that read nothing from the file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "db/storage/dbsel.h"
#include "db/storage/dbview.h"
#include "selection_support.h"
#include "storage_support.h"

namespace dbselmark_test {

int32_t le32At(const std::string& s, size_t at) {
  return static_cast<int32_t>(memGetLong(reinterpret_cast<const uint8_t*>(s.data()) + at));
}

// A selection file of the marking run's layout: 64-byte header, entries
// from 64, zero-padded to whole 512-byte blocks.
std::string markBytes(int32_t count, const std::string& stem, const std::vector<int32_t>& entries) {
  size_t size = 64 + 4 * entries.size();
  size = (size + 511) / 512 * 512;
  std::string s(size, '\0');
  const auto u = static_cast<uint32_t>(count);
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
  s.replace(4, stem.size(), stem);
  s.replace(28, 8, "01/02/03");
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto e = static_cast<uint32_t>(entries[i]);
    for (int b = 0; b < 4; ++b) s[64 + 4 * i + static_cast<size_t>(b)] = static_cast<char>((e >> (8 * b)) & 0xFF);
  }
  return s;
}

int failingWrite(long, long, const void*, FileRec*) { return 0; }

class DbSelMark : public DbStorageTest {
 protected:
  FileRec file{};
  void SetUp() override {
    DbStorageTest::SetUp();
    file.handle = -1;
  }
  void TearDown() override {
    dbSelRunEnd();
    dbSelPwrite = filePwrite;
    if (file.flags & FILE_OPEN) fileClose(&file);
    dbViewList = nullptr;
    DbStorageTest::TearDown();
  }
  // Opens name (made from bytes when given) for reading and writing.
  bool openFile(const std::string& name, const std::string* bytes = nullptr) {
    if (bytes) put(path(name), *bytes);
    std::snprintf(file.path, sizeof file.path, "%s", path(name).c_str());
    return fileOpen(&file, FM_RW_EXCL) != 0;
  }
};

}  // namespace dbselmark_test

using namespace dbselmark_test;

TEST(DbSelHeaderLayout, FieldsSitAtTheirOffsets) {
  DbSelHeader h{};
  h.sh_count = 0x01020304;
  std::strcpy(h.sh_dbname, "Lieferantenlis");
  std::strcpy(h.sh_creator, "querynow");
  std::strcpy(h.sh_date, "12/15/2026");
  uint8_t b[DB_SEL_HEADER];
  dbSelHeaderPack(&h, b);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(b[3], 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 4)), "Lieferantenlis");
  EXPECT_EQ(b[18], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 19)), "querynow");
  EXPECT_EQ(b[27], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 28)), "12/15/2026");
  EXPECT_EQ(b[63], 0);
  DbSelHeader back{};
  dbSelHeaderUnpack(b, &back);
  EXPECT_EQ(back.sh_count, h.sh_count);
  EXPECT_STREQ(back.sh_dbname, h.sh_dbname);
  EXPECT_STREQ(back.sh_creator, h.sh_creator);
  EXPECT_STREQ(back.sh_date, h.sh_date);
}

TEST(DbSelHeaderLayout, BlocksOfEntries) {
  struct Case {
    int32_t n, block;
  };
  const Case cases[] = {{1, 1}, {112, 1}, {113, 2}, {240, 2}, {241, 3}, {368, 3}, {369, 4}};
  for (const Case& c : cases) EXPECT_EQ(dbSelBlockNo(c.n), c.block) << c.n;
  EXPECT_EQ(dbSelBlocksInUse(0), 1);
  EXPECT_EQ(dbSelBlocksInUse(112), 1);
  EXPECT_EQ(dbSelBlocksInUse(113), 2);
}

// A query's file: header, positions written by the caller, padding to the
// next 512 bytes (a whole block when the end is aligned).
TEST_F(DbSelMark, QueryFilesArePaddedToWholeBlocks) {
  struct Case {
    int positions;
    long length;
  };
  const Case cases[] = {{0, 512}, {112, 1024}, {113, 1024}, {240, 1536}};
  for (const Case& c : cases) {
    FileRec f{};
    f.handle = -1;
    const std::string p = path("q" + std::to_string(c.positions) + ".idx");
    std::snprintf(f.path, sizeof f.path, "%s", p.c_str());
    char name[FILE_PATH_MAX];
    DbSelHeader h{};
    std::strcpy(h.sh_creator, "querynow");
    ASSERT_EQ(dbSelCreate(1, name, &h, &f), 0) << c.positions;
    EXPECT_EQ(std::string(name), p);
    std::strcpy(h.sh_dbname, "people");
    for (int i = 1; i <= c.positions; ++i) {
      uint8_t b[4];
      memPutLong(b, i * 3);
      ASSERT_EQ(fileWrite(4, b, &f), 1);
    }
    h.sh_count = c.positions;
    ASSERT_EQ(dbSelFinish(&h, &f), 1);
    const std::string s = get(p);
    ASSERT_EQ(static_cast<long>(s.size()), c.length) << c.positions;
    EXPECT_EQ(le32At(s, 0), c.positions);
    EXPECT_EQ(s.substr(4, 7), std::string("people\0", 7));
    EXPECT_EQ(s.substr(19, 9), std::string("querynow\0", 9));
    EXPECT_NE(s[28], 0);  // today's date
    for (int i = 1; i <= c.positions; ++i) ASSERT_EQ(le32At(s, 60 + 4 * static_cast<size_t>(i)), i * 3) << i;
    for (size_t at = 64 + 4 * static_cast<size_t>(c.positions); at < s.size(); ++at) ASSERT_EQ(s[at], 0) << at;
  }
  // The 113th position lies at 512, the first entry of block 2.
  EXPECT_EQ(le32At(get(path("q113.idx")), 512), 113 * 3);
}

TEST_F(DbSelMark, QueryFileRefusals) {
  // A view ordered by a selection of that name keeps it.
  DbView v{};
  FileRec shared{};
  v.vw_order.kind = DB_ORDER_SELECTION;
  v.vw_order.selFile = &shared;
  std::strcpy(v.vw_order.selName, "RESULT");
  dbViewList = &v;
  FileRec f{};
  f.handle = -1;
  std::snprintf(f.path, sizeof f.path, "%s", path("result.idx").c_str());
  char name[FILE_PATH_MAX];
  DbSelHeader h{};
  EXPECT_EQ(dbSelCreate(1, name, &h, &f), DBM_SEL_IN_USE);
  EXPECT_FALSE(exists(path("result.idx")));
  dbViewList = nullptr;
  // A folder that is not there: the file cannot be made.
  std::snprintf(f.path, sizeof f.path, "%s", path("none/result.idx").c_str());
  EXPECT_EQ(dbSelCreate(0, name, &h, &f), DBM_SEL_OPEN);
  // The header cannot be written: the file is deleted.
  std::snprintf(f.path, sizeof f.path, "%s", path("broken.idx").c_str());
  dbSelPwrite = failingWrite;
  EXPECT_EQ(dbSelCreate(1, name, &h, &f), DBM_SEL_QUERY_WRITE);
  EXPECT_FALSE(exists(path("broken.idx")));
  // Finishing fails: deleted, 2105 shown.
  dbSelPwrite = filePwrite;
  std::snprintf(f.path, sizeof f.path, "%s", path("late.idx").c_str());
  ASSERT_EQ(dbSelCreate(0, name, &h, &f), 0);
  dbSelPwrite = failingWrite;
  messagesClear();
  EXPECT_EQ(dbSelFinish(&h, &f), 0);
  EXPECT_EQ(messagesCount(DBM_SEL_QUERY_WRITE), 1);
  EXPECT_FALSE(exists(path("late.idx")));
}

// F7 on a marked record marks it for removal; F7 again adds it at the end.
TEST_F(DbSelMark, ToggleTwiceKeepsTheRecordOnceAtTheEnd) {
  const std::string bytes = markBytes(0, "people", {});
  ASSERT_TRUE(openFile("t.idx", &bytes));
  ASSERT_EQ(dbSelRunBegin(&file, 0, 10, 1), 1);
  for (int32_t p : {5, 7, 5}) ASSERT_EQ(dbSelToggle(p, &file), 1);
  EXPECT_EQ(dbSelRunIndex(5), -1);
  EXPECT_EQ(le32At(get(path("t.idx")), 64), -5);  // written through at once
  ASSERT_EQ(dbSelToggle(5, &file), 1);
  EXPECT_EQ(dbSelRunIndex(5), 16 + 2);
  EXPECT_EQ(dbSelCompact(&file), 2);
  const std::string s = get(path("t.idx"));
  EXPECT_EQ(s.size(), 512u);
  EXPECT_EQ(le32At(s, 64), 7);
  EXPECT_EQ(le32At(s, 68), 5);
  EXPECT_EQ(le32At(s, 72), 0);
}

TEST_F(DbSelMark, MarkedEntriesFillTheBlocksInTurn) {
  const std::string bytes = markBytes(0, "people", {});
  ASSERT_TRUE(openFile("big.idx", &bytes));
  ASSERT_EQ(dbSelRunBegin(&file, 0, 1000, 1), 1);
  for (int32_t p = 1; p <= 241; ++p) ASSERT_EQ(dbSelToggle(p, &file), 1);
  const std::string s = get(path("big.idx"));
  EXPECT_EQ(s.size(), 1536u);
  EXPECT_EQ(le32At(s, 64 + 4 * 111), 112);
  EXPECT_EQ(le32At(s, 512), 113);
  EXPECT_EQ(le32At(s, 1024), 241);
  EXPECT_EQ(dbSelRunIndex(113), 0);
  EXPECT_EQ(dbSelRunIndex(241), 0);
  // Removing the first 112 compacts the rest to the front; the third block
  // keeps its old contents after the zeros of the kept entries' last block.
  for (int32_t p = 1; p <= 112; ++p) ASSERT_EQ(dbSelToggle(p, &file), 1);
  EXPECT_EQ(dbSelCompact(&file), 129);
  const std::string c = get(path("big.idx"));
  EXPECT_EQ(le32At(c, 64), 113);
  EXPECT_EQ(le32At(c, 512), 225);
  EXPECT_EQ(le32At(c, 512 + 4 * 16), 241);
  EXPECT_EQ(le32At(c, 512 + 4 * 17), 0);
  EXPECT_EQ(le32At(c, 1024), 241);  // not shortened
}

// Escape: the old entries and count come back byte for byte.
TEST_F(DbSelMark, UndoRestoresTheOldEntries) {
  std::vector<int32_t> old;
  for (int32_t p = 1; p <= 120; ++p) old.push_back(p * 2);
  const std::string bytes = markBytes(120, "people", old);
  ASSERT_TRUE(openFile("u.idx", &bytes));
  ASSERT_EQ(dbSelRunBegin(&file, 120, 1000, 0), 1);
  for (int32_t p : {2, 240, 3, 5, 2}) ASSERT_EQ(dbSelToggle(p, &file), 1);
  EXPECT_NE(get(path("u.idx")), bytes);
  ASSERT_EQ(dbSelRunUndo(&file), 1);
  EXPECT_EQ(dbSelRunCount(), 120);
  EXPECT_EQ(get(path("u.idx")), bytes);
}

// Counts the header cannot have: refused before a byte is read or written.
TEST_F(DbSelMark, DamagedCountsAreRefusedUntouched) {
  struct Case {
    const char* what;
    int32_t count;
    int32_t records;
  };
  const std::string bytes = markBytes(3, "people", {1, 2, 3});
  const Case cases[] = {
      {"negative", -1, 10},
      {"above the records", 11, 10},
      {"past the file's blocks", 200, 1000},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(openFile("d.idx", &bytes));
    messagesClear();
    EXPECT_EQ(dbSelRunBegin(&file, c.count, c.records, 0), 0) << c.what;
    EXPECT_EQ(messagesCount(DBM_SEL_BAD), 1) << c.what;
    EXPECT_EQ(dbSelRunActive(), 0);
    fileClose(&file);
    EXPECT_EQ(get(path("d.idx")), bytes) << c.what;
  }
}

// During the run a look-up answers from memory: with the file's descriptor
// gone, every answer is still right.
TEST_F(DbSelMark, LookUpsReadNothingFromTheFile) {
  std::vector<int32_t> entries;
  for (int32_t p = 1; p <= 100000; ++p) entries.push_back(100001 - p);
  const std::string bytes = markBytes(100000, "people", entries);
  ASSERT_TRUE(openFile("h.idx", &bytes));
  ASSERT_EQ(dbSelRunBegin(&file, 100000, 100000, 0), 1);
  const int32_t fd = file.handle;
  file.handle = -1;
  for (int32_t k : {1, 112, 113, 50000, 100000}) EXPECT_EQ(dbSelRunIndex(100001 - k), dbSelIndexOf(k)) << k;
  EXPECT_EQ(dbSelRunIndex(100001), -1);
  file.handle = fd;
}
