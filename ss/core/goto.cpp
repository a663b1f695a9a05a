// The go-to command (30): to a reference, the ends of the used rows and
// columns, the edge of the next block of filled cells, another open worksheet
// or another window; and its two prompts, the End-key prompt (a direction key
// becomes a go-to command line) and the worksheet-name prompt. A go-to that
// fails moves nothing.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/chartab.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "platform/scr.h"
#include "ss/core/commands.h"
#include "ss/core/corelocal.h"
#include "ss/core/entry.h"
#include "ss/core/module.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"

namespace {

// The G_ values are the operation byte ssGotoCommand reads first, so their order is part of the
// command's format and a new one belongs at the end. NAME_EDIT_MAX counts typed characters without
// the terminating zero.
enum : int {
  G_REF = 0, G_TOP, G_BOTTOM, G_LAST_COL, G_FIRST_COL, G_LEFT, G_RIGHT, G_UP, G_DOWN, G_SHEET, G_WINDOW,
  NAME_EDIT_MAX = 260,
};

// The scan position for blockEdge, set by ssGotoCommand before its switch. A walk along a row
// holds edgeRow fixed, a walk down a column holds edgeCol fixed.
SheetRec* edgeSheet;
int edgeRow, edgeCol;

// A column off the sheet counts as empty, so blockEdge may probe one step past either border. The
// answer comes through ssFetchCell, so each probe overwrites the last fetched cell.
bool filledRow(int col) {
  if (col < 1 || col > SS_COLS) return false;
  ssCellFetch(edgeSheet, edgeRow, col);
  return ssFetchCell != nullptr;
}
bool filledCol(int row) {
  if (row < 1 || row > SS_ROWS) return false;
  ssCellFetch(edgeSheet, row, edgeCol);
  return ssFetchCell != nullptr;
}

// The block edge from pos in direction dir along a row (byRow) or a column;
// limit: the last used position (0 none). *walked: the target lies at the
// end of a block the cursor stood in (the second case).
int blockEdge(int pos, int dir, int limit, int max, bool byRow, bool* walked) {
  auto filled = [&](int p) { return byRow ? filledRow(p) : filledCol(p); };
  *walked = false;
  // From position 1 or 2 a backward step can only end at 1, filled or not, so no cell is read.
  if (dir < 0 && pos <= 2) return 1;
  int p;
  // The cursor is on an empty cell or at the edge of its block, so the gap is skipped. With 3 and
  // 7 filled and 4 to 6 empty, going forward from 3 stops at 7.
  if (!filled(pos) || !filled(pos + dir)) {
    p = pos + dir;
    while (p >= 1 && p <= max && !filled(p)) p += dir;
    if (p < 1) p = 1;
    // Nothing filled lies ahead. The last used position is the answer, even when it is behind the
    // cursor; with no limit it is the sheet's border.
    if (p > max) p = limit ? limit : max;
  } else {
    // Cursor and neighbour are both filled, so the walk stops on the last filled cell before a
    // gap. With 3 to 6 filled, going forward from 3 gives 6.
    p = pos;
    while (p + dir >= 1 && p + dir <= max && filled(p + dir)) p += dir;
    *walked = true;
  }
  // A forward target one short of the limit, or past it, snaps to the limit: with limit 10, a walk
  // that stops at 9 answers 10.
  if (limit && dir > 0 && p >= limit - 1) {
    p = limit;
  }
  return p;
}

// Highest last and lowest first column of the row records of rows r1..r2.
int spanLast, spanFirst;
// Records whose last is below first hold no cells, only a row height, and must not count. In the
// results 0 means that no column was found.
void spanRow() {
  RowRec* r = ssWalkRow;
  if (!r || r->last < r->first) return;
  if (r->last > spanLast) spanLast = r->last;
  if (spanFirst == 0 || r->first < spanFirst) spanFirst = r->first;
}
// Works through the shared range registers and leaves them reset for the current worksheet, so a
// caller cannot keep a range of its own across this call.
void rowSpans(SheetRec* s, int r1, int r2) {
  spanLast = spanFirst = 0;
  ssRangeSheet = s;
  ssRangeRow1 = static_cast<int16_t>(r1);
  ssRangeRow2 = static_cast<int16_t>(r2);
  ssRangeCol1 = 1;
  ssRangeCol2 = SS_COLS;
  ssWalkCellFn = spanRow;  // mode 0: once for every row record
  ssRangeWalk(0);
  ssWalkCellFn = nullptr;
  ssRangeAll(ssCurSheet);
}

// Closes the worksheet being left when nothing of it would be lost: no
// other window shows it, it is empty and it still has the default name.
void dropLeftSheet(SheetRec* left) {
  // Call this only after ssCurSheet has changed to the new worksheet, because the current one is
  // refused here. The window loop starts after ssFirstWindow, so that window must already show the
  // new worksheet.
  if (!left || left == ssCurSheet) return;
  for (SsWindow* w = ssFirstWindow.listNext; w; w = w->listNext)
    if (w->sheet == left) return;
  if (!ssSheetIsEmpty(left) || strcasecmp(left->name, ssDefaultName) != 0) return;
  ssSheetClose(left);
  ssSheetUnlink(left);
}

}  // namespace

