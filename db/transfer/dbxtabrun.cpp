// The cross-tabulation run: one pass over the current view from its current
// record, sorting each live record into rows and columns and adding its values
// into the cells. Automatic rows and columns (one per distinct value of a
// field) are found through ordered maps under dbCompareValues' own order, so a
// record lands where a search of the entries in order would put it, at one
// lookup per record and field; a spelling met before is found by its bytes.
// Automatic rows keep the order "most recently matched first" as a stamp per
// row, applied once before the output. When the view's repeating tables take
// part, the tables the fields and the columns' conditions read advance in
// step under each record, one table row at a time.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/commands/dbunparse.h"
#include "db/services/dbcmdhelp.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbvalue.h"
#include "db/storage/dbview.h"
#include "db/transfer/dbtrhelp.h"
#include "db/transfer/dbxtab.h"
#include "db/views/dbfield.h"
#include "db/views/vwaccess.h"
#include "db/views/vwvalue.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/value.h"
#include "supervisor/keys/msgshow.h"

XtabRunState xtabRunState;

namespace {

// A field value as the maps keep it.
struct ValKey {
  uint8_t kind = DB_V_EMPTY;
  uint8_t err = 0;
  double num = 0;
  std::string text;
};

const void* keyData(const ValKey& k) {
  switch (k.kind) {
    case DB_V_NUMBER: return &k.num;
    case DB_V_TEXT: return k.text.c_str();
    default: return &k.err;
  }
}

struct ValLess {
  bool operator()(const ValKey& a, const ValKey& b) const {
    return dbCompareValues(0, a.kind, keyData(a), b.kind, keyData(b), 0) < 0;
  }
};

using ValMap = std::map<ValKey, int, ValLess>;
ValMap rowMap, colMap;
// The exact spellings met (kind and bytes): a value met again goes straight
// to the entry the ordered search gave it the first time, which no later
// entry changes.
using SeenMap = std::unordered_map<std::string, int>;
SeenMap rowSeen, colSeen;

std::string exactKey(const ValKey& k) {
  std::string s(1, static_cast<char>(k.kind));
  if (k.kind == DB_V_NUMBER)
    s.append(reinterpret_cast<const char*>(&k.num), sizeof k.num);
  else if (k.kind == DB_V_TEXT)
    s += k.text;
  else
    s += static_cast<char>(k.err);
  return s;
}

// The entry of a value, -1 when there is none yet.
int entryOf(const ValKey& k, const std::string& exact, const ValMap& map, SeenMap& seen) {
  const auto hit = seen.find(exact);
  if (hit != seen.end()) return hit->second;
  const auto it = map.find(k);
  if (it == map.end()) return -1;
  seen.emplace(exact, it->second);
  return it->second;
}

uint32_t stamp;                  // changes with every record and every step of the tables
uint32_t matchClock;             // counts the matches of automatic rows
std::vector<uint32_t> colStamp;  // defined column c: the stamp its test ran at
std::vector<uint8_t> colHeld;    // ... and whether it held
std::vector<uint32_t> rowUse;    // automatic row R0 + i: the clock of its last match

// The repeating tables: whether they take part (the view is not shown as one
// table and has more than one file), the tables the run walks, each once, and
// whether the row and column fields lie in one of them.
int tablesOn;
std::vector<DbViewTable*> tableList;
int rowInTable, colInTable;
int nesting;                     // a table walk is running

enum : int { CELL_STEP = 10, EVAL_STOP_A = 28, EVAL_STOP_B = 58 };

ValKey currentValue(int item) {
  ValKey k;
  vwGetItemValue(S.view, item, 1);
  k.kind = static_cast<uint8_t>(vwFetchKind);
  if (k.kind == DB_V_NUMBER) {
    k.num = vwFetchNum;
  } else if (k.kind == DB_V_TEXT) {
    const int size = vwItemSize(S.view, item);
    const char* t = static_cast<const char*>(vwFetchText);
    k.text.assign(t ? t : "", t ? strnlen(t, static_cast<size_t>(size > 0 ? size : 255)) : 0);
  } else if (k.kind == DB_V_ERROR && vwFetchState) {
    k.err = vwFetchState[0];
  }
  return k;
}

// The test of an entry: its condition, else it holds unless it is a catch-all.
int test(const uint8_t* code, uint16_t len, int other) {
  if (!code || !len) return !other;
  calcLastError = 0;
  CalcValue* v = calcEvalCompiled(code, len);
  const int err = calcLastError;
  const int held = v ? calcTopSign() != 0 : 0;
  if (v) calcPop();
  if (err == EVAL_STOP_A || err == EVAL_STOP_B) {
    msgEvalError();
    S.stop = 1;
    return 0;
  }
  return held;
}

int colTest(int c) {
  if (colStamp[static_cast<size_t>(c)] != stamp) {
    const XtabColumn& col = xtabDef.cols[c];
    colStamp[static_cast<size_t>(c)] = stamp;
    colHeld[static_cast<size_t>(c)] = static_cast<uint8_t>(test(col.xc_code, col.xc_codeLen, col.xc_flags & XTAB_OTHER));
  }
  return colHeld[static_cast<size_t>(c)];
}

XtabCell* cellOf(int r, int c) {
  XtabRow& row = xtabDef.rows[r];
  if (static_cast<uint32_t>(c) >= row.xr_cellCap) {
    const uint32_t cap = static_cast<uint32_t>(c / CELL_STEP + 1) * CELL_STEP;
    auto* cells = static_cast<XtabCell*>(memAllocZero(sizeof(XtabCell) * cap));
    if (!cells) {
      S.stop = 1;
      return nullptr;
    }
    if (row.xr_cells) std::memcpy(cells, row.xr_cells, sizeof(XtabCell) * row.xr_cellCap);
    memFree(&row.xr_cells);
    row.xr_cells = cells;
    row.xr_cellCap = cap;
  }
  return &row.xr_cells[c];
}

void addToCell(int r, int c) {
  const XtabColumn& col = xtabDef.cols[c];
  if (col.xc_op == XTAB_OP_NONE || col.xc_item < 0) return;
  XtabCell* k = cellOf(r, c);
  if (!k) return;
  vwGetItemValue(S.view, col.xc_item, 1);
  if (vwFetchKind != DB_V_NUMBER && vwFetchKind != DB_V_TEXT) return;
  const double v = vwFetchKind == DB_V_NUMBER ? vwFetchNum : 0;
  switch (col.xc_op) {
    case XTAB_OP_SUM: k->xk_sum += v; break;
    case XTAB_OP_COUNT: ++k->xk_count; break;
    case XTAB_OP_AVERAGE: ++k->xk_count; k->xk_sum += v; break;
    case XTAB_OP_MIN:
      if (!k->xk_has || v < k->xk_aux) k->xk_aux = v;
      break;
    case XTAB_OP_MAX:
      if (!k->xk_has || v > k->xk_aux) k->xk_aux = v;
      break;
    default: k->xk_aux += v * v; ++k->xk_count; k->xk_sum += v; break;
  }
  k->xk_has = 1;
}

// The stored form of a value (8 bytes for a number-class field, else the
// text with its terminator, at least 3 bytes).
int storeValue(const ValKey& k, int type, uint8_t** code, uint16_t* len) {
  size_t n = 8;
  if (dbTypeIsText(type)) n = std::max<size_t>(k.text.size() + 1, 3);
  auto* buf = static_cast<uint8_t*>(memAllocZero(n));
  if (!buf) return 0;
  if (k.kind == DB_V_NUMBER)
    dbPackSpecial(k.kind, type, &k.num, buf, static_cast<int>(n));
  else if (k.kind == DB_V_TEXT)
    dbPackSpecial(k.kind, type, k.text.c_str(), buf, static_cast<int>(std::min(n, k.text.size() + 1)));
  else
    dbPackSpecial(k.kind, type, &k.err, buf, static_cast<int>(n));
  *code = buf;
  *len = static_cast<uint16_t>(n);
  return 1;
}

void nameOf(char* name, int item) {
  const char* t = vwFormatItem(S.view, item, 0);
  const size_t n = t ? strnlen(t, XTAB_NAME - 1) : 0;
  std::memcpy(name, t ? t : "", n);
  std::memset(name + n, 0, XTAB_NAME - n);
}

void autoColumn(int r) {
  ValKey k = currentValue(S.colItem);
  std::string exact = exactKey(k);
  int c = entryOf(k, exact, colMap, colSeen);
  if (c < 0) {
    c = xtabDef.ncols;
    if (c >= 0xFFFE || !xtabColsGrow(c)) {
      S.stop = 1;
      return;
    }
    XtabColumn& col = xtabDef.cols[c];
    nameOf(col.xc_name, S.colItem);
    if (!storeValue(k, S.colType, &col.xc_code, &col.xc_codeLen)) {
      S.stop = 1;
      return;
    }
    col.xc_kind = k.kind;
    col.xc_op = xtabDef.options[3];
    std::memcpy(col.xc_field, xtabDef.valueField, XTAB_NAME - 1);
    col.xc_item = static_cast<int16_t>(col.xc_op ? S.valueItem : -1);
    colMap.emplace(std::move(k), c);
    colSeen.emplace(std::move(exact), c);
  }
  addToCell(r, c);
}

// A matched column: one whose field lies outside the tables waits to be
// added once for the record; any other is added now.
void takeColumn(int r, int c) {
  XtabColumn& col = xtabDef.cols[c];
  if (col.xc_flags & XTAB_OUTSIDE)
    col.xc_flags |= XTAB_PENDING;
  else
    addToCell(r, c);
}

// The record (at the tables' present rows) into the columns of row r.
void addToColumns(int r) {
  int matched = 0;
  for (int c = 0; c < S.C0 && !S.stop; ++c) {
    if (xtabDef.cols[c].xc_flags & XTAB_PENDING) {
      matched = 1;
    } else if (colTest(c)) {
      matched = 1;
      takeColumn(r, c);
    }
  }
  if (!matched && S.colOtherLo >= 0)
    for (int c = S.colOtherLo; c <= S.colOtherHi && !S.stop; ++c)
      if (xtabDef.cols[c].xc_flags & XTAB_OTHER) takeColumn(r, c);
  if (xtabDef.options[1] == 1 && !S.stop && (!tablesOn || colInTable)) autoColumn(r);
}

void addPending(int r) {
  for (int c = 0; c < S.C0 && !S.stop; ++c) {
    XtabColumn& col = xtabDef.cols[c];
    if (!(col.xc_flags & XTAB_PENDING)) continue;
    col.xc_flags = static_cast<uint8_t>(col.xc_flags & ~XTAB_PENDING);
    addToCell(r, c);
  }
}

// One table row of each listed table.
struct TableWalk {
  DbTableCursor c{};
  int32_t first = 0;  // the record's first linked row; 0 when it has none
  int atEnd = 0;
};

// Runs step for each row of the listed tables, the tables advancing in step
// (the second rows together, and so on; a table past its end reads as
// empty), then after once. A walk within a walk runs step and after once.
// The tables are put back on their first rows, so the next test of the same
// record sees them as the record's move left them.
template <typename Step, typename After>
void eachTableRow(Step step, After after) {
  if (nesting) {
    step();
    if (!S.stop) after();
    return;
  }
  ++nesting;
  std::vector<TableWalk> walk(tableList.size());
  int any = 0;
  for (size_t i = 0; i < tableList.size(); ++i) {
    TableWalk& w = walk[i];
    if (!tblCursorInit(S.view, tableList[i], &w.c)) {
      S.stop = 1;
      break;
    }
    const int32_t p = w.c.first(&w.c);
    if (p > 0 && w.c.fetch(&w.c, p, 0)) {
      w.first = p;
      any = 1;
    } else {
      w.atEnd = 1;
    }
  }
  if (S.stop) {
    // No memory for a table's cursor: nothing is added.
  } else if (!any) {
    step();
  } else {
    for (;;) {
      ++stamp;
      step();
      if (S.stop) break;
      int moved = 0;
      for (TableWalk& w : walk) {
        if (w.atEnd) continue;
        const int32_t p = w.c.step(&w.c, DB_STEP_FORWARD);
        if (p <= 0) {
          // Past its last row a table reads as empty, so that its last
          // row's values are not added again beside a longer table's rows.
          w.atEnd = 1;
          w.c.fetch(&w.c, 0, 0);
        } else if (!w.c.fetch(&w.c, p, 0)) {
          S.stop = 1;  // a row that is there but cannot be read
          break;
        } else {
          moved = 1;
        }
      }
      if (!moved || S.stop) break;
    }
    ++stamp;
    for (TableWalk& w : walk)
      if (w.first > 0 && w.c.position != w.first) w.c.fetch(&w.c, w.first, 0);
  }
  for (TableWalk& w : walk) tblCursorClose(&w.c);
  if (!S.stop) after();
  --nesting;
}

// The record into row r: across the tables' rows when they take part, the
// columns outside them once.
void addToRow(int r) {
  if (!tablesOn) {
    addToColumns(r);
    return;
  }
  eachTableRow([r] { addToColumns(r); },
               [r] {
                 addPending(r);
                 if (xtabDef.options[1] == 1 && !colInTable && !S.stop) autoColumn(r);
               });
}

void autoRow() {
  ValKey k = currentValue(S.rowItem);
  std::string exact = exactKey(k);
  int r = entryOf(k, exact, rowMap, rowSeen);
  if (r < 0) {
    r = xtabDef.nrows;
    if (r + 1 > XTAB_ROW_LIMIT) {
      char format[256];
      msgGetText(XTM_TOO_MANY_ROWS, format, sizeof format);
      msgErrorf(format, static_cast<int>(XTAB_ROW_LIMIT));
      S.stop = 1;
      return;
    }
    if (!xtabRowsGrow(r)) {
      S.stop = 1;
      return;
    }
    XtabRow& row = xtabDef.rows[r];
    nameOf(row.xr_name, S.rowItem);
    if (!storeValue(k, S.rowType, &row.xr_code, &row.xr_codeLen)) {
      S.stop = 1;
      return;
    }
    row.xr_kind = k.kind;
    rowMap.emplace(std::move(k), r);
    rowSeen.emplace(std::move(exact), r);
    rowUse.push_back(0);
  }
  rowUse[static_cast<size_t>(r - S.R0)] = ++matchClock;
  addToRow(r);
}
}  // namespace

