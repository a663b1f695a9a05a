// Cursor movement in the current window: the keys that move the current
// cell, a mouse click on a cell, and the pseudo key that sends the cursor to a
// target cell. The window scrolls so that the cursor stays visible; a move
// that cannot happen (the edge of the worksheet) beeps.
#include "lang/eval.h"
#include "lang/value.h"
#include "ss/core/entry.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "supervisor/key.h"
#include "supervisor/msgshow.h"
#include "supervisor/super.h"

int ssTargetRow = 1, ssTargetCol = 1;

namespace {

enum : int {
  K_UP = 328, K_DOWN = 336, K_LEFT = 331, K_RIGHT = 333, K_PGUP = 329, K_PGDN = 337, K_HOME = 327,
  K_END = 335, K_CLEFT = 371, K_CRIGHT = 372, K_CEND = 373, K_CHOME = 375, K_TAB = 745, K_STAB = 271,
  K_CLICK = 0xF200, K_TARGET = 0xFFFF,
};

// Movement limits of this call.
int lowRow, lowCol;
// Column-scroll targets: the column to show last, or first (0 none).
int lastTarget, firstTarget;
int endJump;  // Ctrl+End: the view's last row becomes the new row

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
  if (row > SS_ROWS) row = SS_ROWS;
  if (col < lowCol) col = lowCol;
  if (col > SS_COLS) col = SS_COLS;
  int page = w.lastRow - w.v.topRow;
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
    ssPaintArea(&w, 0, 0, 0, 0, 1, 1, 0);
  } else if (row != oldRow || col != oldCol) {
    ssRepaintCell(w.sheet, oldRow, oldCol);
    ssRepaintCell(w.sheet, ssCurRow, ssCurCol);
  }
}

int ssCursorKey() {
  SsWindow& w = ssFirstWindow;
  if (!w.sheet) return 0;
  int key = keyCurrent;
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
    default:
      return 0;
  }
  int oldRow = ssCurRow, oldCol = ssCurCol, oldTop = w.v.topRow, oldLeft = w.v.leftCol;
  ssCursorMove(row - ssCurRow, col - ssCurCol);
  bool moved = ssCurRow != oldRow || ssCurCol != oldCol || w.v.topRow != oldTop || w.v.leftCol != oldLeft;
  if (!moved && key != K_TARGET && (key & 0xFF00) != 0xF200) noiseError();
  ssStatusLine();
  return 1;
}

int ssCursorKeyFunction() {
  if (superUp.pfRunning() && ssCommandCode != 201 && ssCommandCode != 202 && ssCommandCode != 203)
    return ssCursorKey();
  calcSetError(13);
  return 0;
}
