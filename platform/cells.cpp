// Character cell windows for the screen output and the platform layer: the
// cell array remembers what is shown, so a write paints only the cells that
// differ (both ends trimmed in plain look, the right end in modern look), and
// the off-screen copy answers every paint request. Acts on gioCurrent.
#include "platform/cells.h"

#include "platform/app.h"
#include "platform/decor.h"
#include "platform/event.h"
#include "platform/fontslot.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "platform/winproc.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Asked with a grid row number; non-zero sends that row's modern-look text through
// cellsDocumentRun and keeps cellsRepaintColumn off it. Null means no row counts as document area.
GioDocAreaFn gioDocAreaHook;
const char* (*gioCurrencyTextHook)();
// Goes up once for each gioTextRun call that has a window and text, so one repainted row may add
// several.
long gioRunsPainted;

namespace {
// The current window, but only when it has a filled cell grid; callers index w->cells on the
// strength of this.
GioWindow* cellsWin() {
  GioWindow* w = gioCurrent;
  return w && w->cells && w->ncols > 0 && w->nrows > 0 ? w : nullptr;
}

// Cells lie row after row. A word holds the character in its low byte, background in bits 8-11,
// foreground in bits 16-19 and style from bit 24: 0x01070041 is 'A' in style 1, colour 7 on 0.
// Bounds are the caller's duty.
uint32_t cellsAt(const GioWindow* w, int c, int r) { return w->cells[r * w->ncols + c]; }

// One character drawn alone in the graphic font in its cell (modern look).
void cellsGraphicChar(char ch, int x, int y, int fg, int bg) {
  GioWindow* w = gioCurrent;
  int xg = x + w->gridx, yg = y + w->gridy;
  HostFont* gf = gioGraphicFont();
  HostDc* dcs[2] = {w->shadowdc, w->windc};
  // The off-screen copy starts at the area's own corner, the window at the client corner, so only
  // the window adds areax and areay.
  int ox[2] = {0, w->areax}, oy[2] = {0, w->areay};
  for (int i = 0; i < 2; ++i) {
    HostDc* dc = dcs[i];
    if (!dc) continue;
    HostRect r = {xg + ox[i], yg + oy[i], xg + ox[i] + w->cellwidth, yg + oy[i] + w->cellheight};
    hostFillRect(dc, &r, gioBrush(dc, static_cast<uint32_t>(bg)));
    HostFont* old = hostSelectFont(dc, gf);
    int mode = hostSetBkMode(dc, HOST_BK_TRANSPARENT);
    hostSetTextColour(dc, gioColourRef(static_cast<uint32_t>(fg)));
    hostTextOutEx(dc, r.left, r.top, HOST_ETO_CLIPPED, &r, &ch, 1);
    hostSetBkMode(dc, mode);
    hostSelectFont(dc, old);
  }
}

const char* cellsFind(const char* text, int n, const uint8_t* pat, int m) {
  for (int i = 0; i + m <= n; ++i)
    if (std::memcmp(text + i, pat, m) == 0) return text + i;
  // Also reached when the pattern is longer than the text, since the loop then never starts.
  return nullptr;
}

// The bytes of the graphic character table g (every role but 26, the plain
// bar), as a set; made again when the table is another.
const bool* cellsGraphicSet(const uint8_t* g) {
  // The set is keyed on the table's address, not its contents: a table altered in place would go
  // on using the old set.
  static const uint8_t* madeFor = nullptr;
  static bool set[256];
  if (g != madeFor) {
    std::memset(set, 0, sizeof set);
    for (int k = 0; k <= 51; ++k)
      if (k != 26) set[g[k]] = true;
    madeFor = g;
  }
  return set;
}

// Modern look, outside the word processor's document area: scroll and arrow
// patterns become icons, graphic characters are drawn alone in the fixed font,
// the rest goes to the painter in the proportional font.
void cellsModernRun(const char* t, int n, int x, int y, int fg, int bg) {
  // Splitting at a pattern on either end of a run leaves an empty piece, which stops here.
  if (n <= 0) return;
  GioWindow* w = gioCurrent;
  const uint8_t* g = scrGraphChars;
  const bool* graphic = cellsGraphicSet(g);
  // The icon patterns are made of graphic characters: a run without any is
  // plain text.
  int first = 0;
  while (first < n && !graphic[static_cast<uint8_t>(t[first])]) ++first;
  if (first == n) {
    gioTextDraw(t, n, x, y, static_cast<uint32_t>(bg), static_cast<uint32_t>(fg));
    return;
  }
  int cw = w->cellwidth;
  int row = w->cellheight > 0 ? y / w->cellheight : 0;
  // Both icon patterns are looked for before single characters; otherwise the loop further down
  // would draw their bytes one by one.
  const uint8_t scroll[6] = {g[36], ' ', g[39], g[38], ' ', g[37]};
  if (const char* p = cellsFind(t, n, scroll, 6)) {
    int k = static_cast<int>(p - t);
    // Kept over the left piece and the icon, so that the right piece starts with the alignment the
    // run came with, whatever those calls leave behind.
    int align = gioTextAlign;
    // With 20 characters and the pattern at k = 5, cells 0 to 4 are drawn as the left piece, 5 to
    // 10 become the icons, and the remaining 9 start at cell 11.
    cellsModernRun(t, k, x, y, fg, bg);
    gioDrawScrollIcons(row, x / cw + k, static_cast<int>((bg << 4) | fg));
    gioTextAlign = align;
    cellsModernRun(p + 6, n - k - 6, x + (k + 6) * cw, y, fg, bg);
    return;
  }
  const uint8_t arrow[3] = {g[23], g[23], g[22]};
  if (const char* p = cellsFind(t, n, arrow, 3)) {
    int k = static_cast<int>(p - t);
    cellsModernRun(t, k, x, y, fg, bg);
    HostRect unused{};
    (void)unused;
    int bgcol = (bg & 15);
    // The background is filled under all three cells and the icon put on the middle one: with x =
    // 0, cw = 8 and k = 4 the fill runs from 32 to 56 and the icon goes to column 5.
    gioFillRect((x / cw + k) * cw, y, (x / cw + k + 3) * cw, y + w->cellheight, static_cast<uint32_t>(bgcol));
    gioDrawArrowIcon(x / cw + k + 1, row);
    cellsModernRun(p + 3, n - k - 3, x + (k + 3) * cw, y, fg, bg);
    return;
  }
  for (int i = 0; i < n; ++i) {
    // The first graphic character splits the run. The piece to its left has none and is drawn at
    // once; the piece to its right is split again by the recursion.
    if (!graphic[static_cast<uint8_t>(t[i])]) continue;
    int align = gioTextAlign;
    cellsModernRun(t, i, x, y, fg, bg);
    cellsGraphicChar(t[i], x + i * cw, y, fg, bg);
    gioTextAlign = align;
    cellsModernRun(t + i + 1, n - i - 1, x + (i + 1) * cw, y, fg, bg);
    return;
  }
  gioTextDraw(t, n, x, y, static_cast<uint32_t>(bg), static_cast<uint32_t>(fg));
}
// Draws a run in the fixed cell font as the plain look does.
void cellsFixedRun(const char* t, int n, int x, int y, int fg, int bg) {
  GioWindow* w = gioCurrent;
  // gioTextDraw takes neither font nor look as an argument, so both are switched for the one call
  // and put back after it. Without a fixed font the window's own font stays.
  HostFont* keep = w->font;
  HostFont* fixed = gioFixedTextFont();
  if (fixed) w->font = fixed;
  int modern = gioModernLook;
  gioModernLook = 0;
  gioTextDraw(t, n, x, y, static_cast<uint32_t>(bg), static_cast<uint32_t>(fg));
  gioModernLook = modern;
  w->font = keep;
}

// The word processor's document area keeps the fixed cell font; only the
// currency symbol, found as typed or through the typed-character table, is
// drawn apart: a pound or dollar symbol in the fixed font, any other in the
// proportional font.
void cellsDocumentRun(const char* t, int n, int x, int y, int fg, int bg) {
  if (n <= 0) return;
  const char* sym = gioCurrencyTextHook ? gioCurrencyTextHook() : nullptr;
  int m = sym ? static_cast<int>(std::strlen(sym)) : 0;
  // The test for an empty symbol also ends the recursion: an empty string is found at position 0
  // and would hand on the same run for ever.
  if (m == 0 || m > n) {
    cellsFixedRun(t, n, x, y, fg, bg);
    return;
  }
  std::string typed(t, n), translated(sym);
  // Bytes from 129 up are exchanged one for one (129 takes table entry 1), so the translated
  // symbol is also m bytes long and the split below fits either form.
  for (char& c : translated)
    if (static_cast<uint8_t>(c) >= 129) c = static_cast<char>(gioTypedCharTable[static_cast<uint8_t>(c) - 128]);
  size_t pos = typed.find(sym);
  if (pos == std::string::npos) pos = typed.find(translated);
  if (pos == std::string::npos) {
    cellsFixedRun(t, n, x, y, fg, bg);
    return;
  }
  int k = static_cast<int>(pos), cw = gioCurrent->cellwidth;
  cellsFixedRun(t, k, x, y, fg, bg);
  uint8_t first = static_cast<uint8_t>(sym[0]);
  // Decided by the first byte of the symbol as the hook gives it, even when the translated form
  // was the one found.
  if (first == 156 || first == 163 || first == '$') cellsFixedRun(t + k, m, x + k * cw, y, fg, bg);
  else gioTextDraw(t + k, m, x + k * cw, y, static_cast<uint32_t>(bg), static_cast<uint32_t>(fg));
  // The rest may hold further symbols. Each round uses up at least one byte, so this ends.
  cellsDocumentRun(t + k + m, n - k - m, x + (k + m) * cw, y, fg, bg);
}
}  // namespace

