// Runs an option sheet on the screen: movement along the branch path, choice
// keys, values typed in the one-line edit field, and validation through the
// caller's change callback. A changed value must pass its limits and the
// callback before the cursor may leave its item.
#include <cstdio>
#include <cstring>

#include "core/chartab.h"
#include "core/str.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/keycodes.h"
#include "widgets/opsheet.h"

namespace {
enum : int {
  K_BTAB = 271, K_F9 = 323,
  K_CLEFT = 371, K_CRIGHT = 372, K_BS = 744, K_NEXT = 65281,
  K_PREV = 65282,
};

void opPromptClear() {
  int r = ScreenLayout[LAY_PROMPT_ROW];
  if (r >= 1 && r <= scrScreenRows) scrClearRow(r);
}

void opStatus() {
  if (opStatusHook) opStatusHook();
}

bool opValueKind(const OpDesc* d) { return d->od_kind >= OPK_CHAR && d->od_kind <= OPK_USHORT; }

// Repaints the cursor row.
void opRowRepaint() {
  OpSheet* s = opS();
  opRowsDraw(s->os_row, s->os_row);
}

bool opKeyClass(int k) {
  if (k < 0 || k > 255) return false;
  if (chrClassTable) return (chrClassTable[k] & (0x0001 | 0x4000)) != 0;
  return k >= 32 && k < 127;
}
}  // namespace

void opItemChanged() {
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  it->oi_flags |= OIF_DIRTY | OIF_CHANGED;
  if (it->oi_desc->od_lastBranch != -1) s->os_relayout = 1;
}

int opItemValidate() {
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  if (!it || !(it->oi_flags & OIF_DIRTY)) return 1;
  s->os_modified = 1;
  const OpDesc* d = it->oi_desc;
  bool bad = false;
  if (d->od_kind == OPK_CHOICES && d->od_min >= 0 && it->oi_size < d->od_min) {
    opUp.errorNum(OPM_TOO_FEW, d->od_min);
    bad = true;
  } else if (d->od_kind == OPK_CHOICES && d->od_max >= 0 && it->oi_size > d->od_max) {
    opUp.errorNum(OPM_TOO_MANY, d->od_max);
    bad = true;
  } else if (!s->os_callback || s->os_callback(it, OPR_ACCEPT) != 1) {
    it->oi_flags &= static_cast<uint16_t>(~OIF_DIRTY);
    return 1;
  }
  (void)bad;
  opPromptClear();
  opUp.error(OPM_REJECTED);
  opStatus();
  return 0;
}

void opChoiceNext(int count) {
  OpItem* it = opS()->os_cur;
  opChoiceShow();
  if (count > 0) it->oi_index = static_cast<uint8_t>((it->oi_index + 1) % count);
  opChoiceShow();
}

void opChoicePrev(int count) {
  OpItem* it = opS()->os_cur;
  opChoiceShow();
  if (count > 0) it->oi_index = static_cast<uint8_t>(it->oi_index ? it->oi_index - 1 : count - 1);
  opChoiceShow();
}

void opValueText() {
  OpItem* it = opS()->os_cur;
  const OpDesc* d = it->oi_desc;
  edSharedText[0] = 0;
  if (d->od_kind == OPK_STRING) {
    const char* e = opStringAt(it, opIsList(d) ? it->oi_index : 0);
    if (!strCopyBounded(edSharedText, sizeof edSharedText, e)) edSharedText[0] = 0;  // longer than any field
    return;
  }
  uint8_t* base = opValueAddr(it);
  if (!base || (it->oi_flags & OIF_NOVALUE)) return;
  int idx = opIsList(d) ? it->oi_index : 0;
  char out[256];
  opValueFormat(out, base + idx * opKindElemSize(d));
  // The edit starts from the value without the blanks of its format.
  const char* p = out;
  while (*p == ' ') ++p;
  strCopyBounded(edSharedText, sizeof edSharedText, p);  // out holds at most 255 characters
  for (int n = static_cast<int>(strlen(edSharedText)); n > 0 && edSharedText[n - 1] == ' '; --n) edSharedText[n - 1] = 0;
}

int opEditLimit(int col) {
  OpItem* it = opS()->os_cur;
  int width = ScreenLayout[LAY_COLUMNS];
  const char* p = strchr(it->oi_desc->od_format, '%');
  if (!p) return width;
  ++p;
  while (*p && strchr("-+ #0", *p)) ++p;
  int n = 0;
  bool digits = false;
  while (*p >= '0' && *p <= '9') {
    n = n * 10 + (*p++ - '0');
    digits = true;
  }
  if (!digits) return width;
  int lim = col + n + 2;
  return lim < width ? lim : width;
}

