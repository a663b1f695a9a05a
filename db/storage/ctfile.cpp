// Key files: the slot table that numbers their indexes, creation, opening,
// flushing and closing, the header records on disk and the allocation of
// node space. A key file opens in its data file's open mode and so in its
// sharing. Header values are checked against the node-size formulas when the
// file opens (and again whenever a shared file's headers are read afresh):
// node buffers are sized from them, so a value outside them never gets in.
#include <cstring>
#include <initializer_list>

#include "core/mem.h"
#include "core/sys.h"
#include "db/storage/ctindex.h"
#include "db/storage/ctnode.h"

namespace {

// The slot of a key number, or null.
CtSlot* ctSlotOf(CtIndexContext* ctx, int keyNumber) {
  int s = keyNumber / 16 - 1;
  if (!ctx || keyNumber < 16 || s >= ctx->slotCount || !ctx->slots[s].members) return nullptr;
  return &ctx->slots[s];
}

int ctLowestMember(int a) { return a < CT_MEMBERS - 1 ? a : CT_MEMBERS - 1; }

// The sizes of a node kind from the node size N, stored key length K and
// the duplicates flag.
struct CtSizes {
  int innerSlots, innerCap, leafSlots, leafCap;
};
CtSizes ctSizesOf(int n, int k, int dups) {
  CtSizes s;
  s.innerCap = n - CT_NODE_HEAD;
  s.innerSlots = (n - CT_NODE_HEAD) / (k + 4);
  if (dups) {
    s.leafSlots = (n - CT_NODE_HEAD) / k;
    s.leafCap = k * (s.leafSlots - 1);
  } else {
    s.leafSlots = s.innerSlots;
    s.leafCap = s.innerSlots * (k + 4) - k;
  }
  return s;
}

}  // namespace

int ctSizesSet(CtIndex* I, int n, int k, int dups) {
  int stored = k + (dups ? 4 : 0);
  if (k < 1) return CTE_KEY_LONG;
  CtSizes s = ctSizesOf(n, stored, dups);
  if (s.innerSlots < 3) return CTE_SLOTS;
  if (stored > CT_KEY_MAX) return CTE_KEY_LONG;
  ctHdrPut16(I, CT_H_NODE_SIZE, n);
  ctHdrPut16(I, CT_H_INNER_CAP, s.innerCap);
  ctHdrPut16(I, CT_H_INNER_SLOTS, s.innerSlots);
  ctHdrPut16(I, CT_H_LEAF_SLOTS, s.leafSlots);
  ctHdrPut16(I, CT_H_LEAF_CAP, s.leafCap);
  ctHdrPut16(I, CT_H_KEY_LENGTH, stored);
  ctHdrPutByte(I, CT_H_DUPS, dups ? 1 : 0);
  return 0;
}

