// The storage layer's own index calls: a database whose key file was made as
// the key command makes it opens through the definition read, finds its keys
// and closes through the handle close, with the real index layer behind
// dbIndex as the program's wiring puts it there (not the fake the other
// storage tests use).
#include <gtest/gtest.h>

#include "core/mem.h"
#include "db/storage/ctindex.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "storage_support.h"

TEST_F(DbStorageTest, ADatabaseOpensAndClosesItsKeyFileThroughTheIndexLayer) {
  dbIndex = ctIndexCalls;

  int ok = 0;
  DbHandle* h = create("w", {{"NAME", DB_T_TEXT, 10}, {"N", DB_T_NUMBER, 8}}, 0, {}, FM_RW_SHARED, &ok);
  ASSERT_EQ(ok, 1);
  DbFileState* fs = h->fileState;
  ASSERT_EQ(dbLockFile(h), 0);
  // The key command: a key definition, then the key file with its first keys.
  DbKeyDef* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
  k->segCount = 1;
  k->segLengths[0] = 10;
  k->suffixLength = 4;
  h->keyDefs = k;
  h->fields[0].flags |= DB_FIELD_KEYED;
  fs->keyCount = 1;
  fs->defChanged = 1;
  int base = ctSlotOpen(&ctGlobalContext, h);
  ASSERT_NE(base, 0);
  ASSERT_EQ(ctIndexCreate(ctGlobalContext, base, fs->dataPath, 10, 0, 14, 2048, 2), 0);
  k->keyNumber = static_cast<int16_t>(base);
  ctGlobalContext->curHandle = h;
  ctGlobalContext->curKeyDef = k;
  const char* names[] = {"pear", "apple", "quince"};
  for (int i = 0; i < 3; ++i) {
    uint8_t key[16] = {};
    std::snprintf(reinterpret_cast<char*>(key), sizeof key, "%s", names[i]);
    ASSERT_EQ(ctAddKey(ctGlobalContext, base, key, i + 1), 0);
  }
  close(h);
  EXPECT_EQ(get(path("w.key"))[16], 0);  // flushed by the close

  int r = -1;
  h = open("w", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  ASSERT_NE(h->keyDefs, nullptr);
  EXPECT_EQ(h->keyDefs->keyNumber, h->fileState->keySlot);
  EXPECT_EQ(h->indexCtx, ctGlobalContext);
  ctGlobalContext->curHandle = h;
  ctGlobalContext->curKeyDef = h->keyDefs;
  uint8_t out[16];
  EXPECT_EQ(ctSearchFirst(ctGlobalContext, h->keyDefs->keyNumber, out), 2);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "apple");
  EXPECT_EQ(ctNext(ctGlobalContext, h->keyDefs->keyNumber, out, out), 1);
  EXPECT_EQ(ctNext(ctGlobalContext, h->keyDefs->keyNumber, out, out), 3);
  close(h);
  EXPECT_EQ(ctGlobalContext, nullptr);  // the last handle gave the context back

  // A key file that is not one: the open answers the index layer's message.
  put(path("w.key"), std::string(64, '\0'));
  h = open("w", FM_RW_SHARED, &r);
  EXPECT_EQ(r, 2272);
  close(h);
  ctSlotClose(&ctGlobalContext, 0);
}
