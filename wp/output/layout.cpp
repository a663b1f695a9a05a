// Line layout and drawing: one line node becomes cells in two parallel
// buffers (a character and a font-slot attribute per cell), every character
// measured in its font so that tabs, indents and graphic boxes land on the
// columns the cursor engine counts; the cells then go to the screen in runs of
// equal attribute, split where the marked block begins or ends.
// The one thing not to get wrong: nothing is stored at index 511 or beyond,
// whatever the window's width, so the zero byte that ends a layout survives.
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "platform/scr.h"
#include "wp/model/ctx.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/model/prefs.h"
#include "wp/model/tblcol.h"
#include "wp/model/tables.h"
#include "wp/model/walk.h"
#include "wp/output/display.h"
#include "wp/output/paranum.h"

namespace {
uint8_t wpCharsBuf[WP_MARGIN_CELLS + WP_LINE_CELLS];
uint8_t wpAttrsBuf[WP_MARGIN_CELLS + WP_LINE_CELLS];
// Counts from wpLineChars, not from the start of the buffer. It lags behind wpLayoutCol by the
// columns scrolled off to the left: with wpLayoutFirst at 10, column 10 goes to index 0.
int wpStoreAt;             // next buffer index a stored cell takes
int wpLineRuler;           // ruler index of the line being laid out
// Null until wpFlushFrom or wpLayoutReset sets it, so one of the two must run before wpFlushRuns.
const uint8_t* wpOutChars; // where wpFlushRuns starts
const uint8_t* wpOutAttrs;

int wpSym(int n) { return scrGraphChars[n]; }
// 0x80 is measured as slot 0, although wpFlushRuns draws it without looking at any slot.
int wpFontOf(int attr) { return attr == 0x80 ? 0 : attr & 0x7F; }
}  // namespace

// Points past the margin cells, so indexes from -WP_MARGIN_CELLS to -1 are valid here and in
// wpLineAttrs.
uint8_t* const wpLineChars = wpCharsBuf + WP_MARGIN_CELLS;
uint8_t* const wpLineAttrs = wpAttrsBuf + WP_MARGIN_CELLS;
// Column the next cell takes. It also counts cells that wpStore does not keep, so it is a position
// in the line and not an index.
uint16_t wpLayoutCol;
// Measured position in twips. It moves apart from wpLayoutCol: symbols take a column but add
// nothing here.
int32_t wpLayoutX;
uint16_t wpLayoutFirst;
// Exclusive: the put functions stop once wpLayoutCol reaches it. Graphic boxes and table columns
// narrow it for a while and put it back.
uint16_t wpLayoutLimit;
// Either 0 or 0x80, chosen by wpBaseAttrSet, for cells that belong to no text font.
uint8_t wpBaseAttr;
uint8_t wpCurAttr;
// Left edge of the marked block when an alignment gap moved it, in twips; 0 means the line's own
// left edge counts.
int32_t wpAnchorX;
// Column of the first cell to flush; 0 makes wpFlushRuns start from cu_leftCol instead.
int16_t wpDrawStartCol;
// Column after the last text cell, without any graphic box. -10 stands for no line and lies
// outside the columns in use.
int16_t wpLineEndCol = -10;
// When set, unmarked cells ignore their font slot and appear in the window's text colour without
// style.
int16_t wpNoColour;
int16_t wpSpacingLastRow;

// ---- cell primitives ---------------------------------------------------------------

static void wpStore(int ch, int attr) {
  // A cell left of the window or past the store is dropped, but its column still counts. That
  // keeps tab positions right under scrolling and lets loops that wait for wpLayoutCol come to an
  // end.
  if (wpLayoutCol >= wpLayoutFirst && wpStoreAt < WP_LINE_STORE) {
    wpLineChars[wpStoreAt] = static_cast<uint8_t>(ch);
    wpLineAttrs[wpStoreAt] = static_cast<uint8_t>(attr);
    ++wpStoreAt;
  }
  ++wpLayoutCol;
}

void wpPutChar(int ch) {
  if (wpLayoutCol >= wpLayoutLimit) return;
  wpStore(ch, wpCurAttr);
  wpLayoutX += wpCharWidth(ch & 0xFF, wpFontOf(wpCurAttr));
}

