// Sorting a view into a selection file against sort(1) and SQLite. The
// database has the fields k (text 10), n (number) and v (text 100); its N
// records (300,000 unless given) hold as k the key-file benchmark's keys
// (drawn the same way, stored in the order drawn), no key; every 40th record
// is deleted (sorted and keyed as every other); the view is its standard
// view. Timed: command 26, sub-operation 1 (`[k]`, ascending,
// collate 1) through the database's command dispatcher, until the view is
// ordered by the new selection file, the database opened for each run and
// held under the exclusive lock (as SQLite holds its read transaction); the
// phases are printed too. The peers sort the same keys: `LC_ALL=C sort -t
// '<TAB>' -k1,1 -o <file>` over lines of key and position (default and
// --parallel=1), timed as whole program runs (started directly, no shell)
// over a file already written. Five rounds, each running ours and the two
// sort(1) runs by turns; the medians are compared, wall time and processor
// time, with the load average and the processors the run may use (sort(1)
// starts a thread for each; pin the benchmark with taskset to compare on one
// core). Every answer is checked against sort(1)'s; a peer that is missing is
// reported and skipped. Once after the rounds: SQLite on t(k TEXT, n REAL, v
// TEXT) with rowid = position, warm, `SELECT rowid FROM t ORDER BY k` stepped
// to the end with each rowid written out, inside one read transaction. Then,
// printed without a goal: KEY on k (command 37, sub-operation 0, the key
// editor accepted with F10) through the dispatcher until the view is ordered
// by the new key, its key order checked against sort(1)'s, beside SQLite's
// CREATE INDEX on t(k) (synchronous off).
// Work in process, files in the system's cache. A timing main, not a test.
// Usage: bench_sort [N]
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_keys.h"
#include "bench_headless.h"
#include "bench/bench_smoke.h"
#include "bench_dbfile.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/commands/dbkeycmd.h"
#include "db/commands/dbprecom.h"
#include "db/commands/dbsortcmd.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbsort.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "db/views/vwstd.h"
#include "host/host.h"
#include "keyfile_peers.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/key.h"
#include "platform/app.h"
#include "platform/cells.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/window.h"

namespace {

enum : int { SORT_VALUE = 100 };

// n distinct 10-digit keys in the order drawn (as the key-file benchmark draws them).
std::vector<char> sortKeys(long n) { return benchDrawKeys(n); }

void sortScreenOpen() {
  benchHeadlessOpen();
  vwOpsInstall();
}

void putField(DbHandle* h, int field, const char* text, size_t n) {
  char* p = reinterpret_cast<char*>(h->curBuf->data + h->fields[field].offset);
  std::memcpy(p, text, n);
  p[n] = 0;
  h->curBuf->states[field] = DB_V_TEXT;
}

// The database of n records, closed again.
bool sortDatabase(const std::string& name, const char* keys, long n) {
  DbHandle* h = dbHandleCreate(name.c_str(), DB_STORE_OWN, 0);
  DbFileState* fs = h->fileState;
  if (!fileCreate(&fs->dataFile)) return false;
  fs->fieldCount = 3;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(3 * sizeof(DbFieldDef)));
  h->fields[0] = {10, 0, DB_T_TEXT, 0, "k"};
  h->fields[1] = {8, 0, DB_T_NUMBER, 0, "n"};
  h->fields[2] = {SORT_VALUE, 0, DB_T_TEXT, 0, "v"};
  if (!dbDefReread(h, FM_RW_SHARED, nullptr) || dbLockFile(h) != 0) return false;
  char value[256];
  for (long i = 0; i < n; ++i) {
    dbRecBufClear(h);
    putField(h, 0, keys + 10 * static_cast<size_t>(i), 10);
    const double number = static_cast<double>(i);
    std::memcpy(h->curBuf->data + h->fields[1].offset, &number, 8);
    h->curBuf->states[1] = DB_V_NUMBER;
    peerValueText(value, static_cast<int>(i), SORT_VALUE);
    putField(h, 2, value, SORT_VALUE);
    h->curBuf->live = i % 40 == 39 ? 0 : 1;
    if (!dbRecWrite(h, 1)) return false;
  }
  dbHandleSave(h);
  dbHandleClose(h);
  memFree(&h);
  return true;
}

