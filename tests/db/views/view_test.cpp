// View objects: the visible canvas range a window gives, the column array of
// wide tables, freeing views that keep their window, twins, failed
// allocations, the item-name index, repeating-table column fitting, showing a
// view in the current window and record counts passed between views.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/views/view.h"
#include "db/views/vwtable.h"
#include "supervisor/base/state.h"
#include "view_support.h"

namespace view_test {

// An allocator that fails from the n-th call on and remembers the sizes asked.
int allocsLeft = -1;
std::vector<size_t> asked;
void* countedAlloc(size_t size) {
  asked.push_back(size);
  if (allocsLeft == 0) return nullptr;
  if (allocsLeft > 0) --allocsLeft;
  return memAllocZero(size);
}

bool listed(const DbView* v) {
  for (DbView* o = dbViewList; o; o = o->vw_next)
    if (o == v) return true;
  return false;
}

int listLength() {
  int n = 0;
  for (DbView* o = dbViewList; o; o = o->vw_next) ++n;
  return n;
}

class ViewObject : public ViewTest {
 protected:
  void TearDown() override {
    allocsLeft = -1;
    asked.clear();
    ViewTest::TearDown();
  }
  // A view whose items are the columns of one table of the given widths,
  // inside a box at canvas column left.
  static DbView* tableView(const std::vector<int>& widths, int left = 1, uint16_t flags = 0) {
    DbView* v = view();
    const int first = addItems(v, static_cast<int>(widths.size()));
    for (size_t i = 0; i < widths.size(); ++i) {
      DbViewItem& it = v->vw_items[first + static_cast<int>(i)];
      it.vi_width = static_cast<int16_t>(widths[i]);
      it.vi_flags = DB_ITEM_COLUMN | DB_ITEM_OWNVALUE;
      it.vi_fileslot = DB_NO_FILE;
    }
    const int p = addPos(v, 1);
    v->vw_pos[p] = {1, static_cast<int16_t>(left), 10, static_cast<int16_t>(left + 60), 0, DB_POS_TABLE, 0};
    const int t = addTable(v);
    DbViewTable& tab = v->vw_tables[t];
    tab.vt_pos = static_cast<int16_t>(p);
    tab.vt_firstcol = static_cast<int16_t>(first);
    tab.vt_lastcol = static_cast<int16_t>(first + static_cast<int>(widths.size()) - 1);
    tab.vt_scrfirst = tab.vt_firstcol;
    tab.vt_fileslot = DB_NO_FILE;
    tab.vt_flags = flags;
    v->vw_flags |= DB_VIEW_TABLE_MODE;  // no link keys
    EXPECT_EQ(vwTableAlloc(v, &tab), 1);
    tab.vt_colx[0] = static_cast<int16_t>(left);
    return v;
  }
  // Sets the visible width of the canvas.
  static void width(DbView* v, int w) {
    v->vw_leftcol = 1;
    v->vw_rightcol = static_cast<int16_t>(w);
  }
};

// ---- Window and canvas range ---------------------------------------------------------

TEST_F(ViewObject, TheWindowGivesTheLastRowAndColumn) {
  DbView* v = view();
  struct Case {
    int top, bottom, left, right, toprow, leftcol;
    int botrow, rightcol;
  } cases[] = {
      {3, 22, 2, 79, 5, 1, 24, 78},    // 20 rows from row 5
      {3, 22, 2, 79, 1, 10, 20, 87},
      {4, 4, 40, 40, 7, 3, 7, 3},      // one cell
  };
  for (const Case& c : cases) {
    *v->vw_window = DbViewWindow{};
    v->vw_window->ww_top = static_cast<int16_t>(c.top);
    v->vw_window->ww_bottom = static_cast<int16_t>(c.bottom);
    v->vw_window->ww_left = static_cast<int16_t>(c.left);
    v->vw_window->ww_right = static_cast<int16_t>(c.right);
    v->vw_toprow = static_cast<int16_t>(c.toprow);
    v->vw_leftcol = static_cast<int16_t>(c.leftcol);
    EXPECT_EQ(vwFitWindow(v), 1);
    EXPECT_EQ(v->vw_botrow, c.botrow);
    EXPECT_EQ(v->vw_rightcol, c.rightcol);
  }
  // Without a window the range is one cell.
  DbViewWindow* w = v->vw_window;
  vwSetWindow(v, nullptr);
  memFree(&w);
  v->vw_toprow = 7;
  v->vw_leftcol = 4;
  EXPECT_EQ(vwFitWindow(v), 1);
  EXPECT_EQ(v->vw_botrow, 7);
  EXPECT_EQ(v->vw_rightcol, 4);
}

TEST_F(ViewObject, ANewViewCoversTheWorkAreaInsideAFrame) {
  DbView* v = view();
  ASSERT_NE(v->vw_window, nullptr);
  EXPECT_EQ(v->vw_window->ww_top, ScreenLayout[LAY_FIRST_ROW] + 1);
  EXPECT_EQ(v->vw_window->ww_bottom, ScreenLayout[LAY_LAST_ROW] - 1);
  EXPECT_EQ(v->vw_window->ww_left, ScreenLayout[LAY_FIRST_COL] + 1);
  EXPECT_EQ(v->vw_window->ww_right, ScreenLayout[LAY_LAST_COL] - 1);
  EXPECT_EQ(v->vw_flags, DB_VIEW_FRAMED);
  EXPECT_EQ(v->vw_calcfirst, -1);
  EXPECT_EQ(v->vw_hasentry, 1);
  EXPECT_EQ(v->vw_botrow, v->vw_window->ww_bottom - v->vw_window->ww_top + 1);
  // A view made from another takes its window, and its frame bit.
  v->vw_flags = 0;
  DbViewWindow* w = v->vw_window;
  DbView* n = vwAlloc(v);
  EXPECT_EQ(n->vw_window, w);
  EXPECT_EQ(v->vw_window, nullptr);
  EXPECT_EQ(n->vw_flags & DB_VIEW_FRAMED, 0);
  EXPECT_EQ(dbViewList, n);
}

TEST_F(ViewObject, InTableModeAShorterWindowPullsTheCurrentRowUp) {
  DbView* v = tableView({5, 5});
  DbViewTable& t = v->vw_tables[0];
  t.vt_currow = 15;
  v->vw_window->ww_top = 3;
  v->vw_window->ww_bottom = 8;  // 6 rows
  ASSERT_EQ(vwFitWindow(v), 1);
  EXPECT_EQ(v->vw_pos[0].vp_bottom, v->vw_botrow);
  EXPECT_EQ(t.vt_currow, 5);
  EXPECT_EQ(t.vt_redraw, 1);
  EXPECT_EQ(t.vt_colx[0], 1);  // the first entry is kept
  // A failed allocation of the arrays fails the fit.
  vwAllocHook = countedAlloc;
  allocsLeft = 0;
  EXPECT_EQ(vwFitWindow(v), 0);
}

// ---- Parts -----------------------------------------------------------------------------

TEST_F(ViewObject, AWideTableGetsAtMost216ColumnEntries) {
  struct Case {
    int columns;
    int entries;
  } cases[] = {{1, 3}, {213, 215}, {214, 216}, {215, 216}, {300, 216}};
  for (const Case& c : cases) {
    DbViewTable t{};
    t.vt_firstcol = 4;
    t.vt_lastcol = static_cast<int16_t>(4 + c.columns - 1);
    EXPECT_EQ(vwTableColCap(&t), c.entries) << c.columns;
  }
  DbView* v = view();
  v->vw_flags |= DB_VIEW_TABLE_MODE;
  const int p = addPos(v, 1);
  DbViewTable& t = *newTable(v);
  t.vt_pos = static_cast<int16_t>(p);
  t.vt_lastcol = 299;
  vwAllocHook = countedAlloc;
  ASSERT_EQ(vwTableAlloc(v, &t), 1);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], 216 * sizeof(int16_t));
}

