// The C-library replacements on Linux: open flags with their classic meaning,
// stat modes, name splitting, case-insensitive look-up of names, 8-bit names on
// disk, wide text, numbers and the orderly exit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/sys.h"
#include "file_support.h"

// Flags are sums of bits, so 0x0501 is write (1) plus create (0x0100) plus exclusive (0x0400).
// Without 0x0200 the old contents stay: "xy" written over "hello" at offset 0 leaves "xyllo".
TEST(SysOpen, FlagsKeepTheirClassicMeaning) {
  struct {
    int flags;
    bool existing;
    bool opens;
    const char* after;  // file contents after writing "xy" (null: file absent)
  } cases[] = {
      {0x0102, true, true, "xyllo"},     // read-write + create: never empties
      {0x0302, true, true, "xy"},        // + truncate
      {0x800A, true, true, "helloxy"},   // append, read-write, untranslated
      {0x0009, true, true, "helloxy"},   // append, write
      {0x0009, false, false, nullptr},   // append alone creates nothing
      {0x0101, false, true, "xy"},       // write + create
      {0x8301, false, true, "xy"},       // untranslated, truncate, create, write
      {0x0501, true, false, "hello"},    // exclusive create of an existing file
      {0x0001, false, false, nullptr},   // write, missing
  };
  for (const auto& c : cases) {
    // A fresh folder for each row, so a file created by one row cannot satisfy the next.
    ScratchDir d;
    std::string name = d / "f.txt";
    if (c.existing) writeFile(name, "hello");
    // Cleared first, so that the 1 expected after a refusal comes from this open.
    sysErrno = 0;
    int h = sysOpen(name.c_str(), c.flags);
    EXPECT_EQ(h >= 0, c.opens) << std::hex << c.flags;
    if (h >= 0) {
      EXPECT_EQ(sysWrite(h, "xy", 2), 2);
      EXPECT_EQ(sysClose(h), 0);
    } else {
      // A missing file and an exclusive create of an existing one both give the same 1.
      EXPECT_EQ(sysErrno, 1);
    }
    // Checked after refused opens too: the exclusive create must leave "hello" intact, and the
    // null rows must not have created a file.
    if (c.after)
      EXPECT_EQ(readFile(name), c.after) << std::hex << c.flags;
    else
      EXPECT_FALSE(exists(name));
  }
}

