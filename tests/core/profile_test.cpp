// Profile files: reading and writing values by section and key, the line-start
// match inside the section, the file's own line ends, creating a missing file
// or section, and rewrites that never lose what they did not change.
#include "core/profile.h"

#include <gtest/gtest.h>
#include <filesystem>

#include <string>

#include "file_support.h"

namespace {
// Also checks that the returned count is the length of the text without its terminator. The
// default "?" lets a case tell an absent key from an empty value.
std::string readValue(const std::string& file, const char* section, const char* key, const char* dflt = "?") {
  char buf[64];
  int n = iniReadString(section, key, dflt, buf, sizeof buf, file.c_str());
  EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
  return buf;
}
}  // namespace

TEST(Profile, ReadsAValueOfItsSectionIgnoringCase) {
  ScratchDir d;
  std::string f = d / "korve.ini";
  writeFile(f, "[Configuration]\r\nColumns=80\r\n");
  EXPECT_EQ(readValue(f, "Configuration", "columns"), "80");
  EXPECT_EQ(readValue(f, "configuration", "COLUMNS"), "80");
  EXPECT_EQ(readValue(f, "Configuration", "Rows", "25"), "25");
  EXPECT_EQ(readValue(f, "Other", "Columns", "d"), "d");
  // A missing file is treated like a missing section or key: the caller's default comes back.
  EXPECT_EQ(readValue(d / "missing.ini", "Configuration", "Columns", "d"), "d");
}

TEST(Profile, FindsOnlyWholeKeysAtLineStartInsideTheSection) {
  ScratchDir d;
  std::string f = d / "korve.ini";
  // [Last] holds a Size as well, so a search running past the end of [Configuration] would find 3
  // where the default is due.
  writeFile(f,
            "[Fonts]\nSize=1\n"
            "[Configuration]\nFontSize=9\nTitle=Size=7\n"
            "[Last]\nSize=3");
  struct {
    const char* section;
    const char* key;
    const char* want;
  } cases[] = {
      {"Configuration", "Size", "?"},   // neither FontSize nor a value holding "Size="
      {"Configuration", "FontSize", "9"},
      {"Configuration", "Title", "Size=7"},
      {"Fonts", "Size", "1"},
      {"Last", "Size", "3"},            // last line without a line end
      {nullptr, "Size", "1"},           // no section: the file's first key
  };
  for (const auto& c : cases) EXPECT_EQ(readValue(f, c.section, c.key), c.want) << c.section << " " << c.key;
}

TEST(Profile, ReadIntTakesTheLeadingNumber) {
  ScratchDir d;
  std::string f = d / "korve.ini";
  writeFile(f, "[C]\nA= -12x\nB=\nC=abc\nD=+7\nE=4294967295\nF=123456789012\n");
  // The blank and the sign are accepted and the number stops at the first other character, so "
  // -12x" gives -12.
  EXPECT_EQ(iniReadInt("C", "A", 5, f.c_str()), -12);
  EXPECT_EQ(iniReadInt("C", "B", 5, f.c_str()), 5);   // empty value: the default
  EXPECT_EQ(iniReadInt("C", "Z", 5, f.c_str()), 5);   // absent
  EXPECT_EQ(iniReadInt("C", "C", 5, f.c_str()), 0);   // no digits
  EXPECT_EQ(iniReadInt("C", "D", 5, f.c_str()), 7);
  EXPECT_EQ(iniReadInt("C", "E", 5, f.c_str()), -1);  // unsigned text of -1 reads back as -1
  // 123456789012 does not fit 32 bits and is held at 4294967295, whose bits read as a signed int
  // are -1.
  EXPECT_EQ(iniReadInt("C", "F", 5, f.c_str()), -1);  // overlong numbers saturate, never overflow
}

TEST(Profile, ReadIsBoundedByTheBuffer) {
  ScratchDir d;
  std::string f = d / "korve.ini";
  writeFile(f, "[C]\nTitle=abcdefghij\n");
  char buf[5];
  // Five bytes hold four letters and the terminator. The result is what was stored, not the ten
  // letters of the value.
  EXPECT_EQ(iniReadString("C", "Title", "", buf, sizeof buf, f.c_str()), 4);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(iniReadString("C", "None", "defaultlong", buf, sizeof buf, f.c_str()), 4);
  EXPECT_STREQ(buf, "defa");
}

TEST(Profile, WriteReplacesInsertsAndKeepsTheFilesLineEnds) {
  // Whole files are compared, so every row also checks the bytes around the change. A new key goes
  // after the last key of its section and before a blank line that follows, as j does in [A]; a
  // missing section is added at the end; and a last line without an end gets one before anything
  // is appended.
  struct {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"[Configuration]\r\nColumns=80\r\n", "Configuration", "Columns", "100",
       "[Configuration]\r\nColumns=100\r\n"},
      {"[Configuration]\r\nColumns=80\r\n", "Configuration", "Rows", "25",
       "[Configuration]\r\nColumns=80\r\nRows=25\r\n"},
      {"[A]\nk=1\n\n[B]\nk=2\n", "A", "j", "x", "[A]\nk=1\nj=x\n\n[B]\nk=2\n"},
      {"[A]\nk=1\n[B]\nk=2\n", "B", "k", "", "[A]\nk=1\n[B]\nk=\n"},
      {"[A]\nk=1", "A", "j", "2", "[A]\nk=1\nj=2\n"},
      {"[A]\nk=1", "B", "j", "2", "[A]\nk=1\n[B]\nj=2\n"},
      {"[A]\nFontSize=9\n", "A", "Size", "5", "[A]\nFontSize=9\nSize=5\n"},
  };
  ScratchDir d;
  std::string f = d / "korve.ini";
  for (const auto& c : cases) {
    writeFile(f, c.before);
    EXPECT_EQ(iniWriteString(c.section, c.key, c.value, f.c_str()), 1) << c.before;
    EXPECT_EQ(readFile(f), c.after) << c.before;
  }
}

