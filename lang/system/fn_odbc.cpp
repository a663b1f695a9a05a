// The database-connectivity functions over the interface table odbcIf. Every
// function leaves its result in its first argument's cell and removes only its
// own argument cells, failure or not, so the operands an enclosing expression
// has pending stay as they were. Texts handed to the interface are copies
// bounded by their cells; texts coming back are bounded by their records.
#include "lang/system/odbc.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "lang/expr/eval.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "lang/system/fn_extended.h"
#include "lang/expr/fnmap.h"
#include "lang/values/langup.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

namespace {

int odbcNoneAlloc() { return 0; }
int odbcNoneConnect(int, const char*, int, int) { return 0; }
int odbcNoneOne(int) { return 0; }
int odbcNoneLastError(int* code, char** text) {
  *code = 0;
  *text = nullptr;
  return 0;
}
int odbcNoneExecute(int, const char*, int, OdbcColumn*, int) { return 0; }
int odbcNoneExecDirect(int, const char*, OdbcColumn*, int, int) { return 0; }
int odbcNoneColumnInfo(int, void** answer, int, int) {
  *answer = nullptr;
  return 0;
}
int odbcNoneFetch(int, OdbcColumn*, int) { return 0; }
char** odbcNoneList(int) { return nullptr; }
void* odbcNoneDescribe() { return nullptr; }

constexpr OdbcInterface odbcNone = {
    odbcNoneAlloc, odbcNoneConnect, odbcNoneOne, odbcNoneLastError, odbcNoneExecute, odbcNoneExecDirect,
    odbcNoneOne,   odbcNoneOne,     odbcNoneColumnInfo, odbcNoneFetch, odbcNoneOne,   odbcNoneList,
    odbcNoneOne,   odbcNoneOne,     odbcNoneOne,   odbcNoneOne,      odbcNoneDescribe,
};

}  // namespace

OdbcInterface odbcIf = odbcNone;
void odbcInterfaceReset() { odbcIf = odbcNone; }

void odbcShowError(int code) {
  langUp.message(code <= -1 && code >= -7 ? ODBC_MSG_ERROR_1 + (-code - 1) : ODBC_MSG_ERROR_OTHER);
}

OdbcColumn* odbcColumnsNew(int n) {
  if (n <= 0) return nullptr;
  OdbcColumn* list = static_cast<OdbcColumn*>(std::calloc(static_cast<size_t>(n), sizeof(OdbcColumn)));
  if (!list) return nullptr;
  for (int i = 0; i + 1 < n; ++i) list[i].next = &list[i + 1];
  return list;
}

void odbcColumnsFree(OdbcColumn* list) {
  for (OdbcColumn* r = list; r; r = r->next)
    if (r->ctype == ODBC_TEXT) std::free(r->value.text);
  std::free(list);
}

