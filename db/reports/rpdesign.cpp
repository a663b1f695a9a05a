// The report's form designer: a cursor over the form area of the page (one
// screen cell a printed character), the form's items drawn where they print,
// and a menu (table 14 of the database overlay) that moves, copies and
// deletes the items of a marked block and gives them fonts. The table area
// shows as a placeholder that can be neither picked nor moved. New items and
// item editing come through rpEditors and beep while those slots are empty.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/chartab.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/reports/report.h"
#include "db/reports/rpedit.h"
#include "db/reports/rphelp.h"
#include "db/reports/rprun.h"
#include "db/reports/rpstate.h"
#include "db/reports/rptable.h"
#include "db/design/vwdband.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/base/box.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"

// Holds the designer's cursor, window position and pending redraw in one record shared by the
// functions below. Positions are 0-based form cells, turned into screen cells only for drawing.
// Keys and commands change the cursor or the items and note what to redraw; rpFormScroll must
// follow, as it clamps the cursor, moves the window and draws. Commands take items out of the
// page's list through rpFormPick and have to put them back or free them. The list is kept sorted
// by top, then left, which lets searches and drawing stop early.
RpFormDesigner rpDsg;

namespace {

enum : int {
  FD_LEFT = 331, FD_RIGHT = 333, FD_UP = 328, FD_DOWN = 336, FD_BACKTAB = 271, FD_TAB = 745,
  FD_PGUP = 329, FD_PGDN = 337, FD_HOME = 327, FD_END = 335, FD_CLEFT = 371, FD_CRIGHT = 372,
  FD_CHOME = 375, FD_CEND = 373, FD_CPGUP = 388, FD_CPGDN = 374,
  FD_F2 = 316, FD_F10 = 324, FD_ENTER = 749, FD_ESC = 763, FD_LEAVE = 277, FD_BKSP = 744,
  FD_PLACEHOLDER = '*',
  FD_COLUMN_STEP = 20,
  FD_EXPR_SHOWN = 150,
  FD_CLASS_TYPED = 0x4001,  // character classes the menu line takes as typing
};

// The block last marked (form cells).
struct FdMark {
  int top, left, bottom, right;
};
// Both corners are inclusive. rpFormMark fills it when a block is confirmed, rpFormPick when the
// cursor is on an item; the target stage of rpFormMark takes the block's size from it.
FdMark fdMark;

const char* fdText(int number) {
  const char* t = msgGetText(number, nullptr);
  return t ? t : "";
}

PopupLayout fdLayout() { return popupLayout(); }
// The rows between the frame lines: workTop 2 and workBottom 21 give 18. The minimum of 1 matters,
// because rpFormScroll steps by this height in loops that would not end with 0.
int fdRows() {
  const PopupLayout L = fdLayout();
  return std::max(1, L.workBottom - L.workTop - 1);
}
int fdCols() {
  const PopupLayout L = fdLayout();
  return std::max(1, L.workRight - L.workLeft - 1);
}
// Maps a form row to the screen without clipping. With workTop 2 and firstRow 10, form row 12
// lands on screen row 5. Callers clip to fdWindow first.
int fdScreenRow(int row) { return fdLayout().workTop + 1 + row - rpDsg.firstRow; }
int fdScreenCol(int col) { return fdLayout().workLeft + 1 + col - rpDsg.firstCol; }

RpItemList* fdList() { return rpCur && rpCur->page ? rpCur->page->items : nullptr; }

int fdItemAttr() { return uiColour(ROLE_INV_STANDARD); }

// True only for an item wholly within the block; one that sticks out by a single cell is not
// picked.
bool fdInside(const RpFormItem* it, int top, int left, int bottom, int right) {
  return it->top >= top && it->left >= left && it->bottom <= bottom && it->right <= right;
}

// The text an item shows on a row (0-based within the item).
void fdItemRowText(const RpFormItem* it, int row, char* out, int cap) {
  out[0] = 0;
  switch (it->kind) {
    case 'C':
    case 'F':
      if (row == 0 && it->text) std::snprintf(out, static_cast<size_t>(cap), "%s", it->text);
      break;
    case 'P':
      if (row == 0) std::snprintf(out, static_cast<size_t>(cap), "%s", it->pageText);
      break;
    case 'L':
    case 'X':
      if (it->lines && row <= it->bottom - it->top && it->lines[row]) {
        // The length comes from rpItemLen and the end is written here, so the line need not be
        // null-terminated itself. One byte of cap is held back for the terminator.
        const int n = std::min(rpItemLen(it->lines[row]), cap - 1);
        std::memcpy(out, it->lines[row], static_cast<size_t>(n));
        out[n] = 0;
      }
      break;
    default: break;
  }
}

void fdDrawItem(const RpFormItem* it, int top, int left, int bottom, int right) {
  // Cuts the item to the given block, so that a redraw of a few rows touches no cells outside
  // them.
  const int r1 = std::max<int>(it->top, top), r2 = std::min<int>(it->bottom, bottom);
  const int c1 = std::max<int>(it->left, left), c2 = std::min<int>(it->right, right);
  if (r1 > r2 || c1 > c2) return;
  if (it->kind != FD_PLACEHOLDER && !std::strchr("CFPLX", it->kind)) {
    msgError(RPM_NO_TEXT);
    return;
  }
  const int attr = fdItemAttr();
  const char* label = fdText(RPM_TABLE_LABEL);
  const int labelLen = static_cast<int>(std::strlen(label));
  const int width = it->right - it->left + 1;
  // Centres the label: an item on rows 4 to 8 gets it on row 6, and 8 characters in columns 10 to
  // 29 start at column 16. A label wider than the item starts left of it and loses both ends to
  // the clipping.
  const int labelRow = it->top + (it->bottom - it->top + 1) / 2;
  const int labelCol = it->left + (width - labelLen + 1) / 2;
  char text[RP_LINE_MAX + 1];
  for (int r = r1; r <= r2; ++r) {
    if (it->kind != FD_PLACEHOLDER) fdItemRowText(it, r - it->top, text, sizeof text);
    const int len = static_cast<int>(std::strlen(text));
    for (int c = c1; c <= c2; ++c) {
      int ch = ' ';
      if (it->kind == FD_PLACEHOLDER) {
        ch = '.';
        if (r == labelRow && c >= labelCol && c - labelCol < labelLen) ch = static_cast<unsigned char>(label[c - labelCol]);
      } else if (c - it->left < len) {
        ch = static_cast<unsigned char>(text[c - it->left]);
      }
      scrPutChar(ch, attr, fdScreenRow(r), fdScreenCol(c));
    }
  }
}

// Clears the window's cells of a block of form cells.
void fdClearCells(int top, int left, int bottom, int right) {
  const int attr = uiColour(ROLE_STANDARD);
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) scrPutChar(' ', attr, fdScreenRow(r), fdScreenCol(c));
}

