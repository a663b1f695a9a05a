// Calculations and conditions of view items in the designer. A calculation is
// typed in the expression editor and kept only as compiled code (the text is
// rebuilt from the code for editing); conditions are edited on a sheet of
// five lines each (kind, condition, colour pair, jump target, message). A
// refusal or Escape leaves the item as it was; every change sets the changed
// mark.
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/commands/dbfldacc.h"
#include "db/commands/dbunparse.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdshared.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwdraw.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "platform/scr.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "widgets/editfield.h"
#include "widgets/opted.h"

namespace {

int entryMode(const DbViewItem* it) { return (it->vi_flags & DB_ITEM_ENTRY_MODE) >> 3; }

void exprFree(DbItemExpr** e) {
  if (!*e) return;
  memFree(&(*e)->ie_source);
  memFree(&(*e)->ie_code);
  memFree(e);
}

}  // namespace

int vwCompileDbExpr(DbView* view, int item, const char* text) {
  DbHandle* savedHandle = dbCurHandle;
  const DbViewItem* it = itemOf(view, item);
  if (it) {
    const int slot = it->vi_fileslot;
    dbCurHandle = slot != 128 && view->vw_files && slot < view->vw_nfiles ? view->vw_files[slot] : nullptr;
  }
  int (*savedHook)() = tokHook;
  const int savedMode = tokHookMode, savedField = dbFieldTokenMode, savedLayout = parseLayout;
  // The code keeps its layout marks so that it turns back into the text typed.
  parseLayout = 1;
  tokHook = dbFieldTokenHook;
  tokHookMode = 3;
  dbFieldTokenMode = 1;
  calcLastError = 0;
  int n = text && *text ? parseExprCompile(text) : 0;
  if (n > 0 && parseResult != 1) n = 0;  // text left over after the expression
  tokHook = savedHook;
  tokHookMode = savedMode;
  dbFieldTokenMode = savedField;
  parseLayout = savedLayout;
  dbCurHandle = savedHandle;
  return n > 0 ? n : 0;
}

int vwCalculation(int item, int mode) {
  DbView* view = dbCurView;
  DbViewItem* it = itemOf(view, item);
  if (!it) return 0;
  if (mode == VW_PROP_DELETE) {
    DbItemCalc* c = it->vi_calc;
    if ((it->vi_flags & DB_ITEM_CALC) && c && c->ic_expr) {
      c->ic_expr->ie_words[4] = 0;
      exprFree(&c->ic_expr);
      it->vi_flags = static_cast<uint16_t>(it->vi_flags & ~DB_ITEM_CALC);
    }
    calcDropIfEmpty(it);
    vwMarkChanged();
    repaintStatus();
    return 1;
  }
  const bool editing = mode == VW_PROP_EDIT;
  if (it->vi_flags & DB_ITEM_AID) {
    error(VDM_CALC_HAS_AID);
    return 0;
  }
  const int byte = cmdCursor ? *cmdCursor : 0;
  if (entryMode(it) == 2) {
    const DbItemExpr* e = it->vi_calc ? it->vi_calc->ic_expr : nullptr;
    const bool keepsEntries = editing && byte == 3 && e && (it->vi_flags & DB_ITEM_CALC) && (e->ie_words[0] & 0x0002);
    if (byte != 2 && !keepsEntries) {
      error(VDM_CALC_ENTRY_MODE);
      return 0;
    }
  }
  if (itemType(it) == DB_T_AUTONUM) {
    error(VDM_CALC_TYPE4);
    return 0;
  }
  if (!it->vi_calc || !it->vi_calc->ic_expr || (editing && !(it->vi_flags & DB_ITEM_CALC))) {
    if (editing) {
      error(VDM_CALC_NONE);
      return 0;
    }
  }
  const bool newCalc = !it->vi_calc;
  if (newCalc && !vwItemCalcAlloc(view, it)) {
    error(VDM_NO_MEMORY);
    return 0;
  }
  DbItemCalc* c = it->vi_calc;
  const bool newExpr = !c->ic_expr;
  if (newExpr) {
    c->ic_expr = static_cast<DbItemExpr*>(memAllocZero(sizeof(DbItemExpr)));
    if (!c->ic_expr) {
      calcDropIfEmpty(it);
      error(VDM_NO_MEMORY);
      return 0;
    }
  }
  DbItemExpr* e = c->ic_expr;
  char* start = nullptr;
  bool ok = true;
  if ((it->vi_flags & DB_ITEM_CALC) && e->ie_code && e->ie_words[4]) {
    if (dbUnparseExpr(e->ie_code, e->ie_words[4])) start = memStrDup(dbUnparseBuf);
    if (!start) {
      error(VDM_NO_MEMORY);
      ok = false;
    }
  }
  // The mode byte: 0, 1 and 2 are taken; 3 keeps the present mode and stays
  // in the stream. It is applied only when the new code is stored.
  int newMode = -1;
  if (byte >= 0 && byte <= 2 && cmdCursor) {
    newMode = byte;
    ++cmdCursor;
  }
  char* typed = ok ? vwDsgUp.editExpr(start) : nullptr;
  int len = typed ? vwCompileDbExpr(view, item, typed) : 0;
  uint8_t* code = len > 0 ? static_cast<uint8_t*>(memAlloc(static_cast<size_t>(len))) : nullptr;
  if (len > 0 && !code) error(VDM_NO_MEMORY);
  if (code) {
    std::memcpy(code, calcCodeBuf, static_cast<size_t>(len));
    memFree(&e->ie_code);
    e->ie_code = code;
    e->ie_words[4] = static_cast<uint16_t>(len);
    if (newMode >= 0) e->ie_words[0] = static_cast<uint16_t>((e->ie_words[0] & ~0x0003) | newMode);
    it->vi_flags |= DB_ITEM_CALC;
    vwMarkChanged();
  } else if (newExpr) {
    exprFree(&c->ic_expr);
    calcDropIfEmpty(it);
  }
  memFree(&typed);
  memFree(&start);
  vwRedraw(view, 1);
  repaintStatus();
  return code ? 1 : 0;
}

