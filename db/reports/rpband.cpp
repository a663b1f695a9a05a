// The band editor of the table layout screen: group band lines (printed when
// their break field changes) and total band lines (printed at the end), each
// with its option sheet (sections 7 and 17 of the database option file), its
// text and its totals, column by column. While a line is edited its label
// shows at the top of the work area and its totals under the ruler.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/views/dbpick.h"
#include "db/reports/report.h"
#include "db/reports/rpedit.h"
#include "db/reports/rphelp.h"
#include "db/reports/rprun.h"
#include "db/reports/rpstate.h"
#include "db/storage/dbview.h"
#include "db/views/vwaccess.h"
#include "db/views/vwvalue.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"

// Lets the user insert, change, delete and set fonts for the lines of a linked band list.
// rpBandEdit runs the command line and rpBandCommand sends a choice to its routine. A line being
// defined passes through the break field choice (group lines), the option sheet, the totals and a
// text check, and returns to the sheet when that check fails. The steps share rpLay.band as the
// current line and rpLay.current as the current column. A sequence number holds band times 100
// plus line, so the list is renumbered after links or break fields change.
RpBandEditor rpBnd;

namespace {

// The BK_ values must match the opt_key numbers of the option sheet. Keys 1 to 5 have no name
// here: they fill the five entries of a band's lines array.
enum : int {
  BE_F3 = 317, BE_F4 = 318, BE_F6 = 320, BE_F10 = 324, BE_ENTER = 749, BE_ESC = 763,
  BE_TAB = 745, BE_BACKTAB = 271, BE_LEFT = 331, BE_RIGHT = 333, BE_ALT_Y = 277,
  BE_OPEN_MODE = 0x5000,
  BE_LABEL_WIDTH = 37,
  BE_ARROW = 24,           // the up-arrow of the screen code page
  BE_KINDS = 8,            // summary kinds
  BE_TEXT_SUMMARY = 8,     // the only kind a text-class field column takes
  // Keys of the band sheets.
  BK_TEXT = 6, BK_PAGE_MODE = 7, BK_GROUP = 8, BK_COUNT = 9, BK_PAGE_LINE = 10, BK_PAGE_COL = 11,
  BK_LABELS = 12, BK_OPTION = 13,
};

RpTable* beTable() { return rpCur && rpCur->page ? rpCur->page->table : nullptr; }

// The list that the commands work on, chosen by rpBnd.totals. It returns the address of the
// table's own head pointer, so inserting or deleting the first line updates the table itself. Null
// means there is no table.
RpBand** beList() {
  RpTable* t = beTable();
  if (!t) return nullptr;
  return rpBnd.totals ? &t->totals : &t->groups;
}

const char* beText(int number) {
  const char* t = msgGetText(number, nullptr);
  return t ? t : "";
}

int beTop() { return popupLayout().workTop; }

RpColumn* beFirstColumn() {
  RpTable* t = beTable();
  return t ? t->columns : nullptr;
}

// The cursor goes to the column's first position along with the selection. A null column leaves
// the selection as it was.
void beMakeCurrent(RpColumn* c) {
  if (!c) return;
  rpLay.current = rpLay.marked = c;
  rpLay.cursor = c->firstCol;
}

// Frees the line with its text, totals and buffers but does not release the line's own font.
// rpBandUnlink does that, so a line in the list must be unlinked first.
void beFreeLine(RpBand* b) {
  rpBandClear(b);
  memFree(&b->valueBuf);
  memFree(&b->expanded);
  memFree(&b);
}

// Removes a line given up while it was being inserted.
void beGiveUp(RpBand* b) {
  RpBand** list = beList();
  // The current line pointer is dropped before the memory goes, since the drawing routines follow
  // rpLay.band.
  if (rpLay.band == b) rpLay.band = nullptr;
  if (list) rpBandUnlink(list, b);
  beFreeLine(b);
}

// Writes text centred on logical position c of the line, clipped to the
// shown stretch.
void beCentred(int row, int c, const char* text) {
  const int n = static_cast<int>(std::strlen(text));
  // A text of 5 characters centred on position 40 starts at 38 and covers 38 to 42. With
  // firstShown at 10 its first character lands 28 cells right of screenLeft.
  const int start = c - n / 2;
  const int attr = uiColour(ROLE_STANDARD);
  for (int i = 0; i < n; ++i) {
    const int k = start + i - rpLay.firstShown;
    if (k < 0 || k >= rpLay.visibleWidth) continue;
    scrPutChar(static_cast<unsigned char>(text[i]), attr, row, rpLay.screenLeft + k);
  }
}

// Rounds down: a column from 10 to 19 has its middle at 14.
int beMiddle(const RpColumn* c) { return (c->firstCol + c->lastCol) / 2; }

// 1 when the column's values are of the text class.
int beColumnIsText(const RpColumn* c) {
  // Kind 1 counts as text outright, kind 0 is judged by its data type, and other kinds are treated
  // as not text.
  if (c->kind == 1) return 1;
  if (c->kind == 0) return vwTypeIsText(c->dataType);
  return 0;
}

// The view item's name into a band's name field.
void beTakeName(RpBand* b) {
  // With no view, no break field or no name found, the band's name becomes an empty string.
  const char* n = dbCurView && b->breakItem >= 0 ? vwItemName(dbCurView, b->breakItem) : nullptr;
  std::snprintf(b->name, sizeof b->name, "%s", n ? n : "");
}

// The operation menu's choice, set by its command handler.
int beMenuCode = -1;
void beMenuHandler(int code) { beMenuCode = code; }

}  // namespace

// ---- Small list services --------------------------------------------------------------------

RpBand* rpBandLast(RpBand* list) {
  RpBand* b = list;
  while (b && b->next) b = b->next;
  return b;
}