// These getters answer 0 while no window is current, so a caller that divides by a cell size must
// check it first.
int gioColumns() { return gioCurrent ? gioCurrent->ncols : 0; }
int gioRows() { return gioCurrent ? gioCurrent->nrows : 0; }
int gioGridWidth() { return gioCurrent ? gioCurrent->gridwidth : 0; }
int gioGridHeight() { return gioCurrent ? gioCurrent->gridheight : 0; }
int gioAreaWidth() { return gioCurrent ? gioCurrent->areawidth : 0; }
int gioAreaHeight() { return gioCurrent ? gioCurrent->areaheight : 0; }
int gioCellWidth() { return gioCurrent ? gioCurrent->cellwidth : 0; }
int gioCellHeight() { return gioCurrent ? gioCurrent->cellheight : 0; }
int gioGridX() { return gioCurrent ? gioCurrent->gridx : 0; }
int gioGridY() { return gioCurrent ? gioCurrent->gridy : 0; }
int gioFontAscent() { return gioCurrent ? gioCurrent->ascent : 0; }
int gioFontDescent() { return gioCurrent ? gioCurrent->descent : 0; }

// Takes pixels relative to the grid. Plain look goes straight to gioTextDraw; modern look goes to
// cellsDocumentRun or cellsModernRun by row, and both of those ways end with the alignment back at
// left.
void gioTextRun(const char* text, int n, int x, int y, int fg, int bg) {
  GioWindow* w = gioCurrent;
  if (!w || n <= 0) return;
  ++gioRunsPainted;
  if (w->cellwidth > 0 && w->cellheight > 0)
    scrDispObjRedraw(x / w->cellwidth, y / w->cellheight, (x / w->cellwidth) + n, y / w->cellheight + 1);
  int row = w->cellheight > 0 ? y / w->cellheight : 0;
  if (!gioModernLook) {
    gioTextDraw(text, n, x, y, static_cast<uint32_t>(bg), static_cast<uint32_t>(fg));
    return;
  }
  if (gioDocAreaHook && gioDocAreaHook(row)) {
    cellsDocumentRun(text, n, x, y, fg, bg);
    gioTextAlign = GIO_ALIGN_LEFT;
    return;
  }
  // The exchange is made in a copy because the text belongs to the caller: gioCellsWrite stores
  // the same bytes in the cell array afterwards, and there 0xFF must stay 0xFF to match the next
  // write.
  std::vector<char> copy(text, text + n);
  for (char& c : copy)
    if (static_cast<uint8_t>(c) == 0xFF) c = static_cast<char>(0xA0);
  cellsModernRun(copy.data(), n, x, y, fg, bg);
  gioTextAlign = GIO_ALIGN_LEFT;
}

