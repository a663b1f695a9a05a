// The fixture and helpers of the record tests (see record_support.h).
#include "record_support.h"

#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "db/storage/ctindex.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"

// The base SetUp puts the fake index layer into dbIndex, so the real B-tree calls must go in after
// it; in the other order the fake would stay.
void DbRecordTest::SetUp() {
  DbStorageTest::SetUp();
  dbIndex = ctIndexCalls;
  dbBatchFlag = 0;
}

// Handles are closed while the index calls and their context still stand, then the slot goes, and
// the base TearDown takes the calls away last.
void DbRecordTest::TearDown() {
  while (dbHandleList) close(dbHandleList);
  ctSlotClose(&ctGlobalContext, 0);
  dbBatchFlag = 0;
  DbStorageTest::TearDown();
}

DbHandle* DbRecordTest::keyed(const std::string& name, const std::vector<FieldSpec>& fields,
                              const std::vector<std::vector<std::pair<int, int>>>& keys, int fixed, unsigned mode,
                              bool dups) {
  // Starts at 0 because create leaves it alone when it cannot make a handle; h is then null.
  int ok = 0;
  DbHandle* h = create(name, fields, fixed, {}, FM_RW_SHARED, &ok);
  if (!ok) {
    ADD_FAILURE() << "cannot create " << name;
    return h;
  }
  if (!keys.empty()) {
    DbFileState* fs = h->fileState;
    EXPECT_EQ(dbLockFile(h), 0);
    // Walking backwards while putting each definition at the head leaves keyDefs in the order of
    // keys: of two, m = 1 goes in first and m = 0 ends as the head.
    for (int m = static_cast<int>(keys.size()) - 1; m >= 0; --m) {
      DbKeyDef* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
      k->segCount = static_cast<int16_t>(keys[m].size());
      k->memberNumber = static_cast<int16_t>(m);
      k->suffixLength = 4;
      k->dupsAllowed = dups ? 1 : 0;
      for (size_t s = 0; s < keys[m].size(); ++s) {
        k->segFields[s] = static_cast<int16_t>(keys[m][s].first);
        k->segLengths[s] = static_cast<uint8_t>(keys[m][s].second);
      }
      h->fields[keys[m][0].first].flags |= DB_FIELD_KEYED;
      k->next = h->keyDefs;
      h->keyDefs = k;
    }
    fs->keyCount = static_cast<int16_t>(keys.size());
    fs->defChanged = 1;
    // The key file as the KEY command makes it.
    EXPECT_EQ(dbKeyFileCreate(h), 1);
  }
  // The test then works on a definition read back from the files, not on the one built in memory
  // above.
  close(h);
  int r = -1;
  h = open(name, mode, &r);
  EXPECT_EQ(r, 0) << "reopening " << name;
  return h;
}

int DbRecordTest::storeNew(DbHandle* h, const std::vector<std::string>& values) {
  dbRecBufClear(h);
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].empty()) continue;
    if (dbTypeIsText(h->fields[i].type))
      putText(h, static_cast<int>(i), values[i]);
    else
      putNumber(h, static_cast<int>(i), std::strtod(values[i].c_str(), nullptr));
  }
  return dbRecWrite(h, 1);
}

int DbRecordTest::readRec(DbHandle* h, int32_t r, int lock) {
  h->curBuf->recNumber = r;
  return dbRecRead(h, lock);
}

// Takes the first key in list order whose leading segment is field. The values follow that key's
// segments, not the record's field order, and -1 (no such key) differs from 0 (nothing found).
int32_t DbRecordTest::findKey(DbHandle* h, int field, const std::vector<std::string>& values) {
  DbKeyDef* k = h->keyDefs;
  while (k && k->segFields[0] != field) k = k->next;
  if (!k) return -1;
  // The key of a scratch buffer holding the values.
  DbRecBuf* kept = h->curBuf;
  // putText and putNumber write through h->curBuf, so a scratch buffer stands in for it and the
  // caller's current record stays as it was. The old pointer must be back before the scratch is
  // freed.
  DbRecBuf scratch;
  dbRecBufInit(h, &scratch);
  h->curBuf = &scratch;
  for (int s = 0; s < k->segCount && s < static_cast<int>(values.size()); ++s) {
    int f = k->segFields[s];
    if (dbTypeIsText(h->fields[f].type))
      putText(h, f, values[static_cast<size_t>(s)]);
    else
      putNumber(h, f, std::strtod(values[static_cast<size_t>(s)].c_str(), nullptr));
  }
  uint8_t key[CT_KEY_BUF] = {};
  ctKeyFromRecord(h, k, key);
  h->curBuf = kept;
  dbRecBufFree(h, &scratch);
  ctGlobalContext->curHandle = h;
  ctGlobalContext->curKeyDef = k;
  ctGlobalContext->partial = 0;
  return ctSearchEqual(ctGlobalContext, k->keyNumber, key);
}

void putText(DbHandle* h, int field, const std::string& text) {
  char* p = reinterpret_cast<char*>(h->curBuf->data + h->fields[field].offset);
  // Writes at most length characters and a NUL: with length 5, "abcdefg" becomes "abcde" plus the
  // terminator in a sixth byte. textOf relies on that NUL.
  std::snprintf(p, static_cast<size_t>(h->fields[field].length) + 1, "%s", text.c_str());
  h->curBuf->states[field] = DB_V_TEXT;
}

void putNumber(DbHandle* h, int field, double v) {
  std::memcpy(h->curBuf->data + h->fields[field].offset, &v, 8);
  h->curBuf->states[field] = DB_V_NUMBER;
}

std::string textOf(DbHandle* h, int field) {
  return reinterpret_cast<const char*>(h->curBuf->data + h->fields[field].offset);
}

double numberOf(DbHandle* h, int field) {
  double v;
  std::memcpy(&v, h->curBuf->data + h->fields[field].offset, 8);
  return v;
}
