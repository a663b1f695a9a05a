// Command lines as typed or stored in procedures: the input is a line,
// compiled against the program's own command words (the shared overlay's
// system tree) as a procedure's system command is.
#include "app/glue.h"
#include "fuzz.h"
#include "lang/cmd.h"
#include "lang/value.h"
#include "supervisor/overlay.h"

KORVE_FUZZ_TARGET(cmdtext) {
  fuzzLangReady();
  static MenuTable system{};
  static bool bound = false;
  if (!bound) {
    bound = true;
    if (!ovMenuLoad(0x8000, &system)) std::abort();
    appBindSystemTree(&system);
  }
  FuzzText line(data, size);
  CalcValue* base = calcTop;
  cmdSystemMode = 1;
  uint8_t out[CMD_OUT_MAX];
  cmdCompile(line.get(), out, sizeof out);
  cmdSystemMode = 0;
  if (calcTop != base) std::abort();  // the compiler evaluates constant parameters on the stack
  return 0;
}
