// The index context, its pool of node buffers and node I/O. The victim of the
// pool is the least recently used buffer by the stamps (ties, never-used
// buffers: the later one in the array); a list kept in stamp order gives it
// at once, and a hash over (key number, node position) finds a node without
// scanning. A new pool is built before the old one is given up, so a failed
// reallocation leaves the old pool working. Under shared access every change
// is written through and every buffered node is read again before use.
#include <cstring>

#include "core/mem.h"
#include "db/storage/ctblock.h"
#include "db/storage/ctindex.h"
#include "db/storage/ctnode.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"

// Serves index nodes from memory. A request goes by the hash to a buffer that holds the node;
// failing that, the least recently used buffer is taken, written out first if its state is 'y',
// and filled from the file. Hash chains and use order link buffers by array index, with -1 as the
// end, so both belong to one buffer array and are rebuilt with it. Nothing pins a buffer: a node
// pointer holds good until its buffer is taken for another node or the pool is replaced. Errors
// stay in ctx->error; ctSetError also shows them at once.
CtIndexContext* ctGlobalContext;
int16_t ctConfiguredBuffers = CT_BUFFERS_DEFAULT;
// Whatever function stands here, node memory is given back with memFree, so a replacement must
// return memory that memFree can take.
void* (*ctNodeMemoryAlloc)(size_t size) = memAlloc;
void ctNodeMemoryAllocReset() { ctNodeMemoryAlloc = memAlloc; }

// ---- The pool's lookup and use order