// Clips the run to the grid, drops end cells that already show the same word, paints, then records
// the result. The low byte of attr must be 0, since the character is or-ed into it.
void gioCellsWrite(int col, int row, const char* text, int n, uint32_t attr) {
  GioWindow* w = gioCurrent;
  if (!w || !text || n <= 0) return;
  // Without a cell array there is no grid to clip to or compare with; the huge limits let any row
  // and column from 0 up through.
  int ncols = w->cells ? w->ncols : 1 << 30, nrows = w->cells ? w->nrows : 1 << 30;
  if (row < 0 || row >= nrows) return;
  // Column -2 with 5 characters becomes column 0 with the last 3.
  if (col < 0) {  // a run starting left of the grid loses its first characters
    text -= col;
    n += col;
    col = 0;
    if (n <= 0) return;
  }
  int c = col, e = col + n;
  if (e > ncols) e = ncols;
  if (c >= e) return;
  // In modern look n stays the full length, so the whole text goes to the painter; clipping and
  // trimming then shorten only the span of cells recorded below.
  if (!gioModernLook) n = e - c;
  if (w->cells) {
    // Plain look, "HALLO" over "HELLO" with the same attribute: the right end drops "LLO", the
    // left end drops "H", and only the "A" is painted.
    uint32_t* line = w->cells + row * w->ncols;
    while (c < e && (attr | static_cast<uint8_t>(text[e - c - 1])) == line[e - 1]) --e;
    if (!gioModernLook) {
      while (c < e && (attr | static_cast<uint8_t>(text[0])) == line[c]) ++c, ++text, --n;
      if (c == e) return;
      n = e - c;
    }
  }
  // gioTextRun is not told the style, so the font must be selected before it.
  gioStyleSelect(static_cast<int>(attr >> 24));
  gioTextRun(text, n, c * w->cellwidth, row * w->cellheight, static_cast<int>((attr >> 16) & 15),
             static_cast<int>((attr >> 8) & 15));
  if (w->cells) {
    uint32_t* line = w->cells + row * w->ncols;
    // text moved along with c during trimming, so text[0] still belongs to cell c.
    for (int i = c; i < e; ++i) line[i] = attr | static_cast<uint8_t>(text[i - c]);
  }
}

