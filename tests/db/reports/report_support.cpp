// The report tests' fixture and builders (report_support.h).
#include "report_support.h"

#include <cstring>

#include "../../common/scratch.h"
#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/commands/dbfldacc.h"
#include "db/reports/rpstate.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/views/view.h"
#include "db/views/vwvalue.h"
#include "lang/values/langup.h"
#include "lang/values/nametab.h"
#include "lang/expr/parse.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"

// The length 8 is passed explicitly because a double's bytes often include zeros, and a string
// built from the pointer alone would stop at the first one.
RpBytes& RpBytes::f64(double v) {
  uint8_t d[8];
  memPutDouble(d, v);
  return raw(std::string(reinterpret_cast<char*>(d), 8));
}

namespace {
// Copies of the global name tables and language hooks, taken in SetUp before it overwrites them
// and put back in TearDown, so one test's setup doesn't leak into the next.
StrTable rpSavedFuncs, rpSavedConsts;
LangUpcalls rpSavedLang;

// Adds an item that holds its value itself: the slot is DB_NO_FILE and the type sits in vi_flags
// from bit 10 up. The result is the index of the view's last item. The checks are EXPECT because
// gtest's ASSERT macros need a void function.
int rpOwnItem(DbView* v, const char* name, int type) {
  DbViewItem* it = newItem(v);
  it->vi_flags = static_cast<uint16_t>(DB_ITEM_OWNVALUE | (type << 10));
  it->vi_fileslot = DB_NO_FILE;
  it->vi_width = 20;
  itemText(it, {name, "", "", "", "", {}});
  EXPECT_EQ(vwItemCalcAlloc(v, it), 1);
  EXPECT_EQ(vwItemValueAlloc(v, it), 1);
  return v->vw_nitems - 1;
}
}  // namespace

void ReportTest::SetUp() {
  ViewTest::SetUp();
  rpSavedFuncs = calcFuncNames;
  rpSavedConsts = calcConstNames;
  ASSERT_EQ(ovStrTable(ovShared, STRTAB_FUNCTIONS, &calcFuncNames), 1);
  ASSERT_EQ(ovStrTable(ovShared, STRTAB_CONSTANTS, &calcConstNames), 1);
  orders = view();
  std::strcpy(orders->vw_name, "orders.vws");
  // The returned indexes are dropped, so the NAME and QTY constants that makeFull stores as item
  // numbers rely on this order of calls.
  rpOwnItem(orders, "NAME", DB_T_TEXT);
  rpOwnItem(orders, "QTY", DB_T_NUMBER);
  rpOwnItem(orders, "DAY", DB_T_DATE);
  rpOwnItem(orders, "HOUR", DB_T_TIME);
  // Two of the names differ only in case, and "Notes" is the table makeFull names in repTable.
  const char* tables[] = {"lines", "Notes", "LINES"};
  for (const char* t : tables) std::snprintf(newTable(orders)->vt_name, 16, "%s", t);
  ASSERT_EQ(vwItemNameIndex(orders), 1);
  dbCurView = orders;
  dbEvalView = nullptr;
  rpSavedLang = langUp;
  langUp.activeModule = [] { return 3; };
  dbFieldHooksInstall();
  rpStateReset();
  rpFile = FileRec{};
  // load and save call fileClose before their first open, so the record must not look like an open
  // file.
  rpFile.handle = -1;
  path = dir / "sales.dfr";
  std::snprintf(rpFile.path, sizeof rpFile.path, "%s", path.c_str());
}

// The report and its file go first, then the hooks and saved globals, and the base fixture last,
// since SetUp ran it first.
void ReportTest::TearDown() {
  rpFree(RP_FREE_REPORT, rpCur);
  fileClose(&rpFile);
  rpStateReset();
  dbFieldHooksRemove();
  dbRefTableClear();
  langUp = rpSavedLang;
  calcFuncNames = rpSavedFuncs;
  calcConstNames = rpSavedConsts;
  ViewTest::TearDown();
}

// Writes the bytes to the test's file and loads a report from it. Gives -1 if the file can't be
// opened, otherwise what rpLoad returns.
int ReportTest::load(const std::string& bytes) {
  rpFree(RP_FREE_REPORT, rpCur);  // the report of an earlier load
  // TearDown frees rpCur too, so a pointer left here after a failed open would be freed twice.
  rpCur = nullptr;
  fileClose(&rpFile);
  put(path, bytes);
  if (!fileOpen(&rpFile, FM_READ)) return -1;
  int r = rpLoad();
  fileClose(&rpFile);
  return r;
}

