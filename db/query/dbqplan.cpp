// The planner: how a run reads the primary file. The whole file in its order
// is the choice to beat; a key group or a record-number group wins only when
// its estimated share of the file times its cost per record is lower. The
// sequential cost is measured over 24 reads, a key group's by timed probes
// into the index; a measurement of 0 counts as 1 (the estimates then decide).
// Groups that cannot drive the scan become the residual test, which passes
// every record the criteria pass and is tested first.
#include "db/query/dbqplan.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/str.h"
#include "core/strtab.h"
#include "core/timer.h"
#include "db/query/dbqrun.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "lang/expr/eval.h"
#include "lang/values/nametab.h"
#include "lang/values/number.h"
#include "lang/expr/parse.h"

int dbqKeepOrder;
double dbqSeqCost = 1.0;
int dbqSmallFile;
int32_t dbqProbeCount, dbqProbeBudget;
double dbqProbeTime;
char dbqResidualText[DBQ_REPORT_ROOM];

namespace {

int stepOne(DbView* v) { return dbRecSkipSync(v, 1, 0, 0); }
int goTo(DbView* v, int32_t p) { return dbViewRecGoto(v, p, 0); }

DbView* planView() { return dbqRunState.qr_view ? dbqRunState.qr_view : dbCurView; }
DbHandle* planPrimary() {
  DbView* v = planView();
  return v && v->vw_nfiles && v->vw_files ? v->vw_files[0] : nullptr;
}

// Whole hundredths of a second of this thread's processor time. Reads take
// far less than a hundredth, so a measurement is mostly 0 (taken as 1) and
// the estimates decide, as they should; only reading that really is slow
// shows. Finer steps, or the clock on the wall (which counts the time other
// programs take the processor from us), made the same query choose the key
// in one run and the whole file in the next on a busy machine, listing its
// records in another order.
//
// Reading the processor clock is a system call; the monotonic clock is not.
// The thread cannot have used more processor time than has passed since the
// last reading, so while that bound still lies inside the hundredth last
// read, the reading would be that hundredth again and is not made (the
// monotonic clock is read first, its milliseconds rounded up). A replaced
// clock is always read.
struct WorkReading {
  bool known = false;
  uint64_t monoMs = 0, workUs = 0;
};
WorkReading lastWork;

double hundredths() {
  if (!sysClockReal()) return static_cast<double>(sysClock.workUs() / 10000);
  const uint64_t now = sysClock.monoMs();
  if (lastWork.known && now >= lastWork.monoMs) {
    // 50 microseconds spare for the two clocks' rates.
    const uint64_t mostUs = (now - lastWork.monoMs + 1) * 1000 + 50;
    if (lastWork.workUs % 10000 + mostUs < 10000) return static_cast<double>(lastWork.workUs / 10000);
  }
  lastWork = {true, now, sysClock.workUs()};
  return static_cast<double>(lastWork.workUs / 10000);
}

int32_t recnoEstimator(DbRangeGroup* g, const DbRangeBound* b, int) { return dbqProbeRecno(g, b); }

// A key group's key takes part in an assignment of the query: the walk would move.
bool keyAssigned(DbView* v, DbHandle* h, const DbKeyDef* k) {
  for (DbqTestNode* a = dbqRunState.qr_assign; a; a = a->tn_next) {
    DbHandle* ah = nullptr;
    int f = -1;
    if (!dbItemFileField(v, a->tn_item & 0x7FFF, &ah, &f) || ah != h) continue;
    for (int s = 0; s < k->segCount && s < DB_KEY_SEGMENTS; ++s)
      if (k->segFields[s] == f) return true;
  }
  return false;
}

void deferAll(DbView* v) {
  for (int i = 0; v->vw_rels && i + 1 < v->vw_nfiles; ++i) v->vw_rels[i].vr_flags |= DB_REL_DEFERRED;
  v->vw_flags2 |= DB_VIEW2_CALC_HELD;
}

void append(DbRangeGroup** list, DbRangeGroup* g) {
  g->rg_next = nullptr;
  while (*list) list = &(*list)->rg_next;
  *list = g;
}

}  // namespace

int (*dbqPlanStep)(DbView* view) = stepOne;
int (*dbqPlanGo)(DbView* view, int32_t p) = goTo;
DbqEstimator dbqKeyEstimator = dbqProbeKey;
void dbqPlanReadsReset() {
  dbqPlanStep = stepOne;
  dbqPlanGo = goTo;
}

