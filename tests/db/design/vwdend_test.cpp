// Ending a view definition: the checks and their refusals, abandoning,
// databases rebuilt with their records copied by field name (and the swap
// that keeps every old file when any step fails), databases made in the
// session, and the replicate command. The whole session from the menu runs
// in tests/e2e/view_design_test.cpp.
#include <gtest/gtest.h>

#include <unistd.h>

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
#include "db/design/vwdesign.h"
#include "db/views/vwfile.h"
#include "db/views/vwstd.h"
#include "db/views/vwtable.h"
#include "db/views/vwentry.h"
#include "lang/expr/parse.h"
#include "widgets/optlist.h"
#include "isam/isam.h"
#include "../storage/pg_support.h"
#include "db/commands/dbunparse.h"
#include "db/storage/dbkit.h"
#include "lang/commands/cmd.h"
#include "platform/event.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/key.h"
#include "design_stream.h"
#include "../views/view_support.h"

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
  // A repeating table at (row, 1) holding only its placeholder column, made current.
  DbViewTable* newTableAt(DbView* v, int row) {
    DbViewItem* ph = vwItemNew(v, 0);
    itemText(ph, {"column", "", "", "", "", {}});
    ph->vi_flags |= DB_ITEM_COLUMN;
    ph->vi_width = 8;
    const int item = v->vw_nitems++;
    DbViewTable* t = newTable(v);
    const int ti = v->vw_ntables - 1;
    std::snprintf(t->vt_name, sizeof t->vt_name, "t%d", ti);
    t->vt_fileslot = 128;
    t->vt_firstcol = t->vt_lastcol = t->vt_curcol = t->vt_scrfirst = t->vt_lastvis = static_cast<int16_t>(item);
    t->vt_flags = VW_TABLE_PLACEHOLDER | VW_TABLE_WIDENS | VW_TABLE_SEPARATORS;
    ph->vi_pos = static_cast<int16_t>(ti);
    const DbViewPos box{static_cast<int16_t>(row), 1, static_cast<int16_t>(row + 4), 10, static_cast<int16_t>(ti),
                        DB_POS_TABLE, 0};
    t->vt_pos = static_cast<int16_t>(vwPosInsert(v, &box));
    vwDsg.itemCap = std::max<int16_t>(vwDsg.itemCap, v->vw_nitems);
    EXPECT_EQ(vwTableAlloc(v, t), 1);
    dbCurTable = t;
    return t;
  }
  // A variable item at (row, 2) with a calculation compiled from text.
  DbViewItem* calcItem(DbView* v, int row, const std::string& name, const std::string& text, uint16_t exprFlags) {
    v->vw_currow = static_cast<int16_t>(row);
    v->vw_curcol = 2;
    stream({T(name), B(0)});
    EXPECT_EQ(vwCreateField(-1), 1) << name;
    const int n = v->vw_nitems - 1;
    const int len = vwCompileDbExpr(v, n, text.c_str());
    EXPECT_GT(len, 0) << text;
    DbViewItem* it = &v->vw_items[n];
    DbItemExpr* e = itemExpr(it, Bytes(calcCodeBuf, calcCodeBuf + len), text);
    e->ie_words[0] = exprFlags;
    it->vi_flags |= DB_ITEM_CALC;
    return it;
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

// A rebuild never opens a file that is there: a temporary data file of the
// starting name that exists refuses the end. Designing a standard view, the
// rebuild moves no standard-view file (the designed view is written in its
// place).
TEST_F(EndDesign, AnExistingTemporaryNameRefusesAndAStandardViewIsNotMoved) {
  custFile("cust", threeCustomers());
  DbView* v = designed({"cust"});
  ASSERT_EQ(place(v, 2, "[name]"), 1);
  ASSERT_EQ(newField(v, 3, "phone", "cust"), 1);
  std::ofstream(path("axyzb0.db")) << "someone's";
  const auto before = folderBytes(dir.path);
  messagesClear();
  EXPECT_EQ(vwEndDefinitionRun(KEY_F10), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_NO_HANDLE});
  EXPECT_TRUE(folderBytes(dir.path) == before);
  fs::remove(path("axyzb0.db"));
  EXPECT_EQ(vwEndDefinitionRun(KEY_ESCAPE), 0);  // no answer to question 1199 is a "no"
  type("y");
  ASSERT_EQ(vwEndDefinitionRun(KEY_ESCAPE), 1);

  // cust's own standard view designed: a field added, the definition ended.
  vwDsg = VwDesigner{};
  vwDsg.file.handle = -1;
  stream({B(1), B(1), T(path("cust"))});
  ASSERT_EQ(vwDefineStart(), 1) << ::testing::PrintToString(errors());
  v = dbCurView;
  ASSERT_EQ(newField(v, 8, "phone", "cust"), 1) << ::testing::PrintToString(errors());
  static std::vector<std::string> moved;
  moved.clear();
  static int (*keptRename)(const char*, const char*);
  keptRename = vwRebuildUp.rename;
  vwRebuildUp.rename = [](const char* a, const char* b) {
    moved.push_back(a);
    return keptRename(a, b);
  };
  ASSERT_EQ(vwEndDefinitionRun(KEY_F10), 1) << ::testing::PrintToString(errors());
  EXPECT_FALSE(moved.empty());
  for (const std::string& m : moved) EXPECT_EQ(m.find(".vws"), std::string::npos) << m;
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(dbViewHandle(dbCurView, 0)->fileState->fieldCount, 4);
}

