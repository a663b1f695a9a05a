// The ANSI emulation: byte streams from the line against the terminal's rows
// and cursor, attributes, tab stops, the CR-newline latch, counts from the
// line held to the screen, and the replies it sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/ansi.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "platform/scr.h"
#include "pty_support.h"
#include "term_support.h"

namespace {

using CommAnsi = TermScreen;

TEST_F(CommAnsi, StreamsPlaceTextAndCursor) {
  const int rows = CmScreen.rows, cols = CmScreen.cols;
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> rowsWanted;  // rows 1.. as buffered
    int row, col;
  } cases[] = {
      {"plain text", "hello", {"hello"}, 1, 6},
      {"cursor position", "\033[2;5Hx", {"", "    x"}, 2, 6},
      {"missing parameters mean 1", "ab\033[;Hc", {"cb"}, 1, 2},
      // A position past an edge stops at the edge; none below 1.
      {"past both edges", "ab\033[999;999H", {"ab"}, rows - 1, cols},
      {"past the last column", "ab\033[2;" + std::to_string(cols + 1) + "Hc", {"ab", std::string(cols - 1, ' ') + "c"}, 2, cols},
      {"past the last row", "ab\033[" + std::to_string(rows) + ";3H", {"ab"}, rows - 1, 3},
      {"the same by HVP", "ab\033[999;2f", {"ab"}, rows - 1, 2},
      {"negative position is 1", "ab\033[-3;-4Hc", {"cb"}, 1, 2},
      {"charset and private mode do nothing", "ab\033(Bc\033[?7hd", {"abcd"}, 1, 5},
      // Controls inside a sequence are performed and the sequence goes on;
      // CAN and SUB cancel it, ESC starts it again.
      {"backspace inside a sequence", "abc\033[\b2Dx", {"xbc"}, 1, 2},
      {"carriage return inside a sequence", "abc\033[2\rCx", {"abx"}, 1, 4},
      {"line feed inside a sequence", "ab\033[\n1Dx", {"ab", " x"}, 2, 3},
      {"CAN cancels", "ab\033[2\030Dc", {"abDc"}, 1, 5},
      {"SUB cancels", "ab\033[2\032Dc", {"abDc"}, 1, 5},
      {"ESC starts again", "abc\033[5\033[1Dx", {"abx"}, 1, 4},
      {"too long abandons", "a\033[" + std::string(60, '1') + "mb", {"a" + std::string(60 - 49, '1') + "mb"}, 1, 15},
      {"split final", "x\033[3", {"x"}, 1, 2},
      {"up with a negative count", "\033[5;3H\033[-5Ax", {"", "", "", "  x"}, 4, 4},
      {"down with a huge count", "\033[30000Bx", {""}, rows - 1, 2},
      // The last column keeps the cursor; the next printable wraps, a move
      // or a sequence forgets the wrap.
      {"forward stops at the margin", "\033[30000Cx", {std::string(cols - 1, ' ') + "x"}, 1, cols},
      {"the next printable wraps", "\033[30000Cxy", {std::string(cols - 1, ' ') + "x", "y"}, 2, 2},
      {"a carriage return forgets the wrap", "\033[30000Cx\ry", {"y" + std::string(cols - 2, ' ') + "x"}, 1, 2},
      {"a backspace forgets the wrap", "\033[30000Cx\by", {std::string(cols - 2, ' ') + "yx"}, 1, cols},
      {"a sequence forgets the wrap", "\033[30000Cx\033[my", {std::string(cols - 1, ' ') + "y"}, 1, cols},
      {"the bottom right corner does not scroll", "top\033[" + std::to_string(rows - 1) + ";" + std::to_string(cols) + "HX\033[1;1HY",
       {"Yop"}, 1, 2},
      {"back", "abc\033[2Dx", {"axc"}, 1, 3},
      {"erase line from cursor", "abcdef\033[3D\033[K", {"abc"}, 1, 4},
      {"erase to line start", "abcdef\033[3D\033[1K", {"    ef"}, 1, 4},
      {"erase display", "ab\r\ncd\033[2J", {"", "  "}, 2, 3},
      {"delete characters", "abcdef\033[1;2H\033[2P", {"adef  "}, 1, 2},
      {"delete huge count", "abcdef\033[1;2H\033[30000P", {"a     "}, 1, 2},
      {"insert lines", "a\r\nb\033[1;1H\033[Lc", {"c", "a", "b"}, 1, 2},
      {"delete many lines", "a\r\nb\r\nc\033[2;1H\033[30000M", {"a", ""}, 2, 1},
      {"save and restore", "\033[3;4H\033[s\r\n\n\n\033[ux\033[uy", {"", "", "   xy"}, 3, 6},
      {"tab stops", "a\tb\tc", {"a       b       c"}, 1, 18},
      {"index and reverse index", "a\033Db\033Mc", {"a c", " b"}, 1, 4},
      {"insert mode", "abc\033[4h\033[1;2Hx\033[4ly", {"axyc"}, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    receive(c.stream);
    for (size_t r = 0; r < c.rowsWanted.size(); r++) EXPECT_EQ(buffered(static_cast<int>(r) + 1), c.rowsWanted[r]) << "row " << r + 1;
    EXPECT_EQ(CmSettings.curRow, c.row);
    EXPECT_EQ(CmSettings.curCol, c.col);
  }
}

TEST_F(CommAnsi, ShownRowsFollowTheBuffer) {
  receive("hello\033[2;5Hx\033[1;31mred");
  EXPECT_EQ(shown(1), "hello");
  EXPECT_EQ(shown(2), "    xred");
  EXPECT_EQ(shownColour(2, 6), 0x1C);
  receive("\033[2J");
  EXPECT_EQ(shown(1), "");
  EXPECT_EQ(shown(2), "");
}

TEST_F(CommAnsi, AttributesAndColours) {
  struct Case {
    const char* stream;
    uint16_t colour, flags;
  } cases[] = {
      {"\033[m", 0x07, 0},
      {"\033[1;31m", 0x1C, CM_BOLD},            // bright red on the current background
      {"\033[32m\033[1m\033[7m", 0xA9, CM_BOLD},        // the brightened foreground goes to the background
      {"\033[4;5;32;43m", 0x62, CM_UNDERLINE | CM_BLINK},
      {"\033[1;0m", 0x07, 0},
      {"\033[8m", 0x11, 0},
      {"\033[99;38m", 0x1E, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream + 1);
    CmScreen.textColour = 0x1E;
    CmScreen.attrFlags = 0;
    receive(c.stream);
    EXPECT_EQ(CmScreen.textColour, c.colour);
    EXPECT_EQ(CmScreen.attrFlags, c.flags);
  }
}

TEST_F(CommAnsi, TabStopsFollowTheWidth) {
  std::vector<int> stops;
  for (int c = 0; c <= CmScreen.cols + 1; c++)
    if (tabStops[c]) stops.push_back(c);
  ASSERT_FALSE(stops.empty());
  EXPECT_EQ(stops.front(), 9);
  EXPECT_EQ(stops.back(), CmScreen.cols + 1);
  for (size_t i = 1; i < stops.size(); i++) EXPECT_EQ(stops[i] - stops[i - 1], 8);
  for (int width : {0, -3}) {
    cmTabsSet(width);
    moveTo(1, 1);
    receive("\t");
    EXPECT_EQ(CmSettings.curCol, CmScreen.right) << width;
  }
  cmTabsSet(8);
  receive("\033[3g");
  moveTo(1, 1);
  receive("\033[1;5H\033H\033[1;1H\t");
  EXPECT_EQ(CmSettings.curCol, 5);
}

TEST_F(CommAnsi, CrNewlineSwallowsOnlyTheLfRightAfterTheCr) {
  cmTerm.crNewLine = 1;
  receive("a\r\nb\nc\r\r\nd");
  EXPECT_EQ(buffered(1), "a");
  EXPECT_EQ(buffered(2), "b");
  EXPECT_EQ(buffered(3), "c");
  EXPECT_EQ(buffered(4), "");
  EXPECT_EQ(buffered(5), "d");
}

TEST_F(CommAnsi, ModesAndFilters) {
  receive("\033[20;12h");
  EXPECT_EQ(cmTerm.newLineMode, 1);
  EXPECT_EQ(cmTerm.localEcho, 0);
  receive("\033[12l");
  EXPECT_EQ(cmTerm.localEcho, 1);
  receive("a\fb");  // FF with new-line mode: to the next line's start
  EXPECT_EQ(buffered(2), "b");

  cmTerm.rxFilterOn = 1;
  cmTerm.rxFilter['x' / 16] = static_cast<uint16_t>(0x8000u >> ('x' % 16));
  receive("xyx");
  EXPECT_EQ(buffered(2), "by");
  cmTerm.sevenBit = 1;
  receive(std::string(1, static_cast<char>('z' | 0x80)));
  EXPECT_EQ(buffered(2), "byz");
}

TEST_F(CommAnsi, TtyShowsSequencesAsTheyCome) {
  for (char c : std::string("\033[2J\tab\bc\r\nx\001")) cmEmuTty(static_cast<uint8_t>(c));
  EXPECT_EQ(buffered(1), "\033[2J    ac");
  EXPECT_EQ(buffered(2), "x\001");
  cmTerm.rxFilterOn = 1;
  cmTerm.rxFilter[0] = static_cast<uint16_t>(0x8000u >> 10);  // LF filtered, a control character too
  for (char c : std::string("\ny")) cmEmuTty(static_cast<uint8_t>(c));
  EXPECT_EQ(buffered(2), "x\001y");
}

std::string recorded;
void tap(uint8_t c) { recorded += static_cast<char>(c); }

TEST_F(CommAnsi, NothingOfASequenceIsRecordedButTheControlsItPerforms) {
  recorded.clear();
  cmRecordTap = tap;
  receive("a\033[1;31mb\033(Bc\033[\r2Cd");
  EXPECT_EQ(recorded, "abc\rd");
  // Controls that show nothing are not recorded; a tab and the line ends are.
  recorded.clear();
  receive("x\007\016\017\by\tz\f\v\n");
  EXPECT_EQ(recorded, "xy\tz\n\n\n");
}

TEST_F(CommAnsi, DeviceReportsGoToTheLine) {
  PtyLine line;
  ASSERT_GE(line.master, 0);
  CmSession session{};
  session.direct = 1;
  cmSession = &session;
  ASSERT_EQ(cmPortOpen(0), 1);
  receive("\033[3;7H\033[6n");
  EXPECT_EQ(line.receive(6), "\033[3;7R");
  // The size as a far-end program learns it: the corner past every edge.
  const std::string corner = "\033[" + std::to_string(CmScreen.rows - 1) + ";" + std::to_string(CmScreen.cols) + "R";
  receive("hello\033[999;999H\033[6n");
  EXPECT_EQ(line.receive(static_cast<int>(corner.size())), corner);
  receive("\033[5n\033[7n");
  EXPECT_EQ(line.receive(4), "\033[0n");
  EXPECT_EQ(line.receive(1, 50), "");
  cmPortClose();
  cmPortFreeRing();
  cmSession = nullptr;
}

}  // namespace

