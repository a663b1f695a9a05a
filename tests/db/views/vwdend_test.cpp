// Ending a view definition: the checks and their refusals, abandoning,
// databases rebuilt with their records copied by field name (and the swap
// that keeps every old file when any step fails), databases made in the
// session, and the replicate command. The whole session from the menu runs
// in tests/e2e/view_design_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "db/commands/dbsetup.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwdesign.h"
#include "db/views/vwfile.h"
#include "db/views/vwstd.h"
#include "lang/cmd.h"
#include "platform/event.h"
#include "platform/scrollbar.h"
#include "supervisor/key.h"
#include "design_stream.h"
#include "view_support.h"

namespace {

namespace fs = std::filesystem;

int endBuildName(const char* text, int folder, const char* ext, void* f) {
  return fileBuildName(text, folder, ext, static_cast<FileRec*>(f)) ? 1 : 0;
}
int endNoStatus(int, int) { return 1; }
int endPasswordAnswer = 1;

// The record copy, counted; failOnCall makes that call copy nothing.
int copyCalls = 0, failOnCall = 0;
int32_t (*realCopy)(DbHandle*, DbHandle*, const int16_t*) = nullptr;
int32_t countingCopy(DbHandle* s, DbHandle* t, const int16_t* m) {
  ++copyCalls;
  if (copyCalls == failOnCall) return 0;
  return realCopy(s, t, m);
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> folderBytes(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    out[e.path().filename().string()] = s.str();
  }
  return out;
}

class EndDesign : public ViewTest, public DesignStream {
 protected:
  decltype(cmdHooks.buildFileName) savedBuild = nullptr;
  int (*savedSheet)(DbView*, DbViewItem*, int) = nullptr;
  VwRebuildUpcalls savedRebuild{};
  char* (*savedFormat)(DbView*, int, int) = nullptr;
  int16_t savedWinCount = 0;
  void SetUp() override {
    ViewTest::SetUp();
    savedBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = endBuildName;
    dbUp.statusLine = endNoStatus;
    vwDesignUpcallsReset();
    endPasswordAnswer = 1;
    vwDsgUp.passwordNew = [](CipherCtx* c) {
      if (!endPasswordAnswer) return 0;
      std::memset(c->key, 7, sizeof c->key);
      std::memset(c->salt, 3, sizeof c->salt);
      c->method = 1;
      return 1;
    };
    vwDsgUp.lineAsk = [](int, const char*, int) { return 0; };
    savedSheet = vwItemOptionsSheet;
    vwItemOptionsSheet = [](DbView*, DbViewItem* it, int) {
      if (it) it->vi_width = 12;  // the width typed in the sheet
      return 1;
    };
    savedRebuild = vwRebuildUp;
    savedFormat = dbItemFormatHook;
    dbItemFormatHook = vwDesignPlaceholder;  // as the session shows items
    vwDsg = VwDesigner{};
    vwDsg.file.handle = -1;
    vwDsg.frameBit = DB_VIEW_FRAMED;
    savedWinCount = dbWinCount;
    dbWinCount = 1;
  }
  void TearDown() override {
    dbItemFormatHook = savedFormat;
    vwRebuildUp = savedRebuild;
    vwItemOptionsSheet = savedSheet;
    vwDesignTablesFree(dbCurView);
    fileClose(&vwDsg.file);
    vwMadeClear();
    for (DbView* v = dbViewList; v; v = v->vw_next)
      if (DbViewWindow* w = v->vw_window) {
        if (w->ww_vscroll) sbFree(w->ww_vscroll);
        if (w->ww_hscroll) sbFree(w->ww_hscroll);
        w->ww_vscroll = w->ww_hscroll = nullptr;
      }
    if (dbCurTable && dbCurTable->vt_scroll) {
      sbFree(dbCurTable->vt_scroll);
      dbCurTable->vt_scroll = nullptr;
    }
    dbCurTable = nullptr;
    memFree(&dbZoomSave);
    dbWinCount = savedWinCount;
    cmdCursor = nullptr;
    cmdHooks.buildFileName = savedBuild;
    vwDesignUpcallsReset();
    ViewTest::TearDown();
  }
  // A database (NAME 20 with a unique key, CITY 15, AMOUNT) with records and
  // its standard view.
  void custFile(const std::string& name, const std::vector<std::vector<std::string>>& records) {
    DbHandle* h = keyed(name, {{"NAME", DB_T_TEXT, 20}, {"CITY", DB_T_TEXT, 15}, {"AMOUNT", DB_T_NUMBER, 8}},
                        {{{0, 20}}});
    ASSERT_NE(h, nullptr);
    for (const auto& r : records) ASSERT_EQ(storeNew(h, r), 1);
    DbView* v = vwAlloc(nullptr);
    FileRec f{};
    f.handle = -1;
    ASSERT_TRUE(fileBuildName(path(name + ".vws").c_str(), 0, "", &f));
    ASSERT_TRUE(fileCreate(&f));
    ASSERT_GT(vwBuildStandard(v, h, &f, nullptr), 0);
    fileClose(&f);
    DbViewWindow* w = v->vw_window;
    v->vw_window = nullptr;
    memFree(&w);
    vwFree(v);
    close(h);
  }
  static std::vector<std::vector<std::string>> threeCustomers() {
    return {{"Ames", "Oslo", "10"}, {"Berg", "Bergen", "20"}, {"Cole", "Tromso", "30"}};
  }
  // A new view "orders" being designed over the files named.
  DbView* designed(const std::vector<std::string>& files) {
    DbView* v = view();
    EXPECT_EQ(vwSetCurrent(v), 1);
    stream({B(0), T(path("orders")), B(0), B(0)});
    EXPECT_EQ(vwDefineStart(), 1);
    v = dbCurView;
    for (const std::string& f : files) {
      stream({T(path(f))});
      EXPECT_EQ(vwFileAdd(), 1);
    }
    for (int q = 0; v->vw_rels && q + 1 < v->vw_nfiles; ++q) v->vw_rels[q].vr_flags = 0;  // not linked
    v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
    messagesClear();
    return v;
  }
  // A field placed at (row, 2).
  int place(DbView* v, int row, const std::string& ref) {
    v->vw_currow = static_cast<int16_t>(row);
    v->vw_curcol = 2;
    stream({T(ref)});
    return vwAddField(1, -1);
  }
  // A new text field of file at (row, 2).
  int newField(DbView* v, int row, const std::string& name, const std::string& file) {
    v->vw_currow = static_cast<int16_t>(row);
    v->vw_curcol = 2;
    stream({T(name), B(2), T(file)});
    return vwCreateField(-1);
  }
  // The database reopened from its files.
  DbHandle* reopen(const std::string& name) {
    int r = -1;
    DbHandle* h = open(name, FM_RW_SHARED, &r);
    EXPECT_EQ(r, 0) << name;
    return r == 0 ? h : nullptr;
  }
  // Files of the folder whose names mark a rebuild's temporary or backup files.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path)) {
      const std::string n = e.path().filename().string();
      if (n.find("axyzb") != std::string::npos || n.find("kbak") != std::string::npos ||
          n.find("kltmp") != std::string::npos)
        out.push_back(n);
    }
    return out;
  }
};