namespace {

// A field name of the definition against the current view: its item, or -1
// after message 2164 with the name.
int resolveField(const char* name, int* type) {
  DbFieldRef* refs = nullptr;
  const uint8_t* at = cmdCursor;
  const int n = name[0] ? dbParseFieldRefs(name, &refs, 0) : 0;
  cmdCursor = at;
  int item = -1;
  if (n > 0 && refs && refs[0].view == S.view) item = refs[0].item;
  memFree(&refs);
  if (item < 0) {
    errorWith(XTM_RUN_FIELD, name);
    return -1;
  }
  *type = vwItemType(S.view, item);
  return item;
}

DbHandle* xtabPrimary() { return S.view && S.view->vw_nfiles && S.view->vw_files ? S.view->vw_files[0] : nullptr; }

int xtabRecordLive() {
  DbHandle* h = xtabPrimary();
  return h && h->curBuf && h->curBuf->live;
}

int aborted;

// One record forward past deleted ones; 0 at the end or after an abort.
int nextLive() {
  for (;;) {
    if (!dbRecSkipSync(S.view, 1, 0, 0)) return 0;
    dbProgressCount(++S.counter);
    if (xtabRecordLive()) return 1;
    if (dbCheckAbort()) {
      aborted = 1;
      return 0;
    }
  }
}

// Reads the output kind, the server texts and the output name; builds and
// makes the output and view files. 1, or 0 after the message.
int setupFiles() {
  S.kind = cmdCursor ? *cmdCursor++ : 0;
  if (S.kind > 3) S.kind = 0;
  S.storage = S.kind >= 2 ? DB_STORE_KIT : DB_STORE_OWN;
  S.server = S.kind == 3;
  if (S.kind == 3) {
    nstrncpy(S.serverName, prmText(), sizeof S.serverName - 1);
    nstrncpy(S.userName, prmText(), sizeof S.userName - 1);
    nstrncpy(S.password, prmText(), sizeof S.password - 1);
    std::memset(prmTextBuf, 0, sizeof prmTextBuf);
  }
  char name[CMD_TEXT_BUF];
  nstrncpy(name, prmText(), sizeof name - 1);
  static const char* const kExt[] = {"", "=db", "=fdb", "=fdb"};
  if (!name[0] || !fileBuildName(name, FOLDER_DATA, kExt[S.kind], &S.out)) {
    msgError(XTM_BAD_NAME);
    return 0;
  }
  if (S.kind >= 1) {
    char path[FILE_PATH_MAX];
    fileGetPath(path, &S.out);
    if (!fileBuildName(S.kind == 3 ? fileBaseName(path) : path, FOLDER_DATA, "=vws", &S.viewFile) ||
        (S.kind == 3 && !fileBuildName(name, FOLDER_AS_TYPED, "=fdb", &S.out))) {
      msgError(XTM_BAD_NAME);
      return 0;
    }
  }
  if (S.kind == 0 && fileExistsPlain(&S.out)) {
    msgError(XTM_OUT_EXISTS);
    return 0;
  }
  if ((S.kind == 1 && fileExistsPlain(&S.out)) || (S.kind >= 1 && fileExistsPlain(&S.viewFile))) {
    msgError(XTM_DB_EXISTS);
    return 0;
  }
  if (S.kind <= 1) {
    if (!fileCreate(&S.out)) {
      msgError(S.kind == 0 ? XTM_OUT_CREATE : XTM_DB_CREATE);
      return 0;
    }
    S.outMade = 1;
  }
  if (S.kind >= 1) {
    if (!fileCreate(&S.viewFile)) {
      msgError(S.kind == 1 ? XTM_VIEW_CREATE : XTM_DB_CREATE);
      return 0;
    }
    S.viewMade = 1;
    fileClose(&S.viewFile);
  }
  return 1;
}

int inTable(int item) { return tablesOn && item >= 0 && dbItemTable(S.view, item) != nullptr; }

void listTableOf(int item) {
  if (!inTable(item)) return;
  DbViewTable* t = dbItemTable(S.view, item);
  if (std::find(tableList.begin(), tableList.end(), t) == tableList.end()) tableList.push_back(t);
}

std::vector<std::string> seenNames;
void noteFieldName(const char* name) { seenNames.emplace_back(name); }

// Lists the tables of the fields a column's condition reads: the stored code
// back into its text, compiled once more only to hear the field names (the
// column keeps its code).
void listConditionTables(const XtabColumn& col) {
  if (!dbUnparseExpr(col.xc_code, col.xc_codeLen)) return;
  const std::string text = dbUnparseBuf;
  seenNames.clear();
  xtabFieldSeen = noteFieldName;
  xtabCompile(text.c_str());
  xtabFieldSeen = nullptr;
  for (const std::string& name : seenNames) {
    DbFieldRef* refs = nullptr;
    const uint8_t* at = cmdCursor;
    const int n = dbParseFieldRefs(name.c_str(), &refs, 0);
    cmdCursor = at;
    for (int i = 0; i < n && refs; ++i)
      if (refs[i].view == S.view) listTableOf(refs[i].item);
    memFree(&refs);
  }
  seenNames.clear();
}

// Resolves the definition's fields, lists the tables the run walks and finds
// the catch-all ranges. 1, or 0 after the message.
int setupDefinition() {
  S.R0 = xtabDef.nrows;
  S.C0 = xtabDef.ncols;
  S.rowItem = S.colItem = S.valueItem = -1;
  if (xtabDef.options[0] == 1 && (S.rowItem = resolveField(xtabDef.rowField, &S.rowType)) < 0) return 0;
  if (xtabDef.options[1] == 1 && (S.colItem = resolveField(xtabDef.colField, &S.colType)) < 0) return 0;
  if (xtabDef.valueField[0] && (S.valueItem = resolveField(xtabDef.valueField, &S.valueType)) < 0) return 0;
  if (xtabDef.options[0] == 1)
    S.labelSize = dbTypeIsText(S.rowType) ? vwItemSize(S.view, S.rowItem) : (S.R0 == 0 ? 8 : 0);
  rowInTable = inTable(S.rowItem);
  colInTable = inTable(S.colItem);
  listTableOf(S.rowItem);
  listTableOf(S.colItem);
  listTableOf(S.valueItem);
  S.rowOtherLo = S.rowOtherHi = S.colOtherLo = S.colOtherHi = -1;
  for (int r = 0; r < S.R0; ++r)
    if (xtabDef.rows[r].xr_other) {
      if (S.rowOtherLo < 0) S.rowOtherLo = r;
      S.rowOtherHi = r;
    }
  for (int c = S.C0 - 1; c >= 0; --c) {
    XtabColumn& col = xtabDef.cols[c];
    if (tablesOn && col.xc_code && col.xc_codeLen && !(col.xc_flags & XTAB_OTHER)) listConditionTables(col);
    listTableOf(col.xc_item);
    if (col.xc_flags) col.xc_flags = XTAB_OTHER;
    if (tablesOn && col.xc_item >= 0 && !inTable(col.xc_item)) col.xc_flags |= XTAB_OUTSIDE;
    if (col.xc_flags & XTAB_OTHER) {
      if (S.colOtherHi < 0) S.colOtherHi = c;
      S.colOtherLo = c;
    }
  }
  colStamp.assign(static_cast<size_t>(S.C0), 0);
  colHeld.assign(static_cast<size_t>(S.C0), 0);
  return 1;
}

// Automatic rows into the order "most recently matched first".
void orderRows() {
  const int n = xtabDef.nrows - S.R0;
  if (n <= 1) return;
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(),
                   [](int a, int b) { return rowUse[static_cast<size_t>(a)] > rowUse[static_cast<size_t>(b)]; });
  std::vector<XtabRow> rows(xtabDef.rows + S.R0, xtabDef.rows + xtabDef.nrows);
  for (int i = 0; i < n; ++i) xtabDef.rows[S.R0 + i] = rows[static_cast<size_t>(order[static_cast<size_t>(i)])];
}

