// The local kit engine over SQLite. A session is one SQLite connection with
// an empty main database in a file of its own (in the temporary folder); each
// open kit file pair is attached to it, the data file as "d<n>" and its index
// file as "i<n>", so one transaction spans every file the session holds. The
// main database being a file, SQLite commits a transaction that wrote both
// files of a pair through a super journal: the record, its keys and the
// serial counter reach the disk together or not at all, even when the
// process is killed in the middle of the commit. A store made outside a
// transaction is a transaction of its own. Every open also mends what an
// older or cut-off writer left: a key naming no record is dropped, an index
// missing keys is filled again, and the counter never falls below a serial
// that a record or a key names, so no serial is given twice. Inside a
// transaction, an index that was empty at its start holds its keys in memory
// and takes them sorted when they are needed (an import into a new database
// fills its index in key order). The data file keeps the records (by serial),
// the field list, the index descriptions, the serial counter and the named
// resources; the index file keeps one table of memcmp-ordered key blobs per
// user index, so it can be rebuilt from the data file alone. The serial index
// is the record table itself. Shared and exclusive opens hold an
// open-file-description lock on one byte of the data file well away from
// the bytes SQLite locks, so other processes see them and SQLite does not.
#include "isam/isamlocal.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "isam/isamkey.h"

namespace {

constexpr off_t kShareByte = 0x30000000;  // below SQLite's lock page at 1 GiB

// Keys held back in a transaction. While a transaction runs, an index whose
// table was empty at its start takes its keys here instead of into the
// table; they go in sorted before anything reads or changes that table, at a
// save point and at the commit, and are dropped by a roll-back. Keys put in
// in order fill the table's pages one after another, where keys in record
// order land on a page anywhere in the table each. A key that a unique index
// already holds is refused here, as the table would refuse it.
struct KeyBatch {
  int on = 0;
  size_t width = 0;             // bytes a key
  std::vector<uint8_t> keys;    // in the order given
  std::vector<uint32_t> serials;
  // A unique index's keys by hash: open addressing, each slot 0 (empty),
  // kGone (a key taken back) or the key's number + 1.
  std::vector<uint32_t> slots;
  size_t used = 0;  // slots not empty
};

constexpr uint32_t kGone = 0xFFFFFFFFu;
constexpr size_t kHeldMost = 1000000;  // keys an index holds at most (some 30 MB with a 10-byte key)

struct IndexInfo {
  DbKitIndex def{};
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* remove = nullptr;
  KeyBatch held;
};

struct KitFile {
  int number = 0;
  std::string data, index;  // paths
  int lockFd = -1;
  int fixed = 1;
  int shared = 0;       // opened for sharing: the counter is read from the file
  int64_t serial = 0;   // the last serial given
  int serialDirty = 0;  // the counter row is behind serial
  // The counter row was read inside the running transaction. The read left
  // the file's shared lock with this session until the transaction ends, so
  // no other process can commit a new counter meanwhile: later stores of the
  // same transaction take it from serial instead of reading the row again.
  int counterSeen = 0;
  std::vector<DbKitField> fields;
  std::vector<IndexInfo> indexes;  // [0] the serial index
  sqlite3_stmt* addRec = nullptr;
  sqlite3_stmt* setRec = nullptr;
  sqlite3_stmt* getRec = nullptr;
  sqlite3_stmt* getSerial = nullptr;  // the counter row
  sqlite3_stmt* setSerial = nullptr;
  std::map<int, sqlite3_stmt*> finds;  // the searches made so far, by index and relation
};

struct Session {
  sqlite3* db = nullptr;
  std::string mainPath;  // the empty main database ("" in memory)
  int nextFile = 1;
  std::map<int, KitFile> files;
  std::map<int, std::vector<uint8_t>> current;  // the last key found per key number
  uint32_t lastAddress = 0;
  int inTx = 0;
  int savePoints = 0;
};

int heldFlushFile(KitFile& kf);

std::string dname(int n) { return std::string("d") + std::to_string(n); }
std::string iname(int n) { return std::string("i") + std::to_string(n); }

int exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

sqlite3_stmt* prep(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) return nullptr;
  return st;
}

int lockShare(const char* path, int mode, int* fdOut) {
  int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return DB_KIT_MISSING;
  struct flock fl{};
  fl.l_type = mode == DB_KIT_OPEN_SHARED ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareByte;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    ::close(fd);
    return DB_KIT_IN_USE;
  }
  *fdOut = fd;
  return 0;
}

bool fileExists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

// Syncs a file's data to the disk; false when it cannot.
bool fileSync(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fdatasync(fd) == 0;
  ::close(fd);
  return ok;
}

// ---- Keys taken from a record image

std::vector<uint8_t> imageKey(const KitFile& kf, const DbKitIndex& ix, const uint8_t* image, int len, uint32_t serial) {
  return isamImageKey(kf.fields.data(), static_cast<int>(kf.fields.size()), ix, image, len, serial);
}

// ---- Sessions and files

KitFile* fileOf(Session* s, int file) {
  auto it = s->files.find(file);
  return it == s->files.end() ? nullptr : &it->second;
}

// The file and index of key number key: the file's index file number is its
// serial index, the next numbers its user indexes.
KitFile* keyOf(Session* s, int key, int* index) {
  for (auto& [n, kf] : s->files) {
    int j = key - (n + 1);
    if (j >= 0 && j < static_cast<int>(kf.indexes.size())) {
      *index = j;
      return &kf;
    }
  }
  return nullptr;
}

void finalize(KitFile& kf) {
  for (sqlite3_stmt** st : {&kf.addRec, &kf.setRec, &kf.getRec, &kf.getSerial, &kf.setSerial}) {
    sqlite3_finalize(*st);
    *st = nullptr;
  }
  for (IndexInfo& ii : kf.indexes) {
    sqlite3_finalize(ii.insert);
    sqlite3_finalize(ii.remove);
    ii.insert = ii.remove = nullptr;
  }
  for (auto& [k, st] : kf.finds) sqlite3_finalize(st);
  kf.finds.clear();
}

void detach(Session* s, KitFile& kf) {
  // A file closed inside a transaction: its held keys go in with it.
  if (s->inTx) heldFlushFile(kf);
  finalize(kf);
  if (!s->inTx && kf.serialDirty) {
    char sql[96];
    std::snprintf(sql, sizeof sql, "UPDATE d%d.kit_meta SET serial=%lld", kf.number, static_cast<long long>(kf.serial));
    exec(s->db, sql);
  }
  exec(s->db, "DETACH " + iname(kf.number));
  exec(s->db, "DETACH " + dname(kf.number));
  if (kf.lockFd >= 0) ::close(kf.lockFd);
  kf.lockFd = -1;
}

int attach(Session* s, const std::string& path, const std::string& as) {
  sqlite3_stmt* st = prep(s->db, "ATTACH ? AS " + as);
  if (!st) return DB_KIT_BAD_FILE;
  sqlite3_bind_text(st, 1, path.c_str(), -1, SQLITE_TRANSIENT);
  int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  return rc == SQLITE_DONE ? 0 : DB_KIT_BAD_FILE;
}

