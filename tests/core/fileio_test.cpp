// Open, transfers, members of the resource libraries, the retry question,
// renames, temporary files and file information.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "file_support.h"

namespace {
// Exercises the file services on real files in a scratch folder and on members of hand-made
// resource libraries. The services report back through the fileUp upcalls, so stubs record each
// retry question and message number in file-scope vectors that the tests then inspect. Most checks
// come in pairs: the call's return value, then the globals fileStatus and fileCount it left
// behind, which must be read before the next call changes them. FileIo installs the stubs, and
// FileMember adds two open libraries on top.
struct Asked {
  int reason, op, kind;
  std::string name;
};
std::vector<Asked> asked;
// The answer handed back to every retry question. SetUp makes it 0, so a question is declined
// unless a test sets it to 1.
int replyYes;
int askRetry(int reason, int op, const char* name, int kind) {
  asked.push_back({reason, op, kind, name});
  return replyYes;
}
std::vector<int> shown;
void showMessage(int number, int, const char*) { shown.push_back(number); }
const char* lfOnly() { return "\n"; }
}  // namespace

class FileIo : public FileTest {
 protected:
  // The base fixture runs first and the stubs go in after it. The vectors live at file scope and
  // keep their contents from one test to the next, so they are emptied here; otherwise the checks
  // that nothing was asked would see an earlier test's questions.
  void SetUp() override {
    FileTest::SetUp();
    asked.clear();
    shown.clear();
    replyYes = 0;
    fileUp.askRetry = askRetry;
    fileUp.message = showMessage;
  }
};

TEST_F(FileIo, MissingFileFailsWithStatus3AndNoQuestion) {
  FileRec f = open("absent.txt", FM_READ);
  EXPECT_EQ(fileStatus, FST_FAIL);
  EXPECT_EQ(f.handle, -1);
  EXPECT_FALSE(f.flags & FILE_OPEN);
  EXPECT_TRUE(asked.empty());
}

TEST_F(FileIo, WriteReadBackAndShortReads) {
  FileRec f;
  fileBuildName((dir / "data.bin").c_str(), 3, nullptr, &f);
  ASSERT_EQ(fileCreate(&f), 1);
  EXPECT_EQ(f.mode, FM_RW_EXCL);
  // A write of zero bytes succeeds on an ordinary file; a library member refuses even that.
  EXPECT_EQ(fileWrite(0, "", &f), 1);
  EXPECT_EQ(fileWrite(5, "hello", &f), 1);
  EXPECT_EQ(fileCount, 5);
  // -2 is 0xFFFE as a 16-bit value and is stored low byte first, as the FE FF checked below.
  EXPECT_EQ(fileWrite16(-2, &f), 1);
  EXPECT_EQ(fileWriteLine("ab", &f), 1);
  // The line above was written before this hook was set and ends in CR LF; from here on a line
  // ends in LF alone.
  fileUp.lineEnd = lfOnly;
  EXPECT_EQ(fileWriteLine("c", &f), 1);
  // 5 for "hello", 2 for the 16-bit value, 4 for "ab" with CR LF and 2 for "c" with LF make 13.
  EXPECT_EQ(fileTell(&f), 13);
  EXPECT_EQ(fileSeekEnd(&f), 13);
  EXPECT_EQ(fileWriteAt(1, 1, "E", &f), 1);
  char buf[32] = "";
  // Unlike filePread, this moves the position: it ends at 5, so the next read starts there and
  // finds 13 - 5 = 8 of the 20 bytes asked for.
  EXPECT_EQ(fileReadAt(0, 5, buf, &f), 1);
  EXPECT_EQ(std::string(buf, 5), "hEllo");
  EXPECT_EQ(fileRead(20, buf, &f), 0);  // a short read: status 1, the bytes are there
  EXPECT_EQ(fileStatus, FST_END);
  EXPECT_EQ(fileCount, 8);
  // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
  // and the "a" and "b" would become part of it.
  EXPECT_EQ(std::string(buf, 8), std::string("\xFE\xFF" "ab\r\nc\n", 8));
  EXPECT_EQ(fileCommit(&f), 1);
  EXPECT_EQ(fileClose(&f), 1);
  EXPECT_EQ(fileClose(&f), 1);  // closing again is harmless
  EXPECT_EQ(fileClose(nullptr), 1);
  EXPECT_EQ(readFile(dir / "data.bin").size(), 13u);
}