TEST(SysOpen, ReadOnlyOpenCannotWriteAndSeekTruncateWork) {
  ScratchDir d;
  writeFile(d / "f", "0123456789");
  int h = sysOpen((d / "f").c_str(), 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(sysWrite(h, "x", 1), -1);
  char buf[16];
  EXPECT_EQ(sysLseek(h, 4, 0), 4);
  // From offset 4 of 10 bytes only 6 remain, so asking for 16 gives a short read, not an error.
  EXPECT_EQ(sysRead(h, buf, 16), 6);
  EXPECT_EQ(sysLseek(h, -2, 2), 8);
  EXPECT_EQ(sysLseek(h, 0, 7), -1);
  sysClose(h);
  h = sysOpen((d / "f").c_str(), 0x0002);
  EXPECT_EQ(sysTruncate(h, 3), 0);
  // The handle itself comes back, so one sysClose is enough. The final "012" also shows that mode
  // "wb" did not empty the file.
  EXPECT_EQ(sysFdOpen(h, "wb"), h);
  sysClose(h);
  EXPECT_EQ(readFile(d / "f"), "012");
}

TEST(SysMap, AViewReadsWhatTheFileHoldsAndACutFileAnswersZero) {
  ScratchDir d;
  std::string name = d / "m.bin";
  long page = sysconf(_SC_PAGESIZE);
  std::string bytes(static_cast<size_t>(3 * page), 'a');
  // The 26-letter pattern does not line up with the pages, which exposes a read at the wrong
  // offset. With 4096-byte pages, offset 8193 holds 'd' while offset 1 holds 'b'.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  writeFile(name, bytes);
  int h = sysOpen(name.c_str(), SYS_O_RDWR);
  ASSERT_GE(h, 0);
  SysMap m;
  ASSERT_EQ(sysMapOpen(&m, h), 1);
  EXPECT_EQ(m.size, 3 * page);
  char out[8] = {};
  ASSERT_EQ(sysMapRead(&m, 2 * page + 1, 4, out), 1);
  EXPECT_EQ(std::string(out, 4), bytes.substr(static_cast<size_t>(2 * page + 1), 4));
  // A write through the descriptor shows; reads past the view do not pass.
  ASSERT_EQ(sysPwrite(h, "WXYZ", 4, page), 4);
  ASSERT_EQ(sysMapRead(&m, page, 4, out), 1);
  EXPECT_EQ(std::string(out, 4), "WXYZ");
  // Two of the four bytes exist, but a range that crosses the end is refused whole.
  EXPECT_EQ(sysMapRead(&m, 3 * page - 2, 4, out), 0);
  EXPECT_EQ(sysMapRead(&m, -1, 2, out), 0);
  // The file cut short under the view (as another program could): the
  // pages it lost answer 0, the one it kept still reads, the program goes on.
  ASSERT_EQ(sysTruncate(h, page), 0);
  // On Linux, touching a mapped page that lies wholly past the end of the file raises SIGBUS, so
  // these reads must turn that into a 0. The cut falls on a page boundary because the tail of a
  // partly kept page would read as zeros instead of failing.
  EXPECT_EQ(sysMapRead(&m, 2 * page, 4, out), 0);
  EXPECT_EQ(sysMapRead(&m, page + 8, 4, out), 0);
  ASSERT_EQ(sysMapRead(&m, 3, 4, out), 1);
  EXPECT_EQ(std::string(out, 4), bytes.substr(3, 4));
  sysMapClose(&m);
  EXPECT_EQ(m.at, nullptr);
  EXPECT_EQ(sysMapRead(&m, 0, 1, out), 0);
  // An empty file has no view.
  ASSERT_EQ(sysTruncate(h, 0), 0);
  // The handle outlives the view: after sysMapClose it is still used to truncate, to try a second
  // view and to close.
  EXPECT_EQ(sysMapOpen(&m, h), 0);
  EXPECT_EQ(sysClose(h), 0);
}

TEST(SysStat, ModesOfFoldersFilesAndReadOnlyFiles) {
  ScratchDir d;
  writeFile(d / "rw", "12345");
  writeFile(d / "ro", "abc");
  chmod((d / "ro").c_str(), 0444);
  SysStat st{};
  ASSERT_EQ(sysStat(d.path.c_str(), &st), 0);
  // 0x4000 marks a folder and 0x8000 a file; 0x0100 is read and 0x0080 write. The read-only file
  // therefore gives 0x8100, and a folder reports size 0.
  EXPECT_EQ(st.st_mode, 0x4000 | 0x0080 | 0x0100);
  EXPECT_EQ(st.st_size, 0);
  ASSERT_EQ(sysStat((d / "rw").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode, 0x8000 | 0x0080 | 0x0100);
  EXPECT_EQ(st.st_size, 5);
  ASSERT_EQ(sysStat((d / "ro").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode, 0x8000 | 0x0100);
  EXPECT_EQ(sysStat((d / "none").c_str(), &st), -1);

  EXPECT_EQ(sysAccess((d / "ro").c_str(), 2), -1);
  EXPECT_EQ(sysAccess((d / "rw").c_str(), 2), 0);
  EXPECT_EQ(sysAccess(d.path.c_str(), 0), 0);
  EXPECT_EQ(sysAccess((d / "rw").c_str(), 1), 0);
  EXPECT_EQ(sysAccess((d / "ro").c_str(), 4), 0);
  EXPECT_EQ(sysAccess((d / "none").c_str(), 0), -1);
}

TEST(SysSplitPath, FolderNameAndExtension) {
  struct {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"\\Windows\\korve.ini", "\\Windows\\", "korve", ".ini"},
      {"korve.ini", "", "korve", ".ini"},
      {"\\Windows\\readme", "\\Windows\\", "readme", ""},
      {"/etc/a.b/c", "/etc/a.b/", "c", ""},
      {"x/arch.tar.gz", "x/", "arch.tar", ".gz"},
      {"a:b.txt", "", "a:b", ".txt"},  // ":" is an ordinary character
  };
  for (const auto& c : cases) {
    // The drive starts as "?" so that the empty result proves it was written.
    char drive[SYS_PATH_MAX] = "?", dir[SYS_PATH_MAX], name[SYS_PATH_MAX], ext[SYS_PATH_MAX];
    sysSplitPath(c.path, drive, dir, name, ext);
    EXPECT_STREQ(drive, "");
    EXPECT_STREQ(dir, c.dir) << c.path;
    // The last separator of either kind ends the folder, and only a dot after it can start the
    // extension: "/etc/a.b/c" has none, and "arch.tar.gz" splits at its last dot.
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
  std::string longPath(400, 'a');
  char name[SYS_PATH_MAX];
  // Parts that are not wanted may be null; a name too long for its buffer is cut, leaving room for
  // the terminator.
  sysSplitPath(longPath.c_str(), nullptr, nullptr, name, nullptr);
  EXPECT_EQ(std::string(name).size(), SYS_PATH_MAX - 1u);
}

TEST(SysNames, NotFoundAsGivenIsLookedUpIgnoringCase) {
  ScratchDir d;
  mkdir((d / "Docs").c_str(), 0777);
  writeFile(d / "Docs/Report.TXT", "r");
  // Folder and file both differ in case from the disk and the separator is a backslash, so each
  // part of the path has to be matched.
  std::string typed = d.path + "DOCS\\report.txt";
  int h = sysOpen(typed.c_str(), 0);
  ASSERT_GE(h, 0);
  sysClose(h);
  SysStat st{};
  EXPECT_EQ(sysStat((d / "docs/REPORT.txt").c_str(), &st), 0);
  // A new file keeps the case it is given; its folder is found as it is.
  h = sysOpen((d / "docs/New.txt").c_str(), 0x0101);
  ASSERT_GE(h, 0);
  sysClose(h);
  EXPECT_TRUE(exists(d / "Docs/New.txt"));
}

TEST(SysNames, EightBitNamesAreUtf8OnDisk) {
  ScratchDir d;
  std::string name = d.path + "caf\xE9.txt";  // e acute in Windows-1252
  int h = sysOpen(name.c_str(), 0x0101);
  ASSERT_GE(h, 0);
  sysClose(h);
  // The single byte 0xE9 becomes the two bytes C3 A9 on disk.
  EXPECT_TRUE(exists(d.path + "caf\xC3\xA9.txt"));
  SysStat st{};
  EXPECT_EQ(sysStat((d.path + "CAF\xC9.TXT").c_str(), &st), 0);  // E acute folds to e acute
  EXPECT_EQ(sysRename(name.c_str(), (d / "plain.txt").c_str()), 0);
  EXPECT_EQ(sysErrno, 0);
  EXPECT_TRUE(exists(d / "plain.txt"));
}

TEST(SysFiles, RemoveRenameAndFoldersReportThroughSysErrno) {
  ScratchDir d;
  EXPECT_EQ(sysRename((d / "none").c_str(), (d / "x").c_str()), -1);
  EXPECT_EQ(sysErrno, 1);
  EXPECT_EQ(sysMkdir((d / "sub").c_str()), 0);
  // Success resets sysErrno: the failed rename above had left it at 1.
  EXPECT_EQ(sysErrno, 0);
  EXPECT_EQ(sysMkdir((d / "sub").c_str()), -1);
  EXPECT_EQ(sysRmdir((d / "sub").c_str()), 0);
  EXPECT_EQ(sysRemove((d / "none").c_str()), -1);
  EXPECT_EQ(sysErrno, 1);
}

TEST(SysText, EnvironmentWideTextAndNumbers) {
  setenv("KORVE_SYS_TEST", "on", 1);
  EXPECT_STREQ(sysGetEnv("KORVE_SYS_TEST"), "on");
  unsetenv("KORVE_SYS_TEST");
  EXPECT_EQ(sysGetEnv("KORVE_SYS_TEST"), nullptr);

  // The count includes the terminator: three characters plus one. The result stays in the shared
  // strWideBuf, which the next lines read.
  EXPECT_EQ(strToWide("a\x80\xE9"), 4);
  EXPECT_EQ(strWideBuf[1], 0x20AC);
  EXPECT_EQ(strWideBuf[2], 0x00E9);
  EXPECT_STREQ(strWideToNarrow(strWideBuf), "a\x80\xE9");

  char buf[72];
  EXPECT_STREQ(strFromInt(-42, buf, 10), "-42");
  EXPECT_STREQ(strFromInt(255, buf, 16), "ff");
  EXPECT_STREQ(strFromInt(0, buf, 10), "0");
  EXPECT_EQ(sysMulDiv(100, 72, 254), 28);
  // 7200 / 254 is about 28.3; the negative case gives -28, so the result is not rounded down to
  // -29.
  EXPECT_EQ(sysMulDiv(-100, 72, 254), -28);
  // The quotient, 2e18, does not fit in 32 bits. Overflow and a zero divisor both answer -1, which
  // a caller cannot tell from a true result of -1.
  EXPECT_EQ(sysMulDiv(2000000000, 2000000000, 2), -1);  // overflow
  EXPECT_EQ(sysMulDiv(1, 1, 0), -1);
  EXPECT_EQ(sysStrICmp("Report.DOC", "report.doc"), 0);
  EXPECT_LT(sysStrICmp("abc", "abd"), 0);
  char name[] = "ReAdMe\xC9";
  EXPECT_STREQ(sysStrCase(name), "readme\xE9");
  EXPECT_GT(sysFreeMemory(), 0);
}

// Written to stderr because that is the stream a death test matches against its pattern.
static void exitStep(int n) { std::fprintf(stderr, "%d,", n); }
static void step0() { exitStep(0); }
static void step4() { exitStep(4); }
static void step13() { exitStep(13); }

TEST(SysExitDeathTest, RunsTheFilledStepsInOrderAndExitsWithZero) {
  sysExitHooksReset();
  // Filled in the reverse of the expected order, so the output shows that the slot, not the time
  // of assignment, decides when a step runs. Slots left empty are skipped.
  sysExitHooks[SYSX_SHUTDOWN] = step13;
  sysExitHooks[SYSX_FIND_END] = step4;
  sysExitHooks[SYSX_PROC_RESET] = step0;
  // sysExit ends only the child process of the death test. The hooks are still set in this one,
  // hence the reset afterwards.
  EXPECT_EXIT(sysExit(), ::testing::ExitedWithCode(0), "0,4,13,");
  sysExitHooksReset();
}
