// User dictionaries: creating, opening and closing them, words added to the
// memory list, merged into the work file and written back into their own
// files through the safe update, and damaged dictionary files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/file.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"
#include "tests/lingo/lingo_support.h"

namespace userdict_test {

namespace fs = std::filesystem;
using lingo_test::check;
using lingo_test::LingoInstall;

std::string udRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void udWrite(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A new dictionary file as the save leaves it: ascending lines, each ended
// by LF, and no end byte (the shipped setting).
void udExpectSorted(const std::string& path) {
  const std::string d = udRead(path);
  ASSERT_FALSE(d.empty()) << path;
  EXPECT_EQ(d.back(), '\n') << path;
  EXPECT_EQ(d.find_first_of("\r\x1A"), std::string::npos) << path;
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < d.size()) {
    const size_t lf = d.find('\n', at);
    lines.push_back(d.substr(at, lf + 1 - at));
    at = lf + 1;
  }
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end())) << path;
}

std::string udWork() { return udRead(lingState.workName); }

class LingoUserDicts : public ::testing::Test {
 protected:
  LingoInstall inst;
  int16_t lang1 = 1;
  std::string dir;
  void SetUp() override {
    inst.putLexicon("american", lingo_test::makeLexicon(lingo_test::dataLines("small.txt")));
    ASSERT_EQ(saScInit(&lang1), 1);
    ASSERT_EQ(saScOpen(), 0);
    dir = inst.root + "/";
  }
  void TearDown() override {
    fileHooksReset();
    multiUserMode = 0;
  }
  std::string dict(const std::string& stem) { return dir + stem; }
  std::string file(const std::string& stem) { return dir + stem + ".udc"; }
  int find(const char* w, int number = 0) { return veUserFind(w, static_cast<int>(std::strlen(w)), number); }
};

TEST_F(LingoUserDicts, SlotsOpenEachDictionaryOnce) {
  ASSERT_EQ(saScCreateUserDict(dict("one").c_str()), 1);
  EXPECT_EQ(udRead(file("one")), "") << "no end byte unless the setting asks";
  EXPECT_EQ(saScAddUserDict(dict("one").c_str()), 0);
  EXPECT_EQ(saScAddUserDict(dict("one").c_str()), 0);
  EXPECT_EQ(saScAddUserDict((dir + "ONE").c_str()), 0) << "the same path in other letter case";
  EXPECT_EQ(saScUserDictCount(), 1);
  // A file that cannot be opened is not added; the others stay open.
  EXPECT_EQ(saScAddUserDict(dict("missing").c_str()), -7);
  EXPECT_EQ(saScUserDictCount(), 1);
  for (const char* s : {"two", "three", "four", "five"}) {
    ASSERT_EQ(saScCreateUserDict(dict(s).c_str()), 1);
    EXPECT_EQ(saScAddUserDict(dict(s).c_str()), 0) << s;
  }
  ASSERT_EQ(saScCreateUserDict(dict("six").c_str()), 1);
  EXPECT_EQ(saScAddUserDict(dict("six").c_str()), -12);
  EXPECT_EQ(saScUserDictCount(), 5);
  EXPECT_EQ(saScFindUserDict(dict("three").c_str()), 3);
  EXPECT_EQ(saScFindUserDict(dict("six").c_str()), 0);
  EXPECT_EQ(saScAddWord(dict("six").c_str(), "zork"), -13);
  EXPECT_EQ(saScRemoveUserDict(dict("six").c_str()), -13);
}