TEST_F(FileIo, PositionalTransfersLeaveThePositionAlone) {
  FileRec f;
  fileBuildName((dir / "pos.bin").c_str(), 3, nullptr, &f);
  ASSERT_EQ(fileCreate(&f), 1);
  ASSERT_EQ(fileWrite(6, "abcdef", &f), 1);
  ASSERT_EQ(fileSeek(2, &f), 1);
  // The file holds 6 bytes, so a write at 10 leaves offsets 6 to 9 as the hole and makes the file
  // 13 bytes long.
  EXPECT_EQ(filePwrite(10, 3, "xyz", &f), 1);  // past the end: a hole of zeros before it
  EXPECT_EQ(fileTell(&f), 2);
  char buf[16] = "";
  EXPECT_EQ(filePread(4, 9, buf, &f), 1);
  // From offset 4: "ef", four zeros, then "xyz", 9 bytes in all. The length is given explicitly
  // because the string would otherwise end at the first zero.
  EXPECT_EQ(std::string(buf, 9), std::string("ef\0\0\0\0xyz", 9));
  EXPECT_EQ(fileTell(&f), 2);
  // Offset 12 holds the last of the 13 bytes, so one of the four arrives.
  EXPECT_EQ(filePread(12, 4, buf, &f), 0);  // a short read: status 1, the bytes there
  EXPECT_EQ(fileStatus, FST_END);
  EXPECT_EQ(fileCount, 1);
  EXPECT_EQ(filePread(-1, 4, buf, &f), 0);
  EXPECT_EQ(fileStatus, FST_FAIL);
  // The sequential read continues from the seek to 2, which shows that none of the positional
  // calls, failed ones included, moved the position.
  EXPECT_EQ(fileRead(2, buf, &f), 1);
  EXPECT_EQ(std::string(buf, 2), "cd");
  EXPECT_EQ(fileClose(&f), 1);
}

TEST_F(FileIo, ReadOnlyOpenRefusesWritesAsABadHandle) {
  writeFile(dir / "ro.txt", "abc");
  FileRec f = open("ro.txt", FM_READ);
  ASSERT_TRUE(f.flags & FILE_OPEN);
  EXPECT_EQ(fileWrite(1, "x", &f), 0);
  // A refused transfer sets the count to -1, which tells it apart from a short one, where the
  // count is the number of bytes moved.
  EXPECT_EQ(fileCount, -1);
  EXPECT_EQ(fileStatus, fileSysStatus(12));  // a bad handle, never asked about
  EXPECT_TRUE(asked.empty());
  fileClose(&f);
  EXPECT_EQ(readFile(dir / "ro.txt"), "abc");
}

TEST_F(FileIo, OpenExtTriesEachAlternative) {
  writeFile(dir / "memo.txt", "t");
  FileRec f;
  // The alternatives are packed three characters each, so "doctxt" means .doc, then .txt. The
  // result is compared with 0 only, because a hit on a later alternative need not return 1.
  EXPECT_NE(fileOpenExt((dir / "memo").c_str(), 3, "doctxt", &f, FM_READ), 0);
  EXPECT_EQ(std::string(f.path), dir / "memo.txt");
  EXPECT_TRUE(f.flags & FILE_OPEN);
  fileClose(&f);
  EXPECT_EQ(fileOpenExt((dir / "none").c_str(), 3, "doctxt", &f, FM_READ), 0);
}

