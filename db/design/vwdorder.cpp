// The entry order of a designed view: every item shows its entry number in
// its own place, the user types new numbers and steps from entry to entry,
// and on acceptance the item array is put in the new order with every
// placement and table column range following its items. The columns of one
// repeating table count as one entry and stay together.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "core/msg.h"
#include "db/commands/dbsetup.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdlayout.h"
#include "db/design/vwdshared.h"
#include "db/services/dbpaint.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/dbfield.h"
#include "db/views/view.h"
#include "db/views/vwdraw.h"
#include "db/views/vwentry.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/loop/super.h"
#include "widgets/editfield.h"

namespace {

// ORDER_FIELD is the width in cells of the number field. An item narrower than this gets the cells
// under the field blanked before input and redrawn afterwards.
enum : int { KEY_ALT_R = 275, KEY_ALT_O = 280, KEY_ALT_F = 289, ORDER_FIELD = 4 };

// The command's state.
struct OrderRun {
  // This state sits in one global because neither the format hook nor the key callback has an
  // argument to carry it. Both arrays are borrowed: vwEntryOrder allocates and frees them.
  DbView* view;
  // One number per item, counted from 1; the columns of a table share theirs.
  int16_t* numbers;
  int16_t* start;
  // An index into vw_items, not an entry number.
  int current;
  int highest;
  int fresh;  // no digit typed since the field opened
};
OrderRun run;

// Takes the place of the item text while dbItemFormatHook points here. The result lies in the
// shared work buffer and lasts until that buffer is next written. The number is padded to the
// item's whole width and cut to width characters: with an item 8 wide, width 3 gives "12" and six
// blanks, while width 1 leaves just the "1".
char* orderText(DbView* view, int n, int width) {
  char* buf = superWorkBuffer();
  if (!buf) return nullptr;
  int w = std::clamp(width, 0, SUPER_LINE - 1);
  if (view && view->vw_items && n >= 0 && n < view->vw_nitems) w = std::max<int>(w, std::min<int>(view->vw_items[n].vi_width, SUPER_LINE - 1));
  char number[16] = "";
  // The hook is global, so items of a view other than run.view are shown blank instead of with
  // numbers that belong elsewhere.
  if (run.numbers && n >= 0 && view == run.view && n < view->vw_nitems && run.numbers[n] >= 0)
    std::snprintf(number, sizeof number, "%d", run.numbers[n]);
  std::snprintf(buf, static_cast<size_t>(SUPER_LINE), "%-*.*s", w, std::max(width, 0), number);
  return buf;
}

// The first entry that carries number, -1 none.
int entryNumbered(int number) {
  for (int i = 0; i < run.view->vw_nitems; ++i)
    if (run.numbers[i] == number) return i;
  return -1;
}

// The entries numbered by their places on the canvas.
void numberByPlace(DbView* view, int16_t* numbers) {
  int next = 0;
  int prevItem = -1;
  for (int i = 0; view->vw_pos && i < view->vw_npos; ++i) {
    const DbViewPos& p = view->vw_pos[i];
    const int kind = p.vp_kind & 7;
    if (kind == DB_POS_TABLE && view->vw_tables && p.vp_index >= 0 && p.vp_index < view->vw_ntables) {
      const DbViewTable& t = view->vw_tables[p.vp_index];
      ++next;
      for (int c = t.vt_firstcol; c >= 0 && c <= t.vt_lastcol && c < view->vw_nitems; ++c) numbers[c] = static_cast<int16_t>(next);
    } else if (kind == DB_POS_ITEM && p.vp_index >= 0 && p.vp_index < view->vw_nitems) {
      const int n = p.vp_index;
      numbers[n] = static_cast<int16_t>(++next);
      if (prevItem >= 0) {
        // A label above the value reads after a value beside it on that row.
        const DbViewPos& q = view->vw_pos[view->vw_items[prevItem].vi_pos];
        // With 0x0020 the label stands above and the value one row lower. If the previous item
        // starts at row 4, column 20 with its label above, its value is on row 5; an item at row
        // 5, column 3 stands to the left of it on that row, so the two numbers are swapped and the
        // left one comes first.
        const bool beside = q.vp_top == p.vp_top || (q.vp_top == p.vp_top - 1 && q.vp_left > p.vp_left);
        const uint16_t mine = view->vw_items[n].vi_flags, theirs = view->vw_items[prevItem].vi_flags;
        if (beside && (theirs & 0x0020) && !(mine & 0x0020)) std::swap(numbers[n], numbers[prevItem]);
      }
      prevItem = n;
    }
  }
}

// The cursor on an entry and its number below the message row.
void showEntry(DbView* view, int entry) {
  vwCheckPos(view, entry);
  const DbViewItem& it = view->vw_items[entry];
  if (isColumn(it)) {
    // In a column vi_pos is the index of its table; in other items it is the index of their
    // placement.
    if (view->vw_tables && it.vi_pos >= 0 && it.vi_pos < view->vw_ntables) {
      const DbViewTable& t = view->vw_tables[it.vi_pos];
      const DbViewPos& p = view->vw_pos[t.vt_pos];
      // The first data row: a box with its top at row 3 and a heading row gives 3 + 1 + 1 = 5. The
      // position is that of the first shown column start, whichever column is current.
      view->vw_currow = static_cast<int16_t>(p.vp_top + 1 + ((t.vt_flags & DB_TABLE_HEADINGS) ? 1 : 0));
      view->vw_curcol = t.vt_colx ? t.vt_colx[0] : static_cast<int16_t>(p.vp_left + 1);
    }
  } else if (view->vw_pos && it.vi_pos >= 0 && it.vi_pos < view->vw_npos) {
    const DbViewPos& p = view->vw_pos[it.vi_pos];
    // The cursor goes past the label to the value: one row down for a label above, or past the
    // name and one blank for a label beside it. The name "City" at column 10 puts the value at 10
    // + 4 + 1 = 15.
    view->vw_currow = static_cast<int16_t>(p.vp_top + ((it.vi_flags & 0x0020) ? 1 : 0));
    view->vw_curcol = static_cast<int16_t>(p.vp_left + ((it.vi_flags & 0x0040) ? std::strlen(vwItemText(&it, 0)) + 1 : 0));
  }
  char format[256], line[300];
  std::snprintf(format, sizeof format, "%s", msgGetText(VDM_ORDER_NUMBER, nullptr));
  if (run.numbers[entry] < 0) {
    // The prompt alone: the text up to its ':' and one more character.
    const char* colon = std::strchr(format, ':');
    const size_t keep = colon ? static_cast<size_t>(colon - format) + (colon[1] ? 2 : 1) : 0;
    std::snprintf(line, sizeof line, "%.*s%s", static_cast<int>(keep), format, msgGetText(VDM_ORDER_PROMPT, nullptr));
  } else {
    // The message text itself is the format, so it must hold exactly one integer conversion.
    std::snprintf(line, sizeof line, format, run.numbers[entry]);
  }
  scrPutStringEol(line, uiColour(ROLE_STANDARD), uiMessageRow() + 1, 1);
  vwCursorStatus();
}

// Key callback of the number field. It returns 4 for keys that vwEntryOrder then looks up in
// keyCurrent, 3 for Enter, Backspace and further digits, 2 with a digit placed in ef_insbuf, and 1
// for a key that is used up here.
int orderKey(EdField* f) {
  DbView* view = run.view;
  const int key = keyCurrent;
  switch (key) {
    case VK_F10: case KEY_ESCAPE: return 4;
    case VK_F6:
      // The numbers rotate by one: with highest 3, the order 1 2 3 becomes 2 3 1. An entry that
      // already has the highest number stops the rotation, so the current number goes up and does
      // not wrap.
      if (run.numbers[run.current] < run.highest)
        for (int i = 0; i < view->vw_nitems; ++i)
          run.numbers[i] = static_cast<int16_t>(run.numbers[i] >= run.highest ? 1 : run.numbers[i] + 1);
      return 4;
    case KEY_ALT_R: numberByPlace(view, run.numbers); return 4;
    case KEY_ALT_F: {
      // An item picked from the field list becomes current.
      char text[256] = "";
      DbFieldRef ref[1] = {};
      const int n = vwDsgUp.pickField(nullptr, text, ref, 1, 0, 0, run.current);
      // A reference without a view counts as one to this view; an item of another view is turned
      // down with the help text.
      if (n > 0 && (!ref[0].view || ref[0].view == view) && ref[0].item >= 0 && ref[0].item < view->vw_nitems) {
        run.current = ref[0].item;
        return 4;
      }
      dbUp.message(VDM_ORDER_HELP, DB_MSG_INFO, nullptr);
      return 1;
    }
    case KEY_ALT_O:
      std::memcpy(run.numbers, run.start, sizeof(int16_t) * static_cast<size_t>(view->vw_nitems));
      return 4;
    case VK_F3: case VK_UP: case VK_F4: case VK_DOWN: {
      char now[16];
      std::snprintf(now, sizeof now, "%d", run.numbers[run.current]);
      // A typed number is stored before the step, because the neighbour is looked up from the
      // stored number: an entry moved from 2 to 4 steps down to 5. An empty or unchanged field
      // stores nothing, and at either end the entry stays current.
      if (std::strcmp(now, f->ef_buf) != 0 && f->ef_buf[0])
        vwOrderSet(view, run.numbers, run.current, std::atoi(f->ef_buf), run.numbers[run.current]);
      const int want = run.numbers[run.current] + ((key == VK_F3 || key == VK_UP) ? -1 : 1);
      const int to = entryNumbered(want);
      if (to >= 0) run.current = to;
      return 4;
    }
    default: break;
  }
  if (key == VK_ENTER || key == KEY_BACKSPACE) return 3;
  if (key >= '0' && key <= '9') {
    // The first digit replaces the number shown, later ones are added to it: typing 3 over 12
    // gives 3, not 123.
    if (!run.fresh) return 3;
    run.fresh = 0;
    f->ef_buf[0] = '\0';
    f->ef_insbuf[0] = static_cast<char>(key);
    f->ef_insbuf[1] = '\0';
    return 2;
  }
  noiseError();
  return 1;
}

}  // namespace

