// The reformat driver: the cursor back on its character after its paragraph
// re-flowed, the state bits it clears, nothing without a free marker slot, a
// whole document re-flowed; renumbering of page numbers that stops at the
// first page already right, and footnote numbers restarting on every page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "tests/wp/wp_support.h"
#include "wp/core/cursor.h"
#include "wp/core/reformat.h"
#include "wp/core/vmove.h"
#include "wp/core/walk.h"

namespace {

const int C = 144;

class Driver : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  WpCursor& cu = wpCtx.cx_cur;
  void SetUp() override {
    WpTest::SetUp();
    wpTestWindow(1, 20);
    wpCoreUp.reformatAtCursor = wpReformatAtCursor;
  }
  void TearDown() override {
    wpReformatBufFree();
    WpTest::TearDown();
  }
  void doc(const std::string& notation) {
    d = use(build(notation));
    wpTestFixedFont(d, C);
  }
  // The cursor on the first code c of line n.
  void at(int n, char c) {
    cu.cu_line = wpTestLine(d, n);
    wpCursorLineStart();
    for (int guard = 0; *cu.cu_pos != static_cast<uint8_t>(c) && guard < 200; ++guard) wpCursorNextChar();
    ASSERT_EQ(*cu.cu_pos, static_cast<uint8_t>(c));
  }
  std::vector<std::string> lines() {
    std::vector<std::string> v;
    for (int i = 1; i <= wpTestLineCount(d); ++i) {
      std::string s = wpTestDumpCodes(d, wpTestLine(d, i));
      for (size_t p; (p = s.find("<fill>")) != std::string::npos;) s.erase(p, 6);
      v.push_back(s);
    }
    return v;
  }
  int lineOf(const WpLineNode* l) {
    for (int i = 0; i <= wpTestLineCount(d); ++i)
      if (wpTestLine(d, i) == l) return i;
    return -1;
  }
};

std::string fmt(int cells) {
  return "format 1: ruler=1 indent=0 right=" + std::to_string(cells * C) +
         " left=0 pitch=10 align=1 spacing=2\nruler 1: 1@1440\nhead : <page 1 1 4 1 1>\n";
}

}  // namespace

TEST_F(Driver, CursorStaysOnItsCharacter) {
  // The paragraph was typed into: its second line is too long now.
  doc(fmt(12) +
      "pf reformat fmt=1 : aa<blank>bb<blank>cc<eol>\n"
      "reformat fmt=1 : dd<blank>eeXe<blank>ff<blank>gg<blank>hh<eol>\n"
      "pe fmt=1 : ii<eol>\n"
      "pf pe fmt=1 : next<eod>\n");
  at(2, 'X');
  wpReformatAtCursor(1);
  EXPECT_EQ(lines(), (std::vector<std::string>{"aa<blank>bb<blank>cc<blank>dd<eol>", "eeXe<blank>ff<blank>gg<eol>",
                                               "hh<blank>ii<eol>", "next<eod>"}));
  EXPECT_EQ(*cu.cu_pos, 'X');
  EXPECT_EQ(lineOf(cu.cu_line), 2);
  for (WpLineNode* s : wpMarkSlots) EXPECT_EQ(s, nullptr);
  EXPECT_EQ(wpCtx.cx_state & 0x70, 0);
  EXPECT_EQ(wpCtx.cx_spacingDelta, 0);
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(wpTestLine(d, i)->ln_flags & LN_REFORMAT) << i;
  ASSERT_FALSE(wpTestCalls.empty());
  EXPECT_EQ(wpTestCalls.back().rfind("area 1 ", 0), 0u) << wpTestCalls.back();
}

TEST_F(Driver, NothingWithoutAFreeMarkerSlot) {
  doc(fmt(12) + "pf pe reformat fmt=1 : aa<blank>bb<blank>cc<blank>dd<blank>ee<eod>\n");
  at(1, 'a');
  WpLineNode* taken = wpTestLine(d, 0);
  for (int i = 1; i < WP_MARK_SLOTS; ++i) wpMarkSlots[i] = taken;
  const std::string before = wpTestDump(d);
  wpCtx.cx_state |= 0x0060;
  wpReformatAtCursor(1);
  EXPECT_EQ(wpTestDump(d), before);
  EXPECT_EQ(wpCtx.cx_state & 0x70, 0);
  for (int i = 1; i < WP_MARK_SLOTS; ++i) wpMarkSlots[i] = nullptr;
}