class FileMember : public FileIo {
 protected:
  // Kept in the fixture, not in SetUp, because libServe is given their addresses and the tests
  // read members through them.
  FileRec lib0{}, lib1{};
  void SetUp() override {
    FileIo::SetUp();
    // The entries are chosen for the lookups: "Report.DSC" is in mixed case and comes second in
    // its type, and "modem.cdv" is filed under a type that does not match its extension.
    writeFile(dir / "resource.lrl",
              makeLibrary({{8, "other.dsc", "zz"}, {8, "Report.DSC", std::string(60, 'r')}, {7, "modem.cdv", "m"}}));
    writeFile(dir / "resource.srl", makeLibrary({{1, "screen.sdv", "SCREEN"}}));
    lib0 = open("resource.lrl", FM_READ);
    lib1 = open("resource.srl", FM_READ);
    libServe(0, &lib0);
    libServe(1, &lib1);
  }
  // Undoes SetUp in reverse order: the libraries are closed before the base fixture restores the
  // hooks.
  void TearDown() override {
    fileClose(&lib0);
    fileClose(&lib1);
    FileIo::TearDown();
  }
};

TEST_F(FileMember, ReadsAMemberLikeASmallFile) {
  FileRec m;
  fileBuildName("report.dsc", 3, nullptr, &m);
  ASSERT_EQ(fileOpenMember(&m, 0, 0), 1);
  // Exact equality matters: a member counts as open without FILE_OPEN, since it is read through
  // the library's own record.
  EXPECT_EQ(m.flags, FILE_MEMBER);
  EXPECT_EQ(m.size, 60);
  // 10 of the 60 bytes remain after this, so the read of 100 is short and stops at 60.
  ASSERT_EQ(fileSeek(50, &m), 1);
  char buf[100];
  EXPECT_EQ(fileRead(100, buf, &m), 0);
  EXPECT_EQ(fileCount, 10);
  EXPECT_EQ(fileStatus, FST_END);
  EXPECT_EQ(fileTell(&m), 60);
  EXPECT_EQ(fileRead(100, buf, &m), 0);
  EXPECT_EQ(fileCount, 0);
  EXPECT_EQ(fileStatus, FST_END);
  // Position 60, the end, is valid but 61 is not. The refused seek leaves the position where it
  // was.
  EXPECT_EQ(fileSeek(61, &m), 0);
  EXPECT_EQ(fileStatus, FST_FAIL);
  EXPECT_EQ(fileTell(&m), 60);
  EXPECT_EQ(fileWrite(0, "", &m), 0);  // never written, not even 0 bytes
  EXPECT_EQ(fileStatus, FST_FAIL);
  EXPECT_EQ(fileClose(&m), 1);
  // The record can still be read after its close, because the library behind it stays open in the
  // fixture.
  ASSERT_EQ(fileReadAt(0, 2, buf, &m), 1);
  EXPECT_EQ(std::string(buf, 2), "rr");
}

TEST_F(FileMember, FindsByTypeInEitherLibrary) {
  FileRec m;
  fileBuildName("SCREEN.SDV", 3, nullptr, &m);
  ASSERT_EQ(fileOpenMember(&m, 0, 0), 1);
  // FILE_LIB2 records that the member came from the second library, so later reads go to the right
  // file.
  EXPECT_EQ(m.flags, FILE_MEMBER | FILE_LIB2);
  char buf[8];
  EXPECT_EQ(fileRead(6, buf, &m), 1);
  EXPECT_EQ(std::string(buf, 6), "SCREEN");

  fileBuildName("modem.xyz", 3, nullptr, &m);
  EXPECT_EQ(fileOpenMember(&m, 0, 0), 0);  // unknown extension
  fileBuildName("modem.cdv", 3, nullptr, &m);
  EXPECT_EQ(fileOpenMember(&m, 0, 0), 0);  // CDV is type 4; the member is type 7
  EXPECT_EQ(fileOpenMember(&m, 7, 0), 1);  // by number
  fileBuildName("absent.dsc", 3, nullptr, &m);
  EXPECT_EQ(fileOpenMember(&m, 0, 0), 0);
  fileBuildName("other.dsc", 3, nullptr, &m);
  EXPECT_EQ(fileOpenMember(&m, 0, 1), 1);  // keep: only checks
  // fileBuildName zeroed the record, so any flag here would mean the check had opened the member
  // after all.
  EXPECT_EQ(m.flags, 0);
}

