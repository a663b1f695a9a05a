// The option sheets of the view designer: every option of an item (type,
// width, label, name, entry mode, colours, format, mask, prompt, initial
// value, visibility) on one sheet, and the short sheet of a repeating table.
// F10 stores the lines one after another; a faulty line stops the pass and
// becomes current, and every line stored before it stays stored with the
// changed mark set, so a later Escape never leaves an unmarked change.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/commands/dbunparse.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdshared.h"
#include "db/services/dbexpred.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwvalue.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "platform/scr.h"
#include "supervisor/base/box.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/mask.h"
#include "supervisor/prompts/popup.h"
#include "widgets/editfield.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"

VwOptSheet vwOpt;

namespace {

enum : int {
  K_F9 = 323, K_UP = 328, K_DOWN = 336, K_LEFT = 331, K_RIGHT = 333,
  K_BKSP = 744, K_ENTER = 749, K_GOTO_LINE = 0xFE01, K_MARK_LINE = 0xFE02,
  MSG_OPTION_FILE = 1241,
};

// Editor hook results.
enum : int { HOOK_CHANGED = 6 };

// Lines of the item sheet and of the table sheet.
enum : int {
  L_TYPE = 1, L_WIDTH, L_LABEL, L_SWITCH, L_NAME, L_HEAD1, L_MODE, L_ADVANCE, L_HEAD2, L_LABEL_COLOUR,
  L_HEAD3, L_VALUE_COLOUR, L_FORMAT, L_MASK, L_PROMPT, L_INITIAL, L_HIDDEN, L_LAST = L_HIDDEN,
  T_HEADINGS = 20, T_SEPARATORS, T_ROW_COLOUR, T_CUR_COLOUR,
};

// The F9 help box of a line: its title and its message lines.
struct HelpBox {
  int line, title, first, count;
};
constexpr HelpBox kHelpBoxes[] = {
    {L_FORMAT, VDM_HELP_FORMAT_TITLE, VDM_HELP_FORMAT, 8},
    {L_MASK, VDM_HELP_MASK_TITLE, VDM_HELP_MASK, 5},
};

void setType(DbViewItem* it, int type) {
  it->vi_flags = static_cast<uint16_t>((it->vi_flags & ~DB_ITEM_TYPE) | ((type & 7) << 10));
}
int labelPos(const DbViewItem* it) { return (it->vi_flags & DB_ITEM_LABEL) >> 5; }
int nameLen(const char* name) { return static_cast<int>(std::strlen(name)); }

// The width an item takes on its rows with its label.
int totalWidth(int labelAt, int valueWidth, int name) {
  if (labelAt == 2) return valueWidth + name + 1;
  if (labelAt == 1) return std::max(valueWidth, name);
  return valueWidth;
}

OptRec* line(OptRec* list, int n) { return optFind(list, n); }
int lineValue(OptRec* list, int n) {
  OptRec* r = line(list, n);
  return r ? r->opt_value : 0;
}
const char* lineText(OptRec* list, int n) {
  OptRec* r = line(list, n);
  return r && r->opt_text ? r->opt_text : "";
}
bool lineChanged(OptRec* list, int n) {
  OptRec* r = line(list, n);
  return r && r->opt_changed;
}
int setLineText(OptRec* list, int n, const char* text) {
  OptRec* r = line(list, n);
  if (!r) return 1;
  char* t = memStrDup(text ? text : "");
  if (!t) return 0;
  memFree(&r->opt_text);
  r->opt_text = t;
  return 1;
}

void pairText(char* out, size_t cap, unsigned pair) {
  std::snprintf(out, cap, "%u,%u", pair & 15, (pair >> 4) & 15);
}

// The definition of the field an item stands for, null for other items.
DbFieldDef* fieldDef(DbView* view, const DbViewItem* it) {
  if (!(it->vi_flags & DB_ITEM_FIELD)) return nullptr;
  DbHandle* h = dbViewHandle(view, it->vi_fileslot);
  if (!h || !h->fields || !h->fileState || it->vi_fieldno < 0 || it->vi_fieldno >= h->fileState->fieldCount)
    return nullptr;
  return &h->fields[it->vi_fieldno];
}
uint8_t* fileMarks(DbView* view, const DbViewItem* it) {
  if (!(it->vi_flags & DB_ITEM_FIELD) || !view->vw_filemarks || it->vi_fileslot >= view->vw_nfiles) return nullptr;
  return &view->vw_filemarks[it->vi_fileslot];
}

// 255 for an item without file; for a field, 31000 less the lengths of the
// other fields of its file.
int maxWidth(DbView* view, const DbViewItem* it, int creating) {
  if (it->vi_fileslot == 128 || !(it->vi_flags & DB_ITEM_FIELD)) return 255;
  DbHandle* h = dbViewHandle(view, it->vi_fileslot);
  if (!h || !h->fields || !h->fileState) return 255;
  int sum = 0;
  for (int f = 0; f < h->fileState->fieldCount; ++f)
    if (creating || f != it->vi_fieldno) sum += h->fields[f].length;
  return std::max(0, 31000 - sum);
}

void copyBounded(char* out, size_t cap, const char* text) { std::snprintf(out, cap, "%s", text ? text : ""); }

void markChanged(DbView* view) {
  view->vw_flags = static_cast<uint16_t>(view->vw_flags | DB_VIEW_CHANGED);
  vwOpt.stored = 1;
}

// ---- Letters of the lines

// The letter of line n from the texts of the options switch, with the lines
// that the item's kind keeps from being edited.
int letterOf(int n, int custom) {
  const char* letters = vwOpt.letters[custom ? 1 : 0];
  int c = n >= 1 && n <= static_cast<int>(std::strlen(letters)) ? letters[n - 1] : 'u';
  if (n == L_WIDTH && c == 'p' && !vwOpt.widthEditable) c = 'P';
  if (n == L_NAME && c == 'p' && custom && vwOpt.nameLocked) c = 'P';
  return c;
}

void setLetters(OptRec* list, int custom) {
  for (OptRec* r = list ? list->opt_next : nullptr; r; r = r->opt_next)
    if (r->opt_key >= L_TYPE && r->opt_key <= L_LAST) r->opt_type = static_cast<uint8_t>(letterOf(r->opt_key, custom));
}

// ---- Help boxes and the menu-row text

void helpRemove() {
  if (vwOpt.helpSaved) {
    const CellRect r{vwOpt.helpRect[0], vwOpt.helpRect[1], vwOpt.helpRect[2], vwOpt.helpRect[3]};
    scrRestore(vwOpt.helpSaved, &r);
    memFree(&vwOpt.helpSaved);
  }
  if (vwOpt.menuText) {
    scrClearRow(uiMenuRow());
    vwOpt.menuText = 0;
    if (dbCurView) vwDesignStatus(0, 0);
  }
}

void helpShow(const HelpBox& b) {
  if (vwOpt.helpSaved) return;
  const int top = ScreenLayout[LAY_FIRST_ROW], left = ScreenLayout[LAY_FIRST_COL];
  const int right = ScreenLayout[LAY_LAST_COL], bottom = top + b.count + 1;
  const int16_t box[4] = {static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                          static_cast<int16_t>(right)};
  std::memcpy(vwOpt.helpRect, box, sizeof box);
  vwOpt.helpSaved = dbScreenSave(top, left, bottom, right);
  if (!vwOpt.helpSaved) return;
  const int attr = uiColour(ROLE_STANDARD);
  boxDraw(top, left, bottom, right, attr, 0, 1);
  char text[256];
  copyBounded(text, sizeof text, msgGetText(b.title, nullptr));
  scrPutString(text, attr, top, left + 2);
  for (int i = 0; i < b.count; ++i) {
    copyBounded(text, sizeof text, msgGetText(b.first + i, nullptr));
    // Word by word: the frame's cleared inside shows between the words.
    int col = left + 3;
    for (char* p = text; *p;) {
      while (*p == ' ') ++p, ++col;
      char* end = p;
      while (*end && *end != ' ') ++end;
      const char keep = *end;
      *end = 0;
      if (*p && col < right) scrPutString(p, attr, top + 1 + i, col);
      col += static_cast<int>(end - p);
      *end = keep;
      p = end;
    }
  }
}

// Puts text into the open line edit and ends it as F10 does.
int endFieldWith(EdField* f, const char* text) {
  const int limit = ED_TEXT_MAX;
  const int max = f->ef_maxlen > 0 && f->ef_maxlen < limit ? f->ef_maxlen : limit;
  std::snprintf(f->ef_buf, static_cast<size_t>(max) + 1, "%s", text);
  keyCurrent = K_F10;
  return HOOK_END;
}

// F9 on a colour line: the picker's pair as "low,high" into the line.
int pickColour(EdField* f) {
  const int pair = vwColourPairPick(VW_PICK_HIGH | VW_PICK_LOW);
  if (!pair) return HOOK_USED;
  char t[16];
  pairText(t, sizeof t, static_cast<unsigned>(pair));
  return endFieldWith(f, t);
}

// ---- Item sheet hooks

// Every key on the current line, before the editor acts on it.
int itemChangeHook(OptRec** current) {
  OptRec* r = *current;
  const int n = r->opt_key, k = keyCurrent;
  if (k == K_F9 && (n == L_WIDTH || n == L_LABEL_COLOUR || n == L_VALUE_COLOUR || n == L_FORMAT || n == L_MASK)) {
    keyUnget(K_F9);
    keyCurrent = K_F2;
    return HOOK_PASS;
  }
  if (k == K_GOTO_LINE) {
    int target = 0;
    for (;;) {
      const int d = keyGet();
      if (d >= '0' && d <= '9') {
        target = target * 10 + (d - '0');
        continue;
      }
      if (d != K_ENTER) keyUnget(d);
      break;
    }
    optCurKey = static_cast<uint16_t>(target);
    return HOOK_JUMP;
  }
  if (k == K_MARK_LINE) {
    if (optKind(r->opt_type) == 'm') {
      r->opt_value = 1;
      r->opt_changed = 1;
    }
    return HOOK_CHANGED;
  }
  const bool mouse = k >= 0xF200 && k <= 0xF21F;
  const bool steps = k == ' ' || k == '+' || k == '-' || k == K_BKSP || k == K_LEFT || k == K_RIGHT || mouse;
  if (!steps || r->opt_type != 'm') return HOOK_PASS;
  int next = r->opt_value, counted = 0;
  if (!optChoiceStep(r, &next, &counted)) return HOOK_PASS;
  if (mouse) optPendingChoice(r, next);  // the editor takes the pending choice itself
  if (n == L_TYPE) {
    // An existing item keeps its width here unless it is a text field: the
    // apply stores no other width of an item already placed.
    if (!vwOpt.creating) vwOpt.widthEditable = next <= DB_T_TEXT && (vwOpt.item->vi_flags & DB_ITEM_FIELD);
    if (OptRec* w = line(vwOpt.list, L_WIDTH)) {
      w->opt_max = static_cast<int16_t>(next == DB_T_NAME                                                   ? 100
                                        : next == DB_T_TEXT && (vwOpt.item->vi_flags & DB_ITEM_FIELD) ? 31000
                                                                                                      : 255);
      w->opt_type = static_cast<uint8_t>(letterOf(L_WIDTH, vwOpt.custom));
    }
    return HOOK_PASS;
  }
  if (n == L_SWITCH && next != r->opt_value) {
    vwOpt.custom = next == 2;
    setLetters(vwOpt.list, vwOpt.custom);
    if (mouse) return HOOK_PASS;  // the editor commits and repaints the sheet
    r->opt_value = static_cast<int16_t>(next);
    r->opt_changed = 1;
    optCurKey = L_SWITCH;
    return HOOK_JUMP;
  }
  return HOOK_PASS;
}

// While a line is edited (with the edit field) and when the sheet is left
// (with the shared reply buffer, optCurKey 0).
int itemKeyHook(void* arg) {
  const int k = keyCurrent;
  if (arg == static_cast<void*>(edSharedText)) {
    if (k != K_F10) return HOOK_PASS;
    const int r = vwOptionsApply(vwOpt.view, vwOpt.item, vwOpt.list);
    if (r < 0) return HOOK_END;
    if (r > 0) {
      optCurKey = static_cast<uint16_t>(r);
      return HOOK_USED;
    }
    return HOOK_PASS;
  }
  EdField* f = static_cast<EdField*>(arg);
  const int n = optCurKey;
  if ((n == L_WIDTH || n == L_FORMAT || n == L_MASK) &&
      (k == K_F10 || k == K_ENTER || k == K_ESCAPE || k == K_UP || k == K_DOWN))
    helpRemove();
  if (k != K_F9) return HOOK_PASS;
  switch (n) {
    case L_WIDTH: {
      char t[256];
      std::snprintf(t, sizeof t, msgGetText(VDM_WIDTH_MAX, nullptr), vwOpt.maxWidth);
      scrPutStringEol(t, uiColour(ROLE_STANDARD), uiMenuRow(), 1);
      vwOpt.menuText = 1;
      return HOOK_USED;
    }
    case L_LABEL_COLOUR:
    case L_VALUE_COLOUR: return pickColour(f);
    case L_FORMAT:
    case L_MASK:
      for (const HelpBox& b : kHelpBoxes)
        if (b.line == n) helpShow(b);
      return HOOK_USED;
    case L_INITIAL: {
      char* text = dbEditExpr(f->ef_buf);
      if (!text) return HOOK_USED;
      const int r = endFieldWith(f, text);
      memFree(&text);
      return r;
    }
    default: return HOOK_PASS;
  }
}

// ---- Table sheet hooks

int tableChangeHook(OptRec** current) {
  const int n = (*current)->opt_key;
  if (keyCurrent == K_F9 && (n == T_ROW_COLOUR || n == T_CUR_COLOUR)) {
    keyUnget(K_F9);
    keyCurrent = K_F2;
  }
  return HOOK_PASS;
}

int tableKeyHook(void* arg) {
  if (arg == static_cast<void*>(edSharedText)) {
    if (keyCurrent != K_F10) return HOOK_PASS;
    const int r = vwRepeatOptions(vwOpt.view, vwOpt.table, vwOpt.list, 0);
    if (r > 0) {
      optCurKey = static_cast<uint16_t>(r);
      return HOOK_USED;
    }
    return HOOK_PASS;
  }
  const int n = optCurKey;
  if (keyCurrent == K_F9 && (n == T_ROW_COLOUR || n == T_CUR_COLOUR)) return pickColour(static_cast<EdField*>(arg));
  return HOOK_PASS;
}

// ---- Applying

// Nothing to lock for items without file, in a standard view, or once the
// file's definition was changed; else the standard view is opened for
// writing and the database locked. 1 when the definition may change.
int definitionLock(DbView* view, int slot) {
  if (slot == 128 || vwDsg.stdView || !view->vw_filemarks || slot >= view->vw_nfiles) return 1;
  const uint8_t marks = view->vw_filemarks[slot];
  if (marks & (VW_FM_CHANGED | VW_FM_CREATED)) return 1;
  DbHandle* h = dbViewHandle(view, slot);
  if (!h) return 0;
  // Checked before anything is opened or locked, so a refusal holds nothing.
  if (vwDbUsedElsewhere(view, slot)) {
    errorIfAny(VDM_DB_IN_USE);
    return 0;
  }
  FileRec* rec = vwDsg.viewFiles && slot < vwDsg.tableCap ? vwDsg.viewFiles[slot] : nullptr;
  bool opened = false;
  if (!rec) {
    errorIfAny(VDM_VWS_WRITE);
    return 0;
  }
  if (!(rec->flags & FILE_OPEN)) {
    if (!fileOpen(rec, FM_RW_EXCL)) {
      errorIfAny(VDM_VWS_WRITE);
      return 0;
    }
    opened = true;
  }
  if (const int r = dbLockFile(h)) {
    if (opened) fileClose(rec);
    errorIfAny(r);
    return 0;
  }
  return 1;
}

// Information 1208 once per file: a change that may cut its stored values.
void warnOnce(uint8_t* marks) {
  if (!marks || (*marks & (VW_FM_CUT_WARNED | VW_FM_CREATED))) return;
  msgShowWaitNum(VDM_FIELD_CUT);
  *marks = static_cast<uint8_t>(*marks | VW_FM_CUT_WARNED);
  keyCurrent = K_F10;
}

// The item's placement with its label moved to labelAt (0 none, 1 above,
// 2 left), within the free area from its first cell. 1, or 0 after 2208.
int relayout(DbView* view, DbViewItem* it, int labelAt) {
  if (it->vi_pos < 0 || it->vi_pos >= view->vw_npos) return 0;
  DbViewPos& p = view->vw_pos[it->vi_pos];
  int lastRow = 0, lastCol = 0;
  vwFreeSpace(view, &lastRow, &lastCol, it->vi_pos, 0);
  const int n = nameLen(vwOpt.name), w = it->vi_width, was = labelPos(it);
  int bottom = p.vp_bottom, right = p.vp_right;
  if (was == 1) --bottom;
  if (labelAt == 1) ++bottom;
  if (was == 0 && labelAt == 2) right += n + 1;
  else right = p.vp_left + totalWidth(labelAt, w, n) - 1;
  if (right > lastCol || bottom > lastRow) {
    errorIfAny(VDM_NO_ROOM);
    return 0;
  }
  p.vp_bottom = static_cast<int16_t>(bottom);
  p.vp_right = static_cast<int16_t>(right);
  it->vi_flags = static_cast<uint16_t>((it->vi_flags & ~DB_ITEM_LABEL) | (labelAt << 5));
  return 1;
}

// 0 when the mask may be used on the item, -1 when a new item cannot be
// placed, else the message to show.
int maskCheck(DbView* view, DbViewItem* it, const char* mask) {
  const int rowsAllowed = labelPos(it) == 1 ? 2 : 1;
  int rows = 1;
  if (it->vi_flags & DB_ITEM_COLUMN) {
    rows = rowsAllowed;  // a column has one row
  } else if (!vwOpt.creating) {
    if (it->vi_pos < 0 || it->vi_pos >= view->vw_npos) return VDM_MASK_ROWS;
    rows = view->vw_pos[it->vi_pos].vp_bottom - view->vw_pos[it->vi_pos].vp_top + 1;
  } else {
    if (it->vi_width >= 256) return VDM_MASK_ROWS;
    // A copy is placed, so a refusal leaves the item's width as it was.
    DbViewItem copy = *it;
    DbViewPos rect{};
    if (!vwPlaceItem(view, &copy, &rect)) return -1;
    rows = rect.vp_bottom - rect.vp_top + 1;
  }
  if (rows != rowsAllowed) return VDM_MASK_ROWS;
  char text[256] = "";
  if (!inpMaskEdit(0, 0, it->vi_width, 0, 0, mask, text, sizeof text, 0, nullptr)) return VDM_MASK_BAD;
  if (inpField.count > it->vi_width) return VDM_MASK_LONG;
  return 0;
}

// The item's text block from the sheet's buffers: 1, or 0 after 2001.
int rebuildText(DbViewItem* it) {
  std::string block(vwOpt.name);
  block.push_back('\0');
  auto piece = [&](const char* s) -> int {
    if (!*s) return 0;
    const int at = static_cast<int>(block.size());
    block += s;
    block.push_back('\0');
    return at;
  };
  const bool ownField = vwOpt.field[0] && strCompareNoCase(vwOpt.field, vwOpt.name) != 0;
  const int offField = ownField ? piece(vwOpt.field) : 0;
  const int offFormat = piece(vwOpt.format);
  const int offMask = piece(vwOpt.mask);
  const int offHelp = piece(vwOpt.prompt);
  int offValid = 0;
  if (vwOpt.initCode && vwOpt.initLen > 0) {
    offValid = static_cast<int>(block.size());
    block.append(reinterpret_cast<const char*>(vwOpt.initCode), static_cast<size_t>(vwOpt.initLen));
  }
  char* text = static_cast<char*>(vwAllocHook(block.size()));
  if (!text) {
    errorIfAny(VDM_NO_MEMORY);
    return 0;
  }
  std::memcpy(text, block.data(), block.size());
  memFree(&it->vi_text);
  it->vi_text = text;
  it->vi_offfield = static_cast<uint8_t>(offField);
  it->vi_offformat = static_cast<uint8_t>(offFormat);
  it->vi_offmask = static_cast<int16_t>(offMask);
  it->vi_offhelp = static_cast<int16_t>(offHelp);
  it->vi_offvalid = static_cast<int16_t>(offValid);
  it->vi_validlen = static_cast<int16_t>(offValid ? vwOpt.initLen : 0);
  return 1;
}

void initCodeFree() {
  memFree(&vwOpt.initCode);
  vwOpt.initLen = 0;
}

// Takes the initial value's code from the item (kept for the rebuild).
int initCodeFromItem(const DbViewItem* it) {
  initCodeFree();
  if (!it->vi_text || it->vi_offvalid <= 0 || it->vi_validlen <= 0) return 1;
  vwOpt.initCode = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(it->vi_validlen)));
  if (!vwOpt.initCode) return 0;
  std::memcpy(vwOpt.initCode, it->vi_text + it->vi_offvalid, static_cast<size_t>(it->vi_validlen));
  vwOpt.initLen = it->vi_validlen;
  return 1;
}

