// Making and editing the items of the report form: expression, field,
// field-list, page-number and fixed-text items, their lines edited in place
// on the form, and their option sheets (sections 9 to 12 of the database
// option file): alignment, the warning when a value does not fit, the number
// format, the page-number text and the next-record switch.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/views/dbfield.h"
#include "db/commands/dbparams.h"
#include "db/views/dbpick.h"
#include "db/reports/nfmt.h"
#include "db/reports/report.h"
#include "db/reports/rpedit.h"
#include "db/reports/rphelp.h"
#include "db/reports/rpstate.h"
#include "db/storage/dbview.h"
#include "db/views/vwaccess.h"
#include "db/views/vwvalue.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"
#include "widgets/textedit.h"

namespace {

enum : int {
  FI_F6 = 320, FI_F10 = 324, FI_ESC = 763,
  FI_OPEN_MODE = 0x5000,
  FI_OVERFLOW = 5, FI_FORMAT = 6,  // keys of the field and expression sheet
  // A single bound serves two places: rpFormEditLines never opens an area wider than this, and
  // rpFormCheckList copies at most this many characters of a line into its buffer.
  FI_MAX_COLUMNS = 255,
};

const char* fiText(int number) {
  const char* t = msgGetText(number, nullptr);
  return t ? t : "";
}

// A stored option character '1'.. as a choice, fallback when it is none.
int fiChoice(char c, int fallback) { return c >= '1' && c <= '9' ? c - '0' : fallback; }

// Calculated and field items share one section, so the keys FI_OVERFLOW and FI_FORMAT hold for
// both; fixed text takes the default.
int fiSection(int kind) {
  switch (kind) {
    case 'L': return RP_OPT_SECTION_LIST_ITEM;
    case 'P': return RP_OPT_SECTION_PAGE_ITEM;
    case 'C':
    case 'F': return RP_OPT_SECTION_VALUE_ITEM;
    default: return RP_OPT_SECTION_TEXT_ITEM;
  }
}

// The view item an 'F' item names, -1 none.
int fiFieldItem(const char* name) {
  // Without an open view the answer is -1, which callers test before they use the number as an
  // index.
  if (!name || !*name || !dbCurView) return -1;
  DbFieldRef refs[1] = {};
  DbFieldRef* list = refs;
  if (dbParseFieldRefs(name, &list, 1) < 1) return -1;
  // A reference into another view gives -1 too, because the callers look the number up in
  // dbCurView.
  return refs[0].view == dbCurView ? refs[0].item : -1;
}

// 1 when the value an item prints is of the text class.
int fiValueIsText(const RpFormItem* it, int isNew) {
  // While a field item is being made, the number comes from rpDsg.pickedField, so that must stay
  // set until the sheet is loaded. Later it is found again from the stored name.
  if (it->kind == 'F') {
    const int item = isNew ? rpDsg.pickedField : fiFieldItem(it->text);
    return dbCurView && item >= 0 ? vwTypeIsText(vwItemType(dbCurView, item)) : 0;
  }
  // The class of an expression is known only from its value, so it is compiled and evaluated here.
  // The type is read before calcPop drops the value; an empty or uncompilable expression counts as
  // not text.
  if (!it->text || !*it->text) return 0;
  calcLastError = 0;
  const int len = parseExprCompile(it->text);
  if (len <= 0 || parseResult == 0) return 0;
  CalcValue* v = calcEvalCompiled(calcCodeBuf, static_cast<size_t>(len));
  const int text = v && (v->type == CV_STRING || v->type == CV_SHORTSTR);
  calcPop();
  return text;
}

void fiRedrawAll() {
  rpDsg.redraw = 3;
  rpFormScroll();
}

// The key hook of a field-list item's editor: F6 picks a field to insert.
int fiListKey(EdWork* ed) {
  // Returns 0 for every key but F6, 2 once a picked name stands in the insert buffer, and 1 when
  // the pick gave nothing. The copy is cut to the size of that buffer.
  if (keyCurrent != FI_F6) return 0;
  char picked[DB_PICK_TEXT_MAX + 3] = "";
  if (dbPickField(nullptr, picked, nullptr, 1, 0, 0, 0) > 0 && picked[0] && ed->insbuf) {
    std::snprintf(ed->insbuf, static_cast<size_t>(ed->bufsize), "%s", picked);
    return 2;
  }
  return 1;
}

// The item whose lines are being edited: the editor's area is its rectangle.
const RpFormItem* fiEditing = nullptr;

// Scroll hook of the line editor: the designer window follows the editor's
// view, so the window shows the form cells around the item being edited,
// and the items in the given part of the window are drawn again.
void fiEditScroll(EdWork* ed, int top, int left, int bottom, int right) {
  // Set only around the edEdit calls of rpFormEditLines, so a call at another time does nothing.
  if (!fiEditing) return;
  RpFormDesigner& d = rpDsg;
  // Undoes the sum that rpFormEditLines used for ed_vline: with the item at row 10 and ed_vline
  // -5, the window starts at 10 - 5 - 1 = row 4.
  d.firstRow = fiEditing->top + ed->p.ed_vline - 1;
  d.firstCol = fiEditing->left + ed->p.ed_vcol - 1;
  d.row = fiEditing->top + static_cast<int>(ed->line) - 1;
  // The given part counts from the window's corner, so the first row and column are added to get
  // form cells, and the far edges are held to the last visible ones.
  rpFormDrawItems(d.firstRow + top, d.firstCol + left, std::min(d.firstRow + bottom, d.lastRow),
                  std::min(d.firstCol + right, d.lastCol));
}

}  // namespace