// ---- The checks

TEST_F(EndDesign, RefusedEndsKeepTheSessionOpen) {
  custFile("cust", threeCustomers());
  custFile("shop", {});
  auto refused = [&](int message, const char* what) {
    messagesClear();
    EXPECT_EQ(vwEndDefinitionRun(KEY_F10), 0) << what;
    EXPECT_EQ(errors(), std::vector<int>{message}) << what;
    EXPECT_TRUE(dbCurView->vw_flags & DB_VIEW_DEFCOPY) << what;
    EXPECT_EQ(dbCurView->vw_rows, VW_CANVAS_ROWS) << what;
  };
  DbView* v = designed({"cust", "shop"});
  refused(VDM_NOTHING_PLACED, "nothing placed");
  ASSERT_EQ(place(v, 2, "cust.name"), 1);
  refused(VDM_FILE_UNUSED, "nothing of shop shown");
  EXPECT_EQ(messages().back().arg, "shop");
  ASSERT_EQ(place(v, 3, "shop.city"), 1);

  // A table holding only its placeholder, current.
  DbViewTable* t = newTableAt(v, 10);
  refused(VDM_TABLE_EMPTY, "a current table without columns");
  EXPECT_EQ(dbCurTable, t);
  // A table of no file, not current.
  dbCurTable = nullptr;
  t->vt_flags = static_cast<uint16_t>(t->vt_flags & ~VW_TABLE_PLACEHOLDER);
  refused(VDM_TABLE_NO_FILE, "a table of no file");
  // The table shows cust: the free item of cust lies outside it.
  t->vt_fileslot = 0;
  refused(VDM_ITEM_OUTSIDE, "an item outside the table of its file");
  EXPECT_EQ(messages().back().arg, "NAME");
  t->vt_fileslot = 128;

  // A field item whose stored number is stale is renumbered; one whose field
  // is gone refuses.
  DbHandle* h = v->vw_files[0];
  DbViewItem& name = v->vw_items[0];
  name.vi_fieldno = 2;
  name.vi_flags = static_cast<uint16_t>((name.vi_flags & ~DB_ITEM_TYPE) | (DB_T_NUMBER << 10));
  EXPECT_EQ(vwCheckFieldItems(v), 1);
  EXPECT_EQ(name.vi_fieldno, 0);
  EXPECT_EQ((name.vi_flags & DB_ITEM_TYPE) >> 10, DB_T_TEXT);
  std::snprintf(h->fields[0].name, sizeof h->fields[0].name, "GONE");
  refused(VDM_FIELD_GONE, "a field removed");
  EXPECT_EQ(name.vi_fieldno, -1);
  std::snprintf(h->fields[0].name, sizeof h->fields[0].name, "NAME");
  name.vi_fieldno = 0;

  // A calculation that no longer compiles: the item it names was renamed.
  calcItem(v, 5, "base", "1", 0);
  calcItem(v, 6, "twice", "[base] * 2", 0);
  ASSERT_EQ(vwItemRename(&v->vw_items[v->vw_nitems - 2], "other", 0), 1);
  ASSERT_EQ(vwItemNameIndex(v), 1);
  refused(VDM_CALC_BROKEN, "a calculation of a renamed item");
  EXPECT_EQ(messages().back().arg, "twice");
}

TEST_F(EndDesign, TheCalculationChainLeavesOutItemsThatAllowEntries) {
  custFile("cust", threeCustomers());
  DbView* v = designed({"cust"});
  ASSERT_EQ(place(v, 2, "[amount]"), 1);
  calcItem(v, 3, "first", "[amount] + 1", 0x0001);
  calcItem(v, 4, "typed", "[amount] + 2", 0x0002);
  calcItem(v, 5, "last", "[amount] + 3", 0x0001);
  messagesClear();
  ASSERT_EQ(vwCalcItemsCompile(v, 0), 1) << ::testing::PrintToString(errors());
  EXPECT_EQ(v->vw_calcfirst, 1);
  EXPECT_EQ(v->vw_items[1].vi_calc->ic_expr->ie_words[6], 3);
  EXPECT_EQ(v->vw_items[3].vi_calc->ic_expr->ie_words[6], 0xFFFF);
}

TEST_F(EndDesign, AViewOfOneTableHoldingEveryItemIsWrittenInTableMode) {
  custFile("cust", threeCustomers());
  DbView* v = designed({"cust"});
  DbViewTable* t = newTableAt(v, 2);
  for (const char* f : {"[name]", "[city]"}) {
    stream({T(f)});
    ASSERT_EQ(vwAddField(1, -1), 1) << f;
  }
  EXPECT_EQ(t->vt_fileslot, 0);
  dbCurTable = nullptr;
  ASSERT_EQ(vwEndDefinitionRun(KEY_F10), 1) << ::testing::PrintToString(errors());
  EXPECT_TRUE(dbCurView->vw_flags & DB_VIEW_TABLE_MODE);
  EXPECT_EQ(dbCurView->vw_nitems, 2);
}

