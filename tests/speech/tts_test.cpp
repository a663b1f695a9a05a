// Speech output: loading definitions through the speech statement, what a file
// output receives, pronunciations, voices, parameter commands and the bounds.
#include "supervisor/speech/tts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "speech_support.h"

namespace {

// Drives the speech code through its statement and through direct calls, with the upcalls replaced
// by recorders. Definitions written to a temporary folder send their speech to out.txt there, and
// the tests compare the accumulated file, so expected strings grow from one check to the next.
// Error numbers pile up in shown until a test clears them. The slots are closed before the folder
// that holds their output is removed.
std::vector<int> shown;
void upError(int number, const char*) { shown.push_back(number); }
const char* upText(int number) { return number == TTS_MSG_READY ? "[ready]" : ""; }
int pauses;
int upPause(int) { return ++pauses, 0; }

class TtsTest : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/korve-tts-XXXXXX";
    // mkdtemp writes the final name over the X's, so the template has to be a writable array; the
    // added slash lets file names be appended directly.
    dir = std::string(mkdtemp(tmpl)) + "/";
    shown.clear();
    pauses = 0;
    // The reset comes first, since it would otherwise wipe the recorders installed below.
    ttsUpcallsReset();
    ttsUp.error = upError;
    ttsUp.text = upText;
    ttsUp.pause = upPause;
    ttsTestLoader();
  }
  void TearDown() override {
    ttsCloseAll();
    ttsUpcallsReset();
    std::filesystem::remove_all(dir);
  }
  // Writes a definition file of kind 1 writing to out.txt, with extra lines.
  std::string define(const std::string& name, const std::string& extra) {
    std::ofstream f(dir + name);
    f << "1 1\n2 " << dir << "out.txt\n" << extra;
    return dir + name;
  }
  void load(const std::string& path, int slot) {
    // Slot 0 means that the statement names no slot, and the definition goes to the first one.
    // Otherwise a byte 1 announces a slot number counted from one: load(path, 2) fills
    // ttsSlots[1].
    if (slot == 0) prmScript({pByte(0), pName(path), pByte(0)});
    else prmScript({pByte(0), pName(path), pByte(1), pByte(slot)});
    ttsCommand();
  }
  std::string output() {
    std::ifstream in(dir + "out.txt", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(TtsTest, NothingSpeaksWhileSlotOneIsEmpty) {
  EXPECT_EQ(ttsSpeak(TTS_MESSAGE, "quiet"), 0);
  EXPECT_EQ(ttsSpeak(TTS_PROMPT, "quiet"), 0);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(ttsSpeak(TTS_PLAIN, "read"), 0);
  EXPECT_EQ(ttsSpeak(TTS_SENTENCE, "read"), 0);
  // Only the plain and the sentence call report the empty slot, once each; the message and the
  // prompt fail silently.
  EXPECT_EQ(shown, (std::vector<int>{35170, 35170}));
  // A definition in slot 2 does not speak either.
  load(define("two.tts", ""), 2);
  ASSERT_NE(ttsSlots[1], nullptr);
  EXPECT_EQ(ttsSpeak(TTS_MESSAGE, "quiet"), 0);
}

TEST_F(TtsTest, FileOutputGetsOpeningTextsThenSentences) {
  // Key 24 turns sentence ends on, key 20 gives P1 the value 5 and key 81 is P1's format, so
  // opening writes "rate 5" ahead of the ready text.
  load(define("a.tts", "24 1\n20 5\n81 rate %d\n"), 0);
  ASSERT_TRUE(shown.empty());
  ASSERT_NE(ttsSlots[0], nullptr);
  EXPECT_EQ(output(), "rate 5[ready]");  // P3 and P2 have no format: not sent
  EXPECT_EQ(ttsSpeak(TTS_SENTENCE, "Hello"), 1);
  EXPECT_EQ(ttsSpeak(TTS_SENTENCE, "Note:"), 1);
  EXPECT_EQ(ttsSpeak(TTS_SENTENCE, "Why?"), 1);
  EXPECT_EQ(ttsSpeak(TTS_SENTENCE, "Blanks   "), 1);
  EXPECT_EQ(ttsSpeak(TTS_PLAIN, "plain"), 1);
  // "Hello" gains a stop and a blank, "Note:" and "Why?" keep their own mark and gain only the
  // blank, and trailing blanks go before the stop is added. The plain text is left alone.
  EXPECT_EQ(output(), "rate 5[ready]Hello. Note: Why? Blanks. plain");
}

TEST_F(TtsTest, SentenceEndOffSpeaksTextsAsTheyAre) {
  load(define("a.tts", ""), 0);
  ttsSpeak(TTS_SENTENCE, "Hello");
  EXPECT_EQ(output(), "[ready]Hello");
}

TEST_F(TtsTest, OccupiedSlotIsRefusedAndKeepsItsDefinition) {
  load(define("a.tts", ""), 0);
  TtsDef* first = ttsSlots[0];
  ASSERT_NE(first, nullptr);
  load(define("b.tts", ""), 0);
  EXPECT_EQ(shown, std::vector<int>{35172});
  EXPECT_EQ(ttsSlots[0], first);
  // The refused load still reads its whole parameter list, so nothing is left for a following
  // statement to misread.
  EXPECT_EQ(prmLeft(), 0u);
}

TEST_F(TtsTest, LoadFailures) {
  // An empty name makes the name reader return 0, which gives a different error from a definition
  // that was found but could not be opened.
  prmScript({pByte(0), pName(""), pByte(0)});
  ttsCommand();
  EXPECT_EQ(shown, std::vector<int>{34884});
  shown.clear();
  {
    std::ofstream f(dir + "bad.tts");
    f << "1 1\n2 " << dir << "no/such/folder/out.txt\n";
  }
  load(dir + "bad.tts", 0);
  EXPECT_EQ(shown, std::vector<int>{35179});
  EXPECT_EQ(ttsSlots[0], nullptr);
  shown.clear();
  // Kinds 2 and 3 cannot open here.
  {
    std::ofstream f(dir + "k3.tts");
    f << "1 3\n";
  }
  load(dir + "k3.tts", 0);
  EXPECT_EQ(shown, std::vector<int>{35179});
  EXPECT_EQ(ttsSlots[0], nullptr);
}

TEST_F(TtsTest, UnloadAndSpeakNeedALoadedSlot) {
  // Sub-command 2 unloads and 4 speaks. Slot 4 and the first slot, used when none is named, are
  // both empty, so each statement reports 35170.
  prmScript({pByte(2), pByte(1), pByte(4)});
  ttsCommand();
  prmScript({pByte(4), pText("hi"), pByte(0), pInt(0), pByte(0)});
  ttsCommand();
  EXPECT_EQ(shown, (std::vector<int>{35170, 35170}));
  shown.clear();
  load(define("a.tts", "24 1\n"), 3);
  prmScript({pByte(4), pText("From the statement"), pByte(0), pInt(0), pByte(1), pByte(3)});
  ttsCommand();
  EXPECT_EQ(output(), "[ready]From the statement. ");
  EXPECT_EQ(ttsSlots[2]->repeat, 1);
  prmScript({pByte(2), pByte(1), pByte(3)});
  ttsCommand();
  EXPECT_EQ(ttsSlots[2], nullptr);
  EXPECT_TRUE(shown.empty());
}

TEST_F(TtsTest, PronunciationsReplaceWholeWordsInAnyCapitalisation) {
  // This definition never enters a slot; ttsPronounce is called on it directly, and only its pairs
  // are filled in.
  TtsDef d{};
  TtsPair pairs[] = {{const_cast<char*>("dr"), const_cast<char*>("doctor")},
                     {const_cast<char*>("st"), const_cast<char*>("street saint")},
                     {const_cast<char*>("Mr"), const_cast<char*>("mister")}};
  d.pairs = pairs;
  d.pairCount = 3;
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Dr Who", "doctor Who"},
      {"DR  dr   dR", "doctor  doctor   doctor"},  // blanks between words kept
      {"  Dr", "  doctor"},                        // leading blanks kept
      {"Dr. drive adr", "Dr. drive adr"},          // whole words only
      {"Main st", "Main street"},                  // a replacement speaks its first word
      {"Mr mr", "Mr mr"},                          // a pair word with capitals never matches
  };
  char out[TTS_SAY_MAX + 1];
  for (const auto& c : cases) {
    // The fourth argument asks for the sentence end and is off here, so the results show the word
    // replacement alone.
    ttsPronounce(&d, c.in, 0, 0, out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
}

TEST_F(TtsTest, PronunciationsComeFromTheDefinitionFile) {
  // Key 199 gives the number of pairs; each pair then follows as its word under 200 and its
  // replacement under 201.
  load(define("a.tts", "199 2\n200 kb\n201 kilobytes\n200 km\n201 kilometres\n"), 0);
  ttsSpeak(TTS_PLAIN, "10 KB in 5 Km");
  EXPECT_EQ(output(), "[ready]10 kilobytes in 5 kilometres");
}

TEST_F(TtsTest, SpokenTextIsBounded) {
  TtsDef d{};
  std::string repl(300, 'x');
  TtsPair pair = {const_cast<char*>("a"), repl.data()};
  d.pairs = &pair;
  d.pairCount = 1;
  std::string many;
  // Fully replaced, the fifty words would need 50 x 301 = 15050 characters, far beyond the limit,
  // so the output has to be cut.
  for (int i = 0; i < 50; ++i) many += "a ";
  char out[TTS_SAY_MAX + 2];
  // Index TTS_SAY_MAX is the last place for the terminator; the mark one byte further shows any
  // write past it.
  out[TTS_SAY_MAX + 1] = '!';
  for (int end = 0; end < 2; ++end) {
    ttsPronounce(&d, many.c_str(), 0, end, out);
    EXPECT_EQ(std::strlen(out), static_cast<size_t>(TTS_SAY_MAX));
    EXPECT_EQ(out[TTS_SAY_MAX + 1], '!');
    if (end) {
      // The stop and blank count within the limit, so the words are cut two characters earlier to
      // make room.
      EXPECT_EQ(std::string(out).substr(TTS_SAY_MAX - 2), ". ");
    }
  }
  std::string blanks(5000, ' ');
  ttsPronounce(&d, blanks.c_str(), 0, 0, out);
  EXPECT_EQ(std::strlen(out), static_cast<size_t>(TTS_SAY_MAX));
}

TEST_F(TtsTest, PromptVoiceSelectsItsVoiceAndCutsTheHint) {
  // Key 41 gives the prompt voice the number 3, and the text that selects voice 3 is under key 86.
  load(define("a.tts", "24 1\n41 3\n81 <p1 %d>\n20 7\n86 <voice2>\n"), 0);
  // Opening selected the prompt voice (and sent P1 again after it).
  EXPECT_EQ(output(), "<voice2><p1 7><p1 7>[ready]");
  ttsSpeak(TTS_PROMPT, "File name (F1 for help)");
  // The hint goes together with the blank before it, and then the sentence end is added.
  EXPECT_EQ(output(), "<voice2><p1 7><p1 7>[ready]File name. ");
  // A message without a voice of its own is spoken plain.
  ttsSpeak(TTS_MESSAGE, "Done (really)");
  // The message keeps its parentheses and gets no sentence end, although key 24 is on.
  EXPECT_EQ(output(), "<voice2><p1 7><p1 7>[ready]File name. Done (really)");
}

TEST_F(TtsTest, ParameterCommands) {
  load(define("a.tts", "81 speed %d please\n82 pitch\n83 %s vol %d\n"), 0);
  TtsDef* d = ttsSlots[0];
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(shown, std::vector<int>{35173});  // opening sends P2 too
  shown.clear();
  long number = -1;
  const char* text = nullptr;
  // The arguments are the setting, the slot, a write flag and the new value. A write hands back
  // the previous number, here 0. The result is 1 for a number, 2 for a text and 0 for failure.
  EXPECT_EQ(ttsSetting(1, 0, 1, 9, &number, &text), 1);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(d->param[0], 9);
  // P2's format has no "%d": refused, P2 unchanged.
  EXPECT_EQ(ttsSetting(3, 0, 1, 4, &number, &text), 0);
  EXPECT_EQ(shown, (std::vector<int>{35173, 35171}));
  EXPECT_EQ(d->param[1], 0);
  // Other "%" sequences of a format are copied, never taken as conversions.
  EXPECT_EQ(ttsSetting(2, 0, 1, 3, &number, &text), 1);
  EXPECT_EQ(d->param[2], 3);
  // The two commands stand side by side because the refused P2 write sent nothing between them.
  EXPECT_NE(output().find("speed 9 please%s vol 3"), std::string::npos);
  // The file name cannot be set; settings of an empty slot fail.
  EXPECT_EQ(ttsSetting(0, 0, 0, 0, &number, &text), 2);
  EXPECT_NE(std::string(text).find("a.tts"), std::string::npos);
  shown.clear();
  EXPECT_EQ(ttsSetting(0, 0, 1, 0, &number, &text), 0);
  EXPECT_EQ(ttsSetting(4, 5, 0, 0, &number, &text), 0);
  EXPECT_EQ(ttsSetting(4, 10, 0, 0, &number, &text), 0);
  EXPECT_EQ(shown, (std::vector<int>{35171, 35170, 35170}));
  EXPECT_EQ(ttsSetting(9, 0, 0, 0, &number, &text), 0);
}

TEST_F(TtsTest, EditingSlotOneReloadsTheDefinition) {
  std::string path = define("a.tts", "");
  load(path, 0);
  // Plays the editor by appending key 24 to the file. Sentence ends are off without that key, so
  // finding them on afterwards proves that the slot was read again.
  ttsUp.defEdit = [](FileRec* f, int create, const char*) {
    EXPECT_EQ(create, 0);
    std::ofstream out(f->path, std::ios::app);
    out << "24 1\n";
    return 1;
  };
  prmScript({pByte(1), pText("[]")});
  ttsCommand();
  ASSERT_NE(ttsSlots[0], nullptr);
  EXPECT_EQ(ttsSlots[0]->sentenceEnd, 1);
  EXPECT_EQ(pauses, 1);
  // An edit that leaves a definition that cannot open empties the slot.
  ttsUp.defEdit = [](FileRec* f, int, const char*) {
    std::ofstream out(f->path);
    out << "1 2\n";
    return 1;
  };
  ttsCommand();  // the script is used up: sub-command 0 without a name
  prmScript({pByte(1), pText("[]")});
  // Drops the error of the nameless load just above, so that only the failed reload is checked.
  shown.clear();
  ttsCommand();
  EXPECT_EQ(ttsSlots[0], nullptr);
  // A reload that fails after an edit has its own number, not the 35179 of a failed load.
  EXPECT_EQ(shown, std::vector<int>{35178});
}

TEST_F(TtsTest, CuesSelectTheirVoices) {
  // Cue c takes its voice number from key 45 + c, and voice n its text from key 83 + n. Cue 2
  // reads 4 from key 47 and sends key 87, "<v3>"; cue 0 reads 2 from key 45 and sends key 85,
  // "<v1>".
  load(define("a.tts", "40 1\n45 2\n47 4\n85 <v1>\n87 <v3>\n"), 0);
  ttsCue(2);
  ttsCue(12);  // lowered to 2: already the voice
  ttsCue(20);  // lowered to 10: cue 0
  EXPECT_EQ(output(), "[ready]<v3><v1>");
}

}  // namespace
