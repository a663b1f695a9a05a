// Data entry driven by key scripts: the standard view of a three-record
// database (one repeating table shown as the whole view) edited, extended and
// left, the record cycle's questions and refusals, form views whose items
// are entered one by one, and a form with a table of linked detail rows. A script that runs out answers Escape, Escape, "n"
// over and over, which leaves any entry; a loop that stops reading keys is
// stopped by the key count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../commands/screen_support.h"
#include "core/chartab.h"
#include "core/file.h"
#include "core/msg.h"
#include "core/res.h"
#include "db/commands/dbprecom.h"
#include "db/commands/dbsetup.h"
#include "db/commands/dbviewcmd.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwentry.h"
#include "db/views/vwfile.h"
#include "db/views/vwtable.h"
#include "db/views/vwvalue.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_calendar.h"
#include "lang/commands/cmd.h"
#include "lang/expr/parse.h"
#include "core/mem.h"
#include "supervisor/keys/msgshow.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "../storage/selection_support.h"
#include "view_support.h"

namespace vwentry_test {

constexpr int kEsc = 763, kEnter = 749, kDown = 336, kUp = 328, kF3 = 317, kF4 = 318, kF6 = 320, kF8 = 322,
              kF9 = 323, kRight = 333, kF7 = 321, kAltT = 276, kF10 = 324, kCtrlRight = 372, kCtrlLeft = 371, kCtrlEnd = 373;

std::vector<int> script;
size_t scriptAt;
int overrun;
// Called as the script's key number n is asked for (to look at the screen
// or the record while entry waits for that key).
std::function<void(size_t n)> onKey;

// The script, then the leaving pattern; a run far past the script fails.
int scriptKeys() {
  if (keyPushedBack()) return keyUngetTake();
  if (onKey && scriptAt < script.size()) onKey(scriptAt);
  if (scriptAt < script.size()) return script[scriptAt++];
  if (++overrun > 600) {
    std::fprintf(stderr, "data entry kept reading keys past its script\n");
    std::_Exit(3);
  }
  static const int leave[3] = {kEsc, kEsc, 'n'};
  return leave[overrun % 3];
}

int buildName(const char* text, int folder, const char* ext, void* f) {
  return fileBuildName(text, folder, ext, static_cast<FileRec*>(f)) ? 1 : 0;
}
int noStatus(int, int) { return 1; }

class DataEntry : public ViewTest {
 protected:
  decltype(cmdHooks.buildFileName) savedBuild = nullptr;
  std::vector<uint8_t> code;
  void SetUp() override {
    ViewTest::SetUp();
    savedBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = buildName;
    dbUp.statusLine = noStatus;
    keyModuleSource = scriptKeys;
    script.clear();
    scriptAt = 0;
    overrun = 0;
    onKey = nullptr;
  }
  void TearDown() override {
    onKey = nullptr;
    cmdCursor = nullptr;
    cmdHooks.buildFileName = savedBuild;
    ViewTest::TearDown();
  }
  void stream(std::vector<uint8_t> head, const std::string& text, std::vector<uint8_t> tail = {}) {
    code = head;
    code.push_back(CP_TEXT);
    code.insert(code.end(), text.begin(), text.end());
    code.push_back(0);
    code.insert(code.end(), tail.begin(), tail.end());
    cmdCursor = code.data();
  }
  // The stock database of n records in its standard view, shown.
  void stockView(int n = 3, bool uniqueCode = false) {
    std::vector<std::vector<std::pair<int, int>>> keys;
    if (uniqueCode) keys.push_back({{0, 10}});
    DbHandle* h =
        keyed("stock", {{"CODE", DB_T_TEXT, 10}, {"TITLE", DB_T_TEXT, 20}, {"PLACE", DB_T_TEXT, 30}}, keys);
    ASSERT_NE(h, nullptr);
    const std::vector<std::vector<std::string>> rows = {{"A1", "Bolt", "Rome"}, {"B2", "Nut", "Oslo"}, {"C3", "Washer", "Lima"}};
    for (int i = 0; i < n; ++i) ASSERT_EQ(storeNew(h, rows[static_cast<size_t>(i)]), 1);
    close(h);
    stream({0}, path("stock"));
    ASSERT_EQ(dbCmdStdView(42), 1);
    ASSERT_EQ(vwSetCurrent(view()), 1);
    stream({1, 1}, path("stock"), {0});
    ASSERT_EQ(dbLoadViewCmd(27), 1);
    ASSERT_NE(dbCurView, nullptr);
  }
  void keysAre(std::vector<int> keys) {
    script = std::move(keys);
    scriptAt = 0;
  }
  static void typeText(std::vector<int>& keys, const std::string& text) {
    for (char ch : text) keys.push_back(static_cast<unsigned char>(ch));
  }
  DbHandle* primary() { return dbViewHandle(dbCurView, 0); }
  // The field values of stored record r, read through the view's handle.
  std::vector<std::string> record(int32_t r) {
    DbHandle* h = primary();
    std::vector<std::string> out;
    if (!h || !readRec(h, r)) return out;
    for (int f = 0; f < h->fileState->fieldCount; ++f) out.push_back(textOf(h, f));
    return out;
  }
  static std::vector<int> shown(int kind) {
    std::vector<int> out;
    for (const ShownMessage& m : messages())
      if (m.kind == kind) out.push_back(m.number);
    return out;
  }
};

TEST_F(DataEntry, TheStandardViewIsEditedAndGrowsByANewRow) {
  ASSERT_NO_FATAL_FAILURE(stockView());
  std::vector<int> k = {kDown, kF8};
  typeText(k, "Z9");
  k.push_back(kF6);  // record 3, record 2 written
  k.push_back(kDown);  // past the last record: a new row
  for (const char* v : {"D4", "Gear", "Rio"}) {
    typeText(k, v);
    k.push_back(kEnter);
  }
  k.push_back(kEsc);  // on the next, empty row
  keysAre(k);
  vwDataEntry(dbCurView, 0);
  EXPECT_EQ(overrun, 0) << "the script did not end the entry";
  const std::string bar(1, static_cast<char>(scrGraphChars[GCH_VERT]));
  const std::string screen = DbScreenTest::screenDump();
  EXPECT_NE(screen.find("Z9        " + bar + "Nut"), std::string::npos) << screen;
  EXPECT_NE(screen.find("D4        " + bar + "Gear"), std::string::npos) << screen;
  ASSERT_EQ(primary()->fileState->recCount, 4);
  EXPECT_EQ(record(1), (std::vector<std::string>{"A1", "Bolt", "Rome"}));
  EXPECT_EQ(record(2), (std::vector<std::string>{"Z9", "Nut", "Oslo"}));
  EXPECT_EQ(record(3), (std::vector<std::string>{"C3", "Washer", "Lima"}));
  EXPECT_EQ(record(4), (std::vector<std::string>{"D4", "Gear", "Rio"}));
  EXPECT_EQ(dbCurView->vw_flags & DB_VIEW_ENTRY, 0);
  EXPECT_EQ(vwEntry.active, 0);
}

// Walking forwards past the last record: in natural order a new record
// starts; in selection order message 1313 is shown (its text on the screen
// while it waits for a key) and entry ends.
TEST_F(DataEntry, PastTheLastRecordANewRecordOrTheEndOfTheSelection) {
  ASSERT_NO_FATAL_FAILURE(stockView());
  keysAre({kDown, kDown, kDown, kEsc});
  vwDataEntry(dbCurView, 0);
  EXPECT_EQ(overrun, 0);
  EXPECT_EQ(primary()->fileState->recCount, 3);  // the new record was left untouched

  const std::string bytes = selectionBytes(3, "stock", {3, 1});
  FILE* f = std::fopen(path("pick.idx").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  dbOrderSet(dbCurView, DB_ORDER_SELECTION, 0, path("pick.idx").c_str());
  ASSERT_EQ(dbCurView->vw_order.kind, DB_ORDER_SELECTION);
  dbRecRefresh(dbCurView, 0);
  // Two records: the second Down reaches the end; the notice waits for a key.
  keysAre({kDown, kDown, 'x'});
  std::string dumped;
  onKey = [&](size_t n) {
    if (n == 2) dumped = DbScreenTest::screenDump();
  };
  vwDataEntry(dbCurView, 0);
  EXPECT_EQ(overrun, 0) << "entry went on past the selection's end";
  EXPECT_EQ(scriptAt, 3u);
  EXPECT_EQ(primary()->fileState->recCount, 3);
  const std::string notice = msgGetText(VWM_SELECTION_END, nullptr);
  ASSERT_FALSE(notice.empty());
  EXPECT_NE(dumped.find(notice), std::string::npos) << dumped;
}

TEST_F(DataEntry, EscapeOnAChangedRecordAsksAndTheAnswerDecides) {
  struct Case {
    const char* name;
    std::vector<int> tail;  // after the change and the leaving Escape
    const char* stored;     // record 1's code afterwards
  };
  const std::vector<Case> cases = {
      {"escape goes on, then n drops", {kEsc, kEsc, 'n'}, "A1"},
      {"n drops the change", {'n'}, "A1"},
      {"y stores the change", {'y'}, "QQ"},
  };
  ASSERT_NO_FATAL_FAILURE(stockView());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> k = {kF8, 'Q', 'Q', kF4, kEsc};
    k.insert(k.end(), c.tail.begin(), c.tail.end());
    keysAre(k);
    overrun = 0;
    dbCurView->vw_tables[0].vt_curcol = dbCurView->vw_tables[0].vt_firstcol;
    vwDataEntry(dbCurView, 0);
    EXPECT_EQ(overrun, 0);
    EXPECT_EQ(record(1).at(0), c.stored);
    // Back to the first record for the next case.
    DbHandle* h = primary();
    if (c.stored[0] == 'Q') {
      ASSERT_TRUE(readRec(h, 1, 1));
      putText(h, 0, "A1");
      ASSERT_EQ(dbRecWrite(h, 0), 1);
    }
  }
  // Escape on an untouched record ends at once, without a question.
  keysAre({kEsc});
  overrun = 0;
  messagesClear();
  vwDataEntry(dbCurView, 0);
  EXPECT_EQ(overrun, 0);
}

TEST_F(DataEntry, SubOperationsStartWhereTheyShould) {
  ASSERT_NO_FATAL_FAILURE(stockView());
  // 6: one new record, modified, nothing written, no key read.
  keysAre({});
  vwDataEntry(dbCurView, 6);
  EXPECT_EQ(overrun, 0);
  EXPECT_EQ(primary()->fileState->recCount, 3);
  EXPECT_NE(dbCurView->vw_flags & DB_VIEW_MODIFIED, 0);
  ASSERT_NE(primary()->curBuf, nullptr);
  EXPECT_LT(primary()->curBuf->recNumber, 0);
  dbViewRecRelease(dbCurView);
  dbRecRefresh(dbCurView, 0);
  // 1: Enter through an untouched new record stores nothing and stays on it.
  keysAre({kEnter, kEnter, kEnter, kEnter, kEnter, kEsc});
  vwDataEntry(dbCurView, 1);
  EXPECT_EQ(overrun, 0);
  EXPECT_EQ(primary()->fileState->recCount, 3);
  // 4: one empty record written without a key.
  keysAre({});
  vwDataEntry(dbCurView, 4);
  EXPECT_EQ(overrun, 0);
  EXPECT_EQ(primary()->fileState->recCount, 4);
}

TEST_F(DataEntry, AnEmptyFileIsEnteredAsNewRecords) {
  for (int subop : {0, 2, 3, 7}) {
    SCOPED_TRACE(subop);
    ASSERT_NO_FATAL_FAILURE(stockView(0));
    std::vector<int> k;
    typeText(k, "N1");
    k.push_back(kEnter);
    typeText(k, "New");
    k.push_back(kEnter);
    typeText(k, "Here");
    k.push_back(kEnter);
    k.push_back(kEsc);
    keysAre(k);
    overrun = 0;
    vwDataEntry(dbCurView, subop);
    EXPECT_EQ(overrun, 0);
    ASSERT_EQ(primary()->fileState->recCount, 1);
    EXPECT_EQ(record(1), (std::vector<std::string>{"N1", "New", "Here"}));
    freeAll();
    dbCurView = nullptr;
    std::remove(path("stock.vws").c_str());
    for (const char* ext : {".db", ".pix", ".key"}) std::remove(path(std::string("stock") + ext).c_str());
  }
}

TEST_F(DataEntry, EscapeInAChangedFieldPutsTheValueBackFirst) {
  ASSERT_NO_FATAL_FAILURE(stockView());
  // Changed: the first Escape restores and stays, the second leaves.
  keysAre({'x', kEsc, kEsc});
  vwDataEntry(dbCurView, 0);
  EXPECT_EQ(overrun, 0);
  EXPECT_EQ(record(1).at(0), "A1");
  EXPECT_EQ(dbCurView->vw_flags & DB_VIEW_MODIFIED, 0);
  // F9 puts back the value on file after a store in the same record.
  std::vector<int> k = {kF8};
  typeText(k, "Q7");
  k.insert(k.end(), {kF4, kF3, kF9, kEnter, kEsc, 'y'});
  keysAre(k);
  overrun = 0;
  dbCurView->vw_tables[0].vt_curcol = dbCurView->vw_tables[0].vt_firstcol;
  vwDataEntry(dbCurView, 0);
  EXPECT_EQ(overrun, 0);
  EXPECT_EQ(record(1).at(0), "A1");
}

TEST_F(DataEntry, ARefusedWriteKeepsEntryOnTheRecordFromItsFirstItem) {
  ASSERT_NO_FATAL_FAILURE(stockView(3, true));
  // Record 2 takes record 1's code: the write is refused (duplicate key) and
  // the cursor goes back to the first column of the same record.
  std::vector<int> k = {kDown, kF8};
  typeText(k, "A1");
  k.insert(k.end(), {kEnter, kF8});
  typeText(k, "T");
  k.insert(k.end(), {kF6, ' ', kF8});  // the duplicate key's message, acknowledged
  typeText(k, "Z9");
  k.insert(k.end(), {kF6, kEsc});
  keysAre(k);
  vwDataEntry(dbCurView, 0);
  EXPECT_EQ(overrun, 0);
  ASSERT_EQ(primary()->fileState->recCount, 3);
  EXPECT_EQ(record(1), (std::vector<std::string>{"A1", "Bolt", "Rome"}));
  EXPECT_EQ(record(2), (std::vector<std::string>{"Z9", "T", "Oslo"}));
}

// A form view over people (NAME text 20, AGE number, NOTE text 20), one item
// a row, entering one new record at a time (sub-operation 5).
class FormEntry : public DataEntry {
 protected:
  DbView* v = nullptr;
  void SetUp() override {
    DataEntry::SetUp();
    DbHandle* h = keyed("people", {{"NAME", DB_T_TEXT, 20}, {"AGE", DB_T_NUMBER, 8}, {"NOTE", DB_T_TEXT, 20}}, {});
    ASSERT_NE(h, nullptr);
    v = view();
    ASSERT_EQ(vwAddFileSlot(v, h), 1);
    dbRecBufClear(v->vw_files[0]);
    const int first = addPos(v, 3);
    for (int i = 0; i < 3; ++i) {
      DbViewPos& p = v->vw_pos[first + i];
      p.vp_top = p.vp_bottom = static_cast<int16_t>(2 + 2 * i);
      p.vp_left = 5;
      p.vp_right = 24;
      p.vp_kind = DB_POS_ITEM;
      p.vp_index = static_cast<int16_t>(i);
      fieldItem(v, 0, i, first + i);
    }
    v->vw_rows = 10;
    v->vw_cols = 60;
    v->vw_hasentry = 1;
    ASSERT_EQ(vwSetCurrent(v), 1);
  }
  DbViewItem& item(int i) { return v->vw_items[i]; }
};

TEST_F(FormEntry, ARequiredItemLeftBlankIsAskedForAgain) {
  item(0).vi_flags |= 0x0010;  // required
  std::vector<int> k = {kEnter, ' '};  // 2242, acknowledged
  typeText(k, "Ann");
  k.push_back(kEnter);
  typeText(k, "x7");  // the letter is refused in a number
  k.push_back(kEnter);
  k.push_back(kEnter);
  keysAre(k);
  vwDataEntry(v, 5);
  EXPECT_EQ(overrun, 0);
  ASSERT_EQ(primary()->fileState->recCount, 1);
  EXPECT_EQ(record(1).at(0), "Ann");
  EXPECT_EQ(numberOf(primary(), 1), 7);
}

TEST_F(FormEntry, DisplayOnlyItemsArePassedInTheDirectionOfTravel) {
  item(1).vi_flags |= 0x0008;  // display only
  std::vector<int> k;
  typeText(k, "A");
  k.push_back(kEnter);  // AGE passed: NOTE
  k.push_back(kF3);     // AGE passed backwards: NAME
  k.push_back(kF8);
  typeText(k, "B");
  k.push_back(kEnter);
  typeText(k, "n");
  k.push_back(kEnter);
  keysAre(k);
  vwDataEntry(v, 5);
  EXPECT_EQ(overrun, 0);
  ASSERT_EQ(primary()->fileState->recCount, 1);
  EXPECT_EQ(record(1), (std::vector<std::string>{"B", "", "n"}));
}

TEST_F(FormEntry, AHiddenRequiredItemDoesNotHangEntry) {
  item(1).vi_flags |= 0x0010 | DB_ITEM_HIDDEN;
  std::vector<int> k;
  typeText(k, "Ann");
  k.insert(k.end(), {kEnter, ' ', kEnter, ' ', ' ', kEsc, 'n'});
  keysAre(k);
  vwDataEntry(v, 5);
  EXPECT_LT(overrun, 10);
  EXPECT_EQ(primary()->fileState->recCount, 0);  // the write was refused
}

TEST_F(FormEntry, NoEnterableItemGives2184) {
  for (int i = 0; i < 3; ++i) item(i).vi_flags |= 0x0008;
  v->vw_hasentry = 0;
  messagesClear();
  keysAre({});
  vwDataEntry(v, 0);
  bool shown = false;
  for (const ShownMessage& m : messages()) shown |= m.number == VWM_NO_ENTRY_ITEMS;
  EXPECT_TRUE(shown);
  EXPECT_EQ(v->vw_flags & DB_VIEW_ENTRY, 0);
}

// Column moves of a table narrower than its columns: CODE 10, TITLE 20 and
// PLACE 30 with separators in 35 columns.
TEST_F(DataEntry, ColumnsScrollJustEnoughAndStopAtTheEnds) {
  ASSERT_NO_FATAL_FAILURE(stockView());
  DbView* sv = dbCurView;
  sv->vw_window->ww_right = static_cast<int16_t>(sv->vw_window->ww_left + 34);
  vwFitWindow(sv);
  DbViewTable* t = &sv->vw_tables[0];
  vwTableFitCols(sv, t);
  ASSERT_EQ(t->vt_lastvis, 1);
  dbCurTable = t;
  struct Case {
    int key, cur, scrfirst;
  };
  const Case cases[] = {
      {kRight, 1, 0},      // inside the shown columns
      {kRight, 2, 2},      // CODE and TITLE leave for PLACE
      {kCtrlRight, 2, 2},  // the last column: nothing
      {kCtrlLeft, 1, 1},   // one scrolling column: one back
      {kCtrlLeft, 0, 0},
      {kCtrlLeft, 0, 0},   // the first column: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(vwTableKey(sv, c.key), 1);
    EXPECT_EQ(t->vt_curcol, c.cur);
    EXPECT_EQ(t->vt_scrfirst, c.scrfirst);
  }
}

// Page Down and Page Up in key order walk the index from the record under
// the cursor. Between the pages the file changes under the view: keys added
// beside the cursor's, records given other keys (their old keys removed),
// the cursor's own key typed over but not stored. Each page must show the
// records that follow (precede) the cursor's key in the index as it is now.
// 200 codes K0000, K0010, ... stored out of order.
TEST_F(DataEntry, PagesInKeyOrderFollowTheIndexAsItChanges) {
  DbHandle* h = keyed("codes", {{"CODE", DB_T_TEXT, 10}, {"N", DB_T_NUMBER, 8}}, {{{0, 10}}});
  ASSERT_NE(h, nullptr);
  auto code = [](int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "K%04d", v);
    return std::string(buf);
  };
  std::map<int32_t, std::string> codeAt;  // record position -> its code, as stored
  for (int i = 0; i < 200; ++i) {
    const int v = (i * 53) % 200 * 10;
    ASSERT_EQ(storeNew(h, {code(v), std::to_string(v)}), 1);
    codeAt[i + 1] = code(v);
  }
  close(h);
  stream({0}, path("codes"));
  ASSERT_EQ(dbCmdStdView(42), 1);
  ASSERT_EQ(vwSetCurrent(view()), 1);
  stream({1, 1}, path("codes"), {0});
  ASSERT_EQ(dbLoadViewCmd(27), 1);
  DbView* v = dbCurView;
  ASSERT_NE(v, nullptr);
  dbOrderSet(v, DB_ORDER_KEY, 0, nullptr);
  ASSERT_EQ(v->vw_order.kind, DB_ORDER_KEY);
  dbRecRefresh(v, 0);
  h = primary();
  DbViewTable* t = &v->vw_tables[0];
  dbCurTable = t;
  int firstRow = 0, lastRow = 0;
  {
    DbTableCursor c{};
    ASSERT_TRUE(tblCursorOpen(v, t, &c));
    firstRow = c.firstRow;
    lastRow = c.lastRow;
    tblCursorClose(&c);
  }
  const int rows = lastRow - firstRow + 1;
  ASSERT_GE(rows, 5);
  ASSERT_LT(rows * 3, 100);

