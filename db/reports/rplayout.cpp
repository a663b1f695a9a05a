// The table layout screen of a report: the table's logical line of four
// table widths shown as two heading lines (typed over the columns), a ruler
// and a line of samples, one per column, of what the column prints. Its menu
// (table 11 of the database overlay) leads to the column, band and title
// editors (slots of rpEditors, beeping while empty) and sets the table's and
// the titles' fonts. The heading lines and the row count are stored when the
// screen is left.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "db/reports/report.h"
#include "db/reports/rpedit.h"
#include "db/reports/rphelp.h"
#include "db/reports/rpstate.h"
#include "db/reports/rptable.h"
#include "db/storage/db.h"
#include "db/storage/dbview.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_calendar.h"
#include "lang/expr/parse.h"
#include "platform/scr.h"
#include "supervisor/base/box.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"

// Runs the layout screen around one shared state, rpLay, which holds three text buffers, the
// cursor, the scroll offset and the current and marked columns. rpTableEdit drives it: set up,
// register the callbacks, loop on the command line, then finish, which frees the buffers. Typed
// keys pass through rpTableKeyFilter to rpTableKey, which moves the cursor, scrolls and decides
// how much to draw; programmed redraws take the same path with a pseudo key in keyCurrent. The
// set-up has to come first, since drawing and sampling rely on the widths and buffers it puts in
// rpLay.
RpLayout rpLay;

namespace {

// TL_REDRAW and TL_CURSOR are requests that rpTableRedraw and rpTableRefresh put in keyCurrent, so
// they must stay distinct from the key codes. TL_STEP is the sideways scroll in cells when the
// cursor moves freely.
enum : int {
  TL_SPACE = 32, TL_BKSP = 744, TL_BACKTAB = 271, TL_TAB = 745, TL_LEFT = 331, TL_RIGHT = 333,
  TL_HOME = 327, TL_END = 335, TL_UP = 328, TL_DOWN = 336, TL_CLEFT = 371, TL_CHOME = 375,
  TL_CRIGHT = 372, TL_CEND = 373, TL_REDRAW = 770, TL_CURSOR = 771,
  TL_F10 = 324, TL_ESC = 763, TL_LEAVE = 277,
  TL_STEP = 20,
  TL_ROW_LINES = 4,
  TL_EXPR_SHOWN = 150,
  TL_SAMPLE_MAX = 4 * 999,  // the widest span a column can have
};

// Gives an empty string for a message that is not found, so callers may measure or print the
// result unchecked.
const char* tlText(int number) {
  const char* t = msgGetText(number, nullptr);
  return t ? t : "";
}

RpTable* tlTable() { return rpCur && rpCur->page ? rpCur->page->table : nullptr; }

// The value type of a column's sample: 1 text, 0 number.
int tlIsText(RpColumn* c) {
  if (c->kind == 1) return 1;
  if (c->kind == 0) return c->dataType == DB_T_NAME || c->dataType == DB_T_TEXT;
  // A calculated column has no stored type, so its expression is compiled and evaluated once and
  // the type read before calcPop. An empty or uncompilable expression counts as a number.
  calcLastError = 0;
  const int len = c->text && *c->text ? parseExprCompile(c->text) : 0;
  if (len <= 0) return 0;
  CalcValue* v = calcEvalCompiled(calcCodeBuf, static_cast<size_t>(len));
  const int text = v && (v->type == CV_STRING || v->type == CV_SHORTSTR);
  calcPop();
  return text;
}

// The test number of a numeric column that fits its width, formatted into
// out; 0 when none fits.
int tlTestNumber(const RpColumn* c, int w, char* out) {
  // Starts with more nines than can fit and shortens the number from the left until the formatted
  // text is at most w long. With w 8, d 2, kind 0 and a minus sign, n grows 8, 9, 10, 11; if the
  // format prints plainly with two decimals, -9999999.99 (11 characters) is cut step by step to
  // -9999.99, which fits. The caller's out must have room for the longest attempt, not just for w.
  const unsigned format = c->format;
  const int d = static_cast<int>(format & 0xF);
  const unsigned kind = format & 0xF0;
  int n = w + (d > 0 ? 1 : 0);
  const bool point = kind == 0x40 || kind == 0x20 || d > 0;
  // Bit 0x100 gives up one digit in three beyond the first m: w 10 with d 2 makes n 11, less 9 /
  // 3, so 8.
  if (format & 0x100) {
    const int m = d ? d : 1;
    n -= (n - m) / 3;
  }
  // Here '9' means that the sample is tried as a positive number: the loop then writes a nine over
  // a nine and merely starts one digit later.
  const char sign = (c->style & 4) || (format & 0x1800) == 0x1000 ? '9' : '-';
  // A double is sure to carry only 15 decimal digits, so longer runs of nines could be rounded to
  // another number.
  if (kind != 0x00 && kind != 0x20) n = std::min(n, 15);
  if (point) ++n;
  if (sign == '-') ++n;
  n = std::clamp(n, 1, static_cast<int>(TL_SAMPLE_MAX));
  static char digits[TL_SAMPLE_MAX + 1];
  std::memset(digits, '9', static_cast<size_t>(n));
  digits[n] = 0;
  if (point) {
    // Kind 0x40 leaves d + 2 digits after the point instead of d: with n 11 and d 2 the point
    // lands at 6, giving 999999.9999.
    const int at = kind == 0x40 ? n - d - 3 : n - d - 1;
    if (at >= 0 && at < n) digits[at] = '.';
  }
  for (int start = 0; start < n; ++start) {
    digits[start] = sign;
    const double v = std::strtod(digits + start, nullptr);
    rpFormatNumber(out, v, c->style, format, 0);
    const int len = static_cast<int>(std::strlen(out));
    const bool hasE = std::strchr(out, 'e') || std::strchr(out, 'E');
    // A text with an exponent is accepted for kinds 0x00 and 0x20 alone; for the others a short
    // exponent form would pass the width test without showing how many digits fit.
    if (len <= w && (kind == 0x00 || kind == 0x20 || !hasE)) return 1;
  }
  return 0;
}

void tlPut(int row, int col, int ch, int attr) { scrPutChar(ch, attr, row, col); }

}  // namespace

