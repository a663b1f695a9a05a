// The view designer's foundations: the helpers (colour pairs, placements in
// canvas order, free room, jump references, the link check), the item-name
// rules, opening a view for definition from a command stream, the files of a
// designed view (loading, adding, creating) and the session's dispatcher and
// keys. The whole session from the menu runs in tests/e2e/view_design_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "../commands/screen_support.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/commands/dbsetup.h"
#include "db/views/dbwindow.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/design/vwdesign.h"
#include "db/views/vwaccess.h"
#include "db/views/vwtable.h"
#include "core/msg.h"
#include "platform/scr.h"
#include "db/storage/dblocks.h"
#include "db/views/vwentry.h"
#include "db/design/vwdband.h"
#include "db/views/vwfile.h"
#include "db/views/vwstd.h"
#include "lang/commands/cmd.h"
#include "platform/scrollbar.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"
#include "tools/resbuild/tree.h"
#include "design_stream.h"
#include "../views/view_support.h"

namespace {

int designBuildName(const char* text, int folder, const char* ext, void* f) {
  return fileBuildName(text, folder, ext, static_cast<FileRec*>(f)) ? 1 : 0;
}
int designNoStatus(int, int) { return 1; }

std::vector<int> designBoxes;
std::vector<std::string> designBoxTexts;
std::vector<int> designAsked;
int designPasswordAnswer = 1;

class Designer : public ViewTest, public DesignStream {
 protected:
  decltype(cmdHooks.buildFileName) savedBuild = nullptr;
  int16_t savedWinCount = 0;
  void SetUp() override {
    ViewTest::SetUp();
    savedBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = designBuildName;
    dbUp.statusLine = designNoStatus;
    dbUp.msgBox = [](int number) { designBoxes.push_back(number); };
    dbUp.msgBoxText = [](const char* t) { designBoxTexts.push_back(t); };
    designBoxes.clear();
    designBoxTexts.clear();
    designAsked.clear();
    designPasswordAnswer = 1;
    vwDesignUpcallsReset();
    vwDsgUp.passwordNew = [](CipherCtx* c) {
      if (!designPasswordAnswer) return 0;
      std::memset(c->key, 7, sizeof c->key);
      std::memset(c->salt, 3, sizeof c->salt);
      c->method = 1;
      return 1;
    };
    vwDsgUp.lineAsk = [](int msg, const char*, int) {
      designAsked.push_back(msg);
      return 0;
    };
    vwDsg = VwDesigner{};
    vwDsg.file.handle = -1;
    vwDsg.frameBit = DB_VIEW_FRAMED;
    savedWinCount = dbWinCount;
    dbWinCount = 1;
  }
  void TearDown() override {
    vwDesignTablesFree(dbCurView);
    fileClose(&vwDsg.file);
    // Painting made scroll bars for the windows; they go before the windows.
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
    memFree(&dbZoomSave);
    dbWinCount = savedWinCount;
    cmdCursor = nullptr;
    cmdHooks.buildFileName = savedBuild;
    vwDesignUpcallsReset();
    ViewTest::TearDown();
  }
  // The database "cust" (CODE 10, NAME 20, keyed by CODE) and its standard view.
  void cust(const std::string& name = "cust", bool standard = true) {
    DbHandle* h = keyed(name, {{"CODE", DB_T_TEXT, 10}, {"NAME", DB_T_TEXT, 20}}, {{{0, 10}}});
    ASSERT_NE(h, nullptr);
    if (standard) {
      DbView* v = vwAlloc(nullptr);
      FileRec f{};
      f.handle = -1;
      ASSERT_TRUE(fileBuildName(path(name + ".vws").c_str(), 0, "", &f));
      ASSERT_TRUE(fileCreate(&f));
      ASSERT_GT(vwBuildStandard(v, h, &f, nullptr), 0);
      DbViewWindow* w = v->vw_window;
      v->vw_window = nullptr;
      memFree(&w);
      vwFree(v);
    }
    close(h);
  }
  // The current view: a new empty one with a window.
  DbView* start() {
    DbView* v = view();
    EXPECT_EQ(vwSetCurrent(v), 1);
    return v;
  }
  // Opens a new view "orders" for definition: 1 when ready.
  int defineNew(const std::string& name = "orders") {
    stream({B(0), T(path(name)), B(0), B(0)});
    return vwDefineStart();
  }
};

// ---- Helpers -----------------------------------------------------------------------

TEST_F(Designer, HelperCases) {
  // Colour pairs: foreground in the low nibble; anything but digits and the comma ignored.
  const struct {
    const char* text;
    int want;
  } pairs[] = {{"7,1", 0x17}, {"15,1", 0x1F}, {"16,0", 0x8000}, {"", 0}, {"x7,1y", 0x17}, {"0,15", 0xF0}};
  for (const auto& c : pairs) EXPECT_EQ(vwColourPair(c.text), c.want) << c.text;

  DbView* v = start();
  v->vw_rightcol = 80;
  // A placement with the same top-left cell goes after the one there; the
  // items that pointed past it move with it.
  const int a = addPos(v, 2);
  v->vw_pos[a] = DbViewPos{2, 5, 2, 9, 0, DB_POS_ITEM, 0};
  v->vw_pos[a + 1] = DbViewPos{4, 1, 4, 3, 1, DB_POS_ITEM, 0};
  DbViewItem* i0 = newItem(v);
  i0->vi_pos = 0;
  DbViewItem* i1 = newItem(v);
  i1->vi_pos = 1;
  DbViewPos same{2, 5, 2, 6, 2, DB_POS_TEXT, 0};
  EXPECT_EQ(vwPosInsert(v, &same), 1);
  EXPECT_EQ(v->vw_npos, 3);
  EXPECT_EQ(v->vw_pos[1].vp_kind, DB_POS_TEXT);
  EXPECT_EQ(v->vw_items[0].vi_pos, 0);
  EXPECT_EQ(v->vw_items[1].vi_pos, 2);
  DbViewPos first{1, 1, 1, 1, 0, DB_POS_TEXT, 0};
  EXPECT_EQ(vwPosInsert(v, &first), 0);

  // Free room: nothing below the last placement leaves the whole canvas.
  int row = 0, col = 0;
  vwFreeSpace(v, &row, &col, 3, 0);
  EXPECT_EQ(row, VW_CANVAS_ROWS);
  // Below the first item the one at row 4 limits the rows.
  vwFreeSpace(v, &row, &col, 1, 0);
  EXPECT_EQ(row, VW_CANVAS_ROWS);  // row 4 starts at column 1..3, not under columns 5..9
  v->vw_currow = 3;
  v->vw_curcol = 2;
  vwFreeSpace(v, &row, &col, -1, 0);
  EXPECT_EQ(row, 3);  // the item at row 4 shares column 2

  // The cursor cell finds the placement it lies on.
  v->vw_currow = 4;
  v->vw_curcol = 2;
  EXPECT_EQ(vwPosAtCursor(v, 0, 0, 0), 3);
  v->vw_curcol = 20;
  EXPECT_EQ(vwPosAtCursor(v, 0, 0, 0), -1);
}

TEST_F(Designer, JumpReferencesBecomeNamesAndIndexesAgain) {
  DbView* v = start();
  for (int i = 0; i < 6; ++i) {
    DbViewItem* it = newItem(v);
    itemText(it, {"item" + std::to_string(i), "", "", "", "", {}});
  }
  DbViewItem& it = v->vw_items[0];
  it.vi_calc = static_cast<DbItemCalc*>(memAllocZero(sizeof(DbItemCalc)));
  it.vi_calc->ic_ncond = 1;
  it.vi_calc->ic_conds = static_cast<DbItemCond*>(memAllocZero(sizeof(DbItemCond)));
  it.vi_calc->ic_conds[0].ic_kind = 2;
  it.vi_calc->ic_conds[0].ic_arg.item = 5;
  ASSERT_EQ(vwCondRefs(v, 0), 1);
  EXPECT_STREQ(it.vi_calc->ic_conds[0].ic_arg.text, "[item5]");
  ASSERT_EQ(vwCondRefs(v, 1), 1);
  EXPECT_EQ(it.vi_calc->ic_conds[0].ic_arg.item, 5);
  // A name no item has stops the conversion with 2230.
  ASSERT_EQ(vwCondRefs(v, 0), 1);
  char* text = it.vi_calc->ic_conds[0].ic_arg.text;
  std::strcpy(text, "[gone]");
  messagesClear();
  EXPECT_EQ(vwCondRefs(v, 1), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_JUMP_TARGET});
  memFree(&it.vi_calc->ic_conds[0].ic_arg.text);
}