// ---- Items ------------------------------------------------------------------------------------

void rpFormDelete(RpFormItem* item) {
  // The item must leave the list and give up its font before its memory goes. Callers may not
  // touch it afterwards, so any position they need is read first.
  if (!item) return;
  rpFormItemUnlink(item);
  rpFontRelease(item->font);
  rpFree(RP_FREE_ITEM, item);
}

// Shrinks a text item with alignment '1' to its widest line, but never below one column: left 5
// and widest 12 give right 16, and all lines empty give right 5. Other alignments keep their
// rectangle. The lines array needs a pointer for each row of the item.
void rpFormTextWidth(RpFormItem* item) {
  if (!item || item->kind != 'X' || item->align != '1' || !item->lines) return;
  const int widest = rpListWidth(item->lines, item->bottom - item->top + 1);
  item->right = static_cast<int16_t>(item->left + std::max(widest, 1) - 1);
}

// Asks again until one field of the current view is picked, or the user leaves. On success both
// the name and rpDsg.pickedField are set, and the number is a valid item of dbCurView; on 0
// neither is touched.
int rpFormPickField(char* name, int single) {
  for (;;) {
    char picked[DB_PICK_TEXT_MAX + 3] = "";
    const int n = dbPickField(nullptr, picked, nullptr, single, 0, 0, 0);
    if (n <= 0 && (keyCurrent == FI_ESC || keyCurrent == 0 || superQuit)) return 0;
    if (n != 1 || !picked[0]) {
      if (keyCurrent == 0 || superQuit) return 0;
      continue;
    }
    // The picker's text may come in brackets, while the item keeps the bare name: " [Price] "
    // becomes "Price".
    char* p = rpTrim(picked);
    if (*p == '[') ++p;
    if (char* e = std::strchr(p, ']')) *e = 0;
    const int item = dbCurView ? vwFindItem(dbCurView, p) : -1;
    if (item < 0) continue;
    std::snprintf(name, RP_FIELD_NAME_MAX + 1, "%s", p);
    rpDsg.pickedField = item;
    return 1;
  }
}

