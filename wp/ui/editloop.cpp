// The editing loop: reads a key, offers it to the cursor-key router, runs a
// key procedure bound to it, types it, deletes with it, or hands it to the
// menu-key router, whose answer ends the loop. The window follows the cursor
// before every key; what changed is reformatted and shown when the loop ends.
#include "wp/ui/editloop.h"
#include "wp/edit/textcmds.h"

#include <cstring>

#include "core/msg.h"
#include "lang/functions/fn_calendar.h"
#include "platform/scr.h"
#include "supervisor/base/help.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/keybind.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/edit/delete.h"
#include "wp/edit/motion.h"
#include "wp/ui/start.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/edit/typing.h"
#include "wp/model/winsync.h"

namespace {

enum : uint16_t { WP_ST_LOOP = 0x84 };

int wpInsertMode() { return uiUp.setting(UI_SET_INSERT) ? 1 : 0; }

// Types the current key (already replaced by the code to store).
void wpTypeKey() {
  WpCursor& cu = wpCtx.cx_cur;
  if (!wpCtx.cx_doc || !cu.cu_line) return;
  wpCtx.cx_doc->dc_changed = 3;
  cu.cu_line->ln_flags |= LN_REFORMAT;
  wpTypeCode();
}

// Tab and key 756 on a centred or right-aligned line: nothing is typed.
int wpAlignedLineRefuses() {
  const int align = wpCtx.cx_cur.cu_fmtAlign;
  if (align <= 1) return 0;
  msgError(align == 2 ? WP_MSG_TAB_RIGHT : WP_MSG_TAB_CENTRED);
  wpMenuLine();
  return 1;
}

// The next stop of a tab or indent-tab kind after the cursor on its line, or 0.
int wpNextStop() {
  const WpCursor& cu = wpCtx.cx_cur;
  int kind = 0;
  return wpRulerNextTab(cu.cu_x, cu.cu_fmtRight, cu.cu_fmtRuler, 3, &kind);
}

// Typeover Tab: on to the next stop without typing; a line end stops it.
void wpTabOver() {
  const int stop = wpNextStop();
  if (!stop) return;
  WpCursor& cu = wpCtx.cx_cur;
  while (cu.cu_x < stop && cu.cu_pos && !wpIsLineEnd(*cu.cu_pos))
    if (!wpCharRight(0)) break;
  wpWinSyncShow();
}

void wpBackspace() {
  WpCursor& cu = wpCtx.cx_cur;
  if (!wpCharLeft(1)) return;
  if (cu.cu_pos && *cu.cu_pos == TK_EOL && wpLineEndsHyphen()) wpCharLeft(1);
  if (wpSoftHyphenRestore(0)) {
    if (cu.cu_line) cu.cu_line->ln_flags |= LN_REFORMAT;
    wpCoreUp.redisplayCurLine();
    return;
  }
  wpWinSyncShow();
  wpDeleteChar(1, 1);
}

// Today's date in the second date pattern, typed one character at a time.
void wpTypeDate() {
  char date[CALC_DATE_TEXT_MAX];
  const int len = calcTodayText(date);
  for (int i = 0; i < len && i < WP_DATE_MAX && date[i]; ++i) {
    const int c = static_cast<uint8_t>(date[i]);
    keyCurrent = c == ' ' ? TK_BLANK : c;
    // A letter of the upper half is stored as itself, not read as a token.
    wpTypedToken = c >= TK_FIRST ? 1 : 0;
    wpTypeKey();
  }
}

// A key the loop acts on itself: 1 when it was handled (the loop goes on),
// 0 when it is for the routers or typing. *leave is set for the keys that end
// the loop; *type gets the code to type, or -1.
int wpLoopKey(int key, int* leave, int* type) {
  *type = -1;
  switch (key) {
    case WP_KEY_SPACE: wpTabPending = 0; *type = TK_BLANK; return 0;
    case WP_KEY_PLAIN_SPACE: wpTabPending = 0; *type = ' '; return 0;
    case WP_KEY_FIELD_OPEN: *type = TK_FIELD_OPEN; return 0;
    case WP_KEY_FIELD_CLOSE: *type = TK_FIELD_CLOSE; return 0;
    case WP_KEY_SOFT_HYPHEN: *type = TK_SOFTHYPHEN; return 0;
    case WP_KEY_TRANSPOSE: wpTranspose(); return 1;
    case WP_KEY_NOTHING: return 1;
    case WP_KEY_TYPE_RESULT:
      // The result key's keystrokes (the compute command's and the
      // calculator's answer) are typed as if the key had been pressed.
      if (MacroNode* m = macFind(KEY_TRANSLATED); m && !(m->flags & MAC_PLAYING)) {
        m->pos = 0;
        m->repeat = 0;
        m->flags = MAC_PLAYING | MAC_LITERAL;
        keyPlayPush(m);
      }
      return 1;
    case WP_KEY_COMMANDS:
    case WP_KEY_ESC:
      wpCursorShape(3);
      wpInEditLoop = 0;
      *leave = 1;
      return 1;
    case WP_KEY_DEL: wpDeleteChar(1, 1); return 1;
    case WP_KEY_DATE: wpTypeDate(); return 1;
    case WP_KEY_BACKSPACE: wpBackspace(); return 1;
    case WP_KEY_TAB:
      wpTabPending = 0;
      if (!wpInsertMode()) {
        wpTabOver();
        return 1;
      }
      if (wpAlignedLineRefuses()) return 1;
      *type = TK_TAB;
      return 0;
    case WP_KEY_ENTER:
      wpTabPending = 0;
      wpEnter();
      return 1;
    case WP_KEY_INDENT_TAB:
      wpTabPending = 0;
      if (wpAlignedLineRefuses()) return 1;
      if (!wpNextStop()) {
        noiseNotify();
        return 1;
      }
      if (wpCtx.cx_cur.cu_line) wpCtx.cx_cur.cu_line->ln_flags |= LN_HAS_INDENTTAB;
      *type = TK_INDENTTAB;
      return 0;
    default: return 0;
  }
}

}  // namespace

