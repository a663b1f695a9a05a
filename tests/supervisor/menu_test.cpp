// Menu lines and pull-down boxes: layout limits, keys, the mouse, redraw
// requests and the boxes' cascade and screen restore.
#include <string>
#include <vector>

#include "platform/cells.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/menu.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "ui_support.h"

namespace {
const int kNormal = 0x07, kHigh = 0x70;

// Runs a menu line on rows 22..23 from column 1 to column 80.
int line(const char* text, int initial, std::vector<UiKey> keys, int flags = 0, int right = 80) {
  UiScreen::script = std::move(keys);
  return menuRun(text, initial, kNormal, kHigh, 22, 1, 23, right, UiScreen::change, UiScreen::source, flags);
}

int cellAttr(int row, int col) {
  uint32_t c = gioCurrent->cells[(row - 1) * gioCurrent->ncols + (col - 1)];
  return static_cast<int>(((c >> 16) & 15) | (((c >> 8) & 15) << 4));
}

std::string words(int n, int len) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += std::string(len - 2 > 0 ? len - 2 : 0, 'w');
    s += static_cast<char>('a' + i / 26);
    s += static_cast<char>('a' + i % 26);
    s += ' ';
  }
  return s;
}
}  // namespace

using MenuLine = UiScreen;
using MenuLineModern = UiModern;
using PullDown = UiScreen;

TEST_F(MenuLine, KeysMoveWrapAndChoose) {
  struct Case {
    int initial;
    std::vector<int> keys;
    int result;
    std::vector<int> changes;
  } cases[] = {
      {7, {749}, 1, {}},              // initial item modulo the count
      {2, {' ', 749}, 0, {0}},        // Space after the last comes the first
      {0, {'-', 749}, 2, {2}},        // minus before the first comes the last
      {0, {744, '+', 749}, 0, {2, 0}},
      {0, {'t'}, 1, {1}},             // a letter chooses the first word it begins
      {0, {'x'}, -1, {}},             // no word begins with it: beep, go on
      {1, {763}, -1, {}},             // Escape
  };
  for (const Case& c : cases) {
    changes.clear();
    std::vector<UiKey> keys;
    for (int k : c.keys) keys.push_back({k});
    EXPECT_EQ(line("one two three", c.initial, keys), c.result) << c.initial << " " << c.keys[0];
    EXPECT_EQ(changes, c.changes) << c.keys[0];
  }
}

TEST_F(MenuLine, LaysOutCapitalisedItemsAndHighlightsTheCurrent) {
  EXPECT_EQ(line("open SAVE quit", 1, {{749}}), 1);
  EXPECT_EQ(row(22), " Open  Save  Quit");
  EXPECT_EQ(cellAttr(22, 1), kNormal);
  EXPECT_EQ(cellAttr(22, 7), kHigh);
  EXPECT_EQ(cellAttr(22, 12), kHigh);
  EXPECT_EQ(cellAttr(22, 13), kNormal);
}

TEST_F(MenuLine, KeepCaseWordsCannotBeChosenByALowerCaseLetter) {
  EXPECT_EQ(line("alpha Beta", 0, {{'a'}, {'b'}}, MENU_KEEP_CASE), 1);
  EXPECT_EQ(row(22), " alpha  Beta");
  EXPECT_EQ(changes, std::vector<int>{1});
  EXPECT_EQ(popupBeeps, 1);
}

TEST_F(MenuLine, RefusesTooManyWordsTooMuchTextOrNoWords) {
  struct Case {
    std::string text;
    int message;
  } cases[] = {{words(65, 2), 34855}, {words(35, 20), 34854}, {"", 34856}, {" \t  ", 34856}};
  for (const Case& c : cases) {
    errors.clear();
    script = {{749}};
    EXPECT_EQ(menuRun(c.text.c_str(), 0, kNormal, kHigh, 1, 1, 20, 80, nullptr, source, 0), -1);
    EXPECT_EQ(errors, std::vector<int>{c.message});
  }
  errors.clear();
  script = {{749}};
  EXPECT_EQ(menuRun(words(64, 2).c_str(), 63, kNormal, kHigh, 1, 1, 20, 80, nullptr, source, 0), 63);
  EXPECT_TRUE(errors.empty());
}