TEST_F(LingoUserDicts, AWordIsFoundInMemoryAfterAMergeAndAfterTheSave) {
  ndvInstall();  // the shared-file hooks are on, as in the running program
  udWrite(file("one"), "alpha\r\nomega\r\n\x1A");
  udWrite(file("two"), "beta\r\n\x1A");
  ASSERT_EQ(saScAddUserDict(dict("one").c_str()), 0);
  ASSERT_EQ(saScAddUserDict(dict("two").c_str()), 0);
  EXPECT_EQ(udWork(), "alpha\x10\r\nbeta\x10\r\nomega\x10\r\n\x1A");
  EXPECT_EQ(check("omega").code, 0);
  EXPECT_EQ(check("zork").code, -500);

  ASSERT_EQ(saScAddWord(dict("two").c_str(), "zork"), 0);
  EXPECT_EQ(find("zork", 2), 15) << "the memory list";
  EXPECT_EQ(find("zork", 1), -500);
  EXPECT_EQ(check("zork").code, 0);
  EXPECT_EQ(veUserAdd("zork", 4, 2), -2);
  EXPECT_EQ(saScAddWord(dict("two").c_str(), "zork"), 0);
  // A word the dictionary file holds already is not added again.
  EXPECT_EQ(veUserAdd("beta", 4, 0), 0);
  EXPECT_EQ(veUserAdd("Abel", 4, 1), 0);

  ASSERT_EQ(veUserFlush(), 0);
  EXPECT_EQ(udWork(), "Abel\x01\r\nalpha\x10\r\nbeta\x10\r\nomega\x10\r\nzork\x02\r\n\x1A");
  EXPECT_EQ(find("zork", 2), 15) << "the work file";
  EXPECT_EQ(find("zork", 1), -500);
  EXPECT_EQ(find("omega", 0), 15);
  EXPECT_EQ(find("omeg", 0), -500);

  ASSERT_EQ(saScSaveUserDict(0), 0);
  EXPECT_EQ(saScUserDictCount(), 0);
  // The files keep their CR LF line ends; the end byte goes with the setting.
  EXPECT_EQ(udRead(file("two")), "beta\r\nzork\r\n");
  EXPECT_EQ(udRead(file("one")), "Abel\r\nalpha\r\nomega\r\n");
  EXPECT_EQ(check("zork").code, -500) << "closed with the save";
  // No work file of the safe update is left beside the dictionaries.
  for (const auto& e : fs::directory_iterator(inst.root))
    EXPECT_EQ(e.path().filename().string().find('%'), std::string::npos) << e.path();
}

TEST_F(LingoUserDicts, ManyWordsThroughFullMemoryListsStaySorted) {
  ASSERT_EQ(saScCreateUserDict(dict("one").c_str()), 1);
  ASSERT_EQ(saScCreateUserDict(dict("two").c_str()), 1);
  ASSERT_EQ(saScAddUserDict(dict("one").c_str()), 0);
  ASSERT_EQ(saScAddUserDict(dict("two").c_str()), 0);
  std::vector<std::string> words;
  for (int i = 0; i < 300; ++i) {
    std::string w = "w";
    for (int k = i * 7919 % 1000; k; k /= 26) w += static_cast<char>('a' + k % 26);
    w += i % 3 ? "x" : "Y";
    words.push_back(w);
    ASSERT_EQ(saScAddWord(dict(i % 2 ? "one" : "two").c_str(), w.c_str()), 0) << w;
  }
  for (const std::string& w : words) EXPECT_EQ(check(w.c_str()).code, 0) << w;
  ASSERT_EQ(saScSaveUserDict(0), 0);
  for (const char* s : {"one", "two"}) udExpectSorted(file(s));
  const std::string one = udRead(file("one")), two = udRead(file("two"));
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string line = "\n" + words[i] + "\n";
    EXPECT_NE(("\n" + (i % 2 ? one : two)).find(line), std::string::npos) << words[i];
  }
}

