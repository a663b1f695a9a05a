// Procedure sources (".pf0" and the other source extensions): the input is
// the source text, compiled against the program's own keywords and command
// words; nothing is run. A failed compile leaves no file behind.
#include <cstdio>
#include <cstdlib>

#include "app/glue.h"
#include "fuzz.h"
#include "lang/commands/cmd.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfcomp.h"
#include "lang/values/value.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/loop/super.h"

namespace {
void pfQuiet(int, const char*) {}
int pfsCompile(const char* text, uint8_t* out, int size) { return cmdCompile(text, out, static_cast<size_t>(size)); }
}  // namespace

KORVE_FUZZ_TARGET(pfsource) {
  fuzzLangReady();
  static MenuTable system{};
  static bool bound = false;
  if (!bound) {
    bound = true;
    if (!ovMenuLoad(0x8000, &system)) std::abort();
    appBindSystemTree(&system);
  }
  std::string path = fuzzFile("input.pf0", data, size);
  std::string out = fuzzDir() + "input.rf0";
  std::remove(out.c_str());
  CalcValue* base = calcTop;
  PfUpcalls savedPf = pfUp;
  auto savedCompile = superUp.cmdCompile;
  pfUp.message = pfQuiet;
  superUp.cmdCompile = pfsCompile;
  pfCompile(path.c_str(), "=rf0", size & 1);
  pfUp = savedPf;
  superUp.cmdCompile = savedCompile;
  if (calcTop != base || pfCompiling) std::abort();
  return 0;
}