// Leaves wpLayoutX alone, so showing or hiding symbols does not shift the measured position of the
// text after them.
void wpPutSymbol(int ch) {
  if (wpLayoutCol >= wpLayoutLimit) return;
  wpStore(ch, wpBaseAttr);
}

void wpPutBlanks(int n) {
  for (; n > 0 && wpLayoutCol < wpLayoutLimit; --n) {
    wpStore(' ', wpCurAttr);
    wpLayoutX += wpCharWidth(' ', wpFontOf(wpCurAttr));
  }
}

// Fills by column but sets the position exactly to x, so rounding to columns does not add up. If
// the column is already reached, no cell is stored and wpLayoutX still becomes x, even when that
// is a step back.
void wpPadToX(int32_t x) {
  const int col = wpTwipsToCol(static_cast<int>(x));
  while (wpLayoutCol < col && wpLayoutCol < wpLayoutLimit) wpStore(' ', wpCurAttr);
  wpLayoutX = x;
}

void wpMarginClear() {
  for (int i = -WP_MARGIN_CELLS; i < 0; ++i) {
    wpLineChars[i] = ' ';
    wpLineAttrs[i] = wpBaseAttr;
  }
}

// Empties the buffers (zero characters, base attributes) and stores from index 0.
static void wpBuffersClear() {
  // Uses wpBaseAttr, so wpBaseAttrSet has to run first, as it does in wpBuildLine and wpDrawLine.
  std::memset(wpLineChars, 0, WP_LINE_STORE);
  std::memset(wpLineAttrs, wpBaseAttr, WP_LINE_STORE);
  wpLineChars[WP_LINE_STORE] = 0;
  wpStoreAt = 0;
}

static void wpBaseAttrSet() {
  const WpFontSlot* slot = wpFontSlot(0);
  // Slot 0 serves only if it already has the window's text colour. Otherwise 0x80 makes
  // wpFlushRuns take the window's colour directly, so blanks and symbols do not pick up the colour
  // of slot 0.
  wpBaseAttr = slot && slot->fs_colour == static_cast<uint16_t>(win().wr_attrText) ? 0 : 0x80;
}

static int wpRulerOf(const WpLineNode* line) {
  const WpFmtRec* f = wpFmtGet(line->ln_fmt);
  return f ? f->fm_ruler : 0;
}

// ---- layout ----------------------------------------------------------------------------

// The 243/253 payload among the first chunk's codes of a line, or null.
static uint8_t* wpGraphMarkOf(const WpLineNode* line) {
  const WpTextChunk* c = line->ln_text;
  if (!c) return nullptr;
  const uint8_t* p = c->ck_text;
  const uint8_t* end = p + c->ck_len;
  while (p < end) {
    const int n = wpCodeLen(p);
    // A code whose length runs past the chunk ends the search, so no byte beyond the chunk is read
    // as payload.
    if (p + n > end) break;
    // wpGraphOf and wpLayoutGraphic read two 16-bit words from the payload, the graphic's number
    // and then the row position, hence the minimum of 4.
    if (*p == TK_MARK && p[2] == MK_GRAPH && p[1] >= 4) return const_cast<uint8_t*>(p + 3);
    p += n;
  }
  return nullptr;
}

static WpGraphRec* wpGraphOf(const uint8_t* mark) {
  if (!mark) return nullptr;
  const int id = memGetUShort(mark);
  // The record held by the cursor is tried first and spares the search when its number matches.
  auto* cached = static_cast<WpGraphRec*>(cur().cu_graph);
  if (cached && cached->gr_number == id) return cached;
  return wpGraphFind(id);
}

