// Drawing a view. The placements are sorted by top row, so a pass stops at
// the first one below the window. Boxes of a pass are gathered first and
// drawn together (their meeting lines join), then texts, items and tables in
// placement order.
#include "db/views/vwdraw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fmt.h"
#include "core/mem.h"
#include "db/services/dbpaint.h"
#include "db/services/dbstate.h"
#include "db/services/dbtabdraw.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwtable.h"
#include "db/views/vwvalue.h"
#include "platform/cells.h"
#include "platform/damage.h"
#include "platform/decor.h"
#include "platform/fontslot.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "platform/window.h"
#include "supervisor/base/state.h"
#include "supervisor/prompts/menu.h"

void (*vwBoxListHook)(const DbBoxRec* boxes);

namespace {

enum : uint16_t { VW_LABELS_HIDDEN = 0xC000, VW_TABLE_HEADINGS = 0x0001, VW_TABLE_EXTRA_COL = 0x0002 };
// An entry aid that is a list choice or a look-up, not a menu line.
constexpr uint16_t VW_AID_NOT_MENU = 0x0008;
constexpr int MSG_NO_MEMORY = 34826, LINE_MAX = 255;

char* lineBuf;  // kept for the life of the program

bool drawingOff() { return scrOutputOff && !scrHookActive; }
bool labelsHidden(const DbView* v) { return (v->vw_flags & VW_LABELS_HIDDEN) == VW_LABELS_HIDDEN; }
int itemType(const DbViewItem& it) { return (it.vi_flags & DB_ITEM_TYPE) >> 10; }
bool textClass(const DbViewItem& it) { return itemType(it) == 1 || itemType(it) == 2; }

// The item's own alignment word: only text-class items read their format.
unsigned alignWord(const DbViewItem& it) {
  if (!textClass(it) || !it.vi_offformat) return 0;
  const char* f = vwItemText(&it, it.vi_offformat);
  uint16_t word = 0;
  if (!*f || fmtParseSpec(f, &word, nullptr) < 0) return 0;
  return word;
}

int winTop(const DbView* v) { return v->vw_window ? v->vw_window->ww_top : 0; }
int winLeft(const DbView* v) { return v->vw_window ? v->vw_window->ww_left : 0; }
int winRight(const DbView* v) { return v->vw_window ? v->vw_window->ww_right : scrScreenCols; }

// The colour with the foreground of the view's background and the
// background of the cell.
int separatorColour(const DbView* v, int colour) { return (v->vw_colback & 0x0F) | (colour & 0xF0); }

std::vector<DbBoxRec> boxList;  // one pass's boxes, reused

// The modern look's clip around a value or a cell. Its pixel rectangle keeps
// the window's drawing inside; texts are not cut at the window's right column
// there, so the cells they fill stop at its right column too (0: no clip).
int clipRight;

// The decoration width code that puts a frame's right line outside its cells.
constexpr int kFrameOutside = 555;

// padRight widens the pixel rectangle past the right column (for a frame
// drawn just outside the cells).
void clipCells(int top, int left, int bottom, int right, int padRight = 0) {
  clipRight = right;
  if (GioWindow* w = gioCurrent) {
    const int rect[4] = {(left - 1) * w->cellwidth, (top - 1) * w->cellheight, right * w->cellwidth + padRight,
                         bottom * w->cellheight};
    gioSetClip(rect);
  }
}

void clipOff() {
  clipRight = 0;
  if (gioCurrent) gioSetClip(nullptr);
}

// What each run of cells of the main window last showed from a table row's
// cell, by the grid cell where it starts: the drawing's fingerprint and the
// damage serial just after it was drawn. A row pass in the modern look
// leaves alone a cell whose fingerprint is unchanged and on whose cells
// nothing has been drawn since; anything else draws it again.
struct ShownCell {
  uint64_t print = 0;
  uint32_t serial = 0;
  int last = -1;  // the last grid column it covers
};
std::vector<ShownCell> shownCells;
int shownCols, shownRows;
bool rowPass;  // cells drawn by a whole row's pass (lone cells are always drawn)

ShownCell* shownAt(int row, int col) {
  GioWindow* w = gioCurrent;
  if (!w || w->kind != GIO_KIND_MAIN || !w->cells || row < 0 || col < 0 || row >= w->nrows || col >= w->ncols)
    return nullptr;
  if (w->ncols != shownCols || w->nrows != shownRows) {
    shownCols = w->ncols;
    shownRows = w->nrows;
    shownCells.assign(static_cast<size_t>(shownCols) * static_cast<size_t>(shownRows), ShownCell{});
  }
  return &shownCells[static_cast<size_t>(row) * static_cast<size_t>(shownCols) + static_cast<size_t>(col)];
}

// The cells row, first..last drawn again: what other runs of that row showed
// there is gone.
void shownOver(int row, int first, int last) {
  ShownCell* line = &shownCells[static_cast<size_t>(row) * static_cast<size_t>(shownCols)];
  for (int c = 0; c <= last && c < shownCols; ++c)
    if (c != first && line[c].last >= first) line[c] = ShownCell{};
}

// A word at a time: each step (xor, odd multiply, fold of the high half)
// can be undone, so two drawings that differ in one word never share a
// fingerprint. The cells of every table row are fingerprinted at each
// redraw, so this is on the path of every query's end.
struct Print {
  uint64_t h = 14695981039346656037ull;
  void word(uint64_t v) {
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
  }
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (; n >= 8; b += 8, n -= 8) {
      uint64_t v;
      std::memcpy(&v, b, 8);
      word(v);
    }
    if (n) {
      // The last bytes with their count in the top byte.
      uint64_t v = 0;
      std::memcpy(&v, b, n);
      word(v | static_cast<uint64_t>(n) << 56);
    }
  }
  void num(int64_t v) { word(static_cast<uint64_t>(v)); }
};

