// Painting worksheet windows on the character screen: frames and scroll bars,
// the column-number row, row numbers, title rows and columns, and the cells
// with their alignment, run-on texts, map letters, colours and styles; the
// status line and the repaint entry points. A row is composed in memory and
// written in runs of one colour and style; nothing is written outside the
// window's own rectangle (its frame aside).
#include <cstdio>
#include <cstring>

#include "core/msg.h"
#include "core/str.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "ss/core/commands.h"
#include "ss/core/corelocal.h"
#include "ss/core/display.h"
#include "ss/core/module.h"
#include "ss/core/ref.h"
#include "ss/core/window.h"
#include "ss/core/rangecmds.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/base/box.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

int16_t ssMarksShown;
int16_t ssCurCellFont, ssCurCellValid;
int (*ssPaintCapture)();
char ssMapLetters[17] = "GFSCPlrc.bDDD+TT";
int16_t ssFontShown;
int16_t ssRecalcRunning;
long ssRecalcProgress;

namespace {

enum : int { PAINT_LINE_MAX = 1000 };

// One screen row as it is composed: a character, a colour and a style per
// screen column (1-based; index 0 unused).
struct LineCell {
  char ch;
  uint8_t attr;
  uint16_t style;
};
LineCell line[PAINT_LINE_MAX + 2];

int colourOr(int attr, int fallback) { return attr ? attr : fallback; }

void linePut(int col, const char* text, int n, int attr, int style, int limit) {
  for (int i = 0; i < n && col + i <= limit; ++i) {
    if (col + i < 1 || col + i > PAINT_LINE_MAX) continue;
    line[col + i] = LineCell{ssShownChar(text[i]), static_cast<uint8_t>(attr), static_cast<uint16_t>(style)};
  }
}

void lineFill(int from, int to, char ch, int attr) {
  for (int c = from; c <= to; ++c)
    if (c >= 1 && c <= PAINT_LINE_MAX) line[c] = LineCell{ch, static_cast<uint8_t>(attr), 0};
}

// Writes columns from..to of the composed row in runs of equal colour and style.
void lineFlush(int row, int from, int to) {
  if (from < 1) from = 1;
  if (to > PAINT_LINE_MAX) to = PAINT_LINE_MAX;
  char run[PAINT_LINE_MAX + 1];
  int c = from;
  while (c <= to) {
    int start = c, n = 0;
    while (c <= to && line[c].attr == line[start].attr && line[c].style == line[start].style) run[n++] = line[c++].ch;
    run[n] = 0;
    scrPutStyled(run, line[start].attr, row, start, line[start].style);
  }
}

// The font entry of a kind word on a worksheet, or null.
const SsFontEntry* fontOf(const SheetRec* s, uint16_t kind) {
  int n = ssKindFont(kind);
  return s->fonts[n];
}

bool blankFormat(uint16_t kind, uint16_t attr) {
  return (kind & (SK_NUMBER | SK_FORMULA)) && (attr & SA_FORMAT_ONLY);
}

// What lies left of an empty cell: the remaining characters of a text that
// runs on into col, or none (empty result).
void runOnText(const SsWindow* w, SheetRec* s, int row, int col, char* out) {
  out[0] = 0;
  int sum = 0;
  for (int k = col - 1; k >= 1; --k) {
    int width = ssColWidth(w, k);
    sum += width;
    if (sum > SS_LABEL_MAX) return;
    ssCellFetch(s, row, k);
    CellRec* c = ssFetchCell;
    if (!c) {
      if (!ssFetchRow || k < ssFetchFirst) return;
      continue;
    }
    if (width == 0 || (c->kind & SK_HIDDEN)) continue;
    uint16_t attr = (c->kind & SK_LABEL) ? 0 : ssNumber(c)->attr;
    if (blankFormat(c->kind, attr)) continue;
    ssCellText(s, row, k);
    if (ssDispForm != SS_DISP_TEXT) return;
    int len = static_cast<int>(std::strlen(ssDispText));
    if (len > sum) strCopyN(out, ssDispText + sum, SS_LABEL_MAX);
    return;
  }
}

// Places text in a field of width by alignment (4 left, 8 right, 12 centred).
void placeAligned(int at, const char* text, int width, int align, int attr, int style, bool isText) {
  int len = static_cast<int>(std::strlen(text));
  if (len >= width || align == SK_LEFT) {
    linePut(at, text, len < width ? len : width, attr, style, at + width - 1);
    return;
  }
  int pad = 0;
  if (align == SK_CENTRE) {
    pad = (width - len) / 2;
  } else {
    pad = width - len - (isText ? 1 : 0);
    if (pad < 0) pad = 0;
  }
  linePut(at + pad, text, len, attr, style, at + width - 1);
}

// The colour of a cell that has contents of its own.
int cellColour(const SsWindow* w, const SheetRec* s, uint16_t kind) {
  const SsView& v = w->v;
  if ((kind & SK_MARK) && s == ssCurSheet && !ssCellsChanged) return colourOr(v.markColor, v.cursorColor);
  int attr = 0;
  if (ssDispLocked)
    attr = v.lockColor;
  else if (kind & SK_FORMULA)
    attr = v.formulaColor;
  else if (kind & SK_NUMBER)
    attr = v.numberColor;
  else if (kind & SK_LABEL)
    attr = v.textColor;
  return colourOr(attr, v.normColor);
}

// Set while ssEraseOverflow paints: contents keep the normal colour, a cell
// with contents of its own ends the row, and run-on text shows as blanks.
bool eraseMode;
bool eraseDone;  // the erase reached a cell with contents of its own

// Composes one column of a row at screen column at. current: the window is
// the current one (the painter works on a copy of its record).
void paintCell(const SsWindow* w, bool current, SheetRec* s, int row, int col, int at, int width, bool cursorCell) {
  const SsView& v = w->v;
  int norm = v.normColor;
  lineFill(at, at + width - 1, ' ', norm);
  if (width <= 0) return;
  // The formulas view writes formulas back as text, unless they are sealed.
  ssShowFormulas = static_cast<int16_t>(v.viewMode == 1 && !s->formulasSealed);
  ssCellText(s, row, col);
  ssShowFormulas = 0;
  uint16_t kind = ssDispKind;
  bool exists = ssFetchCell != nullptr;
  bool hidden = exists && (kind & SK_HIDDEN) && !ssShowHidden;
  bool own = exists && !hidden && !blankFormat(kind, ssDispAttr);
  int style = 0;
  if (exists) {
    const SsFontEntry* f = fontOf(s, kind);
    if (f) style = f->style;
  }
  if (cursorCell && current && row == ssCurRow && col == ssCurCol) {
    ssCurCellValid = exists;
    ssCurCellFont = s16(exists ? ssKindFont(kind) : 0);
  }
  if (eraseMode) {
    // Only what runs on from the left is wiped; a cell of its own ends it.
    if (own) eraseDone = true;
    return;
  }
  int attr = hidden ? norm : (own ? cellColour(w, s, kind) : (ssDispLocked ? colourOr(v.lockColor, norm) : norm));
  if (cursorCell) attr = v.cursorColor;
  lineFill(at, at + width - 1, ' ', attr);
  if (hidden) return;
  if (v.viewMode == 2) {
    char two[3] = "  ";
    if (exists) {
      if (kind & SK_FORMULA) two[0] = ssMapLetters[8];
      if (kind & SK_LABEL)
        two[1] = ssMapLetters[4 + ((kind & SK_ALIGN) >> 2)];
      else if (ssDispAttr & SA_FORMAT_ONLY)
        two[1] = ssMapLetters[9];
      else
        two[1] = ssMapLetters[(ssDispAttr >> 6) & 0x0F];
    }
    linePut(at, two, 2, attr, style, at + width - 1);
    return;
  }
  if (!own) {
    if (exists) return;
    char rest[SS_LABEL_MAX + 1];
    runOnText(w, s, row, col, rest);
    if (rest[0]) linePut(at, rest, static_cast<int>(std::strlen(rest)), attr, 0, at + width - 1);
    return;
  }
  if (ssDispForm == SS_DISP_NUMBER) {
    if (!(kind & SK_ALIGN)) {
      ssDispKind = static_cast<uint16_t>(ssDispKind | (s->valueKind & SK_ALIGN));
      if (!(ssDispAttr & SA_FORMAT)) ssDispAttr = static_cast<uint16_t>(ssDispAttr | (s->valueAttr & SA_FORMAT));
    }
    if (!(ssDispKind & SK_ALIGN)) ssDispKind = static_cast<uint16_t>(ssDispKind | SK_RIGHT);
    int align = ssDispKind & SK_ALIGN;
    ssValueText(width);
    size_t len = std::strlen(ssDispText);
    const SsFontEntry* f = fontOf(s, kind);
    if (len && ssDispText[len - 1] == ' ' && f && (f->style & 0x4000)) ssDispText[len - 1] = 0;
    placeAligned(at, ssDispText, width, align, attr, style, false);
    return;
  }
  int align = kind & SK_ALIGN;
  if (!align) align = s->labelKind & SK_ALIGN;
  placeAligned(at, ssDispText, width, align ? align : SK_LEFT, attr, style, true);
}

// Composes and writes one screen row of the window (w, a copy of the window
// record; current: it is the current window): the margin, the title columns
// and the scrolling columns of worksheet row `row`; written from screen
// column from to to.
void paintRow(const SsWindow* w, bool current, int row, int screenRow, bool titleRow, int from, int to) {
  const SsView& v = w->v;
  int head = colourOr(v.headColor, v.normColor);
  lineFill(w->firstScreenCol, w->lastScreenCol, ' ', v.normColor);
  if (v.rowNumWidth) {
    char num[16];
    if (row > SS_ROWS)
      std::snprintf(num, sizeof num, "    ");
    else
      std::snprintf(num, sizeof num, "%-4d", row);
    linePut(w->firstScreenCol, num, SS_MARGIN, head, 0, w->lastScreenCol);
  }
  SheetRec* s = w->sheet;
  // While a block is anchored, every row and column it covers takes the
  // cursor's colour.
  bool block = current && ssPointAnchored;
  int blockCol1 = ssAnchorCol < ssCurCol ? ssAnchorCol : ssCurCol;
  int blockCol2 = ssAnchorCol < ssCurCol ? ssCurCol : ssAnchorCol;
  bool cursorRow = current && !titleRow &&
                   (block ? row >= (ssAnchorRow < ssCurRow ? ssAnchorRow : ssCurRow) &&
                                row <= (ssAnchorRow < ssCurRow ? ssCurRow : ssAnchorRow)
                          : row == ssCurRow);
  if (s && row <= SS_ROWS) {
    int at = w->firstScreenCol + v.rowNumWidth;
    for (int i = 0; i < v.titleCols; ++i) {
      int col = v.titleCol1 + i;
      if (col < 1 || col > SS_COLS) continue;
      int width = ssColWidth(w, col);
      if (at > w->lastScreenCol) break;
      if (!eraseMode) paintCell(w, current, s, row, col, at, width, false);
      at += width;
    }
    at = w->firstCellCol;
    for (int col = v.leftCol; col <= w->lastCol && col <= SS_COLS && at <= w->lastScreenCol; ++col) {
      int width = ssColWidth(w, col);
      if (!eraseMode) {
        paintCell(w, current, s, row, col, at, width,
                  cursorRow && (block ? col >= blockCol1 && col <= blockCol2 : col == ssCurCol));
      } else if (at + width - 1 >= from) {
        paintCell(w, current, s, row, col, at, width, false);
        if (eraseDone) {
          // The erase ends before the first cell with contents of its own.
          to = at - 1;
          break;
        }
      }
      at += width;
    }
  }
  if (to > w->lastScreenCol) to = w->lastScreenCol;
  lineFlush(screenRow, from, to);
}

// The column-number row of the window, written from screen column from.
void paintHeader(const SsWindow* w, int screenRow, int from, int to) {
  const SsView& v = w->v;
  int head = colourOr(v.headColor, v.normColor);
  lineFill(w->firstScreenCol, w->lastScreenCol, ' ', head);
  if (v.rowNumWidth && ssFirstWindow.listNext && !ssPaintCapture) {
    char mark[16];
    std::snprintf(mark, sizeof mark, "#%d", w->windowNo);
    linePut(w->firstScreenCol, mark, static_cast<int>(std::strlen(mark)), head, 0,
            w->firstScreenCol + SS_MARGIN - 1);
  }
  auto label = [&](int col, int at, int width) {
    char num[12];
    int n = std::snprintf(num, sizeof num, "%d", col);
    const char* text = num;
    if (n > width) {
      text = num + (n - width);
      n = width;
    }
    linePut(at + (width - n) / 2, text, n, head, 0, at + width - 1);
  };
  int at = w->firstScreenCol + v.rowNumWidth;
  for (int i = 0; i < v.titleCols; ++i) {
    int col = v.titleCol1 + i;
    if (col < 1 || col > SS_COLS) continue;
    int width = ssColWidth(w, col);
    if (at + width - 1 > w->lastScreenCol) break;
    label(col, at, width);
    at += width;
  }
  at = w->firstCellCol;
  if (at + ssColWidth(w, v.leftCol) - 1 > w->lastScreenCol) {
    lineFill(at, w->lastScreenCol, '*', head);
  } else {
    for (int col = v.leftCol; col <= w->lastCol && col <= SS_COLS; ++col) {
      int width = ssColWidth(w, col);
      if (at + width - 1 > w->lastScreenCol) break;
      label(col, at, width);
      at += width;
    }
  }
  if (to > w->lastScreenCol) to = w->lastScreenCol;
  lineFlush(screenRow, from, to);
}

void scrollBarsMake(SsWindow* w) {
  if (!w->vScroll) {
    ScrollBarPlace bar{};
    bar.horizontal = 0;
    bar.length = w->lastScreenRow - w->firstScreenRow + 1;
    bar.row = w->firstScreenRow;
    bar.col = w->lastScreenCol + 1;
    bar.id = -1;
    bar.position = ssCurRow;
    bar.maximum = SS_ROWS;
    bar.colour = w->v.frameColor;
    w->vScroll = sbInit(&bar);
  }
  if (!w->hScroll) {
    ScrollBarPlace bar{};
    bar.horizontal = 1;
    bar.length = w->lastScreenCol - w->firstScreenCol + 1;
    bar.row = w->lastScreenRow + 1;
    bar.col = w->firstScreenCol;
    bar.id = -1;
    bar.position = ssCurCol;
    bar.maximum = SS_COLS;
    bar.colour = w->v.frameColor;
    w->hScroll = sbInit(&bar);
  }
}

// Blanks the ring of cells just outside the window, where its frame goes.
void frameClear(const SsWindow& w) {
  int top = w.firstScreenRow - 1, bottom = w.lastScreenRow + 1;
  int left = w.firstScreenCol - 1, right = w.lastScreenCol + 1;
  if (top < 1 || left < 1 || bottom > scrScreenRows || right > scrScreenCols) return;
  auto clear = [&w](int t, int l, int b, int r) {
    CellRect rect = {static_cast<int16_t>(t), static_cast<int16_t>(l), static_cast<int16_t>(b),
                     static_cast<int16_t>(r)};
    scrScrollUp(0, &rect, w.v.frameColor);
  };
  clear(top, left, top, right);
  clear(bottom, left, bottom, right);
  clear(top, left, bottom, left);
  clear(top, right, bottom, right);
}

void scrollBarsDrop(SsWindow* w) {
  if (w->vScroll) sbFree(w->vScroll);
  if (w->hScroll) sbFree(w->hScroll);
  w->vScroll = w->hScroll = nullptr;
}

}  // namespace

