// The view designer's layout commands: repeating tables made, edited and
// left, items resized, blocks and parts moved, table columns moved and
// deleted, the delete commands with their renumbering, and the entry order.
// Refusals and Escapes are checked against the whole view record before and
// after. The session from the menu runs in tests/e2e/view_layout_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "db/commands/dbsetup.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/design/vwdband.h"
#include "db/services/dbtabdraw.h"
#include "db/views/vwdraw.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdlayout.h"
#include "db/views/vwentry.h"
#include "db/views/vwstd.h"
#include "db/views/vwtable.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "design_stream.h"
#include "../views/view_support.h"

namespace {

int layoutBuildName(const char* text, int folder, const char* ext, void* f) {
  return fileBuildName(text, folder, ext, static_cast<FileRec*>(f)) ? 1 : 0;
}
int layoutNoStatus(int, int) { return 1; }
int layoutSheetAnswer = 1;
int layoutItemSheetAnswer = 1;
int layoutGrowTo = 0;  // the item sheet stores this field length when set

// The whole view record as the commands leave it: counts, flags, the
// placements, the items (names, flags, places, widths, fields), the tables'
// ranges and the files.
struct LayoutSnap {
  std::vector<int> words;
  std::vector<std::string> names;
  bool operator==(const LayoutSnap&) const = default;
};
LayoutSnap layoutSnap(const DbView* v) {
  LayoutSnap s;
  auto add = [&](std::initializer_list<int> l) { s.words.insert(s.words.end(), l); };
  add({v->vw_nitems, v->vw_npos, v->vw_ntexts, v->vw_ntables, v->vw_nfiles, v->vw_flags});
  for (int i = 0; i < v->vw_npos; ++i) {
    const DbViewPos& p = v->vw_pos[i];
    add({p.vp_top, p.vp_left, p.vp_bottom, p.vp_right, p.vp_index, p.vp_kind});
  }
  for (int i = 0; i < v->vw_nitems; ++i) {
    const DbViewItem& it = v->vw_items[i];
    add({it.vi_pos, it.vi_flags, it.vi_width, it.vi_fileslot, it.vi_fieldno});
    s.names.push_back(vwItemText(&it, 0));
  }
  for (int t = 0; t < v->vw_ntables; ++t) {
    const DbViewTable& tb = v->vw_tables[t];
    add({tb.vt_pos, tb.vt_firstcol, tb.vt_lastcol, tb.vt_curcol, tb.vt_scrfirst, tb.vt_lastvis, tb.vt_flags,
         tb.vt_fileslot});
    s.names.push_back(tb.vt_name);
  }
  for (int x = 0; x < v->vw_ntexts; ++x) add({v->vw_texts[x].vx_flags});
  return s;
}

class DesignLayout : public ViewTest, public DesignStream {
 protected:
  decltype(cmdHooks.buildFileName) savedBuild = nullptr;
  int (*savedSheet)(DbView*, int) = nullptr;
  int (*savedItemSheet)(DbView*, DbViewItem*, int) = nullptr;
  char* (*savedFormat)(DbView*, int, int) = nullptr;
  int16_t savedWinCount = 0;

