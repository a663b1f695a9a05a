// The editing loop and its control keys on a headless screen: the window
// cycle, the status numbers, the shortcut texts queued for the command menu
// and read back through the key reader, the command prompt, the alignment
// question, the insert-mode and style keys; and the shipped shortcut texts,
// each of which must fit the typeahead entry and walk the command tree.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/msg.h"
#include "lang/functions/fn_env.h"
#include "core/strtab.h"
#include "platform/cells.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/keybind.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "tests/common/built_names.h"
#include "tests/common/headless_screen.h"
#include "tests/wp/wp_support.h"
#include "wp/model/cursor.h"
#include "wp/ui/dispatch.h"
#include "wp/ui/editloop.h"
#include "wp/ui/start.h"
#include "wp/edit/status.h"
#include "wp/edit/typing.h"

namespace {


// Every key the typeahead holds, read through the key reader.
std::vector<int> queuedKeys() {
  std::vector<int> out;
  while (macPlaying()) out.push_back(keyGet());
  return out;
}

class EditKeys : public WpScreenTest {
 protected:
  WpDocRec* d = nullptr;
  void SetUp() override {
    WpScreenTest::SetUp();
    const std::pair<int, const char*> texts[] = {
        {44, "Ins"}, {45, "Ovr"}, {46, "Mode "}, {47, "B"}, {48, "U"}, {49, "BU"},
        {70, "Document:"}, {188, "Sec      Pg      Ln     Col     Fnt"}, {189, "%d %d %d %d %d%s"},
        {1, "p"}, {2, "l"}, {16, "f"}, {18, "fd"}, {12, "gw"}, {7, "re"},
        {144, "JLRC"}, {1170, "Align?"}, {1171, "ruler \"%c\""}, {43, "Command:"}, {34599, "Type a command"},
    };
    for (const auto& [n, t] : texts) wpTestMessageSet(n, t);
    d = use(build("format 1: ruler=0 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
                  "pf pe fmt=1 : one<eol>\n"
                  "pf pe fmt=1 : two<eod>\n"));
    wpCtx.cx_cur.cu_line = wpTestLine(d, 1);
    wpCtx.cx_winCopy.wr_top = 2;
    wpCtx.cx_winCopy.wr_bottom = 19;
    wpCtx.cx_cur.cu_row = 2;
    wpCursorLineStart();
    wpStatusNumbersForget();
    wpInEditLoop = 1;
  }
  void TearDown() override {
    wpInEditLoop = 0;
    wpCtx.cx_wins = wpCtx.cx_win = nullptr;
    wpMenuLineFree();
    WpScreenTest::TearDown();
  }
  int press(int key) {
    keyCurrent = key;
    return wpControlKeys();
  }
};

}  // namespace

TEST_F(EditKeys, WindowCycleStepsOverUnusedNumbersAndWraps) {
  WpWinRec w[3]{};
  const int numbers[3] = {1, 3, 7};
  for (int i = 0; i < 3; ++i) {
    w[i].wr_number = static_cast<int16_t>(numbers[i]);
    w[i].wr_next = i < 2 ? &w[i + 1] : nullptr;
  }
  wpCtx.cx_wins = &w[0];
  struct Case {
    int current, key, next;
  } cases[] = {
      {2, 367, 1}, {2, 366, 3},  // window 7 current: up wraps past 50 to 1, down finds 3
      {0, 367, 3}, {0, 366, 7},  // window 1: down wraps past 1 to 7
      {1, 367, 7}, {1, 366, 1},
  };
  for (const Case& c : cases) {
    wpCtx.cx_win = &w[c.current];
    keyCurrent = c.key;
    EXPECT_EQ(wpWindowCycle(), c.next) << numbers[c.current] << " key " << c.key;
  }
  // One window: its own number either way.
  w[0].wr_next = nullptr;
  wpCtx.cx_win = &w[0];
  keyCurrent = 367;
  EXPECT_EQ(wpWindowCycle(), 1);
}

