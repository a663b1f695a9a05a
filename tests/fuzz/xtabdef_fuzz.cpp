// Cross-tabulation definition files: the input is read for editing (stored
// code turned back into text) and for a run (code kept compiled, column
// fields looked up with no view open). Either way the reader answers with a
// message number or a definition, and frees what it read.
#include <cstdlib>

#include "db/transfer/dbxtab.h"
#include "fuzz.h"

KORVE_FUZZ_TARGET(xtabdef) {
  for (int forEdit = 1; forEdit >= 0; --forEdit) {
    const int r = xtabReadImage(data, size, forEdit);
    if (r == 0 && (xtabDef.nrows > xtabDef.rowCap || xtabDef.ncols > xtabDef.colCap)) std::abort();
    xtabFree();
  }
  return 0;
}