// ---- A menu-line choice laid out over an item's value cells

DbView* menuView;   // the view whose item the menu line shows
int menuHighlight;  // its highlight colour: strings in it get style 2

int menuString(const char* text, int attr, int row, int col) {
  return vwPutText(menuView, text, -1, row, col, attr, attr == menuHighlight ? 2 : 0);
}
int menuChar(int charword, int attr, int row, int col) {
  const char c[2] = {static_cast<char>(charword & 0xFF), 0};
  return vwPutText(menuView, c, 1, row, col, attr, 0);
}
int menuRowMap(int row) { return vwScreenRow(menuView, row); }
int menuColMap(int col) { return vwScreenCol(menuView, col); }
int menuNoKeys() { return 0; }

// The item shows its choices as a menu line in the value's rectangle, the
// current value's choice highlighted; a value that is none of the choices
// highlights none.
void drawChoiceMenu(DbView* view, int n, const DbItemExpr& e, int row, int col, int bottom, int right, int colour) {
  std::string choices = e.ie_code ? reinterpret_cast<const char*>(e.ie_code) : "";
  std::replace(choices.begin(), choices.end(), '~', ' ');
  if (choices.find_first_not_of(' ') == std::string::npos) return;
  const int current = vwChoiceIndex(view, n, choices.c_str(), 0);
  const int highlight = current >= 0 ? e.ie_words[9] : colour;
  DbView* const savedView = menuView;
  const int savedHighlight = menuHighlight;
  const ScrPutTextFn savedText = scrHookText;
  const ScrPutStringFn savedString = scrHookString;
  const ScrPutCharFn savedChar = scrHookChar;
  int (*const savedRow)(int) = gioRowHook;
  int (*const savedCol)(int) = gioColHook;
  const int16_t savedMenu = cmdMenuActive;
  const int32_t savedCursor = menuCursorOn;
  menuView = view;
  menuHighlight = highlight;
  // vwPutText writes through the styled-text output, so that one stays.
  scrHookPutString(menuString);
  scrHookPutChar(menuChar);
  gioRowHook = menuRowMap;
  gioColHook = menuColMap;
  cmdMenuActive = 0;
  menuCursorOn = 0;
  menuRun(choices.c_str(), std::max(current, 0), colour, highlight, row, col, bottom, right, nullptr, menuNoKeys,
          MENU_KEEP_CASE);
  menuCursorOn = savedCursor;
  cmdMenuActive = savedMenu;
  gioColHook = savedCol;
  gioRowHook = savedRow;
  scrHookPutChar(savedChar);
  scrHookPutString(savedString);
  scrHookPutText(savedText);
  menuHighlight = savedHighlight;
  menuView = savedView;
}

}  // namespace

int vwMarkFirst = -1, vwMarkCount;

int vwScreenRow(const DbView* view, int row) { return winTop(view) + row - view->vw_toprow; }
int vwScreenCol(const DbView* view, int col) { return winLeft(view) + col - view->vw_leftcol; }

