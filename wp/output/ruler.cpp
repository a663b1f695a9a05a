// The ruler row (an inch scale with the cursor line's tab stops, margins and
// first-line indent, built in the line buffers) and the footnote area under
// the text, which shows the footnotes referred to from the lines in view and
// is drawn again only when that set changed.
// Not to get wrong: the scale ends at column 720, and the footnote scan puts
// the cursor and the table-spacing mask back whatever it met.
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/msg.h"
#include "platform/scr.h"
#include "wp/model/ctx.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/ui/start.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"
#include "wp/output/display.h"

// The notes last shown, in order: the number printed, the count of lines, and the id given to
// wpNoteFind. An id of 0 ends the list.
uint16_t wpNoteCache[WP_NOTE_CACHE][3];

namespace {
// The limit is the first column past the ruler, and cell 0 of the line buffer stands for
// wpRulerFirst.
uint16_t wpRulerFirst, wpRulerLimit;  // stored columns of the ruler being built
enum { WP_SCALE_END = 720 };
}  // namespace

// Puts a character at a twips position, over whatever is there. Positions outside the ruler are
// dropped; with a first column of 10, column 14 lands in cell 4.
void wpRulerMark(int32_t x, int ch) {
  const int col = wpTwipsToCol(static_cast<int>(x));
  if (col < wpRulerFirst || col >= wpRulerLimit) return;
  const int at = col - wpRulerFirst;
  if (at >= WP_LINE_STORE) return;
  wpLineChars[at] = static_cast<uint8_t>(ch);
  wpLineAttrs[at] = wpBaseAttr;
}

static int wpTabMarker(int kind) { return scrGraphChars[(kind & 1) ? WP_SYM_TAB : WP_SYM_GAP]; }

// Marks the tab stops strictly between from and to; a negative to means no right limit. A stop at
// position 0 ends the list, and the early break relies on stops in rising order.
static void wpRulerTabs(int ruler, int32_t from, int32_t to) {
  const WpDocRec* doc = wpCtx.cx_doc;
  if (!doc || ruler <= 0 || ruler >= doc->dc_rulerCount || !doc->dc_rulers[ruler]) return;
  for (const WpRulerStop* s = doc->dc_rulers[ruler]->rl_stops; s->rs_pos; ++s) {
    if (to >= 0 && s->rs_pos >= to) break;
    if (s->rs_pos > from) wpRulerMark(s->rs_pos, wpTabMarker(s->rs_kind));
  }
}

