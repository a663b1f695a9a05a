// Ending a view definition from the menu: a new view "orders" over "cust"
// (three records, a unique key on NAME) gets NAME, CITY and AMOUNT placed and
// a new text field "phone" of 12 made in cust; F10 ends the definition: the
// view file is written, cust is rebuilt with its records and an empty phone,
// and the database window shows record 1 ready for data entry, where a phone
// number typed is stored. The data and view files are read back by the
// python3 readers of the stored layouts. Headless, in a text terminal (tmux)
// and in a window (Xvfb), one run each.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "core/mem.h"
#include "db/storage/db.h"
#include "db/storage/ctindex.h"
#include "db/storage/dblocks.h"
#include "db_support.h"
#include "../common/shell_out.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace view_end_test {

// cust: NAME 20 (a unique key), CITY 15, AMOUNT; three records; its standard view.
bool makeCust(const std::string& folder) {
  DbHandle* h = e2eDbCreate(folder + "/cust",
                            {{"NAME", DB_T_TEXT, 20}, {"CITY", DB_T_TEXT, 15}, {"AMOUNT", DB_T_NUMBER, 8}});
  if (!h) return false;
  bool ok = dbLockFile(h) == 0;
  if (ok) {
    DbKeyDef* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
    k->segCount = 1;
    k->suffixLength = 4;
    k->segFields[0] = 0;
    k->segLengths[0] = 20;
    h->fields[0].flags |= DB_FIELD_KEYED;
    h->keyDefs = k;
    h->fileState->keyCount = 1;
    h->fileState->defChanged = 1;
    ok = dbKeyFileCreate(h) == 1;
  }
  const struct {
    const char* name;
    const char* city;
    double amount;
  } rows[] = {{"Ames", "Oslo", 10}, {"Berg", "Bergen", 20}, {"Cole", "Tromso", 30}};
  for (const auto& r : rows) {
    if (!ok) break;
    dbRecBufClear(h);
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[0].offset), 21, "%s", r.name);
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[1].offset), 16, "%s", r.city);
    std::memcpy(h->curBuf->data + h->fields[2].offset, &r.amount, 8);
    h->curBuf->states[0] = h->curBuf->states[1] = DB_V_TEXT;
    h->curBuf->states[2] = DB_V_NUMBER;
    ok = dbRecWrite(h, 1) == 1;
  }
  if (ok) dbHandleSave(h);
  return e2eDbFinish(h, ok, true) && ok;
}

std::string keysFor(const std::string& folder) {
  auto dump = [&folder](const char* name) { return "{dump " + folder + "/" + name + ".txt}\n"; };
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nd\n{idle}\nn\n{idle}\n" + folder + "/orders\n{Enter}\n{idle}\ne\n{idle}\no\n{idle}\n"
         "f\n{idle}\na\n{idle}\n" + folder + "/cust\n{Enter}\n{idle}\n"
         // NAME, CITY and AMOUNT at rows 2 to 4, column 3.
         "{Down}\n{Right}\n{Right}\n{idle}\nf\n{idle}\nf\n{idle}\n[name]\n{Enter}\n{idle}\n"
         "{Down}\n{idle}\nf\n{idle}\nf\n{idle}\n[city]\n{Enter}\n{idle}\n"
         "{Down}\n{idle}\nf\n{idle}\nf\n{idle}\n[amount]\n{Enter}\n{idle}\n"
         // phone, a new field of cust, 12 wide, at row 5.
         "{Down}\n{idle}\nc\n{idle}\ni\n{idle}\nphone\n{Enter}\n{idle}\nf\n{idle}\ncust\n{Enter}\n{idle}\n"
         "{Down}\n{idle}\n12\n{Enter}\n{idle}\n" + dump("sheet") + "{F10}\n{idle}\n" + dump("designed") +
         // The end, then the phone of record 1.
         "{F10}\n{idle}\n" + dump("ended") +
         "{Esc}\n{idle}\n{Down}\n{Down}\n{Down}\n{idle}\n" + dump("moved") + "555-0101\n{Enter}\n{idle}\n" + dump("typed") +
         "{Esc}\n{idle}\n" + dump("left") + "{quit}\n";
}

void show(const std::string& folder) {
  for (const char* f : {"sheet", "designed", "ended", "moved", "typed", "left"}) {
    std::printf("%s:\n", f);
    const std::vector<std::string> r = e2eLines(e2eSlurp(folder + "/" + f + ".txt"));
    for (size_t i = 0; i < r.size(); ++i) std::printf("%2zu|%s\n", i + 1, r[i].c_str());
  }
}

void check(const std::string& folder) {
  const std::string data = KORVE_SOURCE_ROOT "/tests/db/data/";
  EXPECT_TRUE(std::filesystem::exists(folder + "/orders.vw"));
  // The window shows record 1's values where the designer showed placeholders.
  const std::string ended = e2eSlurp(folder + "/ended.txt");
  EXPECT_NE(ended.find("Ames"), std::string::npos) << ended;
  EXPECT_NE(ended.find("Oslo"), std::string::npos) << ended;
  EXPECT_EQ(ended.find("____"), std::string::npos) << ended;
  EXPECT_EQ(ended.find("Designer"), std::string::npos) << ended;
  // The rebuilt data file: four fields, the old values, the phone typed in
  // record 1 and empty in the others.
  int status = -1;
  std::string out = pythonOut(data + "dbdef_read.py " + folder + "/cust.db", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("field phone 2 45 12 "), std::string::npos) << out;  // text, 12 long, after CITY
  out = pythonOut(data + "record_read.py " + folder + "/cust.db " + folder + "/cust.pix", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("header 3 "), std::string::npos) << out;
  EXPECT_NE(out.find(" Ames|Oslo|10.0|555-0101\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Berg|Bergen|20.0|-\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Cole|Tromso|30.0|-\n"), std::string::npos) << out;
  // The key file still finds every record by name.
  out = pythonOut(data + "keyfile_read.py " + folder + "/cust.key 0", &status);
  ASSERT_EQ(status, 0) << out;
  for (const char* name : {"Ames", "Berg", "Cole"}) EXPECT_NE(out.find(name), std::string::npos) << out;
  // The view file reads back with its four items.
  out = pythonOut(data + "view_read.py " + folder + "/orders.vw", &status);
  ASSERT_EQ(status, 0) << out;
  // The item names as the reader shows them, in hexadecimal with their end.
  for (const char* item : {"4e414d4500", "4349545900", "414d4f554e5400", "70686f6e6500"})
    EXPECT_NE(out.find(item), std::string::npos) << item << "\n" << out;
  // No temporary or backup file is left.
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string n = e.path().filename().string();
    EXPECT_TRUE(n.find("axyzb") == std::string::npos && n.find("kbak") == std::string::npos) << n;
  }
}

TEST(ViewEnd, ADefinitionEndsWithItsDatabaseRebuilt) {
  E2eDir dir;
  ASSERT_TRUE(makeCust(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, keysFor(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  check(dir.path);
  if (HasFailure()) show(dir.path);
}

TEST(ViewEnd, TheSameInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  ASSERT_TRUE(makeCust(dir.path));
  E2eResult r = e2eRunTmux({}, {}, keysFor(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  check(dir.path);
}

TEST(ViewEnd, TheSameInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  ASSERT_TRUE(makeCust(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                            {"SDL_VIDEODRIVER", "x11"}},
                       keysFor(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  check(dir.path);
}

}  // namespace view_end_test
