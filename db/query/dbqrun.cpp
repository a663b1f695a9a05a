// The query run: its set-up into slots (positioning, test, output start,
// action, finish), the scan over the chosen ranges, the positioning through a
// key's ranges or record numbers, the deferred reading of linked records, and
// the record tests and actions. The view's position saved by the caller comes
// back whenever the run leaves no output; counts and statistics go to the
// run's report. Per record the order is fixed: position, test, count, output
// start once, action, progress (at most four times a second), next position.
// A scan holds its primary file whole while no other user has it open, so
// it reads without a lock round trip per record; otherwise the storage reads
// position entries a block at a time under one shared hold.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/timer.h"
#include "db/commands/dbcheck.h"
#include "db/services/dbcmdhelp.h"
#include "db/commands/dbmaint.h"
#include "db/commands/dbstat.h"
#include "db/query/dbqout.h"
#include "db/query/dbqcomp.h"
#include "db/query/dbqplan.h"
#include "db/query/dbqrun.h"
#include "db/storage/ctindex.h"
#include "db/storage/ctnode.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbkit.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbvalue.h"
#include "db/storage/dbview.h"
#include "db/commands/dbfldacc.h"
#include "db/views/vwvalue.h"
#include "lang/expr/eval.h"
#include "lang/values/number.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/msgshow.h"

DbqRun dbqRunState;
DbqRunReport dbqLastRun;
int32_t* dbqReadLog;
int32_t dbqReadLogCap, dbqReadLogUsed;
DbqStatResult dbqLastStats[16];
int dbqKeepSelection;
int dbqCompileOff;
int32_t* dbqLastHits;
int32_t dbqLastNHits;
int dbqLastNStats;

