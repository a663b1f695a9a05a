// Cursor movement in the current window: the keys that move the current
// cell, a mouse click on a cell, and the pseudo key that sends the cursor to a
// target cell. The window scrolls so that the cursor stays visible; a move
// that cannot happen (the edge of the worksheet) beeps.
#include "core/msg.h"
#include "lang/expr/eval.h"
#include "lang/values/value.h"
#include "ss/core/commands.h"
#include "ss/core/corelocal.h"
#include "ss/core/entry.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "supervisor/keys/key.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

int ssTargetRow = 1, ssTargetCol = 1;

namespace {

enum : int {
  K_PGUP = 329, K_HOME = 327,
  K_CLEFT = 371, K_CHOME = 375, K_STAB = 271,
  K_CLICK = 0xF200, K_TARGET = 0xFFFF,
};

// Movement limits of this call.
int lowRow, lowCol, highRow = SS_ROWS, highCol = SS_COLS;
// Column-scroll targets: the column to show last, or first (0 none).
int lastTarget, firstTarget;
int endJump;  // Ctrl+End: the view's last row becomes the new row
// Set while the key handler owns the repaint: the moves only change the
// window, and the handler paints once when its keys are done.
int pendingRepaint;

void limits() {
  const SsWindow& w = ssFirstWindow;
  lowCol = 1;
  if (w.v.titleCol1) {
    int t = w.v.leftCol < w.v.titleCol1 ? w.v.leftCol : w.v.titleCol1;
    lowCol = t + w.v.titleCols;
  }
  lowRow = 1;
  if (w.v.titleRow1) {
    int t = w.v.topRow < w.v.titleRow1 ? w.v.topRow : w.v.titleRow1;
    lowRow = t + w.v.titleRows;
  }
  highRow = SS_ROWS;
  highCol = SS_COLS;
  // An anchored count of columns keeps the anchor's row and goes right of
  // it; a count of rows keeps its column and goes below it.
  if (ssPointAnchored && ssPointColCount) {
    lowRow = highRow = ssAnchorRow;
    if (lowCol < ssAnchorCol) lowCol = ssAnchorCol;
  } else if (ssPointAnchored && ssPointRowCount) {
    lowCol = highCol = ssAnchorCol;
    if (lowRow < ssAnchorRow) lowRow = ssAnchorRow;
  }
}

int width(int col) { return ssColWidth(&ssFirstWindow, col); }

// The next column in a direction whose width is not 0.
int stepColumn(int col, int dir) {
  if (width(col) == 0) return col + dir;
  int c = col + dir;
  while (c >= 1 && c <= SS_COLS && width(c) == 0) {
    if ((dir < 0 && c == 1) || (dir > 0 && c > SS_COLS - 1)) return col;
    c += dir;
  }
  if (c < 1 || c > SS_COLS) return col;
  return c;
}

int firstVisibleFrom(int col) {
  for (int c = col; c <= SS_COLS; ++c)
    if (width(c) > 0) return c;
  return col;
}

// One screenful of columns from the current column in a direction.
int screenfulColumn(int dir) {
  const SsWindow& w = ssFirstWindow;
  int room = w.lastScreenCol - w.firstCellCol + 1;
  int c = ssCurCol;
  for (;;) {
    room -= width(c);
    if (room < 0) break;
    if ((dir < 0 && c <= 2) || (dir > 0 && c >= SS_COLS - 1)) break;
    c += dir;
  }
  if (c == ssCurCol) c += dir;
  while (c > 1 && c < SS_COLS && width(c) == 0) c -= dir;
  if (c < 1) c = 1;
  if (c > SS_COLS) c = SS_COLS;
  return c;
}

// The cell under a click in the current window; 0 when it lies outside.
int clickCell(int* row, int* col) {
  const SsWindow& w = ssFirstWindow;
  int r = keyEvent.row, c = keyEvent.col;
  if (r < w.firstScreenRow || r > w.lastScreenRow || c < w.firstScreenCol || c > w.lastScreenCol) return 0;
  int cellRow = w.v.topRow + r - w.firstScreenRow - w.v.colHeader - w.v.titleRows;
  if (cellRow < w.v.topRow) cellRow = w.v.topRow;
  if (cellRow > w.lastRow) cellRow = w.lastRow;
  int pos = w.firstCellCol, cellCol = w.v.leftCol;
  for (int k = w.v.leftCol; k <= w.lastCol; ++k) {
    cellCol = k;
    pos += width(k);
    if (pos > c) break;
  }
  *row = cellRow;
  *col = cellCol;
  return 1;
}

}  // namespace

