// The column definition screen: a scale line opened at the cursor's row, on
// which the user marks where columns start and end, or types the positions
// in inches; and the same scale showing evenly spread columns for a yes or
// no. The scale holds one cell per screen column from the page's left edge:
// dots, the inch digits, the half-inch ticks, and '<', '-', '>' for columns.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/msg.h"
#include "lang/number.h"
#include "platform/scr.h"
#include "supervisor/ask.h"
#include "supervisor/key.h"
#include "supervisor/msgshow.h"
#include "supervisor/popup.h"
#include "wp/core/ctx.h"
#include "wp/core/cursor.h"
#include "wp/core/tblcmd.h"

namespace {

enum {
  CS_LEFT = 331, CS_RIGHT = 333, CS_BACKTAB = 271, CS_TAB = 745, CS_HOME = 327, CS_CTRL_LEFT = 371,
  CS_END = 335, CS_CTRL_RIGHT = 372, CS_ENTER = 749, CS_ESC = 763, CS_F2 = 316, CS_F10 = 324,
  CS_BACKSPACE = 744,
  CS_TICK = 26,  // the half-inch tick of the screen's symbol set (the ruler's too)
  CS_FIELD = 6,
};

struct ColScreen {
  int open = 0;
  int row = 0;         // screen row of the scale
  int cursor = 0;      // page column under the scale cursor
  int phase = 1;       // 1 the next mark is a start, 0 an end
  int lastMark = -1;   // page column of the last mark, -1 none
  int pendingStart = 0;
  int pendingCol = 0;
  std::string typed;   // the typed position
  std::string prompt;  // the prompt row's text
};
ColScreen cs;

WpWinRec& csWin() { return wpCtx.cx_winCopy; }
int csPitch() { return wpCtx.cx_cur.cu_fmtPitch ? wpCtx.cx_cur.cu_fmtPitch : 10; }
int csCol(int twips) { return wpTwipsToCol(twips); }
int csTwips(int col) { return wpUnitsToTwips(col, csPitch()); }

// The scale character of a cell with no column on it.
char csBase(int x) {
  const int p = wpTblGeom.perInch > 0 ? wpTblGeom.perInch : 10;
  if (x % p == 0) return static_cast<char>('0' + (x / p) % 10);
  if (wpTblGeom.half > 0 && x % p == wpTblGeom.half) return static_cast<char>(scrGraphChars ? scrGraphChars[CS_TICK] : '|');
  return '.';
}

std::string csScale(int pendingFrom) {
  const int limit = wpTblGeom.limit > 1 ? wpTblGeom.limit : 1;
  std::string s(static_cast<size_t>(limit - 1), '.');
  for (int x = 0; x < limit - 1; ++x) s[static_cast<size_t>(x)] = csBase(x);
  auto put = [&s](int x, char c) {
    if (x >= 0 && x < static_cast<int>(s.size())) s[static_cast<size_t>(x)] = c;
  };
  for (int i = 0; i < wpColCount; ++i) {
    const int a = csCol(wpColList[i].cd_start), b = csCol(wpColList[i].cd_end);
    for (int x = a + 1; x < b && x < static_cast<int>(s.size()); ++x)
      if (x >= 0 && s[static_cast<size_t>(x)] == '.') put(x, '-');
    put(a, '<');
    put(b, '>');
  }
  if (pendingFrom >= 0) put(pendingFrom, '<');
  return s;
}

void csDraw() {
  WpWinRec& w = csWin();
  const int left = wpCtx.cx_cur.cu_leftCol;
  const int width = w.wr_right - w.wr_left + 1;
  // The cursor stays inside the window: the scale scrolls by a quarter.
  const int step = width / 4 > 0 ? width / 4 : 1;
  int16_t& lc = wpCtx.cx_cur.cu_leftCol;
  const int floor = wpCtx.cx_rulerInText ? -3 : 0;
  while (cs.cursor < lc) lc = static_cast<int16_t>(lc - step < floor ? floor : lc - step);
  while (cs.cursor > lc + width - 1) lc = static_cast<int16_t>(lc + step);
  if (lc != left) wpCoreUp.redisplay(0, 0);
  const std::string s = csScale(cs.phase ? -1 : cs.pendingCol);
  std::string shown(static_cast<size_t>(width), ' ');
  for (int i = 0; i < width; ++i) {
    const int x = lc + i;
    if (x < 0) shown[static_cast<size_t>(i)] = '.';
    else if (x < static_cast<int>(s.size())) shown[static_cast<size_t>(i)] = s[static_cast<size_t>(x)];
  }
  scrPutString(shown.c_str(), scrColorRoles[ROLE_STANDARD], cs.row, w.wr_left);
  scrCursorSet(cs.row, w.wr_left + cs.cursor - lc);
}

void csPrompt(int number, int value) {
  const char* f = msgGetText(number, nullptr);
  char text[160];
  std::snprintf(text, sizeof text, f && *f ? f : "%d", value);
  cs.prompt = text;
  std::string shown = cs.prompt + " " + cs.typed;
  msgPromptLine(shown.c_str());
}

void csOpen() {
  WpWinRec& w = csWin();
  wpTblGeomLoad();
  cs = ColScreen{};
  cs.open = 1;
  cs.row = wpCtx.cx_cur.cu_row;
  if (cs.row < w.wr_top || cs.row > w.wr_bottom) cs.row = w.wr_top;
  cs.cursor = wpCtx.cx_cur.cu_col > 0 ? wpCtx.cx_cur.cu_col : 0;
  if (cs.cursor > wpTblGeom.limit - 2) cs.cursor = wpTblGeom.limit - 2;
  scrCursorPush(scrCurShape);
  CellRect area{static_cast<int16_t>(cs.row), w.wr_left, w.wr_bottom, w.wr_right};
  if (cs.row < w.wr_bottom) scrScrollDown(1, &area, w.wr_attrText);
  csDraw();
}

// One cursor step; 0 (a beep) at the page's left edge or the limit.
int csMove(int to) {
  const int last = wpTblGeom.limit - 2;
  if (to < 0) to = 0;
  if (to > last) to = last;
  if (to == cs.cursor) return 0;
  cs.cursor = to;
  return 1;
}

int csMoveKey(int key) {
  switch (key) {
    case CS_LEFT: return csMove(cs.cursor - 1) ? 1 : (noiseError(), 1);
    case CS_RIGHT: return csMove(cs.cursor + 1) ? 1 : (noiseError(), 1);
    case CS_BACKTAB: return csMove(cs.cursor - 5) ? 1 : (noiseError(), 1);
    case CS_TAB: return csMove(cs.cursor + 5) ? 1 : (noiseError(), 1);
    case CS_HOME: case CS_CTRL_LEFT: csMove(0); return 1;
    case CS_END: case CS_CTRL_RIGHT: csMove(wpTblGeom.limit - 2); return 1;
    default: return 0;
  }
}

// Stores a mark at twips (page column col): the pending start, or the end
// that completes a column.
void csMark(int twips, int col) {
  if (cs.phase) {
    cs.pendingStart = twips;
    cs.pendingCol = col;
    wpTblEchoAdd(twips / 1440.0, "%.2f-");
  } else {
    wpColList[wpColCount++] =
        WpColDef{static_cast<uint16_t>(cs.pendingStart), static_cast<uint16_t>(twips), 1};
    wpTblEchoAdd(twips / 1440.0, "%.2f ");
  }
  cs.lastMark = col;
  cs.phase ^= 1;
}

// A position the scale may take as the next mark: after the last mark and
// before the limit (a start before the limit minus one).
int csMarkable(int col) {
  if (col <= cs.lastMark) return 0;
  if (cs.phase && col >= wpTblGeom.limit - 2) return 0;
  return col < wpTblGeom.limit - 1 && wpColCount < WP_COL_MAX;
}

// The typed field's text as a position: 1 marked, 0 refused (message 2063).
int csTypedMark() {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s", cs.typed.c_str());
  cs.typed.clear();
  const double inches = mathParseNumber(buf);
  const int twips = static_cast<int>(inches * 1440.0 + 0.5);
  const int col = csCol(twips);
  if (!(inches >= 0.0 && inches <= 30.0) || !csMarkable(col)) {
    msgError(WP_MSG_TBL_POSITION);
    return 0;
  }
  cs.cursor = col;
  csMark(twips, col);
  return 1;
}

// F2 with a column half made: the start is taken back.
void csTakeBack() {
  cs.cursor = cs.pendingCol;
  cs.phase = 1;
  cs.lastMark = wpColCount ? csCol(wpColList[wpColCount - 1].cd_end) : -1;
  const size_t dash = wpTblEcho.rfind(' ');
  const size_t quote = wpTblEcho.rfind('"');
  const size_t cut = dash == std::string::npos ? quote : (quote == std::string::npos ? dash : std::max(dash, quote));
  if (cut != std::string::npos) wpTblEcho.erase(cut + 1);
}

int csIsFieldChar(int key) {
  const char sep = mathDecimalSep ? mathDecimalSep : '.';
  return (key >= '0' && key <= '9') || key == sep;
}

}  // namespace

