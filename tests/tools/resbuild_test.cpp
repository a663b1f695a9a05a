// The resource builder run as the build runs it: refused sources give exit
// status 1 and "file:line: message" and write nothing; a good list gives a
// container that the program's reader loads with the records as written.
// Bad sources are in data/; the character-table cases edit one line of the
// real resources/res/chars.txt, since that kind needs all 256 codes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/res.h"

namespace {

const char* const kResbuildTool = KORVE_BUILD_ROOT "/tools/resbuild/resbuild";

struct ToolRun {
  int status;       // exit status, -1 when it did not exit normally
  std::string err;  // what it wrote to stderr
};

// Temporary files carry the process id: ctest runs the tests of this file in
// parallel processes that share one temporary folder.
std::string resbuildTempPath(const std::string& name) {
  return testing::TempDir() + "resbuild_" + std::to_string(getpid()) + "_" + name;
}

ToolRun runTool(const std::string& list, const std::string& out) {
  std::string errFile = resbuildTempPath("err.txt");
  std::remove(out.c_str());
  std::string cmd = std::string("'") + kResbuildTool + "' container '" + list + "' '" + out + "' 2>'" + errFile + "'";
  int st = std::system(cmd.c_str());
  std::ifstream in(errFile);
  std::stringstream ss;
  ss << in.rdbuf();
  return ToolRun{WIFEXITED(st) ? WEXITSTATUS(st) : -1, ss.str()};
}

std::string data(const std::string& name) { return std::string(KORVE_TEST_DATA) + "/" + name; }

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Copies the real character source with the line of one code replaced, and a
// list naming it, into the temporary folder; returns the list's path.
std::string charsWithLine(const std::string& name, const std::string& code, const std::string& line) {
  std::ifstream in(KORVE_SOURCE_ROOT "/resources/res/chars.txt");
  std::string base = resbuildTempPath(name);
  std::ofstream src(base + ".txt");
  std::string s;
  while (std::getline(in, s)) src << (s.rfind(code + " ", 0) == 0 ? line : s) << "\n";
  size_t slash = base.rfind('/');
  std::ofstream(base + ".list") << "chars " << base.substr(slash + 1) << ".txt\n";
  return base + ".list";
}

}  // namespace

TEST(ResbuildRefuses, BadSourcesWithFileAndLine) {
  struct Case {
    const char* list;
    const char* where;  // "file:line:" the report must name
    const char* what;   // part of the message
  } cases[] = {
      {"msg_long.list", "msg_long.txt:3:", "at most 79 fit"},           // overflowing field
      {"sym_long.list", "sym_long.txt:2:", "1..19 fit"},                // overflowing field
      {"header_long.list", "header_long.list:1:", "at most 100 fit"},   // overflowing field
      {"msg_dup.list", "msg_dup.txt:3:", "given twice"},                // duplicate number
      {"sym_dup.list", "sym_dup.txt:4:", "given twice"},                // duplicate number
      {"sym_blank.list", "sym_blank.txt:2:", "has a blank"},
      {"paper_dup.list", "paper_dup.txt:3:", "given twice"},            // duplicate number
      {"item_twice.list", "item_twice.list:2:", "item 11 is built twice"},
      {"msg_gap.list", "msg_gap.txt:3:", "35769 is missing"},           // broken reference
      {"msg_link.list", "msg_link.txt:2:", "35790, which is not here"}, // broken reference
      {"paper_order.list", "paper_order.txt:3:", "named by message 34037"},
      {"msg_code.list", "msg_code.txt:2:", "U+2192 has no code in Windows-1252"},
      {"kind_unknown.list", "kind_unknown.list:2:", "unknown kind"},
      {"sine_arg.list", "sine_arg.list:3:", "takes nothing"},
  };
  std::string out = resbuildTempPath("refused.qrf");
  for (const Case& c : cases) {
    ToolRun r = runTool(data(c.list), out);
    EXPECT_EQ(r.status, 1) << c.list;
    EXPECT_NE(r.err.find(c.where), std::string::npos) << c.list << ": " << r.err;
    EXPECT_NE(r.err.find(c.what), std::string::npos) << c.list << ": " << r.err;
    EXPECT_FALSE(exists(out)) << c.list;
  }
}

