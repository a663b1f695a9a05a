// The VT100 emulation and its VT52 mode on the headless terminal screen:
// character sets, the scrolling region with origin mode, identification,
// abandoned sequences, direct addressing and the key tables that follow the
// mode, and reset; generated streams and vttest's own screens beside tmux.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/ansi.h"
#include "comm/keys.h"
#include "comm/module.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "comm/vt.h"
#include "platform/scr.h"
#include "pty_support.h"
#include "term_support.h"
#include "vttest_support.h"
#include "tests/common/need_tool.h"

namespace cmvt100_test {

class CommVt100 : public TermScreen {
 protected:
  CmSession session{};
  void SetUp() override {
    TermScreen::SetUp();
    ASSERT_EQ(cmKeysAlloc(), 1);
    cmKeysDefaults(cmKeysActive);
    CmSettings.emulation = 3;
    CmSettings.tabWidth = 8;
    ASSERT_EQ(cmVtSetUp(3), 1);
    cmKeysDefaults(&cmVt->otherKeys);
    cmEmuVt100Reset();
    CmScreen.top = 1;
    CmScreen.bottom = static_cast<int16_t>(CmScreen.rows - 1);
  }
  void TearDown() override {
    cmVtRegionSet = 0;
    cmVtRelease();
    cmKeysRelease();
    cmSession = nullptr;
    TermScreen::TearDown();
  }
  static void vt(const std::string& s) {
    for (char c : s) cmEmuVt100(static_cast<uint8_t>(c));
  }
  static std::string cells(int row, int col, int n) { return buffered(row).substr(static_cast<size_t>(col - 1), static_cast<size_t>(n)); }
};

std::string rightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The screen text as a person reads it (UTF-8), row by row.
std::vector<std::string> screenText() {
  std::vector<char> buf(65536);
  size_t n = scrScreenText(buf.data(), buf.size());
  std::vector<std::string> rows;
  std::istringstream in(std::string(buf.data(), n));
  for (std::string l; std::getline(in, l);) rows.push_back(l);
  return rows;
}

TEST_F(CommVt100, CharacterSetsAndShifts) {
  // The line-drawing letters show as box lines in the screen text.
  vt("\033(0lqqkx\r\ntnuvwm`fg}~j\033(B");
  std::vector<std::string> text = screenText();
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text[0], "┌──┐│");
  EXPECT_EQ(text[1], "├┼┤┴┬└♦°±£·┘");
  // G1 is UK: SO picks it, SI goes back to G0's line drawing.
  vt("\r\n\033(0\033)A\x0e#\x0fq");
  // In VT52 mode SO and SI change nothing; F and G pick graphics and ASCII.
  vt("\033(B\033[?2l\x0eq\033Fq\033Gq");
  text = screenText();
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text[2], "£─q─q");
}

// A position past an edge stops there; in origin mode a row past the
// region's end stops on its last row. Column mode shows 80 columns still,
// clears the screen and homes the cursor.
TEST_F(CommVt100, PositionsAreHeldToTheEdges) {
  const int last = CmScreen.rows - 1, cols = CmScreen.cols;
  struct Case {
    const char* stream;
    int row, col;
  } cases[] = {
      {"\033[999;999H", last, cols},
      {"\033[3;999f", 3, cols},
      {"\033[5;20r\033[?6h\033[99;7H", 20, 7},
      {"\033[5;20r\033[?6h\033[2;2H", 6, 2},
      {"\033[?3h", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream + 1);
    cmEmuVt100Reset();
    CmScreen.top = 1;
    CmScreen.bottom = static_cast<int16_t>(last);
    vt("x\033[10;10Hy");
    vt(c.stream);
    EXPECT_EQ(CmSettings.curRow, c.row);
    EXPECT_EQ(CmSettings.curCol, c.col);
  }
  EXPECT_EQ(rightTrimmed(buffered(10)), "");   // column mode cleared the screen
  EXPECT_EQ(CmScreen.cols, cols);
}