// Default options: entry mode, automatic advance, 0x2000 and hidden cleared,
// no colours, attributes, format, mask, prompt or initial value. 1 when
// something was set before.
int resetToDefault(DbViewItem* it) {
  const bool had = (it->vi_flags & (DB_ITEM_ENTRY_MODE | DB_ITEM_OPTION8 | 0x2000 | DB_ITEM_HIDDEN)) || it->vi_colour ||
                   it->vi_curcolour || it->vi_label || vwOpt.format[0] || vwOpt.mask[0] || vwOpt.prompt[0] ||
                   vwOpt.initLen > 0;
  it->vi_flags = static_cast<uint16_t>(it->vi_flags & ~(DB_ITEM_ENTRY_MODE | DB_ITEM_OPTION8 | 0x2000 | DB_ITEM_HIDDEN));
  it->vi_colour = it->vi_curcolour = 0;
  it->vi_label = 0;
  it->vi_offformat = 0;
  it->vi_offmask = it->vi_offhelp = it->vi_offvalid = it->vi_validlen = 0;
  vwOpt.format[0] = vwOpt.mask[0] = vwOpt.prompt[0] = 0;
  memFree(&vwOpt.initText);
  initCodeFree();
  return had;
}

// Compiles an initial value as a database expression: its length, 0 when it
// does not compile as one whole expression.
int compileInitial(const char* text) {
  const int savedLayout = parseLayout;
  parseLayout = 1;
  calcLastError = 0;
  const int len = parseExprCompile(text);
  parseLayout = savedLayout;
  return len > 1 && parseResult == 1 ? len : 0;
}

}  // namespace