int vwPutText(DbView* view, const char* text, int len, int row, int col, int colour, int style) {
  if (!text) return col;
  const bool terminated = len < 0;  // the text ends at len: its tail needs no copy
  if (len < 0) len = static_cast<int>(std::strlen(text));
  const int after = col + len;
  if (drawingOff() || row < view->vw_toprow || row > view->vw_botrow || col > view->vw_rightcol) return after;
  const char* p = text;
  int n = len, c = col;
  if (c < view->vw_leftcol) {
    if (c + n <= view->vw_leftcol) return after;
    p += view->vw_leftcol - c;
    n -= view->vw_leftcol - c;
    c = view->vw_leftcol;
  }
  // Outside the modern look the text is cut at the window's right column; in
  // the modern look the window's pixel clip does it.
  if (!gioModernLook && c + n - 1 > view->vw_rightcol) n = view->vw_rightcol - c + 1;
  const int sc = vwScreenCol(view, c);
  if (sc > winRight(view) || n <= 0) return after;
  if (gioModernLook && clipRight > 0 && sc + n - 1 > clipRight) n = clipRight - sc + 1;
  if (n <= 0) return after;
  // The screen takes terminated text: a part of the text is copied first.
  if (terminated && p + n == text + len) {
    scrPutStyled(p, colour, vwScreenRow(view, row), sc, style);
    return after;
  }
  char small[LINE_MAX + 1];
  std::string big;
  char* out = small;
  if (n > LINE_MAX) {
    big.assign(p, static_cast<size_t>(n));
    out = big.data();
  } else {
    std::memcpy(small, p, static_cast<size_t>(n));
    small[n] = 0;
  }
  scrPutStyled(out, colour, vwScreenRow(view, row), sc, style);
  return after;
}

void vwItemScreenBox(const DbView* view, const DbViewPos* pos, uint8_t out[4]) {
  const int sr = vwScreenRow(view, pos->vp_top);
  const int sc = vwScreenCol(view, pos->vp_left);
  out[0] = static_cast<uint8_t>(std::max(sr, 0));
  out[1] = static_cast<uint8_t>(std::max(sc, 0));
  int w = (pos->vp_right - pos->vp_left + std::min(sc, 0)) & 0xFF;
  int h = (pos->vp_bottom - pos->vp_top + std::min(sr, 0)) & 0xFF;
  if (w) ++w;
  if (h) ++h;
  out[2] = static_cast<uint8_t>(w);
  out[3] = static_cast<uint8_t>(h);
}

void vwNormRect(int* row1, int* col1, int* row2, int* col2) {
  if (*row1 > *row2) std::swap(*row1, *row2);
  if (*col1 > *col2) std::swap(*col1, *col2);
}

int vwBoxBorderHit(const DbViewPos* pos, int row1, int col1, int row2, int col2) {
  auto onBox = [pos](int r, int c) {
    const bool inCols = c >= pos->vp_left && c <= pos->vp_right;
    const bool inRows = r >= pos->vp_top && r <= pos->vp_bottom;
    return ((r == pos->vp_top || r == pos->vp_bottom) && inCols) || ((c == pos->vp_left || c == pos->vp_right) && inRows);
  };
  for (int c = col1; c <= col2; ++c)
    if (onBox(row1, c) || onBox(row2, c)) return 1;
  for (int r = row1 + 1; r < row2; ++r)
    if (onBox(r, col1) || onBox(r, col2)) return 1;
  return 0;
}

int vwPosHits(const DbView* view, int pos, int row1, int col1, int row2, int col2) {
  const DbViewPos& p = view->vw_pos[pos];
  if (row1 == row2 && col1 == col2 && (p.vp_kind & 7) == DB_POS_BOX) return vwBoxBorderHit(&p, row1, col1, row2, col2);
  return row1 <= p.vp_bottom && row2 >= p.vp_top && col1 <= p.vp_right && col2 >= p.vp_left;
}

char* vwTextLine(const char* text, int n, int width, unsigned word) {
  if (!lineBuf) {
    lineBuf = static_cast<char*>(memAllocZero(LINE_MAX + 1));
    if (!lineBuf) {
      dbUp.message(MSG_NO_MEMORY, DB_MSG_ERROR, nullptr);
      return nullptr;
    }
  }
  width = std::clamp(width, 0, LINE_MAX);
  std::memset(lineBuf, ' ', static_cast<size_t>(width));
  lineBuf[width] = 0;
  const char* p = text ? text : "";
  for (int k = 1; k < n && p; ++k) {
    p = std::strchr(p, '~');
    if (p) ++p;
  }
  if (!p) return lineBuf;
  const char* end = std::strchr(p, '~');
  int len = end ? static_cast<int>(end - p) : static_cast<int>(std::strlen(p));
  len = std::min(len, width);
  if (!word) {
    std::memcpy(lineBuf, p, static_cast<size_t>(len));
    return lineBuf;
  }
  while (len > 0 && p[len - 1] == ' ') --len;
  if (len > 0) fmtJustify(lineBuf, p, len, word, width);
  lineBuf[width] = 0;
  return lineBuf;
}

