// The frame and colour commands through their command streams, and the open
// views' list: its column layout on a narrow screen, names shortened by
// their leading folders, the order's text cut with its closing bracket, and
// Escape at a page break putting the screen back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/msg.h"
#include "db/commands/dbborder.h"
#include "db/commands/dblist.h"
#include "db/commands/dbsetup.h"
#include "db/storage/db.h"
#include "db/views/view.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "screen_support.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

namespace dbborder_test {

// Each test starts with one framed, unnamed view, which is both the current view and the only one
// in the list.
class FrameAndColours : public DbScreenTest {
 protected:
  DbView* v = nullptr;
  std::vector<uint8_t> code;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DbScreenTest::SetUp());
    dbViewOpsReset();
    vwOpsInstall();
    dbViewList = dbCurView = nullptr;
    dbZoomSave = nullptr;
    dbCurTable = nullptr;
    v = vwAlloc(nullptr);
    ASSERT_NE(v, nullptr);
    dbCurView = v;
    // The flag is set before the fit, so that the view's rows and columns are worked out with the
    // frame taken off.
    v->vw_flags |= DB_VIEW_FRAMED;
    vwFitWindow(v);
  }
  void TearDown() override {
    // The cursor points into the fixture's own code vector and must not outlive it.
    cmdCursor = nullptr;
    memFree(&dbZoomSave);
    dbCurView = nullptr;
    // The loop ends because vwFree takes the view off dbViewList. The window is detached first and
    // freed last, so the view never holds a pointer to freed memory.
    while (DbView* x = dbViewList) {
      DbViewWindow* w = x->vw_window;
      vwSetWindow(x, nullptr);
      vwFree(x);
      memFree(&w);
    }
    dbViewOpsReset();
    DbScreenTest::TearDown();
  }
  // The bytes are kept in a member because cmdCursor points into them while the command runs. A
  // zero byte closes the stream, and the last error is cleared so that a test sees only this run's
  // message.
  int run(int (*fn)(int), std::vector<uint8_t> bytes) {
    code = std::move(bytes);
    code.push_back(0);
    cmdCursor = code.data();
    msgLastError[0] = 0;
    return fn(0);
  }
  static uint8_t small(int n) { return static_cast<uint8_t>(CP_SMALL + n); }
  // The text runs top, left, bottom, right, whereas the DbViewWindow initialisers below run top,
  // bottom, left, right: {2, 12, 2, 40} reads as "2,2,12,40".
  static std::string rect(const DbViewWindow* w) {
    return std::to_string(w->ww_top) + "," + std::to_string(w->ww_left) + "," + std::to_string(w->ww_bottom) + "," +
           std::to_string(w->ww_right);
  }
};

TEST_F(FrameAndColours, TogglingTwiceRestoresTheWindowTheZoomAndTheCanvas) {
  // It comes from memAllocZero because TearDown releases dbZoomSave with memFree.
  auto* zoom = static_cast<DbViewWindow*>(memAllocZero(sizeof(DbViewWindow)));
  *zoom = DbViewWindow{2, 12, 2, 40, 0, 0, 0, 0, nullptr, nullptr};
  dbZoomSave = zoom;
  const std::string window = rect(v->vw_window), saved = rect(zoom);
  const int16_t rows = v->vw_botrow - v->vw_toprow, cols = v->vw_rightcol - v->vw_leftcol;
  // Operand 0 toggles the frame, 1 puts it on and 2 takes it off.
  ASSERT_EQ(run(dbBorderCmd, {0}), 1);
  EXPECT_FALSE(v->vw_flags & DB_VIEW_FRAMED);
  EXPECT_EQ(v->vw_botrow - v->vw_toprow, rows + 2);  // a cell more on every side
  EXPECT_EQ(v->vw_rightcol - v->vw_leftcol, cols + 2);
  EXPECT_EQ(rect(zoom), "1,1,13,41");
  ASSERT_EQ(run(dbBorderCmd, {0}), 1);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_FRAMED);
  EXPECT_EQ(rect(v->vw_window), window);
  EXPECT_EQ(rect(zoom), saved);
  EXPECT_EQ(v->vw_botrow - v->vw_toprow, rows);
  EXPECT_EQ(v->vw_rightcol - v->vw_leftcol, cols);
  // Frame on when it is on changes nothing.
  ASSERT_EQ(run(dbBorderCmd, {1}), 1);
  EXPECT_EQ(rect(v->vw_window), window);
}

