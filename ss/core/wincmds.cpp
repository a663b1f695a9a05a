// Window commands: closing the current window (a neighbour takes its screen
// area), the column-number row, the nine window colours; and the worksheet
// index, a boxed sorted list of the open worksheets. The current window is
// always the static first record of the list: closing it copies the
// neighbour that took its place into that record.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "ss/core/commands.h"
#include "ss/core/module.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "supervisor/base/box.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

namespace {

struct Rect {
  int top, left, bottom, right;
};

// A window's rectangle with its frame.
Rect outer(const SsWindow* w) {
  int f = w->v.framed ? 1 : 0;
  return Rect{w->firstScreenRow - f, w->firstScreenCol - f, w->lastScreenRow + f, w->lastScreenCol + f};
}

void fitAndPaint() {
  ssWindowAttach(&ssFirstWindow, nullptr, 0);
  ssRepaintAll();
}

// Gives part of the area r to neighbour n, if it borders r along a whole
// side of its own: 0 not a neighbour, 1 it took all of r's edge, 2 a part.
int giveArea(SsWindow* n, Rect* r) {
  Rect o = outer(n);
  int f = n->v.framed ? 1 : 0;
  bool colsWithin = o.left >= r->left && o.right <= r->right && (o.left == r->left || o.right == r->right);
  bool rowsWithin = o.top >= r->top && o.bottom <= r->bottom && (o.top == r->top || o.bottom == r->bottom);
  int height = r->bottom - r->top + 1;
  if (colsWithin && (o.bottom + 1 == r->top || o.top - 1 == r->bottom)) {
    int page = n->lastRow - n->v.topRow + height;
    if (o.bottom + 1 == r->top) n->lastScreenRow = static_cast<int16_t>(r->bottom - f);
    else n->firstScreenRow = static_cast<int16_t>(r->top + f);
    if (n->v.topRow + page > SS_ROWS) n->v.topRow = static_cast<int16_t>(SS_ROWS - page);
    if (n->v.topRow < 1) n->v.topRow = 1;
    ssWindowAttach(n, nullptr, 0);
    if (o.left == r->left && o.right == r->right) return 1;
    if (o.left == r->left) r->left = o.right + 1;
    else r->right = o.left - 1;
    return 2;
  }
  if (rowsWithin && (o.right + 1 == r->left || o.left - 1 == r->right)) {
    if (o.left - 1 == r->right) n->firstScreenCol = static_cast<int16_t>(r->left + f);
    else n->lastScreenCol = static_cast<int16_t>(r->right - f);
    ssWindowAttach(n, nullptr, 0);
    if (o.top == r->top && o.bottom == r->bottom) return 1;
    if (o.top == r->top) r->top = o.bottom + 1;
    else r->bottom = o.top - 1;
    return 2;
  }
  return 0;
}

}  // namespace

int ssWindowClose() {
  SsWindow& cur = ssFirstWindow;
  ssLastGotoRow = ssLastGotoCol = -1;
  if (cur.vScroll) sbFree(cur.vScroll);
  if (cur.hScroll) sbFree(cur.hScroll);
  cur.vScroll = cur.hScroll = nullptr;
  if (ssZoomed) {
    ssFail(SS_MSG_ZOOMED);
    fitAndPaint();
    return 0;
  }
  SheetRec* sheet = cur.sheet;
  SheetRec* toClose = nullptr;
  if (sheet && strcasecmp(sheet->name, ssDefaultName) == 0 && ssSheetIsEmpty(sheet)) {
    toClose = sheet;
    for (SsWindow* w = cur.listNext; w; w = w->listNext)
      if (w->sheet == sheet) toClose = nullptr;
  }
  Rect area = outer(&cur);
  SsWindow* taker = nullptr;
  for (SsWindow* n = cur.listNext; n;) {
    int r = giveArea(n, &area);
    if (r == 0) {
      n = n->listNext;
      continue;
    }
    taker = n;
    if (r == 1) break;
    ssPaintWindow(n);
    n = cur.listNext;  // the rest of the area: the search starts again
  }
  if (!taker) {
    ssFail(SS_MSG_NO_NEIGHBOUR);
    fitAndPaint();
    return 0;
  }
  // The taker moves into the static first record.
  ssRingUnlink(&cur);
  SsWindow* listNext = cur.listNext;
  for (SsWindow* w = &cur; w; w = w->listNext) {
    if (w->listNext == taker) {
      if (w == &cur) listNext = taker->listNext;
      else w->listNext = taker->listNext;
    }
  }
  for (SsWindow* w = &cur; w; w = w->listNext) {
    if (w->ringNext == taker) w->ringNext = &cur;
    if (w->ringPrev == taker) w->ringPrev = &cur;
  }
  SsWindow copy = *taker;
  if (copy.ringNext == taker) copy.ringNext = &cur;
  if (copy.ringPrev == taker) copy.ringPrev = &cur;
  copy.listNext = listNext;
  cur = copy;
  memFree(&taker);
  if (!cur.listNext) cur.windowNo = 1;
  ssCurSheet = cur.sheet;
  calcSheet = cur.sheet;
  ssCurRow = cur.v.topRow;
  ssCurCol = cur.v.leftCol;
  if (cur.sheet) {
    ssFontShown = cur.sheet->fontNo;
    cur.sheet->view = cur.v;
  }
  if (toClose && toClose != ssCurSheet) {
    ssSheetClose(toClose);
    ssSheetUnlink(toClose);
  }
  ssStatusValid = static_cast<uint16_t>(ssStatusValid & ~(SS_ST_NAME | SS_ST_FONT | SS_ST_CIRC | SS_ST_RECALC));
  ssRepaintAll();
  return 1;
}