namespace {

DbqRun& qr = dbqRunState;
DbView* twinSave;  // the view dbqViewSwap put aside
// Errors shown before the scan: one shown during it is a message pending
// for the user, and the run ends without its summary.
int errorsAtStart;
// The field-reference lists this run's precalculated code holds: every one
// is dropped when the run ends, however many there are.
std::vector<uint32_t> refHandles;
// The module's own routine for codes 244 and 245, back after the run.
int (*savedTopHook)(CalcCursor*);
int hookSaved;
// Set while the plan's key alone decides the criterion: keeps one selected
// position (the selection's output) without the record being read.
int (*keyKeep)(int32_t position);
int32_t keyOnlyPassed;
int32_t directFetched;

// The primary file held whole for the scan, and the file read through a
// scan window (records in file order, one read call per 64 KB).
DbHandle* scanHeld;
DbFileState* scanWindow;

DbView* runView() { return qr.qr_view ? qr.qr_view : dbCurView; }
DbHandle* primaryOf(DbView* v) { return v && v->vw_nfiles && v->vw_files ? v->vw_files[0] : nullptr; }

void logPosition(int32_t p) {
  if (!dbqReadLog || dbqReadLogUsed >= dbqReadLogCap) return;
  dbqReadLog[dbqReadLogUsed++] = p;
}

void logRead() {
  DbHandle* h = primaryOf(runView());
  if (h && h->curBuf) logPosition(h->curBuf->recNumber);
}

// Whether the run takes the primary record at hand, by the one rule of every
// plan: a deleted record only when the query restores deleted records.
int recordTaken() {
  const DbHandle* h = primaryOf(runView());
  return h && h->curBuf && dbRecQueryTakes(h->curBuf->live, qr.qr_undelete);
}

// The record at hand, when its action cannot be stored: the run stops there
// and says so, and its summary counts what was changed before.
int32_t stoppedHere() {
  const DbHandle* h = primaryOf(runView());
  qr.qr_stopat = h && h->curBuf && h->curBuf->recNumber > 0 ? h->curBuf->recNumber : -1;
  return 0;
}

// ---- Chains

int runTests() {
  for (DbqChain* c = qr.qr_testchain; c; c = c->ch_next)
    if (!c->ch_op()) return 0;
  return 1;
}
int runActions() {
  int r = 1;
  for (DbqChain* c = qr.qr_actionchain; c; c = c->ch_next) r &= c->ch_op() ? 1 : 0;
  return r;
}
int addTo(DbqOp* slot, DbqChain** chain, DbqOp runner, DbqOp op) {
  if (*slot == dbqTrue) {
    *slot = op;
    return 1;
  }
  if (!*chain) {
    auto* first = static_cast<DbqChain*>(memAllocZero(sizeof(DbqChain)));
    if (!first) {
      calcLastError = CE_VARMEM;
      return 0;
    }
    first->ch_op = *slot;
    *chain = first;
    *slot = runner;
  }
  auto* n = static_cast<DbqChain*>(memAllocZero(sizeof(DbqChain)));
  if (!n) {
    calcLastError = CE_VARMEM;
    return 0;
  }
  n->ch_op = op;
  n->ch_next = *chain;
  *chain = n;
  return 1;
}
void chainFree(DbqChain** c) {
  while (*c) {
    DbqChain* n = *c;
    *c = n->ch_next;
    memFree(&n);
  }
}

void testNodesFree(DbqTestNode** list) {
  while (*list) {
    DbqTestNode* n = *list;
    *list = n->tn_next;
    memFree(&n->tn_code);
    memFree(&n);
  }
}
void statNodesFree(DbqStatNode** list) {
  while (*list) {
    DbqStatNode* n = *list;
    *list = n->sn_next;
    dbStatFree(&n->sn_stat);
    memFree(&n);
  }
}

// ---- Tests

int testList(DbqTestNode* list) {
  for (DbqTestNode* n = list; n; n = n->tn_next)
    if (!dbqCritTest(n->tn_code, n->tn_len, n->tn_item)) return 0;
  return 1;
}
int mainTestAll() { return testList(qr.qr_maincrit); }
int mainTestOne() { return dbqCritTest(qr.qr_maincrit->tn_code, qr.qr_maincrit->tn_len, qr.qr_maincrit->tn_item); }

// The record tests compiled once for the run (null: the evaluator tests
// every record). A record the program decided in the scan window before it
// was fetched keeps that answer until it is tested.
DbqCompiled* compiled;
int32_t verdictAt;
int verdict;
// Records decided by comparing a field's text with the criterion's alone.
int32_t textCompared;
// When the compiled tests are the run's only ones and a passing record is
// kept by its position alone: the keeper, which the walk in the window then
// calls without fetching the record. Set when such a keeper failed.
int (*passKeep)(int32_t position);
int keepFailed;

int generalTests() {
  if (qr.qr_maincrit && !testList(qr.qr_maincrit)) return 0;
  if (qr.qr_condcopy && !dbqEvalTest(qr.qr_condcopy, qr.qr_condlen)) return 0;
  if (qr.qr_cond2copy && !dbqEvalTest(qr.qr_cond2copy, qr.qr_cond2len)) return 0;
  return 1;
}

void countText(uint8_t state) {
  if (state == DB_V_TEXT && dbqCompiledTextOnly(compiled)) ++textCompared;
}

int compiledTest() {
  DbHandle* h = dbqCompiledHandle(compiled);
  const DbRecBuf* b = h->curBuf;
  if (!b || !b->states || primaryOf(runView()) != h) return generalTests();
  int r;
  if (verdictAt > 0 && b->recNumber == verdictAt) {
    r = verdict;
  } else {
    r = dbqCompiledTest(compiled);
    if (r < 0) return generalTests();
  }
  verdictAt = 0;
  const int field = dbqCompiledTextField(compiled);
  if (field >= 0) countText(b->states[field]);
  return r;
}

// One table's criteria: some row satisfies all of them.
int tableGroupTest(DbqTableGroup* g) {
  DbView* v = runView();
  DbViewTable* t = g->tg_table;
  if (!dbRelKeySelect(v, t)) return 0;
  uint8_t key[CT_KEY_BUF];
  const int32_t p = dbTableFindMatch(v, t, 1, key);
  if (p <= 0 || !dbTableRecFetchRetry(v, t, p, qr.qr_lockread)) return 0;
  for (;;) {
    if (testList(static_cast<DbqTestNode*>(g->tg_list))) return 1;
    if (!dbTableStepSync(v, t, 1, qr.qr_lockread)) return 0;
  }
}
int tableTestAll() {
  for (DbqTableGroup* g = qr.qr_tablecrit; g; g = g->tg_next)
    if (!tableGroupTest(g)) return 0;
  return 1;
}
int tableTestOne() { return tableGroupTest(qr.qr_tablecrit); }

int condTest() { return dbqEvalTest(qr.qr_condcopy, qr.qr_condlen); }
int cond2Test() { return dbqEvalTest(qr.qr_cond2copy, qr.qr_cond2len); }
int residualTest() { return dbqEvalTest(dbQuery.dq_residual->cn_code, dbQuery.dq_residual->cn_len); }
int loadForTests() { return dbqLoadLinks(QN_TEST); }

// ---- Actions

int statsList(DbqStatNode* list) {
  DbView* v = runView();
  for (DbqStatNode* n = list; n; n = n->sn_next)
    if (!dbStatAccumulate(&n->sn_stat, v, n->sn_item)) {
      memFail();
      return 0;
    }
  return 1;
}
int statsMain() { return statsList(qr.qr_mainstats); }
int statsTables() {
  DbView* v = runView();
  for (DbqTableGroup* g = qr.qr_tablestats; g; g = g->tg_next) {
    DbViewTable* t = g->tg_table;
    if (!dbRelKeySelect(v, t)) continue;
    uint8_t key[CT_KEY_BUF];
    const int32_t p = dbTableFindMatch(v, t, 1, key);
    if (p <= 0 || !dbTableRecFetchRetry(v, t, p, 0)) continue;
    do {
      if (!statsList(static_cast<DbqStatNode*>(g->tg_list))) return 0;
    } while (dbTableStepSync(v, t, 1, 0));
  }
  return 1;
}

int assignAll() {
  DbView* v = runView();
  int count = 0;
  // A mark changed just before reads the record again without its lock.
  DbHandle* h = primaryOf(v);
  if (h && h->curBuf && !h->curBuf->locked && !dbViewRecLock(v, 1, 1)) return 0;
  for (DbqTestNode* n = qr.qr_assign; n; n = n->tn_next) {
    const int item = n->tn_item & 0x7FFF;
    calcLastError = 0;
    CalcValue* top = dbExprEvalItem(n->tn_code, n->tn_len, v, item);
    if (calcLastError || top->type == CV_ERROR) {
      if (!calcLastError) calcLastError = top->v.err;
      calcPop();
      msgEvalError();
      return 0;
    }
    const int stored = dbViewOps.putItemValue(v, item, 1);
    calcPop();
    if (!stored) {
      const char* name = dbViewOps.itemName ? dbViewOps.itemName(v, item) : nullptr;
      char format[256];
      msgGetText(DBQ_STORE_REFUSED, format, sizeof format);
      msgErrorf(format, name ? name : "");
      return 0;
    }
    ++count;
  }
  if (!dbViewOps.writeRecord(v)) return stoppedHere();
  qr.qr_changed += count;
  return 1;
}

int markRecord(int subOp) {
  if (!dbDeleteRun(subOp, 0)) return stoppedHere();
  ++qr.qr_changed;
  return 1;
}
int undeleteAction() { return markRecord(1); }
int deleteAction() { return markRecord(2); }

// Tests and benchmarks keep a selecting query's positions in memory instead
// of a selection file.
int keepAt(int32_t position) {
  if (qr.qr_nhits == qr.qr_caphits) {
    const int32_t cap = qr.qr_caphits ? qr.qr_caphits * 2 : 64;
    auto* grown = static_cast<int32_t*>(memAlloc(sizeof(int32_t) * static_cast<size_t>(cap)));
    if (!grown) return 0;
    if (qr.qr_hits) std::memcpy(grown, qr.qr_hits, sizeof(int32_t) * static_cast<size_t>(qr.qr_nhits));
    memFree(&qr.qr_hits);
    qr.qr_hits = grown;
    qr.qr_caphits = cap;
  }
  qr.qr_hits[qr.qr_nhits++] = position;
  return 1;
}

int keepAction() {
  DbHandle* h = primaryOf(runView());
  if (!h || !h->curBuf) return 0;
  return keepAt(h->curBuf->recNumber);
}

// ---- Set-up helpers

DbqTableGroup* tableGroup(DbqTableGroup** list, DbViewTable* t, bool atEnd) {
  DbqTableGroup** place = list;
  for (; *place; place = &(*place)->tg_next)
    if ((*place)->tg_table == t) return *place;
  auto* g = static_cast<DbqTableGroup*>(memAllocZero(sizeof(DbqTableGroup)));
  if (!g) return nullptr;
  g->tg_table = t;
  if (atEnd) {
    *place = g;
  } else {
    g->tg_next = *list;
    *list = g;
  }
  return g;
}

DbqTestNode* testNode(int item, const uint8_t* code, size_t len) {
  auto* n = static_cast<DbqTestNode*>(memAllocZero(sizeof(DbqTestNode)));
  if (!n) return nullptr;
  n->tn_item = static_cast<int16_t>(item);
  n->tn_code = static_cast<uint8_t*>(memAlloc(len ? len : 1));
  if (!n->tn_code) {
    memFree(&n);
    return nullptr;
  }
  std::memcpy(n->tn_code, code, len);
  n->tn_len = static_cast<uint32_t>(len);
  return n;
}

int itemOf(int item) {
  // Items named in the query are looked up again by name in the twin.
  if (!twinSave || !dbViewOps.itemName || !dbViewOps.findItem) return item;
  const char* name = dbViewOps.itemName(twinSave, item);
  const int i = name ? dbViewOps.findItem(runView(), name) : -1;
  return i >= 0 ? i : item;
}

int actionStep() {
  DbCritNode* a = dbQuery.dq_actions;
  if (!a) return 1;
  qr.qr_hasactions = 1;
  // Every action by its kind: a mark neither hides the assignments beside it
  // nor becomes an assignment without code.
  for (; a; a = a->cn_next) {
    if (a->cn_kind == DBQ_RESTORE_NODE || a->cn_kind == DBQ_DELETE_NODE) {
      const bool restore = a->cn_kind == DBQ_RESTORE_NODE;
      if (restore ? qr.qr_delete : qr.qr_undelete) {
        calcLastError = CE_NOFUNC;
        msgError(DBQ_BOTH_MARKS);
        return 0;
      }
      (restore ? qr.qr_undelete : qr.qr_delete) = 1;
      continue;
    }
    if (!a->cn_code) continue;
    DbqTestNode* n = testNode(itemOf(a->cn_item), a->cn_code, a->cn_len);
    if (!n) return 0;
    n->tn_next = qr.qr_assign;
    qr.qr_assign = n;
  }
  return 1;
}

int criteriaStep() {
  DbView* v = runView();
  for (DbFieldCrit* fc = dbQuery.dq_fields; fc; fc = fc->fc_next) {
    fc->fc_item = static_cast<int16_t>(itemOf(fc->fc_item));
    const int item = fc->fc_item;
    DbViewTable* table = dbItemTable(v, item);
    // A view in table mode shows the primary file itself as its table.
    if (table && table->vt_fileslot == 0) table = nullptr;
    for (DbCritNode* c = fc->fc_nodes; c; c = c->cn_next) {
      switch (c->cn_kind) {
        case DBQ_FIELD_COND: {
          DbqTestNode* n = testNode(item, c->cn_code, c->cn_len);
          if (!n) return 0;
          if (table) {
            DbqTableGroup* g = tableGroup(&qr.qr_tablecrit, table, false);
            if (!g) {
              testNodesFree(&n);
              return 0;
            }
            n->tn_next = static_cast<DbqTestNode*>(g->tg_list);
            g->tg_list = n;
          } else {
            n->tn_next = qr.qr_maincrit;
            qr.qr_maincrit = n;
          }
          break;
        }
        case DBQ_FIELD_STAT: {
          dbqMarkItem(item, QN_OUTPUT);
          DbqStatNode** list = &qr.qr_mainstats;
          if (table) {
            DbqTableGroup* g = tableGroup(&qr.qr_tablestats, table, true);
            if (!g) return 0;
            list = reinterpret_cast<DbqStatNode**>(&g->tg_list);
          }
          DbqStatNode** tail = list;
          bool known = false;
          for (; *tail; tail = &(*tail)->sn_next)
            if ((*tail)->sn_item == item) known = true;
          if (known) break;
          auto* s = static_cast<DbqStatNode*>(memAllocZero(sizeof(DbqStatNode)));
          if (!s) return 0;
          s->sn_item = static_cast<int16_t>(item);
          s->sn_crit = fc;
          dbStatInit(&s->sn_stat, v, item);
          *tail = s;
          break;
        }
        case DBQ_RESTORE_NODE:
        case DBQ_DELETE_NODE: {
          if (table) {
            msgError(DBQ_TABLE_ACTION);
            return 0;
          }
          const bool restore = c->cn_kind == DBQ_RESTORE_NODE;
          if (restore ? qr.qr_delete : qr.qr_undelete) {
            calcLastError = CE_NOFUNC;
            msgError(DBQ_BOTH_MARKS);
            return 0;
          }
          (restore ? qr.qr_undelete : qr.qr_delete) = 1;
          qr.qr_hasactions = 1;
          break;
        }
        case DBQ_ASSIGN: {
          if (table) {
            msgError(DBQ_TABLE_ACTION);
            return 0;
          }
          DbqTestNode* n = testNode(item, c->cn_code, c->cn_len);
          if (!n) return 0;
          n->tn_next = qr.qr_assign;
          qr.qr_assign = n;
          qr.qr_hasactions = 1;
          break;
        }
        default: break;
      }
    }
  }
  return 1;
}

// Precalculates one test node in place; its ranges into *groups with AND.
int prepareNode(DbqTestNode* n, DbRangeGroup** groups) {
  const int16_t saved = dbCurItem;
  dbCurItem = n->tn_item;
  uint8_t* code = nullptr;
  uint32_t len = 0;
  DbRangeGroup* g = nullptr;
  const int ok = dbqPrecalc(n->tn_code, n->tn_len, &code, &len, groups ? &g : nullptr);
  dbCurItem = saved;
  if (!ok) return 0;
  memFree(&n->tn_code);
  n->tn_code = code;
  n->tn_len = len;
  n->tn_result = 1;
  if (groups) {
    if (!*groups) *groups = g;
    else dbqRangeMerge(groups, g, 1);
  }
  return 1;
}

int prepareCond(const DbCritNode* c, uint8_t** out, uint32_t* outLen, DbRangeGroup** groups) {
  if (!c || !c->cn_code) return 1;
  const int16_t saved = dbCurItem;
  dbCurItem = c->cn_item;
  DbRangeGroup* g = nullptr;
  const int ok = dbqPrecalc(c->cn_code, c->cn_len, out, outLen, &g);
  dbCurItem = saved;
  if (!ok) return 0;
  if (!*groups) *groups = g;
  else dbqRangeMerge(groups, g, 1);
  return 1;
}

bool constantTrue(const DbqTestNode* n) { return n->tn_len == 2 && n->tn_code[0] == OP_ONE && n->tn_code[1] == 0; }

int prepare() {
  DbRangeGroup* groups = nullptr;
  for (DbqTestNode* a = qr.qr_assign; a; a = a->tn_next)
    if (!prepareNode(a, nullptr)) return 0;
  for (DbqTableGroup* g = qr.qr_tablecrit; g; g = g->tg_next)
    for (DbqTestNode* n = static_cast<DbqTestNode*>(g->tg_list); n; n = n->tn_next)
      if (!prepareNode(n, &groups)) {
        dbqGroupsFree(&groups);
        return 0;
      }
  for (DbqTestNode** p = &qr.qr_maincrit; *p;) {
    if (!prepareNode(*p, &groups)) {
      dbqGroupsFree(&groups);
      return 0;
    }
    if (constantTrue(*p)) {
      DbqTestNode* n = *p;
      *p = n->tn_next;
      n->tn_next = nullptr;
      testNodesFree(&n);
      continue;
    }
    p = &(*p)->tn_next;
  }
  if (!prepareCond(dbQuery.dq_cond, &qr.qr_condcopy, &qr.qr_condlen, &groups) ||
      !prepareCond(dbQuery.dq_cond2, &qr.qr_cond2copy, &qr.qr_cond2len, &groups)) {
    dbqGroupsFree(&groups);
    return 0;
  }
  dbqGroupsFree(&dbQuery.dq_plan);
  DbRangeGroup* unusable = nullptr;
  dbQuery.dq_plan = dbqChoosePlan(&groups, &unusable);
  if (dbqReportSwitch) {
    dbqReportPlan(dbQuery.dq_plan, groups, unusable);
    // The groups that lost are tested too, as the report listed them.
    DbRangeGroup** tail = &unusable;
    while (*tail) tail = &(*tail)->rg_next;
    *tail = groups;
    groups = nullptr;
  }
  dbqResidual(unusable);
  dbqGroupsFree(&unusable);
  dbqGroupsFree(&groups);
  return 1;
}

bool keyDecides(DbView* v, const DbRangeGroup* plan);

int install() {
  DbView* v = runView();
  DbRangeGroup* plan = dbQuery.dq_plan;
  keyKeep = nullptr;
  qr.qr_firstinrange = dbqRecFirst;
  qr.qr_nextinrange = dbqRecNext;
  if (plan && plan->rg_kind == RG_KEY) {
    DbHandle* h = primaryOf(v);
    DbKeyDef* k = dbKeySelect(h, plan->rg_fieldno);
    if (!k) return 0;
    memFree(&dbQuery.dq_hikey);
    dbQuery.dq_hikey = static_cast<uint8_t*>(memAllocZero(CT_KEY_BUF));
    if (!dbQuery.dq_hikey) return 0;
    if (v->vw_order.kind != DB_ORDER_KEY || v->vw_order.keyField != plan->rg_fieldno)
      dbOrderSet(v, DB_ORDER_KEY, plan->rg_fieldno, nullptr);
    if (v->vw_order.kind != DB_ORDER_KEY) return 0;
    if (k->segDescending[0]) dbqRangeReverse(plan);
    qr.qr_keyfield = plan->rg_fieldno;
    qr.qr_firstinrange = dbqKeyFirst;
    qr.qr_nextinrange = dbqKeyNext;
  }
  qr.qr_test = dbqTrue;
  chainFree(&qr.qr_testchain);
  int ok = 1;
  if (qr.qr_tablecrit) ok &= dbqAddTest(qr.qr_tablecrit->tg_next ? tableTestAll : tableTestOne);
  dbqCompiledFree(&compiled);
  verdictAt = 0;
  if (!dbqCompileOff && (qr.qr_maincrit || qr.qr_condcopy || qr.qr_cond2copy))
    compiled = dbqCompile(v, qr.qr_maincrit, qr.qr_condcopy, qr.qr_condlen, qr.qr_cond2copy, qr.qr_cond2len);
  if (compiled) {
    ok &= dbqAddTest(compiledTest);
  } else {
    if (qr.qr_maincrit) ok &= dbqAddTest(qr.qr_maincrit->tn_next ? mainTestAll : mainTestOne);
    if (qr.qr_condcopy) ok &= dbqAddTest(condTest);
    if (qr.qr_cond2copy) ok &= dbqAddTest(cond2Test);
  }
  if (qr.qr_test != dbqTrue) ok &= dbqAddTest(loadForTests);
  if (dbQuery.dq_residual) ok &= dbqAddTest(residualTest);
  qr.qr_action = qr.qr_outstart = dbqTrue;
  qr.qr_finish = dbqRestore;
  chainFree(&qr.qr_actionchain);
  if (qr.qr_selectonly && dbqKeepSelection) {
    qr.qr_outstart = dbqTrue;
    qr.qr_action = keepAction;
    keyKeep = keepAt;
  } else if (qr.qr_selectonly && qr.qr_noutfields > 0) {
    qr.qr_outstart = dbqDbStart;
    qr.qr_action = dbqDbAppend;
    ok &= dbqAddAction(dbqLoadForAction);
    qr.qr_finish = dbqDbFinish;
  } else if (qr.qr_selectonly) {
    qr.qr_outstart = dbqSelStart;
    qr.qr_action = dbqSelAppend;
    qr.qr_finish = dbqSelFinish;
    keyKeep = dbqSelAppendAt;
  } else {
    if (qr.qr_mainstats) ok &= dbqAddAction(statsMain);
    if (qr.qr_tablestats) ok &= dbqAddAction(statsTables);
    if (qr.qr_assign) ok &= dbqAddAction(assignAll);
    if (qr.qr_undelete) ok &= dbqAddAction(undeleteAction);
    if (qr.qr_delete) ok &= dbqAddAction(deleteAction);
    if (qr.qr_action != dbqTrue) ok &= dbqAddAction(dbqLoadForAction);
  }
  passKeep = nullptr;
  if (compiled && !qr.qr_tablecrit && !dbQuery.dq_residual && !qr.qr_actionchain)
    passKeep = qr.qr_action == keepAction ? keepAt : qr.qr_action == dbqSelAppend ? dbqSelAppendAt : nullptr;
  if (keyKeep && !keyDecides(v, plan)) keyKeep = nullptr;
  return ok;
}

void keepStats() {
  dbqLastNStats = 0;
  auto keep = [](DbqStatNode* list) {
    for (DbqStatNode* n = list; n && dbqLastNStats < 16; n = n->sn_next) {
      DbqStatResult& r = dbqLastStats[dbqLastNStats++];
      r.item = n->sn_item;
      r.code = static_cast<int16_t>(n->sn_crit ? 0 : 0);
      for (DbCritNode* c = n->sn_crit ? n->sn_crit->fc_nodes : nullptr; c; c = c->cn_next)
        if (c->cn_kind == DBQ_FIELD_STAT) {
          r.code = static_cast<int16_t>(c->cn_len);
          break;
        }
      r.count = n->sn_stat.count;
      r.sum = n->sn_stat.sum;
      r.min = n->sn_stat.min;
      r.max = n->sn_stat.max;
    }
  };
  keep(qr.qr_mainstats);
  for (DbqTableGroup* g = qr.qr_tablestats; g; g = g->tg_next) keep(static_cast<DbqStatNode*>(g->tg_list));
}

// ---- Scan

// The progress row is redrawn (and the abort key polled) at most four times
// a second: a fast scan would otherwise spend its time on the message row.
constexpr uint64_t kProgressMs = 250;
int progressDue() { return sysClock.monoMs() - qr.qr_shownms >= kProgressMs; }

// Record-number positioning: the view's position in its order.
double hiValue;
uint16_t hiOps;
int recHighCheck();
// Whether record p is within the range's high bound.
bool highAllows(int32_t p) {
  const double n = static_cast<double>(p);
  return (hiOps & OP_HIGHINF) || (n < hiValue && (hiOps & OP_LTVAL)) || (n == hiValue && (hiOps & OP_EQVAL));
}

// Whether the walk in natural order may fetch each record straight into the
// primary file's buffer: the run holds the file whole and reads it through
// its scan window, the view shows that file alone (no related files, no
// detail views, no twin, no records being entered) and nothing is locked.
bool directWalk(DbView* v) {
  DbHandle* h = primaryOf(v);
  return h && scanHeld == h && scanWindow == h->fileState && qr.qr_nextinrange == dbqRecNext && !qr.qr_lockread &&
         v->vw_order.kind == DB_ORDER_NATURAL && v->vw_nfiles == 1 && !v->vw_link && !v->vw_twin &&
         !(v->vw_flags & DB_VIEW_DEFCOPY) && h->pendingLow == 0 && h->curBuf && h->curBuf->recNumber > 0;
}

// The next record of the natural order loaded as the view's step loads it,
// without the step's cursor, lock-retry wrapper and link pass per record;
// the end of the file is left to the view's own step, so the view ends the
// walk as it always has.
int directNext(DbKeyRange* range) {
  DbView* v = runView();
  DbHandle* h = primaryOf(v);
  int32_t p = h->curBuf->recNumber + 1;
  const int32_t count = h->fileState->recCount;
  if (p <= 1 || p > count) return dbqRecNext(range);
  // The records the compiled tests turn down where they lie in the window
  // are counted as read and passed over unfetched; the scan goes on with the
  // next record that passes or that the evaluator must decide.
  if (compiled && dbqCompiledHandle(compiled) == h) {
    // The window's records are taken a run at a time; the run is taken
    // again after anything that could have read the file.
    DbRecImage images[64];
    int have = 0, used = 0;
    for (; p <= count && highAllows(p); ++p) {
      if (used == have) {
        have = dbRecWindowImages(h, p, count, images, 64);
        used = 0;
        if (have == 0) break;
      }
      const DbRecImage& image = images[used++];
      int passed = 0;
      if (dbRecQueryTakes(image.live, qr.qr_undelete)) {
        const int r = dbqCompiledTestImage(compiled, &image);
        // A passing record is fetched for its output, unless its position
        // is all the output keeps (and the output has started).
        if (r < 0 || (r > 0 && !(passKeep && qr.qr_passed > 0))) {
          verdictAt = r > 0 ? p : 0;
          verdict = r > 0;
          break;
        }
        passed = r;
        const int field = dbqCompiledTextField(compiled);
        if (field >= 0) countText(image.states[field]);
      }
      ++directFetched;
      logPosition(p);
      ++qr.qr_read;
      if (passed) {
        ++qr.qr_passed;
        if (!passKeep(p)) {
          keepFailed = 1;
          return 0;
        }
      }
      if (qr.qr_read % 64 == 0 && progressDue()) {
        // The progress row lets the display's messages run: the records
        // after it are taken from the window again.
        used = have;
        if (dbqProgress()) {
          // Stopped here: the record is the view's, as after its test.
          dbqDeferLinks();
          if (dbRecFetchWindow(h, p)) {
            v->vw_order.ordinal = p;
            dbCalcFieldsUpdate(v, 0);
            if (v->vw_recpos) v->vw_recpos[0] = p - 1;
          }
          return 0;
        }
      }
    }
    if (p > count) {
      // The file's last record, passed over, is the view's when its step
      // finds no next one.
      dbqDeferLinks();
      if (!dbRecFetchWindow(h, count)) return 0;
      v->vw_order.ordinal = count;
      dbCalcFieldsUpdate(v, 0);
      dbRecPosSave(v);
      return dbqRecNext(range);
    }
  }
  dbqDeferLinks();
  if (!dbRecFetchWindow(h, p)) return 0;
  ++directFetched;
  v->vw_order.ordinal = p;
  dbCalcFieldsUpdate(v, 0);
  return recHighCheck();
}

int scanRange(DbKeyRange* range) {
  int result = 1;
  if (!qr.qr_firstinrange(range)) return 1;
  DbView* v = runView();
  const DbqRangeOp next = directWalk(v) ? directNext : qr.qr_nextinrange;
  keepFailed = 0;
  dbRecPosClear(v);
  ++qr.qr_read;
  const int aborted = dbqProgress();
  --qr.qr_read;
  if (aborted) return 1;
  do {
    calcLastError = 0;
    logRead();
    const int passed = recordTaken() && qr.qr_test();
    ++qr.qr_read;
    if (calcLastError) return result;
    if (passed) {
      ++qr.qr_passed;
      if (qr.qr_passed == 1 && !qr.qr_outstart()) return 0;
      if (!qr.qr_action()) return 0;
    }
    if (qr.qr_read % 64 == 0 && progressDue() && dbqProgress()) return result;
    dbRecPosSave(v);
  } while (next(range));
  if (keepFailed) return 0;
  return result;
}

int recHighCheck() {
  DbView* v = runView();
  DbHandle* h = primaryOf(v);
  if (!h || h->noRecord || !h->curBuf || h->curBuf->recNumber <= 0) return 0;
  if (hiOps & OP_HIGHINF) return 1;
  // Record-number plans are used in natural order only: the number is the position.
  const double n = static_cast<double>(h->curBuf->recNumber);
  return (n < hiValue && (hiOps & OP_LTVAL)) || (n == hiValue && (hiOps & OP_EQVAL));
}

}  // namespace