TEST(ResbuildRefuses, CharacterTableThatBreaksItsRules) {
  // The line of code 0x61 ("a") is line 105 of the real source.
  struct Case {
    const char* name;
    const char* code;
    const char* line;
    const char* what;
  } cases[] = {
      {"ch_case", "0x61", "0x61  a  alnum,lower,hexletter  10  1  -  a", "must be an upper-case letter"},
      {"ch_dup", "0x62", "0x61  a  alnum,lower,hexletter  10  A  -  a", "given twice"},
      {"ch_pair", "0x61", "0x61  a  alnum,lower,hexletter  10  A  -  zz", "not in the program's pair table"},
      {"ch_glyph", "0x61", "0x61  b  alnum,lower,hexletter  10  A  -  a", "is not code 0x61"},
      {"ch_digit", "0x61", "0x61  a  alnum,lower  10  A  -  a", "digit value does not fit"},
      {"ch_fold", "0x61", "0x61  a  alnum,lower,hexletter  10  A  -  b", "fold differently"},
  };
  std::string out = resbuildTempPath("refused.qrf");
  for (const Case& c : cases) {
    ToolRun r = runTool(charsWithLine(c.name, c.code, c.line), out);
    EXPECT_EQ(r.status, 1) << c.name;
    std::string where = std::string(c.name) + ".txt:" + (std::string(c.name) == "ch_dup" ? "106:" : "105:");
    EXPECT_NE(r.err.find(where), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.what), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(exists(out)) << c.name;
  }
}

TEST(Resbuild, GoodListGivesAContainerTheReaderLoads) {
  std::string out = resbuildTempPath("good.qrf");
  ToolRun r = runTool(data("good.list"), out);
  ASSERT_EQ(r.status, 0) << r.err;
  ResFile* rf = resOpen(out.c_str());
  ASSERT_NE(rf, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(rf->header), "resbuild test");

  uint8_t* cipher = nullptr;
  ASSERT_EQ(resGet(&cipher, rf, 4), 256);
  EXPECT_EQ(std::set<int>(cipher, cipher + 256).size(), 256u);
  memFree(&cipher);

  uint8_t* m = nullptr;
  ASSERT_EQ(resGet(&m, rf, 11), 5);
  struct {
    int kind, reply, help, link, question;
    const char* text;
  } expect[] = {
      {0, 0, 0, 0, 0, "plain text"},
      {1, 'Y', 0, 0, 34001, "Go on?"},
      {4, 0, 0x7C05, 0, 0, " leading blank"},
      {6, 0, 12, 35768, 0, "linked"},
      {7, 'n', 0, 1234, 7, "Caf\xE9 \"quoted\" \x01"},
  };
  for (int i = 0; i < 5; ++i) {
    const uint8_t* rec = m + 100 * i;
    EXPECT_EQ(memGetUShort(rec), 35768 + i);
    EXPECT_EQ(memGetUShort(rec + 2), std::string(expect[i].text).size()) << i;
    EXPECT_STREQ(reinterpret_cast<const char*>(rec + 8), expect[i].text) << i;
    EXPECT_EQ(rec[88], expect[i].kind) << i;
    EXPECT_EQ(rec[89], expect[i].reply) << i;
    EXPECT_EQ(memGetUShort(rec + 90), expect[i].help) << i;
    EXPECT_EQ(memGetUShort(rec + 92), expect[i].link) << i;
    EXPECT_EQ(memGetUShort(rec + 94), expect[i].question) << i;
  }
  memFree(&m);
  // The sine table: sin(d) x 65536 rounded, d = 0..89.
  uint8_t* sine = nullptr;
  ASSERT_EQ(resGet(&sine, rf, 17), 90);
  EXPECT_EQ(rf->index[17].size, 2u);
  EXPECT_EQ(memGetUShort(sine), 0);
  EXPECT_EQ(memGetUShort(sine + 2 * 30), 32768);
  EXPECT_EQ(memGetUShort(sine + 2 * 45), 46341);
  EXPECT_EQ(memGetUShort(sine + 2 * 89), 65526);
  memFree(&sine);

  uint8_t* none = nullptr;
  EXPECT_EQ(resGet(&none, rf, 5), 0);  // only the listed kinds are built
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(resClose(rf), 1);
}