// ---- Painting -------------------------------------------------------------------

int ssPaintWindow(SsWindow* w) { return ssPaintArea(w, 0, 0, 0, 0, 1, 1, 1); }

void ssFramesRedraw() {
  if (!sbDisplayOn()) return;
  for (SsWindow* w = &ssFirstWindow; w; w = w->listNext) {
    if (!w->sheet || !w->v.framed || (ssZoomed && w != &ssFirstWindow)) continue;
    frameClear(*w);
    boxDraw(w->firstScreenRow - 1, w->firstScreenCol - 1, w->lastScreenRow + 1, w->lastScreenCol + 1, w->v.frameColor,
            BOX_KEEP_INSIDE, w == &ssFirstWindow ? 0 : 1);
    if (w == &ssFirstWindow) scrollBarsMake(w);
  }
}

int ssPaintArea(SsWindow* w, int row1, int row2, int col1, int col2, int wholeWidth, int wholeHeight, int frame) {
  if (!sbDisplayOn() || !w->sheet) return 1;
  if (ssZoomed && w != &ssFirstWindow) return 1;
  if (ssMarksShown && ssCellsChanged) return ssRepaintAll();
  SsWindow c = *w;
  if (c.v.viewMode == 2)
    c.lastCol = s16(c.v.leftCol + (c.lastScreenCol - c.firstScreenCol) / 2 - c.v.rowNumWidth / 2 - c.v.titleCols);
  bool current = w == &ssFirstWindow;
  // Frame and scroll bars.
  if (c.v.framed && frame) {
    // The frame's own cells are blanked first: in the modern look the frame
    // is drawn over the cells, so that what another screen left there (the
    // main menu's title row) would stay.
    frameClear(c);
    boxDraw(c.firstScreenRow - 1, c.firstScreenCol - 1, c.lastScreenRow + 1, c.lastScreenCol + 1, c.v.frameColor,
            BOX_KEEP_INSIDE, current ? 0 : 1);
    if (current) scrollBarsMake(w);
  } else if (current && c.v.framed) {
    if (w->vScroll) sbSetPos(w->vScroll, ssCurRow, SS_ROWS);
    if (w->hScroll) sbSetPos(w->hScroll, ssCurCol, SS_COLS);
  } else if (current) {
    scrollBarsDrop(w);
  }
  // The screen columns and worksheet rows to write.
  int from = wholeWidth ? c.firstScreenCol : c.firstScreenCol + c.v.rowNumWidth;
  int to = wholeWidth ? c.lastScreenCol : c.cellEndCol;
  if (!wholeWidth) {
    if (col1 > 0 && col1 >= c.v.leftCol) {
      int at = ssColScreenPos(&c, col1);
      if (at > from) from = at;
    }
    if (col2 > 0 && col2 >= c.v.leftCol && col2 < c.lastCol) {
      int end = ssColScreenPos(&c, col2 + 1) - 1;
      if (end < to) to = end;
    }
  }
  if (from > to) return 1;
  int first = wholeHeight || row1 <= 0 ? 1 : row1;
  int last = wholeHeight || row2 <= 0 ? SS_ROWS + 1 : row2;
  int screenRow = c.firstScreenRow;
  if (c.v.colHeader) {
    if (wholeHeight && c.lastScreenCol >= c.firstScreenCol) paintHeader(&c, screenRow, from, to);
    if (wholeHeight && ssPaintCapture && !ssPaintCapture()) return 0;
    screenRow += c.v.colHeader;
  }
  for (int i = 0; i < c.v.titleRows && screenRow <= c.lastScreenRow; ++i, ++screenRow) {
    int row = c.v.titleRow1 + i;
    if (row < first || row > last) continue;
    paintRow(&c, current, row, screenRow, true, from, to);
    if (ssPaintCapture && !ssPaintCapture()) return 0;
  }
  for (int row = c.v.topRow; screenRow <= c.lastScreenRow; ++row, ++screenRow) {
    if (row < first || row > last) continue;
    paintRow(&c, current, row, screenRow, false, from, to);
    if (ssPaintCapture && !ssPaintCapture()) return 0;
  }
  return 1;
}