// ---- Samples ----------------------------------------------------------------------------------

void rpPlaceAligned(const RpColumn* c, unsigned word, char* line, const char* text) {
  if (!c || !line || !text || !*text) return;
  const int w = c->lastCol - c->firstCol + 1;
  char buf[TL_SAMPLE_MAX + 1];
  std::snprintf(buf, sizeof buf, "%s", text);
  const char* t = buf;
  // The top two bits choose the place: 0x8000 right, 0xC000 centred, otherwise left. In columns 5
  // to 14, "abc" lands at 12 to 14 when right-aligned and at 8 to 10 when centred.
  const unsigned a = word & 0xC000;
  int offset = 0;
  if (a) {
    // The text is trimmed only when the word holds nothing but alignment bits; a full format word
    // keeps the blanks the formatter produced, and they count towards the length.
    if ((word & ~0xC000u) == 0) t = rpTrim(buf);
    const int len = static_cast<int>(std::strlen(t));
    if (a == 0x8000) offset = w - len;
    else if (a == 0xC000) offset = (w - len) >> 1;
  }
  const int len = static_cast<int>(std::strlen(t));
  for (int i = 0; i < len; ++i) {
    const int at = c->firstCol + offset + i;
    // A text longer than the column gives a negative offset when right-aligned or centred, so it
    // is clipped on both sides here. The test against lw also protects the end mark.
    if (at < c->firstCol || at > c->lastCol || at >= rpLay.lw) continue;
    line[at] = t[i];
  }
}

