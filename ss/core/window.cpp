// Worksheet windows: the window list with the static current window at its
// head, the layout of a window over its worksheet (ssWindowAttach), the
// screen-position lookups, and the window commands (split, link, unlink, zoom,
// titles, row numbers). A window command that fails changes nothing: every
// check runs on copies before the records are touched.
#include "ss/core/window.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/mem.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/proc/pffcmd.h"
#include "platform/scrollbar.h"
#include "ss/core/corelocal.h"
#include "ss/core/module.h"
#include "ss/core/ref.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

SsWindow ssFirstWindow;
// Non-zero while the current window fills the work area. Splitting and picking by mouse are
// refused then, and ssWindowMakeCurrent hands the full-screen rectangle on to the new current
// record.
int16_t ssZoomed;
// The value -1 matches no cell, so resetting both makes the next ssRecordGoto record the cursor
// again even if it has not moved.
int16_t ssLastGotoRow = -1, ssLastGotoCol = -1;

namespace {

// The zoomed window's own rectangle and frame, put back when the zoom ends.
int16_t zoomSaved[5];

// The last screen row of the work area.
int workLastRow() { return ScreenLayout[LAY_LAST_ROW]; }

// Adds the shown widths of the title columns, leaving out column numbers outside 1..SS_COLS; 0
// when there are no titles.
int titleColsWidth(const SsWindow* w) {
  int width = 0;
  for (int c = w->v.titleCol1; c < w->v.titleCol1 + w->v.titleCols && c <= SS_COLS; ++c)
    if (c >= 1) width += ssColWidth(w, c);
  return width;
}

// Moves the four bounds one cell inwards (by 1) or outwards (by -1).
void boundsMove(SsWindow* w, int by) {
  // The bounds describe the inside of the frame. Rows 1..20 moved by 1 become 2..19, and moving by
  // -1 gives 1..20 again.
  w->firstScreenRow = s16(w->firstScreenRow + by);
  w->firstScreenCol = s16(w->firstScreenCol + by);
  w->lastScreenRow = s16(w->lastScreenRow - by);
  w->lastScreenCol = s16(w->lastScreenCol - by);
}

// Numbers freed by closed windows are used again; 0 means that all of 1..SS_WINDOWS are taken.
int lowestFreeNumber() {
  for (int n = 1; n <= SS_WINDOWS; ++n)
    if (!ssWindowByNumber(n)) return n;
  return 0;
}

}  // namespace

// The pointers are cleared after the free, so calling this twice for one window does no harm.
void ssScrollBarsFree(SsWindow* w) {
  if (w->vScroll) sbFree(w->vScroll);
  if (w->hScroll) sbFree(w->hScroll);
  w->vScroll = w->hScroll = nullptr;
}

// ---- Geometry ---------------------------------------------------------------

int ssColWidth(const SsWindow* w, int col) {
  // In this view mode every column takes two screen columns, whatever widths the worksheet stores.
  if (w->v.viewMode == 2) return 2;
  const SheetRec* s = w->sheet;
  if (!s) return 0;
  // A negative column asks for the stored width: the sign is dropped for the lookup and also turns
  // off the unit conversion below.
  int c = col < 0 ? -col : col;
  int width = (s->widths && c < s->widthCount) ? s->widths[c] : s->defaultWidth;
  // Widths kept in the finer unit are rounded up to whole characters: 15 gives (15 + 6) / 7 = 3,
  // and 14 gives 2.
  if (col >= 0 && s->widthUnit) width = (width + 6) / 7;
  return width < 0 ? 0 : width;
}

// Adds the widths of the columns from leftCol up to the one before col. A column left of the view
// adds nothing and gets the position of the first cell.
int ssColScreenPos(const SsWindow* w, int col) {
  int pos = w->firstCellCol;
  for (int c = w->v.leftCol; c < col && c <= SS_COLS; ++c) pos += ssColWidth(w, c);
  return pos;
}

