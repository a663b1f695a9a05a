// Moving through tables: rows and their edges, the cursor's vertical steps
// that walk a table column by column, the layout-order steps of renumbering
// and pagination, and the cursor's column steps. Every step works on a copy
// of the line pointer and stores it only on success; every change of the
// visibility masks is undone on the way out (WpMaskScope).
#include <vector>

#include "wp/model/cursor.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"

static inline int wpIsTable(const WpLineNode* l) { return (l->ln_kind & LK_TABLE) != 0; }
static inline int wpIsBreak(const WpLineNode* l) { return (l->ln_kind & LK_PAGE_ANY) != 0; }

// ---- reading ------------------------------------------------------------------------------

int wpTblRowEdge(const WpLineNode* line, int flags) {
  WpMaskScope masks;
  wpHideFlags = 0x8080;
  wpHideKinds = 0x002C;  // spacing lines count
  WpLineNode* n = const_cast<WpLineNode*>(line);
  if (!wpLineStep(&n, flags & 0x1)) return 1;
  if (wpTblNumber(n) != wpTblNumber(line)) return 1;
  return (flags & 0x10) && wpTblRow(n) != wpTblRow(line);
}

int wpTblAtEnd(const WpLineNode* line) {
  WpLineNode* n = const_cast<WpLineNode*>(line);
  if (!wpLineStep(&n, 0)) return 1;
  return wpTblNumber(n) != wpTblNumber(line);
}

int wpTblBandIsSpacing(const WpLineNode* line, int kind) {
  WpLineNode* p = const_cast<WpLineNode*>(line);
  if (!wpTblFirstCol(&p)) return 0;
  for (;;) {
    WpTblHeader h;
    if (!wpIsSpacing(p) || !wpTblHeaderGet(p, &h) || h.th_band != kind) return 0;
    if (!wpTblNextCol(&p)) return 1;
  }
}

int wpTblSpacingTop(const WpLineNode* line) {
  if (!wpIsSpacing(line) || !wpTblBandIsSpacing(line, 1)) return 0;
  WpLineNode* p = const_cast<WpLineNode*>(line);
  wpTblFirstCol(&p);
  while (wpNodePrev(&p)) {
    if (wpIsBreak(p)) return 1;
    WpTblHeader h;
    if (wpIsSpacing(p) && wpTblHeaderGet(p, &h) && h.th_band == 1) continue;
    if (wpLineHidden(p)) continue;
    return 0;
  }
  return 0;
}

int wpBufRefusedInTable(const WpDocRec* doc) {
  const WpLineNode* first = doc->dc_head->ln_next;
  if (first == doc->dc_head || wpIsTable(first)) return 0;
  for (const WpLineNode* l = first->ln_next; l != doc->dc_head; l = l->ln_next)
    if (wpIsTable(l)) return 1;
  return 0;
}

// ---- rows ---------------------------------------------------------------------------------

int wpTblStart(WpLineNode** line) {
  int t = wpTblNumber(*line);
  if (!t || wpCtx.cx_abort) return 0;
  WpLineNode* p = *line;
  if (!wpTblFirstCol(&p)) return 0;
  for (WpLineNode* q = p; wpLineStep(&q, 1) && wpTblNumber(q) == t;) p = q;
  if (wpCtx.cx_abort) return 0;
  *line = p;
  return 1;
}

static int wpTblRowEnd(WpLineNode** line, int last) {
  if (!wpIsTable(*line) || wpCtx.cx_abort) return 0;
  WpMaskScope masks;
  wpHideKinds &= static_cast<uint16_t>(~LK_SPACING);
  WpLineNode* p = *line;
  const int t = wpTblNumber(p), r = wpTblRow(p);
  for (;;) {
    WpLineNode* q = p;
    if (last) wpNodeFwdVisible(&q);
    else wpNodeBackVisible(&q);
    if (q == p || wpTblNumber(q) != t || wpTblRow(q) != r) break;
    p = q;
  }
  if (wpCtx.cx_abort) return 0;
  *line = p;
  return 1;
}

int wpTblRowFirst(WpLineNode** line) { return wpTblRowEnd(line, 0); }
int wpTblRowLast(WpLineNode** line) { return wpTblRowEnd(line, 1); }

int wpTblRowStep(WpLineNode** line, int back) {
  WpLineNode* p = *line;
  const int t = wpTblNumber(p);
  if (!(back ? wpTblRowFirst(&p) : wpTblRowLast(&p))) return 0;
  if (!wpLineStep(&p, back) || wpTblNumber(p) != t || !wpTblRowFirst(&p)) return 0;
  *line = p;
  return 1;
}

