// Replace: find's scan, and at each match the replacement written over the
// matched codes in place. A character becomes a character, a literal code
// keeps its form, a surplus of pattern codes becomes filler (the next
// packing squeezes it out) and a surplus of replacement characters is
// inserted after the written ones. Hyphenation codes the match ran over
// become soft line ends (247), so the reformatter joins what they split.
// Reformatting is held while one replacement is written: a re-flow in the
// middle would move the codes still to be written.
#include <cstdio>
#include <cstring>

#include "core/msg.h"
#include "platform/scr.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"
#include "wp/model/ctx.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/edit/delete.h"
#include "wp/edit/find.h"
#include "wp/edit/mark.h"
#include "wp/edit/motion.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"

namespace {

int rpConfirming;    // the run asks before each replacement
int rpPatternAny;    // the pattern is exactly "?"
// A forward run in a block: set when the cursor stands on the block's (or
// stripe's) last code although the end flag is set, so that code is still
// scanned; clear with the flag set, the cursor is past the block's end.
int rpGoOn;
// Set when a replacement wrote anything a re-flow could read otherwise than
// what stood there (see wpReflowSameChar): its line is flagged for one.
int rpMoved;

// Passes the codes the matcher passes (hyphens with the code after them,
// and the skipped codes), forward.
void rpPassSkipped() {
  WpCursor& cu = cur();
  for (int guard = 0; guard < 4096; ++guard) {
    const uint8_t* p = cu.cu_pos;
    const int hyphen = (p[0] == TK_HYPHEN || p[0] == TK_SOFTHYPHEN) && !rpPatternAny;
    int skipped = 0;
    switch (p[0]) {
      case TK_JUSTBLANK: case TK_FIELD_OPEN: case TK_FIELD_CLOSE: case TK_HIDE_ON: case TK_HIDE_OFF: case TK_IDX_END:
        skipped = 1;
        break;
      case TK_MARK: skipped = p[2] == MK_NOTE || p[2] == MK_INDEX || p[2] == MK_HIDREF; break;
      case TK_CODE: skipped = p[1] == C1_TOC_ON || p[1] == C1_TOC_OFF; break;
      default: break;
    }
    if (hyphen) {
      if (!wpCharRight(0) || !wpCharRight(0)) return;
    } else if (skipped) {
      if (!wpCharRight(0)) return;
    } else {
      return;
    }
  }
}

// One forward step after a written code: with a repaint when asking
// outside a column block.
int rpStep() { return wpCharRight(rpConfirming && wpFindBlockKind != 2); }

// The hyphenation codes after a written code: a hyphen or soft hyphen at the
// line end becomes a soft line end (247) that the reformatter joins over, a
// soft hyphen keeping its place as 244; a justification blank becomes filler.
void rpCleanUp() {
  WpCursor& cu = cur();
  for (int guard = 0; guard < 4096 && !wpCtx.cx_abort; ++guard) {
    uint8_t* p = cu.cu_pos;
    if (*p == TK_JUSTBLANK || *p == TK_HYPHEN || *p == TK_SOFTHYPHEN) rpMoved = 1;
    if (*p == TK_JUSTBLANK) {
      *p = TK_FILL;
      cu.cu_codeLen = 1;
      if (!wpCursorNextChar()) return;
    } else if (*p == TK_HYPHEN || *p == TK_SOFTHYPHEN) {
      if (*p == TK_SOFTHYPHEN) {
        const uint8_t in = TK_SOFTHYPHEN_IN;
        if (!wpInsertAtCursor(&in, 1)) return;
        p = cu.cu_pos;
      }
      *p = TK_SOFT_END;
      cu.cu_codeLen = 1;
      wpCursorNextChar();
      rpPassSkipped();
      wpCharRight(0);
    } else {
      return;
    }
  }
}

// Inserts what one replacement character is stored as before the cursor.
int rpInsertChar(int c) {
  uint8_t b[4];
  int n = 1;
  if (c >= TK_FIRST) {
    wpPutLiteralCode(b, c);
    n = 4;
  } else {
    b[0] = static_cast<uint8_t>(c == ' ' ? TK_BLANK : c);
  }
  return wpInsertAtCursor(b, n);
}

// After a replacement forward in a block: where the cursor stands against
// the block's end. The end marker sits before the block's last code, so a
// flag raised by this replacement means either that the marker directly
// follows the replacement (the last code is still to scan) or that the
// replacement took the last code (the cursor is past the end): a step back
// and forward again over the marker tells them apart. In a column block the
// scan goes on at the next line of the stripe.
void rpAfterEnd(int passedBefore) {
  WpCursor& cu = cur();
  if (!wpMarkPassedFwd) return;
  if (!passedBefore) {
    const WpCursor at = cu;
    const int16_t passedBack = wpMarkPassedBack;
    if (wpCharLeft(0)) {
      wpMarkPassedFwd = 0;
      wpCharRight(0);
      if (wpMarkPassedFwd && cu.cu_line == at.cu_line && cu.cu_pos == at.cu_pos) {
        wpMarkPassedBack = passedBack;
        rpGoOn = 1;
        return;
      }
    }
    cu = at;
    wpMarkPassedFwd = 1;
    wpMarkPassedBack = passedBack;
  }
  if (wpFindBlockKind != 2) return;
  // On to the next line of the stripe, from the code before the cursor.
  const WpCursor at = cu;
  if (wpCharLeft(0) && wpStepInColumnFwd()) {
    rpGoOn = 1;
    return;
  }
  cu = at;
  wpMarkPassedFwd = 1;
}

}  // namespace

