// Moving views through their records: table cursors, steps and ordinals in
// the three record orders, selection files set as orders, record fetches
// with the related files, link keys and link chains, repeating-table detail
// records, calculated items and the wait for another user's record lock.
// The view operations are a small fake of the ones record navigation calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/file.h"
#include "db/storage/ctindex.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbsel.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "lang/expr/eval.h"
#include "lang/values/number.h"
#include "lang/values/value.h"
#include "record_support.h"
#include "selection_support.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "tests/common/need_tool.h"

namespace {

// ---- The fake of the view operations
int writes, redraws, linksFreed;
// Filled in call order through dbUp.msgBox, as boxTexts is through dbUp.msgBoxText, so a test can
// compare which boxes came up and in what sequence. SetUp empties both.
std::vector<int> boxNumbers;
std::vector<std::string> boxTexts;

// Leaves the item's value in the vwFetch globals, from where fakePush moves it to the calculation
// stack. An item with its own value is answered from ic_value; any other is read from the current
// buffer of its file, so that file must have one. The return value is null on both paths: the
// answer is in the globals.
char* fakeGet(DbView* view, int n, int) {
  DbViewItem& it = view->vw_items[n];
  if ((it.vi_flags & DB_ITEM_OWNVALUE) && it.vi_calc && it.vi_calc->ic_value) {
    DbItemValue* val = it.vi_calc->ic_value;
    vwFetchKind = val->iv_kind;
    vwFetchNum = val->iv.number;
    vwFetchText = &val->iv.number;
    vwFetchState = &val->iv_kind;
    return nullptr;
  }
  DbHandle* h = dbViewHandle(view, it.vi_fileslot);
  const DbFieldDef& d = h->fields[it.vi_fieldno];
  vwFetchText = h->curBuf->data + d.offset;
  vwFetchState = &h->curBuf->states[it.vi_fieldno];
  vwFetchKind = *vwFetchState;
  // vwFetchNum is set only for a stored number and otherwise keeps what the previous item left, so
  // a reader must look at vwFetchKind first. The bytes are copied because a field may start at any
  // offset in the record, where a double need not be aligned.
  if (vwFetchKind == DB_V_NUMBER && !dbTypeIsText(d.type)) std::memcpy(&vwFetchNum, vwFetchText, 8);
  return nullptr;
}

// Overwrites the top cell and calls no calcPush, so the caller must have made the cell already.
// Kinds other than number, text and empty become CV_NA.
void fakePush() {
  switch (vwFetchKind) {
    case DB_V_NUMBER: calcSetNumber(vwFetchNum); break;
    case DB_V_TEXT: calcSetString(static_cast<const char*>(vwFetchText)); break;
    case DB_V_EMPTY: calcTop->type = CV_BLANK; break;
    default: calcTop->type = CV_NA; break;
  }
}

// The counterpart of fakeGet: stores the top cell into the item. The view is marked modified
// before the store is tried, so the mark stays even when dbFieldStoreTop answers 0.
int fakePut(DbView* view, int n, int) {
  DbViewItem& it = view->vw_items[n];
  view->vw_flags |= DB_VIEW_MODIFIED;
  if ((it.vi_flags & DB_ITEM_OWNVALUE) && it.vi_calc && it.vi_calc->ic_value) {
    // An own value is a number or empty here; a text or a not-available result ends up as
    // DB_V_EMPTY. The number is copied whatever the cell's type is, so iv_kind decides whether it
    // counts.
    it.vi_calc->ic_value->iv_kind = calcTop->type == CV_NUMBER ? DB_V_NUMBER : DB_V_EMPTY;
    it.vi_calc->ic_value->iv.number = calcTop->v.num;
    return 1;
  }
  return dbFieldStoreTop(dbViewHandle(view, it.vi_fileslot), it.vi_fieldno);
}

char* fakeSet(DbView*, int, const void*, int) { return nullptr; }
// Touches no file: it counts the call and drops the modified mark, as if the record had been
// stored. Calls are counted whether or not the view was modified.
int fakeWrite(DbView* view) {
  ++writes;
  view->vw_flags &= static_cast<uint16_t>(~DB_VIEW_MODIFIED);
  return 1;
}
void fakeRedraw(DbView*, int) { ++redraws; }
// With DB_TABLE_HEADINGS set, six rows give a cursor rows 1 to 5; the expected lastRow values
// further down rest on this number.
int fakeRows(DbView*, DbViewTable*) { return 6; }
// Unhooks the link without deleting it, because TestView::link owns the object and frees it with
// the view.
void fakeFreeLinks(DbView* view) {
  ++linksFreed;
  view->vw_link = nullptr;
}
void boxNumber(int n) { boxNumbers.push_back(n); }
void boxText(const char* t) { boxTexts.push_back(t); }

// Put into superUp.pfRunning it makes a lock conflict final at the first refusal, instead of
// starting the wait.
int navProcedureRuns() { return 1; }

// A view made by hand over open handles; the fixture owns its parts.
struct TestView {
  // The DbView holds bare pointers into the vectors that follow, so a TestView has to stay where
  // it was made and outlive every use of the view.
  std::unique_ptr<DbView> v{new DbView{}};
  std::vector<DbHandle*> files;
  std::vector<uint8_t> marks;
  std::vector<int32_t> recpos;
  std::vector<DbViewRelation> rels;
  std::vector<DbViewItem> items;
  std::vector<DbViewTable> tables;
  std::vector<std::vector<int16_t>> lists;
  std::vector<std::unique_ptr<DbItemCalc>> calcs;
  std::vector<std::unique_ptr<DbItemExpr>> exprs;
  std::vector<std::unique_ptr<DbItemValue>> values;
  std::vector<std::vector<uint8_t>> keys;
  std::vector<std::vector<int32_t>> rows;
  std::unique_ptr<DbViewLink> link;

