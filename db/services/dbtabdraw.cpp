// Repeating tables on the screen. The rows are filled from the current row:
// backward first, and when the records above run out the rows move up so
// that the first record sits on the first row; then forward, and rows left
// without a record are blanked with position 0. Redraws without position
// saving reuse the stored row positions instead of walking the index.
#include "db/services/dbtabdraw.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "db/services/dbpaint.h"
#include "db/storage/dbup.h"
#include "platform/scr.h"
#include "platform/window.h"

namespace {
void drawRowNone(DbView*, DbViewTable*, int) {}
int screenBoxNone(DbView*, DbViewTable*, int*, int*, int*, int*) { return 0; }
int blankRunNone(const char*, int, int, int, int) { return 0; }
constexpr DbTableDrawCalls dbTableDrawFallbacks{drawRowNone, screenBoxNone, blankRunNone};

// Writes an empty row's text at a canvas position of the view, clipped to
// its window and the screen: one run, or a character at a time while a
// hook takes the screen's output.
void putCanvas(DbView* v, int row, int col, const char* text, int len, int attr) {
  const DbViewWindow* w = v->vw_window;
  if (!w || row < v->vw_toprow || row > v->vw_botrow) return;
  const int srow = w->ww_top + row - v->vw_toprow;
  const int shift = w->ww_left - v->vw_leftcol;
  const int first = std::max({col, static_cast<int>(v->vw_leftcol), 1 - shift});
  const int last = std::min({col + len - 1, static_cast<int>(v->vw_rightcol), scrScreenCols - shift});
  if (first > last) return;
  const int n = last - first + 1;
  const char* p = text + (first - col);
  if (!scrHookActive && n < 512 && !std::memchr(p, 0, static_cast<size_t>(n))) {
    if (dbTableDraw.blankRun(p, n, attr, srow, first + shift)) return;
    char run[512];
    std::memcpy(run, p, static_cast<size_t>(n));
    run[n] = 0;
    scrPutString(run, attr, srow, first + shift);
    return;
  }
  for (int i = 0; i < n; ++i) scrPutChar(static_cast<uint8_t>(p[i]), attr, srow, first + shift + i);
}

// The colour of empty rows: the view's foreground with the table's background.
int blankColour(const DbView* v, const DbViewTable* t) {
  const int tc = t->vt_colrows ? t->vt_colrows : v->vw_colitem;
  return (v->vw_colback & 0x0F) | (tc & 0xF0);
}
}  // namespace

DbTableDrawCalls dbTableDraw = dbTableDrawFallbacks;
void dbTableDrawCallsReset() { dbTableDraw = dbTableDrawFallbacks; }

// ---- The batched records of a server kit database

namespace {

enum : int { DBM_BATCH_DAMAGED = 2020 };

int32_t* batchLinks(void* p) { return static_cast<int32_t*>(p); }

// Links the records of one batch (count of them, in buf of size bytes) into
// the cache after the last linked slot: record numbers follow one another.
// 0 when the batch is damaged: a head or record outside the buffer, a record
// longer than the record buffer, or more records than the cache has slots.
int batchLoad(DbFileState* fs, const uint8_t* buf, int size, int count) {
  const intptr_t total = reinterpret_cast<intptr_t>(fs->cacheRecords[0]);
  int32_t* next = batchLinks(fs->cacheNext);
  int32_t* prev = batchLinks(fs->cachePrev);
  uint32_t* serials = static_cast<uint32_t*>(fs->cacheSlot);
  int at = 0;
  for (int i = 0; i < count; ++i) {
    if (size - at < DB_KIT_BATCH_HEAD) return 0;
    const uint8_t* head = buf + at;
    const int32_t len = memGetLong(head + 8);
    if (len < 0 || len > size - at - DB_KIT_BATCH_HEAD || len > dbImageSize + 64) return 0;
    const intptr_t slot = fs->batchFetched + i + 1;
    if (slot > total) return 0;
    uint8_t* copy = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(len) + 4));
    if (!copy) return 0;
    memPutLong(copy, len);
    std::memcpy(copy + 4, head + DB_KIT_BATCH_HEAD, static_cast<size_t>(len));
    memFree(&fs->cacheRecords[slot]);
    fs->cacheRecords[slot] = copy;
    serials[slot] = (static_cast<uint32_t>(head[0]) << 24) | (static_cast<uint32_t>(head[1]) << 16) |
                    (static_cast<uint32_t>(head[2]) << 8) | head[3];
    const uint32_t last = fs->batchSpare;
    if (last) next[last] = static_cast<int32_t>(slot);
    prev[slot] = static_cast<int32_t>(last);
    next[slot] = 0;
    fs->batchSpare = static_cast<uint32_t>(slot);
    at += DB_KIT_BATCH_HEAD + len;
  }
  return 1;
}

