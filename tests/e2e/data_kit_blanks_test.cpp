// Empty amounts in kit databases, from outside. A dBASE file of 5,000
// records written by python (AMT with negatives, zeros, .5 fractions,
// repeats and a tenth of them blank) is imported from the menu into an own
// database keyed on AMT, converted to a local kit copy and at once back into
// own storage; and, in a test of its own, imported into a kit database on
// the private PostgreSQL, keyed there too. Over the own database, the local
// kit copy and the server copy, eleven quick queries on AMT select the IDs
// sqlite3 selects with NULL for a blank, as records selected and as IDs
// exported; ORDER KEY on each lists the blank ones first, then the amounts
// in order, equal ones in record order. The kit files' keys, read by python
// and psql, never give an empty amount the key of 0. A kept query sends its
// records to a server database named with a server folder, its view made in
// the data folder without the password. Headless; some of the kit copy's
// queries in a terminal (tmux) as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/shell_out.h"
#include "../db/storage/pg_support.h"
#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tmux_support.h"

namespace data_kit_blanks_e2e {

constexpr int kRecords = 5000;
const std::string kPy = "python3 " KORVE_SOURCE_ROOT "/tests/e2e/data/kit_blanks.py";

struct Criterion {
  const char* ours;
  const char* sql;
};

const Criterion kCriteria[] = {
    {"< 0", "amt < 0"},
    {"<= 0", "amt <= 0"},
    {"< 10", "amt < 10"},
    {"<= 10", "amt <= 10"},
    {"< 40.5", "amt < 40.5"},
    {"< 5 or > 295", "amt < 5 OR amt > 295"},
    {"-5..5", "amt BETWEEN -5 AND 5"},
    {"> -3", "amt > -3"},
    {"=", "amt IS NULL"},
    {"<>", "amt IS NOT NULL"},
    {"<> 5", "amt IS NOT 5"},
};
constexpr int kCriterionCount = sizeof kCriteria / sizeof kCriteria[0];

std::string cmd(const std::string& letters) {
  std::string s;
  for (char c : letters) s += std::string(1, c) + "\n{idle}\n";
  return s;
}
std::string typed(const std::string& text) { return text + "\n{Enter}\n{idle}\n"; }
std::string dump(const std::string& file) { return "{dump " + file + "}\n"; }

// The dBASE file imported as "big" (the same name), a key on AMT added,
// every view closed; big copied into the kit as "bigkit" and that copy
// straight back into own storage as "back"; the kit copy's view loaded.
std::string localKeys(const std::string& f) {
  return "{idle}\n" + cmd("d") + cmd("vtid") + typed(f + "/big") + cmd("s") + dump(f + "/imported.txt") + cmd("ka") +
         typed("[AMT]") + "{F10}\n{idle}\n" + cmd("vca") + cmd("vtiso") + typed(f + "/big") + typed(f + "/bigkit") +
         cmd("k") + dump(f + "/there.txt") + cmd("vtisk") + typed(f + "/bigkit") + typed(f + "/back") + cmd("o") +
         dump(f + "/back.txt") + cmd("vl") + typed(f + "/bigkit") + dump(f + "/kitview.txt") + "{quit}\n";
}

// The dBASE file (a copy named bigsrv: an import names the view by the
// dBASE file) imported into the server as /e2e/bigsrv, keyed on AMT.
std::string serverKeys(const std::string& f) {
  const PgTestServer& p = pgTestServer();
  return "{idle}\n" + cmd("d") + cmd("vtid") + typed(f + "/bigsrv") + cmd("h") + typed("/e2e/bigsrv") + typed(p.server) +
         typed(p.user) + typed(p.password) + dump(f + "/srvimported.txt") + cmd("ka") + typed("[AMT]") +
         "{F10}\n{idle}\n" + dump(f + "/srvkeyed.txt") + "{quit}\n";
}

// In folder f: the view loaded (a server view logs on: its user name kept,
// the password typed), the criteria asked for (all when none are) run as
// quick queries on AMT (the second item), each with its IDs exported to
// q<i>.csv and the natural order taken again; then ORDER KEY on AMT exported
// as [ID;AMT] to order.csv; then the extra keys.
std::string queryKeys(const std::string& f, const std::string& view, bool server, const std::vector<int>& which,
                      const std::string& extra = "") {
  const PgTestServer& p = pgTestServer();
  std::string s = "{idle}\n" + cmd("dvl") + typed(view);
  if (server) s += dump(f + "/logon.txt") + "{Enter}\n{idle}\n" + typed(p.password);
  s += dump(f + "/loaded.txt");
  for (int i : which) {
    const std::string q = f + "/q" + std::to_string(i);
    // The quick query comes back with the last criteria: Alt+F2 clears them.
    s += cmd("vqq") + "{Alt+F2}\n{idle}\n{Enter}\n" + kCriteria[i].ours + "\n{idle}\n" + dump(q + "-typed.txt") +
         "{F10}\n{idle}\n" + dump(q + "-summary.txt") + "{Esc}\n{idle}\n" + cmd("vecr") + typed("[ID]") +
         typed(q + ".csv") + cmd("von");
  }
  return s + cmd("vok") + typed("[AMT]") + cmd("vecr") + typed("[ID;AMT]") + typed(f + "/order.csv") + extra +
         "{quit}\n";
}

// A kept query of AMT < 0 whose records go to a server database named with
// a server folder, [ID;AMT] copied (after the order, in natural order again).
std::string keptQueryKeys(const std::string& f) {
  const PgTestServer& p = pgTestServer();
  return cmd("von") + cmd("vqd") + typed("neg") + cmd("e") + "{Enter}\n< 0\n{idle}\n{F10}\n{idle}\n" + cmd("vqr") +
         typed("neg") + cmd("h") + typed("/reports/qsrv") + typed(p.server) + typed(p.user) + typed(p.password) +
         typed("[ID;AMT]") + dump(f + "/kept-summary.txt");
}

std::vector<int> allCriteria() {
  std::vector<int> all;
  for (int i = 0; i < kCriterionCount; ++i) all.push_back(i);
  return all;
}

std::vector<int> idsOf(const std::string& text) {
  std::vector<int> ids;
  for (const std::string& line : e2eLines(text))
    if (!line.empty()) ids.push_back(std::atoi(line.c_str()));
  return ids;
}

// The number a summary says was selected (-1 when it says none).
long selectedIn(const std::string& summary) {
  for (const std::string& line : e2eLines(summary)) {
    const size_t at = line.find(" record");
    if (at == std::string::npos || line.find(" selected", at) == std::string::npos) continue;
    size_t from = at;
    while (from > 0 && line[from - 1] >= '0' && line[from - 1] <= '9') --from;
    if (from < at) return std::atol(line.c_str() + from);
  }
  return -1;
}

// The server kit file's id in the catalog.
std::string serverFile(const char* path) {
  return "(SELECT id FROM kit_files WHERE path = convert_to('" + std::string(path) + "', 'UTF8'))";
}

class DataKitBlanks : public ::testing::Test {
 protected:
  void SetUp() override {
    KORVE_NEED(std::system("sqlite3 -version >/dev/null 2>&1") == 0, "sqlite3 (package sqlite3)");
    KORVE_NEED(std::system("python3 -c '' 2>/dev/null") == 0, "python3 (package python3)");
    dbfPath = dir.file("big.dbf");
    ASSERT_EQ(std::system((kPy + " gen " + std::to_string(kRecords) + " '" + dbfPath + "'").c_str()), 0);
    for (const Criterion& c : kCriteria) want.push_back(idsOf(shellOut(kPy + " select '" + dbfPath + "' '" + c.sql + "'")));
  }
  // The queries asked for over view, run in the folder run (in the display
  // asked for, with the extra keys after them): the IDs exported and the
  // records counted are sqlite3's, and the key order is checked by python.
  // The order export's text into *orderCsv.
  void queries(E2eDisplay d, const std::string& view, bool server, const std::vector<int>& which, std::string* orderCsv,
               const char* what, const E2eDir& run, const std::string& extra = "") {
    SCOPED_TRACE(what);
    E2eResult r = e2eRunIn(d, 0, run, {{"KORVE", ""}}, queryKeys(run.path, view, server, which, extra), 600);
    ASSERT_EQ(r.status, 0) << r.err << e2eSlurp(run.file("loaded.txt"));
    for (int i : which) {
      SCOPED_TRACE(kCriteria[i].ours);
      const std::string q = run.file("q" + std::to_string(i));
      const std::vector<int> got = idsOf(e2eSlurp(q + ".csv"));
      std::vector<int> sorted = got;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, want[static_cast<size_t>(i)]) << e2eSlurp(q + "-typed.txt") << e2eSlurp(q + "-summary.txt");
      EXPECT_EQ(selectedIn(e2eSlurp(q + "-summary.txt")), static_cast<long>(got.size())) << e2eSlurp(q + "-summary.txt");
    }
    *orderCsv = e2eSlurp(run.file("order.csv"));
    const std::string check = shellOut(kPy + " order '" + dbfPath + "' '" + run.file("order.csv") + "' 2>&1");
    EXPECT_EQ(check, "ok\n") << orderCsv->substr(0, 400);
  }
  E2eDir dir;
  std::string dbfPath;
  std::vector<std::vector<int>> want;  // sqlite3's IDs for each criterion
};