int dbqTopMember(CalcCursor* code) {
  if (code->end - code->cur < 2) return 0;
  const int number = memGetUShort(code->cur);
  code->cur += 2;
  const DbqTopTable* t = number < qr.qr_ntopn ? &qr.qr_topn[number] : nullptr;
  int found = 0;
  for (int i = 0; t && !found && i < t->tt_count; ++i) {
    if (t->tt_text) {
      if (!calcPushString(static_cast<char* const*>(t->tt_values)[i])) return 0;
    } else {
      calcPushNumber(static_cast<const double*>(t->tt_values)[i]);
    }
    calcHooks.dbItem(OP_ITEM251);  // the current field's value
    found = calcCompareTop2() == 0;
    calcPop();
  }
  calcPushNumber(found ? 1.0 : 0.0);
  return 1;
}

void dbqTopTablesFree() {
  for (int i = 0; i < qr.qr_ntopn; ++i) {
    DbqTopTable& t = qr.qr_topn[i];
    if (t.tt_text)
      for (int k = 0; t.tt_values && k < t.tt_count; ++k) memFree(&static_cast<char**>(t.tt_values)[k]);
    memFree(&t.tt_values);
  }
  memFree(&qr.qr_topn);
  qr.qr_ntopn = 0;
}

void dbqKeepRefHandle(uint32_t handle) { refHandles.push_back(handle); }

