// Sharing classes between two opens of one file (each open is its own open
// file description, so they conflict exactly as two programs would), the lock
// state machine, and the file copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "../common/test_clock.h"
#include "core/file.h"
#include "file_support.h"

namespace {
int askCount, cancelNow, waitBegins, waitEnds;
int askNo(int, int, const char*, int) {
  ++askCount;
  return 0;
}
int shortWait(int word) { return word == 0 ? 5 : word == 3 ? 1 : 0; }  // hundredths
int cancelKey() { return cancelNow; }
void waitBegin() { ++waitBegins; }
void waitEnd() { ++waitEnds; }
}  // namespace

class FileShare : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    ndvInstall();
    askCount = cancelNow = waitBegins = waitEnds = 0;
    fileUp.askRetry = askNo;
    fileUp.setting = shortWait;
    fileUp.cancelKey = cancelKey;
    fileUp.lockWaitBegin = waitBegin;
    fileUp.lockWaitEnd = waitEnd;
    writeFile(dir / "doc", "contents");
  }
};

TEST_F(FileShare, InstallSwitchesSharedModeOn) {
  EXPECT_EQ(ndvActive(), 1);
  EXPECT_EQ(ndvAvailable(), 1);
  FileRec f;
  EXPECT_EQ(fileHooks.sharedCheck(&f), 1);
  EXPECT_EQ(fileHooks.close, ndvCloseHook);
}

TEST_F(FileShare, OpensByClassAgainstAnOpenFile) {
  struct {
    unsigned first, second;
    bool allowed;
  } cases[] = {
      {FM_READ, FM_READ, true},
      {FM_READ, FM_READ_SHARED, true},
      {FM_READ_SHARED, FM_RW_EXCL, true},  // a fully shared reader holds nothing
      {FM_RW_SHARED, FM_RW_SHARED, true},
      {FM_READ, FM_RW_EXCL, false},
      {FM_RW_EXCL, FM_READ, false},
      {FM_RW_EXCL, FM_RW_EXCL2, false},
      {FM_READ, FM_RW_READERS, false},  // wants the lock, waits, gives up
      {FM_RW_READERS, FM_READ, true},   // an editor lets others read
      {FM_RW_READERS, FM_RW_READERS, false},
  };
  for (const auto& c : cases) {
    FileRec a = open("doc", c.first);
    ASSERT_TRUE(a.flags & FILE_OPEN) << std::hex << c.first;
    FileRec b = open("doc", c.second);
    EXPECT_EQ((b.flags & FILE_OPEN) != 0, c.allowed) << std::hex << c.first << " then " << c.second;
    if (!c.allowed) {
      EXPECT_TRUE(fileStatus == fileSysStatus(FILE_SYS_SHARING) || fileStatus == FST_LOCK) << fileStatus;
      EXPECT_EQ(b.handle, -1);
    }
    fileClose(&b);
    fileClose(&a);
  }
  EXPECT_EQ(readFile(dir / "doc"), "contents");
}

TEST_F(FileShare, RefusedOpenIsASharingViolationOfferedForRetry) {
  FileRec a = open("doc", FM_RW_EXCL);
  FileRec b = open("doc", FM_READ);
  EXPECT_EQ(fileStatus, fileSysStatus(FILE_SYS_SHARING));
  EXPECT_EQ(askCount, 1);  // asked once, answered no
  EXPECT_FALSE(b.flags & FILE_OPEN);
  fileClose(&a);  // closing gives the lock up
  b = open("doc", FM_READ);
  EXPECT_TRUE(b.flags & FILE_OPEN);
  fileClose(&b);
}

TEST_F(FileShare, CreateNeverEmptiesAFileSomeoneHolds) {
  FileRec a = open("doc", FM_READ);
  FileRec b;
  fileBuildName((dir / "doc").c_str(), 3, nullptr, &b);
  EXPECT_EQ(fileCreate(&b), 0);
  EXPECT_EQ(readFile(dir / "doc"), "contents");
  fileClose(&a);
  EXPECT_NE(fileCreate(&b), 0);
  EXPECT_EQ(readFile(dir / "doc"), "");
  fileClose(&b);
}

TEST_F(FileShare, LockStatesFollowTheOpenMode) {
  FileRec r = open("doc", FM_READ);
  EXPECT_EQ(r.flags & (FILE_LOCK_HELD | FILE_LOCK_SUSPENDED), FILE_LOCK_SUSPENDED);
  fileClose(&r);
  FileRec x = open("doc", FM_RW_EXCL);
  EXPECT_EQ(x.flags & (FILE_LOCK_HELD | FILE_LOCK_SUSPENDED), FILE_LOCK_HELD);
  fileClose(&x);
  EXPECT_EQ(x.flags & (FILE_LOCK_HELD | FILE_LOCK_SUSPENDED), 0);

  // An editor: suspended after the open, held while saving, then suspended again.
  FileRec e = open("doc", FM_RW_READERS);
  EXPECT_EQ(e.flags & (FILE_LOCK_HELD | FILE_LOCK_SUSPENDED), FILE_LOCK_SUSPENDED);
  EXPECT_NE(fileLock(&e, 1, 0), 0);
  EXPECT_EQ(e.flags & (FILE_LOCK_HELD | FILE_LOCK_SUSPENDED), FILE_LOCK_HELD | FILE_LOCK_SUSPENDED);
  FileRec reader = open("doc", FM_READ);
  EXPECT_FALSE(reader.flags & FILE_OPEN);  // not while the editor writes
  EXPECT_EQ(fileUnlock(&e), 1);
  EXPECT_EQ(e.flags & (FILE_LOCK_HELD | FILE_LOCK_SUSPENDED), FILE_LOCK_SUSPENDED);
  reader = open("doc", FM_READ);
  EXPECT_TRUE(reader.flags & FILE_OPEN);
  EXPECT_EQ(fileLock(&e, 1, 0), 0);  // now a reader holds it: no wait, status 8
  EXPECT_EQ(fileStatus, FST_LOCK);
  EXPECT_EQ(waitBegins, 0);
  EXPECT_EQ(fileUnlock(&e), 1);  // suspended only: cleared
  EXPECT_EQ(e.flags & (FILE_LOCK_HELD | FILE_LOCK_SUSPENDED), 0);
  EXPECT_EQ(fileUnlock(&e), 0);
  fileClose(&reader);
  fileClose(&e);
}

