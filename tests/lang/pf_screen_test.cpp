// What procedures show on the headless screen: the statement display on the
// menu row, and the procedure picker of the command-menu line (the modules
// kept loaded are offered in a list whose pick becomes the next procedure and
// the reply; a name character leaves the list for a typing field; without such
// modules the name is typed at once; Escape picks nothing).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../common/headless_screen.h"
#include "../common/scratch.h"
#include "core/chartab.h"
#include "lang/expr/eval.h"
#include "lang/proc/pf.h"
#include "lang/values/vars.h"
#include "pf_support.h"
#include "platform/cells.h"
#include "supervisor/files/fileprompt.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/syspref.h"

namespace {

std::vector<int> pickKeys;
int pickScripted(int) {
  if (pickKeys.empty()) return 763;
  int k = pickKeys.front();
  pickKeys.erase(pickKeys.begin());
  return k;
}

uint16_t pickClasses[256];

class PfScreen : public ::testing::Test {
 protected:
  Scratch dir;
  uint16_t* savedClasses = nullptr;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, true));
    superLayoutFromScreen(80, 25);
    pfFresh();
    keyReset();
    keySource = pickScripted;
    pickKeys.clear();
    // Letters and digits are name characters.
    for (int c = 0; c < 256; ++c)
      pickClasses[c] = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? 0x4001 : 0;
    savedClasses = chrClassTable;
    chrClassTable = pickClasses;
    filePromptUp.sharedText = edSharedText;
  }
  void TearDown() override {
    chrClassTable = savedClasses;
    pfStateReset();
    varFreeAll();
    filePromptUpcallsReset();
    scrCursorReset();
    keyReset();
    headlessScreenClose();
  }
  void resident(const std::string& name) {
    pfWriteFile(dir / name, pfBuildMain(PfAsm().retNone().finish()));
    ProcModule* m = pfLoadModule((dir / name).c_str(), 0);
    ASSERT_NE(m, nullptr);
    m->resident = 1;
  }
};

TEST_F(PfScreen, ChoosesAKeptModuleOrTypesAName) {
  struct Case {
    const char* what;
    std::vector<std::string> kept;
    std::vector<int> keys;
    const char* reply;
    const char* next;
  } cases[] = {
      {"the second of the list", {"alpha.rf0", "beta.rf0"}, {333, 749}, "alpha.rf0", "alpha.rf0"},
      {"a letter leaves the list for the field", {"alpha.rf0"}, {'x', 'y', 749}, "xy", ""},
      {"nothing kept: typed at once", {}, {'m', 'a', 'i', 'n', 749}, "main", ""},
      {"a blank ends the field", {}, {'a', ' ', 'b'}, "a", ""},
      {"Escape picks nothing", {"alpha.rf0"}, {763}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pfStateReset();
    for (const std::string& k : c.kept) ASSERT_NO_FATAL_FAILURE(resident(k));
    pickKeys = c.keys;
    edSharedText[0] = 0;
    pfPickProcedure();
    EXPECT_STREQ(edSharedText, c.reply);
    EXPECT_STREQ(pfNextName, c.next);
  }
}

TEST_F(PfScreen, StatementsWithTextShowOnTheMenuRowUnlessSwitchedOff) {
  PfAsm a;
  a.say("4: first").expr({OP_C1, OP_END}).say("5: second").expr({OP_C2, OP_END}).retNone();
  pfWriteFile(dir / "show.rf0", pfBuildMain(a.finish(), PFH_SOURCE_TEXT));
  int menuRow = ScreenLayout[LAY_MENU_ROW];
  for (int off : {0, 1}) {
    GioCellRect all = {0, 0, 80, 25};
    gioCellsClear(&all, scrCellAttr(0, 0x07));
    sysPrefProcSwitch[1] = static_cast<int16_t>(off);
    std::strcpy(cmdLineBuffer, "typed");
    pfRunProcedure((dir / "show.rf0").c_str(), 1);
    char row[81] = {};
    int n = gioCellsRead(0, menuRow - 1, row, 80);
    std::string shown(row, static_cast<size_t>(n));
    EXPECT_EQ(shown.rfind("5: second", 0) == 0, off == 0) << shown;
    EXPECT_STREQ(cmdLineBuffer, "typed");  // the command line comes back after the run
  }
  EXPECT_TRUE(pfMessages.empty());
}

}  // namespace
