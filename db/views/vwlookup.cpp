// The lookup list: a temporary view over the lookup file (its standard view
// cut down to the display fields, one repeating table in a pop-up window),
// moved with the repeating-table keys, searched by typing in a keyed column,
// and the chosen record's value field stored into the item being entered.
// Every path after the list view is made frees it; the item keeps its value
// unless a value was stored.
#include "db/views/vwlookup.h"

#include <algorithm>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "db/services/dbcmdhelp.h"
#include "db/services/dbkeytext.h"
#include "db/services/dbpaint.h"
#include "db/services/dbtabdraw.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/dbfield.h"
#include "db/views/view.h"
#include "db/views/vwdraw.h"
#include "db/views/vwentry.h"
#include "db/views/vwstd.h"
#include "db/views/vwtable.h"
#include "db/views/vwvalue.h"
#include "lang/values/lchars.h"
#include "lang/values/value.h"
#include "platform/scr.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "widgets/editfield.h"

// Runs one modal lookup from opening to cleanup. vwLookupList checks the lookup file, builds the
// list view, then loops over passes, each reading keys through a search line or, when the current
// column is not keyed, directly. Both routes end in vwLookupKey, which moves the table, stores the
// chosen value or passes a typed character to vwLookupSearch. The key handler receives only the
// line, so the rest travels in the file-level run record, and the key itself in keyCurrent. The
// lookup record's field word must be filled before the first key is handled.
DbView* vwLookupView = nullptr;

