// The posting-procedure editor: an option list whose head (transaction file,
// delete switch, report destination, report file) comes from section 16 of
// the database option file, and whose tail the editor builds and keeps in
// shape: one group per target (a header, link fields, target file, key
// fields) followed by its assignment pairs (field, expression); every group
// ends with one empty pair, and the list ends with one empty group. F10
// builds the definition and checks it; only an accepted one leaves. Inside
// an option F6 picks a view or fields and F5 opens the expression editor;
// the key help under the list follows the kind of the current option.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/commands/dbunparse.h"
#include "db/services/dbcmdhelp.h"
#include "db/services/dbexpred.h"
#include "db/storage/dbhelp.h"
#include "db/transfer/dbpost.h"
#include "db/transfer/dbtrhelp.h"
#include "db/views/dbpick.h"
#include "db/views/vwaccess.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "supervisor/base/state.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "widgets/editfield.h"
#include "widgets/opted.h"

namespace {

enum : int {
  PK_HOME = 327, PK_UP = 328, PK_PGUP = 329, PK_END = 335, PK_DOWN = 336, PK_PGDN = 337,
  PK_ENTER = 749, PK_ESC = 763, PK_F8 = 322, PK_F7 = 321, PK_F10 = 324,
  PK_F2 = 316, PK_RIGHT = 333, PK_F5 = 319, PK_F6 = 320,
  MSG_FIELD = 1125, MSG_EXPR = 1126, MSG_LINK = 1127, MSG_TARGET = 1128,
  MSG_KEY = 1129, MSG_DELETE_GROUP = 1130, MSG_SYNTAX = 34980, MSG_EXPR_TOO_LONG = 2407,
  MSG_PICK_TITLE = 34, MSG_KEY_HELP = 99,
  SECTION_HEAD = 16, TEXT_MAX = 255, KEY_LIMIT = 32000,
  FIELD_INSERT = 2,
  // Key help pairs (messages 99 and up): fixed options and headers, the
  // transaction file, names of files and fields, expressions.
  HELP_FIXED = 0x40, HELP_FILE = 0x42, HELP_NAMES = 0x44, HELP_EXPR = 0x46,
};

enum Kind { K_OTHER, K_HEADER, K_LINK, K_TARGET, K_KEYS, K_FIELD, K_EXPR };

OptRec* list;
char labels[5][80];  // field, expression, link, target, key
uint16_t nextKey;
PostProc* built;     // the definition F10 accepted

Kind kindOf(const OptRec* r) {
  if (!r || r == list) return K_OTHER;
  if (r->opt_type == 'h' && r->opt_key >= 5) return K_HEADER;
  if (!r->opt_label || r->opt_key < 5) return K_OTHER;
  static const Kind kinds[5] = {K_FIELD, K_EXPR, K_LINK, K_TARGET, K_KEYS};
  for (int i = 0; i < 5; ++i)
    if (std::strcmp(r->opt_label, labels[i]) == 0) return kinds[i];
  return K_OTHER;
}

bool empty(const OptRec* r) { return !r || !r->opt_text || !r->opt_text[0]; }

OptRec* newRec(Kind k, const char* text) {
  OptRec* r = static_cast<OptRec*>(memAllocZero(sizeof(OptRec)));
  if (!r) return nullptr;
  r->opt_key = nextKey++;
  if (k == K_HEADER) {
    r->opt_flags = HELP_FIXED;
    r->opt_type = 'h';
    optSetLabel(&r->opt_label, "");
    return r;
  }
  static const int index[] = {0, 0, 2, 3, 4, 0, 1};
  r->opt_flags = k == K_EXPR ? HELP_EXPR : HELP_NAMES;
  r->opt_type = 'p';
  r->opt_sub = 'c';
  r->opt_max = TEXT_MAX;
  optSetLabel(&r->opt_label, labels[index[k]]);
  optSetLabel(&r->opt_text, text ? text : "");
  return r;
}

void freeRec(OptRec* r) {
  memFree(&r->opt_label);
  memFree(&r->opt_text);
  memFree(&r);
}

// Appends a record after at; the new record, or null without memory.
OptRec* append(OptRec* at, Kind k, const char* text) {
  OptRec* r = newRec(k, text);
  if (r) optInsertAfter(r, at);
  return r;
}

OptRec* addGroup(OptRec* at) {
  OptRec* r = append(at, K_HEADER, nullptr);
  r = r ? append(r, K_LINK, "") : nullptr;
  r = r ? append(r, K_TARGET, "") : nullptr;
  r = r ? append(r, K_KEYS, "") : nullptr;
  r = r ? append(r, K_FIELD, "") : nullptr;
  return r ? append(r, K_EXPR, "") : nullptr;
}

void unlinkFree(OptRec* r) {
  OptRec* cur = r;
  optUnlink(&cur);
  freeRec(r);
}

// The group's header before r (r itself when it is one).
OptRec* groupHead(OptRec* r) {
  while (r && kindOf(r) != K_HEADER) r = r->opt_prev;
  return r;
}

// The record after the group that starts at head.
OptRec* groupEnd(OptRec* head) {
  OptRec* r = head ? head->opt_next : nullptr;
  while (r && kindOf(r) != K_HEADER) r = r->opt_next;
  return r;
}

bool groupEmpty(OptRec* head) {
  for (OptRec* r = head->opt_next; r && kindOf(r) != K_HEADER; r = r->opt_next)
    if (!empty(r)) return false;
  return true;
}

// Every group ends with one empty pair, empty pairs inside a group go, and
// the list ends with one empty group.
void reshape() {
  OptRec* head = list->opt_next;
  while (head && kindOf(head) != K_HEADER) head = head->opt_next;
  OptRec* lastHead = nullptr;
  for (OptRec* h = head; h; h = groupEnd(h)) {
    lastHead = h;
    OptRec* last = h;
    for (OptRec* r = h->opt_next; r && kindOf(r) != K_HEADER;) {
      OptRec* next = r->opt_next;
      if (kindOf(r) == K_FIELD) {
        OptRec* e = next && kindOf(next) == K_EXPR ? next : nullptr;
        OptRec* after = e ? e->opt_next : next;
        const bool lastPair = !after || kindOf(after) == K_HEADER;
        if (empty(r) && empty(e) && !lastPair) {
          if (e) unlinkFree(e);
          unlinkFree(r);
          r = after;
          continue;
        }
        last = e ? e : r;
        r = after;
        continue;
      }
      last = r;
      r = next;
    }
    // The group's last pair must be an empty one.
    OptRec* e = last;
    OptRec* f = e && kindOf(e) == K_EXPR ? e->opt_prev : nullptr;
    if (!f || kindOf(f) != K_FIELD || !empty(f) || !empty(e)) {
      OptRec* nf = append(last, K_FIELD, "");
      if (nf) append(nf, K_EXPR, "");
    }
  }
  // Empty groups in the middle go; one empty group ends the list.
  for (OptRec* h = head; h;) {
    OptRec* next = groupEnd(h);
    if (next && groupEmpty(h)) {
      for (OptRec* r = h; r != next;) {
        OptRec* n2 = r->opt_next;
        unlinkFree(r);
        r = n2;
      }
      if (h == head) head = next;
    }
    h = next;
  }
  lastHead = nullptr;
  for (OptRec* h = head; h; h = groupEnd(h)) lastHead = h;
  if (!lastHead || !groupEmpty(lastHead)) addGroup(optLast(list));
}

void reportFileType() {
  const OptRec* dest = optFind(list, 3);
  if (OptRec* f = optFind(list, 4)) f->opt_type = dest && dest->opt_value == 3 ? 'p' : 'u';
}

bool fill(PostProc* p) {
  if (OptRec* r = optFind(list, 1)) optSetLabel(&r->opt_text, p && p->pp_file ? p->pp_file : "");
  if (OptRec* r = optFind(list, 2)) r->opt_value = static_cast<int16_t>((p ? p->pp_delete : 0) + 1);
  if (OptRec* r = optFind(list, 3)) r->opt_value = static_cast<int16_t>((p ? p->pp_report : 0) + 1);
  if (OptRec* r = optFind(list, 4)) optSetLabel(&r->opt_text, p && p->pp_reportFile ? p->pp_reportFile : "");
  if (!p && dbCurView && dbCurView->vw_name[0]) {
    char name[FILE_PATH_MAX];
    if (OptRec* r = optFind(list, 1)) optSetLabel(&r->opt_text, dbNameWithExt(name, dbCurView->vw_name));
  }
  reportFileType();
  OptRec* at = optLast(list);
  for (PostTarget* t = p ? p->pp_targets : nullptr; t; t = t->pt_next) {
    at = append(at, K_HEADER, nullptr);
    at = at ? append(at, K_LINK, t->pt_linkFields) : nullptr;
    at = at ? append(at, K_TARGET, t->pt_file) : nullptr;
    at = at ? append(at, K_KEYS, t->pt_keyFields) : nullptr;
    for (PostAssign* a = t->pt_assigns; at && a; a = a->pa_next) {
      if (!dbUnparseExpr(a->pa_code, static_cast<size_t>(a->pa_codeLen))) return false;
      at = append(at, K_FIELD, a->pa_field);
      at = at ? append(at, K_EXPR, dbUnparseBuf) : nullptr;
    }
    if (!at) return false;
  }
  reshape();
  return true;
}

// Compiles an expression option into a new block; 0 after a message. The
// code keeps its layout marks, so that the editor shows it again as typed.
int compile(const char* text, uint8_t** code) {
  calcLastError = 0;
  const int savedLayout = parseLayout;
  parseLayout = 1;
  const int len = parseExprCompile(text);
  parseLayout = savedLayout;
  if (len <= 0) {
    dbMsgBoxNum(MSG_SYNTAX);
    return 0;
  }
  *code = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(len)));
  if (!*code) return -1;
  std::memcpy(*code, calcCodeBuf, static_cast<size_t>(len));
  return len;
}

