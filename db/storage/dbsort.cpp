// Sorting a view's records into a selection file. Every record becomes a
// sort record: its 4-byte position, then per sort field a value-kind byte,
// the field's first `length` bytes (a name field turned around, last word
// first) and for texts a terminating zero, the whole rounded up to 4 bytes.
// Runs of at most 65,536 records are sorted in memory (blocks of at most
// 256 KB, at most 64 of them); with more than one run each is written to a
// work file in the per-user temporary folder and the runs are merged.
// Records whose sort fields are equal keep the view's order.
#include "db/storage/dbsort.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/sys.h"
#include "db/storage/ctindex.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbsel.h"
#include "db/storage/dbshared.h"
#include "db/storage/dbstr.h"
#include "db/storage/dbup.h"
#include "db/storage/dbvalue.h"
#include "db/storage/dbview.h"
#include "supervisor/keys/msgshow.h"

DbSortStats dbSortStats;

void dbSortDefToKey(const DbSortDef* s, DbKeyDef* k) {
  std::memset(k, 0, sizeof *k);
  k->segCount = s->count;
  k->dupsAllowed = s->collate;
  k->memberNumber = s->reserved;
  std::memcpy(k->segFields, s->items, sizeof k->segFields);
  std::memcpy(k->segLengths, s->lengths, sizeof k->segLengths);
  std::memcpy(k->segDescending, s->descending, sizeof k->segDescending);
}

void dbSortDefFromKey(DbSortDef* s, const DbKeyDef* k) {
  s->count = k->segCount;
  s->collate = k->dupsAllowed;
  s->reserved = k->memberNumber;
  std::memcpy(s->items, k->segFields, sizeof s->items);
  std::memcpy(s->lengths, k->segLengths, sizeof s->lengths);
  std::memcpy(s->descending, k->segDescending, sizeof s->descending);
}

namespace {

// The in-memory sort works on a lead per slot: the leading bytes of the
// first sort field as one number (its kind's rank, then for a text compared
// byte by byte its first seven bytes; turned over when descending), so that
// most comparisons are of two words. Equal leads fall back to the whole
// comparison, and records whose sort fields are equal keep the order they
// were read in, as the merge keeps the runs' order.
struct SortLead {
  uint64_t lead;
  uint32_t index;  // the slot's place in the run as read
};

// The state of the one sort that runs.
struct SortState {
  DbView* view = nullptr;
  DbHandle* h = nullptr;
  int fields = 0;
  int collate = 0;
  int items[DB_KEY_SEGMENTS] = {};
  int lengths[DB_KEY_SEGMENTS] = {};
  int types[DB_KEY_SEGMENTS] = {};
  int descending[DB_KEY_SEGMENTS] = {};
  int itemSizes[DB_KEY_SEGMENTS] = {};
  int byteOrder[DB_KEY_SEGMENTS] = {};  // a text compared byte by byte (collating with the ranks off)
  int recSize = 0;
  int32_t runSize = 0;
  std::vector<uint8_t*> blocks;
  std::vector<uint8_t*> table;  // record slots (position first)
  std::vector<SortLead> leads;
  std::vector<uint8_t*> sorted;
  int32_t readSoFar = 0;
  int direct = 0;  // records taken in file order straight into the file's buffer
  int workFd = -1;
  char workPath[FILE_PATH_MAX] = {};
  long workEnd = 0;
  char* nameBuf = nullptr;  // a name field's inverted text
  int nameCap = 0;
};

// The order of two byte strings of n bytes, unsigned byte by byte: eight
// at a time as big-endian words, the last eight overlapping when n is not a
// multiple of eight.
inline uint64_t loadOrder(const uint8_t* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
  return x;
}

int bytesOrder(const uint8_t* a, const uint8_t* b, int n) {
  if (n < 8) {
    for (int i = 0; i < n; ++i)
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
  }
  for (int i = 0;; i += 8) {
    if (i + 8 > n) i = n - 8;
    const uint64_t x = loadOrder(a + i), y = loadOrder(b + i);
    if (x != y) return x < y ? -1 : 1;
    if (i + 8 == n) return 0;
  }
}

int sortCompare(const SortState& s, const uint8_t* a, const uint8_t* b) {
  a += 4;
  b += 4;
  for (int i = 0; i < s.fields; ++i) {
    const int ka = a[0], kb = b[0];
    int r;
    if (s.byteOrder[i] && ka == DB_V_TEXT && kb == DB_V_TEXT) {
      // Texts zero-padded to the length: their byte order is the collating order.
      r = bytesOrder(a + 1, b + 1, s.lengths[i]);
    } else {
      r = dbCompareValues(s.types[i], ka, a + 1, kb, b + 1, s.collate);
    }
    if (r) return s.descending[i] ? -r : r;
    const int step = 1 + s.lengths[i] + (dbTypeIsText(s.types[i]) ? 1 : 0);
    a += step;
    b += step;
  }
  return 0;
}

// Memory for the runs: the slot table and blocks of whole records. 0 when
// the minimum run size cannot be had.
int sortMemory(SortState& s, int32_t count) {
  int32_t want = count < DB_SORT_RUN_MAX ? count : DB_SORT_RUN_MAX;
  const int32_t least = count / DB_SORT_RUNS_MAX + 1;
  if (want < least) return 0;
  s.table.assign(static_cast<size_t>(want), nullptr);
  int32_t have = 0;
  while (have < want && static_cast<int>(s.blocks.size()) < DB_SORT_BLOCKS) {
    const long rest = static_cast<long>(want - have) * s.recSize;
    const long size = rest < DB_SORT_BLOCK ? rest : (DB_SORT_BLOCK / s.recSize) * s.recSize;
    uint8_t* b = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(size)));
    if (!b) return 0;
    s.blocks.push_back(b);
    for (long at = 0; at + s.recSize <= size && have < want; at += s.recSize) s.table[static_cast<size_t>(have++)] = b + at;
  }
  if (have < least) return 0;
  s.runSize = have;
  s.table.resize(static_cast<size_t>(have));
  return 1;
}

