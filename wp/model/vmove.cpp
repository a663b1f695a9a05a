// Vertical movement and page bookkeeping. Row counting is incremental: each
// step adds the rows of one line (its line spacing, a page-break row, an
// in-text ruler row); only leaving a page break upward counts the page again
// from the break before it. Table lines are walked with the table-aware steps,
// keeping the cursor's table column.
#include "wp/model/vmove.h"

#include "core/bytes.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/walk.h"

int16_t wpShowPageBreaks = 1;
int16_t wpTblKeepCol = 1;

// Lines of one text line of a format: (half lines + 1) / 2.
static int wpLinesPer(const WpLineNode* line) {
  const WpFmtRec* f = wpFmtGet(line->ln_fmt);
  return ((f ? f->fm_spacing : 2) + 1) / 2;
}

// Word off of a page-break node's page data (0 when it has none).
int wpPageWord(const WpLineNode* node, int off) {
  const WpTextChunk* c = node->ln_text;
  if (!c || c->ck_len < 13 || c->ck_text[0] != TK_MARK || c->ck_text[1] < 8) return 0;
  return memGetUShort(c->ck_text + 3 + off);
}

uint8_t* wpPageData(WpLineNode* node) {
  WpTextChunk* c = node ? node->ln_text : nullptr;
  if (!c || c->ck_len < PB_MARK_SIZE || c->ck_text[0] != TK_MARK || c->ck_text[1] < PB_SIZE ||
      c->ck_text[2] != MK_HEADER)
    return nullptr;
  return c->ck_text + 3;
}