void ssRepaintCell(SheetRec* sheet, int row, int col) {
  // A cell's text may run on into the empty cells right of it, and a cell
  // that changed may end or start such a run: the row is painted from the
  // cell to the window's edge, so that every column the cell reaches shows
  // what it shows now.
  for (SsWindow* w = &ssFirstWindow; w; w = w->listNext)
    if (w->sheet == sheet) ssPaintArea(w, row, row, col, 0, 0, 0, 0);
}

void ssEraseOverflow(SheetRec* sheet, int row, int col) {
  if (col >= SS_COLS) return;
  // A repaint that takes the highlight marks away paints everything anyway.
  if (ssMarksShown && ssCellsChanged) {
    ssRepaintAll();
    return;
  }
  eraseMode = true;
  for (SsWindow* w = &ssFirstWindow; w; w = w->listNext) {
    if (w->sheet != sheet) continue;
    eraseDone = false;
    ssPaintArea(w, row, row, col + 1, 0, 0, 0, 0);
  }
  eraseMode = false;
  eraseDone = false;
}

namespace {

// Renders the cells of a row as a window shows them into the line buffer from
// its column 1; the number of columns rendered in *used. The first column not
// rendered, the column after lastCol when nothing was, or 0 (see window.h).
int rowRender(SheetRec* sheet, int row, int firstCol, int lastCol, int lastAllowed, int width, int* used) {
  if (width > 1000) width = 1000;
  if (width > PAINT_LINE_MAX) width = PAINT_LINE_MAX;
  SsWindow w{};
  w.sheet = sheet;
  w.v.normColor = 0;
  w.firstScreenCol = w.firstCellCol = 1;
  w.lastScreenCol = static_cast<int16_t>(width);
  w.v.leftCol = static_cast<int16_t>(firstCol);
  int at = 1, col = firstCol;
  for (; col <= lastCol && col <= lastAllowed && col <= SS_COLS; ++col) {
    int cw = ssColWidth(&w, col);
    if (at + cw - 1 > width && col != firstCol) break;
    paintCell(&w, false, sheet, row, col, at, cw, false);
    at += cw;
  }
  int n = at - 1 < width ? at - 1 : width;
  *used = n;
  if (col <= lastCol && col <= lastAllowed && col <= SS_COLS) return col;
  bool blank = true;
  for (int i = 1; i <= n && blank; ++i) blank = line[i].ch == ' ';
  if (blank && lastCol < lastAllowed) return lastCol + 1;
  return 0;
}

}  // namespace