  auto sorted = [&] {
    std::vector<std::string> out;
    for (const auto& [p, c] : codeAt) out.push_back(c);
    std::sort(out.begin(), out.end());
    return out;
  };
  auto cursorCode = [&] { return textOf(h, 0); };
  auto shown = [&] {
    std::vector<std::string> out;
    for (int r = firstRow; r <= lastRow; ++r) {
      auto it = codeAt.find(t->vt_rowpos[r]);
      out.push_back(it == codeAt.end() ? "?" : it->second);
    }
    return out;
  };
  // The page a key leads to from the cursor's key: down, the codes above it
  // from the rows-th on; up, the rows codes below it.
  auto expectPage = [&](const std::string& from, bool down) {
    const std::vector<std::string> all = sorted();
    std::vector<std::string> out;
    if (down) {
      auto it = std::upper_bound(all.begin(), all.end(), from);
      for (int skip = 0; skip < rows - 1 && it != all.end(); ++skip) ++it;
      for (; it != all.end() && static_cast<int>(out.size()) < rows; ++it) out.push_back(*it);
    } else {
      auto it = std::lower_bound(all.begin(), all.end(), from);
      const auto begin = it - std::min<std::ptrdiff_t>(rows, it - all.begin());
      out.assign(begin, it);
    }
    return out;
  };
  // Stores a record of the given code; the view's record is put back.
  auto add = [&](const std::string& c) {
    const int32_t at = h->curBuf->recNumber;
    ASSERT_EQ(storeNew(h, {c, "1"}), 1);
    codeAt[h->fileState->recCount] = c;
    ASSERT_TRUE(dbViewRecGoto(v, at, 0));
  };
  auto positionOf = [&](const std::string& c) {
    for (const auto& [p, x] : codeAt)
      if (x == c) return p;
    return 0;
  };
  auto rekey = [&](const std::string& from, const std::string& to) {
    const int32_t at = h->curBuf->recNumber, p = positionOf(from);
    ASSERT_GT(p, 0);
    ASSERT_EQ(readRec(h, p, 1), 1);
    putText(h, 0, to);
    ASSERT_EQ(dbRecWrite(h, 0), 1);
    dbRecRelease(h);
    codeAt[p] = to;
    ASSERT_TRUE(dbViewRecGoto(v, at, 0));
  };
  auto after = [&](int n) {  // the code n places after the cursor's
    const std::vector<std::string> all = sorted();
    return *(std::upper_bound(all.begin(), all.end(), cursorCode()) + (n - 1));
  };
  auto before = [&](int n) {
    const std::vector<std::string> all = sorted();
    return *(std::lower_bound(all.begin(), all.end(), cursorCode()) - n);
  };