namespace {

enum : int { KEY_ALT_R = 275, KEY_DOUBLE_UP = 0xF20C };

// The run of one lookup.
struct LookupRun {
  DbView* entry = nullptr;  // the view and item being entered
  int item = -1;
  DbItemExpr* lookup = nullptr;
  DbView* list = nullptr;
  int moved = 0;   // a key moved the list: a new pass starts
  int stored = 0;  // a value went into the item
};
// Reset on entry to vwLookupList and again before its normal end. There is one record, so two
// lookups cannot be open at the same time.
LookupRun run;

void showError(int number) { dbUp.message(number, DB_MSG_ERROR, nullptr); }

DbViewTable* listTable() { return run.list && run.list->vw_tables ? &run.list->vw_tables[0] : nullptr; }

// The field of the list's current column and its handle; -1 when none.
int currentField(DbHandle** handle) {
  // vt_curcol indexes vw_items directly. That works because buildItems leaves the list with
  // exactly one item per column, in column order.
  DbViewTable* t = listTable();
  *handle = dbViewHandle(run.list, 0);
  if (!t || !*handle || t->vt_curcol < 0 || t->vt_curcol >= run.list->vw_nitems) return -1;
  const DbViewItem& it = run.list->vw_items[t->vt_curcol];
  const int f = it.vi_fieldno;
  return f >= 0 && f < (*handle)->fileState->fieldCount ? f : -1;
}

int currentColumnKeyed() {
  DbHandle* h = nullptr;
  const int f = currentField(&h);
  return f >= 0 && (h->fields[f].flags & DB_FIELD_KEYED);
}

// A typed character: class bits 0x0001 or 0x4000, or a letter or digit.
int isTypedChar(int key) {
  // The range test comes first because the cast below would wrap larger codes: 275 would be
  // classified as character 19.
  if (key < 32 || key > 255) return 0;
  const uint16_t c = langClass(static_cast<unsigned char>(key));
  return (c & (0x0001 | 0x4000 | CHR_LETTER | CHR_DIGIT)) != 0 || key == ' ';
}

// Parses a field-list text over the list view; the number of fields.
int parseList(const char* text, DbFieldRef** refs) {
  *refs = nullptr;
  // The parser is not handed the text; it goes on from the scan that dbScanFieldName starts here,
  // so nothing that scans may come between the two calls.
  if (!text || !dbScanFieldName(text)) return 0;
  DbView* views[1] = {run.list};
  return dbParseFieldList(views, refs, 1, 0, 1, 0);
}

// Step 6: one copy of the standard item per display field, in list order.
int buildItems(const DbFieldRef* refs, int n) {
  DbView* lv = run.list;
  // If either allocation fails the view still has its standard items untouched, and the caller's
  // cleanup frees them with it.
  DbViewItem* items = static_cast<DbViewItem*>(memAllocZero(sizeof(DbViewItem) * static_cast<size_t>(n)));
  if (!items) return 0;
  int* firstCopy = static_cast<int*>(memAllocZero(sizeof(int) * static_cast<size_t>(lv->vw_nitems)));
  if (!firstCopy) {
    memFree(&items);
    return 0;
  }
  for (int i = 0; i < lv->vw_nitems; ++i) firstCopy[i] = -1;
  int ok = 1;
  for (int i = 0; i < n && ok; ++i) {
    const int from = refs[i].item;
    DbViewItem& it = items[i];
    // A field may be listed twice. For fields A, B, A the first A takes over the standard item's
    // pointers, and item 2 is copied from item 0 with its own text buffer and no calculation
    // record, so no pointer has two owners.
    if (firstCopy[from] < 0) {
      // The text and calculation record move to the copy.
      it = lv->vw_items[from];
      // Cleared so that the loop freeing the standard items' texts below does not free a text the
      // copy now owns.
      lv->vw_items[from].vi_text = nullptr;
      lv->vw_items[from].vi_calc = nullptr;
      firstCopy[from] = i;
    } else {
      const DbViewItem& earlier = items[firstCopy[from]];
      it = earlier;
      it.vi_calc = nullptr;
      const size_t len = earlier.vi_text ? std::strlen(earlier.vi_text) + 1 : 1;
      it.vi_text = static_cast<char*>(memAllocZero(len));
      if (!it.vi_text) ok = 0;
      else if (earlier.vi_text) std::memcpy(it.vi_text, earlier.vi_text, len);
    }
    it.vi_pos = 0;
  }
  memFree(&firstCopy);
  // The standard items' remaining parts, then the array.
  for (int i = 0; i < lv->vw_nitems; ++i) memFree(&lv->vw_items[i].vi_text);
  memFree(&lv->vw_items);
  // Installed even when a text copy failed, so the new array belongs to the view and is not lost.
  // Items not reached are still zero.
  lv->vw_items = items;
  lv->vw_nitems = static_cast<int16_t>(n);
  if (!ok) return 0;
  DbViewTable& t = lv->vw_tables[0];
  t.vt_lastcol = static_cast<int16_t>(n - 1);
  t.vt_firstcol = 0;
  t.vt_curcol = 0;
  // The column positions are written only after this succeeds; vwTableFitCols then works from a
  // first column at 1.
  if (!vwTableAlloc(lv, &t)) return 0;
  t.vt_colx[0] = 1;
  vwTableFitCols(lv, &t);
  // The old index was made for the replaced items, so it is dropped before a new one is built. Its
  // result decides the whole step.
  memFree(&lv->vw_nameindex);
  return vwItemNameIndex(lv);
}

// Frees the list view and its window record.
void freeList() {
  DbView* lv = run.list;
  if (!lv) return;
  if (DbViewWindow* w = lv->vw_window) {
    // Detached before vwFree runs, so the window record is released once, here, and the view holds
    // no pointer to it.
    lv->vw_window = nullptr;
    memFree(&w);
  }
  vwFree(lv);
  run.list = nullptr;
  vwLookupView = nullptr;
}

}  // namespace

void vwLookupWindow(const DbView* view, const int16_t box[4], DbViewWindow* out) {
  // Each edge lies one cell inside both the box and the visible part of the view. With box top 5
  // and vw_toprow 1 the list starts at canvas row 6, before conversion to a screen row.
  const int top = vwScreenRow(view, std::max<int>(box[0] + 1, view->vw_toprow + 1));
  const int left = vwScreenCol(view, std::max<int>(box[1] + 1, view->vw_leftcol + 1));
  int bottom = vwScreenRow(view, std::min<int>(box[2] - 1, view->vw_botrow - 1));
  int right = vwScreenCol(view, std::min<int>(box[3] - 1, view->vw_rightcol - 1));
  int t = top, l = left;
  const int lastRow = ScreenLayout[LAY_LAST_ROW], lastCol = ScreenLayout[LAY_LAST_COL];
  // A window that is too low grows downwards if there is room, otherwise upwards. For rows 10 to
  // 12 and last row 24 the bottom becomes 14; with last row 15 the top becomes 8 instead. Columns
  // follow the same scheme.
  if (bottom < t + 4) {
    if (bottom + 4 < lastRow) bottom = t + 4;
    else t = bottom - 4;
  }
  if (right < l + 4) {
    if (right + 4 < lastCol) right = l + 4;
    else l = right - 4;
  }
  *out = DbViewWindow{};
  out->ww_top = static_cast<int16_t>(t);
  out->ww_left = static_cast<int16_t>(l);
  out->ww_bottom = static_cast<int16_t>(bottom);
  out->ww_right = static_cast<int16_t>(right);
  out->ww_frame = 0;
}

