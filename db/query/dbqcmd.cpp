// The QUERY command (database command 23): define, run, edit, quick-run and
// delete queries; the current query and its companions; their release. The
// current query lives for one command: cleared at its start, released at its
// end, whatever path the command took.
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/commands/dbkeys.h"
#include "db/services/dbpaint.h"
#include "db/services/dbstate.h"
#include "db/query/dbqrun.h"
#include "db/query/dbquery.h"
#include "db/storage/db.h"
#include "lang/commands/cmd.h"
#include "lang/values/value.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"

DbQuery dbQuery;
FileRec dbqFile;
FileRec dbqFileCopy;
char dbqPath[521];
uint16_t dbqDate, dbqTime;
char dbqExtRule[40];
char dbqBackupRule[40];
char dbqResultRules[3][40];
char dbqDefaultName[263];
DbViewSave dbqViewSave;

namespace {
int dbqRunFallback(int) { return 0; }
}  // namespace

DbqUpcalls dbqUp = {dbqRunFallback};

namespace {

int byteNext() { return cmdCursor ? *cmdCursor++ : 0; }

// The view's position saved before editing or running (and given back).
void saveView() {
  if (dbCurView && dbViewOps.savePos) dbViewOps.savePos(dbCurView, &dbqViewSave);
}
void restoreView() {
  if (dbCurView && dbViewOps.restorePos) dbViewOps.restorePos(dbCurView, &dbqViewSave);
}

// Days since 1970-01-01 into year, month, day (proleptic Gregorian).
void civilFromDays(long z, int* y, int* m, int* d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2 ? 1 : 0));
}

// The file's modification time, packed; 1 when the file could be asked.
int fileStamp(const FileRec* f, uint16_t* date, uint16_t* time) {
  const double serial = fileInfo(f->path, 1);
  if (serial <= 0) return 0;
  long day = static_cast<long>(serial);
  long secs = static_cast<long>((serial - static_cast<double>(day)) * 86400.0 + 0.5);
  if (secs >= 86400) {
    ++day;
    secs -= 86400;
  }
  int y, m, d;
  civilFromDays(day - 25569, &y, &m, &d);
  dbqPackDate(y, m, d, static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60),
              date, time);
  return 1;
}

}  // namespace

