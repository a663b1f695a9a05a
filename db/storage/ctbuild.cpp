// Key files built whole, for the KEY command's adding and rebuilding: the
// keys of every record, deleted ones included (a record made live again must
// be found by its keys), are gathered for every key definition, sorted in
// memory and written bottom-up into full nodes of a new key file beside the
// old one, which takes the old file's name by one rename once it is complete
// and on the medium. A process killed at any moment leaves the old key file
// or the new one, never a half-built file: each key keeps its member number,
// so the old definitions still find their keys in the new file. The caller
// holds the database whole (exclusive lock or no sharing).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/sys.h"
#include "db/storage/ctblock.h"
#include "db/storage/ctindex.h"
#include "db/storage/ctnode.h"
#include "db/storage/db.h"
#include "db/storage/dbshared.h"
#include "db/storage/dbstr.h"

DbKeyBuildStats dbKeyBuildStats;

namespace {

enum : int { BUILD_SPARE_MEMBERS = 14, BUILD_CHUNK = 2048, BUILD_OPEN_MODE = 2, BUILD_FLUSH = 1 << 20 };

// One key definition's keys while they are built: per record its key value's
// segments, then the record position (4 bytes, little-endian).
struct BuildKey {
  DbKeyDef* k = nullptr;
  int keyLen = 0;   // the segments' bytes
  int stored = 0;   // the stored key length: a key with duplicates ends in the position
  std::vector<uint8_t> entries;
  std::vector<uint32_t> order;  // entry numbers in key order
  uint32_t root = 0;
};

// An entry to sort: the leading bytes of its first segment as a number, and
// its number among the entries.
struct SortItem {
  uint64_t prefix;
  uint32_t at;
};

// Nodes go to the new file in runs of whole nodes, each enciphered on its own
// as the index layer reads them.
struct NodeWriter {
  FileRec* f = nullptr;
  CipherCtx* cipher = nullptr;
  uint32_t size = 0;  // node size
  uint32_t next = 0;  // position of the next node
  uint32_t start = 0;
  std::vector<uint8_t> buf;
  int failed = 0;

