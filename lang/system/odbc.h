// The database-connectivity functions of the language (codes 174 to 191) and
// the one interface table they call. No data-source driver is loaded here:
// every routine of the table answers as a platform without one does (0 or
// null), and tests put routines of their own in its place. Connections and
// statements are numbered from 0 by the interface and from 1 in the language.
#pragma once
#include <cstdint>

// C types of a parameter or result column.
enum : int32_t {
  ODBC_MISSING = -1,  // set by a fetch: the value is missing
  ODBC_INT8 = 1, ODBC_INT16 = 2, ODBC_INT32 = 3, ODBC_TEXT = 4, ODBC_FLOAT = 5, ODBC_DOUBLE = 6,
  ODBC_DATE = 7, ODBC_TIME = 8, ODBC_STAMP = 9,
};

// A parameter or a result column passed between the functions and the
// interface. Lists are linked by `next`; odbcColumnsNew makes them zeroed.
struct OdbcColumn {
  int32_t column;        // 1-based
  const char* name;      // fetch by name, or null
  int32_t ctype;
  int32_t textLen;       // ODBC_TEXT: the bytes of the text with its terminator
  union {
    int8_t i8;
    int16_t i16;
    int32_t i32;
    float f;
    double d;
    char* text;          // ODBC_TEXT: a block from malloc, freed with the list
    int32_t date[3];     // year, month, day
    int32_t time[3];     // hour, minute, second
    int32_t stamp[6];    // year, month, day, hour, minute, second
  } value;
  int32_t* indicator;    // null, or -1 there: the value is missing
  int32_t indicatorWord; // a place the interface may point `indicator` at
  OdbcColumn* next;
};

// The connectivity interface. Negative answers are error codes.
struct OdbcInterface {
  int (*allocConnection)();                                   // connection or code
  int (*connect)(int conn, const char* text, int, int);       // code on failure
  int (*disconnect)(int conn);                                // non-zero: a code to show
  // The last error's code and text (a block from malloc the caller frees, or null).
  int (*lastError)(int* code, char** text);
  int (*execute)(int conn, const char* stmt, int params, OdbcColumn* list, int);  // statement or code
  int (*execDirect)(int conn, const char* stmt, OdbcColumn* list, int params, int);
  int (*isOpen)(int handle);                                  // non-zero when open
  int (*columnCount)(int stmt);
  // Item 1: *answer becomes a text the interface keeps; 2, 3: the address of
  // a 32-bit integer. 0, or a code to show.
  int (*columnInfo)(int stmt, void** answer, int column, int item);
  // 0 with the row in the list's records; -14 (no row, nothing shown); a code.
  int (*fetch)(int stmt, OdbcColumn* list, int flag);
  int (*closeStmt)(int stmt);                                 // non-zero: a code to show
  // A null-ended list of texts (the list a block from malloc the caller frees,
  // the texts the interface's), or null.
  char** (*listTexts)(int conn);
  int (*connQuery)(int conn);                                 // code, 0 no, positive yes
  int (*connCall1)(int conn);                                 // 0, or a code to show
  int (*connCall2)(int conn);
  int (*connCall3)(int conn);
  void* (*columnsDescribe)();                                 // the import path's description
};
extern OdbcInterface odbcIf;
void odbcInterfaceReset();

// Messages.
enum : int {
  ODBC_MSG_ARG_COUNT = 34771,  // four arguments to the connect function
  ODBC_MSG_BAD_ARG = 34786,    // an argument or a parameter type of the wrong kind
  ODBC_MSG_NOT_NUMBER = 34806, // the name function given no number
  ODBC_MSG_MEMORY = 34826,     // no memory for a text, or the statement is no text
  ODBC_MSG_ERROR_1 = 35196,    // interface codes -1 to -7: 35196 to 35202
  ODBC_MSG_ERROR_OTHER = 35203,
  ODBC_MSG_NO_TEXT = 35201,    // connect without a connection text
  ODBC_MSG_FEW_COLUMNS = 35204,
  ODBC_NO_ROW = -14,
};

// Shows the message of an interface answer.
void odbcShowError(int code);
// n zeroed records, each linked to the next; null without memory.
OdbcColumn* odbcColumnsNew(int n);
// Frees a list and the texts of its text records.
void odbcColumnsFree(OdbcColumn* list);

// Registers the connectivity functions (with the external group).
void fnRegisterOdbc();