  struct Case {
    const char* what;
    std::function<void()> change;
    bool down;
  };
  std::string typed;
  const Case cases[] = {
      {"a first page", [] {}, true},
      {"straight on", [] {}, true},
      {"a key added right after the cursor's", [&] { add(cursorCode() + "5"); }, true},
      {"a key added right before the cursor's", [&] { add(before(1) + "5"); }, false},
      {"the record after the cursor's keyed far on", [&] { rekey(after(1), "Z0001"); }, true},
      {"the record after the cursor's keyed far back", [&] { rekey(after(1), "A0001"); }, true},
      {"a record before the cursor's keyed just after it", [&] { rekey(before(2), cursorCode() + "1"); }, true},
      {"the cursor's key typed over, not stored",
       [&] {
         typed = after(rows + 3) + "2";
         putText(h, 0, typed);
       },
       true},
      {"back", [] {}, false},
      {"a key added just below the page", [&] { add(before(rows) + "7"); }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(t->vt_currow, firstRow);
    k.change();
    const std::string from = cursorCode();
    const std::vector<std::string> want = expectPage(from, k.down);
    ASSERT_EQ(static_cast<int>(want.size()), rows);
    EXPECT_EQ(vwTableKey(v, k.down ? VK_PGDN : VK_PGUP), 1);
    EXPECT_EQ(shown(), want);
    EXPECT_EQ(cursorCode(), want[0]);
    EXPECT_EQ(t->vt_currow, firstRow);
  }
}

TEST_F(DataEntry, CtrlEndInATableWithFewRecordsLandsOnTheLastRecord) {
  ASSERT_NO_FATAL_FAILURE(stockView());
  DbViewTable* t = &dbCurView->vw_tables[0];
  dbCurTable = t;
  EXPECT_EQ(vwTableKey(dbCurView, kCtrlEnd), 1);
  EXPECT_EQ(t->vt_currow, 3);  // the heading row, then three records
  EXPECT_EQ(primary()->curBuf->recNumber, 3);
  EXPECT_EQ(vwTableKey(dbCurView, kUp), 1);
  EXPECT_EQ(t->vt_currow, 2);
  EXPECT_EQ(primary()->curBuf->recNumber, 2);
}

// Keeping an item visible in a 40-column window over a 200-column canvas.
TEST_F(FormEntry, TheWindowScrollsToShowTheItem) {
  v->vw_cols = 200;
  v->vw_window->ww_right = static_cast<int16_t>(v->vw_window->ww_left + 39);
  vwFitWindow(v);
  struct Case {
    int leftcol, left, right, want;
  };
  const Case cases[] = {
      {1, 35, 44, 5},     // cut at the right: just enough
      {50, 45, 54, 45},   // cut at the left: just enough
      {1, 100, 109, 81},  // far to the right: whole widths, its left edge kept
      {30, 10, 70, 10},   // wider than the window: from its left edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    v->vw_leftcol = static_cast<int16_t>(c.leftcol);
    v->vw_rightcol = static_cast<int16_t>(c.leftcol + 39);
    DbViewPos& p = v->vw_pos[item(0).vi_pos];
    p.vp_left = static_cast<int16_t>(c.left);
    p.vp_right = static_cast<int16_t>(c.right);
    vwCheckPos(v, 0);
    EXPECT_EQ(v->vw_leftcol, c.want);
    EXPECT_EQ(v->vw_rightcol - v->vw_leftcol, 39);
  }
}

TEST_F(FormEntry, AWordTypedPastTheEdgeOfATwoRowFieldMovesToTheNextLine) {
  DbViewPos& p = v->vw_pos[item(2).vi_pos];
  p.vp_bottom = static_cast<int16_t>(p.vp_top + 1);
  p.vp_right = static_cast<int16_t>(p.vp_left + 9);
  item(2).vi_width = 10;
  std::vector<int> k;
  typeText(k, "A");
  k.push_back(kEnter);
  k.push_back(kEnter);
  typeText(k, "hello world");
  k.push_back(324);  // F10 accepts the text
  keysAre(k);
  vwDataEntry(v, 5);
  EXPECT_EQ(overrun, 0);
  ASSERT_EQ(primary()->fileState->recCount, 1);
  const std::string note = record(1).at(2);
  EXPECT_TRUE(note == "hello~world" || note == "hello ~world") << "[" << note << "]";
}

// A text longer than the field stores: typing on asks once whether to stop;
// "y" ends the field (the text is cut to the field's 20 characters), "n"
// types on without asking again. Asked at the word carry of a 10-wide item
// and while typing into the second line of a 15-wide one.
TEST_F(FormEntry, ATextLongerThanTheFieldAsksOnceWhetherToStop) {
  struct Case {
    int width;
    std::string more;  // typed after the answer
    int answer;
  };
  const std::vector<Case> cases = {{10, "", 'y'}, {15, "", 'y'}, {10, "vw", 'n'}};
  const std::string typed = "ABCDEFGHIJKLMNOPQRSTU";
  int stored = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + static_cast<char>(c.answer));
    DbViewPos& p = v->vw_pos[item(2).vi_pos];
    p.vp_bottom = static_cast<int16_t>(p.vp_top + 1);
    p.vp_right = static_cast<int16_t>(p.vp_left + c.width - 1);
    item(2).vi_width = static_cast<int16_t>(c.width);
    std::vector<int> k;
    typeText(k, "A");
    k.push_back(kEnter);
    k.push_back(kEnter);
    typeText(k, typed);
    k.push_back(c.answer);
    typeText(k, c.more);
    if (c.answer != 'y') k.push_back(324);  // F10
    keysAre(k);
    overrun = 0;
    vwDataEntry(v, 5);
    EXPECT_EQ(overrun, 0);
    ASSERT_EQ(primary()->fileState->recCount, ++stored);
    const std::string note = record(stored).at(2);
    EXPECT_EQ(note.size(), 20u) << note;
    EXPECT_EQ(note.substr(0, 10), "ABCDEFGHIJ") << note;
    EXPECT_EQ(note.find_first_of("ynvw"), std::string::npos) << note;
  }
}

