// Window split, zoom, close and view. Every refusal leaves every window's
// rectangle as it was; a close works the whole hand-over of the closed
// window's area out first and changes nothing when it cannot be completed.
#include "wp/output/wincmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/ui/dispatch.h"
#include "wp/ui/editloop.h"
#include "wp/edit/gotocmd.h"
#include "wp/edit/hidden.h"
#include "wp/ui/ling.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/model/vmove.h"
#include "wp/model/winsync.h"
#include "wp/output/display.h"

namespace {

// Carries out the window commands on shared state in wpCtx: the list cx_wins, the current record
// cx_win and its working copy cx_winCopy. A command reads its arguments from the command stream,
// checks them, changes the copy and lets wcStore write it back; split and close also change other
// records and then repaint everything. wpSplitPick is the interactive side and leaves a position
// as reply text. The preview functions at the end share only the cursor's section with the rest.
// wpWindowCmdsInstall must run before the dispatcher can reach the commands through its tables.
int wcByte() { return cmdCursor ? *cmdCursor++ : 0; }
// A reference to the copy, so a change through it is not seen in the list's record until wcStore
// or wpWinStore runs.
WpWinRec& wcWin() { return wpCtx.cx_winCopy; }
WpCursor& wcCur() { return wpCtx.cx_cur; }

void wcNoteCacheClear() { std::memset(wpNoteCache, 0, sizeof wpNoteCache); }

// The current window's copy stored in its record (not while zoomed).
void wcStore() {
  // While zoomed the copy holds the enlarged area; storing it would destroy the rectangle that
  // wpWinZoom loads back.
  if (!wpCtx.cx_zoomed && wpCtx.cx_win) wpWinStore(wpCtx.cx_win, wcWin());
}

void wcBarsFree(WpWinRec* w) {
  sbFree(static_cast<GioScrollBar*>(w->wr_hScroll));
  sbFree(static_cast<GioScrollBar*>(w->wr_vScroll));
  w->wr_hScroll = w->wr_vScroll = nullptr;
}

// Every window's scroll bars (the copy's are the current record's).
void wcAllBarsFree() {
  GioScrollBar* h = static_cast<GioScrollBar*>(wcWin().wr_hScroll);
  GioScrollBar* v = static_cast<GioScrollBar*>(wcWin().wr_vScroll);
  for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next) {
    // The copy and the current record can point to the same bars. The record's pointers are
    // cleared first, so that a shared bar is freed once, through the copy at the end.
    if (w->wr_hScroll == h) w->wr_hScroll = nullptr;
    if (w->wr_vScroll == v) w->wr_vScroll = nullptr;
    wcBarsFree(w);
  }
  wcBarsFree(&wcWin());
}

void wcRowInside() {
  WpCursor& cu = wcCur();
  const WpWinRec& w = wcWin();
  if (cu.cu_row < w.wr_top || cu.cu_row > w.wr_bottom) wpCursorSetRow(std::clamp<int>(cu.cu_row, w.wr_top, w.wr_bottom));
}

void wcRepaintEverything() {
  if (!wpCtx.cx_zoomed) scrClearRows(ScreenLayout[LAY_FIRST_ROW], ScreenLayout[LAY_LAST_ROW]);
  wpRepaintAll();
}

// The outer rectangle of a window: frame, ruler row and footnote area included.
struct Outer {
  int top, bottom, left, right;
};
Outer wcOuter(const WpWinRec& w) {
  // With wr_top 5, a frame of 1 and one ruler row the outer top is 3. The bottom comes from the
  // note area when there is one, as that lies below the text. Adjoining windows have outer edges
  // that differ by exactly 1.
  return Outer{w.wr_top - w.wr_frame - w.wr_rulerRows, (w.wr_noteTop ? w.wr_noteBottom : w.wr_bottom) + w.wr_frame,
               w.wr_left - w.wr_frame, w.wr_right + w.wr_frame};
}

}  // namespace

// ---- split ----------------------------------------------------------------------------------------

