// Window split, zoom, close and view on the headless screen: the
// rectangles each command leaves, the refusals (every rectangle unchanged
// after them), and the hand-over of a closed window's area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/msg.h"
#include "platform/scrollbar.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "tests/wp/block_support.h"
#include "tests/wp/wp_support.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "supervisor/base/printcalls.h"
#include "wp/output/wincmd.h"

namespace windows_test {

// Runs the window commands against a headless screen and compares the rectangles they leave. A
// test arranges windows with add() and makeCurrent(), or takes the single one from SetUp, then
// run() feeds a command its argument bytes, and layout() and msgLastText show what it did. The
// window list, the window count, the zoom flag and the working copy cx_winCopy are globals shared
// by fixture and commands, so they must agree before a command runs and are reset after each test.
class Windows : public WpBlockTest {
 protected:
  void SetUp() override {
    WpBlockTest::SetUp();
    // Most texts are just their own number, so a check on msgLastText tells exactly which message
    // a command gave.
    texts({{83, " Window %d "}, {2032, "m2032"}, {2033, "m2033"}, {2034, "m2034"}, {2044, "m2044"}, {2045, "m2045"},
           {2046, "m2046"}, {2047, "m2047"}, {2104, "m2104"}, {2196, "m2196"}, {2197, "m2197"}, {1010, "m1010"},
           {1011, "m1011"}, {1008, "m1008"}, {1009, "m1009"}, {1093, "m1093"}, {1094, "m1094"}, {1101, "m1101"},
           {1102, "m1102"}, {209, "Section %d, page %d"}});
    doc(WpBlockTest::fmt(60) + "pf pe fmt=1 : alpha<blank>beta<eol>\npf pe fmt=1 : gamma<eod>\n");
    // The current window's live values are in cx_winCopy, so the rectangle is set there. Text rows
    // 2-22 and columns 1-78 lie inside a frame on rows 1 and 23 and columns 0 and 79.
    WpWinRec& w = wpCtx.cx_winCopy;
    w.wr_frame = 1;
    w.wr_number = 1;
    w.wr_top = 2;
    w.wr_bottom = 22;
    w.wr_left = 1;
    w.wr_right = 78;
    w.wr_doc = d;
    WpWinRec* rec = wpWinRecNew();
    wpCtx.cx_wins = wpCtx.cx_win = rec;
    wpWinCount = 1;
    cu.cu_row = 2;
  }
  // The loop ends only because wpWinRecFree takes the head out of the list and moves cx_wins on.
  void TearDown() override {
    while (wpCtx.cx_wins) wpWinRecFree(wpCtx.cx_wins);
    // The copy outlives the window records, so its scroll bar pointers are dropped before
    // sbFreeAll runs.
    wpCtx.cx_winCopy.wr_hScroll = wpCtx.cx_winCopy.wr_vScroll = nullptr;
    wpCtx.cx_zoomed = 0;
    wpWinCount = 0;
    sbFreeAll();
    WpBlockTest::TearDown();
  }
  // Builds the argument stream: the bytes, an optional CP_INT with the position low byte first,
  // then a closing 0. Position 66 after {1} gives 1, CP_INT, 66, 0, 0. A negative position leaves
  // the integer out.
  void run(void (*fn)(), std::vector<uint8_t> bytes, int position = -1) {
    stream = bytes;
    if (position >= 0) {
      stream.push_back(CP_INT);
      stream.push_back(static_cast<uint8_t>(position & 0xFF));
      stream.push_back(static_cast<uint8_t>(position >> 8));
    }
    stream.push_back(0);
    // Taken after the last push_back, since growing the vector may move its bytes.
    cmdCursor = stream.data();
    // Cleared first, so an empty text afterwards means this command gave no message.
    msgLastText[0] = 0;
    fn();
    cmdCursor = nullptr;
  }
  // Every window's rectangle in list order: "n:top-bottom/left-right", "+notes a-b".
  static std::string layout() {
    std::string s;
    for (const WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next) {
      // While zoomed, cx_winCopy holds the enlarged rectangle, so the current window is read from
      // its record instead; otherwise the copy is the up-to-date one.
      const WpWinRec& r = w == wpCtx.cx_win && !wpCtx.cx_zoomed ? wpCtx.cx_winCopy : *w;
      s += std::to_string(r.wr_number) + ":" + std::to_string(r.wr_top) + "-" + std::to_string(r.wr_bottom) + "/" +
           std::to_string(r.wr_left) + "-" + std::to_string(r.wr_right);
      if (r.wr_noteTop) s += "+notes " + std::to_string(r.wr_noteTop) + "-" + std::to_string(r.wr_noteBottom);
      s += " ";
    }
    return s;
  }
  // A window record from its outer rectangle (frame 1), linked at the end.
  WpWinRec* add(int number, int top, int bottom, int left, int right) {
    // The frame takes one row or column on each side: outer 1-23/0-79 becomes text 2-22/1-78. The
    // window does not become current; that needs makeCurrent().
    WpWinRec* w = wpWinRecNew();
    w->wr_number = static_cast<int16_t>(number);
    w->wr_top = static_cast<int16_t>(top + 1);
    w->wr_bottom = static_cast<int16_t>(bottom - 1);
    w->wr_left = static_cast<int16_t>(left + 1);
    w->wr_right = static_cast<int16_t>(right - 1);
    w->wr_anchor = nullptr;
    w->wr_next = nullptr;
    WpWinRec** link = &wpCtx.cx_wins;
    while (*link) link = &(*link)->wr_next;
    *link = w;
    ++wpWinCount;
    return w;
  }
  void makeCurrent(WpWinRec* w) {
    wpCtx.cx_win = w;
    // Copies the whole record, so fields such as wr_doc must be set before this call to reach the
    // copy.
    wpCtx.cx_winCopy = *w;
  }
  // One window over the work area, as at the start.
  void SetUpWindowsAgain() {
    clear();
    WpWinRec* w = add(1, 1, 23, 0, 79);
    w->wr_doc = d;
    makeCurrent(w);
    cu.cu_row = 2;
  }
  // Only the windows the test adds.
  void clear() {
    while (wpCtx.cx_wins) wpWinRecFree(wpCtx.cx_wins);
    wpWinCount = 0;
  }
};

// The position becomes the new window's left frame column and the column before it the old one's
// right frame. At 14 the columns 1-13 stay on the left, at 65 the columns 66-78 go to the right,
// 13 each; 13 and 66 would leave 12.
TEST_F(Windows, ColumnSplitsKeepThirteenColumnsEachSide) {
  struct Case {
    int pos;
    const char* message;
    const char* layout;
  } cases[] = {
      {13, "m2104", "1:2-22/1-78 "},
      {66, "m2104", "1:2-22/1-78 "},
      {14, "", "2:2-22/15-78 1:2-22/1-12 "},
      {65, "", "2:2-22/66-78 1:2-22/1-63 "},
  };
  for (const Case& c : cases) {
    // Rebuilt for each case, as a successful split would narrow the window for the next one.
    SetUpWindowsAgain();
    run(wpWinSplit, {1}, c.pos);
    EXPECT_STREQ(msgLastText, c.message) << c.pos;
    EXPECT_EQ(layout(), c.layout) << c.pos;
    if (!*c.message) {
      EXPECT_EQ(wpCtx.cx_win->wr_number, 1) << "the old window stays current";
      EXPECT_EQ(wpWinCount, 2);
    }
  }
}

// Column picks start from cu_screenCol, row and footnote picks from cu_row. The first case goes
// 10, 20, 30, 20, 21; back tab from 10 would reach 0 and is held at 1. Keys across the picked
// direction beep and do not move.
TEST_F(Windows, TheSplitPickerMovesWithinTheWindow) {
  // The window's text spans columns 1-78 and rows 2-22; the picker starts at
  // the cursor (column 10, row 5), Enter or F10 gives the place, Escape cancels.
  enum { L = 331, R = 333, U = 328, D = 336, BTAB = 271, TAB = 745, HOME = 327, END = 335, PGUP = 329,
         PGDN = 337, CL = 371, CR = 372, ENTER = 749, F10 = 324, ESC = 763 };
  texts({{2901, "%s"}});
  struct Case {
    const char* what;
    int type;
    std::vector<int> keys;
    const char* reply;  // null: cancelled
    int beeps;
  } cases[] = {
      {"columns: tab and back tab by ten", 1, {TAB, TAB, BTAB, R, ENTER}, "21", 0},
      {"columns: clamped at the edges", 1, {BTAB, BTAB, L, ENTER}, "1", 0},
      {"columns: ctrl-right and F10", 1, {CR, R, F10}, "78", 0},
      {"columns: home, end and ctrl-left go left", 1, {CR, HOME, R, END, R, R, CL, ENTER}, "1", 0},
      {"columns: up beeps", 1, {U, D, ENTER}, "10", 2},
      {"rows: up and down", 0, {U, U, D, ENTER}, "4", 0},
      {"rows: page down and end to the bottom", 0, {PGDN, D, ENTER}, "22", 0},
      {"rows: page up and home to the top", 0, {PGUP, U, HOME, ENTER}, "2", 0},
      {"rows: left beeps, Escape cancels", 0, {L, D, ESC}, nullptr, 1},
      {"footnote area: rows as well", 2, {D, D, ENTER}, "7", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cu.cu_screenCol = 10;
    cu.cu_row = 5;
    for (int k : c.keys) wpTestKeys({k});
    // The beep counter runs on across cases, so only the difference counts.
    const int beeps = wpTestBeeps;
    char prompt[] = "Split at:";
    EXPECT_EQ(wpSplitPick(c.type, prompt), 6);
    // No key may be left over, or the next case would read it as its first.
    EXPECT_EQ(wpTestKeysLeft(), 0);
    EXPECT_EQ(wpTestBeeps - beeps, c.beeps);
    if (c.reply) {
      EXPECT_EQ(superReplyCancel, 0);
      EXPECT_STREQ(superReplyText(), c.reply);
    } else {
      EXPECT_EQ(superReplyCancel, 1);
    }
  }
  superReplyCancel = 0;
}

TEST_F(Windows, RowSplitsFootnoteAreasAndLimits) {
  // Row 12 becomes the new window's top frame and row 11 the old one's bottom frame, which leaves
  // 2-10 and 13-22.
  run(wpWinSplit, {0}, 12);
  EXPECT_STREQ(msgLastText, "");
  EXPECT_EQ(layout(), "2:13-22/1-78 1:2-10/1-78 ");
  // A footnote area strictly inside the rows; a second one is refused.
  run(wpWinSplit, {2}, 2);
  EXPECT_STREQ(msgLastText, "m2104");
  // Rows 2 and 10 are the ends of the text: a divider there would leave no row above it or none
  // below it.
  run(wpWinSplit, {2}, 10);
  EXPECT_STREQ(msgLastText, "m2104");
  // Row 7 is the divider and belongs to neither part: text 2-6, footnotes 8-10.
  run(wpWinSplit, {2}, 7);
  EXPECT_STREQ(msgLastText, "");
  EXPECT_EQ(layout(), "2:13-22/1-78 1:2-6/1-78+notes 8-10 ");
  // Row 4 lies strictly inside 2-6, so this refusal comes from the area already there, not from
  // the place.
  run(wpWinSplit, {2}, 4);
  EXPECT_STREQ(msgLastText, "m2046");
  // The lowest free number goes to a new window; with fifty none is made.
  WpWinRec* two = wpCtx.cx_wins;
  // With numbers 1 and 3 in use, the gap at 2 must be filled before 4 is tried.
  two->wr_number = 3;
  run(wpWinSplit, {1}, 40);
  EXPECT_EQ(wpCtx.cx_wins->wr_number, 2);
  while (wpWinCount < WP_WINDOWS_MAX) add(wpWinCount + 10, 23, 23, 0, 79);
  // The added windows have top 24 and bottom 22, so they cover nothing and serve only to reach the
  // limit.
  run(wpWinSplit, {1}, 20);
  EXPECT_STREQ(msgLastText, "m2047");
}

TEST_F(Windows, ZoomAndBackRestoreEveryRectangle) {
  run(wpWinZoom, {});
  EXPECT_EQ(wpCtx.cx_zoomed, 0) << "one window: nothing";
  run(wpWinSplit, {1}, 40);
  run(wpWinSplit, {2}, 12);
  // Taken with a column split and a footnote area in place, so the way back has to restore both.
  const std::string tiled = layout();
  run(wpWinZoom, {});
  EXPECT_EQ(wpCtx.cx_zoomed, 1);
  EXPECT_EQ(wpCtx.cx_winCopy.wr_left, ScreenLayout[LAY_FIRST_COL] + 1);
  EXPECT_EQ(wpCtx.cx_winCopy.wr_right, ScreenLayout[LAY_LAST_COL] - 1);
  EXPECT_EQ(wpCtx.cx_winCopy.wr_noteBottom, ScreenLayout[LAY_LAST_ROW] - 1) << "the footnote area moves down";
  // Close and split are both refused while zoomed; had either touched the records, the comparison
  // with the tiled layout at the end would fail.
  run(wpWinClose, {0});
  EXPECT_STREQ(msgLastText, "m2044");
  run(wpWinSplit, {1}, 40);
  EXPECT_STREQ(msgLastText, "m2196");
  run(wpWinZoom, {});
  EXPECT_EQ(wpCtx.cx_zoomed, 0);
  EXPECT_EQ(layout(), tiled);
}

TEST_F(Windows, CloseHandsTheAreaOver) {
  // Three stacked windows of equal width: the middle one's rows go to the
  // first neighbour in list order.
  clear();
  WpWinRec* a = add(1, 1, 8, 0, 79);
  WpWinRec* b = add(2, 9, 16, 0, 79);
  add(3, 17, 24, 0, 79);
  a->wr_doc = b->wr_doc = d;
  makeCurrent(b);
  // Window 2 has outer rows 9-16. Window 1 grows from outer 1-8 to 1-16, text 2-15; window 3
  // borders the area too but comes later in the list and keeps its rows.
  run(wpWinClose, {0});
  EXPECT_STREQ(msgLastText, "");
  EXPECT_EQ(layout(), "1:2-15/1-78 3:18-23/1-78 ");
  EXPECT_EQ(wpCtx.cx_win, a);
  // The last window left is number 1.
  clear();
  add(4, 1, 12, 0, 79);
  WpWinRec* y = add(7, 13, 24, 0, 79);
  makeCurrent(y);
  run(wpWinClose, {0});
  // Window 4 takes outer rows 13-24 and is renumbered to 1.
  EXPECT_EQ(layout(), "1:2-23/1-78 ");
  run(wpWinClose, {0});
  EXPECT_STREQ(msgLastText, "m2045");
}

TEST_F(Windows, AnAreaThatCannotBeHandedOverWholeChangesNothing) {
  clear();
  // Touches the closing window's left side but is 24 rows high against its 10, so it cannot take
  // the area and stay a rectangle.
  add(1, 1, 24, 0, 39);
  WpWinRec* c = add(2, 1, 10, 40, 79);
  add(3, 11, 24, 40, 60);  // takes a part below; the rest has no neighbour
  makeCurrent(c);
  const std::string before = layout();
  run(wpWinClose, {0});
  EXPECT_STREQ(msgLastText, "m2197");
  EXPECT_EQ(layout(), before);
  EXPECT_EQ(wpWinCount, 3);
  // With a neighbour for the rest, both take their parts.
  add(4, 11, 24, 61, 79);
  // The refused close left window 2 current, so this closes the same one: columns 40-60 go to
  // window 3 and 61-79 to window 4, both now starting at outer row 1.
  run(wpWinClose, {0});
  EXPECT_STREQ(msgLastText, "");
  EXPECT_EQ(layout(), "1:2-23/1-38 3:2-23/41-59 4:2-23/62-78 ");
}

TEST_F(Windows, ViewSettings) {
  wpCtx.cx_view = WP_VIEW_HIDDEN;
  // The first byte picks the setting, the second the state: 1 on, 0 off, and 2 off without a
  // message. Switching off what is already off gives a different message from a real change.
  run(wpView, {3, 1});
  EXPECT_STREQ(msgLastText, "") << "already on: nothing, silently";
  EXPECT_EQ(wpCtx.cx_view, WP_VIEW_HIDDEN);
  run(wpView, {3, 0});
  EXPECT_STREQ(msgLastText, "m1011");
  EXPECT_EQ(wpCtx.cx_view, 0);
  run(wpView, {3, 0});
  EXPECT_STREQ(msgLastText, "m1010");
  run(wpView, {2, 0});
  EXPECT_STREQ(msgLastText, "m1008");
  run(wpView, {2, 2});
  EXPECT_STREQ(msgLastText, "") << "switched off without a message";
  EXPECT_EQ(wpCtx.cx_view, 0);
  // The ruler row on a one-row window; the frame on a two-row window.
  WpWinRec& w = wpCtx.cx_winCopy;
  // A ruler row would use up the window's single row, so it is refused.
  w.wr_top = w.wr_bottom = 5;
  run(wpView, {9, 1});
  EXPECT_STREQ(msgLastText, "m2033");
  EXPECT_EQ(w.wr_rulerRows, 0);
  w.wr_frame = 0;
  w.wr_top = 5;
  w.wr_bottom = 6;
  run(wpView, {0, 1});
  EXPECT_STREQ(msgLastText, "m2032");
  EXPECT_EQ(w.wr_frame, 0);
  // A frame takes the top and the bottom row: 5-6 would leave nothing, 5-7 leaves row 6.
  w.wr_bottom = 7;
  run(wpView, {0, 1});
  EXPECT_EQ(w.wr_frame, 1);
  EXPECT_EQ(w.wr_top, 6);
  EXPECT_EQ(w.wr_bottom, 6);
}

TEST_F(Windows, PreviewRequestCallbacks) {
  WpViewRange range{};
  cu.cu_sectNum = 2;
  PvwRequest* r = wpViewDocRequest(14, 15, &range);
  EXPECT_STREQ(r->pvq_label(r), "Section 2, page 14");
  EXPECT_EQ(r->pvq_next(r), 1);
  EXPECT_EQ(r->pvq_next(r), 0) << "past the last page";
  // The result is not kept and r is used again, so the test relies on both calls filling the same
  // request object.
  wpViewDocRequest(1, 3, &range);
  EXPECT_EQ(r->pvq_option(r), 0) << "no page before page 1";
}

}  // namespace windows_test
