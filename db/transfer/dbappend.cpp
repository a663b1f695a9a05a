// APPEND and the record copy behind it. The copy walks its source by a
// table cursor and stores each record as a new one without showing store
// failures: a refused duplicate key skips the record and is remembered, any
// other failure ends the copy, and the caller compares the count. A view
// ordered by key on the target itself is walked in natural order, bounded by
// the count it had, so records just added are never read again.
#include "db/transfer/dbappend.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/services/dbcmdhelp.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbview.h"
#include "db/transfer/dbtrhelp.h"
#include "db/views/dbfield.h"
#include "db/views/dbpick.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwvalue.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/base/box.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/list.h"
#include "supervisor/speech/voice.h"

// Stands at 1 while the copy loop of dbRecCopyAll runs. The early returns come before it is
// raised, so they leave it as it was.
int16_t dbRecCopying;
// Cleared at the start of dbRecCopyAll, ahead of the argument checks, so after a call it speaks
// for that call alone. dbAppendCmd reads it to choose its message.
int16_t dbRecCopyDuplicate;

namespace {

// The AM_ columns are offsets from the box's left edge, except AM_MARK_COL, which matchMark uses
// as a screen column as it stands.
enum : int {
  AK_F7 = 321, AK_F8 = 322, AK_F10 = 324, AK_HOME = 327, AK_UP = 328, AK_PGUP = 329, AK_END = 335, AK_DOWN = 336,
  AK_PGDN = 337, AK_ESC = 763, REPLY_YES = 1, VOICE_MATCH = 27,
  AM_SOURCE_AT = 13, AM_TARGET_AT = 48, AM_RULE1 = 11, AM_RULE2 = 46, AM_MARK_COL = 3, AM_NAME = 20,
};

// ---- The database source's cursor steps
int32_t copyFirst(DbTableCursor* c) { return c->handle->fileState->recCount > 0 ? (c->position = 1) : 0; }
// Record numbers run from 1 to recCount. At the last one it returns 0 and leaves the position
// alone; the direction argument is ignored, so this source goes forward only.
int32_t copyNext(DbTableCursor* c, int) {
  if (c->position >= c->handle->fileState->recCount) return 0;
  return ++c->position;
}
// The position is set before the fetch, so the next step counts on from p whatever the fetch
// returns.
int copyFetch(DbTableCursor* c, int32_t p, int lock) {
  c->position = p;
  return dbRecFetch(c->handle, p, lock);
}
void copyFinish(DbTableCursor*) {}

}  // namespace

// The map is indexed by the target's field number and needs fieldCount entries. Each holds an item
// number of the view or, without a view, a field number of src; a negative one leaves the field as
// the cleared buffer has it.
void dbRecCopyFields(DbView* view, const int16_t* map, DbHandle* src, DbHandle* target) {
  DbRecBuf* b = dbRecBufClear(target)->curBuf;
  if (!b) return;
  const int n = target->fileState->fieldCount;
  for (int i = 0; i < n; ++i) {
    const int m = map[i];
    if (m < 0) continue;
    const DbFieldDef& to = target->fields[i];
    int kind = DB_V_EMPTY;
    int type = DB_T_TEXT;
    const void* from = nullptr;
    double number = 0;
    if (view) {
      if (m >= view->vw_nitems) continue;
      // The value comes back in the vwFetch globals, so it is used up before the next item is
      // fetched.
      vwGetItemValue(view, m, 1);
      kind = vwFetchKind;
      type = vwItemType(view, m);
      number = vwFetchNum;
      // The converter takes a pointer for either kind: numbers pass the address of the local copy,
      // everything else the fetched text.
      from = kind == DB_V_NUMBER ? static_cast<const void*>(&number) : vwFetchText;
    } else {
      if (!src || !src->curBuf || m >= src->fileState->fieldCount) continue;
      const DbFieldDef& f = src->fields[m];
      kind = src->curBuf->states[m];
      type = f.type;
      from = src->curBuf->data + f.offset;
    }
    // A text or number without data behind it becomes an empty value, so the converter is not
    // handed a null pointer as real data.
    if ((kind == DB_V_TEXT || kind == DB_V_NUMBER) && !from) kind = DB_V_EMPTY;
    int outKind = DB_V_EMPTY;
    dbValueConvert(type, from, kind, to.type, to.length, b->data + to.offset, &outKind);
    b->states[i] = static_cast<uint8_t>(outKind);
  }
}