TEST_F(FileMember, DamagedDirectoriesFindNothing) {
  std::string lib = makeLibrary({{8, "a.dsc", "1"}, {8, "b.dsc", "2"}});
  struct {
    const char* what;
    // Byte offset of the damaged field. Type slots start at 8 and take 16 bytes each, so type 8
    // has its slot at 8 + 16 * 7 = 120. Within it the record count is at +0 (120), the directory's
    // offset at +4 (124) and the first record's size at +8 (128).
    size_t at;
    uint32_t value;
  } damage[] = {
      {"first record size too big", 8 + 16 * 7 + 8, 100000},
      {"directory beyond the file", 8 + 16 * 7 + 4, 1 << 30},
      {"count larger than the records", 8 + 16 * 7, 50},
  };
  for (const auto& d : damage) {
    std::string bad = lib;
    memPutLong(&bad[d.at], d.value);
    writeFile(dir / "bad.lrl", bad);
    FileRec b = open("bad.lrl", FM_READ);
    libServe(0, &b);
    // Withdraws the second library, so the result depends on the damaged one alone.
    libServe(1, nullptr);
    FileRec m;
    // Neither member has this name, so the search cannot end early on a good record and has to
    // face the damaged field.
    fileBuildName("zzz.dsc", 3, nullptr, &m);
    EXPECT_EQ(fileOpenMember(&m, 0, 0), 0) << d.what;
    fileClose(&b);
  }
}

TEST_F(FileIo, RetryQuestionByStatus) {
  struct {
    int32_t status;
    int op;
    int shared;
    int reason;  // 0: not asked
    int kind;
    // Being asked is not enough: with the answer yes, the rows of kind 19 return 1, while those of
    // kind 68 still return 0.
    int result;  // with the answer yes
  } cases[] = {
      {FST_FULL, FOP_WRITE, 0, 32783, 68, 0},
      {fileSysStatus(0), FOP_READ, 0, 32785, 19, 1},
      {fileSysStatus(2), FOP_OPEN, 0, 32784, 19, 1},
      {fileSysStatus(15), FOP_READ, 0, 32781, 68, 0},
      {fileSysStatus(32), FOP_OPEN, 1, 32780, 19, 1},
      {fileSysStatus(32), FOP_CREATE, 1, 0, 0, 0},
      {fileSysStatus(32), FOP_CREATE, 0, 32780, 19, 1},
      {FST_FAIL, FOP_OPEN, 0, 0, 0, 0},
      {FST_END, FOP_READ, 0, 0, 0, 0},
      {FST_OK, FOP_READ, 0, 0, 0, 0},
  };
  FileRec f;
  fileBuildName("dir/name.txt", 3, nullptr, &f);
  replyYes = 1;
  for (const auto& c : cases) {
    asked.clear();
    // Set for each row because the same status and operation can differ by mode: status 32 on a
    // create is asked about outside shared mode but not in it.
    multiUserMode = static_cast<int16_t>(c.shared);
    // fileRetryBox takes the status from this global, not from an argument, so it is set just
    // before the call.
    fileStatus = c.status;
    EXPECT_EQ(fileRetryBox(&f, c.op), c.result) << std::hex << c.status;
    if (c.reason) {
      // Stops the test here if nothing was asked, since the lines below index the first entry.
      ASSERT_EQ(asked.size(), 1u) << std::hex << c.status;
      EXPECT_EQ(asked[0].reason, c.reason);
      EXPECT_EQ(asked[0].kind, c.kind);
      EXPECT_EQ(asked[0].op, c.op);
      // The question carries the bare file name; the folder "dir/" is left out.
      EXPECT_EQ(asked[0].name, "name.txt");
    } else {
      EXPECT_TRUE(asked.empty()) << std::hex << c.status;
    }
  }
  asked.clear();
  fileStatus = fileSysStatus(0);
  // Suppression works once: the call returns 0 without asking, for a status that is asked about in
  // the table, and clears the flag itself.
  fileRetrySuppress = 1;
  EXPECT_EQ(fileRetryBox(&f, FOP_READ), 0);
  EXPECT_EQ(fileRetrySuppress, 0);
  EXPECT_TRUE(asked.empty());
  replyYes = 0;
  // A null record is accepted: the question is still asked, with an empty name.
  EXPECT_EQ(fileRetryBox(nullptr, FOP_READ), 0);
  EXPECT_EQ(asked.at(0).name, "");
}