namespace {

// The low seven bits of pos play no part, so positions that differ just there share a chain. The
// final shift folds high bits into the low ones, which are all that the mask keeps.
inline uint32_t ctHash(const CtIndexContext* ctx, int keyNumber, uint32_t pos) {
  uint32_t h = (pos >> 7) * 2654435761u ^ static_cast<uint32_t>(keyNumber) * 40503u;
  return (h ^ (h >> 15)) & ctx->hashMask;
}

// Leaves the use order alone; a caller that goes on to use the buffer has to stamp it.
CtNodeBuf* ctPoolFind(const CtIndexContext* ctx, int keyNumber, uint32_t pos) {
  for (int32_t i = ctx->hashHeads[ctHash(ctx, keyNumber, pos)]; i >= 0; i = ctx->buffers[i].hashNext) {
    CtNodeBuf* b = &ctx->buffers[i];
    if (b->nodePos == pos && b->keyNumber == keyNumber) return b;
  }
  return nullptr;
}

// keyNumber and nodePos must still be the ones the buffer was hashed under, since they select the
// chain to search. Following the address of each link lets the chain's head and its inner links be
// changed in the same way.
void ctPoolUnhash(CtIndexContext* ctx, CtNodeBuf* b) {
  if (b->keyNumber < 0) return;
  int32_t idx = static_cast<int32_t>(b - ctx->buffers);
  int32_t* link = &ctx->hashHeads[ctHash(ctx, b->keyNumber, b->nodePos)];
  while (*link >= 0 && *link != idx) link = &ctx->buffers[*link].hashNext;
  if (*link == idx) *link = b->hashNext;
  b->hashNext = -1;
}

// The buffer now holds node pos of keyNumber.
void ctPoolAssign(CtIndexContext* ctx, CtNodeBuf* b, int keyNumber, uint32_t pos) {
  // Has to come before the two fields change, or the old chain could not be found and would keep a
  // link to this buffer.
  ctPoolUnhash(ctx, b);
  b->keyNumber = static_cast<int16_t>(keyNumber);
  b->nodePos = pos;
  uint32_t h = ctHash(ctx, keyNumber, pos);
  b->hashNext = ctx->hashHeads[h];
  ctx->hashHeads[h] = static_cast<int32_t>(b - ctx->buffers);
}

// The buffer holds nothing any more (its stamp and place in the use order stay).
void ctPoolRelease(CtIndexContext* ctx, CtNodeBuf* b) {
  ctPoolUnhash(ctx, b);
  b->keyNumber = -1;
  // With 'n' the contents count as nothing to save: a change not yet written is dropped here.
  b->state = 'n';
}

// The buffer's own links keep their old values, so ctLruAppend must follow to set them.
void ctLruUnlink(CtIndexContext* ctx, CtNodeBuf* b) {
  CtNodeBuf* bufs = ctx->buffers;
  if (b->lruPrev >= 0) bufs[b->lruPrev].lruNext = b->lruNext;
  else ctx->lruHead = b->lruNext;
  if (b->lruNext >= 0) bufs[b->lruNext].lruPrev = b->lruPrev;
  else ctx->lruTail = b->lruPrev;
}

void ctLruAppend(CtIndexContext* ctx, CtNodeBuf* b) {
  int32_t idx = static_cast<int32_t>(b - ctx->buffers);
  b->lruPrev = ctx->lruTail;
  b->lruNext = -1;
  if (ctx->lruTail >= 0) ctx->buffers[ctx->lruTail].lruNext = idx;
  else ctx->lruHead = idx;
  ctx->lruTail = idx;
}

// A pool being built, before it replaces the context's.
struct CtPool {
  CtNodeBuf* buffers = nullptr;
  // Counts the buffers that have node memory, which may be fewer than were asked for.
  int16_t count = 0;
  int32_t* heads = nullptr;
  uint32_t mask = 0;
};

// Also fits a half-built pool, because count covers just the buffers whose memory was obtained.
void ctPoolDiscard(CtPool* p) {
  for (int i = 0; i < p->count; ++i) memFree(&p->buffers[i].memory);
  memFree(&p->buffers);
  memFree(&p->heads);
  p->count = 0;
}

// Up to n buffers of node memory; 1 when at least 3 could be had.
int ctPoolBuild(int n, int units, CtPool* p) {
  // Zeroed memory gives every buffer stamp 0, the mark of one never used.
  p->buffers = static_cast<CtNodeBuf*>(memAllocZero(sizeof(CtNodeBuf) * static_cast<size_t>(n)));
  if (!p->buffers) return 0;
  size_t size = static_cast<size_t>(units) * CT_UNIT + CT_NODE_SPARE;
  for (; p->count < n; ++p->count) {
    uint8_t* m = static_cast<uint8_t*>(ctNodeMemoryAlloc(size));
    // Running short is no failure yet: the pool goes on with the buffers it has, and the minimum
    // is tested below.
    if (!m) break;
    std::memset(m, 0, size);
    CtNodeBuf* b = &p->buffers[p->count];
    b->memory = m;
    b->elements = m + CT_NODE_HEAD;
    b->keyNumber = -1;
    b->state = 'n';
    b->hashNext = -1;
  }
  // The number of chains is a power of two, at least 16 and at least twice the buffers, so that
  // buckets - 1 works as a mask. 9 buffers need 18 and get 32 chains, mask 31.
  uint32_t buckets = 16;
  while (buckets < 2u * static_cast<uint32_t>(p->count)) buckets <<= 1;
  if (p->count >= CT_POOL_MIN) p->heads = static_cast<int32_t*>(memAlloc(sizeof(int32_t) * buckets));
  // Covers two cases: too few buffers, where heads was never requested, and a failed request for
  // heads.
  if (!p->heads) {
    ctPoolDiscard(p);
    return 0;
  }
  for (uint32_t i = 0; i < buckets; ++i) p->heads[i] = -1;
  p->mask = buckets - 1;
  return 1;
}

// The report of an error: its own message, or 2278 with its number.
void ctReport(int error) {
  switch (error) {
    case CTE_PRESENT: dbUp.message(CTM_PRESENT, DB_MSG_ERROR, nullptr); break;
    case CTE_OPEN: dbUp.message(CTM_OPEN, DB_MSG_ERROR, nullptr); break;
    case CTE_CREATE: dbUp.message(CTM_CREATE, DB_MSG_ERROR, nullptr); break;
    case CTE_EXISTS: dbUp.message(CTM_EXISTS, DB_MSG_ERROR, nullptr); break;
    case CTE_SLOTS: dbUp.message(CTM_TOO_LONG, DB_MSG_ERROR, nullptr); break;
    case CTE_MEMORY: dbUp.message(DBM_NO_MEMORY, DB_MSG_ERROR, nullptr); break;
    case 0: break;
    default: dbUp.errorNumber(CTM_INTERNAL, error); break;
  }
}

}  // namespace