// A table of k columns counts once, so k - 1 is taken off for it: 7 items with a table on columns
// 2 to 4 give 7 - 2 = 5 entries. A table with an empty range takes nothing off.
int vwOrderHighest(const DbView* view) {
  int n = view->vw_nitems;
  for (int t = 0; view->vw_tables && t < view->vw_ntables; ++t)
    if (view->vw_tables[t].vt_lastcol >= view->vw_tables[t].vt_firstcol)
      n -= view->vw_tables[t].vt_lastcol - view->vw_tables[t].vt_firstcol;
  return n;
}

// Entries are numbered in item order: a single item, a table of three columns and another item
// give 1 2 2 2 3.
void vwOrderNumber(DbView* view, int16_t* numbers) {
  int next = 0;
  for (int i = 0; i < view->vw_nitems;) {
    const DbViewItem& it = view->vw_items[i];
    ++next;
    int last = i;
    if (isColumn(it) && view->vw_tables && it.vi_pos >= 0 && it.vi_pos < view->vw_ntables)
      last = std::clamp<int>(view->vw_tables[it.vi_pos].vt_lastcol, i, view->vw_nitems - 1);
    for (int k = i; k <= last; ++k) numbers[k] = static_cast<int16_t>(next);
    i = last + 1;
  }
}