int ssRowText(SheetRec* sheet, int row, int firstCol, int lastCol, int lastAllowed, char* buffer, int width) {
  int n = 0;
  int next = rowRender(sheet, row, firstCol, lastCol, lastAllowed, width, &n);
  for (int i = 0; i < n; ++i) buffer[i] = line[i + 1].ch;
  buffer[n] = 0;
  return next;
}

int ssRowTextStyled(SheetRec* sheet, int row, int firstCol, int lastCol, int lastAllowed, uint16_t* buffer,
                    int width) {
  int n = 0;
  int next = rowRender(sheet, row, firstCol, lastCol, lastAllowed, width, &n);
  for (int i = 0; i < n; ++i)
    buffer[i] = static_cast<uint16_t>(static_cast<uint8_t>(line[i + 1].ch) | (line[i + 1].style & 0xFF00));
  buffer[n] = 0;
  return next;
}

// ---- The status line --------------------------------------------------------------

void ssStatusIndicator(int flag, int message, int column) {
  if (flag && ssCurSheet && ssCurSheet->formulaCount) {
    const char* t = msgGetText(message, nullptr);
    ssStatusField(t ? t : "", column, 4, uiColour(ROLE_ERROR));
  } else {
    ssStatusField("", column, 4, uiColour(ROLE_STANDARD));
  }
}