// The own database and its local kit copy: converted there and straight
// back, the same answers over both, the kit's keys read from outside; the
// kit copy's queries once more in a terminal.
TEST_F(DataKitBlanks, OverTheOwnDatabaseAndItsLocalKitCopyQueriesAnswerAsSqliteWithNull) {
  const std::string f = dir.path;
  E2eResult r = e2eRunIn(HEADLESS, 0, dir, {{"KORVE", ""}}, localKeys(f), 600);
  ASSERT_EQ(r.status, 0) << r.err << e2eSlurp(dir.file("there.txt")) << e2eSlurp(dir.file("back.txt"));

  // The conversion there and straight back: every record in each copy, no
  // message on the way; the kit copy's view shows AMT as the dBASE file did.
  const std::string there = e2eSlurp(dir.file("there.txt")), back = e2eSlurp(dir.file("back.txt"));
  EXPECT_EQ(r.err, "");
  for (const std::string& shown : {there, back}) EXPECT_EQ(shown.find("in use"), std::string::npos) << shown;
  EXPECT_EQ(shellOut("sqlite3 '" + dir.file("bigkit.fdb") + "' 'SELECT count(*) FROM kit_records'"), "5000\n") << there;
  int status = -1;
  const std::string backRead = pythonOut(KORVE_SOURCE_ROOT "/tests/db/data/record_read.py " + dir.file("back.db") +
                                             " " + dir.file("back.pix"),
                                         &status);
  EXPECT_NE(backRead.find("header 5000 "), std::string::npos) << backRead.substr(0, 300) << back;
  const std::string kitView = e2eSlurp(dir.file("kitview.txt"));
  EXPECT_NE(kitView.find("209.00"), std::string::npos) << kitView;

  // The kit copy's keys, made again by an outside reader: one a record, and
  // the blank amounts marked, none with the key of 0.
  const size_t blanks = want[8].size();
  ASSERT_GT(blanks, 300u);
  const std::string keys = pythonOut(KORVE_SOURCE_ROOT "/tests/db/data/kit_keys_check.py " + dir.file("bigkit.fdb") +
                                         " " + dir.file("bigkit.fky"),
                                     &status);
  ASSERT_EQ(status, 0) << keys;
  EXPECT_NE(keys.find("index 1 keys 5000 stray 0 wrong 0"), std::string::npos) << keys;
  EXPECT_NE(keys.find("marks 1 empty " + std::to_string(blanks) + " na 0 error 0 zero "), std::string::npos) << keys;
  EXPECT_NE(keys.find(" clash 0"), std::string::npos) << keys;

  // The same answers over the own database and the kit copy, and in a
  // terminal over the kit copy (a few of them: the key walk from after the
  // blank ones, the blank ones alone, a range across 0).
  std::string own, kit;
  E2eDir ownRun, kitRun;
  queries(HEADLESS, f + "/big", false, allCriteria(), &own, "own", ownRun);
  queries(HEADLESS, f + "/bigkit", false, allCriteria(), &kit, "kit", kitRun);
  EXPECT_EQ(kit, own);
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  std::string inTmux;
  E2eDir tmuxRun;
  queries(TMUX, f + "/bigkit", false, {0, 8, 6}, &inTmux, "kit in a terminal", tmuxRun);
  EXPECT_EQ(inTmux, own);
}

