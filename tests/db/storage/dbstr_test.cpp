// Counted strings and file re-creation.
#include <gtest/gtest.h>

#include <string>

#include "core/mem.h"
#include "db/storage/dbstr.h"
#include "storage_support.h"

namespace {

FileRec named(const std::string& p) {
  FileRec f{};
  f.handle = -1;
  fileBuildName(p.c_str(), 3, nullptr, &f);
  return f;
}

}  // namespace

TEST_F(DbStorageTest, CountedStringsRoundTripAndRefuseWhatTheyCannotHold) {
  FileRec f = named(path("s.dfs"));
  ASSERT_EQ(fileCreate(&f), 1);
  const std::string longest(DB_STR_MAX, 'x');
  EXPECT_EQ(dbStrWrite(nullptr, &f), 1);
  EXPECT_EQ(dbStrWrite("Kunde~Ort", &f), 1);
  EXPECT_EQ(dbStrWrite(longest.c_str(), &f), 1);
  const std::string tooLong(DB_STR_MAX + 1, 'y');
  EXPECT_EQ(dbStrWrite(tooLong.c_str(), &f), 0);  // never written with a wrapped length
  fileClose(&f);
  std::string bytes = get(path("s.dfs"));
  ASSERT_EQ(bytes.size(), 2 + 2 + 9 + 2 + longest.size());
  EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\x09\0", 4));

  ASSERT_EQ(fileOpen(&f, FM_READ), 1);
  char* text = nullptr;
  EXPECT_EQ(dbStrRead(&text, &f), 0);
  EXPECT_STREQ(text, "");
  memFree(&text);
  EXPECT_EQ(dbStrRead(&text, &f), 9);
  EXPECT_STREQ(text, "Kunde~Ort");
  memFree(&text);
  EXPECT_EQ(dbStrRead(&text, &f), DB_STR_MAX);
  EXPECT_EQ(std::string(text), longest);
  memFree(&text);
  EXPECT_EQ(dbStrRead(&text, &f), -1);  // the end
  EXPECT_EQ(text, nullptr);
  fileClose(&f);

  struct Bad {
    const char* what;
    std::string bytes;
  };
  const Bad bad[] = {
      {"the file ends after the first length byte", std::string("\x05", 1)},
      {"a negative length", std::string("\xFF\xFF" "abc", 5)},
      {"fewer characters than the length", std::string("\x05\0" "abc", 5)},
  };
  for (const Bad& b : bad) {
    put(path("b.dfs"), b.bytes);
    FileRec g = named(path("b.dfs"));
    ASSERT_EQ(fileOpen(&g, FM_READ), 1);
    EXPECT_EQ(dbStrRead(&text, &g), -1) << b.what;
    EXPECT_EQ(text, nullptr) << b.what;
    fileClose(&g);
  }
}

TEST_F(DbStorageTest, RecreatingEmptiesOrCreatesAFileInItsMode) {
  // An existing file re-created exclusively is emptied; its exclusive open is
  // all the lock it needs.
  put(path("a.idx"), "old contents");
  FileRec a = named(path("a.idx"));
  ASSERT_EQ(dbFileTruncCreate(&a, nullptr, FM_RW_EXCL), 1);
  EXPECT_EQ(a.mode, FM_RW_EXCL);
  EXPECT_EQ(get(path("a.idx")), "");
  fileClose(&a);

  // Shared, it is locked as a whole.
  put(path("b.idx"), "old contents");
  FileRec b = named(path("b.idx"));
  ASSERT_EQ(dbFileTruncCreate(&b, nullptr, FM_RW_SHARED), 1);
  EXPECT_EQ(b.mode, FM_RW_SHARED);
  EXPECT_TRUE(b.flags & FILE_LOCK_HELD);
  EXPECT_TRUE(regionLockedElsewhere(path("b.idx"), 0, 1));
  EXPECT_EQ(fileWrite(3, "new", &b), 1);

  // A file already open is only cut: its mode stays.
  ASSERT_EQ(dbFileTruncCreate(&b, nullptr, FM_RW_EXCL), 1);
  EXPECT_EQ(b.mode, FM_RW_SHARED);
  EXPECT_EQ(get(path("b.idx")), "");
  fileClose(&b);
  EXPECT_FALSE(regionLockedElsewhere(path("b.idx"), 0, 1));

  // A missing file is created, then reopened in the mode asked for.
  FileRec c = named(path("c.idx"));
  ASSERT_EQ(dbFileTruncCreate(&c, &c, FM_RW_SHARED), 1);
  EXPECT_TRUE(exists(path("c.idx")));
  EXPECT_EQ(c.mode, FM_RW_SHARED);
  fileClose(&c);
}
