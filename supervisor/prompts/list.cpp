// The list prompter used by the file chooser, resource libraries and the
// preferences: lays n entries out in columns, scrolls by rows, and restores
// the screen under its box. Prompters do not nest: one call's state lives in
// this file. At most LIST_COLUMNS columns are used, whatever the box width.
#include "supervisor/prompts/list.h"

#include <cstring>

#include "core/mem.h"
#include "core/sort.h"
#include "core/str.h"
#include "platform/cells.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/prompts/promptshared.h"

// Runs a modal picker: a call lays the strings out row by row in equal columns, saves the screen
// under the box and loops on the caller's key source until an entry is chosen or the user gives
// up. The state L holds the layout and promptListCurrent names the marked entry, so drawing, hit
// testing and the key source see the same selection. Keys that move the selection compute a wanted
// entry and a wanted first entry; one block after the switch then moves the mark and scrolls or
// repaints.
int16_t promptListCurrent;
char promptListMark[4];
ListGeometry promptListGeom;

namespace {
enum : int {
  LK_SPACE = 32, LK_ENTER = 749, LK_ESCAPE = 763, LK_LEFT = 331, LK_RIGHT = 333, LK_UP = 328,
  LK_DOWN = 336, LK_HOME = 327, LK_END = 335, LK_PGUP = 329, LK_PGDN = 337, LK_CTRL_HOME = 375,
  LK_CTRL_END = 373, LK_CTRL_LEFT = 371, LK_CTRL_RIGHT = 372,
};

struct ListState {
  char** entries;
  int n;
  int colour;
  const uint16_t* colours;
  int hscroll;
  int widest;
  // W is the cell width of a column, K the number of columns, R the rows that all n entries need;
  // entry i stands in row i / K, column i % K.
  int W, K, R;
  int colStart[LIST_COLUMNS];
  int top, left, bottom, right;
  int firstRow, lastRow, V, P;
  // Index of the first visible entry: a multiple of K, so that no row is split, and at most Fmax.
  int F, Fmax;
  int offset;
  GioScrollBar* vbar;
  GioScrollBar* hbar;
};
ListState L;

int dictCompare(const void* a, const void* b) {
  return dictcomp(static_cast<const char*>(a), static_cast<const char*>(b));
}

int textLen(int i) { return L.entries[i] ? static_cast<int>(std::strlen(L.entries[i])) : 0; }

// Skips an index that is not visible, so callers may pass whole ranges. From the column start s,
// the mark takes s + 1 to s + 3, the left scroll sign s + 4 and the text starts at s + 5; only the
// text takes the entry's own colour.
void drawEntry(int i) {
  if (i < 0 || i >= L.n || i < L.F || i >= L.F + L.P) return;
  int row = L.firstRow + (i - L.F) / L.K;
  int s = L.colStart[i % L.K];
  bool cur = i == promptListCurrent;
  scrPutString(cur ? promptListMark : "   ", L.colour, row, s + 1);
  int off = cur ? L.offset : 0;
  scrPutString(L.hscroll && cur && off > 0 ? "<" : " ", L.colour, row, s + 4);
  int room = L.W - 5;
  if (room < 0) room = 0;
  char buf[1024];
  if (room > static_cast<int>(sizeof buf) - 1) room = sizeof buf - 1;
  const char* t = L.entries[i] ? L.entries[i] : "";
  int len = textLen(i);
  if (off > len) off = len;
  int k = len - off < room ? len - off : room;
  std::memcpy(buf, t + off, k);
  // Blanks up to the full room wipe what a longer text left in these cells.
  std::memset(buf + k, ' ', room - k);
  buf[room] = 0;
  int attr = L.colours ? L.colours[i] : L.colour;
  if (room > 0) scrPutString(buf, attr, row, s + 5);
  if (L.hscroll) scrPutString(len - off > room ? ">" : " ", L.colour, row, s + 5 + room);
}

CellRect listArea() {
  return CellRect{int16_t(L.firstRow), int16_t(L.left + 1), int16_t(L.lastRow), int16_t(L.right - 1)};
}

// Rounds down to the start of a row after clamping: with K = 4, 10 becomes 8.
int clampFirst(int f) {
  if (f > L.Fmax) f = L.Fmax;
  if (f < 0) f = 0;
  return f - f % L.K;
}

void saveGeometry() {
  promptListGeom = ListGeometry{L.top, L.left, L.bottom, L.right, L.W, L.K, L.R, L.firstRow, L.lastRow, L.F};
}
}  // namespace