// The bounds are inclusive, so a difference of 0 still leaves one screen column. Bounds 1..4 with
// a margin of 4 give -1, which means no room for cells.
int ssWindowNoCols(const SsWindow* w) { return w->lastScreenCol - w->firstScreenCol - w->v.rowNumWidth < 0; }
int ssWindowNoRows(const SsWindow* w) { return w->lastScreenRow - w->firstScreenRow - w->v.colHeader < 0; }

int ssWindowHit(const SsWindow* w, int margin, int row, int col) {
  return row >= w->firstScreenRow - margin && row <= w->lastScreenRow + margin && col >= w->firstScreenCol - margin &&
         col <= w->lastScreenCol + margin;
}

namespace {
// Searches from the current window on, so it wins where rectangles overlap. With framedMargin each
// window's own frame flag widens its rectangle, and windows without a worksheet are passed over.
const SsWindow* windowAt(int margin, int row, int col, bool framedMargin) {
  for (const SsWindow* w = &ssFirstWindow; w; w = w->listNext)
    if (w->sheet && ssWindowHit(w, framedMargin ? w->v.framed : margin, row, col)) return w;
  return nullptr;
}
}  // namespace

const char* ssScreenSheetName(int row, int col) {
  const SsWindow* w = windowAt(0, row, col, true);
  if (w && w->sheet) return w->sheet->name;
  const char* t = msgGetText(SS_MSG_DEFAULT_NAME, nullptr);
  return t ? t : "";
}

int ssScreenRow(int row, int col) {
  const SsWindow* w = windowAt(0, row, col, false);
  if (!w) return 0;
  // With topRow 10, firstScreenRow 2, a column header and no titles, screen row 5 gives 10 + 5 - 3
  // = 12. Header and title rows come out below topRow and so return 0.
  int r = w->v.topRow + row - (w->firstScreenRow + w->v.colHeader + w->v.titleRows);
  return (r < w->v.topRow || r > w->lastRow) ? 0 : r;
}

int ssScreenCol(int row, int col) {
  const SsWindow* w = windowAt(0, row, col, false);
  if (!w) return 0;
  // The row-number margin belongs to no column. Any other position inside the window yields a
  // column: left of firstCellCol it is leftCol, and right of the last whole column it is lastCol.
  if (col - w->firstScreenCol < w->v.rowNumWidth) return 0;
  int pos = w->firstCellCol;
  int c = w->v.leftCol;
  for (; c < SS_COLS && c < w->lastCol; ++c) {
    if (pos + ssColWidth(w, c) > col) break;
    pos += ssColWidth(w, c);
  }
  return c;
}

// Counts only columns that fit whole. With firstCellCol 5, widths of 9 and lastScreenCol 30,
// columns end at 13, 22 and 31, so the second is the last and cellEndCol is 22. Needs firstCellCol
// and leftCol to be set already.
void ssWindowFitColumns(SsWindow* w) {
  int pos = w->firstCellCol;
  int c = w->v.leftCol;
  int last = 0, end = 0;
  for (; c <= SS_COLS; ++c) {
    int width = ssColWidth(w, c);
    if (pos + width - 1 > w->lastScreenCol) break;
    last = c;
    pos += width;
    end = pos - 1;
  }
  // Not even the first column fits whole: it is still taken as shown, cut off at the window's
  // edge, so lastCol is not left of leftCol.
  if (!last) {
    w->lastCol = w->v.leftCol;
    w->cellEndCol = w->lastScreenCol;
    return;
  }
  w->lastCol = s16(last);
  w->cellEndCol = s16(end > w->lastScreenCol ? w->lastScreenCol : end);
}

// Walks left from col while the widths still fit, giving the leftmost start that keeps col wholly
// visible in the current window. With room for 30, widths of 9 and col 10, columns 10, 9 and 8 use
// 27, so the answer is 8. A column wider than the room returns itself.
int ssLeftColumnFor(int col) {
  const SsWindow* w = &ssFirstWindow;
  int room = w->lastScreenCol - w->firstCellCol + 1;
  int used = 0;
  int left = col;
  for (int c = col; c >= 1; --c) {
    used += ssColWidth(w, c);
    if (used > room) break;
    left = c;
  }
  return left < 1 ? 1 : left;
}