  void SetUp() override {
    ViewTest::SetUp();
    savedBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = layoutBuildName;
    dbUp.statusLine = layoutNoStatus;
    vwDesignUpcallsReset();
    vwDsg = VwDesigner{};
    vwDsg.file.handle = -1;
    vwDsg.frameBit = DB_VIEW_FRAMED;
    savedWinCount = dbWinCount;
    dbWinCount = 1;
    layoutSheetAnswer = layoutItemSheetAnswer = 1;
    layoutGrowTo = 0;
    savedSheet = vwTableOptionsSheet;
    vwTableOptionsSheet = [](DbView*, int) { return layoutSheetAnswer; };
    savedItemSheet = vwItemOptionsSheet;
    vwItemOptionsSheet = [](DbView* v, DbViewItem* it, int) {
      if (layoutGrowTo && (it->vi_flags & DB_ITEM_FIELD)) v->vw_files[it->vi_fileslot]->fields[it->vi_fieldno].length =
          static_cast<int16_t>(layoutGrowTo);
      return layoutItemSheetAnswer;
    };
    savedFormat = dbItemFormatHook;
    dbItemFormatHook = vwDesignPlaceholder;
    vwDeleteFieldsToo = -1;
  }
  void TearDown() override {
    dbItemFormatHook = savedFormat;
    vwTableOptionsSheet = savedSheet;
    vwItemOptionsSheet = savedItemSheet;
    vwDesignTablesFree(dbCurView);
    fileClose(&vwDsg.file);
    for (DbView* v = dbViewList; v; v = v->vw_next)
      if (DbViewWindow* w = v->vw_window) {
        if (w->ww_vscroll) sbFree(w->ww_vscroll);
        if (w->ww_hscroll) sbFree(w->ww_hscroll);
        w->ww_vscroll = w->ww_hscroll = nullptr;
      }
    for (DbView* v = dbViewList; v; v = v->vw_next)
      for (int t = 0; v->vw_tables && t < v->vw_ntables; ++t)
        if (v->vw_tables[t].vt_scroll) {
          sbFree(v->vw_tables[t].vt_scroll);
          v->vw_tables[t].vt_scroll = nullptr;
        }
    memFree(&dbZoomSave);
    dbWinCount = savedWinCount;
    cmdCursor = nullptr;
    cmdHooks.buildFileName = savedBuild;
    vwDeleteFieldsToo = -1;
    vwDesignUpcallsReset();
    ViewTest::TearDown();
  }
  // The database (NAME 20, CITY 15, AMOUNT) keyed by NAME, with its standard view.
  void custFile(const std::string& name = "cust", const std::vector<std::vector<std::pair<int, int>>>& keys = {{{0, 20}}}) {
    DbHandle* h = keyed(name, {{"NAME", DB_T_TEXT, 20}, {"CITY", DB_T_TEXT, 15}, {"AMOUNT", DB_T_NUMBER, 8}}, keys);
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
  // A new view "orders" being designed over the files named.
  DbView* designed(const std::vector<std::string>& files = {"cust"}) {
    for (const std::string& f : files) custFile(f);
    DbView* v = view();
    EXPECT_EQ(vwSetCurrent(v), 1);
    stream({B(0), T(path("orders")), B(0), B(0)});
    EXPECT_EQ(vwDefineStart(), 1);
    v = dbCurView;
    for (const std::string& f : files) {
      stream({T(path(f))});
      EXPECT_EQ(vwFileAdd(), 1);
    }
    v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
    messagesClear();
    return v;
  }
  static void at(DbView* v, int row, int col) {
    v->vw_currow = static_cast<int16_t>(row);
    v->vw_curcol = static_cast<int16_t>(col);
  }
  // Files Field at the cursor: 1 when placed.
  int place(DbView* v, int row, int col, const std::string& ref) {
    at(v, row, col);
    stream({T(ref)});
    return vwAddField(1, -1);
  }
  // Create Table name from (row, col), the cursor moved down rows - 1 times.
  int table(DbView* v, int row, int col, const std::string& name, int rows = 4) {
    at(v, row, col);
    keys().clear();
    for (int i = 1; i < rows; ++i) keys().push_back(VK_DOWN);
    keys().push_back(VK_ENTER);
    stream({T(name)});
    return vwCreateTable(0, -1);
  }
  // A free text "t" at (row, col), its placement's index.
  int text(DbView* v, int row, int col, int cols = 3) {
    const DbViewText x{0, 0, static_cast<char*>(memAllocZero(4)), 1};
    std::memcpy(x.vx_text, "abc", 3);
    EXPECT_EQ(vwTextAdd(v, &x), 1);
    const DbViewPos p{static_cast<int16_t>(row), static_cast<int16_t>(col), static_cast<int16_t>(row),
                      static_cast<int16_t>(col + cols - 1), static_cast<int16_t>(v->vw_ntexts - 1), DB_POS_TEXT, 0};
    return vwPosInsert(v, &p);
  }
  int box(DbView* v, int top, int left, int bottom, int right) {
    const DbViewText x{0, 0, nullptr, 0};
    EXPECT_EQ(vwTextAdd(v, &x), 1);
    const DbViewPos p{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                      static_cast<int16_t>(right), static_cast<int16_t>(v->vw_ntexts - 1), DB_POS_BOX, 0};
    return vwPosInsert(v, &p);
  }
  static std::vector<std::string> names(const DbView* v) {
    std::vector<std::string> out;
    for (int i = 0; i < v->vw_nitems; ++i) out.push_back(vwItemText(&v->vw_items[i], 0));
    return out;
  }
  // Every item outside tables points at a placement that points back at it.
  static void crossChecked(const DbView* v) {
    for (int i = 0; i < v->vw_nitems; ++i) {
      const DbViewItem& it = v->vw_items[i];
      if (it.vi_flags & DB_ITEM_COLUMN) {
        ASSERT_LT(it.vi_pos, v->vw_ntables);
        const DbViewTable& t = v->vw_tables[it.vi_pos];
        EXPECT_TRUE(i >= t.vt_firstcol && i <= t.vt_lastcol) << i;
        continue;
      }
      ASSERT_GE(it.vi_pos, 0) << i;
      ASSERT_LT(it.vi_pos, v->vw_npos) << i;
      EXPECT_EQ(v->vw_pos[it.vi_pos].vp_kind & 7, DB_POS_ITEM) << i;
      EXPECT_EQ(v->vw_pos[it.vi_pos].vp_index, i) << i;
    }
    for (int t = 0; t < v->vw_ntables; ++t) {
      const DbViewTable& tb = v->vw_tables[t];
      ASSERT_LT(tb.vt_pos, v->vw_npos);
      EXPECT_EQ(v->vw_pos[tb.vt_pos].vp_kind & 7, DB_POS_TABLE);
      EXPECT_EQ(v->vw_pos[tb.vt_pos].vp_index, t);
    }
    for (int i = 1; i < v->vw_npos; ++i) {
      const DbViewPos &a = v->vw_pos[i - 1], &b = v->vw_pos[i];
      EXPECT_TRUE(a.vp_top < b.vp_top || (a.vp_top == b.vp_top && a.vp_left <= b.vp_left)) << i;
    }
  }
  static bool shown(int number) {
    for (const ShownMessage& m : messages())
      if (m.number == number) return true;
    return false;
  }
};

// ---- Creating, leaving and editing tables ----------------------------------------------

TEST_F(DesignLayout, ANewTableAndItsRefusals) {
  DbView* v = designed();
  ASSERT_EQ(table(v, 5, 1, "lines"), 1) << (errors().empty() ? 0 : errors()[0]);
  ASSERT_EQ(v->vw_ntables, 1);
  const DbViewTable& t = v->vw_tables[0];
  EXPECT_STREQ(t.vt_name, "lines");
  EXPECT_EQ(t.vt_flags, int{VW_TABLE_NEW_FLAGS} | int{VW_TABLE_PLACEHOLDER});
  EXPECT_EQ(t.vt_colcur, 0x2F);
  EXPECT_EQ(t.vt_fileslot, 128);
  EXPECT_EQ(t.vt_currow, 1);
  const DbViewPos& p = v->vw_pos[t.vt_pos];
  EXPECT_EQ((std::vector<int>{p.vp_top, p.vp_left, p.vp_bottom, p.vp_right, p.vp_kind}),
            (std::vector<int>{5, 1, 8, 12, DB_POS_TABLE}));
  ASSERT_EQ(v->vw_nitems, 1);
  EXPECT_STREQ(vwItemText(&v->vw_items[0], 0), "  ");
  EXPECT_EQ(v->vw_items[0].vi_width, 10);
  EXPECT_TRUE(v->vw_items[0].vi_flags & DB_ITEM_COLUMN);
  EXPECT_EQ(dbCurTable, &v->vw_tables[0]);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_TABLE_INSET);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);

  // Fields placed while it is current: the first takes the placeholder's place.
  ASSERT_EQ(place(v, 6, 2, "[name]"), 1);
  ASSERT_EQ(place(v, 6, 2, "[city]"), 1);
  EXPECT_EQ(names(v), (std::vector<std::string>{"NAME", "CITY"}));
  EXPECT_FALSE(v->vw_tables[0].vt_flags & VW_TABLE_PLACEHOLDER);
  EXPECT_EQ(v->vw_tables[0].vt_lastvis, 1);

