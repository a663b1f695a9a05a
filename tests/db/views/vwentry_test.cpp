// Data entry driven by key scripts: the standard view of a three-record
// database (one repeating table shown as the whole view) edited, extended and
// left, the record cycle's questions and refusals, and form views whose items
// are entered one by one. A script that runs out answers Escape, Escape, "n"
// over and over, which leaves any entry; a loop that stops reading keys is
// stopped by the key count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../commands/screen_support.h"
#include "core/file.h"
#include "core/msg.h"
#include "db/commands/dbprecom.h"
#include "db/commands/dbsetup.h"
#include "db/commands/dbviewcmd.h"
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
#include "lang/cmd.h"
#include "platform/scr.h"
#include "supervisor/key.h"
#include "view_support.h"

namespace vwentry_test {

constexpr int kEsc = 763, kEnter = 749, kDown = 336, kUp = 328, kF3 = 317, kF4 = 318, kF6 = 320, kF8 = 322,
              kF9 = 323, kRight = 333, kCtrlRight = 372, kCtrlLeft = 371, kCtrlEnd = 373, kF2 = 316;

std::vector<int> script;
size_t scriptAt;
int overrun;

// The script, then the leaving pattern; a run far past the script fails.
int scriptKeys() {
  if (keyPushedBack()) return keyUngetTake();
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
  }
  void TearDown() override {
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
  void stockView(int n = 3) {
    DbHandle* h = keyed("stock", {{"CODE", DB_T_TEXT, 10}, {"TITLE", DB_T_TEXT, 20}, {"PLACE", DB_T_TEXT, 30}}, {});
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

}  // namespace vwentry_test