namespace {

// A record read from a file against the formulas: member m of a file whose
// host is host, in a pool of nodeUnits. 0 or 46.
int ctRecordCheck(const CtIndex* rec, const CtIndex* host, int m, int nodeUnits) {
  int n = ctHdrU16(host, CT_H_NODE_SIZE);
  int k = ctHdrS16(rec, CT_H_KEY_LENGTH);
  int dups = ctHdrByte(rec, CT_H_DUPS);
  if (ctHdrS16(rec, CT_H_VERSION) != CT_VERSION || ctHdrU16(rec, CT_H_NODE_SIZE) != n) return CTE_HEADER;
  if (n > nodeUnits * CT_UNIT || dups > 1 || k < (dups ? 5 : 1) || k > CT_KEY_MAX) return CTE_HEADER;
  CtSizes s = ctSizesOf(n, k, dups);
  if (s.innerSlots < 3 || ctHdrS16(rec, CT_H_INNER_SLOTS) != s.innerSlots || ctHdrU16(rec, CT_H_INNER_CAP) != s.innerCap ||
      ctHdrS16(rec, CT_H_LEAF_SLOTS) != s.leafSlots || ctHdrU16(rec, CT_H_LEAF_CAP) != s.leafCap)
    return CTE_HEADER;
  if (ctHdrS16(rec, CT_H_MEMBER_NO) != m) return CTE_HEADER;
  uint32_t area = ctHeaderArea(host);
  uint32_t root = ctHdrU32(rec, CT_H_ROOT);
  uint32_t end = ctHdrU32(host, CT_H_LOGICAL_END);
  if (root && (root < area || (root - area) % static_cast<uint32_t>(n) || root - 1 + static_cast<uint32_t>(n) > end))
    return CTE_HEADER;
  return 0;
}

// The host and every member of its slot against the formulas.
int ctHeaderCheck(CtIndex* host) {
  CtIndexContext* ctx = host->ctx;
  int a = ctHdrS16(host, CT_H_MEMBERS);
  int n = ctHdrU16(host, CT_H_NODE_SIZE);
  if (a < 0 || a > CT_MEMBERS_MAX || n <= CT_NODE_HEAD) return ctx->error = CTE_HEADER;
  uint32_t area = ctHeaderArea(host);
  uint32_t end = ctHdrU32(host, CT_H_LOGICAL_END);
  if (end + 1 < area || ctHdrU32(host, CT_H_ALLOC_END) < end) return ctx->error = CTE_HEADER;
  CtSlot* slot = ctSlotOf(ctx, host->keyNumber);
  for (int m = 0; slot && m < CT_MEMBERS; ++m) {
    CtIndex* I = slot->members[m];
    if (I && ctRecordCheck(I, host, m, ctx->nodeUnits)) return ctx->error = CTE_HEADER;
  }
  return 0;
}

// 1 when the open mode lets the file be written.
int ctModeWrites(unsigned mode) { return (mode & (SYS_O_WRONLY | SYS_O_RDWR)) != 0; }

// The open mode of the owner's data file, or the exclusive mode of a new file.
unsigned ctDataMode(const CtIndex* I) {
  const DbFileState* fs = I->owner ? I->owner->fileState : nullptr;
  return fs && (fs->dataFile.flags & FILE_OPEN) ? fs->dataFile.mode : static_cast<unsigned>(FM_RW_EXCL);
}

}  // namespace

uint32_t ctHeaderArea(const CtIndex* host) {
  uint32_t n = ctHdrU16(host, CT_H_NODE_SIZE);
  int a = ctHdrS16(host, CT_H_MEMBERS);
  if (!n || a < 0) return n;
  return (static_cast<uint32_t>(a + 1) * CT_HEADER_RECORD + n - 1) / n * n;
}

// ---- Slots

int ctSlotOpen(CtIndexContext** ctxp, DbHandle* h) {
  if (!*ctxp && ctContextCreate(ctConfiguredBuffers, CT_UNITS_STD, ctxp) != 0) return 0;
  CtIndexContext* ctx = *ctxp;
  h->indexCtx = ctx;
  int s = 0;
  while (s < ctx->slotCount && ctx->slots[s].members) ++s;
  if (s == ctx->slotCount) {
    // Key numbers are 16-bit: the table stops short of them.
    int grown = ctx->slotCount + 16;
    CtSlot* t = grown * 16 + 30 <= 32767 ? static_cast<CtSlot*>(memAllocZero(sizeof(CtSlot) * grown)) : nullptr;
    if (!t) {
      ctx->error = CTE_MEMORY;
      return 0;
    }
    if (ctx->slotCount) std::memcpy(t, ctx->slots, sizeof(CtSlot) * ctx->slotCount);
    memFree(&ctx->slots);
    ctx->slots = t;
    ctx->slotCount = static_cast<int16_t>(grown);
  }
  CtSlot* slot = &ctx->slots[s];
  slot->capacity = CT_MEMBERS;
  slot->members = static_cast<CtIndex**>(memAllocZero(sizeof(CtIndex*) * CT_MEMBERS));
  if (!slot->members) {
    ctx->error = CTE_MEMORY;
    return 0;
  }
  int base = 16 * (s + 1);
  h->fileState->keySlot = static_cast<int16_t>(base);
  if (!ctIndexAlloc(ctx, h, 0)) {
    memFree(&slot->members);
    h->fileState->keySlot = 0;
    ctx->error = CTE_MEMORY;
    return 0;
  }
  return base;
}