// ---- The window list --------------------------------------------------------

void ssWindowFirstInit() {
  // The bars go before the record is cleared, since clearing loses their pointers. It also drops
  // listNext, so any further windows must have been freed before.
  ssScrollBarsFree(&ssFirstWindow);
  ssFirstWindow = SsWindow{};
  SsWindow& w = ssFirstWindow;
  w.v.viewSpare = 1;
  w.firstScreenRow = 1;
  w.firstScreenCol = 1;
  w.windowNo = 1;
  w.ringNext = w.ringPrev = &w;
  w.lastScreenRow = s16(workLastRow());
  w.lastScreenCol = s16(ScreenLayout[LAY_COLUMNS]);
}

void ssRingUnlink(SsWindow* w) {
  // A record whose ring was never set up counts as a ring of one.
  if (!w->ringNext || !w->ringPrev) {
    w->ringNext = w->ringPrev = w;
    return;
  }
  // The neighbours are joined to each other before the window's own links are reset. In a ring of
  // two, the other window ends up pointing to itself.
  w->ringPrev->ringNext = w->ringNext;
  w->ringNext->ringPrev = w->ringPrev;
  w->ringNext = w->ringPrev = w;
}

// Works out the layout on a copy and stores it in one go. With a worksheet, the view comes from
// its record, so callers must put their view there first; with a null sheet the window keeps its
// own view and is only laid out again.
void ssWindowAttach(SsWindow* win, SheetRec* sheet, int unlink) {
  ssStatusValid = static_cast<uint16_t>(ssStatusValid & ~SS_ST_ALL);
  SsWindow w = *win;
  if (sheet) {
    // The bounds exclude the frame, so they move when the worksheet's view and the window differ
    // in having one.
    if (w.v.framed != sheet->view.framed) boundsMove(&w, sheet->view.framed ? 1 : -1);
    w.sheet = sheet;
    w.v = sheet->view;
  }
  if (w.v.topRow < 1) w.v.topRow = 1;
  if (w.v.leftCol < 1) w.v.leftCol = 1;
  int titleWidth = titleColsWidth(&w);
  // Both are worked out afresh at each call, so every test below sees what the steps before it
  // gave up. Titles go first, then the column header and row numbers, and the frame last, which
  // gives back a cell on each side.
  auto rowsLeft = [&] { return w.lastScreenRow - w.firstScreenRow - w.v.colHeader - w.v.titleRows; };
  auto colsLeft = [&] { return w.lastScreenCol - w.firstScreenCol - titleWidth - w.v.rowNumWidth; };
  if (rowsLeft() < 0) w.v.titleRows = w.v.titleRow1 = 0;
  if (colsLeft() < 0) {
    w.v.titleCols = w.v.titleCol1 = 0;
    titleWidth = 0;
  }
  if (rowsLeft() < 0) w.v.colHeader = 0;
  if (colsLeft() < 0) w.v.rowNumWidth = 0;
  if ((rowsLeft() < 0 || colsLeft() < 0) && w.v.framed) {
    w.v.framed = 0;
    boundsMove(&w, -1);
  }
  // With topRow 1, screen rows 2..21, a header row and no titles, lastRow is 1 + 19 - 1 = 19.
  w.lastRow = s16(w.v.topRow + (w.lastScreenRow - w.firstScreenRow) - w.v.colHeader - w.v.titleRows);
  // The real record leaves its ring, but the copy still holds the old links and is about to
  // overwrite it, so the copy's links must be set too.
  if (unlink) {
    ssRingUnlink(win);
    w.ringNext = w.ringPrev = win;
  }
  // Must be set before ssWindowFitColumns, which starts counting at firstCellCol.
  w.firstCellCol = s16(w.firstScreenCol + w.v.rowNumWidth + titleWidth);
  ssWindowFitColumns(&w);
  *win = w;
  // Only the current window owns the live cursor. It is taken from the worksheet's view and held
  // between 1 and the last row and column now shown.
  if (win == &ssFirstWindow && win->sheet) {
    int r = win->sheet->view.curRow, c = win->sheet->view.curCol;
    if (r < 1) r = 1;
    if (c < 1) c = 1;
    if (r > win->lastRow) r = win->lastRow;
    if (c > win->lastCol) c = win->lastCol;
    ssCurRow = s16(r);
    ssCurCol = s16(c);
  }
}

