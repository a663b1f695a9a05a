// Data entry from outside: from the main menu into the database, the standard
// view of a three-record database written beside it (VIEW STANDARD) and
// loaded (VIEW LOAD) from the menu, record 2 retyped, a fourth record added
// at the end of the table, and entry left. The screen
// shows both, and the python3 reader of the stored layout finds four records
// with record 2 changed. The same script runs headless, in a terminal (tmux)
// and in a window (Xvfb, when installed).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "app/glue.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/sys.h"
#include "core/mem.h"
#include "db/storage/db.h"
#include "../common/shell_out.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace data_entry_e2e {

// The stock database of three records (text fields of 10, 20 and 30), made
// through the storage layer as the program stores records.
bool makeStock(const std::string& stem) {
  appDbStorageInstall();
  docUp.module = [] { return 3; };  // the header names the database module
  sysInstallPath = KORVE_BUILD_ROOT "/";  // the document cipher's table
  DbHandle* h = dbHandleCreate(stem.c_str(), DB_STORE_OWN, 0);
  if (!h) return false;
  DbFileState* fs = h->fileState;
  if (!fileCreate(&fs->dataFile)) return false;
  const char* names[3] = {"CODE", "TITLE", "PLACE"};
  const int lengths[3] = {10, 20, 30};
  fs->fieldCount = 3;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * 3));
  for (int i = 0; i < 3; ++i) {
    h->fields[i].type = DB_T_TEXT;
    h->fields[i].length = static_cast<int16_t>(lengths[i]);
    std::snprintf(h->fields[i].name, DB_FIELD_NAME, "%s", names[i]);
  }
  if (!dbDefReread(h, FM_RW_SHARED, nullptr)) return false;
  const char* rows[3][3] = {{"A1", "Bolt", "Rome"}, {"B2", "Nut", "Oslo"}, {"C3", "Washer", "Lima"}};
  for (auto& row : rows) {
    dbRecBufClear(h);
    for (int f = 0; f < 3; ++f) {
      char* p = reinterpret_cast<char*>(h->curBuf->data + h->fields[f].offset);
      std::snprintf(p, static_cast<size_t>(h->fields[f].length) + 1, "%s", row[f]);
      h->curBuf->states[f] = DB_V_TEXT;
    }
    if (dbRecWrite(h, 1) != 1) return false;
  }
  dbHandleClose(h);
  memFree(&h);
  docUpcallsReset();
  return true;
}

std::string script(const std::string& folder) {
  const std::string stock = folder + "/stock";
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\ns\n{idle}\no\n{idle}\n" + stock + "\n{Enter}\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + stock + "\n{Enter}\n{idle}\n{Esc}\n{idle}\n"
         "{Down}\n{idle}\n{F8}\nZ9\n{F6}\n{idle}\n{Down}\n{idle}\n"
         "D4\n{Enter}\nGear\n{Enter}\nRio\n{Enter}\n{idle}\n{Esc}\n{idle}\n"
         "{dump " + folder + "/dump.txt}\nq\n{idle}\nm\n{idle}\n{quit}\n";
}

