// The table range picker: the user points at columns or rows of the table at
// the cursor, sees them highlighted (LK_BLOCK on their lines) and confirms;
// the answer is the range as the table command reads it. Digits typed take
// the place of the pointed range. The cursor and the context state come back
// as they were whatever key ends the picker.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/msg.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "platform/scr.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/edit/tblcmd.h"
#include "wp/model/tblcol.h"
#include "wp/edit/tblops.h"
#include "wp/model/winsync.h"
#include "wp/model/wpup.h"

namespace {

enum {
  TP_LEFT = 331, TP_RIGHT = 333, TP_UP = 328, TP_DOWN = 336, TP_HOME = 327, TP_END = 335, TP_ENTER = 749,
  TP_ESC = 763, TP_F2 = 316, TP_F3 = 317, TP_F4 = 318, TP_F10 = 324, TP_BACKSPACE = 744, TP_TYPED_MAX = 13,
  TP_MSG_COLS_KIND1 = 37, TP_MSG_ONE_COL = 149, TP_MSG_ONE_ROW = 151, TP_MSG_COLS = 153, TP_MSG_ROWS = 155,
  TP_MSG_ONE = 157, TP_MSG_RANGE = 158, TP_MSG_ANSWER_ONE = 159, TP_MSG_ANSWER_COLS = 160,
  TP_MSG_ANSWER_ROWS = 161, TP_MSG_SEPARATORS = 142,
};

// The range runs from the anchor to the current column or row, in either order. Both axes are kept
// all the time and rows picks the one that counts, so switching axis loses nothing.
struct TablePick {
  int rows = 0;      // 1 rows, 0 columns
  int single = 0;
  int kind1 = 0;
  int anchorCol = 1, anchorRow = 1;
  int col = 1, row = 1;
  int typing = 0;
  std::string typed;
  char sep = '-';
  WpLineNode* first = nullptr;
};

// An absent or empty message text gives way to the fallback. A format with a single number leaves
// b unread, which is why tpShow can pass 0 for it. Longer results are cut to 159 characters.
std::string tpFormat(int number, const char* fallback, int a, int b) {
  const char* f = msgGetText(number, nullptr);
  char text[160];
  std::snprintf(text, sizeof text, f && *f ? f : fallback, a, b);
  return text;
}

std::string tpFormatText(int number, const char* fallback, const std::string& s) {
  const char* f = msgGetText(number, nullptr);
  char text[200];
  std::snprintf(text, sizeof text, f && *f ? f : fallback, s.c_str());
  return text;
}

// With on set, lines outside the range are cleared in the same pass; with on 0 the whole table is.
// Anchor 4 and current column 2 mark 2..4, while a single pick ignores the anchor.
void tpHighlight(const TablePick& tp, int on) {
  const int cur = tp.rows ? tp.row : tp.col;
  const int anchor = tp.rows ? tp.anchorRow : tp.anchorCol;
  const int lo = tp.single ? cur : std::min(cur, anchor);
  const int hi = tp.single ? cur : std::max(cur, anchor);
  for (const auto& band : wpTblBands(tp.first))
    for (WpLineNode* l : band) {
      const int v = tp.rows ? wpTblRow(l) : wpTblColNum(l);
      if (on && v >= lo && v <= hi) l->ln_kind |= LK_BLOCK;
      else l->ln_kind &= static_cast<uint16_t>(~LK_BLOCK);
    }
}

// The cursor onto the table line of the picker's row and column.
void tpPlace(const TablePick& tp) {
  // The row's bands are tried in order and spacing lines do not qualify, so the cursor lands on
  // the first band with a proper line in that column. If there is none it stays where it was.
  WpLineNode* to = nullptr;
  for (const auto& band : wpTblBands(tp.first)) {
    if (wpTblRow(band[0]) != tp.row) continue;
    for (WpLineNode* l : band)
      if (wpTblColNum(l) == tp.col && !(l->ln_kind & LK_SPACING)) to = l;
    if (to) break;
  }
  if (!to) return;
  wpCtx.cx_cur.cu_line = to;
  wpPosRecount();
  wpCursorLineStart();
  wpWinSyncShow();
}

std::string tpShown(const TablePick& tp) {
  if (tp.typing) return tp.typed;
  const int cur = tp.rows ? tp.row : tp.col;
  const int anchor = tp.rows ? tp.anchorRow : tp.anchorCol;
  if (tp.single || cur == anchor) return std::to_string(cur);
  // The smaller number comes first whichever way the user pointed: anchor 4 and column 2 read 2-4
  // with the default separator.
  return std::to_string(std::min(cur, anchor)) + tp.sep + std::to_string(std::max(cur, anchor));
}

void tpShow(const TablePick& tp, int prompt) {
  const int cur = tp.rows ? tp.row : tp.col;
  const int anchor = tp.rows ? tp.anchorRow : tp.anchorCol;
  std::string state;
  if (tp.typing) state = tp.typed;
  else if (!tp.single && cur != anchor) state = tpFormat(TP_MSG_RANGE, "%d-%d", std::min(cur, anchor), std::max(cur, anchor));
  else state = tpFormat(TP_MSG_ONE, "%d", cur, 0);
  const char* p = msgGetText(prompt, nullptr);
  std::string line = std::string(p ? p : "") + " " + state;
  msgPromptLine(line.c_str());
  // Each prompt's help text is the message after it, except that the kind1 column prompt borrows
  // the one of TP_MSG_COLS, 154.
  msgInfoBelow(prompt == TP_MSG_COLS_KIND1 ? TP_MSG_COLS + 1 : prompt + 1);
  wpCoreUp.redisplay(0, 0);
}

int tpPrompt(const TablePick& tp) {
  if (tp.single) return tp.rows ? TP_MSG_ONE_ROW : TP_MSG_ONE_COL;
  if (tp.rows) return TP_MSG_ROWS;
  return tp.kind1 ? TP_MSG_COLS_KIND1 : TP_MSG_COLS;
}

}  // namespace

