// The plan report: when the report variable holds a number other than 0, the
// set-up writes what the planner measured and chose into one text ('~' between
// lines) and shows it before the scan. A report that would reach its room is
// not shown at all (the out-of-memory report instead): a cut report would hide
// the groups it could not list.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/msg.h"
#include "db/query/dbqplan.h"
#include "db/query/dbqrun.h"
#include "db/query/dbqshared.h"
#include "db/storage/dbview.h"
#include "lang/values/number.h"
#include "lang/values/vars.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "widgets/textedit.h"

// Formats the planner's groups line by line in one shared scratch buffer and appends each line to
// a static text. dbqReportOn sets the switch that gates appending and showing, so it has to run
// before dbqReportPlan, which resets the text, walks groups, ranges and bounds, and hands the
// result to the viewer. A line that does not fit clears the switch, which turns the rest of that
// run, the final show included, into no-ops. Buffer, text and switch are shared state, so two
// reports cannot be built at once.
int dbqReportSwitch;
char dbqReportText[DBQ_REPORT_ROOM];

namespace {

// Length of dbqReportText without its terminator, and so the place where the next line goes.
size_t reportUsed;
char* lineBuf;  // kept for later runs

// The 255 bytes match the limit given to each snprintf into lineBuf. After a failed allocation the
// pointer stays null, so the next call tries again.
bool lineBufReady() {
  if (!lineBuf) lineBuf = static_cast<char*>(memAlloc(255));
  if (!lineBuf) {
    msgError(DBQ_NO_LINEBUF);
    return false;
  }
  return true;
}

// A message with one text argument.
void lineOf(int number, const char* arg) {
  // The message text is itself the format and must take exactly one string; longer results are cut
  // at 254 characters.
  std::snprintf(lineBuf, 255, text(number).c_str(), arg);
  dbqReportLine(lineBuf);
}

// A number as "%f" with the configured decimal separator.
void localNumber(double x, char* out, size_t size) {
  std::snprintf(out, size, "%f", x);
  mathLocalDecimal(out);
}

// The viewer's keys: F10 leaves as Escape does; the editor handles the rest.
int viewKey(EdWork*) {
  if (keyCurrent == KEY_F10) keyCurrent = 763;
  return 0;
}

int defaultViewer(const char* title, const char* body) {
  EdParams p{};
  edScreenParams(&p, title, 0);
  p.ed_text = body;
  p.ed_bufsize = 14000;
  p.ed_keyhook = viewKey;
  msgInfo(DBQ_RPT_INFO);
  // The editor's returned text belongs to the caller and is freed unused, so changes made while
  // viewing are dropped.
  char* back = edEdit(&p);
  memFree(&back);
  return 1;
}

}  // namespace

// Replaceable viewer. The title is valid only during the call, and the result is ignored by
// dbqReportShow.
int (*dbqReportViewer)(const char* title, const char* text) = defaultViewer;

int dbqReportOn() {
  // Cleared first, so a missing, non-numeric or zero variable also ends a report mode left on by
  // an earlier run.
  dbqReportSwitch = 0;
  const std::string name = text(DBQ_RPT_VARIABLE);
  VarGlobalEntry* e = name.empty() ? nullptr : varFindGlobalTab(name.c_str());
  if (e && e->cell.tag == 0 && e->cell.u.num != 0.0) dbqReportSwitch = 1;
  return dbqReportSwitch;
}

void dbqReportStart() {
  if (!dbqReportSwitch) return;
  dbqReportText[0] = 0;
  reportUsed = 0;
}

void dbqReportLine(const char* line) {
  if (!dbqReportSwitch) return;
  const size_t n = std::strlen(line);
  // The two extra bytes are the '~' and the terminator; a refused line leaves the earlier text
  // intact.
  if (n + reportUsed + 1 + 1 < DBQ_REPORT_ROOM) {
    std::memcpy(dbqReportText + reportUsed, line, n);
    reportUsed += n;
    dbqReportText[reportUsed++] = '~';
    dbqReportText[reportUsed] = 0;
    return;
  }
  memFail();
  dbqReportSwitch = 0;
}

// Writes through lineBuf without checking it, so a caller must have had lineBufReady succeed. An
// open bound gives no line, and a range open at both ends therefore prints nothing.
void dbqReportBound(const char* field, const DbRangeBound* b) {
  if (!b || (b->rb_ops & (OP_LOWINF | OP_HIGHINF))) return;
  static const char* const ops[] = {"None?", "<  ", "=  ", "<= ", ">  ", "(ERROR = OP_LTVAL | OP_GTVAL)", ">= "};
  char value[2100];
  switch (b->rb_type) {
    case 0: localNumber(b->rb_num, value, sizeof value); break;
    case 1: std::snprintf(value, sizeof value, "%s", b->rb_text ? b->rb_text : ""); break;
    case 2: std::snprintf(value, sizeof value, "%s", text(DBQ_VALUE_NA).c_str()); break;
    case 3: {
      char n[16];
      // For this type rb_num carries an error number, not a value to compare.
      std::snprintf(n, sizeof n, "%d", static_cast<int16_t>(b->rb_num));
      std::snprintf(value, sizeof value, text(DBQ_VALUE_ERR).c_str(), n);
      break;
    }
    case 9: std::snprintf(value, sizeof value, "%s", text(DBQ_RPT_BLANK).c_str()); break;
    default: std::snprintf(value, sizeof value, text(DBQ_BAD_CRITERION).c_str(), b->rb_type); break;
  }
  std::snprintf(lineBuf, 255, text(DBQ_RPT_BOUND).c_str(), field, b->rb_ops < 7 ? ops[b->rb_ops] : "", value);
  dbqReportLine(lineBuf);
}

