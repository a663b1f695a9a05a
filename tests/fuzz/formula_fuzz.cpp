// Formula text as a user types it: compiled (the first byte chooses whether
// an assignment is allowed), and what compiles is run by the evaluator.
#include "fuzz.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"

KORVE_FUZZ_TARGET(formula) {
  if (!size) return 0;
  fuzzEvalReady();
  FuzzText text(data + 1, size - 1);
  if (parseExprTo(text.get(), calcCodeBuf, CALC_CODE_BUF, data[0] & 1)) {
    std::vector<uint8_t> code(calcCodeBuf, calcCodeBuf + parseCodeLen);
    fuzzEval(code.data(), code.size());
  }
  fuzzEvalEnd();
  return 0;
}
