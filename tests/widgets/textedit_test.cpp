// The text editor: what comes back to the caller, the editing and moving
// keys, the key hook's answers, the window (frame, title, help line,
// scrolling), the buffer limit, leaving with changes and a file shown for
// reading. Keys are fed before the editor runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "../supervisor/btn_fixture.h"
#include "core/mem.h"
#include "core/timer.h"
#include "platform/scr.h"
#include "supervisor/base/help.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "core/file.h"
#include "platform/clipboard.h"
#include "supervisor/keys/macro.h"
#include "supervisor/loop/shutdown.h"
#include "supervisor/base/state.h"
#include "tests/common/keys.h"
#include "widgets/edint.h"
#include "widgets/syspref.h"
#include "widgets/textedit.h"
#include "widgets/editfield.h"
#include "tests/common/need_tool.h"

namespace {
enum : int {
  ALT_C = 302, ALT_D = 288, ALT_I = 279, ALT_W = 273, ALT_P = 281, ALT_G = 290,
};

// A 10-row, 40-column window from row 2 over the text.
EdParams editorParams(const char* text) {
  EdParams p{};
  p.ed_row = 2;
  p.ed_col = 1;
  p.ed_row2 = 11;
  p.ed_col2 = 40;
  p.ed_attr = 0x07;
  p.ed_maxlen = 255;
  p.ed_text = text;
  return p;
}

class TextEdit : public BtnScreen {
 protected:
  void SetUp() override {
    BtnScreen::SetUp();
    sysPrefEdTabExpand = 1;
    sysPrefEdTabWidth = 5;
    sysPrefEdScrollMinimal = 0;
    uiUp.settingSet(UI_SET_INSERT, 1);
  }
  void TearDown() override {
    sysPrefEdTabExpand = 1;
    sysPrefEdTabWidth = 5;
    sysPrefEdScrollMinimal = 0;
    SysSettings[SET_EOF_MARK] = eofWas;
    edUpcallsReset();
    edCmdReset();
    BtnScreen::TearDown();
  }
  int eofWas = SysSettings[SET_EOF_MARK];
  // Keys go in ahead of the run; they survive the error tone's flush.
  static void keys(const std::vector<int>& ks) {
    for (int k : ks) feed(k);
  }
  static void type(const char* text) {
    for (const char* p = text; *p; ++p) feed(static_cast<unsigned char>(*p));
  }
  static EdParams params(const char* text) { return editorParams(text); }
  // Runs the editor; "<null>" when it gave nothing back.
  static std::string run(EdParams p) {
    char* r = edEdit(&p);
    std::string s = r ? r : "<null>";
    memFree(&r);
    return s;
  }
};

// F1 shows help on the word with the help system's two nesting counters
// raised: timers wait, and F1 inside the viewer opens no second one.
int helpShowingSeen = -1, timerHoldSeen = -1;
TEST_F(TextEdit, FOneHelpsWithTheHelpSystemsNestingCountersRaised) {
  helpUp.error = [](int) {  // no help area here: the viewer says so at once
    helpShowingSeen = helpShowing;
    timerHoldSeen = timerHoldCount;
  };
  keys({315, F10});
  EXPECT_EQ(run(params("word")), "word~");
  helpUpcallsReset();
  EXPECT_EQ(helpShowingSeen, 1);
  EXPECT_EQ(timerHoldSeen, 1);
  EXPECT_EQ(helpShowing, 0);
  EXPECT_EQ(timerHoldCount, 0);
}

TEST_F(TextEdit, TheTextComesBackWithATildeAfterEveryLine) {
  keys({F10});
  EXPECT_EQ(run(params("a~b~c")), "a~b~c~");
  EXPECT_EQ(keyCurrent, F10);
  keys({ESC});
  EXPECT_EQ(run(params("a~b~c")), "<null>");
  EXPECT_EQ(keyCurrent, ESC);
  keys({F10});
  EXPECT_EQ(run(params(nullptr)), "~");  // no text: one empty line
  // A line longer than the line length goes on as the next line.
  EdParams p = params("abcdefgh~x");
  p.ed_maxlen = 3;
  keys({F10});
  EXPECT_EQ(run(p), "abc~def~gh~x~");
}

// Every line comes back, however long the text (no cut after a few kilobytes).
TEST_F(TextEdit, ALongTextComesBackWhole) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += std::string(40, static_cast<char>('a' + i % 26)) + "~";
  EdParams p = params(text.c_str());
  keys({F10});
  char* r = edEdit(&p);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r), text);
  EXPECT_EQ(p.ed_nlines, 200);
  memFree(&r);
}