// The pass over the records: 1 when it reached the end of the file.
int pass() {
  const int byRow = xtabDef.options[0] == 1;
  for (;;) {
    if (dbCheckAbort()) return 0;
    ++stamp;
    int took = 0;
    for (int r = 0; r < S.R0 && !S.stop; ++r) {
      const XtabRow& row = xtabDef.rows[r];
      if (test(row.xr_code, row.xr_codeLen, row.xr_other)) {
        took = 1;
        addToRow(r);
      }
    }
    if (!took && S.rowOtherLo >= 0)
      for (int r = S.rowOtherLo; r <= S.rowOtherHi && !S.stop; ++r)
        if (xtabDef.rows[r].xr_other) addToRow(r);
    if (byRow && !S.stop) {
      if (rowInTable)
        eachTableRow(autoRow, [] {});
      else
        autoRow();
    }
    if (S.stop) return 0;
    if (!nextLive()) return !aborted;
  }
}

void clearRun() {
  rowMap.clear();
  colMap.clear();
  rowSeen.clear();
  colSeen.clear();
  rowUse.clear();
  colStamp.clear();
  colHeld.clear();
  tableList.clear();
  stamp = matchClock = 0;
  aborted = 0;
  tablesOn = rowInTable = colInTable = nesting = 0;
}

}  // namespace

