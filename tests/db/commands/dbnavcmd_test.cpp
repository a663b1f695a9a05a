// Moving through records and views: GO TO, ORDER, RECALC, LINK and UNLINK
// on loaded standard views of real databases; the status row; the
// file-in-use check; the field picker's list text; and the special-key
// picker's one-line answers and refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../commands/screen_support.h"
#include "../views/calc_support.h"
#include "../views/view_support.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/commands/dbfldacc.h"
#include "db/commands/dbkeys.h"
#include "db/services/dbpaint.h"
#include "db/commands/dbnavcmd.h"
#include "db/commands/dbparams.h"
#include "db/views/dbpick.h"
#include "db/views/dbpickedit.h"
#include "db/commands/dbprecom.h"
#include "db/commands/dbsetup.h"
#include "db/commands/dbviewcmd.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwdraw.h"
#include "db/views/vwentry.h"
#include "db/views/vwfocus.h"
#include "lang/commands/cmd.h"
#include "lang/values/langup.h"
#include "platform/scr.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "widgets/textedit.h"
#include "tests/common/need_tool.h"

namespace dbnavcmd_test {

int buildName(const char* text, int folder, const char* ext, void* f) {
  return fileBuildName(text, folder, ext, static_cast<FileRec*>(f)) ? 1 : 0;
}
int statusNone(int, int) { return 1; }  // the standard-view command answers with it
int descOn() { return 1; }
int descOff() { return 0; }

class DbMoves : public ViewTest {
 protected:
  decltype(cmdHooks.buildFileName) savedBuild = nullptr;
  decltype(uiUp.descLineOn) savedDesc = nullptr;
  std::vector<uint8_t> code;
  void SetUp() override {
    ViewTest::SetUp();
    savedBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = buildName;
    savedDesc = uiUp.descLineOn;
    uiUp.descLineOn = descOn;
    dbUp.statusLine = statusNone;
  }
  void TearDown() override {
    cmdCursor = nullptr;
    cmdHooks.buildFileName = savedBuild;
    uiUp.descLineOn = savedDesc;
    ViewTest::TearDown();
  }
  // A database of n records keyed by CODE ("R01"...), with QTY and PRICE;
  // its standard view written and loaded into the current window.
  DbView* loaded(const std::string& name, int n, bool keyed = true) {
    DbHandle* h = this->keyed(name, {{"CODE", DB_T_TEXT, 6}, {"QTY", DB_T_NUMBER, 8}, {"PRICE", DB_T_NUMBER, 8}},
                              keyed ? std::vector<std::vector<std::pair<int, int>>>{{{0, 6}}}
                                    : std::vector<std::vector<std::pair<int, int>>>{});
    if (!h) {
      ADD_FAILURE() << "keyed";
      return nullptr;
    }
    for (int i = 1; i <= n; ++i) {
      char c[16];
      std::snprintf(c, sizeof c, "R%02d", (n + 1 - i) % 100);  // key order runs against the stored order
      if (storeNew(h, {c, std::to_string(i), "2"}) != 1) {
        ADD_FAILURE() << "store";
        return nullptr;
      }
    }
    close(h);
    stream({0}, path(name));
    if (!dbCmdStdView(42)) {
      ADD_FAILURE() << "standard view " << msgLastError << " " << (messages().empty() ? 0 : messages().back().number);
      return nullptr;
    }
    if (!dbCurView) vwSetCurrent(view());
    stream({1, 1}, path(name), {0});
    if (!dbLoadViewCmd(27)) {
      ADD_FAILURE() << "load view " << msgLastError;
      return nullptr;
    }
    return dbCurView;
  }
  void stream(std::vector<uint8_t> head, const std::string& text, std::vector<uint8_t> tail = {}) {
    code = head;
    code.push_back(CP_TEXT);
    code.insert(code.end(), text.begin(), text.end());
    code.push_back(0);
    code.insert(code.end(), tail.begin(), tail.end());
    cmdCursor = code.data();
  }
  static int32_t recordOf(DbView* v) { return v->vw_files[0]->curBuf->recNumber; }
};

std::string slurpFile(const std::string& p) {
  std::string s;
  if (FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

TEST_F(DbMoves, GoToARecordByNumberInEachOrder) {
  DbView* v = loaded("stock", 10);
  ASSERT_NE(v, nullptr);
  // Natural order: the ordinal is the record's position.
  EXPECT_EQ(dbGotoRecord(v, 3), 1);
  EXPECT_EQ(recordOf(v), 3);
  EXPECT_EQ(v->vw_order.ordinal, 3);
  // Out of range either way: 2052, the record stays.
  for (int32_t bad : {0, 11, -1}) {
    msgLastError[0] = 0;
    EXPECT_EQ(dbGotoRecord(v, bad), 0) << bad;
    EXPECT_EQ(std::string(msgLastError), text(DBM_GOTO_RANGE)) << bad;
    EXPECT_EQ(recordOf(v), 3);
  }
  // Key order: n is a record position, and the order goes on from its key.
  ASSERT_EQ(dbOrderBy(2, "CODE"), 1);
  EXPECT_EQ(v->vw_order.kind, DB_ORDER_KEY);
  EXPECT_EQ(dbGotoRecord(v, 1), 1);
  EXPECT_EQ(recordOf(v), 1);
  EXPECT_EQ(textOf(v->vw_files[0], 0), "R10");
  // The key after R10 is none; the one before is R09, stored second.
  EXPECT_EQ(dbGotoStep(v, -1), 1);
  EXPECT_EQ(textOf(v->vw_files[0], 0), "R09");
  EXPECT_EQ(recordOf(v), 2);
}

TEST_F(DbMoves, OrderRefusalsLeaveNaturalOrder) {
  DbView* v = loaded("stock", 4);
  ASSERT_NE(v, nullptr);
  struct Case {
    const char* field;
    int message;
  };
  const Case cases[] = {{"QTY", DBM_ORDER_NOT_KEY}, {"NOSUCH", DBM_ORDER_NOT_KEY}, {"", DBM_ORDER_NOT_KEY}};
  for (const Case& c : cases) {
    ASSERT_EQ(dbOrderBy(2, "CODE"), 1);
    msgLastError[0] = 0;
    EXPECT_EQ(dbOrderBy(2, c.field), 0) << c.field;
    EXPECT_EQ(std::string(msgLastError), text(c.message)) << c.field;
    EXPECT_EQ(v->vw_order.kind, DB_ORDER_NATURAL) << c.field;
  }
  // Without a database in the current view: 2066.
  DbView* empty = view();
  ASSERT_EQ(vwSetCurrent(empty), 1);
  messagesClear();
  EXPECT_EQ(dbOrderBy(0, nullptr), 0);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back().number, DBM_NO_DB);
}

TEST_F(DbMoves, CanvasRowsNearTheEndShowTheEnd) {
  DbView* v = view();
  ASSERT_NE(v, nullptr);
  v->vw_rows = 100;
  v->vw_toprow = 1;
  v->vw_botrow = 20;
  struct Case {
    int row, first, last;
  };
  const Case cases[] = {{95, 81, 100}, {50, 41, 60}, {82, 81, 100}, {70, 61, 80}, {5, 1, 20}, {150, 81, 100}};
  for (const Case& c : cases) {
    v->vw_toprow = 1;
    v->vw_botrow = 20;
    EXPECT_EQ(dbGotoCanvasRow(v, c.row), 1);
    EXPECT_EQ(v->vw_toprow, c.first) << c.row;
    EXPECT_EQ(v->vw_botrow, c.last) << c.row;
  }
  EXPECT_EQ(dbGotoCanvasRow(v, 0), 0);
}

TEST_F(DbMoves, RecalcWithoutCalculatedItemsWritesNothing) {
  DbView* v = loaded("stock", 3);
  ASSERT_NE(v, nullptr);
  const std::string before = slurpFile(path("stock.db"));
  EXPECT_EQ(dbRecalcAll(), 0);
  EXPECT_EQ(slurpFile(path("stock.db")), before);
}

// RECALC stores every record's calculation, whether it may hold the file
// whole (nobody else has it open) or must lock record by record (another
// user is registered); either way the file is shared again afterwards.
TEST_F(DbMoves, RecalcStoresEveryRecordHeldWholeOrRecordByRecord) {
  const int savedMulti = multiUserMode;
  const int savedModule = superModule;
  const LangUpcalls savedLang = langUp;
  multiUserMode = 1;
  superModule = 3;
  langUp.activeModule = [] { return 3; };
  dbFieldHooksInstall();
  for (const bool otherUser : {false, true}) {
    SCOPED_TRACE(otherUser ? "another user registered" : "alone");
    const std::string name = otherUser ? "shared" : "alone";
    DbView* v = loaded(name, 40, false);
    ASSERT_NE(v, nullptr);
    DbHandle* h = v->vw_files[0];
    ASSERT_GT(h->fileState->lockState, 0);  // registered as a sharer
    ASSERT_EQ(vwTestGiveCalculation(v, 2, "[QTY]*3"), 1);  // PRICE becomes QTY * 3

    LockHolder other;
    if (otherUser && !other.start(path(name + ".db"), {{DB_SLOT_LAST, 1}})) KORVE_MISSING("python3 missing (package python3)");
    messagesClear();
    EXPECT_EQ(dbRecalcAll(), 1);
    EXPECT_TRUE(messages().empty());
    EXPECT_GT(h->fileState->lockState, 0);
    EXPECT_FALSE(regionLockedElsewhere(path(name + ".db"), 0, 1));  // no whole-file lock left
    for (int32_t r = 1; r <= 40; ++r) {
      ASSERT_EQ(dbRecFetch(h, r, 0), 1);
      EXPECT_EQ(numberOf(h, 2), numberOf(h, 1) * 3) << r;
    }
    other.release();
  }
  dbFieldHooksRemove();
  langUp = savedLang;
  superModule = savedModule;
  multiUserMode = savedMulti;
}

TEST_F(DbMoves, LinksRefuseCyclesSecondLinksAndWrongKeys) {
  DbView* b = loaded("detail", 6);
  ASSERT_NE(b, nullptr);
  DbView* a = loaded("master", 3);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a, b);
  // A to B by CODE: B follows A's record.
  ASSERT_EQ(vwSetCurrent(a), 1);
  msgLastError[0] = 0;
  ASSERT_EQ(dbLinkMake("CODE", "detail.vws", "CODE"), 1) << msgLastError;
  ASSERT_NE(a->vw_link, nullptr);
  EXPECT_EQ(a->vw_link->vl_detail, b);
  // master's record 1 holds R03; the detail's R03 is its record 4.
  EXPECT_EQ(textOf(b->vw_files[0], 0), textOf(a->vw_files[0], 0));
  // A second link of A: 2367.
  msgLastError[0] = 0;
  EXPECT_EQ(dbLinkMake("CODE", "detail.vws", "CODE"), 0);
  EXPECT_EQ(std::string(msgLastError), text(DBM_LINK_TWICE));
  // B to A closes a cycle: 2368, and B keeps no link.
  ASSERT_EQ(vwSetCurrent(b), 1);
  msgLastError[0] = 0;
  EXPECT_EQ(dbLinkMake("CODE", "master.vws", "CODE"), 0);
  EXPECT_EQ(std::string(msgLastError), text(DBM_LINK_CYCLE));
  EXPECT_EQ(b->vw_link, nullptr);
  // The other refusals of B's link to A, each leaving no link.
  ASSERT_EQ(vwSetCurrent(a), 1);
  ASSERT_EQ(dbLinkCmd(49), 1);
  EXPECT_EQ(a->vw_link, nullptr);
  struct Case {
    const char* items;
    const char* detail;
    const char* key;
    int message;
  };
  const Case cases[] = {
      {"CODE", "nosuch.vws", "CODE", DBM_LINK_CYCLE},
      {"CODE", "detail.vws", "QTY", DBM_LINK_NO_KEY},
      {"QTY", "detail.vws", "CODE", DBM_LINK_TYPES},
      {"CODE", "detail.vws", "NOSUCH", DBM_LINK_NO_FIELD},
      {"NOSUCH", "detail.vws", "CODE", DBM_NOT_FIELD_LIST},
  };
  for (const Case& c : cases) {
    msgLastError[0] = 0;
    EXPECT_EQ(dbLinkMake(c.items, c.detail, c.key), 0) << c.items << " " << c.detail << " " << c.key;
    EXPECT_EQ(std::string(msgLastError), text(c.message)) << c.items << " " << c.detail << " " << c.key;
    EXPECT_EQ(a->vw_link, nullptr);
  }
}

TEST_F(DbMoves, TheStatusRowShowsViewWindowAndRecord) {
  DbView* v = loaded("stock", 10);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(dbGotoRecord(v, 3), 1);
  const int row = ScreenLayout[LAY_DESC_ROW];
  dbStatusPaint();
  std::string line = DbScreenTest::rowText(row);
  EXPECT_EQ(line.rfind(text(DBM_STATUS_VIEW) + "stock.vws", 0), 0u) << line;
  EXPECT_NE(line.find(text(DBM_STATUS_WINDOW) + "1"), std::string::npos) << line;
  EXPECT_NE(line.find(text(DBM_STATUS_RECORD) + "3  (3)"), std::string::npos) << line;
  // Key order names the key's field.
  ASSERT_EQ(dbOrderBy(2, "CODE"), 1);
  dbStatusPaint();
  line = DbScreenTest::rowText(row);
  EXPECT_NE(line.find(text(DBM_STATUS_KEY) + "CODE"), std::string::npos) << line;
  // A deleted record: the mark four columns before the right edge.
  ASSERT_EQ(dbGotoRecord(v, 2), 1);
  v->vw_files[0]->curBuf->live = 0;
  dbStatusPaint();
  line = DbScreenTest::rowText(row);
  const std::string del = text(DBM_STATUS_DELETED);
  ASSERT_GE(line.size(), del.size());
  EXPECT_EQ(line.find(del), static_cast<size_t>(ScreenLayout[LAY_COLUMNS] - 5)) << line;
  // The description line switched off: nothing is drawn.
  scrClearRows(row, row);
  uiUp.descLineOn = descOff;
  dbStatusPaint();
  EXPECT_EQ(DbScreenTest::rowText(row), "");
}

TEST_F(DbMoves, TheFileInUseCheckKnowsEveryFileOfAView) {
  DbView* v = loaded("stock", 2);
  ASSERT_NE(v, nullptr);
  DbFileState* fs = v->vw_files[0]->fileState;
  std::string upper = fs->dataPath;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  for (const std::string& name : {std::string(v->vw_name), std::string(fs->dataPath), upper,
                                  std::string(fs->posFile.path), std::string(fs->keyFile.path)})
    EXPECT_EQ(dbFileInUse(name.c_str()), 1) << name;
  EXPECT_EQ(dbFileInUse(path("other.db").c_str()), 0);
  EXPECT_EQ(dbFileInUse(""), 0);
}

// ---- The field picker's list text ---------------------------------------------------

TEST_F(DbMoves, PickedFieldsBuildAndShrinkTheListText) {
  DbView* v = loaded("stock", 1);
  ASSERT_NE(v, nullptr);
  DbView* views[2] = {v, nullptr};
  DbPickEdit e{};
  e.views = views;
  e.count = 1;
  // a, b, c one after another, then b out again.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(dbPickInsert(&e, i, i), 1);
  EXPECT_STREQ(e.text, "CODE;QTY;PRICE;");
  std::vector<DbPickElement> els = dbPickElements(&e, e.text);
  ASSERT_EQ(els.size(), 3u);
  EXPECT_EQ(els[2].first, 2);
  ASSERT_EQ(dbPickRemove(&e, 1), 1);
  EXPECT_STREQ(e.text, "CODE;PRICE;");
  EXPECT_EQ(dbPickRemove(&e, 1), 0);
  // A range loses its first item; a range of three loses the middle one.
  std::snprintf(e.text, sizeof e.text, "CODE|PRICE;");
  ASSERT_EQ(dbPickRemove(&e, 0), 1);
  EXPECT_STREQ(e.text, "QTY;PRICE;");
  std::snprintf(e.text, sizeof e.text, "CODE|PRICE;");
  ASSERT_EQ(dbPickRemove(&e, 1), 1);
  EXPECT_STREQ(e.text, "CODE;PRICE;");
  // Inserting inside the text goes before the element under the cursor.
  std::snprintf(e.text, sizeof e.text, "CODE;PRICE;");
  e.cursor = 6;
  ASSERT_EQ(dbPickInsert(&e, 1, 1), 1);
  EXPECT_STREQ(e.text, "CODE;QTY;PRICE;");
  // Nothing passes 253 characters.
  std::string full(250, 'x');
  std::snprintf(e.text, sizeof e.text, "%s", full.c_str());
  e.cursor = 250;
  EXPECT_EQ(dbPickInsert(&e, 0, 0), 0);
  EXPECT_EQ(std::string(e.text), full);
}

TEST_F(DbMoves, TwoViewsQualifyTheSecondViewsFields) {
  DbView* b = loaded("second", 1);
  DbView* a = loaded("first", 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  DbView* views[3] = {a, b, nullptr};
  DbPickEdit e{};
  e.views = views;
  e.count = 2;
  e.current = 0;
  ASSERT_EQ(dbPickInsert(&e, 0, 0), 1);
  e.current = 1;
  ASSERT_EQ(dbPickInsert(&e, 1, 1), 1);
  EXPECT_STREQ(e.text, "CODE;second.QTY;");
  // The second view's next field needs no qualifier of its own.
  ASSERT_EQ(dbPickInsert(&e, 2, 2), 1);
  EXPECT_STREQ(e.text, "CODE;second.QTY;PRICE;");
  std::vector<DbPickElement> els = dbPickElements(&e, e.text);
  ASSERT_EQ(els.size(), 3u);
  EXPECT_EQ(els[0].view, a);
  EXPECT_EQ(els[2].view, b);
  EXPECT_EQ(els[2].first, 2);
  // Taking out the qualified element keeps the qualifier the next relies on.
  ASSERT_EQ(dbPickRemove(&e, 1), 1);
  EXPECT_STREQ(e.text, "CODE;second.PRICE;");
  // Inside another file's range nothing is inserted.
  e.current = 0;
  std::snprintf(e.text, sizeof e.text, "second.CODE|");
  e.cursor = 12;
  EXPECT_EQ(dbPickInsert(&e, 0, 0), 0);
}

TEST_F(DbMoves, RemovingFromTheMiddleOfALongRangeSplitsIt) {
  // Seven items a..g: d out of a|g leaves a|c and e|g.
  DbView* v = view();
  ASSERT_NE(v, nullptr);
  const int first = addItems(v, 7);
  for (int i = 0; i < 7; ++i) {
    ItemText t;
    t.name = std::string(1, static_cast<char>('a' + i));
    itemText(&v->vw_items[first + i], t);
  }
  ASSERT_EQ(vwItemNameIndex(v), 1);
  DbView* views[2] = {v, nullptr};
  DbPickEdit e{};
  e.views = views;
  e.count = 1;
  std::snprintf(e.text, sizeof e.text, "a|g;");
  ASSERT_EQ(dbPickRemove(&e, 3), 1);
  EXPECT_STREQ(e.text, "a|c;e|g;");
  ASSERT_EQ(dbPickRemove(&e, 5), 1);
  EXPECT_STREQ(e.text, "a|c;e;g;");
  // Two neighbours are written as two names, before the element the cursor is on.
  ASSERT_EQ(dbPickInsert(&e, 1, 2), 1);
  EXPECT_STREQ(e.text, "a|c;b;c;e;g;");
}

// ---- The special-key picker -------------------------------------------------------

TEST_F(DbMoves, SpecialKeyAnswersAndRefusals) {
  char prompt[] = "Value:";
  struct Case {
    int code;
    const char* typed;  // "\x1b" leaves the input
    int result;
    const char* answer;
  };
  const Case cases[] = {
      {200, "\r", 1, "1"}, {201, "\r", 1, "0"}, {200, "ab  \r", 1, "ab"}, {212, "\x1b", 0, ""},
      {208, "123456789012345678901234\r", 1, "12345678901234567890"}, {183, "x\r", 1, "x"},
  };
  for (const Case& c : cases) {
    keys().clear();
    type(c.typed);
    EXPECT_EQ(dbPickSpecial(c.code, prompt), c.result) << c.code;
    EXPECT_STREQ(superReplyText(), c.answer) << c.code;
    if (!c.result) {
      EXPECT_EQ(keyCurrent, 763) << c.code;
    }
  }
  // Not available here: 2021 and Escape.
  for (int code : {181, 187, 188, 193, 194}) {
    msgLastError[0] = 0;
    EXPECT_EQ(dbPickSpecial(code, prompt), 0) << code;
    EXPECT_EQ(std::string(msgLastError), text(2021)) << code;
    EXPECT_EQ(keyCurrent, 763);
  }
}

// Codes 198 and 199 answer a screen row or column of the current window,
// moved by the arrow keys (199 also by Tab and back Tab, eight columns at a
// time) and never past the window's edges.
TEST_F(DbMoves, SpecialKeyRowAndColumnStayInTheWindow) {
  DbView* v = loaded("stock", 1);
  ASSERT_NE(v, nullptr);
  const DbViewWindow* w = v->vw_window;
  ASSERT_NE(w, nullptr);
  ASSERT_GT(w->ww_right - w->ww_left, 10);
  char prompt[] = "Where:";
  enum : int { UP = 328, DOWN = 336, LEFT = 331, RIGHT = 333, TAB = 745, BACKTAB = 271, ENTER = 749, ESC = 763 };
  struct Case {
    int code;
    std::vector<int> keys;
    int answer;  // -1: cancelled
  } cases[] = {
      {198, {UP, UP, ENTER}, w->ww_top},                        // Up on the top row is ignored
      {198, {DOWN, DOWN, UP, ENTER}, w->ww_top + 1},
      {199, {LEFT, ENTER}, w->ww_left},
      {199, {TAB, LEFT, ENTER}, w->ww_left + 7},
      {199, {BACKTAB, RIGHT, ENTER}, w->ww_left + 1},          // back Tab at the left edge does not move
      {199, {ESC}, -1},
  };
  for (const Case& c : cases) {
    keys().clear();
    for (int k : c.keys) keys().push_back(k);
    EXPECT_EQ(dbPickSpecial(c.code, prompt), c.answer >= 0 ? 1 : 0) << c.code;
    if (c.answer >= 0) {
      EXPECT_STREQ(superReplyText(), std::to_string(c.answer).c_str()) << c.code;
    }
  }
  // Fewer than eight columns to the right: Tab stays.
  keys().clear();
  const int steps = w->ww_right - w->ww_left - 3;
  for (int i = 0; i < steps; ++i) keys().push_back(RIGHT);
  keys().push_back(TAB);
  keys().push_back(ENTER);
  EXPECT_EQ(dbPickSpecial(199, prompt), 1);
  EXPECT_STREQ(superReplyText(), std::to_string(w->ww_left + steps).c_str());
}

// Codes 196, 197 and 204 answer a colour number 0 to 15; anything else is
// refused (34941) and asked again; Escape cancels. 196 starts from the
// view's background.
TEST_F(DbMoves, SpecialKeyColourPickers) {
  DbView* v = loaded("stock", 1);
  ASSERT_NE(v, nullptr);
  char prompt[] = "Colour:";
  struct Case {
    int code;
    const char* typed;
    int result;
    const char* answer;
  } cases[] = {
      {197, "12 \r", 1, "12"}, {204, "20\r3\r", 1, "3"}, {196, "x\r7\r", 1, "7"}, {197, "\x1b", 0, ""},
  };
  for (const Case& c : cases) {
    keys().clear();
    type(c.typed);
    EXPECT_EQ(dbPickSpecial(c.code, prompt), c.result) << c.typed;
    if (c.result) {
      EXPECT_STREQ(superReplyText(), c.answer) << c.typed;
    }
  }
  v->vw_colback = 0x50;
  keys().clear();
  type("\x1b");
  dbPickSpecial(196, prompt);
  EXPECT_EQ(colorPickBackground, 5);
}

TEST_F(DbMoves, SpecialKeyFieldPickOfAnUnknownFileKeepsTheView) {
  DbView* v = loaded("stock", 1);
  ASSERT_NE(v, nullptr);
  char prompt[] = "Field:";
  std::snprintf(prmParamBuf, sizeof prmParamBuf, "%s", "nosuch.vws");
  msgLastError[0] = 0;
  EXPECT_EQ(dbPickSpecial(184, prompt), 0);
  EXPECT_EQ(std::string(msgLastError), text(2092));
  EXPECT_EQ(dbCurView, v);
  // Code 191 with one file answers its name without a list.
  keys().clear();
  EXPECT_EQ(dbPickSpecial(191, prompt), 1);
  EXPECT_STREQ(superReplyText(), "stock");
}

TEST_F(DbMoves, TheViewPickerListsAFileOnceAndTakesATypedName) {
  DbView* v = loaded("stock", 1);
  ASSERT_NE(v, nullptr);
  DbView* dup = vwDuplicate(v, nullptr);
  ASSERT_NE(dup, nullptr);
  char answer[256];
  // The list holds stock.vws once: Enter on its only entry.
  type("\r");
  ASSERT_EQ(dbPickView(answer, "View:", 177), 1);
  EXPECT_STREQ(answer, "stock.vws");
  EXPECT_EQ(promptListGeom.rows, 1);
  // A typed name that is not listed, with Enter.
  keys().clear();
  type("other\r");
  ASSERT_EQ(dbPickView(answer, "View:", 177), 1);
  EXPECT_STREQ(answer, "other");
  // A blank ends the typing without taking it; Escape then leaves.
  keys().clear();
  type("other \x1b");
  EXPECT_EQ(dbPickView(answer, "View:", 177), 0);
  EXPECT_STREQ(answer, "");
}

// The picker from the keyboard: Enter on an empty line takes the current
// entry; F6 takes an entry and moves to the next; Escape leaves with an
// empty text; "[" only beeps; a typed name that is no field stays in the
// picker (2041) until it is left.
TEST_F(DbMoves, ThePickerTakesFieldsFromTheKeyboard) {
  DbView* v = loaded("stock", 1);
  ASSERT_NE(v, nullptr);
  struct Case {
    const char* start;
    std::vector<int> keys;
    int result;
    const char* text;
  };
  const Case cases[] = {
      {"", {749}, 1, "[CODE]"},
      {"", {320, 320, 749}, 2, "[CODE;QTY]"},
      {"", {320, 336, 749}, 1, "[CODE]"},  // Down moves the list; Enter accepts the text as it is
      {"", {763}, 0, ""},
      {"[PRICE]", {763}, 0, ""},
      {"", {'[', 763}, 0, ""},
      {"", {'Q', 'T', 'Y', 749}, 1, "[QTY]"},
      {" [PRICE] ", {320, 749}, 2, "[PRICE;CODE]"},  // edited without its brackets
  };
  for (const Case& c : cases) {
    keys().clear();
    for (int k : c.keys) keys().push_back(k);
    char text[256];
    std::snprintf(text, sizeof text, "%s", c.start);
    EXPECT_EQ(dbPickField(nullptr, text, nullptr, 0, 0, 0, 0), c.result) << c.start << " " << c.keys.size();
    EXPECT_STREQ(text, c.text) << c.start << " " << c.keys.size();
  }
  // A name that is no field: 2041, the picker stays until Escape.
  keys().clear();
  type("nosuch\r\x1b");
  char text[256] = "";
  msgLastError[0] = 0;
  EXPECT_EQ(dbPickField(nullptr, text, nullptr, 0, 0, 0, 0), 0);
  EXPECT_EQ(std::string(msgLastError), this->text(DBM_NOT_FIELD_LIST));
  EXPECT_STREQ(text, "");
}

// ---- GO TO between windows and views ----------------------------------------------

// Next and previous window wrap at the ends; an unknown number gives 2053 and
// keeps the current window.
TEST_F(DbMoves, GoToWindowsWrapsAtTheEnds) {
  DbView* w2 = view();
  DbView* w5 = view();
  DbView* w9 = view();
  w2->vw_window->ww_frame = 2;
  w5->vw_window->ww_frame = 5;
  w9->vw_window->ww_frame = 9;
  ASSERT_EQ(vwSetCurrent(w9), 1);
  struct Case {
    int sub, number;
    DbView* want;
  };
  const Case cases[] = {{8, 0, w2}, {8, 0, w5}, {8, 0, w9}, {8, 0, w2}, {9, 0, w9}, {9, 0, w5}, {7, 2, w2}, {9, 0, w9}};
  int step = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(dbGotoWindow(c.sub, c.number), 1) << step;
    EXPECT_EQ(dbCurView, c.want) << step;
    ++step;
  }
  msgLastError[0] = 0;
  EXPECT_EQ(dbGotoWindow(7, 4), 0);
  EXPECT_EQ(std::string(msgLastError), text(DBM_GOTO_NO_WINDOW));
  EXPECT_EQ(dbCurView, w9);
}

// GO TO 6 shows another view of the current window, but not while the current
// record is being edited (2295); an unknown file gives 2316. Sub-operations 11
// and 12 step the named view (2326 with the name for an unknown one).
TEST_F(DbMoves, GoToAViewAndStepANamedView) {
  DbView* detail = loaded("detail", 4);
  ASSERT_NE(detail, nullptr);
  DbView* master = loaded("master", 3);
  ASSERT_NE(master, nullptr);
  ASSERT_EQ(dbCurView, master);
  DbRecBuf* buf = master->vw_files[0]->curBuf;
  const auto locked = buf->locked;
  buf->locked = 1;
  msgLastError[0] = 0;
  EXPECT_EQ(dbGotoView("detail.vws"), 0);
  EXPECT_EQ(std::string(msgLastError), text(DBM_GOTO_EDITING));
  EXPECT_EQ(dbCurView, master);
  buf->locked = locked;
  msgLastError[0] = 0;
  EXPECT_EQ(dbGotoView("nosuch.vws"), 0);
  EXPECT_EQ(std::string(msgLastError), text(DBM_GOTO_NO_VIEW));
  ASSERT_EQ(dbGotoView("DETAIL.VWS"), 1);
  ASSERT_NE(dbCurView, nullptr);
  EXPECT_STREQ(dbCurView->vw_name + std::strlen(dbCurView->vw_name) - 10, "detail.vws");
  // 11 and 12 on master, which has no window now: its record moves.
  DbView* m = nullptr;
  for (DbView* v = dbViewList; v; v = v->vw_next)
    if (std::strstr(v->vw_name, "master")) m = v;
  ASSERT_NE(m, nullptr);
  const int32_t before = recordOf(m);
  stream({11}, "master.vws");
  EXPECT_EQ(dbGotoCmd(36), 1);
  EXPECT_EQ(recordOf(m), before + 1);
  stream({12}, "master.vws");
  EXPECT_EQ(dbGotoCmd(36), 1);
  EXPECT_EQ(recordOf(m), before);
  messagesClear();
  stream({11}, "nosuch.vws");
  EXPECT_EQ(dbGotoCmd(36), 0);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back().number, DBM_GOTO_NO_NAMED);
  EXPECT_EQ(messages().back().arg, "nosuch.vws");
}