  // Refusals, each leaving the view as it was.
  ASSERT_EQ(vwLeaveTable(), 1);
  const struct {
    std::string name;
    int row, rows;
    int message;
  } refused[] = {
      {"", 20, 4, VDM_TABLE_NAME},
      {std::string(16, 'n'), 20, 4, VDM_TABLE_NAME},
      {"LINES", 20, 4, VDM_TABLE_NAME_USED},
      {"short", 20, 3, VDM_TABLE_FEW_ROWS},
      {"below", 10, 4, VDM_CELL_TAKEN},  // [amount] stands on row 14, just below
  };
  ASSERT_EQ(place(v, 14, 1, "[amount]"), 1);
  for (const auto& c : refused) {
    const LayoutSnap before = layoutSnap(v);
    messagesClear();
    table(v, c.row, 1, c.name, c.rows);  // a refused Enter goes on; Escape ends
    EXPECT_EQ(errors(), std::vector<int>{c.message}) << c.name;
    if (c.message == VDM_TABLE_FEW_ROWS || c.message == VDM_CELL_TAKEN) {
      EXPECT_TRUE(shown(VDM_TABLE_ROWS)) << c.name;
    }
    EXPECT_TRUE(layoutSnap(v) == before) << c.name;
  }
  // 15 characters and a table of exactly 4 rows are taken.
  ASSERT_EQ(table(v, 20, 1, std::string(15, 'n')), 1);
  // While a table is current the command is refused.
  messagesClear();
  const LayoutSnap inside = layoutSnap(v);
  EXPECT_EQ(table(v, 30, 1, "other"), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_TABLE_CURRENT});
  EXPECT_TRUE(layoutSnap(v) == inside);
  messagesClear();
  stream({B(0), T("other")});  // the same from the dispatcher
  vwDesignDispatch(71);
  EXPECT_EQ(errors(), std::vector<int>{VDM_TABLE_CURRENT});
  EXPECT_TRUE(layoutSnap(v) == inside);
  // F10 inside a table still being made asks 1284; its first letter deletes it.
  keys() = {'y'};
  EXPECT_EQ(vwLeaveTable(), 1);
  EXPECT_EQ(v->vw_ntables, 1);
  EXPECT_EQ(dbCurTable, nullptr);
  crossChecked(v);
}

TEST_F(DesignLayout, EscapeInTheRepeatOptionsLeavesTheViewAsBefore) {
  DbView* v = designed();
  ASSERT_EQ(place(v, 2, 1, "[amount]"), 1);
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
  const LayoutSnap before = layoutSnap(v);
  layoutSheetAnswer = 0;
  EXPECT_EQ(table(v, 5, 1, "lines"), 0);
  EXPECT_TRUE(layoutSnap(v) == before);
  EXPECT_EQ(dbCurTable, nullptr);
  // With a table there, a second one's Escape keeps the first and the inner frame.
  layoutSheetAnswer = 1;
  ASSERT_EQ(table(v, 5, 1, "lines"), 1);
  dbCurTable = nullptr;
  const LayoutSnap one = layoutSnap(v);
  layoutSheetAnswer = 0;
  EXPECT_EQ(table(v, 20, 1, "more"), 0);
  EXPECT_TRUE(layoutSnap(v) == one);
  crossChecked(v);
}

}  // namespace

namespace {

TEST_F(DesignLayout, EditingATable) {
  DbView* v = designed();
  ASSERT_EQ(table(v, 5, 1, "lines"), 1);
  ASSERT_EQ(place(v, 6, 2, "[name]"), 1);
  ASSERT_EQ(vwLeaveTable(), 1);
  ASSERT_EQ(place(v, 5, 30, "[amount]"), 1);  // right of the table
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
  const int pos = v->vw_tables[0].vt_pos;
  const int right = v->vw_pos[pos].vp_right;  // 22: the placeholder's place and NAME's 21
  // Names: unknown gives 2229, other letter case finds the table.
  messagesClear();
  stream({T("nothing")});
  const LayoutSnap before = layoutSnap(v);
  EXPECT_EQ(vwEditTable(0, -1), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_NO_TABLE});
  EXPECT_TRUE(layoutSnap(v) == before);
  // Accepting band and options unchanged leaves the changed mark as it was.
  stream({T("LINES")});
  keys() = {VK_ENTER};
  EXPECT_EQ(vwEditTable(0, -1), 1);
  EXPECT_FALSE(v->vw_flags & DB_VIEW_CHANGED);
  EXPECT_EQ(dbCurTable, &v->vw_tables[0]);
  // Inside the table no name is read. A refused band starts again from the
  // table's area.
  const int narrow = right - 4;  // to 4 columns wide
  std::vector<int> k(static_cast<size_t>(narrow), VK_LEFT);
  k.push_back(VK_ENTER);  // 2254, the band again
  k.insert(k.end(), static_cast<size_t>(narrow - 1), VK_LEFT);
  k.push_back(VK_ENTER);  // 5 columns: taken
  keys().assign(k.begin(), k.end());
  messagesClear();
  EXPECT_EQ(vwEditTable(0, -1), 1);
  EXPECT_EQ(errors(), std::vector<int>{VDM_TABLE_NARROW});
  EXPECT_EQ(v->vw_pos[pos].vp_right, 5);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
  // Widening over [amount] gives 2188; Escape then leaves it all.
  dbCurTable = nullptr;
  const LayoutSnap narrowed = layoutSnap(v);
  keys().assign(30, VK_RIGHT);
  keys().push_back(VK_ENTER);
  keys().push_back(VK_ESC);
  messagesClear();
  stream({T("lines")});
  EXPECT_EQ(vwEditTable(0, -1), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_AREA_TAKEN});
  EXPECT_TRUE(layoutSnap(v) == narrowed);
  EXPECT_EQ(dbCurTable, nullptr);
  // While a standard view is designed the band is skipped: no key is read.
  vwDsg.stdView = 1;
  keys() = {VK_DOWN, VK_ENTER};
  stream({T("lines")});
  EXPECT_EQ(vwEditTable(0, -1), 1);
  EXPECT_EQ(keys().size(), 2u);
  vwDsg.stdView = 0;
  crossChecked(v);
}

