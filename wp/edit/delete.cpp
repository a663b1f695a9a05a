// Deleting the code under the cursor (Delete, Backspace, typeover and replace
// use it). Nothing is removed at once: the code becomes filler 245 and the
// next reformat squeezes it out, so a cursor block saved before a blank stays
// valid after it. A line end joins the next line or takes an empty line with
// it, after which the page breaks and keep-together areas that meet are
// tidied; what must not be left (a table or graph first in the document, two
// section breaks with nothing between) is refused before anything changes.
#include "wp/edit/delete.h"

#include "core/bytes.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/ctx.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/model/model.h"
#include "wp/edit/motion.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"
#include "wp/model/wpup.h"

int16_t wpDelRepaint, wpDelPairRepaint;

// cx_state requests of a deletion: the reformat renumbers, repaints what
// moved below, and an indent tab came up from a joined line.
enum : uint16_t { DEL_ST_INDENTTAB = 0x0008, DEL_ST_RENUMBER = 0x0020, DEL_ST_REPAINT = 0x0060 };

// Renumbering after lines went: section numbers (and what follows them).
enum { DEL_RENUMBER_SECTIONS = 8, DEL_RENUMBER_ALL_KINDS = 15 };

static int wpIsSectionBreak(const WpLineNode* l) {
  return (l->ln_kind & LK_PAGE_HARD) && (wpPageWord(l, PB_FLAGS) & PB_F_SECTION);
}

// Which page break gives way when two meet: soft 1, hard 2, section 3.
static int wpBreakStrength(const WpLineNode* l) {
  if (wpIsSectionBreak(l)) return 3;
  return (l->ln_kind & LK_PAGE_HARD) ? 2 : 1;
}

static int wpIsTableLine(const WpLineNode* l) { return (l->ln_kind & LK_TABLE) != 0; }

// The type of the first 241 code of a line, 0 when it has none.
int wpLineCodeType(WpLineNode* line) {
  for (const WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i))
      if (c->ck_text[i] == TK_CODE && i + 3 < c->ck_len) return c->ck_text[i + 1];
  return 0;
}

static void wpRefuse(int message) {
  msgError(message);
  wpMenuLine();
}

// Re-reads the code under the cursor without moving.
static void wpCursorRedecode() {
  cur().cu_codeLen = 0;
  wpCursorStep();
}

// ---- small operations --------------------------------------------------------------------

int wpCodeIs(int kind, int value) {
  const uint8_t* p = cur().cu_pos;
  if (!p) return 0;
  switch (kind) {
    case 0: return *p == value;
    case TK_CODE: return p[0] == TK_CODE && p[1] == value;
    case TK_MARK: return p[0] == TK_MARK && p[2] == value;
    default: return 0;
  }
}

void wpBlankAndStep() { wpCodeBlankCurNext(); }

void wpDropTrailingMarkRecs() {
  WpCursor& cu = cur();
  if (!*cu.cu_pos) return;
  const WpCursor start = cu;
  if (!cu.cu_codeLen) wpCursorDecode();
  // wpCursorStep passes exactly the pending code: the named marks behind it,
  // which the character steps pass silently, are met one by one.
  while (wpCursorStep() == TK_MARK && cu.cu_pos[2] == MK_NAMED) {
    if (cu.cu_pos[1] >= 4) wpMarkRecDrop(wpMarkRecById(memGetULong(cu.cu_pos + 3)));
    wpCodeBlank(cu.cu_pos);
  }
  cu = start;  // blanking moved no chunk: the saved block is still good
}

int wpSoftHyphenRestore(int stay) {
  WpCursor& cu = cur();
  const WpCursor start = cu;
  int turned = 0;
  if (wpCursorNextChar()) {
    const WpCursor next = cu;
    cu = start;
    wpWalkFromCursor();
    while (wpWalker.wk_pos != next.cu_pos) {
      wpWalkNext();
      if (!wpWalker.wk_code) break;
      if (wpWalker.wk_code == TK_SOFTHYPHEN_IN) {
        *wpWalker.wk_last = TK_SOFTHYPHEN;
        turned = 1;
      }
    }
    if (turned && !stay) cu = next;
  }
  if (cu.cu_pos[0] == TK_MARK && cu.cu_pos[2] == MK_NAMED) {
    wpCursorLineStart();
    wpCursorLineEnd();
  }
  return turned;
}

