// The file-manager commands over a scratch folder, with the program's own
// message texts and scripted replies: copying and erasing by names and
// patterns with their questions, a copy that meets a full disk, renaming and
// moving by patterns, folders, the listing's limit and sorting, printing
// without a printer, and the helpers that shorten and split paths.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "../common/shared_overlay.h"
#include "core/file.h"
#include "core/find.h"
#include "core/mem.h"
#include "core/msg.h"
#include "supervisor/files/filecmd.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"
#include "ui_support.h"

namespace {

std::vector<int> filecmdKeys;          // replies, in order; Escape once used up
std::vector<std::string> filecmdSeen;  // the message row each time a key was asked for, and what was spoken
void heard(const char* text, int) { filecmdSeen.push_back(text ? text : ""); }
int filecmdScriptedKeys() {
  filecmdSeen.push_back(UiScreen::row(uiMessageRow()));
  if (keyPushedBack()) return keyUngetTake();
  if (filecmdKeys.empty()) return 763;
  int k = filecmdKeys.front();
  filecmdKeys.erase(filecmdKeys.begin());
  return k;
}

// The leading words of a message's text, up to its first value or its
// reply letters (a question shows those as buttons).
std::string opening(int number) {
  std::string t = msgGetText(number, nullptr);
  size_t cut = t.find_first_of("%(");
  if (cut != std::string::npos) t.resize(cut);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t.substr(0, 20);
}

const char* paramQueue[4];
int paramNext;
const char* nextParam() { return paramQueue[paramNext++]; }
int subCommand;
int nextByte() { return subCommand; }

std::vector<std::string> busy;  // files a module holds open
int heldOpen(const char* name) {
  for (const std::string& b : busy)
    if (b == name) return 1;
  return 0;
}

int refreshed;
int countRefresh() {
  ++refreshed;
  return 0;
}

long mtime(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_mtime) : -1;
}

class FileCmd : public UiScreen {
 protected:
  Scratch dir;
  Overlay* ov = nullptr;
  char savedData[FILE_DIR_MAX];
  void SetUp() override {
    UiScreen::SetUp();
    superLayoutFromScreen(80, 25);
    ov = testSharedOverlayOpen();
    ASSERT_NE(ov, nullptr);
    keyModuleSource = filecmdScriptedKeys;
    uiUp.speak = heard;  // a question's text is spoken as it is asked
    filecmdKeys.clear();
    filecmdSeen.clear();
    busy.clear();
    if (!fileXferBuf) fileXferBuf = static_cast<char*>(memAllocZero(FCMD_COPY_BLOCK));
    std::memcpy(savedData, fileFolderTable[FOLDER_DATA], sizeof savedData);
    std::snprintf(fileFolderTable[FOLDER_DATA], FILE_DIR_MAX, "%s", dir.path.c_str());
    fileCmdUpcallsReset();
    fileCmdUp.paramText = fileCmdUp.paramString = nextParam;
    fileCmdUp.nextByte = nextByte;
    paramNext = 0;
    fileInUseHook = heldOpen;
    superPrintReset();
  }
  void TearDown() override {
    std::memcpy(fileFolderTable[FOLDER_DATA], savedData, sizeof savedData);
    fileCmdUpcallsReset();
    superHooksInit();
    keyModuleSource = keySourceDefault;
    uiUpcallsReset();
    testSharedOverlayClose(&ov);
    EXPECT_EQ(findDepth(), 0) << "every find is ended";
    UiScreen::TearDown();
  }
  bool shown(int number) const {
    std::string want = opening(number);
    for (const std::string& s : filecmdSeen)
      if (s.find(want) != std::string::npos) return true;
    return false;
  }
  // Runs one sub-command with its parameters, as the command stream gives them.
  void run(int sub, const char* a, const char* b = nullptr) {
    paramQueue[0] = a, paramQueue[1] = b;
    paramNext = 0;
    subCommand = sub;
    fileCommand();
  }
};