// A zero first character tells promptListEx that the mark is not set yet.
void promptListMarkInit() {
  const uint8_t* g = scrGraphChars;
  promptListMark[0] = static_cast<char>(g ? g[23] : '=');
  promptListMark[1] = static_cast<char>(g ? g[23] : '=');
  promptListMark[2] = static_cast<char>(g ? g[22] : '>');
  promptListMark[3] = 0;
}

void promptListDraw(int a, int b) {
  if (!L.entries) return;
  if (a < L.F) a = L.F;
  if (b > L.F + L.P - 1) b = L.F + L.P - 1;
  for (int i = a; i <= b; ++i) drawEntry(i);
}

// Gives the index of the entry at a screen cell, or -1 outside the list rows, on the frame or past
// the last entry. A cell that lies in no column's span counts as the row's first entry.
int promptListHit(int row, int col) {
  if (!L.entries || row < L.firstRow || row > L.lastRow || col <= L.left || col >= L.right) return -1;
  int idx = (row - L.firstRow) * L.K + L.F;
  for (int j = 0; j < L.K; ++j) {
    int s = L.colStart[j];
    if (col >= s + 4 && col <= s + L.widest + 6) {
      idx += j;
      break;
    }
  }
  return idx < L.n ? idx : -1;
}

int promptList(char** entries, int initial, int colour, int top, int left, int bottom, int right,
               ListKeySource source, int n, const char* title, int sort) {
  return promptListEx(entries, initial, colour, top, left, bottom, right, source, n, title, sort, 0, nullptr, 0);
}