void rpColumnSample(RpColumn* c) {
  char* line = rpLay.lines[2];
  // A column outside the logical line is left without a sample, since the fills below write its
  // whole span unchecked.
  if (!c || !line || c->firstCol < 0 || c->lastCol < c->firstCol || c->lastCol >= rpLay.lw) return;
  const int s = c->firstCol, w = c->lastCol - c->firstCol + 1;
  auto fill = [&](char ch) { std::memset(line + s, ch, static_cast<size_t>(w)); };
  if (c->kind == 1) {
    fill(' ');
    const char* t = c->text ? c->text : "";
    const int n = std::min(static_cast<int>(std::strlen(t)), w);
    std::memcpy(line + s, t, static_cast<size_t>(n));
    return;
  }
  if (tlIsText(c)) {
    fill('X');
    return;
  }
  const unsigned kind = c->format & 0xF0;
  if (kind == 0xD0) {
    fill('+');
    return;
  }
  static char out[TL_SAMPLE_MAX + 64];
  // The underscores go in first and stay visible wherever the sample does not cover the column,
  // showing its full width.
  fill('_');
  int ok = 1;
  // Kinds 0xA0 to 0xC0 are sampled with today's date and 0xE0 and 0xF0 with the present time; the
  // remaining numeric kinds use the search for nines.
  if (kind == 0xA0 || kind == 0xB0 || kind == 0xC0) {
    char today[64];
    calcTodayText(today);
    rpFormatNumber(out, static_cast<double>(calcDateToSerial()), c->style, c->format, 0);
  } else if (kind == 0xE0 || kind == 0xF0) {
    char now[64];
    calcNowTimeText(now);
    rpFormatNumber(out, calcTimeToDayFraction(), c->style, c->format, 0);
  } else {
    ok = tlTestNumber(c, w, out);
  }
  // Stars replace the sample when no test number fits or when a date or time is wider than the
  // column.
  if (!ok || static_cast<int>(std::strlen(out)) > w) {
    fill('*');
    return;
  }
  rpPlaceAligned(c, c->format, line, out);
}

// Rebuilds the three buffers from the table, discarding what they held, so headings typed but not
// yet stored are lost. Returns 0 when a buffer is missing; without a table the lines stay blank
// and the result is 1.
int rpTableBuildLines() {
  RpTable* t = tlTable();
  for (int i = 0; i < 3; ++i) {
    char* l = rpLay.lines[i];
    if (!l) return 0;
    std::memset(l, ' ', static_cast<size_t>(rpLay.lw));
    // The end mark sits at index lw and the terminator after it, which is why each buffer has lw +
    // 2 bytes.
    l[rpLay.lw] = '|';
    l[rpLay.lw + 1] = 0;
  }
  if (!t) return 1;
  const char* heads[2] = {t->heading1, t->heading2};
  for (int i = 0; i < 2; ++i)
    if (heads[i]) {
      const int n = std::min(static_cast<int>(std::strlen(heads[i])), static_cast<int>(rpLay.lw));
      std::memcpy(rpLay.lines[i], heads[i], static_cast<size_t>(n));
    }
  for (RpColumn* c = t->columns; c; c = c->next) rpColumnSample(c);
  return 1;
}

// ---- Drawing ------------------------------------------------------------------------------------

void rpTablePlaceCursor() {
  scrCursorSet(rpLay.rowSample, rpLay.cursor + rpLay.screenLeft - rpLay.firstShown);
  rpTableStatusLine(nullptr);
  // Set a second time because drawing the status row in between may leave the cursor elsewhere.
  scrCursorSet(rpLay.rowSample, rpLay.cursor + rpLay.screenLeft - rpLay.firstShown);
}

void rpTableDrawLines() {
  const int attr = uiColour(ROLE_STANDARD), hi = uiColour(ROLE_INV_STANDARD);
  const int rows[3] = {rpLay.rowHead1, rpLay.rowHead2, rpLay.rowSample};
  for (int i = 0; i < 3; ++i) {
    const char* line = rpLay.lines[i];
    if (!line) continue;
    for (int k = 0; k < rpLay.visibleWidth; ++k) {
      const int j = rpLay.firstShown + k;
      // Index lw, the end mark, is still drawn; cells beyond it become blanks so that the buffer
      // is not read past its end.
      const int ch = j <= rpLay.lw ? static_cast<unsigned char>(line[j]) : ' ';
      const bool marked = i == 2 && rpLay.marked && j >= rpLay.marked->firstCol && j <= rpLay.marked->lastCol;
      tlPut(rows[i], rpLay.screenLeft + k, ch, marked ? hi : attr);
    }
  }
  const int shown = std::min<int>(rpLay.lw, rpLay.visibleWidth);
  for (int k = 0; k < rpLay.visibleWidth; ++k) {
    int ch = ' ';
    // A plus marks the start of each table width: with pw 80 at 0, 80, 160 and 240.
    if (k < shown) ch = (rpLay.firstShown + k) % rpLay.pw == 0 ? '+' : '-';
    tlPut(rpLay.rowRuler, rpLay.screenLeft + k, ch, attr);
  }
  rpTablePlaceCursor();
}

