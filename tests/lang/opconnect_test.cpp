// The option sheet joined to the language's number helpers: with a comma as
// the decimal separator a double typed into a sheet is read with it and shown
// with it again; the edit hook's callback sees the field as the command cursor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../common/headless_screen.h"
#include "host/host.h"
#include "lang/commands/cmd.h"
#include "lang/values/number.h"
#include "app/opconnect.h"
#include "platform/app.h"
#include "platform/cells.h"
#include "platform/event.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "widgets/opsheet.h"

namespace {
std::vector<int> opcKeys;
int opcScripted(int) {
  if (opcKeys.empty()) return 763;
  int k = opcKeys.front();
  opcKeys.erase(opcKeys.begin());
  return k;
}
int opcSilent(int) { return 0; }
int opcSilentNum(int, int) { return 0; }

std::string opcRow(int r) {
  char buf[81] = {};
  int n = gioCellsRead(0, r - 1, buf, 80);
  std::string s(buf, n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class OpConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, true));
    GioCellRect all = {0, 0, 80, 25};
    gioCellsClear(&all, scrCellAttr(0, 0x07));
    superLayoutFromScreen(80, 25);
    keyReset();
    keySource = opcScripted;
    opcKeys.clear();
    opUpcallsReset();
    opConnectInstall();
    opUp.error = opcSilent;
    opUp.errorNum = opcSilentNum;
    mathDecimalSep = ',';
  }
  void TearDown() override {
    mathDecimalSep = '.';
    if (sheet) roSheetFree(sheet, nullptr);
    opUpcallsReset();
    scrCursorReset();
    keyReset();
    headlessScreenClose();
  }
  OpSheet* read(const char* desc) {
    sheet = roSheetReadMem(desc, static_cast<long>(strlen(desc)), nullptr, 0, nullptr, 0, nullptr);
    return sheet;
  }
  double rate() {
    double x = 0;
    opValueGet(1, 0, &x);
    return x;
  }
  OpSheet* sheet = nullptr;
};

const char* kRate = "\"Rates\"\n1 0 d p\"Rate\" d\"%.2f\" =1.5;\n2 0 i p\"Days\" d\"%d\" =30;\n";
}  // namespace

TEST_F(OpConnectTest, CommaDecimalRoundTripsADouble) {
  ASSERT_NE(read(kRate), nullptr);
  EXPECT_DOUBLE_EQ(rate(), 1.5);  // the description keeps its own '.'

  // A digit opens the field; "2,75" is read with the comma.
  opcKeys = {'2', ',', '7', '5', 749, 324};
  EXPECT_TRUE(opSheetRun(&sheet, nullptr, nullptr));
  EXPECT_DOUBLE_EQ(rate(), 2.75);
  EXPECT_EQ(opcRow(2).substr(5), "Rate 2,75");

  // F2 opens the field on the shown text "2,75", which reads back unchanged.
  opcKeys = {316, 749, 324};
  EXPECT_TRUE(opSheetRun(&sheet, nullptr, nullptr));
  EXPECT_DOUBLE_EQ(rate(), 2.75);
}

namespace {
const void* opcSeen;
int opcWatchCursor(OpItem*, int reason) {
  if (reason == OPR_EDITKEY) opcSeen = cmdCursor;
  return 3;
}
}  // namespace

TEST_F(OpConnectTest, EditHookSwapsTheCommandCursor) {
  ASSERT_NE(read(kRate), nullptr);
  static const uint8_t before[1] = {0};
  cmdCursor = before;
  opcSeen = nullptr;
  opcKeys = {'3', 749, 324};
  EXPECT_TRUE(opSheetRun(&sheet, opcWatchCursor, nullptr));
  EXPECT_NE(opcSeen, nullptr);
  EXPECT_NE(opcSeen, static_cast<const void*>(before));
  EXPECT_EQ(cmdCursor, before);
  EXPECT_DOUBLE_EQ(rate(), 3.0);
}
