// The resource builder's library kind, checked through the program's own
// library reader: members listed and read back byte for byte, the layout of
// header, slots and directory records, refused lists, and the installed
// resource.srl with its default collation table.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/reslib.h"
#include "core/str.h"

namespace {

namespace fs = std::filesystem;
const char* const kLibraryTool = KORVE_BUILD_ROOT "/tools/resbuild/resbuild";

// A folder with the resource/ subfolder that LibraryRead::open expects of an installation, removed
// with the object. The path depends on the process id alone, so only one may live at a time: a
// second would empty the first one's folder.
struct Scratch {
  fs::path dir;
  Scratch() {
    dir = fs::path(testing::TempDir()) / ("libbuild_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "resource");
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Returns the full path for use on the command line. Lists name their sources without a folder,
  // so the tests use this to put both side by side.
  std::string put(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
};

struct ToolResult {
  int status;
  std::string err;
};

// Runs the tool through the shell and waits for it. The folder of out must exist, because the
// shell opens the error file there before the tool starts. No folder of built files is passed,
// which the "built:" row of the refused lists relies on.
ToolResult build(const std::string& list, const std::string& out) {
  std::string errFile = out + ".err";
  std::string cmd = std::string("'") + kLibraryTool + "' library '" + list + "' '" + out + "' 2>'" + errFile + "'";
  int st = std::system(cmd.c_str());
  std::ifstream in(errFile);
  std::stringstream ss;
  ss << in.rdbuf();
  // The exit status counts only after a normal exit; a tool ended by a signal gives -1, which no
  // test takes for success or for a refusal.
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, ss.str()};
}

// A file that cannot be opened gives an empty vector, so check the size before reading at an
// offset.
std::vector<uint8_t> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Opens the libraries of an installation folder (library 1 in resource/).
class LibraryRead : public ::testing::Test {
 protected:
  // sysInstallPath points into this string, so it must not change or go away while the library is
  // open.
  std::string install;
  void open(const std::string& folder) {
    install = folder;
    sysInstallPath = install.c_str();
    std::memset(fileFolderTable, 0, sizeof fileFolderTable);
    std::snprintf(fileFolderTable[4], FILE_DIR_MAX, "%s/no-user-library/", folder.c_str());
    resLibUpcallsReset();
    ASSERT_EQ(resLibOpen(), 1);
  }
  // Runs after a failed test too. The library is closed before the globals it was opened with are
  // cleared, and sysInstallPath is reset before install goes away.
  void TearDown() override {
    resLibClose();
    sysInstallPath = nullptr;
    std::memset(fileFolderTable, 0, sizeof fileFolderTable);
  }
  // The names come in the order of resLibFind's list, which the tests compare as well. Each is
  // copied before resLibFreeList releases the entries.
  static std::vector<std::string> names(const char* pattern, int type) {
    std::vector<std::string> out;
    ResLibEntry* list = resLibFind(pattern, type, 1);
    for (ResLibEntry* e = list; e; e = e->next) out.push_back(e->name);
    resLibFreeList(list);
    return out;
  }
  // Empty when the member is not found or cannot be read, but also for a member of no bytes, so
  // the tests compare with contents or sizes that are not empty.
  static std::vector<uint8_t> member(const char* name, int type) {
    FileRec rec{};
    rec.handle = -1;
    std::snprintf(rec.path, sizeof rec.path, "%s", name);
    if (!fileOpenMember(&rec, type, 0)) return {};
    std::vector<uint8_t> out(static_cast<size_t>(rec.size));
    if (!out.empty() && !fileRead(rec.size, out.data(), &rec)) return {};
    return out;
  }
};

TEST_F(LibraryRead, MembersReadBackThroughTheProgramsReader) {
  Scratch s;
  s.put("a.txt",
        "dictionary on\ncollation off\nkind 65 7\nrank 66 9\nlists 3 4\nsecond 255 1\n"
        "describe * \"Any language\"\ndescribe en \"English order\"\n");
  s.put("b.txt", "collation on\n");
  // The length is given because the zero byte would otherwise end the text after two bytes.
  s.put("blob.bin", std::string("\x01\x02\x00\x03", 4));
  std::string list = s.put("lib.txt",
                           "# three members, two types\n"
                           "first.cct  15 collation a.txt\n"
                           "plain.ps   15 copy      blob.bin\n"
                           "modem.mdv  7  copy      blob.bin\n"
                           "second.cct 15 collation b.txt\n");
  std::string out = (s.dir / "resource/resource.srl").string();
  ToolResult r = build(list, out);
  ASSERT_EQ(r.status, 0) << r.err;

  std::vector<uint8_t> file = bytesOf(out);
  // A header of 8 bytes and 20 slots of 16 make 328. This is an ASSERT because the reads below
  // would otherwise run past the end of a short file.
  ASSERT_GE(file.size(), 8u + 20 * 16);
  EXPECT_EQ(std::memcmp(file.data(), "150a", 4), 0);
  EXPECT_EQ(memGetLong(file.data() + 4), 20);
  // The slot of type t starts at 8 + 16 * (t - 1): 232 for type 15, 104 for type 7.
  const uint8_t* slot15 = file.data() + 8 + 16 * 14;
  EXPECT_EQ(memGetLong(slot15), 3);                              // count
  // A directory record takes the name's length plus 20 bytes, rounded up to a multiple of 4: 9 +
  // 20 = 29 gives 32. The next long is the sum over the type's three records, 32 + 28 + 32 = 92.
  EXPECT_EQ(memGetLong(slot15 + 8), (9 + 23) & ~3);              // "first.cct"
  EXPECT_EQ(memGetLong(slot15 + 12), ((9 + 23) & ~3) + ((8 + 23) & ~3) + ((10 + 23) & ~3));
  const uint8_t* slot7 = file.data() + 8 + 16 * 6;
  EXPECT_EQ(memGetLong(slot7), 1);
  // modem.mdv stands third in the list, between members of type 15, yet its directory must come
  // first.
  EXPECT_LT(memGetULong(slot7 + 4), memGetULong(slot15 + 4));    // directories in type order
  for (int t : {1, 2, 10, 16, 20}) EXPECT_EQ(memGetLong(file.data() + 8 + 16 * (t - 1)), 0) << t;

  open(s.dir.string());
  EXPECT_EQ(names("*.cct", 15), (std::vector<std::string>{"first.cct", "second.cct"}));
  EXPECT_EQ(names("*", 7), (std::vector<std::string>{"modem.mdv"}));
  EXPECT_EQ(member("plain.ps", 15), (std::vector<uint8_t>{1, 2, 0, 3}));

  // Asked for in capitals though listed in small letters: the reader's lookup ignores case.
  std::vector<uint8_t> a = member("FIRST.CCT", 15);
  // Each describe line adds one record of 72 bytes behind the table; second.cct has no such line
  // and ends at COLL_SIZE.
  ASSERT_EQ(a.size(), static_cast<size_t>(COLL_SIZE + 2 * 72));
  EXPECT_EQ(memGetShort(a.data() + COLL_DICT_SWITCH), 1);
  EXPECT_EQ(memGetShort(a.data() + COLL_COLLATE_SWITCH), 0);
  EXPECT_EQ(a[COLL_KIND + 65], 7);
  EXPECT_EQ(a[COLL_RANK + 66], 9);
  EXPECT_EQ(a[COLL_LISTS + 3], 4);
  EXPECT_EQ(a[COLL_SECOND + 255], 1);
  // A record holds the text's length as a short, the language code from byte 2 and the text from
  // byte 5. The length leaves out the ending zero: "English order" has 13 characters.
  const uint8_t* d = a.data() + COLL_SIZE + 72;  // the second description record
  EXPECT_EQ(memGetShort(d), 13);
  EXPECT_STREQ(reinterpret_cast<const char*>(d + 2), "en");
  EXPECT_STREQ(reinterpret_cast<const char*>(d + 5), "English order");
  std::vector<uint8_t> b = member("second.cct", 15);
  ASSERT_EQ(b.size(), static_cast<size_t>(COLL_SIZE));
  EXPECT_EQ(memGetShort(b.data() + COLL_COLLATE_SWITCH), 1);
}

// Reads the library under the build's own root, so it has to be built before this test runs.
TEST_F(LibraryRead, TheInstalledLibraryHoldsTheDefaultCollationTable) {
  open(KORVE_BUILD_ROOT);
  EXPECT_EQ(names("*.cct", 15), (std::vector<std::string>{"default.cct"}));
  std::vector<uint8_t> t = member("default.cct", 15);
  ASSERT_EQ(t.size(), static_cast<size_t>(COLL_SIZE + 72));
  EXPECT_EQ(memGetShort(t.data() + COLL_DICT_SWITCH), 0);
  EXPECT_EQ(memGetShort(t.data() + COLL_COLLATE_SWITCH), 0);
  const uint8_t* d = t.data() + COLL_SIZE;
  EXPECT_EQ(d[2], '*');
  EXPECT_GT(memGetShort(d), 0);
  EXPECT_EQ(static_cast<size_t>(memGetShort(d)), std::strlen(reinterpret_cast<const char*>(d + 5)));
}

// n font names for a FONT_LIST line: FONTAAA1.003 (a member in the lists
// below) and its italic FONTAAA2.003 (no member: its upright stands in).
std::string fontNames(int n, const std::string& last = "") {
  std::string out;
  // Each name brings its leading blank, so the result goes straight behind FONT_LIST. Even
  // positions get the upright, odd ones the italic.
  for (int i = 0; i < n; ++i) out += i % 2 ? " \"FONTAAA2.003\"" : " \"FONTAAA1.003\"";
  return out + (last.empty() ? "" : " \"" + last + "\"");
}

TEST(LibraryBuild, RefusedListsWriteNothing) {
  const std::string fonts = "x.met 15 cgm a.txt\nFONTAAA1.003 12 copy a.txt\n";
  // Each row breaks one rule, often by the smallest step: position 256 where 255 is the last, 255
  // characters where 254 fit, colour 256 in 8 bits. The source becomes a.txt and is empty where
  // the list itself is at fault. The text in says is only a part of the message.
  struct Case {
    std::string what, list, source, says;
  } cases[] = {
      {"type not held by a library", "x.cct 10 collation a.txt\n", "", "not one a library holds"},
      {"member twice", "x.cct 15 collation a.txt\nX.CCT 15 collation a.txt\n", "", "listed twice"},
      {"unknown kind", "x.cct 15 table a.txt\n", "", "unknown member kind"},
      {"short line", "x.cct 15 collation\n", "", "a member line is"},
      {"missing source", "x.cct 15 copy nothing.bin\n", "", "cannot read"},
      {"unknown setting", "x.cct 15 collation a.txt\n", "weight 3 4\n", "unknown setting"},
      {"position out of range", "x.cct 15 collation a.txt\n", "rank 256 1\n", "0 to 255"},
      {"switch word", "x.cct 15 collation a.txt\n", "dictionary yes\n", "on or off"},
      {"language code too long", "x.cct 15 collation a.txt\n", "describe eng \"x\"\n", "language code"},
      {"description too long", "x.cct 15 collation a.txt\n",
       "describe * \"12345678901234567890123456789012345678901234567890123456789012345678\"\n", "language code"},
      {"built file without its folder", "x.met 15 copy built:x.met\n", "", "needs the folder of built files"},
      // Metafile element listings: every parameter must fit its encoding.
      {"unknown element", "x.met 15 cgm a.txt\n", "NO_SUCH_ELEMENT 1\n", "unknown element"},
      {"integer beyond 16 bits", "x.met 15 cgm a.txt\n", "METAFILE_VERSION 70000\n", "does not fit its encoding"},
      {"string beyond 254", "x.met 15 cgm a.txt\n", "BEGIN_METAFILE \"" + std::string(255, 'x') + "\"\n",
       "does not fit its encoding"},
      {"colour beyond 8 bits", "x.met 15 cgm a.txt\n", "COLOUR_VALUE_EXTENT 0 0 0 256 0 0\n",
       "does not fit its encoding"},
      {"text for a number", "x.met 15 cgm a.txt\n", "METAFILE_VERSION \"1\"\n", "does not fit its encoding"},
      {"too few parameters", "x.met 15 cgm a.txt\n", "COLOUR_VALUE_EXTENT 0 0 0\n", "takes the parameters"},
      {"too many parameters", "x.met 15 cgm a.txt\n", "VDC_TYPE 0 0\n", "there are more"},
      {"unknown real precision", "x.met 15 cgm a.txt\n", "REAL_PRECISION 0 9 24\n", "a real precision is"},
      {"real VDC", "x.met 15 cgm a.txt\n", "VDC_TYPE 1\n", "only VDC type 0"},
      {"precision of 12 bits", "x.met 15 cgm a.txt\n", "INDEX_PRECISION 12\n", "a precision is"},
      {"after on a later line", "x.met 15 cgm a.txt\n", "VDC_TYPE 0\nafter a.txt\n", "on the first line"},
      // A font list names exactly 21 stroke fonts of the library, 12 characters each.
      {"20 fonts", fonts, "FONT_LIST" + fontNames(20) + "\n", "names 20 fonts, not 21"},
      {"short name", fonts, "FONT_LIST" + fontNames(20, "FONTAAA1.03") + "\n", "is not 12 characters long"},
      {"not a member", fonts, "FONT_LIST" + fontNames(20, "FONTBBB1.003") + "\n", "is not a stroke font"},
      {"italic without its upright", fonts, "FONT_LIST" + fontNames(20, "FONTBBB2.003") + "\n",
       "is not a stroke font"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each row and removed at its end, so no row sees the files of an earlier one.
    Scratch s;
    s.put("a.txt", c.source);
    std::string out = (s.dir / "out.srl").string();
    ToolResult r = build(s.put("lib.txt", c.list), out);
    // Exactly 1: neither a crash (-1) nor a tool the shell cannot find (127) passes for a refusal.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

// A listing's elements in the precisions it declares (and that a second
// listing takes over with "after"), a font list checked against the library's
// stroke fonts, and a member copied from the folder of built files.
TEST_F(LibraryRead, MetafileListingsCompileToTheirElements) {
  Scratch s;
  // The order counts, as a precision governs the elements after it. 70000 is refused among the
  // rows above and fits here because INTEGER_PRECISION 32 comes first; the colour value 256
  // likewise needs COLOUR_PRECISION 16.
  s.put("a.txt",
        "BEGIN_METAFILE \"Korvelune t\"\n"
        "INTEGER_PRECISION 32\n"
        "METAFILE_VERSION 70000\n"
        "COLOUR_PRECISION 16\n"
        "COLOUR_VALUE_EXTENT 0 0 0 255 255 256\n"
        "REAL_PRECISION 1 16 16\n"
        "SCALING_MODE 0 1.5\n"
        "FONT_LIST" + fontNames(21) + "\n");
  // The "after" line brings in the precisions but not the elements: B.MET comes out with the
  // colour table alone.
  s.put("b.txt", "after a.txt\n# a colour index of 8 bits, colours of 16\nCOLOUR_TABLE 0 1 2 3 4 5 6\n");
  fs::create_directories(s.dir / "built");
  std::ofstream(s.dir / "built" / "f.bin", std::ios::binary) << "font";
  std::string list = s.put("lib.txt",
                           "A.MET 15 cgm a.txt\nB.MET 15 cgm b.txt\nFONTAAA1.003 12 copy built:f.bin\n");
  std::string out = (s.dir / "resource/resource.srl").string();
  std::string err = out + ".err";
  // Not run through build(), which does not pass the last argument, the folder where built:f.bin
  // is found.
  int st = std::system((std::string("'") + kLibraryTool + "' library '" + list + "' '" + out + "' '" +
                        (s.dir / "built").string() + "' 2>'" + err + "'").c_str());
  ASSERT_EQ(WEXITSTATUS(st), 0) << bytesOf(err).size();
  open(s.dir.string());
  std::vector<uint8_t> a = member("A.MET", 15);
  // An element starts with a 16-bit word: 4 bits of class, 7 of element number, 5 of length.
  // 0x002C is class 0, element 1, length 12: a count byte of 11 and 11 characters. 70000 is
  // 0x00011170, and 1.5 is 0x00018000, a whole part of 1 and 0x8000 / 65536. In 0x11BF the length
  // bits are all set, which moves the true length into the next word: 0x0111 is 273.
  std::vector<uint8_t> want = {0x00, 0x2C, 11, 'K', 'o', 'r', 'v', 'e', 'l', 'u', 'n', 'e', ' ', 't',
                               0x10, 0x82, 0x00, 0x20,                          // INTEGER PRECISION 32
                               0x10, 0x24, 0x00, 0x01, 0x11, 0x70,              // METAFILE VERSION, 32 bits
                               0x10, 0xE4, 0x00, 0x00, 0x00, 0x10,              // COLOUR PRECISION 16
                               0x11, 0x4C, 0, 0, 0, 0, 0, 0, 0, 255, 0, 255, 1, 0,
                               0x10, 0xAA, 0, 1, 0, 0, 0, 16, 0, 0, 0, 16,      // fixed 32-bit reals
                               0x20, 0x26, 0, 0, 0x00, 0x01, 0x80, 0x00,        // SCALING MODE 0 1.5
                               0x11, 0xBF, 0x01, 0x11};                         // FONT LIST, 273 bytes
  // 21 names of 12 characters, each behind its count byte, make 21 * 13 = 273 bytes; the odd
  // length takes one pad byte.
  ASSERT_EQ(a.size(), want.size() + 273 + 1);
  EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + static_cast<long>(want.size())), want);
  EXPECT_EQ(a[want.size()], 12);
  EXPECT_EQ(std::string(a.begin() + static_cast<long>(want.size()) + 1, a.begin() + static_cast<long>(want.size()) + 13),
            "FONTAAA1.003");
  EXPECT_EQ(a.back(), 0);  // the pad of an odd length
  // The low five bits of 0x544D give the length 13: one byte of index and six colour values of 2
  // bytes, followed by a pad.
  EXPECT_EQ(member("B.MET", 15),
            (std::vector<uint8_t>{0x54, 0x4D, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}));
  EXPECT_EQ(member("FONTAAA1.003", 12), (std::vector<uint8_t>{'f', 'o', 'n', 't'}));
}

}  // namespace
