// Drawing views into their window: clipping of texts and values, items of
// several rows, the designer's placeholder, boxes handed to the box painter,
// single-cell and items-only redraws, labels and table rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../commands/screen_support.h"
#include "core/mem.h"
#include "db/services/dbpaint.h"
#include "db/services/dbtabdraw.h"
#include "db/commands/dbsetup.h"
#include "db/storage/dbnav.h"
#include "db/views/view.h"
#include "db/views/vwdraw.h"
#include "db/views/vwtable.h"
#include "host/host.h"
#include "platform/cells.h"
#include "platform/paint.h"
#include "platform/decor.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "view_support.h"

namespace {

// Value texts by item, as the value-text hook gives them.
std::map<int, std::string> values;
char valueBuf[300];
char* testValue(DbView*, int item, int) {
  std::snprintf(valueBuf, sizeof valueBuf, "%s", values.count(item) ? values[item].c_str() : "");
  return valueBuf;
}

std::vector<DbBoxRec> seenBoxes;
void keepBoxes(const DbBoxRec* b) {
  seenBoxes.clear();
  for (; b->flags; ++b) seenBoxes.push_back(*b);
}

// The cell's colour: foreground low nibble, background high nibble.
int attrAt(int row, int col) {
  GioCell c = 0;
  GioCellRect r{col - 1, row - 1, col, row};
  gioCellsCopyOut(&c, &r);
  return static_cast<int>(((c >> 16) & 15) | ((c >> 8) & 15) << 4);
}

std::string cells(int row, int col, int n) {
  std::string s(static_cast<size_t>(n), ' ');
  gioCellsRead(col - 1, row - 1, s.data(), n);
  return s;
}

class ViewDraw : public ViewTest {
 protected:
  char* (*savedHook)(DbView*, int, int) = nullptr;
  void SetUp() override {
    ViewTest::SetUp();
    savedHook = dbItemFormatHook;
    dbItemFormatHook = testValue;
    values.clear();
    vwBoxListHook = keepBoxes;
    seenBoxes.clear();
  }
  void TearDown() override {
    dbItemFormatHook = savedHook;
    vwBoxListHook = nullptr;
    ViewTest::TearDown();
  }
  // A table of three columns, Code, Title and Town, in rows 1-10 and
  // columns 1-40 of the view (flags 5), values "A1", "Bolt" and "Rome", its
  // columns fitted; its index, -1 when its rows could not be had.
  int codeTitleTown(DbView* v) {
    const int t = addTable(v);
    DbViewTable& tb = v->vw_tables[t];
    tb.vt_pos = static_cast<int16_t>(place(v, DB_POS_TABLE, t, 1, 1, 10, 40));
    tb.vt_flags = 5;
    const char* names[] = {"Code", "Title", "Town"};
    const int widths[] = {4, 6, 5};
    for (int i = 0; i < 3; ++i) {
      DbViewItem* it = newItem(v);
      itemText(it, ItemText{names[i], "", "", "", "", {}});
      it->vi_flags = DB_ITEM_COLUMN | 0x0400;
      it->vi_width = static_cast<int16_t>(widths[i]);
      it->vi_fileslot = DB_NO_FILE;
      it->vi_pos = static_cast<int16_t>(t);
    }
    values = {{0, "A1"}, {1, "Bolt"}, {2, "Rome"}};
    tb.vt_lastcol = 2;
    tb.vt_currow = 1;
    if (vwTableAlloc(v, &tb) != 1) return -1;
    tb.vt_colx[0] = 1;
    vwTableFitCols(v, &tb);
    return t;
  }
  // A view on a canvas of 30 x 100 shown in screen rows 3-12, columns 2-41.
  static DbView* canvas(int toprow = 1, int leftcol = 1) {
    DbView* v = view();
    v->vw_rows = 30;
    v->vw_cols = 100;
    *v->vw_window = DbViewWindow{};
    v->vw_window->ww_top = 3;
    v->vw_window->ww_bottom = 12;
    v->vw_window->ww_left = 2;
    v->vw_window->ww_right = 41;
    v->vw_toprow = static_cast<int16_t>(toprow);
    v->vw_leftcol = static_cast<int16_t>(leftcol);
    v->vw_flags = 0;
    v->vw_colitem = 0x1E;
    v->vw_colcur = 0x70;
    v->vw_coltext = 0x07;
    v->vw_colback = 0x02;
    vwFitWindow(v);
    return v;
  }
  static int place(DbView* v, int kind, int index, int top, int left, int bottom, int right) {
    const int p = addPos(v, 1);
    v->vw_pos[p] = DbViewPos{static_cast<int16_t>(top),    static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                             static_cast<int16_t>(right),  static_cast<int16_t>(index), static_cast<uint8_t>(kind), 0};
    return p;
  }
  static int freeText(DbView* v, const char* text, int top, int left, int bottom, int right) {
    const int t = addTexts(v, 1);
    v->vw_texts[t].vx_text = static_cast<char*>(memAllocZero(std::strlen(text) + 1));
    std::strcpy(v->vw_texts[t].vx_text, text);
    return place(v, DB_POS_TEXT, t, top, left, bottom, right);
  }
  static int box(DbView* v, int top, int left, int bottom, int right) {
    const int t = addTexts(v, 1);
    return place(v, DB_POS_BOX, t, top, left, bottom, right);
  }
  static int item(DbView* v, const char* name, uint16_t flags, int top, int left, int bottom, int right) {
    DbViewItem* it = newItem(v);
    const int n = v->vw_nitems - 1;
    itemText(it, ItemText{name, "", "", "", "", {}});
    it->vi_flags = flags;
    it->vi_fileslot = DB_NO_FILE;
    it->vi_width = static_cast<int16_t>(right - left + 1);
    it->vi_pos = static_cast<int16_t>(place(v, DB_POS_ITEM, n, top, left, bottom, right));
    return n;
  }
  static void blankScreen() {
    GioCellRect all = {0, 0, 80, 25};
    gioCellsClear(&all, scrCellAttr(0, 0x07));
  }
};

TEST_F(ViewDraw, AnItemOfFourRowsShowsItsLinesThenBlanksOrThePlaceholderOnEveryRow) {
  DbView* v = canvas();
  const int n = item(v, "Notes", 0x0400, 2, 3, 5, 10);
  values[n] = "ab~cd";
  blankScreen();
  DbScreenTest::fill();
  vwRedraw(v, 0);
  EXPECT_EQ(cells(4, 4, 8), "ab      ");
  EXPECT_EQ(cells(5, 4, 8), "cd      ");
  EXPECT_EQ(cells(6, 4, 8), "        ");
  EXPECT_EQ(cells(7, 4, 8), "        ");
  EXPECT_EQ(attrAt(4, 4), 0x1E);
  // A designer copy shows the placeholder whole on each row.
  v->vw_flags |= DB_VIEW_DEFCOPY;
  values[n] = "XXXXX";
  vwRedraw(v, 1);
  for (int r = 4; r <= 7; ++r) EXPECT_EQ(cells(r, 4, 6), "XXXXX ") << r;
}

TEST_F(ViewDraw, TextsAndValuesAreClippedToTheVisibleRange) {
  DbView* v = canvas(1, 5);  // canvas columns 5..44 in screen columns 2..41
  freeText(v, "abcdefgh", 1, 2, 1, 9);
  freeText(v, "gone", 2, 1, 2, 4);
  const int last = item(v, "Last", 0x0400, 3, 44, 3, 50);
  const int before = item(v, "Before", 0x0400, 4, 43, 4, 50);
  values[last] = "ZZZ";
  values[before] = "YYYYYY";
  blankScreen();
  vwRedraw(v, 0);
  EXPECT_EQ(DbScreenTest::rowText(3), " defgh");  // from canvas column 5, at the window's left
  EXPECT_EQ(DbScreenTest::rowText(4), "");
  EXPECT_EQ(DbScreenTest::rowText(5), "");        // starts in the last visible column
  EXPECT_EQ(DbScreenTest::rowText(6).substr(39), "YY");  // cut at the window's right column
  EXPECT_EQ(DbScreenTest::rowText(6).size(), 41u);
}

TEST_F(ViewDraw, BoxesReachTheBoxPainterClippedAndOneCellWideAsZero) {
  DbView* v = canvas(3, 1);
  box(v, 1, 2, 5, 2);    // one column, starting above the window
  box(v, 4, 5, 4, 20);   // one row
  box(v, 6, 1, 9, 10);
  vwRedraw(v, 0);
  ASSERT_EQ(seenBoxes.size(), 3u);
  struct Want {
    int row, col, width, height;
  } want[] = {{1, 3, 0, 5}, {4, 6, 16, 0}, {6, 2, 10, 4}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seenBoxes[i].flags, 1) << i;
    EXPECT_EQ(seenBoxes[i].row, want[i].row) << i;
    EXPECT_EQ(seenBoxes[i].column, want[i].col) << i;
    EXPECT_EQ(seenBoxes[i].width, want[i].width) << i;
    EXPECT_EQ(seenBoxes[i].height, want[i].height) << i;
  }
  // A box above the screen's top starts at row 0, its height reduced.
  v->vw_toprow = 5;
  vwFitWindow(v);
  vwRedraw(v, 0);
  ASSERT_EQ(seenBoxes.size(), 2u);
  EXPECT_EQ(seenBoxes[0].row, 0);
  EXPECT_EQ(seenBoxes[0].height, 4);
}