// ---- Conditions ------------------------------------------------------------------

namespace {

enum : int {
  KEY_F2 = 316, KEY_F8 = 322, KEY_F9 = 323, KEY_LEFT = 331, KEY_RIGHT = 333,
  KEY_ALT_MINUS = 744,
};
// The five lines of a condition, numbered 5g + line.
enum : int { CL_KIND = 1, CL_EXPR = 2, CL_COLOUR = 3, CL_JUMP = 4, CL_MESSAGE = 5 };
// Kind values of the kind line (the stored kind is the value less one).
enum : int { KV_COLOUR = 1, KV_MESSAGE = 2, KV_JUMP = 3 };

// The sheet being edited.
struct CondSheet {
  DbView* view;
  int item;
  int mode;
  int count;          // conditions on the sheet
  int removed;        // F8 took some away
  int stored;         // the conditions were stored
  OptRec* list;
  OptRec* dropped;    // lines taken out by F8, freed when the sheet ends
};
CondSheet cs;

int lineKey(int g, int line) { return VW_COND_LINES * g + line; }
OptRec* lineOf(int g, int line) { return optFind(cs.list, lineKey(g, line)); }
const char* propTextOf(int g, int line) {
  const OptRec* r = lineOf(g, line);
  return r && r->opt_text ? r->opt_text : "";
}
int kindValue(int g) {
  const OptRec* r = lineOf(g, CL_KIND);
  return r ? int{r->opt_value} : int{KV_COLOUR};
}

int propSetText(OptRec* r, const char* text) {
  if (!r) return 0;
  char* t = memStrDup(text ? text : "");
  if (!t) return 0;
  memFree(&r->opt_text);
  r->opt_text = t;
  return 1;
}

// The letters of lines 2 to 5 of condition g: the lines its kind does not
// use are not shown; in delete mode nothing can be edited.
void propSetLetters(int g) {
  const int kv = kindValue(g);
  const bool del = cs.mode == VW_PROP_DELETE;
  if (OptRec* r = lineOf(g, CL_EXPR)) r->opt_type = del ? 'P' : 'p';
  const struct {
    int line, kind;
  } uses[] = {{CL_COLOUR, KV_COLOUR}, {CL_JUMP, KV_JUMP}, {CL_MESSAGE, KV_MESSAGE}};
  for (const auto& u : uses)
    if (OptRec* r = lineOf(g, u.line)) {
      r->opt_type = static_cast<uint8_t>(kv != u.kind ? 'u' : del ? 'P' : 'p');
      r->opt_flags = static_cast<uint8_t>(r->opt_flags & ~OPTF_HIDDEN);
    }
}

// Section 4 of the option-definition file with its five lines; null after
// message 2190.
OptRec* sectionLoad() {
  char name[FILE_PATH_MAX];
  msgGetText(VDM_OPTIONS_FILE, name, sizeof name);
  FileRec f{};
  f.handle = -1;
  OptRec* l = optListLoad(name, &f, VW_COND_SECTION, FM_READ);
  if (f.flags & FILE_OPEN) fileClose(&f);
  bool whole = l != nullptr;
  for (int n = CL_KIND; whole && n <= CL_MESSAGE; ++n) whole = optFind(l, n) != nullptr;
  if (whole && optFind(l, CL_KIND)->opt_type != 'm') whole = false;
  if (!whole) {
    optListFree(l, nullptr);
    error(VDM_SHEET_SECTION);
    return nullptr;
  }
  return l;
}

// Fills the lines of condition g from entry d (null: an empty condition). 0
// when memory runs out.
int loadPass(int g, const DbItemCond* d) {
  OptRec* kind = lineOf(g, CL_KIND);
  kind->opt_value = static_cast<int16_t>(d && d->ic_kind >= 0 && d->ic_kind <= 2 ? d->ic_kind + 1 : KV_COLOUR);
  const char* expr = "";
  if (d && d->ic_code && d->ic_codelen > 0 && dbUnparseExpr(d->ic_code, static_cast<size_t>(d->ic_codelen)))
    expr = dbUnparseBuf;
  char colour[16] = "";
  if (d && d->ic_kind == 0)
    std::snprintf(colour, sizeof colour, "%d,%d", static_cast<int>(d->ic_arg.colours & 15),
                  static_cast<int>((d->ic_arg.colours >> 4) & 15));
  const char* jump = d && d->ic_kind == 2 && d->ic_arg.text ? d->ic_arg.text : "";
  const char* message = d && d->ic_kind == 1 && d->ic_arg.text ? d->ic_arg.text : "";
  if (!propSetText(lineOf(g, CL_EXPR), expr) || !propSetText(lineOf(g, CL_COLOUR), colour) ||
      !propSetText(lineOf(g, CL_JUMP), jump) || !propSetText(lineOf(g, CL_MESSAGE), message))
    return 0;
  propSetLetters(g);
  return 1;
}

// The item a jump text names in the designed view: its index, -1 none.
int jumpTarget(const char* text) {
  DbFieldRef ref{};
  DbFieldRef* list = &ref;
  if (!text || !*text || dbParseFieldRefs(text, &list, 1) != 1) return -1;
  for (const char* p = dbParsePos; p && *p; ++p)
    if (*p != ' ') return -1;  // more than one name
  return ref.view == cs.view ? ref.item : -1;
}

// Compiles the condition text of line g into calcCodeBuf: its length, 0.
int propCondCompile(const char* text) {
  if (!text || !*text) return 0;
  DbView* saved = dbCurView;
  dbCurView = cs.view;
  const int n = vwDsgUp.compileExpr(text, cs.item);
  dbCurView = saved;
  return n;
}

// The first line that is not valid (made current by the sheet), 0 when all are.
int checkPass() {
  const char* name = vwItemName(cs.view, cs.item);
  for (int g = 0; g < cs.count; ++g) {
    if (!propCondCompile(propTextOf(g, CL_EXPR))) {
      dbUp.message(VDM_COND_COMPILE, DB_MSG_ERROR, name);
      return lineKey(g, CL_EXPR);
    }
    switch (kindValue(g)) {
      case KV_COLOUR:
        if (vwColourPair(propTextOf(g, CL_COLOUR)) == 0x8000) {
          error(VDM_BAD_COLOUR);
          return lineKey(g, CL_COLOUR);
        }
        break;
      case KV_JUMP: {
        const int target = jumpTarget(propTextOf(g, CL_JUMP));
        if (target < 0 || target == cs.item) {
          error(target < 0 ? VDM_JUMP_BAD : VDM_JUMP_SELF);
          return lineKey(g, CL_JUMP);
        }
        break;
      }
      default:
        if (!*propTextOf(g, CL_MESSAGE)) {
          error(VDM_COND_NO_TEXT);
          return lineKey(g, CL_MESSAGE);
        }
        break;
    }
  }
  return 0;
}

void condFree(DbItemCond* d) {
  if (d->ic_kind == 1 || d->ic_kind == 2) memFree(&d->ic_arg.text);
  memFree(&d->ic_code);
}

// Builds entry d from the lines of condition g: 1, or 0 when memory runs out.
int condBuild(int g, DbItemCond* d) {
  *d = DbItemCond{};
  d->ic_kind = static_cast<int16_t>(kindValue(g) - 1);
  const int len = propCondCompile(propTextOf(g, CL_EXPR));
  if (len <= 0) return 0;
  d->ic_code = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(len)));
  if (!d->ic_code) return 0;
  std::memcpy(d->ic_code, calcCodeBuf, static_cast<size_t>(len));
  d->ic_codelen = static_cast<int16_t>(len);
  if (d->ic_kind == 0) {
    d->ic_arg.colours = static_cast<uint32_t>(vwColourPair(propTextOf(g, CL_COLOUR)));
    return 1;
  }
  d->ic_arg.text = memStrDup(propTextOf(g, d->ic_kind == 1 ? CL_MESSAGE : CL_JUMP));
  if (d->ic_arg.text) return 1;
  memFree(&d->ic_code);
  return 0;
}

