// The relation run: the output database is made with one field per output
// column and its standard view; each side's live records are read once, in
// record order, into rows that hold their link-key values and the values the
// side gives the output (a record with columns of repeating tables gives a
// row for each combination of its linked table rows); the rows are then
// paired in link-key order (merge, when the master's key orders it like the
// detail's) or by looking each master group up in the detail's rows
// (lookup), and the new view is shown.
// Deleted records never enter a row, so a key group counts as matched only
// when both sides hold a live record in it, in either walk.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/services/dbcmdhelp.h"
#include "db/services/dbpaint.h"
#include "db/storage/ctindex.h"
#include "db/storage/ctnode.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/transfer/dbrel.h"
#include "db/transfer/dbtrhelp.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwfile.h"
#include "db/views/vwstd.h"
#include "db/views/vwvalue.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/msgshow.h"

int32_t relRowsWritten;

namespace {

enum : int { MSG_PROGRESS = 38 };

// Where a value a side gives goes: the column, and the item it comes from.
struct Slot {
  int column;
  int16_t item;
};

// One side's rows: per live record its position, its keys (one per link
// group) and its slot values (a state byte, then the column's bytes).
struct Side {
  DbView* view = nullptr;
  std::vector<Slot> slots;
  std::vector<DbViewTable*> tables;  // the repeating tables the slots read, without repeats
  std::vector<int> slotTable;        // per slot its index in tables, -1 outside them
  std::vector<int> slotAt;  // offset of each slot in a row's values
  int rowBytes = 0;
  int groups = 1;
  std::vector<int32_t> pos;
  std::vector<uint8_t> keys;    // rows x groups x keyLen
  std::vector<uint8_t> values;  // rows x rowBytes
  std::vector<uint32_t> order;  // row indexes in key order (group 0)
};

struct Run {
  DbHandle* out = nullptr;
  DbHandle* keyHandle = nullptr;
  DbKeyDef* keyDef = nullptr;
  int keyLen = 0;
  int links = 0;  // the detail's link count
  int columns = 0;
  Side side[2];
  bool stop = false;
};

// The value of item into dst (a state byte, then len bytes of the column's
// type): at most the value's bytes, the rest zero.
void takeValue(DbView* view, int item, int type, int len, uint8_t* dst) {
  std::memset(dst, 0, static_cast<size_t>(len) + 1);
  vwGetItemValue(view, item, 1);
  dst[0] = static_cast<uint8_t>(vwFetchKind);
  if (!vwFetchText) return;
  if (dbTypeIsText(type)) {
    if (vwFetchKind != DB_V_TEXT && vwFetchKind != DB_V_NUMBER) return;
    const int itemLen = vwItemSize(view, item);
    const size_t n = strnlen(static_cast<const char*>(vwFetchText), static_cast<size_t>(std::min(len, itemLen)));
    std::memcpy(dst + 1, vwFetchText, n);
  } else if (vwFetchKind == DB_V_NUMBER) {
    std::memcpy(dst + 1, &vwFetchNum, static_cast<size_t>(std::min(len, 8)));
  } else if (vwFetchKind == DB_V_ERROR) {
    dst[1] = *static_cast<const uint8_t*>(vwFetchText);
  }
}

// The link-key value of link group g of a row's values into key.
void buildKey(const Run& R, const Side& s, const uint8_t* row, int g, uint8_t* key) {
  const void* values[DB_KEY_SEGMENTS] = {};
  uint8_t types[DB_KEY_SEGMENTS] = {}, states[DB_KEY_SEGMENTS] = {};
  char texts[DB_KEY_SEGMENTS][256];
  for (int j = 0; j < R.links && j < DB_KEY_SEGMENTS; ++j) {
    const int slot = g * R.links + j;
    const uint8_t* v = row + s.slotAt[slot];
    const DbFieldDef& f = R.out->fields[j];
    types[j] = f.type;
    states[j] = v[0];
    if (dbTypeIsText(f.type)) {
      const size_t n = std::min<size_t>(static_cast<size_t>(f.length), sizeof texts[j] - 1);
      std::memcpy(texts[j], v + 1, n);
      texts[j][n] = '\0';
      values[j] = texts[j];
    } else {
      values[j] = v + 1;
    }
  }
  std::memset(key, 0, static_cast<size_t>(R.keyLen));
  // Moving a view selects other keys; the link key's context comes back.
  if (CtIndexContext* ctx = ctGlobalContext) {
    ctx->curKeyDef = R.keyDef;
    ctx->curHandle = R.keyHandle;
    ctx->partial = static_cast<int16_t>(R.links);
  }
  ctKeyAssemble(values, types, states, R.keyHandle, R.keyDef, key, 0);
}

void setKeyContext(Run& R) {
  CtIndexContext* ctx = ctGlobalContext;
  if (!ctx) return;
  ctx->curKeyDef = R.keyDef;
  ctx->curHandle = R.keyHandle;
  ctx->partial = static_cast<int16_t>(R.links);
  ctKeyPlanPrepare(ctx);
}

int compareKeys(const uint8_t* a, const uint8_t* b) { return ctKeyComparePlanned(ctGlobalContext, a, b); }

// The repeating tables whose columns the side's slots read (none when the
// view is shown as one table: its items then lie in no table).
void findTables(Side& s) {
  s.tables.clear();
  s.slotTable.clear();
  for (const Slot& sl : s.slots) {
    DbViewTable* t = dbItemTable(s.view, sl.item);
    int at = -1;
    if (t) {
      const auto it = std::find(s.tables.begin(), s.tables.end(), t);
      at = static_cast<int>(it - s.tables.begin());
      if (it == s.tables.end()) s.tables.push_back(t);
    }
    s.slotTable.push_back(at);
  }
}

// The positions of the live rows of table t linked to the current record.
void linkedRows(DbView* view, DbViewTable* t, std::vector<int32_t>& rows) {
  rows.clear();
  uint8_t key[CT_KEY_BUF];
  // Without a key the link names one row, the one at the master's position.
  const bool keyed = dbRelKeySelect(view, t) != nullptr;
  for (int32_t q = dbTableFindMatch(view, t, 1, key); q > 0; q = dbTableKeyStep(view, t, 1, 1, key)) {
    if (!keyed) {
      if (dbRecIsLive(dbViewHandle(view, t->vt_fileslot), q) == 1) rows.push_back(q);
      break;
    }
    rows.push_back(q);
  }
}

// Adds the current record's row (its values and keys) to the side.
void addRow(Run& R, Side& s, int32_t p, std::vector<uint8_t>& row, std::vector<uint8_t>& key,
            const std::vector<std::vector<int32_t>>& tableRows) {
  for (size_t i = 0; i < s.slots.size(); ++i) {
    const DbFieldDef& f = R.out->fields[s.slots[i].column];
    uint8_t* dst = row.data() + s.slotAt[i];
    const int t = s.slotTable[i];
    if (t >= 0 && tableRows[static_cast<size_t>(t)].empty()) {
      // A table without linked rows gives its columns empty.
      std::memset(dst, 0, static_cast<size_t>(f.length) + 1);
      dst[0] = DB_V_EMPTY;
      continue;
    }
    takeValue(s.view, s.slots[i].item, f.type, f.length, dst);
  }
  s.pos.push_back(p);
  s.values.insert(s.values.end(), row.begin(), row.begin() + s.rowBytes);
  for (int g = 0; g < s.groups; ++g) {
    buildKey(R, s, row.data(), g, key.data());
    s.keys.insert(s.keys.end(), key.begin(), key.begin() + R.keyLen);
  }
}

// Reads the side's live records into rows: one per record, or one per
// combination of the rows of the record's used tables, the last table
// stepping first. False when the run must end.
bool collect(Run& R, int which) {
  Side& s = R.side[which];
  DbHandle* h = dbViewHandle(s.view, 0);
  if (!h || !h->fileState) return false;
  findTables(s);
  const size_t nt = s.tables.size();
  std::vector<std::vector<int32_t>> tableRows(nt);
  std::vector<size_t> at(nt, 0);
  const int32_t count = h->fileState->recCount;
  std::vector<uint8_t> row(static_cast<size_t>(s.rowBytes) + 1);
  std::vector<uint8_t> key(static_cast<size_t>(R.keyLen) + 1);
  const size_t most = static_cast<size_t>(count > 0 ? count : 0);
  s.pos.reserve(most);
  s.values.reserve(most * static_cast<size_t>(s.rowBytes));
  s.keys.reserve(most * static_cast<size_t>(s.groups) * static_cast<size_t>(R.keyLen));
  for (int32_t p = 1; p <= count; ++p) {
    if (p % REL_PROGRESS_EVERY == 0) {
      msgInfo(MSG_PROGRESS, static_cast<long>(p), static_cast<long>(count));
      if (dbCheckAbort()) return false;
    }
    if (!dbViewRecGoto(s.view, p, 0)) {
      if (!h->curBuf || h->curBuf->recNumber != p) continue;
    }
    if (!h->curBuf || h->curBuf->recNumber != p || !h->curBuf->live) continue;
    if (!nt) {
      addRow(R, s, p, row, key, tableRows);
      continue;
    }
    for (size_t t = 0; t < nt; ++t) {
      linkedRows(s.view, s.tables[t], tableRows[t]);
      at[t] = 0;
    }
    for (size_t from = 0;;) {
      // The tables from `from` on have moved: their rows are read.
      for (size_t t = from; t < nt; ++t)
        if (!tableRows[t].empty() && !dbTableRecFetchRetry(s.view, s.tables[t], tableRows[t][at[t]], 0))
          return false;
      addRow(R, s, p, row, key, tableRows);
      size_t t = nt;
      while (t > 0 && at[t - 1] + 1 >= tableRows[t - 1].size()) at[--t] = 0;
      if (t == 0) break;
      ++at[t - 1];
      from = t - 1;
    }
  }
  return true;
}

const uint8_t* keyOf(const Run& R, const Side& s, uint32_t row, int g) {
  return s.keys.data() + (static_cast<size_t>(row) * static_cast<size_t>(s.groups) + static_cast<size_t>(g)) *
                             static_cast<size_t>(R.keyLen);
}

void sortSide(Run& R, Side& s) {
  s.order.resize(s.pos.size());
  std::iota(s.order.begin(), s.order.end(), 0u);
  std::stable_sort(s.order.begin(), s.order.end(),
                   [&](uint32_t a, uint32_t b) { return compareKeys(keyOf(R, s, a, 0), keyOf(R, s, b, 0)) < 0; });
}

// Writes one output row: master row m (or none), detail row d (or none),
// the master's link group g.
bool relWriteRow(Run& R, const uint32_t* m, const uint32_t* d, int g) {
  DbHandle* h = R.out;
  DbRecBuf* b = dbRecBufClear(h)->curBuf;
  for (int c = 0; c < R.columns; ++c) {
    std::memset(b->data + h->fields[c].offset, 0, static_cast<size_t>(h->fields[c].length));
    b->states[c] = DB_V_EMPTY;
  }
  for (int which = 0; which < 2; ++which) {
    const uint32_t* row = which == 0 ? m : d;
    if (!row) continue;
    const Side& s = R.side[which];
    const uint8_t* values = s.values.data() + static_cast<size_t>(*row) * static_cast<size_t>(s.rowBytes);
    for (size_t i = 0; i < s.slots.size(); ++i) {
      const int c = s.slots[i].column;
      if (c < R.links) {
        // Link columns: the master's group when the master is in the row.
        if (which == 0 && static_cast<int>(i) / R.links != g) continue;
        if (which == 1 && m) continue;
      }
      const uint8_t* v = values + s.slotAt[i];
      b->states[c] = v[0];
      std::memcpy(b->data + h->fields[c].offset, v + 1, static_cast<size_t>(h->fields[c].length));
    }
  }
  if (!dbRecWrite(h, 1)) {
    R.stop = true;
    return false;
  }
  ++relRowsWritten;
  if ((relRowsWritten & 255) == 0 && dbCheckAbort()) R.stop = true;
  return !R.stop;
}

void mergeWalk(Run& R, int kind) {
  Side& M = R.side[0];
  Side& D = R.side[1];
  sortSide(R, M);
  sortSide(R, D);
  size_t i = 0, j = 0;
  const size_t nm = M.order.size(), nd = D.order.size();
  while (!R.stop && (i < nm || j < nd)) {
    int c;
    if (i >= nm)
      c = 1;
    else if (j >= nd)
      c = -1;
    else
      c = compareKeys(keyOf(R, M, M.order[i], 0), keyOf(R, D, D.order[j], 0));
    if (c < 0) {
      if (kind != 0) relWriteRow(R, &M.order[i], nullptr, 0);
      ++i;
    } else if (c > 0) {
      if (kind == 1) relWriteRow(R, nullptr, &D.order[j], 0);
      ++j;
    } else {
      size_t i2 = i + 1, j2 = j + 1;
      while (i2 < nm && compareKeys(keyOf(R, M, M.order[i], 0), keyOf(R, M, M.order[i2], 0)) == 0) ++i2;
      while (j2 < nd && compareKeys(keyOf(R, D, D.order[j], 0), keyOf(R, D, D.order[j2], 0)) == 0) ++j2;
      if (kind == 0)
        for (size_t a = i; a < i2 && !R.stop; ++a)
          for (size_t b = j; b < j2 && !R.stop; ++b) relWriteRow(R, &M.order[a], &D.order[b], 0);
      i = i2;
      j = j2;
    }
  }
}

bool lookupWalk(Run& R, int kind) {
  Side& M = R.side[0];
  Side& D = R.side[1];
  // The matched-record map covers REL_MAP_PAGES pages of 32768 records.
  DbHandle* dh = dbViewHandle(D.view, 0);
  const int32_t dcount = dh && dh->fileState ? dh->fileState->recCount : 0;
  if (dcount / (REL_MAP_PAGE * 8) + 1 > REL_MAP_PAGES) {
    msgError(RELM_NO_MEMORY);
    return false;
  }
  sortSide(R, D);
  std::vector<uint8_t> matched(D.pos.size(), 0);
  std::vector<uint8_t> key(static_cast<size_t>(R.keyLen) + 1);
  const int32_t mcount = static_cast<int32_t>(M.pos.size());
  for (uint32_t m = 0; m < M.pos.size() && !R.stop; ++m) {
    if ((m + 1) % REL_PROGRESS_EVERY == 0) {
      msgInfo(RELM_LOOKUP_PROGRESS, static_cast<long>(M.pos[m]), static_cast<long>(mcount), 1);
      if (dbCheckAbort()) R.stop = true;
    }
    for (int g = 0; g < M.groups && !R.stop; ++g) {
      const uint8_t* k = keyOf(R, M, m, g);
      auto lo = std::lower_bound(D.order.begin(), D.order.end(), k, [&](uint32_t row, const uint8_t* want) {
        return compareKeys(keyOf(R, D, row, 0), want) < 0;
      });
      bool partner = false;
      for (auto it = lo; it != D.order.end() && !R.stop && compareKeys(keyOf(R, D, *it, 0), k) == 0; ++it) {
        partner = true;
        if (kind == 2) break;
        matched[*it] = 1;
        if (kind == 0) relWriteRow(R, &m, &*it, g);
      }
      if (!partner && kind != 0) relWriteRow(R, &m, nullptr, g);
    }
  }
  if (kind == 1) {
    for (uint32_t d = 0; d < D.pos.size() && !R.stop; ++d)
      if (!matched[d]) relWriteRow(R, nullptr, &d, 0);
  }
  return !R.stop;
}

// Opens the written view file in the current window.
int showView(const char* path) {
  DbView* cur = dbCurView;
  DbView* view = vwAlloc(cur);
  if (!view) return 0;
  if (cur) {
    cur->vw_window = view->vw_window;
    view->vw_window = nullptr;
    vwFitWindow(view);
  }
  strCopyBounded(view->vw_name, sizeof view->vw_name, path);
  if (!vwReadFile(view, nullptr, 0)) {
    if (!cur) releaseView(view);
    else vwFree(view);
    return 0;
  }
  if (!vwShowInWindow(view)) return 0;
  view = dbCurView;
  if (view->vw_nfiles) dbOrderSet(view, DB_ORDER_NATURAL, 0, nullptr);
  dbRepaintWindows(dbCurView, 1, 1);
  return 1;
}

}  // namespace

