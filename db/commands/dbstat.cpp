// Statistics of a view item over the view's records (level 1) or over the
// records of the item's repeating table that belong to the current master
// record (level 2). The walk keeps the view where it was: its position, its
// set-aside new record and its modified flag come back afterwards.
#include "db/commands/dbstat.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/str.h"
#include "db/commands/dbfldacc.h"
#include "db/storage/ctindex.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbview.h"
#include "db/views/dbfield.h"
#include "db/views/vwaccess.h"
#include "db/views/vwvalue.h"
#include "lang/values/value.h"
#include "supervisor/base/state.h"

namespace {

// Errors are positive, so the negative DBS_MATCHED can travel the same way, as a walk callback's
// nonzero answer, and still be told apart from a failure.
enum : int {
  DBS_E_NOFUNC = 4, DBS_E_NO_MATCH = 8, DBS_E_WALK = 9, DBS_E_TOO_FEW = 10, DBS_E_DOMAIN = 18,
  DBS_E_NOT_ITEM = 31, DBS_E_DEFINING = 45, DBS_E_CURSOR = 58,
  DBS_MODULE = 3,
  DBS_MATCHED = -1,  // a walk answer: the first matching record was met
};

// The largest finite double less four units in the last place.
const double kStatHuge = std::nextafter(std::nextafter(std::nextafter(std::nextafter(1.7976931348623157e308, 0.0),
                                                                      0.0), 0.0), 0.0);

// The table walk hands its callbacks only a cursor, so they find their accumulation here.
// dbStatFunc sets it for a walk and puts the former one back, since a condition may itself call a
// statistic.
DbStatRecord* statCur = nullptr;  // the accumulation of the walk under way
// A statistic runs only when its level is above this one: a level 2 call may run inside a level 1
// walk, but nothing runs inside level 2.
int statLevel = 0;                // 0 outside a walk, else its level

// The value the first matching table record gave (code 13).
struct StatFound {
  // CV_NA stands both for nothing found yet and for a matching value of a kind that is not kept.
  uint32_t type = CV_NA;
  double num = 0;
  int16_t err = 0;
  // Owned copy, released by statFoundClear.
  char* text = nullptr;
};
StatFound statFound;

void statFoundClear() {
  std::free(statFound.text);
  statFound = StatFound{};
}

// The condition's answer on the view: 1 true, 0 false, or minus the
// evaluator error it gave.
int statCondition(DbView* view, const uint8_t* cond, int len) {
  // The evaluator leaves its result on the calculation stack; it is read and popped here, so the
  // stack is level again on return. Results that are neither error nor number, such as texts and
  // blanks, count as false.
  CalcValue* r = dbExprEvalView(cond, static_cast<size_t>(len), view);
  int answer = 0;
  if (r->type == CV_ERROR)
    answer = -(r->v.err ? r->v.err : 1);
  else if (r->type == CV_NUMBER)
    answer = r->v.num != 0.0;
  calcPop();
  return answer;
}

// ---- Walk callbacks -------------------------------------------------------

int dbStatAccumulateCurrent(DbStatRecord* s, DbView* view, int item) {
  // Turns the accumulator's 1 for success into the walk's 0 for "go on".
  return dbStatAccumulate(s, view, item) ? 0 : DBS_E_CURSOR;
}

// Code 13: keeps the item's value of the current record.
int dbStatPush(DbStatRecord* s, DbView* view, int item) {
  // The value goes through a fresh stack cell, which must be popped on each way out after the
  // push.
  dbViewOps.getItemValue(view, item, 1);
  if (!calcPush()) return DBS_E_CURSOR;
  calcCellZero();
  dbViewOps.pushItemValue();
  statFoundClear();
  // Both string kinds are kept as CV_STRING, so dbStatFunc has one text type to test for. The
  // characters are copied because the cell is popped below.
  statFound.type = calcTop->type == CV_SHORTSTR ? CV_STRING : calcTop->type;
  if (calcIsText(calcTop)) {
    const char* t = calcTop->v.str.ptr ? calcTop->v.str.ptr : "";
    statFound.text = static_cast<char*>(std::malloc(std::strlen(t) + 1));
    if (!statFound.text) {
      calcPop();
      return DBS_E_CURSOR;
    }
    std::strcpy(statFound.text, t);
  } else if (calcTop->type == CV_NUMBER) {
    statFound.num = calcTop->v.num;
  } else if (calcTop->type == CV_ERROR) {
    statFound.err = calcTop->v.err;
  } else if (calcTop->type != CV_BLANK) {
    statFound.type = CV_NA;
  }
  calcPop();
  (void)s;
  // A nonzero answer ends the walk, so later matching records are not looked at.
  return DBS_MATCHED;
}

int dbStatTableRecAll(DbTableCursor*) {
  DbStatRecord* s = statCur;
  return s->accumulate(s, s->view, s->item);
}

// The condition is evaluated afresh on each record the walk stops at. Its negative error is turned
// positive for the walk, and a false answer gives 0 so that the walk continues.
int dbStatTableRecCond(DbTableCursor*) {
  DbStatRecord* s = statCur;
  const int c = statCondition(s->view, s->cond, s->condLen);
  if (c < 0) return -c;
  return c ? s->accumulate(s, s->view, s->item) : 0;
}

// End callback for code 13: coming to the end means no record matched. For the statistics, the end
// of the table is the normal finish, hence the 0 of dbStatTableEnd.
int dbStatNoMatch() { return DBS_E_NO_MATCH; }
int dbStatTableEnd() { return 0; }

// The walk's error code: 0, or what the table walk left in the top cell.
int statWalkError(int ok) {
  if (ok) return 0;
  // A failed walk that left no error code in the top cell is reported as 58.
  return calcTop->type == CV_ERROR && calcTop->v.err ? static_cast<int>(calcTop->v.err) : static_cast<int>(DBS_E_CURSOR);
}

// A count of 1 means the call has no condition. The condition's length is not set here; the caller
// must have put it into s->condLen.
int dbStatTablePass(DbStatRecord* s, DbViewTable* table, const uint8_t* cond, int count) {
  if (cond && count != 1) {
    s->cond = cond;
    s->accumulate = dbStatAccumulateCurrent;
    return statWalkError(vwForEachTableRecord(s->view, table, dbStatTableRecCond, dbStatTableEnd));
  }
  s->accumulate = dbStatAccumulateCurrent;
  return statWalkError(vwForEachTableRecord(s->view, table, dbStatTableRecAll, dbStatTableEnd));
}

// Walks the view's records and tests the condition on each. When the item sits in a repeating
// table, an accepted record adds all of its table records: two accepted records with 3 and 4 table
// records offer 7 values.
int dbStatViewPass(DbStatRecord* s, DbViewTable* table, const uint8_t* cond, int count) {
  DbView* view = s->view;
  dbRecRefresh(view, 0);
  DbHandle* h = view->vw_files[0];
  if (h && h->noRecord) return 0;  // no records: nothing to count
  for (;;) {
    int take = 1;
    if (cond && count != 1) {
      take = statCondition(view, cond, s->condLen);
      if (take < 0) return -take;
    }
    if (take) {
      if (table) {
        // The condition was already decided on the view record, so the table records are taken
        // without one.
        const int e = dbStatTablePass(s, table, nullptr, 1);
        if (e) return e;
      } else if (!dbStatAccumulate(s, view, s->item)) {
        return DBS_E_CURSOR;
      }
    }
    if (!dbRecSkip(view, 1, 0, 0)) break;
  }
  // Running off the end leaves the first file without a current record. If it still has one, the
  // step failed for another reason and the totals are incomplete.
  return h && !h->noRecord ? DBS_E_WALK : 0;
}

// Texts have an order and a number, but no sum, so only the extremes and the count are allowed for
// them.
int dbStatTypeCheck(const DbStatRecord* s, int code) {
  if (s->numeric) return 1;
  return code == DBS_MIN || code == DBS_MAX || code == DBS_COUNT;
}

// The top cell becomes the text (at most DBS_RESULT_MAX characters), a name
// turned back to its written form.
void statSetText(const DbStatRecord* s, const char* text) {
  char cut[DBS_RESULT_MAX + 1];
  char turned[DBS_TEXT_MAX + 2];
  const char* from = text ? text : "";
  // The length test keeps the turned name within its buffer; a longer text is given as it stands.
  if (s->name && std::strlen(from) <= DBS_TEXT_MAX) {
    dbInvertName(from, turned, 1);
    from = turned;
  }
  size_t n = std::strlen(from);
  if (n > DBS_RESULT_MAX) n = DBS_RESULT_MAX;
  std::memcpy(cut, from, n);
  cut[n] = 0;
  calcCellRelease();
  calcSetString(cut);
}

void statSetError(int code) {
  calcCellRelease();
  calcTop->type = CV_ERROR;
  calcTop->v.err = static_cast<int16_t>(code);
}

void statSetNumber(double x) {
  calcCellRelease();
  calcSetNumber(x);
}

// The result of an accumulation by its code (1-level codes): 0, or an error.
int statResult(const DbStatRecord* s, int code) {
  // Held as a double so that the divisions below are not integer ones.
  const double n = s->count;
  // Σx² − sum × average, never below 0 (rounding can make it so).
  auto spread = [&] {
    // Divides by n, so the cases check the count before calling it. For 2, 4, 4, 4, 5, 5, 7, 9 the
    // sum is 40 and the sum of squares 232, giving 232 - 40 * 5 = 32; DBS_STDEVP is then sqrt(32 /
    // 8) = 2 and DBS_VAR 32 / 7.
    const double d = s->sumSq - s->sum * (s->sum / n);
    return d > 0 ? d : 0.0;
  };
  switch (code) {
    // Sum, sum of squares and count are 0 over no values; the other codes give error 10 there.
    case DBS_SUM: statSetNumber(s->sum); return 0;
    case DBS_SUMSQ: statSetNumber(s->sumSq); return 0;
    case DBS_COUNT: statSetNumber(n); return 0;
    case DBS_MIN:
    case DBS_MAX:
      // Without a value the extremes still hold their starting figures, which must not get out as
      // a result.
      if (s->count == 0) return DBS_E_TOO_FEW;
      if (s->numeric)
        statSetNumber(code == DBS_MIN ? s->min : s->max);
      else
        statSetText(s, code == DBS_MIN ? s->minText : s->maxText);
      return 0;
    case DBS_AVG:
      if (s->count == 0) return DBS_E_TOO_FEW;
      statSetNumber(s->sum / n);
      return 0;
    case DBS_STDEVP:
      if (s->count == 0) return DBS_E_TOO_FEW;
      statSetNumber(std::sqrt(spread() / n));
      return 0;
    case DBS_STDEV:
    case DBS_VAR:
      // The sample forms divide by n - 1, so a single value is not enough.
      if (s->count < 2) return DBS_E_TOO_FEW;
      statSetNumber(code == DBS_VAR ? spread() / (n - 1) : std::sqrt(spread() / (n - 1)));
      return 0;
    default:
      return DBS_E_DOMAIN;
  }
}

}  // namespace

