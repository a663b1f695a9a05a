// Keystroke files: keys typed through the headless harness are recorded,
// the file reads as the text it should be, and replaying it gives the same
// keys and pointer positions. Replay of hand-written files, bounds, and
// secret input that never reaches a recording.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "key_support.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/macro.h"

namespace {
// The answer askPath gives to the file name question; a test sets it before it starts recording.
std::string askedPath;
int askPath(int, char* buf, int cap) {
  // snprintf cuts the path to cap and ends it with a zero, so a long one cannot overrun the
  // caller's buffer.
  snprintf(buf, static_cast<size_t>(cap), "%s", askedPath.c_str());
  return 1;
}

std::string keyfileSlurp(const std::string& path) {
  // Binary, so that line ends and single bytes such as 0xE9 compare exactly as written.
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void keyfileSpit(const std::string& path, const std::string& text) {
  // The stream closes on return, so the text is in the file before a replay opens it.
  std::ofstream f(path, std::ios::binary);
  f << text;
}

struct Got {
  int code, x, y, source;
};

// Reads keys until Escape (included).
std::vector<Got> readToEscape() {
  std::vector<Got> got;
  // The bound ends the loop when keys keep coming but Escape is not among them.
  for (int i = 0; i < 200; ++i) {
    int k = keyGet();
    // The next read overwrites keyEvent, so its position and source are copied at once.
    got.push_back(Got{k, keyEvent.x, keyEvent.y, keyEvent.source});
    if (k == KEY_ESCAPE) break;
  }
  return got;
}
}  // namespace

using KeyFile = KeyTest;

TEST_F(KeyFile, RecordedTypingReplaysToTheSameKeys) {
  askedPath = tempPath("typed.key");
  keyUp.askLine = askPath;
  // F5 answers the question for the key the file is named after, so it heads the recorded text and
  // is missing from the keys in want.
  ASSERT_EQ(hostScriptLoad("{F5}He said \"hi\", ok{Enter}{F4}{Ctrl+Home}\n"
                           "{click left 3,5}\xC3\xA9x y{Esc}",
                           tempDir.c_str()),
            1);
  keyFileRecordToggle();  // asks for the name, then the key the file is named after
  ASSERT_EQ(keyFile.mode, 1);
  std::vector<Got> typed = readToEscape();
  keyFileRecordToggle();
  EXPECT_EQ(keyFile.mode, 0);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().num, 34175);

  std::vector<int> codes;
  for (const Got& g : typed) codes.push_back(g.code);
  // F4 is 318 and Ctrl-Home 375. The one click gives two pointer keys, 0xF200 and 0xF204, and the
  // two UTF-8 bytes C3 A9 arrive as the single code 233.
  const std::vector<int> want = {'H', 'e', ' ', 's', 'a', 'i', 'd', ' ', '"', 'h', 'i', '"', ',', ' ', 'o', 'k',
                                 KEY_ENTER, 318, 375, 0xF200, 0xF204, 233, 'x', ' ', 'y', KEY_ESCAPE};
  EXPECT_EQ(codes, want);
  std::string text = keyfileSlurp(askedPath);
  // rfind from position 0 tests the start of the text. Consecutive characters share one quoted
  // string, with a quote inside it doubled; named keys stand outside, separated by commas.
  EXPECT_EQ(text.rfind("f5\t= \"He said \"\"hi\"\", ok\",enter,f4,ctrl-home,left-press(", 0), 0u) << text;
  EXPECT_NE(text.find("\"\xE9x y\",escape\n"), std::string::npos) << text;

  keyReset();
  ASSERT_EQ(keyFileReplayOpen(askedPath.c_str()), 1);
  std::vector<Got> replayed = readToEscape();
  ASSERT_EQ(replayed.size(), typed.size());
  for (size_t i = 0; i < typed.size(); ++i) {
    EXPECT_EQ(replayed[i].code, typed[i].code) << i;
    // Positions are compared for pointer keys alone, as the file keeps none for the others.
    if (typed[i].code >= 0xF200 && typed[i].code <= 0xF21F) {
      EXPECT_EQ(replayed[i].x, typed[i].x) << i;
      EXPECT_EQ(replayed[i].y, typed[i].y) << i;
      EXPECT_EQ(replayed[i].source, EV_SRC_POINTER) << i;
    }
  }
  post('z');  // the file is used up: the replay ends and typing goes on
  EXPECT_EQ(keyGet(), 'z');
  EXPECT_EQ(keyFile.mode, 0);
}