TEST_F(Designer, ALinkItemOfAFileShownInATableIsRefused) {
  ASSERT_NO_FATAL_FAILURE(cust("cust", false));
  ASSERT_NO_FATAL_FAILURE(cust("orders", false));
  int r = 0;
  DbHandle* orders = open("orders", FM_RW_SHARED, &r);
  DbHandle* c = open("cust", FM_RW_SHARED, &r);
  ASSERT_TRUE(orders && c);
  DbView* v = start();
  ASSERT_EQ(vwAddFileSlot(v, orders), 1);
  ASSERT_EQ(vwAddFileSlot(v, c), 1);
  close(orders);
  close(c);
  const int p = addPos(v, 1);
  v->vw_pos[p] = DbViewPos{1, 1, 1, 10, 0, DB_POS_ITEM, 0};
  fieldItem(v, 0, 0, p);
  ASSERT_EQ(vwItemNameIndex(v), 1);
  relations(v);
  link(v, 1, {0}, 1, 0);
  v->vw_rels[0].vr_linklabel = static_cast<char*>(memAllocZero(8));
  std::strcpy(v->vw_rels[0].vr_linklabel, "[CODE]");
  // Valid while the orders file shows as a form.
  messagesClear();
  EXPECT_EQ(vwLinkCheck(v, v->vw_rels, 0), 0) << (errors().empty() ? 0 : errors()[0]);
  DbViewTable* t = newTable(v);
  t->vt_fileslot = 0;
  messagesClear();
  EXPECT_EQ(vwLinkCheck(v, v->vw_rels, 0), 6);
  EXPECT_EQ(errors(), std::vector<int>{VDM_LINK_TABLE});
  // No relation array at all.
  messagesClear();
  EXPECT_EQ(vwLinkCheck(v, nullptr, 0), -1);
  memFree(&v->vw_rels[0].vr_linklabel);
}

// ---- Item names --------------------------------------------------------------------

TEST_F(Designer, NameRules) {
  const struct {
    const char* text;
    int strict;
    int want;
    int box;          // a message box by number, or 0
    const char* at;   // the text of the box shown by text, or null
  } cases[] = {
      {"abcde1", 1, 1, 0, nullptr},
      {"abcde.", 1, 0, 0, "6"},
      {"1abc", 0, 0, VDM_BAD_FIRST, nullptr},
      {"ab[c", 0, 0, 0, "3"},
      {"ab c", 1, 0, 0, "3"},
      {"", 1, 1, 0, nullptr},
  };
  for (const auto& c : cases) {
    designBoxes.clear();
    designBoxTexts.clear();
    EXPECT_EQ(vwNameCharsValid(c.text, c.strict), c.want) << c.text;
    if (c.box) {
      EXPECT_EQ(designBoxes, std::vector<int>{c.box}) << c.text;
    }
    if (c.at) {
      ASSERT_EQ(designBoxTexts.size(), 1u) << c.text;
      EXPECT_NE(designBoxTexts[0].find(c.at), std::string::npos) << designBoxTexts[0];
    }
  }

  DbView* v = start();
  DbViewItem* taken = newItem(v);
  itemText(taken, {"Name", "", "", "", "", {}});
  DbViewItem* field = newItem(v);
  field->vi_flags = DB_ITEM_FIELD;
  DbViewItem* variable = newItem(v);
  // A database field named like another item asks for another name (1280);
  // a variable item is refused with 2201; letter case makes no difference.
  char name[32];
  std::strcpy(name, "NAME  ");
  messagesClear();
  EXPECT_EQ(vwItemNameCheck(v, &v->vw_items[1], 1, name), 0);  // the prompt answered Escape
  EXPECT_EQ(designAsked, std::vector<int>{VDM_NEW_NAME});
  EXPECT_STREQ(name, "NAME");
  std::strcpy(name, "name");
  EXPECT_EQ(vwItemNameCheck(v, &v->vw_items[2], 1, name), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_ITEM_TAKEN});
  std::strcpy(name, "other");
  EXPECT_EQ(vwItemNameCheck(v, &v->vw_items[2], 1, name), 1);
  (void)field;
  (void)variable;
}

// ---- Opening a view for definition ---------------------------------------------------

TEST_F(Designer, OpeningRefusalsChangeNothing) {
  DbView* v = start();
  // A new view named like the default name, an existing view file.
  messagesClear();
  stream({B(0), T(text(VDM_UNNAMED)), B(0), B(0)});
  EXPECT_EQ(vwDefineStart(), 0);
  FILE* f = std::fopen(path("orders.vw").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  stream({B(0), T(path("orders")), B(0), B(0)});
  EXPECT_EQ(vwDefineStart(), 0);
  // A view whose parts another window shares.
  DbView* shared = view();
  std::snprintf(shared->vw_name, sizeof shared->vw_name, "%s", path("shared.vw").c_str());
  shared->vw_flags |= DB_VIEW_SHARED;
  stream({B(1), B(0), T(path("shared"))});
  EXPECT_EQ(vwDefineStart(), 0);
  EXPECT_EQ(errors(), (std::vector<int>{VDM_BAD_NAME, VDM_VIEW_EXISTS, VDM_SHARED}));
  EXPECT_EQ(dbCurView, v);
  EXPECT_FALSE(shared->vw_flags & DB_VIEW_DEFCOPY);
  // A cancelled password: no new view stays; the session deletes the file.
  designPasswordAnswer = 0;
  messagesClear();
  stream({B(0), T(path("fresh")), B(0), B(1)});
  EXPECT_EQ(vwDefineStart(), 0);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(dbCurView, v);
  EXPECT_EQ(vwDsg.created, 1);
  int views = 0;
  for (DbView* o = dbViewList; o; o = o->vw_next) ++views;
  EXPECT_EQ(views, 2);
}

TEST_F(Designer, ANewViewGetsSpareItemsAndTheFullCanvas) {
  ASSERT_NO_FATAL_FAILURE(cust());
  start();
  // Started from the standard view of cust: marked changed, a definition copy.
  stream({B(0), T(path("orders")), B(1), B(1), T(path("cust")), B(1)});
  ASSERT_EQ(vwDefineStart(), 1) << (errors().empty() ? 0 : errors()[0]);
  DbView* v = dbCurView;
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_DEFCOPY);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_PROTECTED);  // the new password asked for
  EXPECT_EQ(std::string(v->vw_name), path("orders.vw"));
  EXPECT_EQ(vwDsg.itemCap, v->vw_nitems + VW_ITEM_SPARE);
  EXPECT_EQ(v->vw_nitems, 2);
  EXPECT_EQ(v->vw_rows, VW_CANVAS_ROWS);
  EXPECT_EQ(v->vw_cols, VW_CANVAS_COLS);
  ASSERT_EQ(v->vw_nfiles, 1);
  ASSERT_NE(vwDsg.sources, nullptr);
  ASSERT_NE(vwDsg.sources[0], nullptr);
  EXPECT_EQ(vwDsg.sources[0]->vw_files[0], v->vw_files[0]);  // the source view shares the slot's handle
  EXPECT_TRUE(std::filesystem::exists(path("orders.vw")));
}

