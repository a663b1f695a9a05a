// The repaint of the current document window: its frame, title and scroll
// bars, the window ruler, every text row from the window's top line down
// (page-break rows, in-text rulers of format view, the extra rows of spaced
// and graphic lines) and the footnote separator. The cursor engine walks the
// lines, so rows painted are the rows the cursor counts.
// Not to get wrong: the cursor, both masks, noteTop and the ruler-stale word
// are put back on the way out, and rowShift is 0 after every repaint.
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/msg.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/base/box.h"
#include "wp/model/ctx.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/ui/start.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/output/display.h"

void wpLayoutReset();

namespace {
// Last position and range told to each scroll bar (-1: none yet).
int wpHBarPos = -1, wpHBarRange = -1, wpVBarPos = -1, wpVBarRange = -1;

// Scroll bars are made, moved and freed just for a window that shows the current document, since
// their positions come from the current cursor.
int wpShowsCurrentDoc(const WpWinRec& w) { return w.wr_doc == wpCtx.cx_doc; }
}  // namespace

// The -1 values differ from what the bars are next given, so the following sync calls sbSetPos
// again even if the cursor has not moved.
void wpScrollCacheReset() { wpHBarPos = wpHBarRange = wpVBarPos = wpVBarRange = -1; }

void wpDisplayReset() {
  wpScrollCacheReset();
  wpLayoutReset();
  std::memset(wpNoteCache, 0, sizeof wpNoteCache);
}

// Clips the rows to the window and does nothing when none are left. Callers rely on this: they
// pass row + 1 or the extra rows of a spaced line without testing them against the bottom.
void wpClearRows(int a, int b) {
  const WpWinRec& w = win();
  if (a > w.wr_bottom) return;
  if (a < w.wr_top) a = w.wr_top;
  if (b > w.wr_bottom) b = w.wr_bottom;
  if (a > b) return;
  const CellRect r{static_cast<int16_t>(a), w.wr_left, static_cast<int16_t>(b), w.wr_right};
  scrScrollUp(0, &r, w.wr_attrText);
}

// ---- scroll bars and frame ------------------------------------------------------------

int wpWinTopLineNum() { return cur().cu_lineNo + win().wr_top - cur().cu_row - 1; }

// The position and range must be worked out as in wpPaintFrame, which stores the same values when
// it creates the bar; otherwise the comparison here would report a move that did not happen.
void wpHScrollSync() {
  const int pos = cur().cu_leftCol + 3, range = 255;
  if (pos == wpHBarPos && range == wpHBarRange) return;
  wpHBarPos = pos;
  wpHBarRange = range;
  sbSetPos(static_cast<GioScrollBar*>(win().wr_hScroll), pos, range);
}

void wpVScrollSync() {
  const int pos = wpWinTopLineNum(), range = cur().cu_lineCount;
  if (pos == wpVBarPos && range == wpVBarRange) return;
  wpVBarPos = pos;
  wpVBarRange = range;
  sbSetPos(static_cast<GioScrollBar*>(win().wr_vScroll), pos, range);
}

void wpPaintFrame(int inactive) {
  // Works on a copy of the window record, so each way out has to store it back; otherwise new
  // scroll bar handles would be lost.
  WpWinRec w = win();
  if (!w.wr_frame) {
    if (wpShowsCurrentDoc(w)) {
      sbFree(static_cast<GioScrollBar*>(w.wr_hScroll));
      sbFree(static_cast<GioScrollBar*>(w.wr_vScroll));
      // Cleared after the release, so that a later paint with a frame creates new bars instead of
      // using the freed ones.
      w.wr_hScroll = w.wr_vScroll = nullptr;
    }
    win() = w;
    return;
  }
  const int bottom = w.wr_noteTop ? w.wr_noteBottom : w.wr_bottom;
  // The frame lies one cell outside the text and above the ruler rows: with wr_top 3 and one ruler
  // row its top line is row 1.
  const int top = w.wr_top - 1 - w.wr_rulerRows;
  boxDraw(top, w.wr_left - 1, bottom + 1, w.wr_right + 1, w.wr_attrFrame, BOX_KEEP_INSIDE, inactive ? 1 : 0);
  char title[80];
  std::snprintf(title, sizeof title, msgGetText(WP_MSG_FRAME_TITLE, nullptr), w.wr_number);
  scrPutString(title, w.wr_attrFrame, top, w.wr_left + 1);
  if (wpShowsCurrentDoc(w) && !inactive) {
    if (!w.wr_vScroll) {
      const ScrollBarPlace v{0, w.wr_bottom - w.wr_top + 1, w.wr_top, w.wr_right + 1, -1,
                            cur().cu_lineNo, cur().cu_lineCount, w.wr_attrFrame};
      w.wr_vScroll = sbInit(&v);
      // Records what the new bar was created with, so that the next sync compares against this bar
      // and not an earlier one.
      wpVBarPos = cur().cu_lineNo;
      wpVBarRange = cur().cu_lineCount;
    }
    if (!w.wr_hScroll) {
      const ScrollBarPlace h{1, w.wr_right - w.wr_left + 1, w.wr_bottom + 1, w.wr_left, -1,
                            cur().cu_leftCol + 3, 255, w.wr_attrFrame};
      w.wr_hScroll = sbInit(&h);
      wpHBarPos = cur().cu_leftCol + 3;
      wpHBarRange = 255;
    }
    // The window list holds its own record of this window, found by number. It gets the same
    // handles, so that both records name the same bars.
    for (WpWinRec* e = wpCtx.cx_wins; e; e = e->wr_next)
      if (e->wr_number == w.wr_number) {
        e->wr_hScroll = w.wr_hScroll;
        e->wr_vScroll = w.wr_vScroll;
      }
  }
  win() = w;
}