TEST_F(ViewObject, NarrowColumnsStopAtTheLastColumnEntry) {
  // 300 columns of width 0 and 1 without separators fit any width: the shown
  // columns end where the column array ends.
  std::vector<int> widths(300);
  for (size_t i = 0; i < widths.size(); ++i) widths[i] = static_cast<int>(i % 2);
  DbView* v = tableView(widths);
  DbViewTable& t = v->vw_tables[0];
  width(v, 400);
  vwTableFitCols(v, &t);
  EXPECT_EQ(t.vt_lastvis, t.vt_firstcol + 215);
  EXPECT_EQ(t.vt_colx[215], 1 + 107);  // 215 columns before it, every second one wide
  // Fixed columns count against the same entries.
  t.vt_fixfirst = t.vt_firstcol;
  t.vt_nfixed = 100;
  t.vt_scrfirst = static_cast<int16_t>(t.vt_firstcol + 100);
  vwTableFitCols(v, &t);
  EXPECT_EQ(t.vt_lastvis, t.vt_firstcol + 215);
}

TEST_F(ViewObject, FreeingAViewThatOwnsAWindowKeepsIt) {
  DbView* v = view();
  std::strcpy(v->vw_name, "/somewhere/orders.vws");
  v->vw_calcfirst = 3;
  EXPECT_EQ(vwFree(v), -1);
  EXPECT_TRUE(listed(v));
  EXPECT_EQ(std::string(v->vw_name), text(VW_MSG_UNNAMED));
  EXPECT_FALSE(std::string(v->vw_name).empty());
  EXPECT_EQ(v->vw_calcfirst, -1);
  // Once its window is gone it is unlinked and freed.
  DbViewWindow* w = v->vw_window;
  vwSetWindow(v, nullptr);
  memFree(&w);
  EXPECT_EQ(vwFree(v), 1);
  EXPECT_FALSE(listed(v));
  EXPECT_EQ(vwFree(nullptr), 0);
}