TEST_F(FormEntry, AMaskedItemIsTypedThroughItsMask) {
  // The mask takes digits by the installed character classes.
  static uint16_t* classes = nullptr;
  if (!classes) {
    ASSERT_EQ(resLoad(&classes, KORVE_BUILD_ROOT "/resource/kp_res.qrf", 5), 256);
  }
  uint16_t* const savedClasses = chrClassTable;
  chrClassTable = classes;
  itemText(&item(0), {"NAME", "NAME", "", "NN-NN", "", {}});
  struct Case {
    std::string typed, stored;
  };
  const std::vector<Case> cases = {{"1234", "12-34"}, {"", ""}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::vector<int> k;
    typeText(k, c.typed);
    k.push_back(kEnter);
    typeText(k, "5");
    k.push_back(kEnter);
    typeText(k, "x");
    k.push_back(kEnter);
    keysAre(k);
    overrun = 0;
    vwDataEntry(v, 5);
    EXPECT_EQ(overrun, 0);
    ASSERT_EQ(primary()->fileState->recCount, ++n);
    EXPECT_EQ(record(n), (std::vector<std::string>{c.stored, "", "x"}));
    EXPECT_EQ(numberOf(primary(), 1), 5);
  }
  chrClassTable = savedClasses;
}

// A choice item: a list in a window (entries split at ";", the second by
// Down) or a menu line of words (the second by a blank); F8 in the list
// empties the value and moves on (the last item stays: Escape, then "y"
// stores the record).
TEST_F(FormEntry, AChoiceIsTakenFromItsListOrMenuLine) {
  struct Case {
    const char* name;
    uint16_t kind;
    std::string choices;
    std::vector<int> keys;
    const char* stored;
  };
  const std::vector<Case> cases = {
      {"list", 0x0018, "Red;Green;Blue", {kDown, kEnter}, "Green"},
      {"menu line", 0x0010, "Red Green Blue", {' ', kEnter}, "Green"},
      {"F8 empties", 0x0018, "Red;Green;Blue", {kF8, kEsc, 'y'}, ""},
  };
  DbItemExpr* e = itemExpr(&item(2), Bytes(cases[0].choices.begin(), cases[0].choices.end() + 1), "");
  item(2).vi_flags = static_cast<uint16_t>((item(2).vi_flags & ~DB_ITEM_CALC) | DB_ITEM_AID);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memcpy(e->ie_code, c.choices.c_str(), c.choices.size() + 1);  // all of one length
    e->ie_words[0] = c.kind;
    std::vector<int> k;
    typeText(k, "A");
    k.insert(k.end(), {kEnter, kEnter});
    k.insert(k.end(), c.keys.begin(), c.keys.end());
    keysAre(k);
    overrun = 0;
    vwDataEntry(v, 5);
    EXPECT_EQ(overrun, 0);
    ASSERT_EQ(primary()->fileState->recCount, ++n);
    EXPECT_EQ(record(n).at(2), c.stored);
  }
}