int ssColNumbersCommand() {
  SsWindow& w = ssFirstWindow;
  if (!w.v.colHeader) {
    if (w.lastRow == w.v.topRow) return ssFail(SS_MSG_NO_ROOM);
    w.v.colHeader = 1;
  } else {
    w.v.colHeader = 0;
    if (w.lastRow >= SS_ROWS) w.v.topRow = static_cast<int16_t>(w.v.topRow - 1);
  }
  if (w.sheet) {
    w.v.curRow = ssCurRow;
    w.v.curCol = ssCurCol;
    w.sheet->view = w.v;
  }
  ssWindowAttach(&w, nullptr, 0);
  if (w.sheet) w.sheet->changed = 1;
  ssPaintWindow(&w);
  return 1;
}

namespace {

int colourNumber() {
  prmInt();
  int n = prmInteger;
  if (n < 0 || n > 15) {
    ssFail(SS_MSG_COLOUR);
    return 256;
  }
  return n;
}

// The background and foreground parameters as one colour; 256 on an error.
int colourParam() {
  int back = colourNumber();
  if (back > 255) return 256;
  int fore = colourNumber();
  if (fore > 255) return 256;
  if (!back && !fore) return ssFirstWindow.v.normColor;
  return back * 16 + fore;
}

}  // namespace

int ssColorCommand() {
  SsWindow& w = ssFirstWindow;
  int slot = ssParamByte();
  // SsWindow has nine colour slots: a slot byte beyond them is refused.
  if (slot < 0 || slot > 8) return ssFail(SS_MSG_COLOUR);
  int colour = colourParam();
  if (colour > 255) return 0;
  int16_t* slots = &w.v.frameColor;
  slots[slot] = static_cast<int16_t>(colour);
  if (w.sheet) {
    w.sheet->changed = 1;
    w.sheet->view = w.v;
  }
  ssRepaintAll();
  return 1;
}

// ---- The worksheet index -------------------------------------------------------------

namespace {

// A path shortened to width: "..." and the end of the path from the first
// "/" that lets it fit (its last characters when none does).
std::string shortPath(const std::string& path, int width) {
  if (static_cast<int>(path.size()) <= width) return path;
  if (width <= 3) return path.substr(path.size() - static_cast<size_t>(width > 0 ? width : 0));
  for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1))
    if (3 + static_cast<int>(path.size() - at) <= width) return "..." + path.substr(at);
  return "..." + path.substr(path.size() - static_cast<size_t>(width - 3));
}

std::string messageText(int n) {
  const char* t = msgGetText(n, nullptr);
  return t ? t : "";
}

}  // namespace

