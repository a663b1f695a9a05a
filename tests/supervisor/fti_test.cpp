// Start-up options, folder checks, the registry entries and the hardware
// preference file: what first-time initialisation reads from outside.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/sys.h"
#include "host/host.h"
#include "supervisor/fti.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

namespace {

namespace fs = std::filesystem;

// Message numbers in the order they were reported through superUp.msgError; the accompanying text
// is ignored.
std::vector<int> shown;
void ftiNoteError(int n, const char*) { shown.push_back(n); }

// Feeds command lines to ftiOptions and inspects the globals it sets, without an overlay or a
// screen. Options add to what earlier ones left, so a test that needs the defaults again calls
// ftiReset between runs.
class Fti : public testing::Test {
 protected:
  void SetUp() override {
    ftiReset();
    superModule = 0;
    shown.clear();
    superUp.msgError = ftiNoteError;
  }
  void TearDown() override {
    ftiReset();
    superUpcallsReset();
    superModule = 0;
  }
  // Builds an argument vector like main's, with the program name first and a closing null that is
  // not counted. The pointers are collected only after the insert, which may move the strings.
  // They die when run returns, so whatever ftiOptions keeps has to be its own copy. The result is
  // 0 or a message number.
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "korvelune");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return ftiOptions(static_cast<int>(args.size()), argv.data());
  }
};

TEST_F(Fti, TheStartCommandJoinsTheRestOfTheLine) {
  // The text behind -a and each later argument are joined with one blank; quotes stay, and
  // "in-memory" is plain text.
  EXPECT_EQ(run({"S", "-aremember", "execute", "\"name\"", "in-memory"}), 0);
  ASSERT_NE(sysStartCommand, nullptr);
  EXPECT_STREQ(sysStartCommand, "remember execute \"name\" in-memory");
  // No option is read after it.
  ftiReset();
  EXPECT_EQ(run({"-Afile", "load", "-OA10"}), 0);
  EXPECT_STREQ(sysStartCommand, "file load -OA10");
  // 100 is the default. Had -OA10 been read as an option, the floor would have made this 50.
  EXPECT_EQ(ftiOpts.cells, 100);
}

TEST_F(Fti, ALongerStartCommandIsRefusedNotCut) {
  std::string a(200, 'a'), b(54, 'b');
  EXPECT_EQ(run({"-a" + a, b}), 0);  // 200 + 1 + 54: exactly 255
  EXPECT_EQ(std::string(sysStartCommand), a + " " + b);
  ftiReset();
  // One character more makes 256. Nothing is stored, so a shortened command can never be run.
  EXPECT_EQ(run({"-a" + a, b + "c"}), FTI_MSG_TOO_LONG);
  EXPECT_EQ(sysStartCommand, nullptr);
  EXPECT_EQ(ftiOpts.error, FTI_MSG_TOO_LONG);  // shown once the shared texts are loaded
}