// The window's form rectangle.
void fdWindow(int* top, int* left, int* bottom, int* right) {
  *top = rpDsg.firstRow;
  *left = rpDsg.firstCol;
  *bottom = std::min(rpDsg.firstRow + fdRows() - 1, rpDsg.lastRow);
  *right = std::min(rpDsg.firstCol + fdCols() - 1, rpDsg.lastCol);
}

// The highlight of a marked block: the screen under it saved, a frame drawn.
struct FdHighlight {
  // Screen cells, already clipped. It stays all zero when no part of the block is in the window,
  // and fdHighlightOff takes bottom 0 as that sign.
  CellRect rect;
  // Null when nothing was visible or memory ran out; in the second case rect is set and the cells
  // are redrawn from the items instead.
  void* saved;
};

FdHighlight fdHighlightOn(int top, int left, int bottom, int right) {
  FdHighlight h{};
  int wt, wl, wb, wr;
  fdWindow(&wt, &wl, &wb, &wr);
  // The corners may come in either order, since the cursor can be above or left of the anchor.
  // They are sorted and then cut to the window.
  const int t = std::max(std::min(top, bottom), wt), b = std::min(std::max(top, bottom), wb);
  const int l = std::max(std::min(left, right), wl), r = std::min(std::max(left, right), wr);
  if (t > b || l > r) return h;
  h.rect = CellRect{static_cast<int16_t>(fdScreenRow(t)), static_cast<int16_t>(fdScreenCol(l)),
                    static_cast<int16_t>(fdScreenRow(b)), static_cast<int16_t>(fdScreenCol(r))};
  h.saved = memAllocZero(scrSaveSize(&h.rect));
  if (h.saved) scrSave(h.saved, &h.rect);
  VwFrameClip clip{};
  clip.row = static_cast<int16_t>(rpDsg.firstRow);
  clip.col = static_cast<int16_t>(rpDsg.firstCol);
  clip.scrRow = static_cast<int16_t>(fdScreenRow(rpDsg.firstRow));
  clip.scrCol = static_cast<int16_t>(fdScreenCol(rpDsg.firstCol));
  clip.rows = static_cast<int16_t>(wb - wt + 1);
  clip.cols = static_cast<int16_t>(wr - wl + 1);
  // The frame gets the uncut corners together with the clip, whereas the saved area was cut
  // beforehand.
  vwDrawFrame(nullptr, &clip, nullptr, top, left, bottom, right, uiColour(ROLE_HI_PLEASING), 1, 1);
  return h;
}

// Needs the same corners as fdHighlightOn and has to run before the window scrolls, because the
// redraw path works out the screen cells again from firstRow and firstCol.
void fdHighlightOff(FdHighlight* h, int top, int left, int bottom, int right) {
  if (h->saved) {
    scrRestore(h->saved, &h->rect);
    memFree(&h->saved);
    return;
  }
  if (h->rect.bottom == 0) return;
  int wt, wl, wb, wr;
  fdWindow(&wt, &wl, &wb, &wr);
  const int t = std::max(std::min(top, bottom), wt), b = std::min(std::max(top, bottom), wb);
  const int l = std::max(std::min(left, right), wl), r = std::min(std::max(left, right), wr);
  fdClearCells(t, l, b, r);
  rpFormDrawItems(t, l, b, r);
}

void fdPrompt(int number, int extra) {
  const int attr = uiColour(ROLE_STANDARD);
  scrFillRow(uiPromptRow(), attr);
  scrFillRow(uiMenuRow(), attr);
  char text[300];
  if (extra) std::snprintf(text, sizeof text, "%s %s", fdText(number), fdText(extra));
  else std::snprintf(text, sizeof text, "%s", fdText(number));
  scrPutString(text, attr, uiPromptRow(), 1);
  scrPutString(fdText(RPM_MARK_BACK), attr, uiMenuRow(), 1);
}

void fdPromptClear() {
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
  scrFillRow(uiMenuRow(), uiColour(ROLE_STANDARD));
}