void ssStatusShapes() {
  // Six letters for the lines at the cursor (outline, above, below, left,
  // right, grid) and one for the shading depth, from messages 75 and 94.
  char field[7] = "      ", edge[2] = " ";
  const char* L = msgGetText(SS_MSG_SHAPE_LETTERS, nullptr);
  const char* E = msgGetText(SS_MSG_SHAPE_EDGES, nullptr);
  auto letter = [](const char* t, int i) { return t && static_cast<int>(std::strlen(t)) > i ? t[i] : ' '; };
  SheetRec* s = ssCurSheet;
  for (const ShapeRec* h = s ? s->shapes : nullptr; h; h = h->next) {
    if (ssCurRow < h->firstRow || ssCurRow > h->lastRow || ssCurCol < h->firstCol || ssCurCol > h->lastCol) continue;
    bool top = ssCurRow == h->firstRow, bottom = ssCurRow == h->lastRow;
    bool left = ssCurCol == h->firstCol, right = ssCurCol == h->lastCol;
    bool border = top || bottom || left || right;
    switch (h->lineKind) {
      case 1: field[5] = letter(L, 5); break;
      case 2: if (border) field[0] = letter(L, 0); break;
      case 3: field[3] = letter(L, 3); break;
      case 4: field[4] = letter(L, 4); break;
      case 5: field[1] = letter(L, 1); break;
      case 6: field[2] = letter(L, 2); break;
      default: break;
    }
    if (h->lineKind == 1 || h->lineKind == 2) {
      if (top) field[1] = letter(L, 1);
      if (bottom) field[2] = letter(L, 2);
      if (left) field[3] = letter(L, 3);
      if (right) field[4] = letter(L, 4);
    }
    if (h->shading && h->shadeDepth >= 0 && h->shadeDepth <= 2) edge[0] = letter(E, h->shadeDepth);
  }
  ssStatusField(field, 53, 6);
  ssStatusField(edge, 67, 1);
}

