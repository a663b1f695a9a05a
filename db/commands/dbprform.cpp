// The picture of a view's form on the printer: the view draws itself as on
// the screen while a text hook turns its texts into printer text records,
// and its boxes and table lines are collected as segments, cut where an item
// covers them and printed as bars in dots. The view's ranges, window and
// print flags are put back at the end on every path.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "db/commands/dbprint.h"
#include "db/services/dbtabdraw.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/views/vwdraw.h"
#include "db/views/vwtable.h"
#include "platform/scr.h"
#include "print/base/fontid.h"
#include "print/base/fontmatch.h"
#include "print/base/job.h"
#include "print/base/printer.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"

// Prints the current view by running its ordinary drawing code over ranges of the canvas.
// dbPrintForm measures the printer into prBoxGeo, registers two fonts and moves the view's range
// from page to page. For each page printPage draws the items, whose text arrives in
// dbPrintTextHook, and sends the lines left over through printLine to prBoxCells, prBoxLines and
// prBoxBar. The hook and the bars both turn cells into dots with prBoxGeo, so it must be filled
// before either runs.
DbBoxGeometry prBoxGeo;

namespace {

// A line of the form in canvas cells.
struct Segment {
  int kind;    // 1 horizontal, 2 vertical, 0 dropped
  int dbl;     // 1 double line
  int pos;     // row of a horizontal line, column of a vertical one
  // Both ends belong to the line, so equal values mean a line one cell long.
  int from, to;
};

// Set by the text hook when the user aborts and cleared at the start of a form. While it is set
// the hook prints nothing, and the paging loops end after the current page.
bool formAbort;
int fontHeight;  // dots of the 12-point form fonts

// Edges count as inside, so an item that shares just one row and column with the visible range is
// still drawn.
bool hits(const DbView* v, const DbViewPos& p) {
  return p.vp_bottom >= v->vw_toprow && p.vp_top <= v->vw_botrow && p.vp_right >= v->vw_leftcol &&
         p.vp_left <= v->vw_rightcol;
}

// The parts of every live segment outside the rectangle stay; the part under it goes.
void cutUnder(std::vector<Segment>& segs, const DbViewPos& p) {
  // The count is taken before pieces are appended: these already lie outside the rectangle and
  // need no second look in this call.
  const size_t n = segs.size();
  for (size_t i = 0; i < n; ++i) {
    // A copy, because push_back below may move the vector's storage.
    Segment s = segs[i];
    if (!s.kind) continue;
    const bool horizontal = s.kind == 1;
    const int lo = horizontal ? p.vp_left : p.vp_top, hi = horizontal ? p.vp_right : p.vp_bottom;
    const int across0 = horizontal ? p.vp_top : p.vp_left, across1 = horizontal ? p.vp_bottom : p.vp_right;
    if (s.pos < across0 || s.pos > across1 || s.to < lo || s.from > hi) continue;
    // The old entry is dropped and up to two pieces replace it. A row line over columns 1 to 20
    // under an item at columns 8 to 12 leaves 1 to 7 and 13 to 20.
    segs[i].kind = 0;
    if (s.from < lo) segs.push_back(Segment{s.kind, s.dbl, s.pos, s.from, lo - 1});
    if (s.to > hi) segs.push_back(Segment{s.kind, s.dbl, s.pos, hi + 1, s.to});
  }
}

// A line between two canvas cells, relative to the visible range's top-left
// cell and clipped to it.
void printLine(const DbView* v, int row1, int col1, int row2, int col2, int dbl) {
  const int r0 = v->vw_toprow, c0 = v->vw_leftcol;
  // With columns 81 to 160 visible, a line at canvas column 90 becomes cell 9 and the clip runs
  // from cell 0 to 79.
  prBoxCells(col1 - c0, row1 - r0, col2 - c0, row2 - r0, 0, 0, v->vw_rightcol - c0, v->vw_botrow - r0, dbl);
}

void printTable(DbView* v, DbViewTable* t, int complete) {
  vwTableFitCols(v, t);
  DbTableCursor c{};
  if (!tblCursorOpen(v, t, &c)) return;
  if (complete && t->vt_pos >= 0 && t->vt_pos < v->vw_npos) {
    const DbViewPos& p = v->vw_pos[t->vt_pos];
    if ((v->vw_flags & DB_VIEW_TABLE_INSET) && (t->vt_flags & DB_TABLE_FRAMED))
      printLine(v, p.vp_top, p.vp_left, p.vp_bottom, p.vp_right, 1);
    if ((t->vt_flags & DB_TABLE_COLUMN_LINES) && t->vt_colx) {
      // Fixed columns plus the scrolled ones in view: 2 fixed and columns 5 to 8 give 6, so the
      // loop draws 5 lines, each one cell left of a column's start. The first column gets none.
      const int shown = t->vt_nfixed + (t->vt_lastvis - t->vt_scrfirst + 1);
      for (int i = 1; i < shown && i < vwTableColCap(t); ++i) {
        const int col = t->vt_colx[i] - 1;
        if (col >= v->vw_leftcol && col <= v->vw_rightcol) printLine(v, p.vp_top, col, p.vp_bottom, col, 0);
      }
    }
  }
  dbTableRowsRedraw(&c, 0, 1);
  tblCursorClose(&c);
}

// The part of the canvas the visible range covers, on the current page.
void printPage(DbView* v, int complete) {
  std::vector<Segment> segs;
  if (complete) {
    // All boxes are collected before any item is handled, so an item cuts a box's lines whichever
    // of them comes first in the list.
    for (int i = 0; i < v->vw_npos; ++i) {
      const DbViewPos& p = v->vw_pos[i];
      if ((p.vp_kind & 7) != DB_POS_BOX || !hits(v, p)) continue;
      int top = p.vp_top, left = p.vp_left, bottom = p.vp_bottom, right = p.vp_right;
      vwNormRect(&top, &left, &bottom, &right);
      int dbl = 0;
      if (p.vp_index >= 0 && p.vp_index < v->vw_ntexts) dbl = (v->vw_texts[p.vp_index].vx_flags & 0x06) ? 1 : 0;
      segs.push_back(Segment{1, dbl, top, left, right});
      segs.push_back(Segment{1, dbl, bottom, left, right});
      segs.push_back(Segment{2, dbl, left, top, bottom});
      segs.push_back(Segment{2, dbl, right, top, bottom});
    }
  }
  for (int i = 0; i < v->vw_npos; ++i) {
    const DbViewPos& p = v->vw_pos[i];
    const int kind = p.vp_kind & 7;
    if (kind == DB_POS_BOX || !hits(v, p)) continue;
    if (complete) cutUnder(segs, p);
    if (kind == DB_POS_TEXT && complete) vwDrawText(v, i);
    else if (kind == DB_POS_ITEM) vwDrawItem(v, i);
    else if (kind == DB_POS_TABLE && p.vp_index >= 0 && p.vp_index < v->vw_ntables)
      printTable(v, &v->vw_tables[p.vp_index], complete);
  }
  // Printed last, when every item has made its cuts.
  for (const Segment& s : segs) {
    if (s.kind == 1) printLine(v, s.pos, s.from, s.pos, s.to, s.dbl);
    else if (s.kind == 2) printLine(v, s.from, s.pos, s.to, s.pos, s.dbl);
  }
}

// Fonts 1 and 2 of the form: the plain-text font with the form's attributes.
bool registerFont(int slot, unsigned flags) {
  PrFont f{};
  prTextFont(&f);
  f.pf_flags = static_cast<uint16_t>(flags);
  f.pf_size = DB_PRINT_FORM_SIZE;
  int count = 0;
  if (!prFontFind(&f, 7, &count)) return false;
  // Set after the search, which works on the same record; the text hook picks the font by this
  // number.
  f.pf_slot = static_cast<uint16_t>(slot);
  const int r = moduleHooks.printer(PRQ_FONT, &f);
  prFontRelease(&f);
  return r >= 0;
}

}  // namespace