TEST_F(MenuLine, AWordThatDoesNotFitGivesNoFitAtFullWidthElseAMessage) {
  std::string wide(90, 'x');
  EXPECT_EQ(line(wide.c_str(), 0, {{749}}, 0, 80), MENU_NO_FIT);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(row(22), "");  // nothing drawn
  EXPECT_EQ(line("alpha beta", 0, {{749}}, 0, 5), -1);
  EXPECT_EQ(errors, std::vector<int>{34857});
  // Too many words for two rows of 30 columns.
  errors.clear();
  EXPECT_EQ(line(words(12, 8).c_str(), 0, {{749}}, 0, 30), -1);
  EXPECT_EQ(errors, std::vector<int>{34857});
}

TEST_F(MenuLine, UnderTheWalkerAnOverflowShowsOnceAndOffersWhatFits) {
  cmdMenuActive = 1;  // with a module active the line form stays
  // Three 10-column items fit each 30-column row: six of twelve.
  EXPECT_EQ(line(words(12, 8).c_str(), 0, {{'-'}, {749}}, 1, 30), 5);
  EXPECT_EQ(errors, std::vector<int>{34857});
  EXPECT_EQ(infos, std::vector<int>{32819});
}

TEST_F(MenuLine, TheWalkersSecondCallAtFullWidthOffersWhatFits) {
  cmdMenuActive = 1;
  // Ten-column items, eight a row: 24 overflow two rows of 80 columns. The
  // second call never answers MENU_NO_FIT.
  std::string many = words(24, 8);
  EXPECT_EQ(line(many.c_str(), 0, {{749}}, 0, 80), MENU_NO_FIT);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(line(many.c_str(), 0, {{749}}, MENU_WHAT_FITS, 80), 0);
  EXPECT_EQ(errors, std::vector<int>{34857});
}

TEST_F(MenuLine, PointerHighlightsAndAReleaseOnAnItemChooses) {
  // Items: " One " 1-5, " Two " 6-10, " Three " 11-17.
  EXPECT_EQ(line("one two three", 0,
                 {{0xF200, 22, 8}, {0xF204, 22, 40}, {0xF200, 22, 12}, {0xF210, 22, 3}, {0xF204, 22, 3}}),
            0);
  EXPECT_EQ(changes, (std::vector<int>{1, 2, 0}));
  changes.clear();
  // A release outside every item chooses nothing; the menu goes on.
  EXPECT_EQ(line("one two three", 0, {{0xF200, 22, 12}, {0xF204, 24, 12}}), -1);
  EXPECT_EQ(changes, std::vector<int>{2});
}

TEST_F(MenuLine, RedrawRequestRepaintsWithoutReportingAChange) {
  static int calls;
  calls = 0;
  MenuKeySource src = [] {
    if (++calls == 1) {
      scrPutString("XXXXXXXXX", kNormal, 22, 1);
      menuRedrawRequest = 1;
      keyCurrent = 0xFFFF;
      return 1;
    }
    keyCurrent = 749;
    return 1;
  };
  EXPECT_EQ(menuRun("one two", 1, kNormal, kHigh, 22, 1, 23, 80, UiScreen::change, src, 0), 1);
  EXPECT_EQ(row(22), " One  Two");
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(menuRedrawRequest, 0);
}

TEST_F(MenuLine, ClearsTheRestOfTheRowWithAnyOtherFlagAndReadsKeysWithoutASource) {
  scrPutString(std::string(80, 'z').c_str(), kNormal, 22, 1);
  GioEvent ev{};
  ev.code = 763;
  ev.source = EV_SRC_KEYBOARD;
  ev.window = gioCurrent;
  evPost(&ev);
  EXPECT_EQ(menuRun("one two", 0, kNormal, kHigh, 22, 1, 23, 80, nullptr, nullptr, 1), -1);
  EXPECT_EQ(keyCurrent, 763);
  EXPECT_EQ(row(22), " One  Two");
}