int wpLineEndsHyphen() {
  WpCursor& cu = wpCtx.cx_cur;
  int answer = 0, atStart = 0;
  for (;;) {
    if (!wpCursorBackCode()) {
      atStart = 1;
      break;
    }
    const uint8_t* p = cu.cu_pos;
    const int c = *p;
    if (c == TK_HYPHEN || c == TK_SOFTHYPHEN || c == TK_SOFT_END) {
      answer = 1;
      break;
    }
    if (c == TK_TAB || c == TK_INDENTTAB || c == TK_BLANK || c == TK_JUSTBLANK || c == TK_FIELD_OPEN ||
        c == TK_FIELD_CLOSE || c == TK_SOFTHYPHEN_IN || c < TK_FIRST)
      break;
    if (c == TK_CODE && p[1] == C1_LITERAL) break;
    if (c == TK_MARK && p[2] == MK_POSITION) break;
  }
  if (atStart) wpCursorLineStart();
  wpCursorLineEnd();
  return answer;
}

void wpEditIdle() {
  const int16_t pending = wpTabPending;
  wpStatusNumbers();
  if (wpCtx.cx_pagePending) wpCoreUp.paginateOne();
  if (wpCtx.cx_autosaveDue) wpStart.autosave();
  wpCtx.cx_waitingKey = 1;
  keyGet();
  wpTabPending = pending;
  wpCtx.cx_waitingKey = 0;
}

int wpEditLoop() {
  if (!wpCtx.cx_doc || !wpCtx.cx_cur.cu_line) return 3;
  int result = 3;
  wpTabPending = 0;
  wpCtx.cx_abort = 0;
  const uint16_t savedState = wpCtx.cx_state;
  wpCtx.cx_state |= WP_ST_LOOP;
  helpContext = WP_HELP_EDIT;
  wpInEditLoop = 1;
  wpCursorShape(2 - wpInsertMode());
  wpMenuLine();
  // The supervisor gave the status row to the description line before this
  // call: the status line takes it back whole.
  wpStatusLine();
  wpStatusNumbersForget();
  for (;;) {
    if (wpCtx.cx_abort) {
      wpInEditLoop = 0;
      break;
    }
    wpTypedToken = 0;
    wpWinSyncShow();
    wpEditIdle();
    if (wpCursorKeys()) continue;
    wpWinSyncShow();
    const int key = keyCurrent;
    if (keyBindRun(key)) {
      result = 6;
      break;
    }
    int leave = 0, type = -1;
    if (wpLoopKey(key, &leave, &type)) {
      if (leave) break;
      continue;
    }
    if (type >= 0) {
      keyCurrent = type;
    } else if (key >= 256) {
      result = wpMenuKeys();
      break;
    } else {
      wpTypedToken = key >= TK_FIRST ? 1 : 0;
    }
    wpTypeKey();
  }
  wpInEditLoop = 0;
  if (!superQuit && wpCtx.cx_doc) {
    wpCoreUp.reformatAtCursor(1);
    wpWinSyncShow();
  }
  wpCtx.cx_state = savedState;
  wpCtx.cx_abort = 0;
  return result;
}
