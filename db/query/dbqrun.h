// Query execution: the key-range algebra that turns criteria into ranges of
// key values or record numbers, the precalculation of criteria, the run's
// set-up into exchangeable slots, the scan of the chosen ranges and the record
// tests and actions. A run never reads a record twice and never passes fewer
// records than the criteria allow: whatever cannot be narrowed safely (a copy
// that fails, a form the precalculation does not know) widens the scan.
#pragma once
#include <cstddef>
#include <cstdint>

#include "db/commands/dbstat.h"
#include "db/query/dbquery.h"

// Operator bits of a bound.
enum : uint16_t { OP_LTVAL = 0x01, OP_EQVAL = 0x02, OP_GTVAL = 0x04, OP_LOWINF = 0x40, OP_HIGHINF = 0x80 };

// Need flags of the deferred loading of linked records.
enum : uint16_t { QN_OUTPUT = 0x4000, QN_TEST = 0x2000 };

enum : int {
  DBQ_NO_RECORD = 2071,      // the view's order holds no record
  DBQ_STORE_REFUSED = 2023,  // "%s": the item refused the value
  DBQ_STACK_FULL = 2060,     // the criterion is too large to prepare
  DBQ_BAD_CRITERION = 2021,
  DBQ_NO_ASSIGN = 2078,      // an assignment inside a criterion
  DBQ_TABLE_ACTION = 2104,   // marks or assignments on a repeating table's column
  DBQ_TABLE_FUNC = 2300,     // a table statistic inside a column's criterion
  DBQ_BOTH_MARKS = 2320,     // restore and delete marks in one query
  DBQ_NONE_PASSED = 2361,    // no record met the criteria
  DBQ_STOPPED_AT = 2447,     // "%ld": the record an action could not store; the run stopped
  DBQ_NO_FIELD_BR = 34799,   // an unknown bracketed field name
  DBQ_NO_NAME_PLAIN = 34802, // an unknown plain name
  DBQ_CODE_ROOM = 4096,      // room of one precalculated code
};

struct CalcCursor;
struct DbView;
struct DbViewTable;
struct DbKeyDef;

// A record test or an assignment: the item, its (precalculated) code.
struct DbqTestNode {
  int16_t tn_item;
  uint8_t* tn_code;
  uint32_t tn_len;  // with the end byte
  int16_t tn_result;  // 1 when the precalculation made tn_code
  DbqTestNode* tn_next;
};
// Tests or statistics of one repeating table.
struct DbqTableGroup {
  DbViewTable* tg_table;
  void* tg_list;  // DbqTestNode* or DbqStatNode*
  DbqTableGroup* tg_next;
};
struct DbqStatNode {
  int16_t sn_item;
  DbStatRecord sn_stat;
  DbFieldCrit* sn_crit;
  DbqStatNode* sn_next;
};
// A top or bottom value table: the n largest or smallest distinct values of
// a field over the file, texts as owned copies.
struct DbqTopTable {
  int16_t tt_text;   // 1 when the values are texts
  int16_t tt_count;  // values held
  void* tt_values;   // char*[] or double[]
};
typedef int (*DbqRangeOp)(DbKeyRange* range);
typedef int (*DbqOp)();
struct DbqChain {
  DbqOp ch_op;
  DbqChain* ch_next;
};

// The run state; every field is reset at the start of a run.
struct DbqRun {
  int16_t qr_mode;
  int32_t qr_total;
  int32_t qr_read;
  int32_t qr_passed;
  int32_t qr_changed;
  int16_t qr_abort;
  int16_t qr_lockread;
  int32_t qr_hasactions;
  int16_t qr_selectonly;
  int16_t qr_noutfields;
  DbqTestNode* qr_maincrit;
  DbqTableGroup* qr_tablecrit;
  DbqTestNode* qr_assign;
  DbqStatNode* qr_mainstats;
  DbqTableGroup* qr_tablestats;
  int32_t qr_undelete, qr_delete;
  uint8_t* qr_condcopy;
  uint32_t qr_condlen;
  uint8_t* qr_cond2copy;
  uint32_t qr_cond2len;
  DbqChain* qr_testchain;
  DbqChain* qr_actionchain;
  DbqTopTable* qr_topn;
  int16_t qr_ntopn;
  DbqRangeOp qr_firstinrange, qr_nextinrange;
  DbqOp qr_test, qr_outstart, qr_action, qr_finish;
  // Ours: the view the run works on, the positions a selecting query keeps,
  // the plan's key and how many records the range walk read.
  DbView* qr_view;
  int32_t* qr_hits;
  int32_t qr_nhits, qr_caphits;
  int16_t qr_keyfield;
  // When the progress was last shown (monotonic ms), and whether the scan
  // holds the primary file whole because nobody else had it open.
  uint64_t qr_shownms;
  int16_t qr_heldhere;
  // The view was drawn again: at the scan's end, before the file was shared,
  // or for the summary.
  int16_t qr_drawn;
  // The record whose action could not be stored: the run stopped there (0 none).
  int32_t qr_stopat;
};
extern DbqRun dbqRunState;

