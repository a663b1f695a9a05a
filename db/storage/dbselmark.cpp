// Writing selection files: the header of the marking run and the query
// outputs, the marking run's entries (kept in memory for the whole run and
// written through block by block), compaction, undo, and the padded finish of
// a query's file. Nothing here ever reads or writes past the blocks in use:
// the run's count is checked against the file's length before it starts.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/bytes.h"
#include "core/str.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbsel.h"
#include "db/storage/dbshared.h"
#include "db/storage/dbup.h"
#include "lang/functions/fn_calendar.h"

int (*dbSelPwrite)(long pos, long n, const void* buf, FileRec* f) = filePwrite;

namespace {

// The state of the one marking run: the entries from offset 64 as the file
// holds them (slot i is entry i + 1; negative: marked for removal), the
// working count, the count when the run began, and where each listed
// position is.
struct SelRun {
  int active = 0;
  int created = 0;
  int32_t count = 0;
  int32_t startCount = 0;
  std::vector<int32_t> slots;
  std::unordered_map<int32_t, int32_t> where;
};
SelRun run;

// The first slot of block b (from 1) and its number of slots.
int32_t blockFirst(int32_t b) { return b <= 1 ? 0 : DB_SEL_FIRST + (b - 2) * DB_SEL_PER_BLOCK; }
int32_t blockSlots(int32_t b) { return b <= 1 ? int32_t{DB_SEL_FIRST} : int32_t{DB_SEL_PER_BLOCK}; }

void slotsCover(int32_t blocks) {
  const size_t need = static_cast<size_t>(blockFirst(blocks) + blockSlots(blocks));
  if (run.slots.size() < need) run.slots.resize(need, 0);
}

}  // namespace

// ---- The header

void dbSelHeaderPack(const DbSelHeader* h, uint8_t* out) {
  std::memset(out, 0, DB_SEL_HEADER);
  memPutLong(out, static_cast<uint32_t>(h->sh_count));
  std::memcpy(out + 4, h->sh_dbname, sizeof h->sh_dbname);
  std::memcpy(out + 19, h->sh_creator, sizeof h->sh_creator);
  std::memcpy(out + 28, h->sh_date, sizeof h->sh_date);
  out[4 + DB_SEL_STEM] = 0;
  out[19 + 8] = 0;
  out[28 + 35] = 0;
}

void dbSelHeaderUnpack(const uint8_t* in, DbSelHeader* h) {
  h->sh_count = static_cast<int32_t>(memGetLong(in));
  std::memcpy(h->sh_dbname, in + 4, sizeof h->sh_dbname);
  std::memcpy(h->sh_creator, in + 19, sizeof h->sh_creator);
  std::memcpy(h->sh_date, in + 28, sizeof h->sh_date);
  h->sh_dbname[sizeof h->sh_dbname - 1] = '\0';
  h->sh_creator[sizeof h->sh_creator - 1] = '\0';
  h->sh_date[sizeof h->sh_date - 1] = '\0';
}

void dbSelDateToday(DbSelHeader* h) {
  char text[128] = "";
  calcTodayText(text);
  // A date text longer than the field is cut at its end, never past it.
  const size_t n = strnlen(text, sizeof h->sh_date - 1);
  std::memcpy(h->sh_date, text, n);
  std::memset(h->sh_date + n, 0, sizeof h->sh_date - n);
}

int dbSelHeaderWrite(const DbSelHeader* h, FileRec* f) {
  uint8_t bytes[DB_SEL_HEADER];
  dbSelHeaderPack(h, bytes);
  return dbSelPwrite(0, DB_SEL_HEADER, bytes, f);
}

int32_t dbSelBlockNo(int32_t n) {
  return n <= DB_SEL_FIRST ? 1 : 1 + (n - DB_SEL_FIRST + DB_SEL_PER_BLOCK - 1) / DB_SEL_PER_BLOCK;
}

int32_t dbSelBlocksInUse(int32_t count) {
  return static_cast<int32_t>((4 * static_cast<int64_t>(count) + DB_SEL_HEADER + DB_SEL_BLOCK - 1) / DB_SEL_BLOCK);
}

// ---- Query outputs

int dbSelCreate(int create, char* name, DbSelHeader* header, FileRec* file) {
  char stem[FILE_PATH_MAX];
  fileGetStem(stem, file);
  std::snprintf(name, FILE_PATH_MAX, "%s", stem);
  if (dbFindViewSelection(name)) return DBM_SEL_IN_USE;
  int ok;
  if (create) {
    ok = fileCreate(file);
  } else {
    ok = fileOpen(file, FM_RW_EXCL) || fileCreate(file);
  }
  if (!ok) return DBM_SEL_OPEN;
  header->sh_count = 0;
  dbSelDateToday(header);
  if (!dbSelHeaderWrite(header, file) || !fileSeek(DB_SEL_HEADER, file)) {
    fileClose(file);
    fileDelete(file);
    return DBM_SEL_QUERY_WRITE;
  }
  fileGetPath(name, file);
  return 0;
}

int dbSelFinish(DbSelHeader* header, FileRec* file) {
  static const uint8_t zeros[DB_SEL_BLOCK] = {};
  const long end = fileSeekEnd(file);
  bool ok = end >= 0;
  if (ok) {
    const long pad = DB_SEL_BLOCK - end % DB_SEL_BLOCK;
    ok = dbSelPwrite(end, pad, zeros, file) && dbSelHeaderWrite(header, file);
  }
  if (!fileClose(file)) ok = false;
  if (!ok) {
    fileDelete(file);
    show(DBM_SEL_QUERY_WRITE);
    return 0;
  }
  return 1;
}

// ---- The marking run

