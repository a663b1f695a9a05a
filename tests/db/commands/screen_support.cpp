// The fixture of the database command helpers' screen tests.
#include "screen_support.h"

#include "../../common/headless_screen.h"

#include <cstdlib>
#include <deque>

#include "core/msg.h"
#include "platform/cells.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/mtrack.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/fbtn.h"

namespace {
// Kept at file scope because SetUp hands their addresses to ovSetShared and ovSetModule, and
// TearDown must reach the same objects to free them.
Overlay dbShared, dbModule;
int dbConfigInt(const char*, int dflt) { return dflt; }
const char* dbConfigText(const char*) { return ""; }
const char* dbCommandLine() { return "-ob"; }
int (*dbEventSource)(int wait);
std::deque<int> dbFed;
// Hands out fed keys in the order given, but only to a read that waits. A poll with wait 0 goes to
// the saved source, so it does not see a fed key.
int dbFedSource(int wait) {
  if (wait && !dbFed.empty()) {
    int k = dbFed.front();
    dbFed.pop_front();
    keyEvent = GioEvent{};
    keyEvent.code = k;
    keyEvent.source = EV_SRC_KEYBOARD;
    return k;
  }
  return dbEventSource(wait);
}
}  // namespace

void DbScreenTest::SetUp() {
  HeadlessLook look = {dbConfigInt, dbConfigText, dbCommandLine};
  ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(&look, true));
  GioCellRect all = {0, 0, 80, 25};
  gioCellsClear(&all, scrCellAttr(0, 0x07));
  keyUpcallsReset();
  keyUp.nap = [](int) {};
  keyReset();
  // The old source is saved before the replacement goes in; in the other order dbFedSource would
  // call itself without end.
  dbEventSource = keySource;
  keySource = dbFedSource;
  dbFed.clear();
  uiUpcallsReset();
  msgShowReset();
  bstackReset();
  btnWidgetReset();
  fbtnInstall();
  edLineReset();
  // Emptied before the opens because a failed assertion leaves SetUp early, yet TearDown still
  // runs and frees both.
  dbShared = Overlay{};
  dbModule = Overlay{};
  ASSERT_TRUE(ovOpen(&dbShared, KORVE_BUILD_ROOT "/zqsys/korve.qif"));
  ASSERT_EQ(ovLoad(&dbShared, 1), 1);
  ovSetShared(&dbShared);
  ASSERT_TRUE(ovOpen(&dbModule, KORVE_BUILD_ROOT "/zqsys/kvdata.qov"));
  ASSERT_EQ(ovLoad(&dbModule, 1), 1);
  ovSetModule(&dbModule);
  msgShowInstall();
  noiseSound = [](int) {};
  superModule = 3;
}

void DbScreenTest::TearDown() {
  superModule = 0;
  // Both registrations are dropped before the overlays they point to are freed.
  ovSetModule(nullptr);
  ovSetShared(nullptr);
  ovFree(&dbModule);
  ovFree(&dbShared);
  bstackReset();
  mtrackReset();
  keyReset();
  keyUpcallsReset();
  uiUpcallsReset();
  msgShowReset();
  msgReportHookReset();
  headlessScreenClose();
}

void DbScreenTest::feed(int code) { dbFed.push_back(code); }

void DbScreenTest::post(int code) { headlessTypeKey(code); }

std::string DbScreenTest::rowText(int row) {
  char buf[81] = {};
  // Rows count from 1 here and from 0 in the cell read, so row 1 reads cell row 0.
  int n = gioCellsRead(0, row - 1, buf, 80);
  std::string s(buf, static_cast<size_t>(n));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string DbScreenTest::screenDump() {
  std::string s;
  for (int r = 1; r <= 25; ++r) s += rowText(r) + "\n";
  return s;
}

void DbScreenTest::fill() {
  for (int r = 1; r <= 25; ++r) {
    std::string line;
    // Each row starts 7 letters after the one above: row 1 with 'h', row 2 with 'o'. As 7 and 26
    // share no factor, no two of the 25 rows are alike, and a shifted row shows.
    for (int c = 0; c < 80; ++c) line += static_cast<char>('a' + (r * 7 + c) % 26);
    scrPutString(line.c_str(), 0x07, r, 1);
  }
}