// A view shown in a window behind a zoomed one: for the session the zoom
// passes to the designed view's window and the other window gets its own
// rectangle back; once un-zoomed both windows are where they were. An opening
// that fails passes the zoom back.
TEST_F(Designer, AViewBehindAZoomedWindowTakesTheZoomOver) {
  ASSERT_NO_FATAL_FAILURE(cust());
  DbView* a = start();
  DbView* v = view();
  auto readCust = [&] {
    std::snprintf(v->vw_name, sizeof v->vw_name, "%s", path("cust.vws").c_str());
    ASSERT_EQ(vwReadFile(v, nullptr, 0), 1);
    v->vw_flags |= DB_VIEW_FRAMED;
  };
  ASSERT_NO_FATAL_FAILURE(readCust());
  // Window 1 above, window 2 below.
  const int mid = (ScreenLayout[LAY_FIRST_ROW] + ScreenLayout[LAY_LAST_ROW]) / 2;
  a->vw_window->ww_bottom = static_cast<int16_t>(mid - 1);
  v->vw_window->ww_top = static_cast<int16_t>(mid + 1);
  v->vw_window->ww_frame = 2;
  vwFitWindow(a);
  vwFitWindow(v);
  using Rect = std::vector<int>;
  auto rect = [](const DbViewWindow* w) { return Rect{w->ww_top, w->ww_bottom, w->ww_left, w->ww_right, w->ww_frame}; };
  const Rect above = rect(a->vw_window), below = rect(v->vw_window);
  dbWinCount = 2;
  ASSERT_EQ(dbZoom(0), 1);
  const Rect full = rect(a->vw_window);
  Rect fullBelow = full;
  fullBelow[4] = 2;

  // The opening fails (its file is away): the zoom stays with window 1.
  std::filesystem::rename(path("cust.vws"), path("away.vws"));
  stream({B(1), B(1), T(path("cust"))});
  EXPECT_EQ(vwDefineStart(), 0);
  EXPECT_EQ(dbCurView, a);
  EXPECT_EQ(rect(a->vw_window), full);
  EXPECT_EQ(rect(dbZoomSave), above);
  EXPECT_EQ(rect(v->vw_window), below);
  std::filesystem::rename(path("away.vws"), path("cust.vws"));
  ASSERT_NO_FATAL_FAILURE(readCust());

  // A whole session, left with Escape.
  messagesClear();
  stream({B(1), B(1), T(path("cust"))});
  EXPECT_EQ(vwDesignSession(55), 1);
  EXPECT_TRUE(errors().empty()) << errors()[0];
  ASSERT_EQ(dbCurView, v);
  EXPECT_EQ(std::string(v->vw_name), path("cust.vws"));
  EXPECT_FALSE(v->vw_flags & DB_VIEW_DEFCOPY);
  ASSERT_NE(dbZoomSave, nullptr);
  EXPECT_EQ(rect(v->vw_window), fullBelow);
  EXPECT_EQ(rect(a->vw_window), above);
  EXPECT_EQ(rect(dbZoomSave), below);
  ASSERT_EQ(dbZoom(0), 1);
  EXPECT_EQ(rect(a->vw_window), above);
  EXPECT_EQ(rect(v->vw_window), below);
}

// ---- Files of the designed view ------------------------------------------------------

TEST_F(Designer, AddingFilesMakesRelations) {
  ASSERT_NO_FATAL_FAILURE(cust("cust"));
  ASSERT_NO_FATAL_FAILURE(cust("parts"));
  ASSERT_NO_FATAL_FAILURE(cust("stock"));
  start();
  ASSERT_EQ(defineNew(), 1);
  DbView* v = dbCurView;
  stream({T(path("cust"))});
  ASSERT_EQ(vwFileAdd(), 1) << (errors().empty() ? 0 : errors()[0]);
  EXPECT_EQ(v->vw_nfiles, 1);
  EXPECT_EQ(v->vw_rels, nullptr);
  // The same database in other letters is in the view already.
  messagesClear();
  stream({T(path("CUST"))});
  EXPECT_EQ(vwFileAdd(), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_FILE_IN_VIEW});
  EXPECT_EQ(v->vw_nfiles, 1);
  stream({T(path("parts"))});
  ASSERT_EQ(vwFileAdd(), 1);
  ASSERT_NE(v->vw_rels, nullptr);
  EXPECT_EQ(v->vw_rels[0].vr_flags, 1);
  stream({T(path("stock"))});
  ASSERT_EQ(vwFileAdd(), 1);
  EXPECT_EQ(v->vw_nfiles, 3);
  EXPECT_EQ(v->vw_rels[1].vr_flags, 1);
  EXPECT_EQ(vwDsg.curSlot, 2);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
  // A database without a standard view cannot be added.
  ASSERT_NO_FATAL_FAILURE(cust("bare", false));
  messagesClear();
  stream({T(path("bare"))});
  EXPECT_EQ(vwFileAdd(), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_NO_STD_VIEW});
  EXPECT_EQ(v->vw_nfiles, 3);
  EXPECT_EQ(vwDsg.curSlot, 2);
  // Nothing is added while a standard view is designed.
  vwDsg.stdView = 1;
  messagesClear();
  stream({T(path("bare"))});
  EXPECT_EQ(vwFileAdd(), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_STD_NO_FILES});
}

TEST_F(Designer, AFileWithoutItsStandardViewIsMarkedAtStart) {
  ASSERT_NO_FATAL_FAILURE(cust("cust", false));
  int r = 0;
  DbHandle* h = open("cust", FM_RW_SHARED, &r);
  ASSERT_NE(h, nullptr);
  DbView* v = start();
  ASSERT_EQ(vwAddFileSlot(v, h), 1);
  close(h);
  std::snprintf(v->vw_name, sizeof v->vw_name, "%s", path("plain.vw").c_str());
  ASSERT_GT(vwWriteFile(v, nullptr, 0), 0);
  freeAll();
  start();
  stream({B(1), B(0), T(path("plain"))});
  ASSERT_EQ(vwDefineStart(), 1) << (errors().empty() ? 0 : errors()[0]);
  ASSERT_EQ(dbCurView->vw_nfiles, 1);
  EXPECT_EQ(dbCurView->vw_filemarks[0] & VW_FM_NO_SOURCE, VW_FM_NO_SOURCE);
  EXPECT_EQ(vwDsg.sources[0], nullptr);
}

TEST_F(Designer, CreatingFilesRefusesAnExistingDataFileAndCleansUpACancel) {
  start();
  ASSERT_EQ(defineNew(), 1);
  DbView* v = dbCurView;
  FILE* f = std::fopen(path("taken.db").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  messagesClear();
  stream({T(path("taken")), B(0), B(0), B(0)});
  EXPECT_EQ(vwFileCreate(), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_DATA_EXISTS});
  EXPECT_EQ(v->vw_nfiles, 0);
  // A cancelled password removes the data and picture files made.
  designPasswordAnswer = 0;
  messagesClear();
  stream({T(path("fresh")), B(0), B(0), B(1), B(1)});
  EXPECT_EQ(vwFileCreate(), 0);
  EXPECT_TRUE(errors().empty());
  EXPECT_FALSE(std::filesystem::exists(path("fresh.db")));
  EXPECT_FALSE(std::filesystem::exists(path("fresh.pix")));
  EXPECT_EQ(v->vw_nfiles, 0);
  // A kit data file that exists is refused the same way.
  std::fclose(std::fopen(path("kit.fdb").c_str(), "w"));
  messagesClear();
  stream({T(path("kit")), B(0), B(1)});
  EXPECT_EQ(vwFileCreate(), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_DATA_EXISTS});
  EXPECT_EQ(v->vw_nfiles, 0);
  // An own database with a picture file.
  designPasswordAnswer = 1;
  messagesClear();
  stream({T(path("fresh")), B(0), B(0), B(0)});
  ASSERT_EQ(vwFileCreate(), 1) << (errors().empty() ? 0 : errors()[0]);
  EXPECT_EQ(v->vw_nfiles, 1);
  EXPECT_EQ(v->vw_filemarks[0], VW_FM_CREATED);
  EXPECT_TRUE(std::filesystem::exists(path("fresh.db")));
  EXPECT_TRUE(std::filesystem::exists(path("fresh.pix")));
  EXPECT_TRUE(std::filesystem::exists(path("fresh.vws")));
  ASSERT_NE(vwDsg.sources[0], nullptr);
  EXPECT_EQ(vwDsg.sources[0]->vw_ntables, 1);
}

