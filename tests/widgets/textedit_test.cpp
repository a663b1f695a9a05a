// The text editor: what comes back to the caller, the editing and moving
// keys, the key hook's answers, the window (frame, title, help line,
// scrolling), the buffer limit, leaving with changes and a file shown for
// reading. Keys are fed before the editor runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "../supervisor/btn_fixture.h"
#include "core/mem.h"
#include "platform/scr.h"
#include "supervisor/key.h"
#include "supervisor/msgshow.h"
#include "widgets/textedit.h"

namespace {
enum : int {
  UP = 328, DOWN = 336, LEFT = 331, RIGHT = 333, HOME = 327, END = 335, PGUP = 329, PGDN = 337,
  CTRL_LEFT = 371, CTRL_RIGHT = 372, CTRL_HOME = 375, CTRL_END = 373,
  INS = 338, DEL = 339, BS = 744, ENTER = 749, ESC = 763, F10 = 324,
};

class TextEdit : public BtnScreen {
 protected:
  // Keys go in ahead of the run; they survive the error tone's flush.
  static void keys(const std::vector<int>& ks) {
    for (int k : ks) feed(k);
  }
  static void type(const char* text) {
    for (const char* p = text; *p; ++p) feed(static_cast<unsigned char>(*p));
  }
  static EdParams params(const char* text) {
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
  // Runs the editor; "<null>" when it gave nothing back.
  static std::string run(EdParams p) {
    char* r = edEdit(&p);
    std::string s = r ? r : "<null>";
    memFree(&r);
    return s;
  }
};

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
  EXPECT_EQ(edEdit(nullptr), nullptr);  // nothing to edit
  EXPECT_EQ(keyCurrent, ESC);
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
  std::vector<std::string> seen;
  static std::vector<std::string>* rows;
  rows = &seen;
  onRead = [](int) {
    for (int r = 1; r <= 7; ++r) rows->push_back(rowText(r));
    rows->push_back(rowText(uiMenuRow()));
    rows->push_back(rowText(uiPromptRow()));
  };
  keys({F10});
  run(p);
  onRead = nullptr;
  ASSERT_EQ(seen.size(), 9u);
  EXPECT_EQ(seen[0].substr(2, 7), " Notes ");
  EXPECT_EQ(seen[1].substr(1, 5), "first");
  EXPECT_EQ(seen[2].substr(1, 6), "second");
  EXPECT_EQ(seen[7], "F10 keeps, Esc leaves");
  // The position line ends in the last column; both rows are cleared at the end.
  const std::string status = " Line: 1        Column: 1     Insert: INS";
  ASSERT_EQ(seen[8].size(), 80u) << seen[8];
  EXPECT_EQ(seen[8].substr(80 - status.size()), status);
  EXPECT_EQ(rowText(uiMenuRow()), "");
  EXPECT_EQ(rowText(uiPromptRow()), "");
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

// A file is shown for reading: its lines on the screen, nothing given back,
// the file left as it was; a missing file does not start the editor.
TEST_F(TextEdit, AFileIsShownForReading) {
  Scratch dir;
  std::string path = dir / "list.txt";
  put(path, "one\r\ntwo\nthree\n");
  EdParams p = params(nullptr);
  p.ed_file = path.c_str();
  onRead = [](int k) {
    if (k != 'z') return;
    EXPECT_EQ(rowText(2), "one");
    EXPECT_EQ(rowText(4), "three");
  };
  type("z");
  keys({F10});
  EXPECT_EQ(run(p), "<null>");
  onRead = nullptr;
  EXPECT_EQ(get(path), "one\r\ntwo\nthree\n");

  p.ed_file = "/nonexistent/folder/none.txt";
  p.ed_interactive = 1;
  keys({' '});  // answers the error
  EXPECT_EQ(run(p), "<null>");
  EXPECT_EQ(keyCurrent, ESC);
}
}  // namespace