void dbStatInit(DbStatRecord* s, DbView* view, int item) {
  // Overwrites the record without freeing anything: a record in use must go through dbStatFree
  // first, or its text copies are lost.
  std::memset(s, 0, sizeof *s);
  const int type = dbViewOps.itemType(view, item);
  s->name = type == 1;
  s->numeric = !vwTypeIsText(type);
  s->view = view;
  s->item = item;
  if (s->numeric) {
    // The extremes start at the wrong ends so that the first ordinary number replaces both.
    s->min = kStatHuge;
    s->max = -kStatHuge;
  }
}

// Blanks, errors and other non-values are passed over and still answer 1: 5, blank, 7 gives count
// 2, sum 12 and average 6.
int dbStatAccumulate(DbStatRecord* s, DbView* view, int item) {
  dbViewOps.getItemValue(view, item, 1);
  if (!calcPush()) return 0;
  calcCellZero();
  dbViewOps.pushItemValue();
  int ok = 1;
  if (calcTop->type == CV_NUMBER) {
    const double v = calcTop->v.num;
    if (v < s->min) s->min = v;
    if (v > s->max) s->max = v;
    s->sum += v;
    s->sumSq += v * v;
    ++s->count;
  } else if (calcIsText(calcTop)) {
    char text[DBS_TEXT_MAX + 1];
    const char* t = calcTop->v.str.ptr ? calcTop->v.str.ptr : "";
    size_t n = std::strlen(t);
    // Texts are cut before they are compared, so two that differ only after 255 characters rank as
    // equal.
    if (n > DBS_TEXT_MAX) n = DBS_TEXT_MAX;
    std::memcpy(text, t, n);
    text[n] = 0;
    if (s->name) {
      char turned[DBS_TEXT_MAX + 2];
      dbInvertName(text, turned, 1);
      // Copying n + 1 bytes relies on the turned name being as long as the written one.
      std::memcpy(text, turned, n + 1);
    }
    auto copy = [&](char** into) {
      // The new copy is made before the old one is freed, so a failed allocation leaves the former
      // extreme intact.
      char* c = static_cast<char*>(std::malloc(n + 1));
      if (!c) return false;
      std::memcpy(c, text, n + 1);
      std::free(*into);
      *into = c;
      return true;
    };
    // The first text becomes both extremes, as two separate copies because each is freed on its
    // own. After that a text below the minimum cannot also be above the maximum, so one
    // replacement is enough.
    if (!s->minText) {
      ok = copy(&s->minText) && copy(&s->maxText);
    } else if (strCollate(text, s->minText) < 0) {
      ok = copy(&s->minText);
    } else if (strCollate(text, s->maxText) > 0) {
      ok = copy(&s->maxText);
    }
    if (ok) ++s->count;
  }
  calcPop();
  return ok;
}

