// Comma IMPORT against the sqlite3 shell. N comma lines (1,000,000 unless
// given; a 10-digit key, a number and a 100-character quoted text, drawn from
// a fixed starting value) are imported in process through the import command
// into an own database whose key on the first field is unique, and the
// database saved. The peer, a whole program run over the same file:
// `.import --csv` into a table of the same columns with a unique index on the
// key, in one transaction. Both counts are checked against N; a missing
// sqlite3 is reported and skipped. Then 100,000 records of the same kind are
// converted own -> local kit -> own, each step timed, against sqlite3 copying
// the table with its unique index into a new database file and from that
// into another; both round trips are checked to give back every row equal.
// A timing main, not a test.
// Usage: bench_import [N]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_smoke.h"
#include "bench_dbfile.h"
#include "bench_views_free.h"
#include "bench_headless.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/str.h"
#include "db/transfer/dbimport.h"
#include "db/transfer/dbstorconv.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "db/views/vwstd.h"
#include "lang/commands/cmd.h"
#include "isam/isam.h"
#include "lang/values/value.h"
#include "platform/scrollbar.h"

namespace {

// The rows: a 10-digit key, a number and a 100-character text, drawn in
// order from a fixed starting value.
struct RowMaker {
  std::mt19937_64 rng{20261215};
  long i = 0;
  char key[11];
  double number = 0;
  char text[101];
  void next() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Distinct keys in a scattered order: i times an odd factor, modulo 10^10.
    const unsigned long long k = (static_cast<unsigned long long>(i++) * 2654435761ULL + 12345) % 10000000000ULL;
    std::snprintf(key, sizeof key, "%010llu", k);
    for (int c = 0; c < 100; ++c) text[c] = letters[rng() % (sizeof letters - 1)];
    text[100] = 0;
    number = static_cast<double>(rng() % 10000000) / 100.0;
  }
};

void writeCsv(const std::string& path, long n) {
  RowMaker rows;
  std::ofstream out(path, std::ios::binary);
  char line[160];
  for (long i = 0; i < n; ++i) {
    rows.next();
    const int len = std::snprintf(line, sizeof line, "%s,%.2f,\"%s\"\n", rows.key, rows.number, rows.text);
    out.write(line, len);
  }
}

// The own database KEY T(10) unique, N, TEXT T(100) with its standard view,
// current; without the view, the handle in *open (left open).
int makeDatabase(const std::string& stem, DbHandle** open = nullptr) {
  DbHandle* h = dbHandleCreate(stem.c_str(), DB_STORE_OWN, 0);
  if (!h) return 0;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * 3));
  const struct {
    const char* name;
    uint8_t type;
    int16_t length;
  } defs[] = {{"KEY", DB_T_TEXT, 10}, {"N", DB_T_NUMBER, 8}, {"TEXT", DB_T_TEXT, 100}};
  for (int i = 0; i < 3; ++i) {
    nstrncpy(h->fields[i].name, defs[i].name, DB_FIELD_NAME - 1);
    h->fields[i].type = defs[i].type;
    h->fields[i].length = defs[i].length;
  }
  h->recLength = 4 + 118 + 3;
  h->fileState->fieldCount = 3;
  if (!fileCreate(&h->fileState->dataFile) || !dbDefReread(h, FM_RW_SHARED, nullptr)) return 0;
  auto* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
  for (int16_t& f : k->segFields) f = -1;
  k->segCount = 1;
  k->segFields[0] = 0;
  k->segLengths[0] = 10;
  k->suffixLength = 4;
  h->keyDefs = k;
  h->fileState->keyCount = 1;
  h->fields[0].flags |= DB_FIELD_KEYED;
  if (!dbKeyFileCreate(h)) return 0;
  h->fileState->defChanged = 1;
  if (!dbDefReread(h, FM_RW_SHARED, nullptr)) return 0;
  if (open) {
    *open = h;
    return 1;
  }
  FileRec vf{};
  vf.handle = -1;
  DbView* view = vwAlloc(nullptr);
  const int ok = view && fileBuildName(stem.c_str(), 0, "=vws", &vf) && vwBuildStandard(view, h, &vf, h->cipher) &&
                 vwSetCurrent(view);
  dbHandleClose(h);
  memFree(&h);
  return ok;
}