// Appends chain to the end of the list (the test of a copy); the old last item.
RpFormItem* fdAppend(RpItemList* list, RpFormItem* chain) {
  // Breaks the sort order on purpose for the length of the overlap test. The caller keeps the
  // returned item, null for an empty list, and hands it to fdDetach.
  RpFormItem* last = nullptr;
  for (RpFormItem* it = list->first; it; it = it->next) last = it;
  if (last) last->next = chain;
  else list->first = chain;
  return last;
}

void fdDetach(RpItemList* list, RpFormItem* last) {
  if (last) last->next = nullptr;
  else list->first = nullptr;
}

// A copy of an item with its own texts; null when memory ran out.
RpFormItem* fdCopyItem(const RpFormItem* src) {
  RpFormItem* c = nullptr;
  if (!rpAllocT(&c)) return nullptr;
  *c = *src;
  // The structure copy also copied the source's pointers. They are cleared before the first
  // allocation, so a failure below frees only what belongs to the copy.
  c->next = nullptr;
  c->lineArray = nullptr;
  c->text = nullptr;
  c->lines = nullptr;
  bool ok = true;
  if (src->kind == 'C' && src->text) {
    ok = rpSetText(&c->text, src->text) && c->text;
  } else if (src->kind == 'F') {
    // A field gets a buffer of the full name length even when its present name is shorter or
    // missing.
    ok = rpAlloc(reinterpret_cast<void**>(&c->text), RP_FIELD_NAME_MAX + 1);
    if (ok && src->text) std::snprintf(c->text, RP_FIELD_NAME_MAX + 1, "%s", src->text);
  } else if ((src->kind == 'L' || src->kind == 'X') && src->lines) {
    // One pointer for each row the item covers: top 3 and bottom 7 give 5. Only the string at
    // lines[0] is copied, and rpListWidth is then run on the new array; the source's other
    // pointers are not taken over, as they belong to its own memory.
    const int n = src->bottom - src->top + 1;
    ok = rpAllocT(&c->lines, static_cast<long>(sizeof(char*)) * n);
    if (ok) {
      const char* joined = src->lines[0] ? src->lines[0] : "";
      ok = rpAlloc(reinterpret_cast<void**>(&c->lines[0]), static_cast<long>(std::strlen(joined)) + 1);
      if (ok) {
        std::memcpy(c->lines[0], joined, std::strlen(joined) + 1);
        rpListWidth(c->lines, n);
      }
    }
  }
  if (!ok) {
    rpFree(RP_FREE_ITEM, c);
    return nullptr;
  }
  return c;
}

}  // namespace

// ---- The list -----------------------------------------------------------------------------------

void rpFormItemInsert(RpFormItem* item, int chain) {
  // Puts each item after those with a smaller or equal top and left, so equals keep their order of
  // arrival. With chain 0 only the first item goes in and its old next is overwritten; with chain
  // set, next is read before it is relinked.
  RpItemList* list = fdList();
  while (item && list) {
    RpFormItem* next = chain ? item->next : nullptr;
    RpFormItem** at = &list->first;
    while (*at && ((*at)->top < item->top || ((*at)->top == item->top && (*at)->left <= item->left)))
      at = &(*at)->next;
    item->next = *at;
    *at = item;
    item = next;
  }
}

// Takes the item out without freeing it and returns 1, or 0 if it is not in the list. Walking the
// links rather than the items lets the first one be removed without a special case.
int rpFormItemUnlink(RpFormItem* item) {
  RpItemList* list = fdList();
  for (RpFormItem** at = list ? &list->first : nullptr; at && *at; at = &(*at)->next)
    if (*at == item) {
      *at = item->next;
      item->next = nullptr;
      return 1;
    }
  return 0;
}

RpFormItem* rpFormItemAt() {
  RpItemList* list = fdList();
  for (RpFormItem* it = list ? list->first : nullptr; it; it = it->next) {
    // Later items start at this row or lower still, so none of them can cover the cursor.
    if (it->top > rpDsg.row) break;
    if (it->kind != FD_PLACEHOLDER && it->bottom >= rpDsg.row && it->left <= rpDsg.col && it->right >= rpDsg.col)
      return it;
  }
  return nullptr;
}

// ---- Screen upkeep --------------------------------------------------------------------------------

void rpFormDrawItems(int top, int left, int bottom, int right) {
  // Takes form cells and draws only items, clearing nothing; callers blank the area first where
  // old cells could remain.
  RpItemList* list = fdList();
  for (RpFormItem* it = list ? list->first : nullptr; it; it = it->next) {
    // Safe to stop because of the sort by top. The sides have no such order, so they are tested
    // item by item.
    if (it->top > bottom) break;
    if (it->bottom < top || it->right < left || it->left > right) continue;
    fdDrawItem(it, top, left, bottom, right);
  }
}