int wpTblGotoRow(WpLineNode** line, int row) {
  WpLineNode* p = *line;
  if (!wpTblRowFirst(&p)) return 0;
  // Rows are numbered 1, 2, 3 ... in list order; the bound only guards a
  // damaged numbering.
  for (int guard = 0; wpTblRow(p) != row && guard < 65536; ++guard)
    if (!wpTblRowStep(&p, wpTblRow(p) > row)) break;
  if (wpTblRow(p) != row) return 0;
  *line = p;
  return 1;
}

int wpTblColAtX(WpLineNode** line, int x) {
  WpLineNode* p = *line;
  if (!wpTblFirstCol(&p)) return 0;
  WpLineNode* best = p;
  for (WpLineNode* q = p;;) {
    const WpFmtRec* f = wpFmtGet(q->ln_fmt);
    if (wpTwipsToUnits(q->ln_left, f ? f->fm_pitch : 10) <= x) best = q;
    if (!wpTblNextCol(&q)) break;
  }
  *line = best;
  return 1;
}

// ---- the cursor's vertical steps ------------------------------------------------------------

int wpLineDown(WpLineNode** line) {
  WpLineNode* l = *line;
  if (wpIsTable(l)) {
    WpLineNode* n = l;
    if (wpLineStep(&n, 0) && wpTblNumber(n) == wpTblNumber(l)) {
      *line = n;
      return 1;
    }
    // The last line of its column: on at the top of the next column.
    WpLineNode* c = l;
    if (wpTblNextCol(&c)) {
      while (!wpTblRowEdge(c, 0x1))
        if (!wpLineStep(&c, 1)) break;
      *line = c;
      return 1;
    }
  }
  return wpLineStep(line, 0);
}

int wpLineUp(WpLineNode** line) {
  WpLineNode* l = *line;
  if (wpIsTable(l)) {
    WpLineNode* n = l;
    if (wpLineStep(&n, 1) && wpTblNumber(n) == wpTblNumber(l)) {
      *line = n;
      return 1;
    }
    // The first line of its column: on at the bottom of the column before.
    WpLineNode* c = l;
    if (wpTblPrevCol(&c)) {
      while (!wpTblAtEnd(c))
        if (!wpLineStep(&c, 0)) break;
      *line = c;
      return 1;
    }
  }
  WpLineNode* p = l;
  if (!wpLineStep(&p, 1)) return 0;
  if (wpIsTable(p) && !wpIsTable(l)) {
    // Entering from below: the last line of the last column's cell.
    for (WpLineNode* q = p; wpLineStep(&q, 1) && wpTblSameCell(q, p);) p = q;
    wpTblLastCol(&p);
    for (WpLineNode* q = p; wpLineStep(&q, 0) && wpTblSameCell(q, p);) p = q;
  }
  *line = p;
  return 1;
}

// ---- layout order ------------------------------------------------------------------------------

// Node steps passing lines hidden by wpHideFlags, page breaks and spacing
// lines (a band of spacing lines is passed whole): the first other line.
static int wpLayoutOn(WpLineNode** line, int back) {
  WpLineNode* p = *line;
  while (back ? wpNodePrev(&p) : wpNodeNext(&p)) {
    if (p->ln_flags & wpHideFlags) continue;
    if (wpIsBreak(p) || wpIsSpacing(p) || (p->ln_kind & LK_NEW)) continue;
    *line = p;
    return 1;
  }
  return 0;
}

// The line after a table line leaves its table on, in layout order.
static int wpLayoutStepOut(WpLineNode** line, int back, int breaksHidden) {
  WpLineNode* l = *line;
  WpLineNode* near = back ? l->ln_prev : l->ln_next;
  if (wpIsBreak(near)) {
    if (breaksHidden) return wpLayoutOn(&near, back) ? (*line = near, 1) : 0;
    *line = near;
    return 1;
  }
  if (wpIsBreak(l)) {
    WpLineNode* p = l;
    if (wpLayoutOn(&p, back) && wpIsTable(p)) {
      *line = p;
      return 1;
    }
  }
  WpLineNode* p = l;
  if (!wpLineStep(&p, back)) return 0;
  if (wpIsTable(p)) {
    // Entering a row: its first cell going down; going up, the last text
    // line of its last cell.
    if (!back) {
      wpTblFirstCol(&p);
    } else if (wpTblRowLast(&p) && wpTblLastCol(&p)) {
      WpMaskScope spacing;
      wpHideKinds &= static_cast<uint16_t>(~LK_SPACING);
      for (WpLineNode* q = p; wpIsSpacing(p) && wpLineStep(&q, 1) && wpTblSameCell(q, p);) p = q;
    }
  }
  *line = p;
  return 1;
}