TEST_F(ViewObject, AViewWithATwinHandsItsFilesAndOrderToIt) {
  DbHandle* h = keyed("stock", {{"NO", DB_T_NUMBER, 8}}, {{{0, 8}}});
  ASSERT_NE(h, nullptr);
  for (int i = 1; i <= 3; ++i) storeNew(h, {std::to_string(i)});
  DbView* v = view();
  ASSERT_EQ(vwAddFileSlot(v, h), 1);
  const int users = h->fileState->refCount;
  v->vw_order.ordinal = 2;
  v->vw_order.count = 3;
  DbView* twin = static_cast<DbView*>(memAllocZero(sizeof(DbView)));
  v->vw_twin = twin;
  DbHandle** files = v->vw_files;
  vwClear(v);
  EXPECT_EQ(twin->vw_files, files);
  EXPECT_EQ(twin->vw_nfiles, 1);
  EXPECT_EQ(twin->vw_order.ordinal, 2);
  EXPECT_EQ(twin->vw_order.count, 3);
  EXPECT_EQ(v->vw_files, nullptr);
  EXPECT_EQ(v->vw_nfiles, 0);
  EXPECT_EQ(h->fileState->refCount, users);  // nothing was closed
  // Freeing the view frees the twin with it, and the twin's files then close.
  v->vw_twin = twin;
  twin->vw_twin = nullptr;
  EXPECT_EQ(vwFree(v), -1);
  EXPECT_EQ(v->vw_twin, nullptr);
  EXPECT_EQ(h->fileState->refCount, users - 1);
}

