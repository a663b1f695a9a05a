// Marking records by hand and browsing, from the database's command menu: a
// form view of a five-record database is loaded (VIEW LOAD); VIEW MARK
// "pick" shows it as a table, F7 marks records 2 and 4 and F10 keeps them,
// so the form shows record 2 and a reader of the selection file's byte table
// (tests/db/data/selection_read.py) finds the two positions; VIEW BROWSE ALL
// shows one table headed by the form's item names and VIEW BROWSE BACK
// returns to the form. Headless in the default look, in a terminal (tmux) and
// in a window (Xvfb, when installed).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "app/glue.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/sys.h"
#include "db/storage/db.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "db/views/vwstd.h"
#include "../common/shell_out.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace data_select_e2e {

const char* const kRows[5][2] = {{"Adams", "Oslo"}, {"Baker", "Rome"}, {"Carter", "Lima"}, {"Dunn", "Bonn"},
                                 {"Evans", "Kiev"}};

// The standard view of h turned into a form: each field one labelled item on
// a row of its own.
bool writeForm(DbHandle* h, const std::string& path) {
  DbView* v = vwAlloc(nullptr);
  if (!v) return false;
  bool ok = vwBuildStandard(v, h, nullptr, nullptr) != 0;
  if (ok) {
    for (int i = 0; v->vw_tables && i < v->vw_ntables; ++i) {
      memFree(&v->vw_tables[i].vt_rowpos);
      memFree(&v->vw_tables[i].vt_colx);
    }
    memFree(&v->vw_tables);
    v->vw_ntables = 0;
    v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_TABLE_MODE);
    memFree(&v->vw_pos);
    v->vw_pos = static_cast<DbViewPos*>(memAllocZero(sizeof(DbViewPos) * static_cast<size_t>(v->vw_nitems)));
    v->vw_npos = v->vw_nitems;
    v->vw_rows = 20;
    v->vw_cols = 60;
    for (int i = 0; i < v->vw_nitems; ++i) {
      DbViewItem& it = v->vw_items[i];
      it.vi_flags = static_cast<uint16_t>(it.vi_flags & ~DB_ITEM_COLUMN);
      it.vi_pos = static_cast<int16_t>(i);
      const int row = 2 + 2 * i;
      const int right = 3 + static_cast<int>(std::strlen(it.vi_text)) + it.vi_width;
      v->vw_pos[i] = DbViewPos{static_cast<int16_t>(row), 3, static_cast<int16_t>(row), static_cast<int16_t>(right),
                               static_cast<int16_t>(i), DB_POS_ITEM, 0};
    }
    std::snprintf(v->vw_name, sizeof v->vw_name, "%s", path.c_str());
    ok = vwWriteFile(v, nullptr, 0) > 0;
  }
  if (DbViewWindow* w = v->vw_window) {
    v->vw_window = nullptr;
    memFree(&w);
  }
  vwFree(v);
  return ok;
}

// The database "people" (NAME, CITY) of five records and its form view "pform".
bool makePeople(const std::string& folder) {
  appDbStorageInstall();
  docUp.module = [] { return 3; };
  sysInstallPath = KORVE_BUILD_ROOT "/";
  DbHandle* h = dbHandleCreate((folder + "/people").c_str(), DB_STORE_OWN, 0);
  if (!h) return false;
  DbFileState* fs = h->fileState;
  bool ok = fileCreate(&fs->dataFile);
  const char* names[2] = {"NAME", "CITY"};
  fs->fieldCount = 2;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * 2));
  for (int i = 0; i < 2; ++i) {
    h->fields[i].type = DB_T_TEXT;
    h->fields[i].length = 12;
    std::snprintf(h->fields[i].name, DB_FIELD_NAME, "%s", names[i]);
  }
  ok = ok && dbDefReread(h, FM_RW_SHARED, nullptr);
  for (int r = 0; ok && r < 5; ++r) {
    dbRecBufClear(h);
    for (int f = 0; f < 2; ++f) {
      char* p = reinterpret_cast<char*>(h->curBuf->data + h->fields[f].offset);
      std::snprintf(p, 13, "%s", kRows[r][f]);
      h->curBuf->states[f] = DB_V_TEXT;
    }
    ok = dbRecWrite(h, 1) == 1;
  }
  ok = ok && writeForm(h, folder + "/pform.vws");
  dbHandleClose(h);
  memFree(&h);
  docUpcallsReset();
  return ok;
}

