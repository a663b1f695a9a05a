// Keyboard macros: the compact text, the store, recording through the key
// reader, key list text both ways, macro files and their errors, editing.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/mem.h"
#include "key_support.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/macro.h"

namespace {
using Bytes = std::vector<int>;

// Packs keys into compact text with macKeyAppend and returns the bytes without the closing zero,
// so callers that need a zero-ended text add one themselves. The 0xEE filling makes a missing zero
// show up in the check below. On the first refused key it stops, and failedAt, when given,
// receives that key's index; otherwise failedAt is left alone.
Bytes encode(const std::vector<int>& keys, int capacity = 4096, int* failedAt = nullptr) {
  std::vector<uint8_t> text(static_cast<size_t>(capacity), 0xEE);
  text[0] = 0;
  MacBuf buf{};
  buf.text = text.data();
  for (size_t i = 0; i < keys.size(); ++i)
    if (!macKeyAppend(&buf, keys[i], capacity)) {
      if (failedAt) *failedAt = static_cast<int>(i);
      break;
    }
  EXPECT_EQ(text[buf.used], 0);  // always ended by a zero
  return Bytes(text.begin(), text.begin() + buf.used);
}

// Reads from a zeroed node, so decoding starts at the first byte with no page carried over.
// macKeyNext returns 0 at the end, which is why 0 cannot itself be a key here.
std::vector<int> decode(const uint8_t* text) {
  MacroNode n{};
  n.text = const_cast<uint8_t*>(text);
  std::vector<int> keys;
  for (int k = macKeyNext(&n); k; k = macKeyNext(&n)) keys.push_back(k);
  return keys;
}

std::vector<int> keysOf(int key) {
  MacroNode* m = macFind(key);
  // An undefined key gives {-1}, which keeps it apart from a macro defined with no keys, whose
  // list is empty.
  if (!m) return {-1};
  return decode(m->text);
}

// Returns void because ASSERT_NE can only be used in such a function. The local text is gone on
// return, so later keysOf calls rely on the store holding its own copy.
void macroDefine(int key, const std::vector<int>& keys) {
  Bytes b = encode(keys);
  std::vector<uint8_t> text(b.begin(), b.end());
  text.push_back(0);
  ASSERT_NE(macDefine(key, text.data()), nullptr);
}

std::string macroSlurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void macroSpit(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Parses one key list line into keys; status and result through the arguments.
std::vector<int> parse(const char* line, int* result, int* status) {
  // The zeroed buffer is a valid empty text, so decode gives an empty list even when the line
  // holds no keys.
  std::vector<uint8_t> text(MAC_WORK_CAP, 0);
  MacBuf buf{};
  buf.text = text.data();
  *result = macTextToKeys(&buf, line, MAC_WORK_CAP, status);
  return decode(text.data());
}

// Joins the pieces from repeated macKeysToText calls with "|". The node keeps the reading position
// between calls, so it must be the same one throughout. Room limits each piece and may not exceed
// the 256 bytes of out.
std::string toText(const std::vector<int>& keys, int room = 200) {
  Bytes b = encode(keys);
  std::vector<uint8_t> text(b.begin(), b.end());
  text.push_back(0);
  MacroNode n{};
  n.text = text.data();
  std::string all;
  char out[256];
  // The guard ends the test with a wrong text instead of an endless loop if macKeysToText never
  // reports that it is done.
  for (int guard = 0; guard < 50; ++guard) {
    int done = macKeysToText(&n, out, room);
    all += out;
    if (done) break;
    all += "|";
  }
  return all;
}
}  // namespace

using Macro = KeyTest;

// A page byte is written only when the page changes. 300 is 256 + 44, so it becomes 0xFC, 44; 301
// shares the page and adds just 45; 'a' then needs 0xFB to return to page 0. After 0xFF each key
// has its low byte followed by its high byte, so 0xF201 is 1, 0xF2. Decoding the bytes must give
// the same keys.
TEST_F(Macro, CompactTextBytes) {
  struct Case {
    std::vector<int> keys;
    Bytes bytes;
  };
  const Case cases[] = {
      {{'a', 'b'}, {'a', 'b'}},
      {{300, 301, 'a'}, {0xFC, 44, 45, 0xFB, 'a'}},
      {{251, 252}, {0xFB, 251, 0xFB, 252}},         // low bytes above 250 always carry the page
      {{0xF200, 0xF200}, {0xFF, 0, 0xF2, 0xFF, 0, 0xF2}},  // and so do low bytes of 0
      {{0xF201, 0xF202}, {0xFF, 1, 0xF2, 2, 0xF2}},
      {{768, 769, 0xFFFF}, {0xFE, 0, 1, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    Bytes b = encode(c.keys);
    EXPECT_EQ(b, c.bytes);
    std::vector<uint8_t> text(b.begin(), b.end());
    text.push_back(0);
    EXPECT_EQ(decode(text.data()), c.keys);
  }
}

TEST_F(Macro, AppendStopsWhereTheTextAndItsZeroNoLongerFit) {
  int failedAt = -1;
  // The four letters and the closing zero fill the 5 bytes exactly. 300 would need two more, 0xFC
  // and 44, so it is refused at index 4 and the text before it stays intact and zero-ended.
  Bytes b = encode({'a', 'b', 'c', 'd', 300}, 16 + 5, &failedAt);  // 5 bytes of room
  EXPECT_EQ(b, (Bytes{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(failedAt, 4);
}

// Defining a key again must replace its node, not add a second one to the bucket. Key 5 counts as
// a change worth saving, while key 900 alone does not.
TEST_F(Macro, StoreKeepsOneNodePerKeyAndTracksChanges) {
  macroDefine(5, {'x'});
  macroDefine(5, {'y', 'z'});
  int nodes = 0;
  for (MacroNode* n = macBuckets[0]; n; n = n->bucket) ++nodes;
  EXPECT_EQ(nodes, 1);
  EXPECT_EQ(keysOf(5), (std::vector<int>{'y', 'z'}));
  EXPECT_EQ(macChanged, 1);
  macroDefine(900, {'q'});
  // Bits are numbered from the high end of each 16-bit word: 900 / 16 is word 56 and 900 % 16 is
  // 4, so the bit is moved down by 11.
  EXPECT_EQ(macDefinedBits[900 / 16] >> (15 - 900 % 16) & 1, 1);
  macUndefine(5);
  EXPECT_EQ(macChanged, 0);  // only a macro-only key is left
  EXPECT_NE(macFind(900), nullptr);
  // 1024 is refused with a message and a null result.
  EXPECT_EQ(macDefine(1024, reinterpret_cast<const uint8_t*>("a")), nullptr);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().num, 34959);
  macUndefineAll();
  EXPECT_EQ(macFind(900), nullptr);
}

// Command byte 1 starts a recording and 7 ends it. The byte source is a plain function pointer, so
// the lambda cannot capture and nextByte has to be static.
TEST_F(Macro, RecordingThroughTheKeyReaderWithPauseAndMacroCommand) {
  static int nextByte;
  keyUp.cmdNextByte = [] { return nextByte; };
  // Define: the key to record on is asked first, then typed keys are collected.
  nextByte = 1;
  // Posted before the command because macCommand reads the key to record on while it runs.
  post('k');
  ASSERT_EQ(macCommand(0, nullptr), 1);
  EXPECT_EQ(macCaptureState, 1);
  std::vector<int> typed;
  // Function keys and letters alternate, so each key changes the page and takes two bytes: 60 keys
  // make 120 bytes of compact text.
  for (int i = 0; i < 60; ++i) typed.push_back(i % 2 ? 'a' + i % 26 : 315 + i % 10);
  for (int k : typed) {  // the ring holds 31 events: one at a time
    post(k);
    EXPECT_EQ(keyGet(), k);
  }
  post('p');
  // The pause key is a toggle that the reader swallows: 'p', 'u' and 'v' all reach the caller, but
  // 'u' falls between the two pauses and is left out of the macro.
  post(KEY_PAUSE_REC);
  post('u');
  post(KEY_PAUSE_REC);
  post('v');
  EXPECT_EQ(read(3), (std::vector<int>{'p', 'u', 'v'}));
  nextByte = 7;
  macCommand(0, nullptr);
  EXPECT_EQ(macCaptureState, 0);
  typed.push_back('p');
  typed.push_back('v');
  EXPECT_EQ(keysOf('k'), typed);
  // Refused keys for a macro.
  nextByte = 1;
  post(KEY_ENTER);
  EXPECT_EQ(macCommand(0, nullptr), 0);
  EXPECT_EQ(shown.back().num, 34865);
}

// Each text must be produced from the keys and parse back to them. A quote inside a string is
// doubled, the key after repeat is written as a number (#3), and 900 is named by its distance from
// 768, which is 132.
TEST_F(Macro, KeyListTextBothWays) {
  struct Case {
    std::vector<int> keys;
    const char* text;
  };
  const Case cases[] = {
      {{'a', 'b'}, "\"ab\""},
      {{315, 316}, "f1,f2"},
      {{'a', 315, 'b'}, "\"a\",f1,\"b\""},
      {{'s', '"', 't', KEY_ENTER}, "\"s\"\"t\",enter"},
      {{0xF002, 3, 'x'}, "repeat,#3,\"x\""},
      {{' ', ',', '\''}, "\" ,'\""},
      {{1, 900}, "raw-ctrl-a,macro-132"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toText(c.keys), c.text);
    // Status starts at -1 so that the expected 1 can only come from the parser.
    int result = 0, status = -1;
    EXPECT_EQ(parse(c.text, &result, &status), c.keys) << c.text;
    EXPECT_EQ(result, 1);
    EXPECT_EQ(status, 1);
  }
}

// With a room of 20 each piece has at most 19 characters, which leaves a place for the closing
// zero. Every piece must parse by itself, and after the loop status is that of the last piece,
// which has to be complete.
TEST_F(Macro, KeyListTextSplitsIntoLinesThatReadBack) {
  std::vector<int> keys;
  for (int i = 0; i < 40; ++i) keys.push_back(i % 3 ? 'a' + i % 26 : 327);
  std::string text = toText(keys, 20);
  std::vector<int> back;
  std::istringstream lines(text);
  std::string line;
  int status = 0;
  while (std::getline(lines, line, '|')) {
    EXPECT_LT(line.size(), 20u) << line;
    int result = 0;
    std::vector<int> part = parse(line.c_str(), &result, &status);
    EXPECT_EQ(result, 1) << line;
    back.insert(back.end(), part.begin(), part.end());
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(back, keys);
}

// On success status tells whether the definition is complete (1) or goes on after a trailing comma
// (0). On failure it is the zero-based column of the bad token: in "f1 f2" the second name starts
// at 3. Keys read before the error stay in the buffer.
TEST_F(Macro, KeyListParseResults) {
  struct Case {
    const char* line;
    int result, status;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"\"ab\", enter ' a comment, f1", 1, 1, {'a', 'b', KEY_ENTER}},
      {"  f1 ,", 1, 0, {315}},                 // continues on the next line
      {"", 1, 1, {}},
      {"f1, \"abc", 0, 4, {315, 'a', 'b', 'c'}},  // quote not closed: column of the token
      {"f1, nosuchkey", 0, 4, {315}},
      {"f1 f2", 0, 3, {315}},                  // no comma between
  };
  for (const Case& c : cases) {
    int result = -1, status = -1;
    EXPECT_EQ(parse(c.line, &result, &status), c.keys) << c.line;
    EXPECT_EQ(result, c.result) << c.line;
    EXPECT_EQ(status, c.status) << c.line;
  }
  // Room for two letters and the zero, so the six-letter string overflows. Status 0xFFFF marks a
  // full buffer, which no column in these lines could be confused with.
  std::vector<uint8_t> small(16 + 3, 0);
  MacBuf buf{};
  buf.text = small.data();
  int status = 0;
  EXPECT_EQ(macTextToKeys(&buf, "\"abcdef\"", 16 + 3, &status), 0);
  EXPECT_EQ(status, 0xFFFF);
}

TEST_F(Macro, SavedFileLoadsBackTheSameMacros) {
  std::vector<int> longKeys;
  // Every seventh key is a pointer event, which breaks the quoted strings and makes the list long
  // enough to need several continuation lines.
  for (int i = 0; i < 120; ++i) longKeys.push_back(i % 7 ? 'a' + i % 26 : 0xF200 + i % 3);
  macroDefine(315, longKeys);
  macroDefine('q', {'"', 'x', '"', KEY_ENTER});
  macroDefine(900, {KEY_ESCAPE});
  macroDefine(5, {});
  std::string path = tempPath("saved.mac");
  ASSERT_EQ(macSaveFile(path.c_str()), 1);
  std::string text = macroSlurp(path);
  std::istringstream lines(text);
  std::string line;
  int continuation = 0;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), static_cast<size_t>(MAC_LINE)) << line;
    // A continuation line is indented by 13 blanks, the 10-character name column plus " = ".
    if (line.rfind("             ", 0) == 0) ++continuation;
  }
  EXPECT_GT(continuation, 2);
  EXPECT_NE(text.find("f1         = left-press,\"bcdefg\",middle-press,"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("raw-ctrl-e = \n\n", 0), 0u) << text;  // bucket 0 comes first
  EXPECT_NE(text.find("macro-132  = escape\n\n"), std::string::npos) << text;

  // The store is emptied first so that the keys checked below can only come from the file.
  macUndefineAll();
  ASSERT_EQ(macLoadFile(path.c_str()), 1) << (shown.empty() ? 0 : shown.back().num);
  EXPECT_EQ(macChanged, 0);  // loading does not mark macros changed
  EXPECT_EQ(keysOf(315), longKeys);
  EXPECT_EQ(keysOf('q'), (std::vector<int>{'"', 'x', '"', KEY_ENTER}));
  EXPECT_EQ(keysOf(900), (std::vector<int>{KEY_ESCAPE}));
  EXPECT_EQ(keysOf(5), (std::vector<int>{}));
  // The default extension is added.
  macUndefineAll();
  ASSERT_EQ(macLoadFile(tempPath("saved").c_str()), 1);
  EXPECT_EQ(keysOf(900), (std::vector<int>{KEY_ESCAPE}));
}

TEST_F(Macro, LoadErrorsStopTheLoad) {
  struct Case {
    const char* text;
    int msg, n1, n2;
    const char* name;
  };
  const Case cases[] = {
      {"f1 = \"a\"\n\nf2 \"b\"\n", 34927, 3, 0, ""},
      {"#2000 = \"a\"\n", 34928, 0, 0, "#2000"},
      {"nosuch = \"a\"\n", 34928, 0, 0, "nosuch"},
      {"f1 = \"a\",\n  \"b\" f2\n", 34930, 2, 7, ""},
      {"f1 = \"a\"\n" "\x1A" "garbage without equals\n", 0, 0, 0, ""},  // byte 26 ends the data
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Messages and macros are cleared for each case, since exactly one message is expected and an
    // earlier case may have defined f1.
    shown.clear();
    macUndefineAll();
    std::string path = tempPath("bad.mac");
    macroSpit(path, c.text);
    int r = macLoadFile(path.c_str());
    if (c.msg == 0) {
      EXPECT_EQ(r, 1);
      EXPECT_TRUE(shown.empty());
      continue;
    }
    EXPECT_EQ(r, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].num, c.msg);
    EXPECT_EQ(shown[0].n1, c.n1);
    EXPECT_EQ(shown[0].n2, c.n2);
    EXPECT_EQ(shown[0].text, c.name);
  }
  shown.clear();
  std::string path = tempPath("long.mac");
  macroSpit(path, "f1 = \"" + std::string(600, 'a') + "\"\n");
  EXPECT_EQ(macLoadFile(path.c_str()), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].num, 34893);  // not cut short in silence
  shown.clear();
  EXPECT_EQ(macLoadFile(tempPath("absent.mac").c_str()), 0);
  EXPECT_EQ(shown.back().num, 34861);
}

// With no macros defined the save must give up before it opens the target for writing, because
// opening would already empty the old file.
TEST_F(Macro, SavingNothingKeepsTheOldFile) {
  std::string path = tempPath("keep.mac");
  macroSpit(path, "f1 = \"a\"\n");
  EXPECT_EQ(macSaveFile(path.c_str()), 0);
  EXPECT_EQ(shown.back().num, 34940);
  EXPECT_EQ(macroSlurp(path), "f1 = \"a\"\n");
}

// "~" separates the lines of an edited text, and empty lines or trailing blanks are accepted. A
// line without a final comma completes the definition, so any further text is an error, as is a
// last line that still ends in a comma.
TEST_F(Macro, EditedTextIsParsedLineByLine) {
  struct Case {
    const char* text;
    int ok, msg, line, col;
  };
  const Case cases[] = {
      {"\"ab\",~f1", 1, 0, 0, 0},
      {"\"ab\",~~f1~  ", 1, 0, 0, 0},
      {"\"ab\",~f1 f2", 0, 34930, 2, 4},
      {"\"ab\"~f1", 0, 34930, 2, 2},     // text after a complete definition
      {"\"ab\",~f1,", 0, 35056, 0, 0},   // ends while continuing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    shown.clear();
    int line = 0, col = 0;
    EXPECT_EQ(macEditParse('e', c.text, &line, &col), c.ok);
    if (c.ok) {
      EXPECT_EQ(keysOf('e'), (std::vector<int>{'a', 'b', 315}));
      continue;
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().num, c.msg);
    // The position is compared only for 34930, the one message here that concerns a particular
    // place in the text.
    if (c.msg == 34930) {
      EXPECT_EQ(line, c.line);
      EXPECT_EQ(col, c.col);
    }
  }
}

// Command bytes 6, 4 and 5 edit, save and view. The steps build on each other: the macro left by
// the edit is the one saved and then listed. The callbacks are plain function pointers, so they
// share their data through statics.
TEST_F(Macro, EditSaveAndViewCommands) {
  static int nextByte;
  static std::string given, viewed;
  keyUp.cmdNextByte = [] { return nextByte; };
  // Edit an existing macro: the editor gets its lines joined with "~" and
  // the edited text defines it anew; a bad edit runs the editor again.
  std::vector<int> keys;
  // 50 alternating keys give a text too long for one line, so the editor must receive at least one
  // "~".
  for (int i = 0; i < 50; ++i) keys.push_back(i % 2 ? 'a' : 315);
  macroDefine('e', keys);
  static int rounds;
  rounds = 0;
  keyUp.edit = [](const char* text, int title, int help, int keyNames, int, int) -> char* {
    EXPECT_EQ(title, 33793);
    EXPECT_EQ(help, 33795);
    EXPECT_EQ(keyNames, 1);
    // The first reply has an unknown key name and is rejected, which makes the command call the
    // editor again; the second has two lines and gives 'x' and 316.
    if (rounds++ == 0) {
      given = text;
      return memStrDup("\"x\",nosuch");
    }
    return memStrDup("\"x\",~f2");
  };
  nextByte = 6;
  post('e');
  EXPECT_EQ(macCommand(0, nullptr), 1);
  EXPECT_EQ(rounds, 2);
  EXPECT_EQ(given.rfind("f1,\"a\",f1,", 0), 0u) << given;
  EXPECT_NE(given.find('~'), std::string::npos) << given;
  EXPECT_EQ(keysOf('e'), (std::vector<int>{'x', 316}));
  // Save to a file named by the command; an existing file is replaced only
  // after the question is answered with its first reply.
  static std::string target;
  target = tempPath("cmd.mac");
  keyUp.prmFileName = [](const char*, char* out, int cap) -> int {
    return snprintf(out, static_cast<size_t>(cap), "%s", target.c_str()) > 0;
  };
  macroSpit(target, "old");
  // Answer 2 to the replace question refuses, so the command returns 0 and the file keeps "old".
  keyUp.ask = [](int q) { return q == 33918 ? 2 : 1; };
  nextByte = 4;
  EXPECT_EQ(macCommand(0, nullptr), 0);
  EXPECT_EQ(macroSlurp(target), "old");
  keyUp.ask = [](int) { return 1; };
  EXPECT_EQ(macCommand(0, nullptr), 1);
  EXPECT_EQ(macChanged, 0);
  EXPECT_EQ(macroSlurp(target), "e          = \"x\",f2\n\n");
  // View: the listing goes to a temporary file that is gone afterwards.
  keyUp.viewFile = [](const char* path, int, int) {
    // The listing has to be read inside the callback, while the file still exists; its path is
    // kept for the check that it has been removed.
    viewed = macroSlurp(path);
    given = path;
    return 1;
  };
  nextByte = 5;
  EXPECT_EQ(macCommand(0, nullptr), 1);
  EXPECT_EQ(viewed, "e          = \"x\",f2\n\n");
  EXPECT_NE(access(given.c_str(), F_OK), 0);
}