// ---- Context and pool

int ctContextCreate(int bufferCount, int nodeUnits, CtIndexContext** ctxp) {
  // A context that exists already is a success and keeps its pool, whatever bufferCount says.
  if (*ctxp) return 0;
  CtIndexContext* ctx = static_cast<CtIndexContext*>(memAllocZero(sizeof(CtIndexContext)));
  if (!ctx) return CTE_MEMORY;
  ctx->nodeUnits = static_cast<int16_t>(nodeUnits);
  ctx->lruHead = ctx->lruTail = -1;
  if (ctBuffersAlloc(ctx, bufferCount) != 0) {
    memFree(&ctx);
    return CTE_MEMORY;
  }
  ctx->expectedVersion = CT_VERSION;
  *ctxp = ctx;
  return 0;
}

// Success may bring fewer than n buffers; ctx->bufferCount tells how many. Node pointers from the
// old pool are dead afterwards.
int ctBuffersAlloc(CtIndexContext* ctx, int n) {
  if (!ctx) return CTE_POOL;
  if (n < CT_POOL_MIN || ctx->nodeUnits < 1 || n > CT_POOL_MAX || ctx->nodeUnits > CT_UNITS_MAX) {
    ctx->error = CTE_POOL;
    return CTE_POOL;
  }
  CtPool p;
  if (!ctPoolBuild(n, ctx->nodeUnits, &p)) {
    ctx->error = CTE_MEMORY;  // the old pool, if any, stays in use
    return CTE_MEMORY;
  }
  if (ctx->buffers) {
    // Changed nodes reach their files before their buffers go; when one
    // cannot be written the old pool stays, with the change in it.
    for (int s = 0; s < ctx->slotCount; ++s) {
      CtSlot* slot = &ctx->slots[s];
      CtIndex* host = slot->members ? slot->members[0] : nullptr;
      // Member 0 is the host and stands for its whole slot; slots whose key file is not open are
      // passed over.
      if (!host || !host->keyFile || !(host->keyFile->flags & FILE_OPEN)) continue;
      int e = ctIndexClose(ctx, host->keyNumber, 1);
      if (e) {
        ctPoolDiscard(&p);
        return e;
      }
    }
    ctBuffersFree(ctx);
  }
  ctx->buffers = p.buffers;
  ctx->bufferCount = p.count;
  ctx->hashHeads = p.heads;
  ctx->hashMask = p.mask;
  // Never-used buffers are taken last-first: the use order starts from the end.
  ctx->lruHead = ctx->lruTail = -1;
  for (int i = p.count - 1; i >= 0; --i) ctLruAppend(ctx, &ctx->buffers[i]);
  ctx->path[0] = 0;
  // Goes with the zero stamps of the new buffers: the first stamp given out is 1.
  ctx->lruCounter = 0;
  ctx->error = 0;
  return 0;
}

// Tries the sizes from the largest down: with 12 buffers now, 32, 24 and 18 are tried. A result of
// 0 means the old pool is still in use. A failed try leaves its error in ctx->error, and a later
// successful one clears it.
int ctBuffersEnlarge(CtIndexContext* ctx) {
  static const int sizes[] = {32, 24, 18, 12, 9, 6};
  if (!ctx) return 0;
  // A pool as large already serves bulk work; it is never made smaller here.
  for (int n : sizes)
    if (n > ctx->bufferCount && ctBuffersAlloc(ctx, n) == 0) return 1;
  return 0;
}