const char* kDataSchema =
    "CREATE TABLE %s.kit_meta(fixed INTEGER, serial INTEGER);"
    "CREATE TABLE %s.kit_fields(pos INTEGER PRIMARY KEY, name TEXT, offset INTEGER, type INTEGER, length INTEGER);"
    "CREATE TABLE %s.kit_indexes(num INTEGER PRIMARY KEY, keylen INTEGER, dups INTEGER, segs BLOB);"
    "CREATE TABLE %s.kit_records(serial INTEGER PRIMARY KEY, image BLOB);"
    "CREATE TABLE %s.kit_res(number INTEGER PRIMARY KEY, name TEXT UNIQUE, body BLOB);";

std::string schemaFor(const char* fmt, const std::string& as) {
  std::string out, f = fmt;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 's') {
      out += as;
      ++i;
    } else {
      out += f[i];
    }
  }
  return out;
}

int makeIndexTables(Session* s, const std::string& as, size_t count) {
  for (size_t j = 1; j < count; ++j) {
    std::string sql = "CREATE TABLE " + as + ".k" + std::to_string(j) + "(key BLOB PRIMARY KEY, serial INTEGER) WITHOUT ROWID";
    if (exec(s->db, sql) != SQLITE_OK) return DB_KIT_BAD_FILE;
  }
  return 0;
}

// Reads the field list, index descriptions and counter of an attached data file.
int loadLayout(Session* s, KitFile& kf) {
  std::string d = dname(kf.number);
  sqlite3_stmt* st = prep(s->db, "SELECT fixed, serial FROM " + d + ".kit_meta");
  if (!st) return DB_KIT_BAD_FILE;
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    kf.fixed = sqlite3_column_int(st, 0) ? 1 : 0;
    kf.serial = sqlite3_column_int64(st, 1);
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW) return DB_KIT_BAD_FILE;
  st = prep(s->db, "SELECT name, offset, type, length FROM " + d + ".kit_fields ORDER BY pos");
  if (!st) return DB_KIT_BAD_FILE;
  while (sqlite3_step(st) == SQLITE_ROW && kf.fields.size() < DB_KIT_FIELDS_MAX) {
    DbKitField f{};
    const unsigned char* name = sqlite3_column_text(st, 0);
    std::snprintf(f.name, sizeof f.name, "%s", name ? reinterpret_cast<const char*>(name) : "");
    f.offset = sqlite3_column_int(st, 1);
    f.kitType = sqlite3_column_int(st, 2);
    f.length = sqlite3_column_int(st, 3);
    if (f.offset < 0 || f.length < 0 || f.offset > 65535 || f.length > 65535) {
      sqlite3_finalize(st);
      return DB_KIT_BAD_FILE;
    }
    kf.fields.push_back(f);
  }
  sqlite3_finalize(st);
  // The index descriptions, numbered from 0 without a gap: the serial
  // index, then the user indexes, each one the kit can cut keys by. A
  // description it cannot key by (no segment, no key bytes, a field that is
  // not there) makes the file a damaged one: nothing is keyed, rebuilt or
  // deleted by it.
  st = prep(s->db, "SELECT num, keylen, dups, segs FROM " + d + ".kit_indexes ORDER BY num");
  if (!st) return DB_KIT_BAD_FILE;
  int bad = 0;
  while (!bad && sqlite3_step(st) == SQLITE_ROW) {
    IndexInfo ii;
    const int64_t num = sqlite3_column_int64(st, 0);
    if (num != static_cast<int64_t>(kf.indexes.size()) || kf.indexes.size() >= DB_KIT_INDEXES_MAX) {
      bad = 1;
    } else if (num == 0) {
      ii.def = isamSerialIndex();
    } else {
      const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(st, 3));
      bad = isamIndexRead(sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2), b, sqlite3_column_bytes(st, 3),
                          static_cast<int>(kf.fields.size()), &ii.def) != 0;
    }
    kf.indexes.push_back(ii);
  }
  sqlite3_finalize(st);
  if (bad || kf.indexes.empty()) return DB_KIT_BAD_FILE;
  st = prep(s->db, "SELECT max(serial) FROM " + d + ".kit_records");
  if (st && sqlite3_step(st) == SQLITE_ROW) kf.serial = std::max<int64_t>(kf.serial, sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  return 0;
}

int prepareFile(Session* s, KitFile& kf) {
  std::string d = dname(kf.number), i = iname(kf.number);
  // One row a statement, refused before anything is written when its key
  // is taken: "OR FAIL" spares each store a statement journal.
  kf.addRec = prep(s->db, "INSERT OR FAIL INTO " + d + ".kit_records(serial, image) VALUES(?, ?)");
  kf.setRec = prep(s->db, "UPDATE " + d + ".kit_records SET image=? WHERE serial=?");
  kf.getRec = prep(s->db, "SELECT image FROM " + d + ".kit_records WHERE serial=?");
  kf.getSerial = prep(s->db, "SELECT serial FROM " + d + ".kit_meta");
  kf.setSerial = prep(s->db, "UPDATE " + d + ".kit_meta SET serial=?");
  if (!kf.addRec || !kf.setRec || !kf.getRec || !kf.getSerial || !kf.setSerial) return DB_KIT_BAD_FILE;
  for (size_t j = 1; j < kf.indexes.size(); ++j) {
    std::string t = i + ".k" + std::to_string(j);
    kf.indexes[j].insert = prep(s->db, "INSERT OR FAIL INTO " + t + "(key, serial) VALUES(?, ?)");
    kf.indexes[j].remove = prep(s->db, "DELETE FROM " + t + " WHERE key=?");
    if (!kf.indexes[j].insert || !kf.indexes[j].remove) return DB_KIT_BAD_FILE;
  }
  return 0;
}

// ---- Held keys

uint64_t keyHash(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h ^ (h >> 29);
}

// The slot of key in b's table: the one holding it, else the empty slot
// where it would go (a taken-back slot on the way is not reused: keys are
// only ever taken back last first, so the table is made afresh often enough).
size_t heldSlot(const KeyBatch& b, const uint8_t* key) {
  const size_t mask = b.slots.size() - 1;
  for (size_t i = keyHash(key, b.width) & mask;; i = (i + 1) & mask) {
    const uint32_t v = b.slots[i];
    if (v == 0) return i;
    if (v != kGone && std::memcmp(b.keys.data() + (v - 1) * b.width, key, b.width) == 0) return i;
  }
}

// Makes b's table afresh, twice as many slots as keys at least.
void heldRehash(KeyBatch& b) {
  size_t size = 1024;
  while (size < 4 * (b.serials.size() + 1)) size *= 2;
  b.slots.assign(size, 0);
  b.used = 0;
  for (size_t k = 0; k < b.serials.size(); ++k) {
    b.slots[heldSlot(b, b.keys.data() + k * b.width)] = static_cast<uint32_t>(k + 1);
    ++b.used;
  }
}

// Holds key for serial; DB_KIT_DUPLICATE when a unique index holds it already.
// Keys are compared by their bytes: one of no bytes, or of another width
// than the table's, is never held (an open refuses such an index first).
int heldAdd(const DbKitIndex& ix, KeyBatch& b, const std::vector<uint8_t>& key, uint32_t serial) {
  if (b.width == 0 || key.size() != b.width) return DB_KIT_BAD_FILE;
  if (!ix.dups) {
    if (2 * (b.used + 1) > b.slots.size()) heldRehash(b);
    const size_t i = heldSlot(b, key.data());
    if (b.slots[i] != 0) return DB_KIT_DUPLICATE;
    b.slots[i] = static_cast<uint32_t>(b.serials.size() + 1);
    ++b.used;
  }
  b.keys.insert(b.keys.end(), key.begin(), key.end());
  b.serials.push_back(serial);
  return 0;
}