// ---- The focus of a framed repeating table ----------------------------------------

// The focus table gets its box in the focus style, a horizontal scroll bar on
// the box's bottom edge and the four marks ending one column before the top
// right corner; clearing the focus frees the bar and redraws the box plainly.
TEST_F(DbMoves, TheFocusTableShowsItsBarAndMarks) {
  DbView* v = loaded("stock", 3);
  ASSERT_NE(v, nullptr);
  ASSERT_GE(v->vw_ntables, 1);
  dbTableFocusDrop();
  DbViewTable* t = &v->vw_tables[0];
  v->vw_flags = static_cast<uint16_t>((v->vw_flags & ~DB_VIEW_TABLE_MODE) | DB_VIEW_TABLE_INSET);
  t->vt_flags = static_cast<uint16_t>(t->vt_flags | DB_TABLE_FRAMED);
  int top = 0, left = 0, bottom = 0, right = 0;
  ASSERT_EQ(vwTableScreenBox(v, t, &top, &left, &bottom, &right), 1);
  ASSERT_GT(right - left + 1, 7);
  dbTableFocusSet(v, t);
  EXPECT_EQ(dbCurTable, t);
  ASSERT_NE(t->vt_scroll, nullptr);
  EXPECT_EQ(t->vt_run[0], 1);
  EXPECT_EQ(t->vt_run[1], top);
  EXPECT_EQ(t->vt_run[2], right - 6);
  char marks[8];
  dbMarksText(marks);
  const std::string row = DbScreenTest::rowText(top);
  ASSERT_GE(row.size(), static_cast<size_t>(right - 1));
  EXPECT_EQ(row.substr(static_cast<size_t>(right - 7), 6), std::string(marks)) << row;
  // The table's name one column in on the top line.
  EXPECT_EQ(row.substr(static_cast<size_t>(left), std::strlen(t->vt_name)), std::string(t->vt_name)) << row;
  dbTableFocusClear();
  EXPECT_EQ(dbCurTable, nullptr);
  EXPECT_EQ(t->vt_scroll, nullptr);
  EXPECT_EQ(t->vt_run[0], 0);
  EXPECT_EQ(DbScreenTest::rowText(top).find(marks), std::string::npos) << DbScreenTest::rowText(top);
  // A box of seven columns or less gets the bar but no marks.
  v->vw_flags |= DB_VIEW_DEFCOPY;
  dbTableFocusSet(v, t);
  EXPECT_NE(t->vt_scroll, nullptr);
  EXPECT_EQ(t->vt_run[0], 0);
  dbTableFocusDrop();
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_DEFCOPY);
}

