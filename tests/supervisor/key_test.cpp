// The key reader's source chain: look-ahead, pushed-back keys, playback of
// macros and typeahead with their control codes, pasted text, prefixes, the
// break key and the final translations.
#include <string>
#include <vector>

#include "key_support.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/macro.h"
#include "supervisor/base/mtrack.h"

namespace {
// Compact text of a key list.
std::basic_string<uint8_t> compact(const std::vector<int>& keys) {
  // macKeyAppend writes into the string's own storage, which is then cut to the bytes used;
  // c_str() still supplies the ending zero that macDefine gets.
  std::basic_string<uint8_t> text(4096, 0);
  MacBuf buf{};
  buf.text = text.data();
  for (int k : keys) EXPECT_EQ(macKeyAppend(&buf, k, 4096), 1) << k;
  text.resize(buf.used);
  return text;
}

// A failed assertion here returns from define only; the calling test goes on.
void define(int key, const std::vector<int>& keys) { ASSERT_NE(macDefine(key, compact(keys).c_str()), nullptr); }

std::vector<int> calls;
int regionCalls;
// Rewriting the code to 'R' makes a region that took a key show up in the key read as well as in
// regionCalls.
int swallowAll(void*, GioEvent* ev, int) {
  ++regionCalls;
  ev->code = 'R';
  return 1;
}
}  // namespace

using KeyRead = KeyTest;

TEST_F(KeyRead, NonWaitingReadLeavesTheKeyInTheLookAhead) {
  post('a', EV_SRC_KEYBOARD, 17, 23);
  post('b');
  EXPECT_EQ(keyPeek(), 'a');
  EXPECT_EQ(keyPeek(), 'a');  // still pending
  EXPECT_EQ(keyGet(), 'a');
  EXPECT_EQ(keyEvent.code, 'a');
  EXPECT_EQ(keyEvent.x, 17);
  EXPECT_EQ(keyEvent.y, 23);
  EXPECT_EQ(keyLast, 'a');
  EXPECT_EQ(keyGet(), 'b');
  // Zero, not the 17 of the first key: keyEvent follows the key just delivered.
  EXPECT_EQ(keyEvent.x, 0);
  EXPECT_EQ(keyPeek(), KEY_NONE);
}

TEST_F(KeyRead, PushedBackKeyComesFirstAndBypassesMacrosRegionsAndHelp) {
  define('q', {'z', 'z'});
  ASSERT_EQ(mtrackAddCells(swallowAll, nullptr, 15, 1, 1, 80, 25), 1);
  int helpRuns = 0;
  static int* runs = &helpRuns;
  keyUp.help = [] { return ++*runs, 1; };
  keyHelpAvailable = 1;
  post('b');
  EXPECT_EQ(keyPeek(), 'b');  // in the look-ahead
  // 'q' is pushed back while 'b' already sits in the look-ahead. It must come out first, and as
  // itself rather than as the "zz" of its macro; 'b' follows once the pushed-back keys are used
  // up.
  keyUnget('q');
  EXPECT_EQ(keyPushedBack(), 'q');
  EXPECT_EQ(keyGet(), 'q');
  keyUnget(KEY_F1);
  EXPECT_EQ(keyGet(), KEY_F1);
  keyUnget(0xF200);
  EXPECT_EQ(keyGet(), 0xF200);
  EXPECT_EQ(regionCalls, 0);
  EXPECT_EQ(helpRuns, 0);
  EXPECT_EQ(keyGet(), 'b');
  regionCalls = 0;
}

TEST_F(KeyRead, PointerAndControlTranslations) {
  // Right button down becomes the configured code (Escape with a mouse);
  // right button up is dropped; Enter typed as CR becomes 749; 747 becomes
  // 769, which only a macro gives meaning to.
  define(KEY_TRANSLATED, {'t'});
  post(0xD002, EV_SRC_POINTER);
  post(0xD006, EV_SRC_POINTER);
  post(13);
  post(0xD050, EV_SRC_POINTER);
  post(747);
  // Five posts give four keys: 0xD006 vanishes, 0xD050 arrives as 0xF220, and 747 ends as the 't'
  // of the macro.
  EXPECT_EQ(read(4), (std::vector<int>{KEY_ESCAPE, KEY_ENTER, 0xF220, 't'}));
  EXPECT_EQ(keyOrigin, 2);  // the last key came from the macro
  // Replaces the code that a right-button press is turned into, so the same 0xD002 that gave
  // Escape above now gives 0xF202.
  keyEventInfo(15, 1, 0xF202);  // no mouse: the key stays itself
  post(0xD002, EV_SRC_POINTER);
  EXPECT_EQ(keyGet(), 0xF202);
  EXPECT_EQ(keyOrigin, 4);
}