// Returns the number of records stored. The source is the view if given, else src; a null target
// means the first file of the current view. The map must not be null even when source and target
// share a handle and it goes unused.
int32_t dbRecCopyAll(DbView* view, DbHandle* src, DbHandle* target, const int16_t* map) {
  DbView* cur = dbCurView;
  DbHandle* t = target ? target : dbViewHandle(cur, 0);
  dbRecCopyDuplicate = 0;
  if (!t || !map) return 0;
  const int targetIsView = t == dbViewHandle(cur, 0);
  DbTableCursor c{};
  int32_t count = 0;
  DbViewSave save{};
  int saved = 0;
  if (view) {
    saved = vwSavePos(view, &save);
    DbViewOrder& o = view->vw_order;
    const int16_t kind = o.kind;
    // The order is switched just for the opening of the cursor and put back right after, so the
    // view keeps its own order.
    if (kind == DB_ORDER_KEY && dbViewHandle(view, 0) == t) o.kind = DB_ORDER_NATURAL;
    tblCursorOpen(view, nullptr, &c);
    o.kind = kind;
    count = o.count;
  } else if (src) {
    c.handle = src;
    c.first = copyFirst;
    c.step = copyNext;
    c.fetch = copyFetch;
    c.finish = copyFinish;
    count = src->fileState->recCount;
  }
  DbHandle* ch = c.handle;
  // The view's position was already saved above, so this exit has to restore it and close the
  // cursor too.
  if (!ch || count <= 0) {
    msgError(DBM_NO_RECORD);
    if (saved) vwRestorePos(view, &save);
    tblCursorClose(&c);
    return 0;
  }
  // New records only: while nobody else has the target open it is held whole
  // for the pass, so its records and keys are not shared one by one.
  const int heldHere = dbLockFileIfFree(t);
  int enlarged = 0;
  // Larger index buffers are asked for when the source file is held and has keys. A return of 0
  // counts as success, and only then are they given back after the loop.
  if (dbLockHeld(ch) && ch->fileState->keyCount > 0 && ctGlobalContext)
    enlarged = ctBuffersEnlarge(ctGlobalContext) == 0;
  int32_t written = 0;
  int32_t p = c.first(&c);
  int ok = p > 0 && c.fetch(&c, p, 0);
  dbRecCopying = 1;
  // The old flag is kept and restored, so a caller already in batch mode stays in it.
  const int16_t batchKept = dbBatchFlag;
  dbBatchFlag = 1;
  for (int32_t i = 1; ok && i <= count; ++i) {
    // An abort leaves through the same cleanup as a normal end; records stored so far stay and are
    // counted.
    if (dbCheckAbort()) break;
    if (i == 1 || i % DB_COPY_PROGRESS == 0) {
      if (!dbProgressFmt[0])
        std::snprintf(dbProgressFmt, sizeof dbProgressFmt, "%s", msgGetText(DBM_PROGRESS, nullptr));
      msgInfof(dbProgressFmt, static_cast<long>(i), static_cast<long>(count));
    }
    // With one shared handle the fetched record already sits in the target's buffer, and is stored
    // again under a new number without any field copy.
    if (ch != t) {
      // The source record's live state goes with the copy, 1 being used if the source has no
      // buffer.
      const int16_t live = ch->curBuf ? ch->curBuf->live : 1;
      dbRecCopyFields(view, map, view ? nullptr : ch, t);
      t->curBuf->live = live;
    }
    // The record takes the next pending number until it is numbered.
    --t->pendingLow;
    // Starting from 0, pendingLow has just become -1, and that is the record's number until the
    // store; it goes back to 0 afterwards.
    t->curBuf->recNumber = t->pendingLow;
    // Runs after the buffer is filled and before the store, so calculated fields are worked out
    // from the new record's values.
    if (targetIsView) dbCalcFieldsUpdate(cur, 1);
    const int r = storeQuiet(t);
    t->pendingLow = 0;
    if (r == 0) {
      // Refused records are not counted, so written can end below count although the pass reached
      // the end.
      ++written;
    } else if (dbRecKeyRefused && ctGlobalContext && ctGlobalContext->error == CTE_PRESENT) {
      dbRecCopyDuplicate = 1;
    } else {
      break;
    }
    // Stops before stepping past the last original record. copyNext reads the live recCount, which
    // grows when a file is copied onto itself.
    if (i == count) break;
    p = c.step(&c, DB_STEP_FORWARD);
    ok = p > 0 && c.fetch(&c, p, 0);
  }
  dbBatchFlag = batchKept;
  if (enlarged) ctBuffersFallback(ctGlobalContext);
  if (heldHere) dbUnlockFile(t);
  if (targetIsView && cur) cur->vw_flags = static_cast<uint16_t>(cur->vw_flags & ~DB_VIEW_MODIFIED);
  if (c.finish && view) c.finish(&c);
  tblCursorClose(&c);
  // The position is restored after the cursor is closed, and the view is then synchronised with
  // it.
  if (saved) {
    vwRestorePos(view, &save);
    dbRecSkipSync(view, 0, 0, 0);
  }
  dbRecCopying = 0;
  return written;
}