int32_t dbqProbeRecno(DbRangeGroup*, const DbRangeBound* b) {
  ++dbqProbeCount;
  if (b->rb_ops & OP_HIGHINF) return 1000;
  if ((b->rb_ops & OP_LOWINF) || b->rb_type != 0) return 0;
  DbView* v = planView();
  const double count = v ? v->vw_order.count : 0;
  if (count <= 0) return 0;
  const double x = b->rb_num / count * 1000.0;
  // Bounds far outside the file neither overflow nor wrap.
  if (!(x > 0)) return 0;
  if (x > 1000.0) return 1000;
  return static_cast<int32_t>(x);
}

int32_t dbqProbeKey(DbRangeGroup* g, const DbRangeBound* b, int isHigh) {
  if (b->rb_ops & OP_HIGHINF) return 1000;
  DbView* v = planView();
  DbHandle* h = planPrimary();
  DbKeyDef* k = h ? dbKeySelect(h, g->rg_fieldno) : nullptr;
  if (!k || !ctGlobalContext) return isHigh ? 1000 : 0;
  // Changed key nodes go to the file before the probes are timed. While the
  // run holds the file nobody else can change it, so the buffered nodes are
  // the file's own and the scan that follows reads them as the probes do.
  if (dbIndex.indexClose && !dbqRunState.qr_heldhere) dbIndex.indexClose(k->keyNumber, 1);
  // Only a low bound's probe is timed: the clock is read for it alone.
  const double start = isHigh ? 0.0 : hundredths();
  uint8_t key[CT_KEY_BUF] = {};
  uint8_t found[CT_KEY_BUF] = {};
  const int16_t partial = ctGlobalContext->partial;
  ctGlobalContext->partial = 1;
  int32_t p = 0, position = 0;
  if (b->rb_ops & OP_LOWINF) {
    p = ctSearchFirst(ctGlobalContext, k->keyNumber, found);
  } else {
    dbqBoundKey(g->rg_fieldno, b, k, key, 0);
    const uint16_t ops = b->rb_ops;
    if (ops == OP_GTVAL || ops == (OP_LTVAL | OP_EQVAL) || (ops == OP_EQVAL && isHigh))
      p = ctSearchGreater(ctGlobalContext, k->keyNumber, key, found);
    else
      p = ctSearchGreaterEqual(ctGlobalContext, k->keyNumber, key, found);
    position = ctSearchEstimate() / 10;
    // A kit index answers searches without a descent to measure: its share
    // below the bound is counted.
    if (h->fileState && h->fileState->storageKind == DB_STORE_KIT) {
      const int32_t share = fcKeyShare(h, k->keyNumber, key);
      position = share < 0 ? (isHigh ? 1000 : 0) : share / 10;
    }
  }
  ctGlobalContext->partial = partial;
  if (isHigh || p <= 0 || dbqProbeCount >= DBQ_PLAN_PROBES) return position;
  // Sampled reads: the found record, then its followers while the budget lasts.
  if (dbqPlanGo(v, p)) {
    ++dbqProbeCount;
    for (int n = 1; n < dbqProbeBudget; ++n) {
      ctGlobalContext->partial = 0;
      dbKeySelect(h, g->rg_fieldno);
      ctKeyFromRecord(h, k, key);
      const int32_t q = ctSearchGreater(ctGlobalContext, k->keyNumber, key, found);
      ctGlobalContext->partial = partial;
      if (q <= 0 || !dbqPlanGo(v, q)) break;
      ++dbqProbeCount;
    }
  }
  dbqProbeTime += hundredths() - start;
  return position;
}