void ssStatusLine() {
  // The command menu's description owns the row while the menu is up; the
  // fields stay stale and are drawn when it goes.
  if (!uiUp.descLineOn() || !ssCurSheet || uiUp.commandLineActive()) return;
  // A button row of a prompt owns the bottom row while it is shown: the
  // status line waits (its fields stay stale) and is drawn again after.
  if (bstackTopEntry && bstackTopEntry->shown) return;
  SheetRec* s = ssFirstWindow.sheet ? ssFirstWindow.sheet : ssCurSheet;
  if (ssStatusValid == 0) {
    const char* labels = msgGetText(SS_MSG_STATUS_LABELS, nullptr);
    ssStatusField(labels ? labels : "", 1, ScreenLayout[LAY_COLUMNS]);
    if (ssRecalcRunning) {
      const char* t = msgGetText(SS_MSG_RECALC_RUNNING, nullptr);
      ssStatusField(t ? t : "", 68, static_cast<int>(std::strlen(t ? t : "")));
    }
  }
  if (!(ssStatusValid & SS_ST_NAME)) ssStatusField(s->name, 5, 8);
  char text[32];
  std::snprintf(text, sizeof text, ssCellFormat, ssCurRow, ssCurCol);
  ssStatusField(text, 19, 9);
  if (!(ssStatusValid & SS_ST_FONT)) {
    std::snprintf(text, sizeof text, "%2u", static_cast<unsigned>(ssFontShown));
    int attr = ssFontShown % 16 ? ssFontShown % 16 : uiColour(ROLE_EDITING);
    ssStatusField(text, 42, 2, attr);
  }
  if (ssCurCellValid)
    std::snprintf(text, sizeof text, "%d", ssCurCellFont);
  else
    text[0] = 0;
  ssStatusField(text, 33, 3);
  if (!(ssStatusValid & SS_ST_CIRC)) ssStatusIndicator(ssCurSheet->circularShown, SS_MSG_CIRC_FLAG, 70);
  if (!(ssStatusValid & SS_ST_RECALC)) ssStatusIndicator(ssCurSheet->recalcNeeded, SS_MSG_RECALC_FLAG, 75);
  ssStatusShapes();
  if (ssRecalcRunning) {
    std::snprintf(text, sizeof text, "%7ld", ssRecalcProgress);
    ssStatusField(text, 76, 7);
  }
  ssStatusValid = SS_ST_ALL;
}

