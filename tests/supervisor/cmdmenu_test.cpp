// The command menu line over a small hand-made table: words of a level with
// one visible keyword are added without a menu, Escape in a prompt goes back
// one level and cuts the line, key 746 takes the defaults, and the line never
// passes 255 characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "supervisor/cmdmenu.h"
#include "supervisor/key.h"
#include "supervisor/menu.h"
#include "supervisor/overlay.h"
#include "supervisor/state.h"
#include "supervisor/super.h"
#include "ui_support.h"

namespace {

std::vector<int> keys;  // what keyGet hands out; Escape once used up
int testKeys() {
  if (keys.empty()) return 763;
  int k = keys.front();
  keys.erase(keys.begin());
  return k;
}

struct Node {
  uint8_t flags;
  uint16_t link;
  uint16_t word;
};

// Levels: 0 {alpha, beta, gamma hidden}; under alpha {one, two hidden};
// under one {red, blue}; under red a number prompt, then an optional
// repeated one that ends the command.
const char* const kWords[] = {"alpha", "beta", "gamma", "one", "two", "red", "blue"};
const char* const kPrompts[] = {"Amount:", "More:"};
const Node kNodes[] = {
    {0x80, 3, 0 | 3 << 9},           // 0 alpha (level of 3)
    {0x90, 5, 1},                    // 1 beta, ends with opcode 5
    {0xD0, 6, 2},                    // 2 gamma, hidden
    {0x80, 5, 3 | 2 << 9},           // 3 one (level of 2)
    {0xD0, 7, 4},                    // 4 two, hidden
    {0x80, 7, 5 | 2 << 9},           // 5 red (level of 2)
    {0x90, 8, 6},                    // 6 blue, ends with opcode 8
    {0x00, 8 | 1 << 12, 0},          // 7 <expr "Amount:">
    {0x14, 9 | 1 << 12, 1},          // 8 <expr "More:"> opt, ends with opcode 9
};

void putArray(MenuTable& t, int which, const std::vector<uint8_t>& bytes) {
  t.array[which] = static_cast<uint8_t*>(memAllocZero(bytes.size() + 1));
  if (!bytes.empty()) std::memcpy(t.array[which], bytes.data(), bytes.size());
  t.arraySize[which] = static_cast<uint32_t>(bytes.size());
}

void pool(MenuTable& t, int offs, int text, const char* const* items, int n) {
  std::vector<uint8_t> o, p;
  for (int i = 0; i < n; ++i) {
    o.push_back(static_cast<uint8_t>(p.size()));
    o.push_back(static_cast<uint8_t>(p.size() >> 8));
    p.insert(p.end(), items[i], items[i] + std::strlen(items[i]) + 1);
  }
  putArray(t, offs, o);
  putArray(t, text, p);
}

class CmdMenu : public UiScreen {
 protected:
  MenuTable table{};

  void SetUp() override {
    UiScreen::SetUp();
    superLayoutFromScreen(80, 25);
    pool(table, MENU_WORD_OFFSETS, MENU_WORD_POOL, kWords, 7);
    pool(table, MENU_ARRAY_B, MENU_POOL_B, kPrompts, 2);
    std::vector<uint8_t> nodes;
    for (const Node& n : kNodes) {
      uint8_t b[8] = {0, 0, 0, n.flags};
      memPutShort(b + 4, static_cast<int16_t>(n.link));
      memPutShort(b + 6, static_cast<int16_t>(n.word));
      nodes.insert(nodes.end(), b, b + 8);
    }
    putArray(table, MENU_ITEMS, nodes);
    table.head[0] = 7;
    table.head[2] = 2;
    table.head[5] = sizeof kNodes / sizeof kNodes[0];
    table.head[9] = 3;
    ovTable = &table;
    keys.clear();
    keyModuleSource = testKeys;
    cmdLineBuffer[0] = '\0';
  }
  void TearDown() override {
    ovTable = nullptr;
    for (int i = 0; i < MENU_ARRAYS; ++i) memFree(&table.array[i]);
    keyModuleSource = keySourceDefault;
    UiScreen::TearDown();
  }
};

// Enter on alpha; "one" is the only visible word of its level and is added
// without a menu; Enter on red; 12 and Enter for the amount; Enter leaves the
// optional list empty.
TEST_F(CmdMenu, WalksToATerminalAndBuildsTheLine) {
  keys = {749, 749, '1', '2', 749, 749};
  EXPECT_EQ(cmdMenuInput(), 2);
  EXPECT_STREQ(cmdLineBuffer, "alpha one red 12");
  EXPECT_TRUE(keys.empty());
}

TEST_F(CmdMenu, EscapeInALevelThreePromptCutsBackToLevelTwo) {
  // In the prompt: 7, then Escape; level 2 is shown again, typing b takes blue.
  keys = {749, 749, '7', 763, 'b', 749};
  EXPECT_EQ(cmdMenuInput(), 2);
  EXPECT_STREQ(cmdLineBuffer, "alpha one blue");
}

TEST_F(CmdMenu, KeyTakeDefaultAcceptsAndSkipsLaterOptionalParameters) {
  keys = {749, 749, '4', '2', 746};  // no key is left for the optional prompt
  EXPECT_EQ(cmdMenuInput(), 2);
  EXPECT_STREQ(cmdLineBuffer, "alpha one red 42");
}

TEST_F(CmdMenu, EscapeAtTheTopLeavesAndHiddenWordsAreNotOffered) {
  keys = {763};
  EXPECT_EQ(cmdMenuInput(), 0);
  EXPECT_EQ(cmdMenuLevel, 0);
  cmdMenuLevel = 0;
  cmdMenuLevels[0] = {0, 3, 0, 0};
  EXPECT_EQ(cmdMenuIndex(0), 0);
  EXPECT_EQ(cmdMenuIndex(1), 1);
  EXPECT_EQ(cmdMenuIndex(2), -1);  // gamma is hidden
}

TEST_F(CmdMenu, TheLineNeverPassesItsBuffer) {
  std::strcpy(cmdLineBuffer, "say");
  EXPECT_EQ(cmdLineAppend("a \"b\"", 1, 1), 1);
  EXPECT_STREQ(cmdLineBuffer, "say \"a \"\"b\"\"\"");
  std::string full(250, 'x');
  std::strcpy(cmdLineBuffer, full.c_str());
  EXPECT_EQ(cmdLineAppend("abcd", 0, 1), 1);  // 255 characters exactly
  EXPECT_EQ(std::strlen(cmdLineBuffer), 255u);
  std::string before = cmdLineBuffer;
  EXPECT_EQ(cmdLineAppend("z", 0, 1), 0);
  EXPECT_EQ(before, cmdLineBuffer);
}

// A link past the node array ends the walk instead of reading beyond it.
TEST_F(CmdMenu, ADamagedLinkEndsTheWalk) {
  table.array[MENU_ITEMS][4] = 0xFF;  // alpha's first child: node 4095
  table.array[MENU_ITEMS][5] = 0x0F;
  keys = {749};
  EXPECT_EQ(cmdMenuInput(), 0);
}

}  // namespace