void rpTableDrawScreen(int reset) {
  const PopupLayout L = popupLayout();
  const int attr = uiColour(ROLE_STANDARD);
  for (int r = L.workTop; r <= L.workBottom; ++r) scrFillRow(r, attr);
  boxDraw(L.workTop, L.workLeft, L.workBottom, L.workRight, attr, 0, 1);
  scrPutString(tlText(RPM_LAYOUT_TITLE), attr, L.workTop, L.workLeft + 2);
  // Both branches end in rpTableDrawLines; the reset goes there through the cursor keys' code,
  // which also corrects the scroll offset.
  if (reset) rpTableCursorHome();
  else rpTableDrawLines();
}

// A non-null total must point to an RpBandItem, as it is cast unchecked. The message texts serve
// as format strings, so their placeholders have to match the arguments in type and order.
void rpTableStatusLine(const void* total) {
  const int row = uiDescRow();
  const int attr = uiColour(ROLE_STANDARD);
  const PopupLayout L = popupLayout();
  char line[512];
  const char* fmt = msgGetText(RPM_STATUS, nullptr);
  const int pw = rpLay.pw > 0 ? rpLay.pw : 1;
  // Shows the table width counted from 1 and the column within it: cursor 165 with pw 80 and left
  // margin 1 gives 3 and 6.
  int n = std::snprintf(line, sizeof line, fmt ? fmt : "%s %d %d", rpEdit.name, rpLay.cursor / pw + 1,
                        rpLay.cursor % pw + rpLay.leftMargin);
  // What the row describes: the total given, else the band line being
  // edited, else the current column.
  int font = -1;
  char kind[64] = "", name[TL_EXPR_SHOWN + 1] = "";
  const char* colon = "";
  if (const auto* it = static_cast<const RpBandItem*>(total)) {
    font = it->font;
    std::snprintf(kind, sizeof kind, "%s", rpKeyword(it->summary));
  } else if (const auto* b = static_cast<const RpBand*>(rpLay.band)) {
    font = b->font;
    std::snprintf(kind, sizeof kind, "%s", tlText(RPM_BAND_GROUP_WORD));
  } else if (const RpColumn* c = rpLay.current) {
    const int kindMsg = c->kind == 0 ? RPM_KIND_FIELD : c->kind == 1 ? RPM_KIND_TEXT : RPM_KIND_CALC;
    font = c->font;
    std::snprintf(kind, sizeof kind, "%s", tlText(kindMsg));
    if (c->kind == 0) std::snprintf(name, sizeof name, "%s", c->name);
    else if (c->kind == 2) std::snprintf(name, sizeof name, "%s", c->text ? c->text : "");
    colon = c->kind == 1 ? "" : ":";
  }
  // snprintf returns the length it wanted, so n can exceed the buffer; the item is appended only
  // when line + n still lies inside it.
  if (font >= 0 && n >= 0 && n < static_cast<int>(sizeof line)) {
    const char* f73 = msgGetText(RPM_ITEM_STATUS, nullptr);
    char item[300];
    std::snprintf(item, sizeof item, f73 ? f73 : "%d %s%s %s", font, kind, colon, name);
    std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "  %s", item);
  }
  scrFillRow(row, attr);
  scrPutString(line, attr, row, L.workLeft);
  const char* hint = tlText(RPM_DESIGNER);
  const int col = L.workRight - static_cast<int>(std::strlen(hint));
  if (col > 0) scrPutString(hint, attr, row, col);
}

namespace {
int tlStatus() {
  rpTableStatusLine(nullptr);
  return 0;
}
int tlRepaint() {
  rpTableDrawScreen(0);
  return 0;
}
}  // namespace

// ---- Keys -------------------------------------------------------------------------------------------

void rpTableCursorHome() {
  RpTable* t = tlTable();
  if (rpLay.columnMode && t && t->columns) {
    rpLay.current = rpLay.marked = t->columns;
    rpLay.cursor = t->columns->firstCol;
  } else {
    rpLay.cursor = 0;
  }
  // May lie too far right for the last screenful; the redraw pass through rpTableKey clamps it.
  rpLay.firstShown = rpLay.cursor;
  rpTableRedraw();
}