TEST(Profile, WriteCreatesAMissingFileThatReadsBack) {
  ScratchDir d;
  std::string f = d / "korve.ini";
  ASSERT_FALSE(exists(f));
  EXPECT_EQ(iniWriteString("Configuration", "Columns", "100", f.c_str()), 1);
  EXPECT_EQ(iniWriteString("Configuration", "Rows", "30", f.c_str()), 1);
  // A new file has no line ends to follow, so CR LF is used. The second write adds its key to the
  // section the first one made.
  EXPECT_EQ(readFile(f), "[Configuration]\r\nColumns=100\r\nRows=30\r\n");
  EXPECT_EQ(iniReadInt("Configuration", "Columns", 0, f.c_str()), 100);
  EXPECT_EQ(iniReadInt("Configuration", "Rows", 0, f.c_str()), 30);
  // No temporary file is left beside it.
  int files = 0;
  // Counting the regular files in the folder needs no knowledge of a temporary file's name.
  for (const auto& e : std::filesystem::directory_iterator(d.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(Profile, WriteKeepsEveryByteOfALongFile) {
  ScratchDir d;
  std::string f = d / "korve.ini";
  std::string filler;
  // Each line has at least 22 bytes, so 200 of them make over 4400 and put [B] well beyond 2048.
  for (int i = 0; i < 200; ++i) filler += "Key" + std::to_string(i) + "=some value here\r\n";
  writeFile(f, "[A]\r\n" + filler + "[B]\r\nLast=1\r\n");
  ASSERT_GT(filler.size(), 2048u);
  EXPECT_EQ(readValue(f, "B", "Last"), "1");  // beyond the first 2048 bytes
  EXPECT_EQ(iniWriteString("B", "Last", "2", f.c_str()), 1);
  EXPECT_EQ(readFile(f), "[A]\r\n" + filler + "[B]\r\nLast=2\r\n");
}

TEST(Profile, RefusedWritesLeaveTheFileAsItWas) {
  ScratchDir d;
  std::string f = d / "korve.ini";
  writeFile(f, "[A]\nk=1\n");
  // A line feed would split the value into a second line, a null key names no line to write, and
  // "k=j" would read back as key k with the value "j=1".
  EXPECT_EQ(iniWriteString("A", "k", "two\nlines", f.c_str()), 0);
  EXPECT_EQ(iniWriteString("A", nullptr, "1", f.c_str()), 0);
  EXPECT_EQ(iniWriteString("A", "k=j", "1", f.c_str()), 0);
  EXPECT_EQ(readFile(f), "[A]\nk=1\n");
  // One byte above the limit. The size compared below shows that the file is neither cut to the
  // limit nor added to.
  std::string big(INI_TEXT_MAX + 1, 'x');
  writeFile(f, big);
  EXPECT_EQ(iniWriteString("A", "k", "1", f.c_str()), 0);
  EXPECT_EQ(readFile(f).size(), big.size());
  // A folder that cannot take the temporary file: no write, nothing reported as done.
  EXPECT_EQ(iniWriteString("A", "k", "1", (d / "missing/korve.ini").c_str()), 0);
  // The refused write does not create the folder either.
  EXPECT_FALSE(exists(d / "missing"));
}

TEST(Profile, NullKeyListsTheSectionsKeys) {
  ScratchDir d;
  std::string f = d / "korve.ini";
  writeFile(f, "[A]\nx=1\n[Korvelune Fonts]\n6x8 DOS=kff6x8.fon,6,8\n; note\nbig=k,8,16\n[C]\ny=2\n");
  char buf[64];
  int n = iniReadString("korvelune fonts", nullptr, "d", buf, sizeof buf, f.c_str());
  // Each name keeps its own NUL and n counts them: 8 bytes for "6x8 DOS" and 4 for "big" make 12.
  // The string is built with that length because a plain C string would stop after the first name.
  // The line starting with a semicolon is not listed.
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), std::string("6x8 DOS\0big\0", 12));
  // A further NUL, not counted in n, closes the list.
  EXPECT_EQ(buf[n], '\0');
  // The default plays no part in a listing: a missing section gives an empty list, not "d".
  EXPECT_EQ(iniReadString("Missing", nullptr, "d", buf, sizeof buf, f.c_str()), 0);
  EXPECT_EQ(buf[0], '\0');
  // A small buffer takes only whole names.
  char small[10];
  // "6x8 DOS" and its NUL take 8 of the 10 bytes; "big" would need 4 more, so it is left out whole
  // and n is 8.
  n = iniReadString("Korvelune Fonts", nullptr, "", small, sizeof small, f.c_str());
  EXPECT_EQ(std::string(small, static_cast<size_t>(n)), std::string("6x8 DOS\0", 8));
}