TEST_F(KeyFile, LongRecordingsWrapAndAppendingStartsANewLine) {
  std::string path = tempPath("long.key");
  ASSERT_EQ(keyFileRecordOpen(path.c_str(), 0, 316), 1);
  GioEvent ev{};
  // Alternating keys never join into one string: a pair is written as f1,"a", and takes 7
  // characters, so 20 pairs need about 140 and cannot fit in one line of 80. With the appended
  // line that makes at least three.
  for (int i = 0; i < 40; ++i) {
    ev.code = i % 2 ? 'a' : 315;
    keyFileRecordKey(&ev);
  }
  keyReset();
  ASSERT_EQ(keyFileRecordOpen(path.c_str(), 1, 0), 1);
  ev.code = 'q';
  keyFileRecordKey(&ev);
  keyReset();
  std::string text = keyfileSlurp(path);
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 80u) << line;
    ++count;
  }
  EXPECT_GE(count, 3);
  ASSERT_EQ(keyFileReplayOpen(path.c_str()), 1);
  // The replay runs across the wrapped lines and on into the appended recording as one sequence of
  // keys.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(keyGet(), i % 2 ? 'a' : 315) << i;
  EXPECT_EQ(keyGet(), 'q');
}

TEST_F(KeyFile, ReplayOfAHandWrittenFile) {
  std::string path = tempPath("hand.key");
  keyfileSpit(path,
       "; made by hand\r\n"
       "macro-1 == \"a\"\"b\" , ENTER\r\n"
       "\r\n"
       "   ; a note\n"
       "\tcomment \"skipped\" f1 f2 comment f3\n"
       "\tcomment \"to the end of the line\" f4\n"
       "\tleft-press(40:32),\"z\"\n");
  ASSERT_EQ(keyFileReplayOpen(path.c_str()), 1);
  std::vector<int> got;
  for (int i = 0; i < 6; ++i) {
    got.push_back(keyGet());
    if (got.back() == 0xF200) {
      EXPECT_EQ(keyEvent.x, 40);
      EXPECT_EQ(keyEvent.y, 32);
      EXPECT_EQ(keyEvent.source, EV_SRC_POINTER);
    }
  }
  // The doubled quote is one character and ENTER matches in capitals. A second "comment" closes
  // the first, so 317 (f3) counts while f1 and f2 do not; on the next line nothing closes it and
  // f4 is lost. Blank lines and lines starting with a semicolon give no keys.
  EXPECT_EQ(got, (std::vector<int>{'a', '"', 'b', KEY_ENTER, 317, 0xF200}));
  EXPECT_EQ(keyGet(), 'z');
}

TEST_F(KeyFile, OverlongLinesAndNamesEndTheReplayWithAnError) {
  struct Case {
    const char* what;
    std::string text;
    int keysBefore;
  };
  // The string "ab" comes before the bad part in all three, so its two keys must still be
  // delivered. The error then ends the replay, and the typed 'q' comes through.
  const Case cases[] = {
      {"line of 256", "k = \"ab\"\n" + std::string(256, 'x') + "\n", 2},
      {"name of 32", "k = \"ab\", " + std::string(32, 'n') + "\n", 2},
      {"bad position", "k = \"ab\", left-press(1:x)\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keyReset();
    shown.clear();
    std::string path = tempPath("bad.key");
    keyfileSpit(path, c.text);
    ASSERT_EQ(keyFileReplayOpen(path.c_str()), 1);
    for (int i = 0; i < c.keysBefore; ++i) EXPECT_EQ(keyGet(), "ab"[i]);
    post('q');
    EXPECT_EQ(keyGet(), 'q');
    EXPECT_EQ(keyFile.mode, 0);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().num, 34893);
  }
  // A name of exactly 31 characters is read (and names no key: code 0).
  keyReset();
  std::string path = tempPath("ok.key");
  // One character below the 32 that fail above, so this name passes the length check and the
  // replay goes on to 'c'.
  keyfileSpit(path, "k = " + std::string(31, 'n') + ",\"c\"\n");
  ASSERT_EQ(keyFileReplayOpen(path.c_str()), 1);
  EXPECT_EQ(keyGet(), 0);
  EXPECT_EQ(keyGet(), 'c');
}

TEST_F(KeyFile, MissingFileIsReported) {
  shown.clear();
  EXPECT_EQ(keyFileReplayOpen(tempPath("none.key").c_str()), 0);
  EXPECT_EQ(keyFile.mode, 0);
  // Exactly one message: the failed open is reported once and leaves no replay running.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].num, 35135);
}

TEST_F(KeyFile, SecretInputReachesNoRecording) {
  std::string path = tempPath("secret.key");
  ASSERT_EQ(keyFileRecordOpen(path.c_str(), 0, 316), 1);
  macCaptureStart(1, 'k');
  for (int c : {'a', 'b'}) post(c);
  keyGet();
  keySetSecret(1);
  // This reads the 'b' that was typed before secret input began. It is missing from both
  // recordings, so what counts is the moment of reading, not of typing.
  keyGet();
  for (int c : {'s', 'e', 'c'}) post(c);
  for (int i = 0; i < 3; ++i) keyGet();
  keySetSecret(0);
  post('d');
  keyGet();
  macRecordEnd();
  keyReset();  // ends the recording as program end does
  // Of the keys a, b, s, e, c and d, the file keeps the two read outside secret input. The macro
  // capture, running at the same time, must hold the same two.
  EXPECT_EQ(keyfileSlurp(path), "f2\t= \"ad\"\n");
  MacroNode* m = macFind('k');
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m->text)), "ad");
}