// Acts on keyCurrent and returns 1 for a key it handles, 0 for others, which change nothing. In
// column mode, which also needs at least one column, keys move from column to column and the
// cursor follows; otherwise the cursor moves freely and the current column follows it.
int rpTableKey() {
  RpLayout& s = rpLay;
  RpTable* t = tlTable();
  RpColumn* first = t ? t->columns : nullptr;
  RpColumn* last = first;
  while (last && last->next) last = last->next;
  const int key = keyCurrent;
  const int pw = s.pw > 0 ? s.pw : 1;
  const int shownBefore = s.firstShown;
  bool redraw = key == TL_REDRAW;
  const bool colMode = s.columnMode && first;
  // With wrap the step past the last column goes to the first; without it the selection stays put.
  // With no current column either form picks an end of the list.
  auto nextCol = [&](bool wrap) {
    if (s.current && s.current->next) s.current = s.current->next;
    else if (wrap || !s.current) s.current = first;
  };
  auto prevCol = [&](bool wrap) {
    if (s.current && s.current->prev) s.current = s.current->prev;
    else if (wrap || !s.current) s.current = last;
  };
  switch (key) {
    case TL_SPACE:
    case TL_BKSP:
      if (!colMode) return 0;
      if (key == TL_SPACE) nextCol(false);
      else prevCol(false);
      break;
    case TL_BACKTAB:
      if (colMode) prevCol(false);
      else s.cursor = static_cast<int16_t>(s.cursor - 8);
      break;
    case TL_TAB:
      if (colMode) nextCol(false);
      else s.cursor = static_cast<int16_t>(s.cursor + 8);
      break;
    case TL_LEFT:
      if (colMode) prevCol(true);
      else --s.cursor;
      break;
    case TL_RIGHT:
      if (colMode) nextCol(true);
      else ++s.cursor;
      break;
    case TL_HOME: {
      // Home and End work within the table width holding the cursor: at 165 with pw 80 the bounds
      // are 160 and 239. In column mode the selection stops at the outermost column reached within
      // them.
      const int start = s.cursor / pw * pw;
      if (colMode) {
        while (s.current && s.current->prev && s.current->prev->firstCol >= start) s.current = s.current->prev;
      } else {
        s.cursor = static_cast<int16_t>(start);
      }
      break;
    }
    case TL_END: {
      const int end = (s.cursor / pw + 1) * pw - 1;
      if (colMode) {
        while (s.current && s.current->next && s.current->next->lastCol <= end) s.current = s.current->next;
      } else {
        s.cursor = static_cast<int16_t>(end);
      }
      break;
    }
    case TL_UP:
      if (!colMode && s.cursor / pw > 0) {
        // Offset and cursor move by the same width, so the cursor keeps its screen cell unless the
        // clamp below shifts the view.
        s.firstShown = static_cast<int16_t>(s.firstShown - pw);
        s.cursor = static_cast<int16_t>(s.cursor - pw);
        redraw = true;
      }
      break;
    case TL_DOWN:
      if (!colMode && s.cursor / pw < TL_ROW_LINES - 1) {
        s.firstShown = static_cast<int16_t>(s.firstShown + pw);
        s.cursor = static_cast<int16_t>(s.cursor + pw);
        redraw = true;
      }
      break;
    case TL_CLEFT:
    case TL_CHOME:
      if (colMode) s.current = first;
      else s.cursor = 0;
      break;
    case TL_CRIGHT:
    case TL_CEND:
      if (colMode) s.current = last;
      else s.cursor = static_cast<int16_t>(s.lastPos);
      break;
    case TL_REDRAW:
    case TL_CURSOR: break;
    default: return 0;
  }
  // The moves above may leave the cursor negative or past the end; it is brought back into range
  // before scrolling and column lookup use it.
  s.cursor = static_cast<int16_t>(std::clamp<int>(s.cursor, 0, std::max(0, s.lastPos)));
  if (colMode && s.current) {
    s.cursor = s.current->firstCol;
    // The right edge is brought into view first and the left edge second, so a column wider than
    // the view shows its start. With 70 cells shown from 0, a column at 65 to 74 moves the offset
    // to 5.
    if (s.current->lastCol > s.firstShown + s.visibleWidth - 1)
      s.firstShown = static_cast<int16_t>(s.current->lastCol - s.visibleWidth + 1);
    if (s.cursor < s.firstShown) s.firstShown = s.cursor;
  } else {
    while (s.cursor >= s.firstShown + s.visibleWidth) s.firstShown = static_cast<int16_t>(s.firstShown + TL_STEP);
    while (s.cursor < s.firstShown) s.firstShown = static_cast<int16_t>(s.firstShown - TL_STEP);
  }
  const int maxFirst = std::max(0, s.lw - s.visibleWidth);
  // Keeps the view within the line, and the cursor stays visible because it cannot pass lw - 1.
  s.firstShown = static_cast<int16_t>(std::clamp<int>(s.firstShown, 0, maxFirst));
  if (colMode) {
    // The highlight belongs to the sample line, so a change of column needs a redraw even without
    // scrolling.
    if (s.marked != s.current) redraw = true;
    s.marked = s.current;
  } else {
    // Between columns there is no current column, and the status row then leaves out the item.
    s.current = nullptr;
    for (RpColumn* c = first; c; c = c->next)
      if (s.cursor >= c->firstCol && s.cursor <= c->lastCol) s.current = c;
  }
  // The lines are redrawn only after a scroll, a new mark or an explicit request; otherwise
  // placing the cursor and renewing the status row is enough.
  if (key == TL_CURSOR && s.firstShown == shownBefore && !redraw) rpTablePlaceCursor();
  else if (s.firstShown != shownBefore || redraw) rpTableDrawLines();
  else rpTablePlaceCursor();
  return 1;
}