CtIndex* ctIndexAlloc(CtIndexContext* ctx, DbHandle* h, int member) {
  CtSlot* slot = ctSlotOf(ctx, h->fileState->keySlot);
  if (!slot) {
    ctx->error = CTE_NO_INDEX;
    return nullptr;
  }
  if (member < 0 || member >= CT_MEMBERS) {
    ctx->error = CTE_MEMBER;
    return nullptr;
  }
  CtIndex* I = static_cast<CtIndex*>(memAllocZero(sizeof(CtIndex)));
  if (!I) {
    ctx->error = CTE_MEMORY;
    return nullptr;
  }
  memFree(&slot->members[member]);
  slot->members[member] = I;
  I->owner = h;
  I->keyFile = &h->fileState->keyFile;
  I->ctx = ctx;
  I->keyNumber = static_cast<int16_t>(h->fileState->keySlot + member);
  return I;
}

CtIndex* ctIndexFind(CtIndexContext* ctx, int keyNumber) {
  CtSlot* slot = ctSlotOf(ctx, keyNumber);
  if (!slot) {
    if (ctx) ctx->error = CTE_NO_INDEX;
    return nullptr;
  }
  int m = keyNumber & 15;
  CtIndex* I = m < CT_MEMBERS ? slot->members[m] : nullptr;
  if (!I) ctx->error = CTE_MEMBER;
  return I;
}

CtIndex* ctHostIndex(CtIndexContext* ctx, int keyNumber) {
  CtSlot* slot = ctSlotOf(ctx, keyNumber);
  return slot ? slot->members[0] : nullptr;
}

void ctSlotClose(CtIndexContext** ctxp, int base) {
  CtIndexContext* ctx = *ctxp;
  if (!ctx) return;
  if (base) {
    int s = base / 16 - 1;
    if (base < 16 || s >= ctx->slotCount) {
      ctx->error = CTE_NO_INDEX;
      return;
    }
    CtSlot* slot = &ctx->slots[s];
    if (slot->members) {
      CtIndex* host = slot->members[0];
      if (host && host->owner && host->owner->fileState) host->owner->fileState->keySlot = 0;
      for (int m = 0; m < CT_MEMBERS; ++m) {
        if (!slot->members[m]) continue;
        ctKeyBuffersDrop(ctx, base + m);
        memFree(&slot->members[m]);
      }
      memFree(&slot->members);
    }
  }
  for (int s = 0; s < ctx->slotCount; ++s)
    if (ctx->slots[s].members) return;
  if (ctx == ctGlobalContext)
    for (DbHandle* h = dbHandleList; h; h = h->next)
      if (h->indexCtx == ctx) return;
  memFree(&ctx->slots);
  ctx->slotCount = 0;
  ctBuffersFree(ctx);
  memFree(ctxp);
}

// ---- Creation

// The view of the key file the record layer reads nodes through is given up
// whenever the file is opened, made or closed: it would show the old file.
static void ctKeyMapDrop(CtIndex* I) {
  DbFileState* fs = I->owner ? I->owner->fileState : nullptr;
  if (fs && I->keyFile == &fs->keyFile) sysMapClose(&fs->keyMap);
}

int ctKeyFileOpen(CtIndex* I, unsigned mode) {
  ctKeyMapDrop(I);
  return fileOpenExt(I->name, 0, "=key", I->keyFile, mode) ? 1 : 0;
}

int ctKeyFileMake(CtIndex* I) {
  ctKeyMapDrop(I);
  if (!fileBuildName(I->name, 0, "=key", I->keyFile) || !fileCreate(I->keyFile)) return 0;
  unsigned mode = ctDataMode(I);
  if (mode == FM_RW_EXCL) return 1;
  // A shared database's key file is shared too.
  fileClose(I->keyFile);
  return fileOpen(I->keyFile, mode);
}

