// The database both query benchmarks scan: rows of a number, a short text
// and a pad, written through the storage layer with a key on the number when
// asked, and a criterion node of compiled code.
#pragma once
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifdef KORVE_HAVE_SQLITE
#include <sqlite3.h>
#endif

#include "core/file.h"
#include "core/mem.h"
#include "db/query/dbquery.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"

namespace {

struct Row {
  int a;
  char b[4];
};

// n rows of fixed-start pseudo-random values.
std::vector<Row> makeRows(int n, unsigned first) {
  std::mt19937 rng(first);
  std::vector<Row> rows(static_cast<size_t>(n));
  for (Row& r : rows) {
    r.a = static_cast<int>(rng() % 1000000u);
    std::snprintf(r.b, sizeof r.b, "x%02u", static_cast<unsigned>(rng() % 100u));
  }
  return rows;
}

const char kPad[] = "pppppppppppppppppppppppppppppppppppppppp";  // 40

// The database with the rows; with a key on a (a number) when keyed.
[[maybe_unused]] DbHandle* makeDatabase(const std::string& name, const std::vector<Row>& rows, bool keyed) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  DbFileState* fs = h->fileState;
  if (!fileCreate(&fs->dataFile)) return nullptr;
  fs->fieldCount = 3;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(3 * sizeof(DbFieldDef)));
  h->fields[0] = {8, 0, DB_T_NUMBER, 0, "a"};
  h->fields[1] = {3, 0, DB_T_TEXT, 0, "b"};
  h->fields[2] = {40, 0, DB_T_TEXT, 0, "pad"};
  if (!dbDefReread(h, FM_RW_SHARED, nullptr) || dbLockFile(h) != 0) return nullptr;
  if (keyed) {
    DbKeyDef* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
    k->segCount = 1;
    k->dupsAllowed = 1;
    k->segFields[0] = 0;
    k->segLengths[0] = 8;
    k->suffixLength = 4;
    h->keyDefs = k;
    h->fields[0].flags |= DB_FIELD_KEYED;
    fs->keyCount = 1;
    fs->defChanged = 1;
    if (!dbKeyFileCreate(h)) return nullptr;
  }
  for (const Row& r : rows) {
    dbRecBufClear(h);
    const double a = r.a;
    std::memcpy(h->curBuf->data + h->fields[0].offset, &a, 8);
    std::memcpy(h->curBuf->data + h->fields[1].offset, r.b, 4);
    std::memcpy(h->curBuf->data + h->fields[2].offset, kPad, 41);
    h->curBuf->states[0] = DB_V_NUMBER;
    h->curBuf->states[1] = h->curBuf->states[2] = DB_V_TEXT;
    if (!dbRecWrite(h, 1)) return nullptr;
  }
  if (!dbUnlockFile(h)) return nullptr;
  return h;
}

