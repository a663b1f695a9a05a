// Folder listings, names, the checked descriptor calls and their statuses,
// temporary files, the disk and lock queries, and the shell escape.
#include "platform/dirs.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/sys.h"

#include "../common/scratch.h"

namespace {


// One message as a hook received it. The text is copied, so it outlives the caller's buffer, and a
// null text is kept as an empty string.
struct Shown {
  int number;
  std::string arg;
};
// Both message hooks add to this one list, so a size of 1 means one message in total, whichever
// side raised it.
std::vector<Shown> shown;
void fileMessage(int number, int, const char* arg) { shown.push_back({number, arg ? arg : ""}); }
void dirsMessage(int number, const char* arg) { shown.push_back({number, arg ? arg : ""}); }

int screenCalls;
// Stands in for leaving the screen and counts the call. The result 1 says the terminal was handed
// over; leaveWithoutTerminal below is the counterpart that returns 0.
int leaveAndWait() {
  ++screenCalls;
  return 1;
}
void back() { ++screenCalls; }

// The hooks and the status variables are globals, so they are reset before each test and again
// after it. SetUp resets first and installs the recorders second; the other order would wipe them
// out.
class Dirs : public ::testing::Test {
 protected:
  Scratch dir;
  void SetUp() override {
    shown.clear();
    screenCalls = 0;
    fileUpcallsReset();
    fileUp.message = fileMessage;
    dirsHooksReset();
    dirsHooks.message = dirsMessage;
    dirsHooks.screenLeave = leaveAndWait;
    dirsHooks.screenBack = back;
    fileStatus = FST_OK;
    fileRetrySuppress = 0;
  }
  void TearDown() override {
    fileUpcallsReset();
    dirsHooksReset();
    fileStatus = FST_OK;
    fileRetrySuppress = 0;
  }
};

TEST_F(Dirs, ListsAFolderWithKindsAndSizes) {
  put(dir / "one.txt", "abc");
  std::filesystem::create_directory(dir / "Inner");
  SysDir* d = sysOpenDir(dir.path.c_str());
  ASSERT_NE(d, nullptr);
  // Directory order is not fixed, so entries are gathered by name before comparing. Comparing the
  // whole map also shows that the entries . and .. are not reported.
  std::map<std::string, std::pair<int, int>> seen;  // name: attribute, size
  while (const SysDirEntry* e = sysReadDir(d)) {
    EXPECT_EQ(e->nameLen, static_cast<int>(std::strlen(e->name)));
    EXPECT_GE(e->year, 1980);
    seen[e->name] = {e->attrib, e->size};
  }
  sysCloseDir(d);
  EXPECT_EQ(seen, (std::map<std::string, std::pair<int, int>>{{"one.txt", {0, 3}}, {"Inner", {FIND_FOLDER, 0}}}));

  // A folder that cannot be opened gives null and exactly one message, which carries the path.
  EXPECT_EQ(sysOpenDir((dir / "missing").c_str()), nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].number, 34849);
  EXPECT_EQ(shown[0].arg, dir / "missing");
}

TEST_F(Dirs, TellsFoldersFromFiles) {
  put(dir / "f.txt", "");
  std::filesystem::create_directory(dir / "sub");
  // A trailing slash still names the folder, while a missing path and a name of 300 characters are
  // neither folder nor file.
  struct {
    std::string path;
    int folder, file;
  } cases[] = {
      {dir / "sub", 1, 0},  {dir / "sub/", 1, 0},      {dir / "f.txt", 0, 1},
      {dir / "none", 0, 0}, {std::string(300, 'x'), 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sysIsFolder(c.path.c_str()), c.folder) << c.path;
    EXPECT_EQ(sysIsFile(c.path.c_str()), c.file) << c.path;
  }
}

