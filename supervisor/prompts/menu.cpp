// Menu lines and pull-down menus for every module's menu mode, the command-
// menu walker and the project language's menu statement. The highlighted item
// is reset to the last reported one at the top of every pass, so a change
// routine always saw the item that a chosen result names.
#include "supervisor/prompts/menu.h"

#include <cctype>
#include <initializer_list>
#include <cstring>

#include "core/chartab.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "platform/cells.h"
#include "platform/decor.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/prompts/promptshared.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/wwr.h"

// Shared state of both menu forms. With superModule at 0, cmdMenuActive sends menuRun to the
// pull-down boxes; otherwise it forces the button look, puts up the title, and lets a text that is
// too long offer the items laid out so far.
int16_t cmdMenuActive;
int32_t menuButtonLook;
int32_t menuCursorOn;
MenuKeySource menuFormKeySource;
// Either of these two flags makes the next drawing pass paint the whole menu, and drawAll clears
// both. The menu functions set menuDrawPending before their loop and put the caller's value back
// afterwards, so a menu run inside another one does not lose the outer one's pending draw.
int16_t menuRedrawRequest;
int16_t menuDrawPending;
// A box position of 0, 0 means that no box has been placed yet. The steps are 10 columns and 4
// rows from one box to the next.
MenuPullState menuPull = {0, 0, 0, 10, 4, 0, 0};