TEST_F(EditKeys, StatusNumbersLandUnderTheirLabelsAndAreWrittenOnChange) {
  WpCursor& cu = wpCtx.cx_cur;
  cu.cu_sectNum = 2;
  cu.cu_pageNum = 14;
  cu.cu_pageLine = 33;
  cu.cu_col = 12;
  cu.cu_font = 0x45;  // font 5, underlined
  wpStatusLine();     // the labels of message 188
  scrFillRow(25, scrColorRoles[ROLE_STANDARD]);
  wpStatusPosition();
  const std::string labelled = wpTestRowText(25);
  // The values the labels place and the ones this writes agree.
  wpStatusNumbers();
  const std::string row = wpTestRowText(25);
  EXPECT_EQ(row.substr(19, 4), "Sec2") << row;
  EXPECT_EQ(row.substr(22, 5), "2    ") << row;
  EXPECT_EQ(row.substr(30, 2), "14") << row;
  EXPECT_EQ(row.substr(38, 2), "33") << row;
  EXPECT_EQ(row.substr(46, 2), "12") << row;
  EXPECT_EQ(row.substr(54, 2), "5U") << row;
  EXPECT_EQ(row.substr(0, 60), labelled.substr(0, 60));

  // Unchanged values are left alone; a changed one is written over five blanks.
  scrPutString("x", scrColorRoles[ROLE_STANDARD], 25, 31);
  scrPutString("y", scrColorRoles[ROLE_STANDARD], 25, 52);
  cu.cu_col = 7;
  cu.cu_font = 3;
  wpStatusNumbers();
  const std::string after = wpTestRowText(25);
  EXPECT_EQ(after.substr(30, 2), "x4") << after;
  EXPECT_EQ(after.substr(46, 6), "7    y") << after;
  EXPECT_EQ(after.substr(54, 5), "3    ") << after;
}

