// Turns an expression into the text of its value for fields and editors. The
// evaluator's value stack must be left as it was found: exactly the one result
// cell that a run leaves is popped again.
#include "lang/functions/fn_recalc.h"

#include <cstdio>
#include <cstring>

#include "lang/expr/eval.h"
#include "lang/values/number.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"

enum : int { RECALC_DECIMALS_MAX = 340 };

static void recalcCopy(char* out, int size, const char* text) {
  size_t n = strlen(text);
  if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
  memcpy(out, text, n);
  out[n] = 0;
}

void recalcResultText(char* out, int size, int precision) {
  if (size < 0) size = 0;
  out[0] = 0;
  if (calcLastError != 0) return;
  const CalcValue* top = calcTop;
  if (calcIsText(top)) {
    size_t n = strnlen(top->v.str.ptr, top->v.str.len ? top->v.str.len : 1);
    if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
    memcpy(out, top->v.str.ptr, n);
    out[n] = 0;
    return;
  }
  if (top->type != CV_NUMBER) return;
  char text[512];
  if (precision < 0) {
    mathFormatG(top->v.num, text, 12);
  } else {
    if (precision > RECALC_DECIMALS_MAX) precision = RECALC_DECIMALS_MAX;
    snprintf(text, sizeof text, "%.*f", precision, top->v.num);
    mathLocalDecimal(text);
  }
  recalcCopy(out, size, text);
}

int recalcFieldExpr(const char* expr, char* out, int size, int precision) {
  out[0] = 0;
  int len = expr ? parseExprCompile(expr) : 0;
  if (len <= 0) return 0;  // an error, or an empty expression
  CalcValue* top = calcEvalCompiled(calcCodeBuf, static_cast<size_t>(len));
  if (top->type == CV_ERROR) calcLastError = top->v.err;
  else recalcResultText(out, size, precision);
  calcPop();
  return 1;
}