TEST_F(TextEdit, EditingAndMovingKeys) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<int> ks;
    const char* typed;  // typed after the keys
    const char* result;
  } cases[] = {
      {"Enter splits at the cursor", "abcdef", {RIGHT, RIGHT, RIGHT, ENTER}, "X", "abc~Xdef~"},
      {"Delete after the end joins the next line", "abc~def", {CTRL_RIGHT, DEL}, "", "abcdef~"},
      {"Delete on text removes one character", "abc", {RIGHT, DEL}, "", "ac~"},
      {"Backspace removes the character before", "abc~def", {DOWN, CTRL_RIGHT, BS}, "", "abc~de~"},
      {"Backspace at the line start does not join", "abc~def", {DOWN, BS}, "", "abc~def~"},
      {"typing inserts", "abc", {RIGHT}, "xy", "axybc~"},
      {"Insert switches to overwriting", "abc", {INS, RIGHT}, "xy", "axy~"},
      {"Left at the start goes to the end of the line above", "ab~cd", {DOWN, LEFT}, "Z", "abZ~cd~"},
      {"Right after the end goes to the next line", "ab~cd", {CTRL_RIGHT, RIGHT}, "Z", "ab~Zcd~"},
      {"Down keeps the column over a short line", "abcdef~ab~abcdef", {CTRL_RIGHT, DOWN, DOWN}, "Z",
       "abcdef~ab~abcdefZ~"},
      {"Down to a short line stops at its end", "abcdef~ab", {CTRL_RIGHT, DOWN}, "Z", "abcdef~abZ~"},
      {"Ctrl+End and Ctrl+Home", "ab~cd~ef", {CTRL_END}, "Z", "ab~cd~efZ~"},
      {"Ctrl+Home", "ab~cd~ef", {CTRL_END, CTRL_HOME}, "Z", "Zab~cd~ef~"},
      {"Up on the first line stays", "ab", {UP, CTRL_LEFT}, "Z", "Zab~"},
      {"Enter on the last line in overwrite mode adds a line", "ab", {INS, ENTER}, "Z", "ab~Z~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uiUp.settingSet(UI_SET_INSERT, 1);
    keys(c.ks);
    type(c.typed);
    keys({F10});
    EXPECT_EQ(run(params(c.text)), c.result);
  }
  uiUp.settingSet(UI_SET_INSERT, 1);
}

// A full line refuses typing in insert mode and takes it in overwrite mode.
TEST_F(TextEdit, AFullLineAndTheBufferLimit) {
  EdParams p = params("abcde");
  p.ed_maxlen = 5;
  keys({RIGHT});
  type("x");
  keys({F10});
  beeps.clear();
  EXPECT_EQ(run(p), "abcde~");
  EXPECT_FALSE(beeps.empty());
  keys({INS, RIGHT});
  type("x");
  keys({F10});
  EXPECT_EQ(run(p), "axcde~");
  uiUp.settingSet(UI_SET_INSERT, 1);
  // 8 bytes of buffer: 7 with the line ends, so "ab~cd~" takes 6 and one more fits.
  p = params("ab~cd");
  p.ed_bufsize = 8;
  keys({CTRL_END});
  type("xyz");
  keys({ENTER, F10});
  EXPECT_EQ(run(p), "ab~cdx~");
}

// PgDn moves a window height and keeps the cursor's row; Home and End go to
// the window's first and last line.
TEST_F(TextEdit, PagesAndTheWindowRows) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "L" + std::to_string(i) + "~";
  EdParams p = params(text.c_str());  // rows 2..11: a 10-row window
  keys({PGDN});
  type("a");
  keys({END});
  type("b");
  keys({PGUP, HOME});
  type("c");
  keys({F10});
  std::string r = run(p);
  EXPECT_NE(r.find("~aL11~"), std::string::npos) << r;  // line 11, the window's first
  EXPECT_NE(r.find("~bL20~"), std::string::npos) << r;  // its last
  // PgUp went back to line 10 with the window back on line 1; Home goes there.
  EXPECT_EQ(r.rfind("cL1~", 0), 0u) << r;
  // Ctrl+End shows lines 21..30: line 30 on the last row, not alone on the first.
  keys({CTRL_END});
  onRead = [](int k) {
    if (k == F10) {
      EXPECT_EQ(rowText(11), "L30");
      EXPECT_EQ(rowText(2), "L21");
    }
  };
  keys({F10});
  run(params(text.c_str()));
  onRead = nullptr;
}

// The frame with the title on its top row, the help line on the menu row
// (cleared at the end), and the text inside the frame.
TEST_F(TextEdit, FrameTitleAndHelpLine) {
  EdParams p = params("first~second");
  p.ed_row = 1;
  p.ed_row2 = 6;
  p.ed_frame = 1;
  p.ed_title = "Notes";
  p.ed_help = "F10 keeps, Esc leaves";
  p.ed_statusrow = static_cast<int16_t>(uiPromptRow());
  std::vector<std::string> editSeen;
  static std::vector<std::string>* rows;
  rows = &editSeen;
  onRead = [](int) {
    for (int r = 1; r <= 7; ++r) rows->push_back(rowText(r));
    rows->push_back(rowText(uiMenuRow()));
    rows->push_back(rowText(uiPromptRow()));
  };
  keys({F10});
  run(p);
  onRead = nullptr;
  ASSERT_EQ(editSeen.size(), 9u);
  EXPECT_EQ(editSeen[0].substr(2, 7), " Notes ");
  EXPECT_EQ(editSeen[1].substr(1, 5), "first");
  EXPECT_EQ(editSeen[2].substr(1, 6), "second");
  EXPECT_EQ(editSeen[7], "F10 keeps, Esc leaves");
  // The position line ends in the last column; both rows are cleared at the end.
  const std::string status = " Line: 1        Column: 1     Insert: INS";
  ASSERT_EQ(editSeen[8].size(), 80u) << editSeen[8];
  EXPECT_EQ(editSeen[8].substr(80 - status.size()), status);
  EXPECT_EQ(rowText(uiMenuRow()), "");
  EXPECT_EQ(rowText(uiPromptRow()), "");
}

