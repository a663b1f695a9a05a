// Compiled code as stored files hold it (field expressions, formulas of
// documents and procedures): the input is given to the evaluator as it is.
#include "fuzz.h"

KORVE_FUZZ_TARGET(bytecode) {
  fuzzEvalReady();
  std::vector<uint8_t> code(data, data + size);  // an exact-size block
  fuzzEval(code.data(), code.size());
  fuzzEvalEnd();
  return 0;
}