// Reads and links the next batch; 0 when it could not be had.
int batchNext(DbFileState* fs) {
  const int32_t total = static_cast<int32_t>(fs->batchCtl[1]);
  const int32_t per = static_cast<int32_t>(fs->batchCtl[2]);
  uint8_t* buf = static_cast<uint8_t*>(memAlloc(DB_KIT_BATCH_BYTES));
  if (!buf) return 0;
  // The last batch holds only the records that are left.
  const int count = per < total - fs->batchFetched ? per : total - fs->batchFetched;
  int ok = fcKitBatchRead(fs, buf, DB_KIT_BATCH_BYTES, DB_KIT_BATCH_NEXT) == 0;
  if (ok && !batchLoad(fs, buf, DB_KIT_BATCH_BYTES, count)) {
    dbUp.message(DBM_BATCH_DAMAGED, DB_MSG_ERROR, nullptr);
    ok = 0;
  }
  memFree(&buf);
  if (!ok) return 0;
  fs->batchFetched += count;
  if (fs->batchFetched >= total) fcKitBatchRead(fs, nullptr, 0, DB_KIT_BATCH_END);
  return 1;
}

int32_t batchStepDir(DbTableCursor* c, int dir) { return dbTableBatchStep(c, dir & DB_STEP_FORWARD); }

}  // namespace

int32_t dbTableBatchStep(DbTableCursor* c, int forward) {
  DbFileState* fs = c->handle ? c->handle->fileState : nullptr;
  if (!fs || !fs->cacheRecords || !fs->cacheNext) return 0;
  const int32_t n = static_cast<int32_t>(reinterpret_cast<intptr_t>(fs->cacheRecords[0]));
  const int32_t p = c->position;
  int32_t np = 0;
  if (p <= 0 || p >= n) {
    // Outside the cached records the numbers simply follow one another,
    // within the file's records.
    np = forward ? p + 1 : p - 1;
    if (np < 1 || np > fs->recCount) np = 0;
  } else {
    if (!forward) {
      // Record numbers before a linked one are linked too, or not read yet.
      np = fs->cacheRecords[p] ? batchLinks(fs->cachePrev)[p] : p - 1;
    } else {
      for (;;) {
        np = batchLinks(fs->cacheNext)[p];
        if (np || fs->batchFetched >= static_cast<int32_t>(fs->batchCtl[1]) || !batchNext(fs)) break;
      }
    }
    if (np < 0 || np > n) np = 0;
  }
  if (np) c->position = np;
  return np;
}

void dbTableBatchUse(DbTableCursor* c) {
  DbHandle* h = c->handle;
  if (!h || !c->tableMode || c->view->vw_order.kind != DB_ORDER_NATURAL) return;
  DbFileState* fs = h->fileState;
  if (fs->storageKind != DB_STORE_KIT || !fs->onServer) return;
  if (!fs->cacheRecords && !dbKitBatchBegin(h)) return;
  // The first batch, so that the records of the first rows come from it.
  if (fs->batchFetched == 0 && !batchNext(fs)) return;
  c->step = batchStepDir;
}

void dbDrawTable(DbView* view, DbViewTable* table) {
  dbDrawTableEx(view, table, table->vt_redraw, !scrOutputOff, 7);
}

