// Posting from the database's command menu: the standard views of a stock
// database (item, qty) keyed on item and of transactions (item, tqty) are
// loaded; VIEW TOOLS TRANSFER DEFINE fills the procedure's list by typing
// ("add tqty to the stock record of the item") and keeps it with F10; VIEW
// TOOLS TRANSFER RUN posts every transaction. The stock data file, read by
// tests/db/data/record_read.py, holds the summed quantities afterwards.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "core/mem.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db_support.h"
#include "../common/shell_out.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace data_posting_e2e {

// A database of two number fields, keyed on the first (duplicates allowed)
// when keyed, its rows and its standard view.
bool makeTable(const std::string& stem, const char* first, const char* second, bool keyed,
               const std::vector<std::pair<int, int>>& rows) {
  DbHandle* h = e2eDbCreate(stem, {{first, DB_T_NUMBER, 8}, {second, DB_T_NUMBER, 8}});
  if (!h) return false;
  bool ok = true;
  if (keyed) {
    ok = dbLockFile(h) == 0;
    if (ok) {
      DbKeyDef* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
      k->segCount = 1;
      k->dupsAllowed = 1;
      k->suffixLength = 4;
      k->segFields[0] = 0;
      k->segLengths[0] = 8;
      h->fields[0].flags |= DB_FIELD_KEYED;
      h->keyDefs = k;
      h->fileState->keyCount = 1;
      h->fileState->defChanged = 1;
      ok = dbKeyFileCreate(h) == 1;
    }
  }
  for (size_t r = 0; ok && r < rows.size(); ++r) {
    dbRecBufClear(h);
    const double values[2] = {static_cast<double>(rows[r].first), static_cast<double>(rows[r].second)};
    for (int f = 0; f < 2; ++f) {
      std::memcpy(h->curBuf->data + h->fields[f].offset, &values[f], 8);
      h->curBuf->states[f] = DB_V_NUMBER;
    }
    ok = dbRecWrite(h, 1) == 1;
  }
  if (ok) dbHandleSave(h);
  return e2eDbFinish(h, ok, true) && ok;
}

// Item 4 has no stock record: its transaction is not posted.
bool makeData(const std::string& folder) {
  return makeTable(folder + "/stock", "sitem", "qty", true, {{1, 10}, {2, 20}, {3, 30}}) &&
         makeTable(folder + "/trans", "item", "tqty", false, {{1, 1}, {2, 5}, {1, 2}, {4, 7}});
}

std::string script(const std::string& folder) {
  auto dump = [&folder](const char* name) { return "{dump " + folder + "/" + name + ".txt}\n"; };
  auto cmd = [](const std::string& letters) {
    std::string s;
    for (char c : letters) s += std::string(1, c) + "\n{idle}\n";
    return s;
  };
  return "{idle}\nd\n{idle}\n" + cmd("vl") + folder + "/stock\n{Enter}\n{idle}\n" + cmd("vl") + folder +
         "/trans\n{Enter}\n{idle}\n" +
         // The list starts with the current view's file; down to the group's link fields.
         cmd("vttd") + folder + "/proc\n{Enter}\n{idle}\n" + dump("editor") +
         "{Down}\n{idle}\n{Down}\n{idle}\n{Down}\n{idle}\n"
         // Up and Down end a typed text and check it.
         "item\n{Down}\n{idle}\nstock.vws\n{Down}\n{idle}\nsitem\n{Down}\n{idle}\nqty\n{Down}\n{idle}\n"
         "stock.qty+tqty\n{Enter}\n{idle}\n" +
         dump("filled") + "{F10}\n{idle}\n" +
         // The run, from the first transaction to the last ("r": the first
         // word of that letter, run).
         cmd("vttr") + folder + "/proc\n{Enter}\n{idle}\n" + dump("ran") + "{quit}\n";
}

void checkRun(const E2eDir& dir) {
  const std::string editor = e2eSlurp(dir.file("editor.txt"));
  ASSERT_NE(editor.find("Posting procedure"), std::string::npos) << editor;
  EXPECT_NE(editor.find("trans.vws"), std::string::npos) << editor;
  const std::string filled = e2eSlurp(dir.file("filled.txt"));
  EXPECT_NE(filled.find("stock.qty+tqty"), std::string::npos) << filled;
  ASSERT_GT(e2eSlurp(dir.file("proc.dft")).size(), 0u) << filled;
  int status = -1;
  const std::string disk = pythonOut(
      KORVE_SOURCE_ROOT "/tests/db/data/record_read.py " + dir.file("stock.db") + " " + dir.file("stock.pix"), &status);
  ASSERT_EQ(status, 0) << disk << e2eSlurp(dir.file("ran.txt"));
  EXPECT_NE(disk.find("header 3 "), std::string::npos) << disk;
  for (const char* row : {" 1.0|13.0", " 2.0|25.0", " 3.0|30.0"})
    EXPECT_NE(disk.find(row), std::string::npos) << row << "\n" << disk << e2eSlurp(dir.file("ran.txt"));
}

TEST(DataPostingRun, DefineAndRunHeadless) {
  E2eDir dir;
  ASSERT_TRUE(makeData(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, script(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST(DataPostingRun, DefineAndRunInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  ASSERT_TRUE(makeData(dir.path));
  E2eResult r = e2eRunTmux({}, {{"KORVE", ""}}, script(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST(DataPostingRun, DefineAndRunInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  ASSERT_TRUE(makeData(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                            {"SDL_VIDEODRIVER", "x11"}},
                       script(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

}  // namespace data_posting_e2e