// Stores the sheet's conditions: the new entries are built first and replace
// the old ones only when all were made. 0, or the line to make current after
// message 2001.
int storePass() {
  DbItemCalc* c = cs.view->vw_items[cs.item].vi_calc;
  const bool create = cs.mode == VW_PROP_CREATE;
  const int old = c->ic_ncond;
  const int total = create ? old + 1 : cs.count;
  auto* conds = static_cast<DbItemCond*>(memAllocZero(sizeof(DbItemCond) * static_cast<size_t>(total)));
  int built = 0;
  const int first = create ? old : 0;
  for (int i = first; conds && i < total; ++i, ++built)
    if (!condBuild(i - first, &conds[i])) break;
  if (!conds || built < total - first) {
    for (int i = first; conds && i < first + built; ++i) condFree(&conds[i]);
    memFree(&conds);
    error(VDM_NO_MEMORY);
    return lineKey(conds ? built : 0, CL_KIND);
  }
  bool changed = create || cs.removed;
  for (OptRec* r = cs.list; r; r = r->opt_next) changed = changed || r->opt_changed;
  if (create) {
    for (int i = 0; i < old; ++i) conds[i] = c->ic_conds[i];
  } else {
    for (int i = 0; i < old; ++i) condFree(&c->ic_conds[i]);
  }
  memFree(&c->ic_conds);
  c->ic_conds = conds;
  c->ic_ncond = static_cast<int16_t>(total);
  if (changed) vwMarkChanged();
  return 0;
}