// Builds a definition from the list; null when a part failed (shown).
PostProc* build(bool* memory) {
  *memory = false;
  PostProc* p = static_cast<PostProc*>(memAllocZero(sizeof(PostProc)));
  if (!p) {
    *memory = true;
    return nullptr;
  }
  const OptRec* o1 = optFind(list, 1);
  p->pp_file = dupText(o1 ? o1->opt_text : "");
  const OptRec* o2 = optFind(list, 2);
  const OptRec* o3 = optFind(list, 3);
  const OptRec* o4 = optFind(list, 4);
  p->pp_delete = static_cast<int16_t>(o2 && o2->opt_value > 1 ? o2->opt_value - 1 : 0);
  p->pp_report = static_cast<int16_t>(o3 && o3->opt_value > 1 ? o3->opt_value - 1 : 0);
  p->pp_reportFile = dupText(o4 ? o4->opt_text : "");
  reshape();
  PostTarget** tail = &p->pp_targets;
  for (OptRec* h = list->opt_next; h; h = h->opt_next) {
    if (kindOf(h) != K_HEADER || groupEmpty(h)) continue;
    PostTarget* t = static_cast<PostTarget*>(memAllocZero(sizeof(PostTarget)));
    if (!t) {
      *memory = true;
      postProcFree(&p);
      return nullptr;
    }
    *tail = t;
    tail = &t->pt_next;
    OptRec* link = h->opt_next;
    OptRec* target = link ? link->opt_next : nullptr;
    OptRec* keys = target ? target->opt_next : nullptr;
    t->pt_ordinal = static_cast<int16_t>(link ? link->opt_key : 0);
    t->pt_linkFields = dupText(link ? link->opt_text : "");
    t->pt_file = dupText(target ? target->opt_text : "");
    t->pt_keyFields = dupText(keys ? keys->opt_text : "");
    PostAssign** atail = &t->pt_assigns;
    for (OptRec* r = keys ? keys->opt_next : nullptr; r && kindOf(r) == K_FIELD; r = r->opt_next->opt_next) {
      OptRec* e = r->opt_next;
      if (!e || kindOf(e) != K_EXPR) break;
      if (empty(r) && empty(e)) continue;
      PostAssign* a = static_cast<PostAssign*>(memAllocZero(sizeof(PostAssign)));
      if (!a) {
        *memory = true;
        postProcFree(&p);
        return nullptr;
      }
      *atail = a;
      atail = &a->pa_next;
      a->pa_ordinal = static_cast<int16_t>(r->opt_key);
      a->pa_field = dupText(r->opt_text);
      const int len = compile(e->opt_text ? e->opt_text : "", &a->pa_code);
      if (len <= 0) {
        *memory = len < 0;
        optCurKey = r->opt_key;
        postProcFree(&p);
        return nullptr;
      }
      a->pa_codeLen = static_cast<int16_t>(len);
    }
  }
  return p;
}

