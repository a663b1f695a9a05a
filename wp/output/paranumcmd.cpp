// Placing and removing paragraph numbers. A number is a mark at the start of
// the paragraph's first line, after as many indent tabs as its level needs;
// the tabs and the separator around it stay when it is removed. The level
// request moves the cursor from tab stop to tab stop of the first line and
// answers the level it stands at.
#include "wp/output/paranumcmd.h"

#include <cstdio>
#include <cstring>

#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "wp/model/ctx.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"
#include "wp/output/display.h"
#include "wp/output/paranum.h"

namespace {

int codeAt() { return cur().cu_pos ? *cur().cu_pos : 0; }
int onParaMark() { return codeAt() == TK_MARK && cur().cu_pos[2] == MK_PARANUM; }

// Up to the paragraph's first line and its start; 0 when stopped.
int toParaStart() {
  while (!(cur().cu_line->ln_flags & LN_PARA_FIRST)) {
    if (wpCtx.cx_abort || !wpCursorUp()) break;
  }
  wpCursorLineStart();
  return !wpCtx.cx_abort;
}

// Writes the mark with tabs indent tabs before it at the cursor; 1 on success.
int place(int tabs, int level, int kind) {
  WpCursor& cu = cur();
  WpLineNode* line = cu.cu_line;
  uint8_t codes[16];
  for (int i = 0; i < tabs && i < 16; ++i) codes[i] = TK_INDENTTAB;
  wpWalkFromCursor();
  if (!wpParaNumMarkPut(level, line, codes, tabs < 16 ? tabs : 16, kind)) return 0;
  line->ln_kind |= LK_PARANUM;
  if (WpDocRec* d = wpCtx.cx_doc) {
    d->dc_optBits |= WP_OPT_PARANUM;
    d->dc_changed = WP_CHANGED;
  }
  // The separator the numbering options ask for follows the mark.
  const int sep = wpCtx.cx_doc ? wpCtx.cx_doc->dc_opts.op_paraNumSep : 0;
  if (sep == 1 || sep == 2) {
    wpLineLoad();
    wpWalkStart(line);
    for (;;) {
      if (wpWalkNext()) continue;
      const uint8_t c = wpWalker.wk_code;
      if (c == TK_MARK && wpCtx.cx_w3Type == MK_PARANUM) break;
      if (c == 0 || c == TK_EOL || c == TK_EOD) break;
    }
    const uint8_t want = sep == 1 ? TK_TAB : TK_BLANK;
    if (*wpWalker.wk_pos != want) wpWalkInsert(&want, 1, line);
  }
  line->ln_flags |= LN_REFORMAT;
  // The insertions went through the walker and may have replaced the chunk
  // the cursor pointed into: the cursor takes the line again.
  wpCursorLineStart();
  return 1;
}

void settle(WpLineNode* line) {
  wpParaFlag(line);
  wpReformatAtCursor(0);
  if (!wpAutoPaginate) wpRenumber(line, 4);
}

// Runs `body` with the cursor at the start of its paragraph, the view's scroll
// held, and puts the cursor back on its row afterwards; level n is checked
// first (WP_MSG_BAD_LEVEL). The body's result is the command's.
template <class Body>
int atParaStartForLevel(int n, Body body) {
  if (n < 1 || n > WP_PARANUM_LEVELS) {
    msgError(WP_MSG_BAD_LEVEL);
    return 0;
  }
  const int row = cur().cu_row;
  const int slot = wpMarkSave();
  if (!slot) return 0;
  const uint16_t view = wpCtx.cx_view;
  wpCtx.cx_view = 0;
  const int ok = toParaStart() ? body() : 0;
  wpCtx.cx_view = view;
  wpMarkRestore(slot);
  wpCursorSetRow(row);
  return ok;
}

}  // namespace

int wpParaNumInsertTabbed(int n) {
  return atParaStartForLevel(n, [n]() {
    WpCursor& cu = cur();
    int ok = 0;
    int i = 1;
    for (;;) {
      const int c = codeAt();
      if (c == TK_INDENTTAB && i < n) {
        ++i;
      } else if (c != TK_TAB) {
        break;
      }
      if (!wpCursorNextChar()) break;
    }
    int x = cu.cu_x, kind = 0, missing = 0;
    for (int k = i; k < n; ++k) {
      x = wpRulerNextTab(x, cu.cu_line->ln_right, cu.cu_fmtRuler, 3, &kind);
      if (!x) {
        missing = 1;
        break;
      }
    }
    if (missing) {
      msgError(WP_MSG_NO_TAB_STOP);
    } else {
      // Tabs beyond those the level keeps become filler.
      while ((codeAt() == TK_TAB || codeAt() == TK_INDENTTAB) && !onParaMark()) {
        wpCodeBlank(cu.cu_pos);
        if (!wpCursorNextChar()) break;
      }
      if (place(n - i, n, 1)) {
        settle(cu.cu_line);
        ok = 1;
      }
    }
    return ok;
  });
}

int wpParaNumInsertLevel(int n) {
  return atParaStartForLevel(n, [n]() {
    WpCursor& cu = cur();
    int ok = 0;
    while (codeAt() == TK_TAB || codeAt() == TK_INDENTTAB)
      if (!wpCursorNextChar()) break;
    if (place(0, n, 0)) {
      settle(cu.cu_line);
      ok = 1;
    }
    return ok;
  });
}

