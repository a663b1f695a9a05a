// A view over a local kit database from outside: the database (CODE keyed
// uniquely, TITLE, PLACE) and its standard view made before the run; the
// view loads from the menu, record 2 is retyped and a fourth record added at
// the end of the table; FIND on CODE finds the new record by its key; a
// second, closed kit database is compressed with its deleted records left
// out (RECORD COMPRESS PURGE). The sqlite3 tool reads what the files hold.
// Headless in the default look and in a terminal (tmux).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/mem.h"
#include "db/storage/db.h"
#include "db_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace data_kit_e2e {

// Stores rows into h (text fields); false on a failure.
bool storeRows(DbHandle* h, const std::vector<std::vector<const char*>>& rows) {
  for (const auto& row : rows) {
    dbRecBufClear(h);
    for (size_t f = 0; f < row.size(); ++f) {
      char* p = reinterpret_cast<char*>(h->curBuf->data + h->fields[f].offset);
      std::snprintf(p, static_cast<size_t>(h->fields[f].length) + 1, "%s", row[f]);
      h->curBuf->states[f] = DB_V_TEXT;
    }
    if (dbRecWrite(h, 1) != 1) return false;
  }
  return true;
}

// "stock" with its standard view; "old", five records, the second and
// fourth deleted.
bool prepare(const E2eDir& dir) {
  const std::vector<E2eField> fields = {{"CODE", DB_T_TEXT, 10}, {"TITLE", DB_T_TEXT, 20}, {"PLACE", DB_T_TEXT, 30}};
  DbHandle* h = e2eKitDbCreate(dir.file("stock"), fields, 0);
  if (!h) return false;
  bool ok = storeRows(h, {{"A1", "Bolt", "Rome"}, {"B2", "Nut", "Oslo"}, {"C3", "Washer", "Lima"}});
  if (!e2eDbFinish(h, ok, true)) return false;
  h = e2eKitDbCreate(dir.file("old"), fields, 0);
  if (!h) return false;
  ok = storeRows(h, {{"K1", "a", "x"}, {"K2", "b", "x"}, {"K3", "c", "x"}, {"K4", "d", "x"}, {"K5", "e", "x"}});
  for (int r : {2, 4}) {
    if (!ok) break;
    h->curBuf->recNumber = r;
    ok = dbRecRead(h, 0) && dbRecDeleteToggle(h);
  }
  return e2eDbFinish(h, ok, false);
}

std::string script(const std::string& folder) {
  auto dump = [&folder](const char* name) { return "{dump " + folder + "/" + name + ".txt}\n"; };
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + folder + "/stock\n{Enter}\n{idle}\n" + dump("loaded") + "{Esc}\n{idle}\n"
         "{Down}\n{idle}\n{F8}\nZ9\n{F6}\n{idle}\n{Down}\n{idle}\n"
         "D4\n{Enter}\nGear\n{Enter}\nRio\n{Enter}\n{idle}\n{Esc}\n{idle}\n" + dump("typed") +
         // FIND on CODE: the new record's key; No leaves the view on it.
         "f\n{idle}\n[CODE]\n{Enter}\n{idle}\ne\n{idle}\nD4\n{Enter}\n{idle}\ns\n{Enter}\n{idle}\n" + dump("found") +
         "n\n{idle}\n{F5}\n{F6}\n{idle}\n" + dump("stopped") +
         "r\n{idle}\nc\n{idle}\np\n{idle}\n" + folder + "/old\n{Enter}\n{idle}\n" + dump("asked") + "y\n{idle}\n" +
         dump("compressed") + "{quit}\n";
}

std::string sql(const std::string& file, const std::string& query) {
  std::string out;
  FILE* p = popen(("sqlite3 '" + file + "' \"" + query + "\" 2>&1").c_str(), "r");
  if (!p) return out;
  char line[256];
  while (std::fgets(line, sizeof line, p)) out += line;
  pclose(p);
  return out;
}