TEST_F(KeyRead, StuffingTakesAtMostTwentyBytes) {
  const char* twenty = "abcdefghijklmnopqrs";  // 19 characters and the zero
  // The limit counts the ending zero: 19 characters and the zero make 20 and fit, while 21 bytes
  // are refused whole, with nothing queued.
  EXPECT_EQ(keyStuff("abcdefghijklmnopqrst", 21), nullptr);
  EXPECT_EQ(keyPlayList, nullptr);
  ASSERT_NE(keyStuffText(twenty), nullptr);
  std::vector<int> want(twenty, twenty + 19);
  EXPECT_EQ(read(19), want);
  post('z');
  EXPECT_EQ(keyGet(), 'z');
}

TEST_F(KeyRead, PrefixKeysDeliverTheNextKeyAsItIs) {
  define('m', {'x', 'y'});
  post(KEY_PREFIX_LITERAL);
  post('m');
  post(KEY_PREFIX_RAW);
  post(13);
  post('m');
  // The prefixes are not delivered themselves, so five posts before the last 'm' come down to 'm'
  // and 13: the first is not expanded, the second not turned into Enter. A prefix covers one key,
  // so the last 'm' expands to 'x', 'y'.
  EXPECT_EQ(read(4), (std::vector<int>{'m', 13, 'x', 'y'}));
}

TEST_F(KeyRead, MacroExpandsAndARecursiveMacroDropsPlayback) {
  define('a', {'b', 'c'});
  define('r', {0xF00C, 'r', 'x'});  // expansion back on, then itself
  post('a');
  post('r');
  post('z');
  // 'a' expands normally. 'r' switches expansion on and then meets itself while still playing,
  // which drops the playback: its 'x' never arrives and reading goes on with the typed 'z'.
  EXPECT_EQ(read(3), (std::vector<int>{'b', 'c', 'z'}));
  EXPECT_EQ(*keyIndicatorError & 1, 1);
  EXPECT_EQ(keyPlayList, nullptr);
  *keyIndicatorError = 0;
}

TEST_F(KeyRead, UndefiningAPlayingMacroEmptiesThePlaybackList) {
  define('a', {'b', 'c', 'd'});
  ASSERT_NE(keyStuffText("uv"), nullptr);
  post('a');
  post('z');
  EXPECT_EQ(keyGet(), 'u');
  EXPECT_EQ(keyGet(), 'v');
  EXPECT_EQ(keyGet(), 'b');
  // 'c' and 'd' are still unplayed here. They go with the macro, so the next key is the typed 'z'.
  macUndefine('a');
  EXPECT_EQ(keyPlayList, nullptr);
  EXPECT_EQ(keyGet(), 'z');
}

TEST_F(KeyRead, UndefinedMacroOnlyKeyBeepsAndIsDropped) {
  static int beeps;
  beeps = 0;
  keyUp.beep = [](int) { ++beeps; };
  post(800);
  post('k');
  // One read passes over the undefined 800, with a beep, and returns the key behind it.
  EXPECT_EQ(keyGet(), 'k');
  EXPECT_EQ(beeps, 1);
}