TEST_F(CommVt100, TheRegionWithOriginModeScrollsOnlyItsRows) {
  int last = CmScreen.rows - 1;
  for (int r = 1; r <= last; r++) {
    moveTo(r, 1);
    write("row" + std::to_string(r));
  }
  vt("\033[5;20r\033[?6h");
  EXPECT_EQ(CmSettings.curRow, 5);
  EXPECT_EQ(cmVt->regionTop, 5);
  vt("\033[16;1H");  // origin mode: row 16 of the region is row 20
  EXPECT_EQ(CmSettings.curRow, 20);
  vt("\n");
  EXPECT_EQ(buffered(4), "row4");
  EXPECT_EQ(buffered(5), "row6");
  EXPECT_EQ(buffered(19), "row20");
  EXPECT_EQ(buffered(20), "");
  EXPECT_EQ(buffered(21), "row21");
  // The whole terminal clears the region; an upside-down one is ignored.
  vt("\033[20;5r");
  EXPECT_EQ(cmVt->regionTop, 5);
  vt("\033[1;" + std::to_string(last) + "r");
  EXPECT_EQ(cmVt->regionTop, 0);
  EXPECT_EQ(cmVtRegionSet, 0);
}

TEST_F(CommVt100, IdentificationAndAbandonedSequences) {
  PtyLine line;
  ASSERT_GE(line.master, 0);
  cmSession = &session;
  session.direct = 1;
  ASSERT_EQ(cmPortOpen(0), 1);
  vt("\033Z");
  EXPECT_EQ(line.receive(5), "\033[?6c");
  cmTerm.printFlags = 2;  // printer controller: no answer
  vt("\033Z");
  EXPECT_EQ(line.receive(1, 100), "");
  cmTerm.printFlags = 0;
  vt("\033[?2l\033Z");
  EXPECT_EQ(line.receive(3), "\033/Z");
  cmPortClose();
  cmPortFreeRing();
  // CAN inside a sequence shows the checker cell and the rest is text.
  vt("\033<\033[1;1H\033[3\x18" "2J");
  EXPECT_EQ(screenText()[0].substr(0, 5), "░2J");
}

TEST_F(CommVt100, Vt52AddressingAndTheKeyTablesFollowTheMode) {
  cmKeysActive->kd_entries[5].len = 1;
  cmKeysActive->kd_entries[5].text = static_cast<uint8_t*>(malloc(1));
  cmKeysActive->kd_entries[5].text[0] = 'a';
  vt("\033[?2l");
  EXPECT_EQ(cmVt->ansiMode, 0);
  EXPECT_EQ(CmSettings.emulation, 4);
  EXPECT_EQ(cmKeysActive->kd_entries[5].len, 0) << "the VT52 table is in use";
  vt(std::string("\033Y") + static_cast<char>(32 + 5) + static_cast<char>(32 + 10));
  EXPECT_EQ(CmSettings.curRow, 6);
  EXPECT_EQ(CmSettings.curCol, 11);
  // ESC cancels a pending address.
  vt("\033Y\033x");
  EXPECT_EQ(CmSettings.curRow, 6);
  vt("\033<");
  EXPECT_EQ(cmVt->ansiMode, 1);
  EXPECT_EQ(CmSettings.emulation, 3);
  EXPECT_EQ(cmKeysActive->kd_entries[5].len, 1);
}

TEST_F(CommVt100, TheLastColumnOwesItsWrapToTheNextCharacter) {
  int last = CmScreen.rows - 1;
  vt("top\033[" + std::to_string(last) + ";80HX\033[1;1HY");
  std::vector<std::string> text = screenText();
  ASSERT_GE(text.size(), static_cast<size_t>(last));
  EXPECT_EQ(text[0], "Yop") << "nothing scrolled";
  EXPECT_EQ(text[static_cast<size_t>(last - 1)], std::string(79, ' ') + "X");
  EXPECT_EQ(CmSettings.curRow, 1);
  EXPECT_EQ(CmSettings.curCol, 2);
  // The next printable wraps (and scrolls at the bottom); without auto-wrap
  // it replaces the last column's character.
  vt("\033[" + std::to_string(last) + ";80HXZ");
  EXPECT_EQ(buffered(last - 1), std::string(79, ' ') + "X");
  EXPECT_EQ(buffered(last), "Z");
  vt("\033[?7l\033[5;79Habc");
  EXPECT_EQ(buffered(5), std::string(78, ' ') + "ac");
}