void ssWindowsFree() {
  SsWindow* w = ssFirstWindow.listNext;
  while (w) {
    // The link is read before the record is freed. The first record is static, so it stays and
    // only loses its links and bars.
    SsWindow* next = w->listNext;
    ssScrollBarsFree(w);
    memFree(&w);
    w = next;
  }
  ssFirstWindow.listNext = nullptr;
  ssFirstWindow.ringNext = ssFirstWindow.ringPrev = &ssFirstWindow;
  ssScrollBarsFree(&ssFirstWindow);
}

int ssWindowCount() {
  int n = 0;
  for (const SsWindow* w = &ssFirstWindow; w; w = w->listNext) ++n;
  return n;
}

SsWindow* ssWindowByNumber(int number) {
  for (SsWindow* w = &ssFirstWindow; w; w = w->listNext)
    if (w->windowNo == number) return w;
  return nullptr;
}

// The windows are freed first, because clearing the record would lose the list. Afterwards the
// first window has no worksheet, number or rectangle until it is set up again.
void ssWindowsReset() {
  ssWindowsFree();
  ssFirstWindow = SsWindow{};
  ssFirstWindow.ringNext = ssFirstWindow.ringPrev = &ssFirstWindow;
  ssZoomed = 0;
  ssLastGotoRow = ssLastGotoCol = -1;
}

int ssWindowPick() {
  // A zoomed window hides the others, so a click must not pick one by the rectangle it would
  // otherwise have.
  if (keyCurrent != 0xF200 || ssZoomed) return 0;
  int row = keyEvent.row, col = keyEvent.col;
  SsWindow* hit = nullptr;
  for (SsWindow* w = &ssFirstWindow; w && !hit; w = w->listNext) {
    int f = w->v.framed ? 1 : 0;
    if (row >= w->firstScreenRow - f && row <= w->lastScreenRow + f && col >= w->firstScreenCol - f &&
        col <= w->lastScreenCol + f)
      hit = w;
  }
  if (!hit) return 0;
  return ssWindowMakeCurrent(hit);
}