TEST_F(Dirs, CheckedCallsLeaveTheirStatus) {
  put(dir / "data", "0123456789");
  int h = sysOpenMode((dir / "data").c_str(), 0x5000);  // read access only
  ASSERT_GE(h, 0);
  char buf[32];
  EXPECT_EQ(sysReadChecked(h, buf, 4), 4);
  EXPECT_EQ(fileStatus, FST_OK);
  // Of the 10 bytes 4 are already read, so a request for 32 gets 6. An earlier failure must not be
  // overwritten by the end-of-file status.
  fileStatus = FST_FAIL;
  EXPECT_EQ(sysReadChecked(h, buf, 32), 6);  // short: the status stays when set
  EXPECT_EQ(fileStatus, FST_FAIL);
  fileStatus = FST_OK;
  EXPECT_EQ(sysLseekChecked(h, 0, 0), 0);
  EXPECT_EQ(sysReadChecked(h, buf, 32), 10);
  // The same kind of short read, but begun with a clear status, now leaves FST_END.
  EXPECT_EQ(fileStatus, FST_END);

  fileStatus = FST_OK;
  EXPECT_EQ(sysWriteChecked(h, "x", 1), -1);  // not open for writing: a bad handle
  EXPECT_EQ(fileStatus, 3078);
  EXPECT_EQ(fileRetrySuppress, 1);
  EXPECT_EQ(sysCloseChecked(h), 0);

  FileRec f{};
  f.handle = sysOpenMode((dir / "data").c_str(), FM_RW_EXCL);
  ASSERT_GE(f.handle, 0);
  // Cutting the file to 4 bytes also leaves the position at the new end, which the seek by 0 from
  // the current position reads back.
  EXPECT_EQ(sysSetFileSize(4, &f), 1);
  EXPECT_EQ(sysLseekChecked(f.handle, 0, 1), 4);  // at the new end
  EXPECT_EQ(sysCommit(f.handle), 0);
  sysCloseChecked(f.handle);
  EXPECT_EQ(get(dir / "data"), "0123");

  EXPECT_EQ(sysRenameChecked((dir / "data").c_str(), (dir / "moved").c_str()), 0);
  EXPECT_EQ(get(dir / "moved"), "0123");
  // The first rename moved the file away, so this one fails, and the system's error number is the
  // return value itself.
  EXPECT_EQ(sysRenameChecked((dir / "data").c_str(), (dir / "again").c_str()), ENOENT);
}

TEST_F(Dirs, TemporaryFilesNeverReuseAName) {
  // Occupies the names made from the current second and the next three, so that a name taken from
  // the clock collides with an existing file even if the test runs slowly.
  unsigned now = static_cast<unsigned>(std::time(nullptr));
  for (unsigned k = 0; k < 4; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x.TMP", now + k);
    put(dir / name, "keep");
  }
  char buf[FILE_PATH_MAX];
  // The buffer works both ways: it holds the folder on entry and the full path of the new file on
  // return.
  std::snprintf(buf, sizeof buf, "%s", dir.path.c_str());
  int h = sysCreateTemp(buf, 0);
  ASSERT_GE(h, 0);
  sysCloseChecked(h);
  std::string made = buf;
  EXPECT_EQ(made.rfind(dir.path, 0), 0u);
  // The 12 added characters are eight hex digits and .TMP.
  EXPECT_EQ(made.size(), dir.path.size() + 12);
  EXPECT_EQ(get(made), "");
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    if (e.path().string() != made) kept += get(e.path().string()) == "keep";
  EXPECT_EQ(kept, 4);

  int h2 = sysCreateFile((dir / "new").c_str(), 0);
  ASSERT_GE(h2, 0);
  EXPECT_EQ(sysWriteChecked(h2, "ab", 2), 2);
  sysCloseChecked(h2);
  EXPECT_EQ(get(dir / "new"), "ab");
}

TEST_F(Dirs, SmallQueries) {
  // Set just below the wrap, so the next three handles are the largest value, then 1 with 0 left
  // out, then 2.
  sysHandleCounter = UINT32_MAX - 1;
  EXPECT_EQ(sysNextHandle(), UINT32_MAX);
  EXPECT_EQ(sysNextHandle(), 1u);  // never 0
  EXPECT_EQ(sysNextHandle(), 2u);

  // Leading blanks are skipped, either letter case counts, and reading stops at the first
  // character that is no hex digit. With no digit at all the result is 0.
  EXPECT_EQ(strScanHex("  1aF zz"), 0x1AFu);
  EXPECT_EQ(strScanHex("g1"), 0u);
  EXPECT_EQ(strScanHex("FFFFFFFF"), 0xFFFFFFFFu);

  FileRec f{};
  std::snprintf(f.path, sizeof f.path, "%sx", dir.path.c_str());
  EXPECT_EQ(sysDiskFullCheck(&f), 0);

  char cwd[FILE_PATH_MAX], want[4096];
  ASSERT_EQ(sysGetDriveDir(sysGetDrive(), cwd, sizeof cwd), 1);
  ASSERT_NE(getcwd(want, sizeof want), nullptr);
  // The folder comes back with a closing slash, except that the root, being a slash already, gets
  // no second one.
  EXPECT_EQ(std::string(cwd), std::string(want) + (std::string(want) == "/" ? "" : "/"));

  FileRegion r = {&f, 0, 0};
  EXPECT_EQ(sysLockRegion(&r), 1);
  EXPECT_EQ(sysUnlockRegion(&r), 1);
  EXPECT_EQ(sysTransBegin(), 0);
  EXPECT_EQ(sysTransCommit(7), 7);
  EXPECT_EQ(sysLockTest("any"), 0);
}