TEST_F(LingoUserDicts, ALargeDictionaryMergesWithLinesAcrossChunks) {
  std::vector<std::string> words;
  std::string body;
  for (int i = 0; i < 700; ++i) {
    char w[16];
    std::snprintf(w, sizeof w, "qx%04dword", i);
    words.push_back(w);
    body += std::string(w) + "\r\n";
  }
  ASSERT_GT(body.size(), 3u * 2048);
  udWrite(file("big"), body + "\x1A");
  ASSERT_EQ(saScAddUserDict(dict("big").c_str()), 0);
  for (const std::string& w : words) ASSERT_EQ(find(w.c_str()), 15) << w;
  // A last line without its line end (no end byte either) is a word too.
  udWrite(file("tail"), "zz1\r\nzz2");
  ASSERT_EQ(saScAddUserDict(dict("tail").c_str()), 0);
  EXPECT_EQ(find("zz2"), 15);
  EXPECT_EQ(find("qx0699word"), 15);
}

TEST_F(LingoUserDicts, DamagedDictionariesLoseNothing) {
  ASSERT_EQ(saScCreateUserDict(dict("good").c_str()), 1);
  ASSERT_EQ(saScAddUserDict(dict("good").c_str()), 0);
  ASSERT_EQ(saScAddWord(dict("good").c_str(), "zork"), 0);
  // A line longer than the merge buffer: not added, nothing changed.
  const std::string longLine = std::string(3000, 'k') + "\r\nabc\r\n\x1A";
  udWrite(file("long"), longLine);
  EXPECT_EQ(saScAddUserDict(dict("long").c_str()), -11);
  EXPECT_EQ(saScUserDictCount(), 1);
  EXPECT_EQ(udRead(file("long")), longLine);
  EXPECT_EQ(find("zork", 1), 15) << "the merged memory list stays in the work file";
  // Unsorted lines, binary bytes and no end byte: merged as they come.
  std::string odd = "zeta\r\nalpha\r\nb";
  odd += '\0';
  odd += "\xFF\x1B" "c\nlast";
  udWrite(file("odd"), odd);
  EXPECT_EQ(saScAddUserDict(dict("odd").c_str()), 0);
  EXPECT_EQ(find("zeta"), 15);
  EXPECT_EQ(saScRemoveUserDict(dict("odd").c_str()), 0);
  EXPECT_EQ(udRead(file("odd")), odd) << "no new words: the file is not rewritten";
  EXPECT_EQ(saScSaveUserDict(0), 0);
  EXPECT_EQ(udRead(file("good")), "zork\n");
}

TEST_F(LingoUserDicts, RemovingDictionariesRebuildsTheWorkFile) {
  udWrite(file("one"), "alpha\r\n\x1A");
  udWrite(file("two"), "beta\r\n\x1A");
  udWrite(file("three"), "gamma\r\n\x1A");
  for (const char* s : {"one", "two", "three"}) ASSERT_EQ(saScAddUserDict(dict(s).c_str()), 0);
  ASSERT_EQ(saScAddWord(dict("three").c_str(), "delta"), 0);
  ASSERT_EQ(saScRemoveUserDict(dict("two").c_str()), 0);
  EXPECT_EQ(saScUserDictCount(), 2);
  EXPECT_EQ(saScFindUserDict(dict("three").c_str()), 2);
  EXPECT_EQ(udWork(), "alpha\x10\r\ndelta\x10\r\ngamma\x10\r\n\x1A");
  EXPECT_EQ(udRead(file("three")), "delta\r\ngamma\r\n") << "written back before the removal";
  EXPECT_EQ(find("beta"), -500);
  ASSERT_EQ(saScRemoveUserDict(dict("one").c_str()), 0);
  ASSERT_EQ(saScRemoveUserDict(dict("three").c_str()), 0);
  EXPECT_EQ(saScUserDictCount(), 0);
  for (int i = 0; i < LING_USER_DICTS; ++i) EXPECT_EQ(lingState.userNames[i], nullptr);
  EXPECT_EQ(udWork(), "\x1A");
  EXPECT_EQ(find("gamma"), -500);
}