// Expects firstRow to be moved already. Positive n shifts the picture up, negative n down, and 0
// or a whole window or more repaints everything.
void rpFormScrollRows(int n) {
  int top, left, bottom, right;
  fdWindow(&top, &left, &bottom, &right);
  const PopupLayout L = fdLayout();
  const int h = fdRows();
  if (n == 0 || n >= h || -n >= h) {
    // Blanks the whole inside of the frame, as the form may end before the window does and
    // fdWindow stops at the form's last cell.
    CellRect r{static_cast<int16_t>(L.workTop + 1), static_cast<int16_t>(L.workLeft + 1),
               static_cast<int16_t>(L.workBottom - 1), static_cast<int16_t>(L.workRight - 1)};
    for (int row = r.top; row <= r.bottom; ++row)
      for (int col = r.left; col <= r.right; ++col) scrPutChar(' ', uiColour(ROLE_STANDARD), row, col);
    rpFormDrawItems(top, left, bottom, right);
    return;
  }
  CellRect r{static_cast<int16_t>(L.workTop + 1), static_cast<int16_t>(L.workLeft + 1),
             static_cast<int16_t>(L.workBottom - 1), static_cast<int16_t>(L.workRight - 1)};
  if (n > 0) {
    scrScrollUp(n, &r, uiColour(ROLE_STANDARD));
    // Only the uncovered rows are drawn: with 18 rows, top 10 and n 2 these are 26 and 27.
    // Scrolling down by 2 uncovers 10 and 11.
    rpFormDrawItems(top + h - n, left, bottom, right);
  } else {
    scrScrollDown(-n, &r, uiColour(ROLE_STANDARD));
    rpFormDrawItems(top, left, top - n - 1, right);
  }
}

void rpFormScroll() {
  RpFormDesigner& d = rpDsg;
  const int h = fdRows(), w = fdCols();
  // The movement keys may have left the cursor off the form; this is where it is brought back.
  d.row = std::clamp(d.row, 0, std::max(0, d.lastRow));
  d.col = std::clamp(d.col, 0, std::max(0, d.lastCol));
  // The highest first row that still fills the window: lastRow 59 with 18 rows gives 42. A form
  // shorter than the window gives 0.
  const int maxFirst = std::max(0, d.lastRow - h + 1);
  int moved = 0;
  if (d.row > d.firstRow + h - 1) {
    const int by = d.row - (d.firstRow + h - 1);
    // Far jumps and page keys move the window by whole heights. From firstRow 0 with 18 rows, row
    // 40 leads through 18 to 36. Nearer moves shift it just far enough to show the cursor.
    if (by >= h || d.forcePage) {
      while (d.row > d.firstRow + h - 1) d.firstRow += h;
      d.redraw = 3;
    } else {
      d.firstRow += by;
      moved = by;
      // A full redraw already asked for must not be weakened to a scroll, since items may have
      // changed as well.
      if (d.redraw != 3) d.redraw = 1;
    }
    if (d.firstRow > maxFirst) {
      d.firstRow = maxFirst;
      d.redraw = 3;
    }
  } else if (d.row < d.firstRow) {
    const int by = d.firstRow - d.row;
    if (by >= h || d.forcePage) {
      while (d.row < d.firstRow) d.firstRow -= h;
      d.redraw = 3;
    } else {
      d.firstRow -= by;
      moved = by;
      if (d.redraw != 3) d.redraw = 2;
    }
    // Whole-page steps can overshoot the top: from firstRow 10 with 18 rows, row 5 leads to -8,
    // which becomes 0. The distance no longer matches the step, so everything is redrawn.
    if (d.firstRow < 0) {
      d.firstRow = 0;
      d.redraw = 3;
    }
  }
  const int firstCol = d.firstCol;
  while (d.col >= d.firstCol + w) d.firstCol += FD_COLUMN_STEP;
  while (d.col < d.firstCol) d.firstCol -= FD_COLUMN_STEP;
  // The steps of 20 can run past the right edge. With 78 columns and lastCol 131, column 131 steps
  // to 60 and is pulled back to 54, where it is the last visible column.
  d.firstCol = std::max(0, std::min(d.firstCol, d.lastCol - w + 1));
  // rpFormScrollRows shifts rows only, so a sideways move overrides a pending row scroll with a
  // full redraw.
  if (d.firstCol != firstCol) d.redraw = 3;
  scrCursorSet(fdScreenRow(d.row), fdScreenCol(d.col));
  switch (d.redraw) {
    // Draws the items over what is there without blanking, so cells that an item has given up
    // would stay on the screen.
    case 4: {
      int t, l, b, r;
      fdWindow(&t, &l, &b, &r);
      rpFormDrawItems(t, l, b, r);
      break;
    }
    case 3: rpFormScrollRows(0); break;
    case 1: rpFormScrollRows(moved); break;
    case 2: rpFormScrollRows(-moved); break;
    default: break;
  }
  scrCursorSet(fdScreenRow(d.row), fdScreenCol(d.col));
  // Both requests last for one call; a leftover forcePage would turn the next single-row move into
  // a page jump.
  d.redraw = 0;
  d.forcePage = 0;
}

int rpFormRedraw() {
  const PopupLayout L = fdLayout();
  const int attr = uiColour(ROLE_STANDARD);
  for (int r = L.workTop; r <= L.workBottom; ++r) scrFillRow(r, attr);
  boxDraw(L.workTop, L.workLeft, L.workBottom, L.workRight, attr, 0, 1);
  scrPutString(fdText(RPM_FORM_TITLE), attr, L.workTop, L.workLeft + 2);
  int t, l, b, r;
  fdWindow(&t, &l, &b, &r);
  rpFormDrawItems(t, l, b, r);
  return 0;
}