// The scroll bars of a framed editor sit inside the frame: a column for the
// vertical bar where the text can have more lines than the rows, a row for
// the horizontal bar where a line can be wider than the columns, and none
// without a mouse. The text keeps to the rest; the frame stays whole.
TEST_F(TextEdit, ScrollBarsTakeRoomInsideTheFrameOnlyWhereTheTextCanScroll) {
  struct Case {
    const char* what;
    int lines, maxLines, maxLen, mouse;
    int width, height;  // of the text inside the 10 x 40 frame
  };
  const Case cases[] = {
      {"fits both ways", 3, 3, 38, 1, 38, 8},
      {"more lines than rows", 20, 0, 37, 1, 37, 8},
      {"a line limit above the rows", 3, 9, 37, 1, 37, 8},
      {"lines wider than the window", 3, 3, 255, 1, 38, 7},
      {"both", 20, 0, 255, 1, 37, 7},
      {"no mouse, no bars", 20, 0, 255, 0, 38, 8},
  };
  const int mouseWas = scrMouse.present;
  static int seenWidth, seenHeight;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scrMouse.present = c.mouse;
    std::string text;
    for (int i = 1; i <= c.lines; ++i) text += (i > 1 ? "~" : "") + std::string(static_cast<size_t>(c.width), static_cast<char>('a' + i % 26));
    EdParams p = params(text.c_str());
    p.ed_frame = 1;
    p.ed_row = 1;
    p.ed_row2 = 10;
    p.ed_maxlines = c.maxLines;
    p.ed_maxlen = static_cast<int16_t>(c.maxLen);
    p.ed_keyhook = [](EdWork* w) -> int {
      seenWidth = w->width;
      seenHeight = w->height;
      return 3;
    };
    std::vector<std::string> seen;
    static std::vector<std::string>* rows;
    rows = &seen;
    onRead = [](int) {
      rows->clear();
      for (int r = 1; r <= 10; ++r) rows->push_back(rowText(r));
    };
    seenWidth = seenHeight = -1;
    keys({F10});
    run(p);
    onRead = nullptr;
    EXPECT_EQ(seenWidth, c.width);
    EXPECT_EQ(seenHeight, c.height);
    ASSERT_EQ(seen.size(), 10u);
    // The first line whole on the first row inside; nothing drawn in the
    // bar's column or row, nor on the frame.
    EXPECT_EQ(seen[1].substr(1, static_cast<size_t>(c.width)), std::string(static_cast<size_t>(c.width), 'b'));
    for (int r = 2; r <= 9; ++r) {
      const std::string& row = seen[static_cast<size_t>(r - 1)];
      ASSERT_EQ(row.size(), 40u) << r << ": " << row;
      if (c.width < 38) {
        EXPECT_EQ(row[38], ' ') << r << ": " << row;
      }
      if (c.height < 8 && r == 9) {
        EXPECT_EQ(row.substr(1, 38), std::string(38, ' ')) << row;
      }
    }
    EXPECT_EQ(seen[9].size(), 40u) << seen[9];  // the bottom frame row, corner to corner
  }
  scrMouse.present = mouseWas;
}

// Answers 1 swallow a key, 2 insert the hook's text (lines before the
// current one when it holds "~"), 4 end with the current key.
TEST_F(TextEdit, TheKeyHookAnswers) {
  EdParams p = params("ab~cd");
  p.ed_keyhook = [](EdWork* w) -> int {
    switch (keyCurrent) {
      case 'q': return 1;
      case 'i': std::snprintf(w->insbuf, 256, "%s", "<>"); return 2;
      case 'n': std::snprintf(w->insbuf, 256, "%s", "new~lines~"); return 2;
      case 'e': keyCurrent = 'E'; return 4;
      case 'x': keyCurrent = ESC; return 4;
      default: return 3;
    }
  };
  keys({RIGHT});
  type("qi");
  keys({DOWN});
  type("n");
  type("Z");
  type("e");
  EXPECT_EQ(run(p), "a<>b~new~lines~cdZ~");
  EXPECT_EQ(keyCurrent, 'E');
  type("x");
  EXPECT_EQ(run(p), "<null>");
}

// A hook's text that would push the line past its length is refused whole
// with an error, so no tail of the line is lost.
TEST_F(TextEdit, AnInsertionThatDoesNotFitIsRefused) {
  EdParams p = params("abcd");
  p.ed_maxlen = 6;
  p.ed_interactive = 1;
  p.ed_keyhook = [](EdWork* w) -> int {
    if (keyCurrent != 'i') return 3;
    std::snprintf(w->insbuf, 256, "%s", "xyz");
    return 2;
  };
  keys({RIGHT});
  type("i");
  keys({' '});  // answers the error
  keys({F10});
  EXPECT_EQ(run(p), "abcd~");
}

TEST_F(TextEdit, LeavingAfterAChangeAsks) {
  type("x");
  keys({ESC});
  type("n");  // stays
  type("y");
  keys({F10});
  EXPECT_EQ(run(params("ab")), "xyab~");
  type("x");
  keys({ESC});
  type("y");
  EXPECT_EQ(run(params("ab")), "<null>");
  keys({RIGHT, ESC});  // moving only: no question
  EXPECT_EQ(run(params("ab")), "<null>");
}