// Exchanges record contents, so after this call the pointer passed in refers to the window that
// was current before. Callers must not go on using it for the window they chose.
int ssWindowMakeCurrent(SsWindow* hit) {
  if (hit == &ssFirstWindow) return 1;
  SsWindow& cur = ssFirstWindow;
  // The cursor stays with the window it was in; its mark goes.
  cur.v.curRow = ssCurRow;
  cur.v.curCol = ssCurCol;
  // Cursor and cell mark are dealt with while the record still belongs to the old worksheet.
  if (cur.sheet) {
    cur.sheet->view.curRow = ssCurRow;
    cur.sheet->view.curCol = ssCurCol;
    ssRepaintCellPlain();
  }
  ssScrollBarsFree(&cur);
  // Exchange the contents; the list order stays, and ring links follow the
  // contents they belong to.
  SsWindow* a = &cur;
  SsWindow* b = hit;
  SsWindow* aNext = a->listNext;
  SsWindow* bNext = b->listNext;
  SsWindow t = *a;
  *a = *b;
  *b = t;
  a->listNext = aNext;
  b->listNext = bNext;
  if (ssZoomed) {
    // The full-screen layout stays with the current record; the other one
    // takes back the place it had.
    std::swap(a->firstScreenRow, b->firstScreenRow);
    std::swap(a->lastScreenRow, b->lastScreenRow);
    std::swap(a->firstScreenCol, b->firstScreenCol);
    std::swap(a->lastScreenCol, b->lastScreenCol);
    ssWindowAttach(a, nullptr, 0);
    ssWindowAttach(b, nullptr, 0);
  }
  // Since the contents changed places, a link that named one record must now name the other. The
  // walk covers the whole list, so rings with other members and links of a window to itself are
  // put right too.
  auto turn = [a, b](SsWindow*& p) {
    if (p == a) p = b;
    else if (p == b) p = a;
  };
  for (SsWindow* w = &cur; w; w = w->listNext) {
    turn(w->ringNext);
    turn(w->ringPrev);
  }
  // The current and the calculating worksheet must follow the record, or commands would go on
  // working on the old one.
  ssCurSheet = cur.sheet;
  calcSheet = cur.sheet;
  // The cursor kept with the window may lie outside what it shows now, so it is brought to the
  // nearest row and column in view.
  int r = cur.v.curRow, c = cur.v.curCol;
  if (r < cur.v.topRow) r = cur.v.topRow;
  if (r > cur.lastRow) r = cur.lastRow;
  if (c < cur.v.leftCol) c = cur.v.leftCol;
  if (c > cur.lastCol) c = cur.lastCol;
  ssCurRow = s16(r);
  ssCurCol = s16(c);
  // Several windows can show one worksheet, so its single view block is set to that of the window
  // now current.
  if (cur.sheet) cur.sheet->view = cur.v;
  ssLastGotoRow = ssLastGotoCol = -1;
  ssStatusValid = 0;
  moduleHooks.repaint();
  return 1;
}

// ---- Recording the cell a command starts from ----------------------------------

void ssRecordGoto() {
  if (!superUp.pfRecording()) return;
  // The cursor has not moved since the last recorded go-to, so another line would be superfluous.
  if (ssCurRow == ssLastGotoRow && ssCurCol == ssLastGotoCol) return;
  char line[64];
  const char* format = msgGetText(SS_MSG_GOTO_LINE, nullptr);
  if (!format || !*format) return;
  std::snprintf(line, sizeof line, format, ssCurRow, ssCurCol);
  // Cuts the line to at most 51 characters; a shorter one already ends before this.
  line[51] = 0;
  // The recorder keeps the line and writes it before the next recorded
  // command line.
  if (!recSetPending(line)) return;
  // Noted only once the recorder has taken the line, so a refused one is tried again at the next
  // command.
  ssLastGotoRow = ssCurRow;
  ssLastGotoCol = ssCurCol;
}

// ---- Window commands ------------------------------------------------------------