int rpFormStatus() {
  const int row = uiDescRow();
  const int attr = uiColour(ROLE_STANDARD);
  const PopupLayout L = fdLayout();
  char line[512];
  const char* fmt = msgGetText(RPM_STATUS, nullptr);
  // The position shown counts from the page, not the form: formTop 5 and cursor row 3 show 8.
  int n = std::snprintf(line, sizeof line, fmt ? fmt : "%s %d %d", rpEdit.name, rpDsg.formTop + rpDsg.row,
                        rpDsg.formLeft + rpDsg.col);
  // snprintf returns the length it wanted, not what it wrote. Without the test a cut line would
  // put line + n past the buffer.
  if (const RpFormItem* it = rpFormItemAt(); it && n >= 0 && n < static_cast<int>(sizeof line)) {
    int kindMsg = 0;
    switch (it->kind) {
      case 'F': kindMsg = RPM_KIND_FIELD; break;
      case 'C': kindMsg = RPM_KIND_CALC; break;
      case 'L': kindMsg = RPM_KIND_LIST; break;
      case 'X': kindMsg = RPM_KIND_TEXT; break;
      case 'P': kindMsg = RPM_PAGE_WORD; break;
      default: break;
    }
    char kind[64], name[FD_EXPR_SHOWN + 1];
    std::snprintf(kind, sizeof kind, "%s", kindMsg ? fdText(kindMsg) : "");
    const bool named = it->kind == 'F' || it->kind == 'C';
    std::snprintf(name, sizeof name, "%s", named && it->text ? it->text : "");
    const char* f73 = msgGetText(RPM_ITEM_STATUS, nullptr);
    char item[300];
    std::snprintf(item, sizeof item, f73 ? f73 : "%d %s%s %s", it->font, kind, named ? ":" : "", name);
    std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "  %s", item);
  }
  scrFillRow(row, attr);
  scrPutString(line, attr, row, L.workLeft);
  const char* hint = fdText(RPM_DESIGNER);
  // The extra 1 makes the hint end on workRight itself: with 78 and 10 characters it covers 69 to
  // 78.
  const int col = L.workRight - static_cast<int>(std::strlen(hint)) + 1;
  if (col > 0) scrPutString(hint, attr, row, col);
  scrCursorSet(fdScreenRow(rpDsg.row), fdScreenCol(rpDsg.col));
  return 0;
}

// ---- Keys ------------------------------------------------------------------------------------------

int rpFormMoveKey(int key) {
  // Changes only the cursor and may leave it off the form, so rpFormScroll has to follow. Returns
  // 0 for F10, Enter and Escape, which the caller handles, and 1 for the rest, even for an unknown
  // key that only beeps.
  RpFormDesigner& d = rpDsg;
  const int h = fdRows();
  switch (key) {
    case FD_LEFT: --d.col; break;
    case FD_RIGHT: ++d.col; break;
    case FD_UP: --d.row; break;
    case FD_DOWN: ++d.row; break;
    case FD_BACKTAB: d.col -= 8; break;
    case FD_TAB: d.col += 8; break;
    case FD_PGUP: d.row -= h; d.forcePage = 1; break;
    case FD_PGDN: d.row += h; d.forcePage = 1; break;
    case FD_HOME: d.row = d.firstRow; d.col = d.firstCol; break;
    case FD_END: d.row = std::min(d.firstRow + h - 1, d.lastRow); d.col = d.firstCol; break;
    case FD_CLEFT: d.col = 0; break;
    case FD_CRIGHT: d.col = d.lastCol; break;
    case FD_CHOME: d.row = 0; d.col = 0; break;
    case FD_CEND: d.row = d.lastRow; d.col = 0; break;
    case FD_CPGUP: d.row = 0; break;
    case FD_CPGDN: d.row = d.lastRow; break;
    case 0xF200: case 0xF204: case 0xF208: case 0xF20C: case 0xF210: case 0xF21F: {
      // The event carries screen cells. With the first form row on screen row 3 and firstRow 10,
      // an event on row 5 means form row 12.
      const int r = keyEvent.row - fdScreenRow(d.firstRow) + d.firstRow;
      const int c = keyEvent.col - fdScreenCol(d.firstCol) + d.firstCol;
      d.row = r;
      d.col = c;
      break;
    }
    case FD_F10: case FD_ENTER: case FD_ESC: return 0;
    default: noiseError(); return 1;
  }
  return 1;
}

int rpFormKeyFilter(int key) {
  if (key == FD_F10 || key == FD_ESC || key == FD_LEAVE) return 0;
  // Typed characters, the space and backspace are left to the menu line and do not move the
  // cursor. Without a class table no key counts as typed.
  const bool typed = key < 256 && chrClassTable && (chrClassTable[key] & FD_CLASS_TYPED);
  if (key != ' ' && key != FD_BKSP && !typed && rpFormMoveKey(key)) {
    rpFormScroll();
    rpFormStatus();
  }
  return (key & 0xFF00) == 0xF200 ? 5 : 6;
}

// ---- Marking and picking -----------------------------------------------------------------------------

