// Voice settings by mode and kind, the vocabulary stack, and the recogniser
// commands the voice statement and the screens build.
#include "supervisor/speech/voice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "speech_support.h"
#include "supervisor/speech/tts.h"

namespace {

// Checks what voice calls leave in voiceSettings, which upcalls they make and what command text
// they hand to the recogniser. The upcalls only record their arguments, except that the send
// upcall also answers, refusing unless a test sets accept. voiceInit selects the kind and may
// itself send commands, so tests that compare command texts clear the record after it. Statements
// are fed through the scripted parameter stream and run with voiceCommand.
std::vector<int> errors;
std::vector<std::string> errorTexts, sentTexts;
int altCaptions, descLine, wordMode, echoOff;
int accept;  // 1: the test recogniser takes every command

void upError(int number) { errors.push_back(number); }
void upErrorText(const char* t) { errorTexts.push_back(t); }
void upAlt(int on) { altCaptions = on; }
void upDesc(int on) { descLine = on; }
void upWord(int mode, int off) {
  wordMode = mode;
  echoOff = off;
}
// Zero means the command was taken. The text is recorded before the answer, so refused commands
// can be checked too.
int upSend(const char* text) {
  sentTexts.push_back(text);
  return accept ? 0 : 1;
}

class VoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    errors.clear();
    errorTexts.clear();
    sentTexts.clear();
    // No upcall is expected to pass -1, so a value still at -1 shows that the upcall was not made.
    altCaptions = descLine = wordMode = echoOff = -1;
    accept = 0;
    // The settings are global and would otherwise carry over from the test before.
    std::fill(std::begin(voiceSettings), std::end(voiceSettings), 0);
    voiceUpcallsReset();
    voiceUp.error = upError;
    voiceUp.errorText = upErrorText;
    voiceUp.altCaptions = upAlt;
    voiceUp.descLine = upDesc;
    voiceUp.wordInput = upWord;
    voiceUp.send = upSend;
  }
  void TearDown() override { voiceUpcallsReset(); }
};

TEST_F(VoiceTest, KindThreeOnAndOff) {
  voiceInit(3);
  EXPECT_EQ(voiceSettings[VS_MODE], 1);
  EXPECT_EQ(voiceSettings[VS_ENABLED], 1);
  EXPECT_EQ(voiceSettings[VS_WORD_INPUT], 2);
  EXPECT_EQ(voiceSettings[VS_ECHO_OFF], 0);
  EXPECT_EQ(voiceSettings[VS_STATE_LINK], 1);
  EXPECT_EQ(voiceSettings[VS_TOGGLE_KEY], 3670);
  EXPECT_EQ(altCaptions, 1);
  EXPECT_EQ(descLine, 0);
  EXPECT_EQ(wordMode, 2);
  EXPECT_EQ(echoOff, 0);
  voiceModeSet(2);  // toggle off
  EXPECT_EQ(voiceSettings[VS_MODE], 0);
  // Switching off leaves word input at 2 but flips the others: captions go from 1 to 0, the
  // description line and echo-off from 0 to 1.
  EXPECT_EQ(voiceSettings[VS_WORD_INPUT], 2);
  EXPECT_EQ(voiceSettings[VS_ECHO_OFF], 1);
  EXPECT_EQ(altCaptions, 0);
  EXPECT_EQ(descLine, 1);
  EXPECT_EQ(echoOff, 1);
}

TEST_F(VoiceTest, KindZeroLeavesTheDescriptionLine) {
  voiceInit(0);
  EXPECT_EQ(voiceSettings[VS_MODE], 0);
  EXPECT_EQ(voiceSettings[VS_ENABLED], 0);
  EXPECT_EQ(voiceSettings[VS_WORD_INPUT], 0);
  EXPECT_EQ(voiceSettings[VS_ECHO_OFF], 1);
  EXPECT_EQ(descLine, -1);
  EXPECT_EQ(altCaptions, -1);
  voiceInit(9);  // above 5 is no voice
  EXPECT_EQ(voiceSettings[VS_KIND], 0);
}

