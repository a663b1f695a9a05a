// ODBC import: connect, take the statement, execute, describe the result;
// then a new database of the result's columns gets one record per fetched
// row. The record buffer is emptied before each row, so a column the layer
// leaves without a value never keeps the previous row's; the texts a row
// brought are freed when it is stored.
#include "db/transfer/dbodbcimp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/services/dbcmdhelp.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/transfer/dbnewdb.h"
#include "host/host.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "lang/system/odbc.h"
#include "supervisor/keys/msgshow.h"
#include "widgets/editfield.h"

namespace {

// Stands in for the answer of a layer function that is not there; being negative, it takes the
// same exits as a failed call.
enum : int { ODBC_END = -3 };

// Turns the column list into field definitions and sums the record length. No offsets are set
// here, so dbNewDbOpen has to run before rowStore can use them.
int fieldsFrom(DbHandle* h, const OdbcColumn* desc, int n) {
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * static_cast<size_t>(n)));
  if (!h->fields) return DBM_NO_MEMORY;
  // The sum starts at 4 and takes one more per field at the end: a 20-character text and an
  // integer give 4 + 20 + 8 + 2 = 34.
  long length = 4;
  int i = 0;
  for (const OdbcColumn* c = desc; c && i < n; c = c->next, ++i) {
    DbFieldDef& d = h->fields[i];
    switch (c->ctype) {
      case ODBC_TEXT: {
        const int len = c->textLen < 1 ? 1 : c->textLen > DB_ODBC_TEXT_MAX ? DB_ODBC_TEXT_MAX : c->textLen;
        d.type = DB_T_TEXT;
        d.length = static_cast<int16_t>(len);
        break;
      }
      case ODBC_DATE: case ODBC_STAMP: d.type = DB_T_DATE; d.length = 8; break;
      case ODBC_TIME: d.type = DB_T_TIME; d.length = 8; break;
      // Every remaining type gets a number field, even one that rowStore cannot convert and leaves
      // empty.
      default: d.type = DB_T_NUMBER; d.length = 8; break;
    }
    if (c->name && c->name[0])
      nstrncpy(d.name, c->name, DB_FIELD_NAME - 1);
    else
      std::snprintf(d.name, sizeof d.name, "F%03d", i + 1);
    length += d.length;
  }
  // Tested while the sum is still a long, before the cast to 16 bits could cut it.
  if (length + n > DB_DATA_MAX) return DBM_BAD_DEF;
  h->recLength = static_cast<uint16_t>(length + n);
  h->fileState->fieldCount = static_cast<int16_t>(n);
  return 0;
}

double dateSerial(const int32_t* ymd) {
  calcDt.year = static_cast<int16_t>(ymd[0]);
  calcDt.month = static_cast<int16_t>(ymd[1]);
  calcDt.day = static_cast<int16_t>(ymd[2]);
  return static_cast<double>(calcDateToSerial());
}

// calcDt is shared, so hundredths is cleared to keep an earlier value out of the result.
double dayFraction(const int32_t* hms) {
  calcDt.hour = static_cast<int16_t>(hms[0]);
  calcDt.minute = static_cast<int16_t>(hms[1]);
  calcDt.second = static_cast<int16_t>(hms[2]);
  calcDt.hundredths = 0;
  return calcTimeToDayFraction();
}

// One fetched row into the cleared record buffer.
void rowStore(DbHandle* h, OdbcColumn* cols, int n) {
  DbRecBuf* b = dbRecBufClear(h)->curBuf;
  int i = 0;
  for (OdbcColumn* c = cols; c && i < n; c = c->next, ++i) {
    const DbFieldDef& d = h->fields[i];
    uint8_t* out = b->data + d.offset;
    uint8_t* state = &b->states[i];
    *state = DB_V_EMPTY;
    // An indicator of -1 is ODBC's mark for NULL; the field then keeps its empty state.
    if (!c->indicator || *c->indicator == -1) continue;
    double v = 0;
    int number = 1;
    switch (c->ctype) {
      case ODBC_INT8: v = c->value.i8; break;
      case ODBC_INT16: v = c->value.i16; break;
      case ODBC_INT32: v = c->value.i32; break;
      case ODBC_FLOAT: v = c->value.f; break;
      case ODBC_DOUBLE: v = c->value.d; break;
      case ODBC_DATE: v = dateSerial(c->value.date); break;
      case ODBC_TIME: v = dayFraction(c->value.time); break;
      // A stamp holds year, month, day and then hour, minute, second, so the time part starts at
      // element 3.
      case ODBC_STAMP: v = dateSerial(c->value.stamp) + dayFraction(c->value.stamp + 3); break;
      case ODBC_TEXT: {
        number = 0;
        const char* t = c->value.text ? c->value.text : "";
        size_t len = std::strlen(t);
        // A 20-character field takes up to 20 characters, but one of 5000 takes only 4999.
        const size_t most = static_cast<size_t>(d.length < DB_ODBC_TEXT_MAX - 1 ? d.length : DB_ODBC_TEXT_MAX - 1);
        if (len > most) len = most;
        // Zeros fill the rest of a short text; a text as long as its field has no terminator.
        std::memset(out, 0, static_cast<size_t>(d.length));
        std::memcpy(out, t, len);
        *state = DB_V_TEXT;
        break;
      }
      default: number = 0; break;  // a type without a field form stays empty
    }
    if (number) {
      std::memcpy(out, &v, 8);
      *state = DB_V_NUMBER;
    }
  }
}