void xtabRunFree() {
  clearRun();
  xtabFree();
}

// Removes the files the run made.
static void dropFiles() {
  if (S.outMade) {
    if (S.out.flags & FILE_OPEN) fileClose(&S.out);
    fileDelete(&S.out);
  }
  if (S.viewMade) {
    if (S.viewFile.flags & FILE_OPEN) fileClose(&S.viewFile);
    fileDelete(&S.viewFile);
  }
  S.outMade = S.viewMade = 0;
}

int xtabRun() {
  S = XtabRunState{};
  S.out.handle = S.viewFile.handle = -1;
  S.view = dbCurView;
  clearRun();
  if (!S.view || !xtabPrimary()) return 0;
  tablesOn = !(S.view->vw_flags & DB_VIEW_TABLE_MODE) && S.view->vw_nfiles >= 2 && S.view->vw_ntables > 0;
  S.recCount = S.view->vw_order.count;
  int ok = setupFiles();
  if (ok) {
    ok = xtabRead(0);
    if (ok) ok = setupDefinition();
  }
  if (ok) {
    // From the view's current record: deleted ones are passed over. A view
    // left on its last record (as an earlier run leaves it) starts from its
    // first, so that a run again counts the whole order, not one record.
    S.counter = 1;
    const DbViewOrder& o = S.view->vw_order;
    if (o.count > 1 && o.ordinal >= o.count) dbRecRefresh(S.view, 0);
    dbRecSkipSync(S.view, 0, 0, 0);
    dbProgressCount(S.counter);
    DbHandle* h = xtabPrimary();
    int have = h->curBuf && h->curBuf->recNumber > 0;
    if (have && !xtabRecordLive()) have = nextLive();
    if (!have) {
      if (!aborted) msgError(XTM_NO_RECORD);
      ok = 0;
    }
  }
  if (ok) ok = pass() && !S.stop;
  if (ok) {
    orderRows();
    ok = S.kind == 0 ? xtabWriteText() : xtabWriteDatabase();
  }
  std::memset(S.password, 0, sizeof S.password);
  if (!ok) dropFiles();
  xtabRunFree();
  return ok;
}

