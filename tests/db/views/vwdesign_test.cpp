// The view designer's foundations: the helpers (colour pairs, placements in
// canvas order, free room, jump references, the link check), the item-name
// rules, opening a view for definition from a command stream, the files of a
// designed view (loading, adding, creating) and the session's dispatcher and
// keys. The whole session from the menu runs in tests/e2e/view_design_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../commands/screen_support.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/commands/dbsetup.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwdesign.h"
#include "db/views/vwfile.h"
#include "db/views/vwstd.h"
#include "lang/cmd.h"
#include "platform/scrollbar.h"
#include "supervisor/overlay.h"
#include "supervisor/state.h"
#include "tools/resbuild/tree.h"
#include "view_support.h"

namespace {

int designBuildName(const char* text, int folder, const char* ext, void* f) {
  return fileBuildName(text, folder, ext, static_cast<FileRec*>(f)) ? 1 : 0;
}
int designNoStatus(int, int) { return 1; }

std::vector<int> designBoxes;
std::vector<std::string> designBoxTexts;
std::vector<int> designAsked;
int designPasswordAnswer = 1;

class Designer : public ViewTest {
 protected:
  decltype(cmdHooks.buildFileName) savedBuild = nullptr;
  std::vector<uint8_t> code;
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
  // A command stream: bytes, then text parameters and bytes in order.
  struct Part {
    bool text;
    std::string s;
    int byte;
  };
  static Part T(const std::string& s) { return {true, s, 0}; }
  static Part B(int b) { return {false, "", b}; }
  void stream(const std::vector<Part>& parts) {
    code.clear();
    for (const Part& p : parts) {
      if (p.text) {
        code.push_back(CP_TEXT);
        code.insert(code.end(), p.s.begin(), p.s.end());
        code.push_back(0);
      } else {
        code.push_back(static_cast<uint8_t>(p.byte));
      }
    }
    code.push_back(0);
    cmdCursor = code.data();
  }
  static std::vector<int> errors() {
    std::vector<int> out;
    for (const ShownMessage& m : messages())
      if (m.kind == DB_MSG_ERROR) out.push_back(m.number);
    return out;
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
  // Kit storage is not there yet.
  messagesClear();
  stream({T(path("kit")), B(0), B(1)});
  EXPECT_EQ(vwFileCreate(), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_KIT});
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

}  // namespace
