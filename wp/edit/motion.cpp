// Cursor motion commands. The character moves are the base of the others:
// they step over one shown code and, at a line's start or end, go on to the
// neighbouring line in the cursor's vertical order (columns of a table are
// followed from the bottom of one to the top of the next). A line waiting for
// its re-flow is re-flowed before the cursor leaves it. The marker-passed
// flags that find and the block commands watch are kept true to what the
// move crossed, not to what the line loads on the way decoded.
#include "wp/edit/motion.h"
#include "wp/edit/gotocmd.h"

#include "platform/event.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/key.h"
#include "widgets/textedit.h"
#include "wp/model/ctx.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/model/model.h"
#include "wp/edit/status.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"

// Set while the sentence-end check moves ahead and puts the cursor back:
// nothing is re-flowed or repainted then, so the saved cursor stays valid.
static int wpLookingAhead;

// Whether the cursor left the place saved in was.
static int wpMovedSince(const WpCursor& was) {
  const WpCursor& cu = cur();
  return cu.cu_line != was.cu_line || cu.cu_pos != was.cu_pos;
}

// ---- the marker-passed flags --------------------------------------------------------

namespace {
// Keeps both flags across the line loads of a move; the move then sets what
// it really crossed.
struct WpPassedKeep {
  int16_t fwd = wpMarkPassedFwd, back = wpMarkPassedBack;
  void restore() const {
    wpMarkPassedFwd = fwd;
    wpMarkPassedBack = back;
  }
};
}  // namespace

// 1 when the watched cursor marker stands on line before stop (anywhere on
// the line with a null stop).
static int wpWatchedMarkerBefore(const WpLineNode* line, const uint8_t* stop) {
  const int slot = wpCtx.cx_findMarker;
  if (!slot || !(line->ln_kind & LK_MARKER)) return 0;
  for (const WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
      const uint8_t* p = c->ck_text + i;
      if (p == stop) return 0;
      if (p[0] == TK_CODE && i + 3 < c->ck_len && p[1] == C1_MARKER && p[2] == slot) return 1;
    }
  return 0;
}

// Re-flows the cursor's paragraph when its line is flagged, the flags kept.
static int wpReformatFlagged(int repaint) {
  if (wpLookingAhead || !(cur().cu_line->ln_flags & LN_REFORMAT)) return 0;
  const WpPassedKeep keep;
  wpCoreUp.reformatAtCursor(repaint);
  keep.restore();
  return 1;
}

// ---- one character left and right -----------------------------------------------------

// From a line start onto the line before in the cursor's vertical order:
// 1 when the cursor went to another line; *shifted when the window moved sideways.
static int wpLeftAcrossLineStart(int* shifted) {
  WpCursor& cu = cur();
  WpLineNode* const from = cu.cu_line;
  const int table = (from->ln_kind & LK_TABLE) != 0;
  const int firstBand = table && wpTblRowEdge(from, 0x1);
  WpLineNode* n = from;
  if (firstBand && wpTblColNum(from) >= 2 && wpTblPrevCol(&n)) {
    // The top of a column: on to the bottom of the column before.
    cu.cu_line = n;
    cu.cu_tblCol = static_cast<int16_t>(wpTblColNum(n));
    wpCursorLineStart();
    *shifted |= wpWinHScroll();
    wpCursorTblBottom();
  } else if (!table || firstBand) {
    wpCursorUp();
    n = cu.cu_line;
    if (n != from && (n->ln_kind & LK_TABLE) && wpTblLastCol(&n)) {
      // Into a table from below: the end of its last column.
      cu.cu_line = n;
      cu.cu_tblCol = static_cast<int16_t>(wpTblColNum(n));
      wpCursorLineStart();
      *shifted |= wpWinHScroll();
      wpCursorTblBottom();
    }
  } else {
    wpCursorUp();
  }
  return cu.cu_line != from;
}

int wpCharLeft(int repaint) {
  WpCursor& cu = cur();
  const WpPassedKeep entry;
  // Going back over a tab walks the line again forward: no forward pass.
  auto done = [&](int moved) {
    wpMarkPassedFwd = entry.fwd;
    return moved;
  };
  if (wpCursorPrevChar()) return done(1);
  if (wpWatchedMarkerBefore(cu.cu_line, cu.cu_pos)) wpMarkPassedBack = 1;
  if (wpReformatFlagged(repaint) && wpCursorPrevChar()) return done(1);
  const WpPassedKeep crossing;
  int shifted = 0;
  const int moved = wpLeftAcrossLineStart(&shifted);
  if (moved) {
    wpCursorLineStart();
    wpCursorLineEnd();
  }
  crossing.restore();
  if (repaint && shifted) wpWinSyncRepaint();
  return done(moved);
}