  // Builds a view with no items, tables or order. table() hands out references into `tables`, so a
  // test that keeps one must stay within the four reserved places; a fifth table would move them
  // all.
  explicit TestView(const std::vector<DbHandle*>& handles) : files(handles) {
    marks.assign(files.size(), 0);
    recpos.assign(files.size() + 1, 0);
    // One relation fewer than files, since the first file is the master. Relation i leads to file
    // i + 1: with two files rels[0] targets slot 1, and a view of one file gets a null vw_rels.
    rels.resize(files.size() > 1 ? files.size() - 1 : 0);
    items.reserve(16);
    tables.reserve(4);
    lists.reserve(8);
    keys.reserve(8);
    rows.reserve(4);
    v->vw_nfiles = static_cast<uint8_t>(files.size());
    v->vw_files = files.data();
    v->vw_filemarks = marks.data();
    v->vw_recpos = recpos.data();
    v->vw_rels = rels.empty() ? nullptr : rels.data();
    // Zero would name item 0 as the start of the calculation chain; -1 says there is none.
    v->vw_calcfirst = -1;
    for (size_t i = 0; i < rels.size(); ++i) rels[i].vr_targetfile = static_cast<int16_t>(i + 1);
  }
  // Adds the -1 that ends an item list and keeps the list alive with the view: {0, 1, 2} is stored
  // as 0, 1, 2, -1, and an empty list is just -1. Earlier pointers stay good when `lists` grows,
  // because moving an inner vector keeps its storage.
  int16_t* list(std::vector<int16_t> l) {
    l.push_back(-1);
    lists.push_back(l);
    return lists.back().data();
  }
  // Returns the item's index, the number that link lists and table column ranges are made of. A
  // table number is only noted in vi_pos, so columns can be added before the table() call that
  // uses them.
  int16_t field(int slot, int f, int table = -1) {
    DbViewItem it{};
    it.vi_flags = DB_ITEM_FIELD;
    it.vi_fileslot = static_cast<uint8_t>(slot);
    it.vi_fieldno = static_cast<int16_t>(f);
    if (table >= 0) {
      it.vi_flags |= DB_ITEM_COLUMN;
      it.vi_pos = static_cast<int16_t>(table);
    }
    return static_cast<int16_t>(add(it));
  }
  // A calculated item of its own value whose code pushes a constant.
  int calc(uint8_t opcode) {
    exprs.emplace_back(new DbItemExpr{});
    DbItemExpr* e = exprs.back().get();
    // Static, because ie_code keeps pointing here after the call returns. The cast drops the
    // const, so nothing may write through that pointer. An opcode other than OP_C5 gets the OP_C10
    // code.
    static const uint8_t kCodes[][2] = {{OP_C5, OP_END}, {OP_C10, OP_END}};
    e->ie_code = const_cast<uint8_t*>(opcode == OP_C5 ? kCodes[0] : kCodes[1]);
    e->ie_words[4] = 2;
    // Word 6 holds the index of the next calculated item. 0xFFFF read as int16_t is -1, which ends
    // the chain.
    e->ie_words[6] = 0xFFFF;
    values.emplace_back(new DbItemValue{});
    // Starting out empty lets a test tell a value that was computed from one that was not.
    values.back()->iv_kind = DB_V_EMPTY;
    calcs.emplace_back(new DbItemCalc{});
    calcs.back()->ic_expr = e;
    calcs.back()->ic_value = values.back().get();
    DbViewItem it{};
    it.vi_flags = DB_ITEM_CALC | DB_ITEM_OWNVALUE;
    // There is no file behind the item, so its value must be reached through DB_ITEM_OWNVALUE;
    // looking up a handle for this slot would be wrong.
    it.vi_fileslot = DB_NO_FILE;
    it.vi_calc = calcs.back().get();
    int n = add(it);
    // Chained after the last calculated item.
    if (v->vw_calcfirst < 0) {
      v->vw_calcfirst = static_cast<int16_t>(n);
    } else {
      // Follows word 6 to the item whose next index is negative and hangs the new one there.
      // Example: the first calc() becomes item 0 and vw_calcfirst is 0; the second becomes item 1,
      // finds 0xFFFF in item 0 and replaces it with 1. The chain therefore runs in the order of
      // the calls.
      int i = v->vw_calcfirst;
      while (static_cast<int16_t>(items[i].vi_calc->ic_expr->ie_words[6]) >= 0) i = items[i].vi_calc->ic_expr->ie_words[6];
      items[i].vi_calc->ic_expr->ie_words[6] = static_cast<uint16_t>(n);
    }
    return n;
  }
  int add(const DbViewItem& it) {
    items.push_back(it);
    // Set again after each push, because growing the vector may move the items and leave the view
    // with the old address.
    v->vw_items = items.data();
    v->vw_nitems = static_cast<int16_t>(items.size());
    return v->vw_nitems - 1;
  }
  // `slot` is the related file and starts at 1, as relation slot - 1 is used. The link items
  // belong to the view, while keyField is a field of the related file. Passing flags of 0 drops
  // DB_REL_KEYED and matches by record number instead.
  DbViewRelation& relate(int slot, std::vector<int16_t> linkItems, int keyField, uint16_t flags = DB_REL_KEYED) {
    DbViewRelation& r = rels[slot - 1];
    r.vr_flags = flags;
    r.vr_linkitems = list(std::move(linkItems));
    r.vr_targetfield = static_cast<int16_t>(keyField);
    return r;
  }
  // Gives the table its two key buffers and eight row positions, more than the six rows fakeRows
  // reports. A `rel` of -1 stands for a table with no master, over the view's own file. The
  // current row starts at 1, the first below the headings.
  DbViewTable& table(int slot, int rel, int first, int last) {
    keys.emplace_back(CT_KEY_BUF, 0);
    keys.emplace_back(CT_KEY_BUF, 0);
    rows.emplace_back(8, 0);
    DbViewTable t{};
    t.vt_fileslot = static_cast<int16_t>(slot);
    t.vt_rel = static_cast<int16_t>(rel);
    t.vt_key = keys[keys.size() - 2].data();
    t.vt_key2 = keys.back().data();
    t.vt_rowpos = rows.back().data();
    t.vt_firstcol = static_cast<int16_t>(first);
    t.vt_lastcol = static_cast<int16_t>(last);
    t.vt_flags = DB_TABLE_HEADINGS;
    t.vt_currow = 1;
    tables.push_back(t);
    v->vw_tables = tables.data();
    v->vw_ntables = static_cast<uint8_t>(tables.size());
    marks[slot] |= DB_FILE_TABLE;
    return tables.back();
  }
  // The link belongs to the master's TestView and replaces any earlier one. Its items are the
  // master's, its key field the detail's. The detail gets no pointer back, so it can be matched to
  // its master only by searching the views.
  void linkTo(TestView& detail, std::vector<int16_t> linkItems, int keyField) {
    link.reset(new DbViewLink{});
    link->vl_flags = DB_REL_KEYED;
    link->vl_master = v.get();
    link->vl_linkitems = list(std::move(linkItems));
    link->vl_detail = detail.v.get();
    link->vl_keyfield = static_cast<int16_t>(keyField);
    v->vw_link = link.get();
  }
  ~TestView() {
    // The destructor body runs before the members are freed, so dbOrderClear still finds the
    // view's files, items and tables in place. A view that was never ordered is left alone.
    DbViewOrder& o = v->vw_order;
    if (o.kind || o.buffer || o.selFile) {
      // Views listed with it may share the selection file: only the last closes it.
      dbOrderClear(v.get());
    }
  }
  DbView* operator->() { return v.get(); }
  DbView* get() { return v.get(); }
};

// 0 is the empty record and negative numbers are pending rows, so a missing buffer is reported as
// -99, which no test expects as a position.
int32_t at(DbHandle* h) { return h->curBuf ? h->curBuf->recNumber : -99; }

class DbNavTest : public DbRecordTest {
 protected:
  void SetUp() override {
    DbRecordTest::SetUp();
    // The stacks are made once and reused by later tests; the reset removes whatever an earlier
    // test left on them.
    if (!calcStack) calcStacksInit(100, 2048);
    calcStacksReset();
    dbViewOps.getItemValue = fakeGet;
    dbViewOps.pushItemValue = fakePush;
    dbViewOps.putItemValue = fakePut;
    dbViewOps.setItemValue = fakeSet;
    dbViewOps.writeRecord = fakeWrite;
    dbViewOps.redraw = fakeRedraw;
    dbViewOps.tableRows = fakeRows;
    dbViewOps.freeLinks = fakeFreeLinks;
    dbUp.msgBox = boxNumber;
    dbUp.msgBoxText = boxText;
    writes = redraws = linksFreed = 0;
    boxNumbers.clear();
    boxTexts.clear();
    mathDecimalSep = '.';
  }
  void TearDown() override {
    // The test's views are locals and already gone here, so both globals could still point at
    // them; they are cleared before the base class takes down the rest.
    dbViewList = nullptr;
    dbCurView = nullptr;
    dbViewOpsReset();
    mathDecimalSep = '.';
    DbRecordTest::TearDown();
  }