int vwOptionsFill(DbView* view, DbViewItem* it, OptRec* list, int creating) {
  vwOpt.view = view;
  vwOpt.item = it;
  vwOpt.table = nullptr;
  vwOpt.list = list;
  vwOpt.creating = creating;
  // 1. The buffers, the largest width and the item's strings.
  vwOpt.name[0] = vwOpt.field[0] = vwOpt.format[0] = vwOpt.mask[0] = vwOpt.prompt[0] = 0;
  memFree(&vwOpt.initText);
  initCodeFree();
  vwOpt.maxWidth = maxWidth(view, it, creating);
  const bool isField = (it->vi_flags & DB_ITEM_FIELD) != 0;
  copyBounded(vwOpt.name, sizeof vwOpt.name, vwItemText(it, 0));
  if (it->vi_offfield) copyBounded(vwOpt.field, sizeof vwOpt.field, vwItemText(it, it->vi_offfield));
  else if (isField) copyBounded(vwOpt.field, sizeof vwOpt.field, vwOpt.name);
  if (it->vi_offformat) copyBounded(vwOpt.format, sizeof vwOpt.format, vwItemText(it, it->vi_offformat));
  if (it->vi_offmask) copyBounded(vwOpt.mask, sizeof vwOpt.mask, vwItemText(it, it->vi_offmask));
  if (it->vi_offhelp) copyBounded(vwOpt.prompt, sizeof vwOpt.prompt, vwItemText(it, it->vi_offhelp));
  if (it->vi_text && it->vi_offvalid > 0 && it->vi_validlen > 0) {
    dbUnparseExpr(reinterpret_cast<const uint8_t*>(it->vi_text + it->vi_offvalid), static_cast<size_t>(it->vi_validlen));
    if (!(vwOpt.initText = memStrDup(dbUnparseBuf))) return 0;
  }
  // 2. The title: the database and the field's name.
  char dbName[FILE_PATH_MAX] = "";
  if (isField)
    if (DbHandle* h = dbViewHandle(view, it->vi_fileslot))
      if (h->fileState) copyBounded(dbName, sizeof dbName, h->fileState->stem);
  char title[FILE_PATH_MAX + 128];
  std::snprintf(title, sizeof title, msgGetText(VDM_OPTIONS_TITLE, nullptr), dbName,
                vwOpt.field[0] ? vwOpt.field : vwOpt.name);
  if (!dbName[0])
    if (char* dot = std::strchr(title, '.')) *dot = ' ';
  if (!optSetLabel(&list->opt_label, title)) return 0;
  // 3. The lines.
  const int type = itemType(it);
  DbFieldDef* def = fieldDef(view, it);
  char pair[16];
  OptRec* r;
  if ((r = line(list, L_TYPE))) r->opt_value = static_cast<int16_t>(type >= DB_T_NAME && type <= DB_T_TIME ? type : DB_T_NUMBER);
  if ((r = line(list, L_WIDTH))) {
    r->opt_value = static_cast<int16_t>(!creating && def && textClass(type) ? def->length : it->vi_width);
    if (it->vi_fileslot == 128) r->opt_max = 255;
  }
  vwOpt.widthEditable = creating || (isField && textClass(type));
  vwOpt.nameLocked = !isField || vwDsg.stdView;
  if ((r = line(list, L_LABEL))) r->opt_value = static_cast<int16_t>(labelPos(it) + 1);
  if (!setLineText(list, L_NAME, vwOpt.name)) return 0;
  if ((r = line(list, L_MODE))) r->opt_value = static_cast<int16_t>(((it->vi_flags & DB_ITEM_ENTRY_MODE) >> 3) + 1);
  if ((r = line(list, L_ADVANCE))) r->opt_value = static_cast<int16_t>(it->vi_flags & DB_ITEM_OPTION8 ? 2 : 1);
  pairText(pair, sizeof pair, it->vi_curcolour);
  if (!setLineText(list, L_LABEL_COLOUR, pair)) return 0;
  pairText(pair, sizeof pair, it->vi_colour);
  if (!setLineText(list, L_VALUE_COLOUR, pair)) return 0;
  if (!setLineText(list, L_FORMAT, vwOpt.format) || !setLineText(list, L_MASK, vwOpt.mask) ||
      !setLineText(list, L_PROMPT, vwOpt.prompt) || !setLineText(list, L_INITIAL, vwOpt.initText))
    return 0;
  if ((r = line(list, L_HIDDEN))) r->opt_value = static_cast<int16_t>(it->vi_flags & DB_ITEM_HIDDEN ? 2 : 1);
  vwOpt.custom = (vwOpt.field[0] && strCompareNoCase(vwOpt.field, vwOpt.name) != 0) ||
                 (it->vi_flags & (DB_ITEM_ENTRY_MODE | DB_ITEM_OPTION8 | DB_ITEM_HIDDEN)) || it->vi_colour ||
                 it->vi_curcolour || vwOpt.format[0] || vwOpt.mask[0] || vwOpt.prompt[0] || vwOpt.initText;
  // 4. The letters of the lines.
  msgGetText(VDM_LETTERS_CUSTOM, vwOpt.letters[1], sizeof vwOpt.letters[1]);
  msgGetText(VDM_LETTERS_DEFAULT, vwOpt.letters[0], sizeof vwOpt.letters[0]);
  setLetters(list, vwOpt.custom);
  if ((r = line(list, L_SWITCH))) r->opt_value = static_cast<int16_t>(vwOpt.custom ? 2 : 1);
  return 1;
}