void wpCursorTableEdge(int down, int table) {
  WpCursor& cu = cur();
  for (;;) {
    const WpLineNode* was = cu.cu_line;
    if (down) wpCursorDown();
    else wpCursorUp();
    if (cu.cu_line == was) return;
    if (wpTblNumber(cu.cu_line) != table) {
      if (down) wpCursorUp();
      else wpCursorDown();
      return;
    }
  }
}

// From a line end onto the next line in the cursor's vertical order.
static int wpRightAcrossLineEnd(int* shifted) {
  WpCursor& cu = cur();
  WpLineNode* const from = cu.cu_line;
  WpLineNode* n = from;
  if ((from->ln_kind & LK_TABLE) && wpTblAtEnd(from) && wpTblNextCol(&n)) {
    // The bottom of a column: up to the top of the next one.
    const int table = wpTblNumber(from);
    const int col = wpTblColNum(n);
    cu.cu_line = n;
    wpCursorLineStart();
    *shifted |= wpWinHScroll();
    cu.cu_tblCol = static_cast<int16_t>(col);
    wpCursorTableEdge(0, table);
    n = cu.cu_line;
    if (wpTblColNum(n) != col && wpTblGotoCol(&n, col)) {
      cu.cu_line = n;
      cu.cu_tblCol = static_cast<int16_t>(col);
      wpCursorLineStart();
    }
    return 1;
  }
  const int table = wpTblNumber(from);
  wpCursorDown();
  n = cu.cu_line;
  if (n != from && (n->ln_kind & LK_TABLE) && wpTblNumber(n) != table && wpTblFirstCol(&n)) {
    // Into a table from above: its first column.
    cu.cu_line = n;
    cu.cu_tblCol = 1;
    wpCursorLineStart();
  }
  return cu.cu_line != from;
}

int wpCharRight(int repaint) {
  WpCursor& cu = cur();
  const int code = *cu.cu_pos;
  if (code == TK_EOD) return 0;
  if (code != 0 && code != TK_EOL) return wpCursorNextChar();
  if (wpWatchedMarkerBefore(cu.cu_line, nullptr)) wpMarkPassedFwd = 1;
  if (wpReformatFlagged(repaint) && !wpIsLineEnd(*cu.cu_pos)) {
    // The re-flow pulled text up behind the cursor: it stands on what
    // followed the line end, a blank between the words is passed.
    if (*cu.cu_pos == TK_BLANK) wpCursorNextChar();
    return 1;
  }
  if (*cu.cu_pos == TK_EOD) return 0;
  const WpPassedKeep crossing;
  int shifted = 0;
  const int moved = wpRightAcrossLineEnd(&shifted);
  crossing.restore();
  // What the new line holds before the cursor was crossed going forward.
  if (moved && wpWatchedMarkerBefore(cu.cu_line, cu.cu_pos)) wpMarkPassedFwd = 1;
  if (repaint && shifted) wpWinSyncRepaint();
  return moved;
}

int wpCharLeftShow() { return wpCharLeft(1); }
int wpCharRightShow() { return wpCharRight(1); }

// ---- character classes of the word and sentence moves -------------------------------------

// An aligned-tab mark: a position mark whose kind byte says so.
static int wpIsAlignedTab(const uint8_t* p) {
  return p[0] == TK_MARK && p[1] >= 5 && p[2] == MK_POSITION && p[7] == 249;
}

int wpAtBlank() {
  const uint8_t* p = cur().cu_pos;
  switch (*p) {
    case 0: case ' ': case TK_TAB: case TK_INDENTTAB: case TK_BLANK: case TK_JUSTBLANK: case TK_EOL: case TK_EOD:
      return 1;
    default: return wpIsAlignedTab(p);
  }
}

int wpAtWordBreak() {
  const uint8_t* p = cur().cu_pos;
  const int c = *p;
  if (c == 0 || c == ' ') return 1;
  if (c < TK_FIRST || c == TK_HYPHEN || c == TK_SOFTHYPHEN) return 0;
  if (c == TK_CODE) return p[1] != C1_LITERAL;
  if (c == TK_MARK) return p[2] != MK_LITERAL;
  return 1;
}