// What the run left: the screen and the records on disk.
void checkOutcome(const E2eDir& dir, const std::string& screen) {
  FILE* view = std::fopen(dir.file("stock.vws").c_str(), "rb");  // written by the view command
  EXPECT_NE(view, nullptr);
  if (view) std::fclose(view);
  EXPECT_NE(screen.find("Z9"), std::string::npos) << screen;
  EXPECT_NE(screen.find("D4"), std::string::npos) << screen;
  size_t z = screen.find("Z9"), a = screen.find("A1"), c = screen.find("C3"), d = screen.find("D4");
  EXPECT_TRUE(a < z && z < c && c < d) << screen;  // rows 1 to 4 in order
  int status = -1;
  const std::string out =
      pythonOut(KORVE_SOURCE_ROOT "/tests/db/data/record_read.py " + dir.file("stock.db") + " " + dir.file("stock.pix"), &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("header 4 "), std::string::npos) << out;
  EXPECT_NE(out.find(" A1|Bolt|Rome\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Z9|Nut|Oslo\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" C3|Washer|Lima\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" D4|Gear|Rio\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("B2|"), std::string::npos) << out;
}

TEST(DataEntryRun, TheStandardViewIsEditedHeadless) {
  E2eDir dir;
  ASSERT_TRUE(makeStock(dir.file("stock")));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, script(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkOutcome(dir, e2eSlurp(dir.file("dump.txt")));
}

TEST(DataEntryRun, TheStandardViewIsEditedInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  ASSERT_TRUE(makeStock(dir.file("stock")));
  E2eResult r = e2eRunTmux({}, {{"KORVE", ""}}, script(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  checkOutcome(dir, e2eSlurp(dir.file("dump.txt")));
}

TEST(DataEntryRun, TheStandardViewIsEditedInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  ASSERT_TRUE(makeStock(dir.file("stock")));
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                            {"SDL_VIDEODRIVER", "x11"}},
                       script(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkOutcome(dir, e2eSlurp(dir.file("dump.txt")));
}

}  // namespace data_entry_e2e

// Leaving a changed record with Escape asks the store question whole: its
// text and its answer letters on one row of at most 79 cells. "y" stores the
// change, which the python3 reader of the stored layout then finds.
namespace data_entry_store_question {

using data_entry_e2e::makeStock;

std::string storeKeys(const std::string& folder) {
  const std::string stock = folder + "/stock";
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\ns\n{idle}\no\n{idle}\n" + stock + "\n{Enter}\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + stock + "\n{Enter}\n{idle}\n{Esc}\n{idle}\n"
         "{Down}\n{idle}\n{F8}\nQ7\n{Enter}\n{idle}\n{Esc}\n{idle}\n"
         "{dump " + folder + "/asked.txt}\ny\n{idle}\n"
         "{dump " + folder + "/stored.txt}\nq\n{idle}\nm\n{idle}\n{quit}\n";
}

void storeCheck(const E2eDir& dir) {
  const std::string asked = e2eSlurp(dir.file("asked.txt"));
  const std::string text = "Record changed: store it (Y), drop the changes (N), Esc edits on";
  std::string row;
  for (const std::string& r : e2eLines(asked))
    if (r.find("Record changed:") != std::string::npos) row = r;
  ASSERT_FALSE(row.empty()) << asked;
  // Trailing blanks are no cells of the text; the row is counted in characters.
  while (!row.empty() && row.back() == ' ') row.pop_back();
  std::string packed;
  for (char c : row)
    if (c != ' ') packed += c;
  std::string want;
  for (char c : text + " (Y/N)")
    if (c != ' ') want += c;
  EXPECT_NE(packed.find(want), std::string::npos) << row;
  EXPECT_EQ(packed.substr(packed.size() - 5), "(Y/N)") << row;  // the answer letters end the row
  EXPECT_LE(row.size(), 79u) << row;
  const std::string stored = e2eSlurp(dir.file("stored.txt"));
  EXPECT_EQ(stored.find("Record changed:"), std::string::npos) << stored;
  int status = -1;
  const std::string out =
      pythonOut(KORVE_SOURCE_ROOT "/tests/db/data/record_read.py " + dir.file("stock.db") + " " + dir.file("stock.pix"), &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("header 3 "), std::string::npos) << out;
  EXPECT_NE(out.find(" Q7|Nut|Oslo\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("B2|"), std::string::npos) << out;
}

TEST(DataEntryStoreQuestion, EscapeAsksTheWholeQuestionHeadless) {
  E2eDir dir;
  ASSERT_TRUE(makeStock(dir.file("stock")));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, storeKeys(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  storeCheck(dir);
}

TEST(DataEntryStoreQuestion, EscapeAsksTheWholeQuestionInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  ASSERT_TRUE(makeStock(dir.file("stock")));
  E2eResult r = e2eRunTmux({}, {{"KORVE", ""}}, storeKeys(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  storeCheck(dir);
}

TEST(DataEntryStoreQuestion, EscapeAsksTheWholeQuestionInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  ASSERT_TRUE(makeStock(dir.file("stock")));
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                            {"SDL_VIDEODRIVER", "x11"}},
                       storeKeys(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  storeCheck(dir);
}

}  // namespace data_entry_store_question