 public:
  // A database of one number field N keyed on N, with the values in order.
  DbHandle* numbers(const std::string& name, const std::vector<int>& values) {
    // One key with one segment: field 0, eight bytes. Record numbers follow the order of the
    // values, so {30, 10, 50} puts 30 into record 1 and 50 into record 3.
    DbHandle* h = keyed(name, {{"N", DB_T_NUMBER, 8}}, {{{0, 8}}});
    for (int x : values) EXPECT_EQ(storeNew(h, {std::to_string(x)}), 1);
    return h;
  }
  // Count, database name and entries are passed separately, so a test can write a selection that
  // does not fit the database it is used with.
  void putSelection(const std::string& name, int32_t count, const std::string& stem, const std::vector<int32_t>& e) {
    put(path(name + ".idx"), selectionBytes(count, stem, e));
  }
  // Marks the record as deleted but leaves it in the file under its number. Its key stays in the
  // index too: a table search that accepts deleted records still finds it.
  static void kill(DbHandle* h, int32_t r) {
    ASSERT_EQ(readRec(h, r, 1), 1);
    h->curBuf->live = 0;
    ASSERT_EQ(dbRecWrite(h, 0), 1);
  }
};

}  // namespace

// ---- Table cursors

TEST_F(DbNavTest, CursorsWalkStoredThenPendingRows) {
  DbHandle* h = numbers("nat", {1, 2, 3, 4, 5});
  TestView v({h});
  dbOrderSet(v.get(), DB_ORDER_NATURAL, 0, nullptr);
  DbTableCursor c;
  tblCursorPrepare(v.get(), nullptr, &c);
  EXPECT_EQ(tblCursorFirst(&c), 1);
  EXPECT_EQ(tblCursorLast(&c), 5);

  struct Case {
    const char* what;
    int16_t pendingLow;
    int32_t from;
    int dir;
    std::vector<int32_t> want;
  };
  // Forward, the rows run 1 to 5, then the pending ones from -1 down to pendingLow, then 0 for the
  // empty row. With pendingLow -2, stepping from 5 gives -1, -2, 0, and stepping back from 0 gives
  // -2, -1, 5. With nothing pending 5 is followed by 0 at once.
  const Case cases[] = {
      {"past the last", 0, 5, DB_STEP_FORWARD, {0}},
      {"onto the pending rows", -2, 5, DB_STEP_FORWARD, {-1, -2, 0}},
      {"back from the empty row", -2, 0, 0, {-2, -1, 5}},
      {"back from the first", 0, 1, 0, {0}},
  };
  for (const Case& k : cases) {
    h->pendingLow = k.pendingLow;
    h->noRecord = 0;
    c.position = k.from;
    std::vector<int32_t> got;
    for (size_t i = 0; i < k.want.size(); ++i) got.push_back(tblCursorStep(&c, k.dir));
    EXPECT_EQ(got, k.want) << k.what;
    // Each forward case runs into the empty row, and that sets noRecord. It is cleared before
    // every case, so a mark from an earlier one cannot satisfy the check.
    if (k.dir == DB_STEP_FORWARD) {
      EXPECT_EQ(h->noRecord, 1) << k.what;
    }
  }
  h->pendingLow = 0;

  // A row that already shows the position needs no redraw.
  int32_t rows[4] = {};
  c.rowPos = rows;
  c.lastRow = 3;
  c.curRow = 1;
  c.position = 4;
  // The first store changes rows[1] from 0 to 4 and answers 1; the second finds the 4 already
  // there and answers 0.
  EXPECT_EQ(tblRowPosStore(&c), 1);
  EXPECT_EQ(tblRowPosStore(&c), 0);
  c.curRow = 4;  // below the last usable row
  // rows ends at index 3, so nothing may be stored for row 4, yet the answer still asks for a
  // redraw.
  EXPECT_EQ(tblRowPosStore(&c), 1);
  EXPECT_EQ(rows[1], 4);

  // An empty selection has neither a first nor a last row.
  putSelection("none", 0, "nat", {});
  dbOrderSet(v.get(), DB_ORDER_SELECTION, 0, path("none").c_str());
  ASSERT_EQ(v->vw_order.kind, DB_ORDER_SELECTION);
  // Prepared again because the cursor was set up for the natural order and the view has a
  // selection now.
  tblCursorPrepare(v.get(), nullptr, &c);
  h->noRecord = 0;
  EXPECT_EQ(tblCursorFirst(&c), 0);
  EXPECT_EQ(h->noRecord, 1);
  h->noRecord = 0;
  EXPECT_EQ(tblCursorLast(&c), 0);
  EXPECT_EQ(h->noRecord, 1);
}

// ---- Moves

TEST_F(DbNavTest, StepsAndOrdinalsInNaturalOrder) {
  DbHandle* e = numbers("leer", {});
  TestView empty({e});
  dbOrderSet(empty.get(), DB_ORDER_NATURAL, 0, nullptr);
  EXPECT_EQ(dbRecSkip(empty.get(), 1, 0, 0), 0);
  EXPECT_EQ(e->noRecord, 1);
  // The end lies one past the record count, so with no records it is ordinal 1.
  EXPECT_EQ(empty->vw_order.ordinal, 1);
  EXPECT_EQ(at(e), 0);

  DbHandle* h = numbers("nat", {1, 2, 3, 4, 5});
  TestView v({h});
  dbOrderSet(v.get(), DB_ORDER_NATURAL, 0, nullptr);
  // Setting the order has already fetched the first record; no separate move is needed.
  EXPECT_EQ(at(h), 1);
  struct Case {
    const char* what;
    int32_t ordinal, n;
    int want, position, noRecord;
  };
  // An ordinal of -1 keeps the place the case before left, so the sequence matters. Three steps
  // from record 4 pass the end: the answer is 0 and noRecord is 1, but record 5 stays current, and
  // two back from there give 3, not 4. An ordinal of 9 ends the same way, while -3 is raised to 1
  // and succeeds.
  const Case cases[] = {
      {"to the second-last", 4, 0, 1, 4, 0},
      {"three steps from there", -1, 3, 0, 5, 1},
      {"back two", -1, -2, 1, 3, 0},
      {"an ordinal above the count", 9, 0, 0, 5, 1},
      {"a negative ordinal", -3, 0, 1, 1, 0},
      {"back from the first", -1, -1, 1, 1, 0},  // a backward step sets no end
  };
  for (const Case& k : cases) {
    if (k.ordinal != -1) v->vw_order.ordinal = k.ordinal;
    EXPECT_EQ(dbRecSkip(v.get(), k.n, 0, 0), k.want) << k.what;
    EXPECT_EQ(at(h), k.position) << k.what;
    EXPECT_EQ(h->noRecord, k.noRecord) << k.what;
    EXPECT_EQ(numberOf(h, 0), k.position) << k.what;
  }

  // The last case left record 1 current, so two steps reach 3, and five more stop at the end.
  dbRecSkip(v.get(), 2, 0, 0);
  dbRecPosSave(v.get());
  EXPECT_EQ(v.recpos[0], 3);
  dbRecSkip(v.get(), 5, 0, 0);
  dbRecPosSave(v.get());
  EXPECT_EQ(v.recpos[0], 5);  // at the end: the record count
  dbRecPosClear(v.get());
  EXPECT_EQ(v.recpos[0], 0);
}

