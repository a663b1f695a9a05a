// Running a command line given as text: the main menu's forms words compile
// and reach the command handler with their bytes, and the command-line buffer
// and the parameter cursor of the command in progress come back unchanged; a
// text too long for the buffer is refused whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lang/commands/cmd.h"
#include "lang/proc/pf.h"
#include "lang/values/value.h"
#include "platform/later.h"
#include "platform/window.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "tools/resbuild/tree.h"

namespace {

std::vector<int> seen;
// Records two entries for each command, its number and then its sub-command byte, so an empty
// record means the handler was not reached.
void handler(int command) {
  seen.push_back(command);
  seen.push_back(*cmdCursor++);  // the sub-command byte
}
// Gives out the cursor's address rather than its value, so the caller can move the cursor as well
// as read it.
const uint8_t** langCursor() { return &cmdCursor; }

class CmdRunText : public ::testing::Test {
 protected:
  // The tree is bound through a pointer to these bytes, so they are held beside it for the whole
  // test.
  TreeBuilt built;
  CmdTree tree{};
  void SetUp() override {
    std::vector<std::string> errors;
    ASSERT_TRUE(treeBuildFile(KORVE_SOURCE_ROOT "/resources/trees/main.tree", built, errors));
    ASSERT_EQ(cmdTreeBind(&tree, built.bytes.data(), built.bytes.size()), 1);
    if (!calcStack) calcStacksInit(100, 2048);
    cmdHooksReset();
    cmdHooks.message = [](int) {};
    cmdCurrentTree = &tree;
    superHooksInit();
    superHookGlobalsReset();
    superUpcallsReset();
    superUp.cmdCursor = langCursor;
    superCommandHandler = handler;
    gioLaterReset();
    gioLater.runCommandText = cmdRunText;
    seen.clear();
  }
  void TearDown() override {
    cmdCurrentTree = nullptr;
    cmdCursor = nullptr;
    superCommandHandler = nullptr;
    superUpcallsReset();
    gioLaterReset();
    cmdHooksReset();
    cmdLineBuffer[0] = '\0';
  }
};

TEST_F(CmdRunText, RunsTheLineAndPutsBufferAndCursorBack) {
  std::strcpy(cmdLineBuffer, "the line being run");
  // The outer command carries sub-command 1 and the text gives 2, so the record shows which bytes
  // the handler read.
  const uint8_t outer[] = {12, 1, 0};
  cmdCursor = outer + 1;
  EXPECT_EQ(gioRunCommandText("masks erase \"old\"", 0), 0);
  EXPECT_EQ(seen, (std::vector<int>{12, 2}));
  EXPECT_STREQ(cmdLineBuffer, "the line being run");
  EXPECT_EQ(cmdCursor, outer + 1);
}

TEST_F(CmdRunText, ASystemCommandGoesToItsInterpreter) {
  // Static, because a lambda without captures can still reach it.
  static std::vector<uint8_t> payload;
  payload.clear();
  pfUp.systemCommand = [](const uint8_t* p, size_t len) {
    payload.assign(p, p + len);
    return 7;
  };
  // TearDown does not undo the system tree, the mode or the pfUp hook, so the test puts them back
  // itself.
  cmdSystemTree = &tree;
  cmdSystemMode = 1;
  int r = gioRunCommandText("masks run \"a\"", 0);
  cmdSystemMode = 0;
  cmdSystemTree = nullptr;
  pfUpcallsReset();
  EXPECT_EQ(r, 7);
  EXPECT_TRUE(seen.empty());
  // Command 12, sub-command 1, then an expression parameter: tag 1, length word 6 (itself 2 plus 4
  // bytes of code), text opcode 0x14, "a" with its zero, and the end byte.
  EXPECT_EQ(payload, (std::vector<uint8_t>{0x0c, 0x01, 0x01, 0x06, 0x00, 0x14, 0x61, 0x00, 0x00}));
}

TEST_F(CmdRunText, RefusesWhatDoesNotFitOrCompile) {
  std::strcpy(cmdLineBuffer, "kept");
  // 262 characters in all: 11 up to the opening quote, 250 x's and the closing quote.
  std::string longLine = "masks run \"" + std::string(250, 'x') + "\"";
  EXPECT_EQ(gioRunCommandText(longLine.c_str(), 0), GIO_MSG_LINE_TOO_LONG);
  EXPECT_EQ(cmdRunText(longLine.c_str(), 0), MSG_CMD_TOOLONG);
  EXPECT_EQ(gioRunCommandText("no such words", 0), -1);
  EXPECT_TRUE(seen.empty());
  EXPECT_STREQ(cmdLineBuffer, "kept");
}

}  // namespace
