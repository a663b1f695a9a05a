// Name building, extension alternatives, path parts and the program's own
// folders under the install path list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "file_support.h"

// Checks how typed names become paths, how alternatives and folders are searched, and when two
// names mean one file. Most tests build a FileRec with fileBuildName and compare its path; the
// search tests put real files in the scratch folder and look at which one was reached. The results
// depend on global state: the folder table, the install path list and the language. The fixture
// therefore sets all three to known values before each test and clears them afterwards.
class FileName : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    std::memset(fileFolderTable, 0, sizeof fileFolderTable);
    // Entries carry their own trailing "/", because the name is appended directly: "data/" and
    // "report" give "data/report".
    std::strcpy(fileFolderTable[0], "data/");
    std::strcpy(fileFolderTable[1], "docs/");
    sysInstallPath = nullptr;
    sysLanguage[0] = '\0';
  }
  void TearDown() override {
    std::memset(fileFolderTable, 0, sizeof fileFolderTable);
    // Tests point this at the characters of a local string that is gone once the test body
    // returns, so it must not outlive the test.
    sysInstallPath = nullptr;
    sysLanguage[0] = '\0';
    FileTest::TearDown();
  }
};

TEST_F(FileName, BuildsPathsByTheNameRules) {
  struct {
    const char* name;
    int folder;
    // A leading "=" replaces an extension already typed, so "report.doc" becomes "report.txt".
    // Without it the extension is a default, used only when the name has none.
    const char* exts;
    const char* path;  // null: the name is refused with status 4
  } cases[] = {
      {"report", 3, "=txt", "report.txt"},
      {"report.doc", 3, "=txt", "report.txt"},
      {"report.doc", 3, "txt", "report.doc"},
      {"report", 3, "txt", "report.txt"},
      {"report", 3, nullptr, "report"},
      {"a.b.c", 3, nullptr, "a.b.c"},
      {"x", 3, "=db ", "x.db"},
      {"x", 3, "textfile", "x.tex"},      // at most three characters
      {"x", 3, "   ", "x"},               // an all-blank alternative: no extension (Linux keeps a bare dot)
      {"report", 0, nullptr, "data/report"},
      {"report", 1, "doc", "docs/report.doc"},
      {"report", 3, nullptr, "report"},   // entry 3 is never filled
      {"report", 12, nullptr, "report"},  // no such entry: no folder
      {"sub/name.txt", 0, nullptr, "sub/name.txt"},   // a typed folder wins
      {"sub\\name.txt", 0, nullptr, "sub/name.txt"},  // "\" is a separator too
      {"a:b", 0, nullptr, "data/a:b"},                // ":" is ordinary
      {"", 0, nullptr, nullptr},
      {"   ", 0, nullptr, nullptr},
      {"dir\\", 0, nullptr, nullptr},
      {"dir/.txt", 0, nullptr, nullptr},
      {".profile", 0, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    FileRec f;
    // Reset for each row so that a bad-name status cannot be left over from an earlier refusal.
    fileStatus = 0;
    const char* r = fileBuildName(c.name, c.folder, c.exts, &f);
    if (c.path) {
      ASSERT_NE(r, nullptr) << c.name;
      EXPECT_STREQ(f.path, c.path) << c.name;
    } else {
      EXPECT_EQ(r, nullptr) << c.name;
      EXPECT_EQ(fileStatus, FST_BADNAME) << c.name;
    }
  }
}

TEST_F(FileName, DropsBlanksAndReturnsThePointAfterTheName) {
  const char* name = "  report  ";
  FileRec f;
  // Junk values put in beforehand, to show that the build clears the whole record and not just the
  // path.
  f.handle = 77;
  f.flags = FILE_OPEN;
  // Two leading blanks and six letters put the returned pointer at offset 8, on the first trailing
  // blank.
  EXPECT_EQ(fileBuildName(name, 3, nullptr, &f), name + 8);
  EXPECT_STREQ(f.path, "report");
  EXPECT_EQ(f.flags, 0);  // the record is zeroed
  EXPECT_EQ(f.handle, 0);
  // The name may come from the record itself.
  fileBuildName(f.path, 1, "=txt", &f);
  // The build also zeroes the record, so the name has to be taken out of f.path before that
  // happens.
  EXPECT_STREQ(f.path, "docs/report.txt");
}

TEST_F(FileName, OverlongNamesAreRefusedNotOverrun) {
  std::string longName(600, 'n');
  FileRec f;
  EXPECT_EQ(fileBuildName(longName.c_str(), 3, nullptr, &f), nullptr);
  EXPECT_EQ(fileStatus, FST_BADNAME);
  std::string nearly(FILE_PATH_MAX - 3, 'n');  // fits, but not with a folder and extension
  // "data/" adds 5 characters and ".txt" adds 4, which brings the length to FILE_PATH_MAX + 6. The
  // next call adds neither, and the same name is accepted.
  EXPECT_EQ(fileBuildName(nearly.c_str(), 0, "txt", &f), nullptr);
  EXPECT_NE(fileBuildName(nearly.c_str(), 3, nullptr, &f), nullptr);
}

TEST_F(FileName, WildcardIndicatorLooksAtTheStemOnly) {
  FileRec f;
  // "+" asks for the wildcard check and is not an extension: the path stays "re*port".
  fileBuildName("re*port", 3, "+", &f);
  EXPECT_EQ(fileWildcard, 1);
  EXPECT_STREQ(f.path, "re*port");
  // The "?" is in the extension, so it does not count, and the indicator set by the call before
  // goes back to 0.
  fileBuildName("report.t?t", 3, "+", &f);
  EXPECT_EQ(fileWildcard, 0);
  fileBuildName("re*port", 3, "txt", &f);  // no "+": no check
  EXPECT_EQ(fileWildcard, 0);
}

namespace {
std::vector<std::string> tried;
int32_t failWith;
std::string succeedOn;
// Takes the place of a real open in fileTryExts: it logs each path offered, succeeds on the one in
// succeedOn and otherwise fails with the status in failWith. That status decides whether the
// search goes on.
int recordTry(FileRec* f, long) {
  tried.push_back(f->path);
  if (succeedOn == f->path) return 1;
  fileStatus = failWith;
  return 0;
}
}  // namespace

TEST_F(FileName, AlternativesAreTriedInTurnWhileNothingIsFound) {
  FileRec f;
  tried.clear();
  failWith = FST_FAIL;
  succeedOn = "";
  // Nine characters are three alternatives: "doc", "txt" and three blanks, which stand for the
  // name without an extension.
  EXPECT_EQ(fileTryExts("memo", 3, "doctxt   ", &f, recordTry, 0), 0);
  EXPECT_EQ(tried, (std::vector<std::string>{"memo.doc", "memo.txt", "memo"}));

  tried.clear();
  succeedOn = "memo.txt";
  // The hit on the second alternative returns -1, not the 1 that recordTry gave, so callers should
  // test for non-zero. The third alternative is never tried.
  EXPECT_EQ(fileTryExts("memo", 3, "doctxt   ", &f, recordTry, 0), -1);
  EXPECT_EQ(tried, (std::vector<std::string>{"memo.doc", "memo.txt"}));
  EXPECT_STREQ(f.path, "memo.txt");

  tried.clear();
  failWith = fileSysStatus(2);  // a real error ends the search
  EXPECT_EQ(fileTryExts("memo", 3, "doctxt   ", &f, recordTry, 0), 0);
  EXPECT_EQ(tried.size(), 1u);
  EXPECT_EQ(fileStatus, fileSysStatus(2));

  tried.clear();
  failWith = FST_FAIL;
  // With no list the name is tried once, just as it was typed.
  EXPECT_EQ(fileTryExts("memo", 3, nullptr, &f, recordTry, 0), 0);
  EXPECT_EQ(tried, (std::vector<std::string>{"memo"}));
}

TEST_F(FileName, FindsFilesUnderAlternativesAndIgnoringCase) {
  writeFile(dir / "Memo.TXT", "x");
  // A folder whose name fits the "doc" alternative, for the check below that only files count.
  mkdir((dir / "folder.doc").c_str(), 0777);
  FileRec f;
  std::string stem = dir / "memo";
  EXPECT_NE(fileFindExt(stem.c_str(), 3, "doctxt", &f), 0);
  EXPECT_EQ(std::string(f.path), dir / "Memo.TXT");  // the name as found
  EXPECT_EQ(fileFindExt((dir / "none").c_str(), 3, "doctxt", &f), 0);

  // fileExistsExt has no folder argument and looks under entry 0, so that entry is pointed at the
  // scratch folder.
  std::strcpy(fileFolderTable[0], dir.path.c_str());
  EXPECT_EQ(fileExistsExt("memo", "doctxt"), 1);
  EXPECT_EQ(fileExistsExt("folder", "doc"), 0);  // a folder is no file
  EXPECT_EQ(fileExistsExt("none", "doctxt"), 0);
}

TEST_F(FileName, PartsOfAPath) {
  FileRec f;
  fileBuildName("dir/sub/name.tar.gz", 3, nullptr, &f);
  char buf[FILE_PATH_MAX];
  EXPECT_STREQ(fileGetPath(buf, &f), "dir/sub/name.tar.gz");
  EXPECT_STREQ(fileGetName(buf, &f), "name.tar.gz");
  // The split is at the last dot only, so "name.tar.gz" gives "name.tar" and "gz".
  EXPECT_STREQ(fileGetStem(buf, &f), "name.tar");
  EXPECT_STREQ(fileGetExt(buf, &f), "gz");
  EXPECT_STREQ(fileGetDir(buf, &f), "dir/sub/");
  EXPECT_STREQ(fileGetPathStem(buf, &f), "dir/sub/name.tar");
  fileBuildName("plain", 3, nullptr, &f);
  // A missing part comes back as an empty string, not as null.
  EXPECT_STREQ(fileGetExt(buf, &f), "");
  EXPECT_STREQ(fileGetDir(buf, &f), "");
  // Both "\" and "/" separate folders, but ":" is an ordinary character and stays in the name.
  EXPECT_STREQ(fileBaseName("a\\b/c:d"), "c:d");
  EXPECT_STREQ(fileBaseName("name"), "name");
}

TEST_F(FileName, FolderTest) {
  writeFile(dir / "file", "");
  // An empty path counts as a folder, and a real folder does with or without its trailing "/".
  EXPECT_EQ(fileIsDir(""), 1);
  EXPECT_EQ(fileIsDir(dir.path.c_str()), 1);
  EXPECT_EQ(fileIsDir(dir.path.substr(0, dir.path.size() - 1).c_str()), 1);
  EXPECT_EQ(fileIsDir((dir / "file").c_str()), 0);
  EXPECT_EQ(fileIsDir((dir / "none").c_str()), 0);
  EXPECT_EQ(fileIsDir(std::string(261, 'a').c_str()), 0);
  EXPECT_EQ(fileIsDir("/"), 1);
}

TEST_F(FileName, ProgramFoldersUnderTheInstallPathList) {
  std::string a = dir / "a", b = dir / "b";
  // Parents are listed before their subfolders, because mkdir creates one level at a time.
  for (const char* sub : {"a", "b", "b/resource", "b/resource/fonts", "a/zqsysde", "a/zqsysde/tutorial"})
    mkdir((dir / sub).c_str(), 0777);
  writeFile(b + "/resource/kp_res.qrf", "res");
  // One entry has no trailing "/" and the other has one; the paths expected below contain a single
  // separator either way.
  std::string list = a + ";" + b + "/";
  sysInstallPath = list.c_str();
  std::strcpy(sysLanguage, "de");

  char path[FILE_PATH_MAX] = "x/";
  // The return value points at the end of the extended path, so stepping back the 14 characters of
  // "resource/fonts" reaches the part that was added.
  EXPECT_STREQ(fileSysSubdir(path, 8) - 14, "resource/fonts");
  std::strcpy(path, "x/");
  // 8198 is 0x2000 + 6. The 0x2000 part selects the folder "zqsys" plus the language, here
  // "zqsysde", and 6 selects "tutorial" inside it.
  fileSysSubdir(path, 8198);
  EXPECT_STREQ(path, "x/zqsysde/tutorial");
  std::strcpy(path, "x/");
  fileSysSubdir(path, 0x2000);
  EXPECT_STREQ(path, "x/zqsysde");

  ASSERT_NE(fileSysDir(2), nullptr);
  // Folder "a" comes first in the list but has no "resource", so the search moves on to "b".
  EXPECT_EQ(std::string(fileSysDir(2)), b + "/resource");
  EXPECT_EQ(std::string(fileSysDir(8198)), a + "/zqsysde/tutorial");
  EXPECT_EQ(fileSysDir(4), nullptr);

  FileRec f;
  // Adding 0x1000 to the folder number makes fileBuildName look under the install path list
  // instead of in fileFolderTable.
  ASSERT_NE(fileBuildName("kp_res.qrf", 0x1002, nullptr, &f), nullptr);
  EXPECT_EQ(std::string(f.path), b + "/resource/kp_res.qrf");
  EXPECT_EQ(fileBuildName("x.dic", 0x1004, nullptr, &f), nullptr);  // no dicts folder

  // The name is given in capitals and still reaches "kp_res.qrf" on disk.
  EXPECT_EQ(fileOpenSys("KP_RES", &f, 0x1002, "qrf", FM_READ), 1);
  // Zeroed, and one byte longer than the read, so the three bytes can be compared as a string.
  char data[4] = "";
  EXPECT_EQ(fileRead(3, data, &f), 1);
  EXPECT_STREQ(data, "res");
  fileClose(&f);
  EXPECT_EQ(fileFindSys("kp_res.qrf", &f, 2, nullptr), 1);
  EXPECT_EQ(fileFindSys("none", &f, 2, nullptr), 0);
  char folder[FILE_DIR_MAX];
  // Hands back the folder alone, here for folder number 8, with no name and no trailing "/".
  EXPECT_EQ(fileSearchSys(folder, &f, 8, nullptr, 0, 3), 1);
  EXPECT_EQ(std::string(folder), b + "/resource/fonts");
}

TEST_F(FileName, OpenSearchLooksHereThenInTheDefaultFolderThenTheSystemFolder) {
  mkdir((dir / "def").c_str(), 0777);
  mkdir((dir / "inst").c_str(), 0777);
  // SetUp leaves the language blank, so the system folder is plain "zqsys" here.
  mkdir((dir / "inst/zqsys").c_str(), 0777);
  writeFile(dir / "def/prefs.def", "d");
  writeFile(dir / "inst/zqsys/only.def", "s");
  std::string list = dir / "inst";
  sysInstallPath = list.c_str();
  // Entry 4 is the default folder that fileOpenSearch tries before the system folder. Each file
  // exists in just one place, so the path shows which step found it.
  std::strcpy(fileFolderTable[4], (dir / "def/").c_str());
  FileRec f;
  EXPECT_EQ(fileOpenSearch("prefs", "def", &f), 1);
  EXPECT_EQ(std::string(f.path), dir / "def/prefs.def");
  EXPECT_EQ(fileOpenSearch("only", "def", &f), 1);
  EXPECT_EQ(std::string(f.path), dir / "inst/zqsys/only.def");
  EXPECT_EQ(fileOpenSearch("absent", "def", &f), 0);
}

TEST_F(FileName, NewRecordsAreZeroed) {
  FileRec* f = fileNew();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fileStatus, 0);
  EXPECT_EQ(f->flags, 0);
  EXPECT_EQ(f->path[0], 0);
  // The record from fileNew belongs to the caller. memFree takes the address of the pointer, not
  // the pointer itself.
  memFree(&f);
}

