// Overlays and the menu-table stack: hand-made overlay files (laid out byte by
// byte here) for the loader's paths and refusals and for pushing and popping
// menu tables; the built overlays for the texts the program shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/msg.h"
#include "core/strtab.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"

namespace {

// The process id in the name keeps test processes that run at the same time from writing over each
// other's files.
std::string tempPath(const std::string& name) {
  return testing::TempDir() + "ovl_" + std::to_string(getpid()) + "_" + name;
}

// A menu table's stored bytes: header, word offsets, word pool, word index
// (arrays B, pool B and the items left empty).
std::vector<uint8_t> menuBytes(const std::vector<std::string>& words) {
  std::vector<uint8_t> offs, pool, index;
  for (size_t i = 0; i < words.size(); ++i) {
    // Offsets are two bytes, low byte first, and the high byte is always written as 0, so every
    // word must start below byte 256 of the pool.
    offs.push_back(static_cast<uint8_t>(pool.size()));
    offs.push_back(0);
    pool.insert(pool.end(), words[i].begin(), words[i].end());
    pool.push_back(0);
    // With {"alpha", "beta"} the offsets are 0 and 6 and the index is 1, 0, so menu word 0
    // resolves to "beta". A reader that skipped the index would return "alpha" and be caught.
    index.push_back(static_cast<uint8_t>(words.size() - 1 - i));  // index reverses the order
    index.push_back(0);
  }
  std::vector<uint8_t> b(OV_MENU_HEAD, 0);
  // The header counts must match the arrays appended below: words at 0, pool bytes at 4 and index
  // entries at 24. The counts left at zero are what make the other arrays empty.
  memPutLong(b.data(), static_cast<int64_t>(words.size()));
  memPutLong(b.data() + 4, static_cast<int64_t>(pool.size()));
  memPutLong(b.data() + 24, static_cast<int64_t>(words.size()));
  for (auto* a : {&offs, &pool, &index}) b.insert(b.end(), a->begin(), a->end());
  return b;
}

// An overlay file: header, a block holding a menu directory (and whatever
// `extra` adds), text pool 1, then the menu tables.
struct OvFile {
  std::vector<std::pair<int, std::vector<uint8_t>>> menus;
  // An override changes only the number stored in the file, never the bytes laid out, which is how
  // a header comes to disagree with its contents. All ones means "not overridden" here because a
  // block size of 0 is itself a case under test; for the pool position 0 can serve as that mark.
  uint32_t blockSizeOverride = 0xFFFFFFFF;
  uint32_t pool1PosOverride = 0;
  uint32_t menuCountOverride = 0xFFFFFFFF;
  std::vector<uint8_t> perm;  // the hash permutation, when given