// ---- Abandoning

TEST_F(EndDesign, EscapeAsksOnlyWhenSomethingChanged) {
  custFile("cust", threeCustomers());
  // Unchanged: no question (an unanswered one would be a "no").
  designed({});
  EXPECT_EQ(vwEndDefinitionRun(KEY_ESCAPE), 1);
  EXPECT_FALSE(fs::exists(path("orders.vw")));
  EXPECT_EQ(std::string(dbCurView->vw_name), text(VDM_UNNAMED));

  // Changed: "no" keeps the session; "yes" drops it with the databases made
  // in it, and a database given a field keeps its files as they were.
  DbView* v = designed({"cust"});
  std::map<std::string, std::string> custBefore;
  for (const auto& [name, bytes] : folderBytes(dir.path))
    if (name.rfind("cust.", 0) == 0) custBefore[name] = bytes;
  ASSERT_EQ(place(v, 2, "[name]"), 1);
  ASSERT_EQ(newField(v, 3, "phone", "cust"), 1);
  stream({T(path("fresh")), B(0), B(0), B(0)});
  ASSERT_EQ(vwFileCreate(), 1);
  ASSERT_TRUE(fs::exists(path("fresh.db")));
  ASSERT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
  type("n");
  EXPECT_EQ(vwEndDefinitionRun(KEY_ESCAPE), 0);
  EXPECT_TRUE(dbCurView->vw_flags & DB_VIEW_DEFCOPY);
  EXPECT_EQ(dbCurView->vw_nfiles, 2);
  type("y");
  EXPECT_EQ(vwEndDefinitionRun(KEY_ESCAPE), 1);
  EXPECT_FALSE(dbCurView->vw_flags & DB_VIEW_DEFCOPY);
  EXPECT_EQ(std::string(dbCurView->vw_name), text(VDM_UNNAMED));
  for (const char* gone : {"orders.vw", "fresh.db", "fresh.pix", "fresh.vws"})
    EXPECT_FALSE(fs::exists(path(gone))) << gone;
  auto now = folderBytes(dir.path);
  for (const auto& [name, bytes] : custBefore) EXPECT_TRUE(now[name] == bytes) << name;
}

// A new database's standard view names its items by their fields: a
// calculation of a field item that names the designer's items in a bracketed
// list is rewritten to those items' fields and kept; one whose list names an
// item of another database loses its calculation with 2237.
TEST_F(EndDesign, ANewDatabasesStandardViewRetargetsItsCalculations) {
  const struct {
    const char* calc;
    bool kept;
  } cases[] = {{"[qty] * 2", true}, {"1 + [qty; size]", true}, {"[qty;cname] * 2", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calc);
    for (const char* f : {"fresh.db", "fresh.pix", "fresh.vws", "orders.vw", "cust.db", "cust.key", "cust.vws"})
      fs::remove(path(f));
    custFile("cust", threeCustomers());
    DbView* v = designed({"cust"});
    ASSERT_EQ(place(v, 2, "[name]"), 1);
    itemText(&v->vw_items[0], {"cname", "name", "", "", "", {}});
    stream({T(path("fresh")), B(0), B(0), B(0)});
    ASSERT_EQ(vwFileCreate(), 1) << ::testing::PrintToString(errors());
    v->vw_rels[0].vr_flags = 0;
    // Items named otherwise than the fields they show.
    ASSERT_EQ(newField(v, 4, "amt", "fresh"), 1) << ::testing::PrintToString(errors());
    itemText(&v->vw_items[v->vw_nitems - 1], {"qty", "amt", "", "", "", {}});
    ASSERT_EQ(newField(v, 5, "wide", "fresh"), 1) << ::testing::PrintToString(errors());
    itemText(&v->vw_items[v->vw_nitems - 1], {"size", "wide", "", "", "", {}});
    ASSERT_EQ(newField(v, 6, "total", "fresh"), 1) << ::testing::PrintToString(errors());
    const int n = v->vw_nitems - 1;
    const int len = vwCompileDbExpr(v, n, c.calc);
    ASSERT_GT(len, 0);
    DbViewItem* it = &v->vw_items[n];
    itemExpr(it, Bytes(calcCodeBuf, calcCodeBuf + len), c.calc)->ie_words[0] = 0x0001;
    it->vi_flags |= DB_ITEM_CALC;
    messagesClear();
    ASSERT_EQ(vwEndDefinitionRun(KEY_F10), 1) << ::testing::PrintToString(errors());
    EXPECT_EQ(errors(), c.kept ? std::vector<int>{} : std::vector<int>{VDM_CALC_REMOVED});
    vwClear(dbCurView);
    DbView* std = vwAlloc(nullptr);
    std::snprintf(std->vw_name, sizeof std->vw_name, "%s", path("fresh.vws").c_str());
    ASSERT_EQ(vwReadFile(std, nullptr, 0), 1);
    const DbViewItem* total = nullptr;
    for (int i = 0; i < std->vw_nitems; ++i)
      if (std::strcmp(vwItemText(&std->vw_items[i], 0), "total") == 0) total = &std->vw_items[i];
    ASSERT_NE(total, nullptr);
    EXPECT_EQ((total->vi_flags & DB_ITEM_CALC) != 0, c.kept);
    if (c.kept && total->vi_calc && total->vi_calc->ic_expr) {
      const DbItemExpr* e = total->vi_calc->ic_expr;
      const std::string code(reinterpret_cast<const char*>(e->ie_code), e->ie_words[4]);
      EXPECT_NE(code.find("amt"), std::string::npos) << code;
      EXPECT_EQ(code.find("qty"), std::string::npos) << code;
    }
    DbViewWindow* w = std->vw_window;
    std->vw_window = nullptr;
    memFree(&w);
    vwFree(std);
  }
}

