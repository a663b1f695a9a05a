// The import command's dispatcher: the kind byte, then the import of that
// kind, which reads the rest of the parameters. Kinds without an import
// here beep.
#include "db/commands/dbimport.h"

#include "db/commands/dbdbase.h"
#include "db/commands/dbtextimp.h"
#include "lang/cmd.h"
#include "supervisor/msgshow.h"

int dbImport(int) {
  const int kind = cmdCursor ? *cmdCursor++ : -1;
  switch (kind) {
    case DB_IMPORT_COMMA:
    case DB_IMPORT_FIXED:
    case DB_IMPORT_BLANK: return dbTextImport(kind);
    case 1:  // dBASE files
    case 7: return dbDbaseImport();
    default: noiseError(); return 0;
  }
}
