// Keys, find and sort on small databases made through the storage layer: a
// key added through the key editor (segment lengths, the key file beside the
// data file, one key per record), the refusals of adding and removing, the
// selection files the sort writes (bytes, order, sizes), sort definitions
// and the word test of FIND.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "db/services/dbcmdhelp.h"
#include "db/commands/dbfind.h"
#include "db/commands/dbkeycmd.h"
#include "db/commands/dbkeyedit.h"
#include "db/services/dbpaint.h"
#include "db/commands/dbsortcmd.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbsort.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "../commands/screen_support.h"
#include "../views/view_support.h"

namespace dbkeysort_test {

enum : int { KS_F10 = 324, KS_ESC = 763, KS_RIGHT = 333, KS_DOWN = 336 };

class KeysAndSort : public ViewTest {
 protected:
  DbView* v = nullptr;
  DbHandle* h = nullptr;

  // The sort asks about a break key and repaints the windows through the
  // storage's calls out, which the program fills at its start.
  void SetUp() override {
    ViewTest::SetUp();
    dbUp.checkAbort = dbCheckAbort;
    dbUp.repaintWindows = dbRepaintWindows;
  }

  // A database of the fields, a view of all of them, the records stored.
  void make(const std::vector<FieldSpec>& fields, const std::vector<std::vector<std::string>>& rows) {
    h = keyed("people", fields, {});
    ASSERT_NE(h, nullptr);
    for (const auto& r : rows) ASSERT_EQ(storeNew(h, r), 1);
    v = view();
    ASSERT_EQ(vwAddFileSlot(v, h), 1);
    addPos(v, 1);
    for (size_t f = 0; f < fields.size(); ++f) fieldItem(v, 0, static_cast<int>(f), 0);
    vwItemNameIndex(v);
    dbCurView = v;
    dbCurHandle = h;
    dbRecRefresh(v, 0);
  }
  void TearDown() override {
    dbCurView = nullptr;
    // Ordering the view repainted its window, which made the window's bars.
    if (v && v->vw_window) {
      sbFree(v->vw_window->ww_vscroll);
      sbFree(v->vw_window->ww_hscroll);
      v->vw_window->ww_vscroll = v->vw_window->ww_hscroll = nullptr;
    }
    ViewTest::TearDown();
  }
  static std::vector<uint8_t> bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static int32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
  }
  // The record positions of a key in key order.
  std::vector<int32_t> keyWalk(int field) {
    std::vector<int32_t> out;
    DbKeyDef* k = dbFindKeyDef(field, h);
    if (!k) return out;
    CtIndexContext* ctx = ctGlobalContext;
    ctx->curHandle = h;
    ctx->curKeyDef = k;
    ctx->partial = 0;
    uint8_t key[CT_KEY_BUF];
    for (int32_t p = ctSearchFirst(ctx, k->keyNumber, key); p > 0; p = ctNext(ctx, k->keyNumber, key, key))
      out.push_back(p);
    return out;
  }
  std::string lastMessage() const { return msgLastText; }
};

TEST_F(KeysAndSort, AKeyAddedThroughTheEditorIsBuiltForEveryRecordAndRemovedWithItsFile) {
  make({{"NAME", DB_T_TEXT, 250}, {"AGE", DB_T_NUMBER, 8}}, {{"pear", "3"}, {"apple", "1"}, {"fig", "2"}});
  // Right to the length column, 1 0 0 (ends by itself at the field's limit of 100), accepted.
  keys() = {KS_DOWN, KS_RIGHT, '5', '0', 749, KS_F10};
  ASSERT_EQ(dbKeyAdd("[NAME]"), 1);
  DbKeyDef* k = dbFindKeyDef(0, h);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->segLengths[0], 50);
  EXPECT_EQ(k->dupsAllowed, 1);
  EXPECT_TRUE(h->fields[0].flags & DB_FIELD_KEYED);
  EXPECT_TRUE(fileExistsExt(h->fileState->dataPath, "=key"));
  EXPECT_EQ(keyWalk(0), (std::vector<int32_t>{2, 3, 1}));

  // A second key reuses nothing yet; the first field cannot begin another key.
  keys() = {KS_F10};
  ASSERT_EQ(dbKeyAdd("[AGE]"), 1);
  EXPECT_EQ(keyWalk(1), (std::vector<int32_t>{2, 3, 1}));
  EXPECT_EQ(dbKeyAdd("[NAME]"), 0);
  EXPECT_EQ(lastMessage(), text(DBM_KEY_EXISTS));

  // The rebuild finds the same keys.
  ASSERT_EQ(dbKeyRebuild(), 1);
  EXPECT_EQ(keyWalk(0), (std::vector<int32_t>{2, 3, 1}));
  EXPECT_EQ(keyWalk(1), (std::vector<int32_t>{2, 3, 1}));

  EXPECT_EQ(dbKeyRemove(0), 1);
  EXPECT_EQ(dbFindKeyDef(0, h), nullptr);
  EXPECT_TRUE(fileExistsExt(h->fileState->dataPath, "=key"));
  EXPECT_EQ(dbKeyRemove(1), 1);
  EXPECT_EQ(h->fileState->keyCount, 0);
  EXPECT_FALSE(fileExistsExt(h->fileState->dataPath, "=key"));
}

// A key added over a field with repeated values orders the view: the table
// walk through the index (each step from the index's position), a step from
// each record's own key and the record moves all keep the key's order, also
// after the key is built again.
TEST_F(KeysAndSort, AViewOrderedByANewKeyWalksInItsOrder) {
  std::vector<std::vector<std::string>> rows;
  for (const char* n : {"pear", "apple", "fig", "apple", "kiwi", "fig", "apple", "date", "pear", "lime"})
    rows.push_back({n, "1"});
  make({{"NAME", DB_T_TEXT, 20}, {"AGE", DB_T_NUMBER, 8}}, rows);
  keys() = {KS_F10};
  ASSERT_EQ(dbKeyAdd("[NAME]"), 1);
  dbOrderSet(v, DB_ORDER_KEY, 0, nullptr);
  ASSERT_EQ(v->vw_order.kind, DB_ORDER_KEY);
  const std::vector<int32_t> want = {2, 4, 7, 8, 3, 6, 5, 10, 1, 9};
  ASSERT_EQ(keyWalk(0), want);
  const int fwd = DB_STEP_FORWARD | DB_STEP_FROM_INDEX;
  for (int built = 0; built < 2; ++built) {
    SCOPED_TRACE(built ? "built again" : "new key");
    DbTableCursor c{};
    ASSERT_TRUE(tblCursorInit(v, nullptr, &c));
    std::vector<int32_t> walked;
    for (int32_t p = tblCursorFirst(&c); p > 0; p = tblCursorStep(&c, fwd)) walked.push_back(p);
    EXPECT_EQ(walked, want);
    // From each record's key, as a cursor takes it from the record.
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_TRUE(dbViewRecGoto(v, want[i], 0));
      tblCursorSync(&c);
      EXPECT_EQ(tblCursorStep(&c, fwd), i + 1 < want.size() ? want[i + 1] : 0) << i;
      ASSERT_TRUE(dbViewRecGoto(v, want[i], 0));
      tblCursorSync(&c);
      EXPECT_EQ(tblCursorStep(&c, DB_STEP_FROM_INDEX), i > 0 ? want[i - 1] : 0) << i;
    }
    tblCursorClose(&c);
    DbHandle* vh = dbViewHandle(v, 0);
    vh->curBuf->recNumber = want[0];
    ASSERT_TRUE(dbRecLoad(v, 0));
    walked = {vh->curBuf->recNumber};
    while (dbRecSkip(v, 1, 0, 0)) walked.push_back(vh->curBuf->recNumber);
    EXPECT_EQ(walked, want);
    ASSERT_EQ(dbKeyRebuild(), 1);
  }
}

