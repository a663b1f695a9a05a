// Resource libraries: opening the pair, listing by pattern, storing a compiled
// description and the whole-file rewrite, on hand-made libraries in a scratch
// install folder (library 0 in default folder 4, library 1 in resource/).
#include "core/reslib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/sys.h"
#include "file_support.h"

namespace {

// Entry i here belongs to entry i of shownArg: upError appends to both, with an empty string
// standing for a null argument.
std::vector<int> reslibShown;           // error numbers shown
std::vector<std::string> shownArg;
std::vector<char> replies;        // answers the questions take in turn
std::vector<int> reslibAsked;
int failAtCopy;                   // progress step at which a source goes missing
std::string missingSource;
int renameFails;

void upError(int number, const char* arg) {
  reslibShown.push_back(number);
  shownArg.push_back(arg ? arg : "");
}
// Answers come from the front of replies whatever the question is, so a test must list them in the
// order the code asks. Once they run out the answer is 0, the same value a test uses for Escape,
// and a loop that asks again cannot wait for input.
int upAsk(int number, const char*) {
  reslibAsked.push_back(number);
  if (replies.empty()) return 0;
  char c = replies.front();
  replies.erase(replies.begin());
  return c;
}
void upProgress(int, int done, int) {
  if (done == failAtCopy) std::filesystem::remove(missingSource);
}
// A simulated failure returns before touching the disk, so both the source and the target stay as
// they were.
int upRename(const char* from, const char* to) { return renameFails ? -1 : sysRename(from, to); }
bool fatalCalled;
void upFatal() { fatalCalled = true; }

class ResLibTest : public FileTest {
 protected:
  std::string user, sys;
  void SetUp() override {
    FileTest::SetUp();
    std::filesystem::create_directories(dir / "resource");
    std::memset(fileFolderTable, 0, sizeof fileFolderTable);
    std::strcpy(fileFolderTable[4], dir.path.c_str());
    install = dir.path;
    // This keeps a pointer into the string's own buffer, which is why install is a member that
    // outlives the test body and must not be changed before TearDown sets the pointer back to
    // null.
    sysInstallPath = install.c_str();
    user = dir / "resource.lrl";
    sys = dir / "resource/resource.srl";
    reslibShown.clear();
    shownArg.clear();
    replies.clear();
    reslibAsked.clear();
    failAtCopy = 0;
    renameFails = 0;
    fatalCalled = false;
    // The reset comes before the assignments, so that hooks not replaced here have their defaults
    // and the five below are not undone.
    resLibUpcallsReset();
    resLibUp.error = upError;
    resLibUp.ask = upAsk;
    resLibUp.progress = upProgress;
    resLibUp.rename = upRename;
    resLibUp.fatal = upFatal;
  }
  void TearDown() override {
    // The library is closed first, while the folder table and the install path still lead to the
    // scratch folder.
    resLibClose();
    resLibUpcallsReset();
    std::memset(fileFolderTable, 0, sizeof fileFolderTable);
    sysInstallPath = nullptr;
    FileTest::TearDown();
  }
  // The argument which selects the library: 0 the user's, 1 the system's, 2 both. A failed listing
  // and one without matches both give an empty vector here, so tests that care look at resLibError
  // as well.
  std::vector<std::string> names(const char* pattern, int type, int which) {
    std::vector<std::string> out;
    ResLibEntry* list = resLibFind(pattern, type, which);
    for (ResLibEntry* e = list; e; e = e->next) out.push_back(e->name);
    resLibFreeList(list);
    return out;
  }
  // The bytes of a member, read through the file services.
  std::string member(const char* name, int type) {
    FileRec f;
    fileBuildName(name, 3, nullptr, &f);
    if (!fileOpenMember(&f, type, 0)) return "<missing>";
    std::string s(static_cast<size_t>(f.size), '\0');
    // An empty member skips the read and returns an empty string, which stays distinct from the
    // two bracketed failure texts.
    if (f.size && !fileRead(f.size, &s[0], &f)) return "<unreadable>";
    return s;
  }
  std::string install;
};

TEST_F(ResLibTest, BadSignatureIsReportedAndTheOtherLibraryServes) {
  std::string bad = makeLibrary({{7, "modem.cdf", "user"}});
  bad[3] = 'b';
  writeFile(user, bad);
  writeFile(sys, makeLibrary({{7, "modem.cdf", "system"}, {8, "laser.pdf", "pcl"}}));
  // One usable library is enough for a result of 1; the damaged one is reported and its index
  // pointer stays null.
  EXPECT_EQ(resLibOpen(), 1);
  ASSERT_EQ(reslibShown, std::vector<int>{35146});
  EXPECT_NE(shownArg[0].find("resource.lrl"), std::string::npos);
  EXPECT_EQ(resLibIndex[0], nullptr);
  EXPECT_EQ(names("*", 7, 2), std::vector<std::string>{"modem.cdf"});
  EXPECT_EQ(member("modem.cdf", 7), "system");
  EXPECT_EQ(member("laser.pdf", 8), "pcl");
}

TEST_F(ResLibTest, ShortIndexCountsAsDamaged) {
  // The header announces 20 slots (0x14), which take 20 * 16 = 320 bytes, but only 40 follow. The
  // explicit length 8 is needed because the literal contains zero bytes. The absent system library
  // adds no error of its own.
  writeFile(user, std::string("150a\x14\0\0\0", 8) + std::string(40, '\0'));
  EXPECT_EQ(resLibOpen(), 0);
  EXPECT_EQ(reslibShown, std::vector<int>{35146});
}

TEST(ResLibNameMatch, Patterns) {
  // A question mark may also stand for no character: font12.fnt fits four of them with two digits,
  // while the five letters of fontABCDE are one too many. A pattern without wildcards matches as a
  // prefix, but a name shorter than the pattern fails. An extension pattern needs the dot and
  // ignores case.
  struct {
    const char* name;
    const char* pattern;
    int match;
  } cases[] = {
      {"font0012.fnt", "font????.???", 1}, {"font12.fnt", "font????.???", 1}, {"fontABCDE.fnt", "font????.???", 0},
      {"report.dsc", "rep", 1},            {"anything", "*", 1},              {"a.b", "*", 1},
      {"noext", "*.*", 0},                 {"x.cct", "*.*", 1},               {"COLL.CCT", "*.cct", 1},
      {"coll.cc", "*.cct", 0},             {"ab", "abc", 0},                  {"", "*", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(resLibNameMatch(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST_F(ResLibTest, ListsByTypeAndPatternBothLibrariesOnce) {
  writeFile(user, makeLibrary({{12, "font0012.fnt", "a"}, {12, "font12.fnt", "b"}, {12, "other.fnt", "c"}}));
  writeFile(sys, makeLibrary({{12, "font12.fnt", "sys"}, {12, "font7.fnt", "d"}, {15, "x.cct", "e"}}));
  ASSERT_EQ(resLibOpen(), 1);
  // font12.fnt is in both libraries but listed once, and the user library's names come first.
  // Asking for the system library alone, as below, brings its own copy back.
  EXPECT_EQ(names("font????.???", 12, 2), (std::vector<std::string>{"font0012.fnt", "font12.fnt", "font7.fnt"}));
  EXPECT_EQ(names("*", 12, 1), (std::vector<std::string>{"font12.fnt", "font7.fnt"}));
  EXPECT_TRUE(names("*", 13, 2).empty());  // empty slot
  // Checked before the next call, so that it speaks for the empty slot alone: finding nothing is
  // not an error.
  EXPECT_EQ(resLibError, 0);
  EXPECT_TRUE(names("*", 99, 2).empty());  // beyond the index
  ResLibEntry* l = resLibFind("*.cct", 15, 2);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->type, 15);
  EXPECT_EQ(l->state, RESLIB_PRESENT);
  resLibFreeList(l);
}

TEST_F(ResLibTest, DamagedDirectoryFailsTheListing) {
  std::string lib = makeLibrary({{7, "a.cdf", "1"}, {7, "b.cdf", "2"}});
  // Slots are numbered from type 1, so type 7 is at 8 + 16 * 6 = 104, and the record count is the
  // first field of the slot.
  uint8_t* slot = reinterpret_cast<uint8_t*>(&lib[8 + 16 * 6]);
  memPutLong(slot, 1000);  // more records than the directory holds
  writeFile(user, lib);
  // Opening still succeeds, since the bad count is only noticed when the directory is walked; the
  // listing then returns null and sets resLibError.
  ASSERT_EQ(resLibOpen(), 1);
  EXPECT_EQ(resLibFind("*", 7, 0), nullptr);
  EXPECT_EQ(resLibError, 1);
}

TEST_F(ResLibTest, TypeTenIsRefusedAndTheCompiledFileDeleted) {
  writeFile(dir / "new.cmp", "compiled");
  replies = {'l'};
  resLibStoreCompiled((dir / "new.cmp").c_str(), "mine.xyz", 10);
  EXPECT_EQ(reslibShown, std::vector<int>{35102});
  EXPECT_FALSE(exists(dir / "new.cmp"));
  // The refusal comes before any library is written, so no user library appears either.
  EXPECT_FALSE(exists(user));
}

TEST_F(ResLibTest, StoringRewritesTheLibraryWithEveryMemberKept) {
  writeFile(user, makeLibrary({{7, "modem.cdf", "MODEM"}, {8, "laser.pdf", "LASER"}, {3, "stray.x", "gone"},
                               {12, "noext", "NOEXT"}}));
  ASSERT_EQ(resLibOpen(), 1);
  writeFile(dir / "new.cmp", "FRESH BYTES");
  // The reply 'l' picks the user library, 's' the system library and 'd' a file of its own.
  replies = {'l'};
  resLibStoreCompiled((dir / "new.cmp").c_str(), "inkjet.pdf", 8);
  EXPECT_TRUE(reslibShown.empty());
  EXPECT_FALSE(exists(dir / "new.cmp"));
  EXPECT_EQ(member("inkjet.pdf", 8), "FRESH BYTES");
  EXPECT_EQ(member("laser.pdf", 8), "LASER");
  EXPECT_EQ(member("modem.cdf", 7), "MODEM");
  EXPECT_EQ(member("noext", 12), "NOEXT");
  EXPECT_EQ(member("stray.x", 3), "<missing>");  // only the library types survive

  // Layout: header, 20 slots, data, then the directories; slot 8 lists the new
  // member first, with origin 0, and the copied one with origin 1.
  std::string lib = readFile(user);
  // 8 header bytes and 20 slots of 16 bytes are the least a library can have; the fixed offsets
  // below rely on it.
  ASSERT_GE(lib.size(), 8u + 320u);
  EXPECT_EQ(lib.substr(0, 4), "150a");
  EXPECT_EQ(memGetLong(&lib[4]), 20);
  // The slot of type 8 starts at 8 + 16 * 7 = 120 and holds four longs: record count, directory
  // offset, size of the first record and size of the whole directory.
  const char* s8 = &lib[8 + 16 * 7];
  ASSERT_EQ(memGetLong(s8), 2);
  uint32_t d = static_cast<uint32_t>(memGetLong(s8 + 4));
  EXPECT_EQ(memGetLong(s8 + 8), 32);  // (10 + 23) & ~3
  EXPECT_EQ(memGetLong(s8 + 12), 32 + 32);
  ASSERT_LE(d + 64, lib.size());
  EXPECT_STREQ(&lib[d + 16], "inkjet.pdf");
  // Each record stores the size of the one after it, because names differ in length, and the last
  // stores 0. The first record's size is therefore kept in the slot. For laser.pdf it is (9 + 23)
  // & ~3 = 32 as well.
  EXPECT_EQ(memGetLong(&lib[d]), 32);  // the next record's size
  EXPECT_EQ(memGetLong(&lib[d + 12]), 0);
  EXPECT_EQ(lib.substr(static_cast<size_t>(memGetLong(&lib[d + 4])), 11), "FRESH BYTES");
  EXPECT_STREQ(&lib[d + 32 + 16], "laser.pdf");
  EXPECT_EQ(memGetLong(&lib[d + 32]), 0);
  EXPECT_EQ(memGetLong(&lib[d + 32 + 12]), 1);
  // These are the slots of types a rewrite does not carry over. Slot 3 had a member in the old
  // file, so its 0 shows that stray.x lost its directory entry too.
  for (int t : {1, 2, 3, 4, 5, 6, 10, 16, 17, 18, 19, 20}) EXPECT_EQ(memGetLong(&lib[8 + 16 * (t - 1)]), 0) << t;
  // No temporary file is left behind.
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(ResLibTest, ReplacingAskedAndDeclinedAsksAgain) {
  writeFile(sys, makeLibrary({{8, "laser.pdf", "OLD"}}));
  ASSERT_EQ(resLibOpen(), 1);
  std::string before = readFile(sys);
  writeFile(dir / "new.cmp", "NEW");
  replies = {'s', 'n', 0, 'y'};  // system library, decline, Escape, abandon
  // The stored name is laser.pdf, so the replace question 34001 also proves that names are
  // compared without regard to case. Declining it returns to the destination question 34004;
  // Escape there leads to 34002, and only a yes to that deletes the compiled file.
  resLibStoreCompiled((dir / "new.cmp").c_str(), "LASER.PDF", 8);
  EXPECT_EQ(reslibAsked, (std::vector<int>{34004, 34001, 34004, 34002}));
  EXPECT_EQ(readFile(sys), before);
  EXPECT_FALSE(exists(dir / "new.cmp"));

  writeFile(dir / "new.cmp", "NEW");
  replies = {'s', 'y'};
  resLibStoreCompiled((dir / "new.cmp").c_str(), "laser.pdf", 8);
  EXPECT_EQ(member("laser.pdf", 8), "NEW");
}

TEST_F(ResLibTest, RewriteFailingHalfWayKeepsTheOldLibrary) {
  writeFile(user, makeLibrary({{7, "a.cdf", "AAAA"}, {7, "b.cdf", "BBBB"}}));
  ASSERT_EQ(resLibOpen(), 1);
  std::string before = readFile(user);
  writeFile(dir / "new.cmp", "NEW");
  // b.cdf is replaced in its place, after a.cdf was copied: its new bytes
  // vanish just before they are copied.
  missingSource = dir / "new.cmp";
  // Step 1 copies a.cdf and step 2 is b.cdf, so upProgress removes the source when the new library
  // is already partly written.
  failAtCopy = 2;
  replies = {'y'};
  resLibAddMember((dir / "new.cmp").c_str(), "b.cdf", 7, 0);
  EXPECT_EQ(reslibAsked, std::vector<int>{34001});
  EXPECT_EQ(reslibShown, std::vector<int>{35090});
  EXPECT_EQ(readFile(user), before);
  // Reading through the file services after the failure shows that the old library is open and
  // usable again, not just unchanged on disk.
  EXPECT_EQ(member("a.cdf", 7), "AAAA");
  EXPECT_EQ(member("b.cdf", 7), "BBBB");
  EXPECT_FALSE(fatalCalled);
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(ResLibTest, FailedRenameKeepsTheOldLibraryReadable) {
  writeFile(user, makeLibrary({{7, "a.cdf", "AAAA"}}));
  ASSERT_EQ(resLibOpen(), 1);
  std::string before = readFile(user);
  writeFile(dir / "new.cmp", "NEW");
  // The failure hits the last step, when the new library is complete and only has to take the old
  // one's place; hence 35088 instead of the copy error 35090.
  renameFails = 1;
  resLibAddMember((dir / "new.cmp").c_str(), "c.cdf", 7, 0);
  EXPECT_EQ(reslibShown, std::vector<int>{35088});
  EXPECT_EQ(readFile(user), before);
  EXPECT_EQ(member("a.cdf", 7), "AAAA");
  EXPECT_FALSE(fatalCalled);
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(ResLibTest, FirstStoreCreatesTheLibrary) {
  // With neither library present the result is 0 and no error is shown, so a fresh install starts
  // quietly.
  EXPECT_EQ(resLibOpen(), 0);
  writeFile(dir / "new.cmp", "NEW");
  resLibAddMember((dir / "new.cmp").c_str(), "c.cdf", 7, 1);
  // The streamed message is evaluated only when the check fails, so reslibShown[0] is not touched
  // while the vector is empty.
  EXPECT_TRUE(reslibShown.empty()) << reslibShown[0] << " " << shownArg[0];
  EXPECT_EQ(member("c.cdf", 7), "NEW");
  EXPECT_TRUE(exists(sys));
}

TEST_F(ResLibTest, KeepingAsOwnFileRenamesIt) {
  writeFile(dir / "new.cmp", "NEW");
  writeFile(dir / "desc.pdf", "OLD");
  // Here 'd' answers the destination question 34004 and 'y' the question 34003, asked because
  // desc.pdf already exists.
  replies = {'d', 'y'};
  resLibStoreCompiled((dir / "new.cmp").c_str(), (dir / "desc.pdf").c_str(), 8);
  EXPECT_EQ(reslibAsked, (std::vector<int>{34004, 34003}));
  EXPECT_EQ(readFile(dir / "desc.pdf"), "NEW");
  EXPECT_FALSE(exists(dir / "new.cmp"));

  // A bare name goes beside the compiled file; declining asks where again.
  writeFile(dir / "new.cmp", "NEWER");
  replies = {'d', 'n', 'd', 'y'};
  // The record of questions grows across calls, so it is emptied to compare the second run alone.
  reslibAsked.clear();
  resLibStoreCompiled((dir / "new.cmp").c_str(), "desc.pdf", 8);
  EXPECT_EQ(reslibAsked, (std::vector<int>{34004, 34003, 34004, 34003}));
  EXPECT_EQ(readFile(dir / "desc.pdf"), "NEWER");
  EXPECT_FALSE(exists(dir / "new.cmp"));

  // A failed rename keeps the old file and drops the compiled one.
  writeFile(dir / "new.cmp", "LOST");
  renameFails = 1;
  replies = {'d', 'y'};
  resLibStoreCompiled((dir / "new.cmp").c_str(), "desc.pdf", 8);
  // The errors were not cleared since SetUp, so this single entry also proves that the two earlier
  // runs reported nothing.
  EXPECT_EQ(reslibShown, std::vector<int>{35096});
  EXPECT_EQ(readFile(dir / "desc.pdf"), "NEWER");
  EXPECT_FALSE(exists(dir / "new.cmp"));
}

}  // namespace