// ---- Replicate

TEST_F(EndDesign, ReplicateRefusalsChangeNothing) {
  custFile("cust", threeCustomers());
  custFile("shop", {});
  DbView* v = designed({"cust", "shop"});
  std::ofstream(path("taken.db")) << "x";
  std::ofstream(path("keyed.key")) << "x";
  DbHandle* const before = v->vw_files[0];
  const struct {
    const char* what;
    std::vector<Part> params;
    int password;  // the answer of the password prompt
    int message;   // 0: none shown
  } cases[] = {
      {"an unknown file", {T("nosuch"), T(path("copy")), B(0), B(0), B(0)}, 1, VDM_REPL_UNKNOWN},
      {"the name of another file of the view", {T("cust"), T(path("shop")), B(0), B(0), B(0)}, 1,
       VDM_DB_OPEN_ELSEWHERE},
      {"an own data file that exists", {T("cust"), T(path("taken")), B(0), B(0), B(0)}, 1, VDM_DATA_EXISTS},
      {"a cancelled password", {T("cust"), T(path("copy")), B(0), B(0), B(1), B(0)}, 0, 0},
      {"an own key file that exists", {T("cust"), T(path("keyed")), B(0), B(0), B(0)}, 1, VDM_KEY_FILE},
  };
  for (const auto& c : cases) {
    endPasswordAnswer = c.password;
    messagesClear();
    stream(c.params);
    EXPECT_EQ(vwReplicate(0, -1), 0) << c.what;
    EXPECT_EQ(errors(), c.message ? std::vector<int>{c.message} : std::vector<int>{}) << c.what;
    EXPECT_EQ(v->vw_files[0], before) << c.what;
    EXPECT_FALSE(fs::exists(path("copy.db"))) << c.what;
    EXPECT_FALSE(fs::exists(path("copy.key"))) << c.what;
    EXPECT_FALSE(fs::exists(path("keyed.db"))) << c.what;
    EXPECT_EQ(v->vw_filemarks[0] & VW_FM_REPLICATED, 0) << c.what;
  }
  EXPECT_EQ(folderBytes(dir.path)["keyed.key"], "x");
  // A database another handle shares.
  DbHandle* other = dbHandleShare(v->vw_files[0]);
  ASSERT_NE(other, nullptr);
  messagesClear();
  stream({T("cust"), T(path("copy")), B(0), B(0), B(0)});
  EXPECT_EQ(vwReplicate(0, -1), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_DB_IN_USE});
  dbHandleClose(other);
  memFree(&other);
  // Sub-choice 1 with an unknown item makes nothing; sub-choice 2 reads its two texts.
  const int items = v->vw_nitems;
  messagesClear();
  stream({B(1), T("nosuch"), T("copy"), B(0)});
  vwDesignDispatch(77);
  EXPECT_EQ(errors(), std::vector<int>{VDM_UNKNOWN_ITEM});
  EXPECT_EQ(v->vw_nitems, items);
  stream({B(2), T("a"), T("b"), B(99)});
  vwDesignDispatch(77);
  EXPECT_EQ(*cmdCursor, 99);
}