// ---- special rows -------------------------------------------------------------------------

void wpDrawBreakRow(int row, WpLineNode* line) {
  const WpWinRec& w = win();
  int sym = WP_SYM_SOFTBREAK;
  // The section flag is looked up just for a hard break; any other break row is drawn with the
  // soft symbol.
  if (line->ln_kind & LK_PAGE_HARD)
    sym = (wpPageWord(line, PB_FLAGS) & PB_F_SECTION) ? WP_SYM_SECTION : WP_SYM_HARDBREAK;
  char cells[WP_LINE_CELLS + 1];
  int n = w.wr_right - w.wr_left + 1;
  if (n > WP_LINE_CELLS) n = WP_LINE_CELLS;
  if (n < 0) n = 0;
  std::memset(cells, scrGraphChars[sym], static_cast<size_t>(n));
  cells[n] = '\0';
  scrPutString(cells, w.wr_attrText, row, w.wr_left);
}

// Draws the extra rows of a line that starts with a graphic by redrawing the line with the offset
// in its mark raised by 2 for each row. Spacing 6 gives two extra rows (6 - 2, 6 - 4), spacing 5
// also two. The line is changed in place while this runs, so everything altered must be put back
// before returning.
void wpDrawSpacingRows(WpLineNode* line, int row) {
  const WpWinRec& w = win();
  WpTextChunk* first = line->ln_text;
  // The length is tested before the mark's bytes are read, so a short first chunk is left alone.
  if (!first || first->ck_len < 9 || first->ck_text[0] != TK_MARK || first->ck_text[2] != MK_GRAPH) return;
  uint8_t* mark = first->ck_text + 3;
  const int id = memGetUShort(mark);
  auto* g = static_cast<WpGraphRec*>(cur().cu_graph);
  if (!g || g->gr_number != id) g = wpGraphFind(id);
  if (!g) return;
  WpTextChunk* rest = first->ck_next;
  const uint16_t flags = line->ln_flags, kind = line->ln_kind;
  const uint16_t pos = memGetUShort(mark + 2);
  // Cutting the chain leaves just the graphic to draw; the text after it belongs to the line's
  // first row and must not be repeated. The rest is linked on again below.
  first->ck_next = nullptr;
  line->ln_flags &= static_cast<uint16_t>(~LN_PARA_END);
  line->ln_kind &= static_cast<uint16_t>(~LK_BLOCK);
  memPutShort(mark + 2, static_cast<uint16_t>(pos + 2));
  const int s = cur().cu_fmtSpacing;
  int r = row + 1;
  for (int k = 1; s - 2 * k >= 1 && r <= w.wr_bottom; ++k, ++r) {
    // Rows above the window are not drawn, but the offset still advances for them, so the first
    // visible row shows the right slice. wpDrawRowsAbove depends on this.
    if (r >= w.wr_top) {
      // Past the graphic's height there is nothing left to draw, so the row is blanked.
      if (g->gr_height < memGetUShort(mark + 2)) {
        wpClearRows(r, r);
      } else {
        if (s - 2 * k == 1) wpSpacingLastRow = 1;
        wpNoColour = 1;
        wpDrawLine(line, r, 1);
        wpNoColour = 0;
      }
    }
    memPutShort(mark + 2, static_cast<uint16_t>(memGetUShort(mark + 2) + 2));
  }
  first->ck_next = rest;
  memPutShort(mark + 2, pos);
  line->ln_flags = flags;
  line->ln_kind = kind;
}

