// The parameter fetchers of compiled commands: every command handler of the
// system and the modules reads its parameters through these, at cmdCursor.
// A parameter of the wrong kind never fails a fetch (numbers read as 0, texts as
// empty); the cursor always moves past the whole parameter, whatever was copied.
#include <cstring>

#include "core/bytes.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/langup.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

// Decodes compiled parameters one at a time. A single routine, prmNext, reads a tag byte, moves
// cmdCursor on, leaves the value in shared globals or the caller's buffer and answers the kind
// found; the typed fetchers wrap it and supply the default when the kind is wrong. Handlers must
// fetch in the order the parameters were compiled, and use or copy a value before a later fetch
// overwrites it.
const uint8_t* cmdCursor;
int16_t prmInteger;
double prmNumberValue;
uint16_t prmTextLen;
char prmParamBuf[CMD_PARAM_BUF];
char prmTextBuf[CMD_TEXT_BUF];

static int prmFallbackFileName(const char*, int, const char*, void*) { return 0; }
static void prmFallbackMessage(int n) { langUp.message(n); }
// Until the system-command interpreter installs its own: assign the top cell,
// show a failure's error, pop.
static int prmFallbackAssign(VarRef* ref) {
  int ok = varAssign(ref);
  if (!ok) {
    // The error code has to be read here, while the failed cell is still on top of the stack.
    calcLastError = calcTop->type == CV_ERROR ? calcTop->v.err : int16_t{CE_NOVAR};
    cmdHooks.message(MSG_EVAL_BASE + calcLastError);
  }
  calcPop();
  return ok;
}
static int cmdFallbackModule() { return langUp.activeModule(); }
static uint16_t cmdFallbackMask() { return 0; }
static const char* cmdFallbackAdded(int) { return "?"; }
static int cmdFallbackPaused() { return 0; }

CmdHooks cmdHooks = {cmdFallbackModule, cmdFallbackMask, cmdFallbackAdded, cmdFallbackPaused,
                     prmFallbackMessage, prmFallbackFileName, prmFallbackAssign};

// Holds the same list as the initializer above; a hook added to one belongs in the other.
void cmdHooksReset() {
  cmdHooks = CmdHooks{cmdFallbackModule, cmdFallbackMask, cmdFallbackAdded, cmdFallbackPaused,
                      prmFallbackMessage, prmFallbackFileName, prmFallbackAssign};
}

// Truncates toward zero and keeps the low 16 bits (a NaN or a value beyond
// the 64-bit range reads as 0 rather than being undefined).
static int16_t prmCut16(double x) {
  if (!(x > -9.2e18 && x < 9.2e18)) return 0;
  // For example 70000.9 becomes 70000 and then 4464, 40000 becomes -25536, and -1.5 becomes -1.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(x) & 0xFFFF));
}

static int prmTextResult(const char* text, size_t n, char* buffer, size_t size) {
  // Size 0 means that nothing is copied, so buffer may be null. Otherwise the text is cut to fit:
  // 12 characters into a buffer of 10 leave 9 and the zero, and prmTextLen is 9.
  if (size != 0) {
    if (n >= size) n = size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
  } else if (n > 0xFFFF) {
    n = 0xFFFF;
  }
  prmTextLen = static_cast<uint16_t>(n);
  return PK_TEXT;
}