#ifdef KORVE_HAVE_SQLITE
// SQLite's copy of the rows: table t(a, b, pad), the row id the record number,
// no index.
[[maybe_unused]] sqlite3* sqlitePeer(const std::string& file, const std::vector<Row>& rows) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "PRAGMA synchronous=OFF; CREATE TABLE t(a INTEGER, b TEXT, pad TEXT); BEGIN", nullptr, nullptr,
               nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(rowid, a, b, pad) VALUES (?, ?, ?, ?)", -1, &ins, nullptr);
  for (size_t i = 0; i < rows.size(); ++i) {
    sqlite3_bind_int64(ins, 1, static_cast<sqlite3_int64>(i + 1));
    sqlite3_bind_int(ins, 2, rows[i].a);
    sqlite3_bind_text(ins, 3, rows[i].b, 3, SQLITE_STATIC);
    sqlite3_bind_text(ins, 4, kPad, 40, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return db;
}
#endif

// ---- The shapes users give

// The file of the shapes: a, b, a date d (day0 + a % 9000), a text e (b when
// a is odd, empty otherwise) and pad, no key. A criterion typed into one
// field (item = field number), or the query's condition when item is -1.
struct Crit {
  int item;
  const char* text;
};
struct Shape {
  const char* name;
  std::vector<Crit> crits;
  std::string where;  // SQLite's equivalent
};

// The table of shapes; day is the serial of 6/1/2010, the date compared with.
[[maybe_unused]] std::vector<Shape> shapeTable(long day) {
  return {
      {"text equality", {{1, "x07"}}, "b = 'x07'"},
      {"two criteria, and", {{0, ">= 500000"}, {1, "x07"}}, "a >= 500000 AND b = 'x07'"},
      {"or of two", {{1, "x07 or x42"}}, "b = 'x07' OR b = 'x42'"},
      {"number range", {{0, "250000..260000"}}, "a BETWEEN 250000 AND 260000"},
      {"date comparison", {{2, "< 6/1/2010"}}, "d < " + std::to_string(day)},
      {"computed expression", {{-1, "[a] * 2 > 1990000"}}, "a * 2 > 1990000"},
      {"text pattern", {{1, "x4*"}}, "b LIKE 'x4%'"},
      {"empty field", {{3, "="}}, "e IS NULL"},
  };
}

// Whether e holds a text in row r of the file of the shapes, and its date.
inline bool shapeHasE(const Row& r) { return r.a % 2 != 0; }
inline long shapeDay(const Row& r, long day0) { return day0 + r.a % 9000; }

// One row of the shapes into the record buffer of a file with the fields a,
// b, d, e and pad, written as a new record.
inline bool shapeRecordWrite(DbHandle* h, const Row& r, long day0) {
  dbRecBufClear(h);
  const double a = r.a, d = static_cast<double>(shapeDay(r, day0));
  std::memcpy(h->curBuf->data + h->fields[0].offset, &a, 8);
  std::memcpy(h->curBuf->data + h->fields[1].offset, r.b, 4);
  std::memcpy(h->curBuf->data + h->fields[2].offset, &d, 8);
  std::memcpy(h->curBuf->data + h->fields[4].offset, kPad, 41);
  h->curBuf->states[0] = h->curBuf->states[2] = DB_V_NUMBER;
  h->curBuf->states[1] = h->curBuf->states[4] = DB_V_TEXT;
  if (shapeHasE(r)) {
    std::memcpy(h->curBuf->data + h->fields[3].offset, r.b, 4);
    h->curBuf->states[3] = DB_V_TEXT;
  } else {
    h->curBuf->states[3] = DB_V_EMPTY;
  }
  return dbRecWrite(h, 1) == 1;
}

#ifdef KORVE_HAVE_SQLITE
// SQLite's copy of the file of the shapes: t(a, b, d, e, pad), e NULL where
// the record leaves it empty, no index.
[[maybe_unused]] sqlite3* sqliteShapesPeer(const std::string& file, const std::vector<Row>& rows, long day0) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "PRAGMA synchronous=OFF; CREATE TABLE t(a INTEGER, b TEXT, d INTEGER, e TEXT, pad TEXT); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(rowid, a, b, d, e, pad) VALUES (?, ?, ?, ?, ?, ?)", -1, &ins, nullptr);
  for (size_t i = 0; i < rows.size(); ++i) {
    sqlite3_bind_int64(ins, 1, static_cast<sqlite3_int64>(i + 1));
    sqlite3_bind_int(ins, 2, rows[i].a);
    sqlite3_bind_text(ins, 3, rows[i].b, 3, SQLITE_STATIC);
    sqlite3_bind_int64(ins, 4, shapeDay(rows[i], day0));
    if (shapeHasE(rows[i]))
      sqlite3_bind_text(ins, 5, rows[i].b, 3, SQLITE_STATIC);
    else
      sqlite3_bind_null(ins, 5);
    sqlite3_bind_text(ins, 6, kPad, 40, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return db;
}
#endif

[[maybe_unused]] DbCritNode* node(std::vector<uint8_t> code) {
  auto* n = static_cast<DbCritNode*>(memAllocZero(sizeof(DbCritNode)));
  n->cn_code = static_cast<uint8_t*>(memAlloc(code.size()));
  std::memcpy(n->cn_code, code.data(), code.size());
  n->cn_len = static_cast<uint16_t>(code.size());
  return n;
}

}  // namespace