void wpDrawRuler(int row) {
  WpWinRec& w = win();
  WpCursor& cu = cur();
  // Row 0 stands for the window's own ruler row, just above its text. The stale flag is cleared
  // even if the window shows no ruler.
  if (row == 0) {
    wpRulerStale = 0;
    if (!w.wr_rulerRows) return;
    row = w.wr_top - 1;
  }
  const int leftCol = cu.cu_leftCol;
  // Negative when the view begins left of column 0; that many cells in front of the buffers' start
  // then belong to the row.
  const int n = leftCol < 0 ? leftCol : 0;
  wpBaseAttr = 0;
  std::memset(wpLineChars, 0, WP_LINE_CELLS);
  std::memset(wpLineAttrs, 0, WP_LINE_CELLS);
  // 1-2. The dots, ending at column 720 and at the buffers' end.
  int width = w.wr_right - w.wr_left + 1;
  // With the view starting at column 700 in an 80-column window, 21 cells remain, for columns 700
  // to 720.
  if (WP_SCALE_END + 1 - leftCol < width) width = WP_SCALE_END + 1 - leftCol > 0 ? WP_SCALE_END + 1 - leftCol : 0;
  // Cells left of column 0 use up part of the width: 80 columns seen from -3 leave 77 for the
  // scale.
  int end = width + n;
  if (end > WP_LINE_STORE) end = WP_LINE_STORE;
  if (end < 0) end = 0;
  std::memset(wpLineChars, '.', static_cast<size_t>(end));
  // 3-4. Inch digits and half-inch ticks.
  const int inch = wpTwipsToCol(1440) > 0 ? wpTwipsToCol(1440) : 1;
  // The inch is held to at least one column, or the divisions below would divide by zero.
  const int half = inch / 2;
  const int scaleCol = leftCol > 0 ? leftCol : 0;
  // Finds the first inch mark in view. With 10 columns to the inch and a view from column 23,
  // digit 3 goes into cell 7, which is column 30.
  const int q = scaleCol / inch, r = scaleCol % inch;
  int digit = (r ? q + 1 : q) % 10;
  const int firstDigit = r ? inch - r : 0;
  const int tick = scrGraphChars[WP_SYM_TICK];
  // The loop draws ticks to the right of its digits, so the one before the first digit is drawn
  // here: in the same example cell 2, column 25.
  if (firstDigit - (inch - half) >= 0 && firstDigit - (inch - half) < end) wpLineChars[firstDigit - (inch - half)] = static_cast<uint8_t>(tick);
  for (int c = firstDigit; c < end; c += inch, digit = (digit + 1) % 10) {
    wpLineChars[c] = static_cast<uint8_t>('0' + digit);
    // When an inch is a single column, half is 0 and the tick would overwrite the digit.
    if (half && c + half < end) wpLineChars[c + half] = static_cast<uint8_t>(tick);
  }
  // 5-7. Markers.
  wpRulerFirst = static_cast<uint16_t>(scaleCol);
  // From here on wpRulerMark can be used; it needs both bounds and would otherwise place marks by
  // those of the previous ruler.
  wpRulerLimit = static_cast<uint16_t>(scaleCol + (end > 0 ? end : 0));
  WpLineNode* line = cu.cu_line;
  int32_t L = cu.cu_fmtLeft, R = cu.cu_fmtRight;
  if (line && (line->ln_kind & LK_TABLE)) {
    const WpFmtRec* cell = wpFmtGet(line->ln_fmt);
    // Tab stops are shown for the cursor's cell alone, while the loop below marks the margins of
    // the row's other cells too.
    if (cell) wpRulerTabs(cell->fm_ruler, cell->fm_left, cell->fm_right);
    WpLineNode* c = line;
    wpTblFirstCol(&c);
    for (bool more = true; more; more = wpTblNextCol(&c) != 0) {
      const WpFmtRec* f = wpFmtGet(c->ln_fmt);
      if (!f) continue;
      wpRulerMark(f->fm_left, wpRulerMarks[0]);
      wpRulerMark(f->fm_right, wpRulerMarks[1]);
      // After the loop R is the right margin of the last cell that has a format, and the indent
      // below is measured against it.
      R = f->fm_right;
    }
  } else {
    wpRulerTabs(cu.cu_fmtRuler, -1, -1);
    const auto* g = static_cast<const WpGraphRec*>(cu.cu_graph);
    // Beside a graphic the text runs between narrower margins, so these take the place of the
    // paragraph's.
    if (line && (line->ln_flags & (LN_GRAPH_SIDE1 | LN_GRAPH_SIDE2)) && g) {
      L = g->gr_textLeft;
      R = g->gr_textRight;
    }
    wpRulerMark(L, wpRulerMarks[0]);
    wpRulerMark(R, wpRulerMarks[1]);
  }
  // 8. The first-line indent; on a tab marker its upper-case form.
  const int indent = cu.cu_fmtIndent;
  // Stays -1 when no indent is to be shown. An indent of -360 from a left margin of 720 marks 360,
  // while from a margin of 0 it is dropped; a positive one must end short of R.
  int32_t x = -1;
  if (indent < 0 && L >= -indent) x = L + indent;
  if (indent > 0 && L + indent < R) x = L + indent;
  if (x >= 0) {
    const int col = wpTwipsToCol(static_cast<int>(x));
    const int at = col - wpRulerFirst;
    // The cell is read before the mark goes in, since a tab marker there decides which form of the
    // mark is used.
    const int under = at >= 0 && at < WP_LINE_STORE ? wpLineChars[at] : 0;
    int mark = static_cast<uint8_t>(wpRulerMarks[2]);
    if (under == scrGraphChars[WP_SYM_TAB] || under == scrGraphChars[WP_SYM_GAP])
      mark = chrUpperMap ? chrUpperMap[mark] : (mark >= 'a' && mark <= 'z' ? mark - 32 : mark);
    wpRulerMark(x, mark);
  }
  // 9. Colours: the text's background, the background role's foreground.
  const int16_t textAttr = w.wr_attrText;
  // The drawing routines take their colours from wr_attrText, so the ruler's are put there for the
  // time of the drawing and the saved value goes back at the end.
  const int b = (textAttr >> 4) & 0xF;
  int f = scrColorRoles[ROLE_BACKGROUND] & 0xF;
  if (f == b) f = 0;
  // The scale ends before the window does, so the row is cleared first and nothing old remains to
  // its right.
  if (w.wr_right + leftCol > WP_SCALE_END) {
    const CellRect rr{static_cast<int16_t>(row), w.wr_left, static_cast<int16_t>(row), w.wr_right};
    scrScrollUp(0, &rr, (b << 4) | (scrColorRoles[ROLE_STANDARD] & 0xF));
  }
  w.wr_attrText = static_cast<int16_t>((b << 4) | f);
  // 10. Format view: the line's alignment and spacing in the margin cells.
  if (n < 0) {
    const char* letters = msgGetText(WP_MSG_ALIGN_LETTERS, nullptr);
    const int align = cu.cu_fmtAlign;
    // An alignment without a letter in the message is shown as a blank.
    wpLineChars[-3] = static_cast<uint8_t>(align >= 0 && align < static_cast<int>(std::strlen(letters)) ? letters[align] : ' ');
    // Spacing is counted in halves: 2 shows as "1." and 3 as "1+".
    wpLineChars[-2] = static_cast<uint8_t>('0' + cu.cu_fmtSpacing / 2 % 10);
    wpLineChars[-1] = (cu.cu_fmtSpacing & 1) ? '+' : '.';
    wpLineAttrs[-3] = wpLineAttrs[-2] = wpLineAttrs[-1] = 0;
  }
  // 11.
  wpFlushFrom(n);
  // wpNoColour is raised only around this flush, and wr_attrText is restored straight after it, so
  // later text drawing is not affected.
  wpDrawStartCol = 0;
  wpNoColour = 1;
  wpFlushRuns(row, w.wr_left, 0);
  wpNoColour = 0;
  w.wr_attrText = textAttr;
  if (n < 0) wpMarginClear();
}