// Saves the current report over whatever the file holds, and gives -1 if the open fails, otherwise
// rpSave's result.
int ReportTest::save() {
  fileClose(&rpFile);
  if (!exists(path)) put(path, "");
  if (!fileOpen(&rpFile, FM_RW_EXCL)) return -1;
  int r = rpSave();
  fileClose(&rpFile);
  return r;
}

std::string ReportTest::fileBytes() const { return get(path); }

std::string ReportTest::lastError() { return msgLastError; }

// Fields not set here stay zero, including the next pointer; the caller links the item into its
// list.
RpFormItem* ReportTest::item(char kind, int top, int left, int bottom, int right) {
  auto* it = static_cast<RpFormItem*>(memAllocZero(sizeof(RpFormItem)));
  it->kind = kind;
  it->top = static_cast<int16_t>(top);
  it->left = static_cast<int16_t>(left);
  it->bottom = static_cast<int16_t>(bottom);
  it->right = static_cast<int16_t>(right);
  return it;
}

// Allocates n line pointers but fills only the first, with the whole joined text. For "Name:
// NAME~Day: DAY" and 2, l[0] holds the full string and l[1] is null. n must be at least 1.
char** ReportTest::lines(const std::string& joined, int n) {
  auto** l = static_cast<char**>(memAllocZero(sizeof(char*) * static_cast<size_t>(n)));
  l[0] = memStrDup(joined.c_str());
  return l;
}

// Appends a column at the end of the table's list. Its item starts at -1, meaning no view item,
// until the caller sets one.
RpColumn* ReportTest::column(RpTable* t, const char* name, int kind, int first, int last, const char* text) {
  auto* c = static_cast<RpColumn*>(memAllocZero(sizeof(RpColumn)));
  std::snprintf(c->name, sizeof c->name, "%s", name);
  c->kind = static_cast<uint8_t>(kind);
  c->item = -1;
  c->firstCol = static_cast<int16_t>(first);
  c->lastCol = static_cast<int16_t>(last);
  if (text) c->text = memStrDup(text);
  RpColumn** link = &t->columns;
  RpColumn* prev = nullptr;
  while (*link) {
    prev = *link;
    link = &(*link)->next;
  }
  *link = c;
  // In an empty list the loop never runs, so the column becomes the head and prev stays null.
  c->prev = prev;
  return c;
}

// Takes the address of the list head so that the same code serves both the groups and the totals.
RpBand* ReportTest::band(RpBand** head, const char* name, int breakItem) {
  auto* b = static_cast<RpBand*>(memAllocZero(sizeof(RpBand)));
  std::snprintf(b->name, sizeof b->name, "%s", name);
  b->breakItem = static_cast<int16_t>(breakItem);
  RpBand** link = head;
  RpBand* prev = nullptr;
  while (*link) {
    prev = *link;
    link = &(*link)->next;
  }
  *link = b;
  b->prev = prev;
  return b;
}

// The band item points at the table's own column rather than a copy, so the column must outlive
// it.
void ReportTest::bandItem(RpBand* b, RpColumn* c, int summary) {
  auto* it = static_cast<RpBandItem*>(memAllocZero(sizeof(RpBandItem)));
  it->col = c;
  it->summary = static_cast<uint8_t>(summary);
  it->font = 5;
  RpBandItem** link = &b->items;
  while (*link) link = &(*link)->next;
  *link = it;
}

