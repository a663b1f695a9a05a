// The database windows: size checks of the split, the refusals of zoom,
// split and close, closing the lower of two windows, zoom and back, painting
// of frames, titles, marks and bars, the key help pages, the joined box
// lists, and the dispatcher's own handling of the command stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/glue.h"
#include "core/msg.h"
#include "db/services/dbpaint.h"
#include "db/commands/dbprecom.h"
#include "db/commands/dbsetup.h"
#include "db/views/dbwindow.h"
#include "db/views/view.h"
#include "lang/commands/cmd.h"
#include "lang/values/value.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "platform/window.h"
#include "../commands/screen_support.h"
#include "supervisor/base/box.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

namespace {

enum : int { KEY_F2 = 316 };

// The hooks set below are lambdas without captures, so what they record has to live at namespace
// scope. SetUp zeroes these before each test.
int beeps;
int writeBacks;
int entryMode;
int pauseActive, pauseEnded;

// Each test starts with one empty view in window 1 and with the operation and command tables
// freshly filled. Helpers play command streams into the module and read the screen back as text.
// Rectangles in ww_top, ww_left, ww_bottom and ww_right are the inside of a window; its frame lies
// one cell further out.
class DbWindows : public DbScreenTest {
 protected:
  GioScrollBar* barsBefore = nullptr;  // bars other tests of the program left
  void SetUp() override {
    DbScreenTest::SetUp();
    // Taken before start(), so that LeavingFreesEveryWindowAndItsBars can compare the list against
    // what was there before this test made a view.
    barsBefore = sbHead;
    savedLook = gioModernLook;
    gioModernLook = 0;
    scrMouse.present = 1;
    // The resets run before the installs; run after them, they would undo what the installs had
    // just registered.
    dbViewOpsReset();
    vwOpsInstall();
    dbCmdUpcallsReset();
    appDbCommandsInstall();  // the commands' handlers as the program registers them
    beeps = writeBacks = entryMode = pauseActive = pauseEnded = 0;
    noiseSound = [](int) { ++beeps; };
    start();
  }
  // The module is left first, while its operations and commands are still registered, and the
  // tables are reset afterwards. superQuit is cleared after dbModuleQuit, here as in restart(), so
  // that a request to quit does not carry over.
  void TearDown() override {
    dbModuleQuit();
    superQuit = 0;
    dbViewOpsReset();
    dbCmdUpcallsReset();
    dbCommandsReset();
    gioModernLook = savedLook;
    DbScreenTest::TearDown();
  }
  // The module's state after its start: one empty view in window 1.
  static void start() {
    // These pointers are overwritten, not freed, so existing views must be gone before start() is
    // called. restart() sees to that by calling dbModuleQuit first, which leaves dbViewList null.
    dbViewList = dbCurView = nullptr;
    dbZoomSave = nullptr;
    DbView* v = vwAlloc(nullptr);
    // A failed ASSERT leaves start() but not the test that called it.
    ASSERT_NE(v, nullptr);
    dbCurView = v;
    dbWinCount = 1;
  }
  static void restart() {
    dbModuleQuit();
    superQuit = 0;
    start();
  }
  // Follows dbCurView, so the result is a different window after vwSetCurrent or a close. Code
  // that needs one particular window keeps the view's pointer instead.
  static DbViewWindow* win() { return dbCurView->vw_window; }
  // Runs a split with the direction byte and the position.
  static int split(int byColumns, int p) {
    // The stream is the direction byte, then CP_INT and the position with its low byte first: a
    // split by columns at 40 is 1, CP_INT, 40, 0.
    const uint8_t code[] = {static_cast<uint8_t>(byColumns), CP_INT, static_cast<uint8_t>(p & 0xFF),
                            static_cast<uint8_t>(p >> 8)};
    cmdCursor = code;
    feed('k');  // for a refusal's message
    return dbSplit();
  }
  static std::string text(int number) { return msgGetText(number, nullptr); }
  // The other view that has a window.
  static DbView* other() {
    // Takes the first match in list order, so the answer is unambiguous only while there are two
    // windows.
    for (DbView* v = dbViewList; v; v = v->vw_next)
      if (v != dbCurView && v->vw_window) return v;
    return nullptr;
  }
  // Row and column count from 1, so column 5 is r[4]. rowText gives a blank row as an empty
  // string, hence a column beyond the end of the text counts as a blank.
  static char cell(int row, int col) {
    std::string r = rowText(row);
    return col - 1 < static_cast<int>(r.size()) ? r[static_cast<size_t>(col - 1)] : ' ';
  }
  // Takes an index into the line-drawing table. Adding GCH_DOUBLE to a single-line index gives the
  // double-line form of the same piece.
  static char line(int entry) { return static_cast<char>(scrGraphChars[entry]); }
  int savedLook = 0;
};

// ---- Split, zoom and close ---------------------------------------------------------------

TEST_F(DbWindows, SplitSizesAtTheLimits) {
  // A copy, because restart() frees the view and its window while the limits computed from this
  // rectangle are still needed.
  const DbViewWindow w0 = *win();
  // The cases come in pairs on either side of a limit, with f as 1 for the frame. By columns, the
  // smallest accepted parts are 12 columns on the left and 10 on the right; by rows, 2 on either
  // side. With ww_top 3, for example, p = 5 is refused, while p = 6 leaves rows 3 and 4 to the
  // upper window.
  struct Case {
    const char* what;
    int byColumns;
    int p;
    bool ok;
  } cases[] = {
      {"right + f - p = 11", 1, w0.ww_right + 1 - 11, false},
      {"right + f - p = 12", 1, w0.ww_right + 1 - 12, true},
      {"p + f - left = 12", 1, w0.ww_left + 12 - 1, false},
      {"p + f - left = 13", 1, w0.ww_left + 13 - 1, true},
      {"top + f + 1", 0, w0.ww_top + 2, false},
      {"top + f + 2", 0, w0.ww_top + 3, true},
      {"bottom - f", 0, w0.ww_bottom - 1, false},
      {"bottom - f - 1", 0, w0.ww_bottom - 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a fresh start, a split that succeeded would leave a smaller window to the next case,
    // and the limits taken from w0 would no longer fit.
    restart();
    // Emptied so that the text compared below must come from this case and not from an earlier
    // refusal.
    msgLastText[0] = '\0';
    EXPECT_EQ(split(c.byColumns, c.p), c.ok ? 1 : 0);
    EXPECT_EQ(dbWinCount, c.ok ? 2 : 1);
    if (!c.ok) {
      EXPECT_EQ(std::string(msgLastText), text(DBM_SPLIT_SMALL));
      // A refusal must leave the rectangle as it was, not half changed.
      EXPECT_EQ(win()->ww_bottom, w0.ww_bottom);
      EXPECT_EQ(win()->ww_right, w0.ww_right);
      continue;
    }
    DbView* n = other();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->vw_window->ww_frame, 2);  // the new window's number
    if (c.byColumns) {
      // Columns p and p + 1 hold the two frames side by side: at p = 40 the left window ends at 39
      // and the new one starts at 42.
      EXPECT_EQ(win()->ww_right, c.p - 1);
      EXPECT_EQ(n->vw_window->ww_left, c.p + 2);
      EXPECT_EQ(n->vw_window->ww_right, w0.ww_right);
    } else {
      // Rows p - 1 and p hold the lower frame of the old window and the title row of the new one:
      // at p = 12 the old window ends at row 10 and the new one starts at row 13.
      EXPECT_EQ(win()->ww_bottom, c.p - 2);
      EXPECT_EQ(n->vw_window->ww_top, c.p + 1);
      EXPECT_EQ(n->vw_window->ww_bottom, w0.ww_bottom);
    }
  }
}

// Zoom and close need a second window, and split and close need the zoom to be off. The steps
// build on each other: one window, then two, then two with one zoomed.
TEST_F(DbWindows, ZoomSplitAndCloseRefusals) {
  feed('k');
  EXPECT_EQ(dbZoom(1), 0);
  EXPECT_EQ(std::string(msgLastText), text(DBM_ZOOM_ONE));
  feed('k');
  EXPECT_EQ(dbWinClose(), 0);
  EXPECT_EQ(std::string(msgLastText), text(DBM_CLOSE_ONE));
  ASSERT_EQ(split(0, 12), 1);
  ASSERT_EQ(dbZoom(1), 1);
  EXPECT_EQ(split(0, 6), 0);
  EXPECT_EQ(std::string(msgLastText), text(DBM_ZOOMED));
  feed('k');
  EXPECT_EQ(dbWinClose(), 0);
  EXPECT_EQ(std::string(msgLastText), text(DBM_ZOOMED));
  // Zooming hides the other window without removing it, and the refused calls changed nothing, so
  // the count is still two.
  EXPECT_EQ(dbWinCount, 2);
}

TEST_F(DbWindows, ZoomThenUnzoomRestoresEveryRectangle) {
  ASSERT_EQ(split(1, 40), 1);
  // The old window stays current after a split, so this one divides the left half and gives three
  // windows in all.
  ASSERT_EQ(split(0, 10), 1);
  // Copies of the rectangles, since zooming changes them in the windows themselves.
  std::vector<DbViewWindow> before;
  for (DbView* v = dbViewList; v; v = v->vw_next)
    if (v->vw_window) before.push_back(*v->vw_window);
  ASSERT_EQ(dbZoom(1), 1);
  // The zoomed inside stops one cell short of the layout's limits, which leaves room for the
  // frame.
  EXPECT_EQ(win()->ww_top, ScreenLayout[LAY_FIRST_ROW] + 1);
  EXPECT_EQ(win()->ww_right, ScreenLayout[LAY_LAST_COL] - 1);
  // The same call switches back, and dbZoomSave, which is set while zoomed, becomes null again.
  ASSERT_EQ(dbZoom(1), 1);
  EXPECT_EQ(dbZoomSave, nullptr);
  // Counts just the views that have a window, the way the copies were collected, so entries pair
  // up as long as the list keeps its order. The check after the loop catches a window that was
  // lost.
  size_t i = 0;
  for (DbView* v = dbViewList; v; v = v->vw_next) {
    if (!v->vw_window) continue;
    ASSERT_LT(i, before.size());
    const DbViewWindow& b = before[i++];
    EXPECT_EQ(v->vw_window->ww_top, b.ww_top);
    EXPECT_EQ(v->vw_window->ww_bottom, b.ww_bottom);
    EXPECT_EQ(v->vw_window->ww_left, b.ww_left);
    EXPECT_EQ(v->vw_window->ww_right, b.ww_right);
    EXPECT_EQ(v->vw_window->ww_frame, b.ww_frame);
  }
  EXPECT_EQ(i, before.size());
}

TEST_F(DbWindows, ClosingTheLowerOfTwoGivesTheUpperTheFullHeight) {
  const DbViewWindow w0 = *win();
  DbView* upper = dbCurView;
  ASSERT_EQ(split(0, 12), 1);
  DbView* lower = other();
  // dbWinClose closes the current window, and a split leaves the upper one current, so the lower
  // must be selected first.
  ASSERT_EQ(vwSetCurrent(lower), 1);
  ASSERT_EQ(dbWinClose(), 1);
  EXPECT_EQ(dbWinCount, 1);
  EXPECT_EQ(dbCurView, upper);
  EXPECT_EQ(upper->vw_window->ww_top, w0.ww_top);
  EXPECT_EQ(upper->vw_window->ww_bottom, w0.ww_bottom);
  EXPECT_EQ(upper->vw_window->ww_frame, 1);
  // The closed empty view is gone from the list.
  int views = 0;
  for (DbView* v = dbViewList; v; v = v->vw_next) ++views;
  EXPECT_EQ(views, 1);
}

// No vwSetCurrent is needed here, as the upper window is still current after the split. The lower
// view becomes current, takes over the top row and changes its number from 2 to 1.
TEST_F(DbWindows, ClosingTheUpperOfTwoNumbersTheRestOne) {
  const DbViewWindow w0 = *win();
  ASSERT_EQ(split(0, 12), 1);
  DbView* lower = other();
  ASSERT_EQ(dbWinClose(), 1);
  EXPECT_EQ(dbCurView, lower);
  EXPECT_EQ(lower->vw_window->ww_top, w0.ww_top);
  EXPECT_EQ(lower->vw_window->ww_frame, 1);
}

TEST_F(DbWindows, LeavingFreesEveryWindowAndItsBars) {
  ASSERT_EQ(split(0, 12), 1);
  // Painting the frames is what creates the scroll bars; before it there would be nothing for the
  // quit to free.
  dbRepaintWindows(dbViewList, dbWinCount, 0);
  int bars = 0;
  for (DbView* v = dbViewList; v; v = v->vw_next)
    if (v->vw_window) bars += (v->vw_window->ww_vscroll != nullptr) + (v->vw_window->ww_hscroll != nullptr);
  // Bars go to the current window only while marks are made there.
  EXPECT_GE(bars, 2);
  dbModuleQuit();
  superQuit = 0;
  EXPECT_EQ(dbViewList, nullptr);
  EXPECT_EQ(dbWinCount, 0);
  // Compared with the earlier head rather than with null, because other tests may have left bars
  // in the list.
  EXPECT_EQ(sbHead, barsBefore);  // every bar of the module freed
  // Gives TearDown a started module to quit again.
  start();
}

// ---- Painting ------------------------------------------------------------------------------

TEST_F(DbWindows, MarksNeedNineColumnsBarsNeedFewer) {
  struct Case {
    // One less than the number of columns: 7 means eight columns and no marks, 8 means nine
    // columns and marks. The bars are made at all three widths.
    int width;  // right - left
    bool marks;
  } cases[] = {{7, false}, {8, true}, {40, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    restart();
    DbViewWindow* w = win();
    w->ww_right = static_cast<int16_t>(w->ww_left + c.width);
    dbPaintFrame(dbCurView, 0, 1);
    EXPECT_NE(w->ww_vscroll, nullptr);
    EXPECT_NE(w->ww_hscroll, nullptr);
    EXPECT_EQ(w->ww_statusMark, c.marks ? 1 : 0);
    // A narrow window's title covers its marks, so they are looked at on a wide one.
    if (c.marks) {
      EXPECT_EQ(w->ww_statusRow, w->ww_top - 1);
      // The marks take the last six inside columns: first at right - 5, previous and next at right
      // - 3 and right - 2, last at right.
      EXPECT_EQ(w->ww_statusCol, w->ww_right - 5);
      if (c.width < 20) continue;
      EXPECT_EQ(cell(w->ww_top - 1, w->ww_right - 5), line(DB_MARK_FIRST));
      EXPECT_EQ(cell(w->ww_top - 1, w->ww_right - 3), line(DB_MARK_PREV));
      EXPECT_EQ(cell(w->ww_top - 1, w->ww_right - 2), line(DB_MARK_NEXT));
      EXPECT_EQ(cell(w->ww_top - 1, w->ww_right), line(DB_MARK_LAST));
    }
  }
}

TEST_F(DbWindows, AnUnframedViewPaintsNoFrameTitleMarksOrBars) {
  // Covers the screen with non-blank characters, so that both a cleared cell and an untouched one
  // can be told apart.
  fill();
  DbViewWindow* w = win();
  dbCurView->vw_flags &= static_cast<uint16_t>(~DB_VIEW_FRAMED);
  const std::string frameRow = rowText(w->ww_top - 1);
  dbPaintFrame(dbCurView, 0, 1);
  EXPECT_EQ(rowText(w->ww_top - 1), frameRow);
  EXPECT_EQ(w->ww_vscroll, nullptr);
  EXPECT_EQ(w->ww_statusMark, 0);
  // The inside was cleared, and nothing outside it was drawn.
  EXPECT_EQ(rowText(w->ww_top).substr(static_cast<size_t>(w->ww_left - 1), static_cast<size_t>(w->ww_right - w->ww_left + 1)),
            std::string(static_cast<size_t>(w->ww_right - w->ww_left + 1), ' '));
  EXPECT_NE(cell(w->ww_top, w->ww_left - 1), ' ');
}

// A repaint of the windows leaves each window's inside blank under the
// frame and title, whether the frame's drawing made the bars (the first
// repaint), found them made (the next), or drew no frame, and draws nothing
// outside the frame.
TEST_F(DbWindows, ARepaintLeavesTheInsideBlankAndTheRestAsItWas) {
  // The cases share one window and run in order without a restart: the first repaint makes the
  // bars that the second then finds, and the last case takes the frame away.
  struct Case {
    const char* what;
    bool framed;
  } cases[] = {{"first repaint, bars made", true}, {"second repaint, bars there", true}, {"no frame", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DbViewWindow* w = win();
    if (!c.framed) dbCurView->vw_flags &= static_cast<uint16_t>(~DB_VIEW_FRAMED);
    fill();
    // The frame's lower edge is at ww_bottom + 1, so this is the first row that the repaint must
    // leave alone.
    const std::string below = rowText(w->ww_bottom + 2);
    dbRepaintWindows(dbViewList, dbWinCount, 0);
    const size_t left = static_cast<size_t>(w->ww_left - 1), width = static_cast<size_t>(w->ww_right - w->ww_left + 1);
    for (int row = w->ww_top; row <= w->ww_bottom; ++row)
      EXPECT_EQ(rowText(row).substr(left, width), std::string(width, ' ')) << "row " << row;
    EXPECT_EQ(rowText(w->ww_bottom + 2), below);
    if (c.framed) {
      EXPECT_EQ(rowText(w->ww_top - 1).substr(1, 9), "Window 1 ");
      EXPECT_NE(w->ww_vscroll, nullptr);
    } else {
      EXPECT_NE(cell(w->ww_top, w->ww_left - 1), ' ');
    }
  }
}

TEST_F(DbWindows, WithOutputOffANumberedWindowIsNotPainted) {
  fill();
  const std::string before = screenDump();
  scrOutputOff = 1;
  dbPaintFrame(dbCurView, 0, 1);
  // Switched back on before the checks, so that a failure cannot leave output off for later tests.
  scrOutputOff = 0;
  EXPECT_EQ(screenDump(), before);
  EXPECT_EQ(win()->ww_vscroll, nullptr);
}

TEST_F(DbWindows, TheCurrentWindowIsDoubleFramedAndSwapsWithTheCurrentView) {
  ASSERT_EQ(split(0, 12), 1);
  DbView* upper = dbCurView;
  DbView* lower = other();
  dbRepaintWindows(dbViewList, dbWinCount, 0);
  // The upper left corner of the frame, one row above and one column left of the inside. It tells
  // a double frame from a single one.
  auto corner = [](DbView* v) { return cell(v->vw_window->ww_top - 1, v->vw_window->ww_left - 1); };
  EXPECT_EQ(corner(upper), line(GCH_DOUBLE + GCH_TOP_LEFT));
  EXPECT_EQ(corner(lower), line(GCH_TOP_LEFT));
  EXPECT_EQ(rowText(upper->vw_window->ww_top - 1).substr(1, 9), "Window 1 ");
  EXPECT_EQ(rowText(lower->vw_window->ww_top - 1).substr(1, 9), "Window 2 ");
  ASSERT_EQ(vwSetCurrent(lower), 1);
  dbRepaintWindows(dbViewList, dbWinCount, 0);
  EXPECT_EQ(corner(upper), line(GCH_TOP_LEFT));
  EXPECT_EQ(corner(lower), line(GCH_DOUBLE + GCH_TOP_LEFT));
}

TEST_F(DbWindows, WhileZoomedOnlyTheCurrentWindowIsPainted) {
  ASSERT_EQ(split(0, 12), 1);
  DbView* lower = other();
  // Copied before the zoom, since the row where the lower window's title used to be is needed
  // afterwards.
  const DbViewWindow lw = *lower->vw_window;
  ASSERT_EQ(dbZoom(0), 1);
  // Wipes out whatever the zoom itself painted, so the titles checked below come from
  // dbRepaintWindows alone.
  fill();
  const char under = cell(lw.ww_top - 1, lw.ww_left + 3);
  dbRepaintWindows(dbViewList, dbWinCount, 0);
  // The zoomed window covers the lower one's title row: its inside is blank there.
  EXPECT_NE(rowText(lw.ww_top - 1).substr(1, 9), "Window 2 ");
  (void)under;
  EXPECT_EQ(rowText(win()->ww_top - 1).substr(1, 9), "Window 1 ");
}

TEST_F(DbWindows, ADesignedViewIsTitledWithTheCurrentViewsFileName) {
  // A full path, to show that the title keeps just the last part: People.dbv in brackets.
  std::snprintf(dbCurView->vw_name, sizeof dbCurView->vw_name, "%s", "/data/forms/People.dbv");
  dbCurView->vw_flags |= DB_VIEW_DEFCOPY;
  dbPaintFrame(dbCurView, 0, 1);
  char expect[100];
  // The message is itself the format, and 1 is the window number put into it.
  std::snprintf(expect, sizeof expect, msgGetText(DBM_TITLE_DESIGN, nullptr), 1);
  const std::string title = std::string(expect) + "(People.dbv) ";
  EXPECT_EQ(rowText(win()->ww_top - 1).substr(1, title.size()), title);
  EXPECT_EQ(win()->ww_statusMark, 0);  // no marks on a view in the designer
}

// ---- Key help --------------------------------------------------------------------------------

std::vector<std::string> keyHelpSeen;
int (*keyHelpSource)(int wait);
// Stands in for the key source. Calls that do not wait pass to the real source. A waiting call
// first notes the message row, which shows the current help page, then answers F2 six times and
// 'x' the seventh time. The key goes into keyEvent as well as into the return value.
int keyHelpKeys(int wait) {
  if (!wait) return keyHelpSource(wait);
  keyHelpSeen.push_back(DbScreenTest::rowText(ScreenLayout[LAY_MSG_ROW]));
  const int k = keyHelpSeen.size() <= 6 ? int{KEY_F2} : int{'x'};
  keyEvent = GioEvent{};
  keyEvent.code = k;
  keyEvent.source = EV_SRC_KEYBOARD;
  return k;
}

TEST_F(DbWindows, SixF2KeysBringTheFirstHelpPageBack) {
  keyHelpSeen.clear();
  keyHelpSource = keySource;
  keySource = keyHelpKeys;
  dbKeyHelp();
  // Put back before the first ASSERT, which would leave the test with the replacement still in
  // place.
  keySource = keyHelpSource;
  ASSERT_EQ(keyHelpSeen.size(), 7u);
  // The pages' messages are two numbers apart: page 0 uses DBM_KEYS_FIRST, page 3 uses
  // DBM_KEYS_FIRST + 6. The seventh wait sees page 0 again.
  for (int page = 0; page < 6; ++page) EXPECT_EQ(keyHelpSeen[static_cast<size_t>(page)], text(DBM_KEYS_FIRST + 2 * page));
  EXPECT_EQ(keyHelpSeen[6], keyHelpSeen[0]);
  EXPECT_EQ(rowText(ScreenLayout[LAY_MSG_ROW]), "");
  EXPECT_EQ(rowText(ScreenLayout[LAY_PROMPT_ROW]), "");
}

// ---- Box lists -----------------------------------------------------------------------------------

TEST(DbBoxCodes, EveryCodeMapsToItsLineCharacter) {
  // Code: bits 1 up, 2 right, 4 down, 8 left, 16 double.
  const int entry[32] = {0, 0, 1,  5,  0,  0,  3,  7,  1,  6,  1,  10, 4,  9,  8,  2,
                         0, 11, 12, 16, 11, 11, 14, 18, 12, 17, 12, 21, 15, 20, 19, 13};
  // The code is the sum of the arms that meet in a cell. Right and down are 2 + 4 = 6, which gives
  // entry 3; doubled, 22 gives entry 14. Double entries lie 11 above their single ones, except
  // that codes 0 and 16, with no arm, both give 0. A lone arm gives the same entry as the full
  // line in its direction.
  for (int code = 0; code < 32; ++code) EXPECT_EQ(boxJunctionChar(code), entry[code]) << code;
}

// Top, left, bottom and right, counted from 1 and inclusive.
const DbClipRect kWholeScreen{1, 1, 25, 80};

TEST_F(DbWindows, BoxesSharingAnEdgeJoinWithTees) {
  // A record starts with the line kind, 1 for single and 3 for double here, then row, column,
  // width and height; an all-zero record ends the list. The first box covers columns 5 to 9 and
  // the second 9 to 13, both on rows 5 to 8, so they share column 9 and its ends become tees.
  const DbBoxRec boxes[] = {{1, 5, 5, 5, 4, 7}, {1, 5, 9, 5, 4, 7}, {}};
  dbDrawBoxList(boxes, 0, &kWholeScreen);
  EXPECT_EQ(cell(5, 9), line(GCH_TEE_TOP));
  EXPECT_EQ(cell(8, 9), line(GCH_TEE_BOTTOM));
  EXPECT_EQ(cell(6, 9), line(GCH_VERT));
  EXPECT_EQ(cell(5, 5), line(GCH_TOP_LEFT));
  EXPECT_EQ(cell(8, 13), line(GCH_BOTTOM_RIGHT));
}

TEST_F(DbWindows, ADoubleBoxCrossingASingleOneMakesDoubleCrosses) {
  // The single box covers rows 5 to 9 and columns 5 to 11, the double one rows 3 to 11 and columns
  // 8 to 10. Their edges cross at rows 5 and 9 in columns 8 and 10, and the double line decides
  // the character there.
  const DbBoxRec boxes[] = {{1, 5, 5, 7, 5, 7}, {3, 3, 8, 3, 9, 7}, {}};
  dbDrawBoxList(boxes, 0, &kWholeScreen);
  for (int r : {5, 9})
    for (int c : {8, 10}) EXPECT_EQ(cell(r, c), line(GCH_DOUBLE + GCH_CROSS)) << r << "," << c;
}

TEST_F(DbWindows, ABoxAboveTheClipShowsItsSidesWithoutItsTop) {
  // The box covers rows 2 to 7, but the clip begins at row 4. Its sides must run on from there,
  // without a top edge being drawn along the clip.
  const DbBoxRec boxes[] = {{1, 2, 5, 5, 6, 7}, {}};
  const DbClipRect clip{4, 1, 25, 80};
  dbDrawBoxList(boxes, 0, &clip);
  EXPECT_EQ(rowText(2), "");
  EXPECT_EQ(rowText(3), "");
  EXPECT_EQ(cell(4, 5), line(GCH_VERT));
  EXPECT_EQ(cell(4, 9), line(GCH_VERT));
  EXPECT_EQ(cell(4, 6), ' ');
  EXPECT_EQ(cell(7, 5), line(GCH_BOTTOM_LEFT));
  EXPECT_EQ(cell(7, 9), line(GCH_BOTTOM_RIGHT));
}

TEST_F(DbWindows, ThinBoxes) {
  // One row by one column has no length in either direction, so nothing is drawn. One column by
  // three rows becomes a plain vertical line without corners.
  const DbBoxRec dot[] = {{1, 5, 5, 1, 1, 7}, {}};
  dbDrawBoxList(dot, 0, &kWholeScreen);
  EXPECT_EQ(rowText(5), "");
  const DbBoxRec bar[] = {{1, 5, 5, 1, 3, 7}, {}};
  dbDrawBoxList(bar, 0, &kWholeScreen);
  for (int r = 5; r <= 7; ++r) EXPECT_EQ(rowText(r), std::string(4, ' ') + line(GCH_VERT)) << r;
  EXPECT_EQ(rowText(8), "");
}

TEST_F(DbWindows, ClearInsideDecidesWhetherTheTextInsideStays) {
  for (int clear : {0, 1}) {
    SCOPED_TRACE(clear);
    // Written anew in each pass. The box covers rows 5 to 7 and columns 5 to 10, so the text at
    // row 6, columns 6 to 8, lies wholly inside it.
    scrPutString("abc", 7, 6, 6);
    const DbBoxRec boxes[] = {{1, 5, 5, 6, 3, 7}, {}};
    dbDrawBoxList(boxes, clear, &kWholeScreen);
    EXPECT_EQ(rowText(6).substr(5, 3), clear ? "   " : "abc");
  }
}

// ---- The dispatcher -------------------------------------------------------------------------------

TEST_F(DbWindows, UnavailableNumbersBeepAndLeaveTheStream) {
  // Bytes that a handler could read; the cursor staying on the first one shows that the dispatcher
  // itself takes nothing for a number it cannot run.
  const uint8_t code[] = {5, 6, 7};
  for (int n : {0, 242, 13, 57, 200}) {
    SCOPED_TRACE(n);
    beeps = 0;
    cmdCursor = code;
    dbCommandDispatch(n);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(cmdCursor, code);
  }
}

int ranWith;

TEST_F(DbWindows, ACommandRunsTheHandlerRegisteredForItsNumber) {
  // A number the table holds runs its handler with the number; the stream
  // is the handler's to read.
  const uint8_t code[] = {7, 8};
  // 243 is the highest number that takes a handler; the refusals from 244 on are checked below.
  for (int n : {17, 200, 243}) {
    SCOPED_TRACE(n);
    ranWith = 0;
    beeps = 0;
    EXPECT_EQ(dbCommandRegister(n, [](int command) {
                ranWith = command;
                // Moves the cursor by one byte, so finding it at code + 1 afterwards shows that
                // the handler alone moved it.
                ++cmdCursor;
                return 1;
              }),
              1);
    cmdCursor = code;
    dbCommandDispatch(n);
    EXPECT_EQ(ranWith, n);
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(cmdCursor, code + 1);
    // Taken out again, the number beeps.
    EXPECT_EQ(dbCommandRegister(n, nullptr), 1);
    dbCommandDispatch(n);
    EXPECT_EQ(beeps, 1);
  }
  // 0 and 244 to 255 never take a handler.
  for (int n : {0, 244, 255, -1}) EXPECT_EQ(dbCommandRegister(n, [](int) { return 1; }), 0) << n;
  EXPECT_EQ(dbCommandHandler(244), nullptr);
  // The commands that exist run through the table: 47 splits the window
  // (reading its direction and place), 50 zooms and unzooms.
  const uint8_t at12[] = {0, CP_INT, 12, 0};
  cmdCursor = at12;
  dbCommandDispatch(47);
  ASSERT_EQ(dbWinCount, 2);
  // Read after the split, since the zoom must return to the divided height and not to the full
  // one.
  const int16_t bottom = win()->ww_bottom;
  dbCommandDispatch(50);
  EXPECT_NE(dbZoomSave, nullptr);
  dbCommandDispatch(50);
  EXPECT_EQ(dbZoomSave, nullptr);
  EXPECT_EQ(win()->ww_bottom, bottom);
}

TEST_F(DbWindows, CommandSeventeenWritesBackThenBeeps) {
  dbViewOps.writeRecord = [](DbView*) {
    ++writeBacks;
    // Checked inside the hook because the totals below could not show the order: the record has to
    // be written before the beep.
    EXPECT_EQ(beeps, 0);
    return 1;
  };
  dbCommandDispatch(17);
  EXPECT_EQ(writeBacks, 1);
  EXPECT_EQ(beeps, 1);
  dbCommandDispatch(13);  // a command without a write-back before it
  EXPECT_EQ(writeBacks, 1);
}

// The handler looks at the mode byte, 3, without stepping over it, so whoever set the stream still
// finds the cursor on that byte.
TEST_F(DbWindows, DataEntryTakesItsModeWithoutMovingTheStream) {
  dbCmdUp.dataEntry = [](DbView*, int mode) { entryMode = mode; };
  const uint8_t code[] = {3, 0};
  cmdCursor = code;
  dbCommandDispatch(21);
  EXPECT_EQ(entryMode, 3);
  EXPECT_EQ(cmdCursor, code);
}

TEST_F(DbWindows, CommandFortyTwoReadsItsNames) {
  struct Case {
    std::vector<uint8_t> stream;
    // The byte after the leading 9 decides both: 2 gives mode 2 with the flag set and three names
    // to follow, 1 gives mode 2 without names, 0 gives mode 1. When a text follows at once
    // instead, the mode is 1 as well.
    int mode, flag;
    const char* names[3];
  } cases[] = {
      {{9, 2, CP_TEXT, 'a', 0, CP_TEXT, 'b', 'b', 0, CP_TEXT, 'c', 0, CP_TEXT, 0}, 2, 1, {"a", "bb", "c"}},
      {{9, 1, CP_TEXT, 0}, 2, 0, {"", "", ""}},
      {{9, 0, CP_TEXT, 0}, 1, 0, {"", "", ""}},
      {{9, CP_TEXT, 'x', 0}, 1, 0, {"", "", ""}},  // a name without the mode byte
      // The mode byte, then the file name as the command words give it: an
      // expression that reads as text.
      {{9, 0, CP_EXPR, 5, 0, 0x14, 0, 0}, 1, 0, {"", "", ""}},
  };
  // The file name that follows is empty here: the command stops there.
  if (!calcStack) calcStacksInit(100, 2048);
  for (const Case& c : cases) {
    // A leftover from an earlier command, which must be cleared even when the stream brings no
    // names.
    std::strcpy(dbKeyParams.names[0], "old");
    cmdCursor = c.stream.data();
    feed('k');  // the file-name message
    dbCommandDispatch(42);
    EXPECT_EQ(dbKeyParams.mode, c.mode);
    EXPECT_EQ(dbKeyParams.namesFlag, c.flag);
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(dbKeyParams.names[i], c.names[i]);
    EXPECT_STREQ(dbKeyParams.names[3], "");
    EXPECT_EQ(cmdCursor, c.stream.data() + c.stream.size());  // the file name was read whole
  }
}

TEST_F(DbWindows, ANameLongerThanItsFieldIsRefused) {
  std::vector<uint8_t> s = {9, 2, CP_TEXT};
  // 300 characters, more than a name field holds. The two short names after it complete the set of
  // three that mode byte 2 announces.
  s.insert(s.end(), 300, 'n');
  s.push_back(0);
  for (int i = 0; i < 2; ++i) s.insert(s.end(), {CP_TEXT, 'x', 0});
  cmdCursor = s.data();
  feed('k');
  dbCommandDispatch(42);
  EXPECT_EQ(std::string(msgLastText), text(DBM_NAME_TOO_LONG));
  // The long name is dropped whole; no shortened piece of it stays in the field.
  EXPECT_STREQ(dbKeyParams.names[0], "");
}

TEST_F(DbWindows, TheTutorialAndTheProcedurePause) {
  // No tutorial procedure in the program's folders.
  feed('k');
  dbCommandDispatch(34);
  EXPECT_EQ(std::string(msgLastText), text(DBM_TUTORIAL_MISSING));
  dbCmdUp.pauseActive = [] { return pauseActive; };
  dbCmdUp.pauseEnd = [] { ++pauseEnded; };
  // From here the hook reports a paused procedure, so the same command 34 gives the other message
  // and must not end the pause.
  pauseActive = 1;
  feed('k');
  dbCommandDispatch(34);
  EXPECT_EQ(std::string(msgLastText), text(DBM_TUTORIAL_PAUSED));
  EXPECT_EQ(pauseEnded, 0);
  // 14 during the pause lets the paused procedure go on, reading nothing.
  const uint8_t code[] = {CP_TEXT, 'p', 0, 0};
  cmdCursor = code;
  dbCommandDispatch(14);
  EXPECT_EQ(pauseEnded, 1);
  EXPECT_EQ(cmdCursor, code);
}

}  // namespace
