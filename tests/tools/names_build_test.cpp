// The tab-separated name sources of the shared overlay (functions, constants,
// keywords, dates, keys) run through the overlay builder as the build runs
// it: the tables load through the program's readers with each entry's bytes
// where its form puts them, and broken rows are refused with "file:line".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/hash.h"
#include "core/strtab.h"
#include "supervisor/tables/overlay.h"

namespace {

using Files = std::map<std::string, std::string>;

// dir ends in a slash, so file names are appended to it as they are. The folder stays in place
// after the run, for the tests to look into.
struct NamesRun {
  int status;
  std::string err;
  std::string dir;
};

// Writes the sources into a fresh folder and runs "resbuild overlays set.txt out/".
NamesRun namesBuild(const std::string& name, const Files& files) {
  // The name tells the runs of one process apart and the process id those of several, so each case
  // has a folder to itself.
  std::string dir = testing::TempDir() + "namesbuild_" + std::to_string(getpid()) + "_" + name + "/";
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "out").c_str(), 0755);
  for (const auto& [file, text] : files) std::ofstream(dir + file) << text;
  // A result left by an earlier run in the same folder could pass for this run's output, and would
  // break the refusal test's check that no file exists.
  std::remove((dir + "out/korve.qif").c_str());
  std::string cmd = std::string("'") + KORVE_BUILD_ROOT "/tools/resbuild/resbuild' overlays '" + dir + "set.txt' '" +
                    dir + "out' 2>'" + dir + "err'";
  int st = std::system(cmd.c_str());
  std::stringstream ss;
  ss << std::ifstream(dir + "err").rdbuf();
  return NamesRun{WIFEXITED(st) ? WEXITSTATUS(st) : -1, ss.str(), dir};
}

// A complete set that builds, with the special rows the first test looks up: + twice, May twice, a
// gap at 20 in the dates, two names for key 763. The refusal test swaps one file of it, so the
// fault comes from that file.
const Files kNamesGood = {
    {"set.txt", "perm start=11\nshared shared.txt\n"},
    {"shared.txt",
     "ident \"NMtest\"\n"
     "names 0x8001 functions fn.tsv\n"
     "names 0x8002 keywords kw.tsv\n"
     "names 0x8003 dates dates.tsv\n"
     "names 0x8006 fontwords fw.tsv\n"
     "names 0x8007 keys keys.tsv\n"
     "names 0x8008 constants const.tsv\n"},
    {"fn.tsv",
     "# code\tname\tflags\tmin\tmax\tkind\twhat\n"
     "14\t+\t-\t2\t2\t8\tadd\n"
     "23\t+\t-\t1\t1\t1\tunary plus, reached by number only\n"
     "79\tsum\tc\t0\t*\t3\n"
     "153\tmid\tmc\t2\t3\t7\ttext part\n"
     "254:88\tdsum\tnM\t3\t3\t3\tdatabase form\n"},
    {"kw.tsv", "# id\tclass\tword\n8\t10\tfor\n19\t254\tend\n23\t253\tto\n"},
    {"dates.tsv",
     "1\tJanuary\n2\tFebruary\n3\tMarch\n4\tApril\n5\tMay\n6\tJune\n7\tJuly\n8\tAugust\n9\tSeptember\n"
     "10\tOctober\n11\tNovember\n12\tDecember\n13\tSunday\n14\tMonday\n15\tTuesday\n16\tWednesday\n"
     "17\tThursday\n18\tFriday\n19\tSaturday\n21\tJan\n22\tFeb\n23\tMar\n24\tApr\n25\tMay\n26\tJun\n"
     "27\tJul\n28\tAug\n29\tSep\n30\tOct\n31\tNov\n32\tDec\n"},
    {"keys.tsv", "raw-ctrl-a\t1\nf1\t315\nescape\t763\nesc\t763\nleft-press\t0xF200\n"},
    {"const.tsv", "0\tfalse\t0\n1\ttrue\t1\n7\tcold\t-40\n"},
    {"fw.tsv",
     "0\tLetter\n1\tbold\n2\tnarrow\n3\telite\n4\tdouble-under\n5\twide\n6\theavy\n7\titalic\n8\tmedium\n"
     "9\tnormal\n10\tstruck\n11\tpitch\n12\tspacing\n13\tunder\n14\tcolour\n15\tshade\n16\tplain\n"
     "17\tSize\n18\tFace\n19\tauto\n20\tpt\n21\tover\n"},
};