// Draws one text row of a graphic's box. Without a record no box appears, but the closing steps
// still run, so a line beside the graphic still starts at its left edge.
void wpLayoutGraphic(WpLineNode* line) {
  const uint8_t* mark = wpGraphMarkOf(line);
  WpGraphRec* g = wpGraphOf(mark);
  const uint16_t limit = wpLayoutLimit;
  const uint8_t attr = wpCurAttr;
  if (g) {
    const int bx = wpTwipsToCol(g->gr_graphLeft);
    // A right edge at or before the left gives width 0 instead of a negative one.
    const int bw = wpTwipsToCol(g->gr_graphRight > g->gr_graphLeft ? g->gr_graphRight - g->gr_graphLeft : 0);
    if (!(line->ln_flags & LN_GRAPH_SIDE2)) {
      // The box starts the line: what was laid out goes.
      std::memset(wpLineChars, 0, static_cast<size_t>(wpStoreAt));
      wpStoreAt = 0;
      wpLayoutCol = 0;
      wpLayoutX = 0;
    }
    // The box's right edge becomes the limit, so the fill loops below need no width check of their
    // own. The caller's limit returns after the box.
    if (bx + bw < wpLayoutLimit) wpLayoutLimit = static_cast<uint16_t>(bx + bw);
    while (wpLayoutCol < bx && wpLayoutCol < wpLayoutLimit) wpPutSymbol(' ');
    const WpFmtRec* f = wpFmtGet(line->ln_fmt);
    if (!wpSpacingLastRow && f && f->fm_spacing == 1) wpSpacingLastRow = 1;
    const int pos = memGetUShort(mark + 2);
    const int half = g->gr_height / 2;
    // The file name goes on one row near the middle of the box, where the row position meets half
    // the height, or on the single row of an LN_GRAPH line.
    if ((line->ln_flags & LN_GRAPH) || pos == half || (!wpSpacingLastRow && pos + 1 == half)) {
      // The length is bounded by the field, so a name that fills it without a zero byte is still
      // read correctly.
      const int len = static_cast<int>(strnlen(g->gr_file, sizeof g->gr_file));
      const int n = len < bw ? len : bw;
      const int rest = bw - n;
      // Centres the name with a blank on each side. Width 20 and a name of 7 leave rest 13 and
      // start bx + 5: five fill cells, a blank, the name, a blank, then six fill cells. With rest
      // 1 only the leading blank fits.
      int start = bx + rest / 2 - (rest ? 1 : 0);
      if (start > wpLayoutLimit) start = wpLayoutLimit;
      while (wpLayoutCol < start) wpPutSymbol(wpSym(WP_SYM_FILL));
      if (rest) wpPutSymbol(' ');
      for (int i = 0; i < n && wpLayoutCol < wpLayoutLimit; ++i) wpPutSymbol(static_cast<uint8_t>(g->gr_file[i]));
      if (rest > 1) wpPutSymbol(' ');
    }
    while (wpLayoutCol < wpLayoutLimit) wpPutSymbol(wpSym(WP_SYM_FILL));
  }
  wpLayoutLimit = limit;
  // Text stands to the right of this box, so blanks lead up to the line's left edge before the
  // text is laid out.
  if (line->ln_flags & LN_GRAPH_SIDE1) {
    wpCurAttr = wpBaseAttr;
    wpPadToX(line->ln_left);
  }
  wpSpacingLastRow = 0;
  wpCurAttr = attr;
}

// The steps that end every layout: trailing blanks, the text's end column,
// the graphic box beside or on the line.
static void wpLineEndSteps(WpLineNode* line) {
  const uint16_t f = line->ln_flags;
  // Trailing blanks on a paragraph's last line stay as they are, unless a graphic follows on the
  // right.
  if (!((f & LN_PARA_END) && !(f & LN_GRAPH_SIDE2))) {
    if (f & LN_GRAPH_SIDE2) {
      // Left of a graphic the blanks go: the box follows the text at once.
      while (wpStoreAt > 0 && wpLineChars[wpStoreAt - 1] == ' ') {
        --wpStoreAt;
        wpLineChars[wpStoreAt] = 0;
        wpLineAttrs[wpStoreAt] = wpBaseAttr;
        // The column steps back with the store index, otherwise the box would start too far right
        // by the number of blanks removed.
        --wpLayoutCol;
      }
    } else {
      // The blanks keep their cells but lose the font of the last word, so its colour and style do
      // not run on past the text.
      for (int i = wpStoreAt - 1; i >= 0 && wpLineChars[i] == ' '; --i) wpLineAttrs[i] = wpBaseAttr;
    }
  }
  // Taken before the box is added, because wpColInBlock and wpSelNextEdge use it as the end of the
  // text that can be marked.
  wpLineEndCol = static_cast<int16_t>(wpLayoutCol);
  if (f & (LN_GRAPH_SIDE2 | LN_GRAPH)) wpLayoutGraphic(line);
}

