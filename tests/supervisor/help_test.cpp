// Help: the context stack, finding topics in the information file and the
// module overlays, contexts from the command stream, the viewer's links and
// history, its searches, and F1 through the key layer leaving the screen as
// it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/msg.h"
#include "platform/event.h"
#include "platform/window.h"
#include "supervisor/base/help.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/menu.h"
#include "supervisor/base/state.h"
#include "supervisor/tables/overlay.h"
#include "help_support.h"
#include "tests/common/keys.h"

namespace {

enum { PLUS = 43 };

// The heading of the topic at pos, as stored (after its 0xFB mark).
std::string headingAt(int32_t pos) {
  int len;
  const uint8_t* r = helpRecord(pos, &len);
  if (!r || r[1] != 2) return "<no heading>";
  return std::string(reinterpret_cast<const char*>(r + 3), static_cast<size_t>(len - 4));
}

// The command stream of one help command: a flag byte, then an integer.
int streamFlag, streamInt;
int streamByte() { return streamFlag; }
int streamNumber() { return streamInt; }

}  // namespace

TEST(HelpContextStack, ElevenPushesKeepTheTenSavedEntries) {
  helpReset();
  helpContext = 500;
  for (unsigned c = 1; c <= 11; ++c) helpCtxPush(c);
  EXPECT_EQ(helpContext, 11);
  EXPECT_EQ(helpCtxDepth, HELP_STACK);
  // the eleventh push replaced the current context without saving 10
  std::vector<unsigned> popped;
  for (int i = 0; i < 11; ++i) popped.push_back(helpCtxPop());
  EXPECT_EQ(popped, (std::vector<unsigned>{9, 8, 7, 6, 5, 4, 3, 2, 1, 500, 0}));
  EXPECT_EQ(helpContext, 0);
}

using HelpFind = HelpScreen;

TEST_F(HelpFind, TopicsByGroupAndNumberInBothAreas) {
  struct Case {
    int module;
    unsigned context;
    const char* heading;  // null: not found
    bool info;
  } cases[] = {
      {0, 0x8000 | 0x7C00 | 12, "Twelve", true},
      {0, 0x8000 | 0x7C00 | 112, "Chain 112", true},
      {0, 0x8000 | (2 << 10) | 7, "Alone", true},  // a group whose only entry ends its index
      {0, 0x8000 | (2 << 10) | 8, nullptr, true},
      {0, 0x8000 | (3 << 10) | 7, nullptr, true},  // a group without topics
      {0, 0x8000 | 0x7C00 | 13, nullptr, true},
      {1, 0x7C00 | 234, "Sheet topic", false},
      {2, 0x7C00 | 234, "Word topic", false},
      {0, 0x7C00 | 234, nullptr, false},  // the main menu has no module overlay
  };
  for (const Case& c : cases) {
    module(c.module);
    int32_t pos = helpTopicFind(c.context);
    if (!c.heading) {
      EXPECT_EQ(pos, 0) << std::hex << c.context;
      continue;
    }
    EXPECT_EQ(pos < 0, c.info) << std::hex << c.context;
    EXPECT_EQ(headingAt(pos), c.heading) << std::hex << c.context;
  }
}

TEST_F(HelpFind, ADamagedHeaderOpensNothing) {
  // a help area whose contents would start before its topic texts
  std::string path = dir + "bad.qov";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  uint8_t area[1 + HELP_HEAD] = {};
  area[1 + 140] = 200;  // topic texts at 200, contents at 0
  std::fwrite(area, 1, sizeof area, f);
  std::fclose(f);
  Overlay bad{};
  bad.file = std::fopen(path.c_str(), "rb");
  bad.helpPos = 1;
  ovModule = &bad;
  superModule = 1;
  helpArea.info = -1;
  EXPECT_EQ(helpAreaOpen(0x7C00 | 1), 0);
  EXPECT_EQ(helpTopicFind(0x7C00 | 1), 0);
  helpShow(0x7C00 | 1, 0);
  EXPECT_EQ(helpErrors, (std::vector<int>{HELP_MSG_NO_TOPIC}));
  std::fclose(bad.file);
  ovModule = nullptr;
}

using HelpShow = HelpScreen;