TEST_F(KeysAndSort, AddingRefusesWhatCannotBeAKey) {
  make({{"NAME", DB_T_TEXT, 250}, {"AGE", DB_T_NUMBER, 8}}, {{"pear", "3"}});
  struct Case {
    const char* list;
    int msg;
  } cases[] = {
      {"", DBM_KEY_NO_FIELD},
      {"[NOSUCH]", DBM_KEY_NO_FIELD},
      // A comma separates nothing: the text is no list, not a key on AGE alone.
      {"[AGE],[NAME]", DBM_KEY_NO_FIELD},
      {"AGE NAME", DBM_KEY_NO_FIELD},
  };
  for (const Case& c : cases) {
    msgLastText[0] = 0;
    keys() = {KS_F10};
    EXPECT_EQ(dbKeyAdd(c.list), 0) << c.list;
    EXPECT_EQ(lastMessage(), text(c.msg)) << c.list;
    EXPECT_EQ(h->fileState->keyCount, 0) << c.list;
  }
  // Blanks after the list are no part of it.
  keys() = {KS_F10};
  EXPECT_EQ(dbKeyAdd("[AGE] "), 1);
  EXPECT_EQ(dbKeyRemove(1), 1);
  // Escape in the editor adds nothing.
  keys() = {KS_ESC};
  EXPECT_EQ(dbKeyAdd("[NAME]"), 0);
  EXPECT_EQ(h->fileState->keyCount, 0);
  EXPECT_FALSE(fileExistsExt(h->fileState->dataPath, "=key"));
}

TEST_F(KeysAndSort, TheEditorChecksLengthsAndTheTotal) {
  make({{"A", DB_T_TEXT, 200}, {"B", DB_T_TEXT, 200}, {"C", DB_T_TEXT, 200}, {"D", DB_T_TEXT, 2}}, {});
  // Three full 100-character segments and duplicates: 304, accepted.
  DbKeyDef k{};
  k.segCount = 3;
  k.dupsAllowed = 1;
  for (int i = 0; i < 3; ++i) {
    k.segFields[i] = static_cast<int16_t>(i);
    k.segLengths[i] = 100;
  }
  keys() = {KS_F10};
  EXPECT_EQ(dbKeyEdit(&k, DB_KEYEDIT_DATABASE), 1);
  // A length above the field's size: 2037, the old length stays.
  DbKeyDef d{};
  d.segCount = 1;
  d.segFields[0] = 3;
  d.segLengths[0] = 2;
  keys() = {KS_DOWN, KS_RIGHT, '3', KS_ESC};
  EXPECT_EQ(dbKeyEdit(&d, DB_KEYEDIT_DATABASE), 0);
  EXPECT_EQ(d.segLengths[0], 2);
  // The direction letter of message 1015 and the duplicates toggle.
  const std::string letters = text(DBM_KEYEDIT_LETTERS);
  keys() = {'n', KS_DOWN, letters[1], KS_F10};
  EXPECT_EQ(dbKeyEdit(&d, DB_KEYEDIT_DATABASE), 1);
  EXPECT_EQ(d.dupsAllowed, 0);
  EXPECT_EQ(d.segDescending[0], 1);
  // In sort mode there is no duplicates line: the first key acts on the segment.
  DbKeyDef s{};
  s.segCount = 1;
  s.dupsAllowed = 1;
  s.segFields[0] = 0;
  s.segLengths[0] = 10;
  keys() = {'n', letters[1], KS_F10};
  EXPECT_EQ(dbKeyEdit(&s, DB_KEYEDIT_SORT), 1);
  EXPECT_EQ(s.dupsAllowed, 1);
  EXPECT_EQ(s.segDescending[0], 1);
}

// The editor's screen, read while it waits for its first key: rows of 80
// characters, row r at index r.
std::vector<std::string> editorScreen;
int captureThenAccept() {
  if (editorScreen.empty()) {
    editorScreen.push_back("");
    for (int r = 1; r <= 25; ++r) {
      std::string row = DbScreenTest::rowText(r);
      row.resize(80, ' ');
      editorScreen.push_back(row);
    }
  }
  return KS_F10;
}

// A two-segment key at the bottom of the work area (last row B, first
// column L): in database mode the frame from B-6 to B, the duplicates line
// at B-5, the heading at B-3, the segments at B-2 and B-1 with the name at
// L+7, the direction letter at L+37 and the length at L+57 for the text
// field only; in sort mode the frame from B-4 and no duplicates line. The
// work area comes back as it was when the editor closes.
TEST_F(KeysAndSort, TheEditorDrawsItsRowsAboveTheWorkAreasLastRow) {
  make({{"NAME", DB_T_TEXT, 250}, {"AGE", DB_T_NUMBER, 8}}, {});
  const int B = ScreenLayout[LAY_LAST_ROW], L = ScreenLayout[LAY_FIRST_COL];
  const std::string letters = text(DBM_KEYEDIT_LETTERS);
  auto at = [](int row, int col, const std::string& want) {
    return editorScreen[static_cast<size_t>(row)].substr(static_cast<size_t>(col - 1), want.size());
  };
  int (*const savedSource)() = keyModuleSource;
  for (int mode : {DB_KEYEDIT_DATABASE, DB_KEYEDIT_SORT}) {
    SCOPED_TRACE(mode);
    DbKeyDef k{};
    k.segCount = 2;
    k.dupsAllowed = 1;
    k.segFields[0] = 0;
    k.segFields[1] = 1;
    k.segLengths[0] = 100;
    k.segLengths[1] = 8;
    k.segDescending[1] = 1;
    DbScreenTest::fill();
    const std::string above = DbScreenTest::rowText(B - (mode == DB_KEYEDIT_DATABASE ? 7 : 5));
    std::vector<std::string> before;
    for (int r = 1; r <= 25; ++r) before.push_back(DbScreenTest::rowText(r));
    editorScreen.clear();
    keyModuleSource = captureThenAccept;
    EXPECT_EQ(dbKeyEdit(&k, mode), 1);
    keyModuleSource = savedSource;
    ASSERT_EQ(editorScreen.size(), 26u);
    const int top = mode == DB_KEYEDIT_DATABASE ? B - 6 : B - 4;
    const std::string title = text(mode == DB_KEYEDIT_DATABASE ? DBM_KEYEDIT_TITLE : DBM_KEYEDIT_SORT_TITLE);
    EXPECT_EQ(at(top, L + 1, title), title);
    EXPECT_EQ(editorScreen[static_cast<size_t>(top - 1)].substr(0, above.size()), above);
    // The frame's edges: nothing of the filled pattern is left inside it.
    for (int r = top + 1; r < B; ++r) EXPECT_EQ(at(r, L + 1, " "), " ") << r;
    EXPECT_NE(at(B, L, " "), " ");
    const std::string dups = text(DBM_KEYEDIT_DUPS);
    if (mode == DB_KEYEDIT_DATABASE) {
      EXPECT_EQ(at(B - 5, L + 7, dups), dups);
      EXPECT_EQ(at(B - 3, L + 7, text(DBM_KEYEDIT_HEADING)), text(DBM_KEYEDIT_HEADING));
    } else {
      EXPECT_EQ(at(B - 3, L + 7, text(DBM_KEYEDIT_HEADING)), text(DBM_KEYEDIT_HEADING));
      for (int r = top; r <= B; ++r) EXPECT_EQ(editorScreen[static_cast<size_t>(r)].find(dups), std::string::npos) << r;
    }
    EXPECT_EQ(at(B - 2, L + 7, "NAME"), "NAME");
    EXPECT_EQ(at(B - 2, L + 37, std::string(1, letters[0])), std::string(1, letters[0]));
    EXPECT_EQ(at(B - 2, L + 57, " 100"), " 100");
    EXPECT_EQ(at(B - 1, L + 7, "AGE"), "AGE");
    EXPECT_EQ(at(B - 1, L + 37, std::string(1, letters[1])), std::string(1, letters[1]));
    EXPECT_EQ(at(B - 1, L + 57, "    "), "    ");  // a number shows no length
    EXPECT_EQ(k.dupsAllowed, 1);
    // The work area as it was (the button row below it belongs to the rows' owner).
    for (int r = 1; r <= B; ++r) EXPECT_EQ(DbScreenTest::rowText(r), before[static_cast<size_t>(r - 1)]) << r;
  }
}