void vwLookupSearch(EdField* line) {
  DbView* lv = run.list;
  DbHandle* h = nullptr;
  const int f = currentField(&h);
  if (f < 0 || !(h->fields[f].flags & DB_FIELD_KEYED)) return;
  // Room for a full line, the character being typed and the closing zero.
  char text[ED_TEXT_MAX + 2] = {};
  const size_t n = line && line->ef_buf ? strnlen(line->ef_buf, ED_TEXT_MAX) : 0;
  if (n) std::memcpy(text, line->ef_buf, n);
  // The handler runs before the line takes the key, so the new character is added here: "a" in the
  // line and a typed "b" search for "ab".
  if (isTypedChar(keyCurrent)) text[n] = static_cast<char>(keyCurrent);
  // Skipped when the list already follows this key, so the order is switched on the first typed
  // character and not on each later one.
  if (lv->vw_order.kind != DB_ORDER_KEY || lv->vw_order.keyField != f) dbOrderSet(lv, DB_ORDER_KEY, f, nullptr);
  DbKeyCtxSave saved;
  // The key selection below changes shared state; both exits after this point must restore it.
  dbKeyCtxSave(&saved);
  DbKeyDef* k = dbKeySelect(h, f);
  CtIndexContext* ctx = h->indexCtx ? h->indexCtx : ctGlobalContext;
  if (!k || !ctx) {
    dbKeyCtxRestore(&saved);
    return;
  }
  ctx->curHandle = h;
  ctx->curKeyDef = k;
  const int16_t partial = ctx->partial;
  ctx->partial = 1;
  uint8_t key[VW_LOOKUP_KEY_MAX];
  uint8_t found[CT_KEY_BUF] = {};
  int32_t p = 0;
  if (dbKeyFromText(h, k, text, h->fields[f].type, sizeof key, key)) {
    // With keys Apple, Melon and Pear, "N" finds Pear. "Z" has nothing at or after it, so the last
    // entry is taken, again Pear. A text that cannot be turned into a key leaves p at 0 and the
    // list where it was.
    p = ctSearchGreaterEqual(ctx, k->keyNumber, key, found);
    if (p <= 0) p = ctSearchLast(ctx, k->keyNumber, found);
  }
  ctx->partial = partial;
  if (p > 0 && h->curBuf) {
    h->curBuf->recNumber = p;
    // In key order the ordinal holds a record number, not a count of places. It is set with the
    // buffer's record number and the found key before the load, so all three name the same entry.
    lv->vw_order.ordinal = p;
    if (lv->vw_order.buffer) std::memcpy(lv->vw_order.buffer, found, static_cast<size_t>(std::min(dbKeyLength(k), static_cast<int>(CT_KEY_BUF))));
    dbRecLoadSync(lv, 0);
    dbTableAnchor(lv);
  }
  dbKeyCtxRestore(&saved);
  if (DbViewTable* t = listTable()) dbDrawTable(lv, t);
}