void dbStatFree(DbStatRecord* s) {
  std::free(s->minText);
  std::free(s->maxText);
  // Clearing the pointers makes a second call harmless.
  s->minText = s->maxText = nullptr;
}

void dbStatFunc(int code, const uint8_t* cond, int count) {
  if (superModule != DBS_MODULE) return statSetError(DBS_E_NOFUNC);
  if (calcTop->type == CV_ERROR) return;  // the reference's own error (a view being designed: 45)
  if (calcTop->type != CV_BUFFER || dbRefListCount(calcTop) != 1) return statSetError(DBS_E_NOT_ITEM);
  DbFieldRef ref;
  // Copied out because the result later replaces the reference in the same cell.
  std::memcpy(&ref, calcTop->v.buf.ptr, sizeof ref);
  DbView* view = ref.view;
  if (!view || ref.item < 0 || ref.item >= view->vw_nitems) return statSetError(DBS_E_NOT_ITEM);
  // Codes 15 to 23 are level 1; 13 and 24 to 32 are level 2.
  const int level = code >= DBS_SUM && code <= DBS_COUNT ? 1 : 2;
  // A statistic met inside a walk of its own or a higher level is not run: its cell becomes void,
  // which stops a condition or calculated item from starting walks without end.
  if (statLevel >= level) {
    calcCellRelease();
    calcTop->type = CV_VOID;
    return;
  }
  if (view->vw_flags & DB_VIEW_DEFCOPY) return statSetError(DBS_E_DEFINING);
  DbViewTable* table = dbItemTable(view, ref.item);
  if ((level == 2 && !table) || view->vw_nfiles == 0 || !view->vw_files) return statSetError(DBS_E_DOMAIN);
  // The condition's length: its block starts with the length up to its end byte.
  const int condLen = cond && count != 1 ? memGetShort(cond - 2) - 2 : 0;
  // A stored length of 12 means 10 bytes of condition code; a call that announces a condition must
  // have at least one.
  if (count != 1 && (!cond || condLen < 1)) return statSetError(DBS_E_NOT_ITEM);

  // From here on there is no early return: failures go into err, so that the clean-up and the
  // restoring of these two values at the end are reached.
  DbStatRecord* savedCur = statCur;
  const int savedLevel = statLevel;
  statLevel = level;
  DbTableCursor cursor{};
  DbViewSave save{};
  bool prepared = false, saved = false;
  int err = 0;
  // Only level 1 moves the view itself, so only it sets aside the pending record and saves the
  // position.
  if (level == 1) {
    if (!tblCursorInit(view, nullptr, &cursor) || !tblPendingKeep(&cursor)) {
      err = DBS_E_CURSOR;
    } else {
      prepared = true;
      if (dbViewOps.savePos(view, &save))
        saved = true;
      else
        err = DBS_E_CURSOR;
    }
  }
  DbStatRecord s;
  dbStatInit(&s, view, ref.item);
  s.cond = cond;
  s.condLen = condLen;
  statCur = &s;
  if (!err && code == DBS_FIRST_MATCH) {
    s.accumulate = dbStatPush;
    statFoundClear();
    const int ok = vwForEachTableRecord(view, table, dbStatTableRecCond, dbStatNoMatch);
    // A match can hold CV_NA itself; then only the DBS_MATCHED left in the top cell shows that the
    // walk stopped on a record.
    if (statFound.type != CV_NA || (ok == 0 && calcTop->type == CV_ERROR && calcTop->v.err == DBS_MATCHED)) {
      calcCellRelease();
      if (statFound.type == CV_STRING)
        calcSetString(statFound.text);
      else if (statFound.type == CV_NUMBER)
        calcSetNumber(statFound.num);
      else if (statFound.type == CV_ERROR)
        statSetError(statFound.err);
      else
        calcTop->type = statFound.type;
    } else {
      err = statWalkError(ok);
      if (!err) err = DBS_E_NO_MATCH;
    }
    statFoundClear();
  } else if (!err) {
    const uint16_t modified = view->vw_flags & DB_VIEW_MODIFIED;
    view->vw_flags = static_cast<uint16_t>(view->vw_flags & ~DB_VIEW_MODIFIED);
    // Code 24 becomes 24 - 9 = 15, DBS_SUM, so both levels share the type check and the result
    // code.
    const int plain = level == 2 ? code - DBS_TABLE_SHIFT : code;
    if (!dbStatTypeCheck(&s, plain))
      err = DBS_E_DOMAIN;
    else
      err = level == 2 ? dbStatTablePass(&s, table, cond, count) : dbStatViewPass(&s, table, cond, count);
    // The result must be taken before dbStatFree, since text extremes are read from the record's
    // copies.
    if (!err) err = statResult(&s, plain);
    dbStatFree(&s);
    if (saved) {
      dbViewOps.restorePos(view, &save);
      // The save has been used up by the restore and must not be freed again below.
      saved = false;
    }
    // Put back only after the position is restored, so the move back also runs with the flag
    // clear.
    view->vw_flags = static_cast<uint16_t>(view->vw_flags | modified);
  }
  if (saved) dbViewOps.freePos(&save);
  if (prepared) {
    tblRowEmit(&cursor);
    tblCursorClose(&cursor);
  }
  // Written last, after the calls that put the view back, so the error is what the caller finds in
  // the top cell.
  if (err) statSetError(err);
  statLevel = savedLevel;
  statCur = savedCur;
}