int dbqTrue() { return 1; }

int dbqAddTest(DbqOp op) { return addTo(&qr.qr_test, &qr.qr_testchain, runTests, op); }
int dbqAddAction(DbqOp op) { return addTo(&qr.qr_action, &qr.qr_actionchain, runActions, op); }

int dbqEvalTest(const uint8_t* code, size_t len) {
  DbView* v = runView();
  CalcValue* top = dbExprEvalView(code, len, v);
  calcLastError = 0;
  const int r = top->type == CV_NUMBER && top->v.num != 0.0;
  calcPop();
  return r;
}

int dbqCritTest(const uint8_t* code, size_t len, int item) {
  DbView* v = runView();
  CalcValue* top = dbExprEvalItem(code, len, v, item);
  calcLastError = 0;
  const int r = top->type == CV_NUMBER && top->v.num != 0.0;
  calcPop();
  return r;
}

void dbqMarkItem(int item, uint16_t flag) {
  qr.qr_lockread = 0;
  if (dbQuery.dq_mainuse & flag) return;
  DbView* v = runView();
  if (!v || item < 0 || item >= v->vw_nitems) return;
  const DbViewItem& it = v->vw_items[item];
  if ((it.vi_flags & DB_ITEM_FIELD) && !(it.vi_flags & DB_ITEM_OWNVALUE)) {
    if (it.vi_fileslot == 0) return;
    for (int i = 0; v->vw_rels && dbQuery.dq_linkuse && i + 1 < v->vw_nfiles; ++i) {
      DbViewRelation& r = v->vw_rels[i];
      if (dbRelSlot(v, &r) != it.vi_fileslot) continue;
      if (dbQuery.dq_linkuse[i] & flag) return;
      dbQuery.dq_linkuse[i] |= flag;
      if (r.vr_flags & DB_REL_KEYED)
        for (int k = 0; r.vr_linkitems && k < DB_KEY_SEGMENTS && r.vr_linkitems[k] != -1; ++k)
          dbqMarkItem(r.vr_linkitems[k], flag);
      return;
    }
    return;
  }
  dbQuery.dq_mainuse |= flag;
}