TEST_F(CommVt100, AlignmentFillLineSizesAndColumnMode) {
  vt("\033[5;10r\033[3;3Hx\033#8");
  std::vector<std::string> text = screenText();
  for (int r = 0; r < CmScreen.rows - 1; r++) EXPECT_EQ(text[static_cast<size_t>(r)], std::string(80, 'E')) << r;
  EXPECT_EQ(CmSettings.curRow, 1);
  EXPECT_EQ(CmSettings.curCol, 1);
  EXPECT_EQ(cmVt->regionTop, 0) << "the fill resets the region";
  // The line sizes are taken and not shown.
  vt("\033#3\033#4\033#5\033#6a");
  EXPECT_EQ(screenText()[0], "a" + std::string(79, 'E'));
  // Either column mode clears the screen and homes the cursor, region gone.
  for (const char* mode : {"\033[?3h", "\033[?3l"}) {
    vt(std::string("\033[4;12r\033[6;6Hy") + mode);
    text = screenText();
    EXPECT_TRUE(std::all_of(text.begin(), text.begin() + CmScreen.rows - 1, [](const std::string& r) { return r.empty(); }))
        << mode;
    EXPECT_EQ(CmSettings.curRow, 1) << mode;
    EXPECT_EQ(CmSettings.curCol, 1) << mode;
    EXPECT_EQ(cmVt->regionTop, 0) << mode;
  }
}

