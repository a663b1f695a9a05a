// The file commands of procedures: slot numbers and their states, opening
// (never emptying a file that exists), reading lines, characters and bytes up
// to the end of the file, writing, positioning, temporary files, truncation,
// and the executor's reset closing every slot. Lines are system-tree commands.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../common/scratch.h"
#include "core/file.h"
#include "core_support.h"
#include "lang/expr/eval.h"
#include "lang/proc/pfcmd.h"
#include "lang/values/vars.h"
#include "pf_cmd_support.h"

namespace {

class PfSlots : public ::testing::Test {
 protected:
  Scratch dir;
  void SetUp() override {
    pfCmdFresh();
    ndvInstall();
  }
  void TearDown() override {
    fileHooksReset();
    pfCmdDone();
  }
  // A command with the scratch folder's file name in it ("@" stands for it).
  int run(std::string line) {
    size_t at = line.find('@');
    if (at != std::string::npos) line.replace(at, 1, dir.path);
    return pfSysRun(line);
  }
  std::string text(const char* name) { return evalText(name).str; }
  double num(const char* name) { return evalText(name).num; }
  void expect(std::vector<int> messages) {
    EXPECT_EQ(pfMessages, messages);
    pfMessages.clear();
  }
};

TEST_F(PfSlots, SlotNumbersAndTheirStates) {
  put(dir / "a.txt", "first\r\n");
  for (const char* line : {"channel close 0", "channel close 21", "channel open \"@a.txt\" into 21"}) {
    run(line);
    expect({34828});
  }
  run("channel read 3 line v");
  expect({35034});
  run("channel open \"@a.txt\" into 3 shared");
  expect({});
  ASSERT_NE(pfSlotFile[3], nullptr);
  FileRec* open = pfSlotFile[3];
  // A second open into the slot: refused, the open file left as it was.
  put(dir / "b.txt", "other\r\n");
  run("channel open \"@b.txt\" into 3");
  expect({35033});
  EXPECT_EQ(pfSlotFile[3], open);
  run("channel read 3 line v");
  EXPECT_EQ(text("v"), "first");
  run("channel open \"@a.txt\" into 4 shared");
  expect({});
  run("channel open \"@a.txt\" into 5 shared in-folder 99");
  expect({34844});
  EXPECT_EQ(pfSlotFile[5], nullptr);
  // The executor's reset at the end of a run closes them all.
  pfResetRuntime(0);
  for (int n = 1; n <= 20; ++n) EXPECT_EQ(pfSlotFile[n], nullptr) << n;
  run("channel close 3");
  expect({35034});
}

TEST_F(PfSlots, ReadingToTheEndOfTheFile) {
  std::string longLine(1200, 'x');
  put(dir / "in.txt", "one\r\n" + longLine + "\r\ntwo\nlast");
  run("channel open \"@in.txt\" into 1 read-only");
  // A line of up to 1000 characters when no count is given; the rest of a
  // longer one comes with the next read.
  run("channel read 1 line v");
  EXPECT_EQ(text("v"), "one");
  run("channel read 1 line v");
  EXPECT_EQ(text("v"), std::string(1000, 'x'));
  run("channel read 1 line v");
  EXPECT_EQ(text("v"), std::string(200, 'x'));
  run("channel read 1 line v");
  EXPECT_EQ(text("v"), "two");
  run("channel read 1 chars 3 v");
  EXPECT_EQ(text("v"), "las");
  EXPECT_EQ(pfSlotEof[1], 0);
  // Past the end: what was read is assigned, the flag is set, nothing is shown.
  run("channel read 1 chars 10 v");
  EXPECT_EQ(text("v"), "t");
  EXPECT_EQ(pfSlotEof[1], 1);
  run("channel read 1 line v");
  EXPECT_EQ(text("v"), "");
  expect({});
  // Counts outside 1..1000 are refused.
  run("channel read 1 chars 1001 v");
  expect({34935});
  // Positioning clears the flag; without a position the file goes to its end
  // and the flag is set.
  run("channel seek 1 1");
  EXPECT_EQ(pfSlotEof[1], 0);
  run("channel position 1 p");
  EXPECT_EQ(num("p"), 1);
  run("channel read 1 line v");
  EXPECT_EQ(text("v"), "ne");
  run("channel seek 1");
  EXPECT_EQ(pfSlotEof[1], 1);
  run("channel position 1 p");
  EXPECT_EQ(num("p"), 5 + 1202 + 4 + 4);
  run("channel seek 1 (-1)");
  expect({34937});
  EXPECT_EQ(pfSlotEof[1], 1);
  run("channel handle 1 h");
  EXPECT_EQ(num("h"), pfSlotFile[1]->handle);
  expect({});
}

TEST_F(PfSlots, BytesIntoAndOutOfAVariablesBuffer) {
  std::string bytes("\x01\x00\x02\xff\x00z", 6);
  put(dir / "bin", bytes);
  run("channel open \"@bin\" into 2 shared");
  // More bytes than a text can hold: refused before the variable is touched.
  run("channel read 2 bytes 65535 b");
  expect({34935});
  EXPECT_EQ(varFindGlobalTab("b"), nullptr);
  run("channel read 2 bytes 4 b");
  VarGlobalEntry* e = varFindGlobalTab("b");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->cell.tag, VT_HEAPSTR);
  EXPECT_EQ(std::string(e->cell.u.heap, e->cell.len - 1u), bytes.substr(0, 4));
  EXPECT_EQ(pfReadCount, 4);
  // Without a count the variable's own buffer is filled: 2 bytes are left.
  run("channel read 2 bytes 0 b");
  EXPECT_EQ(pfReadCount, 2);
  EXPECT_EQ(pfSlotEof[2], 1);
  EXPECT_EQ(std::string(e->cell.u.heap, 2), bytes.substr(4, 2));
  run("channel close 2");
  // Writing the buffer back, cut to a count.
  run("channel open \"@copy\" into 2");
  run("channel write 2 bytes 3 b");
  run("channel write 2 bytes 0 b");
  run("channel close 2");
  expect({});
  std::string b4 = std::string(e->cell.u.heap, 4);
  EXPECT_EQ(get(dir / "copy"), b4.substr(0, 3) + b4);
  evalText("n = 5", 1);
  run("channel open \"@copy\" into 2");
  run("channel write 2 bytes 0 n");
  expect({34805});
}

