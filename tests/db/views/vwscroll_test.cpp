// Scrolling views with the movement keys and finding the item under a cell.
#include <gtest/gtest.h>

#include <string>

#include "../commands/screen_support.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/views/view.h"
#include "db/views/vwdraw.h"
#include "db/views/vwscroll.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/state.h"
#include "view_support.h"

namespace {

class ViewScroll : public ViewTest {
 protected:
  // A canvas of rows x cols in a window of 10 rows and 40 columns.
  static DbView* canvas(int rows, int cols, int height = 10, int width = 40) {
    DbView* v = view();
    v->vw_rows = static_cast<int16_t>(rows);
    v->vw_cols = static_cast<int16_t>(cols);
    *v->vw_window = DbViewWindow{};
    v->vw_window->ww_top = 3;
    v->vw_window->ww_bottom = static_cast<int16_t>(3 + height - 1);
    v->vw_window->ww_left = 2;
    v->vw_window->ww_right = static_cast<int16_t>(2 + width - 1);
    v->vw_flags = 0;
    vwFitWindow(v);
    return v;
  }
};

TEST_F(ViewScroll, KeysAtTheCanvasEdgesAndPages) {
  DbView* one = canvas(5, 5, 1, 1);
  EXPECT_EQ(vwScrollKey(one, 336), 0);  // a window of one cell handles no key
  DbView* v = canvas(25, 100);
  // Up on row 1 neither moves nor scrolls.
  EXPECT_EQ(vwScrollKey(v, 328), 1);
  EXPECT_EQ(v->vw_toprow, 1);
  EXPECT_EQ(v->vw_currow, 1);
  // Down scrolls by one row outside the designer.
  EXPECT_EQ(vwScrollKey(v, 336), 1);
  EXPECT_EQ(v->vw_toprow, 2);
  EXPECT_EQ(v->vw_botrow, 11);
  // Page Down with fewer than a window of rows left ends at the last row.
  vwScrollKey(v, 337);
  EXPECT_EQ(v->vw_toprow, 12);
  vwScrollKey(v, 337);
  EXPECT_EQ(v->vw_toprow, 16);
  EXPECT_EQ(v->vw_botrow, 25);
  // Down on the last canvas row neither moves nor scrolls.
  v->vw_currow = 25;
  vwScrollKey(v, 336);
  EXPECT_EQ(v->vw_botrow, 25);
  EXPECT_EQ(v->vw_currow, 25);
  // Page Up back to the top.
  vwScrollKey(v, 329);
  vwScrollKey(v, 329);
  EXPECT_EQ(v->vw_toprow, 1);
  EXPECT_EQ(v->vw_botrow, 10);
}

TEST_F(ViewScroll, HorizontalKeysScrollAndKeepTheCursorOutsideTheDesigner) {
  DbView* v = canvas(25, 45);
  v->vw_curcol = 7;
  vwScrollKey(v, 333);  // Right
  EXPECT_EQ(v->vw_leftcol, 2);
  EXPECT_EQ(v->vw_rightcol, 41);
  EXPECT_EQ(v->vw_curcol, 7);
  // In the designer Tab near the canvas's right edge stops at its last column.
  v->vw_flags |= DB_VIEW_DEFCOPY;
  v->vw_curcol = 40;
  vwScrollKey(v, 745);
  EXPECT_EQ(v->vw_curcol, 45);
  EXPECT_EQ(v->vw_rightcol, 45);
  EXPECT_EQ(v->vw_leftcol, 6);
}

TEST_F(ViewScroll, ScrollBarEventsActOnlyForTheWindowsOwnBars) {
  DbView* v = canvas(60, 100);
  GioScrollBar vbar{}, other{};
  v->vw_window->ww_vscroll = &vbar;
  keyEvent = GioEvent{};
  keyEvent.window = &other;
  EXPECT_EQ(vwScrollKey(v, 0xF227), 0);
  keyEvent.window = &vbar;
  EXPECT_EQ(vwScrollKey(v, 0xF227), 1);  // page down
  EXPECT_EQ(v->vw_toprow, 11);
  vbar.trackpos = 14;  // the thumb: three rows down
  EXPECT_EQ(vwScrollKey(v, 0xF22B), 1);
  EXPECT_EQ(v->vw_toprow, 14);
  EXPECT_EQ(vwScrollKey(v, 0xF22C), 0);
  v->vw_window->ww_vscroll = nullptr;
  keyEvent = GioEvent{};
}

TEST_F(ViewScroll, TheItemUnderACell) {
  DbView* v = canvas(25, 100);
  const int p = addPos(v, 2);
  DbViewItem* it = newItem(v);
  itemText(it, ItemText{"Name", "", "", "", "", {}});
  it->vi_flags = 0x0400 | 0x0040;  // label on the left
  it->vi_width = 10;
  it->vi_pos = static_cast<int16_t>(p);
  v->vw_pos[p] = DbViewPos{2, 1, 3, 20, 0, DB_POS_ITEM, 0};
  // Screen row 4 is canvas row 2; the label takes screen columns 2-5 and a blank.
  EXPECT_EQ(vwItemAt(v, 4, 3, 0, 0), -1);
  EXPECT_EQ(vwItemAt(v, 4, 8, 0, 0), 0);
  EXPECT_EQ(vwItemAt(v, 5, 8, 0, 0), 0);   // below the first row
  EXPECT_EQ(vwItemAt(v, 5, 8, 0, 1), -1);  // unless only the first row counts
  // A table with a heading row: the heading is outside it.
  const int t = addTable(v);
  DbViewTable& tb = v->vw_tables[t];
  tb.vt_pos = static_cast<int16_t>(p + 1);
  tb.vt_flags = 5;
  v->vw_pos[p + 1] = DbViewPos{6, 1, 9, 30, static_cast<int16_t>(t), DB_POS_TABLE, 0};
  DbViewItem* c = newItem(v);
  c->vi_flags = DB_ITEM_COLUMN | 0x0400;
  c->vi_width = 5;
  tb.vt_scrfirst = 1;
  tb.vt_lastvis = 1;
  tb.vt_lastcol = 1;
  EXPECT_EQ(vwTableItemAt(v, &tb, 8, 3, 0), -2);   // canvas row 6: the heading
  EXPECT_EQ(vwTableItemAt(v, &tb, 9, 3, 0), 1);
  EXPECT_EQ(vwTableItemAt(v, &tb, 9, 20, 0), -1);  // on no column
}

TEST_F(ViewScroll, ADesignerClickPlacesTheCursorAndItsPositionIsShown) {
  DbView* v = canvas(25, 100);
  v->vw_flags |= DB_VIEW_DEFCOPY;
  v->vw_toprow = 5;
  v->vw_leftcol = 3;
  vwFitWindow(v);
  keyEvent = GioEvent{};
  keyEvent.row = 5;  // the window starts on screen row 3, column 2
  keyEvent.col = 6;
  EXPECT_EQ(vwScrollKey(v, 0xF200), 1);
  EXPECT_EQ(v->vw_currow, 7);
  EXPECT_EQ(v->vw_curcol, 7);
  const std::string menuRow = DbScreenTest::rowText(ScreenLayout[LAY_MENU_ROW]);
  EXPECT_NE(menuRow.find(text(67) + "7"), std::string::npos) << menuRow;
  EXPECT_NE(menuRow.find(text(78) + "7"), std::string::npos) << menuRow;
  // Outside the window the click is not taken and the cursor stays.
  keyEvent.row = 2;
  EXPECT_EQ(vwScrollKey(v, 0xF210), 0);
  EXPECT_EQ(v->vw_currow, 7);
  // Home in the designer goes to the first visible row, shown at once.
  EXPECT_EQ(vwScrollKey(v, 327), 1);
  EXPECT_NE(DbScreenTest::rowText(ScreenLayout[LAY_MENU_ROW]).find(text(67) + "5"), std::string::npos);
  keyEvent = GioEvent{};
}

TEST_F(ViewScroll, TheNavigatorAndCtrlEndReachTheLastRecordOfTheOrder) {
  DbHandle* h = keyed("ranks", {{"NO", DB_T_NUMBER, 8}}, {{{0, 8}}});
  ASSERT_NE(h, nullptr);
  for (int n : {30, 10, 50, 20, 40}) ASSERT_EQ(storeNew(h, {std::to_string(n)}), 1);
  DbView* v = canvas(25, 100);
  ASSERT_EQ(vwAddFileSlot(v, h), 1);
  ASSERT_EQ(vwSetCurrent(v), 1);
  DbHandle* mine = v->vw_files[0];
  // Ctrl+End: the last record in the file's order, then in the key's.
  ASSERT_EQ(dbRecRefresh(v, 0), 1);
  EXPECT_EQ(numberOf(mine, 0), 30);
  EXPECT_EQ(vwScrollKey(v, 373), 1);
  EXPECT_EQ(numberOf(mine, 0), 40);
  dbOrderSet(v, DB_ORDER_KEY, 0, nullptr);
  ASSERT_EQ(v->vw_order.kind, DB_ORDER_KEY);
  EXPECT_EQ(vwScrollKey(v, 373), 1);
  EXPECT_EQ(numberOf(mine, 0), 50);
  // The navigator's marks, from its column: first, back, forward, last.
  DbViewWindow* w = v->vw_window;
  w->ww_statusMark = 1;
  w->ww_statusRow = 2;
  w->ww_statusCol = 30;
  struct Case {
    int offset, result;
    double number;
  } cases[] = {{0, 2, 10}, {3, 1, 20}, {3, 1, 30}, {2, 1, 20}, {5, 2, 50}, {1, 0, 50}, {4, 0, 50}};
  keyEvent = GioEvent{};
  keyEvent.row = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    keyEvent.col = 30 + c.offset;
    EXPECT_EQ(vwNavigatorClick(v, 0xF200), c.result);
    EXPECT_EQ(numberOf(mine, 0), c.number);
  }
  // Through the key handler: a click on a mark is taken, elsewhere not.
  keyEvent.col = 30;
  EXPECT_EQ(vwScrollKey(v, 0xF210), 1);
  EXPECT_EQ(numberOf(mine, 0), 10);
  keyEvent.col = 31;
  EXPECT_EQ(vwScrollKey(v, 0xF210), 0);
  // Without the navigator shown nothing is a mark.
  w->ww_statusMark = 0;
  keyEvent.col = 35;
  EXPECT_EQ(vwNavigatorClick(v, 0xF200), 0);
  EXPECT_EQ(numberOf(mine, 0), 10);
  keyEvent = GioEvent{};
}

}  // namespace