void sortFree(SortState& s) {
  for (uint8_t*& b : s.blocks) memFree(&b);
  s.blocks.clear();
  s.table.clear();
  if (s.workFd >= 0) {
    sysClose(s.workFd);
    sysRemove(s.workPath);
    s.workFd = -1;
  }
  memFree(&s.nameBuf);
}

// The current record into a slot. 0 when the value of a field cannot be had.
int sortBuild(SortState& s, uint8_t* slot) {
  const int32_t position = s.h->curBuf ? s.h->curBuf->recNumber : 0;
  memPutLong(slot, static_cast<uint32_t>(position));
  uint8_t* p = slot + 4;
  for (int i = 0; i < s.fields; ++i) {
    const int len = s.lengths[i];
    const int text = dbTypeIsText(s.types[i]);
    dbViewOps.getItemValue(s.view, s.items[i], 1);
    int kind = vwFetchKind;
    const uint8_t* value = static_cast<const uint8_t*>(vwFetchText);
    if (!value) kind = kind == DB_V_NUMBER || kind == DB_V_TEXT ? DB_V_NA : kind;
    *p++ = static_cast<uint8_t>(kind);
    std::memset(p, 0, static_cast<size_t>(len + (text ? 1 : 0)));
    if (kind == DB_V_TEXT && value) {
      const char* t = reinterpret_cast<const char*>(value);
      size_t n = strnlen(t, static_cast<size_t>(s.itemSizes[i]));
      if (s.types[i] == DB_T_NAME) {
        // The value copied ends with a zero; the inverted text goes after it.
        if (s.nameCap < 2 * (static_cast<int>(n) + 1)) {
          memFree(&s.nameBuf);
          s.nameBuf = static_cast<char*>(memAlloc(2 * (n + 1)));
          s.nameCap = s.nameBuf ? 2 * (static_cast<int>(n) + 1) : 0;
          if (!s.nameBuf) return 0;
        }
        char* copy = s.nameBuf;
        std::memcpy(copy, t, n);
        copy[n] = 0;
        dbInvertName(copy, s.nameBuf + n + 1, 1);
        t = s.nameBuf + n + 1;
        n = strnlen(t, n);
      }
      std::memcpy(p, t, n < static_cast<size_t>(len) ? n : static_cast<size_t>(len));
    } else if (kind == DB_V_NUMBER && value) {
      std::memcpy(p, value, static_cast<size_t>(len < 8 ? len : 8));
    } else if (kind == DB_V_ERROR && value) {
      p[0] = value[0];
    }
    p += len + (text ? 1 : 0);
  }
  return 1;
}

