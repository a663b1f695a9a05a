// The terminal input decoder: byte sequences of the xterm family, the Linux
// console and plain text into keys, characters, mouse, paste and focus; input
// cut anywhere decodes the same once the rest comes; and what the decoded
// input posts to the host queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal.h"
#include "host_fixture.h"

namespace {

// The decoder tests hand byte strings to termDecode, mostly through decodeAll, and check two
// results together: the event it fills in and the number of bytes it used, where 0 means the input
// is still incomplete. The final flag says that nothing more will come, which turns waiting into a
// decision. The pasting flag belongs to the caller and carries over from call to call. The feed
// tests work one layer up: termFeed takes a whole string, drain lets the posted messages reach the
// window, and the fixture's hostTestLog holds what arrived, so it is cleared before feeding.
const uint32_t S = HOST_MOD_SHIFT, C = HOST_MOD_CTRL, A = HOST_MOD_ALT;

// vk, mods and ch are compared only in rows of kind TERM_EV_KEY or TERM_EV_CHAR; in the other rows
// their zeros are filler.
struct KeyCase {
  const char* bytes;
  int kind;
  uint32_t vk, mods, ch;
};
// Control bytes map to letters by position: 0x1A is 26, so 'A' + 25 = 'Z' with Ctrl. In the CSI
// forms the modifier parameter is 1 plus Shift 1, Alt 2 and Ctrl 4, so "1;6D" gives 6 - 1 = 5,
// Shift and Ctrl. An octal escape takes at most three digits, so "\0330" is Escape followed by the
// character 0.
const KeyCase keyCases[] = {
    // bytes                kind          vk                   mods    ch
    {"a",                   TERM_EV_CHAR, 0,                   0,      'a'},
    {"\xC3\xA9",            TERM_EV_CHAR, 0,                   0,      0xE9},   // "é" as Windows-1252
    {"\xE2\x82\xAC",        TERM_EV_CHAR, 0,                   0,      0x80},   // "€"
    {"\xE2\x94\x80",        TERM_EV_CHAR, 0,                   0,      '?'},    // no Windows-1252 code
    {"\r",                  TERM_EV_KEY,  HOST_KEY_RETURN,     0,      13},
    {"\n",                  TERM_EV_KEY,  HOST_KEY_RETURN,     C,      10},
    {"\t",                  TERM_EV_KEY,  HOST_KEY_TAB,        0,      9},
    {"\x7F",                TERM_EV_KEY,  HOST_KEY_BACK,       0,      8},
    {"\x01",                TERM_EV_KEY,  'A',                 C,      1},
    {"\x1A",                TERM_EV_KEY,  'Z',                 C,      26},
    {"\033[Z",              TERM_EV_KEY,  HOST_KEY_TAB,        S,      9},
    {"\033OS",              TERM_EV_KEY,  HOST_KEY_F1 + 3,     0,      0},      // F4, SS3 form
    {"\033[14~",            TERM_EV_KEY,  HOST_KEY_F1 + 3,     0,      0},      // F4, VT form
    {"\033[1;2P",           TERM_EV_KEY,  HOST_KEY_F1,         S,      0},
    {"\033[15;5~",          TERM_EV_KEY,  HOST_KEY_F1 + 4,     C,      0},
    {"\033[24;3~",          TERM_EV_KEY,  HOST_KEY_F1 + 11,    A,      0},
    {"\033[[A",             TERM_EV_KEY,  HOST_KEY_F1,         0,      0},      // Linux console F1
    {"\033[A",              TERM_EV_KEY,  HOST_KEY_UP,         0,      0},
    {"\033OD",              TERM_EV_KEY,  HOST_KEY_LEFT,       0,      0},
    {"\033[1;5H",           TERM_EV_KEY,  HOST_KEY_HOME,       C,      0},
    {"\033[1;6D",           TERM_EV_KEY,  HOST_KEY_LEFT,       S | C,  0},
    {"\033[1;2A",           TERM_EV_KEY,  HOST_KEY_UP,         S,      0},
    {"\033[3~",             TERM_EV_KEY,  HOST_KEY_DELETE,     0,      0},
    {"\033[5;5~",           TERM_EV_KEY,  HOST_KEY_PGUP,       C,      0},
    {"\033[1~",             TERM_EV_KEY,  HOST_KEY_HOME,       0,      0},
    {"\033a",               TERM_EV_KEY,  'A',                 A,      'a'},    // Alt as an Escape prefix
    {"\033A",               TERM_EV_KEY,  'A',                 A | S,  'A'},
    {"\0330",               TERM_EV_KEY,  '0',                 A,      '0'},
    {"\033\x01",            TERM_EV_KEY,  'A',                 A | C,  0},
    {"\033\x7F",            TERM_EV_KEY,  HOST_KEY_BACK,       A,      8},
    {"\033\033[A",          TERM_EV_KEY,  HOST_KEY_UP,         A,      0},
    {"\033[27;5;97~",       TERM_EV_KEY,  'A',                 C,      1},      // modifyOtherKeys Ctrl+a
    {"\033[I",              TERM_EV_FOCUS, 0,                  0,      0},
    {"\033[200~",           TERM_EV_PASTE_BEGIN, 0,            0,      0},
    {"\033[?1;2c",          TERM_EV_IGNORED, 0,                0,      0},      // a device answer
};

// Makes a single termDecode call, so it returns only the first event in bytes, and used tells
// where the next one would start. The pasting flag starts at 0 on each call and is lost
// afterwards, so a paste that spans several events can't be followed through this helper.
TermEvent decodeAll(const std::string& bytes, size_t* used, int final = 1) {
  TermEvent ev;
  int pasting = 0;
  *used = termDecode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), final, &pasting, &ev);
  return ev;
}

}  // namespace