TEST_F(ViewDraw, ASingleCellRedrawsABoxOnlyOnItsOutline) {
  DbView* v = canvas();
  const int b = box(v, 2, 2, 8, 20);
  struct Case {
    int row, col, hit;
  } cases[] = {{2, 5, 1}, {8, 20, 1}, {5, 2, 1}, {5, 10, 0}, {1, 5, 0}, {9, 21, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(vwPosHits(v, b, c.row, c.col, c.row, c.col), c.hit) << c.row << "," << c.col;
    seenBoxes.clear();
    vwDrawRange(v, c.row, c.col, c.row, c.col, 0);
    EXPECT_EQ(seenBoxes.size(), static_cast<size_t>(c.hit)) << c.row << "," << c.col;
  }
  // A rectangle meets the box when it overlaps its area.
  EXPECT_EQ(vwPosHits(v, b, 4, 4, 5, 5), 1);
}

TEST_F(ViewDraw, AnItemsOnlyRedrawKeepsTextsAndBoxesAsTheScreenShowsThem) {
  DbView* v = canvas();
  freeText(v, "Title", 1, 1, 1, 5);
  box(v, 2, 1, 4, 10);
  const int n = item(v, "Amount", 0x0400, 6, 1, 6, 6);
  values[n] = "123";
  blankScreen();
  DbScreenTest::fill();
  const std::string before3 = DbScreenTest::rowText(3), before4 = DbScreenTest::rowText(4);
  vwDrawRange(v, 1, 1, 10, 40, 1);
  EXPECT_TRUE(seenBoxes.empty());
  EXPECT_EQ(DbScreenTest::rowText(3), before3);
  EXPECT_EQ(DbScreenTest::rowText(4), before4);
  EXPECT_EQ(cells(8, 2, 6), "123   ");
  // A full redraw draws the text.
  vwDrawRange(v, 1, 1, 10, 40, 0);
  EXPECT_EQ(cells(3, 2, 5), "Title");
}

TEST_F(ViewDraw, LabelsLeftAndAboveAndHidden) {
  DbView* v = canvas();
  const int left = item(v, "Name", 0x0400 | 0x0040, 1, 1, 1, 15);
  const int above = item(v, "City", 0x0400 | 0x0020, 3, 1, 4, 8);
  values[left] = "Smith";
  values[above] = "Oslo";
  blankScreen();
  vwRedraw(v, 0);
  EXPECT_EQ(cells(3, 2, 11), "Name Smith ");
  EXPECT_EQ(attrAt(3, 2), 0x70);
  EXPECT_EQ(attrAt(3, 6), 0x02);  // the blank after the label: the background colour
  EXPECT_EQ(attrAt(3, 7), 0x1E);
  EXPECT_EQ(cells(5, 2, 4), "City");
  EXPECT_EQ(cells(6, 2, 4), "Oslo");
  // Hidden labels still take their room.
  v->vw_flags |= 0xC000;
  blankScreen();
  vwRedraw(v, 0);
  EXPECT_EQ(cells(3, 2, 11), "     Smith ");
  EXPECT_EQ(cells(5, 2, 4), "    ");
  EXPECT_EQ(cells(6, 2, 4), "Oslo");
}

TEST_F(ViewDraw, TableRowsWithSeparatorsHeadingsAndHiddenLabels) {
  DbView* v = canvas();
  const int t = codeTitleTown(v);
  ASSERT_GE(t, 0);
  DbViewTable& tb = v->vw_tables[t];
  blankScreen();
  vwDrawTableCols(v, &tb, 0);
  vwDrawTableCols(v, &tb, 1);
  const std::string bar(1, static_cast<char>(scrGraphChars[GCH_VERT]));
  EXPECT_EQ(cells(3, 2, 18), "Code" + bar + "Title " + bar + "Town  ");
  EXPECT_EQ(cells(4, 2, 18), "A1  " + bar + "Bolt  " + bar + "Rome  ");
  EXPECT_EQ(attrAt(3, 2), 0x70);
  EXPECT_EQ(attrAt(3, 6), 0x72);  // separator: background's foreground, cell's background
  EXPECT_EQ(attrAt(4, 2), 0x1E);
  // The cursor cell of the current table.
  dbCurTable = &tb;
  tb.vt_curcol = 1;
  vwDrawTableCols(v, &tb, 1);
  EXPECT_EQ(attrAt(4, 7), 47);
  dbCurTable = nullptr;
  // The designer's marked columns, but for the cursor cell, take the error
  // colour; a column outside the range keeps its own.
  dbCurTable = &tb;
  vwMarkFirst = 1;
  vwMarkCount = 2;
  vwDrawTableCols(v, &tb, 1);
  vwMarkFirst = -1;
  vwMarkCount = 0;
  EXPECT_EQ(attrAt(4, 2), 0x1E);
  EXPECT_EQ(attrAt(4, 7), 47);
  EXPECT_EQ(attrAt(4, 14), scrColorRoles[ROLE_ERROR]);
  dbCurTable = nullptr;
  // Labels hidden: the heading row stays empty, one blank between columns.
  v->vw_flags |= 0xC000;
  blankScreen();
  vwDrawTableCols(v, &tb, 0);
  vwDrawTableCols(v, &tb, 1);
  EXPECT_EQ(DbScreenTest::rowText(3), "");
  EXPECT_EQ(cells(4, 2, 18), "A1   Bolt   Rome  ");
}

TEST_F(ViewDraw, AMenuLineChoiceShowsItsChoicesWithTheValuesHighlighted) {
  DbView* v = canvas();
  const int n = item(v, "Shade", DB_ITEM_AID | DB_ITEM_OWNVALUE | 0x0400, 2, 3, 3, 16);
  DbViewItem& it = v->vw_items[n];
  ASSERT_EQ(vwItemCalcAlloc(v, &it), 1);
  ASSERT_EQ(vwItemValueAlloc(v, &it), 1);
  auto* e = static_cast<DbItemExpr*>(memAllocZero(sizeof(DbItemExpr)));
  it.vi_calc->ic_expr = e;
  e->ie_words[0] = 0x0010;  // a typed choice text, laid out as a menu line
  e->ie_words[9] = 0x4F;
  const char choices[] = "Red Green~Blue";
  e->ie_code = static_cast<uint8_t*>(memAllocZero(sizeof choices));
  std::memcpy(e->ie_code, choices, sizeof choices);
  struct Case {
    const char* value;
    int greenColour;
  } cases[] = {{"Green", 0x4F}, {"Pink", 0x1E}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    DbItemValue* val = it.vi_calc->ic_value;
    val->iv_kind = DB_V_TEXT;
    std::snprintf(val->iv.text, static_cast<size_t>(it.vi_width) + 1, "%s", c.value);
    blankScreen();
    vwDrawItem(v, it.vi_pos);
    // The words flow over the value's two rows, "~" being a blank.
    EXPECT_EQ(cells(4, 4, 14), " Red  Green   ");
    EXPECT_EQ(cells(5, 4, 7), " Blue  ");
    EXPECT_EQ(attrAt(4, 4), 0x1E);
    EXPECT_EQ(attrAt(4, 10), c.greenColour);  // none highlighted for a value not listed
    EXPECT_EQ(scrHookActive, 0);
    EXPECT_EQ(gioRowHook, nullptr);
  }
  // A query view shows the value itself.
  v->vw_flags |= DB_VIEW_QUERY;
  values[n] = "Pink";
  blankScreen();
  vwDrawItem(v, it.vi_pos);
  EXPECT_EQ(cells(4, 4, 6), "Pink  ");
}

TEST_F(ViewDraw, InTheModernLookAValueFillsOnlyItsOwnCells) {
  DbView* v = canvas();
  const int n = item(v, "Code", 0x0400, 2, 3, 2, 10);
  values[n] = std::string(254, ' ').replace(0, 3, "A12");
  blankScreen();
  scrPutString("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0x07, 4, 2);
  const int saved = gioModernLook;
  gioModernLook = 1;
  vwDrawItem(v, v->vw_items[n].vi_pos);
  gioModernLook = saved;
  EXPECT_EQ(cells(4, 4, 8), "A12     ");
  EXPECT_EQ(cells(4, 12, 4), "xxxx");
}

// The pixels of screen rows first..last (1-based) across the whole window.
std::vector<uint32_t> rowPixels(int first, int last) {
  const GioWindow* w = gioCurrent;
  HostPoint o{0, 0};
  hostClientToScreen(w->hwnd, &o);
  const uint32_t* px = nullptr;
  int fw = 0, fh = 0;
  hostFramebuffer(&px, &fw, &fh);
  std::vector<uint32_t> out;
  const int y0 = o.y + w->areay + w->gridy + (first - 1) * w->cellheight;
  const int y1 = o.y + w->areay + w->gridy + last * w->cellheight + 1;
  for (int y = std::max(y0, 0); y < std::min(y1, fh); ++y)
    for (int x = std::max(o.x, 0); x < std::min(o.x + w->clientwidth, fw); ++x) out.push_back(px[y * fw + x]);
  return out;
}

// A row pass of the modern look leaves alone the cells that show what they
// would show, and draws again every cell something else drew on meanwhile:
// after each painter below, the rows look as a fresh drawing of them does.
TEST_F(ViewDraw, InTheModernLookARowPassDrawsAgainWhatOthersDrewOn) {
  const int savedLook = gioModernLook;
  gioModernLook = 1;
  DbView* v = canvas();
  const int t = codeTitleTown(v);
  ASSERT_GE(t, 0);
  DbViewTable& tb = v->vw_tables[t];
  auto pass = [&] {
    for (int r = 0; r <= 2; ++r) vwDrawTableCols(v, &tb, r);
  };
  blankScreen();
  pass();
  const std::vector<uint32_t> drawn = rowPixels(3, 5);
  ASSERT_FALSE(drawn.empty());
  gioRunsPainted = 0;
  pass();
  EXPECT_EQ(gioRunsPainted, 0) << "unchanged cells were drawn again";
  EXPECT_EQ(rowPixels(3, 5), drawn);

  const CellRect over{4, 6, 5, 12};  // rows 4-5, columns 6-12 (1-based)
  struct Case {
    const char* what;
    void (*paint)(const CellRect& r);
  } cases[] = {
      {"a text written over values", [](const CellRect& r) { scrPutString("XXXXXXX", 0x4F, r.top, r.left); }},
      {"a rectangle filled", [](const CellRect& r) {
         const GioWindow* w = gioCurrent;
         gioFillRectCells((r.left - 1) * w->cellwidth, (r.top - 1) * w->cellheight, r.right * w->cellwidth,
                          r.bottom * w->cellheight, 4);
       }},
      {"the rows scrolled", [](const CellRect& r) { scrScrollUp(1, &r, 0x07); }},
      {"a frame drawn round the cells", [](const CellRect& r) {
         gioDrawDecor(r.top, r.left, r.bottom, r.right, 'j', 0, 0, 0);
       }},
      {"a box shown and taken back", [](const CellRect& r) {
         std::vector<uint8_t> saved(static_cast<size_t>(scrSaveSize(&r)));
         scrSave(saved.data(), &r);
         scrPutString("box", 0x4F, r.top, r.left);
         gioDrawDecor(r.top, r.left, r.bottom, r.right, 'i', 0, 0, 0);
         scrRestore(saved.data(), &r);
       }},
      {"a text written over a box's cells, then the box taken back", [](const CellRect& r) {
         std::vector<uint8_t> saved(static_cast<size_t>(scrSaveSize(&r)));
         scrSave(saved.data(), &r);
         scrPutString("XXXXXXXXXXXX", 0x4F, r.top, r.left - 3);
         scrRestore(saved.data(), &r);
       }},
  };
  for (const Case& c : cases) {
    c.paint(over);
    pass();
    EXPECT_EQ(rowPixels(3, 5), drawn) << c.what;
    EXPECT_EQ(cells(4, 2, 18), "A1   Bolt   Rome  ") << c.what;
  }
  // A value that changed is drawn; the rest are left.
  values[1] = "Nut";
  gioRunsPainted = 0;
  pass();
  EXPECT_EQ(cells(4, 2, 18), "A1   Nut    Rome  ");
  EXPECT_EQ(gioRunsPainted, 2);  // the value on both rows
  // Values drawn while a box covers them, the box then taken back: the
  // pixels it puts back are older than the values, which show again.
  std::vector<uint8_t> saved(static_cast<size_t>(scrSaveSize(&over)));
  scrSave(saved.data(), &over);
  values[1] = "Bolt";
  pass();
  scrRestore(saved.data(), &over);
  pass();
  EXPECT_EQ(rowPixels(3, 5), drawn);
  gioModernLook = savedLook;
}

// Empty table rows in the modern look go out as one run each, and a row
// that shows its blanks already is left alone: the pixels are always those
// of the row written a character at a time, whatever was drawn on it since.
TEST_F(ViewDraw, InTheModernLookAnEmptyRowIsOneRunLeftAloneWhileItShows) {
  const int savedLook = gioModernLook;
  gioModernLook = 1;
  const DbTableDrawCalls savedCalls = dbTableDraw;
  vwDrawInstall();
  const char* blanks = "        |      |     ";  // separators kept as in a plain row
  const int n = static_cast<int>(std::strlen(blanks)), colour = 0x1E;
  auto byChar = [&](int row) {
    for (int i = 0; i < n; ++i) scrPutChar(static_cast<uint8_t>(blanks[i]), colour, row, 2 + i);
  };
  auto run = [&](int row) { return dbTableDraw.blankRun(blanks, n, colour, row, 2); };
  blankScreen();
  byChar(4);
  byChar(5);
  const std::vector<uint32_t> want = rowPixels(4, 5);
  const std::string wantCells = cells(4, 2, n);
  blankScreen();
  ASSERT_EQ(run(4), 1);
  ASSERT_EQ(run(5), 1);
  EXPECT_EQ(rowPixels(4, 5), want);
  EXPECT_EQ(cells(4, 2, n), wantCells);
  gioRunsPainted = 0;
  run(4);
  run(5);
  EXPECT_EQ(gioRunsPainted, 0) << "rows that show their blanks were drawn again";

  struct Case {
    const char* what;
    void (*paint)();
  } cases[] = {
      {"a text written over the row", [] { scrPutString("XXXXXXX", 0x4F, 4, 6); }},
      {"the rows scrolled", [] {
         const CellRect r{4, 2, 5, 30};
         scrScrollUp(1, &r, 0x07);
       }},
      {"a frame drawn round cells of the row", [] { gioDrawDecor(4, 6, 5, 12, 'j', 0, 0, 0); }},
      {"the cells blanked without drawing", [] {
         const GioCellRect r{5, 3, 9, 5};
         gioCellsBlank(&r, scrCellAttr(0, 0x4F));
       }},
  };
  for (const Case& c : cases) {
    c.paint();
    run(4);
    run(5);
    EXPECT_EQ(rowPixels(4, 5), want) << c.what;
    EXPECT_EQ(cells(4, 2, n), wantCells) << c.what;
  }
  // A row of values drawn over an empty row, which then empties again.
  scrPutString("A1   Bolt   Rome", colour, 5, 2);
  run(4);
  run(5);
  EXPECT_EQ(rowPixels(4, 5), want);
  dbTableDraw = savedCalls;
  gioModernLook = savedLook;
}

TEST(ViewTextLine, LinesArePaddedCutAndJustified) {
  struct Case {
    const char* text;
    int n, width;
    unsigned word;
    const char* want;
  } cases[] = {
      {"one~two~three", 2, 5, 0, "two  "},
      {"one~two~three", 3, 3, 0, "thr"},
      {"one~two", 4, 4, 0, "    "},
      {"", 1, 2, 0, "  "},
      {"ab  ", 1, 6, 0x8000, "    ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(vwTextLine(c.text, c.n, c.width, c.word)), c.want) << c.text;
}

}  // namespace