// A bound table of the built shared overlay.
struct NamesBuilt {
  Overlay ov{};
  bool ok = false;
  explicit NamesBuilt(const std::string& dir) {
    // ovLoad brings the tables into memory, so the file can be closed at once and the tables read
    // afterwards.
    ok = ovOpen(&ov, (dir + "out/korve.qif").c_str()) && ovLoad(&ov, 1);
    if (ok) ovClose(&ov);
  }
  // Tables and entry pointers taken from ov must not be used after this object is gone.
  ~NamesBuilt() { ovFree(&ov); }
  // ASSERT cannot be used in a function that returns a value, so a failed lookup is reported and t
  // is returned all the same.
  StrTable table(int number) {
    StrTable t{};
    EXPECT_EQ(ovStrTable(&ov, number, &t), 1) << std::hex << number;
    return t;
  }
};

// A null pointer gives an empty vector, so a missing entry shows as a failed comparison and not as
// a crash.
std::vector<int> bytes(const uint8_t* p, int n) { return p ? std::vector<int>(p, p + n) : std::vector<int>{}; }

TEST(NamesBuild, EachFormLaysItsEntriesAsTheReadersTakeThem) {
  NamesRun r = namesBuild("good", kNamesGood);
  ASSERT_EQ(r.status, 0) << r.err;
  NamesBuilt b(r.dir);
  ASSERT_TRUE(b.ok);

  StrTable fn = b.table(0x8001);
  // Plain codes take entries 0 to 255 and 254:n takes 256 + n. The highest row, 254:88, is entry
  // 344, so the table counts 345.
  EXPECT_EQ(fn.count, 256 + 89);
  EXPECT_EQ(fn.nameOffset, 5);
  // The third byte packs the argument counts, the most in the high four bits and the least in the
  // low: 2 to 3 gives 0x32. A most of * is stored as 15, so 0 to * gives 0xF0; that is why a
  // number in that column may be 14 at the highest.
  EXPECT_EQ(bytes(strTabEntry(&fn, 79), 4), (std::vector<int>{79, 0x08, 0xF0, 3}));
  EXPECT_EQ(bytes(strTabEntry(&fn, 153), 4), (std::vector<int>{153, 0x0C, 0x32, 7}));
  // The code byte holds the 88 behind the colon, not the 254.
  EXPECT_EQ(bytes(strTabEntry(&fn, 256 + 88), 4), (std::vector<int>{88, 0xC1, 0x33, 3}));
  EXPECT_EQ(strTabFind(&fn, "DSum"), strTabEntry(&fn, 256 + 88));
  EXPECT_EQ(strTabFind(&fn, "+"), strTabEntry(&fn, 14)) << "a repeated operator finds its first row";
  EXPECT_STREQ(strTabName(&fn, 23), "+");
  EXPECT_EQ(strTabEntry(&fn, 80), nullptr);

  StrTable kw = b.table(0x8002);
  EXPECT_EQ(bytes(strTabFind(&kw, "END"), 2), (std::vector<int>{19, 254}));
  EXPECT_EQ(bytes(strTabEntry(&kw, 23), 2), (std::vector<int>{23, 253}));

  StrTable dates = b.table(0x8003);
  // Entries are numbered from 0, so the last row, 32, makes 33 although entries 0 and 20 are not
  // given.
  EXPECT_EQ(dates.count, 33);
  EXPECT_EQ(dates.nameOffset, 1);
  EXPECT_STREQ(strTabName(&dates, 5), "May");
  // A full and a short month name may be the same word, while the refusal test shows two full
  // names alike being turned down.
  EXPECT_STREQ(strTabName(&dates, 25), "May");
  EXPECT_STREQ(strTabName(&dates, 13), "Sunday");
  EXPECT_EQ(strTabEntry(&dates, 20), nullptr);

  StrTable keys = b.table(0x8007);
  // Key entries follow the order of the rows, not their codes, so five rows make five entries. An
  // ASSERT, as the loop below reads all five.
  ASSERT_EQ(keys.count, 5);
  const int codes[] = {1, 315, 763, 763, 0xF200};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(memGetUShort(strTabEntry(&keys, i)), codes[i]) << i;
  // esc shares its code with escape and still finds its own row.
  EXPECT_EQ(strTabFind(&keys, "ESC"), strTabEntry(&keys, 3));

  StrTable fw = b.table(0x8006);
  EXPECT_EQ(fw.count, 22);
  EXPECT_EQ(fw.nameOffset, 2);
  EXPECT_STREQ(strTabName(&fw, 20), "pt");
  EXPECT_EQ(bytes(strTabFind(&fw, "PT"), 1), (std::vector<int>{20}));
  EXPECT_EQ(bytes(strTabFind(&fw, "letter"), 1), (std::vector<int>{0}));

  StrTable cn = b.table(0x8008);
  // The value follows the code as a 16-bit number, low byte first: -40 is 0xFFD8, stored as D8 FF.
  EXPECT_EQ(bytes(strTabFind(&cn, "cold"), 3), (std::vector<int>{7, 0xD8, 0xFF}));
  EXPECT_EQ(cn.count, 8);
}