void dbqReportRange(const char* field, const DbKeyRange* r) {
  if (!r) {
    dbqReportLine(text(DBQ_RPT_MISSING).c_str());
    return;
  }
  // An exact value has "=" at both ends, so only the high bound is printed: 5 to 5 gives one "= 5"
  // line, while 3 to 8 gives two.
  if (r->kr_low.rb_ops != OP_EQVAL) dbqReportBound(field, &r->kr_low);
  dbqReportBound(field, &r->kr_high);
}

void dbqReportGroups(const char* title, const DbRangeGroup* groups, double wholeCost) {
  if (!lineBufReady() || !dbqReportSwitch) return;
  dbqReportLine(title);
  dbqReportLine("");
  if (!groups) {
    dbqReportLine(text(DBQ_RPT_EMPTY).c_str());
    return;
  }
  DbView* v = dbqRunState.qr_view ? dbqRunState.qr_view : dbCurView;
  // Testing the switch here ends the walk once a line has overflowed the text.
  for (const DbRangeGroup* g = groups; g && dbqReportSwitch; g = g->rg_next) {
    lineOf(DBQ_RPT_GROUP, text(DBQ_RPT_KIND + g->rg_kind).c_str());
    std::string field;
    if (g->rg_kind == RG_KEY || g->rg_kind == RG_NOKEY) {
      const char* name = dbViewOps.itemName ? dbViewOps.itemName(v, g->rg_item) : nullptr;
      field = name ? name : "";
      lineOf(g->rg_inverted ? DBQ_RPT_INVERTED : DBQ_RPT_FIELD, field.c_str());
    } else {
      field = text(DBQ_RPT_FIELDKIND + g->rg_kind);
    }
    char n[64];
    // Permille to percent: 125 is shown as 12.500000, with the local separator.
    localNumber(g->rg_permille / 10.0, n, sizeof n);
    lineOf(DBQ_RPT_PART, n);
    localNumber(g->rg_reccost, n, sizeof n);
    lineOf(DBQ_RPT_RECCOST, n);
    // Cost relative to wholeCost: 500 against 2000 gives 0.25. A zero whole gives 0 instead of a
    // division by zero.
    localNumber(wholeCost > 0 ? g->rg_cost / wholeCost : 0.0, n, sizeof n);
    lineOf(DBQ_RPT_COST, n);
    dbqReportLine(text(DBQ_RPT_RANGES).c_str());
    if (!g->rg_ranges) dbqReportLine(text(DBQ_RPT_NO_RANGE).c_str());
    for (const DbKeyRange* r = g->rg_ranges; r; r = r->kr_next) {
      dbqReportRange(field.c_str(), r);
      if (r->kr_next) dbqReportLine(text(DBQ_RPT_OR).c_str());
    }
    dbqReportLine("");
  }
}

void dbqReportPlan(const DbRangeGroup* plan, const DbRangeGroup* losers, const DbRangeGroup* unusable) {
  if (!dbqReportSwitch || !lineBufReady()) return;
  dbqReportStart();
  // Same scale as the groups' rg_cost, which makes the sequential scan the 1.0 printed as the base
  // below.
  const double whole = dbqSeqCost * 1000.0;
  if (dbqSmallFile) {
    dbqReportLine(text(DBQ_RPT_SMALL1).c_str());
    dbqReportLine(text(DBQ_RPT_SMALL2).c_str());
  } else if (plan || losers) {
    char n[64];
    localNumber(dbqSeqCost, n, sizeof n);
    std::snprintf(lineBuf, 255, text(DBQ_RPT_SEQ).c_str(), static_cast<int>(DBQ_PLAN_TIMED), n);
    dbqReportLine(lineBuf);
    localNumber(1.0, n, sizeof n);
    lineOf(DBQ_RPT_BASE, n);
    if (plan) {
      // A shallow copy with its link cut, so that only the first group is listed and the caller's
      // list stays unchanged. Its ranges still belong to plan and must not be freed here.
      DbRangeGroup one = *plan;
      one.rg_next = nullptr;
      dbqReportGroups(text(DBQ_RPT_PLAN).c_str(), &one, whole);
    } else {
      dbqReportLine(text(DBQ_RPT_NO_PLAN).c_str());
    }
    if (losers) dbqReportGroups(text(DBQ_RPT_LOST).c_str(), losers, whole);
  } else {
    dbqReportLine(text(DBQ_RPT_NONE).c_str());
  }
  if (unusable) dbqReportGroups(text(DBQ_RPT_UNUSABLE).c_str(), unusable, whole);
  dbqReportShow();
}

void dbqReportShow() {
  if (!lineBufReady() || !dbqReportSwitch) return;
  dbqReportViewer(text(DBQ_RPT_TITLE).c_str(), dbqReportText);
}