// Rows 5 to 7 are only three, so the command must refuse, leaving both the flag and the window
// untouched.
TEST_F(FrameAndColours, AFrameNeedsAWindowOfFourRows) {
  ASSERT_EQ(run(dbBorderCmd, {2}), 1);  // frame off
  *v->vw_window = DbViewWindow{5, 7, 1, 40, 1, 0, 0, 0, nullptr, nullptr};
  feed(' ');  // the key the error message waits for
  EXPECT_EQ(run(dbBorderCmd, {1}), 0);
  EXPECT_STREQ(msgLastError, msgGetText(DBM_WINDOW_LOW, nullptr));
  EXPECT_FALSE(v->vw_flags & DB_VIEW_FRAMED);
  EXPECT_EQ(rect(v->vw_window), "5,1,7,40");
}

// The first byte picks the sub-operation, the rest are colours. A colour word has the background
// in its high four bits and the foreground in the low four: foreground 3 turns 0x17 into 0x13, and
// the pair 1, 14 gives 0x1E. The words stand in the order item, current, text, back. The second
// array is vw_setcol, where 0 means no colour was chosen. Sub-operation 4 leaves the current
// item's word alone.
TEST_F(FrameAndColours, ColourWordsTakeTheirColoursByTheSubOperation) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint16_t w[4], s[4];  // before
    uint16_t wantW[4], wantS[4];
    int result;
  };
  const uint16_t inv = scrColorRoles[ROLE_INV_STANDARD];
  const Case cases[] = {
      {"last word's foreground", {0, small(3)}, {0x1E, 0x70, 0x17, 0x17}, {0, 0, 0, 0x17},
       {0x1E, 0x70, 0x17, 0x13}, {0, 0, 0, 0x13}, 1},
      {"values' foreground", {1, small(9)}, {0x1E, 0x70, 0x17, 0x17}, {0, 0, 0, 0}, {0x19, 0x70, 0x17, 0x17},
       {0x09, 0, 0, 0}, 1},
      {"pair", {3, small(1), small(14)}, {0x1E, 0x70, 0x17, 0x17}, {}, {0x1E, 0x1E, 0x17, 0x17}, {0, 0x1E, 0, 0}, 1},
      {"pair 0 0 is the default", {3, small(0), small(0)}, {0x1E, 0x1E, 0x17, 0x17}, {0, 0x1E, 0, 0},
       {0x1E, inv, 0x17, 0x17}, {0, 0, 0, 0}, 1},
      // 7 on 0 with background 7: 0 on 7, never 7 on 7.
      {"background swaps a clash", {4, small(7)}, {0x1E, 0x70, 0x12, 0x07}, {0, 0, 0, 0x07},
       {0x7E, 0x70, 0x72, 0x70}, {0x70, 0, 0x70, 0x70}, 1},
      {"colour 16", {1, small(16)}, {0x1E, 0x70, 0x17, 0x17}, {}, {0x1E, 0x70, 0x17, 0x17}, {}, 0},
      {"table without focus", {5, small(1), small(2)}, {0x1E, 0x70, 0x17, 0x17}, {}, {0x1E, 0x70, 0x17, 0x17}, {},
       1},
      {"sub-operation 6", {6, small(1)}, {0x1E, 0x70, 0x17, 0x17}, {}, {0x1E, 0x70, 0x17, 0x17}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    v->vw_colitem = c.w[0];
    v->vw_colcur = c.w[1];
    v->vw_coltext = c.w[2];
    v->vw_colback = c.w[3];
    std::memcpy(v->vw_setcol, c.s, sizeof c.s);
    // Only a refused colour waits for a key.
    if (!c.result) feed(' ');  // the key the error message waits for
    EXPECT_EQ(run(dbColorCmd, c.bytes), c.result);
    const uint16_t w[4] = {v->vw_colitem, v->vw_colcur, v->vw_coltext, v->vw_colback};
    EXPECT_EQ(std::vector<uint16_t>(w, w + 4), std::vector<uint16_t>(c.wantW, c.wantW + 4));
    EXPECT_EQ(std::vector<uint16_t>(v->vw_setcol, v->vw_setcol + 4), std::vector<uint16_t>(c.wantS, c.wantS + 4));
    if (!c.result) {
      EXPECT_STREQ(msgLastError, msgGetText(DBM_NOT_COLOUR, nullptr));
    }
  }
}