  // A zeroed node at position next; filled before the next call.
  uint8_t* add(uint32_t* pos) {
    if (buf.size() + size > BUILD_FLUSH) flush();
    if (buf.empty()) start = next;
    *pos = next;
    next += size;
    buf.resize(buf.size() + size, 0);
    return buf.data() + buf.size() - size;
  }
  void flush() {
    if (buf.empty() || failed) {
      buf.clear();
      return;
    }
    for (size_t at = 0; at < buf.size() && !failed; at += size)
      if (!ctCipherRun(cipher, buf.data() + at, size, CIPHER_BLOCK_ENCODE)) failed = 1;
    if (!failed && !filePwrite(static_cast<long>(start), static_cast<long>(buf.size()), buf.data(), f)) failed = 1;
    buf.clear();
  }
};

void nodeHead(uint8_t* m, uint32_t right, uint32_t left, int count, int used, int leaf, int member) {
  memPutLong(m, right);
  memPutLong(m + 4, left);
  memPutShort(m + 8, count);
  memPutShort(m + 10, used);
  m[12] = static_cast<uint8_t>(leaf);
  m[13] = static_cast<uint8_t>(member);
}

// Writes the tree of one index bottom-up: full leaves in key order linked both
// ways, each with its last key as its high key (the rightmost the highest key
// of the definition), then levels of full interior nodes whose elements are a
// child and that child's high key, up to a single root. bk.root is 0 for an
// index without keys.
void treeWrite(NodeWriter& w, CtIndexContext* ctx, BuildKey& bk, int member) {
  const int dups = bk.k->dupsAllowed ? 1 : 0;
  const int n = static_cast<int>(w.size);
  const int stored = bk.stored;
  const int leafElem = dups ? stored : stored + 4;
  const int leafSlots = (n - CT_NODE_HEAD) / leafElem;
  const int leafMax = leafSlots - 1;
  const int innerElem = stored + 4;
  const int innerMax = (n - CT_NODE_HEAD) / innerElem;
  const size_t count = bk.order.size();
  const size_t es = static_cast<size_t>(bk.keyLen) + 4;
  bk.root = 0;
  if (count == 0) return;
  uint8_t top[CT_KEY_BUF];
  std::memset(top, 0, sizeof top);
  ctMaxKey(ctx, top);
  // The level being built: its nodes' positions and high keys.
  std::vector<uint32_t> pos, upPos;
  std::vector<uint8_t> high, upHigh;
  const size_t leaves = (count + static_cast<size_t>(leafMax) - 1) / static_cast<size_t>(leafMax);
  pos.reserve(leaves);
  high.reserve(leaves * static_cast<size_t>(stored));
  for (size_t l = 0; l < leaves; ++l) {
    const size_t first = l * static_cast<size_t>(leafMax);
    const int c = static_cast<int>(std::min(count - first, static_cast<size_t>(leafMax)));
    uint32_t p = 0;
    uint8_t* m = w.add(&p);
    nodeHead(m, l + 1 < leaves ? p + w.size : 0, l > 0 ? p - w.size : 0, c, c * leafElem, 1, member);
    uint8_t* el = m + CT_NODE_HEAD;
    for (int j = 0; j < c; ++j, el += leafElem) {
      const uint8_t* e = bk.entries.data() + bk.order[first + static_cast<size_t>(j)] * es;
      if (dups) {
        std::memcpy(el, e, es);  // the segments, then the position as the suffix
      } else {
        std::memcpy(el, e + bk.keyLen, 4);
        std::memcpy(el + 4, e, static_cast<size_t>(bk.keyLen));
      }
    }
    uint8_t* hk = m + CT_NODE_HEAD + (leafSlots - 1) * leafElem + (dups ? 0 : 4);
    if (l + 1 == leaves)
      std::memcpy(hk, top, static_cast<size_t>(stored));
    else
      std::memcpy(hk, el - leafElem + (dups ? 0 : 4), static_cast<size_t>(stored));
    pos.push_back(p);
    high.insert(high.end(), hk, hk + stored);
  }
  while (pos.size() > 1) {
    const size_t nodes = (pos.size() + static_cast<size_t>(innerMax) - 1) / static_cast<size_t>(innerMax);
    upPos.clear();
    upHigh.clear();
    for (size_t u = 0; u < nodes; ++u) {
      const size_t first = u * static_cast<size_t>(innerMax);
      const int c = static_cast<int>(std::min(pos.size() - first, static_cast<size_t>(innerMax)));
      uint32_t p = 0;
      uint8_t* m = w.add(&p);
      nodeHead(m, u + 1 < nodes ? p + w.size : 0, 0, c, c * innerElem, 0, member);
      uint8_t* el = m + CT_NODE_HEAD;
      for (int j = 0; j < c; ++j, el += innerElem) {
        const size_t child = first + static_cast<size_t>(j);
        memPutLong(el, pos[child]);
        std::memcpy(el + 4, high.data() + child * static_cast<size_t>(stored), static_cast<size_t>(stored));
      }
      upPos.push_back(p);
      const uint8_t* last = el - innerElem + 4;
      upHigh.insert(upHigh.end(), last, last + stored);
    }
    pos.swap(upPos);
    high.swap(upHigh);
  }
  bk.root = pos[0];
}

// The header record of member m as the key command makes it (the host, m 0,
// also describes the file). 0 or an index error.
int headerRecord(CtIndex* rec, int n, const BuildKey* bk, int member, uint32_t end) {
  std::memset(rec->header, 0, CT_HEADER_RECORD);
  int e = ctSizesSet(rec, n, bk->keyLen, bk->k->dupsAllowed ? 1 : 0);
  if (e) return e;
  ctHdrPut16(rec, CT_H_VERSION, CT_VERSION);
  ctHdrPut16(rec, CT_H_KIND, 1);
  ctHdrPut16(rec, CT_H_MEMBER_NO, member);
  ctHdrPut32(rec, CT_H_ROOT, member == bk->k->memberNumber ? bk->root : 0);
  if (member == 0) {
    ctHdrPut16(rec, CT_H_CHUNK, BUILD_CHUNK);
    ctHdrPut16(rec, CT_H_OPEN_MODE, BUILD_OPEN_MODE);
    ctHdrPut16(rec, CT_H_MEMBERS, BUILD_SPARE_MEMBERS);
    ctHdrPut32(rec, CT_H_LOGICAL_END, end);
    ctHdrPut32(rec, CT_H_ALLOC_END, end);
  } else {
    ctHdrPut16(rec, CT_H_CHUNK, -1);
    ctHdrPut16(rec, CT_H_OPEN_MODE, -1);
    ctHdrPut16(rec, CT_H_MEMBERS, -1);
    ctHdrPut32(rec, CT_H_LOGICAL_END, 0xFFFFFFFFu);
    ctHdrPut32(rec, CT_H_ALLOC_END, 0xFFFFFFFFu);
  }
  return 0;
}

// Every key definition keeps its member number when the numbers are sound
// (each 0..14, none twice); otherwise they are numbered in list order.
void membersCheck(DbHandle* h) {
  unsigned seen = 0;
  bool sound = true;
  for (DbKeyDef* k = h->keyDefs; k && sound; k = k->next) {
    const int m = k->memberNumber;
    sound = m >= 0 && m < CT_MEMBERS && !(seen & (1u << m));
    seen |= 1u << (m & 31);
  }
  if (sound) return;
  int m = 0;
  for (DbKeyDef* k = h->keyDefs; k; k = k->next) k->memberNumber = static_cast<int16_t>(m++);
}

// The keys of every record, deleted or live, into each definition's
// entries: the record layer keeps a deleted record's keys, so the key file
// holds one entry per record and key whatever the records' marks. 0, -1 when
// the step stopped it or a record could not be read, else an index error.
int keysGather(DbHandle* h, CtIndexContext* ctx, std::vector<BuildKey>& keys, DbKeyBuildStep step) {
  DbFileState* fs = h->fileState;
  const int32_t total = fs->recCount;
  for (BuildKey& bk : keys) bk.entries.reserve(static_cast<size_t>(total > 0 ? total : 0) * (bk.keyLen + 4u));
  const int scan = dbScanBegin(fs);
  int r = 0;
  uint8_t key[CT_KEY_BUF];
  for (int32_t i = 1; i <= total && !r; ++i) {
    if (step && !step(i, total)) r = -1;
    else if (!h->curBuf) r = -1;
    if (r) break;
    h->curBuf->recNumber = i;
    if (!dbRecRead(h, 0)) {
      r = -1;
      break;
    }
    for (BuildKey& bk : keys) {
      ctx->curKeyDef = bk.k;
      ctx->curHandle = h;
      std::memset(key, 0, std::min<size_t>(sizeof key, static_cast<size_t>(bk.keyLen) + 8));
      ctKeyFromRecord(h, bk.k, key);
      memPutLong(key + bk.keyLen, i);
      bk.entries.insert(bk.entries.end(), key, key + bk.keyLen + 4);
    }
  }
  if (scan) dbScanEnd(fs);
  return r;
}

// Each definition's entries in key order, equal keys in record order; a key
// without duplicates found twice is error 2 (as adding it would answer).
int keysSort(DbHandle* h, CtIndexContext* ctx, std::vector<BuildKey>& keys) {
  for (BuildKey& bk : keys) {
    ctx->curKeyDef = bk.k;
    ctx->curHandle = h;
    ctx->partial = 0;
    if (int e = ctKeyPlanPrepare(ctx)) return e;
    CtKeyPlan pl = ctx->plan;
    pl.suffixAt = -1;  // the record order decides between equal keys
    const size_t es = static_cast<size_t>(bk.keyLen) + 4;
    const size_t count = bk.entries.size() / es;
    const uint8_t* base = bk.entries.data();
    // A first segment of plain text in ascending byte order sorts first on
    // its leading eight bytes as one number (up to the terminator, so the
    // order is the strings'), the whole comparison only between equal ones;
    // special values (a first byte 255) take the whole comparison throughout.
    const CtSegPlan& s0 = pl.seg[0];
    bool prefixed = pl.segments >= 1 && s0.form == CT_SEG_TEXT && !pl.collate && !s0.descending;
    std::vector<SortItem> items(count);
    const int plen = std::min<int>(8, s0.length);
    for (size_t i = 0; i < count && prefixed; ++i) {
      const uint8_t* x = base + i * es + s0.offset;
      if (s0.length >= 2 && ctTextSpecial(x)) prefixed = false;
      uint64_t p = 0;
      for (int j = 0; j < plen && x[j]; ++j) p |= static_cast<uint64_t>(x[j]) << (56 - 8 * j);
      items[i] = {p, static_cast<uint32_t>(i)};
    }
    if (!prefixed)
      for (size_t i = 0; i < count; ++i) items[i] = {0, static_cast<uint32_t>(i)};
    std::sort(items.begin(), items.end(), [&](const SortItem& a, const SortItem& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      const int c = ctPlanCompare(pl, base + a.at * es, base + b.at * es);
      return c ? c < 0 : a.at < b.at;
    });
    bk.order.resize(count);
    for (size_t i = 0; i < count; ++i) bk.order[i] = items[i].at;
    if (!bk.k->dupsAllowed)
      for (size_t i = 1; i < count; ++i)
        if (ctPlanCompare(pl, base + bk.order[i - 1] * es, base + bk.order[i] * es) == 0) return CTE_PRESENT;
  }
  return 0;
}

// The new key file written whole at path: the header area, then each
// index's nodes; committed and closed. 0 or an index error.
int fileWrite(DbHandle* h, CtIndexContext* ctx, std::vector<BuildKey>& keys, FileRec* f) {
  const int n = ctx->nodeUnits * CT_UNIT;
  // The header area holds the 15 member records, rounded up to whole nodes.
  CtIndex probe{};
  ctHdrPut16(&probe, CT_H_NODE_SIZE, n);
  ctHdrPut16(&probe, CT_H_MEMBERS, BUILD_SPARE_MEMBERS);
  const uint32_t area = ctHeaderArea(&probe);
  NodeWriter w;
  w.f = f;
  w.cipher = h->cipher;
  w.size = static_cast<uint32_t>(n);
  w.next = area;
  for (BuildKey& bk : keys) {
    ctx->curKeyDef = bk.k;
    ctx->curHandle = h;
    ctx->partial = 0;
    treeWrite(w, ctx, bk, bk.k->memberNumber);
    if (w.next < area) return CTE_SPACE;  // past the 32-bit positions
  }
  w.flush();
  if (w.failed) return CTE_WRITE;
  const uint32_t end = w.next - 1;
  // The host record comes from member 0's key, else from the first key: a
  // file always describes its nodes in its host record.
  const BuildKey* hostKey = &keys[0];
  for (const BuildKey& bk : keys)
    if (bk.k->memberNumber == 0) hostKey = &bk;
  std::vector<uint8_t> head(area, 0);
  for (int m = 0; m <= BUILD_SPARE_MEMBERS; ++m) {
    const BuildKey* bk = m == 0 ? hostKey : nullptr;
    for (const BuildKey& o : keys)
      if (o.k->memberNumber == m) bk = &o;
    CtIndex rec{};
    if (bk) {
      if (int e = headerRecord(&rec, n, bk, m, end)) return e;
    }
    // Each record is a block of its own, as the index layer reads it.
    if (!ctCipherRun(h->cipher, rec.header, CT_HEADER_RECORD, CIPHER_BLOCK_ENCODE)) return CTE_WRITE;
    std::memcpy(head.data() + static_cast<size_t>(m) * CT_HEADER_RECORD, rec.header, CT_HEADER_RECORD);
  }
  if (!filePwrite(0, static_cast<long>(area), head.data(), f)) return CTE_WRITE;
  if (!fileCommit(f)) return CTE_WRITE;
  return 0;
}

}  // namespace