void wpWinSplit() {
  const int kind = wcByte();
  const int pos = static_cast<int16_t>(prmInt());
  WpWinRec& w = wcWin();
  // Kind 2 splits off a note area inside the window, kind 1 puts two windows side by side, and
  // other kinds stack them. The note area is handled before the zoom test, so it can be opened
  // while zoomed; then only the copy changes.
  if (kind == 2) {
    if (w.wr_noteTop) {
      msgError(WP_MSG_NOTE_AREA_TWICE);
      return;
    }
    if (pos <= w.wr_top || pos >= w.wr_bottom) {
      msgError(WP_MSG_SPLIT_PLACE);
      return;
    }
    // In a window of rows 2 to 20, position 12 leaves the text rows 2 to 11 and gives the notes 13
    // to 20. Row 12 itself belongs to neither.
    w.wr_noteTop = static_cast<int16_t>(pos + 1);
    w.wr_noteBottom = w.wr_bottom;
    w.wr_bottom = static_cast<int16_t>(std::max<int>(pos - 1, w.wr_top));
    wcNoteCacheClear();
    wcStore();
    if (wcCur().cu_row > w.wr_bottom) wpCursorSetRow(w.wr_bottom);
    wpRedisplay(1, 1);
    wpStatusLine();
    return;
  }
  if (wpCtx.cx_zoomed) {
    msgError(WP_MSG_SPLIT_ZOOMED);
    return;
  }
  if (wpWinCount >= WP_WINDOWS_MAX) {
    msgError(WP_MSG_WINDOWS_FULL);
    return;
  }
  // Both halves start as copies of the window, and w stays untouched until every check has passed
  // and a record has been obtained.
  WpWinRec old = w;
  WpWinRec made = w;
  made.wr_hScroll = made.wr_vScroll = nullptr;
  // The new window must not share the old one's anchor; it gets its own from wpWinMarkSet further
  // down.
  made.wr_anchor = nullptr;
  if (kind == 1) {
    // For columns 1 to 80 and the minimum of 13, positions 14 to 67 are accepted.
    if (pos < w.wr_left + WP_SPLIT_MIN_COLS || w.wr_right < pos + WP_SPLIT_MIN_COLS) {
      msgError(WP_MSG_SPLIT_PLACE);
      return;
    }
    // At position 40 with a frame of 1, the old window ends at 38 and the new one starts at 41.
    // The frames take columns 39 and 40, so the outer rectangles touch without a gap.
    old.wr_right = static_cast<int16_t>(pos - w.wr_frame - 1);
    made.wr_left = static_cast<int16_t>(pos + w.wr_frame);
  } else {
    if (!(w.wr_top + w.wr_frame + w.wr_rulerRows < pos) || pos + w.wr_frame > w.wr_bottom) {
      msgError(WP_MSG_SPLIT_PLACE);
      return;
    }
    old.wr_bottom = static_cast<int16_t>(pos - w.wr_frame - w.wr_rulerRows - 1);
    // A note area stays with the lower window, which inherited it in the copy; the upper one loses
    // it.
    old.wr_noteTop = old.wr_noteBottom = 0;
    made.wr_top = static_cast<int16_t>(pos + w.wr_frame);
  }
  uint8_t used[WP_WINDOWS_MAX + 1] = {};
  for (WpWinRec* x = wpCtx.cx_wins; x; x = x->wr_next)
    if (x->wr_number >= 1 && x->wr_number <= WP_WINDOWS_MAX) used[x->wr_number] = 1;
  // The lowest free number is used: with 1 and 3 taken, the new window becomes 2. One is always
  // free if the records carry distinct numbers, since the count was checked above.
  int number = 1;
  while (number <= WP_WINDOWS_MAX && used[number]) ++number;
  made.wr_number = static_cast<int16_t>(number);
  WpWinRec* rec = wpWinRecNew();
  // Last point at which the split can still be given up; nothing has been changed or freed so far.
  if (!rec) return;
  wcAllBarsFree();
  // old was copied before the bars were freed and would otherwise put dead pointers back into the
  // record.
  old.wr_hScroll = old.wr_vScroll = nullptr;
  WpWinRec* current = wpCtx.cx_win;
  if (current) wpWinStore(current, old);
  *rec = made;
  rec->wr_next = wpCtx.cx_wins;
  wpCtx.cx_wins = rec;
  ++wpWinCount;
  // The new window first: its anchor at the cursor (the cursor stays on its code).
  wpCtx.cx_win = rec;
  w = made;
  if (kind == 1) wpWinHScroll();
  else wcRowInside();
  wpWinMarkSet();
  wpWinStore(rec, w);
  wcNoteCacheClear();
  wpPaintFrame(1);
  // Stored a second time so that whatever painting the frame changed in the copy is not lost when
  // the old window is loaded over it.
  wpWinStore(rec, w);
  // Then the old window is current again.
  wpCtx.cx_win = current;
  w = current ? *current : old;
  if (kind == 1) wpWinHScroll();
  wcRowInside();
  wcStore();
  wcRepaintEverything();
}