// Moves an entry to value and shifts the entries between old and value by one to fill the gap. In
// 1 2 3 4, moving the last entry to 2 gives 1 3 4 2. The caller passes the entry's present number
// as old. A value above the highest gives a message, one below 1 is refused silently, and both
// leave the numbers alone.
int vwOrderSet(DbView* view, int16_t* numbers, int current, int value, int old) {
  if (value > vwOrderHighest(view)) {
    error(VDM_ORDER_HIGH);
    return 0;
  }
  if (value < 1) return 0;
  const int n = view->vw_nitems;
  int end = current;
  while (end + 1 < n && numbers[end + 1] == numbers[current]) ++end;
  for (int i = 0; i < n; ++i) {
    if (i >= current && i <= end) continue;
    if (value < old && numbers[i] >= value && numbers[i] <= old - 1) ++numbers[i];
    else if (value > old && numbers[i] >= old + 1 && numbers[i] <= value) --numbers[i];
  }
  for (int i = current; i <= end; ++i) numbers[i] = static_cast<int16_t>(value);
  return 1;
}

// Turns shared entry numbers into one place per item, counted from 1: 1 2 2 2 3 becomes 1 2 3 4 5.
// Numbers without gaps yield a permutation of 1 to n, which vwOrderApply depends on.
void vwOrderCompact(const DbView* view, const int16_t* numbers, int16_t* final) {
  const int n = view->vw_nitems;
  std::vector<bool> done(static_cast<size_t>(n), false);
  for (int i = 0; i < n; ++i) final[i] = -1;
  int highest = 0;
  for (int k = 0; k < n; ++k) {
    int pick = -1;
    // The strict comparison lets the earlier item win a tie, which keeps the columns of a table in
    // their order.
    for (int i = 0; i < n; ++i)
      if (!done[static_cast<size_t>(i)] && (pick < 0 || numbers[i] < numbers[pick])) pick = i;
    const int w = numbers[pick];
    bool taken = false;
    for (int i = 0; i < n && !taken; ++i) taken = final[i] == w;
    final[pick] = static_cast<int16_t>(taken ? std::max(highest + 1, w) : w);
    highest = std::max<int>(highest, final[pick]);
    done[static_cast<size_t>(pick)] = true;
  }
}