// ---- Deferred linked records

void dbqDeferLinks() {
  DbView* v = runView();
  const uint16_t flag = qr.qr_test == dbqTrue ? QN_OUTPUT : QN_TEST;
  for (int i = 0; v->vw_rels && i + 1 < v->vw_nfiles; ++i) {
    const uint16_t use = dbQuery.dq_linkuse ? dbQuery.dq_linkuse[i] : 0xFFFF;
    if (dbQuery.dq_residual || !((dbQuery.dq_mainuse | use) & flag)) v->vw_rels[i].vr_flags |= DB_REL_DEFERRED;
  }
  if (!(dbQuery.dq_mainuse & flag)) v->vw_flags2 |= DB_VIEW2_CALC_HELD;
}

int dbqLoadLinks(uint16_t flag) {
  DbView* v = runView();
  for (int i = 0; v->vw_rels && i + 1 < v->vw_nfiles; ++i) {
    DbViewRelation& r = v->vw_rels[i];
    const uint16_t use = dbQuery.dq_linkuse ? dbQuery.dq_linkuse[i] : 0xFFFF;
    if (!(r.vr_flags & DB_REL_DEFERRED) || !((dbQuery.dq_mainuse | use) & flag)) continue;
    r.vr_flags &= static_cast<uint16_t>(~DB_REL_DEFERRED);
    if (!dbRelRecFetch(v, &r, qr.qr_lockread)) return 0;
  }
  if (flag == 0 || ((dbQuery.dq_mainuse & flag) && (v->vw_flags2 & DB_VIEW2_CALC_HELD))) {
    v->vw_flags2 &= static_cast<uint16_t>(~DB_VIEW2_CALC_HELD);
    dbCalcFieldsUpdate(v, 0);
  }
  return 1;
}

int dbqLoadAllLinks() {
  DbView* v = runView();
  int ok = 1;
  for (int i = 0; v->vw_rels && i + 1 < v->vw_nfiles; ++i) {
    DbViewRelation& r = v->vw_rels[i];
    if (!(r.vr_flags & DB_REL_DEFERRED)) continue;
    r.vr_flags &= static_cast<uint16_t>(~DB_REL_DEFERRED);
    if (ok && !dbRelRecFetch(v, &r, qr.qr_lockread)) ok = 0;
  }
  v->vw_flags2 &= static_cast<uint16_t>(~DB_VIEW2_CALC_HELD);
  dbCalcFieldsUpdate(v, 0);
  return ok;
}

int dbqLoadForAction() {
  if (!dbqLoadLinks(QN_OUTPUT | QN_TEST)) return 0;
  if (!qr.qr_lockread && qr.qr_assign) return dbViewRecLock(runView(), 1, 1);
  return 1;
}

// ---- Positioning

int dbqRecFirst(DbKeyRange* r) {
  DbView* v = runView();
  DbHandle* h = primaryOf(v);
  if (!h) return 0;
  hiOps = r->kr_high.rb_ops;
  hiValue = r->kr_high.rb_num;
  // Bounds compare as numbers: 5.5 starts at 6 and ends after 5; bounds past
  // the 32-bit range neither wrap nor overflow.
  double first = 1;
  if (!(r->kr_low.rb_ops & OP_LOWINF)) {
    const double b = r->kr_low.rb_num;
    first = r->kr_low.rb_ops == OP_GTVAL ? std::floor(b) + 1 : std::ceil(b);
    if (!(first >= 1)) first = 1;
  }
  const int32_t count = v->vw_order.kind == DB_ORDER_SELECTION ? v->vw_order.count : h->fileState->recCount;
  if (first > count) return 0;
  dbqDeferLinks();
  if (first == 1) {
    if (!dbRecRefresh(v, 0)) return 0;
    if (qr.qr_lockread && !dbViewRecLock(v, 1, 1)) return 0;
  } else {
    v->vw_order.ordinal = static_cast<int32_t>(first);
    if (!dbRecSkipSync(v, 0, 0, qr.qr_lockread)) return 0;
  }
  return recHighCheck();
}