int rpFormMark(int mode, int stage) {
  // Stages 0 and 1 stretch a block from the anchor, which the caller must have set; stage 2
  // carries the block in fdMark to a target. Mode 2 ends once the block is confirmed. Returns 1
  // when confirmed and 0 when given up.
  RpFormDesigner& d = rpDsg;
  int began = stage;
  if (stage == 0) fdPrompt(RPM_MARK_NEW, 0);
  else if (stage == 1) fdPrompt(RPM_MARK_BLOCK, RPM_MARK_AGAIN);
  else fdPrompt(RPM_MARK_TARGET, 0);
  int secondRow = d.row, secondCol = d.col;
  int result = 1;
  for (;;) {
    int top = d.anchorRow, left = d.anchorCol, bottom = d.row, right = d.col;
    if (stage == 2) {
      // The block moves with the cursor as its top left corner.
      top = d.row;
      left = d.col;
      // Keeps the block's size: one marked on rows 3 to 5 shows on 10 to 12 with the cursor on row
      // 10.
      bottom = d.row + fdMark.bottom - fdMark.top;
      right = d.col + fdMark.right - fdMark.left;
    }
    FdHighlight h = fdHighlightOn(top, left, bottom, right);
    const int k = keyGet();
    // Taken off after each key and before the key is acted on, so the saved cells go back before a
    // scroll can move the picture.
    fdHighlightOff(&h, top, left, bottom, right);
    if (k == 0 || superQuit) {
      result = 0;
      break;
    }
    // Starts a new block at the cursor, even while a target is being chosen.
    if (k == FD_F2) {
      d.anchorRow = d.row;
      d.anchorCol = d.col;
      stage = 1;
      began = 1;
      fdPrompt(RPM_MARK_BLOCK, RPM_MARK_AGAIN);
      continue;
    }
    if (k == FD_ENTER || k == FD_F10) {
      if (stage < 2) {
        secondRow = d.row;
        secondCol = d.col;
        // Sorts the corners, then puts cursor and anchor on the top left one, because the target
        // stage treats the cursor as that corner.
        fdMark.top = std::min(d.anchorRow, d.row);
        fdMark.bottom = std::max(d.anchorRow, d.row);
        fdMark.left = std::min(d.anchorCol, d.col);
        fdMark.right = std::max(d.anchorCol, d.col);
        d.anchorRow = d.row = fdMark.top;
        d.anchorCol = d.col = fdMark.left;
        stage = 2;
        if (mode == 2) {
          d.row = fdMark.bottom;
          d.col = fdMark.right;
          rpFormScroll();
          break;
        }
        fdPrompt(RPM_MARK_TARGET, 0);
        rpFormScroll();
        continue;
      }
      break;
    }
    if (k == FD_ESC) {
      // The first Escape only returns the cursor to the anchor; pressed there, it gives up.
      if (stage < 2 && (d.row != d.anchorRow || d.col != d.anchorCol)) {
        d.row = d.anchorRow;
        d.col = d.anchorCol;
        rpFormScroll();
        continue;
      }
      // Goes back to marking only if the block was marked here. When the caller began at stage 2,
      // on a single item, Escape gives up at once.
      if (stage == 2 && began == 1) {
        stage = 1;
        d.row = secondRow;
        d.col = secondCol;
        fdPrompt(RPM_MARK_BLOCK, RPM_MARK_AGAIN);
        rpFormScroll();
        continue;
      }
      result = 0;
      break;
    }
    if (rpFormMoveKey(k)) rpFormScroll();
  }
  fdPromptClear();
  rpFormStatus();
  return result;
}

// Mode 0 serves copying, 1 moving and 2 picking in place. The chosen items leave the list and
// belong to the caller as a chain in list order. Null means nothing was picked, the user gave up
// or the target did not fit, and the list then holds all its items again.
RpFormItem* rpFormPick(int mode) {
  RpFormDesigner& d = rpDsg;
  RpItemList* list = fdList();
  if (!list) return nullptr;
  if (RpFormItem* at = rpFormItemAt()) {
    d.anchorRow = d.row = at->top;
    d.anchorCol = d.col = at->left;
    fdMark = FdMark{at->top, at->left, at->bottom, at->right};
    // An item under the cursor is its own block, so marking is skipped and only the target is
    // asked for, which mode 2 does not need.
    if (mode != 2 && !rpFormMark(mode, 2)) return nullptr;
  } else {
    d.anchorRow = d.row;
    d.anchorCol = d.col;
    if (!rpFormMark(mode, 1)) return nullptr;
  }
  RpFormItem* chain = nullptr;
  RpFormItem** tail = &chain;
  // After a removal the link already leads to the next item, so it advances only past items that
  // stay.
  for (RpFormItem** at = &list->first; *at;) {
    RpFormItem* it = *at;
    if (it->kind != FD_PLACEHOLDER && fdInside(it, fdMark.top, fdMark.left, fdMark.bottom, fdMark.right)) {
      *at = it->next;
      it->next = nullptr;
      *tail = it;
      tail = &it->next;
    } else {
      at = &it->next;
    }
  }
  if (mode == 2) return chain;
  // The cursor now stands on the target's top left corner. A block from row 3 dropped on row 10
  // gives 7, so an item on rows 4 to 5 goes to 11 to 12.
  d.offRow = d.row - fdMark.top;
  d.offCol = d.col - fdMark.left;
  bool ok = chain != nullptr;
  RpFormItem* last = nullptr;
  bool appended = false;
  // In a copy the originals stay where they are, so they have to be in the list for the overlap
  // test. In a move they are left out, and an item may land on part of its own old place.
  if (ok && mode == 0) {
    last = fdAppend(list, chain);
    appended = true;
  }
  for (RpFormItem* it = chain; ok && it; it = it->next) {
    const int t = it->top + d.offRow, l = it->left + d.offCol, b = it->bottom + d.offRow, r = it->right + d.offCol;
    if (t < 0 || l < 0 || b > d.lastRow || r > d.lastCol) {
      msgError(RPM_OUTSIDE_FORM);
      ok = false;
    } else if (rpItemOverlap(list->first, t, l, b, r, nullptr, RPM_OVERLAP)) {
      ok = false;
    }
  }
  // The chain must be off the list's end before it is inserted again or returned, or its items
  // would be linked twice.
  if (appended) fdDetach(list, last);
  if (!ok) {
    rpFormItemInsert(chain, 1);
    return nullptr;
  }
  return chain;
}