int wpIsInvisibleCode() {
  const uint8_t* p = cur().cu_pos;
  switch (*p) {
    case TK_TAB: case TK_INDENTTAB: case TK_HIDE_ON: case TK_HIDE_OFF: case TK_IDX_END: return 1;
    case TK_CODE: return p[1] == C1_TOC_ON || p[1] == C1_TOC_OFF;
    case TK_MARK: return p[2] == MK_NOTE || p[2] == MK_INDEX || p[2] == MK_HIDREF || wpIsAlignedTab(p);
    default: return 0;
  }
}

int wpAtParaEnd() {
  const WpCursor& cu = cur();
  return (cu.cu_line->ln_flags & LN_PARA_END) && wpIsLineEnd(*cu.cu_pos);
}

// One character; a look-ahead repaints nothing.
static int wpStep(int back) {
  const int repaint = !wpLookingAhead;
  return back ? wpCharLeft(repaint) : wpCharRight(repaint);
}

void wpSkipBlanks(int back) {
  while (wpAtBlank() && !wpAtParaEnd())
    if (!wpStep(back)) return;
}

int wpSkipInvisible(int back) {
  int moves = 0;
  while (wpIsInvisibleCode() && wpStep(back)) ++moves;
  return moves;
}

// Whether the text before the cursor on its line ends in a 247, passing
// tokens other than literal characters.
static int wpSoftEndBefore(int passTokens) {
  const WpCursor& cu = cur();
  int last = 0;
  for (const WpTextChunk* c = cu.cu_line->ln_text; c; c = c->ck_next)
    for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
      const uint8_t* p = c->ck_text + i;
      if (p == cu.cu_pos) return last == TK_SOFT_END;
      const int literal = p[0] == TK_CODE && i + 1 < c->ck_len && p[1] == C1_LITERAL;
      if (!passTokens || p[0] < TK_FIRST || p[0] == TK_SOFT_END || literal) last = literal ? 'x' : p[0];
    }
  return 0;
}

int wpAtSoftEndJoin() {
  const WpCursor& cu = cur();
  if (*cu.cu_pos != TK_EOL || (cu.cu_line->ln_flags & LN_PARA_END) || !wpSoftEndBefore(0)) return 0;
  return wpCharRight(0);
}

static int wpOnChar(int c) { return *cur().cu_pos == c; }

int wpAtSentenceEnd() {
  if (wpAtParaEnd()) return 1;
  if (!wpOnChar('.') && !wpOnChar('?') && !wpOnChar('!')) return 0;
  const WpCursor saved = cur();
  const WpPassedKeep flags;
  const int16_t scrollReq = wpCtx.cx_scrollReq;
  ++wpLookingAhead;
  int end = 0;
  if (wpCharRight(0)) {
    wpSkipInvisible(0);
    if (wpOnChar('"')) wpCharRight(0);
    wpAtSoftEndJoin();
    end = wpAtBlank();
  }
  --wpLookingAhead;
  cur() = saved;
  flags.restore();
  wpCtx.cx_scrollReq = scrollReq;
  return end;
}

// ---- words, sentences, paragraphs ---------------------------------------------------------

int wpWordLeft() {
  WpCursor& cu = cur();
  const WpCursor was = cu;
  wpCharLeftShow();
  wpSkipBlanks(1);
  if (wpAtParaEnd()) return wpMovedSince(was);
  for (;;) {
    while (!wpAtBlank())
      if (!wpCharLeftShow()) return wpMovedSince(was);
    if (!wpIsLineEnd(*cu.cu_pos) || (cu.cu_line->ln_flags & LN_PARA_END)) break;
    // A soft line end: the word goes on across it only when the reformatter
    // broke it there (247) or the line holds a hyphen.
    const int broken = wpSoftEndBefore(1) || (cu.cu_line->ln_flags & LN_HAS_SOFTHYPHEN);
    if (!wpCharLeftShow()) break;
    if (!broken) {
      wpCharRightShow();
      break;
    }
  }
  if (wpAtBlank()) wpCharRightShow();
  return wpMovedSince(was);
}

int wpWordRight() {
  WpCursor& cu = cur();
  const WpCursor was = cu;
  if (wpAtParaEnd()) {
    wpCharRightShow();
  } else {
    for (;;) {
      while (!wpAtBlank())
        if (!wpCharRightShow()) break;
      if (*cu.cu_pos != TK_EOL || (cu.cu_line->ln_flags & LN_PARA_END)) break;
      if (!wpSoftEndBefore(1) && !(cu.cu_line->ln_flags & LN_HAS_SOFTHYPHEN)) break;
      if (!wpCharRightShow()) break;  // the word goes on in the next line
    }
  }
  wpSkipBlanks(0);
  return wpMovedSince(was);
}