// Lends keyCurrent the pseudo key and puts the former key back, so code that reads it later still
// sees what was typed.
void rpTableRedraw() {
  const int k = keyCurrent;
  keyCurrent = TL_REDRAW;
  rpTableKey();
  keyCurrent = k;
}

void rpTableRefresh() {
  const int k = keyCurrent;
  keyCurrent = TL_CURSOR;
  rpTableKey();
  keyCurrent = k;
}

// Leaving keys return 0 untouched. Other keys go to rpTableKey, whose result is ignored, except
// Space and Backspace in column mode, which do not step here. The 5 or 6 returned depends only on
// the key's high byte.
int rpTableKeyFilter(int key) {
  if (key == TL_F10 || key == TL_ESC || key == TL_LEAVE) return 0;
  if (!(rpLay.columnMode && (key == TL_SPACE || key == TL_BKSP))) {
    keyCurrent = key;
    rpTableKey();
  }
  return (key & 0xFF00) == 0xF200 ? 5 : 6;
}

// ---- Commands -----------------------------------------------------------------------------------------

void rpTableFontCommand() {
  RpTable* t = tlTable();
  if (!t) return;
  // Takes one byte of the command as the choice and moves past it; with no command text the
  // table's own font is meant.
  const int sub = cmdCursor ? *cmdCursor++ : 0;
  uint8_t* slot = nullptr;
  switch (sub) {
    case 0: slot = &t->font; break;
    case 1:
    case 2:
      // The titles record is created on first need, because the slot to change lies inside it.
      if (!t->titles && !rpAllocT(&t->titles)) return;
      slot = sub == 1 ? &t->titles->headFont : &t->titles->footFont;
      break;
    case 3: {
      RpFontEntry e{};
      rpFontPickLast(&e);
      return;
    }
    default: return;
  }
  RpFontEntry chosen{};
  const int n = rpFontPick(&chosen, *slot);
  // A negative pick leaves the slot and the font counts as they were; otherwise the slot's hold
  // moves from the old font to the new one.
  if (n < 0) return;
  rpFontRelease(*slot);
  rpFontRetain(n);
  *slot = static_cast<uint8_t>(n);
}

