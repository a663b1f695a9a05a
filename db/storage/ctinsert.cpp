// B-tree key insertion and deletion. Insertion descends from the root
// recording the interior nodes passed, puts the element into its leaf and,
// when the leaf overflows, splits it and carries the separator up the path,
// growing a new root over a split root. A split writes the new right node,
// then the split node, then the parent, so a search that meets the tree half
// way still finds every key through the right links. Deletion only takes the
// element out of its leaf: emptied leaves stay linked and searches pass them.
#include <cstring>

#include "db/storage/ctindex.h"
#include "db/storage/ctnode.h"

namespace {

// The descent of an insertion or deletion to the leaf where key belongs;
// with record set the interior nodes passed go on the path stack. The leaf's
// position, or 0 with the error number set.
uint32_t ctDescend(CtIndex* I, uint32_t root, const uint8_t* key, int record, int notCovered, int nullChild) {
  CtIndexContext* ctx = I->ctx;
  uint32_t pos = root;
  int depth = 0;
  for (;;) {
    if (!ctWalkStep(I)) return 0;
    CtNodeBuf* node = ctNodeFetch(pos, I);
    if (!node) return 0;
    if (node->leaf) return pos;
    int r = ctNodeSearch(ctx, node, key, 'L');
    if (r == -1) {
      pos = node->right;
      continue;
    }
    if (r == -2) {
      ctSetError(ctx, notCovered);
      return 0;
    }
    if (r == 0) return 0;
    if (++depth >= CT_PATH) {
      ctSetError(ctx, CTE_DEPTH);
      return 0;
    }
    if (record) ctx->path[++ctx->pathTop] = pos;
    pos = ctChildAt(ctx, node, r);
    if (!pos) {
      if (!ctx->error) ctSetError(ctx, nullChild);
      return 0;
    }
  }
}

// The leaf where key belongs, locked, from the leaf the descent reached.
CtNodeBuf* ctLeafLocked(CtIndex* I, uint32_t leafPos, const uint8_t* key) {
  if (ctNodeLock(leafPos, I) != 0) return nullptr;
  CtNodeBuf* leaf = ctNodeGet(leafPos, I);
  if (!leaf) {
    ctNodeUnlock(leafPos, I);
    return nullptr;
  }
  return ctMoveRight(key, I, leaf);
}

// The leaf that the kept equal search of this key ended in, locked and
// left as that search left it (the insertion point and its current
// element), so the add does not search it again. The place is checked
// against the key's neighbours first; null when it does not hold.
CtNodeBuf* ctLeafFromMemo(CtIndex* I, const uint8_t* key) {
  CtIndexContext* ctx = I->ctx;
  const uint32_t pos = I->memoFound;
  if (!pos || ctNodeLock(pos, I) != 0) return nullptr;
  CtNodeBuf* leaf = ctNodeGet(pos, I);
  const int e = I->memoElement, count = leaf ? leaf->count : -1;
  bool holds = leaf && leaf->leaf && !leaf->compression && count >= 0 && e >= 0 && e <= count + 1;
  const CtKeyPlan& pl = ctx->plan;
  if (holds && leaf->right) holds = ctPlanCompare(pl, key, ctHighKey(leaf)) <= 0;
  if (holds) {
    if (count == 0)
      holds = e == 0;
    else if (e == 0)
      holds = false;
    else if (e <= count)
      holds = ctPlanCompare(pl, key, ctKeyOf(leaf, e)) == I->memoCompare && I->memoCompare <= 0 &&
              (e == 1 || ctPlanCompare(pl, key, ctKeyOf(leaf, e - 1)) > 0);
    else
      holds = I->memoCompare > 0 && ctPlanCompare(pl, key, ctKeyOf(leaf, count)) > 0;
  }
  if (!holds) {
    ctNodeUnlock(pos, I);
    return nullptr;
  }
  ctx->nodeCount = static_cast<int16_t>(count);
  ctx->elementIndex = static_cast<int16_t>(e);
  ctx->compare = I->memoCompare;
  ctx->lastPassed = I->memoPassed;
  if (count > 0) ctMakeCurrent(leaf, e <= count ? e : count);
  return leaf;
}

}  // namespace

// ---- Elements