// A 243 mark of sub-type 1: a gap of a fixed width (stop word, width word,
// kind byte). An alignment gap shows no symbol and anchors the block's edge.
static void wpLayoutGap(const uint8_t* d, int len) {
  // The width is read from bytes 2 and 3 and the kind from byte 4, so a shorter payload is
  // ignored.
  if (len < 5) return;
  const int kind = d[4];
  if (wpShowTabs && kind != POS_KIND_ALIGN) wpPutSymbol(wpSym(kind == TK_TAB ? WP_SYM_TAB : WP_SYM_GAP));
  // Changes wpCurAttr without restoring it; wpLayoutText puts the text's attribute back after the
  // call.
  wpCurAttr = wpBaseAttr;
  wpPadToX(wpLayoutX + memGetShort(d + 2));
  if (kind == POS_KIND_ALIGN) wpAnchorX = wpLayoutX;
}

// Turns the walker's output into cells until an end code, a graphic's own mark or the limit. Each
// way out runs wpLineEndSteps. The caller must have started the walker and set column, position,
// limit and ruler.
void wpLayoutText(WpLineNode* line) {
  wpAnchorX = 0;
  wpCurAttr = line->ln_font;
  const uint16_t view = wpCtx.cx_view;
  WpTextWalker& wk = wpWalker;
  WpCursor& cu = cur();
  while (wpLayoutCol < wpLayoutLimit) {
    // Runs of plain characters inside a chunk are read straight from it, as
    // the walker would (the chunk's last byte goes through the walker).
    if (wk.wk_left > 0 && *wk.wk_pos && *wk.wk_pos < TK_FIRST) {
      const int font = wpFontOf(wpCurAttr);
      // Called for its effect, not its result: it brings the cursor's width cache to this font
      // before the fields are read directly below.
      if (cu.cu_cwStale || font != cu.cu_cwFont) wpCharWidth(' ', font);
      const uint16_t fixed = cu.cu_cwFixed;
      const uint16_t* table = cu.cu_cwTable;
      const uint8_t* p = wk.wk_pos;
      int32_t left = wk.wk_left;
      while (left > 0 && *p && *p < TK_FIRST && wpLayoutCol < wpLayoutLimit) {
        const uint8_t ch = *p++;
        --left;
        wpStore(ch, wpCurAttr);
        wpLayoutX += fixed ? fixed : table[ch];
      }
      // Puts the walker where it would stand had it delivered these characters itself. The outer
      // tests guarantee at least one was taken, so p[-1] is valid.
      wk.wk_last = const_cast<uint8_t*>(p - 1);
      wk.wk_code = p[-1];
      wk.wk_pos = const_cast<uint8_t*>(p);
      wk.wk_left = left;
      continue;
    }
    // A nonzero result is a character to show; zero means a code, left in wk_code.
    const int c = wpWalkNext();
    if (c) {
      wpPutChar(c);
      continue;
    }
    const uint8_t code = wpWalker.wk_code;
    switch (code) {
      case 0:
      case TK_EOL:
        if (!(line->ln_kind & LK_SPACING))
          wpPutSymbol((line->ln_flags & LN_PARA_END) && wpShowReturns ? wpSym(WP_SYM_PARA) : ' ');
        wpLineEndSteps(line);
        return;
      case TK_EOD:
        wpPutSymbol(wpSym(WP_SYM_EOD));
        wpLineEndSteps(line);
        return;
      case TK_HYPHEN:
      case TK_SOFTHYPHEN: wpPutChar('-'); break;
      case TK_BLANK:
      case TK_JUSTBLANK: wpPutBlanks(1); break;
      case TK_TAB:
      case TK_INDENTTAB: {
        int kind;
        // Asked before the tab's own cell moves wpLayoutX, so the stop is the next one after the
        // text. Zero means there is none, and the tab then stays a single cell.
        const int stop = wpRulerNextTab(wpLayoutX, line->ln_right, wpLineRuler, code == TK_TAB ? 1 : 3, &kind);
        wpPutSymbol(wpShowTabs ? wpSym(code == TK_TAB ? WP_SYM_TAB : WP_SYM_ITAB) : ' ');
        // The symbol added no width, so the width of a space is added by hand.
        wpLayoutX += wpCharWidth(' ', wpFontOf(wpCurAttr));
        if (stop) {
          const uint8_t attr = wpCurAttr;
          // The cells up to the stop take the base attribute, so an underlined or coloured font
          // does not stretch across the gap.
          wpCurAttr = wpBaseAttr;
          wpPadToX(stop);
          wpCurAttr = attr;
        }
        break;
      }
      case TK_FIELD_OPEN: wpPutChar(wpSym(WP_SYM_FIELD_OPEN)); break;
      case TK_FIELD_CLOSE: wpPutChar(wpSym(WP_SYM_FIELD_CLOSE)); break;
      case TK_CODE: {
        const uint8_t t = wpCtx.cx_w1Type, v = wpCtx.cx_w1Value;
        if (t == C1_LITERAL) wpPutChar(v);
        else if (t == C1_FONT) wpCurAttr = v;
        else if ((t == C1_TOC_ON || t == C1_TOC_OFF) && (view & WP_VIEW_TOC))
          wpPutSymbol(wpSym(t == C1_TOC_ON ? WP_SYM_TOC_ON : WP_SYM_TOC_OFF));
        else if ((t == C1_KEEP_ON || t == C1_KEEP_OFF) && (view & WP_VIEW_KEEP))
          wpPutSymbol(wpSym(t == C1_KEEP_ON ? WP_SYM_KEEP_ON : WP_SYM_KEEP_OFF));
        break;
      }
      case TK_MARK: {
        const uint8_t t = wpCtx.cx_w3Type;
        const int len = wpCtx.cx_w3Len;
        const uint8_t* d = wpCtx.cx_w3Data;
        const uint8_t attr = wpCurAttr;
        if (t == MK_LITERAL) {
          if (len >= 1 && d[0]) wpPutChar(d[0]);
        } else if (t == MK_POSITION) {
          wpLayoutGap(d, len);
          wpCurAttr = attr;
        } else if (t == MK_NOTE) {
          if (!(view & WP_VIEW_NO_NOTENUM) && len >= 2) {
            char digits[8];
            // A 16-bit number has at most five digits, so the eight bytes always hold it with its
            // zero.
            std::snprintf(digits, sizeof digits, "%d", memGetUShort(d));
            const WpDocRec* doc = wpCtx.cx_doc;
            // The number takes the document's note font but keeps bits 0x60 of the surrounding
            // text: note font 0x02 within text of 0x41 gives 0x42.
            wpCurAttr = static_cast<uint8_t>(((doc ? doc->dc_noteFont : 0) & ~0x60) | (attr & 0x60));
            for (const char* p = digits; *p; ++p) wpPutChar(*p);
          }
          wpCurAttr = attr;
        } else if (t == MK_PARANUM) {
          if (!(view & WP_VIEW_NO_PARANUM)) {
            char text[WP_PARANUM_TEXT];
            wpParaNumTextN(d, len, text);
            for (const char* p = text; *p; ++p) wpPutChar(static_cast<uint8_t>(*p));
          }
        } else if (t == MK_INDEX) {
          if (view & WP_VIEW_INDEX) wpPutSymbol(wpSym(WP_SYM_IDX_ON));
        } else if (t == MK_GRAPH) {
          // On the graphic's own line the mark ends the layout and the box is drawn by the end
          // steps. On other lines the mark takes no cell.
          if (line->ln_flags & LN_GRAPH) {
            wpLineEndSteps(line);
            return;
          }
        } else if (t == MK_HIDREF) {
          if (view & WP_VIEW_HIDDEN) wpPutSymbol(wpSym(WP_SYM_HIDREF));
        }
        break;
      }
      case TK_HIDE_ON:
      case TK_HIDE_OFF:
        if (view & WP_VIEW_HIDDEN) wpPutSymbol(wpSym(code == TK_HIDE_ON ? WP_SYM_HIDE_ON : WP_SYM_HIDE_OFF));
        break;
      case TK_IDX_END:
        if (view & WP_VIEW_INDEX) wpPutSymbol(wpSym(WP_SYM_IDX_OFF));
        break;
      default: break;
    }
  }
  // Reached when the limit cuts the line off; the end column and a box on the right are still
  // needed.
  wpLineEndSteps(line);
}