TEST_F(VoiceTest, VoiceFunction) {
  voiceInit(0);
  int err = -1;
  voiceSetting(VS_MODE, 1, 1, &err);
  // A write returns the value it replaces: 0 here from voiceInit(0), and 1 below when kind 3
  // replaces kind 1.
  EXPECT_EQ(voiceSetting(VS_KIND, 1, 1, &err), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(voiceSettings[VS_WORD_INPUT], 1);
  EXPECT_EQ(voiceSettings[VS_STATE_LINK], 1);
  // Read-only settings follow the mode table of the kind.
  EXPECT_EQ(voiceSetting(VS_KIND3, 1, 1, &err), 0);
  EXPECT_EQ(voiceSetting(VS_KIND, 1, 3, &err), 1);
  EXPECT_EQ(voiceSetting(VS_KIND3, 0, 0, &err), 1);
  EXPECT_EQ(voiceSetting(VS_GROUP3, 0, 0, &err), 1);
  EXPECT_EQ(voiceSetting(VS_GROUP4, 0, 0, &err), 1);
  // Kind 5 reads kind 0 of the next group.
  voiceSetting(VS_KIND, 1, 5, &err);
  EXPECT_EQ(voiceSettings[VS_STATE_LINK], 0);  // group 1, kind 0
  EXPECT_EQ(voiceSettings[VS_WORD_INPUT], 0);  // group 2, kind 0
  EXPECT_EQ(voiceSettings[VS_ECHO_OFF], 1);    // group 3, kind 0 is 0
  // A kind above 5 changes nothing but the mode.
  voiceSetting(VS_WORD_INPUT, 1, 2, &err);
  EXPECT_EQ(wordMode, 2);
  voiceSetting(VS_KIND, 1, 7, &err);
  voiceSetting(VS_MODE, 1, 0, &err);
  EXPECT_EQ(voiceSettings[VS_MODE], 0);
  EXPECT_EQ(voiceSettings[VS_WORD_INPUT], 2);
  EXPECT_EQ(voiceSetting(VS_GROUP5, 0, 0, &err), 0);
  // The first call returns the 10 that the write replaced, the second reads back the 42.
  EXPECT_EQ(voiceSetting(VS_KEPT, 1, 42, &err), 10);
  EXPECT_EQ(voiceSetting(VS_KEPT, 0, 0, &err), 42);
  // Out-of-range numbers on either side are reported through err, so the return value is not
  // looked at.
  voiceSetting(16, 0, 0, &err);
  EXPECT_EQ(err, 18);
  voiceSetting(-1, 0, 0, &err);
  EXPECT_EQ(err, 18);
}

TEST_F(VoiceTest, VocabularyStackOverflowAndUnderflow) {
  voiceInit(1);
  voiceVocabPop();
  EXPECT_EQ(errorTexts, std::vector<std::string>{"ltd_vocab underflow"});
  // Ten entries fit: pushes 0 to 9 raise the depth to 10 without a new error text. The eleventh is
  // refused and leaves the depth at 10.
  for (int i = 0; i < 10; ++i) voiceVocabPush(i);
  EXPECT_EQ(voiceVocabDepth, 10);
  EXPECT_EQ(errorTexts.size(), 1u);
  voiceVocabPush(10);
  EXPECT_EQ(voiceVocabDepth, 10);
  EXPECT_EQ(errorTexts.back(), "ltd_vocab overflow");
  voiceVocabPop();
  EXPECT_EQ(voiceVocabDepth, 9);
  // Kind 1 sends its parameters: the start-up one, then each push and the pop.
  EXPECT_EQ(sentTexts.front(), "setpar compatibility-delay 0");
  EXPECT_EQ(sentTexts[1], "setpar limited-vocabulary 0");
}

TEST_F(VoiceTest, EveryVoiceStatementFailsHere) {
  voiceInit(3);
  // The first byte is the sub-command; for 1 and 2 the second byte chooses a form within it.
  const std::vector<std::vector<PrmItem>> statements = {
      {pByte(0), pText("hello")},
      {pByte(1), pByte(0), pByte(0), pText("state")},
      {pByte(1), pByte(1), pByte(1), pText("state")},
      {pByte(1), pByte(2)},
      {pByte(1), pByte(3), pText("s")},
      {pByte(1), pByte(4), pText("s")},
      {pByte(1), pByte(5), pText("s")},
      {pByte(1), pByte(6)},
      {pByte(2), pByte(0), pByte(1), pText("w"), pText("x"), pText("ab")},
      {pByte(2), pByte(2), pByte(0), pText("w"), pText("ab")},
      {pByte(3), pText("t")},
  };
  voiceUpcallsReset();  // no recogniser at all
  // The reset removed the fixture's error recorder as well, so it is put back or no number would
  // be seen below.
  voiceUp.error = upError;
  for (const auto& s : statements) {
    errors.clear();
    prmScript(s);
    voiceCommand();
    EXPECT_EQ(errors, std::vector<int>{35147}) << "sub-command " << s[0].number;
    // A failing statement must still read all its parameters, or the rest would be taken for the
    // start of the next one.
    EXPECT_EQ(prmLeft(), 0u) << "sub-command " << s[0].number;
  }
  // A state call that could not be sent must not count as nested.
  EXPECT_EQ(voiceNesting, 0);
}

TEST_F(VoiceTest, CommandTextsForARecogniser) {
  voiceInit(3);
  accept = 1;
  sentTexts.clear();
  // A byte 0 adds "/c" to the state commands, while a byte 1 adds "/t" to add-word; a switch left
  // out leaves its place empty, hence the double blanks. Quotes inside a quoted text get a
  // backslash, and " xy " is trimmed and spelled out as "x y" after the "@".
  struct {
    std::vector<PrmItem> stream;
    const char* sent;
  } cases[] = {
      {{pByte(0), pText("raw text")}, "raw text"},
      {{pByte(1), pByte(0), pByte(0), pText("menu")}, "call-to-state /c \"menu\""},
      {{pByte(1), pByte(1), pByte(1), pText("menu")}, "switch-to-state  \"menu\""},
      {{pByte(1), pByte(2)}, "return"},
      {{pByte(1), pByte(4), pText("say \"hi\"")}, "on-exit \"say \\\"hi\\\"\""},
      {{pByte(2), pByte(1), pByte(0), pText("word"), pText("second"), pText("a b c")},
       "add-word /g  \"word\" \"second\" a b c"},
      {{pByte(2), pByte(2), pByte(1), pText("word"), pText(" xy ")}, "add-word /g /t \"word\" @ x y"},
      {{pByte(3), pText("yes")}, "train \"yes\""},
  };
  for (const auto& c : cases) {
    sentTexts.clear();
    errors.clear();
    prmScript(c.stream);
    voiceCommand();
    // This has to stop the test on a mismatch, because the next line indexes the first element.
    ASSERT_EQ(sentTexts.size(), 1u) << c.sent;
    EXPECT_EQ(sentTexts[0], c.sent);
    EXPECT_TRUE(errors.empty()) << c.sent;
  }
  // The nested entry counted, the return uncounted it.
  EXPECT_EQ(voiceNesting, 0);
  // State 42 has an empty name, so the command carries empty quotes, yet it is sent and counted.
  EXPECT_EQ(voiceStateCall(42, 1, 1), 1);
  EXPECT_EQ(sentTexts.back(), "call-to-state /c \"\"");
  EXPECT_EQ(voiceNesting, 1);
  EXPECT_EQ(voiceStateReturn(), 1);
  EXPECT_EQ(voiceNesting, 0);
}

TEST_F(VoiceTest, OverlongCommandIsNotSent) {
  voiceInit(3);
  accept = 1;
  sentTexts.clear();
  std::string quotes(700, '"');  // doubles when quoted
  prmScript({pByte(3), pText(quotes)});
  voiceCommand();
  EXPECT_TRUE(sentTexts.empty());
  // The recogniser would accept here, so the error comes from the length: 700 quotes grow to 1400
  // characters before anything is sent.
  EXPECT_EQ(errors, std::vector<int>{35147});
}

TEST_F(VoiceTest, StateNames) {
  EXPECT_STREQ(voiceStateName(42), "");
  EXPECT_STREQ(voiceStateName(-1), "");
  // Without a state link nothing is sent for a screen.
  voiceInit(0);
  accept = 1;
  // With accept set, the 0 comes from the missing link and not from a refusal.
  EXPECT_EQ(voiceStateCall(1, 1, 1), 0);
  EXPECT_TRUE(sentTexts.empty());
}

}  // namespace
