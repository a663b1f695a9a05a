// The statement executor: runs one procedure of a loaded module on the value
// stack, fetching its statement records from memory or through the shared
// statement buffer from the compiled file. Every record is decoded inside the
// procedure's code and every jump must land inside it: a record that cannot be
// decoded, or a jump outside, ends the run with error 56, never a read
// outside the code or the file. A nested run saves its caller's frame and
// by-reference table and puts them back, so a caller's by-reference parameter
// still reaches its variable after any call.
#include <cstddef>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "lang/expr/eval.h"
#include "lang/values/number.h"
#include "lang/proc/pf.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "platform/scr.h"
#include "supervisor/fti.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "widgets/syspref.h"

namespace {

enum : int16_t {
  PE_ARGS = 27,      // wrong argument count
  PE_STACK = 43,
  PE_BAD = 56,       // a record that cannot be decoded, or a jump outside the code
  PE_LOOP = 57,      // invalid loop variable or loop values
  PE_MEMORY = 58,
  PE_NO_RETURN = 59, // the code ended without a return
  PE_NESTED = 68,    // a module command while one may not start
  PE_STOPPED = -1,   // the stop flag ended the run: the result is 0
};
enum {
  MSG_MAIN_NAME = 33816,   // the main procedure's name in trace lines
  PF_PREF_STEP = 0,        // sysPrefProcSwitch: single step
  PF_PREF_QUIET = 1,       // statement display off
  // Zero bytes behind a kept command: a parameter fetcher that runs off a
  // damaged command's end (a text without its end, an expression length of up
  // to 65535) still reads inside the block.
  PF_PAD = 65536 + 4096,
};

int pfDamaged;  // the last fetch met a record it could not decode

// The copied-payload block of the running level.
struct PfKept {
  uint8_t* block;
  size_t cap;
  size_t dirty;  // bytes from the start that may be other than 0
};
PfKept pfKept;
// A block a finished level gave back, kept for the next level that needs one:
// procedures called in a loop then do not allocate a block each time.
PfKept pfKeptSpare;

void pfKeptRelease(PfKept* k) {
  if (!k->block) return;
  if (!pfKeptSpare.block) pfKeptSpare = *k;
  else memFree(&k->block);
  *k = PfKept{};
}

long pfPosition() { return pfRun.filePos + (pfRun.cur - pfRun.start); }

// Reads the buffer full from the file at the next record. 0 when nothing is
// left of the code or the file cannot be read.
int pfRefill() {
  if (pfRun.inMemory) return 0;
  FileRec* f = pfRun.proc ? pfRun.proc->module->file : nullptr;
  pfRun.filePos = pfPosition();
  pfRun.start = pfRun.cur = pfRun.buf;
  pfRun.left = 0;
  long want = pfRun.codeEnd - pfRun.filePos;
  if (want > static_cast<long>(pfRun.content)) want = pfRun.content;
  if (!f || !pfRun.buf || want <= 0 || !fileSeek(pfRun.filePos, f)) return 0;
  fileRead(want, pfRun.buf, f);
  if (fileCount <= 0) return 0;
  pfRun.left = static_cast<uint32_t>(fileCount);
  return 1;
}

// n bytes at the next record in the buffer, refilling at most once per fetch.
int pfNeed(uint32_t n, int* refilled) {
  if (pfRun.left >= n) return 1;
  if (*refilled) return 0;
  *refilled = 1;
  return pfRefill() && pfRun.left >= n;
}

// The fetch found no whole record: the end of the code, or a damaged one.
int pfFetchEnd() {
  pfDamaged = pfPosition() < pfRun.codeEnd;
  pfRun.left = 0;
  return 0;
}

int pfIsCommand(int type) { return type <= ST_KEYS; }

// Shows the statement's text on the menu row, as the command line shows it.
void pfShowText(const char* text, int len) {
  int n = len < SUPER_LINE - 1 ? len : SUPER_LINE - 1;
  std::memcpy(cmdLineBuffer, text, static_cast<size_t>(n));
  cmdLineBuffer[n] = 0;
  int16_t off = scrOutputOff;
  scrOutputOff = 0;
  scrPutStringEol(cmdLineBuffer, scrColorRoles[ROLE_STANDARD], ScreenLayout[LAY_MENU_ROW], 1);
  scrOutputOff = off;
}

// One trace line: file, line number, procedure, statement.
void pfTraceLine(const char* text, int len) {
  long line = 0;
  int i = 0;
  while (i < len && text[i] >= '0' && text[i] <= '9' && line < 1000000) line = line * 10 + (text[i++] - '0');
  const char* body = text;
  int bodyLen = len;
  for (int k = 0; k + 1 < len; ++k)
    if (text[k] == ':' && text[k + 1] == ' ') {
      body = text + k + 2;
      bodyLen = len - k - 2;
      break;
    }
  ProcEntry* e = pfRun.proc;
  const char* proc = e && e->name[0] ? e->name : msgGetText(MSG_MAIN_NAME, nullptr);
  std::fprintf(pfTraceStream, "%s:%06ld:%s:%.*s\n", e ? e->module->name : "", line, proc ? proc : "", bodyLen, body);
  std::fflush(pfTraceStream);
}

}  // namespace