TEST(TermDecode, KeysAndCharactersOfTheXtermFamily) {
  for (const KeyCase& k : keyCases) {
    std::string b = k.bytes;
    if (b.empty()) b.push_back('\0');
    size_t used = 0;
    TermEvent ev = decodeAll(b, &used);
    // Adding 1 skips the first byte, which keeps a raw Escape out of the failure text.
    EXPECT_EQ(used, b.size()) << k.bytes + 1;
    EXPECT_EQ(ev.kind, k.kind) << k.bytes + 1;
    if (k.kind != TERM_EV_KEY && k.kind != TERM_EV_CHAR) continue;
    EXPECT_EQ(ev.vk, k.vk) << k.bytes + 1;
    EXPECT_EQ(ev.mods, k.mods) << k.bytes + 1;
    EXPECT_EQ(ev.ch, k.ch) << k.bytes + 1;
  }
}

TEST(TermDecode, InputCutAnywhereWaitsForItsRest) {
  // Every proper prefix of a sequence is incomplete while more may come;
  // the whole sequence then decodes as one event.
  const char* seqs[] = {"\033[1;5H", "\033[<0;12;5M", "\xC3\xA9", "\033[[A", "\033[M !!", "\033OS", "\033\033[A"};
  // Some prefixes look finished but are not: the second '[' of the Linux console form must not end
  // the sequence, and the old mouse form needs three more bytes after its 'M'.
  for (const char* s : seqs) {
    std::string all = s;
    for (size_t cut = 1; cut < all.size(); ++cut) {
      size_t used = 99;
      decodeAll(all.substr(0, cut), &used, 0);
      EXPECT_EQ(used, 0u) << "prefix " << cut << " of " << all.c_str() + 1;
    }
    size_t used = 0;
    // With final still 0, a whole sequence has to decode at once instead of waiting for a byte
    // that may never come.
    TermEvent ev = decodeAll(all, &used, 0);
    EXPECT_EQ(used, all.size()) << all.c_str() + 1;
    EXPECT_NE(ev.kind, TERM_EV_IGNORED) << all.c_str() + 1;
  }
}

TEST(TermDecode, LoneEscapeIsTheEscapeKeyOnlyWhenNothingFollows) {
  size_t used = 9;
  decodeAll("\033", &used, 0);
  EXPECT_EQ(used, 0u);
  TermEvent ev = decodeAll("\033", &used, 1);
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(ev.kind, TERM_EV_KEY);
  EXPECT_EQ(ev.vk, HOST_KEY_ESCAPE);
  EXPECT_EQ(ev.ch, 27u);
  // A sequence cut for good leaves the decoder with nothing stuck.
  ev = decodeAll("\033[1;5", &used, 1);
  EXPECT_EQ(used, 5u);
  EXPECT_EQ(ev.kind, TERM_EV_IGNORED);
}