// F10 checks the key's total: the segment lengths, 4 more with duplicates
// (database mode only), at most 500. Too long: 2038 and the editor stays
// open (Escape then leaves it).
TEST_F(KeysAndSort, TheEditorRefusesKeysOver500Characters) {
  std::vector<FieldSpec> fields;
  const char* names[] = {"A", "B", "C", "D", "E"};
  for (const char* n : names) fields.push_back({n, DB_T_TEXT, 200});
  make(fields, {});
  struct Case {
    int mode;
    int dups;
    std::vector<int> lengths;
    bool accepted;
  } cases[] = {
      {DB_KEYEDIT_DATABASE, 1, {200, 200, 200}, false},
      {DB_KEYEDIT_DATABASE, 1, {100, 100, 100, 100, 97}, false},  // 501
      {DB_KEYEDIT_DATABASE, 1, {100, 100, 100, 100, 96}, true},   // 500
      {DB_KEYEDIT_DATABASE, 0, {100, 100, 100, 100, 97}, true},   // 497, no duplicates
      {DB_KEYEDIT_SORT, 1, {100, 100, 100, 100, 100}, true},      // the flag is the collation there
      {DB_KEYEDIT_SORT, 1, {100, 100, 100, 100, 100, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.dups << " " << c.lengths.size() << " " << c.lengths.back());
    DbKeyDef k{};
    k.segCount = static_cast<int16_t>(c.lengths.size());
    k.dupsAllowed = static_cast<int16_t>(c.dups);
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      k.segFields[i] = static_cast<int16_t>(i % 5);
      k.segLengths[i] = static_cast<uint8_t>(c.lengths[i]);
    }
    msgLastText[0] = 0;
    keys() = {KS_F10, KS_ESC};
    EXPECT_EQ(dbKeyEdit(&k, c.mode), c.accepted ? 1 : 0);
    // Refused, the editor stays open: only the Escape leaves it (with 0).
    EXPECT_EQ(lastMessage(), c.accepted ? std::string() : text(DBM_KEYEDIT_TOO_LONG));
    if (c.accepted) {
      EXPECT_EQ(keys().size(), 1u);
    }
  }
}

TEST_F(KeysAndSort, TheSortWritesTheSelectionFileAndOrdersTheView) {
  std::vector<std::vector<std::string>> rows;
  const char* names[] = {"b", "B", "a", "10", " x", "A", "2"};
  for (const char* n : names) rows.push_back({n, "1"});
  make({{"NAME", DB_T_TEXT, 20}, {"AGE", DB_T_NUMBER, 8}}, rows);
  DbSortDef def{};
  ASSERT_EQ(dbSortDefParse(&def, "[NAME]"), 1);
  dbSortDefDefaults(&def, 0);
  def.collate = 1;
  ASSERT_EQ(dbSortRun(&def, (dir / "byname").c_str()), 1);
  dbSortDefFree(&def);
  EXPECT_EQ(v->vw_order.kind, DB_ORDER_SELECTION);
  const std::vector<uint8_t> b = bytes(dir / "byname.idx");
  ASSERT_EQ(b.size(), 1024u);
  EXPECT_EQ(le32(b, 0), 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[4])), "people");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[19])), "QRVSORT");
  for (size_t i = 27; i < 64; ++i) EXPECT_EQ(b[i], 0) << i;
  std::vector<std::string> got;
  for (int i = 0; i < 7; ++i) got.push_back(names[le32(b, 64 + 4 * static_cast<size_t>(i)) - 1]);
  // The collating compare with the preferences off is the byte order.
  EXPECT_EQ(got, (std::vector<std::string>{" x", "10", "2", "A", "B", "a", "b"}));
  EXPECT_EQ(le32(b, 64 + 28), 0);
  EXPECT_FALSE(std::ifstream(dir / "byname.idx~").good());
}

TEST_F(KeysAndSort, SelectionFileSizesDescendingFieldsAndSpecialValues) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 241; ++i) rows.push_back({std::to_string(i % 3), std::to_string(i)});
  rows.push_back({"", ""});  // an empty number sorts before numbers
  make({{"GROUP", DB_T_TEXT, 4}, {"N", DB_T_NUMBER, 8}}, rows);
  DbSortDef def{};
  ASSERT_EQ(dbSortDefParse(&def, "[GROUP;N]"), 1);
  dbSortDefDefaults(&def, 0);
  def.descending[1] = 1;
  ASSERT_EQ(dbSortRun(&def, (dir / "two").c_str()), 1);
  dbSortDefFree(&def);
  const std::vector<uint8_t> b = bytes(dir / "two.idx");
  ASSERT_EQ(b.size(), 2048u);
  EXPECT_EQ(le32(b, 0), 242);
  // Empty text first, then group "0" with the numbers descending.
  EXPECT_EQ(le32(b, 64), 242);
  EXPECT_EQ(le32(b, 68), 241);  // 240 % 3 == 0: the largest of group 0
  EXPECT_EQ(le32(b, 72), 238);
  // One record: one block.
  DbSortDef one{};
  ASSERT_EQ(dbSortDefParse(&one, "[N]"), 1);
  dbSortDefDefaults(&one, 0);
  ASSERT_EQ(dbSortRun(&one, (dir / "three").c_str()), 1);
  dbSortDefFree(&one);
  const std::vector<uint8_t> c = bytes(dir / "three.idx");
  // The sort ran over the view's selection order: all 242 records again.
  EXPECT_EQ(le32(c, 0), 242);
  EXPECT_EQ(le32(c, 64), 242);  // the empty value first
  EXPECT_EQ(le32(c, 68), 1);
}