// Copying and erasing: names joined by "|", patterns, the questions asked and
// what the user's replies do.
TEST_F(FileCmd, CopyAndEraseFollowTheNamesAndTheReplies) {
  struct Case {
    const char* name;
    int sub;  // 0 copy, 2 erase
    const char* names;
    const char* target;
    std::vector<int> keys;
    std::vector<int> messages;      // shown
    std::vector<const char*> there;  // files that exist afterwards
    std::vector<const char*> gone;
  } cases[] = {
      {"several onto one file", 0, "a.txt|b.txt", "c.txt", {' '}, {FCMD_MSG_MANY_TO_FILE}, {"a.txt"}, {"c.txt"}},
      {"a pattern onto one file", 0, "*.txt", "c.txt", {' '}, {FCMD_MSG_MANY_TO_FILE}, {}, {"c.txt"}},
      {"several into a folder", 0, "a.txt||b.txt", "sub", {}, {}, {"sub/a.txt", "sub/b.txt"}, {}},
      {"a pattern into a folder", 0, "*.txt", "sub/", {}, {}, {"sub/a.txt", "sub/b.txt"}, {"sub/x.dat"}},
      {"onto itself", 0, "a.txt", "a.txt", {' '}, {FCMD_MSG_ONTO_ITSELF}, {"a.txt"}, {}},
      {"all files, not sure", 2, "*.*", nullptr, {'n'}, {FCMD_MSG_SURE}, {"a.txt", "x.dat"}, {}},
      {"all files, sure", 2, "*.*", nullptr, {'y'}, {FCMD_MSG_SURE}, {"sub"}, {"a.txt", "b.txt", "x.dat"}},
      {"no match, go on", 2, "none*.q|a.txt", nullptr, {'g'}, {FCMD_MSG_NO_MATCH}, {"b.txt"}, {"a.txt"}},
      {"no match, stop", 2, "none*.q|a.txt", nullptr, {'s'}, {FCMD_MSG_NO_MATCH}, {"a.txt"}, {}},
      {"held open, skipped", 2, "*.txt", nullptr, {'s'}, {FCMD_MSG_OPEN_IN_MODULE}, {"a.txt"}, {"b.txt"}},
      {"held open, stop", 2, "a.txt|b.txt", nullptr, {'q'}, {FCMD_MSG_OPEN_IN_MODULE}, {"a.txt", "b.txt"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.path);
    std::filesystem::create_directories(dir / "sub");
    put(dir / "a.txt", "alpha\n");
    put(dir / "b.txt", std::string(10000, 'b'));
    put(dir / "x.dat", "x");
    busy.clear();
    if (std::strncmp(c.name, "held", 4) == 0) busy = {dir / "a.txt"};
    filecmdKeys = c.keys;
    filecmdSeen.clear();
    run(c.sub, c.names, c.target);
    for (int m : c.messages) EXPECT_TRUE(shown(m)) << m;
    if (c.messages.empty()) {
      EXPECT_FALSE(shown(FCMD_MSG_MANY_TO_FILE));
    }
    for (const char* f : c.there) EXPECT_TRUE(exists(dir / f)) << f;
    for (const char* f : c.gone) EXPECT_FALSE(exists(dir / f)) << f;
    EXPECT_TRUE(filecmdKeys.empty());
  }
  // The copies are equal to their sources and keep their times to the minute.
  std::filesystem::remove_all(dir / "sub");
  std::filesystem::create_directories(dir / "sub");
  put(dir / "a.txt", "alpha\n");
  put(dir / "b.txt", std::string(20000, 'b'));
  struct timespec old[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "b.txt").c_str(), old, 0), 0);
  run(0, "a.txt|b.txt", (dir / "sub").c_str());
  EXPECT_EQ(get(dir / "sub/a.txt"), get(dir / "a.txt"));
  EXPECT_EQ(get(dir / "sub/b.txt"), get(dir / "b.txt"));
  EXPECT_EQ(mtime(dir / "sub/b.txt") / 60, mtime(dir / "b.txt") / 60);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "sub") == false);
  for (const auto& e : std::filesystem::directory_iterator(dir / "sub"))
    EXPECT_EQ(e.path().filename().string().find('%'), std::string::npos) << "no work file is left";
}