namespace {
int opEditHook(EdField* field) {
  OpSheet* s = opS();
  s->os_editRefresh = 0;
  int r = 3;
  if (s->os_callback) {
    scrCursorPush(0);
    void* old = opUp.cmdCursorSwap(field);
    r = s->os_callback(s->os_cur, OPR_EDITKEY);
    opUp.cmdCursorSwap(old);
    scrCursorPop();
    if (r == 10) {
      s->os_editRefresh = 1;
      keyCurrent = K_ESC;
      return 4;
    }
    if (r == 2) opValueText();
    if (r != 3) return r;
  }
  static const int moves[] = {K_DOWN, K_UP, K_TAB, K_BTAB, K_PGUP, K_PGDN, K_CHOME, K_CEND, K_HOME, K_END, K_NEXT, K_PREV};
  for (int m : moves)
    if (keyCurrent == m) {
      keyUnget(m);
      keyCurrent = K_F10;
      return 4;
    }
  return 3;
}

void opEditValue(int mode) {
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  const OpDesc* d = it->oi_desc;
  bool vert = opIsList(d) && (d->od_flags & ODF_VERT);
  int row = s->os_row + it->oi_labelRows - s->os_itemLine + (vert ? it->oi_index : 0);
  int col = s->os_valueCol + it->oi_labelWidth + 4;
  if (opIsList(d) && (d->od_flags & ODF_HORIZ)) col += it->oi_index * (d->od_width + 3);
  int maxlen = d->od_kind == OPK_STRING ? (d->od_editWidth ? d->od_editWidth : s->os_right - col + 1) : 10;
  if (maxlen < 1) maxlen = 1;
  if (maxlen > ED_TEXT_MAX) maxlen = ED_TEXT_MAX;
  if (mode == 0) edSharedText[0] = 0;
  char start[ED_TEXT_MAX + 1];  // the field holds no more
  if (!strCopyBounded(start, sizeof start, edSharedText)) start[0] = 0;
  int savedWidth = ScreenLayout[LAY_COLUMNS];
  ScreenLayout[LAY_COLUMNS] = opEditLimit(col);
  edLineInput(start, row, col, maxlen, scrColorRoles[ROLE_INV_PLEASING], opEditHook);
  ScreenLayout[LAY_COLUMNS] = savedWidth;
  s = opS();
  it = s->os_cur;
  if (keyCurrent != K_ESC) {
    if (d->od_kind == OPK_CHAR) {
      opValuePut(edSharedText, 1);
      opItemChanged();
    } else if (d->od_kind == OPK_STRING) {
      char text[ED_TEXT_MAX + 1];
      strCopyBounded(text, sizeof text, edSharedText);  // the field left at most 255 characters
      if (opStringResize(text)) {
        opValuePut(text, 1);
        opItemChanged();
      }
    } else {
      char text[ED_TEXT_MAX + 1];
      strCopyBounded(text, sizeof text, edSharedText);  // the field left at most 255 characters
      double x = opUp.numParse(text);
      opValuePut(&x, 1);
      opItemChanged();
      if (s->os_callback && s->os_callback(it, OPR_ACCEPT) == 1) {
        opPromptClear();
        opUp.error(OPM_REJECTED);
        opStatus();
      }
    }
  }
  s = opS();
  if (s->os_editRefresh) {
    int first = s->os_row - s->os_itemLine + 1;
    opRowsDraw(first < s->os_top ? s->os_top : first, s->os_bottom);
  } else {
    opRowsDraw(row, row);
  }
  opMarkerPlace();
}

// Moves the cursor to the value row of the current item.
void opToValueRow() {
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  int target = it->oi_labelRows;
  if (target < 1) target = 1;
  if (s->os_itemLine < target) opCursorLines(target - s->os_itemLine);
}
}  // namespace