  std::string write(const std::string& name) {
    // The block starts with four zero bytes, so nothing stored in it has offset 0. The permutation
    // goes to offset 4, and the directory to 4 without a permutation or to 260 after one of 256
    // bytes.
    std::vector<uint8_t> head(OV_HEADER_SIZE, 0), block(4, 0);
    std::memcpy(head.data(), "TTtest", 6);
    if (!perm.empty()) {
      // The offset is the block's size before the insert, so it has to be stored first.
      memPutLong(head.data() + OV_PERM_OFF, block.size());
      block.insert(block.end(), perm.begin(), perm.end());
    }
    uint32_t dir = static_cast<uint32_t>(block.size());
    block.resize(dir + 4 + OV_DIR_ENTRY * menus.size(), 0);
    memPutLong(block.data() + dir, menuCountOverride != 0xFFFFFFFF ? menuCountOverride : menus.size());
    uint32_t blockPos = OV_HEADER_SIZE, pool1Pos = blockPos + static_cast<uint32_t>(block.size());
    // The menu tables follow the two-byte length of the empty pool 1, hence the 2. Their positions
    // count from the start of the file, while the directory and permutation offsets count from the
    // start of the block.
    uint32_t pos = pool1Pos + 2;
    for (size_t i = 0; i < menus.size(); ++i) {
      // The directory is a four-byte count followed by the entries. Within an entry the file
      // position is at 4 and the table number at 8; the first four bytes stay zero.
      memPutLong(block.data() + dir + 8 + OV_DIR_ENTRY * i, pos);
      memPutLong(block.data() + dir + 12 + OV_DIR_ENTRY * i, menus[i].first);
      pos += static_cast<uint32_t>(menus[i].second.size());
    }
    memPutLong(head.data() + OV_HELP_POS, 0x1234);
    memPutLong(head.data() + OV_BLOCK_POS, blockPos);
    memPutLong(head.data() + OV_BLOCK_SIZE, blockSizeOverride != 0xFFFFFFFF ? blockSizeOverride : block.size());
    memPutLong(head.data() + OV_POOL1_POS, pool1PosOverride ? pool1PosOverride : pool1Pos);
    memPutLong(head.data() + OV_MENU_DIR_OFF, dir);
    std::string path = tempPath(name);
    // The stream is closed when it goes out of scope on return, so the caller can open the path at
    // once.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(head.data()), head.size());
    f.write(reinterpret_cast<const char*>(block.data()), block.size());
    f.write("\0\0", 2);  // pool 1: length 0
    for (auto& m : menus) f.write(reinterpret_cast<const char*>(m.second.data()), m.second.size());
    return path;
  }
};

// Overlay and message reports both land here in the order they were made; SetUp empties the list
// for each test.
std::vector<std::string> reports;
void collect(const char* text) { reports.push_back(text); }

// Each key function and handler gives a distinct value, so a call made through a hook tells which
// of them is installed.
int keysBefore(int) { return 100; }
int keysA(int) { return 1; }
int keysB(int) { return 2; }
int lastCommand = 0;
void handlerBefore(int c) { lastCommand = 1000 + c; }
void handlerA(int c) { lastCommand = 2000 + c; }
void handlerB(int c) { lastCommand = 3000 + c; }

class OverlayTest : public testing::Test {
 protected:
  Overlay ov{};
  void SetUp() override {
    reports.clear();
    ovReportHook = collect;
    msgReportHook = collect;
    superHooksInit();
    superModule = 2;
  }
  void TearDown() override {
    // Pops whatever a test left pushed. A refused pop returns 0 and ends the loop, so it cannot
    // spin.
    while (ovTable && ovTable != &ovCommandTable && ovPush(-1, nullptr, nullptr, nullptr)) {
    }
    ovTable = nullptr;
    ovMenuRelease(&ovBaseTable);
    // The current module and shared overlay are unset before the overlay is freed, so neither is
    // left pointing at released texts.
    ovSetModule(nullptr);
    ovSetShared(nullptr);
    ovFree(&ov);
    msgReset();
    ovReportHookReset();
    msgReportHookReset();
    superModule = 0;
  }
};

}  // namespace

