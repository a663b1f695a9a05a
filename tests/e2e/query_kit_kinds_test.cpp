// Quick queries over a kit database select and order as over the own
// database it was copied from, and as sqlite3 selects. A first start fills an
// own database of 2,000 generated records by a comma import, adds a key on n
// and copies the database into the keyed-file kit (VIEW TOOLS IMPORT STORAGE
// OWN ... KIT), all from the menu. Then two criteria of each of nine kinds
// run as quick queries, each in a start of its own, once over each database;
// the ids of the records found are exported with VIEW EXPORT COMMA. Both
// exports list the same ids in the same order, the ids are the ones
// sqlite3's SELECT finds over the same rows, and a criterion that bounds the
// keyed field to a small share lists its records in the key's order: the
// kit's key led the scan there as the own key does (and a wide one, n < 1000,
// is read in the file's order over both). VIEW MARK over the kit database marks records
// by hand into a selection file that a python reader of the file's layout
// reads, and the view then shows the marked records. Headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../common/shell_out.h"
#include "db/storage/db.h"
#include "db_support.h"
#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tmux_support.h"

namespace query_kit_kinds_e2e {

constexpr int kRecords = 2000;

// One generated record: n a shuffled 1..2000 (keyed), m 0..99 or empty, t
// two lower-case letters or empty, d a day between 1990 and 2024 (written
// day first, as the shipped preferences read dates).
struct Row {
  int id, n, m;  // m < 0: empty
  std::string t;  // empty: empty
  int year, month, day;
};

std::vector<Row> rowsOf() {
  std::mt19937 rng(156);
  std::vector<int> ns(kRecords);
  for (int i = 0; i < kRecords; ++i) ns[i] = i + 1;
  std::shuffle(ns.begin(), ns.end(), rng);
  std::vector<Row> rows;
  for (int i = 0; i < kRecords; ++i) {
    Row r;
    r.id = i + 1;
    r.n = ns[i];
    r.m = rng() % 10 == 0 ? -1 : static_cast<int>(rng() % 100);
    r.t = rng() % 12 == 0 ? std::string() : std::string(1, static_cast<char>('a' + rng() % 4)) +
                                                    static_cast<char>('a' + rng() % 4);
    r.year = 1990 + static_cast<int>(rng() % 35);
    r.month = 1 + static_cast<int>(rng() % 12);
    r.day = 1 + static_cast<int>(rng() % 28);
    rows.push_back(r);
  }
  return rows;
}

std::string commaFile(const std::vector<Row>& rows) {
  std::string s;
  char b[128];
  for (const Row& r : rows) {
    std::snprintf(b, sizeof b, "%d,%d,%s,%s,\"%02d/%02d/%04d\"\n", r.id, r.n, r.m < 0 ? "" : std::to_string(r.m).c_str(),
                  r.t.empty() ? "" : ("\"" + r.t + "\"").c_str(), r.day, r.month, r.year);
    s += b;
  }
  return s;
}

// The same rows in an sqlite3 database (NULL where a value is empty, the
// date as YYYY-MM-DD).
std::string sqliteScript(const std::vector<Row>& rows) {
  std::string s = "CREATE TABLE g(id INTEGER, n INTEGER, m INTEGER, t TEXT, d TEXT);\nBEGIN;\n";
  char b[200];
  for (const Row& r : rows) {
    std::snprintf(b, sizeof b, "INSERT INTO g VALUES(%d,%d,%s,%s,'%04d-%02d-%02d');\n", r.id, r.n,
                  r.m < 0 ? "NULL" : std::to_string(r.m).c_str(), r.t.empty() ? "NULL" : ("'" + r.t + "'").c_str(),
                  r.year, r.month, r.day);
    s += b;
  }
  return s + "COMMIT;\n";
}

// A criterion: field criteria by item (the standard view's columns id, n, m,
// t, d are items 0 to 4), a criteria text, and sqlite3's WHERE.
struct Criterion {
  const char* kind;
  std::vector<std::pair<int, const char*>> fields;
  const char* text;
  const char* where;
  bool keyed;  // a small share of the key n alone: its records come in n's order
};

const Criterion kCriteria[] = {
    {"keyed range", {{1, "100..300"}}, "", "n BETWEEN 100 AND 300", true},
    {"keyed range", {{1, "> 1900"}}, "", "n > 1900", true},
    {"keyed union", {{1, "< 20 or 500..520"}}, "", "n < 20 OR n BETWEEN 500 AND 520", true},
    {"keyed union", {{1, "<= 5 or >= 1990"}}, "", "n <= 5 OR n >= 1990", true},
    {"range without a key", {{2, "10..12"}}, "", "m BETWEEN 10 AND 12", false},
    {"range without a key", {{2, ">= 97"}}, "", "m >= 97", false},
    {"or across two fields", {}, "[n] < 30 or [m] = 5", "n < 30 OR m = 5", false},
    {"or across two fields", {}, "[m] > 97 or [t] = \"ab\"", "m > 97 OR t = 'ab'", false},
    {"text equality", {{3, "ac"}}, "", "t = 'ac'", false},
    {"text equality", {{3, "db"}}, "", "t = 'db'", false},
    {"pattern", {{3, "a?"}}, "", "t GLOB 'a?'", false},
    {"pattern", {{3, "*c"}}, "", "t GLOB '*c'", false},
    {"empty text", {{3, "="}}, "", "t IS NULL", false},
    {"empty text", {{3, "<>"}}, "", "t IS NOT NULL", false},
    {"date range", {{4, ">= \"01/01/2000\" and <= \"31/12/2000\""}}, "", "d BETWEEN '2000-01-01' AND '2000-12-31'", false},
    {"date range", {{4, "> \"30/06/2020\""}}, "", "d > '2020-06-30'", false},
    {"two-field and", {{1, "< 1000"}, {2, "< 50"}}, "", "n < 1000 AND m < 50", false},
    {"two-field and", {{2, "> 50"}, {3, "b*"}}, "", "m > 50 AND t GLOB 'b*'", false},
};

std::string cmd(const std::string& letters) {
  std::string s;
  for (char c : letters) s += std::string(1, c) + "\n{idle}\n";
  return s;
}
std::string typed(const std::string& text) { return text + "\n{Enter}\n{idle}\n"; }

// First start: the comma file imported into gen, a key on n, every view
// closed, gen copied into the kit as genkit.
std::string keysPrepare(const std::string& f) {
  return "{idle}\n" + cmd("dvl") + typed(f + "/gen") + cmd("vtic") + typed(f + "/gen.txt") + typed("[id;n;m;t;d]") +
         "{dump " + f + "/imported.txt}\n" + cmd("ka") + typed("[n]") + "{F10}\n{idle}\n" + cmd("vca") + cmd("vtiso") +
         typed(f + "/gen") + typed(f + "/genkit") + cmd("k") + "{dump " + f + "/converted.txt}\n{quit}\n";
}

// A quick query over the view, its ids exported to out.
std::string keysQuery(const std::string& view, const Criterion& c, const std::string& out, const std::string& dumps) {
  std::string s = "{idle}\n" + cmd("dvl") + typed(view) + cmd("vqq");
  int at = 0;
  for (const auto& [item, text] : c.fields) {
    for (; at < item; ++at) s += "{Enter}\n";
    s += std::string(text) + "\n{idle}\n";
  }
  if (*c.text) s += "{Alt+Q}\n{idle}\n" + std::string(c.text) + "\n{idle}\n{F10}\n{idle}\n";
  return s + "{dump " + dumps + "-typed.txt}\n{F10}\n{idle}\n{dump " + dumps + "-summary.txt}\n{Esc}\n{idle}\n" +
         cmd("vecr") + typed("[id]") + typed(out) + "{quit}\n";
}

std::vector<int> idsOf(const std::string& text) {
  std::vector<int> ids;
  for (const std::string& line : e2eLines(text))
    if (!line.empty()) ids.push_back(std::atoi(line.c_str()));
  return ids;
}

TEST(QueryKitKinds, NineKindsOfCriteriaSelectTheSameOverAKitCopy) {
  KORVE_NEED(std::system("sqlite3 -version >/dev/null 2>&1") == 0, "sqlite3 (package sqlite3)");
  E2eDir dir;
  const std::string f = dir.path;
  const std::vector<Row> rows = rowsOf();
  dir.write("gen.txt", commaFile(rows));
  DbHandle* h = e2eDbCreate(f + "/gen", {{"id", DB_T_NUMBER, 8},
                                         {"n", DB_T_NUMBER, 8},
                                         {"m", DB_T_NUMBER, 8},
                                         {"t", DB_T_TEXT, 4},
                                         {"d", DB_T_DATE, 8}});
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(e2eDbFinish(h, true, true));
  E2eResult r = e2eRunIn(HEADLESS, 0, dir, {{"KORVE", ""}}, keysPrepare(f), 120);
  ASSERT_EQ(r.status, 0) << r.err << e2eSlurp(f + "/converted.txt");
  ASSERT_FALSE(e2eSlurp(f + "/genkit.fdb").empty()) << e2eSlurp(f + "/converted.txt");
  const std::string count = shellOut("sqlite3 '" + f + "/genkit.fdb' 'SELECT count(*) FROM kit_records' 2>&1");
  ASSERT_EQ(count, std::to_string(kRecords) + "\n");
  dir.write("oracle.sql", sqliteScript(rows));
  ASSERT_EQ(std::system(("sqlite3 '" + f + "/oracle.db' < '" + f + "/oracle.sql'").c_str()), 0);
  std::map<int, int> nOf;
  for (const Row& row : rows) nOf[row.id] = row.n;
  int q = 0;
  for (const Criterion& c : kCriteria) {
    ++q;
    SCOPED_TRACE(std::string(c.kind) + ": " + c.where);
    dir.write("select.sql", std::string("SELECT id FROM g WHERE ") + c.where + " ORDER BY id;\n");
    const std::string want = shellOut("sqlite3 '" + f + "/oracle.db' < '" + f + "/select.sql' 2>&1");
    const std::vector<int> wanted = idsOf(want);
    std::vector<int> got[2];
    for (int kit = 0; kit < 2; ++kit) {
      E2eDir run;  // the quick query keeps its criteria in the folder it runs in
      const std::string out = run.file("ids.csv"), dumps = run.file("q");
      r = e2eRunIn(HEADLESS, 0, run, {{"KORVE", ""}}, keysQuery(f + (kit ? "/genkit" : "/gen"), c, out, dumps), 60);
      ASSERT_EQ(r.status, 0) << r.err;
      got[kit] = idsOf(e2eSlurp(out));
      std::vector<int> sorted = got[kit];
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, wanted) << (kit ? "kit" : "own") << "\n"
                                << e2eSlurp(dumps + "-typed.txt") << e2eSlurp(dumps + "-summary.txt");
    }
    EXPECT_FALSE(wanted.empty()) << want;
    EXPECT_EQ(got[1], got[0]) << "the kit copy lists its records in another order";
    if (c.keyed) {
      std::vector<int> byKey = wanted;
      std::sort(byKey.begin(), byKey.end(), [&](int a, int b) { return nOf[a] < nOf[b]; });
      EXPECT_EQ(got[0], byKey) << "the own key did not lead the scan";
      EXPECT_EQ(got[1], byKey) << "the kit's key did not lead the scan";
    }
  }
  EXPECT_EQ(q, 18);
}