TEST_F(DbNavTest, KeyOrderStepsFromTheKeyReached) {
  // By key the records come as 2, 4, 1, 5, 3, for 10, 20, 30, 40, 50. The walk therefore ends on
  // record 3, which holds 50, and two steps back give 30.
  DbHandle* h = numbers("key", {30, 10, 50, 20, 40});
  TestView v({h});
  dbOrderSet(v.get(), DB_ORDER_KEY, 0, nullptr);
  ASSERT_EQ(v->vw_order.kind, DB_ORDER_KEY);
  std::vector<int> seen = {static_cast<int>(numberOf(h, 0))};
  while (dbRecSkip(v.get(), 1, 0, 0)) {
    seen.push_back(static_cast<int>(numberOf(h, 0)));
    // The order key is the reached record's.
    uint8_t key[CT_KEY_BUF] = {};
    ctKeyFromRecord(h, h->keyDefs, key);
    // Eight bytes cover the key's single segment. The next step starts from this buffer, so a
    // stale key would repeat or skip records.
    EXPECT_EQ(std::memcmp(key, v->vw_order.buffer, 8), 0);
  }
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40, 50}));
  EXPECT_EQ(at(h), 3);
  EXPECT_EQ(h->noRecord, 1);
  EXPECT_EQ(dbRecSkip(v.get(), -2, 0, 0), 1);
  EXPECT_EQ(numberOf(h, 0), 30);
}

// A key-order cursor steps from the index's position only while that
// position still holds the key it stepped from; after another walk, an add
// beside it or its key given to another value it searches from its key.
// 300 numbers stored out of order: several leaves.
TEST_F(DbNavTest, KeyStepsFromTheIndexPositionSurviveChangesBetweenSteps) {
  std::vector<int> stored;
  // 53 and 300 share no factor, so each number from 0 to 299 comes up exactly once: 0, 53, 106,
  // 159, 212, 265, 18 and so on.
  for (int i = 0; i < 300; ++i) stored.push_back((i * 53) % 300);
  DbHandle* h = numbers("walk", stored);
  TestView v({h});
  dbOrderSet(v.get(), DB_ORDER_KEY, 0, nullptr);
  ASSERT_EQ(v->vw_order.kind, DB_ORDER_KEY);
  // A model of the file: being sorted by value, it lists the records in key order. rekey and add
  // must change it along with the file, or valueAt gives the wrong answer.
  std::map<double, int32_t> at;  // value -> record position
  for (size_t i = 0; i < stored.size(); ++i) at[stored[i]] = static_cast<int32_t>(i + 1);
  auto valueAt = [&](int32_t p) {
    for (const auto& [x, q] : at)
      if (q == p) return x;
    // Also the answer for position 0, the end of a walk. No test value is -1, so it cannot pass
    // for a record.
    return -1.0;
  };
  DbTableCursor c{};
  ASSERT_TRUE(tblCursorInit(v.get(), nullptr, &c));
  const int fwd = DB_STEP_FORWARD | DB_STEP_FROM_INDEX, back = DB_STEP_FROM_INDEX;
  // The whole walk both ways.
  std::vector<double> seen, want;
  for (int32_t p = tblCursorFirst(&c); p > 0; p = tblCursorStep(&c, fwd)) seen.push_back(valueAt(p));
  for (const auto& [x, q] : at) want.push_back(x);
  EXPECT_EQ(seen, want);
  seen.clear();
  for (int32_t p = tblCursorLast(&c); p > 0; p = tblCursorStep(&c, back)) seen.push_back(valueAt(p));
  std::reverse(want.begin(), want.end());
  EXPECT_EQ(seen, want);

  auto stepTo = [&](double x) {  // walks the cursor onto x
    // Starting from the first key each time leaves the index's own position at the cursor's key,
    // whatever the previous case did. The change that follows then disturbs exactly that state.
    for (int32_t p = tblCursorFirst(&c); p > 0; p = tblCursorStep(&c, fwd))
      if (valueAt(p) == x) return true;
    return false;
  };
  auto rekey = [&](double from, double to) {
    // The record keeps its position and only its key moves, so the old key disappears from the
    // index and a new one appears elsewhere.
    const int32_t p = at[from];
    ASSERT_EQ(readRec(h, p, 1), 1);
    putNumber(h, 0, to);
    ASSERT_EQ(dbRecWrite(h, 0), 1);
    dbRecRelease(h);
    at.erase(from);
    at[to] = p;
  };
  auto add = [&](double x) {
    ASSERT_EQ(storeNew(h, {std::to_string(x)}), 1);
    // A new record goes to the end of the file, so its position is the record count after the
    // store.
    at[x] = h->fileState->recCount;
  };
  DbTableCursor other{};
  // A second cursor over the same index; its walks move the index position that `c` would like to
  // step from.
  ASSERT_TRUE(tblCursorInit(v.get(), nullptr, &other));
  struct Case {
    const char* what;
    double from;
    std::function<void()> change;
    bool forward;
    double want;
  };
  // Changes add up, but each case works on its own stretch of keys. With 169.5 added before 170
  // the step must reach 171 and not return 170 again; with 190 turned into 1000 the search from
  // the old key still finds 191. The values 1000 and -5 lie outside 0 to 299, so the moved keys
  // land far from the keys being tested.
  const Case cases[] = {
      {"nothing between", 150, [] {}, true, 151},
      {"another walk to the first key", 150, [&] { tblCursorFirst(&other); }, true, 151},
      {"another walk to the last key", 150, [&] { tblCursorLast(&other); }, false, 149},
      {"a key added just after", 160, [&] { add(160.5); }, true, 160.5},
      {"a key added just before", 170, [&] { add(169.5); }, true, 171},
      {"a key added just before, stepping back", 180, [&] { add(179.5); }, false, 179.5},
      {"the key stepped from given to another value", 190, [&] { rekey(190, 1000); }, true, 191},
      {"the next key given to another value", 200, [&] { rekey(201, -5); }, true, 202},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(stepTo(k.from));
    k.change();
    const int32_t p = tblCursorStep(&c, k.forward ? fwd : back);
    EXPECT_EQ(valueAt(p), k.want);
  }
  tblCursorClose(&other);
  tblCursorClose(&c);
}

// ---- Selection files as orders

TEST_F(DbNavTest, SelectionOrdersAreCheckedAndShared) {
  DbHandle* h = numbers("kd", {1, 2, 3});
  putSelection("many", 4, "kd", {1, 2, 3, 1});
  putSelection("other", 2, "ab", {1, 2});
  putSelection("upper", 2, "KD", {3, 1});
  struct Case {
    const char* name;
    int message, kind;
  };
  // "many" has four entries for three records, "other" names database ab, and "absent" has no
  // file. "upper" is accepted although it says KD for kd, so case does not matter in the name.
  const Case cases[] = {
      {"many", DBM_SEL_BAD, DB_ORDER_NATURAL},
      {"other", DBM_SEL_OTHER, DB_ORDER_NATURAL},
      {"absent", DBM_SEL_MISSING, DB_ORDER_NATURAL},
      {"upper", 0, DB_ORDER_SELECTION},
  };
  for (const Case& k : cases) {
    TestView v({h});
    messagesClear();
    dbOrderSet(v.get(), DB_ORDER_SELECTION, 0, path(k.name).c_str());
    EXPECT_EQ(v->vw_order.kind, k.kind) << k.name;
    if (k.message) {
      EXPECT_EQ(messagesCount(k.message), 1) << k.name;
    } else {
      EXPECT_TRUE(messages().empty()) << k.name;
    }
    // A refused selection leaves the view in natural order on record 1. The accepted one lists 3
    // first.
    EXPECT_EQ(at(h), k.kind == DB_ORDER_SELECTION ? 3 : 1) << k.name;
  }

  // Two views ordered by one selection open it once; the last to let go closes it.
  TestView a({h}), b({h});
  // Views find each other's selection files through this list. Without it the second dbOrderSet
  // could not learn that the file is already open.
  dbViewList = a.get();
  a->vw_next = b.get();
  dbOrderSet(a.get(), DB_ORDER_SELECTION, 0, path("upper").c_str());
  dbOrderSet(b.get(), DB_ORDER_SELECTION, 0, path("upper").c_str());
  FileRec* f = a->vw_order.selFile;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(b->vw_order.selFile, f);
  // The file is shared but each view has its own entry buffer, so moving one does not change what
  // the other has read.
  EXPECT_NE(a->vw_order.buffer, b->vw_order.buffer);
  EXPECT_EQ(dbFindViewSelection("UPPER"), f);
  EXPECT_EQ(dbFindViewSelection("lower"), nullptr);
  dbOrderClear(a.get());
  EXPECT_TRUE(f->flags & FILE_OPEN);
  // View b stands on the first entry, record 3; the step reads the second, record 1, through the
  // file that view a has let go.
  EXPECT_EQ(dbRecSkip(b.get(), 1, 0, 0), 1);  // still readable
  EXPECT_EQ(at(h), 1);
  dbOrderClear(b.get());
  EXPECT_EQ(dbFindViewSelection("upper"), nullptr);
}

