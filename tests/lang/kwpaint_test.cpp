// Keyword colouring of program text: lines with command words (through the
// chain of menu tables, parameters skipped), with expression tokens only, with
// a comment and with constants; the globals of a command in progress survive
// a split; and the colours reach the pixels in both looks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../common/headless_screen.h"
#include "host/host.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/commands/kwpaint.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "names_support.h"
#include "platform/app.h"
#include "platform/cells.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/tables/overlay.h"
#include "tools/resbuild/tree.h"

namespace {

const char* kSystemWords =
    "show <expr \"Value:\"> !40\n"
    "tally <expr \"Item:\"> opt !41\n"
    "file\n"
    "  load <quoted \"Name:\"> =1 !45\n"
    "  save =0 !46\n"
    "say <rest \"Text:\"> !43\n"
    "added=3 <expr \"Value:\"> !47\n";
const char* kModuleWords = "draw <expr \"Colour:\"> !50\n";

// A built tree laid out as a menu table (its six arrays side by side).
struct Table {
  TreeBuilt built;
  MenuTable table{};
  explicit Table(const char* source) {
    std::vector<std::string> errors;
    EXPECT_TRUE(treeBuildText("test.tree", source, built, errors)) << (errors.empty() ? "" : errors[0]);
    const uint8_t* b = built.bytes.data();
    for (int i = 0; i < 10; ++i)
      table.head[i] = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
                      uint32_t(b[4 * i + 3]) << 24;
    const uint32_t sizes[6] = {table.head[0] * 2, table.head[1], table.head[2] * 2,
                               table.head[3], table.head[5] * 8, table.head[6] * 2};
    size_t at = OV_MENU_HEAD;
    for (int i = 0; i < 6; ++i) {
      table.array[i] = built.bytes.data() + at;
      table.arraySize[i] = sizes[i];
      at += sizes[i];
    }
  }
};

// One character per text character: K keyword, C constant, N comment, . given.
std::string colours(const char* text, int n = -1) {
  if (n < 0) n = static_cast<int>(std::strlen(text));
  std::vector<KwPiece> pieces(static_cast<size_t>(n) + 1);
  int count = kwSplitLine(text, n, pieces.data(), n + 1);
  std::string out;
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(pieces[i].start, static_cast<int>(out.size())) << "pieces leave a gap";
    char c = pieces[i].colour == KW_KEYWORD ? 'K' : pieces[i].colour == KW_CONSTANT ? 'C'
             : pieces[i].colour == KW_COMMENT ? 'N' : '.';
    out.append(static_cast<size_t>(pieces[i].count), c);
    if (i > 0) {
      EXPECT_NE(pieces[i].colour, pieces[i - 1].colour) << "neighbours of one colour not joined";
    }
  }
  return out;
}

class KwSplit : public testing::Test {
 protected:
  Table system{kSystemWords};
  Table module{kModuleWords};
  void SetUp() override {
    namesLoadAll();
    if (!calcStack) calcStacksInit(100, 2048);
    cmdHooksReset();
    ovCommandTable = system.table;
    ovCommandTable.link = &module.table;
  }
  void TearDown() override {
    ovCommandTable = MenuTable{};
    cmdHooksReset();
  }
};

TEST_F(KwSplit, LinesAreColouredByTheirWords) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      // command words, their parameters skipped in the given colour
      {"show sqrt(2) + x", "KKKK............"},
      {"FILE Load \"a.txt\"", "KKKK.KKKK........"},
      {"file save", "KKKK.KKKK"},
      {"say if true", "KKK........"},
      // a word of a table linked after the command words
      {"draw 3", "KKKK.."},
      // a word anywhere in a table counts, not only a first word of a command
      {"load x", "KKKK.."},
      // repeated parameters, then a comment after the command
      {"tally 1 2 3 'sum", "KKKKK.......NNNN"},
      {"file load \"a\" 'keep it", "KKKK.KKKK.....NNNNNNNN"},
      // a parameter the parser refuses ends the command: the rest are tokens
      {"show ) abs", "KKKK...KKK"},
      // expression tokens only: statements and functions, constants
      {"if x > 1 then y = true", "KK.......KKKK.....CCCC"},
      {"x = abs(y) + yes", "....KKK......CCC"},
      {"  while not done", "..KKKKK.KKK....."},
      // a text literal is never a keyword
      {"z = \"if\" 'if", ".........NNN"},
      // no command word: from the start of the line
      {"sqrt", "KKKK"},
  };
  for (const Case& c : cases) EXPECT_EQ(colours(c.text), c.want) << c.text;
}