namespace {

std::string printed;
std::vector<std::string> texts;  // what each text call handed the job
int jobs = 0;
bool printerThere = true;

// The printer controller and the screen print: text goes to the print job
// instead of the screen while the controller is on, and the job is opened
// and closed around it; without a printer nothing changes.
TEST_F(CommAnsi, MediaCopyPrintsInsteadOfShowing) {
  cmPrintUp.jobOpenText = [] { return printerThere ? ++jobs : -1; };
  cmPrintUp.jobClose = [] { --jobs; };
  cmPrintUp.textOut = [](const char* t) {
    printed += t;
    texts.push_back(t);
    return 1;
  };
  cmPrintUp.charOut = [](int c) {
    printed += static_cast<char>(c);
    texts.push_back(std::string(1, static_cast<char>(c)));
    return 1;
  };
  const std::string long600(600, 'a');
  struct Case {
    const char* name;
    bool printer;
    std::string stream;
    std::string row1;
    std::string printed;
    int jobsOpen;
  } cases[] = {
      {"controller on and off", true, "a\033[5ibc\r\nd\033[4ie", "ae", "bc\r\nd\n", 0},
      {"controller left on", true, "\033[5ixy", "", "xy", 1},
      {"the screen", true, "ab\033[0i", "ab", "ab\r\n", 0},
      {"no printer", false, "\033[5ixy", "xy", "", 0},
      // Received text reaches the job in runs, in the order it came, however
      // long, and a run never opens with the job's own font or move word.
      {"a long stream", true, "\033[5i" + long600 + "\r\n" + long600 + "\033[4i", "", long600 + "\r\n" + long600 + "\n", 0},
      {"colons first", true, "\033[5i::FONT:x\b:MOVE:\033[4i", "", "::FONT:x\b:MOVE:\n", 0},
  };
  for (const Case& c : cases) {
    reset();
    printed.clear();
    texts.clear();
    jobs = 0;
    printerThere = c.printer;
    receive(c.stream);
    // The line has nothing more waiting: what the controller collected goes on.
    uint8_t none = 0;
    EXPECT_EQ(cmTakeByte(&none), 0) << c.name;
    for (const std::string& t : texts) EXPECT_NE(t.rfind(":", 0) == 0 && t.size() > 1, true) << c.name << ": " << t;
    if (c.printed.size() > 1000) {
      EXPECT_LE(texts.size(), 12u) << c.name << ": one call a character";
    }
    EXPECT_EQ(buffered(1), c.row1) << c.name;
    if (std::string(c.name) == "the screen") {
      EXPECT_EQ(printed.substr(0, 4), c.printed) << c.name;
      EXPECT_EQ(printed.back(), '\f') << c.name;
    } else {
      EXPECT_EQ(printed, c.printed) << c.name;
    }
    EXPECT_EQ(jobs, c.jobsOpen) << c.name;
  }
  cmTerm.printFlags = 0;
  cmPrintUpcallsReset();
}

}  // namespace