// F8 in delete mode on the kind line of condition g: the later conditions
// move up one place and the last group's lines leave the sheet, so the
// editor never holds a line that is gone; the only condition is emptied.
void propCondRemove(int g) {
  if (cs.count <= 1) {
    loadPass(0, nullptr);
    cs.count = 0;
    cs.removed = 1;
    return;
  }
  for (int h = g; h + 1 < cs.count; ++h) {
    lineOf(h, CL_KIND)->opt_value = lineOf(h + 1, CL_KIND)->opt_value;
    for (int n = CL_EXPR; n <= CL_MESSAGE; ++n) {
      OptRec* a = lineOf(h, n);
      OptRec* b = lineOf(h + 1, n);
      char* t = a->opt_text;
      a->opt_text = b->opt_text;
      b->opt_text = t;
    }
    propSetLetters(h);
  }
  for (int n = CL_KIND; n <= CL_MESSAGE; ++n) {
    OptRec* at = lineOf(cs.count - 1, n);
    if (OptRec* gone = optUnlink(&at)) {
      gone->opt_next = cs.dropped;
      cs.dropped = gone;
    }
  }
  --cs.count;
  cs.removed = 1;
}

// The change hook: every key of the sheet.
int sheetKey(OptRec** current) {
  OptRec* cur = current ? *current : nullptr;
  if (!cur) return 0;
  const int key = cur->opt_key;
  const int g = key > 0 ? (key - 1) / VW_COND_LINES : 0;
  const int line = key > 0 ? (key - 1) % VW_COND_LINES + 1 : 0;
  const int k = keyCurrent;
  if (cs.mode == VW_PROP_DELETE) {
    if (k == KEY_F8 && line == CL_KIND && cs.count > 0) {
      const bool last = g == cs.count - 1 && g > 0;
      propCondRemove(g);
      optCurKey = static_cast<uint16_t>(lineKey(last ? g - 1 : g, CL_KIND));
      *current = optFind(cs.list, optCurKey);
      return 2;
    }
    if (k == KEY_RIGHT || k == KEY_LEFT || k == ' ' || k == '+' || k == '-' || k == KEY_ALT_MINUS) return 1;
    return 0;
  }
  if (line == CL_KIND) {
    int value = cur->opt_value, counted = 0;
    if (!optChoiceStep(cur, &value, &counted)) return 0;
    cur->opt_value = static_cast<int16_t>(value);
    cur->opt_changed = 1;
    propSetLetters(g);
    optCurKey = static_cast<uint16_t>(key);
    return 2;
  }
  if (k == KEY_F9 && ((line == CL_COLOUR && kindValue(g) == KV_COLOUR) || (line == CL_JUMP && kindValue(g) == KV_JUMP))) {
    keyUnget(KEY_F9);
    keyCurrent = KEY_F2;
  }
  return 0;
}

