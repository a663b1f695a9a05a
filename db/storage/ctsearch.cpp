// B-tree search and positioning: the in-node search, the descent with its
// position estimate, equal, greater-or-equal, greater and less searches,
// first and last key, next and previous, and the step back by left links.
// A node without a right sibling is never left to the right: keys above the
// highest key (a number beyond 1.797693134862315e308) live in the rightmost
// leaf, and the last element of a rightmost interior node covers them. Every
// walk is bounded by the file's node count and the descent by the path
// stack, so links that loop in a damaged file end in an error.
// Kit databases answer every public search through the kit bridge instead.
#include <cstring>

#include "db/storage/ctindex.h"
#include "db/storage/ctnode.h"
#include "db/storage/dbup.h"

namespace {
int32_t ctEstimate;  // the position estimate of the last descent, in ten-thousandths
}

int32_t ctSearchEstimate() { return ctEstimate; }

// ---- Element access

uint8_t* ctElementAt(CtIndexContext* ctx, CtNodeBuf* node, int n) {
  if (node->compression) {
    ctSetError(ctx, CTE_COMPRESSION);
    return nullptr;
  }
  return ctMakeCurrent(node, n);
}

uint8_t* ctHighKey(CtNodeBuf* node) { return ctKeyOf(node, node->slots); }

uint32_t ctChildAt(CtIndexContext* ctx, CtNodeBuf* node, int n) {
  if (!(node->format & 1)) {
    ctSetError(ctx, CTE_NO_CHILD);
    return 0;
  }
  uint8_t* key = ctElementAt(ctx, node, n);
  return key ? memGetULong(key - 4) : 0;
}

int32_t ctRecPosAt(CtIndexContext* ctx, CtNodeBuf* node, int n) {
  uint8_t* key = ctElementAt(ctx, node, n);
  if (!key) return 0;
  return (node->format & 1) ? memGetLong(key - 4) : memGetLong(key + node->keyLength - 4);
}

namespace {

// Element n's key into out (when given) and its record position. The element
// is reached as ctRecPosAt reaches it, so a node it refuses (compressed keys)
// gives no key; out is then emptied.
int32_t ctKeyAndRecPos(CtIndexContext* ctx, CtNodeBuf* node, int n, uint8_t* out) {
  const uint8_t* key = ctElementAt(ctx, node, n);
  if (!key) {
    if (out) out[0] = 0;
    return 0;
  }
  if (out) std::memcpy(out, key, static_cast<size_t>(node->keyLength));
  return ctRecPosAt(ctx, node, n);
}

}  // namespace

// ---- In-node search

int ctNodeSearch(CtIndexContext* ctx, CtNodeBuf* node, const uint8_t* key, int mode) {
  const CtKeyPlan& pl = ctx->plan;
  int count = node->count;
  ctx->nodeCount = static_cast<int16_t>(count);
  ctx->lastPassed = 0;
  if (node->compression) {
    ctSetError(ctx, CTE_COMPRESSION);
    return 0;
  }
  // A key above the node's high key belongs further right (only a node with
  // a right sibling is ever left).
  if (node->right) {
    if (node->leaf) {
      if (ctPlanCompare(pl, key, ctHighKey(node)) > 0 || ((mode == 'S' || mode == 'B') && count == 0)) goto right;
    } else if (count > 0 && ctPlanCompare(pl, key, ctKeyOf(node, count)) > 0) {
      goto right;
    }
  }
  if (count == 0) {
    ctx->elementIndex = 0;
    ctx->compare = -1;
    return -2;
  }
  {
    int lo = 1, hi = count, p = 0, c = 0;
    while (hi - lo + 1 >= 4) {
      int mid = lo + (hi - lo + 1) / 2;
      p = mid;
      c = ctPlanCompare(pl, key, ctMakeCurrent(node, mid));
      if (c > 0 || (c == 0 && mode == 'B')) {
        lo = mid + 1;
      } else if (c == 0 && ctx->partial == 0) {
        ctx->elementIndex = static_cast<int16_t>(p);
        ctx->compare = 0;
        return p;
      } else {
        hi = mid;
      }
      if (lo > hi) {
        ctSetError(ctx, CTE_BOUNDS);
        return 0;
      }
    }
    for (p = lo; p <= hi; ++p) {
      c = ctPlanCompare(pl, key, ctMakeCurrent(node, p));
      if ((c < 0 && mode == 'E') || (mode == 'B' ? c < 0 : c <= 0)) {
        ctx->elementIndex = static_cast<int16_t>(p);
        ctx->compare = static_cast<int16_t>(c);
        return c < 0 && mode == 'E' ? -2 : p;
      }
      ctx->lastPassed = static_cast<int16_t>(c);
    }
  }
  if ((mode == 'S' || mode == 'B') && node->right) goto right;
  if (!node->leaf && !node->right) {
    // The rightmost interior node: its last child takes every key beyond.
    ctMakeCurrent(node, count);
    ctx->elementIndex = static_cast<int16_t>(count);
    ctx->compare = -1;
    return count;
  }
  ctx->compare = ctx->lastPassed;
  ctx->elementIndex = static_cast<int16_t>(count + 1);
  return -2;
right:
  ctx->compare = 1;
  ctx->elementIndex = 0;
  return -1;
}