// ---- the position picker (requests 0 to 2) -------------------------------------------------------

namespace {

enum {
  SP_LEFT = 331, SP_RIGHT = 333, SP_UP = 328, SP_DOWN = 336, SP_BACKTAB = 271, SP_TAB = 745, SP_HOME = 327,
  SP_END = 335, SP_PGUP = 329, SP_PGDN = 337, SP_CTRL_LEFT = 371, SP_CTRL_RIGHT = 372, SP_CLICK = 0xF200,
};

// Nonzero when the position is a column, zero when it is a row. Set by wpSplitPick and read by
// spShow and spKeys together with spPos.
int spColumns;
int spPos;

void spShow() {
  char text[16];
  std::snprintf(text, sizeof text, "%-4d", spPos);
  const int row = ScreenLayout[LAY_PROMPT_ROW];
  scrFillRow(row, scrColorRoles[ROLE_STANDARD]);
  scrPutString(text, scrColorRoles[ROLE_STANDARD], row, 1);
  // The screen cursor itself marks the place: at the chosen column in the text cursor's row, or at
  // the chosen row on the window's left edge.
  const WpWinRec& w = wcWin();
  if (spColumns) scrCursorSet(wcCur().cu_row, spPos);
  else scrCursorSet(spPos, w.wr_left);
}

// The picker's keys: 1 accepted, 0 cancelled.
int spKeys() {
  const WpWinRec& w = wcWin();
  for (;;) {
    spShow();
    const int key = keyGet();
    keyCurrent = key;
    if (key == WP_KEY_ENTER || key == WP_KEY_F10) return 1;
    if (key == WP_KEY_ESC) return 0;
    int to = spPos;
    if (spColumns) {
      switch (key) {
        case SP_BACKTAB: to = std::max<int>(w.wr_left, spPos - 10); break;
        case SP_LEFT: to = spPos - 1; break;
        case SP_RIGHT: to = spPos + 1; break;
        case SP_TAB: to = std::min<int>(w.wr_right, spPos + 10); break;
        case SP_HOME: case SP_END: case SP_CTRL_LEFT: to = w.wr_left; break;
        case SP_CTRL_RIGHT: to = w.wr_right; break;
        case SP_CLICK: to = keyEvent.col; break;
        // continue belongs to the outer loop, so an unknown key leaves the position alone and the
        // next key is awaited.
        default: noiseError(); continue;
      }
      // Arrow keys and clicks may lead outside the window and are brought back here: a click in
      // column 90 of a window ending at 78 gives 78.
      to = std::clamp<int>(to, w.wr_left, w.wr_right);
    } else {
      switch (key) {
        case SP_HOME: case SP_PGUP: to = w.wr_top; break;
        case SP_UP: to = spPos - 1; break;
        case SP_DOWN: to = spPos + 1; break;
        case SP_END: case SP_PGDN: to = w.wr_bottom; break;
        case SP_CLICK: to = keyEvent.row; break;
        default: noiseError(); continue;
      }
      to = std::clamp<int>(to, w.wr_top, w.wr_bottom);
    }
    spPos = to;
  }
}

}  // namespace