void wpPutLiteralCode(uint8_t* buffer, int c) {
  buffer[0] = TK_CODE;
  buffer[1] = C1_LITERAL;
  buffer[2] = static_cast<uint8_t>(c);
  buffer[3] = TK_CODE;
}

// ---- one code ------------------------------------------------------------------------------------

int wpReplaceCode(int c, int blank) {
  WpCursor& cu = cur();
  if (wpCtx.cx_abort) return -1;
  uint8_t* p = cu.cu_pos;
  const int code = *p;
  const int moved = rpMoved;
  const uint8_t stored = static_cast<uint8_t>(c == ' ' ? TK_BLANK : c);
  const int plain = code && code < TK_FIRST && !blank && wpReflowSameChar(code, c, cu.cu_font);
  rpMoved |= !plain;
  if ((code && code < TK_FIRST) || code == TK_TAB || code == TK_INDENTTAB || code == TK_BLANK) {
    if (blank) {
      *p = TK_FILL;
    } else if (c >= TK_FIRST) {
      *p = TK_FILL;
      uint8_t lit[4];
      wpPutLiteralCode(lit, c);
      if (!wpInsertAtCursor(lit, 4)) return -1;
    } else {
      *p = stored;
    }
    cu.cu_codeLen = 1;
  } else if (code == TK_CODE && p[1] == C1_LITERAL) {
    if (blank) {
      p[0] = p[1] = p[2] = p[3] = TK_FILL;
      cu.cu_codeLen = 1;
    } else if (c >= TK_FIRST) {
      p[2] = static_cast<uint8_t>(c);
    } else {
      p[0] = stored;
      p[1] = p[2] = p[3] = TK_FILL;
      cu.cu_codeLen = 1;
    }
  } else if (code == TK_MARK && (p[2] == MK_POSITION || (p[2] == MK_LITERAL && p[1] >= 1 && p[3]))) {
    const int len = p[1] + 5;
    if (blank) {
      std::memset(p, TK_FILL, static_cast<size_t>(len));
    } else if (c >= TK_FIRST && len >= 4) {
      wpPutLiteralCode(p, c);
      std::memset(p + 4, TK_FILL, static_cast<size_t>(len - 4));
    } else {
      p[0] = stored;
      std::memset(p + 1, TK_FILL, static_cast<size_t>(len - 1));
    }
    cu.cu_codeLen = 1;
  } else if (code == TK_MARK && p[2] == MK_LITERAL) {
    wpCodeBlank(p);  // an empty literal mark holds nothing to write over
    cu.cu_codeLen = 1;
    return wpCursorNextChar() ? 0 : -1;
  } else if ((code == TK_EOL || code == 0) && (cu.cu_line->ln_flags & LN_PARA_END)) {
    // A paragraph end: the lines join and the replacement stands between.
    wpDeleteChar(0, 0);
    if (!blank && !rpInsertChar(c)) return -1;
    rpCleanUp();
    return 1;
  } else if (code == TK_EOL) {
    // A soft line end: the replacement, then the join mark.
    uint8_t b[5];
    int n = 0;
    if (!blank) {
      if (c >= TK_FIRST) {
        wpPutLiteralCode(b, c);
        n = 4;
      } else {
        b[n++] = stored;
      }
    }
    b[n++] = TK_SOFT_END;
    if (!wpInsertAtCursor(b, n)) return -1;
  } else if (code == TK_HYPHEN || code == TK_SOFTHYPHEN || code == TK_JUSTBLANK) {
    rpCleanUp();
    return 0;
  } else {
    rpMoved = moved;  // a code passed unwritten moves nothing
    return rpStep() ? 0 : -1;
  }
  if (!rpStep()) return -1;
  rpCleanUp();
  return 1;
}

