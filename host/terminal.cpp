// The terminal backend: the main character window's cells shown in a text
// terminal through ncursesw (terminfo and its output optimisation send only
// what changed), and the terminal's keys, mouse, paste, focus and size turned
// into the host messages the other backends make. The terminal is always given
// back as it was found: at close, at exit, on SIGINT/SIGTERM/SIGHUP/SIGQUIT and
// after a crash signal (a handler that only writes and calls tcsetattr).
#include "host/internal.h"
#include "host/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <curses.h>
#include <term.h>
// term.h names every capability as a macro; these clash with our fields.
#undef buttons
#undef lines
#undef columns

// ---------------------------------------------------------------------------
// Hooks the cell layer and the status line fill

namespace {
HostCellGridFn termGridHook = nullptr;
HostStatusLineFn termStatusHook = nullptr;
}  // namespace

void hostSetCellGridHook(HostCellGridFn fn) { termGridHook = fn; }
void hostSetStatusLineHook(HostStatusLineFn fn) { termStatusHook = fn; }

uint32_t termCellGlyph(uint32_t cell) {
  if (uint32_t line = hostLineGlyph(cell)) return line;   // a frame over the cell
  uint8_t code = static_cast<uint8_t>(cell & 0xFF);
  uint32_t u = (code < 0x20 || code == 0x7F) ? hostGlyphCode(HOST_CHARSET_OEM, code)
                                              : hostGlyphCode(HOST_CHARSET_ANSI, code);
  // Codes that show nothing, and the C1 controls of unassigned codes, are blanks.
  return (u == 0 || (u >= 0x80 && u < 0xA0)) ? ' ' : u;
}

TermLayout termLayout(int termRows, int termCols, int gridRows, int gridCols, int statusShown) {
  TermLayout l{0, 0, 0, 0, -1, 0};
  if (termRows < 1 || termCols < 1 || gridRows < 1 || gridCols < 1) return l;
  int need = gridRows + (statusShown ? 1 : 0);
  if (termRows >= need && termCols >= gridCols) {
    // The grid and the status line below it, centred as one block.
    l.originRow = (termRows - need) / 2;
    l.originCol = (termCols - gridCols) / 2;
    l.shownRows = gridRows;
    l.shownCols = gridCols;
    if (statusShown) l.statusRow = l.originRow + gridRows;
    return l;
  }
  // Too small: the top-left part, and the bottom row tells what is missing.
  l.tooSmall = 1;
  l.shownRows = std::min(gridRows, termRows - 1);
  l.shownCols = std::min(gridCols, termCols);
  return l;
}

// ---------------------------------------------------------------------------
// The screen writer
//
// Built on the terminfo layer of ncursesw (setupterm, tigetstr, tparm, tputs):
// the terminal's own strings for cursor moves, colours and attributes. The
// cell diff is ours: curses' own update ends every refresh by setting the
// attributes back to normal, which alone costs 14 bytes a refresh, and a
// one-cell change then needs 34 bytes instead of 20.

namespace {

struct TermAttr {
  int fg = -3, bg = -3;   // curses colour numbers; -2 the terminal's own; -3 unknown
  int bold = -1, under = -1;
};

struct TermScreen {
  int open = 0;
  int fd = -1;
  int rows = 0, cols = 0;
  std::vector<uint32_t> sent;   // per terminal cell: what was drawn there (TERM_UNKNOWN: nothing known)
  int colours = 0;              // colours the terminal has (0: none)
  int cursor = -1;              // the visibility last set
  int curRow = -1, curCol = -1; // where the terminal's cursor is (-1: unknown)
  TermAttr attr;
  int gridRows = 0, gridCols = 0;
  TermLayout lay{0, 0, 0, 0, -1, 0};
  std::string buf;              // output gathered for one write
  int lastCellOk = 0;           // writing the bottom-right cell does not scroll
  TERMINAL* ti = nullptr;
};
TermScreen termScr;

const uint32_t TERM_UNKNOWN = 0xFFFFFFFFu;
const uint32_t TERM_BLANK = 0x7FFFFFFFu;   // a margin cell, blank in the terminal's own colours
// A cell of a scroll bar: bit 31 (never set in a grid cell given to termPut)
// with the colours of the grid cell below and, in the low byte, the part.
const uint32_t TERM_BAR = 0x80000000u;
enum TermBarPart { BAR_UP, BAR_DOWN, BAR_LEFT, BAR_RIGHT, BAR_TRACK, BAR_THUMB };
const uint32_t termBarGlyph[6] = {0x25B2, 0x25BC, 0x25C4, 0x25BA, 0x2591, 0x2588};   // ▲ ▼ ◄ ► ░ █

int termOutChar(int c) {
  termScr.buf.push_back(static_cast<char>(c));
  return c;
}

// A terminfo string by name; none when the terminal lacks it.
const char* termCap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  return (s && s != reinterpret_cast<char*>(-1)) ? s : nullptr;
}

void termEmit(const char* s) {
  if (s) tputs(s, 1, termOutChar);
}