int wpSplitPick(int type, char* prompt) {
  superReplyCancel = 0;
  superReplyText()[0] = '\0';
  spColumns = type == 1;
  const WpWinRec& w = wcWin();
  // The picker starts at the text cursor, moved inside the window if necessary. It allows every
  // place in the window, so a place near an edge can be accepted here and still be refused by
  // wpWinSplit.
  spPos = spColumns ? std::clamp<int>(wcCur().cu_screenCol, w.wr_left, w.wr_right)
                    : std::clamp<int>(wcCur().cu_row, w.wr_top, w.wr_bottom);
  scrCursorPush(1);
  char bar[300];
  std::snprintf(bar, sizeof bar, msgGetText(WP_MSG_SPLIT_BAR, nullptr), prompt ? prompt : "");
  const int row = ScreenLayout[LAY_MSG_ROW];
  scrFillRow(row, scrColorRoles[ROLE_STANDARD]);
  BtnRow* b = mbtnBarNew(bar, 0, row, scrColorRoles[ROLE_STANDARD], nullptr);
  // The button bar is optional: if it cannot be made or pushed, the keys work without it.
  if (b && !mbtnBarPush(b)) {
    mbtnBarFree(b);
    b = nullptr;
  }
  const int ok = spKeys();
  if (b) {
    mbtnBarPop();
    mbtnBarFree(b);
  }
  scrFillRow(row, scrColorRoles[ROLE_STANDARD]);
  scrFillRow(ScreenLayout[LAY_PROMPT_ROW], scrColorRoles[ROLE_STANDARD]);
  scrCursorPop();
  if (ok) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", spPos);
    superReplySet(text);
  } else {
    superReplyCancel = 1;
  }
  wpWinSync();
  // The result is 6 whether accepted or cancelled; the two cases differ in superReplyCancel and
  // the reply text.
  return 6;
}

// ---- zoom -----------------------------------------------------------------------------------------

void wpWinZoom() {
  if (wpCtx.cx_zoomed) {
    wpReformatAtCursor(0);
    superRepaint = 1;
    wpCtx.cx_zoomed = 0;
    // The tiled rectangle comes back from the stored record, but the bars in use belong to the
    // zoomed copy. They are carried over so that wcAllBarsFree can release them before sbPop.
    WpWinRec bars = wcWin();
    if (wpCtx.cx_win) wcWin() = *wpCtx.cx_win;
    wcWin().wr_hScroll = bars.wr_hScroll;
    wcWin().wr_vScroll = bars.wr_vScroll;
    wcAllBarsFree();
    sbPop();
    wpCursorSetRow(wcWin().wr_top);
    wpCursorLineStart();
    wpWinSync();
    wcRepaintEverything();
    return;
  }
  if (wpWinCount <= 1) return;
  // Must come before cx_zoomed is set, because wcStore does nothing while zoomed and the current
  // layout would be lost.
  wcStore();
  sbPush();
  wpReformatAtCursor(0);
  wpCtx.cx_zoomed = 1;
  wpWinZoomArea(&wcWin());
  wcBarsFree(&wcWin());
  wpCursorSetRow(wcWin().wr_top);
  wcNoteCacheClear();
  scrClearRows(ScreenLayout[LAY_FIRST_ROW], ScreenLayout[LAY_LAST_ROW]);
  wpWinSync();
  wpRedisplay(1, 1);
  wpStatusLine();
}

// ---- close ----------------------------------------------------------------------------------------