// F2: today into a date item (and on to the next), inserted into a text at
// the cursor, only a beep in a number item.
TEST_F(DataEntry, F2GivesTodayByTheItemsType) {
  DbHandle* h = keyed("days", {{"WHEN", DB_T_DATE, 8}, {"NOTE", DB_T_TEXT, 30}, {"QTY", DB_T_NUMBER, 8}}, {});
  ASSERT_NE(h, nullptr);
  DbView* fv = view();
  ASSERT_EQ(vwAddFileSlot(fv, h), 1);
  dbRecBufClear(fv->vw_files[0]);
  const int first = addPos(fv, 3);
  for (int i = 0; i < 3; ++i) {
    DbViewPos& p = fv->vw_pos[first + i];
    p.vp_top = p.vp_bottom = static_cast<int16_t>(2 + 2 * i);
    p.vp_left = 5;
    p.vp_right = 34;
    p.vp_kind = DB_POS_ITEM;
    p.vp_index = static_cast<int16_t>(i);
    fieldItem(fv, 0, i, first + i);
  }
  fv->vw_rows = 10;
  fv->vw_cols = 60;
  fv->vw_hasentry = 1;
  ASSERT_EQ(vwSetCurrent(fv), 1);
  char today[64] = "";
  calcTodayText(today);
  std::vector<int> k = {316};  // WHEN: stored, on to NOTE
  typeText(k, "on ");
  k.push_back(316);
  k.push_back(kEnter);
  k.push_back(316);  // QTY: a beep only
  typeText(k, "3");
  k.push_back(kEnter);
  keysAre(k);
  vwDataEntry(fv, 5);
  EXPECT_EQ(overrun, 0);
  DbHandle* mine = fv->vw_files[0];
  ASSERT_EQ(mine->fileState->recCount, 1);
  ASSERT_TRUE(readRec(mine, 1));
  EXPECT_EQ(numberOf(mine, 0), static_cast<double>(dbToday()));
  EXPECT_EQ(textOf(mine, 1), std::string("on ") + today);
  EXPECT_EQ(numberOf(mine, 2), 3);
}