TEST_F(DesignLayout, EditingAFieldItem) {
  DbView* v = designed();
  // A table column: Right stops at the inner width less the column's offset.
  ASSERT_EQ(table(v, 5, 1, "lines"), 1);
  ASSERT_EQ(place(v, 6, 2, "[name]"), 1);
  ASSERT_EQ(place(v, 6, 2, "[city]"), 1);
  ASSERT_EQ(vwLeaveTable(), 1);
  DbViewTable& t = v->vw_tables[0];
  const int inner = vwTableWidth(v, &t);
  const int largest = inner - (t.vt_colx[1] - t.vt_colx[0]);
  keys().assign(40, VK_RIGHT);
  keys().push_back(VK_ENTER);
  EXPECT_EQ(vwEditField(1), 1);
  EXPECT_EQ(v->vw_items[1].vi_width, largest);
  // A typed 0 gives 2037 and the old width comes back; Escape then keeps it.
  const int before = v->vw_items[1].vi_width;
  messagesClear();
  keys() = {'0', VK_ENTER, VK_ESC};
  EXPECT_EQ(vwEditField(1), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_BAD_WIDTH});
  EXPECT_EQ(v->vw_items[1].vi_width, before);
  // A typed width replaces the old one.
  keys() = {'7', VK_ENTER};
  EXPECT_EQ(vwEditField(1), 1);
  EXPECT_EQ(v->vw_items[1].vi_width, 7);

  // Free items: a number field over two rows gives 2355, a text field may.
  ASSERT_EQ(place(v, 12, 1, "[amount]"), 1);
  ASSERT_EQ(place(v, 20, 1, "cust.name"), 0);  // in the table already
  const int amount = vwFindItem(v, "AMOUNT");
  ASSERT_GE(amount, 0);
  const LayoutSnap plain = layoutSnap(v);
  messagesClear();
  keys() = {VK_DOWN, VK_ENTER, VK_ESC};
  EXPECT_EQ(vwEditField(amount), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_ITEM_ROWS});
  EXPECT_TRUE(layoutSnap(v) == plain);
  // Over another object: 2208.
  ASSERT_GE(text(v, 12, 20), 0);
  const LayoutSnap withText = layoutSnap(v);
  messagesClear();
  keys().assign(10, VK_RIGHT);
  keys().push_back(VK_ENTER);
  keys().push_back(VK_ESC);
  EXPECT_EQ(vwEditField(vwFindItem(v, "AMOUNT")), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_NO_ROOM});
  EXPECT_TRUE(layoutSnap(v) == withText);
  // Escape in the options puts the size back.
  layoutItemSheetAnswer = 0;
  keys() = {VK_RIGHT, VK_RIGHT, VK_ENTER};
  EXPECT_EQ(vwEditField(vwFindItem(v, "AMOUNT")), 1);
  EXPECT_TRUE(layoutSnap(v) == withText);
  layoutItemSheetAnswer = 1;
  keys() = {VK_RIGHT, VK_RIGHT, VK_ENTER};
  EXPECT_EQ(vwEditField(vwFindItem(v, "AMOUNT")), 1);
  EXPECT_EQ(v->vw_items[vwFindItem(v, "AMOUNT")].vi_width, 10);
  crossChecked(v);
}

TEST_F(DesignLayout, AKeyedTextFieldGrownTo120KeepsASegmentOf100) {
  DbView* v = designed();
  ASSERT_EQ(place(v, 2, 1, "[name]"), 1);
  ASSERT_EQ(place(v, 4, 1, "[city]"), 1);
  // A text database field may take several rows.
  keys() = {VK_DOWN, VK_ENTER};
  layoutGrowTo = 120;
  EXPECT_EQ(vwEditField(0), 1);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(v->vw_pos[v->vw_items[0].vi_pos].vp_bottom, 3);
  const DbKeyDef* k = v->vw_files[0]->keyDefs;
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->segFields[0], 0);
  EXPECT_EQ(k->segLengths[0], 100);
}

}  // namespace