void dbqPackDate(int year, int month, int day, int hour, int minute, int second, uint16_t* date, uint16_t* time) {
  // The packed year holds 1980 to 2107; a time outside becomes the nearest
  // one inside, so that a real file never gets the date 0 ("made here").
  if (year < 1980) {
    year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  } else if (year > 2107) {
    year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
  }
  *date = static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
  *time = static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

void dbqUpcallsReset() { dbqUp.run = dbqRunFallback; }

void dbqClearState() {
  std::memset(&dbQuery, 0, sizeof dbQuery);
  std::memset(&dbqFile, 0, sizeof dbqFile);
  dbqFile.handle = -1;
  std::memset(&dbqFileCopy, 0, sizeof dbqFileCopy);
  dbqFileCopy.handle = -1;
  dbqPath[0] = 0;
  dbqDate = dbqTime = 0;
  dbqDefaultName[0] = 0;
  std::memset(&dbqViewSave, 0, sizeof dbqViewSave);
}

namespace {
void clearBound(DbRangeBound* b) {
  b->rb_ops = 0;
  if (b->rb_type == 1) {
    memFree(&b->rb_text);
    b->rb_type = 9;
    b->rb_len = 0;
  }
}
}  // namespace

void dbqReset(DbQuery* q) {
  memFree(&q->dq_text);
  dbqNodesFree(&q->dq_cond);
  dbqNodesFree(&q->dq_cond2);
  dbqNodesFree(&q->dq_actions);
  dbqFieldsFree(&q->dq_fields);
  memFree(&q->dq_linkuse);
  while (q->dq_plan) {
    DbRangeGroup* g = q->dq_plan;
    q->dq_plan = g->rg_next;
    while (g->rg_ranges) {
      DbKeyRange* r = g->rg_ranges;
      g->rg_ranges = r->kr_next;
      clearBound(&r->kr_low);
      clearBound(&r->kr_high);
      memFree(&r);
    }
    memFree(&g);
  }
  dbqNodesFree(&q->dq_residual);
  memFree(&q->dq_hikey);
}

DbView* dbqViewSwap(DbView** slot) {
  DbView* v = dbCurView;
  if (!*slot) {
    if (!v || !v->vw_twin) return v;
    *slot = v;
    dbCurView = v->vw_twin;
    dbCurTable = nullptr;
    return dbCurView;
  }
  DbView* back = *slot;
  if (v) back->vw_order = v->vw_order;
  dbCurView = back;
  dbCurTable = back->vw_ntables ? &back->vw_tables[0] : nullptr;
  *slot = nullptr;
  return back;
}

void* dbqValueData(void* cell) {
  auto* c = static_cast<CalcValue*>(cell);
  if (c->type == CV_NUMBER || c->type == CV_ERROR) return c;
  return *static_cast<void**>(static_cast<void*>(&c->v));
}

int dbqFileParam() {
  std::memset(&dbqFile, 0, sizeof dbqFile);
  dbqFile.handle = -1;
  if (!prmFileName(dbqExtRule, &dbqFile) || !dbqFile.path[0]) {
    msgError(DBQ_NO_NAME);
    return 0;
  }
  return 1;
}

int dbqEditSaveRun(int run) {
  saveView();
  const int accepted = dbqEdit();
  const bool runs = accepted && run && (dbQuery.dq_fields || dbQuery.dq_text);
  // The editor's summary row and window title go; the view's own frame and
  // the module's status row come back. A run draws the rows it leaves: until
  // then the window stays clear.
  scrClearRows(uiMenuRow(), uiMenuRow());
  DbView* v = dbCurView;
  const bool framed = runs && v && v->vw_window && !dbZoomSave && dbPaintFrame(v, 0, 1);
  if (v && !framed) dbRepaintWindows(v, 1, 0);
  dbStatusPaint();
  if (runs) {
    // The query file goes to the medium while the query runs; the run puts
    // it in place before its summary.
    dbqSaveStart();
    dbqRunState.qr_drawn = 0;
    dbqUp.run(1);
    dbqSaveFinish();
    if (dbqNotWritten) msgError(DBQ_NOT_SAVED);
    if (framed && !dbqRunState.qr_drawn && dbCurView == v && dbViewOps.redraw) dbViewOps.redraw(v, 0);
    return 1;
  }
  if (accepted) {
    dbqSave(1);
    if (dbqNotWritten) msgError(DBQ_NOT_SAVED);
  } else {
    if (dbqFile.flags & FILE_OPEN) fileClose(&dbqFile);
    if (dbqDate == 0) fileDelete(&dbqFile);
  }
  restoreView();
  return accepted;
}

int dbqCommand(int) {
  const int subop = byteNext();
  if (subop == 4) {
    std::memset(&dbqFile, 0, sizeof dbqFile);
    std::strcpy(dbqExtRule, msgGetText(DBQ_EXT_RULE, nullptr));
    if (!dbqFileParam()) return 0;
    if (askMsg(DBQ_ASK_DELETE) != 1) return 0;
    if (!fileDelete(&dbqFile)) {
      msgError(DBQ_DELETE_FAILED);
      return 0;
    }
    return 1;
  }
  if (dbHandleCurrent() != 0) return 0;
  dbqClearState();
  msgGetText(DBQ_EXT_RULE, dbqExtRule, sizeof dbqExtRule);
  msgGetText(DBQ_BACKUP_RULE, dbqBackupRule, sizeof dbqBackupRule);
  msgGetText(DBQ_RESULT_RULE1, dbqResultRules[0], sizeof dbqResultRules[0]);
  msgGetText(DBQ_RESULT_RULE2, dbqResultRules[1], sizeof dbqResultRules[1]);
  msgGetText(DBQ_RESULT_RULE3, dbqResultRules[2], sizeof dbqResultRules[2]);
  int result = 0;
  switch (subop) {
    case 0: {  // define
      if (!dbqFileParam()) break;
      if (fileExistsPlain(&dbqFile)) {
        msgError(DBQ_EXISTS);
        break;
      }
      if (byteNext()) {
        dbqFileCopy = dbqFile;
        if (!dbqFileParam() || !dbqLoad(DBQ_LOAD_MODEL)) break;
        if (dbqFile.flags & FILE_OPEN) fileClose(&dbqFile);
        dbqFile = dbqFileCopy;
      }
      if (!fileCreate(&dbqFile)) {
        msgError(DBQ_CREATE_FAILED);
        break;
      }
      std::strcpy(dbqPath, dbqFile.path);
      dbqDate = dbqTime = 0;
      result = dbqEditSaveRun(0);
      break;
    }
    case 1:  // run
      if (!dbqFileParam() || !dbqLoad(DBQ_LOAD_RUN)) break;
      std::strcpy(dbqPath, dbqFile.path);
      saveView();
      result = dbqUp.run(0);
      break;
    case 2:  // edit
      if (!dbqFileParam() || !dbqLoad(DBQ_LOAD_EDIT)) break;
      std::strcpy(dbqPath, dbqFile.path);
      if (!fileStamp(&dbqFile, &dbqDate, &dbqTime)) dbqDate = 0x21, dbqTime = 0;  // never 0: the file is not ours
      result = dbqEditSaveRun(0);
      break;
    case 3: {  // quick query
      msgGetText(DBQ_DEFAULT_NAME, dbqDefaultName, sizeof dbqDefaultName);
      if (!fileBuildName(dbqDefaultName, 0, dbqExtRule, &dbqFile)) break;
      dbqFile.handle = -1;
      std::strcpy(dbqPath, dbqFile.path);
      if (fileExistsPlain(&dbqFile) && fileInfo(dbqFile.path, 2) > 0) {
        if (!fileStamp(&dbqFile, &dbqDate, &dbqTime)) dbqDate = 0x21, dbqTime = 0;
        dbqLoad(DBQ_LOAD_QUICK);  // a failure has said so and leaves the query empty
      } else {
        if (fileCreate(&dbqFile)) {
          // Kept open for the save; a file made here is deleted again on Escape.
        }
        dbqDate = dbqTime = 0;
      }
      result = dbqEditSaveRun(1);
      break;
    }
    default: break;
  }
  dbqSaveFinish();
  if (dbqFile.flags & FILE_OPEN) fileClose(&dbqFile);
  // A run gives the position back itself; whatever is still held goes.
  if (dbViewOps.freePos) dbViewOps.freePos(&dbqViewSave);
  dbqReset(&dbQuery);
  return result;
}