TEST_F(DbNavTest, DamagedSelectionEntriesAreNeverVisited) {
  DbHandle* h = numbers("kd", {1, 2, 3, 4, 5});
  h->pendingLow = -1;  // a row being entered must not be reached through the file
  // With five records, entries 0, -1 and 9 name no stored one. The walk starts at entry 2 (record
  // 2) and its next stop is entry 5 (record 3).
  putSelection("bad", 5, "kd", {0, 2, -1, 9, 3});
  TestView v({h});
  dbOrderSet(v.get(), DB_ORDER_SELECTION, 0, path("bad").c_str());
  ASSERT_EQ(v->vw_order.kind, DB_ORDER_SELECTION);
  EXPECT_EQ(at(h), 2);
  EXPECT_EQ(dbRecSkip(v.get(), 1, 0, 0), 1);
  EXPECT_EQ(at(h), 3);
  // The ordinal counts entries in the file, not records visited: two visits, but ordinal 5.
  EXPECT_EQ(v->vw_order.ordinal, 5);
  // Past the last real entry the walk goes on to the pending row only.
  EXPECT_EQ(dbRecSkip(v.get(), -1, 0, 0), 1);
  EXPECT_EQ(at(h), 2);
  // Entry 3 holds -1, which is also the number of the pending row. Going there directly has to end
  // on the empty record and not in the row being entered.
  v->vw_order.ordinal = 3;  // an entry naming no record
  EXPECT_EQ(dbRecSkip(v.get(), 0, 0, 0), 0);
  EXPECT_EQ(at(h), 0);
  EXPECT_EQ(h->noRecord, 1);
  h->pendingLow = 0;
}

// ---- Fetch

TEST_F(DbNavTest, FetchReusesBuffersAndRereadsForALock) {
  DbHandle* h = numbers("f", {7, 8, 9});
  struct Case {
    int32_t p;
    int want, position, noRecord;
  };
  // 0 and a negative number succeed without reading a stored record and set noRecord. Record 4 of
  // 3 fails and leaves the empty record current, not the one fetched before.
  const Case cases[] = {{0, 1, 0, 1}, {-2, 1, -2, 1}, {2, 1, 2, 0}, {4, 0, 0, 1}};
  for (const Case& k : cases) {
    messagesClear();
    EXPECT_EQ(dbRecFetch(h, k.p, 0), k.want) << k.p;
    EXPECT_EQ(at(h), k.position) << k.p;
    EXPECT_EQ(h->noRecord, k.noRecord) << k.p;
  }
  ASSERT_EQ(dbRecFetch(h, 2, 0), 1);
  EXPECT_EQ(h->curBuf->locked, 0);
  ASSERT_EQ(dbRecFetch(h, 2, 1), 1);  // read again, now with its lock
  EXPECT_NE(h->curBuf->locked, 0);
  // A later fetch that asks for no lock must not give up one already held: same buffer, lock still
  // on.
  DbRecBuf* held = h->curBuf;
  ASSERT_EQ(dbRecFetch(h, 2, 0), 1);
  EXPECT_EQ(h->curBuf, held);
  EXPECT_NE(h->curBuf->locked, 0);
  dbRecRelease(h);

  // The adjacent key into the same buffer leaves it alone at the end.
  ASSERT_NE(dbKeySelect(h, 0), nullptr);
  uint8_t key[CT_KEY_BUF] = {};
  ASSERT_EQ(ctSearchLast(ctGlobalContext, h->keyDefs->keyNumber, key), 3);
  uint8_t kept[CT_KEY_BUF];
  std::memcpy(kept, key, sizeof key);
  EXPECT_EQ(dbKeyAdjacent(1, key, key), 0);
  EXPECT_EQ(std::memcmp(kept, key, sizeof key), 0);
  // One buffer serves as input and output. Had the failed step forward changed it, this step back
  // would start from another key and miss record 2.
  EXPECT_EQ(dbKeyAdjacent(0, key, key), 2);
  EXPECT_NE(std::memcmp(kept, key, 8), 0);
}

TEST_F(DbNavTest, RelatedFilesFollowTheMaster) {
  DbHandle* m = numbers("m", {1, 2, 3});
  DbHandle* r = numbers("r", {11, 12});
  TestView v({m, r});
  v.relate(1, {}, 0, 0);  // matched record number to record number
  struct Case {
    int32_t master;
    uint16_t flags;
    int32_t related;
  };
  // Master 3 finds no third related record, so the related file gets its empty record. A deferred
  // relation is not followed: related record 1 exists, as the last case shows, but it is not
  // fetched.
  const Case cases[] = {{2, 0, 2}, {3, 0, 0}, {1, DB_REL_DEFERRED, 0}, {1, 0, 1}};
  for (const Case& k : cases) {
    v.rels[0].vr_flags = k.flags;
    EXPECT_EQ(dbViewRecGoto(v.get(), k.master, 0), 1);
    EXPECT_EQ(at(m), k.master);
    EXPECT_EQ(at(r), k.related) << k.master << " " << k.flags;
  }
}

// ---- Keys and links

TEST_F(DbNavTest, KeySelectionAndPartialLinkKeys) {
  DbHandle* two = keyed("two", {{"A", DB_T_NUMBER, 8}, {"B", DB_T_TEXT, 5}}, {{{0, 8}}, {{0, 8}, {1, 5}}});
  DbKeyDef* k = dbKeySelect(two, 0);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k, two->keyDefs);  // the first of the list
  ASSERT_NE(k->next, nullptr);
  EXPECT_EQ(k->next->segFields[0], 0);  // the other one begins with the field too
  // B is just the second segment of a key. A key is chosen by the field it begins with, so none
  // serves B.
  EXPECT_EQ(dbKeySelect(two, 1), nullptr);

  DbHandle* mas = keyed("mas", {{"X", DB_T_NUMBER, 8}, {"Y", DB_T_NUMBER, 8}, {"Z", DB_T_NUMBER, 8}}, {});
  DbHandle* det = keyed("det", {{"A", DB_T_NUMBER, 8}, {"B", DB_T_NUMBER, 8}, {"C", DB_T_NUMBER, 8}, {"D", DB_T_NUMBER, 8}},
                        {{{0, 8}, {1, 8}, {2, 8}, {3, 8}}});
  ASSERT_EQ(storeNew(mas, {"1", "1", "2"}), 1);
  for (auto rec : std::vector<std::vector<std::string>>{{"1", "1", "2", "5"}, {"1", "1", "2", "3"}, {"1", "1", "3", "0"},
                                                        {"1", "1", "1", "7"}})
    ASSERT_EQ(storeNew(det, rec), 1);
  TestView v({mas, det});
  // Three link items fill three of the key's four segments. The details sort as (1,1,1,7),
  // (1,1,2,3), (1,1,2,5), (1,1,3,0); the first that begins with 1, 1, 2 is record 2, though record
  // 1 was stored earlier.
  v.relate(1, {v.field(0, 0), v.field(0, 1), v.field(0, 2)}, 0);
  ASSERT_EQ(dbViewRecGoto(v.get(), 1, 0), 1);
  EXPECT_EQ(at(det), 2);  // (1, 1, 2, 3) is the first key of (1, 1, 2)
  ASSERT_NE(dbLinkKeySelect(v.get(), &v.rels[0]), nullptr);
  EXPECT_EQ(ctGlobalContext->partial, 3);

  v->vw_flags |= DB_VIEW_DEFCOPY;
  EXPECT_EQ(dbLinkKeySelect(v.get(), &v.rels[0]), nullptr);
  // `partial` lives in the shared index context. A refused selection must not leave the 3 behind
  // for the next search.
  EXPECT_EQ(ctGlobalContext->partial, 0);
  v->vw_flags = 0;

  // A calculated link item is computed before its value enters the key.
  ASSERT_EQ(storeNew(det, {"5", "0", "0", "0"}), 1);
  TestView w({mas, det});
  w.relate(1, {static_cast<int16_t>(w.calc(OP_C5))}, 0);
  // With the chain held, the item's value is still empty when the move begins. The link has to
  // compute it: 5, which leads to detail record 5.
  w->vw_flags2 |= DB_VIEW2_CALC_HELD;  // the chain itself stays still
  ASSERT_EQ(dbViewRecGoto(w.get(), 1, 0), 1);
  EXPECT_EQ(at(det), 5);
}

