// The database command helpers: message boxes and the text box leave the
// screen as it was, value conversion between field types, the abort check,
// view fields against a key, and the entries of the open-file picker.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "db/services/dbcmdhelp.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "supervisor/prompts/hooks.h"
#include "lang/functions/fn_env.h"
#include "platform/scr.h"
#include "../commands/screen_support.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

namespace {

enum : int { KEY_ESC = 763 };

// A handle and file state made by hand: only what the helpers read.
struct FakeFile {
  DbFileState fs{};
  DbHandle h{};
  FakeFile(const char* stem, int kit) {
    std::snprintf(fs.stem, sizeof fs.stem, "%s", stem);
    fs.storageKind = kit ? DB_STORE_KIT : DB_STORE_OWN;
    fs.onServer = static_cast<int16_t>(kit);
    h.fileState = &fs;
  }
};

int lastShown;
void recordShown(int number, int, const char*) { lastShown = number; }

}  // namespace

TEST_F(DbScreenTest, AMessageBoxPutsTheBottomRowsBack) {
  fill();
  std::string before = screenDump();
  feed('k');
  dbMsgBoxNum(2020);
  EXPECT_EQ(screenDump(), before);
  feed('k');
  dbMsgBoxText("a text of its own");
  EXPECT_EQ(screenDump(), before);
}

TEST_F(DbScreenTest, TheTextBoxSitsTwoThirdsDownAndIsReadOnly) {
  int rows, cols, top, left;
  dbShowTextBox("one~0123456789~end", &rows, &cols, &top, &left);
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(cols, 12);
  int workTop = ScreenLayout[LAY_FIRST_ROW], workHeight = ScreenLayout[LAY_LAST_ROW] - workTop + 1;
  int workLeft = ScreenLayout[LAY_FIRST_COL], workWidth = ScreenLayout[LAY_LAST_COL] - workLeft + 1;
  EXPECT_EQ(top, workTop + 2 * (workHeight - 5) / 3);
  EXPECT_EQ(left, workLeft + 2 * (workWidth - 12) / 3);
  // A box never grows past the work area.
  std::string wide(300, 'x');
  dbShowTextBox(wide.c_str(), &rows, &cols, &top, &left);
  EXPECT_EQ(cols, workWidth);
  EXPECT_EQ(left, workLeft);

  fill();
  std::string before = screenDump();
  // Typing changes nothing, movement moves, F10 ends.
  for (int k : {int('z'), 336, int('q'), 324}) feed(k);
  EXPECT_EQ(dbShowText("Title", "one~0123456789~end"), 1);
  EXPECT_EQ(screenDump(), before);
}

// The editor's scroll bars sit inside the box's frame: a text longer than the
// box gets a column more for the vertical bar, so its longest line still
// shows whole; a text wider than the work area gets a row more for the
// horizontal bar; a text that fits gets neither.
TEST_F(DbScreenTest, TheTextBoxMakesRoomForItsScrollBarsInsideTheFrame) {
  const int mouseWas = scrMouse.present;
  scrMouse.present = 1;
  const int workTop = ScreenLayout[LAY_FIRST_ROW], workHeight = ScreenLayout[LAY_LAST_ROW] - workTop + 1;
  const int workWidth = ScreenLayout[LAY_LAST_COL] - ScreenLayout[LAY_FIRST_COL] + 1;
  auto lines = [](int n, int width) {
    std::string t;
    for (int i = 0; i < n; ++i) t += (i ? "~" : "") + std::string(static_cast<size_t>(width), 'x');
    return t;
  };
  int rows, cols, top, left;
  dbShowTextBox(lines(3, 20).c_str(), &rows, &cols, &top, &left);
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(cols, 22);
  dbShowTextBox(lines(workHeight + 5, 20).c_str(), &rows, &cols, &top, &left);
  EXPECT_EQ(rows, workHeight);
  EXPECT_EQ(cols, 23);
  dbShowTextBox(lines(3, workWidth + 10).c_str(), &rows, &cols, &top, &left);
  EXPECT_EQ(rows, 6);
  EXPECT_EQ(cols, workWidth);
  scrMouse.present = mouseWas;
}