TEST_F(KeysAndSort, SortDefinitionsAreWrittenReadAndChecked) {
  make({{"NAME", DB_T_TEXT, 250}, {"AGE", DB_T_NUMBER, 8}}, {{"pear", "3"}});
  DbSortDef def{};
  ASSERT_EQ(dbSortDefParse(&def, "[NAME;AGE]"), 1);
  dbSortDefDefaults(&def, 1);
  EXPECT_EQ(def.lengths[0], 100);  // a 250-character field gets 100
  EXPECT_EQ(def.lengths[1], 8);
  FileRec f{};
  f.handle = -1;
  ASSERT_TRUE(fileBuildName((dir / "order").c_str(), 0, "dfs", &f));
  ASSERT_TRUE(fileCreate(&f));
  ASSERT_EQ(dbSortDefWrite(&def, &f), 1);
  fileClose(&f);
  dbSortDefFree(&def);
  const std::vector<uint8_t> b = bytes(dir / "order.dfs");
  ASSERT_EQ(b.size(), 2u + 10u + 32u);
  EXPECT_EQ(b[0] | b[1] << 8, 10);
  EXPECT_EQ(std::string(b.begin() + 2, b.begin() + 12), "[NAME;AGE]");
  EXPECT_EQ(b[12], 100);
  EXPECT_EQ(b[13], 8);
  EXPECT_EQ(b[28], 1);
  EXPECT_EQ(b[29], 1);

  // "[NAME],[AGE]" is no list: refused, not a sort on NAME alone.
  DbSortDef comma{};
  msgLastText[0] = 0;
  EXPECT_EQ(dbSortDefParse(&comma, "[NAME],[AGE]"), 0);
  EXPECT_EQ(lastMessage(), text(DBM_NOT_FIELD_LIST));
  EXPECT_EQ(comma.count, 0);
  dbSortDefFree(&comma);

  DbSortDef back{};
  ASSERT_EQ(dbSortDefCheckRead(&back, (dir / "order").c_str()), 1);
  EXPECT_EQ(back.count, 2);
  EXPECT_EQ(back.lengths[0], 100);
  dbSortDefFree(&back);

  // A list naming more fields than the view has items: 2087.
  const std::string longer = "[NAME;AGE;NAME;AGE]";
  std::vector<uint8_t> many = {static_cast<uint8_t>(longer.size()), 0};
  many.insert(many.end(), longer.begin(), longer.end());
  many.resize(many.size() + 32, 1);
  {
    std::ofstream out(dir / "many.dfs", std::ios::binary);
    out.write(reinterpret_cast<const char*>(many.data()), static_cast<std::streamsize>(many.size()));
  }
  DbSortDef bad{};
  EXPECT_EQ(dbSortDefCheckRead(&bad, (dir / "many").c_str()), 0);
  EXPECT_EQ(msgErrorCount > 0, true);
  dbSortDefFree(&bad);
}

TEST_F(KeysAndSort, FifteenKeysAtMostAndAFreedMemberIsReused) {
  std::vector<std::string> names;
  for (int i = 0; i < 17; ++i) names.push_back("F" + std::to_string(i));
  std::vector<FieldSpec> fields;
  for (const std::string& n : names) fields.push_back({n.c_str(), DB_T_NUMBER, 8});
  make(fields, {std::vector<std::string>(17, "1"), std::vector<std::string>(17, "2")});
  auto add = [](int field) {
    keys() = {KS_F10};
    return dbKeyAdd(("[F" + std::to_string(field) + "]").c_str());
  };
  for (int f = 0; f < 3; ++f) ASSERT_EQ(add(f), 1) << f;
  EXPECT_EQ(keyWalk(0), (std::vector<int32_t>{1, 2}));
  // The second key's member goes back to the pool and the next key takes it.
  ASSERT_EQ(dbKeyRemove(1), 1);
  ASSERT_EQ(add(3), 1);
  EXPECT_EQ(dbFindKeyDef(3, h)->memberNumber, 1);
  EXPECT_EQ(keyWalk(3), (std::vector<int32_t>{1, 2}));
  for (int f = 4; f < 16; ++f) ASSERT_EQ(add(f), 1) << f;
  EXPECT_EQ(h->fileState->keyCount, 15);
  msgLastText[0] = 0;
  EXPECT_EQ(add(16), 0);
  EXPECT_EQ(lastMessage(), text(DBM_KEY_FULL));
  EXPECT_EQ(h->fileState->keyCount, 15);
}

// The progress counts written to the screen while a key is filled.
std::vector<std::string> progressShown;
int escapeAfter = 0;  // a count after which Escape is typed ahead, 0 none
int recordProgress(const char* text, int, int, int col) {
  progressShown.push_back(text);
  if (escapeAfter) {
    char fmt[80], after[120];
    msgGetText(DBM_PROGRESS, fmt, sizeof fmt);
    std::snprintf(after, sizeof after, fmt, static_cast<long>(escapeAfter), 130L);
    if (progressShown.back() == after) DbScreenTest::post(KS_ESC);
  }
  return col + static_cast<int>(std::strlen(text));
}

// Filling a key over 130 records (adding it, rebuilding) shows the count at
// record 1, 64 and 128 and at no other.
TEST_F(KeysAndSort, FillingAKeyShowsItsCountAtOne64And128) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 130; ++i) rows.push_back({"n" + std::to_string(1000 - i), std::to_string(i)});
  make({{"NAME", DB_T_TEXT, 20}, {"AGE", DB_T_NUMBER, 8}}, rows);
  char fmt[80];
  msgGetText(DBM_PROGRESS, fmt, sizeof fmt);
  auto counts = [&fmt] {
    std::vector<int> seen;
    for (const std::string& t : progressShown)
      for (int i = 1; i <= 130; ++i) {
        char want[120];
        std::snprintf(want, sizeof want, fmt, static_cast<long>(i), 130L);
        if (t == want) seen.push_back(i);
      }
    return seen;
  };
  for (int rebuild : {0, 1}) {
    SCOPED_TRACE(rebuild);
    progressShown.clear();
    escapeAfter = 0;
    keys() = {KS_F10};
    scrHookPutString(recordProgress);
    const int r = rebuild ? dbKeyRebuild() : dbKeyAdd("[NAME]");
    scrHookPutString(nullptr);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(counts(), (std::vector<int>{1, 64, 128}));
    EXPECT_EQ(keyWalk(0).size(), 130u);
  }
}

// Escape typed while the count of record 1 shows: the abort question comes
// at record 2, after one key went in. The key goes again, and so does its
// entry: the next key on the reused member holds each record once.
TEST_F(KeysAndSort, AnAbortAfterTheFirstRecordLeavesNoKeyBehind) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 130; ++i) rows.push_back({"n" + std::to_string(1000 - i), std::to_string(i)});
  make({{"NAME", DB_T_TEXT, 20}, {"AGE", DB_T_NUMBER, 8}, {"CITY", DB_T_TEXT, 20}}, rows);
  keys() = {KS_F10};
  ASSERT_EQ(dbKeyAdd("[NAME]"), 1);
  keys() = {KS_F10};
  ASSERT_EQ(dbKeyAdd("[CITY]"), 1);
  h->fileState->defChanged = 0;
  progressShown.clear();
  escapeAfter = 1;
  keys() = {KS_F10, 'y'};
  scrHookPutString(recordProgress);
  const int added = dbKeyAdd("[AGE]");
  scrHookPutString(nullptr);
  escapeAfter = 0;
  EXPECT_EQ(added, 0);
  EXPECT_EQ(progressShown.empty(), false);
  EXPECT_EQ(dbFindKeyDef(1, h), nullptr);
  EXPECT_FALSE(h->fields[1].flags & DB_FIELD_KEYED);
  EXPECT_EQ(h->fileState->keyCount, 2);
  EXPECT_EQ(h->fileState->defChanged, 0);
  EXPECT_EQ(keyWalk(0).size(), 130u);
  // The third member is taken again, from empty.
  keys() = {KS_F10};
  ASSERT_EQ(dbKeyAdd("[AGE]"), 1);
  const std::vector<int32_t> ages = keyWalk(1);
  EXPECT_EQ(ages.size(), 130u);
  EXPECT_EQ(ages.empty() ? 0 : ages.front(), 1);
}

