// The fill-in form of a merge without a data file: a framed box over the work
// area with one row for each field name and its value, edited one field at a
// time. F2 takes the record, F3 empties the form for a new one, Escape or F10
// ends the merge after a question. For a data file the next record is read.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/str.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/ask.h"
#include "supervisor/base/box.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "wp/edit/status.h"
#include "wp/output/merge.h"
#include "wp/output/outlocal.h"

// Supplies the merge loop with the values of each record, typed on screen or read from the data
// file. The form must be opened before it is edited: opening gives each field an empty value and
// selects the first. Editing then loops: the line editor runs on the current field, the key hook
// ends it, the text is stored and the key decides the next field. The current field, its row and
// the top field must change together. Values stay after F2, so the next record starts from the
// last one typed.
int32_t wpMergeFormField, wpMergeFormRowNo;

namespace {

enum : int {
  K_F2 = 316, K_F3 = 317, K_PGUP = 329, K_PGDN = 337, K_INSERT = 338,
  K_CTRL_END = 373, K_CTRL_HOME = 375, K_ESC = 763,
  VALUE_MAX = 50,
};

int formDepth;       // button rows pushed (0 or 1)
BtnRow* formBar;
// A field's row is firstRow() + (field - topField), so a scroll changes only this.
int topField;        // the field on the box's first inside row

int boxTop() { return ScreenLayout[LAY_FIRST_ROW]; }
int boxBottom() { return ScreenLayout[LAY_LAST_ROW]; }
int boxLeft() { return ScreenLayout[LAY_FIRST_COL]; }
int boxRight() { return ScreenLayout[LAY_LAST_COL]; }
int firstRow() { return boxTop() + 1; }
int lastRow() { return boxBottom() - 1; }
// At least 1, so that a very low box still pages and scrolls by a field.
int rows() { return std::max(1, lastRow() - firstRow() + 1); }
int attr() { return uiColour(ROLE_STANDARD); }

}  // namespace

int wpMergeFormKeyHook(EdField*) {
  switch (keyCurrent) {
    case K_F2: case K_F3: case K_F10: case K_UP: case K_DOWN: case K_PGUP: case K_PGDN:
    case K_CTRL_END: case K_CTRL_HOME: case K_ENTER:
      return 4;
    case K_INSERT: {
      const int on = !uiUp.setting(UI_SET_INSERT);
      uiUp.settingSet(UI_SET_INSERT, on);
      // Shape 1 goes with insert mode on, 2 with it off.
      scrCursorShape(2 - on);
      wpShowModes();
      return 1;
    }
    default:
      return 3;
  }
}

namespace {

// Keeps the edited text as the field's value: 0 when out of memory.
int storeValue(const char* text) {
  char*& v = wpMergeWk.values[wpMergeFormField];
  if (v && std::strcmp(v, text) == 0) return 1;
  // The copy is made before the old value is freed, so a failure keeps the old value.
  char* copy = memStrDup(text);
  if (!copy) return 0;
  memFree(&v);
  v = copy;
  return 1;
}

// The edit row follows the field; the box is repainted when it scrolled.
void moveTo(int field) {
  // The inner max keeps the upper bound from falling to -1 when there are no names; clamp needs a
  // range that is not reversed. Callers can pass any field: Enter on the last one stays there.
  field = std::clamp(field, 0, static_cast<int>(std::max<int16_t>(wpMergeFieldCount, 0)));
  wpMergeFormField = field;
  if (field < topField || field >= topField + rows()) {
    // Scrolls just far enough. With 10 rows and topField 0, field 10 gives 10 - 10 + 1 = 1 and
    // lands on the last row.
    topField = field < topField ? field : field - rows() + 1;
    wpMergeFormClear();
    wpMergeFormPaint();
  }
  wpMergeFormRowNo = firstRow() + (field - topField);
}

}  // namespace

// The row is padded with blanks to the full width, so a shorter value wipes out the rest of a
// longer one. Text wider than the box is cut.
void wpMergeFormRow(int field, int row) {
  const char* name = wpMergeWk.names[field] ? wpMergeWk.names[field] : "";
  const char* value = wpMergeWk.values[field] ? wpMergeWk.values[field] : "";
  char text[static_cast<int>(WP_MERGE_NAME_MAX) + static_cast<int>(VALUE_MAX) + 8];
  std::snprintf(text, sizeof text, "%s : %s", name, value);
  const int col = boxLeft() + 2;
  const int width = boxRight() - 1 - col + 1;
  if (width <= 0) return;
  char cells[512];
  const int n = std::min(width, static_cast<int>(sizeof cells) - 1);
  std::memset(cells, ' ', static_cast<size_t>(n));
  cells[n] = 0;
  std::memcpy(cells, text, std::min(std::strlen(text), static_cast<size_t>(n)));
  scrPutString(cells, attr(), row, col);
}