// Checks a field list line by line; blank lines pass. On the first bad line it shows a message,
// stores the place counted from 1 and returns 0, so rpFormEditLines can reopen the editor there.
int rpFormCheckList(const char* text, int* line, int* column) {
  int row = 1;
  for (const char* start = text ? text : ""; *start; ++row) {
    const int len = rpItemLen(start);
    char buf[FI_MAX_COLUMNS + 1];
    const int n = std::min(len, static_cast<int>(FI_MAX_COLUMNS));
    std::memcpy(buf, start, static_cast<size_t>(n));
    buf[n] = 0;
    const char* p = buf;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p) {
      // One field reference (a name or a bracketed list) fills the line.
      DbFieldRef* list = nullptr;
      const int count = dbParseFieldRefs(buf, &list, 0);
      memFree(&list);
      // The parser's stop position is used only when it lies inside this buffer; otherwise the
      // error is placed at the first character that is not blank. With two blanks before a word
      // that gives no reference, the column is 2 + 1 = 3.
      const char* after = count > 0 && dbParsePos && dbParsePos >= buf && dbParsePos <= buf + n ? dbParsePos : p;
      const char* rest = after;
      while (*rest == ' ' || *rest == '\t') ++rest;
      if (count < 1 || *rest) {
        if (count > 0) rpMsgWithText(RPM_LIST_ONE_NAME, rest);
        else msgError(RPM_LIST_NO_NAME);
        if (line) *line = row;
        if (column) *column = static_cast<int>(after - buf) + 1;
        return 0;
      }
    }
    // Steps by the full length, not the copied one, to stay in step with the text. Just one '~' is
    // skipped, so an empty line between two others still counts as a row.
    start += len;
    if (*start == '~') ++start;
  }
  return 1;
}

