// Texts by number: which overlay and table a number reads, the resource
// records, the box data a text carries, the cache's replacement order, the
// maker's name, and damaged tables counting as absent instead of crashing.
// Overlay tables are laid out by hand here, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"

namespace {

// One overlay's message tables built in memory: table t gets the texts given
// for its entries (raw bytes, prefix included), pool 1 starts with 2 zero bytes.
struct FakeOverlay {
  std::vector<uint8_t> table[3], pool[2];
  MsgTables tables{};

  struct Text {
    int entry;
    std::string bytes;
    bool skip = false;
    int link = 0;
  };

  FakeOverlay() { pool[1].assign(2, 0); }

  void setTable(int t, std::vector<Text> texts, int count) {
    std::vector<uint8_t>& p = pool[t ? 1 : 0];
    std::vector<uint8_t>& tab = table[t];
    tab.assign(2 + 2 * (count + 1) + (t == 2 ? 2 * count : 0), 0);
    memPutShort(tab.data(), count);
    for (int e = 0; e <= count; ++e) {
      const Text* x = nullptr;
      for (const Text& c : texts)
        if (c.entry == e) x = &c;
      memPutShort(tab.data() + 2 + 2 * e, static_cast<int>(p.size()) | (x && x->skip ? 0x8000 : 0));
      if (!x) continue;
      p.insert(p.end(), x->bytes.begin(), x->bytes.end());
      p.push_back(0);
      if (t == 2) memPutShort(tab.data() + 2 + 2 * (count + 1) + 2 * e, x->link);
    }
  }

  const MsgTables* get() {
    for (int t = 0; t < 3; ++t) {
      tables.table[t] = table[t].empty() ? nullptr : table[t].data();
      tables.tableSize[t] = static_cast<uint32_t>(table[t].size());
    }
    for (int i = 0; i < 2; ++i) {
      tables.pool[i] = pool[i].data();
      tables.poolSize[i] = static_cast<uint32_t>(pool[i].size());
    }
    return &tables;
  }
};

std::vector<std::string> reports;
void collect(const char* text) { reports.push_back(text); }

class Msg : public testing::Test {
 protected:
  void SetUp() override {
    msgReset();
    reports.clear();
    msgReportHook = collect;
  }
  void TearDown() override {
    msgReset();
    msgReportHookReset();
  }
};

std::string text(int n) { return msgGetText(n, nullptr); }

}  // namespace

TEST_F(Msg, NumberPicksOverlayTableAndEntry) {
  FakeOverlay word, shared;
  word.setTable(0, {{234, "word table 0"}}, 235);
  word.setTable(1, {{234, "word table 1"}}, 300);
  word.setTable(2, {{5, "word table 2"}}, 6);
  shared.setTable(0, {{234, "shared table 0"}}, 240);
  shared.setTable(1, {{234, "shared table 1"}}, 235);
  msgSetModule(word.get());
  msgSetShared(shared.get());
  struct {
    int number;
    const char* text;
  } cases[] = {
      {234, "word table 0"},   {1234, "word table 1"},   {2005, "word table 2"},
      {33002, "shared table 0"}, {34002, "shared table 1"},  // 0x8000 + 234, 0x8000 + 1234
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(c.number), c.text) << c.number;
    EXPECT_EQ(msgTextLength(c.number), static_cast<int>(strlen(c.text))) << c.number;
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(Msg, ResourceRecordsAndTheAbsentReport) {
  msgSetResFile(KORVE_BUILD_ROOT "/resource/kp_res.qrf");
  const MsgRec* first = msgLookup(35768);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->number, 35768);
  EXPECT_EQ(text(35768), "Not enough memory to start Korvelune.");
  int count = 0;
  while (msgLookup(35768 + count)->stamp == 0) ++count;  // records are not cache entries
  ASSERT_GT(count, 7);  // the report's own texts 35771, 35772, 35774 are records

  // Past the records (the loop's last lookup): reported once with
  // "%s: %s %d%s", the shared suffix because bit 15 is set; asking again finds
  // the cached empty entry.
  int past = 35768 + count;
  EXPECT_EQ(text(past), "");
  EXPECT_EQ(text(1), "");
  EXPECT_EQ(text(past), "");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "Text missing: there is no text for message " + std::to_string(past & 0x7FFF) +
                            " in the shared texts");
  EXPECT_EQ(reports[1], "Text missing: there is no text for message 1");
}

TEST_F(Msg, MissingResourceFileLeavesTheRangeAbsent) {
  msgSetResFile("/nonexistent/kp_res.qrf");
  EXPECT_EQ(text(35768), "");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], ":  3000");  // the report's own texts are absent too
}