TEST(NamesBuild, RefusesBrokenRowsWithFileAndLine) {
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    const char* where;
    const char* what;
  } cases[] = {
      {"fn_flag", "fn.tsv", "79\tsum\tcx\t0\t*\t3\n", "fn.tsv:1:", "flag letter 'x'"},
      {"fn_max15", "fn.tsv", "79\tsum\tc\t0\t15\t3\n", "fn.tsv:1:", "0..14 or *"},
      {"fn_max_below", "fn.tsv", "153\tmid\t-\t3\t2\t7\n", "fn.tsv:1:", "below least count"},
      {"fn_code", "fn.tsv", "300\tbig\t-\t0\t0\t3\n", "fn.tsv:1:", "neither 0..255"},
      {"fn_ext", "fn.tsv", "254:256\tbig\t-\t0\t0\t3\n", "fn.tsv:1:", "254:0..254:255"},
      {"fn_word_twice", "fn.tsv", "79\tsum\t-\t0\t*\t3\n80\tSUM\t-\t0\t*\t3\n", "fn.tsv:2:", "given twice"},
      {"fn_entry_twice", "fn.tsv", "79\tsum\t-\t0\t*\t3\n79\ttotal\t-\t0\t*\t3\n", "fn.tsv:2:",
       "entry 79 is given twice"},
      {"fn_no_word", "fn.tsv", "79\tsum-up\t-\t0\t*\t3\n", "fn.tsv:1:", "is no word"},
      {"fn_long", "fn.tsv", "79\t" + std::string(32, 'a') + "\t-\t0\t*\t3\n", "fn.tsv:1:", "at most 31"},
      {"fn_columns", "fn.tsv", "# note\n79\tsum\t-\t0\n", "fn.tsv:2:", "columns"},
      {"const_value", "const.tsv", "0\tbig\t40000\n", "const.tsv:1:", "value \"40000\""},
      {"const_word", "const.tsv", "0\t.dot\t1\n", "const.tsv:1:", "is no word"},
      {"kw_id", "kw.tsv", "0\t10\tfor\n", "kw.tsv:1:", "keyword id"},
      {"kw_class7", "kw.tsv", "8\t7\tfor\n", "kw.tsv:1:", "token class 7"},
      {"kw_compound", "kw.tsv", "8\t254\tfor\n", "kw.tsv:1:", "ids 19 to 21"},
      {"date_entry20", "dates.tsv", "20\tNever\n", "dates.tsv:1:", "entry 20"},
      {"date_missing", "dates.tsv", "1\tJanuary\n", "dates.tsv:1:", "month name entry 2 is missing"},
      {"date_twice", "dates.tsv", "1\tJanuary\n2\tjanuary\n", "dates.tsv:2:", "given twice"},
      {"key_short", "keys.tsv", "x\t5\n", "keys.tsv:1:", "2 to 31 characters"},
      {"key_comma", "keys.tsv", "a,b\t5\n", "keys.tsv:1:", "comma"},
      {"key_order", "keys.tsv", "f1\t315\nf2\t300\n", "keys.tsv:2:", "must rise"},
      {"key_twice", "keys.tsv", "f1\t315\nF1\t316\n", "keys.tsv:2:", "given twice"},
      {"key_code", "keys.tsv", "f1\t70000\n", "keys.tsv:1:", "key code"},
      {"fw_missing", "fw.tsv", "0\tLetter\n", "fw.tsv:1:", "font word 1 is missing"},
      {"fw_blank", "fw.tsv", "0\tTwo words\n", "fw.tsv:1:", "no blank or slash"},
      {"fw_digit", "fw.tsv", "20\t2pt\n", "fw.tsv:1:", "not a digit first"},
      {"fw_twice", "fw.tsv", "1\tbold\n1\theavy\n", "fw.tsv:2:", "entry 1 is given twice"},
      {"list_form", "shared.txt", "ident \"x\"\nnames 0x8001 verbs fn.tsv\n", "shared.txt:2:", "no form"},
      {"list_fields", "shared.txt", "ident \"x\"\nnames 0x8001 fn.tsv\n", "shared.txt:2:", "takes 3 field(s)"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row, so no earlier replacement remains.
    Files files = kNamesGood;
    files[c.file] = c.text;
    NamesRun r = namesBuild(c.name, files);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.where), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.what), std::string::npos) << c.name << ": " << r.err;
    // One bad file must keep the whole overlay from being written, although the rest of the set is
    // good.
    EXPECT_FALSE(std::ifstream(r.dir + "out/korve.qif").good()) << c.name;
  }
}

}  // namespace
