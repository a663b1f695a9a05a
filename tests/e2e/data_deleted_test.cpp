// Deleted records from the user's side. A python-written dBASE file of 5,000
// amounts, 118 of them deleted (tests/e2e/data/deleted_amounts.py), is
// imported from the menu, once as "plain" and once as "keyed", which gets a
// key on AMT by KEY ADD. A deleted record made live is found by its key, and
// one deleted, keyed again, made live and changed stores without a word; an
// action query changes the same records of both copies; a table of criteria
// selects, counts and exports the same records of both copies whether
// another program holds the view open or not. Deleted records are left out
// of what a query selects and changes; sqlite3 and python readers of the
// files are the oracles.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../common/shell_out.h"
#include "db/storage/db.h"
#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tmux_support.h"

namespace data_deleted_e2e {

const std::string kAmounts = KORVE_SOURCE_ROOT "/tests/e2e/data/deleted_amounts.py";
const std::string kReaders = KORVE_SOURCE_ROOT "/tests/db/data/";

std::string keysOf(const std::string& letters) {
  std::string s;
  for (char c : letters) s += std::string(1, c) + "\n{idle}\n";
  return s;
}
std::string typed(const std::string& text) { return text + "\n{Enter}\n{idle}\n"; }
std::string dump(const std::string& file) { return "{dump " + file + "}\n"; }
// The database module left for the main menu, which writes and closes its
// files, then the run's end.
const std::string kLeave = "q\n{idle}\nm\n{idle}\n{quit}\n";

// Python's answer, or a failure with what it said.
std::string python(const std::string& args) {
  int status = -1;
  std::string out = pythonOut(args, &status);
  EXPECT_EQ(status, 0) << args << "\n" << out;
  return out;
}

// The numbers of a text (an export, one id a line, or a line of the
// oracle's), ascending.
std::vector<int> idsOf(const std::string& text) {
  std::vector<int> ids;
  for (const std::string& line : e2eLines(text)) {
    std::istringstream words(line);
    for (int id = 0; words >> id;) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The dBASE file written as plain.dbf and keyed.dbf in f, imported from the
// menu (the new database named after the file), keyed getting its key on
// AMT; true when both databases are there.
bool importBoth(const E2eDir& dir) {
  const std::string f = dir.path;
  if (std::system(("python3 " + kAmounts + " gen '" + f + "/plain.dbf'").c_str()) != 0) return false;
  if (std::system(("cp '" + f + "/plain.dbf' '" + f + "/keyed.dbf'").c_str()) != 0) return false;
  std::string s = "{idle}\nd\n{idle}\n";
  for (const char* stem : {"plain", "keyed"}) s += keysOf("vtid") + typed(f + "/" + stem) + keysOf("s");
  s += keysOf("ka") + typed("[AMT]") + "{F10}\n{idle}\n" + dump(f + "/keyed.txt") + kLeave;
  E2eResult r = e2eRunIn(HEADLESS, 0, dir, {{"KORVE", ""}}, s, 120);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.status == 0 && !e2eSlurp(f + "/keyed.key").empty() && !e2eSlurp(f + "/plain.db").empty();
}

std::string records(const std::string& f, const std::string& stem) {
  return python(kReaders + "record_read.py '" + f + "/" + stem + ".db' '" + f + "/" + stem + ".pix'");
}
std::string keysListed(const std::string& f) { return python(kReaders + "keyfile_read.py '" + f + "/keyed.key' 0 number"); }

// A quick query over the view in the current window: the criteria cleared,
// text typed into ID, then Enter on to AMT and amount typed there; F10
// runs it and the summary is dumped to name.
std::string quickQuery(const std::string& id, const std::string& amount, const std::string& name) {
  std::string s = keysOf("vqq") + "{Alt+F2}\n{idle}\n";
  if (!id.empty()) s += id + "\n{idle}\n";
  s += "{Enter}\n{idle}\n";
  if (!amount.empty()) s += amount + "\n{idle}\n";
  return s + "{F10}\n{idle}\n" + dump(name) + "{Esc}\n{idle}\n";
}
// The ids of the view's records in its order, exported to file.
std::string exportIds(const std::string& file) { return keysOf("vecr") + typed("[ID]") + typed(file); }

// ---- A deleted record made live, and one changed after a KEY BUILD

// In keyed: record 3 deleted, the keys built again, record 3 made live and
// its amount changed in entry (Enter passes ID, F8 empties AMT; entry starts
// in the first field of a view just loaded); record 5 (deleted, 238.5) made
// live; quick queries on 238.5, on 3's new amount and on its old one.
std::string jobKeys(const std::string& f) {
  return "{idle}\nd\n{idle}\n" + keysOf("vl") + typed(f + "/keyed") + keysOf("gr") + typed("3") + keysOf("rdr") +
         keysOf("kb") + keysOf("rdu") + keysOf("ec") + "{Enter}\n{idle}\n{F8}\n{idle}\n3999.75\n{idle}\n{Enter}\n{idle}\n" +
         dump(f + "/stored.txt") + keysOf("gr") + typed("5") + keysOf("rdu") + dump(f + "/undeleted.txt") +
         quickQuery("", "238.5", f + "/found.txt") + exportIds(f + "/found.csv") + keysOf("von") +
         quickQuery("", "3999.75", f + "/new.txt") + exportIds(f + "/new.csv") + keysOf("von") +
         quickQuery("", "4321.5", f + "/old.txt") + kLeave;
}

void undeleteAndRewrite(E2eDisplay d) {
  KORVE_NEED(std::system("sqlite3 -version >/dev/null 2>&1") == 0, "sqlite3 (package sqlite3)");
  E2eDir dir;
  const std::string f = dir.path;
  ASSERT_TRUE(importBoth(dir));
  E2eResult r = e2eRunIn(d, 0, dir, {{"KORVE", ""}}, jobKeys(f), 120);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string stored = e2eSlurp(f + "/stored.txt");
  SCOPED_TRACE(e2eSlurp(f + "/undeleted.txt") + e2eSlurp(f + "/found.txt") + stored + e2eSlurp(f + "/new.txt"));
  // Record 5 live: found with 2601 and 2637, as sqlite3 finds them with 5 live.
  EXPECT_EQ(idsOf(e2eSlurp(f + "/found.csv")),
            idsOf(python(kAmounts + " select '" + f + "/keyed.dbf' +5 'amt = 238.5'")));
  EXPECT_EQ(idsOf(e2eSlurp(f + "/found.csv")), (std::vector<int>{5, 2601, 2637}));
  // The change stored without a message: the module's menu is back on the
  // message row, where an error would wait for a key.
  const std::vector<std::string> rows = e2eLines(stored);
  ASSERT_GT(rows.size(), 22u);
  EXPECT_EQ(rows[21].rfind("SYSTEM:", 0), 0u) << stored;
  EXPECT_EQ(idsOf(e2eSlurp(f + "/new.csv")), (std::vector<int>{3}));
  EXPECT_NE(e2eSlurp(f + "/old.txt").find("0 records selected"), std::string::npos);
  // The files from outside: 3 and 5 live, 3 with its new amount, and one
  // key per record holding the record's amount (3's old one nowhere).
  const std::string recs = records(f, "keyed");
  dir.write("records.txt", recs);
  dir.write("keys.txt", keysListed(f));
  const std::string changed = python(kAmounts + " changed '" + f + "/keyed.dbf' '" + f + "/records.txt' 1 0 0 5");
  EXPECT_NE(changed.find("record 3: flags 0 amount 3999.75, wanted live 4321.5"), std::string::npos) << changed;
  EXPECT_EQ(e2eLines(changed).size(), 1u) << changed;
  EXPECT_EQ(python(kAmounts + " keys '" + f + "/keys.txt' '" + f + "/records.txt'"), "ok\n");
  EXPECT_NE(e2eSlurp(f + "/keys.txt").find("238.5 5\n"), std::string::npos);
}

TEST(DataDeleted, ARecordMadeLiveIsFoundByItsKeyAndChangedWithoutAWordHeadless) { undeleteAndRewrite(HEADLESS); }

TEST(DataDeleted, ARecordMadeLiveIsFoundByItsKeyAndChangedWithoutAWordInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  undeleteAndRewrite(TMUX);
}

// ---- An action query over both copies

// ID 100..400 with AMT <- [AMT] + 1000 on both copies changes the live
// records of the range on both, the keyed copy's key with them. Then a
// unique key on ID (KEY ADD, N for no duplicates) and "> 4990, <- 6000" in
// ID: the first live record above 4990 takes 6000, the next cannot be
// stored; the run stops there naming it, after the store's own message, and
// its summary counts the one change and no selection.
TEST(DataDeleted, AnActionQueryChangesTheSameLiveRecordsOfBothCopiesAndStopsAtOneItCannotStore) {
  E2eDir dir;
  const std::string f = dir.path;
  ASSERT_TRUE(importBoth(dir));
  std::string s = "{idle}\nd\n{idle}\n";
  for (const char* stem : {"plain", "keyed"})
    s += keysOf("vl") + typed(f + "/" + stem) + quickQuery("100..400", "<- [AMT] + 1000", f + "/" + stem + "-sum.txt");
  E2eResult r = e2eRunIn(HEADLESS, 0, dir, {{"KORVE", ""}}, s + kLeave, 120);
  ASSERT_EQ(r.status, 0) << r.err;
  // The live records of 100..400, as the file says.
  const size_t live = idsOf(python(kAmounts + " select '" + f + "/plain.dbf' 'id BETWEEN 100 AND 400'")).size();
  ASSERT_GT(live, 250u);
  ASSERT_LT(live, 301u);
  for (const char* stem : {"plain", "keyed"}) {
    SCOPED_TRACE(stem);
    const std::string summary = e2eSlurp(f + "/" + stem + "-sum.txt");
    EXPECT_NE(summary.find(std::to_string(live) + " records selected"), std::string::npos) << summary;
    EXPECT_NE(summary.find(std::to_string(live) + " changes made"), std::string::npos) << summary;
    dir.write(std::string(stem) + "-records.txt", records(f, stem));
    EXPECT_EQ(python(kAmounts + " changed '" + f + "/" + stem + ".dbf' '" + f + "/" + stem + "-records.txt' 100 400 1000"),
              "ok\n");
  }
  // The key file: one key per record, its new amount, none of an old one.
  const std::string keys = keysListed(f);
  EXPECT_EQ(e2eLines(keys).size(), 5000u);
  dir.write("keys.txt", keys);
  EXPECT_EQ(python(kAmounts + " keys '" + f + "/keys.txt' '" + f + "/keyed-records.txt'"), "ok\n");

  // The stop: each message waits for a key before the summary shows.
  s = "{idle}\nd\n{idle}\n" + keysOf("vl") + typed(f + "/plain") + keysOf("ka") + typed("[ID]") + "n\n{idle}\n{F10}\n{idle}\n" +
      keysOf("von") + keysOf("vqq") + "{Alt+F2}\n{idle}\n> 4990, <- 6000\n{idle}\n{F10}\n{idle}\n" + dump(f + "/refused.txt") +
      "{Enter}\n{idle}\n" + dump(f + "/stopped.txt") + "{Enter}\n{idle}\n" + dump(f + "/stop-sum.txt") + "{Esc}\n{idle}\n";
  r = e2eRunIn(HEADLESS, 0, dir, {{"KORVE", ""}}, s + kLeave, 120);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<int> above = idsOf(python(kAmounts + " select '" + f + "/plain.dbf' 'id > 4990'"));
  ASSERT_GE(above.size(), 2u);
  const std::vector<std::string> rows = e2eLines(e2eSlurp(f + "/stopped.txt"));
  ASSERT_GT(rows.size(), 21u);
  EXPECT_EQ(rows[21], "The query stopped at record " + std::to_string(above[1]) + ": it could not be stored.");
  EXPECT_NE(e2eSlurp(f + "/refused.txt").find("6000"), std::string::npos) << e2eSlurp(f + "/refused.txt");
  const std::string summary = e2eSlurp(f + "/stop-sum.txt");
  EXPECT_NE(summary.find("1 change made"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("selected"), std::string::npos) << summary;
  // From outside: the first live record above 4990 holds 6000, the others their own ids.
  int moved = 0;
  for (const std::string& line : e2eLines(records(f, "plain"))) {
    int rec = 0;
    double id = 0;
    const size_t bar = line.find('|');
    if (bar == std::string::npos || std::sscanf(line.c_str(), "%d", &rec) != 1) continue;
    id = std::atof(line.c_str() + line.rfind(' ', bar) + 1);
    EXPECT_EQ(id, rec == above[0] ? 6000.0 : rec) << line;
    moved += id == 6000.0;
  }
  EXPECT_EQ(moved, 1);
}

// ---- Criteria over both copies, held alone or shared

struct Criterion {
  const char* ours;   // typed into AMT
  const char* where;  // sqlite3's
};

const Criterion kCriteria[] = {
    {"< 10", "amt < 10"},
    {"<= 238.5", "amt <= 238.5"},
    {"> 1000", "amt > 1000"},
    {">= 1000", "amt >= 1000"},
    {"238.5", "amt = 238.5"},
    {"= -1000", "amt = -1000"},
    {"5", "amt = 5"},
    {"1000..1000", "amt = 1000"},
    {"-1000..1000", "amt BETWEEN -1000 AND 1000"},
    {"238.5..1000", "amt BETWEEN 238.5 AND 1000"},
    {"-2.25..3.75", "amt BETWEEN -2.25 AND 3.75"},
    {"-0.25", "amt = -0.25"},
    {"< -1500", "amt < -1500"},
    {"> 3000.5", "amt > 3000.5"},
    {"<= -1000", "amt <= -1000"},
    {"> -1000 and <= -900", "amt > -1000 AND amt <= -900"},
    {"> 238.5 and < 300", "amt > 238.5 AND amt < 300"},
    {"=", "amt IS NULL"},
    {"<>", "amt IS NOT NULL"},
    {"<> 5", "amt IS NOT 5"},
    {"< 0 or > 2000", "amt < 0 OR amt > 2000"},
    {"-500..-100 or 100..500", "amt BETWEEN -500 AND -100 OR amt BETWEEN 100 AND 500"},
};

// Every criterion over the view of stem, each from the natural order: its
// summary and its exported ids in files named stem-n.
std::string criteriaRun(const std::string& f, const std::string& stem) {
  std::string s = "{idle}\nd\n{idle}\n" + keysOf("vl") + typed(f + "/" + stem);
  int n = 0;
  for (const Criterion& c : kCriteria) {
    const std::string name = f + "/" + stem + "-" + std::to_string(n++);
    s += keysOf("von") + quickQuery("", c.ours, name + ".txt") + exportIds(name + ".csv");
  }
  return s + kLeave;
}

// Whether another process holds a sharer slot of the data file (a write
// lock on one of the bytes 1025 to 2047), as a program with the file open does.
bool sharerHeld(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = DB_SLOT_FIRST;
  fl.l_len = DB_SLOT_LAST - DB_SLOT_FIRST + 1;
  const bool held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// The criteria run over stem, alone or while a second program holds the
// view of stem open.
void criteriaOver(const E2eDir& dir, const std::string& stem, bool shared) {
  const std::string f = dir.path;
  const std::string keys = criteriaRun(f, stem);
  if (!shared) {
    E2eResult r = e2eRunIn(HEADLESS, 0, dir, {{"KORVE", ""}}, keys, 300);
    ASSERT_EQ(r.status, 0) << r.err;
    return;
  }
  // The holder loads the view and waits; it is ended once the run is done.
  const std::string held = f + "/" + stem + "-held.txt";
  const std::string holder =
      "{idle}\nd\n{idle}\n" + keysOf("vl") + typed(f + "/" + stem) + dump(held) + "{wait 600000}\n{quit}\n";
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(f.c_str()), 0);
  E2eResult run;
  e2eRunWith({}, {{"KORVE", ""}}, holder, 600, [&](int pid) {
    if (e2eWaitForFile(held) && sharerHeld(f + "/" + stem + ".db")) run = e2eRun({}, {{"KORVE", ""}}, keys, 300);
    else run.err = "the second program did not hold the view open";
    kill(pid, SIGKILL);
  });
  ASSERT_EQ(chdir(here), 0);
  ASSERT_EQ(run.status, 0) << run.err;
}

TEST(DataDeleted, CriteriaSelectTheSameLiveRecordsOfBothCopiesHeldOrShared) {
  KORVE_NEED(std::system("sqlite3 -version >/dev/null 2>&1") == 0, "sqlite3 (package sqlite3)");
  ASSERT_GE(std::size(kCriteria), 20u);
  E2eDir dir;
  const std::string f = dir.path;
  ASSERT_TRUE(importBoth(dir));
  std::string wheres;
  for (const Criterion& c : kCriteria) wheres += " '" + std::string(c.where) + "'";
  const std::vector<std::string> lines = e2eLines(python(kAmounts + " select '" + f + "/plain.dbf'" + wheres));
  ASSERT_EQ(lines.size(), std::size(kCriteria));
  std::vector<std::vector<int>> wanted;
  for (const std::string& line : lines) {
    wanted.push_back(idsOf(line));
    EXPECT_FALSE(wanted.back().empty()) << line;
  }
  const std::regex selected("([0-9]+) records? selected"), selection("Selection: ([^ │]+)");
  for (int shared = 0; shared < 2; ++shared) {
    for (const char* stem : {"plain", "keyed"}) {
      SCOPED_TRACE(std::string(stem) + (shared ? ", held open by another program" : ", alone"));
      criteriaOver(dir, stem, shared);
      if (HasFatalFailure()) return;
      int n = 0;
      for (const Criterion& c : kCriteria) {
        SCOPED_TRACE(c.ours);
        const std::string name = f + "/" + stem + "-" + std::to_string(n);
        const std::string summary = e2eSlurp(name + ".txt");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(summary, m, selected)) << summary;
        EXPECT_EQ(std::stoul(m[1]), wanted[static_cast<size_t>(n)].size()) << summary;
        ASSERT_TRUE(std::regex_search(summary, m, selection)) << summary;
        const std::string read = python(kReaders + "selection_read.py '" + f + "/" + m[1].str() + "'");
        EXPECT_NE(read.find("count " + std::to_string(wanted[static_cast<size_t>(n)].size()) + "\n"), std::string::npos)
            << read;
        EXPECT_EQ(idsOf(e2eSlurp(name + ".csv")), wanted[static_cast<size_t>(n)]);
        std::remove((f + "/" + m[1].str()).c_str());
        std::remove((name + ".csv").c_str());
        ++n;
      }
    }
  }
}

}  // namespace data_deleted_e2e
