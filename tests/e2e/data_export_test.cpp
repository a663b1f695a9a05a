// EXPORT and APPEND from the database's command menu: the standard views of
// two small databases written and loaded, VIEW EXPORT COMMA RECORDS of the
// current view writes its rows (python's csv reads them back), RECORD APPEND
// of the other view shows the field-matching screen, F10 appends and the
// saved database holds the records of both. Headless in the default look, in
// a terminal (tmux) and in a window (Xvfb, when installed).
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

namespace data_export_e2e {

struct Row {
  const char* name;
  double qty;
};

// A database of a name text (10) and a number, with the rows given.
bool makeDb(const std::string& stem, const std::vector<Row>& rows) {
  appDbStorageInstall();
  docUp.module = [] { return 3; };
  sysInstallPath = KORVE_BUILD_ROOT "/";
  DbHandle* h = dbHandleCreate(stem.c_str(), DB_STORE_OWN, 0);
  if (!h) return false;
  DbFileState* fs = h->fileState;
  bool ok = fileCreate(&fs->dataFile);
  fs->fieldCount = 2;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * 2));
  h->fields[0] = {10, 0, DB_T_TEXT, 0, "NAME"};
  h->fields[1] = {8, 0, DB_T_NUMBER, 0, "QTY"};
  ok = ok && dbDefReread(h, FM_RW_SHARED, nullptr);
  for (size_t r = 0; ok && r < rows.size(); ++r) {
    dbRecBufClear(h);
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[0].offset), 11, "%s", rows[r].name);
    memPutDouble(h->curBuf->data + h->fields[1].offset, rows[r].qty);
    h->curBuf->states[0] = DB_V_TEXT;
    h->curBuf->states[1] = DB_V_NUMBER;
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
         cmd("vso") + folder + "/more\n{Enter}\n{idle}\n" +
         cmd("vso") + folder + "/stock\n{Enter}\n{idle}\n" +
         cmd("vl") + folder + "/more\n{Enter}\n{idle}\n" +
         cmd("vl") + folder + "/stock\n{Enter}\n{idle}\n" + dump("loaded") +
         cmd("vecr") + "[NAME;QTY]\n{Enter}\n{idle}\n" + folder + "/out\n{Enter}\n{idle}\n" + dump("exported") +
         cmd("ra") + "more.vws\n{Enter}\n{idle}\n" + dump("match") +
         "{F10}\n{idle}\n" + dump("appended") + cmd("d") + "{quit}\n";
}

int32_t recordCount(const std::string& path) {
  const std::string d = e2eSlurp(path);
  if (d.size() < 2072) return -1;
  return static_cast<int32_t>(memGetLong(reinterpret_cast<const uint8_t*>(d.data()) + 2064));
}

bool prepare(const E2eDir& dir) {
  return makeDb(dir.file("stock"), {{"ann", 5}, {"bob", 12}, {"cy", 7}}) &&
         makeDb(dir.file("more"), {{"dan", 1}, {"eve", 2.5}});
}

void checkRun(const E2eDir& dir) {
  std::string out = e2eSlurp(dir.file("out"));
  if (!out.empty() && out.back() == '\x1A') out.pop_back();  // the end-of-file setting
  EXPECT_EQ(out, "\"ann\",5\n\"bob\",12\n\"cy\",7\n") << e2eSlurp(dir.file("exported.txt"));
  // python's csv reads the rows before the end mark.
  const std::string py = dir.file("read.py");
  if (FILE* f = std::fopen(py.c_str(), "w")) {
    std::fputs("import csv, sys\n"
               "data = open(sys.argv[1], newline='', encoding='cp1252').read().split('\\x1a')[0]\n"
               "for row in csv.reader(data.splitlines()): print('|'.join(row))\n",
               f);
    std::fclose(f);
  }
  std::string rows;
  if (FILE* p = popen(("python3 '" + py + "' '" + dir.file("out") + "'").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) rows += buf;
    pclose(p);
  }
  EXPECT_EQ(rows, "ann|5\nbob|12\ncy|7\n");
  const std::string match = e2eSlurp(dir.file("match.txt"));
  EXPECT_NE(match.find("Append: which field feeds which"), std::string::npos) << match;
  EXPECT_NE(match.find("NAME"), std::string::npos) << match;
  EXPECT_EQ(recordCount(dir.file("stock.db")), 5) << e2eSlurp(dir.file("appended.txt"));
  EXPECT_EQ(recordCount(dir.file("more.db")), 2);
}

TEST(DataExportRun, ExportAndAppendHeadless) {
  E2eDir dir;
  ASSERT_TRUE(prepare(dir));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, script(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST(DataExportRun, ExportAndAppendInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  ASSERT_TRUE(prepare(dir));
  E2eResult r = e2eRunTmux({}, {{"KORVE", ""}}, script(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST(DataExportRun, ExportAndAppendInAWindow) {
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

}  // namespace data_export_e2e