// ---- Fetching records ------------------------------------------------------------

// The common record: a one-byte length, no text, wholly in the buffer. 1 when
// it was taken, 0 when pfNextStatement must look.
static inline int pfFetchPlain(int* got) {
  if (pfStopFlag || pfRun.left < 2) return 0;
  const uint8_t* r = pfRun.cur;
  uint32_t len = r[1];
  if ((r[0] & (PFR_TEXT | PFR_LONG)) || len + 2 > pfRun.left || !pfRun.proc) return 0;
  pfStmtType = r[0];
  pfPayload = r + 2;
  pfPayloadLen = len;
  pfRun.cur = r + 2 + len;
  pfRun.left -= 2 + len;
  pfStmtText[0] = 0;
  *got = 1;
  if (pfUp.pause(0)) {
    pfRun.left = 0;
    pfDamaged = 0;
    *got = 0;
  }
  return 1;
}

int pfNextStatement(int want) {
  int got;
  if (!want && pfFetchPlain(&got)) return got;
  for (;;) {
    pfDamaged = 0;
    if (pfStopFlag || !pfRun.proc) {
      pfRun.left = 0;
      return 0;
    }
    int refilled = 0;
    if (!pfNeed(2, &refilled)) return pfFetchEnd();
    const uint8_t* r = pfRun.cur;
    int type = r[0] & PFR_TYPE;
    if (want && type != want) return 0;
    uint32_t head = (r[0] & PFR_LONG) ? 3 : 2;
    if (!pfNeed(head, &refilled)) return pfFetchEnd();
    r = pfRun.cur;
    uint32_t len = head == 3 ? memGetUShort(r + 1) : r[1];
    if (!pfNeed(head + len, &refilled)) return pfFetchEnd();
    r = pfRun.cur;
    const uint8_t* body = r + head;
    pfRun.cur = body + len;
    pfRun.left -= head + len;
    const char* text = nullptr;
    int textLen = 0;
    pfPayload = body;
    pfPayloadLen = len;
    if (r[0] & PFR_TEXT) {
      if (len < 1 || body[0] > len - 1) {
        pfDamaged = 1;
        pfRun.left = 0;
        return 0;
      }
      text = reinterpret_cast<const char*>(body + 1);
      textLen = body[0];
      pfPayload = body + 1 + textLen;
      pfPayloadLen = len - 1 - textLen;
    }
    pfStmtType = static_cast<uint16_t>(type);
    if (want) return 1;
    if (text) {
      int step = sysPrefProcSwitch[PF_PREF_STEP];
      int skip = 0;
      for (;;) {
        if (!sysPrefProcSwitch[PF_PREF_QUIET] || step) pfShowText(text, textLen);
        if (pfTraceStream) pfTraceLine(text, textLen);
        if (!step) break;
        int answer = pfUp.stepAsk(pfIsCommand(type));
        if (answer == 1 || answer == -1) break;
        if (answer == 2) {
          skip = 1;
          break;
        }
        if (pfUp.pause(0)) {
          pfRun.left = 0;
          return 0;
        }
      }
      if (skip) continue;
    }
    if (pfUp.pause(0)) {
      pfRun.left = 0;
      return 0;
    }
    int n = text ? (textLen < 255 ? textLen : 255) : 0;
    if (n) std::memcpy(pfStmtText, text, static_cast<size_t>(n));
    pfStmtText[n] = 0;
    return 1;
  }
}

