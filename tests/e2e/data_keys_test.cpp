// Keys, find and sort from the database's command menu: the standard view of
// a four-record database; KEY on TITLE through the key editor orders the view
// by title; FIND of a title asks whether to search on (the view stands on the
// record found when the answer is No); SORT by PLACE writes a selection file
// that orders the view; Alt+R runs the last FIND again. A screen dump after
// each step; headless in the default look, in a terminal (tmux) and in a
// window (Xvfb, when installed).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "app/glue.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/sys.h"
#include "db/storage/db.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace data_keys_e2e {

// CODE, TITLE, PLACE: A1 Bolt Rome, B2 Nut Oslo, C3 Washer Lima, D4 Axle Bonn.
bool makeParts(const std::string& stem) {
  appDbStorageInstall();
  docUp.module = [] { return 3; };
  sysInstallPath = KORVE_BUILD_ROOT "/";
  DbHandle* h = dbHandleCreate(stem.c_str(), DB_STORE_OWN, 0);
  if (!h) return false;
  DbFileState* fs = h->fileState;
  bool ok = fileCreate(&fs->dataFile);
  const char* names[3] = {"CODE", "TITLE", "PLACE"};
  fs->fieldCount = 3;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * 3));
  for (int i = 0; i < 3; ++i) {
    h->fields[i].type = DB_T_TEXT;
    h->fields[i].length = 12;
    std::snprintf(h->fields[i].name, DB_FIELD_NAME, "%s", names[i]);
  }
  ok = ok && dbDefReread(h, FM_RW_SHARED, nullptr);
  const char* rows[4][3] = {{"A1", "Bolt", "Rome"}, {"B2", "Nut", "Oslo"}, {"C3", "Washer", "Lima"}, {"D4", "Axle", "Bonn"}};
  for (int r = 0; ok && r < 4; ++r) {
    dbRecBufClear(h);
    for (int f = 0; f < 3; ++f) {
      char* p = reinterpret_cast<char*>(h->curBuf->data + h->fields[f].offset);
      std::snprintf(p, 13, "%s", rows[r][f]);
      h->curBuf->states[f] = DB_V_TEXT;
    }
    ok = dbRecWrite(h, 1) == 1;
  }
  dbHandleClose(h);
  memFree(&h);
  docUpcallsReset();
  return ok;
}

std::string keysScript(const std::string& folder) {
  const std::string parts = folder + "/parts";
  auto dump = [&folder](const char* name) { return "{dump " + folder + "/" + name + ".txt}\n"; };
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\ns\n{idle}\no\n{idle}\n" + parts + "\n{Enter}\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + parts + "\n{Enter}\n{idle}\n" +
         dump("loaded") +
         // KEY: the editor opens on the new key; F10 builds it.
         "k\n{idle}\na\n{idle}\n[TITLE]\n{Enter}\n{idle}\n" + dump("editor") + "{F10}\n{idle}\n" + dump("keyed") +
         // FIND: the first match asks; No leaves the view on it.
         "f\n{idle}\n[TITLE]\n{Enter}\n{idle}\ne\n{idle}\nNut\n{Enter}\n{idle}\ns\n{Enter}\n{idle}\n" + dump("found") +
         // F5 and F6 come back to the same record and show the status row.
         "n\n{idle}\n{F5}\n{F6}\n{idle}\n" + dump("stopped") +
         // SORT by PLACE into a selection file.
         "s\n{idle}\nf\n{idle}\n" + folder + "/byplace\n{Enter}\n{idle}\n[PLACE]\n{Enter}\n{idle}\na\n{idle}\n" +
         dump("sorted") +
         // Alt+R: the same FIND again.
         "{alt+r}\n{idle}\n" + dump("recalled") + "n\n{idle}\n{quit}\n";
}

// The rows of a dump that hold one of the codes, in screen order.
std::string codeOrder(const std::string& dump) {
  std::string out;
  for (const std::string& row : e2eLines(dump))
    for (const char* code : {"A1", "B2", "C3", "D4"})
      if (row.find(std::string(code) + " ") != std::string::npos) out += code;
  return out;
}

void checkRun(const E2eDir& dir) {
  const std::string loaded = e2eSlurp(dir.file("loaded.txt"));
  EXPECT_EQ(codeOrder(loaded), "A1B2C3D4") << loaded;
  const std::string editor = e2eSlurp(dir.file("editor.txt"));
  EXPECT_NE(editor.find("TITLE"), std::string::npos) << editor;
  const std::string keyed = e2eSlurp(dir.file("keyed.txt"));
  EXPECT_EQ(codeOrder(keyed), "D4A1B2C3") << keyed;  // by title: Axle, Bolt, Nut, Washer
  EXPECT_TRUE(fileExistsExt(dir.file("parts").c_str(), "=key"));
  const std::string found = e2eSlurp(dir.file("found.txt"));
  EXPECT_NE(found.find("Search on?"), std::string::npos) << found;
  EXPECT_NE(found.find("Record 2 "), std::string::npos) << found;  // the status row shows the record found
  const std::string stopped = e2eSlurp(dir.file("stopped.txt"));
  EXPECT_NE(stopped.find("Record 2 "), std::string::npos) << stopped;
  const std::string sorted = e2eSlurp(dir.file("sorted.txt"));
  EXPECT_EQ(codeOrder(sorted), "D4C3B2A1") << sorted;  // by place: Bonn, Lima, Oslo, Rome
  EXPECT_TRUE(fileExistsExt(dir.file("byplace").c_str(), "=idx"));
  const std::string recalled = e2eSlurp(dir.file("recalled.txt"));
  EXPECT_NE(recalled.find("Search on?"), std::string::npos) << recalled;
}

TEST(DataKeysRun, KeyFindAndSortHeadless) {
  E2eDir dir;
  ASSERT_TRUE(makeParts(dir.file("parts")));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, keysScript(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST(DataKeysRun, KeyFindAndSortInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  ASSERT_TRUE(makeParts(dir.file("parts")));
  E2eResult r = e2eRunTmux({}, {{"KORVE", ""}}, keysScript(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST(DataKeysRun, KeyFindAndSortInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  ASSERT_TRUE(makeParts(dir.file("parts")));
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                            {"SDL_VIDEODRIVER", "x11"}},
                       keysScript(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

}  // namespace data_keys_e2e
