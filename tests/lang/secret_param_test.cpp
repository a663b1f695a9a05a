// A command whose tree marks a parameter as a password, from the tree source
// to the command that runs: the command menu asks for it in a masked field,
// the compiled command carries it to the module, and afterwards neither the
// command history, a macro being recorded, the procedure recorder nor a
// keystroke file being written holds it; the line and the reply are wiped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/headless_screen.h"
#include "../common/scratch.h"
#include "core/bytes.h"
#include "core/mem.h"
#include "lang/commands/cmd.h"
#include "lang/values/value.h"
#include "supervisor/loop/cmdmenu.h"
#include "supervisor/files/fileprompt.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "tools/resbuild/tree.h"
#include "widgets/editfield.h"
#include "widgets/fileprompt_ui.h"

namespace {

const char* kSource =
    "logon <quoted \"User:\"> <secret \"Password:\"> !50 : Sign on to the server\n";

// What the module's command handler received, and what the recorder was told.
std::string gotUser, gotPassword;
int gotCommand;
std::vector<int> recorderCalls;

void moduleCommand(int command) {
  gotCommand = command;
  const char* user = prmString();
  gotUser = user ? user : "<none>";
  const char* password = prmString();
  gotPassword = password ? password : "<none>";
}

CmdTree tree;
TreeBuilt built;
// The compiler over the test tree, as the program's entry wires it.
int compileLine(const char* text, uint8_t* out, int size) { return cmdCompile(text, out, static_cast<size_t>(size)); }
const uint8_t** compiledCursor() { return &cmdCursor; }

class SecretParameter : public testing::Test {
 protected:
  MenuTable table{};
  Scratch dir;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, true));
    superLayoutFromScreen(80, 25);
    superStateReset();
    superUpcallsReset();
    superHooksInit();
    keyUpcallsReset();
    keyUp.nap = [](int) {};
    keyReset();
    filePromptUiInstall();
    if (!calcStack) calcStacksInit(100, 2048);
    calcStacksReset();
    cmdHooksReset();
    // The tree from its source: kind 8 on the password, bound for the
    // compiler and laid out as the menu table the command menu walks.
    std::vector<std::string> errors;
    built = TreeBuilt{};
    ASSERT_TRUE(treeBuildText("logon.tree", kSource, built, errors)) << (errors.empty() ? "" : errors[0]);
    ASSERT_EQ(cmdTreeBind(&tree, built.bytes.data(), built.bytes.size()), 1);
    cmdCurrentTree = &tree;
    layOut(built.bytes);
    ovTable = &table;
    superUp.cmdCompile = compileLine;
    superUp.cmdCursor = compiledCursor;
    superUp.cmdSecret = [] { return cmdSecretSeen; };
    superUp.pfRecording = [] { return 1; };
    superUp.recRecord = [](int on) { recorderCalls.push_back(on); };
    superCommandHandler = moduleCommand;
    gotUser = gotPassword = "";
    gotCommand = 0;
    recorderCalls.clear();
  }

  void TearDown() override {
    ovTable = nullptr;
    ovMenuRelease(&table);
    cmdCurrentTree = nullptr;
    cmdHooksReset();
    filePromptUpcallsReset();
    superUpcallsReset();
    superHooksInit();
    superStateReset();
    keyReset();
    keyUpcallsReset();
    headlessScreenClose();
  }

  // The stored tree's six arrays, each in a zeroed block one byte longer.
  void layOut(const std::vector<uint8_t>& bytes) {
    static const int unit[6][2] = {{0, 2}, {1, 1}, {2, 2}, {3, 1}, {5, 8}, {6, 2}};
    for (int i = 0; i < 10; ++i) table.head[i] = memGetULong(bytes.data() + 4 * i);
    size_t at = CT_HEADER;
    for (int i = 0; i < 6; ++i) {
      size_t n = static_cast<size_t>(table.head[unit[i][0]]) * unit[i][1];
      table.array[i] = static_cast<uint8_t*>(memAllocZero(n + 1));
      std::memcpy(table.array[i], bytes.data() + at, n);
      table.arraySize[i] = static_cast<uint32_t>(n);
      at += n;
    }
  }

  static void type(const char* text) {
    for (const char* p = text; *p; ++p) post(static_cast<unsigned char>(*p));
  }
  static void post(int code) { headlessTypeKey(code); }
};

}  // namespace

TEST_F(SecretParameter, ThePasswordRunsAndIsKeptNowhere) {
  std::string keyLog = dir / "keys.kbd";
  ASSERT_EQ(keyFileRecordOpen(keyLog.c_str(), 0, 'k'), 1);
  macCaptureStart(1, 'm');
  type("ann");
  post(749);
  type("s3cret");
  post(749);
  ASSERT_EQ(cmdMenuInput(), 2);
  EXPECT_EQ(cmdLineSecret, 1);
  superAct(2);  // compile and run the line, as the supervisor loop does

  // It ran with the typed password.
  EXPECT_EQ(gotCommand, 50);
  EXPECT_EQ(gotUser, "ann");
  EXPECT_EQ(gotPassword, "s3cret");
  // Nothing keeps it.
  EXPECT_EQ(CmdHistory.index, -1);
  EXPECT_STREQ(CmdHistory.last, "");
  EXPECT_EQ(recorderCalls, (std::vector<int>{-1}));
  EXPECT_EQ(cmdLineSecret, 0);
  for (char c : cmdLineBuffer) ASSERT_EQ(c, 0);
  EXPECT_EQ(std::string(superReplyText()).find("s3cret"), std::string::npos);
  uint8_t macro[4096] = {};
  int n = macCaptureJoin(macro, sizeof macro);
  std::string captured(reinterpret_cast<char*>(macro), static_cast<size_t>(n > 0 ? n : 0));
  EXPECT_NE(captured.find("ann"), std::string::npos);
  EXPECT_EQ(captured.find("s3cret"), std::string::npos);
  keyFileRecordEnd(1);
  std::fclose(static_cast<FILE*>(keyFile.stream));
  keyFile.stream = nullptr;
  keyFile.mode = 0;
  std::string written = get(keyLog);
  EXPECT_NE(written.find("ann"), std::string::npos) << written;
  EXPECT_EQ(written.find("s3cret"), std::string::npos) << written;

  // A line typed whole that reaches the password is kept out of the history
  // too, whether it compiles or not; another line goes in as before.
  std::snprintf(cmdLineBuffer, sizeof cmdLineBuffer, "logon \"bob\" \"typed\"");
  superAct(2);
  EXPECT_EQ(gotPassword, "typed");
  std::snprintf(cmdLineBuffer, sizeof cmdLineBuffer, "logon \"bob\" typed(");
  superAct(2);
  EXPECT_EQ(CmdHistory.index, -1);
  std::snprintf(cmdLineBuffer, sizeof cmdLineBuffer, "logon 1+");
  superAct(2);
  EXPECT_EQ(CmdHistory.index, 0);
  EXPECT_STREQ(CmdHistory.last, "logon 1+");
}