std::string wpColScaleText() { return csScale(-1); }

void wpColScreenClose() {
  if (!cs.open) return;
  cs.open = 0;
  scrCursorPop();
  msgPromptLine("");
}

int wpColScreenDefine(int kind) {
  (void)kind;
  wpColCount = 0;
  csOpen();
  for (;;) {
    csPrompt(cs.phase ? WP_MSG_TBL_PROMPT_START : WP_MSG_TBL_PROMPT_END, wpColCount + 1);
    msgInfoBelow(WP_MSG_TBL_HELP);
    csDraw();
    const int key = keyGet();
    if (csIsFieldChar(key)) {
      if (static_cast<int>(cs.typed.size()) < CS_FIELD) cs.typed += static_cast<char>(key);
      else noiseError();
      continue;
    }
    if (key == CS_BACKSPACE) {
      if (cs.typed.empty()) noiseError();
      else cs.typed.pop_back();
      continue;
    }
    if ((key == CS_ENTER || key == CS_F10) && !cs.typed.empty()) {
      csTypedMark();
      continue;
    }
    cs.typed.clear();
    if (csMoveKey(key)) continue;
    switch (key) {
      case CS_ENTER:
        if (!csMarkable(cs.cursor)) noiseError();
        else csMark(csTwips(cs.cursor), cs.cursor);
        break;
      case CS_F10:
        if (cs.phase) return wpColCount > 0;
        if (!csMarkable(cs.cursor)) {
          noiseError();
          break;
        }
        csMark(csTwips(cs.cursor), cs.cursor);
        return 1;
      case CS_F2:
        if (cs.phase) noiseError();
        else csTakeBack();
        break;
      case CS_ESC:
        if (!wpColCount && cs.phase) return 0;
        if (askMsg(WP_MSG_TBL_RANGE_CANCEL_Q) != 2) {
          wpColCount = 0;
          return 0;
        }
        break;
      default:
        noiseError();
        break;
    }
  }
}

int wpColConfirm() {
  csOpen();
  const char* letters = msgGetText(WP_MSG_REPLY_LETTERS, nullptr);
  for (;;) {
    csPrompt(WP_MSG_TBL_EVEN_CONFIRM, wpColCount);
    csDraw();
    const int key = keyGet();
    if (csMoveKey(key)) continue;
    if (key == CS_F10) return 1;
    if (key == CS_ESC) return 0;
    const int lower = key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key;
    int at = -1;
    for (int i = 0; letters && letters[i]; ++i) {
      const int l = letters[i] >= 'A' && letters[i] <= 'Z' ? letters[i] - 'A' + 'a' : letters[i];
      if (key > 0 && key < 256 && l == lower) {
        at = i;
        break;
      }
    }
    if (at == 0) return 1;
    if (at > 0) return 0;
    noiseError();
  }
}