// ---- Key-range algebra
// Order of two bounds of the group's kind: -1, 0 or 1.
int dbqBoundCompare(const DbRangeGroup* g, const DbRangeBound* x, const DbRangeBound* y);
// Order of two ranges: 0 overlapping, negative a wholly below b, positive above.
int dbqRangeOrder(const DbRangeGroup* g, const DbKeyRange* a, const DbKeyRange* b);
// Copies a bound (a text gets its own copy): 1, or 0 without memory. Tests
// make text copies fail after dbqCopyFailAfter more (-1: never).
extern int dbqCopyFailAfter;
int dbqBoundCopy(const DbRangeBound* from, DbRangeBound* to);
// AND of the group's ranges with list (list stays the caller's). When a copy
// fails the group keeps its old, wider ranges. 1, or 0 after such a failure.
int dbqRangeIntersect(DbRangeGroup* g, const DbKeyRange* list);
// OR of list (consumed) into the group's ranges: 1 while the group keeps a
// constraint; 0 when the union is everything or could not be built (the
// group is then left without ranges, to be dropped).
int dbqRangeUnite(DbRangeGroup* g, DbKeyRange* list);
// Combines the group list other (consumed) into *list: op 1 AND, 2 OR.
int dbqRangeMerge(DbRangeGroup** list, DbRangeGroup* other, int op);
// Reverses the group's ranges for a descending key.
void dbqRangeReverse(DbRangeGroup* g);
void dbqRangeFree(DbKeyRange** list);
void dbqGroupsFree(DbRangeGroup** list);
DbRangeGroup* dbqGroupNew(int kind, int field, int item);
// A new range; open bounds unless set after.
DbKeyRange* dbqRangeNew();

// ---- Precalculation
// Walks len bytes of code (the end byte 0 included); on success *result gets
// a new block holding the new code and its end byte (*resultLen bytes), and
// *ranges the group list when given. 1, or 0 after a reported failure. The
// current field (dbCurItem) is the criterion's item.
int dbqPrecalc(const uint8_t* code, size_t len, uint8_t** result, uint32_t* resultLen, DbRangeGroup** ranges);
// The group of "field op constant" (left/right codes, lengths, which side is
// constant), or null.
DbRangeGroup* dbqRangeFromCompare(const uint8_t* left, int leftLen, int leftConst, const uint8_t* right,
                                  int rightLen, int rightConst, int comparison);

// Builds a table of the n (0 counts as 1) largest (or smallest) distinct
// values of the current field over the view's file, every row of a table
// column; its number in *number. 1, or 0 when it could not be built.
int dbqTopTable(int largest, int n, int* number);
// The evaluator's routine for codes 244 and 245 during a run: the number 1
// when the current field's value equals one of the table's values, else 0.
int dbqTopMember(CalcCursor* code);
void dbqTopTablesFree();

// A compiled reference list made by the precalculation, dropped at the run's end.
void dbqKeepRefHandle(uint32_t handle);

// ---- Set-up, scan, tests and actions
int dbqRun(int mode);
int dbqPlan();
int dbqScan();
int dbqRestore();
void dbqFreeRun();
void dbqMarkItem(int item, uint16_t flag);
int dbqAddTest(DbqOp op);
int dbqAddAction(DbqOp op);
int dbqTrue();
int dbqProgress();
// The abort question the progress asks (the module's abort key check; tests
// answer it themselves).
extern int (*dbqAbortCheck)();
int dbqEvalTest(const uint8_t* code, size_t len);
int dbqCritTest(const uint8_t* code, size_t len, int item);
// A bound's value as the search key of field's key (first segment only).
void dbqBoundKey(int field, const DbRangeBound* b, DbKeyDef* k, uint8_t* out, int32_t position);
int dbqKeyFirst(DbKeyRange* r);
int dbqKeyNext(DbKeyRange* r);
int dbqRecFirst(DbKeyRange* r);
int dbqRecNext(DbKeyRange* r);
void dbqDeferLinks();
int dbqLoadLinks(uint16_t flag);
int dbqLoadAllLinks();
int dbqLoadForAction();

// What a run reports to its summary and to tests: the counts, the records
// read in order (record positions), and whether the last run's set-up failed.
struct DbqRunReport {
  int32_t read, passed, changed, total;
  int32_t byKey;  // selected from the key alone, the record not read
  int32_t direct;  // fetched straight into the file's buffer in a held file's natural order
  int32_t textCompared;  // decided by comparing a field's text with the criterion's, without the evaluator
  int16_t aborted, scanResult, planned;
  int16_t compiled;  // the record tests ran compiled
  int32_t stoppedAt;  // the record whose action could not be stored (0: none)
};
extern DbqRunReport dbqLastRun;
// Tests: every record position the scan read, in order (null: not kept).
extern int32_t* dbqReadLog;
extern int32_t dbqReadLogCap, dbqReadLogUsed;
// The statistics of the last run, kept for the summary until the next run:
// per statistic node its item, code and accumulator values.
struct DbqStatResult {
  int16_t item;
  int16_t code;
  int32_t count;
  double sum, min, max;
};
extern DbqStatResult dbqLastStats[16];
extern int dbqLastNStats;
// Tests and benchmarks: a selecting query keeps the passing positions
// (record numbers) in memory instead of writing a selection file. The
// positions of the last run stay in dbqLastHits until the next run.
extern int dbqKeepSelection;
// Tests: 1 leaves every record test to the evaluator (the criteria are not
// compiled), to set its answers beside the compiled tests'.
extern int dbqCompileOff;
extern int32_t* dbqLastHits;
extern int32_t dbqLastNHits;