int dbqRecNext(DbKeyRange*) {
  DbView* v = runView();
  dbqDeferLinks();
  if (!dbRecSkipSync(v, 1, 0, qr.qr_lockread)) return 0;
  return recHighCheck();
}

namespace {

// The plan's key selected, compared on its first segment only.
DbKeyDef* keySelectFirst() {
  DbView* v = runView();
  DbKeyDef* k = dbKeySelect(primaryOf(v), qr.qr_keyfield);
  if (k && ctGlobalContext) ctGlobalContext->partial = 1;
  return k;
}

}  // namespace

// A bound's value as a key of field's key (first segment).
void dbqBoundKey(int field, const DbRangeBound* b, DbKeyDef* k, uint8_t* out, int32_t position) {
  DbHandle* h = primaryOf(runView());
  const DbFieldDef& fd = h->fields[field];
  const void* values[DB_KEY_SEGMENTS] = {};
  uint8_t types[DB_KEY_SEGMENTS] = {};
  uint8_t states[DB_KEY_SEGMENTS] = {};
  static char text[CT_KEY_BUF];
  double num = b->rb_num;
  if (b->rb_type == 1) {
    std::strncpy(text, b->rb_text ? b->rb_text : "", sizeof text - 1);
    text[sizeof text - 1] = 0;
    values[0] = text;
  } else {
    values[0] = &num;
  }
  types[0] = fd.type;
  states[0] = b->rb_type == 1 ? static_cast<uint8_t>(DB_V_TEXT) : b->rb_type == 0 ? static_cast<uint8_t>(DB_V_NUMBER) : b->rb_type;
  for (int i = 1; i < k->segCount && i < DB_KEY_SEGMENTS; ++i) {
    values[i] = "";
    types[i] = DB_T_TEXT;
    states[i] = DB_V_EMPTY;
  }
  ctKeyAssemble(values, types, states, h, k, out, position);
}

namespace {

int keyHighCheck(DbKeyRange* r) {
  DbView* v = runView();
  const uint16_t ops = r->kr_high.rb_ops;
  if (ops & OP_HIGHINF) return 1;
  if (!keySelectFirst()) return 0;
  const int c = ctKeyCompare(ctGlobalContext, v->vw_order.buffer, dbQuery.dq_hikey);
  return (c < 0 && (ops & OP_LTVAL)) || (c == 0 && (ops & OP_EQVAL));
}

int keyLoad(DbKeyRange* r, int32_t p) {
  DbView* v = runView();
  DbHandle* h = primaryOf(v);
  if (p <= 0 || !h || !h->curBuf) return 0;
  h->curBuf = h->bufList;
  h->curBuf->recNumber = p;
  dbqDeferLinks();
  if (!dbRecLoadSync(v, qr.qr_lockread)) return 0;
  return keyHighCheck(r);
}

}  // namespace

int dbqKeyFirst(DbKeyRange* r) {
  DbView* v = runView();
  DbKeyDef* k = keySelectFirst();
  if (!k || !v->vw_order.buffer) return 0;
  uint8_t key[CT_KEY_BUF] = {};
  int32_t p;
  if (r->kr_low.rb_ops & OP_LOWINF) {
    p = ctSearchFirst(ctGlobalContext, k->keyNumber, v->vw_order.buffer);
  } else {
    dbqBoundKey(qr.qr_keyfield, &r->kr_low, k, key, 0);
    p = (r->kr_low.rb_ops & OP_EQVAL) ? ctSearchGreaterEqual(ctGlobalContext, k->keyNumber, key, v->vw_order.buffer)
                                      : ctSearchGreater(ctGlobalContext, k->keyNumber, key, v->vw_order.buffer);
  }
  if (r->kr_high.rb_ops & OP_HIGHINF) std::memset(dbQuery.dq_hikey, 0, CT_KEY_BUF);
  else dbqBoundKey(qr.qr_keyfield, &r->kr_high, k, dbQuery.dq_hikey, 0);
  return keyLoad(r, p);
}

int dbqKeyNext(DbKeyRange* r) {
  DbView* v = runView();
  if (!keySelectFirst() || !v->vw_order.buffer) return 0;
  const int32_t p = dbKeyAdjacent(DB_STEP_FORWARD, v->vw_order.buffer, v->vw_order.buffer);
  return keyLoad(r, p);
}

// ---- Selections from the key alone