int ssIndexCommand() {
  // One node per open worksheet; the paths stay with their worksheets, which
  // nothing closes while the list is shown.
  struct Node {
    const char* path;
    long cells, formulas;
    bool readOnly, changed;
  };
  size_t count = 0;
  for (SheetRec* s = ssSheetList; s; s = s->next) ++count;
  Node* list = static_cast<Node*>(memAlloc(count * sizeof(Node)));
  if (!list) return 0;  // the allocator showed the out-of-memory message
  int cols = scrScreenCols;
  size_t longest = 10, n = 0;
  for (SheetRec* s = ssSheetList; s; s = s->next) {
    list[n++] = Node{s->file.path, static_cast<long>(s->cellCount), static_cast<long>(s->formulaCount),
                     s->readOnly != 0, s->changed != 0};
    if (std::strlen(s->file.path) > longest) longest = std::strlen(s->file.path);
  }
  int w = static_cast<int>(longest);
  if (w > cols - 35) w = cols - 35;
  if (w < 10) w = 10;
  // By path, case ignored (an exchange sort until nothing is out of order).
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t i = 1; i < count; ++i)
      if (strcasecmp(list[i - 1].path, list[i].path) > 0) {
        std::swap(list[i - 1], list[i]);
        swapped = true;
      }
  }
  int m = (cols - (w + 35)) / 2;
  if (m < 0) m = 0;
  int promptRow = uiPromptRow();
  int bg = uiColour(ROLE_BACKGROUND), attr = uiColour(ROLE_STANDARD);
  CellRect work{static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW]), 1, static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW]),
                static_cast<int16_t>(cols)};
  sbPush();  // the windows' scroll bars stay hidden under the list
  scrScrollUp(0, &work, bg);
  scrFillRow(uiDescRow(), bg);
  std::string title = messageText(SS_MSG_INDEX_TITLE);
  int titleCol = (cols - static_cast<int>(title.size())) / 2 + 1;
  scrPutString(title.c_str(), attr, 3, titleCol < 1 ? 1 : titleCol);
  // The headings: message 1079 read twice as a format, first with the name
  // column's extra width, then with an empty text.
  std::string heads = messageText(SS_MSG_INDEX_HEADS);
  char once[256], twice[256];
  std::snprintf(once, sizeof once, heads.c_str(), w - 10);
  std::snprintf(twice, sizeof twice, once, "");
  scrPutString(twice, attr, 5, m + 3);
  int height = promptRow - 6;
  uint8_t boxes[6 * 5 + 1] = {};
  auto box = [&](int i, int top, int left, int width, int h) {
    uint8_t* b = boxes + 5 * i;
    b[0] = 1;
    b[1] = static_cast<uint8_t>(top);
    b[2] = static_cast<uint8_t>(left);
    b[3] = static_cast<uint8_t>(width);
    b[4] = static_cast<uint8_t>(h);
  };
  // Four boxes sharing their borders (name, cells, formulas, state), w + 35
  // wide in all, and one over them closing the heading rows.
  const int nameWidth = w + 4, numWidth = 10, stateWidth = 14;
  int c1 = m + 1, c2 = c1 + nameWidth - 1, c3 = c2 + numWidth - 1, c4 = c3 + numWidth - 1;
  box(0, 4, c1, nameWidth, height);
  box(1, 4, c2, numWidth, height);
  box(2, 4, c3, numWidth, height);
  box(3, 4, c4, stateWidth, height);
  box(4, 4, c1, w + 35, 3);
  boxDrawJoined(boxes, attr, 0);
  std::string keys = messageText(SS_MSG_INDEX_KEYS);
  int right = c4 + stateWidth - 2;  // the last column inside the state box
  int keysCol = c4 + stateWidth - 1 - static_cast<int>(keys.size()) + 1;
  scrPutString(keys.c_str(), attr, promptRow - 2, keysCol < 1 ? 1 : keysCol);
  int perPage = promptRow - 10;
  if (perPage < 1) perPage = 1;
  std::string writable = messageText(SS_MSG_INDEX_WRITABLE), changed = messageText(SS_MSG_INDEX_CHANGED);
  size_t next = 0;
  for (;;) {
    for (int r = 0; r < perPage; ++r) {
      int row = 7 + r;
      scrPutString(std::string(static_cast<size_t>(nameWidth - 2), ' ').c_str(), attr, row, c1 + 1);
      scrPutString(std::string(static_cast<size_t>(numWidth - 2), ' ').c_str(), attr, row, c2 + 1);
      scrPutString(std::string(static_cast<size_t>(numWidth - 2), ' ').c_str(), attr, row, c3 + 1);
      scrPutString(std::string(static_cast<size_t>(right - c4), ' ').c_str(), attr, row, c4 + 1);
      if (next >= count) continue;
      const Node& n = list[next++];
      scrPutString(shortPath(n.path, w).c_str(), attr, row, m + 3);
      char num[32];
      std::snprintf(num, sizeof num, "%7ld", n.cells);
      scrPutString(num, attr, row, c2 + 1);
      std::snprintf(num, sizeof num, "%7ld", n.formulas);
      scrPutString(num, attr, row, c3 + 1);
      std::string state = (n.readOnly ? "" : writable) + (n.changed ? changed : "") + "  ";
      if (static_cast<int>(state.size()) > right - c4) state.resize(static_cast<size_t>(right - c4));
      scrPutString(state.c_str(), attr, row, c4 + 1);
    }
    msgInfo(SS_MSG_INDEX_MORE);
    int key = keyGet();
    if (next >= count || key == KEY_ESCAPE || key == KEY_BREAK) {
      if (key == KEY_BREAK) keyUnget(key);
      break;
    }
  }
  memFree(&list);
  sbPop();
  scrFillRow(promptRow, uiColour(ROLE_STANDARD));
  superRepaint = 1;
  return 1;
}