void wpMergeFormPaint() {
  for (int f = topField, row = firstRow(); f <= wpMergeFieldCount && row <= lastRow(); ++f, ++row) wpMergeFormRow(f, row);
}

void wpMergeFormClear() {
  const int width = boxRight() - boxLeft() - 1;
  if (width <= 0) return;
  char blank[512];
  const int n = std::min(width, static_cast<int>(sizeof blank) - 1);
  std::memset(blank, ' ', static_cast<size_t>(n));
  blank[n] = 0;
  for (int row = firstRow(); row <= lastRow(); ++row) scrPutString(blank, attr(), row, boxLeft() + 1);
}

int wpMergeFormOpen(int first) {
  if (first) {
    boxDraw(boxTop(), boxLeft(), boxBottom(), boxRight(), attr(), 0, 1);
    formBar = mbtnBarNewMsg(WP_MSG_MERGE_FORM_KEYS, WP_MSG_MERGE_FORM_KEYS2, ScreenLayout[LAY_MENU_ROW], attr(), nullptr);
    if (formBar) {
      mbtnBarPush(formBar);
      ++formDepth;
    }
    sbPush();
  }
  wpMergeFormClear();
  wpMergeFreeValues();
  // Each field gets an owned empty string, which storeValue can compare and free like a typed one.
  for (int f = 0; f <= wpMergeFieldCount; ++f)
    if (!(wpMergeWk.values[f] = memStrDup(""))) return 0;
  topField = 0;
  wpMergeFormField = 0;
  wpMergeFormRowNo = firstRow();
  wpMergeFormPaint();
  return 1;
}

// Called at the end of every merge, also one from a data file; without a pushed button row it does
// nothing.
void wpMergeFormClose() {
  if (formDepth <= 0) return;
  mbtnBarPop();
  mbtnBarFree(formBar);
  formBar = nullptr;
  --formDepth;
  sbPop();
}

int wpMergeFormEdit() {
  if (wpMergeFromFile) return wpMergeReadFields(0);
  mbtnBarRedraw();
  for (;;) {
    const int f = wpMergeFormField;
    const char* name = wpMergeWk.names[f] ? wpMergeWk.names[f] : "";
    // Must match the "%s : %s" of wpMergeFormRow: the name starts at boxLeft() + 2 and " : " takes
    // 3. A five-letter name in a box at column 0 puts the value at column 10.
    const int col = boxLeft() + 2 + static_cast<int>(std::strlen(name)) + 3;
    edLineInput(wpMergeWk.values[f] ? wpMergeWk.values[f] : "", wpMergeFormRowNo, col, VALUE_MAX, attr(), wpMergeFormKeyHook);
    const int key = keyCurrent;
    switch (key) {
      // F3, F10 and Escape do not store the text: if their question is declined, the field opens
      // again with its last stored value.
      case K_F2: case K_UP: case K_DOWN: case K_ENTER: case K_PGUP: case K_PGDN: case K_CTRL_END: case K_CTRL_HOME:
        if (!storeValue(edSharedText)) return 0;
        wpMergeFormRow(f, wpMergeFormRowNo);
        break;
      default:
        break;
    }
    switch (key) {
      case K_F2:
        return 1;
      case K_UP: moveTo(f - 1); break;
      case K_DOWN: case K_ENTER: moveTo(f + 1); break;
      case K_PGUP: moveTo(f - rows()); break;
      case K_PGDN: moveTo(f + rows()); break;
      case K_F3:
        // The form is emptied only after a yes; a 0 from it means out of memory and ends the
        // merge.
        if (askMsg(WP_MSG_MERGE_FORM_NEW) == 1 && !wpMergeFormOpen(0)) return 0;
        mbtnBarRedraw();
        break;
      case K_F10: case K_ESC:
        if (askMsg(WP_MSG_MERGE_FORM_LEAVE) == 1) return 0;
        mbtnBarRedraw();
        break;
      default:
        break;
    }
  }
}