int ctIndexCreate(CtIndexContext* ctx, int base, const char* name, int keyLength, int dups, int members,
                  int chunk, int mode) {
  if (!ctx) return CTE_MEMORY;
  ctx->error = 0;
  if (members < 0 || members > CT_MEMBERS_MAX) return ctx->error = CTE_MEMBER;
  CtIndex* host = ctIndexFind(ctx, base);
  if (!host) return ctx->error;
  CtIndex probe{};
  int n = ctx->nodeUnits * CT_UNIT;
  int e = ctSizesSet(&probe, n, keyLength, dups);
  if (e) return ctx->error = static_cast<int16_t>(e);

  ctHdrPut16(host, CT_H_OPEN_MODE, mode);
  nstrncpy(host->name, name, FILE_PATH_MAX - 1);
  FileRec* f = host->keyFile;
  // A file of that name is opened, never made anew: another user may hold it.
  if (f->flags & FILE_OPEN || fileExistsExt(name, "=key")) {
    if (!(f->flags & FILE_OPEN) && !ctKeyFileOpen(host, ctDataMode(host))) return ctx->error = CTE_CREATE;
    if (fileSeekEnd(f) != 0) {
      fileClose(f);
      return ctx->error = CTE_EXISTS;
    }
  } else if (!ctKeyFileMake(host)) {
    return ctx->error = CTE_CREATE;
  }

  std::memcpy(host->header, probe.header, CT_HEADER_RECORD);
  ctHdrPut16(host, CT_H_VERSION, CT_VERSION);
  ctHdrPut16(host, CT_H_CHUNK, chunk);
  ctHdrPut16(host, CT_H_OPEN_MODE, mode);
  ctHdrPut16(host, CT_H_KIND, 1);
  ctHdrPut16(host, CT_H_MEMBERS, members);
  ctHdrPut16(host, CT_H_MEMBER_NO, 0);
  uint32_t area = ctHeaderArea(host);
  ctHdrPut32(host, CT_H_LOGICAL_END, area - 1);
  ctHdrPut32(host, CT_H_ALLOC_END, area - 1);
  host->keyNumber = static_cast<int16_t>(base);

  uint8_t* zeros = static_cast<uint8_t*>(memAllocZero(CT_ZERO_BLOCK));
  if (!zeros) return ctx->error = CTE_MEMORY;
  for (uint32_t at = 0; at < area && !e; at += CT_ZERO_BLOCK) {
    uint32_t part = area - at < CT_ZERO_BLOCK ? area - at : static_cast<uint32_t>(CT_ZERO_BLOCK);
    e = ctFileIO(1, host, at, zeros, part);
  }
  memFree(&zeros);
  if (!e) e = ctHeaderWrite(host);
  if (e) return ctx->error = static_cast<int16_t>(e);
  host->lockCount = 0;
  host->curNode = 0;
  host->curElement = 0;
  return 0;
}

int ctMemberCreate(CtIndexContext* ctx, int base, int keyLength, int dups, int member) {
  if (!ctx) return CTE_MEMORY;
  ctx->error = 0;
  CtIndex* host = ctIndexFind(ctx, base);
  if (!host) return ctx->error;
  if (member < 0 || member > ctLowestMember(ctHdrS16(host, CT_H_MEMBERS))) return ctx->error = CTE_MEMBER;
  CtIndex probe{};
  int e = ctSizesSet(&probe, ctHdrU16(host, CT_H_NODE_SIZE), keyLength, dups);
  if (e) return ctx->error = static_cast<int16_t>(e);
  ctKeyBuffersDrop(ctx, base + member);
  CtIndex* I = host;
  if (member > 0) {
    I = ctIndexAlloc(ctx, host->owner, member);
    if (!I) return ctx->error;
    std::memset(I->header, 0, CT_HEADER_RECORD);
    ctHdrPut16(I, CT_H_MEMBERS, -1);
    ctHdrPut16(I, CT_H_CHUNK, -1);
    ctHdrPut16(I, CT_H_OPEN_MODE, -1);
    ctHdrPut32(I, CT_H_LOGICAL_END, 0xFFFFFFFFu);
    ctHdrPut32(I, CT_H_ALLOC_END, 0xFFFFFFFFu);
    nstrncpy(I->name, host->name, FILE_PATH_MAX - 1);
  }
  for (int at : {CT_H_NODE_SIZE, CT_H_INNER_CAP, CT_H_INNER_SLOTS, CT_H_LEAF_SLOTS, CT_H_LEAF_CAP, CT_H_KEY_LENGTH})
    ctHdrPut16(I, at, ctHdrU16(&probe, at));
  ctHdrPutByte(I, CT_H_DUPS, ctHdrByte(&probe, CT_H_DUPS));
  ctHdrPut16(I, CT_H_MEMBER_NO, member);
  ctHdrPut32(I, CT_H_ROOT, 0);
  ctHdrPutByte(I, CT_H_COMPRESSION, 0);
  ctHdrPutByte(I, CT_H_MARK, 0);
  ctHdrPut16(I, CT_H_VERSION, CT_VERSION);
  ctHdrPut16(I, CT_H_KIND, 1);
  I->keyNumber = static_cast<int16_t>(base + member);
  e = ctHeaderWrite(I);
  if (e) return ctx->error = static_cast<int16_t>(e);
  I->lockCount = 0;
  I->curNode = 0;
  I->curElement = 0;
  return 0;
}