// The long sequence has 2 + 200 + 1 = 203 bytes and is fed with final 0, so the decoder has to
// give up on it by itself. Each round must use at least one byte, and the limit of 300 rounds
// leaves room even for one byte at a time.
TEST(TermDecode, OverlongOrBrokenSequencesAreDroppedNotKept) {
  std::string longSeq = "\033[" + std::string(200, '1') + "H";
  size_t at = 0, rounds = 0;
  while (at < longSeq.size() && rounds++ < 300) {
    size_t used = 0;
    decodeAll(longSeq.substr(at), &used, 0);
    ASSERT_GT(used, 0u);
    at += used;
  }
  EXPECT_EQ(at, longSeq.size());
  size_t used = 0;
  TermEvent ev = decodeAll("\xC3(", &used, 0);   // a broken UTF-8 pair
  // Only the lead byte is used up, so the '(' stays in the input for the next call.
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(ev.ch, static_cast<uint32_t>('?'));
}

TEST(TermDecode, MouseReportsInSgrAndOldForm) {
  // The reports carry the column before the row, while the fields here put the row first.
  struct MouseCase {
    const char* bytes;
    int button, action, row, col;
    uint32_t mods;
  };
  // In the SGR form the first number holds the button plus 4 for Shift, 16 for Ctrl and 32 for
  // motion, so 20 is the left button with both modifiers; 'M' ends a press and 'm' a release. The
  // old form adds 32 to each value: a space is button 0, '!' is position 1, and '#' is 3, a
  // release that doesn't name its button. One byte therefore reaches only 255 - 32 = 223.
  const MouseCase cases[] = {
      {"\033[<0;12;5M",   TERM_MOUSE_LEFT,       TERM_MOUSE_PRESS,   5, 12, 0},
      {"\033[<0;12;5m",   TERM_MOUSE_LEFT,       TERM_MOUSE_RELEASE, 5, 12, 0},
      {"\033[<2;300;90M", TERM_MOUSE_RIGHT,      TERM_MOUSE_PRESS,   90, 300, 0},   // past the old form's 223
      {"\033[<20;1;1M",   TERM_MOUSE_LEFT,       TERM_MOUSE_PRESS,   1, 1, S | C},
      {"\033[<32;7;3M",   TERM_MOUSE_LEFT,       TERM_MOUSE_MOVE,    3, 7, 0},
      {"\033[<64;7;3M",   TERM_MOUSE_WHEEL_UP,   TERM_MOUSE_PRESS,   3, 7, 0},
      {"\033[<65;7;3M",   TERM_MOUSE_WHEEL_DOWN, TERM_MOUSE_PRESS,   3, 7, 0},
      {"\033[M !!",       TERM_MOUSE_LEFT,       TERM_MOUSE_PRESS,   1, 1, 0},
      {"\033[M#!!",       TERM_MOUSE_NONE,       TERM_MOUSE_RELEASE, 1, 1, 0},
  };
  for (const MouseCase& m : cases) {
    size_t used = 0;
    TermEvent ev = decodeAll(m.bytes, &used);
    EXPECT_EQ(used, strlen(m.bytes)) << m.bytes + 1;
    ASSERT_EQ(ev.kind, TERM_EV_MOUSE) << m.bytes + 1;
    EXPECT_EQ(ev.button, m.button) << m.bytes + 1;
    EXPECT_EQ(ev.action, m.action) << m.bytes + 1;
    EXPECT_EQ(ev.row, m.row) << m.bytes + 1;
    EXPECT_EQ(ev.col, m.col) << m.bytes + 1;
    EXPECT_EQ(ev.mods, m.mods) << m.bytes + 1;
  }
}

TEST(TermDecode, PastedTextIsTextUntilThePasteEnd) {
  std::string in = "\033[200~a\033[A\r\xC3\xA9\033[201~b";
  // This must outlive the loop: the begin marker in one call decides how later calls read the same
  // bytes.
  int pasting = 0;
  std::vector<TermEvent> got;
  size_t at = 0;
  while (at < in.size()) {
    TermEvent ev;
    size_t used = termDecode(reinterpret_cast<const uint8_t*>(in.data()) + at, in.size() - at, 1, &pasting, &ev);
    ASSERT_GT(used, 0u);
    got.push_back(ev);
    at += used;
  }
  // Inside the paste an arrow's bytes are characters, not a key.
  std::vector<uint32_t> chars;
  for (const TermEvent& e : got)
    if (e.kind == TERM_EV_CHAR) chars.push_back(e.ch);
  EXPECT_EQ(got.front().kind, TERM_EV_PASTE_BEGIN);
  // The final 'b' follows the end marker, so it shows that decoding goes on after the paste.
  EXPECT_EQ(chars, (std::vector<uint32_t>{'a', 27, '[', 'A', 13, 0xE9, 'b'}));
  // One character comes after the end marker, which makes the marker the second event from the
  // end.
  EXPECT_EQ(got[got.size() - 2].kind, TERM_EV_PASTE_END);
  EXPECT_EQ(pasting, 0);
}