// ---- The matching screen

namespace {

// The selected item is first + row. first moves when the list scrolls, row when the mark moves
// inside it.
struct MatchScreen {
  DbView* source;
  int16_t* map;
  int n, rows;         // items of the current view, visible list rows
  int top, left, right;
  int first;           // the item on the first list row
  int row;             // the cursor's list row (0-based)
  int attr;
};
// Shared by the match functions and reset on each dbAppendMatch that shows the screen. Its map
// points at the caller's array, so changes land there at once.
MatchScreen M;

// List row r is drawn at top + 2 + r, below the border with the title and the line of headings.
void matchRow(int r) {
  const int item = M.first + r;
  const int at = M.top + 2 + r;
  char text[96];
  const char* src = nullptr;
  char unmatched[64];
  if (item < M.n && M.map[item] >= 0) src = vwItemName(M.source, M.map[item]);
  if (!src) src = msgGetText(DBM_APPEND_UNMATCHED, unmatched, sizeof unmatched);
  const char* dst = item < M.n ? vwItemName(dbCurView, item) : "";
  // Pads and cuts the name to exactly 20 characters, so a shorter name wipes out a longer one
  // drawn before.
  std::snprintf(text, sizeof text, "%-*.*s", AM_NAME, AM_NAME, src ? src : "");
  scrPutString(text, M.attr, at, M.left + AM_SOURCE_AT);
  std::snprintf(text, sizeof text, "%-*.*s", AM_NAME, AM_NAME, dst ? dst : "");
  scrPutString(text, M.attr, at, M.left + AM_TARGET_AT);
  const char rule[2] = {static_cast<char>(scrGraphChars[GCH_VERT]), 0};
  scrPutString(rule, M.attr, at, M.left + AM_RULE1);
  scrPutString(rule, M.attr, at, M.left + AM_RULE2);
}

void matchDraw(int full) {
  if (full) {
    for (int r = M.top; r <= M.top + M.rows + 3; ++r)
      for (int c = M.left; c <= M.right; ++c) scrPutString(" ", M.attr, r, c);
    boxDraw(M.top, M.left, M.top + M.rows + 3, M.right, M.attr, 0, 1);
    char text[200];
    scrPutString(msgGetText(DBM_APPEND_TITLE, text, sizeof text), M.attr, M.top, M.left + 2);
    scrPutString(msgGetText(DBM_APPEND_HEADINGS, text, sizeof text), M.attr, M.top + 1, M.left + AM_SOURCE_AT);
    char fmt[120];
    msgGetText(DBM_APPEND_VIEWS, fmt, sizeof fmt);
    char a[FILE_PATH_MAX], b[FILE_PATH_MAX];
    dbNameStem(a, M.source->vw_name);
    dbNameStem(b, dbCurView->vw_name);
    std::snprintf(text, sizeof text, fmt, a, b);
    const int row = ScreenLayout[LAY_MENU_ROW];
    scrClearRows(row, row);
    scrPutString(text, uiColour(ROLE_BACKGROUND), row, ScreenLayout[LAY_FIRST_COL]);
  }
  for (int r = 0; r < M.rows; ++r) matchRow(r);
}

void matchMark(int show) {
  scrPutString(show ? promptListMark : "   ", M.attr, M.top + 2 + M.row, AM_MARK_COL);
}

// With 12 items and 10 rows, going down from row 9 scrolls first from 0 to 1, and the move stops
// once first + row is 11.
void matchDown() {
  if (M.first + M.row >= M.n - 1) return;
  if (M.row < M.rows - 1) {
    ++M.row;
  } else {
    ++M.first;
    matchDraw(0);
  }
}

void matchUp() {
  if (M.row > 0) {
    --M.row;
  } else if (M.first > 0) {
    --M.first;
    matchDraw(0);
  }
}

// Lets the user choose the source item for the selected target item, then moves down so that the
// next one can be picked straight away.
void matchPick() {
  const int item = M.first + M.row;
  scrCursorPos = static_cast<uint16_t>((M.top + 2 + M.row) << 8 | (M.left + AM_SOURCE_AT));
  char fmt[120], text[160];
  msgGetText(DBM_APPEND_PICK, fmt, sizeof fmt);
  std::snprintf(text, sizeof text, fmt, item + 1);
  const int prow = ScreenLayout[LAY_PROMPT_ROW];
  scrClearRows(prow, prow);
  scrPutString(text, uiColour(ROLE_STANDARD), prow, ScreenLayout[LAY_FIRST_COL]);
  DbView* views[2] = {M.source, nullptr};
  char list[256] = "";
  DbFieldRef ref{};
  // The map changes only for a valid item of the source view; a cancelled pick keeps the earlier
  // match.
  if (dbPickField(views, list, &ref, 1, 0, 0, 0) > 0 && ref.view == M.source && ref.item >= 0) {
    M.map[item] = ref.item;
  }
  scrClearRows(prow, prow);
  matchDraw(1);
  matchDown();
}

}  // namespace