// Edits the lines of a linked item in place. 1 means the new lines are stored and the form is
// marked changed; 0 means the item has its old lines and rectangle back. After a 1, a text item
// may still have its widened right edge, which the callers bring in with rpFormTextWidth.
int rpFormEditLines(RpFormItem* item) {
  RpFormDesigner& d = rpDsg;
  d.row = item->top;
  d.col = item->left;
  rpFormScroll();
  // The item is off the list while it is edited, so every way out below has to insert it again.
  rpFormItemUnlink(item);
  const int16_t oldBottom = item->bottom, oldRight = item->right;
  // A text that already has lines may grow into the free space around it: downwards in any case,
  // to the right only with alignment '1', whose width follows the text.
  if (item->kind == 'X' && item->lines) {
    int t, l, b, r;
    rpFormFreeExtent(item, &t, &l, &b, &r);
    item->bottom = static_cast<int16_t>(b);
    if (item->align == '1') item->right = static_cast<int16_t>(r);
  }
  // Left 10 and right 300 would be 291 columns; right becomes 10 + 255 - 1 = 264.
  if (item->right - item->left + 1 > FI_MAX_COLUMNS)
    item->right = static_cast<int16_t>(item->left + FI_MAX_COLUMNS - 1);
  const int rows = item->bottom - item->top + 1, cols = item->right - item->left + 1;
  const PopupLayout L = popupLayout();
  char* text = nullptr;
  // Works on a copy, since the item must keep its own text in case the edit is dropped. All lines
  // sit in one block at lines[0], parted by '~'.
  rpSetText(&text, item->lines && item->lines[0] ? item->lines[0] : "");
  if (rows == 1 && text) {
    if (char* cut = std::strchr(text, '~')) *cut = 0;  // a single line is edited without its end
  }
  int line0 = 0, col0 = 0;
  char* result = nullptr;
  for (;;) {
    // The editor's view is the designer window and its area the item's
    // rectangle, placed where the window shows it: the window scrolls with
    // the cursor and the hook redraws the items around the text.
    EdParams p{};
    p.ed_viewcb = fiEditScroll;
    p.ed_vtop = static_cast<int16_t>(L.workTop + 1);
    p.ed_vleft = static_cast<int16_t>(L.workLeft + 1);
    p.ed_vrows = static_cast<int16_t>(std::max(1, L.workBottom - L.workTop - 1));
    p.ed_vcols = static_cast<int16_t>(std::max(1, L.workRight - L.workLeft - 1));
    p.ed_vlines = static_cast<int16_t>(rows);
    p.ed_vwidth = static_cast<int16_t>(cols);
    p.ed_vline0 = 1;
    p.ed_vcol0 = 1;
    // The window's place relative to the item, counted from 1: with the window at row 4 and the
    // item at row 10 this is 4 - 10 + 1 = -5, so the area begins below the window's top.
    p.ed_vline = static_cast<int16_t>(d.firstRow - item->top + 1);
    p.ed_vcol = static_cast<int16_t>(d.firstCol - item->left + 1);
    p.ed_attr = static_cast<int16_t>(uiColour(ROLE_INV_STANDARD));
    p.ed_maxlines = rows;
    p.ed_maxlen = static_cast<int16_t>(cols);
    p.ed_text = text ? text : "";
    p.ed_keyhook = item->kind == 'L' ? fiListKey : nullptr;
    p.ed_line0 = line0;
    p.ed_col0 = static_cast<int16_t>(col0);
    p.ed_interactive = 1;
    memFree(&result);
    fiEditing = item;
    // For a single row the text is taken from edSharedText and the returned block is freed. An
    // empty text leaves result null, which below means that the old lines stay.
    if (rows == 1) {
      char* got = edEdit(&p);
      memFree(&got);
      if (keyCurrent != FI_ESC && edSharedText[0]) rpSetText(&result, edSharedText);
    } else {
      result = edEdit(&p);
    }
    fiEditing = nullptr;
    // Only a field list can go round again. When its check fails, the typed text becomes the next
    // starting text and line0 and col0 put the cursor on the error, so no typing is lost.
    if (!result || keyCurrent == FI_ESC || item->kind != 'L') break;
    if (rpFormCheckList(result, &line0, &col0)) break;
    memFree(&text);
    text = result;
    result = nullptr;
  }
  memFree(&text);
  // Nothing typed, or left: the old lines stay.
  bool empty = !result;
  if (result) {
    // Trailing separators and blanks are skipped for this test alone, so "~~ " counts as empty
    // while the text itself is not changed.
    int k = static_cast<int>(std::strlen(result));
    while (k > 0 && (result[k - 1] == '~' || result[k - 1] == ' ')) --k;
    empty = k == 0;
  }
  if (empty || keyCurrent == FI_ESC) {
    memFree(&result);
    item->bottom = oldBottom;
    item->right = oldRight;
    rpFormItemInsert(item, 0);
    fiRedrawAll();
    return 0;
  }
  if (rows == 1) {
    if (char* cut = std::strchr(result, '~')) *cut = 0;
  }
  int count = rows;
  if (item->kind == 'X') {
    // One line for each line typed; empty lines at the end do not count.
    int lines = 0, lastFull = 0;
    for (const char* s = result; *s;) {
      const int len = rpItemLen(s);
      ++lines;
      if (len > 0) lastFull = lines;
      s += len;
      if (*s == '~') ++s;
    }
    // For "ab~~cd~~" the loop counts four lines and the last full one is 3, so the item keeps
    // three rows, the empty middle one included.
    count = std::clamp(lastFull, 1, rows);
  }
  // A field list keeps its row count, so its pointer array can be used again. A text may have
  // changed its count and gets a new array, made before the old one is freed so that a failure
  // leaves the item whole.
  char** array = item->kind == 'L' ? item->lines : nullptr;
  if (!array && !rpAllocT(&array, static_cast<long>(sizeof(char*)) * count)) {
    memFree(&result);
    item->bottom = oldBottom;
    item->right = oldRight;
    rpFormItemInsert(item, 0);
    fiRedrawAll();
    return 0;
  }
  // Only lines[0] owns memory; the other pointers point into the same block and must not be freed.
  if (item->lines) {
    memFree(&item->lines[0]);
    if (item->lines != array) memFree(&item->lines);
  }
  array[0] = result;
  // Called for its side effect, not its width: it sets the pointers from array[1] on into the new
  // text.
  rpListWidth(array, count);
  item->lines = array;
  if (item->kind == 'X') item->bottom = static_cast<int16_t>(item->top + count - 1);
  rpFormItemInsert(item, 0);
  rpEdit.changed = 1;
  return 1;
}

