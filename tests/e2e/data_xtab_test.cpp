// Cross-tabulations from the database's command menu: the standard view of a
// small sales database written and loaded; VIEW TABULATE DEFINE opens the
// grid editor (its joined lines checked on the screen), whose own menu makes
// rows from REGION and columns from KIND summing QTY, and saves; VIEW
// TABULATE RUN writes the text table and then a new database whose standard
// view takes the window. Headless in the default look, in a terminal (tmux)
// and in a window (Xvfb, when installed).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "app/glue.h"
#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/storage/db.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace data_xtab_e2e {

struct Row {
  const char* region;
  const char* kind;
  double qty;
};

bool makeDb(const std::string& stem, const std::vector<Row>& rows) {
  appDbStorageInstall();
  docUp.module = [] { return 3; };
  sysInstallPath = KORVE_BUILD_ROOT "/";
  DbHandle* h = dbHandleCreate(stem.c_str(), DB_STORE_OWN, 0);
  if (!h) return false;
  DbFileState* fs = h->fileState;
  bool ok = fileCreate(&fs->dataFile);
  fs->fieldCount = 3;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * 3));
  h->fields[0] = {10, 0, DB_T_TEXT, 0, "REGION"};
  h->fields[1] = {6, 0, DB_T_TEXT, 0, "KIND"};
  h->fields[2] = {8, 0, DB_T_NUMBER, 0, "QTY"};
  ok = ok && dbDefReread(h, FM_RW_SHARED, nullptr);
  for (size_t r = 0; ok && r < rows.size(); ++r) {
    dbRecBufClear(h);
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[0].offset), 11, "%s", rows[r].region);
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[1].offset), 7, "%s", rows[r].kind);
    memPutDouble(h->curBuf->data + h->fields[2].offset, rows[r].qty);
    h->curBuf->states[0] = h->curBuf->states[1] = DB_V_TEXT;
    h->curBuf->states[2] = DB_V_NUMBER;
    ok = dbRecWrite(h, 1) == 1;
  }
  dbHandleClose(h);
  memFree(&h);
  docUpcallsReset();
  return ok;
}

std::string script(const std::string& folder) {
  auto dump = [&folder](const char* name) { return "{dump " + folder + "/" + name + ".txt}\n"; };
  auto cmd = [](const std::string& letters) {
    std::string s;
    for (char c : letters) s += std::string(1, c) + "\n{idle}\n";
    return s;
  };
  return "{idle}\nd\n{idle}\n" +
         cmd("vso") + folder + "/sales\n{Enter}\n{idle}\n" +
         cmd("vl") + folder + "/sales\n{Enter}\n{idle}\n" +
         cmd("vtcd") + folder + "/bykind\n{Enter}\n{idle}\n" + dump("editor") +
         // The editor's menu: rows from REGION; columns from KIND, the total of QTY.
         cmd("lrf") + "REGION\n{Enter}\n{idle}\n" +
         cmd("lcf") + "KIND\n{Enter}\n{idle}\n" + cmd("t") + "QTY\n{Enter}\n{idle}\n" + dump("options") +
         cmd("s") + dump("saved") +
         cmd("vtcr") + folder + "/bykind\n{Enter}\n{idle}\n" + cmd("t") + folder + "/table.txt\n{Enter}\n{idle}\n" +
         cmd("vtcr") + folder + "/bykind\n{Enter}\n{idle}\n" + cmd("o") + folder + "/result\n{Enter}\n{idle}\n" +
         dump("result") + "{quit}\n";
}

bool prepare(const E2eDir& dir) {
  return makeDb(dir.file("sales"), {{"North", "pen", 2}, {"South", "ink", 5}, {"North", "ink", 1}, {"North", "pen", 4}});
}

void checkRun(const E2eDir& dir) {
  const std::string editor = e2eSlurp(dir.file("editor.txt"));
  EXPECT_NE(editor.find("Cross-tabulation"), std::string::npos) << editor;
  // The grid's lines join: a separator before each column crosses the lines
  // under the operation and condition lines; the row list meets the column
  // head, its condition and name split by a line that runs down.
  for (const char* joined : {"\u2502Operation \u2502          \u2502",
                             "\u251c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u253c",
                             "\u250c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u253c",
                             "\u2502Condition \u2502Name      \u2502",
                             "\u253c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2534",
                             "\u2502          \u2502          \u2502",
                             "\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2534"})
    EXPECT_NE(editor.find(joined), std::string::npos) << joined << "\n" << editor;
  EXPECT_NE(editor.find("Condition"), std::string::npos) << editor;
  const std::string options = e2eSlurp(dir.file("options.txt"));
  EXPECT_NE(options.find("Rows by: REGION"), std::string::npos) << options;
  EXPECT_NE(options.find("Columns by: KIND"), std::string::npos) << options;
  EXPECT_NE(options.find("Cells: Sum QTY"), std::string::npos) << options;
  EXPECT_EQ(e2eSlurp(dir.file("table.txt")),
            " \"bykind\" \"pen\" \"ink\" \r\n\"North\" 6 1 \r\n\"South\" 0 5 \r\n")
      << e2eSlurp(dir.file("saved.txt"));
  const std::string result = e2eSlurp(dir.file("result.txt"));
  EXPECT_NE(result.find("North"), std::string::npos) << result;
  EXPECT_NE(e2eSlurp(dir.file("result.vws")), "");
}

TEST(DataXtabRun, DefineAndRunHeadless) {
  E2eDir dir;
  ASSERT_TRUE(prepare(dir));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, script(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST(DataXtabRun, DefineAndRunInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  ASSERT_TRUE(prepare(dir));
  E2eResult r = e2eRunTmux({}, {{"KORVE", ""}}, script(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST(DataXtabRun, DefineAndRunInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  ASSERT_TRUE(prepare(dir));
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                            {"SDL_VIDEODRIVER", "x11"}},
                       script(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

}  // namespace data_xtab_e2e