// Empties a line but keeps the line itself, its links and its own font. Each total gives back the
// font reference it took in rpBandItemAdd. The next pointer is read before the total is freed.
void rpBandClear(RpBand* b) {
  if (!b) return;
  memFree(&b->text);
  for (RpBandItem* it = b->items; it;) {
    RpBandItem* n = it->next;
    rpFontRelease(it->font);
    memFree(&it);
    it = n;
  }
  b->items = nullptr;
}

// Takes the line out of the list without freeing it and gives back its font reference. The links
// are cleared here, so a caller that needs a neighbour must read it beforehand. The remaining
// lines are renumbered unless the list is now empty.
void rpBandUnlink(RpBand** list, RpBand* b) {
  if (!list || !b) return;
  if (b->prev) b->prev->next = b->next;
  else if (*list == b) *list = b->next;
  if (b->next) b->next->prev = b->prev;
  b->next = b->prev = nullptr;
  rpFontRelease(b->font);
  if (*list) rpBandRenumber(*list);
}

// ---- Drawing ------------------------------------------------------------------------------------

void rpBandClearLabel() {
  const PopupLayout L = popupLayout();
  const int attr = uiColour(ROLE_STANDARD);
  // Clears workLeft + 1 to workLeft + 37, stopping short of the right edge. rpBandShowLabel cuts
  // its text to fit this same stretch.
  for (int c = L.workLeft + 1; c <= L.workLeft + BE_LABEL_WIDTH && c < L.workRight; ++c)
    scrPutChar(' ', attr, L.workTop + 1, c);
}

void rpBandClearItems() {
  const int attr = uiColour(ROLE_STANDARD);
  // Row 7 below the top holds the arrows and rows 8 to 17 hold the names. A low work area ends the
  // stretch earlier, one row above its bottom.
  const int last = std::min(beTop() + 17, popupLayout().workBottom - 1);
  for (int r = beTop() + 7; r <= last; ++r)
    for (int k = 0; k < rpLay.visibleWidth; ++k) scrPutChar(' ', attr, r, rpLay.screenLeft + k);
}

void rpBandClearArea() {
  const int attr = uiColour(ROLE_STANDARD);
  const PopupLayout L = popupLayout();
  // With a current line the totals rows are cleared too, down to row 16 instead of row 8.
  // rpLay.band must therefore be set or cleared before the call.
  const int last = std::min(beTop() + (rpLay.band ? 16 : 8), L.workBottom - 1);
  for (int r = beTop() + 3; r <= last; ++r)
    for (int c = L.workLeft + 1; c < L.workRight; ++c) scrPutChar(' ', attr, r, c);
  rpTableCursorHome();
}

// Draws the marker of column c and its totals from it on; with no total, the
// marker of the current line's column alone.
void rpBandDrawColumnItems(RpBandItem* from) {
  RpBand* b = static_cast<RpBand*>(rpLay.band);
  if (!b) return;
  RpColumn* c = from ? from->col : b->column;
  if (!c) return;
  const int mid = beMiddle(c);
  const int top = beTop();
  // The arrow is drawn when the column's middle is in view. The names below it are clipped
  // character by character in beCentred, so part of a name can show without the arrow.
  if (mid >= rpLay.firstShown && mid < rpLay.firstShown + rpLay.visibleWidth)
    scrPutChar(BE_ARROW, uiColour(ROLE_STANDARD), top + 7, rpLay.screenLeft + mid - rpLay.firstShown);
  int row = top + 8;
  // In the break field's column the break mark takes the first row, which moves the totals down by
  // one. Eight kinds and the mark need nine rows, and rows 8 to 17 give ten where the work area is
  // tall enough.
  if (c == b->column) {
    beCentred(row, mid, beText(RPM_BAND_BREAK_MARK));
    ++row;
  }
  const int last = std::min(top + 17, popupLayout().workBottom - 1);
  for (RpBandItem* it = from; it && it->col == c && row <= last; it = it->next, ++row)
    beCentred(row, mid, rpKeyword(it->summary));
}

void rpBandDrawItems() {
  RpBand* b = static_cast<RpBand*>(rpLay.band);
  if (!b) return;
  rpBandClearItems();
  // Drawn first and on its own, so that the break column gets its arrow and mark even when it has
  // no totals.
  rpBandDrawColumnItems(nullptr);
  const int right = rpLay.firstShown + rpLay.visibleWidth - 1;
  for (RpBandItem* it = b->items; it;) {
    if (it->col && it->col->firstCol > right) break;
    rpBandDrawColumnItems(it);
    // Skips the rest of this column's totals, which the call above has already drawn. This relies
    // on the totals of one column standing next to each other in the list.
    RpColumn* c = it->col;
    while (it && it->col == c) it = it->next;
  }
}