// VIEW MARK over each database: the second and fourth records marked with F7,
// F10 keeps the file; the ids of the view, now in the file's order, exported.
std::string keysMark(const std::string& view, const std::string& sel, const std::string& out) {
  return "{idle}\n" + cmd("dvl") + typed(view) + cmd("vm") + typed(sel) + "{Down}\n{F7}\n{Down}\n{Down}\n{F7}\n{F10}\n{idle}\n" +
         cmd("vecr") + typed("[id]") + typed(out) + "{quit}\n";
}

TEST(QueryKitKinds, RecordsMarkedByHandInAKitDatabase) {
  E2eDir dir;
  const std::string f = dir.path;
  const std::vector<Row> rows = rowsOf();
  dir.write("gen.txt", commaFile(rows));
  DbHandle* h = e2eDbCreate(f + "/gen", {{"id", DB_T_NUMBER, 8},
                                         {"n", DB_T_NUMBER, 8},
                                         {"m", DB_T_NUMBER, 8},
                                         {"t", DB_T_TEXT, 4},
                                         {"d", DB_T_DATE, 8}});
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(e2eDbFinish(h, true, true));
  E2eResult r = e2eRunIn(HEADLESS, 0, dir, {{"KORVE", ""}}, keysPrepare(f), 120);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* stem : {"gen", "genkit"}) {
    SCOPED_TRACE(stem);
    const std::string sel = f + "/" + stem + "-marked", out = f + "/" + stem + "-marked.csv";
    r = e2eRunIn(HEADLESS, 0, dir, {{"KORVE", ""}}, keysMark(f + "/" + stem, sel, out), 60);
    ASSERT_EQ(r.status, 0) << r.err;
    int status = -1;
    const std::string read = pythonOut(KORVE_SOURCE_ROOT "/tests/db/data/selection_read.py '" + sel + ".idx'", &status);
    ASSERT_EQ(status, 0) << read;
    EXPECT_NE(read.find("count 2\n"), std::string::npos) << read;
    EXPECT_NE(read.find(std::string("stem ") + stem + "\n"), std::string::npos) << read;
    EXPECT_NE(read.find("positions 2 4\n"), std::string::npos) << read;
    EXPECT_EQ(e2eSlurp(out), "2\n4\n");
  }
}

}  // namespace query_kit_kinds_e2e