// A file shown read-only: its lines on the screen, F10 leaves like Escape
// and no key changes the file.
TEST_F(TextEdit, AFileIsShownForReading) {
  Scratch dir;
  std::string path = dir / "list.txt";
  put(path, "one\r\ntwo\nthree\n");
  EdParams p = params(nullptr);
  p.ed_file = path.c_str();
  p.ed_keyhook = edViewOnlyKeyHook;
  onRead = [](int k) {
    if (k != 'z') return;
    EXPECT_EQ(rowText(2), "one");
    EXPECT_EQ(rowText(4), "three");
  };
  type("z");
  keys({DEL, ENTER, BS});
  keys({F10});
  EXPECT_EQ(run(p), "<null>");
  EXPECT_EQ(keyCurrent, ESC);
  onRead = nullptr;
  EXPECT_EQ(get(path), "one\r\ntwo\nthree\n");

  // A file that is not there is shown empty and not made.
  std::string none = dir / "none.txt";
  p.ed_file = none.c_str();
  keys({F10});
  EXPECT_EQ(run(p), "<null>");
  EXPECT_FALSE(exists(none));
}

// A file edited and saved comes back with the one change typed and nothing
// else: its coding, its line ends (each untouched line its own), no end
// after a last line that had none, NUL and ^Z inside lines, blanks and tabs
// of lines nobody changed, a byte-order mark, a line longer than 255.
TEST_F(TextEdit, AFileComesBackWithOnlyTheChangeTyped) {
  Scratch dir;
  const std::string path = dir / "kept.txt", longLine(300, 'w');
  SysSettings[SET_EOF_MARK] = 0;
  struct Case {
    const char* what;
    std::string before;
    std::vector<int> keys;
    std::string after;
    int new1252;
  } cases[] = {
      {"LF", "a\nb\n", {'X', F10}, "Xa\nb\n", 0},
      {"CR LF", "a\r\nb\r\n", {'X', F10}, "Xa\r\nb\r\n", 0},
      {"no end after the last line", "a\nb", {'X', F10}, "Xa\nb", 0},
      {"a line after a last line without an end", "a\nb", {CTRL_END, ENTER, 'c', F10}, "a\nb\nc", 0},
      {"mixed line ends", "a\r\nb\nc\r\n", {'X', F10}, "Xa\r\nb\nc\r\n", 0},
      {"NUL and ^Z inside lines", std::string("a\n\0b\x1A\nc\n", 8), {'X', F10},
       std::string("Xa\n\0b\x1A\nc\n", 9), 0},
      {"a line with a NUL changed", std::string("a\n\0b\n", 5), {DOWN, CTRL_RIGHT, 'Y', F10}, std::string("a\n\0bY\n", 6), 0},
      {"a closing ^Z", "a\n\x1A", {'X', F10}, "Xa\n", 0},
      {"blanks and tabs of untouched lines", "a\nb  \n\tc\n", {'X', F10}, "Xa\nb  \n\tc\n", 0},
      {"UTF-8", "Caf\xC3\xA9\n\xE2\x82\xAC x\n", {DOWN, CTRL_RIGHT, 0xE9, F10}, "Caf\xC3\xA9\n\xE2\x82\xAC x\xC3\xA9\n", 0},
      {"Windows-1252", "Caf\xE9\n", {CTRL_RIGHT, 0xE9, F10}, "Caf\xE9\xE9\n", 0},
      {"a byte-order mark", "\xEF\xBB\xBF" "a\xC3\xA9\n", {'X', F10}, "\xEF\xBB\xBFXa\xC3\xA9\n", 0},
      {"plain ASCII and a typed accent", "a\n", {0xE9, F10}, "\xC3\xA9" "a\n", 0},
      {"plain ASCII for a reader of the code page", "a\n", {0xE9, F10}, "\xE9" "a\n", 1},
      {"an empty file", "", {F10}, "", 0},
      {"a line longer than 255 left alone", longLine + "\nb\n", {'y', DOWN, 'X', F10}, longLine + "\nXb\n", 0},
      {"a character the code page lacks, untouched", "a\xE2\x86\x92" "b\nz\n", {DOWN, 'X', F10},
       "a\xE2\x86\x92" "b\nXz\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(path, c.before);
    EdParams p = params(nullptr);
    p.ed_file = path.c_str();
    p.ed_new1252 = static_cast<uint8_t>(c.new1252);
    keys(c.keys);
    EXPECT_EQ(run(p), "<null>");
    EXPECT_EQ(keyCurrent, F10);
    EXPECT_EQ(get(path), c.after);
  }
  // The end-of-file byte only when the setting asks for it.
  SysSettings[SET_EOF_MARK] = 1;
  put(path, "a\n");
  EdParams p = params(nullptr);
  p.ed_file = path.c_str();
  keys({'X', F10});
  run(p);
  EXPECT_EQ(get(path), "Xa\n\x1A");
}

// A NUL of the file shows as a mark of its own. A file that holds NUL and
// every byte that could stand for it is refused, naming the byte and its
// line, and stays as it was.
TEST_F(TextEdit, ANulIsShownAndAFileThatCannotBeKeptIsRefused) {
  Scratch dir;
  const std::string path = dir / "nul.txt";
  put(path, std::string("a\n\0b\n", 5));
  EdParams p = params(nullptr);
  p.ed_file = path.c_str();
  static int shown;
  shown = 0;
  onRead = [](int k) {
    if (k == F10) shown = cellChar(3, 1);
  };
  keys({F10});
  run(p);
  onRead = nullptr;
  EXPECT_EQ(shown, 0xA4);
  EXPECT_EQ(get(path), std::string("a\n\0b\n", 5));

  std::string all = "x\n";
  for (int c = 1; c < 32; ++c)
    if (c != '\n') all += static_cast<char>(c);
  all += std::string("\ny\0\n", 4);
  put(path, all);
  p.ed_interactive = 1;
  static std::string said;
  said.clear();
  onRead = [](int) {
    if (said.empty()) said = rowText(uiMessageRow());
  };
  keys({' '});
  EXPECT_EQ(run(p), "<null>");
  onRead = nullptr;
  EXPECT_EQ(keyCurrent, ESC);
  EXPECT_NE(said.find("byte 0 of line 3"), std::string::npos) << said;
  EXPECT_EQ(get(path), all);
}

// Characters read as "?" (the code page lacks them) go back as they were
// while their line is untouched; saving a changed one asks first, and No
// keeps the user in the editor with the file as it was.
TEST_F(TextEdit, SavingAChangedLineThatLosesCharactersAsks) {
  Scratch dir;
  const std::string path = dir / "arrow.txt", before = "a\xE2\x86\x92" "b\nz\n";
  put(path, before);
  EdParams p = params(nullptr);
  p.ed_file = path.c_str();
  static std::string asked;
  asked.clear();
  onRead = [](int k) {
    if (k == 'n') asked = rowText(uiMessageRow());
  };
  keys({'X', F10, 'n', ESC, 'y'});
  EXPECT_EQ(run(p), "<null>");
  onRead = nullptr;
  EXPECT_EQ(keyCurrent, ESC);
  EXPECT_NE(asked.find("lose 1 characters shown as \"?\""), std::string::npos) << asked;
  EXPECT_EQ(get(path), before);
  keys({'X', F10, 'y'});
  run(p);
  EXPECT_EQ(get(path), "Xa?b\nz\n");
}
}  // namespace

