// The import command's dispatcher: the kind byte, then the import of that
// kind, which reads the rest of the parameters. Kinds without an import
// here beep.
#include "db/transfer/dbimport.h"

#include "db/storage/db.h"
#include "db/transfer/dbdbase.h"
#include "db/transfer/dbodbcimp.h"
#include "db/transfer/dbstorconv.h"
#include "db/transfer/dbtextimp.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/msgshow.h"

int dbImport(int) {
  const int kind = cmdCursor ? *cmdCursor++ : -1;
  switch (kind) {
    case DB_IMPORT_COMMA:
    case DB_IMPORT_FIXED:
    case DB_IMPORT_BLANK: return dbTextImport(kind);
    case 1:  // dBASE files
    case 7: return dbDbaseImport();
    case DB_CONV_FROM_KIT:
    case DB_CONV_FROM_SERVER:
    case DB_CONV_FROM_OWN: return dbConvertStorage(kind);
    case 8: return dbOdbcImport("ODBC;DRIVER=", nullptr, "temp", DB_STORE_KIT, "", "", "", 0) >= 0;
    default: noiseError(); return 0;
  }
}
