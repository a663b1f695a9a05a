// The marking run. The block grows from an anchor (the end that stays) to the
// cursor (the end that moves); after every move the lines between the line
// left and the line reached are flagged or unflagged, so a key costs what it
// moved, not what the block holds. Moves run with reformatting held
// (cx_state bit 15), so a saved cursor block stays valid and can be put back
// when a key may not move the cursor (out of the start table or cell).
#include "wp/edit/mark.h"

#include <cstring>

#include "core/msg.h"
#include "core/timer.h"
#include "platform/scr.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"
#include "wp/model/ctx.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/model/gotopos.h"
#include "wp/edit/motion.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/walk.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"

int16_t wpMarkClip;
int16_t wpMarkBarIndex = 255;
int16_t wpMarkStartTable, wpMarkStartCol;

namespace {

enum : int {
  K_F2 = 316, K_F3 = 317, K_F4 = 318, K_F5 = 319, K_F6 = 320, K_F7 = 321, K_F8 = 322, K_F9 = 323, K_F10 = 324,
  K_HOME = 327, K_UP = 328, K_PGUP = 329, K_LEFT = 331, K_RIGHT = 333, K_END = 335, K_DOWN = 336, K_PGDN = 337,
  K_SENT_START = 354, K_SENT_END = 355, K_LINE_START = 371, K_LINE_END = 372, K_DOC_END = 373,
  K_PARA_END = 374, K_DOC_START = 375, K_PARA_START = 388, K_WORD_LEFT = 742, K_WORD_RIGHT = 743,
  K_ENTER = 749, K_ESC = 763,
  M_PRESS = 0xF200, M_RELEASE = 0xF204, M_HELD = 0xF210, M_MOVED = 0xF21F,
};

// The bar of each index (kind - 1) x 4 + fixed x 2 + from buffer; 0: none.
const struct {
  int16_t bar, second;
} kMarkBars[12] = {
    {112, 113}, {112, 114}, {116, 113}, {116, 114},  // character blocks
    {115, 0},   {115, 117}, {118, 0},   {118, 0},    // column blocks
    {0, 0},     {0, 0},     {121, 190}, {0, 0},      // line blocks: fixed, not from the buffer
};

BtnRow* mkBar;        // the bar pushed, or null
int32_t mkTimer;      // start of the current key's work
int mkShown;          // message 176 shown during this key
int mkRunning;        // a marking run is going on

inline int silent() { return wpSel.sl_silent != 0; }

void mkBeep() {
  if (!silent()) noiseError();
}

void mkBarDrop() {
  if (mkBar) mbtnBarFree(mkBar);
  mkBar = nullptr;
  wpMarkBarIndex = 255;
}

void mkRowsClear() {
  scrFillRow(ScreenLayout[LAY_MSG_ROW], scrColorRoles[ROLE_STANDARD]);
  scrFillRow(ScreenLayout[LAY_PROMPT_ROW], scrColorRoles[ROLE_STANDARD]);
}

void mkRepaint() {
  if (!silent() && !wpSel.sl_noRepaint) wpCoreUp.redisplay(0, 0);
}

// The step of the block's lines: through the table's column when the block
// starts in a table, else node by node.
int mkStep(WpLineNode** l, int back) { return wpMarkStartTable ? wpLineStep(l, back) : wpNodeStep(l, back); }

void mkFlag(WpLineNode* l, int on) {
  if (on) {
    if (wpIsTextLine(l) && !wpSel.sl_noFlag) l->ln_kind |= LK_BLOCK;
  } else {
    l->ln_kind &= static_cast<uint16_t>(~LK_BLOCK);
  }
}

void mkUnflagBlock() {
  if (wpSel.sl_start) wpMarkUnflagRange(wpSel.sl_start, wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
}

// Whether the walk from a in the given direction reaches b (b != a).
int mkReaches(WpLineNode* a, WpLineNode* b, int back) {
  for (WpLineNode* l = a; mkStep(&l, back);)
    if (l == b) return 1;
  return 0;
}

// ---- the moving end ---------------------------------------------------------------------------

// Brings the block's moving end from line `from` to the cursor. The lines
// from `from` to the cursor line are walked in the direction of the move
// (the other one when the move went there after all): a line is flagged
// when it now lies between the anchor and the cursor, and when the walk
// passes the anchor the ends are exchanged.
void mkFollow(WpLineNode* from, int back) {
  WpCursor& cu = cur();
  WpLineNode* to = cu.cu_line;
  WpLineNode* anchor = wpSelAtEnd ? wpSel.sl_start : wpSel.sl_end;
  int crossed = 0;
  if (from != to) {
    if (!mkReaches(from, to, back)) back = !back;
    // Walking away from the anchor everything is inside; walking towards
    // it, what lies before the anchor falls out.
    const int towards = back ? wpSelAtEnd : !wpSelAtEnd;
    int passed = !towards;
    for (WpLineNode* l = from;;) {
      if (l == anchor) {
        if (towards && l != to) crossed = 1;
        passed = 1;
      }
      mkFlag(l, passed || l == to);
      wpMarkProgress();
      if (l == to || !mkStep(&l, back)) break;
    }
  }
  if (wpSelAtEnd) {
    wpSel.sl_end = to;
    wpSel.sl_endCol = cu.cu_col;
    wpSel.sl_endPos = cu.cu_pos;
  } else {
    wpSel.sl_start = to;
    wpSel.sl_startCol = cu.cu_col;
    wpSel.sl_startPos = cu.cu_pos;
  }
  if (crossed || (wpSel.sl_start == wpSel.sl_end && wpSel.sl_endCol < wpSel.sl_startCol)) wpMarkSwapEnds();
}

// ---- units ------------------------------------------------------------------------------------------

// Takes a unit (F5 to F9, the rest-of-text and page letters): 1 when marking
// ends with it, 0 when the key was refused.
int mkUnit(int key) {
  WpCursor& cu = cur();
  if (wpSel.sl_kindFixed && wpSelKind == WP_SEL_COLUMN) {
    mkBeep();
    return 0;
  }
  wpSel.sl_unitKey = static_cast<uint16_t>(key);
  mkUnflagBlock();
  if (wpSelKind == WP_SEL_COLUMN) wpSelKind = WP_SEL_CHAR;
  const int trim = wpSel.sl_trim != 0;
  int docEnd = 0;
  int taken = 1;
  if (((key == K_F5 || key == K_F6) && !trim) || key == K_F7) {
    if (!wpCharRight(0)) {
      if (key == K_F7) {
        // At the text's end the paragraph is still taken unless a step back
        // leaves the line.
        const WpCursor was = cu;
        const int moved = wpCharLeft(0);
        taken = moved && cu.cu_line == was.cu_line;
        cu = was;
      } else {
        taken = 0;
      }
    }
  }
  if (!taken) {
    wpMarkAnchor(0);
  } else {
    switch (key) {
      case K_F7: wpParaStart(); break;
      case WP_KEY_PAGE: wpPageTop(); break;
      case K_F5:
        if (!trim) {
          wpWordLeft();
        } else {
          wpPassHiddenCodes();
          if (wpAtBlank()) wpWordRight();
          else {
            wpCharRight(0);
            wpWordLeft();
          }
          wpBackIntoCell(wpMarkStartTable, wpMarkStartCol);
          wpPassBlanksInLine();
          wpPassHiddenCodes();
        }
        break;
      case K_F6:
        if (trim) wpSkipBlanks(0);
        wpSentenceLeft();
        if (trim) wpSkipBlanks(0);
        break;
      case K_F8: wpDocStartKey(0); break;
      case K_F9:
        wpCursorLineStart();
        if (trim) wpPassBlanksInLine();
        break;
      default: break;  // the rest of the text starts at the cursor
    }
    docEnd = *cu.cu_pos == TK_EOD;
    wpSel.sl_start = cu.cu_line;
    wpSel.sl_startCol = cu.cu_col;
    wpSel.sl_startPos = cu.cu_pos;
    wpSelAtEnd = 1;
    switch (key) {
      case K_F6:
        wpSentenceRight();
        if (trim) wpBackOver(wpAtBlank, 0);
        break;
      case WP_KEY_PAGE: {
        WpMaskScope masks;
        wpHideKinds = static_cast<uint16_t>(wpHideKinds & ~LK_PAGE_ANY);
        for (;;) {
          WpLineNode* next = cu.cu_line;
          if (!wpLineStep(&next, 0) || (next->ln_kind & LK_PAGE_ANY)) break;
          const WpLineNode* was = cu.cu_line;
          wpCursorDown();
          if (cu.cu_line == was) break;
        }
        wpCursorLineEnd();
        break;
      }
      case WP_KEY_REST:
        if (wpMarkStartTable) {
          wpCursorTableEdge(1, wpMarkStartTable);
          wpCursorLineEnd();
        } else {
          wpCursorDocEnd(0);
        }
        break;
      case K_F5:
        wpWordRight();
        if (trim && !docEnd) wpBackOver(wpAtBlank, 0);
        if (trim) wpBackOver(wpAtHiddenCode, 0);
        break;
      case K_F7: wpParaEnd(); break;
      case K_F8: wpCursorDocEnd(0); break;
      case K_F9:
        wpCursorLineEnd();
        if (trim) wpBackOver(wpAtBlank, 1);
        else wpCharRight(0);
        break;
      default: break;
    }
    WpLineNode* s = wpSel.sl_start;
    const int differ = ((s->ln_kind ^ cu.cu_line->ln_kind) & LK_TABLE) || wpTblNumber(s) != wpTblNumber(cu.cu_line) ||
                       wpTblColNum(s) != wpTblColNum(cu.cu_line);
    if ((wpSelKind == WP_SEL_LINE && key != K_F8 && *cu.cu_pos != TK_EOD) || differ) {
      wpCharLeft(0);
      wpBackIntoCell(wpMarkStartTable, wpMarkStartCol);
    }
    wpSel.sl_end = cu.cu_line;
    wpSel.sl_endCol = cu.cu_col;
    wpSel.sl_endPos = cu.cu_pos;
  }
  if (taken) {
    if (!wpSel.sl_noFlag) wpMarkFlagRange();
    mkFlag(cu.cu_line, 1);
  }
  wpWinSync();
  mkRepaint();
  if (key == K_F8) wpMarkStartTable = wpMarkStartCol = 0;
  wpMarkButtonBar();
  return 1;
}

// ---- moves --------------------------------------------------------------------------------------------

// The table-confined line step of Up and Down: a step that would leave the
// start's table (a line outside tables is table 0) only beeps.
int mkLineStep(int down) {
  WpCursor& cu = cur();
  if (wpMarkStartTable || wpSelKind == WP_SEL_COLUMN) {
    WpLineNode* n = cu.cu_line;
    if (!wpLineStep(&n, !down) || wpTblNumber(n) != wpMarkStartTable) {
      mkBeep();
      return 0;
    }
    if (wpMarkStartTable) cu.cu_tblCol = wpMarkStartCol;
  }
  wpLineUpDownKey(down);
  return 1;
}

// The cursor to a screen cell of the window (the mouse).
void mkToCell(int row, int col) {
  const int inLoop = wpInEditLoop;
  wpInEditLoop = 1;  // the marking run brings the window to the cursor itself
  wpCursorToCell(row, col);
  wpInEditLoop = static_cast<int16_t>(inLoop);
}

}  // namespace

// ---- the block's lines ----------------------------------------------------------------------------------

void wpMarkAnchor(int flag) {
  WpCursor& cu = cur();
  wpSel.sl_start = wpSel.sl_end = cu.cu_line;
  wpSel.sl_startCol = wpSel.sl_endCol = cu.cu_col;
  wpSel.sl_startPos = wpSel.sl_endPos = cu.cu_pos;
  wpSelAtEnd = 1;
  if (flag && !wpSel.sl_noFlag && cu.cu_line) cu.cu_line->ln_kind |= LK_BLOCK;
}

void wpMarkFlagRange() {
  WpLineNode* p = wpSel.sl_start;
  if (!p) return;
  const int table = (p->ln_kind & LK_TABLE) != 0;
  while (p != wpSel.sl_end) {
    if (wpIsTextLine(p)) p->ln_kind |= LK_BLOCK;
    wpMarkProgress();
    if (!(table ? wpLineStep(&p, 0) : wpNodeStep(&p, 0))) break;
  }
  p->ln_kind |= LK_BLOCK;
}

void wpMarkUnflagRange(WpLineNode* first, WpLineNode* last) {
  for (WpLineNode* p = first; p && !(p->ln_kind & LK_HEAD); p = p->ln_next) {
    p->ln_kind &= static_cast<uint16_t>(~LK_BLOCK);
    wpMarkProgress();
    if (p == last) break;
  }
}

void wpMarkSwapEnds() {
  WpLineNode* l = wpSel.sl_start;
  wpSel.sl_start = wpSel.sl_end;
  wpSel.sl_end = l;
  const int16_t c = wpSel.sl_startCol;
  wpSel.sl_startCol = wpSel.sl_endCol;
  wpSel.sl_endCol = c;
  uint8_t* p = wpSel.sl_startPos;
  wpSel.sl_startPos = wpSel.sl_endPos;
  wpSel.sl_endPos = p;
  wpSelAtEnd = static_cast<int16_t>(!wpSelAtEnd);
}

void wpMarkButtonBar() {
  if (silent()) return;
  int index = 255;
  if (wpSelKind >= 1 && wpSelKind <= 3)
    index = (wpSelKind - 1) * 4 + (wpSel.sl_kindFixed ? 2 : 0) + (wpSel.sl_fromBuffer ? 1 : 0);
  if (index != 255 && !kMarkBars[index].bar) index = 255;
  if (index != 255 && index == wpMarkBarIndex && mkBar) {
    mbtnBarRedraw();
    return;
  }
  mkBarDrop();
  if (index == 255) return;
  const int row = ScreenLayout[LAY_MSG_ROW];
  const int attr = scrColorRoles[ROLE_STANDARD];
  scrFillRow(row, attr);
  scrFillRow(ScreenLayout[LAY_PROMPT_ROW], attr);
  mkBar = mbtnBarNewMsg(kMarkBars[index].bar, kMarkBars[index].second, row, attr, nullptr);
  if (mkBar && mbtnBarPush(mkBar)) wpMarkBarIndex = static_cast<int16_t>(index);
  else mkBarDrop();
}

void wpMarkProgress() {
  if (!mkRunning || silent() || mkShown || !timerExpired(&mkTimer, 200)) return;
  wpStatusMsg(msgGetText(WP_MSG_MARK_BUSY, nullptr));
  mkShown = 1;
}

void wpPassBlanksInLine() {
  while (wpAtBlank() && !wpIsLineEnd(*cur().cu_pos))
    if (!wpCursorNextChar()) break;
}

void wpPassHiddenCodes() {
  while (wpAtHiddenCode())
    if (!wpCharRight(0)) break;
}

void wpBackOver(int (*pred)(), int sameLine) {
  for (;;) {
    const WpCursor was = cur();
    if (!wpCharLeft(0)) return;
    if ((sameLine && cur().cu_line != was.cu_line) || !pred()) {
      cur() = was;
      return;
    }
  }
}

void wpBackIntoCell(int table, int col) {
  WpCursor& cu = cur();
  for (;;) {
    if (wpTblNumber(cu.cu_line) == table && (!table || wpTblColNum(cu.cu_line) == col)) return;
    if (!wpCharLeft(0)) return;
  }
}

int wpAtHiddenCode() {
  const uint8_t* p = cur().cu_pos;
  switch (*p) {
    case TK_HIDE_ON: case TK_HIDE_OFF: case TK_IDX_END: return 1;
    case TK_CODE: return p[1] == C1_TOC_ON || p[1] == C1_TOC_OFF;
    case TK_MARK: return p[2] == MK_INDEX || p[2] == MK_HIDREF;
    default: return 0;
  }
}

// ---- the run ----------------------------------------------------------------------------------------------

int wpMarkByKeys() {
  WpCursor& cu = cur();
  if (!wpCtx.cx_doc || !cu.cu_line) {
    superReplyCancel = 1;
    return 0;
  }
  scrCursorPush(2);
  const WpCursor entry = cu;
  WpCursor restart = cu;
  const int16_t keepCol = wpTblKeepCol;
  wpTblKeepCol = 1;
  const uint16_t state = wpCtx.cx_state;
  wpCtx.cx_state |= WP_ST_HOLD;
  wpSel.sl_unitKey = 0;
  wpMarkClip = 0;
  mkRunning = 1;
  mkShown = 0;
  mkTimer = timerNow();
  wpWinSync();
  wpMarkButtonBar();
  wpMarkAnchor(1);
  const int voice = voiceStateCall(5, 0, 1);
  wpMarkStartTable = static_cast<int16_t>(wpTblNumber(cu.cu_line));
  wpMarkStartCol = static_cast<int16_t>(wpMarkStartTable ? wpTblColNum(cu.cu_line) : 0);
  if (!silent()) {
    scrFillRow(ScreenLayout[LAY_MSG_ROW], scrColorRoles[ROLE_STANDARD]);
    wpStatusPosition();
    mkRepaint();
  }
  auto letter = [](int message, int at) {
    const char* t = msgGetText(message, nullptr);
    const int c = t && static_cast<int>(std::strlen(t)) > at ? static_cast<unsigned char>(t[at]) : 0;
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
  };
  const int bufLetter = letter(WP_MSG_BUFFER_LETTER, 0);
  const int restLetter = letter(WP_MSG_MARK_LETTERS, 0);
  const int pageLetter = letter(WP_MSG_MARK_LETTERS, 1);
  const int clipLetter = letter(WP_MSG_CLIP_LETTER, 0);
  auto lower = [](int k) { return k >= 'A' && k <= 'Z' ? k + 32 : k; };

  int held = 0;       // the mouse button is down
  int result = 0;     // 1 confirmed or unit taken
  int cancelled = 0;
  for (;;) {
    if (wpCtx.cx_abort) break;
    int key = keyGet();
    keyCurrent = key;
    if (key != K_ENTER && key != K_ESC && key != K_F10) wpSel.sl_unitKey = 0;
    wpMarkClip = static_cast<int16_t>(clipLetter && lower(key) == clipLetter);
    if (wpSel.sl_fromBuffer && bufLetter && (lower(key) == bufLetter || wpMarkClip)) {
      mkUnflagBlock();
      wpSel.sl_end = nullptr;
      wpSel.sl_startCol = wpSel.sl_endCol = 0;
      wpSel.sl_startPos = wpSel.sl_endPos = nullptr;
      wpSel.sl_start = nullptr;
      wpPosRestore(&entry);
      if (!silent() && !wpSel.sl_noRepaint) wpCoreUp.redisplay(0, 0);
      result = 1;
      break;
    }
    WpLineNode* const fromLine = cu.cu_line;
    const WpCursor before = cu;
    int back = 1, moved = 0;
    mkShown = 0;
    mkTimer = timerNow();
    if (key < 256 && restLetter && lower(key) == restLetter) key = WP_KEY_REST;
    else if (key < 256 && pageLetter && key == pageLetter) key = WP_KEY_PAGE;
    switch (key) {
      case K_F2:
        mkUnflagBlock();
        restart = cu;
        wpMarkAnchor(1);
        mkRepaint();
        continue;
      case K_F3:
        mkUnflagBlock();
        wpPosRestore(&restart);
        wpWinSync();
        wpMarkAnchor(1);
        mkRepaint();
        continue;
      case K_F4: {
        if (wpSel.sl_kindFixed) {
          mkBeep();
          continue;
        }
        wpSelKind = wpSelKind == WP_SEL_COLUMN ? WP_SEL_CHAR : WP_SEL_COLUMN;
        if (wpSelKind == WP_SEL_COLUMN && wpSel.sl_start && !(wpSel.sl_start->ln_kind & LK_TABLE)) {
          for (WpLineNode* l = wpSel.sl_start;;) {
            if (l->ln_kind & LK_TABLE) {
              wpSelKind = WP_SEL_CHAR;
              scrFillRow(ScreenLayout[LAY_PROMPT_ROW], scrColorRoles[ROLE_STANDARD]);
              msgError(WP_MSG_COLUMN_TABLES);
              break;
            }
            if (l == wpSel.sl_end || !wpNodeStep(&l, 0)) break;
          }
        }
        mkRepaint();
        wpMarkButtonBar();
        continue;
      }
      case K_F5: case K_F6: case K_F7: case K_F8: case K_F9: case WP_KEY_REST:
        if (mkUnit(key)) {
          result = 1;
          break;
        }
        continue;
      case WP_KEY_PAGE: {
        WpLineNode* top = cu.cu_line;
        WpLineNode* bottom = cu.cu_line;
        {
          WpMaskScope masks;
          wpHideKinds = static_cast<uint16_t>(wpHideKinds & ~LK_PAGE_ANY);
          while (!(top->ln_kind & LK_PAGE_ANY) && wpLineStep(&top, 1)) {
          }
          while (wpLineStep(&bottom, 0) && !(bottom->ln_kind & LK_PAGE_ANY)) {
          }
        }
        // A page whose first or last line lies in a table is not taken.
        WpLineNode* first = top;
        if (first->ln_kind & LK_PAGE_ANY) wpLineStep(&first, 0);
        WpLineNode* last = bottom;
        if (last->ln_kind & LK_PAGE_ANY) wpLineStep(&last, 1);
        if ((first->ln_kind & LK_TABLE) || (last->ln_kind & LK_TABLE)) {
          mkBeep();
          continue;
        }
        if (mkUnit(key)) {
          result = 1;
          break;
        }
        continue;
      }
      case K_F10: case K_ENTER:
        if (!wpSel.sl_noFlag) mkUnflagBlock();
        wpPosRestore(&entry);
        wpWinSync();
        mkRepaint();
        wpSel.sl_fromBuffer = wpSel.sl_silent = wpSel.sl_noRepaint = 0;
        mkRowsClear();
        result = 1;
        break;
      case K_ESC:
        cancelled = 1;
        break;
      case K_HOME: case K_END:
        moved = wpWindowEdge(key == K_HOME);
        back = key == K_HOME;
        break;
      case K_UP: case K_DOWN:
        if (!mkLineStep(key == K_DOWN)) continue;
        moved = 1;
        back = key == K_UP;
        break;
      case K_PGUP: case K_PGDN:
        moved = key == K_PGUP ? wpPageUp(!silent()) : wpPageDown(!silent());
        back = key == K_PGUP;
        break;
      case K_LEFT: case K_RIGHT:
        moved = key == K_LEFT ? wpCharLeft(0) : wpCharRight(0);
        back = key == K_LEFT;
        break;
      case K_SENT_START: case K_SENT_END:
        moved = key == K_SENT_START ? wpSentenceLeft() : wpSentenceRight();
        back = key == K_SENT_START;
        break;
      case K_LINE_START: case K_LINE_END:
        if (key == K_LINE_START) wpCursorLineStart();
        else wpCursorLineEnd();
        moved = 1;
        back = key == K_LINE_START;
        break;
      case K_DOC_END: case K_DOC_START:
        moved = key == K_DOC_END ? wpCursorDocEnd(0) : wpDocStartKey(0);
        back = key == K_DOC_START;
        break;
      case K_PARA_END: case K_PARA_START:
        moved = key == K_PARA_END ? wpParaEnd() : wpParaStart();
        back = key == K_PARA_START;
        break;
      case K_WORD_LEFT: case K_WORD_RIGHT:
        moved = key == K_WORD_LEFT ? wpWordLeft() : wpWordRight();
        back = key == K_WORD_LEFT;
        break;
      case M_PRESS: {
        const int row = keyEvent.row, col = keyEvent.col;
        const WpWinRec& w = wpCtx.cx_winCopy;
        if (row >= ScreenLayout[LAY_MSG_ROW] || row < w.wr_top || row > w.wr_bottom) continue;
        mkToCell(row, col < w.wr_left ? w.wr_left : col > w.wr_right ? w.wr_right : col);
        mkUnflagBlock();
        restart = cu;
        wpMarkAnchor(1);
        held = 1;
        mkRepaint();
        continue;
      }
      case M_RELEASE:
        held = 0;
        continue;
      case M_HELD: {
        if (!held) continue;
        const WpWinRec& w = wpCtx.cx_winCopy;
        if (keyEvent.row > w.wr_bottom) {
          moved = wpPageDown(!silent());
          back = 0;
        } else if (keyEvent.row < w.wr_top) {
          moved = wpPageUp(!silent());
        } else {
          continue;
        }
        break;
      }
      case M_MOVED: {
        const WpWinRec& w = wpCtx.cx_winCopy;
        const int row = keyEvent.row, col = keyEvent.col;
        if (!held || row < w.wr_top || row > w.wr_bottom || col < w.wr_left || col > w.wr_right) continue;
        back = row < cu.cu_row;
        mkToCell(row, col);
        moved = 1;
        break;
      }
      default:
        if (key >= 0xF200 && key <= 0xF2FF) mkRepaint();
        else mkBeep();
        continue;
    }
    if (result || cancelled) break;
    if (!moved && cu.cu_line == before.cu_line && cu.cu_pos == before.cu_pos) continue;
    // After the move.
    if (wpCtx.cx_abort) break;
    if (wpMarkStartTable &&
        (wpTblNumber(cu.cu_line) != wpMarkStartTable || wpTblColNum(cu.cu_line) != wpMarkStartCol)) {
      // The start lies in a table: the block stays in its cell column.
      mkBeep();
      wpPosRestore(&before);
      wpWinSync();
      continue;
    }
    if (!wpMarkStartTable && (cu.cu_line->ln_kind & LK_TABLE) && !(fromLine->ln_kind & LK_TABLE)) {
      // Into a table from outside: the block takes the whole table and the
      // cursor goes past it in the move's direction (to the next line's
      // start going forward, to the end of the line before going back).
      const int table = wpTblNumber(cu.cu_line);
      WpLineNode* out = cu.cu_line;
      while (wpNodeStep(&out, back) && wpTblNumber(out) == table) {
      }
      if (wpTblNumber(out) != table) {
        cu.cu_line = out;
        wpPosRecount();
        if (back) wpCursorLineEnd();
      }
    }
    if (key != K_UP && key != K_DOWN) wpWinSync();
    mkFollow(fromLine, back);
    wpWinSync();
    mkRepaint();
    if (!silent()) {
      wpStatusPosition();
      if (mkShown) wpShowModes();
    }
  }
  if (cancelled) {
    mkUnflagBlock();
    wpSel.sl_end = nullptr;
    wpSel.sl_startCol = wpSel.sl_endCol = 0;
    wpSel.sl_startPos = nullptr;
    wpPosRestore(&entry);
    wpWinSync();
    mkRepaint();
    mkRowsClear();
    wpSel.sl_start = nullptr;
    wpSel.sl_fromBuffer = wpSel.sl_silent = wpSel.sl_noRepaint = 0;
    superReplyCancel = 1;
  }
  // The end of every run.
  mkBarDrop();
  if (wpCtx.cx_abort && !cancelled) {
    mkUnflagBlock();
    wpSel.sl_end = nullptr;
    wpSel.sl_startCol = wpSel.sl_endCol = 0;
    wpSel.sl_startPos = wpSel.sl_endPos = nullptr;
    wpPosRestore(&entry);
    wpWinSync();
    mkRepaint();
    mkRowsClear();
    wpSel.sl_start = nullptr;
    wpSel.sl_fromBuffer = 0;
    superReplyCancel = 1;
    result = 0;
  }
  if (mkShown) wpShowModes();
  mkRunning = 0;
  wpSel.sl_noRepaint = wpSel.sl_silent = wpSel.sl_noFlag = 0;
  wpTblKeepCol = keepCol;
  wpCtx.cx_state = state;
  scrCursorPop();
  if (voice) voiceStateReturn();
  return result && !cancelled;
}
