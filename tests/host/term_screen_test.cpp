// The terminal screen writer: where the grid goes in terminals of every size,
// what a cell shows, and what goes out on a pseudo-terminal for a first
// picture, an unchanged one, a one-cell change, the status line and a
// terminal too small for the grid.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "host/terminal.h"

TEST(TermLayout, CentresTheGridOrShowsItsTopLeftPart) {
  struct Case {
    int termRows, termCols, status;
    TermLayout want;
  };
  const Case cases[] = {
      // rows cols status   originRow originCol shownRows shownCols statusRow tooSmall
      {25, 80, 0,           {0, 0, 25, 80, -1, 0}},
      {25, 100, 0,          {0, 10, 25, 80, -1, 0}},
      {30, 101, 0,          {2, 10, 25, 80, -1, 0}},
      {26, 80, 1,           {0, 0, 25, 80, 25, 0}},     // the status line right below the grid
      {40, 80, 1,           {7, 0, 25, 80, 32, 0}},
      {25, 80, 1,           {0, 0, 24, 80, -1, 1}},     // no room for the status line
      {24, 80, 0,           {0, 0, 23, 80, -1, 1}},     // the bottom row says it is too small
      {30, 60, 0,           {0, 0, 25, 60, -1, 1}},
      {1, 10, 0,            {0, 0, 0, 10, -1, 1}},
  };
  for (const Case& c : cases) {
    TermLayout l = termLayout(c.termRows, c.termCols, 25, 80, c.status);
    SCOPED_TRACE(testing::Message() << c.termRows << " x " << c.termCols << " status " << c.status);
    EXPECT_EQ(l.originRow, c.want.originRow);
    EXPECT_EQ(l.originCol, c.want.originCol);
    EXPECT_EQ(l.shownRows, c.want.shownRows);
    EXPECT_EQ(l.shownCols, c.want.shownCols);
    EXPECT_EQ(l.statusRow, c.want.statusRow);
    EXPECT_EQ(l.tooSmall, c.want.tooSmall);
  }
}

TEST(TermCellGlyph, LineGraphicsAtLowCodesAndWindows1252Letters) {
  EXPECT_EQ(termCellGlyph(0x05), 0x250Cu);   // ┌
  EXPECT_EQ(termCellGlyph(0x02), 0x2500u);   // ─
  EXPECT_EQ(termCellGlyph(0x7F), 0x2194u);   // ↔
  EXPECT_EQ(termCellGlyph(0xC9), 0xC9u);     // É stays a letter, not a box corner
  EXPECT_EQ(termCellGlyph(0x80), 0x20ACu);   // €
  EXPECT_EQ(termCellGlyph(0x81), 0x20u);     // unassigned: blank
  EXPECT_EQ(termCellGlyph(0), 0x20u);
}

namespace {

std::vector<uint32_t> termTestCells;
int termTestRows = 25, termTestCols = 80;
const uint32_t* termTestGrid(int* rows, int* cols) {
  *rows = termTestRows;
  *cols = termTestCols;
  return termTestCells.data();
}
int termTestStatusShown = 0;
int termTestStatus(char* text, size_t cap, int* attr) {
  snprintf(text, cap, "Page 3 of 7");
  *attr = 0x1F;
  return termTestStatusShown;
}

// A screen writer on a pseudo-terminal of the given size.
class TermPty : public ::testing::Test {
 protected:
  int master = -1;
  FILE* out = nullptr;
  FILE* in = nullptr;
  void open(int rows, int cols) {
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    out = fdopen(slave, "w");
    in = fdopen(dup(slave), "r");
    ASSERT_TRUE(out && in);
    unsetenv("LINES");
    unsetenv("COLUMNS");
    ASSERT_EQ(termScreenOpen(out, in, "xterm-256color"), 1);
  }
  void SetUp() override {
    termTestCells.assign(80 * 25, 0x00000F20u);   // blanks, black on white
    termTestStatusShown = 0;
    hostSetCellGridHook(termTestGrid);
    hostSetStatusLineHook(termTestStatus);
  }
  void TearDown() override {
    termScreenClose();
    hostSetCellGridHook(nullptr);
    hostSetStatusLineHook(nullptr);
    if (out) fclose(out);
    if (in) fclose(in);
    if (master >= 0) close(master);
  }
  // Everything written to the terminal since the last call.
  std::string sent() {
    std::string s;
    char b[4096];
    for (;;) {
      ssize_t n = read(master, b, sizeof b);
      if (n <= 0) break;
      s.append(b, static_cast<size_t>(n));
    }
    return s;
  }
};

}  // namespace

TEST_F(TermPty, OnlyChangedCellsGoOut) {
  open(25, 80);
  termTestCells[0] = 0x00000FE9u;          // é
  termTestCells[1] = 0x00000F05u;          // ┌
  termTestCells[2] = 0x20000F41u;          // bold A
  termScreenRender(0);
  std::string first = sent();
  EXPECT_NE(first.find("\xC3\xA9\xE2\x94\x8C"), std::string::npos);
  termScreenRender(0);
  EXPECT_EQ(sent(), "");                   // nothing changed, nothing sent
  termTestCells[12 * 80 + 40] = 0x00000F5Au;
  termScreenRender(0);
  std::string one = sent();
  EXPECT_NE(one.find('Z'), std::string::npos);
  EXPECT_LE(one.size(), 32u) << one;
  // The stale mark of the cell layer is no change.
  termTestCells[12 * 80 + 40] |= 0x80000000u;
  termScreenRender(0);
  EXPECT_EQ(sent(), "");
}

TEST_F(TermPty, StatusLineBelowTheGridAndTooSmallNote) {
  open(26, 80);
  termTestStatusShown = 1;
  termScreenRender(0);
  EXPECT_NE(sent().find("Page 3 of 7"), std::string::npos);
  termScreenResize(20, 60);
  termScreenRender(1);
  std::string small = sent();
  EXPECT_NE(small.find("Terminal too small"), std::string::npos);
  EXPECT_EQ(small.find("Page 3 of 7"), std::string::npos);
}