TEST_F(MenuLineModern, ItemsSitOneColumnRightInTheNormalColour) {
  EXPECT_EQ(line("one two", 1, {{749}}), 1);
  EXPECT_EQ(row(22), "  One  Two");
  EXPECT_EQ(cellAttr(22, 8), kNormal);
  // The raised-button look keeps the plain positions and colours.
  menuButtonLook = 1;
  EXPECT_EQ(line("one two", 1, {{749}}), 1);
  EXPECT_EQ(row(22), " One  Two");
  EXPECT_EQ(cellAttr(22, 7), kHigh);
  menuButtonLook = 0;
}

// ---- pull-down boxes

namespace {
int pull(const char* text, std::vector<UiKey> keys, int initial = 0) {
  UiScreen::script = std::move(keys);
  return menuRun(text, initial, kNormal, kHigh, 22, 1, 23, 80, UiScreen::change, UiScreen::source, 1);
}
}  // namespace

TEST_F(PullDown, ThirtyWordsOnTwentyFiveRowsShowWhatFits) {
  superModule = 0;
  cmdMenuActive = 1;
  EXPECT_EQ(pull(words(30, 4).c_str(), {{336}, {749}}), 1);
  EXPECT_EQ(menuPull.boxRow, 2);
  // Rows 4..21 hold the first 18 words; then a blank row, the bottom line
  // and the shade row.
  EXPECT_EQ(row(4).substr(6, 4), "Wwaa");
  EXPECT_EQ(row(21).substr(6, 4), "Wwar");
  EXPECT_EQ(row(22).find("Was"), std::string::npos);
  const uint8_t* g = scrGraphChars;
  EXPECT_EQ(static_cast<uint8_t>(row(23)[3]), g[GCH_BOTTOM_LEFT]);
  EXPECT_EQ(static_cast<uint8_t>(row(24)[5]), g[24]);
  EXPECT_EQ(dump().find("Wwas"), std::string::npos);
}

TEST_F(PullDown, NestedBoxesNearTheRightEdgeCascadeLeftAndCloseBack) {
  superModule = 0;
  cmdMenuActive = 1;
  std::string text = words(3, 40);
  std::vector<int> cols;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(pull(text.c_str(), {{749}}), 0);
    cols.push_back(menuPull.boxCol);
  }
  EXPECT_EQ(cols, (std::vector<int>{4, 14, 24, 30, 20}));
  EXPECT_EQ(menuPull.colStep, -10);
  EXPECT_EQ(menuPull.depth, 5);
  EXPECT_EQ(pull(MENU_CLOSE_TOP, {}), 0);
  EXPECT_EQ(menuPull.boxCol, 30);
  EXPECT_EQ(menuPull.colStep, -10);
  EXPECT_EQ(pull(MENU_CLOSE_TOP, {}), 0);
  EXPECT_EQ(menuPull.boxCol, 24);
  EXPECT_EQ(menuPull.colStep, 10);
  EXPECT_EQ(menuPull.depth, 3);
}

TEST_F(PullDown, ClosingRestoresTheScreenUnderneath) {
  superModule = 0;
  cmdMenuActive = 1;
  fill();
  // The first box clears the message and prompt rows; everything else
  // must come back as it was.
  scrClearRow(22);
  scrClearRow(23);
  std::string before = dump();
  ASSERT_EQ(pull("new open save", {{749}}), 0);
  std::string one = dump();
  ASSERT_NE(one, before);
  ASSERT_EQ(pull("text table", {{749}}), 0);
  ASSERT_EQ(pull("left right", {{763}}), -1);  // Escape closes its own box
  EXPECT_EQ(menuPull.depth, 2);
  ASSERT_EQ(pull(MENU_CLOSE_TOP, {}), 0);
  EXPECT_EQ(dump(), one);
  ASSERT_EQ(pull(MENU_CLOSE_TOP, {}), 0);
  EXPECT_EQ(dump(), before);
  // A null text with a flag restores every open box at the next call.
  ASSERT_EQ(pull("new open", {{749}}), 0);
  ASSERT_EQ(pull("a b", {{749}}), 0);
  ASSERT_EQ(menuPullDown(nullptr, 0, kNormal, kHigh, nullptr, nullptr, 1), 0);
  ASSERT_EQ(pull("x y", {{749}}), 0);
  EXPECT_EQ(menuPull.depth, 1);
  ASSERT_EQ(pull(MENU_CLOSE_TOP, {}), 0);
  EXPECT_EQ(dump(), before);
}