// What decoded input posts: the same messages the other backends make.
using TermFeedTest = HostTest;

TEST_F(TermFeedTest, KeysPasteAndMouseBecomeHostMessages) {
  HostWnd w = top(640, 400);
  drain();
  hostTestLog.clear();
  termInputReset();
  std::string in = "\033[1;5H\033a\033[200~x\r\ny\033[201~\033[<0;3;2M\033[<0;3;2m\033[<64;3;2M";
  size_t used = termFeed(reinterpret_cast<const uint8_t*>(in.data()), in.size(), 1);
  EXPECT_EQ(used, in.size());
  drain();
  std::vector<RecordedMsg> got;
  for (const RecordedMsg& m : hostTestLog)
    if (m.wnd == w && m.msg != HOST_MSG_PAINT && m.msg != HOST_MSG_ERASEBKGND) got.push_back(m);
  struct Want {
    uint32_t msg;
    uint64_t wparam;
  };
  // Ctrl+Home has no character and so gives only down and up, while Alt+a gets a SYSCHAR between
  // them. Pasted text arrives as bare CHAR messages without key messages, its CR LF pair becomes a
  // single 13, and the paste markers post nothing. A wheel step has no release and carries 120 in
  // the upper half of wparam.
  const Want want[] = {
      {HOST_MSG_KEYDOWN, HOST_KEY_HOME}, {HOST_MSG_KEYUP, HOST_KEY_HOME},
      {HOST_MSG_SYSKEYDOWN, 'A'},        {HOST_MSG_SYSCHAR, 'a'},        {HOST_MSG_SYSKEYUP, 'A'},
      {HOST_MSG_CHAR, 'x'},              {HOST_MSG_CHAR, 13},            {HOST_MSG_CHAR, 'y'},
      {HOST_MSG_LBUTTONDOWN, HOST_MK_LBUTTON},
      {HOST_MSG_LBUTTONUP, 0},           {HOST_MSG_MOUSEWHEEL, 120u << 16},
  };
  // Stops the test on a wrong count, because the loop and the check of got[8] below index by
  // position.
  ASSERT_EQ(got.size(), sizeof want / sizeof want[0]);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].msg, want[i].msg) << i;
    EXPECT_EQ(got[i].wparam, want[i].wparam) << i;
  }
  // Cell (2, 3) is the pixel at its centre (cells of 8 x 16 without a grid).
  EXPECT_EQ(got[8].lparam, (3 * 8 - 4) | (static_cast<int64_t>(2 * 16 - 8) << 16));
}

TEST_F(TermFeedTest, SecondPressOnTheSameCellIsADoubleClick) {
  HostWnd w = top(640, 400);
  drain();
  hostTestLog.clear();
  termInputReset();
  // Three presses: two on column 3 of row 2, then one on column 9, which must count as a first
  // click again. All arrive in one feed, so no pause separates them. The last press has no
  // release, so a test that feeds input afterwards should begin with termInputReset, as these do.
  std::string in = "\033[<0;3;2M\033[<0;3;2m\033[<0;3;2M\033[<0;3;2m\033[<0;9;2M";
  termFeed(reinterpret_cast<const uint8_t*>(in.data()), in.size(), 1);
  drain();
  std::vector<uint32_t> buttons;
  // The filter is a range of message numbers, so it depends on the button messages lying between
  // these two.
  for (const RecordedMsg& m : hostTestLog)
    if (m.wnd == w && m.msg >= HOST_MSG_LBUTTONDOWN && m.msg <= HOST_MSG_MBUTTONDBLCLK) buttons.push_back(m.msg);
  EXPECT_EQ(buttons, (std::vector<uint32_t>{HOST_MSG_LBUTTONDOWN, HOST_MSG_LBUTTONUP, HOST_MSG_LBUTTONDBLCLK,
                                            HOST_MSG_LBUTTONUP, HOST_MSG_LBUTTONDOWN}));
}