double dbqGroupCost(DbRangeGroup* g, DbqEstimator estimator) {
  dbqProbeCount = 0;
  dbqProbeTime = 0;
  int ranges = 0;
  for (DbKeyRange* r = g->rg_ranges; r; r = r->kr_next) ++ranges;
  dbqProbeBudget = ranges ? DBQ_PLAN_PROBES / ranges : DBQ_PLAN_PROBES;
  if (dbqProbeBudget < DBQ_PLAN_MIN_BUDGET) dbqProbeBudget = DBQ_PLAN_MIN_BUDGET;
  int64_t sum = 0;
  for (DbKeyRange* r = g->rg_ranges; r; r = r->kr_next) {
    const int32_t lo = estimator(g, &r->kr_low, 0);
    const int32_t hi = estimator(g, &r->kr_high, 1);
    sum += hi - lo;
  }
  if (sum > 1000) sum = 1000;
  if (sum < 0) sum = 0;
  g->rg_permille = static_cast<int32_t>(sum);
  double per = dbqSeqCost * (g->rg_kind == RG_KEY ? 3.0 : 1.0);
  if (dbqProbeCount > 0) {
    const double avg = dbqProbeTime / dbqProbeCount;
    if (avg >= per) per = avg;
  }
  if (g->rg_kind == RG_KEY) per *= 1.25;
  g->rg_reccost = per;
  g->rg_cost = per * g->rg_permille;
  return g->rg_cost;
}

DbRangeGroup* dbqChoosePlan(DbRangeGroup** groups, DbRangeGroup** unusable) {
  DbView* v = planView();
  DbHandle* h = planPrimary();
  if (!v || !h) return nullptr;
  const bool bySelection = v->vw_order.kind == DB_ORDER_SELECTION;
  if (!dbqKeepOrder && !bySelection && v->vw_order.kind != DB_ORDER_NATURAL) dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  dbqSeqCost = 1.0;
  dbqSmallFile = 0;
  if (!*groups) return nullptr;
  // First pass: keys that an assignment touches cannot lead; an empty group
  // (contradictory criteria) is the plan at once.
  int candidates = 2;
  for (DbRangeGroup** p = groups; *p;) {
    DbRangeGroup* g = *p;
    if (g->rg_kind == RG_KEY) {
      DbKeyDef* k = dbKeySelect(h, g->rg_fieldno);
      if (!k || keyAssigned(v, h, k)) g->rg_kind = RG_NOKEY;
    }
    if (!g->rg_ranges) {
      *p = g->rg_next;
      g->rg_next = nullptr;
      dbqLoadAllLinks();
      return g;
    }
    if (g->rg_kind == RG_KEY) ++candidates;
    p = &g->rg_next;
  }
  dbqSmallFile = v->vw_order.count < DBQ_PLAN_TIMED * candidates;
  if (!dbqSmallFile && candidates > 2 && v->vw_order.kind == DB_ORDER_NATURAL) {
    deferAll(v);
    const double start = hundredths();
    for (int i = 0; i < DBQ_PLAN_TIMED; ++i) dbqPlanStep(v);
    dbqSeqCost = (hundredths() - start) / static_cast<double>(DBQ_PLAN_TIMED);
    if (dbqSeqCost <= 0.0) dbqSeqCost = 1.0;
  }
  const double whole = dbqSeqCost * 1000.0;
  double best = whole;
  DbRangeGroup* plan = nullptr;
  DbRangeGroup* losers = nullptr;
  while (*groups) {
    DbRangeGroup* g = *groups;
    *groups = g->rg_next;
    g->rg_next = nullptr;
    bool usable = false;
    switch (g->rg_kind) {
      case RG_KEY: {
        const bool otherKey = v->vw_order.kind == DB_ORDER_KEY && v->vw_order.keyField != g->rg_fieldno;
        if (dbqSmallFile || bySelection || otherKey) {
          g->rg_kind = RG_NOKEY;
          break;
        }
        DbKeyDef* k = dbKeySelect(h, g->rg_fieldno);
        const bool down = k && k->segDescending[0];
        if (down) dbqRangeReverse(g);
        dbqGroupCost(g, dbqKeyEstimator);
        if (down) dbqRangeReverse(g);
        usable = true;
        break;
      }
      case RG_ORDPOS:
        usable = v->vw_order.kind != DB_ORDER_KEY;
        if (usable) dbqGroupCost(g, recnoEstimator);
        break;
      case RG_RECPOS:
        usable = v->vw_order.kind == DB_ORDER_NATURAL;
        if (usable) dbqGroupCost(g, recnoEstimator);
        break;
      default: break;
    }
    if (!usable) {
      append(unusable, g);
      continue;
    }
    if (g->rg_cost < best) {
      best = g->rg_cost;
      if (plan) {
        plan->rg_next = losers;
        losers = plan;
      }
      plan = g;
    } else {
      g->rg_next = losers;
      losers = g;
    }
  }
  *groups = losers;
  dbqLoadAllLinks();
  return plan;
}