namespace {
// What the editor held when the key q came: its window and cursor.
struct EditSeen {
  int32_t firstline = 0, line = 0, nlines = 0;
  int firstcol = 0, cur = 0, col = 0;
};
EditSeen editSeen;
int spyHook(EdWork* w) {
  if (keyCurrent != 'q') return 3;
  editSeen = EditSeen{w->firstline, w->line, w->nlines, w->firstcol, w->cur, w->firstcol + w->curcol};
  return 1;
}

std::string numbered(int n, const char* stem = "L") {
  std::string text;
  for (int i = 1; i <= n; ++i) text += stem + std::to_string(i) + "~";
  return text;
}

void typeText(const char* text) {
  for (const char* p = text; *p; ++p) BtnScreen::feed(*p == '\r' ? 749 : static_cast<unsigned char>(*p));
}

// The bytes a saved file has for these lines with this line end and the
// end-of-file setting in force.
std::string fileBytes(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string out;
  for (const std::string& l : lines) out += l + end;
  if (SysSettings[SET_EOF_MARK]) out += '\x1A';
  return out;
}
}  // namespace

namespace {
TEST_F(TextEdit, OneLineModeAndTabs) {
  EdParams p = params("hello");
  p.ed_maxlines = 1;
  type("X");
  keys({ENTER});
  EXPECT_EQ(run(p), "<null>");  // one line: nothing comes back
  EXPECT_STREQ(edSharedText, "Xhello");
  EXPECT_EQ(keyCurrent, ENTER);
  // Tab expansion on, width 5: a, Tab, b is stored as a, four pad characters, b.
  type("a");
  keys({TAB});
  type("b");
  keys({F10});
  EXPECT_EQ(run(params(nullptr)), "a    b~");
  keys({F10});
  EXPECT_EQ(run(params("a\tb")), "a    b~");
  // Off: the tab stays in the text.
  sysPrefEdTabExpand = 0;
  type("a");
  keys({TAB});
  type("b");
  keys({F10});
  EXPECT_EQ(run(params(nullptr)), "a\tb~");
}

TEST_F(TextEdit, ANewFileIsCreatedOnlyWhenSaved) {
  Scratch dir;
  std::string path = dir / "new.txt";
  EdParams p = params(nullptr);
  p.ed_file = path.c_str();
  type("abc");
  keys({ESC});
  type("y");  // leaves without keeping
  EXPECT_EQ(run(p), "<null>");
  EXPECT_FALSE(exists(path));
  SysSettings[SET_EOF_MARK] = 0;
  type("abc");
  keys({ENTER});
  type("de");
  keys({F10});
  EXPECT_EQ(run(p), "<null>");  // a file: the text is not given back
  EXPECT_EQ(get(path), fileBytes({"abc", "de"}));
  // The file exists now: it is rewritten through the safe update, with the
  // end-of-file byte when that setting is on, and no work file is left.
  SysSettings[SET_EOF_MARK] = 1;
  keys({CTRL_END});
  type("f");
  keys({F10});
  run(p);
  EXPECT_EQ(get(path), fileBytes({"abc", "def"}));
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  // A file's own line ends stay.
  put(path, "one\r\ntwo\r\n");
  keys({F10});
  run(p);
  EXPECT_EQ(get(path), fileBytes({"one", "two"}, "\r\n"));
}

// The program ends (a signal) while an editor holds a changed file, here with
// the calculator's formula box open inside it: the outer editor's text, the
// line being typed included, goes to a recovery copy beside the file, which
// stays as it was; the inner one, editing no file, keeps nothing.
TEST_F(TextEdit, EndingOnASignalKeepsTheChangedFileBesideIt) {
  Scratch dir;
  static std::string path;
  path = dir / "notes.txt";
  put(path, "first\r\nsecond\r\n");
  SysSettings[SET_EOF_MARK] = 0;
  superShutdownReset();
  EdParams p = params(nullptr);
  p.ed_file = path.c_str();
  // F9 runs an editor of a text inside this one; its hook ends the program.
  p.ed_keyhook = [](EdWork*) -> int {
    if (keyCurrent != F9) return 3;
    EdParams inner = editorParams("box");
    inner.ed_keyhook = [](EdWork*) -> int {
      if (keyCurrent != 'z') return 3;
      testing::internal::CaptureStderr();
      superShutdownRun(1);
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_NE(said.find(path + ".save"), std::string::npos) << said;
      keyCurrent = ESC;
      return 4;
    };
    keyUnget('z');
    char* r = edEdit(&inner);
    memFree(&r);
    return 1;
  };
  keys({CTRL_END, ENTER});
  type("new line");
  keys({F9, ESC});
  type("y");
  EXPECT_EQ(run(p), "<null>");
  EXPECT_EQ(get(path + ".save"), fileBytes({"first", "second", "new line"}, "\r\n"));
  EXPECT_EQ(get(path), "first\r\nsecond\r\n");
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 2);
  superShutdownReset();
}