void termFlush() {
  size_t off = 0;
  while (off < termScr.buf.size()) {
    ssize_t w = write(termScr.fd, termScr.buf.data() + off, termScr.buf.size() - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    off += static_cast<size_t>(w);
  }
  termScr.buf.clear();
}

// Screen colour index (black, navy, green, teal, maroon, purple, olive, silver,
// then the bright eight) into the terminal's colour numbers (ANSI order).
const int termAnsiColour[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
// Brightness of each screen colour, for terminals without colours.
const uint8_t termLight[16] = {0, 1, 2, 3, 1, 2, 3, 8, 6, 5, 8, 9, 6, 7, 10, 12};

// Brings the terminal to the wanted attributes with the fewest changes: one
// colour string for each colour that differs; sgr0 (and the colours again)
// only when bold or underline must go off.
void termSetAttr(TermAttr want) {
  TermAttr& cur = termScr.attr;
  bool off = (cur.bold == 1 && want.bold == 0) || (cur.under == 1 && want.under == 0) || cur.bold < 0 ||
             ((want.fg == -2 || want.bg == -2) && (cur.fg != want.fg || cur.bg != want.bg) && !termCap("op"));
  if (off) {
    termEmit(termCap("sgr0"));
    cur = TermAttr{-2, -2, 0, 0};
  }
  if ((want.fg == -2 || want.bg == -2) && (cur.fg != want.fg || cur.bg != want.bg)) {
    termEmit(termCap("op"));
    cur.fg = cur.bg = -2;
  }
  if (want.bold == 1 && cur.bold != 1) termEmit(termCap("bold"));
  if (want.under == 1 && cur.under != 1) termEmit(termCap("smul"));
  cur.bold = want.bold;
  cur.under = want.under;
  const char* setaf = termCap("setaf");
  const char* setab = termCap("setab");
  if (want.fg >= 0 && want.fg != cur.fg && setaf) termEmit(tiparm(setaf, want.fg));
  if (want.bg >= 0 && want.bg != cur.bg && setab) termEmit(tiparm(setab, want.bg));
  if (want.fg >= 0) cur.fg = want.fg;
  if (want.bg >= 0) cur.bg = want.bg;
}

TermAttr termCellAttr(uint32_t cell) {
  TermAttr a{-2, -2, 0, 0};
  if (cell == TERM_BLANK) return a;
  uint32_t style = (cell >> 24) & 0x7F;
  int fg = static_cast<int>((cell >> 16) & 15), bg = static_cast<int>((cell >> 8) & 15);
  a.bold = (style & 0x20) ? 1 : 0;
  a.under = (style & 0x40) ? 1 : 0;
  if (termScr.colours == 0) return a;   // light-on-dark cells are reversed by the caller
  a.fg = termAnsiColour[fg];
  a.bg = termAnsiColour[bg];
  if (termScr.colours < 16) {
    if (a.fg >= 8) a.bold = 1;   // bright foregrounds as bold on eight-colour terminals
    a.fg &= 7;
    a.bg &= 7;
  }
  return a;
}

void termMoveTo(int y, int x) {
  if (termScr.curRow == y && termScr.curCol == x) return;
  const char* cup = termCap("cup");
  if (cup) termEmit(tiparm(cup, y, x));
  termScr.curRow = y;
  termScr.curCol = x;
}

void termUtf8(uint32_t u) {
  if (u < 0x80) {
    termScr.buf.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    termScr.buf.push_back(static_cast<char>(0xC0 | (u >> 6)));
    termScr.buf.push_back(static_cast<char>(0x80 | (u & 63)));
  } else {
    termScr.buf.push_back(static_cast<char>(0xE0 | (u >> 12)));
    termScr.buf.push_back(static_cast<char>(0x80 | ((u >> 6) & 63)));
    termScr.buf.push_back(static_cast<char>(0x80 | (u & 63)));
  }
}

void termPut(int y, int x, uint32_t cell) {
  if (y < 0 || x < 0 || y >= termScr.rows || x >= termScr.cols) return;
  size_t at = static_cast<size_t>(y) * static_cast<size_t>(termScr.cols) + static_cast<size_t>(x);
  if (termScr.sent[at] == cell) return;
  termScr.sent[at] = cell;
  // The last cell of the screen is left alone where writing it scrolls.
  if (y == termScr.rows - 1 && x == termScr.cols - 1 && !termScr.lastCellOk) return;
  termMoveTo(y, x);
  TermAttr a = termCellAttr(cell);
  bool reverse = termScr.colours == 0 && cell != TERM_BLANK &&
                 termLight[(cell >> 8) & 15] > termLight[(cell >> 16) & 15];
  if (reverse) {
    termSetAttr(TermAttr{-2, -2, 0, 0});
    termEmit(termCap("rev"));
    termScr.attr.bold = -1;   // sgr0 is needed to end it
  } else {
    termSetAttr(a);
  }
  termUtf8(cell == TERM_BLANK ? ' ' : (cell & TERM_BAR) ? termBarGlyph[(cell & 0xFF) % 6] : termCellGlyph(cell));
  // At the right margin the cursor stays put until the next character.
  if (x + 1 >= termScr.cols) termScr.curRow = termScr.curCol = -1;
  else termScr.curCol = x + 1;
}

// A line of text (Windows-1252) across the row from col, width cells, in attr
// (background high nibble, foreground low nibble); blanks after its end.
void termPutText(int y, int x, int width, const char* text, int attr, int reverse) {
  size_t n = text ? strlen(text) : 0;
  uint32_t base = (static_cast<uint32_t>(attr >> 4) & 15) << 8 | (static_cast<uint32_t>(attr) & 15) << 16;
  for (int i = 0; i < width; ++i) {
    uint8_t c = i < static_cast<int>(n) ? static_cast<uint8_t>(text[i]) : ' ';
    if (c < 0x20 || c == 0x7F) c = ' ';
    uint32_t cell = base | c;
    if (reverse) cell = (cell & 0xFF) | ((cell >> 8) & 15) << 16 | ((cell >> 16) & 15) << 8;
    termPut(y, x + i, cell);
  }
}

// The terminal cell of the caret, from its framebuffer rectangle and the
// cell-to-pixel hook of the cell layer; 0 when it is not shown.
int termCaretCell(int* row, int* col, int* full) {
  HostRect r;
  if (!hostCaretRect(&r)) return 0;
  int x1, y1, x2, y2;
  if (!hostCellToPixel(1, 1, &x1, &y1) || !hostCellToPixel(2, 2, &x2, &y2)) return 0;
  int cw = x2 - x1, ch = y2 - y1;
  if (cw < 1 || ch < 1) return 0;
  int left = x1 - cw / 2, top = y1 - ch / 2;
  int px = (r.left + r.right) / 2 - left, py = r.bottom - 1 - top;
  if (px < 0 || py < 0) return 0;
  *col = px / cw;
  *row = py / ch;
  *full = (r.bottom - r.top) >= ch - 1;
  return 1;
}

// The scroll-bar controls over the grid, laid into a copy of its cells: an
// arrow at each end, the track, and the thumb where the bar's position puts it.
void termLayBars(std::vector<uint32_t>& over, const uint32_t* cells, int gr, int gc) {
  over.clear();
  int x1, y1, x2, y2;
  if (!cells || !hostCellToPixel(1, 1, &x1, &y1) || !hostCellToPixel(2, 2, &x2, &y2)) return;
  int cw = x2 - x1, ch = y2 - y1;
  if (cw < 1 || ch < 1) return;
  int left = x1 - cw / 2, top = y1 - ch / 2;
  for (const HostWindow& w : hostS.windows) {
    if (!w.alive || !w.visible || w.cls < 0 || hostS.classes[static_cast<size_t>(w.cls)].name != HOST_CLASS_SCROLLBAR)
      continue;
    int pos = 0, min = 0, max = 0;
    HostRect r = hostVisibleRect(w.id, nullptr);
    if (hostRectEmpty(r) || !hostScrollGet(w.id, &pos, &min, &max)) continue;
    bool vertical = (w.style & HOST_SBS_VERT) != 0;
    int c0 = (r.left - left) / cw, r0 = (r.top - top) / ch;
    int n = vertical ? (r.bottom - r.top + ch / 2) / ch : (r.right - r.left + cw / 2) / cw;
    if (r.left < left || r.top < top || n < 2) continue;
    int track = n - 2, span = max > min ? max - min : 1;
    int thumb = track > 0 ? 1 + static_cast<int>(static_cast<int64_t>(track - 1) * (std::clamp(pos, min, max) - min) / span) : -1;
    for (int i = 0; i < n; ++i) {
      int row = vertical ? r0 + i : r0, col = vertical ? c0 : c0 + i;
      if (row < 0 || col < 0 || row >= gr || col >= gc) continue;
      uint32_t part = i == 0 ? (vertical ? BAR_UP : BAR_LEFT)
                      : i == n - 1 ? (vertical ? BAR_DOWN : BAR_RIGHT)
                      : i == thumb ? BAR_THUMB : BAR_TRACK;
      size_t at = static_cast<size_t>(row) * static_cast<size_t>(gc) + static_cast<size_t>(col);
      if (over.empty()) {
        over.assign(cells, cells + static_cast<size_t>(gr) * static_cast<size_t>(gc));
        for (uint32_t& c : over) c &= ~TERM_BAR;   // bit 31 of a grid cell is the stale mark
      }
      over[at] = TERM_BAR | (cells[at] & 0x7F0F0F00u) | part;
    }
  }
}

void termClearAll() {
  termSetAttr(TermAttr{-2, -2, 0, 0});
  termEmit(termCap("clear"));
  termScr.curRow = termScr.curCol = -1;
  std::fill(termScr.sent.begin(), termScr.sent.end(), TERM_BLANK);
}

}  // namespace

int termScreenOpen(FILE* out, FILE* in, const char* termName) {
  (void)in;
  termScr = TermScreen{};
  int err = 0;
  if (setupterm(termName, fileno(out), &err) != OK) {
    fprintf(stderr, "korvelune: cannot use the terminal \"%s\" (no terminal description)\n",
            termName ? termName : (getenv("TERM") ? getenv("TERM") : ""));
    return 0;
  }
  termScr.ti = cur_term;
  if (!termCap("cup") || !termCap("clear")) {
    fprintf(stderr, "korvelune: the terminal cannot place its cursor\n");
    del_curterm(termScr.ti);
    termScr = TermScreen{};
    return 0;
  }
  termScr.fd = fileno(out);
  termScr.lastCellOk = tigetflag(const_cast<char*>("am")) <= 0 || tigetflag(const_cast<char*>("xenl")) > 0;
  int n = tigetnum(const_cast<char*>("colors"));
  termScr.colours = (termCap("setaf") && termCap("setab") && n >= 8) ? (n >= 16 ? 16 : 8) : 0;
  struct winsize ws {};
  if (ioctl(termScr.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    termScr.rows = ws.ws_row;
    termScr.cols = ws.ws_col;
  } else {
    termScr.rows = std::max(1, tigetnum(const_cast<char*>("lines")));
    termScr.cols = std::max(1, tigetnum(const_cast<char*>("cols")));
  }
  termScr.sent.assign(static_cast<size_t>(termScr.rows) * static_cast<size_t>(termScr.cols), TERM_UNKNOWN);
  termEmit(termCap("smcup"));
  termEmit(termCap("civis"));
  termScr.cursor = 0;
  termClearAll();
  termFlush();
  termScr.open = 1;
  return 1;
}

void termScreenClose() {
  if (!termScr.open) return;
  termEmit(termCap("sgr0"));
  termEmit(termCap("cnorm"));
  termEmit(termCap("rmcup"));
  termFlush();
  del_curterm(termScr.ti);
  termScr = TermScreen{};
}

void termScreenSize(int* rows, int* cols) {
  *rows = termScr.rows;
  *cols = termScr.cols;
}

void termScreenResize(int rows, int cols) {
  if (!termScr.open || rows < 1 || cols < 1) return;
  termScr.rows = rows;
  termScr.cols = cols;
  termScr.sent.assign(static_cast<size_t>(rows) * static_cast<size_t>(cols), TERM_UNKNOWN);
  termScr.attr = TermAttr{};
  termScr.curRow = termScr.curCol = -1;
}

void termScreenRender(int force) {
  if (!termScr.open) return;
  if (force || termScr.sent.empty() || termScr.sent[0] == TERM_UNKNOWN) termClearAll();
  int gr = 0, gc = 0;
  const uint32_t* cells = termGridHook ? termGridHook(&gr, &gc) : nullptr;
  if (!cells || gr < 1 || gc < 1) gr = gc = 0;
  char status[256] = {0};
  int statusAttr = 0;
  int statusShown = termStatusHook && termStatusHook(status, sizeof status, &statusAttr) ? 1 : 0;
  TermLayout l = termLayout(termScr.rows, termScr.cols, gr, gc, statusShown);
  static std::vector<uint32_t> withBars;   // the grid with the scroll bars, while any shows
  termLayBars(withBars, cells, gr, gc);
  if (!withBars.empty()) cells = withBars.data();
  termScr.lay = l;
  termScr.gridRows = gr;
  termScr.gridCols = gc;
  for (int y = 0; y < termScr.rows; ++y)
    for (int x = 0; x < termScr.cols; ++x) {
      bool inGrid = y >= l.originRow && y < l.originRow + l.shownRows && x >= l.originCol &&
                    x < l.originCol + l.shownCols;
      if (inGrid) {
        uint32_t c = cells[static_cast<size_t>(y - l.originRow) * static_cast<size_t>(gc) +
                           static_cast<size_t>(x - l.originCol)];
        // Bit 31 is the cell layer's stale mark, or in the copy with bars a bar's cell.
        termPut(y, x, withBars.empty() ? c & 0x7FFFFFFFu : c);
      } else if (y != l.statusRow && !(l.tooSmall && y == termScr.rows - 1)) {
        termPut(y, x, TERM_BLANK);   // outside the grid: the terminal's own colours
      }
    }
  if (l.statusRow >= 0) termPutText(l.statusRow, l.originCol, l.shownCols, status, statusAttr, 0);
  if (l.tooSmall) {
    char note[128];
    snprintf(note, sizeof note, "Terminal too small: the screen needs %d x %d (this one is %d x %d)", gc,
             gr + statusShown, termScr.cols, termScr.rows);
    termPutText(termScr.rows - 1, 0, termScr.cols, note, 0x70, 1);
  }
  int row = 0, col = 0, full = 0, vis = 0;
  if (termCaretCell(&row, &col, &full) && row < l.shownRows && col < l.shownCols) {
    vis = full ? 2 : 1;
    termMoveTo(l.originRow + row, l.originCol + col);
  }
  if (vis != termScr.cursor) {
    termEmit(termCap(vis == 0 ? "civis" : vis == 2 ? "cvvis" : "cnorm"));
    if (vis == 2 && !termCap("cvvis")) termEmit(termCap("cnorm"));
    termScr.cursor = vis;
  }
  termFlush();
}

// ---------------------------------------------------------------------------
// Input into host messages

namespace {

struct TermMouse {
  uint64_t lastPress = 0;
  int lastButton = -1, lastRow = -1, lastCol = -1;
};
TermMouse termMouse;
int termPasting = 0;
int termPasteCr = 0;

// Framebuffer pixel of a 1-based terminal cell, through the grid's place.
void termCellPixel(int row, int col, int* x, int* y) {
  hostCellToPixel(row - termScr.lay.originRow, col - termScr.lay.originCol, x, y);
}

HostWnd termMainTop() {
  for (auto& w : hostS.windows)
    if (w.alive && w.parent == 0) return w.id;
  return 0;
}

void termDeliverMouse(const TermEvent& ev) {
  int x = 0, y = 0;
  termCellPixel(ev.row, ev.col, &x, &y);
  if (ev.button == TERM_MOUSE_WHEEL_UP || ev.button == TERM_MOUSE_WHEEL_DOWN) {
    hostPostPointer(HOST_MSG_MOUSEWHEEL, x, y, ev.mods, ev.button == TERM_MOUSE_WHEEL_UP ? 120 : -120);
    return;
  }
  if (ev.action == TERM_MOUSE_MOVE) {
    hostPostPointer(HOST_MSG_MOUSEMOVE, x, y, ev.mods, 0);
    return;
  }
  static const uint32_t down[3] = {HOST_MSG_LBUTTONDOWN, HOST_MSG_MBUTTONDOWN, HOST_MSG_RBUTTONDOWN};
  static const uint32_t held[3] = {HOST_MK_LBUTTON, HOST_MK_MBUTTON, HOST_MK_RBUTTON};
  int b = ev.button;
  if (ev.action == TERM_MOUSE_RELEASE && b == TERM_MOUSE_NONE) {   // old reports name no button
    for (int i = 0; i < 3 && b == TERM_MOUSE_NONE; ++i)
      if (hostS.buttons & held[i]) b = i;
    if (b == TERM_MOUSE_NONE) return;
  }
  if (b < 0 || b > 2) return;
  if (ev.action == TERM_MOUSE_RELEASE) {
    hostInjectMouse(down[b] + 1, x, y, ev.mods);
    return;
  }
  // The terminal reports presses only: a second one of the same button on the
  // same cell within the double-click time is a double click.
  uint64_t now = hostTicks();
  bool dbl = termMouse.lastButton == b && termMouse.lastRow == ev.row && termMouse.lastCol == ev.col &&
             now - termMouse.lastPress <= static_cast<uint64_t>(hostMetric(HOST_METRIC_DOUBLE_CLICK_MS));
  hostInjectMouse(dbl ? down[b] + 2 : down[b], x, y, ev.mods);
  termMouse.lastPress = now;
  termMouse.lastButton = dbl ? -1 : b;
  termMouse.lastRow = ev.row;
  termMouse.lastCol = ev.col;
}

void termDeliverFocus(int in) {
  HostWnd top = termMainTop();
  if (in) {
    if (top) hostSendMessage(top, HOST_MSG_ACTIVATE, 1, 0);
    if (hostWin(hostS.focus)) hostSendMessage(hostS.focus, HOST_MSG_SETFOCUS, 0, 0);
  } else {
    if (hostWin(hostS.focus)) hostSendMessage(hostS.focus, HOST_MSG_KILLFOCUS, 0, 0);
    if (top) hostSendMessage(top, HOST_MSG_ACTIVATE, 0, 0);
  }
}

void termDeliver(const TermEvent& ev) {
  switch (ev.kind) {
    case TERM_EV_KEY:
      hostPostKey(ev.vk, ev.mods, ev.ch, 1);
      hostPostKey(ev.vk, ev.mods, 0, 0);
      break;
    case TERM_EV_CHAR:
      if (termPasting) {
        // Pasted line ends become Enter once (CR LF, CR or LF); other
        // control characters but Tab are dropped.
        uint32_t c = ev.ch;
        if (c == 10 && termPasteCr) {
          termPasteCr = 0;
          break;
        }
        termPasteCr = c == 13;
        if (c == 10) c = 13;
        if (c < 0x20 && c != 13 && c != 9) break;
        if (c == 127) break;
        hostPostChar(c, 0);
        break;
      }
      hostPostChar(ev.ch, ev.mods);
      break;
    case TERM_EV_MOUSE: termDeliverMouse(ev); break;
    case TERM_EV_FOCUS: termDeliverFocus(ev.focus); break;
    case TERM_EV_PASTE_BEGIN: termPasteCr = 0; break;
    default: break;
  }
}

}  // namespace

void termInputReset() {
  termMouse = TermMouse{};
  termPasting = 0;
  termPasteCr = 0;
}

size_t termFeed(const uint8_t* buf, size_t n, int final) {
  size_t at = 0;
  while (at < n) {
    TermEvent ev;
    size_t used = termDecode(buf + at, n - at, final, &termPasting, &ev);
    if (used == 0) break;
    termDeliver(ev);
    at += used;
  }
  return at;
}

// ---------------------------------------------------------------------------
// The backend

namespace {

struct TermState {
  int open = 0;
  int inFd = 0, outFd = 1;
  struct termios saved;
  int savedOk = 0;
  int wake[2] = {-1, -1};       // the resize handler writes here to end a poll
  int inputClosed = 0;
  std::vector<uint8_t> pending;  // bytes read but not yet decoded
  uint64_t quietAt = 0;         // the millisecond a look without waiting last found no key
  char leave[512];              // written by the restore, also from a signal handler
  size_t leaveLen = 0;
  struct sigaction oldActs[16];
};
TermState term;
volatile sig_atomic_t termResized = 0;
volatile sig_atomic_t termRestored = 0;

// Signals after which the terminal is given back before the process ends.
const int termEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
const int termEndSignalCount = static_cast<int>(sizeof termEndSignals / sizeof termEndSignals[0]);

// Private modes the decoder reads: button-event mouse tracking in SGR form,
// bracketed paste and focus reports. Curses has no calls for these, so they are
// written as the xterm family defines them; terminals without them ignore them.
const char termModesOn[] = "\033[?1002h\033[?1006h\033[?2004h\033[?1004h";
const char termModesOff[] = "\033[?1004l\033[?2004l\033[?1006l\033[?1002l";

void termAppendLeave(const char* s) {
  if (!s || s == reinterpret_cast<const char*>(-1)) return;
  size_t n = strlen(s);
  if (term.leaveLen + n >= sizeof term.leave) return;
  std::memcpy(term.leave + term.leaveLen, s, n);
  term.leaveLen += n;
}

// What gives the terminal back: only write and tcsetattr, so a signal handler may call it.
void termRestoreRaw() {
  if (termRestored) return;
  termRestored = 1;
  size_t off = 0;
  while (off < term.leaveLen) {
    ssize_t w = write(term.outFd, term.leave + off, term.leaveLen - off);
    if (w <= 0) break;
    off += static_cast<size_t>(w);
  }
  if (term.savedOk) tcsetattr(term.inFd, TCSANOW, &term.saved);
}

void termOnEndSignal(int sig) {
  termRestoreRaw();
  signal(sig, SIG_DFL);
  raise(sig);
}

void termOnResize(int) {
  termResized = 1;
  int e = errno;
  if (term.wake[1] >= 0) {
    ssize_t w = write(term.wake[1], "r", 1);
    (void)w;
  }
  errno = e;
}

void termRestoreIfOpen() {
  if (term.open) termRestoreRaw();
}

void termAtExit() {
  if (term.open) termRestoreRaw();
}

// SIGTERM and SIGHUP stay with a program that handles them itself: it ends
// in order and gives the terminal back (hostRestoreFromSignal when it must
// end at once).
int termTookSignal[16];

void termSignals(int install) {
  for (int i = 0; i < termEndSignalCount; ++i) {
    if (install) {
      struct sigaction now {};
      sigaction(termEndSignals[i], nullptr, &now);
      int own = termEndSignals[i] == SIGTERM || termEndSignals[i] == SIGHUP;
      termTookSignal[i] = !own || now.sa_handler == SIG_DFL;
      if (!termTookSignal[i]) continue;
      struct sigaction sa {};
      sa.sa_handler = termOnEndSignal;
      sigemptyset(&sa.sa_mask);
      sigaction(termEndSignals[i], &sa, &term.oldActs[i]);
    } else if (termTookSignal[i]) {
      sigaction(termEndSignals[i], &term.oldActs[i], nullptr);
    }
  }
  if (install) {
    struct sigaction sa {};
    sa.sa_handler = termOnResize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &term.oldActs[termEndSignalCount]);
  } else {
    sigaction(SIGWINCH, &term.oldActs[termEndSignalCount], nullptr);
  }
}

// The window layer hears of a new terminal size as a resize of the top-level
// window: the terminal's cells at the grid's cell size in pixels.
void termTellResize() {
  HostWnd top = termMainTop();
  HostWindow* w = hostWin(top);
  int x1, y1, x2, y2;
  if (!w || !hostCellToPixel(1, 1, &x1, &y1) || !hostCellToPixel(2, 2, &x2, &y2)) return;
  int cw = std::max(1, x2 - x1), ch = std::max(1, y2 - y1);
  int rows, cols;
  termScreenSize(&rows, &cols);
  int width = std::min(cols * cw, HOST_MAX_SIZE), height = std::min(rows * ch, HOST_MAX_SIZE);
  if (width != w->width || height != w->height) hostMoveWindow(top, w->x, w->y, width, height, 1);
}

void termHandleResize() {
  termResized = 0;
  struct winsize ws {};
  if (ioctl(term.outFd, TIOCGWINSZ, &ws) != 0 || ws.ws_row < 1 || ws.ws_col < 1) return;
  termScreenResize(ws.ws_row, ws.ws_col);
  termTellResize();
  termScreenRender(1);
}

void termDrainWake() {
  char b[64];
  while (read(term.wake[0], b, sizeof b) > 0) {
  }
}

// Reads what stdin has; 0 when nothing came.
int termRead() {
  uint8_t b[4096];
  ssize_t n = read(term.inFd, b, sizeof b);
  if (n > 0) {
    // A flood that is never decoded is cut, so the buffer stays bounded.
    if (term.pending.size() < (1u << 20)) term.pending.insert(term.pending.end(), b, b + n);
    return 1;
  }
  if (n == 0 || (errno != EAGAIN && errno != EINTR)) term.inputClosed = 1;
  return 0;
}

void termDecodePending(int final) {
  size_t used = termFeed(term.pending.data(), term.pending.size(), final);
  term.pending.erase(term.pending.begin(), term.pending.begin() + static_cast<long>(used));
}

void termRawMode() {
  if (!term.savedOk) return;
  struct termios raw = term.saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(term.inFd, TCSANOW, &raw);
}

int termOpen() {
  if (!isatty(0) || !isatty(1)) {
    fprintf(stderr, "korvelune: no display: standard input and output are not a terminal "
                    "(set KORVE_DISPLAY=headless for runs without one)\n");
    return 0;
  }
  const char* tn = getenv("TERM");
  if (!tn || !*tn || strcmp(tn, "dumb") == 0) {
    fprintf(stderr, "korvelune: the terminal type (TERM) is not set or cannot show a screen\n");
    return 0;
  }
  term = TermState{};
  termInputReset();
  term.inFd = 0;
  term.outFd = 1;
  if (tcgetattr(term.inFd, &term.saved) == 0) term.savedOk = 1;
  if (pipe(term.wake) != 0) {
    fprintf(stderr, "korvelune: cannot open the terminal display: %s\n", strerror(errno));
    return 0;
  }
  for (int fd : term.wake) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Our handlers go in first, so curses keeps its hands off these signals.
  termRestored = 1;
  termSignals(1);
  // Raw input: every key reaches the program (Ctrl+C, Ctrl+S and Ctrl+Z too),
  // Enter stays CR, nothing is echoed; output is sent as written.
  termRawMode();
  fflush(stdout);
  if (!termScreenOpen(stdout, stdin, nullptr)) {
    if (term.savedOk) tcsetattr(term.inFd, TCSANOW, &term.saved);
    termSignals(0);
    close(term.wake[0]);
    close(term.wake[1]);
    return 0;
  }
  term.leaveLen = 0;
  termAppendLeave(termModesOff);
  termAppendLeave(tigetstr(const_cast<char*>("sgr0")));
  termAppendLeave(tigetstr(const_cast<char*>("cnorm")));
  termAppendLeave(tigetstr(const_cast<char*>("rmcup")));
  termRestored = 0;
  term.open = 1;
  static bool atexitDone = false;
  if (!atexitDone) {
    atexitDone = true;
    atexit(termAtExit);
  }
  fputs(termModesOn, stdout);
  fflush(stdout);
  termScreenRender(1);
  return 1;
}

void termClose() {
  if (!term.open) return;
  fputs(termModesOff, stdout);
  fflush(stdout);
  termScreenClose();
  termRestoreRaw();
  termSignals(0);
  close(term.wake[0]);
  close(term.wake[1]);
  term.open = 0;
}

void termPumpInput(int timeoutMs);

void termPump(int timeoutMs) {
  if (hostScriptActive()) {  // the terminal's own input first, then the script
    termPumpInput(0);
    if (hostS.posted.empty()) hostScriptPump(timeoutMs);
    return;
  }
  termPumpInput(timeoutMs);
}

void termPumpInput(int timeoutMs) {
  if (termResized) {
    termHandleResize();
    return;
  }
  if (!term.pending.empty()) {
    size_t before = term.pending.size();
    termDecodePending(0);
    if (term.pending.size() != before) return;
  }
  // A loop busy with a line looks for keys after every few bytes; a look
  // without waiting in the same millisecond as one that found none finds
  // none either, instead of a system call each time (most of such a loop's
  // cost). A key waits a millisecond at most.
  const uint64_t now = timeoutMs == 0 ? hostNowMs() : 0;
  if (timeoutMs == 0 && now == term.quietAt) return;
  // A watched descriptor (a serial line) ends the wait too, and so does an
  // ending signal (its byte stays in the pipe: every later wait returns).
  struct pollfd fds[4] = {{term.wake[0], POLLIN, 0}, {term.inFd, POLLIN, 0}, {hostWatchFd, POLLIN, 0},
                          {hostWakeFd(), POLLIN, 0}};
  if (term.inputClosed) fds[1].fd = -1;
  int r = poll(fds, 4, timeoutMs);
  if (timeoutMs == 0 && !((fds[0].revents | fds[1].revents | fds[3].revents) & (POLLIN | POLLHUP | POLLERR)))
    term.quietAt = now;
  if (r <= 0) return;
  if (fds[0].revents & POLLIN) termDrainWake();
  if (termResized) termHandleResize();
  if (term.inputClosed || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) return;
  if (!termRead()) return;
  termDecodePending(0);
  // An Escape alone, or a sequence cut by the read, waits a moment for its rest.
  while (!term.pending.empty()) {
    struct pollfd in = {term.inFd, POLLIN, 0};
    if (poll(&in, 1, 25) <= 0 || !termRead()) {
      termDecodePending(1);
      break;
    }
    termDecodePending(0);
  }
}

void termPresent(const HostRect*) {
  if (term.open) termScreenRender(0);
}

// A box drawn over the screen, answered from the keyboard: Enter the chosen
// button, Escape the cancelling one, the arrows and Tab move, a button's first
// letter chooses it.
int termMessageBox(const char* text, const char* title, uint32_t type, int defAnswer) {
  struct Button { int id; const char* label; };
  static const Button sets[6][3] = {
      {{HOST_ID_OK, "OK"}, {0, nullptr}, {0, nullptr}},
      {{HOST_ID_OK, "OK"}, {HOST_ID_CANCEL, "Cancel"}, {0, nullptr}},
      {{HOST_ID_OK, "OK"}, {0, nullptr}, {0, nullptr}},
      {{HOST_ID_YES, "Yes"}, {HOST_ID_NO, "No"}, {HOST_ID_CANCEL, "Cancel"}},
      {{HOST_ID_YES, "Yes"}, {HOST_ID_NO, "No"}, {0, nullptr}},
      {{HOST_ID_RETRY, "Retry"}, {HOST_ID_CANCEL, "Cancel"}, {0, nullptr}},
  };
  if (!term.open) return defAnswer;
  unsigned kind = type & 0x0F;
  if (kind > 5) kind = 0;
  const Button* set = sets[kind];
  int count = set[2].label ? 3 : set[1].label ? 2 : 1;
  int sel = 0, escape = defAnswer;
  for (int i = 0; i < count; ++i) {
    if (set[i].id == defAnswer) sel = i;
    if (set[i].id == HOST_ID_CANCEL || (set[i].id == HOST_ID_NO && count == 2)) escape = set[i].id;
  }
  std::vector<std::string> lines(1);
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') lines.emplace_back();
    else if (*p != '\r') lines.back() += *p;
  }
  int rows, cols;
  termScreenSize(&rows, &cols);
  int width = static_cast<int>(strlen(title)) + 4;
  for (auto& l : lines) width = std::max(width, static_cast<int>(l.size()) + 4);
  width = std::min(std::max(width, count * 10 + 4), cols);
  int height = std::min(static_cast<int>(lines.size()) + 4, rows);
  int top = (rows - height) / 2, left = (cols - width) / 2;
  int answer = 0;
  while (!answer) {
    for (int y = 0; y < height; ++y) {
      std::string row;
      if (y == 0) row.append(" ").append(title);
      else if (y - 2 >= 0 && y - 2 < static_cast<int>(lines.size())) row = "  " + lines[static_cast<size_t>(y - 2)];
      termPutText(top + y, left, width, row.c_str(), y == 0 ? 0x1F : 0x70, 0);
    }
    int bx = left + (width - count * 10) / 2;
    for (int i = 0; i < count; ++i) {
      std::string label = std::string("[") + set[i].label + "]";
      termPutText(top + height - 1, bx + i * 10, 9, label.c_str(), i == sel ? 0x07 : 0x70, 0);
    }
    termFlush();
    struct pollfd in = {term.inFd, POLLIN, 0};
    if (term.inputClosed || poll(&in, 1, -1) <= 0 || !termRead()) {
      if (term.inputClosed) answer = defAnswer;
      continue;
    }
    size_t at = 0;
    while (at < term.pending.size() && !answer) {
      TermEvent ev;
      int pasting = 0;
      size_t used = termDecode(term.pending.data() + at, term.pending.size() - at, 1, &pasting, &ev);
      if (!used) break;
      at += used;
      uint32_t k = ev.kind == TERM_EV_KEY ? ev.vk : 0;
      uint32_t c = ev.kind == TERM_EV_CHAR ? ev.ch : 0;
      if (k == HOST_KEY_RETURN || c == ' ') answer = set[sel].id;
      else if (k == HOST_KEY_ESCAPE) answer = escape;
      else if (k == HOST_KEY_LEFT || (k == HOST_KEY_TAB && (ev.mods & HOST_MOD_SHIFT))) sel = (sel + count - 1) % count;
      else if (k == HOST_KEY_RIGHT || k == HOST_KEY_TAB) sel = (sel + 1) % count;
      else if (c)
        for (int i = 0; i < count; ++i)
          if (toupper(static_cast<int>(c)) == set[i].label[0]) answer = set[i].id;
    }
    term.pending.clear();
  }
  termScreenRender(1);
  return answer;
}

// A program started in the terminal gets it as it was before we took it; our
// screen, modes and raw input come back afterwards, repainted in full.
int termGiveAway() {
  if (!term.open || termRestored) return 0;
  fflush(stdout);
  termRestoreRaw();
  return 1;
}

void termTakeBack() {
  if (!term.open || !termRestored) return;
  termRawMode();
  termEmit(termCap("smcup"));
  termEmit(termCap("civis"));
  termFlush();
  fputs(termModesOn, stdout);
  fflush(stdout);
  termRestored = 0;
  termInputReset();
  termScreenRender(1);
}

}  // namespace

int hostTerminalLeave() { return hostBackend() == HOST_BACKEND_TERMINAL ? termGiveAway() : 0; }
void hostTerminalBack() {
  if (hostBackend() == HOST_BACKEND_TERMINAL) termTakeBack();
}

const HostBackendOps hostTerminalOps = {
    HOST_BACKEND_TERMINAL, termOpen, termClose, termPump, termPresent, nullptr, termMessageBox,
    nullptr, nullptr, nullptr, nullptr};

void hostRestoreFromSignal() { termRestoreIfOpen(); }