TEST_F(EndDesign, AReplicatedDatabaseIsMadeEmptyWhenTheDefinitionEnds) {
  custFile("cust", threeCustomers());
  DbView* v = designed({"cust"});
  ASSERT_EQ(place(v, 2, "[name]"), 1);
  ASSERT_EQ(place(v, 3, "[city]"), 1);
  const auto custBefore = folderBytes(dir.path);
  stream({T("cust"), T(path("copy")), B(0), B(0), B(0)});
  ASSERT_EQ(vwReplicate(0, -1), 1) << ::testing::PrintToString(errors());
  const int both = int{VW_FM_CREATED} | int{VW_FM_REPLICATED};
  EXPECT_EQ(v->vw_filemarks[0] & both, both);
  ASSERT_EQ(v->vw_files[0]->keyDefs != nullptr, true);
  EXPECT_EQ(v->vw_files[0]->keyDefs->suffixLength, 4);
  EXPECT_TRUE(fs::exists(path("copy.vws")));
  EXPECT_TRUE(fs::exists(path("copy.key")));

  // Replicating the new database again deletes its files.
  stream({T("copy"), T(path("again")), B(0), B(0), B(0)});
  ASSERT_EQ(vwReplicate(0, -1), 1) << ::testing::PrintToString(errors());
  for (const char* gone : {"copy.db", "copy.pix", "copy.vws", "copy.key"})
    EXPECT_FALSE(fs::exists(path(gone))) << gone;
  EXPECT_TRUE(fs::exists(path("again.key")));

  ASSERT_EQ(vwEndDefinitionRun(KEY_F10), 1) << ::testing::PrintToString(errors());
  vwClear(dbCurView);
  DbHandle* h = reopen("again");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->fileState->fieldCount, 3);
  EXPECT_EQ(h->fileState->recCount, 0);
  EXPECT_EQ(h->fileState->keyCount, 1);
  close(h);
  EXPECT_TRUE(fs::exists(path("again.vws")));
  // cust itself is as it was.
  auto now = folderBytes(dir.path);
  for (const auto& [name, bytes] : custBefore)
    if (name.rfind("cust", 0) == 0) {
      EXPECT_TRUE(now[name] == bytes) << name;
    }
}

// ---- Kit storage (the local engine)

TEST_F(EndDesign, KitDatabasesAreMadeRebuiltAndReplicated) {
  const DbKitCalls savedKit = dbKit;
  dbKit = isamKitCalls;  // the local kit engine, as the program wires it
  custFile("cust", threeCustomers());
  DbView* v = designed({"cust"});
  ASSERT_EQ(place(v, 2, "[name]"), 1);
  // A new kit database with a field.
  stream({T(path("parts")), B(0), B(1)});
  ASSERT_EQ(vwFileCreate(), 1) << ::testing::PrintToString(errors());
  EXPECT_EQ(v->vw_files[1]->fileState->storageKind, DB_STORE_KIT);
  ASSERT_EQ(newField(v, 4, "part", "parts"), 1) << ::testing::PrintToString(errors());
  v->vw_rels[0].vr_flags = 0;
  // cust replicated into the kit: its key takes 8-byte record addresses.
  stream({T("cust"), T(path("kcust")), B(0), B(1)});
  ASSERT_EQ(vwReplicate(0, -1), 1) << ::testing::PrintToString(errors());
  ASSERT_NE(v->vw_files[0]->keyDefs, nullptr);
  EXPECT_EQ(v->vw_files[0]->keyDefs->suffixLength, 8);
  ASSERT_EQ(vwEndDefinitionRun(KEY_F10), 1) << ::testing::PrintToString(errors());
  for (const char* made : {"parts.fdb", "parts.fky", "parts.vws", "kcust.fdb", "kcust.fky", "kcust.vws"})
    EXPECT_TRUE(fs::exists(path(made))) << made;
  EXPECT_EQ(dbCurView->vw_nfiles, 2);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // A kit database that changes is rebuilt with its records.
  DbHandle* k = dbViewHandle(dbCurView, 0);
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(storeNew(k, {"Zeta", "Lund", "7"}), 1);
  vwSetCurrent(dbCurView);
  vwDsg = VwDesigner{};
  vwDsg.file.handle = -1;
  stream({B(1), B(0), T(path("orders"))});
  ASSERT_EQ(vwDefineStart(), 1) << ::testing::PrintToString(errors());
  v = dbCurView;
  ASSERT_EQ(newField(v, 6, "mail", "kcust"), 1) << ::testing::PrintToString(errors());
  ASSERT_EQ(vwEndDefinitionRun(KEY_F10), 1) << ::testing::PrintToString(errors());
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  k = dbViewHandle(dbCurView, 0);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->fileState->fieldCount, 4);
  vwClear(dbCurView);
  fcBridgeReset();
  dbKit = savedKit;
}

// ---- The link sheet

class LinkSheet : public EndDesign {
 protected:
  char savedFolder[FILE_DIR_MAX] = {};
  OptRec* list = nullptr;
  void SetUp() override {
    EndDesign::SetUp();
    // The option definitions as installed, found in the program's folder.
    fs::copy_file(KORVE_SOURCE_ROOT "/resources/startup/dbopts.def", path("dbopts.def"),
                  fs::copy_options::overwrite_existing);
    std::memcpy(savedFolder, fileFolderTable[4], sizeof savedFolder);
    std::snprintf(fileFolderTable[4], FILE_DIR_MAX, "%s/", path("").c_str());
  }
  void TearDown() override {
    if (list) optListFree(list, nullptr);
    std::memcpy(fileFolderTable[4], savedFolder, sizeof savedFolder);
    EndDesign::TearDown();
  }
  void set(int key, const std::string& text) {
    OptRec* r = optFind(list, key);
    ASSERT_NE(r, nullptr) << key;
    memFree(&r->opt_text);
    r->opt_text = memStrDup(text.c_str());
  }
  void choose(int key, int value) {
    OptRec* r = optFind(list, key);
    ASSERT_NE(r, nullptr) << key;
    r->opt_value = static_cast<int16_t>(value);
  }
  // The view's files by name, in order.
  static std::vector<std::string> order(DbView* v) {
    std::vector<std::string> out;
    for (int i = 0; i < v->vw_nfiles; ++i) out.push_back(v->vw_files[i]->fileState->stem);
    return out;
  }
};