// Pairs items by name, -1 standing for a target item without a name. The map needs vw_nitems + 1
// entries, since a closing -1 is written after the last.
void dbAppendMatchInit(int16_t* map, DbView* source, DbView* target) {
  for (int i = 0; i < target->vw_nitems; ++i) {
    const char* name = vwItemName(target, i);
    map[i] = static_cast<int16_t>(name ? dbFindItemByName(source, name) : -1);
  }
  map[target->vw_nitems] = -1;
}

// Returns 1 to go ahead and 0 to give up. A view appended to itself needs no screen, as the map
// from dbAppendMatchInit is used unchanged.
int dbAppendMatch(DbView* source, int16_t* map) {
  DbView* cur = dbCurView;
  if (source == cur) return 1;
  M = MatchScreen{};
  M.source = source;
  M.map = map;
  M.n = cur->vw_nitems;
  M.rows = M.n < DB_APPEND_ROWS ? M.n : DB_APPEND_ROWS;
  M.top = ScreenLayout[LAY_FIRST_ROW];
  M.left = ScreenLayout[LAY_FIRST_COL];
  M.right = ScreenLayout[LAY_LAST_COL];
  M.attr = uiColour(ROLE_PLEASING);
  BtnRow* buttons = mbtnBarNewMsg(DBM_APPEND_BUTTONS, DBM_APPEND_BUTTONS2, ScreenLayout[LAY_MSG_ROW],
                                  uiColour(ROLE_INV_STANDARD), nullptr);
  if (buttons) mbtnBarPush(buttons);
  const int voice = voiceStateCall(VOICE_MATCH, 0, 1);
  matchDraw(1);
  int result = -1;
  while (result < 0) {
    matchMark(1);
    const int key = keyGet();
    // The mark is wiped before the key is handled, while M.row still names the line it was drawn
    // on.
    matchMark(0);
    switch (key) {
      case AK_F7: matchPick(); break;
      case AK_DOWN: matchDown(); break;
      case AK_F8:
        map[M.first + M.row] = -1;
        matchRow(M.row);
        break;
      case AK_F10: {
        int any = 0;
        // At least one item must be matched before the screen can be left with F10.
        for (int i = 0; i < M.n && !any; ++i) any = map[i] >= 0;
        if (any)
          result = 1;
        else
          msgError(DBM_APPEND_NONE);
        break;
      }
      case AK_HOME:
        M.first = 0;
        M.row = 0;
        matchDraw(0);
        break;
      case AK_UP: matchUp(); break;
      case AK_PGUP:
        // The mark keeps its row while the list moves: from first 14 with 10 rows it goes to 4,
        // then to 0.
        M.first = M.first > M.rows ? M.first - M.rows : 0;
        matchDraw(0);
        break;
      case AK_END:
        M.first = M.n - M.rows;
        M.row = M.rows - 1;
        matchDraw(0);
        break;
      case AK_PGDN:
        M.first += M.rows;
        // Keeps the last page full: with 25 items and 10 rows, first goes from 10 to 20 and is
        // pulled back to 15.
        if (M.first > M.n - M.rows) M.first = M.n - M.rows;
        matchDraw(0);
        break;
      case AK_ESC:
        if (askMsg(DBM_APPEND_LEAVE) == REPLY_YES) result = 0;
        scrClearRows(uiMessageRow(), uiMessageRow());
        break;
      default:
        // Negative key values are passed over without the error sound.
        if (key >= 0) noiseError();
        break;
    }
  }
  if (voice) voiceStateReturn();
  if (buttons) {
    mbtnBarPop();
    mbtnBarFree(buttons);
  }
  return result;
}