TEST(DbValueConvert, ValuesTurnIntoOtherFieldTypes) {
  double half = 0.5, n = 1234.5, r = 0;
  char text[32];
  int kind = -1;
  calcFnPrefs.timeForm = 1;
  dbValueConvert(DB_T_TIME, &half, DB_V_NUMBER, DB_T_TEXT, 20, text, &kind);
  EXPECT_STREQ(text, "12:00:00P");
  EXPECT_EQ(kind, DB_V_TEXT);
  calcFnPrefs.timeForm = 0;
  dbValueConvert(DB_T_TIME, &half, DB_V_NUMBER, DB_T_TEXT, 20, text, &kind);
  EXPECT_STREQ(text, "12:00:00");
  dbValueConvert(DB_T_NUMBER, &n, DB_V_NUMBER, DB_T_NAME, 4, text, &kind);
  EXPECT_STREQ(text, "1234");  // cut to the target size
  dbValueConvert(DB_T_TEXT, "42 apples", DB_V_TEXT, DB_T_AUTONUM, 8, &r, &kind);
  EXPECT_EQ(r, 42);
  EXPECT_EQ(kind, DB_V_NUMBER);
  dbValueConvert(DB_T_TEXT, "2.75", DB_V_TEXT, DB_T_NUMBER, 8, &r, &kind);
  EXPECT_EQ(r, 2.75);
  dbValueConvert(DB_T_TEXT, "6:30 pm", DB_V_TEXT, DB_T_TIME, 8, &r, &kind);
  EXPECT_DOUBLE_EQ(r, 18.5 / 24);
  dbValueConvert(DB_T_TEXT, "abcdef", DB_V_TEXT, DB_T_TEXT, 3, text, &kind);
  EXPECT_STREQ(text, "abc");

  // Special values: zeros, the error's code byte first, the kind kept.
  uint8_t code = 7, out[8];
  for (int k : {DB_V_ERROR, DB_V_NA, DB_V_EMPTY}) {
    std::memset(out, 0xEE, sizeof out);
    dbValueConvert(DB_T_NUMBER, &code, k, DB_T_DATE, 8, out, &kind);
    EXPECT_EQ(kind, k);
    EXPECT_EQ(out[0], k == DB_V_ERROR ? 7 : 0);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(out[i], 0);
  }
}

TEST_F(DbScreenTest, TheAbortCheckTakesTheKeyAndAsks) {
  EXPECT_EQ(dbCheckAbort(), 0);  // nothing pending: no question
  struct Case {
    int pending;
    int answer;
    int result;
  } cases[] = {{KEY_ESC, 'N', 0}, {KEY_ESC, 'Y', 1}, {26, 'y', 1}};
  for (const Case& c : cases) {
    post(c.pending);
    feed(c.answer);
    EXPECT_EQ(dbCheckAbort(), c.result);
    EXPECT_EQ(keyPeek(), 0xFFFF);  // the pending key was taken
    EXPECT_EQ(rowText(uiMessageRow()), "");
  }
}

TEST(DbKeyFields, ViewFieldsMatchAKeysLeadingSegments) {
  FakeFile f("stock", 0);
  DbView view{};
  DbHandle* files[1] = {&f.h};
  view.vw_files = files;
  view.vw_nfiles = 1;
  DbViewItem items[3] = {};
  for (int i = 0; i < 3; ++i) {
    items[i].vi_flags = 0x0100;
    items[i].vi_fieldno = static_cast<int16_t>(i);
  }
  items[2].vi_flags = 0;  // not a database field
  view.vw_items = items;
  view.vw_nitems = 3;
  DbKeyDef k{};
  k.segCount = 2;
  k.segFields[0] = 0;
  k.segFields[1] = 1;
  struct Case {
    std::vector<int16_t> items;
    int result;
  } cases[] = {{{0, 1}, 0}, {{1, 0}, -1}, {{0}, 0}, {{0, 2}, 1}, {{2}, -1}};
  for (const Case& c : cases) {
    std::vector<DbFieldRefItem> refs;
    for (int16_t i : c.items) refs.push_back({&view, i});
    EXPECT_EQ(dbKeyMatchFields(static_cast<int>(refs.size()), refs.data(), &f.h, &k), c.result);
  }
}

