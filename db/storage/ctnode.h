// Inside the B-tree index layer: element addressing in node buffers, the
// planned key comparison, and the walk guard. Every element number passed
// here has been bounded by a node count that was checked against the node's
// capacity when the node was read.
#pragma once
#include <cstring>

#include "core/bytes.h"
#include "db/storage/ctindex.h"
#include "lang/values/number.h"

// Size of one element of the buffer's node.
inline int ctElemSize(const CtNodeBuf* b) { return b->keyLength + ((b->format & 1) ? 4 : 0); }
// Offset of the key inside an element.
inline int ctKeyOffset(const CtNodeBuf* b) { return (b->format & 1) ? 4 : 0; }

// Element n's key without making it current (n >= 1).
inline uint8_t* ctKeyOf(const CtNodeBuf* b, int n) {
  return b->elements + (n - 1) * ctElemSize(b) + ctKeyOffset(b);
}

// Element n's record position or child pointer.
inline int32_t ctPointerOf(const CtNodeBuf* b, int n) {
  const uint8_t* e = b->elements + (n - 1) * ctElemSize(b);
  if (b->format & 1) return memGetLong(e);
  return memGetLong(e + b->keyLength - 4);
}

// Makes element n current; its key.
inline uint8_t* ctMakeCurrent(CtNodeBuf* b, int n) {
  int size = ctElemSize(b);
  b->curElement = static_cast<int16_t>(n);
  b->curOffset = static_cast<uint16_t>((n - 1) * size);
  b->curSize = static_cast<int16_t>(size);
  return b->elements + b->curOffset + ctKeyOffset(b);
}

// Node size of I's file (every member's record carries the host's, checked when read).
inline uint32_t ctNodeSize(const CtIndex* I) { return ctHdrU16(I, CT_H_NODE_SIZE); }

// The error number when one is set, else e.
inline int ctErrorOr(const CtIndexContext* ctx, int e) { return ctx->error ? ctx->error : e; }

// Fills a header record's node sizes for node size n, key length k (the
// segments) and the duplicates flag; 0, 20 or 45.
int ctSizesSet(CtIndex* I, int n, int k, int dups);

// ---- Comparison under the prepared plan

// The general comparison of one segment: both sides unpacked as the stored
// value kinds and ordered by the storage layer's value order.
int ctSegCompareGeneral(const CtSegPlan& s, const uint8_t* a, const uint8_t* b);

inline int ctTextSpecial(const uint8_t* x) { return x[0] == 0xFF && x[1] != 0xFF; }
inline int ctNumberSpecial(const uint8_t* x) {
  return x[0] == 0xFF && (memGetUShort(x + 6) & 0x7F03) == 0x7F03;
}

inline int ctPlanCompare(const CtKeyPlan& pl, const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < pl.segments; ++i) {
    const CtSegPlan& s = pl.seg[i];
    const uint8_t* x = a + s.offset;
    const uint8_t* y = b + s.offset;
    int r = 0;
    if (s.form == CT_SEG_TEXT && !pl.collate && (s.length < 2 || (!ctTextSpecial(x) && !ctTextSpecial(y)))) {
      // Plain texts: the byte order of the terminated strings.
      for (int j = 0; j < s.length; ++j) {
        uint8_t cx = x[j], cy = y[j];
        if (cx != cy) {
          r = cx < cy ? -1 : 1;
          break;
        }
        if (!cx) break;
      }
    } else if (s.form == CT_SEG_NUMBER && !ctNumberSpecial(x) && !ctNumberSpecial(y)) {
      r = mathCompareNum(memGetDouble(x), memGetDouble(y));
    } else {
      r = ctSegCompareGeneral(s, x, y);
    }
    if (r) return s.descending ? -r : r;
  }
  if (pl.suffixAt >= 0) {
    int32_t pa = memGetLong(a + pl.suffixAt), pb = memGetLong(b + pl.suffixAt);
    return pa < pb ? -1 : (pa > pb ? 1 : 0);
  }
  return 0;
}

// The index of keyNumber, with the compare plan of the current key definition
// worked out (plan set) and checked to describe the index's keys; null with
// the error number set.
CtIndex* ctKeyWorkBegin(CtIndexContext* ctx, int keyNumber, int plan);

// The buffer's node is a leaf (leaf 1) or interior node of I: its slots,
// capacity and element format.
void ctNodeKind(CtIndex* I, CtNodeBuf* b, int leaf);

// The buffer holds no node any more (a change in it is dropped).
void ctBufferFree(CtIndexContext* ctx, CtNodeBuf* b);

// ---- The walk guard: a walk along links may visit at most as many nodes as
// the file holds (twice, for nodes other users add meanwhile); more means a
// loop in a damaged file.
void ctWalkStart(CtIndex* I);
// 1 to go on; 0 after error 241 was reported.
int ctWalkStep(CtIndex* I);
