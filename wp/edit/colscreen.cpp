// The column definition screen: a scale line opened at the cursor's row, on
// which the user marks where columns start and end, or types the positions
// in inches; and the same scale showing evenly spread columns for a yes or
// no. The scale holds one cell per screen column from the page's left edge:
// dots, the inch digits, the half-inch ticks, and '<', '-', '>' for columns.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "core/msg.h"
#include "lang/values/number.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/edit/tblcmd.h"

namespace {

enum {
  CS_LEFT = 331, CS_RIGHT = 333, CS_BACKTAB = 271, CS_TAB = 745, CS_HOME = 327, CS_CTRL_LEFT = 371,
  CS_END = 335, CS_CTRL_RIGHT = 372, CS_ENTER = 749, CS_ESC = 763, CS_F2 = 316, CS_F3 = 317, CS_F4 = 318,
  CS_F5 = 319, CS_F6 = 320, CS_F7 = 321, CS_F10 = 324,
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

// ---- adjusting the columns of a table ----------------------------------------------------

// The list entry whose column holds page column x; -1 none.
int csColumnAt(int x) {
  for (int i = 0; i < wpColCount; ++i)
    if (csCol(wpColList[i].cd_start) <= x && x <= csCol(wpColList[i].cd_end)) return i;
  return -1;
}

// Where an edge of entry j may go: after the column before it and before
// the column after it (its own other edge in between).
int csEdgeOk(int j, int end, int col) {
  if (col < 0 || col > wpTblGeom.limit - 2) return 0;
  const WpColDef& c = wpColList[j];
  if (end) {
    if (col <= csCol(c.cd_start)) return 0;
    return j + 1 >= wpColCount || col < csCol(wpColList[j + 1].cd_start);
  }
  if (col >= csCol(c.cd_end)) return 0;
  return j == 0 || col > csCol(wpColList[j - 1].cd_end);
}

// F5 and F6: the column under the cursor (or the first right of it) and
// every column after it one screen column left (-1) or right (+1).
int csShift(int d) {
  int j = csColumnAt(cs.cursor);
  if (j < 0)
    for (j = 0; j < wpColCount && csCol(wpColList[j].cd_start) < cs.cursor; ++j) {
    }
  if (j >= wpColCount) return 0;
  if (d < 0 && (csCol(wpColList[j].cd_start) - 1 < 0 ||
                (j > 0 && csCol(wpColList[j].cd_start) - 1 <= csCol(wpColList[j - 1].cd_end))))
    return 0;
  if (d > 0 && csCol(wpColList[wpColCount - 1].cd_end) + 1 > wpTblGeom.limit - 2) return 0;
  for (int i = j; i < wpColCount; ++i) {
    WpColDef& c = wpColList[i];
    c.cd_start = static_cast<uint16_t>(csTwips(csCol(c.cd_start) + d));
    c.cd_end = static_cast<uint16_t>(csTwips(csCol(c.cd_end) + d));
    if (c.cd_state == 0) c.cd_state = 1;
  }
  return 1;
}

// A new column (state 2) starting at page column x, ending at the limit
// until its end is set: its index, or -1 after message 2176 or 2063.
int csInsertAt(int x, int twips) {
  if (csColumnAt(x) >= 0 || wpColCount >= WP_COL_MAX) {
    msgError(WP_MSG_TBL_INSIDE);
    return -1;
  }
  int j = 0;
  while (j < wpColCount && csCol(wpColList[j].cd_start) < x) ++j;
  if ((j < wpColCount && csCol(wpColList[j].cd_start) <= x + 1) || x >= wpTblGeom.limit - 2) {
    msgError(WP_MSG_TBL_POSITION);
    return -1;
  }
  for (int i = wpColCount; i > j; --i) wpColList[i] = wpColList[i - 1];
  const int end = j < wpColCount ? csCol(wpColList[j].cd_start) - 1 : wpTblGeom.limit - 2;
  wpColList[j] = WpColDef{static_cast<uint16_t>(twips), static_cast<uint16_t>(csTwips(end)), 2};
  ++wpColCount;
  return j;
}

// A position typed on the prompt row: inches as twips; -1 Escape, -2 nothing typed.
int csAskInches(int prompt, int value) {
  std::string typed;
  for (;;) {
    csPrompt(prompt, value);
    msgPromptLine((cs.prompt + " " + typed).c_str());
    const int key = keyGet();
    if (csIsFieldChar(key)) {
      if (static_cast<int>(typed.size()) < CS_FIELD) typed += static_cast<char>(key);
      else noiseError();
    } else if (key == CS_BACKSPACE) {
      if (typed.empty()) noiseError();
      else typed.pop_back();
    } else if (key == CS_ESC) {
      return -1;
    } else if (key == CS_ENTER || key == CS_F10) {
      if (typed.empty()) return -2;
      char buf[16];
      std::snprintf(buf, sizeof buf, "%s", typed.c_str());
      const double inches = mathParseNumber(buf);
      if (inches >= 0.0 && inches <= 30.0) return static_cast<int>(inches * 1440.0 + 0.5);
      msgError(WP_MSG_TBL_POSITION);
      typed.clear();
    } else {
      noiseError();
    }
  }
}

// Moves edge `end` of entry j with the cursor until Enter (kept) or Escape
// (put back; a new column then goes again). 1 when kept.
int csMoveEdge(int j, int end) {
  const WpColDef saved = wpColList[j];
  cs.cursor = csCol(end ? wpColList[j].cd_end : wpColList[j].cd_start);
  msgInfo(WP_MSG_TBL_MOVE_EDGE);
  for (;;) {
    csDraw();
    const int key = keyGet();
    int to = cs.cursor;
    if (key == CS_LEFT) to = cs.cursor - 1;
    else if (key == CS_RIGHT) to = cs.cursor + 1;
    else if (key == CS_BACKTAB) to = cs.cursor - 5;
    else if (key == CS_TAB) to = cs.cursor + 5;
    if (to != cs.cursor) {
      if (!csEdgeOk(j, end, to)) {
        noiseError();
        continue;
      }
      cs.cursor = to;
      if (end) wpColList[j].cd_end = static_cast<uint16_t>(csTwips(to));
      else wpColList[j].cd_start = static_cast<uint16_t>(csTwips(to));
      continue;
    }
    if (key == CS_ENTER || key == CS_F10) {
      if (wpColList[j].cd_state == 0) wpColList[j].cd_state = 1;
      return 1;
    }
    if (key == CS_ESC) {
      if (saved.cd_state == 2 && end && saved.cd_end == wpColList[j].cd_end) {
        for (int i = j; i + 1 < wpColCount; ++i) wpColList[i] = wpColList[i + 1];
        --wpColCount;
        return 0;
      }
      wpColList[j] = saved;
      return 0;
    }
    noiseError();
  }
}


// Editing titles the window's top frame row: 1120 at its left, 1125 seven
// columns before its right edge.
void csTitles() {
  const WpWinRec& w = csWin();
  if (!w.wr_frame) return;
  const int top = w.wr_top - 1 - w.wr_rulerRows;
  const char* title = msgGetText(WP_MSG_TBL_EDIT_TITLE, nullptr);
  const char* edit = msgGetText(WP_MSG_TBL_EDIT_MODE, nullptr);
  if (title && *title) scrPutString(title, w.wr_attrFrame, top, w.wr_left + 1);
  if (edit && *edit) scrPutString(edit, w.wr_attrFrame, top, w.wr_right - 7);
}

// The help of the choosing keys with the cursor's place in inches after it.
void csChoosingHelp() {
  msgPromptLine("");
  const int col = msgInfo(WP_MSG_TBL_KEYS1);
  msgInfoBelow(WP_MSG_TBL_KEYS2);
  char place[24];
  std::snprintf(place, sizeof place, "%5.2f", csTwips(cs.cursor) / 1440.0);
  mathLocalDecimal(place);
  scrPutString(place, scrColorRoles[ROLE_STANDARD], uiMessageRow(), col + 1);
}

}  // namespace

std::string wpColScaleText() { return csScale(-1); }

int wpColScreenAdjust(int edit) {
  csOpen();
  if (edit) csTitles();
  int changed = 0;
  for (;;) {
    csChoosingHelp();
    csDraw();
    const int key = keyGet();
    if (csMoveKey(key)) continue;
    switch (key) {
      case CS_F3: case CS_F4: {
        const int j = csColumnAt(cs.cursor);
        if (j < 0) {
          msgError(WP_MSG_TBL_NO_COLUMN);
          break;
        }
        if (csMoveEdge(j, key == CS_F4)) changed = 1;
        break;
      }
      case CS_F5: case CS_F6:
        if (csShift(key == CS_F5 ? -1 : 1)) changed = 1;
        else noiseError();
        break;
      case CS_F7: case CS_ENTER: {
        // Only editing adds columns; new widths keep their number.
        if (!edit) {
          noiseError();
          break;
        }
        int at = csTwips(cs.cursor);
        if (key == CS_F7) {
          at = csAskInches(WP_MSG_TBL_NEW_START, 0);
          if (at < 0) break;
        }
        const int j = csInsertAt(csCol(at), at);
        if (j < 0) break;
        changed = 1;
        cs.cursor = csCol(at);
        const int end = csAskInches(WP_MSG_TBL_PROMPT_END, j + 1);
        if (end >= 0) {
          if (!csEdgeOk(j, 1, csCol(end))) {
            msgError(WP_MSG_TBL_INSIDE);
            for (int i = j; i + 1 < wpColCount; ++i) wpColList[i] = wpColList[i + 1];
            --wpColCount;
            break;
          }
          wpColList[j].cd_end = static_cast<uint16_t>(end);
        } else if (end == -2) {
          wpColList[j].cd_end = static_cast<uint16_t>(csTwips(csCol(at) + 1));
          csMoveEdge(j, 1);
        } else {
          for (int i = j; i + 1 < wpColCount; ++i) wpColList[i] = wpColList[i + 1];
          --wpColCount;
        }
        break;
      }
      case CS_F10:
        return changed;
      case CS_ESC: {
        if (!changed) return 0;
        const int reply = askMsg(WP_MSG_TBL_LEAVE_Q);
        if (reply == 1 || reply == 0) return 0;
        break;
      }
      default:
        noiseError();
        break;
    }
  }
}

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