namespace {

// A table at (row, 1) of n own-value columns c1..cn, 3 wide, left current.
DbViewTable* layoutColumns(DbView* v, int ti, int n) {
  DbViewTable* t = &v->vw_tables[ti];
  dbCurTable = t;
  DbViewItem& first = v->vw_items[t->vt_firstcol];
  vwItemRename(&first, "c1", 0);
  first.vi_width = 3;
  t->vt_flags = static_cast<uint16_t>(t->vt_flags & ~VW_TABLE_PLACEHOLDER);
  for (int i = 2; i <= n; ++i) {
    DbViewItem* it = vwItemNew(v, 1);
    vwItemRename(it, ("c" + std::to_string(i)).c_str(), 0);
    it->vi_width = 3;
    it->vi_pos = static_cast<int16_t>(ti);
    ++v->vw_nitems;
    ++t->vt_lastcol;
  }
  v->vw_pos[t->vt_pos].vp_right = static_cast<int16_t>(v->vw_pos[t->vt_pos].vp_left + 4 * n + 1);
  vwTableAlloc(v, t);
  t->vt_colx[0] = static_cast<int16_t>(v->vw_pos[t->vt_pos].vp_left + 1);
  vwTableFitCols(v, t);
  vwItemNameIndex(v);
  return t;
}

TEST_F(DesignLayout, BlockMoves) {
  DbView* v = designed();
  ASSERT_EQ(place(v, 3, 1, "[name]"), 1);
  ASSERT_EQ(place(v, 4, 1, "[city]"), 1);
  ASSERT_EQ(place(v, 20, 1, "[amount]"), 1);
  const int note = text(v, 10, 40);
  ASSERT_GE(note, 0);
  ASSERT_GE(box(v, 12, 1, 16, 30), 0);
  // From the menu: marked over rows 3-4, dragged up past row 1.
  at(v, 3, 1);
  keys() = {VK_DOWN, VK_RIGHT, VK_ENTER, VK_UP, VK_UP, VK_UP, VK_UP, VK_ENTER};
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
  EXPECT_EQ(vwMoveDelete(0, -1, 0), 1);
  const DbViewPos& n0 = v->vw_pos[v->vw_items[vwFindItem(v, "NAME")].vi_pos];
  const DbViewPos& c0 = v->vw_pos[v->vw_items[vwFindItem(v, "CITY")].vi_pos];
  EXPECT_EQ((std::vector<int>{n0.vp_top, c0.vp_top}), (std::vector<int>{1, 2}));
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
  EXPECT_LT(vwNextMarked(v, 0), 0);
  crossChecked(v);
  // Landing on the free text outside the block: 2187, nothing moves, no marks.
  const int name = vwFindItem(v, "NAME");
  const int city = vwFindItem(v, "CITY");
  const LayoutSnap before = layoutSnap(v);
  v->vw_pos[v->vw_items[name].vi_pos].vp_kind |= VW_POS_MARK;
  v->vw_pos[v->vw_items[city].vi_pos].vp_kind |= VW_POS_MARK;
  messagesClear();
  EXPECT_EQ(vwBlockApply(v, 9, 40, 2), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_CELL_TAKEN});
  EXPECT_TRUE(layoutSnap(v) == before);
  // Landing on the box's outline moves.
  v->vw_pos[v->vw_items[name].vi_pos].vp_kind |= VW_POS_MARK;
  v->vw_pos[v->vw_items[city].vi_pos].vp_kind |= VW_POS_MARK;
  EXPECT_EQ(vwBlockApply(v, 11, 0, 2), 1);
  EXPECT_EQ(v->vw_pos[v->vw_items[vwFindItem(v, "NAME")].vi_pos].vp_top, 12);
  crossChecked(v);
  // One item from the bottom to the top: a lower placement index, and every
  // other item still points at its own placement.
  const int amount = vwFindItem(v, "AMOUNT");
  const int oldIndex = v->vw_items[amount].vi_pos;
  at(v, 1, 50);
  keys() = {VK_ENTER};
  EXPECT_EQ(vwMoveDelete(0, amount, DB_POS_ITEM), 1);  // the band starts on the item; Enter leaves it there
  keys().assign(19, VK_UP);
  keys().push_back(VK_ENTER);
  EXPECT_EQ(vwMoveDelete(0, amount, DB_POS_ITEM), 1);
  EXPECT_EQ(v->vw_pos[v->vw_items[amount].vi_pos].vp_top, 1);
  EXPECT_LT(v->vw_items[amount].vi_pos, oldIndex);
  crossChecked(v);
  // Escape during the drag moves nothing and leaves nothing marked.
  const LayoutSnap still = layoutSnap(v);
  keys() = {VK_DOWN, VK_ESC};
  EXPECT_EQ(vwMoveDelete(0, amount, DB_POS_ITEM), 0);
  EXPECT_TRUE(layoutSnap(v) == still);
  EXPECT_LT(vwNextMarked(v, 0), 0);
}

TEST_F(DesignLayout, MarkingPartsAndTableColumns) {
  DbView* v = designed();
  ASSERT_GE(box(v, 5, 5, 15, 40), 0);
  // A band crossing the box's outline marks it; one inside it does not.
  const struct {
    DbViewPos band;
    int count;
  } bands[] = {
      {{3, 3, 8, 10, 0, 0, 0}, 1},
      {{7, 7, 10, 20, 0, 0, 0}, 0},
      {{1, 1, 20, 50, 0, 0, 0}, 1},
  };
  for (const auto& b : bands) {
    EXPECT_EQ(vwMarkBand(v, &b.band), b.count) << b.band.vp_top;
    vwMarksClear(v);
  }
  // An empty block: 2222, the view as it was.
  const LayoutSnap before = layoutSnap(v);
  at(v, 30, 1);
  keys() = {VK_DOWN, VK_RIGHT, VK_ENTER};
  messagesClear();
  EXPECT_EQ(vwMoveDelete(1, -1, 0), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_BLOCK_EMPTY});
  EXPECT_TRUE(layoutSnap(v) == before);

  // Column ranges of a table of 8 columns.
  ASSERT_EQ(table(v, 20, 1, "lines"), 1);
  DbViewTable* t = layoutColumns(v, 0, 8);
  const struct {
    int first, count, target;
    std::vector<std::string> order;
    int error;
  } moves[] = {
      {3, 2, 7, {"c1", "c2", "c3", "c6", "c7", "c8", "c4", "c5"}, 0},
      {3, 2, 0, {"c1", "c4", "c5", "c2", "c3", "c6", "c7", "c8"}, 0},
      {0, 3, 1, {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"}, VDM_COLS_INSIDE},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.target);
    messagesClear();
    for (int i = 0; i < 8; ++i) vwItemRename(&v->vw_items[t->vt_firstcol + i], ("c" + std::to_string(i + 1)).c_str(), 0);
    vwTableColsMove(v, t, t->vt_firstcol + m.first, m.count, t->vt_firstcol + m.target);
    std::vector<std::string> got;
    for (int i = t->vt_firstcol; i <= t->vt_lastcol; ++i) got.push_back(vwItemText(&v->vw_items[i], 0));
    EXPECT_EQ(got, m.order);
    EXPECT_EQ(errors(), m.error ? std::vector<int>{m.error} : std::vector<int>{});
  }
  // From the keys: the range 4-5 counted with Right, moved after column 8.
  for (int i = 0; i < 8; ++i) vwItemRename(&v->vw_items[t->vt_firstcol + i], ("c" + std::to_string(i + 1)).c_str(), 0);
  t->vt_curcol = static_cast<int16_t>(t->vt_firstcol + 3);
  keys() = {VK_RIGHT, VK_ENTER, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_ENTER};
  EXPECT_EQ(vwMoveDelete(0, -1, 0), 1);
  std::vector<std::string> got;
  for (int i = t->vt_firstcol; i <= t->vt_lastcol; ++i) got.push_back(vwItemText(&v->vw_items[i], 0));
  EXPECT_EQ(got, (std::vector<std::string>{"c1", "c2", "c3", "c6", "c7", "c8", "c4", "c5"}));
  // Deleting every column removes the table.
  t->vt_curcol = t->vt_firstcol;
  keys().assign(7, VK_RIGHT);
  keys().push_back(VK_ENTER);
  keys().push_back('y');
  EXPECT_EQ(vwMoveDelete(1, -1, 0), 1);
  EXPECT_EQ(v->vw_ntables, 0);
  EXPECT_EQ(v->vw_nitems, 0);
  EXPECT_FALSE(v->vw_flags & DB_VIEW_TABLE_INSET);
  crossChecked(v);
}

}  // namespace