// ---- the footnote area ------------------------------------------------------------------

// Column 1 of the cursor's table text line; the window follows sideways.
static void wpNoteScanRowStart() {
  WpLineNode* l = cur().cu_line;
  if (wpTblFirstCol(&l)) {
    cur().cu_line = l;
    wpLineLoad();
  }
  wpWinHScroll();
}

// If the row has no such column the cursor stays on its line, but the window still follows it
// sideways.
static void wpNoteScanGotoCol(int col) {
  WpLineNode* l = cur().cu_line;
  if (wpTblGotoCol(&l, col)) {
    cur().cu_line = l;
    wpLineLoad();
  }
  wpWinHScroll();
}

// The text-line number of a table line within its row: the bands above it in the row, plus one.
static int wpTblLineNumOf(const WpLineNode* line) {
  // The walk back ends at the first line outside the same row of the same table, or at the
  // document's head; a line outside a table gives 0.
  if (!(line->ln_kind & LK_TABLE)) return 0;
  const int row = wpTblRow(line), table = wpTblNumber(line);
  int n = 1;
  for (const WpLineNode* p = line->ln_prev; !(p->ln_kind & LK_HEAD); p = p->ln_prev) {
    if (!(p->ln_kind & LK_TABLE) || wpTblNumber(p) != table || wpTblRow(p) != row) break;
    if (wpTblColNum(p) == 1 && !(p->ln_kind & LK_SPACING)) ++n;
  }
  return n;
}