void ssCursorMove(int dr, int dc) {
  SsWindow& w = ssFirstWindow;
  int oldRow = ssCurRow, oldCol = ssCurCol;
  int row = oldRow + dr, col = oldCol + dc;
  if (row < lowRow) row = lowRow;
  if (row > highRow) row = highRow;
  if (col < lowCol) col = lowCol;
  if (col > highCol) col = highCol;
  int page = w.lastRow - w.v.topRow;
  // One row past the top or bottom of the view: the screen moves by a row and
  // only the row that came into view is painted.
  if (col >= w.v.leftCol && col <= w.lastCol &&
      ((dr == -1 && row == w.v.topRow - 1) || (dr == 1 && row == w.lastRow + 1))) {
    ssCurRow = static_cast<int16_t>(row);
    ssCurCol = static_cast<int16_t>(col);
    if (ssPointAnchored) {
      // The old row across the window: the block grew or shrank on it.
      ssPaintArea(&w, oldRow, oldRow, 0, 0, 0, 0, 0);
      ssPointLastRow = static_cast<int16_t>(row);
    } else {
      ssRepaintCell(w.sheet, oldRow, oldCol);
    }
    w.v.topRow = static_cast<int16_t>(w.v.topRow + dr);
    w.lastRow = static_cast<int16_t>(w.lastRow + dr);
    pendingRepaint = 0;
    if (sbDisplayOn()) {
      CellRect r;
      r.top = static_cast<int16_t>(w.firstScreenRow + w.v.colHeader + w.v.titleRows);
      r.left = w.firstScreenCol;
      r.bottom = w.lastScreenRow;
      r.right = w.cellEndCol;
      if (dr > 0) scrScrollUp(1, &r, w.v.normColor);
      else scrScrollDown(1, &r, w.v.normColor);
      ssPaintArea(&w, row, row, 0, 0, 1, 0, 0);
    }
    return;
  }
  int top = w.v.topRow, left = w.v.leftCol;
  if (row < w.v.topRow) {
    top = w.v.topRow + (row - oldRow);
    if (top > row) top = row;
    if (top < lowRow) top = lowRow;
  } else if (row > w.lastRow) {
    int last = endJump ? row : w.lastRow + (row - oldRow);
    if (last < row) last = row;
    if (last > SS_ROWS) last = SS_ROWS;
    top = last - page;
  }
  if (col < w.v.leftCol || col > w.lastCol) {
    if (lastTarget) left = ssLeftColumnFor(lastTarget);
    else if (firstTarget) left = firstTarget;
    else if (col <= oldCol) left = ssLeftColumnFor(col);
    else left = col;
    if (left < lowCol) left = lowCol;
  }
  ssCurRow = static_cast<int16_t>(row);
  ssCurCol = static_cast<int16_t>(col);
  if (top != w.v.topRow || left != w.v.leftCol) {
    w.v.topRow = static_cast<int16_t>(top);
    w.v.leftCol = static_cast<int16_t>(left);
    ssWindowAttach(&w, nullptr, 0);
    if (col > w.lastCol) {
      w.v.leftCol = static_cast<int16_t>(ssLeftColumnFor(col));
      ssWindowAttach(&w, nullptr, 0);
    }
    ssCurRow = static_cast<int16_t>(row);
    ssCurCol = static_cast<int16_t>(col < w.v.leftCol && !w.v.titleCols ? w.v.leftCol : col);
    if (!pendingRepaint) ssPaintArea(&w, 0, 0, 0, 0, 1, 1, 0);
  } else if (!pendingRepaint && !ssPointAnchored && (row != oldRow || col != oldCol)) {
    ssRepaintCell(w.sheet, oldRow, oldCol);
    ssRepaintCell(w.sheet, ssCurRow, ssCurCol);
  }
}