namespace {

TEST_F(DesignLayout, DeletingAFieldFromItsDatabase) {
  // Keyed by NAME and CITY together.
  DbView* v = designed();
  ASSERT_EQ(place(v, 2, 1, "[name]"), 1);
  ASSERT_EQ(place(v, 4, 1, "[city]"), 1);
  ASSERT_EQ(place(v, 6, 1, "[amount]"), 1);
  DbHandle* h = v->vw_files[0];
  // A second key over AMOUNT then CITY, made by hand.
  DbKeyDef* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
  k->segCount = 2;
  k->segFields[0] = 2;
  k->segFields[1] = 1;
  k->segLengths[0] = 8;
  k->segLengths[1] = 15;
  k->next = h->keyDefs;
  h->keyDefs = k;
  h->fields[2].flags |= DB_FIELD_KEYED;
  ++h->fileState->keyCount;
  // The first key is a link's target: it is cut to its first segment.
  vwDsg.curSlot = 0;
  // CITY leaves the file: 1208 waits for a key; AMOUNT's field number drops.
  keys() = {'x', 'x', 'x'};
  messagesClear();
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
  stream({B(1)});
  ASSERT_EQ(vwDeleteItem(vwFindItem(v, "CITY"), 0), 1) << (errors().empty() ? 0 : errors()[0]);
  EXPECT_EQ(names(v), (std::vector<std::string>{"NAME", "AMOUNT"}));
  EXPECT_EQ(v->vw_items[1].vi_fieldno, 1);
  EXPECT_EQ(h->fileState->fieldCount, 2);
  EXPECT_STREQ(h->fields[1].name, "AMOUNT");
  EXPECT_TRUE(v->vw_filemarks[0] & VW_FM_CHANGED);
  EXPECT_TRUE(v->vw_filemarks[0] & VW_FM_CUT_WARNED);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
  // The key over AMOUNT and CITY went; NAME's key stays, its fields renumbered.
  int keysLeft = 0;
  for (const DbKeyDef* d = h->keyDefs; d; d = d->next) {
    ++keysLeft;
    EXPECT_EQ(d->segFields[0], 0);
  }
  EXPECT_EQ(keysLeft, 1);
  // The source view lost the field's item too.
  ASSERT_NE(vwDsg.sources[0], nullptr);
  EXPECT_EQ(vwDsg.sources[0]->vw_nitems, 2);
  crossChecked(v);
  // A second field of the file: no second warning (an Escape there would
  // stop), and the key that began with it goes.
  keys().clear();
  stream({B(1)});
  ASSERT_EQ(vwDeleteItem(vwFindItem(v, "NAME"), 0), 1);
  EXPECT_EQ(h->keyDefs, nullptr);
  EXPECT_EQ(names(v), std::vector<std::string>{"AMOUNT"});
  EXPECT_EQ(v->vw_items[0].vi_fieldno, 0);
  EXPECT_EQ(vwDsg.sources[0]->vw_nitems, 1);
  // Without the byte the field stays in its database.
  ASSERT_EQ(place(v, 8, 1, "[name]"), 0);  // gone from the file: unknown now
  stream({B(0)});
  ASSERT_EQ(vwDeleteItem(0, 0), 1);
  EXPECT_EQ(h->fileState->fieldCount, 1);
}

TEST_F(DesignLayout, ALinkTargetKeyIsCutToItsFirstSegment) {
  custFile("cust", {{{0, 20}, {1, 15}}});
  DbView* v = designed({"cust", "ord"});
  ASSERT_EQ(place(v, 2, 1, "cust.name"), 1);
  ASSERT_EQ(place(v, 4, 1, "cust.city"), 1);
  // The second file is linked to the first by the key on NAME and CITY.
  v->vw_rels[0].vr_targetfile = 0;
  v->vw_rels[0].vr_targetfield = 0;
  keys() = {'x', 'x'};
  stream({B(1)});
  EXPECT_EQ(vwDeleteItem(vwFindItem(v, "CITY"), 0), 1);
  const DbKeyDef* k = v->vw_files[0]->keyDefs;
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->segCount, 1);
  EXPECT_EQ(k->segFields[0], 0);
  EXPECT_EQ(k->next, nullptr);
}

TEST_F(DesignLayout, DeletingFiles) {
  // The first of two files: no relation is left.
  DbView* v = designed({"cust", "ord"});
  ASSERT_EQ(place(v, 2, 1, "cust.name"), 1);
  ASSERT_EQ(place(v, 3, 1, "ord.amount"), 1);
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
  stream({T("cust")});
  EXPECT_EQ(vwDeleteFile(), 1);
  EXPECT_EQ(v->vw_nfiles, 1);
  EXPECT_EQ(v->vw_rels, nullptr);
  ASSERT_EQ(v->vw_nitems, 1);
  EXPECT_EQ(v->vw_items[0].vi_fileslot, 0);
  EXPECT_EQ(std::string(v->vw_files[0]->fileState->stem), "ord");
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
  crossChecked(v);
  // Refusals: an unknown name, and any file of a standard view.
  const struct {
    const char* name;
    int stdView, message;
  } refused[] = {{"nothing", 0, VDM_NO_STD_VIEW}, {"ord", 1, VDM_STD_FILE_DELETE}};
  for (const auto& c : refused) {
    vwDsg.stdView = static_cast<int16_t>(c.stdView);
    const LayoutSnap before = layoutSnap(v);
    messagesClear();
    stream({T(c.name)});
    EXPECT_EQ(vwDeleteFile(), 0);
    EXPECT_EQ(errors(), std::vector<int>{c.message});
    EXPECT_TRUE(layoutSnap(v) == before);
  }
  vwDsg.stdView = 0;
}

TEST_F(DesignLayout, TheFirstOfThreeFilesTakesTheSecondsRelation) {
  DbView* v = designed({"cust", "ord", "inv"});
  ASSERT_NE(v->vw_rels, nullptr);
  v->vw_rels[0].vr_targetfield = 11;  // the second file's relation
  v->vw_rels[1].vr_targetfield = 22;  // the third's
  v->vw_rels[1].vr_targetfile = 1;
  stream({T("cust")});
  EXPECT_EQ(vwDeleteFile(), 1);
  ASSERT_EQ(v->vw_nfiles, 2);
  EXPECT_EQ(v->vw_rels[0].vr_targetfield, 22);
  EXPECT_EQ(v->vw_rels[0].vr_targetfile, 0);
  EXPECT_EQ(std::string(v->vw_files[1]->fileState->stem), "inv");
}

