// The file chooser over a scratch folder, driven by scripted keys: typed names
// come back ready for the caller, the list follows the extensions and the
// flags, folders are opened or chosen, marked files are joined, a typed
// pattern becomes the filter, ".." at the root keeps the root, the tree is
// searched, and a result too long for the caller's room is asked for again.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "../common/shared_overlay.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/sys.h"
#include "supervisor/files/fileprompt.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "ui_support.h"
#include "tests/common/keys.h"

namespace {


std::vector<int> promptKeys;          // Escape once used up
std::vector<std::string> promptSeen;  // the whole screen each time a key was asked for
int promptScriptedKeys() {
  promptSeen.push_back(UiScreen::dump());
  if (keyPushedBack()) return keyUngetTake();
  if (promptKeys.empty()) return ESC;
  int k = promptKeys.front();
  promptKeys.erase(promptKeys.begin());
  return k;
}

std::vector<int> typing(const std::string& text, std::vector<int> after = {ENTER}) {
  std::vector<int> k;
  for (char c : text) k.push_back(static_cast<unsigned char>(c));
  k.insert(k.end(), after.begin(), after.end());
  return k;
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class FilePrompt : public UiScreen {
 protected:
  Scratch dir;
  Overlay* ov = nullptr;
  char savedData[FILE_DIR_MAX];
  void SetUp() override {
    UiScreen::SetUp();
    superLayoutFromScreen(80, 25);
    ov = testSharedOverlayOpen();
    filePromptUpcallsReset();
    keyModuleSource = promptScriptedKeys;
    promptKeys.clear();
    promptSeen.clear();
    std::memcpy(savedData, fileFolderTable[FOLDER_DATA], sizeof savedData);
    setData(dir.path);
    put(dir / "a.db", "1");
    put(dir / "b.txt", "22");
    put(dir / "c.dat", "333");
    std::filesystem::create_directories(dir / "sub");
    put(dir / "sub/d.txt", "4");
  }
  void TearDown() override {
    std::memcpy(fileFolderTable[FOLDER_DATA], savedData, sizeof savedData);
    filePromptUpcallsReset();
    keyModuleSource = keySourceDefault;
    testSharedOverlayClose(&ov);
    UiScreen::TearDown();
  }
  static void setData(const std::string& folder) {
    std::snprintf(fileFolderTable[FOLDER_DATA], FILE_DIR_MAX, "%s", folder.c_str());
  }
  std::string reply() const { return filePromptUp.sharedText; }
  // The screen when the first key was asked for.
  static std::string firstScreen() { return promptSeen.empty() ? "" : promptSeen.front(); }
};

TEST_F(FilePrompt, TypedNamesComeBackReadyForTheCaller) {
  std::string upper = dir.path;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string typed, result;
  } cases[] = {
      {dir / "a.txt", "a.txt"},                     // inside the data folder: without it
      {upper + "b.txt", "b.txt"},                   // the folder compared without case
      {dir / "  my   notes.txt ", "my notes.txt"},  // runs of blanks become one
      {"/elsewhere/c.txt", "/elsewhere/c.txt"},     // elsewhere: as typed
      {"*.txt", "*.txt"},                           // a pattern is a name too
      {"new.txt", "new.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    promptKeys = typing(c.typed);
    promptSeen.clear();
    EXPECT_EQ(filePrompt("db txt:Load which file", 256), 1);
    EXPECT_EQ(reply(), c.result);
    EXPECT_TRUE(promptKeys.empty());
    // The prompt and the current folder are shown.
    EXPECT_NE(firstScreen().find("Load which file"), std::string::npos);
    EXPECT_NE(firstScreen().find(dir.path), std::string::npos);
  }
  promptKeys = {'x', ESC};
  EXPECT_EQ(filePrompt("Load:", 256), 0);
  EXPECT_EQ(reply(), "");
  EXPECT_EQ(keyCurrent, ESC);
}

TEST_F(FilePrompt, WithoutADataFolderTheCurrentFolderIsShown) {
  setData("");
  char cwd[300];
  sysGetCwd(cwd, sizeof cwd);
  promptKeys = typing("x");
  EXPECT_EQ(filePrompt("Load:", 256), 1);
  EXPECT_EQ(reply(), "x");
  EXPECT_NE(firstScreen().find(cwd), std::string::npos);
}

// What the list holds for each kind of chooser, and what Enter on the first
// entry gives back.
TEST_F(FilePrompt, TheListFollowsTheExtensionsAndFlags) {
  struct Case {
    const char* chooser;
    std::vector<std::string> listed, absent;
    std::string result;  // Enter on the entry highlighted first
  } cases[] = {
      {"%db txt:Open", {"a.db", "b.txt", "sub/", "../"}, {"c.dat"}, "a.db"},
      {"db txt:Open", {"a.db", "b.txt"}, {"c.dat"}, "a.db"},  // two patterns show extensions
      {"db:Open", {" a ", "sub/"}, {"a.db", "b.txt"}, "a"},   // one: without, and the result lacks it
      {"|<:", {"./", "sub/", "../"}, {"a.db", "b.txt"}, ""},  // folders only; "." is the folder itself
      {":Any", {"a.db", "b.txt", "c.dat"}, {}, "a.db"},      // no extensions: every file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chooser);
    promptKeys = {ENTER};
    promptSeen.clear();
    EXPECT_EQ(filePrompt(c.chooser, 256), 1);
    std::string screen = firstScreen();
    for (const std::string& l : c.listed) EXPECT_NE(screen.find(l), std::string::npos) << l << "\n" << screen;
    for (const std::string& a : c.absent) EXPECT_EQ(screen.find(a), std::string::npos) << a << "\n" << screen;
    EXPECT_EQ(reply(), c.result.empty() ? dir.path : c.result);
  }
}

TEST_F(FilePrompt, FoldersAreOpenedOrChosen) {
  struct Case {
    const char* name;
    const char* chooser;
    std::vector<int> keys;
    int result;
    std::string reply;
  } cases[] = {
      {"a typed folder is the answer", "<:", typing("sub"), 1, dir / "sub/"},
      {"F7 opens it instead", "<:", typing("sub", {F7, ESC}), 0, ""},
      {"F7, then the folder itself", "<:", typing("sub", {F7, ENTER}), 1, dir / "sub/"},
      {"F10 takes the highlighted folder", "<:", {RIGHT, RIGHT, RIGHT, F10}, 1, dir / "sub/"},
      {"F10 takes a highlighted file", "%txt:", typing("xyz", {F10}), 1, "b.txt"},
      {"a folder typed in a file prompt opens", "txt:", typing("sub", {ENTER, ENTER}), 1, dir / "sub/d"},
      {"a name typed in another folder gets it", "%txt:", typing("sub") + typing("e.txt"), 1, dir / "sub/e.txt"},
      {"up again to the start", "%txt:", typing("sub") + typing("..", {ENTER, ENTER}), 1, "b.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    promptKeys = c.keys;
    promptSeen.clear();
    EXPECT_EQ(filePrompt(c.chooser, 256), c.result);
    EXPECT_EQ(reply(), c.reply);
    EXPECT_TRUE(promptKeys.empty());
  }
  // F7 shows the opened folder before Escape.
  promptKeys = typing("sub", {F7, ESC});
  promptSeen.clear();
  filePrompt("<:", 256);
  EXPECT_NE(promptSeen.back().find(dir / "sub/"), std::string::npos);
  // ".." at the root keeps the root.
  setData("/");
  promptKeys = typing("..");
  EXPECT_EQ(filePrompt("<:", 256), 1);
  EXPECT_EQ(reply(), "/");
}

TEST_F(FilePrompt, MarkedFilesAreJoined) {
  put(dir / "c.txt", "c");
  put(dir / "e.txt", "e");
  struct Case {
    const char* name;
    const char* chooser;
    std::vector<int> keys;
    int result;
    std::string reply;
  } cases[] = {
      {"three marked", "%^txt:", {F6, RIGHT, F6, RIGHT, F6, ENTER}, 1, "b.txt|c.txt|e.txt"},
      {"marked and unmarked", "%^txt:", {F6, RIGHT, F6, F6, ENTER}, 1, "b.txt"},
      {"no marking without the flag", "%txt:", {F6, RIGHT, F6, ENTER}, 1, "c.txt"},
      // A folder is not marked; Enter opens it and Escape then cancels.
      {"folders are not marked", "%^txt:", {RIGHT, RIGHT, RIGHT, F6, ENTER, ESC}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    promptKeys = c.keys;
    EXPECT_EQ(filePrompt(c.chooser, 256), c.result);
    EXPECT_EQ(reply(), c.reply);
    EXPECT_TRUE(promptKeys.empty());
  }
  // A marked list longer than the room is refused and asked again, not cut.
  int before = msgErrorCount;
  promptKeys = {F6, RIGHT, F6, ENTER, ' ', ESC};
  EXPECT_EQ(filePrompt("%^txt:", 8), 0);
  EXPECT_EQ(msgErrorCount, before + 1);
}

TEST_F(FilePrompt, ATypedPatternBecomesTheFilter) {
  put(dir / "b1.dat", "b");
  put(dir / "b22.dat", "b");
  promptKeys = typing("b?.dat", {F5, ENTER});
  promptSeen.clear();
  EXPECT_EQ(filePrompt("txt:", 256), 1);
  EXPECT_EQ(reply(), "b1.dat");  // shown with its extension from then on
  std::string filtered = promptSeen.back();
  EXPECT_NE(filtered.find("b1.dat"), std::string::npos);
  EXPECT_EQ(filtered.find("b22.dat"), std::string::npos);
  EXPECT_EQ(filtered.find("b.txt"), std::string::npos);

  // A filter that is not usable is refused; the old one stays.
  int before = msgErrorCount;
  promptKeys = typing("[z-a]", {F5, ' ', F8, ENTER});
  EXPECT_EQ(filePrompt("txt:", 256), 1);
  EXPECT_EQ(msgErrorCount, before + 1);
  EXPECT_EQ(reply(), "b");
}

TEST_F(FilePrompt, TheSearchWalksTheFolderTree) {
  std::filesystem::create_directories(dir / "deep/er");
  put(dir / "deep/er/Target.TXT", "t");
  put(dir / "deep/target.txt", "t");
  // A link back up the tree is not followed.
  std::filesystem::create_directory_symlink(dir.path, dir / "deep/loop");
  // Found first: deep/target.txt (files of a folder before its sub-folders);
  // go on, then take the second.
  promptKeys = std::vector<int>{F4} + typing("target*", {ENTER, 'g', 't', ENTER});
  EXPECT_EQ(filePrompt("txt:", 256), 1);
  EXPECT_EQ(reply(), "deep/er/Target.TXT");  // inside the starting folder: without it
  EXPECT_TRUE(promptKeys.empty());
  promptKeys = std::vector<int>{F4} + typing("target*", {ENTER, 'x', ESC});
  EXPECT_EQ(filePrompt("txt:", 256), 0);
}

TEST_F(FilePrompt, ANameLongerThanTheRoomIsAskedForAgain) {
  int before = msgErrorCount;
  promptKeys = typing("abcdefgh", {ENTER, ' ', F8}) + typing("abcd");
  EXPECT_EQ(filePrompt("Load:", 5), 1);
  EXPECT_EQ(reply(), "abcd");
  EXPECT_EQ(msgErrorCount, before + 1);
}

TEST_F(FilePrompt, AnUnusableFilterAsksNothing) {
  int before = msgErrorCount;
  promptKeys = {' '};
  EXPECT_EQ(filePrompt("[z-a]:Load", 256), 0);
  EXPECT_EQ(msgErrorCount, before + 1);
  EXPECT_EQ(reply(), "");
}

TEST_F(FilePrompt, TheChooserTextsPartsAreRead) {
  struct Case {
    const char* chooser;
    int noFile, showExt, marking, folder;
    const char* extensions;
    const char* prompt;
  } cases[] = {
      {"txt:", 0, 0, 0, 0, "txt", ""},
      {"db txt:Open", 0, 0, 0, 0, "db txt", "Open"},
      {"|$%^db:Pick", 1, 1, 1, 0, "db", "Pick"},
      {"<:Folder", 0, 1, 0, 1, "", "Folder"},
      {"Name of the file", 0, 0, 0, 0, "", "Name of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chooser);
    FilePromptParts s;
    filePromptParse(c.chooser, &s);
    EXPECT_EQ(s.noFile, c.noFile);
    EXPECT_EQ(s.showExt, c.showExt);
    EXPECT_EQ(s.marking, c.marking);
    EXPECT_EQ(s.folder, c.folder);
    EXPECT_STREQ(s.extensions, c.extensions);
    EXPECT_STREQ(s.prompt, c.prompt);
  }
  // Each extension keeps its first three characters behind "*.".
  FilePromptParts s;
  filePromptParse("db  text ?x:Open", &s);
  char patterns[FILEP_PATTERNS][FILEP_PATTERN_MAX + 1];
  ASSERT_EQ(filePromptFilter(&s, patterns), 3);
  EXPECT_STREQ(patterns[0], "*.db");
  EXPECT_STREQ(patterns[1], "*.tex");
  EXPECT_STREQ(patterns[2], "*.?x");
  // The expression language's form: the switches become the flags.
  promptKeys = {ENTER};
  EXPECT_EQ(fileChooserFunction("Pick", "db", 1, 0, 0, 0), 1);
  EXPECT_EQ(reply(), "a");
  promptKeys = {ENTER};
  EXPECT_EQ(fileChooserFunction("Pick", "", 1, 0, 0, 0), 1);
  EXPECT_EQ(reply(), "a.db");
}

}  // namespace