int wpLineHasText() {
  wpWalkStart(cur().cu_line);
  for (;;) {
    int ch = wpWalkNext();
    uint8_t code = wpWalker.wk_code;
    if (ch) return 1;
    if (wpIsLineEnd(code)) return 0;
    if (code == TK_FILL) continue;
    if (code == TK_MARK && (wpCtx.cx_w3Type == MK_TABLE || wpCtx.cx_w3Type == MK_GRAPH)) continue;
    return 1;
  }
}

int wpParaHasNumber(WpLineNode* line) {
  if (!line) return 0;
  if (line->ln_kind & LK_PARANUM) return 1;
  for (int back = 1; back >= 0; --back) {
    const uint16_t edge = back ? LN_PARA_FIRST : LN_PARA_END;
    WpLineNode* p = line;
    while (!(p->ln_flags & edge)) {
      WpLineNode* q = p;
      if (!wpLineStep(&q, back) || !wpTblSameCell(q, line)) break;
      if (q->ln_kind & LK_PARANUM) return 1;
      p = q;
    }
  }
  return 0;
}

int wpNextSameCell() {
  WpLineNode* n = cur().cu_line;
  if (wpLineStep(&n, 0) && wpTblSameCell(n, cur().cu_line)) return 1;
  wpRefuse(WP_MSG_JOIN_CELLS);
  return 0;
}

// ---- the code under the cursor --------------------------------------------------------------

void wpDeleteChar(int repaint, int partnerRepaint) {
  WpCursor& cu = cur();
  wpDelRepaint = static_cast<int16_t>(repaint);
  wpDelPairRepaint = static_cast<int16_t>(partnerRepaint);
  if (!cu.cu_line || !cu.cu_pos || *cu.cu_pos == TK_EOD) return;
  if (wpCtx.cx_doc) wpCtx.cx_doc->dc_changed = WP_CHANGED;
  cu.cu_line->ln_flags |= LN_REFORMAT;
  wpCursorRedecode();
  wpDropTrailingMarkRecs();
  wpSoftHyphenRestore(1);
  int done = 0;
  if (*cu.cu_pos == TK_HYPHEN || *cu.cu_pos == TK_SOFTHYPHEN) {
    wpBlankAndStep();
    done = *cu.cu_pos != 0 && *cu.cu_pos != TK_EOL;
  }
  if (!done) {
    const int code = *cu.cu_pos;
    if (code == TK_EOL || code == 0) {
      const WpLineNode* l = cu.cu_line;
      const int emptyPara = (l->ln_flags & LN_PARA_FIRST) && (l->ln_flags & LN_PARA_END) && !wpLineHasText();
      if (code == TK_EOL && !emptyPara) wpJoinNext();
      else wpDeleteEmptyLine();
      return;
    }
    if (wpCodeIs(TK_MARK, MK_NOTE) || wpCodeIs(TK_MARK, MK_PARANUM) ||
        (code == TK_INDENTTAB && (cu.cu_line->ln_kind & LK_PARANUM))) {
      // The numbers after it change: renumber and repaint what moved.
      wpBlankAndStep();
      wpCtx.cx_state |= DEL_ST_REPAINT;
      wpCoreUp.reformatAtCursor(repaint);
      return;
    }
    if (wpCodeIs(TK_MARK, MK_HIDREF)) {
      wpCoreUp.hiddenExpand();
      wpCoreUp.reformatAtCursor(0);
      if (!wpAutoPaginate) wpRenumber(cu.cu_line, DEL_RENUMBER_ALL_KINDS);
      wpCursorRedecode();
      if (*cu.cu_pos == TK_HIDE_ON || *cu.cu_pos == TK_HIDE_OFF) {
        wpDelRepaint = wpDelPairRepaint = 0;
        wpDeletePair(0, TK_HIDE_ON, 0, TK_HIDE_OFF);
      }
      wpCoreUp.redisplay(0, 0);
      if (wpNoticePending) {
        wpUp.tellUser();
        wpMenuLine();
      }
      return;
    }
    if (code == TK_HIDE_ON || code == TK_HIDE_OFF) wpDeletePair(0, TK_HIDE_ON, 0, TK_HIDE_OFF);
    else if (code == TK_IDX_END || wpCodeIs(TK_MARK, MK_INDEX)) wpDeletePair(TK_MARK, MK_INDEX, 0, TK_IDX_END);
    else if (wpCodeIs(TK_CODE, C1_TOC_ON) || wpCodeIs(TK_CODE, C1_TOC_OFF))
      wpDeletePair(TK_CODE, C1_TOC_ON, TK_CODE, C1_TOC_OFF);
    else wpBlankAndStep();
  }
  wpCursorRedecode();
  if (repaint) wpCoreUp.redisplayCurLine();
}