void opItemEdit() {
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  if (!it || opIsGroup(it)) return;
  const OpDesc* d = it->oi_desc;
  if ((it->oi_flags & OIF_READONLY) || d->od_kind == OPK_NONE) return;
  int k = keyCurrent;
  int count = d->od_choiceCount;
  if (d->od_kind == OPK_CHOICES) {
    if (!it->oi_choices || !count) return;
    opToValueRow();
    bool single = d->od_min == 1 && d->od_max == 1;
    int before = it->oi_index;
    switch (k) {
      case K_RIGHT: case ' ': case '+': opChoiceNext(count); break;
      case K_LEFT: case '-': case K_BS: opChoicePrev(count); break;
      case K_CLEFT: it->oi_index = 0; break;
      case K_CRIGHT: it->oi_index = static_cast<uint8_t>(count - 1); break;
      case K_F6:
        if (single) return;
        it->oi_choices[it->oi_index].oc_value ^= OPC_SELECTED;
        if (it->oi_choices[it->oi_index].oc_value & OPC_SELECTED) ++it->oi_size;
        else --it->oi_size;
        opItemChanged();
        break;
      default: return;
    }
    if (single && it->oi_index != before) {
      it->oi_choices[before].oc_value &= OPC_VALUE;
      it->oi_choices[it->oi_index].oc_value |= OPC_SELECTED;
      it->oi_size = 1;
      opItemChanged();
    }
    if (s->os_callback) s->os_callback(it, OPR_ACCEPT);
    s = opS();
    if (d->od_flags & ODF_MASTER) opSheetDraw();
    else if (d->od_flags & (ODF_VERT | ODF_WRAP)) opRowsDraw(s->os_row, s->os_row + it->oi_rows - s->os_itemLine);
    else opRowRepaint();
    opMarkerPlace();  // a repainted row starts blank at the window's left
    return;
  }
  if (d->od_kind == OPK_CHOICE) {
    if (!it->oi_choices || !count) return;
    switch (k) {
      case K_RIGHT: case ' ': case '+': opChoiceNext(count); break;
      case K_LEFT: case '-': case K_BS: opChoicePrev(count); break;
      case K_CLEFT: it->oi_index = 0; break;
      case K_CRIGHT: it->oi_index = static_cast<uint8_t>(count - 1); break;
      default: opUp.beep(); return;
    }
    for (int i = 0; i < count; ++i) it->oi_choices[i].oc_value &= OPC_VALUE;
    it->oi_choices[it->oi_index].oc_value |= OPC_SELECTED;
    it->oi_size = 1;
    opItemChanged();
    opRowRepaint();
    return;
  }
  bool vert = opIsList(d) && (d->od_flags & ODF_VERT);
  if (!vert || s->os_itemLine < it->oi_labelRows) opToValueRow();
  if (k == K_TAB || k == K_BTAB) {
    if (it->oi_count < 2 || vert) return;
    if (k == K_TAB) it->oi_index = static_cast<uint8_t>((it->oi_index + 1) % it->oi_count);
    else it->oi_index = static_cast<uint8_t>(it->oi_index ? it->oi_index - 1 : it->oi_count - 1);
    opMarkerPlace();
    return;
  }
  if (d->od_flags & ODF_YESNO) {
    if (k == 'y' || k == 'n' || k == 'Y' || k == 'N') {
      char* e = opStringAt(it, opIsList(d) ? it->oi_index : 0);
      if (e && it->oi_size > 0) {
        if (!*e) {
          if (!opStringResize("Y")) return;
          e = opStringAt(it, opIsList(d) ? it->oi_index : 0);
        }
        e[0] = static_cast<char>(k == 'y' || k == 'Y' ? 'Y' : 'N');
        opItemChanged();
        opRowRepaint();
      }
    }
    return;
  }
  if (k == K_F2 || k == K_RIGHT) {
    opValueText();
    opEditValue(1);
  } else if (k == K_F3) {
    if (d->od_kind == OPK_STRING) {
      if (!opStringResize("")) return;
    } else if (d->od_kind == OPK_CHAR) {
      char zero[1] = {0};  // the character code 0, shown as nothing
      opValuePut(zero, 1);
    } else {
      double x = 0;
      opValuePut(&x, 1);
    }
    opValueText();
    opEditValue(1);
  } else if (k < 256 && opKeyClass(k)) {
    keyUnget(k);
    opEditValue(0);
  } else {
    opUp.beep();
  }
}