double now() { return benchNow(); }

// The database opened and held (as SQLite holds its read transaction), its
// standard view current; false when any step fails.
bool openStandardView(const std::string& dir, DbHandle** hp, DbView** vp) {
  DbHandle* h = *hp = dbHandleCreate((dir + "sortdb").c_str(), DB_STORE_OWN, 0);
  if (dbDefRead(h, FM_RW_SHARED, nullptr) != 0 || dbLockFile(h) != 0) return false;
  DbView* v = *vp = vwAlloc(nullptr);
  if (!v || vwBuildStandard(v, h, nullptr, h->cipher) <= 0) return false;
  dbCurView = v;
  dbCurHandle = h;
  dbRecRefresh(v, 0);
  return true;
}

// The view and the database of openStandardView closed again.
void closeStandardView(DbView* v, DbHandle* h) {
  dbOrderClear(v);
  dbCurView = nullptr;
  dbCurHandle = nullptr;
  DbViewWindow* w = v->vw_window;
  vwSetWindow(v, nullptr);
  vwFree(v);
  memFree(&w);
  dbHandleClose(h);
  memFree(&h);
}

// Processor time (user plus system) of this process or of its waited-for children.
double cpuOf(int who) {
  rusage r{};
  getrusage(who, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Ours: the database opened, its standard view current, command 26 through
// the dispatcher: its time, its processor time and the selection's positions.
bool runOurs(const std::string& dir, double* sec, double* cpu, std::vector<int32_t>* order) {
  DbHandle* h = nullptr;
  DbView* v = nullptr;
  if (!openStandardView(dir, &h, &v)) return false;
  const std::string sel = dir + "bykey";
  std::vector<uint8_t> code = {1, 1, CP_TEXT};
  code.insert(code.end(), sel.begin(), sel.end());
  code.push_back(0);
  code.push_back(CP_TEXT);
  for (char c : std::string("[k]")) code.push_back(static_cast<uint8_t>(c));
  code.push_back(0);
  code.push_back(0);  // ascending
  dbCommandRegister(26, dbSortCommand);
  cmdCursor = code.data();
  const double c0 = cpuOf(RUSAGE_SELF);
  const double t0 = now();
  dbCommandDispatch(26);
  const double t1 = now();
  *cpu = cpuOf(RUSAGE_SELF) - c0;
  cmdCursor = nullptr;
  *sec = t1 - t0;
  const bool ordered = v->vw_order.kind == DB_ORDER_SELECTION;
  // The positions of the selection file: a count, then from byte 64.
  std::ifstream in(sel + ".idx", std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  if (b.size() >= 64) {
    const int32_t count = static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
    for (int32_t i = 0; i < count && 64 + 4 * static_cast<size_t>(i) + 4 <= b.size(); ++i) {
      const size_t at = 64 + 4 * static_cast<size_t>(i);
      order->push_back(static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                            static_cast<uint32_t>(b[at + 3]) << 24));
    }
  }
  closeStandardView(v, h);
  return ordered;
}

// The key editor's answer: F10, accepted.
int acceptKey() { return 324; }

// Ours: KEY on k through the dispatcher; the positions in the new key's order.
bool runOursKey(const std::string& dir, double* sec, std::vector<int32_t>* order) {
  DbHandle* h = nullptr;
  DbView* v = nullptr;
  if (!openStandardView(dir, &h, &v)) return false;
  std::vector<uint8_t> code = {0, CP_TEXT};
  for (char c : std::string("[k]")) code.push_back(static_cast<uint8_t>(c));
  code.push_back(0);
  dbCommandRegister(37, dbKeyCmd);
  int (*const savedSource)() = keyModuleSource;
  keyModuleSource = acceptKey;
  cmdCursor = code.data();
  const double t0 = now();
  dbCommandDispatch(37);
  const double t1 = now();
  cmdCursor = nullptr;
  keyModuleSource = savedSource;
  *sec = t1 - t0;
  const bool ordered = v->vw_order.kind == DB_ORDER_KEY;
  // The key's entries in order, through the index layer.
  if (DbKeyDef* k = dbFindKeyDef(0, h)) {
    CtIndexContext* ctx = ctGlobalContext;
    ctx->curHandle = h;
    ctx->curKeyDef = k;
    ctx->partial = 0;
    // Each step starts from the key the one before found.
    uint8_t key[CT_KEY_BUF];
    for (int32_t p = ctSearchFirst(ctx, k->keyNumber, key); p > 0; p = ctNext(ctx, k->keyNumber, key, key))
      order->push_back(p);
  }
  closeStandardView(v, h);
  return ordered;
}

// sort(1) over "key<TAB>position" lines, started directly: the time of the
// whole run, its processor time and the positions.
bool runSortTool(const std::string& dir, const char* extra, double* sec, double* cpu, std::vector<int32_t>* order) {
  const std::string in = dir + "lines.txt", out = dir + "sorted.txt";
  std::vector<std::string> argv = {"sort", "-t", "\t", "-k1,1", "-o", out};
  if (*extra) argv.push_back(extra);
  argv.push_back(in);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
  const char* path = std::getenv("PATH");
  std::string pathVar = std::string("PATH=") + (path ? path : "/usr/bin:/bin");
  char lcAll[] = "LC_ALL=C";
  char* env[] = {lcAll, pathVar.data(), nullptr};
  const double c0 = cpuOf(RUSAGE_CHILDREN);
  const double t0 = now();
  pid_t pid;
  const int rc = posix_spawnp(&pid, "sort", &io, nullptr, args.data(), env);
  posix_spawn_file_actions_destroy(&io);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid) return false;
  const double t1 = now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  *sec = t1 - t0;
  *cpu = cpuOf(RUSAGE_CHILDREN) - c0;
  order->clear();
  std::ifstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) order->push_back(std::atoi(line.c_str() + tab + 1));
  }
  return true;
}