namespace {

enum : int { K_BAR_FIRST = 0xF220, K_BAR_LAST = 0xF22B, K_HELP = 316 };

// Scroll-bar events that step a row or column: the cursor on the window's
// edge in that direction steps on; otherwise the view scrolls by the step
// and the cursor keeps its place on the screen.
void barStep(int* row, int* col, int event) {
  const SsWindow& w = ssFirstWindow;
  int step = event >= 4 ? 5 : 1;
  int dir = event & 1 ? 1 : -1;
  if ((event & 3) < 2) {
    int edge = dir < 0 ? w.v.leftCol : w.lastCol;
    int away = (*col - edge) * -dir;  // columns between the cursor and that edge
    if (away > 0) ssCursorMove(0, edge - ssCurCol);
    int to = edge + dir * step;
    if (to < 1) to = 1;
    if (to > SS_COLS) to = SS_COLS;
    if (dir > 0) lastTarget = to;
    else firstTarget = to;
    ssCursorMove(0, to - ssCurCol);
    lastTarget = firstTarget = 0;
    *col = ssCurCol + dir * -away;
    *row = ssCurRow;
  } else {
    int edge = dir < 0 ? w.v.topRow : w.lastRow;
    int away = (*row - edge) * -dir;
    if (away > 0) ssCursorMove(edge - ssCurRow, 0);
    ssCursorMove(dir * step, 0);
    *row = ssCurRow + dir * -away;
    *col = ssCurCol;
  }
  if (*row < 1) *row = 1;
  if (*row > SS_ROWS) *row = SS_ROWS;
  if (*col < 1) *col = 1;
  if (*col > SS_COLS) *col = SS_COLS;
}

// The new cell for a key; 0 when the key is not one that moves the cursor.
int keyTarget(int key, int* rowOut, int* colOut) {
  SsWindow& w = ssFirstWindow;
  limits();
  lastTarget = firstTarget = 0;
  endJump = 0;
  int row = ssCurRow, col = ssCurCol;
  int page = w.lastRow - w.v.topRow;
  switch (key) {
    case K_UP: --row; break;
    case K_DOWN: ++row; break;
    case K_PGUP: row -= page + 1; break;
    case K_PGDN: row += page + 1; break;
    case K_HOME: row = w.v.topRow; break;
    case K_END: row = w.lastRow; break;
    case K_LEFT:
    case K_RIGHT: {
      int dir = key == K_LEFT ? -1 : 1;
      col = stepColumn(col, dir);
      if (col > w.lastCol) lastTarget = col;
      if (col < w.v.leftCol) firstTarget = col;
      break;
    }
    case K_CLEFT:
      col = screenfulColumn(-1);
      lastTarget = w.v.leftCol > 1 ? w.v.leftCol - 1 : 1;
      break;
    case K_CRIGHT:
      col = screenfulColumn(1);
      firstTarget = w.lastCol < SS_COLS ? w.lastCol + 1 : SS_COLS;
      break;
    case K_TAB:
    case K_STAB: {
      int to = key == K_TAB ? w.lastCol : w.v.leftCol;
      if (width(to) == 0 && width(col) != 0) {
        int dir = to > col ? -1 : 1;
        while (to != col && width(to) == 0) to += dir;
      }
      col = to;
      break;
    }
    case K_CHOME: {
      row = lowRow;
      bool any = false;
      for (int c = lowCol; c <= SS_COLS; ++c)
        if (width(c) > 0) {
          col = c;
          any = true;
          break;
        }
      if (!any) col = lowCol;
      if (col < w.v.leftCol) firstTarget = col;
      break;
    }
    case K_CEND:
      row = ssLastUsedRow(w.sheet);
      if (row < 1) row = 1;
      col = firstVisibleFrom(w.v.titleCol1 ? w.v.titleCol1 : 1);
      endJump = 1;
      break;
    case K_CLICK:
      if (!clickCell(&row, &col)) return 0;
      break;
    case K_TARGET:
      row = ssTargetRow;
      col = ssTargetCol;
      break;
    default: {
      if (key < K_BAR_FIRST || key > K_BAR_LAST) return 0;
      // Only this window's bars move its cursor.
      void* bar = keyEvent.window;
      if (!bar || (bar != w.hScroll && bar != w.vScroll)) return 0;
      int event = key - K_BAR_FIRST;
      if (event <= 5) {
        barStep(&row, &col, event);
      } else if (event == 6 || event == 7) {
        row += event == 6 ? -(page + 1) : page + 1;
      } else if (event <= 9) {
        col = sbGetTrackPos(w.hScroll);
        if (col < 1) col = 1;
        if (col > SS_COLS) col = SS_COLS;
      } else {
        row = sbGetTrackPos(w.vScroll);
        if (row < 1) row = 1;
        if (row > SS_ROWS) row = SS_ROWS;
      }
      break;
    }
  }
  *rowOut = row;
  *colOut = col;
  return 1;
}

// The same key waiting next is taken at once (the keyboard's auto-repeat);
// a scroll-bar event only when the same bar sent it.
bool takeRepeat(int key) {
  GioEvent saved = keyEvent;
  bool same = keyPeek() == key;
  if (same && key >= K_BAR_FIRST && key <= K_BAR_LAST && keyEvent.window != saved.window) same = false;
  if (same && keyPushedBack() == key) {
    keyUngetTake();
    return true;
  }
  if (same && keyTake(key)) return true;
  keyEvent = saved;
  return false;
}


}  // namespace