TEST_F(DbNavTest, LinkChainsFollowInOneMove) {
  // Detail and second detail are stored in reverse: master 1 leads to record 2 of d (1, 10) and on
  // to record 2 of e, master 2 to record 1 of both. A link that merely copied record numbers would
  // fail.
  DbHandle* m = numbers("m", {1, 2, 3});
  DbHandle* d = keyed("d", {{"K", DB_T_NUMBER, 8}, {"L", DB_T_NUMBER, 8}}, {{{0, 8}}});
  ASSERT_EQ(storeNew(d, {"2", "20"}), 1);
  ASSERT_EQ(storeNew(d, {"1", "10"}), 1);
  DbHandle* e = numbers("e", {20, 10});
  TestView mv({m}), dv({d}), ev({e});
  mv.linkTo(dv, {static_cast<int16_t>(mv.field(0, 0))}, 0);
  dv.field(0, 0);
  dv.linkTo(ev, {static_cast<int16_t>(dv.field(0, 1))}, 0);
  // Set from the chain's end to its start, so both details have their order when the master's
  // first move pulls them along.
  dbOrderSet(ev.get(), DB_ORDER_NATURAL, 0, nullptr);
  dbOrderSet(dv.get(), DB_ORDER_NATURAL, 0, nullptr);
  dbOrderSet(mv.get(), DB_ORDER_NATURAL, 0, nullptr);
  EXPECT_EQ(at(m), 1);
  EXPECT_EQ(at(d), 2);
  EXPECT_EQ(at(e), 2);
  dv->vw_flags |= DB_VIEW_MODIFIED;
  writes = 0;
  EXPECT_EQ(dbRecSkipSync(mv.get(), 1, 0, 0), 1);
  EXPECT_EQ(at(m), 2);
  EXPECT_EQ(at(d), 1);
  EXPECT_EQ(at(e), 1);
  EXPECT_GE(writes, 2);  // the master's record and the detail's before it moves

  // No detail of master 3: the detail keeps its record.
  EXPECT_EQ(dbRecSkipSync(mv.get(), 1, 0, 0), 1);
  EXPECT_EQ(at(d), 1);
  EXPECT_EQ(at(e), 1);

  // A detail ordered by a selection stops the chain with a message.
  dbRecSkip(mv.get(), -2, 0, 0);
  // Only the kind is changed, with no selection file behind it, so it is set back right after the
  // call, before anything else uses or clears this order.
  dv->vw_order.kind = DB_ORDER_SELECTION;
  dbLinkFollow(mv.get(), 0);
  dv->vw_order.kind = DB_ORDER_NATURAL;
  EXPECT_EQ(boxNumbers, std::vector<int>{DBM_DETAIL_SELECTION});
  // The master is back on 1, whose detail is record 2. The detail still shows 1, so neither
  // dbRecSkip, which moves the master without its linked views, nor the stopped chain has moved
  // it.
  EXPECT_EQ(at(d), 1);
}

// ---- Repeating tables