// Moves the cursor to the next line the footnote scan should read: down within a table cell, then
// on to the next column, then below the row. Returns 0 when the cursor can go no further.
int wpNoteScanStep() {
  WpCursor& cu = cur();
  const WpWinRec& w = win();
  // The starting line, section and page are kept, because after the trial move down they show
  // whether the cell was left.
  WpLineNode* N = cu.cu_line;
  const int nLine = wpTblLineNumOf(N), nCol = wpTblColNum(N);
  const int sect = cu.cu_sectNum, page = cu.cu_pageNum;
  if (!wpCursorDown()) return 0;
  if (!(N->ln_kind & LK_TABLE)) {
    // Coming from plain text into a table, reading begins in the first column.
    if (cu.cu_line->ln_kind & LK_TABLE) wpNoteScanRowStart();
  } else if (!(wpTblSameCell(cu.cu_line, N) && cu.cu_row <= w.wr_bottom && cu.cu_sectNum == sect &&
               cu.cu_pageNum == page)) {
    // The move left the cell, the window or the page, so it is taken back and the cursor returns
    // to its column to look for a neighbour on the right.
    if (!wpCursorUp()) return 0;
    wpNoteScanGotoCol(nCol);
    WpLineNode* c = cu.cu_line;
    if (!wpTblNextCol(&c)) {
      // That was the last column, so the scan goes on below the row.
      if (!wpCursorDown()) return 0;
      if (cu.cu_line->ln_kind & LK_TABLE) wpNoteScanRowStart();
    } else {
      const int cRow = wpTblRow(c), cCol = wpTblColNum(c);
      // Set before climbing, with the aim that the upward moves keep to the new column.
      cu.cu_tblCol = static_cast<int16_t>(cCol);
      int climbed = 0;
      while (wpTblRow(cu.cu_line) == cRow && wpTblLineNumOf(cu.cu_line) == nLine && cu.cu_row >= w.wr_top &&
             cu.cu_sectNum == sect && cu.cu_pageNum == page) {
        const WpLineNode* was = cu.cu_line;
        wpCursorUp();
        // A cursor that no longer moves would keep this loop running forever.
        if (cu.cu_line == was) break;
        climbed = 1;
        if (wpTblRow(cu.cu_line) != cRow) break;
      }
      // The climb went one line too far, out of the row, so it is taken back.
      if (climbed && wpTblRow(cu.cu_line) != cRow && !wpCursorDown()) return 0;
      wpNoteScanGotoCol(cCol);
    }
  }
  // The caller reads marks from the new line, so it is loaded whichever way the cursor got there.
  wpLineLoad();
  return 1;
}

// Draws the cached notes from row downward and returns the row after the last one drawn. It stops
// at the area's bottom, and a note that cannot be found takes up no row.
int wpNoteLinesDraw(int row) {
  const WpWinRec& w = win();
  const int width = w.wr_right - w.wr_left + 1;
  const WpDocRec* doc = wpCtx.cx_doc;
  const WpFontSlot* slot = wpFontSlot(doc ? doc->dc_noteFont : 0);
  for (int k = 0; k < WP_NOTE_CACHE && wpNoteCache[k][2]; ++k) {
    const WpNoteRec* note = wpNoteFind(wpNoteCache[k][2]);
    if (!note) continue;
    const char* text = note->nr_texts;
    for (int j = 0; j < wpNoteCache[k][1]; ++j) {
      if (row > w.wr_noteBottom) return row;
      // Three blanks lead each row, or fewer in a window narrower than that.
      const int blanks = width < 3 ? width : 3;
      int col = w.wr_left;
      char cells[WP_LINE_CELLS + 1];
      std::memset(cells, ' ', static_cast<size_t>(blanks > 0 ? blanks : 0));
      cells[blanks > 0 ? blanks : 0] = '\0';
      col = scrPutString(cells, w.wr_attrText, row, col);
      int used = blanks;
      if (j == 0) {
        char number[8];
        std::snprintf(number, sizeof number, "%d", wpNoteCache[k][0]);
        const int colour = slot && slot->fs_colour ? slot->fs_colour : w.wr_attrText;
        // The number stands on the note's first row and is left out if it does not fit whole.
        if (used + static_cast<int>(std::strlen(number)) <= width) {
          col = scrPutStyled(number, colour | 0x8000, row, col, slot ? slot->fs_style : 0);
          used += static_cast<int>(std::strlen(number));
        }
      }
      // Line j of the note: its j-th text, cut to what the row still holds.
      const char* t = nullptr;
      // The texts lie one after another, each with its terminator, so line j is reached by
      // stepping over j strings. Rows past nr_count are drawn blank.
      if (text && j < note->nr_count) {
        t = text;
        for (int i = 0; i < j; ++i) t += std::strlen(t) + 1;
      }
      // In an 80-column window, three blanks and the number 12 leave 75 cells.
      int room = width - used;
      if (room < 0) room = 0;
      if (room > WP_LINE_CELLS) room = WP_LINE_CELLS;
      int len = t ? static_cast<int>(strnlen(t, static_cast<size_t>(room))) : 0;
      std::memcpy(cells, t ? t : "", static_cast<size_t>(len));
      // Padding to the full room overwrites whatever the row showed before.
      std::memset(cells + len, ' ', static_cast<size_t>(room - len));
      cells[room] = '\0';
      if (room) scrPutString(cells, w.wr_attrText, row, col);
      ++row;
    }
  }
  return row;
}