// Returns how many characters were copied; no terminator is added. Columns left of the grid are
// taken off the count: column -2 with count 5 gives 3 characters from column 0.
int gioCellsRead(int col, int row, char* buffer, int count) {
  GioWindow* w = cellsWin();
  if (!w || row < 0 || row >= w->nrows || count <= 0) return 0;
  if (col < 0) {
    count += col;
    col = 0;
  }
  if (col >= w->ncols || count <= 0) return 0;
  if (count > w->ncols - col) count = w->ncols - col;
  for (int i = 0; i < count; ++i) buffer[i] = static_cast<char>(cellsAt(w, col + i, row) & 0xFF);
  return count;
}

// Right and bottom are held at or beyond left and top, so a rectangle outside the grid becomes
// empty, never negative: 90 to 100 on 80 columns gives 80 to 80.
void gioCellRectClip(GioCellRect* r) {
  GioWindow* w = gioCurrent;
  int nc = w ? w->ncols : 0, nr = w ? w->nrows : 0;
  r->left = std::clamp(r->left, 0, nc);
  r->right = std::clamp(r->right, r->left, nc);
  r->top = std::clamp(r->top, 0, nr);
  r->bottom = std::clamp(r->bottom, r->top, nr);
}

// Bytes for the clipped rectangle at four a cell: 10 columns by 3 rows need 120.
int gioCellRectSize(const GioCellRect* r) {
  GioCellRect c = *r;
  gioCellRectClip(&c);
  return 4 * (c.right - c.left) * (c.bottom - c.top);
}

