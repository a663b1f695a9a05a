// VIEW TOOLS ASSOCIATE over two keyed tables whose link field k holds blank
// values, 0 and negative values: once over own databases, once over the same
// tables as local kit databases. The relation is defined on its sheets from
// the menu and started; the pairs each run writes (read by
// tests/db/data/record_read.py) are the same on both, none pairs a blank
// link with 0, the pairs of non-blank links are sqlite3's inner join of the
// tables (NULL for a blank), and two blank links pair with each other, as
// equal key values do. Headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../common/shell_out.h"
#include "core/mem.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db_support.h"
#include "run_support.h"
#include "tests/common/need_tool.h"

namespace data_kit_associate_e2e {

struct Row {
  bool blank;
  double k;
  const char* text;
};

const std::vector<Row> kMaster = {{true, 0, "mb"},   {false, 0, "m0"}, {false, -1, "mn1"},
                                  {false, -1, "mn1b"}, {false, 2, "m2"}, {false, 5, "m5"}};
const std::vector<Row> kDetail = {{true, 0, "db"},  {true, 0, "db2"}, {false, 0, "d0"}, {false, -1, "dn1"},
                                  {false, 2, "d2"}, {false, 2, "d2b"}, {false, 7, "d7"}};

// A table (k number, text) keyed on k with duplicates, own or kit, with its
// standard view.
bool makeTable(const std::string& stem, bool kit, const char* text, const std::vector<Row>& rows) {
  const std::vector<E2eField> fields = {{"k", DB_T_NUMBER, 8}, {text, DB_T_TEXT, 8}};
  DbHandle* h = kit ? e2eKitDbCreate(stem, fields, 0, true) : e2eDbCreate(stem, fields);
  if (!h) return false;
  bool ok = true;
  if (!kit) {
    ok = dbLockFile(h) == 0;
    auto* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
    k->segCount = 1;
    k->dupsAllowed = 1;
    k->suffixLength = 4;
    k->segFields[0] = 0;
    k->segLengths[0] = 8;
    for (int s = 1; s < DB_KEY_SEGMENTS; ++s) k->segFields[s] = -1;
    h->fields[0].flags |= DB_FIELD_KEYED;
    h->keyDefs = k;
    h->fileState->keyCount = 1;
    h->fileState->defChanged = 1;
    ok = ok && dbKeyFileCreate(h) == 1;
  }
  for (const Row& r : rows) {
    if (!ok) break;
    dbRecBufClear(h);
    const double k = r.blank ? 0 : r.k;
    std::memcpy(h->curBuf->data + h->fields[0].offset, &k, 8);
    h->curBuf->states[0] = r.blank ? DB_V_EMPTY : DB_V_NUMBER;
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[1].offset), 9, "%s", r.text);
    h->curBuf->states[1] = DB_V_TEXT;
    ok = dbRecWrite(h, 1) == 1;
  }
  if (ok && !kit) dbHandleSave(h);
  return e2eDbFinish(h, ok, true) && ok;
}

// The relation rel of master and detail (linked by k), its pairs of a and
// b written to out, then started.
std::string script(const std::string& f, const std::string& master, const std::string& detail, const std::string& rel,
                   const std::string& out) {
  auto dump = [&f](const std::string& name) { return "{dump " + f + "/" + name + ".txt}\n"; };
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + f + "/" + master + "\n{Enter}\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + f + "/" + detail + "\n{Enter}\n{idle}\n"
         "v\n{idle}\nt\n{idle}\na\n{idle}\nd\n{idle}\n" + f + "/" + rel + "\n{Enter}\n{idle}\n" +
         master + ".vws\n{Down}\n{idle}\nk\n{Down}\n{idle}\n{F6}\n{idle}\n" + detail + ".vws\n{Enter}\n{idle}\n{Down}\n{idle}\n"
         "{F6}\n{idle}\n{Enter}\n{idle}\n{Down}\n{idle}\n"
         "{Down}\n{idle}\n" + f + "/" + out + "\n{Down}\n{idle}\n{Down}\n{idle}\n[a;" + detail + ".b]\n{Enter}\n{idle}\n" +
         dump(rel + "-filled") + "{F10}\n{idle}\n{F10}\n{idle}\n"
         "v\n{idle}\nt\n{idle}\na\n{idle}\ns\n{idle}\n" + f + "/" + rel + "\n{Enter}\n{idle}\n" + dump(rel + "-result") +
         "{quit}\n";
}