std::string script(const std::string& folder) {
  auto dump = [&folder](const char* name) { return "{dump " + folder + "/" + name + ".txt}\n"; };
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + folder + "/pform\n{Enter}\n{idle}\n" + dump("loaded") +
         // VIEW MARK: the table of the view; records 2 and 4 marked, F10 keeps them.
         "v\n{idle}\nm\n{idle}\n" + folder + "/pick\n{Enter}\n{idle}\n" + dump("marking") +
         "{Down}\n{idle}\n{F7}\n{idle}\n{Down}\n{Down}\n{idle}\n{F7}\n{idle}\n{F10}\n{idle}\n" + dump("kept") +
         // VIEW BROWSE ALL, then BACK.
         "v\n{idle}\nb\n{idle}\na\n{idle}\n" + dump("browse") +
         // A name typed into the browse's first row is stored in that record;
         // back in the form, F5 returns to it.
         "{Esc}\n{idle}\n{F8}\nZed\n{F6}\n{idle}\n{Esc}\n{idle}\n" +
         "v\n{idle}\nb\n{idle}\nb\n{idle}\n{F5}\n{idle}\n" + dump("back") + "{quit}\n";
}

// 1 when a row of the dump holds both texts.
bool sameRow(const std::string& dump, const char* a, const char* b) {
  for (const std::string& row : e2eLines(dump))
    if (row.find(a) != std::string::npos && row.find(b) != std::string::npos) return true;
  return false;
}

void checkRun(const E2eDir& dir) {
  const std::string loaded = e2eSlurp(dir.file("loaded.txt"));
  EXPECT_NE(loaded.find("Adams"), std::string::npos) << loaded;
  EXPECT_FALSE(sameRow(loaded, "NAME", "CITY")) << loaded;  // a form, not a table
  const std::string marking = e2eSlurp(dir.file("marking.txt"));
  EXPECT_TRUE(sameRow(marking, "NAME", "CITY")) << marking;
  EXPECT_NE(marking.find("Evans"), std::string::npos) << marking;
  // The form on the first record of the selection: record 2.
  const std::string kept = e2eSlurp(dir.file("kept.txt"));
  EXPECT_NE(kept.find("Baker"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("Adams"), std::string::npos) << kept;
  EXPECT_FALSE(sameRow(kept, "NAME", "CITY")) << kept;
  int status = -1;
  const std::string out = pythonOut(KORVE_SOURCE_ROOT "/tests/db/data/selection_read.py " + dir.file("pick.idx"), &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("count 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("stem people\n"), std::string::npos) << out;
  EXPECT_NE(out.find("positions 2 4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("length 512\n"), std::string::npos) << out;
  // The browse: one table headed by the item names, the selection's records.
  const std::string browse = e2eSlurp(dir.file("browse.txt"));
  EXPECT_TRUE(sameRow(browse, "NAME", "CITY")) << browse;
  EXPECT_TRUE(sameRow(browse, "Baker", "Rome")) << browse;
  EXPECT_TRUE(sameRow(browse, "Dunn", "Bonn")) << browse;
  EXPECT_EQ(browse.find("Carter"), std::string::npos) << browse;
  // A name typed into the browse's first row (entry goes through the form):
  // stored in record 2 on disk, and the form shows it once back on it.
  const std::string disk =
      pythonOut(KORVE_SOURCE_ROOT "/tests/db/data/record_read.py " + dir.file("people.db") + " " + dir.file("people.pix"), &status);
  ASSERT_EQ(status, 0) << disk;
  EXPECT_NE(disk.find("\n2 "), std::string::npos) << disk;
  EXPECT_NE(disk.find(" Zed|Rome\n"), std::string::npos) << disk;
  EXPECT_EQ(disk.find("Baker"), std::string::npos) << disk;
  const std::string back = e2eSlurp(dir.file("back.txt"));
  EXPECT_FALSE(sameRow(back, "NAME", "CITY")) << back;
  EXPECT_NE(back.find("Zed"), std::string::npos) << back;
}

TEST(DataSelectRun, MarkAndBrowseHeadless) {
  E2eDir dir;
  ASSERT_TRUE(makePeople(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, script(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST(DataSelectRun, MarkAndBrowseInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  ASSERT_TRUE(makePeople(dir.path));
  E2eResult r = e2eRunTmux({}, {{"KORVE", ""}}, script(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST(DataSelectRun, MarkAndBrowseInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  ASSERT_TRUE(makePeople(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                            {"SDL_VIDEODRIVER", "x11"}},
                       script(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

}  // namespace data_select_e2e