int ssSplitCommand() {
  // The option byte is taken before any check, so the command stream moves on even when the split
  // is refused.
  int sideBySide = *cmdCursor++ & 1;
  if (ssZoomed) return ssFail(SS_MSG_ZOOMED);
  ssRecordGoto();
  int number = lowestFreeNumber();
  if (!number) return ssFail(SS_MSG_NO_WINDOW_NO);
  SsWindow& cur = ssFirstWindow;
  // Both halves are tried on copies, so a refusal for lack of room leaves the current window
  // untouched.
  SsWindow kept = cur, part = cur;
  int frame = cur.v.framed ? 2 : 0;
  if (sideBySide) {
    // The cut falls on the first screen column of the cursor's column. With cells from 5, widths
    // of 9 and the cursor in column 3, the old window ends at 23 and shows columns 1 and 2; the
    // new one begins at 24, or at 26 when the two frames need space.
    int at = ssColScreenPos(&cur, ssCurCol);
    kept.lastScreenCol = s16(at);
    part.firstScreenCol = s16(at + 1 + frame);
    if (part.lastScreenCol - part.firstScreenCol < part.v.rowNumWidth ||
        kept.lastScreenCol - kept.firstScreenCol < cur.firstCellCol - cur.firstScreenCol)
      return ssFail(SS_MSG_NO_ROOM);
  } else {
    // The old window ends just above the cursor's row. With firstScreenRow 2, a header, topRow 1
    // and the cursor in row 11, at is 12: rows 1..10 stay, and the new window starts at screen row
    // 13, or 15 with frames.
    int at = cur.firstScreenRow - 1 + cur.v.colHeader + cur.v.titleRows + ssCurRow - cur.v.topRow;
    kept.lastScreenRow = s16(at);
    part.firstScreenRow = s16(at + 1 + frame);
    if (part.lastScreenRow - part.firstScreenRow < part.v.colHeader ||
        kept.lastScreenRow - kept.firstScreenRow < cur.v.colHeader + cur.v.titleRows)
      return ssFail(SS_MSG_NO_ROOM);
  }
  SsWindow* made = static_cast<SsWindow*>(memAllocZero(sizeof(SsWindow)));
  if (!made) return 0;
  // Both copies still hold the old scroll bar pointers, so these are cleared after the free;
  // otherwise two windows would refer to freed bars.
  ssScrollBarsFree(&cur);
  kept.vScroll = kept.hScroll = nullptr;
  part.vScroll = part.hScroll = nullptr;
  cur = kept;
  *made = part;
  made->windowNo = s16(number);
  made->ringNext = made->ringPrev = made;
  made->listNext = cur.listNext;
  cur.listNext = made;
  SheetRec* sheet = cur.sheet;
  cur.v.curRow = ssCurRow;
  cur.v.curCol = ssCurCol;
  // ssWindowAttach reads the view from the worksheet, so it is stored first. It is stored again
  // afterwards because the smaller window may have lost titles or its header, and the new window
  // starts from that result.
  sheet->view = cur.v;
  ssWindowAttach(&cur, sheet, 0);
  sheet->view = cur.v;
  ssWindowAttach(made, sheet, 0);
  // The new window goes on where the old one stops: if that ends at row 10, this one starts at row
  // 11. At the worksheet's edge it keeps the same start.
  if (sideBySide) {
    if (cur.lastCol < SS_COLS) made->v.leftCol = s16(cur.lastCol + 1);
  } else if (cur.lastRow < SS_ROWS) {
    made->v.topRow = s16(cur.lastRow + 1);
  }
  made->v.curRow = made->v.topRow;
  made->v.curCol = made->v.leftCol;
  // Laid out again without a worksheet, since passing one would replace the new start with the
  // worksheet's view.
  ssWindowAttach(made, nullptr, 0);
  sheet->view.topRow = cur.v.topRow;
  sheet->view.leftCol = cur.v.leftCol;
  ssPaintWindow(&cur);
  ssPaintWindow(made);
  ssLastGotoRow = ssLastGotoCol = -1;
  return 1;
}

namespace {

// Reads a list of window numbers (each after a non-zero byte, a zero byte
// ends it): how many were read, or -1 after the error message (2096 for a
// number of no window or a list longer than the windows can be, 2054 for a
// number twice when twiceError).
int readWindowList(SsWindow** out, bool twiceError) {
  int n = 0;
  bool bad = false, twice = false;
  while (*cmdCursor) {
    ++cmdCursor;
    int number = static_cast<int16_t>(prmInt());
    // Surplus numbers are still read, though not stored, so that the cursor ends up behind the
    // whole list.
    if (n >= SS_LINK_MAX) {
      bad = true;
      continue;
    }
    SsWindow* w = number > 0 ? ssWindowByNumber(number) : nullptr;
    if (!w) bad = true;
    for (int i = 0; i < n; ++i)
      if (out[i] == w) twice = true;
    // May store a null, but bad is set then and the caller gets -1 instead of the list.
    out[n++] = w;
  }
  ++cmdCursor;
  if (bad || n > SS_WINDOWS) {
    ssFail(SS_MSG_BAD_WINDOW);
    return -1;
  }
  if (twice && twiceError) {
    ssFail(SS_MSG_WINDOW_TWICE);
    return -1;
  }
  return n;
}

}  // namespace