// F7 rewraps a multi-row field and the typing goes on in it; Alt-T edits the
// field zoomed to the window: F10 there stores the text, Escape leaves the
// zoom without storing and editing goes on in place from the value on record.
TEST_F(FormEntry, F7AndZoomedEditingKeepTheFieldOpen) {
  DbViewPos& p = v->vw_pos[item(0).vi_pos];
  p.vp_bottom = static_cast<int16_t>(p.vp_top + 1);
  struct Case {
    const char* name;
    bool twoRows;
    std::vector<int> keys;  // on NAME, before AGE and NOTE are typed
    std::string letters;    // NAME's letters, sorted
  };
  const std::vector<Case> cases = {
      {"F7 rewraps, typing goes on", true, {'a', 'b', kF7, 'c', kF10}, "abc"},
      {"F7 in one row does nothing", false, {'a', kF7, 'b', kEnter}, "ab"},
      {"zoomed, F10 stores", false, {'A', kAltT, 'B', kF10}, "AB"},
      {"zoomed, Escape goes back unstored", false, {'A', kAltT, kEsc, 'C', kEnter}, "C"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.vp_bottom = static_cast<int16_t>(p.vp_top + (c.twoRows ? 1 : 0));
    std::vector<int> k = c.keys;
    typeText(k, "5");
    k.push_back(kEnter);
    typeText(k, "x");
    k.push_back(kEnter);
    keysAre(k);
    overrun = 0;
    vwDataEntry(v, 5);
    EXPECT_EQ(overrun, 0);
    ASSERT_EQ(primary()->fileState->recCount, ++n);
    std::string name = record(n).at(0);
    std::string letters;
    for (char ch : name)
      if (ch != ' ' && ch != '~') letters += ch;
    std::sort(letters.begin(), letters.end());
    EXPECT_EQ(letters, c.letters) << "[" << name << "]";
    EXPECT_EQ(numberOf(primary(), 1), 5);
    EXPECT_EQ(record(n).at(2), "x");
  }
}

// An automatic-number item is not entered: each new record is given the
// file's next number as it is entered; a stored record that is edited keeps
// its number, and takes none from the file.
TEST_F(DataEntry, NewRecordsAreGivenTheNextAutomaticNumbers) {
  DbHandle* h = keyed("serials", {{"SERIAL", DB_T_AUTONUM, 8}, {"NAME", DB_T_TEXT, 20}}, {});
  ASSERT_NE(h, nullptr);
  DbView* fv = view();
  ASSERT_EQ(vwAddFileSlot(fv, h), 1);
  dbRecBufClear(fv->vw_files[0]);
  const int first = addPos(fv, 2);
  for (int i = 0; i < 2; ++i) {
    DbViewPos& p = fv->vw_pos[first + i];
    p.vp_top = p.vp_bottom = static_cast<int16_t>(2 + 2 * i);
    p.vp_left = 5;
    p.vp_right = 24;
    p.vp_kind = DB_POS_ITEM;
    p.vp_index = static_cast<int16_t>(i);
    fieldItem(fv, 0, i, first + i);
  }
  fv->vw_rows = 10;
  fv->vw_cols = 60;
  fv->vw_hasentry = 1;
  ASSERT_EQ(vwSetCurrent(fv), 1);
  DbHandle* mine = fv->vw_files[0];
  for (const char* name : {"one", "two"}) {
    std::vector<int> k;
    typeText(k, name);
    k.push_back(kEnter);
    keysAre(k);
    overrun = 0;
    vwDataEntry(fv, 5);
    EXPECT_EQ(overrun, 0);
  }
  ASSERT_EQ(mine->fileState->recCount, 2);
  ASSERT_TRUE(readRec(mine, 1));
  const double first1 = numberOf(mine, 0);
  ASSERT_TRUE(readRec(mine, 2));
  const double second = numberOf(mine, 0);
  EXPECT_GT(first1, 0);
  EXPECT_EQ(second, first1 + 1);

  // Record 1 retyped and written with Enter; Escape leaves on record 2. The
  // view locks its primary record for editing, as views made on screen do.
  fv->vw_flags2 |= DB_VIEW2_LOCK_PRIMARY;
  ASSERT_EQ(dbViewRecGoto(fv, 1, 0), 1);
  std::vector<int> k = {kF8};
  typeText(k, "uno");
  k.push_back(kEnter);
  k.push_back(kEsc);
  keysAre(k);
  overrun = 0;
  vwDataEntry(fv, 0);
  EXPECT_EQ(overrun, 0);
  ASSERT_EQ(mine->fileState->recCount, 2);
  ASSERT_TRUE(readRec(mine, 1));
  EXPECT_EQ(textOf(mine, 1), "uno");
  EXPECT_EQ(numberOf(mine, 0), first1);

  keysAre({'t', 'r', 'e', kEnter});
  overrun = 0;
  vwDataEntry(fv, 5);
  EXPECT_EQ(overrun, 0);
  ASSERT_EQ(mine->fileState->recCount, 3);
  ASSERT_TRUE(readRec(mine, 3));
  EXPECT_EQ(numberOf(mine, 0), first1 + 2);
}

Bytes compiledExpr(const char* source) {
  uint8_t buf[CALC_CODE_BUF];
  EXPECT_NE(parseExprTo(source, buf, sizeof buf, 0), 0) << source;
  return Bytes(buf, buf + parseCodeLen);
}

// A go-to condition on NAME sends the cursor to NOTE when NAME is left going
// forwards (AGE is skipped), never when it is left backwards.
TEST_F(FormEntry, AGoToConditionFiresGoingForwardsOnly) {
  DbViewItem& it = item(0);
  if (!it.vi_calc) it.vi_calc = static_cast<DbItemCalc*>(memAllocZero(sizeof(DbItemCalc)));
  DbItemCalc* c = it.vi_calc;
  vwPartGrow(&c->ic_conds, sizeof(DbItemCond), 0);
  DbItemCond& d = c->ic_conds[0];
  c->ic_ncond = 1;
  d.ic_kind = 2;
  d.ic_arg.item = 2;
  const Bytes code = compiledExpr("1");
  d.ic_codelen = static_cast<int16_t>(code.size());
  d.ic_code = static_cast<uint8_t*>(memAlloc(code.size()));
  std::memcpy(d.ic_code, code.data(), code.size());
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::vector<std::string> stored;
  };
  const std::vector<Case> cases = {
      // Were AGE entered, "n" would be refused there and NOTE stay empty.
      {"forwards", {'A', kEnter, 'n', kEnter}, {"A", "", "n"}},
      // F3 on NOTE and AGE walks back; F3 on NAME leaves it backwards and
      // stays there, so B replaces A; then Enter jumps again.
      {"backwards", {'A', kEnter, kF3, kF3, kF3, kF8, 'B', kEnter, 'm', kEnter}, {"B", "", "m"}},
  };
  int n = 0;
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    keysAre(cs.keys);
    overrun = 0;
    vwDataEntry(v, 5);
    EXPECT_EQ(overrun, 0);
    ASSERT_EQ(primary()->fileState->recCount, ++n);
    EXPECT_EQ(record(n), cs.stored);
  }
}