// final must hold each place from 1 to n once, since it directly selects the slot an item is
// copied to. The new array is allocated before anything changes, so a failure leaves the view as
// it was.
int vwOrderApply(DbView* view, const int16_t* final) {
  const int n = view->vw_nitems;
  // The spare slots are kept, because vwItemNew relies on vwDsg.itemCap and writes behind the last
  // item without allocating.
  const int cap = std::max<int>(vwDsg.itemCap, n);
  DbViewItem* items = static_cast<DbViewItem*>(vwAllocHook(sizeof(DbViewItem) * static_cast<size_t>(std::max(cap, 1))));
  if (!items) {
    error(VDM_NO_MEMORY);
    return 0;
  }
  for (int i = 0; i < n; ++i) items[final[i] - 1] = view->vw_items[i];
  // Just the old array is released; the texts of the items now belong to their copies.
  memFree(&view->vw_items);
  view->vw_items = items;
  // Maps an old index to the new one; values outside the items, such as -1, pass through
  // unchanged.
  auto to = [&](int16_t x) { return static_cast<int16_t>(x >= 0 && x < n ? final[x] - 1 : x); };
  for (int i = 0; view->vw_pos && i < view->vw_npos; ++i) {
    DbViewPos& p = view->vw_pos[i];
    if ((p.vp_kind & 7) == DB_POS_ITEM) {
      p.vp_index = to(p.vp_index);
    } else if ((p.vp_kind & 7) == DB_POS_TABLE && view->vw_tables && p.vp_index >= 0 && p.vp_index < view->vw_ntables) {
      DbViewTable& t = view->vw_tables[p.vp_index];
      if (t.vt_lastcol < 0) continue;
      t.vt_firstcol = to(t.vt_firstcol);
      t.vt_lastcol = to(t.vt_lastcol);
      t.vt_scrfirst = to(t.vt_scrfirst);
      t.vt_lastvis = to(t.vt_lastvis);
      t.vt_curcol = to(t.vt_curcol);
    }
  }
  // Link items name items by their places too.
  for (int q = 0; view->vw_rels && q + 1 < view->vw_nfiles; ++q)
    for (int16_t* li = view->vw_rels[q].vr_linkitems; li && *li != -1; ++li) *li = to(*li);
  return 1;
}

