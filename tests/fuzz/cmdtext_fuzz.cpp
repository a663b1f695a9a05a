// Command lines as typed or stored in procedures: the input is a line,
// compiled against the program's own command words (the shared overlay's
// system tree) as a procedure's system command is, and as a typed line whose
// words may stop short of a command.
#include <cstdlib>
#include <cstring>

#include "app/glue.h"
#include "fuzz.h"
#include "lang/commands/cmd.h"
#include "lang/values/value.h"
#include "supervisor/tables/overlay.h"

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
  // Typed at a prompt: a line that stops short records steps inside the line
  // and the tree, which the command menu then takes.
  CmdTree* current = cmdCurrentTree;
  cmdCurrentTree = cmdSystemTree;
  cmdShortQuiet = 1;
  cmdCompile(line.get(), out, sizeof out);
  cmdShortQuiet = 0;
  size_t len = std::strlen(line.get());
  for (int i = 0; i < cmdShortCount; ++i) {
    const CmdShortStep& s = cmdShortSteps[i];
    if (s.from > s.to || s.to > len || s.node >= cmdSystemTree->nodes) std::abort();
  }
  cmdCurrentTree = current;
  if (calcTop != base) std::abort();
  return 0;
}