int ssLinkCommand() {
  SsWindow* list[SS_LINK_MAX];
  int n = readWindowList(list, false);
  if (n < 0) return 0;
  if (n < 2) return ssFail(SS_MSG_LINK_ONE);
  // The length was tested first, so a single number reports too few windows, while the same number
  // given twice reports the repetition.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j)
      if (list[i] == list[j]) return ssFail(SS_MSG_WINDOW_TWICE);
  // Every window leaves its old ring before any new link is made, so the members left behind close
  // up among themselves.
  for (int i = 0; i < n; ++i) ssRingUnlink(list[i]);
  for (int i = 0; i < n; ++i) {
    // The remainder closes the circle: with three windows the next links run 0, 1, 2, 0, and the
    // previous link of 0 is (0 + 3 - 1) % 3 = 2.
    list[i]->ringNext = list[(i + 1) % n];
    list[i]->ringPrev = list[(i + n - 1) % n];
  }
  return 1;
}

int ssUnlinkCommand() {
  // An empty list means the current window.
  if (!*cmdCursor) {
    ++cmdCursor;
    ssRingUnlink(&ssFirstWindow);
    return 1;
  }
  SsWindow* list[SS_LINK_MAX];
  int n = readWindowList(list, false);
  if (n < 0) return 0;
  // A number given twice does no harm here, as unlinking a ring of one changes nothing.
  for (int i = 0; i < n; ++i) ssRingUnlink(list[i]);
  return 1;
}

int ssZoomCommand() {
  SsWindow& w = ssFirstWindow;
  if (!w.listNext) return ssFail(SS_MSG_ZOOM_ONE);
  if (!ssZoomed) {
    zoomSaved[0] = w.firstScreenRow;
    zoomSaved[1] = w.lastScreenRow;
    zoomSaved[2] = w.firstScreenCol;
    zoomSaved[3] = w.lastScreenCol;
    zoomSaved[4] = w.v.framed;
    // A frame needs a cell on each side, so a framed window gets rows 2 to the last work row less
    // 1.
    int f = w.v.framed;
    w.firstScreenRow = s16(f + 1);
    w.lastScreenRow = s16(workLastRow() - f);
    w.firstScreenCol = s16(f + 1);
    w.lastScreenCol = s16(ScreenLayout[LAY_COLUMNS] - f);
  } else {
    w.firstScreenRow = zoomSaved[0];
    w.lastScreenRow = zoomSaved[1];
    w.firstScreenCol = zoomSaved[2];
    w.lastScreenCol = zoomSaved[3];
    w.v.framed = zoomSaved[4];
  }
  w.v.curRow = ssCurRow;
  w.v.curCol = ssCurCol;
  // The worksheet gets this view first, because ssWindowAttach copies it back. The frame flags
  // then agree, so the bounds just set are not moved.
  w.sheet->view = w.v;
  ssWindowAttach(&w, w.sheet, 0);
  superRepaint = 1;
  ssZoomed = static_cast<int16_t>(!ssZoomed);
  return 1;
}

namespace {

// The upper limits come first, so the result is at least 1 even if the last row or column is
// smaller.
void holdCursor(SsWindow& w) {
  if (ssCurRow > w.lastRow) ssCurRow = w.lastRow;
  if (ssCurCol > w.lastCol) ssCurCol = w.lastCol;
  if (ssCurRow < 1) ssCurRow = 1;
  if (ssCurCol < 1) ssCurCol = 1;
}

}  // namespace