// ---- The command

int dbAppendCmd(int) {
  if (dbHandleCurrent() != 0) return 0;  // shown
  DbView* cur = dbCurView;
  // The name as typed or as the file chooser gave it: "small", "small.vws"
  // or a whole path, built with the view files' extension as LOAD VIEW does.
  // The view whose file is that path; else the one whose file has that name.
  FileRec file{};
  file.handle = -1;
  const int built = prmFileName("vws", &file);
  char name[FILE_PATH_MAX];
  if (!built || !prmParamBuf[0] || !fileGetName(name, &file) || !name[0]) {
    msgError(DBM_APPEND_NAME);
    return 0;
  }
  char path[FILE_PATH_MAX];
  fileGetPath(path, &file);
  DbView* src = nullptr;
  for (DbView* v = dbViewList; v && !src; v = v->vw_next)
    if (strCompareNoCase(v->vw_name, path) == 0) src = v;
  if (!src) src = dbViewFindByFileName(name);
  if (!src) {
    msgError(DBM_APPEND_NO_VIEW);
    return 0;
  }
  char a[FILE_PATH_MAX], b[FILE_PATH_MAX];
  if (strCompareNoCase(dbNameStem(a, src->vw_name), dbNameStem(b, cur->vw_name)) == 0) {
    // Drive letters: a name whose second character is ':' has one.
    auto drive = [](const char* n) { return n[0] && n[1] == ':' ? (n[0] & ~0x20) : 0; };
    // The mask folds the letter to upper case, so c: and C: agree. A name without a drive gives 0
    // and so differs from one that has a drive. Equal stems on different drives are refused.
    if (drive(src->vw_name) != drive(cur->vw_name)) {
      msgError(DBM_APPEND_NO_VIEW);
      return 0;
    }
  }
  if (src->vw_nfiles != 1 || cur->vw_nfiles != 1) {
    msgError(DBM_APPEND_FILES);
    return 0;
  }
  superRepaint = 1;
  DbHandle* t = dbViewHandle(cur, 0);
  // Taken before the copy, because the view's count is updated afterwards.
  const int wasEmpty = cur->vw_order.count == 0;
  // One entry more than there are items, for the closing -1 that dbAppendMatchInit writes.
  int16_t* items = static_cast<int16_t*>(memAlloc(sizeof(int16_t) * static_cast<size_t>(cur->vw_nitems + 1)));
  int16_t* fields =
      static_cast<int16_t*>(memAlloc(sizeof(int16_t) * static_cast<size_t>(t->fileState->fieldCount + 1)));
  if (!items || !fields) {
    memFree(&items);
    memFree(&fields);
    msgError(DBM_NO_MEMORY);
    return 0;
  }
  dbAppendMatchInit(items, src, cur);
  if (!dbAppendMatch(src, items)) {
    memFree(&items);
    memFree(&fields);
    return 0;
  }
  scrClearRows(uiPromptRow(), uiPromptRow());
  int32_t expected = src->vw_order.count;
  DbHandle* sh = dbViewHandle(src, 0);
  if (src->vw_order.kind != DB_ORDER_SELECTION && sh) {
    expected = sh->fileState->recCount;
    // dbRecCopyAll takes its limit from the view's count, so that is brought up to the file's
    // record count first. A selection keeps its own count.
    src->vw_order.count = expected;
  }
  DbViewSave srcSave{}, curSave{};
  const int srcSaved = vwSavePos(src, &srcSave);
  // When a view is appended to itself, srcSave already covers it and no second save is made.
  const int curSaved = src != cur && vwSavePos(cur, &curSave);
  for (int i = 0; i <= t->fileState->fieldCount; ++i) fields[i] = -1;
  for (int i = 0; i < cur->vw_nitems; ++i) {
    const DbViewItem& it = cur->vw_items[i];
    // Turns the map by view item into the map by file field that dbRecCopyFields needs. If item 0
    // shows field 3 and is matched to source item 5, fields[3] becomes 5. Items that are not
    // fields of the first file are left out.
    if ((it.vi_flags & DB_ITEM_FIELD) && it.vi_fileslot == 0 && it.vi_fieldno >= 0 &&
        it.vi_fieldno < t->fileState->fieldCount)
      fields[it.vi_fieldno] = items[i];
  }
  const int32_t n = dbRecCopyAll(src, nullptr, t, fields);
  // Duplicates are reported ahead of a short count, since skipped records make the count short as
  // well. Either way the records already stored remain.
  if (dbRecCopyDuplicate) {
    msgError(DBM_APPEND_DUPLICATES);
  } else if (n != expected && expected > 0) {
    msgErrorf(msgGetText(DBM_APPEND_SHORT, nullptr), static_cast<long>(n), static_cast<long>(expected));
  }
  if (srcSaved) vwRestorePos(src, &srcSave);
  // The count of a natural or key order is the file's; a selection file's
  // entries do not grow with the records appended.
  if (cur->vw_order.kind != DB_ORDER_SELECTION) cur->vw_order.count = t->fileState->recCount;
  if (curSaved) vwRestorePos(cur, &curSave);
  vwSyncSameFile();
  // A view that had no records before the append is refreshed so that it shows one now.
  if (wasEmpty) dbRecRefresh(cur, 1);
  memFree(&items);
  memFree(&fields);
  return 1;
}