// Past what may close a sentence after its end character: codes without
// width and a double quote.
static void wpPastCloser() {
  wpSkipInvisible(0);
  if (wpOnChar('"')) wpCharRightShow();
  wpSkipInvisible(0);
}

int wpSentenceLeft() {
  const WpCursor was = cur();
  wpCharLeftShow();
  wpSkipBlanks(1);
  if (wpAtParaEnd()) return wpMovedSince(was);
  wpSkipInvisible(1);
  if (!wpAtParaEnd()) {
    if (wpOnChar('"')) {
      wpCharLeftShow();
      wpSkipInvisible(1);
    }
    if (wpAtSentenceEnd()) wpCharLeftShow();
  }
  int atEnd = 0;
  for (;;) {
    if (wpAtSentenceEnd()) {
      atEnd = 1;
      break;
    }
    if (!wpCharLeftShow()) break;
  }
  if (atEnd) {
    const int paraEnd = wpAtParaEnd();
    wpCharRightShow();
    if (!paraEnd) wpPastCloser();
  }
  wpSkipBlanks(0);
  return wpMovedSince(was);
}

int wpSentenceRight() {
  if (wpOnChar(TK_EOD)) return 0;
  const WpCursor was = cur();
  if (wpAtParaEnd()) {
    wpCharRightShow();
  } else {
    wpSkipBlanks(1);
    if (wpAtParaEnd()) wpCharRightShow();
    if (wpOnChar('"')) wpCharRightShow();
    while (!wpAtSentenceEnd())
      if (!wpCharRightShow()) break;
    if (!wpAtParaEnd()) wpCharRightShow();
    wpPastCloser();
  }
  wpSkipBlanks(0);
  return wpMovedSince(was);
}

int wpParaStart() {
  const WpCursor was = cur();
  wpCharLeftShow();
  while (!(cur().cu_line->ln_flags & LN_PARA_FIRST)) {
    wpCursorLineStart();
    if (!wpCharLeftShow()) break;
  }
  wpCursorLineStart();
  return wpMovedSince(was);
}

int wpParaEnd() {
  const WpCursor was = cur();
  for (;;) {
    wpCursorLineEnd();
    if (wpAtParaEnd()) {
      wpCharRightShow();
      return wpMovedSince(was);
    }
    if (!wpCharRightShow()) return wpMovedSince(was);
  }
}

// ---- lines, windows, pages, the document ----------------------------------------------------

// The page column under the cursor's screen column.
static int wpScreenColumn() {
  const WpCursor& cu = cur();
  return cu.cu_screenCol + cu.cu_leftCol - win().wr_left;
}

// Back on the page column col, the screen column kept by the next window sync.
static void wpKeepColumn(int col) {
  wpCursorToColumn(col);
  wpCtx.cx_skipHCheck = 1;
}

int wpLineUpDownKey(int down) {
  const WpCursor was = cur();
  const int col = wpScreenColumn();
  if (down) wpCursorDownReformat(1);
  else wpCursorUpReformat(1);
  wpKeepColumn(col);
  return cur().cu_line != was.cu_line;
}

// One line down (up) with the reformat of a waiting line; 1 when it moved.
static int wpLineStepKey(int down, int repaint) {
  const WpLineNode* line = cur().cu_line;
  if (down) wpCursorDownReformat(repaint);
  else wpCursorUpReformat(repaint);
  return cur().cu_line != line;
}

int wpPageDown(int repaint) {
  WpCursor& cu = cur();
  const WpWinRec& w = win();
  wpReformatFlagged(repaint);
  const int col = wpScreenColumn();
  const WpLineNode* line = cu.cu_line;
  const int row = cu.cu_row;
  while (cu.cu_row < w.wr_bottom)
    if (!wpLineStepKey(1, 0)) break;
  if (cu.cu_row >= w.wr_bottom) {
    if (cu.cu_line == line && cu.cu_row == row && row == w.wr_top) wpLineStepKey(1, 0);
    // The bottom line becomes the top one, and the cursor goes down to its row.
    cu.cu_row = w.wr_top;
    while (cu.cu_row < row)
      if (!wpLineStepKey(1, 0)) break;
    if (cu.cu_row < w.wr_top) cu.cu_row = w.wr_top;
  }
  const int moved = cu.cu_line != line;
  wpKeepColumn(col);
  if (repaint && moved) wpCoreUp.redisplay(1, 0);
  return moved;
}

