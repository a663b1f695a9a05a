// Queries from the menu against SQLite's full scan, the table of shapes users
// give (the one bench_query_scan times in process): one text equality, two
// criteria joined by and, an or of two, a number range, a date comparison, a
// computed expression, a text pattern and a criterion on an empty-valued
// field. The database has 100,000 records (a, a number drawn from 0 to
// 999,999; b, a text "x00" to "x99"; d, a date; e, a text that half the
// records leave empty; pad, 40 characters; no key). For each shape the
// program starts headless with a key script: into the database module, the
// standard view loaded, then a quick query with the shape's criteria typed
// into their fields (the condition after Alt+Q) run with F10, its summary put
// away and the view set back to natural order, so that every query reads the
// whole file; then the program leaves. A run with 1 query and a run with 11
// queries alternate with SQLite's scan, 5 of each (medians); the time of one
// query is the difference divided by 10, so that the start, the loading and
// the leaving drop out; the later queries run the criteria the quick query
// kept. The peer is SQLite (libsqlite3) on the same rows in this process,
// warm: SELECT rowid FROM t WHERE <the same criteria>. Both must find the
// same number of records: the last summary of each program run must say that
// the whole file was looked at and how many were selected. Wall and
// processor time are both compared, with the load average beside them.
// Goal: one query from the menu at most 1.5x SQLite's full scan.
// Usage: bench_query_menu [records [pairs]]
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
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
#include "core/msg.h"
#include "db/storage/db.h"
#include "lang/functions/fn_calendar.h"
#include "supervisor/tables/overlay.h"
#include "tests/e2e/db_support.h"