namespace {
int opBaseCol() {
  OpSheet* s = opS();
  return s->os_left + s->os_indent - 3;
}

// The screen row of the sheet's line 0: the cursor row minus its line.
int opRowOffset() {
  OpSheet* s = opS();
  return s->os_row - (s->os_line + s->os_itemLine - 1);
}

void opRepaintAt(int row) {
  OpSheet* s = opS();
  s->os_row = static_cast<int16_t>(row < s->os_top ? s->os_top : row > s->os_bottom ? s->os_bottom : row);
  opSheetDraw();
}

// Puts the cursor row where the sheet line of the cursor lies when the window
// starts `offset` rows above line 1; off the window it goes to the nearer
// edge and the window is repainted around it.
void opRowFromLine(int offset) {
  OpSheet* s = opS();
  int row = offset + s->os_line + s->os_itemLine - 1;
  if (row < s->os_top || row > s->os_bottom) {
    opRepaintAt(row);
    return;
  }
  s->os_row = static_cast<int16_t>(row);
}

// The line of the current item that shows its value: the last label line, or
// for a vertical list the line of the current element.
int opValueLine() {
  OpItem* it = opS()->os_cur;
  int line = it->oi_labelRows < 1 ? 1 : it->oi_labelRows;
  const OpDesc* d = it->oi_desc;
  if (opIsList(d) && (d->od_flags & ODF_VERT)) line += it->oi_index;
  if (line > it->oi_rows) line = it->oi_rows ? it->oi_rows : 1;
  return line;
}

// Tab, Enter, Shift+Tab and the internal codes: the next or previous item with
// rows, passing over items of kind 0; the cursor goes to its value row.
void opTabMove(int forward) {
  int offset = opRowOffset();
  if (!opSheetPush()) return;
  bool ok;
  do {
    ok = forward ? opItemNext() != nullptr : opItemPrev() != nullptr;
  } while (ok && (!opS()->os_cur->oi_rows || opS()->os_cur->oi_desc->od_kind == OPK_NONE || opIsGroup(opS()->os_cur)));
  if (!ok) {
    opSheetPop(1);
    return;
  }
  opSheetPop(0);
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  const OpDesc* d = it->oi_desc;
  if (opIsList(d) && opValueKind(d)) it->oi_index = static_cast<uint8_t>(forward || !it->oi_count ? 0 : it->oi_count - 1);
  s->os_itemLine = static_cast<int16_t>(opValueLine());
  // Within a row the column grows by the items left behind; a new row starts
  // again at the left.
  opValueColumn();
  opRowFromLine(offset);
}

// Tab and Shift+Tab on a vertical list: the element is the one on the cursor
// line, so the cursor moves to the next or previous element's line.
void opVerticalElement(int forward) {
  OpItem* it = opS()->os_cur;
  int target = (it->oi_labelRows < 1 ? 1 : it->oi_labelRows) + it->oi_index + (forward ? 1 : -1);
  opCursorLines(target - opS()->os_itemLine);
}

// Page Up and Page Down: a window height with painting off, the cursor keeping
// its screen row unless the sheet's first lines would then start below the top.
void opPageMove(int down) {
  OpSheet* s = opS();
  int h = s->os_bottom - s->os_top + 1;
  int row = s->os_row;
  int draw = s->os_drawOn;
  s->os_drawOn = 0;
  opCursorLines(down ? h : -h);
  s = opS();
  s->os_drawOn = static_cast<int16_t>(draw);
  int first = s->os_top + s->os_line + s->os_itemLine - 2;
  if (row > first) row = first;
  opValueColumn();
  opRepaintAt(row);
}

// After Up or Down inside a row group: walks along the new row to the item of
// the option the cursor left, when the new row is an occurrence of the same
// group. A list keeps its element where the new list has one.
void opRowKeep(const OpDesc* group, int id, int index, bool list) {
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  if (it && !opIsGroup(it) && s->os_depth >= 0 && s->os_groups[s->os_depth].desc == group && opSheetPush()) {
    int level = opS()->os_depth;
    uint8_t occ = opS()->os_groups[level].occurrence;
    bool found = true;
    while (found && opS()->os_cur->oi_desc->od_id != id) {
      found = !opRowLast() && opLineNext(0);
      s = opS();
      found = found && s->os_depth >= level && s->os_groups[level].desc == group && s->os_groups[level].occurrence == occ;
    }
    opSheetPop(found ? 0 : 1);
    it = opS()->os_cur;
    if (found && list && opIsList(it->oi_desc) && opValueKind(it->oi_desc) && it->oi_count)
      it->oi_index = static_cast<uint8_t>(index < it->oi_count ? index : it->oi_count - 1);
  }
  opValueColumn();
}
}  // namespace