TEST_F(FileIo, RenameKeepsTheFolderOrMovesIntoOne) {
  mkdir((dir / "sub").c_str(), 0777);
  writeFile(dir / "a.txt", "A");
  writeFile(dir / "taken.txt", "T");
  FileRec f;
  fileBuildName((dir / "a.txt").c_str(), 3, nullptr, &f);
  EXPECT_EQ(fileRename(&f, "b", "txt"), 1);
  EXPECT_EQ(std::string(f.path), dir / "b.txt");
  EXPECT_EQ(readFile(dir / "b.txt"), "A");
  EXPECT_EQ(fileRename(&f, (dir / "sub").c_str(), nullptr), 1);  // an existing folder
  EXPECT_EQ(std::string(f.path), dir / "sub/b.txt");
  EXPECT_EQ(fileRename(&f, (dir / "").c_str(), nullptr), 1);  // a name ending in "/"
  EXPECT_EQ(std::string(f.path), dir / "b.txt");
  EXPECT_EQ(fileRename(&f, "taken.txt", nullptr), 0);  // never over an existing file
  EXPECT_EQ(readFile(dir / "taken.txt"), "T");
  EXPECT_EQ(fileRename(&f, "", nullptr), 0);
  EXPECT_EQ(fileStatus, FST_BADNAME);
  EXPECT_TRUE(exists(dir / "b.txt"));
  // A name that differs only in case names another file here: it stays.
  writeFile(dir / "B.TXT", "upper");
  EXPECT_EQ(fileRename(&f, "B", "TXT"), 0);
  EXPECT_EQ(readFile(dir / "B.TXT"), "upper");
  EXPECT_EQ(readFile(dir / "b.txt"), "A");
}

TEST_F(FileIo, DeleteAndFolders) {
  writeFile(dir / "x", "");
  FileRec f;
  fileBuildName((dir / "x").c_str(), 3, nullptr, &f);
  EXPECT_EQ(fileDelete(&f), 1);
  EXPECT_FALSE(exists(dir / "x"));
  EXPECT_EQ(fileDelete(&f), 0);
  EXPECT_EQ(fileStatus, FST_FAIL);
  // Clears the failure left by the second delete, so the FST_FAIL expected below must come from
  // fileMakeDir.
  fileStatus = FST_OK;
  EXPECT_EQ(fileMakeDir((dir / "d").c_str()), 1);
  EXPECT_EQ(fileMakeDir((dir / "d").c_str()), 0);
  EXPECT_EQ(fileStatus, FST_FAIL);
  fileStatus = FST_LOCK;  // a more precise status survives
  EXPECT_EQ(fileRemoveDir((dir / "none").c_str()), 0);
  EXPECT_EQ(fileStatus, FST_LOCK);
  EXPECT_EQ(fileRemoveDir((dir / "d").c_str()), 1);
}