// The cases only compute target, row, col, top and left; the window and cursor are changed after
// the switch, so a case that fails can simply return 0. G_WINDOW is finished inside its own case.
int ssGotoCommand() {
  SsWindow& w = ssFirstWindow;
  SheetRec* s = ssCurSheet;
  if (!s || !w.sheet) return 0;
  ssRecordGoto();
  ssCellFetch(s, ssCurRow, ssCurCol);
  int op = ssParamByte();
  SheetRec* target = s;
  int row = ssCurRow, col = ssCurCol;
  int top = w.v.topRow, left = w.v.leftCol;
  // One less than the number of rows shown: top row 1 and last row 20 give 19. Adding it to a new
  // top row gives the new last row.
  int page = w.lastRow - w.v.topRow;
  // The first row and column that can scroll, just behind the titles: titles starting at row 1 and
  // 2 rows high give 3.
  int lowRow = w.v.titleRow1 ? w.v.titleRow1 + w.v.titleRows : 1;
  int lowCol = w.v.titleCol1 ? w.v.titleCol1 + w.v.titleCols : 1;
  // Scrolls no further than needed: a column already in view leaves the left column alone.
  auto showColumn = [&](int c) {
    if (c > w.lastCol) left = ssLeftColumnFor(c);
    else if (c < w.v.leftCol) left = c;
  };
  edgeSheet = s;
  edgeRow = ssCurRow;
  edgeCol = ssCurCol;
  bool walked = false;
  switch (op) {
    case G_REF: {
      const char* text = prmString();
      if (!ssRangeParse(text ? text : "")) return ssFail(SS_MSG_BAD_REF);
      if (ssRefSheet) target = ssRefSheet;
      // The mask strips the mark bits that a parsed reference carries beside its number.
      row = top = ssRefRow1 & SS_REF_NUM;
      col = left = ssRefCol1 & SS_REF_NUM;
      break;
    }
    case G_TOP: row = top = lowRow; break;
    case G_BOTTOM:
      row = ssLastUsedRow(s);
      if (row < 1) row = 1;
      // Puts the last used row on the window's bottom line: row 100 with page 19 gives top row 81.
      // A short sheet starts right below the titles instead.
      top = row > lowRow + page ? row - page : lowRow;
      break;
    case G_LAST_COL:
      // Only the rows now in the window are searched, so the answer depends on the scroll position
      // and not on the whole worksheet.
      rowSpans(s, w.v.topRow, w.lastRow);
      col = spanLast ? spanLast : ssCurCol;
      showColumn(col);
      break;
    case G_FIRST_COL:
      rowSpans(s, w.v.topRow, w.lastRow);
      col = left = spanFirst ? spanFirst : 1;
      break;
    case G_LEFT:
      col = left = blockEdge(ssCurCol, -1, 0, SS_COLS, true, &walked);
      break;
    case G_RIGHT: {
      rowSpans(s, ssCurRow, ssCurRow);
      col = blockEdge(ssCurCol, 1, spanLast, SS_COLS, true, &walked);
      // The end of a block or of the row is just brought into view, keeping the cells before it
      // visible where possible. The start of a new block becomes the left column.
      if (walked || (spanLast && col == spanLast)) showColumn(col);
      else left = col;
      break;
    }
    case G_UP: row = top = blockEdge(ssCurRow, -1, 0, SS_ROWS, false, &walked); break;
    case G_DOWN: row = top = blockEdge(ssCurRow, 1, ssLastUsedRow(s), SS_ROWS, false, &walked); break;
    case G_SHEET: {
      const char* name = prmString();
      SheetRec* t = nullptr;
      if (!ssSheetFind(name ? name : "", &t)) {
        // An unknown name is an error unless it is the default name, which opens a fresh
        // worksheet. ssSheetPrompt offers that name even when no such worksheet is open.
        if (!name || strcasecmp(name, ssDefaultName) != 0) {
          ssCoreCalls.badCommand();
          return 0;
        }
        t = ssSheetNew(ssDefaultName, ssDefaultFile);
        if (!t) return 0;
      }
      target = t;
      break;
    }
    case G_WINDOW: {
      prmInt();
      int n = prmInteger;
      SsWindow* to = n >= 1 ? ssWindowByNumber(n) : nullptr;
      if (!to) return ssFail(SS_MSG_BAD_WINDOW);
      ssWindowMakeCurrent(to);
      ssStatusLine();
      ssLastGotoRow = ssLastGotoCol = -1;
      return 1;
    }
    default:
      ssCoreCalls.badCommand();
      return 0;
  }
  if (target != s) {
    // Another worksheet: the window shows it, with its own remembered view.
    SheetRec* leftSheet = s;
    // The window must show the new worksheet before dropLeftSheet may close the old one, or it
    // would be left pointing at a closed worksheet.
    ssCurSheet = target;
    calcSheet = target;
    ssStatusValid = 0;
    ssFontShown = target->fontNo;
    ssWindowAttach(&w, target, 0);
    dropLeftSheet(leftSheet);
    if (op == G_SHEET) {
      ssPaintWindow(&w);
      ssStatusLineAll();
      ssLastGotoRow = ssLastGotoCol = -1;
      return 1;
    }
    // Only G_REF gets here with another worksheet. The height is taken again because
    // ssWindowAttach may have changed the view.
    page = w.lastRow - w.v.topRow;
  }
  // Placing the window: its height kept, its top lowered before row 9999.
  if (top + page > SS_ROWS) top = SS_ROWS - page;
  // A reference may place the window on title rows or columns; the other moves stay behind the
  // titles.
  if (op != G_REF) {
    if (top < lowRow) top = lowRow;
    if (left < lowCol) left = lowCol;
  }
  if (top < 1) top = 1;
  if (left < 1) left = 1;
  // Raising top or left above can leave the cursor outside the window, so it follows.
  if (row < top) row = top;
  if (col < left) col = left;
  // Taken before the view is overwritten, since the linked windows below scroll by the same
  // distance.
  int movedRows = top - w.v.topRow, movedCols = left - w.v.leftCol;
  w.v.topRow = static_cast<int16_t>(top);
  w.v.leftCol = static_cast<int16_t>(left);
  w.lastRow = static_cast<int16_t>(top + page);
  ssCurRow = static_cast<int16_t>(row);
  ssCurCol = static_cast<int16_t>(col);
  ssWindowFitColumns(&w);
  if (ssCurCol > w.lastCol && left == col) ssCurCol = static_cast<int16_t>(col);
  ssPaintWindow(&w);
  // Windows in the ring scroll along, each keeping its own height: if this one goes from top row 1
  // to 11, one at row 5 goes to 15. A move to another worksheet leaves them alone.
  if (target == s && (movedRows || movedCols)) {
    for (SsWindow* o = w.ringNext; o && o != &w; o = o->ringNext) {
      int opage = o->lastRow - o->v.topRow;
      int ot = o->v.topRow + movedRows;
      if (ot + opage > SS_ROWS) ot = SS_ROWS - opage;
      if (ot < 1) ot = 1;
      int ol = o->v.leftCol + movedCols;
      if (ol > SS_COLS) ol = SS_COLS;
      if (ol < 1) ol = 1;
      o->v.topRow = static_cast<int16_t>(ot);
      o->lastRow = static_cast<int16_t>(ot + opage);
      o->v.leftCol = static_cast<int16_t>(ol);
      ssWindowFitColumns(o);
      if (!ssZoomed) ssPaintWindow(o);
    }
  }
  ssStatusLine();
  ssLastGotoRow = ssLastGotoCol = -1;
  return 1;
}

