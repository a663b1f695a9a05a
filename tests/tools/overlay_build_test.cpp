// The overlay builder run as the build runs it: a small set of sources gives
// overlays that the program's own readers load with every text, prefix, link
// and name as written; broken sources are refused with "file:line: message"
// and nothing is written. Sources are written inline into a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "core/bytes.h"
#include "core/msg.h"
#include "core/strtab.h"
#include "supervisor/tables/overlay.h"

namespace {

// The build defines KORVE_BUILD_ROOT as a string literal, so the compiler joins the two literals
// into one path.
const char* const kOverlayTool = KORVE_BUILD_ROOT "/tools/resbuild/resbuild";

using Files = std::map<std::string, std::string>;

// The process id keeps test processes that share the temporary folder apart, and the name keeps
// cases within one process apart. The mkdir results are not looked at, so an existing folder is
// reused with whatever it holds. The path ends in a slash, so callers append file names directly.
std::string tempDir(const std::string& name) {
  std::string d = testing::TempDir() + "ovlbuild_" + std::to_string(getpid()) + "_" + name + "/";
  mkdir(d.c_str(), 0755);
  mkdir((d + "out").c_str(), 0755);
  return d;
}

// What one run of the tool left behind: its exit status, or -1 when it did not exit normally, its
// stderr text, and the folder, with a trailing slash, that holds the sources and out/.
struct BuildRun {
  int status;
  std::string err;
  std::string dir;
};

// Writes the sources and runs "resbuild overlays set.txt out/".
BuildRun build(const std::string& name, const Files& files) {
  std::string dir = tempDir(name);
  // The temporary stream is destroyed at the end of the statement, so the source is flushed and
  // closed before the tool reads it.
  for (const auto& [file, text] : files) std::ofstream(dir + file) << text;
  // A reused folder may still hold an earlier result. Removing it first means that a file found
  // afterwards was written by this run.
  std::remove((dir + "out/korve.qif").c_str());
  std::string cmd = std::string("'") + kOverlayTool + "' overlays '" + dir + "set.txt' '" + dir + "out' 2>'" + dir + "err'";
  int st = std::system(cmd.c_str());
  std::stringstream ss;
  // Inserting an empty file's buffer sets the fail bit on ss, but str() still returns the empty
  // string, which is what a silent run should give.
  ss << std::ifstream(dir + "err").rdbuf();
  return BuildRun{WIFEXITED(st) ? WEXITSTATUS(st) : -1, ss.str(), dir};
}

// The valid baseline; each refusal case swaps one of these files. Message numbers fall into tables
// of 1000, and shared ones start at 32768: 33002 - 32768 = 234 is table 0, entry 234, and 34770 -
// 32768 = 2002 is table 2, entry 2. Changing a text or number here also changes what the loading
// test expects.
const Files kGood = {
    {"set.txt", "perm start=7\nshared shared.txt\nmodule 2 word.txt\n"},
    {"shared.txt", "ident \"SHtest\"\nmessages shared.msg\nstrings 0x8005 libs.txt\nhelp help.txt\n"},
    {"help.txt",
     "@topic 31:5 Printing\n"
     "Press {1}F6{0} to print.\n"
     "=> 31:9 Paper sizes\n"
     "@topic 31:9 Paper sizes\n"
     "@also 31:7\n"
     "Letter, A4 and more.\n"
     "@also 1:386\n"
     "=> 1:386 Back here\n"
     "@topic 2:0 Group two\n"
     "@contents 1 Printing -> 31:5\n"
     "@contents 2 Sizes -> 1:386\n"
     "@keyword print -> 31:5\n"
     "@keyword paper, sizes -> 31:9, 31:5\n"},
    {"libs.txt", "sheet.qov\nsheet\nword.qov 2 0x1234:16\nword\n"},
    {"shared.msg",
     "# shared texts\n"
     "33002 \"shared table 0, entry 234\"\n"
     "32768 q=34001 reply=n \"Go on?\"\n"
     "34899 fmt=%d,%s \"error %d in %s\"\n"
     "34770 link=5 \"linked text\"\n"},
    {"word.txt", "ident \"WPtest\"\nmessages word.msg\nexpand words.txt\n"},
    {"words.txt", "base 3\nthe\n\"of the\"\n"},
    {"word.msg",
     "1234 \"word table 1, entry 234\"\n"
     "5 skip=0x4241 \"{braces} stay\"\n"
     "2999 \"last of table 2\"\n"},
};

// A file that cannot be opened gives an empty vector, which the size check in the loading test
// then catches.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A record of the help area: its body (between the two length bytes).
std::string helpRecord(const uint8_t* area, uint32_t at) {
  // The length counts both length bytes, so a 10-byte body is stored with length 12, and at +
  // area[at] is the start of the next record. The tests walk from record to record that way.
  EXPECT_EQ(area[at], area[at + area[at] - 1]) << "length at both ends";
  return std::string(reinterpret_cast<const char*>(area + at + 1), area[at] - 2);
}

// Finds a topic as the help viewer does: the group's first number, then the
// differences of the index entries (big-endian 10-bit difference, 22-bit offset).
uint32_t helpFind(const uint8_t* area, int group, int topic) {
  // Three 4-byte offsets take the first 12 bytes, then come 4 bytes for each of the groups 0..31,
  // up to 12 + 4 * 32 = 140.
  const uint8_t* g = area + 12 + 4 * group;
  // The first byte holds the upper eight bits of the number and the top two bits of the second
  // byte the lower two: 5 is stored as 0x01, 0x40, giving 1 * 4 + 64 / 64. The other six bits of
  // the second byte begin the offset.
  int number = (g[0] * 4 + g[1] / 64) & 1023;
  uint32_t index = (g[1] & 63) * 65536 + g[2] * 256 + g[3];
  if (!index) return 0;
  for (const uint8_t* e = area + index;; e += 4) {
    int diff = (e[0] * 4 + e[1] / 64) & 1023;
    // The number is compared before the difference is looked at, because the last entry has
    // difference 0 and must still be found. Group 31 holds 5, 7 and 9, so its differences are 2,
    // 2, 0; a search for 6 passes all three and returns 0.
    if (number == topic) return (e[1] & 63) * 65536 + e[2] * 256 + e[3];
    if (!diff) return 0;
    number += diff;
  }
}

std::vector<std::string> reports;
// The hook is a plain function pointer, so the reports go to a global. Storing them as std::string
// copies the text, which then need not outlive the call.
void collect(const char* t) { reports.push_back(t); }

}  // namespace