TEST_F(Msg, TextsCarryTheirBoxData) {
  FakeOverlay ov;
  std::string question = std::string("{") + '\x34' + '\x12' + "yProceed?";  // question 0x1234, reply y
  std::string skipped = std::string("\x01\x02") + "after two bytes";
  ov.setTable(0, {{1, question}, {2, "}{braced}"}, {3, skipped, true}}, 4);
  ov.setTable(2, {{7, "linked", false, 0x8000 | 2345}, {8, "plain"}}, 9);
  msgSetShared(ov.get());
  msgSetModule(ov.get());

  EXPECT_EQ(text(1), "Proceed?");
  EXPECT_EQ(msgBox.question, 0x1234);
  EXPECT_EQ(msgBox.pendingQuestion, 0x1234);
  EXPECT_EQ(msgBox.reply, 'y');
  EXPECT_EQ(msgBox.length, 8);
  EXPECT_EQ(text(2), "{braced}");
  EXPECT_EQ(text(3), "after two bytes");

  // Table 2's link: bit 15 dropped; help context from it, the shared bit added
  // for the shared overlay.
  EXPECT_EQ(text(2007), "linked");
  EXPECT_EQ(msgBox.link, 2345);
  EXPECT_EQ(msgBox.help, 345 + 0x7C00);
  EXPECT_EQ(text(0x8000 + 2007), "linked");
  EXPECT_EQ(msgBox.help, 345 + 0x7C00 + 0x8000);
  // A plain text leaves the link and help as they were; its question number
  // is its own message number (a prepared answer names it so).
  EXPECT_EQ(text(2008), "plain");
  EXPECT_EQ(msgBox.link, 2345);
  EXPECT_EQ(msgBox.reply, 'y');
  EXPECT_EQ(msgBox.question, 2008);
  EXPECT_EQ(msgBox.pendingQuestion, 2008);
  EXPECT_EQ(text(0x8000 + 2008), "plain");
  EXPECT_EQ(msgBox.pendingQuestion, 0x8000 + 2008);
  // A text that carries a question number keeps it.
  EXPECT_EQ(text(1), "Proceed?");
  EXPECT_EQ(msgBox.pendingQuestion, 0x1234);
}

TEST_F(Msg, DeliveryByBuffer) {
  FakeOverlay ov;
  std::string longText(300, 'm');  // an edited overlay can hold texts of any length
  ov.setTable(0, {{4, "four"}, {5, longText}}, 6);
  msgSetModule(ov.get());
  char buf[16];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(msgGetText(4, buf, sizeof buf), buf);
  EXPECT_STREQ(buf, "four");
  // Cut to the buffer, always ended; the length still tells the whole text.
  auto big = std::make_unique<char[]>(256);
  EXPECT_EQ(msgGetText(5, big.get(), 256), big.get());
  EXPECT_EQ(std::string(big.get()), longText.substr(0, 255));
  EXPECT_EQ(msgBox.length, 300);
  char* copy = const_cast<char*>(msgGetText(4, &msgNewCopy));
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "four");
  memFree(&copy);
}

TEST_F(Msg, SixMissesReplaceTheEntryLoadedFirst) {
  FakeOverlay ov;
  ov.setTable(0, {{1, "one"}, {2, "two"}, {3, "three"}, {4, "four"}, {5, "five"}, {6, "six"}}, 7);
  msgSetModule(ov.get());
  const MsgRec* one = msgLookup(1);
  const MsgRec* two = msgLookup(2);
  for (int n = 3; n <= 5; ++n) msgLookup(n);
  EXPECT_EQ(msgLookup(1), one);  // a hit: used, but its stamp stays
  const MsgRec* six = msgLookup(6);
  EXPECT_EQ(six, one);
  EXPECT_EQ(six->number, 6);
  EXPECT_STREQ(six->text, "six");
  EXPECT_EQ(msgLookup(1), two);  // now 2 was loaded longest ago
  EXPECT_STREQ(msgLookup(1)->text, "one");
}

TEST_F(Msg, MakerNameReplacedOnceWhateverItsCase) {
  FakeOverlay ov;
  std::string longText = "dravix " + std::string(1200, 'a');
  ov.setTable(0, {{1, "Welcome to dravix Office, a DRAVIX product"}, {2, longText}}, 3);
  msgSetModule(ov.get());
  EXPECT_EQ(text(1), "Welcome to Korvelune Office, a DRAVIX product");
  EXPECT_EQ(msgBox.length, static_cast<int>(strlen("Welcome to Korvelune Office, a DRAVIX product")));
  // A text too long for the replacement buffer is cut to fit it.
  std::string got = text(2);
  EXPECT_EQ(got.size(), static_cast<size_t>(MSG_REPLACE_SIZE - 1));
  EXPECT_EQ(got.substr(0, 10), "Korvelune ");
}

TEST_F(Msg, DamagedTablesCountAsAbsent) {
  FakeOverlay ov;
  ov.setTable(0, {{0, "ok"}, {1, "unterminated"}, {2, "x"}}, 3);
  ov.pool[0][3 + 12] = 'z';  // overwrite the terminator of entry 1
  memPutShort(ov.table[0].data() + 2 + 2 * 3, 60000 & 0x7FFF);  // end offset beyond the pool
  msgSetModule(ov.get());
  EXPECT_EQ(text(0), "ok");
  EXPECT_EQ(text(1), "");
  EXPECT_EQ(text(2), "");
  EXPECT_EQ(text(999), "");  // past the count
  ov.tables.tableSize[0] = 5;  // table cut short: offsets run past it
  msgSetModule(nullptr);
  msgSetModule(&ov.tables);
  EXPECT_EQ(text(0), "");
  EXPECT_EQ(reports.size(), 4u);
}

TEST_F(Msg, ChangingTheModuleOverlayDropsItsCachedTexts) {
  FakeOverlay a, b, shared;
  a.setTable(0, {{9, "from a"}}, 10);
  b.setTable(0, {{9, "from b"}}, 10);
  shared.setTable(0, {{9, "shared"}}, 10);
  msgSetShared(shared.get());
  msgSetModule(a.get());
  EXPECT_EQ(text(9), "from a");
  const MsgRec* sharedRec = msgLookup(0x8000 + 9);
  msgSetModule(b.get());
  EXPECT_EQ(text(9), "from b");
  EXPECT_EQ(msgLookup(0x8000 + 9), sharedRec);  // shared texts stay cached
}