// Shows a line, or with null the place after the last line, and sets rpLay.band to match. A null
// argument gives the number the next line would get, in the inverse colour.
void rpBandShowLabel(RpBand* b) {
  rpBandClearLabel();
  rpBandClearItems();
  RpBand** list = beList();
  int n = 1, m = 0;
  if (b) {
    rpLay.band = b;
    rpBandDrawItems();
    n = b->sequence / 100;
    m = b->sequence % 100;
  } else {
    rpLay.band = nullptr;
    RpBand* last = list ? rpBandLast(*list) : nullptr;
    if (last) {
      n = last->sequence / 100;
      m = last->sequence % 100;
      if (rpBnd.totals || n == 15) {
        m = m == 0 ? 2 : m + 1;
      } else {
        ++n;
        m = 0;
      }
    } else {
      n = 1;
      m = 0;
    }
  }
  char label[160];
  if (rpBnd.totals) {
    char word[64];
    // The word is copied before beText is called again, so the label does not depend on the first
    // string outliving the second lookup.
    std::snprintf(word, sizeof word, "%s", beText(RPM_BAND_TOTAL_WORD));
    std::snprintf(label, sizeof label, "%s %s %d: ", word, beText(RPM_BAND_LINE_WORD), m ? m : n);
  } else if (m > 0) {
    char word[64];
    std::snprintf(word, sizeof word, "%s", beText(RPM_BAND_GROUP_WORD));
    std::snprintf(label, sizeof label, "%s %d %s %d: ", word, n, beText(RPM_BAND_LINE_WORD), m);
  } else {
    std::snprintf(label, sizeof label, "%s  %d: ", beText(RPM_BAND_GROUP_WORD), n);
  }
  if (b && b->breakItem >= 0) {
    const size_t k = std::strlen(label);
    std::snprintf(label + k, sizeof label - k, "%s", b->name);
  }
  // Leaves at most 36 characters. Written from workLeft + 2 they end at workLeft + 37, the last
  // cell that rpBandClearLabel wipes.
  label[BE_LABEL_WIDTH - 1] = 0;
  const PopupLayout L = popupLayout();
  scrPutString(label, uiColour(b ? ROLE_STANDARD : ROLE_INV_STANDARD), L.workTop + 1, L.workLeft + 2);
  rpTableStatusLine(nullptr);
}

// The label of the list's last line, or none for an empty list.
void rpBandShowLast() {
  RpBand** list = beList();
  RpBand* last = list ? rpBandLast(*list) : nullptr;
  if (last) {
    rpBandShowLabel(last);
  } else {
    rpBandClearLabel();
    rpBandClearItems();
  }
}

// Redraws the table first and the label with its totals on top of it. Also handed to rpScreenPush
// as the editor's repaint routine.
int rpBandRepaint() {
  rpTableDrawScreen(0);
  if (RpBand* b = static_cast<RpBand*>(rpLay.band)) rpBandShowLabel(b);
  return 0;
}

// ---- Picking ------------------------------------------------------------------------------------

int rpBandPick(RpBand** line, int allowEnd) {
  RpBand** list = beList();
  if (!list || !*list) return 0;
  msgInfoBelow(RPM_BAND_PICK);
  // Null stands for the place after the last line. The caller's pointer is written on Enter alone,
  // so leaving with Esc or F10 returns 0 and keeps it unchanged.
  RpBand* at = *line;
  for (;;) {
    rpBandShowLabel(at);
    const int k = keyGet();
    if (k == 0 || superQuit || k == BE_F10 || k == BE_ESC) return 0;
    if (rpTableKey()) continue;
    if (k == BE_F3) {
      // From the end place F3 steps back to the last line. On the first line it beeps.
      if (!at) at = rpBandLast(*list);
      else if (at->prev) at = at->prev;
      else noiseError();
    } else if (k == BE_F4) {
      // F4 on the last line moves to the end place when allowEnd is set, which insertion uses to
      // append. Otherwise it beeps.
      if (at && at->next) at = at->next;
      else if (at && allowEnd) at = nullptr;
      else noiseError();
    } else if (k == BE_ENTER) {
      *line = at;
      return 1;
    } else {
      noiseError();
    }
  }
}

// Enter takes the field of the current column, and F6 picks from the view's fields, including one
// that no column shows. On success keyCurrent tells the caller which way was used. On leaving,
// column and item are not written.
int rpBandPickBreak(RpColumn** column, int* item) {
  scrFillRow(uiMenuRow(), uiColour(ROLE_STANDARD));
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
  msgInfo(RPM_BAND_BREAK_PROMPT);
  for (;;) {
    const int k = keyGet();
    if (k == 0 || superQuit || k == BE_F10 || k == BE_ESC) return 0;
    if (k == BE_ENTER) {
      RpColumn* c = rpLay.current;
      // A break needs a view field, so a column of another kind is refused and the prompt stays
      // open.
      if (!c || c->kind != 0) {
        msgError(RPM_BAND_NOT_FIELD);
        continue;
      }
      *item = c->item;
      *column = c;
      return 1;
    }
    if (k == BE_F6) {
      char picked[DB_PICK_TEXT_MAX + 3] = "";
      if (dbCurView && *item >= 0) {
        const char* n = vwItemName(dbCurView, *item);
        // Two brackets and the closing zero account for the 3 extra bytes of the buffer. The
        // current break field is passed in this form as the picker's starting text.
        if (n) std::snprintf(picked, sizeof picked, "[%s]", n);
      }
      if (dbPickField(nullptr, picked, nullptr, 1, 0, 0, 0) <= 0 || !picked[0]) {
        // The field picker reads keys itself, so the F6 that opened it is put back as the current
        // key.
        keyCurrent = BE_F6;
        continue;
      }
      char* name = rpTrim(picked);
      if (*name == '[') ++name;
      if (char* e = std::strchr(name, ']')) *e = 0;
      const int got = dbCurView ? vwFindItem(dbCurView, name) : -1;
      if (got < 0) continue;
      const DbViewItem& vi = dbCurView->vw_items[got];
      // When the table's index is known, a column-type item must belong to that table. An index of
      // -1 turns the test off.
      if (rpBnd.tableIndex >= 0 && (vi.vi_flags & DB_ITEM_COLUMN) && vi.vi_pos != rpBnd.tableIndex) continue;
      *item = got;
      *column = rpColumnFind(beFirstColumn(), got);
      keyCurrent = BE_F6;
      return 1;
    }
    if (!rpTableKey()) noiseError();
  }
}

// ---- The sheet ----------------------------------------------------------------------------------