// Lays out columns firstCol to lastCol, both included. Attributes, limits and walker must be ready
// before wpLayoutText, and the buffers are cleared only once wpBaseAttr is known.
void wpBuildLine(WpLineNode* line, int firstCol, int lastCol) {
  if (wpCtx.cx_rulerInText) wpMarginClear();
  wpBaseAttrSet();
  wpCurAttr = wpBaseAttr;
  if (firstCol < 0) firstCol = 0;
  // However wide the window, no more than the buffers hold is laid out.
  if (lastCol - firstCol >= WP_LINE_STORE) lastCol = firstCol + WP_LINE_STORE - 1;
  wpLayoutFirst = static_cast<uint16_t>(firstCol);
  wpLayoutLimit = static_cast<uint16_t>(lastCol + 1 > 0 ? lastCol + 1 : 0);
  wpLayoutCol = 0;
  wpLayoutX = 0;
  wpLineRuler = wpRulerOf(line);
  wpWalkStart(line);
  wpBuffersClear();
  if ((line->ln_kind & LK_TABLE) || line->ln_left == 0) {
    // Moves to the left edge without storing any cells, unlike wpPadToX.
    wpLayoutX = line->ln_left;
    wpLayoutCol = static_cast<uint16_t>(wpTwipsToCol(line->ln_left));
  } else if (line->ln_flags & LN_GRAPH_SIDE1) {
    wpLayoutGraphic(line);
  } else {
    wpPadToX(line->ln_left);
  }
  wpLayoutText(line);
}