int ctElementPut(CtIndexContext* ctx, CtNodeBuf* node, const uint8_t* key, uint32_t pointer) {
  if (ctx->compare > 0 || ctx->lastPassed < 0) ctSetError(ctx, CTE_INSERT_POINT);
  int size = ctElemSize(node);
  int used = node->used;
  int before = ctx->compare != 0;  // before the current element, else after it
  int off;
  if (!before) {
    off = used == 0 ? 0 : node->curOffset + node->curSize;
  } else {
    // Negated, so that a second insertion at the same point is caught above.
    ctx->compare = static_cast<int16_t>(-ctx->compare);
    off = node->curOffset;
  }
  // Node memory holds the node and one more element than a node may keep.
  if (off > used || used + size > static_cast<int>(node->capacity) + CT_NODE_SPARE) return ctSetError(ctx, CTE_BOUNDS);
  uint8_t* at = node->elements + off;
  std::memmove(at + size, at, static_cast<size_t>(used - off));
  if (before) {
    ++node->curElement;
    node->curOffset = static_cast<uint16_t>(node->curOffset + size);
  }
  if (node->format & 1) {
    memPutLong(at, pointer);
    std::memcpy(at + 4, key, static_cast<size_t>(node->keyLength));
  } else {
    std::memcpy(at, key, static_cast<size_t>(node->keyLength));
  }
  node->used = static_cast<uint16_t>(used + size);
  return 0;
}

void ctElementRemove(CtIndexContext*, CtNodeBuf* node) {
  int e = node->curElement;
  if (e < 1 || e > node->count) return;
  int size = ctElemSize(node);
  if (e < node->count) {
    uint8_t* at = node->elements + (e - 1) * size;
    std::memmove(at, at + size, static_cast<size_t>(node->used - e * size));
  } else {
    node->curElement = 0;
    node->curOffset = 0;
    node->curSize = 0;
  }
  node->used = static_cast<uint16_t>(node->used - size);
  --node->count;
}

// ---- Roots and splits

int ctRootCreate(CtIndex* I, uint32_t left, uint32_t right, const uint8_t* key, uint8_t* work) {
  CtIndexContext* ctx = I->ctx;
  int first = right == 0;
  int shared = ctShared(I);
  uint32_t pos = 0;
  CtNodeBuf* r = ctNodeNew(I, &pos, first);
  if (!r) return ctx->error;
  ctNodeKind(I, r, first);
  ctx->compare = 0;
  ctx->lastPassed = 0;
  int e = ctElementPut(ctx, r, key, left);
  int n = 1;
  if (!e && first) {
    ctMaxKey(ctx, ctHighKey(r));
  } else if (!e) {
    // Over the two halves of the old root: (left, key), (right, highest key).
    ctMaxKey(ctx, work);
    ctMakeCurrent(r, 1);
    ctx->compare = 0;
    e = ctElementPut(ctx, r, work, right);
    n = 2;
  }
  if (!e) e = ctNodeSetCount(ctx, r, n);
  if (e) {
    if (shared && first) ctNodeUnlock(0, I);  // the header lock of the first root
    return e;
  }
  if (shared && !first) {
    CtIndex* host = ctHostIndex(ctx, I->keyNumber);
    if (ctNodeLock(0, I) != 0) return ctErrorOr(ctx, CTE_LOCK);
    e = ctHeaderRead(host);
    if (e) {
      ctNodeUnlock(0, I);
      return e;
    }
  }
  ctHdrPut32(I, CT_H_ROOT, pos);
  if (shared) {
    e = ctHeaderWrite(I);
    ctNodeUnlock(0, I);
    return e;
  }
  return 0;
}