int opCursorKey() {
  static const int keys[] = {K_UP, K_DOWN, K_HOME, K_END, K_PGUP, K_PGDN, K_CHOME, K_CEND, K_TAB, K_ENTER, K_BTAB, K_NEXT, K_PREV};
  int k = keyCurrent;
  bool isMove = false;
  for (int m : keys) isMove = isMove || m == k;
  if (!isMove) return 0;
  OpSheet* s = opS();
  if (!s->os_cur) return 1;
  // Tab inside a list moves between its elements.
  OpItem* it = s->os_cur;
  const OpDesc* d = it->oi_desc;
  bool list = opIsList(d) && opValueKind(d) && it->oi_count > 1;
  bool vert = list && (d->od_flags & ODF_VERT);
  if ((k == K_TAB || k == K_ENTER) && list && it->oi_index + 1 < it->oi_count) {
    keyCurrent = K_TAB;
    if (!vert) return 0;
    opMarkerErase();
    opVerticalElement(1);
    opMarkerPlace();
    return 1;
  }
  if (k == K_BTAB && list && it->oi_index != 0) {
    if (!vert) return 0;
    opMarkerErase();
    opVerticalElement(0);
    opMarkerPlace();
    return 1;
  }
  if (!opItemValidate()) return 1;
  opMarkerErase();
  s = opS();
  switch (k) {
    case K_UP: case K_DOWN: {
      it = s->os_cur;
      const OpDesc* group = opInRowGroup() && !opIsGroup(it) ? s->os_groups[s->os_depth].desc : nullptr;
      int id = it->oi_desc->od_id;
      int index = it->oi_index;
      bool wasList = opIsList(it->oi_desc) && opValueKind(it->oi_desc);
      s->os_valueCol = static_cast<int16_t>(opBaseCol());
      if (k == K_UP) {
        if (!opCursorLines(-1) && opLinePrev()) {
          s = opS();
          int line = s->os_line + s->os_itemLine - 1;
          opRepaintAt(line < s->os_bottom ? s->os_top + line - 1 : s->os_bottom);
        }
      } else if (!opCursorLines(1) && opLineNext(1)) {
        opRepaintAt(opS()->os_top);
      }
      if (group) opRowKeep(group, id, index, wasList);
      break;
    }
    case K_HOME:
      s->os_valueCol = static_cast<int16_t>(opBaseCol());
      opCursorLines(s->os_top - s->os_row);
      break;
    case K_END:
      s->os_valueCol = static_cast<int16_t>(opBaseCol());
      opCursorLines(s->os_bottom - s->os_row);
      break;
    case K_PGUP: opPageMove(0); break;
    case K_PGDN: opPageMove(1); break;
    case K_CHOME:
      if (!(s->os_line == 1 && s->os_itemLine == 1)) {
        opSheetReset(opCurSheet);
        opLineNext(0);
        opRepaintAt(opS()->os_top);
      }
      break;
    case K_CEND: {
      while (opLineNext(0)) {
      }
      s = opS();
      s->os_itemLine = s->os_cur->oi_rows ? s->os_cur->oi_rows : 1;
      opValueColumn();
      opRepaintAt(s->os_top + s->os_line + s->os_itemLine - 2);
      break;
    }
    case K_TAB: case K_ENTER: case K_NEXT: opTabMove(1); break;
    case K_BTAB: case K_PREV: opTabMove(0); break;
    default: break;
  }
  opMarkerPlace();
  return 1;
}

int opSheetKey() {
  OpSheet* s = opS();
  int id = s->os_cur ? s->os_cur->oi_desc->od_id : -1;
  int k = keyCurrent;
  if (k == K_F10 || k == K_F9) {
    if (!opItemValidate()) return 1;
  }
  if (k == K_F10 && opSheetPush()) {
    OpSheet* t = opS();
    t->os_drawOn = 0;
    t->os_cur = nullptr;
    t->os_depth = -1;
    while (opItemNext()) {
    }
    opSheetPop(1);
  }
  s = opS();
  if (s->os_callback) {
    int r = s->os_callback(s->os_cur, OPR_KEY);
    if (r == 4) {
      opFrameDraw();
      return 1;
    }
    if (r == 8) return 1;
  }
  if (!opCursorKey()) {
    k = keyCurrent;
    s = opS();
    if (k == K_F10) return 0;
    if (k == K_ESC) {
      if (s->os_cur && (s->os_cur->oi_flags & OIF_DIRTY)) s->os_modified = 1;
      if (!s->os_modified) return 0;
      opPromptClear();
      if (opUp.ask(OPM_LEAVE) == 1) {
        keyCurrent = K_ESC;
        return 0;
      }
      opStatus();
      return 1;
    }
    opMarkerPlace();
    opItemEdit();
    s = opS();
    if (s->os_relayout) {
      s->os_relayout = 0;
      opRowsDraw(s->os_row, s->os_bottom);
    }
  }
  s = opS();
  if (s->os_cur && s->os_cur->oi_desc->od_id != id) opStatus();
  return 1;
}

int opSheetRun(OpSheet** var, OpCallback callback, OpStatusHook status) {
  opStatusHook = status;
  opMarkerBuild();
  opCurSheet = var;
  (*var)->os_callback = callback;
  opSheetReset(var);
  opItemNext();
  scrCursorPush(0);
  opFrameDraw();
  for (;;) {
    keyGet();
    if (!opSheetKey()) break;
  }
  scrCursorPop();
  *var = *opCurSheet;
  return keyCurrent == K_F10;
}