OptRec* rpBandSheetLoad(RpBand* b, int isNew) {
  FileRec f{};
  f.handle = -1;
  const char* name = msgGetText(RP_OPTION_FILE, nullptr);
  const int section = rpBnd.totals ? RP_OPT_SECTION_TOTAL_BAND : RP_OPT_SECTION_GROUP_BAND;
  OptRec* list = optListLoad(name ? name : "", &f, section, BE_OPEN_MODE);
  if (f.flags & FILE_OPEN) fileClose(&f);
  if (!list) return nullptr;
  auto set = [&](int key, int value) {
    if (OptRec* r = optFind(list, key)) r->opt_value = static_cast<int16_t>(value);
  };
  // The list's first record tells which form of the sheet applies: 3 for totals, 1 for the first
  // line of a band, 2 for a further line. Sequences 200 and 201 give 1, while 202 gives 2.
  const int first = rpBnd.totals ? 3 : (b->sequence % 100 < 2 ? 1 : 2);
  list->opt_value = static_cast<int16_t>(first);
  if (first == 2 && b->prev) {
    b->groupSwitch = b->prev->groupSwitch;
    if (OptRec* r = optFind(list, BK_GROUP)) {
      r->opt_value = static_cast<int16_t>(b->groupSwitch == 1 ? 1 : 2);
      // Shown, not changed: the lines of one band share the switch.
      char shown[300];
      char word[64] = "";
      const char* words = r->opt_text ? r->opt_text : "";
      const char* p = words;
      // The option's words are separated by spaces, with underscores standing for spaces inside a
      // word. For the words "one_a two", value 1 shows "one a" and value 2 shows "two".
      for (int i = 1; i < r->opt_value && p; ++i) {
        p = std::strchr(p, ' ');
        if (p) ++p;
      }
      if (p) {
        int n = 0;
        while (p[n] && p[n] != ' ' && n < 63) {
          word[n] = p[n] == '_' ? ' ' : p[n];
          ++n;
        }
        word[n] = 0;
      }
      std::snprintf(shown, sizeof shown, "%s %s", r->opt_label ? r->opt_label : "", word);
      optSetLabel(&r->opt_label, shown);
      r->opt_type = 'u';
    }
  }
  if (!isNew) {
    // An entry of 0 in the line is choice 5 on the sheet. rpBandSheetStore turns 5 back into 0,
    // and the two must stay in step.
    for (int i = 0; i < 5; ++i) set(i + 1, b->lines[i] ? b->lines[i] : 5);
    if (!rpOptSetText(optFind(list, BK_TEXT), b->text ? b->text : "")) {
      optListFree(list, nullptr);
      return nullptr;
    }
    set(BK_PAGE_MODE, b->pageMode + 1);
    // A further line of a band already has its switch from the line before it, so it is not set
    // again.
    if (first != 2) set(BK_GROUP, b->groupSwitch == 1 ? 1 : 2);
    set(BK_COUNT, b->countLine == 1 ? 1 : 2);
    set(BK_PAGE_LINE, b->pageLine);
    set(BK_PAGE_COL, b->pageCol);
    set(BK_LABELS, b->itemLabels ? 1 : 2);
    set(BK_OPTION, b->optSwitch ? 1 : 2);
  }
  return list;
}

// The reverse of rpBandSheetLoad. Choices count from 1: page mode 1 is stored as 0, and for the
// two-way options choice 1 becomes 1 and the other becomes 0. Options with other keys are skipped.
void rpBandSheetStore(RpBand* copy, OptRec* list) {
  for (OptRec* r = list; r; r = r->opt_next) {
    const int v = r->opt_value;
    switch (r->opt_key) {
      case 1: case 2: case 3: case 4: case 5:
        copy->lines[r->opt_key - 1] = static_cast<uint8_t>(v == 5 ? 0 : v);
        break;
      case BK_TEXT: rpSetText(&copy->text, r->opt_text ? r->opt_text : ""); break;
      case BK_PAGE_MODE: copy->pageMode = static_cast<int16_t>(v - 1); break;
      case BK_GROUP: copy->groupSwitch = static_cast<uint8_t>(v == 1); break;
      case BK_COUNT: copy->countLine = static_cast<int16_t>(v == 1); break;
      case BK_PAGE_LINE: copy->pageLine = static_cast<int16_t>(v); break;
      case BK_PAGE_COL: copy->pageCol = static_cast<int16_t>(v); break;
      case BK_LABELS: copy->itemLabels = static_cast<uint8_t>(v == 1); break;
      case BK_OPTION: copy->optSwitch = static_cast<uint8_t>(v == 1); break;
      default: break;
    }
  }
}

// Called by the option list while the sheet is edited. It judges the sheet on F10 and returns 3 at
// once for other calls. A refusal returns 1 with accepted cleared and optCurKey naming the option
// to correct.
int rpBandSheetCheck(void* arg) {
  if (arg != static_cast<void*>(edSharedText)) return 3;
  if (keyCurrent != BE_F10) return 3;
  rpBnd.accepted = 1;
  RpBand& c = rpBnd.copy;
  rpBandSheetStore(&c, rpBnd.list);
  const RpPageSetup* p = rpCur ? rpCur->page : nullptr;
  // Each of the page line and the page column is tested only when it is set.
  bool ok = true;
  if (p && c.pageLine != 0 && (c.pageLine < p->tableTop || c.pageLine > p->tableBottom)) {
    rpMsgWithText(RPM_BAND_OUTSIDE, beText(RPM_BAND_PAGE_LINE_WORD));
    optCurKey = BK_PAGE_LINE;
    ok = false;
  }
  if (p && c.pageCol != 0 && (c.pageCol < p->tableLeft || c.pageCol > p->tableRight)) {
    rpMsgWithText(RPM_BAND_OUTSIDE, beText(RPM_BAND_PAGE_COL_WORD));
    // If the page line is refused as well, optCurKey stays on it, as the earlier of the two
    // options.
    if (ok) optCurKey = BK_PAGE_COL;
    ok = false;
  }
  if (!ok) {
    rpBnd.accepted = 0;
    return 1;
  }
  // For a new line the text check waits until its totals are chosen, when rpBandDefine makes it. A
  // line with its own page line or page column skips it here.
  if (c.pageLine == 0 && c.pageCol == 0 && !rpBnd.newLine && !rpBandCheckText(&c, c.text)) {
    rpBnd.accepted = 0;
    optCurKey = BK_TEXT;
    return 1;
  }
  return 3;
}