int ctNodeInsert(CtNodeBuf* node, CtIndex* I, const uint8_t* key, uint32_t pointer, uint8_t* work) {
  CtIndexContext* ctx = I->ctx;
  int keyLength = ctHdrS16(I, CT_H_KEY_LENGTH);
  for (;;) {
    uint32_t npos = node->nodePos;
    int c = node->count + 1;
    if (node->leaf) std::memcpy(work, ctHighKey(node), static_cast<size_t>(keyLength));
    if (ctx->elementIndex == 0 || ctx->elementIndex > node->count) ctx->compare = 0;
    int e = ctElementPut(ctx, node, key, pointer);
    if (!e && node->used <= node->capacity) {
      e = ctNodeSetCount(ctx, node, c);
      ctNodeUnlock(npos, I);
      return e;
    }
    if (e) {
      ctNodeUnlock(npos, I);
      return e;
    }

    // Split: the node keeps elements 1..d, a new right node takes d+1..c.
    uint32_t rpos = 0;
    CtNodeBuf* r = ctNodeNew(I, &rpos, 0);
    if (!r) {
      ctNodeUnlock(npos, I);
      return ctx->error;
    }
    ctNodeKind(I, r, node->leaf);
    int d = c / 2;
    int size = ctElemSize(node);
    std::memcpy(ctx->separator, ctKeyOf(node, d), static_cast<size_t>(keyLength));
    int32_t q = ctRecPosAt(ctx, node, d + 1);
    ctx->compare = 0;
    ctx->lastPassed = 0;
    ctElementPut(ctx, r, ctKeyOf(node, d + 1), static_cast<uint32_t>(q));
    int rest = (c - d - 1) * size;
    std::memcpy(r->elements + r->used, node->elements + (d + 1) * size, static_cast<size_t>(rest));
    r->used = static_cast<uint16_t>(r->used + rest);
    node->used = static_cast<uint16_t>(d * size);
    node->curElement = 0;
    node->curOffset = 0;
    node->curSize = 0;
    if (node->leaf) {
      std::memcpy(ctHighKey(r), work, static_cast<size_t>(keyLength));
      std::memcpy(ctHighKey(node), ctx->separator, static_cast<size_t>(keyLength));
    }
    r->right = node->right;
    r->leaf = node->leaf;
    if (node->leaf) r->left = npos;
    node->right = rpos;
    uint32_t sibling = node->leaf ? r->right : 0;
    // The new right node reaches the file first, then the split node.
    e = ctNodeSetCount(ctx, r, c - d);
    if (!e) e = ctNodeSetCount(ctx, node, d);
    if (e) {
      ctNodeUnlock(npos, I);
      return e;
    }
    if (sibling) {
      // The old right neighbour of a leaf now has the new node to its left.
      CtNodeBuf* s = nullptr;
      if (ctNodeLock(sibling, I) == 0) {
        s = ctNodeGet(sibling, I);
        if (s) {
          s->left = rpos;
          e = ctNodeSetCount(ctx, s, s->count);
        }
        ctNodeUnlock(sibling, I);
      }
      if (!s || e) {
        ctNodeUnlock(npos, I);
        return ctErrorOr(ctx, CTE_LOCK);
      }
    }
    uint32_t parent = ctx->path[ctx->pathTop];
    if (ctx->pathTop > 0) --ctx->pathTop;
    if (!parent) {
      ctNodeUnlock(npos, I);
      return ctRootCreate(I, npos, rpos, ctx->separator, work);
    }
    // The parent, locked before the split node is let go; it may have split
    // meanwhile, so the right one is found by the separator.
    if (ctNodeLock(parent, I) != 0) {
      ctNodeUnlock(npos, I);
      return ctErrorOr(ctx, CTE_LOCK);
    }
    CtNodeBuf* p = ctNodeGet(parent, I);
    if (!p) ctNodeUnlock(parent, I);
    p = p ? ctMoveRight(ctx->separator, I, p) : nullptr;
    if (!p) {
      ctNodeUnlock(npos, I);
      return ctErrorOr(ctx, CTE_LOCK);
    }
    if (ctx->elementIndex < 1 || ctx->elementIndex > p->count) {
      ctNodeUnlock(p->nodePos, I);
      ctNodeUnlock(npos, I);
      return ctSetError(ctx, CTE_ADD_NOT_COVERED);
    }
    uint32_t covered = ctChildAt(ctx, p, ctx->elementIndex);
    ctNodeUnlock(npos, I);
    // The element that covered the split node now covers the new right node;
    // (split node, separator) goes in before it.
    memPutLong(p->elements + p->curOffset, rpos);
    node = p;
    key = ctx->separator;
    pointer = covered;
  }
}

// ---- Adding and deleting keys