namespace {

bool fieldValueForm(uint8_t op) { return op == OP_ITEM251 || op == OP_ITEM252; }

// The plan's key decides the whole criterion: the run only selects, its one
// test is the keyed number field's own value compared with a number
// ("< 5") or in a range of two ("lo..hi"), and nothing else is tested. The
// key walk then hands out exactly the records the test would pass, but for
// values at a bound or not plain numbers, which the walk reads and tests.
bool keyDecides(DbView* v, const DbRangeGroup* plan) {
  if (!plan || plan->rg_kind != RG_KEY || !plan->rg_ranges || v->vw_order.kind != DB_ORDER_KEY) return false;
  if (qr.qr_tablecrit || qr.qr_condcopy || qr.qr_cond2copy || dbQuery.dq_residual || qr.qr_mainstats ||
      qr.qr_tablestats || qr.qr_hasactions)
    return false;
  const DbqTestNode* n = qr.qr_maincrit;
  if (!n || n->tn_next || n->tn_item != plan->rg_item) return false;
  DbHandle* h = primaryOf(v);
  if (!h || h->fileState->storageKind != DB_STORE_OWN || plan->rg_fieldno < 0 ||
      plan->rg_fieldno >= h->fileState->fieldCount || h->fields[plan->rg_fieldno].type != DB_T_NUMBER)
    return false;
  const DbKeyDef* k = dbKeySelect(h, plan->rg_fieldno);
  if (!k || k->segDescending[0] || k->segLengths[0] != 8 || k->segFields[0] != plan->rg_fieldno) return false;
  const uint8_t* c = n->tn_code;
  if (n->tn_len == 22)
    return fieldValueForm(c[0]) && c[1] == OP_NUM && c[10] == c[0] && c[11] == OP_NUM && c[20] == OP_MODFN && c[21] == 0;
  if (n->tn_len == 13 && fieldValueForm(c[0]) && c[1] == OP_NUM && c[10] == DBC_WILD && c[12] == 0) {
    const int op = c[11] - DBC_VALUE;
    return op == OP_LT || op == OP_LE || op == OP_GT || op == OP_GE || op == OP_EQ;
  }
  return false;
}

// The key's first segment a plain number strictly inside the range's
// bounds: the criterion passes it whatever the comparison does at a bound.
bool keyInside(const uint8_t* key, const DbKeyRange* r) {
  // A marked image (empty, not available, an error) holds no number.
  if (ctNumberSpecial(key)) return false;
  const double x = memGetDouble(key);
  const DbRangeBound& lo = r->kr_low;
  const DbRangeBound& hi = r->kr_high;
  // A range below a number starts after the empty values: every number lies above that bound.
  const bool afterEmpty = lo.rb_type == DB_V_EMPTY && lo.rb_ops == OP_GTVAL;
  if (!(lo.rb_ops & OP_LOWINF) && !afterEmpty && (lo.rb_type != 0 || mathCompareNum(x, lo.rb_num) <= 0)) return false;
  if (!(hi.rb_ops & OP_HIGHINF) && (hi.rb_type != 0 || mathCompareNum(x, hi.rb_num) >= 0)) return false;
  return true;
}

// One range walked in the key: each key inside the range is selected by its
// position, a key at a bound (or of an empty or error value) has its record
// read and tested. While no other user can change the index the walk steps
// inside the buffered leaf, else by a search from the last key.
int scanKeyOnly(DbKeyRange* r) {
  DbView* v = runView();
  DbHandle* h = primaryOf(v);
  DbKeyDef* k = keySelectFirst();
  CtIndexContext* ctx = ctGlobalContext;
  uint8_t* key = v->vw_order.buffer;
  if (!h || !k || !ctx || !key) return 1;
  uint8_t low[CT_KEY_BUF] = {};
  int32_t p;
  if (r->kr_low.rb_ops & OP_LOWINF) {
    p = ctSearchFirst(ctx, k->keyNumber, key);
  } else {
    dbqBoundKey(qr.qr_keyfield, &r->kr_low, k, low, 0);
    p = (r->kr_low.rb_ops & OP_EQVAL) ? ctSearchGreaterEqual(ctx, k->keyNumber, low, key)
                                      : ctSearchGreater(ctx, k->keyNumber, low, key);
  }
  if (r->kr_high.rb_ops & OP_HIGHINF) std::memset(dbQuery.dq_hikey, 0, CT_KEY_BUF);
  else dbqBoundKey(qr.qr_keyfield, &r->kr_high, k, dbQuery.dq_hikey, 0);
  if (p <= 0) return 1;
  CtIndex* index = ctIndexFind(ctx, k->keyNumber);
  const int step = index && !ctShared(index) ? DB_STEP_FORWARD | DB_STEP_FROM_INDEX : DB_STEP_FORWARD;
  // The keys that follow in the buffered leaf are taken a run at a time.
  const int length = dbKeyLength(k);
  constexpr int kAhead = 64;
  std::vector<uint8_t> aheadKeys;
  int32_t aheadPos[kAhead];
  int ahead = 0, taken = 0;
  if (step & DB_STEP_FROM_INDEX && length > 0 && length <= CT_KEY_BUF)
    aheadKeys.resize(static_cast<size_t>(kAhead) * static_cast<size_t>(length));
  dbRecPosClear(v);
  ++qr.qr_read;
  const int aborted = dbqProgress();
  --qr.qr_read;
  if (aborted) return 1;
  const uint16_t ops = r->kr_high.rb_ops;
  // The current key's bytes: the order's key buffer, or the run's copy of a
  // key taken from the leaf (read there, not from the buffer just written).
  const uint8_t* current = key;
  while (p > 0) {
    // A key strictly inside the bounds lies below the high key too (the
    // first segment decides the order): only one at or past a bound is
    // compared with it.
    // A key inside the bounds still names a deleted record now and then:
    // its mark is looked at (not the record), and one that cannot be looked
    // at is read and tested as a key at a bound is.
    const int live = keyInside(current, r) ? dbRecIsLive(h, p) : -1;
    const bool inside = live >= 0;
    if (!inside && !(ops & OP_HIGHINF)) {
      if (!keySelectFirst()) break;
      const int c = ctKeyCompare(ctx, key, dbQuery.dq_hikey);
      if (!((c < 0 && (ops & OP_LTVAL)) || (c == 0 && (ops & OP_EQVAL)))) break;
    }
    calcLastError = 0;
    logPosition(p);
    int passed = 1;
    if (inside) {
      passed = dbRecQueryTakes(live, qr.qr_undelete);
      keyOnlyPassed += passed;
    } else {
      h->curBuf = h->bufList;
      h->curBuf->recNumber = p;
      dbqDeferLinks();
      // Reading the record may search the index: the next key is stepped to.
      ahead = taken = 0;
      if (!dbRecLoadSync(v, 0)) break;
      passed = recordTaken() && qr.qr_test();
    }
    ++qr.qr_read;
    if (calcLastError) return 1;
    if (passed) {
      ++qr.qr_passed;
      if (qr.qr_passed == 1 && !qr.qr_outstart()) return 0;
      if (!keyKeep(p)) return 0;
    }
    if (qr.qr_read % 64 == 0 && progressDue() && dbqProgress()) return 1;
    // The key is selected again unless it still is (nothing read or shown since).
    const CtIndexContext* now = ctGlobalContext;
    if (!(now && now->curHandle == h && now->curKeyDef == k && now->partial == 1) && !keySelectFirst()) break;
    if (taken == ahead && !aheadKeys.empty() && ctGlobalContext->curKeyDef == k) {
      ahead = ctLeafAhead(index, key, length, aheadKeys.data(), aheadPos, kAhead);
      taken = 0;
    }
    if (taken < ahead) {
      current = aheadKeys.data() + static_cast<size_t>(taken) * static_cast<size_t>(length);
      std::memcpy(key, current, static_cast<size_t>(length));
      p = aheadPos[taken++];
      ctLeafTake(index);
    } else {
      current = key;
      p = dbKeyAdjacent(step, key, key);
    }
  }
  return 1;
}

}  // namespace

// ---- Run

int (*dbqAbortCheck)() = dbCheckAbort;

int dbqProgress() {
  if (!dbProgressFmt[0]) msgGetText(DBM_PROGRESS, dbProgressFmt, sizeof dbProgressFmt);
  msgInfof(dbProgressFmt, static_cast<long>(qr.qr_read), static_cast<long>(qr.qr_total));
  qr.qr_shownms = sysClock.monoMs();
  qr.qr_abort = static_cast<int16_t>(dbqAbortCheck());
  return qr.qr_abort;
}

int dbqRestore() {
  DbView* v = dbCurView;
  if (v && dbViewOps.restorePos) dbViewOps.restorePos(v, &dbqViewSave);
  dbqPath[0] = 0;
  return 1;
}

namespace {
void runHold();
void scanLetGo();
}  // namespace

int dbqPlan() {
  twinSave = nullptr;
  dbqViewSwap(&twinSave);
  qr.qr_view = dbCurView;
  qr.qr_lockread = 1;
  qr.qr_undelete = qr.qr_delete = 0;
  qr.qr_hasactions = 0;
  dbqReportOn();
  DbQuery& q = dbQuery;
  if (!q.dq_fields && !q.dq_cond && !q.dq_cond2 && !q.dq_actions) {
    dbqViewSwap(&twinSave);
    qr.qr_view = dbCurView;
    return 0;
  }
  DbView* v = runView();
  int ok = 1;
  memFree(&q.dq_linkuse);
  q.dq_mainuse = 0;
  if (v->vw_nfiles > 1) {
    q.dq_linkuse = static_cast<uint16_t*>(memAllocZero(sizeof(uint16_t) * static_cast<size_t>(v->vw_nfiles - 1)));
    if (!q.dq_linkuse) ok = 0;
  }
  dbqKeepOrder = 0;
  // The destination: a query that only selects keeps the positions.
  qr.qr_selectonly = q.dq_actions == nullptr;
  for (DbFieldCrit* fc = q.dq_fields; fc && qr.qr_selectonly; fc = fc->fc_next)
    for (DbCritNode* c = fc->fc_nodes; c; c = c->cn_next)
      if (c->cn_kind != DBQ_FIELD_COND) qr.qr_selectonly = 0;
  qr.qr_noutfields = 0;
  // A stored query's run that only selects reads or asks where its records go.
  if (ok && qr.qr_selectonly && qr.qr_mode == 0 && !dbqKeepSelection) {
    ok = dbqDestination();
    if (ok && dbqDest.dd_byte != DBQ_DEST_SELECTION) {
      qr.qr_noutfields = static_cast<int16_t>(dbqOutCount);
      for (int i = 0; i < dbqOutCount; ++i)
        if (dbqOutList[i].view == v) dbqMarkItem(dbqOutList[i].item, QN_OUTPUT);
    }
  }
  if (ok) ok = actionStep();
  if (ok) ok = criteriaStep();
  if (ok && qr.qr_hasactions) q.dq_mainuse |= QN_OUTPUT | QN_TEST;
  if (ok) {
    if (!qr.qr_hasactions) qr.qr_lockread = 0;
    runHold();
    ok = prepare() && install();
  }
  // The twin back: the scan swaps again.
  dbqViewSwap(&twinSave);
  qr.qr_view = dbCurView;
  return ok;
}

