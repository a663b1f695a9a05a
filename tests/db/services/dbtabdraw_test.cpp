// Repeating tables on the screen, over a cursor whose records are the
// positions 1 to records: the backward fill that runs out moves the rows up,
// the forward fill that runs out blanks rows with position 0, a view in the
// designer shows only blank rows, and scrolling either moves the screen rows
// or, for a table partly outside the window, redraws them row by row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/services/dbtabdraw.h"
#include "platform/scr.h"
#include "../commands/screen_support.h"

namespace {

int32_t records;
std::vector<int> drawn;

int32_t stepFake(DbTableCursor* c, int dir) {
  const int32_t p = c->position + ((dir & DB_STEP_FORWARD) ? 1 : -1);
  return p >= 1 && p <= records ? c->position = p : 0;
}
int32_t firstFake(DbTableCursor* c) { return records ? c->position = 1 : 0; }
int32_t lastFake(DbTableCursor* c) { return records ? c->position = records : 0; }
int fetchFake(DbTableCursor* c, int32_t p, int) {
  c->position = p;
  return 1;
}
int tenRows(DbView*, DbViewTable*) { return 10; }

class DbTables : public DbScreenTest {
 protected:
  DbFileState fs{};
  DbHandle h{};
  DbViewWindow w{};
  DbView v{};
  DbViewTable t{};
  int32_t rowPos[10] = {};
  DbTableCursor c{};

  void SetUp() override {
    DbScreenTest::SetUp();
    drawn.clear();
    dbViewOpsReset();
    dbViewOps.tableRows = tenRows;
    dbTableDraw.drawRow = [](DbView*, DbViewTable*, int row) { drawn.push_back(row); };
    h.fileState = &fs;
    // The window: screen rows 3 to 17, columns 2 to 79; the canvas from 1, 1.
    w = DbViewWindow{3, 17, 2, 79, 1, 0, 0, 0, nullptr, nullptr};
    v.vw_window = &w;
    v.vw_toprow = v.vw_leftcol = 1;
    v.vw_botrow = 15;
    v.vw_rightcol = 78;
    v.vw_colback = 0x07;
    t.vt_currow = 6;
    c.view = &v;
    c.table = &t;
    c.handle = &h;
    c.rowPos = rowPos;
    c.firstRow = 0;
    c.lastRow = 9;
    c.originRow = 2;
    c.originCol = 1;
    c.step = stepFake;
    c.first = firstFake;
    c.last = lastFake;
    c.fetch = fetchFake;
  }
  void TearDown() override {
    dbViewOpsReset();
    dbTableDrawCallsReset();
    DbScreenTest::TearDown();
  }
  // The cursor on record at, in the table's current row.
  void at(int32_t record) {
    c.start = c.position = record;
    c.curRow = t.vt_currow;
  }
  std::vector<int32_t> rows() const { return std::vector<int32_t>(rowPos, rowPos + 10); }
};

TEST_F(DbTables, FillsAroundTheCurrentRow) {
  struct Case {
    const char* what;
    int32_t records, current;
    int16_t currow;
    std::vector<int32_t> rows;
    int16_t currowAfter;  // the current record's row
  } cases[] = {
      {"records on both sides", 20, 10, 6, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 6},
      {"three records before: the rows move up", 20, 4, 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3},
      {"the records run out forward", 6, 4, 6, {1, 2, 3, 4, 5, 6, 0, 0, 0, 0}, 3},
      {"one record", 1, 1, 6, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    records = k.records;
    std::fill(rowPos, rowPos + 10, -99);
    t.vt_currow = k.currow;
    t.vt_redraw = 1;
    at(k.current);
    dbTableRowsRedraw(&c, 1, 0);
    EXPECT_EQ(rows(), k.rows);
    EXPECT_EQ(t.vt_currow, k.currowAfter);
    EXPECT_EQ(t.vt_redraw, 0);
  }
}

TEST_F(DbTables, AViewInTheDesignerShowsOnlyBlankRows) {
  records = 20;
  std::fill(rowPos, rowPos + 10, 7);
  v.vw_flags = DB_VIEW_DEFCOPY;
  t.vt_currow = 4;
  fill();
  at(10);
  dbTableRowsRedraw(&c, 1, 1);
  EXPECT_EQ(rows(), std::vector<int32_t>(10, 0));
  // The current row is drawn as such, every other one blanked on the screen.
  EXPECT_EQ(drawn, std::vector<int>{4});
  const int screenRow = w.ww_top + c.originRow - v.vw_toprow;
  EXPECT_EQ(rowText(screenRow).substr(1, 78), std::string(78, ' '));
  EXPECT_NE(rowText(screenRow + 4).substr(1, 78), std::string(78, ' '));  // the current row is left to its drawing
}

TEST_F(DbTables, ABlankRowCarriesTheColumnLines) {
  int16_t colx[4] = {1, 6, 12, 20};
  t.vt_colx = colx;
  t.vt_flags = DB_TABLE_COLUMN_LINES;
  t.vt_nfixed = 0;
  t.vt_scrfirst = 0;
  t.vt_lastvis = 2;
  t.vt_firstcol = 0;
  t.vt_lastcol = 5;  // more columns than are shown
  v.vw_rightcol = 25;
  char buf[256];
  const char bar = static_cast<char>(scrGraphChars[GCH_VERT]);
  ASSERT_EQ(dbTableBlankRow(&v, &t, buf, sizeof buf), 25);
  std::string expect(25, ' ');
  expect[4] = expect[10] = bar;
  EXPECT_EQ(std::string(buf), expect);
  // When the last shown column is the table's last, its separator goes.
  t.vt_lastcol = 2;
  dbTableBlankRow(&v, &t, buf, sizeof buf);
  expect[10] = ' ';
  EXPECT_EQ(std::string(buf), expect);
}

TEST_F(DbTables, ScrollingMovesTheScreenOrRedrawsRowByRow) {
  records = 20;
  // Inside the window: the screen rows move and nothing is drawn again.
  for (int i = 0; i < 10; ++i) rowPos[i] = i + 1;
  const int top = w.ww_top + c.originRow - v.vw_toprow;
  scrPutString("marker", 0x07, top + 5, 3);
  at(7);
  dbTableRowsScroll(&c, 0, 9, 2, 1);
  EXPECT_EQ(rowText(top + 3).substr(2, 6), "marker");
  EXPECT_EQ(drawn.size(), 0u);
  EXPECT_EQ(t.vt_currow, 4);
  EXPECT_EQ(rows(), (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9, 10, 9, 10}));
  // Partly below the window: the rows are drawn one by one.
  w.ww_bottom = static_cast<int16_t>(top + 5);
  v.vw_botrow = static_cast<int16_t>(v.vw_toprow + w.ww_bottom - w.ww_top);
  t.vt_currow = 4;
  at(7);
  dbTableRowsScroll(&c, 0, 9, -1, 1);
  EXPECT_EQ(t.vt_currow, 5);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.front(), 5);
}

}  // namespace