// An initial value fills an empty item as it is entered and is stored when
// the item is passed with Enter; one that gives an error shows the
// evaluator's message and the item starts empty (no error value stored).
TEST_F(FormEntry, AnInitialValueFillsTheEmptyItem) {
  const auto savedEvalError = uiUp.evalError;
  uiUp.evalError = [] { return static_cast<int>(calcLastError); };  // as the program wires it
  struct Case {
    const char* source;
    std::string stored;
    bool message;
  };
  // The last names a variable that does not exist.
  const std::vector<Case> cases = {{"\"hi\"", "hi", false}, {"2+3", "5", false}, {"nosuch+1", "", true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    itemText(&item(2), {"NOTE", "NOTE", "", "", "", compiledExpr(c.source)});
    msgLastError[0] = 0;
    calcLastError = 0;
    // The evaluator's message waits for a key on its row.
    std::vector<int> keys = {'A', kEnter, kEnter};
    if (c.message) keys.push_back(' ');
    keys.push_back(kEnter);
    keysAre(keys);
    overrun = 0;
    std::string dumped;
    int kindAfter = -1;
    onKey = [&](size_t at) {
      if (at == 3) dumped = DbScreenTest::screenDump();
      if (at == keys.size() - 1) kindAfter = primary()->curBuf->states[2];
    };
    vwDataEntry(v, 5);
    EXPECT_EQ(overrun, 0);
    ASSERT_EQ(primary()->fileState->recCount, ++n);
    EXPECT_EQ(record(n).at(2), c.stored);
    EXPECT_NE(primary()->curBuf->states[2], DB_V_ERROR);
    EXPECT_EQ(msgLastError[0] != 0, c.message) << msgLastError;
    if (c.message) {
      // The evaluator's own message for its error; the item holds no value
      // while it is typed into.
      EXPECT_EQ(kindAfter, DB_V_EMPTY);
      ASSERT_NE(calcLastError, 0);
      EXPECT_STREQ(msgLastError, msgGetText(MSG_SHARED | (2000 + calcLastError), nullptr));
      EXPECT_NE(dumped.find(msgLastError), std::string::npos) << dumped;
    }
  }
  uiUp.evalError = savedEvalError;
}

// A form over orders (NO number, CUST text, NOTE text) with a repeating table
// of their lines (ORDERNO number, ITEM text, QTY number) linked by the order
// number: NO and CUST above the table, NOTE below it. Order 1 has the lines
// bolt and nut (records 1 and 2), order 2 the line gear (record 3).
class DetailEntry : public DataEntry {
 protected:
  DbView* v = nullptr;
  void SetUp() override {
    DataEntry::SetUp();
    ASSERT_NO_FATAL_FAILURE(build());
  }
  // The files and the view made again, for the next case of a table.
  void rebuild() {
    freeAll();
    dbCurView = nullptr;
    for (const char* name : {"orders", "lines"})
      for (const char* ext : {".db", ".pix", ".key", ".vws"}) std::remove(path(std::string(name) + ext).c_str());
    build();
  }
  void build() {
    DbHandle* orders =
        keyed("orders", {{"NO", DB_T_NUMBER, 8}, {"CUST", DB_T_TEXT, 20}, {"NOTE", DB_T_TEXT, 20}}, {{{0, 8}}});
    DbHandle* l = linesFile();
    ASSERT_TRUE(orders && l);
    ASSERT_EQ(storeNew(orders, {"1", "Ann", ""}), 1);
    ASSERT_EQ(storeNew(orders, {"2", "Bob", ""}), 1);
    ASSERT_EQ(storeNew(l, {"1", "bolt", "2"}), 1);
    ASSERT_EQ(storeNew(l, {"1", "nut", "5"}), 1);
    ASSERT_EQ(storeNew(l, {"2", "gear", "1"}), 1);
    v = view();
    ASSERT_EQ(vwAddFileSlot(v, orders), 1);
    ASSERT_EQ(vwAddFileSlot(v, l), 1);
    close(orders);
    close(l);
    relations(v);
    link(v, 1, {0}, 1, 0);
    addPos(v, 4);
    const DbViewPos pos[] = {
        {2, 5, 2, 14, 0, DB_POS_ITEM, 0},
        {3, 5, 3, 24, 1, DB_POS_ITEM, 0},
        {5, 5, 10, 30, 0, DB_POS_TABLE, 0},
        {12, 5, 12, 24, 4, DB_POS_ITEM, 0},
    };
    std::memcpy(v->vw_pos, pos, sizeof pos);
    fieldItem(v, 0, 0, 0);
    fieldItem(v, 0, 1, 1);
    for (int f : {1, 2}) fieldItem(v, 1, f, 0)->vi_flags |= DB_ITEM_COLUMN;
    fieldItem(v, 0, 2, 3);
    DbViewTable& t = *newTable(v);
    std::strcpy(t.vt_name, "Lines");
    t.vt_pos = 2;
    t.vt_firstcol = t.vt_fixfirst = t.vt_scrfirst = t.vt_curcol = 2;
    t.vt_lastcol = 3;
    t.vt_fileslot = 1;
    t.vt_rel = 0;
    t.vt_flags = DB_TABLE_HEADINGS;
    t.vt_currow = 1;
    ASSERT_EQ(vwTableAlloc(v, &t), 1);
    t.vt_colx[0] = 5;
    vwTableFitCols(v, &t);
    v->vw_filemarks[1] |= DB_FILE_TABLE;
    ASSERT_EQ(vwItemNameIndex(v), 1);
    v->vw_rows = 14;
    v->vw_cols = 60;
    // Written and loaded back as a user's view is: the reader marks what
    // entry relies on.
    std::snprintf(v->vw_name, sizeof v->vw_name, "%s", path("orders.vws").c_str());
    ASSERT_GT(vwWriteFile(v, nullptr, 0), 0);
    freeAll();
    stream({1, 1}, path("orders"), {0});
    ASSERT_EQ(dbLoadViewCmd(27), 1);
    ASSERT_NE(dbCurView, nullptr);
    v = dbCurView;
  }
  // The lines file, keyed by ORDERNO with duplicates allowed.
  DbHandle* linesFile() {
    int ok = 0;
    DbHandle* h = create("lines", {{"ORDERNO", DB_T_NUMBER, 8}, {"ITEM", DB_T_TEXT, 10}, {"QTY", DB_T_NUMBER, 8}}, 0,
                         {}, FM_RW_SHARED, &ok);
    if (!ok) return nullptr;
    EXPECT_EQ(dbLockFile(h), 0);
    DbKeyDef* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
    k->segCount = 1;
    k->dupsAllowed = 1;
    k->suffixLength = 4;
    k->segFields[0] = 0;
    k->segLengths[0] = 8;
    h->fields[0].flags |= DB_FIELD_KEYED;
    h->keyDefs = k;
    h->fileState->keyCount = 1;
    h->fileState->defChanged = 1;
    EXPECT_EQ(dbKeyFileCreate(h), 1);
    close(h);
    int r = -1;
    h = open("lines", FM_RW_SHARED, &r);
    EXPECT_EQ(r, 0);
    return h;
  }
  // The lines file's records as ORDERNO/ITEM/QTY texts, "-" after a deleted one.
  std::vector<std::string> stored() {
    std::vector<std::string> out;
    DbHandle* h = dbViewHandle(v, 1);
    for (int32_t r = 1; r <= h->fileState->recCount; ++r) {
      std::string row;
      if (!readRec(h, r)) return out;
      row = std::to_string(static_cast<int>(numberOf(h, 0))) + "/" + textOf(h, 1) + "/" +
            std::to_string(static_cast<int>(numberOf(h, 2)));
      if (dbRecIsLive(h, r) == 0) row += "-";
      out.push_back(row);
    }
    return out;
  }
};

// Into and out of the table on order 1 (the cursor starts on NO), a line
// retyped and its field left, then Escape and "y" store the order: which line
// was changed shows where the cursor went.
TEST_F(DetailEntry, EnterF4AndF3MoveIntoAndOutOfTheTable) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"F4 starts at the first row", {kF4, kF4, kF8, 'X', kEnter, kEsc, 'y'}, {"1/X/2", "1/nut/5", "2/gear/1"}},
      {"F3 from below starts at the last row", {kF4, kF4, kF4, kF4, kF3, kF8, '9', kF3, kEsc, 'y'},
       {"1/bolt/2", "1/nut/9", "2/gear/1"}},
      {"Enter keeps the row left", {kF4, kF4, kDown, kF3, kEnter, kF8, 'K', kEnter, kEsc, 'y'},
       {"1/bolt/2", "1/K/5", "2/gear/1"}},
      {"Enter in the last column goes to the next row", {kF4, kF4, kEnter, kEnter, kF8, 'M', kEnter, kEsc, 'y'},
       {"1/bolt/2", "1/M/5", "2/gear/1"}},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) {
      ASSERT_NO_FATAL_FAILURE(rebuild());
    }
    first = false;
    keysAre(c.keys);
    overrun = 0;
    vwDataEntry(v, 0);
    EXPECT_EQ(overrun, 0);
    EXPECT_EQ(stored(), c.lines);
  }
}