int dbSelRunBegin(FileRec* file, int32_t count, int32_t recCount, int created) {
  dbSelRunEnd();
  const long length = fileSeekEnd(file);
  // The entries the header counts must lie inside the file.
  if (count < 0 || count > recCount || length < 0 || DB_SEL_HEADER + 4 * static_cast<int64_t>(count) > length) {
    show(DBM_SEL_BAD);
    return 0;
  }
  const int32_t blocks = dbSelBlocksInUse(count);
  slotsCover(blocks);
  if (count > 0) {
    // The blocks in use, as far as the file reaches.
    long bytes = static_cast<long>(blocks) * DB_SEL_BLOCK - DB_SEL_HEADER;
    if (bytes > length - DB_SEL_HEADER) bytes = (length - DB_SEL_HEADER) / 4 * 4;
    std::vector<uint8_t> raw(static_cast<size_t>(bytes));
    if (!filePread(DB_SEL_HEADER, bytes, raw.data(), file)) {
      run.slots.clear();
      show(DBM_SEL_BAD);
      return 0;
    }
    for (long i = 0; i < bytes / 4; ++i) run.slots[static_cast<size_t>(i)] = static_cast<int32_t>(memGetLong(&raw[4 * i]));
    // An entry is a position or a position marked for removal (its
    // negation); the one 32-bit value that is neither is damage.
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(bytes / 4); ++i)
      if (run.slots[static_cast<size_t>(i)] == INT32_MIN) {
        run.slots.clear();
        show(DBM_SEL_BAD);
        return 0;
      }
  }
  // Positive entries are listed; a 0 entry ends its block's list.
  for (int32_t b = 1; b <= blocks; ++b) {
    const int32_t first = blockFirst(b);
    for (int32_t i = first; i < first + blockSlots(b) && i < count; ++i) {
      const int32_t p = run.slots[static_cast<size_t>(i)];
      if (p == 0) break;
      if (p > 0) run.where.emplace(p, i);
    }
  }
  run.active = 1;
  run.created = created;
  run.count = count;
  run.startCount = count;
  return 1;
}

void dbSelRunEnd() {
  run.active = 0;
  run.created = 0;
  run.count = run.startCount = 0;
  run.slots.clear();
  run.slots.shrink_to_fit();
  run.where.clear();
}

int dbSelRunActive() { return run.active; }
int32_t dbSelRunCount() { return run.count; }
int dbSelRunCreated() { return run.created; }

int dbSelRunIndex(int32_t position) {
  if (!run.active || position <= 0) return -1;
  auto it = run.where.find(position);
  return it == run.where.end() ? -1 : dbSelIndexOf(it->second + 1);
}

int dbSelWriteBlock(FileRec* file, int32_t b) {
  uint8_t bytes[DB_SEL_BLOCK];
  const int32_t first = blockFirst(b), n = blockSlots(b);
  slotsCover(b);
  for (int32_t i = 0; i < n; ++i) memPutLong(bytes + 4 * i, static_cast<uint32_t>(run.slots[static_cast<size_t>(first + i)]));
  const long at = b <= 1 ? long{DB_SEL_HEADER} : static_cast<long>(b - 1) * DB_SEL_BLOCK;
  if (!dbSelPwrite(at, 4L * n, bytes, file)) {
    show(DBM_SEL_WRITE);
    return 0;
  }
  return 1;
}

int dbSelToggle(int32_t position, FileRec* file) {
  auto it = run.where.find(position);
  int32_t slot;
  if (it != run.where.end()) {
    slot = it->second;
    run.slots[static_cast<size_t>(slot)] = -position;
    run.where.erase(it);
  } else {
    slot = run.count;
    slotsCover(dbSelBlockNo(slot + 1));
    run.slots[static_cast<size_t>(slot)] = position;
    run.where[position] = slot;
    ++run.count;
  }
  return dbSelWriteBlock(file, dbSelBlockNo(slot + 1));
}

int32_t dbSelCompact(FileRec* file) {
  int32_t kept = 0;
  for (int32_t i = 0; i < run.count; ++i) {
    const int32_t p = run.slots[static_cast<size_t>(i)];
    if (p > 0) run.slots[static_cast<size_t>(kept++)] = p;
  }
  if (kept == 0) return 0;
  // Zeros after the last kept entry to the end of its block; the blocks
  // after it keep their old contents.
  const int32_t last = dbSelBlockNo(kept);
  const int32_t end = blockFirst(last) + blockSlots(last);
  for (int32_t i = kept; i < end; ++i) run.slots[static_cast<size_t>(i)] = 0;
  for (int32_t b = 1; b <= last; ++b)
    if (!dbSelWriteBlock(file, b)) return -1;
  run.where.clear();
  for (int32_t i = 0; i < kept; ++i) run.where.emplace(run.slots[static_cast<size_t>(i)], i);
  run.count = kept;
  return kept;
}

int dbSelRunUndo(FileRec* file) {
  // Only the blocks the run changed are written back.
  int32_t lastWritten = 0;
  for (int32_t i = 0; i < run.count; ++i) {
    int32_t& p = run.slots[static_cast<size_t>(i)];
    const int32_t was = p;
    if (i >= run.startCount) p = 0;
    else if (p < 0) p = -p;
    const int32_t b = dbSelBlockNo(i + 1);
    if (p != was && b != lastWritten) {
      lastWritten = b;
      // Later slots of this block are corrected before it is written.
      for (int32_t j = i + 1; j < run.count && dbSelBlockNo(j + 1) == b; ++j) {
        int32_t& q = run.slots[static_cast<size_t>(j)];
        if (j >= run.startCount) q = 0;
        else if (q < 0) q = -q;
      }
      if (!dbSelWriteBlock(file, b)) return 0;
    }
  }
  run.count = run.startCount;
  return 1;
}