// ---- Sheets -----------------------------------------------------------------------------------

OptRec* rpFormSheetLoad(RpFormItem* item, int isNew) {
  // Builds the option sheet of an item and returns a list the caller owns, or null with everything
  // freed. For lists, page numbers and fixed text a new item keeps the choices the option file
  // gives; an existing one has its own put in.
  scrFillRow(uiMenuRow(), uiColour(ROLE_STANDARD));
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
  FileRec f{};
  f.handle = -1;
  const char* name = msgGetText(RP_OPTION_FILE, nullptr);
  OptRec* list = optListLoad(name ? name : "", &f, fiSection(item->kind), FI_OPEN_MODE);
  if (f.flags & FILE_OPEN) fileClose(&f);
  if (!list) return nullptr;
  // A key that the section lacks is passed over.
  auto set = [&](int key, int value) {
    if (OptRec* r = optFind(list, key)) r->opt_value = static_cast<int16_t>(value);
  };
  switch (item->kind) {
    case 'C':
    case 'F': {
      const int text = fiValueIsText(item, isNew);
      uint16_t word = item->format;
      char overflow = item->option;
      // A new value item starts with overflow choice 2. Its number format is that of the picked
      // view field, or for an expression the database default, and 0 when that does not parse.
      if (isNew) {
        overflow = '2';
        word = 0;
        if (item->kind == 'F') {
          if (dbCurView && rpDsg.pickedField >= 0) word = vwItemNumFormat(dbCurView, rpDsg.pickedField);
        } else if (fmtParseSpec(dbDefaultFormat, &word, nullptr) < 0) {
          word = 0;
        }
      }
      set(FI_OVERFLOW, fiChoice(overflow, 2));
      if (OptRec* r = optFind(list, FI_FORMAT)) {
        OptRec* at = r;
        OptRec* kind = nfmtToOptions(text, word, 0, &at);
        // Must come before nfmtKindShow, which is given the kind just set here.
        if (kind && item->kind == 'C' && isNew && !text) kind->opt_value = NFMT_K_NUMBER;
        if (kind) nfmtKindShow(kind, kind->opt_value);
      }
      // Both value kinds load the same section, so a calculated item gets its own title here.
      if (item->kind == 'C' && !optSetLabel(&list->opt_label, fiText(RPM_CALC_SHEET_TITLE))) {
        optListFree(list, nullptr);
        return nullptr;
      }
      break;
    }
    case 'L':
      if (!isNew) {
        set(1, fiChoice(item->align, 1));
        set(2, fiChoice(item->option, 2));
        set(3, fiChoice(item->listOption, 2));
      }
      break;
    case 'P':
      if (!isNew) {
        if (!rpOptSetText(optFind(list, 1), item->pageText)) {
          optListFree(list, nullptr);
          return nullptr;
        }
        set(2, fiChoice(item->align, 1));
        set(3, fiChoice(item->option, 2));
      }
      break;
    default:
      if (!isNew) set(1, fiChoice(item->align, 1));
      break;
  }
  return list;
}