int wpWinHandOverPlan(const WpWinRec* closing, WpHandOver* out, int cap, int* count) {
  // c is the area still to be handed over and shrinks as parts are given away. Only this local
  // rectangle and the plan change, never a window.
  Outer c = wcOuter(*closing);
  *count = 0;
  for (int round = 0; round < 2 * WP_WINDOWS_MAX + 2; ++round) {
    // 1. A neighbour along a whole edge takes what is left.
    for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next) {
      // The closing window is recognised as cx_win, not through the parameter, so the plan is
      // valid only when closing is the current window.
      if (w == wpCtx.cx_win) continue;
      const Outer o = wcOuter(*w);
      int edge = -1, to = 0;
      // Closing rows 11 to 20 with a window of the same columns in rows 1 to 10 gives edge 0 and
      // to 20: the upper window grows down over the whole area, and the plan is complete.
      if (o.left == c.left && o.right == c.right && c.top - o.bottom == 1) edge = 0, to = c.bottom;
      else if (o.left == c.left && o.right == c.right && o.top - c.bottom == 1) edge = 1, to = c.top;
      else if (o.top == c.top && o.bottom == c.bottom && c.left - o.right == 1) edge = 2, to = c.right;
      else if (o.top == c.top && o.bottom == c.bottom && o.left - c.right == 1) edge = 3, to = c.left;
      if (edge < 0) continue;
      if (*count >= cap) return 0;
      out[(*count)++] = WpHandOver{w, edge, to};
      return 1;
    }
    // 2. A neighbour along part of an edge takes that part; the rest stays to hand over.
    int took = 0;
    for (WpWinRec* w = wpCtx.cx_wins; w && !took; w = w->wr_next) {
      if (w == wpCtx.cx_win) continue;
      const Outer o = wcOuter(*w);
      const int above = c.top - o.bottom == 1, below = o.top - c.bottom == 1;
      const int leftOf = c.left - o.right == 1, rightOf = o.left - c.right == 1;
      WpHandOver h{w, -1, 0};
      // Suppose the closed area is rows 11 to 20, columns 1 to 80, and two windows above it cover
      // columns 1 to 40 and 41 to 80. The first takes its part down to row 20 and c.left becomes
      // 41; in the next round the second fits the whole remaining edge and finishes the plan.
      if ((above || below) && o.left == c.left && o.right < c.right) {
        h.edge = above ? 0 : 1, h.to = above ? c.bottom : c.top;
        c.left = o.right + 1;
      } else if ((above || below) && o.right == c.right && o.left > c.left) {
        h.edge = above ? 0 : 1, h.to = above ? c.bottom : c.top;
        c.right = o.left - 1;
      } else if ((leftOf || rightOf) && o.top == c.top && o.bottom < c.bottom) {
        h.edge = leftOf ? 2 : 3, h.to = leftOf ? c.right : c.left;
        c.top = o.bottom + 1;
      } else if ((leftOf || rightOf) && o.bottom == c.bottom && o.top > c.top) {
        h.edge = leftOf ? 2 : 3, h.to = leftOf ? c.right : c.left;
        c.bottom = o.top - 1;
      } else {
        continue;
      }
      if (*count >= cap) return 0;
      out[(*count)++] = h;
      took = 1;
    }
    // Neighbours that reach beyond the area on both sides fit neither step, and the plan fails.
    // The entries collected so far are then incomplete and must not be applied.
    if (!took) return 0;
  }
  return 0;
}