TEST_F(LingoUserDicts, AFailedWriteBackLeavesEveryDictionaryAsItWas) {
  udWrite(file("one"), "alpha\r\n\x1A");
  udWrite(file("two"), "beta\r\n\x1A");
  ASSERT_EQ(saScAddUserDict(dict("one").c_str()), 0);
  ASSERT_EQ(saScAddUserDict(dict("two").c_str()), 0);
  ASSERT_EQ(saScAddWord(dict("one").c_str(), "apple"), 0);
  ASSERT_EQ(saScAddWord(dict("two").c_str(), "banana"), 0);
  // The second dictionary's work file cannot be made: its name is taken.
  char taken[FILE_PATH_MAX];
  ASSERT_EQ(updWorkPath(file("two").c_str(), taken), 1);
  fs::create_directory(taken);
  EXPECT_EQ(saScSaveUserDict(0), -10);
  EXPECT_EQ(udRead(file("one")), "alpha\r\n\x1A");
  EXPECT_EQ(udRead(file("two")), "beta\r\n\x1A");
  EXPECT_EQ(saScUserDictCount(), 2) << "still open, the new words kept";
  EXPECT_EQ(find("banana", 2), 15);
  fs::remove(taken);
  EXPECT_EQ(saScSaveUserDict(0), 0);
  EXPECT_EQ(udRead(file("one")), "alpha\r\napple\r\n");
  EXPECT_EQ(udRead(file("two")), "banana\r\nbeta\r\n");
}

// A dictionary is a text file of the user's: one in UTF-8 is read as UTF-8
// (its words found as the engines keep them, whatever order its bytes sort
// in), its old lines go back byte for byte (one the engines' character set
// cannot hold too) and a new word goes in as UTF-8 with the file's own line
// ends; one in code page 850 gets its new words in 850, as before. The end
// byte 26 is written only when the setting asks.
TEST_F(LingoUserDicts, DictionariesKeepTheirCodingAndLineEnds) {
  const std::string utf8 = "caf\xC3\xA9\n\xC5\x93uvre\nzebra\n\xC3\xBC" "ber\n";
  const std::string cp850 = "caf\x82\r\n\x81" "ber\r\n";
  char developpment[] = "d\xE9veloppment";
  struct Case {
    const char* what;
    std::string text;
    int endMark;
    std::string after;  // the file after "d\xE9veloppment" (Windows-1252) was added
  } cases[] = {
      {"UTF-8 with LF", utf8, 0,
       "caf\xC3\xA9\nd\xC3\xA9veloppment\n\xC5\x93uvre\nzebra\n\xC3\xBC" "ber\n"},
      {"code page 850 with CR LF, the end byte asked for", cp850, 1, "caf\x82\r\nd\x82veloppment\r\n\x81" "ber\r\n\x1A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SysSettings[SET_EOF_MARK] = c.endMark;
    udWrite(file("fr"), c.text);
    ASSERT_EQ(saScAddUserDict(dict("fr").c_str()), 0);
    EXPECT_EQ(find("caf\x82"), 15) << "caf\xE9 in code page 850";
    EXPECT_EQ(find("\x81" "ber"), 15);
    EXPECT_EQ(find("zebra"), c.text == utf8 ? 15 : -500);
    ASSERT_EQ(saScAddWord(dict("fr").c_str(), developpment), 0);
    ASSERT_EQ(saScSaveUserDict(0), 0);
    EXPECT_EQ(udRead(file("fr")), c.after);
  }
  SysSettings[SET_EOF_MARK] = 0;
  // iconv reads the UTF-8 dictionary without a fault.
  udWrite(file("fr"), utf8);
  ASSERT_EQ(saScAddUserDict(dict("fr").c_str()), 0);
  ASSERT_EQ(saScAddWord(dict("fr").c_str(), developpment), 0);
  ASSERT_EQ(saScSaveUserDict(0), 0);
  EXPECT_EQ(std::system(("iconv -f utf-8 -t utf-16 " + file("fr") + " > /dev/null").c_str()), 0);
}

}  // namespace userdict_test