namespace {

// The index of keyNumber with the key to work on in the key work area: the
// key, its last 4 bytes the record position when the index takes duplicates.
CtIndex* ctKeyWorkLoad(CtIndexContext* ctx, int keyNumber, const uint8_t* key, int32_t position) {
  CtIndex* I = ctKeyWorkBegin(ctx, keyNumber, 1);
  if (!I) return nullptr;
  int keyLength = ctHdrS16(I, CT_H_KEY_LENGTH);
  std::memcpy(ctx->workKey, key, static_cast<size_t>(keyLength));
  if (ctHdrByte(I, CT_H_DUPS)) memPutLong(ctx->workKey + keyLength - 4, position);
  return I;
}

int ctAdd(CtIndexContext* ctx, int keyNumber, const uint8_t* key, int32_t position) {
  CtIndex* I = ctKeyWorkLoad(ctx, keyNumber, key, position);
  if (!I) return ctx->error;
  ctx->pathTop = 0;
  ctx->path[0] = 0;
  ctx->descentNode = 0;
  CtIndex* host = ctHostIndex(ctx, keyNumber);
  // The last equal search of this very key, with nothing changed in the key
  // file since, descended to the same leaf: that descent is taken as it is.
  const int keyLength = ctHdrS16(I, CT_H_KEY_LENGTH);
  const bool memo = I->memoValid && host && I->memoChanges == host->changes && !ctShared(I) &&
                    !ctHdrByte(I, CT_H_DUPS) && keyLength > 0 && keyLength <= CT_KEY_BUF &&
                    I->memoTop >= 0 && I->memoTop < CT_PATH &&
                    std::memcmp(I->memoKey, ctx->workKey, static_cast<size_t>(keyLength)) == 0;
  I->memoValid = 0;
  if (host) ++host->changes;
  uint32_t root = ctRootGet(I);
  if (!root) {
    int e = ctx->error;
    if (!e) e = ctMarkUpdating(I);
    if (!e) e = ctRootCreate(I, static_cast<uint32_t>(position), 0, ctx->workKey, ctx->highWork);
    if (e != CTE_FIRST_ROOT) return e;
    // Another user made the first root meanwhile: into that tree.
    ctx->error = 0;
    root = ctHdrU32(I, CT_H_ROOT);
  }
  ctWalkStart(I);
  uint32_t leafPos = 0;
  CtNodeBuf* leaf = nullptr;
  if (memo && root == I->memoRoot && I->memoLeaf) {
    for (int i = 1; i <= I->memoTop; ++i) ctx->path[i] = I->memoPath[i];
    ctx->pathTop = I->memoTop;
    leafPos = I->memoLeaf;
    leaf = ctLeafFromMemo(I, ctx->workKey);
  } else {
    leafPos = ctDescend(I, root, ctx->workKey, 1, CTE_ADD_NOT_COVERED, CTE_ADD_NULL);
  }
  if (!leaf && leafPos) leaf = ctLeafLocked(I, leafPos, ctx->workKey);
  if (!leaf) return ctErrorOr(ctx, CTE_LOCK);
  int e = ctx->compare == 0 ? CTE_PRESENT : ctMarkUpdating(I);
  if (e) {
    ctNodeUnlock(leaf->nodePos, I);
    return e;
  }
  return ctNodeInsert(leaf, I, ctx->workKey, static_cast<uint32_t>(position), ctx->highWork);
}

int ctDelete(CtIndexContext* ctx, int keyNumber, const uint8_t* key, int32_t position) {
  CtIndex* I = ctKeyWorkLoad(ctx, keyNumber, key, position);
  if (!I) return ctx->error;
  I->memoValid = 0;
  if (CtIndex* host = ctHostIndex(ctx, keyNumber)) ++host->changes;
  uint32_t root = ctRootGet(I);
  if (!root) return ctErrorOr(ctx, CTE_MISSING);
  ctWalkStart(I);
  uint32_t leafPos = ctDescend(I, root, ctx->workKey, 0, CTE_DEL_NOT_COVERED, CTE_DEL_NULL);
  CtNodeBuf* leaf = leafPos ? ctLeafLocked(I, leafPos, ctx->workKey) : nullptr;
  if (!leaf) return ctErrorOr(ctx, CTE_LOCK);
  uint32_t lpos = leaf->nodePos;
  int e;
  if (ctx->compare != 0 || ctx->elementIndex < 1) {
    e = CTE_MISSING;
  } else if (ctRecPosAt(ctx, leaf, ctx->elementIndex) != position) {
    e = CTE_OTHER_RECORD;
  } else {
    e = ctMarkUpdating(I);
    if (!e) {
      ctElementRemove(ctx, leaf);
      e = ctNodeSetCount(ctx, leaf, leaf->count);
    }
  }
  ctNodeUnlock(lpos, I);
  return e;
}

}  // namespace