// The conversion's source: n rows stored in a new own database, saved.
int makeSource(const std::string& stem, long n) {
  DbHandle* h = nullptr;
  if (!makeDatabase(stem, &h)) return 0;
  RowMaker rows;
  int ok = 1;
  for (long i = 0; i < n && ok; ++i) {
    rows.next();
    DbRecBuf* b = dbRecBufClear(h)->curBuf;
    std::snprintf(reinterpret_cast<char*>(b->data + h->fields[0].offset), 11, "%s", rows.key);
    std::memcpy(b->data + h->fields[1].offset, &rows.number, 8);
    std::snprintf(reinterpret_cast<char*>(b->data + h->fields[2].offset), 101, "%s", rows.text);
    b->states[0] = b->states[2] = DB_V_TEXT;
    b->states[1] = DB_V_NUMBER;
    ok = dbRecWrite(h, 1);
  }
  dbHandleSave(h);
  dbHandleClose(h);
  memFree(&h);
  return ok;
}

// The conversion command of a kind from src into target (target byte to).
double convertTimed(int kind, const std::string& src, const std::string& target, int to) {
  std::vector<uint8_t> code = {static_cast<uint8_t>(kind)};
  benchTextParam(code, src);
  benchTextParam(code, target);
  code.push_back(static_cast<uint8_t>(to));
  code.push_back(0);
  const double t0 = benchNow();
  cmdCursor = code.data();
  const int made = dbImport(30);
  cmdCursor = nullptr;
  const double t = benchNow() - t0;
  viewsFree();
  return made ? t : -1;
}

// Every record of an own database: its states and field bytes.
std::vector<std::string> imagesOf(const std::string& stem) {
  std::vector<std::string> out;
  DbHandle* h = dbHandleCreate(stem.c_str(), DB_STORE_OWN, 0);
  if (!h || dbDefRead(h, FM_RW_SHARED, nullptr) != 0) return out;
  for (int32_t r = 1; r <= h->fileState->recCount; ++r) {
    dbRecBufClear(h)->curBuf->recNumber = r;
    if (!dbRecRead(h, 0)) break;
    const DbRecBuf* b = h->curBuf;
    std::string image(reinterpret_cast<const char*>(b->states), static_cast<size_t>(h->fileState->fieldCount));
    for (int f = 0; f < h->fileState->fieldCount; ++f)
      image.append(reinterpret_cast<const char*>(b->data + h->fields[f].offset), static_cast<size_t>(h->fields[f].length));
    out.push_back(image);
  }
  dbHandleClose(h);
  memFree(&h);
  return out;
}

// sqlite3's copy of table t (its unique index with it) from one file into a
// new one, as one program run; the seconds, -1 when it failed.
double sqliteCopy(const std::string& from, const std::string& to) {
  return benchTimeShell("sqlite3 '" + from + "' \"attach '" + to +
                        "' as c; create table c.t(k text, n real, t text); create unique index c.tk on t(k);"
                        " insert into c.t select * from main.t\"");
}

// The first number the sqlite3 tool prints for sql on db, -1 when none.
long sqliteNumber(const std::string& db, const std::string& sql) {
  long v = -1;
  if (FILE* p = popen(("sqlite3 '" + db + "' \"" + sql + "\"").c_str(), "r")) {
    if (std::fscanf(p, "%ld", &v) != 1) v = -1;
    pclose(p);
  }
  return v;
}

