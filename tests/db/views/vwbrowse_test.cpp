// The browse view and the lookup list over real databases: a form of items
// A, B, C browsed whole and by a list that names a field twice, browsed again
// from the browse, back to the form and its refusals (the sanitizer checks
// that only the browse is ever freed); the lookup list's window, its search by
// typing in a keyed column, Alt-R, Enter and Escape, a display list naming a
// field twice, and the messages of an empty file and a bad field text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "db/views/dbfield.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwbrowse.h"
#include "db/views/vwentry.h"
#include "db/views/vwlookup.h"
#include "db/views/vwvalue.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/state.h"
#include "platform/scrollbar.h"
#include "view_support.h"

namespace vwbrowse_test {

// The window scroll bars the commands made (the fixture frees windows as
// plain records, as the program's window close would not).
inline void freeWindowBars() {
  for (DbView* o = dbViewList; o; o = o->vw_next)
    if (DbViewWindow* w = o->vw_window) {
      sbFree(w->ww_hscroll);
      sbFree(w->ww_vscroll);
      w->ww_hscroll = w->ww_vscroll = nullptr;
    }
}

constexpr int kEsc = 763, kEnter = 749, kAltR = 275;

std::vector<uint8_t> code;
// The command stream: head bytes, then one text parameter.
void streamText(std::vector<uint8_t> head, const std::string& text) {
  code = std::move(head);
  code.push_back(CP_TEXT);
  code.insert(code.end(), text.begin(), text.end());
  code.push_back(0);
  cmdCursor = code.data();
}

int noStatus(int, int) { return 1; }

bool listed(DbView* v) {
  for (DbView* o = dbViewList; o; o = o->vw_next)
    if (o == v) return true;
  return false;
}

std::vector<std::string> columnNames(DbView* v) {
  std::vector<std::string> out;
  for (int i = 0; i < v->vw_nitems; ++i) out.push_back(vwItemText(&v->vw_items[i], 0));
  return out;
}

// A form over the database "abc" (A, B, C text 10) of three records, one
// item a row, current on record 2.
class Browse : public ViewTest {
 protected:
  DbView* form = nullptr;
  void SetUp() override {
    ViewTest::SetUp();
    dbUp.statusLine = noStatus;
    DbHandle* h = keyed("abc", {{"A", DB_T_TEXT, 10}, {"B", DB_T_TEXT, 10}, {"C", DB_T_TEXT, 10}}, {});
    ASSERT_NE(h, nullptr);
    for (const char* r : {"1", "2", "3"}) ASSERT_EQ(storeNew(h, {std::string("a") + r, std::string("b") + r, std::string("c") + r}), 1);
    form = view();
    ASSERT_EQ(vwAddFileSlot(form, h), 1);
    close(h);
    const int first = addPos(form, 3);
    for (int i = 0; i < 3; ++i) {
      DbViewPos& p = form->vw_pos[first + i];
      p.vp_top = p.vp_bottom = static_cast<int16_t>(2 + 2 * i);
      p.vp_left = 5;
      p.vp_right = 14;
      p.vp_kind = DB_POS_ITEM;
      p.vp_index = static_cast<int16_t>(i);
      fieldItem(form, 0, i, first + i);
    }
    form->vw_rows = 10;
    form->vw_cols = 60;
    form->vw_hasentry = 1;
    ASSERT_EQ(vwItemNameIndex(form), 1);
    ASSERT_EQ(vwSetCurrent(form), 1);
    dbOrderSet(form, DB_ORDER_NATURAL, 0, nullptr);
    ASSERT_EQ(readRec(form->vw_files[0], 2), 1);
  }
  void TearDown() override {
    cmdCursor = nullptr;
    freeWindowBars();
    ViewTest::TearDown();
  }
};

}  // namespace vwbrowse_test

using namespace vwbrowse_test;

