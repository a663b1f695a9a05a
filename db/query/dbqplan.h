// The query planner and what a run hands on: the choice of how the primary
// file is read (one key over its ranges, record numbers, or whole) by timed
// reads and index probes, the residual test of the criteria that cannot drive
// the scan, the plan report, the selection output and the result summary.
#pragma once
#include <cstddef>
#include <cstdint>

#include "db/query/dbquery.h"

struct DbView;

enum : int {
  DBQ_PLAN_TIMED = 24,        // records timed, and records per candidate
  DBQ_PLAN_PROBES = 12,       // probe limit per group and budget dividend
  DBQ_PLAN_MIN_BUDGET = 3,    // least budget per range
  DBQ_REPORT_ROOM = 6144,     // report and residual text, with separators and the end
  DBQ_RPT_NONE = 1392,        // no plan and no group
  DBQ_RPT_SMALL1 = 1393,      // the file is too small for keys
  DBQ_RPT_SMALL2 = 1394,
  DBQ_RPT_SEQ = 1395,         // "%d" records timed, "%s" hundredths per record
  DBQ_RPT_BASE = 1396,        // "%s" the whole file's factor
  DBQ_RPT_PLAN = 1397,        // title of the chosen group
  DBQ_RPT_NO_PLAN = 1398,
  DBQ_RPT_LOST = 1399,        // title of the groups that lost
  DBQ_RPT_UNUSABLE = 1400,    // title of the unusable groups
  DBQ_RPT_KIND = 1401,        // kind names: 1401 + kind (1402 to 1405)
  DBQ_RPT_FIELDKIND = 1406,   // field names of kinds 2 and 3: 1406 + kind
  DBQ_RPT_EMPTY = 1411,       // an empty list
  DBQ_RPT_GROUP = 1412,       // "%s" the kind's name
  DBQ_RPT_INVERTED = 1413,    // "%s" the field, compared turned around
  DBQ_RPT_FIELD = 1414,       // "%s" the field
  DBQ_RPT_PART = 1415,        // "%s" per cent of the file
  DBQ_RPT_RECCOST = 1416,     // "%s" per-record cost
  DBQ_RPT_COST = 1417,        // "%s" cost against the whole file
  DBQ_RPT_RANGES = 1418,
  DBQ_RPT_NO_RANGE = 1419,
  DBQ_RPT_OR = 1420,          // between two ranges
  DBQ_RPT_MISSING = 1421,
  DBQ_RPT_TITLE = 1422,       // the viewer's title
  DBQ_RPT_BLANK = 1423,
  DBQ_RPT_BOUND = 1424,       // "%s%s%s": field, operator, value
  DBQ_RPT_VARIABLE = 1425,    // the name of the report variable
  DBQ_RPT_INFO = 1290,        // information row while the report is shown
  DBQ_NO_LINEBUF = 34826,
  DBQ_VALUE_NA = 68,
  DBQ_VALUE_ERR = 69,
};

// ---- Planner
// The planner's reads, exchangeable for tests: dbqPlanStep moves the view one
// record on in its order, dbqPlanGo makes record p current; both 1 when a
// record was read. dbqPlanReadsReset puts the real ones back.
extern int (*dbqPlanStep)(DbView* view);
extern int (*dbqPlanGo)(DbView* view, int32_t p);
void dbqPlanReadsReset();
// Set by the precalculation when a criterion asks to keep the view's order.
extern int dbqKeepOrder;
// What the last planning measured: the hundredths per sequential read and
// whether the file was too small for keys; the probe count and budget of the
// last group costed.
extern double dbqSeqCost;
extern int dbqSmallFile;
extern int32_t dbqProbeCount, dbqProbeBudget;
extern double dbqProbeTime;
// An estimator: the bound's position in the file in thousandths.
typedef int32_t (*DbqEstimator)(DbRangeGroup* group, const DbRangeBound* bound, int isHigh);
// Chooses the plan of the run's view among groups (consumed): returns the
// chosen group or null; *groups keeps the usable groups that lost, *unusable
// gets those that cannot drive a scan appended in order.
// The estimator of key groups (tests put a fake in).
extern DbqEstimator dbqKeyEstimator;
DbRangeGroup* dbqChoosePlan(DbRangeGroup** groups, DbRangeGroup** unusable);
double dbqGroupCost(DbRangeGroup* group, DbqEstimator estimator);
int32_t dbqProbeKey(DbRangeGroup* group, const DbRangeBound* bound, int isHigh);
int32_t dbqProbeRecno(DbRangeGroup* group, const DbRangeBound* bound);
// Builds dbQuery.dq_residual from groups the plan does not use; the text made
// is left in dbqResidualText (empty when none was made).
void dbqResidual(const DbRangeGroup* groups);
extern char dbqResidualText[DBQ_REPORT_ROOM];

// ---- Plan report
extern int dbqReportSwitch;
extern char dbqReportText[DBQ_REPORT_ROOM];
int dbqReportOn();
void dbqReportStart();
void dbqReportLine(const char* text);
void dbqReportGroups(const char* title, const DbRangeGroup* groups, double wholeCost);
void dbqReportRange(const char* field, const DbKeyRange* range);
void dbqReportBound(const char* field, const DbRangeBound* bound);
// The report of a plan: chosen group, losers and unusable groups.
void dbqReportPlan(const DbRangeGroup* plan, const DbRangeGroup* losers, const DbRangeGroup* unusable);
// Shows the report; the viewer is exchangeable for tests (fallback: the
// full-screen editor in viewing mode).
void dbqReportShow();
extern int (*dbqReportViewer)(const char* title, const char* text);