TEST_F(Driver, WholeDocumentReflows) {
  doc(fmt(12) +
      "pf pe fmt=1 : aa<blank>bb<blank>cc<blank>dd<blank>ee<eol>\n"
      "pf fmt=1 : ff<eol>\n"
      "pe fmt=1 : gg<eol>\n"
      "pf pe fmt=1 : hhh<eod>\n");
  at(4, 'h');
  d->dc_changed = 0;
  wpDocReformat(0, 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"aa<blank>bb<blank>cc<blank>dd<eol>", "ee<eol>", "ff<blank>gg<eol>",
                                               "hhh<eod>"}));
  EXPECT_EQ(d->dc_changed, WP_CHANGED);
  EXPECT_EQ(lineOf(cu.cu_line), 4);
  EXPECT_EQ(*cu.cu_pos, 'h');
}

namespace {
// The page number of the page-break node n (its 40 bytes follow the mark's first three).
int pageOf(WpDocRec* d, int n) { return memGetUShort(wpTestLine(d, n)->ln_text->ck_text + 3 + PB_PAGE); }
int noteOf(WpDocRec* d, int n) { return memGetUShort(wpTestLine(d, n)->ln_text->ck_text + 3 + PB_NOTE); }
}  // namespace

TEST_F(Driver, RenumberingStopsAtThePageAlreadyRight) {
  // A break was put in after line 1: the pages after it are one behind,
  // except the last, which a later pass must not reach once one is right.
  doc(fmt(40) +
      "pf pe fmt=1 : one<eol>\n"
      "hard : <page 1 1 0 0 1>\n"   // 2: new, page 0
      "pf pe fmt=1 : two<eol>\n"
      "soft : <page 1 1 0 2 1>\n"   // 4: was page 2, is 3
      "pf pe fmt=1 : three<eol>\n"
      "soft : <page 1 1 0 4 1>\n"   // 6: right already
      "pf pe fmt=1 : four<eol>\n"
      "soft : <page 1 1 0 9 1>\n"   // 8: wrong, but past the stop
      "pf pe fmt=1 : five<eod>\n");
  at(1, 'o');
  EXPECT_EQ(wpRenumber(wpTestLine(d, 2), 2), 0);
  EXPECT_EQ(pageOf(d, 2), 2);
  EXPECT_EQ(pageOf(d, 4), 3);
  EXPECT_EQ(pageOf(d, 6), 4);
  EXPECT_EQ(pageOf(d, 8), 9);
  // forced, everything is counted to the end
  wpRenumber(wpTestLine(d, 1), 0x8000);
  EXPECT_EQ(pageOf(d, 8), 5);
}

TEST_F(Driver, FootnotesRestartOnEveryPage) {
  doc(fmt(40) +
      "pf pe note fmt=1 : a<mark 2 7 0 1 0><mark 2 7 0 2 0><eol>\n"
      "soft : <page 1 1 0 2 5>\n"
      "pf pe note fmt=1 : b<mark 2 9 0 3 0><eol>\n"
      "soft : <page 1 1 0 3 5>\n"
      "pf pe note fmt=1 : c<mark 2 9 0 4 0><mark 2 9 0 5 0><eod>\n");
  d->dc_pageWordB = 1;
  at(1, 'a');
  EXPECT_EQ(wpRenumber(wpTestLine(d, 1), 1), 1);
  EXPECT_EQ(lines()[0], "a<mark 2 1 0 1 0><mark 2 2 0 2 0><eol>");
  EXPECT_EQ(lines()[2], "b<mark 2 1 0 3 0><eol>");
  EXPECT_EQ(lines()[4], "c<mark 2 1 0 4 0><mark 2 2 0 5 0><eod>");
  EXPECT_EQ(noteOf(d, 2), 1);
  EXPECT_EQ(noteOf(d, 4), 1);
  // numbered through (mode 0): nothing restarts; a second pass rewrites nothing
  d->dc_pageWordB = 0;
  EXPECT_EQ(wpRenumber(wpTestLine(d, 1), 1), 1);
  EXPECT_EQ(lines()[4], "c<mark 2 4 0 4 0><mark 2 5 0 5 0><eod>");
  EXPECT_EQ(wpRenumber(wpTestLine(d, 1), 1), 0);
}