// ---- The End-key prompt -------------------------------------------------------------

namespace {

struct KeyWord {
  int key, word;
};
// Several keys may give the same word: 327 and 375 both choose word 10.
constexpr KeyWord endKeys[] = {
    {328, 6}, {336, 7}, {333, 8}, {331, 9}, {327, 10}, {375, 10}, {335, 11}, {373, 11}, {372, 12}, {371, 13},
};

std::string menuWord(int n) {
  char w[64] = "";
  strMenuWord(n, w, sizeof w);
  return w;
}

}  // namespace

// Runs nothing itself: it leaves the finished command line in cmdLineBuffer. Escape returns with
// that buffer untouched, and a key missing from endKeys sounds an error and waits again.
void ssEndKeyPrompt(const char* message) {
  msgInfof("%s", message ? message : "");
  superReplyText()[0] = 0;
  for (;;) {
    int key = keyGet();
    if (key == KEY_ESCAPE) return;
    for (const KeyWord& k : endKeys) {
      if (k.key != key) continue;
      std::string line = menuWord(W_JUMP) + " " + menuWord(W_TO) + " " + menuWord(k.word);
      strCopyBounded(cmdLineBuffer, sizeof cmdLineBuffer, line.c_str());
      return;
    }
    noiseError();
  }
}