// ---- F6 inside a text field -----------------------------------------------------

// The module's editor key hook: F6 in a running editor picks a field, which
// goes in at the cursor; Escape in the picker inserts nothing; other keys and
// other modules are left to the field.
TEST_F(DbMoves, F6InATextFieldInsertsAPickedField) {
  DbView* v = loaded("stock", 1);
  ASSERT_NE(v, nullptr);
  const int16_t module = superModule;
  superModule = 3;
  auto edit = [](const char* start) {
    EdParams p{};
    p.ed_row = 5;
    p.ed_col = 1;
    p.ed_row2 = 8;
    p.ed_col2 = 60;
    p.ed_maxlines = 10;
    p.ed_maxlen = 60;
    p.ed_text = start;
    p.ed_keyhook = edModuleKeyHook;
    char* out = edEdit(&p);
    std::string s = out ? out : "(null)";
    memFree(&out);
    return s;
  };
  int (*was)(int) = moduleHooks.editKey;
  moduleHooks.editKey = dbEditKey;
  struct Case {
    std::vector<int> keys;
    const char* want;
  };
  // F6, then in the picker: Enter takes the first field, Down and Enter the
  // second, Escape nothing; F10 ends the editor.
  const Case cases[] = {
      {{320, 749, 324}, "[CODE]~"},
      {{'x', 320, 336, 749, 324}, "x[QTY]~"},
      {{320, 763, 'y', 324}, "y~"},
  };
  for (const Case& c : cases) {
    keys().clear();
    for (int k : c.keys) keys().push_back(k);
    EXPECT_EQ(edit(""), c.want) << c.keys.size();
  }
  EXPECT_EQ(dbEditKey(319), 3);
  EXPECT_EQ(dbEditKey(320), 3);  // no editor runs: the field keeps the key
  superModule = 1;
  EXPECT_EQ(dbEditKey(320), 3);
  superModule = module;
  moduleHooks.editKey = was;
}