// ---- The text hook

int dbPrintTextHook(const char* text, int, int row, int col, int style) {
  const int len = text ? static_cast<int>(std::strlen(text)) : 0;
  // The column after the text is returned even when nothing is printed, so skipped text still
  // takes up its width.
  const int after = col + len;
  if (formAbort || (len && msgAskAbort())) {
    formAbort = true;
    return after;
  }
  int n = len;
  while (n > 0 && text[n - 1] == ' ') --n;
  // Blank text needs no record, and text starting with the vertical line character is left out
  // because lines are printed as bars.
  if (n == 0 || (scrGraphChars && static_cast<uint8_t>(text[0]) == scrGraphChars[GCH_VERT])) return after;
  // Style 2 keeps one trailing blank: "AB" and three blanks go out as three characters, in the
  // other styles as two.
  if (style == 2 && n < len) ++n;
  std::vector<uint8_t> buf(sizeof(PrTextRun) + static_cast<size_t>(n) + 1, 0);
  auto* run = reinterpret_cast<PrTextRun*>(buf.data());
  run->length = static_cast<uint16_t>(n);
  run->x = static_cast<uint16_t>(col * prBoxGeo.cellWidth + prBoxGeo.left);
  // The last term moves the text down by four ninths of the font height, 22 dots for a height of
  // 50.
  run->y = static_cast<uint16_t>(row * prBoxGeo.cellHeight + prBoxGeo.top + (2 * 2 * fontHeight) / 9);
  run->slot = static_cast<uint16_t>(style == 1 ? 1 : style == 2 ? 2 : 0);
  std::memcpy(run->text, text, static_cast<size_t>(n));
  moduleHooks.printer(PRQ_TEXT_AT, run);
  return after;
}