namespace {
enum : int {
  MK_SPACE = 32, MK_PLUS = 43, MK_MINUS = 45, MK_BACKSPACE = 744, MK_ENTER = 749, MK_ESCAPE = 763,
  MK_DOWN = 336, MK_UP = 328, MK_LEFT = 331, MK_RIGHT = 333,
  MK_NONE = 0xFFFF,
};

// One entry of the box stack. The entry at index menuPull.depth belongs to the next box to open,
// so the topmost open box is at depth - 1.
struct PullLevel {
  void* saved;  // screen under the box, null when none
  CellRect rect;
  // pullClose copies these back when a box above the first one closes, so that its successor is
  // placed from the same starting point.
  int boxRow, boxCol, colStep, rowStep;  // before this level's box was placed
};
PullLevel* pullLevels;

// The cells are inclusive and cover the blank on each side of the word. In a box the row and
// columns stay 0, because the index alone gives the place.
struct MenuItem {
  int text;     // offset into the pool
  int row, first, last;
};

// One running menu: its items and how it draws.
struct MenuCtx {
  bool pull;
  // The used count leaves out the closing zeros, so the next text starts at used + n. At most 690
  // characters and 64 zeros are stored, which this size covers.
  char pool[MENU_TEXT_MAX + 2 * MENU_WORDS + 2];
  int used;
  MenuItem items[MENU_WORDS];
  int n;
  int normal, highlight;
  int firstRow, lastRow, rightCol;
  int flags;
  bool buttonLook, showCmdLine;
  MenuKeySource source;
  // hi is the item the keys have moved to, drawn the one the screen shows as highlighted. drawn is
  // -1 until the first full draw, which forces one whatever the start item is.
  int hi, drawn;
  // pull-down box
  int top, left, width;
};

const char* itemText(const MenuCtx& m, int i) { return m.pool + m.items[i].text; }

// Compares two four-bit fields of the cell attribute, bits 8 to 11 and bits 16 to 19. When they
// are equal, a frame in that attribute is not drawn.
bool attrVisible(int attr) {
  uint32_t c = scrCellAttr(0, attr);
  return ((c >> 8) & 15) != ((c >> 16) & 15);
}

bool matchingActive() { return popupUp.voiceOn() || wwrSettings.mode != 0; }

// The range test comes first because k indexes the class table. Without a table only 32 to 126
// count as printable.
bool isPrintable(int k) {
  if (k < 32 || k > 255) return false;
  if (chrClassTable) return (chrClassTable[k] & 0x4001) != 0;
  return k < 127;
}
int upperOf(int k) { return chrUpperMap ? chrUpperMap[k] : std::toupper(k); }

int titleMessage() { return popupUp.cmdFirstLevel() && popupUp.systemTree() ? 32818 : 32819; }

// ---- menu line drawing

void lineDrawItem(MenuCtx& m, int i, int attr) {
  // In the modern look without buttons the frame shows the highlight, not the text colour. The
  // text therefore keeps the normal attribute and moves one cell right to leave room for the
  // frame's left edge.
  bool modernPlain = gioModernLook && !m.buttonLook;
  const MenuItem& it = m.items[i];
  scrPutString(itemText(m, i), modernPlain ? m.normal : attr, it.row, modernPlain ? it.first + 1 : it.first);
}

void lineDecor(MenuCtx& m, int i, int current) {
  const MenuItem& it = m.items[i];
  int len = static_cast<int>(std::strlen(itemText(m, i)));
  int attr = current ? m.highlight : m.normal;
  if (!attrVisible(attr)) return;
  if (m.buttonLook) {
    gioDrawDecor(it.row, it.first, it.row, it.first + len - 1, 'h', 0, 0, 0);
  } else {
    int db = m.source && m.source == menuFormKeySource ? 1 : 0;
    gioDrawDecor(it.row, it.first, it.row, it.first + len, 'f', current, db, m.highlight);
  }
}

// In the modern look the cursor shape is set once and menuCursorOn is cleared, so later draws skip
// this until someone sets the flag again.
void lineCursor(MenuCtx& m) {
  if (!menuCursorOn) return;
  if (gioModernLook) {
    scrCursorShape(0);
    menuCursorOn = 0;
    return;
  }
  scrCursorSet(m.items[m.hi].row, m.items[m.hi].first);
}

void lineDrawAll(MenuCtx& m) {
  scrUpdateBegin(0);
  PopupLayout l = popupLayout();
  if (cmdMenuActive) {
    popupUp.msgInfo(titleMessage());
    scrClearRow(l.promptRow);
  }
  for (int row = m.firstRow; row <= m.lastRow; ++row)
    for (int i = 0; i < m.n; ++i) {
      if (m.items[i].row != row) continue;
      lineDrawItem(m, i, i == m.hi ? m.highlight : m.normal);
      if (gioModernLook) lineDecor(m, i, i == m.hi);
      // With any other flag set, the rest of the row after each item is blanked up to rightCol.
      // Items are stored from left to right, so the next one on the row is painted over these
      // blanks.
      if (m.flags & ~(MENU_KEEP_CASE | MENU_WHAT_FITS)) {
        int end = (gioModernLook && !m.buttonLook ? m.items[i].first + 1 : m.items[i].first) +
                  static_cast<int>(std::strlen(itemText(m, i)));
        int count = m.rightCol - end + 1;
        if (count < 1) count = 1;
        char blanks[256];
        // The blanks go out in pieces of at most 255, the most the buffer holds with its closing
        // zero. A gap of 300 takes two passes, 255 and 45.
        while (count > 0) {
          int k = count < 255 ? count : 255;
          std::memset(blanks, ' ', k);
          blanks[k] = 0;
          scrPutString(blanks, m.normal, row, end);
          end += k;
          count -= k;
        }
      }
    }
  m.drawn = m.hi;
  lineCursor(m);
  // showCmdLine is cleared as soon as a word overflows its row, so the command line is only shown
  // when the items stayed on the first row.
  if (cmdMenuActive && m.showCmdLine) popupUp.promptLine(popupUp.cmdLine());
  scrUpdateEnd(0);
}

void lineDrawMove(MenuCtx& m, int old) {
  scrUpdateBegin(0);
  bool modernPlain = gioModernLook && !m.buttonLook;
  if (modernPlain) {
    // Drawn one cell right, a text's last blank would land on the next item's first cell. " File "
    // at column 10 would cover 11 to 16, and 16 is where the neighbour starts; without the blank
    // it ends at 15. The cut stays in the pool, so it happens once for each item.
    for (int i : {old, m.hi}) {
      char* t = m.pool + m.items[i].text;
      size_t len = std::strlen(t);
      if (len > 0 && t[len - 1] == ' ') t[len - 1] = 0;
    }
  }
  lineDrawItem(m, old, m.normal);
  lineDrawItem(m, m.hi, m.highlight);
  if (gioModernLook) {
    if (m.buttonLook) {
      if (attrVisible(m.normal)) lineDecor(m, old, 0);
      if (attrVisible(m.highlight)) lineDecor(m, m.hi, 1);
    } else {
      // lineDecor draws nothing in an invisible attribute, so the old frame is wiped here with a
      // blank. The item's text starts one cell further right and would not cover that cell.
      if (!attrVisible(m.normal)) scrPutString(" ", m.normal, m.items[old].row, m.items[old].first);
      else lineDecor(m, old, 0);
      if (attrVisible(m.highlight)) {
        const MenuItem& it = m.items[m.hi];
        int len = static_cast<int>(std::strlen(itemText(m, m.hi)));
        int db = m.source && m.source == menuFormKeySource ? 1 : 0;
        gioDrawDecor(it.row, it.first, it.row, it.first + len, 'f', 1, db, m.highlight);
      }
    }
  }
  lineCursor(m);
  m.drawn = m.hi;
  scrUpdateEnd(0);
}

// ---- pull-down drawing

void pullRow(MenuCtx& m, int i, int attr) {
  // The widest word has at most 690 characters, so the width is at most 691 and the bar 693 cells,
  // which fits with its zero. The bar starts one cell left of the text, and items begin two rows
  // below the box top.
  char blanks[MENU_TEXT_MAX + 8];
  int k = m.width + 2;
  std::memset(blanks, ' ', k);
  blanks[k] = 0;
  scrPutString(blanks, attr, m.top + i + 2, m.left + 2);
  scrPutString(itemText(m, i), attr, m.top + i + 2, m.left + 3);
}

// The frame takes rows T to T+n+3 and columns L to L+W+5; the plain look adds a shadow two columns
// wide and one row deep. With T 3, L 4, W 15 and n 3, the items are on rows 5 to 7, the frame ends
// at row 9, column 24, and the shadow at row 10, column 26. menuPullDown saves exactly this area,
// so both must change together.
void pullDrawAll(MenuCtx& m) {
  scrUpdateBegin(0);
  int T = m.top, L = m.left, W = m.width, n = m.n;
  const uint8_t* g = scrGraphChars;
  CellRect clear{int16_t(T), int16_t(L), int16_t(T + n + 2), int16_t(L + W + 5)};
  scrScrollUp(0, &clear, m.normal);
  char line[MENU_TEXT_MAX + 16];
  int w = W + 6;  // L .. L+W+5
  std::memset(line, g[GCH_HORZ], w);
  line[w] = 0;
  line[0] = static_cast<char>(g[GCH_TOP_LEFT]);
  line[2] = ' ';
  int at = 3;
  if (cmdMenuActive) {
    char buf[256];
    const char* title = msgGetText(titleMessage(), buf, sizeof buf);
    // The title stops before the last cell, which is kept for the corner.
    for (const char* p = title ? title : ""; *p && at < w - 1; ++p) line[at++] = *p;
  }
  line[w - 1] = static_cast<char>(g[GCH_TOP_RIGHT]);
  if (!gioModernLook) {
    scrPutString(line, m.normal, T, L);
    for (int row = T + 1; row <= T + n + 3; ++row) {
      scrPutChar(g[GCH_VERT], m.normal, row, L);
      scrPutChar(g[GCH_VERT], m.normal, row, L + W + 5);
      scrPutChar(g[24], m.highlight, row, L + W + 6);
      scrPutChar(g[24], m.highlight, row, L + W + 7);
    }
  } else {
    // The box lines count cells from 0.
    gioDrawBoxLine(L - 1, T - 1, L + W + 4, T + n + 2, m.normal, 1, L - 1, T - 1, L + W + 4, T + n + 2);
    // The frame is already drawn here, so only the title is added, with the blank before it, and
    // only when there is one.
    if (at > 3) {
      line[at] = 0;
      scrPutString(line + 2, m.normal, T, L + 2);
    }
  }
  for (int i = 0; i < n; ++i) {
    if (i == m.hi) pullRow(m, i, m.highlight);
    else scrPutString(itemText(m, i), m.normal, T + i + 2, L + 3);
  }
  if (!gioModernLook) {
    std::memset(line, g[GCH_HORZ], w);
    line[0] = static_cast<char>(g[GCH_BOTTOM_LEFT]);
    line[w - 1] = static_cast<char>(g[GCH_BOTTOM_RIGHT]);
    line[w] = 0;
    scrPutString(line, m.normal, T + n + 3, L);
    std::memset(line, g[24], w);
    line[w] = 0;
    scrPutString(line, m.highlight, T + n + 4, L + 2);
  }
  m.drawn = m.hi;
  // Any full draw of a box also drops a request to close all boxes that has not been acted on yet.
  menuPull.justClosed = 0;
  menuPull.closeAll = 0;
  scrUpdateEnd(0);
}

void pullDrawMove(MenuCtx& m, int old) {
  scrUpdateBegin(0);
  pullRow(m, old, m.normal);
  pullRow(m, m.hi, m.highlight);
  m.drawn = m.hi;
  scrUpdateEnd(0);
}

void drawAll(MenuCtx& m) {
  if (m.pull) pullDrawAll(m);
  else lineDrawAll(m);
  menuRedrawRequest = 0;
  menuDrawPending = 0;
}

// While a macro plays without a tutorial and wwrSettings.mode is 0, a line menu is not drawn. Its
// flags stay set, so the draw is only postponed. A box is not held back here, and during a
// tutorial it is repainted on every pass.
bool drawDue(const MenuCtx& m) {
  if (m.pull) return menuRedrawRequest || menuDrawPending || popupUp.tutorial();
  if (!(menuRedrawRequest || menuDrawPending)) return false;
  return !(macPlaying() && !popupUp.tutorial() && wwrSettings.mode == 0);
}

// The item under the pointer of the current event, -1 when none.
int hitItem(const MenuCtx& m) {
  // In a box the whole highlight bar counts, width + 2 cells from left + 2, not just the word.
  int row = keyEvent.row, col = keyEvent.col;
  if (m.pull) {
    int i = row - m.top - 2, c = col - (m.left + 2);
    return i >= 0 && i < m.n && c >= 0 && c <= m.width + 1 ? i : -1;
  }
  for (int i = 0; i < m.n; ++i)
    if (m.items[i].row == row && col >= m.items[i].first && col <= m.items[i].last) return i;
  return -1;
}

// The key loop shared by both forms; the chosen index or -1.
int menuLoop(MenuCtx& m, int initial, MenuChangeFn change, bool matching) {
  // The start item counts as already reported, so the change routine normally hears nothing until
  // the highlight moves.
  int reported = initial;
  int token = 0;
  int result = -1;
  for (;;) {
    m.hi = reported;
    if (drawDue(m)) drawAll(m);
    bool chosen = false;
    if (m.source) {
      // A key source ends the menu by returning 0, which gives -1. Returning nonzero with MK_NONE
      // in keyCurrent means there is no key yet, and the loop asks again.
      if (!m.source()) break;
      if (keyCurrent == MK_NONE) continue;
    } else {
      // The flag is up only while keyGet waits. The earlier value is put back rather than 0, so
      // that a nested menu does not clear it for an outer wait.
      const int16_t waiting = superMenuWaiting;
      superMenuWaiting = 1;
      int k = keyGet();
      superMenuWaiting = waiting;
      if (k == MK_ESCAPE || keyCurrent == KEY_BREAK) {
        // A break is turned into Escape, so that code after the loop has one key to test.
        // menuPullDown closes its box on that value.
        keyCurrent = MK_ESCAPE;
        break;
      }
    }
    if (matching) keyCurrent = wwrKey();
    int k = keyCurrent;
    switch (k) {
      case MK_SPACE:
      // The highlight wraps at both ends: with 5 items, 4 goes on to 0, and back from 0 gives (0 +
      // 5 - 1) % 5 = 4. Both callers make sure that n is at least 1, or the remainder would divide
      // by zero.
      case MK_PLUS: m.hi = (m.hi + 1) % m.n; break;
      case MK_MINUS:
      case MK_BACKSPACE: m.hi = (m.hi + m.n - 1) % m.n; break;
      case MK_ENTER: chosen = true; break;
      case KEY_WORD_TAKEN: {
        int w = wwrMatch();
        // The words were set from the whole text, while a box on a small screen may offer fewer
        // items, so the match is checked against n.
        if (w >= 0 && w < m.n) m.hi = w, chosen = true;
        break;
      }
      case MS_PRESS:
        // A press grabs the mouse, and moves and releases count only while the grab is held.
        // Releasing over an item chooses it; releasing elsewhere ends the grab but leaves the menu
        // running.
        if (!token) token = gioMouseGrab();
        [[fallthrough]];
      case MS_AGAIN:
      case MS_HELD:
      case MS_MOVED:
        if (token) {
          int i = hitItem(m);
          if (i >= 0) m.hi = i;
        }
        break;
      case MS_RELEASE:
      case MS_RELEASE2:
        if (token) {
          gioMouseRelease(token);
          token = 0;
          int i = hitItem(m);
          if (i >= 0) m.hi = i, chosen = true;
        }
        break;
      default:
        // The arrows move the highlight along the words as they are laid out:
        // down and up a box, right and left along a line.
        if (k == (m.pull ? MK_DOWN : MK_RIGHT)) {
          m.hi = (m.hi + 1) % m.n;
        } else if (k == (m.pull ? MK_UP : MK_LEFT)) {
          m.hi = (m.hi + m.n - 1) % m.n;
        } else if (isPrintable(k)) {
          int u = upperOf(k);
          // The caller finds the upper-case letter in keyCurrent. The first item starting with it
          // is chosen at once, so with File and Find an F always takes File.
          keyCurrent = u;
          int found = -1;
          for (int i = 0; i < m.n && found < 0; ++i) {
            const char* t = itemText(m, i);
            if (!m.pull && *t == ' ') ++t;
            if (static_cast<uint8_t>(*t) == u) found = i;
          }
          if (found >= 0) m.hi = found, chosen = true;
          else popupUp.beep();
        }
        break;
    }
    bool reportedByDraw = false;
    // During macro playback the screen is left alone, but the change is still reported further
    // down.
    if (m.hi != m.drawn && (!macPlaying() || wwrSettings.mode != 0)) {
      // A draw that was postponed or asked for while waiting for the key is made up here in full.
      // The change routine runs after it, even for an item already reported, so what it paints is
      // not covered by the menu.
      if (menuRedrawRequest || menuDrawPending) {
        drawAll(m);
        reported = m.hi;
        if (change) change(m.hi);
        reportedByDraw = true;
      } else if (m.drawn >= 0 && m.drawn < m.n) {
        if (m.pull) pullDrawMove(m, m.drawn);
        else lineDrawMove(m, m.drawn);
      } else {
        drawAll(m);
      }
    }
    if (!reportedByDraw && m.hi != reported) {
      reported = m.hi;
      if (change) change(reported);
    }
    if (chosen) {
      result = reported;
      break;
    }
  }
  // The menu can end by a key while the button is still down; the grab must not outlive the loop.
  if (token) gioMouseRelease(token);
  return result;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Frees a level's saved area without putting it back. A restore with output
// off also lets go of the pixels the modern look kept under the same buffer.
void pullDrop(PullLevel& lv) {
  if (!lv.saved) return;
  int16_t off = scrOutputOff;
  scrOutputOff = 1;
  scrRestore(lv.saved, &lv.rect);
  scrOutputOff = off;
  memFree(&lv.saved);
}

void pullClose(bool clearRows) {
  if (!pullLevels || menuPull.depth <= 0) return;
  // The depth goes down first, so that it indexes the box being closed. Closing the last box
  // returns to the starting state, so the next one is placed as a first box again.
  --menuPull.depth;
  PullLevel& lv = pullLevels[menuPull.depth];
  if (menuPull.depth == 0) {
    menuPull.boxRow = menuPull.boxCol = 0;
    menuPull.colStep = 10;
    menuPull.rowStep = 4;
  } else {
    menuPull.boxRow = lv.boxRow;
    menuPull.boxCol = lv.boxCol;
    menuPull.colStep = lv.colStep;
    menuPull.rowStep = lv.rowStep;
  }
  if (clearRows) {
    PopupLayout l = popupLayout();
    scrClearRow(l.messageRow);
    scrClearRow(l.promptRow);
  }
  // This comes after the rows are cleared, so where the saved area overlaps them the saved
  // contents win.
  if (lv.saved) {
    scrRestore(lv.saved, &lv.rect);
    memFree(&lv.saved);
  }
  menuPull.justClosed = 1;
}
}  // namespace

int menuRun(const char* text, int initial, int normal, int highlight, int firstRow, int firstCol, int lastRow,
            int rightCol, MenuChangeFn change, MenuKeySource source, int flags) {
  if (!popupUp.layout) popupUpcallsReset();
  // The close marker is not a real address, so it must be kept away from anything that reads the
  // text.
  if (text && text != MENU_CLOSE_TOP) popupUp.speak(text, 7);
  if (superModule == 0 && cmdMenuActive)
    return menuPullDown(text, initial, normal, highlight, change, source, flags);
  // The null text and the close marker only mean something to the boxes.
  if (!text || text == MENU_CLOSE_TOP) return -1;

  MenuCtx* mp = static_cast<MenuCtx*>(memAllocZero(sizeof(MenuCtx)));
  if (!mp) return -1;
  MenuCtx& m = *mp;
  m.pull = false;
  m.normal = normal, m.highlight = highlight;
  m.firstRow = firstRow, m.lastRow = lastRow, m.rightCol = rightCol;
  m.flags = flags;
  m.source = source;
  m.buttonLook = menuButtonLook || cmdMenuActive;
  m.showCmdLine = true;
  m.drawn = -1;
  // Asked once and kept, so that the words are freed exactly when they were set, even if the mode
  // changes while the menu runs.
  bool matching = matchingActive();
  if (matching) wwrSetWords(text);
  int16_t savedPending = menuDrawPending;
  int result = 0;
  bool fail = false;

  int row = firstRow, col = firstCol;
  const char* p = text;
  for (;;) {
    while (isBlank(*p)) ++p;
    if (!*p) break;
    const char* e = p;
    while (*e && !isBlank(*e)) ++e;
    int len = static_cast<int>(e - p);
    if (m.n == MENU_WORDS) {
      popupUp.msgError(34855);
      fail = true;
      break;
    }
    // Each word gets a blank on both sides. From column 1, "File Edit" puts File on columns 1 to 6
    // and Edit on 7 to 12.
    int width = len + 2;
    if (m.used + width > MENU_TEXT_MAX) {
      popupUp.msgError(34854);
      if (!cmdMenuActive) fail = true;
      break;
    }
    if (col + width - 1 > rightCol) {
      m.showCmdLine = false;
      // A word that overflows at the first column is too wide for any row, and on the last row
      // there is nowhere left to wrap. When the rectangle already reaches the screen's last
      // column, the caller gets MENU_NO_FIT without a message, unless MENU_WHAT_FITS is set.
      if (col == firstCol || row == lastRow) {
        if (rightCol == gioColumns() && !(flags & MENU_WHAT_FITS)) {
          result = MENU_NO_FIT;
          fail = true;
          break;
        }
        popupUp.msgError(34857);
        if (!cmdMenuActive) fail = true;
        break;
      }
      ++row;
      col = firstCol;
    }
    char* t = m.pool + m.used + m.n;  // each text keeps its own zero
    t[0] = ' ';
    std::memcpy(t + 1, p, len);
    t[len + 1] = ' ';
    t[len + 2] = 0;
    if (!(flags & MENU_KEEP_CASE)) strCapWords(t);
    m.items[m.n] = MenuItem{static_cast<int>(t - m.pool), row, col, col + len + 1};
    ++m.n;
    m.used += width;
    col += width;
    p = e;
  }
  if (!fail && m.n == 0) {
    popupUp.msgError(34856);
    fail = true;
  }
  if (fail) {
    if (result != MENU_NO_FIT) result = -1;
  } else {
    // Brings any start value into range, negative ones too: with 5 items, 7 becomes 2 and -1
    // becomes 4.
    int start = ((initial % m.n) + m.n) % m.n;
    menuDrawPending = 1;
    result = menuLoop(m, start, change, matching);
  }
  menuDrawPending = savedPending;
  if (matching) wwrFreeWords();
  memFree(&mp);
  return result;
}

// Handles three requests: a null text asks for all boxes to be closed, the close marker closes the
// top one, and any other text opens a new box on top of the open ones. A box stays on the screen
// after a choice, so that the next call can cascade from it.
int menuPullDown(const char* text, int initial, int normal, int highlight, MenuChangeFn change,
                 MenuKeySource source, int flags) {
  if (!popupUp.layout) popupUpcallsReset();
  if (!pullLevels) {
    pullLevels = static_cast<PullLevel*>(memAllocZero(sizeof(PullLevel) * PULL_LEVELS));
    if (!pullLevels) {
      popupUp.msgError(34826);
      return 0;
    }
  }
  if (!text) {
    // Only noted here; the boxes are closed when the next one is opened.
    menuPull.closeAll = flags ? 2 : 1;
    return 0;
  }
  if (text == MENU_CLOSE_TOP) {
    if (menuPull.depth == 0) return 0;
    pullClose(true);
    return 0;
  }
  if (menuPull.closeAll) {
    // Goes from the top box down, because each saved area holds what was on the screen when its
    // box opened. Restoring in another order would bring back parts of closed boxes.
    for (int i = menuPull.depth - 1; i >= 0; --i) {
      PullLevel& lv = pullLevels[i];
      if (lv.saved && menuPull.closeAll == 2) {
        scrRestore(lv.saved, &lv.rect);
        memFree(&lv.saved);
      }
      pullDrop(lv);
    }
    menuPull.depth = 0;
    menuPull.boxRow = menuPull.boxCol = 0;
    menuPull.colStep = 10;
    menuPull.rowStep = 4;
    menuPull.closeAll = 0;
  }
  // The table has room for PULL_LEVELS boxes; a deeper one is refused.
  if (menuPull.depth >= PULL_LEVELS) {
    popupUp.msgError(MENU_MSG_TOO_DEEP);
    return -1;
  }
  PopupLayout l = popupLayout();
  MenuCtx* mp = static_cast<MenuCtx*>(memAllocZero(sizeof(MenuCtx)));
  if (!mp) return -1;
  MenuCtx& m = *mp;
  m.pull = true;
  m.normal = normal, m.highlight = highlight;
  m.source = source;
  m.drawn = -1;
  int16_t savedPending = menuDrawPending;
  PullLevel& lv = pullLevels[menuPull.depth];
  // Taken before the new box is placed, since placing it changes menuPull.
  lv.boxRow = menuPull.boxRow;
  lv.boxCol = menuPull.boxCol;
  lv.colStep = menuPull.colStep;
  lv.rowStep = menuPull.rowStep;
  bool matching = matchingActive();
  if (matching) wwrSetWords(text);

  int result = -1;
  bool fail = false;
  int widest = 0;
  for (const char* p = text;;) {
    while (isBlank(*p)) ++p;
    if (!*p) break;
    const char* e = p;
    while (*e && !isBlank(*e)) ++e;
    int len = static_cast<int>(e - p);
    if (m.n == MENU_WORDS) {
      popupUp.msgError(34855);
      fail = true;
      break;
    }
    if (m.used + len > MENU_TEXT_MAX) {
      popupUp.msgError(34854);
      fail = true;
      break;
    }
    char* t = m.pool + m.used + m.n;
    std::memcpy(t, p, len);
    t[len] = 0;
    strCapWords(t);
    m.items[m.n] = MenuItem{static_cast<int>(t - m.pool), 0, 0, 0};
    ++m.n;
    m.used += len;
    if (len > widest) widest = len;
    p = e;
  }
  if (!fail && m.n == 0) {
    popupUp.msgError(34856);
    fail = true;
  }
  if (!fail) {
    // A later box is offset from the one before: the first is at row 3, column 4, and the second
    // at row 7, column 14 if it fits.
    if (menuPull.boxRow || menuPull.boxCol) {
      menuPull.boxCol += menuPull.colStep;
      menuPull.boxRow += menuPull.rowStep;
    } else {
      menuPull.boxCol = 4;
      menuPull.boxRow = 3;
      lv.boxRow = 3;
      lv.boxCol = 4;
      // No box is open at this point, so saved areas still in the table are stale. Dropping them
      // also makes the code below save the screen afresh for this box.
      for (int i = 0; i < PULL_LEVELS; ++i) pullDrop(pullLevels[i]);
      scrClearRow(l.messageRow);
      scrClearRow(l.promptRow);
    }
    int W = widest + 1 < 15 ? 15 : widest + 1;
    int n = m.n;
    int nextRow = menuPull.rowStep, nextCol = menuPull.colStep;
    if (menuPull.boxRow < 3) {
      menuPull.boxRow = 3;
      nextRow = -menuPull.rowStep;
    }
    // A box that reaches too low is moved up, and the next one steps upwards. On 25 rows, 10 items
    // at row 11 move to row 10. With 22 items the row would be -2, so the box goes to row 2 and
    // only the first 18 items are offered.
    if (menuPull.boxRow + n + 3 > l.screenRows - 2) {
      menuPull.boxRow = l.screenRows - n - 5;
      if (menuPull.boxRow < 2) {
        n -= 2 - menuPull.boxRow;
        menuPull.boxRow = 2;
      }
      nextRow = -menuPull.rowStep;
    }
    if (n < 1) n = 1;
    if (menuPull.boxCol < 4) {
      menuPull.boxCol = 4;
      nextCol = -menuPull.colStep;
    }
    // The same for the right edge, shadow included: on 80 columns a box of width 15 at column 58
    // moves to 56, and its shadow ends at 78.
    if (menuPull.boxCol + W + 7 > l.screenCols - 2) {
      menuPull.boxCol = l.screenCols - W - 9;
      nextCol = -menuPull.colStep;
    }
    m.n = n;
    m.top = menuPull.boxRow;
    m.left = menuPull.boxCol;
    m.width = W;
    if (!lv.saved) {
      lv.rect = CellRect{int16_t(m.top), int16_t(m.left), int16_t(m.top + n + 4), int16_t(m.left + W + 7)};
      int size = scrSaveSize(&lv.rect);
      lv.saved = memAllocZero(size > 0 ? static_cast<size_t>(size) : 4);
      // Without memory for the saved area the box still runs, but closing it cannot put the screen
      // back.
      if (lv.saved) scrSave(lv.saved, &lv.rect);
    }
    // Raised before the loop, so that a box opened by the change routine gets its own entry and
    // cascades from this one.
    ++menuPull.depth;
    menuPull.rowStep = nextRow;
    menuPull.colStep = nextCol;
    int start = ((initial % m.n) + m.n) % m.n;
    menuDrawPending = 1;
    result = menuLoop(m, start, change, matching);
    // Only Escape closes the box here. After a choice, or when a key source ends the menu with
    // another key, it stays open.
    if (result < 0 && keyCurrent == MK_ESCAPE && menuPull.depth > 0) pullClose(false);
  }
  menuDrawPending = savedPending;
  if (matching) wwrFreeWords();
  memFree(&mp);
  return result;
}

// The next menuPullDown allocates the table again.
void menuPullReset() {
  if (pullLevels) {
    for (int i = 0; i < PULL_LEVELS; ++i) pullDrop(pullLevels[i]);
    memFree(&pullLevels);
  }
  menuPull = MenuPullState{0, 0, 0, 10, 4, 0, 0};
}
