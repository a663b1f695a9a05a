// The typed-word reply matcher: folding, which keys are collected, space
// and Backspace, the word limit and the echo.
#include <string>
#include <vector>

#include "key_support.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/wwr.h"

namespace {
// Offers a key as the reader would have delivered it.
int feed(int key, int origin = 1) {
  keyCurrent = key;
  keyOrigin = origin;
  return wwrKey();
}

int typeWord(const char* word, int origin = 1) {
  for (const char* p = word; *p; ++p)
    if (feed(static_cast<unsigned char>(*p), origin) != KEY_WORD_TAKEN) return -2;
  return wwrMatch();
}
}  // namespace

using TypedWord = KeyTest;

TEST_F(TypedWord, UpperCaseTypingMatchesLowerCasedWords) {
  wwrSettings.mode = 1;
  ASSERT_EQ(wwrSetWords("  Yes No Cancel"), 1);
  EXPECT_EQ(wwrWordCount(), 3);
  EXPECT_EQ(typeWord("N"), -1);
  EXPECT_EQ(feed('O'), KEY_WORD_TAKEN);
  EXPECT_EQ(wwrMatch(), 1);
  EXPECT_STREQ(wwrTyped(), "");  // emptied by the match
  EXPECT_EQ(typeWord("cAnCeL"), 2);
}

TEST_F(TypedWord, SpaceAndBackspace) {
  wwrSettings.mode = 1;
  ASSERT_EQ(wwrSetWords("yes no"), 1);
  EXPECT_EQ(feed(' '), KEY_WORD_TAKEN);  // a leading blank is taken but not kept
  EXPECT_STREQ(wwrTyped(), "");
  EXPECT_EQ(typeWord("yex"), -1);
  EXPECT_EQ(feed(' '), KEY_WORD_TAKEN);
  EXPECT_STREQ(wwrTyped(), "yex ");
  EXPECT_EQ(wwrMatch(), -1);  // words never hold blanks
  EXPECT_EQ(feed(KEY_BACKSPACE), KEY_WORD_TAKEN);
  EXPECT_EQ(feed(KEY_BACKSPACE), KEY_WORD_TAKEN);
  EXPECT_EQ(typeWord("s"), 0);
  EXPECT_EQ(feed(KEY_BACKSPACE), KEY_WORD_TAKEN);  // empty word: taken, nothing changes
  EXPECT_EQ(feed(KEY_ENTER), KEY_ENTER);           // not a character: the menu's own
  EXPECT_EQ(feed(1), 1);
}

TEST_F(TypedWord, WhichKeysAreCollected) {
  ASSERT_EQ(wwrSetWords("go"), 1);
  wwrSettings.mode = 0;
  EXPECT_EQ(feed('g'), 'g');
  wwrSettings.mode = 1;
  EXPECT_EQ(feed('g', 2), 'g');  // from a playback entry
  wwrSettings.mode = 2;          // only spoken keys
  EXPECT_EQ(feed('g', 1), 'g');
  EXPECT_EQ(typeWord("go", 3), 0);
}

TEST_F(TypedWord, KeysFromMacrosAreNeverCollected) {
  wwrSettings.mode = 1;
  ASSERT_EQ(wwrSetWords("ok"), 1);
  MacBuf buf{};
  uint8_t text[32] = {};
  buf.text = text;
  macKeyAppend(&buf, 'o', 48);
  macKeyAppend(&buf, 'k', 48);
  ASSERT_NE(macDefine(900, text), nullptr);
  post(900);
  post('o');
  post('k');
  std::vector<int> got;
  for (int i = 0; i < 4; ++i) {
    keyGet();
    got.push_back(wwrKey());
  }
  EXPECT_EQ(got, (std::vector<int>{'o', 'k', KEY_WORD_TAKEN, KEY_WORD_TAKEN}));
  EXPECT_EQ(wwrMatch(), 0);
}

TEST_F(TypedWord, WordLimitAndEcho) {
  std::string many;
  for (int i = 0; i < 120; ++i) many += "w" + std::to_string(i) + " ";
  ASSERT_EQ(wwrSetWords(many.c_str()), 1);
  EXPECT_EQ(wwrWordCount(), 100);
  wwrSettings = WwrSettings{1, 0, 10, 24, 0x1F};
  static std::vector<std::vector<int>> cells;
  cells.clear();
  keyUp.putChar = [](int row, int col, int ch, int colour) { cells.push_back({row, col, ch, colour}); };
  EXPECT_EQ(typeWord("W99"), 99);
  EXPECT_EQ(typeWord("W100"), -1);  // the 101st word was not kept
  ASSERT_GE(cells.size(), 3u);
  EXPECT_EQ(cells[0], (std::vector<int>{24, 10, 'w', 0x1F}));
  EXPECT_EQ(cells[2], (std::vector<int>{24, 12, '9', 0x1F}));
  cells.clear();
  feed(KEY_BACKSPACE);
  EXPECT_EQ(cells.back(), (std::vector<int>{24, 13, ' ', 0x1F}));  // the echo of the last character erased
}