TEST_F(TextEdit, LongFileLinesAskBeforeTheyAreCut) {
  Scratch dir;
  std::string path = dir / "long.txt";
  put(path, "short\r\n" + std::string(300, 'x') + "\r\n");
  EdParams p = params(nullptr);
  p.ed_file = path.c_str();
  static std::string asked;
  onRead = [](int k) {
    if (k == 'n') asked = rowText(uiMessageRow());
  };
  type("n");  // do not go on
  EXPECT_EQ(run(p), "<null>");
  EXPECT_EQ(keyCurrent, ESC);
  EXPECT_NE(asked.find("45 characters of 1 lines"), std::string::npos) << asked;
  EXPECT_EQ(get(path), "short\r\n" + std::string(300, 'x') + "\r\n");
  onRead = nullptr;
}

TEST_F(TextEdit, TheDefaultEditorNeedsAFileName) {
  static std::string shown;
  onRead = [](int) { shown = rowText(uiMessageRow()); };
  keys({' '});  // answers the error
  EXPECT_EQ(edEdit(nullptr), nullptr);
  EXPECT_EQ(keyCurrent, ESC);
  EXPECT_NE(shown.find("not a usable file name"), std::string::npos) << shown;
  onRead = nullptr;
}

// Where the window stands after moves: a 20-row window (rows 2..21).
TEST_F(TextEdit, TheWindowFollowsTheCursor) {
  struct Case {
    const char* what;
    int lines;
    std::vector<int> ks;
    const char* typed;
    int32_t firstline, line;
  } cases[] = {
      {"Alt-G keeps the cursor's row", 100, {ALT_G}, "50\r", 50, 50},
      {"F9 goes to the remembered line again", 100, {ALT_G}, "50\r", 50, 50},
      {"Page Down moves a window height", 30, {PGDN}, "", 21, 21},
      {"Down past the last row scrolls one line", 30, {}, "", 2, 21},
      {"Ctrl+End shows the last window of lines", 30, {CTRL_END}, "", 11, 30},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EdParams p = params(nullptr);
    std::string text = numbered(c.lines);
    p.ed_text = text.c_str();
    p.ed_row2 = 21;
    p.ed_keyhook = spyHook;
    keys(c.ks);
    typeText(c.typed);
    if (i == 1) keys({CTRL_HOME, F9});
    if (i == 3)
      for (int d = 0; d < 20; ++d) feed(DOWN);
    type("q");
    keys({F10});
    run(p);
    EXPECT_EQ(editSeen.firstline, c.firstline);
    EXPECT_EQ(editSeen.line, c.line);
    ++i;
  }
}

TEST_F(TextEdit, ColumnsTabsAndTheStatusLine) {
  // Tabs kept: "ab", Tab, "c" shows two pad characters more, c in column 6.
  sysPrefEdTabExpand = 0;
  EdParams p = params("ab\tc");
  p.ed_keyhook = spyHook;
  static std::string row;
  onRead = [](int k) {
    if (k == 'q') row = rowText(2);
  };
  keys({CTRL_RIGHT, LEFT});
  type("q");
  keys({F10});
  EXPECT_EQ(run(p), "ab\tc~");
  EXPECT_EQ(row, "ab   c");
  EXPECT_EQ(editSeen.cur, 4);
  EXPECT_EQ(editSeen.col, 6);
  sysPrefEdTabExpand = 1;
  // Column 90 of a 255-character line in a 40-column window.
  std::string wide(255, 'w');
  for (int minimal : {0, 1}) {
    sysPrefEdScrollMinimal = static_cast<int16_t>(minimal);
    p = params(wide.c_str());
    p.ed_keyhook = spyHook;
    p.ed_col0 = 90;
    type("q");
    keys({F10});
    run(p);
    EXPECT_EQ(editSeen.firstcol, minimal ? 51 : 70);
  }
  sysPrefEdScrollMinimal = 0;
  // Line 7, column 12 in insert mode: the position line ends in the last column.
  std::string text = numbered(9, "twelve chars ");
  p = params(text.c_str());
  p.ed_statusrow = static_cast<int16_t>(uiPromptRow());
  p.ed_line0 = 7;
  p.ed_col0 = 12;
  onRead = [](int k) {
    if (k == F10) row = rowText(uiPromptRow());
  };
  keys({F10});
  run(p);
  const std::string status = " Line: 7        Column: 12    Insert: INS";
  ASSERT_EQ(row.size(), 80u) << row;
  EXPECT_EQ(row.substr(80 - status.size()), status);
  onRead = nullptr;
}