// Ends a line edit as F10 does with text in its place.
int lineReplace(EdField* f, const char* text) {
  std::snprintf(f->ef_buf, 256, "%s", text);
  keyCurrent = KEY_F10;
  return 4;
}

// The key hook: keys while a line is edited, and leaving the sheet.
int fieldKey(void* arg) {
  if (arg == static_cast<void*>(edSharedText)) {
    if (keyCurrent != KEY_F10) return 0;
    DbItemCalc* c = cs.view->vw_items[cs.item].vi_calc;
    if (cs.mode == VW_PROP_DELETE && cs.removed && cs.count == 0) {
      for (int i = 0; i < c->ic_ncond; ++i) condFree(&c->ic_conds[i]);
      memFree(&c->ic_conds);
      c->ic_ncond = 0;
      calcDropIfEmpty(&cs.view->vw_items[cs.item]);
      cs.stored = 1;
      vwMarkChanged();
      return 4;
    }
    int bad = checkPass();
    if (!bad) bad = storePass();
    if (bad) {
      optCurKey = static_cast<uint16_t>(bad);
      return 1;
    }
    cs.stored = 1;
    return 0;
  }
  auto* f = static_cast<EdField*>(arg);
  if (keyCurrent != KEY_F9 || !cs.list) return 3;
  const int key = optCurKey;
  const int line = key > 0 ? (key - 1) % VW_COND_LINES + 1 : 0;
  if (line == CL_COLOUR) {
    const int pair = vwColourPairPick(VW_PICK_HIGH | VW_PICK_LOW);
    if (!pair) return 1;
    char t[16];
    std::snprintf(t, sizeof t, "%d,%d", pair & 15, (pair >> 4) & 15);
    return lineReplace(f, t);
  }
  if (line == CL_EXPR || line == CL_JUMP) {
    char picked[256] = "";
    DbView* saved = dbCurView;
    dbCurView = cs.view;
    const int n = vwDsgUp.pickField(nullptr, picked, nullptr, 1, 0, 0, 0);
    dbCurView = saved;
    if (n <= 0 || !picked[0]) return 1;
    if (line == CL_JUMP) return lineReplace(f, picked);
    std::snprintf(f->ef_insbuf, 256, "%s", picked);
    return 2;
  }
  return 3;
}

// Each colour or message condition goes in front of the first earlier one of
// a greater kind; jumps are not moved themselves.
void condOrder(DbItemCalc* c) {
  for (int i = 1; c && i < c->ic_ncond; ++i) {
    const DbItemCond d = c->ic_conds[i];
    if (d.ic_kind > 1) continue;
    int j = 0;
    while (j < i && c->ic_conds[j].ic_kind <= d.ic_kind) ++j;
    if (j == i) continue;
    for (int k = i; k > j; --k) c->ic_conds[k] = c->ic_conds[k - 1];
    c->ic_conds[j] = d;
  }
}

}  // namespace