// ---- one replacement ------------------------------------------------------------------------------

void wpReplaceOne(const WpSearchOpts* o) {
  WpCursor& cu = cur();
  const int passedBefore = wpMarkPassedFwd;
  rpGoOn = 0;
  const uint16_t state = wpCtx.cx_state;
  wpCtx.cx_state |= WP_ST_HOLD;
  const char* rep = wpCtx.cx_replText;
  const int repLen = static_cast<int>(std::strlen(rep));
  int i = 0, j = 0, stopped = 0;
  rpMoved = 0;
  for (int guard = 0; i < wpFindPatLen && j < repLen && guard < 1 << 16; ++guard) {
    const int r = wpReplaceCode(static_cast<unsigned char>(rep[j]), 0);
    if (r < 0) {
      stopped = 1;
      break;
    }
    if (r == 1) ++i, ++j;
  }
  for (int guard = 0; !stopped && i < wpFindPatLen && guard < 1 << 16; ++guard) {
    rpMoved = 1;
    const int r = wpReplaceCode(TK_FILL, 1);
    if (r < 0) stopped = 1;
    if (r == 1) ++i;
  }
  // The rest of the replacement goes in after the written codes, in pieces
  // of at most 50 bytes.
  if (!stopped && j < repLen) {
    rpMoved = 1;
    uint8_t buf[64];
    int n = 0;
    for (; j < repLen; ++j) {
      const int c = static_cast<unsigned char>(rep[j]);
      if (c >= TK_FIRST) {
        wpPutLiteralCode(buf + n, c);
        n += 4;
      } else {
        buf[n++] = static_cast<uint8_t>(c == ' ' ? TK_BLANK : c);
      }
      if (n > 46) {
        if (!wpInsertAtCursor(buf, n)) break;
        n = 0;
      }
    }
    if (n) wpInsertAtCursor(buf, n);
  }
  if (o->w[WP_SO_BACK]) {
    // The next pass starts before the replacement.
    for (int k = 0; k < repLen; ++k) {
      if (!wpCharLeft(0)) break;
      for (int guard = 0; guard < 4096 && *cu.cu_pos == TK_JUSTBLANK; ++guard)
        if (!wpCharLeft(0)) break;
    }
  }
  if (wpFindBlockKind == 2) wpCursorToPtr(cu.cu_pos);  // its column from the line
  if (wpFindBlockKind && !o->w[WP_SO_BACK]) rpAfterEnd(passedBefore);
  // Asked about one by one, each replacement is re-flowed and shown at once;
  // without questions only lines whose breaks may have moved wait for the
  // re-flow at the end (characters written over characters that measure and
  // read alike break every line as before).
  if (rpMoved || stopped || rpConfirming || wpFindBlockKind == 2) cu.cu_line->ln_flags |= LN_REFORMAT;
  if (wpCtx.cx_doc) wpCtx.cx_doc->dc_changed = WP_CHANGED;
  wpCtx.cx_state = state;
  if (!wpCtx.cx_abort && rpConfirming && wpFindBlockKind != 2) {
    const WpWinRec& w = wpCtx.cx_winCopy;
    wpCoreUp.reformatAtCursor(cu.cu_row >= w.wr_top && cu.cu_row <= w.wr_bottom);
  }
}