// The texts a fetch put into the records, freed after each row.
void rowTextsFree(OdbcColumn* cols) {
  for (OdbcColumn* c = cols; c; c = c->next)
    if (c->ctype == ODBC_TEXT && c->value.text) {
      std::free(c->value.text);
      c->value.text = nullptr;
    }
}

}  // namespace

// Once connected, every exit disconnects and returns that answer, so the result does not tell a
// finished import from a cancelled or failed one.
int dbOdbcImport(const char* connection, const char* sql, const char* name, int kind, const char* server,
                 const char* user, const char* password, int onServer) {
  const int env = odbcIf.allocConnection ? odbcIf.allocConnection() : ODBC_END;
  if (env < 0) return -1;
  if (!odbcIf.connect || odbcIf.connect(env, connection, 0, 0) != 0)
    return odbcIf.disconnect ? odbcIf.disconnect(env) : 0;
  char statement[DB_ODBC_SQL_MAX + 1];
  if (sql && sql[0]) {
    nstrncpy(statement, sql, sizeof statement - 1);
  } else {
    const char* prompt = msgGetText(DBM_ODBC_SQL_PROMPT, nullptr);
    if (!edLineEnter(prompt ? prompt : "", "", DB_ODBC_SQL_MAX)) return odbcIf.disconnect ? odbcIf.disconnect(env) : 0;
    nstrncpy(statement, edSharedText, sizeof statement - 1);
  }
  const int stmt = odbcIf.execDirect ? odbcIf.execDirect(env, statement, nullptr, 0, 0) : ODBC_END;
  // Closes the statement before the connection it runs on; 0 is passed while there is no statement
  // to close.
  auto finish = [&](int closeStmt) {
    if (closeStmt && odbcIf.closeStmt) odbcIf.closeStmt(stmt);
    return odbcIf.disconnect ? odbcIf.disconnect(env) : 0;
  };
  if (stmt < 0) return finish(0);
  const OdbcColumn* desc = odbcIf.columnsDescribe ? static_cast<const OdbcColumn*>(odbcIf.columnsDescribe()) : nullptr;
  if (!desc) return finish(1);
  // A first column numbered 0 marks a statement that gave no result set, so no database is made.
  if (desc->column == 0) {
    const char* text = msgGetText(DBM_ODBC_NO_DATA, nullptr);
    char box[200];
    nstrncpy(box, text ? text : "", sizeof box - 1);
    hostMessageBox(0, box, box, 0);
    return finish(1);
  }
  int n = 0;
  for (const OdbcColumn* c = desc; c; c = c->next) ++n;
  // Columns past the limit are dropped; the loops over fields stop at n as well.
  if (n > DB_FIELDS_MAX) n = DB_FIELDS_MAX;
  DbNewDb made;
  int msg = dbNewDbBegin(&made, name, kind, onServer, server, user, password);
  // Each step runs only if those before it gave 0. A message of -1 was already shown, and
  // dbNewDbFail then only takes back what was made.
  if (!msg) msg = fieldsFrom(made.h, desc, n);
  if (!msg) msg = dbNewDbOpen(&made);
  if (!msg) msg = dbNewDbView(&made);
  OdbcColumn* cols = msg ? nullptr : odbcColumnsNew(n);
  if (!msg && !cols) msg = DBM_NO_MEMORY;
  if (msg) {
    dbNewDbFail(&made, msg);
    return finish(1);
  }
  int i = 1;
  // Result columns count from 1, in the same order as the fields.
  for (OdbcColumn* c = cols; c; c = c->next) c->column = i++;
  int32_t stored = 0;
  for (int32_t row = 1;; ++row) {
    dbProgressCount(row);
    // The last argument is 0 for the first row and 1 afterwards. Any nonzero answer ends the loop
    // and keeps the records stored so far.
    if (!odbcIf.fetch || odbcIf.fetch(stmt, cols, row > 1) != 0) break;
    rowStore(made.h, cols, n);
    // Done before the abort test, so leaving the loop there does not leak this row's texts.
    rowTextsFree(cols);
    if (dbCheckAbort()) break;
    made.h->curBuf->live = 1;
    if (!dbRecWrite(made.h, 1)) break;
    ++stored;
  }
  odbcColumnsFree(cols);
  // Only written records count: an abort noticed after the third fetch shows 2.
  dbNewDbShow(&made, stored);
  return finish(1);
}