TEST_F(TextEdit, DeletedLinesComeBackWithF7) {
  keys({DOWN, DOWN, F8, CTRL_HOME, F7, F10});
  EXPECT_EQ(run(params("a~b~c~d")), "c~a~b~d~");
  keys({CTRL_END, F8, F8, F10});  // the last line, empty, cannot go
  beeps.clear();
  EXPECT_EQ(run(params("a")), "~");
  EXPECT_EQ(beeps.size(), 1u);
}

// Replacing every occurrence gives what sed gives; asking skips every
// occurrence not answered with yes; Escape stops after the current one.
TEST_F(TextEdit, ReplaceEveryOccurrence) {
  Scratch dir;
  std::string path = dir / "r.txt";
  std::string original = "the cat and the dog\nthethe\nnone here\nthe\nbathe them\n";
  put(path, original);
  std::string sedOut;
  if (FILE* pipe = popen(("sed 's/the/a/g' " + path).c_str(), "r")) {
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) sedOut.append(buf, n);
    if (pclose(pipe) != 0) sedOut.clear();
  }
  if (sedOut.empty()) KORVE_MISSING("sed is not there (package sed)");
  EdParams p = params(nullptr);
  p.ed_file = path.c_str();
  SysSettings[SET_EOF_MARK] = 0;
  keys({DOWN, DOWN, F4});  // the replace starts at line 1 wherever the cursor is
  typeText("the\ra\ra\r");
  keys({F10});
  run(p);
  std::string saved = get(path);
  std::string plain;
  for (char c : saved)
    if (c != '\r') plain += c;
  EXPECT_EQ(plain, sedOut);
}
}  // namespace