int dbKeyFileBuild(DbHandle* h, DbKeyBuildStep step) {
  CtIndexContext* ctx = ctCallContext(1, CT_UNITS_STD);
  if (!ctx) return CTE_MEMORY;
  ctx->error = 0;
  DbFileState* fs = h->fileState;
  if (!h->keyDefs || fs->storageKind != DB_STORE_OWN) return ctx->error = CTE_MEMBER;
  membersCheck(h);
  FileRec key{};
  key.handle = -1;
  FileRec work{};
  work.handle = -1;
  if (!fileBuildName(fs->dataPath, 0, "=key", &key) ||
      std::snprintf(work.path, sizeof work.path, "%s~", key.path) >= static_cast<int>(sizeof work.path))
    return ctx->error = CTE_CREATE;
  int e = 0;
  try {
    std::vector<BuildKey> keys;
    for (DbKeyDef* k = h->keyDefs; k; k = k->next) {
      BuildKey bk;
      bk.k = k;
      bk.keyLen = dbKeyLength(k) - k->suffixLength;
      bk.stored = bk.keyLen + (k->dupsAllowed ? 4 : 0);
      if (bk.keyLen < 1 || bk.stored > CT_KEY_MAX) return ctx->error = CTE_KEY_LONG;
      if ((ctx->nodeUnits * CT_UNIT - CT_NODE_HEAD) / (bk.stored + 4) < 3) return ctx->error = CTE_SLOTS;
      keys.push_back(std::move(bk));
    }
    dbKeyBuildStats = {};
    Clock::time_point t = Clock::now();
    e = keysGather(h, ctx, keys, step);
    dbKeyBuildStats.read = secondsSince(t);
    t = Clock::now();
    if (!e) e = keysSort(h, ctx, keys);
    dbKeyBuildStats.sort = secondsSince(t);
    if (e < 0) return -1;
    if (e) return ctx->error = static_cast<int16_t>(e);
    // A work file left by a build that was cut short is written over.
    if (!dbFileTruncCreate(&work, nullptr, FM_RW_EXCL)) return ctx->error = CTE_CREATE;
    t = Clock::now();
    e = fileWrite(h, ctx, keys, &work);
    dbKeyBuildStats.write = secondsSince(t);
  } catch (const std::bad_alloc&) {
    e = CTE_MEMORY;
  }
  if (work.flags & FILE_OPEN) fileClose(&work);
  if (e) {
    sysRemove(work.path);
    return ctx->error = static_cast<int16_t>(e);
  }
  // The old file goes, with its slot and every buffer of its nodes; the new
  // one takes its name at once and opens as a database's key file opens.
  if (fs->keySlot) ctSlotClose(&ctGlobalContext, fs->keySlot);
  fs->keySlot = 0;
  sysMapClose(&fs->keyMap);
  if (fs->keyFile.flags & FILE_OPEN) fileClose(&fs->keyFile);
  if (sysRename(work.path, key.path) != 0) {
    sysRemove(work.path);
    e = CTE_CREATE;
  }
  ctx = ctCallContext(1, CT_UNITS_STD);
  if (!ctx) return CTE_MEMORY;
  ctx->curHandle = h;
  const int base = ctSlotOpen(&ctGlobalContext, h);
  ctx = ctGlobalContext;
  if (!base) return ctx ? ctx->error : static_cast<int>(CTE_MEMORY);
  std::memcpy(fs->keyFile.path, key.path, sizeof key.path);
  const unsigned mode = fs->dataFile.flags & FILE_OPEN ? fs->dataFile.mode : static_cast<unsigned>(FM_RW_EXCL);
  const int opened = ctIndexOpen(ctx, base, key.path, mode);
  if (!e) e = opened;
  // Under the exclusive lock the key file is held whole with the others.
  if (!opened && fs->lockState == DB_LOCK_EXCLUSIVE) fileLock(&fs->keyFile, 1, 0);
  fs->defChanged = 1;
  return ctx->error = static_cast<int16_t>(e);
}