int rpBandSheet(RpBand* b, int isNew) {
  OptRec* list = rpBandSheetLoad(b, isNew);
  // Returns 1 when the sheet could not be loaded, unless Esc was the last key. A result of 1
  // therefore does not prove that values were stored.
  if (!list) return keyCurrent != BE_ESC;
  // The sheet works on a copy, so Esc leaves the line's stored options alone. The copy shares the
  // totals list, which the text check reads. Its text pointer is cleared so that storing and
  // freeing the copy's text cannot touch the line's own.
  rpBnd.copy = *b;
  rpBnd.copy.text = nullptr;
  rpBnd.newLine = isNew;
  rpBnd.accepted = 0;
  rpBnd.list = list;
  const PopupLayout L = popupLayout();
  int16_t rect[4] = {static_cast<int16_t>(L.workBottom - 10), static_cast<int16_t>(L.workLeft + 1),
                     static_cast<int16_t>(L.workBottom - 1), static_cast<int16_t>(L.workRight - 1)};
  const CellRect area{rect[0], rect[1], rect[2], rect[3]};
  void* under = nullptr;
  const int saved = popupSave(&area, &under);
  const int errorsBefore = rpRun.errors;
  optListEdit(list, rect, rpBandSheetCheck, nullptr, 0);
  const int escaped = keyCurrent == BE_ESC;
  // Values go back when F10 was accepted and no new error was counted during the edit. Just the
  // sheet's options are copied: links, totals, font and break field stay as they are in the line.
  if (!escaped && rpBnd.accepted && rpRun.errors == errorsBefore) {
    RpBand& c = rpBnd.copy;
    std::memcpy(b->lines, c.lines, sizeof b->lines);
    b->groupSwitch = c.groupSwitch;
    b->countLine = c.countLine;
    b->pageMode = c.pageMode;
    b->pageLine = c.pageLine;
    b->pageCol = c.pageCol;
    b->itemLabels = c.itemLabels;
    b->optSwitch = c.optSwitch;
    rpSetText(&b->text, c.text ? c.text : "");
    rpEdit.changed = 1;
  }
  memFree(&rpBnd.copy.text);
  rpBnd.list = nullptr;
  optListFree(list, nullptr);
  // If the cells under the sheet could not be saved, the whole screen is drawn again instead.
  if (saved) popupRestore(&area, &under);
  else rpBandRepaint();
  return escaped ? 0 : 1;
}

// Returns 1 when the text is usable. Text beginning with = must compile and give a string, a blank
// or an unavailable value; plain text must fit to the left of the totals. A refusal has already
// shown its message.
int rpBandCheckText(RpBand* b, const char* text) {
  int need = 0;
  if (text && text[0] == '=') {
    calcLastError = 0;
    const int len = parseExprCompile(text + 1);
    bool good = false;
    if (len > 0 && parseResult == 1) {
      CalcValue* v = calcEvalCompiled(calcCodeBuf, static_cast<size_t>(len));
      // A blank or unavailable value (no record at hand) does not tell the
      // type: it is not refused.
      good = v && (v->type == CV_STRING || v->type == CV_SHORTSTR || v->type == CV_BLANK || v->type == CV_NA);
      calcPop();
      if (!good) msgError(RPM_EXPR_LEFTOVER);
    } else if (len > 0 && parseResult == 2) {
      msgError(RPM_EXPR_LEFTOVER);
    } else {
      msgEvalError();
    }
    if (!good) {
      rpMsgWithText(RPM_EXPR_FAILED, text);
      return 0;
    }
    // A formula counts as two positions, whatever the length of its result. Plain text needs its
    // length plus a gap: 5 characters need 6.
    need = 2;
  } else if (text && *text) {
    need = static_cast<int>(std::strlen(text)) + 1;
  }
  // A line with its own page column skips the room test.
  if (b->pageCol != 0) return 1;
  const int pw = std::max<int>(1, rpLay.pw);
  for (const RpBandItem* it = b->items; it; it = it->next) {
    if (!it->col) continue;
    // Positions run on over screen pages of pw columns, so the remainder is the place within one
    // page. With pw 80, column 90 is at 10. A 3-letter total name before it takes 4, leaving 6: a
    // text of 5 characters fits and one of 6 is refused.
    int first = it->col->firstCol % pw;
    if (b->itemLabels) first -= static_cast<int>(std::strlen(rpKeyword(it->summary))) + 1;
    if (first < need) {
      msgError(RPM_BAND_NO_ROOM);
      return 0;
    }
  }
  return 1;
}

// ---- Totals -------------------------------------------------------------------------------------