int pfJump(uint32_t distance, int forward) {
  long pos = pfPosition();
  long target = forward ? pos + static_cast<long>(distance) : pos - static_cast<long>(distance);
  if (target < pfRun.codeStart || target > pfRun.codeEnd) return 0;
  long bufEnd = pos + pfRun.left;
  if (target >= pfRun.filePos && target <= bufEnd) {
    pfRun.cur = pfRun.start + (target - pfRun.filePos);
    pfRun.left = static_cast<uint32_t>(bufEnd - target);
  } else {
    pfRun.filePos = target;
    pfRun.cur = pfRun.start;
    pfRun.left = 0;
  }
  return 1;
}

int pfKeepPayload(int padded) {
  if (!padded && pfRun.inMemory) return 1;
  size_t need = pfPayloadLen + (padded ? PF_PAD : 0);
  if (!pfKept.block && pfKeptSpare.block) {
    pfKept = pfKeptSpare;
    pfKeptSpare = PfKept{};
  }
  if (need > pfKept.cap) {
    memFree(&pfKept.block);
    pfKept.cap = pfKept.dirty = 0;
    // Grown with room to spare, so that a loop of growing payloads does not
    // allocate each time.
    size_t cap = need + need / 2;
    pfKept.block = static_cast<uint8_t*>(memAllocZero(cap));
    if (!pfKept.block) return 0;
    pfKept.cap = cap;
  }
  if (pfPayloadLen) std::memcpy(pfKept.block, pfPayload, pfPayloadLen);
  if (padded) {
    if (pfKept.dirty > pfPayloadLen) std::memset(pfKept.block + pfPayloadLen, 0, pfKept.dirty - pfPayloadLen);
    pfKept.dirty = pfPayloadLen;
  } else if (pfPayloadLen > pfKept.dirty) {
    pfKept.dirty = pfPayloadLen;
  }
  pfPayload = pfKept.block;
  return 1;
}

void pfKeptFree() {
  memFree(&pfKept.block);
  memFree(&pfKeptSpare.block);
  pfKept = pfKeptSpare = PfKept{};
}

int pfKeystrokes(const uint8_t** start, const uint8_t** end) {
  if (!pfNextStatement(ST_KEYS)) return 0;
  const uint8_t* z = static_cast<const uint8_t*>(std::memchr(pfPayload, 0, pfPayloadLen));
  *start = pfPayload;
  *end = z ? z : pfPayload + pfPayloadLen;
  return 1;
}

// ---- The frame -----------------------------------------------------------------------

