// The text editor's evaluation key and the calculator's formula mode work
// through the expression compiler and evaluator; the main menu opens the
// editor on the command's file and the calculator. The compiled code of a
// formula lives in the compiler's shared code buffer only for the call. The
// editor prints through the printing layer's plain-text job.
#include "app/edconnect.h"

#include <cstring>

#include "core/str.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_recalc.h"
#include "lang/values/number.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "print/base/job.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/mainmenu.h"
#include "widgets/gcalc.h"
#include "widgets/textedit.h"

namespace {
int edcEvalText(const char* text, char* out, int size, int* error, int* errAt) {
  int r = recalcFieldExpr(text, out, size - 1, -1);
  *error = calcLastError;
  *errAt = tokPos && tokPos >= text && tokPos <= text + strlen(text) ? static_cast<int>(tokPos - text) : 0;
  return r;
}

int edcFormula(const char* src, int* kind, double* num, char* text, int cap, int* error, int* errAt, int* warning) {
  *kind = 0;
  *num = 0;
  *warning = 0;
  if (cap > 0) text[0] = 0;
  int len = parseExprCompile(src);
  if (!len) {
    *error = calcLastError ? calcLastError : 1;
    int lines = 0;
    *errAt = parseErrorPos ? parseLinePos(src, parseErrorPos, &lines) : 0;
    if (parseErrorPos && parseErrorPos >= src && parseErrorPos <= src + strlen(src))
      *errAt = static_cast<int>(parseErrorPos - src);
    return 1;
  }
  *warning = parseResult == 2;
  CalcValue* v = calcEvalCompiled(calcCodeBuf, static_cast<size_t>(len));
  *error = calcLastError;
  if (calcLastError) {
    calcPop();
    return 2;
  }
  if (v->type == CV_NUMBER) {
    *num = v->v.num;
  } else if (v->type == CV_STRING || v->type == CV_SHORTSTR) {
    *kind = 1;
    strCopyN(text, v->v.str.ptr ? v->v.str.ptr : "", static_cast<size_t>(cap - 1));
  } else {
    *kind = 2;
  }
  calcPop();
  return 0;
}

// The editor's print job: a plain-text job of the printing layer (the
// platform printer answers "no printer" until its page driver is built).
int edcJob;
void* edcPrintOpen() { return prJobOpenText(nullptr) < 0 ? nullptr : &edcJob; }
int edcPrintText(void*, const char* text) { return prTextOut(text); }
void edcPrintClose(void*) {
  moduleHooks.printer(4, nullptr);
  prJobClose();
}

char edcDecimal() { return mathDecimalSep ? mathDecimalSep : '.'; }
void edcEditor() { edEdit(nullptr); }
void edcCalculator() { gcalcRun(0); }
}  // namespace

void edConnectInstall() {
  edUp.evalText = edcEvalText;
  edUp.printOpen = edcPrintOpen;
  edUp.printText = edcPrintText;
  edUp.printClose = edcPrintClose;
  gcalcUp.formula = edcFormula;
  gcalcUp.parseNumber = mathParseNumber;
  gcalcUp.decimalChar = edcDecimal;
  mnuUp.editor = edcEditor;
  mnuUp.calculator = edcCalculator;
}