// k = 1 picks one column and k = 2 one row; other values pick a range, and k = 0 starts on rows
// unless the table's th_kind is non-zero. wpRangeWord gets 1 for columns, 2 for rows and 0 for no
// answer, which also empties the reply and sets superReplyCancel.
int wpTblPickRange(int k) {
  WpCursor& cu = wpCtx.cx_cur;
  superReplyText()[0] = '\0';
  if (!cu.cu_line || !(cu.cu_line->ln_kind & LK_TABLE)) {
    msgError(WP_MSG_TABLE_ONLY);
    wpRangeWord = 0;
    superReplyCancel = 1;
    return 0;
  }
  const uint16_t state = wpCtx.cx_state;
  wpCtx.cx_state |= WP_ST_HOLD;
  // A full copy of the cursor, because the picker moves the real one with every arrow key.
  const WpCursor origin = cu;
  TablePick tp;
  const char* seps = msgGetText(TP_MSG_SEPARATORS, nullptr);
  // The separator is the sixth character of the message, so a shorter text leaves the default.
  if (seps && std::strlen(seps) > 5) tp.sep = seps[5];
  scrCursorPush(scrCurShape);
  wpCursorLineStart();
  wpWinSyncShow();
  cu.cu_tblCol = static_cast<int16_t>(wpTblColNum(cu.cu_line));
  WpTblHeader h;
  wpTblHeaderGet(cu.cu_line, &h);
  tp.kind1 = h.th_kind != 0;
  tp.single = k == 1 || k == 2;
  tp.rows = k == 2 || (k == 0 && !tp.kind1);
  tp.first = wpTblFirstLine(cu.cu_line);
  tp.col = tp.anchorCol = h.th_col;
  tp.row = tp.anchorRow = h.th_row;
  // The place F3 returns to. F2 renews it together with the anchor, so the two always describe the
  // same spot.
  WpCursor renewable = cu;
  int result = 0;
  tpHighlight(tp, 1);
  for (;;) {
    tpShow(tp, tpPrompt(tp));
    const int key = keyGet();
    const int cols = wpTblColCount(cu.cu_line);
    const int rowsN = wpTblLastRow(cu.cu_line);
    if (key == TP_ENTER || key == TP_F10) {
      const std::string shown = tpShown(tp);
      std::string answer = tp.single ? tpFormatText(TP_MSG_ANSWER_ONE, "%s", shown)
                                     : tpFormatText(tp.rows ? TP_MSG_ANSWER_ROWS : TP_MSG_ANSWER_COLS,
                                                    tp.rows ? "rows:%s" : "columns:%s", shown);
      // A reply that cannot be stored leaves result at 0, and the picker then ends as if
      // cancelled.
      if (!superReplySet(answer.c_str())) break;
      result = tp.rows ? 2 : 1;
      break;
    }
    if (key == TP_ESC) break;
    if (key == TP_BACKSPACE) {
      // The first Backspace drops the pointed range and starts an empty typed answer; later ones
      // take off a character, with a noise once none is left.
      if (!tp.typing) tp.typing = 1, tp.typed.clear();
      else if (tp.typed.empty()) noiseError();
      else tp.typed.pop_back();
      continue;
    }
    // The separator counts as typed input only where a range may be given; in a single pick it
    // falls through to the switch and makes a noise.
    if ((key >= '0' && key <= '9') || (!tp.single && key == tp.sep)) {
      if (!tp.typing) tp.typing = 1, tp.typed.clear();
      if (static_cast<int>(tp.typed.size()) >= TP_TYPED_MAX) noiseError();
      else tp.typed += static_cast<char>(key);
      continue;
    }
    switch (key) {
      case TP_F2:
        if (tp.single) {
          noiseError();
          break;
        }
        tpHighlight(tp, 0);
        tp.anchorCol = tp.col;
        tp.anchorRow = tp.row;
        renewable = cu;
        tpHighlight(tp, 1);
        break;
      case TP_F3:
        if (tp.single) {
          noiseError();
          break;
        }
        tpHighlight(tp, 0);
        cu = renewable;
        wpPosRecount();
        tp.col = tp.anchorCol;
        tp.row = tp.anchorRow;
        tpPlace(tp);
        tpHighlight(tp, 1);
        break;
      case TP_F4:
        // A kind1 table offers columns only, so the axis cannot be switched there.
        if (tp.single || tp.kind1) {
          noiseError();
          break;
        }
        tpHighlight(tp, 0);
        tp.rows ^= 1;
        tpHighlight(tp, 1);
        break;
      case TP_LEFT: case TP_RIGHT: case TP_UP: case TP_DOWN: case TP_HOME: case TP_END: {
        // A reference to the number of the active axis lets one piece of code serve rows and
        // columns; the other number stays unchanged.
        int& v = tp.rows ? tp.row : tp.col;
        const int top = tp.rows ? rowsN : cols;
        const int horizontal = key == TP_LEFT || key == TP_RIGHT;
        const int vertical = key == TP_UP || key == TP_DOWN;
        if ((tp.rows && horizontal) || (!tp.rows && vertical)) {
          noiseError();
          break;
        }
        int to = v;
        if (key == TP_LEFT || key == TP_UP) to = v - 1;
        else if (key == TP_RIGHT || key == TP_DOWN) to = v + 1;
        else if (key == TP_HOME) to = 1;
        else to = top;
        // Steps past either end are refused before the highlight is touched, so v stays within
        // 1..top.
        if (to < 1 || to > top) {
          noiseError();
          break;
        }
        tpHighlight(tp, 0);
        v = to;
        tpPlace(tp);
        tpHighlight(tp, 1);
        break;
      }
      default:
        noiseError();
        break;
    }
  }
  tpHighlight(tp, 0);  // clears every line of the table
  // Every way out of the loop is a break, so confirming, Esc and a failed reply all pass through
  // this clean-up.
  wpPosRestore(&origin);
  scrCursorPop();
  wpWinSyncShow();
  wpCoreUp.redisplay(0, 0);
  // Put back only after the last repaint, so WP_ST_HOLD stays in force while the screen is drawn.
  wpCtx.cx_state = state;
  wpRangeWord = static_cast<int16_t>(result);
  if (!result) {
    superReplyText()[0] = '\0';
    superReplyCancel = 1;
  }
  return result ? 1 : 0;
}
