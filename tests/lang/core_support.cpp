// Test helpers of the expression core (see core_support.h).
#include "core_support.h"

#include "lang/expr/eval.h"
#include "lang/expr/fnmap.h"
#include "lang/values/langup.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "names_support.h"

void coreFresh() {
  // Other tests in the same process may have made stacks of other sizes.
  if (!calcStack || calcStackCells != 100 || calcStrStackSize != 1024)
    calcStacksInit(100, 1024);
  else
    calcStacksReset();
  calcHooksReset();
  langUpcallsReset();
  tokHookReset();
  fnMapInit();
  namesLoadAll();
  varFreeAll();
  calcDivZeroError = 0;
  calcLastError = 0;
  parseLayout = 0;
}

// Measures against the stack top found on entry, so cells the caller already holds are neither
// counted nor popped.
EvalOut evalCode(const std::vector<uint8_t>& code) {
  EvalOut o;
  CalcValue* base = calcTop;
  CalcValue* r = calcEvalCompiled(code.data(), code.size());
  // Counted before the pops below, which would bring the difference to 0.
  o.cellsLeft = static_cast<int>(calcTop - base);
  o.lastError = calcLastError;
  o.type = r->type;
  if (r->type == CV_NUMBER) o.num = r->v.num;
  if (r->type == CV_ERROR) o.err = r->v.err;
  // The stored length includes the terminator, so 4 gives three characters; a length of 0 must not
  // be decremented.
  if (calcIsText(r)) o.str.assign(r->v.str.ptr, r->v.str.len ? r->v.str.len - 1 : 0);
  while (calcTop > base) calcPop();
  // Read after the pops, so anything but 0 means string storage was not given back.
  o.strBytesLeft = strstkused + (calcStrHeap ? 1 : 0);
  return o;
}

std::vector<uint8_t> compileText(const char* text, int allowAssign, int* result) {
  int r = parseExprTo(text, calcCodeBuf, CALC_CODE_BUF, allowAssign);
  if (result) *result = r;
  if (!r) return {};
  // Copied out because calcCodeBuf is shared and the next compilation writes over it.
  return std::vector<uint8_t>(calcCodeBuf, calcCodeBuf + parseCodeLen);
}

EvalOut evalText(const char* text, int allowAssign) {
  std::vector<uint8_t> code = compileText(text, allowAssign);
  if (code.empty()) {
    // Only err is filled in here; lastError keeps its default 0.
    EvalOut o;
    o.err = calcLastError;
    return o;
  }
  return evalCode(code);
}
