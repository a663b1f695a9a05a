// Writes databases of the version-3 format byte by byte for the reader's and
// the convert command's tests: header block, field definitions, formulas,
// key entries, information block, records and (variable-length records) the
// position file.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct V3FieldSpec {
  std::string name;
  int length;
  int type;      // low nibble the type, high nibble a number's decimals
  int attr = 0;  // bit 2: calculated
};

struct V3KeySpec {
  std::vector<std::pair<int, int>> segments;  // (1-based field, length)
  std::string orders;                          // one letter a segment
};

struct V3RecordSpec {
  std::vector<std::string> values;
  bool deleted = false;
};

struct V3Db {
  std::vector<V3FieldSpec> fields;
  std::vector<std::pair<int, std::string>> formulas;
  std::vector<V3KeySpec> keys;
  std::vector<V3RecordSpec> records;
  bool fixed = true;
  std::string password;   // up to 4 characters
  int32_t openCount = 0;
  int32_t recCount = -1;  // -1: the number of records
  // Writes name.db (and name.pix for variable-length records); answers the
  // offset of the first record.
  long write(const std::string& name) const;
};
