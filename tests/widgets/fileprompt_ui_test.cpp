// The file chooser and the command-menu prompts in the real edit field: the
// start text with the cursor after it, the reply in the shared buffer, a
// key hook that turns a key into Enter, and Escape.
#include <gtest/gtest.h>

#include <cstring>

#include "../supervisor/btn_fixture.h"
#include "core/mem.h"
#include "platform/scr.h"
#include "supervisor/fileprompt.h"
#include "supervisor/fti.h"
#include "supervisor/key.h"
#include "supervisor/msgshow.h"
#include "supervisor/state.h"
#include "supervisor/super.h"
#include "widgets/editfield.h"
#include "widgets/fileprompt_ui.h"

namespace {
class FilePromptUi : public BtnScreen {
 protected:
  void SetUp() override {
    BtnScreen::SetUp();
    filePromptUiInstall();
  }
  void TearDown() override {
    filePromptUpcallsReset();
    BtnScreen::TearDown();
  }
  static void type(const char* text) {
    for (const char* p = text; *p; ++p) feed(static_cast<unsigned char>(*p));
  }
};

// Turns 746 into Enter and ends the field, as the command menu's prompt does.
int hookSawDefault;
int defaultKey() {
  if (keyCurrent != 746) return 3;
  hookSawDefault = 1;
  keyCurrent = 749;
  return 4;
}

TEST_F(FilePromptUi, TypingGoesOnAfterTheStartText) {
  hookSawDefault = 0;
  type("d");
  feed(746);
  EXPECT_EQ(filePromptUp.lineEdit("abc", uiMessageRow(), 5, 20, uiColour(ROLE_STANDARD), defaultKey), 1);
  EXPECT_EQ(filePromptUp.sharedText, edSharedText);
  EXPECT_STREQ(edSharedText, "abcd");
  EXPECT_EQ(hookSawDefault, 1);
  EXPECT_EQ(keyCurrent, 749);

  type("x");
  feed(763);
  EXPECT_EQ(filePromptUp.lineEdit("", uiMessageRow(), 5, 20, uiColour(ROLE_STANDARD), nullptr), 0);
  EXPECT_EQ(keyCurrent, 763);
}

TEST_F(FilePromptUi, TheChooserReturnsANameTypedInTheDataFolder) {
  sysFolders[0] = memStrDup("/nowhere/data/");
  type("notes.txt");
  feed(749);
  EXPECT_EQ(filePrompt("txt:Load which file", 256), 1);
  EXPECT_STREQ(edSharedText, "notes.txt");
  feed(763);
  EXPECT_EQ(filePrompt("txt:Load which file", 256), 0);
  EXPECT_STREQ(edSharedText, "");
  memFree(&sysFolders[0]);
}

// The command-line prompt edits the caller's line in place; Up and Down put
// history entries in place of the whole line; Escape leaves the line alone.
TEST_F(FilePromptUi, TheCommandLinePromptBrowsesTheHistory) {
  SuperHistoryField plain = superHistoryField;
  std::memset(&CmdHistory, 0, sizeof CmdHistory);
  CmdHistory.index = CmdHistory.cursor = -1;
  filePromptUiInstall();
  superHistoryAdd("first");
  superHistoryAdd("second");
  char line[SUPER_LINE] = "";
  type("zz");
  feed(SUPER_KEY_UP);
  feed(749);
  EXPECT_NE(superCommandPrompt(34599, line, SUPER_LINE - 1), 0);
  EXPECT_STREQ(line, "first");

  feed(SUPER_KEY_UP);
  feed(SUPER_KEY_UP);
  feed(SUPER_KEY_DOWN);
  type("!");
  feed(749);
  EXPECT_NE(superCommandPrompt(34599, line, SUPER_LINE - 1), 0);
  EXPECT_STREQ(line, "second!");

  type("gone");
  feed(763);
  EXPECT_EQ(superCommandPrompt(34599, line, SUPER_LINE - 1), 0);
  EXPECT_STREQ(line, "second!");
  superHistoryField = plain;
  superUpcallsReset();
}

}  // namespace