TEST(OverlayBuild, GoodSourcesLoadThroughTheProgramsReaders) {
  BuildRun r = build("good", kGood);
  ASSERT_EQ(r.status, 0) << r.err;
  reports.clear();
  msgReportHook = collect;
  Overlay shared{}, word{};
  ASSERT_TRUE(ovOpen(&shared, (r.dir + "out/korve.qif").c_str()));
  ASSERT_EQ(ovLoad(&shared, 1), 1);
  EXPECT_STREQ(shared.ident, "SHtest");
  ovSetShared(&shared);
  ASSERT_EQ(ovBindStringTables(&shared), 1);

  // The help area: topics found through their group's index, records with
  // their length at both ends, the contents list and the sorted keywords.
  std::vector<uint8_t> file = readFile(r.dir + "out/korve.qif");
  // 144 is the 140 bytes of offsets and group entries plus the 4-byte field at 140, so the fixed
  // part of the area can be read without leaving the file.
  ASSERT_LT(shared.helpPos + 144, file.size());
  const uint8_t* area = file.data() + shared.helpPos;
  uint32_t t5 = helpFind(area, 31, 5), t9 = helpFind(area, 31, 9);
  ASSERT_NE(t5, 0u);
  ASSERT_NE(t9, 0u);
  EXPECT_EQ(helpFind(area, 31, 6), 0u);
  EXPECT_EQ(helpFind(area, 31, 8), 0u);
  EXPECT_EQ(helpFind(area, 3, 0), 0u);
  // Another context of a topic: its own index entry, in number order among
  // the group's topics (31:7 between 5 and 9), leads to the same text; a
  // link or contents line to it leads to the topic itself.
  EXPECT_EQ(helpFind(area, 31, 7), t9);
  EXPECT_EQ(helpFind(area, 1, 386), t9);
  EXPECT_EQ(helpFind(area, 1, 385), 0u);
  // Two steps pass the heading and the text record of 31:9. The @also lines add no record of their
  // own, so the link comes next.
  uint32_t link = t9 + area[t9];
  link += area[link];
  // The source links to 1:386, but the record holds the topic itself: bytes 09 7C are 0x7C09 low
  // byte first, or 31 * 1024 + 9. The literal is split because the B of "Back" would otherwise be
  // read as part of the hex escape.
  EXPECT_EQ(helpRecord(area, link), std::string("\x03\x09\x7C\xFB" "Back here"));
  EXPECT_EQ(helpRecord(area, t5), "\x02\xFBPrinting");
  uint32_t at = t5 + area[t5];
  // The marks {1} and {0} of the source arrive as the bytes 1 and 8.
  EXPECT_EQ(helpRecord(area, at), "\x01\xFBPress \x01" "F6\x08 to print.");
  at += area[at];
  EXPECT_EQ(helpRecord(area, at), std::string("\x03\x09\x7C\xFBPaper sizes"));
  EXPECT_EQ(helpRecord(area, t9), "\x02\xFBPaper sizes");
  EXPECT_EQ(helpRecord(area, helpFind(area, 2, 0)), "\x02\xFBGroup two");
  uint32_t contents = memGetULong(area), keywords = memGetULong(area + 4);
  EXPECT_EQ(memGetULong(area + 140), t9 < t5 ? t9 : helpFind(area, 2, 0));  // texts start with the first topic
  std::string c = helpRecord(area, contents);
  // A contents record is the level, a 3-byte offset of the topic's text, low byte first, and the
  // title from byte 4. The casts to uint8_t keep a byte of 0x80 or more from being sign-extended
  // where char is signed.
  EXPECT_EQ(c[0], 1);
  EXPECT_EQ(static_cast<uint32_t>(static_cast<uint8_t>(c[1]) | static_cast<uint8_t>(c[2]) << 8 |
                                  static_cast<uint8_t>(c[3]) << 16), t5);
  EXPECT_EQ(c.substr(4), "Printing");
  std::string c2 = helpRecord(area, contents + area[contents]);
  EXPECT_EQ(static_cast<uint32_t>(static_cast<uint8_t>(c2[1]) | static_cast<uint8_t>(c2[2]) << 8 |
                                  static_cast<uint8_t>(c2[3]) << 16), t9);
  // Sorting puts "paper" ahead of "print", though the source gives it second. The first byte
  // counts the topics, and each takes a 3-byte offset, so the words start at 1 + 2 * 3 = 7 here
  // and at 1 + 3 = 4 for "print". The explicit length 12 keeps the zero bytes inside the expected
  // string.
  std::string k = helpRecord(area, keywords);
  EXPECT_EQ(k[0], 2);
  EXPECT_EQ(k.substr(7), std::string("paper\0sizes\0", 12));
  EXPECT_EQ(helpRecord(area, keywords + area[keywords]).substr(4), std::string("print\0", 6));
  // The third offset of the area points just past the second and last keyword record.
  EXPECT_EQ(memGetULong(area + 8), keywords + area[keywords] + area[keywords + area[keywords]]);

  // The module file is named by entry (2 - 1) * 2 of table 0x8005.
  const char* name = strTabName(&strTabModuleLibs, 2);
  ASSERT_STREQ(name, "word.qov");
  // The lookup in capitals must reach the same entry, so case does not count in names.
  const uint8_t* data = strTabFind(&strTabModuleLibs, "WORD.QOV");
  ASSERT_EQ(data, strTabEntry(&strTabModuleLibs, 2));
  // The source line "word.qov 2 0x1234:16" gives one byte for 2 and, through the :16, two bytes
  // for 0x1234, low byte first.
  EXPECT_EQ(data[0], 2);
  EXPECT_EQ(data[1] | (data[2] << 8), 0x1234);
  ASSERT_TRUE(ovOpen(&word, (r.dir + "out/" + name).c_str()));
  ASSERT_EQ(ovLoad(&word, 1), 1);
  ovSetModule(&word);

  // The expansion table: entry 0 is the base, entries 1.. lead to the words.
  ASSERT_NE(word.expansion, nullptr);
  // The table is a row of 16-bit values; those after the base are offsets from the table's own
  // start, so entry n is read at 2 * n.
  EXPECT_EQ(memGetUShort(word.expansion), 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(word.expansion + memGetUShort(word.expansion + 2)), "the");
  EXPECT_STREQ(reinterpret_cast<const char*>(word.expansion + memGetUShort(word.expansion + 4)), "of the");
  EXPECT_EQ(shared.expansion, nullptr);

  EXPECT_STREQ(msgGetText(1234, nullptr), "word table 1, entry 234");
  EXPECT_STREQ(msgGetText(33002, nullptr), "shared table 0, entry 234");
  EXPECT_STREQ(msgGetText(5, nullptr), "{braces} stay");
  EXPECT_STREQ(msgGetText(2999, nullptr), "last of table 2");
  EXPECT_STREQ(msgGetText(32768, nullptr), "Go on?");
  // msgGetText also fills msgBox for the message it fetched, so these checks must come before the
  // next fetch.
  EXPECT_EQ(msgBox.question, 34001);
  EXPECT_EQ(msgBox.reply, 'n');
  EXPECT_STREQ(msgGetText(34770, nullptr), "linked text");
  EXPECT_EQ(msgBox.link, 5);
  // The source gives just link=5. The 0x7C00 is group 31 in the same layout as the help links, 31
  // * 1024, so the value names topic 31:5 with the top bit set.
  EXPECT_EQ(msgBox.help, 5 + 0x7C00 + 0x8000);
  // This must precede the lookup of 1233, which adds a report on purpose. The streamed reports[0]
  // is evaluated on failure alone, when the vector has an element.
  EXPECT_TRUE(reports.empty()) << reports[0];
  EXPECT_STREQ(msgGetText(1233, nullptr), "");  // a gap in the table is absent
  EXPECT_EQ(reports.size(), 1u);

  // Both overlays are locals, so they are detached before being freed and before they go out of
  // scope. The messages, hook, string tables and permutation are global state, cleared so that a
  // later test in the same process starts afresh.
  ovSetModule(nullptr);
  ovSetShared(nullptr);
  ovFree(&word);
  ovFree(&shared);
  msgReset();
  msgReportHookReset();
  for (const StrTabSlot& s : strTabSlots) *s.table = StrTable{};
  strHashPermFree();
}