// Zoomed editing: F6 picks a field into the text at the cursor.
TEST_F(DbMoves, F6InZoomedEditingInsertsAPickedField) {
  DbView* v = loaded("stock", 1);
  ASSERT_NE(v, nullptr);
  const VwEntryState saved = vwEntry;
  vwEntry = VwEntryState{};
  vwEntry.view = v;
  vwEntry.item = 0;
  vwEntry.zoom = 1;
  DbViewPos rect{};
  rect.vp_top = v->vw_toprow;
  rect.vp_left = v->vw_leftcol;
  rect.vp_bottom = static_cast<int16_t>(v->vw_toprow + 3);
  rect.vp_right = static_cast<int16_t>(v->vw_leftcol + 40);
  v->vw_currow = rect.vp_top;
  v->vw_curcol = rect.vp_left;
  keys().clear();
  for (int k : {333, 333, 320, 336, 749, 324}) keys().push_back(k);
  char* out = vwEditInPlace(v, &rect, 14000, 255, nullptr, "ab", v->vw_colitem, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "ab[QTY]");
  memFree(&out);
  vwEntry = saved;
}

// Code 202 of the special keys: the current table's column is preselected,
// and a table holding only its placeholder column keeps the view's last item
// out of the pick, the item count restored afterwards.
TEST_F(DbMoves, SpecialKey202LeavesThePlaceholderOut) {
  DbView* v = loaded("stock", 1);
  ASSERT_NE(v, nullptr);
  ASSERT_GE(v->vw_ntables, 1);
  DbViewTable* t = &v->vw_tables[0];
  dbCurTable = t;
  char prompt[] = "Field:";
  const int16_t items = v->vw_nitems;
  t->vt_curcol = 1;
  keys().clear();
  type("\r");
  ASSERT_EQ(dbPickSpecial(202, prompt), 1) << msgLastError;
  EXPECT_STREQ(superReplyText(), "\"[QTY]\"");
  keys().clear();
  type("PRICE\r");
  ASSERT_EQ(dbPickSpecial(202, prompt), 1);
  EXPECT_STREQ(superReplyText(), "\"[PRICE]\"");
  // The placeholder table: none preselected, and the last item is no field
  // of the pick (2041, the picker left with Escape).
  t->vt_flags = static_cast<uint16_t>(t->vt_flags | 0x0020);
  keys().clear();
  type("\r");
  ASSERT_EQ(dbPickSpecial(202, prompt), 1);
  EXPECT_STREQ(superReplyText(), "\"[CODE]\"");
  keys().clear();
  type("PRICE\r\x1b");
  msgLastError[0] = 0;
  EXPECT_EQ(dbPickSpecial(202, prompt), 0);
  EXPECT_EQ(std::string(msgLastError), text(DBM_NOT_FIELD_LIST));
  EXPECT_EQ(v->vw_nitems, items);
  t->vt_flags = static_cast<uint16_t>(t->vt_flags & ~0x0020);
  dbCurTable = nullptr;
}