int vwOptionsApply(DbView* view, DbViewItem* it, OptRec* list) {
  bool applied = false, nameChanged = false;
  auto stored = [&] {
    applied = true;
    markChanged(view);
  };
  const bool isField = (it->vi_flags & DB_ITEM_FIELD) != 0, creating = vwOpt.creating != 0;
  const bool freeItem = !(it->vi_flags & DB_ITEM_COLUMN) && it->vi_pos >= 0;
  DbFieldDef* def = fieldDef(view, it);
  uint8_t* marks = fileMarks(view, it);
  const int oldType = itemType(it);
  const int oldLen = def ? def->length : it->vi_width;
  if (!initCodeFromItem(it)) {
    errorIfAny(VDM_NO_MEMORY);
    return -1;
  }
  // What was stored stays stored: the text block and the name index follow
  // the buffers on every way out.
  auto finish = [&](int result) -> int {
    if (applied || nameChanged) {
      if (!rebuildText(it)) result = -1;
      else if (nameChanged && !vwItemNameIndex(view)) {
        errorIfAny(VDM_NO_MEMORY);
        if (result == 0) result = L_NAME;
      }
    }
    initCodeFree();
    return result;
  };
  auto stop = [&](int message, int at) {
    errorIfAny(message);
    return finish(at);
  };

  // Line 1, the type.
  if (lineChanged(list, L_TYPE) && lineValue(list, L_TYPE) != oldType) {
    const int type = lineValue(list, L_TYPE);
    if (type == DB_T_AUTONUM && !isField) return stop(VDM_TYPE4_KIND, L_TYPE);
    setType(it, type);
    if (isField && !creating && def) {
      if (textClass(type) != textClass(oldType)) warnOnce(marks);
      if (!definitionLock(view, it->vi_fileslot)) {
        setType(it, oldType);
        return finish(L_TYPE);
      }
      if (marks) *marks = static_cast<uint8_t>(*marks | VW_FM_CHANGED);
      def->type = static_cast<uint8_t>(type);
      if (!textClass(type)) def->length = 8;
      DbView* src = vwDsg.sources && it->vi_fileslot < vwDsg.tableCap ? vwDsg.sources[it->vi_fileslot] : nullptr;
      for (int i = 0; !vwDsg.stdView && src && i < src->vw_nitems; ++i)
        if ((src->vw_items[i].vi_flags & DB_ITEM_FIELD) && src->vw_items[i].vi_fieldno == it->vi_fieldno)
          setType(&src->vw_items[i], type);
    }
    stored();
  }
  // Line 2, the width or the field's length.
  if (lineChanged(list, L_WIDTH)) {
    const int v = lineValue(list, L_WIDTH), type = itemType(it);
    if (type == DB_T_NAME && v > 100) return stop(VDM_NAME_WIDTH, L_WIDTH);
    if (!textClass(type) && v >= 256) return stop(VDM_NUMBER_WIDTH, L_WIDTH);
    if (v > vwOpt.maxWidth) return stop(VDM_RECORD_WIDTH, L_WIDTH);
    if (creating) {
      it->vi_width = static_cast<int16_t>(v);
    } else if (isField && def && def->length != v) {
      if (textClass(type) && v < def->length) warnOnce(marks);
      if (!definitionLock(view, it->vi_fileslot)) return finish(L_WIDTH);
      if (marks) *marks = static_cast<uint8_t>(*marks | VW_FM_CHANGED);
      def->length = static_cast<int16_t>(textClass(type) ? v : 8);
    }
    stored();
  }
  // Line 3, the label's place.
  if (lineChanged(list, L_LABEL)) {
    const int at = lineValue(list, L_LABEL) - 1;
    if (at != labelPos(it)) {
      if (creating || !freeItem) it->vi_flags = static_cast<uint16_t>((it->vi_flags & ~DB_ITEM_LABEL) | ((at & 3) << 5));
      else if (!relayout(view, it, at)) return finish(L_LABEL);
      stored();
    }
  }
  bool defaults = lineValue(list, L_SWITCH) == 1;
  if (defaults) {
    // Line 4 at default: every optional setting goes.
    if (resetToDefault(it) || lineChanged(list, L_SWITCH)) stored();
  } else {
    // Line 5, the name.
    OptRec* nameLine = line(list, L_NAME);
    if (nameLine && letterOf(L_NAME, 1) == 'p' && nameLine->opt_changed) {
      char name[VW_ITEM_NAME_MAX + 1];
      copyBounded(name, sizeof name, nameLine->opt_text);
      if (!vwItemNameCheck(view, it, 0, name)) return finish(L_NAME);
      const int grow = nameLen(name) - nameLen(vwOpt.name);
      const int at = labelPos(it);
      if (freeItem && !creating && grow && at && it->vi_pos < view->vw_npos) {
        DbViewPos rect = view->vw_pos[it->vi_pos];
        rect.vp_right = static_cast<int16_t>(rect.vp_left + totalWidth(at, it->vi_width, nameLen(name)) - 1);
        if (grow > 0 && !vwAreaFree(&rect, it->vi_pos)) return stop(VDM_RENAME_NO_ROOM, L_NAME);
        view->vw_pos[it->vi_pos].vp_right = rect.vp_right;
      }
      nameChanged = std::strcmp(name, vwOpt.name) != 0;
      copyBounded(vwOpt.name, sizeof vwOpt.name, name);
      stored();
    }
    // Line 7, the entry mode.
    if (lineChanged(list, L_MODE)) {
      const int v = lineValue(list, L_MODE);
      const DbItemExpr* e = it->vi_calc ? it->vi_calc->ic_expr : nullptr;
      if (v == 3 && (it->vi_flags & DB_ITEM_CALC) && !(e && (e->ie_words[0] & 0x0002)))
        return stop(VDM_CALC_ENTRY_MODE, L_MODE);
      it->vi_flags = static_cast<uint16_t>((it->vi_flags & ~DB_ITEM_ENTRY_MODE) | (((v - 1) & 3) << 3));
      stored();
    }
    // Line 8, automatic advance.
    if (line(list, L_ADVANCE)) {
      const bool on = lineValue(list, L_ADVANCE) != 1;
      it->vi_flags = static_cast<uint16_t>(on ? it->vi_flags | DB_ITEM_OPTION8 : it->vi_flags & ~DB_ITEM_OPTION8);
      if (lineChanged(list, L_ADVANCE)) stored();
    }
    // Lines 10 and 12, the colour pairs.
    const struct {
      int n, message;
      uint8_t DbViewItem::*field;
    } colours[] = {{L_LABEL_COLOUR, VDM_BAD_LABEL_COLOUR, &DbViewItem::vi_curcolour},
                   {L_VALUE_COLOUR, VDM_BAD_VALUE_COLOUR, &DbViewItem::vi_colour}};
    for (const auto& c : colours) {
      if (!line(list, c.n)) continue;
      const int pair = vwColourPair(lineText(list, c.n));
      if (pair & 0x8000) return stop(c.message, c.n);
      it->*c.field = static_cast<uint8_t>(pair);
      if (lineChanged(list, c.n)) stored();
    }
    // Line 13, the display format.
    if (lineChanged(list, L_FORMAT)) {
      const char* t = lineText(list, L_FORMAT);
      uint16_t word = 0;
      if (*t && fmtParseSpec(t, &word, nullptr) < 0) return stop(VDM_BAD_FORMAT, L_FORMAT);
      copyBounded(vwOpt.format, sizeof vwOpt.format, t);
      stored();
    }
    // Line 14, the input mask.
    if (lineChanged(list, L_MASK)) {
      const char* t = lineText(list, L_MASK);
      if (*t) {
        const int m = maskCheck(view, it, t);
        if (m < 0) return finish(L_WIDTH);
        if (m) return stop(m, L_MASK);
      }
      copyBounded(vwOpt.mask, sizeof vwOpt.mask, t);
      stored();
    }
    // Line 15, the prompt text.
    if (lineChanged(list, L_PROMPT)) {
      copyBounded(vwOpt.prompt, sizeof vwOpt.prompt, lineText(list, L_PROMPT));
      stored();
    }
    // Line 16, the initial value.
    if (lineChanged(list, L_INITIAL) || vwOpt.initLen > 0) {
      const char* t = lineText(list, L_INITIAL);
      if (*t) {
        const int len = compileInitial(t);
        if (!len) return stop(VDM_BAD_INITIAL, L_INITIAL);
        uint8_t* code = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(len)));
        if (!code) {
          errorIfAny(VDM_NO_MEMORY);
          return finish(-1);
        }
        std::memcpy(code, calcCodeBuf, static_cast<size_t>(len));
        initCodeFree();
        vwOpt.initCode = code;
        vwOpt.initLen = len;
      } else {
        initCodeFree();
      }
      if (lineChanged(list, L_INITIAL)) stored();
    }
    // Line 17, not shown.
    if (line(list, L_HIDDEN)) {
      const bool hidden = lineValue(list, L_HIDDEN) != 1;
      it->vi_flags = static_cast<uint16_t>(hidden ? it->vi_flags | DB_ITEM_HIDDEN : it->vi_flags & ~DB_ITEM_HIDDEN);
      if (lineChanged(list, L_HIDDEN)) stored();
    }
  }

  // A text field made shorter than the item: the item narrows to it.
  const int newLen = def ? def->length : it->vi_width;
  if (def && textClass(oldType) && textClass(itemType(it)) && newLen < oldLen && newLen < it->vi_width) {
    const int at = labelPos(it);
    if (!freeItem) {
      it->vi_width = static_cast<int16_t>(newLen);
    } else if (it->vi_pos < view->vw_npos) {
      DbViewPos& p = view->vw_pos[it->vi_pos];
      if (p.vp_bottom - p.vp_top + 1 == (at == 1 ? 2 : 1)) {
        it->vi_width = static_cast<int16_t>(newLen);
        p.vp_right = static_cast<int16_t>(p.vp_left + totalWidth(at, newLen, nameLen(vwOpt.name)) - 1);
      }
    }
  }
  if (applied && creating) it->vi_width = static_cast<int16_t>(std::max<int>(it->vi_width, vwItemDisplayWidth(it)));
  if (vwOpt.mask[0]) {
    const int m = maskCheck(view, it, vwOpt.mask);
    if (m < 0) return finish(L_WIDTH);
    if (m) return stop(m, L_MASK);
  }
  return finish(0);
}