TEST_F(ViewObject, AFailedAllocationChangesNothing) {
  // A grown block that cannot be had leaves the old one with its contents.
  uint8_t* block = static_cast<uint8_t*>(memAllocZero(8));
  std::memcpy(block, "abcdefg", 8);
  uint8_t* before = block;
  vwAllocHook = countedAlloc;
  allocsLeft = 0;
  EXPECT_EQ(vwPartGrow(&block, 64, 8), nullptr);
  EXPECT_EQ(block, before);
  EXPECT_STREQ(reinterpret_cast<char*>(block), "abcdefg");
  allocsLeft = -1;
  ASSERT_NE(vwPartGrow(&block, 64, 8), nullptr);
  EXPECT_STREQ(reinterpret_cast<char*>(block), "abcdefg");
  EXPECT_EQ(block[63], 0);
  memFree(&block);

  // A file slot that cannot be added leaves the view and the database as they were.
  DbHandle* h = keyed("parts", {{"NO", DB_T_NUMBER, 8}}, {});
  vwAllocHook = memAllocZero;
  DbView* v = view();
  ASSERT_EQ(vwAddFileSlot(v, h), 1);
  const int users = h->fileState->refCount;
  DbHandle* first = v->vw_files[0];
  for (int fail = 0; fail < 3; ++fail) {
    vwAllocHook = countedAlloc;
    allocsLeft = fail;
    EXPECT_EQ(vwAddFileSlot(v, h), 0) << fail;
    EXPECT_EQ(v->vw_nfiles, 1);
    EXPECT_EQ(v->vw_files[0], first);
    EXPECT_EQ(h->fileState->refCount, users);
  }
  // No view is made without its window, and nothing is left behind.
  const int n = listLength();
  for (int fail = 0; fail < 2; ++fail) {
    allocsLeft = fail;
    EXPECT_EQ(vwAlloc(nullptr), nullptr);
    EXPECT_EQ(listLength(), n);
  }
}

TEST_F(ViewObject, TheNameIndexOrdersItemsByNameIgnoringCase) {
  DbView* v = view();
  const char* names[] = {"beta", "Alpha", "gamma", "alpha", "BETA"};
  addItems(v, 5);
  for (int i = 0; i < 5; ++i) itemText(&v->vw_items[i], {names[i], "", "", "", "", {}});
  ASSERT_EQ(vwItemNameIndex(v), 1);
  const int16_t want[] = {1, 3, 0, 4, 2};
  EXPECT_EQ(std::memcmp(v->vw_nameindex, want, sizeof want), 0);
  vwAllocHook = countedAlloc;
  allocsLeft = 0;
  int16_t* old = v->vw_nameindex;
  EXPECT_EQ(vwItemNameIndex(v), 0);
  EXPECT_EQ(v->vw_nameindex, old);
}

// ---- Column fitting ----------------------------------------------------------------