void wpBuildVisible(WpLineNode* line) {
  const int left = cur().cu_leftCol;
  // The start is held at 0 but the end keeps a negative scroll: at -2 in a window of 80 cells the
  // last column is 77, which leaves room for the margin.
  wpBuildLine(line, left > 0 ? left : 0, left + win().wr_right - win().wr_left);
}

// ---- drawing ----------------------------------------------------------------------------

void wpFlushFrom(int cell) {
  wpOutChars = wpLineChars + cell;
  wpOutAttrs = wpLineAttrs + cell;
}

// Tells whether a column of sl_drawLine is marked. Needs wpLineEndCol from the layout of that same
// line, and answers 0 when no line is being drawn.
int wpColInBlock(int c) {
  const WpLineNode* line = wpSel.sl_drawLine;
  if (!line) return 0;
  int s = wpSel.sl_startCol, e = wpSel.sl_endCol;
  // A character block ends before sl_endCol, so the comparisons below can all include their last
  // column.
  if (wpSelKind == WP_SEL_CHAR) --e;
  const int d = wpTwipsToCol(line->ln_left);
  // Only a column block may reach outside the text; the other kinds stop at the line's left edge
  // and text end.
  if (wpSelKind != WP_SEL_COLUMN && (c < d || c >= wpLineEndCol)) return 0;
  if (wpSelKind == WP_SEL_LINE) return 1;
  const int lo = s < e ? s : e, hi = s < e ? e : s;
  const bool first = line == wpSel.sl_start, last = line == wpSel.sl_end;
  if (wpSelKind == WP_SEL_COLUMN) {
    return c >= lo && c <= hi;
  }
  if (first && last) return c >= s && c <= e;
  if (first) return c >= s;
  if (last) return c <= e;
  return 1;
}

int wpSelColHit(int c) { return wpColInBlock(c); }

// Gives the next column after col where marking switches, or -10 when none is left. A character
// block from 5 to 9 within one line gives 5 from column 0, then 9 from 5, then -10.
int wpSelNextEdge(int col, int lineStart) {
  const int start = wpSel.sl_startCol, end = wpSel.sl_endCol;
  const WpLineNode* line = wpSel.sl_drawLine;
  const bool first = line == wpSel.sl_start, last = line == wpSel.sl_end;
  if (wpSelKind == WP_SEL_CHAR) {
    int r;
    if (first && col < start) r = start;
    else if (!first && col < lineStart) r = lineStart;
    else if (last) r = col < end ? end : -10;
    else r = col < wpLineEndCol ? wpLineEndCol : -10;
    if (r == -10) return -10;
    if (r < lineStart) return lineStart;
    if (r <= wpLineEndCol) return r;
    // An edge past the text is pulled back to the text end, and reported only once.
    return col == wpLineEndCol ? -10 : wpLineEndCol;
  }
  if (wpSelKind == WP_SEL_COLUMN) {
    const int lo = start < end ? start : end, hi = start < end ? end : start;
    if (col < lo) return lo;
    // The higher column belongs to the block, so marking ends one further on: columns 4 to 7 give
    // the edges 4 and 8.
    if (col < hi + 1) return hi + 1;
    return -10;
  }
  if (col < lineStart) return lineStart;
  if (col < wpLineEndCol) return wpLineEndCol;
  return -10;
}