// Over 130 records the rebuild shows its count at 1 and every 64th record,
// so the last count shown is 128; Escape while a new key fills its index,
// confirmed, takes the key back and leaves the definition-changed byte as it
// was; fields of two files on the command line are refused.
TEST_F(KeysAndSort, ProgressAbortAndFieldsOfTwoFiles) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 130; ++i) rows.push_back({"n" + std::to_string(1000 - i), std::to_string(i)});
  make({{"NAME", DB_T_TEXT, 20}, {"AGE", DB_T_NUMBER, 8}}, rows);
  keys() = {KS_F10};
  ASSERT_EQ(dbKeyAdd("[NAME]"), 1);
  msgLastText[0] = 0;
  ASSERT_EQ(dbKeyRebuild(), 1);
  const std::string shown = lastMessage();
  EXPECT_NE(shown.find("128"), std::string::npos) << shown;
  EXPECT_NE(shown.find("130"), std::string::npos) << shown;
  EXPECT_EQ(keyWalk(0).size(), 130u);

  // Escape waits in the event ring; the question is answered yes.
  for (uint8_t before : {0, 1}) {
    SCOPED_TRACE(before);
    h->fileState->defChanged = before;
    keys() = {KS_F10, 'y'};
    DbScreenTest::post(KS_ESC);
    EXPECT_EQ(dbKeyAdd("[AGE]"), 0);
    EXPECT_EQ(dbFindKeyDef(1, h), nullptr);
    EXPECT_FALSE(h->fields[1].flags & DB_FIELD_KEYED);
    EXPECT_EQ(h->fileState->keyCount, 1);
    EXPECT_EQ(h->fileState->defChanged, before);
    EXPECT_EQ(keyWalk(0).size(), 130u);
  }

  // A second file in the view: its field cannot join a key of the first.
  DbHandle* other = keyed("places", {{"CITY", DB_T_TEXT, 20}}, {});
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(vwAddFileSlot(v, other), 1);
  fieldItem(v, 1, 0, 0);
  vwItemNameIndex(v);
  dbCurHandle = h;
  const std::string list = "[AGE;CITY]";
  std::vector<uint8_t> code = {CP_TEXT};
  code.insert(code.end(), list.begin(), list.end());
  code.push_back(0);
  cmdCursor = code.data();
  msgLastText[0] = 0;
  keys() = {KS_F10};
  EXPECT_EQ(dbKeyAdd(nullptr), 0);
  cmdCursor = nullptr;
  EXPECT_EQ(lastMessage(), text(DBM_KEY_TWO_FILES));
  EXPECT_EQ(h->fileState->keyCount, 1);
  EXPECT_EQ(other->fileState->keyCount, 0);
}

// A related view that finds its records through the key: removing the key
// is refused with 2341 naming the field, and the key stays.
TEST_F(KeysAndSort, AKeyARelatedViewLinksByIsNotRemoved) {
  make({{"NAME", DB_T_TEXT, 20}, {"AGE", DB_T_NUMBER, 8}}, {{"pear", "3"}, {"fig", "2"}});
  keys() = {KS_F10};
  ASSERT_EQ(dbKeyAdd("[NAME]"), 1);
  DbHandle* orders = keyed("orders", {{"WHO", DB_T_TEXT, 20}}, {});
  ASSERT_NE(orders, nullptr);
  // The related view finds people through the same handle; the slot is
  // taken back before the views are freed, so the handle is closed once.
  DbView* related = view();
  ASSERT_EQ(vwAddFileSlot(related, orders), 1);
  ASSERT_EQ(vwAddFileSlot(related, h), 1);
  fieldItem(related, 0, 0, 0);
  relations(related);
  link(related, 1, {0}, 1, 0);
  related->vw_rels[0].vr_flags |= DB_REL_KEYED;
  dbCurHandle = h;
  msgLastText[0] = 0;
  EXPECT_EQ(dbKeyRemove(0), 1);
  EXPECT_NE(lastMessage().find("NAME"), std::string::npos) << lastMessage();
  EXPECT_NE(dbFindKeyDef(0, h), nullptr);
  EXPECT_EQ(h->fileState->keyCount, 1);
  EXPECT_EQ(keyWalk(0), (std::vector<int32_t>{2, 1}));
  // Without the relation's key the key goes.
  related->vw_rels[0].vr_flags &= static_cast<uint16_t>(~DB_REL_KEYED);
  EXPECT_EQ(dbKeyRemove(0), 1);
  EXPECT_EQ(dbFindKeyDef(0, h), nullptr);
  related->vw_files[1] = nullptr;
}

// SORT definitions through the command: made with the key editor's
// directions, refused over an existing file (which stays as it was), and
// edited from a new field list where the fields that stay keep their lengths
// and directions.
std::string pickedList;
int fakePick(DbView*, char* list, int size) {
  std::snprintf(list, static_cast<size_t>(size), "%s", pickedList.c_str());
  return 1;
}

TEST_F(KeysAndSort, SortDefinitionsAreMadeRefusedAndEdited) {
  make({{"NAME", DB_T_TEXT, 250}, {"AGE", DB_T_NUMBER, 8}, {"NOTE", DB_T_TEXT, 20}}, {{"pear", "3", "x"}});
  const std::string name = dir / "order";
  std::vector<uint8_t> code;
  auto command = [&](uint8_t sub, const std::vector<std::string>& texts) {
    code = {sub};
    for (const std::string& t : texts) {
      code.push_back(CP_TEXT);
      code.insert(code.end(), t.begin(), t.end());
      code.push_back(0);
    }
    cmdCursor = code.data();
    const int r = dbSortCommand(35);
    cmdCursor = nullptr;
    return r;
  };
  const std::string letters = text(DBM_KEYEDIT_LETTERS);
  // AGE, the second segment, descending.
  keys() = {KS_DOWN, letters[1], KS_F10};
  ASSERT_EQ(command(0, {name, "[NAME;AGE]"}), 1);
  const std::vector<uint8_t> made = bytes(dir / "order.dfs");
  ASSERT_EQ(made.size(), 2u + 10u + 32u);
  EXPECT_EQ(made[12], 100);
  EXPECT_EQ(made[13], 8);
  EXPECT_EQ(made[28], 0);
  EXPECT_EQ(made[29], 1);

  msgLastText[0] = 0;
  keys() = {KS_F10};
  EXPECT_EQ(command(0, {name, "[NOTE]"}), 0);
  EXPECT_NE(lastMessage().find("order"), std::string::npos) << lastMessage();
  EXPECT_EQ(bytes(dir / "order.dfs"), made);

  auto* const savedPick = dbSortFieldPick;
  dbSortFieldPick = fakePick;
  pickedList = "[NOTE;AGE]";
  keys() = {KS_F10};
  EXPECT_EQ(command(4, {name}), 1);
  dbSortFieldPick = savedPick;
  DbSortDef back{};
  ASSERT_EQ(dbSortDefCheckRead(&back, name.c_str()), 1);
  EXPECT_EQ(back.count, 2);
  EXPECT_STREQ(back.listText, "[NOTE;AGE]");
  EXPECT_EQ(back.lengths[0], 20);
  EXPECT_EQ(back.descending[0], 0);
  EXPECT_EQ(back.lengths[1], 8);
  EXPECT_EQ(back.descending[1], 1);
  dbSortDefFree(&back);
}