void vwDrawText(DbView* view, int pos) {
  const DbViewPos& p = view->vw_pos[pos];
  if (p.vp_index < 0 || p.vp_index >= view->vw_ntexts) return;
  const DbViewText& t = view->vw_texts[p.vp_index];
  const int colour = t.vx_colour ? t.vx_colour : view->vw_coltext;
  const int width = p.vp_right - p.vp_left + 1;
  for (int r = p.vp_top; r <= p.vp_bottom; ++r) {
    if (r < view->vw_toprow || r > view->vw_botrow) continue;
    char* line = vwTextLine(t.vx_text, r - p.vp_top + 1, width, 0);
    if (!line) return;
    vwPutText(view, line, -1, r, p.vp_left, colour, 0);
  }
}

void vwDrawItem(DbView* view, int pos) {
  const DbViewPos& p = view->vw_pos[pos];
  const int n = p.vp_index;
  if (n < 0 || n >= view->vw_nitems) return;
  const DbViewItem& it = view->vw_items[n];
  if (it.vi_flags & DB_ITEM_HIDDEN) return;
  int row = p.vp_top, col = p.vp_left;
  if (it.vi_flags & DB_ITEM_LABEL) {
    const char* name = vwItemText(&it, 0);
    const int len = static_cast<int>(std::strlen(name));
    const int colour = it.vi_curcolour ? it.vi_curcolour : view->vw_colcur;
    const bool hidden = labelsHidden(view);
    if (!hidden) {
      const int style = (view->vw_flags & DB_VIEW_PLAIN_TABLE) ? 1 : it.vi_label >> 8;
      vwPutText(view, name, len, row, col, colour, style);
    }
    if (it.vi_flags & 0x0040) {
      col += len;
      if (!hidden) vwPutText(view, " ", 1, row, col, view->vw_colback, 0);
      ++col;
    } else {
      ++row;
    }
  }
  // A menu-line choice shows its choices (not in a query view).
  const DbItemExpr* aid = (it.vi_flags & DB_ITEM_AID) && it.vi_calc ? it.vi_calc->ic_expr : nullptr;
  if (aid && !(aid->ie_words[0] & VW_AID_NOT_MENU) && !(view->vw_flags & DB_VIEW_QUERY)) {
    const int colour = it.vi_colour ? it.vi_colour : view->vw_colitem;
    drawChoiceMenu(view, n, *aid, row, col, p.vp_bottom, p.vp_right, colour);
    return;
  }
  // The value: its colour, then the first true colour condition.
  uint16_t colour = it.vi_colour ? it.vi_colour : view->vw_colitem;
  vwItemCondEval(view, n, 0, 0, &colour);
  const unsigned word = alignWord(it);
  if (gioModernLook && !it.vi_colour) {
    const int bg = colour >> 4, fg = colour & 0x0F;
    if ((bg == 15 || bg == 8 || bg == 7) && fg != bg && fg != 15) colour = static_cast<uint16_t>(fg | 0xF0);
    vwItemCondEval(view, n, 0, 0, &colour);
  }
  if (gioModernLook) {
    // Around the value's cells, inside the window and above the message row.
    const int msgRow = ScreenLayout[LAY_MSG_ROW];
    int right = vwScreenCol(view, p.vp_right);
    if (view->vw_window) right = std::min<int>(right, view->vw_window->ww_right);
    // The value's frame runs just right of its last cell, so a value that
    // fills the item keeps its last character whole.
    clipCells(vwScreenRow(view, row), std::max(vwScreenCol(view, col), winLeft(view)),
              std::min(vwScreenRow(view, p.vp_bottom), msgRow - 1), right, 1);
  }
  if (col < view->vw_rightcol && dbItemFormatHook) {
    const char* text = dbItemFormatHook(view, n, gioModernLook ? 254 : it.vi_width);
    if (gioModernLook && (fmtLastAlign != FMT_LEFT || (word & FMT_RIGHT)))
      text = dbItemFormatHook(view, n, it.vi_width);
    std::string value = text ? text : "";
    int width = p.vp_right - col + 1;
    if (gioModernLook) width = std::max(width, static_cast<int>(value.size()));
    const bool designing = view->vw_flags & DB_VIEW_DEFCOPY;
    const int first = std::max<int>(row, view->vw_toprow), last = std::min<int>(p.vp_bottom, view->vw_botrow);
    for (int r = first; r <= last; ++r) {
      if (designing) {
        vwPutText(view, value.c_str(), -1, r, col, colour, 0);
        continue;
      }
      char* line = vwTextLine(value.c_str(), r - row + 1, width, word);
      if (!line) break;
      vwPutText(view, line, -1, r, col, colour, 0);
    }
    if ((colour & 0x0F) != (colour >> 4) && first <= last)
      gioDrawDecor(vwScreenRow(view, first), vwScreenCol(view, col), vwScreenRow(view, last),
                   vwScreenCol(view, std::min<int>(p.vp_right, view->vw_rightcol)), 'i', 0, 0, kFrameOutside);
  }
  if (gioModernLook) clipOff();
}