TEST_F(EditKeys, ShortcutQueuesCommandKeyAndTextThenLeavesTheLoop) {
  // Three of the block rows and a later one.
  struct Case {
    int key;
    std::vector<int> keys;
    int block, noFlag;
  } cases[] = {
      {362, {300, 'f'}, 1, 0},
      {364, {300, 'f', 'd'}, 1, 1},
      {752, {300, 'p'}, 1, 0},
      {317, {300, 'l'}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    wpSel = WpSelection{};
    wpInEditLoop = 1;
    EXPECT_EQ(press(c.key), 1);
    EXPECT_EQ(wpInEditLoop, 0);
    EXPECT_EQ(wpSel.sl_noRepaint, c.block);
    EXPECT_EQ(wpSel.sl_silent, c.block);
    EXPECT_EQ(wpSel.sl_noFlag, c.noFlag);
    EXPECT_EQ(queuedKeys(), c.keys);
  }
  EXPECT_EQ(wpTestBeeps, 0);
}

TEST_F(EditKeys, TextTooLongForTheTypeaheadBeepsAndStays) {
  wpTestMessageSet(1, "0123456789abcdef");  // 3 + 16 + the zero: 20 fits
  EXPECT_EQ(press(752), 1);
  EXPECT_EQ(queuedKeys().size(), 17u);
  wpInEditLoop = 1;
  wpTestMessageSet(1, "0123456789abcdefg");  // one more does not
  EXPECT_EQ(press(752), 6);
  EXPECT_EQ(wpInEditLoop, 1);
  EXPECT_EQ(wpTestBeeps, 1);
  EXPECT_TRUE(queuedKeys().empty());
  // The window command with a two-digit number and Enter (three bytes): 14
  // characters fit.
  WpWinRec w{};
  w.wr_number = 50;
  wpCtx.cx_wins = wpCtx.cx_win = &w;
  wpTestMessageSet(12, "0123456789abcd");
  EXPECT_EQ(press(367), 1);
  const std::vector<int> got = queuedKeys();
  ASSERT_EQ(got.size(), 17u);
  EXPECT_EQ(got[14], '5');
  EXPECT_EQ(got[15], '0');
  EXPECT_EQ(got[16], WP_KEY_ENTER);
}

TEST_F(EditKeys, WindowKeysQueueTheWindowCommandWithNumberAndEnter) {
  WpWinRec w[2]{};
  w[0].wr_number = 1;
  w[1].wr_number = 3;
  w[0].wr_next = &w[1];
  wpCtx.cx_wins = &w[0];
  wpCtx.cx_win = &w[0];
  EXPECT_EQ(press(367), 1);
  EXPECT_EQ(queuedKeys(), (std::vector<int>{'g', 'w', '3', WP_KEY_ENTER}));
  wpCtx.cx_win = &w[1];
  EXPECT_EQ(press(366), 1);
  EXPECT_EQ(queuedKeys(), (std::vector<int>{'g', 'w', '1', WP_KEY_ENTER}));
  // The ruler key sets the control word and queues message 7 as it stands.
  EXPECT_EQ(press(304), 1);
  EXPECT_EQ(wpCtx.cx_ctlWord, 1);
  EXPECT_EQ(queuedKeys(), (std::vector<int>{'r', 'e'}));
}

TEST_F(EditKeys, PromptAlignmentAndLastLineMakeCommandLines) {
  // The command prompt: Insert inside it turns the shared mode round.
  uiUp.settingSet(UI_SET_INSERT, 1);
  wpTestKeys({'a', 'b', 338, 'c', WP_KEY_ENTER});
  EXPECT_EQ(press(301), 2);
  EXPECT_STREQ(cmdLineBuffer, "abc");
  EXPECT_EQ(uiUp.setting(UI_SET_INSERT), 0);
  EXPECT_NE(wpTestRowText(25).find("Ovr"), std::string::npos) << wpTestRowText(25);
  wpTestKeys({'x', WP_KEY_ESC});
  EXPECT_EQ(press(301), 6);
  EXPECT_STREQ(cmdLineBuffer, "abc");

  // The alignment question: the third letter of 144.
  wpTestKeys({'r'});
  EXPECT_EQ(press(292), 2);
  EXPECT_STREQ(cmdLineBuffer, "ruler \"R\"");
  wpTestKeys({WP_KEY_ESC});
  EXPECT_EQ(press(292), 6);
  wpInEditLoop = 0;
  wpTestKeys({WP_KEY_ESC});
  EXPECT_EQ(press(292), 1);

  std::snprintf(CmdHistory.last, sizeof CmdHistory.last, "%s", "font normal 3");
  EXPECT_EQ(press(323), 2);
  EXPECT_STREQ(cmdLineBuffer, "font normal 3");
}

TEST_F(EditKeys, ModeKeysRepeatWithoutSearchAndTheDocumentKey) {
  EXPECT_EQ(press(359), 6);
  EXPECT_EQ(uiUp.setting(UI_SET_INSERT), 0);
  EXPECT_EQ(press(358), 6);
  EXPECT_EQ(uiUp.setting(UI_SET_INSERT), 1);
  EXPECT_NE(wpTestRowText(25).find("Ins"), std::string::npos);

  // No search was made: the repeat key does nothing.
  cmdLineBuffer[0] = '\0';
  EXPECT_EQ(press(275), 6);
  EXPECT_STREQ(cmdLineBuffer, "");

  // One document: nothing to switch to, a beep.
  wpDocList = d;
  EXPECT_EQ(press(740), 6);
  EXPECT_EQ(wpTestBeeps, 1);
  EXPECT_EQ(wpCtx.cx_pickDoc, 0);
  // Two: the switch is typed for the command menu.
  WpDocRec* other = build("pf pe : x<eod>\n");
  d->dc_next = other;
  EXPECT_EQ(press(740), 1);
  EXPECT_EQ(wpCtx.cx_pickDoc, 1);
  EXPECT_FALSE(queuedKeys().empty());
  d->dc_next = nullptr;
  wpDocList = nullptr;

  // A key no one handles.
  EXPECT_EQ(press(999), 6);
}

TEST_F(EditKeys, StyleKeyWithoutThePrinterFontShowsMessageAndKeepsTheFont) {
  wpTestMessageSet(2170, "m2170");
  wpTestPrinter.fonts.clear();
  d->dc_fontDefault = 2;
  wpTestKeys({' '});
  EXPECT_EQ(press(738), 6);
  EXPECT_EQ(d->dc_fontDefault, 2);
  EXPECT_STREQ(msgLastText, "m2170");
}

// ---- the shipped texts --------------------------------------------------------------

namespace {

// The command words of the word processor's tree source: each node line's
// first item, its indentation and whether lines below it hold its children.
struct TreeLine {
  int indent;
  std::string word;
};

std::vector<TreeLine> treeLines() {
  std::ifstream in(KORVE_SOURCE_ROOT "/resources/trees/word.tree");
  std::vector<TreeLine> out;
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line[at] == '#' || line.compare(at, 5, "tree ") == 0 ||
        line.compare(at, 5, "test:") == 0)
      continue;
    size_t end = line.find(' ', at);
    out.push_back({static_cast<int>(at), line.substr(at, end == std::string::npos ? end : end - at)});
  }
  return out;
}