// The check of an option as the cursor leaves it: 1 when it may.
int checkOption(OptRec* r) {
  const char* text = r->opt_text ? r->opt_text : "";
  if (r->opt_key == 1) {
    DbView* v = text[0] ? vwFindByName(text) : nullptr;
    if (!v) {
      postMessage(1, POSTM_NOT_OPEN, text);
      return 0;
    }
    dbCurView = v;
    return 1;
  }
  const Kind k = kindOf(r);
  if (k == K_TARGET && text[0]) {
    DbView* v = vwFindByName(text);
    if (!v) {
      postMessage(r->opt_key, POSTM_NOT_OPEN, text);
      return 0;
    }
    const OptRec* o1 = optFind(list, 1);
    if (v == vwFindByName(o1 && o1->opt_text ? o1->opt_text : "")) {
      postMessage(r->opt_key, POSTM_TARGET_IS_SOURCE, text);
      return 0;
    }
    return 1;
  }
  if ((k == K_LINK || k == K_KEYS || k == K_FIELD) && text[0]) {
    const OptRec* o1 = optFind(list, 1);
    DbView* trans = vwFindByName(o1 && o1->opt_text ? o1->opt_text : "");
    OptRec* h = groupHead(r);
    OptRec* tgt = h && h->opt_next ? h->opt_next->opt_next : nullptr;
    DbView* target = tgt && !empty(tgt) ? vwFindByName(tgt->opt_text) : nullptr;
    DbView* views[2] = {k == K_KEYS ? target : trans, target};
    const int count = k == K_FIELD ? (target ? 2 : 1) : 1;
    if (!views[0]) return 1;
    const char* after = dbScanFieldName(text);
    if (!after) {
      postMessage(r->opt_key, POSTM_NO_FIELD, text);
      return 0;
    }
    const char* rest = after;
    while (*rest == ' ' || *rest == '\t') ++rest;
    if (*rest) {
      postMessage(r->opt_key, POSTM_AFTER_NAME, text);
      return 0;
    }
    DbFieldRef* refs = nullptr;
    int n = dbParseFieldList(views, &refs, count, 0, 1, 0);
    memFree(&refs);
    if (!n && count == 2) {
      // A plain name resolves in the first view: an assignment's is also
      // looked up in the target, as the check does.
      DbView* swapped[2] = {views[1], views[0]};
      dbScanFieldName(text);
      n = dbParseFieldList(swapped, &refs, count, 0, 1, 0);
      memFree(&refs);
    }
    if (!n) {
      postMessage(r->opt_key, POSTM_NO_FIELD, text);
      return 0;
    }
    return 1;
  }
  if (k == K_EXPR && text[0]) {
    uint8_t* code = nullptr;
    const int len = compile(text, &code);
    memFree(&code);
    return len > 0;
  }
  return 1;
}