TEST_F(Browse, AllItemsBecomeOneTableAndBackGoesToTheForm) {
  ASSERT_EQ(vwBrowseRun(VWB_ALL), 0);
  DbView* b = dbCurView;
  ASSERT_NE(b, form);
  EXPECT_EQ(b->vw_twin, form);
  EXPECT_TRUE(listed(b));
  EXPECT_FALSE(listed(form));
  EXPECT_EQ(columnNames(b), (std::vector<std::string>{"A", "B", "C"}));
  for (int i = 0; i < b->vw_nitems; ++i) EXPECT_TRUE(b->vw_items[i].vi_flags & DB_ITEM_COLUMN);
  ASSERT_EQ(b->vw_ntables, 1);
  const DbViewTable& t = b->vw_tables[0];
  EXPECT_EQ(dbCurTable, &b->vw_tables[0]);
  EXPECT_EQ(t.vt_colcur, 47);
  EXPECT_EQ(t.vt_flags, 5);
  EXPECT_EQ(t.vt_lastcol, 2);
  EXPECT_EQ(std::string(t.vt_name), "abc");
  EXPECT_TRUE(b->vw_flags & DB_VIEW_TABLE_MODE);
  EXPECT_EQ(b->vw_hasentry, 1);
  ASSERT_EQ(b->vw_npos, 1);
  EXPECT_EQ(b->vw_pos[0].vp_kind, DB_POS_TABLE);
  EXPECT_EQ(b->vw_pos[0].vp_right, b->vw_cols);
  ASSERT_NE(t.vt_rowpos, nullptr);
  EXPECT_EQ(t.vt_rowpos[1], 2);  // the form's record in the first data row
  ASSERT_EQ(vwBrowseRun(VWB_BACK), 0);
  EXPECT_EQ(dbCurView, form);
  EXPECT_TRUE(listed(form));
  EXPECT_EQ(columnNames(form), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(form->vw_files[0]->fileState->recCount, 3);
}

TEST_F(Browse, ListedFieldsInListOrderAndBrowsingABrowse) {
  streamText({}, "[C;A;C]");
  ASSERT_EQ(vwBrowseRun(VWB_LISTED), 0);
  DbView* first = dbCurView;
  EXPECT_EQ(columnNames(first), (std::vector<std::string>{"C", "A", "C"}));
  EXPECT_EQ(first->vw_tables[0].vt_lastcol, 2);
  // A browse of the browse is built from the form; the old one is freed.
  ASSERT_EQ(vwBrowseRun(VWB_ALL), 0);
  EXPECT_EQ(dbCurView->vw_twin, form);
  EXPECT_EQ(columnNames(dbCurView), (std::vector<std::string>{"A", "B", "C"}));
  int views = 0;
  for (DbView* o = dbViewList; o; o = o->vw_next) ++views;
  EXPECT_EQ(views, 1);
  ASSERT_EQ(vwBrowseRun(VWB_BACK), 0);
  EXPECT_EQ(dbCurView, form);
}

TEST_F(Browse, RefusalsLeaveTheCurrentViewAsItWas) {
  // Back on a form changes nothing.
  const DbView* before = dbViewList;
  EXPECT_EQ(vwBrowseRun(VWB_BACK), 0);
  EXPECT_EQ(dbCurView, form);
  EXPECT_EQ(dbViewList, before);
  // A list naming no field.
  messagesClear();
  streamText({}, "[nothing]");
  EXPECT_EQ(vwBrowseRun(VWB_LISTED), 0);
  EXPECT_EQ(messagesCount(DBM_NOT_FIELD_LIST), 1);
  EXPECT_EQ(dbCurView, form);
  EXPECT_EQ(form->vw_twin, nullptr);
  // The same from a browse: the browse stays current.
  ASSERT_EQ(vwBrowseRun(VWB_ALL), 0);
  DbView* b = dbCurView;
  streamText({}, "[nothing]");
  EXPECT_EQ(vwBrowseRun(VWB_LISTED), 0);
  EXPECT_EQ(dbCurView, b);
  // A view without files.
  DbView* empty = view();
  ASSERT_EQ(vwSetCurrent(empty), 1);
  messagesClear();
  EXPECT_EQ(vwBrowseRun(VWB_ALL), 1);
  EXPECT_EQ(messagesCount(DBM_NO_DB), 1);
  EXPECT_EQ(dbCurView, empty);
}

// A browse reached through the dispatcher's command bytes.
TEST_F(Browse, TheCommandReadsItsSubOperation) {
  code = {VWB_ALL};
  cmdCursor = code.data();
  EXPECT_EQ(vwBrowse(18), 0);
  EXPECT_EQ(dbCurView->vw_twin, form);
  code = {VWB_BACK};
  cmdCursor = code.data();
  EXPECT_EQ(vwBrowse(18), 0);
  EXPECT_EQ(dbCurView, form);
}

// ---- The lookup list

namespace vwbrowse_test {

DbView* seenList;
std::vector<std::string> seenColumns;
int seenAsk;

// A view over "orders" (WHO text 12) with "names" (NAME keyed, TOWN) as its
// second file and the empty "none" as its third, WHO's lookup listing names.
class Lookup : public ViewTest {
 protected:
  DbView* v = nullptr;
  DbItemExpr* e = nullptr;
  void SetUp() override {
    ViewTest::SetUp();
    dbUp.statusLine = noStatus;
    DbHandle* orders = keyed("orders", {{"WHO", DB_T_TEXT, 12}}, {});
    DbHandle* names = keyed("names", {{"NAME", DB_T_TEXT, 12}, {"TOWN", DB_T_TEXT, 12}}, {{{0, 12}}});
    ASSERT_NE(orders, nullptr);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(storeNew(orders, {"nobody"}), 1);
    const std::vector<std::vector<std::string>> rows = {{"Miller", "Bonn"}, {"Adams", "Oslo"}, {"Young", "Rome"},
                                                        {"Baker", "Lima"}};
    for (const auto& r : rows) ASSERT_EQ(storeNew(names, r), 1);
    v = view();
    ASSERT_EQ(vwAddFileSlot(v, orders), 1);
    ASSERT_EQ(vwAddFileSlot(v, names), 1);
    DbHandle* none = keyed("none", {{"X", DB_T_TEXT, 4}}, {});
    ASSERT_NE(none, nullptr);
    ASSERT_EQ(vwAddFileSlot(v, none), 1);
    close(orders);
    close(names);
    close(none);
    relations(v);
    const int first = addPos(v, 1);
    DbViewPos& p = v->vw_pos[first];
    p.vp_top = p.vp_bottom = 2;
    p.vp_left = 5;
    p.vp_right = 16;
    p.vp_kind = DB_POS_ITEM;
    DbViewItem* who = fieldItem(v, 0, 0, first);
    who->vi_flags |= DB_ITEM_AID;
    who->vi_calc = static_cast<DbItemCalc*>(memAllocZero(sizeof(DbItemCalc)));
    e = static_cast<DbItemExpr*>(memAllocZero(sizeof(DbItemExpr)));
    who->vi_calc->ic_expr = e;
    e->ie_words[0] = 0x0028;
    e->ie_words[VWL_WORD_SLOT] = 1;
    e->ie_words[VWL_WORD_TOP] = 3;
    e->ie_words[VWL_WORD_LEFT] = 5;
    e->ie_words[VWL_WORD_BOTTOM] = 12;
    e->ie_words[VWL_WORD_RIGHT] = 40;
    setTexts("NAME", "[NAME;TOWN]");
    v->vw_rows = 20;
    v->vw_cols = 60;
    v->vw_hasentry = 1;
    ASSERT_EQ(vwSetCurrent(v), 1);
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
    ASSERT_EQ(readRec(v->vw_files[0], 1, 1), 1);  // locked: the item takes values
    vwEntry.view = v;
    vwEntry.item = 0;
    seenList = nullptr;
    seenColumns.clear();
    seenAsk = 0;
  }
  void TearDown() override {
    vwEntry.view = nullptr;
    ViewTest::TearDown();
  }
  void setTexts(const std::string& keyText, const std::string& shown) {
    memFree(&e->ie_source);
    memFree(&e->ie_code);
    e->ie_source = static_cast<char*>(memAllocZero(keyText.size() + 1));
    std::memcpy(e->ie_source, keyText.data(), keyText.size());
    e->ie_code = static_cast<uint8_t*>(memAllocZero(shown.size() + 1));
    std::memcpy(e->ie_code, shown.data(), shown.size());
  }
  std::string value() {
    vwGetItemValue(v, 0, 1);
    return vwFetchText && vwFetchKind == DB_V_TEXT ? static_cast<const char*>(vwFetchText) : "";
  }
};

}  // namespace vwbrowse_test

TEST(LookupWindow, AtLeastFiveRowsMovedUpAtTheBottom) {
  const int lastRow = ScreenLayout[LAY_LAST_ROW];
  DbViewWindow w{};
  w.ww_top = 1;
  w.ww_left = 1;
  w.ww_bottom = static_cast<int16_t>(lastRow - 1);
  w.ww_right = 70;
  DbView view{};
  view.vw_window = &w;
  view.vw_toprow = view.vw_leftcol = 1;
  view.vw_botrow = static_cast<int16_t>(lastRow + 5);
  view.vw_rightcol = 70;
  struct Case {
    const char* what;
    int16_t box[4];
    int top, bottom, left, right;
  };
  const int b = lastRow - 1;
  const Case cases[] = {
      {"roomy", {3, 5, 12, 40}, 4, 11, 6, 39},
      {"three rows high", {3, 5, 5, 40}, 4, 8, 6, 39},
      {"at the bottom", {static_cast<int16_t>(b - 2), 5, static_cast<int16_t>(b), 40}, b - 5, b - 1, 6, 39},
      {"three columns wide", {3, 5, 12, 7}, 4, 11, 6, 10},
  };
  for (const Case& c : cases) {
    DbViewWindow out{};
    vwLookupWindow(&view, c.box, &out);
    EXPECT_EQ(out.ww_top, c.top) << c.what;
    EXPECT_EQ(out.ww_bottom, c.bottom) << c.what;
    EXPECT_EQ(out.ww_left, c.left) << c.what;
    EXPECT_EQ(out.ww_right, c.right) << c.what;
    EXPECT_EQ(out.ww_bottom - out.ww_top, 4 > c.bottom - c.top ? 4 : c.bottom - c.top) << c.what;
  }
}

TEST_F(Lookup, TypingSearchesTheKeyAndEnterTakesTheValue) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::string value;
    int result;
  };
  const Case cases[] = {
      {"M finds Miller", {'M', kEnter}, "Miller", 1},
      {"past every key: the last", {'Z', kEnter}, "Young", 1},
      {"Alt-R: natural order, empty search", {'Y', kAltR, kEnter}, "Miller", 1},
      {"Escape keeps the value", {'A', kEsc}, "nobody", 0},
      {"typed over two letters", {'B', 'a', kEnter}, "Baker", 1},
  };
  for (const Case& c : cases) {
    putText(v->vw_files[0], 0, "nobody");
    keys().assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(vwLookupList(e), c.result) << c.what;
    EXPECT_EQ(keyCurrent, VK_ALT_F5) << c.what;
    EXPECT_EQ(value(), c.value) << c.what;
    EXPECT_EQ(vwLookupView, nullptr) << c.what;
    EXPECT_EQ(dbCurView, v) << c.what;
  }
}

