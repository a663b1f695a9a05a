// A database through the document header, cipher, password prompt and key
// files the program's wiring gives the storage (not the fakes of the other
// storage tests): a new data file begins with the database module's
// kind-49 header; a protected database keeps its definitions and the data
// part of its records enciphered, reads back with the right password typed
// at the prompt and answers 2213 after three wrong ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../common/scratch.h"
#include "../commands/screen_support.h"
#include "app/glue.h"
#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/pwkey.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "supervisor/base/state.h"
#include "tests/common/need_tool.h"

namespace {

std::vector<int> shown;

class DbWiredStorage : public DbScreenTest {
 protected:
  Scratch dir;
  const char* savedInstall = nullptr;
  void SetUp() override {
    DbScreenTest::SetUp();
    pwRounds = 1000;  // derivations are slow under the sanitizers
    savedInstall = sysInstallPath;
    sysInstallPath = KORVE_BUILD_ROOT "/";  // the cipher's table in the resource file
    enCipherUnload();
    ndvInstall();
    appDocInstall();
    appDbStorageInstall();
    shown.clear();
    dbUp.message = [](int number, int, const char*) { shown.push_back(number); };
  }
  void TearDown() override {
    while (dbHandleList) close(dbHandleList);
    ctSlotClose(&ctGlobalContext, 0);
    dbStorageCallsReset();
    docUpcallsReset();
    fileHooksReset();
    multiUserMode = 0;
    enCipherUnload();
    sysInstallPath = savedInstall;
    pwRounds = PW_ROUNDS;
    DbScreenTest::TearDown();
  }
  static void close(DbHandle* h) {
    dbHandleClose(h);
    memFree(&h);
  }
  static void type(const std::string& text) {
    for (char c : text) feed(static_cast<unsigned char>(c));
    feed(749);  // Enter
  }
  // A new database as the creating commands make one: fields N (text 20) and
  // V (number), a unique key on N.
  DbHandle* create(const std::string& name) {
    DbHandle* h = dbHandleCreate((dir / name).c_str(), DB_STORE_OWN, 0);
    DbFileState* fs = h->fileState;
    EXPECT_EQ(fileCreate(&fs->dataFile), 1);
    fs->fieldCount = 2;
    h->fields = static_cast<DbFieldDef*>(memAllocZero(2 * sizeof(DbFieldDef)));
    h->fields[0] = {20, 0, DB_T_TEXT, 0, "N"};
    h->fields[1] = {8, 0, DB_T_NUMBER, 0, "V"};
    EXPECT_EQ(dbDefReread(h, FM_RW_SHARED, nullptr), 1);
    // The key command: its definition, then the key file.
    EXPECT_EQ(dbLockFile(h), 0);
    DbKeyDef* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
    k->segCount = 1;
    k->segLengths[0] = 20;
    k->suffixLength = 4;
    h->keyDefs = k;
    h->fields[0].flags |= DB_FIELD_KEYED;
    fs->keyCount = 1;
    fs->defChanged = 1;
    int base = ctSlotOpen(&ctGlobalContext, h);
    EXPECT_NE(base, 0);
    EXPECT_EQ(ctIndexCreate(ctGlobalContext, base, fs->dataPath, 20, 0, 14, 2048, 2), 0);
    k->keyNumber = static_cast<int16_t>(base);
    return h;
  }
  DbHandle* open(const std::string& name, int* r) {
    DbHandle* h = dbHandleCreate((dir / name).c_str(), DB_STORE_OWN, 0);
    *r = dbDefRead(h, FM_RW_SHARED, nullptr);
    return h;
  }
  static int store(DbHandle* h, const char* n, double v) {
    dbRecBufClear(h);
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[0].offset), 21, "%s", n);
    h->curBuf->states[0] = DB_V_TEXT;
    std::memcpy(h->curBuf->data + h->fields[1].offset, &v, 8);
    h->curBuf->states[1] = DB_V_NUMBER;
    return dbRecWrite(h, 1);
  }
  static int32_t find(DbHandle* h, const char* n) {
    uint8_t key[CT_KEY_BUF] = {};
    std::snprintf(reinterpret_cast<char*>(key), 21, "%s", n);
    ctGlobalContext->curHandle = h;
    ctGlobalContext->curKeyDef = h->keyDefs;
    ctGlobalContext->partial = 0;
    return ctSearchEqual(ctGlobalContext, h->keyDefs->keyNumber, key);
  }
};

