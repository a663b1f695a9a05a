// Password prompts: what typing keeps and beeps at, the three attempts at an
// existing document's password (also when a plain copy is asked for), and a
// new password typed twice; none of it enters a recording.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/dochdr.h"
#include "core/pwkey.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/password.h"
#include "ui_support.h"

namespace {

std::vector<int> tones;
void keepTone(int tone) { tones.push_back(tone); }

// keyGet's source: the script's codes in turn, then Escape, so a prompt that
// asks for more than the script holds ends instead of waiting.
int passwordScriptedKeys() {
  if (keyPushedBack()) return keyUngetTake();
  if (UiScreen::script.empty()) return 763;
  int k = UiScreen::script.front().code;
  UiScreen::script.erase(UiScreen::script.begin());
  return k;
}

class Password : public UiScreen {
 protected:
  void SetUp() override {
    UiScreen::SetUp();
    keyModuleSource = passwordScriptedKeys;
    noiseSound = keepTone;
    tones.clear();
    pwRounds = 1000;
  }
  void TearDown() override {
    pwRounds = PW_ROUNDS;
    keyModuleSource = keySourceDefault;
    uiUpcallsReset();
    UiScreen::TearDown();
  }
  // Queues typed text: '\r' Enter, '\x1b' Escape, '\b' backspace.
  static void type(const std::string& text) {
    for (char c : text) {
      int code = static_cast<unsigned char>(c);
      if (c == '\r') code = 749;
      if (c == '\x1b') code = 763;
      if (c == '\b') code = 744;
      script.push_back({code});
    }
  }
  // A context as a header read leaves it for a document protected by password.
  static CipherCtx protectedBy(const char* password, CipherCtx* owner) {
    *owner = {};
    EXPECT_EQ(enPasswordSet(owner, password), 1);
    CipherCtx read = {};
    read.method = 1;
    read.routine = enCipher;
    EXPECT_EQ(pwCheckFromKey(owner->key, owner->salt, read.key, 16), 1);
    return read;
  }
};

}  // namespace

TEST_F(Password, TypingKeepsSixteenCharactersAndBeepsAtTheRest) {
  struct Case {
    const char* name;
    std::string keys;
    int result;
    std::string plain;
    size_t beeps;
  } cases[] = {
      {"typed", "secret\r", 1, "secret", 0},
      {"taken back", "abc\b\bxy\r", 1, "axy", 0},
      {"backspace on nothing beeps", "\bq\r", 1, "q", 1},
      {"seventeenth beeps", "abcdefghijklmnopq\r", 1, "abcdefghijklmnop", 1},
      {"cancelled", "abc\x1b", 0, "abc", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tones.clear();
    script.clear();
    type(c.keys);
    uint8_t key[16], want[16];
    char plain[17];
    std::memset(plain, 'x', sizeof plain);
    EXPECT_EQ(enPasswordEntry(key, PW_MSG_ASK, plain), c.result);
    EXPECT_EQ(std::string(plain), c.plain);
    EXPECT_EQ(tones.size(), c.beeps);
    enKeyFromText(c.plain.c_str(), want);
    EXPECT_EQ(std::memcmp(key, want, 16), 0);
    EXPECT_EQ(keySecretInput, 0);
    EXPECT_TRUE(script.empty());
  }
  // A key that is no character beeps and is not kept.
  tones.clear();
  script = {{'a'}, {700}, {749}};
  char plain[17];
  uint8_t key[16];
  EXPECT_EQ(enPasswordEntry(key, PW_MSG_ASK, plain), 1);
  EXPECT_STREQ(plain, "a");
  EXPECT_EQ(tones.size(), 1u);
}

TEST_F(Password, AnExistingDocumentTakesOnlyItsPassword) {
  struct Case {
    const char* name;
    std::string keys;  // a space after each error: the key it waits for
    bool plainWanted;
    int result, errors;
  } cases[] = {
      {"right", "lock\r", false, 1, 0},
      {"wrong then right", "lick\r lock\r", false, 1, 1},
      {"wrong three times", "a\r b\r c\r ", false, 0, 3},
      {"wrong three times with a plain copy", "a\r b\r c\r ", true, 0, 3},
      {"right with a plain copy", "lock\r", true, 1, 0},
      {"cancelled", "a\r \x1b", false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script.clear();
    type(c.keys);
    CipherCtx owner;
    CipherCtx ctx = protectedBy("lock", &owner);
    int before = msgErrorCount;
    char plain[17] = {};
    EXPECT_EQ(enPasswordAsk(&ctx, c.plainWanted ? plain : nullptr), c.result);
    EXPECT_EQ(msgErrorCount - before, c.errors);
    EXPECT_TRUE(script.empty());
    if (c.result) {
      EXPECT_EQ(std::memcmp(ctx.key, owner.key, 16), 0);
      if (c.plainWanted) {
        EXPECT_STREQ(plain, "lock");
        EXPECT_EQ(ctx.routine, enCipher);
        EXPECT_EQ(ctx.variant, 1);
      }
    } else {
      EXPECT_NE(std::memcmp(ctx.key, owner.key, 16), 0);
    }
  }
  // Without a password any entry is taken.
  script.clear();
  type("anything\r");
  CipherCtx open = {};
  EXPECT_EQ(enPasswordAsk(&open, nullptr), 1);
}

TEST_F(Password, ANewPasswordIsTypedTwiceAlike) {
  script.clear();
  type("one\rtwo\r ");  // differ: an error, then both again
  type("same\rsame\r");
  CipherCtx ctx = {};
  int before = msgErrorCount;
  ASSERT_EQ(enPasswordNew(&ctx), 1);
  EXPECT_EQ(msgErrorCount - before, 1);
  EXPECT_EQ(ctx.routine, enCipher);
  EXPECT_EQ(ctx.method, 1);
  // The key is the salted key of the second entry.
  uint8_t key[16];
  ASSERT_EQ(pwKeyDerive("same", ctx.salt, key), 1);
  EXPECT_EQ(std::memcmp(key, ctx.key, 16), 0);

  for (const char* keys : {"\x1b", "abc\r\x1b"}) {
    script.clear();
    type(keys);
    CipherCtx c = {};
    EXPECT_EQ(enPasswordNew(&c), 0) << keys;
    EXPECT_EQ(c.routine, nullptr);
  }
}