namespace {

// What a nested run saves of its caller and puts back.
struct PfFrameSave {
  const uint8_t* cursor;
  PfKept kept;
  VarCell* locals;
  VarArrayDesc* arrays;
  ProcEntry* proc;
  ProcModule* module;
  int (*keySource)(int);
  int inMemory;
  long position;
  long codeStart, codeEnd;
  const uint8_t* memStart;
  uint32_t memSize;
  VarCell* byRef[PF_BYREF_MAX + 1];
};

void pfSaveCaller(PfFrameSave* s) {
  s->cursor = *superUp.cmdCursor();
  s->kept = pfKept;
  pfKept = PfKept{};
  s->locals = pfRun.locals;
  s->arrays = pfRun.arrays;
  s->proc = pfRun.proc;
  s->module = pfCurModule;
  s->keySource = keySource;
  s->inMemory = pfRun.inMemory;
  s->position = pfPosition();
  s->codeStart = pfRun.codeStart;
  s->codeEnd = pfRun.codeEnd;
  s->memStart = pfRun.inMemory ? pfRun.start : nullptr;
  s->memSize = pfRun.inMemory ? static_cast<uint32_t>(pfRun.codeEnd) : 0;
  std::memcpy(s->byRef, pfByRef, sizeof pfByRef);
  std::memset(pfByRef, 0, sizeof pfByRef);
  pfRun.locals = nullptr;
  pfRun.arrays = nullptr;
}

void pfRestoreCaller(const PfFrameSave* s) {
  *superUp.cmdCursor() = s->cursor;
  pfKeptRelease(&pfKept);
  pfKept = s->kept;
  pfRun.locals = s->locals;
  pfRun.arrays = s->arrays;
  pfRun.proc = s->proc;
  pfCurModule = s->module;
  keySource = s->keySource;
  pfRun.inMemory = s->inMemory;
  pfRun.codeStart = s->codeStart;
  pfRun.codeEnd = s->codeEnd;
  if (s->inMemory) {
    pfRun.start = s->memStart;
    pfRun.filePos = 0;
    pfRun.cur = s->memStart + s->position;
    pfRun.left = static_cast<uint32_t>(s->memSize - s->position);
    pfRun.content = s->memSize;
  } else {
    // The callee may have read other records into the shared buffer, or
    // replaced it: the caller reads again from its position.
    pfRun.start = pfRun.cur = pfRun.buf;
    pfRun.filePos = s->position;
    pfRun.left = 0;
    pfRun.content = pfRun.cap;
  }
  std::memcpy(pfByRef, s->byRef, sizeof pfByRef);
}

// The statement buffer and code position for the procedure about to run.
int pfStartCode(ProcEntry* e) {
  if (e->mem) {
    pfRun.inMemory = 1;
    pfRun.start = pfRun.cur = e->mem;
    pfRun.filePos = 0;
    pfRun.codeStart = 0;
    pfRun.codeEnd = e->codeSize;
    pfRun.left = pfRun.content = e->codeSize;
    return 1;
  }
  pfRun.inMemory = 0;
  int ok = 1;
  if (e->largest > pfRun.cap || !pfRun.buf) {
    if (pfRun.bufAlloc) memFree(&pfRun.buf);
    pfRun.bufAlloc = 0;
    uint8_t* b = static_cast<uint8_t*>(memAlloc(e->largest ? e->largest : 1));
    if (b) {
      pfRun.buf = b;
      pfRun.cap = e->largest;
      pfRun.bufAlloc = 1;
    } else {
      pfRun.buf = pfRun.staticBuf;
      pfRun.cap = pfRun.staticBuf ? PF_STATIC_BUF : 0;
      ok = 0;
    }
  }
  pfRun.filePos = pfRun.codeStart = e->code;
  pfRun.codeEnd = static_cast<long>(e->code) + e->codeSize;
  pfRun.start = pfRun.cur = pfRun.buf;
  pfRun.left = 0;
  pfRun.content = pfRun.cap;
  return ok;
}

// Zero-filled locals; the arrays take their dimensions from the procedure.
int pfStartLocals(ProcEntry* e) {
  if (e->scalars && !(pfRun.locals = static_cast<VarCell*>(memAllocZero(e->scalars * sizeof(VarCell))))) return 0;
  if (e->arrays) {
    pfRun.arrays = static_cast<VarArrayDesc*>(memAllocZero(e->arrays * sizeof(VarArrayDesc)));
    if (!pfRun.arrays) return 0;
    const uint8_t* p = e->dims;
    for (int i = 0; i < e->arrays; ++i) {
      VarArrayDesc* d = &pfRun.arrays[i];
      d->dims = *p++;
      for (int k = 0; k < d->dims; ++k, p += 2) d->size[k] = memGetUShort(p);
    }
  }
  return 1;
}

// Distance of a jump record: n little-endian bytes of its payload.
int pfDistance(int n, uint32_t* out) {
  if (pfPayloadLen < static_cast<uint32_t>(n)) return 0;
  uint32_t d = 0;
  for (int i = n - 1; i >= 0; --i) d = (d << 8) | pfPayload[i];
  *out = d;
  return 1;
}

// Room on the value stack for the one cell a statement is about to leave.
// Statements that keep their value fill the stack when damaged code repeats
// them: the run ends with the stack error before the stack is full.
int pfStackRoom() { return calcTop < calcStackEnd; }

// Evaluates the payload; its result stays on the stack. 0, or the run's
// error: no room for the result, or no memory for the payload.
int pfEvalPayload() {
  if (!pfStackRoom()) return PE_STACK;
  if (!pfRun.inMemory && !pfKeepPayload(0)) return PE_MEMORY;
  pfStmtMsg = 0;
  calcEvalCompiled(pfPayload, pfPayloadLen);
  if (calcLastError) {
    pfStmtMsg = static_cast<uint16_t>(calcLastError);
    pfUp.message(MSG_SHARED | (2000 + calcLastError), nullptr);
  }
  return 0;
}

// A module command (type 0) or a system command (type 1): the keys of a key
// list that follows are the command's typeahead; what it leaves is dropped.
int pfCommand(int type) {
  if (!pfKeepPayload(1)) return 0;
  pfStmtMsg = 0;
  int (*source)(int) = keySource;
  keySource = keyProcSource;
  *superUp.cmdCursor() = pfPayload;
  if (type == ST_MODULE_CMD) {
    pfRunFlags |= PF_RUN_NESTED;
    execCommandStep();
    pfRunFlags &= static_cast<uint16_t>(~PF_RUN_NESTED);
    pfStmtMsg = msgBox.link;
  } else {
    pfStmtMsg = static_cast<uint16_t>(pfUp.systemCommand(pfPayload, pfPayloadLen));
  }
  if (superQuit) pfStopFlag = 1;
  keySource = source;
  keyPlayUnwind();
  return 1;
}

// The counting loop's step and test (type 18). The stack holds, from the top:
// the loop variable's reference, the step, the limit and, in the first pass,
// the start value. 0, or the error; *leave is set when the loop ends.
int pfLoopStep(CalcValue* base, int* firstPass, VarRef* ref, int* leave) {
  CalcValue* t = calcTop;
  int first = *firstPass;
  if (t - base < (first ? 4 : 3) || t->type != CV_VARREF || t[-1].type != CV_NUMBER || t[-2].type != CV_NUMBER ||
      (first && t[-3].type != CV_NUMBER))
    return PE_LOOP;
  double step = t[-1].v.num, limit = t[-2].v.num, value;
  // A plain variable holding a number is read and written in its cell.
  VarCell* cell = nullptr;
  if ((ref->kind & 0xFFF9) == 0 && !(ref->sub1 | ref->sub2 | ref->sub3 | ref->charPos)) {
    cell = static_cast<VarCell*>(varResolve(ref, 0));
    if (cell && cell->tag != 0) cell = nullptr;
  }
  if (first) {
    value = t[-3].v.num;
    *firstPass = 0;
  } else if (cell) {
    value = cell->u.num + step;
  } else {
    if (!varPush(ref) || calcTop->type != CV_NUMBER) return PE_LOOP;
    value = calcTop->v.num + step;
  }
  for (int n = first ? 4 : 3; n > 0; --n) calcPop();
  if (cell) {
    cell->u.num = value;
  } else {
    calcPushNumber(value);
    int ok = varAssign(ref);
    calcPop();
    if (!ok) return PE_LOOP;
  }
  int c = mathCompareNum(value, limit);
  *leave = step >= 0 ? c > 0 : c < 0;
  return 0;
}

// A variable list (type 19): the operation, then items up to 255.
int pfVarList() {
  const uint8_t* p = pfPayload;
  uint32_t n = pfPayloadLen;
  if (n < 1) return PE_BAD;
  int op = p[0];
  // Only the operations a statement can name: attributes set and cleared, values
  // cleared. Dropping a use belongs to unloading alone.
  if ((op & 7) < 1 || (op & 7) > 3) return PE_BAD;
  for (uint32_t i = 1;;) {
    if (i >= n) return PE_BAD;
    int item = p[i++];
    if (item == 0xFF) break;
    if (item & 0x80) {
      if ((item & 0x7F) > VK_EXTERNARRAY) return PE_BAD;
      pfReleaseVars(item, op);
      continue;
    }
    if (item > VK_EXTERNARRAY || i >= n) return PE_BAD;
    pfReleaseOne(item, p[i++], op);
  }
  pfStmtMsg = 0;
  return 0;
}

void pfPopTo(CalcValue* base) {
  while (calcTop > base) calcPop();
}

}  // namespace