int ctAddSearchedKey(CtIndexContext* ctx, int keyNumber, int32_t position, uint64_t from, uint64_t to) {
  CtIndex* I = position ? ctIndexFind(ctx, keyNumber) : nullptr;
  CtIndex* host = I ? ctHostIndex(ctx, keyNumber) : nullptr;
  if (!host || !I->memoValid || I->memoSearch <= from || I->memoSearch > to || I->memoChanges != host->changes ||
      I->memoCompare == 0 || !I->memoFound || I->memoTop < 0 || I->memoTop >= CT_PATH || ctShared(I) ||
      ctHdrByte(I, CT_H_DUPS))
    return -1;
  const int keyLength = ctHdrS16(I, CT_H_KEY_LENGTH);
  if (keyLength <= 0 || keyLength > CT_KEY_BUF || ctRootGet(I) != I->memoRoot) return -1;
  const int16_t errorBefore = ctx->error;
  const uint32_t pos = I->memoFound;
  CtNodeBuf* leaf = ctNodeGet(pos, I);
  const int e = I->memoElement, count = leaf ? leaf->count : -1;
  // Nothing changed the tree since the search: its leaf and place still hold
  // (an unshared file takes no node locks). A leaf that will split needs the
  // compare plan and the walk guard to find its parent again.
  const bool splits = leaf && leaf->used + ctElemSize(leaf) > leaf->capacity;
  if (!leaf || !leaf->leaf || leaf->compression || count < 0 || e < 0 || e > count + 1 || (count > 0 && e == 0) ||
      (splits && ctKeyPlanPrepare(ctx) != 0)) {
    ctx->error = errorBefore;
    return -1;
  }
  ctx->error = 0;
  const int16_t partial = ctx->partial;
  ctx->partial = 0;
  I->memoValid = 0;
  ++host->changes;
  std::memcpy(ctx->workKey, I->memoKey, static_cast<size_t>(keyLength));
  ctx->path[0] = 0;
  for (int i = 1; i <= I->memoTop; ++i) ctx->path[i] = I->memoPath[i];
  ctx->pathTop = I->memoTop;
  ctx->descentNode = 0;
  if (splits) ctWalkStart(I);
  ctx->nodeCount = static_cast<int16_t>(count);
  ctx->elementIndex = static_cast<int16_t>(e);
  ctx->compare = I->memoCompare;
  ctx->lastPassed = I->memoPassed;
  if (count > 0) ctMakeCurrent(leaf, e <= count ? e : count);
  int r = ctMarkUpdating(I);
  if (!r) r = ctNodeInsert(leaf, I, ctx->workKey, static_cast<uint32_t>(position), ctx->highWork);
  ctx->partial = partial;
  return ctx->error = static_cast<int16_t>(r);
}

// Both work on whole keys, whatever partial-key count the caller had set.
int ctAddKey(CtIndexContext* ctx, int keyNumber, const uint8_t* key, int32_t position) {
  ctx->error = 0;
  if (position == 0) return ctx->error = CTE_POSITION0;
  int16_t partial = ctx->partial;
  ctx->partial = 0;
  int e = ctAdd(ctx, keyNumber, key, position);
  ctx->partial = partial;
  return ctx->error = static_cast<int16_t>(e);
}

int ctDeleteKey(CtIndexContext* ctx, int keyNumber, const uint8_t* key, int32_t position) {
  ctx->error = 0;
  int16_t partial = ctx->partial;
  ctx->partial = 0;
  int e = ctDelete(ctx, keyNumber, key, position);
  ctx->partial = partial;
  return ctx->error = static_cast<int16_t>(e);
}
