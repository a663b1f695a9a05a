// The procedure trace screen: a framed header with the running procedure's
// state above a list of watched variables (or of the breakpoints), over the
// lower part of the screen. Variables can be watched by name, arrays opened
// element by element, and global scalars given a new value.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/expr/eval.h"
#include "lang/values/number.h"
#include "lang/expr/parse.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfdebug.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/base/box.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"
#include "widgets/editfield.h"

// Lets a stopped procedure be inspected in a loop: trcScreen collects the items, draws the header,
// runs the list prompter and starts again after a change. The prompter calls trcVarKey for its
// keys; that handler does the work, notes the key in trcEndKey and returns 0 to end the list.
// Items are built afresh on each round, so pointers to them do not outlast it. The watch list and
// the text of the last selected line persist between rounds and calls. F6 runs the breakpoint list
// as an inner loop with its own key handler.
PfWatch* pfWatches;

namespace {

enum {
  MSG_ALL_HEADING = 33785,
  MSG_ARRAY = 33786,
  MSG_MAIN = 33816,
  MSG_KIND_NAME = 33884,    // + kind
  MSG_BREAK_TEXT = 33886,
  MSG_NO_STATEMENT = 33888,
  MSG_H_PROC = 33889,
  MSG_H_STATEMENT = 33890,
  MSG_H_ERROR = 33891,
  MSG_H_MODULE_MSG = 33892,
  MSG_H_REASON = 33893,
  MSG_NO_REASON = 33894,
  MSG_VAR_KEYS = 33895,
  MSG_VAR_TITLE = 33896,
  MSG_BREAK_TITLE = 33897,
  MSG_BREAK_KEYS = 33898,
  MSG_WATCH_ASK = 33899,
  MSG_VALUE_ASK = 33900,
  MSG_KIND_ASK = 33901,
  MSG_ERROR_VALUE = 33904,
  MSG_NA_VALUE = 33905,
  MSG_BLANK_VALUE = 33906,
  MSG_SCOPE_MODULE = 33907,
  MSG_SCOPE_LOCAL = 33908,
  MSG_SCOPE_OTHER = 33909,
  MSG_EMPTY_VARS = 33910,
  MSG_EMPTY_BREAKS = 33911,
  MSG_NOT_RUNNING = 33912,
  MSG_VAR_KEYS2 = 34233,
  MSG_ARRAY_KEYS = 34234,
  MSG_NO_VARIABLE = 34802,
  MSG_NESTED = 34957,
  MSG_TOO_MANY_BREAKS = 34953,
  MSG_MIXED = 35009,
  MSG_LOCAL_FIXED = 35140,
  MSG_CANNOT_CHANGE = 35141,
  MSG_OBJECT_I = 34264,
  MSG_OBJECT = 34600,
  MSG_HANDLE11 = 34265,
  MSG_HANDLE12 = 34266,
  TRC_ITEMS = 1000,
  TRC_LINE = 256,
  TRC_ARRAY_LINES = 32767,  // the list prompter counts its entries in 16 bits
  VOICE_TRACE = 31,
  K_F2 = 316, K_F3 = 317, K_F4 = 318, K_F5 = 319, K_F6 = 320, K_F7 = 321, K_F9 = 323, K_F10 = 324,
  K_ENTER = 749, K_ESC = 763,
};

// The order counts: kinds up to ITEM_EMPTY are kept in front of the sorted lines, and kinds from
// ITEM_UNMATCHED on begin with a name that listed can compare.
enum { ITEM_HEADING = 0, ITEM_EMPTY = 1, ITEM_UNMATCHED = 2, ITEM_VARIABLE = 3 };

// The text is an array inside the item, not a pointer, because itemAt finds the item by stepping
// back from the address of its text.
struct TrcItem {
  int32_t kind;
  VarRef ref;
  char text[TRC_LINE];
};

// trcItems keeps the order of adding and is what trcItemsFree releases. trcTexts points into the
// same items and is the array that gets sorted, so after sorting the two no longer match index by
// index.
TrcItem* trcItems[TRC_ITEMS];
char* trcTexts[TRC_ITEMS];
int trcCount;
int trcSpecial;               // leading items kept in place by the sort
char trcRemembered[81];       // the start of the variable item selected last
char trcReasonText[256];
PfBreak trcReason;
int trcHaveReason;
int trcEndKey;                // the key that ended the last list

// The item of a list entry (the entries are the items' own texts, sorted).
TrcItem* itemAt(int i) {
  // Valid for 0 <= i < trcCount; the index is not checked here, so callers pass it through
  // trcSelected or test it themselves.
  return reinterpret_cast<TrcItem*>(trcTexts[i] - offsetof(TrcItem, text));
}

const char* msgText(int n) {
  const char* t = msgGetText(n, nullptr);
  return t ? t : "";
}

// A message text used as a format with one value.
template <class T>
void msgFormat(char* out, size_t size, int n, T value) {
  // The format comes from the message texts, so the compiler cannot check it: the message must
  // hold one conversion that suits T, a text or an int in the calls below.
  char fmt[TRC_LINE];
  std::snprintf(fmt, sizeof fmt, "%s", msgText(n));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(out, size, fmt, value);
#pragma GCC diagnostic pop
}

void decimalG(double x, char* out, size_t size) {
  char num[64];
  mathFormatG(x, num, 15);
  mathLocalDecimal(num);
  std::snprintf(out, size, "%s", num);
}

// A string value quoted within room characters.
void quoted(const char* s, int len, int room, char* out, size_t size) {
  // Quotes take 2 characters and a shortened text 3 more for the dots. With room 12, a text of 10
  // is shown whole, and one of 20 shows 7 characters, again 12 in all.
  if (len + 2 <= room) std::snprintf(out, size, "\"%.*s\"", len, s);
  else std::snprintf(out, size, "\"%.*s\"...", room > 5 ? room - 5 : 0, s);
}

// The value of a cell the way the lists show it.
void cellText(const VarCell* c, int room, char* out, size_t size) {
  switch (c->tag) {
    // The heap length counts the end byte, which is not shown; a length of 0 gives an empty text.
    case VT_HEAPSTR: quoted(c->u.heap, c->len ? c->len - 1 : 0, room, out, size); break;
    case VT_SHORTSTR: quoted(c->u.text, static_cast<int>(strnlen(c->u.text, 6)), room, out, size); break;
    case VT_NA: std::snprintf(out, size, "%s", msgText(MSG_NA_VALUE)); break;
    case VT_ERROR: std::snprintf(out, size, "%s", msgText(MSG_ERROR_VALUE)); break;
    case VT_BLANK: std::snprintf(out, size, "%s", msgText(MSG_BLANK_VALUE)); break;
    case VT_OBJECT: std::snprintf(out, size, "%s", msgText(MSG_OBJECT)); break;
    case VT_HANDLE11: std::snprintf(out, size, "%s", msgText(MSG_HANDLE11)); break;
    case VT_HANDLE12: std::snprintf(out, size, "%s", msgText(MSG_HANDLE12)); break;
    default: decimalG(c->u.num, out, size); break;
  }
}

// Used for the sizes of an array as well as for the subscripts of one element, so s needs as many
// entries as dims says, and at least one.
void dimsText(const uint16_t* s, int dims, char* out, size_t size) {
  if (dims <= 1) std::snprintf(out, size, "[%u]", s[0]);
  else if (dims == 2) std::snprintf(out, size, "[%u,%u]", s[0], s[1]);
  else std::snprintf(out, size, "[%u,%u,%u]", s[0], s[1], s[2]);
}

int isArrayKind(int kind) {
  return kind == VK_LOCALARRAY || kind == VK_MODULEARRAY || kind == VK_GLOBALARRAY;
}

// The descriptor of an array item, or null.
VarArrayDesc* arrayOf(VarRef* ref) {
  if (ref->kind == VK_GLOBALARRAY) {
    VarArrayEntry* e = varFindGlobalArray(ref->name);
    return e ? &e->desc : nullptr;
  }
  return pfLocalArray(ref);
}

// The line of one variable: name, scope and value.
void trcVarLine(VarRef* ref, char* out, size_t size) {
  int scope = ref->kind == VK_LOCAL || ref->kind == VK_LOCALARRAY    ? MSG_SCOPE_LOCAL
              : ref->kind == VK_MODULE || ref->kind == VK_MODULEARRAY ? MSG_SCOPE_MODULE
                                                                      : MSG_SCOPE_OTHER;
  int nameLen = static_cast<int>(std::strlen(ref->name));
  // Keeps the line within its 255 characters: a name of up to 15 is padded to 15, then come a
  // blank, 10 for the scope and another blank, which leaves 243 - 15 = 228 for the value.
  int room = 243 - (nameLen > 15 ? nameLen : 15);
  char value[TRC_LINE * 2];
  value[0] = 0;
  if (isArrayKind(ref->kind)) {
    char dims[48] = "";
    if (VarArrayDesc* d = arrayOf(ref)) dimsText(d->size, d->dims, dims, sizeof dims);
    std::snprintf(value, sizeof value, "%s%s", msgText(MSG_ARRAY), dims);
  } else {
    // The value replaces the top cell: a cell of its own is pushed for it.
    calcPushNumber(0);
    // If the variable cannot be pushed the value stays empty. The pop below runs in either case,
    // since the cell pushed above is there regardless.
    CalcValue* v = varPush(ref) ? calcTop : nullptr;
    if (v && calcIsText(v)) {
      quoted(v->v.str.ptr, v->v.str.len ? v->v.str.len - 1 : 0, room, value, sizeof value);
    } else if (v) {
      int msg = 0;
      switch (v->type) {
        case CV_NUMBER: decimalG(v->v.num, value, sizeof value); break;
        case CV_NA: msg = MSG_NA_VALUE; break;
        case CV_ERROR: msg = MSG_ERROR_VALUE; break;
        case CV_BLANK: msg = MSG_BLANK_VALUE; break;
        case CV_OBJECT: msg = MSG_OBJECT; break;
        default: msg = v->type == 11 ? MSG_HANDLE11 : MSG_HANDLE12; break;
      }
      if (msg) std::snprintf(value, sizeof value, "%s", msgText(msg));
    }
    calcPop();
  }
  // The name stands first and is followed by a blank. listed and trcRemoveWatch read it back from
  // the line and depend on this.
  std::snprintf(out, size, "%-15s %-10.10s %.*s", ref->name, msgText(scope), room, value);
}

int addItem(int kind, const VarRef* ref, const char* text) {
  // Returns 0 when the table is full or memory is short, and the scans take that as the sign to
  // stop.
  if (trcCount >= TRC_ITEMS) return 0;
  TrcItem* it = static_cast<TrcItem*>(memAllocZero(sizeof(TrcItem)));
  if (!it) return 0;
  it->kind = kind;
  if (ref) it->ref = *ref;
  std::snprintf(it->text, sizeof it->text, "%s", text);
  trcItems[trcCount] = it;
  trcTexts[trcCount] = it->text;
  ++trcCount;
  return 1;
}

// An item already begins with the name followed by a blank.
int listed(const char* name) {
  // The character after the match must be a blank or the end, so "AB" is not taken as listed
  // because of a line for "ABC". The comparison minds upper and lower case.
  size_t n = std::strlen(name);
  for (int i = 0; i < trcCount; ++i)
    if (itemAt(i)->kind >= ITEM_UNMATCHED && std::strncmp(trcTexts[i], name, n) == 0 &&
        (trcTexts[i][n] == ' ' || trcTexts[i][n] == 0))
      return 1;
  return 0;
}

int addVar(VarRef* ref) {
  // A name already shown counts as added. As scanAll goes from local to module to global, the
  // innermost variable of a name is the one listed.
  if (listed(ref->name)) return 1;
  char line[TRC_LINE];
  trcVarLine(ref, line, sizeof line);
  return addItem(ITEM_VARIABLE, ref, line);
}

// Adds the variables of one stored names part that match want (null: all);
// the number found.
int scanNames(const char* names, int size, int count, int kind, const char* want) {
  int found = 0;
  if (!names) return 0;
  int at = 0;
  for (int i = 0; i < count && at < size; ++i) {
    // A name is stored as a length byte and its characters: 3 A B C 1 X holds ABC as number 1 and
    // X as number 2. A length that runs past the stored size ends the scan.
    int n = static_cast<uint8_t>(names[at]);
    if (at + 1 + n > size) break;
    VarRef ref{};
    ref.kind = static_cast<uint16_t>(kind);
    ref.index = static_cast<uint16_t>(i + 1);
    std::snprintf(ref.name, sizeof ref.name, "%.*s", n < VAR_NAME_MAX ? n : VAR_NAME_MAX, names + at + 1);
    // The step to the next name comes before the filter, and the index counts names that do not
    // match too, since it is the variable's number in its table.
    at += 1 + n;
    if (want && strCompareNoCase(ref.name, want) != 0) continue;
    ++found;
    if (!addVar(&ref)) return found;
  }
  return found;
}

// Every visible variable matching want (null: all); the number found.
int scanAll(const char* want) {
  // The count includes matches that were already listed, so a result of 0 means that no variable
  // of this name exists in any scope. trcCollectVars uses this to mark a watch as unmatched.
  int found = 0;
  if (ProcEntry* e = pfRun.proc) {
    found += scanNames(e->scalarNames, e->scalarNamesSize, e->scalars, VK_LOCAL, want);
    found += scanNames(e->arrayNames, e->arrayNamesSize, e->arrays, VK_LOCALARRAY, want);
  }
  if (ProcModule* m = pfCurModule) {
    found += scanNames(m->modScalarNames, m->modScalarNamesSize, m->counts[PFC_MOD_SCALARS], VK_MODULE, want);
    found += scanNames(m->modArrayNames, m->modArrayNamesSize, m->counts[PFC_MOD_ARRAYS], VK_MODULEARRAY, want);
  }
  for (VarGlobalEntry* head : varGlobals)
    for (VarGlobalEntry* g = head; g; g = g->next) {
      if (want && strCompareNoCase(g->name, want) != 0) continue;
      VarRef ref{};
      ref.kind = VK_GLOBAL;
      std::snprintf(ref.name, sizeof ref.name, "%s", g->name);
      ++found;
      if (!addVar(&ref)) return found;
    }
  for (VarArrayEntry* head : varGlobalArrays)
    for (VarArrayEntry* a = head; a; a = a->next) {
      if (want && strCompareNoCase(a->name, want) != 0) continue;
      VarRef ref{};
      ref.kind = VK_GLOBALARRAY;
      std::snprintf(ref.name, sizeof ref.name, "%s", a->name);
      ++found;
      if (!addVar(&ref)) return found;
    }
  return found;
}

int watchAll() {
  // A watch named "*" asks for all variables.
  for (PfWatch* w = pfWatches; w; w = w->next)
    if (std::strcmp(w->name, "*") == 0) return 1;
  return 0;
}

// ---- The header -------------------------------------------------------------------

void trcHeader(int top, int bottom, const PfBreak* reason) {
  int cols = scrScreenCols;
  int attr = uiColour(ROLE_STANDARD);
  boxDraw(top, 1, bottom, cols, attr, 0, 1);
  char line[TRC_LINE * 2], part[TRC_LINE];
  if (pfRun.proc) {
    // An empty procedure name is shown with the text of MSG_MAIN.
    const char* name = pfRun.proc->name[0] ? pfRun.proc->name : msgText(MSG_MAIN);
    std::snprintf(line, sizeof line, "%.200s%.40s <%.200s>", msgText(MSG_H_PROC), name, pfRun.proc->module->name);
  } else {
    std::snprintf(line, sizeof line, "%s", msgText(MSG_NOT_RUNNING));
  }
  const char* rows[5];
  char l2[TRC_LINE * 2], l3[TRC_LINE], l4[TRC_LINE], l5[TRC_LINE * 2];
  msgFormat(l2, sizeof l2, MSG_H_STATEMENT, pfStmtText[0] ? pfStmtText : msgText(MSG_NO_STATEMENT));
  msgFormat(l3, sizeof l3, MSG_H_ERROR, static_cast<int>(pfLastError));
  msgFormat(l4, sizeof l4, MSG_H_MODULE_MSG, static_cast<int>(pfModuleMsg));
  if (!reason) {
    std::snprintf(part, sizeof part, "%s", msgText(MSG_NO_REASON));
  } else if (reason->kind == BRK_CONDITION) {
    std::snprintf(part, sizeof part, "%s", reason->text ? reason->text : "");
  } else if (reason->kind == BRK_ERROR) {
    // An error stop also shows the text for pfLastError; a condition stop, handled above, shows
    // the condition itself.
    char err[TRC_LINE];
    const char* t = usrErrText(pfLastError, err, sizeof err);
    std::snprintf(part, sizeof part, "%s (%s)", msgText(MSG_KIND_NAME + reason->kind), t ? t : "");
  } else {
    std::snprintf(part, sizeof part, "%s", msgText(MSG_KIND_NAME + reason->kind));
  }
  msgFormat(l5, sizeof l5, MSG_H_REASON, part);
  rows[0] = line, rows[1] = l2, rows[2] = l3, rows[3] = l4, rows[4] = l5;
  for (int i = 0; i < 5 && top + 1 + i < bottom; ++i) {
    char cut[TRC_LINE];
    // Text starts at column 3 and is cut to the width less 4: 80 columns leave 76 characters, up
    // to column 78, so the frame is not overwritten.
    std::snprintf(cut, sizeof cut, "%.*s", cols > 4 ? cols - 4 : 0, rows[i]);
    scrPutString(cut, attr, top + 1 + i, 3);
  }
}

// ---- The variable list --------------------------------------------------------------

int trcSelected() {
  // The prompter's current entry may lie outside the items; -1 then stands for no selection.
  int i = promptListCurrent;
  return i >= 0 && i < trcCount ? i : -1;
}

// Text typed on the message row after a message: 1 with it in edSharedText.
int askText(int msg, const char* start, int maxlen) {
  return edLineAsk(msg, start ? start : "", maxlen);
}

// Takes a new value for a global scalar and turns away the other kinds with a message. The typed
// text is compiled and evaluated as an expression, so "2+3" stores 5.
void trcChangeValue(int sel) {
  if (sel < 0 || itemAt(sel)->kind != ITEM_VARIABLE) {
    pfUp.message(MSG_NO_VARIABLE, nullptr);
    return;
  }
  VarRef* ref = &itemAt(sel)->ref;
  if (ref->kind == VK_LOCAL || ref->kind == VK_MODULE) {
    pfUp.message(MSG_LOCAL_FIXED, nullptr);
    return;
  }
  if (isArrayKind(ref->kind)) {
    pfUp.message(MSG_MIXED, nullptr);
    return;
  }
  if (ref->kind != VK_GLOBAL) {
    pfUp.message(MSG_CANNOT_CHANGE, "kp/trace:keyfct1:F2");
    return;
  }
  if (!askText(MSG_VALUE_ASK, "", 255)) return;
  char text[ED_SHARED_SIZE];
  std::snprintf(text, sizeof text, "%s", edSharedText);
  // The error code is put back at the end, so that a mistake typed here does not change the error
  // state of the procedure being traced.
  int16_t lastError = calcLastError;
  int len = parseExprCompile(text);
  if (len > 0 && parseResult == 1) {
    CalcValue* v = calcEvalCompiled(calcCodeBuf, static_cast<size_t>(len));
    // An expression that evaluates to an error leaves the variable unchanged.
    if (v->type != CV_ERROR) {
      calcRefSlot = VarRef{};
      // The target is rebuilt from the name alone and classified afresh, and it is assigned only
      // if one of the two classify calls succeeds.
      std::snprintf(calcRefSlot.name, sizeof calcRefSlot.name, "%s", ref->name);
      if (varClassifyName(1) || varClassifyName(0)) varAssign(&calcRefSlot);
    }
    // Takes the evaluated result off the stack, whether or not it was assigned.
    calcPop();
  }
  calcLastError = lastError;
}

void trcAddWatch() {
  for (;;) {
    if (!askText(MSG_WATCH_ASK, "", TRC_WATCH_NAME)) return;
    const char* name = edSharedText;
    if (!name[0]) return;
    // A name with a blank is asked for again, because the first blank in a list line marks the end
    // of the name. An empty entry gives up.
    if (std::strchr(name, ' ')) continue;
    PfWatch* w = static_cast<PfWatch*>(memAllocZero(sizeof(PfWatch)));
    if (!w) return;
    std::snprintf(w->name, sizeof w->name, "%.*s", int{TRC_WATCH_NAME}, name);
    // New watches go to the front of the list, and a name that is already watched is not refused.
    w->next = pfWatches;
    pfWatches = w;
    return;
  }
}

void trcRemoveWatch(int sel) {
  if (sel < 0) return;
  const char* text = trcTexts[sel];
  // The name is the part of the line before the first blank. A variable listed because of "*" has
  // no watch of its own name, so removing it finds nothing and changes nothing.
  size_t n = std::strcspn(text, " ");
  for (PfWatch** pp = &pfWatches; *pp; pp = &(*pp)->next) {
    PfWatch* w = *pp;
    // Equal lengths are needed as well, or the watch "AB" would match the line of "ABC". Case is
    // ignored, as it is when watches are matched to variables.
    if (std::strlen(w->name) == n && strCompareNoCaseN(w->name, text, static_cast<int>(n)) == 0) {
      *pp = w->next;
      memFree(&w);
      return;
    }
  }
}

void trcShowArray(int sel);

int trcVarKey() {
  int k = keyGet();
  int sel = trcSelected();
  // The line is noted before the key is acted on, so that the rebuilt list can open near the same
  // place.
  if (sel >= 0) std::snprintf(trcRemembered, sizeof trcRemembered, "%s", trcTexts[sel]);
  // Keys below F2 and F7 to F9 are handed back with 1, which leaves them to the prompter and
  // trcEndKey as it was.
  if (k < K_F2 || (k >= K_F7 && k <= K_F9)) return 1;
  trcEndKey = k;
  switch (k) {
    case K_F2: trcChangeValue(sel); return 0;
    case K_F3: trcAddWatch(); return 0;
    case K_F4: trcRemoveWatch(sel); return 0;
    case K_F5:
      while (pfWatches) {
        PfWatch* w = pfWatches;
        // The head moves on before its old entry is freed, so pfWatches does not point at released
        // memory.
        pfWatches = w->next;
        memFree(&w);
      }
      return 0;
    case K_F6:
    case K_F10:
    case K_ESC: return 0;
    case K_ENTER:
      // The array list runs inside this handler. Returning 0 afterwards ends the variable list,
      // and trcScreen draws everything anew.
      if (sel >= 0 && itemAt(sel)->kind == ITEM_VARIABLE && isArrayKind(itemAt(sel)->ref.kind)) trcShowArray(sel);
      return 0;
    // Clearing trcEndKey makes trcScreen go round again, not close, if the prompter ends the list
    // on such a key.
    default: trcEndKey = 0; return 1;
  }
}

int cmpText(const void* a, const void* b) {
  return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

// ---- Arrays ------------------------------------------------------------------------

int trcArrayKey() {
  int k = keyGet();
  // F10 and Escape are turned into Enter, so leaving the array returns to the variable list.
  if (k == K_F10 || k == K_ESC) keyCurrent = K_ENTER;
  return 1;
}

void trcShowArray(int sel) {
  VarRef ref = itemAt(sel)->ref;
  VarArrayDesc* d = arrayOf(&ref);
  if (!d) return;
  int dims = d->dims < 1 ? 1 : d->dims > 3 ? 3 : d->dims;
  // Dimensions that the array does not have count as size 1, so the three nested loops serve
  // arrays of one, two or three dimensions.
  uint16_t size[3] = {d->size[0], dims > 1 ? d->size[1] : uint16_t{1}, dims > 2 ? d->size[2] : uint16_t{1}};
  char title[TRC_LINE], dimText[48];
  dimsText(d->size, dims, dimText, sizeof dimText);
  std::snprintf(title, sizeof title, "%s%s", ref.name, dimText);
  long total = static_cast<long>(size[0]) * size[1] * size[2];
  // Elements beyond the 32767th are not listed.
  if (total > TRC_ARRAY_LINES) total = TRC_ARRAY_LINES;
  if (total <= 0) return;
  char** lines = static_cast<char**>(memAllocZero(sizeof(char*) * static_cast<size_t>(total)));
  if (!lines) return;
  int cols = scrScreenCols;
  int n = 0;
  for (unsigned s3 = 1; s3 <= size[2] && n < total; ++s3)
    for (unsigned s2 = 1; s2 <= size[1] && n < total; ++s2)
      for (unsigned s1 = 1; s1 <= size[0] && n < total; ++s1) {
        // The first subscript runs fastest: sizes 2 and 3 give [1,1], [2,1], [1,2], [2,2], [1,3],
        // [2,3].
        uint16_t subs[3] = {static_cast<uint16_t>(s1), static_cast<uint16_t>(s2), static_cast<uint16_t>(s3)};
        char at[48], value[TRC_LINE * 2], line[TRC_LINE * 2];
        dimsText(subs, dims, at, sizeof at);
        VarRef e = ref;
        e.sub1 = subs[0], e.sub2 = subs[1], e.sub3 = subs[2];
        VarCell* cell = static_cast<VarCell*>(varResolve(&e, 0));
        // On 80 columns the label "[1,1]" leaves 80 - 10 - 5 = 65 characters for the value; on a
        // narrow screen at least 8 are granted.
        int room = cols - 10 - static_cast<int>(std::strlen(at));
        if (cell) cellText(cell, room > 8 ? room : 8, value, sizeof value);
        else std::snprintf(value, sizeof value, "*");
        std::snprintf(line, sizeof line, "%.40s=%.400s", at, value);
        lines[n] = memStrDup(line);
        if (!lines[n]) break;
        ++n;
      }
  int msgRow = uiMessageRow();
  // At most 5 elements show at once. With the message row at 24 the box runs from row 17 to 23,
  // which is 5 lines and 2 for the frame.
  int rows = n < 5 ? n : 5;
  BtnRow* keys = mbtnBarNewMsg(MSG_ARRAY_KEYS, 0, msgRow + 1, uiColour(ROLE_INV_STANDARD), nullptr);
  if (keys) mbtnBarPush(keys);
  if (n > 0)
    promptListEx(lines, 0, uiColour(ROLE_STANDARD), msgRow - rows - 2, 1, msgRow - 1, cols, trcArrayKey, n, title, 0,
                 0, nullptr, 0);
  if (keys) mbtnBarFree(mbtnBarPop());
  // Only the n lines really made are freed, as n may stay below total when memory runs out.
  for (int i = 0; i < n; ++i) memFree(&lines[i]);
  memFree(&lines);
}

// ---- The breakpoint list -------------------------------------------------------------

int trcBreakKey() {
  for (;;) {
    int k = keyGet();
    if (k >= 0xF000 && k <= 0xF2FF) continue;  // no mouse events here
    switch (k) {
      case K_F2: case K_F3: case K_F4: case K_F5: case K_F10: case K_ESC:
        trcEndKey = k;
        return 0;
      case 327: case 328: case 329: case 335: case 336: case 337: case 373: case 375:
        return 1;
      default: noiseBeep(1); break;
    }
  }
}

// Counts along the list in the order in which trcBreakList makes its lines, so a line number finds
// its breakpoint. Returns null past the end.
PfBreak* breakAt(int i) {
  PfBreak* b = pfBreaks;
  for (; b && i > 0; --i) b = b->next;
  return b;
}

void trcBreakEdit(int sel) {
  PfBreak* b = sel >= 0 ? breakAt(sel) : nullptr;
  // These two kinds have no text to edit, nor does a missing entry.
  if (!b || b->kind == BRK_EVERY || b->kind == BRK_ERROR) {
    noiseBeep(1);
    return;
  }
  if (!askText(MSG_BREAK_TEXT, b->text, 255)) return;
  // The new text is copied before the old one is freed, so the breakpoint keeps its text if memory
  // runs out.
  char* text = memStrDup(edSharedText);
  if (!text) return;
  memFree(&b->text);
  b->text = text;
}

void trcBreakAdd() {
  int answer = askReply(msgText(MSG_KIND_ASK), "0123");
  if (answer < 1 || answer > 4) return;
  // The reply counts from 1 and the kinds from 0, so a reply of 3 means kind 2.
  int kind = answer - 1;
  char text[ED_SHARED_SIZE] = "";
  if (kind == BRK_CONDITION || kind == BRK_PROCEDURE) {
    // The question is the name message of the chosen kind. Trailing blanks are cut from the reply,
    // and a reply of blanks alone adds nothing.
    if (!askText(MSG_KIND_NAME + kind, "", 255)) return;
    std::snprintf(text, sizeof text, "%s", edSharedText);
    size_t n = std::strlen(text);
    while (n && text[n - 1] == ' ') text[--n] = 0;
    if (!n) return;
  }
  brkAdd(kind, text);
}

void trcBreakRemove(int sel) {
  PfBreak** pp = &pfBreaks;
  // pp points at the link that leads to the entry, so the first breakpoint is unhooked in the same
  // way as a later one.
  for (int i = 0; *pp && i < sel; ++i) pp = &(*pp)->next;
  if (sel < 0 || !*pp) return;
  PfBreak* b = *pp;
  *pp = b->next;
  memFree(&b->text);
  memFree(&b);
}

// The breakpoint list until F10 or Escape.
void trcBreakList(int top, int cols, const PfBreak* reason) {
  int msgRow = uiMessageRow();
  int sel = 0;
  for (;;) {
    // The message row still shows what the last change typed there (the
    // variable list restores its rows; this list is drawn over them).
    scrClearRow(msgRow);
    char* lines[BRK_MAX];
    int n = 0;
    for (PfBreak* b = pfBreaks; b; b = b->next) {
      if (n == BRK_MAX) {
        pfUp.message(MSG_TOO_MANY_BREAKS, nullptr);
        break;
      }
      char line[80];
      std::snprintf(line, sizeof line, "%-12.12s %-50.50s", msgText(MSG_KIND_NAME + b->kind), b->text ? b->text : "");
      lines[n] = memStrDup(line);
      if (!lines[n]) break;
      ++n;
    }
    int empty = n == 0;
    // The prompter needs a line even when there are no breakpoints. The selection then goes to the
    // actions as -1, so that this line is not taken for an entry.
    if (empty) lines[n++] = memStrDup(msgText(MSG_EMPTY_BREAKS));
    if (!lines[0]) return;
    // After the last line was removed the selection moves up: with 3 lines left, 3 becomes 2.
    if (sel >= n) sel = n - 1;
    trcHeader(top, top + 6, reason);
    boxDraw(top + 7, 1, msgRow - 1, cols, uiColour(ROLE_STANDARD), BOX_NO_FRAME, 1);
    scrClearRow(msgRow + 1);
    BtnRow* keys = mbtnBarNewMsg(MSG_BREAK_KEYS, 0, msgRow + 1, uiColour(ROLE_INV_STANDARD), nullptr);
    if (keys) mbtnBarPush(keys);
    // Stands in case the list ends without a key reaching trcBreakKey, which then counts as
    // Escape.
    trcEndKey = K_ESC;
    promptListEx(lines, sel, uiColour(ROLE_STANDARD), top + 7, 1, msgRow - 1, cols, trcBreakKey, n,
                 msgText(MSG_BREAK_TITLE), 0, 0, nullptr, 0);
    int cur = promptListCurrent >= 0 ? promptListCurrent : sel;
    if (keys) mbtnBarFree(mbtnBarPop());
    for (int i = 0; i < n; ++i) memFree(&lines[i]);
    int real = empty ? -1 : cur;
    switch (trcEndKey) {
      case K_F2: trcBreakEdit(real); break;
      case K_F3: trcBreakAdd(); break;
      case K_F4: trcBreakRemove(real); break;
      case K_F5:
        brkClearAll();
        cur = 0;
        break;
      default: return;
    }
    sel = cur;
  }
}

}  // namespace

// ---- The items ------------------------------------------------------------------------

void trcItemsFree() {
  for (int i = 0; i < trcCount; ++i) {
    memFree(&trcItems[i]);
    trcTexts[i] = nullptr;
  }
  trcCount = 0;
  trcSpecial = 0;
}

// Returns null outside the list. The text belongs to its item and is gone after the next
// trcItemsFree.
const char* trcItemText(int i) { return i >= 0 && i < trcCount ? trcTexts[i] : nullptr; }

// Rebuilds the items from the watches. With "*" watched, a heading comes first, then the
// variables, then the watched names not among them; otherwise each watch adds its matches, or its
// bare name when there are none.
int trcCollectVars() {
  trcItemsFree();
  int all = watchAll();
  if (all) {
    addItem(ITEM_HEADING, nullptr, msgText(MSG_ALL_HEADING));
    scanAll(nullptr);
    for (PfWatch* w = pfWatches; w; w = w->next)
      if (std::strcmp(w->name, "*") != 0 && !listed(w->name)) addItem(ITEM_UNMATCHED, nullptr, w->name);
  } else {
    for (PfWatch* w = pfWatches; w; w = w->next)
      if (!scanAll(w->name) && !listed(w->name)) addItem(ITEM_UNMATCHED, nullptr, w->name);
  }
  if (trcCount == 0) addItem(ITEM_EMPTY, nullptr, msgText(MSG_EMPTY_VARS));
  // A heading or placeholder can stand only at index 0, so the number of lines kept out of the
  // sort is 0 or 1.
  trcSpecial = trcCount > 0 && itemAt(0)->kind <= ITEM_EMPTY ? 1 : 0;
  return trcCount;
}

void trcScreen(const PfBreak* reason) {
  // Refused before the output switch is touched, so there is nothing to put back on this way out.
  if (pfRunFlags & PF_RUN_NESTED) {
    pfUp.message(MSG_NESTED, nullptr);
    return;
  }
  int16_t outputOff = scrOutputOff;
  scrOutputOff = 0;
  trcHaveReason = reason != nullptr;
  if (reason) {
    // The reason is copied along with its text, because the breakpoint it came from can be edited
    // or removed while the screen is open.
    trcReason = *reason;
    std::snprintf(trcReasonText, sizeof trcReasonText, "%s", reason->text ? reason->text : "");
    trcReason.text = trcReasonText;
    trcReason.next = nullptr;
  }
  const PfBreak* why = trcHaveReason ? &trcReason : nullptr;
  int msgRow = uiMessageRow();
  int cols = scrScreenCols;
  for (;;) {
    int n = trcCollectVars();
    int rows = n < 5 ? n : 5;
    // With the message row at 24 and 3 items the top is row 12: the header takes 12 to 18, and the
    // list 19 to 23, which is 3 lines and 2 for the frame.
    int top = msgRow - (rows + 9);
    if (top < 1) top = 1;
    // The area reaches one row below the message row because the key bar is drawn there.
    CellRect area{static_cast<int16_t>(top), 1, static_cast<int16_t>(msgRow + 1), static_cast<int16_t>(cols)};
    int size = scrSaveSize(&area);
    void* saved = size > 0 ? memAlloc(static_cast<size_t>(size)) : nullptr;
    if (saved) scrSave(saved, &area);
    trcHeader(top, top + 6, why);
    BtnRow* keys = mbtnBarNewMsg(MSG_VAR_KEYS, MSG_VAR_KEYS2, msgRow + 1, uiColour(ROLE_INV_STANDARD), nullptr);
    if (keys) mbtnBarPush(keys);
    voiceStateCall(VOICE_TRACE, 0, 0);
    if (n - trcSpecial > 1) std::qsort(trcTexts + trcSpecial, static_cast<size_t>(n - trcSpecial), sizeof(char*), cmpText);
    int initial = 0;
    if (trcRemembered[0] && trcRemembered[0] != '*')
      for (int i = trcSpecial; i < n; ++i)
        if (std::strcmp(trcTexts[i], trcRemembered) >= 0) {
          initial = i;
          break;
        }
    trcEndKey = K_ESC;
    promptListEx(trcTexts, initial, uiColour(ROLE_STANDARD), top + 7, 1, msgRow - 1, cols, trcVarKey, n,
                 msgText(MSG_VAR_TITLE), 0, 0, nullptr, 0);
    // The key is copied because trcBreakList uses trcEndKey too. F10 there thus leads back to the
    // variables and does not close the trace.
    int key = trcEndKey;
    if (key == K_F6) trcBreakList(top, cols, why);
    voiceStateReturn();
    if (keys) mbtnBarFree(mbtnBarPop());
    if (saved) {
      scrRestore(saved, &area);
      memFree(&saved);
    } else {
      // Without a saved copy the rows cannot be put back, so a repaint is requested.
      superRepaint = 1;
    }
    trcItemsFree();
    if (key == K_F10 || key == K_ESC) break;
  }
  // Bit 0 of pfAfterFlags follows whether any breakpoints exist, as they may have been added or
  // removed here. The other bits are kept.
  if (pfBreaks) pfAfterFlags |= 1;
  else pfAfterFlags &= static_cast<uint16_t>(~1u);
  scrOutputOff = outputOff;
}