TEST_F(PullDown, ANullTextWithoutAFlagDropsTheBoxesWithoutRestoring) {
  superModule = 0;
  cmdMenuActive = 1;
  ASSERT_EQ(pull(words(2, 30).c_str(), {{749}}), 0);  // columns 4..42
  ASSERT_EQ(menuPullDown(nullptr, 0, kNormal, kHigh, nullptr, nullptr, 0), 0);
  ASSERT_EQ(pull("x y", {{749}}), 0);                   // columns 4..26
  EXPECT_EQ(menuPull.depth, 1);
  EXPECT_EQ(static_cast<uint8_t>(row(4)[39]), scrGraphChars[GCH_VERT]);  // the old frame stays
  ASSERT_EQ(pull(MENU_CLOSE_TOP, {}), 0);
  EXPECT_EQ(static_cast<uint8_t>(row(4)[39]), scrGraphChars[GCH_VERT]);
  EXPECT_EQ(row(5).substr(6, 1), "W");                  // under the new box: the old words
}

TEST_F(PullDown, RefusesWordsBeyondTheLimitsAndLevelsBeyondTheTable) {
  superModule = 0;
  cmdMenuActive = 1;
  EXPECT_EQ(pull(words(65, 3).c_str(), {{749}}), -1);
  EXPECT_EQ(pull("   ", {{749}}), -1);
  EXPECT_EQ(errors, (std::vector<int>{34855, 34856}));
  EXPECT_EQ(menuPull.depth, 0);
  for (int i = 0; i < PULL_LEVELS; ++i) ASSERT_EQ(pull("a b", {{749}}), 0);
  errors.clear();
  EXPECT_EQ(pull("a b", {{749}}), -1);
  EXPECT_EQ(errors, std::vector<int>{MENU_MSG_TOO_DEEP});
  EXPECT_EQ(menuPull.depth, PULL_LEVELS);
}

TEST_F(PullDown, PointerPicksTheWordOnItsRow) {
  superModule = 0;
  cmdMenuActive = 1;
  // Box at row 3, column 4: word i on row 5 + i, columns 6..21 hit.
  EXPECT_EQ(pull("one two three", {{0xF200, 7, 6}, {0xF204, 7, 21}}), 2);
  EXPECT_EQ(pull("one two three", {{0xF200, 17, 20}, {0xF204, 17, 41}}), -1);
}

using PullDownModern = UiModern;
TEST_F(PullDownModern, WordsSitAsInThePlainLookWithoutCharacterFrames) {
  superModule = 0;
  cmdMenuActive = 1;
  ASSERT_EQ(pull("one two", {{336}, {749}}), 1);
  // Box at row 3, column 4: words from column 7 on rows 5 and 6.
  EXPECT_EQ(row(5).substr(6), "One");
  EXPECT_EQ(row(6).substr(5), " Two");
  const uint8_t* g = scrGraphChars;
  for (int r = 3; r <= 9; ++r)
    for (char c : row(r)) {
      EXPECT_NE(static_cast<uint8_t>(c), g[GCH_VERT]) << r;
      EXPECT_NE(static_cast<uint8_t>(c), g[24]) << r;
    }
}

TEST_F(PullDownModern, ClosingRestoresTheCells) {
  superModule = 0;
  cmdMenuActive = 1;
  fill();
  scrClearRow(22);
  scrClearRow(23);
  std::string before = dump();
  ASSERT_EQ(pull("new open save", {{749}}), 0);
  EXPECT_NE(dump(), before);
  ASSERT_EQ(pull(MENU_CLOSE_TOP, {}), 0);
  EXPECT_EQ(dump(), before);
}