namespace {
// The asking letter: each answer but yes skips one occurrence; Escape stops
// a replace of every occurrence after the current one.
TEST_F(TextEdit, ReplaceAskingAndStopping) {
  keys({F4});
  typeText("x\rY\raq\r");
  type("yny");
  keys({F10});
  EXPECT_EQ(run(params("x x x")), "Y x Y~");
  keys({F4});
  typeText("x\rY\raq\r");
  type("y");
  keys({ESC, F10});  // Escape at the second: the replace stops there
  EXPECT_EQ(run(params("x x x")), "Y x x~");
}

TEST_F(TextEdit, FindAndItsErrors) {
  struct Case {
    const char* what;
    int key;
    const char* find;
    const char* text;
    const char* message;  // shown on the message row ("" none)
    int32_t line;
    int cur;
  } cases[] = {
      {"plain find goes after the match", F3, "cd", "ab~xcdy", "", 2, 4},
      {"a text not found", F3, "zz", "ab~cd", "Not found: zz", 2, 3},
      {"a pattern that does not compile", SHIFT_F3, "a[", "ab", "not a usable search pattern: a[", 1, 1},
      {"a pattern matched only in trailing blanks", SHIFT_F3, " ", "abc~x y", "Not found:", 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static std::string shown;
    shown.clear();
    EdParams p = params(c.text);
    p.ed_interactive = 1;
    p.ed_keyhook = spyHook;
    keys({c.key});
    typeText(c.find);
    keys({ENTER});
    onRead = [](int k) {
      if (k == 'z') shown = rowText(uiMessageRow());
    };
    if (*c.message) type("z");  // answers the error
    type("q");
    keys({F10});
    run(p);
    if (*c.message) {
      EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    }
    EXPECT_EQ(editSeen.line, c.line);
    EXPECT_EQ(editSeen.cur, c.cur);
  }
  onRead = nullptr;
  // F9 after a plain find finds the next occurrence from the cursor.
  EdParams p = params("ab ab~ab");
  p.ed_keyhook = spyHook;
  keys({F3});
  typeText("ab\r");
  keys({F9, F9});
  type("q");
  keys({F10});
  run(p);
  EXPECT_EQ(editSeen.line, 2);
  EXPECT_EQ(editSeen.cur, 3);
}

TEST_F(TextEdit, LineBlocks) {
  struct Case {
    const char* what;
    std::vector<int> ks;
    const char* text;
    const char* result;
  } cases[] = {
      {"Alt-C copies, Alt-I inserts above the line", {ALT_C, DOWN, ENTER, CTRL_END, ALT_I, F10}, "a~b~c",
       "a~b~a~b~c~"},
      {"Escape while marking keeps the earlier store",
       {ALT_C, DOWN, ENTER, CTRL_END, ALT_C, ESC, ALT_I, F10}, "a~b~c", "a~b~a~b~c~"},
      {"Alt-D cuts the block", {DOWN, ALT_D, DOWN, ENTER, F10}, "a~b~c~d", "a~d~"},
      {"Alt-D of every line leaves one empty line", {ALT_D, CTRL_END, ENTER, F10}, "a~b~c", "~"},
      {"Alt-I of a cut block puts it back", {ALT_D, DOWN, F10, ALT_I, F10}, "a~b~c", "a~b~c~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keys(c.ks);
    EXPECT_EQ(run(params(c.text)), c.result);
  }
}

std::string printed;
int printJobs;

TEST_F(TextEdit, WriteAndPrint) {
  Scratch dir;
  std::string existing = dir / "old.txt", fresh = dir / "fresh.txt";
  put(existing, "keep\n");
  // Alt-W to a file that exists: error, nothing written.
  EdParams p = params("a~b~c");
  p.ed_interactive = 1;
  keys({ALT_W});
  typeText((existing + "\r").c_str());
  keys({' ', F10});  // answers the error
  run(p);
  EXPECT_EQ(get(existing), "keep\n");
  // Alt-W to a new file writes every line.
  keys({ALT_W});
  typeText((fresh + "\r").c_str());
  keys({F10});
  run(p);
  EXPECT_EQ(get(fresh), "a\nb\nc\n");  // a new file: LF
  // Alt-P gives the print job the lines, one a line.
  printed.clear();
  printJobs = 0;
  edUp.printOpen = []() -> void* { ++printJobs; return &printed; };
  edUp.printText = [](void* job, const char* text) {
    static_cast<std::string*>(job)->append(text);
    return 1;
  };
  edUp.printClose = [](void*) { ++printJobs; };
  keys({ALT_P, F10});
  run(p);
  EXPECT_EQ(printed, "a\nb\nc\n");
  EXPECT_EQ(printJobs, 2);
  // A block being marked is printed alone.
  printed.clear();
  keys({DOWN, ALT_C, DOWN, ALT_P, ESC, F10});
  run(p);
  EXPECT_EQ(printed, "b\nc\n");
}

// F5 works the text out through the language layer; its result becomes the
// macro of key 769 and is shown on the status line.
TEST_F(TextEdit, EvaluatingTheText) {
  edUp.evalText = [](const char* text, char* out, int size, int* error, int* errAt) {
    snprintf(out, static_cast<size_t>(size), "[%s]", text);
    *error = 0;
    *errAt = 0;
    return 1;
  };
  EdParams p = params("1+2~3");
  p.ed_statusrow = static_cast<int16_t>(uiPromptRow());
  static std::string row;
  onRead = [](int k) {
    if (k == F10) row = rowText(uiPromptRow());
  };
  keys({EK_F5, F10});
  run(p);
  EXPECT_EQ(row.find("Result: [1+2~3~]"), 0u) << row;
  MacroNode* m = macFind(769);
  ASSERT_NE(m, nullptr);
  onRead = nullptr;
  macUndefineAll();
}
}  // namespace

namespace {
// The modern look's selection: shifted movement keys select, Ctrl-X cuts to
// the clipboard, Ctrl-V types the clipboard in again.
class TextEditModern : public BtnModern {
 protected:
  void TearDown() override {
    edUpcallsReset();
    BtnModern::TearDown();
  }
};

TEST_F(TextEditModern, ShiftSelectsCtrlXCutsCtrlVPastes) {
  EdParams p = editorParams("abcdef~gh");
  // Shift+Right three times, Ctrl-X, Ctrl+End, Ctrl-V, F10.
  for (int k : {672, 672, 672, 760, 373, 758, 324}) feed(k);
  char* r = edEdit(&p);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "def~ghabc~");
  memFree(&r);
  char* clip = gioClipGetText();
  ASSERT_NE(clip, nullptr);
  EXPECT_STREQ(clip, "abc");
  memFree(&clip);
  // Across a line end: Shift+Down from the start takes the first line and its end.
  p.ed_text = "abc~def";
  for (int k : {675, 760, 324}) feed(k);
  r = edEdit(&p);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "def~");
  memFree(&r);
}
}  // namespace

namespace {
// View mode: the text is a window in a view that the caller draws; the view
// follows the cursor and the caller draws it again when it moves.
std::vector<std::vector<int>> viewCalls;
void viewDraw(EdWork* w, int top, int left, int bottom, int right) {
  viewCalls.push_back({top, left, bottom, right});
  scrPutString("#", 0x07, w->p.ed_vtop, w->p.ed_vleft);
}

TEST_F(TextEdit, ViewModeFollowsTheCursor) {
  std::string text = numbered(20);
  EdParams p = params(text.c_str());
  p.ed_viewcb = viewDraw;
  p.ed_vtop = 2, p.ed_vleft = 1, p.ed_vrows = 10, p.ed_vcols = 40;
  p.ed_vlines = 30, p.ed_vwidth = 60;
  p.ed_vline0 = 5, p.ed_vcol0 = 3;
  p.ed_vline = 1, p.ed_vcol = 1;
  p.ed_keyhook = spyHook;
  viewCalls.clear();
  static std::vector<std::string> rows;
  rows.clear();
  onRead = [](int k) {
    if (k == 'q') rows = {rowText(2), rowText(6), rowText(11)};
  };
  type("q");
  keys({CTRL_END});
  type("q");
  keys({F10});
  EXPECT_EQ(run(p), text);
  onRead = nullptr;
  ASSERT_EQ(rows.size(), 3u);
  // After Ctrl+End: area line 24 (line 20) on the view's last row.
  EXPECT_EQ(rows[2].substr(0, 5), "  L20");
  EXPECT_EQ(editSeen.firstline, 11);
  EXPECT_EQ(rows[0][0], '#');
  ASSERT_GE(viewCalls.size(), 2u);  // at the start and when the view moved
  EXPECT_EQ(viewCalls[0], (std::vector<int>{0, 0, 9, 39}));
}
}  // namespace
