// A query from the menu against SQLite's full scan. The program starts
// headless with a key script: into the database module, the standard view of
// a database of 100,000 records loaded (fields a, a number drawn from 0 to
// 999,999; b, a text "x00" to "x99"; pad, 40 characters; no key), then a
// quick query "x07" in b run with F10, its summary put away and the view set
// back to natural order, so that every query reads the whole file; then the
// program leaves. A run with 1 query and a run with 11 queries alternate,
// 5 of each (medians); the time of one query is the difference divided by
// 10, so that the start, the loading and the leaving drop out. The peer is
// SQLite (libsqlite3) on the same rows in this process, warm, the median of
// as many runs: SELECT rowid FROM t WHERE b = 'x07'. Both must find the same
// number of records: the last summary of each program run must say that the
// whole file was looked at and how many were selected.
// Goal: one query from the menu at most 2x SQLite's full scan.
// Usage: bench_query_menu [records [pairs]]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef KORVE_HAVE_SQLITE
#include <sqlite3.h>
#endif

#include "bench_dbfile.h"
#include "bench_query_db.h"
#include "bench_smoke.h"
#include "db/storage/db.h"
#include "tests/e2e/db_support.h"

namespace {

std::string cmd(const std::string& letters) {
  std::string s;
  for (char c : letters) s += std::string(1, c) + "\n{idle}\n";
  return s;
}

// The key script of n queries; the last summary is dumped to summary.
std::string script(const std::string& stem, int n, const std::string& summary) {
  std::string s = "{idle}\n" + cmd("dvl") + stem + "\n{Enter}\n{idle}\n";
  for (int i = 0; i < n; ++i) {
    s += cmd("vqq");
    // The quick query keeps its criterion for the next one.
    if (i == 0) s += "{Enter}\n{idle}\nx07\n{idle}\n";
    s += "{F10}\n{idle}\n";
    if (i == n - 1) s += "{dump " + summary + "}\n";
    s += "{Esc}\n{idle}\n" + cmd("von");
  }
  return s + "{quit}\n";
}

// Runs the program in folder with the key script; its wall time, or -1.
double runProgram(const std::string& folder, const std::string& keys) {
  const std::string keyFile = folder + "/keys.txt";
  if (FILE* f = std::fopen(keyFile.c_str(), "w")) {
    std::fputs(keys.c_str(), f);
    std::fclose(f);
  } else {
    return -1;
  }
  std::vector<std::string> env = {"KORVE_DISPLAY=headless", "KORVE_INPUT=" + keyFile, "HOME=" + folder,
                                  "XDG_CONFIG_HOME=" + folder + "/config", "KORVE_SCREEN=" + folder + "/screen.txt"};
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = KORVE_BUILD_ROOT "/bin/korvelune";
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addopen(&io, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&io, 2, (folder + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The program's data folder is the folder it starts in: the quick query's file goes there.
  posix_spawn_file_actions_addchdir_np(&io, folder.c_str());
  pid_t pid = 0;
  const double t0 = benchNow();
  const int rc = posix_spawn(&pid, program.c_str(), &io, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&io);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const double t1 = benchNow();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t1 - t0 : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string slurp(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// Whether the summary says the whole file was looked at and `selected` records selected.
bool summaryHolds(const std::string& shown, int records, long selected) {
  const std::string looked = std::to_string(records) + " records in the order looked at";
  const std::string found = std::to_string(selected) + (selected == 1 ? " record selected" : " records selected");
  return shown.find(looked) != std::string::npos && shown.find(found) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : benchSize(100000, 3000);
  const int pairs = argc > 2 ? std::atoi(argv[2]) : benchSize(5, 1);
  char folder[] = "/tmp/bench_query_menu_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string dir = folder, stem = dir + "/scan";
  const std::vector<Row> rows = makeRows(records, 20261216);
  DbHandle* h = e2eDbCreate(stem, {{"a", DB_T_NUMBER, 8}, {"b", DB_T_TEXT, 3}, {"pad", DB_T_TEXT, 40}});
  bool ok = h != nullptr;
  for (size_t i = 0; ok && i < rows.size(); ++i) {
    dbRecBufClear(h);
    const double a = rows[i].a;
    std::memcpy(h->curBuf->data + h->fields[0].offset, &a, 8);
    std::memcpy(h->curBuf->data + h->fields[1].offset, rows[i].b, 4);
    std::memcpy(h->curBuf->data + h->fields[2].offset, kPad, 41);
    h->curBuf->states[0] = DB_V_NUMBER;
    h->curBuf->states[1] = h->curBuf->states[2] = DB_V_TEXT;
    ok = dbRecWrite(h, 1) == 1;
  }
  if (!h || !e2eDbFinish(h, ok, true) || !ok) {
    std::fprintf(stderr, "the database could not be made\n");
    return 1;
  }
  long want = 0;
  for (const Row& r : rows) want += std::strcmp(r.b, "x07") == 0;
  std::printf("bench_query_menu: %d records, %ld with b = \"x07\", %d runs of each\n", records, want, pairs);
  int status = 0;
  std::vector<double> one, eleven;
  for (int i = 0; i < pairs && status == 0; ++i) {
    for (int n : {1, 11}) {
      const std::string summary = dir + "/summary" + std::to_string(n) + ".txt";
      // Each program run starts without the quick query the last one kept.
      for (const char* kept : {"/quick.qry", "/quick.idx", "/summary1.txt", "/summary11.txt"})
        std::remove((dir + kept).c_str());
      const double t = runProgram(dir, script(stem, n, summary));
      const std::string shown = slurp(summary);
      if (t < 0 || !summaryHolds(shown, records, want)) {
        std::fprintf(stderr, "the run of %d queries failed or its summary differs:\n%s\n%s\n", n, shown.c_str(),
                     slurp(dir + "/err.txt").c_str());
        status = 1;
        break;
      }
      (n == 1 ? one : eleven).push_back(t);
    }
  }
  const double perQuery = (median(eleven) - median(one)) / 10;
  if (status == 0) {
    std::printf("program with 1 query:    %.4f s (median)\n", median(one));
    std::printf("program with 11 queries: %.4f s (median)\n", median(eleven));
    std::printf("ours, one query from the menu: %.4f s\n", perQuery);
  }
#ifdef KORVE_HAVE_SQLITE
  sqlite3* db = sqlitePeer(dir + "/peer.sqlite", rows);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE b = 'x07'", -1, &st, nullptr);
  std::vector<double> scans;
  long found = 0;
  for (int i = 0; i <= std::max(pairs, 3); ++i) {
    long n = 0;
    const double t0 = benchNow();
    while (sqlite3_step(st) == SQLITE_ROW) n += sqlite3_column_int64(st, 0) > 0;
    sqlite3_reset(st);
    const double t1 = benchNow();
    if (i > 0) scans.push_back(t1 - t0);  // the first run warms
    found = n;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  std::printf("sqlite full scan: %.4f s (median), %ld selected\n", median(scans), found);
  if (found != want) {
    std::fprintf(stderr, "SQLite selected %ld records, the rows hold %ld: not counted\n", found, want);
    status = 1;
  } else if (status == 0) {
    std::printf("ratio (ours / sqlite) one query from the menu against the full scan: %.2f (goal at most 2.0)\n",
                perQuery / median(scans));
  }
#else
  std::printf("SQLite is not installed: no peer\n");
#endif
  if (!std::getenv("KORVE_BENCH_KEEP")) (void)!std::system(("rm -rf '" + dir + "'").c_str());
  return status;
}