double median(std::vector<double> x) {
  if (x.empty()) return 0;
  std::sort(x.begin(), x.end());
  const size_t m = x.size() / 2;
  return x.size() % 2 ? x[m] : (x[m - 1] + x[m]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  long n = benchSize(300000L, 3000L);
  if (argc > 1 && std::atol(argv[1]) > 0) n = std::atol(argv[1]);
  char tmpl[] = "/tmp/korve-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";
  ndvInstall();
  dbStorageCallsReset();
  dbDoc.headerRead = benchHeaderRead;
  dbDoc.headerWrite = benchHeaderWrite;
  dbIndex = ctIndexCalls;
  ctConfiguredBuffers = CT_POOL_MAX;
  sortScreenOpen();

  const std::vector<char> keys = sortKeys(n);
  std::printf("%ld records (k text 10, n number, v text 100), no key; sort by [k] ascending, collate 1\n", n);
  if (!sortDatabase(dir + "sortdb", keys.data(), n)) {
    std::fprintf(stderr, "own: the database cannot be made\n");
    return 1;
  }
  {
    std::ofstream lines(dir + "lines.txt");
    for (long i = 0; i < n; ++i) lines << std::string(keys.data() + 10 * i, 10) << '\t' << (i + 1) << '\n';
  }
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const int processors = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : -1;
  const double load0 = benchLoad1();
  // Five rounds by turns: ours, sort(1), sort(1) --parallel=1.
  const char* const extras[] = {"", "--parallel=1"};
  const int rounds = benchSize(5, 1);
  std::vector<double> ours, oursCpu, tool[2], toolCpu[2];
  std::vector<DbSortStats> phases;
  bool same = true, toolThere[2] = {true, true};
  std::vector<int32_t> toolOrder;
  for (int round = 0; round < rounds; ++round) {
    double sec = 0, cpu = 0;
    std::vector<int32_t> ourOrder;
    const bool ok = runOurs(dir, &sec, &cpu, &ourOrder);
    oursCpu.push_back(cpu);
    if (!ok || static_cast<long>(ourOrder.size()) != n) {
      std::fprintf(stderr, "own: the view is not ordered by a selection of %ld records\n", n);
      return 1;
    }
    ours.push_back(sec);
    phases.push_back(dbSortStats);
    for (int t = 0; t < 2; ++t) {
      double toolSec = 0, cpu = 0;
      std::vector<int32_t> order;
      if (!toolThere[t] || !runSortTool(dir, extras[t], &toolSec, &cpu, &order)) {
        toolThere[t] = false;
        continue;
      }
      tool[t].push_back(toolSec);
      toolCpu[t].push_back(cpu);
      if (order != ourOrder) same = false;
      toolOrder = order;
    }
  }
  const double load1 = benchLoad1();
  // The phases of the round whose time is the median.
  std::vector<size_t> byTime(ours.size());
  for (size_t i = 0; i < byTime.size(); ++i) byTime[i] = i;
  std::sort(byTime.begin(), byTime.end(), [&ours](size_t a, size_t b) { return ours[a] < ours[b]; });
  const DbSortStats& mid = phases[byTime[byTime.size() / 2]];
  std::printf("%d rounds by turns, %d processor(s) allowed, load %.2f -> %.2f; medians:\n", rounds, processors, load0,
              load1);
  std::printf("%-28s %8.3f s  cpu %.3f s   (read %.3f s, sort %.3f s, write %.3f s, %d runs)\n", "own: command 26",
              median(ours), median(oursCpu), mid.read, mid.sort, mid.write, mid.runs);
  for (int t = 0; t < 2; ++t) {
    char label[64];
    std::snprintf(label, sizeof label, "sort(1) %s", extras[t]);
    if (!toolThere[t]) {
      std::printf("%s: not there; skipped\n", label);
      continue;
    }
    std::printf("%-28s %8.3f s  cpu %.3f s   ours/peer %.2f (cpu %.2f)\n", label, median(tool[t]),
                median(toolCpu[t]), median(ours) / median(tool[t]), median(oursCpu) / median(toolCpu[t]));
  }
  if (!same) std::fprintf(stderr, "own: the order differs from sort(1)'s\n");
  const double oursMedian = median(ours);
  double sql = 0, sqlIndex = -1;
  long rows = 0;
  if (peerSqliteAvailable() && peerSqliteSortRun((dir + "peer.sqlite").c_str(), keys.data(), static_cast<int>(n),
                                                 SORT_VALUE, (dir + "rowids.txt").c_str(), &sql, &rows, &sqlIndex)) {
    std::printf("%-28s %8.3f s   ours/peer %.2f  (%ld rows, one run)\n", "SQLite ORDER BY k", sql, oursMedian / sql,
                rows);
  } else {
    std::printf("SQLite: libsqlite3 was not there at build time; skipped\n");
  }

  // KEY on k, no goal.
  double keySec = 0;
  std::vector<int32_t> keyOrder;
  if (!runOursKey(dir, &keySec, &keyOrder) || static_cast<long>(keyOrder.size()) != n) {
    std::fprintf(stderr, "own: KEY on k did not order the view by a key of %ld records\n", n);
    same = false;
  } else if (!toolOrder.empty() && keyOrder != toolOrder) {
    std::fprintf(stderr, "own: the key's order differs from sort(1)'s\n");
    same = false;
  }
  std::printf("%-28s %8.3f s   (read %.3f s, sort %.3f s, write %.3f s)\n", "own: KEY on k", keySec,
              dbKeyBuildStats.read, dbKeyBuildStats.sort, dbKeyBuildStats.write);
  if (sqlIndex >= 0)
    std::printf("%-28s %8.3f s   ours/peer %.2f\n", "SQLite CREATE INDEX t(k)", sqlIndex, keySec / sqlIndex);
  const std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) return 1;
  return same ? 0 : 1;
}