// ---- Ending with a rebuilt database

TEST_F(EndDesign, ANewFieldRebuildsTheDatabaseAndTheViewIsReadBack) {
  custFile("cust", threeCustomers());
  DbView* v = designed({"cust"});
  ASSERT_EQ(place(v, 2, "[name]"), 1);
  ASSERT_EQ(place(v, 3, "[city]"), 1);
  ASSERT_EQ(place(v, 4, "[amount]"), 1);
  ASSERT_EQ(newField(v, 5, "phone", "cust"), 1) << ::testing::PrintToString(errors());
  ASSERT_TRUE(v->vw_filemarks[0] & VW_FM_CHANGED);

  ASSERT_EQ(vwEndDefinitionRun(KEY_F10), 1) << ::testing::PrintToString(errors());
  EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());
  v = dbCurView;
  EXPECT_FALSE(v->vw_flags & DB_VIEW_DEFCOPY);
  EXPECT_FALSE(v->vw_flags & DB_VIEW_CHANGED);
  EXPECT_EQ(v->vw_nitems, 4);
  EXPECT_EQ(v->vw_nfiles, 1);
  EXPECT_EQ(v->vw_rows, 5);
  EXPECT_TRUE(fs::exists(path("orders.vw")));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // The view file reads back with its four items.
  DbView* back = vwAlloc(nullptr);
  std::snprintf(back->vw_name, sizeof back->vw_name, "%s", path("orders.vw").c_str());
  ASSERT_EQ(vwReadFile(back, nullptr, 0), 1);
  EXPECT_EQ(back->vw_nitems, 4);
  EXPECT_STREQ(vwItemText(&back->vw_items[3], 0), "phone");
  DbViewWindow* w = back->vw_window;
  back->vw_window = nullptr;
  memFree(&w);
  vwFree(back);

  // The rebuilt database: four fields, the old values, an empty phone, and
  // the key still finds every record.
  vwClear(v);
  DbHandle* h = reopen("cust");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->fileState->fieldCount, 4);
  EXPECT_STREQ(h->fields[3].name, "phone");
  EXPECT_EQ(h->fields[3].length, 12);
  const auto want = threeCustomers();
  for (int r = 1; r <= 3; ++r) {
    ASSERT_EQ(readRec(h, r), 1);
    EXPECT_EQ(textOf(h, 0), want[static_cast<size_t>(r - 1)][0]);
    EXPECT_EQ(textOf(h, 1), want[static_cast<size_t>(r - 1)][1]);
    EXPECT_EQ(numberOf(h, 2), std::stod(want[static_cast<size_t>(r - 1)][2]));
    EXPECT_EQ(textOf(h, 3), "");
    EXPECT_EQ(findKey(h, 0, {want[static_cast<size_t>(r - 1)][0]}), r);
  }
  close(h);
  // The standard view of cust has the new field too.
  DbView* std = vwAlloc(nullptr);
  std::snprintf(std->vw_name, sizeof std->vw_name, "%s", path("cust.vws").c_str());
  ASSERT_EQ(vwReadFile(std, nullptr, 0), 1);
  EXPECT_EQ(std->vw_nitems, 4);
  w = std->vw_window;
  std->vw_window = nullptr;
  memFree(&w);
  vwFree(std);
}