TEST_F(HelpShow, NumbersFromTheCommandStream) {
  helpUp.cmdByte = streamByte;
  helpUp.prmInt = streamNumber;
  streamFlag = 1;
  struct Case {
    int module, number;
    const char* heading;  // null: message 34872 and no viewer
  } cases[] = {
      {1, 1234, "Sheet topic"},
      {2, 1234, nullptr},
      {2, 2234, "Word topic"},
      {1, 12, "Twelve"},
      {0, 12, "Twelve"},
      {1, -5, nullptr},
  };
  for (const Case& c : cases) {
    module(c.module);
    helpErrors.clear();
    shown.clear();
    streamInt = c.number;
    helpShow(HELP_CTX_STREAM, 0);
    if (!c.heading) {
      EXPECT_EQ(helpErrors, (std::vector<int>{HELP_MSG_NO_TOPIC})) << c.number;
      EXPECT_TRUE(shown.empty()) << c.number;
      continue;
    }
    EXPECT_TRUE(helpErrors.empty()) << c.number;
    ASSERT_EQ(helpView.histIndex, 0) << c.number;
    EXPECT_EQ(headingAt(helpView.history[0]), c.heading) << c.number;
    EXPECT_EQ(helpView.history[0] < 0, c.number < 1000) << c.number;  // below 1000: the information file
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown[0].find(c.heading), std::string::npos) << shown[0];
  }
}

TEST_F(HelpShow, WithoutTheFlagTheLastMessagesContextIsTaken) {
  helpUp.cmdByte = streamByte;
  streamFlag = 0;
  module(1);
  msgBox.help = 234;
  helpShow(HELP_CTX_STREAM, 0);
  ASSERT_EQ(helpView.histIndex, 0);
  EXPECT_EQ(headingAt(helpView.history[0]), "Sheet topic");
}

TEST_F(HelpShow, EmptyContextsOpenTheContentsAndTheMenuLineIsRedrawn) {
  module(0);
  menuRedrawRequest = 0;
  keys = {ESC};
  EXPECT_EQ(helpShow(0x0000, 1), 1);
  EXPECT_EQ(menuRedrawRequest, 1);
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown[0].find("Twelve"), std::string::npos);  // the contents' first entry
  EXPECT_NE(shown[0].find("--- Start of the contents ---"), std::string::npos);
}

using HelpViewer = HelpScreen;

TEST_F(HelpViewer, ElevenLinksKeepTheFirstTopicAndTheTenNewest) {
  int32_t start = helpTopicFind(0x8000 | 0x7C00 | 100);
  ASSERT_NE(start, 0);
  keys.assign(11, ENTER);
  keys.push_back(ESC);  // leaves the topic at once: going back is Home, not Escape
  keys.push_back('x');  // never read
  helpViewer(0x8000 | 0x7C00 | 100, nullptr);
  EXPECT_EQ(keys, (std::vector<int>{'x'}));
  ASSERT_EQ(helpView.histIndex, HELP_HISTORY - 1);
  EXPECT_EQ(headingAt(helpView.history[0]), "Chain 100");
  for (int i = 1; i < HELP_HISTORY; ++i)
    EXPECT_EQ(headingAt(helpView.history[i]), "Chain " + std::to_string(101 + i)) << i;
}

TEST_F(HelpViewer, HomeGoesBackAndLinksWithoutSelectionBeep) {
  keys = {ENTER, ENTER, HOME, HOME, HOME, ESC};
  helpViewer(0x8000 | 0x7C00 | 100, nullptr);
  EXPECT_EQ(helpView.histIndex, 0);
  EXPECT_EQ(beeps, 1);  // the third Home: nothing before the first topic
  keys = {ENTER, ESC};
  beeps = 0;
  helpViewer(0x8000 | 0x7C00 | 12, nullptr);  // a topic without links
  EXPECT_EQ(beeps, 1);
}

TEST_F(HelpViewer, ListsOpenTopicsAndEscapeStepsBack) {
  // F4 twice shows level 2 (the chain entry appears); Down selects it; Enter opens it
  keys = {F4, F4, 336, ENTER, F3, ESC, ESC};
  helpViewer(0x8000 | 0x7C00 | 12, nullptr);
  EXPECT_EQ(helpView.histIndex, 1);
  EXPECT_EQ(headingAt(helpView.history[1]), "Chain 100");
  // the contents at level 1 hide the level-2 entry
  std::string level1 = shown[1], level2 = shown[2];
  EXPECT_EQ(level1.find("Chain"), std::string::npos) << level1;
  EXPECT_NE(level2.find("Chain"), std::string::npos) << level2;
  // F3 showed the keyword index; Escape went back to the topic, then left
  EXPECT_NE(shown[5].find("alpha"), std::string::npos) << shown[5];
  EXPECT_NE(shown[6].find("Chain 100"), std::string::npos) << shown[6];
}