// The dBASE file imported into a kit database on the server and keyed there:
// its keys of blank amounts marked (psql), the queries answer as sqlite3
// with NULL; a kept query from its view sends its records to a server
// database named with a server folder, whose view is made here without the
// password.
TEST_F(DataKitBlanks, OverAServerKitCopyQueriesAnswerAsSqliteWithNullAndAKeptQueryFillsAServerFolder) {
  PG_TEST_SERVER_OR_SKIP();
  const std::string f = dir.path;
  ASSERT_EQ(std::system(("cp '" + dbfPath + "' '" + dir.file("bigsrv.dbf") + "'").c_str()), 0);
  pgTestQuery("DELETE FROM kit_files WHERE path IN (convert_to('/e2e/bigsrv.fdb', 'UTF8'), "
              "convert_to('/reports/qsrv.fdb', 'UTF8'))");
  E2eResult r = e2eRunIn(HEADLESS, 0, dir, {{"KORVE", ""}}, serverKeys(f), 600);
  ASSERT_EQ(r.status, 0) << r.err << e2eSlurp(dir.file("srvimported.txt"));
  // Its records, and its keys of empty amounts all marked (AMT's kind byte
  // lies at 10 of the image: 9 for empty).
  const std::string srv = serverFile("/e2e/bigsrv.fdb");
  EXPECT_EQ(pgTestQuery(("SELECT count(*) FROM kit_records WHERE file = " + srv).c_str()), "5000")
      << e2eSlurp(dir.file("srvimported.txt"));
  EXPECT_EQ(pgTestQuery(("SELECT count(*) FROM kit_keys k JOIN kit_records r ON r.file = k.file AND r.serial = k.serial "
                         "WHERE k.file = " + srv + " AND k.idx = 1 AND get_byte(r.image, 10) = 9 AND "
                         "substring(k.key FROM 1 FOR 8) = '\\x0000000000000300'::bytea").c_str()),
            std::to_string(want[8].size()))
      << e2eSlurp(dir.file("srvkeyed.txt"));

  std::string server;
  E2eDir run;
  queries(HEADLESS, f + "/bigsrv", true, allCriteria(), &server, "server", run, keptQueryKeys(run.path));
  // The kept query: the server file holds the records the summary counts;
  // its view lies in the run's data folder, under the file's name, without
  // the password.
  const std::string summary = e2eSlurp(run.file("kept-summary.txt"));
  EXPECT_EQ(selectedIn(summary), static_cast<long>(want[0].size())) << summary;
  EXPECT_EQ(pgTestQuery(("SELECT count(*) FROM kit_records WHERE file = " + serverFile("/reports/qsrv.fdb")).c_str()),
            std::to_string(want[0].size()))
      << summary;
  const std::string view = e2eSlurp(run.file("qsrv.vws"));
  EXPECT_FALSE(view.empty()) << summary;
  EXPECT_EQ(view.find(pgTestServer().password), std::string::npos);
}

}  // namespace data_kit_blanks_e2e
