// Option-list files: sections, the grammar's errors with their line counts,
// keys, a save that reads back (k lines, masked values), a failed save, and the
// list operations callers use directly.
#include "widgets/optlist.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/chartab.h"
#include "core/res.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/update.h"

namespace {

// Runs the option-list loader, writer and list operations on small definition texts, each test in
// a temporary directory of its own. The fixture points the error upcall at record(), so a test can
// check both what a call returns and which messages ended up in shown. Lists that come from load()
// are freed by TearDown. The tests that save call optListLoad themselves in a read-write mode,
// pass the same file record on to the write and the free, and own their list.
struct Shown {
  int number;
  std::string name;
  int line;
};
std::vector<Shown> shown;
// A null name is stored as an empty string, since a std::string cannot be built from a null
// pointer.
void record(int number, const char* name, int line) { shown.push_back({number, name ? name : "", line}); }

// Reads in binary, so CR LF pairs arrive unchanged; a file that cannot be opened gives an empty
// string.
std::string get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class OptFile : public ::testing::Test {
 protected:
  std::string dir;
  FileRec file{};
  // Holds the lists returned by load() until TearDown; a test that freed one of them itself would
  // have it freed twice.
  std::vector<OptRec*> lists;

  void SetUp() override {
    // The lower-case map, loaded once and kept here, so that it stays reachable
    // when another test binds tables of its own in its place.
    static uint8_t* lower = nullptr;
    if (!lower) {
      ASSERT_GT(resLoad(&lower, (std::string(KORVE_BUILD_ROOT) + "/resource/kp_res.qrf").c_str(), 9), 0);
    }
    if (!chrLowerMap) chrLowerMap = lower;
    char tmpl[] = "/tmp/korve-opt-XXXXXX";
    char* d = mkdtemp(tmpl);
    ASSERT_NE(d, nullptr);
    dir = std::string(d) + "/";
    fileUpcallsReset();
    fileHooksReset();
    updHooksReset();
    updKeepBackup = 0;
    optUpcallsReset();
    // Has to follow optUpcallsReset, which would otherwise take the recorder out again.
    optUp.error = record;
    shown.clear();
    file.handle = -1;
  }
  void TearDown() override {
    for (OptRec* l : lists) optListFree(l, nullptr);
    fileClose(&file);
    optUpcallsReset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string put(const std::string& text, const std::string& name = "t.def") {
    std::ofstream(dir + name, std::ios::binary) << text;
    return dir + name;
  }
  // Loads a section of text; the list is freed at the end of the test.
  OptRec* load(const std::string& text, int section = 1, unsigned mode = FM_READ) {
    // The previous file is closed before its record is overwritten. Lists loaded earlier in the
    // test remain usable, as they are not freed until TearDown.
    fileClose(&file);
    file = FileRec{};
    file.handle = -1;
    OptRec* l = optListLoad(put(text).c_str(), &file, section, mode);
    if (l) lists.push_back(l);
    return l;
  }
  // Counts from the title as 0 and gives null when the list has no record i.
  OptRec* at(OptRec* l, int i) {
    while (l && i--) l = l->opt_next;
    return l;
  }
};

// Three sections parted by "$" lines, the last one ended by the end of the file. The records cover
// given and missing keys, blanks around the comma of the bounds, and a k line whose bracket
// belongs to its label.
const char* const kSheet =
    "hPrinter settings\n"
    "m[5]Paper size\n2\nLetter A4 Legal\n"
    "p[6]Copies\nn 1 , 99\n1\n"
    "$\n"
    "hSecond\n"
    "u[300]12abc\n"
    "mAuto one\n1\nyes no\n"
    "PAuto two\nc 8\nhello world\n"
    "$\n"
    "hThird\n"
    "k[7]kept text\n";

TEST_F(OptFile, SectionsAreReadByNumberAndZeroIsTheFirst) {
  // The count includes the title record: section 2 has its title plus one u, one m and one P
  // record, which makes 4.
  struct {
    int section;
    const char* title;
    int count;
  } cases[] = {{0, "Printer settings", 3}, {1, "Printer settings", 3}, {2, "Second", 4}, {3, "Third", 2}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.section);
    OptRec* l = load(kSheet, c.section);
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l->opt_label, c.title);
    int n = 0;
    for (OptRec* r = l; r; r = r->opt_next) ++n;
    EXPECT_EQ(n, c.count);
  }
  EXPECT_TRUE(shown.empty());