// The views the group of r names: the transaction view (option 1) and the
// group's target view; either may be null when it is not open.
void groupViews(OptRec* r, DbView** trans, DbView** target) {
  const OptRec* o1 = optFind(list, 1);
  *trans = vwFindByName(o1 && o1->opt_text ? o1->opt_text : "");
  OptRec* h = groupHead(r);
  OptRec* tgt = h && h->opt_next ? h->opt_next->opt_next : nullptr;
  *target = tgt && kindOf(tgt) == K_TARGET && !empty(tgt) ? vwFindByName(tgt->opt_text) : nullptr;
}

// F5 in an expression: the expression editor on the option's text until it
// gives one that fits the option; Escape there leaves the option as it was.
int editExpression(EdField* f, OptRec* r) {
  std::string text = f->ef_buf ? f->ef_buf : "";
  // A text longer than the field shows is edited whole while unchanged.
  const char* whole = r->opt_text ? r->opt_text : "";
  if (std::strlen(whole) > text.size() && std::strncmp(whole, text.c_str(), text.size()) == 0 &&
      static_cast<int>(text.size()) >= f->ef_maxlen)
    text = whole;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  char* got = nullptr;
  for (;;) {
    got = dbEditExpr(text.c_str());
    if (!got) break;
    // A one-line expression comes back with a line end: it goes.
    char* end = std::strchr(got, '~');
    if (end && !end[1]) *end = '\0';
    if (static_cast<int>(std::strlen(got)) <= r->opt_max && static_cast<int>(std::strlen(got)) <= ED_TEXT_MAX) break;
    char format[256];
    msgGetText(MSG_EXPR_TOO_LONG, format, sizeof format);
    msgErrorf(format, static_cast<int>(r->opt_max));
    text = got;
    memFree(&got);
  }
  optCurKey = 0;  // the editor covered the list
  if (!got) return FIELD_USED;
  std::snprintf(f->ef_buf, ED_TEXT_MAX + 1, "%s", got);
  memFree(&got);
  keyCurrent = PK_ENTER;
  return FIELD_END;
}