// The counterpart of rpFormSheetLoad: the keys and fallbacks must agree in both. Choices are held
// to 1 to 9 and stored as digits, the form that fiChoice reads back.
void rpFormSheetStore(RpFormItem* item, OptRec* list) {
  auto value = [&](int key, int fallback) {
    OptRec* r = optFind(list, key);
    return r ? r->opt_value : fallback;
  };
  auto digit = [](int v) { return static_cast<char>('0' + std::clamp(v, 1, 9)); };
  switch (item->kind) {
    case 'C':
    case 'F': {
      // Cleared first, so a sheet without a format block leaves 0 and not the old word.
      item->format = 0;
      item->option = digit(value(FI_OVERFLOW, 2));
      if (OptRec* r = optFind(list, FI_FORMAT)) {
        item->align = digit(r->opt_value);
        uint16_t word = 0;
        OptRec* at = r;
        nfmtFromOptions(&word, nullptr, &at);
        item->format = word;
      }
      break;
    }
    case 'L':
      item->align = digit(value(1, 1));
      item->option = digit(value(2, 2));
      item->listOption = digit(value(3, 2));
      break;
    case 'P': {
      OptRec* r = optFind(list, 1);
      const char* t = r && r->opt_text ? r->opt_text : "";
      std::snprintf(item->pageText, sizeof item->pageText, "%s", t);
      // Only a warning: the text is stored all the same. An item from column 10 to 19 has 10
      // columns, so 11 characters bring the message.
      if (static_cast<int>(std::strlen(t)) > item->right - item->left + 1) msgError(RPM_PAGE_TEXT_WIDE);
      item->align = digit(value(2, 1));
      item->option = digit(value(3, 2));
      break;
    }
    default: item->align = digit(value(1, 1)); break;
  }
  rpEdit.changed = 1;
}

// Takes over the list and frees it whichever way the sheet ends. Only F10 stores the choices;
// after any other key the item is as before and the result is 0.
int rpFormSheetRun(RpFormItem* item, OptRec* list) {
  const int16_t* rect = rpDsg.sheet;
  const CellRect area{rect[0], rect[1], rect[2], rect[3]};
  void* under = nullptr;
  const int saved = popupSave(&area, &under);
  const bool value = item->kind == 'C' || item->kind == 'F';
  // The step hook goes only with the value sheets, the ones that have a format block.
  optListEdit(list, rect, nullptr, value ? rpFormatStep : nullptr, 0);
  const int ok = keyCurrent == FI_F10;
  if (ok) rpFormSheetStore(item, list);
  optListFree(list, nullptr);
  // When the screen under the sheet could not be saved, there is nothing to put back and the whole
  // form is drawn again.
  if (saved) {
    popupRestore(&area, &under);
  } else {
    rpFormRedraw();
    fiRedrawAll();
  }
  return ok;
}

// For new items only, as it loads the sheet with isNew set. On 0 the caller has to delete the
// item.
int rpFormItemSheet(RpFormItem* item) {
  OptRec* list = rpFormSheetLoad(item, 1);
  if (!list) {
    msgError(RPM_ITEM_NO_SHEET);
    return 0;
  }
  return rpFormSheetRun(item, list);
}

// ---- Commands ---------------------------------------------------------------------------------

void rpFormNewCalc() {
  RpFormItem* item = rpFormNewItem('C');
  if (!item) return;
  char* text = nullptr;
  if (!rpEditExpr(&text) || !text || !*text) {
    memFree(&text);
    rpFormDelete(item);
    fiRedrawAll();
    return;
  }
  // The item takes over the text, and needs it before the sheet is loaded, because the sheet's
  // format options depend on whether the expression gives text.
  item->text = text;
  fiRedrawAll();
  if (!rpFormItemSheet(item)) rpFormDelete(item);
  fiRedrawAll();
}