namespace {

// While nobody else has the primary file open, the run holds it from the
// planner's probes to the scan's end, as APPEND and RECALC do: another user
// who opens it meanwhile waits as during those. Not before: the destination
// step may wait for the user.
void runHold() {
  DbHandle* h = primaryOf(runView());
  if (h && !scanHeld && dbLockFileIfFree(h)) {
    scanHeld = h;
    qr.qr_heldhere = 1;
  }
}

// A query that only reads also reads its records through a window when it
// walks them by number.
void scanHold() {
  runHold();
  DbHandle* h = primaryOf(runView());
  if (!h) return;
  DbFileState* fs = h->fileState;
  if (!qr.qr_hasactions && qr.qr_firstinrange == dbqRecFirst && fs->storageKind == DB_STORE_OWN && !fs->scanBuf &&
      dbScanBegin(fs))
    scanWindow = fs;
}

void scanLetGo() {
  if (scanWindow) dbScanEnd(scanWindow);
  scanWindow = nullptr;
  // Shared again: the key file is flushed and the header written as after APPEND.
  if (scanHeld) dbUnlockFile(scanHeld);
  scanHeld = nullptr;
}

int scanAll();

}  // namespace

int dbqScan() {
  const int r = scanAll();
  // A run that ends with its summary draws the view again while it still
  // holds the file: the rows shown are read without a lock each.
  DbView* v = dbCurView;
  if (r && scanHeld && msgErrorCount == errorsAtStart && v && dbViewOps.redraw) {
    dbViewOps.redraw(v, 0);
    qr.qr_drawn = 1;
  }
  scanLetGo();
  return r;
}

namespace {

int scanAll() {
  twinSave = nullptr;
  dbqViewSwap(&twinSave);
  if (!hookSaved) {
    savedTopHook = calcHooks.modOperands;
    hookSaved = 1;
  }
  calcHooks.modOperands = dbqTopMember;
  qr.qr_view = dbCurView;
  scanHold();
  DbKeyRange whole{};
  whole.kr_low.rb_ops = OP_LOWINF;
  whole.kr_high.rb_ops = OP_HIGHINF;
  qr.qr_abort = 0;
  qr.qr_read = qr.qr_passed = 0;
  DbKeyRange* ranges = dbQuery.dq_plan ? dbQuery.dq_plan->rg_ranges : &whole;
  keyOnlyPassed = 0;
  directFetched = 0;
  textCompared = 0;
  for (DbKeyRange* r = ranges; r && !qr.qr_abort; r = r->kr_next)
    if (!(keyKeep ? scanKeyOnly(r) : scanRange(r))) {
      dbqLoadAllLinks();
      dbqViewSwap(&twinSave);
      qr.qr_view = dbCurView;
      // An output already started is taken back as after a stop.
      if (qr.qr_passed) {
        const int16_t aborted = qr.qr_abort;
        qr.qr_abort = 1;
        qr.qr_finish();
        qr.qr_abort = aborted;
      }
      return 0;
    }
  dbqLoadAllLinks();
  dbqViewSwap(&twinSave);
  qr.qr_view = dbCurView;
  if (qr.qr_abort) {
    qr.qr_finish();
    return 1;
  }
  if (qr.qr_passed == 0) {
    dbqRestore();
    return 2;
  }
  const int pending = msgErrorCount != errorsAtStart;
  if (pending) qr.qr_abort = 1;
  const int f = qr.qr_finish();
  return pending || !f ? 0 : 2;
}

}  // namespace

void dbqFreeRun() {
  dbqCompiledFree(&compiled);
  verdictAt = 0;
  passKeep = nullptr;
  if (hookSaved) calcHooks.modOperands = savedTopHook;
  hookSaved = 0;
  dbqTopTablesFree();
  chainFree(&qr.qr_testchain);
  chainFree(&qr.qr_actionchain);
  memFree(&qr.qr_condcopy);
  memFree(&qr.qr_cond2copy);
  testNodesFree(&qr.qr_maincrit);
  statNodesFree(&qr.qr_mainstats);
  while (qr.qr_tablestats) {
    DbqTableGroup* g = qr.qr_tablestats;
    qr.qr_tablestats = g->tg_next;
    auto* list = static_cast<DbqStatNode*>(g->tg_list);
    statNodesFree(&list);
    memFree(&g);
  }
  while (qr.qr_tablecrit) {
    DbqTableGroup* g = qr.qr_tablecrit;
    qr.qr_tablecrit = g->tg_next;
    auto* list = static_cast<DbqTestNode*>(g->tg_list);
    testNodesFree(&list);
    memFree(&g);
  }
  testNodesFree(&qr.qr_assign);
  memFree(&qr.qr_hits);
  for (uint32_t handle : refHandles) dbRefTableDrop(handle);
  refHandles.clear();
  refHandles.shrink_to_fit();
}

int dbqRun(int mode) {
  std::memset(&qr, 0, sizeof qr);
  qr.qr_mode = static_cast<int16_t>(mode);
  std::memset(&dbqLastRun, 0, sizeof dbqLastRun);
  dbqLastNStats = 0;
  DbView* v = dbCurView;
  if (!v || !primaryOf(v)) {
    dbqFreeRun();
    return 0;
  }
  qr.qr_total = v->vw_order.kind == DB_ORDER_SELECTION ? v->vw_order.count : primaryOf(v)->fileState->recCount;
  int r = 0;
  // A kit database is read (and written) in one kit transaction for the
  // plan and the scan, committed at their end: what a stopped or failed run
  // changed stays, as with an own database.
  void* kitTx = qr.qr_total ? dbKitBulkBegin(primaryOf(v)) : nullptr;
  if (qr.qr_total == 0) {
    msgError(DBQ_NO_RECORD);
    dbqRestore();
  } else if (!dbqPlan()) {
    scanLetGo();
    if (const int m = dbKitBulkEnd(primaryOf(v), kitTx, 1)) msgError(m);
    kitTx = nullptr;
    dbqRestore();
  } else {
    dbqLastRun.planned = 1;
    errorsAtStart = msgErrorCount;
    qr.qr_passed = qr.qr_changed = qr.qr_read = 0;
    r = dbqScan();
    // A query file saved for this run is in its place before the summary.
    dbqSaveFinish();
    if (const int m = dbKitBulkEnd(primaryOf(v), kitTx, 1)) {
      msgError(m);
      r = 0;
    }
    kitTx = nullptr;
    if (r) keepStats();
    // Every run that went to its end or was stopped ends with its summary;
    // one that an action's store stopped names the record first, and its
    // summary counts what was changed before it.
    if (r && msgErrorCount == errorsAtStart) {
      dbqSummary(!qr.qr_abort);
    } else if (!r && qr.qr_stopat) {
      char format[256];
      msgGetText(DBQ_STOPPED_AT, format, sizeof format);
      msgErrorf(format, static_cast<long>(qr.qr_stopat));
      dbqSummary(0);
    }
    if (qr.qr_passed == 0 && msgErrorCount == errorsAtStart) msgGetText(DBQ_NONE_PASSED, nullptr);
    if (r == 0) dbqRestore();
  }
  dbqLastRun.read = qr.qr_read;
  dbqLastRun.byKey = keyOnlyPassed;
  dbqLastRun.direct = directFetched;
  dbqLastRun.textCompared = textCompared;
  dbqLastRun.compiled = compiled ? 1 : 0;
  keyOnlyPassed = 0;
  keyKeep = nullptr;
  dbqLastRun.passed = qr.qr_passed;
  dbqLastRun.changed = qr.qr_changed;
  dbqLastRun.total = qr.qr_total;
  dbqLastRun.aborted = qr.qr_abort;
  dbqLastRun.scanResult = static_cast<int16_t>(r);
  dbqLastRun.stoppedAt = qr.qr_stopat;
  memFree(&dbqLastHits);
  dbqLastHits = qr.qr_hits;
  dbqLastNHits = qr.qr_nhits;
  qr.qr_hits = nullptr;
  dbqFreeRun();
  qr.qr_view = nullptr;
  // A server's password is not kept past the run.
  std::memset(dbqDest.dd_names[2], 0, sizeof dbqDest.dd_names[2]);
  return r != 0;
}