// Walks the letters through the tree as the command menu does (a letter takes
// the first word of the level that starts with it): "" when every letter
// found its word and none follows a command's end, else what went wrong.
std::string treeWalk(const std::vector<TreeLine>& tree, const std::string& letters) {
  size_t first = 0, end = tree.size();
  int indent = 0;
  for (char c : letters) {
    if (first >= end) return std::string("past a command's end at '") + c + "'";
    size_t found = end;
    for (size_t i = first; i < end && found == end; ++i)
      if (tree[i].indent == indent && std::tolower(static_cast<unsigned char>(tree[i].word[0])) == c) found = i;
    if (found == end) return std::string("no word for '") + c + "'";
    // Its children: the lines below it indented deeper.
    first = found + 1;
    end = first;
    while (end < tree.size() && tree[end].indent > tree[found].indent) ++end;
    indent = first < end ? tree[first].indent : 0;
  }
  return "";
}

}  // namespace

TEST(EditKeyTexts, ShippedTextsFitTheTypeaheadAndWalkTheCommandTree) {
  std::string root = KORVE_BUILD_ROOT;
  msgSetResFile((root + "/resource/kp_res.qrf").c_str());
  Overlay shared{}, word{};
  ASSERT_TRUE(ovOpen(&shared, (root + "/zqsys/korve.qif").c_str()));
  ASSERT_EQ(ovLoad(&shared, 1), 1);
  ovSetShared(&shared);
  ASSERT_GE(ovBindStringTables(&shared), 1);
  const char* name = strTabName(&strTabModuleLibs, 2);  // module 2
  ASSERT_NE(name, nullptr);
  ASSERT_TRUE(ovOpen(&word, (root + "/zqsys/" + name).c_str()));
  ASSERT_EQ(ovLoad(&word, 1), 1);
  ovSetModule(&word);

  const std::vector<TreeLine> tree = treeLines();
  ASSERT_GT(tree.size(), 20u);
  char text[WP_QUEUE_CAP];
  for (const WpCtlKey& row : wpCtlKeyTable) {
    SCOPED_TRACE(row.message);
    ASSERT_EQ(wpShortcutText(row.message, text, sizeof text), 1);
    const std::string letters = text + 3;
    EXPECT_FALSE(letters.empty());
    EXPECT_LE(std::strlen(text) + 1, static_cast<size_t>(KEY_TYPEAHEAD_ROOM));
    EXPECT_EQ(treeWalk(tree, letters), "") << letters;
  }
  // The window command with the highest number and Enter, and the ruler text.
  ASSERT_EQ(wpWindowCycleText(WP_WINDOWS_MAX, text, sizeof text), 1);
  EXPECT_LE(std::strlen(text) + 1, static_cast<size_t>(KEY_TYPEAHEAD_ROOM)) << text;
  EXPECT_LE(std::strlen(msgGetText(WP_MSG_RULER_CMD, nullptr)) + 1, static_cast<size_t>(KEY_TYPEAHEAD_ROOM));
  // The alignment letters answer the question's letters.
  EXPECT_STREQ(msgGetText(WP_MSG_ALIGN_REPLIES, nullptr), "JLRC");

  ovSetModule(nullptr);
  ovSetShared(nullptr);
  ovFree(&word);
  ovFree(&shared);
  for (const StrTabSlot& s : strTabSlots) *s.table = StrTable{};
  msgReset();
}

