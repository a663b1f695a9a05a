// The posting run: from the transaction view's current record to the end of
// its order, each live record is posted group by group. A group is a run of
// targets fed by the same repeating table (or none) with distinct views; its
// targets are placed on their first records whose key begins with the
// record's link values, locked (the locked record's key checked again),
// given the assignments and written back, then moved to their next matches
// in step until none moves. The report goes to the printer or a file.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/commands/dbmaint.h"
#include "db/services/dbcmdhelp.h"
#include "db/storage/ctindex.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbview.h"
#include "db/transfer/dbpost.h"
#include "db/views/vwaccess.h"
#include "db/views/vwvalue.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_calendar.h"
#include "print/base/job.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/msgshow.h"

int16_t postStop;

namespace {

const char* const kLineEnd = "\r\n";

// The texts are built in full-size buffers first and then cut to the caller's size, terminator
// included.
void nowTexts(char* date, char* time, int size) {
  char d[256] = "", t[256] = "";
  calcTodayText(d);
  calcNowTimeText(t);
  std::snprintf(date, static_cast<size_t>(size), "%s", d);
  std::snprintf(time, static_cast<size_t>(size), "%s", t);
}

// State of the one run in progress, reset by postRun. It is global because tryLock is called back
// without an argument and the report helpers take none.
struct RunState {
  PostProc* proc = nullptr;
  int dest = 0;
  FileRec report{};
  bool posted = false;
  bool skipped = false;  // a group of the record was not posted (lock, store)
  int32_t counter = 0;
  char noPos[32] = "";
  // The lock step's findings.
  PostGroup* group = nullptr;
  // The target that stopped the last lock attempt; null when the transaction record itself could
  // not be locked.
  PostTarget* failing = nullptr;
  bool timedOut = false;
};
RunState Post;

// Sends text to the chosen destination and drops it when there is none or the report file is not
// open. For the printer it first asks about an abort and may set postStop, so loops that report
// test postStop again.
void reportWrite(const char* text) {
  if (!text || !*text) return;
  if (Post.dest == POST_REPORT_FILE && (Post.report.flags & FILE_OPEN)) {
    fileWrite(static_cast<long>(std::strlen(text)), text, &Post.report);
  } else if (Post.dest == POST_REPORT_PRINTER) {
    if (msgAskAbort()) {
      postStop = 1;
      return;
    }
    prTextOut(text);
  }
}

// Message n formatted with up to three arguments in their own types.
std::string fmtMsg(int number, const char* a, const char* b = nullptr, long n = 0, int longAt = -1) {
  char format[256];
  std::snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  char out[1024];
  // The formats of these messages take strings and at most one number.
  if (longAt == 1)
    std::snprintf(out, sizeof out, format, a ? a : "", n);
  else if (longAt == 2)
    std::snprintf(out, sizeof out, format, a ? a : "", b ? b : "", n);
  else if (b)
    std::snprintf(out, sizeof out, format, a ? a : "", b);
  else
    std::snprintf(out, sizeof out, format, a ? a : "");
  return out;
}

// Ends the run with a message. The report line is written first, and the finished text goes
// through "%s" so that a percent sign in a file name is not taken for a format.
void runError(int number, const char* text) {
  const std::string m = fmtMsg(number, text);
  if (Post.dest) {
    reportWrite(m.c_str());
    reportWrite(kLineEnd);
  }
  postStop = 1;
  msgErrorf("%s", m.c_str());
}

int32_t recPos(DbView* v) {
  DbHandle* h = dbViewHandle(v, 0);
  return h && h->curBuf ? h->curBuf->recNumber : 0;
}

// A view without a handle or buffer counts as at its end, so the loops stop instead of reading
// through a null pointer.
bool atEnd(DbView* v) {
  DbHandle* h = dbViewHandle(v, 0);
  return !h || !h->curBuf || h->curBuf->recNumber <= 0 || h->noRecord;
}

bool live(DbView* v) {
  DbHandle* h = dbViewHandle(v, 0);
  return h && h->curBuf && h->curBuf->live;
}

// The key routines work on one global context, so it has to be set again before each use, even for
// the same target. partial is the number of leading segments to compare; 0 is passed where the key
// as a whole counts.
void keyContext(PostTarget* t, int partial) {
  CtIndexContext* ctx = ctGlobalContext;
  if (!ctx) return;
  ctx->curHandle = t->pt_handle;
  ctx->curKeyDef = t->pt_keyDef;
  ctx->partial = static_cast<int16_t>(partial);
}

// The first pt_linkCount segments of a and b compare equal.
bool samePrefix(PostTarget* t, const uint8_t* a, const uint8_t* b) {
  keyContext(t, t->pt_linkCount);
  return ctKeyCompare(ctGlobalContext, a, b) == 0;
}

// The search key from the transaction record's link values.
void searchKey(PostProc* p, PostTarget* t, uint8_t* out) {
  // Each fetch overwrites the vwFetch globals, so texts and numbers are copied into arrays that
  // live until the key is assembled. Without the copies every text segment would show the last
  // value fetched.
  const void* values[DB_KEY_SEGMENTS] = {};
  uint8_t types[DB_KEY_SEGMENTS] = {}, states[DB_KEY_SEGMENTS] = {};
  char texts[DB_KEY_SEGMENTS][256];
  double nums[DB_KEY_SEGMENTS] = {};
  for (int i = 0; i < t->pt_linkCount && i < DB_KEY_SEGMENTS; ++i) {
    const DbFieldRef& r = t->pt_linkRefs[i];
    vwGetItemValue(r.view ? r.view : p->pp_view, r.item, 1);
    types[i] = static_cast<uint8_t>(vwItemType(r.view, r.item));
    states[i] = static_cast<uint8_t>(vwFetchKind);
    if (vwTypeIsText(types[i])) {
      std::snprintf(texts[i], sizeof texts[i], "%.*s", 255,
                    vwFetchText && vwFetchKind == DB_V_TEXT ? static_cast<const char*>(vwFetchText) : "");
      values[i] = texts[i];
    } else if (vwFetchKind == DB_V_NUMBER) {
      nums[i] = vwFetchNum;
      values[i] = &nums[i];
    } else {
      values[i] = vwFetchText;
    }
  }
  std::memset(out, 0, static_cast<size_t>(t->pt_keyLen) + 1);
  keyContext(t, t->pt_linkCount);
  ctKeyAssemble(values, types, states, t->pt_handle, t->pt_keyDef, out, 0);
}

bool storageError(PostTarget* t) {
  // Reaching the end of a file is a normal result of a search and is not reported as damage.
  if (ctGlobalContext && ctGlobalContext->error && fileStatus && fileStatus != FST_END) {
    runError(POSTM_DAMAGED, t->pt_file);
    return true;
  }
  return false;
}

// Moves the target to the next live record with the same link values. With keys A1, A2, B1 and one
// link segment, A1 leads to A2, and the step to B1 ends the matches.
bool nextMatch(PostTarget* t) {
  uint8_t next[CT_KEY_BUF + 16];
  while (!postStop) {
    // samePrefix leaves the context set to the link segments, so every turn sets it back to the
    // whole key before stepping.
    keyContext(t, 0);
    const int32_t pos = dbKeyAdjacent(1, t->pt_keyBuf, next);
    if (!pos || !samePrefix(t, next, t->pt_keyBuf)) break;
    // Copied only after the comparison, which needs the old key. It is also copied for a record
    // that turns out not to be live, so the next turn goes on from there.
    std::memcpy(t->pt_keyBuf, next, static_cast<size_t>(t->pt_keyLen));
    dbViewRecGoto(t->pt_view, pos, 0);
    if (live(t->pt_view) || dbCheckAbort()) return true;
  }
  dbViewBlank(t->pt_view);
  // A target at its end keeps a blank view and is left out of locking, assigning, writing and
  // releasing until firstMatch clears the mark.
  t->pt_atEnd = 1;
  return false;
}

// Finds the first key at or after the link values and accepts it only when its leading segments
// equal them. A search for A2 that lands on A3 is therefore no match.
bool firstMatch(PostProc* p, PostTarget* t) {
  t->pt_atEnd = 0;
  if (postStop) return false;
  uint8_t key[CT_KEY_BUF + 16];
  searchKey(p, t, key);
  keyContext(t, t->pt_linkCount);
  const int32_t pos = ctSearchGreaterEqual(ctGlobalContext, t->pt_keyDef->keyNumber, key, t->pt_keyBuf);
  if (!pos || !samePrefix(t, t->pt_keyBuf, key)) {
    dbViewBlank(t->pt_view);
    t->pt_atEnd = 1;
    return false;
  }
  dbViewRecGoto(t->pt_view, pos, 0);
  uint8_t now[CT_KEY_BUF + 16];
  DbHandle* h = t->pt_handle;
  // The index entry alone is not enough: the record must have been read, be live and still give
  // the same link values. Otherwise the search goes on from the key found.
  bool ok = h->curBuf && h->curBuf->recNumber == pos;
  if (ok) {
    keyContext(t, 0);
    ctKeyFromRecord(h, t->pt_keyDef, now);
    ok = samePrefix(t, now, t->pt_keyBuf) && live(t->pt_view);
  }
  if (!ok && !nextMatch(t)) return false;
  return !storageError(t);
}

void reportTargets(PostGroup* g) {
  for (PostTarget* t = g->pg_targets; t; t = t->pt_next) {
    std::string line = t->pt_atEnd ? fmtMsg(POSTM_TARGET_NONE, t->pt_file, Post.noPos)
                                   : fmtMsg(POSTM_TARGET, t->pt_file, nullptr, recPos(t->pt_view), 1);
    reportWrite(line.c_str());
    // Blanks as wide as the heading line up the second and later link values under the first. A
    // heading of 18 characters gives 18 blanks.
    const std::string pad(line.size(), ' ');
    for (int i = 0; i < t->pt_linkCount; ++i) {
      if (i) reportWrite(pad.c_str());
      const DbFieldRef& r = t->pt_linkRefs[i];
      int width = 0;
      if (vwTypeIsText(vwItemType(r.view, r.item)) && t->pt_keyDef && i < t->pt_keyDef->segCount)
        width = t->pt_keyDef->segLengths[i];
      const char* text = vwFormatItem(r.view, r.item, width);
      reportWrite(text ? text : "");
      reportWrite(kLineEnd);
    }
  }
}

void releaseAll(PostGroup* g) {
  dbViewRecRelease(Post.proc->pp_view);
  for (PostTarget* t = g->pg_targets; t; t = t->pt_next)
    if (!t->pt_atEnd) dbViewRecRelease(t->pt_view);
}

// Locks the transaction record and then every target that has a match, or nothing: on failure it
// gives back the locks it took. It reports through Post.failing and Post.timedOut, which start
// fresh on each attempt.
int tryLock(void*) {
  PostGroup* g = Post.group;
  Post.failing = nullptr;
  Post.timedOut = false;
  if (!dbViewRecLock(Post.proc->pp_view, 0, 0)) {
    Post.timedOut = fileStatus == 8;
    return 0;
  }
  for (PostTarget* t = g->pg_targets; t; t = t->pt_next) {
    if (t->pt_atEnd) continue;
    for (;;) {
      if (!dbViewRecLock(t->pt_view, 0, 0)) {
        Post.failing = t;
        Post.timedOut = fileStatus == 8;
        // The releases below can change fileStatus, and the reason for the failed lock has to
        // outlast them.
        const int32_t status = fileStatus;
        dbViewRecRelease(Post.proc->pp_view);
        for (PostTarget* u = g->pg_targets; u != t; u = u->pt_next)
          if (!u->pt_atEnd) dbViewRecRelease(u->pt_view);
        fileStatus = status;
        return 0;
      }
      // Another user may have changed the key since the record was found.
      uint8_t now[CT_KEY_BUF + 16];
      // The record was found without a lock, so its key is built again now that it cannot change.
      // Each turn of this loop either accepts the locked record or moves on to a later match.
      keyContext(t, 0);
      ctKeyFromRecord(t->pt_handle, t->pt_keyDef, now);
      if (samePrefix(t, now, t->pt_keyBuf)) break;
      dbViewBuffersFlush(t->pt_view);
      // Unlocked before moving on, while the view still stands on this record; afterwards the
      // release would apply to the next one.
      dbViewRecRelease(t->pt_view);
      if (!nextMatch(t)) {
        Post.failing = t;
        // Not a timeout: lockGroup recognizes this case by the failing target being at its end and
        // skips the round without stopping the run.
        Post.timedOut = false;
        fileStatus = 0;
        dbViewRecRelease(Post.proc->pp_view);
        for (PostTarget* u = g->pg_targets; u != t; u = u->pt_next)
          if (!u->pt_atEnd) dbViewRecRelease(u->pt_view);
        return 0;
      }
    }
  }
  return 1;
}

// 1 locked; 0 skipped (timed out, or the match was gone); -1 stop.
int lockGroup(PostGroup* g) {
  Post.group = g;
  const int ok = dbLockRetry(tryLock, nullptr, SysSettings[SET_RECORD_LOCK_WAIT], 0, 0);
  // Reported after the attempt, because tryLock may have moved a target to a later record or to
  // its end.
  if (Post.dest) reportTargets(g);
  if (ok) return 1;
  const char* file = Post.failing ? Post.failing->pt_file : Post.proc->pp_file;
  if (Post.timedOut) {
    if (Post.dest) {
      reportWrite(msgGetText(POSTM_SKIPPED, nullptr));
      reportWrite(msgGetText(POSTM_LOCKED, nullptr));
      char tail[600];
      std::snprintf(tail, sizeof tail, " (%s)", file ? file : "");
      reportWrite(tail);
      reportWrite(kLineEnd);
      reportWrite(kLineEnd);
    }
    return 0;
  }
  if (Post.failing && Post.failing->pt_atEnd) return 0;  // its match went away: nothing to post
  // Neither a timeout nor a vanished match, so the lock failed on the file itself and the run
  // ends.
  runError(POSTM_DAMAGED, file);
  return -1;
}

// Evaluates each assignment against the transaction view and stores it in the target's item;
// nothing is written to disk until writeBack. The first value that cannot be stored releases all
// locks and returns false, which skips the round.
bool apply(PostGroup* g) {
  PostProc* p = Post.proc;
  for (PostTarget* t = g->pg_targets; t && !postStop; t = t->pt_next) {
    if (t->pt_atEnd) continue;
    for (PostAssign* a = t->pt_assigns; a && !postStop; a = a->pa_next) {
      if (Post.dest) {
        reportWrite(fmtMsg(POSTM_ASSIGN_LINE, a->pa_field).c_str());
        const char* before = vwFormatItem(a->pa_view, a->pa_item, 0);
        reportWrite(before ? before : "");
        reportWrite("> = ");
      }
      calcLastError = 0;
      dbExprEvalView(a->pa_code, static_cast<size_t>(a->pa_codeLen), p->pp_view);
      const int stored = dbViewOps.putItemValue(a->pa_view, a->pa_item, 1);
      // Popped whether or not the value was stored, so the evaluator's stack stays level from one
      // assignment to the next. stored is kept first because the pop comes between the store and
      // its test.
      calcPop();
      if (stored) {
        if (Post.dest) {
          const char* after = vwFormatItem(a->pa_view, a->pa_item, 0);
          reportWrite(after ? after : "");
          reportWrite(kLineEnd);
        }
        continue;
      }
      releaseAll(g);
      if (Post.dest) {
        reportWrite(kLineEnd);
        reportWrite(msgGetText(POSTM_SKIPPED, nullptr));
        reportWrite(msgLastError);
        reportWrite(kLineEnd);
      }
      return false;
    }
  }
  return true;
}

// Writes the transaction record first and then the targets, stopping at the first failure. False
// ends the run, unlike a false from apply.
bool writeBack(PostGroup* g) {
  PostProc* p = Post.proc;
  // The write-back carries no link values into repeating-table records, and
  // the calculation chain leaves table records alone, while this is set.
  dbPostingFlag = 1;
  bool ok = dbViewOps.writeRecord(p->pp_view) != 0;
  if (!ok) runError(POSTM_WRITE, p->pp_file);
  for (PostTarget* t = g->pg_targets; ok && !postStop && t; t = t->pt_next) {
    if (t->pt_atEnd) continue;
    if (!dbViewOps.writeRecord(t->pt_view)) {
      runError(POSTM_WRITE, t->pt_file);
      ok = false;
    }
  }
  // The flag is global, so no path may leave between setting and clearing it; failures above only
  // set ok and fall through to here.
  dbPostingFlag = 0;
  if (!ok || postStop) {
    dbViewBuffersFlush(p->pp_view);
    for (PostTarget* t = g->pg_targets; t; t = t->pt_next)
      if (!t->pt_atEnd) dbViewBuffersFlush(t->pt_view);
    releaseAll(g);
  }
  return ok;
}

// Posts one group for the current transaction record or table row. 0 ends the run; 1 means go on,
// even when nothing was posted.
int postGroup(PostGroup* g) {
  PostProc* p = Post.proc;
  bool missing = false;
  // All targets are searched even after one has failed, so that the report can name every one
  // without a match.
  for (PostTarget* t = g->pg_targets; t; t = t->pt_next)
    if (!firstMatch(p, t)) missing = true;
  if (postStop) return 0;
  // One target without a match rules out the whole group, including targets that were found.
  if (missing) {
    if (Post.dest) {
      for (PostTarget* t = g->pg_targets; t; t = t->pt_next) {
        if (!t->pt_atEnd) continue;
        reportWrite(fmtMsg(POSTM_TARGET_NONE, t->pt_file, Post.noPos).c_str());
        reportWrite(kLineEnd);
      }
    }
    return 1;
  }
  // Each round posts the current matches and then moves all targets one match on. If target X has
  // three matches and Y has one, round one posts both and rounds two and three post X alone.
  for (;;) {
    const int lock = lockGroup(g);
    if (lock < 0) return 0;
    if (lock > 0) {
      if (apply(g)) {
        if (!writeBack(g)) return 0;
        if (Post.dest) reportWrite(kLineEnd);
        Post.posted = true;
      } else {
        Post.skipped = true;
      }
    } else {
      Post.skipped = true;
    }
    bool moved = false;
    for (PostTarget* t = g->pg_targets; t && !postStop; t = t->pt_next)
      if (!t->pt_atEnd && nextMatch(t)) moved = true;
    if (postStop || !moved) break;
  }
  return postStop ? 0 : 1;
}

// Runs the groups in order. A group without a table is posted once; a group fed by a table is
// posted once per row, and not at all when the table has no rows.
int postRecord() {
  PostProc* p = Post.proc;
  DbView* v = p->pp_view;
  int result = 1;
  for (PostGroup* g = p->pp_groups; g && !postStop; g = g->pg_next) {
    // A group has at least one target, because groupTargets creates it only to put a target in,
    // and all its targets share this table.
    DbViewTable* table = g->pg_targets->pt_srcTable;
    if (!table) {
      result = postGroup(g);
    } else {
      dbRecSkip(v, 0, 0, 0);
      DbHandle* th = dbViewHandle(v, table->vt_fileslot);
      while (th && th->curBuf && th->curBuf->recNumber > 0 && !th->noRecord && !postStop) {
        if (Post.dest) {
          reportWrite(fmtMsg(POSTM_RECORD_LINE, "   ", table->vt_name, th->curBuf->recNumber, 2).c_str());
          reportWrite(kLineEnd);
        }
        result = postGroup(g);
        if (!result || !dbTableStepSync(v, table, 1, 0)) break;
      }
    }
    if (!result) break;
  }
  return result;
}

// Steps to the next live record; false when the run must end with a failure.
bool postNextLive(DbView* v) {
  for (;;) {
    if (!dbRecSkip(v, 1, 0, 0)) {
      if (atEnd(v)) return true;
      if (fileStatus && fileStatus != FST_END) {
        runError(POSTM_DAMAGED, Post.proc->pp_file);
        return false;
      }
      return true;
    }
    // Records that are not live are counted too: live, dead, live shows 1, then 3 at the next
    // record posted.
    dbProgressCount(++Post.counter);
    if (dbCheckAbort()) {
      postStop = 1;
      return true;
    }
    if (atEnd(v) || live(v)) return true;
  }
}

// Moves the targets from pp_targets into groups, keeping their order. A view can stand on only one
// record, so targets on views A, B, A become the groups A, B and A. If memory runs out, the
// current target is still on pp_targets and postProcFree finds it.
bool groupTargets(PostProc* p) {
  PostGroup** tail = &p->pp_groups;
  PostGroup* g = nullptr;
  PostTarget** gtail = nullptr;
  while (PostTarget* t = p->pp_targets) {
    // Only the latest group is compared, so a table that comes back after another one starts a new
    // group; merging them would change the posting order.
    bool fresh = !g || g->pg_targets->pt_srcTable != t->pt_srcTable;
    for (PostTarget* u = g ? g->pg_targets : nullptr; u && !fresh; u = u->pt_next)
      if (u->pt_view == t->pt_view) fresh = true;
    if (fresh) {
      g = static_cast<PostGroup*>(memAllocZero(sizeof(PostGroup)));
      if (!g) return false;
      *tail = g;
      tail = &g->pg_next;
      gtail = &g->pg_targets;
    }
    p->pp_targets = t->pt_next;
    t->pt_next = nullptr;
    *gtail = t;
    gtail = &t->pt_next;
  }
  return true;
}

bool openReport(PostProc* p, const char* name) {
  if (Post.dest == POST_REPORT_FILE) {
    const char* rname = p->pp_reportFile ? p->pp_reportFile : "";
    Post.report = FileRec{};
    Post.report.handle = -1;
    // An existing report file is not overwritten: the run stops before any record is posted.
    if (fileFindExt(rname, 0, "aud", &Post.report)) {
      postMessage(0, POSTM_REPORT_EXISTS, rname);
      postStop = 1;
      return false;
    }
    // The lookup above was given this record to work with, so creation starts from a fresh one.
    Post.report = FileRec{};
    Post.report.handle = -1;
    if (!fileBuildName(rname, 0, "aud", &Post.report) || !fileCreate(&Post.report)) {
      fileCreateError();
      postStop = 1;
      return true;
    }
  } else if (Post.dest == POST_REPORT_PRINTER) {
    if (prJobOpenText("") < 0) return false;
  }
  if (Post.dest) {
    char date[128], time[128];
    postNowTexts(date, time, sizeof date);
    reportWrite(msgGetText(POSTM_HEADER, nullptr));
    reportWrite(kLineEnd);
    reportWrite(fmtMsg(POSTM_HEADER_NAME, name).c_str());
    reportWrite(kLineEnd);
    reportWrite(fmtMsg(POSTM_HEADER_DATE, date, time).c_str());
    reportWrite(kLineEnd);
  }
  return true;
}

// Also used for a stopped run, which gets an extra line before the footer.
void closeReport() {
  if (!Post.dest) return;
  if (postStop) {
    const std::string m = fmtMsg(POSTM_SKIPPED, "");
    reportWrite(m.c_str());
    reportWrite(kLineEnd);
  }
  reportWrite(kLineEnd);
  reportWrite(msgGetText(POSTM_FOOTER, nullptr));
  reportWrite(kLineEnd);
  if (Post.dest == POST_REPORT_FILE) {
    if (Post.report.flags & FILE_OPEN) fileClose(&Post.report);
  } else {
    prJobClose();
  }
}

}  // namespace