// A disk that fills in mid-copy: the old target stays as it was, no work file
// is left, and the question offers to start again.
TEST_F(FileCmd, AFullDiskKeepsTheOldTarget) {
  put(dir / "big.dat", std::string(3 * FCMD_COPY_BLOCK, 'n'));
  put(dir / "old.dat", "the old contents");
  struct rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = FCMD_COPY_BLOCK + 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  filecmdKeys = {'r', 'c'};  // try again once, then give up
  FileRec src{}, dst{};
  ASSERT_NE(fileBuildName((dir / "big.dat").c_str(), 3, nullptr, &src), nullptr);
  ASSERT_NE(fileBuildName((dir / "old.dat").c_str(), 3, nullptr, &dst), nullptr);
  int copied = fileCopy(&src, &dst, 0, 0);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(copied, 0);
  EXPECT_TRUE(shown(FCMD_MSG_DISK_FULL));
  EXPECT_TRUE(filecmdKeys.empty()) << "asked twice";
  EXPECT_EQ(get(dir / "old.dat"), "the old contents");
  EXPECT_FALSE(exists(dir / "old.%dat"));
}

// Renaming and moving: a pattern into a folder keeps each name; a pattern
// onto another pattern, a name taken already, several names onto one name.
TEST_F(FileCmd, RenameMovesByNameAndPattern) {
  struct Case {
    const char* name;
    const char* sources;
    const char* target;
    int message;  // 0: none
    std::vector<const char*> there, gone;
  } cases[] = {
      {"one file, new name", "a.bak", "z.txt", 0, {"z.txt"}, {"a.bak"}},
      {"pattern into a folder", "*.bak", "sub", 0, {"sub/a.bak", "sub/b.bak", "c.txt"}, {"a.bak", "b.bak"}},
      {"absolute source", "@/a.bak", "sub", 0, {"sub/a.bak"}, {"a.bak"}},
      {"pattern onto another pattern", "*.bak", "*.old", FCMD_MSG_NOT_MOVED, {"a.bak", "b.bak"}, {"a.old"}},
      {"pattern onto a name", "*.bak", "z.txt", FCMD_MSG_BAD_FOLDER, {"a.bak", "b.bak"}, {"z.txt"}},
      {"onto a name in use", "a.bak", "c.txt", FCMD_MSG_NOT_MOVED, {"a.bak", "c.txt"}, {}},
      {"several onto one name", "a.bak|b.bak", "z.txt", FCMD_MSG_BAD_FOLDER, {"a.bak", "b.bak"}, {"z.txt"}},
      {"a missing file", "q.bak", "sub", FCMD_MSG_NOT_MOVED, {}, {"sub/q.bak"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.path);
    std::filesystem::create_directories(dir / "sub");
    put(dir / "a.bak", "a");
    put(dir / "b.bak", "b");
    put(dir / "c.txt", "c");
    std::string sources = c.sources;
    if (sources[0] == '@') sources = dir.path + sources.substr(2);
    filecmdKeys = {' '};
    filecmdSeen.clear();
    run(5, sources.c_str(), c.target);
    if (c.message) {
      EXPECT_TRUE(shown(c.message));
    } else {
      EXPECT_TRUE(filecmdSeen.empty()) << filecmdSeen.front();
    }
    for (const char* f : c.there) EXPECT_TRUE(exists(dir / f)) << f;
    for (const char* f : c.gone) EXPECT_FALSE(exists(dir / f)) << f;
  }
  // The moving helper itself: a target pattern unlike the source's fails.
  put(dir / "d.bak", "d");
  EXPECT_EQ(fileMoveMatching((dir / "*.bak").c_str(), (dir / "*.old").c_str()), -1);
  EXPECT_EQ(fileMoveMatching((dir / "*.bak").c_str(), (dir / "sub/*.bak").c_str()), 0);
  EXPECT_TRUE(exists(dir / "sub/d.bak"));
}

TEST_F(FileCmd, FoldersAreMadeRemovedAndChosen) {
  struct Case {
    int sub;
    const char* folder;
    int message;
    bool there;
  } cases[] = {
      {6, "new", 0, true},
      {6, "new", FCMD_MSG_NOT_MADE, true},  // made already
      {7, "new/", 0, false},
      {7, "new", FCMD_MSG_NOT_REMOVED, false},
      {6, "", FCMD_MSG_BAD_FOLDER, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sub) + c.folder);
    filecmdKeys = {' '};
    filecmdSeen.clear();
    run(c.sub, c.folder);
    if (c.message) {
      EXPECT_TRUE(shown(c.message));
    } else {
      EXPECT_TRUE(filecmdSeen.empty());
    }
    EXPECT_EQ(exists(dir / "new"), c.there);
  }
  // The data folder: set, then an empty text leaves it unset; the module is
  // told each time.
  std::filesystem::create_directories(dir / "data");
  refreshed = 0;
  superRefreshHook = countRefresh;
  run(4, (dir / "data").c_str());
  EXPECT_EQ(std::string(fileFolderTable[FOLDER_DATA]), dir / "data/");
  EXPECT_EQ(std::string(fileFolderTable[FOLDER_WORK]), dir / "data/");
  run(4, "");
  EXPECT_EQ(fileFolderTable[FOLDER_DATA][0], '\0');
  EXPECT_EQ(refreshed, 2);
  // An unknown sub-command is refused.
  filecmdKeys = {' '};
  filecmdSeen.clear();
  subCommand = 9;
  fileCommand();
  EXPECT_TRUE(shown(34851));
}