TEST_F(DbNavTest, TablesFindTheLiveDetailsOfTheMaster) {
  DbHandle* tm = numbers("tm", {1, 2, 3});
  DbHandle* td = keyed("td", {{"ID", DB_T_NUMBER, 8}, {"LINE", DB_T_NUMBER, 8}, {"T", DB_T_TEXT, 5}}, {{{0, 8}, {1, 8}}});
  for (auto rec : std::vector<std::vector<std::string>>{
           {"1", "1", "a"}, {"1", "2", "b"}, {"1", "3", "c"}, {"3", "1", "x"}, {"3", "2", "y"}})
    ASSERT_EQ(storeNew(td, rec), 1);
  kill(td, 1);
  kill(td, 2);
  TestView v({tm, td});
  const int id = v.field(0, 0);
  v.relate(1, {static_cast<int16_t>(id)}, 0);
  DbViewTable& t = v.table(1, 0, v.field(1, 1, 0), v.field(1, 2, 0));
  uint8_t out[CT_KEY_BUF];

  struct Case {
    int32_t master;
    int32_t match, last;
  };
  // Records 1 and 2 are deleted, so master 1's first and last live detail are both record 3.
  // Master 2 has none, and master 3 has records 4 and 5.
  const Case cases[] = {{1, 3, 3}, {2, 0, 0}, {3, 4, 5}};
  for (const Case& k : cases) {
    ASSERT_EQ(dbRecFetch(tm, k.master, 0), 1);
    td->noRecord = 0;
    EXPECT_EQ(dbTableFindMatch(v.get(), &t, 1, out), k.match) << k.master;
    EXPECT_EQ(td->noRecord, k.match ? 0 : 1) << k.master;
    EXPECT_EQ(dbTableFindLast(v.get(), &t, out), k.last) << k.master;
  }
  ASSERT_EQ(dbRecFetch(tm, 1, 0), 1);
  EXPECT_EQ(dbTableFindMatch(v.get(), &t, 0, out), 1);  // the first deleted one

  // Through the whole view: the table shows master 3's first line, and steps.
  ASSERT_EQ(dbViewRecGoto(v.get(), 3, 0), 1);
  EXPECT_EQ(at(td), 4);
  EXPECT_EQ(dbTableStep(v.get(), &t, 1, 0), 1);
  EXPECT_EQ(at(td), 5);
  EXPECT_EQ(dbTableStep(v.get(), &t, 1, 0), 0);
  DbTableCursor c;
  ASSERT_EQ(tblCursorOpen(v.get(), &t, &c), 1);
  // Of the six rows fakeRows reports, row 0 is left for the headings.
  EXPECT_EQ(c.firstRow, 1);
  EXPECT_EQ(c.lastRow, 5);
  EXPECT_EQ(tblCursorFirst(&c), 4);
  EXPECT_EQ(tblCursorStep(&c, DB_STEP_FORWARD), 5);
  EXPECT_EQ(tblCursorStep(&c, DB_STEP_FORWARD), 0);
  tblCursorClose(&c);

  // A new detail row gets the master's link values.
  EXPECT_EQ(dbTableRecFetch(v.get(), &t, -1, 0), 1);
  EXPECT_EQ(at(td), -1);
  EXPECT_EQ(td->curBuf->states[0], DB_V_NUMBER);
  EXPECT_EQ(numberOf(td, 0), 3);
  // LINE is the key's second segment and has no link item, so it stays empty for the user to fill.
  EXPECT_EQ(td->curBuf->states[1], DB_V_EMPTY);

  // A link of more items than the key has segments.
  v.rels[0].vr_linkitems = v.list({static_cast<int16_t>(id), static_cast<int16_t>(id), static_cast<int16_t>(id)});
  // Another pending row, so the values given to row -1 cannot count. Three items meet a key of two
  // segments: one message box, and both segments get the master's 3.
  EXPECT_EQ(dbTableRecFetch(v.get(), &t, -2, 0), 1);
  EXPECT_EQ(boxTexts.size(), 1u);
  EXPECT_EQ(numberOf(td, 1), 3);  // the segments there were filled

  // A scan of the table while a new detail row is typed leaves that row alone.
  v.rels[0].vr_linkitems = v.list({static_cast<int16_t>(id)});
  td->pendingLow = -1;
  ASSERT_EQ(dbRecFetch(td, -1, 0), 1);
  putText(td, 2, "neu");
  DbRecBuf* typed = td->curBuf;
  DbTableCursor s;
  ASSERT_EQ(tblCursorOpen(v.get(), &t, &s), 1);
  // Has to come before the first fetch, because s.fetch makes each scanned detail the current
  // record in place of the typed one.
  ASSERT_EQ(tblPendingKeep(&s), 1);
  std::vector<int32_t> scanned;
  for (int32_t p = tblCursorFirst(&s); p > 0; p = tblCursorStep(&s, DB_STEP_FORWARD)) {
    EXPECT_EQ(s.fetch(&s, p, 0), 1);
    scanned.push_back(at(td));
  }
  tblRowEmit(&s);
  tblCursorClose(&s);
  EXPECT_EQ(scanned, (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(td->curBuf, typed);
  // The typed row heads the buffer list again, so no buffer of the scan is left in front of it.
  EXPECT_EQ(td->bufList, typed);
  EXPECT_EQ(at(td), -1);
  EXPECT_EQ(textOf(td, 2), "neu");
  EXPECT_EQ(typed->locked, 0);
  td->pendingLow = 0;
}

// ---- Calculated items

TEST_F(DbNavTest, CalculatedItemsFollowMovesUnlessHeld) {
  DbHandle* h = numbers("c", {1, 2});
  TestView v({h});
  const int five = v.calc(OP_C5), ten = v.calc(OP_C10);
  dbOrderSet(v.get(), DB_ORDER_NATURAL, 0, nullptr);
  EXPECT_EQ(v.values[0]->iv.number, 5);
  EXPECT_EQ(v.values[1]->iv.number, 10);
  EXPECT_EQ(v->vw_flags2 & DB_VIEW2_CALC_HELD, 0);

  // Emptied by hand, so a value that turns up afterwards must come from a run of the chain.
  v.values[0]->iv_kind = v.values[1]->iv_kind = DB_V_EMPTY;
  v->vw_flags2 |= DB_VIEW2_CALC_HELD;
  dbRecSkip(v.get(), 1, 0, 0);
  EXPECT_EQ(v.values[0]->iv_kind, DB_V_EMPTY);
  v->vw_flags2 = 0;
  dbCalcFieldsUpdate(v.get(), 0);
  EXPECT_EQ(v.values[0]->iv_kind, DB_V_NUMBER);
  EXPECT_EQ(v.values[1]->iv_kind, DB_V_NUMBER);
  (void)five;
  (void)ten;

  // With a twin the chain runs there, and its change marks the view.
  TestView twin({h});
  twin.calc(OP_C10);
  v->vw_twin = twin.get();
  // Cleared so that the modified mark checked below can come from this update alone.
  v->vw_flags = 0;
  v.values[0]->iv_kind = DB_V_EMPTY;
  dbCalcFieldsUpdate(v.get(), 0);
  EXPECT_EQ(twin.values[0]->iv_kind, DB_V_NUMBER);
  EXPECT_EQ(v.values[0]->iv_kind, DB_V_EMPTY);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_MODIFIED);
  // The twin is declared later and destroyed first; the view must not keep pointing at it while
  // its own destructor runs.
  v->vw_twin = nullptr;
}

TEST_F(DbNavTest, StoringTheTopValueIntoFields) {
  DbHandle* h = keyed("st", {{"N", DB_T_NUMBER, 8}, {"T", DB_T_TEXT, 6}}, {});
  dbRecBufClear(h);
  struct Case {
    const char* what;
    char sep;
    int field;
    int type;  // of the top cell
    const char* text;
    double number;
    int state;
    double wantNumber;
    const char* wantText;
  };
  // The text "12,5" gives 12.5 because the separator is a comma in that case. Empty text makes a
  // number field empty instead of storing 0, and eight letters are cut to the six the text field
  // holds.
  const Case cases[] = {
      {"comma decimals into a number", ',', 0, CV_STRING, "12,5", 0, DB_V_NUMBER, 12.5, nullptr},
      {"point decimals into a number", '.', 0, CV_STRING, "-3.25", 0, DB_V_NUMBER, -3.25, nullptr},
      {"empty text into a number", '.', 0, CV_STRING, "", 0, DB_V_EMPTY, 0, nullptr},
      {"a number into a number", '.', 0, CV_NUMBER, nullptr, 7, DB_V_NUMBER, 7, nullptr},
      {"a number into a text", '.', 1, CV_NUMBER, nullptr, 2.5, DB_V_TEXT, 0, "2.5"},
      {"a long text is cut", '.', 1, CV_STRING, "abcdefgh", 0, DB_V_TEXT, 0, "abcdef"},
      {"not available", '.', 1, CV_NA, nullptr, 0, DB_V_NA, 0, nullptr},
      {"blank", '.', 1, CV_BLANK, nullptr, 0, DB_V_EMPTY, 0, ""},
  };
  calcLastError = 0;  // whatever error an earlier test left: a number turns into text only without one
  for (const Case& k : cases) {
    mathDecimalSep = k.sep;
    ASSERT_EQ(calcPush(), 1);
    if (k.type == CV_STRING) {
      calcSetString(k.text);
    } else if (k.type == CV_NUMBER) {
      calcSetNumber(k.number);
    } else {
      // Not available and blank carry no value, so setting the type is enough.
      calcTop->type = static_cast<uint32_t>(k.type);
    }
    EXPECT_EQ(dbFieldStoreTop(h, k.field), 1) << k.what;
    calcPop();
    EXPECT_EQ(h->curBuf->states[k.field], k.state) << k.what;
    if (k.field == 0 && k.state == DB_V_NUMBER) {
      EXPECT_DOUBLE_EQ(numberOf(h, 0), k.wantNumber) << k.what;
    }
    if (k.wantText) {
      EXPECT_EQ(textOf(h, 1), k.wantText) << k.what;
    }
  }
  ASSERT_EQ(calcPush(), 1);
  calcTop->type = CV_BUFFER;
  calcTop->v.buf.ptr = nullptr;
  EXPECT_EQ(dbFieldStoreTop(h, 0), 0);
  // A buffer cell cannot be stored in a field. It is turned into a plain one before the pop, so
  // that calcPop does not meet a buffer with a null pointer.
  calcTop->type = CV_NA;
  calcPop();

  // A text mark in a number field, as older writers stored it, reads as a number.
  dbRecBufClear(h);
  putNumber(h, 0, 12.5);
  h->curBuf->states[0] = DB_V_TEXT;
  putText(h, 1, "x");
  ASSERT_EQ(dbRecWrite(h, 1), 1);
  ASSERT_EQ(readRec(h, 1), 1);
  EXPECT_EQ(h->curBuf->states[0], DB_V_NUMBER);
  EXPECT_EQ(numberOf(h, 0), 12.5);
  // The mark is corrected for the number field alone; a real text keeps it.
  EXPECT_EQ(h->curBuf->states[1], DB_V_TEXT);
}

// ---- Waiting for another user's record lock

TEST_F(DbNavTest, LockedRecordsAreWaitedForThenReadWithoutLock) {
  if (!havePython()) KORVE_MISSING("python3 is missing (package python3)");
  DbHandle* h = numbers("lk", {1, 2});
  DbIoCtx io{};
  // Only works out where record 2's lock byte lies, so the other process can hold exactly that
  // byte and leave record 1 free.
  ASSERT_EQ(dbRecPosition(h, &io, 2), 0);
  const long byte = io.lockByte.offset;
  dbIoCtxRelease(&io);
  LockHolder other;
  ASSERT_TRUE(other.start(path("lk.db"), {{byte, 1}}));

  messagesClear();
  const int64_t start = clockNow();
  // The answer is 0 although the record arrives: it reports that the lock was not obtained, so a
  // caller must not take 0 to mean that nothing was read.
  EXPECT_EQ(dbRecFetchRetry(h, 2, 1), 0);
  EXPECT_GE(clockNow() - start, SysSettings[SET_RECORD_LOCK_WAIT]);
  EXPECT_GE(messagesCount(DBM_WAITING, DB_MSG_INFO), 1);
  EXPECT_EQ(messagesCount(DBM_LOCKED, DB_MSG_ERROR), 1);
  EXPECT_EQ(at(h), 2);  // read after all, without its lock
  EXPECT_EQ(h->curBuf->locked, 0);
  EXPECT_EQ(numberOf(h, 0), 2);

  // While a procedure runs it gives up at the first conflict.
  dbRecFetch(h, 1, 0);
  messagesClear();
  superUp.pfRunning = navProcedureRuns;
  EXPECT_EQ(dbRecFetchRetry(h, 2, 1), 0);
  EXPECT_EQ(messagesCount(DBM_WAITING), 0);
  EXPECT_EQ(messagesCount(DBM_LOCKED, DB_MSG_ERROR), 1);

  // A cancel key ends the wait without a message; a view left on an empty record.
  superUp.pfRunning = [] { return 0; };
  TestView v({h});
  v->vw_flags2 |= DB_VIEW2_LOCK_PRIMARY;
  messagesClear();
  cancelAfter(2);
  EXPECT_EQ(dbViewRecGoto(v.get(), 2, 1), 0);
  EXPECT_EQ(messagesCount(DBM_LOCKED), 0);
  // Unlike dbRecFetchRetry after its time-out, a cancelled view move does not fall back to reading
  // without the lock; the view ends on the empty record.
  EXPECT_EQ(at(h), 0);
  other.release();
  // The same call succeeds once the byte is free, so the failed try left nothing behind that
  // blocks it.
  EXPECT_EQ(dbViewRecGoto(v.get(), 2, 1), 1);
  EXPECT_NE(h->curBuf->locked, 0);
  dbRecRelease(h);
}

// ---- Blank records, table rows and links given up

TEST_F(DbNavTest, BlankViewsMatchNoDetailAndTablesKeepToTheCanvas) {
  DbHandle* tm = numbers("tm", {1, 2});
  DbHandle* td = keyed("td", {{"ID", DB_T_NUMBER, 8}, {"LINE", DB_T_NUMBER, 8}}, {{{0, 8}, {1, 8}}});
  ASSERT_EQ(storeNew(td, {"1", "1"}), 1);
  TestView v({tm, td});
  v.relate(1, {v.field(0, 0)}, 0);
  const int16_t line = v.field(1, 1, 0);
  DbViewTable& t = v.table(1, 0, line, line);
  v.calc(OP_C5);
  dbOrderSet(v.get(), DB_ORDER_NATURAL, 0, nullptr);
  EXPECT_EQ(at(td), 1);
  EXPECT_EQ(v.values[0]->iv_kind, DB_V_NUMBER);

  t.vt_redraw = 0;
  dbViewBlank(v.get());
  // Two records, so the place after the last one is ordinal 3.
  EXPECT_EQ(v->vw_order.ordinal, 3);
  EXPECT_EQ(at(tm), 0);
  EXPECT_EQ(tm->noRecord, 1);
  EXPECT_EQ(at(td), 0);
  EXPECT_EQ(v.values[0]->iv_kind, DB_V_EMPTY);
  EXPECT_EQ(t.vt_redraw, 1);
  DbKeyDef* k = dbRelKeySelect(v.get(), &t);
  ASSERT_NE(k, nullptr);
  uint8_t top[CT_KEY_BUF] = {};
  // ctMaxKey is given just the context, so the relation's key has to be selected first. A blank
  // master leaves the table at the highest possible key, where no detail matches.
  ctMaxKey(ctGlobalContext, top);
  EXPECT_EQ(std::memcmp(t.vt_key, top, 8), 0);

  // The rows below the visible canvas are not used, unless the current row is there.
  struct Case {
    int16_t bottom, currow, lastRow;
  };
  // Canvas rows 1 to 4 have room for table rows 0 to 3, so 3 is the last one used. With the
  // current row at 4 that limit would cut it off, so all rows up to 5 stay usable. A bottom row of
  // 9 leaves room for all six.
  const Case cases[] = {{4, 1, 3}, {4, 4, 5}, {9, 1, 5}};
  for (const Case& c : cases) {
    v->vw_toprow = 1;
    v->vw_botrow = c.bottom;
    t.vt_currow = c.currow;
    DbTableCursor cur;
    ASSERT_EQ(tblCursorOpen(v.get(), &t, &cur), 1);
    EXPECT_EQ(cur.lastRow, c.lastRow) << c.bottom << " " << c.currow;
    tblCursorClose(&cur);
  }

  // A view shown as one table makes its current record the first data row.
  TestView whole({tm});
  whole->vw_flags = DB_VIEW_TABLE_MODE;
  // Relation -1: the table shows the view's own file, so there is no master to match.
  DbViewTable& own = whole.table(0, -1, 0, 0);
  dbOrderSet(whole.get(), DB_ORDER_NATURAL, 0, nullptr);
  EXPECT_EQ(dbRecSkip(whole.get(), 1, 0, 0), 1);
  dbTableAnchor(whole.get());
  EXPECT_EQ(own.vt_currow, 1);
  EXPECT_EQ(own.vt_run[0], 1);  // the top record lies one row above record 2
}

TEST_F(DbNavTest, ADetailOrderedBySelectionLosesItsMaster) {
  DbHandle* h = numbers("s", {1, 2, 3});
  put(path("pick.idx"), selectionBytes(2, "s", {3, 1}));
  TestView master({h}), detail({h});
  master.linkTo(detail, {master.field(0, 0)}, 0);
  // The detail does not know its master, so dbOrderSet needs this list to find the view whose link
  // leads to it.
  dbViewList = master.get();
  master->vw_next = detail.get();
  dbOrderSet(detail.get(), DB_ORDER_SELECTION, 0, path("pick").c_str());
  EXPECT_EQ(detail->vw_order.kind, DB_ORDER_SELECTION);
  // The link is given up when the order is set, so the selection can move the detail freely,
  // starting with its first entry, record 3.
  EXPECT_EQ(linksFreed, 1);
  EXPECT_EQ(master->vw_link, nullptr);
  EXPECT_EQ(at(h), 3);
}