TEST(OverlayBuild, RefusesBrokenSourcesWithFileAndLine) {
  struct Case {
    const char* name;
    const char* file;  // the file replaced in the good set
    std::string text;
    // The report may name another file than the one replaced: a libs.txt without entry 2 is
    // reported at the module line, set.txt:3.
    const char* where;
    const char* what;
  } cases[] = {
      {"fmt_mismatch", "shared.msg", "34899 fmt=%d,%s \"error %s in %d\"\n", "shared.msg:1:",
       "conversions %s,%d do not match fmt=%d,%s"},
      {"fmt_count", "word.msg", "\n38 fmt=%ld,%ld \"record %ld\"\n", "word.msg:2:", "do not match"},
      {"fmt_bad", "word.msg", "38 fmt=%d \"record %y\"\n", "word.msg:1:", "not understood"},
      {"dup", "word.msg", "7 \"a\"\n7 \"b\"\n", "word.msg:2:", "given twice"},
      {"range_module", "word.msg", "3000 \"a\"\n", "word.msg:1:", "is not 0..2999"},
      {"range_shared", "shared.msg", "35768 \"a\"\n", "shared.msg:1:", "is not 32768..35767"},
      {"link_table0", "word.msg", "7 link=3 \"a\"\n", "word.msg:1:", "link= belongs"},
      {"reply_alone", "word.msg", "7 reply=y \"a\"\n", "word.msg:1:", "reply= needs q="},
      {"no_text", "word.msg", "7 q=3\n", "word.msg:1:", "has no quoted text"},
      {"ident_long", "word.txt", "ident \"123456789012345678901\"\nmessages word.msg\n", "word.txt:1:",
       "at most 20 fit"},
      {"name_twice", "libs.txt", "sheet.qov\nsheet\nSHEET.QOV\nword\n", "libs.txt:3:", "given twice"},
      {"no_module_name", "libs.txt", "sheet.qov\n", "set.txt:3:", "has no entry 2 for module 2"},
      {"no_perm", "set.txt", "shared shared.txt\n", "set.txt:1:", "no permutation"},
      {"help_link", "help.txt", "@topic 1:1 A\n=> 1:2 nowhere\n", "help.txt:2:", "topic 1:2 is not in this help"},
      {"help_twice", "help.txt", "@topic 1:1 A\n@topic 1:1 B\n", "help.txt:2:", "given twice"},
      {"help_orphan", "help.txt", "text first\n", "help.txt:1:", "must follow an @topic"},
      {"help_context", "help.txt", "@topic 32:1 A\n", "help.txt:1:", "group 0..31"},
      {"help_also_topic", "help.txt", "@topic 1:1 A\n@topic 1:2 B\n@also 1:1\n", "help.txt:3:",
       "context 1:1 is a topic of its own"},
      {"help_also_twice", "help.txt", "@topic 1:1 A\n@also 1:5\n@topic 1:2 B\n@also 1:5\n", "help.txt:4:",
       "leads to two topics"},
      {"help_also_form", "help.txt", "@topic 1:1 A\n@also 1:5 1:6\n", "help.txt:2:", "\"@also G:T\""},
      {"help_long", "help.txt", "@topic 1:1 A\n" + std::string(300, 'x') + "\n", "help.txt:2:",
       "at most 255 fit"},
      {"expand_twice", "words.txt", "base 1\nthe\nthe\n", "words.txt:3:", "given twice"},
      {"expand_base", "words.txt", "the\n", "words.txt:1:", "gives no base"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one broken file from carrying over into the next.
    Files files = kGood;
    files[c.file] = c.text;
    BuildRun r = build(c.name, files);
    // Exactly 1 is asked for, since a shell that cannot find the tool returns 127 and would
    // otherwise pass as a refusal.
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.where), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.what), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(std::ifstream(r.dir + "out/korve.qif").good()) << c.name;
  }
}

TEST(OverlayBuild, RefusesTextsPastWhatTheOffsetsReach) {
  // Table 1's offsets have 15 bits: 40 texts of 1000 bytes pass 32767.
  std::string msgs;
  // 999 characters and the closing zero make 1000 bytes, and numbers 1000..1039 all fall in table
  // 1. Together that is 40000 bytes, though every single text is within reach on its own.
  for (int i = 0; i < 40; ++i) msgs += std::to_string(1000 + i) + " \"" + std::string(999, 'x') + "\"\n";
  Files files = kGood;
  files["word.msg"] = msgs;
  BuildRun r = build("overflow", files);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the texts of table 1 pass the 32767 bytes"), std::string::npos) << r.err;
}
