// Cross-tabulations (database command 19): one definition in memory at a
// time, its definition file, the run over the current view's records and the
// output as a text table or a new database. Entries are in-memory records; the
// file holds them in their stored 24- and 46-byte layouts (dbStXtabA/B), read
// and written field by field. Stored condition code is checked before anything
// reads it: a definition whose code fails the check reads as damaged.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/file.h"

struct DbView;

enum : int {
  XTAB_NAME = 21,          // bytes of a row or column name (20 characters and the zero)
  XTAB_FIELD_TEXT = 23,    // bytes of the definition-wide field names and the heading (22 characters)
  XTAB_RECORD_MAX = 6144,  // a record with the following length word fits into this
  XTAB_ENTRY_MAX = 999,    // highest entry index the editor reaches
  XTAB_ROW_LIMIT = 18194,  // most rows a run makes
  XTAB_DB_COLUMNS = 999,   // most columns of a database output
  XTAB_OPS = 9,            // operations 0..8

  // Operations of a column.
  XTAB_OP_NONE = 0, XTAB_OP_SUM = 1, XTAB_OP_COUNT = 2, XTAB_OP_AVERAGE = 3, XTAB_OP_VARIANCE = 4,
  XTAB_OP_DEVIATION = 5, XTAB_OP_MIN = 6, XTAB_OP_MAX = 7, XTAB_OP_SQUARES = 8,

  // Column flags.
  XTAB_OTHER = 0x01,    // takes every record that no defined column takes
  XTAB_OUTSIDE = 0x02,  // run time: its field lies outside the repeating tables
  XTAB_PENDING = 0x04,  // run time: to be added once for the current record

  // File tags.
  XT_END = 0, XT_VERSION = 1, XT_ROWS = 2, XT_COLUMNS = 3, XT_ROW_FIELD = 4, XT_COLUMN_FIELD = 5, XT_ROW = 6,
  XT_COLUMN = 7, XT_OPTIONS = 8, XT_ROW_CODE = 9, XT_COLUMN_CODE = 10, XT_HEADING = 11, XT_VALUE_FIELD = 12,
};

// Messages of the database overlay.
enum : int {
  XTM_EDIT_HELP = 107,        // help below the message row while a cell is edited from the menu
  XTM_DROP_CHANGES = 1132,    // question: leave without saving?
  XTM_OTHER = 1133,           // what a catch-all entry shows in place of its condition
  XTM_STATUS = 1134,          // the editor's status line label
  XTM_LABEL_OP = 1135,        // grid label: operation line
  XTM_LABEL_COND = 1136,      // grid label: condition
  XTM_LABEL_NAME = 1137,      // grid label: name
  XTM_OPTIONS = 1138,         // option block title; 1139..1142 its four labels
  XTM_OP_BASE = 1143,         // 1143 + operation: the operation's name (1144 sum .. 1151 sum of squares)
  XTM_DIRECT_HELP = 1156,     // help of direct mode
  XTM_TITLE = 1233,           // the editor's frame title
  XTM_OUT_EXISTS = 2002,      // the text output exists
  XTM_OUT_CREATE = 2039,      // the text output cannot be created
  XTM_OUT_WRITE = 2040,       // the text output could not be written
  XTM_NOTHING = 2055,         // nothing to save
  XTM_NO_RECORD = 2071,       // no record to run over
  XTM_VIEW_CREATE = 2076,     // the view file cannot be created
  XTM_WRITE = 2091,           // the definition could not be written
  XTM_OPEN_RUN = 2102,        // the definition cannot be opened for a run
  XTM_DAMAGED = 2103,         // damaged or oversized record, unknown tag
  XTM_CREATE = 2108,          // the definition file cannot be created
  XTM_NOT_FIELD = 2109,       // a name that names no field
  XTM_BAD_COND = 2110,        // "%d %s": a condition that does not compile
  XTM_TOO_MANY_COLUMNS = 2111,  // more than 999 columns for a database
  XTM_NO_FILE = 2112,         // "%s": edit of a missing definition
  XTM_DB_CREATE = 2119,       // the database output cannot be created
  XTM_TEXT_FIELD = 2127,      // a text field summarised by an operation other than count
  XTM_RUN_FIELD = 2164,       // "%s": a row, column or value field that names nothing
  XTM_DB_EXISTS = 2226,       // the database output or its view exists
  XTM_EXISTS = 2313,          // define over an existing definition
  XTM_BAD_NAME = 2317,        // a bad file name
  XTM_OPEN_EDIT = 2321,       // the definition cannot be opened for editing
  XTM_COLUMN_FIELD = 2327,    // "%s": a column's field that names nothing
  XTM_TOO_MANY_ROWS = 2402,   // "%d": more rows than the limit
  XTM_KIT = 2409,             // kit storage cannot be reached
  XTM_NO_MEMORY = 34826,      // shared: no memory for the file records
};