TEST_F(FileCmd, PrintingWithoutAPrinterLeavesTheFile) {
  put(dir / "note.txt", "one\ntwo\n");
  busy = {dir / "held.txt"};
  struct Case {
    const char* name;
    int message;
  } cases[] = {
      {"note.txt", FCMD_MSG_NO_PRINT},
      {"missing.txt", FCMD_MSG_NOT_OPENED},
      {"held.txt", FCMD_MSG_IN_USE},
      {"", FCMD_MSG_BAD_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    filecmdKeys = {' '};
    filecmdSeen.clear();
    run(3, c.name);
    EXPECT_TRUE(shown(c.message));
  }
  EXPECT_EQ(get(dir / "note.txt"), "one\ntwo\n");
  // A printer that takes the job gets every line.
  static std::string printed;
  printed.clear();
  superPrint.jobOpenText = [](const char*) { return 0; };
  superPrint.textOut = [](const char* t) {
    printed += t;
    return 1;
  };
  superPrint.jobClose = [] {};
  run(3, "note.txt");
  EXPECT_EQ(printed, "one\ntwo\n");
}

// What a printer is handed of a text file, line by line: every kind of line
// end, ^Z inside the text and closing it, a last line without an end, a NUL,
// lines of any length (handed on whole, in pieces), lines across the
// reader's blocks, UTF-8 turned into the program's characters (a character
// it lacks as "?", with one notice) and Windows-1252 as it is.
TEST_F(FileCmd, PrintingHandsOnEveryLineAsTheFileHasIt) {
  static std::string printed;
  superPrint.jobOpenText = [](const char*) { return 0; };
  superPrint.textOut = [](const char* t) {
    printed += t;
    return 1;
  };
  superPrint.jobClose = [] {};
  const std::string wide(1022, 'w'), longer(5000, 'l');
  std::string many, manyWant, euros, eurosWant;
  for (int i = 0; i < 4000; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 37), 'x');
    many += line + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    manyWant += line + "\n";
  }
  for (int i = 0; i < 1000; ++i) euros += "\xE2\x82\xAC", eurosWant += '\x80';
  struct Case {
    const char* what;
    std::string text, want;
    bool notice;
  } cases[] = {
      {"line ends", "a\r\nb\rc\n\n\r\rd\n", "a\nb\nc\n\n\n\nd\n", false},
      {"a ^Z inside the text", "x\x1Ay\nmore\n", "x^Zy\nmore\n", false},
      {"a ^Z closing the text", "x\n\x1A", "x\n", false},
      {"no last line end", "one\nlast", "one\nlast\n", false},
      {"empty", "", "", false},
      {"a NUL", std::string("a\0b\nc\n", 6), "a^@b\nc\n", false},
      {"widest piece", wide + "\n" + wide + "\r\n" + wide + "\r" + wide + "\x1A" + "z\n",
       wide + "\n" + wide + "\n" + wide + "\n" + wide + "^Zz\n", false},
      {"widest piece at the end", "a\n" + wide, "a\n" + wide + "\n", false},
      {"a line of 5000", "a\n" + longer + "\r\nb\n", "a\n" + longer + "\nb\n", false},
      {"many blocks", many, manyWant, false},
      {"UTF-8", "Caf\xC3\xA9 \xC2\xA3 \xE2\x82\xAC\n", "Caf\xE9 \xA3 \x80\n", false},
      {"UTF-8 after a byte-order mark", "\xEF\xBB\xBF" "a\xC3\xA9\n", "a\xE9\n", false},
      {"a UTF-8 line longer than a piece", euros + "\n", eurosWant + "\n", false},
      {"UTF-8 the code page lacks", "a\xE2\x86\x92" "b\n", "a?b\n", true},
      {"Windows-1252", "Caf\xE9 \x80\n", "Caf\xE9 \x80\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(dir / "text.txt", c.text);
    printed.clear();
    filecmdSeen.clear();
    filecmdKeys = {' '};
    run(3, "text.txt");
    EXPECT_EQ(printed, c.want);
    EXPECT_FALSE(shown(FCMD_MSG_NOT_READ));
    EXPECT_EQ(shown(FCMD_MSG_PRINTED_AS_QUESTION), c.notice);
  }
}