// Reads n records into the first n slots. 0 on a failed move or a confirmed abort.
int sortRead(SortState& s, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t next = s.readSoFar > 0 && s.direct && s.h->curBuf ? s.h->curBuf->recNumber + 1 : 0;
    if (next > 1 && next <= s.h->fileState->recCount) {
      // The next record loaded as the view's step loads it, without the
      // step's cursor, lock-retry wrapper and link pass.
      if (!dbRecFetchWindow(s.h, next)) return 0;
      s.view->vw_order.ordinal = next;
      dbCalcFieldsUpdate(s.view, 0);
      if (s.view->vw_recpos) s.view->vw_recpos[0] = next - 1;
    } else if (s.readSoFar > 0 && !dbRecSkip(s.view, 1, 0, 0)) {
      return 0;
    }
    if (!sortBuild(s, s.table[static_cast<size_t>(i)])) return 0;
    ++s.readSoFar;
    if (s.readSoFar % 100 == 0 && dbUp.checkAbort()) return 0;
  }
  return 1;
}

// A slot's lead (SortLead above).
uint64_t sortLead(const SortState& s, const uint8_t* slot) {
  const uint8_t* f = slot + 4;
  uint8_t b[8] = {static_cast<uint8_t>(dbKindRank(f[0]))};
  // The text's bytes past its length are zero in both slots, as compared.
  if (s.byteOrder[0] && f[0] == DB_V_TEXT) std::memcpy(b + 1, f + 1, static_cast<size_t>(std::min(7, s.lengths[0])));
  const uint64_t lead = loadOrder(b);
  return s.descending[0] ? ~lead : lead;
}

// The first n slots in key order, equal records in the order read.
void sortSlots(SortState& s, int32_t n) {
  if (n < 2) return;
  uint8_t** t = s.table.data();
  s.leads.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) s.leads[static_cast<size_t>(i)] = {sortLead(s, t[i]), static_cast<uint32_t>(i)};
  std::sort(s.leads.begin(), s.leads.end(), [&s, t](const SortLead& a, const SortLead& b) {
    if (a.lead != b.lead) return a.lead < b.lead;
    const int c = sortCompare(s, t[a.index], t[b.index]);
    return c != 0 ? c < 0 : a.index < b.index;
  });
  s.sorted.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) s.sorted[static_cast<size_t>(i)] = t[s.leads[static_cast<size_t>(i)].index];
  std::copy(s.sorted.begin(), s.sorted.end(), t);
}

// The first n sorted slots appended to the work file in 6144-byte buffers.
int sortSpill(SortState& s, int32_t n) {
  const int per = DB_SORT_WORK_BUF / s.recSize > 0 ? DB_SORT_WORK_BUF / s.recSize : 1;
  std::vector<uint8_t> buf(static_cast<size_t>(per) * static_cast<size_t>(s.recSize));
  int used = 0;
  for (int32_t i = 0; i < n; ++i) {
    std::memcpy(buf.data() + static_cast<size_t>(used) * static_cast<size_t>(s.recSize), s.table[static_cast<size_t>(i)],
                static_cast<size_t>(s.recSize));
    if (++used == per || i == n - 1) {
      const int bytes = used * s.recSize;
      if (sysPwrite(s.workFd, buf.data(), bytes, s.workEnd) != bytes) return 0;
      s.workEnd += bytes;
      used = 0;
    }
  }
  return 1;
}

struct RunCursor {
  long next;        // work-file offset of the first record not loaded
  int32_t left;     // records of the run not yet loaded
  int32_t at, have; // loaded share: current and count
  uint8_t* share;   // share slots of memory (contiguous)
};

int runLoad(SortState& s, RunCursor& r, int32_t shareSize) {
  const int32_t n = r.left < shareSize ? r.left : shareSize;
  const int bytes = n * s.recSize;
  if (n > 0 && sysPread(s.workFd, r.share, bytes, r.next) != bytes) return 0;
  r.next += bytes;
  r.left -= n;
  r.at = 0;
  r.have = n;
  return 1;
}

