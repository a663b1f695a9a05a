// The remote start: a folder with its own start procedure makes it the start
// procedure, names the shell's menu file and hands the folder to the
// procedure language; a folder without one changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "../common/scratch.h"
#include "core/file.h"
#include "core/mem.h"
#include "supervisor/fti.h"

namespace {

std::string remoteSeen;
void remoteVar(const char* folder) { remoteSeen = folder; }

TEST(FtiRemote, AFolderWithItsStartProcedureStartsIt) {
  Scratch dir;
  put(dir / "start.rf3", "x");
  ftiReset();
  ftiUp.remoteStartVar = remoteVar;
  remoteSeen.clear();
  char menu[FTI_FOLDER_MAX + 1] = "";
  int flags = 0;
  ftiRemoteStart(dir.path.c_str(), menu, &flags);
  ASSERT_NE(sysStartProcFile, nullptr);
  EXPECT_EQ(std::string(sysStartProcFile), dir / "start.rf3");
  EXPECT_EQ(remoteSeen, dir.path);
  EXPECT_NE(std::string(menu).find("/shell/korve.rcm"), std::string::npos) << menu;
  EXPECT_EQ(flags, FTI_READ_MENU);

  // Without a start procedure here or among the program's files: nothing.
  Scratch empty;
  ftiReset();
  remoteSeen.clear();
  menu[0] = '\0';
  flags = 0;
  ftiRemoteStart(empty.path.c_str(), menu, &flags);
  EXPECT_EQ(sysStartProcFile, nullptr);
  EXPECT_EQ(remoteSeen, "");
  EXPECT_EQ(flags, 0);
  ftiUpcallsReset();
  ftiReset();
}

// Option D names the definition and data folders; the file services get them.
TEST(FtiRemote, FoldersOfTheOptionsReachTheFileServices) {
  Scratch dir;
  ftiReset();
  std::string arg = "-D" + dir.path;
  char* argv[] = {const_cast<char*>("korvelune"), arg.data()};
  ASSERT_EQ(ftiOptions(2, argv), 0);
  ftiFoldersPublish();
  for (int i : {0, 2, 5, 6}) EXPECT_EQ(std::string(fileFolderTable[i]), std::string(sysFolders[i])) << i;
  EXPECT_EQ(std::string(fileFolderTable[0]).rfind(dir.path.substr(0, dir.path.size() - 1), 0), 0u) << fileFolderTable[0];
  EXPECT_EQ(fileFolderTable[8][0], '\0');  // no folder given: empty
  ftiReset();
  ftiFoldersPublish();
  EXPECT_EQ(fileFolderTable[0][0], '\0');
}

// The folder choices by name: 0 the data folder option D set, 3 the name as
// typed, 4 the home folder, a program folder by number; a typed folder wins.
TEST(FtiRemote, FolderChoicesBuildTheNamesOfTheirFolders) {
  Scratch data, home;
  ftiReset();
  std::string arg = "-D" + data.path;
  char* argv[] = {const_cast<char*>("korvelune"), arg.data()};
  ASSERT_EQ(ftiOptions(2, argv), 0);
  char folder[FTI_FOLDER_MAX + 2];
  ASSERT_EQ(ftiCheckFolder(home.path.c_str(), folder), 1);
  sysFolders[4] = memStrDup(folder);  // as start-up takes it from HOME
  ftiFoldersPublish();
  const char* saved = sysInstallPath;
  sysInstallPath = KORVE_BUILD_ROOT;
  struct Case {
    const char* name;
    int folder;
    std::string path;
  } cases[] = {
      {"notes.txt", FOLDER_DATA, std::string(sysFolders[0]) + "notes.txt"},
      {"notes.txt", FOLDER_AS_TYPED, "notes.txt"},
      {"notes.txt", FOLDER_HOME, std::string(sysFolders[4]) + "notes.txt"},
      {"/elsewhere/notes.txt", FOLDER_HOME, "/elsewhere/notes.txt"},
      {"kp_res.qrf", FOLDER_PROGRAM | 2, std::string(KORVE_BUILD_ROOT) + "/resource/kp_res.qrf"},
      {"notes.txt", 12, "notes.txt"},
  };
  for (const Case& c : cases) {
    FileRec rec{};
    ASSERT_NE(fileBuildName(c.name, c.folder, nullptr, &rec), nullptr) << c.folder;
    EXPECT_EQ(std::string(rec.path), c.path) << c.folder;
  }
  sysInstallPath = saved;
  ftiReset();
  ftiFoldersPublish();
}

}  // namespace