// Tries the configured number of buffers, then the minimum; the user sees a message only when both
// fail.
int ctBuffersFallback(CtIndexContext* ctx) {
  if (!ctx) return CTE_MEMORY;
  if (ctBuffersAlloc(ctx, ctConfiguredBuffers) == 0) return 0;
  if (ctBuffersAlloc(ctx, CT_POOL_MIN) == 0) return 0;
  dbUp.message(CTM_NOT_POSSIBLE, DB_MSG_ERROR, nullptr);
  ctx->error = CTE_MEMORY;
  return CTE_MEMORY;
}

// Writes nothing, so changed nodes must have reached their files before, as ctBuffersAlloc sees
// to. With the use order emptied, ctBufferVictim finds no buffer and returns null.
void ctBuffersFree(CtIndexContext* ctx) {
  if (!ctx) return;
  for (int i = 0; i < ctx->bufferCount; ++i) memFree(&ctx->buffers[i].memory);
  memFree(&ctx->buffers);
  memFree(&ctx->hashHeads);
  ctx->bufferCount = 0;
  ctx->lruHead = ctx->lruTail = -1;
}

// Makes b the most recently used buffer. Stamps are 16 bits wide and rise along the use order, and
// both must be kept in step, since the wrap below renumbers by the list.
void ctBufferStamp(CtIndexContext* ctx, CtNodeBuf* b) {
  if (++ctx->lruCounter == 0) {
    // The counter wrapped: shift the stamps down so that their order survives.
    uint16_t m = 0;
    for (int i = 0; i < ctx->bufferCount; ++i) {
      uint16_t s = ctx->buffers[i].stamp;
      if (s && (!m || s < m)) m = s;
    }
    // m is the lowest stamp in use. With m = 100 all used stamps drop by 99: 100 becomes 1, 65535
    // becomes 65436, and the counter goes on at 65437.
    if (m > 1) {
      for (int i = 0; i < ctx->bufferCount; ++i)
        if (ctx->buffers[i].stamp) ctx->buffers[i].stamp = static_cast<uint16_t>(ctx->buffers[i].stamp - (m - 1));
      ctx->lruCounter = static_cast<uint16_t>(65536 - (m - 1));
    } else {
      // Nothing to shift off (a buffer unused since stamp 1): number the used
      // buffers 1, 2, ... in their order instead, so no stamp becomes 0.
      uint16_t k = 0;
      // Stamps 1, 500 and 65535 become 1, 2 and 3, and the counter goes on at 4.
      for (int32_t i = ctx->lruHead; i >= 0; i = ctx->buffers[i].lruNext)
        if (ctx->buffers[i].stamp) ctx->buffers[i].stamp = ++k;
      ctx->lruCounter = static_cast<uint16_t>(k + 1);
    }
  }
  b->stamp = ctx->lruCounter;
  // A buffer already at the end stays there, so repeated use of one node costs no relinking.
  if (ctx->lruTail != b - ctx->buffers) {
    ctLruUnlink(ctx, b);
    ctLruAppend(ctx, b);
  }
}

// The buffer returned is still hashed under its old node until the caller assigns or releases it.
// If its change cannot be written the result is null and the change stays in the buffer.
CtNodeBuf* ctBufferVictim(CtIndexContext* ctx, CtNodeBuf* candidate) {
  CtNodeBuf* b = candidate;
  if (!b) {
    if (ctx->lruHead < 0) return nullptr;
    b = &ctx->buffers[ctx->lruHead];
  }
  if (b->state == 'y' && ctNodeWrite(ctx, b) != 0) return nullptr;
  return b;
}

// ---- Nodes