  OptRec* l = load(kSheet, 1);
  OptRec* paper = optFind(l, 5);
  ASSERT_NE(paper, nullptr);
  EXPECT_EQ(paper->opt_value, 2);
  EXPECT_STREQ(paper->opt_text, "Letter A4 Legal");
  OptRec* copies = optFind(l, 6);
  ASSERT_NE(copies, nullptr);
  EXPECT_EQ(copies->opt_sub, 'n');
  EXPECT_EQ(copies->opt_min, 1);
  EXPECT_EQ(copies->opt_max, 99);
  EXPECT_EQ(copies->opt_value, 1);
  // Line numbers: counted records before each; the title holds the total.
  EXPECT_EQ(l->opt_line, 3);
  EXPECT_EQ(paper->opt_line, 1);
  EXPECT_EQ(copies->opt_line, 2);
}

TEST_F(OptFile, KeysAreReadBoundedAndNumberedWhenMissing) {
  OptRec* l = load(kSheet, 2);
  ASSERT_NE(l, nullptr);
  OptRec* u = at(l, 1);
  EXPECT_EQ(u->opt_key, 300);
  EXPECT_STREQ(u->opt_label, "12abc");
  // The value of this u record is the number its label starts with, 12 from "12abc".
  EXPECT_EQ(u->opt_value, 12);
  // Automatic keys count the records read without a key from the file's start.
  EXPECT_EQ(at(l, 2)->opt_key, 1);
  EXPECT_EQ(at(l, 3)->opt_key, 2);
  EXPECT_STREQ(at(l, 3)->opt_text, "hello world");
  // The limit of 8 stands beside a text of 11 characters, so loading does not cut a text to its
  // limit.
  EXPECT_EQ(at(l, 3)->opt_max, 8);
  // A k line reads no key: what follows the letter is its label.
  EXPECT_STREQ(at(load(kSheet, 3), 1)->opt_label, "[7]kept text");

  l = load("hT\nm[70000]Big\n40000\na b\np[-1]Neg\nn -5,70000\n-3\n");
  ASSERT_NE(l, nullptr);
  // Keys keep their low 16 bits: 70000 becomes 70000 - 65536 = 4464, and -1 becomes 65535.
  EXPECT_EQ(at(l, 1)->opt_key, 70000 & 0xFFFF);
  // Values are signed 16-bit numbers, so 40000 wraps to 40000 - 65536 = -25536 instead of being
  // refused. The upper bound of 70000 below wraps to 4464 in the same way.
  EXPECT_EQ(at(l, 1)->opt_value, static_cast<int16_t>(40000));
  EXPECT_EQ(at(l, 2)->opt_key, 0xFFFF);
  EXPECT_EQ(at(l, 2)->opt_min, -5);
  EXPECT_EQ(at(l, 2)->opt_max, static_cast<int16_t>(70000));
  EXPECT_EQ(at(l, 2)->opt_value, -3);
}