int promptListEx(char** entries, int initial, int colour, int top, int left, int bottom, int right,
                 ListKeySource source, int n, const char* title, int sort, int reserved, const uint16_t* colours,
                 int hscroll) {
  if (!popupUp.layout) popupUpcallsReset();
  if (!promptListMark[0]) promptListMarkInit();
  // Nothing to choose from: there is no entry a result could name.
  if (!entries || n <= 0) {
    promptListCurrent = -1;
    return -1;
  }
  PopupLayout lay = popupLayout();
  if (right == lay.workRight && left == lay.workLeft) right = gioColumns();
  // An index past the last entry would read past the array: start at the top.
  if (initial >= n) initial = -1;
  if (sort) {
    // The caller's own array is sorted, and the result is an index into the new order. The
    // selected string's pointer is kept so that the mark can follow it; a negative index follows
    // the entry that was first, while index 0 stays at the top.
    char* remembered = initial != 0 ? entries[initial < 0 ? 0 : initial] : nullptr;
    sortShell(reinterpret_cast<void**>(entries), n, dictCompare);
    if (remembered)
      for (int i = 0; i < n; ++i)
        if (entries[i] == remembered) initial = i;
  } else if (initial < 0) {
    initial = 0;
  }
  if (initial < 0) initial = 0;

  L = ListState{};
  L.entries = entries;
  L.n = n;
  L.colour = colour;
  L.colours = colours;
  L.hscroll = hscroll ? 1 : 0;
  for (int i = 0; i < n; ++i)
    if (textLen(i) > L.widest) L.widest = textLen(i);
  // One cell inside the frame stays free for the last column's right scroll sign.
  int avail = right - left - 2;
  if (avail < 1) avail = 1;
  L.W = L.widest + 5 < avail ? L.widest + 5 : avail;
  // Columns then grow while the same number fits: with 76 cells and a widest entry of 15, W goes
  // from 20 to 25 and three columns remain. W starts no larger than avail, so the quotient is at
  // least 1 and the loop ends.
  if (L.W < 1) L.W = 1;
  while (avail / (L.W + 1) == avail / L.W) ++L.W;
  L.K = avail / L.W;
  if (L.K < 1) L.K = 1;
  if (L.K > LIST_COLUMNS) L.K = LIST_COLUMNS;
  for (int j = 0; j < L.K; ++j) L.colStart[j] = left + 1 + j * L.W;
  L.R = n / L.K + (n % L.K ? 1 : 0);
  // A short list shrinks the box from the top: with bottom 20, nothing reserved and 5 rows, t is
  // 15, the top moves down to 14 and rows 15 to 19 hold the list.
  int t = bottom - reserved - L.R;
  if (top + 1 < t) top = t - 1;
  L.top = top, L.left = left, L.bottom = bottom, L.right = right;
  L.firstRow = top + 1;
  L.lastRow = bottom - reserved - 1;
  if (L.lastRow < L.firstRow) L.lastRow = L.firstRow;
  L.V = L.lastRow - L.firstRow + 1;
  L.P = L.V * L.K;
  // At this first index the last row stands at the bottom: 10 entries in 3 columns take 4 rows, so
  // with 2 visible rows Fmax is 12 - 6 = 6.
  L.Fmax = L.R * L.K - L.P;
  if (L.Fmax < 0) L.Fmax = 0;

  CellRect box{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
  int size = scrSaveSize(&box);
  void* saved = size > 0 ? memAllocZero(static_cast<size_t>(size)) : nullptr;
  if (saved) scrSave(saved, &box);
  sbPush();
  popupUp.boxDraw(top, left, bottom, right, colour, 0, 0);
  ScrollBarPlace vs{0, bottom - top - 1, top + 1, right, -1, 1, L.R, colour};
  L.vbar = sbInit(&vs);
  if (L.hscroll) {
    ScrollBarPlace hs{1, right - left - 1, bottom, left + 1, -1, 1, L.W, colour};
    L.hbar = sbInit(&hs);
  }
  if (title && *title) scrPutPadded(title, colour, top, left + 2);

  promptListCurrent = static_cast<int16_t>(initial);
  L.F = clampFirst(initial - L.V / 2);
  saveGeometry();
  promptListDraw(L.F, L.F + L.P - 1);
  L.offset = 0;

  int token = 0;
  for (;;) {
    int cur = promptListCurrent;
    sbSetPos(L.vbar, cur / L.K + 1, L.R);
    if (L.hscroll) sbSetPos(L.hbar, L.offset + 1, L.W);
    // A zero result from the source, Escape or no source at all cancels.
    if (!source || !source() || keyCurrent == LK_ESCAPE) {
      promptListCurrent = -1;
      break;
    }
    int w = cur, wf = L.F;
    bool chosen = false, drawAgain = false;
    int len = textLen(cur), room = L.W - 5;
    int k = keyCurrent;
    switch (k) {
      case LK_ENTER: chosen = true; break;
      case LK_SPACE:
      case LK_RIGHT:
        if (L.hscroll) {
          if (len - L.offset > room) ++L.offset, drawEntry(cur);
          else popupUp.beep();
        } else {
          ++w;
        }
        break;
      case LK_LEFT:
        if (L.hscroll) {
          if (L.offset > 0) --L.offset, drawEntry(cur);
          else popupUp.beep();
        } else {
          --w;
        }
        break;
      case LK_CTRL_LEFT:
        if (L.hscroll && L.offset > 0) L.offset = 0, drawEntry(cur);
        else popupUp.beep();
        break;
      case LK_CTRL_RIGHT:
        // Brings the end of the text to the right edge: 40 characters in a room of 30 give offset
        // 10.
        if (L.hscroll && len > L.offset + room) L.offset = len - room, drawEntry(cur);
        else popupUp.beep();
        break;
      case LK_DOWN:
        if (n % L.K == 0 && w == n - 1) {
          w = 0;
        } else {
          w += L.K;
          // Below the last row the mark goes on at the top of the next column. With 10 entries in
          // 3 columns, Down from 7 gives 10, then 10 - 11 = -1, and adding K gives 2.
          if (w >= n) w -= L.R * L.K - 1;
          if (w < 0) w += L.K;
        }
        break;
      case LK_UP:
        if (n % L.K == 0 && w == 0) {
          w = n - 1;
        } else {
          w -= L.K;
          if (w < 0) {
            // Above the first row the mark goes on at the bottom of the previous column. With the
            // same 10 entries, Up from 2 gives -1, then 10, which is past the end, so one row is
            // taken off and 7 remains.
            w += L.R * L.K - 1;
            wf = L.Fmax;
            if (w >= n) w -= L.K, drawAgain = true;
          }
        }
        break;
      case LK_HOME: w = L.F; break;
      case LK_END: w = L.F + L.P - L.K; break;
      case LK_PGUP:
        w -= L.P;
        if (w < 0) w = 0;
        wf -= L.P;
        break;
      case LK_PGDN:
        w += L.P;
        if (w > n - 1) w = n - 1;
        wf += L.P;
        break;
      case LK_CTRL_HOME: w = 0; break;
      case LK_CTRL_END: w = n - 1; break;
      case MS_PRESS: {
        if (!token) token = gioMouseGrab();
        int h = token ? promptListHit(keyEvent.row, keyEvent.col) : -1;
        if (h >= 0) w = h;
        break;
      }
      case MS_AGAIN:
      case MS_HELD:
      case MS_MOVED:
        if (token) {
          int h = promptListHit(keyEvent.row, keyEvent.col);
          if (h >= 0) w = h;
        }
        break;
      case MS_RELEASE2:
        if (token) {
          int h = promptListHit(keyEvent.row, keyEvent.col);
          if (h >= 0) w = h, chosen = true;
        }
        [[fallthrough]];
      case MS_RELEASE:
        if (token) gioMouseRelease(token);
        token = 0;
        break;
      case 0xF220: case 0xF221: case 0xF224: case 0xF225: case 0xF228: case 0xF229: case 0xFFFF: break;
      case 0xF222:
      case 0xF223:
      case 0xF226:
      case 0xF227:
      case 0xF22A:
      case 0xF22B:
        if (L.vbar && keyEvent.window == L.vbar) {
          if (k == 0xF222) w = w - L.K < 0 ? 0 : w - L.K;
          else if (k == 0xF223) w = w + L.K > n - 1 ? n - 1 : w + L.K;
          else if (k == 0xF226) w = w - L.P < 0 ? 0 : w - L.P, wf -= L.P;
          else if (k == 0xF227) w = w + L.P > n - 1 ? n - 1 : w + L.P, wf += L.P;
          else {
            w = sbGetTrackPos(L.vbar) * L.K;
            if (w > n - 1) w = n - 1;
            if (w < 0) w = 0;
          }
        }
        break;
      default: popupUp.beep(); break;
    }
    if (w != cur) {
      // With no current entry, drawEntry paints the old one without its mark. This must come
      // before the scrolling, which would carry the mark along.
      promptListCurrent = -1;
      drawEntry(cur);
      if (w < 0) w = n - 1;
      if (w >= n) w = 0;
      promptListCurrent = static_cast<int16_t>(w);
      L.offset = 0;
      if (w < wf) wf = w - w % L.K;
      // The row of w becomes the last visible one: with K = 3, P = 6 and wf = 0, entry 7 gives 6 +
      // 3 - 6 = 3.
      if (w >= wf + L.P) wf = (w - w % L.K) + L.K - L.P;
      wf = clampFirst(wf);
      int old = L.F;
      L.F = wf;
      CellRect area = listArea();
      if (wf == old) {
        drawEntry(w);
      } else if (wf == old - L.K) {
        scrScrollDown(1, &area, L.colour);
        promptListDraw(wf, wf + L.K - 1);
      } else if (wf == old + L.K) {
        scrScrollUp(1, &area, L.colour);
        promptListDraw(wf + L.P - L.K, wf + L.P - 1);
      } else {
        scrScrollUp(0, &area, L.colour);
        promptListDraw(wf, wf + L.P - 1);
      }
      if (drawAgain) drawEntry(w);
      saveGeometry();
    }
    if (chosen) break;
  }
  // A key can end the loop while the mouse is still grabbed.
  if (token) gioMouseRelease(token);
  sbFree(L.vbar);
  sbFree(L.hbar);
  L.vbar = L.hbar = nullptr;
  sbPop();
  if (saved) {
    scrRestore(saved, &box);
    memFree(&saved);
  } else if (moduleHooks.repaint) {
    // Without a saved copy of the screen the active module has to redraw it.
    moduleHooks.repaint();
  }
  // The entries belong to the caller; from here on promptListDraw does nothing and promptListHit
  // answers -1.
  L.entries = nullptr;
  return promptListCurrent;
}