uint16_t kwMask;
uint16_t kwMaskHook() { return kwMask; }
const char* kwAddedHook(int slot) { return slot == 3 ? "bump" : "?"; }

TEST_F(KwSplit, AModuleWordCountsOnlyWhileTheModuleOffersIt) {
  cmdHooks.addedMask = kwMaskHook;
  cmdHooks.addedWord = kwAddedHook;
  kwMask = 0;
  EXPECT_EQ(colours("bump 5"), "......");
  kwMask = 1u << (16 - 3);
  EXPECT_EQ(colours("bump 5"), "KKKK..");
}

TEST_F(KwSplit, WhatTheTokenizerCannotReadKeepsTheLastColour) {
  // ";" starts no token: the rest is drawn like the piece before it.
  EXPECT_EQ(colours("abs ; x"), "KKKKKKK");
  EXPECT_EQ(colours("x = abs ; y"), "....KKKKKKK");
  EXPECT_EQ(colours("x = 1 ; abs"), "...........");
}

TEST_F(KwSplit, OnlyTheGivenCountIsRead) {
  // Not zero-ended: the count bounds the line; a zero byte ends it early.
  const char text[] = {'s', 'q', 'r', 't', ' ', 'a', 'b', 's', 'x', 'y'};
  EXPECT_EQ(colours(text, 8), "KKKK.KKK");
  const char withZero[] = {'a', 'b', 's', 0, 'a', 'b', 's'};
  EXPECT_EQ(colours(withZero, 7), "KKK....");
  EXPECT_EQ(colours("   "), "...");
  KwPiece one[1];
  EXPECT_EQ(kwSplitLine("show 1 'x", 9, one, 1), 1);
  EXPECT_EQ(one[0].count, 9);
  EXPECT_EQ(kwSplitLine("x", 0, one, 1), 0);
}

TEST_F(KwSplit, ADamagedTableIsReadWithinItsArrays) {
  // The header claims more items and words than the arrays hold.
  ovCommandTable.head[5] = 4000;
  ovCommandTable.head[0] = 900;
  ovCommandTable.head[9] = 4000;
  EXPECT_EQ(colours("show 1"), "KKKK..");
  ovCommandTable.array[MENU_ITEMS] = nullptr;
  EXPECT_EQ(colours("show 1"), "......");
}

TEST_F(KwSplit, ACommandInProgressKeepsItsState) {
  static const uint8_t compiled[] = {0x85, 0x86};
  cmdCursor = compiled;
  std::strcpy(prmParamBuf, "kept");
  tokPos = "before";
  tokType = 77;
  calcLastError = 12;
  calcCodeBuf[0] = 0x5A;
  calcArgs[1] = 2.5;
  colours("show ) abs(1) 'note");
  EXPECT_EQ(cmdCursor, compiled);
  EXPECT_STREQ(prmParamBuf, "kept");
  EXPECT_STREQ(tokPos, "before");
  EXPECT_EQ(tokType, 77);
  EXPECT_EQ(calcLastError, 12);
  EXPECT_EQ(calcCodeBuf[0], 0x5A);
  EXPECT_EQ(calcArgs[1], 2.5);
  calcLastError = 0;
}

// ---- Pixels ------------------------------------------------------------------

bool kwModern;
int kwConfigInt(const char*, int dflt) { return dflt; }
const char* kwConfigText(const char*) { return ""; }
const char* kwCommandLine() { return kwModern ? "" : "-ob"; }