// ---- The worksheet-name prompt --------------------------------------------------------

namespace {

struct NameEdit {
  char text[NAME_EDIT_MAX + 1];
  int column;
  bool typed;  // ended with Enter on typed text
};
// Held at file level because nameEditSource is passed to promptList as a plain function without
// arguments.
NameEdit nameEdit;

// Answers 1 to pass the key on through keyCurrent, and 0 when editing is over, by Escape or by
// Enter on typed text. Enter on an empty field is passed on, so it can pick from the list.
int nameEditSource() {
  for (;;) {
    scrPutStringEol(nameEdit.text, uiColour(ROLE_STANDARD), uiPromptRow(), nameEdit.column);
    scrCursorSet(uiPromptRow(), nameEdit.column + static_cast<int>(std::strlen(nameEdit.text)));
    int k = keyGet();
    size_t n = std::strlen(nameEdit.text);
    if (k == KEY_ESCAPE) return 0;
    if (k == KEY_F10) keyCurrent = k = KEY_ENTER;
    if (k == KEY_ENTER && n) {
      nameEdit.typed = true;
      return 0;
    }
    if (k == KEY_BACKSPACE && n) {
      nameEdit.text[n - 1] = 0;
      continue;
    }
    // The range test keeps the index inside the class table. Without a table, codes above the
    // space up to 255 count as letters.
    bool letter = k > 0 && k < 256 && k != ' ' && (chrClassTable ? (chrClassTable[k] & 0x4001) != 0 : k > ' ');
    if (letter) {
      // At most NAME_EDIT_MAX characters fit, so the zero written at n + 1 lands at the latest on
      // the buffer's last byte.
      if (n < NAME_EDIT_MAX) {
        nameEdit.text[n] = static_cast<char>(k);
        nameEdit.text[n + 1] = 0;
      } else {
        noiseError();
      }
      continue;
    }
    // A space before any text acts as Enter; after text it is passed on as it is.
    if (k == ' ' && !n) keyCurrent = KEY_ENTER;
    return 1;
  }
}

}  // namespace

void ssSheetPrompt(const char* message) {
  char* reply = superReplyText();
  reply[0] = 0;
  std::vector<std::string> names;
  bool hasDefault = false;
  // The list is in the order of the open worksheets.
  std::vector<SheetRec*> order;
  for (SheetRec* s = ssSheetList; s; s = s->next) order.push_back(s);
  for (SheetRec* s : order) {
    names.emplace_back(s->name);
    if (strcasecmp(s->name, ssDefaultName) == 0) hasDefault = true;
  }
  if (!hasDefault) names.emplace_back(ssDefaultName);
  std::vector<char*> entries;
  // The pointers are taken only when names is complete: adding another string could move the
  // earlier ones and leave these pointers dangling.
  for (std::string& n : names) entries.push_back(n.data());
  int len = msgInfof("%s", message ? message : "");
  nameEdit = NameEdit{};
  nameEdit.column = len + 1;
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
  int chosen = promptList(entries.data(), 0, uiColour(ROLE_STANDARD), ScreenLayout[LAY_FIRST_ROW], 1, ssListBottom(),
                          scrScreenCols, nameEditSource, static_cast<int>(entries.size()), nullptr, 0);
  // Typed text wins over a list choice. The caller learns the outcome from keyCurrent: Enter with
  // the reply set, or Escape with the reply still empty.
  if (nameEdit.typed) {
    superReplySet(nameEdit.text);
    keyCurrent = KEY_ENTER;
  } else if (chosen >= 0) {
    superReplySet(names[static_cast<size_t>(chosen)].c_str());
    keyCurrent = KEY_ENTER;
  } else {
    keyCurrent = KEY_ESCAPE;
  }
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
}