TEST_F(HelpViewer, FullTextSearchTakesAnyBlanksAndRunsOverLineEnds) {
  static const char* reply;
  helpUp.askLine = [](int msg, char* buf, int cap) {
    EXPECT_EQ(msg, HELP_MSG_ASK);
    std::snprintf(buf, static_cast<size_t>(cap), "%s", reply);
    return 1;
  };
  struct Case {
    const char* text;
    const char* heading;  // null: not found
  } cases[] = {
      {"alpha  beta", "Search me"},   // two blanks find three
      {"BETA  gamma", "Search me"},   // across the line end
      {"quick alpha beta gamma delta", "Search me"},
      {"beta gammas", nullptr},
      {"Chain 105", "Chain 105"},     // headings are text too
  };
  for (const Case& c : cases) {
    reply = c.text;
    keys = {F8, ESC};
    helpErrors.clear();
    helpViewer(0x8000 | 0x7C00 | 12, nullptr);
    if (!c.heading) {
      EXPECT_EQ(helpErrors, (std::vector<int>{HELP_MSG_NOT_FOUND})) << c.text;
      continue;
    }
    EXPECT_TRUE(helpErrors.empty()) << c.text;
    EXPECT_EQ(helpView.searchState, 3);
    EXPECT_EQ(headingAt(helpView.history[helpView.histIndex]), c.heading) << c.text;
  }
  // F9 goes on from the hit: "beta gamma" again in the next topic, then no more
  reply = "beta gamma";
  keys = {F8, F9, F9, ESC};
  helpErrors.clear();
  helpViewer(0x8000 | 0x7C00 | 12, nullptr);
  ASSERT_EQ(helpView.histIndex, 2);
  EXPECT_EQ(headingAt(helpView.history[1]), "Search me");
  EXPECT_EQ(headingAt(helpView.history[2]), "Second hit");
  EXPECT_EQ(helpErrors, (std::vector<int>{HELP_MSG_NOT_FOUND}));
}

TEST_F(HelpViewer, KeywordSearchSelectsTheKeywordAndF9BeforeAnySearchBeeps) {
  helpUp.askLine = [](int, char* buf, int cap) { return std::snprintf(buf, static_cast<size_t>(cap), "ETA"), 1; };
  keys = {F9};
  helpViewer(0x8000 | 0x7C00 | 12, nullptr);
  EXPECT_EQ(beeps, 1);
  keys = {F7, ESC, ESC, ESC};
  shown.clear();
  helpViewer(0x8000 | 0x7C00 | 12, nullptr);
  EXPECT_EQ(helpView.searchState, 2);
  int len;
  const uint8_t* r = helpRecord(helpView.searchPos, &len);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(r + 2 + 3 * r[1]), "beta");
  // the hit shows at level 2 with its sub-text
  EXPECT_NE(shown[1].find("beta, sub"), std::string::npos) << shown[1];
  // an empty answer searches nothing
  helpUp.askLine = [](int, char* buf, int) { return buf[0] = '\0', 1; };
  keys = {F7, ESC};
  helpViewer(0x8000 | 0x7C00 | 12, nullptr);
  EXPECT_EQ(helpView.searchState, 0);
}

TEST_F(HelpViewer, AMissingStartTopicOpensTheContentsOfItsArea) {
  // The information file's area and a module's: each shows its own contents,
  // no message, and Escape leaves.
  keys = {ESC, 'x'};
  helpViewer(0x8000 | 0x7C00 | 999, nullptr);
  EXPECT_TRUE(helpErrors.empty());
  EXPECT_EQ(keys, (std::vector<int>{'x'}));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("--- Start of the contents ---"), std::string::npos) << shown[0];
  EXPECT_NE(shown[0].find("Twelve"), std::string::npos) << shown[0];
  EXPECT_EQ(helpView.mode, 1);
  EXPECT_EQ(helpView.histIndex, -1);
  module(2);
  shown.clear();
  keys = {ESC};
  helpViewer(0x7C00 | 999, nullptr);
  EXPECT_TRUE(helpErrors.empty());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Word contents"), std::string::npos) << shown[0];
  EXPECT_EQ(shown[0].find("Twelve"), std::string::npos) << shown[0];
  // a link to a topic that is not there stays in the topic
}