// A database made on a server asks whether it logs on with the texts given
// from now on (yes) or asks for them at each log-on (no, Escape); one made
// locally asks nothing.
int logonAskAnswer = 1, logonAskCount = 0;

TEST_F(Designer, ADatabaseMadeOnAServerAsksWhetherItKeepsItsLogOn) {
  start();
  ASSERT_EQ(defineNew(), 1);
  DbView* v = dbCurView;
  // A server database's standard view lies in the current folder.
  char cwd[FILE_PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  vwDsgUp.ask = [](const char*) { return ++logonAskCount, logonAskAnswer; };
  struct Case {
    const char* name;
    int storage, answer, asked, quiet;
  } cases[] = {{"srvyes", 2, 1, 1, 1}, {"srvno", 2, 2, 1, 0}, {"srvesc", 2, 0, 1, 0}, {"local", 1, 2, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logonAskAnswer = c.answer;
    logonAskCount = 0;
    messagesClear();
    if (c.storage == 2) stream({T(c.name), B(0), B(2), T("127.0.0.1:1"), T("me"), T("secret")});
    else stream({T(path(c.name)), B(0), B(1)});
    ASSERT_EQ(vwFileCreate(), 1) << (errors().empty() ? 0 : errors()[0]);
    const DbFileState* fs = v->vw_files[v->vw_nfiles - 1]->fileState;
    EXPECT_EQ(logonAskCount, c.asked);
    EXPECT_EQ(fs->logonQuiet, c.quiet);
    if (c.storage == 2) {
      EXPECT_STREQ(fs->userName, "me");
      EXPECT_STREQ(fs->password, "secret");
    }
  }
  EXPECT_EQ(chdir(cwd), 0);
}

// ---- The session's dispatcher and keys -----------------------------------------------

TEST_F(Designer, DispatcherAndKeys) {
  start();
  ASSERT_EQ(defineNew(), 1);
  DbView* v = dbCurView;
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
  // Group 73 with sub-choice 12 does nothing.
  messagesClear();
  stream({B(12)});
  vwDesignDispatch(73);
  EXPECT_TRUE(errors().empty());
  EXPECT_FALSE(v->vw_flags & DB_VIEW_CHANGED);
  // An unknown item name.
  stream({B(1), B(4), T("nothing"), B(0)});
  vwDesignDispatch(72);
  EXPECT_EQ(errors(), std::vector<int>{VDM_UNKNOWN_ITEM});
  // The procedure name is set and cleared, each a change.
  stream({B(2), T("proc")});
  vwDesignDispatch(70);
  EXPECT_STREQ(v->vw_procname, "proc");
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
  stream({B(1), B(9)});
  vwDesignDispatch(72);
  EXPECT_STREQ(v->vw_procname, "");
  // A row registered for a group runs with the item found by name.
  static int seen = -2;
  vwDesignRows[73 - VW_DSG_FIRST][3] = [](int, int item) {
    seen = item;
    return 1;
  };
  DbViewItem* it = newItem(v);
  itemText(it, {"qty", "", "", "", "", {}});
  stream({B(3), T("[QTY]")});
  vwDesignDispatch(73);
  vwDesignRows[73 - VW_DSG_FIRST][3] = nullptr;
  EXPECT_EQ(seen, v->vw_nitems - 1);
  // F9 with an empty last command gives an empty command line to run.
  std::memset(CmdHistory.last, 0, sizeof CmdHistory.last);
  std::strcpy(cmdLineBuffer, "left over");
  EXPECT_EQ(vwDesignKey(323), 2);
  EXPECT_STREQ(cmdLineBuffer, "");
  // Alt+X cancelled with Escape runs nothing.
  keys().push_back(763);
  EXPECT_EQ(vwDesignKey(301), 0);
  // Cursor keys move the designer cursor; the status shows row and column.
  dbUp.statusLine = vwDesignStatus;
  EXPECT_EQ(vwDesignKey(336), 6);
  EXPECT_EQ(vwDesignKey(336), 6);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(vwDesignKey(333), 6);
  EXPECT_EQ(v->vw_currow, 3);
  EXPECT_EQ(v->vw_curcol, 4);
  const std::string menu = DbScreenTest::rowText(24);
  EXPECT_NE(menu.find(text(VDM_ROW_LABEL) + "3"), std::string::npos) << menu;
  EXPECT_NE(menu.find(text(VDM_MENU_FORM)), std::string::npos) << menu;
  // The placeholder of an item is its width in underscores.
  EXPECT_STREQ(vwDesignPlaceholder(v, v->vw_nitems - 1, 4), "____");
}

TEST_F(Designer, AMissingOverlayEndsTheSessionAtOnce) {
  DbView* v = start();
  ovSetModule(nullptr);
  auto* savedStatus = dbUp.statusLine;
  auto* savedFormat = dbItemFormatHook;
  messagesClear();
  stream({B(0), T(path("orders")), B(0), B(0)});
  EXPECT_EQ(vwDesignSession(55), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_NO_OVERLAY});
  EXPECT_EQ(dbCurView, v);
  EXPECT_EQ(dbUp.statusLine, savedStatus);
  EXPECT_EQ(dbItemFormatHook, savedFormat);
  EXPECT_FALSE(std::filesystem::exists(path("orders.vw")));
}

// Every designer word and the define command compile to the bytes their
// test lines give, in the database's own mode; each designer terminal has one.
TEST_F(Designer, TheCommandWordsCompileToTheirBytes) {
  for (const char* name : {"design.tree", "data.tree"}) {
    SCOPED_TRACE(name);
    TreeBuilt built;
    std::vector<std::string> problems;
    ASSERT_TRUE(treeBuildFile((std::string(KORVE_SOURCE_ROOT "/resources/trees/") + name).c_str(), built, problems))
        << (problems.empty() ? "" : problems[0]);
    if (std::string(name) == "design.tree") {
      EXPECT_EQ(built.number, VW_DESIGN_TABLE);
      EXPECT_EQ(built.tests.size(), static_cast<size_t>(built.terminals));
    }
    CmdTree tree{};
    ASSERT_EQ(cmdTreeBind(&tree, built.bytes.data(), built.bytes.size()), 1);
    const auto savedHooks = cmdHooks;
    cmdHooksReset();
    cmdCurrentTree = &tree;
    cmdSystemMode = 0;
    int checked = 0;
    for (const TreeTest& t : built.tests) {
      if (std::string(name) == "data.tree" && (t.bytes.empty() || t.bytes[0] != 55)) continue;
      uint8_t out[CMD_OUT_MAX];
      const int n = cmdCompile(t.command.c_str(), out, sizeof out);
      EXPECT_EQ(std::vector<uint8_t>(out, out + (n > 0 ? n : 0)), t.bytes) << t.line << ": " << t.command;
      ++checked;
    }
    EXPECT_GT(checked, 7);
    cmdCurrentTree = nullptr;
    cmdHooks = savedHooks;
  }
}


// ---- Placing fields, creating fields, the band, free texts and boxes -------------------

// What a refusal must leave as it was: the view's parts, the source view of
// file slot 0 and that file's definition.
struct Snap {
  int nitems = 0, npos = 0, ntexts = 0, ntables = 0, srcItems = 0, fields = 0;
  uint16_t flags = 0;
  std::vector<std::string> names, srcNames, fieldNames;
  std::vector<int> rects;
  bool operator==(const Snap&) const = default;
};
Snap snap(DbView* v) {
  Snap s;
  s.nitems = v->vw_nitems;
  s.npos = v->vw_npos;
  s.ntexts = v->vw_ntexts;
  s.ntables = v->vw_ntables;
  s.flags = v->vw_flags;
  for (int i = 0; i < v->vw_nitems; ++i) s.names.push_back(vwItemText(&v->vw_items[i], 0));
  for (int i = 0; i < v->vw_npos; ++i) {
    const DbViewPos& p = v->vw_pos[i];
    for (int x : {int(p.vp_top), int(p.vp_left), int(p.vp_bottom), int(p.vp_right), int(p.vp_index), int(p.vp_kind)})
      s.rects.push_back(x);
  }
  if (vwDsg.sources && v->vw_nfiles && vwDsg.sources[0]) {
    DbView* src = vwDsg.sources[0];
    s.srcItems = src->vw_nitems;
    for (int i = 0; i < src->vw_nitems; ++i) s.srcNames.push_back(vwItemText(&src->vw_items[i], 0));
  }
  if (v->vw_nfiles && v->vw_files[0]) {
    DbHandle* h = v->vw_files[0];
    s.fields = h->fileState->fieldCount;
    for (int f = 0; f < s.fields; ++f) s.fieldNames.push_back(h->fields[f].name);
  }
  return s;
}

const char* placeAnswer = "";
int placeSheet = 1;

class Placing : public Designer {
 protected:
  void SetUp() override {
    Designer::SetUp();
    placeAnswer = "";
    placeSheet = 1;
    vwDsgUp.lineAsk = [](int msg, const char*, int) {
      designAsked.push_back(msg);
      return *placeAnswer ? 1 : 0;
    };
    vwDsgUp.lineText = [] { return placeAnswer; };
    savedSheet = vwItemOptionsSheet;
    vwItemOptionsSheet = [](DbView*, DbViewItem*, int) { return placeSheet; };
    savedFormat = dbItemFormatHook;
    dbItemFormatHook = vwDesignPlaceholder;
  }
  char* (*savedFormat)(DbView*, int, int) = nullptr;
  int (*savedSheet)(DbView*, DbViewItem*, int) = nullptr;
  void TearDown() override {
    dbItemFormatHook = savedFormat;
    vwItemOptionsSheet = savedSheet;
    vwDesignPlacingInstall();
    Designer::TearDown();
  }
  // The database "cust" (NAME 20, CITY 15, AMOUNT) with its standard view.
  void custFile(const std::string& name = "cust") {
    DbHandle* h = keyed(name, {{"NAME", DB_T_TEXT, 20}, {"CITY", DB_T_TEXT, 15}, {"AMOUNT", DB_T_NUMBER, 8}},
                        {{{0, 20}}});
    ASSERT_NE(h, nullptr);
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
  // A new view being designed over the files named, the cursor at (2, 3).
  DbView* designed(const std::vector<std::string>& files = {"cust"}) {
    for (const std::string& f : files) custFile(f);
    start();
    EXPECT_EQ(defineNew(), 1);
    DbView* v = dbCurView;
    for (const std::string& f : files) {
      stream({T(path(f))});
      EXPECT_EQ(vwFileAdd(), 1);
    }
    v->vw_currow = 2;
    v->vw_curcol = 3;
    v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
    messagesClear();
    return v;
  }
  int addField(const std::string& ref) {
    stream({T(ref)});
    return vwAddField(1, -1);
  }
  // Create Item: name, kind and, for a field, the database.
  int create(const std::string& name, int kind, const std::string& file = "", int item = -1) {
    if (kind == 2)
      stream({T(name), B(kind), T(file)});
    else
      stream({T(name), B(kind)});
    return vwCreateField(item);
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
  static std::string screenText() {
    std::vector<char> out(80 * 25 * 4 + 64);
    scrScreenText(out.data(), out.size());
    return std::string(out.data());
  }
};

TEST_F(Placing, AFieldIsPlacedAtTheCursorAndRefusalsChangeNothing) {
  DbView* v = designed();
  ASSERT_EQ(addField("[name]"), 1) << (errors().empty() ? 0 : errors()[0]);
  ASSERT_EQ(v->vw_nitems, 1);
  const DbViewItem& it = v->vw_items[0];
  EXPECT_STREQ(vwItemText(&it, 0), "NAME");
  EXPECT_EQ(it.vi_width, 20);
  EXPECT_EQ(it.vi_fileslot, 0);
  EXPECT_FALSE(it.vi_flags & DB_ITEM_COLUMN);
  ASSERT_EQ(v->vw_npos, 1);
  const DbViewPos& p = v->vw_pos[it.vi_pos];
  // The label "NAME" and a blank left of the 20 cells of the value.
  EXPECT_EQ((std::vector<int>{p.vp_top, p.vp_left, p.vp_bottom, p.vp_right, p.vp_kind}),
            (std::vector<int>{2, 3, 2, 3 + 4 + 1 + 20 - 1, DB_POS_ITEM}));
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);

  // Refusals: each leaves the view, the source view and the file as they were.
  const struct {
    const char* ref;
    int row, col;
    int message;
  } refused[] = {
      {"[name]", 5, 1, VDM_FIELD_PLACED},  // placed already
      {"[city]", 2, 10, VDM_CELL_TAKEN},   // the cursor is on the placed item
      {"[street]", 5, 1, VDM_UNKNOWN_ITEM},
      {"other.city", 5, 1, VDM_UNKNOWN_ITEM},
  };
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
  for (const auto& c : refused) {
    v->vw_currow = static_cast<int16_t>(c.row);
    v->vw_curcol = static_cast<int16_t>(c.col);
    const Snap before = snap(v);
    messagesClear();
    EXPECT_EQ(addField(c.ref), 0) << c.ref;
    EXPECT_EQ(errors(), std::vector<int>{c.message}) << c.ref;
    EXPECT_TRUE(snap(v) == before) << c.ref;
  }

  // A field named like an item asks for another name; Escape changes nothing.
  DbViewItem* var = vwItemNew(v, 0);
  itemText(var, {"City", "", "", "", "", {}});
  const DbViewPos at{10, 1, 10, 8, v->vw_nitems, DB_POS_ITEM, 0};
  var->vi_pos = static_cast<int16_t>(vwPosInsert(v, &at));
  ++v->vw_nitems;
  ASSERT_EQ(vwItemNameIndex(v), 1);
  v->vw_currow = 5;
  v->vw_curcol = 1;
  const Snap before = snap(v);
  messagesClear();
  EXPECT_EQ(addField("cust.city"), 0);
  EXPECT_EQ(designAsked, std::vector<int>{VDM_NEW_NAME});
  EXPECT_TRUE(errors().empty());
  EXPECT_TRUE(snap(v) == before);
  // Another name is taken; the field keeps its own name beside it.
  placeAnswer = "town";
  ASSERT_EQ(addField("cust.city"), 1);
  const DbViewItem& town = v->vw_items[v->vw_nitems - 1];
  EXPECT_STREQ(vwItemText(&town, 0), "town");
  EXPECT_STREQ(vwItemText(&town, town.vi_offfield), "CITY");
  EXPECT_EQ(vwFindItem(v, "TOWN"), v->vw_nitems - 1);
}

TEST_F(Placing, ItemsAreSizedByTheRoomAtTheCursor) {
  DbView* v = designed();
  v->vw_botrow = 40;
  // An obstacle 20 columns right of column 5, on rows 3 to 8.
  DbViewItem* wall = vwItemNew(v, 0);
  itemText(wall, {"wall", "", "", "", "", {}});
  wall->vi_flags = static_cast<uint16_t>(DB_T_TEXT << 10);
  const DbViewPos wallAt{3, 25, 8, 30, 0, DB_POS_ITEM, 0};
  wall->vi_pos = static_cast<int16_t>(vwPosInsert(v, &wallAt));
  ++v->vw_nitems;
  const struct {
    const char* what;
    int flags;  // kind, type and label bits
    int width, row, col;
    int want;   // 1 placed, 0 refused with 2208
    int valueWidth, bottom, right;
  } cases[] = {
      // Nothing in the way: the row ends at column 255.
      {"variable at 248", DB_T_TEXT << 10, 8, 20, 248, 1, 8, 20, 255},
      {"variable at 249", DB_T_TEXT << 10, 8, 20, 249, 0, 0, 0, 0},
      // A long text field of a file wraps into the room left of the obstacle.
      {"field of 50", DB_ITEM_FIELD | (DB_T_TEXT << 10), 50, 3, 5, 1, 20, 5, 24},
      {"number", DB_T_NUMBER << 10, 25, 3, 5, 0, 0, 0, 0},
      // The label above needs the row below free too.
      {"label above", (DB_T_TEXT << 10) | 0x0020, 4, 2, 26, 0, 0, 0, 0},
      {"label left", (DB_T_TEXT << 10) | 0x0040, 8, 2, 26, 1, 8, 2, 26 + 4 + 1 + 8 - 1},
  };
  for (const auto& c : cases) {
    DbViewItem it{};
    it.vi_flags = static_cast<uint16_t>(c.flags);
    it.vi_width = static_cast<int16_t>(c.width);
    it.vi_pos = -1;
    itemText(&it, {"item", "", "", "", "", {}});
    v->vw_currow = static_cast<int16_t>(c.row);
    v->vw_curcol = static_cast<int16_t>(c.col);
    DbViewPos rect{};
    messagesClear();
    EXPECT_EQ(vwPlaceItem(v, &it, &rect), c.want) << c.what;
    if (c.want) {
      EXPECT_EQ(it.vi_width, c.valueWidth) << c.what;
      EXPECT_EQ((std::vector<int>{rect.vp_top, rect.vp_left, rect.vp_bottom, rect.vp_right}),
                (std::vector<int>{c.row, c.col, c.bottom, c.right}))
          << c.what;
    } else {
      EXPECT_EQ(errors(), std::vector<int>{VDM_NO_ROOM}) << c.what;
    }
    memFree(&it.vi_text);
  }
}

TEST_F(Placing, TableColumnsTakeTheTablesFile) {
  DbView* v = designed({"cust", "parts"});
  DbViewTable* t = newTableAt(v, 3);
  const int items = v->vw_nitems;
  // The first field replaces the placeholder and gives the table its file.
  ASSERT_EQ(addField("cust.name"), 1) << (errors().empty() ? 0 : errors()[0]);
  EXPECT_EQ(v->vw_nitems, items);
  EXPECT_EQ(t->vt_fileslot, 0);
  EXPECT_FALSE(t->vt_flags & VW_TABLE_PLACEHOLDER);
  EXPECT_STREQ(vwItemText(&v->vw_items[t->vt_firstcol], 0), "NAME");
  EXPECT_TRUE(v->vw_items[t->vt_firstcol].vi_flags & DB_ITEM_COLUMN);
  // The next one is a new column after the current one.
  ASSERT_EQ(addField("cust.city"), 1);
  EXPECT_EQ(v->vw_nitems, items + 1);
  EXPECT_EQ(t->vt_lastcol, t->vt_firstcol + 1);
  EXPECT_EQ(t->vt_curcol, t->vt_lastcol);
  EXPECT_STREQ(vwItemText(&v->vw_items[t->vt_lastcol], 0), "CITY");
  const DbViewPos& box = v->vw_pos[t->vt_pos];
  EXPECT_LE(box.vp_right, box.vp_left + VW_TABLE_REACH);
  // A field of another file.
  Snap before = snap(v);
  messagesClear();
  placeAnswer = "pcity";
  EXPECT_EQ(addField("parts.city"), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_TABLE_OTHER_FILE});
  EXPECT_TRUE(snap(v) == before);
  // A second table cannot show cust as well.
  dbCurTable = nullptr;
  newTableAt(v, 12);
  before = snap(v);
  messagesClear();
  EXPECT_EQ(addField("cust.amount"), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_TABLE_FILE_SHOWN});
  EXPECT_TRUE(snap(v) == before);
}