namespace {

// The index of a key number without touching the error number.
CtIndex* ctIndexLookup(CtIndexContext* ctx, int keyNumber) {
  // The low four bits are the member, the rest is the slot plus one: key number 35 = 2 * 16 + 3 is
  // slot 1, member 3.
  int s = keyNumber / 16 - 1;
  int m = keyNumber & 15;
  if (keyNumber < 16 || s >= ctx->slotCount || m >= CT_MEMBERS || !ctx->slots[s].members) return nullptr;
  return ctx->slots[s].members[m];
}

// Reads node pos of I into b and checks it against its capacity; 0 after an
// error (the buffer is then free).
int ctNodeRead(CtNodeBuf* b, uint32_t pos, CtIndex* I) {
  CtIndexContext* ctx = I->ctx;
  // The buffer takes its new identity before anything is read, so every failure below must release
  // it; otherwise a later lookup would find the node with wrong contents.
  ctPoolAssign(ctx, b, I->keyNumber, pos);
  b->state = 'n';
  b->keyLength = ctHdrS16(I, CT_H_KEY_LENGTH);
  b->compression = static_cast<int16_t>(ctHdrByte(I, CT_H_COMPRESSION) & 0x0C);
  b->curOffset = 0;
  b->curSize = 0;
  b->curElement = 0;
  ctBufferStamp(ctx, b);
  uint32_t n = ctNodeSize(I);
  CtIndex* host = ctHostIndex(ctx, I->keyNumber);
  uint32_t area = host ? ctHeaderArea(host) : n;
  // Nodes stand at whole multiples of n behind the header area. With area 1024 and n 512, position
  // 2048 passes and 2100 does not (1076 leaves 52).
  if (pos < area || (pos - area) % n != 0) {
    ctPoolRelease(ctx, b);
    ctSetError(ctx, CTE_BOUNDS);
    return 0;
  }
  if (ctFileIO(0, I, pos, b->memory, n) != 0) {
    ctPoolRelease(ctx, b);
    return 0;
  }
  const uint8_t* m = b->memory;
  // These offsets mirror the ones in ctNodeWrite; the two must change together.
  b->right = memGetULong(m);
  b->left = memGetULong(m + 4);
  b->count = memGetShort(m + 8);
  b->used = memGetUShort(m + 10);
  b->leaf = m[12];
  b->member = m[13];
  // Indexes of one file share its space, so this catches a link that leads into another member's
  // node.
  if (b->member != ctHdrS16(I, CT_H_MEMBER_NO)) {
    ctPoolRelease(ctx, b);
    ctSetError(ctx, CTE_READ_MEMBER);
    return 0;
  }
  if (b->leaf > 1) {
    ctPoolRelease(ctx, b);
    ctSetError(ctx, CTE_BOUNDS);
    return 0;
  }
  // Must come before the check below, which needs the capacity set here.
  ctNodeKind(I, b, b->leaf);
  int size = ctElemSize(b);
  // Without compression the bytes used follow from the count: 10 elements of 12 bytes must give
  // 120. Compressed nodes are held to the capacity alone.
  if (b->count < 0 || b->used > b->capacity || (!b->compression && static_cast<int>(b->used) != b->count * size)) {
    ctPoolRelease(ctx, b);
    ctSetError(ctx, CTE_BOUNDS);
    return 0;
  }
  return 1;
}

}  // namespace

// Also completes a node from ctNodeNew, which leaves leaf, slots, capacity and format as the
// buffer's former node had them.
void ctNodeKind(CtIndex* I, CtNodeBuf* b, int leaf) {
  int dups = ctHdrByte(I, CT_H_DUPS) != 0;
  b->leaf = static_cast<uint8_t>(leaf);
  if (leaf) {
    b->slots = ctHdrS16(I, CT_H_LEAF_SLOTS);
    b->capacity = ctHdrU16(I, CT_H_LEAF_CAP);
    b->format = dups ? CT_FMT_KEY : CT_FMT_PTR;
  } else {
    b->slots = ctHdrS16(I, CT_H_INNER_SLOTS);
    b->capacity = ctHdrU16(I, CT_H_INNER_CAP);
    b->format = dups ? CT_FMT_CHILD_DUPS : CT_FMT_PTR;
  }
}