// ---- The statement loop ------------------------------------------------------------

void pfExecLoop() {
  if (pfRun.depth == 0) {
    pfRunTop();
    return;
  }
  ProcModule* m = pfCall.module;
  int argc = pfCall.argc;
  ProcEntry* e = pfProcEntry(m, pfCall.number);
  CalcValue* base = calcTop - argc;
  if (!e) {
    pfPopTo(base);
    calcPushError(PE_BAD);
    return;
  }
  PfFrameSave save;
  pfSaveCaller(&save);
  pfCurModule = m;
  pfRun.proc = e;
  ++m->useCount;
  ++pfRun.depth;
  varChanged();  // the frame's locals stand for the names now

  int err = 0;
  int firstPass = 0;
  if (argc != e->params) err = PE_ARGS;
  if (!err && !pfStartCode(e)) err = PE_MEMORY;
  if (!err && !pfStartLocals(e)) err = PE_MEMORY;
  // Arguments, last first. A by-reference parameter given a variable stands
  // for that variable; any other takes the value.
  for (int i = argc; !err && i >= 1; --i) {
    VarCell* var = static_cast<VarCell*>(calcTop->aux);
    if (i <= PF_BYREF_MAX && e->byRef[i - 1] && var) {
      pfByRef[i] = var;
    } else {
      std::memset(&calcRefSlot, 0, sizeof calcRefSlot);
      calcRefSlot.kind = VK_LOCAL;
      calcRefSlot.index = static_cast<uint16_t>(i);
      VarRef ref = calcRefSlot;
      if (!varAssign(&ref)) err = calcTop->type == CV_ERROR ? calcTop->v.err : int{CE_NOVAR};
    }
    calcPop();
  }
  keySource = keySourceEvents;

  while (!err) {
    int got;
    if (!pfFetchPlain(&got)) got = pfNextStatement(0);
    if (!got) {
      err = pfDamaged ? int{PE_BAD} : pfStopFlag ? int{PE_STOPPED} : int{PE_NO_RETURN};
      break;
    }
    int type = pfStmtType;
    uint32_t dist = 0;
    int leave = 0;
    switch (type) {
      case ST_MODULE_CMD:  // module command, through the active module's handler
        if (pfRunFlags & PF_RUN_NESTED) err = PE_NESTED;
        else if (!pfCommand(type)) err = PE_MEMORY;
        break;
      case ST_SYSTEM_CMD:  // system command
        if (!pfCommand(type)) err = PE_MEMORY;
        break;
      case ST_EXPR:  // expression statement: evaluate, drop the value
        if ((err = pfEvalPayload()) == 0) calcPop();
        break;
      case ST_KEYS:  // a key list no command took
        break;
      case ST_BACK1: case ST_BACK2: case ST_BACK3:  // jump back by (type - 3) bytes
        if (!pfDistance(type - 3, &dist) || !pfJump(dist, 0)) err = PE_BAD;
        break;
      case ST_JUMP:  // jump forward
        if (!pfDistance(3, &dist) || !pfJump(dist, 1)) err = PE_BAD;
        break;
      case ST_JUMP_FALSE:  // pop the condition; jump when it is false (8) or true (9)
      case ST_JUMP_TRUE: {
        if (calcTop <= base || !pfDistance(3, &dist)) {
          err = PE_BAD;
          break;
        }
        int truth = calcTopSign() != 0;
        calcPop();
        if (truth == (type == ST_JUMP_TRUE) && !pfJump(dist, 1)) err = PE_BAD;
        break;
      }
      case ST_LOOP_START:  // the counting loop's start value stays
      case ST_RETURN_VALUE:  // the procedure's value replaces whatever the stack holds
      case ST_PUSH:  // a value that stays
        if (type == ST_LOOP_START) firstPass = 1;
        if (type == ST_RETURN_VALUE) pfPopTo(base);
        err = pfEvalPayload();
        break;
      case ST_NO_VALUE:  // a return without a value gives 0
        pfPopTo(base);
        if (!pfStackRoom()) err = PE_STACK;
        else calcPushNumber(0);
        break;
      case ST_DEFAULT_STEP:  // the counting loop's step when none was written
        if (!pfStackRoom()) err = PE_STACK;
        else calcPushNumber(1);
        break;
      case ST_RETURN:  // end with the top cell as the result
        if (calcTop != base + 1) err = PE_BAD;
        break;
      case ST_DROP:  // drop the top cell
        if (calcTop <= base) err = PE_BAD;
        else calcPop();
        break;
      case ST_CASE: {  // a case value against the selector below it
        if (calcTop - base < 2 || !pfDistance(3, &dist)) {
          err = PE_BAD;
          break;
        }
        calcKeepFirst = 1;
        int c = calcCompareTop2();
        if (c != 0) {
          if (!pfJump(dist, 1)) err = PE_BAD;
        } else {
          calcPop();
        }
        break;
      }
      case ST_LOOP_STEP:  // the counting loop's step and test
        if (!pfDistance(3, &dist)) err = PE_BAD;
        else if ((err = pfLoopStep(base, &firstPass, &calcRefSlot, &leave)) == 0 && leave && !pfJump(dist, 1))
          err = PE_BAD;
        break;
      case ST_VAR_LIST:  // release or mark a list of variables
        err = pfVarList();
        break;
      default:
        err = PE_BAD;
        break;
    }
    if (err || type == ST_RETURN) break;
    switch (type) {
      case ST_MODULE_CMD: case ST_SYSTEM_CMD: case ST_EXPR: case ST_LOOP_START: case ST_RETURN_VALUE:
      case ST_PUSH: case ST_VAR_LIST:
        pfModuleMsg = pfStmtMsg;
        if (pfStmtMsg) pfLastError = static_cast<int16_t>(pfStmtMsg);
        if (pfAfterFlags || pfTimersSet) {
          // The reference a loop's step is about to take stays as it was.
          VarRef ref = calcRefSlot;
          pfUp.postStatement();
          calcRefSlot = ref;
        }
        break;
      default:
        break;
    }
  }
  if (err) {
    // The error exit: the result is 0, or error n unless the run was stopped.
    pfPopTo(base);
    calcPushInt(0);
    if (!pfStopFlag && err != PE_STOPPED) {
      calcSetError(err);
      pfStopFlag = 1;
    }
  }
  calcTop->aux = nullptr;

  // The end: the frame's values go, the caller's state comes back.
  std::memset(pfByRef, 0, sizeof pfByRef);
  pfReleaseVars(0, 3);
  pfReleaseVars(1, 3);
  memFree(&pfRun.locals);
  memFree(&pfRun.arrays);
  --m->useCount;
  pfRestoreCaller(&save);
  --pfRun.depth;
  varChanged();
}