// A listing stops at 500 files with its message; sorting happens only when
// the keys change; F5 then F10 keeps the order.
TEST_F(FileCmd, TheListingHoldsFiveHundredAndSortsOnlyWhenAsked) {
  for (int i = 0; i < 501; ++i) put(dir / ("f" + std::to_string(1000 - i) + ".txt"), std::string(i % 7, 'x'));
  FileRec f{};
  ASSERT_NE(fileBuildName((dir / "*").c_str(), 3, "+", &f), nullptr);
  ASSERT_EQ(fileFind(&f, 1, 0), 1);
  FileList list{};
  list.primary = 1, list.secondary = 2;
  filecmdKeys = {' '};
  EXPECT_EQ(fileListCollect(&list, &f), 1);
  mdlast();
  EXPECT_EQ(list.count, FCMD_LIST_MAX);
  EXPECT_TRUE(shown(FCMD_MSG_LIST_FULL));

  EXPECT_EQ(fileListSort(&list), 1);
  EXPECT_EQ(fileListSort(&list), 0) << "the same keys: no second sort";
  for (int i = 1; i < list.count; ++i) ASSERT_LE(std::strcmp(list.entries[i - 1].stem, list.entries[i].stem), 0);
  list.primary = 4, list.secondary = 1;
  EXPECT_EQ(fileListSort(&list), 1);
  for (int i = 1; i < list.count; ++i) {
    const FileListEntry &a = list.entries[i - 1], &b = list.entries[i];
    ASSERT_LE(a.size, b.size);
    if (a.size == b.size) {
      ASSERT_LE(std::strcmp(a.stem, b.stem), 0);
    }
  }
  // The viewer: F5 then F10 (the key question cancelled) keeps the order.
  std::vector<std::string> before;
  for (int i = 0; i < list.count; ++i) before.push_back(list.entries[i].stem);
  filecmdKeys = {319, 324, 324};
  fileListView(&list, "Folder: test");
  EXPECT_TRUE(filecmdKeys.empty());
  EXPECT_EQ(list.primary, 4);
  for (int i = 0; i < list.count; ++i) ASSERT_EQ(before[static_cast<size_t>(i)], list.entries[i].stem);
  // F3 sorts by date and time.
  filecmdKeys = {317, 324};
  fileListView(&list, "Folder: test");
  EXPECT_EQ(list.sortedPrimary, 3);
  fileListFree(&list);
}