TEST_F(KeyRead, PlaybackControlCodes) {
  struct Case {
    const char* what;
    std::vector<int> text;
    std::vector<int> ring;
    std::vector<int> want;
  };
  // The text plays as a macro while the ring keys wait behind it. "skip to" discards 'a', 'b' and
  // the matching 'q' (the 'Q' matches in either case), leaving 'c'; "pass to" delivers keys up to
  // and including 'b' before its own 'x'. In "expansion on" the first 'm' gives '1', '2', and
  // after 0xF00D the second stays 'm'.
  const Case cases[] = {
      {"repeat", {0xF002, 3, 'x', 'y'}, {'z'}, {'x', 'x', 'x', 'y', 'z'}},
      {"skip to", {0xF003, 'Q'}, {'a', 'b', 'q', 'c'}, {'c'}},
      {"pass to", {0xF005, 'b', 'x'}, {'a', 'b', 'c'}, {'a', 'b', 'x', 'c'}},
      {"skip one", {0xF006, 'x'}, {'a', 'b'}, {'x', 'b'}},
      {"pass one", {0xF004, 'x'}, {'a', 'b'}, {'a', 'x', 'b'}},
      {"comment", {0xF001, 'p', 'q', 0xF001, 'x'}, {'z'}, {'x', 'z'}},
      {"key expanded", {0xF00A, 'm'}, {'z'}, {'1', '2', 'z'}},
      {"key literal", {0xF00B, 'm'}, {'z'}, {'m', 'z'}},
      {"expansion on", {0xF00C, 'm', 0xF00D, 'm'}, {'z'}, {'1', '2', 'm', 'z'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one fixture, so playback, queued events and macros of the last case must go
    // before the next starts.
    keyReset();
    evClear();
    macUndefineAll();
    define('m', {'1', '2'});
    define(900, c.text);
    post(900);
    for (int k : c.ring) post(k);
    EXPECT_EQ(read(static_cast<int>(c.want.size())), c.want);
  }
}

TEST_F(KeyRead, PlaybackDelayPausesAfterEachKey) {
  static std::vector<int> naps;
  naps.clear();
  keyUp.nap = [](int ms) { naps.push_back(ms); };
  define(900, {0xF007, 5, 'a', 'b', 0xF008, 'c'});
  post(900);
  EXPECT_EQ(read(3), (std::vector<int>{'a', 'b', 'c'}));
  // The argument 5 becomes naps of 50 ms. They follow 'a' and 'b'; 0xF008 ends the delay before
  // 'c', so there is no third.
  EXPECT_EQ(naps, (std::vector<int>{50, 50}));
  EXPECT_EQ(keyPlayDelay, 0);
}

TEST_F(KeyRead, LastScreenOffEntryRestoresSuppressionFromTheDisplaySetting) {
  static std::vector<int> suppress;
  keyUp.outputSuppress = [](int on) { suppress.push_back(on); };
  keyUp.displayUpdatesOn = [] { return 1; };
  struct Case {
    std::vector<int> text;
  };
  // In the first case the count falls when the playback runs out, in the second at 0xF00F. Both
  // must report the same pair: 1 on entry, then 0, since displayUpdatesOn says updates are on.
  const Case cases[] = {{{0xF00E, 'x'}}, {{0xF00E, 'x', 0xF00F, 'y'}}};  // ended by pop, by 0xF00F
  for (const Case& c : cases) {
    suppress.clear();
    define(900, c.text);
    post(900);
    post('z');
    keyGet();
    EXPECT_EQ(keyScreenOffCount, 1);
    // Reading on to the typed 'z' makes sure the macro has been played to its end.
    while (keyGet() != 'z') {}
    EXPECT_EQ(keyScreenOffCount, 0);
    EXPECT_EQ(suppress, (std::vector<int>{1, 0}));
  }
}

TEST_F(KeyRead, BreakKeyDropsPlaybackAndTypedKeysBeforeIt) {
  ASSERT_NE(keyStuffText("abc"), nullptr);
  post('x');
  post(KEY_BREAK_CHAR);
  post('q');
  // The break discards the stuffed "abc" and the 'x' typed before it, and is not delivered itself;
  // 'q' came after it and survives.
  EXPECT_EQ(keyGet(), 'q');
  EXPECT_EQ(keyPlayList, nullptr);
}

TEST_F(KeyRead, BreakWhileAProcedureRunsRequestsABreakAndGoesOn) {
  static int requests;
  requests = 0;
  keyUp.procRunning = [] { return 1; };
  keyUp.breakRequest = [] { ++requests; };
  ASSERT_NE(keyStuffText("ab"), nullptr);
  post(KEY_BREAK_CHAR);
  post('q');
  EXPECT_EQ(keyGet(), 'a');  // the procedure's own playback goes on
  // The break is noticed during the first read, although it lies in the ring behind the playback.
  // It is taken out there, so 'q' directly follows 'b'.
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(keyGet(), 'b');
  EXPECT_EQ(keyGet(), 'q');
}

TEST_F(KeyRead, PastedTextArrivesAsKeys) {
  ASSERT_EQ(keyPasteText("a\r\nb\tc\nd"), 1);
  post('z');
  // Eight characters give seven keys: CR LF together make one Enter, a lone LF makes one too, and
  // the tab becomes a space.
  EXPECT_EQ(read(7), (std::vector<int>{'a', KEY_ENTER, 'b', ' ', 'c', KEY_ENTER, 'd'}));
  EXPECT_EQ(keyGet(), 'z');
}

TEST_F(KeyRead, TakeAndFlush) {
  post('a');
  post('b');
  post('c');
  EXPECT_EQ(keyTake('b'), 1);  // removes a and b
  EXPECT_EQ(keyTake('q'), 0);
  EXPECT_EQ(keyGet(), 'c');
  post(762);
  EXPECT_EQ(keyTake(KEY_BREAK_CHAR), 1);  // falls back to 762
  macCaptureStart(1, 'k');
  post('d');
  post('e');
  // Flushing empties the ring but still hands the keys to the running capture, so the macro 'k'
  // holds 'd' and 'e'.
  keyFlush();
  EXPECT_EQ(evCount(), 0);
  macRecordEnd();
  MacroNode* m = macFind('k');
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(macKeyNext(m), 'd');
  EXPECT_EQ(macKeyNext(m), 'e');
  EXPECT_EQ(macKeyNext(m), KEY_NONE);
}

TEST_F(KeyRead, IdlePeekPollsTheTimersOnce) {
  static int polls;
  polls = 0;
  keyUp.timersExist = [] { return 1; };
  keyUp.timerPoll = [] { ++polls; };
  EXPECT_EQ(keyPeek(), KEY_NONE);
  // A peek that finds nothing polls once and returns; it does not wait for a key.
  EXPECT_EQ(polls, 1);
}

TEST_F(KeyRead, HelpKeyRunsHelpOrPassesOn) {
  static int runs;
  runs = 0;
  keyHelpAvailable = 1;
  post(KEY_F1);
  post('a');
  EXPECT_EQ(keyGet(), KEY_F1);  // no help layer: the key goes on
  keyUp.help = [] { return ++runs, 1; };
  post(KEY_F1);
  post('b');
  // The second F1 was posted behind 'a' and is used up by the help call, which returns 1, so 'b'
  // follows 'a' directly.
  EXPECT_EQ(keyGet(), 'a');
  EXPECT_EQ(keyGet(), 'b');
  EXPECT_EQ(runs, 1);
}

TEST_F(KeyRead, ProcedureKeystrokesFeedTheReader) {
  static std::basic_string<uint8_t> statement;
  static int left;
  statement = compact({'p', KEY_ENTER});
  left = 1;
  keyUp.procKeystrokes = [](const uint8_t** s, const uint8_t** e) {
    // The first call hands over the statement, the second reports that there is none. The reader
    // then goes back to the event source, where 'z' waits. The statement is static, so the
    // pointers handed out stay valid during playback.
    if (!left--) return 0;
    *s = statement.data();
    *e = statement.data() + statement.size();
    return 1;
  };
  keySource = keyProcSource;
  post('z');
  EXPECT_EQ(read(3), (std::vector<int>{'p', KEY_ENTER, 'z'}));
  EXPECT_EQ(keySource, keySourceEvents);
}

TEST_F(KeyRead, EventQueryReadsTheSavedTriggeringEvent) {
  struct Case {
    int code, item, want;
  };
  // An event is asked about one item at a time, and the rows with 0 show codes that must not
  // count: 0xF209 answers item 11 with 1, 0xF20B and 0xF204 with 0.
  const Case cases[] = {
      {0xF200, 2, 1}, {0xF200, 1, 0}, {0xF20C, 1, 1}, {0xF212, 4, 1}, {0xF206, 3, 1},
      {0xF201, 6, 1}, {0xF20D, 5, 1}, {0xF209, 11, 1}, {0xF20B, 11, 0}, {0xF204, 11, 0},
  };
  for (const Case& c : cases) {
    keyTriggerEvent = GioEvent{};
    keyTriggerEvent.code = c.code;
    EXPECT_EQ(keyEventInfo(c.item, 0, 1), c.want) << std::hex << c.code << " item " << std::dec << c.item;
  }
  // Four different numbers, so that two swapped fields would show: items 7 to 10 must give 3, 4,
  // 31 and 47.
  keyTriggerEvent = GioEvent{0xF208, 0, 31, 47, 4, 3, 0, 0, nullptr};
  EXPECT_EQ(keyEventInfo(7, 0, 1), 3);
  EXPECT_EQ(keyEventInfo(8, 0, 1), 4);
  EXPECT_EQ(keyEventInfo(9, 0, 1), 31);
  EXPECT_EQ(keyEventInfo(10, 0, 1), 47);
  // Only this bit is checked; the others may have any value.
  EXPECT_EQ(keyEventInfo(0, 0, 1) & 0x40, 0x40);
}