// Merges k runs of the work file into the selection file.
int sortMerge(SortState& s, int k, int32_t first, int32_t count, DbSelWriter* w) {
  // Each run's share: an equal part of the run memory (freed before this).
  const int32_t shareSize = s.runSize / k > 0 ? s.runSize / k : 1;
  std::vector<RunCursor> runs(static_cast<size_t>(k));
  std::vector<uint8_t> memory(static_cast<size_t>(shareSize) * static_cast<size_t>(s.recSize) * static_cast<size_t>(k));
  long offset = 0;
  for (int i = 0; i < k; ++i) {
    RunCursor& r = runs[static_cast<size_t>(i)];
    const int32_t size = i == 0 ? (first ? first : s.runSize) : s.runSize;
    r.next = offset;
    r.left = size;
    offset += static_cast<long>(size) * s.recSize;
    r.share = memory.data() + static_cast<size_t>(i) * static_cast<size_t>(shareSize) * static_cast<size_t>(s.recSize);
    if (!runLoad(s, r, shareSize)) return 0;
  }
  // A tournament of the runs' front records: tree[0] holds the run whose
  // record goes next, tree[1] to tree[k - 1] the runs that lost at each
  // match (run i plays from leaf k + i). A run with nothing left loses to
  // every other; equal keys: the earlier run first.
  auto front = [&](int i) {
    const RunCursor& r = runs[static_cast<size_t>(i)];
    return r.share + static_cast<size_t>(r.at) * static_cast<size_t>(s.recSize);
  };
  auto done = [&](int i) { return runs[static_cast<size_t>(i)].at >= runs[static_cast<size_t>(i)].have; };
  auto before = [&](int a, int b) {
    const bool ea = done(a), eb = done(b);
    if (ea || eb) return ea == eb ? a < b : eb;
    const int c = sortCompare(s, front(a), front(b));
    return c < 0 || (c == 0 && a < b);
  };
  std::vector<int> tree(static_cast<size_t>(k)), winner(2 * static_cast<size_t>(k));
  for (int i = 0; i < k; ++i) winner[static_cast<size_t>(k + i)] = i;
  for (int n = k - 1; n >= 1; --n) {
    const int a = winner[2 * static_cast<size_t>(n)], b = winner[2 * static_cast<size_t>(n) + 1];
    const bool aFirst = before(a, b);
    winner[static_cast<size_t>(n)] = aFirst ? a : b;
    tree[static_cast<size_t>(n)] = aFirst ? b : a;
  }
  tree[0] = winner[1];
  char fmt[120];
  msgGetText(DBM_SORT_MERGE, fmt, sizeof fmt);
  for (int32_t out = 1; out <= count; ++out) {
    if (out % 100 == 0 && dbUp.checkAbort()) return 0;
    if (out % 256 == 0) msgInfof(fmt, static_cast<long>(out), static_cast<long>(count));
    int i = tree[0];
    if (done(i)) break;
    RunCursor& r = runs[static_cast<size_t>(i)];
    if (!dbSelWritePut(w, static_cast<int32_t>(memGetLong(front(i))))) return 0;
    if (++r.at == r.have && r.left > 0 && !runLoad(s, r, shareSize)) return 0;
    // The run's next record plays its way up from its leaf.
    for (int n = (k + i) / 2; n >= 1; n /= 2)
      if (before(tree[static_cast<size_t>(n)], i)) std::swap(tree[static_cast<size_t>(n)], i);
    tree[0] = i;
  }
  return 1;
}

}  // namespace

