// Helpers of the record tests: databases whose key files are real (the
// B-tree index layer behind dbIndex, key files made as the key command makes
// them), and values put into and taken from the current record buffer.
#pragma once
#include <string>
#include <vector>

#include "db/storage/db.h"
#include "storage_support.h"

class DbRecordTest : public DbStorageTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // A database with fields and unique keys (each a list of (field, length)
  // segments), its key file made and filled with nothing; reopened in mode.
  DbHandle* keyed(const std::string& name, const std::vector<FieldSpec>& fields,
                  const std::vector<std::vector<std::pair<int, int>>>& keys, int fixed = 0,
                  unsigned mode = FM_RW_SHARED, bool dups = false);
  // A new record with the given texts (fields in order; numbers parsed for
  // numeric fields, "" leaves a field empty) stored through dbRecWrite; its
  // answer.
  static int storeNew(DbHandle* h, const std::vector<std::string>& values);
  // Reads record r into the current buffer; dbRecRead's answer.
  static int readRec(DbHandle* h, int32_t r, int lock = 0);
  // The record number a search of the key that begins with field finds for
  // the values (0 none).
  static int32_t findKey(DbHandle* h, int field, const std::vector<std::string>& values);
};

void putText(DbHandle* h, int field, const std::string& text);
void putNumber(DbHandle* h, int field, double v);
std::string textOf(DbHandle* h, int field);
double numberOf(DbHandle* h, int field);