TEST_F(Placing, AWideningTableReachesAtMost77ColumnsBeyondItsStart) {
  DbView* v = designed();
  v->vw_rightcol = 200;
  DbViewTable* t = newTableAt(v, 3);
  for (const char* f : {"cust.name", "cust.city", "cust.amount"}) ASSERT_EQ(addField(f), 1) << f;
  // Each column with its separator, after the first cell.
  const DbViewPos& box = v->vw_pos[t->vt_pos];
  int cells = 1;
  for (int i = t->vt_firstcol; i <= t->vt_lastcol; ++i) cells += v->vw_items[i].vi_width + 1;
  EXPECT_EQ(box.vp_right, box.vp_left + cells - 1);
  // More columns: the table stops 77 columns beyond its start.
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(create("wide" + std::to_string(i), 0), 1) << i;
    EXPECT_LE(v->vw_pos[t->vt_pos].vp_right, v->vw_pos[t->vt_pos].vp_left + VW_TABLE_REACH) << i;
  }
  EXPECT_EQ(v->vw_pos[t->vt_pos].vp_right, v->vw_pos[t->vt_pos].vp_left + VW_TABLE_REACH);
}

TEST_F(Placing, CreatingItemsAndFields) {
  DbView* v = designed();
  // Names of 20 characters are taken, 21 refused.
  ASSERT_EQ(create("abcdefghijklmnopqrst", 0), 1);
  EXPECT_EQ(v->vw_nitems, 1);
  EXPECT_FALSE(v->vw_items[0].vi_flags & (DB_ITEM_FIELD | DB_ITEM_OWNVALUE));
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
  v->vw_currow = 4;
  Snap before = snap(v);
  messagesClear();
  EXPECT_EQ(create("abcdefghijklmnopqrstu", 0), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_UNKNOWN_ITEM});
  EXPECT_TRUE(snap(v) == before);

  // A new field of cust: appended to the source view and the definition; the
  // file's standard view is opened for writing and the database locked.
  DbHandle* h = v->vw_files[0];
  ASSERT_EQ(create("qty", 2, "cust"), 1) << ::testing::PrintToString(errors());
  const DbViewItem& qty = v->vw_items[v->vw_nitems - 1];
  EXPECT_TRUE(qty.vi_flags & DB_ITEM_FIELD);
  EXPECT_EQ(qty.vi_fieldno, 3);
  ASSERT_EQ(h->fileState->fieldCount, 4);
  EXPECT_STREQ(h->fields[3].name, "qty");
  EXPECT_EQ(h->fields[3].length, 8);
  EXPECT_EQ(h->fields[3].type, DB_T_TEXT);
  EXPECT_EQ(vwDsg.sources[0]->vw_nitems, 4);
  EXPECT_TRUE(vwDsg.sources[0]->vw_items[3].vi_flags & DB_ITEM_COLUMN);
  EXPECT_TRUE(v->vw_filemarks[0] & VW_FM_CHANGED);
  EXPECT_TRUE(vwDsg.viewFiles[0]->flags & FILE_OPEN);
  EXPECT_TRUE(dbLockHeld(h));

  // A field named like an item gets an item name; the file keeps the typed one.
  v->vw_currow = 6;
  placeAnswer = "qty2";
  ASSERT_EQ(create("abcdefghijklmnopqrst", 2, "cust"), 1);
  const DbViewItem& second = v->vw_items[v->vw_nitems - 1];
  EXPECT_STREQ(vwItemText(&second, 0), "qty2");
  EXPECT_STREQ(vwItemText(&second, second.vi_offfield), "abcdefghijklmnopqrst");
  EXPECT_STREQ(h->fields[4].name, "abcdefghijklmnopqrst");
  EXPECT_STREQ(vwItemText(&vwDsg.sources[0]->vw_items[4], 0), "abcdefghijklmnopqrst");

  // Refusals change nothing.
  placeAnswer = "";
  const struct {
    const char* what;
    const char* name;
    int kind;
    const char* file;
    int sheet, stdView;
    int message;  // 0: none shown
  } refused[] = {
      {"Escape in the options sheet", "fresh", 2, "cust", 0, 0, 0},
      {"no such database", "fresh", 2, "nothing", 1, 0, VDM_NO_SUCH_FILE},
      {"a variable in a standard view", "fresh", 0, "", 1, 1, VDM_STD_FIELDS_ONLY},
      {"an own value in a standard view", "fresh", 1, "", 1, 1, VDM_STD_FIELDS_ONLY},
      {"a field named like a field", "name", 2, "cust", 1, 0, VDM_FIELD_TAKEN},
  };
  v->vw_currow = 8;
  for (const auto& c : refused) {
    placeSheet = c.sheet;
    vwDsg.stdView = static_cast<int16_t>(c.stdView);
    before = snap(v);
    messagesClear();
    EXPECT_EQ(create(c.name, c.kind, c.file), 0) << c.what;
    EXPECT_EQ(errors(), c.message ? std::vector<int>{c.message} : std::vector<int>{}) << c.what;
    EXPECT_TRUE(snap(v) == before) << c.what;
  }
  vwDsg.stdView = 0;
  placeSheet = 1;
  // An item of type 4 is replicated only as a field.
  DbViewItem& counter = v->vw_items[0];
  counter.vi_flags = static_cast<uint16_t>((counter.vi_flags & ~DB_ITEM_TYPE) | (DB_T_AUTONUM << 10));
  for (int kind : {0, 1}) {
    before = snap(v);
    messagesClear();
    EXPECT_EQ(create("copy", kind, "", 0), 0);
    EXPECT_EQ(errors(), std::vector<int>{VDM_TYPE4_KIND});
    EXPECT_TRUE(snap(v) == before);
  }
  ASSERT_EQ(create("copy", 2, "cust", 0), 1);
  EXPECT_STREQ(vwItemText(&v->vw_items[v->vw_nitems - 1], 0), "copy");
  EXPECT_EQ(h->fileState->fieldCount, 6);
}