int vwRepeatOptions(DbView* view, DbViewTable* t, OptRec* list, int fill) {
  if (fill) {
    OptRec* r;
    if ((r = line(list, T_HEADINGS))) r->opt_value = static_cast<int16_t>(t->vt_flags & 0x0001 ? 1 : 2);
    if ((r = line(list, T_SEPARATORS))) r->opt_value = static_cast<int16_t>(t->vt_flags & 0x0004 ? 1 : 2);
    char pair[16];
    pairText(pair, sizeof pair, t->vt_colrows);
    if (!setLineText(list, T_ROW_COLOUR, pair)) return 0;
    pairText(pair, sizeof pair, t->vt_colcur);
    if (!setLineText(list, T_CUR_COLOUR, pair)) return 0;
    for (int n : {T_ROW_COLOUR, T_CUR_COLOUR})
      if ((r = line(list, n))) r->opt_type = 'p';
    return 1;
  }
  // Each line is marked as it is stored, so a refusal keeps those before it.
  auto stored = [&] { markChanged(view); };
  const struct {
    int n;
    uint16_t bit;
  } switches[] = {{T_HEADINGS, 0x0001}, {T_SEPARATORS, 0x0004}};
  for (const auto& s : switches) {
    if (!lineChanged(list, s.n)) continue;
    const int v = lineValue(list, s.n);
    t->vt_flags = static_cast<uint16_t>(v == 1 ? t->vt_flags | s.bit : t->vt_flags & ~s.bit);
    if (s.n == T_HEADINGS) t->vt_keep = v - 1;
    stored();
  }
  const struct {
    int n, message;
    uint16_t DbViewTable::*field;
  } colours[] = {{T_ROW_COLOUR, VDM_BAD_ROW_COLOUR, &DbViewTable::vt_colrows},
                 {T_CUR_COLOUR, VDM_BAD_CUR_COLOUR, &DbViewTable::vt_colcur}};
  for (const auto& c : colours) {
    if (!lineChanged(list, c.n)) continue;
    const int pair = vwColourPair(lineText(list, c.n));
    if (pair & 0x8000) {
      errorIfAny(c.message);
      return c.n;
    }
    t->*c.field = static_cast<uint16_t>((t->*c.field & 0xFF00) | (pair & 0xFF));
    stored();
  }
  return 0;
}

