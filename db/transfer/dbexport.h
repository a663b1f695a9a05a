// EXPORT (database command 29): the current view's records, in its order and
// selection and without deleted records, written as comma-delimited, quoted
// blank-delimited or fixed-width text, DIF, SYLK, dBASE, or a new database
// with its standard view. The export never overwrites a file and leaves the
// view on the order and record it showed before.
#pragma once
#include <cstdint>

struct DbView;

enum : int {
  DBM_EXPORT_FIELD_ROW = 1021,    // "%d,%d,%ld,%ld": field, fields, record, records
  DBM_EXPORT_EXISTS = 2002,       // the target file is there already
  DBM_EXPORT_CREATE = 2004,       // a data or view file cannot be made
  DBM_EXPORT_NAME = 2039,         // the file name does not build, or the file cannot be created
  DBM_EXPORT_WRITE = 2040,        // a write failed
  DBM_EXPORT_NOT_FIELD = 2056,    // a database form names an item that is no field
  DBM_EXPORT_DUP_NAME = 2301,     // "%d,%d": two dBASE columns clean to one name
  DBM_EXPORT_FAILED = 2302,
  DBM_EXPORT_NO_RECORD = 2397,    // nothing to export
  DBM_EXPORT_STARS = 2980,        // "%d": dBASE numbers too wide for their column
  DBM_EXPORT_BAD_CODE = 34851,    // a format code above 13
  DB_EXPORT_COLUMNS = 1000,       // columns of one export
  DB_EXPORT_BUFFER = 2048,        // the output buffer
  DB_EXPORT_DBF_FIELDS = 128,     // dBASE columns written
};

// The format codes of the command's first byte (bit 0 the orientation).
enum : int {
  DB_EXPORT_COMMA = 0, DB_EXPORT_DIF = 2, DB_EXPORT_SYLK = 4, DB_EXPORT_QUOTED = 6, DB_EXPORT_FIXED = 8,
  DB_EXPORT_DBASE = 10, DB_EXPORT_KIT = 11, DB_EXPORT_SERVER = 12, DB_EXPORT_OWN = 13,
};

// One column: the view and item it names, the item's type (in dBASE form the
// dBASE letter) and the column width.
struct DbExportColumn {
  DbView* view;
  int16_t item;
  uint8_t type;
  int32_t width;
};

// The text pieces of a form.
struct DbExportFormat {
  const char* header;
  const char* rowStart;
  const char* separator;
  const char* rowEnd;
  const char* textBefore;
  const char* textAfter;
  const char* numberBefore;
  const char* numberAfter;
  const char* trailer;
};

// The state shared with the send operation: set by it before dbExport (the
// file then goes to folder choice 4 and its path is kept), and the
// interchange kind (1 after the quoted form, 0 after the fixed-width form).
extern int16_t dbExportSendFlag;
extern int16_t dbExportInterchange;
extern char* dbExportSendName;

// Reads the format code, the field list and the file name (and for code 12
// the server texts) from the command stream and writes the file. sendKind:
// 0 from the command; 2 writes every value as its display text. 1 when the
// export succeeded, 0 when it failed or was refused (reported).
int dbExport(int sendKind);
// The dispatcher's entry for command 29.
int dbExportCmd(int command);

// The dBASE field name of an item name: the first 10 characters, trailing
// blanks removed, upper-cased, every character other than 0-9 and A-Z made
// '_' (out: 11 bytes, zero-padded).
void dbExportDbfName(const char* name, char* out);
// A number as a dBASE N column writes it: plain digits, a leading '-', '.'
// as decimal point, at decimals places (0: up to 15 significant digits),
// rounded to fewer decimals when too wide; width '*' when the integer part
// does not fit (answer 0). out: width + 1 bytes at least.
int dbExportDbfNumber(double v, int width, int decimals, char* out);
