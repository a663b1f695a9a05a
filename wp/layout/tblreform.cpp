// Re-flowing text inside tables: the cell-aware pieces the paragraph
// reformatter calls on table lines, and the table case of the reformat
// driver, which re-flows one column at a time so that a change in one cell
// leaves the other columns' lines as they stand.
#include "wp/layout/tblreform.h"

#include <cstdlib>
#include <cstring>

#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/layout/reformat.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"

static int wpTblLinesPerText(const WpLineNode* line) {
  const WpFmtRec* f = wpFmtGet(line->ln_fmt);
  return ((f ? f->fm_spacing : 2) + 1) / 2;
}

static void wpTblBandKindSet(WpLineNode* line, int band) {
  line->ln_text->ck_text[3 + TH_BAND] = static_cast<uint8_t>(band);
}

// ---- for the paragraph reformatter ------------------------------------------------

WpTextChunk** wpTblTextSlot(WpLineNode* line) {
  WpTblHeader h;
  if (!wpTblHeaderGet(line, &h)) return &line->ln_text;
  WpTextChunk* head = line->ln_text;
  if (head->ck_len > WP_TBL_MARK_SIZE) {
    // The header shares its chunk with text: the text moves to a chunk of its own.
    WpTextChunk* rest = wpChunkNew(head->ck_len - WP_TBL_MARK_SIZE);
    if (!rest) return nullptr;
    std::memcpy(rest->ck_text, head->ck_text + WP_TBL_MARK_SIZE, rest->ck_len);
    rest->ck_next = head->ck_next;
    head->ck_next = rest;
    head->ck_len = WP_TBL_MARK_SIZE;
    head->ck_text[WP_TBL_MARK_SIZE] = 0;
  }
  return &head->ck_next;
}

// One step down the cell, spacing lines visited; null at the cell's end.
static WpLineNode* wpTblCellStep(WpLineNode* line) {
  WpMaskScope masks;
  wpHideFlags = WP_HIDE_FLAGS_START;
  wpHideKinds = WP_HIDE_KINDS_START & static_cast<uint16_t>(~LK_SPACING);
  WpLineNode* p = line;
  if (!wpLineStep(&p, 0) || !(p->ln_kind & LK_TABLE) || !wpTblSameCell(p, line)) return nullptr;
  return p;
}

WpLineNode* wpTblCellNextText(WpLineNode* line) {
  for (WpLineNode* p = wpTblCellStep(line); p; p = wpTblCellStep(p))
    if (!(p->ln_kind & LK_SPACING)) return p;
  return nullptr;
}

void wpTblReformatBegin(WpLineNode* line) {
  wpTblHooksInstall();  // the renumbering walk re-flows cells too
  WpTblHeader h;
  for (WpLineNode* p = wpTblCellStep(line); p && (p->ln_kind & LK_SPACING); p = wpTblCellStep(p))
    if (wpTblHeaderGet(p, &h) && h.th_band == 1) wpTblBandKindSet(p, 2);
}

WpTextChunk* wpTblLineTakeText(WpLineNode* line) {
  WpTextChunk** slot = wpTblTextSlot(line);
  if (!slot || !*slot || slot == &line->ln_text) return nullptr;
  WpTextChunk* end = wpChunkNew(1);
  if (!end) return nullptr;
  end->ck_text[0] = TK_EOL;
  WpTextChunk* text = *slot;
  *slot = end;
  line->ln_kind |= LK_SPACING;
  line->ln_flags = 0;
  wpTblBandKindSet(line, 2);
  const WpFmtRec* f = wpFmtGet(line->ln_fmt);
  if (f && f->fm_spacing > 2 && wpTblFreeHook) wpTblFreeHook(line);
  return text;
}

WpLineNode* wpTblSplitTarget(WpLineNode* line) {
  WpLineNode* keep = wpTblCurLine;
  wpTblCurLine = line;
  WpLineNode* next = wpTblSpacingLines(0);
  wpTblCurLine = keep;
  return next;
}