TEST_F(OptFile, BadFilesGiveOneMessageWithTheLineCountAndNoList) {
  // The line is counted from 1 and names the line at fault, or the one after the last when the
  // file is too short: the first text has three lines and reports 4.
  struct {
    const char* text;
    int section;
    int message;
    int line;
  } cases[] = {
      {"hT\nm[5]Paper\n2\n", 1, OPT_MSG_SHORT, 4},        // ends after the value line of a choice
      {"hT\np[6]Copies\n", 1, OPT_MSG_SHORT, 3},          // no sub-kind line
      {"hT\n$\nhU\n", 3, OPT_MSG_SHORT, 4},               // section 3 of two
      {"hT\nm[5 ]Paper\n1\na\n", 1, OPT_MSG_BAD_FORM, 2}, // blank before "]"
      {"hT\nm[5Paper\n1\na\n", 1, OPT_MSG_BAD_FORM, 2},   // no "]"
      {"hT\nzWhat\n", 1, OPT_MSG_BAD_FORM, 2},            // unknown letter
      {"hT\n\nhU\n", 1, OPT_MSG_BAD_FORM, 2},             // blank line
      {"hT\np[1]A\nq 5\n", 1, OPT_MSG_BAD_FORM, 3},       // bad sub-kind
      {"hT\np[1]A\nn 1 99\n5\n", 1, OPT_MSG_BAD_FORM, 3}, // no comma
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    shown.clear();
    // This is the mode that keeps a well-formed file open for a later write, so the FILE_OPEN
    // check below shows that a failed load does not hold on to the file.
    EXPECT_EQ(load(c.text, c.section, FM_RW_READERS), nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].number, c.message);
    EXPECT_EQ(shown[0].line, c.line);
    // The message carries the file's name without its directory.
    EXPECT_EQ(shown[0].name, "t.def");
    EXPECT_FALSE(file.flags & FILE_OPEN);
  }
  shown.clear();
  file = FileRec{};
  EXPECT_EQ(optListLoad((dir + "none.def").c_str(), &file, 1, FM_READ), nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].number, OPT_MSG_NOT_FOUND);

  // An empty section gives no list and no message; the end of the file ends a section.
  shown.clear();
  EXPECT_EQ(load("$\nhT\n", 1), nullptr);
  // The word list at the end has no newline after it and still counts as a whole line.
  EXPECT_NE(load("hT\nm[1]A\n1\nx y", 1), nullptr);
  EXPECT_TRUE(shown.empty());
}

// Writes the list loaded from file back, then loads the result again.
TEST_F(OptFile, ASavedListReadsBackAndKeepsNoSecret) {
  const char* text =
      "hSheet\n"
      "k[7]kept\n"
      "u[300]2 mark\n"
      "m[5]Paper\n2\nLetter A4 Legal\n"
      "M[8]Fixed\n1\none two\n"
      "p[6]Copies\nn 1,99\n7\n"
      "P[9]Name\nc 20\nmy name\n"
      "x[10]Password\nc 16\n=topsecret\n"
      "X[11]Code\nc 8\nhidden\n"
      "x[12]Pin\nn 0,9999\n1234\n"
      "X[13]Port\nn 1,9\n3\n"
      "$\n";
  std::string path = put(text);
  file = FileRec{};
  // This does not go through load(), so the list is not in lists and the test has to free it
  // itself.
  OptRec* l = optListLoad(path.c_str(), &file, 1, FM_RW_READERS);
  ASSERT_NE(l, nullptr);
  ASSERT_TRUE(file.flags & FILE_OPEN);  // kept open for the write
  // The second round saves what the first one wrote and read back, so a label or value that shifts
  // with each save would show.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(optListWrite(l, &file), 1);
    optListFree(l, &file);
    std::string saved = get(path);
    // The raw bytes are searched, so a masked value must be absent from the file itself and not
    // merely blanked when it is loaded.
    EXPECT_EQ(saved.find("topsecret"), std::string::npos);
    EXPECT_EQ(saved.find("hidden"), std::string::npos);
    EXPECT_EQ(saved.find("1234"), std::string::npos);
    file = FileRec{};
    l = optListLoad(path.c_str(), &file, 1, FM_RW_READERS);
    ASSERT_NE(l, nullptr);
    // Masked texts come back empty and Pin comes back as 0, while Port, whose bounds of 1 to 9
    // leave out 0, comes back as 3. A null text here means that the text is not compared.
    struct {
      int key;
      char type;
      const char* label;
      int value;
      const char* text;
    } want[] = {
        {300, 'u', "2 mark", 2, nullptr},      {5, 'm', "Paper", 2, "Letter A4 Legal"},
        {8, 'M', "Fixed", 1, "one two"},       {6, 'p', "Copies", 7, nullptr},
        {9, 'P', "Name", 0, "my name"},        {10, 'x', "Password", 0, ""},
        {11, 'X', "Code", 0, ""},              {12, 'x', "Pin", 0, nullptr},
        {13, 'X', "Port", 3, nullptr},
    };
    for (auto& w : want) {
      SCOPED_TRACE(w.key);
      OptRec* r = optFind(l, w.key);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->opt_type, w.type);
      EXPECT_STREQ(r->opt_label, w.label);
      EXPECT_EQ(r->opt_value, w.value);
      if (w.text) {
        EXPECT_STREQ(r->opt_text, w.text);
      }
    }
    EXPECT_STREQ(l->opt_label, "Sheet");
    EXPECT_EQ(l->opt_next->opt_type, 'k');
    EXPECT_STREQ(l->opt_next->opt_label, "[7]kept");  // the same after every save
    EXPECT_EQ(optFind(l, 6)->opt_min, 1);
    EXPECT_EQ(optFind(l, 6)->opt_max, 99);
    EXPECT_EQ(optFind(l, 9)->opt_max, 20);
  }
  optListFree(l, &file);
  EXPECT_TRUE(shown.empty());
}

