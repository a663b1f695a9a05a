// Worksheet formulas as typed into a cell: the input is the formula text. It
// is compiled as the worksheet keeps it, written back as text, stored in a
// cell, and its code is run by the evaluator with the worksheet's cells.
// Whatever the parser accepts the unparser writes whole, and what it writes
// compiles to the same code: editing a cell never changes its formula.
#include <cstdio>
#include <cstring>

#include "fuzz.h"
#include "lang/expr/parse.h"
#include "ss/core/names.h"
#include "ss/core/sheet.h"
#include "ss/core/unparse.h"

KORVE_FUZZ_TARGET(ssformula) {
  fuzzEvalReady();
  SheetRec *main, *source;
  fuzzSheetReady(&main, &source);
  ssCurSheet = source;
  ssNameDefine("n1", "R1C1");
  ssCellStore(source, 1, 1, 42, nullptr, SK_NUMBER, 0, 0);
  ssCurSheet = main;
  ssCellStore(main, 1, 1, 7, nullptr, SK_NUMBER, 0, 0);
  ssCellStore(main, 2, 1, 0, "text", SK_LABEL, 0, 0);
  FuzzText text(data, size);
  int len = ssFormulaCompile(text.get(), 1);
  if (len > 0) {
    std::vector<uint8_t> code(calcCodeBuf, calcCodeBuf + len);
    int whole = ssUnparse(code.data(), code.size());
    if (std::strlen(ssExprText) >= static_cast<size_t>(SS_EXPR_TEXT)) std::abort();
    std::string back(ssExprText);
    int againLen = ssFormulaCompile(back.c_str(), 1);
    std::vector<uint8_t> again(calcCodeBuf, calcCodeBuf + (againLen > 0 ? againLen : 0));
    // The text buffer's size is the one limit: a formula of a cell's length
    // (far below it) always comes back.
    if (size < static_cast<size_t>(SS_EXPR_TEXT) / 2 && (!whole || again != code)) {
      std::fprintf(stderr, "fuzz: \"%s\" is written back as \"%s\" (%s); its code:", text.get(), back.c_str(),
                   !whole ? "cut short" : againLen <= 0 ? "which does not compile" : "which compiles otherwise");
      for (uint8_t b : code) std::fprintf(stderr, " %d", b);
      std::fprintf(stderr, "; written back:");
      for (uint8_t b : again) std::fprintf(stderr, " %d", b);
      std::fprintf(stderr, "\n");
      std::abort();
    }
    fuzzEval(code.data(), code.size());
  }
  ssCellStore(main, 3, 3, 0, text.get(), SK_FORMULA, 0, 0);
  fuzzSheetEnd();
  fuzzEvalEnd();
  return 0;
}