// ---- Descent

int32_t ctLeafScan(const uint8_t* key, CtIndex* I, CtNodeBuf* leaf, int mode) {
  CtIndexContext* ctx = I->ctx;
  if (mode != 'E' && mode != 'B') mode = 'S';
  for (;;) {
    int r = ctNodeSearch(ctx, leaf, key, mode);
    if (r == -1) {
      uint32_t right = leaf->right;
      if (!ctWalkStep(I)) return 0;
      ctx->descentNode = right;
      leaf = ctNodeFetch(right, I);
      if (!leaf) return 0;
      continue;
    }
    ctx->foundNode = ctx->descentNode;
    I->memoFound = leaf->nodePos;
    I->memoElement = ctx->elementIndex;
    I->memoCompare = ctx->compare;
    I->memoPassed = ctx->lastPassed;
    if (r <= 0) return 0;
    std::memcpy(ctx->foundKey, ctKeyOf(leaf, r), static_cast<size_t>(leaf->keyLength));
    return ctRecPosAt(ctx, leaf, r);
  }
}

int32_t ctSearch(CtIndex* I, const uint8_t* key, int mode) {
  CtIndexContext* ctx = I->ctx;
  ctEstimate = 0;
  ctx->descentNode = 0;
  ctx->foundNode = 0;
  ctx->foundKey[0] = 0;
  ctx->elementIndex = 0;
  // The descent is noted on the way down (an equal search keeps it).
  I->memoValid = 0;
  I->memoLeaf = 0;
  I->memoFound = 0;
  I->memoTop = 0;
  uint32_t pos = ctRootGet(I);
  if (!pos) return 0;
  I->memoRoot = pos;
  ctWalkStart(I);
  int32_t span = CT_ESTIMATE_SPAN, estimate = 0;
  int inner = mode == 'B' ? 'B' : 'L';
  int depth = 0;
  CtNodeBuf* node;
  for (;;) {
    if (!ctWalkStep(I)) return 0;
    node = ctNodeFetch(pos, I);
    if (!node) return 0;
    ctx->descentNode = pos;
    if (node->leaf) {
      I->memoLeaf = pos;
      break;
    }
    int r = ctNodeSearch(ctx, node, key, inner);
    if (r == -1) {
      estimate += span;
      pos = node->right;
      continue;
    }
    if (r == -2) {
      if (ctx->partial == 0) ctSetError(ctx, CTE_NOT_COVERED);
      return 0;
    }
    if (r == 0) return 0;
    if (++depth >= CT_PATH) {
      ctSetError(ctx, CTE_DEPTH);
      return 0;
    }
    span /= ctx->nodeCount;
    estimate += span * (r - 1);
    I->memoPath[++I->memoTop] = pos;
    pos = ctChildAt(ctx, node, r);
    if (!pos) {
      if (!ctx->error) ctSetError(ctx, CTE_SEARCH_NULL);
      return 0;
    }
  }
  int32_t found = ctLeafScan(key, I, node, mode);
  if (found && ctx->nodeCount > 0) {
    span /= ctx->nodeCount;
    ctEstimate = estimate + span * (ctx->elementIndex - 1);
  }
  return found;
}

