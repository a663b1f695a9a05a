// A quick action query from the database's command menu: the standard view
// (shown as one table) of a database of 100 records, n = 1 to 100 and m = 0,
// is loaded; VIEW QUERY QUICK takes "> 95" in n, Enter moves to the next
// column, "<- [n] * 2" goes into m and F10 runs it. After the module is left
// the data file, read by tests/db/data/record_read.py, holds m = 2n in
// records 96 to 100 and 0 in the others. One key script, headless, in a
// terminal (tmux) and in a window (Xvfb, when installed).
//
// The quick query opens on the criteria of the last one, kept in the data
// folder, with the cursor before them: each run starts the program in a
// folder of its own, or a second run would type in front of the first's.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../common/xvfb.h"
#include "db/storage/db.h"
#include "db_support.h"
#include "../common/shell_out.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace data_query_e2e {

bool makeNums(const std::string& stem) {
  DbHandle* h = e2eDbCreate(stem, {{"n", DB_T_NUMBER, 8}, {"m", DB_T_NUMBER, 8}});
  if (!h) return false;
  bool ok = true;
  for (int r = 1; ok && r <= 100; ++r) {
    dbRecBufClear(h);
    const double values[2] = {static_cast<double>(r), 0.0};
    for (int f = 0; f < 2; ++f) {
      std::memcpy(h->curBuf->data + h->fields[f].offset, &values[f], 8);
      h->curBuf->states[f] = DB_V_NUMBER;
    }
    ok = dbRecWrite(h, 1) == 1;
  }
  return e2eDbFinish(h, ok, true) && ok;
}

// The program's data folder is the folder it starts in.
struct StartIn {
  char old[4096] = "";
  explicit StartIn(const std::string& folder) {
    if (!getcwd(old, sizeof old) || chdir(folder.c_str()) != 0) old[0] = 0;
  }
  ~StartIn() {
    if (old[0] && chdir(old) != 0) old[0] = 0;
  }
};

// In a view shown as one table Up and Down stay in the field (a query form
// has no rows to move to); Enter moves on to the next column.
std::string script(const std::string& stem) {
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + stem + "\n{Enter}\n{idle}\n"
         "v\n{idle}\nq\n{idle}\nq\n{idle}\n"
         "> 95\n{Enter}\n{idle}\n<- [n] * 2\n{idle}\n{dump " + stem + "-typed.txt}\n{F10}\n{idle}\n"
         "{dump " + stem + "-summary.txt}\n{Esc}\n{idle}\n"
         "q\n{idle}\nm\n{idle}\n{quit}\n";
}

void checkRun(const std::string& stem) {
  const std::string typed = e2eSlurp(stem + "-typed.txt"), summary = e2eSlurp(stem + "-summary.txt");
  SCOPED_TRACE("typed:\n" + typed + "\nsummary:\n" + summary);
  int status = -1;
  const std::string disk = pythonOut(KORVE_SOURCE_ROOT "/tests/db/data/record_read.py " + stem + ".db " + stem + ".pix", &status);
  ASSERT_EQ(status, 0) << disk;
  ASSERT_NE(disk.find("header 100 "), std::string::npos) << disk;
  // One line per record: r, P, flags, L, the states, then "n|m".
  int seen = 0;
  size_t at = 0;
  while ((at = disk.find('\n', at)) != std::string::npos) {
    const size_t start = ++at;
    const size_t end = disk.find('\n', start);
    const std::string line = disk.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t bar = line.find('|');
    int rec = 0;
    if (bar == std::string::npos || std::sscanf(line.c_str(), "%d", &rec) != 1) continue;
    const size_t sp = line.rfind(' ', bar);
    const double n = std::atof(line.c_str() + sp + 1), m = std::atof(line.c_str() + bar + 1);
    EXPECT_EQ(n, rec) << line;
    EXPECT_EQ(m, rec > 95 ? 2.0 * rec : 0.0) << line;
    ++seen;
  }
  EXPECT_EQ(seen, 100) << disk;
  // The summary: five of the hundred records changed.
  EXPECT_NE(summary.find("5 changes"), std::string::npos) << summary;
}

TEST(DataQueryRun, AQuickActionQueryAssignsThePassingRecordsHeadless) {
  E2eDir dir;
  const std::string stem = dir.file("nums");
  ASSERT_TRUE(makeNums(stem));
  StartIn folder(dir.path);
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, script(stem), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(stem);
}