// The header takes its date and time through this pointer, so other code can supply fixed texts in
// place of the clock.
void (*postNowTexts)(char* date, char* time, int size) = nowTexts;

// The views, handles, key definitions and link references must be filled in before the call;
// postProcParse leaves them null. The targets end up in pp_groups, and the view's position is put
// back at the end.
int postRun(PostProc* p, const char* name) {
  // Clears what an earlier run left behind; it must come before any reporting, which reads
  // Post.dest and Post.report.
  Post = RunState{};
  Post.proc = p;
  postStop = 0;
  Post.dest = p->pp_report;
  msgGetText(POSTM_NO_POSITION, Post.noPos, sizeof Post.noPos);
  if (!openReport(p, name)) return 0;
  if (!groupTargets(p)) {
    closeReport();
    return 0;
  }
  DbView* v = p->pp_view;
  dbCurView = v;
  dbCurHandle = dbViewHandle(v, 0);
  DbViewSave save;
  vwSavePos(v, &save);
  dbRecRefresh(v, 0);
  int result = 1;
  bool go = !postStop && !atEnd(v);
  // The run may start on a record that is not live; it then begins at the next live one.
  if (go && !live(v)) go = postNextLive(v) && !atEnd(v);
  if (go) {
    Post.counter = 1;
    dbProgressCount(Post.counter);
  }
  while (go && !atEnd(v) && !postStop) {
    // Both flags describe a single transaction record and together decide whether it may be
    // deleted, so they start over for each.
    Post.posted = false;
    Post.skipped = false;
    // Taken before posting, because the line printed after a deletion still has to give this
    // record's number.
    const int32_t pos = recPos(v);
    if (Post.dest) {
      reportWrite(fmtMsg(POSTM_RECORD_LINE, kLineEnd, p->pp_file, pos, 2).c_str());
      reportWrite(kLineEnd);
    }
    result = postRecord();
    if (!result) break;
    // A record one of whose groups could not be posted stays: deleting it
    // would lose the part that was never posted.
    if (p->pp_delete && Post.posted && !Post.skipped) {
      // dbDeleteRun is given no view, so the transaction view is made current again in case
      // posting changed it.
      dbCurView = v;
      const int deleted = dbDeleteRun(0, 0);
      if (Post.dest) {
        if (!deleted) reportWrite(msgGetText(POSTM_SKIPPED, nullptr));
        reportWrite(fmtMsg(POSTM_RECORD, p->pp_file, nullptr, pos, 1).c_str());
        reportWrite(kLineEnd);
      }
    }
    dbRecPosSave(v);
    if (!postNextLive(v)) {
      result = 0;
      break;
    }
  }
  closeReport();
  vwRestorePos(v, &save);
  return result;
}
