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

TEST(TermCellGlyph, FrameLinesShowAsBoxCharactersOverTheCode) {
  const uint32_t up = HOST_CELL_LINE_UP, right = HOST_CELL_LINE_RIGHT, down = HOST_CELL_LINE_DOWN,
                 left = HOST_CELL_LINE_LEFT, dbl = HOST_CELL_LINE_DOUBLE;
  struct Case {
    uint32_t lines;
    uint32_t glyph;
  } cases[] = {
      {right | down, 0x250C},        {left | down, 0x2510},          {up | right, 0x2514},
      {up | left, 0x2518},           {left | right, 0x2500},         {up | down, 0x2502},
      {up | down | right, 0x251C},   {up | down | left, 0x2524},     {left | right | down, 0x252C},
      {left | right | up, 0x2534},   {up | right | down | left, 0x253C},
      {up, 0x2502},                  {left, 0x2500},                 // a line that ends in the cell
      {dbl | right | down, 0x2554},  {dbl | left | down, 0x2557},    {dbl | up | right, 0x255A},
      {dbl | up | left, 0x255D},     {dbl | left | right, 0x2550},   {dbl | up | down, 0x2551},
      {dbl | up | down | right, 0x2560}, {dbl | left | right | down, 0x2566},
      {dbl | up | right | down | left, 0x256C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.lines);
    EXPECT_EQ(hostLineGlyph(c.lines | 0x0F41u), c.glyph);
    EXPECT_EQ(termCellGlyph(c.lines | 0x0F41u), c.glyph);   // the frame, not the letter
  }
  EXPECT_EQ(hostLineGlyph(0x0F41u), 0u);
  EXPECT_EQ(hostLineGlyph(dbl | 0x0F41u), 0u);   // no direction: no line
  EXPECT_EQ(termCellGlyph(0x0F41u), static_cast<uint32_t>('A'));
}

namespace {
// The scroll-bar glyphs in the order they went out.
std::u32string barGlyphs(const std::string& out) {
  static const std::pair<const char*, char32_t> glyphs[] = {
      {"\xE2\x96\xB2", U'▲'}, {"\xE2\x96\xBC", U'▼'}, {"\xE2\x97\x84", U'◄'},
      {"\xE2\x96\xBA", U'►'}, {"\xE2\x96\x91", U'░'}, {"\xE2\x96\x88", U'█'}};
  std::u32string got;
  for (size_t i = 0; i + 3 <= out.size(); ++i)
    for (const auto& g : glyphs)
      if (out.compare(i, 3, g.first) == 0) got.push_back(g.second);
  return got;
}
int64_t termTestProc(HostWnd, uint32_t, uint64_t, int64_t) { return 0; }
}  // namespace

// Scroll-bar controls over the grid show in its cells: arrows at the ends,
// the track, and the thumb where the position puts it; a hidden bar leaves
// the grid's own cells.
TEST_F(TermPty, ScrollBarsShowOverTheGrid) {
  ASSERT_EQ(hostInitBackend(HOST_BACKEND_HEADLESS), HOST_BACKEND_HEADLESS);
  hostSetCellToPixelHook(nullptr);   // cells of 8 x 16 pixels from (0, 0)
  hostRegisterClass("termbars", 0, termTestProc, 0xFFFFFF);
  HostWnd top = hostCreateWindow("termbars", "t", HOST_WS_VISIBLE, 0, 0, 640, 400, 0);
  // A vertical bar over column 80, rows 2 to 11; a horizontal one over row
  // 25, columns 1 to 10.
  HostWnd v = hostCreateWindow(HOST_CLASS_SCROLLBAR, "", HOST_WS_VISIBLE | HOST_SBS_VERT, 79 * 8, 16, 8, 160, top);
  HostWnd h = hostCreateWindow(HOST_CLASS_SCROLLBAR, "", HOST_WS_VISIBLE, 0, 24 * 16, 80, 16, top);
  ASSERT_TRUE(v && h);
  hostScrollSetRange(v, 0, 9, 0);
  hostScrollSetPos(v, 0, 0);
  hostScrollSetRange(h, 0, 4, 0);
  hostScrollSetPos(h, 4, 0);
  open(25, 80);
  termScreenRender(0);
  EXPECT_EQ(barGlyphs(sent()), U"▲█░░░░░░░▼◄░░░░░░░█►");
  hostScrollSetPos(v, 9, 0);
  termScreenRender(0);
  EXPECT_EQ(barGlyphs(sent()), U"░█");   // only the two cells that changed
  hostShowWindow(v, 0);
  termScreenRender(0);
  std::string hidden = sent();
  EXPECT_EQ(barGlyphs(hidden), U"");
  EXPECT_NE(hidden.find(' '), std::string::npos);
  hostShutdown();
}

// Text drawn while the terminal is the display keeps its backgrounds in the
// pixels (colours read back stay right) but leaves the glyphs out: nothing
// shows those pixels there. The headless display, whose pictures are taken
// from its pixels, keeps drawing them.
TEST(TermPixels, TheTerminalDisplayLeavesGlyphsOutOfItsPixels) {
  struct Case {
    int backend;
    bool glyphs;
  };
  for (const Case c : {Case{HOST_BACKEND_HEADLESS, true}, Case{HOST_BACKEND_TERMINAL, false}}) {
    SCOPED_TRACE(c.backend);
    int master = -1, slave = -1;
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // The terminal display takes standard input and output: the slave stands
    // in for them while it is open.
    fflush(stdout);
    const int savedIn = dup(0), savedOut = dup(1);
    dup2(slave, 0);
    dup2(slave, 1);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("KORVE_INPUT");
    const int opened = hostInitBackend(c.backend);
    int ink = -1, paper = -1, inside = 0;
    if (opened == c.backend) {
      HostDc* dc = hostCreateMemDc();
      HostBitmap* bmp = hostCreateBitmap(80, 24);
      HostBitmap* old = hostSelectBitmap(dc, bmp);
      hostSetBkMode(dc, HOST_BK_OPAQUE);
      hostSetBkColour(dc, 0x00FF00);
      hostSetTextColour(dc, 0x0000FF);
      int w = 0, h = 0;
      hostTextExtent(dc, "MWMW", 4, &w, &h);
      hostTextOut(dc, 2, 2, "MWMW", 4);
      const uint32_t* px = hostBitmapPixels(bmp);
      ink = paper = 0;
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 80; ++x) {
          const uint32_t p = px[y * 80 + x];
          const bool in = x >= 2 && x < 2 + w && y >= 2 && y < 2 + h;
          inside += in;
          ink += in && p != 0x00FF00;   // text blended over the paper
          paper += in && p == 0x00FF00;
        }
      hostSelectBitmap(dc, old);
      hostDeleteBitmap(bmp);
      hostDeleteDc(dc);
      hostShutdown();
    }
    dup2(savedIn, 0);
    dup2(savedOut, 1);
    close(savedIn);
    close(savedOut);
    close(slave);
    close(master);
    ASSERT_EQ(opened, c.backend);
    if (c.glyphs) {
      EXPECT_GT(ink, 20);
      EXPECT_EQ(paper + ink, inside);
    } else {
      EXPECT_EQ(ink, 0);
      EXPECT_EQ(paper, inside);
    }
  }
}