int ssTitlesCommand() {
  int option = *cmdCursor++;
  SsWindow& w = ssFirstWindow;
  SsWindow c = w;
  // Option 0 sets title columns, other options below 16 set title rows, and 16 or more removes
  // both.
  if (option < 16) {
    int count = static_cast<int16_t>(prmInt());
    if (count < 1) count = 1;
    if (option) {
      if (count > c.lastScreenRow - c.firstScreenRow - c.v.colHeader) return ssFail(SS_MSG_TITLES);
      // New titles start at the first row in view; existing ones keep their start and only change
      // in number.
      if (!c.v.titleRows) c.v.titleRow1 = c.v.topRow;
      // The view moves down by as many rows as the titles gain, so lastRow stays: two titles from
      // row 1 put topRow at 3. If fewer titles would push topRow below 1, it stays and lastRow
      // grows by the rows given back.
      int change = count - c.v.titleRows;
      if (c.v.topRow + change < 1)
        c.lastRow = s16(c.lastRow - change);
      else
        c.v.topRow = s16(c.v.topRow + change);
      c.v.titleRows = s16(count);
      w = c;
      if (ssCurRow < w.v.topRow) ssCurRow = w.v.topRow;
    } else {
      // The right side is the number of columns shown, titles included, so at least one ordinary
      // column must remain.
      if (count >= c.lastCol - c.v.leftCol + 1 + c.v.titleCols) return ssFail(SS_MSG_TITLES);
      if (!c.v.titleCols) c.v.titleCol1 = c.v.leftCol;
      int change = count - c.v.titleCols;
      c.v.titleCols = s16(count);
      // Uses the new title count, and must precede the fitting below, which starts from
      // firstCellCol.
      c.firstCellCol = s16(c.firstScreenCol + c.v.rowNumWidth + titleColsWidth(&c));
      c.v.leftCol = s16(c.v.leftCol + change);
      if (c.v.leftCol < 1) c.v.leftCol = 1;
      ssWindowFitColumns(&c);
      w = c;
      if (ssCurCol < w.v.leftCol) ssCurCol = w.v.leftCol;
    }
    ssLastGotoRow = ssLastGotoCol = -1;
  } else {
    // The screen rows freed by the titles show further rows below. Near the end of the worksheet
    // there are none to add, so the view starts higher instead.
    if (c.lastRow + c.v.titleRows < SS_ROWS)
      c.lastRow = s16(c.lastRow + c.v.titleRows);
    else
      c.v.topRow = s16(c.v.topRow - c.v.titleRows);
    if (c.v.titleCols) {
      if (c.lastCol + c.v.titleCols < SS_COLS)
        c.v.leftCol = s16(c.v.titleCol1 + c.v.titleCols);
      else
        c.v.leftCol = s16(c.v.leftCol - c.v.titleCols);
    }
    if (c.v.topRow < 1) c.v.topRow = 1;
    if (c.v.leftCol < 1) c.v.leftCol = 1;
    c.v.titleRows = c.v.titleRow1 = c.v.titleCols = c.v.titleCol1 = 0;
    c.firstCellCol = s16(c.firstScreenCol + c.v.rowNumWidth);
    ssWindowFitColumns(&c);
    w = c;
    holdCursor(w);
  }
  if (w.sheet) w.sheet->changed = 1;
  ssPaintArea(&w, 0, 0, 0, 0, 1, 1, 0);
  return 1;
}

int ssRowNumbersCommand() {
  SsWindow& w = ssFirstWindow;
  if (w.v.rowNumWidth) {
    // firstCellCol is stored, not derived when read, so it has to move together with the margin.
    w.firstCellCol = s16(w.firstCellCol - SS_MARGIN);
    w.v.rowNumWidth = 0;
  } else {
    // At least one screen column must remain for cells: with firstCellCol 1, a lastScreenCol of 4
    // is refused and 5 is enough.
    if (w.lastScreenCol - w.firstCellCol < SS_MARGIN) return ssFail(SS_MSG_NO_ROOM);
    w.firstCellCol = s16(w.firstCellCol + SS_MARGIN);
    w.v.rowNumWidth = SS_MARGIN;
  }
  if (w.sheet) w.sheet->changed = 1;
  ssWindowFitColumns(&w);
  // The margin can push the last column out of view, and the cursor must not stay in it.
  if (ssCurCol > w.lastCol) ssCurCol = w.lastCol;
  ssPaintArea(&w, 0, 0, 0, 0, 1, 1, 0);
  return 1;
}