TEST_F(FileShare, LockWaitShowsItselfAndEndsAtTimeOutOrCancel) {
  FileRec reader = open("doc", FM_READ);
  FileRec e = open("doc", FM_RW_SHARED);
  ASSERT_TRUE(e.flags & FILE_OPEN);
  EXPECT_EQ(fileLock(&e, 1, 1), 0);
  EXPECT_EQ(fileStatus, FST_LOCK);
  EXPECT_EQ(waitBegins, 1);
  EXPECT_EQ(waitEnds, 1);
  cancelNow = 1;
  fileUp.setting = [](int) { return 100000; };  // only the cancel key ends this wait
  EXPECT_EQ(fileLock(&e, 1, 1), 0);
  EXPECT_EQ(fileStatus, FST_LOCK);
  EXPECT_EQ(waitEnds, 2);
  fileClose(&reader);
  cancelNow = 0;
  fileStatus = 1234;  // a successful take keeps the status it found
  EXPECT_NE(fileLock(&e, 1, 1), 0);
  EXPECT_EQ(fileStatus, 1234);
  fileClose(&e);
}

TEST_F(FileShare, OutsideSharedModeNothingIsLocked) {
  fileHooksReset();
  multiUserMode = 0;
  FileRec a = open("doc", FM_RW_EXCL);
  FileRec b = open("doc", FM_RW_EXCL);
  EXPECT_TRUE(a.flags & FILE_OPEN);
  EXPECT_TRUE(b.flags & FILE_OPEN);
  EXPECT_EQ(fileLock(&a, 1, 0), 0);
  EXPECT_EQ(a.flags & (FILE_LOCK_HELD | FILE_LOCK_SUSPENDED), 0);
  fileClose(&a);
  fileClose(&b);
}

class FileCopy : public FileShare {
 protected:
  std::string copy(const std::string& source, int stop, FileRec* target = nullptr) {
    writeFile(dir / "src", source);
    FileRec s = open("src", FM_READ);
    FileRec t;
    if (!target) {
      fileBuildName((dir / "dst").c_str(), 3, nullptr, &t);
      target = &t;
    }
    EXPECT_EQ(ndvCopyFile(&s, target, stop), 1);
    EXPECT_TRUE(target->flags & FILE_OPEN);  // both stay open
    if (stop && source.find('\x1A') != std::string::npos) {
      EXPECT_EQ(fileTell(&s), static_cast<long>(source.find('\x1A')));  // on the mark
    }
    fileClose(&s);
    fileClose(target);
    return readFile(target->path);
  }
};

TEST_F(FileCopy, CopiesWholeFilesOrUpToTheEndOfTextMark) {
  std::string big(10000, 'b');
  big[7000] = 'X';
  EXPECT_EQ(copy(big, 0), big);  // more than one block
  EXPECT_EQ(copy("", 0), "");
  EXPECT_EQ(copy("text\x1Atail", 1), "text");
  EXPECT_EQ(copy("text\x1Atail", 0), "text\x1Atail");
  std::string late(8000, 'c');
  late[6500] = '\x1A';  // the mark in the second block
  EXPECT_EQ(copy(late, 1), late.substr(0, 6500));
}

TEST_F(FileCopy, AnOpenTargetIsEmptiedFirst) {
  writeFile(dir / "dst", "old contents that are longer");
  FileRec t = open("dst", FM_RW_EXCL);
  ASSERT_TRUE(t.flags & FILE_OPEN);
  EXPECT_EQ(copy("new", 0, &t), "new");
}

TEST_F(FileCopy, ATargetThatCannotBeCreatedFails) {
  writeFile(dir / "src", "x");
  FileRec s = open("src", FM_READ);
  FileRec t;
  fileBuildName((dir / "no/such/folder/dst").c_str(), 3, nullptr, &t);
  EXPECT_EQ(ndvCopyFile(&s, &t, 0), 0);
  fileClose(&s);
}

// A lock another program holds: the wait for it runs on the program's clock
// and gives up after the lock time-out of the settings (500 hundredths),
// retrying every pause (50 hundredths); on the test clock no real time passes.
TEST_F(FileShare, AWaitForAChildsLockEndsAfterTheTimeOut) {
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  std::string path = dir / "doc";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other program: a reader's lock on the whole file, held until told.
    int fd = ::open(path.c_str(), O_RDONLY);
    struct flock fl{};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    char c = fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(done[0], &c, 1) != 1) _exit(3);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  fileUp.setting = [](int word) { return word == 0 ? 500 : word == 3 ? 50 : 0; };  // the settings' defaults
  {
    TestClock clock;
    FileRec e = open("doc", FM_RW_SHARED);
    ASSERT_TRUE(e.flags & FILE_OPEN);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(fileLock(&e, 1, 1), 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(fileStatus, FST_LOCK);
    EXPECT_GE(TestClock::nowMs, 5000u);
    EXPECT_LT(TestClock::nowMs, 5500u);
    EXPECT_LT(ms, 1000);
    fileClose(&e);
  }
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}