// The sort reads the data file front to back in large pieces: over 64 KB of
// records, one of them rewritten longer (its image moved to the file's end)
// and the last ones still waiting to be appended, every record is read as
// it is stored now.
TEST_F(KeysAndSort, MovedAndNewlyAppendedRecordsSortAsStored) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 3000; ++i) rows.push_back({"n" + std::to_string(100000 + (i * 7919) % 3000), "x"});
  make({{"NAME", DB_T_TEXT, 60}, {"NOTE", DB_T_TEXT, 8}}, rows);
  ASSERT_EQ(readRec(h, 5), 1);
  putText(h, 0, "a much longer name than the one it had");
  ASSERT_EQ(dbRecWrite(h, 0), 1);
  rows[4][0] = "a much longer name than the one it had";
  for (const char* name : {"m1", "z9"}) {
    ASSERT_EQ(storeNew(h, {name, "y"}), 1);
    rows.push_back({name, "y"});
  }
  dbRecRefresh(v, 0);
  DbSortDef def{};
  ASSERT_EQ(dbSortDefParse(&def, "[NAME]"), 1);
  dbSortDefDefaults(&def, 0);
  def.collate = 1;
  ASSERT_EQ(dbSortRun(&def, (dir / "stored").c_str()), 1);
  dbSortDefFree(&def);
  const std::vector<uint8_t> b = bytes(dir / "stored.idx");
  ASSERT_GE(b.size(), 64u + 4u * rows.size());
  std::vector<std::string> got, want;
  for (size_t i = 0; i < rows.size(); ++i) {
    const int32_t p = le32(b, 64 + 4 * i);
    ASSERT_TRUE(p >= 1 && p <= static_cast<int32_t>(rows.size())) << i;
    got.push_back(rows[static_cast<size_t>(p - 1)][0]);
    want.push_back(rows[i][0]);
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(le32(b, 64), 5);
}

TEST_F(KeysAndSort, EqualKeysOfTwoRunsKeepTheRunOrderAndTheWorkFileGoes) {
  // 70,000 records: a first run of 70,000 - 65,536 = 4,464, then a full one.
  const std::vector<std::vector<std::string>> rows(70000, {"same"});
  make({{"K", DB_T_TEXT, 8}}, rows);
  // The work file is made in the per-user temporary folder.
  char temp[FILE_PATH_MAX];
  ASSERT_EQ(fileTempDir(temp, sizeof temp), 1);
  auto workFiles = [&temp] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(temp))
      n += e.path().filename().string().rfind("sortwork", 0) == 0;
    return n;
  };
  const int before = workFiles();
  DbSortDef def{};
  ASSERT_EQ(dbSortDefParse(&def, "[K]"), 1);
  dbSortDefDefaults(&def, 0);
  const int sorted = dbSortRun(&def, (dir / "same").c_str());
  dbSortDefFree(&def);
  ASSERT_EQ(sorted, 1);
  EXPECT_EQ(dbSortStats.runs, 2);
  EXPECT_EQ(workFiles(), before);
  const std::vector<uint8_t> b = bytes(dir / "same.idx");
  ASSERT_GE(b.size(), 64u + 4u * 70000u);
  EXPECT_EQ(le32(b, 0), 70000);
  int32_t firstRunLate = 0;
  for (size_t i = 0; i < 4464; ++i) firstRunLate += le32(b, 64 + 4 * i) > 4464;
  EXPECT_EQ(firstRunLate, 0);
}

// Random records sorted against a plain order: empty values first, texts by
// their bytes (the collating order with its preferences off), numbers by
// value, a descending field turned round, records with equal sort fields in
// their stored order. The texts share leading bytes and repeat, so that
// records agree on the first bytes and on whole fields.
TEST_F(KeysAndSort, RandomRecordsSortAsThePlainOrderEqualOnesAsStored) {
  std::mt19937 rng(20261217);
  const char letters[] = {'a', 'b', 'B', ' ', '0', '\xe9'};
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 2000; ++i) {
    std::string t = rng() % 9 == 0 ? "" : "aaaaaa";
    if (!t.empty()) t.resize(rng() % 7);
    for (unsigned n = rng() % 5; n > 0; --n) t += letters[rng() % sizeof letters];
    const int num = static_cast<int>(rng() % 7) - 3;
    rows.push_back({t, rng() % 8 == 0 ? "" : std::to_string(num)});
  }
  make({{"T", DB_T_TEXT, 12}, {"N", DB_T_NUMBER, 8}}, rows);
  struct Case {
    const char* list;
    int descending[2];
  } cases[] = {
      {"[T]", {0, 0}}, {"[T]", {1, 0}}, {"[T;N]", {0, 1}}, {"[N;T]", {1, 0}}, {"[N]", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + (c.descending[0] ? " first descending" : "") +
                 (c.descending[1] ? " second descending" : ""));
    DbSortDef def{};
    ASSERT_EQ(dbSortDefParse(&def, c.list), 1);
    dbSortDefDefaults(&def, 0);
    def.collate = 1;
    for (int i = 0; i < 2; ++i) def.descending[i] = static_cast<uint8_t>(c.descending[i]);
    const bool numberFirst = c.list[1] == 'N';
    ASSERT_EQ(dbSortRun(&def, (dir / "random").c_str()), 1);
    dbSortDefFree(&def);
    dbOrderClear(v);
    dbRecRefresh(v, 0);
    // -1, 0, 1 for one field of two records.
    auto field = [&](size_t a, size_t b, int f) {
      const std::string &x = rows[a][static_cast<size_t>(f)], &y = rows[b][static_cast<size_t>(f)];
      if (x.empty() || y.empty()) return x.empty() == y.empty() ? 0 : x.empty() ? -1 : 1;
      if (f == 1) return std::stoi(x) < std::stoi(y) ? -1 : std::stoi(x) > std::stoi(y) ? 1 : 0;
      const int r = std::memcmp(x.c_str(), y.c_str(), std::min(x.size(), y.size()) + 1);
      return r < 0 ? -1 : r > 0 ? 1 : 0;
    };
    std::vector<int> fields = {numberFirst ? 1 : 0};
    if (std::strchr(c.list, ';')) fields.push_back(numberFirst ? 0 : 1);
    std::vector<int32_t> want(rows.size());
    for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<int32_t>(i + 1);
    std::stable_sort(want.begin(), want.end(), [&](int32_t a, int32_t b) {
      for (size_t k = 0; k < fields.size(); ++k) {
        const int r = field(static_cast<size_t>(a - 1), static_cast<size_t>(b - 1), fields[k]);
        if (r) return c.descending[k] ? r > 0 : r < 0;
      }
      return false;
    });
    const std::vector<uint8_t> b = bytes(dir / "random.idx");
    ASSERT_GE(b.size(), 64u + 4u * rows.size());
    ASSERT_EQ(le32(b, 0), static_cast<int32_t>(rows.size()));
    std::vector<int32_t> got;
    for (size_t i = 0; i < rows.size(); ++i) got.push_back(le32(b, 64 + 4 * i));
    EXPECT_EQ(got, want);
  }
}

// ---- Keys built whole