int rpBandItemAdd(RpBand* b, RpColumn* c, int kind) {
  if (!b || !c || kind < 1 || kind > BE_KINDS) return -1;
  // A kind 1 column takes no total at all. A text field column takes kind 8 alone.
  if (c->kind == 1 || (kind != BE_TEXT_SUMMARY && beColumnIsText(c))) {
    msgError(RPM_BAND_KIND);
    return -1;
  }
  RpBandItem** at = &b->items;
  RpBandItem** afterLast = nullptr;  // after the column's last total
  for (RpBandItem** p = &b->items; *p; p = &(*p)->next) {
    if ((*p)->col != c) continue;
    if ((*p)->summary == kind) return 0;
    afterLast = &(*p)->next;
  }
  // If the column has kinds 1 and 4, a new 3 goes between them and a new 5 goes after 4. A column
  // without totals gets its first one at the end of the list.
  if (afterLast) {
    // Among the column's totals, before the first of a higher kind.
    RpBandItem** p = &b->items;
    while (*p && (*p)->col != c) p = &(*p)->next;
    while (*p && (*p)->col == c && (*p)->summary < kind) p = &(*p)->next;
    at = p;
  } else {
    while (*at) at = &(*at)->next;
  }
  RpBandItem* n = nullptr;
  if (!rpAllocT(&n)) return -2;
  n->summary = static_cast<uint8_t>(kind);
  n->col = c;
  // The total starts with its column's font and holds a reference of its own, released when the
  // total is removed.
  n->font = c->font;
  rpFontRetain(n->font);
  n->next = *at;
  *at = n;
  rpEdit.changed = 1;
  return 1;
}

namespace {

RpBand* bePickBand;
RpBandItem** bePickItems;

// The totals list's key source: the status row describes the highlighted
// total while a key is awaited; the list ends on the keys that leave it or
// move to another column.
int bePickKey() {
  // promptListCurrent indexes the array of totals shown, which is why bePickItems must point at
  // the same order as the names.
  if (promptListCurrent >= 0 && bePickItems) rpTableStatusLine(bePickItems[promptListCurrent]);
  const int k = keyGet();
  switch (k) {
    case 0: case BE_F10: case BE_ESC: case BE_ALT_Y: case BE_RIGHT: case BE_LEFT: case BE_TAB: case BE_BACKTAB:
      return 0;
    default: return 1;
  }
}

RpBandItem* beFirstOf(RpBand* b, RpColumn* c) {
  for (RpBandItem* it = b->items; it; it = it->next)
    if (it->col == c) return it;
  return nullptr;
}

}  // namespace

// Lists the totals of the current column and returns the one taken with Enter, or null on F10, Esc
// or quit. Keys that move to another column close the list, and the loop opens a new one there.
RpBandItem* rpBandItemPick(RpBand* b, RpBandItem* start) {
  msgInfo(RPM_BAND_PICK_TOTAL);
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
  if (start && start->col) {
    beMakeCurrent(start->col);
    rpTableRedraw();
  }
  for (;;) {
    RpColumn* c = rpLay.current;
    RpBandItem* found[BE_KINDS + 1];
    char* names[BE_KINDS + 1];
    int k = 0, initial = 0;
    // Starts at the column's first total and stops at another column. The limit of 8 is enough,
    // since rpBandItemAdd refuses a second total of the same kind.
    for (RpBandItem* it = c ? beFirstOf(b, c) : nullptr; it && it->col == c && k < BE_KINDS; it = it->next) {
      if (it == start) initial = k;
      found[k] = it;
      names[k] = const_cast<char*>(rpKeyword(it->summary));
      ++k;
    }
    int chosen = -1;
    if (k > 0) {
      // The box starts one row lower in the break column, below the break mark.
      const int j = c == b->column ? 1 : 0;
      const int nameLen = static_cast<int>(std::strlen(rpKeyword(found[initial]->summary)));
      // Lines the box up with the name under the column. For a middle of 40, a 5-letter name and
      // nothing scrolled, d is 40 - 2 - 5 = 33. The limits that follow hold it between 1 and
      // visibleWidth - 10.
      int d = beMiddle(c) - nameLen / 2 - rpLay.firstShown - 5;
      if (d <= 0) d = 1;
      if (d > rpLay.visibleWidth - 10) d = rpLay.visibleWidth - 10;
      const int g = rpLay.screenLeft + d;
      const int top = beTop();
      bePickBand = b;
      bePickItems = found;
      chosen = promptList(names, initial, uiColour(ROLE_PLEASING), top + 7 + j, g - 1, top + 8 + k + j, g + 10,
                          bePickKey, k, nullptr, 0);
      // The array is local to this loop, so the shared pointer is cleared as soon as the list
      // closes.
      bePickItems = nullptr;
      rpBandDrawItems();
    } else {
      // A column without totals shows no list, but a key is still read so that the user can move
      // on.
      keyGet();
    }
    const int key = keyCurrent;
    if (key == 0 || superQuit || key == BE_ESC || key == BE_F10) return nullptr;
    if (key == BE_ENTER && chosen >= 0) return found[chosen];
    start = nullptr;
    if (rpTableKey()) continue;
    noiseError();
  }
}

int rpBandOperationMenu() {
  MenuTable menu{};
  beMenuCode = -1;
  if (!ovPush(RP_BAND_OPS_TABLE, &menu, rpTableKeyFilter, beMenuHandler)) return -1;
  const int ran = rpCmdLine();
  // Takes the menu pushed above off again, whether or not a choice was made. The result is -1 if
  // the menu could not open, was left or gave no code.
  ovPush(-1, nullptr, nullptr, nullptr);
  return ran ? beMenuCode : -1;
}