struct XtabCell {
  double xk_sum;
  double xk_aux;    // sum of squares, or the minimum or maximum
  int32_t xk_count;
  int32_t xk_has;   // 1 once a value was added
};

struct XtabRow {
  char xr_name[XTAB_NAME];
  uint8_t xr_other;      // 1: takes every record that no defined row takes
  uint16_t xr_codeLen;
  uint8_t* xr_code;      // source text (editing), compiled code (run) or stored value (automatic row)
  uint32_t xr_cellCap;
  XtabCell* xr_cells;
  uint8_t xr_kind;       // run time, automatic rows: the value's kind (DB_V_*)
};

struct XtabColumn {
  char xc_name[XTAB_NAME];
  uint8_t xc_op;
  char xc_field[XTAB_NAME];
  uint8_t xc_flags;
  uint16_t xc_codeLen;
  uint8_t* xc_code;
  int16_t xc_item;       // run time: the resolved item of xc_field
  uint8_t xc_kind;       // run time, automatic columns: the value's kind
};

struct XtabDef {
  XtabRow* rows;
  uint16_t nrows;
  uint16_t rowCap;
  XtabColumn* cols;
  uint16_t ncols;
  uint16_t colCap;
  uint8_t options[4];    // rows by field, columns by field, kept, operation of automatic columns
  char rowField[XTAB_FIELD_TEXT];
  char colField[XTAB_FIELD_TEXT];
  char valueField[XTAB_FIELD_TEXT];
  char heading[XTAB_FIELD_TEXT];
  char stem[XTAB_FIELD_TEXT];
  uint8_t created;       // the command made the file: a cancelled definition removes it
};

extern XtabDef xtabDef;
extern FileRec xtabFile;   // the definition file of the command

// Command 19: a sub-operation byte (0 define, 1 run, 2 delete, 3 edit) and the
// definition file's name.
int xtabCommand(int command);
// Reads the definition of xtabFile into xtabDef (editing: creates a missing
// file; the file stays open). 1 on success; on failure the message is shown
// (none for a file that is no definition), the definition freed, the file closed.
int xtabRead(int forEdit);
// Writes xtabDef to xtabFile through the safe rewrite: 1, or 0 after 2055 or 2091.
int xtabWrite();
// Frees the entries, their code and cells; both counts 0.
void xtabFree();

// The definition-file reader over bytes in memory (the file reader and the
// fuzz target go through it): 0, a message number, or -1 for a file that is
// no definition (no message).
int xtabReadImage(const uint8_t* data, size_t size, int forEdit);

// Entry storage (the editor and the reader): the arrays grow, zero-filled, to
// hold index; 0 when memory runs out.
int xtabRowsGrow(int index);
int xtabColsGrow(int index);
// Compiles a condition text as it is stored (field names by name): the code's
// length, or 0 with calcLastError set.
int xtabCompile(const char* text);
// While set, xtabCompile reports each name it takes as a field (the name as
// written, brackets included); the run uses it to find the tables a
// condition reads.
extern void (*xtabFieldSeen)(const char* name);

// The run (sub-operation 1): reads the output parameters from the command stream.
int xtabRun();
// Output of a finished run.
int xtabWriteText();
int xtabWriteDatabase();
// Cell (r, k - 1)'s summary and its value kind for k >= 1; the row's label for k 0.
double xtabCellValue(int r, int k, int* kind);

// The editor of a definition: 1 when it ended with the definition written, 0 after Esc.
int xtabEdit();

// ---- Run state (the run and the output share it)
struct XtabRunState {
  DbView* view;
  int kind;                    // output kind 0..3
  int storage, server;         // storage kind and server flag of the output database
  char serverName[256], userName[256], password[256];
  FileRec out, viewFile;
  uint8_t outMade, viewMade;   // made by this run: deleted again when it fails
  int R0, C0;                  // defined rows and columns
  int rowItem, colItem, valueItem;
  int rowType, colType, valueType;
  int labelSize;               // bytes of a database output's row-name field (0: a 20-byte text)
  int rowOtherLo, rowOtherHi, colOtherLo, colOtherHi;
  int stop;                    // an error or the row limit stopped the run
  int32_t counter;             // records passed
  int32_t recCount;            // the view's count, for the progress message
};
extern XtabRunState xtabRunState;
// The rows in output order: defined rows, then automatic rows, the most
// recently matched first (the run reorders them before writing).
void xtabRunFree();