// ---- The parameters sheet ----------------------------------------------------------

// Command 53's sheet over a copy of the installed parameter list: Escape
// writes nothing; a default format that is no format gives 2193 and the sheet
// again; a read-only list gives 2065 and is never written.
TEST_F(DbMoves, TheParametersSheetWritesOnlyWhatWasApplied) {
  const std::string installed = slurpFile(KORVE_SOURCE_ROOT "/resources/startup/dbparam.def");
  ASSERT_FALSE(installed.empty());
  const std::string list = path("dbparam.def");
  {
    FILE* f = std::fopen(list.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(installed.data(), 1, installed.size(), f);
    std::fclose(f);
  }
  char savedFolder[FILE_DIR_MAX];
  std::memcpy(savedFolder, fileFolderTable[4], sizeof savedFolder);
  std::snprintf(fileFolderTable[4], FILE_DIR_MAX, "%s/", path("").c_str());
  struct Case {
    std::vector<int> keys;
    bool readOnly;
    int message;  // the last shown; 0 none
  };
  const Case cases[] = {
      {{763}, false, 0},
      {{'#', '#', '!', 324, 324, 763}, false, DBM_BAD_FORMAT},
      {{763}, true, DBM_PARAM_READ_ONLY},
      {{'#', '#', '!', 324, 324, 763}, true, DBM_BAD_FORMAT},
  };
  for (const Case& c : cases) {
    if (c.readOnly && geteuid() == 0) continue;  // the superuser writes a read-only file all the same
    chmod(list.c_str(), c.readOnly ? 0444 : 0644);
    keys().clear();
    for (int k : c.keys) keys().push_back(k);
    msgLastError[0] = 0;
    EXPECT_EQ(dbParamsRun(0), 1);
    EXPECT_EQ(std::string(msgLastError), c.message ? text(c.message) : std::string()) << c.keys.size() << " "
                                                                                   << c.readOnly;
    EXPECT_EQ(slurpFile(list), installed) << c.keys.size() << " " << c.readOnly;
  }
  chmod(list.c_str(), 0644);
  std::memcpy(fileFolderTable[4], savedFolder, sizeof savedFolder);
}

// F6 on the sheet's server option runs the server picker: a typed name
// becomes the option's text, is applied and written into the user's copy of
// the parameters (the installation's file stays as it was); Escape in the
// picker leaves the option as it was.
TEST_F(DbMoves, TheServerOptionTakesTheServerPickersChoice) {
  const std::string installed = slurpFile(KORVE_SOURCE_ROOT "/resources/startup/dbparam.def");
  const std::string list = path("dbparam.def");
  char savedFolder[FILE_DIR_MAX];
  std::memcpy(savedFolder, fileFolderTable[4], sizeof savedFolder);
  std::snprintf(fileFolderTable[4], FILE_DIR_MAX, "%s/", path("").c_str());
  char savedDefault[sizeof dbServerDefault];
  std::memcpy(savedDefault, dbServerDefault, sizeof savedDefault);
  struct Case {
    const char* typed;  // null: Escape in the picker
    const char* server;
  } cases[] = {{"db.example:5433", "db.example:5433"}, {nullptr, ""}};
  const char* settings = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(settings, nullptr);
  const std::string own = std::string(settings) + "/korvelune/dbparam.def";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "Escape");
    std::remove(own.c_str());  // each case starts from the installation's parameters
    {
      FILE* f = std::fopen(list.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(installed.data(), 1, installed.size(), f);
      std::fclose(f);
    }
    dbServerDefault[0] = '\0';
    keys().clear();
    for (int i = 0; i < 9; ++i) keys().push_back(336);  // down to the server option
    keys().push_back(320);
    if (c.typed) {
      for (const char* p = c.typed; *p; ++p) keys().push_back(static_cast<unsigned char>(*p));
      keys().push_back(749);
    } else {
      keys().push_back(763);
    }
    keys().push_back(324);
    EXPECT_EQ(dbParamsRun(0), 1);
    EXPECT_STREQ(dbServerDefault, c.server);
    if (c.typed) {
      EXPECT_NE(slurpFile(own).find(c.typed), std::string::npos);
    }
    EXPECT_EQ(slurpFile(list), installed);
  }
  std::remove(own.c_str());
  std::memcpy(dbServerDefault, savedDefault, sizeof savedDefault);
  std::memcpy(fileFolderTable[4], savedFolder, sizeof savedFolder);
}

// The keystroke texts of the command-mode keys each fit the typeahead, so a
// key never queues a cut text.
TEST_F(DbMoves, EveryKeystrokeTextFitsTheTypeahead) {
  for (int n = DB_KEYTEXT_FIRST; n <= 31; ++n) {
    const std::string t = text(n);
    EXPECT_FALSE(t.empty()) << n;
    EXPECT_LT(t.size(), static_cast<size_t>(KEY_TYPEAHEAD_ROOM)) << n;
  }
}

}  // namespace dbnavcmd_test
