// Test helpers for the B-tree key files: handles made by hand over a scratch
// folder (fields, key definitions and a lock state, no data file), key files
// created as the key command creates them and opened as a database opens
// them, key values built through the key assembly, and the index layer's
// messages recorded. The program's index context is used throughout; the
// fixture frees it at the end.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "storage_support.h"

struct KeySeg {
  int field;
  int length;
  int descending = 0;
};
struct KeyDefSpec {
  std::vector<KeySeg> segs;
  int dups = 0;
};

// A message the index layer showed; value is the integer of a 2278.
struct IndexShown {
  int number;
  int value;
};
std::vector<IndexShown>& indexShown();
int indexShownCount(int number, int value = -1);

class KeyFileTest : public ::testing::Test {
 protected:
  Scratch dir;
  void SetUp() override;
  void TearDown() override;

 public:
  // A handle of database name with its fields and keys (member n for the
  // n-th key); single-user exclusive unless lockState says otherwise.
  DbHandle* handle(const std::string& name, const std::vector<FieldSpec>& fields, const std::vector<KeyDefSpec>& keys,
                   int32_t lockState = DB_LOCK_EXCLUSIVE);
  // The key file made as the key command makes it: a slot, the file with the
  // first key as its host (14 further members), one member per further key.
  int createKeys(DbHandle* h, int members = 14);
  // A new slot for h and its existing key file opened in mode.
  int openKeys(DbHandle* h, unsigned mode = FM_RW_EXCL);
  // Flushes and closes h's key file and gives its slot back.
  int closeKeys(DbHandle* h);
  // Closes h's keys and frees the handle.
  void release(DbHandle* h);
  // Makes key n of h the context's current key; its key number.
  int use(DbHandle* h, int n);
  DbKeyDef* keyDef(DbHandle* h, int n);
  std::string path(const std::string& name) const { return dir / name; }

 private:
  std::vector<DbHandle*> handles_;
};

// Key values of key n of h from loose values: texts, numbers, or special
// states (DB_V_EMPTY, DB_V_NA) per segment.
struct KeyPart {
  std::string text;
  double number = 0;
  int state = -1;  // -1: an ordinary value of the field's type
};
std::vector<uint8_t> keyOf(DbHandle* h, int n, const std::vector<KeyPart>& parts, int32_t position = 0);
// The bytes of a key value of k (dbKeyLength counts the suffix even without duplicates).
int keyValueLength(const DbKeyDef* k);
std::string hex(const uint8_t* p, int n);
std::string hex(const std::vector<uint8_t>& v);