void wpFlushRuns(int row, int screenCol, int inBlock) {
  const WpWinRec& w = win();
  int c = wpDrawStartCol ? wpDrawStartCol : cur().cu_leftCol;
  WpLineNode* line = wpSel.sl_drawLine;
  uint16_t keptLeft = 0;
  int lineStart = 0, edge = -10;
  if (inBlock && line) {
    keptLeft = line->ln_left;
    // The line's left edge is borrowed for the anchor because wpColInBlock reads it from the node.
    // It must be put back before returning, or the document's own line would stay changed.
    if (wpAnchorX) line->ln_left = static_cast<uint16_t>(wpAnchorX);
    lineStart = wpTwipsToCol(line->ln_left);
    edge = wpSelNextEdge(c, lineStart);
  }
  const uint8_t* p = wpOutChars;
  const uint8_t* a = wpOutAttrs;
  char run[WP_LINE_CELLS + WP_MARGIN_CELLS + 1];
  while (*p) {
    const int runCol = c;
    int n = 0;
    const uint8_t attr = *a;
    // Takes one cell before testing, so a run that begins exactly on an edge still moves forward.
    do {
      run[n++] = static_cast<char>(*p++);
      ++a;
      ++c;
    } while (*p && *a == attr && c != edge);
    if (c == edge) edge = wpSelNextEdge(c, lineStart);
    run[n] = '\0';
    int colour = w.wr_attrText, style = 0;
    // Testing the first column is enough, as no run crosses an edge of the block.
    if (inBlock && wpSelColHit(runCol)) {
      colour = w.wr_attrMark;
    } else if (!wpNoColour && attr != 0x80) {
      const WpFontSlot* slot = wpFontSlot(attr);
      if (slot) {
        colour = slot->fs_colour ? slot->fs_colour : w.wr_attrText;
        style = slot->fs_style;
      }
    }
    screenCol = scrPutStyled(run, colour | 0x8000, row, screenCol, style);
  }
  if (inBlock && line) line->ln_left = keptLeft;
}

static void wpClearCells(int row, int from, int to) {
  if (from > to) return;
  const CellRect r{static_cast<int16_t>(row), static_cast<int16_t>(from), static_cast<int16_t>(row),
                   static_cast<int16_t>(to)};
  scrScrollUp(0, &r, win().wr_attrText);
}