void vwDrawItemN(DbView* view, int n) {
  if (!view || n < 0 || n >= view->vw_nitems) return;
  const DbViewItem& it = view->vw_items[n];
  if (it.vi_flags & DB_ITEM_HIDDEN) return;
  if (it.vi_flags & DB_ITEM_COLUMN) {
    if (it.vi_pos < 0 || it.vi_pos >= view->vw_ntables) return;
    DbViewTable* t = &view->vw_tables[it.vi_pos];
    vwDrawTableCell(view, t, t->vt_currow, t->vt_curcol);
    return;
  }
  if (it.vi_pos >= 0 && it.vi_pos < view->vw_npos) vwDrawItem(view, it.vi_pos);
}

void vwDrawTableCols(DbView* view, DbViewTable* table, int row) {
  int cells = table->vt_nfixed + (table->vt_lastvis - table->vt_scrfirst + 1);
  if (table->vt_flags & VW_TABLE_EXTRA_COL) ++cells;
  for (int i = 0; i < cells; ++i) {
    const int item = i < table->vt_nfixed ? table->vt_fixfirst + i : table->vt_scrfirst + (i - table->vt_nfixed);
    rowPass = true;
    vwDrawTableCell(view, table, row, item);
    rowPass = false;
    if (item == table->vt_lastvis) break;
  }
}