TEST_F(Fti, NumbersOfTheEvaluatorHaveTheirFloors) {
  // -OA sets the cells with a floor of 50, -OT the string area with a floor of 256, in either case
  // of the letters. The value not named keeps its default, 100 or 1024. "-OAx" has no number and
  // ends at the floor of 50, not at the default.
  struct Case {
    const char* arg;
    int cells, area;
  } cases[] = {
      {"-OA10", 50, 1024}, {"-oa200", 200, 1024}, {"-OT100", 100, 256}, {"-ot4096", 100, 4096}, {"-OAx", 50, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    ftiReset();
    EXPECT_EQ(run({c.arg}), 0);
    EXPECT_EQ(ftiOpts.cells, c.cells);
    EXPECT_EQ(ftiOpts.stringArea, c.area);
  }
}

TEST_F(Fti, LettersFlagsAndNames) {
  // The word without a dash and the "-Z" at the end do not stop start-up: the result is still 0.
  EXPECT_EQ(run({"-F", "-OI", "-ODhello.txt", "-OE", "-OS9", "-Istart.ws", "-Pmy.rf0", "plain", "-Z"}), 0);
  EXPECT_EQ(ftiOpts.hdwMode, 2);
  EXPECT_EQ(ftiOpts.startFlags, FTI_NO_INTRO | FTI_SHOW_MESSAGES);
  EXPECT_STREQ(ftiOpts.startMsgFile, "hello.txt");
  EXPECT_EQ(ftiOpts.procFlag, 1);
  EXPECT_EQ(ftiOpts.speech, 0);  // above 5
  EXPECT_STREQ(sysInitialFile, "start.ws");
  EXPECT_STREQ(sysStartProcFile, "my.rf0");
  ftiReset();
  // Begins like -P with a file name but is taken as a word of its own, so no procedure called
  // "ullDown" is set.
  EXPECT_EQ(run({"-PullDown"}), 0);
  EXPECT_EQ(ftiOpts.pullDownStart, 1);
  EXPECT_EQ(sysStartProcFile, nullptr);
}

TEST_F(Fti, FolderOptions) {
  // The process number keeps test runs at the same time out of each other's folders.
  std::string dir = testing::TempDir() + "fti_" + std::to_string(getpid());
  fs::create_directories(dir);
  EXPECT_EQ(run({"-D" + dir}), 0);
  // One -D fills four folder slots, each with a closing slash added.
  for (int slot : {0, 2, 5, 6}) {
    ASSERT_NE(sysFolders[slot], nullptr) << slot;
    EXPECT_EQ(std::string(sysFolders[slot]), dir + "/");
  }
  EXPECT_EQ(run({"-RAD" + dir}), 0);
  EXPECT_EQ(superModule, 3);
  // Two numbers are involved: ftiOptions returns FTI_MSG_BAD_FOLDER, while FTI_MSG_NO_FOLDER goes
  // to superUp.msgError. The list has just one entry, so the valid folders above reported nothing.
  // superModule is 3 here, from -RAD; the folder check further down runs with 0 and expects no
  // message.
  EXPECT_EQ(run({"-D" + dir + "/missing"}), FTI_MSG_BAD_FOLDER);
  EXPECT_EQ(shown, std::vector<int>{FTI_MSG_NO_FOLDER});
  EXPECT_EQ(run({"-OO" + dir + "/missing"}), FTI_MSG_BAD_FOLDER);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST_F(Fti, CheckFolderNormalises) {
  std::string dir = testing::TempDir() + "ftic_" + std::to_string(getpid());
  fs::create_directories(dir);
  // The two bytes beyond FTI_FOLDER_MAX leave room for an added slash and the terminating zero.
  char out[FTI_FOLDER_MAX + 2];
  EXPECT_EQ(ftiCheckFolder(("   " + dir + "  ").c_str(), out), 1);
  EXPECT_EQ(std::string(out), dir + "/");
  EXPECT_EQ(ftiCheckFolder((dir + "/").c_str(), out), 1);
  EXPECT_EQ(std::string(out), dir + "/");
  // A refused folder also empties the buffer, so the name from the call before does not remain in
  // it.
  EXPECT_EQ(ftiCheckFolder((dir + "/nothing").c_str(), out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(ftiCheckFolder(std::string(300, 'a').c_str(), out), 0);
  EXPECT_EQ(ftiCheckFolder("", out), 0);
  EXPECT_TRUE(shown.empty());  // quiet while start-up runs
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST_F(Fti, TheRegistryGetsAssociationsAndTheServer) {
  std::string dir = testing::TempDir() + "ftireg_" + std::to_string(getpid());
  fs::create_directories(dir);
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied, because the setenv below may invalidate the text getenv returned. From then on the old
  // pointer only tells whether the variable was set.
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  // The reload makes the registry use the scratch folder, so the entries are not written to the
  // user's own configuration.
  hostRegReload();
  const char* install = sysInstallPath;
  // The path is needed only while the entries are written, as it becomes part of their text; it is
  // put back before they are read.
  sysInstallPath = "/opt/korve";
  regWriteAssociations();
  sysInstallPath = install;
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"HKEY_CLASSES_ROOT/.rf2", "rf2file"},
      {"HKEY_CLASSES_ROOT/wsfile/DefaultIcon", "/opt/korve/bin/cekl.exe,-125"},
      {"HKEY_CLASSES_ROOT/rf2file/shell/open/command",
       "\"/opt/korve/bin/cekl.exe\" W -aremember execute \"%1\" in-memory"},
      {"HKEY_CLASSES_ROOT/pf0file/shell/open/command", "\"/opt/korve/bin/cekl.exe\" -aremember tools edit \"%1\""},
      {"HKEY_CLASSES_ROOT/CLSID/{3C19F0A2-8D57-4B6E-9A41-6E0B2D5C7F12}/LocalServer32",
       "\"/opt/korve/bin/cekl.exe\" /Automation"},
      {"HKEY_CLASSES_ROOT/Korvelune.Application.1/Clsid", "{3C19F0A2-8D57-4B6E-9A41-6E0B2D5C7F12}"},
  };
  for (const Case& c : cases) {
    // Starts empty for each key, so a failed read cannot pass with the value of the key before.
    char value[256] = "";
    EXPECT_EQ(hostRegGetString(c.key, "", value, sizeof value), 1) << c.key;
    EXPECT_STREQ(value, c.value) << c.key;
  }
  // A variable that was not set is removed again, since an empty one is not the same; the registry
  // is then reloaded from the restored place.
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  hostRegReload();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

// The out-of-memory text follows message 34826; with that message empty (no
// text found) the start text is cut to "Insufficient memory".
TEST_F(Fti, OutOfMemoryTextWithoutItsMessage) {
  // The text is a global array that later tests share, so the whole buffer is saved and put back
  // at the end.
  char saved[sizeof memOutOfMemoryText];
  std::memcpy(saved, memOutOfMemoryText, sizeof saved);
  msgReset();
  // Takes the reports of the message layer while the message cannot be found, so they go nowhere.
  msgReportHook = [](const char*) {};
  // The longer start text; the call keeps its first 19 characters, "Insufficient memory", when it
  // has no message text to add.
  std::strcpy(memOutOfMemoryText, "Insufficient memory to initialize");
  ftiOutOfMemoryText();
  EXPECT_STREQ(memOutOfMemoryText, "Insufficient memory");
  msgReportHookReset();
  msgReset();
  std::memcpy(memOutOfMemoryText, saved, sizeof saved);
}
