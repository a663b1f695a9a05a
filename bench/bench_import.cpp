// Comma IMPORT against the sqlite3 shell. N comma lines (1,000,000 unless
// given; a 10-digit key, a number and a 100-character quoted text, drawn from
// a fixed starting value) are imported in process through the import command
// into an own database whose key on the first field is unique, and the
// database saved. The peer, a whole program run over the same file:
// `.import --csv` into a table of the same columns with a unique index on the
// key, in one transaction. Both counts are checked against N; a missing
// sqlite3 is reported and skipped. A timing main, not a test.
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
#include "bench_headless.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/str.h"
#include "db/commands/dbimport.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "db/views/vwstd.h"
#include "lang/cmd.h"
#include "lang/value.h"

namespace {

void writeCsv(const std::string& path, long n) {
  std::mt19937_64 rng(20261215);
  const char letters[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::ofstream out(path, std::ios::binary);
  char line[160];
  for (long i = 0; i < n; ++i) {
    // Distinct keys in a scattered order: i times an odd factor, modulo 10^10.
    const unsigned long long key = (static_cast<unsigned long long>(i) * 2654435761ULL + 12345) % 10000000000ULL;
    char text[101];
    for (int k = 0; k < 100; ++k) text[k] = letters[rng() % (sizeof letters - 1)];
    text[100] = 0;
    const int len = std::snprintf(line, sizeof line, "%010llu,%.2f,\"%s\"\n", key,
                                  static_cast<double>(rng() % 10000000) / 100.0, text);
    out.write(line, len);
  }
}

// The own database KEY T(10) unique, N, TEXT T(100) with its standard view,
// current.
int makeDatabase(const std::string& stem) {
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
  FileRec vf{};
  vf.handle = -1;
  DbView* view = vwAlloc(nullptr);
  const int ok = view && fileBuildName(stem.c_str(), 0, "=vws", &vf) && vwBuildStandard(view, h, &vf, h->cipher) &&
                 vwSetCurrent(view);
  dbHandleClose(h);
  memFree(&h);
  return ok;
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
  dbCurView = nullptr;
  const std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  if (fails) std::fprintf(stderr, "an import did not give every record\n");
  return fails;
}