// ---- The form

void dbPrintForm(int whole, int complete) {
  DbView* v = dbCurView;
  if (!v || !v->vw_window) return;
  // Runs before the text hook is installed, so text drawn here does not become printer records.
  for (int i = 0; i < v->vw_ntables; ++i) dbDrawTableEx(v, &v->vw_tables[i], 1, 0, 7);
  PrInfo info{};
  prGetInfo(&info);
  // Without a text cell size from the printer, the cell is a tenth of an inch wide and a sixth
  // high: 30 by 50 dots at 300 dots per inch.
  prBoxGeo.cellWidth = prTextCharWidth ? prTextCharWidth : static_cast<uint16_t>(info.pi_hres / 10);
  prBoxGeo.cellHeight = prTextLineHeight ? prTextLineHeight : static_cast<uint16_t>(info.pi_vres / 6);
  prBoxGeo.left = prCurPaper.pp_left;
  prBoxGeo.top = prCurPaper.pp_top;
  prBoxGeo.resolution = info.pi_vres;
  prBoxGeo.vrule = info.pi_vrule;
  prBoxGeo.hrule = info.pi_hrule;
  fontHeight = DB_PRINT_FORM_SIZE * info.pi_vres / 720;
  formAbort = false;

  const int16_t top = v->vw_toprow, bottom = v->vw_botrow, left = v->vw_leftcol, right = v->vw_rightcol;
  const DbViewWindow window = *v->vw_window;
  const uint16_t flags = v->vw_flags & (DB_VIEW_PRINTING | DB_VIEW_PRINT_DATA);
  const ScrPutTextFn savedHook = scrHookText;
  // The hook counts rows and columns from the paper's margin, so the window has to start at 0, 0.
  v->vw_window->ww_top = 0;
  v->vw_window->ww_left = 0;
  scrHookPutText(dbPrintTextHook);
  int startRow = top, startBottom = bottom, height = bottom, width = right;
  if (whole) {
    v->vw_leftcol = 1;
    v->vw_rightcol = static_cast<int16_t>(dbPr.pageWidth);
    startRow = 1;
    startBottom = dbPr.pageRows;
    v->vw_window->ww_bottom = static_cast<int16_t>(dbPr.pageRows - 1);
    v->vw_window->ww_right = static_cast<int16_t>(dbPr.pageWidth - 1);
    height = v->vw_rows;
    width = v->vw_cols;
  }
  // If either font fails, no page is started, but the restoring below still runs.
  if (registerFont(1, DB_PRINT_FORM_FONT1) && registerFont(2, DB_PRINT_FORM_FONT2)) {
    v->vw_flags = static_cast<uint16_t>(v->vw_flags | DB_VIEW_PRINTING | (complete ? 0 : DB_VIEW_PRINT_DATA));
    // At least 1, so that the row loop moves on even with a page of no rows.
    const int step = std::max(dbPr.pageRows, 1);
    // Pages go down the form first, then one page width to the right. A form of 100 rows and 120
    // columns on pages of 60 by 80 takes four: rows 1 and 61 at column 1, then both at column 81.
    // Without whole, both loops end after one page.
    for (;;) {
      v->vw_toprow = static_cast<int16_t>(startRow);
      v->vw_botrow = static_cast<int16_t>(startBottom);
      for (;;) {
        moduleHooks.printer(PRQ_BEGIN_PAGE, nullptr);
        printPage(v, complete);
        moduleHooks.printer(PRQ_END_PAGE, nullptr);
        v->vw_toprow = static_cast<int16_t>(v->vw_toprow + step);
        v->vw_botrow = static_cast<int16_t>(v->vw_botrow + step);
        if (!whole || v->vw_toprow > height || formAbort || msgAskAbort()) break;
      }
      if (!whole || formAbort) break;
      v->vw_leftcol = static_cast<int16_t>(v->vw_leftcol + dbPr.pageWidth);
      v->vw_rightcol = static_cast<int16_t>(v->vw_rightcol + dbPr.pageWidth);
      if (v->vw_leftcol > width) break;
    }
  }
  v->vw_toprow = top;
  v->vw_botrow = bottom;
  v->vw_leftcol = left;
  v->vw_rightcol = right;
  *v->vw_window = window;
  scrHookPutText(savedHook);
  // The printing fitted the table columns to the page's range, so they are fitted again once the
  // view's own range is back.
  for (int i = 0; i < v->vw_ntables; ++i) vwTableFitCols(v, &v->vw_tables[i]);
  // Just the two print bits go back to their old state; other flags keep what the drawing made of
  // them.
  v->vw_flags = static_cast<uint16_t>((v->vw_flags & ~(DB_VIEW_PRINTING | DB_VIEW_PRINT_DATA)) | flags);
}