// Changes the cell array only; the caller sees to the pixels.
void gioCellsBlank(const GioCellRect* r, uint32_t attr) {
  GioWindow* w = cellsWin();
  if (!w) return;
  GioCellRect c = *r;
  gioCellRectClip(&c);
  for (int row = c.top; row < c.bottom; ++row)
    for (int col = c.left; col < c.right; ++col) w->cells[row * w->ncols + col] = attr | 0x20;
}

void gioCellsClear(const GioCellRect* r, uint32_t attr) {
  GioWindow* w = gioCurrent;
  if (!w) return;
  GioCellRect c = *r;
  gioCellRectClip(&c);
  // Leaves before the caret is taken off, so the off and on calls below stay paired.
  if (c.left >= c.right || c.top >= c.bottom) return;
  int cw = w->cellwidth, ch = w->cellheight;
  gioPaintCaretOff();
  // The fill runs with coordmode 0 and the clip off; both are set back before the caret returns.
  int mode = w->coordmode;
  w->coordmode = 0;
  gioClipOff();
  gioFillRect(c.left * cw, c.top * ch, c.right * cw, c.bottom * ch, (attr >> 8) & 15);
  gioClipOn();
  w->coordmode = mode;
  gioPaintCaretOn();
  gioCellsBlank(&c, attr);
}

// Positive dx moves right, positive dy moves down. One axis per call: with dx set the cell array
// ignores dy, while gioAreaScroll is handed both.
void gioCellsScroll(int dx, int dy, const GioCellRect* r, uint32_t attr) {
  GioWindow* w = cellsWin();
  if (!w || (dx == 0 && dy == 0)) return;
  GioCellRect c = *r;
  gioCellRectClip(&c);
  int width = c.right - c.left, height = c.bottom - c.top;
  if (width <= 0 || height <= 0) return;
  int shift = dx ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
  // Nothing would survive such a shift, so the rectangle is simply cleared. This also keeps the
  // lengths moved below above zero.
  if ((dx && shift >= width) || (!dx && shift >= height)) {
    gioCellsClear(&c, attr);
    return;
  }
  // Read before gioCaretHide, which resets the flag; at the end the caret comes back only if it
  // was showing.
  int shown = w->caretshown;
  gioCaretHide();
  uint32_t* cells = w->cells;
  int nc = w->ncols;
  if (dx < 0) {
    for (int row = c.top; row < c.bottom; ++row) {
      uint32_t* line = cells + row * nc;
      // Source and target overlap within one line, hence memmove; the vertical cases copy between
      // different lines and can use memcpy.
      std::memmove(line + c.left, line + c.left + shift, sizeof(uint32_t) * (width - shift));
      for (int i = c.right - shift; i < c.right; ++i) line[i] = attr | 0x20;
    }
  } else if (dx > 0) {
    for (int row = c.top; row < c.bottom; ++row) {
      uint32_t* line = cells + row * nc;
      std::memmove(line + c.left + shift, line + c.left, sizeof(uint32_t) * (width - shift));
      for (int i = c.left; i < c.left + shift; ++i) line[i] = attr | 0x20;
    }
  } else if (dy > 0) {
    // Moving down works from the bottom up so that a row is read before it is overwritten. For
    // rows 0 to 4 and a shift of 2: 4 takes 2, 3 takes 1, 2 takes 0, then 0 and 1 are blanked.
    for (int row = c.bottom - 1; row >= c.top + shift; --row)
      std::memcpy(cells + row * nc + c.left, cells + (row - shift) * nc + c.left, sizeof(uint32_t) * width);
    for (int row = c.top; row < c.top + shift; ++row)
      for (int i = c.left; i < c.right; ++i) cells[row * nc + i] = attr | 0x20;
  } else {
    // Moving up needs the opposite order, from the top down, for the same reason.
    for (int row = c.top; row < c.bottom - shift; ++row)
      std::memcpy(cells + row * nc + c.left, cells + (row + shift) * nc + c.left, sizeof(uint32_t) * width);
    for (int row = c.bottom - shift; row < c.bottom; ++row)
      for (int i = c.left; i < c.right; ++i) cells[row * nc + i] = attr | 0x20;
  }
  int cw = w->cellwidth, ch = w->cellheight;
  gioPaintCaretOff();
  gioAreaScroll(w->gridx + c.left * cw, w->gridy + c.top * ch, width * cw, height * ch, dx * cw, dy * ch,
                (attr >> 8) & 15);
  gioPaintCaretOn();
  if (shown) gioCaretShow();
}