int wpParaNumRemove() {
  WpCursor& cu = cur();
  const int row = cu.cu_row;
  const int slot = wpMarkSave();
  if (!slot) return 0;
  int ok = 0;
  if (toParaStart()) {
    while (!(cu.cu_line->ln_kind & LK_PARANUM) && !(cu.cu_line->ln_flags & LN_PARA_END))
      if (wpCtx.cx_abort || !wpCursorDown()) break;
    WpLineNode* line = cu.cu_line;
    uint8_t* mark = nullptr;
    if (line->ln_kind & LK_PARANUM) {
      for (WpTextChunk* c = line->ln_text; c && !mark; c = c->ck_next)
        for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
          uint8_t* p = c->ck_text + i;
          if (*p == TK_EOL || *p == TK_EOD) break;
          if (p[0] == TK_MARK && p[2] == MK_PARANUM && i + p[1] + 5 <= c->ck_len) {
            mark = p;
            break;
          }
        }
    }
    if (!mark) {
      msgError(WP_MSG_NO_NUMBER);
    } else {
      std::memset(mark, TK_FILL, static_cast<size_t>(mark[1] + 5));
      line->ln_flags |= LN_REFORMAT;
      wpCursorLineStart();
      wpReformatAtCursor(0);
      if (!wpAutoPaginate) wpRenumber(line, 4);
      if (wpCtx.cx_doc) wpCtx.cx_doc->dc_changed = WP_CHANGED;
      ok = 1;
    }
  }
  wpMarkRestore(slot);
  if (ok) wpCursorSetRow(row);
  return ok;
}

void wpParaNumCommand() {
  const int sub = cmdCursor ? *cmdCursor++ : 0;
  int ok = 0;
  if (sub == 1) ok = wpParaNumInsertTabbed(static_cast<int16_t>(prmInt()));
  else if (sub == 2) ok = wpParaNumInsertLevel(static_cast<int16_t>(prmInt()));
  else if (sub == 3) ok = wpParaNumRemove();
  if (ok) wpRedisplayLines();
}

int wpRulerPrevTab(int x, int limit, int n, int mask, int* kind) {
  *kind = 0;
  const WpDocRec* d = wpCtx.cx_doc;
  if (!d || n <= 0 || n >= d->dc_rulerCount || !d->dc_rulers[n]) return 0;
  const WpRulerRec* r = d->dc_rulers[n];
  int found = 0;
  for (int i = 0; i < r->rl_count; ++i) {
    const WpRulerStop& s = r->rl_stops[i];
    if (s.rs_pos >= x) break;
    if (s.rs_pos >= limit && (s.rs_kind & mask)) {
      found = s.rs_pos;
      *kind = s.rs_kind;
    }
  }
  return found;
}

// ---- the level request -------------------------------------------------------------------

namespace {

int levelNow, levelAccepted;
int fieldRow, fieldCol;

int levelKey(EdField*) {
  WpCursor& cu = cur();
  for (;;) {
    const int key = keyCurrent;
    int kind = 0;
    if (key == 271 || key == 744) {
      if (levelNow <= 1) {
        noiseError();
      } else if (levelNow == 2) {
        cu.cu_x = cu.cu_line->ln_left;
        --levelNow;
      } else if (int x = wpRulerPrevTab(cu.cu_x, cu.cu_line->ln_left, cu.cu_fmtRuler, 3, &kind)) {
        cu.cu_x = static_cast<uint16_t>(x);
        --levelNow;
      } else {
        noiseError();
      }
    } else if (key == 276 || key == 745) {
      int x = levelNow < WP_PARANUM_LEVELS ? wpRulerNextTab(cu.cu_x, cu.cu_line->ln_right, cu.cu_fmtRuler, 3, &kind) : 0;
      if (!x) {
        noiseError();
      } else {
        cu.cu_x = static_cast<uint16_t>(x);
        ++levelNow;
      }
    } else if (key == 749 || key == 324) {
      levelAccepted = levelNow;
      return 4;
    } else {
      return 3;
    }
    cu.cu_col = static_cast<int16_t>(wpTwipsToCol(cu.cu_x));
    char shown[8];
    std::snprintf(shown, sizeof shown, "%d", levelNow);
    msgInfof("%s", shown);
    keyGet();
  }
}

}  // namespace

int wpParaLevelRequest(int, char* prompt) {
  WpCursor& cu = cur();
  const WpCursor saved = cu;
  toParaStart();
  levelNow = 1;
  int kind = 0;
  while ((codeAt() == TK_TAB || codeAt() == TK_INDENTTAB) && levelNow < WP_PARANUM_LEVELS &&
         wpRulerNextTab(cu.cu_x, cu.cu_line->ln_right, cu.cu_fmtRuler, 3, &kind)) {
    ++levelNow;
    if (!wpCursorNextChar()) break;
  }
  wpWinSync();
  levelAccepted = 0;
  edSharedText[0] = 0;
  const int col = msgInfof("%s", prompt ? prompt : "");
  fieldRow = ScreenLayout[LAY_MSG_ROW];
  fieldCol = col;
  const int answered = edLineInput("", fieldRow, col + 1, 2, scrColorRoles[ROLE_STANDARD], levelKey);
  char out[8] = "";
  if (answered) {
    if (levelAccepted) std::snprintf(out, sizeof out, "%d", levelAccepted);
    else if (!edSharedText[0]) std::snprintf(out, sizeof out, "1");
    else strCopyN(out, edSharedText, 2);
  }
  superReplyCancel = static_cast<int16_t>(!answered);
  superReplySet(out);
  wpPosRestore(&saved);
  wpRedisplayLines();
  return answered;
}