TEST_F(Lookup, AFieldListedTwiceShowsTwice) {
  setTexts("[TOWN;NAME]", "[NAME;TOWN;NAME]");
  keyModuleSource = [] {
    if (!seenAsk++ && vwLookupView) {
      seenList = vwLookupView;
      seenColumns = columnNames(vwLookupView);
    }
    return kEnter;
  };
  EXPECT_EQ(vwLookupList(e), 1);
  EXPECT_NE(seenList, nullptr);
  EXPECT_EQ(seenColumns, (std::vector<std::string>{"NAME", "TOWN", "NAME"}));
  EXPECT_EQ(value(), "Bonn");  // the value field is the key text's first: TOWN of record 1
}

TEST_F(Lookup, EmptyFilesAndBadFieldTextsKeepTheValue) {
  messagesClear();
  setTexts("[NOPE]", "[NAME]");
  keys().assign({kEnter});
  EXPECT_EQ(vwLookupList(e), 0);
  EXPECT_EQ(messagesCount(DBM_NOT_FIELD_LIST), 1);
  setTexts("NAME", "[NONE;NOTHING]");
  EXPECT_EQ(vwLookupList(e), 0);
  EXPECT_EQ(messagesCount(DBM_NOT_FIELD_LIST), 2);
  EXPECT_EQ(value(), "nobody");
  // A file without records.
  e->ie_words[VWL_WORD_SLOT] = 2;
  EXPECT_EQ(vwLookupList(e), 0);
  EXPECT_EQ(messagesCount(VWM_LOOKUP_EMPTY), 1);
  EXPECT_EQ(value(), "nobody");
}