int wpPageUp(int repaint) {
  WpCursor& cu = cur();
  const WpWinRec& w = win();
  wpReformatFlagged(repaint);
  const int col = wpScreenColumn();
  const WpLineNode* line = cu.cu_line;
  const int row = cu.cu_row;
  while (cu.cu_row > w.wr_top)
    if (!wpLineStepKey(0, 0)) break;
  if (!wpCtx.cx_scrollReq && cu.cu_row < w.wr_top) wpLineStepKey(1, 0);
  wpCtx.cx_scrollReq = 0;
  if (cu.cu_row <= w.wr_top) {
    if (cu.cu_line == line && row == w.wr_bottom) wpLineStepKey(0, 0);
    // The top line becomes the bottom one (as far as the lines above can
    // fill the window), and the cursor goes back up to its row.
    wpCursorSetRow(w.wr_bottom);
    while (cu.cu_row > row)
      if (!wpLineStepKey(0, 0)) break;
    if (cu.cu_row < row && cu.cu_row < w.wr_top) wpLineStepKey(1, 0);
  } else {
    wpLineStepKey(0, 0);
    wpWinSync();
  }
  const int moved = cu.cu_line != line;
  wpKeepColumn(col);
  if (repaint && moved) wpCoreUp.redisplay(1, 0);
  return moved;
}

int wpWindowEdge(int top) {
  WpCursor& cu = cur();
  const WpWinRec& w = win();
  wpReformatFlagged(1);
  const WpCursor was = cu;
  if (top) {
    while (cu.cu_row > w.wr_top)
      if (!wpLineStepKey(0, 0)) break;
    if (cu.cu_row < w.wr_top) wpLineStepKey(1, 0);
  } else {
    while (cu.cu_row < w.wr_bottom)
      if (!wpLineStepKey(1, 0)) break;
    if (cu.cu_row > w.wr_bottom) wpLineStepKey(0, 0);
  }
  wpCursorToColumn(cu.cu_leftCol);
  if (cu.cu_col < cu.cu_leftCol) {
    cu.cu_screenCol = w.wr_left;
    wpCtx.cx_skipHCheck = 1;
  }
  return wpMovedSince(was);
}

int wpDocStartKey(int repaint) {
  wpReformatFlagged(repaint);
  wpCursorDocStart();
  if (repaint) wpCoreUp.redisplay(0, 0);
  return 1;
}

int wpCursorDocEnd(int repaint) {
  WpCursor& cu = cur();
  if (!wpCtx.cx_doc) return 0;
  wpCoreUp.reformatAtCursor(0);
  while (wpCtx.cx_pagePending && !wpCtx.cx_abort && wpCoreUp.paginateOne()) {
  }
  WpLineNode* last = wpCtx.cx_doc->dc_head;
  if (!wpLineStep(&last, 1)) return 0;
  if (cu.cu_lineCount > 0) {
    cu.cu_lineNo = cu.cu_lineCount;
  } else {
    // No count kept: the lines from the cursor on are counted.
    WpLineNode* p = cu.cu_line;
    for (int passed; p != last && (passed = wpLineStepFwd(&p)) != 0;) cu.cu_lineNo += passed;
  }
  cu.cu_line = last;
  wpLineLoad();
  wpPosRecount();
  wpCursorLineEnd();
  wpCursorSetRow(win().wr_bottom);
  if (repaint) wpCoreUp.redisplay(0, 0);
  return 1;
}

void wpCursorToCell(int row, int col) {
  WpCursor& cu = cur();
  wpReformatFlagged(1);
  if (cu.cu_row < row) {
    while (cu.cu_row < row)
      if (!wpLineStepKey(1, 0)) break;
  } else if (row < cu.cu_row) {
    while (row < cu.cu_row)
      if (!wpLineStepKey(0, 0)) break;
    if (cu.cu_row < row) wpLineStepKey(1, 0);
  }
  wpCursorToColumn(col + cu.cu_leftCol - win().wr_left);
  if (!wpInEditLoop) {
    wpWinSyncShow();
    wpStatusPosition();
  }
}

// ---- the mouse and the scroll bars ---------------------------------------------------------

// At the window's left text column on a line end: scrolling right would
// leave the cursor outside the window.
static int wpStuckAtLeft() {
  const WpCursor& cu = cur();
  return cu.cu_screenCol == win().wr_left && wpIsLineEnd(*cu.cu_pos);
}

