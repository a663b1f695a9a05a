// The server kit engine over libpq. A session is one PostgreSQL connection
// to the user's default database; the database keeps a catalog of kit files
// by server path (kit_files) with their field lists, index descriptions,
// records, memcmp-ordered key blobs (bytea) and resources in tables shared by
// every file. Opens hold session advisory locks (shared or exclusive) on the
// file's catalog number; transactions and save points are PostgreSQL's. All
// SQL is constant text and every value travels as a parameter, but for the
// batch reads' cursor statements, which take no parameters: their numbers
// (a file's catalog number, a batch's record count) are formatted in here
// from integers, and nothing from outside reaches their text.
#include "isam/isamserver.h"

#include <dlfcn.h>
#include <fnmatch.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "isam/isamkey.h"

namespace {

// libpq is loaded at the first log-on to a server, not when the program
// starts: it brings two dozen libraries (Kerberos, LDAP, TLS) that runs
// without a server never need. Its functions used here are looked up once;
// the library stays loaded to the end.
#define KORVE_PQ_FUNCTIONS \
  X(clear) \
  X(cmdTuples) \
  X(connectdbParams) \
  X(connectionNeedsPassword) \
  X(exec) \
  X(execParams) \
  X(finish) \
  X(getlength) \
  X(getvalue) \
  X(ntuples) \
  X(pingParams) \
  X(resultStatus) \
  X(setNoticeProcessor) \
  X(status)

struct PqApi {
#define X(name) decltype(&::PQ##name) name = nullptr;
  KORVE_PQ_FUNCTIONS
#undef X
  bool loaded = false;
};
PqApi pq;

// Loads libpq and finds its functions; false (the reason on stderr) when the
// library or one of them is missing.
bool pqLoad() {
  if (pq.loaded) return true;
  void* lib = dlopen("libpq.so.5", RTLD_NOW | RTLD_GLOBAL);
  if (!lib) {
    std::fprintf(stderr, "korvelune: no database server client: %s\n", dlerror());
    return false;
  }
  bool all = true;
#define X(name)                                                                               \
  pq.name = reinterpret_cast<decltype(pq.name)>(dlsym(lib, "PQ" #name));                     \
  if (!pq.name) {                                                                             \
    std::fprintf(stderr, "korvelune: no database server client: libpq has no %s\n", "PQ" #name); \
    all = false;                                                                              \
  }
  KORVE_PQ_FUNCTIONS
#undef X
  pq.loaded = all;
  return all;
}

}  // namespace

namespace {

constexpr int kLockSpace = 0x4B495400;  // advisory lock class of kit files
constexpr int kConnectSeconds = 10;

struct SvFile {
  int number = 0;
  int64_t id = 0;
  int exclusive = 0;
  int fixed = 1;
  int64_t serialSeen = 0;  // the highest serial this session gave: not given again after a roll-back
  int batchOpen = 0;       // the batch read's cursor is open
  // Under an exclusive open inside a transaction the session gives the
  // serials itself and writes the counter once, at the commit (-1: not read).
  int64_t counter = -1;
  int counterDirty = 0;
  std::vector<DbKitField> fields;
  std::vector<DbKitIndex> indexes;  // [0] the serial index
};

struct SvSession {
  PGconn* conn = nullptr;
  int nextFile = 1;
  std::map<int, SvFile> files;
  std::map<int, std::vector<uint8_t>> current;  // the last key found per key number
  uint32_t lastAddress = 0;
  int inTx = 0;
  int savePoints = 0;
};

SvSession* sv(void* s) { return static_cast<SvSession*>(s); }

// ---- Statements: parameters in binary, answers in binary

class Args {
 public:
  Args& i(int64_t v) {
    std::string b(8, '\0');
    for (int k = 0; k < 8; ++k) b[static_cast<size_t>(k)] = static_cast<char>(static_cast<uint64_t>(v) >> (8 * (7 - k)));
    vals_.push_back(std::move(b));
    return *this;
  }
  Args& b(const void* p, size_t n) {
    vals_.emplace_back(static_cast<const char*>(p), n);
    return *this;
  }
  Args& t(const char* s) { return b(s, std::strlen(s)); }
  PGresult* run(PGconn* c, const char* sql) const {
    std::vector<const char*> v;
    std::vector<int> len, fmt;
    for (const std::string& s : vals_) {
      v.push_back(s.data());
      len.push_back(static_cast<int>(s.size()));
      fmt.push_back(1);
    }
    return pq.execParams(c, sql, static_cast<int>(v.size()), nullptr, v.data(), len.data(), fmt.data(), 1);
  }

 private:
  std::vector<std::string> vals_;
};

// Parameter types are given in the statements ($1::bigint, $2::bytea) so
// that binary values are read as what they are.
struct Res {
  PGresult* r;
  explicit Res(PGresult* p) : r(p) {}
  ~Res() { pq.clear(r); }
  Res(const Res&) = delete;
  Res& operator=(const Res&) = delete;
  bool ok() const {
    ExecStatusType st = pq.resultStatus(r);
    return st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK;
  }
  int rows() const { return ok() ? pq.ntuples(r) : 0; }
  int changed() const { return ok() ? std::atoi(pq.cmdTuples(r)) : 0; }
  int64_t i(int row, int col) const {
    const auto* p = reinterpret_cast<const uint8_t*>(pq.getvalue(r, row, col));
    int n = pq.getlength(r, row, col);
    uint64_t v = 0;
    for (int k = 0; k < n && k < 8; ++k) v = (v << 8) | p[k];
    if (n == 4) return static_cast<int32_t>(v);
    return static_cast<int64_t>(v);
  }
  bool truth(int row, int col) const { return pq.getlength(r, row, col) == 1 && pq.getvalue(r, row, col)[0] == 1; }
  const uint8_t* bytes(int row, int col, int* n) const {
    *n = pq.getlength(r, row, col);
    return reinterpret_cast<const uint8_t*>(pq.getvalue(r, row, col));
  }
  std::vector<uint8_t> blob(int row, int col) const {
    int n = 0;
    const uint8_t* p = bytes(row, col, &n);
    return std::vector<uint8_t>(p, p + n);
  }
};

bool svExec(SvSession* s, const char* sql) {
  Res r(pq.exec(s->conn, sql));
  return r.ok();
}

// The failure code of a statement that did not work.
int failCode(SvSession* s) { return pq.status(s->conn) == CONNECTION_OK ? DB_KIT_BAD_FILE : DB_KIT_NO_SERVER; }

// One operation of several statements is whole or not at all: inside the
// user's transaction a save point of its own, otherwise a transaction.
bool opBegin(SvSession* s) { return svExec(s, s->inTx ? "SAVEPOINT kit_op" : "BEGIN"); }
bool opEnd(SvSession* s, bool ok) {
  if (s->inTx) {
    if (!ok) svExec(s, "ROLLBACK TO SAVEPOINT kit_op");
    return svExec(s, "RELEASE SAVEPOINT kit_op") && ok;
  }
  return svExec(s, ok ? "COMMIT" : "ROLLBACK") && ok;
}

const char* const kCatalog[] = {
    "CREATE TABLE IF NOT EXISTS kit_files(id bigserial PRIMARY KEY, path bytea NOT NULL UNIQUE,"
    " index_path bytea NOT NULL, fixed bigint NOT NULL, serial bigint NOT NULL DEFAULT 0,"
    " has_index boolean NOT NULL DEFAULT true)",
    "CREATE TABLE IF NOT EXISTS kit_fields(file bigint NOT NULL REFERENCES kit_files(id) ON DELETE CASCADE,"
    " pos bigint NOT NULL, name bytea NOT NULL, off bigint NOT NULL, type bigint NOT NULL, len bigint NOT NULL,"
    " PRIMARY KEY(file, pos))",
    "CREATE TABLE IF NOT EXISTS kit_indexes(file bigint NOT NULL REFERENCES kit_files(id) ON DELETE CASCADE,"
    " num bigint NOT NULL, keylen bigint NOT NULL, dups bigint NOT NULL, segs bytea NOT NULL,"
    " PRIMARY KEY(file, num))",
    "CREATE TABLE IF NOT EXISTS kit_records(file bigint NOT NULL REFERENCES kit_files(id) ON DELETE CASCADE,"
    " serial bigint NOT NULL, image bytea NOT NULL, PRIMARY KEY(file, serial))",
    "CREATE TABLE IF NOT EXISTS kit_keys(file bigint NOT NULL REFERENCES kit_files(id) ON DELETE CASCADE,"
    " idx bigint NOT NULL, key bytea NOT NULL, serial bigint NOT NULL, PRIMARY KEY(file, idx, key))",
    "CREATE TABLE IF NOT EXISTS kit_res(file bigint NOT NULL REFERENCES kit_files(id) ON DELETE CASCADE,"
    " number bigint NOT NULL, name bytea NOT NULL, body bytea NOT NULL, PRIMARY KEY(file, number),"
    " UNIQUE(file, name))",
};

// Makes the catalog tables when the database has none; two sessions doing
// it at once wait for each other.
bool catalogEnsure(SvSession* s) {
  {
    // Made already: a user who may not create tables still works with them.
    Res have(pq.execParams(s->conn,
                          "SELECT count(*) FROM unnest(ARRAY['kit_files', 'kit_fields', 'kit_indexes', 'kit_records',"
                          " 'kit_keys', 'kit_res']) t WHERE to_regclass(t) IS NOT NULL",
                          0, nullptr, nullptr, nullptr, nullptr, 1));
    if (have.rows() == 1 && have.i(0, 0) == static_cast<int64_t>(std::size(kCatalog))) return true;
  }
  if (!svExec(s, "BEGIN")) return false;
  bool ok = Res(Args().i(kLockSpace).run(s->conn, "SELECT pg_advisory_xact_lock($1::bigint::int, 0)")).ok();
  for (const char* sql : kCatalog) ok = ok && svExec(s, sql);
  return svExec(s, ok ? "COMMIT" : "ROLLBACK") && ok;
}

void noNotices(void*, const char*) {}

// ---- Files

SvFile* svFileOf(SvSession* s, int file) {
  auto it = s->files.find(file);
  return it == s->files.end() ? nullptr : &it->second;
}

// The file and index of key number key: the file's index file number is its
// serial index, the next numbers its user indexes.
SvFile* svKeyOf(SvSession* s, int key, int* index) {
  for (auto& [n, f] : s->files) {
    int j = key - (n + 1);
    if (j >= 0 && j < static_cast<int>(f.indexes.size())) {
      *index = j;
      return &f;
    }
  }
  return nullptr;
}

int32_t lockObject(int64_t id) { return static_cast<int32_t>(id & 0x7FFFFFFF); }

bool lockTake(SvSession* s, int64_t id, int exclusive) {
  const char* sql = exclusive ? "SELECT pg_try_advisory_lock($1::bigint::int, $2::bigint::int)"
                              : "SELECT pg_try_advisory_lock_shared($1::bigint::int, $2::bigint::int)";
  Res r(Args().i(kLockSpace).i(lockObject(id)).run(s->conn, sql));
  return r.rows() == 1 && r.truth(0, 0);
}

void lockDrop(SvSession* s, int64_t id, int exclusive) {
  const char* sql = exclusive ? "SELECT pg_advisory_unlock($1::bigint::int, $2::bigint::int)"
                              : "SELECT pg_advisory_unlock_shared($1::bigint::int, $2::bigint::int)";
  Res r(Args().i(kLockSpace).i(lockObject(id)).run(s->conn, sql));
}

}  // namespace

int isamServerFieldRow(const uint8_t* name, int nameLength, int64_t offset, int64_t type, int64_t length,
                       DbKitField* out) {
  *out = DbKitField{};
  if (offset < 0 || length < 0 || offset > 65535 || length > 65535 || nameLength < 0) return DB_KIT_BAD_FILE;
  std::memcpy(out->name, name, static_cast<size_t>(std::min<int>(nameLength, sizeof out->name - 1)));
  out->offset = static_cast<int32_t>(offset);
  out->kitType = static_cast<int32_t>(std::clamp<int64_t>(type, -1, 65535));
  out->length = static_cast<int32_t>(length);
  return 0;
}

int isamServerIndexRow(int64_t keyLength, int64_t dups, const uint8_t* segs, int segBytes, int fieldCount,
                       DbKitIndex* out) {
  return isamIndexRead(keyLength, dups, segs, segBytes, fieldCount, out);
}

namespace {

// Reads the field list and index descriptions of file f.id.
int svLoadLayout(SvSession* s, SvFile& f) {
  Res fr(Args().i(f.id).run(s->conn, "SELECT name, off, type, len FROM kit_fields WHERE file=$1::bigint ORDER BY pos"));
  if (!fr.ok()) return failCode(s);
  for (int row = 0; row < fr.rows() && f.fields.size() < DB_KIT_FIELDS_MAX; ++row) {
    DbKitField d{};
    int n = 0;
    const uint8_t* name = fr.bytes(row, 0, &n);
    if (isamServerFieldRow(name, n, fr.i(row, 1), fr.i(row, 2), fr.i(row, 3), &d)) return DB_KIT_BAD_FILE;
    f.fields.push_back(d);
  }
  // Numbered from 0 without a gap: the serial index, then user indexes a
  // key can be cut by (anything else is a damaged file).
  Res ir(Args().i(f.id).run(s->conn,
                            "SELECT num, keylen, dups, segs FROM kit_indexes WHERE file=$1::bigint ORDER BY num"));
  if (!ir.ok()) return failCode(s);
  for (int row = 0; row < ir.rows(); ++row) {
    if (ir.i(row, 0) != row || row >= DB_KIT_INDEXES_MAX) return DB_KIT_BAD_FILE;
    DbKitIndex ix = isamSerialIndex();
    int n = 0;
    const uint8_t* b = ir.bytes(row, 3, &n);
    if (row > 0 && isamServerIndexRow(ir.i(row, 1), ir.i(row, 2), b, n, static_cast<int>(f.fields.size()), &ix))
      return DB_KIT_BAD_FILE;
    f.indexes.push_back(ix);
  }
  return f.fields.size() < 2 || f.indexes.empty() ? DB_KIT_BAD_FILE : 0;
}

// Adds the record's keys to every user index: 0, or DB_KIT_DUPLICATE when a
// unique key is taken (the caller's operation is then rolled back).
int svKeysAdd(SvSession* s, const SvFile& f, const uint8_t* image, int len, uint32_t serial) {
  for (size_t j = 1; j < f.indexes.size(); ++j) {
    std::vector<uint8_t> key =
        isamImageKey(f.fields.data(), static_cast<int>(f.fields.size()), f.indexes[j], image, len, serial);
    Res r(Args().i(f.id).i(static_cast<int64_t>(j)).b(key.data(), key.size()).i(serial).run(
        s->conn,
        "INSERT INTO kit_keys(file, idx, key, serial) VALUES($1::bigint, $2::bigint, $3::bytea, $4::bigint)"
        " ON CONFLICT DO NOTHING"));
    if (!r.ok()) return failCode(s);
    if (r.changed() == 0) return DB_KIT_DUPLICATE;
  }
  return 0;
}

int svKeysRemove(SvSession* s, const SvFile& f, const uint8_t* image, int len, uint32_t serial) {
  for (size_t j = 1; j < f.indexes.size(); ++j) {
    std::vector<uint8_t> key =
        isamImageKey(f.fields.data(), static_cast<int>(f.fields.size()), f.indexes[j], image, len, serial);
    Res r(Args().i(f.id).i(static_cast<int64_t>(j)).b(key.data(), key.size()).run(
        s->conn, "DELETE FROM kit_keys WHERE file=$1::bigint AND idx=$2::bigint AND key=$3::bytea"));
    if (!r.ok()) return failCode(s);
  }
  return 0;
}

// Fills the user indexes again from the records (a rebuilt index file).
int svReindex(SvSession* s, SvFile& f) {
  if (!Res(Args().i(f.id).run(s->conn, "DELETE FROM kit_keys WHERE file=$1::bigint")).ok()) return failCode(s);
  Res rr(Args().i(f.id).run(s->conn, "SELECT serial, image FROM kit_records WHERE file=$1::bigint ORDER BY serial"));
  if (!rr.ok()) return failCode(s);
  for (int row = 0; row < rr.rows(); ++row) {
    int n = 0;
    const uint8_t* img = rr.bytes(row, 1, &n);
    if (int r = svKeysAdd(s, f, img, n, static_cast<uint32_t>(rr.i(row, 0)))) return r;
  }
  Res u(Args().i(f.id).run(s->conn, "UPDATE kit_files SET has_index=true WHERE id=$1::bigint"));
  return u.ok() ? 0 : failCode(s);
}

// One index description into the catalog: its number, key length, whether
// it takes duplicates, and its segments (field, length, mode; 16 bits each).
int indexRowAdd(SvSession* s, int64_t id, int j, const DbKitIndex& ix) {
  uint8_t segs[ISAM_SEG_BYTES_MAX];
  const int n = isamIndexBlob(ix, segs);
  Res xr(Args().i(id).i(j).i(ix.keyLength).i(ix.dups ? 1 : 0).b(segs, static_cast<size_t>(n)).run(
      s->conn, "INSERT INTO kit_indexes VALUES($1::bigint, $2::bigint, $3::bigint, $4::bigint, $5::bytea)"));
  return xr.ok() ? 0 : failCode(s);
}

// ---- The operations

// "host" or "host:port" into its parts.
void serverParts(const char* server, std::string* host, std::string* port) {
  *host = server ? server : "";
  port->clear();
  size_t colon = host->rfind(':');
  if (colon == std::string::npos || colon + 1 >= host->size()) return;
  std::string p = host->substr(colon + 1);
  if (!std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
  *port = p;
  host->resize(colon);
}

void* svLogon(const char* server, const char* user, const char* password, int* err) {
  if (!pqLoad()) {
    if (err) *err = DB_KIT_NO_SERVER;
    return nullptr;
  }
  std::string host, port;
  serverParts(server, &host, &port);
  std::string timeout = std::to_string(kConnectSeconds);
  std::vector<const char*> keys, vals;
  auto put = [&](const char* k, const char* v) {
    if (v && *v) {
      keys.push_back(k);
      vals.push_back(v);
    }
  };
  put("host", host.c_str());
  put("port", port.c_str());
  put("user", user);
  put("password", password);
  put("connect_timeout", timeout.c_str());
  put("client_encoding", "UTF8");
  keys.push_back(nullptr);
  vals.push_back(nullptr);
  PGconn* c = pq.connectdbParams(keys.data(), vals.data(), 0);
  if (!c || pq.status(c) != CONNECTION_OK) {
    // Told apart by asking whether the server answers at all: one that does
    // refused this log-on (the prompts come again); one that does not cannot
    // be reached.
    int code = DB_KIT_NO_SERVER;
    if (c && pq.connectionNeedsPassword(c))
      code = DB_KIT_LOGON_BAD + 1;
    else if (pq.pingParams(keys.data(), vals.data(), 0) == PQPING_OK)
      code = DB_KIT_LOGON_BAD;
    pq.finish(c);
    if (err) *err = code;
    return nullptr;
  }
  pq.setNoticeProcessor(c, noNotices, nullptr);
  auto* s = new SvSession;
  s->conn = c;
  if (!catalogEnsure(s)) {
    pq.finish(c);
    delete s;
    if (err) *err = DB_KIT_NO_SERVER;
    return nullptr;
  }
  if (err) *err = 0;
  return s;
}

void svLogoff(void* sp) {
  SvSession* s = sv(sp);
  if (!s) return;
  if (s->inTx) svExec(s, "ROLLBACK");
  // The server ends a closed connection's backend in its own time, so the
  // locks are given up here first: the files are free once logoff returns.
  svExec(s, "SELECT pg_advisory_unlock_all()");
  pq.finish(s->conn);
  delete s;
}

int svCreate(void* sp, const char* dataPath, const char* indexPath, const DbKitDesc* d) {
  SvSession* s = sv(sp);
  if (!d || d->fieldCount < 3 || d->fieldCount > DB_KIT_FIELDS_MAX || d->indexCount < 1 ||
      d->indexCount > DB_KIT_INDEXES_MAX || !dataPath || !indexPath)
    return DB_KIT_BAD_FILE;
  for (int j = 1; j < d->indexCount; ++j)
    if (isamIndexCheck(d->indexes[j], d->fieldCount) != 0) return DB_KIT_BAD_FILE;
  if (!opBegin(s)) return failCode(s);
  int r = 0;
  // An existing file of that path is replaced unless someone holds it open.
  {
    Res old(Args().t(dataPath).run(s->conn, "SELECT id FROM kit_files WHERE path=$1::bytea FOR UPDATE"));
    if (!old.ok()) r = failCode(s);
    if (!r && old.rows() == 1) {
      int64_t id = old.i(0, 0);
      if (!lockTake(s, id, 1)) {
        r = DB_KIT_IN_USE;
      } else {
        if (!Res(Args().i(id).run(s->conn, "DELETE FROM kit_files WHERE id=$1::bigint")).ok()) r = failCode(s);
        lockDrop(s, id, 1);
      }
    }
  }
  int64_t id = 0;
  if (!r) {
    Res ins(Args().t(dataPath).t(indexPath).i(d->fixed ? 1 : 0).run(
        s->conn, "INSERT INTO kit_files(path, index_path, fixed) VALUES($1::bytea, $2::bytea, $3::bigint) RETURNING id"));
    if (ins.rows() == 1)
      id = ins.i(0, 0);
    else
      r = failCode(s);
  }
  for (int i = 0; !r && i < d->fieldCount; ++i) {
    const DbKitField& f = d->fields[i];
    Res fr(Args().i(id).i(i).b(f.name, strnlen(f.name, sizeof f.name)).i(f.offset).i(f.kitType).i(f.length).run(
        s->conn,
        "INSERT INTO kit_fields VALUES($1::bigint, $2::bigint, $3::bytea, $4::bigint, $5::bigint, $6::bigint)"));
    if (!fr.ok()) r = failCode(s);
  }
  for (int j = 0; !r && j < d->indexCount; ++j) r = indexRowAdd(s, id, j, j == 0 ? isamSerialIndex() : d->indexes[j]);
  if (!opEnd(s, r == 0) && !r) r = failCode(s);
  return r;
}

int svOpen(void* sp, const char* dataPath, const char*, int mode, int* file) {
  SvSession* s = sv(sp);
  SvFile f;
  int hasIndex = 0;
  {
    Res r(Args().t(dataPath).run(s->conn, "SELECT id, fixed, has_index FROM kit_files WHERE path=$1::bytea"));
    if (!r.ok()) return failCode(s);
    if (r.rows() != 1) return DB_KIT_MISSING;
    f.id = r.i(0, 0);
    f.fixed = r.i(0, 1) ? 1 : 0;
    hasIndex = r.truth(0, 2);
  }
  if (!hasIndex && mode != DB_KIT_OPEN_REBUILD) return DB_KIT_MISSING;
  f.exclusive = mode != DB_KIT_OPEN_SHARED;
  if (!lockTake(s, f.id, f.exclusive)) return pq.status(s->conn) == CONNECTION_OK ? DB_KIT_IN_USE : DB_KIT_NO_SERVER;
  int r = svLoadLayout(s, f);
  if (!r && !hasIndex) {
    if (!opBegin(s)) r = failCode(s);
    if (!r) r = svReindex(s, f);
    if (!opEnd(s, r == 0) && !r) r = failCode(s);
  }
  if (r) {
    lockDrop(s, f.id, f.exclusive);
    return r;
  }
  // With no file open the numbers start again, so closing and opening a
  // file keeps its numbers.
  if (s->files.empty()) s->nextFile = 1;
  f.number = s->nextFile;
  // The file's key numbers run from number + 1 over every index it may get.
  s->nextFile += 1 + DB_KIT_INDEXES_MAX;
  *file = f.number;
  s->files.emplace(f.number, std::move(f));
  return 0;
}

int counterFlush(SvSession* s, SvFile* only);

void svClose(void* sp, int file) {
  SvSession* s = sv(sp);
  auto it = s->files.find(file);
  if (it == s->files.end()) return;
  if (it->second.batchOpen) {
    const bool ok = opBegin(s) && svExec(s, ("CLOSE kit_batch_" + std::to_string(file)).c_str());
    opEnd(s, ok);
  }
  if (s->inTx) counterFlush(s, &it->second);
  lockDrop(s, it->second.id, it->second.exclusive);
  for (size_t j = 0; j < it->second.indexes.size(); ++j) s->current.erase(file + 1 + static_cast<int>(j));
  s->files.erase(it);
}

// One statement that changes the catalog, whole or not at all.
int writeOne(SvSession* s, const Args& a, const char* sql, int* changed = nullptr) {
  if (!opBegin(s)) return failCode(s);
  Res r(a.run(s->conn, sql));
  int rc = r.ok() ? 0 : pq.status(s->conn) != CONNECTION_OK ? DB_KIT_NO_SERVER : DB_KIT_DUPLICATE;
  if (changed) *changed = r.changed();
  if (!opEnd(s, rc == 0) && !rc) rc = failCode(s);
  return rc;
}

int svRemove(void* sp, int file) {
  SvSession* s = sv(sp);
  SvFile* f = svFileOf(s, file);
  if (!f) return DB_KIT_MISSING;
  int r = writeOne(s, Args().i(f->id), "DELETE FROM kit_files WHERE id=$1::bigint");
  svClose(sp, file);
  return r ? DB_KIT_MISSING : 0;
}

int svRename(void* sp, int file, const char* dataPath, const char* indexPath) {
  SvSession* s = sv(sp);
  SvFile* f = svFileOf(s, file);
  if (!f) return DB_KIT_MISSING;
  int r = writeOne(s, Args().i(f->id).t(dataPath).t(indexPath),
                   "UPDATE kit_files SET path=$2::bytea, index_path=$3::bytea WHERE id=$1::bigint");
  svClose(sp, file);
  return r ? DB_KIT_MISSING : 0;
}

int svFields(void* sp, int file, DbKitField* out, int max) {
  SvFile* f = svFileOf(sv(sp), file);
  if (!f) return -1;
  int n = std::min(static_cast<int>(f->fields.size()), max);
  for (int i = 0; i < n; ++i) out[i] = f->fields[static_cast<size_t>(i)];
  return static_cast<int>(f->fields.size());
}

int svFileMode(void* sp, int file) {
  SvFile* f = svFileOf(sv(sp), file);
  return f && !f->fixed ? 0x4 : 0;
}

int svSerialSlot(const SvFile& f) { return f.fields.size() > 1 ? f.fields[1].offset : -1; }

int svAdd(void* sp, int file, uint8_t* image, int length) {
  SvSession* s = sv(sp);
  SvFile* f = svFileOf(s, file);
  int slot = f ? svSerialSlot(*f) : -1;
  if (!f || slot < 0 || slot + 8 > length) return DB_KIT_BAD_FILE;
  if (!opBegin(s)) return failCode(s);
  int r = 0;
  uint32_t serial = 0;
  // Updating the counter's row for every record of one transaction would
  // leave it a chain of row versions that grows with each record.
  const bool deferred = f->exclusive && s->inTx;
  if (deferred) {
    if (f->counter < 0) {
      Res c(Args().i(f->id).run(s->conn, "SELECT serial FROM kit_files WHERE id=$1::bigint"));
      if (c.rows() == 1)
        f->counter = c.i(0, 0);
      else
        r = failCode(s);
    }
    if (!r) serial = static_cast<uint32_t>(std::max(f->counter, f->serialSeen) + 1);
  } else {
    Res c(Args().i(f->id).i(f->serialSeen).run(
        s->conn, "UPDATE kit_files SET serial=greatest(serial, $2::bigint)+1 WHERE id=$1::bigint RETURNING serial"));
    if (c.rows() == 1)
      serial = static_cast<uint32_t>(c.i(0, 0));
    else
      r = failCode(s);
  }
  if (!r) {
    isamPutSerial(image + slot, serial);
    isamPutSerial(image + slot + 4, serial);
    r = svKeysAdd(s, *f, image, length, serial);
  }
  if (!r && !Res(Args().i(f->id).i(serial).b(image, static_cast<size_t>(length)).run(
                     s->conn, "INSERT INTO kit_records VALUES($1::bigint, $2::bigint, $3::bytea)"))
                 .ok())
    r = failCode(s);
  if (!opEnd(s, r == 0) && !r) r = failCode(s);
  if (!r) {
    s->lastAddress = serial;
    f->serialSeen = std::max<int64_t>(f->serialSeen, serial);
    if (deferred) {
      f->counter = serial;
      f->counterDirty = 1;
    }
  }
  return r;
}

// The stored image of serial into out; its length, -1 when none.
int svReadImage(SvSession* s, const SvFile& f, uint32_t serial, std::vector<uint8_t>* out) {
  Res r(Args().i(f.id).i(serial).run(s->conn, "SELECT image FROM kit_records WHERE file=$1::bigint AND serial=$2::bigint"));
  if (r.rows() != 1) return -1;
  *out = r.blob(0, 0);
  return static_cast<int>(out->size());
}

int svRewrite(void* sp, int file, const uint8_t* image, int length) {
  SvSession* s = sv(sp);
  SvFile* f = svFileOf(s, file);
  int slot = f ? svSerialSlot(*f) : -1;
  if (!f || slot < 0 || slot + 8 > length) return DB_KIT_BAD_FILE;
  uint32_t serial = isamGetSerial(image + slot);
  if (!opBegin(s)) return failCode(s);
  std::vector<uint8_t> old;
  int oldLen = svReadImage(s, *f, serial, &old);
  int r = oldLen < 0 ? DB_KIT_NOT_FOUND : svKeysRemove(s, *f, old.data(), oldLen, serial);
  if (!r) r = svKeysAdd(s, *f, image, length, serial);
  if (!r && !Res(Args().i(f->id).i(serial).b(image, static_cast<size_t>(length)).run(
                     s->conn, "UPDATE kit_records SET image=$3::bytea WHERE file=$1::bigint AND serial=$2::bigint"))
                 .ok())
    r = failCode(s);
  if (!opEnd(s, r == 0) && !r) r = failCode(s);
  if (!r) s->lastAddress = serial;
  return r;
}

// The searches, one statement per relation and index kind; the comparison
// and the order are fixed text chosen from this table.
struct FindSql {
  const char* serial;  // on the serial index: $1 file, $2 serial
  const char* key;     // on a user index: $1 file, $2 index, $3 key
};

#define SERIAL_FIND(where, order)                                                         \
  "SELECT serial, serial, image FROM kit_records WHERE file=$1::bigint" where " ORDER BY " \
  "serial " order " LIMIT 1"
#define KEY_FIND(where, order)                                                                          \
  "SELECT k.key, k.serial, r.image FROM kit_keys k JOIN kit_records r ON r.file=k.file AND "            \
  "r.serial=k.serial WHERE k.file=$1::bigint AND k.idx=$2::bigint" where " ORDER BY k.key " order " LIMIT 1"

const FindSql kFind[] = {
    {SERIAL_FIND(" AND serial=$2::bigint", "ASC"), KEY_FIND(" AND k.key=$3::bytea", "ASC")},     // EQ
    {SERIAL_FIND(" AND serial>=$2::bigint", "ASC"), KEY_FIND(" AND k.key>=$3::bytea", "ASC")},   // GE
    {SERIAL_FIND(" AND serial<=$2::bigint", "DESC"), KEY_FIND(" AND k.key<=$3::bytea", "DESC")}, // LE
    {SERIAL_FIND(" AND serial>$2::bigint", "ASC"), KEY_FIND(" AND k.key>$3::bytea", "ASC")},     // GT
    {SERIAL_FIND(" AND serial<$2::bigint", "DESC"), KEY_FIND(" AND k.key<$3::bytea", "DESC")},   // LT
    {SERIAL_FIND(" AND serial<$2::bigint", "DESC"), KEY_FIND(" AND k.key<$3::bytea", "DESC")},   // PREV
    {SERIAL_FIND("", "ASC"), KEY_FIND("", "ASC")},                                               // FIRST
    {SERIAL_FIND("", "DESC"), KEY_FIND("", "DESC")},                                             // LAST
};

#undef SERIAL_FIND
#undef KEY_FIND

int svFind(void* sp, int key, int relation, const uint8_t* value, uint8_t* image, int* length, uint8_t* keyOut) {
  SvSession* s = sv(sp);
  int j = 0;
  SvFile* f = svKeyOf(s, key, &j);
  if (!f) return DB_KIT_MISSING;
  if (relation < DB_KIT_EQ || relation > DB_KIT_LAST) return DB_KIT_NOT_FOUND;
  const DbKitIndex& ix = f->indexes[static_cast<size_t>(j)];
  int kb = j == 0 ? 8 : keyBytes(ix);
  std::vector<uint8_t> probe;
  if (relation == DB_KIT_PREV) {
    auto it = s->current.find(key);
    if (it == s->current.end()) return DB_KIT_NOT_FOUND;
    probe = it->second;
  } else if (relation != DB_KIT_FIRST && relation != DB_KIT_LAST) {
    if (!value) return DB_KIT_NOT_FOUND;
    probe.assign(value, value + kb);
  }
  Args a;
  a.i(f->id);
  if (j == 0) {
    if (!probe.empty()) a.i(isamGetSerial(probe.data()));
  } else {
    a.i(j);
    if (!probe.empty()) a.b(probe.data(), probe.size());
  }
  const FindSql& q = kFind[relation];
  Res r(a.run(s->conn, j == 0 ? q.serial : q.key));
  if (!r.ok()) return failCode(s);
  if (r.rows() != 1) return DB_KIT_NOT_FOUND;
  auto serial = static_cast<uint32_t>(r.i(0, 1));
  std::vector<uint8_t> found;
  if (j == 0) {
    found.resize(8);
    isamPutSerial(found.data(), serial);
    isamPutSerial(found.data() + 4, serial);
  } else {
    found = r.blob(0, 0);
    if (static_cast<int>(found.size()) != kb) return DB_KIT_BAD_FILE;  // keyOut holds kb bytes and the suffix
  }
  int len = 0;
  const uint8_t* rec = r.bytes(0, 2, &len);
  if (image && length) {
    std::memcpy(image, rec, static_cast<size_t>(std::clamp(std::min(len, *length), 0, len)));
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

void svKeyForm(void* sp, int key, uint8_t* value) {
  int j = 0;
  SvFile* f = svKeyOf(sv(sp), key, &j);
  if (!f || j == 0) return;
  const DbKitIndex& ix = f->indexes[static_cast<size_t>(j)];
  uint8_t* p = value;
  for (int k = 0; k < ix.segCount; ++k) {
    const DbKitSegment& sg = ix.segs[k];
    int type = sg.field >= 0 && static_cast<size_t>(sg.field) < f->fields.size()
                   ? f->fields[static_cast<size_t>(sg.field)].kitType
                   : 144;
    isamSegmentForm(p, sg.length, type, sg.mode);
    p += sg.length;
  }
}

int32_t svKeyCount(void* sp, int key, const uint8_t* first, const uint8_t* last) {
  SvSession* s = sv(sp);
  int j = 0;
  SvFile* f = svKeyOf(s, key, &j);
  if (!f || !first || !last) return 0;
  Args a;
  a.i(f->id);
  const char* sql;
  if (j == 0) {
    a.i(isamGetSerial(first)).i(isamGetSerial(last));
    sql = "SELECT count(*) FROM kit_records WHERE file=$1::bigint AND serial BETWEEN $2::bigint AND $3::bigint";
  } else {
    int kb = keyBytes(f->indexes[static_cast<size_t>(j)]);
    a.i(j).b(first, static_cast<size_t>(kb)).b(last, static_cast<size_t>(kb));
    sql = "SELECT count(*) FROM kit_keys WHERE file=$1::bigint AND idx=$2::bigint AND key BETWEEN $3::bytea AND $4::bytea";
  }
  Res r(a.run(s->conn, sql));
  return r.rows() == 1 ? static_cast<int32_t>(r.i(0, 0)) : 0;
}

int svKeyNth(void* sp, int key, const uint8_t* start, int32_t n, uint8_t* out) {
  SvSession* s = sv(sp);
  int j = 0;
  SvFile* f = svKeyOf(s, key, &j);
  if (!f || !start || n < 0) return DB_KIT_NOT_FOUND;
  Args a;
  a.i(f->id);
  const char* sql;
  if (j == 0) {
    a.i(isamGetSerial(start)).i(n);
    sql = "SELECT serial FROM kit_records WHERE file=$1::bigint AND serial>=$2::bigint ORDER BY serial"
          " LIMIT 1 OFFSET $3::bigint";
  } else {
    a.i(j).b(start, static_cast<size_t>(keyBytes(f->indexes[static_cast<size_t>(j)]))).i(n);
    sql = "SELECT key FROM kit_keys WHERE file=$1::bigint AND idx=$2::bigint AND key>=$3::bytea ORDER BY key"
          " LIMIT 1 OFFSET $4::bigint";
  }
  Res r(a.run(s->conn, sql));
  if (!r.ok()) return failCode(s);
  if (r.rows() != 1) return DB_KIT_NOT_FOUND;
  if (j == 0) {
    auto serial = static_cast<uint32_t>(r.i(0, 0));
    isamPutSerial(out, serial);
    isamPutSerial(out + 4, serial);
  } else {
    std::vector<uint8_t> k = r.blob(0, 0);
    if (static_cast<int>(k.size()) != keyBytes(f->indexes[static_cast<size_t>(j)])) return DB_KIT_BAD_FILE;
    std::memcpy(out, k.data(), k.size());
  }
  return 0;
}

int32_t svIndexCount(void* sp, int key) {
  SvSession* s = sv(sp);
  int j = 0;
  SvFile* f = svKeyOf(s, key, &j);
  if (!f) return 0;
  Res r(j == 0 ? Args().i(f->id).run(s->conn, "SELECT count(*) FROM kit_records WHERE file=$1::bigint")
               : Args().i(f->id).i(j).run(s->conn, "SELECT count(*) FROM kit_keys WHERE file=$1::bigint AND idx=$2::bigint"));
  return r.rows() == 1 ? static_cast<int32_t>(r.i(0, 0)) : 0;
}

double svSerialValue(void* sp, int file) {
  SvSession* s = sv(sp);
  SvFile* f = svFileOf(s, file);
  if (!f) return 0.0;
  Res r(Args().i(f->id).run(s->conn, "SELECT serial FROM kit_files WHERE id=$1::bigint"));
  return static_cast<double>(std::max<int64_t>(f->serialSeen, r.rows() == 1 ? r.i(0, 0) : 0));
}

uint32_t svLastAddress(void* sp) {
  SvSession* s = sv(sp);
  uint32_t a = s->lastAddress;
  s->lastAddress = 0;
  return a;
}

// A resource's name: the 7 bytes at 8 of its head, up to the first zero.
int svResGet(void* sp, int file, const char* name, uint8_t* buf, int length, int* stored) {
  SvSession* s = sv(sp);
  SvFile* f = svFileOf(s, file);
  if (!f) return DB_KIT_MISSING;
  Res r(Args().i(f->id).t(name).run(s->conn, "SELECT body FROM kit_res WHERE file=$1::bigint AND name=$2::bytea"));
  if (!r.ok()) return failCode(s);
  if (r.rows() != 1) return DB_KIT_NO_RESOURCE;
  int n = 0;
  const uint8_t* body = r.bytes(0, 0, &n);
  if (stored) *stored = n;
  std::memset(buf, 0, static_cast<size_t>(length));
  std::memcpy(buf, body, static_cast<size_t>(std::min(n, length)));
  return 0;
}

int svResAdd(void* sp, int file, uint8_t* buf, int length) {
  SvSession* s = sv(sp);
  SvFile* f = svFileOf(s, file);
  if (!f || length < 15) return DB_KIT_BAD_FILE;
  if (!opBegin(s)) return failCode(s);
  int r = 0;
  {
    Res n(Args().i(f->id).run(s->conn, "SELECT coalesce(max(number), 0) + 1 FROM kit_res WHERE file=$1::bigint"));
    if (n.rows() == 1)
      memPutLong(buf + 4, n.i(0, 0));
    else
      r = failCode(s);
  }
  if (!r) {
    std::string name = resName(buf);
    Res ins(Args().i(f->id).i(memGetLong(buf + 4)).t(name.c_str()).b(buf, static_cast<size_t>(length)).run(
        s->conn, "INSERT INTO kit_res VALUES($1::bigint, $2::bigint, $3::bytea, $4::bytea) ON CONFLICT DO NOTHING"));
    if (!ins.ok())
      r = failCode(s);
    else if (ins.changed() == 0)
      r = DB_KIT_DUPLICATE;
  }
  if (!opEnd(s, r == 0) && !r) r = failCode(s);
  return r;
}

int svResUpdate(void* sp, int file, const uint8_t* buf, int length) {
  SvSession* s = sv(sp);
  SvFile* f = svFileOf(s, file);
  if (!f || length < 15) return DB_KIT_BAD_FILE;
  std::string name = resName(buf);
  int changed = 0;
  int r = writeOne(s, Args().i(f->id).t(name.c_str()).b(buf, static_cast<size_t>(length)),
                   "UPDATE kit_res SET body=$3::bytea WHERE file=$1::bigint AND name=$2::bytea", &changed);
  if (r) return r == DB_KIT_DUPLICATE ? DB_KIT_BAD_FILE : r;
  return changed ? 0 : DB_KIT_NO_RESOURCE;
}

// Save points all carry one name: PostgreSQL takes the latest of a name, so
// point p is reached by releasing the later ones (their changes join it)
// and rolling back to it; the one made at the start is point 0.
// Writes the counters the session gave serials from (one file, or all).
int counterFlush(SvSession* s, SvFile* only) {
  for (auto& [n, f] : s->files) {
    if (!f.counterDirty || (only && only != &f)) continue;
    Res u(Args().i(f.id).i(f.counter).run(s->conn,
                                         "UPDATE kit_files SET serial=greatest(serial, $2::bigint) WHERE id=$1::bigint"));
    if (!u.ok()) return failCode(s);
    f.counterDirty = 0;
  }
  return 0;
}

int svTxBegin(void* sp) {
  SvSession* s = sv(sp);
  if (s->inTx || !svExec(s, "BEGIN")) return 0;
  if (!svExec(s, "SAVEPOINT kit_point")) {
    svExec(s, "ROLLBACK");
    return 0;
  }
  s->inTx = 1;
  s->savePoints = 0;
  return 1;
}

int svTxCommit(void* sp) {
  SvSession* s = sv(sp);
  if (!s->inTx) return DB_KIT_NO_TX;
  if (int r = counterFlush(s, nullptr)) return r;
  s->inTx = 0;
  return svExec(s, "COMMIT") ? 0 : failCode(s);
}

int svTxAbort(void* sp) {
  SvSession* s = sv(sp);
  if (!s->inTx) return DB_KIT_NO_TX;
  s->inTx = 0;
  s->current.clear();
  // The records are gone with the transaction; the stored counters stand.
  for (auto& [n, f] : s->files) {
    f.counter = -1;
    f.counterDirty = 0;
  }
  return svExec(s, "ROLLBACK") ? 0 : failCode(s);
}

int svTxSavePoint(void* sp) {
  SvSession* s = sv(sp);
  if (!s->inTx || !svExec(s, "SAVEPOINT kit_point")) return 0;
  return ++s->savePoints;
}

int svTxRestore(void* sp, int point) {
  SvSession* s = sv(sp);
  if (!s->inTx) return DB_KIT_NO_TX;
  if (point < 0 || point > s->savePoints) return DB_KIT_NOT_FOUND;
  for (; s->savePoints > point; --s->savePoints) {
    if (!svExec(s, "RELEASE SAVEPOINT kit_point")) return failCode(s);
  }
  s->current.clear();
  return svExec(s, "ROLLBACK TO SAVEPOINT kit_point") ? 0 : failCode(s);
}

// ---- Folders of the catalog, for the server-file picker

// The entries of folder (ending in "/", "/" the top) into out: the folder
// itself after the byte 2, then its sub-folders (with their final "/") and
// the files matching pattern, each ended by a zero, and an empty entry last.
int listFolder(SvSession* s, const std::string& folder, const std::string& pattern, char* out, int size) {
  Res r(Args().b(folder.data(), folder.size()).i(static_cast<int64_t>(folder.size())).run(
      s->conn, "SELECT path FROM kit_files WHERE substring(path from 1 for $2::bigint::int)=$1::bytea ORDER BY path"));
  if (!r.ok()) return failCode(s);
  std::string body;
  body += '\x02';
  body += folder;
  body += '\0';
  std::set<std::string> folders;
  std::vector<std::string> files;
  for (int row = 0; row < r.rows(); ++row) {
    int n = 0;
    const uint8_t* p = r.bytes(row, 0, &n);
    std::string rest(reinterpret_cast<const char*>(p) + folder.size(), static_cast<size_t>(n) - folder.size());
    size_t slash = rest.find('/');
    if (slash != std::string::npos)
      folders.insert(rest.substr(0, slash + 1));
    else if (!rest.empty() && fnmatch(pattern.c_str(), rest.c_str(), 0) == 0)
      files.push_back(rest);
  }
  for (const std::string& f : folders) body += f + '\0';
  for (const std::string& f : files) body += f + '\0';
  body += '\0';
  if (static_cast<int>(body.size()) > size) return static_cast<int>(body.size());
  std::memcpy(out, body.data(), body.size());
  return 0;
}

// A folder name as the catalog keeps it: from the top, with a final "/".
std::string folderOf(const std::string& name) {
  std::string f = name.empty() || name[0] != '/' ? "/" + name : name;
  if (f.back() != '/') f += '/';
  return f;
}

}  // namespace

int isamServerDir(void* sp, const char* request, char* out, int size) {
  SvSession* s = sv(sp);
  if (!s || !request) return DB_KIT_NO_SERVER;
  if (std::strcmp(request, DB_KIT_DIR_QUESTION) == 0) return DB_KIT_LISTING;
  if (request[0] == DB_KIT_DIR_CHECK) {
    // A folder when some kit file lies below it.
    std::string f = folderOf(request + 1);
    Res r(Args().b(f.data(), f.size()).i(static_cast<int64_t>(f.size())).run(
        s->conn, "SELECT 1 FROM kit_files WHERE substring(path from 1 for $2::bigint::int)=$1::bytea LIMIT 1"));
    if (!r.ok()) return failCode(s);
    return r.rows() == 1 ? 0 : DB_KIT_NOT_FOUND;
  }
  const char* sep = std::strchr(request, DB_KIT_DIR_LIST);
  if (!sep || !out) return DB_KIT_NOT_FOUND;
  return listFolder(s, folderOf(sep + 1), std::string(request, sep), out, size);
}

// The batch read of the table display through a cursor over the file's
// records in serial order, held across transactions. Begin counts the
// records and sizes a batch by the longest one, so a batch always fits.
int svBatchRead(void* sp, int file, uint32_t* ctl, uint8_t* buf, int size, int mode) {
  SvSession* s = sv(sp);
  SvFile* f = svFileOf(s, file);
  if (!f || !ctl) return DB_KIT_MISSING;
  const std::string cursor = "kit_batch_" + std::to_string(file);
  // Inside the user's transaction each statement has a save point of its
  // own, so that a failing one (a cursor a roll-back took) leaves it whole.
  if (mode == DB_KIT_BATCH_END || mode == DB_KIT_BATCH_BEGIN) {
    if (f->batchOpen) {
      f->batchOpen = 0;
      const bool ok = opBegin(s) && svExec(s, ("CLOSE " + cursor).c_str());
      opEnd(s, ok);
    }
    if (mode == DB_KIT_BATCH_END) return 0;
    // The count and the cursor see the same records.
    if (!svExec(s, s->inTx ? "SAVEPOINT kit_op" : "BEGIN ISOLATION LEVEL REPEATABLE READ")) return failCode(s);
    Res c(Args().i(f->id).run(
        s->conn, "SELECT count(*), coalesce(max(length(image)), 0) FROM kit_records WHERE file=$1::bigint"));
    int r = c.rows() == 1 ? 0 : failCode(s);
    int64_t total = r ? 0 : c.i(0, 0), longest = r ? 0 : c.i(0, 1);
    int64_t per = longest + DB_KIT_BATCH_HEAD > 0 ? size / (longest + DB_KIT_BATCH_HEAD) : 0;
    if (!r && (per < 1 || total > 0x7FFFFFFF)) r = DB_KIT_BAD_FILE;
    if (!r && !svExec(s, ("DECLARE " + cursor + " NO SCROLL CURSOR WITH HOLD FOR SELECT serial, image FROM kit_records"
                        " WHERE file=" + std::to_string(f->id) + " ORDER BY serial").c_str()))
      r = failCode(s);
    if (!opEnd(s, r == 0) && !r) r = failCode(s);
    if (r) return r;
    f->batchOpen = 1;
    ctl[1] = static_cast<uint32_t>(total);
    ctl[2] = static_cast<uint32_t>(std::min<int64_t>(per, 0x7FFFFFFF));
    return 0;
  }
  if (mode != DB_KIT_BATCH_NEXT || !f->batchOpen || !buf || ctl[2] < 1) return DB_KIT_BAD_FILE;
  if (s->inTx && !opBegin(s)) return failCode(s);
  Res r(pq.execParams(s->conn, ("FETCH FORWARD " + std::to_string(ctl[2]) + " FROM " + cursor).c_str(), 0, nullptr,
                     nullptr, nullptr, nullptr, 1));
  if (s->inTx && !opEnd(s, r.ok())) return failCode(s);
  if (!r.ok()) return failCode(s);
  int at = 0;
  for (int row = 0; row < r.rows(); ++row) {
    int n = 0;
    const uint8_t* img = r.bytes(row, 1, &n);
    // Records added since the batch began may be longer than the batch was sized for.
    if (at + DB_KIT_BATCH_HEAD + n > size) return DB_KIT_BAD_FILE;
    const uint32_t serial = static_cast<uint32_t>(r.i(row, 0));
    isamPutSerial(buf + at, serial);
    isamPutSerial(buf + at + 4, serial);
    memPutLong(buf + at + 8, static_cast<uint32_t>(n));
    std::memcpy(buf + at + DB_KIT_BATCH_HEAD, img, static_cast<size_t>(n));
    at += DB_KIT_BATCH_HEAD + n;
  }
  return 0;
}

// Replaces the user indexes of an open file and fills them afresh from the
// records, whole or not at all: a unique key taken twice keeps the old ones.
int svIndexSet(void* sp, int file, const DbKitIndex* indexes, int count) {
  SvSession* s = sv(sp);
  SvFile* f = svFileOf(s, file);
  if (!f || !indexes || count < 1 || count > DB_KIT_INDEXES_MAX) return DB_KIT_BAD_FILE;
  // Every index must be one keys can be cut by, as an open reads them.
  for (int j = 1; j < count; ++j)
    if (isamIndexCheck(indexes[j], static_cast<int>(f->fields.size())) != 0) return DB_KIT_BAD_FILE;
  std::vector<DbKitIndex> old = f->indexes;
  f->indexes.resize(1);
  f->indexes.insert(f->indexes.end(), indexes + 1, indexes + count);
  for (size_t j = 0; j < DB_KIT_INDEXES_MAX; ++j) s->current.erase(file + 1 + static_cast<int>(j));
  if (!opBegin(s)) {
    f->indexes = old;
    return failCode(s);
  }
  int r = 0;
  if (!Res(Args().i(f->id).run(s->conn, "DELETE FROM kit_indexes WHERE file=$1::bigint AND num>=1")).ok())
    r = failCode(s);
  for (int j = 1; !r && j < count; ++j) r = indexRowAdd(s, f->id, j, indexes[j]);
  if (!r) r = svReindex(s, *f);
  if (!opEnd(s, r == 0) && !r) r = failCode(s);
  if (r) f->indexes = old;
  return r;
}

static int svIndexes(void* sp, int file, DbKitIndex* out, int max) {
  SvFile* f = svFileOf(sv(sp), file);
  if (!f || !out) return -1;
  const int n = std::min(static_cast<int>(f->indexes.size()), max);
  for (int j = 0; j < n; ++j) out[j] = f->indexes[static_cast<size_t>(j)];
  return static_cast<int>(f->indexes.size());
}

const IsamEngine isamServerEngine = {
    svLogon,     svLogoff,     svCreate,      svOpen,        svClose,   svRemove,   svRename,
    svFields,    svFileMode,   svAdd,         svRewrite,     svFind,    svKeyForm,  svKeyCount,
    svKeyNth,    svIndexCount, svSerialValue, svLastAddress, svResGet,  svResAdd,   svResUpdate,
    svTxBegin,   svTxCommit,   svTxAbort,     svTxSavePoint, svTxRestore,
    svIndexSet,  svBatchRead,  svIndexes,
};

#undef KORVE_PQ_FUNCTIONS