TEST_F(DesignLayout, DeletingItemsTablesTextsAndBoxes) {
  DbView* v = designed();
  ASSERT_EQ(table(v, 10, 1, "lines"), 1);
  // A column of a table that holds only its placeholder: 2219.
  const LayoutSnap ph = layoutSnap(v);
  messagesClear();
  stream({B(0)});
  EXPECT_EQ(vwDeleteItem(0, 0), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_TABLE_ONLY_PLACEHOLDER});
  EXPECT_TRUE(layoutSnap(v) == ph);
  ASSERT_EQ(place(v, 11, 2, "[name]"), 1);
  ASSERT_EQ(vwLeaveTable(), 1);
  ASSERT_EQ(place(v, 2, 1, "[city]"), 1);
  ASSERT_EQ(place(v, 20, 1, "[amount]"), 1);
  const int note = text(v, 4, 1);
  ASSERT_GE(note, 0);
  ASSERT_GE(box(v, 30, 1, 33, 10), 0);
  // Several parts marked: Escape to 1210 leaves every part in place.
  for (int i = 0; i < v->vw_npos; ++i) v->vw_pos[i].vp_kind |= VW_POS_MARK;
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
  vwMarksClear(v);
  const LayoutSnap all = layoutSnap(v);
  for (int i = 0; i < v->vw_npos; ++i) v->vw_pos[i].vp_kind |= VW_POS_MARK;
  keys() = {'y', VK_ESC};
  EXPECT_EQ(vwDeleteBlock(v->vw_npos), 0);
  EXPECT_TRUE(layoutSnap(v) == all);
  // Every delete sets the changed mark and keeps the references whole.
  const struct {
    const char* what;
    int (*run)(DesignLayout* self, DbView* v);
    int nitems, npos, ntables, ntexts;
  } deletes[] = {
      {"text", [](DesignLayout*, DbView* v) { return vwDeleteText(v->vw_items[vwFindItem(v, "CITY")].vi_pos + 1, 1); }, 3, 4, 1, 1},
      {"table", [](DesignLayout*, DbView*) {
         std::snprintf(prmParamBuf, sizeof prmParamBuf, "LINES");
         return vwDeleteTable(1);
       }, 2, 3, 0, 1},
      {"box", [](DesignLayout*, DbView* v) { return vwDeleteText(v->vw_npos - 1, 1); }, 2, 2, 0, 0},
      {"item", [](DesignLayout* self, DbView* v) {
         self->stream({DesignStream::B(0)});
         return vwDeleteItem(vwFindItem(v, "CITY"), 0);
       }, 1, 1, 0, 0},
  };
  for (const auto& d : deletes) {
    SCOPED_TRACE(d.what);
    v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
    EXPECT_EQ(d.run(this, v), 1);
    EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
    EXPECT_EQ((std::vector<int>{v->vw_nitems, v->vw_npos, v->vw_ntables, v->vw_ntexts}),
              (std::vector<int>{d.nitems, d.npos, d.ntables, d.ntexts}));
    crossChecked(v);
  }
  EXPECT_EQ(names(v), std::vector<std::string>{"AMOUNT"});
  // The only item of a standard view named ".vws": 2311.
  vwDsg.stdView = 1;
  std::snprintf(v->vw_name, sizeof v->vw_name, "%s", path("cust.vws").c_str());
  const LayoutSnap last = layoutSnap(v);
  messagesClear();
  stream({B(0)});
  EXPECT_EQ(vwDeleteItem(0, 0), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_STD_LAST_ITEM});
  EXPECT_TRUE(layoutSnap(v) == last);
  // A table of a standard view: 2383.
  vwDsg.stdView = 0;
  ASSERT_EQ(table(v, 40, 1, "more"), 1);
  vwDsg.stdView = 1;
  std::snprintf(prmParamBuf, sizeof prmParamBuf, "more");
  messagesClear();
  EXPECT_EQ(vwDeleteTable(1), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_STD_TABLE_DELETE});
  vwDsg.stdView = 0;
}

// ---- Entry order --------------------------------------------------------------------------

TEST_F(DesignLayout, TheEntryOrder) {
  DbView* v = designed();
  ASSERT_EQ(place(v, 2, 1, "[name]"), 1);
  messagesClear();
  EXPECT_EQ(vwEntryOrder(), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_ORDER_FEW});
  ASSERT_EQ(place(v, 4, 1, "[city]"), 1);
  ASSERT_EQ(place(v, 6, 1, "[amount]"), 1);
  v->vw_flags |= DB_VIEW_TABLE_MODE;
  messagesClear();
  EXPECT_EQ(vwEntryOrder(), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_ORDER_TABLE_MODE});
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~(DB_VIEW_TABLE_MODE | DB_VIEW_CHANGED));
  const LayoutSnap before = layoutSnap(v);
  const struct {
    std::vector<int> keys;
    std::vector<std::string> order;
    std::vector<int> errors;
  } runs[] = {
      // 1 typed on the third item puts it first.
      {{VK_F4, VK_F4, '1', VK_ENTER, VK_F10}, {"AMOUNT", "NAME", "CITY"}, {}},
      // Alt+O brings the starting numbers back.
      {{VK_F4, VK_F4, '1', VK_ENTER, 280, VK_F10}, {"NAME", "CITY", "AMOUNT"}, {}},
      // 0 is refused and the number stays; 4 is above the three entries.
      {{'0', VK_ENTER, '4', VK_ENTER, VK_F10}, {"NAME", "CITY", "AMOUNT"}, {VDM_ORDER_ZERO, VDM_ORDER_HIGH}},
      // Escape keeps the array.
      {{VK_F4, '1', VK_ENTER, VK_ESC}, {"NAME", "CITY", "AMOUNT"}, {}},
      // Alt+R numbers the items by their places on the form.
      {{VK_F4, VK_F4, '1', VK_ENTER, 275, VK_F10}, {"NAME", "CITY", "AMOUNT"}, {}},
      // F6 moves every number up, the highest round to 1.
      {{VK_F6, VK_F10}, {"AMOUNT", "NAME", "CITY"}, {}},
      // Alt+F: the item picked from the field list (AMOUNT) becomes current.
      {{289, '1', VK_ENTER, VK_F10}, {"AMOUNT", "NAME", "CITY"}, {}},
  };
  vwDsgUp.pickField = [](DbView**, char*, DbFieldRef* list, int, int, int, int) {
    list[0] = DbFieldRef{nullptr, 2};
    return 1;
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.order[0]);
    keys().assign(r.keys.begin(), r.keys.end());
    messagesClear();
    vwEntryOrder();
    EXPECT_EQ(names(v), r.order);
    EXPECT_EQ(errors(), r.errors);
    crossChecked(v);
    if (names(v) != before.names) {
      EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
      // The placements went with their items.
      EXPECT_EQ(v->vw_pos[v->vw_items[0].vi_pos].vp_top, 6);
      keys() = {VK_F4, VK_F4, '1', VK_ENTER, VK_F10};  // CITY, now third, back to first...
      vwEntryOrder();
      keys() = {VK_F4, VK_F4, '1', VK_ENTER, VK_F10};  // ...then NAME
      vwEntryOrder();
      EXPECT_EQ(names(v), before.names);
    }
  }
}

