// The safe rewrite (work file, backup, failures at each step), the expansion of
// compressed texts and the user-error texts.
#include "supervisor/base/update.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "supervisor/base/state.h"

#include "../common/scratch.h"

namespace {


std::vector<int> updateShown;
void recordMessage(int number, const char*) { updateShown.push_back(number); }
void recordFileMessage(int number, int, const char*) { updateShown.push_back(number); }
int asked;
int answerFirst(int number, const char*) {
  asked = number;
  return 1;
}
int answerOther(int number, const char*) {
  asked = number;
  return 0;
}

class SafeUpdate : public ::testing::Test {
 protected:
  Scratch dir;
  FileRec file{}, work{};
  void SetUp() override {
    fileUpcallsReset();
    fileHooksReset();
    updHooksReset();
    ndvInstall();  // every file takes part in locking, as after start-up
    fileUp.message = recordFileMessage;
    updHooks.message = recordMessage;
    updKeepBackup = 0;
    updateShown.clear();
    asked = 0;
  }
  void TearDown() override {
    fileClose(&file);
    fileClose(&work);
    fileUpcallsReset();
    fileHooksReset();
    updHooksReset();
    multiUserMode = 0;
    updKeepBackup = 0;
  }
  // Opens a.ws holding bytes, as a document is kept open while it is edited.
  void openFile(const std::string& bytes, const std::string& name = "a.ws") {
    put(dir / name, bytes);
    fileBuildName((dir / name).c_str(), 3, nullptr, &file);
    ASSERT_EQ(fileOpen(&file, FM_RW_EXCL), 1);
  }
  void write(const std::string& bytes) { ASSERT_EQ(fileWrite(static_cast<long>(bytes.size()), bytes.data(), &work), 1); }
  // The commit whole, or begun and finished later with the file untouched
  // in between.
  int commit(bool split, const char* rule) {
    if (!split) return updCommit(&file, &work, rule);
    const std::string before = get(std::string(file.path));
    const int begun = updCommitStart(&work);
    EXPECT_EQ(get(std::string(file.path)), before);
    const int r = updCommitFinish(&file, &work, rule);
    EXPECT_EQ(begun, 1) << "the wait was not begun apart";
    return r;
  }
};

TEST_F(SafeUpdate, RewritesThroughTheWorkFileAndKeepsTheBackupWhenAsked) {
  for (int keep : {1, 0, 3, 2}) {
    SCOPED_TRACE(keep);
    const bool split = keep >= 2;  // committed in two steps
    keep &= 1;
    for (const char* n : {"a.ws", "a.bws"}) std::filesystem::remove(dir / n);
    updKeepBackup = static_cast<int16_t>(keep);
    openFile("old data");
    ASSERT_EQ(updOpen(&file, &work, "=bws", UPD_REWRITE), 1);
    EXPECT_EQ(std::string(work.path), dir / "a.%ws");
    write("new data");
    EXPECT_EQ(get(dir / "a.ws"), "old data");  // untouched until the commit
    ASSERT_EQ(commit(split, "=bws"), 1);
    EXPECT_EQ(get(dir / "a.ws"), "new data");
    EXPECT_FALSE(exists(dir / "a.%ws"));
    EXPECT_EQ(exists(dir / "a.bws"), keep == 1);
    if (keep) {
      EXPECT_EQ(get(dir / "a.bws"), "old data");
    }
    // The record is open on the new contents.
    char buf[16] = {};
    ASSERT_TRUE(file.flags & FILE_OPEN);
    fileRead(8, buf, &file);
    EXPECT_STREQ(buf, "new data");
    fileClose(&file);
  }
  EXPECT_TRUE(updateShown.empty());
}

TEST_F(SafeUpdate, AWriteFailingHalfWayLeavesTheFileAsItWas) {
  updKeepBackup = 1;
  std::string old(6000, 'o');
  openFile(old);
  ASSERT_EQ(updOpen(&file, &work, "=bws", UPD_REWRITE), 1);
  // The disk fills after 4096 bytes of the work file.
  struct rlimit was;
  getrlimit(RLIMIT_FSIZE, &was);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = {4096, was.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string chunk(1000, 'n');
  int written = 0, ok = 1;
  while (ok && written < 10) {
    ok = fileWrite(static_cast<long>(chunk.size()), chunk.data(), &work);
    written += ok;
  }
  setrlimit(RLIMIT_FSIZE, &was);
  ASSERT_EQ(ok, 0);
  EXPECT_EQ(written, 4);
  EXPECT_EQ(fileStatus, FST_FULL);
  EXPECT_EQ(updAbandon(&file, &work, "=bws"), 1);
  EXPECT_EQ(get(dir / "a.ws"), old);
  EXPECT_FALSE(exists(dir / "a.%ws"));
  EXPECT_FALSE(exists(dir / "a.bws"));
}

TEST_F(SafeUpdate, ACommitThatCannotPutTheWorkFileInPlaceKeepsTheOldFile) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    openFile("old data");
    ASSERT_EQ(updOpen(&file, &work, "=bws", UPD_REWRITE), 1);
    write("new data");
    std::filesystem::remove(dir / "a.%ws");  // gone from under the writer
    EXPECT_EQ(commit(split, "=bws"), 0);
    EXPECT_EQ(get(dir / "a.ws"), "old data");
    EXPECT_FALSE(exists(dir / "a.%ws"));
    EXPECT_EQ(updCommit(&file, &work, "=bws"), 0);  // nothing left to commit
    EXPECT_EQ(updCommitFinish(&file, &work, "=bws"), 0);
    fileClose(&file);
  }
}