void vwDrawTableCell(DbView* view, DbViewTable* table, int row, int item) {
  if (item < 0 || item >= view->vw_nitems || !table->vt_colx) return;
  DbViewItem& it = view->vw_items[item];
  if (it.vi_flags & DB_ITEM_HIDDEN) return;
  if (table->vt_pos < 0 || table->vt_pos >= view->vw_npos) return;
  const DbViewPos& box = view->vw_pos[table->vt_pos];
  const bool inset = view->vw_flags & DB_VIEW_TABLE_INSET;
  const bool cursor = row == table->vt_currow && item == table->vt_curcol && table == dbCurTable;
  const int crow = box.vp_top + row + (inset ? 1 : 0);
  // Fixed columns take the entries before the scrolling ones.
  const bool fixed = item >= table->vt_fixfirst && item < table->vt_fixfirst + table->vt_nfixed;
  const int ix = fixed ? item - table->vt_fixfirst : table->vt_nfixed + item - table->vt_scrfirst;
  if (ix < 0 || ix >= vwTableColCap(table)) return;
  const int ccol = table->vt_colx[ix];
  const int16_t savedWidth = it.vi_width;
  if (table->vt_scrfirst == table->vt_lastvis)
    it.vi_width = static_cast<int16_t>(std::min<int>(it.vi_width, vwTableWidth(view, table)));
  const int width = std::max<int>(it.vi_width, 0);
  const bool hidden = labelsHidden(view);
  const bool heading = row == 0 && (table->vt_flags & VW_TABLE_HEADINGS);
  int colour, style;
  // The cell's text (a line at most, and the modern look's space after it).
  char text[LINE_MAX + 2];
  int len = 0;
  bool draw = true;
  if (heading) {
    colour = it.vi_curcolour ? it.vi_curcolour : view->vw_colcur;
    style = (view->vw_flags & DB_VIEW_PLAIN_TABLE) ? 1 : it.vi_label >> 8;
    if (hidden) {
      draw = false;
    } else {
      std::snprintf(text, LINE_MAX + 1, "%-*.*s", width, width, vwItemText(&it, 0));
      len = static_cast<int>(std::strlen(text));
    }
  } else {
    colour = it.vi_colour ? it.vi_colour : table->vt_colrows ? table->vt_colrows : view->vw_colitem;
    style = it.vi_label & 0xFF;
    if (cursor) colour = table->vt_colcur ? table->vt_colcur : 47;
    // The designer's marked columns of the current table.
    else if (table == dbCurTable && vwMarkFirst >= 0 && item >= vwMarkFirst && item < vwMarkFirst + vwMarkCount)
      colour = scrColorRoles[ROLE_ERROR];
    const char* v = dbItemFormatHook ? dbItemFormatHook(view, item, gioModernLook ? 254 : width) : nullptr;
    if (gioModernLook && fmtLastAlign != FMT_LEFT && dbItemFormatHook) v = dbItemFormatHook(view, item, width);
    const unsigned word = v ? alignWord(it) : 0;
    const int w = std::min(width, LINE_MAX);
    const char* line = v && word ? vwTextLine(v, 1, w, word) : nullptr;
    if (v && !word) {
      // The value's first line as it is, cut or filled with spaces to the width.
      const char* tilde = std::strchr(v, '~');
      const int n = std::min(w, tilde ? static_cast<int>(tilde - v) : static_cast<int>(strnlen(v, static_cast<size_t>(w))));
      std::memcpy(text, v, static_cast<size_t>(n));
      std::memset(text + n, ' ', static_cast<size_t>(w - n));
      len = w;
    } else if (line) {
      len = static_cast<int>(strnlen(line, LINE_MAX));
      std::memcpy(text, line, static_cast<size_t>(len));
    } else {
      len = w;
      std::memset(text, ' ', static_cast<size_t>(len));
    }
  }
  text[len] = 0;
  bool selected = false;
  if (!heading && !cursor) {
    uint16_t c = static_cast<uint16_t>(colour);
    if (vwItemCondEval(view, item, 0, 0, &c) && c != colour) colour = c;
    if ((view->vw_flags & DB_VIEW_SEL_MARKS) && table->vt_rowpos && row >= 0 && row < vwTableRows(view, table)) {
      const int32_t at = table->vt_rowpos[row];
      if (at > 0 && vwSelectionIndex(at) >= 0) {
        colour = scrColorRoles[ROLE_INV_PLEASING];
        selected = true;
      }
    }
  }
  if (gioModernLook && !selected) {
    const int bg = colour >> 4, fg = colour & 0x0F;
    if ((bg == 15 || bg == 8 || bg == 7) && bg != fg) {
      if (heading && fg != 7) colour = fg | 0x70;
      else if (!heading && !it.vi_colour && fg != 15) colour = fg | 0xF0;
    }
    if (item != table->vt_lastvis && len <= LINE_MAX) {
      text[len++] = ' ';
      text[len] = 0;
    }
  }
  const int limit = inset ? box.vp_right - 1 : view->vw_rightcol;
  int fill = table->vt_colrows ? table->vt_colrows : view->vw_colitem;
  if (heading && table->vt_lastvis != table->vt_lastcol) fill = it.vi_curcolour ? it.vi_curcolour : view->vw_colcur;
  ShownCell* shown = nullptr;
  uint64_t print = 0;
  int shownRow = 0, shownCol = 0, shownLast = 0;
  if (rowPass && gioModernLook && draw && !scrHookActive && !scrOutputOff && crow >= view->vw_toprow &&
      crow <= view->vw_botrow && ccol >= view->vw_leftcol && ccol <= view->vw_rightcol) {
    const int gr = shownRow = vwScreenRow(view, crow) - 1, gc = shownCol = vwScreenCol(view, ccol) - 1;
    shown = shownAt(gr, gc);
    if (shown) {
      Print p;
      p.bytes(text, static_cast<size_t>(len));
      for (const int64_t v : {int64_t{len}, int64_t{colour}, int64_t{style}, int64_t{gr}, int64_t{gc}, int64_t{ccol},
                              int64_t{width}, int64_t{limit}, int64_t{fill}, int64_t{hidden}, int64_t{item == table->vt_lastvis},
                              int64_t{item == table->vt_lastcol}, int64_t{winLeft(view)}, int64_t{winRight(view)},
                              int64_t{view->vw_leftcol}, int64_t{view->vw_rightcol}, int64_t{gioCellWidth()},
                              int64_t{gioCellHeight()}, int64_t{(table->vt_flags & VW_TABLE_SEPARATORS) != 0}})
        p.num(v);
      // The fonts the run may be drawn in.
      const FontSlot* base = gioFontSlots[0];
      const FontSlot* own = gioFontSlots[style & (FONT_SLOTS - 1)];
      p.num(reinterpret_cast<intptr_t>(base ? base->font : nullptr));
      p.num(reinterpret_cast<intptr_t>(own ? own->font : nullptr));
      print = p.h;
      // The cells it covers: its own and the separator's, and the rest of
      // the row after the last shown column.
      int lastCol = ccol + width;
      if (item == table->vt_lastvis) lastCol = std::max(lastCol, limit);
      lastCol = shownLast = std::min(vwScreenCol(view, lastCol) - 1, gioColumns() - 1);
      if (shown->print == print && !gioDamagedSince(shown->serial, gr, gc, lastCol)) {
        it.vi_width = savedWidth;
        return;
      }
      ++gioDamageQuiet;
    }
  }
  int end = ccol + width;
  if (gioModernLook && draw) {
    const int sr = vwScreenRow(view, crow);
    int right = vwScreenCol(view, ccol + width);
    if (view->vw_window) right = std::min<int>(right, view->vw_window->ww_right);
    clipCells(sr, vwScreenCol(view, ccol), sr, right);
  }
  if (draw) {
    // A text shorter than its cell's width is shown as far as it goes.
    const int n = gioModernLook ? std::min(len, width + 1) : std::min(width, len);
    const int shownEnd = vwPutText(view, text, n == len ? -1 : n, crow, ccol, colour, style);
    end = gioModernLook ? std::min(shownEnd, ccol + width) : ccol + width;
    if ((colour & 0x0F) != (colour >> 4) && !scrHookActive && crow >= view->vw_toprow && crow <= view->vw_botrow &&
        ccol <= view->vw_rightcol) {
      // The frame takes the separator's cell too, so a value that fills its
      // column keeps its last character whole.
      const int sr = vwScreenRow(view, crow);
      gioDrawDecor(sr, vwScreenCol(view, ccol), sr, vwScreenCol(view, std::min(shownEnd - 1, ccol + width)), 'j', 0, 0, 0);
    }
  }
  if (gioModernLook && draw) clipOff();
  // Separators, and the rest of the row after the last shown column.
  if ((table->vt_flags & VW_TABLE_SEPARATORS) && item != table->vt_lastcol && end <= limit) {
    if (hidden || (view->vw_flags & DB_VIEW_PLAIN_TABLE)) {
      ++end;
    } else if (!gioModernLook) {
      const char bar[2] = {static_cast<char>(scrGraphChars[GCH_VERT]), 0};
      end = vwPutText(view, bar, bar[0] ? -1 : 1, crow, end, separatorColour(view, colour), 0);
    }
  }
  if (item == table->vt_lastvis && !hidden && end <= limit) {
    const int count = limit - end + 1;
    if (count <= LINE_MAX) {
      char blanks[LINE_MAX + 1];
      std::memset(blanks, ' ', static_cast<size_t>(count));
      blanks[count] = 0;
      vwPutText(view, blanks, -1, crow, end, fill, 0);
    } else {
      const std::string blanks(static_cast<size_t>(count), ' ');
      vwPutText(view, blanks.c_str(), -1, crow, end, fill, 0);
    }
  }
  if (shown) {
    --gioDamageQuiet;
    shownOver(shownRow, shownCol, shownLast);
    *shown = ShownCell{print, gioDamageNow(), shownLast};
  }
  it.vi_width = savedWidth;
}