// Past the last line a new row starts; typed and stored with the order, it
// carries the order's number in its link field. An untouched new row is not
// stored.
TEST_F(DetailEntry, ANewDetailRowIsStoredWithTheLinkValue) {
  std::vector<int> k = {kF4, kF4, kDown, kDown};
  typeText(k, "pin");
  k.push_back(kEnter);
  typeText(k, "7");
  k.push_back(kEnter);  // the last column: on to a new, empty row
  k.insert(k.end(), {kEsc, 'y'});
  keysAre(k);
  vwDataEntry(v, 0);
  EXPECT_EQ(overrun, 0);
  EXPECT_EQ(stored(), (std::vector<std::string>{"1/bolt/2", "1/nut/5", "2/gear/1", "1/pin/7"}));
}

// Ctrl-F8 in a form's table: a stored row's delete mark is written with the
// order; a second Ctrl-F8 takes it back; a new row not stored goes at once,
// never stored as an empty deleted record.
TEST_F(DetailEntry, CtrlF8MarksAStoredRowAndDropsANewOne) {
  constexpr int kCtrlF8 = 357;
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"marked", {kF4, kF4, kDown, kCtrlF8, kEsc, 'y'}, {"1/bolt/2", "1/nut/5-", "2/gear/1"}},
      {"unmarked again", {kF4, kF4, kDown, kCtrlF8, kCtrlF8, kEsc, 'y'}, {"1/bolt/2", "1/nut/5", "2/gear/1"}},
      {"a new row being typed dropped", {kF4, kF4, kDown, kDown, 'q', kCtrlF8, kEsc, 'y'},
       {"1/bolt/2", "1/nut/5", "2/gear/1"}},
      {"a new row with a column left dropped", {kF4, kF4, kDown, kDown, 'q', kEnter, kCtrlF8, kEsc, 'y'},
       {"1/bolt/2", "1/nut/5", "2/gear/1"}},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) {
      ASSERT_NO_FATAL_FAILURE(rebuild());
    }
    first = false;
    keysAre(c.keys);
    overrun = 0;
    vwDataEntry(v, 0);
    EXPECT_EQ(overrun, 0);
    EXPECT_EQ(stored(), c.lines);
  }
}

TEST(EntryChoices, ListsAreCutTo64EntriesOf53Characters) {
  std::string text;
  for (int i = 0; i < 70; ++i) text += "e" + std::to_string(i) + (i % 2 ? ";;" : "~");
  char* entries[64] = {};
  EXPECT_EQ(vwSplitChoices(entries, text.c_str()), 64);
  EXPECT_STREQ(entries[0], "e0");
  EXPECT_STREQ(entries[63], "e63");
  vwFreeChoices(entries, 64);
  const std::string longOne(60, 'x');
  EXPECT_EQ(vwSplitChoices(entries, (";" + longOne + ";b").c_str()), 2);
  EXPECT_EQ(std::string(entries[0]), longOne.substr(0, 53));
  vwFreeChoices(entries, 2);
}

}  // namespace vwentry_test