void wpTblSplitUndo(WpLineNode* next, WpTextChunk* chunk) {
  WpTblHeader h;
  next->ln_kind |= LK_SPACING;
  next->ln_flags = 0;
  if (!wpTblHeaderGet(next, &h) || next->ln_text->ck_len > WP_TBL_MARK_SIZE || next->ln_text->ck_next) {
    // the line still has its line end
    wpBlockFree(chunk);
  } else {
    std::memset(chunk->ck_text, TK_FILL, chunk->ck_len);
    chunk->ck_text[chunk->ck_len - 1] = TK_EOL;
    next->ln_text->ck_next = chunk;
  }
  if (wpTblHeaderGet(next, &h)) wpTblBandKindSet(next, 2);
}

void wpTblLineDone(WpLineNode* line, int split) {
  if (wpCtx.cx_abort) return;
  if (!split && wpTblLinesPerText(line) > 1) {
    WpLineNode* keep = wpTblCurLine;
    wpTblCurLine = line;
    wpTblSpacingLines(1);
    wpTblCurLine = keep;
  }
  if (wpTblTidyHook) wpTblTidyHook(line);
}

// ---- the driver's table case ----------------------------------------------------------

int wpTblRowFlagged() {
  WpLineNode* p = wpCtx.cx_cur.cu_line;
  if (!p || !(p->ln_kind & LK_TABLE)) return 0;
  const WpLineNode* self = p;
  if (!wpTblFirstCol(&p)) return 0;
  do {
    if (p != self && (p->ln_flags & LN_REFORMAT) && !(p->ln_kind & LK_SPACING)) return 1;
  } while (wpTblNextCol(&p));
  return 0;
}

// Re-flows one line the driver's way: indent tabs flag the paragraph's rest
// first, and the indent position ends with the paragraph.
static void wpTblLineReformat(WpLineNode** line) {
  if ((*line)->ln_flags & LN_HAS_INDENTTAB) wpParaFlag(*line);
  wpReformat(line);
  if ((*line)->ln_flags & LN_PARA_END) wpIndentPos = 0;
}

int wpTblRowReformat(int flagged) {
  WpEditCtx& cx = wpCtx;
  WpCursor& cu = cx.cx_cur;
  WpLineNode* first = cu.cu_line;
  const int table = wpTblNumber(first);
  if (!table || !wpTblRowFirst(&first) || !wpTblFirstCol(&first)) return 0;
  const int startRow = cu.cu_row;
  {
    // The walk keeps to text lines: spacing lines are the cells' business.
    WpMaskScope masks;
    wpHideFlags = WP_HIDE_FLAGS_START;
    wpHideKinds = WP_HIDE_KINDS_START;
    // The row's first band stays where it is while its cells re-flow: only
    // lines after a cell's first line are pulled up, moved or removed.
    for (int col = 1; !cx.cx_abort; ++col) {
      WpLineNode* p = first;
      if (!wpTblGotoCol(&p, col)) break;
      while (!cx.cx_abort) {
        if (!flagged || (p->ln_flags & LN_REFORMAT)) wpTblLineReformat(&p);
        WpLineNode* q = p;
        if (!wpLineStep(&q, 0) || wpTblNumber(q) != table || wpTblColNum(q) != col) break;
        p = q;
      }
    }
  }
  wpCursorLineStart();
  wpCursorTblBottom();
  return cu.cu_row - startRow;
}

int wpTblReformat(int column) {
  WpEditCtx& cx = wpCtx;
  WpCursor& cu = cx.cx_cur;
  wpTblHooksInstall();
  const int all = (cx.cx_state & WP_ST_REFORMAT_ALL) != 0;
  if (all || wpTblRowFlagged()) return wpTblRowReformat(!all);
  int rows = 0;
  while (!cx.cx_abort && (cu.cu_line->ln_kind & LK_TABLE) && (cu.cu_line->ln_flags & LN_REFORMAT) &&
         wpTblColNum(cu.cu_line) == column) {
    if (wpTblRowFlagged()) return rows + wpTblRowReformat(1);
    wpTblLineReformat(&cu.cu_line);
    wpCursorLineStart();
    const int moved = wpCursorDown();
    if (!moved) return rows;
    rows += moved;
  }
  return rows - wpCursorUp();
}