// The key reader reads the command key's page bytes as key 300 and drops back
// to plain characters after it.
TEST(EditKeyTexts, QueuedCommandKeyReadsAsKey300) {
  keyReset();
  ASSERT_NE(keyStuffText("\xFC,\xFB" "ab"), nullptr);
  EXPECT_EQ(queuedKeys(), (std::vector<int>{300, 'a', 'b'}));
  keyReset();
}

// A key code in a command text: 251 and the code below 256, else 255, the low
// byte and the high byte; the key reader takes each back as the one key. A
// code that does not fit, or that the zero-ended text cannot hold, is refused
// and the text stays as it was.
TEST(EditKeyTexts, KeyCodesAreWrittenInTheCommandTextForm) {
  struct Case {
    int key;
    std::vector<uint8_t> bytes;  // after "ab"; empty: refused
  } cases[] = {
      {65, {251, 65}},
      {300, {255, 44, 1}},
      {749, {255, 237, 2}},
      {255, {251, 255}},
      {0x1FF, {255, 0xFF, 1}},
      {512, {}},      // low byte 0
      {0xF200, {}},   // low byte 0
      {0, {}},
      {0x10000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    uint8_t text[16] = {'a', 'b', 0};
    EXPECT_EQ(wpKeyCodeAppend(text, sizeof text, c.key), c.bytes.empty() ? 0 : 1);
    std::vector<uint8_t> want = {'a', 'b'};
    want.insert(want.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(std::vector<uint8_t>(text, text + std::strlen(reinterpret_cast<char*>(text))), want);
    if (c.bytes.empty()) continue;
    keyReset();
    ASSERT_NE(keyStuffText(reinterpret_cast<char*>(text)), nullptr);
    EXPECT_EQ(queuedKeys(), (std::vector<int>{'a', 'b', c.key}));
    keyReset();
  }
  // The room: "ab", three bytes and the zero need six.
  uint8_t text[6] = {'a', 'b', 0};
  EXPECT_EQ(wpKeyCodeAppend(text, 5, 300), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "ab");
  EXPECT_EQ(wpKeyCodeAppend(text, 6, 300), 1);
  EXPECT_EQ(wpKeyCodeAppend(text, 6, 'c'), 0);
}

// ---- the loop -------------------------------------------------------------------------

namespace {


class EditLoop : public EditKeys {
 protected:
  WpCursor& cu = wpCtx.cx_cur;
  int (*savedHook)() = wpControlKeysHook;
  void SetUp() override {
    EditKeys::SetUp();
    wpInEditLoop = 0;
    wpTestWindow(2, 19);
    uiUp.settingSet(UI_SET_INSERT, 1);
    wpControlKeysHook = wpControlKeys;
  }
  void TearDown() override {
    uiUp.settingSet(UI_SET_INSERT, 1);
    keyBindFreeAll();
    keyBindUpcallsReset();
    calcFnEnvReset();
    wpControlKeysHook = savedHook;
    wpTabPending = 0;
    wpTypedToken = 0;
    EditKeys::TearDown();
  }
  // A document of one line of the text (cells wide at the fixed font), the
  // cursor on its code at.
  void doc(const std::string& text, int align = 1, const std::string& ruler = "1@1440", int at = 0) {
    const int right = 40 * C;
    d = use(build("format 1: ruler=1 indent=0 right=" + std::to_string(right) + " left=0 pitch=10 align=" +
                  std::to_string(align) + " spacing=2\nruler 1: " + ruler + "\nhead : <page 1 1 4 1 1>\n" +
                  "pf pe fmt=1 right=" + std::to_string(right) + " : " + text + "\n"));
    wpTestFixedFont(d, C);
    wpDocList = d;
    cu.cu_fmtIndex = 0;  // the format is loaded afresh
    cu.cu_line = wpTestLine(d, 1);
    cu.cu_row = 2;
    wpCursorLineStart();
    for (int guard = 0; at && *cu.cu_pos != at && guard < 200; ++guard) wpCursorNextChar();
  }
  // The line's codes without the filler that deletions leave for the reformat.
  std::string codes() {
    std::string s = wpTestDumpCodes(d, wpTestLine(d, 1));
    for (size_t at = s.find("<fill>"); at != std::string::npos; at = s.find("<fill>")) s.erase(at, 6);
    return s;
  }
  // Runs the loop over the keys; Escape ends it unless the keys end it first.
  int run(std::initializer_list<int> codes) {
    for (int code : codes) wpTestKeys({code});
    wpTestKeys({WP_KEY_ESC});
    const int result = wpEditLoop();
    wpTestKeysRemove();  // an Escape the loop left unread goes
    wpTestKeysInstall();
    return result;
  }
};

int procRuns;
int procFound(const char*, int* type) {
  *type = 1;
  return 1;
}
void procRan(int, int) { ++procRuns; }

}  // namespace

TEST_F(EditLoop, EscapeAndCommandKeyLeaveForCommandModeWithTheAbortWordCleared) {
  doc("ab<eod>");
  for (int key : {int{WP_KEY_ESC}, int{WP_KEY_COMMANDS}}) {
    SCOPED_TRACE(key);
    wpCtx.cx_abort = 1;  // left from a stopped command: cleared on entry
    const uint16_t state = wpCtx.cx_state;
    wpTestKeys({key});
    EXPECT_EQ(wpEditLoop(), 3);
    EXPECT_EQ(wpInEditLoop, 0);
    EXPECT_EQ(wpCtx.cx_abort, 0);
    EXPECT_EQ(wpCtx.cx_state, state);
  }
  // A key typed before Escape went in: the loop ran on with the word cleared.
  EXPECT_EQ(run({'x'}), 3);
  EXPECT_EQ(codes(), "xab<eod>");
  EXPECT_EQ(d->dc_changed, 3);
}

TEST_F(EditLoop, BoundKeyProcedureAndMenuKeysEndTheLoop) {
  doc("ab<eod>");
  keyBindUp.procFind = procFound;
  keyBindUp.procRun = procRan;
  procRuns = 0;
  ASSERT_EQ(keyBindDefine("myproc", 'q'), 1);
  EXPECT_EQ(run({'q'}), 6);
  EXPECT_EQ(procRuns, 1);
  EXPECT_EQ(codes(), "ab<eod>");
  EXPECT_EQ(wpInEditLoop, 0);
  // A shortcut: the command menu's text is queued, result 1.
  EXPECT_EQ(run({752}), 1);
  EXPECT_EQ(queuedKeys(), (std::vector<int>{300, 'p'}));
  // The insert key is the menu router's: 6, the mode turned round.
  EXPECT_EQ(run({338}), 6);
  EXPECT_EQ(uiUp.setting(UI_SET_INSERT), 0);
}

TEST_F(EditLoop, KeysStoreTheirCodes) {
  struct Case {
    int key;
    const char* after;
  } cases[] = {
      {233, "<lit 233>b<eod>"},  // a letter of the upper half, not a soft hyphen
      {WP_KEY_SPACE, "<blank>b<eod>"},
      {WP_KEY_PLAIN_SPACE, " b<eod>"},
      {WP_KEY_FIELD_OPEN, "<fopen>b<eod>"},
      {WP_KEY_FIELD_CLOSE, "<fclose>b<eod>"},
      {WP_KEY_SOFT_HYPHEN, "<shy>b<eod>"},
      {'Z', "Zb<eod>"},
      {WP_KEY_NOTHING, "b<eod>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    doc("b<eod>");
    EXPECT_EQ(run({c.key}), 3);
    EXPECT_EQ(codes(), c.after);
  }
  // Transpose with one character before the cursor: nothing changes.
  doc("b<eod>");
  EXPECT_EQ(run({WP_KEY_TRANSPOSE}), 3);
  EXPECT_EQ(codes(), "b<eod>");
}

// Ctrl+R types what the result key holds (the compute command's answer);
// with nothing on the key it types nothing. Ctrl+K still closes a field.
TEST_F(EditLoop, TheResultKeyTypesTheAnswer) {
  doc("b<eod>");
  EXPECT_EQ(run({WP_KEY_TYPE_RESULT}), 3);
  EXPECT_EQ(codes(), "b<eod>");
  static uint8_t room[2048 + 16];
  MacBuf buf{};
  buf.text = room;
  for (char c : std::string("42")) ASSERT_TRUE(macKeyAppend(&buf, c, 2048));
  ASSERT_NE(macDefine(KEY_TRANSLATED, room), nullptr);
  doc("b<eod>");
  EXPECT_EQ(run({WP_KEY_TYPE_RESULT}), 3);
  EXPECT_EQ(codes(), "42b<eod>");
  doc("b<eod>");
  EXPECT_EQ(run({WP_KEY_FIELD_CLOSE}), 3);
  EXPECT_EQ(codes(), "<fclose>b<eod>");
  macUndefineAll();
}

TEST_F(EditLoop, DeleteAndBackspace) {
  doc("abc<eod>", 1, "1@1440", 'b');
  EXPECT_EQ(run({WP_KEY_DEL}), 3);
  EXPECT_EQ(codes(), "ac<eod>");
  EXPECT_EQ(*cu.cu_pos, 'c');
  EXPECT_EQ(run({WP_KEY_BACKSPACE}), 3);
  EXPECT_EQ(codes(), "c<eod>");
  // At the first code Backspace does nothing.
  EXPECT_EQ(run({WP_KEY_BACKSPACE}), 3);
  EXPECT_EQ(codes(), "c<eod>");
  // Over a soft hyphen that hyphenation turned into 244: back to 233, kept.
  doc("ab<shyin>cd<eod>", 1, "1@1440", 'c');
  EXPECT_EQ(run({WP_KEY_BACKSPACE}), 3);
  EXPECT_EQ(codes(), "ab<shy>cd<eod>");
}

TEST_F(EditLoop, TabsByModeAlignmentAndStops) {
  wpTestMessageSet(WP_MSG_TAB_CENTRED, "m2000");
  wpTestMessageSet(WP_MSG_TAB_RIGHT, "m2001");
  // Insert mode: a tab code.
  doc("ab<eod>", 1, "1@1440", 'b');
  EXPECT_EQ(run({WP_KEY_TAB}), 3);
  EXPECT_EQ(codes(), "a<tab>b<eod>");
  // On right-aligned and centred lines Tab and the indent tab type nothing.
  struct Case {
    int align, key;
    const char* shown;
  } refused[] = {{2, WP_KEY_TAB, "m2001"}, {3, WP_KEY_TAB, "m2000"}, {2, WP_KEY_INDENT_TAB, "m2001"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.key);
    doc("ab<eod>", c.align, "1@1440", 'b');
    EXPECT_EQ(run({c.key}), 3);
    EXPECT_EQ(codes(), "ab<eod>");
    EXPECT_STREQ(msgLastText, c.shown);
  }
  // The indent tab with a stop ahead, and with none (a beep).
  doc("ab<eod>", 1, "1@1440", 'b');
  EXPECT_EQ(run({WP_KEY_INDENT_TAB}), 3);
  EXPECT_EQ(codes(), "a<itab>b<eod>");
  EXPECT_NE(wpTestLine(d, 1)->ln_flags & LN_HAS_INDENTTAB, 0);
  doc("abcdefghijklmn<eod>", 1, "1@1440", 'm');
  wpTestBeeps = 0;
  EXPECT_EQ(run({WP_KEY_INDENT_TAB}), 3);
  EXPECT_EQ(codes(), "abcdefghijklmn<eod>");
  EXPECT_EQ(wpTestBeeps, 1);

  // Typeover: on to the stop without typing; past the last stop nowhere.
  uiUp.settingSet(UI_SET_INSERT, 0);
  const char* text = "abcdefghijklmnopqrstuvwxy<eod>";
  doc(text, 1, "1@1440 1@2880", 'b');
  EXPECT_EQ(run({WP_KEY_TAB}), 3);
  EXPECT_EQ(*cu.cu_pos, 'k');  // ten cells in
  EXPECT_EQ(run({WP_KEY_TAB}), 3);
  EXPECT_EQ(*cu.cu_pos, 'u');
  EXPECT_EQ(run({WP_KEY_TAB}), 3);  // the last stop: the cursor stays
  EXPECT_EQ(*cu.cu_pos, 'u');
  EXPECT_EQ(codes(), text);
  // A short line ends the way at its end.
  doc("abc<eod>", 1, "1@1440", 'b');
  EXPECT_EQ(run({WP_KEY_TAB}), 3);
  EXPECT_EQ(*cu.cu_pos, TK_EOD);
}

TEST_F(EditLoop, DateKeyTypesAtMostEightyCharacters) {
  calcFnHooks.clock = [](CalcDateTime* out) { *out = CalcDateTime{2026, 9, 3, 0, 0, 0, 0}; };
  std::snprintf(calcFnPrefs.datePattern[1], sizeof calcFnPrefs.datePattern[1], "%s", "dd.mm.yyyy");
  doc("<eod>");
  EXPECT_EQ(run({WP_KEY_DATE}), 3);
  EXPECT_EQ(codes(), "03.09.2026<eod>");
  // Twelve month names: 108 characters made, 80 typed.
  std::snprintf(calcFnPrefs.datePattern[1], sizeof calcFnPrefs.datePattern[1], "%s",
                "monthmonthmonthmonthmonthmonthmonthmonthmonthmonthmonthmonth");
  doc("<eod>");
  EXPECT_EQ(run({WP_KEY_DATE}), 3);
  std::string names;
  for (int i = 0; i < 12; ++i) names += "September";
  EXPECT_EQ(wpTestBytes(wpTestLine(d, 1)), names.substr(0, 80) + "\xef");
}

TEST_F(EditLoop, LineEndsHyphenLooksBackPastCodesThatTakeNoRoom) {
  struct Case {
    const char* text;
    int answer;
  } cases[] = {
      {"ab<hyphen><eol>", 1},         {"ab<shy><eol>", 1},     {"ab<shy><font 1><eol>", 1},
      {"ab<shy><blank><eol>", 0},     {"ab<eol>", 0},          {"ab<shy><lit 45><eol>", 0},
      {"<font 1><eol>", 0},           {"<eol>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    doc(c.text);
    wpCursorLineEnd();
    EXPECT_EQ(wpLineEndsHyphen(), c.answer);
    EXPECT_EQ(*cu.cu_pos, TK_EOL);
  }
}