int vwLookupKey(EdField* line) {
  DbView* lv = run.list;
  const int key = keyCurrent;
  // 1.
  if (key != KEY_DOUBLE_UP && key != VK_ENTER && key != VK_ESC && vwTableKey(lv, key)) {
    run.moved = 1;
    keyCurrent = VK_ESC;
    return 4;
  }
  // 2.
  if (key == VK_ENTER || key == KEY_DOUBLE_UP) {
    DbHandle* h = dbViewHandle(lv, 0);
    // The signed cast turns a word of 0xFFFF into -1, which the range test below rejects.
    const int field = static_cast<int16_t>(run.lookup->ie_words[VWL_WORD_FIELD]);
    uint8_t state = DB_V_NA;
    int fetched = 0;
    // A text field must fit dbFieldBuf, so its length is checked against dbFieldCap before the
    // fetch. Other types are fetched without that test.
    if (h && h->curBuf && h->curBuf->recNumber > 0 && field >= 0 && field < h->fileState->fieldCount &&
        (!dbTypeIsText(h->fields[field].type) || h->fields[field].length <= dbFieldCap))
      fetched = dbFieldFetch(h, h->curBuf->recNumber, field, dbFieldBuf, &state);
    if (!fetched) {
      dbMsgBoxNum(VWM_LOOKUP_NO_VALUE);
      keyCurrent = VK_ESC;
      return 4;
    }
    double x = 0;
    // vwPushItemValue takes no arguments: it works from these globals, so they must be set first.
    // A number is also copied out of the byte buffer into vwFetchNum.
    vwFetchKind = state;
    vwFetchText = dbFieldBuf;
    if (state == DB_V_NUMBER) {
      std::memcpy(&x, dbFieldBuf, 8);
      vwFetchNum = x;
    }
    vwPushItemValue();
    const int r = vwPutItemValue(run.entry, run.item, 0);
    if (r == 0) return 1;  // refused by the item's check: the list stays
    run.stored = 1;
    return 4;
  }
  // 3.
  if (key == VK_ESC) return 4;
  // 4.
  if (key == KEY_ALT_R) {
    // Undoes the key order a search set. The line then gets VK_F8 in place of the key pressed.
    dbOrderSet(lv, DB_ORDER_NATURAL, 0, nullptr);
    if (DbViewTable* t = listTable()) dbDrawTable(lv, t);
    dbUp.message(VWM_LOOKUP_SEARCH, DB_MSG_INFO, nullptr);
    keyCurrent = VK_F8;
    return 3;
  }
  // 5.
  if (isTypedChar(key)) {
    // Without a search line the column is not keyed, so there is no index to search and the
    // character is dropped.
    if (!line) return 1;
    vwLookupSearch(line);
    return 3;
  }
  // 6.
  return 3;
}