int relRun(DbHandle* out, int mergeOk) {
  DbRelDef& d = relDef;
  Run R;
  R.out = out;
  R.links = d.rd_file[1].rf_nlinks;
  R.columns = d.rd_ncolumns;
  R.keyDef = d.rd_file[1].rf_keyctx.keyDef;
  R.keyHandle = d.rd_file[1].rf_db;
  if (!R.keyDef || !R.keyHandle || R.links < 1) return 0;
  R.keyLen = dbKeyLength(R.keyDef);
  relRowsWritten = 0;
  DbKeyCtxSave savedCtx;
  dbKeyCtxSave(&savedCtx);
  const int16_t savedBatch = dbBatchFlag;
  dbBatchFlag = 1;
  for (int which = 0; which < 2; ++which) {
    Side& s = R.side[which];
    const DbRelFile& f = d.rd_file[which];
    s.view = f.rf_viewp;
    s.groups = which == 0 ? std::max(1, f.rf_nlinks / R.links) : 1;
    for (int k = 0; k < (which == 0 ? s.groups * R.links : R.links); ++k) s.slots.push_back({k % R.links, f.rf_linkrefs[k].item});
    for (int c = 0; c < d.rd_noutput; ++c)
      if (d.rd_outrefs[c].view == f.rf_viewp) s.slots.push_back({R.links + c, d.rd_outrefs[c].item});
    for (const Slot& sl : s.slots) {
      s.slotAt.push_back(s.rowBytes);
      s.rowBytes += 1 + out->fields[sl.column].length;
    }
  }
  DbViewSave saves[2];
  std::memset(saves, 0, sizeof saves);
  vwSavePos(R.side[0].view, &saves[0]);
  vwSavePos(R.side[1].view, &saves[1]);
  // Nobody else knows the output database yet: it is held whole while its
  // rows go in, and each side while it is read when no other user has that
  // file open, so records are not locked one by one; all are shared again.
  const int outHeld = dbLockFileIfFree(out);
  DbHandle* sides[2] = {dbViewHandle(R.side[0].view, 0), dbViewHandle(R.side[1].view, 0)};
  int sideHeld[2] = {};
  for (int i = 0; i < 2; ++i) sideHeld[i] = dbLockFileIfFree(sides[i]);
  setKeyContext(R);
  bool ok = collect(R, 0) && collect(R, 1);
  for (int i = 1; i >= 0; --i)
    if (sideHeld[i]) dbUnlockFile(sides[i]);
  setKeyContext(R);
  if (ok) {
    if (mergeOk && R.side[0].groups == 1)
      mergeWalk(R, d.rd_kind);
    else
      ok = lookupWalk(R, d.rd_kind);
    ok = ok && !R.stop;
  }
  if (outHeld) dbUnlockFile(out);
  dbKeyCtxRestore(&savedCtx);
  vwRestorePos(R.side[1].view, &saves[1]);
  vwRestorePos(R.side[0].view, &saves[0]);
  dbBatchFlag = savedBatch;
  return ok ? 1 : 0;
}