// Paints the extra rows of a graphic line that lies above the window's top but reaches into it.
// limit is the row just below them: with spacing 6 the line takes t = 3 rows, so limit 5 puts the
// line itself on row 2 and its extra rows on 3 and 4.
void wpDrawRowsAbove(WpLineNode* line, int limit) {
  WpLineNode* p = line;
  if (!wpLineStepBack(&p) || !(p->ln_flags & (LN_GRAPH_SIDE1 | LN_GRAPH_SIDE2))) return;
  const WpFmtRec* f = wpFmtGet(p->ln_fmt);
  const int s = f ? f->fm_spacing : 2;
  const int t = (s + 1) / 2;
  if (t <= 1) return;
  // The rows are drawn with the cursor's spacing, which is that of the line.
  const WpCursor keep = cur();
  cur().cu_fmtSpacing = static_cast<uint8_t>(s);
  wpDrawSpacingRows(p, limit - t);
  cur().cu_fmtSpacing = keep.cu_fmtSpacing;
}

// ---- the repaint -----------------------------------------------------------------------------

static int wpTblRowNumOf(const WpLineNode* l) { return (l->ln_kind & LK_TABLE) ? wpTblRow(l) : 0; }

void wpRedisplay(int clear, int frame) {
  WpWinRec& w = win();
  wpSpacingLastRow = 0;
  // Paired with scrUpdateEnd at the bottom; the function has no return in between, and a new one
  // would have to close the update first.
  scrUpdateBegin(0);
  if (clear) wpClearRows(w.wr_top, w.wr_bottom);
  if (frame) {
    wpPaintFrame(0);
  } else if (wpShowsCurrentDoc(w) && w.wr_frame) {
    wpHScrollSync();
    wpVScrollSync();
  }
  if (w.wr_rulerRows) wpDrawRuler(0);
  // Saved after the window ruler is drawn, so the effect of that call stays, while changes made by
  // the in-text rulers are undone at the end.
  const int16_t stale = wpRulerStale;
  const int16_t noteTop = w.wr_noteTop;
  w.wr_noteTop = 0;
  const uint16_t hideFlags = wpHideFlags, hideKinds = wpHideKinds;
  const WpCursor saved = cur();
  // Bits taken out of the hide masks let the walk stop on those lines. Bit 0x40 goes in any case,
  // 0x08 and 0x04 just while page breaks are shown. The masks must be set before wpCursorToWinTop,
  // so that finding the top and stepping down count the same lines.
  wpHideKinds &= static_cast<uint16_t>(~(wpShowPageBreaks ? 0x4C : 0x40));
  if (wpCtx.cx_view & WP_VIEW_KEEP) wpHideFlags &= static_cast<uint16_t>(~LN_CODELINE);
  wpHideFlags &= static_cast<uint16_t>(~LN_GRAPH);
  const int formatView = wpCtx.cx_rulerInText;

  wpCursorToWinTop();
  int row = cur().cu_row;
  WpLineNode* top = cur().cu_line;
  int prevFmt = 0, prevRow = 0;
  if (formatView) {
    // The nearest ordinary text line above the top line gives the format
    // and table row the first in-text ruler is compared with.
    WpLineNode* t = top;
    while (wpLineStep(&t, 1))
      if (wpIsTextLine(t)) {
        prevFmt = t->ln_fmt;
        prevRow = wpTblRowNumOf(t);
        break;
      }
  }
  // The top line can start below the window's first row. The gap is blanked and then filled with
  // the extra rows of a graphic line above it, if there is one.
  if (w.wr_top < row) {
    if (!clear) wpClearRows(w.wr_top, row);
    int limit = row;
    if (((top->ln_kind & LK_PAGE_ANY) && wpShowPageBreaks) ||
        ((top->ln_flags & LN_CODELINE) && (wpCtx.cx_view & WP_VIEW_KEEP)))
      --limit;
    if (formatView && wpIsTextLine(top)) {
      const int r = wpTblRowNumOf(top);
      // The loop below puts an in-text ruler on the row before its line, so the graphic's rows
      // must end one row higher: with the top line on row 5 the ruler takes row 4, and the graphic
      // ends on row 3.
      if ((r && r != prevRow) || (!r && top->ln_fmt != prevFmt) || (r && wpTblRowEdge(top, 1))) --limit;
    }
    if (w.wr_top <= limit) wpDrawRowsAbove(top, limit);
  }
  for (;;) {
    WpLineNode* L = cur().cu_line;
    const int tbl = (L->ln_kind & LK_TABLE) != 0;
    const int r = wpTblRowNumOf(L);
    // Comes before the test for the bottom, because a line just past the window can still have its
    // ruler inside: with wr_bottom 22, the line at row 23 has its ruler on row 22. Within a table
    // a ruler is drawn just where the table row changes.
    if (tbl || (wpIsTextLine(L) && (L->ln_fmt != prevFmt || r != prevRow))) {
      if (formatView && row - 1 >= w.wr_top && row - 1 <= w.wr_bottom && (!tbl || r != prevRow)) wpDrawRuler(row - 1);
      prevFmt = L->ln_fmt;
      prevRow = r;
    }
    if (row > w.wr_bottom) break;
    if (L->ln_kind & LK_PAGE_ANY) wpDrawBreakRow(row, L);
    else if (!(tbl && wpTblSpacingTop(L))) wpDrawLine(L, cur().cu_row, !clear);
    const int s = cur().cu_fmtSpacing;
    // Spacing counts half rows, rounded up: 4 gives (4 + 1) / 2 = 2 rows, so one extra row follows
    // the line. The extra rows are drawn for a graphic and otherwise blanked, unless the window
    // was cleared at the start.
    if ((s + 1) / 2 > 1 && !tbl) {
      if (L->ln_flags & LN_GRAPH_ANY) wpDrawSpacingRows(L, row);
      else if (!clear) wpClearRows(row + 1, row + (s + 1) / 2 - 1);
    }
    // 0 ends the walk. A negative answer also moves on, but adds no row.
    const int n = wpCursorDown();
    if (n == 0) break;
    if (n > 0) row += n;
  }
  if (row < w.wr_bottom && !clear) wpClearRows(row + 1, w.wr_bottom);
  wpPosRestore(&saved);
  wpCtx.cx_rowShift = 0;
  wpHideFlags = hideFlags;
  wpHideKinds = hideKinds;
  // Must be back before the test below, which would otherwise find no footnote area and leave it
  // undrawn.
  w.wr_noteTop = noteTop;
  if (w.wr_noteTop) {
    const char* sep = msgGetText(WP_MSG_NOTE_SEPARATOR, nullptr);
    // scrPutString answers the column where the dashes go on, up to the window's right edge.
    int col = scrPutString(sep, w.wr_attrFrame, w.wr_noteTop - 1, w.wr_left);
    char dashes[WP_LINE_CELLS + 1];
    int n = w.wr_right - col + 1;
    if (n > WP_LINE_CELLS) n = WP_LINE_CELLS;
    if (n > 0) {
      std::memset(dashes, '-', static_cast<size_t>(n));
      dashes[n] = '\0';
      scrPutString(dashes, w.wr_attrFrame, w.wr_noteTop - 1, col);
    }
    wpNoteAreaDraw();
  }
  wpRulerStale = stale;
  scrUpdateEnd(0);
}