// A list written back unchanged is the file it was read from, whichever line
// ends the file has (the shipped lists have LF, lists from elsewhere CR LF).
TEST_F(OptFile, AListWrittenBackKeepsItsLineEnds) {
  const std::string lf = "hSheet\nm[5]Paper\n2\nLetter A4 Legal\np[6]Copies\nn 1,99\n7\np[9]Name\nc 20\nmy name\n$\n";
  std::string crlf;
  // Each of the 11 newlines gains a CR, so the second text is 11 bytes longer, which also tells
  // the two rounds apart in the trace.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& text : {lf, crlf}) {
    SCOPED_TRACE(text.size());
    std::string path = put(text);
    file = FileRec{};
    OptRec* l = optListLoad(path.c_str(), &file, 1, FM_RW_READERS);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(optListWrite(l, &file), 1);
    optListFree(l, &file);
    EXPECT_EQ(get(path), text);
  }
  EXPECT_TRUE(shown.empty());
}

TEST_F(OptFile, AFailedSaveLeavesTheOldFile) {
  // The text is 104 bytes long, well over the 40 bytes allowed below, so the save cannot be
  // completed.
  std::string old = "hSheet\np[6]Copies\nn 1,99\n7\np[7]More\nc 80\n" + std::string(60, 'z') + "\n$\n";
  std::string path = put(old);
  file = FileRec{};
  OptRec* l = optListLoad(path.c_str(), &file, 1, FM_RW_READERS);
  ASSERT_NE(l, nullptr);
  // Changed so that a save that did get through would differ from the old text.
  optFind(l, 6)->opt_value = 9;
  struct rlimit was;
  getrlimit(RLIMIT_FSIZE, &was);
  // Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
  // signal ignored the write fails with an error instead, and optListWrite can report it.
  signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered; the hard limit keeps its value, so the soft one can be raised
  // again afterwards.
  struct rlimit small = {40, was.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int ok = optListWrite(l, &file);
  // Put back before the checks, because the limit applies to the whole process and not just to
  // this save.
  setrlimit(RLIMIT_FSIZE, &was);
  EXPECT_EQ(ok, 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].number, OPT_MSG_WRITE);
  EXPECT_EQ(shown[0].name, "t.def");
  EXPECT_EQ(get(path), old);
  EXPECT_FALSE(std::filesystem::exists(dir + "t.%def"));
  optListFree(l, &file);
}

TEST_F(OptFile, ChoicesStepAroundAndTakeThePendingMouseChoice) {
  OptRec* l = load("hT\nm[1]Size\n3\nS M L\nM[2]Fixed\n1\na b\nm[3]Other\n1\nx y\n");
  ASSERT_NE(l, nullptr);
  OptRec* size = optFind(l, 1);
  // Steps wrap around the three words: a space goes from 3 to 1, and 744 goes from 1 to 3. Space,
  // '+' and 333 step forward; '-', 331 and 744 step back.
  struct {
    int key, from, to;
  } cases[] = {{' ', 3, 1}, {'+', 1, 2}, {333, 2, 3}, {744, 1, 3}, {'-', 3, 2}, {331, 2, 1}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.key);
    size->opt_value = static_cast<int16_t>(c.from);
    keyCurrent = c.key;
    int v = -1, counted = 0;
    EXPECT_EQ(optChoiceStep(size, &v, &counted), 1);
    EXPECT_EQ(v, c.to);
  }
  EXPECT_EQ(size->opt_min, 3);  // counted on the first step
  keyCurrent = 'q';
  int v = -1, counted = 0;
  EXPECT_EQ(optChoiceStep(size, &v, &counted), 0);
  // A key that does not step returns 0 but still hands out the current value, whereas the "M"
  // record below leaves v at its -1.
  EXPECT_EQ(v, size->opt_value);
  keyCurrent = ' ';
  v = -1;
  EXPECT_EQ(optChoiceStep(optFind(l, 2), &v, &counted), 0);  // only "m" steps
  EXPECT_EQ(v, -1);

  // A mouse choice belongs to its record only and is taken once.
  OptRec* other = optFind(l, 3);
  optPendingChoice(size, 2);
  // Asking with -1 for another record gives 0 and must leave the choice waiting for size.
  EXPECT_EQ(optPendingChoice(other, -1), 0);
  keyCurrent = 0xF204;
  EXPECT_EQ(optChoiceStep(size, &v, &counted), 1);
  EXPECT_EQ(v, 2);
  // The same key again finds the choice used up, so nothing steps.
  EXPECT_EQ(optChoiceStep(size, &v, &counted), 0);
}