CtNodeBuf* ctMoveRight(const uint8_t* key, CtIndex* I, CtNodeBuf* node) {
  CtIndexContext* ctx = I->ctx;
  while (node) {
    int r = ctNodeSearch(ctx, node, key, 'L');
    uint32_t here = node->nodePos;
    if (r == 0) {
      ctNodeUnlock(here, I);
      return nullptr;
    }
    if (r != -1) return node;
    uint32_t right = node->right;
    if (!ctWalkStep(I) || ctNodeLock(right, I) != 0) {
      ctNodeUnlock(here, I);
      return nullptr;
    }
    if (ctNodeUnlock(here, I) != 0) {
      ctNodeUnlock(right, I);
      return nullptr;
    }
    node = ctNodeGet(right, I);
    if (!node) ctNodeUnlock(right, I);
  }
  return nullptr;
}

// ---- Public searches

CtIndex* ctKeyWorkBegin(CtIndexContext* ctx, int keyNumber, int plan) {
  ctx->error = 0;
  CtIndex* I = ctIndexFind(ctx, keyNumber);
  if (!I || !plan) return I;
  const DbKeyDef* k = ctx->curKeyDef;
  if (ctKeyPlanPrepare(ctx) != 0) {
    ctx->error = CTE_MEMBER;
    return nullptr;
  }
  // The definition must describe this index's keys, or nothing can be compared.
  int segs = 0;
  for (int i = 0; i < k->segCount && i < DB_KEY_SEGMENTS; ++i) segs += k->segLengths[i];
  int dups = ctHdrByte(I, CT_H_DUPS) != 0;
  if ((k->dupsAllowed != 0) != dups || segs + (dups ? 4 : 0) != ctHdrS16(I, CT_H_KEY_LENGTH)) {
    ctx->error = CTE_MEMBER;
    return nullptr;
  }
  return I;
}