TEST_F(CommVt100, ControlsInsideSequencesArePerformed) {
  struct Case {
    const char* name;
    std::string stream;
    int row, col;
    std::string row1, row2;
  } cases[] = {
      {"BS", "abc\033[\b2Dx", 1, 2, "xbc", ""},
      {"CR", "abc\033[2\rCx", 1, 4, "abx", ""},
      {"LF", "ab\033[\n1Dx", 2, 3, "ab", " x"},
      {"VT", "ab\033[1\vCx", 2, 5, "ab", "   x"},
      {"HT", "\033[1\tDx", 1, 9, "       x", ""},
      {"CAN cancels with a checker", "a\033[2\030D", 1, 4, "a\x17" "D", ""},
      {"ESC starts again", "abc\033[5\033[1Dx", 1, 4, "abx", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt("\033[2J\033[H");
    vt(c.stream);
    EXPECT_EQ(rightTrimmed(buffered(1)), c.row1);
    EXPECT_EQ(rightTrimmed(buffered(2)), c.row2);
    EXPECT_EQ(CmSettings.curRow, c.row);
    EXPECT_EQ(CmSettings.curCol, c.col);
  }
}

// A printed screen shows the line drawing as plain signs, never as the
// control codes the screen keeps it in.
TEST_F(CommVt100, PrintedLineDrawingIsPlain) {
  static std::string printed;
  printed.clear();
  cmPrintUp.jobOpenText = [] { return 1; };
  cmPrintUp.jobClose = [] {};
  cmPrintUp.textOut = [](const char* t) {
    printed += t;
    return 1;
  };
  vt("\033(0lqwk\r\nxan`\033(B\033[i");
  EXPECT_EQ(printed.substr(0, 12), "+-++\r\n|#+*\r\n");
  cmPrintUpcallsReset();
}

TEST_F(CommVt100, ResetAndSavedCursor) {
  vt("\033[3;7H\033[1m\0337\033[10;1H\033[0m\0338");
  EXPECT_EQ(CmSettings.curRow, 3);
  EXPECT_EQ(CmSettings.curCol, 7);
  EXPECT_TRUE(CmScreen.attrFlags & CM_BOLD);
  cmVt->defAutoWrap = 0;
  vt("x\033[4;10r\033[?6h\033(0\033c");
  EXPECT_EQ(cmVt->regionTop, 0);
  EXPECT_EQ(cmVt->originMode, 0);
  EXPECT_EQ(cmVt->charset, 0);
  EXPECT_EQ(CmSettings.autoWrap, 0);
  EXPECT_EQ(CmSettings.curRow, 1);
  EXPECT_EQ(CmSettings.curCol, 1);
  EXPECT_EQ(buffered(3), "");
  EXPECT_EQ(CmScreen.bottom, CmScreen.rows - 1);
}

// ---- Beside tmux ----------------------------------------------------------------------------

// A stream of the sequences both terminals read alike, drawn with a fixed
// start: positioned words, relative moves, line and screen erases, inserted
// and deleted lines and characters, tabs, attributes, saved cursors, line
// drawing, and scrolling regions (above the 24th row, the cursor inside)
// with line feeds, index and reverse index. Nothing writes into the last
// column (the two wrap differently there) or scrolls the whole screen (the
// terminals' heights differ by the status row).
std::string besideStream(unsigned start) {
  std::mt19937 rng(start);
  auto n = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  auto word = [&] {
    std::string w;
    for (int i = n(1, 8); i > 0; i--) w += static_cast<char>('a' + n(0, 25));
    return w;
  };
  auto at = [&](int r, int c) { return "\033[" + std::to_string(r) + ";" + std::to_string(c) + "H"; };
  std::string s = "\033[H\033[2J";
  for (int i = 0; i < 48; i++) s += at(i % 24 + 1, n(1, 40)) + word() + " " + word();
  for (int step = 0; step < 500; step++) {
    int r = n(1, 24), c = n(1, 60);
    s += at(r, c);
    switch (n(0, 12)) {
      case 0: s += word(); break;
      case 1: s += at(n(10, 14), c) + "\033[" + std::to_string(n(1, 9)) + "ABCD"[n(0, 3)] + word(); break;
      case 2: s += "\033[" + std::to_string(n(0, 2)) + "K"; break;
      case 3: s += "\033[" + std::to_string(n(0, 1)) + "J"; break;
      case 4: s += "\033[" + std::to_string(n(1, 3)) + "LM"[n(0, 1)]; break;
      case 5: s += "\033[" + std::to_string(n(1, 9)) + "@P"[n(0, 1)]; break;
      case 6: s += at(r, 1) + std::string(static_cast<size_t>(n(1, 8)), '\t') + word(); break;
      case 7: s += "\033[" + std::to_string(n(0, 7)) + ";" + std::to_string(n(30, 37)) + "m" + word() + "\033[0m"; break;
      case 8: s += "\0337" + at(n(1, 24), n(1, 60)) + word() + "\0338" + word(); break;
      case 9: {
        s += "\033(0";
        for (int k = n(1, 12); k > 0; k--) s += "jklmnqtuvwx"[n(0, 10)];
        s += "\033(B";
        break;
      }
      case 10:
      case 11: {
        int top = n(1, 12), bottom = n(top + 1, 23);
        s += "\033[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
        s += at(n(top, bottom), n(1, 60)) + word();
        for (int k = n(1, 6); k > 0; k--) s += std::string(n(0, 1) ? "\n" : "\033D") + word() + "\r";
        s += at(top, n(1, 60));
        for (int k = n(0, 3); k > 0; k--) s += "\033M" + word() + "\r";
        s += "\033[r";
        break;
      }
      default: s += (r < 24 ? "\r\n" : "\r") + word(); break;
    }
  }
  return s;
}


// A row of tmux's capture-pane -e as a person reads it: the attributes'
// sequences dropped, the line-drawing letters (between SO and SI) as the
// glyphs a VT100 shows for them, trailing blanks cut (UTF-8).
std::string tmuxRowAsText(const std::string& row) {
  // The diamond is the screen font's (♦): the same sign in another cut.
  static const char* const graphics[32] = {" ", "♦", "▒", "␉", "␌", "␍", "␊", "°", "±", "␤", "␋",
                                           "┘", "┐", "┌", "└", "┼", "⎺", "⎻", "─", "⎼", "⎽", "├",
                                           "┤", "┴", "┬", "│", "≤", "≥", "π", "≠", "£", "·"};
  std::string out;
  bool lines = false;
  for (size_t i = 0; i < row.size(); i++) {
    auto c = static_cast<uint8_t>(row[i]);
    if (c == 0x0E || c == 0x0F) {
      lines = c == 0x0E;
    } else if (c == 0x1B) {
      // ESC [ parameters final
      if (i + 1 < row.size() && row[i + 1] == '[')
        for (i += 2; i < row.size() && !(row[i] >= 0x40 && row[i] <= 0x7E); i++) {
        }
    } else if (lines && c >= 0x5F && c <= 0x7E) {
      out += graphics[c - 0x5F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return rightTrimmed(out);
}

// Our terminal's rows 1..24 as the screen text shows them.
std::vector<std::string> ourRows() {
  std::vector<std::string> rows = screenText();
  rows.resize(24);
  for (std::string& r : rows) r = rightTrimmed(r);
  return rows;
}

// tmux 3.3 in an 80 x 24 window without a status row showing the parts of a
// stream one after the other as they are (no output processing on its
// terminal): after each part, the rows of capture-pane as our screen shows
// them.
bool tmuxShowsEach(const std::vector<std::string>& parts, std::vector<std::vector<std::string>>* panes) {
  namespace fs = std::filesystem;
  std::string dir = ::testing::TempDir() + "cmvt_tmux_" + std::to_string(getpid());
  fs::create_directories(dir);
  std::ofstream script(dir + "/show.sh");
  // After each part a cursor report is asked: its answer comes once tmux
  // has read the whole part (its answers go to the pane's input, unseen).
  script << "stty -opost -echo -icanon min 1\n";
  for (size_t i = 0; i < parts.size(); i++) {
    std::string p = dir + "/part" + std::to_string(i);
    std::ofstream(p, std::ios::binary) << parts[i];
    script << "cat " << p << "; printf '\\033[6n'; IFS= read -r -d R answer; touch " << p << ".done\n";
    script << "while [ ! -e " << p << ".go ]; do sleep 0.02; done\n";
  }
  script << "sleep 60\n";
  script.close();
  std::ofstream(dir + "/tmux.conf") << "set -g status off\n";
  std::string sock = "cmvt" + std::to_string(getpid());
  std::string tmux = "tmux -L " + sock + " -f " + dir + "/tmux.conf ";
  bool ok = system((tmux + "new-session -d -x 80 -y 24 \"bash " + dir + "/show.sh\"").c_str()) == 0;
  auto capture = [&] {
    std::string file = dir + "/pane.txt";
    std::vector<std::string> rows;
    if (system((tmux + "capture-pane -p -e > " + file).c_str()) != 0) return rows;
    std::ifstream in(file, std::ios::binary);
    for (std::string l; std::getline(in, l);) rows.push_back(tmuxRowAsText(l));
    return rows;
  };
  for (size_t i = 0; ok && i < parts.size(); i++) {
    std::string p = dir + "/part" + std::to_string(i);
    for (int t = 0; t < 1000 && !fs::exists(p + ".done"); t++)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ok = fs::exists(p + ".done");
    std::vector<std::string> last, now;
    for (int t = 0; ok && t < 50; t++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      now = capture();
      if (!now.empty() && now == last) break;
      last = now;
    }
    ok = ok && now.size() >= 24;
    panes->push_back(now);
    std::ofstream(p + ".go") << "";
  }
  if (system((tmux + "kill-server >/dev/null 2>&1").c_str()) != 0) {
  }
  fs::remove_all(dir);
  return ok;
}

bool tmuxShows(const std::string& stream, std::vector<std::string>* rows) {
  std::vector<std::vector<std::string>> panes;
  if (!tmuxShowsEach({stream}, &panes)) return false;
  *rows = panes[0];
  return true;
}

TEST_F(CommVt100, GeneratedStreamsShowAsInTmux) {
  if (system("tmux -V >/dev/null 2>&1") != 0) KORVE_MISSING("tmux is not installed (package tmux)");
  for (unsigned start : {1u, 2u, 3u}) {
    SCOPED_TRACE(start);
    reset();
    cmVtSetUp(3);
    cmEmuVt100Reset();
    CmScreen.top = 1;
    CmScreen.bottom = static_cast<int16_t>(CmScreen.rows - 1);
    std::string stream = besideStream(start);
    vt(stream);
    std::vector<std::string> ours = ourRows();
    std::vector<std::string> theirs;
    ASSERT_TRUE(tmuxShows(stream, &theirs));
    ASSERT_GE(theirs.size(), 24u);
    for (int r = 1; r <= 24; r++) EXPECT_EQ(ours[static_cast<size_t>(r - 1)], theirs[static_cast<size_t>(r - 1)]) << "row " << r;
  }
}

// vttest's screens of cursor movements (menu 1) and screen features (menu
// 2), taken from vttest run plainly (its column-mode screens ask for 132
// columns, held to 80 by ours and by tmux alike) at test time, go through
// our emulation and through tmux; after each screen the rows must agree,
// except the rows listed here for what the two terminals do differently on
// purpose.
struct VttestRows {
  int menu, screen;  // the screen's place in vttestScreens
  std::vector<int> rows;
  const char* why;
};

const char kHome[] =
    "setting a region in origin mode: tmux homes the cursor to the screen's first row, a VT100 and ours to the "
    "region's (vttest's own text asks for the line at the bottom)";

const char kBackspace[] =
    "a backspace right after a character in the last column: a VT100 and ours step back from the last column (the "
    "wrap is forgotten), tmux from the place past it, so the next two characters wrap there; vttest's text asks for "
    "the letters in order down both margins, as ours shows them";

const char kBackPastEdge[] =
    "vttest run plainly draws the frame of its 132-column screen with the columns held to 80: the inner frame's "
    "right side is a '+' at column 131 (held to 80), then one column back and a reverse index. A VT100 and ours step "
    "back from the last column, so the '+' column stands at 79 inside the '*' at 80, a whole frame as vttest's text "
    "asks; tmux steps back from the place past the last column and writes every '+' at 80, where the '*' covers it";

const std::vector<VttestRows>& vttestExceptions() {
  static const std::vector<VttestRows> rows = {
      // Menu 1: the cursor-movement frame of the 132-column screen.
      {1, 2, {3, 4, 5, 6, 7, 8, 9, 11, 15, 16, 17, 18, 19, 20, 21, 22}, kBackPastEdge},
      // Menu 1: the autowrap test in both column modes.
      {1, 3, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, kBackspace},
      {1, 4, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, kBackspace},
      // Menu 2: the origin-mode test with the region 23 to 24.
      {2, 11, {2, 24}, kHome},
  };
  return rows;
}

TEST_F(CommVt100, VttestScreensShowAsInTmux) {
  bool tools = vttestInstalled() && system("tmux -V >/dev/null 2>&1") == 0;
  if (!tools) {
    KORVE_MISSING("vttest or tmux is not installed (packages tmux, vttest)");
  }
  for (int menu : {1, 2}) {
    SCOPED_TRACE("menu " + std::to_string(menu));
    std::vector<std::string> screens;
    std::string why;
    ASSERT_TRUE(vttestScreens(menu, &screens, &why)) << why;
    reset();
    cmVtSetUp(3);
    cmEmuVt100Reset();
    CmScreen.top = 1;
    CmScreen.bottom = static_cast<int16_t>(CmScreen.rows - 1);
    std::vector<std::vector<std::string>> theirs;
    ASSERT_TRUE(tmuxShowsEach(screens, &theirs));
    for (size_t i = 0; i < screens.size(); i++) {
      vt(screens[i]);
      std::vector<std::string> ours = ourRows();
      std::vector<int> skip;
      for (const VttestRows& e : vttestExceptions())
        if (e.menu == menu && e.screen == static_cast<int>(i)) skip.insert(skip.end(), e.rows.begin(), e.rows.end());
      for (int r = 1; r <= 24; r++) {
        if (std::find(skip.begin(), skip.end(), r) != skip.end()) continue;
        EXPECT_EQ(ours[static_cast<size_t>(r - 1)], theirs[i][static_cast<size_t>(r - 1)]) << "screen " << i << " row " << r;
      }
      // The autowrap screens as vttest's text asks: the letters in order down
      // both margins, capital on the left, small on the right.
      if (menu == 1 && (i == 3 || i == 4)) {
        for (int r = 3; r <= 20; r++) {
          const std::string& row = ours[static_cast<size_t>(r - 1)];
          ASSERT_EQ(row.size(), 80u) << "screen " << i << " row " << r;
          EXPECT_EQ(row[0], ours[2][0] + (r - 3)) << "screen " << i << " row " << r;
          EXPECT_EQ(row[79], row[0] - 'A' + 'a') << "screen " << i << " row " << r;
        }
      }
      // A listed row must still differ: a listed difference that went away
      // is a change to look at (and the list to shorten).
      for (int r : skip) {
        EXPECT_NE(ours[static_cast<size_t>(r - 1)], theirs[i][static_cast<size_t>(r - 1)])
            << "screen " << i << " row " << r << " is listed";
      }
    }
  }
}

}  // namespace cmvt100_test