TEST_F(SafeUpdate, AFinishWithoutABeginningCommitsWhole) {
  openFile("old data");
  ASSERT_EQ(updOpen(&file, &work, "=bws", UPD_REWRITE), 1);
  write("new data");
  ASSERT_EQ(updCommitFinish(&file, &work, "=bws"), 1);
  EXPECT_EQ(get(dir / "a.ws"), "new data");
  EXPECT_FALSE(exists(dir / "a.%ws"));
  // Only a work file can be begun.
  EXPECT_EQ(updCommitStart(&file), 0);
}

TEST_F(SafeUpdate, AppendModesStartFromTheOldData) {
  struct {
    int mode;
    std::string old, result;
  } cases[] = {
      {UPD_APPEND, "abc", "abcdef"},
      {UPD_APPEND_TEXT, std::string("abc\x1A" "junk"), "abcdef"},  // from the end-of-file byte on
      {UPD_APPEND_TEXT, "abc", "abcdef"},                          // no such byte: at the end
      {UPD_REWRITE, "abc", "def"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    openFile(c.old);
    ASSERT_EQ(updOpen(&file, &work, nullptr, c.mode), 1);
    write("def");
    ASSERT_EQ(updCommit(&file, &work, nullptr), 1);
    fileClose(&file);
    EXPECT_EQ(get(dir / "a.ws"), c.result);
  }
}

TEST_F(SafeUpdate, ASecondWriterOfTheSameFileIsRefused) {
  openFile("old data");
  put(dir / "a.%ws", "theirs");
  int other = open((dir / "a.%ws").c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(ndvClassLock(other, FM_RW_EXCL), 0);  // another copy of the program is writing
  EXPECT_EQ(updOpen(&file, &work, "=bws", UPD_REWRITE), 0);
  close(other);
  EXPECT_EQ(updateShown, std::vector<int>{UPD_MSG_NO_LOCK});
  EXPECT_EQ(get(dir / "a.%ws"), "theirs");
  EXPECT_EQ(get(dir / "a.ws"), "old data");
  EXPECT_EQ(updAbandon(&file, &work, "=bws"), 1);  // deletes nothing of theirs
  EXPECT_EQ(get(dir / "a.%ws"), "theirs");
}

TEST_F(SafeUpdate, ThePrivateFileAndItsBackupStayPrivate) {
  updKeepBackup = 1;
  openFile("secret");
  chmod((dir / "a.ws").c_str(), 0600);
  ASSERT_EQ(updOpen(&file, &work, "=bws", UPD_REWRITE), 1);
  write("new secret");
  ASSERT_EQ(updCommit(&file, &work, "=bws"), 1);
  struct stat st;
  ASSERT_EQ(stat((dir / "a.ws").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir / "a.bws").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SafeUpdate, WhenNoBackupCanBeMadeTheUserDecides) {
  updKeepBackup = 1;
  // "=%ws" would put the backup on the work file itself: no backup is possible.
  updHooks.ask = answerOther;
  openFile("old data");
  ASSERT_EQ(updOpen(&file, &work, "=%ws", UPD_REWRITE), 1);
  write("new data");
  EXPECT_EQ(updCommit(&file, &work, "=%ws"), 0);
  EXPECT_EQ(asked, UPD_MSG_NO_BACKUP);
  EXPECT_EQ(get(dir / "a.ws"), "old data");
  EXPECT_FALSE(exists(dir / "a.%ws"));

  updHooks.ask = answerFirst;  // go on without a backup
  ASSERT_EQ(updOpen(&file, &work, "=%ws", UPD_REWRITE), 1);
  write("new data");
  EXPECT_EQ(updCommit(&file, &work, "=%ws"), 1);
  EXPECT_EQ(get(dir / "a.ws"), "new data");
}

TEST_F(SafeUpdate, AnEmptyFileGetsNoBackup) {
  updKeepBackup = 1;
  openFile("");
  ASSERT_EQ(updOpen(&file, &work, "=bws", UPD_REWRITE), 1);
  write("first");
  ASSERT_EQ(updCommit(&file, &work, "=bws"), 1);
  EXPECT_EQ(get(dir / "a.ws"), "first");
  EXPECT_FALSE(exists(dir / "a.bws"));
}

// ---- Text expansion ----

// Expansion table: entry 0 is the base index of the one-byte codes (3), then
// the offsets of the words 1 to 4.
std::vector<uint8_t> table;
const uint8_t* serveTable(uint32_t* size) {
  *size = static_cast<uint32_t>(table.size());
  return table.data();
}
void buildTable() {
  const char* words[] = {"alpha", "beta", "gamma", "dravix"};
  table.assign(10, 0);
  memPutShort(&table[0], 3);
  for (int i = 0; i < 4; ++i) {
    memPutShort(&table[2 + 2 * i], static_cast<int>(table.size()));
    table.insert(table.end(), words[i], words[i] + std::strlen(words[i]) + 1);
  }
}

class Expand : public ::testing::Test {
 protected:
  void SetUp() override {
    updHooksReset();
    buildTable();
    updHooks.expandTable = serveTable;
  }
  void TearDown() override { updHooksReset(); }
  std::string expand(const std::string& src, int size = 256) {
    std::vector<char> out(static_cast<size_t>(size), '#');
    int n = txtExpand(out.data(), size, src.data(), static_cast<int>(src.size()));
    EXPECT_EQ(n, static_cast<int>(std::strlen(out.data())));
    return out.data();
  }
};

TEST_F(Expand, TurnsCodesIntoWords) {
  struct {
    std::string src, out;
  } cases[] = {
      {"\xB0", "gamma"},        // 176: word 176 - 176 + base
      {"\xB1", "Korvelune"},    // a word is replaced like any text
      {"\xF4\x01", "alpha.  "}, // 244: the word, a full stop, two blanks
      {"\xF2\x01", "alpha, "},   {"\xF3\x01", "alpha,"},    {"\xF5\x01", "alpha. "},
      {"\xF6\x01", "alpha."},    {"\xF7\x03", "   "},        {"\xF8\x02", "BETA"},
      {"\xF9\x02", "Beta "},     {"\xFA\x02", "Beta"},       {"x\xFB\x02", "x beta "},
      {"\xFC\x02", " beta "},    {"\xFD\x02", "beta "},      {"\xFE\x02", "beta"},
      {"\xFF\xE9", "\xE9"},      // 255: the byte itself
      {"a\xF4", "a"},            // a code without its argument is dropped
      {"\xFE\x63", ""},          // a word the table does not have
      {"\xFB\xB0", "\xB0"},      // a leading 0xFB: the bytes as they are
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.src), c.out) << c.src;
}

TEST_F(Expand, ReplacesTheMakersNameOnceAndStaysInsideTheBuffer) {
  EXPECT_EQ(expand("ask Dravix or DRAVIX"), "ask Korvelune or DRAVIX");
  EXPECT_EQ(expand("\xF4\x01\xF4\x03", 8), "alpha. ");            // cut at 7 characters
  EXPECT_EQ(expand("x DRAVIX tail", 12), "x Korvelune");          // the replacement pushes the rest out
  updHooks.expandTable = [](uint32_t* size) -> const uint8_t* {
    *size = 0;
    return nullptr;
  };
  EXPECT_EQ(expand("\xF4\x01"), "\xF4\x01");  // no table: the bytes as they are
  table.resize(5);                             // a damaged table gives no word, never a wild read
  updHooks.expandTable = serveTable;
  EXPECT_EQ(expand("\xFE\x01\xFE\x02"), "");
}

// ---- User errors ----

// Table 2 of an overlay linking entries 0, 1, 2 to the given numbers.
std::vector<uint8_t> linkTable(std::vector<int> numbers) {
  std::vector<uint8_t> t(2 + 2 * (numbers.size() + 1) + 2 * numbers.size(), 0);
  memPutShort(&t[0], static_cast<int>(numbers.size()));
  for (size_t i = 0; i < numbers.size(); ++i) memPutShort(&t[2 + 2 * (numbers.size() + 1) + 2 * i], numbers[i]);
  return t;
}
std::vector<uint8_t> sharedLinks, moduleLinks;
const uint8_t* serveLinks(int shared, uint32_t* size) {
  auto& t = shared ? sharedLinks : moduleLinks;
  *size = static_cast<uint32_t>(t.size());
  return t.data();
}
const char* messageText(int number) {
  static std::string text;
  if (number == UPD_MSG_USER_ERROR) return "User error %d is unknown (%s) 100%%";
  text = "text " + std::to_string(number);
  return text.c_str();
}

TEST(UserError, FindsTheLinkedMessageOrReportsTheNumber) {
  updHooksReset();
  sharedLinks = linkTable({5, 42, 1500});
  moduleLinks = linkTable({1500, 7});
  updHooks.errorLinks = serveLinks;
  updHooks.msgText = messageText;
  struct {
    int module, n;
    std::string text;
  } cases[] = {
      {0, 42, "text " + std::to_string(0x8000 | 2001)},  // shared overlay
      {2, 42, "text " + std::to_string(0x8000 | 2001)},
      {2, 1500, "text 2000"},                              // the module's overlay
      {0, 1500, "User error 1500 is unknown (%s) 100%"},   // no module in the main menu
      {2, 77, "User error 77 is unknown (%s) 100%"},
  };
  char buf[80];
  for (const auto& c : cases) {
    superModule = static_cast<int16_t>(c.module);
    EXPECT_EQ(std::string(usrErrText(c.n, buf, sizeof buf)), c.text) << c.n;
  }
  superModule = 0;
  EXPECT_STREQ(usrErrText(123456, buf, 8), "User er");  // cut to the buffer
  updHooksReset();
}

}  // namespace