namespace {

std::string cmd(const std::string& letters) {
  std::string s;
  for (char c : letters) s += std::string(1, c) + "\n{idle}\n";
  return s;
}

// The shape's criteria as a user types them into the quick query: the form
// opens in the first field and Enter moves to the next one; the condition
// is typed after Alt+Q, which goes back to the form after it.
std::string typeCriteria(const Shape& shape) {
  std::vector<Crit> crits = shape.crits;
  std::sort(crits.begin(), crits.end(), [](const Crit& x, const Crit& y) { return x.item < y.item; });
  std::string s;
  int at = 0;
  for (const Crit& c : crits) {
    if (c.item < 0) {
      s += "{Alt+Q}\n{idle}\n" + std::string(c.text) + "\n{idle}\n{Alt+Q}\n{idle}\n";
      continue;
    }
    for (; at < c.item; ++at) s += "{Enter}\n{idle}\n";
    s += std::string(c.text) + "\n{idle}\n";
  }
  return s;
}

// The key script of n queries of the shape; the last summary is dumped to summary.
std::string script(const std::string& stem, const Shape& shape, int n, const std::string& summary) {
  std::string s = "{idle}\n" + cmd("dvl") + stem + "\n{Enter}\n{idle}\n";
  for (int i = 0; i < n; ++i) {
    s += cmd("vqq");
    // The quick query keeps its criteria for the next one; one that kept a
    // criteria text opens on it, and Alt+Q goes back to the form.
    if (i == 0)
      s += typeCriteria(shape);
    else if (std::any_of(shape.crits.begin(), shape.crits.end(), [](const Crit& c) { return c.item < 0; }))
      s += "{Alt+Q}\n{idle}\n";
    s += "{F10}\n{idle}\n";
    if (i == n - 1) s += "{dump " + summary + "}\n";
    s += "{Esc}\n{idle}\n" + cmd("von");
  }
  return s + "{quit}\n";
}

struct Times {
  double wall = -1, cpu = -1;
};

// Runs the program in folder with the key script; its wall and processor
// time, or -1 when it failed.
Times runProgram(const std::string& folder, const std::string& keys) {
  const std::string keyFile = folder + "/keys.txt";
  if (FILE* f = std::fopen(keyFile.c_str(), "w")) {
    std::fputs(keys.c_str(), f);
    std::fclose(f);
  } else {
    return {};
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
  if (rc != 0) return {};
  int status = 0;
  struct rusage use{};
  if (wait4(pid, &status, 0, &use) != pid) return {};
  const double t1 = benchNow();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {t1 - t0, static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                       static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double processorNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double loadAverage() {
  double l = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &l) != 1) l = -1;
    std::fclose(f);
  }
  return l;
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

// Whether the summary says the whole file was looked at and `selected`
// records selected (any number when selected is -1: no peer to count them).
bool summaryHolds(const std::string& shown, int records, long selected) {
  const std::string looked = std::to_string(records) + " records in the order looked at";
  const std::string found = std::to_string(selected) + (selected == 1 ? " record selected" : " records selected");
  return shown.find(looked) != std::string::npos && (selected < 0 || shown.find(found) != std::string::npos);
}

// Removes the quick query's files (quick.qry, quick.idx, quick1.idx ...) from folder.
void removeKept(const std::string& folder) {
  if (DIR* d = opendir(folder.c_str())) {
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
      if (std::strncmp(e->d_name, "quick", 5) == 0) names.push_back(folder + "/" + e->d_name);
    closedir(d);
    for (const std::string& n : names) std::remove(n.c_str());
  }
}

// The file of the shapes at stem, with its standard view.
bool makeShapeFile(const std::string& stem, const std::vector<Row>& rows, long day0) {
  DbHandle* h = e2eDbCreate(stem, {{"a", DB_T_NUMBER, 8},
                                   {"b", DB_T_TEXT, 3},
                                   {"d", DB_T_DATE, 8},
                                   {"e", DB_T_TEXT, 3},
                                   {"pad", DB_T_TEXT, 40}});
  bool ok = h != nullptr;
  for (size_t i = 0; ok && i < rows.size(); ++i) {
    ok = shapeRecordWrite(h, rows[i], day0);
  }
  return h && e2eDbFinish(h, ok, true) && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : benchSize(100000, 3000);
  const int pairs = argc > 2 ? std::atoi(argv[2]) : benchSize(5, 1);
  // The longer run's queries; a smoke run only shows that every shape runs
  // and selects what SQLite selects, with one run of two queries a shape.
  const int many = benchSize(11, 2);
  const std::vector<int> counts = benchSmoke() ? std::vector<int>{many} : std::vector<int>{1, many};
  char folder[] = "/tmp/bench_query_menu_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string dir = folder, stem = dir + "/shapes";
  const std::vector<Row> rows = makeRows(records, 20261216);
  // The standard view's date column takes its width from the program's texts.
  msgSetResFile(KORVE_BUILD_ROOT "/resource/kp_res.qrf");
  Overlay shared{}, data{};
  if (ovOpen(&shared, KORVE_BUILD_ROOT "/zqsys/korve.qif") && ovLoad(&shared, 1) == 1) {
    ovSetShared(&shared);
    ovBindStringTables(&shared);
    if (ovOpen(&data, KORVE_BUILD_ROOT "/zqsys/kvdata.qov") && ovLoad(&data, 1) == 1) ovSetModule(&data);
  }
  // The date every shape compares with: the first of June 2010.
  calcParseDate("6/1/2010");
  const long day = calcDateToSerial(), day0 = day - 4500;
  if (!makeShapeFile(stem, rows, day0)) {
    std::fprintf(stderr, "the database could not be made\n");
    return 1;
  }
  std::printf("bench_query_menu: %d records, %d runs of 1 and of %d queries for each shape\n", records, pairs, many);
  int status = 0;
#ifdef KORVE_HAVE_SQLITE
  sqlite3* db = sqliteShapesPeer(dir + "/peer.sqlite", rows, day0);
#endif
  for (const Shape& shape : shapeTable(day)) {
    std::vector<double> one, eleven, oneCpu, elevenCpu, scans, scansCpu;
    long want = -1;
    bool same = true;
#ifdef KORVE_HAVE_SQLITE
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("SELECT rowid FROM t WHERE " + shape.where).c_str(), -1, &st, nullptr);
    auto scan = [&]() {
      long n = 0;
      const double t0 = benchNow(), c0 = processorNow();
      while (sqlite3_step(st) == SQLITE_ROW) n += sqlite3_column_int64(st, 0) > 0;
      sqlite3_reset(st);
      const double t1 = benchNow(), c1 = processorNow();
      scans.push_back(t1 - t0);
      scansCpu.push_back(c1 - c0);
      return n;
    };
    want = scan();  // the first scan warms
    scans.clear();
    scansCpu.clear();
#endif
    const double load0 = loadAverage();
    for (int i = 0; i < pairs && same; ++i) {
      for (int n : counts) {
        const std::string summary = dir + "/summary" + std::to_string(n) + ".txt";
        // Each program run starts without the quick query and the selections
        // the last one kept.
        removeKept(dir);
        std::remove(summary.c_str());
        const Times t = runProgram(dir, script(stem, shape, n, summary));
        const std::string shown = slurp(summary);
        if (t.wall < 0 || !summaryHolds(shown, records, want)) {
          std::fprintf(stderr, "%s: the run of %d queries failed or its summary differs from SQLite's %ld:\n%s\n%s\n",
                       shape.name, n, want, shown.c_str(), slurp(dir + "/err.txt").c_str());
          same = false;
          break;
        }
        (n == 1 ? one : eleven).push_back(t.wall);
        (n == 1 ? oneCpu : elevenCpu).push_back(t.cpu);
      }
#ifdef KORVE_HAVE_SQLITE
      if (scan() != want) same = false;
#endif
    }
#ifdef KORVE_HAVE_SQLITE
    sqlite3_finalize(st);
#endif
    if (!same || eleven.empty()) {
      status = 1;
      continue;
    }
    const double perQuery = one.empty() ? median(eleven) / many : (median(eleven) - median(one)) / (many - 1);
    const double perQueryCpu =
        one.empty() ? median(elevenCpu) / many : (median(elevenCpu) - median(oneCpu)) / (many - 1);
    if (scans.empty()) {
      std::printf("shape %-20s ours %.4f s (processor %.4f s), %ld selected (load %.2f); no peer\n", shape.name,
                  perQuery, perQueryCpu, want, loadAverage());
      continue;
    }
    std::printf("shape %-20s ours %.4f s, sqlite %.4f s, ratio %.2f; processor %.4f s against %.4f s, ratio %.2f; "
                "%7ld selected (load %.2f to %.2f; goal at most 1.5)\n",
                shape.name, perQuery, median(scans), perQuery / median(scans), perQueryCpu, median(scansCpu),
                perQueryCpu / median(scansCpu), want, load0, loadAverage());
  }
#ifdef KORVE_HAVE_SQLITE
  sqlite3_close(db);
#else
  std::printf("SQLite is not installed: no peer, and the numbers selected are not checked\n");
#endif
  ovSetModule(nullptr);
  ovSetShared(nullptr);
  ovFree(&data);
  ovFree(&shared);
  if (!std::getenv("KORVE_BENCH_KEEP")) (void)!std::system(("rm -rf '" + dir + "'").c_str());
  return status;
}