TEST_F(DesignLayout, TheColumnsOfATableAreOneEntry) {
  DbView* v = designed();
  ASSERT_EQ(place(v, 2, 1, "[name]"), 1);
  ASSERT_EQ(table(v, 5, 1, "lines"), 1);
  layoutColumns(v, 0, 4);
  dbCurTable = nullptr;
  ASSERT_EQ(place(v, 12, 1, "[amount]"), 1);
  EXPECT_EQ(vwOrderHighest(v), 3);
  std::vector<int16_t> numbers(static_cast<size_t>(v->vw_nitems));
  vwOrderNumber(v, numbers.data());
  EXPECT_EQ(numbers, (std::vector<int16_t>{1, 2, 2, 2, 2, 3}));
  messagesClear();
  EXPECT_EQ(vwOrderSet(v, numbers.data(), 1, 4, 2), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_ORDER_HIGH});
  // The table first: its columns follow each other in their old order.
  ASSERT_EQ(vwOrderSet(v, numbers.data(), 1, 1, 2), 1);
  EXPECT_EQ(numbers, (std::vector<int16_t>{2, 1, 1, 1, 1, 3}));
  std::vector<int16_t> final(numbers.size());
  vwOrderCompact(v, numbers.data(), final.data());
  EXPECT_EQ(final, (std::vector<int16_t>{5, 1, 2, 3, 4, 6}));
  ASSERT_EQ(vwOrderApply(v, final.data()), 1);
  EXPECT_EQ(names(v), (std::vector<std::string>{"c1", "c2", "c3", "c4", "NAME", "AMOUNT"}));
  EXPECT_EQ(v->vw_tables[0].vt_firstcol, 0);
  EXPECT_EQ(v->vw_tables[0].vt_lastcol, 3);
  vwItemNameIndex(v);
  crossChecked(v);
}

}  // namespace

namespace {

// Each row of the layout commands, reached through the dispatcher with the
// bytes its command words compile to.
TEST_F(DesignLayout, TheRowsAreReachedFromTheDispatcher) {
  DbView* v = designed();
  ASSERT_EQ(place(v, 2, 1, "[name]"), 1);
  ASSERT_EQ(place(v, 3, 1, "[city]"), 1);
  ASSERT_EQ(place(v, 30, 1, "[amount]"), 1);
  ASSERT_GE(text(v, 20, 1), 0);
  ASSERT_GE(box(v, 22, 1, 25, 10), 0);
  using P = DesignStream::Part;
  const struct {
    const char* what;
    int group;
    std::vector<P> bytes;
    std::vector<int> keys;
    int row, col;
    int nitems, ntexts, ntables;
  } rows[] = {
      {"create table", 71, {B(0), T("lines")}, {VK_DOWN, VK_DOWN, VK_DOWN, VK_ENTER}, 10, 1, 4, 2, 1},
      {"edit table", 73, {B(0)}, {VK_DOWN, VK_ENTER}, 10, 1, 4, 2, 1},
      {"move table", 74, {B(1), B(0), T("LINES")}, {VK_RIGHT, VK_ENTER}, 10, 1, 4, 2, 1},
      {"delete table", 72, {B(1), B(0), T("lines")}, {}, 10, 1, 3, 2, 0},
      {"edit item", 73, {B(3), T("[city]")}, {VK_RIGHT, VK_ENTER}, 1, 1, 3, 2, 0},
      {"move item", 74, {B(1), B(2), T("[city]")}, {VK_DOWN, VK_DOWN, VK_ENTER}, 1, 1, 3, 2, 0},
      {"move note", 74, {B(1), B(3)}, {VK_RIGHT, VK_ENTER}, 20, 2, 3, 2, 0},
      {"delete note", 72, {B(1), B(7)}, {}, 20, 3, 3, 1, 0},
      {"delete box", 72, {B(1), B(1)}, {}, 22, 5, 3, 0, 0},
      {"delete item", 72, {B(1), B(4), T("[city]"), B(0)}, {}, 1, 1, 2, 0, 0},
      {"order", 75, {}, {VK_F4, '1', VK_ENTER, VK_F10}, 1, 1, 2, 0, 0},
      {"delete marked", 72, {B(0)}, {VK_DOWN, VK_DOWN, VK_RIGHT, VK_ENTER, 'n'}, 1, 1, 1, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    at(v, r.row, r.col);
    keys().assign(r.keys.begin(), r.keys.end());
    std::vector<P> parts = r.bytes;
    stream(parts);
    messagesClear();
    v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
    vwDesignDispatch(r.group);
    EXPECT_TRUE(errors().empty()) << errors()[0];
    EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
    EXPECT_EQ((std::vector<int>{v->vw_nitems, v->vw_ntexts, v->vw_ntables}),
              (std::vector<int>{r.nitems, r.ntexts, r.ntables}));
    if (std::string(r.what) == "create table") dbCurTable = &v->vw_tables[0];  // edit table works on the current one
    if (std::string(r.what) == "edit table") dbCurTable = nullptr;
    crossChecked(v);
  }
  EXPECT_EQ(names(v), std::vector<std::string>{"AMOUNT"});
}

}  // namespace