// Finds the room to the right of and below the item's top left corner. It starts from the window's
// edge, or the item's own if further, within the form; neighbours then cut it back.
void rpFormFreeExtent(RpFormItem* item, int* top, int* left, int* bottom, int* right) {
  int wt, wl, wb, wr;
  fdWindow(&wt, &wl, &wb, &wr);
  *top = item->top;
  *left = item->left;
  *right = std::min(std::max<int>(item->right, wr), rpDsg.lastCol);
  *bottom = std::min(std::max<int>(item->bottom, wb), rpDsg.lastRow);
  RpItemList* list = fdList();
  for (RpFormItem* it = list ? list->first : nullptr; it; it = it->next) {
    if (it == item || it->bottom < *top || it->right < *left) continue;
    if (it->top > *bottom) break;
    // The first item below that reaches into the width ends the scan: one starting on row 12 sets
    // bottom to 11. The sort order means no later item starts higher.
    if (it->top > item->bottom && it->left <= *right) {
      *bottom = it->top - 1;
      break;
    }
    // A neighbour alongside limits the width instead: one starting at column 40 leaves 39 as the
    // last free column.
    if (it->left <= *right && it->left > *left) *right = it->left - 1;
  }
}

RpFormItem* rpFormNewItem(int kind) {
  RpFormDesigner& d = rpDsg;
  RpItemList* list = fdList();
  if (!list) return nullptr;
  const int startRow = d.row, startCol = d.col;
  d.anchorRow = d.row;
  d.anchorCol = d.col;
  // Proposes the field's width as the block: column 10 and width 12 put the cursor on 21. The user
  // can still change it while marking.
  if (kind == 'F' && d.newWidth > 0 && d.col + d.newWidth < 256) d.col += d.newWidth - 1;
  if (kind == 'X') {
    RpFormItem probe{};
    probe.top = probe.bottom = static_cast<int16_t>(d.row);
    probe.left = probe.right = static_cast<int16_t>(d.col);
    int t, l, b, r;
    rpFormFreeExtent(&probe, &t, &l, &b, &r);
    d.row = b;
    d.col = r;
  }
  rpFormScroll();
  RpFormItem* item = nullptr;
  // The allocation comes last in the chain of tests, so a refused block leaves nothing to free.
  if (rpFormMark(2, 0) &&
      !rpItemOverlap(list->first, fdMark.top, fdMark.left, fdMark.bottom, fdMark.right, nullptr, RPM_OVERLAP) &&
      rpAllocT(&item)) {
    item->kind = static_cast<char>(kind);
    item->top = static_cast<int16_t>(fdMark.top);
    item->left = static_cast<int16_t>(fdMark.left);
    item->bottom = static_cast<int16_t>(fdMark.bottom);
    item->right = static_cast<int16_t>(fdMark.right);
    item->font = static_cast<uint8_t>(rpFontLastPicked);
    // Counts the new item as a user of its font; fdDelete gives that use back.
    rpFontRetain(item->font);
    rpFormItemInsert(item, 0);
    return item;
  }
  d.row = startRow;
  d.col = startCol;
  d.redraw = 3;
  rpFormScroll();
  return nullptr;
}

// ---- Commands ------------------------------------------------------------------------------------------

namespace {

void fdMove() {
  RpFormItem* chain = rpFormPick(1);
  if (!chain) return;
  // Each item is inserted singly, because its new place may fall between items that did not move.
  // next is saved first, as the insertion overwrites it.
  for (RpFormItem* it = chain; it;) {
    RpFormItem* next = it->next;
    it->next = nullptr;
    it->top = static_cast<int16_t>(it->top + rpDsg.offRow);
    it->bottom = static_cast<int16_t>(it->bottom + rpDsg.offRow);
    it->left = static_cast<int16_t>(it->left + rpDsg.offCol);
    it->right = static_cast<int16_t>(it->right + rpDsg.offCol);
    rpFormItemInsert(it, 0);
    it = next;
  }
  rpDsg.redraw = 3;
}

void fdCopy() {
  RpFormItem* chain = rpFormPick(0);
  if (!chain) return;
  for (RpFormItem* it = chain; it; it = it->next) {
    RpFormItem* c = fdCopyItem(it);
    // A copy that could not be made is skipped; the others still go in.
    if (!c) continue;
    c->top = static_cast<int16_t>(c->top + rpDsg.offRow);
    c->bottom = static_cast<int16_t>(c->bottom + rpDsg.offRow);
    c->left = static_cast<int16_t>(c->left + rpDsg.offCol);
    c->right = static_cast<int16_t>(c->right + rpDsg.offCol);
    rpFontRetain(c->font);
    rpFormItemInsert(c, 0);
  }
  // The originals go back only now, since inserting them relinks the next pointers that the loop
  // above follows.
  rpFormItemInsert(chain, 1);
  rpDsg.redraw = 3;
}

void fdDelete() {
  RpFormItem* chain = rpFormPick(2);
  if (!chain) {
    msgError(RPM_NO_ITEM);
    return;
  }
  // Only a pick of two or more items asks first. On refusal the items have to be put back, as the
  // pick took them out.
  if (chain->next && askMsg(RPM_DELETE_ASK) != 1) {
    rpFormItemInsert(chain, 1);
    rpDsg.redraw = 3;
    return;
  }
  for (RpFormItem* it = chain; it;) {
    RpFormItem* next = it->next;
    rpFontRelease(it->font);
    rpFree(RP_FREE_ITEM, it);
    it = next;
  }
  rpDsg.redraw = 3;
}

void fdFont() {
  RpFormItem* chain = rpFormPick(2);
  if (!chain) {
    msgError(RPM_NO_ITEM);
    return;
  }
  RpFontEntry chosen{};
  // The first item's font stands for the whole pick. A negative result leaves the fonts alone, and
  // the items return to the list either way.
  const int n = rpFontPick(&chosen, chain->font);
  if (n >= 0) {
    for (RpFormItem* it = chain; it; it = it->next) {
      // Takes the new use before giving up the old one, so that choosing the same font again never
      // brings its count to zero in between.
      rpFontRetain(n);
      rpFontRelease(it->font);
      it->font = static_cast<uint8_t>(n);
    }
  }
  rpFormItemInsert(chain, 1);
  rpDsg.redraw = 3;
}

// Reads the next byte of the command and moves past it. Without a command it gives 0, which code 9
// takes as picking a font for later items.
int fdByte() { return cmdCursor ? *cmdCursor++ : 0; }

}  // namespace