// From a cell's last line to the next column's cell: its first line that is
// no spacing line, or past the rest of the row when only spacing lines remain.
// -1 when the band has no next column.
static int wpLayoutNextCell(WpLineNode** line, int breaksHidden) {
  WpLineNode* c = *line;
  if (!wpTblNextCol(&c)) return -1;
  for (WpLineNode* u = c; wpLineStep(&u, 1) && wpTblSameCell(u, c);) c = u;  // the top of its cell
  while (wpIsSpacing(c) && wpTblNextCol(&c)) {}
  if (!wpIsSpacing(c)) {
    *line = c;
    return 1;
  }
  {
    WpMaskScope spacing;
    wpHideKinds &= static_cast<uint16_t>(~LK_SPACING);
    for (WpLineNode* u = c; wpLineStep(&u, 0) && wpTblSameCell(u, c);) c = u;
  }
  WpLineNode* after = c->ln_next;
  if (wpIsBreak(after) && !breaksHidden) {
    *line = after;
    return 1;
  }
  WpLineNode* p = wpIsBreak(after) ? after : c;
  if (!wpLayoutOn(&p, 0)) return 0;
  *line = p;
  return 1;
}

// From a cell's first line to the last line of the previous column's cell;
// -1 when the band has no previous column.
static int wpLayoutPrevCell(WpLineNode** line) {
  WpLineNode* c = *line;
  if (!wpTblPrevCol(&c)) return -1;
  while (wpIsSpacing(c) && wpTblPrevCol(&c)) {}
  for (WpLineNode* u = c; wpLineStep(&u, 0) && wpTblSameCell(u, c);) c = u;
  *line = c;
  return 1;
}

// One step in layout order: within a cell, to the next or previous cell of
// the row, or out of the row. Page breaks are visited unless the caller's
// masks hid them.
static int wpLayoutStep(WpLineNode** line, int back) {
  WpMaskScope masks;
  const int breaksHidden = (wpHideKinds & LK_PAGE_ANY) != 0;
  wpHideKinds &= static_cast<uint16_t>(~LK_PAGE_ANY);
  WpLineNode* l = *line;
  if (wpIsTable(l) && !wpIsBreak(l)) {
    WpLineNode* n = l;
    if (wpLineStep(&n, back) && !wpIsBreak(n) && wpTblSameCell(n, l)) {
      *line = n;
      return 1;
    }
    int r = back ? wpLayoutPrevCell(line) : wpLayoutNextCell(line, breaksHidden);
    if (r >= 0) return r;
  }
  return wpLayoutStepOut(line, back, breaksHidden);
}

int wpLayoutNext(WpLineNode** line) { return wpLayoutStep(line, 0); }
int wpLayoutPrev(WpLineNode** line) { return wpLayoutStep(line, 1); }

// ---- the cursor in tables ---------------------------------------------------------------------

int wpCursorTblCol(int back) {
  WpCursor& cu = wpCtx.cx_cur;
  WpLineNode* n = cu.cu_line;
  if (!wpIsTable(n)) return 0;
  if (!(back ? wpTblPrevCol(&n) : wpTblNextCol(&n)) && !(back ? wpTblLastCol(&n) : wpTblFirstCol(&n))) return 0;
  cu.cu_line = n;
  wpCursorLineStart();
  cu.cu_tblCol = static_cast<int16_t>(wpTblColNum(n));
  if (wpLineHidden(n)) {
    int shifted = wpWinHScroll();
    wpCursorUp();
    if (shifted) wpCoreUp.redisplay(1, 0);
  }
  return 1;
}

void wpCursorTblBottom() {
  WpCursor& cu = wpCtx.cx_cur;
  const int t = wpTblNumber(cu.cu_line);
  if (!t) return;
  for (;;) {
    const WpLineNode* line = cu.cu_line;
    wpCursorDown();
    if (cu.cu_line == line || wpTblNumber(cu.cu_line) != t) break;
  }
  if (wpTblNumber(cu.cu_line) != t) wpCursorUp();
}

// ---- keep-together ranges ------------------------------------------------------------------------

int wpTblKeepRange(WpLineNode* line, int rowA, int rowB, WpLineNode** first, WpLineNode** last) {
  WpLineNode* a = line;
  WpLineNode* b = line;
  if (!wpTblGotoRow(&a, rowA) || !wpTblGotoRow(&b, rowB) || !wpTblRowLast(&b)) return 0;
  // Keep-together code lines right around the rows: start codes above, end codes below.
  auto codeLine = [](const WpLineNode* l, int type) {
    const WpTextChunk* c = l->ln_text;
    return (l->ln_flags & LN_CODELINE) && c && c->ck_len >= 4 && c->ck_text[0] == TK_CODE && c->ck_text[1] == type;
  };
  while (!(a->ln_prev->ln_kind & LK_HEAD) && codeLine(a->ln_prev, C1_KEEP_ON)) a = a->ln_prev;
  while (!(b->ln_next->ln_kind & LK_HEAD) && codeLine(b->ln_next, C1_KEEP_OFF)) b = b->ln_next;
  *first = a;
  *last = b;
  return 1;
}