// Adds and removes totals until the menu is left. Code 0 removes, and other codes are passed to
// rpBandItemAdd as the summary kind. Returns 0 when memory runs out; totals already added stay.
int rpBandItemsEdit(RpBand* b) {
  char* prompt = nullptr;
  if (!rpSetText(&prompt, beText(RPM_BAND_TOTALS_PROMPT))) return 0;
  rpLay.band = b;
  if (b->column) beMakeCurrent(b->column);
  else if (!rpLay.current) beMakeCurrent(beFirstColumn());
  rpTableRedraw();
  rpBandDrawItems();
  int result = 1;
  for (;;) {
    if (prompt && *prompt) msgInfof("%s", prompt);
    const int code = rpBandOperationMenu();
    if (code < 0 || superQuit) break;
    RpColumn* c = rpLay.current;
    if (code == 0) {
      if (!b->items) continue;
      scrFillRow(uiMenuRow(), uiColour(ROLE_STANDARD));
      scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
      RpBandItem* first = c ? beFirstOf(b, c) : nullptr;
      // Starts on the current column's first total, or on the first total of the line when that
      // column has none.
      RpBandItem* gone = rpBandItemPick(b, first ? first : b->items);
      if (gone) {
        // Walks the addresses of the links, so removing the first total updates b->items without a
        // special case.
        for (RpBandItem** at = &b->items; *at; at = &(*at)->next)
          if (*at == gone) {
            *at = gone->next;
            break;
          }
        rpFontRelease(gone->font);
        memFree(&gone);
        rpEdit.changed = 1;
      }
      rpTableStatusLine(nullptr);
      rpBandDrawItems();
      continue;
    }
    if (!c) continue;
    const int added = rpBandItemAdd(b, c, code);
    if (added == -2) {
      result = 0;
      break;
    }
    // The whole column is drawn again, since a new total may move the later ones down a row. A
    // refused total in a break column without totals still gets its mark redrawn.
    if (RpBandItem* f = beFirstOf(b, c)) rpBandDrawColumnItems(f);
    else if (c == b->column) rpBandDrawColumnItems(nullptr);
  }
  memFree(&prompt);
  rpLay.band = nullptr;
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
  return result;
}

// ---- Lines --------------------------------------------------------------------------------------

int rpBandDefine(RpBand* b) {
  bool isNew = true, sheetPassed = false;
  for (;;) {
    if (!rpBandSheet(b, isNew ? 1 : 0)) break;
    sheetPassed = true;
    // From the second pass on, the sheet is filled from the line's stored values and makes the
    // text check itself.
    isNew = false;
    const int ok = rpBandItemsEdit(b);
    if (!ok) return 1;
    if (keyCurrent == BE_ESC) break;
    if (rpBandCheckText(b, b->text)) return 1;
  }
  if (sheetPassed) rpBandClear(b);
  b->column = nullptr;
  b->breakItem = -1;
  return 0;
}

int rpBandInsert() {
  RpBand** list = beList();
  if (!list) return 0;
  rpTableCursorHome();
  RpBand* b = nullptr;
  if (*list) {
    // With lines present the user picks the place, and the new line goes before the line picked.
    // The end place appends it.
    msgInfo(RPM_BAND_WHERE);
    RpBand* at = nullptr;
    if (!rpBandPick(&at, 1)) return 0;
    if (!rpAllocT(&b)) return 0;
    RpBand* before = at ? at->prev : rpBandLast(*list);
    b->prev = before;
    b->next = at;
    if (before) before->next = b;
    else *list = b;
    if (at) at->prev = b;
  } else {
    if (!rpAllocT(&b)) return 0;
    b->sequence = 100;
    *list = b;
  }
  // Two neighbours numbered 201 and 202 belong to one band, so a line between them takes over its
  // break field. Between 100 and 200 the line is on a band boundary and must get a break field of
  // its own.
  const bool inside = b->prev && b->next && b->next->sequence == b->prev->sequence + 1;
  if (inside) {
    b->breakItem = b->prev->breakItem;
    b->column = b->prev->column;
    std::memcpy(b->name, b->prev->name, sizeof b->name);
  } else {
    b->breakItem = -1;
  }
  b->font = 0;
  rpFontRetain(0);
  // Numbering can refuse the list. The line is then taken out again, which also renumbers the
  // others.
  if (!rpBandRenumber(*list)) {
    beGiveUp(b);
    return 0;
  }
  rpBandShowLabel(b);
  if (rpBnd.totals) {
    if (rpBandDefine(b)) {
      rpBandClearLabel();
      rpLay.band = nullptr;
      rpTableRedraw();
      return 1;
    }
    beGiveUp(b);
    return 0;
  }
  for (;;) {
    if (!inside) {
      RpColumn* col = nullptr;
      int item = b->breakItem;
      if (!rpBandPickBreak(&col, &item)) {
        beGiveUp(b);
        return 0;
      }
      const int k = keyCurrent;
      if (k != BE_F6 && k != BE_ENTER) {
        noiseError();
        continue;
      }
      // The field is set before renumbering, because numbering may refuse the new break. The name
      // and label are refreshed once it is accepted.
      b->breakItem = static_cast<int16_t>(item);
      b->column = col;
      if (!rpBandRenumber(*list)) {
        beGiveUp(b);
        return 0;
      }
      beTakeName(b);
      rpBandShowLabel(b);
    }
    if (rpBandDefine(b)) {
      rpBandClearLabel();
      rpLay.band = nullptr;
      if (b->column) beMakeCurrent(b->column);
      rpTableRedraw();
      return 1;
    }
    // A line inside a band has no break field of its own to choose again.
    if (inside) {
      beGiveUp(b);
      return 0;
    }
  }
}

void rpBandChangeLine(RpBand* b) {
  RpBand** list = beList();
  const int16_t oldItem = b->breakItem;
  RpColumn* oldColumn = b->column;
  char oldName[RP_NAME_SIZE];
  std::memcpy(oldName, b->name, sizeof oldName);
  const bool middle = b->prev && b->next && b->next->sequence == b->prev->sequence + 2;
  if (rpBnd.totals) {
    beMakeCurrent(beFirstColumn());
    rpTableRedraw();
  } else {
    if (b->column) {
      beMakeCurrent(b->column);
      rpTableRedraw();
    } else {
      keyUnget(BE_F6);
    }
    if (!middle) {
      RpColumn* col = b->column;
      int item = b->breakItem;
      if (!rpBandPickBreak(&col, &item)) return;
      if (item != b->breakItem) {
        b->breakItem = static_cast<int16_t>(item);
        beTakeName(b);
      }
      b->column = col;
    }
  }
  // A refused break field is undone from the saved item, column and name, and the list is numbered
  // again in its old state.
  if (list && *list && !rpBandRenumber(*list)) {
    b->breakItem = oldItem;
    b->column = oldColumn;
    std::memcpy(b->name, oldName, sizeof oldName);
    rpBandRenumber(*list);
  }
  if (b->breakItem != oldItem) rpEdit.changed = 1;
  rpBandShowLabel(b);
  // Returns to the sheet while the text check fails. Esc ends the change without undoing what an
  // earlier accepted sheet or the totals editing has stored.
  for (;;) {
    if (!rpBandSheet(b, 0)) break;
    if (!rpBandItemsEdit(b) || keyCurrent == BE_ESC) break;
    if (rpBandCheckText(b, b->text)) break;
  }
}