TEST_F(PfSlots, WritingLinesAndCharacters) {
  run("channel open \"@out.txt\" into 7");
  expect({});
  run("channel write 7 line \"alpha\"");
  run("channel write 7 line 2.5");
  // A count beyond the text writes zeros after it, never past the text buffer.
  run("channel write 7 chars 2 \"beta\"");
  run("channel write 7 chars 4 \"xy\"");
  run("channel write 7 chars 5000 \"\"");
  run("channel close 7");
  expect({});
  std::string want = "alpha\r\n2.5\r\nbe" + std::string("xy\0\0", 4) + std::string(1024, '\0');
  EXPECT_EQ(get(dir / "out.txt"), want);
  // Truncation at the position.
  run("channel open \"@out.txt\" into 7");
  run("channel seek 7 5");
  run("channel truncate 7");
  run("channel close 7");
  EXPECT_EQ(get(dir / "out.txt"), "alpha");
}

TEST_F(PfSlots, OpenNeverEmptiesAFileThatIsThere) {
  put(dir / "doc", "keep me");
  // Held by a reader: an exclusive open is refused and the file stays.
  FileRec reader{};
  ASSERT_TRUE(fileBuildName((dir / "doc").c_str(), 0, "", &reader));
  ASSERT_TRUE(fileOpen(&reader, FM_READ));
  run("channel open \"@doc\" into 1");
  expect({34933});
  EXPECT_EQ(pfSlotFile[1], nullptr);
  fileClose(&reader);
  EXPECT_EQ(get(dir / "doc"), "keep me");
  // An open that fails for any other reason does not create it anew either.
  int (*saved)(FileRec*) = fileHooks.open;
  fileHooks.open = [](FileRec*) { return 0; };
  run("channel open \"@doc\" into 1");
  expect({34933});
  EXPECT_EQ(get(dir / "doc"), "keep me");
  fileHooks.open = saved;
  // A missing file is created with the default mode, not with the others.
  run("channel open \"@new\" into 1 read-only");
  expect({34933});
  EXPECT_FALSE(exists(dir / "new"));
  run("channel open \"@new\" into 1");
  expect({});
  EXPECT_TRUE(exists(dir / "new"));
  varSetGlobalText("longname", (dir / std::string(600, 'n')).c_str());
  run("channel open longname into 2");
  expect({34933});
}

TEST_F(PfSlots, TemporaryFilesInTheNamedFolder) {
  mkdir((dir / "tmp").c_str(), 0700);
  run("channel temporary \"@tmp\" 9 name");
  expect({});
  std::string name = text("name");
  EXPECT_EQ(name.rfind(dir / "tmp/", 0), 0u) << name;
  EXPECT_TRUE(exists(name));
  ASSERT_NE(pfSlotFile[9], nullptr);
  run("channel write 9 line \"x\"");
  run("channel close 9");
  EXPECT_EQ(get(name), "x\r\n");
  run("channel temporary \"@missing/\" 9 name");
  expect({34933});
  EXPECT_EQ(pfSlotFile[9], nullptr);
}

}  // namespace