// The record positions of key field of handle o in key order, through the index layer.
std::vector<int32_t> walkOf(DbHandle* o, int field) {
  std::vector<int32_t> out;
  DbKeyDef* k = dbFindKeyDef(field, o);
  if (!k) return out;
  CtIndexContext* ctx = ctGlobalContext;
  ctx->curHandle = o;
  ctx->curKeyDef = k;
  ctx->partial = 0;
  uint8_t key[CT_KEY_BUF];
  for (int32_t p = ctSearchFirst(ctx, k->keyNumber, key); p > 0; p = ctNext(ctx, k->keyNumber, key, key))
    out.push_back(p);
  return out;
}

// A word of a small vocabulary, so that names repeat; letters only, so that
// every collation orders them as their bytes.
std::string word(unsigned v) {
  std::string w;
  for (int i = 0; i < 5; ++i, v /= 7) w += static_cast<char>('a' + v % 7);
  return w;
}

// Positions 1..values.size() ordered by value, equal values in position order.
template <class T>
std::vector<int32_t> orderOf(const std::vector<T>& values) {
  std::vector<int32_t> p(values.size());
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<int32_t>(i + 1);
  std::stable_sort(p.begin(), p.end(), [&](int32_t a, int32_t b) { return values[a - 1] < values[b - 1]; });
  return p;
}

// Two keys over 3,000 records (names repeating, numbers repeating) are built
// whole: the index layer walks each in order (each step a search from the
// key before), and an outside reader of the key file walks the same leaf chain. Keys
// stored afterwards go into the full nodes (splitting them) and keep the
// order; the rebuild makes the same keys again; no work file stays.
TEST_F(KeysAndSort, KeysBuiltWholeHoldEveryRecordInOrderAndTakeNewOnes) {
  std::vector<std::string> names;
  std::vector<double> ages;
  std::vector<std::vector<std::string>> rows;
  for (unsigned i = 0; i < 3000; ++i) {
    // Now and then an empty name: empty values come first.
    names.push_back(i % 50 == 7 ? std::string() : word((i * 7919u) % 2000u));
    ages.push_back(static_cast<double>((i * 31u) % 97u));
    rows.push_back({names.back(), std::to_string(static_cast<int>(ages.back()))});
  }
  make({{"NAME", DB_T_TEXT, 20}, {"AGE", DB_T_NUMBER, 8}}, rows);
  keys() = {KS_F10};
  ASSERT_EQ(dbKeyAdd("[NAME]"), 1);
  keys() = {KS_F10};
  ASSERT_EQ(dbKeyAdd("[AGE]"), 1);
  const std::string keyPath = path("people.key");
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(keyWalk(0), orderOf(names));
    EXPECT_EQ(keyWalk(1), orderOf(ages));
    EXPECT_FALSE(std::filesystem::exists(keyPath + "~"));
    if (!havePython()) return;
    // Flushed as a close would; the leaf chain read from outside.
    ASSERT_EQ(ctIndexClose(ctGlobalContext, h->fileState->keySlot, 1), 0);
    int status = 0;
    const std::string member = std::to_string(dbFindKeyDef(0, h)->memberNumber);
    const std::string out = runPython(KORVE_TEST_DATA "/keyfile_read.py", {keyPath, member}, &status);
    ASSERT_EQ(status, 0) << out;
    // Each line is the key's text and its record: the records in order, and
    // each with its name (an empty value is stored in a form of its own).
    std::vector<int32_t> chain;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const size_t blank = line.rfind(' ');
      ASSERT_NE(blank, std::string::npos) << line;
      const int32_t p = std::atoi(line.c_str() + blank + 1);
      ASSERT_TRUE(p >= 1 && static_cast<size_t>(p) <= names.size()) << line;
      if (!names[static_cast<size_t>(p - 1)].empty()) {
        EXPECT_EQ(line.substr(0, blank), names[static_cast<size_t>(p - 1)]);
      }
      chain.push_back(p);
    }
    EXPECT_EQ(chain, orderOf(names));
  };
  check("added");
  for (unsigned i = 3000; i < 3600; ++i) {
    names.push_back(word((i * 104729u) % 2400u));
    ages.push_back(static_cast<double>((i * 13u) % 101u));
    ASSERT_EQ(storeNew(h, {names.back(), std::to_string(static_cast<int>(ages.back()))}), 1);
  }
  check("stored into");
  ASSERT_EQ(dbKeyRebuild(), 1);
  check("rebuilt");
}

// A key without duplicates over a field whose values repeat is refused with
// 2273; the key file is byte for byte as it was, its key still walks every
// record, and no work file stays.
TEST_F(KeysAndSort, AUniqueKeyOverRepeatedValuesIsRefusedAndTheKeyFileStays) {
  make({{"NAME", DB_T_TEXT, 20}, {"AGE", DB_T_NUMBER, 8}, {"CITY", DB_T_TEXT, 20}},
       {{"pear", "3", "Oslo"}, {"apple", "1", "Rome"}, {"fig", "2", "Oslo"}, {"kiwi", "4", "Lima"}});
  keys() = {KS_F10};
  ASSERT_EQ(dbKeyAdd("[NAME]"), 1);
  ASSERT_EQ(ctIndexClose(ctGlobalContext, h->fileState->keySlot, 1), 0);
  const std::vector<uint8_t> before = bytes(path("people.key"));
  ASSERT_FALSE(before.empty());
  // On the duplicates line: N, then accepted.
  keys() = {'n', KS_F10};
  messagesClear();
  EXPECT_EQ(dbKeyAdd("[CITY]"), 0);
  EXPECT_EQ(messagesCount(CTM_PRESENT), 1);
  EXPECT_EQ(dbFindKeyDef(2, h), nullptr);
  EXPECT_FALSE(h->fields[2].flags & DB_FIELD_KEYED);
  EXPECT_EQ(h->fileState->keyCount, 1);
  EXPECT_EQ(bytes(path("people.key")), before);
  EXPECT_FALSE(std::filesystem::exists(path("people.key~")));
  EXPECT_EQ(keyWalk(0), (std::vector<int32_t>{2, 3, 4, 1}));
  // The same key over values that do not repeat is made.
  keys() = {'n', KS_F10};
  ASSERT_EQ(dbKeyAdd("[AGE]"), 1);
  EXPECT_EQ(dbFindKeyDef(1, h)->dupsAllowed, 0);
  EXPECT_EQ(keyWalk(1), (std::vector<int32_t>{2, 3, 1, 4}));
  EXPECT_EQ(findKey(h, 1, {"4"}), 4);
}