// The field picker over the views given (null-ended); the accepted list in
// picked (256 bytes): a list starts from the option's text, a single pick
// from nothing.
int pickFields(DbView** views, int single, const char* start, char* picked) {
  std::snprintf(picked, 256, "%s", single ? "" : start);
  const int n = dbPickField(views, picked, nullptr, single, 0, 0, 0);
  optCurKey = 0;
  return n > 0;
}

// Keys inside an option being typed: F5 in an expression, F6 in the options
// that name a view or fields.
int fieldHook(void* arg) {
  // The editor calls the hook with no option current when the list is left.
  if (!arg || optCurKey == 0 || (keyCurrent != PK_F5 && keyCurrent != PK_F6)) return FIELD_PASS;
  EdField* f = static_cast<EdField*>(arg);
  OptRec* r = optFind(list, optCurKey);
  if (!r) return FIELD_PASS;
  const Kind k = kindOf(r);
  if (keyCurrent == PK_F5) return k == K_EXPR ? editExpression(f, r) : FIELD_PASS;
  char picked[FILE_PATH_MAX] = "";
  if (r->opt_key == 1 || k == K_TARGET) {
    char title[256];
    msgGetText(MSG_PICK_TITLE, title, sizeof title);
    const int ok = dbPickSpecial(PICK_OPEN_VIEW, title);
    optCurKey = 0;
    if (!ok) return FIELD_USED;
    dbNameStem(picked, superReplyText());
  } else if (k == K_LINK || k == K_KEYS || k == K_FIELD || k == K_EXPR) {
    DbView *trans = nullptr, *target = nullptr;
    groupViews(r, &trans, &target);
    DbView* views[3] = {k == K_KEYS ? target : trans, k == K_FIELD || k == K_EXPR ? target : nullptr, nullptr};
    if (!views[0] || ((k == K_FIELD || k == K_EXPR) && !target)) return FIELD_USED;
    if (!pickFields(views, k == K_FIELD || k == K_EXPR, f->ef_buf ? f->ef_buf : "", picked)) return FIELD_USED;
    if (k == K_EXPR) {
      // The name goes in at the cursor.
      strCopyBounded(f->ef_insbuf, 256, picked);
      return FIELD_INSERT;
    }
  } else {
    return FIELD_USED;
  }
  if (static_cast<int>(std::strlen(picked)) > f->ef_maxlen) {
    msgError(MSG_TOO_LONG);
    return FIELD_USED;
  }
  strCopyBounded(f->ef_buf, ED_TEXT_MAX + 1, picked);
  keyCurrent = PK_ENTER;
  return FIELD_END;
}