TEST_F(Dirs, AFileIsInUseWhileAnotherHolderLocksIt) {
  put(dir / "doc", "x");
  EXPECT_EQ(sysInUse((dir / "doc").c_str()), 0);
  // The lock holder is another descriptor in this same process, so the check has to see locks by
  // descriptor and not by process. Closing it drops the lock.
  int h = open((dir / "doc").c_str(), O_RDWR);
  ASSERT_GE(h, 0);
  ASSERT_EQ(ndvClassLock(h, FM_RW_EXCL), 0);
  EXPECT_EQ(sysInUse((dir / "doc").c_str()), 1);
  close(h);
  EXPECT_EQ(sysInUse((dir / "doc").c_str()), 0);
  // A file that does not exist is reported as in use.
  EXPECT_EQ(sysInUse((dir / "none").c_str()), 1);
}

TEST_F(Dirs, ANewFileTakesTheOldFilesPermissions) {
  put(dir / "old", "secret");
  chmod((dir / "old").c_str(), 0600);
  int h = sysCreateFile((dir / "new").c_str(), 0);
  ASSERT_GE(h, 0);
  // The mode is applied through the open descriptor of the new file, so it holds before the file
  // is closed.
  EXPECT_EQ(sysKeepFileMode((dir / "old").c_str(), h), 1);
  sysCloseChecked(h);
  struct stat st;
  ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode carries next to the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// ---- Shell escape ----

std::string shellText;
int shellFlag;
int flagByte() { return shellFlag; }
const char* commandText() { return shellText.c_str(); }
int notAllowed() { return 0; }
int inProcedure() { return 1; }

TEST_F(Dirs, ShellRunsTheWholeTextThroughTheShell) {
  std::string out = dir / "out";
  // The command needs a real shell: a quoted argument with a blank, a redirection and a second
  // command after the semicolon. Split at blanks, the first part would print a and b separately.
  shellText = "printf '%s|' \"a b\" c > '" + out + "'; echo done >> '" + out + "'";
  shellFlag = 1;
  dirsHooks.paramByte = flagByte;
  dirsHooks.paramText = commandText;
  ASSERT_EQ(sysShellEscape(), 1);
  EXPECT_EQ(get(out), "a b|c|done\n");
  EXPECT_EQ(screenCalls, 2);  // the screen went and came back
  EXPECT_TRUE(shown.empty());
}

TEST_F(Dirs, ShellRefusesAnOverlongCommandInsteadOfCuttingIt) {
  std::string mark = dir / "ran";
  // The text ends in a # so that the padding is a shell comment. A command cut to the limit would
  // still create the file, and its absence therefore proves that nothing ran.
  std::string head = "touch '" + mark + "' #";
  std::string exact = head + std::string(SHELL_TEXT_MAX - head.size(), 'x');
  std::string over = exact + "x";
  ASSERT_EQ(sysShellRun(over.c_str()), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].number, SHELL_MSG_TOO_LONG);
  // The length is checked before the screen is given up, so a refusal does not disturb the
  // display.
  EXPECT_EQ(screenCalls, 0);
  EXPECT_FALSE(exists(mark));

  ASSERT_EQ(sysShellRun(exact.c_str()), 1);  // at the limit it runs
  EXPECT_TRUE(exists(mark));
}

TEST_F(Dirs, ShellOffIsRefusedOutsideProcedures) {
  std::string mark = dir / "ran";
  std::string cmd = "touch '" + mark + "'";
  dirsHooks.shellAllowed = notAllowed;
  EXPECT_EQ(sysShellRun(cmd.c_str()), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].number, SHELL_MSG_NOT_ALLOWED);
  EXPECT_FALSE(exists(mark));

  // A running procedure overrides the ban, though shellAllowed still answers 0.
  dirsHooks.procRunning = inProcedure;
  EXPECT_EQ(sysShellRun(cmd.c_str()), 1);
  EXPECT_TRUE(exists(mark));
}

