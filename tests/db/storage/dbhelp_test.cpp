// The database module's small services: the progress rhythm, record
// information, files of a view found by stem, names, leaving the module and
// the start-up actions with handed-over command lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/glue.h"
#include "core/mem.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "lang/commands/cmd.h"
#include "lang/system/fn_system.h"
#include "record_support.h"
#include "supervisor/base/handover.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

namespace {

// A view over the given handles.
struct ViewFixture {
  DbView view{};
  DbHandle* files[4] = {};
  // Takes at most four handles, the size of files; slots past the last one stay null. The handles
  // are borrowed: the fixture neither closes nor frees them.
  explicit ViewFixture(const std::vector<DbHandle*>& hs) {
    for (size_t i = 0; i < hs.size(); ++i) files[i] = hs[i];
    view.vw_files = files;
    view.vw_nfiles = static_cast<uint8_t>(hs.size());
    // File lookups go through dbCurView, while a search by view name still works once dbCurView is
    // cleared.
    dbCurView = &view;
    dbViewList = &view;
  }
  // The view lives inside the fixture, so the globals must not outlive it. They go to null, not to
  // earlier values, so fixtures cannot be nested.
  ~ViewFixture() {
    dbCurView = nullptr;
    dbViewList = nullptr;
  }
};

// Compiled command lines of the fake compiler: one byte, the line's first
// letter; the cursor is left after the word.
const uint8_t* fakeCursor;
const uint8_t** fakeCursorOf() { return &fakeCursor; }
// Returns 0 and leaves the cursor alone when the text is blank or a ':' comes first. For "alpha :
// beta" it writes 'a', returns 1 and leaves the cursor on the blank before the colon, inside the
// caller's text.
int fakeCompile(const char* text, uint8_t* out, int) {
  const char* p = text;
  while (*p == ' ') ++p;
  if (!*p || *p == ':') return 0;
  out[0] = static_cast<uint8_t>(*p);
  while (*p && *p != ':' && *p != ' ') ++p;
  fakeCursor = reinterpret_cast<const uint8_t*>(p);
  return 1;
}
std::string ran;
void recordCommand(int command) { ran += static_cast<char>(command); }
int quits;
void countQuit() { ++quits; }

}  // namespace

TEST_F(DbRecordTest, ProgressShowsOnTheFirstAndEvery64thRecord) {
  std::snprintf(dbProgressFmt, sizeof dbProgressFmt, "%s", "Record %ld of %ld");
  DbHandle* h = keyed("pg", {{"T", DB_T_TEXT, 4}}, {});
  ViewFixture v({h});
  v.view.vw_order.count = 500;
  // 0 is a multiple of 64 too, yet it must show nothing.
  struct Case {
    int n;
    bool shown;
  } cases[] = {{1, true}, {2, false}, {63, false}, {64, true}, {65, false}, {128, true}, {0, false}};
  for (const Case& c : cases) {
    // Emptied for each case, or the text of record 1 would make record 2 look shown.
    msgLastText[0] = 0;
    dbProgressCount(c.n);
    std::string want = "Record " + std::to_string(c.n) + " of 500";
    EXPECT_EQ(std::string(msgLastText), c.shown ? want : "") << c.n;
  }
  dbProgressFmt[0] = 0;
}

TEST_F(DbRecordTest, RecordInformationOfTheCurrentDatabase) {
  DbHandle* h = keyed("ri", {{"T", DB_T_TEXT, 4}}, {});
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(storeNew(h, {"r" + std::to_string(i)}), 1);
  ViewFixture v({h});
  v.view.vw_order.ordinal = 10;
  v.view.vw_order.count = 10;
  dbRecBufClear(h);  // the empty new record
  // Ten records are stored, so the empty new record answers as number 11.
  EXPECT_EQ(dbRecordInfo(2), 11);
  EXPECT_EQ(dbRecordInfo(0), 11);
  EXPECT_EQ(dbRecordInfo(1), 10);
  EXPECT_EQ(dbRecordInfo(3), 10);
  EXPECT_EQ(dbRecordInfo(4), 0);
  EXPECT_EQ(dbRecordInfo(9), 0);
  ASSERT_EQ(readRec(h, 4), 1);
  h->noRecord = 0;  // as the view's record fetch leaves it
  // The order's ordinal is still 10 here; the answer 4 follows the record just read.
  EXPECT_EQ(dbRecordInfo(2), 4);
  h->curBuf->live = 0;
  EXPECT_EQ(dbRecordInfo(4), 1);
  EXPECT_EQ(dbCurHandle, h);
}