void wpWinClose() {
  const int kind = wcByte();
  WpWinRec& w = wcWin();
  if (wpCtx.cx_zoomed) {
    msgError(WP_MSG_CLOSE_ZOOMED);
    wpStatusLine();
    return;
  }
  if (kind == 2) {
    if (w.wr_noteTop) {
      // The text gets back the note rows and the row between: text 2 to 11 with notes 13 to 20
      // becomes 2 to 20 again.
      w.wr_bottom = w.wr_noteBottom;
      w.wr_noteTop = w.wr_noteBottom = 0;
      wcStore();
      wcNoteCacheClear();
      wpRedisplay(1, 1);
    }
    wpStatusLine();
    return;
  }
  if (wpWinCount <= 1 || !wpCtx.cx_win) {
    msgError(WP_MSG_CLOSE_ONLY);
    wpStatusLine();
    return;
  }
  // Pending pages are worked off while the window still exists. The loop also ends on a cancel or
  // when paginateOne returns 0.
  while (wpCtx.cx_pagePending && !wpCtx.cx_abort && wpCoreUp.paginateOne()) {
  }
  // The plan reads the closing window from its record, so the copy has to be written there first.
  wcStore();
  // One entry is added per round at most, so the array is as long as the plan's number of rounds.
  WpHandOver plan[2 * WP_WINDOWS_MAX + 2];
  int n = 0;
  if (!wpWinHandOverPlan(wpCtx.cx_win, plan, static_cast<int>(sizeof plan / sizeof plan[0]), &n)) {
    msgError(WP_MSG_CLOSE_AREA);
    wpStatusLine();
    return;
  }
  superRepaint = 1;
  for (int i = 0; i < n; ++i) {
    WpWinRec* x = plan[i].win;
    switch (plan[i].edge) {
      case 0:
        // The plan holds outer edges, and this turns them back into text edges, the reverse of
        // wcOuter: to 20 with a frame of 1 gives a last row of 19. With a note area it is that
        // area which grows.
        if (x->wr_noteTop) x->wr_noteBottom = static_cast<int16_t>(plan[i].to - x->wr_frame);
        else x->wr_bottom = static_cast<int16_t>(plan[i].to - x->wr_frame);
        break;
      case 1: x->wr_top = static_cast<int16_t>(plan[i].to + x->wr_frame + x->wr_rulerRows); break;
      case 2: x->wr_right = static_cast<int16_t>(plan[i].to - x->wr_frame); break;
      default: x->wr_left = static_cast<int16_t>(plan[i].to + x->wr_frame); break;
    }
  }
  // The window that took the last remaining part becomes the current one. A successful plan has at
  // least one entry, so the index is valid.
  WpWinRec* heir = plan[n - 1].win;
  wcAllBarsFree();
  WpWinRec* closing = wpCtx.cx_win;
  wpWinMarkDrop();
  // The copy is stored after its mark is dropped, so the record being freed no longer refers to
  // that mark.
  wpWinStore(closing, w);
  wpWinRecFree(closing);  // unlinks it and counts it off
  wcNoteCacheClear();
  wpWinLoad(heir);
  wpWinMarkDrop();
  if (wpWinCount == 1) {
    heir->wr_number = 1;
    // The copy needs the number too, because the store below would otherwise write the old one
    // back over the record.
    w.wr_number = 1;
  }
  wpWinStore(heir, w);
  wpLingFollowDocument();
  wcRepaintEverything();
}

// ---- view ---------------------------------------------------------------------------------------------

int wpFrameToggle() {
  WpWinRec& w = wcWin();
  const int on = !w.wr_frame;
  if (on) {
    // The frame takes one row at the top and one at the bottom, so at least three are needed: rows
    // 5 to 7 leave row 6, while 5 to 6 are refused.
    if (!(w.wr_top + 1 < w.wr_bottom)) {
      msgError(WP_MSG_FRAME_ROWS);
      return 0;
    }
    if (w.wr_noteTop && w.wr_noteBottom - w.wr_noteTop + 1 <= 1) {
      msgError(WP_MSG_NOTE_ROWS);
      return 0;
    }
  }
  // The text moves inwards by one on each side, or outwards again, and the outer rectangle stays
  // the same. Rows 1 to 24 become 2 to 23, and neighbouring windows are not affected. With a note
  // area its bottom moves instead of the text's.
  const int d = on ? 1 : -1;
  w.wr_frame = static_cast<int16_t>(on);
  w.wr_top = static_cast<int16_t>(w.wr_top + d);
  w.wr_left = static_cast<int16_t>(w.wr_left + d);
  w.wr_right = static_cast<int16_t>(w.wr_right - d);
  if (w.wr_noteTop) w.wr_noteBottom = static_cast<int16_t>(w.wr_noteBottom - d);
  else w.wr_bottom = static_cast<int16_t>(w.wr_bottom - d);
  if (!on) wcBarsFree(&w);
  wcStore();
  wcNoteCacheClear();
  wpCursorSetRow(wcCur().cu_row);
  wpWinHScroll();
  return 1;
}