TEST_F(Placing, FieldsOfNewFilesAndSharedFiles) {
  // A view without files has no field to make.
  DbView* v = designed({});
  Snap before = snap(v);
  EXPECT_EQ(create("qty", 2, "cust"), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_NO_FILES});
  EXPECT_TRUE(snap(v) == before);
  // A database made in this session: no lock, no standard view opened.
  messagesClear();
  stream({T(path("fresh")), B(0), B(0), B(0)});
  ASSERT_EQ(vwFileCreate(), 1);
  const int wasOpen = vwDsg.viewFiles[0]->flags & FILE_OPEN;
  ASSERT_EQ(create("qty", 2, "fresh"), 1) << (errors().empty() ? 0 : errors()[0]);
  DbHandle* h = v->vw_files[0];
  EXPECT_EQ(h->fileState->fieldCount, 1);
  EXPECT_EQ(vwDsg.viewFiles[0]->flags & FILE_OPEN, wasOpen);
  EXPECT_FALSE(dbLockHeld(h));
  EXPECT_EQ(v->vw_filemarks[0], VW_FM_CREATED | VW_FM_CHANGED);
}

TEST_F(Placing, ADatabaseAnotherViewUsesKeepsItsDefinition) {
  DbView* v = designed();
  DbView* other = view();
  ASSERT_EQ(vwAddFileSlot(other, v->vw_files[0]), 1);
  const Snap before = snap(v);
  EXPECT_EQ(create("qty", 2, "cust"), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_DB_IN_USE});
  EXPECT_TRUE(snap(v) == before);
  EXPECT_FALSE(v->vw_filemarks[0] & VW_FM_CHANGED);
  EXPECT_FALSE(vwDsg.viewFiles[0]->flags & FILE_OPEN);
}