// ---- pairs ----------------------------------------------------------------------------------

void wpDeletePair(int a, int b, int c, int d) {
  WpCursor& cu = cur();
  const int slot = wpMarkSave();
  if (!slot) return;
  WpLineNode* start = cu.cu_line;
  start->ln_flags &= static_cast<uint16_t>(~LN_REFORMAT);
  const int closing = wpCodeIs(c, d);
  wpBlankAndStep();
  const WpCursor saved = cu;
  if (wpDelRepaint) {
    wpWinSync();
    wpCoreUp.redisplayCurLine();
  }
  // The partner: nested pairs counted, backward from a closing code,
  // forward from an opening one. The steps must not re-flow a flagged line
  // on the way: that would rebuild chunks the saved cursor points into.
  const uint16_t state = wpCtx.cx_state;
  wpCtx.cx_state |= WP_ST_HOLD;
  int depth = 0;
  int moved = closing ? wpCharLeft(0) : 1;
  while (moved && !wpCtx.cx_abort) {
    if (wpCodeIs(a, b)) ++depth;
    else if (wpCodeIs(c, d)) --depth;
    if (depth == (closing ? 1 : -1)) {
      wpDropTrailingMarkRecs();
      wpCodeBlank(cu.cu_pos);
      const WpWinRec& w = win();
      if (wpDelPairRepaint && cu.cu_row >= w.wr_top && cu.cu_row <= w.wr_bottom)
        wpCoreUp.drawLine(cu.cu_line, cu.cu_row, 1);
      break;
    }
    moved = closing ? wpCharLeft(0) : wpCharRight(0);
  }
  wpCtx.cx_state = static_cast<uint16_t>((wpCtx.cx_state & ~WP_ST_HOLD) | (state & WP_ST_HOLD));
  // Every line between the two codes is laid out again.
  WpLineNode* p = cu.cu_line;
  p->ln_flags |= LN_REFORMAT;
  while (p != start && (closing ? wpLineDown(&p) : wpLineUp(&p))) p->ln_flags |= LN_REFORMAT;
  wpPosRestore(&saved);
  wpMarkRestore(slot);
  wpWinSync();
}

// ---- line ends ------------------------------------------------------------------------------

void wpJoinNext() {
  WpCursor& cu = cur();
  WpLineNode* l = cu.cu_line;
  WpLineNode* n = l;
  int fmtChanged = 0, tookNext = 0;
  if (wpLineStep(&n, 0)) {
    if (!wpTblSameCell(l, n)) {
      wpRefuse(WP_MSG_JOIN_CELLS);
      return;
    }
    const WpFmtRec* lf = wpFmtGet(l->ln_fmt);
    wpCtx.cx_spacingDelta = static_cast<int16_t>(-(((lf ? lf->fm_spacing : 2) + 1) / 2));
    if (l->ln_flags & LN_PARA_END) {
      if (wpParaHasNumber(n) && wpParaHasNumber(l)) wpCtx.cx_state |= DEL_ST_RENUMBER;
      l->ln_flags &= static_cast<uint16_t>(~LN_PARA_END);
      n->ln_flags &= static_cast<uint16_t>(~LN_PARA_FIRST);
      if (cu.cu_fmtIndex != n->ln_fmt) {
        // The joined paragraph keeps L's format, unless L is a paragraph's
        // first line with nothing before its end: then it takes n's.
        int fmt = l->ln_fmt;
        if (l->ln_flags & LN_PARA_FIRST) {
          const WpCursor trial = cu;
          const uint16_t view = wpCtx.cx_view;
          wpCtx.cx_view = 0;
          const int canBack = wpCursorPrevChar() != 0;
          wpCtx.cx_view = view;
          cu = trial;
          if (!canBack) {
            fmt = n->ln_fmt;
            tookNext = 1;
            l->ln_fmt = static_cast<uint16_t>(fmt);
          }
        }
        const WpFmtRec* nf = wpFmtGet(fmt);
        const WpFmtRec* of = wpFmtGet(n->ln_fmt);
        const int narrower = nf && of && nf->fm_spacing < of->fm_spacing;
        if (narrower) wpTblHooksInstall();
        // n and the rest of its paragraph take the format.
        WpLineNode* p = n;
        for (;;) {
          if (narrower) wpTblFreeHook(p);
          const int last = (p->ln_flags & LN_PARA_END) != 0;
          p->ln_fmt = static_cast<uint16_t>(fmt);
          p->ln_flags |= LN_REFORMAT;
          if (last || !wpLineStep(&p, 0)) break;
        }
        fmtChanged = 1;
      }
    }
    *cu.cu_pos = TK_SOFT_END;  // the reformatter joins the lines
  }
  wpCoreUp.reformatAtCursor(wpDelRepaint && !fmtChanged);
  if (!wpDelRepaint || !fmtChanged) return;
  if (wpIsTableLine(cu.cu_line)) {
    wpCoreUp.redisplay(0, 0);
    return;
  }
  const WpWinRec& w = win();
  const int col = cu.cu_col, row = cu.cu_row;
  int from = w.wr_top;
  if (!tookNext && cu.cu_row > w.wr_top && wpCursorUp()) {
    from = cu.cu_row < w.wr_top ? w.wr_top : cu.cu_row;
    wpCursorDown();
  }
  wpCursorToColumn(col);
  cu.cu_row = static_cast<int16_t>(row);
  wpCoreUp.redisplayArea(from, w.wr_bottom, w.wr_left, w.wr_right, 1);
}

