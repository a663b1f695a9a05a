// Relations from the database's command menu: the standard views of a
// master (k, a) and a detail (k, b), both keyed on k with duplicates, are
// loaded; VIEW ASSOCIATE DEFINE fills the first sheet by typing and by the
// F6 pickers and keeps it and the label sheet with F10; VIEW ASSOCIATE START
// writes the pairs into a new database and shows it. The new data file, read by
// tests/db/data/record_read.py, holds the inner join of the two.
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

namespace data_relation_e2e {

// A database (k number, text) keyed on k with duplicates, its rows, its standard view.
bool makeTable(const std::string& stem, const char* text, const std::vector<std::pair<int, std::string>>& rows) {
  DbHandle* h = e2eDbCreate(stem, {{"k", DB_T_NUMBER, 8}, {text, DB_T_TEXT, 8}});
  if (!h) return false;
  bool ok = dbLockFile(h) == 0;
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
  for (size_t r = 0; ok && r < rows.size(); ++r) {
    dbRecBufClear(h);
    const double k = rows[r].first;
    std::memcpy(h->curBuf->data + h->fields[0].offset, &k, 8);
    h->curBuf->states[0] = DB_V_NUMBER;
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[1].offset), 9, "%s", rows[r].second.c_str());
    h->curBuf->states[1] = DB_V_TEXT;
    ok = dbRecWrite(h, 1) == 1;
  }
  if (ok) dbHandleSave(h);
  return e2eDbFinish(h, ok, true) && ok;
}

bool makeData(const std::string& folder) {
  return makeTable(folder + "/mast", "a", {{1, "m1"}, {2, "m2a"}, {2, "m2b"}, {4, "m4"}}) &&
         makeTable(folder + "/det", "b", {{2, "d2a"}, {2, "d2b"}, {3, "d3"}, {4, "d4"}});
}

std::string script(const std::string& folder) {
  auto dump = [&folder](const char* name) { return "{dump " + folder + "/" + name + ".txt}\n"; };
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + folder + "/mast\n{Enter}\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + folder + "/det\n{Enter}\n{idle}\n"
         // The first sheet: the views, their links, the output name and fields.
         "v\n{idle}\nt\n{idle}\na\n{idle}\nd\n{idle}\n" + folder + "/rel\n{Enter}\n{idle}\n" + dump("sheet") +
         // Up and Down end a typed text and move on; Enter only ends it.
         // The detail view and its link field by F6: the view picker takes a
         // typed name, the field picker its first field.
         "mast.vws\n{Down}\n{idle}\nk\n{Down}\n{idle}\n{F6}\n{idle}\ndet.vws\n{Enter}\n{idle}\n{Down}\n{idle}\n"
         "{F6}\n{idle}\n{Enter}\n{idle}\n{Down}\n{idle}\n"
         "{Down}\n{idle}\n" + folder + "/out\n{Down}\n{idle}\n{Down}\n{idle}\n[a;det.b]\n{Enter}\n{idle}\n" +
         dump("filled") + "{F10}\n{idle}\n" + dump("labels") + "{F10}\n{idle}\n" +
         // The run: the new database shown in the window.
         "v\n{idle}\nt\n{idle}\na\n{idle}\ns\n{idle}\n" + folder + "/rel\n{Enter}\n{idle}\n" + dump("result") + "{quit}\n";
}

void checkRun(const E2eDir& dir) {
  const std::string filled = e2eSlurp(dir.file("filled.txt"));
  // The picked view's stem and the picked field in brackets.
  EXPECT_NE(filled.find(" det "), std::string::npos) << filled;
  EXPECT_NE(filled.find("[k]"), std::string::npos) << filled;
  ASSERT_TRUE(e2eSlurp(dir.file("rel.dfx")).size() > 0) << e2eSlurp(dir.file("labels.txt"));
  int status = -1;
  const std::string disk =
      pythonOut(KORVE_SOURCE_ROOT "/tests/db/data/record_read.py " + dir.file("out.db") + " " + dir.file("out.pix"), &status);
  ASSERT_EQ(status, 0) << disk << e2eSlurp(dir.file("result.txt"));
  // The inner join: 2 x 2 pairs of key 2 and one of key 4.
  EXPECT_NE(disk.find("header 5 "), std::string::npos) << disk;
  for (const char* row : {"|m2a|d2a", "|m2a|d2b", "|m2b|d2a", "|m2b|d2b", "|m4|d4"})
    EXPECT_NE(disk.find(row), std::string::npos) << row << "\n" << disk;
  EXPECT_EQ(disk.find("m1"), std::string::npos) << disk;
  const std::string result = e2eSlurp(dir.file("result.txt"));
  EXPECT_NE(result.find("m2a"), std::string::npos) << result;
}

TEST(DataRelationRun, DefineAndStartHeadless) {
  E2eDir dir;
  ASSERT_TRUE(makeData(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, script(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST(DataRelationRun, DefineAndStartInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  ASSERT_TRUE(makeData(dir.path));
  E2eResult r = e2eRunTmux({}, {{"KORVE", ""}}, script(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST(DataRelationRun, DefineAndStartInAWindow) {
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

}  // namespace data_relation_e2e