TEST_F(ViewObject, ColumnsFitTheirWidth) {
  enum { SEP = VW_TABLE_SEPARATORS };
  struct Case {
    const char* what;
    std::vector<int> widths;
    uint16_t flags;
    int width, nfixed, scrfirst, curcol;
    int lastvis, curcolAfter;
    std::vector<int> colx;  // from the box's left column 1
  } cases[] = {
      {"all fit", {3, 3, 3}, 0, 20, 0, 0, 0, 2, 0, {1, 4, 7, 10}},
      {"the room ends in the third", {3, 3, 3, 3}, 0, 10, 0, 0, 3, 2, 2, {1, 4, 7, 10}},
      {"fits only without its separator", {4, 5}, SEP, 10, 0, 0, 1, 1, 1, {1, 6, 12}},
      {"fits with its separator to the last cell", {4, 4}, SEP, 10, 0, 0, 0, 1, 0, {1, 6, 11}},
      {"no column fits: the first scrolling one shows", {30, 30}, 0, 10, 0, 0, 1, 0, 0, {1, 31}},
      {"no column fits from the second", {2, 30, 30}, 0, 10, 0, 1, 2, 1, 1, {1, 31}},
      {"fixed columns fill the width", {6, 6, 3}, 0, 10, 2, 2, 2, 0, 0, {1, 7}},
      {"the first fixed column is too wide", {20, 3}, 0, 10, 1, 1, 1, 0, 0, {1, 21}},
      {"fixed, then scrolling", {3, 2, 2, 2, 2}, 0, 10, 1, 2, 4, 4, 4, {1, 4, 6, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DbView* v = tableView(c.widths, 1, c.flags);
    width(v, c.width);
    DbViewTable& t = v->vw_tables[0];
    t.vt_nfixed = static_cast<int16_t>(c.nfixed);
    t.vt_fixfirst = 0;
    t.vt_scrfirst = static_cast<int16_t>(c.scrfirst);
    t.vt_curcol = static_cast<int16_t>(c.curcol);
    vwTableFitCols(v, &t);
    EXPECT_EQ(t.vt_lastvis, c.lastvis);
    EXPECT_EQ(t.vt_curcol, c.curcolAfter);
    for (size_t k = 0; k < c.colx.size(); ++k) EXPECT_EQ(t.vt_colx[k], c.colx[k]) << k;
    vwFree(v);
  }
}

TEST_F(ViewObject, AnInnerFrameTakesTheWidthFromTheBox) {
  DbView* v = tableView({10, 10, 10}, 5);
  v->vw_flags |= DB_VIEW_TABLE_INSET;
  v->vw_pos[0].vp_right = 5 + 21;  // 20 columns inside
  width(v, 200);
  DbViewTable& t = v->vw_tables[0];
  EXPECT_EQ(vwTableWidth(v, &t), 20);
  vwTableFitCols(v, &t);
  EXPECT_EQ(t.vt_lastvis, 1);
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_TABLE_INSET);
  EXPECT_EQ(vwTableWidth(v, &t), 200);
}

// ---- Showing a view in the current window ----------------------------------------------

TEST_F(ViewObject, ShowingAViewThatOwnsTheWindowOnlyMakesItCurrent) {
  DbView* a = view();
  dbCurView = a;
  DbViewWindow* w = a->vw_window;
  DbView* b = view();
  DbViewWindow* own = b->vw_window;
  vwSetWindow(b, w);
  memFree(&own);
  const int n = listLength();
  ASSERT_EQ(vwShowInWindow(b), 1);
  EXPECT_EQ(dbCurView, b);
  EXPECT_EQ(b->vw_window, w);
  EXPECT_EQ(listLength(), n - 1);  // no duplicate; the empty view that let go of the window went
  EXPECT_FALSE(listed(a));
  // Showing the current view again changes nothing.
  ASSERT_EQ(vwShowInWindow(b), 1);
  EXPECT_EQ(dbCurView, b);
  EXPECT_EQ(listLength(), n - 1);
}

TEST_F(ViewObject, ADuplicateSharesTheLayoutOnlyWhenThereIsOne) {
  // Nothing placed: no shared mark.
  DbView* bare = view();
  DbView* d0 = vwDuplicate(bare, nullptr);
  ASSERT_NE(d0, nullptr);
  EXPECT_FALSE(d0->vw_flags & DB_VIEW_SHARED);
  EXPECT_FALSE(bare->vw_flags & DB_VIEW_SHARED);
  // Placements and items: both carry the mark; the copy has its own items
  // and an event handle (0) per item.
  DbView* v = view();
  addPos(v, 2);
  addItems(v, 3);
  DbView* d = vwDuplicate(v, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_SHARED);
  EXPECT_TRUE(d->vw_flags & DB_VIEW_SHARED);
  EXPECT_EQ(d->vw_pos, v->vw_pos);
  EXPECT_NE(d->vw_items, v->vw_items);
  ASSERT_EQ(d->vw_nitemevents, 3);
  EXPECT_EQ(d->vw_itemevents[2], 0);
  // Freeing the original hands the shared placements to the duplicate.
  DbViewPos* pos = d->vw_pos;
  DbViewWindow* w = v->vw_window;
  vwSetWindow(v, nullptr);
  memFree(&w);
  EXPECT_EQ(vwFree(v), 1);
  EXPECT_EQ(d->vw_pos, pos);
  EXPECT_EQ(d->vw_npos, 2);
  pos[1].vp_top = 7;  // still a live block
  EXPECT_EQ(d->vw_pos[1].vp_top, 7);
}

TEST_F(ViewObject, ADuplicateOfAKeyOrderedViewStartsOnTheSameKeyValue) {
  DbHandle* h = keyed("ranks", {{"NO", DB_T_NUMBER, 8}}, {{{0, 8}}});
  ASSERT_NE(h, nullptr);
  for (int n : {30, 10, 50, 20, 40}) ASSERT_EQ(storeNew(h, {std::to_string(n)}), 1);
  DbView* v = view();
  ASSERT_EQ(vwAddFileSlot(v, h), 1);
  dbOrderSet(v, DB_ORDER_KEY, 0, nullptr);
  ASSERT_EQ(v->vw_order.kind, DB_ORDER_KEY);
  ASSERT_EQ(dbRecSkip(v, 2, 0, 0), 1);
  ASSERT_EQ(numberOf(v->vw_files[0], 0), 30);
  DbView* d = vwDuplicate(v, nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->vw_order.buffer, nullptr);
  EXPECT_NE(d->vw_order.buffer, v->vw_order.buffer);
  EXPECT_EQ(std::memcmp(d->vw_order.buffer, v->vw_order.buffer, 8), 0);
  // The copy takes up the record of that key and steps on from it, on
  // handles of its own.
  ASSERT_NE(d->vw_files[0], v->vw_files[0]);
  EXPECT_EQ(d->vw_files[0]->fileState, v->vw_files[0]->fileState);
  ASSERT_EQ(dbRecSkip(d, 0, 0, 0), 1);
  EXPECT_EQ(numberOf(d->vw_files[0], 0), 30);
  ASSERT_EQ(dbRecSkip(d, 1, 0, 0), 1);
  EXPECT_EQ(numberOf(d->vw_files[0], 0), 40);
  EXPECT_EQ(numberOf(v->vw_files[0], 0), 30);
}

TEST_F(ViewObject, ADuplicateOfAZoomedViewDuplicatesItsTwin) {
  DbHandle* h = keyed("parts", {{"CODE", DB_T_TEXT, 10}, {"QTY", DB_T_NUMBER, 8}}, {});
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(storeNew(h, {"A1", "4"}), 1);
  // The twin holds the file, the item texts and the calculation records; the
  // zoomed view shows its items on one placement of its own.
  DbView* twin = view();
  vwListRemove(twin);
  ASSERT_EQ(vwAddFileSlot(twin, h), 1);
  const int users = h->fileState->refCount;
  addPos(twin, 2);
  addItems(twin, 2);
  itemText(&twin->vw_items[0], ItemText{"CODE", "", "", "", "", {}});
  itemText(&twin->vw_items[1], ItemText{"QTY", "", "", "", "", {}});
  for (int i = 0; i < 2; ++i) ASSERT_EQ(vwItemCalcAlloc(twin, &twin->vw_items[i]), 1);
  DbView* v = view();
  memFree(&twin->vw_window);
  v->vw_twin = twin;
  vwSetWindow(v, v->vw_window);
  addPos(v, 1);
  v->vw_pos[0] = DbViewPos{2, 3, 9, 40, 0, DB_POS_TABLE, 0};
  addItems(v, 2);
  // In the other order, so that each is found by its name.
  v->vw_items[0].vi_text = twin->vw_items[1].vi_text;
  v->vw_items[1].vi_text = twin->vw_items[0].vi_text;
  v->vw_items[0].vi_calc = twin->vw_items[1].vi_calc;
  v->vw_items[1].vi_calc = twin->vw_items[0].vi_calc;

  DbView* d = vwDuplicate(v, nullptr);
  ASSERT_NE(d, nullptr);
  DbView* td = d->vw_twin;
  ASSERT_NE(td, nullptr);
  EXPECT_NE(td, twin);
  EXPECT_FALSE(listed(td));
  // The twin's duplicate has a handle of its own on the same file, which the
  // duplicate shares.
  ASSERT_EQ(td->vw_nfiles, 1);
  EXPECT_NE(td->vw_files[0], twin->vw_files[0]);
  EXPECT_EQ(td->vw_files[0]->fileState, h->fileState);
  EXPECT_EQ(h->fileState->refCount, users + 1);
  EXPECT_EQ(d->vw_files, td->vw_files);
  EXPECT_EQ(d->vw_nfiles, 1);
  // Its own one-entry placement, a copy of the first.
  ASSERT_NE(d->vw_pos, v->vw_pos);
  EXPECT_EQ(d->vw_npos, 1);
  EXPECT_EQ(d->vw_pos[0].vp_right, 40);
  // Each item takes the calculation record of the twin duplicate's item of
  // its name, and the names are indexed again.
  ASSERT_NE(td->vw_items, nullptr);
  EXPECT_EQ(d->vw_items[0].vi_calc, td->vw_items[1].vi_calc);
  EXPECT_EQ(d->vw_items[1].vi_calc, td->vw_items[0].vi_calc);
  EXPECT_NE(d->vw_items[0].vi_calc, twin->vw_items[1].vi_calc);
  ASSERT_NE(d->vw_nameindex, nullptr);
  EXPECT_EQ(d->vw_nameindex[0], 1);  // CODE before QTY
  // Freeing the zoomed view frees its twin; the duplicate keeps its file.
  DbViewWindow* w = v->vw_window;
  vwSetWindow(v, nullptr);
  memFree(&w);
  EXPECT_EQ(vwFree(v), 1);
  EXPECT_EQ(h->fileState->refCount, users);
  EXPECT_EQ(d->vw_files[0]->fileState, h->fileState);
  EXPECT_EQ(vwFree(d), 1);
  EXPECT_EQ(h->fileState->refCount, users - 1);
}

TEST_F(ViewObject, ShowingAViewOfAnotherWindowPutsADuplicateHere) {
  DbView* a = view();
  addPos(a, 1);  // something placed: it stays
  DbView* other = view();
  addPos(other, 2);
  std::strcpy(other->vw_name, "/x/other.vws");
  dbCurView = a;
  DbViewWindow* here = a->vw_window;
  DbViewWindow* there = other->vw_window;
  ASSERT_EQ(vwShowInWindow(other), 1);
  DbView* d = dbCurView;
  EXPECT_NE(d, other);
  EXPECT_EQ(d->vw_window, here);
  EXPECT_EQ(other->vw_window, there);
  EXPECT_STREQ(d->vw_name, "/x/other.vws");
  EXPECT_EQ(d->vw_pos, other->vw_pos);  // the layout is shared
  EXPECT_TRUE(d->vw_flags & DB_VIEW_SHARED);
  EXPECT_TRUE(listed(d));
  // The view that lost the window keeps its placements and stays listed.
  EXPECT_TRUE(listed(a));
  EXPECT_EQ(a->vw_window, nullptr);
  EXPECT_EQ(a->vw_npos, 1);
}

TEST_F(ViewObject, AnEmptyUnnamedPreviousViewIsFreed) {
  struct Case {
    const char* what;
    int placements;
    bool kept;
  } cases[] = {{"empty", 0, false}, {"with placements", 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freeAll();
    DbView* old = view();
    if (c.placements) addPos(old, c.placements);
    dbCurView = old;
    DbView* v = view();
    DbViewWindow* w = v->vw_window;
    vwSetWindow(v, nullptr);
    memFree(&w);
    ASSERT_EQ(vwShowInWindow(v), 1);
    EXPECT_EQ(dbCurView, v);
    EXPECT_NE(v->vw_window, nullptr);
    EXPECT_EQ(listed(old), c.kept);
    if (c.kept) {
      EXPECT_EQ(old->vw_window, nullptr);
    }
  }
}

TEST_F(ViewObject, ViewsOverOneDatabaseTakeTheNewRecordCount) {
  DbHandle* h = keyed("sales", {{"NO", DB_T_NUMBER, 8}}, {});
  DbHandle* other = keyed("other", {{"NO", DB_T_NUMBER, 8}}, {});
  DbView* a = view();
  DbView* b = view();
  DbView* c = view();
  DbView* empty = view();
  ASSERT_EQ(vwAddFileSlot(a, h), 1);
  ASSERT_EQ(vwAddFileSlot(b, h), 1);
  ASSERT_EQ(vwAddFileSlot(c, other), 1);
  a->vw_order.count = 7;
  b->vw_order.count = 2;
  c->vw_order.count = 2;
  dbCurView = a;
  vwSyncSameFile();
  EXPECT_EQ(b->vw_order.count, 7);
  EXPECT_EQ(c->vw_order.count, 2);
  EXPECT_EQ(empty->vw_order.count, 0);
  // Installed where storage calls it.
  EXPECT_EQ(dbViewOps.syncSameFile, vwSyncSameFile);
  EXPECT_EQ(dbViewOps.freeLinks, vwFreeLinks);
}

}  // namespace view_test