void rpFormCommand(int code) {
  switch (code) {
    case 0: case 1: case 2: case 3: case 4: {
      // The menu's order decides the kind: code 2 makes an 'L' item.
      static const char kinds[] = "CFLPX";
      if (rpEditors.formNew) rpEditors.formNew(kinds[code]);
      else noiseError();
      break;
    }
    case 5: fdCopy(); break;
    case 6:
      if (rpEditors.formEdit) rpEditors.formEdit();
      else noiseError();
      break;
    case 7: fdMove(); break;
    case 8: fdDelete(); break;
    case 9: {
      const int sub = fdByte();
      if (sub == 0) {
        RpFontEntry e{};
        rpFontPickLast(&e);
      } else if (sub == 1) {
        fdFont();
      }
      break;
    }
    default: msgError(RPM_BAD_CHOICE); break;
  }
  // The handlers above leave most of the drawing as a request in redraw; this call carries it out.
  rpFormScroll();
  rpFormStatus();
}

// ---- The designer ------------------------------------------------------------------------------------------

void rpFormSetUp() {
  const RpPageSetup* p = rpCur ? rpCur->page : nullptr;
  const PopupLayout L = fdLayout();
  // Wipes the whole record, so the settings below must come after it.
  rpDsg = RpFormDesigner{};
  rpDsg.pickedField = -1;
  rpDsg.statusClear = 1;
  if (p) {
    // Turns page positions into 0-based form cells: formTop 5 and formBottom 24 give lastRow 19.
    rpDsg.lastRow = std::max(0, p->formBottom - p->formTop);
    rpDsg.lastCol = std::max(0, p->formRight - p->formLeft);
    rpDsg.formTop = p->formTop;
    rpDsg.formLeft = p->formLeft;
  }
  rpDsg.sheet[0] = static_cast<int16_t>((L.workTop + L.workBottom) / 2);
  rpDsg.sheet[1] = static_cast<int16_t>(L.workLeft + 1);
  rpDsg.sheet[2] = static_cast<int16_t>(L.workBottom - 1);
  rpDsg.sheet[3] = static_cast<int16_t>(L.workRight - 1);
  rpDsg.placeholder = nullptr;
  if (!p || !p->table || !p->items) return;
  const int top = (p->formRepeat && p->layoutA == 1 ? 1 : p->tableTop) - p->formTop;
  const int left = p->tableLeft - p->formLeft;
  const int bottom = p->tableBottom - p->formTop;
  const int right = p->tableRight - p->formLeft;
  // A table wholly outside the form area gets no placeholder; one that reaches in partly is cut to
  // the form below.
  if (bottom < 0 || right < 0 || top > rpDsg.lastRow || left > rpDsg.lastCol) return;
  RpFormItem* ph = nullptr;
  if (!rpAllocT(&ph)) return;
  ph->kind = FD_PLACEHOLDER;
  ph->top = static_cast<int16_t>(std::max(0, top));
  ph->left = static_cast<int16_t>(std::max(0, left));
  ph->bottom = static_cast<int16_t>(std::min(bottom, rpDsg.lastRow));
  ph->right = static_cast<int16_t>(std::min(right, rpDsg.lastCol));
  rpDsg.placeholder = ph;
  // The placeholder stands in the page's own item list, so drawing and overlap tests meet it like
  // an item. rpFormDesign has to take it out before it ends, or it would stay among the report's
  // items.
  rpFormItemInsert(ph, 0);
}

int rpFormDesign() {
  RpPageSetup* p = rpCur ? rpCur->page : nullptr;
  if (!p || !p->items) {
    msgError(RPM_NO_FORM);
    return 1;
  }
  rpFormSetUp();
  scrCursorPush(2);
  RpScreenSave save{};
  rpScreenPush(&save, RP_FORM_TABLE, rpFormKeyFilter, rpFormCommand, rpFormStatus, rpFormRedraw);
  bool first = true;
  do {
    // Scrolling comes before the status line, so that the position shown is the clamped one.
    rpFormScroll();
    if (first) scrFillRow(uiDescRow(), uiColour(ROLE_STANDARD));
    first = false;
    rpFormStatus();
  } while (!superQuit && rpCmdLine());
  if (rpDsg.placeholder) {
    if (!rpFormItemUnlink(rpDsg.placeholder)) msgError(RPM_NO_TEXT);
    rpFree(RP_FREE_ITEM, rpDsg.placeholder);
    rpDsg.placeholder = nullptr;
  }
  scrCursorPop();
  rpScreenPop(&save);
  return 1;
}
