// Reading a database of the earlier version-3 format: its field definitions,
// calculated-field formulas, key definitions, password and records as texts,
// for the convert command. The old files are only read; the one write is the
// open count at offset 20 of the data file, raised on open and lowered on close.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/file.h"

enum : int {
  V3M_POS_OPEN = 2029,   // the position file cannot be opened or read
  V3M_PW_WRONG = 2070,   // a wrong password (first and second try)
  V3M_READ = 2281,       // a formula's field number or a record cannot be read
  V3M_OPEN = 2283,       // the data file cannot be opened, or it is marked unusable
  V3M_HEADER = 2284,     // the header block's length does not fit the field count
  V3M_FIELDS = 2285,     // a field count, field length or field number out of range
  V3M_STRING = 2286,     // a counted string runs past the end of the file
  V3M_POS_CLOSE = 2287,  // the position file cannot be closed
  V3M_DATA_CLOSE = 2288, // the data file cannot be closed
  V3M_RECORD_ZERO = 2289,// record number 0 was asked for
  V3M_PW_PROMPT = 1317,  // the 4-character password prompt
};

enum : int {
  V3_FIELDS_MAX = 255,
  V3_FIELD_LENGTH_MAX = 1000,
  V3_FIELD_STORED = 33,
  V3_KEY_ENTRY = 52,
  V3_INFO = 32,
  V3_POS_ENTRIES = 128,
};

// A field definition as read (the 33 stored bytes unpacked).
struct V3Field {
  char name[22];     // 21 characters and a terminator
  int16_t length;    // at most 1000
  uint8_t type;      // low 4 bits the type, high 4 bits a number's decimals
  uint8_t attr;      // bit 2: a calculated field
  double value;
};

struct V3Formula {
  int16_t field;     // 1..n
  std::string text;
};

// One conversion's reader. Made by v3CtxNew, ended by v3Close.
struct V3Ctx {
  char name[FILE_PATH_MAX];          // the old database, set before v3Open
  std::vector<V3Field> fields;       // 1..n at 0..n-1
  std::vector<std::vector<char>> values;  // field length + 2 bytes each
  std::vector<V3Formula> formulas;
  std::vector<std::vector<uint8_t>> keys;  // 52-byte key entries
  int16_t fieldCount;
  int32_t loadedBlock;               // the position block in memory, -1 none
  int32_t recNumber;                 // the record v3RecRead reads
  int16_t curLength;                 // from the last record head
  int16_t fixedLength;               // 2 + the sum of the field lengths
  int fixed;                         // fixed-length records
  int live;                          // the last record read is not deleted
  int32_t header[4];                 // formula end, key end, fixed flag and first record... as stored
  int32_t openCount;
  uint8_t info[V3_INFO];
  char password[5];                  // the password as typed, inverted back; "" none
  int32_t recCount;                  // from the information block
  FileRec data, pos;
  long dataSize, posSize;
  int dataOpen, posOpen, counted;
  uint8_t block[V3_POS_ENTRIES * 4];
};

V3Ctx* v3CtxNew();
// 1 when the database is open and its definition read, else 0 (shown).
int v3Open(V3Ctx* ctx);
// Reads record ctx->recNumber into the value buffers; 1, or 0 (shown).
int v3RecRead(V3Ctx* ctx, int unused);
// Lowers the open count, closes the files and frees the context.
void v3Close(V3Ctx* ctx);

const V3Field* v3FieldDef(const V3Ctx* ctx, int i);  // i 1-based
const char* v3FieldName(const V3Ctx* ctx, int i);
int v3FieldLen(const V3Ctx* ctx, int i);
int dbV3FieldType(const V3Ctx* ctx, int i);
int v3FieldAttr(const V3Ctx* ctx, int i);
const char* v3FieldValue(const V3Ctx* ctx, int i);

// Asks for the 4-character password on the message row, keys read in the
// key layer's secret mode: 1 with buf filled (4 characters and a zero), 0
// when Escape cancelled.
int v3PassAsk(char* buf);