static void wpNoteRowsClear() {
  const WpWinRec& w = win();
  const CellRect r{w.wr_noteTop, w.wr_left, w.wr_noteBottom, w.wr_right};
  scrScrollUp(0, &r, w.wr_attrText);
}

// Scans the lines in view for footnotes with the real cursor, compares them with the cache as it
// goes, and draws the area again only on a difference.
void wpNoteAreaDraw() {
  const WpWinRec& w = win();
  if (!w.wr_noteTop) {
    // With no area on screen the list is made empty, so notes found once the area is back count as
    // changed.
    std::memset(wpNoteCache[0], 0, sizeof wpNoteCache[0]);
    return;
  }
  const int capacity = w.wr_noteBottom - w.wr_noteTop + 1;
  const WpCursor saved = cur();
  const uint16_t kinds = wpHideKinds;
  // Spacing lines are taken out of the hidden kinds for the scan, so the cursor stops on them too;
  // the old mask returns before drawing.
  wpHideKinds &= static_cast<uint16_t>(~LK_SPACING);
  wpCursorToWinTop();
  if (cur().cu_line->ln_kind & LK_TABLE) wpNoteScanRowStart();
  else wpCursorLineStart();
  int k = 0, used = 0, changed = 0;
  while (cur().cu_row <= w.wr_bottom && k <= 23 && used < capacity) {
    WpLineNode* line = cur().cu_line;
    if (line->ln_flags & LN_HAS_NOTE) {
      wpWalkStart(line);
      uint8_t font = 0;
      while (const uint8_t* d = wpWalkFindMark(MK_NOTE, &font)) {
        // A shorter mark does not hold the three words read below.
        if (wpCtx.cx_w3Len < 6) continue;
        const uint16_t v[3] = {memGetUShort(d), memGetUShort(d + 2), memGetUShort(d + 4)};
        // Comparing and updating go together: entry k already holds the new note when the next one
        // is read.
        if (std::memcmp(v, wpNoteCache[k], sizeof v) != 0) {
          std::memcpy(wpNoteCache[k], v, sizeof v);
          changed = 1;
        }
        used += v[1];
        ++k;
        // k can reach 24 here, and that entry still gets the end mark below, so the cache needs at
        // least 25 entries.
        if (k > 23 || used >= capacity) break;
      }
    }
    if (!wpNoteScanStep()) break;
  }
  wpHideKinds = kinds;
  // Nothing changed if no entry differed and the list still ends at k. When three notes shrink to
  // the first two, entry 2 still has an id, which forces a redraw.
  if (wpNoteCache[k][2] == 0 && !changed) {
    if (wpNoteCache[0][2] == 0) wpNoteRowsClear();
  } else {
    // The end mark must be set before drawing, or wpNoteLinesDraw would run on into older entries.
    std::memset(wpNoteCache[k], 0, sizeof wpNoteCache[k]);
    wpNoteRowsClear();
    wpNoteLinesDraw(w.wr_noteTop);
  }
  // The scan moved the cursor through the window; this puts it back where the user had it.
  wpPosRestore(&saved);
}