// ---- asking -----------------------------------------------------------------------------------------

void wpReplaceShowMatch(int on) {
  WpCursor& cu = cur();
  const int16_t f = wpMarkPassedFwd, b = wpMarkPassedBack;
  if (on) {
    const WpCursor saved = cu;
    const uint16_t state = wpCtx.cx_state;
    wpCtx.cx_state |= WP_ST_HOLD;
    wpSelKind = WP_SEL_CHAR;
    wpSel.sl_start = cu.cu_line;
    wpSel.sl_startCol = cu.cu_col;
    wpSel.sl_startPos = cu.cu_pos;
    for (int i = 0; i < wpFindPatLen; ++i) {
      rpPassSkipped();
      if (!wpCharRight(0)) break;
    }
    wpSel.sl_end = cu.cu_line;
    wpSel.sl_endCol = cu.cu_col;
    wpSel.sl_endPos = cu.cu_pos;
    wpWinSync();
    wpBlockFlag();
    wpCoreUp.redisplay(0, 0);
    cu = saved;
    wpCtx.cx_state = state;
  } else {
    if (wpSel.sl_start) wpBlockUnflag(wpSel.sl_start, wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
    wpSearchReset();
    wpCoreUp.redisplay(0, 0);
  }
  wpMarkPassedFwd = f;
  wpMarkPassedBack = b;
}

int wpReplaceConfirm(const WpSearchOpts* o) {
  wpWinSyncShow();
  // The whole status line: in command mode the row holds the command's
  // description, which the position alone would half overwrite.
  wpStatusLine();
  const int row = ScreenLayout[LAY_MSG_ROW];
  const int attr = scrColorRoles[ROLE_STANDARD];
  scrFillRow(row, attr);
  BtnRow* bar = mbtnBarNewMsg(WP_BAR_CONFIRM, 0, row, attr, nullptr);
  if (bar) mbtnBarPush(bar);
  const int voice = voiceStateCall(34, 0, 1);
  wpReplaceShowMatch(1);
  // The cursor waits after the question, the layout's first caption.
  const char* question = msgGetText(WP_MSG_CONFIRM, nullptr);
  int width = 0;
  if (question && *question == '[' && (question[1] == '\'' || question[1] == '"')) {
    const char* close = std::strchr(question + 2, question[1]);
    width = close ? static_cast<int>(close - question - 2) : 0;
  }
  scrCursorSet(row, 1 + width + 1);
  int answer = 0;
  for (;;) {
    noiseNotify();
    const int key = keyGet();
    keyCurrent = key;
    if (key == WP_KEY_ENTER) {
      answer = 1;
      break;
    }
    if (key == ' ') {
      answer = 2;
      if (!o->w[WP_SO_BACK]) wpStepOverPattern(o);
      break;
    }
    if (key == WP_KEY_F10 || key == WP_KEY_ESC || wpCtx.cx_abort) {
      answer = 0;
      break;
    }
  }
  if (voice) voiceStateReturn();
  if (bar) mbtnBarFree(bar);
  scrFillRow(row, attr);
  wpReplaceShowMatch(0);
  return answer;
}

// ---- the command ------------------------------------------------------------------------------------

void wpReplaceCmd() {
  WpCursor& cu = cur();
  wpFindRunReset();
  wpFindLastRange[0] = '\0';
  int ok = wpFindReadText(wpCtx.cx_findText, WP_PAT_MAX, WP_MSG_PATTERN_LONG);
  ok &= wpFindReadText(wpCtx.cx_replText, WP_PAT_MAX, WP_MSG_REPLACEMENT_LONG);
  ok &= wpFindReadText(wpCtx.cx_replOpts, WP_OPT_MAX, WP_MSG_OPTIONS_LONG);
  WpSearchOpts& o = wpFindOpts;
  if (!ok || !wpSearchOptions(wpCtx.cx_replOpts, &o, 1) || !wpCtx.cx_findText[0] || !cu.cu_line) {
    wpFindRunEnd(-1);
    return;
  }
  const int range = wpFindRange(&o);
  if (range <= 0) {
    if (range < 0) msgErrorf(msgGetText(WP_MSG_NO_MATCH, nullptr), wpCtx.cx_findText);
    wpFindRunEnd(-1);
    return;
  }
  const int back = o.w[WP_SO_BACK] != 0;
  const int column = wpFindBlockKind == 2;
  if (o.w[WP_SO_TOP] && !wpFindBlockKind) {
    if (back) wpCursorDocEnd(1);
    else wpDocStartKey(1);
  }
  const int all = !o.w[WP_SO_COUNT] && o.w[WP_SO_TOP];
  int n = o.w[WP_SO_COUNT] > 0 ? o.w[WP_SO_COUNT] : 1;
  wpFindStepChoose(&o);
  wpPatternCompile(wpCtx.cx_findText, o.w[WP_SO_CASE]);
  rpConfirming = o.w[WP_SO_CONFIRM] != 0;
  rpPatternAny = std::strcmp(wpCtx.cx_findText, "?") == 0;
  const uint16_t state = wpCtx.cx_state;
  wpCtx.cx_state |= 0x0084;
  const int16_t autoPaginate = wpAutoPaginate;
  wpAutoPaginate = 0;
  if (column) {
    wpCtx.cx_state |= WP_ST_HOLD;
    wpAutoPaginate = 1;
  }
  // Without questions the lines are re-flowed once at the end, not each
  // time the scan leaves a changed line (wpReflowFlagged).
  const int batch = !rpConfirming && !column;
  if (batch) wpCtx.cx_state |= WP_ST_HOLD;
  const int row = cu.cu_row;
  const int startSlot = back ? 0 : wpMarkSave();
  if (back) wpFindRangeStart();
  int matches = 0, stopped = 0;
  WpLineNode* firstHit = nullptr;
  rpGoOn = 0;
  while (!wpCtx.cx_abort && (all || n > 0)) {
    if (back && !wpStepOverPattern(&o)) break;
    // Forward in a block: past the end marker only its last code is left.
    if (!back && wpFindBlockKind && wpMarkPassedFwd && !rpGoOn) break;
    if (!wpFindScan(&o, 1)) break;
    rpGoOn = 0;
    if (!firstHit) firstHit = cu.cu_line;
    ++matches;
    --n;
    const int answer = rpConfirming ? wpReplaceConfirm(&o) : 1;
    if (answer == 0) {
      stopped = 1;
      break;
    }
    if (answer == 1) wpReplaceOne(&o);
  }
  if (column && firstHit && !wpCtx.cx_abort) {
    // The lines the scan passed after the first match are re-flowed with it.
    for (WpLineNode* l = firstHit;; l = l->ln_next) {
      l->ln_flags |= LN_REFORMAT;
      if (l == cu.cu_line || (l->ln_next->ln_kind & LK_HEAD)) break;
    }
  }
  wpFindFirstLine = wpFindLastLine = nullptr;
  wpCtx.cx_state = state;
  const int aborted = wpCtx.cx_abort != 0;
  if (!aborted && batch && matches) wpReflowFlagged();
  if (!aborted && (cu.cu_line->ln_flags & LN_REFORMAT)) wpCoreUp.reformatAtCursor(0);
  WpLineNode* first = startSlot && wpMarkSlots[startSlot] ? wpMarkSlots[startSlot] : cu.cu_line;
  wpMarkerDrop(startSlot);
  wpAutoPaginate = autoPaginate;
  if (!aborted) {
    if (autoPaginate) wpCoreUp.paginate(first);
    else if (column) wpRenumber(first, 0x8000);
  }
  wpCtx.cx_pagePending = 0;
  wpWinSync();
  if (column) wpCursorSetRow(row);
  wpCoreUp.redisplay(0, 0);
  wpStatusPosition();
  if (!stopped && (all ? matches == 0 : n > 0)) msgErrorf(msgGetText(WP_MSG_NO_MATCH, nullptr), wpCtx.cx_findText);
  rpConfirming = 0;
  wpFindRunEnd(-1);
}
