// The ODBC import (import kind 8): the result of an SQL statement, run
// through the connectivity layer, becomes a new database of one field per
// result column and one record per row, with its standard view.
#pragma once

enum : int {
  DBM_ODBC_SQL_PROMPT = 1305,  // the prompt for the statement
  DBM_ODBC_NO_DATA = 1448,     // the box of a result without columns
  DB_ODBC_SQL_MAX = 255,
  DB_ODBC_TEXT_MAX = 5000,     // the longest text field a column makes
};

// Runs the import (sql null or empty: asked for); server names are used when
// onServer is set. The layer's disconnect answer, or -1 when the import ended
// before it connected.
int dbOdbcImport(const char* connection, const char* sql, const char* name, int kind, const char* server,
                 const char* user, const char* password, int onServer);