// Takes pixels relative to the area, -1 standing for the grid's own edge. Nothing is painted: the
// mark makes a cell's word differ from a later write of the same character and attribute, so
// gioCellsWrite does not trim it.
void gioInvalidateCells(int x0, int y0, int x1, int y1) {
  GioWindow* w = cellsWin();
  if (!w || w->cellwidth < 1 || w->cellheight < 1) return;
  if (x0 == -1) x0 = w->gridx;
  if (y0 == -1) y0 = w->gridy;
  if (x1 == -1) x1 = w->gridx + w->gridwidth;
  if (y1 == -1) y1 = w->gridy + w->gridheight;
  x0 = std::clamp(x0 - w->gridx, 0, w->gridwidth);
  x1 = std::clamp(x1 - w->gridx, 0, w->gridwidth);
  y0 = std::clamp(y0 - w->gridy, 0, w->gridheight);
  y1 = std::clamp(y1 - w->gridy, 0, w->gridheight);
  int c0 = x0 / w->cellwidth, c1 = std::min(x1 / w->cellwidth, w->ncols);
  int r0 = y0 / w->cellheight, r1 = std::min(y1 / w->cellheight, w->nrows);
  for (int r = r0; r < r1; ++r)
    for (int c = c0; c < c1; ++c) w->cells[r * w->ncols + c] |= GIO_CELL_STALE;
}

namespace {
// A column of cells, such as a frame's side: the cells' texts first, then
// the lines, those of neighbouring cells with the same word as one piece.
// Each cell's text stays inside its row and each line inside its cell, so
// the pixels are those of cell after cell. False, having drawn nothing,
// where the column crosses a document's rows (their text has its own fonts).
bool cellsRepaintColumn(GioWindow* w, const GioCellRect& c) {
  const int col = c.left;
  // All rows are checked before the first is drawn, so that the caller can still repaint the
  // column the ordinary way.
  if (gioDocAreaHook)
    for (int row = c.top; row < c.bottom; ++row)
      if (gioDocAreaHook(row)) return false;
  for (int row = c.top; row < c.bottom; ++row) {
    const uint32_t cell = cellsAt(w, col, row);
    const char ch = static_cast<char>(cell & 0xFF);
    gioStyleSelect(static_cast<int>(cell >> 24));
    gioTextRun(&ch, 1, col * w->cellwidth, row * w->cellheight, static_cast<int>((cell >> 16) & 15),
               static_cast<int>((cell >> 8) & 15));
  }
  // Lines go on after the text because a graphic character fills its whole cell and would wipe
  // them out. The character byte is masked off, so rows 2 to 9 with equal attributes but different
  // letters give one piece of 8.
  for (int row = c.top; row < c.bottom;) {
    const uint32_t attr = cellsAt(w, col, row) & 0xFFFFFF00u;
    int n = 1;
    while (row + n < c.bottom && (cellsAt(w, col, row + n) & 0xFFFFFF00u) == attr) ++n;
    if (attr & GIO_CELL_LINES) gioCellLinesRun(col, row, n, true, attr);
    row += n;
  }
  return true;
}
}  // namespace