// Own -> local kit -> own of m records against sqlite3's two copies; 0 when
// both round trips gave every row back.
int conversionRound(const std::string& dir, long m) {
  int fails = 0;
  dbKit = isamKitCalls;
  if (!makeSource(dir + "conv", m)) return 1;
  const double toKit = convertTimed(DB_CONV_FROM_OWN, dir + "conv", dir + "kcopy", DB_CONV_TO_KIT);
  const double back = convertTimed(DB_CONV_FROM_KIT, dir + "kcopy", dir + "back", DB_CONV_TO_OWN);
  if (toKit < 0 || back < 0) fails = 1;
  const std::vector<std::string> before = imagesOf(dir + "conv");
  if (fails || static_cast<long>(before.size()) != m || imagesOf(dir + "back") != before) fails = 1;
  std::printf("%ld records converted (key unique, number, 100-character text)\n", m);
  std::printf("%-34s %8.3f s\n", "own: own -> local kit", toKit);
  std::printf("%-34s %8.3f s\n", "own: local kit -> own", back);
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
    std::printf("sqlite3: not there; skipped\n");
    return fails;
  }
  writeCsv(dir + "conv.csv", m);
  long count = -1;
  const std::string p0 = dir + "pconv.db", p1 = dir + "pcopy.db", p2 = dir + "pback.db";
  if (std::system(("sqlite3 '" + p0 + "' \"create table t(k text, n real, t text); create unique index tk on t(k)\"")
                      .c_str()) != 0 ||
      std::system(("sqlite3 '" + p0 + "' \".import --csv " + dir + "conv.csv t\"").c_str()) != 0)
    return 1;
  const double peerTo = sqliteCopy(p0, p1);
  const double peerBack = sqliteCopy(p1, p2);
  count = sqliteNumber(p2, "select count(*) from t");
  const long differ = sqliteNumber(p0, "attach '" + p2 + "' as b; select count(*) from (select * from main.t except select * from b.t)");
  if (peerTo < 0 || peerBack < 0 || count != m || differ != 0) fails = 1;
  std::printf("%-34s %8.3f s   ours/peer %.2f\n", "sqlite3 copy into a new file", peerTo,
              peerTo > 0 ? toKit / peerTo : 0);
  std::printf("%-34s %8.3f s   ours/peer %.2f\n", "sqlite3 copy back into another", peerBack,
              peerBack > 0 ? back / peerBack : 0);
  return fails;
}

}  // namespace

int main(int argc, char** argv) {
  long n = benchSize(1000000L, 500L);
  if (argc > 1 && std::atol(argv[1]) > 0) n = std::atol(argv[1]);
  char tmpl[] = "/tmp/korve-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";
  std::snprintf(fileFolderTable[0], FILE_DIR_MAX, "%s", dir.c_str());
  ndvInstall();
  dbStorageCallsReset();
  dbDoc.headerRead = benchHeaderRead;
  dbDoc.headerWrite = benchHeaderWrite;
  dbIndex = ctIndexCalls;
  benchHeadlessOpen();
  vwOpsInstall();
  if (!calcStack) calcStacksInit(100, 2048);

  writeCsv(dir + "rows.csv", n);
  std::printf("%ld comma lines (10-digit key unique, number, 100-character quoted text)\n", n);
  int fails = !makeDatabase(dir + "own");
  double ours = 0;
  if (!fails) {
    std::vector<uint8_t> code = {0};
    benchTextParam(code, dir + "rows.csv");
    benchTextParam(code, "[KEY;N;TEXT]");
    code.push_back(0);
    const double t0 = benchNow();
    cmdCursor = code.data();
    const int imported = dbImport(30);
    cmdCursor = nullptr;
    DbHandle* h = dbCurView->vw_files[0];
    dbHandleSave(h);
    ours = benchNow() - t0;
    if (!imported || h->fileState->recCount != n) fails = 1;
  }
  std::printf("%-34s %8.3f s\n", "own: IMPORT comma, unique key", ours);
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
    std::printf("sqlite3: not there; skipped\n");
  } else {
    long count = -1;
    const double peer = benchSqliteImport(
        dir, "create table t(k text, n real, t text); create unique index tk on t(k)",
        dir + "rows.csv", &count);
    if (peer < 0 || count != n) fails = 1;
    std::printf("%-34s %8.3f s   ours/peer %.2f\n", "sqlite3 .import, unique index", peer, peer > 0 ? ours / peer : 0);
  }
  viewsFree();
  if (fails) std::fprintf(stderr, "an import did not give every record\n");
  const int convFails = conversionRound(dir, benchSize(100000L, 300L));
  if (convFails) std::fprintf(stderr, "a conversion did not give every record back\n");
  const std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  return fails || convFails;
}