TEST_F(LinkSheet, OneBlockForEachFileAndNoneWithoutFiles) {
  custFile("cust", threeCustomers());
  custFile("shop", {});
  designed({});
  messagesClear();
  EXPECT_EQ(vwLinkSheet(), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_LINK_NO_FILES});
  vwEndDefinitionRun(KEY_ESCAPE);

  DbView* v = designed({"cust"});
  list = vwLinkSheetBuild(v);
  ASSERT_NE(list, nullptr) << ::testing::PrintToString(errors());
  for (int k = 1; k <= 7; ++k) EXPECT_NE(optFind(list, k), nullptr) << k;
  EXPECT_EQ(optFind(list, 8), nullptr);
  EXPECT_STREQ(optFind(list, 1)->opt_text, "cust");
  EXPECT_EQ(optFind(list, 2)->opt_value, 3);  // own files
  optListFree(list, nullptr);
  list = nullptr;
  vwEndDefinitionRun(KEY_ESCAPE);

  v = designed({"cust", "shop"});
  list = vwLinkSheetBuild(v);
  ASSERT_NE(list, nullptr);
  for (int k = 8; k <= 18; ++k) EXPECT_NE(optFind(list, k), nullptr) << k;
  EXPECT_EQ(optFind(list, 19), nullptr);
  EXPECT_STREQ(optFind(list, 8)->opt_text, "shop");
  EXPECT_EQ(optFind(list, 16)->opt_value, 2);  // not linked (as designed)
}

TEST_F(LinkSheet, ExchangingTwoNamesReordersTheFilesAndEveryReference) {
  custFile("cust", threeCustomers());
  custFile("shop", {});
  DbView* v = designed({"cust", "shop"});
  ASSERT_EQ(place(v, 2, "cust.name"), 1);
  ASSERT_EQ(place(v, 3, "shop.city"), 1);
  DbView* custSource = vwDsg.sources[0];
  list = vwLinkSheetBuild(v);
  ASSERT_NE(list, nullptr);
  set(1, "shop");
  set(8, "cust");
  ASSERT_EQ(vwLinkSheetApply(v, list), 0) << ::testing::PrintToString(errors());
  EXPECT_EQ(order(v), (std::vector<std::string>{"shop", "cust"}));
  EXPECT_EQ(v->vw_items[0].vi_fileslot, 1);  // NAME of cust
  EXPECT_EQ(v->vw_items[1].vi_fileslot, 0);  // CITY of shop
  EXPECT_EQ(vwDsg.sources[1], custSource);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
}

TEST_F(LinkSheet, RefusalsLeaveTheOrderAndTheRelations) {
  custFile("cust", threeCustomers());
  custFile("shop", {});
  custFile("twin", {});
  DbHandle* other = keyed("other", {{"CODE", DB_T_TEXT, 5}}, {});
  ASSERT_NE(other, nullptr);
  close(other);
  DbView* v = designed({"cust", "shop"});
  ASSERT_EQ(place(v, 2, "cust.name"), 1);
  ASSERT_EQ(place(v, 3, "shop.city"), 1);
  const struct {
    const char* what;
    std::vector<std::pair<int, std::string>> texts;
    std::vector<std::pair<int, int>> choices;
    int message;
  } cases[] = {
      {"the same database twice", {{8, "cust"}}, {}, VDM_LINK_TWICE},
      {"a link without its field", {{17, ""}, {18, "[name]"}}, {{16, 1}}, VDM_LINK_TARGET_NEEDED},
      {"a database of other fields", {{8, "other"}}, {}, VDM_LINK_OTHER_FIELDS},
      {"a new order and a new database at once", {{1, "shop"}, {8, "twin"}}, {}, VDM_LINK_TWO_STEPS},
      {"no such database", {{8, "nothing"}}, {}, VDM_LINK_NO_DB},
      {"an empty name", {{8, ""}}, {}, VDM_LINK_NAME_NEEDED},
  };
  for (const auto& c : cases) {
    list = vwLinkSheetBuild(v);
    ASSERT_NE(list, nullptr);
    for (const auto& [key, text] : c.texts) set(key, text);
    for (const auto& [key, value] : c.choices) choose(key, value);
    messagesClear();
    EXPECT_NE(vwLinkSheetApply(v, list), 0) << c.what;
    EXPECT_EQ(errors(), std::vector<int>{c.message}) << c.what;
    EXPECT_EQ(order(v), (std::vector<std::string>{"cust", "shop"})) << c.what;
    EXPECT_EQ(v->vw_rels[0].vr_flags, 0) << c.what;
    EXPECT_EQ(v->vw_rels[0].vr_linkitems, nullptr) << c.what;
    optListFree(list, nullptr);
    list = nullptr;
  }
  // The path of the database of other fields is named.
  list = vwLinkSheetBuild(v);
  set(8, "other");
  messagesClear();
  vwLinkSheetApply(v, list);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back().arg, path("other.db"));
  optListFree(list, nullptr);
  // A database of the same fields takes the place of shop.
  list = vwLinkSheetBuild(v);
  set(8, "twin");
  messagesClear();
  ASSERT_EQ(vwLinkSheetApply(v, list), 0) << ::testing::PrintToString(errors());
  EXPECT_EQ(order(v), (std::vector<std::string>{"cust", "twin"}));
}