// Position 0 is the mark for no node, so a link must be tested before it is followed here.
CtNodeBuf* ctNodeGet(uint32_t pos, CtIndex* I) {
  CtIndexContext* ctx = I->ctx;
  if (pos == 0) {
    ctSetError(ctx, CTE_NODE0);
    return nullptr;
  }
  CtNodeBuf* b = ctPoolFind(ctx, I->keyNumber, pos);
  if (b) {
    if (ctShared(I)) {
      // Another user may have changed the node: read it again.
      if (b->state == 'y') {
        // Shared changes are written at once, so an unwritten one should not exist here, and
        // reading again would overwrite it.
        ctSetError(ctx, CTE_DIRTY_SHARED);
        return nullptr;
      }
      return ctNodeRead(b, pos, I) ? b : nullptr;
    }
    ctBufferStamp(ctx, b);
    return b;
  }
  b = ctBufferVictim(ctx, nullptr);
  if (!b || !ctNodeRead(b, pos, I)) return nullptr;
  return b;
}

// A miss is no error and reads nothing. Under shared access the contents may be behind the file,
// so the caller has to check them, as ctStep does by comparing the key.
CtNodeBuf* ctNodeGetBuffered(uint32_t pos, CtIndex* I) {
  CtIndexContext* ctx = I->ctx;
  CtNodeBuf* b = pos ? ctPoolFind(ctx, I->keyNumber, pos) : nullptr;
  if (!b) return nullptr;
  if (ctShared(I) && b->state == 'y') {
    ctSetError(ctx, CTE_DIRTY_SHARED);
    return nullptr;
  }
  ctBufferStamp(ctx, b);
  return b;
}

// The lock covers just the read, and is given back also when the read failed. A caller that goes
// on to change the node needs a lock of its own around ctNodeGet.
CtNodeBuf* ctNodeFetch(uint32_t pos, CtIndex* I) {
  if (ctNodeLock(pos, I) != 0) return nullptr;
  CtNodeBuf* b = ctNodeGet(pos, I);
  if (ctNodeUnlock(pos, I) != 0) return nullptr;
  return b;
}

// Takes space for a node and gives it an empty buffer. Under shared access the header lock is
// released on every failure, but after success with firstRoot it is still held and the caller must
// release it. The buffer is not stamped here, so it stays next in line as victim until
// ctNodeSetCount or another use stamps it.
CtNodeBuf* ctNodeNew(CtIndex* I, uint32_t* pos, int firstRoot) {
  CtIndexContext* ctx = I->ctx;
  CtIndex* host = ctHostIndex(ctx, I->keyNumber);
  if (!host) return nullptr;
  int shared = ctShared(I);
  if (shared) {
    if (ctNodeLock(0, I) != 0) return nullptr;
    // Another user may have taken space or made a root since the header was last read; the root
    // test and the allocation below need its present state.
    if (ctHeaderRead(host) != 0) {
      ctNodeUnlock(0, I);
      return nullptr;
    }
  }
  if (firstRoot && ctHdrU32(I, CT_H_ROOT) != 0) {
    if (shared) ctNodeUnlock(0, I);
    ctx->error = CTE_FIRST_ROOT;
    return nullptr;
  }
  if (ctHdrS16(host, CT_H_KIND) == 2) {
    if (shared) ctNodeUnlock(0, I);
    ctSetError(ctx, CTE_KIND2_NODE);
    return nullptr;
  }
  uint32_t n = ctNodeSize(I);
  uint32_t p = ctSpaceAlloc(I, n);
  *pos = p;
  if (!p) {
    if (shared) ctNodeUnlock(0, I);
    return nullptr;
  }
  ctx->newNode = p;
  if (shared) {
    // The header goes out while the lock is held, so that another user does not allocate from the
    // old state.
    if (ctHeaderWrite(I) != 0) {
      ctNodeUnlock(0, I);
      return nullptr;
    }
    if (!firstRoot) ctNodeUnlock(0, I);
  }
  CtNodeBuf* b = ctBufferVictim(ctx, nullptr);
  if (!b) {
    if (shared && firstRoot) ctNodeUnlock(0, I);
    return nullptr;
  }
  ctPoolAssign(ctx, b, I->keyNumber, p);
  std::memset(b->memory, 0, n);
  b->count = 0;
  b->used = 0;
  b->curElement = 0;
  b->curOffset = 0;
  b->curSize = 0;
  b->compression = static_cast<int16_t>(ctHdrByte(I, CT_H_COMPRESSION) & 0x0C);
  b->keyLength = ctHdrS16(I, CT_H_KEY_LENGTH);
  // So far the node exists in memory alone; 'y' makes sure it is written before the buffer is
  // reused.
  b->state = 'y';
  b->right = b->left = 0;
  b->member = static_cast<uint8_t>(ctHdrS16(I, CT_H_MEMBER_NO));
  return b;
}