namespace {

// The state of a setting now (1 on).
int vwState(int setting) {
  const WpEditCtx& cx = wpCtx;
  switch (setting) {
    case 0: return wcWin().wr_frame ? 1 : 0;
    case 1: return wpHiddenCollapsed ? 0 : 1;
    // Counts as on only when every bit of the mask is set; with a single one missing, a toggle
    // switches all of them on.
    case 2: return (cx.cx_view & 0x7CFF) == 0x7CFF;
    case 3: return (cx.cx_view & WP_VIEW_HIDDEN) != 0;
    case 4: return (cx.cx_view & WP_VIEW_INDEX) != 0;
    case 5: return (cx.cx_view & WP_VIEW_KEEP) != 0;
    case 6: return (cx.cx_view & WP_VIEW_TOC) != 0;
    case 7: return wpShowPageBreaks != 0;
    case 8: return wpShowReturns != 0;
    case 9: return wcWin().wr_rulerRows != 0;
    case 10: return cx.cx_rulerInText != 0;
    case 11: return wpShowTabs != 0;
    default: return -1;
  }
}

void vwBit(uint16_t bit, int on) {
  if (on) wpCtx.cx_view = static_cast<uint16_t>(wpCtx.cx_view | bit);
  else wpCtx.cx_view = static_cast<uint16_t>(wpCtx.cx_view & ~bit);
}

void vwSameColumn() {
  const int col = wcCur().cu_col;
  // The cursor is placed anew from the line's start: the column is kept while the code under it is
  // looked up again after cx_view has changed.
  wcCur().cu_codeLen = 0;
  wpCursorLineStart();
  wpCursorToColumn(col);
  wpWinSync();
}

}  // namespace

void wpView() {
  const int setting = wcByte();
  const int how = wcByte();
  const int now = vwState(setting);
  if (now < 0) return;
  // how 1 asks for on and 2 for off; if the setting is already there, nothing is redrawn. Other
  // values toggle, so below this line the new state is always the opposite of now.
  if ((how == 1 && now) || (how == 2 && !now)) return;
  const int on = !now;
  int message = 0, clear = 1;
  WpWinRec& w = wcWin();
  switch (setting) {
    case 0:
      if (!wpFrameToggle()) return wpStatusLine();
      break;
    case 1:
      wpHiddenToggle();
      message = WP_MSG_VIEW_HIDDEN;
      break;
    case 2:
      wpCtx.cx_view = on ? static_cast<uint16_t>(0x7CFF | 0x10) : 0;
      vwSameColumn();
      break;
    case 3: case 4: case 5: case 6: {
      static const uint16_t bits[4] = {WP_VIEW_HIDDEN, WP_VIEW_INDEX, WP_VIEW_KEEP, WP_VIEW_TOC};
      vwBit(bits[setting - 3], on);
      if (setting == 5) wpCursorSetRow(wcCur().cu_row);
      else vwSameColumn();
      break;
    }
    case 7:
      wpShowPageBreaks = static_cast<int16_t>(on);
      wpCursorSetRow(wcCur().cu_row);
      break;
    case 8:
      wpShowReturns = static_cast<int16_t>(on);
      clear = 0;
      break;
    case 9:
      // The ruler row is taken from the top of the text, so a window of a single row has none to
      // give.
      if (on && w.wr_top == w.wr_bottom) {
        msgError(WP_MSG_RULER_ROWS);
        return wpStatusLine();
      }
      w.wr_rulerRows = static_cast<int16_t>(on);
      w.wr_top = static_cast<int16_t>(w.wr_top + (on ? 1 : -1));
      wcStore();
      wpCursorSetRow(wcCur().cu_row);
      break;
    case 10: {
      wpCtx.cx_rulerInText = static_cast<int16_t>(on);
      wcCur().cu_leftCol = static_cast<int16_t>(wcCur().cu_leftCol + (on ? -3 : 3));
      int row = wcCur().cu_row;
      // On the first line the cursor row moves down by one when the ruler is switched on, unless
      // it is already at the window's bottom.
      if (on && wcCur().cu_lineNo <= 1 && row < w.wr_bottom) ++row;
      wpCursorSetRow(row);
      wpWinHScroll();
      break;
    }
    case 11:
      wpShowTabs = static_cast<int16_t>(on);
      clear = 0;
      break;
    default: return;
  }
  // Messages lie in pairs, on before off. Setting 4 switched off gives 1008 + 4 + 1 = 1013;
  // setting 9 switched on gives 1093 + 4 = 1097. Setting 0 has no message.
  if (setting >= 2) message = setting <= 6 ? WP_MSG_VIEW_ALL_ON + 2 * (setting - 2) + (on ? 0 : 1)
                                          : WP_MSG_VIEW_BREAKS_ON + 2 * (setting - 7) + (on ? 0 : 1);
  wpWinSync();
  wpRedisplay(clear, setting == 0 || setting == 9 ? 1 : 0);
  // A message appears only for a toggle, not when on or off was requested explicitly.
  if (how == 0 && message) {
    if (setting == 1) msgInfo(message, msgGetText(wpHiddenCollapsed ? WP_MSG_WORD_OFF : WP_MSG_WORD_ON, nullptr));
    else msgInfo(message);
  }
  wpStatusLine();
}