// Every other window of the current window's synchronised ring scrolls by
// the same rows and columns, each held inside its own titles and the sheet.
void ssRingScroll(int rows, int cols) {
  SsWindow& cur = ssFirstWindow;
  for (SsWindow* o = cur.ringNext; o && o != &cur; o = o->ringNext) {
    int page = o->lastRow - o->v.topRow;
    int lowR = o->v.titleRow1 ? o->v.titleRow1 + o->v.titleRows : 1;
    int lowC = o->v.titleCol1 ? o->v.titleCol1 + o->v.titleCols : 1;
    int top = o->v.topRow + rows;
    if (top + page > SS_ROWS) top = SS_ROWS - page;
    if (top < lowR) top = lowR;
    int left = o->v.leftCol + cols;
    if (left > SS_COLS) left = SS_COLS;
    if (left < lowC) left = lowC;
    o->v.topRow = static_cast<int16_t>(top);
    o->v.leftCol = static_cast<int16_t>(left);
    ssWindowAttach(o, nullptr, 0);
    ssPaintWindow(o);
  }
}

int ssCursorKey() {
  SsWindow& w = ssFirstWindow;
  if (!w.sheet) return 0;
  int key = keyCurrent;
  // A click in another window makes it current first.
  if (key == K_CLICK) ssWindowPick();
  if (!w.sheet) return 0;
  int fromRow = ssCurRow, fromCol = ssCurCol;
  int rows = 0, cols = 0;  // scrolled by the keys handled in this call
  bool paintView = false;  // a scroll that the moves left to paint
  for (bool first = true;; first = false) {
    int row, col;
    int oldTop = w.v.topRow, oldLeft = w.v.leftCol;
    pendingRepaint = 1;
    if (!keyTarget(key, &row, &col)) {
      if (!first) break;
      pendingRepaint = 0;
      return 0;
    }
    ssCursorMove(row - ssCurRow, col - ssCurCol);
    rows += w.v.topRow - oldTop;
    cols += w.v.leftCol - oldLeft;
    if (pendingRepaint && (w.v.topRow != oldTop || w.v.leftCol != oldLeft)) paintView = true;
    if ((rows || cols) && key != K_TARGET && takeRepeat(key)) continue;
    break;
  }
  bool pending = pendingRepaint != 0;
  pendingRepaint = 0;
  if (paintView) {
    if (rows || cols) {
      ssPointLastRow = ssCurRow;
      ssPointLastCol = ssCurCol;
    }
    ssPaintArea(&w, 0, 0, 0, 0, 1, 1, 0);
  } else if (pending) {
    if (!rows && !cols) {
      if (ssCurRow == fromRow && ssCurCol == fromCol) {
        if (key != K_TARGET && (key & 0xFF00) != 0xF200) noiseError();
      } else if (!ssPointAnchored) {
        ssRepaintCell(w.sheet, fromRow, fromCol);
        ssRepaintCell(w.sheet, ssCurRow, ssCurCol);
      }
    }
  }
  if ((rows || cols) && !ssPointAnchored) ssRingScroll(rows, cols);
  ssStatusLine();
  return 1;
}

void ssKeyHelpLine(int message, int row) {
  const char* text = msgGetText(message, nullptr);
  scrPutStringEol(text ? text : "", uiColour(ROLE_EDITING), row, 1);
}

void ssKeyHelp() {
  bool voice = popupUp.voiceOn() != 0;
  int title = voice ? SS_MSG_KEYS_VOICE_TITLE : SS_MSG_KEYS_TITLE;
  int first = voice ? SS_MSG_KEYS_VOICE_FIRST : SS_MSG_KEYS_FIRST;
  int pages = voice ? SS_KEYS_VOICE_PAGES : SS_KEYS_PAGES;
  int below = ScreenLayout[LAY_LAST_ROW];
  const char* t = msgGetText(title, nullptr);
  scrPutStringEol(t ? t : "", uiColour(ROLE_BACKGROUND), below + 3, 1);
  for (int page = 0;; page = (page + 1) % pages) {
    ssKeyHelpLine(first + 2 * page, below + 1);
    ssKeyHelpLine(first + 2 * page + 1, below + 2);
    if (keyGet() != K_HELP) break;
  }
  ssStatusLineAll();
}

int ssCursorKeyFunction() {
  if (superUp.pfRunning() && ssCommandCode != 201 && ssCommandCode != 202 && ssCommandCode != 203)
    return ssCursorKey();
  calcSetError(13);
  return 0;
}