int prmNext(char* buffer, size_t size, int wantInt) {
  uint8_t tag = *cmdCursor++;
  if (tag == CP_TEXT) {
    const char* text = reinterpret_cast<const char*>(cmdCursor);
    size_t n = std::strlen(text);
    cmdCursor += n + 1;
    return prmTextResult(text, n, buffer, size);
  }
  if (tag == CP_EXPR) {
    uint16_t len = memGetUShort(cmdCursor);
    const uint8_t* code = cmdCursor + 2;
    // The length word counts its own two bytes, so 10 means 8 bytes of code. A damaged length of 0
    // or 1 still moves the cursor past the word.
    cmdCursor += len < 2 ? 2 : len;
    if (len < 3) return PK_NONE;  // no code at all: nothing was pushed
    CalcValue* v = calcEvalCompiled(code, len - 2u);
    if (calcLastError) cmdHooks.message(MSG_EVAL_BASE + calcLastError);
    if (calcIsText(v)) {
      // A text cell's length includes the closing zero: 6 means 5 characters.
      size_t n = v->v.str.len ? v->v.str.len - 1u : 0;
      int kind = prmTextResult(v->v.str.ptr ? v->v.str.ptr : "", n, buffer, size);
      calcPop();
      return kind;
    }
    int kind = PK_NONE;
    if (v->type == CV_NUMBER) {
      if (wantInt)
        prmInteger = prmCut16(v->v.num);
      else
        prmNumberValue = v->v.num;
      kind = PK_NUMBER;
    } else if (v->type == CV_VARREF) {
      // Only the kind is answered; the reference itself stays in calcRefSlot, where prmVarRef
      // picks it up.
      kind = PK_VARREF;
    }
    calcPop();
    return kind;
  }
  if (tag == CP_INT) {
    prmInteger = memGetShort(cmdCursor);
    cmdCursor += 2;
    if (!wantInt) prmNumberValue = prmInteger;
    return PK_NUMBER;
  }
  if (tag == CP_DOUBLE) {
    prmNumberValue = memGetDouble(cmdCursor);
    cmdCursor += 8;
    if (wantInt) prmInteger = prmCut16(prmNumberValue);
    return PK_NUMBER;
  }
  if (tag >= CP_SMALL) {
    // The tag carries the value itself: CP_SMALL + 5 reads as 5, with no bytes following.
    prmInteger = static_cast<int16_t>(tag - CP_SMALL);
    if (!wantInt) prmNumberValue = prmInteger;
    return PK_NUMBER;
  }
  return PK_NONE;
}

char* prmString() {
  // Cleared first because prmNext writes the buffer only for a text.
  prmParamBuf[0] = 0;
  prmTextLen = 0;
  prmNext(prmParamBuf, CMD_PARAM_BUF, 0);
  return prmParamBuf;
}

uint16_t prmInt() {
  // Without this reset a wrong kind would return the number of an earlier fetch.
  if (prmNext(nullptr, 0, 1) != PK_NUMBER) prmInteger = 0;
  return static_cast<uint16_t>(prmInteger);
}

double prmNumber() {
  if (prmNext(nullptr, 0, 0) != PK_NUMBER) prmNumberValue = 0.0;
  return prmNumberValue;
}

char* prmText() {
  prmTextBuf[0] = 0;
  prmTextLen = 0;
  prmNext(prmTextBuf, CMD_TEXT_BUF, 0);
  return prmTextBuf;
}

int prmFileName(const char* extensionRule, void* fileRec) {
  const char* text = prmString();
  return cmdHooks.buildFileName(text, 0, extensionRule, fileRec) ? 1 : 0;
}

int prmVarRef(VarRef* out) {
  if (prmNext(nullptr, 0, 0) == PK_VARREF && calcRefSlot.kind < 10) {
    *out = calcRefSlot;
    return 1;
  }
  cmdHooks.message(MSG_CMD_BADVAR);
  return 0;
}

VarCell* prmVarCell() {
  VarRef ref;
  if (!prmVarRef(&ref)) return nullptr;
  VarCell* cell = static_cast<VarCell*>(varResolve(&ref, 0));
  if (!cell) {
    // Reason 0 gives CE_NOVAR, 2 gives CE_CHARPOS, any other CE_SUBSCRIPT.
    calcLastError = varFailReason == 0 ? CE_NOVAR : varFailReason == 2 ? CE_CHARPOS : CE_SUBSCRIPT;
    cmdHooks.message(MSG_EVAL_BASE + calcLastError);
  }
  return cell;
}

VarCell* prmVarCellNew() {
  VarRef ref;
  if (!prmVarRef(&ref)) return nullptr;
  // The pushed 0 is the value assignTop stores, so the variable's previous value is lost;
  // resolving comes after, once the assignment has succeeded.
  calcPushNumber(0);
  if (!cmdHooks.assignTop(&ref)) return nullptr;
  VarCell* cell = static_cast<VarCell*>(varResolve(&ref, 0));
  if (!cell) {
    calcLastError = varFailReason == 0 ? CE_NOVAR : varFailReason == 2 ? CE_CHARPOS : CE_SUBSCRIPT;
    cmdHooks.message(MSG_EVAL_BASE + calcLastError);
  }
  return cell;
}