void rpFormNewField() {
  char name[RP_FIELD_NAME_MAX + 1] = "";
  rpDsg.pickedField = -1;
  if (!rpFormPickField(name, 1)) return;
  // The picked number is a valid index here, since rpFormPickField returned 1. The width is set
  // just for rpFormNewItem and cleared after it, so it does not carry over to the next item.
  rpDsg.newWidth = dbCurView ? vwItemDisplayWidth(&dbCurView->vw_items[rpDsg.pickedField]) : 0;
  RpFormItem* item = rpFormNewItem('F');
  rpDsg.newWidth = 0;
  if (item && rpAlloc(reinterpret_cast<void**>(&item->text), RP_FIELD_NAME_MAX + 1)) {
    std::snprintf(item->text, RP_FIELD_NAME_MAX + 1, "%s", name);
    fiRedrawAll();
    // Clearing the pointer marks the item as kept; a failed allocation or a sheet left without F10
    // falls through to the delete. pickedField is reset only after this, because the sheet reads
    // it.
    if (rpFormItemSheet(item)) item = nullptr;
  }
  if (item) rpFormDelete(item);
  rpDsg.pickedField = -1;
  fiRedrawAll();
}

void rpFormNewPage() {
  RpFormItem* item = rpFormNewItem('P');
  if (!item) return;
  item->pageText[0] = 0;
  if (!rpFormItemSheet(item)) rpFormDelete(item);
  fiRedrawAll();
}

void rpFormNewLines(int kind) {
  RpFormItem* item = rpFormNewItem(kind);
  if (!item) return;
  msgInfo(RPM_LINES_PROMPT);
  // The width is fitted only after the sheet, where the alignment that decides on it is chosen.
  if (rpFormEditLines(item) && rpFormItemSheet(item)) {
    rpFormTextWidth(item);
  } else {
    // The cursor is put back on the item's corner while the item still exists; rpFormDelete frees
    // it.
    rpDsg.row = item->top;
    rpDsg.col = item->left;
    rpFormDelete(item);
  }
  fiRedrawAll();
}

void rpFormNew(int kind) {
  switch (kind) {
    case 'C': rpFormNewCalc(); break;
    case 'F': rpFormNewField(); break;
    case 'P': rpFormNewPage(); break;
    case 'L':
    case 'X': rpFormNewLines(kind); break;
    default: noiseError(); break;
  }
}

// Edits the contents first and then the options. Dropping the first step does not skip the second,
// and the two are stored separately: leaving the sheet does not undo new lines or a new
// expression.
void rpFormEdit() {
  RpFormItem* item = rpFormItemAt();
  if (!item) {
    msgError(RPM_NO_ITEM);
    return;
  }
  switch (item->kind) {
    case 'C': {
      char* text = nullptr;
      // Edits a copy, so a cancelled or empty expression leaves the item's own. Once the item has
      // taken the copy, text is cleared and the free below does nothing.
      if (rpSetText(&text, item->text ? item->text : "") && rpEditExpr(&text) && text && *text) {
        memFree(&item->text);
        item->text = text;
        text = nullptr;
        rpEdit.changed = 1;
      }
      memFree(&text);
      fiRedrawAll();
      break;
    }
    // The name of a field item is not edited; the window just moves to the item. A page-number
    // item goes straight to its sheet.
    case 'F':
      rpDsg.row = item->top;
      rpDsg.col = item->left;
      rpFormScroll();
      break;
    case 'X':
      msgInfo(RPM_LINES_PROMPT);
      if (rpFormEditLines(item)) rpFormTextWidth(item);
      break;
    case 'L': rpFormEditLines(item); break;
    default: break;
  }
  // Loaded only now, so that the format options are chosen by the expression as just edited.
  OptRec* list = rpFormSheetLoad(item, 0);
  if (!list) {
    msgError(RPM_ITEM_NO_SHEET);
    return;
  }
  if (rpFormSheetRun(item, list)) {
    // The sheet may have switched the alignment to '1', so the width is fitted once more.
    if (item->kind == 'X') rpFormTextWidth(item);
  }
  fiRedrawAll();
}