TEST_F(LinkSheet, TheSheetRunsAndAnInvalidLinkOpensItOnceAtTheEnd) {
  custFile("cust", threeCustomers());
  custFile("shop", {});
  DbView* v = designed({"cust", "shop"});
  ASSERT_EQ(place(v, 2, "cust.name"), 1);
  ASSERT_EQ(place(v, 3, "shop.city"), 1);
  // The sheet on the screen: F10 keeps it as it is.
  keys() = {VK_F10};
  messagesClear();
  EXPECT_EQ(vwLinkSheet(), 1);
  EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());
  EXPECT_EQ(order(v), (std::vector<std::string>{"cust", "shop"}));
  // shop linked without its texts: the end opens the sheet once, and a link
  // still not valid keeps the session open.
  v->vw_rels[0].vr_flags = 1;
  static int opened;
  opened = 0;
  int (*kept)() = vwLinkSheetHook;
  vwLinkSheetHook = [] { return ++opened; };
  EXPECT_EQ(vwEndDefinitionRun(KEY_F10), 0);
  vwLinkSheetHook = kept;
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(dbCurView->vw_flags & DB_VIEW_DEFCOPY);
}

// ---- Kit storage on a server (the test PostgreSQL; skipped without it)

TEST_F(EndDesign, AKitDatabaseOnAServerIsMadeWhenTheDefinitionEnds) {
  PG_TEST_SERVER_OR_SKIP();
  const PgTestServer& pg = pgTestServer();
  const DbKitCalls savedKit = dbKit;
  dbKit = isamKitCalls;
  custFile("cust", threeCustomers());
  // The standard view of a server database lies in the current folder.
  char cwd[FILE_PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  DbView* v = designed({"cust"});
  ASSERT_EQ(place(v, 2, "[name]"), 1);
  stream({T("vwdsrv"), B(0), B(2), T(pg.server), T(pg.user), T(pg.password)});
  vwDsgUp.ask = [](const char*) { return 1; };  // log on with these texts without asking again
  ASSERT_EQ(vwFileCreate(), 1) << ::testing::PrintToString(errors());
  EXPECT_TRUE(v->vw_files[1]->fileState->onServer);
  ASSERT_EQ(newField(v, 4, "part", "vwdsrv"), 1) << ::testing::PrintToString(errors());
  v->vw_rels[0].vr_flags = 0;
  const int ended = vwEndDefinitionRun(KEY_F10);
  EXPECT_EQ(ended, 1) << ::testing::PrintToString(errors());
  if (ended) vwClear(dbCurView);
  // The database is on the server with its field.
  DbHandle* h = dbHandleCreate("vwdsrv", DB_STORE_KIT, 1);
  ASSERT_NE(h, nullptr);
  std::snprintf(h->fileState->serverName, sizeof h->fileState->serverName, "%s", pg.server.c_str());
  std::snprintf(h->fileState->userName, sizeof h->fileState->userName, "%s", pg.user.c_str());
  std::snprintf(h->fileState->password, sizeof h->fileState->password, "%s", pg.password.c_str());
  h->fileState->logonQuiet = 1;
  EXPECT_EQ(dbDefRead(h, FM_RW_SHARED, nullptr), 0);
  EXPECT_EQ(h->fileState->fieldCount, 1);
  dbHandleDiscard(h);
  memFree(&h);
  EXPECT_EQ(chdir(cwd), 0);
  fcBridgeReset();
  dbKit = savedKit;
}

// A server database of an earlier session with records gets a field: the end
// rebuilds it on the server under its temporary name, moves the old one to a
// backup name and the rebuilt one into its place through the kit, and then
// removes the backup. The database keeps its name and records, the new field
// empty; only its own files are left on the server.
TEST_F(EndDesign, AChangedServerDatabaseIsRebuiltAndRenamedOnTheServer) {
  PG_TEST_SERVER_OR_SKIP();
  const PgTestServer& pg = pgTestServer();
  const DbKitCalls savedKit = dbKit;
  dbKit = isamKitCalls;
  custFile("cust", threeCustomers());
  char cwd[FILE_PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  auto serverHandle = [&](const char* name) {
    DbHandle* h = dbHandleCreate(name, DB_STORE_KIT, 1);
    if (!h) return h;
    std::snprintf(h->fileState->serverName, sizeof h->fileState->serverName, "%s", pg.server.c_str());
    std::snprintf(h->fileState->userName, sizeof h->fileState->userName, "%s", pg.user.c_str());
    std::snprintf(h->fileState->password, sizeof h->fileState->password, "%s", pg.password.c_str());
    h->fileState->logonQuiet = 1;
    return h;
  };
  auto serverFiles = [] {
    return pgTestQuery("SELECT string_agg(convert_from(path, 'UTF8'), ' ' ORDER BY path) FROM kit_files "
                       "WHERE convert_from(path, 'UTF8') LIKE '%vwdren%'");
  };
  // The first session makes the database on the server with one field.
  DbView* v = designed({"cust"});
  ASSERT_EQ(place(v, 2, "[name]"), 1);
  stream({T("vwdren"), B(0), B(2), T(pg.server), T(pg.user), T(pg.password)});
  vwDsgUp.ask = [](const char*) { return 1; };
  ASSERT_EQ(vwFileCreate(), 1) << ::testing::PrintToString(errors());
  ASSERT_EQ(newField(v, 4, "part", "vwdren"), 1) << ::testing::PrintToString(errors());
  v->vw_rels[0].vr_flags = 0;
  ASSERT_EQ(vwEndDefinitionRun(KEY_F10), 1) << ::testing::PrintToString(errors());
  vwClear(dbCurView);
  const std::string before = serverFiles();
  // Two records stored on the server.
  DbHandle* h = serverHandle("vwdren");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(dbDefRead(h, FM_RW_SHARED, nullptr), 0);
  ASSERT_EQ(storeNew(h, {"bolt"}), 1);
  ASSERT_EQ(storeNew(h, {"nut"}), 1);
  dbHandleClose(h);
  memFree(&h);
  // The second session (a new view of the same name) adds a field to it;
  // the view file asks for the password the standard view does not keep.
  fs::remove(path("orders.vw"));
  type(std::string("\r") + pg.password + "\r");
  v = designed({"vwdren"});
  ASSERT_EQ(v->vw_nfiles, 1) << ::testing::PrintToString(errors());
  ASSERT_TRUE(v->vw_files[0]->fileState->onServer);
  ASSERT_EQ(place(v, 2, "[part]"), 1) << ::testing::PrintToString(errors());
  ASSERT_EQ(newField(v, 4, "size", "vwdren"), 1) << ::testing::PrintToString(errors());
  const int ended = vwEndDefinitionRun(KEY_F10);
  EXPECT_EQ(ended, 1) << ::testing::PrintToString(errors());
  if (ended) vwClear(dbCurView);
  EXPECT_EQ(serverFiles(), before);
  h = serverHandle("vwdren");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(dbDefRead(h, FM_RW_SHARED, nullptr), 0);
  EXPECT_EQ(h->fileState->fieldCount, 2);
  std::vector<std::string> parts;
  for (int32_t r = 1; r <= 2 && h->fileState->fieldCount == 2 && readRec(h, r) == 1; ++r) {
    parts.push_back(textOf(h, 0));
    EXPECT_EQ(textOf(h, 1), "");
  }
  EXPECT_EQ(parts, (std::vector<std::string>{"bolt", "nut"}));
  dbHandleDiscard(h);
  memFree(&h);
  EXPECT_EQ(serverFiles(), "");
  EXPECT_EQ(chdir(cwd), 0);
  fcBridgeReset();
  dbKit = savedKit;
}

TEST_F(LinkSheet, ANameGivenByAnExpressionIsWorkedOutAndShownAgain) {
  custFile("cust", threeCustomers());
  custFile("shop", {});
  DbView* v = designed({"cust", "shop"});
  ASSERT_EQ(place(v, 2, "cust.name"), 1);
  ASSERT_EQ(place(v, 3, "shop.city"), 1);
  DbHandle* const shop = v->vw_files[1];
  list = vwLinkSheetBuild(v);
  ASSERT_NE(list, nullptr);
  set(8, "=\"sh\"|\"op\"");
  ASSERT_EQ(vwLinkSheetApply(v, list), 0) << ::testing::PrintToString(errors());
  EXPECT_EQ(order(v), (std::vector<std::string>{"cust", "shop"}));
  EXPECT_EQ(v->vw_files[1], shop);
  optListFree(list, nullptr);
  list = vwLinkSheetBuild(v);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(optFind(list, 8)->opt_text, "=\"sh\"|\"op\"");
  // A storage given by an expression: the database is opened afresh and takes
  // the slot, its fields being the same.
  choose(9, 4);
  set(10, "=1");
  ASSERT_EQ(vwLinkSheetApply(v, list), 0) << ::testing::PrintToString(errors());
  EXPECT_EQ(order(v), (std::vector<std::string>{"cust", "shop"}));
  EXPECT_NE(v->vw_files[1], shop);
  optListFree(list, nullptr);
  // An expression that does not work out refuses (the evaluator reports it).
  list = vwLinkSheetBuild(v);
  set(8, "=1+");
  EXPECT_EQ(vwLinkSheetApply(v, list), 8);
  EXPECT_EQ(order(v), (std::vector<std::string>{"cust", "shop"}));
}

}  // namespace