TEST_F(OverlayTest, PushTwoThenPopTwiceRestoresHandlerAndSlot6) {
  OvFile f;
  f.menus = {{0, menuBytes({"base"})}, {5, menuBytes({"alpha", "beta"})}, {6, menuBytes({"gamma"})}};
  ASSERT_TRUE(ovOpen(&ov, f.write("stack.qov").c_str()));
  ASSERT_EQ(ovLoad(&ov, 1), 1);
  ovSetModule(&ov);
  // Table 0 is pushed without a table of its own and lands in ovBaseTable; the other pushes hand
  // in their storage.
  ASSERT_EQ(ovPush(0, nullptr, keysBefore, handlerBefore), 1);
  EXPECT_EQ(ovTable, &ovBaseTable);
  EXPECT_EQ(ovTableIsBase, 1);

  // The stack links these objects themselves (ovTable is &a, b.prev is &a), so they must stay
  // alive for as long as they are pushed.
  MenuTable a{}, b{};
  ASSERT_EQ(ovPush(5, &a, keysA, handlerA), 1);
  EXPECT_EQ(ovTable, &a);
  EXPECT_EQ(ovTableIsBase, 0);
  EXPECT_EQ(moduleHooks.commandKeys, keysA);
  EXPECT_EQ(superCommandHandler, handlerA);
  EXPECT_STREQ(strMenuWord(0, nullptr), "beta");  // through the word index
  char buf[16];
  EXPECT_STREQ(strMenuWord(1, buf, sizeof buf), "alpha");
  char small[4];
  EXPECT_STREQ(strMenuWord(1, small, sizeof small), "alp");  // cut to the caller's buffer
  EXPECT_STREQ(strMenuWord(2, nullptr), "");     // past the word index

  ASSERT_EQ(ovPush(6, &b, keysB, handlerB), 1);
  EXPECT_EQ(b.prev, &a);
  EXPECT_EQ(superCommandHandler, handlerB);
  EXPECT_STREQ(strMenuWord(0, nullptr), "gamma");

  ASSERT_EQ(ovPush(-1, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(ovTable, &a);
  EXPECT_EQ(moduleHooks.commandKeys, keysA);
  EXPECT_EQ(superCommandHandler, handlerA);
  EXPECT_EQ(b.array[MENU_WORD_POOL], nullptr);  // the popped table's arrays are released

  ASSERT_EQ(ovPush(-1, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(ovTable, &ovBaseTable);
  EXPECT_EQ(ovTableIsBase, 1);
  EXPECT_EQ(moduleHooks.commandKeys, keysBefore);
  EXPECT_EQ(superCommandHandler, handlerBefore);
  // Calling through the restored pointers shows they still work: handlerBefore turns 7 into 1007.
  superCommandHandler(7);
  EXPECT_EQ(lastCommand, 1007);
  EXPECT_EQ(moduleHooks.commandKeys(0), 100);
}

TEST_F(OverlayTest, RefusedPushesChangeNothing) {
  OvFile f;
  f.menus = {{0, menuBytes({"base"})}};
  ASSERT_TRUE(ovOpen(&ov, f.write("refuse.qov").c_str()));
  ASSERT_EQ(ovLoad(&ov, 1), 1);
  ovSetModule(&ov);
  ASSERT_EQ(ovPush(0, nullptr, keysBefore, handlerBefore), 1);

  MenuTable missing{};
  EXPECT_EQ(ovPush(9, &missing, keysA, handlerA), 0);  // no table 9
  EXPECT_EQ(ovTable, &ovBaseTable);
  EXPECT_EQ(superCommandHandler, handlerBefore);

  // The command-words table is never popped.
  MenuTable* saved = ovTable;
  // The command-words table is made current by hand and put back afterwards, because the checks
  // that follow expect the base table.
  ovTable = &ovCommandTable;
  EXPECT_EQ(ovPush(-1, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ovTable, &ovCommandTable);
  EXPECT_EQ(moduleHooks.commandKeys, keysBefore);
  ovTable = saved;

  // A table whose arrays run past the end of the file fails with its report.
  reports.clear();
  OvFile cut;
  std::vector<uint8_t> bad = menuBytes({"x"});
  // Offset 4 is the pool length in the table's header. The pool really holds two bytes, "x" and
  // its terminator.
  memPutLong(bad.data() + 4, 5000);  // word pool larger than the file
  cut.menus = {{0, menuBytes({"base"})}, {3, bad}};
  Overlay other{};
  ASSERT_TRUE(ovOpen(&other, cut.write("cut.qov").c_str()));
  ASSERT_EQ(ovLoad(&other, 1), 1);
  ovSetModule(&other);
  MenuTable t{};
  EXPECT_EQ(ovPush(3, &t, keysA, handlerA), 0);
  EXPECT_EQ(reports.size(), 2u);  // the menu-table report (its own text absent: reported too)
  EXPECT_EQ(ovTable, &ovBaseTable);
  // `other` is about to be freed, so the module pointer goes back to `ov` first.
  ovSetModule(&ov);
  ovFree(&other);
}

TEST_F(OverlayTest, ZeroBlockSizeLoadsWithoutTexts) {
  OvFile f;
  f.blockSizeOverride = 0;
  ASSERT_TRUE(ovOpen(&ov, f.write("empty.qov").c_str()));
  ASSERT_EQ(ovLoad(&ov, 1), 1);
  // With a block size of 0 the load succeeds and the header fields are still filled in, but there
  // is no block to search for texts or menus.
  EXPECT_EQ(ov.block, nullptr);
  EXPECT_EQ(ov.helpPos, 0x1234u);
  EXPECT_STREQ(ov.ident, "TTtest");
  ovSetModule(&ov);
  ovSetShared(&ov);
  EXPECT_STREQ(msgGetText(5, nullptr), "");
  // The 0x8000 bit is not part of the number reported: this lookup is reported as 1005.
  EXPECT_STREQ(msgGetText(0x8000 + 1005, nullptr), "");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find(" 5"), std::string::npos);
  EXPECT_NE(reports[1].find(" 1005"), std::string::npos);
  MenuTable t{};
  EXPECT_EQ(ovPush(0, &t, keysA, handlerA), 0);  // no menu directory
}

TEST_F(OverlayTest, DamagedFilesFailWithTheirReport) {
  // Each case spoils one stored number and leaves the others at their "not overridden" value. The
  // last claims 5000 directory entries where the block has room for one.
  struct Case {
    const char* name;
    uint32_t blockSize, pool1Pos, menuCount;
  } cases[] = {
      {"block_past_end", 100000, 0, 0xFFFFFFFF},
      {"pool1_unreadable", 0xFFFFFFFF, 900000, 0xFFFFFFFF},
      {"dir_count_too_big", 0xFFFFFFFF, 0, 5000},
  };
  // The report's texts come from the shared overlay.
  Overlay shared{};
  ASSERT_TRUE(ovOpen(&shared, KORVE_BUILD_ROOT "/zqsys/korve.qif"));
  ASSERT_EQ(ovLoad(&shared, 1), 1);
  ovSetShared(&shared);
  // Copied into a string of its own, since the lookup returns a pointer that later lookups or
  // loads need not keep valid.
  std::string cause = msgGetText(34099, nullptr);
  for (const Case& c : cases) {
    reports.clear();
    OvFile f;
    f.menus = {{0, menuBytes({"base"})}};
    f.blockSizeOverride = c.blockSize;
    f.pool1PosOverride = c.pool1Pos;
    f.menuCountOverride = c.menuCount;
    std::string path = f.write(std::string(c.name) + ".qov");
    // The same Overlay is opened again in each round, which relies on the failed load having left
    // no file, block or directory behind, as checked below.
    ASSERT_TRUE(ovOpen(&ov, path.c_str())) << c.name;
    EXPECT_EQ(ovLoad(&ov, 1), 0) << c.name;
    EXPECT_EQ(ov.file, nullptr) << c.name;
    EXPECT_EQ(ov.block, nullptr) << c.name;
    EXPECT_EQ(ov.menuDir, nullptr) << c.name;
    // This has to stop the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(reports.empty()) << c.name;
    EXPECT_NE(reports.back().find(path), std::string::npos) << c.name << ": " << reports.back();
    EXPECT_NE(reports.back().find(" (" + cause + ")"), std::string::npos) << c.name << ": " << reports.back();
  }
  // Without the report flag nothing is shown (the texts are still looked up).
  reports.clear();
  OvFile f;
  f.blockSizeOverride = 100000;
  ASSERT_TRUE(ovOpen(&ov, f.write("quiet.qov").c_str()));
  EXPECT_EQ(ovLoad(&ov, 0), 0);
  EXPECT_TRUE(reports.empty());
  ovSetShared(nullptr);
  ovFree(&shared);
}

TEST_F(OverlayTest, ReloadingTheCurrentOverlayDropsItsCachedTexts) {
  Overlay shared{};
  ASSERT_TRUE(ovOpen(&shared, KORVE_BUILD_ROOT "/zqsys/korve.qif"));
  ASSERT_EQ(ovLoad(&shared, 1), 1);
  ovSetShared(&shared);
  // The copy is needed: a kept pointer would refer to the block that the reload frees.
  std::string before = msgGetText(34826, nullptr);
  ASSERT_FALSE(before.empty());
  // The reload frees the block the cached text pointed into.
  ASSERT_TRUE(ovOpen(&shared, KORVE_BUILD_ROOT "/zqsys/korve.qif"));
  ASSERT_EQ(ovLoad(&shared, 1), 1);
  // ovSetShared is not called again after the reload, so loading alone must have dropped the
  // cached pointer for this lookup to read the new block.
  EXPECT_EQ(msgGetText(34826, nullptr), before);
  ovSetShared(nullptr);
  ovFree(&shared);
}

TEST_F(OverlayTest, TheLastPermutationLoadedServesEveryTable) {
  OvFile first, second;
  // One permutation is the identity and the other its reverse, so a single entry tells them apart:
  // entry 7 is 7 in the first and 255 - 7 = 248 in the second.
  for (int i = 0; i < 256; ++i) {
    first.perm.push_back(static_cast<uint8_t>(i));
    second.perm.push_back(static_cast<uint8_t>(255 - i));
  }
  Overlay other{};
  ASSERT_TRUE(ovOpen(&ov, first.write("perm1.qov").c_str()));
  ASSERT_EQ(ovLoad(&ov, 1), 1);
  ASSERT_NE(strHashPerm, nullptr);
  EXPECT_EQ(strHashPerm[7], 7);
  ASSERT_TRUE(ovOpen(&other, second.write("perm2.qov").c_str()));
  ASSERT_EQ(ovLoad(&other, 1), 1);
  EXPECT_EQ(strHashPerm[7], 248);
  EXPECT_EQ(std::vector<uint8_t>(strHashPerm, strHashPerm + 256), second.perm);
  ovFree(&other);
  // The permutation is shared by all tables rather than held per overlay, and has its own release
  // call.
  strHashPermFree();
}

// Every number listed beside the code is found in the built overlays by the
// program's own readers, with no absent-text report.
TEST_F(OverlayTest, BuiltOverlaysHoldEveryListedMessage) {
  std::string root = KORVE_BUILD_ROOT;
  msgSetResFile((root + "/resource/kp_res.qrf").c_str());
  Overlay shared{};
  ASSERT_TRUE(ovOpen(&shared, (root + "/zqsys/korve.qif").c_str()));
  ASSERT_EQ(ovLoad(&shared, 1), 1);
  ovSetShared(&shared);
  // Binding must come before the loop below, which takes the module overlays' file names from a
  // string table.
  ASSERT_GE(ovBindStringTables(&shared), 1);

  Overlay modules[4]{};
  for (int m = 1; m <= 4; ++m) {
    // The names are read from every second entry: 0, 2, 4 and 6 for modules 1 to 4.
    const char* name = strTabName(&strTabModuleLibs, (m - 1) * 2);
    ASSERT_NE(name, nullptr) << m;
    ASSERT_EQ(strTabFind(&strTabModuleLibs, name), strTabEntry(&strTabModuleLibs, (m - 1) * 2));
    ASSERT_TRUE(ovOpen(&modules[m - 1], (root + "/zqsys/" + name).c_str())) << name;
    ASSERT_EQ(ovLoad(&modules[m - 1], 1), 1) << name;
  }

  // Each list and the module whose overlay holds its numbers below 3000
  // (0: every module's).
  const struct {
    const char* file;
    int module;
  } lists[] = {{KORVE_SOURCE_ROOT "/supervisor/messages_used.txt", 0},
               {KORVE_SOURCE_ROOT "/db/messages_used.txt", 3},
               {KORVE_SOURCE_ROOT "/wp/messages_used.txt", 2},
               {KORVE_SOURCE_ROOT "/ss/messages_used.txt", 1}};
  int checked = 0;
  for (const auto& l : lists) {
    std::ifstream list(l.file);
    ASSERT_TRUE(list.good()) << l.file;
    std::string line;
    while (std::getline(list, line)) {
      std::istringstream in(line);
      long n;
      // Only the leading number of a line counts; blank lines, # lines and lines that do not start
      // with a number are skipped.
      if (line.empty() || line[0] == '#' || !(in >> n)) continue;
      // The range [first, last) picks the modules to try. For the list of module 3, number 1200
      // gives 2 to 3, that module alone; in the list marked 0 it gives 0 to 4, all of them. From
      // 3000 up the range is 0 to 1, a single lookup, since the module makes no difference to
      // those numbers.
      int first = n < 3000 && l.module ? l.module - 1 : 0;
      int last = n < 3000 ? (l.module ? l.module : 4) : 1;
      for (int m = first; m < last; ++m) {
        ovSetModule(&modules[m]);
        EXPECT_GT(msgTextLength(static_cast<int>(n)), 0) << n << " of " << l.file;
        ++checked;
      }
    }
  }
  // Guards against lists that yield almost nothing, which would pass unnoticed. It counts lookups,
  // so a number tried in four modules adds four.
  EXPECT_GT(checked, 70);
  EXPECT_TRUE(reports.empty()) << reports.size() << " reports, first: " << (reports.empty() ? "" : reports[0]);
  ovSetModule(nullptr);
  ovSetShared(nullptr);
  for (Overlay& o : modules) ovFree(&o);
  ovFree(&shared);
  // The string tables are global and were bound from the shared overlay just freed, so they are
  // emptied for whatever test runs next.
  for (const StrTabSlot& s : strTabSlots) *s.table = StrTable{};
}