// ---- Opening and closing

int ctIndexOpen(CtIndexContext* ctx, int base, const char* name, unsigned mode) {
  if (!ctx) return CTE_MEMORY;
  ctx->error = 0;
  CtIndex* host = ctIndexFind(ctx, base);
  if (!host) return ctx->error = CTE_NO_INDEX;
  nstrncpy(host->name, name, FILE_PATH_MAX - 1);
  if (!ctKeyFileOpen(host, mode)) return ctx->error = CTE_OPEN;
  // What an earlier handle wrote and closed without a commit is not known
  // to be on the medium: the first commit after an open always syncs.
  if (host->owner && host->keyFile == &host->owner->fileState->keyFile) host->owner->fileState->keyUnsynced = 1;

  int e = ctNodeLock(0, host);
  if (!e) {
    e = ctHeaderRead(host);
    int a = ctHdrS16(host, CT_H_MEMBERS);
    int kind = ctHdrS16(host, CT_H_KIND);
    int mark = ctHdrByte(host, CT_H_MARK);
    int comp = ctHdrByte(host, CT_H_COMPRESSION);
    if (e) {
    } else if (kind < 0 || kind > 2) {
      e = CTE_KIND;
    } else if (ctHdrU16(host, CT_H_NODE_SIZE) > ctx->nodeUnits * CT_UNIT) {
      e = CTE_NODE_SIZE;
    } else if (ctHdrS16(host, CT_H_VERSION) != CT_VERSION) {
      e = CTE_VERSION;
    } else if (ctHdrS16(host, CT_H_KEY_LENGTH) > CT_KEY_MAX) {
      e = CTE_KEY_LONG;
    } else if (mark == 99) {
      e = CTE_MARK99;
    } else if (a < 0 || a > CT_MEMBERS_MAX || ctHdrS16(host, CT_H_MEMBER_NO) > 0) {
      e = CTE_MEMBER;
    } else if (mark != 0) {
      e = CTE_MARKED;
    } else if (comp == 2 || comp == 3) {
      e = CTE_COMPRESSED;
    } else {
      e = ctHeaderCheck(host);
    }
    // The open mode is recorded under the header lock, so that no other
    // user's header change in between is written over.
    int openMode = (ctModeWrites(mode) ? 1 : 0) + (kind == 2 ? 4 : 0);
    if (!e && ctModeWrites(mode) && ctHdrS16(host, CT_H_OPEN_MODE) != openMode) {
      ctHdrPut16(host, CT_H_OPEN_MODE, openMode);
      e = ctHeaderWrite(host);
    }
    ctNodeUnlock(0, host);
  }
  if (e) {
    ctKeyMapDrop(host);
    fileClose(host->keyFile);
    return ctx->error = static_cast<int16_t>(e);
  }
  CtSlot* slot = ctSlotOf(ctx, base);
  for (int m = 0; m <= ctLowestMember(ctHdrS16(host, CT_H_MEMBERS)); ++m) {
    CtIndex* I = slot->members[m];
    if (!I) continue;
    I->keyNumber = static_cast<int16_t>(base + m);
    I->lockCount = 0;
    I->curElement = 0;
    I->curNode = 0;
    I->keyFile = host->keyFile;
  }
  return 0;
}