namespace {

// Kit files answer through the kit (their files opened first; a failed
// open finds nothing): 1 for a kit database, its answer in *found.
int ctKitSearch(CtIndexContext* ctx, int keyNumber, int relation, const uint8_t* key, uint8_t* out, int fill,
                int32_t* found) {
  DbHandle* h = ctx->curHandle;
  if (!h || !h->fileState || h->fileState->storageKind != DB_STORE_KIT) return 0;
  ctx->error = 0;
  *found = fcFilesOpen(h->fileState, 1) == 0 ? fcSearch(h, keyNumber, relation, key, out, fill) : 0;
  if (!*found && out) out[0] = 0;
  return 1;
}

void ctSetCurrent(CtIndex* I, uint32_t node, int element) {
  I->curNode = node;
  I->curElement = static_cast<int16_t>(node ? element : 0);
}

int32_t ctSearchOut(CtIndexContext* ctx, int keyNumber, const uint8_t* key, uint8_t* out, int mode) {
  int32_t kit = 0;
  if (ctKitSearch(ctx, keyNumber, mode == 'G' ? DB_KIT_GE : DB_KIT_GT, key, out, mode == 'B' && ctx->partial, &kit))
    return kit;
  CtIndex* I = ctKeyWorkBegin(ctx, keyNumber, 1);
  if (!I) {
    if (out) out[0] = 0;
    return 0;
  }
  int32_t r = ctSearch(I, key, mode);
  if (r) {
    ctSetCurrent(I, ctx->foundNode, ctx->elementIndex);
    if (out && out != ctx->foundKey) std::memcpy(out, ctx->foundKey, static_cast<size_t>(ctHdrS16(I, CT_H_KEY_LENGTH)));
  } else {
    ctSetCurrent(I, 0, 0);
    if (out) out[0] = 0;
  }
  return r;
}

// The key before the current position of I, by the left links.
int32_t ctStepBackFrom(CtIndex* I, uint8_t* out) {
  CtIndexContext* ctx = I->ctx;
  if (!I->curNode) {
    if (out) out[0] = 0;
    return 0;
  }
  ctWalkStart(I);
  int retries = CT_STEP_BACK_RETRIES;
  for (;;) {
    uint32_t cur = I->curNode;
    CtNodeBuf* node = ctNodeFetch(cur, I);
    if (!node) return 0;
    int restart = 0;
    while (I->curElement <= 1) {
      uint32_t left = node->left;
      if (!left) {
        if (out) out[0] = 0;
        return 0;
      }
      I->curNode = left;
      if (!ctWalkStep(I)) return 0;
      CtNodeBuf* l = ctNodeFetch(left, I);
      if (!l) return 0;
      if (l->count < 0) {
        ctSetError(ctx, CTE_LEFT_COUNT);
        return 0;
      }
      if (l->right != cur) {
        // The left node split meanwhile: start again from where we were.
        if (retries-- == 0) {
          ctx->error = CTE_STEP_BACK;
          return 0;
        }
        I->curNode = cur;
        restart = 1;
        break;
      }
      I->curElement = l->count;
      if (l->count) {
        return ctKeyAndRecPos(ctx, l, l->count, out);
      }
      cur = left;  // an empty leaf: on to the left
      node = l;
    }
    if (restart) continue;
    if (I->curElement > node->count + 1) I->curElement = static_cast<int16_t>(node->count + 1);
    --I->curElement;
    return ctKeyAndRecPos(ctx, node, I->curElement, out);
  }
}

}  // namespace

int32_t ctSearchEqual(CtIndexContext* ctx, int keyNumber, const uint8_t* key) {
  int32_t kit = 0;
  if (ctKitSearch(ctx, keyNumber, DB_KIT_EQ, key, nullptr, 0, &kit)) return kit;
  CtIndex* I = ctKeyWorkBegin(ctx, keyNumber, 1);
  if (!I) return 0;
  int32_t r = ctSearch(I, key, 'E');
  // Found or not, the position is the element or the insertion point.
  ctSetCurrent(I, ctx->foundNode, ctx->elementIndex);
  // The descent is kept for an add of this key that follows (whole keys only).
  const CtIndex* host = ctHostIndex(ctx, keyNumber);
  if (!ctx->error && I->memoLeaf && ctx->partial == 0 && host) {
    const int keyLength = ctHdrS16(I, CT_H_KEY_LENGTH);
    if (keyLength > 0 && keyLength <= CT_KEY_BUF) {
      std::memcpy(I->memoKey, key, static_cast<size_t>(keyLength));
      I->memoChanges = host->changes;
      I->memoSearch = ++ctx->searchCount;
      I->memoValid = 1;
    }
  }
  return r;
}

int32_t ctSearchGreaterEqual(CtIndexContext* ctx, int keyNumber, const uint8_t* key, uint8_t* out) {
  return ctSearchOut(ctx, keyNumber, key, out, 'G');
}

int32_t ctSearchGreater(CtIndexContext* ctx, int keyNumber, const uint8_t* key, uint8_t* out) {
  return ctSearchOut(ctx, keyNumber, key, out, 'B');
}

int32_t ctSearchLess(CtIndexContext* ctx, int keyNumber, const uint8_t* key, uint8_t* out) {
  int32_t kit = 0;
  if (ctKitSearch(ctx, keyNumber, DB_KIT_LT, key, out, 0, &kit)) return kit;
  ctSearchEqual(ctx, keyNumber, key);
  CtIndex* I = ctx->error ? nullptr : ctIndexFind(ctx, keyNumber);
  if (!I) {
    if (out) out[0] = 0;
    return 0;
  }
  return ctStepBackFrom(I, out);
}