// The pairs "a|b" of an output database (its fields k, a and b), sorted.
std::vector<std::string> pairsIn(const E2eDir& dir, const std::string& out, std::string* raw) {
  int status = -1;
  // A copy of fixed records has no position file.
  const std::string pix = e2eSlurp(dir.file(out + ".pix")).empty() ? "-" : dir.file(out + ".pix");
  *raw = pythonOut(KORVE_SOURCE_ROOT "/tests/db/data/record_read.py " + dir.file(out + ".db") + " " + pix, &status);
  std::vector<std::string> pairs;
  if (status != 0) return pairs;
  for (const std::string& line : e2eLines(*raw)) {
    if (line.rfind("header", 0) == 0) continue;
    // The values "k|a|b": the pair is the last two.
    const size_t sp = line.rfind(' ');
    const size_t bar = line.find('|', sp == std::string::npos ? 0 : sp);
    if (sp != std::string::npos && bar != std::string::npos) pairs.push_back(line.substr(bar + 1));
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// sqlite3's inner join of the two tables, NULL for a blank link.
std::vector<std::string> innerJoin(const E2eDir& dir) {
  std::string sql = "CREATE TABLE m(k REAL, a TEXT); CREATE TABLE d(k REAL, b TEXT);";
  for (const Row& r : kMaster)
    sql += "INSERT INTO m VALUES(" + (r.blank ? std::string("NULL") : std::to_string(r.k)) + ",'" + r.text + "');";
  for (const Row& r : kDetail)
    sql += "INSERT INTO d VALUES(" + (r.blank ? std::string("NULL") : std::to_string(r.k)) + ",'" + r.text + "');";
  sql += "SELECT a || '|' || b FROM m JOIN d ON m.k = d.k ORDER BY 1;";
  dir.write("join.sql", sql);
  std::vector<std::string> rows = e2eLines(shellOut("sqlite3 < '" + dir.file("join.sql") + "'"));
  rows.erase(std::remove(rows.begin(), rows.end(), std::string()), rows.end());
  return rows;
}

TEST(DataKitAssociate, BlankLinksNeverPairWithZeroOverOwnOrKitTables) {
  KORVE_NEED(std::system("sqlite3 -version >/dev/null 2>&1") == 0, "sqlite3 (package sqlite3)");
  E2eDir dir;
  ASSERT_TRUE(makeTable(dir.file("mast"), false, "a", kMaster));
  ASSERT_TRUE(makeTable(dir.file("det"), false, "b", kDetail));
  ASSERT_TRUE(makeTable(dir.file("mastk"), true, "a", kMaster));
  ASSERT_TRUE(makeTable(dir.file("detk"), true, "b", kDetail));
  std::string raw[2];
  std::vector<std::string> got[2];
  const char* outs[2] = {"pairs", "pairsk"};
  for (int kit = 0; kit < 2; ++kit) {
    SCOPED_TRACE(kit ? "kit" : "own");
    const std::string m = kit ? "mastk" : "mast", d = kit ? "detk" : "det", rel = kit ? "relk" : "rel";
    E2eResult r = e2eRun({}, {{"KORVE", ""}}, script(dir.path, m, d, rel, outs[kit]), 60);
    ASSERT_EQ(r.status, 0) << r.err;
    got[kit] = pairsIn(dir, outs[kit], &raw[kit]);
    ASSERT_FALSE(got[kit].empty()) << raw[kit] << shellOut("ls -la '" + dir.path + "'") << e2eSlurp(dir.file(rel + "-filled.txt"))
                                   << e2eSlurp(dir.file(rel + "-result.txt"));
  }
  EXPECT_EQ(got[1], got[0]) << raw[0] << raw[1];
  // The non-blank links: sqlite3's inner join; the two blank links: each
  // blank master with each blank detail; never a blank with 0.
  std::vector<std::string> want = innerJoin(dir);
  ASSERT_EQ(want.size(), 5u);
  for (const char* blank : {"mb|db", "mb|db2"}) want.push_back(blank);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got[0], want) << raw[0];
  for (const std::vector<std::string>& g : got)
    for (const char* never : {"mb|d0", "m0|db", "m0|db2"})
      EXPECT_EQ(std::find(g.begin(), g.end(), never), g.end()) << never;
}

}  // namespace data_kit_associate_e2e