// One file under several names is one file: another spelling of its folders,
// a link, another letter case when only one file answers to it. Two files
// whose names differ only in case are two; a name of no file is only itself.
TEST_F(FileName, SameFileIsDecidedByTheFileNotTheName) {
  writeFile(dir / "own.doc", "mine");
  writeFile(dir / "other.doc", "theirs");
  writeFile(dir / "pair.doc", "lower");
  // Needs a file system that tells letter case apart; otherwise this would overwrite "pair.doc"
  // and there would be no second file.
  writeFile(dir / "PAIR.doc", "upper");
  ASSERT_EQ(link((dir / "own.doc").c_str(), (dir / "hard.doc").c_str()), 0);
  // The link points back at the scratch folder itself, so "alias/own.doc" reaches the same file by
  // another route.
  ASSERT_EQ(symlink(dir.path.c_str(), (dir / "alias").c_str()), 0);
  const std::string own = dir / "own.doc";
  std::string folder = dir.path;
  // Drops the trailing "/" so that each row below controls its own separators; "//own.doc" then
  // has exactly two.
  if (folder.back() == '/') folder.pop_back();
  struct Case {
    std::string a, b;
    int same;
  } cases[] = {
      {own, own, 1},
      {own, folder + "/./own.doc", 1},
      {own, folder + "//own.doc", 1},
      {own, folder + "/alias/own.doc", 1},
      {own, dir / "hard.doc", 1},
      {own, dir / "OWN.doc", 1},       // found without regard to case: the same file
      {own, folder + "\\own.doc", 1},  // a stored name's "\"
      {own, dir / "other.doc", 0},
      {dir / "pair.doc", dir / "PAIR.doc", 0},
      {own, dir / "none.doc", 0},
      {dir / "none.doc", dir / "none.doc", 1},
      {dir / "none.doc", dir / "NONE.doc", 0},
      {own, "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(fileSameFile(c.a.c_str(), c.b.c_str()), c.same) << c.a << " | " << c.b;
}