namespace {

constexpr size_t ODBC_TEXT_MAX = 65534;

// The call's first argument cell (pushed when the call has none).
CalcValue* odbcFirst(const FnCall& c) {
  if (c.count <= 0) {
    calcPush();
    calcSetNumber(0.0);
    return calcTop;
  }
  return calcTop - c.count + 1;
}

// The call's cells above the first are removed; the first becomes x.
void odbcCut(CalcValue* first, double x) {
  while (calcTop > first) calcPop();
  calcCellZero();
  calcSetNumber(x);
}

// The same with a text result (bounded by len, or its terminator).
void odbcCutText(CalcValue* first, const char* text, size_t len) {
  while (calcTop > first) calcPop();
  calcCellRelease();
  len = strnlen(text, len);
  if (len > ODBC_TEXT_MAX) return calcSetError(CE_MEMORY);
  char* copy = static_cast<char*>(std::malloc(len + 1));
  if (!copy) return calcSetError(CE_MEMORY);
  std::memcpy(copy, text, len);
  copy[len] = 0;
  calcStrLen = static_cast<uint16_t>(len + 1);
  calcSetString(copy);
  std::free(copy);
}

void odbcFail(CalcValue* first, int message) {
  langUp.message(message);
  odbcCut(first, 0.0);
}

// The whole number of a number cell (a connection or statement in the
// language's numbering), 0 for any other cell.
int odbcNumber(const CalcValue* c) {
  return c->type == CV_NUMBER ? static_cast<int32_t>(calcTruncToInt(c->v.num)) : 0;
}

// A copy of a text cell's text, up to its stored length; null without memory.
char* odbcTextArg(const CalcValue* c) {
  size_t cap = c->v.str.len ? c->v.str.len - 1u : 0u;
  size_t len = strnlen(c->v.str.ptr, cap);
  char* copy = static_cast<char*>(std::malloc(len + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, c->v.str.ptr, len);
  copy[len] = 0;
  return copy;
}

int16_t odbcField(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Pushes the value of a fetched record as a cell.
void odbcPushValue(const OdbcColumn* r) {
  bool missing = !r->indicator || *r->indicator == -1 || r->ctype == ODBC_MISSING;
  if (missing) return calcPushType(CV_BLANK);
  switch (r->ctype) {
    case ODBC_INT8: return calcPushNumber(r->value.i8);
    case ODBC_INT16: return calcPushNumber(r->value.i16);
    case ODBC_INT32: return calcPushNumber(r->value.i32);
    case ODBC_FLOAT: return calcPushNumber(r->value.f);
    case ODBC_DOUBLE: return calcPushNumber(r->value.d);
    case ODBC_TEXT: {
      const char* t = r->value.text ? r->value.text : "";
      size_t cap = r->textLen > 0 ? static_cast<size_t>(r->textLen) : ODBC_TEXT_MAX;
      calcPush();
      odbcCutText(calcTop, t, cap < ODBC_TEXT_MAX ? cap : ODBC_TEXT_MAX);
      return;
    }
    case ODBC_DATE: case ODBC_TIME: case ODBC_STAMP: {
      const int32_t* v = r->value.stamp;
      CalcDateTime saved = calcDt;
      calcDt = CalcDateTime{};
      double x = 0;
      bool ok = true;
      if (r->ctype != ODBC_TIME) {
        calcDt.year = odbcField(v[0]);
        calcDt.month = odbcField(v[1]);
        calcDt.day = odbcField(v[2]);
        ok = calcDateValid();
        if (ok) x = static_cast<double>(calcDateToSerial());
      }
      if (ok && r->ctype != ODBC_DATE) {
        const int32_t* t = r->ctype == ODBC_TIME ? v : v + 3;
        calcDt.hour = odbcField(t[0]);
        calcDt.minute = odbcField(t[1]);
        calcDt.second = odbcField(t[2]);
        ok = calcTimeValid();
        if (ok) x += calcTimeToDayFraction();
      }
      calcDt = saved;
      if (!ok) return calcPushType(CV_BLANK);
      return calcPushNumber(x);
    }
    default: return calcPushType(CV_BLANK);
  }
}

// ---- the functions -----------------------------------------------------------

// 174 (number, number, connection text): a new connection's number.
void odbcConnectFn(FnCall& c) {
  CalcValue* first = odbcFirst(c);
  if (c.count != 3) return odbcFail(first, ODBC_MSG_ARG_COUNT);
  if (!calcIsText(calcTop)) return odbcFail(first, ODBC_MSG_NO_TEXT);
  char* text = odbcTextArg(calcTop);
  if (!text) return odbcFail(first, ODBC_MSG_MEMORY);
  calcPop();
  double result = 0;
  if (first[0].type != CV_NUMBER || first[1].type != CV_NUMBER) {
    langUp.message(ODBC_MSG_BAD_ARG);
  } else {
    int conn = odbcIf.allocConnection();
    if (conn < 0) {
      odbcShowError(conn);
    } else {
      int r = odbcIf.connect(conn, text, 0, 0);
      if (r < 0)
        odbcShowError(r);
      else
        result = static_cast<double>(conn) + 1;
    }
  }
  std::free(text);
  odbcCut(first, result);
}

// 175 (number): the interface's name.
void odbcNameFn(FnCall&) {
  if (calcTop->type != CV_NUMBER) return langUp.message(ODBC_MSG_NOT_NUMBER);
  odbcCutText(calcTop, "ODBC", 4);
}

// 176 (statement, column, item 1-3): item 1 a text, 2 and 3 numbers.
void odbcColInfoFn(FnCall&) {
  CalcValue* first = calcTop - 2;
  for (CalcValue* a = first; a <= calcTop; ++a)
    if (a->type != CV_NUMBER) return odbcFail(first, ODBC_MSG_BAD_ARG);
  int k = odbcNumber(calcTop), col = odbcNumber(calcTop - 1), n = odbcNumber(first);
  calcPop();
  calcPop();
  if (!odbcIf.isOpen(n - 1)) {
    odbcShowError(n - 1);
    return odbcCut(first, 0.0);
  }
  if (k < 1 || k > 3) return langUp.message(ODBC_MSG_BAD_ARG);
  void* answer = nullptr;
  int r = odbcIf.columnInfo(n - 1, &answer, col, k);
  if (r != 0) return odbcShowError(r);
  if (k == 1) return odbcCutText(first, answer ? static_cast<const char*>(answer) : "", ODBC_TEXT_MAX);
  odbcCut(first, answer ? *static_cast<const int32_t*>(answer) : 0);
}

// 177 (connection), 184 (statement): closes it; the argument stays.
void odbcCloseFn(FnCall& c) {
  if (calcTop->type != CV_NUMBER) return langUp.message(ODBC_MSG_BAD_ARG);
  int n = odbcNumber(calcTop);
  int r = c.code == 256 + 177 ? odbcIf.disconnect(n - 1) : odbcIf.closeStmt(n - 1);
  if (r) odbcShowError(r);
}

// One parameter record from a pair (value, C type); 0 with the message to show.
int odbcParam(const CalcValue* v, const CalcValue* type, OdbcColumn* rec) {
  if (v->type == CV_NUMBER) {
    if (type->type != CV_NUMBER) return ODBC_MSG_BAD_ARG;
    int32_t code = static_cast<int32_t>(calcTruncToInt(type->v.num));
    double x = v->v.num;
    int32_t whole = static_cast<int32_t>(calcTruncToInt(x));
    switch (code) {
      case ODBC_INT8: rec->value.i8 = static_cast<int8_t>(whole); break;
      case ODBC_INT16: rec->value.i16 = static_cast<int16_t>(whole); break;
      case ODBC_INT32: rec->value.i32 = whole; break;
      case ODBC_FLOAT:
        rec->value.f = x > FLT_MAX ? FLT_MAX : x < -FLT_MAX ? -FLT_MAX : static_cast<float>(x);
        break;
      case ODBC_DOUBLE: rec->value.d = x; break;
      case ODBC_DATE: case ODBC_TIME: case ODBC_STAMP: break;  // nothing is stored
      default: return ODBC_MSG_BAD_ARG;
    }
    rec->ctype = code;
    return 0;
  }
  if (calcIsText(v)) {
    size_t len = v->v.str.len ? v->v.str.len : 1u;  // the terminator counts
    char* copy = static_cast<char*>(std::malloc(len));
    if (!copy) return ODBC_MSG_MEMORY;
    std::memcpy(copy, v->v.str.ptr, len - 1);
    copy[len - 1] = 0;
    rec->value.text = copy;
    rec->textLen = static_cast<int32_t>(len);
    rec->ctype = ODBC_TEXT;
    if (type->type != CV_NUMBER || type->v.num < static_cast<double>(ODBC_TEXT)) return ODBC_MSG_BAD_ARG;
    return 0;
  }
  return ODBC_MSG_BAD_ARG;
}

// 178 (connection, statement, pairs of value and C type): a new statement's
// number; 187 the same run at once: 0.
void odbcExecFn(FnCall& c) {
  CalcValue* first = odbcFirst(c);
  if (c.count < 2 || c.count % 2) return odbcFail(first, ODBC_MSG_BAD_ARG);
  int params = (c.count - 2) / 2;
  OdbcColumn* list = odbcColumnsNew(params);
  if (params > 0 && !list) return odbcFail(first, ODBC_MSG_MEMORY);
  for (int i = 0; i < params; ++i) {
    list[i].column = i + 1;
    int bad = odbcParam(first + 2 + 2 * i, first + 3 + 2 * i, &list[i]);
    if (bad) {
      odbcColumnsFree(list);
      return odbcFail(first, bad);
    }
  }
  char* stmt = calcIsText(first + 1) ? odbcTextArg(first + 1) : nullptr;
  if (!stmt) {
    odbcColumnsFree(list);
    return odbcFail(first, ODBC_MSG_MEMORY);
  }
  int n = odbcNumber(first);
  double result = 0;
  if (c.code == 256 + 178) {
    int r = odbcIf.execute(n - 1, stmt, params, list, 0);
    if (r < 0)
      odbcShowError(r);
    else
      result = static_cast<double>(r) + 1;
  } else {
    int r = odbcIf.execDirect(n - 1, stmt, list, params, 1);
    if (r < 0) odbcShowError(r);
  }
  std::free(stmt);
  odbcColumnsFree(list);
  odbcCut(first, result);
}

// Stores the top cell into a variable's cell, and pops it.
void odbcStoreTop(VarCell* cell) {
  if (cell) varStore(cell);
  calcPop();
}

// 179, 180, 181 (statement, then one column by number or name, or element
// references, or a one-dimensional array's handle): fetches a row. One
// column: its value; otherwise the values go into the variables or the
// array's elements from 1 and the result is 0.
void odbcFetchFn(FnCall& c) {
  CalcValue* first = odbcFirst(c);
  if (c.count < 2) return odbcCut(first, 0.0);
  enum { ONE, REFS, ARRAY } form;
  VarArrayDesc* array = nullptr;
  switch (calcTop->type) {
    case CV_NUMBER: case CV_STRING: case CV_SHORTSTR:
      if (c.count != 2) return odbcFail(first, ODBC_MSG_BAD_ARG);
      form = ONE;
      break;
    case CV_HANDLE11:
      for (CalcValue* a = first + 1; a <= calcTop; ++a)
        if (a->type != CV_HANDLE11) return odbcFail(first, ODBC_MSG_BAD_ARG);
      form = REFS;
      break;
    case CV_HANDLE12:
      array = static_cast<VarArrayDesc*>(calcTop->v.obj);
      if (c.count != 2 || !array || array->dims != 1) return odbcFail(first, ODBC_MSG_BAD_ARG);
      form = ARRAY;
      break;
    default: return odbcCut(first, 0.0);
  }
  if (first->type != CV_NUMBER) return odbcFail(first, ODBC_MSG_BAD_ARG);
  int n = odbcNumber(first);
  if (!odbcIf.isOpen(n - 1)) {
    odbcShowError(n - 1);
    return odbcCut(first, 0.0);
  }
  int columns = form == ONE ? 1 : form == REFS ? c.count - 1 : array->size[0];
  if (form != ONE) {
    int have = odbcIf.columnCount(n - 1);
    if (have < columns) {
      langUp.message(ODBC_MSG_FEW_COLUMNS);
      columns = have > 0 ? have : 0;
    }
  }
  OdbcColumn* list = odbcColumnsNew(columns);
  char* name = form == ONE && calcTop->type != CV_NUMBER ? odbcTextArg(calcTop) : nullptr;
  if ((columns > 0 && !list) || (form == ONE && calcTop->type != CV_NUMBER && !name)) {
    odbcColumnsFree(list);
    std::free(name);
    return odbcFail(first, ODBC_MSG_MEMORY);
  }
  for (int i = 0; i < columns; ++i) list[i].column = i + 1;
  if (form == ONE) {
    if (name)
      list->name = name;
    else
      list->column = odbcNumber(calcTop);
  }
  int r = odbcIf.fetch(n - 1, list, c.code == 256 + 180);
  std::free(name);
  if (r != 0) {
    if (r != ODBC_NO_ROW) odbcShowError(r);
    odbcColumnsFree(list);
    return odbcCut(first, 0.0);
  }
  if (form == ONE) {
    odbcPushValue(list);
    odbcColumnsFree(list);
    return calcMoveTopTo(first);
  }
  for (int i = 0; i < columns; ++i) {
    odbcPushValue(&list[i]);
    if (form == REFS) {
      odbcStoreTop(static_cast<VarCell*>(first[1 + i].v.obj));
    } else {
      int idx[3] = {i, 0, 0};
      odbcStoreTop(arrElementAt(array, idx, true));
    }
  }
  odbcColumnsFree(list);
  odbcCut(first, 0.0);
}

// 182 (statement): its number of result columns.
void odbcColumnsFn(FnCall&) {
  if (calcTop->type != CV_NUMBER) return langUp.message(ODBC_MSG_BAD_ARG);
  int n = odbcNumber(calcTop);
  if (!odbcIf.isOpen(n - 1)) {
    odbcShowError(n - 1);
    return calcSetNumber(0.0);
  }
  calcSetNumber(odbcIf.columnCount(n - 1));
}

// 183 (connection, one-dimensional array handle): the connection's texts into
// the array's elements from 1; the last text stored, or the connection number.
void odbcListFn(FnCall&) {
  CalcValue* first = calcTop - 1;
  VarArrayDesc* array = calcTop->type == CV_HANDLE12 ? static_cast<VarArrayDesc*>(calcTop->v.obj) : nullptr;
  if (!array || array->dims != 1 || first->type != CV_NUMBER) return odbcFail(first, ODBC_MSG_BAD_ARG);
  int n = odbcNumber(first);
  char** texts = odbcIf.listTexts(n - 1);
  const char* last = nullptr;
  for (int i = 0; texts && texts[i] && i < array->size[0]; ++i) {
    calcPush();
    odbcCutText(calcTop, texts[i], ODBC_TEXT_MAX);
    int idx[3] = {i, 0, 0};
    odbcStoreTop(arrElementAt(array, idx, true));
    last = texts[i];
  }
  if (last)
    odbcCutText(first, last, ODBC_TEXT_MAX);
  else
    odbcCut(first, n);
  std::free(texts);
}

// 185 (n): for 1 the last error's text ("NO ERROR" when there is none), for
// any other number its code.
void odbcErrorFn(FnCall&) {
  if (calcTop->type != CV_NUMBER) return langUp.message(ODBC_MSG_BAD_ARG);
  int which = odbcNumber(calcTop);
  int code = 0;
  char* text = nullptr;
  odbcIf.lastError(&code, &text);
  if (which == 1) {
    const char* t = code ? (text ? text : "") : "NO ERROR";
    odbcCutText(calcTop, t, ODBC_TEXT_MAX);
  } else {
    calcSetNumber(code);
  }
  std::free(text);
}

// 188 (connection): 1 when the connection query says yes.
void odbcQueryFn(FnCall&) {
  if (calcTop->type != CV_NUMBER) return langUp.message(ODBC_MSG_BAD_ARG);
  int r = odbcIf.connQuery(odbcNumber(calcTop) - 1);
  if (r < 0) odbcShowError(r);
  calcSetNumber(r > 0 ? 1.0 : 0.0);
}

// 189, 190, 191 (connection): 1 when the connection operation succeeded.
void odbcConnCallFn(FnCall& c) {
  int n = odbcNumber(calcTop);
  int (*op)(int) = c.code == 256 + 189 ? odbcIf.connCall1 : c.code == 256 + 190 ? odbcIf.connCall2 : odbcIf.connCall3;
  int r = op(n - 1);
  if (r) odbcShowError(r);
  calcCellRelease();
  calcSetNumber(r ? 0.0 : 1.0);
}

}  // namespace

void fnRegisterOdbc() {
  static const FnEntry rows[] = {
      {256 + 174, FN_COUNT, FN_ARGS_COUNT, odbcConnectFn},  // connect
      {256 + 175, 0, 1, odbcNameFn},                        // the interface's name
      {256 + 176, 0, 3, odbcColInfoFn},                     // column information
      {256 + 177, 0, 1, odbcCloseFn},                       // disconnect
      {256 + 178, FN_COUNT, FN_ARGS_COUNT, odbcExecFn},     // run a statement, keep its results
      {256 + 179, FN_COUNT, FN_ARGS_COUNT, odbcFetchFn},    // fetch a row
      {256 + 180, FN_COUNT, FN_ARGS_COUNT, odbcFetchFn},    // fetch a row (second form)
      {256 + 181, FN_COUNT, FN_ARGS_COUNT, odbcFetchFn},    // fetch a row (third form)
      {256 + 182, 0, 1, odbcColumnsFn},                     // number of result columns
      {256 + 183, 0, 2, odbcListFn},                        // a connection's texts into an array
      {256 + 184, 0, 1, odbcCloseFn},                       // close a statement
      {256 + 185, 0, 1, odbcErrorFn},                       // last error
      {256 + 187, FN_COUNT, FN_ARGS_COUNT, odbcExecFn},     // run a statement at once
      {256 + 188, 0, 1, odbcQueryFn},                       // connection query
      {256 + 189, 0, 1, odbcConnCallFn},                    // connection operations
      {256 + 190, 0, 1, odbcConnCallFn},
      {256 + 191, 0, 1, odbcConnCallFn},
  };
  fnRegister(rows, std::size(rows));
}