int keyHook(OptRec** current) {
  OptRec* r = current ? *current : nullptr;
  int key = static_cast<int>(keyCurrent);
  const Kind k = kindOf(r);
  // A text longer than the field can show is edited in the expression editor.
  if ((key == PK_F2 || key == PK_RIGHT) && r && optKind(r->opt_type) == 'p' && r->opt_sub == 'c' && r->opt_text &&
      std::strlen(r->opt_text) > ED_TEXT_MAX - 1)
    key = keyCurrent = PK_F5;
  if (key == PK_F5) {
    if (k != K_EXPR) return HOOK_DROP;
    // The option opens and the F5 reaches it there.
    keyUnget(PK_F5);
    keyCurrent = PK_F2;
    return HOOK_PASS;
  }
  if (r && r->opt_key == 3 && r->opt_type == 'm' && key != PK_ENTER && key != PK_UP && key != PK_DOWN &&
      key != PK_F10 && key != PK_ESC) {
    int v = 0, counted = 0;
    if (optChoiceStep(r, &v, &counted))
      if (OptRec* f = optFind(list, 4)) f->opt_type = v == 3 ? 'p' : 'u';
    return HOOK_PASS;
  }
  // Leaving the transaction file's option by any move checks it, changed or
  // not: a name that no open view has opens the option for editing again.
  if (r && r->opt_key == 1 && (key == PK_ENTER || (key >= PK_HOME && key <= PK_PGUP) ||
                               (key >= PK_END && key <= PK_PGDN))) {
    if (!checkOption(r)) {
      keyCurrent = PK_F2;
      return HOOK_PASS;
    }
  }
  if (r && r->opt_changed && (key == PK_ENTER || key == PK_UP || key == PK_DOWN || key == PK_F10)) {
    if (!checkOption(r)) return HOOK_JUMP;
  }
  if (key == PK_F8 && r) {
    if (k == K_FIELD || k == K_EXPR) {
      OptRec* f = k == K_FIELD ? r : r->opt_prev;
      OptRec* e = f->opt_next;
      OptRec* after = e ? e->opt_next : nullptr;
      // The group's empty last pair stays.
      if (!after || kindOf(after) == K_HEADER) return HOOK_DROP;
      optCurKey = after->opt_key;
      unlinkFree(e);
      unlinkFree(f);
      reshape();
      return HOOK_JUMP;
    }
    if (k == K_HEADER || k == K_LINK || k == K_TARGET || k == K_KEYS) {
      OptRec* h = groupHead(r);
      OptRec* end = groupEnd(h);
      if (groupEmpty(h) && !end) return HOOK_DROP;  // the list's last, empty group
      bool pairs = false;
      for (OptRec* x = h->opt_next; x != end; x = x->opt_next)
        if ((kindOf(x) == K_FIELD || kindOf(x) == K_EXPR) && !empty(x)) pairs = true;
      if (pairs && askMsg(MSG_DELETE_GROUP) != 1) return HOOK_DROP;
      optCurKey = end ? end->opt_key : 1;
      for (OptRec* x = h; x != end;) {
        OptRec* n = x->opt_next;
        unlinkFree(x);
        x = n;
      }
      reshape();
      if (!optFind(list, optCurKey)) optCurKey = 1;
      return HOOK_JUMP;
    }
  }
  if (key == PK_F7 && r && (k == K_FIELD || k == K_EXPR || k == K_HEADER || k == K_LINK || k == K_TARGET ||
                            k == K_KEYS)) {
    if (nextKey > KEY_LIMIT) return HOOK_DROP;
    if (k == K_FIELD || k == K_EXPR) {
      OptRec* f = k == K_FIELD ? r : r->opt_prev;
      OptRec* nf = append(f->opt_prev, K_FIELD, "");
      if (nf) append(nf, K_EXPR, "");
      if (nf) optCurKey = nf->opt_key;
    } else {
      OptRec* h = groupHead(r);
      OptRec* last = addGroup(h->opt_prev);
      if (last) optCurKey = groupHead(last)->opt_next->opt_key;
    }
    return HOOK_JUMP;
  }
  if (key == PK_F10 && (!r || !r->opt_changed || checkOption(r))) {
    bool memory = false;
    PostProc* p = build(&memory);
    if (!p) {
      if (memory) {
        keyCurrent = PK_ESC;
        return HOOK_PASS;
      }
      return HOOK_JUMP;
    }
    reshape();
    // The run-time parts are filled by the check on a copy that the file
    // never sees; the command's own check runs on what is read back.
    if (!postCheck(p, POST_CHECK_ACCEPT)) {
      postProcFree(&p);
      optCurKey = static_cast<uint16_t>(postLastOrdinal ? postLastOrdinal : 1);
      return HOOK_JUMP;
    }
    postProcFree(&built);
    built = p;
  }
  return HOOK_PASS;
}

}  // namespace