// The program's record-information slot of the evaluator answers from the
// current view while the database module runs, and "no view" otherwise.
TEST_F(DbRecordTest, TheEvaluatorsRecordInformationComesFromTheCurrentView) {
  DbHandle* h = keyed("ev", {{"T", DB_T_TEXT, 4}}, {});
  for (int i = 1; i <= 6; ++i) ASSERT_EQ(storeNew(h, {"r" + std::to_string(i)}), 1);
  fnModUp.dbRecInfo = appDbRecInfo;
  const int16_t module = superModule;
  superModule = 3;
  long value = -1;
  EXPECT_EQ(fnModUp.dbRecInfo(2, &value), 0);  // no view yet
  {
    ViewFixture v({h});
    v.view.vw_order.ordinal = 5;
    v.view.vw_order.count = 6;
    ASSERT_EQ(readRec(h, 5), 1);
    h->noRecord = 0;
    EXPECT_EQ(fnModUp.dbRecInfo(2, &value), 1);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(fnModUp.dbRecInfo(3, &value), 1);
    EXPECT_EQ(value, 6);
    // The view and its record are still in place, so the 0 below comes from the module number
    // alone.
    superModule = 1;  // another module: no view of the database
    EXPECT_EQ(fnModUp.dbRecInfo(2, &value), 0);
  }
  superModule = module;
  fnModUpcallsReset();
}

TEST_F(DbRecordTest, AViewFileIsFoundByStemAtItsHighestSlot) {
  DbHandle* a = keyed("same", {{"T", DB_T_TEXT, 4}}, {});
  DbHandle* b = keyed("other", {{"T", DB_T_TEXT, 4}}, {});
  // The shared handle has the same stem as a, so "same" sits in slots 0 and 2 and the search must
  // answer 2.
  DbHandle* c = dbHandleShare(a);
  ASSERT_NE(c, nullptr);
  ViewFixture v({a, b, c});
  EXPECT_EQ(dbViewFileIndex("SAME"), 2);
  EXPECT_EQ(dbViewFileIndex("other"), 1);
  EXPECT_EQ(dbViewFileIndex("none"), 128);
  dbCurView = nullptr;
  EXPECT_EQ(dbViewFileIndex("same"), 128);

  std::snprintf(v.view.vw_name, sizeof v.view.vw_name, "%s", "/x/y/Orders.vw");
  // Case is ignored. A search by name matches the stem alone, so "orders.vw" fails there, while
  // the search by file name wants the extension.
  EXPECT_EQ(dbViewFindByName("orders"), &v.view);
  EXPECT_EQ(dbViewFindByName("orders.vw"), nullptr);
  EXPECT_EQ(dbViewFindByFileName("ORDERS.VW"), &v.view);
  char buf[FILE_PATH_MAX];
  EXPECT_STREQ(dbNameWithExt(buf, "sub/Stock.db"), "Stock.db");
  EXPECT_STREQ(dbNameStem(buf, "sub/Stock.db"), "Stock");
}

TEST_F(DbRecordTest, LeavingWithCode100EndsTheProgramAndHandsOverAProcedure) {
  dbUp.moduleQuit = countQuit;
  quits = 0;
  struct Case {
    // In these cases the second byte is 0 when no procedure follows and 1 before the CP_TEXT
    // string.
    std::vector<uint8_t> code;
    int exit;
    const char* proc;
  } cases[] = {
      {{100, 0}, SUPER_EXIT_END, nullptr},
      {{255, 0}, SUPER_EXIT_END, nullptr},
      {{2, 1, CP_TEXT, 'n', 'e', 'x', 't', 0}, 2, "next"},
  };
  for (const Case& c : cases) {
    superHandClearAll();
    cmdCursor = c.code.data();
    dbModuleLeave();
    EXPECT_EQ(superExitCode, c.exit);
    char* proc = superHandTake(HAND_PROC);
    EXPECT_STREQ(proc ? proc : "", c.proc ? c.proc : "");
    memFree(&proc);
  }
  // The module's quit call runs once for each of the three leaves, whatever the exit code.
  EXPECT_EQ(quits, 3);
  // The cursor still points into the last case's bytes, which go away with the test.
  cmdCursor = nullptr;
  superExitCode = 0;
}

TEST_F(DbRecordTest, HandedOverCommandLinesRunInOrder) {
  superUp.cmdCompile = fakeCompile;
  superUp.cmdCursor = fakeCursorOf;
  SuperCommandFn keptHandler = superCommandHandler;
  superCommandHandler = recordCommand;
  struct Case {
    const char* lines;
    const char* start;
    const char* ran;
  } cases[] = {
      {"alpha:beta", nullptr, "ab"},
      {"alpha : beta:gamma", "start", "sabg"},
      {"alpha::beta", nullptr, "a"},  // a line that does not compile stops the rest
  };
  for (const Case& c : cases) {
    ran.clear();
    superHandClearAll();
    ASSERT_EQ(superHandSet(HAND_LINES, c.lines), 1);
    // The start command runs ahead of the lines: "start" with "alpha : beta:gamma" gives "sabg".
    // It is a heap copy because dbStartActions takes it over and leaves the pointer null.
    dbStartCommand = c.start ? memStrDup(c.start) : nullptr;
    dbStartActions();
    EXPECT_EQ(ran, c.ran) << c.lines;
    EXPECT_EQ(dbStartCommand, nullptr);
    // The lines are used up even when one does not compile, so the rest of "alpha::beta" is not
    // kept for later.
    EXPECT_EQ(superHandTake(HAND_LINES), nullptr);
  }
  superCommandHandler = keptHandler;
  superHandClearAll();
}