// ---- The band and the box outline

TEST_F(Placing, TheBandMarksSizesAndEscapes) {
  DbView* v = designed();
  // Escape: 0 and a zeroed record; the caller's own copy stays.
  const DbViewPos mine{5, 5, 7, 9, VW_BAND_SIZE, 0, 0};
  DbViewPos band = mine;
  keys() = {VK_DOWN, VK_ESC};
  EXPECT_EQ(vwBand(v, &band, 0x07, 1), 0);
  const DbViewPos zero{};
  EXPECT_EQ(std::memcmp(&band, &zero, sizeof band), 0);
  EXPECT_EQ(mine.vp_bottom, 7);
  // Sizing with counted sizes: above the first row gives 2357 and the cursor
  // goes back to the far corner.
  band = DbViewPos{5, 5, 6, 6, VW_BAND_SIZE, 0, 0};
  keys() = {VK_UP, VK_UP, VK_RIGHT, VK_ENTER};
  messagesClear();
  EXPECT_EQ(vwBand(v, &band, 0x07, 1), 1);
  EXPECT_EQ(errors(), std::vector<int>{VW_BAND_MSG_ABOVE});
  EXPECT_EQ((std::vector<int>{band.vp_top, band.vp_left, band.vp_bottom, band.vp_right}),
            (std::vector<int>{5, 5, 5, 7}));
  // Marking upwards: the corners come back in order.
  band = DbViewPos{5, 5, 5, 5, VW_BAND_MARK, 0, 0};
  keys() = {VK_UP, VK_UP, VK_LEFT, VK_F10};
  EXPECT_EQ(vwBand(v, &band, 0x07, 0), 1);
  EXPECT_EQ((std::vector<int>{band.vp_top, band.vp_left, band.vp_bottom, band.vp_right}),
            (std::vector<int>{3, 4, 5, 5}));
  // Moving: both corners follow the cursor.
  band = DbViewPos{5, 5, 6, 8, VW_BAND_MOVE, 0, 0};
  keys() = {VK_DOWN, VK_RIGHT, VK_RIGHT, VK_ENTER};
  EXPECT_EQ(vwBand(v, &band, 0x07, 0), 1);
  EXPECT_EQ((std::vector<int>{band.vp_top, band.vp_left, band.vp_bottom, band.vp_right}),
            (std::vector<int>{6, 7, 7, 10}));
  // A corner below the window scrolls the canvas before the loop.
  const int height = v->vw_botrow - v->vw_toprow;
  band = DbViewPos{60, 2, 60, 2, VW_BAND_MARK, 0, 0};
  keys() = {VK_ENTER};
  EXPECT_EQ(vwBand(v, &band, 0x07, 0), 1);
  EXPECT_EQ(v->vw_botrow, 60);
  EXPECT_EQ(v->vw_botrow - v->vw_toprow, height);
}

TEST_F(Placing, TheOutlineUsesTheLineSetsAndItsClip) {
  DbView* v = designed();
  scrClearRows(1, 25);
  // The single set reads as code page 437's box characters.
  FILE* p = popen("printf '\\332\\304\\304\\277\\n\\263  \\263\\n\\300\\304\\304\\331' | iconv -f CP437 -t UTF-8", "r");
  ASSERT_NE(p, nullptr);
  char want[128] = {};
  const size_t n = std::fread(want, 1, sizeof want - 1, p);
  pclose(p);
  ASSERT_GT(n, 0u);
  const VwFrameClip clip{1, 1, 5, 10, 10, 20};
  vwDrawFrame(v, &clip, nullptr, 1, 1, 3, 4, 0x07, 1, 0);
  const std::string screen = screenText();
  std::vector<std::string> rows;
  size_t at = 0;
  for (int r = 0; r < 7; ++r) {
    const size_t nl = screen.find('\n', at);
    rows.push_back(screen.substr(at, nl - at));
    at = nl + 1;
  }
  // Rows 5 to 7, from column 10.
  auto from10 = [](const std::string& row) {
    size_t i = 0;
    for (int c = 1; c < 10 && i < row.size(); ++c) i += 1;
    return row.substr(std::min(i, row.size()));
  };
  EXPECT_EQ(from10(rows[4]) + "\n" + from10(rows[5]) + "\n" + from10(rows[6]), std::string(want));
  // A frame whose top row lies above the clip has no top side and no top corners.
  scrClearRows(1, 25);
  const VwFrameClip lower{3, 1, 5, 10, 10, 20};
  vwDrawFrame(v, &lower, nullptr, 1, 1, 4, 4, 0x07, 0, 0);
  const std::string dbl = DbScreenTest::rowText(5) + "|" + DbScreenTest::rowText(6) + "|" + DbScreenTest::rowText(4);
  const std::string vert(1, static_cast<char>(scrGraphChars[GCH_DOUBLE + GCH_VERT]));
  const std::string corner(1, static_cast<char>(scrGraphChars[GCH_DOUBLE + GCH_BOTTOM_LEFT]));
  EXPECT_EQ(DbScreenTest::rowText(5), std::string(9, ' ') + vert + "  " + vert) << dbl;
  EXPECT_EQ(DbScreenTest::rowText(6).substr(9, 1), corner) << dbl;
  EXPECT_EQ(DbScreenTest::rowText(4), "") << dbl;
}