// Builds a report that uses each kind of form item, column and band handled here. A failed ASSERT
// leaves only this function, so the caller goes on with a partly built report unless it checks.
void ReportTest::makeFull() {
  ASSERT_EQ(rpIo(RP_IO_NEW), 1);
  RpReport* r = rpCur;
  ASSERT_EQ(rpAllocT(&r->page), 1);
  rpPage = r->page;
  RpPageSetup* p = r->page;
  // Values pair by position with the pointers in f: w[3], 60, goes to formRight and w[11], 7, to
  // firstPage. A change to one list needs the same change in the other and in the loop's count.
  const int16_t w[] = {1, 1, 20, 60, 22, 1, 60, 70, 3, 4, 2, 7, 1, 1};
  int16_t* f[] = {&p->formTop, &p->formLeft, &p->formBottom, &p->formRight, &p->tableTop, &p->tableLeft,
                  &p->tableBottom, &p->tableRight, &p->layoutA, &p->layoutB, &p->pageNumPos, &p->firstPage,
                  &p->spacing, &p->formRepeat};
  for (int i = 0; i < 14; ++i) *f[i] = w[i];
  p->orient = 3;
  p->bin = 8;
  p->paperCode = 1;
  p->height = 11.0;
  p->width = 8.5;
  p->titleFont = 5;
  p->carried[0] = 1;
  p->carried[1] = 2;
  std::strcpy(p->carriedA, "carryA");
  std::strcpy(p->carriedB, "carryB");
  std::strcpy(p->carriedC, "carryC");
  std::strcpy(p->repTable, "Notes");
  ASSERT_EQ(rpAllocT(&p->items), 1);
  RpFormItem* fi = item('F', 1, 1, 1, 10);
  fi->format = 0x4112;
  fi->text = static_cast<char*>(memAllocZero(256));
  std::strcpy(fi->text, "QTY");
  fi->font = 5;
  RpFormItem* ci = item('C', 2, 1, 2, 10);
  ci->format = 0x8010;
  ci->text = memStrDup("QTY*2+1");
  RpFormItem* li = item('L', 3, 1, 4, 30);
  li->align = '2';
  li->option = '1';
  li->listOption = 'x';
  li->lines = lines("Name: NAME~Day: DAY", 2);
  RpFormItem* xi = item('X', 5, 1, 7, 30);
  xi->align = '3';
  // The trailing "~" ends the second line and leaves an empty third, hence 3.
  xi->lines = lines("first~second~", 3);
  RpFormItem* pi = item('P', 8, 1, 8, 19);
  std::strcpy(pi->pageText, "Page *");
  p->items->first = fi;
  fi->next = ci;
  ci->next = li;
  li->next = xi;
  xi->next = pi;
  ASSERT_EQ(rpAllocT(&p->table), 1);
  RpTable* t = p->table;
  t->rowLines = 1;
  t->font = 5;
  // "Qty" starts at offset 11, matching the first position of the QTY column below.
  t->heading1 = memStrDup("Name       Qty");
  t->heading2 = memStrDup("----       ---");
  ASSERT_EQ(rpAllocT(&t->titles), 1);
  const char* titles[] = {"Head one", "Head two", "Head three", "Foot one", "Foot two", "Foot three"};
  for (int i = 0; i < 3; ++i) {
    t->titles->headings[i] = memStrDup(titles[i]);
    // The footings are the second half of the array: i = 1 takes titles[4], "Foot two".
    t->titles->footings[i] = memStrDup(titles[3 + i]);
  }
  t->titles->headGap = 1;
  t->titles->footGap = 2;
  t->titles->headFont = 5;
  RpColumn* cName = column(t, "NAME", 0, 0, 9);
  RpColumn* cQty = column(t, "QTY", 0, 11, 16);
  cQty->format = 0x8112;
  cQty->style = 4;
  cQty->align = 3;
  RpColumn* cText = column(t, "", 1, 18, 22, "each");
  RpColumn* cExpr = column(t, "", 2, 24, 30, "QTY*3");
  (void)cText;
  (void)cExpr;
  cName->item = NAME;
  cName->dataType = 2;
  cQty->item = QTY;
  cQty->dataType = 3;
  RpBand* g1 = band(&t->groups, "NAME", NAME);
  g1->text = memStrDup("Subtotal");
  g1->lines[3] = 1;
  bandItem(g1, cExpr, 1);
  bandItem(g1, cQty, 2);  // sorted before cExpr when saved
  g1->column = cName;
  RpBand* g2 = band(&t->groups, "QTY", QTY);
  g2->countLine = 1;
  bandItem(g2, cQty, 8);
  RpBand* tot = band(&t->totals, "", -1);
  tot->text = memStrDup("Total");
  bandItem(tot, cQty, 1);
  // Two groups give 200 and the single total 100, which fits numbering in steps of 100.
  ASSERT_EQ(rpBandRenumber(t->groups), 200);
  ASSERT_EQ(rpBandRenumber(t->totals), 100);
  RpFontEntry fe{};
  fe.number = 0;
  fe.font.fi_size = 100;
  std::strcpy(fe.font.fi_name, "Courier");
  ASSERT_EQ(rpFontAdd(&fe), 0);
  // The same entry is reused, so any field not set again carries over from font 0. Number 5 is the
  // font the items, table and bands above refer to.
  fe.number = 5;
  fe.uses = 3;
  fe.font.fi_size = 120;
  fe.font.fi_flags = 0x0421;
  std::strcpy(fe.font.fi_name, "Roman");
  ASSERT_EQ(rpFontAdd(&fe), 1);
  r->picture = 1;
  std::strcpy(r->pictureFile, "logo.cgm");
  r->pictureCol = 40;
  r->pictureLine = 2;
  r->pictureSize = 2;
}