void vwTableColOffset(const DbView* view, const DbViewTable* table, int* beforeCur, int* beforeLast) {
  int sum = 0, cur = 0, lastWidth = 0;
  for (int i = table->vt_firstcol; i <= table->vt_lastcol && i < view->vw_nitems; ++i) {
    if (i == table->vt_curcol) cur = sum;
    lastWidth = view->vw_items[i].vi_width;
    sum += lastWidth;
  }
  *beforeCur = cur;
  *beforeLast = sum - lastWidth;
}

void vwDrawRange(DbView* view, int row1, int col1, int row2, int col2, int itemsOnly) {
  if (!view || !view->vw_pos) return;
  vwNormRect(&row1, &col1, &row2, &col2);
  row1 = std::max<int>(row1, view->vw_toprow);
  row2 = std::min<int>(row2, view->vw_botrow);
  col1 = std::max<int>(col1, view->vw_leftcol);
  col2 = std::min<int>(col2, view->vw_rightcol);
  boxList.clear();
  int first = -1, last = -1;
  if (row1 <= row2 && col1 <= col2) {
    for (int i = 0; i < view->vw_npos; ++i) {
      const DbViewPos& p = view->vw_pos[i];
      if (p.vp_bottom < view->vw_toprow) continue;
      if (p.vp_top > view->vw_botrow) break;
      if (!vwPosHits(view, i, row1, col1, row2, col2)) continue;
      if ((p.vp_kind & 7) == DB_POS_BOX && !itemsOnly) {
        if (p.vp_index < 0 || p.vp_index >= view->vw_ntexts) continue;
        const DbViewText& t = view->vw_texts[p.vp_index];
        uint8_t sb[4];
        vwItemScreenBox(view, &p, sb);
        DbBoxRec b{};
        b.flags = static_cast<uint8_t>((t.vx_flags & 6) + 1);
        b.row = sb[0];
        b.column = sb[1];
        b.width = sb[2];
        b.height = sb[3];
        b.attribute = static_cast<uint8_t>(t.vx_colour ? t.vx_colour : view->vw_coltext);
        boxList.push_back(b);
        continue;
      }
      if (first < 0) first = i;
      last = i;
    }
  }
  if (!boxList.empty()) {
    boxList.push_back(DbBoxRec{});
    if (vwBoxListHook) vwBoxListHook(boxList.data());
    if (!drawingOff()) {
      const DbClipRect clip{static_cast<int16_t>(vwScreenRow(view, row1)), static_cast<int16_t>(vwScreenCol(view, col1)),
                            static_cast<int16_t>(vwScreenRow(view, row2)), static_cast<int16_t>(vwScreenCol(view, col2))};
      dbDrawBoxList(boxList.data(), 0, &clip);
    }
  }
  for (int i = first; i >= 0 && i <= last; ++i) {
    const DbViewPos& p = view->vw_pos[i];
    switch (p.vp_kind & 7) {
      case DB_POS_TEXT:
        if (!itemsOnly) vwDrawText(view, i);
        break;
      case DB_POS_ITEM:
        vwDrawItem(view, i);
        break;
      case DB_POS_TABLE:
        if (p.vp_index >= 0 && p.vp_index < view->vw_ntables) dbDrawTable(view, &view->vw_tables[p.vp_index]);
        break;
      default:
        break;
    }
  }
  DbViewWindow* w = view->vw_window;
  if (w && (view->vw_flags & DB_VIEW_FRAMED) && view == dbCurView) {
    if (!(view->vw_flags & DB_VIEW_TABLE_MODE) && w->ww_vscroll) sbSetPos(w->ww_vscroll, view->vw_currow, view->vw_rows);
    if (!dbCurTable && w->ww_hscroll) sbSetPos(w->ww_hscroll, view->vw_curcol, view->vw_cols);
  }
}