// The graph record a graph line places (its first 243/253 mark), or null.
static const WpGraphRec* wpGraphOf(WpLineNode* line) {
  if (!(line->ln_flags & LN_GRAPH)) return nullptr;
  for (const WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    for (int i = 0; i + 4 < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
      const uint8_t* p = c->ck_text + i;
      if (p[0] == TK_MARK && p[2] == MK_GRAPH && p[1] >= 2) return wpGraphFind(memGetUShort(p + 3));
    }
  return nullptr;
}

// Rows of a graph line in its page: half its height in half lines.
static int wpGraphLines(const WpGraphRec* g) { return g->gr_height / 2; }

static int wpMovedFrom(const WpLineNode* line, const uint8_t* pos) {
  return cur().cu_line != line || cur().cu_pos != pos;
}

// The table column of the line stepped to (*n): picked afresh under the
// cursor's screen position, or the column the cursor keeps; leaving a table
// forgets the column. edge: the row-edge test of the direction.
static void wpTblColRule(WpLineNode** n, int edge) {
  WpCursor& cu = cur();
  const WpLineNode* l = cu.cu_line;
  if ((*n)->ln_kind & LK_TABLE) {
    int other = wpTblNumber(*n) != wpTblNumber(l) || (!wpTblKeepCol && wpTblRow(*n) != wpTblRow(l));
    if ((cu.cu_tblCol == 0 || other) && wpIsTextLine(l)) {
      wpTblColAtX(n, cu.cu_screenCol + cu.cu_leftCol - win().wr_left);
      cu.cu_tblCol = static_cast<int16_t>(wpTblColNum(*n));
    } else {
      wpTblGotoCol(n, cu.cu_tblCol);
    }
  } else if ((l->ln_kind & LK_TABLE) && (wpIsTextLine(*n) || wpTblRowEdge(l, edge))) {
    cu.cu_tblCol = 0;
  }
}

static void wpRowsBy(int n, int* result) {
  cur().cu_row = static_cast<int16_t>(cur().cu_row + n);
  *result += n < 0 ? -n : n;
}

// ---- down and up --------------------------------------------------------------------------

int wpCursorDown() {
  WpCursor& cu = cur();
  const int ruler = wpCtx.cx_rulerInText != 0;
  WpLineNode* t = cu.cu_line;
  while (t && !wpIsTextLine(t))
    if (!wpLineStep(&t, 1)) t = nullptr;
  int fmt = t ? t->ln_fmt : 0;
  int table = t ? wpTblNumber(t) : 0;
  if (cu.cu_line->ln_flags & LN_GRAPH_ANY) wpRulerStale = 1;
  int result = 0;
  for (;;) {
    WpLineNode* n = cu.cu_line;
    int passed = wpLineStepFwd(&n);
    if (!passed) {
      if (!wpCtx.cx_abort && wpLineHidden(cu.cu_line)) {
        int back = wpCursorUp();
        result = result > back ? result - back : 0;
      }
      return result;
    }
    cu.cu_lineNo += passed;
    if (cu.cu_lineCount > 0 && cu.cu_lineNo > cu.cu_lineCount) cu.cu_lineNo = cu.cu_lineCount;
    wpTblColRule(&n, 0x10);
    // The line spacing of the line being left.
    int extra = (cu.cu_fmtSpacing + 1) / 2 - 1;
    if (extra > 0 && !(cu.cu_line->ln_kind & (LK_PAGE_ANY | LK_TABLE | LK_HEAD)) && !(cu.cu_line->ln_flags & LN_CODELINE)) {
      cu.cu_pageLine = static_cast<uint16_t>(cu.cu_pageLine + extra);
      wpRowsBy(extra, &result);
    }
    cu.cu_line = n;
    if (n->ln_kind & LK_PAGE_ANY) {
      if ((n->ln_kind & LK_PAGE_HARD) && (wpPageWord(n, PB_FLAGS) & PB_F_SECTION)) wpCursorPageLoad(n);
      else cu.cu_pageNum = static_cast<uint16_t>(wpPageWord(n, PB_PAGE));
      cu.cu_pageLine = 0;
      wpLineLoad();  // the cursor's byte pointer belongs to the line it is on
      if (wpShowPageBreaks) wpRowsBy(1, &result);
    } else {
      wpCursorLineStart();
      if (n->ln_flags & LN_CODELINE) {
        if (wpCtx.cx_view & WP_VIEW_KEEP) wpRowsBy(1, &result);
      } else if (n->ln_kind & LK_TABLE) {
        if (!wpTblSpacingTop(n)) {
          wpRowsBy(1, &result);
          ++cu.cu_pageLine;
        }
        if (wpTblNumber(n) != table) {
          if (ruler) wpRowsBy(1, &result);
          wpRulerStale = 1;
        }
        table = wpTblNumber(n);
      } else {
        const WpGraphRec* g = static_cast<const WpGraphRec*>(cu.cu_graph);
        cu.cu_pageLine = static_cast<uint16_t>(cu.cu_pageLine + ((n->ln_flags & LN_GRAPH) && g ? wpGraphLines(g) : 1));
        if ((wpIsTextLine(n) && n->ln_fmt != fmt) || table != 0) {
          if (ruler) wpRowsBy(1, &result);
          wpRulerStale = 1;
        }
        wpRowsBy(1, &result);
      }
    }
    if (!wpLineHidden(n)) return result;
  }
}

int wpCursorUp() {
  WpCursor& cu = cur();
  const WpWinRec& w = win();
  const int ruler = wpCtx.cx_rulerInText != 0;
  wpCtx.cx_scrollReq = 0;
  if (cu.cu_line->ln_flags & LN_GRAPH_ANY) wpRulerStale = 1;
  int result = 0;
  for (;;) {
    WpLineNode* n = cu.cu_line;
    int passed = wpLineStepBack(&n);
    int run = 0;
    if (passed && (n->ln_flags & LN_CODELINE) && (wpHideFlags & LN_CODELINE)) {
      WpLineNode* r = n;
      run = wpHiddenRunAbove(&r);
    }
    if (!passed || run) {
      if (result) return result;
      if (wpCtx.cx_abort) return 0;
      if (ruler && cu.cu_row == w.wr_top && w.wr_bottom > w.wr_top && !(cu.cu_line->ln_kind & LK_TABLE))
        ++wpCtx.cx_scrollReq;
      if (run && (wpCtx.cx_view & WP_VIEW_KEEP)) {
        // The code lines at the document's start that the view shows: the
        // rows free above the cursor take some, the window opens for the rest.
        int top = w.wr_top + ruler;
        int count = run - (cu.cu_row > top ? cu.cu_row - top : 0);
        while (count > 0 && cu.cu_row + count > w.wr_bottom) --count;
        if (count > 0) wpCtx.cx_scrollReq = static_cast<int16_t>(wpCtx.cx_scrollReq + count);
      }
      return 0;
    }
    cu.cu_lineNo -= passed;
    if (cu.cu_lineNo < 1) cu.cu_lineNo = 1;
    wpTblColRule(&n, 0x11);
    WpLineNode* l = cu.cu_line;
    // Leaving a paragraph's first line: an in-text ruler stands above it
    // when the format changes there.
    if ((l->ln_flags & LN_PARA_FIRST) && wpIsTextLine(l) && (!(l->ln_kind & LK_TABLE) || wpTblRowEdge(l, 0x11))) {
      WpLineNode* t = n;
      while (t && !wpIsTextLine(t))
        if (!wpLineStepBack(&t)) t = nullptr;
      if ((l->ln_kind & LK_TABLE) || !t || (t->ln_kind & (LK_TABLE | LK_HEAD)) || t->ln_fmt != l->ln_fmt) {
        if (ruler) wpRowsBy(-1, &result);
        wpRulerStale = 1;
      }
    }
    if (l->ln_kind & LK_PAGE_ANY) {
      cu.cu_pageLine = static_cast<uint16_t>(wpPageLineCount(n, 1));
      if (const WpGraphRec* g = wpGraphOf(n)) cu.cu_pageLine = static_cast<uint16_t>(cu.cu_pageLine + wpGraphLines(g) - 1);
      if (wpShowPageBreaks) wpRowsBy(-1, &result);
    } else if (!(l->ln_flags & LN_CODELINE)) {
      if (!wpTblSpacingTop(n)) {
        const WpGraphRec* g = static_cast<const WpGraphRec*>(cu.cu_graph);
        cu.cu_pageLine = static_cast<uint16_t>(cu.cu_pageLine - ((l->ln_flags & LN_GRAPH) && g ? wpGraphLines(g) : 1));
        wpRowsBy(-1, &result);
      }
    } else if (wpCtx.cx_view & WP_VIEW_KEEP) {
      wpRowsBy(-1, &result);
    }
    // The line spacing of the line entered.
    if (!(n->ln_flags & LN_CODELINE) && !(n->ln_kind & (LK_PAGE_ANY | LK_TABLE))) {
      int extra = wpLinesPer(n) - 1;
      if (extra > 0) {
        if (!(l->ln_kind & LK_PAGE_ANY)) cu.cu_pageLine = static_cast<uint16_t>(cu.cu_pageLine - extra);
        wpRowsBy(-extra, &result);
      }
    }
    cu.cu_line = n;
    wpCursorLineStart();
    if (!wpLineHidden(n)) return result;
  }
}

int wpCursorDownReformat(int repaint) {
  if (cur().cu_line->ln_flags & LN_REFORMAT) wpCoreUp.reformatAtCursor(repaint);
  return wpCursorDown();
}

int wpCursorUpReformat(int repaint) {
  if (cur().cu_line->ln_flags & LN_REFORMAT) wpCoreUp.reformatAtCursor(repaint);
  return wpCursorUp();
}

// ---- the document start, rows and page lines -------------------------------------------------

void wpCursorDocStart() {
  WpCursor& cu = cur();
  const WpWinRec& w = win();
  const int ruler = wpCtx.cx_rulerInText != 0;
  cu.cu_fmtIndex = 0;
  cu.cu_leftCol = static_cast<int16_t>(ruler ? -3 : 0);
  cu.cu_screenCol = w.wr_left;
  if (!wpCtx.cx_doc) return;
  cu.cu_line = wpCtx.cx_doc->dc_head;
  cu.cu_lineNo = 0;  // the head; the first line is line 1
  wpCursorPageLoad(cu.cu_line);
  if (cu.cu_pageNum == 0) cu.cu_pageNum = 1;
  wpLineLoad();
  int16_t saved = wpCtx.cx_abort;
  wpCtx.cx_abort = 0;
  wpCursorDown();
  if (!wpCtx.cx_abort) wpCtx.cx_abort = saved;
  cu.cu_pageLine = 1;
  cu.cu_row = static_cast<int16_t>(w.wr_top + (ruler && w.wr_bottom > w.wr_top ? 1 : 0));
}

void wpCursorSetRow(int row) {
  const WpWinRec& w = win();
  if (row < w.wr_top) row = w.wr_top;
  if (row > w.wr_bottom) row = w.wr_bottom;
  // A trial move: everything it changes is put back on the way out.
  const WpCursor saved = cur();
  const int16_t scrollReq = wpCtx.cx_scrollReq, stale = wpRulerStale;
  const int16_t passedFwd = wpMarkPassedFwd, passedBack = wpMarkPassedBack;
  {
    WpMaskScope masks;
    if (wpCtx.cx_view & WP_VIEW_KEEP) wpHideFlags &= static_cast<uint16_t>(~LN_CODELINE);
    WpCursor& cu = cur();
    cu.cu_row = static_cast<int16_t>(row);
    while (w.wr_top < cu.cu_row) {
      const WpLineNode* line = cu.cu_line;
      const uint8_t* pos = cu.cu_pos;
      wpCursorUp();
      if (!wpMovedFrom(line, pos)) break;
    }
    if (cu.cu_row > w.wr_top) row -= cu.cu_row - w.wr_top - (wpCtx.cx_rulerInText ? 1 : 0);
  }
  cur() = saved;
  wpCtx.cx_scrollReq = scrollReq;
  wpRulerStale = stale;
  wpMarkPassedFwd = passedFwd;
  wpMarkPassedBack = passedBack;
  cur().cu_row = static_cast<int16_t>(row);
}

namespace {

// The page lines from node back to the page break before it; *brk gets that
// break, or null when the walk reached the document start.
int pageLinesBack(WpLineNode* node, WpLineNode** brk) {
  int count = 0, current = -1, per = 1;
  if (!(node->ln_flags & LN_CODELINE) && !(node->ln_kind & LK_PAGE_ANY)) {
    count = 1;
    if (!(node->ln_flags & LN_GRAPH)) {
      current = node->ln_fmt;
      per = wpLinesPer(node);
    }
  }
  *brk = nullptr;
  WpLineNode* p = node;
  while (wpLineStepBack(&p)) {
    if (p->ln_kind & LK_PAGE_ANY) {
      *brk = p;
      break;
    }
    if (p->ln_flags & LN_GRAPH) {
      if (const WpGraphRec* g = wpGraphOf(p)) count += wpGraphLines(g);
    } else if (!(p->ln_flags & LN_CODELINE)) {
      if (p->ln_fmt != current) {
        current = p->ln_fmt;
        per = wpLinesPer(p);
      }
      if (p->ln_kind & LK_TABLE) count += wpTblSpacingTop(p) ? 0 : 1;
      else count += per;
    }
  }
  return count;
}

// Whether node is among the lines after from up to to: the lines one
// pagination step went over (to null: it ran to the document's end). A step
// leaves no break between its start and its end, so going back from to
// meets from; anything else is answered yes, so the caller counts again.
bool stepReached(const WpLineNode* from, const WpLineNode* to, const WpLineNode* node) {
  if (!to) return true;
  for (const WpLineNode* p = to; p != from; p = p->ln_prev)
    if (p == node || (p->ln_kind & LK_HEAD)) return true;
  return false;
}

}  // namespace

int wpPageLineCount(WpLineNode* node, int reload) {
  WpLineNode* brk = nullptr;
  int count = pageLinesBack(node, &brk);
  bool counted = true;
  for (;;) {
    // A break pagination has not settled yet: one step more, then again.
    // The frontier itself is never settled for node: the page after it is
    // still to be laid out, and may end before node.
    if (!brk || !wpCtx.cx_pagePending || !wpCtx.cx_pageFrontier) break;
    int sect = wpPageWord(brk, PB_SECT_NUM), page = wpPageWord(brk, PB_PAGE);
    int unsettled = (wpPageWord(brk, PB_FLAGS) & PB_F_UNSETTLED) || sect > wpCtx.cx_pageSettledSect ||
                    (sect == wpCtx.cx_pageSettledSect && page > wpCtx.cx_pageSettledPage) ||
                    brk == wpCtx.cx_pageFrontier;
    if (!unsettled) break;
    WpLineNode* const from = wpCtx.cx_pageFrontier;
    const int stepped = wpCoreUp.paginateOne();
    counted = false;
    // Every step moves the frontier on, unless it was stopped.
    if (!stepped || wpCtx.cx_abort || wpCtx.cx_pageFrontier == from) break;
    // The step started at node's break and stopped at a new one before
    // node: that is node's break now, and the lines between are counted
    // once pagination is done with them, not after every page. (A break
    // not laid out yet is one the walk back passes: counted again.)
    WpLineNode* const to = wpCtx.cx_pageFrontier;
    if (brk == from && to && !(to->ln_kind & LK_NEW) && !stepReached(from, to, node))
      brk = to;
    else
      count = pageLinesBack(node, &brk), counted = true;
  }
  // After the last step the count is taken from the lines as they are now.
  if (!counted) count = pageLinesBack(node, &brk);
  if (reload) wpCursorPageLoad(brk ? brk : wpCtx.cx_doc->dc_head);
  return count;
}

int wpHiddenRunAbove(WpLineNode** node) {
  int count = 1;
  WpLineNode* p = *node;
  for (;;) {
    WpLineNode* q = p;
    if (!wpLineStepBack(&q)) {
      *node = p;
      return count;
    }
    p = q;
    if (wpIsTextLine(p)) return 0;
    if (p->ln_flags & LN_CODELINE) ++count;
  }
}