// Keys built whole hold every record, the deleted ones too (every ninth of
// 400 here, deleted before the keys are made): the index layer and an
// outside reader of the key file walk all 400 in order, after the add and
// after the rebuild; a deleted record made live is found by its unique key
// at once, and the value a deleted record holds counts as taken.
TEST_F(KeysAndSort, KeysBuiltWholeHoldTheDeletedRecordsToo) {
  constexpr int kCount = 400;
  std::vector<std::string> names;
  std::vector<double> ages;
  std::vector<std::vector<std::string>> rows;
  for (unsigned i = 1; i <= kCount; ++i) {
    names.push_back(word((i * 7919u) % 300u));
    ages.push_back(static_cast<double>((i * 37u) % kCount));  // each value once
    rows.push_back({names.back(), std::to_string(static_cast<int>(ages.back()))});
  }
  make({{"NAME", DB_T_TEXT, 20}, {"AGE", DB_T_NUMBER, 8}}, rows);
  std::vector<int32_t> deleted;
  for (int32_t r = 4; r <= kCount; r += 9) {
    ASSERT_EQ(readRec(h, r, 1), 1);
    ASSERT_EQ(dbRecDeleteToggle(h), 1);
    ASSERT_EQ(dbRecRelease(h), 1);
    deleted.push_back(r);
  }
  ASSERT_EQ(dbRecIsLive(h, 13), 0);
  keys() = {KS_F10};
  ASSERT_EQ(dbKeyAdd("[NAME]"), 1);
  keys() = {'n', KS_F10};
  ASSERT_EQ(dbKeyAdd("[AGE]"), 1);
  ASSERT_EQ(dbFindKeyDef(1, h)->dupsAllowed, 0);
  const std::string keyPath = path("people.key");
  for (const char* when : {"added", "rebuilt"}) {
    SCOPED_TRACE(when);
    if (std::string(when) == "rebuilt") {
      ASSERT_EQ(dbKeyRebuild(), 1);
    }
    EXPECT_EQ(keyWalk(0), orderOf(names));
    EXPECT_EQ(keyWalk(1), orderOf(ages));
    if (!havePython()) continue;
    ASSERT_EQ(ctIndexClose(ctGlobalContext, h->fileState->keySlot, 1), 0);
    int status = 0;
    const std::string out =
        runPython(KORVE_TEST_DATA "/keyfile_read.py", {keyPath, std::to_string(dbFindKeyDef(0, h)->memberNumber)}, &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<int32_t> chain;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) chain.push_back(std::atoi(line.c_str() + line.rfind(' ') + 1));
    EXPECT_EQ(chain, orderOf(names));
    for (int32_t r : deleted) EXPECT_NE(std::find(chain.begin(), chain.end(), r), chain.end()) << r;
  }
  // Record 13, deleted, made live: its unique key finds it.
  ASSERT_EQ(readRec(h, 13, 1), 1);
  messagesClear();
  ASSERT_EQ(dbRecDeleteToggle(h), 1);
  ASSERT_EQ(dbRecRelease(h), 1);
  EXPECT_EQ(findKey(h, 1, {std::to_string(static_cast<int>(ages[12]))}), 13);
  EXPECT_TRUE(messages().empty());
  // Record 22 stays deleted; a new record with its age is refused.
  ASSERT_EQ(dbRecIsLive(h, 22), 0);
  EXPECT_EQ(storeNew(h, {"new", std::to_string(static_cast<int>(ages[21]))}), 0);
  EXPECT_EQ(messagesCount(CTM_PRESENT), 1);
  EXPECT_EQ(keyWalk(1).size(), static_cast<size_t>(kCount));
}

// A child adds a second key to a database of 20,000 records (the key file
// built whole, then the definitions saved as the lock is given back) and is
// killed with SIGKILL at moments spread over the run. Afterwards the
// database opens without an index error, with the old keys or the new: each
// key its definitions name walks every record once in order, the unique name
// key finds records by their names, and an outside reader walks its leaf
// chain.
TEST_F(KeysAndSort, AKeyBuildKilledAtAnyMomentLeavesTheOldKeysOrTheNew) {
  const int n = 20000;
  std::vector<std::string> names;
  std::vector<double> ages;
  DbHandle* o = keyed("kill", {{"NAME", DB_T_TEXT, 12}, {"AGE", DB_T_NUMBER, 8}}, {{{0, 12}}});
  ASSERT_NE(o, nullptr);
  for (unsigned i = 0; i < static_cast<unsigned>(n); ++i) {
    char b[16];
    std::snprintf(b, sizeof b, "n%07u", (i * 7919u) % 1000003u);
    names.push_back(b);
    ages.push_back(static_cast<double>((i * 31u) % 1000u));
    ASSERT_EQ(storeNew(o, {names.back(), std::to_string(static_cast<int>(ages.back()))}), 1);
  }
  close(o);
  const std::vector<int32_t> byName = orderOf(names), byAge = orderOf(ages);
  const std::vector<std::string> files = {path("kill.db"), path("kill.pix"), path("kill.key")};
  std::vector<std::vector<uint8_t>> saved;
  for (const std::string& f : files) saved.push_back(bytes(f));
  int sawOld = 0, sawNew = 0;
  // The last run is not killed: it must finish.
  for (int delayUs : {0, 2000, 8000, 20000, 40000, 70000, 110000, 160000, 250000, -1}) {
    SCOPED_TRACE(delayUs);
    for (size_t f = 0; f < files.size(); ++f) {
      std::ofstream out(files[f], std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(saved[f].data()), static_cast<std::streamsize>(saved[f].size()));
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int r = -1;
      DbHandle* c = open("kill", FM_RW_SHARED, &r);
      if (r || !c || dbLockFile(c) != 0) _exit(2);
      DbKeyDef* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
      k->segCount = 1;
      k->segFields[0] = 1;
      k->segLengths[0] = 8;
      k->dupsAllowed = 1;
      k->suffixLength = 4;
      k->memberNumber = 1;
      k->next = c->keyDefs;
      c->keyDefs = k;
      ++c->fileState->keyCount;
      c->fields[1].flags |= DB_FIELD_KEYED;
      if (dbKeyFileBuild(c, nullptr) != 0) _exit(3);
      dbUnlockFile(c);
      close(c);
      _exit(0);
    }
    int status = 0;
    if (delayUs >= 0) {
      usleep(static_cast<useconds_t>(delayUs));
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    } else {
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    int r = -1;
    DbHandle* d = open("kill", FM_RW_SHARED, &r);
    ASSERT_EQ(r, 0);
    ASSERT_NE(d, nullptr);
    const int keysNow = d->fileState->keyCount;
    ASSERT_TRUE(keysNow == 1 || keysNow == 2) << keysNow;
    (keysNow == 2 ? sawNew : sawOld)++;
    EXPECT_EQ(walkOf(d, 0), byName);
    if (keysNow == 2) {
      EXPECT_EQ(walkOf(d, 1), byAge);
    }
    for (int i = 0; i < n; i += 997) {
      EXPECT_EQ(findKey(d, 0, {names[static_cast<size_t>(i)]}), i + 1);
    }
    const std::string member = std::to_string(dbFindKeyDef(0, d)->memberNumber);
    close(d);
    if (havePython()) {
      const std::string out = runPython(KORVE_TEST_DATA "/keyfile_read.py", {path("kill.key"), member}, &status);
      ASSERT_EQ(status, 0) << out;
      EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')), names.size());
    }
  }
  EXPECT_GT(sawNew, 0);
}

TEST(FindWords, ContainsAndWholeWords) {
  struct Case {
    const char* text;
    const char* value;
    int word;
    int found;
  } cases[] = {
      {"cats and dogs", "and", 1, 1}, {"candy", "and", 1, 0}, {"sandy", "and", 1, 0}, {"sandy and", "and", 1, 1},
      {"and", "and", 1, 1},           {"candy", "and", 0, 1}, {"x", "and", 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(dbFindContains(c.text, c.value, c.word), c.found) << c.text;
  double one = 1, two = 2;
  EXPECT_EQ(dbFieldCompare(&one, &two, DB_T_NUMBER, 1), -1);
  EXPECT_EQ(dbFieldCompare("b", "a", DB_T_TEXT, 1), 1);
}

}  // namespace dbkeysort_test