void dbDrawTableEx(DbView* view, DbViewTable* table, int save, int draw, int options) {
  DbTableCursor c{};
  if (!tblCursorOpen(view, table, &c)) return;
  dbTableBatchUse(&c);
  if (save) c.lastRow = static_cast<int16_t>(dbViewOps.tableRows(view, table) - 1);
  if (draw && (view->vw_flags & DB_VIEW_TABLE_INSET) && (options & 1) && (table->vt_flags & DB_TABLE_FRAMED)) {
    int top, left, bottom, right;
    const int colour = table->vt_colrows ? table->vt_colrows : view->vw_colback;
    const DbViewWindow* w = view->vw_window;
    if (w && dbTableDraw.screenBox(view, table, &top, &left, &bottom, &right)) {
      DbBoxRec box[2] = {};
      box[0].flags = static_cast<uint8_t>(table == dbCurTable ? 3 : 1);
      box[0].row = static_cast<uint8_t>(top);
      box[0].column = static_cast<uint8_t>(left);
      box[0].width = static_cast<uint8_t>(right - left + 1);
      box[0].height = static_cast<uint8_t>(bottom - top + 1);
      box[0].attribute = static_cast<uint8_t>(colour);
      const DbClipRect clip{w->ww_top, w->ww_left, static_cast<int16_t>(w->ww_top + view->vw_botrow - view->vw_toprow),
                            static_cast<int16_t>(w->ww_left + view->vw_rightcol - view->vw_leftcol)};
      dbDrawBoxList(box, 0, &clip);
      scrPutString(table->vt_name, colour, top, left + 1);
      if (table->vt_run[0]) {
        char marks[8];
        scrPutString(dbMarksText(marks), colour, table->vt_run[1], table->vt_run[2]);
      }
    }
  }
  if ((options & 2) || gioModernLook) dbTableRowsRedraw(&c, save, draw);
  tblCursorClose(&c);
}

void dbTableRowsRedraw(DbTableCursor* c, int save, int draw) {
  DbView* v = c->view;
  DbViewTable* t = c->table;
  if ((t->vt_flags & DB_TABLE_HEADINGS) && draw) dbTableDraw.drawRow(v, t, 0);
  if (v->vw_flags & (DB_VIEW_DEFCOPY | DB_VIEW_QUERY)) {
    // A view in the designer or the query editor shows no records.
    c->curRow = c->firstRow;
    dbTableRowsBlank(c, save);
  } else {
    const int r = c->curRow;
    if (save) tblRowPosStore(c);
    if (draw) dbTableDraw.drawRow(v, t, r);
    bool rebuilt = false;
    if (r != c->firstRow) {
      dbTableRowsFill(c, 0, save, draw);
      rebuilt = t->vt_currow != r;
    }
    if (!rebuilt) dbTableRowsFill(c, 1, save, draw);
  }
  t->vt_redraw = 0;
}

int dbTableRowsFill(DbTableCursor* c, int forward, int save, int draw) {
  DbViewTable* t = c->table;
  DbScanDir s{};
  tblScanDirSet(c, &s, forward ? DB_STEP_FORWARD : 0);
  c->curRow = t->vt_currow;
  if (!tblPendingKeep(c)) return 0;
  const int end = s.startRow + s.increment;
  dbTableRowsScan(c, &s, end, save, draw);
  const int reached = c->curRow == end;
  tblRowEmit(c);
  if (reached) return 1;
  if (forward) {
    dbTableRowsBlank(c, save);
  } else {
    // The records above ran out: the rows move up by the rows left over.
    const int d = c->curRow - s.startRow + 1;
    if (d != 0) {
      dbTableRowsScroll(c, c->firstRow, t->vt_currow, d, draw);
      dbTableRowsFill(c, 1, 1, draw);
    }
  }
  return 1;
}

int dbTableRowsScan(DbTableCursor* c, const DbScanDir* s, int endRow, int save, int draw) {
  DbTableCursor copy{};
  bool copied = false;
  if (save && draw && c->keySave.keyDef && tblCursorCopy(c, &copy)) {
    copied = true;
    draw = 0;
  }
  const int start = c->curRow;
  int dir = s->direction;
  int changed = 0;
  // A walk that only notes positions (the rows drawn afterwards from them,
  // or not at all) reads nothing between its steps, so each step takes the
  // key beside the last one in the index; the cursor and the index layer
  // fall back to a search when the key or the position cannot be trusted.
  const bool walkOnly = (copied || !draw) && save && c->handle && !c->handle->fileState->cacheNext;
  if (walkOnly) {
    dir |= DB_STEP_FROM_INDEX;
    tblCursorWalkBegin(c);
  }
  for (;;) {
    c->curRow = static_cast<int16_t>(c->curRow + s->increment);
    if (c->curRow == endRow) break;
    int32_t p;
    if (save) {
      p = tblCursorStep(c, dir);
    } else {
      // The stored positions: a row without one ends the walk.
      p = c->rowPos && c->curRow >= 0 && c->curRow <= c->lastRow ? c->rowPos[c->curRow] : 0;
    }
    if (p == 0) break;
    c->position = p;
    changed |= tblRowPosStore(c);
    if (draw) {
      if (!c->fetch(c, p, 0)) break;
      dbTableDraw.drawRow(c->view, c->table, c->curRow);
    }
  }
  if (copied) {
    // The drawing pass over the rows the walk reached, from the stored positions.
    const int reached = c->curRow;
    copy.curRow = static_cast<int16_t>(start);
    dbTableRowsScan(&copy, s, reached, 0, 1);
    tblCursorClose(&copy);
  }
  return changed;
}