// Marks the node as changed as well as setting its count. Under shared access it is written at
// once, so elements, used and links must be complete before this call.
int ctNodeSetCount(CtIndexContext* ctx, CtNodeBuf* b, int n) {
  if (n < 0) return ctSetError(ctx, CTE_NEG_COUNT);
  ctBufferStamp(ctx, b);
  b->state = 'y';
  b->count = static_cast<int16_t>(n);
  CtIndex* I = ctIndexLookup(ctx, b->keyNumber);
  if (I && ctShared(I)) return ctNodeWrite(ctx, b);
  return 0;
}

int ctNodeWrite(CtIndexContext* ctx, CtNodeBuf* b) {
  CtIndex* I = ctIndexFind(ctx, b->keyNumber);
  if (!I) return ctx->error;
  // Keeps a node from being written under another member's key number.
  if ((b->keyNumber & 15) != b->member) return ctSetError(ctx, CTE_WRITE_MEMBER);
  uint8_t* m = b->memory;
  memPutLong(m, b->right);
  memPutLong(m + 4, b->left);
  memPutShort(m + 8, b->count);
  memPutShort(m + 10, b->used);
  m[12] = b->leaf;
  m[13] = b->member;
  int e = ctFileIO(1, I, b->nodePos, m, ctNodeSize(I));
  if (e) return e;
  // Reached after a successful write only; a failed one leaves 'y', so the change can be tried
  // again.
  b->state = 'n';
  return 0;
}

void ctBufferFree(CtIndexContext* ctx, CtNodeBuf* b) { ctPoolRelease(ctx, b); }

// Forgets the nodes of one key number without writing changed ones. It scans the array because the
// hash needs a node position too.
void ctKeyBuffersDrop(CtIndexContext* ctx, int keyNumber) {
  if (!ctx) return;
  for (int i = 0; i < ctx->bufferCount; ++i)
    if (ctx->buffers[i].keyNumber == keyNumber) ctPoolRelease(ctx, &ctx->buffers[i]);
}

// ---- Locks, block I/O and errors

int ctShared(const CtIndex* I) {
  // An index without an owner or file state, or with a negative lockState, counts as unshared, and
  // then the lock calls do nothing and succeed.
  return ndvActive() && I->owner && I->owner->fileState && I->owner->fileState->lockState >= 0;
}

// Position 0 stands for the header, with its own lock length. Locks are counted on the host, for
// all members together.
int ctNodeLock(uint32_t pos, CtIndex* I) {
  if (!ctShared(I)) return 0;
  CtIndex* host = ctHostIndex(I->ctx, I->keyNumber);
  if (!host) return CTE_LOCK;
  FileRegion r = {I->keyFile, static_cast<int32_t>(pos), static_cast<int32_t>(pos ? ctNodeSize(I) : static_cast<uint32_t>(CT_HEADER_LOCK))};
  if (!dbRegionLockWait(&r)) return CTE_LOCK;
  ++host->lockCount;
  return 0;
}