TEST(DataQueryRun, AQuickActionQueryAssignsThePassingRecordsInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  const std::string stem = dir.file("nums");
  ASSERT_TRUE(makeNums(stem));
  StartIn folder(dir.path);
  E2eResult r = e2eRunTmux({}, {{"KORVE", ""}}, script(stem), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(stem);
}

TEST(DataQueryRun, AQuickActionQueryAssignsThePassingRecordsInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  const std::string stem = dir.file("nums");
  ASSERT_TRUE(makeNums(stem));
  StartIn folder(dir.path);
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                            {"SDL_VIDEODRIVER", "x11"}},
                       script(stem), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(stem);
}

}  // namespace data_query_e2e

// Quick queries over a dBASE import whose every seventh amount is blanks
// select what sqlite3 selects with NULL there: each criterion typed into QTY
// marks its records ("<- 1" into MARK), and the records marked on disk (read
// by tests/db/data/record_read.py) are sqlite3's rowids. One run per case,
// each in a folder of its own.
namespace data_query_dbase {

using data_query_e2e::StartIn;

const std::string kBlanks = KORVE_SOURCE_ROOT "/tests/e2e/data/report_blanks.py";

struct Case {
  const char* ours;
  const char* sql;
};

const Case kCases[] = {
    {"< 10", "qty < 10"},
    {"0..100", "qty BETWEEN 0 AND 100"},
    {">= 0 and <= 100", "qty >= 0 AND qty <= 100"},
    {"<> 91.36", "qty IS NOT 91.36"},
    {"=", "qty IS NULL"},
    {"<>", "qty IS NOT NULL"},
};

TEST(DataQueryDbase, QuickQueriesOverADbaseImportSelectAsSqlite) {
  for (const Case& c : kCases) {
    if (HasFailure()) break;
    SCOPED_TRACE(c.ours);
    E2eDir dir;
    const std::string dbf = dir.file("gaps.dbf");
    ASSERT_EQ(std::system(("python3 " + kBlanks + " gen 60 " + dbf + " mark").c_str()), 0);
    int status = -1;
    std::string want = pythonOut(kBlanks + " select " + dbf + " '" + c.sql + "'", &status);
    ASSERT_EQ(status, 0) << want;
    StartIn here(dir.path);
    const std::string keys = "{idle}\nd\n{idle}\nv\n{idle}\nt\n{idle}\ni\n{idle}\nd\n{idle}\n" + dir.file("gaps") +
                             "\n{Enter}\n{idle}\n{dump " + dir.file("imported.txt") + "}\ns\n{idle}\n{dump " + dir.file("shown.txt") + "}\n"
                             "v\n{idle}\nq\n{idle}\nq\n{idle}\n{Enter}\n{idle}\n" + c.ours +
                             "\n{Enter}\n{idle}\n<- 1\n{idle}\n{dump " + dir.file("typed.txt") + "}\n{F10}\n{idle}\n"
                             "{dump " + dir.file("summary.txt") + "}\n{Esc}\n{idle}\nq\n{idle}\nm\n{idle}\n{quit}\n";
    E2eResult r = e2eRun({}, {{"KORVE", ""}}, keys, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string disk =
        pythonOut(KORVE_SOURCE_ROOT "/tests/db/data/record_read.py " + dir.file("gaps.db") + " " + dir.file("gaps.pix"), &status);
    ASSERT_EQ(status, 0) << disk;
    ASSERT_NE(disk.find("header 60 "), std::string::npos) << disk;
    // One line per record: r, P, flags, L, the states, then "NAME|QTY|MARK".
    std::string got;
    for (const std::string& line : e2eLines(disk)) {
      int rec = 0;
      const size_t bar = line.rfind('|');
      if (bar == std::string::npos || std::sscanf(line.c_str(), "%d", &rec) != 1) continue;
      if (line.substr(bar + 1) == "1" || line.substr(bar + 1) == "1.0") got += (got.empty() ? "" : " ") + std::to_string(rec);
    }
    while (!want.empty() && want.back() == '\n') want.pop_back();
    EXPECT_EQ(got, want) << e2eSlurp(dir.file("imported.txt")) << e2eSlurp(dir.file("shown.txt")) << e2eSlurp(dir.file("typed.txt")) << e2eSlurp(dir.file("summary.txt")) << disk;
  }
}

}  // namespace data_query_dbase