TEST_F(HelpScreen, F1OpensHelpAndEscapeRestoresTheScreen) {
  helpInstall();
  fill();
  std::string before = dump();
  helpContext = 0x7C00 | 12;
  keyHelpAvailable = 1;
  keyHelpOn = 1;
  keys = {PLUS, 336, ESC};
  for (int code : {315, static_cast<int>('x')}) {
    GioEvent ev{};
    ev.code = code;
    ev.source = EV_SRC_KEYBOARD;
    ev.window = gioCurrent;
    evPost(&ev);
  }
  EXPECT_EQ(keyGet(), 'x');
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_NE(shown[0].find("Twelve"), std::string::npos) << shown[0];
  EXPECT_NE(shown[0].find("Topic twelve of the information file."), std::string::npos);
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(helpShowing, 0);
}

TEST_F(HelpViewer, AKeywordWithSeveralTopicsOffersThemInAList) {
  // index at level 2, down to "beta, sub", Enter lists its two topics, the second is taken
  keys = {F3, F3, 336, ENTER, 336, ENTER, ESC};
  helpViewer(0x8000 | 0x7C00 | 12, nullptr);
  EXPECT_TRUE(keys.empty());
  ASSERT_EQ(helpView.histIndex, 1);
  EXPECT_EQ(headingAt(helpView.history[1]), "Second hit");
  // at level 1 Enter opens the keyword's first topic at once
  keys = {F3, 336, ENTER, ESC};
  helpViewer(0x8000 | 0x7C00 | 12, nullptr);
  ASSERT_EQ(helpView.histIndex, 1);
  EXPECT_EQ(headingAt(helpView.history[1]), "Search me");
}

TEST_F(HelpShow, TheHelpDisplayPreferenceKeepsNumbersInGroupZero) {
  helpUp.cmdByte = streamByte;
  helpUp.prmInt = streamNumber;
  streamFlag = 1;
  streamInt = 1234;
  helpDisplayPref = 1;
  module(1);
  helpShow(HELP_CTX_STREAM, 0);
  ASSERT_EQ(helpView.histIndex, 0);
  EXPECT_EQ(headingAt(helpView.history[0]), "Group zero");
}

// The installed help holds a topic for every context the program names.
TEST(InstalledHelp, EveryNamedContextHasATopic) {
  helpReset();
  struct Case {
    const char* overlay;  // null: the information file alone
    unsigned context;
  } cases[] = {
      {nullptr, 0x8000 | 0x7C00 | 58},  // out of memory
      {nullptr, 0x8000 | 0x7C00 | 12},  // finding help on a word
      {nullptr, 0x8000 | 0x7C00 | 10},  // the main menu
      {"kvsheet.qov", 0x7C00 | 234},
      {"kvsheet.qov", 1654},            // typing into a cell
      {"kvword.qov", 0x7C00 | 1},
      {"kvdata.qov", 3627}, {"kvdata.qov", 3628}, {"kvdata.qov", 3629}, {"kvdata.qov", 3630}, {"kvdata.qov", 3631},
      {"kvcomm.qov", 0x7C00 | 1},
  };
  Overlay shared{};
  ASSERT_TRUE(ovOpen(&shared, KORVE_BUILD_ROOT "/zqsys/korve.qif"));
  ASSERT_EQ(ovLoad(&shared, 0), 1);
  ovSetShared(&shared);
  for (const Case& c : cases) {
    Overlay mod{};
    if (c.overlay) {
      ASSERT_TRUE(ovOpen(&mod, (std::string(KORVE_BUILD_ROOT "/zqsys/") + c.overlay).c_str())) << c.overlay;
      ASSERT_EQ(ovLoad(&mod, 0), 1);
      ovSetModule(&mod);
    }
    helpArea.info = -1;
    EXPECT_NE(helpTopicFind(c.context), 0) << std::hex << c.context;
    ovSetModule(nullptr);
    ovFree(&mod);
  }
  ovSetShared(nullptr);
  ovFree(&shared);
  helpReset();
}