// The CODE values of the records of a kit data file, in serial order, a
// deleted record marked with "-".
std::string codes(const std::string& file) {
  // The record image: the deleted mark, the serial (8 bytes), the 3 field
  // states, then CODE (10 bytes).
  return sql(file, "SELECT group_concat(CASE WHEN d = x'00' THEN '' ELSE '-' END || "
                   "CAST(CASE instr(c, x'00') WHEN 0 THEN c ELSE substr(c, 1, instr(c, x'00') - 1) END AS TEXT), ' ') "
                   "FROM (SELECT substr(image, 1, 1) AS d, substr(image, 13, 10) AS c FROM kit_records ORDER BY serial)");
}

void checkRun(const E2eDir& dir) {
  const std::string loaded = e2eSlurp(dir.file("loaded.txt"));
  EXPECT_NE(loaded.find("Washer"), std::string::npos) << loaded;
  const std::string typed = e2eSlurp(dir.file("typed.txt"));
  EXPECT_NE(typed.find("Z9"), std::string::npos) << typed;
  EXPECT_NE(typed.find("D4"), std::string::npos) << typed;
  EXPECT_EQ(codes(dir.file("stock.fdb")), "A1 Z9 C3 D4\n");
  const std::string found = e2eSlurp(dir.file("found.txt"));
  EXPECT_NE(found.find("Search on?"), std::string::npos) << found;
  const std::string stopped = e2eSlurp(dir.file("stopped.txt"));
  EXPECT_NE(stopped.find("Record 4 "), std::string::npos) << stopped;
  const std::string asked = e2eSlurp(dir.file("asked.txt"));
  EXPECT_NE(asked.find("gone for good"), std::string::npos) << asked;
  EXPECT_EQ(codes(dir.file("old.fdb")), "K1 K3 K5\n");
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    EXPECT_EQ(e.path().filename().string().find("kltmp"), std::string::npos) << e.path();
}

TEST(DataKitRun, AViewOverAKitDatabaseTakesRecordsFindsThemAndCompressesHeadless) {
  E2eDir dir;
  ASSERT_TRUE(prepare(dir));
  ASSERT_EQ(codes(dir.file("old.fdb")), "K1 -K2 K3 -K4 K5\n");
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, script(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST(DataKitRun, AViewOverAKitDatabaseTakesRecordsFindsThemAndCompressesInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  ASSERT_TRUE(prepare(dir));
  E2eResult r = e2eRunTmux({}, {{"KORVE", ""}}, script(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

// A kit data file whose user index is described with no segment and no key
// bytes (the kit file fuzz target's seed changed so by sqlite3, as its stored
// input): VIEW STANDARD KIT on it shows the damaged-file message, and neither
// the file nor its folder changes (no index file is made, no view written).
std::string damagedScript(const std::string& folder) {
  return "{idle}\nd\n{idle}\nv\n{idle}\ns\n{idle}\nk\n{idle}\n" + folder + "/nokey\n{Enter}\n{idle}\n{dump " + folder +
         "/shown.txt}\n{quit}\n";
}

void checkDamaged(const E2eDir& dir, const std::string& bytes) {
  const std::string shown = e2eSlurp(dir.file("shown.txt"));
  EXPECT_NE(shown.find("The database file is damaged or could not be read."), std::string::npos) << shown;
  EXPECT_EQ(e2eSlurp(dir.file("nokey.fdb")), bytes);
  for (const char* made : {"nokey.fky", "nokey.vws"}) EXPECT_FALSE(std::filesystem::exists(dir.file(made))) << made;
}

TEST(DataKitRun, AKitFileWithAnIndexOfNoKeyBytesOpensAsDamagedAndStaysAsItWas) {
  const std::string bytes = e2eSlurp(KORVE_SOURCE_ROOT "/tests/fuzz/regress/kitfile/index-of-no-key-bytes");
  ASSERT_FALSE(bytes.empty());
  for (int tmux : {0, 1}) {
    SCOPED_TRACE(tmux ? "terminal" : "headless");
    if (tmux && !TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
    E2eDir dir;
    dir.write("nokey.fdb", bytes);
    E2eResult r = tmux ? e2eRunTmux({}, {{"KORVE", ""}}, damagedScript(dir.path), dir)
                       : e2eRun({}, {{"KORVE", ""}}, damagedScript(dir.path), 60);
    ASSERT_EQ(r.status, 0) << r.err;
    checkDamaged(dir, bytes);
  }
}

}  // namespace data_kit_e2e