int dbSortRun(const DbSortDef* def, const char* name) {
  dbSortStats = {};
  DbView* view = dbCurView;
  DbHandle* h = dbViewHandle(view, 0);
  if (!def || !h || def->count < 1 || def->count > DB_KEY_SEGMENTS) return 0;
  // The new file is written under a work name beside the old one.
  FileRec sel{};
  sel.handle = -1;
  FileRec work{};
  work.handle = -1;
  if (!name || !fileBuildName(name, FOLDER_DATA, "idx", &sel) ||
      std::snprintf(work.path, sizeof work.path, "%s~", sel.path) >= static_cast<int>(sizeof work.path) ||
      !dbFileTruncCreate(&work, nullptr, FM_RW_EXCL)) {
    dbUp.message(DBM_SORT_CREATE, DB_MSG_ERROR, nullptr);
    return 0;
  }
  SortState s;
  s.view = view;
  s.h = h;
  s.fields = def->count;
  s.collate = def->collate;
  s.recSize = 4;
  for (int i = 0; i < s.fields; ++i) {
    s.items[i] = def->items[i];
    s.types[i] = dbViewOps.itemType(view, def->items[i]);
    s.itemSizes[i] = dbViewOps.itemSize(view, def->items[i]);
    s.lengths[i] = def->lengths[i] ? def->lengths[i] : 1;
    s.descending[i] = def->descending[i] ? 1 : 0;
    s.byteOrder[i] = s.collate && dbTypeIsText(s.types[i]) &&
                     !(strCollateTable && memGetShort(strCollateTable + COLL_COLLATE_SWITCH));
    s.recSize += 1 + s.lengths[i] + (dbTypeIsText(s.types[i]) ? 1 : 0);
  }
  s.recSize = (s.recSize + 3) / 4 * 4;

  DbViewOrder& o = view->vw_order;
  const int16_t kind = o.kind;
  const int32_t ordinal = o.ordinal;
  const int32_t count = kind == DB_ORDER_SELECTION ? o.count : h->fileState->recCount;
  if (kind == DB_ORDER_KEY) o.kind = DB_ORDER_NATURAL;
  dbRecRefresh(view, 0);
  // The natural order reads the data file front to back.
  DbFileState* fs = h->fileState;
  const int scan = kind != DB_ORDER_SELECTION && fs->storageKind == DB_STORE_OWN && dbScanBegin(fs);
  // A view of that file alone, the file held whole (taken here when no
  // other user has it open): each record is loaded straight from the scan.
  int taken = 0;
  if (scan && view->vw_nfiles == 1 && !view->vw_link && !view->vw_twin && !(view->vw_flags & DB_VIEW_DEFCOPY) &&
      h->pendingLow == 0) {
    taken = dbLockFileIfFree(h);
    s.direct = taken || dbLockHeld(h);
  }

  DbSelWriter* w = static_cast<DbSelWriter*>(memAllocZero(sizeof(DbSelWriter)));
  int ok = w != nullptr;
  if (ok) dbSelWriteBegin(w, &work, h->fileState->stem);
  if (ok && count > 0 && !sortMemory(s, count)) {
    memFail();
    ok = 0;
  }
  int32_t first = 0;
  int runs = 0;
  if (ok && count > 0) {
    first = count % s.runSize;
    runs = count / s.runSize + (first > 0 ? 1 : 0);
    if (runs > DB_SORT_RUNS_MAX) {
      memFail();
      ok = 0;
    }
  }
  if (ok && runs > 1) {
    s.workFd = fileTempCreate("sortwork", ".klk", s.workPath, sizeof s.workPath);
    if (s.workFd < 0) {
      dbUp.message(DBM_SORT_WORK, DB_MSG_ERROR, nullptr);
      ok = 0;
    }
  }
  dbSortStats.runs = runs;
  char runFmt[120];
  msgGetText(DBM_SORT_RUN, runFmt, sizeof runFmt);
  if (ok && runs == 1) msgInfo(DBM_SORT_ONE_RUN);
  if (ok && runs > 1) msgInfof(runFmt, 1, runs);
  int run = 0;
  if (ok && first > 0) {
    ++run;
    Clock::time_point t = Clock::now();
    ok = sortRead(s, first);
    dbSortStats.read += secondsSince(t);
    t = Clock::now();
    if (ok) sortSlots(s, first);
    dbSortStats.sort += secondsSince(t);
    if (ok && runs > 1) ok = sortSpill(s, first);
  }
  const int32_t full = count > 0 && s.runSize > 0 ? (count - first) / s.runSize : 0;
  int32_t lastSize = first;
  for (int32_t i = 0; ok && i < full; ++i) {
    ++run;
    if (runs > 1) msgInfof(runFmt, run, runs);
    Clock::time_point t = Clock::now();
    ok = sortRead(s, s.runSize);
    dbSortStats.read += secondsSince(t);
    t = Clock::now();
    if (ok) sortSlots(s, s.runSize);
    dbSortStats.sort += secondsSince(t);
    if (ok && dbUp.checkAbort()) ok = 0;
    if (ok && runs > 1) ok = sortSpill(s, s.runSize);
    lastSize = s.runSize;
  }
  if (scan) dbScanEnd(fs);
  if (taken) dbUnlockFile(h);
  Clock::time_point tw = Clock::now();
  if (ok && runs == 1)
    for (int32_t i = 0; ok && i < lastSize; ++i) ok = dbSelWritePut(w, static_cast<int32_t>(memGetLong(s.table[static_cast<size_t>(i)])));
  else if (ok && runs > 1) {
    for (uint8_t*& b : s.blocks) memFree(&b);
    s.blocks.clear();
    ok = sortMerge(s, runs, first, count, w);
  }
  if (ok) ok = dbSelWriteEnd(w);
  dbSortStats.write = secondsSince(tw);
  memFree(&w);
  sortFree(s);

  // The view's order and record as they were.
  o.kind = kind;
  o.ordinal = ordinal;
  fileClose(&work);
  if (!ok) {
    fileDelete(&work);
    dbRecSkipSync(view, 0, 1, 0);
    return 0;
  }
  dbRecSkipSync(view, 0, 0, 0);
  // The complete file takes the place of an older one of that name.
  if (sysRename(work.path, sel.path) != 0) {
    sysRemove(work.path);
    dbUp.message(DBM_SORT_CREATE, DB_MSG_ERROR, nullptr);
    return 0;
  }
  dbOrderSet(view, DB_ORDER_SELECTION, 0, name);
  dbUp.repaintWindows(view, 1, 0);
  return view->vw_order.kind == DB_ORDER_SELECTION;
}