TEST_F(FileCmd, ComparisonsAndColumnsOfAListing) {
  FileListEntry a{}, b{};
  std::strcpy(a.stem, "alpha"), std::strcpy(a.ext, "txt");
  std::strcpy(b.stem, "beta"), std::strcpy(b.ext, "doc");
  a.date = static_cast<uint16_t>((2024 - 1980) * 512 + 3 * 32 + 5);
  b.date = a.date;
  a.time = static_cast<uint16_t>(14 * 2048 + 7 * 32);
  b.time = static_cast<uint16_t>(9 * 2048 + 30 * 32);
  a.size = 10, b.size = 9;
  struct Case {
    int key, sign;
  } cases[] = {{1, -1}, {2, 1}, {3, 1}, {4, 1}};
  for (const Case& c : cases) {
    int r = fileListCompare(&a, &b, c.key);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.key;
  }
  char date[32], time[16];
  fileListDate(&a, date, sizeof date);
  fileListTime(&a, time, sizeof time);
  EXPECT_STREQ(date, " 5-Mar-2024");
  EXPECT_STREQ(time, "14:07");
  a.date = static_cast<uint16_t>((2024 - 1980) * 512 + 0 * 32 + 5);  // no month
  fileListDate(&a, date, sizeof date);
  EXPECT_STREQ(date, " 5-000-2024");
}

TEST_F(FileCmd, PathsAreShortenedAndSplit) {
  const std::string sixty = "/home/user/reports/" + std::string(41, 'r');
  ASSERT_EQ(sixty.size(), 60u);
  struct Short {
    std::string path;
    int n;
    std::string want;
  } shorts[] = {
      {sixty, 25, "..." + sixty.substr(35)},
      {sixty, 50, "..." + sixty.substr(14)},  // at most 46 characters kept
      {sixty, 5, "..." + sixty.substr(48)},   // at least 12
      {"/a/b.txt", 5, "/a/b.txt"},            // 12 characters or fewer: as it is
      {"/tmp/short.txt", 25, "/tmp/short.txt"},
  };
  for (const Short& s : shorts) EXPECT_EQ(fileShortName(s.path.c_str(), s.n), s.want) << s.path << " " << s.n;

  struct Split {
    const char* path;
    int relative;
    const char* folder;
  } splits[] = {
      {"/home/a.txt", 0, "/home"},
      {"\\home\\a.txt", 0, "\\home"},
      {"c:a.txt", 0, "c"},
      {"docs/a.txt", 1, "docs"},
      {"a.txt", 1, ""},
      {"/a.txt", 0, "/"},
      {"docs//", 1, "docs"},
  };
  for (const Split& s : splits) {
    SCOPED_TRACE(s.path);
    EXPECT_EQ(pathIsRelative(s.path), s.relative);
    char out[FILE_PATH_MAX];
    EXPECT_STREQ(pathFolderPart(out, s.path), s.folder);
  }
}

}  // namespace
