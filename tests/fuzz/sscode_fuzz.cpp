// Stored worksheet formula code (worksheet files, the clipboard): the input's
// first byte picks the command the code is read under, the rest is the code,
// given to the token walker, the name scan, the unparser and the rebasing of
// references, each over a copy exactly as long as the code.
#include <cstring>

#include "fuzz.h"
#include "ss/core/names.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "ss/core/unparse.h"

KORVE_FUZZ_TARGET(sscode) {
  if (!size) return 0;
  SheetRec *main, *source;
  fuzzSheetReady(&main, &source);
  ssCurSheet = source;
  ssNameDefine("n1", "R1C1");
  ssNameDefine("n2", "n1");
  ssCurSheet = main;
  static const int16_t commands[] = {0, SS_CMD_COPY, SS_CMD_RECALC, SS_CMD_HIGHLIGHT};
  ssCommandCode = commands[data[0] % 4];
  std::vector<uint8_t> code(data + 1, data + size);
  ssTokenStart(code.data(), code.size());
  for (int i = 0; i < 4096; ++i) {
    int k = ssTokenNext(1);
    if (k == 0) break;
    // The operands of references and names, which a reader steps over itself.
    if (k >= 25 && k <= 28) ssTokCursor += 3;
    if (k == 29) ssTokCursor += 8;
    if (k == 34) ssTokCursor += 2;
  }
  std::vector<uint8_t> copy(code);
  ssNameUses(copy.data(), copy.size(), 1);
  ssUnparse(copy.data(), copy.size());
  if (std::strlen(ssExprText) >= static_cast<size_t>(SS_EXPR_TEXT)) std::abort();
  int16_t map[4] = {0, 0, 0, 0};
  ssWalkStop = 0;
  ssRefShift(source, map, copy.data(), copy.size(), 3, -2);
  fuzzSheetEnd();
  return 0;
}