int ctIndexClose(CtIndexContext* ctx, int keyNumber, int mode) {
  if (!ctx) return CTE_NO_INDEX;
  ctx->error = 0;
  if (!ctIndexFind(ctx, keyNumber)) return ctx->error;
  CtIndex* host = ctHostIndex(ctx, keyNumber);
  if (!host) return ctx->error = CTE_MEMBER;
  int e = 0;
  if (ctHdrS16(host, CT_H_KIND) != 0) {
    int lo = host->keyNumber, hi = lo + ctLowestMember(ctHdrS16(host, CT_H_MEMBERS));
    for (int i = 0; i < ctx->bufferCount && !e; ++i) {
      CtNodeBuf* b = &ctx->buffers[i];
      if (b->keyNumber < lo || b->keyNumber > hi) continue;
      if (b->state == 'y') {
        if (ctHdrByte(host, CT_H_MARK) == 0) ctSetError(ctx, CTE_CHANGED_CLEAN);
        // A failed write keeps the change and the update mark: the file stays
        // marked as not closed cleanly.
        e = ctNodeWrite(ctx, b);
        if (e) break;
      }
      ctBufferFree(ctx, b);
    }
  }
  if (e) return ctx->error = static_cast<int16_t>(e);
  if (ctHdrByte(host, CT_H_MARK) != 0) {
    ctHdrPutByte(host, CT_H_MARK, 0);
    e = ctHeaderWrite(host);
    if (e) return ctx->error = static_cast<int16_t>(e);
  }
  if (mode == 1) {
    // A commit that fails is reported: the changes may not be on the medium.
    // Nothing written since the last commit (a pass that only read): no sync.
    DbFileState* fs = host->owner && host->keyFile == &host->owner->fileState->keyFile ? host->owner->fileState : nullptr;
    if ((host->keyFile->flags & FILE_OPEN) && (!fs || fs->keyUnsynced)) {
      if (!fileCommit(host->keyFile)) return ctx->error = CTE_WRITE;
      if (fs) fs->keyUnsynced = 0;
    }
    return ctx->error;
  }
  ctKeyMapDrop(host);
  if (!fileClose(host->keyFile)) return ctx->error = CTE_CLOSE;
  return ctx->error;
}

// ---- Headers

int ctHeaderRead(CtIndex* host) {
  CtIndexContext* ctx = host->ctx;
  ++host->changes;  // another user's changes come in with the header: kept descents are stale
  int e = ctFileIO(0, host, 0, host->header, CT_HEADER_RECORD);
  if (e) return e;
  if (ctHdrS16(host, CT_H_KIND) != 1 || !host->owner) return 0;
  int base = host->keyNumber;
  for (DbKeyDef* k = host->owner->keyDefs; k; k = k->next) {
    int m = k->memberNumber;
    if (m < 0 || m >= CT_MEMBERS) return ctx->error = CTE_MEMBER;
    k->keyNumber = static_cast<int16_t>(base + m);
    if (m == 0) continue;
    CtSlot* slot = ctSlotOf(ctx, base);
    CtIndex* I = slot ? slot->members[m] : nullptr;
    if (!I) I = ctIndexAlloc(ctx, host->owner, m);
    if (!I) return ctx->error;
    I->keyFile = host->keyFile;
    nstrncpy(I->name, host->name, FILE_PATH_MAX - 1);
    e = ctFileIO(0, I, static_cast<uint32_t>(CT_HEADER_RECORD * m), I->header, CT_HEADER_RECORD);
    if (e) return e;
  }
  return 0;
}

int ctHeaderWrite(CtIndex* I) {
  CtIndexContext* ctx = I->ctx;
  CtSlot* slot = ctSlotOf(ctx, I->keyNumber);
  if (!slot || !slot->members[0]) return ctx->error = CTE_NO_INDEX;
  int a = ctLowestMember(ctHdrS16(slot->members[0], CT_H_MEMBERS));
  for (int m = 0; m <= a; ++m) {
    CtIndex* rec = slot->members[m];
    if (!rec) continue;
    int e = ctFileIO(1, rec, static_cast<uint32_t>(CT_HEADER_RECORD * m), rec->header, CT_HEADER_RECORD);
    if (e) return e;
  }
  return 0;
}

int ctMarkUpdating(CtIndex* I) {
  if (ctShared(I)) return 0;
  CtIndex* host = ctHostIndex(I->ctx, I->keyNumber);
  if (!host || ctHdrByte(host, CT_H_MARK) != 0) return 0;
  ctHdrPutByte(host, CT_H_MARK, 255);
  return ctHeaderWrite(I);
}