// Draws one line on a screen row. An ordinary line is laid out whole and flushed once; a table
// line is laid out and flushed column by column, reusing the same buffers.
void wpDrawLine(WpLineNode* line, int row, int clearRest) {
  const WpWinRec& w = win();
  const int width = w.wr_right - w.wr_left + 1;
  wpCurAttr = 0;
  wpDrawStartCol = 0;
  int m = 0;
  if (wpCtx.cx_rulerInText && cur().cu_leftCol < 0) {
    m = -WP_MARGIN_CELLS;
    wpMarginClear();
  }
  if (!(line->ln_kind & LK_TABLE)) {
    wpBuildVisible(line);
    if (clearRest && wpLayoutCol < wpLayoutLimit) {
      // The rest of the window's width is written as blanks, which covers what stood on the row
      // before.
      wpCurAttr = wpBaseAttr;
      wpPutBlanks(wpLayoutLimit - wpLayoutCol);
    }
    // Exactly the window's width is written; a window wider than the buffers
    // gets the rest of its row cleared.
    int cells = width;
    if (m + cells > WP_LINE_STORE) cells = WP_LINE_STORE - m;
    // Cuts the row at the window's width, counted from the margin cell m where flushing starts.
    if (m + cells >= 0) wpLineChars[m + cells] = 0;
    wpFlushFrom(m);
    // Must be set before flushing, since the block functions take their line from here.
    wpSel.sl_drawLine = line;
    const int inBlock = (line->ln_kind & LK_BLOCK) && !(line->ln_flags & LN_GRAPH);
    wpFlushRuns(row, w.wr_left, inBlock);
    if (clearRest && cells < width) wpClearCells(row, w.wr_left + cells, w.wr_right);
  } else {
    const int left = cur().cu_leftCol;
    wpLayoutFirst = static_cast<uint16_t>(left > 0 ? left : 0);
    int wEnd = left + width;
    if (wEnd - wpLayoutFirst > WP_LINE_STORE) wEnd = wpLayoutFirst + WP_LINE_STORE;
    wpBaseAttrSet();
    wpLayoutCol = 0;
    wpLayoutX = 0;
    WpLineNode* c = line;
    wpTblFirstCol(&c);
    int sc = w.wr_left;
    for (bool more = true; more && wpLayoutCol < wEnd; more = wpTblNextCol(&c) != 0) {
      // Looks ahead on a copy, so c stays on the column being drawn.
      WpLineNode* next = c;
      int limit = wEnd;
      if (wpTblNextCol(&next)) {
        limit = wpTwipsToCol(next->ln_left);
        if (limit > wEnd) limit = wEnd;
      }
      // Leaves the last cell before the next column to that column's own padding. With the next
      // column at 20 and a right edge at 17, the limit drops to 19.
      if (wpTwipsToCol(c->ln_right) < limit - 1) --limit;
      wpWalkStart(c);
      // The store index restarts for each column while wpLayoutCol runs on across the table, so
      // the cells begin at index 0 again.
      wpBuffersClear();
      wpLineRuler = wpRulerOf(c);
      wpDrawStartCol = static_cast<int16_t>(wpLayoutCol + m);
      wpCurAttr = wpBaseAttr;
      const uint16_t keepLimit = wpLayoutLimit;
      wpLayoutLimit = static_cast<uint16_t>(limit > 0 ? limit : 0);
      wpPadToX(c->ln_left);
      wpLayoutText(c);
      wpCurAttr = wpBaseAttr;
      if (wpLayoutCol < wpLayoutLimit) wpPutBlanks(wpLayoutLimit - wpLayoutCol);
      wpLayoutLimit = keepLimit;
      // A column wholly left of the window has stored nothing and is not flushed.
      if (wpLayoutCol > wpLayoutFirst) {
        // For a column cut by the window's left edge, the first stored cell is wpLayoutFirst, and
        // the block test must count from there.
        if (wpDrawStartCol < wpLayoutFirst) wpDrawStartCol = static_cast<int16_t>(wpLayoutFirst);
        wpSel.sl_drawLine = c;
        wpFlushFrom(m);
        wpFlushRuns(row, sc, c->ln_kind & LK_BLOCK);
        // Worked out from the layout column: with left 10 and wr_left 2, column 30 continues at
        // screen column 22.
        sc = wpLayoutCol - left + w.wr_left;
      }
      // The margin stands only before the first column.
      m = 0;
    }
    if (clearRest && sc <= w.wr_right) wpClearCells(row, sc, w.wr_right);
  }
  // Back to no line, so a later block test does not answer from this one.
  wpSel.sl_drawLine = nullptr;
  wpLineEndCol = -10;
  if (w.wr_noteTop) wpNoteAreaDraw();
}

void wpLayoutReset() {
  wpLayoutCol = wpLayoutFirst = wpLayoutLimit = 0;
  wpLayoutX = wpAnchorX = 0;
  wpBaseAttr = wpCurAttr = 0;
  wpDrawStartCol = 0;
  wpLineEndCol = -10;
  wpNoColour = wpSpacingLastRow = 0;
  wpStoreAt = 0;
  wpLineRuler = 0;
  std::memset(wpCharsBuf, 0, sizeof wpCharsBuf);
  std::memset(wpAttrsBuf, 0, sizeof wpAttrsBuf);
  // Aimed at zeroed cells, so a flush before any layout draws nothing.
  wpOutChars = wpLineChars;
  wpOutAttrs = wpLineAttrs;
}
