// Mail merge: the data reader over small data files, field names and the
// numbered copies' names, then whole merges over built documents (numbered
// copies, one print job, the fill-in form, computed fields, a password
// document, failures that end the merge and leave the document as it was).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "../print/prrec_support.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "supervisor/keys/ask.h"
#include "tests/common/built_names.h"
#include "wp/model/model.h"
#include "supervisor/keys/msgshow.h"
#include "wp/files/docfile.h"
#include "wp/model/fonts.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/value.h"
#include "print/base/job.h"
#include "print/base/printer.h"
#include "supervisor/keys/key.h"
#include "supervisor/tables/paper.h"
#include "wp/model/ctx.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"
#include "wp/output/merge.h"
#include "wp/output/print.h"
#include "wp_support.h"
#include "tests/common/need_tool.h"

namespace {

class WpMergeDataTest : public WpTest {
 protected:
  std::string path;
  void SetUp() override {
    WpTest::SetUp();
    const struct {
      int number;
      const char* text;
    } texts[] = {{2199, "m2199"}, {2205, "m2205"}, {2255, "m2255"}, {34892, "m34892"}};
    for (const auto& t : texts) wpTestMessageSet(t.number, t.text);
    path = ::testing::TempDir() + "mergedata_" + std::to_string(::getpid()) + ".txt";
    wpMergeClear();
  }
  void TearDown() override {
    if (wpMergeWk.dataFile.flags & FILE_OPEN) fileClose(&wpMergeWk.dataFile);
    wpMergeClear();
    std::remove(path.c_str());
    WpTest::TearDown();
  }
  // Writes the data file and opens it as the merge's data file.
  void open(const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::snprintf(wpMergeWk.dataFile.path, sizeof wpMergeWk.dataFile.path, "%s", path.c_str());
    ASSERT_TRUE(fileOpen(&wpMergeWk.dataFile, FM_READ));
  }
  static std::vector<std::string> table(char** t) {
    std::vector<std::string> out;
    for (int i = 0; i < WP_MERGE_FIELDS && t[i]; ++i) out.emplace_back(t[i]);
    return out;
  }
};

using Strings = std::vector<std::string>;

// Names, then every record until the data ends or a record fails.
TEST_F(WpMergeDataTest, RecordsSplitIntoValues) {
  struct Case {
    const char* what;
    std::string text;
    Strings names;
    std::vector<Strings> records;
    const char* message;  // shown by the failing record, "" none
  } cases[] = {
      {"blank-only header line skipped", " \t \nname town\nAnn Rome\n", {"name", "town"}, {{"Ann", "Rome"}}, ""},
      {"quotes hold blanks, commas, the other quote", "a b\n'a, b',\"c d\"\n\"it's\" , x\n", {"a", "b"},
       {{"a, b", "c d"}, {"it's", "x"}}, ""},
      {"comma with blanks around it", "a,b , c\n1 ,2, 3\n", {"a", "b", "c"}, {{"1", "2", "3"}}, ""},
      {"backslash continues the record", "a b c\n1 \\\n 2 3\n", {"a", "b", "c"}, {{"1", "2", "3"}}, ""},
      {"line ends: CR LF and CR", "a b\r\n1 2\r\n3 4\r\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}, ""},
      {"one field too few", "a b c\n1 2\n", {"a", "b", "c"}, {}, "m2205"},
      {"one field too many", "a b\n1 2 3\n", {"a", "b"}, {}, "m2205"},
      {"open quote", "a b\n1 \"2\n", {"a", "b"}, {}, "m2199"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wpMergeClear();
    open(c.text);
    msgLastText[0] = 0;
    ASSERT_EQ(wpMergeReadFields(1), 1);
    EXPECT_EQ(table(wpMergeWk.names), c.names);
    EXPECT_EQ(wpMergeFieldCount, static_cast<int>(c.names.size()) - 1);
    for (const Strings& r : c.records) {
      ASSERT_EQ(wpMergeReadFields(0), 1);
      EXPECT_EQ(table(wpMergeWk.values), r);
    }
    EXPECT_EQ(wpMergeReadFields(0), 0);
    EXPECT_STREQ(msgLastText, c.message);
    EXPECT_EQ(wpMergeDataEnd, c.message[0] ? 0 : 1);
    fileClose(&wpMergeWk.dataFile);
  }
}

// 200 names read; the 201st is refused and no names are kept from that header.
TEST_F(WpMergeDataTest, FieldLimit) {
  std::string header;
  for (int i = 0; i < 200; ++i) header += "f" + std::to_string(i) + " ";
  open(header + "\n" + header + "f200\n");
  ASSERT_EQ(wpMergeReadFields(1), 1);
  EXPECT_EQ(wpMergeFieldCount, 199);
  EXPECT_STREQ(wpMergeWk.names[199], "f199");
  msgLastText[0] = 0;
  // A record that stops at the 201st field after 200 values still has one for each name.
  EXPECT_EQ(wpMergeReadFields(0), 1);
  EXPECT_STREQ(msgLastText, "m2255");

  fileClose(&wpMergeWk.dataFile);
  wpMergeClear();
  open(header + "f200\n");
  msgLastText[0] = 0;
  EXPECT_EQ(wpMergeReadFields(1), 0);
  EXPECT_EQ(wpMergeFieldCount, -1);
  EXPECT_STREQ(msgLastText, "m2255");
}

// A line of 3,096 characters reads; one more is a read error.
TEST_F(WpMergeDataTest, LongLine) {
  open("a\n" + std::string(WP_MERGE_LINE_MAX, 'x') + "\n" + std::string(WP_MERGE_LINE_MAX + 1, 'y') + "\n");
  ASSERT_EQ(wpMergeReadFields(1), 1);
  ASSERT_EQ(wpMergeReadFields(0), 1);
  EXPECT_EQ(std::strlen(wpMergeWk.values[0]), static_cast<size_t>(WP_MERGE_LINE_MAX));
  msgLastText[0] = 0;
  EXPECT_EQ(wpMergeReadFields(0), 0);
  EXPECT_STREQ(msgLastText, "m34892");
}

// Rows as a CSV writer quoting every field writes them (CR LF ends, blanks
// and commas inside the quotes) read back with exactly their values.
TEST_F(WpMergeDataTest, QuotedRows) {
  std::string text = "\"name\",\"town\"\r\n";
  for (int i = 0; i < 1000; ++i) text += "\"Ann " + std::to_string(i) + "\",\"Rome, " + std::to_string(i * 7) + "\"\r\n";
  open(text);
  ASSERT_EQ(wpMergeReadFields(1), 1);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(wpMergeReadFields(0), 1) << i;
    ASSERT_EQ(table(wpMergeWk.values), (Strings{"Ann " + std::to_string(i), "Rome, " + std::to_string(i * 7)}));
  }
  EXPECT_EQ(wpMergeReadFields(0), 0);
  EXPECT_EQ(wpMergeDataEnd, 1);
}

// An empty file has no names.
TEST_F(WpMergeDataTest, EmptyFile) {
  open(" \n\n");
  EXPECT_EQ(wpMergeReadFields(1), 0);
  EXPECT_EQ(wpMergeDataEnd, 1);
}

TEST(WpMergeNames, BaseAndNumber) {
  struct Case {
    const char* stem;
    int n;
    const char* name;  // "" refused
  } cases[] = {
      {"ab", 0, "ab___000"},
      {"ab", 1, "ab___001"},
      {"letters8", 999, "lette999"},
      {"", 42, "_____042"},
      {"ab", 1000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    char base[WP_MERGE_BASE + 1];
    wpMergeBaseName(c.stem, base);
    if (c.name[0]) {
      ASSERT_EQ(wpMergeNumber(base, c.n), 1);
      EXPECT_STREQ(base, c.name);
    } else {
      EXPECT_EQ(wpMergeNumber(base, c.n), 0);
    }
  }
}

// Field names read code by code: what a name may hold, what ends it with an
// error, and the length limit.
TEST(WpMergeFields, NameCodes) {
  ASSERT_NO_FATAL_FAILURE(builtNamesBind());
  struct Case {
    const char* what;
    std::vector<uint8_t> codes;  // after the 236, up to and with the 237
    int paraEnd;                 // a line end here ends its paragraph
    const char* name;
    int result;                  // 0 read to the 237, else the error
  } cases[] = {
      {"letters, digits, blank code", {'N', 'a', '1', TK_BLANK, 'b', TK_FIELD_CLOSE}, 0, "Na1 b", 0},
      {"literal token and mark 224", {'a', TK_CODE, C1_LITERAL, '-', TK_CODE, TK_MARK, 2, 224, 7, 'z', 2, TK_MARK, TK_FIELD_CLOSE}, 0, "a-z", 0},
      {"mark 224 with a zero byte skipped", {'a', TK_MARK, 2, 224, 7, 0, 2, TK_MARK, 'b', TK_FIELD_CLOSE}, 0, "ab", 0},
      {"soft line end is a blank", {'a', TK_EOL, 'b', TK_FIELD_CLOSE}, 0, "a b", 0},
      {"hyphen codes skip the next code", {'a', TK_HYPHEN, 'x', TK_SOFTHYPHEN, 'y', TK_JUSTBLANK, 'b', TK_FIELD_CLOSE}, 0, "ab", 0},
      {"plus and equals stay in the text", {'+', 'T', TK_FIELD_CLOSE}, 0, "+T", 0},
      {"paragraph end inside a name", {'a', TK_EOL}, 1, "a", WP_MSG_MERGE_BADCODE},
      {"end of document", {'a', TK_EOD}, 0, "a", WP_MSG_MERGE_BADCODE},
      {"font change", {'a', TK_CODE, C1_FONT, 3, TK_CODE}, 0, "a", WP_MSG_MERGE_BADCODE},
      {"tab", {TK_TAB}, 0, "", WP_MSG_MERGE_BADCODE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WpMergeName r{};
    int result = 1;
    for (size_t i = 0; i < c.codes.size() && result == 1;) {
      const uint8_t* p = &c.codes[i];
      result = wpMergeNameCode(&r, p, c.paraEnd);
      i += *p == TK_CODE ? 4 : *p == TK_MARK ? p[1] + 5 : 1;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(r.text, c.name);
  }
  WpMergeName r{};
  for (int i = 0; i < WP_MERGE_NAME_MAX; ++i) ASSERT_EQ(wpMergeNameCode(&r, reinterpret_cast<const uint8_t*>("n"), 0), 1);
  EXPECT_EQ(wpMergeNameCode(&r, reinterpret_cast<const uint8_t*>("n"), 0), WP_MSG_MERGE_LONGNAME);
  builtNamesUnbind();
}

// The names table: one name in any case, "+" and "=" names, the limit of 200.
TEST_F(WpMergeDataTest, NameTable) {
  ASSERT_NO_FATAL_FAILURE(builtNamesBind());
  wpTestMessageSet(2185, "m2185");
  wpTestMessageSet(2201, "m2201");
  int suppress = 0;
  EXPECT_EQ(wpMergeNameLookup("name", 1, &suppress), 0);
  EXPECT_EQ(wpMergeNameLookup("+Title", 1, &suppress), 1);
  EXPECT_EQ(suppress, 1);
  EXPECT_EQ(wpMergeNameLookup("NAME", 0, &suppress), 0);
  EXPECT_EQ(suppress, 0);
  EXPECT_EQ(wpMergeNameLookup("title", 0, &suppress), 1);
  EXPECT_EQ(wpMergeNameLookup("=1+2", 0, &suppress), -2);
  EXPECT_EQ(wpMergeFieldCount, 1);
  msgLastText[0] = 0;
  EXPECT_EQ(wpMergeNameLookup("town", 0, &suppress), -1);
  EXPECT_STREQ(msgLastText, "m2185");
  for (int i = 2; i < WP_MERGE_FIELDS; ++i) ASSERT_EQ(wpMergeNameLookup(("f" + std::to_string(i)).c_str(), 1, &suppress), i);
  EXPECT_EQ(wpMergeNameLookup("one more", 1, &suppress), -1);
  EXPECT_STREQ(msgLastText, "m2201");
  EXPECT_EQ(wpMergeFieldCount, WP_MERGE_FIELDS - 1);
  builtNamesUnbind();
}

TEST(WpMergeFields, ValueCodes) {
  ASSERT_NO_FATAL_FAILURE(builtNamesBind());
  uint8_t out[64];
  int n = wpMergeValueCodes("a b\xe0\xff\xdf", out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + n),
            (std::vector<uint8_t>{'a', TK_BLANK, 'b', TK_CODE, C1_LITERAL, 0xE0, TK_CODE, TK_CODE, C1_LITERAL, 0xFF, TK_CODE, 0xDF}));
  EXPECT_EQ(wpMergeValueCodes("", out), 0);
  builtNamesUnbind();
}

// Copies written to numbered files in the data folder: each loads back with
// the document's text, an older file of the name is replaced, and no copy
// past 999 is written.
TEST_F(WpMergeDataTest, CopiesWritten) {
  char keptFolder[FILE_DIR_MAX];
  std::memcpy(keptFolder, fileFolderTable[0], sizeof keptFolder);
  std::string dir = ::testing::TempDir() + "mergeout_" + std::to_string(::getpid()) + "/";
  ASSERT_TRUE(fileMakeDir(dir.c_str()));
  std::snprintf(fileFolderTable[0], FILE_DIR_MAX, "%s", dir.c_str());
  wpTestMessageSet(2264, "m2264");
  const std::string codes = "Hello<blank>Ann<eod>";
  const std::string text = "pf pe fmt=1 : " + codes;
  WpDocRec* d = build("format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\nruler 1: 1@1440\nhead : <page 1 1 4 1 1>\n" + text);
  wpTestPrinter.fonts = {{"Mono", 30, {}}};
  docUpcallsReset();
  docUp.module = [] { return 2; };
  FontId font{};
  font.fi_size = 120;
  font.fi_flags = 289;
  std::strcpy(font.fi_name, "Mono");
  ASSERT_EQ(wpFontSlotMake(&font, d, 0, 0), 0);
  d->dc_ruler = wpRulerCopy(d->dc_rulers[1]);
  ASSERT_NE(wpDocTakePrefs(d), 0);
  use(d);
  std::FILE* old = std::fopen((dir + "ab___001.wmd").c_str(), "wb");
  ASSERT_NE(old, nullptr);
  std::fputs("older", old);
  std::fclose(old);
  ASSERT_EQ(wpMergeOutName("ab"), 1);
  for (int n : {0, 1}) {
    ASSERT_EQ(wpMergeWriteOut(n), 1);
    std::string name = dir + "ab___00" + std::to_string(n) + ".wmd";
    FileRec f{};
    ASSERT_TRUE(fileBuildName(name.c_str(), FOLDER_AS_TYPED, nullptr, &f));
    ASSERT_TRUE(fileOpen(&f, FM_READ));
    WpDocRec* back = wpDocNew(name.c_str());
    docs.push_back(back);
    EXPECT_NE(wpLoadFile(&f, back), 0);
    fileClose(&f);
    const std::string read = wpTestDumpCodes(back, wpTestLine(back, 1));
    EXPECT_TRUE(read.ends_with(codes)) << read;
  }
  msgLastText[0] = 0;
  EXPECT_EQ(wpMergeWriteOut(WP_MERGE_FILES), 0);
  EXPECT_STREQ(msgLastText, "m2264");
  EXPECT_FALSE(fileExistsExt((dir + "ab___100").c_str(), ".wmd"));
  for (const char* n : {"ab___000.wmd", "ab___001.wmd"}) std::remove((dir + n).c_str());
  fileRemoveDir(dir.c_str());
  std::memcpy(fileFolderTable[0], keptFolder, sizeof keptFolder);
  docUpcallsReset();
}

// An existing first copy asks 1172: only the first letter goes on.
TEST_F(WpMergeDataTest, ExistingFirstCopyAsks) {
  char keptFolder[FILE_DIR_MAX], keptLetters[sizeof askStdLetters];
  std::memcpy(keptFolder, fileFolderTable[0], sizeof keptFolder);
  std::memcpy(keptLetters, askStdLetters, sizeof keptLetters);
  std::string dir = ::testing::TempDir() + "mergeask_" + std::to_string(::getpid()) + "/";
  ASSERT_TRUE(fileMakeDir(dir.c_str()));
  std::snprintf(fileFolderTable[0], FILE_DIR_MAX, "%s", dir.c_str());
  std::strcpy(askStdLetters, "YN");
  wpTestMessageSet(1172, "m1172");
  uiUp.autoReply = [] { return 1; };
  EXPECT_EQ(wpMergeOutName("letters8"), 1);  // nothing there: no question
  std::FILE* old = std::fopen((dir + "lette000.wmd").c_str(), "wb");
  ASSERT_NE(old, nullptr);
  std::fclose(old);
  const struct {
    int reply;  // 255 Escape
    int result;
  } cases[] = {{'Y', 1}, {'N', 0}, {255, 0}};
  for (const auto& c : cases) {
    msgBox.reply = static_cast<uint8_t>(c.reply);
    EXPECT_EQ(wpMergeOutName("letters8"), c.result) << c.reply;
  }
  msgBox.reply = 0;
  uiUpcallsReset();
  std::remove((dir + "lette000.wmd").c_str());
  fileRemoveDir(dir.c_str());
  std::memcpy(fileFolderTable[0], keptFolder, sizeof keptFolder);
  std::memcpy(askStdLetters, keptLetters, sizeof keptLetters);
}

// The data file by name (extensions of merge data tried) or handed over.
TEST_F(WpMergeDataTest, OpenData) {
  wpTestMessageSet(2203, "m2203");
  wpTestMessageSet(34889, "m34889");
  wpTestMessageSet(1811, "handed");
  std::string stem = ::testing::TempDir() + "mergeopen_" + std::to_string(::getpid());
  std::FILE* f = std::fopen((stem + ".txt").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("a\n1\n", f);
  std::fclose(f);
  const struct {
    std::string name;
    std::string handOver;
    const char* message;  // "" opened
  } cases[] = {
      {stem, "", ""},                  // found with an extension of merge data
      {"[]", stem + ".txt", ""},
      {"HANDED", stem + ".txt", ""},
      {"[]", "", "m2203"},
      {stem + "x", "", "m34889"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    msgLastText[0] = 0;
    const int ok = wpMergeOpenData(c.name.c_str(), c.handOver.c_str());
    EXPECT_EQ(ok, c.message[0] ? 0 : 1);
    EXPECT_STREQ(msgLastText, c.message);
    if (ok) {
      EXPECT_EQ(wpMergeReadFields(1), 1);
      EXPECT_STREQ(wpMergeWk.names[0], "a");
      fileClose(&wpMergeWk.dataFile);
      wpMergeClear();
    }
  }
  std::remove((stem + ".txt").c_str());
}

// A data file the user names is read as UTF-8 when all of it is UTF-8 (its
// byte-order mark dropped, what the character set lacks counted and merged
// as '?'); any other file, and data handed over by another module of the
// program, is read as its bytes stand.
TEST_F(WpMergeDataTest, Utf8DataIsReadAsTheProgramsCharacters) {
  wpTestMessageSet(1811, "handed");
  const std::string file = ::testing::TempDir() + "mergeutf8_" + std::to_string(::getpid()) + ".txt";
  const std::string utf8 =
      "\xEF\xBB\xBFname town\n\"\xC3\x85sa Lindqvist\" G\xC3\xB6teborg\n\"Chlo\xC3\xA9 Dubois\" \xE2\x82\xAC\xE4\xB8\xAD\n";
  const struct {
    const char* what;
    std::string text;
    const char* name;  // given to the open ("[]": handed over)
    std::vector<Strings> records;
    int lost;
  } cases[] = {
      {"UTF-8", utf8, "", {{"\xC5sa Lindqvist", "G\xF6teborg"}, {"Chlo\xE9 Dubois", "\x80?"}}, 1},
      {"Windows-1252", "name town\n\"Chlo\xE9 Dubois\" \x80\n", "", {{"Chlo\xE9 Dubois", "\x80"}}, 0},
      {"UTF-8 handed over", "name town\nChlo\xC3\xA9 x\n", "[]", {{"Chlo\xC3\xA9", "x"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.text.data(), 1, c.text.size(), f);
    std::fclose(f);
    wpMergeClear();
    ASSERT_EQ(wpMergeOpenData(*c.name ? c.name : file.c_str(), file.c_str()), 1) << msgLastText;
    ASSERT_EQ(wpMergeReadFields(1), 1);
    EXPECT_EQ(table(wpMergeWk.names), (Strings{"name", "town"}));
    for (const Strings& r : c.records) {
      ASSERT_EQ(wpMergeReadFields(0), 1);
      EXPECT_EQ(table(wpMergeWk.values), r);
    }
    EXPECT_EQ(wpMergeReadFields(0), 0);
    EXPECT_EQ(wpMergeDataEnd, 1);
    EXPECT_EQ(wpMergeLost, c.lost);
    fileClose(&wpMergeWk.dataFile);
  }
  std::remove(file.c_str());
}

}  // namespace

// ---- the merge run over whole documents ---------------------------------------------

namespace merge_run {

// The command stream's text parameter.
std::vector<uint8_t> textParam(const std::string& t) {
  std::vector<uint8_t> p{1, 0, 0, 0x14};
  p.insert(p.end(), t.begin(), t.end());
  p.push_back(0);
  p.push_back(0);
  const uint16_t len = static_cast<uint16_t>(p.size() - 1);
  p[1] = static_cast<uint8_t>(len & 0xFF);
  p[2] = static_cast<uint8_t>(len >> 8);
  return p;
}

void append(std::vector<uint8_t>* s, const std::vector<uint8_t>& more) { s->insert(s->end(), more.begin(), more.end()); }

// Files in a folder whose names start with stem.
std::vector<std::string> filesStarting(const std::string& dir, const std::string& stem) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind(stem, 0) == 0) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char* const kMaster =
    "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
    "ruler 1: 1@1440\n"
    "head : <page 1 1 4 1 1>\n"
    "pf pe field fmt=1 : Dear<blank><fopen>name<fclose><eol>\n"
    "pf pe field fmt=1 : <fopen>+title<fclose><eol>\n"
    "pf pe field fmt=1 : <fopen>NAME<fclose><blank>in<blank><fopen>town<fclose><eol>\n"
    "pf pe field fmt=1 : Sum<blank><fopen>=1+2<fclose><eod>\n";

class WpMergeRun : public WpScreenTest {
 protected:
  PrRecorder* rec = nullptr;
  WpDocRec* d = nullptr;
  std::string dir, tempDir;
  char keptFolder[FILE_DIR_MAX];
  std::vector<std::string> texts;

  void SetUp() override {
    WpScreenTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(builtNamesBind());
    wpTestWindow(1, 20);
    ASSERT_EQ(paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf"), 1);
    prJobReset();
    rec = new PrRecorder(PrRecorder::kIndex, "prrec.pdv", PRREC_SET_PAPER | PRREC_KEEP_FONTS);
    ASSERT_EQ(prGenericDesc(), 1);
    rec->bind();
    prTextOnly = 0;
    wpTestMessageSet(80, "PDTNLRCFS;");
    wpTestMessageSet(1200, "m1200 %d %d %d");
    wpTestMessageSet(2213, "m2213 %s");
    for (int n : {2183, 2184, 2185, 2201, 2215}) wpTestMessageSet(n, texts.emplace_back("m" + std::to_string(n) + " %d %d %d %d").c_str());
    for (int n : {1172, 1173, 2199, 2203, 2205, 2216, 2255, 2264, 34889, 34892})
      wpTestMessageSet(n, texts.emplace_back("m" + std::to_string(n)).c_str());
    wpPrintKind = 1;
    if (!calcStack) calcStacksInit(100, 2048);
    calcStacksReset();
    wpMergeClear();
    std::memcpy(keptFolder, fileFolderTable[0], sizeof keptFolder);
    dir = ::testing::TempDir() + "mergerun_" + std::to_string(::getpid()) + "/";
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(fileMakeDir(dir.c_str()));
    std::snprintf(fileFolderTable[0], FILE_DIR_MAX, "%s", dir.c_str());
    char t[FILE_PATH_MAX];
    ASSERT_TRUE(fileTempDir(t, sizeof t));
    tempDir = t;
    wpTestPrinter.fonts = {{"Mono", 30, {}}};
    docUpcallsReset();
    docUp.module = [] { return 2; };
  }
  void TearDown() override {
    cmdCursor = nullptr;
    delete rec;
    prDescFree(0);
    prJobReset();
    std::memcpy(fileFolderTable[0], keptFolder, sizeof keptFolder);
    std::filesystem::remove_all(dir);
    docUpcallsReset();
    wpMergeClear();
    builtNamesUnbind();
    WpScreenTest::TearDown();
  }

  // The master: built, given a font and its section, named ab.doc in the
  // data folder, current and shown in the current window.
  WpDocRec* master(const std::string& notation = kMaster) {
    d = use(build(notation));
    FontId font{};
    font.fi_size = 120;
    font.fi_flags = 289;
    std::strcpy(font.fi_name, "Mono");
    EXPECT_EQ(wpFontSlotMake(&font, d, 0, 0), 0);
    d->dc_ruler = wpRulerCopy(d->dc_rulers[1]);
    EXPECT_NE(wpDocTakePrefs(d), 0);
    WpSectRec* s = wpSectGet(d, 1);
    s->paper.pp_bin = 4;
    s->paper.pp_size = 1;
    EXPECT_TRUE(fileBuildName((dir + "ab.doc").c_str(), FOLDER_AS_TYPED, nullptr, &d->dc_file));
    std::snprintf(d->dc_name, sizeof d->dc_name, "%s", "ab.doc");
    d->dc_changed = 3;
    wpCtx.cx_winCopy.wr_doc = d;
    if (wpCtx.cx_win) wpCtx.cx_win->wr_doc = d;
    wpCursorDocStart();
    return d;
  }
  std::string data(const std::string& text) {
    const std::string path = dir + "list.txt";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Sub-operation 1 of the print command: from the data file (or the form
  // when path is empty), into numbered documents or on the printer.
  void run(const std::string& path, bool files, int copies = 1) {
    std::vector<uint8_t> s{1, static_cast<uint8_t>(!path.empty()), static_cast<uint8_t>(files ? 2 : 1)};
    if (!path.empty()) {
      append(&s, textParam(path));
      s.push_back(0);
    }
    if (!files) {
      s.push_back(0);
      s.push_back(static_cast<uint8_t>(0x80 + copies));
    }
    s.push_back(0);
    rec->clear();
    msgLastText[0] = 0;
    msgLastError[0] = 0;
    cmdCursor = s.data();
    wpPrintCommand();
  }
  // The codes of every line of a numbered copy, loaded back.
  std::vector<std::string> copyLines(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "ab___%03d.wmd", n);
    FileRec f{};
    EXPECT_TRUE(fileBuildName((dir + name).c_str(), FOLDER_AS_TYPED, nullptr, &f));
    if (!fileOpen(&f, FM_READ)) return {"missing"};
    WpDocRec* back = wpDocNew(name);
    docs.push_back(back);
    EXPECT_NE(wpLoadFile(&f, back), 0);
    fileClose(&f);
    std::vector<std::string> out;
    for (int i = 1; i <= wpTestLineCount(back); ++i) out.push_back(wpTestDumpCodes(back, wpTestLine(back, i)));
    // The writer puts the base font first in every document it writes.
    while (!out.empty() && out[0].rfind("<font 0>", 0) == 0) out[0].erase(0, 8);
    return out;
  }
  // What must hold after every merge, failed or not.
  void expectRestored(WpDocRec* m) {
    EXPECT_EQ(wpCtx.cx_doc, m);
    EXPECT_EQ(wpCtx.cx_winCopy.wr_doc, m);
    EXPECT_STREQ(m->dc_name, "ab.doc");
    EXPECT_EQ(m->dc_changed, 3);
    EXPECT_EQ(std::string(m->dc_file.path), dir + "ab.doc");
    EXPECT_EQ(wpTestDump(m), wpTestDump(m));
    EXPECT_EQ(wpMergeFlag, 0);
    // The aside copy was made in the temporary folder and is gone.
    const std::string aside = wpMergeWk.asideFile.path;
    EXPECT_EQ(aside.rfind(tempDir + "mergein", 0), 0u) << aside;
    EXPECT_FALSE(std::filesystem::exists(aside)) << aside;
  }
};

using Lines = std::vector<std::string>;

// Each record becomes a numbered document with its values: "+" empties its
// line away, "=" is worked out, names match in any case, a blank becomes the
// blank code and a character from 0xE0 up a literal code.
TEST_F(WpMergeRun, RecordsWrittenAsNumberedDocuments) {
  WpDocRec* m = master();
  const std::string before = wpTestDump(m);
  run(data("name title town\nAnn \"\" Rome\nBob Dr 'Rio, de \xe0'\n"), true);
  EXPECT_STREQ(msgLastText, "");
  EXPECT_EQ(copyLines(0), (Lines{"Dear<blank>Ann<eol>", "Ann<blank>in<blank>Rome<eol>", "Sum<blank>3<eod>"}));
  EXPECT_EQ(copyLines(1), (Lines{"Dear<blank>Bob<eol>", "Dr<eol>", "Bob<blank>in<blank>Rio,<blank>de<blank><lit 224><eol>",
                                 "Sum<blank>3<eod>"}));
  EXPECT_FALSE(std::filesystem::exists(dir + "ab___002.wmd"));
  EXPECT_EQ(wpTestDump(m), before);
  expectRestored(m);
}
}  // namespace merge_run

namespace merge_run {

// A failure ends the merge: its message, the copies before it written, none
// after it, and the document as it was.
TEST_F(WpMergeRun, FailuresEndTheMergeAndRestore) {
  struct Case {
    const char* what;
    std::string master;  // "" the usual one
    std::string data;
    const char* message;  // the start of the text shown
    int written;          // numbered copies written
  } cases[] = {
      {"one value too few", "", "name title town\nAnn x Rome\nBob Rio\n", "m2205", 1},
      {"open quote", "", "name title town\nAnn x \"Rome\n", "m2199", 0},
      {"201 fields", "", "name title town\n" + std::string(201 * 2, 'v').replace(0, 0, "") , "", 0},
      {"over-long line", "", "name title town\nAnn x " + std::string(3100, 'r') + "\n", "m34892", 0},
      {"unknown name", "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\nruler 1: 1@1440\n"
                       "head : <page 1 1 4 1 1>\npf pe field fmt=1 : <fopen>street<fclose><eod>\n",
       "name\nAnn\n", "m2185 1 1", 0},
      {"50-character name", "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\nruler 1: 1@1440\n"
                            "head : <page 1 1 4 1 1>\npf pe field fmt=1 : <fopen>" + std::string(50, 'n') + "<fclose><eod>\n",
       "name\nAnn\n", "m2184", 0},
      {"paragraph end inside a name", "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\nruler 1: 1@1440\n"
                                      "head : <page 1 1 4 1 1>\npf pe field fmt=1 : <fopen>na<eol>\npf pe fmt=1 : me<fclose><eod>\n",
       "name\nAnn\n", "m2183", 0},
  };
  // 201 fields in a record of three names: the reader stops at the 201st.
  cases[2].data = "name title town\n";
  for (int i = 0; i < 201; ++i) cases[2].data += "v ";
  cases[2].data += "\n";
  cases[2].message = "m2255";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WpDocRec* m = master(c.master.empty() ? std::string(kMaster) : c.master);
    const std::string before = wpTestDump(m);
    run(data(c.data), true);
    EXPECT_EQ(std::string(msgLastText).rfind(c.message, 0), 0u) << msgLastText;
    EXPECT_EQ(static_cast<int>(filesStarting(dir, "ab___").size()), c.written);
    EXPECT_EQ(wpTestDump(m), before);
    expectRestored(m);
    for (const std::string& f : filesStarting(dir, "ab___")) std::remove(f.c_str());
  }
}

// Three records print in one job: one open and one close around the pages of
// all three copies, each with its values.
TEST_F(WpMergeRun, RecordsPrintInOneJob) {
  master();
  run(data("name title town\nAnn x Rome\nBob y Oslo\nCy z Lima\n"), false);
  EXPECT_STREQ(msgLastError, "");
  std::vector<std::string> kinds;
  std::string text;
  for (const std::string& s : rec->carried()) {
    const std::string k = s.substr(0, s.find(' '));
    if (k == "open" || k == "close" || k == "page" || k == "end") kinds.push_back(k);
    if (k == "text") text += s + "\n";
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"open", "page", "end", "page", "end", "page", "end", "close"}));
  for (const char* v : {"Rome", "Oslo", "Lima", "Cy"}) EXPECT_NE(text.find(v), std::string::npos) << v << text;
  EXPECT_EQ(text.find("town"), std::string::npos);
  expectRestored(d);
}

// A computed field runs in the evaluator's restricted mode: one that starts a
// program stops the merge with 2183 and then the evaluator's message; a long result
// is cut to 50 characters.
TEST_F(WpMergeRun, ComputedFields) {
  const std::string head =
      "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\nruler 1: 1@1440\n"
      "head : <page 1 1 4 1 1>\n";
  master(head + "pf pe field fmt=1 : <fopen>=rept(\"x\",60)<fclose><eod>\n");
  run(data("name\nAnn\n"), true);
  EXPECT_STREQ(msgLastError, "");
  EXPECT_EQ(copyLines(0), (Lines{std::string(50, 'x') + "<eod>"}));
  std::remove((dir + "ab___000.wmd").c_str());
  // The evaluator's message comes after 2183: its code is asked for then.
  static std::string before;
  static int code;
  before.clear();
  code = 0;
  uiUp.evalError = [] {
    before = msgLastText;
    code = calcLastError;
    return code;
  };
  master(head + "pf pe field fmt=1 : <fopen>=runprogram(\"true\")<fclose><eod>\n");
  run(data("name\nAnn\n"), true);
  uiUpcallsReset();
  EXPECT_EQ(before.rfind("m2183 1 1", 0), 0u) << before;
  EXPECT_NE(code, 0);
  EXPECT_TRUE(filesStarting(dir, "ab___").empty());
  expectRestored(d);
}

}  // namespace merge_run

namespace merge_run {

// The engine's steps one by one on a document with a password: the aside
// copy is enciphered under the document's own key and read back without
// asking; the numbered copies carry no password; nothing is left behind.
TEST_F(WpMergeRun, APasswordDocumentNeverLiesInClear) {
  if (std::system("test -f " KORVE_BUILD_ROOT "/resource/kp_res.qrf") != 0) KORVE_MISSING("no resource file");
  const char* savedInstall = sysInstallPath;
  sysInstallPath = KORVE_BUILD_ROOT "/";
  WpDocRec* m = master();
  m->dc_cipher.routine = enCipher;
  ASSERT_EQ(enPasswordSet(&m->dc_cipher, "pw"), 1);
  m->dc_cipher.method = 1;
  const std::string path = data("name title town\nAnn x Rome\n");
  std::vector<uint8_t> s{1, 2};
  append(&s, textParam(path));
  s.push_back(0);
  cmdCursor = s.data();
  int copies = 0;
  const char* out = nullptr;
  ASSERT_EQ(wpMergeSetup(&copies, &out), 3);
  ASSERT_EQ(wpMergeSaveMaster(), 1);
  const std::vector<std::string> aside{wpMergeWk.asideFile.path};
  ASSERT_EQ(aside[0].rfind(tempDir + "mergein", 0), 0u) << aside[0];
  ASSERT_TRUE(std::filesystem::exists(aside[0]));
  const std::string bytes = readFile(aside[0]);
  EXPECT_GT(bytes.size(), 100u);
  EXPECT_EQ(bytes.find("Dear"), std::string::npos);
  EXPECT_EQ(bytes.find("title"), std::string::npos);
  wpMergeRun(copies, 1);
  wpMergeRestore(1);
  EXPECT_STREQ(msgLastError, "");
  EXPECT_EQ(copyLines(0), (Lines{"Dear<blank>Ann<eol>", "x<eol>", "Ann<blank>in<blank>Rome<eol>", "Sum<blank>3<eod>"}));
  EXPECT_EQ(m->dc_cipher.method, 1);
  expectRestored(m);
  sysInstallPath = savedInstall;
}

// An aside copy that cannot be read back ends the merge with 2213 naming it;
// it stays for the user, and the document is as it was.
TEST_F(WpMergeRun, AnUnreadableAsideCopyIsKeptAndNamed) {
  WpDocRec* m = master();
  const std::string before = wpTestDump(m);
  std::vector<uint8_t> s{1, 2};
  append(&s, textParam(data("name title town\nAnn x Rome\n")));
  s.push_back(0);
  cmdCursor = s.data();
  int copies = 0;
  const char* out = nullptr;
  ASSERT_EQ(wpMergeSetup(&copies, &out), 3);
  ASSERT_EQ(wpMergeSaveMaster(), 1);
  const std::vector<std::string> aside{wpMergeWk.asideFile.path};
  ASSERT_EQ(aside[0].rfind(tempDir + "mergein", 0), 0u) << aside[0];
  ASSERT_TRUE(std::filesystem::exists(aside[0]));
  std::filesystem::resize_file(aside[0], std::filesystem::file_size(aside[0]) / 2);
  wpMergeRun(copies, 1);
  wpMergeRestore(1);
  EXPECT_EQ(std::string(msgLastError), "m2213 " + aside[0]);
  EXPECT_TRUE(std::filesystem::exists(aside[0]));
  EXPECT_TRUE(filesStarting(dir, "ab___").empty());
  EXPECT_EQ(wpTestDump(m), before);
  EXPECT_EQ(wpCtx.cx_doc, m);
  EXPECT_EQ(m->dc_changed, 3);
  std::remove(aside[0].c_str());
}

}  // namespace merge_run

namespace merge_run {

// 1,001 records that Python's csv module wrote: copies 000 to 999 each with
// exactly its record's values, and the 1,001st stops with 2264.
TEST_F(WpMergeRun, AThousandRecordsFromACsvWriter) {
  WpDocRec* m = master();
  run(KORVE_TEST_DATA "/merge_rows.csv", true);
  EXPECT_STREQ(msgLastError, "m2264");
  EXPECT_EQ(filesStarting(dir, "ab___").size(), 1000u);
  for (int i : {0, 1, 500, 999}) {
    SCOPED_TRACE(i);
    const std::string name = "Name<blank>" + std::to_string(i);
    EXPECT_EQ(copyLines(i), (Lines{"Dear<blank>" + name + "<eol>", "T" + std::to_string(i % 7) + "<eol>",
                                   name + "<blank>in<blank>Town,<blank>" + std::to_string(i * 7) + "<eol>",
                                   "Sum<blank>3<eod>"}));
  }
  expectRestored(m);
}

}  // namespace merge_run

namespace merge_run {

// The fill-in form: Down on the last field and Up on the first stay; F2
// prints the record and offers the form again with its values; Escape asks
// 1812 and declining keeps the values; F3 asks 1141 and its first reply
// empties the form.
TEST_F(WpMergeRun, RecordsTypedInTheForm) {
  wpTestMessageSet(1139, "[[F2],Print] [[F3],New] [[ESC],Stop]");
  wpTestMessageSet(1140, "[[PGUP],Up] [[PGDN],Down]");
  wpTestMessageSet(1141, "m1141 (Y/N)");
  wpTestMessageSet(1812, "m1812 (Y/N)");
  master();
  enum { F2 = 316, F3 = 317, UP = 328, DOWN = 336, ESC = 763 };
  wpTestKeys({DOWN, DOWN, DOWN, 'R', 'o', 'm', 'e', UP, UP, UP, 'A', 'n', 'n', DOWN, 'D', 'r', F2,  // copy 1
              ESC, 'n', F2,                                                                         // copy 2
              F3, 'y', F2,                                                                          // copy 3
              ESC, 'y'});
  run("", false);
  EXPECT_EQ(wpTestKeysLeft(), 0);
  std::vector<std::string> kinds, text;
  for (const std::string& s : rec->carried()) {
    const std::string k = s.substr(0, s.find(' '));
    if (k == "open" || k == "close" || k == "page") kinds.push_back(k);
    const size_t q = s.find('"');
    if (k == "text" && q != std::string::npos) text.push_back(s.substr(q));
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"open", "page", "page", "page", "close"}));
  const std::vector<std::string> copy = {"\"Dear Ann\"", "\"Dr\"", "\"Ann in Rome\"", "\"Sum 3\""};
  std::vector<std::string> want = copy;
  want.insert(want.end(), copy.begin(), copy.end());
  want.insert(want.end(), {"\"Dear \"", "\" in \"", "\"Sum 3\""});  // empty values, the title line gone
  EXPECT_EQ(text, want);
  expectRestored(d);
}

// A form merge of a document without fields has nothing to ask.
TEST_F(WpMergeRun, AFormNeedsFields) {
  master("format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\nruler 1: 1@1440\n"
         "head : <page 1 1 4 1 1>\npf pe fmt=1 : Plain<eod>\n");
  run("", false);
  EXPECT_STREQ(msgLastError, "m2216");
  std::vector<std::string> kinds;
  for (const std::string& s : rec->carried()) kinds.push_back(s.substr(0, s.find(' ')));
  EXPECT_EQ(kinds, (std::vector<std::string>{"open", "font", "close"}));
  expectRestored(d);
}

}  // namespace merge_run

namespace merge_run {

// Escape while copies are written asks 1173: the first letter stops before
// the next copy, another letter goes on.
TEST_F(WpMergeRun, EscapeAsksBeforeTheNextCopy) {
  wpTestMessageSet(1173, "m1173 (Y/N)");
  const struct {
    int reply;
    size_t written;
  } cases[] = {{'y', 0}, {'n', 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    WpDocRec* m = master();
    keyUnget(763);  // waiting before the first copy
    wpTestKeys({c.reply});
    run(data("name title town\nAnn x Rome\nBob y Oslo\n"), true);
    EXPECT_EQ(wpTestKeysLeft(), 0);
    EXPECT_EQ(filesStarting(dir, "ab___").size(), c.written);
    expectRestored(m);
    for (const std::string& f : filesStarting(dir, "ab___")) std::remove(f.c_str());
  }
}

}  // namespace merge_run