uint32_t ctRootGet(CtIndex* I) {
  if (ctShared(I)) {
    CtIndex* host = ctHostIndex(I->ctx, I->keyNumber);
    if (!host) return 0;
    // A header that cannot be locked is an error, never an empty index.
    if (ctNodeLock(0, I) != 0) {
      I->ctx->error = CTE_LOCK;
      return 0;
    }
    int e = ctHeaderRead(host);
    if (!e) e = ctHeaderCheck(host);
    ctNodeUnlock(0, I);
    if (e) return 0;
  }
  return ctHdrU32(I, CT_H_ROOT);
}

uint32_t ctSpaceAlloc(CtIndex* I, uint32_t n) {
  CtIndexContext* ctx = I->ctx;
  CtIndex* host = ctHostIndex(ctx, I->keyNumber);
  if (!host) return 0;
  uint32_t old = ctHdrU32(host, CT_H_LOGICAL_END);
  uint32_t grown = old + n;
  if (grown < old) {
    ctx->error = CTE_SPACE;
    return 0;
  }
  ctHdrPut32(host, CT_H_LOGICAL_END, grown);
  uint32_t result = old + 1;
  uint32_t alloc = ctHdrU32(host, CT_H_ALLOC_END);
  if (grown <= alloc) return result;
  uint32_t chunk = ctHdrU16(host, CT_H_CHUNK);
  if (n >= chunk) {
    ctHdrPut32(host, CT_H_ALLOC_END, grown);
    return result;
  }
  alloc = alloc < chunk - 1 ? chunk - 1 : alloc + chunk;
  if (alloc < grown) {
    ctHdrPut32(host, CT_H_ALLOC_END, grown);
    return result;
  }
  ctHdrPut32(host, CT_H_ALLOC_END, alloc);
  // Extend the file to the claimed end; a failed write is no error, the
  // space is handed out all the same.
  uint8_t fill = 0xFF;
  int16_t kept = ctx->error;
  ctx->fillByte = 0xFF;
  if (ctFileIO(1, host, alloc, &fill, 1) != 0) {
    ctx->error = kept;
    ctHdrPut32(host, CT_H_ALLOC_END, grown);
    return result;
  }
  if (ctHdrS16(host, CT_H_KIND) == 0) {
    // Files of kind 0 are touched at every step; a step of 0 touches nothing.
    uint32_t step = ctHdrU16(host, CT_H_TOUCH_STEP);
    for (uint64_t at = result; step && at <= alloc; at += step) {
      if (ctFileIO(1, host, static_cast<uint32_t>(at), &fill, 1) != 0) {
        ctSetError(ctx, CTE_EXTEND);
        return 0;
      }
    }
    if (!fileCommit(host->keyFile)) return 0;
  }
  return result;
}

// ---- The storage layer's calls

CtIndexContext* ctCallContext(int create, int nodeUnits) {
  if (!ctGlobalContext && create) ctContextCreate(ctConfiguredBuffers, nodeUnits, &ctGlobalContext);
  return ctGlobalContext;
}

int ctCallSlotOpen(DbHandle* h) { return ctSlotOpen(&ctGlobalContext, h); }

int ctCallIndexOpen(int base, const char* name, unsigned mode) {
  return ctGlobalContext ? ctIndexOpen(ctGlobalContext, base, name, mode) : CTE_MEMORY;
}

int ctCallIndexClose(int keyNumber, int mode) {
  return ctGlobalContext ? ctIndexClose(ctGlobalContext, keyNumber, mode) : 0;
}

void ctCallSlotClose(int base) { ctSlotClose(&ctGlobalContext, base); }

DbHandle* ctCallIndexOwner(int keyNumber) {
  CtSlot* slot = ctSlotOf(ctGlobalContext, keyNumber);
  int m = keyNumber & 15;
  CtIndex* I = slot && m < CT_MEMBERS ? slot->members[m] : nullptr;
  return I ? I->owner : nullptr;
}

void ctCallIndexOwnerSet(int keyNumber, DbHandle* owner) {
  CtSlot* slot = ctSlotOf(ctGlobalContext, keyNumber);
  int m = keyNumber & 15;
  CtIndex* I = slot && m < CT_MEMBERS ? slot->members[m] : nullptr;
  if (I) I->owner = owner;
}

const DbIndexCalls ctIndexCalls = {ctCallContext,   ctCallSlotOpen,   ctCallIndexOpen,  ctCallIndexClose,
                                   ctCallSlotClose, dbIndexErrorMsg, ctCallIndexOwner, ctCallIndexOwnerSet};