// A shell of its own runs only where the terminal is handed over to it.
int leaveWithoutTerminal() {
  ++screenCalls;
  return 0;
}
// Region locks are open-file-description locks: the same record relocks and
// unlocks freely, another descriptor of the file is another user.
TEST_F(Dirs, RegionLocksConflictBetweenDescriptors) {
  put(dir / "locked", std::string(64, 'x'));
  // Each call opens the file anew, so each record has its own descriptor and acts as a separate
  // user of the same file.
  auto openRec = [&](unsigned mode) {
    FileRec f{};
    std::snprintf(f.path, sizeof f.path, "%s", (dir / "locked").c_str());
    f.mode = static_cast<uint16_t>(mode);
    f.handle = sysOpenMode(f.path, mode);
    f.flags = FILE_OPEN;
    return f;
  };
  FileRec mine = openRec(FM_RW_SHARED), theirs = openRec(FM_RW_SHARED);
  FileRec reader1 = openRec(FM_READ), reader2 = openRec(FM_READ);
  ASSERT_GE(mine.handle, 0);
  ASSERT_GE(theirs.handle, 0);

  multiUserMode = 1;
  // a covers bytes 10 to 14, so b on byte 14 collides with it. c has length 0, which means from
  // byte 15 on without an end, and d repeats a for the same holder.
  FileRegion a = {&mine, 10, 5}, b = {&theirs, 14, 1}, c = {&theirs, 15, 0}, d = {&mine, 10, 5};
  EXPECT_EQ(sysLockRegion(&a), 1);
  EXPECT_EQ(sysLockRegion(&d), 1);  // the same holder again
  fileStatus = FST_OK;
  EXPECT_EQ(sysLockRegion(&b), 0);
  EXPECT_EQ(fileStatus, FST_LOCK);
  EXPECT_EQ(sysLockRegion(&c), 1);  // from 15 to the end: outside [10, 15)
  FileRegion tail = {&mine, 1000, 1};
  EXPECT_EQ(sysLockRegion(&tail), 0);  // theirs holds from 15 to past the file's end
  EXPECT_EQ(sysUnlockRegion(&c), 1);
  // One unlock is enough although the range was locked twice, as b can be locked right after it.
  // Locks on a descriptor do not count.
  EXPECT_EQ(sysUnlockRegion(&a), 1);
  EXPECT_EQ(sysLockRegion(&b), 1);

  // Read-only descriptors take read locks, which do not exclude each other.
  FileRegion r1 = {&reader1, 40, 4}, r2 = {&reader2, 40, 4};
  EXPECT_EQ(sysLockRegion(&r1), 1);
  EXPECT_EQ(sysLockRegion(&r2), 1);
  FileRegion w = {&mine, 40, 1};
  // The writable descriptor asks for an exclusive lock, which the two read locks on byte 40 keep
  // out.
  EXPECT_EQ(sysLockRegion(&w), 0);

  // Outside multi-user mode, for a file without locks and for a closed file.
  multiUserMode = 0;
  // Byte 14 is still held by theirs through b. The call succeeds because no lock is asked for
  // outside multi-user mode.
  FileRegion again = {&mine, 14, 1};
  EXPECT_EQ(sysLockRegion(&again), 1);
  multiUserMode = 1;
  theirs.flags |= FILE_NO_LOCKS;
  // Both readers still hold byte 40, so success here shows that the flag skips the locking.
  FileRegion noLocks = {&theirs, 40, 1};
  EXPECT_EQ(sysLockRegion(&noLocks), 1);
  FileRec closed{};
  closed.handle = -1;
  FileRegion none = {&closed, 0, 1};
  EXPECT_EQ(sysLockRegion(&none), 0);
  // The fixture does not reset this global, so the test puts it back itself.
  multiUserMode = 0;
  for (FileRec* f : {&mine, &theirs, &reader1, &reader2}) sysCloseChecked(f->handle);
}

TEST_F(Dirs, APlainShellNeedsTheTerminal) {
  dirsHooks.screenLeave = leaveWithoutTerminal;
  // A null command asks for an interactive shell. Without the terminal it is refused with a
  // message, and the screen is restored even so.
  EXPECT_EQ(sysShellRun(nullptr), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].number, SHELL_MSG_CANNOT_RUN);
  EXPECT_EQ(screenCalls, 2);  // the screen came back
}

}  // namespace