namespace {

// Picks lines one after another from the last (a list of one line is used at
// once) and runs fn on each.
void beEachPicked(void (*fn)(RpBand*), int prompt) {
  RpBand** list = beList();
  if (!list || !*list) return;
  rpTableCursorHome();
  if (!(*list)->next) {
    fn(*list);
    return;
  }
  RpBand* b = rpBandLast(*list);
  for (;;) {
    msgInfo(prompt);
    // The pick starts from the line used last, since b is kept from one round to the next.
    if (!rpBandPick(&b, 0) || !b) break;
    fn(b);
    if (!*list) break;
  }
}

void beFonts(RpBand* b) {
  rpBandShowLabel(b);
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
  RpFontEntry chosen{};
  // A negative result leaves the font as it is. A new choice moves the line's reference from the
  // old font to the new one.
  int n = rpFontPick(&chosen, b->font);
  if (n >= 0) {
    rpFontRelease(b->font);
    rpFontRetain(n);
    b->font = static_cast<uint8_t>(n);
    rpEdit.changed = 1;
  }
  for (RpBandItem* it = b->items; it;) {
    // The total just handled is passed back as the starting point, so the list reopens on it until
    // the user leaves.
    it = rpBandItemPick(b, it);
    if (!it || keyCurrent == BE_F10) break;
    n = rpFontPick(&chosen, it->font);
    if (n >= 0) {
      rpFontRelease(it->font);
      rpFontRetain(n);
      it->font = static_cast<uint8_t>(n);
      rpEdit.changed = 1;
    }
  }
}

}  // namespace

void rpBandChange() { beEachPicked(rpBandChangeLine, RPM_BAND_CHANGE_PROMPT); }

void rpBandFontCommand() { beEachPicked(beFonts, RPM_BAND_CHANGE_PROMPT); }

void rpBandDelete() {
  RpBand** list = beList();
  if (!list || !*list) return;
  rpTableCursorHome();
  RpBand* b = rpBandLast(*list);
  while (b) {
    msgInfo(RPM_BAND_DELETE_PROMPT);
    if (!rpBandPick(&b, 0) || !b) break;
    // The neighbour is read before unlinking clears the links. The next line is preferred, then
    // the one before; with neither, the loop ends.
    RpBand* next = b->next ? b->next : b->prev;
    if (rpLay.band == b) rpLay.band = nullptr;
    rpBandUnlink(list, b);
    beFreeLine(b);
    rpEdit.changed = 1;
    b = next;
  }
}

// ---- The editor ---------------------------------------------------------------------------------

void rpBandCommand(int code) {
  RpBand** list = beList();
  const bool empty = !list || !*list;
  rpLay.columnMode = 1;
  beMakeCurrent(beFirstColumn());
  const int emptyMsg = rpBnd.totals ? RPM_NO_TOTAL_BANDS : RPM_NO_GROUP_BANDS;
  switch (code) {
    case 0: rpBandInsert(); break;
    case 1:
      if (empty) msgError(emptyMsg);
      else rpBandDelete();
      break;
    case 2:
      if (empty) msgError(emptyMsg);
      else rpBandChange();
      break;
    case 3: {
      // The font command takes its second choice from the next code on the command path, or 0 when
      // there is no path. Choice 0 calls rpFontPickLast and works without band lines; other
      // choices need at least one.
      const int sub = cmdCursor ? *cmdCursor++ : 0;
      if (sub == 0) {
        RpFontEntry e{};
        rpFontPickLast(&e);
      } else if (empty) {
        msgError(emptyMsg);
      } else {
        rpBandFontCommand();
      }
      break;
    }
    default: msgError(RPM_BAD_CHOICE); break;
  }
  rpLay.band = nullptr;
  scrFillRow(uiMenuRow(), uiColour(ROLE_STANDARD));
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
}

void rpBandEdit(int totals) {
  rpBnd = RpBandEditor{};
  rpBnd.totals = totals ? 1 : 0;
  int index = -1;
  // Without a table index the field pick in rpBandPickBreak is not limited to one table.
  if (!rpCur || !rpCur->page || !rpFindTable(rpCur->page->repTable, &index)) index = -1;
  rpBnd.tableIndex = index;
  rpLay.band = nullptr;
  rpLay.columnMode = 0;
  rpBandClearArea();
  RpScreenSave save{};
  rpScreenPush(&save, RP_BAND_TABLE, rpTableKeyFilter, rpBandCommand, nullptr, rpBandRepaint);
  for (;;) {
    rpLay.marked = nullptr;
    rpLay.columnMode = 0;
    rpBandShowLast();
    // Showing the last label made that line current. It is cleared so that commands start without
    // a current line.
    rpLay.band = nullptr;
    if (superQuit || !rpCmdLine()) break;
  }
  rpLay.columnMode = 0;
  rpLay.marked = nullptr;
  rpLay.band = nullptr;
  rpBandClearLabel();
  rpBandClearItems();
  rpScreenPop(&save);
}