TEST_F(FileIo, TemporaryFilesNeverTakeAnExistingName) {
  multiUserMode = 1;
  unsigned now = static_cast<unsigned>(std::time(nullptr));
  std::vector<std::string> taken;
  // Occupies the names for this second and the next two, so that a clock tick before
  // fileCreateTemp still leads to a taken name.
  for (unsigned t = now; t < now + 3; ++t) {
    char name[32];
    std::snprintf(name, sizeof name, "%08X.TMP", t);
    taken.push_back(dir / name);
    writeFile(taken.back(), "keep");
  }
  FileRec f;
  // Only the folder of this path survives in the temporary file's name; "work.doc" itself is
  // replaced.
  fileBuildName((dir / "work.doc").c_str(), 3, nullptr, &f);
  ASSERT_EQ(fileCreateTemp(&f), 1);
  std::string made = f.path;
  EXPECT_EQ(made.substr(0, dir.path.size()), dir.path);
  // Eight hex digits plus ".TMP" make 12 characters after the folder.
  EXPECT_EQ(made.size(), dir.path.size() + 12);
  EXPECT_EQ(made.substr(made.size() - 4), ".TMP");
  for (const auto& t : taken) {
    EXPECT_NE(made, t);
    EXPECT_EQ(readFile(t), "keep");
  }
  EXPECT_EQ(fileWrite(3, "new", &f), 1);
  fileClose(&f);
  EXPECT_EQ(readFile(made), "new");
}

TEST_F(FileIo, InfoAndTimes) {
  writeFile(dir / "f.txt", "12345");
  FileRec f;
  fileBuildName((dir / "f.txt").c_str(), 3, nullptr, &f);
  // 2020-01-02 03:04 local time: day 43832 of the evaluator's calendar.
  EXPECT_EQ(fileSetTime(3 * 2048 + 4 * 32, (2020 - 1980) * 512 + 1 * 32 + 2, &f), 1);
  // The time is the fraction of a day: 11040 of 86400 seconds, about 0.1278.
  EXPECT_DOUBLE_EQ(fileInfo((dir / "f.txt").c_str(), 1), 43832 + (3 * 3600 + 4 * 60) / 86400.0);
  EXPECT_EQ(fileInfo((dir / "f.txt").c_str(), 0), 1);
  // The trailing "/" is cut off first. Query 0 gives 2 for a folder, 1 for a file and 0 for
  // nothing there.
  EXPECT_EQ(fileInfo(dir.path.substr(0, dir.path.size() - 1).c_str(), 0), 2);
  EXPECT_EQ(fileInfo((dir / "f.txt").c_str(), 2), 5);
  EXPECT_EQ(fileInfo((dir / "f.txt").c_str(), 5), 1);
  EXPECT_EQ(fileInfo((dir / "f.txt").c_str(), 6), 1);
  EXPECT_EQ(fileInfo((dir / "f.txt").c_str(), 9), 0);
  EXPECT_EQ(fileInfo((dir / "none").c_str(), 0), 0);
  fileBuildName((dir / "none").c_str(), 3, nullptr, &f);
  // 0x21 is 1 * 32 + 1, the valid date 1 January 1980, so the failure comes from the missing file.
  EXPECT_EQ(fileSetTime(0, 0x21, &f), 0);
}

TEST_F(FileIo, KeptDocumentsCloseOnlyInTheirMode) {
  writeFile(dir / "doc.wp", "d");
  FileRec f = open("doc.wp", FM_READ);
  // Refused for a file opened with FM_READ: it stays open, and the caller still has to close it.
  EXPECT_EQ(fileCloseKept(&f, 35000), 0);
  EXPECT_TRUE(f.flags & FILE_OPEN);
  fileClose(&f);
  f = open("doc.wp", FM_READ_SHARED);
  EXPECT_EQ(fileCloseKept(&f, 35000), 1);
  EXPECT_FALSE(f.flags & FILE_OPEN);
  // Exactly one entry, so the refused call above showed no message.
  EXPECT_EQ(shown, std::vector<int>{35000});
  fileCreateError();
  EXPECT_EQ(shown.back(), 34884);
}
