// dBASE IMPORT against the sqlite3 shell. A dBASE III file of N records
// (100,000 unless given; name C(20) unique, qty N(10,2), born D, ok L; drawn
// from a fixed start value) is imported in process through the import command into
// a new own database with its standard view, and a key on the name is built
// over it (dbConvertKeyFile, as the import paths make their key files). The
// peer, a whole program run over the same rows: `.import --csv` of them into
// a table of the same columns with a unique index on the name, in one
// transaction. Both counts are checked against N; a missing sqlite3 is
// reported and skipped. Files in the system's cache. A timing main, not a test.
// Usage: bench_dbase [N]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_smoke.h"
#include "bench_dbf_rows.h"
#include "bench_dbfile.h"
#include "bench_headless.h"
#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/transfer/dbconvert.h"
#include "db/transfer/dbimport.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "lang/commands/cmd.h"
#include "lang/values/value.h"

namespace {

int buildName(const char* t, int f, const char* r, void* rec) {
  return fileBuildName(t, f, r, static_cast<FileRec*>(rec)) != nullptr ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  long n = benchSize(100000L, 500L);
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
  cmdHooks.buildFileName = buildName;
  benchHeadlessOpen();
  vwOpsInstall();
  if (!calcStack) calcStacksInit(100, 2048);

  const std::vector<Row> rows = drawRows(n);
  writeDbf(dir + "rows.dbf", rows);
  std::printf("%ld records (name C(20) unique, qty N(10,2), born D, ok L)\n", n);
  std::vector<uint8_t> code = {1};
  benchTextParam(code, dir + "rows.dbf");
  benchTextParam(code, dir + "own");
  code.push_back(0);  // own storage
  code.push_back(0);
  const double t0 = benchNow();
  cmdCursor = code.data();
  const int imported = dbImport(30);
  cmdCursor = nullptr;
  const double t1 = benchNow();
  int fails = !imported || !dbCurView || !dbCurView->vw_files || !dbCurView->vw_files[0];
  double keyed = 0;
  if (!fails) {
    DbHandle* h = dbCurView->vw_files[0];
    if (h->fileState->recCount != n) fails = 1;
    DbKeyDef* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
    for (int16_t& f : k->segFields) f = -1;
    k->segCount = 1;
    k->segFields[0] = 0;
    k->segLengths[0] = 20;
    k->suffixLength = 4;
    h->keyDefs = k;
    h->fileState->keyCount = 1;
    h->fields[0].flags |= DB_FIELD_KEYED;
    if (dbConvertKeyFile(h) != 0) fails = 1;
    dbHandleSave(h);
    keyed = benchNow() - t1;
  }
  const double ours = t1 - t0 + keyed;
  std::printf("%-34s %8.3f s   (import %.3f s, key %.3f s)\n", "own: IMPORT dBASE and key", ours, t1 - t0, keyed);
  {
    std::ofstream csv(dir + "rows.csv");
    for (const Row& r : rows) csv << r.name << ',' << r.qty << ',' << r.born << ',' << r.ok << '\n';
  }
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
    std::printf("sqlite3: not there; skipped\n");
  } else {
    long count = -1;
    const double peer = benchSqliteImport(
        dir, "create table t(name text, qty real, born text, ok text); create unique index tn on t(name)",
        dir + "rows.csv", &count);
    if (peer < 0 || count != n) fails = 1;
    std::printf("%-34s %8.3f s   ours/peer %.2f\n", "sqlite3 .import, unique index", peer, peer > 0 ? ours / peer : 0);
  }
  dbCurView = nullptr;
  const std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  if (fails) std::fprintf(stderr, "an import did not give every record\n");
  return fails;
}