void rpTableCommand(int code) {
  RpTable* t = tlTable();
  switch (code) {
    case 0:
      if (rpEditors.columnEdit) rpEditors.columnEdit();
      else noiseError();
      break;
    case 1:
    case 2:
      if (!t || !t->columns) msgError(RPM_NO_COLUMNS_YET);
      else if (rpEditors.bandEdit) rpEditors.bandEdit(code == 2);
      else noiseError();
      // Band work ends column mode in every case, even when only an error was given.
      rpLay.columnMode = 0;
      break;
    case 3:
      if (rpEditors.titlesSheet) rpEditors.titlesSheet();
      else noiseError();
      break;
    case 4: rpTableFontCommand(); break;
    default: msgError(RPM_BAD_CHOICE); break;
  }
  scrFillRow(uiMenuRow(), uiColour(ROLE_STANDARD));
  if (code == 3) superRepaint = 1;
  else scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
  // Draws the buffers as they stand; samples changed by an editor appear only if the buffers were
  // rebuilt with rpTableBuildLines.
  rpTableRedraw();
}

// ---- The screen ----------------------------------------------------------------------------------------

int rpTableSetUp(RpTable* t) {
  const RpPageSetup* p = rpCur ? rpCur->page : nullptr;
  const PopupLayout L = popupLayout();
  // Clears the buffer pointers without freeing them, so rpTableFinish must have run since the
  // previous set-up.
  rpLay = RpLayout{};
  if (!p || !t) return 0;
  // At least 1, because the cursor arithmetic divides by it. A table from 1 to 80 gives pw 80, lw
  // 320 and lastPos 319.
  rpLay.pw = static_cast<int16_t>(std::max(1, p->tableRight - p->tableLeft + 1));
  rpLay.lw = static_cast<int16_t>(TL_ROW_LINES * rpLay.pw);
  rpLay.leftMargin = p->tableLeft;
  rpLay.lastPos = rpLay.lw - 1;
  // Leaves one blank cell inside the frame on each side: a work area from 0 to 79 shows 76 cells,
  // at 2 to 77.
  rpLay.visibleWidth = static_cast<int16_t>(std::max(1, L.workRight - L.workLeft - 3));
  rpLay.screenLeft = static_cast<int16_t>(L.workLeft + 2);
  rpLay.rowHead1 = L.workTop + 3;
  rpLay.rowHead2 = L.workTop + 4;
  rpLay.rowRuler = L.workTop + 5;
  rpLay.rowSample = L.workTop + 6;
  rpLay.rowBands = L.workTop + 7;
  for (char*& l : rpLay.lines)
    if (!rpAlloc(reinterpret_cast<void**>(&l), rpLay.lw + 2)) return 0;
  rpLay.current = t->columns;
  return rpTableBuildLines();
}

// Also called after a failed set-up, so buffers may be null; whatever happens with the headings,
// the buffers are freed at the end.
void rpTableFinish(RpTable* t) {
  bool ok = t != nullptr;
  for (int i = 0; ok && i < 2; ++i) {
    char** heading = i == 0 ? &t->heading1 : &t->heading2;
    memFree(heading);
    char* line = rpLay.lines[i];
    if (!line) continue;
    // Counts the end mark in, so the trimming loop removes it with the trailing blanks and n never
    // exceeds lw.
    int n = rpLay.lw + 1;
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '|' || line[n - 1] == 0)) --n;
    if (!rpAlloc(reinterpret_cast<void**>(heading), rpLay.lw + 1)) {
      ok = false;
      break;
    }
    std::memcpy(*heading, line, static_cast<size_t>(n));
  }
  if (ok) {
    RpColumn* last = t->columns;
    while (last && last->next) last = last->next;
    // Relies on the last column in the list reaching furthest right: lastCol 130 with pw 80 gives
    // 2 lines, and no columns give 0.
    t->rowLines = static_cast<int16_t>(last && rpLay.pw ? last->lastCol / rpLay.pw + 1 : 0);
  }
  for (char*& l : rpLay.lines) memFree(&l);
}

int rpTableEdit() {
  RpTable* t = tlTable();
  if (!t) {
    msgError(RPM_NO_TABLE_DEF);
    return 1;
  }
  // Commands run from the screen may select another view, so the caller's is put back on leaving.
  DbView* view = dbCurView;
  if (rpTableSetUp(t)) {
    RpScreenSave save{};
    rpScreenPush(&save, RP_TABLE_TABLE, rpTableKeyFilter, rpTableCommand, tlStatus, tlRepaint);
    while (!superQuit && rpCmdLine()) {
    }
    rpScreenPop(&save);
  }
  rpTableFinish(t);
  dbCurView = view;
  return 1;
}