int postEdit(PostProc** proc) {
  static const int msgs[5] = {MSG_FIELD, MSG_EXPR, MSG_LINK, MSG_TARGET, MSG_KEY};
  for (int i = 0; i < 5; ++i) msgGetText(msgs[i], labels[i], sizeof labels[i]);
  char name[FILE_PATH_MAX];
  msgGetText(MSG_OPTION_FILE, name, sizeof name);
  FileRec f{};
  f.handle = -1;
  list = optListLoad(name, &f, SECTION_HEAD, FM_READ);
  if (f.flags & FILE_OPEN) fileClose(&f);
  if (!list) {
    postProcFree(proc);
    return 0;
  }
  nextKey = 5;
  for (OptRec* r = list; r; r = r->opt_next) {
    if (r->opt_key >= nextKey) nextKey = static_cast<uint16_t>(r->opt_key + 1);
    if (r != list && r->opt_key <= 4)
      r->opt_flags = static_cast<uint8_t>((r->opt_flags & OPTF_HIDDEN) | (r->opt_key == 1 ? HELP_FILE : HELP_FIXED));
  }
  const bool ok = fill(proc ? *proc : nullptr);
  postProcFree(proc);
  postProcFree(&built);
  int accepted = 0;
  if (ok) {
    const int16_t rect[4] = {static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + 1),
                             static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + 1),
                             static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - 1),
                             static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - 1)};
    int16_t keptHelp[8];
    std::memcpy(keptHelp, optPromptMsgs, sizeof keptHelp);
    for (int i = 0; i < 8; ++i) optPromptMsgs[i] = static_cast<int16_t>(MSG_KEY_HELP + i);
    optListEdit(list, rect, fieldHook, keyHook, 0);
    std::memcpy(optPromptMsgs, keptHelp, sizeof keptHelp);
    if (keyCurrent == PK_F10 && built) {
      *proc = built;
      built = nullptr;
      accepted = 1;
    }
  }
  postProcFree(&built);
  optListFree(list, nullptr);
  list = nullptr;
  superRepaint = 1;
  return accepted;
}
