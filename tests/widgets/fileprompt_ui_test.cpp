// The file chooser and the command-menu prompts in the real edit field: the
// start text with the cursor after it, the reply in the shared buffer, a
// key hook that turns a key into Enter, and Escape.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../supervisor/btn_fixture.h"
#include "core/mem.h"
#include "platform/scr.h"
#include "supervisor/files/fileprompt.h"
#include "supervisor/fti.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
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

// The shared reply buffer is the edit field's, sized for a module's longest
// answer (520 characters); the field itself still stops at 255. A request
// through slot 11 clears the reply and both words before the module answers,
// returns the module's result and leaves its answer.
TEST_F(FilePromptUi, TheReplyBufferAndTheModulesRequests) {
  EXPECT_EQ(superReplyText(), edSharedText);
  EXPECT_EQ(sizeof edSharedText, static_cast<size_t>(SUPER_REPLY_SIZE));
  std::string fits(520, 'r');
  EXPECT_EQ(superReplySet(fits.c_str()), 1);
  EXPECT_EQ(superReplySet((fits + "s").c_str()), 0);
  EXPECT_EQ(edSharedText, fits);  // refused, not cut: the buffer as it was

  static std::string seenPrompt;
  static int seenCode, seenCancel;
  static std::string seenReply;
  moduleHooks.request = [](int code, char* text) -> int {
    seenCode = code;
    seenPrompt = text;
    seenReply = superReplyText();
    seenCancel = superReplyCancel;
    superReplySet("[]");
    superReplyClip = 1;
    return 6;
  };
  superReplyCancel = 1;
  char prompt[] = "Mark the block";
  EXPECT_EQ(superRequest(31, prompt), 6);
  EXPECT_EQ(seenCode, 31);
  EXPECT_EQ(seenPrompt, "Mark the block");
  EXPECT_EQ(seenReply, "");
  EXPECT_EQ(seenCancel, 0);
  EXPECT_STREQ(edSharedText, "[]");
  EXPECT_EQ(superReplyClip, 1);
  superHooksReset();
  EXPECT_EQ(superRequest(31, prompt), 0);

  // The field: 260 characters typed, 255 kept.
  type(std::string(260, 'f').c_str());
  feed(749);
  EXPECT_EQ(filePromptUp.lineEdit("", uiMessageRow(), 5, 300, uiColour(ROLE_STANDARD), nullptr), 1);
  EXPECT_EQ(std::string(edSharedText), std::string(255, 'f'));
  superHooksInit();
}

// A password is typed in a masked field, with the key layer's secret mode on
// only while it is typed.
TEST_F(FilePromptUi, APasswordFieldShowsNoCharacterAndRecordsNoKey) {
  static int secretSeen;
  static std::string shown;  // the field as the Enter key is read
  secretSeen = 0;
  onRead = [](int k) {
    secretSeen |= keySecretInput;
    if (k == 749) shown = rowText(uiMessageRow());
  };
  type("s3cret");
  feed(749);
  EXPECT_EQ(filePromptUp.secretEdit(uiMessageRow(), 5, 40, uiColour(ROLE_STANDARD), nullptr), 1);
  onRead = nullptr;
  EXPECT_STREQ(edSharedText, "s3cret");
  EXPECT_EQ(secretSeen, 1);
  EXPECT_EQ(keySecretInput, 0);
  EXPECT_NE(shown.find("******"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
}

}  // namespace