void wpJoinCellLine() {
  WpCursor& cu = cur();
  WpLineNode* l = cu.cu_line;
  const int graph = !wpIsTableLine(l);
  if (graph) {
    WpLineNode* n = l;
    if (!wpLineStepFwd(&n)) return;
    if ((n->ln_kind & (LK_PAGE_HARD | LK_TABLE)) || (n->ln_flags & LN_CODELINE)) return;
  } else if (!wpNextSameCell()) {
    return;
  }
  const WpFmtRec* f = wpFmtGet(l->ln_fmt);
  if (f && f->fm_spacing > 2) {
    wpTblHooksInstall();
    wpTblFreeHook(l);
  }
  int fmtShown = 0;
  WpLineNode* n = l;
  if (wpLineStep(&n, 0)) {
    fmtShown = wpCtx.cx_rulerInText && graph && l->ln_fmt != n->ln_fmt;
    l->ln_fmt = n->ln_fmt;
    l->ln_font = n->ln_font;
    if (n->ln_flags & LN_HAS_INDENTTAB) wpCtx.cx_state |= DEL_ST_INDENTTAB;
  }
  l->ln_flags = static_cast<uint16_t>((l->ln_flags & LN_GRAPH_ANY) | LN_REFORMAT | LN_PARA_FIRST);
  // The cursor markers, anchors and position marks the line holds stay known.
  l->ln_kind &= LK_TABLE | LK_MARKER;
  if (*cu.cu_pos == TK_EOL) {
    *cu.cu_pos = TK_SOFT_END;
  } else if (*cu.cu_pos == 0) {
    const uint8_t end = TK_SOFT_END;  // the line gets 247 and its 238
    if (!wpInsertAtCursor(&end, 1)) return;
  }
  wpCoreUp.reformatAtCursor(wpDelRepaint && !fmtShown);
  if (wpDelRepaint && fmtShown) {
    ++cu.cu_row;
    wpCoreUp.redisplay(0, 0);
  }
}

// ---- empty lines and what meets after them ------------------------------------------------------

int wpLineDeleteCheck(WpLineNode* first, WpLineNode* last) {
  WpMaskScope masks;
  wpHideKinds &= static_cast<uint16_t>(~LK_PAGE_ANY);
  wpHideFlags &= static_cast<uint16_t>(~LN_GRAPH);
  WpLineNode* p = first;
  int atStart = 0;
  if (!wpLineStep(&p, 1)) atStart = 1;
  else if (!wpIsSectionBreak(p)) return 0;
  int refusal = 0;
  for (p = last; !refusal && wpLineStep(&p, 0);) {
    if (p->ln_kind & LK_PAGE_ANY) {
      if (!atStart && wpIsSectionBreak(p)) refusal = WP_MSG_SECTION_EMPTY;
      continue;
    }
    if (p->ln_flags & LN_GRAPH) refusal = atStart ? WP_MSG_GRAPH_FIRST : 0;
    else if (atStart && wpIsTableLine(p)) refusal = WP_MSG_TABLE_FIRST;
    break;
  }
  if (!refusal) return 0;
  wpRefuse(refusal);
  return 1;
}

