// Runs single function opcodes on a fresh value stack for the function tests.
#include "fn_call_support.h"

#include <gtest/gtest.h>

#include "lang/expr/eval.h"
#include "lang/expr/fnmap.h"
#include "core/bytes.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"

// Runs one function handler, or a whole piece of code, on an emptied value stack and hands back
// the result as an FnOut. fnRunOp and fnRunWith reach a single handler through a trampoline inside
// a real evaluation, while fnEvalCode and fnEvalText evaluate complete code. Each evaluation ends
// the same way: the result is read, the cells are popped, the string stack is checked to be empty
// and the stacks are reset. The stacks are allocated on first use only.
void fnStackFresh() {
  if (!calcStack) calcStacksInit(200, 4096);
  calcStacksReset();
  fnMapInit();
  calcLastError = 0;
}

void fnPushArg(const FnArg& a) {
  switch (a.kind) {
    case FnArg::NUM: calcPushNumber(a.num); break;
    case FnArg::STR: calcPushString(a.str); break;
    case FnArg::NA: calcPush(); break;
    case FnArg::ERR: calcPushError(a.err); break;
    case FnArg::BLANK: calcPushType(CV_BLANK); break;
  }
}

// The handler runs inside a real evaluation (so that it measures its
// arguments from the evaluation's base): a trampoline registered for the last
// extended code pushes the arguments and calls it.
namespace {
enum { FN_TRAMPOLINE = 256 + 226 };
// These carry the request from fnRunWith to the trampoline, whose signature has no room for it.
// Two of them point at things that live only as long as that call, and a nested fnRunWith would
// overwrite them.
const std::function<int()>* runPush;
int runCode;
FnForm runForm;
FnOut* runOut;

void fnTrampoline(FnCall&) {
  CalcValue* base = calcTop;
  int pushed = (*runPush)();
  const FnEntry* row = fnLookup(runCode);
  if (!row) {
    ADD_FAILURE() << "no handler for " << runCode;
    // Leaves a cell so that the evaluation still has a result to return.
    calcPush();
    return;
  }
  static const uint8_t noCode[1] = {0};
  // A negative count in the form means the number actually pushed; any other value is passed on as
  // it stands, even if it differs from that.
  int count = runForm.count >= 0 ? runForm.count : pushed;
  FnCall call = {runCode, runForm.at, runForm.marked, count, noCode, noCode + 1, 0};
  row->fn(call);
  runOut->bad = call.bad;
  // Measured before the evaluation ends: a handler that replaces its arguments with one result
  // gives 1.
  runOut->cells = static_cast<int>(calcTop - base);
}
}  // namespace

FnOut fnRunOp(int code, std::initializer_list<FnArg> args, FnForm form) {
  return fnRunWith(code, form, [&args] {
    for (const FnArg& a : args) fnPushArg(a);
    return static_cast<int>(args.size());
  });
}

FnOut fnRunWith(int code, FnForm form, const std::function<int()>& push) {
  fnStackFresh();
  static const FnEntry trampoline[] = {{FN_TRAMPOLINE, 0, FN_ARGS_SELF, fnTrampoline}};
  // Looked up before the trampoline takes the slot, so that the earlier entry can be registered
  // again afterwards.
  const FnEntry* saved = fnLookup(FN_TRAMPOLINE);
  fnRegister(trampoline, 1);
  FnOut out;
  runPush = &push;
  runCode = code;
  runForm = form;
  runOut = &out;
  // An extended code is stored as its number less 256, here 482 - 256 = 226, so it fits in one
  // byte.
  static const uint8_t code3[3] = {OP_EXT, FN_TRAMPOLINE - 256, OP_END};
  CalcValue* base = calcTop;
  CalcValue* top = calcEvalCompiled(code3, sizeof code3);
  if (saved) {
    fnRegister(saved, 1);
  } else {
    // With no earlier entry to put back, the map is rebuilt to get rid of the trampoline.
    fnMapReset();
    fnMapInit();
  }
  // The result must be read before the loop below pops its cell.
  out.type = top->type;
  if (out.type == CV_NUMBER) out.num = top->v.num;
  if (out.type == CV_ERROR) out.err = top->v.err;
  if (calcIsText(top)) out.str = top->v.str.ptr;
  while (calcTop > base) calcPop();
  EXPECT_EQ(strstkused, 0) << "string stack out of order after opcode " << code;
  calcStacksReset();
  return out;
}

FnCode& FnCode::num(double x) {
  bytes.push_back(OP_NUM);
  // Keeps an offset and not a pointer, because resize may move the bytes.
  size_t at = bytes.size();
  bytes.resize(at + 8);
  memPutDouble(bytes.data() + at, x);
  return *this;
}

// The zero byte ends the text, so a text cannot contain one.
FnCode& FnCode::str(const char* text) {
  bytes.push_back(OP_STR);
  for (const char* p = text; *p; ++p) bytes.push_back(static_cast<uint8_t>(*p));
  bytes.push_back(0);
  return *this;
}

FnCode& FnCode::op(std::initializer_list<int> ops) {
  for (int b : ops) bytes.push_back(static_cast<uint8_t>(b));
  return *this;
}

FnCode& FnCode::end() {
  bytes.push_back(OP_END);
  return *this;
}

static FnOut fnTakeResult(CalcValue* base, CalcValue* top) {
  FnOut out;
  out.cells = static_cast<int>(calcTop - base);
  out.type = top->type;
  if (out.type == CV_NUMBER) out.num = top->v.num;
  if (out.type == CV_ERROR) out.err = top->v.err;
  if (calcIsText(top)) out.str = top->v.str.ptr;
  while (calcTop > base) calcPop();
  EXPECT_EQ(strstkused, 0) << "string stack out of order";
  calcStacksReset();
  return out;
}

FnOut fnEvalCode(const FnCode& code) {
  fnStackFresh();
  CalcValue* base = calcTop;
  CalcValue* top = calcEvalCompiled(code.bytes.data(), code.bytes.size());
  return fnTakeResult(base, top);
}

FnOut fnEvalText(const char* text) {
  fnStackFresh();
  static uint8_t buf[CALC_CODE_BUF];
  // A text that does not parse is never evaluated: bad is 1 and err holds calcLastError, which
  // fnStackFresh cleared beforehand.
  if (!parseExprTo(text, buf, sizeof buf, 0)) {
    FnOut out;
    out.bad = 1;
    out.err = calcLastError;
    return out;
  }
  CalcValue* base = calcTop;
  CalcValue* top = calcEvalCompiled(buf, parseCodeLen);
  return fnTakeResult(base, top);
}