TEST(DbFilePick, AFileOfTwoViewsIsListedOnceAndTheTableIsBounded) {
  FakeFile shared("orders", 1), own("stock", 0), other("parts", 1);
  DbView a{}, b{};
  DbHandle* fa[2] = {&shared.h, &own.h};
  DbHandle* fb[2] = {&shared.h, &other.h};
  a.vw_files = fa;
  a.vw_nfiles = 2;
  b.vw_files = fb;
  b.vw_nfiles = 2;
  a.vw_next = &b;
  dbViewList = &a;
  dbCurView = &a;
  char* entries[DB_PICK_PLACES] = {};
  int n = dbFilePickEntries(1, 0, 0, entries, DB_PICK_PLACES);
  std::vector<std::string> got(entries, entries + n);
  EXPECT_EQ(got, (std::vector<std::string>{"orders", "stock", "parts"}));
  for (int i = 0; i < n; ++i) memFree(&entries[i]);
  // Savepoints: one entry each, numbered from 1 up to the first free slot.
  std::memset(shared.fs.savePoints, 0xFF, sizeof shared.fs.savePoints);
  shared.fs.txActive = 1;
  shared.fs.savePoints[0] = 11;
  shared.fs.savePoints[1] = 12;
  n = dbFilePickEntries(0, 1, 1, entries, DB_PICK_PLACES);
  got.assign(entries, entries + n);
  EXPECT_EQ(got, (std::vector<std::string>{"orders:1", "orders:2"}));
  for (int i = 0; i < n; ++i) memFree(&entries[i]);

  // More files than the table holds: the surplus is refused.
  std::vector<FakeFile*> many;
  std::vector<DbHandle*> handles;
  for (int i = 0; i < 300; ++i) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "f%d", i);
    many.push_back(new FakeFile(stem, 0));
    handles.push_back(&many.back()->h);
  }
  DbView big{};
  big.vw_files = handles.data();
  big.vw_nfiles = 255;
  dbViewList = dbCurView = &big;
  n = dbFilePickEntries(0, 0, 0, entries, DB_PICK_PLACES);
  EXPECT_EQ(n, 255);
  for (int i = 0; i < n; ++i) memFree(&entries[i]);
  n = dbFilePickEntries(0, 0, 0, entries, 10);
  EXPECT_EQ(n, 10);
  for (int i = 0; i < n; ++i) memFree(&entries[i]);
  for (FakeFile* f : many) delete f;
  dbViewList = dbCurView = nullptr;
}

TEST(DbFilePick, NoFileSaysWhyAndASoleFileIsTaken) {
  dbUp.message = recordShown;
  DbView view{};
  FakeFile f("ledger", 0);
  DbHandle* files[1] = {&f.h};
  view.vw_files = files;
  dbViewList = dbCurView = &view;
  struct Case {
    int nfiles;
    uint16_t flags;
    int openTx;
    int message;
  } cases[] = {{0, 0, 0, 2034}, {0, 0x0200, 0, 2299}, {1, 0, 1, 2417}};
  for (const Case& c : cases) {
    view.vw_nfiles = static_cast<uint8_t>(c.nfiles);
    view.vw_flags = c.flags;
    lastShown = 0;
    keyCurrent = 0;
    dbFilePick(1, "File:", 0, c.openTx, 0);
    EXPECT_EQ(lastShown, c.message);
    EXPECT_EQ(keyCurrent, KEY_ESC);
    EXPECT_STREQ(superReplyText(), "");
  }
  view.vw_nfiles = 1;
  view.vw_flags = 0;
  keyCurrent = 0;
  dbFilePick(1, "File:", 0, 0, 0);
  EXPECT_STREQ(superReplyText(), "ledger");
  EXPECT_NE(keyCurrent, KEY_ESC);
  dbViewList = dbCurView = nullptr;
  dbStorageCallsReset();
}