int ssStatusLineAll() {
  ssStatusValid = 0;
  ssStatusLine();
  return 0;
}

int ssRefreshBelow() {
  if (ssCurSheet && ssFirstWindow.sheet) ssFramesRedraw();
  return ssStatusLineAll();
}

// ---- Repaints ----------------------------------------------------------------------

int ssRepaintAll() {
  scrUpdateBegin(0);
  if (ssCellsChanged) ssMarksShown = 0;
  for (SsWindow* w = &ssFirstWindow; w; w = w->listNext) ssPaintWindow(w);
  msgDescLineDraw();
  ssStatusLineAll();
  scrUpdateEnd(0);
  return 1;
}

void ssRepaintRange(int flag) {
  for (SsWindow* w = &ssFirstWindow; w; w = w->listNext) {
    if (w->sheet != ssRangeSheet) continue;
    int c2 = ssRecalcRunning ? 0 : ssRangeCol2;
    ssPaintArea(w, ssRangeRow1, ssRangeRow2, ssRangeCol1, c2, 0, flag, 0);
  }
}

void ssRangeReattach() {
  for (SsWindow* w = &ssFirstWindow; w; w = w->listNext) {
    if (w->sheet != ssRangeSheet) continue;
    ssWindowAttach(w, nullptr, 0);
    ssPaintArea(w, 0, 0, 0, 0, 1, 1, 0);
  }
}

void ssRepaintCellPlain() {
  ++ssCurRow;
  ssRepaintCell(ssCurSheet, ssCurRow - 1, ssCurCol);
  --ssCurRow;
}