// ---- Boxes and lines as bars

void prBoxBar(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
  // The rule request's record: top, left, bottom, right, colour.
  PrRule r{static_cast<uint16_t>(y0), static_cast<uint16_t>(x0), static_cast<uint16_t>(y1), static_cast<uint16_t>(x1),
           0};
  moduleHooks.printer(PRQ_RULE, &r);
}

// Draws the rectangle a, b to c, d within the clip e, f to g, h, with upright bars w wide and
// level bars t high. A side whose edge lies outside the clip is left out, not moved to the clip's
// border.
void prBoxLines(unsigned a, unsigned b, unsigned c, unsigned d, unsigned e, unsigned f, unsigned g, unsigned h,
                unsigned w, unsigned t) {
  const unsigned hw = w / 2, ht = t / 2;
  // Taken before the corners are widened, since zero marks a plain line: with dy 0 just the top
  // bar is drawn, with dx 0 just the left one.
  const unsigned dy = d - b, dx = c - a;
  a -= hw;
  c += w - hw - 1;
  b -= ht;
  d += t - ht - 1;
  const bool open = g == 0 && h == 0;
  // Level bars run between the upright ones. Corners at 100 and 200 with w 3 give a 99 and c 201,
  // so the uprights cover 99 to 102 and 198 to 201 and the level bars 103 to 197.
  const unsigned hLeft = std::max(a + w + 1, e);
  const unsigned hRight = open ? c - w - 1 : std::min(c - w - 1, g);
  const unsigned vTop = std::max(b, f);
  const unsigned vBottom = open ? d : std::min(d, h);
  // An open clip has no right or bottom limit; the box's own edges stand in, so the tests below
  // pass on those sides.
  if (open) {
    g = c;
    h = d;
  }
  if (dy && e <= a && a <= g && d > f && b < h) prBoxBar(a, vTop, a + w, vBottom);
  if (dy && dx && e <= c && c <= g && d > f && b < h) prBoxBar(c - w, vTop, c, vBottom);
  if (dx && f <= b && b <= h && c > e && a < g) prBoxBar(hLeft, b, hRight, b + t);
  if (dx && dy && f <= d && d <= h && c > e && a < g) prBoxBar(hLeft, d - t, hRight, d);
}

void prBoxCells(int x1, int y1, int x2, int y2, int cx1, int cy1, int cx2, int cy2, int dbl) {
  const unsigned cw = prBoxGeo.cellWidth, ch = prBoxGeo.cellHeight;
  const unsigned x0 = prBoxGeo.left + (2u * prBoxGeo.resolution) / 9u, y0 = prBoxGeo.top;
  auto cornerX = [&](int x) {
    unsigned v = static_cast<unsigned>(x) * cw + x0;
    // The test keeps the unsigned value from wrapping below zero near the paper's edge.
    if (v >= cw / 2) v -= cw / 2;
    return v;
  };
  auto cornerY = [&](int y) {
    unsigned v = static_cast<unsigned>(y) * ch + y0;
    if (v >= ch / 2) v -= ch / 2;
    // Half a cell back and a whole one on gives the middle of the row: row 2 with cells of 50 dots
    // and a top of 100 gives 225.
    return v + ch;
  };
  const unsigned e = static_cast<unsigned>(cx1) * cw + x0, f = static_cast<unsigned>(cy1) * ch + y0;
  // The last dot of the clip's last cell, one before the next cell begins.
  const unsigned g = static_cast<unsigned>(cx2 + 1) * cw + x0 - 1, h = static_cast<unsigned>(cy2 + 1) * ch + y0 - 1;
  unsigned w = prBoxGeo.vrule, t = prBoxGeo.hrule;
  // A double line comes out as one bar of twice the thickness, not as two bars.
  if (dbl) {
    w *= 2;
    t *= 2;
  }
  prBoxLines(cornerX(x1), cornerY(y1), cornerX(x2), cornerY(y2), e, f, g, h, w, t);
}