void wpDeleteEmptyLine() {
  WpCursor& cu = cur();
  const WpWinRec& w = win();
  WpLineNode* l = cu.cu_line;
  if ((l->ln_flags & LN_GRAPH_ANY) || wpIsTableLine(l)) {
    wpJoinCellLine();
    return;
  }
  if (wpLineDeleteCheck(l, l)) return;
  const int row = cu.cu_row;
  int from;
  wpCursorUp();
  const int up = cu.cu_line != l;
  if (up) {
    from = cu.cu_row < w.wr_top || cu.cu_row > w.wr_bottom ? w.wr_top : cu.cu_row;
  } else {
    from = w.wr_top;
    wpCursorDown();
    if (cu.cu_line == l) return;  // the document's only line stays
    wpCtx.cx_scrollReq = 0;
    cu.cu_pageLine = 1;
    --cu.cu_lineNo;
  }
  cu.cu_row = static_cast<int16_t>(row);
  wpNodeDelete(l);
  --cu.cu_lineCount;
  if (up) wpCursorDown();
  cu.cu_row = static_cast<int16_t>(row);
  const int f = wpDropEmptyKeepAreas();
  const int g = wpMergePageBreaks();
  cu.cu_lineCount -= f + g;
  int r = cu.cu_row;
  if (wpCtx.cx_view & WP_VIEW_KEEP) r -= f;
  if (wpShowPageBreaks) r -= g;
  wpCursorSetRow(r);
  if (g || wpAutoPaginate) {
    WpLineNode* below = cu.cu_line;
    wpCursorUp();
    const int back = cu.cu_line != below;
    if (wpAutoPaginate) wpCoreUp.paginate(cu.cu_line);
    else wpRenumber(cu.cu_line, DEL_RENUMBER_SECTIONS);
    if (back) wpCursorDown();
  }
  if (wpDelRepaint) wpCoreUp.redisplayArea(from, w.wr_bottom, w.wr_left, w.wr_right, 0);
}

int wpDropEmptyKeepAreas() {
  WpMaskScope masks;
  wpHideFlags &= static_cast<uint16_t>(~LN_NOT_TEXT);
  int count = 0;
  WpLineNode* p = cur().cu_line;
  WpLineNode* remembered = nullptr;
  while (wpLineStep(&p, 1)) {
    if (p->ln_flags & LN_CODELINE) {
      if (wpLineCodeType(p) != C1_KEEP_ON) {
        remembered = p;
      } else if (remembered) {
        // Start and end with nothing between: the area goes.
        wpNodeDelete(p);
        wpNodeDelete(remembered);
        count += 2;
        remembered = nullptr;
        p = cur().cu_line;
      }
      continue;
    }
    if (p->ln_flags & LN_GRAPH) {
      remembered = nullptr;  // an area that holds a graph is not empty
      continue;
    }
    break;
  }
  return count;
}

// The head's header mark takes the place of a section break's mark that
// comes to stand first in the document.
static void wpHeaderFromSection(WpLineNode* brk) {
  WpDocRec* doc = wpCtx.cx_doc;
  WpLineNode* head = doc->dc_head;
  WpTextChunk* t = head->ln_text;
  head->ln_text = brk->ln_text;
  brk->ln_text = t;
  const WpTextChunk* c = head->ln_text;
  if (!c || c->ck_len < PB_MARK_SIZE || c->ck_text[0] != TK_MARK || c->ck_text[1] < PB_SIZE) return;
  uint8_t* data = head->ln_text->ck_text + 3;
  const WpSectRec* s = wpSectGet(doc, memGetUShort(data + PB_SECT_INDEX));
  memPutShort(data + PB_SECT_NUM, static_cast<uint16_t>(doc->dc_firstSect));
  memPutShort(data + PB_PAGE, static_cast<uint16_t>(s && s->startPage ? s->startPage : 1));
}

int wpMergePageBreaks() {
  WpMaskScope masks;
  wpHideKinds &= static_cast<uint16_t>(~LK_PAGE_ANY);
  wpHideFlags &= static_cast<uint16_t>(~LN_GRAPH);
  int count = 0;
  WpLineNode* kept = nullptr;  // the break that stays of those met so far
  WpLineNode* p = cur().cu_line;
  for (;;) {
    WpLineNode* q = p;
    if (!wpLineStep(&q, 1)) {
      // Nothing above: a break first in the document goes too.
      if (kept && !wpCtx.cx_abort) {
        if (wpIsSectionBreak(kept)) wpHeaderFromSection(kept);
        wpNodeDelete(kept);
        ++count;
      }
      break;
    }
    if (!(q->ln_kind & LK_PAGE_ANY)) break;
    if (!kept) {
      kept = p = q;
      continue;
    }
    if (wpBreakStrength(q) >= wpBreakStrength(kept)) {
      wpNodeDelete(kept);
      kept = p = q;
    } else {
      wpNodeDelete(q);
      p = kept;
    }
    ++count;
  }
  return count;
}
