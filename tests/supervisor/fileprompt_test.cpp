// The least file chooser: the folder text is offered first, a name typed in
// the starting folder comes back without it, Escape empties the reply, a
// folder typed in a file prompt is opened as the new start, and a name too
// long for the caller's room is refused with message 34976 and asked again.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "core/mem.h"
#include "core/sys.h"
#include "supervisor/fileprompt.h"
#include "supervisor/fti.h"
#include "supervisor/key.h"
#include "supervisor/msgshow.h"
#include "ui_support.h"

namespace {

// A stand-in edit field: records what it was offered and answers the next
// scripted reply (a reply of "\x1b" is Escape).
struct Offer {
  std::string start;
  int row, col, maxlen;
};
std::vector<Offer> offers;
std::vector<std::string> replies;
int editStub(const char* start, int row, int col, int maxlen, int, int (*)()) {
  offers.push_back({start, row, col, maxlen});
  std::string r = replies.empty() ? "\x1b" : replies.front();
  if (!replies.empty()) replies.erase(replies.begin());
  if (r == "\x1b") {
    keyCurrent = 763;
    std::strcpy(filePromptUp.sharedText, "left over");
    return 0;
  }
  keyCurrent = 749;
  std::strcpy(filePromptUp.sharedText, r.c_str());
  return 1;
}

class FilePrompt : public UiScreen {
 protected:
  Scratch dir;
  void SetUp() override {
    UiScreen::SetUp();
    filePromptUpcallsReset();
    filePromptUp.lineEdit = editStub;
    keyModuleSource = [] { return static_cast<int>(' '); };  // what an error message waits for
    offers.clear();
    replies.clear();
    sysFolders[0] = memStrDup(dir.path.c_str());
  }
  void TearDown() override {
    memFree(&sysFolders[0]);
    filePromptUpcallsReset();
    keyModuleSource = keySourceDefault;
    UiScreen::TearDown();
  }
  std::string reply() const { return filePromptUp.sharedText; }
};

TEST_F(FilePrompt, OffersTheDataFolderAndReturnsTheTypedName) {
  std::string upper = dir.path;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string typed, result;
  } cases[] = {
      {dir / "a.txt", "a.txt"},                   // inside the data folder: without it
      {upper + "b.txt", "b.txt"},                 // the folder compared without case
      {dir / "  my   notes.txt ", "my notes.txt"},  // runs of blanks become one
      {"/elsewhere/c.txt", "/elsewhere/c.txt"},   // elsewhere: as typed
      {dir / "*.txt", "*.txt"},                   // a pattern is a name too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    offers.clear();
    replies = {c.typed};
    EXPECT_EQ(filePrompt("db txt:Load which file", 256), 1);
    EXPECT_EQ(reply(), c.result);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].start, dir.path);
    EXPECT_EQ(offers[0].row, uiMessageRow());
    EXPECT_EQ(offers[0].col, static_cast<int>(std::strlen("Load which file")) + 2);
  }
}

TEST_F(FilePrompt, EscapeLeavesAnEmptyReply) {
  replies = {"\x1b"};
  EXPECT_EQ(filePrompt("Load:", 256), 0);
  EXPECT_EQ(reply(), "");
  EXPECT_EQ(keyCurrent, 763);
}

TEST_F(FilePrompt, WithoutADataFolderTheCurrentFolderIsOffered) {
  memFree(&sysFolders[0]);
  char cwd[300];
  sysGetCwd(cwd, sizeof cwd);
  std::string expect = std::string(cwd) + (cwd[std::strlen(cwd) - 1] == '/' ? "" : "/");
  replies = {"x"};
  EXPECT_EQ(filePrompt("Load:", 256), 1);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].start, expect);
}

// A folder typed in a file prompt becomes the next start text; asked for a
// folder, the folder is the answer, whole.
TEST_F(FilePrompt, AFolderOpensOrIsTheAnswer) {
  ASSERT_EQ(sysMkdir((dir / "sub").c_str()), 0);
  replies = {dir / "sub", dir / "sub/d.txt"};
  EXPECT_EQ(filePrompt("Load:", 256), 1);
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[1].start, dir / "sub/");
  EXPECT_EQ(reply(), "sub/d.txt");

  offers.clear();
  replies = {"sub"};
  EXPECT_EQ(filePrompt("<:", 256), 1);
  EXPECT_EQ(reply(), dir / "sub/");
  ASSERT_EQ(offers.size(), 1u);
}

TEST_F(FilePrompt, ANameLongerThanTheRoomIsAskedForAgain) {
  int before = msgErrorCount;
  replies = {"abcdefgh", "abcd"};
  EXPECT_EQ(filePrompt("Load:", 5), 1);
  EXPECT_EQ(reply(), "abcd");
  EXPECT_EQ(msgErrorCount, before + 1);
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[1].start, "abcdefgh");  // the refused name to edit
}

TEST_F(FilePrompt, AnUnusableFilterAsksNothing) {
  int before = msgErrorCount;
  replies = {"x"};
  EXPECT_EQ(filePrompt("[z-a]:Load", 256), 0);
  EXPECT_EQ(msgErrorCount, before + 1);
  EXPECT_TRUE(offers.empty());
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
}

}  // namespace