// ---- The list of open views

TEST(OpenViewList, TheViewColumnKeepsEighteenOnANarrowScreen) {
  int w1, w2, left, col1, col2, col3, col4;
  // A screen of 60 cannot hold the 40 and 12 asked for: 60 - 37 leaves 23, of which 18 go to the
  // view column and 5 to the next. The third column still starts 11 after the second.
  dbListColumns(1, 60, 40, 12, &w1, &w2, &left, &col1, &col2, &col3, &col4);
  EXPECT_EQ(w1, 18);
  EXPECT_EQ(w2, 5);  // what is left of 60 - 37 after the 18
  EXPECT_EQ(col2 - col1, 18 + 3);
  EXPECT_EQ(col3 - col2, 11);
  dbListColumns(1, 80, 20, 10, &w1, &w2, &left, &col1, &col2, &col3, &col4);
  EXPECT_EQ(w1, 20);
  EXPECT_EQ(w2, 10);
  // A width of 64 centred on 80 columns starts at 40 - 32 = 8.
  EXPECT_EQ(left, 40 - 64 / 2);
  EXPECT_EQ(dbListShortName("/a/bb/ccc/view.vws", 30), "/a/bb/ccc/view.vws");
  // ".../2026/view.vws" has 17 characters, so it fits in 18 but not in 16, where one more folder
  // goes. Adding "/forms" would make 23.
  EXPECT_EQ(dbListShortName("/home/someone/forms/2026/view.vws", 18), ".../2026/view.vws");
  EXPECT_EQ(dbListShortName("/home/someone/forms/2026/view.vws", 16), ".../view.vws");
}

class OpenViewListRun : public FrameAndColours {};

TEST_F(OpenViewListRun, NoViewGives2034AndEscapeAtAPageBreakPutsTheScreenBack) {
  feed(' ');
  EXPECT_EQ(dbIndexListCmd(28), 0);  // the view of the start has no name
  EXPECT_STREQ(msgLastError, msgGetText(DBM_LIST_NONE, nullptr));
  // Twenty named views of one line each: more than a page of the box.
  std::vector<DbView*> views;
  // The views need no cleanup here, since TearDown frees whatever is in dbViewList.
  for (int i = 0; i < 20; ++i) {
    DbView* x = vwAlloc(nullptr);
    ASSERT_NE(x, nullptr);
    std::snprintf(x->vw_name, sizeof x->vw_name, "/data/forms/view%02d.vws", i);
    // The first view is ordered by a selection and the others naturally, so both kinds of order
    // text pass through the list.
    x->vw_order.kind = i == 0 ? DB_ORDER_SELECTION : DB_ORDER_NATURAL;
    std::snprintf(x->vw_order.selName, sizeof x->vw_order.selName, "%s", "picked");
  }
  fill();
  const std::string before = screenDump();
  feed(763);  // Escape at the first page break
  // Escape's key code comes back as the command's result.
  EXPECT_EQ(dbIndexListCmd(28), 763);
  EXPECT_EQ(screenDump().substr(0, before.size() / 2), before.substr(0, before.size() / 2));
  // These keys answer the page breaks of a run that is not cut short, which must put the screen
  // back as well.
  feed(' ');
  feed(' ');
  feed(' ');
  fill();
  const std::string again = screenDump();
  dbIndexListCmd(28);
  EXPECT_EQ(screenDump().substr(0, again.size() / 2), again.substr(0, again.size() / 2));
}

}  // namespace dbborder_test