int32_t ctStepBack(CtIndexContext* ctx, int keyNumber, uint8_t* out) {
  int32_t kit = 0;
  if (ctKitSearch(ctx, keyNumber, DB_KIT_PREV, nullptr, out, 0, &kit)) return kit;
  CtIndex* I = ctKeyWorkBegin(ctx, keyNumber, 0);
  if (!I) {
    if (out) out[0] = 0;
    return 0;
  }
  return ctStepBackFrom(I, out);
}

namespace {

// The first (last 0) or the last key: down the first (last) children, then
// over leaves emptied by deletion to the right (left).
int32_t ctSearchEnd(CtIndexContext* ctx, int keyNumber, uint8_t* out, int last) {
  int32_t kit = 0;
  if (ctKitSearch(ctx, keyNumber, last ? DB_KIT_LAST : DB_KIT_FIRST, nullptr, out, 0, &kit)) return kit;
  CtIndex* I = ctKeyWorkBegin(ctx, keyNumber, 0);
  uint32_t pos = I ? ctRootGet(I) : 0;
  CtNodeBuf* node = nullptr;
  if (pos) {
    ctWalkStart(I);
    for (int depth = 0;;) {
      if (depth >= CT_PATH || !ctWalkStep(I)) {
        if (!ctx->error) ctSetError(ctx, CTE_DEPTH);
        node = nullptr;
        break;
      }
      node = ctNodeFetch(pos, I);
      if (!node) break;
      // The last key stays on each level to its rightmost node, leaves too:
      // a leaf split by another user may not be in its parent yet.
      if (last && node->right) {
        pos = node->right;
        continue;
      }
      if (node->leaf) break;
      ++depth;
      pos = node->count > 0 ? ctChildAt(ctx, node, last ? node->count : 1) : 0;
      if (!pos) {
        if (!ctx->error) ctSetError(ctx, last ? CTE_LAST_NULL : CTE_FIRST_NULL);
        node = nullptr;
        break;
      }
    }
    while (node && node->count == 0) {
      uint32_t next = last ? node->left : node->right;
      node = next && ctWalkStep(I) ? ctNodeFetch(next, I) : nullptr;
    }
  }
  if (!node) {
    if (I) ctSetCurrent(I, 0, 0);
    if (out) out[0] = 0;
    return 0;
  }
  int e = last ? node->count : 1;
  ctSetCurrent(I, node->nodePos, e);
  return ctKeyAndRecPos(ctx, node, e, out);
}

}  // namespace

int32_t ctSearchFirst(CtIndexContext* ctx, int keyNumber, uint8_t* out) { return ctSearchEnd(ctx, keyNumber, out, 0); }

int32_t ctSearchLast(CtIndexContext* ctx, int keyNumber, uint8_t* out) { return ctSearchEnd(ctx, keyNumber, out, 1); }