void vwRedraw(DbView* view, int clear) {
  if (!view || drawingOff()) return;
  const DbViewWindow* w = view->vw_window;
  if (clear && w) {
    CellRect r{w->ww_top, w->ww_left, w->ww_bottom, w->ww_right};
    if (r.top <= r.bottom && r.left <= r.right) scrScrollUp(0, &r, view->vw_colback);
  }
  vwDrawRange(view, view->vw_toprow, view->vw_leftcol, view->vw_botrow, view->vw_rightcol, 0);
}

int vwTableScreenBox(DbView* view, DbViewTable* table, int* top, int* left, int* bottom, int* right) {
  const DbViewWindow* w = view->vw_window;
  if (!w || table->vt_pos < 0 || table->vt_pos >= view->vw_npos) return 0;
  const DbViewPos& p = view->vw_pos[table->vt_pos];
  const int t = std::max<int>(p.vp_top, view->vw_toprow), b = std::min<int>(p.vp_bottom, view->vw_botrow);
  const int l = std::max<int>(p.vp_left, view->vw_leftcol), r = std::min<int>(p.vp_right, view->vw_rightcol);
  if (t > b || l > r) return 0;
  *top = vwScreenRow(view, t);
  *bottom = vwScreenRow(view, b);
  *left = vwScreenCol(view, l);
  *right = vwScreenCol(view, r);
  return 1;
}

namespace {
// An empty table row in the modern look, kept in the same record of what
// each run of cells shows as the rows' values: a row whose cells hold the
// same blanks, shown the same way, with nothing drawn on them since, is left
// alone.
int drawBlankRun(const char* text, int n, int colour, int row, int col) {
  if (!gioModernLook || scrOutputOff || scrHookActive || n <= 0 || n > LINE_MAX) return 0;
  const int gr = row - 1, gc = col - 1;
  ShownCell* shown = shownAt(gr, gc);
  if (!shown) return 0;
  Print p;
  p.num(-1);  // not a value's cell
  p.bytes(text, static_cast<size_t>(n));
  for (const int64_t v : {int64_t{n}, int64_t{colour}, int64_t{gr}, int64_t{gc}, int64_t{gioCellWidth()},
                          int64_t{gioCellHeight()}})
    p.num(v);
  const int last = std::min(gc + n - 1, gioColumns() - 1);
  if (shown->print == p.h && shown->last == last && !gioDamagedSince(shown->serial, gr, gc, last)) {
    const uint32_t attr = scrCellAttr(0, colour);
    const uint32_t* cells = gioCurrent->cells + static_cast<size_t>(gr) * static_cast<size_t>(gioCurrent->ncols);
    int c = gc;
    while (c <= last && cells[c] == (attr | static_cast<uint8_t>(text[c - gc]))) ++c;
    if (c > last) return 1;
  }
  char run[LINE_MAX + 1];
  std::memcpy(run, text, static_cast<size_t>(n));
  run[n] = 0;
  ++gioDamageQuiet;
  scrPutString(run, colour, row, col);
  --gioDamageQuiet;
  shownOver(gr, gc, last);
  *shown = ShownCell{p.h, gioDamageNow(), last};
  return 1;
}
}  // namespace

void vwDrawInstall() {
  dbTableDraw.blankRun = drawBlankRun;
  dbTableDraw.drawRow = vwDrawTableCols;
  dbTableDraw.screenBox = vwTableScreenBox;
}