int ctNodeUnlock(uint32_t pos, CtIndex* I) {
  if (!ctShared(I)) return 0;
  CtIndex* host = ctHostIndex(I->ctx, I->keyNumber);
  // With no lock counted this succeeds without a system call. The count does not know which
  // regions are locked, so pos must be the one given to ctNodeLock.
  if (!host || host->lockCount == 0) return 0;
  --host->lockCount;
  FileRegion r = {I->keyFile, static_cast<int32_t>(pos), static_cast<int32_t>(pos ? ctNodeSize(I) : static_cast<uint32_t>(CT_HEADER_LOCK))};
  return sysUnlockRegion(&r) ? 0 : CTE_UNLOCK;
}

int ctFileIO(int write, CtIndex* I, uint32_t pos, uint8_t* buf, long n) {
  CipherCtx* c = I->owner ? I->owner->cipher : nullptr;
  DbFileState* fs = I->owner ? I->owner->fileState : nullptr;
  int ok;
  // Set before the write, so that a write that fails halfway also counts as unsynced.
  if (write && fs && I->keyFile == &fs->keyFile) fs->keyUnsynced = 1;
  if (write)
    ok = ctBlockWrite(c, static_cast<long>(pos), n, buf, I->keyFile);
  else if (fs && I->keyFile == &fs->keyFile)
    // Through the key file's view while no other user changes it.
    ok = dbFileRead(fs, I->keyFile, static_cast<long>(pos), n, buf) && ctCipherRun(c, buf, n, CIPHER_BLOCK_DECODE);
  else
    ok = ctBlockRead(c, static_cast<long>(pos), n, buf, I->keyFile);
  if (ok) return 0;
  // Records the error without showing it; dbReportIndexError can do that later.
  I->ctx->error = write ? CTE_WRITE : CTE_READ;
  return I->ctx->error;
}

int ctSetError(CtIndexContext* ctx, int error) {
  ctx->error = static_cast<int16_t>(error);
  ctReport(error);
  return error;
}

int dbIndexErrorMsg() {
  // No context counts as lack of memory, the error ctContextCreate returns when it cannot make
  // one.
  int e = ctGlobalContext ? ctGlobalContext->error : static_cast<int>(CTE_MEMORY);
  switch (e) {
    case 0: return 0;
    case CTE_PRESENT: return CTM_PRESENT;
    case CTE_OPEN: return CTM_OPEN;
    case CTE_CREATE: return CTM_CREATE;
    case CTE_EXISTS: return CTM_EXISTS;
    case CTE_SLOTS: return CTM_TOO_LONG;
    case CTE_MEMORY: return DBM_NO_MEMORY;
    default: return CTM_GENERAL;
  }
}

void dbReportIndexError() { ctReport(ctGlobalContext ? ctGlobalContext->error : static_cast<int>(CTE_MEMORY)); }

// ---- The walk guard

void ctWalkStart(CtIndex* I) {
  CtIndexContext* ctx = I->ctx;
  CtIndex* host = ctHostIndex(ctx, I->keyNumber);
  uint32_t nodes = 0;
  if (host) {
    uint32_t n = ctNodeSize(host), area = ctHeaderArea(host);
    uint32_t end = ctHdrU32(host, CT_H_LOGICAL_END);
    // The test keeps the unsigned subtraction from wrapping. With area 1024, n 512 and end 11263
    // there are 10240 / 512 = 20 nodes, which allows 104 steps.
    if (n && end + 1 > area) nodes = (end + 1 - area) / n;
  }
  // The cap keeps the doubling within 32 bits.
  ctx->walkLeft = nodes > 0x7FFFFFF0u / 2 ? 0xFFFFFFF0u : 2 * nodes + 64;
}

// Call before following each link and stop on 0. The allowance belongs to the context, so starting
// another walk resets it.
int ctWalkStep(CtIndex* I) {
  CtIndexContext* ctx = I->ctx;
  if (ctx->walkLeft == 0) {
    ctSetError(ctx, CTE_CYCLE);
    return 0;
  }
  --ctx->walkLeft;
  return 1;
}