// ---- Residual test

namespace {

struct TextOut {
  char* buf;
  size_t used;
  bool full;
  void add(const char* s) {
    const size_t n = std::strlen(s);
    if (full || used + n + 1 >= DBQ_REPORT_ROOM) {
      full = true;
      return;
    }
    std::memcpy(buf + used, s, n + 1);
    used += n;
  }
  void piece(const char* s) {
    add(s);
    add(" ");
  }
};

const char* opName(int code) {
  const char* s = strTabName(&calcFuncNames, code);
  return s ? s : "";
}

void fieldPart(const DbRangeGroup* g, char* out, size_t size) {
  if (g->rg_kind == RG_ORDPOS || g->rg_kind == RG_RECPOS) {
    std::snprintf(out, size, "%s", opName(g->rg_kind == RG_ORDPOS ? 174 : 176));
    return;
  }
  const char* name = dbViewOps.itemName ? dbViewOps.itemName(planView(), g->rg_item) : nullptr;
  char bracketed[80];
  std::snprintf(bracketed, sizeof bracketed, "[%s]", name ? name : "");
  if (g->rg_inverted)
    std::snprintf(out, size, "%s(%s)", opName(182), bracketed);
  else
    std::snprintf(out, size, "%s", bracketed);
}

void boundPart(TextOut& t, const DbRangeGroup* g, const DbRangeBound* b) {
  static const char* const ops[] = {"?", "<", "=", "<=", ">", "?", ">="};
  char field[200];
  fieldPart(g, field, sizeof field);
  t.add(field);
  if (b->rb_ops < 7) t.add(ops[b->rb_ops]);
  if (b->rb_type == 0) {
    char n[MATH_G_SIZE];
    t.add(mathFormatG(b->rb_num, n, 15));
  } else if (b->rb_type == 1) {
    static char quoted[2 * 2048 + 4];
    quoted[0] = 0;
    strAppendQuoted(quoted, b->rb_text ? b->rb_text : "", 2048);
    t.add(quoted);
  } else if (b->rb_type == 9) {
    t.add(opName(256));
  } else {
    t.add(opName(160));
  }
  t.add(" ");
}

}  // namespace

void dbqResidual(const DbRangeGroup* groups) {
  dbqResidualText[0] = 0;
  dbqNodesFree(&dbQuery.dq_residual);
  if (!groups) return;
  bool needed = dbQuery.dq_mainuse & QN_TEST;
  DbView* v = planView();
  for (int i = 0; !needed && dbQuery.dq_linkuse && v && i + 1 < v->vw_nfiles; ++i)
    needed = dbQuery.dq_linkuse[i] & QN_TEST;
  if (!needed) return;
  TextOut t{dbqResidualText, 0, false};
  for (const DbRangeGroup* g = groups; g; g = g->rg_next) {
    t.piece("(");
    for (const DbKeyRange* r = g->rg_ranges; r; r = r->kr_next) {
      t.piece("(");
      const bool low = !(r->kr_low.rb_ops & OP_LOWINF) && r->kr_high.rb_ops != OP_EQVAL;
      const bool high = !(r->kr_high.rb_ops & OP_HIGHINF);
      if (low) boundPart(t, g, &r->kr_low);
      if (low && high) t.piece(opName(1));
      if (high) boundPart(t, g, &r->kr_high);
      t.piece(")");
      if (r->kr_next) {
        t.piece(opName(2));
        t.add("~   ");
      }
    }
    t.piece(")");
    if (g->rg_next) {
      t.add(opName(1));
      t.add("~");
    }
  }
  // A text that does not fit is dropped: the run is the same without it.
  if (t.full) {
    dbqResidualText[0] = 0;
    return;
  }
  const int len = parseExprCompile(dbqResidualText);
  calcLastError = 0;
  if (len <= 1) return;
  auto* n = static_cast<DbCritNode*>(memAllocZero(sizeof(DbCritNode)));
  if (!n) return;
  n->cn_code = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(len)));
  if (!n->cn_code) {
    memFree(&n);
    return;
  }
  std::memcpy(n->cn_code, calcCodeBuf, static_cast<size_t>(len));
  n->cn_len = static_cast<uint16_t>(len);
  dbQuery.dq_residual = n;
}