TEST_F(OptFile, ListOperationsKeepTheLinksWhole) {
  OptRec* l = load("hT\nm[1]A\n1\na b\nm[2]B\n1\na b\nm[3]C\n1\na b\n");
  ASSERT_NE(l, nullptr);
  OptRec* cursor = l;
  EXPECT_EQ(optUnlink(&cursor), nullptr);  // the first record stays
  EXPECT_EQ(cursor, l);
  cursor = optFind(l, 2);
  // Unlinking moves the cursor on to the following record and returns the removed one, whose
  // opt_prev is cleared so that it no longer points into the list.
  OptRec* b = optUnlink(&cursor);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(cursor, optFind(l, 3));
  EXPECT_EQ(b->opt_prev, nullptr);
  EXPECT_EQ(optFind(l, 1)->opt_next, optFind(l, 3));
  EXPECT_EQ(optFind(l, 3)->opt_prev, optFind(l, 1));
  // The keys now run 2, 1, 3 after the title; once b has been moved behind c they run 1, 3, 2.
  optInsertBefore(b, optFind(l, 1));
  EXPECT_EQ(l->opt_next, b);
  EXPECT_EQ(b->opt_next->opt_key, 1);
  OptRec* c = optLast(l);
  cursor = b;
  ASSERT_EQ(optUnlink(&cursor), b);
  optInsertAfter(b, c);
  EXPECT_EQ(optLast(l), b);
  EXPECT_EQ(b->opt_prev, c);
  EXPECT_EQ(optUnlink(nullptr), nullptr);
}

TEST_F(OptFile, SectionsBetweenMarksAreHiddenAndShownAgain) {
  // The two records with key 300 enclose A and B. C comes after the second mark and must keep its
  // type throughout.
  OptRec* l = load("hT\nu[300]0\nm[1]A\n2\na b c\np[2]B\nn 1,9\n3\nu[300]end\nm[3]C\n1\nx y\n");
  ASSERT_NE(l, nullptr);
  // Mode 2 replaces the first mark's label "0" with the type letters of the records between the
  // marks, 'm' for A and 'p' for B.
  EXPECT_EQ(optSectionMask(l, 300, 2), 1);
  EXPECT_STREQ(optFind(l, 300)->opt_label, "mp");
  // Mode 1 hides A and B by turning their types into 'u'; mode 0 further down gives them back
  // their own letters.
  EXPECT_EQ(optSectionMask(l, 300, 1), 1);
  EXPECT_EQ(optFind(l, 1)->opt_type, 'u');
  EXPECT_EQ(optFind(l, 2)->opt_type, 'u');
  EXPECT_EQ(optFind(l, 3)->opt_type, 'm');
  // Cleared so that the 3 expected after showing again can only come from a new count of "a b c".
  optFind(l, 1)->opt_min = 0;
  EXPECT_EQ(optSectionMask(l, 300, 0), 1);
  EXPECT_EQ(optFind(l, 1)->opt_type, 'm');
  EXPECT_EQ(optFind(l, 2)->opt_type, 'p');
  EXPECT_EQ(optFind(l, 1)->opt_min, 3);  // words counted again
  // Key 1 belongs to an "m" record, so the call returns 0 and C, which comes after it, stays as it
  // was.
  EXPECT_EQ(optSectionMask(l, 1, 1), 0);  // not a mark: nothing happens
  EXPECT_EQ(optFind(l, 3)->opt_type, 'm');
}

}  // namespace