// ---- Free texts and boxes

TEST_F(Placing, FreeTextsAreTypedAtTheCursor) {
  DbView* v = designed();
  // Two lines of 2 and 3 characters, the empty lines after them dropped.
  auto colour = [&](int n) {
    code.clear();
    code.push_back(CP_INT);
    code.push_back(static_cast<uint8_t>(n & 0xFF));
    code.push_back(static_cast<uint8_t>((n >> 8) & 0xFF));
    code.push_back(0);
    cmdCursor = code.data();
  };
  colour(-1);
  keys() = {'a', 'b', VK_ENTER, 'c', 'd', 'e', VK_ENTER, VK_ENTER, VK_F10};
  const int p = vwFreeText(v, nullptr, -1);
  ASSERT_GE(p, 0) << (errors().empty() ? 0 : errors()[0]);
  ASSERT_EQ(v->vw_ntexts, 1);
  EXPECT_STREQ(v->vw_texts[0].vx_text, "ab~cde");
  EXPECT_EQ(v->vw_texts[0].vx_colour, 0);
  EXPECT_EQ(v->vw_texts[0].vx_flags & 1, 1);
  EXPECT_EQ((std::vector<int>{v->vw_pos[p].vp_top, v->vw_pos[p].vp_left, v->vw_pos[p].vp_bottom,
                              v->vw_pos[p].vp_right, v->vw_pos[p].vp_kind}),
            (std::vector<int>{2, 3, 3, 5, DB_POS_TEXT}));
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
  // Editing it: a colour keeps the view's background.
  colour(4);
  keys() = {'x', VK_F10};
  EXPECT_EQ(vwFreeText(v, nullptr, p), p);
  EXPECT_EQ(v->vw_texts[0].vx_colour, (v->vw_coltext & 0xF0) | 4);
  // A bad colour, no number at all, a taken cell: nothing changes.
  v->vw_currow = 9;
  Snap before = snap(v);
  colour(16);
  messagesClear();
  EXPECT_EQ(vwFreeText(v, nullptr, -1), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_BAD_COLOUR});
  stream({T("seven")});
  messagesClear();
  EXPECT_EQ(vwFreeText(v, nullptr, -1), 0);
  EXPECT_TRUE(errors().empty());
  v->vw_currow = 2;
  v->vw_curcol = 4;
  colour(-1);
  EXPECT_EQ(vwFreeText(v, nullptr, -1), -1);
  EXPECT_EQ(errors(), std::vector<int>{VDM_CELL_TAKEN});
  EXPECT_TRUE(snap(v) == before);
}

TEST_F(Placing, ABufferTextIsLimitedAndWrappedAgainWhenNarrowed) {
  DbView* v = designed();
  v->vw_currow = 5;
  v->vw_curcol = 1;
  v->vw_rightcol = 200;
  // 501 characters over three lines: refused with 2322, then left with Escape.
  char buffer[VW_TEXT_MAX + 64];
  std::string text = std::string(167, 'a') + "~" + std::string(166, 'b') + "~" + std::string(166, 'c');
  ASSERT_EQ(text.size(), 501u);
  std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
  keys() = {VK_F10, VK_ESC};
  messagesClear();
  EXPECT_EQ(vwFreeText(v, buffer, -1), -1);
  EXPECT_EQ(errors(), std::vector<int>{VDM_TEXT_LONG});
  EXPECT_EQ(std::string(buffer), text);
  // F4 narrows the area to 10 columns: the words wrap to that width.
  std::snprintf(buffer, sizeof buffer, "%s", "one two three four five");
  std::vector<int> k = {VK_F4};
  for (int i = 10; i < v->vw_rightcol; ++i) k.push_back(VK_LEFT);
  k.push_back(VK_ENTER);
  k.push_back(VK_F10);
  keys().assign(k.begin(), k.end());
  EXPECT_EQ(vwFreeText(v, buffer, -1), -1);
  EXPECT_STREQ(buffer, "one two~three four~five");
  // An area over another part of the view is refused and the band runs again.
  DbViewItem* wall = vwItemNew(v, 0);
  itemText(wall, {"wall", "", "", "", "", {}});
  const DbViewPos wallAt{8, 1, 8, 8, v->vw_nitems, DB_POS_ITEM, 0};
  wall->vi_pos = static_cast<int16_t>(vwPosInsert(v, &wallAt));
  ++v->vw_nitems;
  std::snprintf(buffer, sizeof buffer, "%s", "short");
  keys() = {VK_F4, VK_DOWN, VK_DOWN, VK_DOWN, VK_ENTER, VK_UP, VK_ENTER, VK_F10};
  messagesClear();
  EXPECT_EQ(vwFreeText(v, buffer, -1), -1);
  EXPECT_EQ(errors(), std::vector<int>{VDM_AREA_TAKEN});
  EXPECT_STREQ(buffer, "short");
}

TEST_F(Placing, BoxesAreMarkedWithTheBand) {
  DbView* v = designed();
  auto params = [&](int style, int colour) {
    code.clear();
    code.push_back(static_cast<uint8_t>(style));
    code.push_back(CP_INT);
    code.push_back(static_cast<uint8_t>(colour & 0xFF));
    code.push_back(static_cast<uint8_t>((colour >> 8) & 0xFF));
    code.push_back(0);
    cmdCursor = code.data();
  };
  params(0, -1);
  keys() = {VK_DOWN, VK_DOWN, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_ENTER};
  ASSERT_EQ(vwDrawBox(v, -1), 1);
  ASSERT_EQ(v->vw_ntexts, 1);
  ASSERT_EQ(v->vw_npos, 1);
  const DbViewPos& box = v->vw_pos[0];
  EXPECT_EQ((std::vector<int>{box.vp_top, box.vp_left, box.vp_bottom, box.vp_right, box.vp_index, box.vp_kind}),
            (std::vector<int>{2, 3, 4, 8, 0, DB_POS_BOX}));
  EXPECT_EQ(v->vw_texts[0].vx_colour, 0);
  EXPECT_EQ(v->vw_texts[0].vx_flags, 0);
  EXPECT_EQ(v->vw_texts[0].vx_text, nullptr);
  // A bad colour adds nothing and leaves an existing box's line style.
  Snap before = snap(v);
  params(1, 16);
  messagesClear();
  EXPECT_EQ(vwDrawBox(v, -1), 0);
  params(1, 16);
  EXPECT_EQ(vwDrawBox(v, 0), 0);
  EXPECT_EQ(errors(), (std::vector<int>{VDM_BAD_COLOUR, VDM_BAD_COLOUR}));
  EXPECT_TRUE(snap(v) == before);
  EXPECT_EQ(v->vw_texts[0].vx_flags, 0);
  // Cancelling the change keeps the rectangle, takes the new style and colour,
  // and marks the view changed.
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
  params(1, 3);
  keys() = {VK_DOWN, VK_ESC};
  EXPECT_EQ(vwDrawBox(v, 0), 0);
  EXPECT_EQ((std::vector<int>{box.vp_top, box.vp_left, box.vp_bottom, box.vp_right}),
            (std::vector<int>{2, 3, 4, 8}));
  EXPECT_EQ(v->vw_texts[0].vx_flags, 2);
  EXPECT_EQ(v->vw_texts[0].vx_colour, (v->vw_coltext & 0xF0) | 3);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
  // Taken, the change sizes the box from its far corner.
  params(1, 3);
  keys() = {VK_DOWN, VK_RIGHT, VK_ENTER};
  EXPECT_EQ(vwDrawBox(v, 0), 1);
  EXPECT_EQ((std::vector<int>{box.vp_top, box.vp_left, box.vp_bottom, box.vp_right}),
            (std::vector<int>{2, 3, 5, 9}));
  // No box starts while a repeating table is current.
  newTableAt(v, 12);
  before = snap(v);
  stream({B(1), B(0), B(CP_SMALL + 1)});
  vwDesignDispatch(71);
  EXPECT_TRUE(snap(v) == before);
}

}  // namespace