int vwLookupList(DbItemExpr* lookup) {
  DbView* ev = vwEntry.view;
  run = LookupRun{};
  run.entry = ev;
  run.item = vwEntry.item;
  run.lookup = lookup;
  // 1.
  const int slot = lookup ? static_cast<int16_t>(lookup->ie_words[VWL_WORD_SLOT]) : -1;
  DbHandle* h = ev && slot >= 0 && slot < ev->vw_nfiles && ev->vw_files ? ev->vw_files[slot] : nullptr;
  // A null lookup gave slot -1 and so no handle, which ends here; the steps below can use lookup
  // unchecked.
  if (!h || !h->fileState || h->fileState->recCount <= 0) {
    showError(VWM_LOOKUP_EMPTY);
    keyCurrent = VK_ALT_F5;
    return 0;
  }
  // 2.
  DbView* lv = vwAlloc(nullptr);
  if (!lv) {
    showError(DBM_NO_MEMORY);
    keyCurrent = VK_ALT_F5;
    return 0;
  }
  run.list = lv;
  vwLookupView = lv;
  // Saved before the first break can happen, because the shared ending restores it on each path.
  DbViewTable* savedTable = dbCurTable;
  BtnRow* buttons = nullptr;
  DbFieldRef* keyRefs = nullptr;
  DbFieldRef* showRefs = nullptr;
  int result = 0;
  // A single-pass loop: a break on failure jumps to the common cleanup with result still 0.
  do {
    // 3.
    const int16_t box[4] = {static_cast<int16_t>(lookup->ie_words[VWL_WORD_TOP]),
                            static_cast<int16_t>(lookup->ie_words[VWL_WORD_LEFT]),
                            static_cast<int16_t>(lookup->ie_words[VWL_WORD_BOTTOM]),
                            static_cast<int16_t>(lookup->ie_words[VWL_WORD_RIGHT])};
    vwLookupWindow(ev, box, lv->vw_window);
    lv->vw_flags = static_cast<uint16_t>(lv->vw_flags & ~DB_VIEW_FRAMED);
    // 4.
    if (!vwBuildStandard(lv, h, nullptr, nullptr)) break;
    lv->vw_name[0] = 0;
    // Cleared before the build and again after it, so the list has no frame flag whatever the
    // build left there.
    lv->vw_flags = static_cast<uint16_t>(lv->vw_flags & ~DB_VIEW_FRAMED);
    lv->vw_toprow = 1;
    lv->vw_leftcol = 1;
    vwFitWindow(lv);
    // 5.
    if (parseList(lookup->ie_source, &keyRefs) <= 0 || keyRefs[0].item < 0) {
      showError(DBM_NOT_FIELD_LIST);
      break;
    }
    // Kept as a field number because buildItems renumbers the items. It must be read while the
    // full standard view exists, which also lets the value field be one that is not displayed.
    lookup->ie_words[VWL_WORD_FIELD] = static_cast<uint16_t>(lv->vw_items[keyRefs[0].item].vi_fieldno);
    const int nshow = parseList(reinterpret_cast<const char*>(lookup->ie_code), &showRefs);
    // buildItems uses these item numbers as array indexes without a test, so a single bad one
    // rejects the list.
    int valid = nshow > 0;
    for (int i = 0; i < nshow; ++i)
      if (showRefs[i].item < 0 || showRefs[i].item >= lv->vw_nitems) valid = 0;
    if (!valid) {
      showError(DBM_NOT_FIELD_LIST);
      break;
    }
    // 6.
    if (!buildItems(showRefs, nshow)) {
      showError(DBM_NO_MEMORY);
      break;
    }
    dbOrderSet(lv, DB_ORDER_NATURAL, 0, nullptr);
    lv->vw_order.ordinal = 1;
    lv->vw_order.count = h->fileState->recCount;
    // 7.
    dbCurTable = &lv->vw_tables[0];
    // The table must be current and on its first row before the records are loaded and painted.
    dbCurTable->vt_currow = 1;
    dbRecRefresh(lv, 0);
    dbPaintFrame(lv, 0, 0);
    vwRedraw(lv, 1);
    buttons = mbtnBarNewMsg(VWM_LOOKUP_BUTTONS, 0, uiPromptRow(), uiColour(ROLE_STANDARD), nullptr);
    if (buttons) mbtnBarPush(buttons);
    // 8.
    for (;;) {
      run.moved = 0;
      if (currentColumnKeyed()) {
        const int msgRow = uiMessageRow();
        scrClearRows(msgRow, msgRow);
        char prompt[128];
        msgGetText(VWM_LOOKUP_SEARCH, prompt, sizeof prompt);
        // One blank follows the prompt: with first column 1 and a 7-character prompt the input
        // starts at column 9. The width below is at least 1 even if the prompt fills the row.
        const int col = ScreenLayout[LAY_FIRST_COL] + static_cast<int>(std::strlen(prompt)) + 1;
        scrPutString(prompt, uiColour(ROLE_STANDARD), msgRow, ScreenLayout[LAY_FIRST_COL]);
        const int width = std::max(1, ScreenLayout[LAY_LAST_COL] - col + 1);
        // Starts empty on each pass, so moving in the table also begins a new search text.
        edLineInput("", msgRow, col, std::min(width, static_cast<int>(ED_TEXT_MAX)), uiColour(ROLE_STANDARD),
                    vwLookupKey);
        if (run.stored) result = 1;
        if (!run.moved) break;
      } else {
        scrClearRows(uiMessageRow(), uiMessageRow());
        keyGet();
        const int r = vwLookupKey(nullptr);
        // Results other than 4 just read another key, as does a move, after which the column is
        // tested again.
        if (r == 4 && !run.moved) {
          result = run.stored;
          break;
        }
      }
    }
  } while (false);
  // 9.
  if (buttons) {
    mbtnBarPop();
    mbtnBarFree(buttons);
  }
  scrClearRows(uiMessageRow(), uiMessageRow());
  // Must come before freeList, since dbCurTable may point into the list view's own table array.
  dbCurTable = savedTable;
  // 10.
  memFree(&keyRefs);
  memFree(&showRefs);
  freeList();
  // The list was painted over the entry view, so that view is drawn again once the list is gone.
  if (ev) vwRedraw(ev, 1);
  keyCurrent = VK_ALT_F5;
  run = LookupRun{};
  return result;
}