int relStart() {
  DbRelDef& d = relDef;
  const bool kit = d.rd_storage == DB_STORE_KIT;
  const bool server = kit && d.rd_onserver;
  FileRec vf{};
  vf.handle = -1;
  const char* outname = d.rd_outname ? d.rd_outname : "";
  if (!outname[0] || !fileBuildName(server ? fileBaseName(outname) : outname, FOLDER_DATA, "=vws", &vf)) {
    msgError(RELM_NO_NAME);
    return 0;
  }
  char vpath[FILE_PATH_MAX], stem[FILE_PATH_MAX];
  fileGetPath(vpath, &vf);
  fileGetStem(stem, &vf);
  if (dbViewFindByName(stem) || dbHandleFind(outname)) {
    msgError(RELM_NAME_OPEN);
    return 0;
  }
  DbHandle* h = dbHandleCreate(outname, kit ? DB_STORE_KIT : DB_STORE_OWN, server ? 1 : 0);
  if (!h) {
    msgError(RELM_NO_MEMORY);
    return 0;
  }
  DbFileState* fs = h->fileState;
  int msg = 0;
  if (!kit) {
    FileRec probe = fs->dataFile;
    if (fileExistsPlain(&probe)) msg = RELM_DATA_EXISTS;
  }
  if (!msg && fileExistsPlain(&vf)) msg = RELM_VIEW_EXISTS;
  if (msg) {
    msgError(msg);
    dbHandleClose(h);
    memFree(&h);
    return 0;
  }
  msgInfo(RELM_CREATING);
  int created = 0;
  if (!kit) {
    if (!fileCreate(&fs->dataFile))
      msg = RELM_DATA_FAILED;
    else
      created = 1;
  } else {
    created = 1;
    fs->onServer = d.rd_onserver;
    strCopyBounded(fs->serverName, sizeof fs->serverName, d.rd_server ? d.rd_server : "");
    strCopyBounded(fs->userName, sizeof fs->userName, d.rd_user ? d.rd_user : "");
    strCopyBounded(fs->password, sizeof fs->password, d.rd_password ? d.rd_password : "");
  }
  const int n = d.rd_ncolumns;
  if (!msg) {
    DbHandle* master = d.rd_file[0].rf_db;
    fs->fieldCount = static_cast<int16_t>(n);
    fs->fixedRecords = master && master->fileState ? master->fileState->fixedRecords : 0;
    h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * static_cast<size_t>(n > 0 ? n : 1)));
    if (!h->fields || n < 1) msg = RELM_NO_MEMORY;
    for (int i = 0; !msg && i < n; ++i) {
      const DbFieldRef r = relColumnRef(i);
      DbFieldDef& f = h->fields[i];
      f.type = static_cast<uint8_t>(r.view ? vwItemType(r.view, r.item) : DB_T_TEXT);
      f.length = static_cast<int16_t>(r.view ? vwItemSize(r.view, r.item) : 1);
      if (!dbTypeIsText(f.type)) f.length = 8;
      if (f.length < 1) f.length = 1;
      char name[REL_COLUMN_NAME + 1];
      strCopyBounded(f.name, sizeof f.name, relColumnName(i, name));
    }
  }
  if (!msg && !dbDefReread(h, OPEN_NEW_DB, nullptr)) msg = -1;
  if (kit) std::memset(fs->password, 0, sizeof fs->password);
  DbView* sv = nullptr;
  int viewMade = 0;
  if (!msg) {
    sv = vwAlloc(nullptr);
    if (!sv)
      msg = RELM_NO_MEMORY;
    else if (!vwBuildStandard(sv, h, &vf, h->cipher))
      msg = -1;
    else
      viewMade = 1;
  }
  if (!msg && !relRun(h, d.rd_file[0].rf_keyctx.keyDef != nullptr)) msg = -1;
  releaseView(sv);
  if (msg) {
    if (msg > 0) msgError(msg);
    if (created) {
      dbHandleDiscard(h);
    } else {
      dbHandleClose(h);
    }
    memFree(&h);
    if (viewMade) fileDelete(&vf);
    return 0;
  }
  const long rows = relRowsWritten;
  dbHandleClose(h);
  memFree(&h);
  if (!showView(vpath)) return 0;
  msgInfo(RELM_DONE, rows, outname);
  return 1;
}