TEST_F(DbWiredStorage, AProtectedDatabaseThroughTheProgramsHeaderAndCipher) {
  if (!exists(KORVE_BUILD_ROOT "/resource/kp_res.qrf")) KORVE_MISSING("no resource file");
  DbHandle* h = create("w");
  // Protected as the password command protects it: the check block of the
  // password, the records and definitions enciphered with its key.
  uint8_t check[16], key[16];
  ASSERT_EQ(pwCheckMake("secret", check, 16, key), 1);
  DbFileState* fs = h->fileState;
  fs->protection = DB_PROT_CIPHER;
  std::memcpy(fs->checkBlock, check, 16);
  std::memcpy(h->cipher->key, key, 16);
  h->cipher->method = 1;
  h->cipher->routine = dbDoc.cipher;
  ASSERT_EQ(dbDoc.cipherOpen(h->cipher), 1);
  fs->defChanged = 1;
  ASSERT_EQ(dbDefSave(h, 0), 1);
  ASSERT_EQ(store(h, "plum tart", 12.5), 1);
  ASSERT_EQ(store(h, "quince jelly", 3), 1);
  close(h);
  EXPECT_TRUE(shown.empty()) << shown.front();

  // The data file: the database module's document header of kind 49 at 0,
  // zeros after it up to the definition's header at 2048; nothing of the
  // definitions or records in plain text.
  std::string db = get(dir / "w.db");
  ASSERT_GT(db.size(), 2104u);
  EXPECT_EQ(static_cast<uint8_t>(db[0]), DOC_SIGNATURE);
  EXPECT_EQ(db[1], DOC_VERSION);
  EXPECT_EQ(db[2], 3);   // the database module
  EXPECT_EQ(db[3], 49);  // a data file
  int headerLength = DOC_FIXED + memGetUShort(reinterpret_cast<const uint8_t*>(db.data()) + 4);
  EXPECT_EQ(db.substr(static_cast<size_t>(headerLength), static_cast<size_t>(DB_HEADER_AT - headerLength)),
            std::string(static_cast<size_t>(DB_HEADER_AT - headerLength), '\0'));
  EXPECT_EQ(db[2048 + 37], DB_PROT_CIPHER);
  for (const char* plain : {"plum", "quince", "secret"}) EXPECT_EQ(db.find(plain), std::string::npos) << plain;
  EXPECT_EQ(db.find(std::string(reinterpret_cast<const char*>(key), 16)), std::string::npos);

  // The right password typed at the prompt: the records read back and are
  // found by their key.
  type("secret");
  int r = -1;
  h = open("w", &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(std::memcmp(h->cipher->key, key, 16), 0);
  ASSERT_EQ(find(h, "quince jelly"), 2);
  h->curBuf->recNumber = 2;
  ASSERT_EQ(dbRecRead(h, 0), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(h->curBuf->data + h->fields[0].offset), "quince jelly");
  double v = 0;
  std::memcpy(&v, h->curBuf->data + h->fields[1].offset, 8);
  EXPECT_EQ(v, 3);
  close(h);

  // Three wrong passwords: 2213, and no definition kept.
  shown.clear();
  for (const char* wrong : {"sekret", "Secret", "secre"}) type(wrong);
  h = open("w", &r);
  EXPECT_EQ(r, DBM_PW_WRONG);
  EXPECT_EQ(h->fields, nullptr);
  close(h);
  int bad = 0;
  for (int n : shown) bad += n == DBM_PW_BAD;
  EXPECT_EQ(bad, 3);
}

}  // namespace