void vwOptionsRelease() {
  helpRemove();
  memFree(&vwOpt.initText);
  initCodeFree();
  vwOpt.list = nullptr;
  vwOpt.item = nullptr;
  vwOpt.table = nullptr;
}

int vwOptionsSheet(DbView* view, int pos, DbViewItem* it, int creating) {
  if (!view) return 0;
  DbViewTable* table = nullptr;
  if (!it) {
    if (pos < 0 || pos >= view->vw_npos) return 0;
    const DbViewPos& p = view->vw_pos[pos];
    if ((p.vp_kind & 7) == DB_POS_ITEM) {
      if (p.vp_index < 0 || p.vp_index >= view->vw_nitems) return 0;
      it = &view->vw_items[p.vp_index];
    } else {
      if (p.vp_index < 0 || p.vp_index >= view->vw_ntables) return 0;
      table = &view->vw_tables[p.vp_index];
    }
  }
  // 1. The sheet's window and its lines.
  const int16_t rect[4] = {static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + 1),
                           static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + 1),
                           static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - 1),
                           static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - 1)};
  char name[FILE_PATH_MAX];
  msgGetText(MSG_OPTION_FILE, name, sizeof name);
  FileRec f{};
  f.handle = -1;
  OptRec* list = optListLoad(name, &f, table ? VW_OPT_SECTION_TABLE : VW_OPT_SECTION_ITEM, FM_READ);
  if (f.flags & FILE_OPEN) fileClose(&f);
  if (!list) {
    errorIfAny(VDM_SHEET_SECTION);
    return 0;
  }
  // 2. Filled from the item or the table.
  vwOpt = VwOptSheet{};
  int filled;
  if (table) {
    vwOpt.view = view;
    vwOpt.table = table;
    vwOpt.list = list;
    filled = vwRepeatOptions(view, table, list, 1);
  } else {
    filled = vwOptionsFill(view, it, list, creating);
  }
  if (!filled) {
    errorIfAny(VDM_NO_MEMORY);
    vwOptionsRelease();
    optListFree(list, nullptr);
    return 0;
  }
  // 3. Run over the saved screen.
  CellRect under{static_cast<int16_t>(rect[0] - 1), static_cast<int16_t>(rect[1] - 1), static_cast<int16_t>(rect[2] + 1),
                 static_cast<int16_t>(rect[3] + 1)};
  void* saved = dbScreenSave(under.top, under.left, under.bottom, under.right);
  const char* savedPrompt = optPromptText;
  optPromptText = msgGetText(VDM_SHEET_TITLE, nullptr);
  if (table) optListEdit(list, rect, tableKeyHook, tableChangeHook, 0);
  else optListEdit(list, rect, itemKeyHook, itemChangeHook, 0);
  const int accepted = keyCurrent != K_ESCAPE;
  helpRemove();
  if (saved) {
    scrRestore(saved, &under);
    memFree(&saved);
  }
  optPromptText = savedPrompt;
  vwOptionsRelease();
  optListFree(list, nullptr);
  // Lines stored before a refused F10 stay, so an Escape may follow changes.
  if ((accepted || vwOpt.stored) && !creating && !table) vwRedraw(view, 1);
  vwOpt.stored = 0;
  return accepted;
}