int vwConditions(int item, int mode) {
  DbView* view = dbCurView;
  DbViewItem* it = itemOf(view, item);
  if (!it) return 0;
  if (!it->vi_calc && mode != VW_PROP_CREATE) {
    error(VDM_NO_CONDITIONS);
    return 0;
  }
  const bool madeCalc = !it->vi_calc;
  if (madeCalc && !vwItemCalcAlloc(view, it)) {
    error(VDM_NO_MEMORY);
    return 0;
  }
  scrClearRow(uiPromptRow());
  DbItemCalc* c = it->vi_calc;
  if (mode != VW_PROP_CREATE && c->ic_ncond <= 0) {
    error(VDM_NO_CONDITIONS);
    return 0;
  }
  cs = CondSheet{};
  cs.view = view;
  cs.item = item;
  cs.mode = mode;
  cs.count = mode == VW_PROP_CREATE ? 1 : c->ic_ncond;
  bool ok = (cs.list = sectionLoad()) != nullptr;
  if (ok && cs.list->opt_label && std::strstr(cs.list->opt_label, "%s")) {
    char title[300];
    std::snprintf(title, sizeof title, cs.list->opt_label, vwItemName(view, item));
    ok = optSetLabel(&cs.list->opt_label, title) != 0;
    if (!ok) error(VDM_NO_MEMORY);
  }
  for (int g = 1; ok && g < cs.count; ++g) {
    OptRec* more = sectionLoad();
    if (!more) {
      ok = false;
      break;
    }
    OptRec* lines = more->opt_next;
    more->opt_next = nullptr;
    if (lines) lines->opt_prev = nullptr;
    optListFree(more, nullptr);
    for (OptRec* r = lines; r; r = r->opt_next) r->opt_key = static_cast<uint16_t>(r->opt_key + VW_COND_LINES * g);
    OptRec* tail = optLast(cs.list);
    tail->opt_next = lines;
    if (lines) lines->opt_prev = tail;
  }
  for (int g = 0; ok && g < cs.count; ++g)
    if (!loadPass(g, mode == VW_PROP_CREATE ? nullptr : &c->ic_conds[g])) {
      error(VDM_NO_MEMORY);
      ok = false;
    }
  if (ok) {
    int counted = 0;
    for (OptRec* r = cs.list->opt_next; r; r = r->opt_next) ++counted;
    cs.list->opt_line = counted;
    const int top = ScreenLayout[LAY_FIRST_ROW], bottom = ScreenLayout[LAY_LAST_ROW];
    int last = top + 5;
    if (mode != VW_PROP_CREATE) last = top + 1 + 4 * cs.count;
    if (last > bottom - 1) last = bottom - 1;
    const int16_t rect[4] = {static_cast<int16_t>(top + 1), static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + 1),
                             static_cast<int16_t>(last), static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - 1)};
    const CellRect area{rect[0], rect[1], rect[2], rect[3]};
    void* under = nullptr;
    popupSave(&area, &under);
    const char* savedPrompt = optPromptText;
    // A copy: the message cache may reuse its buffer while the sheet runs.
    static char prompt[256];
    msgGetText(mode == VW_PROP_DELETE ? VDM_COND_DELETE_TITLE : VDM_SHEET_TITLE, prompt, sizeof prompt);
    optPromptText = prompt;
    optListEdit(cs.list, rect, fieldKey, sheetKey, 0);
    optPromptText = savedPrompt;
    if (under) popupRestore(&area, &under);
    vwDrawItemN(view, item);
    condOrder(it->vi_calc);
  }
  const int stored = cs.stored;
  if (!stored && madeCalc) calcDropIfEmpty(it);
  optListFree(cs.list, nullptr);
  optListFree(cs.dropped, nullptr);
  cs = CondSheet{};
  scrClearRow(uiMenuRow());
  repaintStatus();
  return stored;
}

void vwDesignPropsInstall() {
  VwDesignFn (&rows)[VW_DSG_LAST - VW_DSG_FIRST + 1][VW_DSG_SUBS] = vwDesignRows;
  // Groups 71 and 73 by sub-choice; group 72 by 1 + the kind byte.
  rows[71 - VW_DSG_FIRST][2] = [](int, int item) { return vwCalculation(item, VW_PROP_CREATE); };
  rows[73 - VW_DSG_FIRST][2] = [](int, int item) { return vwCalculation(item, VW_PROP_EDIT); };
  rows[72 - VW_DSG_FIRST][3] = [](int, int item) { return vwCalculation(item, VW_PROP_DELETE); };
  rows[71 - VW_DSG_FIRST][5] = [](int, int item) { return vwEntryAid(item, VW_PROP_CREATE); };
  rows[73 - VW_DSG_FIRST][5] = [](int, int item) { return vwEntryAid(item, VW_PROP_EDIT); };
  rows[72 - VW_DSG_FIRST][6] = [](int, int item) { return vwEntryAid(item, VW_PROP_DELETE); };
  rows[71 - VW_DSG_FIRST][6] = [](int, int item) { return vwConditions(item, VW_PROP_CREATE); };
  rows[73 - VW_DSG_FIRST][6] = [](int, int item) { return vwConditions(item, VW_PROP_EDIT); };
  rows[72 - VW_DSG_FIRST][7] = [](int, int item) { return vwConditions(item, VW_PROP_DELETE); };
}