void gioCellsRepaint(const GioCellRect* r) {
  GioWindow* w = cellsWin();
  if (!w) return;
  GioCellRect c = *r;
  gioCellRectClip(&c);
  char chars[255];
  // A one-column repaint in modern look tries the column way first; if that declines, the row loop
  // below does the work.
  if (c.right - c.left == 1 && gioModernLook && cellsRepaintColumn(w, c)) return;
  for (int row = c.top; row < c.bottom; ++row) {
    int col = c.left;
    while (col < c.right) {
      uint32_t attr = cellsAt(w, col, row) & 0xFFFFFF00u;
      int n = 0;
      // A run ends where the attribute changes or the buffer is full: 300 equal cells are painted
      // as 255 and 45.
      while (col + n < c.right && n < 255 && (cellsAt(w, col + n, row) & 0xFFFFFF00u) == attr) {
        chars[n] = static_cast<char>(cellsAt(w, col + n, row) & 0xFF);
        ++n;
      }
      gioStyleSelect(static_cast<int>(attr >> 24));
      gioTextRun(chars, n, col * w->cellwidth, row * w->cellheight, static_cast<int>((attr >> 16) & 15),
                 static_cast<int>((attr >> 8) & 15));
      if (attr & GIO_CELL_LINES) gioCellLinesRun(col, row, n, false, attr);
      col += n;
    }
  }
}

// Rows are packed by their clipped width: columns 70 to 90 on an 80-column grid give 10 cells a
// row. gioCellsCopyIn therefore needs the same rectangle and a grid that clips it alike.
void gioCellsCopyOut(GioCell* buffer, const GioCellRect* r) {
  GioWindow* w = cellsWin();
  if (!w) return;
  GioCellRect c = *r;
  gioCellRectClip(&c);
  for (int row = c.top; row < c.bottom; ++row) {
    std::memcpy(buffer, w->cells + row * w->ncols + c.left, sizeof(GioCell) * (c.right - c.left));
    buffer += c.right - c.left;
  }
}

void gioCellsCopyIn(const GioCell* buffer, const GioCellRect* r) {
  GioWindow* w = cellsWin();
  if (!w) return;
  GioCellRect c = *r;
  gioCellRectClip(&c);
  for (int row = c.top; row < c.bottom; ++row) {
    std::memcpy(w->cells + row * w->ncols + c.left, buffer, sizeof(GioCell) * (c.right - c.left));
    buffer += c.right - c.left;
  }
  // Repaints from the array without comparing, so the whole rectangle is drawn even where the
  // cells were the same.
  gioCellsRepaint(&c);
}

// With an off-screen copy the damaged part is copied from it; without one the window's event hook
// is asked to paint. A call not made from a paint message covers the whole client area.
void gioPaint(HostWnd hwnd, int fromMessage) {
  HostPaint ps{};
  if (fromMessage) hostBeginPaint(hwnd, &ps);
  GioWindow* w = gioWindowByHandle(hwnd);
  if (w && w->windc) {
    HostRect r = {0, 0, w->clientwidth, w->clientheight};
    if (fromMessage) r = ps.update;
    // The program's clip rectangles would cut the copy short, so they are lifted on both contexts
    // and set again afterwards.
    hostSetClipRect(w->windc, nullptr);
    if (w->shadowdc) {
      int x = r.left - w->areax, y = r.top - w->areay;
      int wd = r.right - r.left, ht = r.bottom - r.top;
      // A part starting left of or above the area is shortened as well as moved: x = -10 with
      // width 100 becomes x = 0 with width 90.
      if (x < 0) wd += x, x = 0;
      if (y < 0) ht += y, y = 0;
      if (x + wd > w->areawidth) wd = w->areawidth - x;
      if (y + ht > w->areaheight) ht = w->areaheight - y;
      hostSetClipRect(w->shadowdc, nullptr);
      if (wd > 0 && ht > 0)
        hostBitBlt(w->windc, x + w->areax, y + w->areay, wd, ht, w->shadowdc, x, y, HOST_ROP_SRCCOPY);
      if (w->shadowcliprgn) hostSetClipRect(w->shadowdc, w->shadowcliprgn);
    } else if (w->eventhook) {
      if (r.right > w->clientwidth) r.right = w->clientwidth;
      if (r.bottom > w->clientheight) r.bottom = w->clientheight;
      GioEvent ev{};
      ev.code = EV_PAINT_REQUEST;
      ev.x = r.left;
      ev.y = r.top;
      // In this event col and row carry the width and height in pixels, not a cell position.
      ev.col = r.right - r.left;
      ev.row = r.bottom - r.top;
      ev.window = w;
      w->eventhook(&ev, w->hookdata);
    }
    if (w->areax > 0 || w->areay > 0) {
      HostRect f = {w->areax + w->gridx - 1, w->areay + w->gridy - 1, w->areax + w->gridx + w->gridwidth + 1,
                    w->areay + w->gridy + w->gridheight + 1};
      hostFrameRect(w->windc, &f, gioBrush(w->windc, 0));
    }
    if (w->cliprgn) hostSetClipRect(w->windc, w->cliprgn);
    scrDispObjRepaint();
  }
  // Outside the window test, so that a begun paint is ended even when the handle has no record.
  if (fromMessage) hostEndPaint(hwnd, &ps);
}