// ---- the preview of a page range ---------------------------------------------------------------------

namespace {

using VdRange = WpViewRange;

int vdNext(PvwRequest* r) {
  VdRange* v = static_cast<VdRange*>(r->pvq_data);
  // Sections are compared before pages, and 0 at the last page leaves the position unchanged.
  if (v->sect > v->toSect || (v->sect == v->toSect && v->page >= v->toPage)) return 0;
  ++v->page;
  return 1;
}

int vdPrevious(PvwRequest* r) {
  VdRange* v = static_cast<VdRange*>(r->pvq_data);
  // The walk back is limited by page 1, not by fromPage.
  if (v->page <= 1) return 0;
  --v->page;
  return 1;
}

int vdCount(PvwRequest* r) {
  const VdRange* v = static_cast<const VdRange*>(r->pvq_data);
  // Pages 5 to 7 count as 3. A reversed range, or one that spans sections, counts as 1.
  return v->toSect == v->fromSect ? std::max(1, v->toPage - v->fromPage + 1) : 1;
}

}  // namespace

// Pages are drawn by the print engine through the preview's driver; without
// it the page stays empty.
int (*wpPreviewDraw)(int sect, int page) = nullptr;

namespace {

int vdDraw(PvwRequest* r) {
  const VdRange* v = static_cast<const VdRange*>(r->pvq_data);
  return wpPreviewDraw ? wpPreviewDraw(v->sect, v->page) : 0;
}

const char* vdTitle(PvwRequest* r) {
  VdRange* v = static_cast<VdRange*>(r->pvq_data);
  const char* format = msgGetText(WP_MSG_PREVIEW_TITLE, nullptr);
  // The title is built inside the range record, so the returned pointer is good until the next
  // call for the same range.
  std::snprintf(v->title, sizeof v->title, format ? format : "%d %d", v->sect, v->page);
  return v->title;
}

}  // namespace

PvwRequest* wpViewDocRequest(int from, int to, WpViewRange* v) {
  static PvwRequest req;
  v->fromSect = v->toSect = wcCur().cu_sectNum ? wcCur().cu_sectNum : 1;
  v->fromPage = from ? from : 1;
  // Without a last page the range is just its first page: from 4 and to 0 shows page 4 only.
  v->toPage = to ? to : v->fromPage;
  v->sect = v->fromSect;
  v->page = v->fromPage;
  req = PvwRequest{};
  req.pvq_next = vdNext;
  req.pvq_option = vdPrevious;
  req.pvq_spare = vdCount;
  req.pvq_produce = vdDraw;
  req.pvq_label = vdTitle;
  // The request keeps a pointer to the caller's range, which therefore has to outlive the preview.
  // Each new call overwrites the one static request.
  req.pvq_data = v;
  return &req;
}

int wpViewDoc(int from, int to) {
  static WpViewRange range;
  PvwRequest* req = wpViewDocRequest(from, to, &range);
  scrCursorPush(0);
  // Without an installed preview runner the result is 0, and the cursor push and pop still
  // balance.
  const int ran = superPrint.previewRun ? superPrint.previewRun(req) : 0;
  scrCursorPop();
  return ran;
}

void wpWindowCmdsInstall() {
  // The tables are indexed by command number less WP_CMD_FIRST. The three position requests share
  // one function, which tells columns from rows by its type argument.
  wpCmdTable[77 - WP_CMD_FIRST] = wpWinClose;
  wpCmdTable[78 - WP_CMD_FIRST] = wpWinSplit;
  wpCmdTable[79 - WP_CMD_FIRST] = wpView;
  wpCmdTable[80 - WP_CMD_FIRST] = wpWinZoom;
  wpRequestTable[0] = wpSplitPick;
  wpRequestTable[1] = wpSplitPick;
  wpRequestTable[2] = wpSplitPick;
}