class KwScreen : public KwSplit {
 protected:
  void open(bool modern) {
    kwModern = modern;
    const HeadlessLook look{kwConfigInt, kwConfigText, kwCommandLine};
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(&look, false));
    ASSERT_NE(gioCurrent, nullptr);
    ASSERT_EQ(gioModernLook, modern ? 1 : 0);
    GioCellRect all = {0, 0, gioCurrent->ncols, gioCurrent->nrows};
    gioCellsClear(&all, scrCellAttr(0, 0xF0));
    kwPaintInstall();
    gioKeywordColour = 1;
  }
  void TearDown() override {
    gioKeywordColour = 0;
    gioKeywordPainter = nullptr;
    scrResetState();
    gioPaintReset();
    gioDisplayReset();
    gioAppFree();
    gioLaterReset();
    hostShutdown();
    KwSplit::TearDown();
  }
  // Pixels of exactly colour c in an off-screen rectangle.
  int count(HostColour c, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += (hostGetPixel(gioCurrent->shadowdc, x, y) & 0xFFFFFF) == c;
    return n;
  }
};

TEST_F(KwScreen, EachPieceIsDrawnInItsColourAtItsCells) {
  open(false);
  const char* line = "abs(x) + yes 'ok";
  const char* want = "KKK......CCC.NNN";
  // Given colour 0 on white; glyph edges blend with the white below, so a
  // cell's ink is told by the direction of its pixels away from white.
  const char marks[4] = {'.', 'K', 'C', 'N'};
  HostColour inks[4] = {gioColourRef(0), gioColourRef(KW_KEYWORD), gioColourRef(KW_CONSTANT),
                        gioColourRef(KW_COMMENT)};
  HostDc* dc = gioCurrent->shadowdc;
  ASSERT_NE(dc, nullptr);
  int cw = gioCurrent->cellwidth, ch = gioCurrent->cellheight, y = gioCurrent->gridy + ch;
  gioStyleSelect(0);
  hostSetBkMode(dc, HOST_BK_TRANSPARENT);
  gioKeywordText(dc, gioCurrent->gridx, y, line, static_cast<int>(std::strlen(line)), 0);
  for (size_t i = 0; i < std::strlen(line); ++i) {
    if (line[i] == ' ') continue;
    int x0 = gioCurrent->gridx + static_cast<int>(i) * cw;
    double score[4] = {};
    for (int py = y; py < y + ch; ++py)
      for (int px = x0; px < x0 + cw; ++px) {
        HostColour c = hostGetPixel(dc, px, py);
        double d[3] = {255.0 - hostRed(c), 255.0 - hostGreen(c), 255.0 - hostBlue(c)};
        double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (len < 40) continue;
        for (int k = 0; k < 4; ++k) {
          double e[3] = {255.0 - hostRed(inks[k]), 255.0 - hostGreen(inks[k]), 255.0 - hostBlue(inks[k])};
          double el = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
          if (el > 0) score[k] += (d[0] * e[0] + d[1] * e[1] + d[2] * e[2]) / (len * el);
        }
      }
    int best = 0;
    for (int k = 1; k < 4; ++k)
      if (score[k] > score[best]) best = k;
    EXPECT_GT(score[best], 0) << "cell " << i << " is blank";
    EXPECT_EQ(marks[best], want[i]) << "cell " << i << " '" << line[i] << "'";
  }
}

TEST_F(KwScreen, ModernLookRunsAreColouredOnlyWhenAsked) {
  open(true);
  HostColour keyword = gioColourRef(KW_KEYWORD), comment = gioColourRef(KW_COMMENT);
  int w = gioCurrent->cellwidth * 30, h = gioCurrent->cellheight;
  int x = gioCurrent->gridx, y1 = gioCurrent->gridy, y2 = y1 + h;
  scrPutString("show 1 'remember", 0xF0, 1, 1);
  EXPECT_GT(count(keyword, x, y1, x + w, y1 + h), 0);
  EXPECT_GT(count(comment, x, y1, x + w, y1 + h), 0);
  gioKeywordColour = 0;
  scrPutString("show 1 'remember", 0xF0, 2, 1);
  EXPECT_EQ(count(keyword, x, y2, x + w, y2 + h), 0);
  EXPECT_EQ(count(comment, x, y2, x + w, y2 + h), 0);
}

}  // namespace