double xtabCellValue(int r, int k, int* kind) {
  *kind = DB_V_TEXT;
  if (k <= 0) return 0;
  const int c = k - 1;
  const XtabRow& row = xtabDef.rows[r];
  *kind = DB_V_EMPTY;
  if (static_cast<uint32_t>(c) >= row.xr_cellCap || !row.xr_cells[c].xk_has) return 0;
  const XtabCell& cell = row.xr_cells[c];
  const double n = cell.xk_count;
  *kind = DB_V_NUMBER;
  switch (xtabDef.cols[c].xc_op) {
    case XTAB_OP_NONE: return 0;
    case XTAB_OP_COUNT: return n;
    case XTAB_OP_AVERAGE: return n != 0 ? cell.xk_sum / n : cell.xk_sum;
    case XTAB_OP_VARIANCE:
    case XTAB_OP_DEVIATION: {
      // One value has no spread: the cell stays empty. Rounding can leave a
      // tiny negative variance; it counts as 0, so the deviation is no NaN.
      if (cell.xk_count <= 1) {
        *kind = DB_V_EMPTY;
        return 0;
      }
      double var = (cell.xk_aux - cell.xk_sum * (cell.xk_sum / n)) / (n - 1);
      if (!(var > 0)) var = 0;
      return xtabDef.cols[c].xc_op == XTAB_OP_VARIANCE ? var : std::sqrt(var);
    }
    case XTAB_OP_MIN:
    case XTAB_OP_MAX: return cell.xk_aux;
    case XTAB_OP_SQUARES: return cell.xk_aux;
    default: return cell.xk_sum;
  }
}