TEST_F(EndDesign, AnEmptyChangedDatabaseIsRebuiltWithoutCopying) {
  custFile("cust", {});
  DbView* v = designed({"cust"});
  ASSERT_EQ(place(v, 2, "[name]"), 1);
  ASSERT_EQ(newField(v, 3, "phone", "cust"), 1);
  copyCalls = 0;
  realCopy = vwRebuildUp.copy;
  vwRebuildUp.copy = countingCopy;
  ASSERT_EQ(vwEndDefinitionRun(KEY_F10), 1) << ::testing::PrintToString(errors());
  EXPECT_EQ(copyCalls, 0);
  EXPECT_EQ(messagesCount(VDM_COPYING), 0);
  vwClear(dbCurView);
  DbHandle* h = reopen("cust");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->fileState->fieldCount, 4);
  close(h);
}

// Two changed databases: a failure at the copy of the second, or at any
// rename of the swap, leaves both old databases and standard views as they
// were byte for byte, with no temporary or backup file; the session stays
// open. The end that then succeeds rebuilds each database once.
TEST_F(EndDesign, AFailureInTheSecondDatabaseKeepsBothOldDatabases) {
  custFile("cust", threeCustomers());
  custFile("shop", {{"Dale", "Molde", "5"}});
  DbView* v = designed({"cust", "shop"});
  ASSERT_EQ(place(v, 2, "cust.name"), 1) << ::testing::PrintToString(errors());
  ASSERT_EQ(place(v, 3, "shop.city"), 1) << ::testing::PrintToString(errors());
  ASSERT_EQ(newField(v, 4, "phone", "cust"), 1) << ::testing::PrintToString(errors());
  ASSERT_EQ(newField(v, 5, "mail", "shop"), 1) << ::testing::PrintToString(errors());
  // The files as they are while the session holds them.
  const auto before = folderBytes(dir.path);
  realCopy = vwRebuildUp.copy;
  vwRebuildUp.copy = countingCopy;

  // The copy of the second database fails.
  copyCalls = 0;
  failOnCall = 2;
  messagesClear();
  EXPECT_EQ(vwEndDefinitionRun(KEY_F10), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_REBUILD_FAILED});
  EXPECT_TRUE(dbCurView->vw_flags & DB_VIEW_DEFCOPY);
  EXPECT_TRUE(folderBytes(dir.path) == before);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // Each rename of the swap fails in turn.
  static int renameCalls, failRename;
  int (*realRename)(const char*, const char*) = vwRebuildUp.rename;
  static int (*keptRename)(const char*, const char*);
  keptRename = realRename;
  vwRebuildUp.rename = [](const char* a, const char* b) {
    if (++renameCalls == failRename) return 1;
    return keptRename(a, b);
  };
  failOnCall = 0;
  for (failRename = 1;; ++failRename) {
    renameCalls = 0;
    copyCalls = 0;
    messagesClear();
    const int r = vwEndDefinitionRun(KEY_F10);
    if (renameCalls < failRename) {
      // Every rename passed: this end succeeded, each database copied once.
      ASSERT_EQ(r, 1) << ::testing::PrintToString(errors());
      EXPECT_EQ(copyCalls, 2);
      break;
    }
    ASSERT_EQ(r, 0) << failRename;
    EXPECT_EQ(errors(), std::vector<int>{VDM_SWAP_FAILED}) << failRename;
    EXPECT_TRUE(folderBytes(dir.path) == before) << failRename;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << failRename;
    ASSERT_LT(failRename, 30);
  }
  EXPECT_GT(failRename, 6);  // data, picture, key and standard view of two databases, out and in
  vwRebuildUp.rename = realRename;
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  vwClear(dbCurView);
  for (const char* name : {"cust", "shop"}) {
    DbHandle* h = reopen(name);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->fileState->fieldCount, 4) << name;
    ASSERT_EQ(readRec(h, 1), 1);
    EXPECT_EQ(textOf(h, 0), std::string(name) == "cust" ? "Ames" : "Dale");
    close(h);
  }
}

}  // namespace