void gioCaretHide() {
  GioWindow* w = gioCurrent;
  if (!w || !w->caretshown) return;
  gioCaretHideAll(w->hwnd);
  w->caretshown = 0;
}

void gioCaretShow() {
  GioWindow* w = gioCurrent;
  if (!w || w->curshape == 0 || w->caretshown) return;
  // A cursor outside the grid stays hidden but keeps its position; a later gioCursorMove back
  // inside shows it.
  if (w->curcol < 0 || w->curcol >= w->ncols || w->currow < 0 || w->currow >= w->nrows) return;
  int x = w->curcol * w->cellwidth + w->gridx + w->areax;
  int y = w->currow * w->cellheight + w->gridy + w->areay;
  int h = gioApp ? gioApp->caretheight : w->cellheight;
  // The caret stands on the bottom of its cell: cell height 16 and caret height 4 put it 12 pixels
  // down.
  y += w->cellheight - h;
  if (gioModernLook) ++x, --y;
  hostCaretSetPos(x, y);
  gioCaretShowOnce(w->hwnd);
  w->caretshown = 1;
}

void gioCaretRedraw() {
  GioWindow* w = gioCurrent;
  if (!w) return;
  // Clearing the flag makes gioCaretShow set the position and show the caret again even if it was
  // marked as shown.
  w->caretshown = 0;
  gioCaretShow();
}

void gioCursorMove(int col, int row) {
  GioWindow* w = gioCurrent;
  if (!w) return;
  gioCaretHide();
  w->curcol = col;
  w->currow = row;
  gioCaretShow();
}

void gioCursorSetShape(int shape) {
  GioWindow* w = gioCurrent;
  if (!w) return;
  gioCaretHide();
  w->curshape = shape;
  if (shape == 0) return;
  int ch = w->cellheight, h;
  // In plain look shape 1 is a low bar, at least 2 pixels high (descent 4 gives 3), and shape 2
  // the lower half (cell height 15 gives 8). Any other non-zero shape fills the cell.
  if (shape == 1) h = gioModernLook ? ch - 2 : std::max(w->descent - 1, 2);
  else if (shape == 2) h = gioModernLook ? ch - 2 : ch - ch / 2;
  else h = ch;
  // In modern look a height of ch - 2 marks shapes 1 and 2, which become a one-pixel upright bar;
  // the full block keeps the cell's width.
  int width = (gioModernLook && h == ch - 2) ? 1 : w->cellwidth;
  if (gioApp) {
    // Stored even without focus, and before gioCaretShow, which reads the height to place the
    // caret.
    gioApp->caretwidth = width;
    gioApp->caretheight = h;
  }
  if (!gioApp || gioApp->hasfocus) {
    hostCaretDestroy();
    // The count belonged to the destroyed caret, so it starts again at 0 for the new one.
    gioCaretShownCount = 0;
    hostCaretCreate(w->hwnd, width, h);
  }
  gioCaretShow();
}