// Every help number of every command tree opens a topic: a module's own
// number in that module's help, a number with bit 15 (the common commands'
// files, forms and procedures words) in the shared help, and every number of
// the shared trees there.
TEST(InstalledHelp, EveryHelpNumberOfTheTreesHasATopic) {
  struct TreeOf {
    const char* tree;
    const char* overlay;  // nullptr: the shared overlay's own tree
  };
  static const TreeOf trees[] = {
      {"sheet", "kvsheet.qov"},   {"word", "kvword.qov"},     {"data", "kvdata.qov"}, {"design", "kvdata.qov"},
      {"xtabedit", "kvdata.qov"}, {"xtabops", "kvdata.qov"}, {"comm", "kvcomm.qov"}, {"main", nullptr},
      {"rpdefine", "kvdata.qov"}, {"rptable", "kvdata.qov"}, {"rpform", "kvdata.qov"},
      {"system", nullptr},
  };
  helpReset();
  Overlay shared{};
  ASSERT_TRUE(ovOpen(&shared, KORVE_BUILD_ROOT "/zqsys/korve.qif"));
  ASSERT_EQ(ovLoad(&shared, 0), 1);
  ovSetShared(&shared);
  for (const TreeOf& t : trees) {
    FILE* f = std::fopen((std::string(KORVE_SOURCE_ROOT "/resources/trees/") + t.tree + ".tree").c_str(), "r");
    ASSERT_NE(f, nullptr) << t.tree;
    std::vector<unsigned> numbers;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
      const char* h = std::strstr(line, " help=");
      if (!h || std::strncmp(line + std::strspn(line, " "), "test:", 5) == 0) continue;
      unsigned n = static_cast<unsigned>(std::strtoul(h + 6, nullptr, 10));
      if (std::find(numbers.begin(), numbers.end(), n) == numbers.end()) numbers.push_back(n);
    }
    std::fclose(f);
    Overlay mod{};
    if (t.overlay) {
      ASSERT_TRUE(ovOpen(&mod, (std::string(KORVE_BUILD_ROOT "/zqsys/") + t.overlay).c_str()));
      ASSERT_EQ(ovLoad(&mod, 0), 1);
      ovSetModule(&mod);
    }
    for (unsigned n : numbers) {
      unsigned context = t.overlay ? n : n | HELP_CTX_INFO;
      helpArea.info = -1;
      EXPECT_NE(helpTopicFind(context), 0)
          << t.tree << ".tree help=" << n << " (" << (context >> 15 ? "shared " : "") << ((n >> 10) & 31) << ":" << (n & 1023) << ")";
    }
    ovSetModule(nullptr);
    if (t.overlay) ovFree(&mod);
  }
  ovSetShared(nullptr);
  ovFree(&shared);
  helpReset();
}

TEST_F(HelpViewer, ADamagedTopicRecordIsAReadError) {
  // a copy of the spreadsheet's overlay whose topic heading lost its closing length byte
  module(1);
  int32_t pos = helpTopicFind(0x7C00 | 234);
  ASSERT_GT(pos, 0);
  int len;
  ASSERT_NE(helpRecord(pos, &len), nullptr);
  std::string path = dir + "damaged.qov";
  FILE* in = std::fopen((dir + "out/sheet.qov").c_str(), "rb");
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(in && out);
  long at = static_cast<long>(ovModule->helpPos) + pos + len - 1;
  for (long i = 0;; ++i) {
    int c = std::fgetc(in);
    if (c == EOF) break;
    std::fputc(i == at ? c + 1 : c, out);
  }
  std::fclose(in);
  std::fclose(out);
  Overlay damaged{};
  ASSERT_TRUE(ovOpen(&damaged, path.c_str()));
  ASSERT_EQ(ovLoad(&damaged, 0), 1);
  ovSetModule(&damaged);
  helpArea.info = -1;
  keys = {'x'};
  helpViewer(0x7C00 | 234, nullptr);
  EXPECT_EQ(helpErrors, (std::vector<int>{HELP_MSG_READ}));
  EXPECT_EQ(keys, (std::vector<int>{'x'}));  // the viewer ended at once
  ovSetModule(nullptr);
  ovFree(&damaged);
}