namespace {

// True when element e of b holds exactly the key bytes given: the position
// still stands on the key stepped from, so the element beside it is that
// key's neighbour in the index.
bool ctHoldsKey(const CtNodeBuf* b, int e, const uint8_t* key) {
  if (!key || b->compression || e < 1 || e > b->count || b->keyLength <= 0 || b->keyLength > CT_KEY_BUF) return false;
  return std::memcmp(ctKeyOf(b, e), key, static_cast<size_t>(b->keyLength)) == 0;
}

// The next (forward) or previous key from the current position: inside the
// buffered node without reading it again while the position still holds the
// current key value (another search or a change may have moved it), else by
// a search from that value.
int32_t ctStep(CtIndexContext* ctx, int keyNumber, const uint8_t* current, uint8_t* out, int forward) {
  int32_t kit = 0;
  uint8_t scratch[CT_KEY_BUF];
  if (ctKitSearch(ctx, keyNumber, forward ? DB_KIT_GT : DB_KIT_LT, current, out ? out : scratch,
                  forward && ctx->partial, &kit))
    return kit;
  CtIndex* I = ctKeyWorkBegin(ctx, keyNumber, 0);
  if (!I || !I->curNode) {
    if (out) out[0] = 0;
    return 0;
  }
  CtNodeBuf* b = ctNodeGetBuffered(I->curNode, I);
  if (ctx->error) return 0;
  int e = I->curElement + (forward ? 1 : -1);
  if (b && e >= 1 && e <= b->count && ctHoldsKey(b, I->curElement, current)) {
    I->curElement = static_cast<int16_t>(e);
    return ctKeyAndRecPos(ctx, b, e, out);
  }
  // Past the last key of a leaf that nobody else can change now, the next
  // whole key is the first of the next leaf along the right links (over
  // leaves emptied by deletion): no search from the root. Anything else (no
  // such leaf, a node that is no leaf) is left to the search.
  if (forward && b && b->leaf && e == b->count + 1 && !ctx->partial && !ctShared(I) &&
      ctHoldsKey(b, I->curElement, current)) {
    ctWalkStart(I);
    uint32_t next = b->right;
    while (next) {
      if (!ctWalkStep(I)) return 0;
      CtNodeBuf* n = ctNodeFetch(next, I);
      if (!n) return 0;
      if (!n->leaf) break;
      if (n->count > 0) {
        ctSetCurrent(I, next, 1);
        return ctKeyAndRecPos(ctx, n, 1, out);
      }
      next = n->right;
    }
  }
  if (!out) out = scratch;
  return forward ? ctSearchGreater(ctx, keyNumber, current, out) : ctSearchLess(ctx, keyNumber, current, out);
}

}  // namespace

int ctLeafAhead(CtIndex* I, const uint8_t* current, int length, uint8_t* keys, int32_t* positions, int max) {
  CtIndexContext* ctx = I ? I->ctx : nullptr;
  if (!ctx || !I->curNode || ctShared(I)) return 0;
  const DbHandle* h = ctx->curHandle;
  if (h && h->fileState && h->fileState->storageKind == DB_STORE_KIT) return 0;
  CtNodeBuf* b = ctNodeGetBuffered(I->curNode, I);
  if (!b || ctx->error || !b->leaf || b->keyLength != length || !ctHoldsKey(b, I->curElement, current)) return 0;
  const int first = I->curElement + 1;
  if (first > b->count || max <= 0) return 0;
  // A node of compressed keys gives no element (as ctRecPosAt refuses it).
  if (b->compression) {
    ctSetError(ctx, CTE_COMPRESSION);
    return 0;
  }
  // Elements are read in place; the last one looked at becomes the node's
  // current element, as reaching each through ctRecPosAt leaves it.
  const size_t size = static_cast<size_t>(length);
  const int stride = ctElemSize(b);
  const uint8_t* key = ctKeyOf(b, first);
  const int posAt = (b->format & 1) ? -4 : length - 4;
  int n = 0, e = first;
  for (; e <= b->count && n < max; ++e, ++n, key += stride) {
    const int32_t p = memGetLong(key + posAt);
    if (p <= 0) break;
    std::memcpy(keys + static_cast<size_t>(n) * size, key, size);
    positions[n] = p;
  }
  ctMakeCurrent(b, e <= b->count && n < max ? e : e - 1);
  return n;
}

void ctLeafTake(CtIndex* I) { ++I->curElement; }

int32_t ctNext(CtIndexContext* ctx, int keyNumber, const uint8_t* current, uint8_t* out) {
  return ctStep(ctx, keyNumber, current, out, 1);
}

int32_t ctPrevious(CtIndexContext* ctx, int keyNumber, const uint8_t* current, uint8_t* out) {
  return ctStep(ctx, keyNumber, current, out, 0);
}