// Takes back the key held last (a store that failed after its keys went in).
void heldTakeBack(const DbKitIndex& ix, KeyBatch& b) {
  if (b.serials.empty()) return;
  if (!ix.dups) b.slots[heldSlot(b, b.keys.data() + (b.serials.size() - 1) * b.width)] = kGone;
  b.keys.resize(b.keys.size() - b.width);
  b.serials.pop_back();
}

void heldDrop(KeyBatch& b) { b = KeyBatch{}; }

// Puts an index's held keys into its table, in key order, and stops holding.
int heldFlush(IndexInfo& ii) {
  KeyBatch& b = ii.held;
  int r = 0;
  if (b.on && !b.serials.empty()) {
    std::vector<uint32_t> order(b.serials.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<uint32_t>(k);
    const uint8_t* keys = b.keys.data();
    const size_t w = b.width;
    std::sort(order.begin(), order.end(),
              [keys, w](uint32_t a, uint32_t c) { return std::memcmp(keys + a * w, keys + c * w, w) < 0; });
    for (size_t k = 0; !r && k < order.size(); ++k) {
      sqlite3_bind_blob(ii.insert, 1, keys + order[k] * w, static_cast<int>(w), SQLITE_STATIC);
      sqlite3_bind_int64(ii.insert, 2, b.serials[order[k]]);
      if (sqlite3_step(ii.insert) != SQLITE_DONE) r = DB_KIT_BAD_FILE;
      sqlite3_reset(ii.insert);
    }
  }
  heldDrop(b);
  return r;
}

int heldFlushFile(KitFile& kf) {
  int r = 0;
  for (size_t j = 1; j < kf.indexes.size(); ++j) {
    if (int e = heldFlush(kf.indexes[j]); e && !r) r = e;
  }
  return r;
}

int heldFlushAll(Session* s) {
  int r = 0;
  for (auto& [n, kf] : s->files) {
    if (int e = heldFlushFile(kf); e && !r) r = e;
  }
  return r;
}

void heldDropAll(Session* s) {
  for (auto& [n, kf] : s->files)
    for (IndexInfo& ii : kf.indexes) heldDrop(ii.held);
}

// At a transaction's start: each user index whose table is empty holds its
// keys until they are needed.
void heldStart(Session* s) {
  for (auto& [n, kf] : s->files) {
    for (size_t j = 1; j < kf.indexes.size(); ++j) {
      IndexInfo& ii = kf.indexes[j];
      heldDrop(ii.held);
      sqlite3_stmt* st = prep(s->db, "SELECT 1 FROM " + iname(n) + ".k" + std::to_string(j) + " LIMIT 1");
      const int empty = st && sqlite3_step(st) == SQLITE_DONE;
      sqlite3_finalize(st);
      ii.held.on = empty && ii.insert;
      ii.held.width = static_cast<size_t>(keyBytes(ii.def));
    }
  }
}

// Adds the record's keys to every user index (held or into the table); on a
// clash takes back those added.
void keysUndo(KitFile& kf, const uint8_t* image, int len, uint32_t serial, size_t upTo);

int keysAdd(KitFile& kf, const uint8_t* image, int len, uint32_t serial) {
  for (size_t j = 1; j < kf.indexes.size(); ++j) {
    IndexInfo& ii = kf.indexes[j];
    std::vector<uint8_t> key = imageKey(kf, ii.def, image, len, serial);
    // A key of another length, or more keys than memory should hold: the
    // held ones go in and the rest straight into the table.
    if (ii.held.on && (key.size() != ii.held.width || ii.held.serials.size() >= kHeldMost) && heldFlush(ii) != 0) {
      keysUndo(kf, image, len, serial, j);
      return DB_KIT_BAD_FILE;
    }
    int r = 0;
    if (ii.held.on) {
      r = heldAdd(ii.def, ii.held, key, serial);
    } else {
      sqlite3_bind_blob(ii.insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      sqlite3_bind_int64(ii.insert, 2, serial);
      int rc = sqlite3_step(ii.insert);
      sqlite3_reset(ii.insert);
      if (rc != SQLITE_DONE) r = (rc & 0xFF) == SQLITE_CONSTRAINT ? DB_KIT_DUPLICATE : DB_KIT_BAD_FILE;
    }
    if (r) {
      keysUndo(kf, image, len, serial, j);
      return r;
    }
  }
  return 0;
}

// Removes keys stored in the tables (the held ones are put in first).
void keysRemove(KitFile& kf, const uint8_t* image, int len, uint32_t serial) {
  heldFlushFile(kf);
  for (size_t j = 1; j < kf.indexes.size(); ++j) {
    IndexInfo& ii = kf.indexes[j];
    std::vector<uint8_t> key = imageKey(kf, ii.def, image, len, serial);
    sqlite3_bind_blob(ii.remove, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_step(ii.remove);
    sqlite3_reset(ii.remove);
  }
}

// Takes back the keys keysAdd just gave indexes 1 .. upTo - 1 for a record.
void keysUndo(KitFile& kf, const uint8_t* image, int len, uint32_t serial, size_t upTo) {
  for (size_t k = 1; k < upTo && k < kf.indexes.size(); ++k) {
    IndexInfo& back = kf.indexes[k];
    if (back.held.on) {
      heldTakeBack(back.def, back.held);
      continue;
    }
    std::vector<uint8_t> bk = imageKey(kf, back.def, image, len, serial);
    sqlite3_bind_blob(back.remove, 1, bk.data(), static_cast<int>(bk.size()), SQLITE_STATIC);
    sqlite3_step(back.remove);
    sqlite3_reset(back.remove);
  }
}

int serialSlot(const KitFile& kf) { return kf.fields.size() > 1 ? kf.fields[1].offset : -1; }

// Fills the user index tables, empty, from the records (a rebuilt index
// file, a new index): the keys are held and go in in key order.
int reindex(Session* s, KitFile& kf) {
  sqlite3_stmt* st = prep(s->db, "SELECT serial, image FROM " + dname(kf.number) + ".kit_records ORDER BY serial");
  if (!st) return DB_KIT_BAD_FILE;
  for (size_t j = 1; j < kf.indexes.size(); ++j) {
    IndexInfo& ii = kf.indexes[j];
    heldDrop(ii.held);
    ii.held.on = ii.insert != nullptr;
    ii.held.width = static_cast<size_t>(keyBytes(ii.def));
  }
  int r = 0;
  while (!r && sqlite3_step(st) == SQLITE_ROW) {
    auto serial = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
    const auto* img = static_cast<const uint8_t*>(sqlite3_column_blob(st, 1));
    r = keysAdd(kf, img, sqlite3_column_bytes(st, 1), serial);
  }
  sqlite3_finalize(st);
  const int flushed = heldFlushFile(kf);
  return r ? r : flushed;
}

// Writes the counter row of kf; 0 or DB_KIT_BAD_FILE.
int counterWrite(KitFile& kf) {
  sqlite3_bind_int64(kf.setSerial, 1, kf.serial);
  int rc = sqlite3_step(kf.setSerial);
  sqlite3_reset(kf.setSerial);
  if (rc != SQLITE_DONE) return DB_KIT_BAD_FILE;
  kf.serialDirty = 0;
  return 0;
}

// The counter row as the file holds it now (another process sharing the
// file may have given serials since this one opened it).
int64_t counterRead(KitFile& kf) {
  int64_t v = 0;
  if (sqlite3_step(kf.getSerial) == SQLITE_ROW) v = sqlite3_column_int64(kf.getSerial, 0);
  sqlite3_reset(kf.getSerial);
  return v;
}

// A store outside a transaction is one of its own: 1 when begun here, 0
// inside the caller's transaction, -1 when it cannot begin.
int ownBegin(Session* s) {
  if (s->inTx) return 0;
  return exec(s->db, "BEGIN IMMEDIATE") == SQLITE_OK ? 1 : -1;
}

// Ends a store's own transaction: committed when r is 0, else rolled back.
int ownEnd(Session* s, int own, int r) {
  if (own != 1) return r;
  if (!r && exec(s->db, "COMMIT") == SQLITE_OK) return 0;
  exec(s->db, "ROLLBACK");
  return r ? r : DB_KIT_BAD_FILE;
}

int64_t queryInt(Session* s, const std::string& sql, int64_t* second = nullptr) {
  sqlite3_stmt* st = prep(s->db, sql);
  int64_t v = 0;
  if (st && sqlite3_step(st) == SQLITE_ROW) {
    v = sqlite3_column_int64(st, 0);
    if (second) *second = sqlite3_column_int64(st, 1);
  }
  sqlite3_finalize(st);
  return v;
}

// Mends a file pair at its open. A key naming no record is dropped; an
// index whose keys do not number the records is made again from them; the
// counter is raised to the largest serial a record or a key names. Nothing
// is written when all agree (or when the file cannot be written).
int reconcile(Session* s, KitFile& kf) {
  std::string d = dname(kf.number), i = iname(kf.number);
  int64_t records = queryInt(s, "SELECT count(*) FROM " + d + ".kit_records");
  int64_t top = kf.serial;
  int64_t stored = counterRead(kf);
  std::vector<size_t> stray, refill;
  for (size_t j = 1; j < kf.indexes.size(); ++j) {
    std::string t = i + ".k" + std::to_string(j);
    int64_t keyTop = 0;
    int64_t keys = queryInt(s, "SELECT count(*), coalesce(max(serial), 0) FROM " + t, &keyTop);
    top = std::max(top, keyTop);
    if (keyTop > kf.serial || keys > records) stray.push_back(j);
    if (keys != records) refill.push_back(j);
  }
  kf.serial = top;
  if (stray.empty() && refill.empty() && stored == top) return 0;
  if (exec(s->db, "BEGIN IMMEDIATE") != SQLITE_OK) return 0;  // read only: served as it is
  int r = 0;
  for (size_t j : stray) {
    std::string t = i + ".k" + std::to_string(j);
    if (exec(s->db, "DELETE FROM " + t + " WHERE serial NOT IN (SELECT serial FROM " + d + ".kit_records)") != SQLITE_OK)
      r = DB_KIT_BAD_FILE;
  }
  if (!r && !refill.empty()) {
    for (size_t j = 1; !r && j < kf.indexes.size(); ++j) {
      if (exec(s->db, "DELETE FROM " + i + ".k" + std::to_string(j)) != SQLITE_OK) r = DB_KIT_BAD_FILE;
    }
    if (!r) r = reindex(s, kf);
  }
  if (!r) r = counterWrite(kf);
  if (!r && exec(s->db, "COMMIT") == SQLITE_OK) return 0;
  exec(s->db, "ROLLBACK");
  return r ? r : DB_KIT_BAD_FILE;
}

// The session's main database: an empty file of its own in the temporary
// folder, so that commits over several attached files are atomic. "" when
// none can be made (the main database is then kept in memory).
std::string mainFileMake() {
  const char* tmp = std::getenv("TMPDIR");
  std::string t = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/korvelune-kit-XXXXXX";
  std::vector<char> name(t.begin(), t.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return "";
  ::close(fd);
  return name.data();
}

// ---- The operations

void* lcLogon(const char*, const char*, const char*, int* err) {
  auto* s = new Session;
  s->mainPath = mainFileMake();
  const char* main = s->mainPath.empty() ? ":memory:" : s->mainPath.c_str();
  if (sqlite3_open_v2(main, &s->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    sqlite3_close(s->db);
    if (!s->mainPath.empty()) ::unlink(s->mainPath.c_str());
    delete s;
    if (err) *err = DB_KIT_NO_MEMORY;
    return nullptr;
  }
  sqlite3_busy_timeout(s->db, 5000);
  exec(s->db, "PRAGMA temp_store=MEMORY");
  if (err) *err = 0;
  return s;
}

void lcLogoff(void* sp) {
  auto* s = static_cast<Session*>(sp);
  if (!s) return;
  if (s->inTx) exec(s->db, "ROLLBACK");
  s->inTx = 0;
  for (auto& [n, kf] : s->files) detach(s, kf);
  sqlite3_close(s->db);
  if (!s->mainPath.empty()) ::unlink(s->mainPath.c_str());
  delete s;
}

int lcCreate(void* sp, const char* dataPath, const char* indexPath, const DbKitDesc* d) {
  auto* s = static_cast<Session*>(sp);
  if (!d || d->fieldCount < 3 || d->fieldCount > DB_KIT_FIELDS_MAX || d->indexCount < 1 ||
      d->indexCount > DB_KIT_INDEXES_MAX)
    return DB_KIT_BAD_FILE;
  // No file is made that an open would refuse.
  for (int j = 1; j < d->indexCount; ++j)
    if (isamIndexCheck(d->indexes[j], d->fieldCount) != 0) return DB_KIT_BAD_FILE;
  ::unlink(dataPath);
  ::unlink(indexPath);
  int n = s->nextFile;
  std::string as = dname(n), ias = iname(n);
  if (attach(s, dataPath, as) || attach(s, indexPath, ias)) {
    exec(s->db, "DETACH " + as);
    return DB_KIT_MISSING;
  }
  // The tables and their first rows go in one transaction: a cut-off create
  // leaves empty files, not half a layout. The files are new, so the commit
  // need not sync its journals (a kill is covered by the journal alone); each
  // file written is synced once after it instead of three times or more.
  exec(s->db, "PRAGMA " + as + ".synchronous=OFF");
  exec(s->db, "PRAGMA " + ias + ".synchronous=OFF");
  int r = exec(s->db, "BEGIN") == SQLITE_OK ? 0 : DB_KIT_BAD_FILE;
  if (!r && exec(s->db, schemaFor(kDataSchema, as)) != SQLITE_OK) r = DB_KIT_BAD_FILE;
  char sql[128];
  std::snprintf(sql, sizeof sql, "INSERT INTO %s.kit_meta VALUES(%d, 0)", as.c_str(), d->fixed ? 1 : 0);
  if (!r && exec(s->db, sql) != SQLITE_OK) r = DB_KIT_BAD_FILE;
  sqlite3_stmt* st = r ? nullptr : prep(s->db, "INSERT INTO " + as + ".kit_fields VALUES(?, ?, ?, ?, ?)");
  for (int i = 0; st && i < d->fieldCount; ++i) {
    const DbKitField& f = d->fields[i];
    sqlite3_bind_int(st, 1, i);
    sqlite3_bind_text(st, 2, f.name, static_cast<int>(strnlen(f.name, sizeof f.name)), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, f.offset);
    sqlite3_bind_int(st, 4, f.kitType);
    sqlite3_bind_int(st, 5, f.length);
    if (sqlite3_step(st) != SQLITE_DONE) r = DB_KIT_BAD_FILE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  st = r ? nullptr : prep(s->db, "INSERT INTO " + as + ".kit_indexes VALUES(?, ?, ?, ?)");
  for (int j = 0; st && j < d->indexCount; ++j) {
    const DbKitIndex& ix = j == 0 ? isamSerialIndex() : d->indexes[j];
    uint8_t segs[ISAM_SEG_BYTES_MAX];
    const int bytes = isamIndexBlob(ix, segs);
    sqlite3_bind_int(st, 1, j);
    sqlite3_bind_int(st, 2, ix.keyLength);
    sqlite3_bind_int(st, 3, ix.dups ? 1 : 0);
    sqlite3_bind_blob(st, 4, segs, bytes, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) r = DB_KIT_BAD_FILE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  if (!r) r = makeIndexTables(s, ias, static_cast<size_t>(d->indexCount));
  if (!r && exec(s->db, "COMMIT") != SQLITE_OK) r = DB_KIT_BAD_FILE;
  if (r) exec(s->db, "ROLLBACK");
  exec(s->db, "DETACH " + ias);
  exec(s->db, "DETACH " + as);
  if (!r && !fileSync(dataPath)) r = DB_KIT_BAD_FILE;
  if (!r && d->indexCount > 1 && !fileSync(indexPath)) r = DB_KIT_BAD_FILE;
  return r;
}

int lcOpen(void* sp, const char* dataPath, const char* indexPath, int mode, int* file) {
  auto* s = static_cast<Session*>(sp);
  if (!fileExists(dataPath)) return DB_KIT_MISSING;
  // With no file open (and none left attached by a transaction) the
  // numbers start again, so closing and opening a file keeps its numbers.
  if (s->files.empty() && !s->inTx) s->nextFile = 1;
  int n = s->nextFile;
  KitFile kf;
  kf.number = n;
  kf.data = dataPath;
  kf.index = indexPath;
  kf.shared = mode == DB_KIT_OPEN_SHARED;
  if (int r = lockShare(dataPath, mode, &kf.lockFd)) return r;
  int r = attach(s, dataPath, dname(n));
  if (!r) r = loadLayout(s, kf);
  // The data file is read first: a damaged one says so whether its index
  // file is there or not, and never gets one made. A missing index file is
  // made only when the open asks for that.
  const int rebuild = !r && !fileExists(indexPath);
  if (rebuild && mode != DB_KIT_OPEN_REBUILD) r = DB_KIT_MISSING;
  if (!r) r = attach(s, indexPath, iname(n));
  if (!r && rebuild) {
    r = makeIndexTables(s, iname(n), kf.indexes.size());
    if (!r) r = prepareFile(s, kf);
    if (!r) r = reindex(s, kf);
    if (r) {
      finalize(kf);
      exec(s->db, "DETACH " + iname(n));
      ::unlink(indexPath);
    }
  } else if (!r) {
    // Every user index needs its table.
    for (size_t j = 1; !r && j < kf.indexes.size(); ++j) {
      sqlite3_stmt* st = prep(s->db, "SELECT 1 FROM " + iname(n) + ".k" + std::to_string(j) + " LIMIT 0");
      if (!st) r = DB_KIT_BAD_FILE;
      sqlite3_finalize(st);
    }
    if (!r) r = prepareFile(s, kf);
    if (!r) r = reconcile(s, kf);
  }
  if (r) {
    finalize(kf);
    exec(s->db, "DETACH " + iname(n));
    exec(s->db, "DETACH " + dname(n));
    ::close(kf.lockFd);
    return r;
  }
  // A file held for this session alone keeps its locks between statements
  // (both its files: every search reads the index file first), so no
  // statement takes and gives back a lock or looks for a journal again.
  if (mode != DB_KIT_OPEN_SHARED) {
    exec(s->db, "PRAGMA " + dname(n) + ".locking_mode=EXCLUSIVE");
    exec(s->db, "PRAGMA " + iname(n) + ".locking_mode=EXCLUSIVE");
  }
  // The index file gets a page cache of 64 MiB: keys stored in record order
  // land on pages anywhere in it, and a long transaction that spills them
  // syncs its journal each time. The data file keeps SQLite's 2 MiB: new
  // records fill pages at its end one after another, and a big cache only
  // costs memory to fill (an import ran a third slower with 64 MiB).
  exec(s->db, "PRAGMA " + dname(n) + ".cache_size=-2000");
  exec(s->db, "PRAGMA " + iname(n) + ".cache_size=-65536");
  // The file's numbers: its own, then one for each index it may ever hold
  // (the key command can add indexes to an open file).
  s->nextFile += 1 + DB_KIT_INDEXES_MAX;
  *file = n;
  s->files.emplace(n, std::move(kf));
  return 0;
}

void lcClose(void* sp, int file) {
  auto* s = static_cast<Session*>(sp);
  auto it = s->files.find(file);
  if (it == s->files.end()) return;
  detach(s, it->second);
  for (int k = 1; k <= DB_KIT_INDEXES_MAX; ++k) s->current.erase(file + k);
  s->files.erase(it);
}

int lcRemove(void* sp, int file) {
  auto* s = static_cast<Session*>(sp);
  KitFile* kf = fileOf(s, file);
  if (!kf) return DB_KIT_MISSING;
  std::string d = kf->data, i = kf->index;
  lcClose(sp, file);
  int r = ::unlink(d.c_str()) == 0 ? 0 : DB_KIT_MISSING;
  ::unlink(i.c_str());
  return r;
}

int lcRename(void* sp, int file, const char* dataPath, const char* indexPath) {
  auto* s = static_cast<Session*>(sp);
  KitFile* kf = fileOf(s, file);
  if (!kf) return DB_KIT_MISSING;
  std::string d = kf->data, i = kf->index;
  lcClose(sp, file);
  if (::rename(d.c_str(), dataPath) != 0) return DB_KIT_MISSING;
  if (::rename(i.c_str(), indexPath) != 0) {
    ::rename(dataPath, d.c_str());
    return DB_KIT_MISSING;
  }
  return 0;
}

int lcFields(void* sp, int file, DbKitField* out, int max) {
  KitFile* kf = fileOf(static_cast<Session*>(sp), file);
  if (!kf) return -1;
  int n = std::min(static_cast<int>(kf->fields.size()), max);
  for (int i = 0; i < n; ++i) out[i] = kf->fields[static_cast<size_t>(i)];
  return static_cast<int>(kf->fields.size());
}

int lcFileMode(void* sp, int file) {
  KitFile* kf = fileOf(static_cast<Session*>(sp), file);
  return kf && !kf->fixed ? 0x4 : 0;
}

int lcAdd(void* sp, int file, uint8_t* image, int length) {
  auto* s = static_cast<Session*>(sp);
  KitFile* kf = fileOf(s, file);
  int slot = kf ? serialSlot(*kf) : -1;
  if (!kf || slot < 0 || slot + 8 > length) return DB_KIT_BAD_FILE;
  const int own = ownBegin(s);
  if (own < 0) return DB_KIT_BAD_FILE;
  // A shared file's counter may have moved on in another process.
  if (kf->shared && !kf->counterSeen) {
    kf->serial = std::max(kf->serial, counterRead(*kf));
    kf->counterSeen = s->inTx;
  }
  auto serial = static_cast<uint32_t>(kf->serial + 1);
  isamPutSerial(image + slot, serial);
  isamPutSerial(image + slot + 4, serial);
  if (int r = keysAdd(*kf, image, length, serial)) return ownEnd(s, own, r);
  sqlite3_bind_int64(kf->addRec, 1, serial);
  sqlite3_bind_blob(kf->addRec, 2, image, length, SQLITE_STATIC);
  int rc = sqlite3_step(kf->addRec);
  sqlite3_reset(kf->addRec);
  if (rc != SQLITE_DONE) {
    keysUndo(*kf, image, length, serial, kf->indexes.size());
    return ownEnd(s, own, DB_KIT_BAD_FILE);
  }
  // The serial is spent even if the commit fails: it is never given again.
  kf->serial = serial;
  kf->serialDirty = 1;
  // Outside a transaction the counter goes with the record; inside one it
  // is written at the commit.
  int r = ownEnd(s, own, own ? counterWrite(*kf) : 0);
  if (!r) s->lastAddress = serial;
  return r;
}

// The stored image of serial into out; its length, -1 when none.
int readImage(KitFile* kf, uint32_t serial, std::vector<uint8_t>* out) {
  sqlite3_bind_int64(kf->getRec, 1, serial);
  int len = -1;
  if (sqlite3_step(kf->getRec) == SQLITE_ROW) {
    len = sqlite3_column_bytes(kf->getRec, 0);
    const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(kf->getRec, 0));
    out->assign(b, b + len);
  }
  sqlite3_reset(kf->getRec);
  return len;
}

int lcRewrite(void* sp, int file, const uint8_t* image, int length) {
  auto* s = static_cast<Session*>(sp);
  KitFile* kf = fileOf(s, file);
  int slot = kf ? serialSlot(*kf) : -1;
  if (!kf || slot < 0 || slot + 8 > length) return DB_KIT_BAD_FILE;
  uint32_t serial = isamGetSerial(image + slot);
  const int own = ownBegin(s);
  if (own < 0) return DB_KIT_BAD_FILE;
  std::vector<uint8_t> old;
  int oldLen = readImage(kf, serial, &old);
  if (oldLen < 0) return ownEnd(s, own, DB_KIT_NOT_FOUND);
  keysRemove(*kf, old.data(), oldLen, serial);
  if (int r = keysAdd(*kf, image, length, serial)) {
    keysAdd(*kf, old.data(), oldLen, serial);
    return ownEnd(s, own, r);
  }
  sqlite3_bind_blob(kf->setRec, 1, image, length, SQLITE_STATIC);
  sqlite3_bind_int64(kf->setRec, 2, serial);
  int rc = sqlite3_step(kf->setRec);
  sqlite3_reset(kf->setRec);
  int r = ownEnd(s, own, rc == SQLITE_DONE ? 0 : DB_KIT_BAD_FILE);
  if (!r) s->lastAddress = serial;
  return r;
}

const char* relOp(int relation, const char** order) {
  *order = "ASC";
  switch (relation) {
    case DB_KIT_EQ: return "=";
    case DB_KIT_GE: return ">=";
    case DB_KIT_GT: return ">";
    case DB_KIT_LE: *order = "DESC"; return "<=";
    case DB_KIT_LT:
    case DB_KIT_PREV: *order = "DESC"; return "<";
    case DB_KIT_LAST: *order = "DESC"; return nullptr;
    default: return nullptr;
  }
}

int lcFind(void* sp, int key, int relation, const uint8_t* value, uint8_t* image, int* length, uint8_t* keyOut) {
  auto* s = static_cast<Session*>(sp);
  int j = 0;
  KitFile* kf = keyOf(s, key, &j);
  if (!kf) return DB_KIT_MISSING;
  const DbKitIndex& ix = kf->indexes[static_cast<size_t>(j)].def;
  int kb = j == 0 ? 8 : keyBytes(ix);
  if (j != 0 && heldFlush(kf->indexes[static_cast<size_t>(j)]) != 0) return DB_KIT_BAD_FILE;
  std::vector<uint8_t> probe;
  if (relation == DB_KIT_PREV) {
    auto it = s->current.find(key);
    if (it == s->current.end()) return DB_KIT_NOT_FOUND;
    probe = it->second;
  } else if (relation != DB_KIT_FIRST && relation != DB_KIT_LAST) {
    if (!value) return DB_KIT_NOT_FOUND;
    probe.assign(value, value + kb);
  }
  const char* order = nullptr;
  const char* op = relOp(relation, &order);
  // Each search is made once for the open file and kept.
  const int rel = relation >= 0 && relation <= DB_KIT_LAST ? relation : DB_KIT_FIRST;
  sqlite3_stmt*& st = kf->finds[j * 16 + rel];
  if (!st) {
    std::string sql;
    if (j == 0) {
      sql = "SELECT serial FROM " + dname(kf->number) + ".kit_records";
      if (op) sql += std::string(" WHERE serial ") + op + " ?";
      sql += std::string(" ORDER BY serial ") + order + " LIMIT 1";
    } else {
      sql = "SELECT key, serial FROM " + iname(kf->number) + ".k" + std::to_string(j);
      if (op) sql += std::string(" WHERE key ") + op + " ?";
      sql += std::string(" ORDER BY key ") + order + " LIMIT 1";
    }
    if (sqlite3_prepare_v2(s->db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      st = nullptr;
      return DB_KIT_BAD_FILE;
    }
  }
  if (op) {
    if (j == 0)
      sqlite3_bind_int64(st, 1, isamGetSerial(probe.data()));
    else
      sqlite3_bind_blob(st, 1, probe.data(), kb, SQLITE_STATIC);
  }
  std::vector<uint8_t> found;
  uint32_t serial = 0;
  int ok = sqlite3_step(st) == SQLITE_ROW;
  if (ok) {
    if (j == 0) {
      serial = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
      found.resize(8);
      isamPutSerial(found.data(), serial);
      isamPutSerial(found.data() + 4, serial);
    } else {
      const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
      found.assign(b, b + sqlite3_column_bytes(st, 0));
      serial = static_cast<uint32_t>(sqlite3_column_int64(st, 1));
    }
  }
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (!ok) return DB_KIT_NOT_FOUND;
  std::vector<uint8_t> rec;
  int len = readImage(kf, serial, &rec);
  if (len < 0) return DB_KIT_BAD_FILE;
  if (image && length) {
    std::memcpy(image, rec.data(), static_cast<size_t>(std::min(len, *length)));
    *length = len;
  }
  s->current[key] = found;
  s->lastAddress = serial;
  if (keyOut) {
    std::memcpy(keyOut, found.data(), found.size());
    if (j != 0 && !ix.dups) {
      isamPutSerial(keyOut + found.size(), serial);
      std::memset(keyOut + found.size() + 4, 0, 4);
    }
  }
  return 0;
}

void lcKeyForm(void* sp, int key, uint8_t* value) {
  int j = 0;
  KitFile* kf = keyOf(static_cast<Session*>(sp), key, &j);
  if (!kf || j == 0) return;
  const DbKitIndex& ix = kf->indexes[static_cast<size_t>(j)].def;
  uint8_t* p = value;
  for (int s = 0; s < ix.segCount; ++s) {
    const DbKitSegment& sg = ix.segs[s];
    int type = sg.field >= 0 && static_cast<size_t>(sg.field) < kf->fields.size()
                   ? kf->fields[static_cast<size_t>(sg.field)].kitType
                   : 144;
    isamSegmentForm(p, sg.length, type, sg.mode);
    p += sg.length;
  }
}

int32_t countRange(Session* s, KitFile* kf, int j, const uint8_t* first, const uint8_t* last) {
  if (j != 0 && heldFlush(kf->indexes[static_cast<size_t>(j)]) != 0) return 0;
  std::string sql;
  if (j == 0)
    sql = "SELECT count(*) FROM " + dname(kf->number) + ".kit_records WHERE serial BETWEEN ? AND ?";
  else
    sql = "SELECT count(*) FROM " + iname(kf->number) + ".k" + std::to_string(j) + " WHERE key BETWEEN ? AND ?";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(s->db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return 0;
  int kb = j == 0 ? 8 : keyBytes(kf->indexes[static_cast<size_t>(j)].def);
  if (j == 0) {
    sqlite3_bind_int64(st, 1, isamGetSerial(first));
    sqlite3_bind_int64(st, 2, isamGetSerial(last));
  } else {
    sqlite3_bind_blob(st, 1, first, kb, SQLITE_STATIC);
    sqlite3_bind_blob(st, 2, last, kb, SQLITE_STATIC);
  }
  int32_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
  sqlite3_finalize(st);
  return n;
}

int32_t lcKeyCount(void* sp, int key, const uint8_t* first, const uint8_t* last) {
  auto* s = static_cast<Session*>(sp);
  int j = 0;
  KitFile* kf = keyOf(s, key, &j);
  return kf && first && last ? countRange(s, kf, j, first, last) : 0;
}

int lcKeyNth(void* sp, int key, const uint8_t* start, int32_t n, uint8_t* out) {
  auto* s = static_cast<Session*>(sp);
  int j = 0;
  KitFile* kf = keyOf(s, key, &j);
  if (!kf || !start || n < 0) return DB_KIT_NOT_FOUND;
  if (j != 0 && heldFlush(kf->indexes[static_cast<size_t>(j)]) != 0) return DB_KIT_BAD_FILE;
  std::string sql = j == 0 ? "SELECT serial FROM " + dname(kf->number) + ".kit_records WHERE serial >= ? ORDER BY serial LIMIT 1 OFFSET ?"
                           : "SELECT key FROM " + iname(kf->number) + ".k" + std::to_string(j) +
                                 " WHERE key >= ? ORDER BY key LIMIT 1 OFFSET ?";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(s->db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return DB_KIT_BAD_FILE;
  int kb = j == 0 ? 8 : keyBytes(kf->indexes[static_cast<size_t>(j)].def);
  if (j == 0)
    sqlite3_bind_int64(st, 1, isamGetSerial(start));
  else
    sqlite3_bind_blob(st, 1, start, kb, SQLITE_STATIC);
  sqlite3_bind_int(st, 2, n);
  int r = DB_KIT_NOT_FOUND;
  if (sqlite3_step(st) == SQLITE_ROW) {
    r = 0;
    if (j == 0) {
      auto serial = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
      isamPutSerial(out, serial);
      isamPutSerial(out + 4, serial);
    } else {
      std::memcpy(out, sqlite3_column_blob(st, 0), static_cast<size_t>(sqlite3_column_bytes(st, 0)));
    }
  }
  sqlite3_finalize(st);
  return r;
}

int32_t lcIndexCount(void* sp, int key) {
  auto* s = static_cast<Session*>(sp);
  int j = 0;
  KitFile* kf = keyOf(s, key, &j);
  if (!kf) return 0;
  if (j != 0 && heldFlush(kf->indexes[static_cast<size_t>(j)]) != 0) return 0;
  std::string sql = j == 0 ? "SELECT count(*) FROM " + dname(kf->number) + ".kit_records"
                           : "SELECT count(*) FROM " + iname(kf->number) + ".k" + std::to_string(j);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(s->db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return 0;
  int32_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
  sqlite3_finalize(st);
  return n;
}

double lcSerialValue(void* sp, int file) {
  KitFile* kf = fileOf(static_cast<Session*>(sp), file);
  return kf ? static_cast<double>(kf->serial) : 0.0;
}

uint32_t lcLastAddress(void* sp) {
  auto* s = static_cast<Session*>(sp);
  uint32_t a = s->lastAddress;
  s->lastAddress = 0;
  return a;
}

int lcResGet(void* sp, int file, const char* name, uint8_t* buf, int length, int* stored) {
  auto* s = static_cast<Session*>(sp);
  KitFile* kf = fileOf(s, file);
  if (!kf) return DB_KIT_MISSING;
  sqlite3_stmt* st = prep(s->db, "SELECT body FROM " + dname(file) + ".kit_res WHERE name=?");
  if (!st) return DB_KIT_BAD_FILE;
  sqlite3_bind_text(st, 1, name, -1, SQLITE_TRANSIENT);
  int r = DB_KIT_NO_RESOURCE;
  if (sqlite3_step(st) == SQLITE_ROW) {
    int n = sqlite3_column_bytes(st, 0);
    if (stored) *stored = n;
    std::memset(buf, 0, static_cast<size_t>(length));
    std::memcpy(buf, sqlite3_column_blob(st, 0), static_cast<size_t>(std::min(n, length)));
    r = 0;
  }
  sqlite3_finalize(st);
  return r;
}

int lcResAdd(void* sp, int file, uint8_t* buf, int length) {
  auto* s = static_cast<Session*>(sp);
  if (!fileOf(s, file) || length < 15) return DB_KIT_BAD_FILE;
  sqlite3_stmt* st = prep(s->db, "SELECT coalesce(max(number), 0) + 1 FROM " + dname(file) + ".kit_res");
  int64_t number = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 1;
  sqlite3_finalize(st);
  memPutLong(buf + 4, number);
  st = prep(s->db, "INSERT INTO " + dname(file) + ".kit_res VALUES(?, ?, ?)");
  if (!st) return DB_KIT_BAD_FILE;
  std::string name = resName(buf);
  sqlite3_bind_int64(st, 1, number);
  sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_blob(st, 3, buf, length, SQLITE_STATIC);
  int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  return rc == SQLITE_DONE ? 0 : DB_KIT_DUPLICATE;
}

int lcResUpdate(void* sp, int file, const uint8_t* buf, int length) {
  auto* s = static_cast<Session*>(sp);
  if (!fileOf(s, file) || length < 15) return DB_KIT_BAD_FILE;
  sqlite3_stmt* st = prep(s->db, "UPDATE " + dname(file) + ".kit_res SET body=? WHERE name=?");
  if (!st) return DB_KIT_BAD_FILE;
  std::string name = resName(buf);
  sqlite3_bind_blob(st, 1, buf, length, SQLITE_STATIC);
  sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
  int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return DB_KIT_BAD_FILE;
  return sqlite3_changes(s->db) ? 0 : DB_KIT_NO_RESOURCE;
}

// A transaction's start or end: the next store reads the counters afresh.
void countersUnseen(Session* s) {
  for (auto& [n, kf] : s->files) kf.counterSeen = 0;
}

int lcTxBegin(void* sp) {
  auto* s = static_cast<Session*>(sp);
  if (s->inTx || exec(s->db, "BEGIN") != SQLITE_OK) return 0;
  if (exec(s->db, "SAVEPOINT s0") != SQLITE_OK) {
    exec(s->db, "ROLLBACK");
    return 0;
  }
  s->inTx = 1;
  s->savePoints = 0;
  countersUnseen(s);
  heldStart(s);
  return 1;
}

// The serial counters as the records now stand (after a roll-back).
void countersReload(Session* s) {
  countersUnseen(s);
  for (auto& [n, kf] : s->files) {
    sqlite3_stmt* st = prep(s->db, "SELECT max(serial) FROM " + dname(n) + ".kit_records");
    if (st && sqlite3_step(st) == SQLITE_ROW) kf.serial = std::max<int64_t>(kf.serial, sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
  }
  s->current.clear();
}

int lcTxCommit(void* sp) {
  auto* s = static_cast<Session*>(sp);
  if (!s->inTx) return DB_KIT_NO_TX;
  if (heldFlushAll(s) != 0) return DB_KIT_BAD_FILE;
  // The counters go in the same commit as the records that spent them.
  for (auto& [n, kf] : s->files) {
    if (kf.serialDirty && counterWrite(kf) != 0) return DB_KIT_BAD_FILE;
  }
  if (exec(s->db, "COMMIT") != SQLITE_OK) {
    for (auto& [n, kf] : s->files) kf.serialDirty = 1;
    return DB_KIT_BAD_FILE;
  }
  s->inTx = 0;
  countersUnseen(s);
  return 0;
}

int lcTxAbort(void* sp) {
  auto* s = static_cast<Session*>(sp);
  if (!s->inTx) return DB_KIT_NO_TX;
  if (exec(s->db, "ROLLBACK") != SQLITE_OK) return DB_KIT_BAD_FILE;
  s->inTx = 0;
  heldDropAll(s);
  countersReload(s);
  return 0;
}

int lcTxSavePoint(void* sp) {
  auto* s = static_cast<Session*>(sp);
  if (!s->inTx) return 0;
  // Keys held so far belong before the save point.
  if (heldFlushAll(s) != 0) return 0;
  int n = s->savePoints + 1;
  if (exec(s->db, "SAVEPOINT s" + std::to_string(n)) != SQLITE_OK) return 0;
  s->savePoints = n;
  return n;
}

int lcTxRestore(void* sp, int point) {
  auto* s = static_cast<Session*>(sp);
  if (!s->inTx) return DB_KIT_NO_TX;
  if (point < 0 || point > s->savePoints) return DB_KIT_NOT_FOUND;
  if (exec(s->db, "ROLLBACK TO s" + std::to_string(point)) != SQLITE_OK) return DB_KIT_BAD_FILE;
  // Every key held was given after the last save point: none stays.
  heldDropAll(s);
  s->savePoints = point;
  countersReload(s);
  return 0;
}

// Writes the user indexes' descriptions and makes their tables afresh.
int indexesWrite(Session* s, KitFile& kf, const std::vector<IndexInfo>& old) {
  std::string d = dname(kf.number), i = iname(kf.number);
  for (size_t j = 1; j < old.size(); ++j) {
    if (exec(s->db, "DROP TABLE IF EXISTS " + i + ".k" + std::to_string(j)) != SQLITE_OK) return DB_KIT_BAD_FILE;
  }
  if (exec(s->db, "DELETE FROM " + d + ".kit_indexes WHERE num > 0") != SQLITE_OK) return DB_KIT_BAD_FILE;
  sqlite3_stmt* st = prep(s->db, "INSERT INTO " + d + ".kit_indexes VALUES(?, ?, ?, ?)");
  if (!st) return DB_KIT_BAD_FILE;
  int r = 0;
  for (size_t j = 1; !r && j < kf.indexes.size(); ++j) {
    const DbKitIndex& ix = kf.indexes[j].def;
    uint8_t segs[ISAM_SEG_BYTES_MAX];
    const int bytes = isamIndexBlob(ix, segs);
    sqlite3_bind_int(st, 1, static_cast<int>(j));
    sqlite3_bind_int(st, 2, ix.keyLength);
    sqlite3_bind_int(st, 3, ix.dups ? 1 : 0);
    sqlite3_bind_blob(st, 4, segs, bytes, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) r = DB_KIT_BAD_FILE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  if (!r) r = makeIndexTables(s, i, kf.indexes.size());
  if (!r) r = prepareFile(s, kf);
  if (!r) r = reindex(s, kf);
  return r;
}

int lcIndexSet(void* sp, int file, const DbKitIndex* indexes, int count) {
  auto* s = static_cast<Session*>(sp);
  KitFile* kf = fileOf(s, file);
  if (!kf || !indexes || count < 1 || count > DB_KIT_INDEXES_MAX) return DB_KIT_BAD_FILE;
  // Every index must be one keys can be cut by, as an open reads them.
  for (int j = 1; j < count; ++j) {
    if (isamIndexCheck(indexes[j], static_cast<int>(kf->fields.size())) != 0) return DB_KIT_BAD_FILE;
  }
  if (heldFlushFile(*kf) != 0) return DB_KIT_BAD_FILE;
  std::vector<IndexInfo> old = kf->indexes;
  finalize(*kf);
  auto made = [](const DbKitIndex& def) {
    IndexInfo ii;
    ii.def = def;
    return ii;
  };
  kf->indexes.assign(1, made(old.empty() ? DbKitIndex{} : old[0].def));
  for (int j = 1; j < count; ++j) kf->indexes.push_back(made(indexes[j]));
  s->current.clear();
  if (exec(s->db, "SAVEPOINT kix") != SQLITE_OK) {
    kf->indexes = old;
    for (IndexInfo& ii : kf->indexes) ii.insert = ii.remove = nullptr;
    prepareFile(s, *kf);
    return DB_KIT_BAD_FILE;
  }
  int r = indexesWrite(s, *kf, old);
  if (r) {
    // Back to the old indexes: the savepoint undoes the tables and rows.
    finalize(*kf);
    exec(s->db, "ROLLBACK TO kix");
    kf->indexes = old;
    for (IndexInfo& ii : kf->indexes) ii.insert = ii.remove = nullptr;
    prepareFile(s, *kf);
  }
  exec(s->db, "RELEASE kix");
  return r;
}

int lcIndexes(void* sp, int file, DbKitIndex* out, int max) {
  KitFile* kf = fileOf(static_cast<Session*>(sp), file);
  if (!kf || !out) return -1;
  const int n = std::min(static_cast<int>(kf->indexes.size()), max);
  for (int j = 0; j < n; ++j) out[j] = kf->indexes[static_cast<size_t>(j)].def;
  return static_cast<int>(kf->indexes.size());
}

}  // namespace

const IsamEngine isamLocalEngine = {
    lcLogon,     lcLogoff,    lcCreate,      lcOpen,     lcClose,      lcRemove,      lcRename,
    lcFields,    lcFileMode,  lcAdd,         lcRewrite,  lcFind,       lcKeyForm,     lcKeyCount,
    lcKeyNth,    lcIndexCount, lcSerialValue, lcLastAddress, lcResGet, lcResAdd,      lcResUpdate,
    lcTxBegin,   lcTxCommit,  lcTxAbort,     lcTxSavePoint, lcTxRestore,
    lcIndexSet,
    nullptr,  // batchRead: the table display reads local files record by record
    lcIndexes,
};