void wpRedisplayFull() { wpRedisplay(1, 0); }
void wpRedisplayLines() { wpRedisplay(0, 0); }

// Repaints a rectangle by shrinking the window record to it for the time of one wpRedisplay.
// Frame, ruler and footnote area are switched off, so that text rows alone are painted; the record
// is restored before the footnote area is drawn again.
void wpRedisplayArea(int firstRow, int lastRow, int firstCol, int lastCol, int clear) {
  WpWinRec& w = win();
  const WpWinRec kept = w;
  const int16_t leftCol = cur().cu_leftCol;
  w.wr_frame = 0;
  w.wr_rulerRows = 0;
  w.wr_noteTop = 0;
  // Shifts the left column by as much as the left edge moves, so the text keeps its place: with
  // leftCol 10 and the window at column 5, an area from column 20 starts at document column 25.
  cur().cu_leftCol = static_cast<int16_t>(leftCol + firstCol - w.wr_left);
  w.wr_top = static_cast<int16_t>(firstRow);
  w.wr_bottom = static_cast<int16_t>(lastRow);
  w.wr_left = static_cast<int16_t>(firstCol);
  w.wr_right = static_cast<int16_t>(lastCol);
  wpRedisplay(clear, 0);
  cur().cu_leftCol = leftCol;
  w = kept;
  if (w.wr_noteTop) wpNoteAreaDraw();
}

void wpRedisplayCurLine() {
  WpLineNode* start = wpSel.sl_start;
  const int empty = start && !start->ln_text;
  if (empty) wpSel.sl_start = reinterpret_cast<WpLineNode*>(&wpSel);  // matches no line
  wpRedisplayArea(cur().cu_row, cur().cu_row, cur().cu_screenCol, win().wr_right, 0);
  if (empty) wpSel.sl_start = start;
}

void wpHomeShow(int repaint) {
  wpCursorDocStart();
  if (repaint) wpRedisplayLines();
}

int wpDocAreaRow(int row) {
  if (!wpModuleActive || !wpCtx.cx_doc) return 0;
  const WpWinRec& w = win();
  // Window rows count from 1 and the caller's row from 0. With wr_top 3 and one ruler row, the
  // area begins at the caller's row 1.
  const int r = row + 1;
  const int last = w.wr_noteTop ? w.wr_noteBottom : w.wr_bottom;
  return r >= w.wr_top - w.wr_rulerRows && r <= last;
}