// Returns 1 when the order was applied, and 0 after a refusal, a failure or Escape.
int vwEntryOrder() {
  DbView* view = dbCurView;
  if (!view) return 0;
  // 1.
  if (view->vw_flags & DB_VIEW_TABLE_MODE) {
    error(VDM_ORDER_TABLE_MODE);
    return 0;
  }
  const int highest = vwOrderHighest(view);
  if (highest <= 1) {
    error(VDM_ORDER_FEW);
    return 0;
  }
  // 2.
  const int n = view->vw_nitems;
  const size_t bytes = sizeof(int16_t) * static_cast<size_t>(n + 1);
  int16_t* numbers = static_cast<int16_t*>(vwAllocHook(bytes));
  int16_t* start = static_cast<int16_t*>(vwAllocHook(bytes));
  int16_t* aided = static_cast<int16_t*>(vwAllocHook(bytes));
  if (!numbers || !start || !aided) {
    memFree(&numbers);
    memFree(&start);
    memFree(&aided);
    error(VDM_NO_MEMORY);
    return 0;
  }
  // 3, 4.
  vwOrderNumber(view, numbers);
  // The flag is off while the numbers are shown. aided holds indexes in the old order, so the
  // flags must be put back before vwOrderApply moves the items.
  int naided = 0;
  for (int i = 0; i < n; ++i)
    if (view->vw_items[i].vi_flags & DB_ITEM_AID) {
      aided[naided++] = static_cast<int16_t>(i);
      view->vw_items[i].vi_flags = static_cast<uint16_t>(view->vw_items[i].vi_flags & ~DB_ITEM_AID);
    }
  std::memcpy(start, numbers, bytes);
  run = OrderRun{view, numbers, start, 0, highest, 1};
  // 5.
  DbViewTable* const table = dbCurTable;
  // No table is current during the command. The saved pointer stays good for the end, because
  // vwOrderApply changes the tables in place.
  dbCurTable = nullptr;
  dbUp.message(VDM_ORDER_HELP, DB_MSG_INFO, nullptr);
  char* (*savedHook)(DbView*, int, int) = dbItemFormatHook;
  // From here on redraws show numbers, so run must be filled before this.
  dbItemFormatHook = orderText;
  vwRedraw(view, 1);
  scrCursorPush(2);
  // 6.
  run.current = std::max(entryNumbered(1), 0);
  // 7.
  int key = 0;
  for (;;) {
    showEntry(view, run.current);
    char text[16];
    std::snprintf(text, sizeof text, "%d", numbers[run.current]);
    const DbViewItem& it = view->vw_items[run.current];
    const int row = vwScreenRow(view, view->vw_currow), col = vwScreenCol(view, view->vw_curcol);
    const bool narrow = it.vi_width < ORDER_FIELD;
    if (narrow) scrPutString("    ", view->vw_colback, row, col);
    run.fresh = 1;
    edLineInput(text, row, col, ORDER_FIELD, uiColour(ROLE_STANDARD), orderKey);
    if (narrow) vwDrawRange(view, view->vw_currow, view->vw_curcol, view->vw_currow, view->vw_curcol + ORDER_FIELD - 1, 0);
    key = keyCurrent;
    // A quitting program counts as Escape, so the new order is dropped.
    if (key == KEY_ESCAPE || superQuit) {
      key = KEY_ESCAPE;
      break;
    }
    // A leading zero is refused before anything is stored.
    if (edSharedText[0] == '0') {
      error(VDM_ORDER_ZERO);
      continue;
    }
    if (key == VK_F10) break;
    // orderKey has already done the work of these keys; storing the field text here as well could
    // undo it.
    if (key == VK_F3 || key == VK_F4 || key == VK_F6 || key == VK_UP || key == VK_DOWN || key == KEY_ALT_R ||
        key == KEY_ALT_O || key == KEY_ALT_F) {
      vwRedraw(view, 0);
      continue;
    }
    if (edSharedText[0]) vwOrderSet(view, numbers, run.current, std::atoi(edSharedText), numbers[run.current]);
    vwRedraw(view, 0);
  }
  // 8.
  for (int i = 0; i < naided; ++i)
    view->vw_items[aided[i]].vi_flags = static_cast<uint16_t>(view->vw_items[aided[i]].vi_flags | DB_ITEM_AID);
  dbItemFormatHook = savedHook;
  // 9.
  int done = 0;
  if (key != KEY_ESCAPE) {
    // The loop is over and start is no longer needed for Alt-O, so it takes the final places.
    vwOrderCompact(view, numbers, start);
    done = vwOrderApply(view, start);
    if (done) vwMarkChanged();
  }
  // 10.
  dbCurTable = table;
  // Cleared before the arrays are freed, so that run keeps no pointers to them.
  run = OrderRun{};
  memFree(&numbers);
  memFree(&start);
  memFree(&aided);
  if (!vwItemNameIndex(view)) error(VDM_NO_MEMORY);
  scrCursorPop();
  scrClearRow(uiMessageRow() + 1);
  vwRedraw(view, 1);
  vwDesignStatus(0, 0);
  return done;
}