void dbTableRowsBlank(DbTableCursor* c, int save) {
  DbView* v = c->view;
  DbViewTable* t = c->table;
  char text[512];
  const int len = dbTableBlankRow(v, t, text, sizeof text);
  const int colour = blankColour(v, t);
  for (int row = c->curRow; row <= c->lastRow; ++row) {
    if (row == t->vt_currow) {
      dbTableDraw.drawRow(v, t, row);
    } else if (!scrOutputOff) {
      putCanvas(v, c->originRow + row, c->originCol, text, len, colour);
    }
    if (save && c->rowPos && row >= 0) c->rowPos[row] = 0;
  }
  c->curRow = static_cast<int16_t>(c->lastRow + 1);
}

int dbTableBlankRow(DbView* view, DbViewTable* table, char* buf, int size) {
  int w;
  if (!(view->vw_flags & DB_VIEW_TABLE_INSET)) {
    w = view->vw_rightcol - view->vw_leftcol + 1;
  } else {
    const DbViewPos* box = view->vw_pos && table->vt_pos >= 0 && table->vt_pos < view->vw_npos ? &view->vw_pos[table->vt_pos] : nullptr;
    w = box ? box->vp_right - box->vp_left - 1 : 0;
  }
  if (w < 0) w = 0;
  if (w > size - 1) w = size - 1;
  std::memset(buf, ' ', static_cast<size_t>(w));
  int end = w;
  if ((table->vt_flags & DB_TABLE_COLUMN_LINES) && table->vt_colx) {
    const char sep = gioModernLook ? ' ' : static_cast<char>(scrGraphChars[GCH_VERT]);
    const int n = table->vt_nfixed + (table->vt_lastvis - table->vt_scrfirst + 1);
    int last = -1;
    for (int i = 1; i < n; ++i) {
      const int at = table->vt_colx[i] - table->vt_colx[0] - 1;
      if (at >= 0 && at < w) buf[at] = sep;
      last = at;
    }
    if (n > 1 && last != w && table->vt_lastvis == table->vt_lastcol - table->vt_firstcol && last >= 0 && last < w)
      buf[last] = ' ';
  }
  buf[end] = '\0';
  return end;
}

void dbTableRowsScroll(DbTableCursor* c, int first, int last, int d, int draw) {
  DbView* v = c->view;
  DbViewTable* t = c->table;
  const int n = d < 0 ? -d : d;
  if (n == 0 || n > last - first + 1) return;
  if (dbViewOps.tableRows(v, t) != c->lastRow + 1) t->vt_redraw = 1;
  if (c->rowPos) {
    if (d > 0) {
      for (int i = first; i + n <= last; ++i) c->rowPos[i] = c->rowPos[i + n];
    } else {
      for (int i = last; i - n >= first; --i) c->rowPos[i] = c->rowPos[i - n];
    }
  }
  t->vt_currow = static_cast<int16_t>(t->vt_currow - d);
  c->curRow = t->vt_currow;
  if (!draw || scrOutputOff) return;
  const DbViewWindow* w = v->vw_window;
  if (!w) return;
  const int top = w->ww_top + c->originRow + first - v->vw_toprow;
  const int bottom = w->ww_top + c->originRow + last - v->vw_toprow;
  if (top < w->ww_top || bottom > w->ww_bottom) {
    // Part of the rows lies outside the window: they are drawn row by row.
    c->fetch(c, c->start, 0);
    tblCursorSync(c);
    dbTableDraw.drawRow(v, t, c->curRow);
    dbTableRowsFill(c, d < 0, 0, 1);
    tblCursorSync(c);
    return;
  }
  char text[512];
  const int width = dbTableBlankRow(v, t, text, sizeof text);
  int left = w->ww_left + c->originCol - v->vw_leftcol;
  int right = left + width - 1;
  if (left < w->ww_left) left = w->ww_left;
  if (right > w->ww_right) right = w->ww_right;
  const CellRect r{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                   static_cast<int16_t>(right)};
  if (d > 0) scrScrollUp(n, &r, blankColour(v, t));
  else scrScrollDown(n, &r, blankColour(v, t));
}