// The window shifted sideways to leftCol, the cursor kept on its screen
// column as far as its line reaches.
static void wpScrollSideways(int leftCol) {
  WpCursor& cu = cur();
  const int screen = cu.cu_screenCol;
  cu.cu_leftCol = static_cast<int16_t>(leftCol);
  wpCursorToColumn(screen + cu.cu_leftCol - win().wr_left);
  wpWinHScroll();
  wpCoreUp.redisplay(0, 0);
}

// The scroll-bar events of the current window's own bars.
static void wpScrollKey(int key) {
  WpCursor& cu = cur();
  const WpWinRec& w = win();
  const int step = edHScrollStep();
  switch (key) {
    case 0xF220: wpScrollSideways(cu.cu_leftCol - 1 < 0 ? -3 : cu.cu_leftCol - 1); break;
    case 0xF221:
      if (!wpStuckAtLeft()) wpScrollSideways(cu.cu_leftCol < 0 ? 0 : cu.cu_leftCol + 1);
      break;
    case 0xF222:
      while (cu.cu_row > w.wr_top)
        if (!wpLineStepKey(0, 0)) break;
      wpCursorUpReformat(0);
      break;
    case 0xF223:
      while (cu.cu_row < w.wr_bottom)
        if (!wpLineStepKey(1, 0)) break;
      wpCursorDownReformat(0);
      break;
    case 0xF224: wpScrollSideways(cu.cu_leftCol - step < 0 ? -3 : cu.cu_leftCol - step); break;
    case 0xF225:
      if (!wpStuckAtLeft()) wpScrollSideways(cu.cu_leftCol + step < 0 ? 0 : cu.cu_leftCol + step);
      break;
    case 0xF226: wpPageUp(1); break;
    case 0xF227: wpPageDown(1); break;
    case 0xF229: {
      const int position = sbGetTrackPos(static_cast<const GioScrollBar*>(w.wr_hScroll));
      if (!wpStuckAtLeft()) wpScrollSideways(position - 3 < -3 ? -3 : position - 3);
      break;
    }
    default: break;  // the bar's other events only store its position
  }
}

int wpMouseKey(int key) {
  const WpWinRec& w = win();
  if (!wpCtx.cx_doc || !cur().cu_line) return 0;
  if (key == 0xF200) {
    // Only the current window takes clicks: another window's text area lies
    // outside this one's rows and columns.
    const int row = keyEvent.row, col = keyEvent.col;
    if (row < w.wr_top || row > w.wr_bottom || col < w.wr_left || col > w.wr_right) {
      // A click in another window's text makes that window current.
      if (wpCtx.cx_zoomed) return 0;
      for (WpWinRec* o = wpCtx.cx_wins; o; o = o->wr_next) {
        if (o == wpCtx.cx_win || row < o->wr_top || row > o->wr_bottom || col < o->wr_left || col > o->wr_right)
          continue;
        if (!wpGotoWindow(o->wr_number)) return 0;
        wpCoreUp.redisplay(1, 1);
        wpStatusLine();
        wpCursorToCell(row, col);
        return 1;
      }
      return 0;
    }
    wpCursorToCell(row, col);
    return 1;
  }
  if (key < 0xF220 || key > 0xF22F) return 0;
  if (!keyEvent.window || (keyEvent.window != w.wr_hScroll && keyEvent.window != w.wr_vScroll)) return 0;
  wpReformatFlagged(0);
  wpScrollKey(key);
  if (!wpInEditLoop) {
    wpWinSyncShow();
    wpStatusPosition();
  }
  return 1;
}

// ---- the cursor-key router's movement slots ---------------------------------------------------

void wpMoveInstall() {
  wpMove.home = [] { return wpWindowEdge(1); };
  wpMove.end = [] { return wpWindowEdge(0); };
  wpMove.pageUp = [] { return wpPageUp(1); };
  wpMove.pageDown = [] { return wpPageDown(1); };
  wpMove.sentenceStart = wpSentenceLeft;
  wpMove.sentenceEnd = wpSentenceRight;
  wpMove.docEnd = [] { return wpCursorDocEnd(1); };
  wpMove.paraEnd = wpParaEnd;
  wpMove.paraStart = wpParaStart;
  wpMove.wordLeft = wpWordLeft;
  wpMove.wordRight = wpWordRight;
  wpMove.mouse = wpMouseKey;
}
